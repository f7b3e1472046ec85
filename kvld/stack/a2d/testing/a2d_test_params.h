// The SBC configuration the tests use: 44.1 kHz joint stereo, 16 blocks,
// 8 subbands, loudness, bitpool 2..53.
#pragma once

#include "stack/a2d/a2d_api.h"

inline tA2D_SBC_PARAMS a2d_test_sbc_cfg() {
  tA2D_SBC_PARAMS p;
  p.samp_freq = A2D_SBC_IE_SAMP_FREQ_44;
  p.ch_mode = A2D_SBC_IE_CH_MD_JOINT;
  p.block_len = A2D_SBC_IE_BLOCKS_16;
  p.num_subbands = A2D_SBC_IE_SUBBAND_8;
  p.alloc_mthd = A2D_SBC_IE_ALLOC_MD_L;
  p.min_bitpool = 2;
  p.max_bitpool = 53;
  return p;
}
