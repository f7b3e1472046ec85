// Fuzz target of AVDTP's runtime: the channel and stream state machines
// fed with received signalling and media packets, API requests, timer
// expiries, congestion and transport channels opening and closing, in any
// order. Byte 0 is the signalling channel's peer MTU above 48, byte 1
// the endpoints' options; then records {op, length, bytes}. What the layer
// sends goes to channel ids L2CAP does not know and is freed. At the end
// every channel is lost, and every buffer must be back in its pool.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/gki/gki.h"
#include "stack/avdt/avdt_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/btu_neighbours.h"
#include "stack/sdp/sdp_fuzz_common.h"
#include "platform/testing/fuzz_packets.h"

namespace {

constexpr UINT16 kLcid = 0x0040;
const BD_ADDR kPeer = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};
std::array<uint8_t, 700> g_media_buf{};
std::array<tAVDT_SEP_ENTRY, 3> g_seps{};
tAVDT_STREAM_CFG g_caps;
bool g_answer_config = true;

void touch(const tAVDT_SIG_MSG* m) {
  if (!m) return;
  volatile uint8_t sink = m->hdr.err_code;
  if (m->p_cfg) sink = sink ^ m->p_cfg->codec_info[m->p_cfg->codec_info[0] % AVDT_CODEC_SIZE];
  for (uint16_t i = 0; m->p_data && i < m->data_len; ++i) sink = sink ^ m->p_data[i];
}

void ctrl(uint8_t handle, const uint8_t*, uint8_t event, const tAVDT_SIG_MSG* m) {
  touch(m);
  // Answers re-enter the state machines from inside them, as a user's do.
  if (event == AVDT_CONFIG_IND_EVT && m && g_answer_config) AVDT_ConfigRsp(handle, m->hdr.label, 0, 0);
  if (event == AVDT_RECONFIG_IND_EVT && m) AVDT_ReconfigRsp(handle, m->hdr.label, 0, 0);
  if (event == AVDT_SECURITY_IND_EVT && m) AVDT_SecurityRsp(handle, m->hdr.label, 0, m->p_data, m->data_len);
}
void data(uint8_t, BT_HDR* p, uint32_t, uint8_t) { GKI_freebuf(p); }
void media(uint8_t, uint8_t* p, uint32_t len, uint32_t, uint16_t, uint8_t, uint8_t) {
  if (len && (p < g_media_buf.data() || p + len > g_media_buf.data() + g_media_buf.size())) __builtin_trap();
}
void report(uint8_t, uint8_t, const tAVDT_REPORT_DATA*) {}

// The kernel, the device manager and L2CAP (and SDP, unused here) as the
// SDP targets start them.
bool start() {
  sdp_fuzz::start();
  return true;
}

tAVDT_STREAM_CFG sbc(uint16_t mask) {
  tAVDT_STREAM_CFG c;
  const uint8_t e[] = {6, 0, 0, 0xFF, 0xFF, 2, 53};
  std::memcpy(c.codec_info.data(), e, sizeof e);
  c.num_codec = 1;
  c.psc_mask = mask;
  c.mux_tsid_media = 1;
  c.mux_tsid_report = 2;
  return c;
}

BT_HDR* packet(const uint8_t* d, size_t n) { return kvl_fuzz::packet_buf(d, n); }

// The transport channel entries the layer opened or waits for come up.
void open_pending(uint16_t peer_mtu) {
  for (auto& t : avdt_cb.ad.tc_tbl) {
    if (t.state != AVDT_AD_ST_CONN && t.state != AVDT_AD_ST_ACP) continue;
    avdt_ad_set_lcid(&t, uint16_t(kLcid + 1 + t.tcid));
    t.peer_mtu = peer_mtu;
    t.state = AVDT_AD_ST_CFG;
    t.cfg_flags |= AVDT_L2C_CFG_IND_DONE | AVDT_L2C_CFG_CFM_DONE;
    avdt_ad_tc_open_ind(&t);
    return;
  }
}

void api(uint8_t which, const uint8_t* d, size_t n) {
  const uint8_t h = uint8_t(1 + (n ? d[0] % 2 : 0));
  const uint8_t seid = uint8_t(n > 1 ? d[1] : 1);
  tAVDT_STREAM_CFG cfg = sbc(uint16_t(AVDT_PSC_TRANS | (n > 2 ? (d[2] & (AVDT_PSC_REPORT | AVDT_PSC_MUX)) : 0)));
  cfg.codec_info[3] = 0x21;
  cfg.codec_info[4] = 0x15;
  switch (which % 16) {
    case 0: AVDT_DiscoverReq(kPeer, g_seps.data(), uint8_t(g_seps.size()), ctrl); break;
    case 1: AVDT_GetCapReq(kPeer, seid, &g_caps, ctrl); break;
    case 2: AVDT_GetAllCapReq(kPeer, seid, &g_caps, ctrl); break;
    case 3: AVDT_OpenReq(h, kPeer, seid, &cfg); break;
    case 4: { uint8_t hs[] = {1, 2}; AVDT_StartReq(hs, uint8_t(1 + (n > 1 ? d[1] % 2 : 0))); break; }
    case 5: { uint8_t hs[] = {1, 2}; AVDT_SuspendReq(hs, uint8_t(1 + (n > 1 ? d[1] % 2 : 0))); break; }
    case 6: AVDT_CloseReq(h); break;
    case 7: AVDT_AbortReq(h); break;
    case 8: AVDT_ReconfigReq(h, &cfg); break;
    case 9: AVDT_SecurityReq(h, d, uint16_t(n)); break;
    case 10: AVDT_DelayReport(h, seid, uint16_t(n > 2 ? d[2] << 8 : 0)); break;
    case 11: {
      auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + AVDT_MEDIA_OFFSET + n)));
      if (!p) break;
      p->offset = AVDT_MEDIA_OFFSET;
      p->len = UINT16(n);
      AVDT_WriteReq(h, p, 0, 0x60);
      break;
    }
    case 12: AVDT_WriteDataReq(h, g_media_buf.data(), uint32_t(std::min<size_t>(n * 37, g_media_buf.size())), 0, 0x60, 0); break;
    case 13: { tAVDT_REPORT_DATA r; AVDT_SendReport(h, uint8_t(200 + seid % 3), &r); break; }
    case 14: AVDT_GetConfigReq(h); break;
    default: AVDT_RemoveStream(h); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  static bool started = start();
  (void)started;
  if (size < 2) return 0;
  tAVDT_REG_SETTINGS s;
  s.ctrl_mtu = 48;
  AVDT_Register(&s, ctrl);
  avdt_cb.trace_level = 0;
  const uint16_t peer_mtu = uint16_t(48 + in[0]);
  g_answer_config = in[1] & 0x80;
  for (uint8_t i = 0; i < 2; ++i) {
    tAVDT_STREAM_REG reg;
    reg.cfg = sbc(uint16_t(AVDT_PSC_TRANS | (in[1] & (i ? AVDT_PSC_MUX | AVDT_PSC_REPORT : AVDT_PSC_REPORT)) |
                           ((in[1] & 1) ? AVDT_PSC_DELAY_RPT : 0)));
    reg.p_ctrl_cback = ctrl;
    reg.p_data_cback = i ? nullptr : data;
    reg.p_media_cback = media;
    reg.p_report_cback = report;
    reg.tsep = i;
    reg.nsc_mask = uint16_t((in[1] >> 3) & 7);
    uint8_t h = 0;
    AVDT_CreateStream(&h, &reg);
    AVDT_SetMediaBuf(h, g_media_buf.data(), uint32_t(g_media_buf.size()));
  }
  // The peer's signalling channel is open.
  tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_alloc(kPeer);
  tAVDT_TC_ENTRY* p_sig = avdt_ad_tc_tbl_alloc(p_ccb);
  p_sig->tcid = 0;
  p_sig->peer_mtu = peer_mtu;
  p_sig->state = AVDT_AD_ST_CFG;
  p_sig->cfg_flags = AVDT_L2C_CFG_CONN_ACP | AVDT_L2C_CFG_IND_DONE | AVDT_L2C_CFG_CFM_DONE;
  avdt_ad_set_lcid(p_sig, kLcid);
  avdt_ad_tc_open_ind(p_sig);

  size_t pos = 2;
  for (int ops = 0; pos + 2 <= size && ops < 64; ++ops) {
    const uint8_t op = in[pos];
    size_t n = in[pos + 1];
    pos += 2;
    if (n > size - pos) n = size - pos;
    const uint8_t* d = in + pos;
    pos += n;
    switch (op % 8) {
      case 0:
      case 1:
        if (BT_HDR* p = packet(d, n)) avdt_l2c_appl.pL2CA_DataInd_Cb(kLcid, p);
        break;
      case 2:
        // A media or reporting channel's packet.
        if (BT_HDR* p = packet(d, n)) avdt_l2c_appl.pL2CA_DataInd_Cb(uint16_t(kLcid + 1 + 1 + (op >> 3) % 4), p);
        break;
      case 3:
        api(uint8_t(op >> 3), d, n);
        break;
      case 4: {
        // A running timer expires.
        tGKI_TIMER_ENTRY* t = (op >> 3) % 2 ? &avdt_cb.scb[(op >> 4) % 2].timer_entry : &avdt_cb.ccb[0].timer_entry;
        if (t->ticks != GKI_TIMER_LIST_NOT_IN_USE) {
          btu_stop_timer(t);
          avdt_process_timeout(t);
        }
        break;
      }
      case 5:
        open_pending(uint16_t(48 + (n ? d[0] * 4 : 0)));
        break;
      case 6: {
        // Congestion on or off on one of the channels.
        uint16_t lcid = uint16_t(kLcid + ((op >> 3) % 4 ? 1 + (op >> 3) % 4 + 1 : 0));
        avdt_l2c_appl.pL2CA_CongestionStatus_Cb(lcid, (op >> 5) & 1);
        break;
      }
      default: {
        // A media or reporting channel closes.
        uint16_t lcid = uint16_t(kLcid + 2 + (op >> 3) % 4);
        avdt_l2c_appl.pL2CA_DisconnectInd_Cb(lcid, FALSE);
        break;
      }
    }
  }
  // Every channel is lost: media and reporting first, then signalling.
  for (auto& t : avdt_cb.ad.tc_tbl)
    if (t.state != AVDT_AD_ST_UNUSED && t.tcid != 0) avdt_ad_tc_close_ind(&t, 0);
  for (auto& t : avdt_cb.ad.tc_tbl)
    if (t.state != AVDT_AD_ST_UNUSED) avdt_ad_tc_close_ind(&t, 0);
  for (auto& c : avdt_cb.ccb)
    if (c.allocated) avdt_ccb_dealloc(&c, nullptr);
  for (auto& sc : avdt_cb.scb)
    if (sc.allocated) avdt_scb_dealloc(&sc, nullptr);
  sdp_fuzz::finish();  // every buffer back in its pool
  return 0;
}
