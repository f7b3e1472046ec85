// MPEG-2,4 AAC codec information.
#include "stack/a2d/a2d_api.h"
#include "platform/util/byte_stream.h"

// out must have room for nine bytes, and stays unwritten when a value is refused.
uint8_t A2D_BldM24Info(uint8_t media_type, const tA2D_M24_PARAMS* p, uint8_t* out) {
  if (!p || !out) return A2D_INVALID_PARAMS;
  if ((p->obj_type & ~0xF0) || (p->samp_freq & ~0xFFF0) || (p->chnl & ~0x0C) ||
      (p->bitrate & ~0x7FFFFFu))
    return A2D_INVALID_PARAMS;
  kvl::ByteWriter w(out, A2D_M24_INFO_LEN + 1);
  w.u8(A2D_M24_INFO_LEN).u8(media_type).u8(A2D_MEDIA_CT_M24);
  w.u8(p->obj_type).u8(uint8_t(p->samp_freq >> 8));
  // The low byte of the frequency has only its upper four bits in use; the channel bits fill two
  // of the others.
  w.u8(uint8_t((p->samp_freq & 0xF0) | p->chnl));
  w.u8(uint8_t((p->vbr ? 0x80 : 0) | (p->bitrate >> 16))).u16be(uint16_t(p->bitrate));
  return A2D_SUCCESS;
}

uint8_t A2D_ParsM24Info(tA2D_M24_PARAMS* p, const uint8_t* info, uint16_t info_len,
                        bool caps_mode) {
  if (!p || !info) return A2D_INVALID_PARAMS;
  kvl::ByteReader r(info, info_len);
  uint8_t losc = r.u8();
  r.u8();
  uint8_t codec = r.u8();
  uint8_t b3 = r.u8(), b4 = r.u8(), b5 = r.u8(), b6 = r.u8();
  uint16_t low = r.u16be();
  // Tested after the last read, so a short element changes nothing in p.
  if (!r.ok() || losc != A2D_M24_INFO_LEN || codec != A2D_MEDIA_CT_M24) return A2D_WRONG_CODEC;
  p->obj_type = b3;
  p->samp_freq = uint16_t((b4 << 8) | (b5 & 0xF0));
  p->chnl = b5 & 0x0C;
  p->vbr = (b6 & 0x80) != 0;
  p->bitrate = (uint32_t(b6 & 0x7F) << 16) | low;
  if (caps_mode) return A2D_SUCCESS;
  uint8_t status = A2D_SUCCESS;
  if (A2D_BitsSet(p->obj_type) != 1) status = A2D_BAD_OBJ_TYPE;
  // The frequency mask spans two bytes and is counted in halves, of which exactly one may hold a
  // single bit.
  uint8_t hi = A2D_BitsSet(uint8_t(p->samp_freq >> 8)), lo = A2D_BitsSet(uint8_t(p->samp_freq));
  if (hi + lo != 1) status = A2D_BAD_SAMP_FREQ;
  if (A2D_BitsSet(p->chnl) != 1) status = A2D_BAD_CHANNEL;
  // The bit rate is a number and not a mask, so only 0 is refused. As the last check it overrides
  // the earlier errors.
  if (p->bitrate == 0) status = A2D_BAD_BIT_RATE;
  return status;
}
