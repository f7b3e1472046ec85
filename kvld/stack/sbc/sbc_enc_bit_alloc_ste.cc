// Bit allocation for stereo and joint-stereo frames: both channels'
// subbands share one bitpool, the leftover bits going subband by
// subband, left before right.
#include <algorithm>

#include "stack/sbc/sbc_enc_internal.h"

void sbc_enc_bit_alloc_ste(tSBC_ENCODER& rec) {
  const int n = rec.s16NumOfSubBands;
  const int max_l = sbc_enc_bit_need(rec, 0);
  const int max_r = sbc_enc_bit_need(rec, 1);
  // With SNR allocation the bit need is the scale factor, so the largest
  // is the frame's largest scale factor.
  const int max_need = rec.s16AllocationMethod == SBC_SNR
                           ? int(rec.s16MaxBitNeed)
                           : std::max(max_l, max_r);

  int16_t need[2 * SBC_MAX_NUM_OF_SUBBANDS];
  int16_t bits[2 * SBC_MAX_NUM_OF_SUBBANDS];
  for (int k = 0; k < n; ++k) {
    need[2 * k] = rec.as16BitNeed[size_t(k)];
    need[2 * k + 1] = rec.as16BitNeed[size_t(SBC_MAX_NUM_OF_SUBBANDS + k)];
  }
  sbc_enc_bit_share(need, bits, 2 * n, rec.s16BitPool, max_need);
  for (int k = 0; k < n; ++k) {
    rec.as16Bits[size_t(k)] = bits[2 * k];
    rec.as16Bits[size_t(SBC_MAX_NUM_OF_SUBBANDS + k)] = bits[2 * k + 1];
  }
}
