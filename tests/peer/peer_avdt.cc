// AVDTP commands of kvl_stack_peer: an SBC stream endpoint (source or
// sink), the signalling procedures towards a peer, and a source that
// streams the test signal encoded by the SBC encoder; a sink writes the
// SBC frames it receives to a file. It reports:
//   EVT avdt_connect <bd_addr> | EVT avdt_disconnect <bd_addr>
//   EVT avdt_discover <err> <n> <seid>:<tsep>:<in_use> ...
//   EVT avdt_getcap <err> <codec element hex> <psc_mask hex>
//   EVT avdt_config_ind <handle> <int_seid> <codec element hex> <result hex>
//   EVT avdt_open_done|avdt_open_ind <handle> <err>
//   EVT avdt_start_done|avdt_suspend_done|avdt_close_done <handle> <err> [<param>]
//   EVT avdt_start_ind|avdt_suspend_ind|avdt_close_ind <handle>
//   EVT avdt_media <handle> <seq> <time stamp> <frames> <ssrc-less m_pt hex>
//   EVT avdt_stream_done <handle> <packets> <bitpool>
//   EVT avdt_reconfig_ind <handle> <codec element hex> | avdt_reconfig_done <handle> <err> <codec element hex>
//   EVT avdt_security_ind <handle> <len> <hex> | avdt_security_done <handle> <err> <len> <hex>
//   EVT avdt_delay_report <handle> <delay> | avdt_delay_done <handle> <err>
//   EVT avdt_report_conn <handle> | avdt_report_disconn <handle>
//   EVT avdt_report_rx <handle> <type> <fields>
//   EVT avdt_mux_media <handle> <len> <seq> <time stamp> <sum> | avdt_mux_done <handle> <packets>
//   EVT avdt_find <found> <features hex> <avdtp version hex> <service name> <provider>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "peer_args.h"
#include "peer_commands.h"
#include "peer_sbc.h"
#include "platform/gki/gki.h"
#include "stack/a2d/a2d_api.h"
#include "stack/avdt/avdt_api.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_api.h"
#include "stack/sdp/sdp_api.h"
#include "stack/sbc/sbc_encoder.h"
#include "stack/sbc/sbc_test_signal.h"

namespace kvl_peer {
namespace {

// This file's message class; kept well apart from the other files' (the
// RFCOMM commands take the classes below 0x7B00 nearest to it).

constexpr uint8_t kSbcPt = 0x60;  // dynamic payload type 96

struct Source {
  uint8_t handle = 0;
  uint32_t left = 0, sent = 0;
  bool posted = false;
  bool writing = false;  // a packet given to AVDTP, not yet reported written
  std::vector<int16_t> pcm;
  size_t pcm_at = 0;  // samples per channel taken so far
  uint8_t bitpool = 0;
};

// What avdt_register asked for beyond the codec: the categories offered
// (and configured by avdt_open), by handle.
uint16_t g_reg_mask[AVDT_NUM_SEPS + 1] = {};
uint8_t g_peer_seid[AVDT_NUM_SEPS + 1] = {};
uint8_t g_reconfig_err = 0;  // the answer to the peer's RECONFIGURE
std::array<uint8_t, 4096> g_media_buf{};

// A multiplexed source: packets of len bytes written with AVDT_WriteDataReq.
struct MuxSource {
  uint8_t handle = 0;
  uint32_t left = 0, sent = 0, len = 0;
  std::vector<uint8_t> data;
};
MuxSource g_mux;

std::string g_sink_path;
FILE* g_sink = nullptr;
Source g_src;
tAVDT_SEP_ENTRY g_seps[AVDT_NUM_SEPS];
tAVDT_STREAM_CFG g_peer_caps;
int g_wanted_bitpool = 53;

bool num(const Args& a, size_t i, unsigned long max, unsigned long* out, std::string* reply) {
  if (i >= a.size()) return fail(reply, "missing number");
  if (!parse_uint(a[i], out) || *out > max) return fail(reply, "bad number " + a[i]);
  return true;
}
std::string elem_hex(const tAVDT_STREAM_CFG& c) {
  return c.num_codec ? hex_text(c.codec_info.data(), unsigned(c.codec_info[0]) + 1) : "-";
}

void pump();
void mux_pump();

void post_pump() {
  if (g_src.posted) return;
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
  if (!p) return;
  p->event = kAvdtPumpMsg;
  p->len = p->offset = 0;
  p->layer_specific = 0;
  g_src.posted = true;
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}
void on_pump_msg(BT_HDR* p) {
  GKI_freebuf(p);
  g_src.posted = false;
  pump();
  mux_pump();
}

void ctrl_cback(uint8_t handle, const uint8_t* bd, uint8_t event, const tAVDT_SIG_MSG* rec) {
  const tAVDT_SIG_MSG none;
  const tAVDT_SIG_MSG* m = rec ? rec : &none;  // indications carry no record
  const std::string h = std::to_string(handle), err = hex(m->hdr.err_code);
  switch (event) {
    case AVDT_CONNECT_IND_EVT:
      emit("avdt_connect " + bd_addr_text(bd));
      break;
    case AVDT_DISCONNECT_IND_EVT:
      emit("avdt_disconnect " + bd_addr_text(bd));
      break;
    case AVDT_DISCOVER_DONE_EVT: {
      std::string l = "avdt_discover " + err + " " + std::to_string(m->num_seps);
      for (uint8_t i = 0; m->hdr.err_code == 0 && i < m->num_seps; ++i)
        l += " " + std::to_string(g_seps[i].seid) + ":" + std::to_string(g_seps[i].tsep) + ":" +
             std::to_string(g_seps[i].in_use);
      emit(l);
      break;
    }
    case AVDT_GETCAP_DONE_EVT:
      emit("avdt_getcap " + err + " " + elem_hex(g_peer_caps) + " " + hex(g_peer_caps.psc_mask));
      break;
    case AVDT_CONFIG_IND_EVT: {
      // The sink checks the configuration and answers at once.
      tA2D_SBC_PARAMS p;
      uint8_t r = A2D_ParsSbcInfo(&p, m->p_cfg->codec_info.data(), uint16_t(m->p_cfg->codec_info[0] + 1), false);
      emit("avdt_config_ind " + h + " " + std::to_string(m->int_seid) + " " + elem_hex(*m->p_cfg) + " " + hex(r));
      if (handle <= AVDT_NUM_SEPS) g_peer_seid[handle] = m->int_seid;
      AVDT_ConfigRsp(handle, m->hdr.label, r, r ? AVDT_CAT_CODEC : 0);
      break;
    }
    case AVDT_OPEN_DONE_EVT:
      emit("avdt_open_done " + h + " " + err);
      break;
    case AVDT_OPEN_IND_EVT:
      emit("avdt_open_ind " + h + " " + err);
      break;
    case AVDT_START_DONE_EVT:
      emit("avdt_start_done " + h + " " + err + (m->hdr.err_code ? " " + std::to_string(m->hdr.err_param) : ""));
      break;
    case AVDT_SUSPEND_DONE_EVT:
      emit("avdt_suspend_done " + h + " " + err);
      break;
    case AVDT_CLOSE_DONE_EVT:
      emit("avdt_close_done " + h + " " + err);
      break;
    case AVDT_START_IND_EVT:
      emit("avdt_start_ind " + h);
      break;
    case AVDT_SUSPEND_IND_EVT:
      emit("avdt_suspend_ind " + h);
      break;
    case AVDT_CLOSE_IND_EVT:
      emit("avdt_close_ind " + h);
      break;
    case AVDT_WRITE_DONE_EVT:
      g_src.writing = false;
      post_pump();
      break;
    case AVDT_RECONFIG_IND_EVT:
      emit("avdt_reconfig_ind " + h + " " + elem_hex(*m->p_cfg));
      AVDT_ReconfigRsp(handle, m->hdr.label, g_reconfig_err, g_reconfig_err ? AVDT_CAT_CODEC : 0);
      break;
    case AVDT_RECONFIG_DONE_EVT:
      emit("avdt_reconfig_done " + h + " " + err + " " + (m->p_cfg ? elem_hex(*m->p_cfg) : "-"));
      break;
    case AVDT_SECURITY_IND_EVT: {
      // The peer's data goes back reversed.
      std::vector<uint8_t> d(m->p_data, m->p_data + m->data_len);
      emit("avdt_security_ind " + h + " " + std::to_string(d.size()) + " " + hex_text(d.data(), unsigned(d.size())));
      std::vector<uint8_t> back(d.rbegin(), d.rend());
      AVDT_SecurityRsp(handle, m->hdr.label, 0, back.data(), uint16_t(back.size()));
      break;
    }
    case AVDT_SECURITY_DONE_EVT:
      emit("avdt_security_done " + h + " " + err + " " + std::to_string(m->data_len) + " " +
           (m->p_data ? hex_text(m->p_data, m->data_len) : ""));
      break;
    case AVDT_DELAY_REPORT_EVT:
      emit("avdt_delay_report " + h + " " + std::to_string(m->delay));
      break;
    case AVDT_DELAY_REPORT_DONE_EVT:
      emit("avdt_delay_done " + h + " " + err);
      break;
    case AVDT_REPORT_CONN_EVT:
      emit("avdt_report_conn " + h);
      break;
    case AVDT_REPORT_DISCONN_EVT:
      emit("avdt_report_disconn " + h);
      break;
    default:
      break;
  }
}

void data_cback(uint8_t handle, BT_HDR* p, uint32_t ts, uint8_t m_pt) {
  const uint8_t* d = bt_hdr_data(p);
  bool frag = false, start = false, last = false;
  uint8_t frames = 0;
  if (p->len >= 1) A2D_ParsSbcMplHdr(d, &frag, &start, &last, &frames);
  if (g_sink && p->len > 1) std::fwrite(d + 1, 1, p->len - 1, g_sink);
  if (g_sink) std::fflush(g_sink);
  emit("avdt_media " + std::to_string(handle) + " " + std::to_string(p->layer_specific) + " " + std::to_string(ts) +
       " " + std::to_string(frames) + " " + hex(m_pt));
  GKI_freebuf(p);
}

void report_cback(uint8_t handle, uint8_t type, const tAVDT_REPORT_DATA* d) {
  std::string l = "avdt_report_rx " + std::to_string(handle) + " " + std::to_string(type);
  if (type == AVDT_RTCP_PT_SR)
    l += " " + std::to_string(d->ntp_sec) + " " + std::to_string(d->rtp_time) + " " + std::to_string(d->pkt_count);
  else if (type == AVDT_RTCP_PT_RR)
    l += " " + std::to_string(d->frag_lost) + " " + std::to_string(d->packet_lost) + " " + std::to_string(d->jitter);
  else
    l += " " + std::string(reinterpret_cast<const char*>(d->cname), d->cname_len);
  emit(l);
}

void media_cback(uint8_t handle, uint8_t* p, uint32_t len, uint32_t ts, uint16_t seq, uint8_t, uint8_t) {
  unsigned long sum = 0;
  for (uint32_t i = 0; i < len; ++i) sum = (sum * 31 + p[i]) % 1000000007;
  emit("avdt_mux_media " + std::to_string(handle) + " " + std::to_string(len) + " " + std::to_string(seq) + " " +
       std::to_string(ts) + " " + std::to_string(sum));
}

// One multiplexed packet at a time, the next once the last is written.
void mux_pump() {
  if (!g_mux.handle || g_mux.left == 0) return;
  const uint32_t i = g_mux.sent;
  for (uint32_t k = 0; k < g_mux.len; ++k) g_mux.data[k] = uint8_t(i * 13 + k * 7);
  uint16_t r = AVDT_WriteDataReq(g_mux.handle, g_mux.data.data(), g_mux.len, i * 1000, 0x60, 0);
  if (r == AVDT_ERR_BAD_STATE_RESULT) return;  // still sending the last: its write done comes
  --g_mux.left;
  ++g_mux.sent;
  if (r != AVDT_SUCCESS) emit("avdt_mux_refused " + std::to_string(r));
  if (g_mux.left == 0) {
    emit("avdt_mux_done " + std::to_string(g_mux.handle) + " " + std::to_string(g_mux.sent));
    g_mux.handle = 0;
  }
}

tAVDT_STREAM_CFG sbc_caps(uint8_t max_bitpool) {
  tA2D_SBC_PARAMS p;
  p.samp_freq = A2D_SBC_IE_SAMP_FREQ_MSK;
  p.ch_mode = A2D_SBC_IE_CH_MD_MSK;
  p.block_len = A2D_SBC_IE_BLOCKS_MSK;
  p.num_subbands = A2D_SBC_IE_SUBBAND_MSK;
  p.alloc_mthd = A2D_SBC_IE_ALLOC_MD_MSK;
  p.min_bitpool = 2;
  p.max_bitpool = max_bitpool;
  tAVDT_STREAM_CFG c;
  A2D_BldSbcInfo(A2D_MEDIA_TYPE_AUDIO, &p, c.codec_info.data());
  c.num_codec = 1;
  c.psc_mask = AVDT_PSC_TRANS;
  return c;
}

// ---- commands ----
bool cmd_register(const Args& a, std::string* reply) {
  if (a.empty() || (a[0] != "src" && a[0] != "sink")) return fail(reply, "src or sink");
  unsigned long max_bp = 53, ctrl_mtu = 672, idle = 10;
  if (a.size() > 1 && !num(a, 1, 250, &max_bp, reply)) return false;
  if (a.size() > 2 && !num(a, 2, 1691, &ctrl_mtu, reply)) return false;
  if (a.size() > 3 && !num(a, 3, 255, &idle, reply)) return false;
  // AVDTP is registered once; each call adds a stream endpoint.
  static bool registered = false;
  if (!registered) {
    tAVDT_REG_SETTINGS s;
    s.ctrl_mtu = uint16_t(ctrl_mtu);
    s.idle_tout = uint8_t(idle);
    AVDT_Register(&s, ctrl_cback);
    registered = true;
  }
  tAVDT_STREAM_REG reg;
  reg.cfg = sbc_caps(uint8_t(max_bp));
  reg.p_ctrl_cback = ctrl_cback;
  reg.p_data_cback = data_cback;
  reg.p_report_cback = report_cback;
  reg.mtu = 895;
  reg.tsep = a[0] == "src" ? AVDT_TSEP_SRC : AVDT_TSEP_SNK;
  // Further words: report, delay, mux (TSIDs 1 and 2, media received into
  // a buffer), cp<N> (a content-protection element of N bytes), nsc<N>.
  for (size_t i = 4; i < a.size(); ++i) {
    unsigned long n = 0;
    if (a[i] == "report") {
      reg.cfg.psc_mask |= AVDT_PSC_REPORT;
    } else if (a[i] == "delay") {
      reg.cfg.psc_mask |= AVDT_PSC_DELAY_RPT;
    } else if (a[i] == "mux") {
      reg.cfg.psc_mask |= AVDT_PSC_MUX;
      reg.cfg.mux_mask = 0x80;
      reg.cfg.mux_tsid_media = 1;
      reg.cfg.mux_tsid_report = 2;
      reg.p_data_cback = nullptr;
      reg.p_media_cback = media_cback;
    } else if (a[i].rfind("cp", 0) == 0 && parse_uint(a[i].substr(2), &n) && n >= 2 && n <= 88) {
      reg.cfg.num_protect = 1;
      reg.cfg.protect_info[0] = uint8_t(n);
      for (unsigned long k = 0; k < n; ++k) reg.cfg.protect_info[1 + k] = uint8_t(k + 1);
    } else if (a[i].rfind("nsc", 0) == 0 && parse_uint(a[i].substr(3), &n) && n <= 7) {
      reg.nsc_mask = uint16_t(n);
    } else {
      return fail(reply, "bad word " + a[i]);
    }
  }
  uint8_t h = 0;
  if (AVDT_CreateStream(&h, &reg) != AVDT_SUCCESS) return fail(reply, "refused");
  g_reg_mask[h] = reg.cfg.psc_mask;
  if (reg.p_media_cback) AVDT_SetMediaBuf(h, g_media_buf.data(), uint32_t(g_media_buf.size()));
  *reply = std::to_string(h);
  return true;
}

bool cmd_sink_file(const Args& a, std::string* reply) {
  if (a.size() != 1) return fail(reply, "path");
  if (g_sink) std::fclose(g_sink);
  g_sink = std::fopen(a[0].c_str(), "wb");
  if (!g_sink) return fail(reply, "cannot open");
  return true;
}

bool cmd_discover(const Args& a, std::string* reply) {
  BD_ADDR bd;
  if (!addr_arg(a, 0, bd, reply)) return false;
  uint16_t r = AVDT_DiscoverReq(bd, g_seps, AVDT_NUM_SEPS, ctrl_cback);
  if (r) return fail(reply, "refused " + std::to_string(r));
  return true;
}

bool cmd_getcap(const Args& a, std::string* reply) {
  BD_ADDR bd;
  unsigned long seid = 0;
  if (!addr_arg(a, 0, bd, reply)) return false;
  if (!num(a, 1, 255, &seid, reply)) return false;
  bool all = a.size() > 2 && a[2] == "all";
  uint16_t r = all ? AVDT_GetAllCapReq(bd, uint8_t(seid), &g_peer_caps, ctrl_cback)
                   : AVDT_GetCapReq(bd, uint8_t(seid), &g_peer_caps, ctrl_cback);
  if (r) return fail(reply, "refused " + std::to_string(r));
  return true;
}

// One value of each field: 44.1 kHz, joint stereo, 16 blocks, 8 subbands,
// loudness, where both sides have it.
tA2D_SBC_PARAMS a2d_pick(const tA2D_SBC_PARAMS& a, const tA2D_SBC_PARAMS& b) {
  tA2D_SBC_PARAMS c;
  c.samp_freq = a.samp_freq & b.samp_freq & A2D_SBC_IE_SAMP_FREQ_44;
  c.ch_mode = a.ch_mode & b.ch_mode & A2D_SBC_IE_CH_MD_JOINT;
  c.block_len = a.block_len & b.block_len & A2D_SBC_IE_BLOCKS_16;
  c.num_subbands = a.num_subbands & b.num_subbands & A2D_SBC_IE_SUBBAND_8;
  c.alloc_mthd = a.alloc_mthd & b.alloc_mthd & A2D_SBC_IE_ALLOC_MD_L;
  return c;
}

// The configuration: 44.1 kHz joint stereo, 16 blocks, 8 subbands,
// loudness, and the bitpool range both sides can use.
bool cmd_open(const Args& a, std::string* reply) {
  unsigned long h = 0, seid = 0;
  BD_ADDR bd;
  if (!num(a, 0, 255, &h, reply)) return false;
  if (!addr_arg(a, 1, bd, reply)) return false;
  if (!num(a, 2, 255, &seid, reply)) return false;
  const tAVDT_STREAM_CFG* own = AVDT_GetCurrentConfig(uint8_t(h));
  if (!own) return fail(reply, "no stream");
  tA2D_SBC_PARAMS ours, theirs;
  tAVDT_STREAM_CFG caps = sbc_caps(53);
  A2D_ParsSbcInfo(&ours, caps.codec_info.data(), 7, true);
  // Without the peer's capabilities (none asked for) our own stand in.
  const tAVDT_STREAM_CFG& peer = g_peer_caps.num_codec ? g_peer_caps : caps;
  if (A2D_ParsSbcInfo(&theirs, peer.codec_info.data(), uint16_t(peer.codec_info[0] + 1), true))
    return fail(reply, "no peer capabilities");
  tA2D_SBC_PARAMS cfg = a2d_pick(ours, theirs);
  if (!A2D_SbcBitpoolRange(ours, theirs, &cfg.min_bitpool, &cfg.max_bitpool)) return fail(reply, "no bitpool");
  tAVDT_STREAM_CFG c;
  A2D_BldSbcInfo(A2D_MEDIA_TYPE_AUDIO, &cfg, c.codec_info.data());
  c.num_codec = 1;
  // The categories both sides offer (ours alone when the peer's are not known).
  uint16_t mask = h <= AVDT_NUM_SEPS ? g_reg_mask[h] : AVDT_PSC_TRANS;
  if (g_peer_caps.num_codec) mask &= uint16_t(g_peer_caps.psc_mask | AVDT_PSC_TRANS);
  c.psc_mask = uint16_t(mask | AVDT_PSC_TRANS);
  if (c.psc_mask & AVDT_PSC_MUX) c.mux_mask = 0x80;
  // A delay report goes to the endpoint opened toward.
  if (h <= AVDT_NUM_SEPS) g_peer_seid[h] = uint8_t(seid);
  uint16_t r = AVDT_OpenReq(uint8_t(h), bd, uint8_t(seid), &c);
  if (r) return fail(reply, "refused " + std::to_string(r));
  *reply = elem_hex(c);
  return true;
}

bool one_handle(const Args& a, uint16_t (*f)(const uint8_t*, uint8_t), std::string* reply) {
  if (a.empty() || a.size() > 4) return fail(reply, "handles");
  uint8_t hs[4];
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned long h = 0;
    if (!num(a, i, 255, &h, reply)) return false;
    hs[i] = uint8_t(h);
  }
  uint16_t r = f(hs, uint8_t(a.size()));
  if (r) return fail(reply, "refused " + std::to_string(r));
  return true;
}
bool cmd_start(const Args& a, std::string* reply) { return one_handle(a, AVDT_StartReq, reply); }
bool cmd_suspend(const Args& a, std::string* reply) { return one_handle(a, AVDT_SuspendReq, reply); }
bool cmd_close(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (!num(a, 0, 255, &h, reply)) return false;
  uint16_t r = AVDT_CloseReq(uint8_t(h));
  if (r) return fail(reply, "refused " + std::to_string(r));
  return true;
}

constexpr int kFramesPerPacket = 7;
constexpr int kSamplesPerFrame = 16 * 8;

tSBC_ENCODER g_enc;

// The encoder at the bit rate whose bitpool is the one given.
bool init_encoder(uint8_t bitpool) { return sbc_encoder_at_bitpool(g_enc, bitpool); }

void pump() {
  const size_t need = size_t(kFramesPerPacket * kSamplesPerFrame);
  // One packet at a time: the next goes once the last is reported written
  // (a packet written while the channel is congested waits in AVDTP).
  if ((g_src.pcm_at + need) * 2 > g_src.pcm.size()) g_src.left = 0;  // the signal is used up
  if (g_src.left && !g_src.writing) {
    auto* p = static_cast<BT_HDR*>(
        GKI_getbuf(UINT16(BT_HDR_SIZE + AVDT_MEDIA_OFFSET + 1 + SBC_MAX_FRAME_LEN * kFramesPerPacket)));
    if (!p) return;  // the next report goes on
    p->offset = AVDT_MEDIA_OFFSET;
    p->event = 0;
    p->layer_specific = 0;
    uint8_t* d = bt_hdr_data(p);
    g_enc.ps16PcmBuffer = std::span<const int16_t>(g_src.pcm).subspan(g_src.pcm_at * 2, need * 2);
    g_enc.pu8Packet = std::span<uint8_t>(d + 1, SBC_MAX_FRAME_LEN * kFramesPerPacket);
    g_enc.u8NumPacketToEncode = kFramesPerPacket;
    int n = SBC_Encoder(g_enc);
    A2D_BldSbcMplHdr(d, false, false, false, uint8_t(n));
    p->len = UINT16(1 + g_enc.u32NextPacket);
    uint32_t ts = uint32_t(g_src.pcm_at);
    g_src.pcm_at += size_t(n) * kSamplesPerFrame;
    --g_src.left;
    ++g_src.sent;
    g_src.writing = true;
    AVDT_WriteReq(g_src.handle, p, ts, kSbcPt);
    return;
  }
  if (g_src.left == 0 && g_src.sent) {
    emit("avdt_stream_done " + std::to_string(g_src.handle) + " " + std::to_string(g_src.sent) + " " +
         std::to_string(g_src.bitpool));
    g_src.sent = 0;
  }
}

// Streams packets of 7 frames each of the test signal (continuing where
// the last run stopped); the bitpool is the one wanted (avdt_bitpool)
// clamped to the configured range.
bool cmd_stream(const Args& a, std::string* reply) {
  unsigned long h = 0, n = 0;
  if (!num(a, 0, 255, &h, reply) || !num(a, 1, 100000, &n, reply)) return false;
  const tAVDT_STREAM_CFG* cfg = AVDT_GetCurrentConfig(uint8_t(h));
  if (!cfg) return fail(reply, "no stream");
  tA2D_SBC_PARAMS p;
  if (A2D_ParsSbcInfo(&p, cfg->codec_info.data(), uint16_t(cfg->codec_info[0] + 1), false))
    return fail(reply, "not configured");
  if (g_src.pcm.empty()) {
    g_src.pcm = sbc_test::tones_and_noise(size_t(2000) * kFramesPerPacket * kSamplesPerFrame, 2, 44100.0);
    g_src.pcm_at = 0;
    g_src.bitpool = A2D_SbcClampBitpool(g_wanted_bitpool, p.min_bitpool, p.max_bitpool);
    if (!init_encoder(g_src.bitpool)) return fail(reply, "encoder refused");
  }
  g_src.handle = uint8_t(h);
  g_src.left = uint32_t(n);
  *reply = std::to_string(g_src.bitpool);
  pump();
  return true;
}

// RECONFIGURE with the current codec element and a new maximum bitpool.
bool cmd_reconfig(const Args& a, std::string* reply) {
  unsigned long h = 0, max_bp = 0;
  if (!num(a, 0, 255, &h, reply) || !num(a, 1, 250, &max_bp, reply)) return false;
  const tAVDT_STREAM_CFG* cur = AVDT_GetCurrentConfig(uint8_t(h));
  if (!cur || !cur->num_codec) return fail(reply, "not configured");
  tAVDT_STREAM_CFG c = *cur;
  c.codec_info[6] = uint8_t(max_bp);
  uint16_t r = AVDT_ReconfigReq(uint8_t(h), &c);
  if (r) return fail(reply, "refused " + std::to_string(r));
  *reply = elem_hex(c);
  return true;
}

bool cmd_reconfig_answer(const Args& a, std::string* reply) {
  unsigned long e = 0;
  if (!num(a, 0, 255, &e, reply)) return false;
  g_reconfig_err = uint8_t(e);
  return true;
}

// SECURITY_CONTROL carrying len bytes 1, 2, 3 ...
bool cmd_security(const Args& a, std::string* reply) {
  unsigned long h = 0, len = 0;
  if (!num(a, 0, 255, &h, reply) || !num(a, 1, 500, &len, reply)) return false;
  std::vector<uint8_t> d(len);
  for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i + 1);
  uint16_t r = AVDT_SecurityReq(uint8_t(h), d.data(), uint16_t(d.size()));
  if (r) return fail(reply, "refused " + std::to_string(r));
  return true;
}

bool cmd_delay(const Args& a, std::string* reply) {
  unsigned long h = 0, delay = 0;
  if (!num(a, 0, AVDT_NUM_SEPS, &h, reply) || !num(a, 1, 0xFFFF, &delay, reply)) return false;
  uint16_t r = AVDT_DelayReport(uint8_t(h), g_peer_seid[h], uint16_t(delay));
  if (r) return fail(reply, "refused " + std::to_string(r));
  return true;
}

bool handle_req(const Args& a, uint16_t (*f)(uint8_t), std::string* reply) {
  unsigned long h = 0;
  if (!num(a, 0, 255, &h, reply)) return false;
  uint16_t r = f(uint8_t(h));
  if (r) return fail(reply, "refused " + std::to_string(r));
  return true;
}
bool cmd_abort(const Args& a, std::string* reply) { return handle_req(a, AVDT_AbortReq, reply); }
bool cmd_getconfig(const Args& a, std::string* reply) { return handle_req(a, AVDT_GetConfigReq, reply); }
bool cmd_remove(const Args& a, std::string* reply) { return handle_req(a, AVDT_RemoveStream, reply); }

bool cmd_report(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (!num(a, 0, 255, &h, reply) || a.size() < 2) return fail(reply, "handle and sr|rr|sdes");
  tAVDT_REPORT_DATA d;
  uint8_t type = AVDT_RTCP_PT_SDES;
  static const char kName[] = "kvld-sink";
  if (a[1] == "sr") {
    type = AVDT_RTCP_PT_SR;
    d.ntp_sec = 3000;
    d.rtp_time = 896;
    d.pkt_count = 500;
  } else if (a[1] == "rr") {
    type = AVDT_RTCP_PT_RR;
    d.frag_lost = 3;
    d.packet_lost = 0x1234567;  // cut to 24 bits
    d.jitter = 77;
  } else {
    d.cname = reinterpret_cast<const uint8_t*>(kName);
    d.cname_len = uint8_t(sizeof(kName) - 1);
  }
  *reply = std::to_string(AVDT_SendReport(uint8_t(h), type, &d));
  return true;
}

bool cmd_mux_write(const Args& a, std::string* reply) {
  unsigned long h = 0, len = 0, n = 0;
  if (!num(a, 0, 255, &h, reply) || !num(a, 1, 4000, &len, reply) || !num(a, 2, 10000, &n, reply)) return false;
  g_mux = MuxSource{};
  g_mux.handle = uint8_t(h);
  g_mux.len = uint32_t(len);
  g_mux.left = uint32_t(n);
  g_mux.data.assign(len, 0);
  mux_pump();
  return true;
}

// The A2DP record of this side, and the search for a peer's.
bool cmd_record(const Args& a, std::string* reply) {
  unsigned long features = 0;
  if (a.size() < 3 || (a[0] != "src" && a[0] != "sink")) return fail(reply, "<src|sink> <name> <provider> [features]");
  if (a.size() > 3 && !num(a, 3, 0xFFFF, &features, reply)) return false;
  uint32_t rec = SDP_CreateRecord();
  uint8_t r = A2D_AddRecord(a[0] == "src" ? A2D_UUID_AUDIO_SOURCE : A2D_UUID_AUDIO_SINK, a[1].c_str(), a[2].c_str(),
                            uint16_t(features), rec);
  *reply = hex(r);
  return r == A2D_SUCCESS;
}

alignas(8) std::array<uint8_t, 2000> g_find_db{};

// A record's text as shown: its length counts the terminating zero the
// record was stored with.
std::string record_text(const char* p, uint16_t len) {
  std::string t(p ? p : "", p ? len : 0);
  while (!t.empty() && t.back() == '\0') t.pop_back();
  return t;
}

void find_cback(bool found, tA2D_SERVICE* s) {
  std::string l = "avdt_find " + std::to_string(found ? 1 : 0);
  if (found)
    l += " " + hex(s->features) + " " + hex(s->avdt_version) + " " + record_text(s->p_service_name, s->service_len) +
         " " + record_text(s->p_provider_name, s->provider_len);
  emit(l);
}

bool cmd_find(const Args& a, std::string* reply) {
  BD_ADDR bd;
  if (!addr_arg(a, 0, bd, reply) || a.size() < 2) return fail(reply, "<bd_addr> <src|sink>");
  tA2D_SDP_DB_PARAMS p;
  p.db_len = uint32_t(g_find_db.size());
  p.p_db = reinterpret_cast<tSDP_DISC_DATABASE*>(g_find_db.data());
  uint8_t r = A2D_FindService(a[1] == "src" ? A2D_UUID_AUDIO_SOURCE : A2D_UUID_AUDIO_SINK, bd, &p, find_cback);
  *reply = hex(r);
  return true;
}

// Raw bytes (hex) on an L2CAP channel: a hand-made AVDTP peer.
bool cmd_raw(const Args& a, std::string* reply) {
  unsigned long lcid = 0;
  if (!num(a, 0, 0xFFFF, &lcid, reply) || a.size() != 2 || a[1].size() % 2) return fail(reply, "<lcid> <hex>");
  std::vector<uint8_t> d;
  for (size_t i = 0; i < a[1].size(); i += 2) {
    unsigned long b = 0;
    if (!parse_uint("0x" + a[1].substr(i, 2), &b)) return fail(reply, "bad hex");
    d.push_back(uint8_t(b));
  }
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + AVDT_MEDIA_OFFSET + d.size())));
  if (!p) return fail(reply, "no buffer");
  p->offset = AVDT_MEDIA_OFFSET;
  p->len = UINT16(d.size());
  p->event = 0;
  p->layer_specific = 0;
  std::copy(d.begin(), d.end(), bt_hdr_data(p));
  *reply = std::to_string(L2CA_DataWrite(UINT16(lcid), p));
  return true;
}

bool cmd_bitpool(const Args& a, std::string* reply) {
  unsigned long b = 0;
  if (!num(a, 0, 255, &b, reply)) return false;
  g_wanted_bitpool = int(b);
  return true;
}

const Registrar kAvdt({
    {"avdt_register", "<src|sink> [max_bitpool] [ctrl_mtu] [idle_s] [report|delay|mux|cp<N>|nsc<N>]...", cmd_register},
    {"avdt_sink_file", "<path>", cmd_sink_file},
    {"avdt_discover", "<bd_addr>", cmd_discover},
    {"avdt_getcap", "<bd_addr> <seid> [all]", cmd_getcap},
    {"avdt_open", "<handle> <bd_addr> <seid>", cmd_open},
    {"avdt_start", "<handle>...", cmd_start},
    {"avdt_suspend", "<handle>...", cmd_suspend},
    {"avdt_close", "<handle>", cmd_close},
    {"avdt_bitpool", "<wanted bitpool>", cmd_bitpool},
    {"avdt_stream", "<handle> <packets>", cmd_stream},
    {"avdt_reconfig", "<handle> <max_bitpool>", cmd_reconfig},
    {"avdt_reconfig_answer", "<err>", cmd_reconfig_answer},
    {"avdt_security", "<handle> <len>", cmd_security},
    {"avdt_delay", "<handle> <delay>", cmd_delay},
    {"avdt_abort", "<handle>", cmd_abort},
    {"avdt_getconfig", "<handle>", cmd_getconfig},
    {"avdt_remove", "<handle>", cmd_remove},
    {"avdt_report", "<handle> <sr|rr|sdes>", cmd_report},
    {"avdt_mux_write", "<handle> <len> <packets>", cmd_mux_write},
    {"avdt_record", "<src|sink> <name> <provider> [features]", cmd_record},
    {"avdt_find", "<bd_addr> <src|sink>", cmd_find},
    {"avdt_raw", "<lcid> <hex>", cmd_raw},
}, [] { on_peer_msg(kAvdtPumpMsg, on_pump_msg); });

}  // namespace
}  // namespace kvl_peer
