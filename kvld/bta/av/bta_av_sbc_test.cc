// The SBC support routines: rate conversion by repetition and the
// configuration checks' order of errors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bta/av/bta_av_api.h"

namespace {

std::vector<INT16> samples(const std::vector<UINT8>& bytes, int n) {
  std::vector<INT16> out(static_cast<size_t>(n) / 2);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

TEST(BtaAvSbc, RateConversionRepeatsFramesAndNeverWritesPastTheRoom) {
  struct Case {
    const char* what;
    UINT32 src_sps, dst_sps;
    UINT16 bits, ch;
    std::vector<UINT8> src;
    UINT32 room;  // bytes
    int want_bytes;
    UINT32 want_used;
    std::vector<INT16> want_first;  // the first samples written
  };
  const std::vector<Case> cases = {
      // 8 kHz mono 8-bit to 48 kHz: every byte gives six stereo frames.
      {"8m 0x80", 8000, 48000, 8, 1, {0x80, 0x80}, 48, 48, 2, {0, 0, 0, 0}},
      {"8m extremes", 8000, 48000, 8, 1, {0xFF, 0x00}, 48, 48, 2,
       {0x7F00, 0x7F00, 0x7F00, 0x7F00, 0x7F00, 0x7F00, 0x7F00, 0x7F00, 0x7F00, 0x7F00, 0x7F00, 0x7F00, -32768,
        -32768}},
      // Equal rates: one frame each.
      {"16s equal", 44100, 44100, 16, 2, {1, 0, 2, 0, 3, 0, 4, 0}, 8, 8, 8, {1, 2, 3, 4}},
      {"16m doubled", 24000, 48000, 16, 1, {5, 0, 6, 0}, 16, 16, 4, {5, 5, 5, 5, 6, 6, 6, 6}},
      {"8s doubled", 24000, 48000, 8, 2, {0x81, 0x7F}, 8, 8, 2, {256, -256, 256, -256}},
      // Room for less than the whole result: it stops inside.
      {"8m short room", 8000, 48000, 8, 1, {0x80, 0x80}, 10, 8, 1, {0, 0, 0, 0}},
      {"no source", 8000, 48000, 8, 1, {}, 48, 0, 0, {}},
  };
  for (const Case& c : cases) {
    bta_av_sbc_init_up_sample(c.src_sps, c.dst_sps, c.bits, c.ch);
    std::vector<UINT8> dst(64, 0xEE);
    UINT32 used = 99;
    const int n = bta_av_sbc_up_sample(c.src.data(), dst.data(), static_cast<UINT32>(c.src.size()), c.room, &used);
    EXPECT_EQ(c.want_bytes, n) << c.what;
    EXPECT_EQ(c.want_used, used) << c.what;
    EXPECT_LE(n, static_cast<int>(c.room + 3)) << c.what;
    for (size_t i = static_cast<size_t>(n); i < dst.size(); i++) ASSERT_EQ(0xEE, dst[i]) << c.what << " byte " << i;
    const std::vector<INT16> got = samples(dst, n);
    ASSERT_GE(got.size(), c.want_first.size()) << c.what;
    for (size_t i = 0; i < c.want_first.size(); i++) EXPECT_EQ(c.want_first[i], got[i]) << c.what << " sample " << i;
  }
}

TEST(BtaAvSbc, HeldFrameCarriesOverBetweenCalls) {
  // 8 kHz to 48 kHz, 16-bit mono, room for four of the six frames: the
  // held frame's budget is carried into the next call (with a full
  // period added when the repetition stopped for lack of room), and it is
  // written there before any new source frame is read.
  bta_av_sbc_init_up_sample(8000, 48000, 16, 1);
  const INT16 src[2] = {100, 200};
  INT16 dst[32] = {};
  UINT32 used = 0;
  EXPECT_EQ(16, bta_av_sbc_up_sample(src, dst, 4, 16, &used));
  EXPECT_EQ(2u, used);
  EXPECT_EQ(56, bta_av_sbc_up_sample(src + 1, dst, 2, 64, &used));
  EXPECT_EQ(2u, used);
  EXPECT_EQ(100, dst[0]) << "the held frame first";
  EXPECT_EQ(100, dst[15]);
  EXPECT_EQ(200, dst[16]);
  EXPECT_EQ(200, dst[27]);
}

TEST(BtaAvSbc, ConfigurationChecksReportTheFirstMismatch) {
  tA2D_SBC_PARAMS cap{A2D_SBC_IE_SAMP_FREQ_44, A2D_SBC_IE_CH_MD_JOINT, A2D_SBC_IE_BLOCKS_16, A2D_SBC_IE_SUBBAND_8,
                      A2D_SBC_IE_ALLOC_MD_L, 53, 2};
  auto cfg = [](tA2D_SBC_PARAMS p) {
    std::vector<UINT8> info(10, 0);
    EXPECT_EQ(0, A2D_BldSbcInfo(A2D_MEDIA_TYPE_AUDIO, &p, info.data()));
    return info;
  };
  const tA2D_SBC_PARAMS ok = cap;
  struct Case {
    const char* what;
    tA2D_SBC_PARAMS p;
    UINT8 want;
  };
  auto with = [&](auto edit) {
    tA2D_SBC_PARAMS p = ok;
    edit(p);
    return p;
  };
  const std::vector<Case> cases = {
      {"inside", ok, 0},
      {"frequency and mode both off: frequency first", with([](auto& p) {
         p.samp_freq = A2D_SBC_IE_SAMP_FREQ_48;
         p.ch_mode = A2D_SBC_IE_CH_MD_MONO;
       }),
       0xC4},
      {"mode", with([](auto& p) { p.ch_mode = A2D_SBC_IE_CH_MD_MONO; }), 0xC6},
      {"blocks", with([](auto& p) { p.block_len = A2D_SBC_IE_BLOCKS_4; }), 0xDD},
      {"subbands", with([](auto& p) { p.num_subbands = A2D_SBC_IE_SUBBAND_4; }), 0xC8},
      {"allocation", with([](auto& p) { p.alloc_mthd = A2D_SBC_IE_ALLOC_MD_S; }), 0xCA},
      {"max bitpool above", with([](auto& p) { p.max_bitpool = 54; }), 0xCE},
      {"min bitpool below", with([](auto& p) { p.min_bitpool = 2; p.max_bitpool = 40; }), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, bta_av_sbc_cfg_in_cap(cfg(c.p).data(), &cap)) << c.what;
  tA2D_SBC_PARAMS high = cap;
  high.min_bitpool = 10;
  EXPECT_EQ(0xCC, bta_av_sbc_cfg_in_cap(cfg(ok).data(), &high));
  // Two bits in a configuration is a parse error, returned as is.
  std::vector<UINT8> two = cfg(ok);
  two[3] |= A2D_SBC_IE_SAMP_FREQ_48;
  EXPECT_NE(0, bta_av_sbc_cfg_in_cap(two.data(), &cap));
}

TEST(BtaAvSbc, PeerCapabilityNarrowedToThePreferredConfiguration) {
  tA2D_SBC_PARAMS peer{0xF0, 0x0F, 0xF0, 0x0C, 0x03, 250, 2};
  std::vector<UINT8> info(10, 0);
  ASSERT_EQ(0, A2D_BldSbcInfo(A2D_MEDIA_TYPE_AUDIO, &peer, info.data()));
  tA2D_SBC_PARAMS pref{A2D_SBC_IE_SAMP_FREQ_44, A2D_SBC_IE_CH_MD_JOINT, A2D_SBC_IE_BLOCKS_16, A2D_SBC_IE_SUBBAND_8,
                       A2D_SBC_IE_ALLOC_MD_L, 0, 10};
  ASSERT_EQ(0, bta_av_sbc_cfg_for_cap(info.data(), nullptr, &pref));
  tA2D_SBC_PARAMS got;
  ASSERT_EQ(0, A2D_ParsSbcInfo(&got, info.data(), 10, false)) << "one bit per field now";
  EXPECT_EQ(A2D_SBC_IE_SAMP_FREQ_44, got.samp_freq);
  EXPECT_EQ(250, got.max_bitpool) << "a preferred maximum of 0 keeps the peer's";
  EXPECT_EQ(10, got.min_bitpool);
  // A peer without the preferred mode.
  tA2D_SBC_PARAMS mono{0xF0, A2D_SBC_IE_CH_MD_MONO, 0xF0, 0x0C, 0x03, 250, 2};
  ASSERT_EQ(0, A2D_BldSbcInfo(A2D_MEDIA_TYPE_AUDIO, &mono, info.data()));
  EXPECT_EQ(A2D_FAIL, bta_av_sbc_cfg_for_cap(info.data(), nullptr, &pref));
}

TEST(BtaAvSbc, PayloadHeaderGoesInFrontOfTheData) {
  alignas(8) UINT8 mem[sizeof(BT_HDR) + 16] = {};
  auto* p = reinterpret_cast<BT_HDR*>(mem);
  p->offset = 4;
  p->len = 3;
  bta_av_sbc_bld_hdr(p, 7);
  EXPECT_EQ(3, p->offset);
  EXPECT_EQ(4, p->len);
  EXPECT_EQ(0x07, mem[sizeof(BT_HDR) + 3]);
}

}  // namespace
