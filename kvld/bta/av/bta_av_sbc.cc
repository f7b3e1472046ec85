// SBC support routines for the audio path: PCM rate conversion by sample
// repetition, the SBC media payload header and the configuration checks.
#include <cstring>

#include "bta/av/bta_av_int.h"
#include "platform/log/kvl_trace.h"

namespace {
using tBTA_AV_SBC_ACT = int (*)(const UINT8* p_src, UINT8* p_dst, UINT32 src_frames, UINT32 dst_room, UINT32* p_ret);

// The state one conversion keeps between calls. bta_av_sbc_init_up_sample must fill it first,
// because the converters take the rates and the held frame from here and not from their arguments.
// There is a single instance, so only one stream can be converted at a time.
struct tBTA_AV_SBC_UPS_CB {
  INT32 cur_pos;
  UINT32 src_sps;
  UINT32 dst_sps;
  tBTA_AV_SBC_ACT p_act;
  UINT16 bits;
  UINT16 n_channels;
  INT16 worker[2];
  UINT8 div;
};
tBTA_AV_SBC_UPS_CB bta_av_sbc_ups_cb;

// Copied through memcpy because the byte buffers carry no promise of 16-bit alignment. The sample
// keeps the machine's own byte order.
void put16(UINT8* p, INT16 v) { std::memcpy(p, &v, sizeof(v)); }
INT16 get16(const UINT8* p) {
  INT16 v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
// Unsigned 8-bit PCM has its zero at 128: 0x80 gives 0, 0x81 gives 256, 0xFF gives 0x7F00 and 0
// gives -32768, so the result fits in 16 bits.
INT16 from8(UINT8 u) { return static_cast<INT16>((static_cast<int>(u) - 128) * 256); }

// One converter: reads a source frame into the held frame, writes 4-byte
// stereo frames; step is the room one written frame uses.
template <int Step, void (*Read)(const UINT8*, INT16*), int SrcBytes>
int up_sample(const UINT8* p_src, UINT8* p_dst, UINT32 src_frames, UINT32 dst_room, UINT32* p_ret) {
  tBTA_AV_SBC_UPS_CB& cb = bta_av_sbc_ups_cb;
  UINT8* const p_start = p_dst;
  INT32 room = static_cast<INT32>(dst_room);
  auto write = [&] {
    put16(p_dst, cb.worker[0]);
    put16(p_dst + 2, cb.worker[1]);
    p_dst += 4;
    room -= Step;
  };
  INT32 pos = cb.cur_pos;
  // The frame held from the last call goes out first, before the source is touched, as long as it
  // has budget and there is room.
  while (pos > 0 && room >= Step) {
    write();
    pos -= static_cast<INT32>(cb.src_sps);
  }
  cb.cur_pos = static_cast<INT32>(cb.dst_sps);
  UINT32 used = 0;
  if (src_frames == 0 || room < Step) {
    cb.cur_pos = 0;
    *p_ret = 0;
    // Held frames may already have been written, so the result can be above 0 although no source
    // was used.
    return static_cast<int>(p_dst - p_start);
  }
  pos = static_cast<INT32>(cb.dst_sps);
  while (used < src_frames && room >= Step) {
    // Read into the control block and not a local, so that the next call can repeat this frame
    // after its source buffer is gone.
    Read(p_src + used * SrcBytes, cb.worker);
    used++;
    // Each written frame costs src_sps out of a budget of dst_sps, and the frame repeats while
    // budget is left. From 8000 to 48000 that is six writes. The test comes last, so a frame that
    // was read is written at least once.
    do {
      pos -= static_cast<INT32>(cb.src_sps);
      write();
    } while (room >= Step && pos > 0);
    // An overdraft shortens the next frame's budget. From 32000 to 48000 the first frame goes
    // 48000, 16000, -16000 and is written twice; the second starts at 32000 and is written once,
    // which averages 1.5.
    pos += static_cast<INT32>(cb.dst_sps);
  }
  // Exactly dst_sps means that the last frame's budget came out at zero, so nothing is held.
  cb.cur_pos = pos == static_cast<INT32>(cb.dst_sps) ? 0 : pos;
  *p_ret = used * SrcBytes;
  return static_cast<int>(p_dst - p_start);
}
void read_16s(const UINT8* p, INT16* w) {
  w[0] = get16(p);
  w[1] = get16(p + 2);
}
void read_16m(const UINT8* p, INT16* w) { w[0] = w[1] = get16(p); }
void read_8s(const UINT8* p, INT16* w) {
  w[0] = from8(p[0]);
  w[1] = from8(p[1]);
}
void read_8m(const UINT8* p, INT16* w) { w[0] = w[1] = from8(p[0]); }
}  // namespace

int bta_av_sbc_up_sample_16s(const UINT8* s, UINT8* d, UINT32 f, UINT32 r, UINT32* p) {
  return up_sample<1, read_16s, 4>(s, d, f, r, p);
}
int bta_av_sbc_up_sample_16m(const UINT8* s, UINT8* d, UINT32 f, UINT32 r, UINT32* p) {
  return up_sample<2, read_16m, 2>(s, d, f, r, p);
}
int bta_av_sbc_up_sample_8s(const UINT8* s, UINT8* d, UINT32 f, UINT32 r, UINT32* p) {
  return up_sample<2, read_8s, 2>(s, d, f, r, p);
}
int bta_av_sbc_up_sample_8m(const UINT8* s, UINT8* d, UINT32 f, UINT32 r, UINT32* p) {
  return up_sample<4, read_8m, 1>(s, d, f, r, p);
}

void bta_av_sbc_init_up_sample(UINT32 src_sps, UINT32 dst_sps, UINT16 bits, UINT16 n_channels) {
  tBTA_AV_SBC_UPS_CB& cb = bta_av_sbc_ups_cb;
  // Not above zero, so the first call has no held frame to write.
  cb.cur_pos = -1;
  cb.src_sps = src_sps;
  cb.dst_sps = dst_sps;
  cb.bits = bits;
  cb.n_channels = n_channels;
  if (n_channels == 1) {
    // A width other than 8 is handled as 16 bits, and a channel count other than 1 as stereo.
    cb.p_act = bits == 8 ? bta_av_sbc_up_sample_8m : bta_av_sbc_up_sample_16m;
    // div is the size of a source frame in bytes. It also divides the room, so Step must equal 4 /
    // div for the 4-byte output frame: 1 with 4, 2 with 2, 4 with 1.
    cb.div = bits == 8 ? 1 : 2;
  } else {
    cb.p_act = bits == 8 ? bta_av_sbc_up_sample_8s : bta_av_sbc_up_sample_16s;
    cb.div = bits == 8 ? 2 : 4;
  }
}

// Both sizes are in bytes, as is the count in *p_ret. A trailing part of a source frame is neither
// read nor counted: 7 bytes of 16-bit stereo use 4. Before the init call nothing is converted and
// both results are 0.
int bta_av_sbc_up_sample(const void* p_src, void* p_dst, UINT32 src_samples, UINT32 dst_samples, UINT32* p_ret) {
  tBTA_AV_SBC_UPS_CB& cb = bta_av_sbc_ups_cb;
  if (cb.p_act == nullptr || cb.div == 0) {
    *p_ret = 0;
    return 0;
  }
  return cb.p_act(static_cast<const UINT8*>(p_src), static_cast<UINT8*>(p_dst), src_samples / cb.div,
                  dst_samples / cb.div, p_ret);
}

void bta_av_sbc_bld_hdr(BT_HDR* p_buf, UINT16 num_frames) {
  // The header takes the byte just before the data, so offset must be at least 1 on entry, and it
  // must move before the address is computed.
  p_buf->offset--;
  p_buf->len++;
  UINT8* p = reinterpret_cast<UINT8*>(p_buf + 1) + p_buf->offset;
  A2D_BldSbcMplHdr(p, false, false, false, static_cast<UINT8>(num_frames));
}

UINT8 bta_av_sbc_cfg_in_cap(const UINT8* p_cfg, const tA2D_SBC_PARAMS* p_cap) {
  tA2D_SBC_PARAMS cfg;
  UINT8 status = A2D_ParsSbcInfo(&cfg, p_cfg, BTA_AV_CODEC_INFO_LEN, false);
  if (status != A2D_SUCCESS) return status;
  // The order of the checks decides which code is returned when several fields mismatch: frequency
  // and mode both off give 0xC4.
  if (!(cfg.samp_freq & p_cap->samp_freq)) return 0xC4;
  if (!(cfg.ch_mode & p_cap->ch_mode)) return 0xC6;
  if (!(cfg.block_len & p_cap->block_len)) return 0xDD;
  if (!(cfg.num_subbands & p_cap->num_subbands)) return 0xC8;
  if (!(cfg.alloc_mthd & p_cap->alloc_mthd)) return 0xCA;
  // The bitpool range must lie within the capability's: against 2 to 53, a maximum of 54 fails.
  if (cfg.max_bitpool > p_cap->max_bitpool) return 0xCE;
  if (cfg.min_bitpool < p_cap->min_bitpool) return 0xCC;
  return 0;
}

// p_peer is both input and output: a capability that may have several bits per field, replaced by
// the chosen configuration. It is rewritten only at the end, so a failure leaves it as it was.
UINT8 bta_av_sbc_cfg_for_cap(UINT8* p_peer, const tA2D_SBC_PARAMS*, const tA2D_SBC_PARAMS* p_pref) {
  tA2D_SBC_PARAMS peer;
  UINT8 status = A2D_ParsSbcInfo(&peer, p_peer, BTA_AV_CODEC_INFO_LEN, true);
  if (status != A2D_SUCCESS) return status;
  struct Field {
    UINT8 tA2D_SBC_PARAMS::*f;
    const char* name;
  };
  const Field fields[] = {{&tA2D_SBC_PARAMS::ch_mode, "ch_mode"},
                          {&tA2D_SBC_PARAMS::samp_freq, "samp_freq"},
                          {&tA2D_SBC_PARAMS::block_len, "block_len"},
                          {&tA2D_SBC_PARAMS::num_subbands, "num_subbands"},
                          {&tA2D_SBC_PARAMS::alloc_mthd, "alloc_mthd"}};
  for (const Field& fl : fields) {
    if (!(peer.*fl.f & p_pref->*fl.f)) {
      APPL_TRACE_ERROR("bta_av_sbc_cfg_for_cap: %s(0x%02X) not supported", fl.name, p_pref->*fl.f);
      return A2D_FAIL;
    }
    // The whole preferred value is stored, not the common bits, so p_pref must have one bit per
    // field for the result to be a configuration.
    peer.*fl.f = p_pref->*fl.f;
  }
  // A preference can only narrow the peer's range, and 0 means no preference: peer 2 to 250 with
  // preferred minimum 10 and maximum 0 gives 10 to 250.
  if (p_pref->max_bitpool != 0 && p_pref->max_bitpool < peer.max_bitpool) peer.max_bitpool = p_pref->max_bitpool;
  if (p_pref->min_bitpool != 0 && p_pref->min_bitpool > peer.min_bitpool) peer.min_bitpool = p_pref->min_bitpool;
  A2D_BldSbcInfo(A2D_MEDIA_TYPE_AUDIO, &peer, p_peer);
  return 0;
}
