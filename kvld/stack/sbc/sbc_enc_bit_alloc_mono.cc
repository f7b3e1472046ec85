// Bit allocation for mono and dual-channel frames (each channel on its
// own, with the whole bitpool), and the sharing of a bitpool among
// subbands that stereo frames use as well.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stack/sbc/sbc_enc_internal.h"

const int16_t sbc_enc_as16Offset4[4][4] = {
    {-1, 0, 0, 0}, {-2, 0, 0, 1}, {-2, 0, 0, 1}, {-2, 0, 0, 1}};

const int16_t sbc_enc_as16Offset8[4][8] = {{-2, 0, 0, 0, 0, 0, 0, 1},
                                           {-3, 0, 0, 0, 0, 0, 1, 2},
                                           {-4, 0, 0, 0, 0, 0, 1, 2},
                                           {-4, 0, 0, 0, 0, 0, 1, 2}};

int sbc_enc_bit_need(tSBC_ENCODER& rec, int ch) {
  const int n = rec.s16NumOfSubBands;
  const size_t base = size_t(ch) * SBC_MAX_NUM_OF_SUBBANDS;
  const int16_t* sf = rec.as16ScaleFactor.data() + base;
  int16_t* need = rec.as16BitNeed.data() + base;
#if defined(__SSE2__)
  const __m128i v = sbc_bit_needs_sse2(rec, sf);
  if (n == 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(need), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(need), v);
  return sbc_largest_need_sse2(v, n);
#endif
  int max_need = -32768;
  if (rec.s16AllocationMethod == SBC_SNR) {
    for (int k = 0; k < n; ++k) {
      need[k] = sf[k];
      max_need = std::max<int>(max_need, sf[k]);
    }
  } else {
    const int16_t* offset = sbc_loudness_offsets(rec);
    for (int k = 0; k < n; ++k) {
      const int v = sbc_loudness_need(sf[k], offset[k]);
      need[k] = int16_t(v);
      max_need = std::max(max_need, v);
    }
  }
  return max_need;
}

namespace {

// No bit need is below -5, so no slice under -21 can count a subband;
// with a bitpool within the channel mode's limit the search ends first.
constexpr int kLowestSlice = -21;

// The slice search: walks the slices down from the largest bit need,
// adding up the bits each slice takes, and stops at the first slice whose
// bits reach the bitpool (or at the lowest slice). Sets bitslice to that
// slice and bitcount to the bits of the slices above it; where the slice
// fills the bitpool exactly, it is counted as well and bitslice is one
// below it.
//
// A slice s counts 2 for each bit need of s + 1 and 1 for each in
// s + 2 .. s + 15. Summed from the top down to s, a subband of bit need v
// has taken g(v - s) bits: none for v <= s, v - s + 1 up to 16 above.
#if defined(__SSE2__)
// With vectors the sums B(s) = sum of g(v - s) over the subbands are
// formed for sixteen slices at once, one per lane (B grows as s goes
// down, so the lanes below the bitpool come first and their count finds
// the slice): in 8-bit lanes, one vector, where they stay below 256 (up
// to eight subbands, at most 128), else in 16-bit lanes, two vectors.
// B(top - lane) goes into b; returns the mask of the lanes where it
// reaches the bitpool.
inline unsigned sbc_slice_sums(const int16_t* bitneed, int count, int top, int bitpool,
                               int16_t (&b)[16]) {
  // need - s for s = top - lane is need - top + lane; g per lane from
  // d1 = need - s + 1: min(d1, 16) where d1 > 1, else 0. (Bit needs lie
  // in -5 .. 19 and the search's tops above -22, so d1 fits 8 bits.)
  if (count <= 8) {
    const __m128i lanes1 = _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < count; ++i) {
      const __m128i d1 = _mm_add_epi8(_mm_set1_epi8(int8_t(bitneed[i] - top)), lanes1);
      sum = _mm_add_epi8(sum, _mm_and_si128(_mm_min_epu8(d1, _mm_set1_epi8(16)),
                                            _mm_cmpgt_epi8(d1, _mm_set1_epi8(1))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm_unpacklo_epi8(sum, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 8), _mm_unpackhi_epi8(sum, _mm_setzero_si128()));
    // Unsigned: B reaches the bitpool where the bitpool less B leaves 0.
    const __m128i pool = _mm_set1_epi8(int8_t(uint8_t(std::min(bitpool, 255))));
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(pool, sum), _mm_setzero_si128())));
  }
  const __m128i lanes1_lo = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8);
  const __m128i lanes1_hi = _mm_setr_epi16(9, 10, 11, 12, 13, 14, 15, 16);
  const auto g = [](__m128i d1) {
    return _mm_and_si128(_mm_min_epi16(d1, _mm_set1_epi16(16)), _mm_cmpgt_epi16(d1, _mm_set1_epi16(1)));
  };
  __m128i sum_lo = _mm_setzero_si128();
  __m128i sum_hi = _mm_setzero_si128();
  for (int i = 0; i < count; ++i) {
    const __m128i v = _mm_set1_epi16(int16_t(bitneed[i] - top));
    sum_lo = _mm_add_epi16(sum_lo, g(_mm_add_epi16(v, lanes1_lo)));
    sum_hi = _mm_add_epi16(sum_hi, g(_mm_add_epi16(v, lanes1_hi)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b), sum_lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 8), sum_hi);
  const __m128i pool = _mm_set1_epi16(int16_t(bitpool));
  const __m128i under =
      _mm_packs_epi16(_mm_cmplt_epi16(sum_lo, pool), _mm_cmplt_epi16(sum_hi, pool));
  return ~unsigned(_mm_movemask_epi8(under)) & 0xFFFFu;
}

inline void sbc_slice_search(const int16_t* bitneed, int count, int bitpool, int max_bitneed,
                             int& bitslice, int& bitcount) {
  // Bit needs never pass 19; a larger start only adds empty slices.
  int top = std::min(max_bitneed, 24);
  int above = 0;  // B(top + 1)
  alignas(16) int16_t b[16];
  int below;  // lanes under the bitpool
  for (;;) {
    below = __builtin_ctz(sbc_slice_sums(bitneed, count, top, bitpool, b) | 0x10000u);
    if (below < 16 || top - 15 <= kLowestSlice) break;
    above = b[15];
    top -= 16;
  }
  const int slice = std::max(top - below, kLowestSlice);
  const int lane = top - slice;
  const int at = b[lane];
  if (lane > 0) above = b[lane - 1];
  if (at == bitpool) {
    bitcount = at;
    bitslice = slice - 1;
  } else {
    bitcount = above;
    bitslice = slice;
  }
}
#else
// Without vectors, with the bit needs counted by value: a slice's count
// is 2 * hist[s + 1] plus a window sum that moves one value per slice.
inline void sbc_slice_search(const int16_t* bitneed, int count, int bitpool, int max_bitneed,
                             int& bitslice, int& bitcount) {
  constexpr int kBias = 40;  // hist[v + kBias] counts bit need v
  int8_t hist[kBias + 64] = {};
  for (int i = 0; i < count; ++i) ++hist[bitneed[i] + kBias];
  const int8_t* h = hist + kBias;

  bitcount = 0;
  int slicecount = 0;
  int window = 0;  // bit needs in bitslice + 2 .. bitslice + 15
  // Bit needs never pass 19; a larger start only adds empty slices.
  bitslice = std::min(max_bitneed, 24) + 1;
  do {
    --bitslice;
    window += h[bitslice + 2] - h[bitslice + 16];
    bitcount += slicecount;
    slicecount = 2 * h[bitslice + 1] + window;
  } while (bitcount + slicecount < bitpool && bitslice > kLowestSlice);
  if (bitcount + slicecount == bitpool) {
    bitcount += slicecount;
    --bitslice;
  }
}
#endif

}  // namespace

void sbc_enc_bit_share(const int16_t* bitneed, int16_t* bits, int count,
                       int bitpool, int max_bitneed) {
  int bitslice;
  int bitcount;
  sbc_slice_search(bitneed, count, bitpool, max_bitneed, bitslice, bitcount);

#if defined(__SSE2__)
  // Eight subbands side by side (four where only four are left).
  const __m128i slice = _mm_set1_epi16(int16_t(bitslice));
  const __m128i coded = _mm_set1_epi16(int16_t(bitslice + 1));  // bit needs above it
  for (int i = 0; i < count; i += 8) {
    const bool four = count - i == 4;
    const __m128i need = four ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bitneed + i))
                              : _mm_loadu_si128(reinterpret_cast<const __m128i*>(bitneed + i));
    const __m128i b =
        _mm_and_si128(_mm_cmpgt_epi16(need, coded),
                      _mm_min_epi16(_mm_sub_epi16(need, slice), _mm_set1_epi16(16)));
    if (four)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(bits + i), b);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bits + i), b);
  }
#else
  for (int i = 0; i < count; ++i) {
    bits[i] = bitneed[i] < bitslice + 2
                  ? int16_t(0)
                  : int16_t(std::min(bitneed[i] - bitslice, 16));
  }
#endif

  // What the slices left over: first to the subbands already coded and to
  // those one short of the last slice, then one last pass of single bits.
  for (int i = 0; bitcount < bitpool && i < count; ++i) {
    if (bits[i] >= 2 && bits[i] < 16) {
      ++bits[i];
      ++bitcount;
    } else if (bitneed[i] == bitslice + 1 && bitpool > bitcount + 1) {
      bits[i] = 2;
      bitcount += 2;
    }
  }
  for (int i = 0; bitcount < bitpool && i < count; ++i) {
    if (bits[i] < 16) {
      ++bits[i];
      ++bitcount;
    }
  }
}

void sbc_enc_bit_alloc_mono(tSBC_ENCODER& rec) {
  for (int ch = 0; ch < rec.s16NumOfChannels; ++ch) {
    const int max_need = sbc_enc_bit_need(rec, ch);
    const size_t base = size_t(ch) * SBC_MAX_NUM_OF_SUBBANDS;
    sbc_enc_bit_share(rec.as16BitNeed.data() + base, rec.as16Bits.data() + base,
                      rec.s16NumOfSubBands, rec.s16BitPool, max_need);
  }
}
