// SBC encoder: configuration, and per frame the analysis, scale factors,
// joint-stereo decision, bit allocation and packing.
#include "stack/sbc/sbc_encoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "stack/sbc/sbc_enc_internal.h"

namespace {

constexpr int32_t kSampleLimit = int32_t(1) << 30;  // 2^(15 + 15)

bool sbc_config_valid(const tSBC_ENCODER& rec) {
  return rec.s16SamplingFreq >= SBC_sf16000 &&
         rec.s16SamplingFreq <= SBC_sf48000 &&
         rec.s16ChannelMode >= SBC_MONO &&
         rec.s16ChannelMode <= SBC_JOINT_STEREO &&
         (rec.s16NumOfSubBands == 4 || rec.s16NumOfSubBands == 8) &&
         (rec.s16NumOfBlocks == 4 || rec.s16NumOfBlocks == 8 ||
          rec.s16NumOfBlocks == 12 || rec.s16NumOfBlocks == 16) &&
         (rec.s16AllocationMethod == SBC_LOUDNESS ||
          rec.s16AllocationMethod == SBC_SNR);
}

int sbc_channels(const tSBC_ENCODER& rec) {
  return rec.s16ChannelMode == SBC_MONO ? 1 : 2;
}

int32_t sbc_frequency_hz(int16_t index) {
  static constexpr int32_t kHz[4] = {16000, 32000, 44100, 48000};
  return kHz[index];
}

// Largest bitpool the channel mode can spend: 16 bits per subband and
// channel, within the 8-bit header field.
int sbc_max_bitpool(const tSBC_ENCODER& rec) {
  const int n = rec.s16NumOfSubBands;
  if (rec.s16ChannelMode == SBC_MONO || rec.s16ChannelMode == SBC_DUAL)
    return 16 * n;
  return n == 8 ? 255 : 128;
}

uint16_t sbc_header_byte(const tSBC_ENCODER& rec) {
  return uint16_t((rec.s16SamplingFreq << 6) |
                  (((rec.s16NumOfBlocks - 4) / 4) << 4) |
                  (rec.s16ChannelMode << 2) | (rec.s16AllocationMethod << 1) |
                  (rec.s16NumOfSubBands == 8 ? 1 : 0));
}

int16_t sbc_shift_limit(const tSBC_ENCODER& rec) {
  const bool one = sbc_channels(rec) == 1;
  if (rec.s16NumOfSubBands == 8) return one ? 144 : 32;
  return one ? 184 : 72;
}

// The record was initialised for the configuration it now holds.
bool sbc_ready(const tSBC_ENCODER& rec) {
  return sbc_config_valid(rec) && rec.s16NumOfChannels == sbc_channels(rec) &&
         rec.FrameHeader == sbc_header_byte(rec) && rec.s16BitPool >= 0 &&
         rec.s16BitPool <= sbc_max_bitpool(rec) &&
         rec.u16PacketLength == SBC_FrameLength(rec) &&
         EncMaxShiftCounter == sbc_shift_limit(rec);
}

// Smallest s in 0..15 with m <= 2^(15 + s).
int16_t sbc_scale_factor(uint32_t m) {
  if (m <= (uint32_t(1) << 15)) return 0;
  const int s = std::bit_width(m - 1) - 15;
  return int16_t(std::min(s, 15));
}

void sbc_scale_factors(tSBC_ENCODER& rec) {
  const int nblk = rec.s16NumOfBlocks;
  const int nch = rec.s16NumOfChannels;
  const int n = rec.s16NumOfSubBands;
  constexpr int kLanes = SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS;
  uint32_t peak[kLanes] = {};
  int32_t* sb = rec.s32SbBuffer.data();
  for (int blk = 0; blk < nblk; ++blk) {
    const int32_t* row = sb + blk * kLanes;
    for (int i = 0; i < kLanes; ++i) {
      const uint32_t v = uint32_t(row[i]);
      const uint32_t a = row[i] < 0 ? 0u - v : v;
      peak[i] = std::max(peak[i], a);
    }
  }
  int16_t max_sf = 0;
  for (int ch = 0; ch < nch; ++ch) {
    for (int k = 0; k < n; ++k) {
      const int i = ch * SBC_MAX_NUM_OF_SUBBANDS + k;
      if (peak[i] > uint32_t(kSampleLimit)) {
        // Beyond what scale factor 15 can code: saturate.
        for (int blk = 0; blk < nblk; ++blk) {
          int32_t& x = sb[blk * kLanes + i];
          x = std::clamp(x, -kSampleLimit, kSampleLimit);
        }
      }
      const int16_t sf = sbc_scale_factor(peak[i]);
      rec.as16ScaleFactor[size_t(i)] = sf;
      max_sf = std::max(max_sf, sf);
    }
  }
  rec.s16MaxBitNeed = max_sf;
}

// Codes a subband as sum and difference when that needs smaller scale
// factors than left and right. The last subband is never coded joint.
void sbc_joint_stereo(tSBC_ENCODER& rec) {
  const int nblk = rec.s16NumOfBlocks;
  const int n = rec.s16NumOfSubBands;
  constexpr int kRow = SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS;
  int32_t* sb = rec.s32SbBuffer.data();
  rec.as16Join.fill(0);
  for (int k = 0; k < n - 1; ++k) {
    uint32_t peak_sum = 0;
    uint32_t peak_diff = 0;
    for (int blk = 0; blk < nblk; ++blk) {
      const int64_t l = sb[blk * kRow + k];
      const int64_t r = sb[blk * kRow + SBC_MAX_NUM_OF_SUBBANDS + k];
      const int32_t sum = int32_t((l + r) >> 1);
      const int32_t diff = int32_t((l - r) >> 1);
      s32LRSum[blk] = sum;
      s32LRDiff[blk] = diff;
      peak_sum = std::max(peak_sum, uint32_t(std::abs(sum)));
      peak_diff = std::max(peak_diff, uint32_t(std::abs(diff)));
    }
    const int16_t sf_sum = sbc_scale_factor(peak_sum);
    const int16_t sf_diff = sbc_scale_factor(peak_diff);
    int16_t& sf_l = rec.as16ScaleFactor[size_t(k)];
    int16_t& sf_r = rec.as16ScaleFactor[size_t(SBC_MAX_NUM_OF_SUBBANDS + k)];
    if (sf_sum + sf_diff < sf_l + sf_r) {
      for (int blk = 0; blk < nblk; ++blk) {
        sb[blk * kRow + k] = s32LRSum[blk];
        sb[blk * kRow + SBC_MAX_NUM_OF_SUBBANDS + k] = s32LRDiff[blk];
      }
      sf_l = sf_sum;
      sf_r = sf_diff;
      rec.as16Join[size_t(k)] = 1;
      rec.s16MaxBitNeed = std::max({rec.s16MaxBitNeed, sf_sum, sf_diff});
    }
  }
}

}  // namespace

int16_t SBC_CalcBitPool(const tSBC_ENCODER& rec) {
  if (!sbc_config_valid(rec)) return 0;
  const int64_t f = sbc_frequency_hz(rec.s16SamplingFreq);
  const int64_t n = rec.s16NumOfSubBands;
  const int64_t b = rec.s16NumOfBlocks;
  const int64_t ch = sbc_channels(rec);
  const int64_t rate = rec.u16BitRate;
  int64_t bitpool;
  if (rec.s16ChannelMode == SBC_MONO || rec.s16ChannelMode == SBC_DUAL) {
    bitpool = n * rate * 1000 / (ch * f) + (-4 * n + (-32 / ch)) / b;
  } else {
    const int64_t m = rec.s16ChannelMode;
    const int64_t p = n * rate * 1000 / f + (n * (-4 * ch + 2 - m) - 32) / b;
    const int64_t len = 4 + (4 * n * ch) / 8 + (b * p + (m - 2) * n) / 8;
    const int64_t actual = 8 * f * len / (1000 * b * n);
    bitpool = rate < actual ? p - 1 : p;
  }
  bitpool = std::min<int64_t>(bitpool, sbc_max_bitpool(rec));
  return int16_t(std::max<int64_t>(bitpool, 0));
}

uint16_t SBC_FrameLength(const tSBC_ENCODER& rec) {
  if (!sbc_config_valid(rec)) return 0;
  const int n = rec.s16NumOfSubBands;
  const int b = rec.s16NumOfBlocks;
  const int ch = sbc_channels(rec);
  const int bitpool = rec.s16BitPool;
  int sample_bits;
  if (rec.s16ChannelMode == SBC_MONO || rec.s16ChannelMode == SBC_DUAL)
    sample_bits = b * ch * bitpool;
  else
    sample_bits = (rec.s16ChannelMode == SBC_JOINT_STEREO ? n : 0) +
                  b * bitpool;
  return uint16_t(4 + (4 * n * ch) / 8 + (sample_bits + 7) / 8);
}

bool SBC_Encoder_Init(tSBC_ENCODER& rec) {
  rec.u8NumPacketToEncode = 1;
  rec.FrameHeader = 0;
  rec.u16PacketLength = 0;
  EncMaxShiftCounter = 0;
  SbcAnalysisInit();
  if (!sbc_config_valid(rec)) return false;
  rec.s16NumOfChannels = int16_t(sbc_channels(rec));
  rec.s16BitPool = SBC_CalcBitPool(rec);
  rec.FrameHeader = sbc_header_byte(rec);
  rec.u16PacketLength = SBC_FrameLength(rec);
  EncMaxShiftCounter = sbc_shift_limit(rec);
  return true;
}

int SBC_Encoder(tSBC_ENCODER& rec) {
  const int wanted = std::max<int>(1, rec.u8NumPacketToEncode);
  rec.u8NumPacketToEncode = 1;
  rec.u32NextPcm = 0;
  rec.u32NextPacket = 0;
  if (!sbc_ready(rec)) return 0;

  const size_t pcm_per_frame = size_t(rec.s16NumOfBlocks) *
                               size_t(rec.s16NumOfSubBands) *
                               size_t(rec.s16NumOfChannels);
  const size_t fit = std::min(rec.ps16PcmBuffer.size() / pcm_per_frame,
                              rec.pu8Packet.size() / rec.u16PacketLength);
  const int frames = int(std::min<size_t>(size_t(wanted), fit));

  for (int i = 0; i < frames; ++i) {
    if (rec.s16NumOfSubBands == 8)
      SbcAnalysisFilter8(rec);
    else
      SbcAnalysisFilter4(rec);
    sbc_scale_factors(rec);
    if (rec.s16ChannelMode == SBC_JOINT_STEREO)
      sbc_joint_stereo(rec);
    else
      rec.as16Join.fill(0);
    if (rec.s16ChannelMode == SBC_STEREO ||
        rec.s16ChannelMode == SBC_JOINT_STEREO)
      sbc_enc_bit_alloc_ste(rec);
    else
      sbc_enc_bit_alloc_mono(rec);
    EncPacking(rec);
  }
  return frames;
}
