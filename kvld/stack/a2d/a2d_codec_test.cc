// Codec information elements: every field built and read back, the order
// in which the checks decide the error, values outside their place
// refused, the payload header, and the bitpool range and clamp.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "stack/a2d/a2d_api.h"
#include "stack/a2d/testing/a2d_test_params.h"

namespace {

// Returned by value, so a test can change its own copy without affecting another.
tA2D_SBC_PARAMS sbc_cfg() { return a2d_test_sbc_cfg(); }

TEST(A2dSbc, EveryFieldRoundTripsThroughTheElementBytes) {
  tA2D_SBC_PARAMS p = sbc_cfg();
  std::array<uint8_t, 7> e{};
  ASSERT_EQ(A2D_SUCCESS, A2D_BldSbcInfo(0, &p, e.data()));
  // 0x21 is 44.1 kHz (0x20) with joint stereo (0x01); 0x15 is 16 blocks (0x10), 8 subbands (0x04)
  // and loudness (0x01). On the wire the minimum bitpool comes before the maximum, the reverse of
  // the struct's field order.
  EXPECT_EQ((std::array<uint8_t, 7>{6, 0, 0, 0x21, 0x15, 2, 53}), e);
  tA2D_SBC_PARAMS q;
  // q starts with all fields zero, so a match below can only come from the parsed bytes.
  ASSERT_EQ(A2D_SUCCESS, A2D_ParsSbcInfo(&q, e.data(), e.size(), false));
  EXPECT_EQ(p.samp_freq, q.samp_freq);
  EXPECT_EQ(p.ch_mode, q.ch_mode);
  EXPECT_EQ(p.block_len, q.block_len);
  EXPECT_EQ(p.num_subbands, q.num_subbands);
  EXPECT_EQ(p.alloc_mthd, q.alloc_mthd);
  EXPECT_EQ(p.min_bitpool, q.min_bitpool);
  EXPECT_EQ(p.max_bitpool, q.max_bitpool);
}

// The parser runs its checks in a fixed order and each failing one overwrites the status, so the
// last failure is the one returned. A new check, or a moved one, changes which error a doubly
// wrong element gives.
TEST(A2dSbc, ParseErrorsFollowTheCheckOrder) {
  struct Case {
    const char* what;
    std::vector<uint8_t> e;
    bool caps;
    uint8_t want;
  };
  // Rows differ from the good element 0x21, 0x15, 2, 53 only where the text says. 0x31 sets both
  // 44.1 and 48 kHz, 0x35 sets 12 and 16 blocks, and 0x17 sets both allocation bits. The length 7
  // row carries eight bytes, so it is the length byte that refuses it and not a lack of data.
  const Case cases[] = {
      {"capability, all values", {6, 0, 0, 0xFF, 0xFF, 2, 53}, true, A2D_SUCCESS},
      {"two freqs and two allocations: last check", {6, 0, 0, 0x31, 0x17, 2, 53}, false,
       A2D_BAD_ALLOC_MTHD},
      {"two freqs only", {6, 0, 0, 0x31, 0x15, 2, 53}, false, A2D_BAD_SAMP_FREQ},
      {"no channel mode", {6, 0, 0, 0x20, 0x15, 2, 53}, false, A2D_BAD_CH_MODE},
      {"two block lengths", {6, 0, 0, 0x21, 0x35, 2, 53}, false, A2D_BAD_BLOCK_LEN},
      {"no subbands", {6, 0, 0, 0x21, 0x11, 2, 53}, false, A2D_BAD_SUBBANDS},
      {"min 1 max 1: max wins", {6, 0, 0, 0x21, 0x15, 1, 1}, true, A2D_BAD_MAX_BITPOOL},
      {"min 1", {6, 0, 0, 0x21, 0x15, 1, 53}, true, A2D_BAD_MIN_BITPOOL},
      {"max 251", {6, 0, 0, 0x21, 0x15, 2, 251}, true, A2D_BAD_MAX_BITPOOL},
      {"max below min", {6, 0, 0, 0x21, 0x15, 40, 30}, false, A2D_BAD_MAX_BITPOOL},
      {"field error after bitpool error", {6, 0, 0, 0x31, 0x15, 1, 53}, false,
       A2D_BAD_SAMP_FREQ},
      {"length 7", {7, 0, 0, 0x21, 0x15, 2, 53, 0}, false, A2D_WRONG_CODEC},
      {"codec type 1", {6, 0, 1, 0x21, 0x15, 2, 53}, false, A2D_WRONG_CODEC},
      {"element cut short", {6, 0, 0, 0x21}, false, A2D_WRONG_CODEC},
  };
  // The real vector size is passed, which is what makes the four-byte row run out of data. EXPECT
  // lets the remaining rows run after a failure.
  for (const Case& c : cases) {
    tA2D_SBC_PARAMS q;
    EXPECT_EQ(c.want, A2D_ParsSbcInfo(&q, c.e.data(), uint16_t(c.e.size()), c.caps)) << c.what;
  }
  // A null destination is refused before the element is looked at, hence a different code from the
  // rows above.
  EXPECT_EQ(A2D_INVALID_PARAMS, A2D_ParsSbcInfo(nullptr, cases[0].e.data(), 7, true));
}

TEST(A2dSbc, BuildRefusesValuesOutsideTheirPlace) {
  // Each call starts again from the valid configuration, so the one mutated field is the sole
  // cause of a refusal.
  auto bad = [](auto mutate) {
    tA2D_SBC_PARAMS p = sbc_cfg();
    mutate(p);
    std::array<uint8_t, 7> e{};
    return A2D_BldSbcInfo(0, &p, e.data());
  };
  // Fields share bytes: 0x01 as a sampling frequency would be read back as joint stereo.
  EXPECT_EQ(A2D_INVALID_PARAMS, bad([](auto& p) { p.samp_freq = 0x01; }));
  EXPECT_EQ(A2D_INVALID_PARAMS, bad([](auto& p) { p.ch_mode = 0x10; }));
  // 0x08 would land on the bit for 4 subbands in the same byte.
  EXPECT_EQ(A2D_INVALID_PARAMS, bad([](auto& p) { p.block_len = 0x08; }));
  EXPECT_EQ(A2D_INVALID_PARAMS, bad([](auto& p) { p.num_subbands = 0x01; }));
  EXPECT_EQ(A2D_INVALID_PARAMS, bad([](auto& p) { p.alloc_mthd = 0x04; }));
  EXPECT_EQ(A2D_INVALID_PARAMS, bad([](auto& p) { p.max_bitpool = 251; }));
  EXPECT_EQ(A2D_INVALID_PARAMS, bad([](auto& p) { p.min_bitpool = 1; }));
  // 60 is a legal bitpool by itself, but it lies above the maximum of 53.
  EXPECT_EQ(A2D_INVALID_PARAMS, bad([](auto& p) { p.min_bitpool = 60; }));
  EXPECT_EQ(A2D_INVALID_PARAMS, A2D_BldSbcInfo(0, nullptr, nullptr));
  // 250 is the inclusive upper limit, the counterpart of the refused 251.
  EXPECT_EQ(A2D_SUCCESS, bad([](auto& p) { p.max_bitpool = 250; }));
}

TEST(A2dM12M24, FieldsRoundTripAndChecksRunInOrder) {
  tA2D_M12_PARAMS m;
  m.layer = 0x20;
  m.crc = true;
  m.ch_mode = 0x02;
  m.mpf = true;
  m.samp_freq = 0x02;
  m.vbr = true;
  m.bitrate = 0x0100;
  std::array<uint8_t, 7> e{};
  ASSERT_EQ(A2D_SUCCESS, A2D_BldM12Info(0, &m, e.data()));
  // 0x32 is the layer 0x20, the CRC flag 0x10 and channel mode 0x02; 0x42 is the mpf flag 0x40 and
  // frequency 0x02. The bit rate 0x0100 gives 0x01 in the next byte, joined there by the VBR flag
  // 0x80.
  EXPECT_EQ((std::array<uint8_t, 7>{6, 0, 1, 0x32, 0x42, 0x81, 0x00}), e);
  tA2D_M12_PARAMS n;
  ASSERT_EQ(A2D_SUCCESS, A2D_ParsM12Info(&n, e.data(), 7, false));
  EXPECT_EQ(m.layer, n.layer);
  EXPECT_TRUE(n.crc && n.mpf && n.vbr);
  EXPECT_EQ(m.bitrate, n.bitrate);
  e[5] = 0x81;
  e[6] = 0x01;  // two bit-rate bits
  EXPECT_EQ(A2D_BAD_BIT_RATE, A2D_ParsM12Info(&n, e.data(), 7, false));
  // The same bytes pass as a capability, where several rates may be offered at once.
  EXPECT_EQ(A2D_SUCCESS, A2D_ParsM12Info(&n, e.data(), 7, true));
  // The 16th bit has no room in the element, since its place holds the VBR flag.
  m.bitrate = 0x8000;
  EXPECT_EQ(A2D_INVALID_PARAMS, A2D_BldM12Info(0, &m, e.data()));

  tA2D_M24_PARAMS a;
  a.obj_type = 0x80;
  a.samp_freq = 0x0080;
  a.chnl = 0x04;
  a.vbr = true;
  a.bitrate = 320000;
  std::array<uint8_t, 9> f{};
  ASSERT_EQ(A2D_SUCCESS, A2D_BldM24Info(0, &a, f.data()));
  // 320000 is 0x04E200: its top byte joins the VBR flag as 0x84, then 0xE2 and 0x00 follow. The
  // 0x84 before it is the low half of the frequency, 0x80, with channel 0x04.
  EXPECT_EQ((std::array<uint8_t, 9>{8, 0, 2, 0x80, 0x00, 0x84, 0x84, 0xE2, 0x00}), f);
  tA2D_M24_PARAMS b;
  ASSERT_EQ(A2D_SUCCESS, A2D_ParsM24Info(&b, f.data(), 9, false));
  EXPECT_EQ(a.samp_freq, b.samp_freq);
  EXPECT_EQ(a.bitrate, b.bitrate);
  // Bit rate 0 decides even when the object type is wrong too.
  f[3] = 0xC0;
  // Only the VBR flag stays set, which shows that it does not count as part of the rate.
  f[6] = 0x80;
  f[7] = f[8] = 0;
  EXPECT_EQ(A2D_BAD_BIT_RATE, A2D_ParsM24Info(&b, f.data(), 9, false));
  // Bit 23 is the first one past the 23-bit rate.
  a.bitrate = 0x800000;
  EXPECT_EQ(A2D_INVALID_PARAMS, A2D_BldM24Info(0, &a, f.data()));
  // e still holds the seven-byte MPEG-1,2 element; capability mode relaxes the field checks but
  // not the codec and length checks.
  EXPECT_EQ(A2D_WRONG_CODEC, A2D_ParsM24Info(&b, e.data(), 7, true));
}

TEST(A2dSbc, PayloadHeaderAndBitsSet) {
  uint8_t h = 0;
  // Only the low four bits of the count fit: 0x1D becomes 0x0D, and 0x80 | 0x20 | 0x0D is 0xAD.
  A2D_BldSbcMplHdr(&h, true, false, true, 0x1D);
  EXPECT_EQ(0xAD, h);
  bool frag, start, last;
  uint8_t n;
  A2D_ParsSbcMplHdr(&h, &frag, &start, &last, &n);
  EXPECT_TRUE(frag && !start && last);
  EXPECT_EQ(13, n);
  EXPECT_EQ(0, A2D_BitsSet(0));
  EXPECT_EQ(1, A2D_BitsSet(0x40));
  EXPECT_EQ(2, A2D_BitsSet(0x41));
}

TEST(A2dSbc, BitpoolRangeIsTheIntersectionAndTheEncoderBitpoolStaysInIt) {
  tA2D_SBC_PARAMS ours = sbc_cfg(), peer = sbc_cfg();
  ours.min_bitpool = 2;
  ours.max_bitpool = 53;
  peer.min_bitpool = 10;
  peer.max_bitpool = 35;
  uint8_t lo = 0, hi = 0;
  // The larger minimum, 10, and the smaller maximum, 35, bound the range.
  ASSERT_TRUE(A2D_SbcBitpoolRange(ours, peer, &lo, &hi));
  EXPECT_EQ(10, lo);
  EXPECT_EQ(35, hi);
  peer.min_bitpool = 60;
  peer.max_bitpool = 80;
  // The minimum would be 60 and the maximum 53, so no bitpool is common to both.
  EXPECT_FALSE(A2D_SbcBitpoolRange(ours, peer, &lo, &hi));

  EXPECT_EQ(35, A2D_SbcClampBitpool(53, 10, 35));
  EXPECT_EQ(10, A2D_SbcClampBitpool(0, 10, 35));
  // The minimum is raised to 2 and the maximum of 0 is then lifted to meet it, so even an empty
  // range gives a legal bitpool.
  EXPECT_EQ(2, A2D_SbcClampBitpool(0, 0, 0));
  EXPECT_EQ(250, A2D_SbcClampBitpool(255, 2, 255));
  EXPECT_EQ(2, A2D_SbcClampBitpool(-5, 0, 255));
}

}  // namespace

// The source and sink records' attributes, byte for byte.
#include "stack/sdp/sdp_int.h"

namespace {

// Gives the attribute's type byte followed by its value, or an empty vector when the record or the
// attribute is missing.
std::vector<uint8_t> attr(uint32_t h, uint16_t id) {
  const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
  // A null record ends the loop before its count is read.
  for (uint16_t i = 0; r && i < r->attr_count; ++i)
    if (r->attribute[i].id == id) {
      const uint8_t* v = sdp_attr_value(r, &r->attribute[i]);
      std::vector<uint8_t> out{r->attribute[i].type};
      out.insert(out.end(), v, v + r->attribute[i].len);
      return out;
    }
  return {};
}

TEST(A2dRecord, SourceAndSinkRecordsCarryTheirAttributes) {
  // Clears records left by earlier tests in the same process.
  sdp_cb = tSDP_CB{};
  A2D_Init();
  EXPECT_EQ(2, A2D_SetTraceLevel(0xFF));
  EXPECT_EQ(A2D_INVALID_PARAMS, A2D_AddRecord(0x1101, "x", nullptr, 0, 0x10000));
  EXPECT_EQ(A2D_INVALID_PARAMS, A2D_AddRecord(A2D_UUID_AUDIO_SOURCE, "x", nullptr, 0, 0));
  uint32_t src = SDP_CreateRecord(), snk = SDP_CreateRecord();
  ASSERT_EQ(A2D_SUCCESS, A2D_AddRecord(A2D_UUID_AUDIO_SOURCE, "Audio Source", "kvl", 0x000F, src));
  // Set between the two records on purpose: the source keeps version 0x0102 and only the sink,
  // added afterwards, carries 0x0103.
  a2d_set_avdt_sdp_ver(0x0103);
  ASSERT_EQ(A2D_SUCCESS, A2D_AddRecord(A2D_UUID_AUDIO_SINK, nullptr, nullptr, 0, snk));
  using B = std::vector<uint8_t>;
  EXPECT_EQ((B{6, 0x19, 0x11, 0x0A}), attr(src, 0x0001));
  // After the type byte come two nested SDP sequences (0x35, length 6): L2CAP 0x0100 with PSM
  // 0x0019, then AVDTP 0x0019 with its version. 0x19 introduces a 16-bit UUID and 0x09 a 16-bit
  // number.
  EXPECT_EQ((B{6, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x19, 0x35, 0x06, 0x19, 0x00, 0x19, 0x09, 0x01, 0x02}),
            attr(src, 0x0004));
  EXPECT_EQ((B{6, 0x35, 0x06, 0x19, 0x11, 0x0D, 0x09, 0x01, 0x02}), attr(src, 0x0009));
  EXPECT_EQ((B{1, 0x00, 0x0F}), attr(src, 0x0311));
  EXPECT_EQ((B{4, 'k', 'v', 'l', 0}), attr(src, 0x0102));
  EXPECT_EQ((B{4, 'A', 'u', 'd', 'i', 'o', ' ', 'S', 'o', 'u', 'r', 'c', 'e', 0}), attr(src, 0x0100));
  EXPECT_EQ((B{6, 0x19, 0x10, 0x02}), attr(src, 0x0005));
  EXPECT_EQ((B{6, 0x19, 0x11, 0x0B}), attr(snk, 0x0001));
  EXPECT_EQ((B{6, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x19, 0x35, 0x06, 0x19, 0x00, 0x19, 0x09, 0x01, 0x03}),
            attr(snk, 0x0004));
  // Features of 0 and a null name leave their attributes out instead of storing empty ones.
  EXPECT_TRUE(attr(snk, 0x0311).empty());
  EXPECT_TRUE(attr(snk, 0x0100).empty());
}

}  // namespace
