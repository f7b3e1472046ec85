// SBC codec information, the SBC media payload header and the bitpool
// handed to the encoder.
#include <algorithm>

#include "stack/a2d/a2d_api.h"
#include "platform/util/byte_stream.h"

uint8_t A2D_BitsSet(uint8_t mask) {
  // Zero needs its own answer, because the test below would count it as one bit.
  if (mask == 0) return 0;
  // mask & (mask - 1) clears the lowest set bit: 0x40 leaves 0, while 0x41 leaves 0x40 and so
  // counts as several.
  return (mask & (mask - 1)) == 0 ? 1 : 2;
}

namespace {
bool bitpool_ok(uint8_t b) {
  return b >= A2D_SBC_IE_MIN_BITPOOL && b <= A2D_SBC_IE_MAX_BITPOOL;
}
}  // namespace

uint8_t A2D_BldSbcInfo(uint8_t media_type, const tA2D_SBC_PARAMS* p, uint8_t* out) {
  if (!p || !out) return A2D_INVALID_PARAMS;
  // Each field must stay inside its mask, as the bytes below are made by ORing fields together.
  // Several bits within one mask are accepted, which a capability needs.
  if ((p->samp_freq & ~A2D_SBC_IE_SAMP_FREQ_MSK) || (p->ch_mode & ~A2D_SBC_IE_CH_MD_MSK) ||
      (p->block_len & ~A2D_SBC_IE_BLOCKS_MSK) || (p->num_subbands & ~A2D_SBC_IE_SUBBAND_MSK) ||
      (p->alloc_mthd & ~A2D_SBC_IE_ALLOC_MD_MSK) || p->max_bitpool < p->min_bitpool ||
      !bitpool_ok(p->min_bitpool) || !bitpool_ok(p->max_bitpool))
    return A2D_INVALID_PARAMS;
  kvl::ByteWriter w(out, A2D_SBC_INFO_LEN + 1);
  w.u8(A2D_SBC_INFO_LEN).u8(media_type).u8(A2D_MEDIA_CT_SBC);
  w.u8(uint8_t(p->samp_freq | p->ch_mode));
  w.u8(uint8_t(p->block_len | p->num_subbands | p->alloc_mthd));
  w.u8(p->min_bitpool).u8(p->max_bitpool);
  return A2D_SUCCESS;
}

uint8_t A2D_ParsSbcInfo(tA2D_SBC_PARAMS* p, const uint8_t* info, uint16_t info_len,
                        bool caps_mode) {
  if (!p || !info) return A2D_INVALID_PARAMS;
  kvl::ByteReader r(info, info_len);
  uint8_t losc = r.u8();
  r.u8();  // media type
  uint8_t codec = r.u8();
  // Settles the codec first, so the bytes after the header are not interpreted for another codec.
  if (!r.ok() || losc != A2D_SBC_INFO_LEN || codec != A2D_MEDIA_CT_SBC) return A2D_WRONG_CODEC;
  uint8_t b3 = r.u8(), b4 = r.u8();
  p->min_bitpool = r.u8();
  p->max_bitpool = r.u8();
  // Catches an element that ends after its header. The bitpools in p have been assigned by then,
  // so p counts only when the status allows it.
  if (!r.ok()) return A2D_WRONG_CODEC;
  p->samp_freq = b3 & A2D_SBC_IE_SAMP_FREQ_MSK;
  p->ch_mode = b3 & A2D_SBC_IE_CH_MD_MSK;
  p->block_len = b4 & A2D_SBC_IE_BLOCKS_MSK;
  p->num_subbands = b4 & A2D_SBC_IE_SUBBAND_MSK;
  p->alloc_mthd = b4 & A2D_SBC_IE_ALLOC_MD_MSK;

  // p is already filled here, so the errors below still leave the parsed fields in it. Each
  // failing check replaces the status of the one before.
  uint8_t status = A2D_SUCCESS;
  if (!bitpool_ok(p->min_bitpool)) status = A2D_BAD_MIN_BITPOOL;
  if (!bitpool_ok(p->max_bitpool) || p->max_bitpool < p->min_bitpool)
    status = A2D_BAD_MAX_BITPOOL;
  // The bitpool limits hold for capabilities too; only the one-bit-per-field checks are left out
  // for them.
  if (caps_mode) return status;
  if (A2D_BitsSet(p->samp_freq) != 1) status = A2D_BAD_SAMP_FREQ;
  if (A2D_BitsSet(p->ch_mode) != 1) status = A2D_BAD_CH_MODE;
  if (A2D_BitsSet(p->block_len) != 1) status = A2D_BAD_BLOCK_LEN;
  if (A2D_BitsSet(p->num_subbands) != 1) status = A2D_BAD_SUBBANDS;
  if (A2D_BitsSet(p->alloc_mthd) != 1) status = A2D_BAD_ALLOC_MTHD;
  return status;
}

// A frame count above 15 loses its upper bits, and bit 0x10 of the header is left clear.
void A2D_BldSbcMplHdr(uint8_t* p, bool frag, bool start, bool last, uint8_t frame_count) {
  if (!p) return;
  *p = uint8_t((frag ? 0x80 : 0) | (start ? 0x40 : 0) | (last ? 0x20 : 0) | (frame_count & 0x0F));
}

void A2D_ParsSbcMplHdr(const uint8_t* p, bool* frag, bool* start, bool* last,
                       uint8_t* frame_count) {
  // With any pointer null, none of the outputs is written.
  if (!p || !frag || !start || !last || !frame_count) return;
  *frag = (*p & 0x80) != 0;
  *start = (*p & 0x40) != 0;
  *last = (*p & 0x20) != 0;
  *frame_count = *p & 0x0F;
}

bool A2D_SbcBitpoolRange(const tA2D_SBC_PARAMS& cfg, const tA2D_SBC_PARAMS& peer,
                         uint8_t* min_out, uint8_t* max_out) {
  int lo = std::max({int(cfg.min_bitpool), int(peer.min_bitpool), int(A2D_SBC_IE_MIN_BITPOOL)});
  int hi = std::min({int(cfg.max_bitpool), int(peer.max_bitpool), int(A2D_SBC_IE_MAX_BITPOOL)});
  // Equal ends are a valid range of one bitpool. Without an overlap the outputs keep their old
  // values.
  if (lo > hi) return false;
  if (min_out) *min_out = uint8_t(lo);
  if (max_out) *max_out = uint8_t(hi);
  return true;
}

uint8_t A2D_SbcClampBitpool(int wanted, uint8_t min_bitpool, uint8_t max_bitpool) {
  int lo = std::max(int(min_bitpool), int(A2D_SBC_IE_MIN_BITPOOL));
  int hi = std::min(int(max_bitpool), int(A2D_SBC_IE_MAX_BITPOOL));
  // Must come before std::clamp, whose behaviour is undefined when the upper bound is below the
  // lower. A range of 40 to 30 gives 40 whatever is wanted.
  if (hi < lo) hi = lo;  // a range that is not one: the lowest legal bitpool
  return uint8_t(std::clamp(wanted, lo, hi));
}
