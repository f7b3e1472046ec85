// MPEG-1,2 audio codec information.
#include "stack/a2d/a2d_api.h"
#include "platform/util/byte_stream.h"

// out must have room for seven bytes; nothing is written to it when a value is refused.
uint8_t A2D_BldM12Info(uint8_t media_type, const tA2D_M12_PARAMS* p, uint8_t* out) {
  if (!p || !out) return A2D_INVALID_PARAMS;
  // Fields are ORed into shared bytes, so a stray bit would change a neighbour: channel mode 0x10
  // would read as the CRC flag.
  if ((p->layer & ~0xE0) || (p->ch_mode & ~0x0F) || (p->samp_freq & ~0x3F) ||
      (p->bitrate & ~0x7FFF))
    return A2D_INVALID_PARAMS;
  kvl::ByteWriter w(out, A2D_M12_INFO_LEN + 1);
  w.u8(A2D_M12_INFO_LEN).u8(media_type).u8(A2D_MEDIA_CT_M12);
  w.u8(uint8_t(p->layer | (p->crc ? 0x10 : 0) | p->ch_mode));
  w.u8(uint8_t((p->mpf ? 0x40 : 0) | p->samp_freq));
  w.u8(uint8_t((p->vbr ? 0x80 : 0) | (p->bitrate >> 8))).u8(uint8_t(p->bitrate));
  return A2D_SUCCESS;
}

uint8_t A2D_ParsM12Info(tA2D_M12_PARAMS* p, const uint8_t* info, uint16_t info_len,
                        bool caps_mode) {
  if (!p || !info) return A2D_INVALID_PARAMS;
  kvl::ByteReader r(info, info_len);
  uint8_t losc = r.u8();
  r.u8();
  uint8_t codec = r.u8();
  uint8_t b3 = r.u8(), b4 = r.u8(), b5 = r.u8(), b6 = r.u8();
  // All seven bytes are read before this test, so a short or foreign element leaves p untouched.
  if (!r.ok() || losc != A2D_M12_INFO_LEN || codec != A2D_MEDIA_CT_M12) return A2D_WRONG_CODEC;
  p->layer = b3 & 0xE0;
  p->crc = (b3 & 0x10) != 0;
  p->ch_mode = b3 & 0x0F;
  p->mpf = (b4 & 0x40) != 0;
  p->samp_freq = b4 & 0x3F;
  p->vbr = (b5 & 0x80) != 0;
  p->bitrate = uint16_t(((b5 & 0x7F) << 8) | b6);
  // A capability may set several bits per field, so the single-choice checks apply to a
  // configuration only.
  if (caps_mode) return A2D_SUCCESS;
  uint8_t status = A2D_SUCCESS;
  if (A2D_BitsSet(p->layer) != 1) status = A2D_BAD_LAYER;
  if (A2D_BitsSet(p->ch_mode) != 1) status = A2D_BAD_CH_MODE;
  if (A2D_BitsSet(p->samp_freq) != 1) status = A2D_BAD_SAMP_FREQ;
  // A2D_BitsSet takes eight bits, so the rate is judged in halves; 0x0101 gives 1 + 1 and is
  // refused.
  uint8_t hi = A2D_BitsSet(uint8_t(p->bitrate >> 8)), lo = A2D_BitsSet(uint8_t(p->bitrate));
  if (hi + lo != 1) status = A2D_BAD_BIT_RATE;
  return status;
}
