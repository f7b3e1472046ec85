// Bit allocation for mono and dual-channel frames (each channel on its
// own, with the whole bitpool), and the sharing of a bitpool among
// subbands that stereo frames use as well.
#include <algorithm>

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

void sbc_enc_bit_share(const int16_t* bitneed, int16_t* bits, int count,
                       int bitpool, int max_bitneed) {
  // No bit need is below -5, so no slice under -21 can count a subband;
  // with a bitpool within the channel mode's limit the loop ends first.
  constexpr int kLowestSlice = -21;
  // A slice s counts 2 for each bit need of s + 1 and 1 for each in
  // s + 2 .. s + 15; with the bit needs counted by value, that is
  // 2 * hist[s + 1] plus a window sum that moves one value per slice.
  constexpr int kBias = 40;  // hist[v + kBias] counts bit need v
  int8_t hist[kBias + 64] = {};
  for (int i = 0; i < count; ++i) ++hist[bitneed[i] + kBias];
  const int8_t* h = hist + kBias;

  int bitcount = 0;
  int slicecount = 0;
  int window = 0;  // bit needs in bitslice + 2 .. bitslice + 15
  // Bit needs never pass 19; a larger start only adds empty slices.
  int bitslice = std::min(max_bitneed, 24) + 1;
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

  for (int i = 0; i < count; ++i) {
    bits[i] = bitneed[i] < bitslice + 2
                  ? int16_t(0)
                  : int16_t(std::min(bitneed[i] - bitslice, 16));
  }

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
