// Frame packing: header, CRC, joint flags, scale factors and the
// quantised subband samples, most significant bit first.
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/util/byte_stream.h"
#include "stack/sbc/sbc_enc_internal.h"

#if defined(SBC_NEON_PATH)
#include <arm_neon.h>
#endif

namespace {

constexpr uint8_t kCrcPoly = 0x1D;  // x^8 + x^4 + x^3 + x^2 + 1
constexpr uint8_t kCrcInit = 0x0F;

// kCrcTable[k][x]: the CRC register after x then k more zero bytes
// through it, from 0. The register's step is linear, so four bytes b0..b3
// from register c leave
//   kCrcTable[3][c ^ b0] ^ kCrcTable[2][b1] ^ kCrcTable[1][b2] ^ kCrcTable[0][b3],
// the lookups independent of each other.
constexpr std::array<std::array<uint8_t, 256>, 4> make_crc_tables() {
  std::array<std::array<uint8_t, 256>, 4> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t c = uint8_t(i);
    for (int b = 0; b < 8; ++b)
      c = uint8_t((c & 0x80) ? (c << 1) ^ kCrcPoly : c << 1);
    t[0][size_t(i)] = c;
  }
  for (size_t k = 1; k < 4; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i]];
  return t;
}
constexpr std::array<std::array<uint8_t, 256>, 4> kCrcTable = make_crc_tables();

// The subband samples' bit string, most significant bit first, in a
// local buffer with 9 bytes to spare: each put stores the 8 bytes from the
// first one not yet whole, so that no put branches on how full the bytes
// are, and only the shift and the OR of each put wait for the one before.
class SampleBits {
 public:
  explicit SampleBits(uint8_t* p) : start_(p), p_(p) {}
  // value has no bits above nbits; 1 <= nbits <= 57.
  void put(uint64_t value, int nbits) {
    acc_ = (acc_ << nbits) | value;
    n_ += unsigned(nbits);
    const uint64_t top = acc_ << (64 - n_);
    SBC_UNROLL
    for (int i = 0; i < 8; ++i) p_[i] = uint8_t(top >> (56 - 8 * i));
    p_ += n_ >> 3;
    n_ &= 7;
  }
  // The same for 8 <= nbits <= 64: the bits not yet in whole bytes and
  // value after them make up the 8 bytes stored, and a ninth byte holds
  // those of value that pass them (its last ones, which also stay in the
  // accumulator), so that this stores 9 bytes.
  void put_wide(uint64_t value, int nbits) {
    const uint64_t top = ((acc_ << (63 - n_)) << 1) | ((value << (64 - nbits)) >> n_);
    SBC_UNROLL
    for (int i = 0; i < 8; ++i) p_[i] = uint8_t(top >> (56 - 8 * i));
    const unsigned total = n_ + unsigned(nbits);
    p_[8] = uint8_t(value << ((72 - total) & 63));
    acc_ = value;
    n_ = total;
    p_ += n_ >> 3;
    n_ &= 7;
  }
  // No bits wait for a whole byte.
  bool byte_aligned() const { return n_ == 0; }
  // Where byte_aligned(): words[i][0] for i = 0 .. count - 1, each of 64
  // bits, stored as they are, one after the other.
  template <size_t N>
  void put_words(const uint64_t (*words)[N], int count) {
    for (int w = 0; w < count; ++w, p_ += 8) {
      SBC_UNROLL
      for (int i = 0; i < 8; ++i) p_[i] = uint8_t(words[w][0] >> (56 - 8 * i));
    }
  }
  // Either of put and put_wide, as nbits (1 <= nbits <= 64) needs.
  void put_any(uint64_t value, int nbits) {
    if (nbits <= 57)
      put(value, nbits);
    else
      put_wide(value, nbits);
  }
  // Bytes stored, the last one padded with zero bits.
  size_t size() const { return size_t(p_ - start_) + (n_ ? 1 : 0); }

 private:
  uint8_t* start_;
  uint8_t* p_;
  uint64_t acc_ = 0;  // the low n_ bits are not yet in whole bytes
  unsigned n_ = 0;
};

// Joint flags (joint stereo only) and scale factors, the part of the
// frame after the CRC byte that the CRC covers, into out: all of them are
// 4-bit groups (the flags of 4 or 8 subbands one or two), most
// significant first, an odd last one in the high half of its byte. The
// groups go into one 64-bit value; with 8 subbands the joint flags, a
// whole byte, go ahead of it.
void put_side_info(const tSBC_ENCODER& rec, uint8_t* out) {
  const int n = rec.s16NumOfSubBands;
  uint64_t groups = 0;
  int nbits = 0;
  if (rec.s16ChannelMode == SBC_JOINT_STEREO) {
    unsigned join = 0;
    for (int k = 0; k < n; ++k) join = (join << 1) | unsigned(rec.as16Join[size_t(k)]);
    if (n == 8) {
      *out++ = uint8_t(join);
    } else {
      groups = join;
      nbits = 4;
    }
  }
  // Four scale factors (each below 16) at a time.
  for (int ch = 0; ch < rec.s16NumOfChannels; ++ch)
    for (int k = 0; k < n; k += 4) {
      const int16_t* sf = rec.as16ScaleFactor.data() + ch * SBC_MAX_NUM_OF_SUBBANDS + k;
      groups = groups << 16 | unsigned(sf[0] << 12 | sf[1] << 8 | sf[2] << 4 | sf[3]);
      nbits += 16;
    }
  groups <<= 64 - nbits;
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(groups >> (56 - 8 * i));
}

int side_info_bits(const tSBC_ENCODER& rec) {
  return (rec.s16ChannelMode == SBC_JOINT_STEREO ? rec.s16NumOfSubBands : 0) +
         4 * rec.s16NumOfSubBands * rec.s16NumOfChannels;
}

constexpr int kRow = SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS;

// How a frame's samples are quantised and paired: for subband lane i,
// code[i] = (mult[i] * ((x[i] >> 2) + offset[i])) >> 30, and each pair of
// lanes 2k, 2k + 1 goes out as (code[2k] * pow2[2k]) | code[2k + 1],
// pow2[2k] being 2 to the bits of lane 2k + 1; the pair is kept shifted
// left by shift[k], the bits that follow it in its put.
struct tSBC_QUANT {
  alignas(32) uint32_t mult[kRow];
  alignas(32) uint32_t offset[kRow];
  alignas(32) uint32_t pow2[kRow];
};

#if defined(__SSE2__)
// Lanes i .. i + 3 of a block quantised into the pairs i / 2 and i / 2 + 1,
// each shifted: two 32 x 32 -> 64-bit products per instruction, even
// lanes and odd.
inline __m128i quantise_group_sse2(const int32_t* x, const tSBC_QUANT& q, int i,
                                   const int (&shift)[kRow / 2]) {
  const auto load = [](const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); };
  const __m128i xi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
  const __m128i m = load(q.mult + i);
  const __m128i v = _mm_add_epi32(_mm_srai_epi32(xi, 2), load(q.offset + i));
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(v, m), 30);
  const __m128i odd =
      _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), _mm_srli_epi64(m, 32)), 30);
  const __m128i both = _mm_or_si128(_mm_mul_epu32(even, load(q.pow2 + i)), odd);
  const __m128i first = _mm_sll_epi64(both, _mm_cvtsi32_si128(shift[i / 2]));
  const __m128i second = _mm_sll_epi64(both, _mm_cvtsi32_si128(shift[i / 2 + 1]));
  return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(second), _mm_castsi128_pd(first)));
}

// The tables of the four lanes of group g, as EncPacking forms them
// lane by lane. Powers of two come from floats: (k + 127) << 23 is the
// float 2^k, exact as an integer for the k here (at most 28); the
// multiplier is (2^bits - 1) * 2^(15 - sf), below 2^31 and exact in a
// float, doubled.
inline void quant_group_sse2(const tSBC_ENCODER& rec, int g, tSBC_QUANT& q) {
  const auto load4 = [](const int16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_setzero_si128());
  };
  const auto exp2 = [](__m128i k) {
    return _mm_slli_epi32(_mm_add_epi32(k, _mm_set1_epi32(127)), 23);
  };
  const auto pow2 = [&](__m128i k) { return _mm_cvttps_epi32(_mm_castsi128_ps(exp2(k))); };
  const __m128i bits = load4(rec.as16Bits.data() + 4 * g);
  const __m128i sf = load4(rec.as16ScaleFactor.data() + 4 * g);
  const __m128i none = _mm_cmpeq_epi32(bits, _mm_setzero_si128());
  const __m128 steps = _mm_cvtepi32_ps(_mm_sub_epi32(pow2(bits), _mm_set1_epi32(1)));
  const __m128 scale = _mm_castsi128_ps(exp2(_mm_sub_epi32(_mm_set1_epi32(15), sf)));
  const __m128i mult = _mm_slli_epi32(_mm_cvttps_epi32(_mm_mul_ps(steps, scale)), 1);
  const __m128i offset = _mm_andnot_si128(none, pow2(_mm_add_epi32(sf, _mm_set1_epi32(13))));
  // Even lanes: 2 to the bits of the odd lane after them.
  const __m128i pairs = _mm_and_si128(pow2(_mm_shuffle_epi32(bits, 0xF5)),
                                      _mm_setr_epi32(-1, 0, -1, 0));
  _mm_store_si128(reinterpret_cast<__m128i*>(q.mult + 4 * g), mult);
  _mm_store_si128(reinterpret_cast<__m128i*>(q.offset + 4 * g), offset);
  _mm_store_si128(reinterpret_cast<__m128i*>(q.pow2 + 4 * g), pairs);
}
#endif

// The pairs of one block: pair[k] for lanes 2k and 2k + 1.
void quantise_pairs(const int32_t* x, const tSBC_QUANT& q, unsigned active,
                    const int (&shift)[kRow / 2], uint64_t* pair) {
#if defined(__SSE2__)
  SBC_UNROLL
  for (int i = 0; i < kRow; i += 4) {
    if (!(active >> (i / 4) & 1)) continue;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pair + i / 2), quantise_group_sse2(x, q, i, shift));
  }
#else
  (void)active;
  uint32_t code[kRow];
  for (int i = 0; i < kRow; ++i) {
    const uint32_t v = uint32_t(x[i] >> 2) + q.offset[i];
    code[i] = uint32_t((uint64_t(q.mult[i]) * v) >> 30);
  }
  for (int k = 0; k < kRow / 2; ++k)
    pair[k] = (uint64_t(code[2 * k]) * q.pow2[2 * k] | code[2 * k + 1]) << shift[k];
#endif
}

#if defined(__SSE2__)
// Where a whole block (whole) or each channel of one goes out in one put:
// the pairs of every block quantised and put together in block[blk][0]
// (the block's, or the left channel's) and block[blk][1] (the right
// channel's).
// The groups of four lanes that carry subbands are known at compile
// time (kActive, as sbc_active_groups gives them), so that only their
// tables are held, in registers.
template <unsigned kActive>
void quantise_puts_sse2(const int32_t* x, int nblk, const tSBC_QUANT& q,
                        const int (&pair_bits)[kRow / 2], bool whole,
                        uint64_t (*block)[kRow / 2 + 1]) {
  // The puts are formed by Horner's rule, from the bits of their pairs:
  // a group's two pairs p, p' as (p << bits(p')) | p', then a channel's
  // groups and the block's channels alike, so that a shift serves a
  // whole vector. The codes come out in the upper halves of the 64-bit
  // products of 4 * ((x >> 2) + offset) = (x & ~3) + 4 * offset (at most
  // 2^31) with the multiplier, where a shuffle takes them: vector shifts,
  // which share one unit, are kept few.
  struct tGROUP {
    __m128i mult, mult_odd, offset4, pow2, second;  // second: bits of its second pair
  };
  const auto load = [](const uint32_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  };
  tGROUP t[kRow / 4];
  SBC_UNROLL
  for (int g = 0; g < kRow / 4; ++g) {
    if (!(kActive >> g & 1)) continue;
    t[g].mult = load(q.mult + 4 * g);
    t[g].mult_odd = _mm_shuffle_epi32(t[g].mult, 0xF5);
    t[g].offset4 = _mm_slli_epi32(load(q.offset + 4 * g), 2);
    t[g].pow2 = load(q.pow2 + 4 * g);
    t[g].second = _mm_cvtsi32_si128(pair_bits[2 * g + 1]);
  }
  // The bits of each channel's second group, and of the right channel.
  const __m128i second_group[2] = {_mm_cvtsi32_si128(pair_bits[2] + pair_bits[3]),
                                   _mm_cvtsi32_si128(pair_bits[6] + pair_bits[7])};
  const __m128i right_bits =
      _mm_cvtsi32_si128(pair_bits[4] + pair_bits[5] + pair_bits[6] + pair_bits[7]);
  const __m128i low_bits = _mm_set1_epi32(~3);
  for (int blk = 0; blk < nblk; ++blk, x += kRow) {
    // Group g's put in the lower 64 bits.
    const auto group = [&](int g) {
      const tGROUP& u = t[g];
      const __m128i xi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 4 * g));
      const __m128i v4 = _mm_add_epi32(_mm_and_si128(xi, low_bits), u.offset4);
      const __m128i even = _mm_mul_epu32(v4, u.mult);
      const __m128i odd = _mm_mul_epu32(_mm_shuffle_epi32(v4, 0xF5), u.mult_odd);
      const __m128i pairs = _mm_or_si128(_mm_mul_epu32(_mm_shuffle_epi32(even, 0xF5), u.pow2),
                                         _mm_srli_epi64(odd, 32));
      return _mm_or_si128(_mm_sll_epi64(pairs, u.second), _mm_unpackhi_epi64(pairs, pairs));
    };
    __m128i channel[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    SBC_UNROLL
    for (int c = 0; c < 2; ++c) {
      if (kActive >> (2 * c) & 1) channel[c] = group(2 * c);
      if (kActive >> (2 * c + 1) & 1)
        channel[c] = _mm_or_si128(_mm_sll_epi64(channel[c], second_group[c]), group(2 * c + 1));
    }
    if (whole) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&block[blk][0]),
                       _mm_or_si128(_mm_sll_epi64(channel[0], right_bits), channel[1]));
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&block[blk][0]), channel[0]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&block[blk][1]), channel[1]);
    }
  }
}
#endif

#if defined(SBC_NEON_PATH)
// quantise_pairs for every block of a frame with NEON, the tables in
// registers: pair[blk][k] (blocks of kRow lanes from x); or, where a
// whole block (whole) or each channel goes out in one put (per_channel),
// the OR of its pairs in pair[blk][0] (the block's, or the left
// channel's) and pair[blk][1] (the right channel's).
SBC_NEON void quantise_frame_neon(const int32_t* x, int nblk, const tSBC_QUANT& q, unsigned active,
                                  const int (&shift)[kRow / 2], bool whole, bool per_channel,
                                  uint64_t (*pair)[kRow / 2 + 1]) {
  uint32x4_t mult[kRow / 4], offset[kRow / 4];
  uint32x2_t pow2[kRow / 4];  // the even lanes'
  int64x2_t shifts[kRow / 4];
  for (int g = 0; g < kRow / 4; ++g) {
    mult[g] = vld1q_u32(q.mult + 4 * g);
    offset[g] = vld1q_u32(q.offset + 4 * g);
    pow2[g] = vuzp_u32(vld1_u32(q.pow2 + 4 * g), vld1_u32(q.pow2 + 4 * g + 2)).val[0];
    shifts[g] = vcombine_s64(vcreate_s64(uint64_t(shift[2 * g])), vcreate_s64(uint64_t(shift[2 * g + 1])));
  }
  for (int blk = 0; blk < nblk; ++blk, x += kRow) {
    // The ORs of each channel's pairs.
    uint64x2_t channel[2] = {vdupq_n_u64(0), vdupq_n_u64(0)};
    SBC_UNROLL
    for (int g = 0; g < kRow / 4; ++g) {
      if (!(active >> g & 1)) continue;
      const uint32x4_t v =
          vaddq_u32(vreinterpretq_u32_s32(vshrq_n_s32(vld1q_s32(x + 4 * g), 2)), offset[g]);
      const uint32x2_t lo = vshrn_n_u64(vmull_u32(vget_low_u32(v), vget_low_u32(mult[g])), 30);
      const uint32x2_t hi = vshrn_n_u64(vmull_u32(vget_high_u32(v), vget_high_u32(mult[g])), 30);
      // The codes of lanes 4g, 4g + 2 and of 4g + 1, 4g + 3.
      const uint32x2x2_t codes = vuzp_u32(lo, hi);
      const uint64x2_t both = vorrq_u64(vmull_u32(codes.val[0], pow2[g]), vmovl_u32(codes.val[1]));
      const uint64x2_t shifted = vshlq_u64(both, shifts[g]);
      if (whole || per_channel)
        channel[g / 2] = vorrq_u64(channel[g / 2], shifted);
      else
        vst1q_u64(pair[blk] + 2 * g, shifted);
    }
    const auto fold = [](uint64x2_t v) SBC_NEON {
      return vget_lane_u64(vorr_u64(vget_low_u64(v), vget_high_u64(v)), 0);
    };
    if (whole) {
      pair[blk][0] = fold(vorrq_u64(channel[0], channel[1]));
    } else if (per_channel) {
      pair[blk][0] = fold(channel[0]);
      pair[blk][1] = fold(channel[1]);
    }
  }
}
#endif

#if defined(SBC_AVX2_PATH)
SBC_AVX2 inline __m256i load8(const uint32_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
// Four lanes from p in both 128-bit halves.
SBC_AVX2 inline __m256i both_halves(const uint32_t* p) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

// A frame's quantiser tables as vectors, lanes 0..7 and 8..15 of a row,
// and the shifts of the four pairs of each half.
struct tSBC_QUANT8 {
  __m256i m[2], m_odd[2], offset[2], pow2[2], shift[2];
};

// The pairs of eight lanes xi (half h of the tables), unshifted.
SBC_AVX2 inline __m256i quantise8(__m256i xi, const tSBC_QUANT8& t, int h) {
  const __m256i v = _mm256_add_epi32(_mm256_srai_epi32(xi, 2), t.offset[h]);
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(v, t.m[h]), 30);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), t.m_odd[h]), 30);
  return _mm256_or_si256(_mm256_mul_epu32(even, t.pow2[h]), odd);
}

// The tables, each half of them from load(q.x) and load(q.x + 8); the
// shifts of half h are those of the pairs pair(h, 0..3).
template <typename Load, typename Pair>
SBC_AVX2 inline tSBC_QUANT8 quant8(const tSBC_QUANT& q, Load load, const int (&shift)[kRow / 2],
                                   Pair pair) {
  tSBC_QUANT8 t;
  for (int h = 0; h < 2; ++h) {
    t.m[h] = load(q.mult + 8 * h);
    t.m_odd[h] = _mm256_srli_epi64(t.m[h], 32);
    t.offset[h] = load(q.offset + 8 * h);
    t.pow2[h] = load(q.pow2 + 8 * h);
    t.shift[h] = _mm256_setr_epi64x(shift[pair(h, 0)], shift[pair(h, 1)], shift[pair(h, 2)],
                                    shift[pair(h, 3)]);
  }
  return t;
}

// quantise_pairs for every block of a frame, eight lanes at a time:
// pair[blk][k] (blocks of kRow lanes from x).
SBC_AVX2 void quantise_frame_avx2(const int32_t* x, int nblk, const tSBC_QUANT& q,
                                  const int (&shift)[kRow / 2], uint64_t (*pair)[kRow / 2 + 1]) {
  const tSBC_QUANT8 t = quant8(
      q, [](const uint32_t* p) SBC_AVX2 { return load8(p); }, shift,
      [](int h, int j) { return 4 * h + j; });
  for (int blk = 0; blk < nblk; ++blk, x += kRow) {
    SBC_UNROLL
    for (int h = 0; h < 2; ++h) {
      const __m256i xi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 8 * h));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair[blk] + 4 * h),
                          _mm256_sllv_epi64(quantise8(xi, t, h), t.shift[h]));
    }
  }
}

// With 8 subbands, puts that each take a whole block (whole) or a whole
// channel of one: the pairs of every block quantised as above and OR-ed
// into block[blk][0] (the left channel's or the whole block's) and
// block[blk][1] (the right channel's), each pair shifted by its bits after
// it in its put.
SBC_AVX2 void quantise_puts8_avx2(const int32_t* x, int nblk, const tSBC_QUANT& q,
                                  const int (&shift)[kRow / 2], bool whole,
                                  uint64_t (*block)[kRow / 2 + 1]) {
  const tSBC_QUANT8 t = quant8(
      q, [](const uint32_t* p) SBC_AVX2 { return load8(p); }, shift,
      [](int h, int j) { return 4 * h + j; });
  for (int blk = 0; blk < nblk; ++blk, x += kRow) {
    const auto half = [&](int h) SBC_AVX2 {
      const __m256i xi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 8 * h));
      return _mm256_sllv_epi64(quantise8(xi, t, h), t.shift[h]);
    };
    const __m256i left = half(0);
    const __m256i right = half(1);
    if (whole) {
      const __m256i both = _mm256_or_si256(left, right);
      __m128i r = _mm_or_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
      r = _mm_or_si128(r, _mm_unpackhi_epi64(r, r));
      block[blk][0] = uint64_t(_mm_cvtsi128_si64(r));
    } else {
      // The lower 128 bits of each channel side by side, then the upper.
      __m256i sum = _mm256_or_si256(_mm256_permute2x128_si256(left, right, 0x20),
                                    _mm256_permute2x128_si256(left, right, 0x31));
      sum = _mm256_or_si256(sum, _mm256_shuffle_epi32(sum, 0x4E));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(block[blk]),
                       _mm256_castsi256_si128(_mm256_permute4x64_epi64(sum, 0x08)));
    }
  }
}

// With 4 subbands, two blocks to a vector: the lanes of a channel in a
// block are four, the even block's in the lower 128 bits and the odd
// one's in the upper (blocks come in even numbers). The tables:
SBC_AVX2 inline tSBC_QUANT8 quant4(const tSBC_QUANT& q, const int (&shift)[kRow / 2]) {
  return quant8(
      q, [](const uint32_t* p) SBC_AVX2 { return both_halves(p); }, shift,
      [](int h, int j) { return 4 * h + j % 2; });
}
// and the two pairs of channel h of blocks x and x + kRow, each shifted.
SBC_AVX2 inline __m256i shifted_pairs4(const int32_t* x, const tSBC_QUANT8& t, int h) {
  const __m256i xi = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8 * h))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + kRow + 8 * h)), 1);
  return _mm256_sllv_epi64(quantise8(xi, t, h), t.shift[h]);
}

// quantise_frame_avx2 with 4 subbands.
SBC_AVX2 void quantise_frame4_avx2(const int32_t* x, int nblk, const tSBC_QUANT& q,
                                   const int (&shift)[kRow / 2], uint64_t (*pair)[kRow / 2 + 1]) {
  const tSBC_QUANT8 t = quant4(q, shift);
  for (int blk = 0; blk < nblk; blk += 2, x += 2 * kRow) {
    SBC_UNROLL
    for (int h = 0; h < 2; ++h) {
      const __m256i both = shifted_pairs4(x, t, h);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pair[blk] + 4 * h), _mm256_castsi256_si128(both));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pair[blk + 1] + 4 * h),
                       _mm256_extracti128_si256(both, 1));
    }
  }
}

// The tables of the four lanes of group g, as EncPacking forms them
// lane by lane.
SBC_AVX2 void quant_group_avx2(const tSBC_ENCODER& rec, int g, tSBC_QUANT& q) {
  const auto load4 = [](const int16_t* p) SBC_AVX2 {
    return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  };
  const __m128i bits = load4(rec.as16Bits.data() + 4 * g);
  const __m128i sf = load4(rec.as16ScaleFactor.data() + 4 * g);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i none = _mm_cmpeq_epi32(bits, _mm_setzero_si128());
  // (2^bits - 1) is 0 without bits.
  const __m128i mult = _mm_sllv_epi32(_mm_sub_epi32(_mm_sllv_epi32(one, bits), one),
                                      _mm_sub_epi32(_mm_set1_epi32(16), sf));
  const __m128i offset =
      _mm_andnot_si128(none, _mm_sllv_epi32(one, _mm_add_epi32(sf, _mm_set1_epi32(13))));
  // Even lanes: 2 to the bits of the odd lane after them.
  const __m128i pow2 = _mm_and_si128(_mm_sllv_epi32(one, _mm_shuffle_epi32(bits, 0xF5)),
                                     _mm_setr_epi32(-1, 0, -1, 0));
  _mm_store_si128(reinterpret_cast<__m128i*>(q.mult + 4 * g), mult);
  _mm_store_si128(reinterpret_cast<__m128i*>(q.offset + 4 * g), offset);
  _mm_store_si128(reinterpret_cast<__m128i*>(q.pow2 + 4 * g), pow2);
}

// quantise_puts8_avx2 with 4 subbands: the pairs 0, 1 (left) and 4, 5
// (right) of each block quantised as above, pair p shifted left by
// shift[p] (the bits of the pairs after it in its put) and OR-ed; a pair
// without bits is 0 and shifts nothing.
SBC_AVX2 void quantise_puts4_avx2(const int32_t* x, int nblk, const tSBC_QUANT& q,
                                  const int (&shift)[kRow / 2], bool whole,
                                  uint64_t (*block)[kRow / 2 + 1]) {
  const tSBC_QUANT8 t = quant4(q, shift);
  for (int blk = 0; blk < nblk; blk += 2, x += 2 * kRow) {
    // Channel h of blocks blk (lower 128 bits) and blk + 1 (upper).
    const auto channel = [&](int h) SBC_AVX2 {
      const __m256i pairs = shifted_pairs4(x, t, h);
      // The two pairs of each block OR-ed: block blk in lane 0, blk + 1
      // in lane 2.
      return _mm256_or_si256(pairs, _mm256_shuffle_epi32(pairs, 0x4E));
    };
    const __m256i left = channel(0);
    const __m256i right = channel(1);
    if (whole) {
      const __m256i both = _mm256_or_si256(left, right);
      block[blk][0] = uint64_t(_mm256_extract_epi64(both, 0));
      block[blk + 1][0] = uint64_t(_mm256_extract_epi64(both, 2));
    } else {
      block[blk][0] = uint64_t(_mm256_extract_epi64(left, 0));
      block[blk][1] = uint64_t(_mm256_extract_epi64(right, 0));
      block[blk + 1][0] = uint64_t(_mm256_extract_epi64(left, 2));
      block[blk + 1][1] = uint64_t(_mm256_extract_epi64(right, 2));
    }
  }
}
#endif

}  // namespace

uint8_t sbc_enc_crc8(const uint8_t* data, int len, uint8_t last, int nbits) {
  uint8_t crc = kCrcInit;
  int i = 0;
  for (; i + 4 <= len; i += 4)
    crc = uint8_t(kCrcTable[3][crc ^ data[i]] ^ kCrcTable[2][data[i + 1]] ^
                  kCrcTable[1][data[i + 2]] ^ kCrcTable[0][data[i + 3]]);
  for (; i < len; ++i) crc = kCrcTable[0][crc ^ data[i]];
  for (int i = 0; i < nbits; ++i) {
    const bool bit = ((last >> (7 - i)) & 1) != 0;
    const bool top = (crc & 0x80) != 0;
    crc = uint8_t(crc << 1);
    if (bit != top) crc ^= kCrcPoly;
  }
  return crc;
}

void EncPacking(tSBC_ENCODER& rec) {
  const int n = rec.s16NumOfSubBands;
  const int nch = rec.s16NumOfChannels;
  const uint8_t header = uint8_t(rec.FrameHeader);
  const uint8_t bitpool = uint8_t(rec.s16BitPool);

  // CRC over header byte, bitpool, joint flags and scale factors (at
  // most 8 + 64 bits, and a byte past them for a partial last one).
  std::array<uint8_t, 2 + 9 + 1> crc_in{header, bitpool};
  put_side_info(rec, crc_in.data() + 2);
  const int side_bits = side_info_bits(rec);
  const uint8_t crc = sbc_enc_crc8(crc_in.data(), 2 + side_bits / 8,
                                   crc_in[size_t(2 + side_bits / 8)],
                                   side_bits % 8);

  std::span<uint8_t> out = rec.pu8Packet.subspan(rec.u32NextPacket);
  kvl::ByteWriter w(out);
  w.u8(SBC_SYNC_WORD).u8(header).u8(bitpool).u8(crc);
  // The side information as packed for the CRC: whole bytes, then what
  // is left of the last one.
  w.bytes(crc_in.data() + 2, size_t(side_bits / 8));
  std::array<uint8_t, SBC_MAX_FRAME_LEN + 9> samples;
  SampleBits bp(samples.data());
  if (side_bits % 8)
    bp.put(uint32_t(crc_in[size_t(2 + side_bits / 8)] >> (8 - side_bits % 8)), side_bits % 8);

  // The code of sample x with scale factor s and B bits is
  //   ((2^B - 1) * ((x >> 2) + 2^(s + 13))) >> (s + 14),
  // its level among 2^B - 1 steps across -2^(s + 15) .. 2^(s + 15).
  // Scaling the multiplier by 2^(16 - s) makes the shift 30 for every
  // subband (the product stays below 2^62), so a block's subbands are
  // quantised side by side; subbands without bits get multiplier 0.
  // Every lane is written, the four-lane groups without subbands with 0,
  // which costs less than clearing the tables first.
  const unsigned active = sbc_active_groups(rec);
#if defined(SBC_AVX2_PATH)
  const bool avx2 = sbc_enc_avx2();
#endif
  tSBC_QUANT quant;
  for (int g = 0; g < kRow / 4; ++g) {
    if (!(active >> g & 1)) {
      const v4si zero = {};
      std::memcpy(quant.mult + 4 * g, &zero, sizeof zero);
      std::memcpy(quant.offset + 4 * g, &zero, sizeof zero);
      std::memcpy(quant.pow2 + 4 * g, &zero, sizeof zero);
      continue;
    }
#if defined(SBC_AVX2_PATH)
    if (avx2) {
      quant_group_avx2(rec, g, quant);
      continue;
    }
#endif
#if defined(__SSE2__)
    quant_group_sse2(rec, g, quant);
#else
    // Without branches, which the bits of a frame would mispredict:
    // 2^0 - 1 is 0.
    SBC_UNROLL
    for (int i = 4 * g; i < 4 * g + 4; ++i) {
      const unsigned bits = unsigned(rec.as16Bits[size_t(i)]);
      const unsigned sf = unsigned(rec.as16ScaleFactor[size_t(i)]);
      quant.pow2[i] = i % 2 == 0 ? uint32_t(1) << rec.as16Bits[size_t(i + 1)] : 0;
      quant.mult[i] = ((uint32_t(1) << bits) - 1) << (16 - sf);
      quant.offset[i] = (uint32_t(1) << (sf + 13)) & -uint32_t(bits != 0);
    }
#endif
  }
  // Samples go out two subbands at a time (a pair, at most 32 bits),
  // and up to four pairs together where they fit one put of 57 bits; a
  // subband without bits adds nothing, and pairs without bits are left
  // out. Each pair is quantised already shifted left by shift[pair], the
  // bits of the pairs after it in its put, so that a put is the OR of its
  // pairs: pair[kNoPair] is 0 and fills the unused places.
  constexpr int kNoPair = kRow / 2;
  struct Put {
    int8_t pairs[4];
    int8_t bits;
  };
  Put puts[kRow / 2];
  int nputs = 0;
  int shift[kRow / 2] = {};
  // The bits of each pair.
  int pair_bits[kRow / 2] = {};
  enum { kPairPuts, kWholeBlock, kPerChannel } layout = kPairPuts;
  int put_bits[2] = {};  // of kWholeBlock's one put, kPerChannel's two
#if defined(__SSE2__)
  constexpr bool whole_puts = true;
#elif defined(SBC_NEON_PATH)
  const bool whole_puts = sbc_enc_neon();
#else
  constexpr bool whole_puts = false;
#endif
  {
    // The bits of each pair and of the block up to its end; a pair's
    // shift is the difference between the bits up to the end of its put
    // and its own.
    int pair_end[kRow / 2] = {};
    int end = 0;
    int left_end = 0;  // the left channel's bits
    for (int ch = 0; ch < nch; ++ch) {
      for (int k = 0; k < n; k += 2) {
        const int i = ch * SBC_MAX_NUM_OF_SUBBANDS + k;
        pair_bits[i / 2] = rec.as16Bits[size_t(i)] + rec.as16Bits[size_t(i + 1)];
        end += pair_bits[i / 2];
        pair_end[i / 2] = end;
      }
      if (ch == 0) left_end = end;
    }
    // The vector paths put a whole block at once where it fits one put
    // of 64 bits, else each channel where both do.
    if (whole_puts) {
      if (end <= 64) {
        layout = kWholeBlock;
        put_bits[0] = end;
      } else if (nch == 2 && left_end <= 64 && end - left_end <= 64) {
        layout = kPerChannel;
        put_bits[0] = left_end;
        put_bits[1] = end - left_end;
      }
    }
    if (layout != kPairPuts) {
      for (int p = 0; p < kRow / 2; ++p) {
        const int put_ends = layout == kPerChannel && p < SBC_MAX_NUM_OF_SUBBANDS / 2 ? left_end : end;
        if (pair_bits[p]) shift[p] = put_ends - pair_end[p];
      }
    } else {
      int count = 4;  // pairs in the last put (none yet: full)
      for (int p = 0; p < kRow / 2; ++p) {
        const int bits = pair_bits[p];
        if (bits == 0) continue;
        if (count == 4 || puts[nputs - 1].bits + bits > 57) {
          puts[nputs++] = {{kNoPair, kNoPair, kNoPair, kNoPair}, 0};
          count = 0;
        }
        Put& last = puts[nputs - 1];
        last.pairs[count++] = int8_t(p);
        last.bits = int8_t(last.bits + bits);
      }
      // Each put ends where its last pair does.
      for (int q = 0; q < nputs; ++q) {
        const Put& put = puts[q];
        int last = 0;
        for (int j = 0; j < 4 && put.pairs[j] != kNoPair; ++j) last = put.pairs[j];
        for (int j = 0; j < 4 && put.pairs[j] != kNoPair; ++j)
          shift[put.pairs[j]] = pair_end[last] - pair_end[put.pairs[j]];
      }
    }
  }

  const int32_t* sb = rec.s32SbBuffer.data();
  const int nblk = rec.s16NumOfBlocks;
  int nblk_left = nblk;  // blocks still to quantise and put
  alignas(32) uint64_t frame_pairs[SBC_MAX_NUM_OF_BLOCKS][kRow / 2 + 1];
  bool quantised = false;
#if defined(SBC_AVX2_PATH)
  if (avx2) {
    if (layout != kPairPuts && n == 8) {
      quantise_puts8_avx2(sb, nblk, quant, shift, layout == kWholeBlock, frame_pairs);
    } else if (layout != kPairPuts) {
      quantise_puts4_avx2(sb, nblk, quant, shift, layout == kWholeBlock, frame_pairs);
    } else if (n == 4) {
      quantise_frame4_avx2(sb, nblk, quant, shift, frame_pairs);
    } else {
      quantise_frame_avx2(sb, nblk, quant, shift, frame_pairs);
    }
    quantised = true;
  }
#endif
#if defined(SBC_NEON_PATH)
  if (sbc_enc_neon()) {
    quantise_frame_neon(sb, nblk, quant, active, shift, layout == kWholeBlock,
                        layout == kPerChannel, frame_pairs);
    quantised = true;
  }
#endif
#if defined(__SSE2__)
  if (!quantised && layout != kPairPuts) {
    const bool whole = layout == kWholeBlock;
    switch (active) {
      case 1: quantise_puts_sse2<1>(sb, nblk, quant, pair_bits, whole, frame_pairs); break;
      case 5: quantise_puts_sse2<5>(sb, nblk, quant, pair_bits, whole, frame_pairs); break;
      case 3: quantise_puts_sse2<3>(sb, nblk, quant, pair_bits, whole, frame_pairs); break;
      default: quantise_puts_sse2<15>(sb, nblk, quant, pair_bits, whole, frame_pairs); break;
    }
  }
#endif
  if (layout != kPairPuts) {
    // Mostly the puts are narrow: their loop as it was.
    if (put_bits[0] <= 57 && put_bits[1] <= 57) {
      for (int blk = 0; blk < nblk; ++blk) {
        if (put_bits[0]) bp.put(frame_pairs[blk][0], put_bits[0]);
        if (put_bits[1]) bp.put(frame_pairs[blk][1], put_bits[1]);
      }
    } else if (put_bits[0] == 64 && put_bits[1] == 0 && bp.byte_aligned()) {
      // Whole blocks of 64 bits from a byte boundary (two channels of 4
      // subbands at bitpool 32, say, after scale factors of whole bytes).
      bp.put_words(frame_pairs, nblk);
    } else {
      for (int blk = 0; blk < nblk; ++blk) {
        if (put_bits[0]) bp.put_any(frame_pairs[blk][0], put_bits[0]);
        if (put_bits[1]) bp.put_any(frame_pairs[blk][1], put_bits[1]);
      }
    }
    nblk_left = 0;
  }
  for (int blk = 0; blk < nblk_left; ++blk, sb += kRow) {
    uint64_t* pair = frame_pairs[blk];
    if (!quantised) quantise_pairs(sb, quant, active, shift, pair);
    pair[kNoPair] = 0;
    for (int q = 0; q < nputs; ++q) {
      const Put& p = puts[q];
      bp.put(pair[p.pairs[0]] | pair[p.pairs[1]] | pair[p.pairs[2]] | pair[p.pairs[3]], p.bits);
    }
  }
  w.bytes(samples.data(), bp.size());
  // A frame is always as long as its header says; the allocation spends
  // the whole bitpool, so this pads nothing unless it fell short.
  if (w.size() < rec.u16PacketLength) w.fill(0, rec.u16PacketLength - w.size());
  rec.u16PacketLength = uint16_t(w.size());
  rec.u32NextPacket += w.size();
}
