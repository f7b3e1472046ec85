// SBC encoder: configuration, and per frame the analysis, scale factors,
// joint-stereo decision, bit allocation and packing.
#include "stack/sbc/sbc_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Frame length of a valid configuration.
uint16_t sbc_frame_length(const tSBC_ENCODER& rec);

// The record was initialised for the configuration it now holds.
bool sbc_ready(const tSBC_ENCODER& rec) {
  return sbc_config_valid(rec) && rec.s16NumOfChannels == sbc_channels(rec) &&
         rec.FrameHeader == sbc_header_byte(rec) && rec.s16BitPool >= 0 &&
         rec.s16BitPool <= sbc_max_bitpool(rec) &&
         rec.u16PacketLength == sbc_frame_length(rec) &&
         EncMaxShiftCounter == sbc_shift_limit(rec);
}

template <typename V>
[[gnu::always_inline]] inline V loadv(const int32_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
[[gnu::always_inline]] inline void storev(int32_t* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// |x| - 1 for x != 0 and 0 for x == 0. OR-ed over a subband's samples it
// has the bit width of the largest magnitude less one, which is all the
// scale factor needs.
template <typename V>
[[gnu::always_inline]] inline V magnitude_bits(const V& x) {
  const V y = x + (x > 0);  // the comparison gives -1 where true
  return y ^ (y >> 31);
}

// Smallest s in 0..15 with M <= 2^(15 + s), M being the largest
// magnitude: M - 1 < 2^(15 + s).
int16_t sbc_scale_factor(uint32_t bits) {
  return int16_t(std::clamp(int(std::bit_width(bits)) - 15, 0, 15));
}


constexpr int kRow = SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS;

// Floats and 16-bit integers in as many lanes as V.
template <int L>
struct tSBC_LANES;
template <>
struct tSBC_LANES<4> {
  using F = float __attribute__((vector_size(16)));
  using H = int16_t __attribute__((vector_size(8)));
};
template <>
struct tSBC_LANES<8> {
  using F = float __attribute__((vector_size(32)));
  using H = int16_t __attribute__((vector_size(16)));
};

// The passes over a frame's subband samples, with vectors V of four or
// eight lanes (a row of 16 lanes being 16 / lanes vectors).

// The scale factors of lanes of magnitude bits: bit_width(bits >> 15),
// from the exponent of that value as a float (exact below 2^24), at most
// 15.
template <typename V>
[[gnu::always_inline]] inline V sbc_scale_of(const V& bits) {
  using F = typename tSBC_LANES<int(sizeof(V) / sizeof(int32_t))>::F;
  const F f = __builtin_convertvector(bits >> 15, F);
  V e;
  std::memcpy(&e, &f, sizeof e);
  V sf = (e >> 23) - 126;
  sf = sf < 0 ? V{} : sf;
  return sf > 15 ? V{} + 15 : sf;
}

// The scale factors from acc, the magnitude bits of every subband lane
// OR-ed over the frame's blocks.
template <typename V>
[[gnu::always_inline]] inline void sbc_scale_from_bits(tSBC_ENCODER& rec,
                                                       const V (&acc)[kRow / (sizeof(V) / 4)]) {
  constexpr int L = int(sizeof(V) / sizeof(int32_t));
  const int nblk = rec.s16NumOfBlocks;
  const int nch = rec.s16NumOfChannels;
  const int n = rec.s16NumOfSubBands;
  int32_t* sb = rec.s32SbBuffer.data();
  // Beyond 2^30, what scale factor 15 can code: saturate (rare).
  V beyond = acc[0] >> 30;
  for (int v = 1; v < kRow / L; ++v) beyond |= acc[v] >> 30;
  uint32_t any_beyond[L];
  std::memcpy(any_beyond, &beyond, sizeof any_beyond);
  if (std::any_of(any_beyond, any_beyond + L, [](uint32_t b) { return b != 0; })) {
    uint32_t bits[kRow];
    std::memcpy(bits, acc, sizeof bits);
    for (int ch = 0; ch < nch; ++ch)
      for (int k = 0; k < n; ++k) {
        const int i = ch * SBC_MAX_NUM_OF_SUBBANDS + k;
        if (int(std::bit_width(bits[i])) <= 30) continue;
        for (int blk = 0; blk < nblk; ++blk) {
          int32_t& x = sb[blk * kRow + i];
          x = std::clamp(x, -kSampleLimit, kSampleLimit);
        }
      }
  }
  // The scale factor of every lane at once. Lanes without a subband have
  // no bits and get 0.
  // They are stored a channel (eight of them) at a time, as the bit
  // allocation loads them.
  using H = typename tSBC_LANES<L>::H;
  V max_sf = {};
  H h[kRow / L];
  for (int v = 0; v < kRow / L; ++v) {
    const V sf = sbc_scale_of(acc[v]);
    max_sf = sf > max_sf ? sf : max_sf;
    h[v] = __builtin_convertvector(sf, H);
  }
  if constexpr (L == 4) {
    using H8 = int16_t __attribute__((vector_size(16)));
    for (int v = 0; v < kRow / L; v += 2) {
      const H8 both = __builtin_shufflevector(h[v], h[v + 1], 0, 1, 2, 3, 4, 5, 6, 7);
      std::memcpy(rec.as16ScaleFactor.data() + L * v, &both, sizeof both);
    }
  } else {
    std::memcpy(rec.as16ScaleFactor.data(), h, sizeof h);
  }
  int32_t lanes[L];
  std::memcpy(lanes, &max_sf, sizeof lanes);
  rec.s16MaxBitNeed = int16_t(*std::max_element(lanes, lanes + L));
}

template <typename V>
[[gnu::always_inline]] inline void sbc_scale_factors(tSBC_ENCODER& rec) {
  constexpr int L = int(sizeof(V) / sizeof(int32_t));
  const int nblk = rec.s16NumOfBlocks;
  const int32_t* sb = rec.s32SbBuffer.data();
  const unsigned active = sbc_active_groups(rec);
  constexpr unsigned kGroups = (1u << (L / 4)) - 1;  // the 4-lane groups of a vector
  V acc[kRow / L] = {};
  for (int blk = 0; blk < nblk; ++blk)
    SBC_UNROLL
    for (int v = 0; v < kRow / L; ++v)
      if (active >> (v * L / 4) & kGroups) acc[v] |= magnitude_bits(loadv<V>(sb + blk * kRow + L * v));
  sbc_scale_from_bits<V>(rec, acc);
}

// Chooses the subbands to code as sum and difference, from the magnitude
// bits of their sums and differences, when that needs smaller scale
// factors than left and right; the last subband is never coded joint.
// Sets their scale factors and flags, and join_mask[k] to -1 for each;
// returns whether there is any.
bool sbc_joint_choose(tSBC_ENCODER& rec, const uint32_t* bits_sum, const uint32_t* bits_diff,
                      int32_t* join_mask) {
  const int n = rec.s16NumOfSubBands;
  rec.as16Join.fill(0);
  bool any = false;
  for (int k = 0; k < n - 1; ++k) {
    const int16_t sf_sum = sbc_scale_factor(bits_sum[k]);
    const int16_t sf_diff = sbc_scale_factor(bits_diff[k]);
    int16_t& sf_l = rec.as16ScaleFactor[size_t(k)];
    int16_t& sf_r = rec.as16ScaleFactor[size_t(SBC_MAX_NUM_OF_SUBBANDS + k)];
    if (sf_sum + sf_diff >= sf_l + sf_r) continue;
    sf_l = sf_sum;
    sf_r = sf_diff;
    rec.as16Join[size_t(k)] = 1;
    rec.s16MaxBitNeed = std::max({rec.s16MaxBitNeed, sf_sum, sf_diff});
    join_mask[k] = -1;
    any = true;
  }
  return any;
}

// Joint stereo: joint subbands take sum (left) and difference (right),
// which the second pass forms again rather than keeping them.
template <typename V>
[[gnu::always_inline]] inline void sbc_joint_stereo(tSBC_ENCODER& rec) {
  constexpr int L = int(sizeof(V) / sizeof(int32_t));
  constexpr int kPerChannel = SBC_MAX_NUM_OF_SUBBANDS / L;
  const int nblk = rec.s16NumOfBlocks;
  const int n = rec.s16NumOfSubBands;
  int32_t* sb = rec.s32SbBuffer.data();
  const int vectors = (n + L - 1) / L;
  V acc_sum[kPerChannel] = {};
  V acc_diff[kPerChannel] = {};
  for (int blk = 0; blk < nblk; ++blk) {
    const int32_t* row = sb + blk * kRow;
    SBC_UNROLL
    for (int v = 0; v < kPerChannel; ++v) {
      if (v >= vectors) break;
      const V l = loadv<V>(row + L * v);
      const V r = loadv<V>(row + SBC_MAX_NUM_OF_SUBBANDS + L * v);
      acc_sum[v] |= magnitude_bits(half_sum(l, r));
      acc_diff[v] |= magnitude_bits(half_diff(l, r));
    }
  }
  uint32_t bits_sum[SBC_MAX_NUM_OF_SUBBANDS];
  uint32_t bits_diff[SBC_MAX_NUM_OF_SUBBANDS];
  std::memcpy(bits_sum, acc_sum, sizeof bits_sum);
  std::memcpy(bits_diff, acc_diff, sizeof bits_diff);
  alignas(16) int32_t join_mask[SBC_MAX_NUM_OF_SUBBANDS] = {};
  if (!sbc_joint_choose(rec, bits_sum, bits_diff, join_mask)) return;
  V mask[kPerChannel];
  for (int v = 0; v < kPerChannel; ++v) mask[v] = loadv<V>(join_mask + L * v);
  for (int blk = 0; blk < nblk; ++blk) {
    int32_t* row = sb + blk * kRow;
    SBC_UNROLL
    for (int v = 0; v < kPerChannel; ++v) {
      if (v >= vectors) break;
      const V l = loadv<V>(row + L * v);
      const V r = loadv<V>(row + SBC_MAX_NUM_OF_SUBBANDS + L * v);
      storev(row + L * v, (half_sum(l, r) & mask[v]) | (l & ~mask[v]));
      storev(row + SBC_MAX_NUM_OF_SUBBANDS + L * v, (half_diff(l, r) & mask[v]) | (r & ~mask[v]));
    }
  }
}

#if defined(SBC_AVX2_PATH)
// With 4 subbands a channel has four lanes of a row, and blocks go two to
// a vector: the even block in the lower 128 bits, the odd one above
// (there are always an even number of blocks).
SBC_AVX2 inline v8si load_blocks2(const int32_t* p) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kRow));
  return v8si(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1));
}
SBC_AVX2 inline void store_blocks2(int32_t* p, v8si v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(__m256i(v)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + kRow), _mm256_extracti128_si256(__m256i(v), 1));
}
// Both blocks' lanes OR-ed: as four lanes, and in the lower four lanes
// of eight (the upper zero).
SBC_AVX2 inline __m128i or_blocks2(v8si v) {
  return _mm_or_si128(_mm256_castsi256_si128(__m256i(v)), _mm256_extracti128_si256(__m256i(v), 1));
}
SBC_AVX2 inline v8si fold_blocks2(v8si v) {
  return v8si(_mm256_inserti128_si256(_mm256_setzero_si256(), or_blocks2(v), 0));
}

SBC_AVX2 void sbc_scale_factors4_avx2(tSBC_ENCODER& rec) {
  const int nblk = rec.s16NumOfBlocks;
  const int32_t* sb = rec.s32SbBuffer.data();
  v8si acc0 = {};
  v8si acc1 = {};
  if (rec.s16NumOfChannels == 2) {
    for (int blk = 0; blk < nblk; blk += 2) {
      acc0 |= magnitude_bits(load_blocks2(sb + blk * kRow));
      acc1 |= magnitude_bits(load_blocks2(sb + blk * kRow + SBC_MAX_NUM_OF_SUBBANDS));
    }
  } else {
    for (int blk = 0; blk < nblk; blk += 2) acc0 |= magnitude_bits(load_blocks2(sb + blk * kRow));
  }
  const v8si acc[kRow / 8] = {fold_blocks2(acc0), fold_blocks2(acc1)};
  sbc_scale_from_bits<v8si>(rec, acc);
}

// The scale factors of four lanes of magnitude bits, as
// sbc_scale_from_bits forms them.
SBC_AVX2 inline __m128i sbc_scale_factors_of4(__m128i bits) {
  const __m128i f = _mm_castps_si128(_mm_cvtepi32_ps(_mm_srli_epi32(bits, 15)));
  const __m128i e = _mm_sub_epi32(_mm_srli_epi32(f, 23), _mm_set1_epi32(126));
  return _mm_min_epi32(_mm_max_epi32(e, _mm_setzero_si128()), _mm_set1_epi32(15));
}

// sbc_joint_choose for 4 subbands, the four subbands side by side, from
// the magnitude bits of the sums and differences, both blocks' OR-ed;
// then the chosen subbands are coded as sum and difference. (It takes
// four-lane values: a function given eight-lane ones leaves the upper
// halves of the vector registers in use when it returns, and the plain
// code after it then runs at a fraction of its speed.)
SBC_AVX2 void sbc_joint_apply4_avx2(tSBC_ENCODER& rec, __m128i bits_sum, __m128i bits_diff) {
  const int nblk = rec.s16NumOfBlocks;
  int32_t* sb = rec.s32SbBuffer.data();
  const __m128i sf_sum = sbc_scale_factors_of4(bits_sum);
  const __m128i sf_diff = sbc_scale_factors_of4(bits_diff);
  int16_t* sf = rec.as16ScaleFactor.data();
  const auto load4 = [](const int16_t* p) SBC_AVX2 {
    return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  };
  const __m128i sf_l = load4(sf);
  const __m128i sf_r = load4(sf + SBC_MAX_NUM_OF_SUBBANDS);
  // The last subband is never coded joint.
  const __m128i join = _mm_and_si128(
      _mm_cmpgt_epi32(_mm_add_epi32(sf_l, sf_r), _mm_add_epi32(sf_sum, sf_diff)),
      _mm_setr_epi32(-1, -1, -1, 0));
  rec.as16Join.fill(0);
  if (_mm_testz_si128(join, join)) return;
  const auto store4 = [](int16_t* p, __m128i v) SBC_AVX2 {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(v, v));
  };
  store4(sf, _mm_blendv_epi8(sf_l, sf_sum, join));
  store4(sf + SBC_MAX_NUM_OF_SUBBANDS, _mm_blendv_epi8(sf_r, sf_diff, join));
  store4(rec.as16Join.data(), _mm_sub_epi32(_mm_setzero_si128(), join));
  __m128i m = _mm_and_si128(_mm_max_epi32(sf_sum, sf_diff), join);
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
  rec.s16MaxBitNeed = std::max(rec.s16MaxBitNeed, int16_t(_mm_cvtsi128_si32(m)));
  const v8si mask = v8si(_mm256_broadcastsi128_si256(join));
  for (int blk = 0; blk < nblk; blk += 2) {
    int32_t* p = sb + blk * kRow;
    const v8si l = load_blocks2(p);
    const v8si r = load_blocks2(p + SBC_MAX_NUM_OF_SUBBANDS);
    store_blocks2(p, (half_sum(l, r) & mask) | (l & ~mask));
    store_blocks2(p + SBC_MAX_NUM_OF_SUBBANDS, (half_diff(l, r) & mask) | (r & ~mask));
  }
}

SBC_AVX2 void sbc_joint_stereo4_avx2(tSBC_ENCODER& rec) {
  const int nblk = rec.s16NumOfBlocks;
  const int32_t* sb = rec.s32SbBuffer.data();
  v8si acc_sum = {};
  v8si acc_diff = {};
  for (int blk = 0; blk < nblk; blk += 2) {
    const v8si l = load_blocks2(sb + blk * kRow);
    const v8si r = load_blocks2(sb + blk * kRow + SBC_MAX_NUM_OF_SUBBANDS);
    acc_sum |= magnitude_bits(half_sum(l, r));
    acc_diff |= magnitude_bits(half_diff(l, r));
  }
  sbc_joint_apply4_avx2(rec, or_blocks2(acc_sum), or_blocks2(acc_diff));
}

// Joint stereo with 4 subbands in one pass over the samples for the
// scale factors of left, right, sum and difference. Samples beyond what
// scale factor 15 codes are saturated before their sums are formed, so
// such a (rare) frame takes the two passes.
SBC_AVX2 void sbc_joint_frame4_avx2(tSBC_ENCODER& rec) {
  const int nblk = rec.s16NumOfBlocks;
  const int32_t* sb = rec.s32SbBuffer.data();
  v8si acc_l = {};
  v8si acc_r = {};
  v8si acc_sum = {};
  v8si acc_diff = {};
  for (int blk = 0; blk < nblk; blk += 2) {
    const v8si l = load_blocks2(sb + blk * kRow);
    const v8si r = load_blocks2(sb + blk * kRow + SBC_MAX_NUM_OF_SUBBANDS);
    acc_l |= magnitude_bits(l);
    acc_r |= magnitude_bits(r);
    acc_sum |= magnitude_bits(half_sum(l, r));
    acc_diff |= magnitude_bits(half_diff(l, r));
  }
  const v8si acc[kRow / 8] = {fold_blocks2(acc_l), fold_blocks2(acc_r)};
  const __m256i beyond = _mm256_srai_epi32(__m256i(acc_l | acc_r), 30);
  sbc_scale_from_bits<v8si>(rec, acc);
  if (!_mm256_testz_si256(beyond, beyond)) {
    sbc_joint_stereo4_avx2(rec);
    return;
  }
  sbc_joint_apply4_avx2(rec, or_blocks2(acc_sum), or_blocks2(acc_diff));
}
#endif

// A frame's scale factors and, in joint stereo, its sum and difference
// coding.
[[gnu::always_inline]] inline void sbc_frame_scale4(tSBC_ENCODER& rec) {
  sbc_scale_factors<v4si>(rec);
  if (rec.s16ChannelMode == SBC_JOINT_STEREO)
    sbc_joint_stereo<v4si>(rec);
  else
    rec.as16Join.fill(0);
}

#if defined(__SSE2__)
// With 4 subbands and four lanes a channel's subbands are one vector of
// a row. One pass over the blocks gives the scale factors of left and
// right and, in joint stereo, those of their sums and differences (as
// sbc_joint_frame4_avx2 does), the sums and differences kept for the
// joint subbands; the choice of joint subbands is made side by side as
// sbc_joint_choose makes it one by one.
void sbc_frame_scale4_sse2(tSBC_ENCODER& rec) {
  const int nblk = rec.s16NumOfBlocks;
  int32_t* sb = rec.s32SbBuffer.data();
  const bool joint = rec.s16ChannelMode == SBC_JOINT_STEREO;
  v4si acc_l = {}, acc_r = {}, acc_sum = {}, acc_diff = {};
  v4si sums[SBC_MAX_NUM_OF_BLOCKS], diffs[SBC_MAX_NUM_OF_BLOCKS];
  if (joint) {
    for (int blk = 0; blk < nblk; ++blk) {
      const v4si l = loadv<v4si>(sb + blk * kRow);
      const v4si r = loadv<v4si>(sb + blk * kRow + SBC_MAX_NUM_OF_SUBBANDS);
      sums[blk] = half_sum(l, r);
      diffs[blk] = half_diff(l, r);
      acc_l |= magnitude_bits(l);
      acc_r |= magnitude_bits(r);
      acc_sum |= magnitude_bits(sums[blk]);
      acc_diff |= magnitude_bits(diffs[blk]);
    }
  } else if (rec.s16NumOfChannels == 2) {
    for (int blk = 0; blk < nblk; ++blk) {
      acc_l |= magnitude_bits(loadv<v4si>(sb + blk * kRow));
      acc_r |= magnitude_bits(loadv<v4si>(sb + blk * kRow + SBC_MAX_NUM_OF_SUBBANDS));
    }
  } else {
    for (int blk = 0; blk < nblk; ++blk) acc_l |= magnitude_bits(loadv<v4si>(sb + blk * kRow));
  }
  const v4si acc[kRow / 4] = {acc_l, v4si{}, acc_r, v4si{}};
  sbc_scale_from_bits<v4si>(rec, acc);
  rec.as16Join.fill(0);
  if (!joint) return;
  // Samples beyond what scale factor 15 codes were saturated: their sums
  // are formed again from the saturated ones (rare).
  uint32_t beyond[4];
  const v4si high = (acc_l | acc_r) >> 30;
  std::memcpy(beyond, &high, sizeof beyond);
  if ((beyond[0] | beyond[1] | beyond[2] | beyond[3]) != 0) {
    sbc_joint_stereo<v4si>(rec);
    return;
  }
  const v4si sf_l = sbc_scale_of(acc_l);
  const v4si sf_r = sbc_scale_of(acc_r);
  const v4si sf_sum = sbc_scale_of(acc_sum);
  const v4si sf_diff = sbc_scale_of(acc_diff);
  // The last subband is never coded joint.
  const v4si join = (sf_sum + sf_diff < sf_l + sf_r) & v4si{-1, -1, -1, 0};
  uint64_t any[2];
  std::memcpy(any, &join, sizeof any);
  if ((any[0] | any[1]) == 0) return;
  using H = tSBC_LANES<4>::H;
  const auto store4 = [](int16_t* p, const v4si& v) {
    const H h = __builtin_convertvector(v, H);
    std::memcpy(p, &h, sizeof h);
  };
  int16_t* sf = rec.as16ScaleFactor.data();
  store4(sf, join ? sf_sum : sf_l);
  store4(sf + SBC_MAX_NUM_OF_SUBBANDS, join ? sf_diff : sf_r);
  store4(rec.as16Join.data(), -join);
  const v4si m = (sf_sum > sf_diff ? sf_sum : sf_diff) & join;
  int32_t lanes[4];
  std::memcpy(lanes, &m, sizeof lanes);
  rec.s16MaxBitNeed = int16_t(std::max<int>({rec.s16MaxBitNeed, lanes[0], lanes[1], lanes[2]}));
  for (int blk = 0; blk < nblk; ++blk) {
    int32_t* row = sb + blk * kRow;
    const v4si l = loadv<v4si>(row);
    const v4si r = loadv<v4si>(row + SBC_MAX_NUM_OF_SUBBANDS);
    storev(row, (sums[blk] & join) | (l & ~join));
    storev(row + SBC_MAX_NUM_OF_SUBBANDS, (diffs[blk] & join) | (r & ~join));
  }
}
#endif

void sbc_frame_scale(tSBC_ENCODER& rec) {
#if defined(__SSE2__)
  if (rec.s16NumOfSubBands == 4) return sbc_frame_scale4_sse2(rec);
#endif
  sbc_frame_scale4(rec);
}

#if defined(SBC_NEON_PATH)
// The same passes in NEON registers.
SBC_NEON void sbc_frame_scale_neon(tSBC_ENCODER& rec) { sbc_frame_scale4(rec); }
#endif

#if defined(SBC_AVX2_PATH)
SBC_AVX2 void sbc_frame_scale_avx2(tSBC_ENCODER& rec) {
  if (rec.s16NumOfSubBands == 4) {
    if (rec.s16ChannelMode == SBC_JOINT_STEREO) {
      sbc_joint_frame4_avx2(rec);
      return;
    }
    sbc_scale_factors4_avx2(rec);
    rec.as16Join.fill(0);
    return;
  }
  sbc_scale_factors<v8si>(rec);
  if (rec.s16ChannelMode == SBC_JOINT_STEREO)
    sbc_joint_stereo<v8si>(rec);
  else
    rec.as16Join.fill(0);
}
#endif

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
  return sbc_frame_length(rec);
}

namespace {

uint16_t sbc_frame_length(const tSBC_ENCODER& rec) {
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

}  // namespace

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
  // Mostly both buffers hold what was asked: that takes no division.
  const size_t asked = size_t(wanted);
  const bool room = asked * pcm_per_frame <= rec.ps16PcmBuffer.size() &&
                    asked * rec.u16PacketLength <= rec.pu8Packet.size();
  const size_t fit = room ? asked
                          : std::min(rec.ps16PcmBuffer.size() / pcm_per_frame,
                                     rec.pu8Packet.size() / rec.u16PacketLength);
  const int frames = int(std::min(asked, fit));

  for (int i = 0; i < frames; ++i) {
    if (rec.s16NumOfSubBands == 8)
      SbcAnalysisFilter8(rec);
    else
      SbcAnalysisFilter4(rec);
#if defined(SBC_AVX2_PATH)
    if (sbc_enc_avx2())
      sbc_frame_scale_avx2(rec);
    else
#endif
#if defined(SBC_NEON_PATH)
    if (sbc_enc_neon())
      sbc_frame_scale_neon(rec);
    else
#endif
      sbc_frame_scale(rec);
    if (rec.s16ChannelMode == SBC_STEREO ||
        rec.s16ChannelMode == SBC_JOINT_STEREO)
      sbc_enc_bit_alloc_ste(rec);
    else
      sbc_enc_bit_alloc_mono(rec);
    EncPacking(rec);
  }
  return frames;
}
