// The SBC encoder of the test consoles' sources: 44.1 kHz joint stereo,
// 16 blocks, 8 subbands, loudness, at the bit rate whose bitpool is the
// one given.
#pragma once

#include <cstdint>

#include "stack/sbc/sbc_encoder.h"

namespace kvl_peer {

inline bool sbc_encoder_at_bitpool(tSBC_ENCODER& enc, uint8_t bitpool) {
  enc = tSBC_ENCODER{};
  enc.s16SamplingFreq = SBC_sf44100;
  enc.s16ChannelMode = SBC_JOINT_STEREO;
  enc.s16NumOfSubBands = 8;
  enc.s16NumOfBlocks = 16;
  enc.s16AllocationMethod = SBC_LOUDNESS;
  for (uint16_t kbps = 1; kbps < 1500; ++kbps) {
    enc.u16BitRate = kbps;
    if (SBC_CalcBitPool(enc) == bitpool) return SBC_Encoder_Init(enc) && enc.s16BitPool == bitpool;
  }
  return false;
}

}  // namespace kvl_peer
