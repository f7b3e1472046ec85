// Bit allocation for stereo and joint-stereo frames: both channels'
// subbands share one bitpool, the leftover bits going subband by
// subband, left before right.
#include <algorithm>

#include "stack/sbc/sbc_enc_internal.h"

void sbc_enc_bit_alloc_ste(tSBC_ENCODER& rec) {
  const int n = rec.s16NumOfSubBands;
  // Both channels' bit needs at once, in the order the leftover bits go:
  // need[2k + ch] for subband k of channel ch.
  int16_t need[2 * SBC_MAX_NUM_OF_SUBBANDS] = {};
  int16_t bits[2 * SBC_MAX_NUM_OF_SUBBANDS];
  const int16_t* sf = rec.as16ScaleFactor.data();
  int16_t* bitneed = rec.as16BitNeed.data();
  int max_need;
#if defined(__SSE2__)
  {
    // Both channels side by side, then interleaved.
    const __m128i l = sbc_bit_needs_sse2(rec, sf);
    const __m128i r = sbc_bit_needs_sse2(rec, sf + SBC_MAX_NUM_OF_SUBBANDS);
    if (n == 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bitneed), l);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bitneed + SBC_MAX_NUM_OF_SUBBANDS), r);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(bitneed), l);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(bitneed + SBC_MAX_NUM_OF_SUBBANDS), r);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(need), _mm_unpacklo_epi16(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(need + 8), _mm_unpackhi_epi16(l, r));
    max_need = rec.s16AllocationMethod == SBC_SNR
                   ? rec.s16MaxBitNeed
                   : std::max(sbc_largest_need_sse2(l, n), sbc_largest_need_sse2(r, n));
  }
#else
  if (rec.s16AllocationMethod == SBC_SNR) {
    // The bit need is the scale factor, so the largest is the frame's
    // largest scale factor.
    for (int k = 0; k < n; ++k)
      for (int ch = 0; ch < 2; ++ch) {
        const int i = ch * SBC_MAX_NUM_OF_SUBBANDS + k;
        need[2 * k + ch] = bitneed[i] = sf[i];
      }
    max_need = rec.s16MaxBitNeed;
  } else {
    const int16_t* offset = sbc_loudness_offsets(rec);
    max_need = -32768;
    for (int k = 0; k < n; ++k)
      for (int ch = 0; ch < 2; ++ch) {
        const int i = ch * SBC_MAX_NUM_OF_SUBBANDS + k;
        const int v = sbc_loudness_need(sf[i], offset[k]);
        need[2 * k + ch] = bitneed[i] = int16_t(v);
        max_need = std::max(max_need, v);
      }
  }
#endif
  sbc_enc_bit_share(need, bits, 2 * n, rec.s16BitPool, max_need);
  for (int k = 0; k < n; ++k) {
    rec.as16Bits[size_t(k)] = bits[2 * k];
    rec.as16Bits[size_t(SBC_MAX_NUM_OF_SUBBANDS + k)] = bits[2 * k + 1];
  }
}
