#include "stack/sbc/sbc_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "stack/sbc/sbc_enc_internal.h"
#include "stack/sbc/sbc_test_decoder.h"
#include "stack/sbc/sbc_test_signal.h"

namespace {

constexpr int32_t kHz[4] = {16000, 32000, 44100, 48000};

using sbc_test::Config;
using sbc_test::encode_all;
using sbc_test::make_encoder;
using sbc_test::rate_for_bitpool;

TEST(SbcBitPool, FromBitRate) {
  struct Case {
    Config c;
    int bitpool;
  };
  const Case cases[] = {
      // The worked examples.
      {{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_LOUDNESS, 328}, 53},
      {{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_LOUDNESS, 229}, 35},
      {{SBC_sf48000, SBC_MONO, 8, 16, SBC_LOUDNESS, 128}, 17},
      // 327 kbit/s gives p = 53 too, but frames of bitpool 53 run at
      // 327.99 kbit/s, above the rate asked for: one less.
      {{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_LOUDNESS, 326}, 52},
      {{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_LOUDNESS, 327}, 53},
      {{SBC_sf44100, SBC_STEREO, 8, 16, SBC_SNR, 328}, 53},
      {{SBC_sf44100, SBC_DUAL, 8, 16, SBC_LOUDNESS, 552}, 47},
      {{SBC_sf16000, SBC_DUAL, 4, 4, SBC_SNR, 128}, 8},
      // So low that the formula goes negative.
      {{SBC_sf48000, SBC_MONO, 4, 4, SBC_LOUDNESS, 10}, 0},
      {{SBC_sf48000, SBC_JOINT_STEREO, 8, 4, SBC_LOUDNESS, 1}, 0},
      // Capped at each mode's limit.
      {{SBC_sf16000, SBC_MONO, 8, 16, SBC_LOUDNESS, 60000}, 128},
      {{SBC_sf16000, SBC_DUAL, 4, 16, SBC_LOUDNESS, 60000}, 64},
      {{SBC_sf16000, SBC_STEREO, 8, 16, SBC_LOUDNESS, 60000}, 255},
      {{SBC_sf16000, SBC_JOINT_STEREO, 4, 16, SBC_LOUDNESS, 60000}, 128},
  };
  for (const Case& k : cases) {
    tSBC_ENCODER rec = make_encoder(k.c);
    ASSERT_TRUE(SBC_Encoder_Init(rec));
    EXPECT_EQ(rec.s16BitPool, k.bitpool) << "rate " << k.c.kbps << " mode " << k.c.mode;
  }
}

// The bits left over after the slices go out in one pass of the first
// kind (a bit more to coded subbands, two to those one slice short) and
// one pass of single bits, which is what every decoder recomputes.
// Repeating the first kind until no bits remain would give subband 1
// four bits and subband 0 none.
TEST(SbcBitAllocation, LeftoverBitsInOnePassEach) {
  tSBC_ENCODER rec = make_encoder({SBC_sf44100, SBC_MONO, 8, 16, SBC_SNR, 0});
  rec.s16NumOfChannels = 1;
  rec.s16BitPool = 22;
  const int16_t sf[8] = {2, 7, 12, 6, 12, 6, 1, 5};
  std::copy(sf, sf + 8, rec.as16ScaleFactor.begin());
  sbc_enc_bit_alloc_mono(rec);
  const int16_t expected[8] = {1, 3, 8, 2, 8, 0, 0, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(rec.as16Bits[size_t(k)], expected[k]) << k;
}

TEST(SbcEncoder, HeaderAndFrameLength) {
  tSBC_ENCODER rec = make_encoder({SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_LOUDNESS, 328});
  ASSERT_TRUE(SBC_Encoder_Init(rec));
  EXPECT_EQ(rec.FrameHeader, 0xBD);
  EXPECT_EQ(rec.u16PacketLength, 119);
  EXPECT_EQ(rec.s16NumOfChannels, 2);

  rec = make_encoder({SBC_sf16000, SBC_MONO, 4, 4, SBC_SNR, 40});
  ASSERT_TRUE(SBC_Encoder_Init(rec));
  EXPECT_EQ(rec.FrameHeader, 0x02);
  EXPECT_EQ(rec.s16NumOfChannels, 1);
}

TEST(SbcEncoder, RefusesBadConfigurationAndShortBuffers) {
  const Config good{SBC_sf48000, SBC_STEREO, 8, 8, SBC_SNR, 200};
  std::vector<tSBC_ENCODER> bad(6, make_encoder(good));
  bad[0].s16SamplingFreq = 4;
  bad[1].s16ChannelMode = -1;
  bad[2].s16NumOfSubBands = 6;
  bad[3].s16NumOfBlocks = 10;
  bad[4].s16AllocationMethod = 2;
  bad[5].s16NumOfSubBands = 0;
  std::vector<int16_t> pcm(8 * 8 * 2 * 4, 100);
  std::vector<uint8_t> out(4 * SBC_MAX_FRAME_LEN);
  for (tSBC_ENCODER& rec : bad) {
    EXPECT_FALSE(SBC_Encoder_Init(rec));
    rec.ps16PcmBuffer = pcm;
    rec.pu8Packet = out;
    EXPECT_EQ(SBC_Encoder(rec), 0);
  }

  // Configuration changed after init: refused until init runs again.
  tSBC_ENCODER rec = make_encoder(good);
  ASSERT_TRUE(SBC_Encoder_Init(rec));
  rec.s16NumOfSubBands = 4;
  rec.ps16PcmBuffer = pcm;
  rec.pu8Packet = out;
  EXPECT_EQ(SBC_Encoder(rec), 0);

  // Only whole frames that fit both buffers are encoded.
  rec = make_encoder(good);
  ASSERT_TRUE(SBC_Encoder_Init(rec));
  rec.u8NumPacketToEncode = 4;
  rec.ps16PcmBuffer = std::span<const int16_t>(pcm).first(8 * 8 * 2 * 3 - 1);
  rec.pu8Packet = out;
  EXPECT_EQ(SBC_Encoder(rec), 2);
  EXPECT_EQ(rec.u8NumPacketToEncode, 1);
  rec.u8NumPacketToEncode = 4;
  rec.ps16PcmBuffer = pcm;
  rec.pu8Packet = std::span<uint8_t>(out).first(rec.u16PacketLength * 3u - 1);
  EXPECT_EQ(SBC_Encoder(rec), 2);
  EXPECT_EQ(rec.u32NextPacket, rec.u16PacketLength * 2u);
  rec.u8NumPacketToEncode = 0;  // taken as 1
  rec.pu8Packet = out;
  EXPECT_EQ(SBC_Encoder(rec), 1);
}

// The matrixing against the cosine sum it factorises.
TEST(SbcAnalysis, FastIdctMatchesCosineSum) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> dist(-(1 << 27), 1 << 27);
  for (int m : {4, 8}) {
    for (int trial = 0; trial < 200; ++trial) {
      int32_t y[16];
      for (int i = 0; i < 2 * m; ++i) y[i] = trial == 0 ? (i == 3 ? 1 << 27 : 0) : dist(rng);
      int32_t s[8];
      if (m == 8)
        SBC_FastIDCT8(y, s);
      else
        SBC_FastIDCT4(y, s);
      // The constants carry 15 bits (4 subbands: 14): their rounding
      // allows a relative error of about 2^-14.
      double magnitude = 0;
      for (int i = 0; i < 2 * m; ++i) magnitude += std::fabs(double(y[i]));
      for (int k = 0; k < m; ++k) {
        double ref = 0;
        for (int i = 0; i < 2 * m; ++i)
          ref += std::cos((k + 0.5) * (i - m / 2.0) * M_PI / m) * y[i];
        ref *= 0.5;
        EXPECT_NEAR(s[k], ref, 16.0 + magnitude / 16384) << "m " << m << " k " << k;
      }
    }
  }
}

#if defined(__SSE2__) || defined(SBC_NEON_PATH)
// Four blocks matrixed side by side give what one at a time gives.
TEST(SbcAnalysis, FourLaneIdctMatchesScalar) {
#if defined(SBC_NEON_PATH)
  if (!sbc_enc_neon()) GTEST_SKIP() << "no NEON";
#endif
  std::mt19937 rng(11);
  // Up to the largest partial sums the window can produce.
  std::uniform_int_distribution<int32_t> dist(-(1 << 28) - (1 << 27), (1 << 28) + (1 << 27));
  for (int trial = 0; trial < 100; ++trial) {
    int32_t y[4][16];
    for (auto& row : y)
      for (int32_t& v : row) v = dist(rng);
    int32_t four[4][8];
    int32_t* outs[4] = {four[0], four[1], four[2], four[3]};
    int32_t one[8];
    SBC_FastIDCT8x4(y, outs);
    for (int u = 0; u < 4; ++u) {
      SBC_FastIDCT8(y[u], one);
      for (int k = 0; k < 8; ++k) EXPECT_EQ(four[u][k], one[k]);
    }
    SBC_FastIDCT4x4(y, outs);
    for (int u = 0; u < 4; ++u) {
      SBC_FastIDCT4(y[u], one);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(four[u][k], one[k]);
    }
  }
}
#endif

// Subband samples of the integer filter bank against the analysis in
// double precision with the published window.
TEST(SbcAnalysis, SubbandSamplesMatchReference) {
  for (int m : {4, 8}) {
    for (int16_t mode : {SBC_MONO, SBC_STEREO}) {
      tSBC_ENCODER rec = make_encoder({SBC_sf48000, mode, int16_t(m), 4, SBC_SNR, 300});
      ASSERT_TRUE(SBC_Encoder_Init(rec));
      const int nch = rec.s16NumOfChannels;
      const int per_frame = 4 * m * nch;
      const int frames = 30;  // enough to wrap the history several times
      std::vector<int16_t> pcm = sbc_test::tones_and_noise(size_t(frames * 4 * m), nch, 48000);
      for (size_t i = 0; i < pcm.size(); i += 37) pcm[i] = int16_t(i % 2 ? 32767 : -32768);
      const std::span<const double> c = sbc_enc_prototype(m);
      std::vector<uint8_t> out(SBC_MAX_FRAME_LEN);
      double worst = 0;
      for (int f = 0; f < frames; ++f) {
        rec.ps16PcmBuffer = std::span<const int16_t>(pcm).subspan(size_t(f * per_frame), size_t(per_frame));
        rec.pu8Packet = out;
        ASSERT_EQ(SBC_Encoder(rec), 1);
        // Encoding left the subband samples of the frame (stereo: not
        // joint, so as analysed) in the record.
        for (int blk = 0; blk < 4; ++blk) {
          const long newest = long(f * 4 + blk) * m + m - 1;  // sample index per channel
          for (int ch = 0; ch < nch; ++ch) {
            double y[16] = {};
            for (int i = 0; i < 10 * m; ++i) {
              const long t = newest - i;
              const double x = t >= 0 ? pcm[size_t(t * nch + ch)] : 0.0;
              y[i % (2 * m)] += c[size_t(i)] * 32768.0 * x;
            }
            for (int k = 0; k < m; ++k) {
              double ref = 0;
              for (int i = 0; i < 2 * m; ++i)
                ref += std::cos((k + 0.5) * (i - m / 2.0) * M_PI / m) * y[i];
              ref *= 0.5;
              const double got = rec.s32SbBuffer[size_t((blk * 2 + ch) * 8 + k)];
              worst = std::max(worst, std::fabs(got - ref));
            }
          }
        }
      }
      // Rounding the window to 15 bits costs at most a few PCM units
      // (2^14 here) on full-scale input.
      EXPECT_LT(worst, 3.0 * 16384) << "m " << m << " mode " << mode;
    }
  }
}

// A table of configurations through the test decoder: every frame has
// the length its header gives and a good CRC, and what decodes is the
// input again (as far as the bitpool allows).
TEST(SbcEncoder, RoundTripsThroughDecoder) {
  struct Case {
    Config c;
    int bitpool;
    double min_snr;
  };
  const Case cases[] = {
      {{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_LOUDNESS, 0}, 53, 29},
      {{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_SNR, 0}, 35, 26},
      {{SBC_sf48000, SBC_STEREO, 8, 12, SBC_LOUDNESS, 0}, 250, 60},
      {{SBC_sf32000, SBC_DUAL, 8, 8, SBC_SNR, 0}, 128, 62},
      // The largest frames of all.
      {{SBC_sf48000, SBC_DUAL, 8, 16, SBC_LOUDNESS, 0}, 128, 62},
      {{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_SNR, 0}, 255, 62},
      {{SBC_sf16000, SBC_MONO, 8, 4, SBC_LOUDNESS, 0}, 40, 37},
      {{SBC_sf16000, SBC_MONO, 4, 16, SBC_SNR, 0}, 64, 66},
      {{SBC_sf32000, SBC_DUAL, 4, 12, SBC_LOUDNESS, 0}, 2, -100},
      {{SBC_sf48000, SBC_STEREO, 4, 4, SBC_SNR, 0}, 60, 55},
      {{SBC_sf44100, SBC_JOINT_STEREO, 4, 8, SBC_LOUDNESS, 0}, 128, 68},
      {{SBC_sf44100, SBC_JOINT_STEREO, 4, 16, SBC_SNR, 0}, 2, -100},
  };
  for (const Case& k : cases) {
    Config c = k.c;
    c.kbps = rate_for_bitpool(c, k.bitpool);
    ASSERT_NE(c.kbps, 0) << "bitpool " << k.bitpool;
    tSBC_ENCODER rec = make_encoder(c);
    ASSERT_TRUE(SBC_Encoder_Init(rec));
    ASSERT_EQ(rec.s16BitPool, k.bitpool);
    const int nch = rec.s16NumOfChannels;
    const int rate = kHz[c.freq];
    const std::vector<int16_t> pcm = sbc_test::tones_and_noise(size_t(rate / 5), nch, rate);
    const std::vector<uint8_t> stream = encode_all(rec, pcm);

    sbc_test::TestDecoder dec;
    std::vector<int16_t> decoded;
    std::vector<sbc_test::FrameInfo> frames;
    ASSERT_TRUE(dec.decode_stream(stream, decoded, &frames)) << dec.error();
    const size_t per = size_t(c.blocks * c.subbands * nch);
    ASSERT_EQ(frames.size(), pcm.size() / per);
    for (const sbc_test::FrameInfo& f : frames) {
      EXPECT_EQ(f.length, rec.u16PacketLength);
      EXPECT_EQ(f.bitpool, k.bitpool);
      EXPECT_EQ(f.channel_mode, c.mode);
      EXPECT_EQ(f.subbands, c.subbands);
      EXPECT_EQ(f.blocks, c.blocks);
      EXPECT_EQ(f.allocation, c.alloc);
      EXPECT_EQ(f.frequency_index, c.freq);
      EXPECT_EQ(f.join[c.subbands - 1], 0);
    }
    const sbc_test::Snr snr = sbc_test::aligned_snr(pcm, decoded, nch, 200, 200);
    EXPECT_GT(snr.db, k.min_snr) << "bitpool " << k.bitpool << " mode " << c.mode
                                 << " subbands " << c.subbands;
    if (k.min_snr > 0) {
      EXPECT_EQ(snr.delay, 10 * c.subbands - c.subbands + 1);
    }
  }
}

TEST(SbcEncoder, SilenceAndZeroBitpool) {
  // Silence: every scale factor 0, every loudness bit need -5.
  tSBC_ENCODER rec = make_encoder({SBC_sf44100, SBC_STEREO, 8, 16, SBC_LOUDNESS, 328});
  ASSERT_TRUE(SBC_Encoder_Init(rec));
  std::vector<int16_t> silence(8 * 16 * 2 * 2, 0);
  const std::vector<uint8_t> stream = encode_all(rec, silence);
  for (int16_t sf : rec.as16ScaleFactor) EXPECT_EQ(sf, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rec.as16BitNeed[size_t(i)], -5);
  sbc_test::TestDecoder dec;
  std::vector<int16_t> decoded;
  ASSERT_TRUE(dec.decode_stream(stream, decoded)) << dec.error();

  // Bitpool 0: header and scale factors only.
  rec = make_encoder({SBC_sf48000, SBC_JOINT_STEREO, 4, 8, SBC_SNR, 1});
  ASSERT_TRUE(SBC_Encoder_Init(rec));
  ASSERT_EQ(rec.s16BitPool, 0);
  EXPECT_EQ(rec.u16PacketLength, 4 + 1 + 4);  // 4 join bits, 8 scale factors
  const std::vector<int16_t> pcm = sbc_test::tones_and_noise(4 * 8 * 10, 2, 48000);
  const std::vector<uint8_t> zero = encode_all(rec, pcm);
  EXPECT_EQ(zero.size(), 10u * rec.u16PacketLength);
  for (int16_t b : rec.as16Bits) EXPECT_EQ(b, 0);
  decoded.clear();
  ASSERT_TRUE(dec.decode_stream(zero, decoded)) << dec.error();
}

TEST(SbcEncoder, JointStereoNeverJoinsLastSubband) {
  // Identical channels: every subband is cheaper as sum and difference.
  for (int16_t m : {int16_t(4), int16_t(8)}) {
    tSBC_ENCODER rec = make_encoder({SBC_sf44100, SBC_JOINT_STEREO, m, 16, SBC_LOUDNESS, 300});
    ASSERT_TRUE(SBC_Encoder_Init(rec));
    std::vector<int16_t> pcm(size_t(16 * m * 2 * 4));
    std::mt19937 rng(1);
    for (size_t i = 0; i < pcm.size(); i += 2) pcm[i] = pcm[i + 1] = int16_t(rng() % 20000 - 10000);
    encode_all(rec, pcm);
    for (int k = 0; k < m - 1; ++k) EXPECT_EQ(rec.as16Join[size_t(k)], 1) << k;
    EXPECT_EQ(rec.as16Join[size_t(m - 1)], 0);
    // The difference channel is silent.
    for (int k = 0; k < m - 1; ++k) EXPECT_EQ(rec.as16ScaleFactor[size_t(8 + k)], 0);
  }
}

TEST(SbcEncoder, SeveralFramesPerCallMatchOneAtATime) {
  const Config c{SBC_sf32000, SBC_JOINT_STEREO, 8, 12, SBC_SNR, 250};
  const std::vector<int16_t> pcm = sbc_test::tones_and_noise(12 * 8 * 9, 2, 32000);
  tSBC_ENCODER one = make_encoder(c);
  ASSERT_TRUE(SBC_Encoder_Init(one));
  const std::vector<uint8_t> single = encode_all(one, pcm);

  tSBC_ENCODER three = make_encoder(c);
  ASSERT_TRUE(SBC_Encoder_Init(three));
  std::vector<uint8_t> batched;
  std::vector<uint8_t> out(3 * SBC_MAX_FRAME_LEN);
  const size_t per = 12 * 8 * 2;
  for (size_t i = 0; i < pcm.size(); i += 3 * per) {
    three.u8NumPacketToEncode = 3;
    three.ps16PcmBuffer = std::span<const int16_t>(pcm).subspan(i, 3 * per);
    three.pu8Packet = out;
    ASSERT_EQ(SBC_Encoder(three), 3);
    EXPECT_EQ(three.u32NextPcm, 3 * per);
    EXPECT_EQ(three.u32NextPacket, 3u * three.u16PacketLength);
    EXPECT_EQ(three.u8NumPacketToEncode, 1);
    batched.insert(batched.end(), out.begin(), out.begin() + ptrdiff_t(three.u32NextPacket));
  }
  EXPECT_EQ(batched, single);
}

}  // namespace

namespace {

// FNV-1a, 64 bits.
uint64_t fnv1a(const std::vector<uint8_t>& bytes, uint64_t h = 0xcbf29ce484222325ull) {
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Tones and noise, then full-scale square waves that drive the filter to
// its limits (left and right in and out of phase), then the same signal on
// both channels, which joint stereo codes as sum alone.
std::vector<int16_t> golden_signal(int nch, int rate) {
  constexpr size_t kPart = 16 * 8 * 12;
  std::vector<int16_t> pcm = sbc_test::tones_and_noise(kPart, nch, rate);
  for (size_t t = 0; t < kPart; ++t) {
    const int16_t v = (t / 7) % 2 ? int16_t(32767) : int16_t(-32768);
    pcm.push_back(v);
    if (nch == 2) pcm.push_back((t / 300) % 2 ? v : int16_t(-1 - v));
  }
  const std::vector<int16_t> tones = sbc_test::tones_and_noise(kPart, 1, rate);
  for (int16_t v : tones)
    for (int ch = 0; ch < nch; ++ch) pcm.push_back(v);
  return pcm;
}

}  // namespace

// The encoder's frames are fixed: every configuration, at bit rates from
// bitpool 0 to each mode's largest, encodes to the same bytes as the
// encoder these digests were taken from. One digest per subband count,
// channel mode and allocation covers every sampling frequency, block
// count and rate.
TEST(SbcEncoder, FramesMatchGoldenDigests) {
  struct Group {
    int16_t subbands;
    int16_t mode;
    int16_t alloc;
    uint64_t digest;
  };
  const Group groups[] = {
      {4, SBC_MONO, SBC_LOUDNESS, 0x2b63906367778396ull},
      {4, SBC_MONO, SBC_SNR, 0xbfefdacbf5e3d029ull},
      {4, SBC_DUAL, SBC_LOUDNESS, 0x6274fd0a8949688full},
      {4, SBC_DUAL, SBC_SNR, 0xfb92b43606f8b138ull},
      {4, SBC_STEREO, SBC_LOUDNESS, 0xddab5fe09083ce67ull},
      {4, SBC_STEREO, SBC_SNR, 0xf1e08394abbfafa5ull},
      {4, SBC_JOINT_STEREO, SBC_LOUDNESS, 0x2d52cbb00a579fd8ull},
      {4, SBC_JOINT_STEREO, SBC_SNR, 0xbec5698419424127ull},
      {8, SBC_MONO, SBC_LOUDNESS, 0x908d56e9e7d7e717ull},
      {8, SBC_MONO, SBC_SNR, 0x37b21103b493fcf3ull},
      {8, SBC_DUAL, SBC_LOUDNESS, 0x2c5accf405fe616full},
      {8, SBC_DUAL, SBC_SNR, 0xea6e8f7dc4383e71ull},
      {8, SBC_STEREO, SBC_LOUDNESS, 0x5b427cc2a9785ee6ull},
      {8, SBC_STEREO, SBC_SNR, 0x6f11e6c806b47f26ull},
      {8, SBC_JOINT_STEREO, SBC_LOUDNESS, 0x59bd0c77e19e8ef3ull},
      {8, SBC_JOINT_STEREO, SBC_SNR, 0xc181db2527de5fefull},
  };
#if defined(SBC_AVX2_PATH)
  // Both paths of the analysis, where the processor has both.
  for (bool avx2 : {true, false}) {
  sbc_enc_avx2_allowed = avx2;
  SCOPED_TRACE(avx2 && sbc_enc_avx2() ? "AVX2" : "SSE2");
#elif defined(SBC_NEON_PATH)
  for (bool neon : {true, false}) {
  sbc_enc_neon_allowed = neon;
  SCOPED_TRACE(neon && sbc_enc_neon() ? "NEON" : "plain");
#endif
  for (const Group& g : groups) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (int16_t freq = SBC_sf16000; freq <= SBC_sf48000; ++freq) {
      const int nch = g.mode == SBC_MONO ? 1 : 2;
      const std::vector<int16_t> pcm = golden_signal(nch, kHz[freq]);
      for (int16_t blocks : {4, 8, 12, 16}) {
        for (uint16_t kbps : {8, 100, 345, 60000}) {
          tSBC_ENCODER rec = make_encoder({freq, g.mode, g.subbands, blocks, g.alloc, kbps});
          ASSERT_TRUE(SBC_Encoder_Init(rec));
          const std::vector<uint8_t> stream = encode_all(rec, pcm);
          ASSERT_FALSE(stream.empty());
          h = fnv1a(stream, h);
        }
      }
    }
    EXPECT_EQ(h, g.digest) << "subbands " << g.subbands << " mode " << g.mode << " allocation "
                           << g.alloc << ": 0x" << std::hex << h;
  }
#if defined(SBC_AVX2_PATH)
  }
  sbc_enc_avx2_allowed = true;
#elif defined(SBC_NEON_PATH)
  }
  sbc_enc_neon_allowed = true;
#endif
}
