// AVDTP's public interface: each request checks its arguments, finds or
// allocates the control block it needs and raises an event on the channel
// or stream state machine; the timer entry point; media writes and
// reports.
#include <algorithm>
#include <cstring>

#include "stack/avdt/avdt_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/btu/btu_neighbours.h"

namespace {

constexpr uint16_t AVDT_PSC_MASK_REFUSED = 0xFEB9;  // any category but 1, 2, 6 and 8

tAVDT_SIG_BLOCK* ccb_for(const BD_ADDR bd) {
  tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_by_bd(bd);
  return p_ccb ? p_ccb : avdt_ccb_alloc(bd);
}

uint16_t getcap_req(const BD_ADDR bd, uint8_t seid, tAVDT_STREAM_CFG* cfg, tAVDT_EVT_CBACK cback, uint8_t sig) {
  if (seid < 1 || seid > 62) {
    AVDT_TRACE_ERROR("seid: %d", seid);
    return AVDT_BAD_PARAMS;
  }
  if (!bd || !cfg) return AVDT_BAD_PARAMS;
  tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_by_bd(bd);
  if (p_ccb && p_ccb->proc_busy) return AVDT_BUSY;
  if (!p_ccb && !(p_ccb = avdt_ccb_alloc(bd))) return AVDT_NO_RESOURCES;
  tAVDT_CCB_EVT e;
  e.msg.hdr.seid = seid;
  e.p_cfg = cfg;
  e.p_cback = cback;
  e.getcap_sig = sig;
  avdt_ccb_event(p_ccb, AVDT_CCB_API_GETCAP_REQ_EVT, &e);
  return AVDT_SUCCESS;
}

uint16_t start_suspend_req(const uint8_t* handles, uint8_t count, uint8_t event) {
  if (!handles || count < 1 || count > AVDT_NUM_SEPS) return AVDT_BAD_PARAMS;
  tAVDT_STREAM_BLOCK* p_scb = nullptr;
  for (uint8_t i = 0; i < count; ++i)
    if (!(p_scb = avdt_scb_by_hdl(handles[i]))) return AVDT_BAD_HANDLE;
  if (!p_scb->p_ccb) return AVDT_BAD_HANDLE;
  tAVDT_CCB_EVT e;
  std::copy(handles, handles + count, e.msg.seid_list.begin());
  e.msg.num_seps = count;
  avdt_ccb_event(p_scb->p_ccb, event, &e);
  return AVDT_SUCCESS;
}

// A stream request carrying the answer to a peer's command.
uint16_t stream_rsp(uint8_t handle, uint8_t label, uint8_t err_code, uint8_t category, uint8_t event,
                    const uint8_t* data = nullptr, uint16_t len = 0) {
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!p_scb) return AVDT_BAD_HANDLE;
  tAVDT_SCB_EVT e;
  e.msg.hdr.label = label;
  e.msg.hdr.err_code = err_code;
  e.msg.hdr.err_param = category;
  e.msg.p_data = data;
  e.msg.data_len = len;
  avdt_scb_event(p_scb, event, &e);
  return AVDT_SUCCESS;
}

uint16_t stream_req(uint8_t handle, uint8_t event) {
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!p_scb) return AVDT_BAD_HANDLE;
  avdt_scb_event(p_scb, event, nullptr);
  return AVDT_SUCCESS;
}

}  // namespace

void AVDT_Register(const tAVDT_REG_SETTINGS* settings, tAVDT_EVT_CBACK conn_cback) {
  if (!avdt_cb.registered) L2CA_Register(AVDT_PSM, &avdt_l2c_appl);
  const uint8_t sec = settings ? settings->sec_mask : 0;
  BTM_SetSecurityLevel(TRUE, "", AVDT_SEC_SERVICE, sec, AVDT_PSM, AVDT_MX_PROTO, 0);
  BTM_SetSecurityLevel(FALSE, "", AVDT_SEC_SERVICE, sec, AVDT_PSM, AVDT_MX_PROTO, 0);
  for (uint32_t chan : {1u, 2u}) {
    BTM_SetSecurityLevel(TRUE, "", AVDT_SEC_SERVICE_MEDIA, 0, AVDT_PSM, AVDT_MX_PROTO, chan);
    BTM_SetSecurityLevel(FALSE, "", AVDT_SEC_SERVICE_MEDIA, 0, AVDT_PSM, AVDT_MX_PROTO, chan);
  }
  avdt_scb_init();
  avdt_ccb_init();
  avdt_ad_init();
  avdt_cb.trace_level = BT_TRACE_LEVEL_WARNING;
  avdt_cb.rcb = settings ? *settings : tAVDT_REG_SETTINGS{};
  avdt_cb.p_conn_cback = conn_cback;
  avdt_cb.registered = true;
}

void AVDT_Deregister() {
  if (avdt_cb.registered) L2CA_Deregister(AVDT_PSM);
  avdt_cb.registered = false;
}

uint8_t AVDT_SetTraceLevel(uint8_t new_level) {
  if (new_level != BT_TRACE_LEVEL_QUERY) avdt_cb.trace_level = new_level;
  return avdt_cb.trace_level;
}

void AVDT_WriteMultiAv() {}

void avdt_process_timeout(tGKI_TIMER_ENTRY* p_tle) {
  if (!p_tle) return;
  for (auto& c : avdt_cb.ccb) {
    if (!c.allocated || &c.timer_entry != p_tle) continue;
    uint8_t event = p_tle->event == BTU_TTYPE_AVDT_CCB_RET   ? AVDT_CCB_RET_TOUT_EVT
                    : p_tle->event == BTU_TTYPE_AVDT_CCB_RSP ? AVDT_CCB_RSP_TOUT_EVT
                    : p_tle->event == BTU_TTYPE_AVDT_CCB_IDLE ? AVDT_CCB_IDLE_TOUT_EVT
                                                              : AVDT_CCB_NUM_EVENTS;
    if (event == AVDT_CCB_NUM_EVENTS) return;
    tAVDT_CCB_EVT e;
    e.msg.hdr.err_code = AVDT_ERR_TIMEOUT;
    avdt_ccb_event(&c, event, &e);
    return;
  }
  for (auto& s : avdt_cb.scb)
    if (s.allocated && &s.timer_entry == p_tle && p_tle->event == BTU_TTYPE_AVDT_SCB_TC) {
      avdt_scb_event(&s, AVDT_SCB_TC_TOUT_EVT, nullptr);
      return;
    }
}

uint16_t AVDT_CreateStream(uint8_t* handle, const tAVDT_STREAM_REG* reg) {
  if (!handle || !reg || !reg->p_ctrl_cback || (reg->cfg.psc_mask & AVDT_PSC_MASK_REFUSED)) return AVDT_BAD_PARAMS;
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_alloc(reg);
  if (!p_scb) return AVDT_NO_RESOURCES;
  *handle = avdt_scb_to_hdl(p_scb);
  return AVDT_SUCCESS;
}

uint16_t AVDT_RemoveStream(uint8_t handle) { return stream_req(handle, AVDT_SCB_API_REMOVE_EVT); }

uint16_t AVDT_SetMediaBuf(uint8_t handle, uint8_t* buf, uint32_t len) {
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!p_scb) return AVDT_BAD_HANDLE;
  if (buf && !p_scb->cs.p_media_cback) return AVDT_NO_RESOURCES;
  p_scb->p_media_buf = buf;
  p_scb->media_buf_len = buf ? len : 0;
  return AVDT_SUCCESS;
}

uint16_t AVDT_DiscoverReq(const BD_ADDR bd, tAVDT_SEP_ENTRY* seps, uint8_t max, tAVDT_EVT_CBACK cback) {
  if (!bd) return AVDT_BAD_PARAMS;
  tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_by_bd(bd);
  if (p_ccb && p_ccb->proc_busy) return AVDT_BUSY;
  if (!p_ccb && !(p_ccb = avdt_ccb_alloc(bd))) return AVDT_NO_RESOURCES;
  tAVDT_CCB_EVT e;
  e.p_sep_info = seps;
  e.num_seps = seps ? max : 0;
  e.p_cback = cback;
  avdt_ccb_event(p_ccb, AVDT_CCB_API_DISCOVER_REQ_EVT, &e);
  return AVDT_SUCCESS;
}

uint16_t AVDT_GetCapReq(const BD_ADDR bd, uint8_t seid, tAVDT_STREAM_CFG* cfg, tAVDT_EVT_CBACK cback) {
  return getcap_req(bd, seid, cfg, cback, AVDT_SIG_GETCAP);
}

uint16_t AVDT_GetAllCapReq(const BD_ADDR bd, uint8_t seid, tAVDT_STREAM_CFG* cfg, tAVDT_EVT_CBACK cback) {
  return getcap_req(bd, seid, cfg, cback, AVDT_SIG_GET_ALLCAP);
}

uint16_t AVDT_ConnectReq(const BD_ADDR bd, uint8_t sec_mask, tAVDT_EVT_CBACK cback) {
  if (!bd) return AVDT_BAD_PARAMS;
  tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_by_bd(bd);
  if (p_ccb && !p_ccb->ll_opened) {
    AVDT_TRACE_ERROR("AVDT_ConnectReq: CCB LL is in the middle of opening");
    return AVDT_BUSY;
  }
  if (!p_ccb && !(p_ccb = avdt_ccb_alloc(bd))) return AVDT_NO_RESOURCES;
  tAVDT_CCB_EVT e;
  e.p_cback = cback;
  e.sec_mask = sec_mask;
  avdt_ccb_event(p_ccb, AVDT_CCB_API_CONNECT_REQ_EVT, &e);
  return AVDT_SUCCESS;
}

uint16_t AVDT_DisconnectReq(const BD_ADDR bd, tAVDT_EVT_CBACK cback) {
  tAVDT_SIG_BLOCK* p_ccb = bd ? avdt_ccb_by_bd(bd) : nullptr;
  if (!p_ccb) return AVDT_BAD_PARAMS;
  tAVDT_CCB_EVT e;
  e.p_cback = cback;
  avdt_ccb_event(p_ccb, AVDT_CCB_API_DISCONNECT_REQ_EVT, &e);
  return AVDT_SUCCESS;
}

uint16_t AVDT_StartReq(const uint8_t* handles, uint8_t count) {
  return start_suspend_req(handles, count, AVDT_CCB_API_START_REQ_EVT);
}

uint16_t AVDT_SuspendReq(const uint8_t* handles, uint8_t count) {
  return start_suspend_req(handles, count, AVDT_CCB_API_SUSPEND_REQ_EVT);
}

uint16_t AVDT_OpenReq(uint8_t handle, const BD_ADDR bd, uint8_t seid, const tAVDT_STREAM_CFG* cfg) {
  if (seid < 1 || seid > 62 || !cfg || !bd) return AVDT_BAD_PARAMS;
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!p_scb) return AVDT_BAD_HANDLE;
  tAVDT_SIG_BLOCK* p_ccb = ccb_for(bd);
  if (!p_ccb) return AVDT_NO_RESOURCES;
  tAVDT_SCB_EVT e;
  e.msg.hdr.seid = seid;
  e.ccb_idx = avdt_ccb_to_idx(p_ccb);
  e.cfg = *cfg;
  e.msg.int_seid = handle;
  avdt_scb_event(p_scb, AVDT_SCB_API_SETCONFIG_REQ_EVT, &e);
  return AVDT_SUCCESS;
}

uint16_t AVDT_ConfigRsp(uint8_t handle, uint8_t label, uint8_t err_code, uint8_t category) {
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!p_scb || !p_scb->in_use) return AVDT_BAD_HANDLE;
  return stream_rsp(handle, label, err_code, category,
                    err_code == 0 ? AVDT_SCB_API_SETCONFIG_RSP_EVT : AVDT_SCB_API_SETCONFIG_REJ_EVT);
}

uint16_t AVDT_CloseReq(uint8_t handle) { return stream_req(handle, AVDT_SCB_API_CLOSE_REQ_EVT); }

uint16_t AVDT_AbortReq(uint8_t handle) { return stream_req(handle, AVDT_SCB_API_ABORT_REQ_EVT); }

uint16_t AVDT_GetConfigReq(uint8_t handle) { return stream_req(handle, AVDT_SCB_API_GETCONFIG_REQ_EVT); }

uint16_t AVDT_ReconfigReq(uint8_t handle, const tAVDT_STREAM_CFG* cfg) {
  if (!cfg) return AVDT_BAD_PARAMS;
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!p_scb) return AVDT_BAD_HANDLE;
  tAVDT_SCB_EVT e;
  e.cfg = *cfg;
  e.cfg.psc_mask = 0;  // only codec and content protection are reconfigured
  avdt_scb_event(p_scb, AVDT_SCB_API_RECONFIG_REQ_EVT, &e);
  return AVDT_SUCCESS;
}

uint16_t AVDT_ReconfigRsp(uint8_t handle, uint8_t label, uint8_t err_code, uint8_t category) {
  return stream_rsp(handle, label, err_code, category, AVDT_SCB_API_RECONFIG_RSP_EVT);
}

uint16_t AVDT_SecurityReq(uint8_t handle, const uint8_t* data, uint16_t len) {
  return stream_rsp(handle, 0, 0, 0, AVDT_SCB_API_SECURITY_REQ_EVT, data, len);
}

uint16_t AVDT_SecurityRsp(uint8_t handle, uint8_t label, uint8_t err_code, const uint8_t* data, uint16_t len) {
  return stream_rsp(handle, label, err_code, 0, AVDT_SCB_API_SECURITY_RSP_EVT, data, len);
}

uint16_t AVDT_DelayReport(uint8_t handle, uint8_t seid, uint16_t delay) {
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!p_scb) return AVDT_BAD_HANDLE;
  tAVDT_SCB_EVT e;
  e.msg.hdr.seid = seid;
  e.msg.delay = delay;
  avdt_scb_event(p_scb, AVDT_SCB_API_DELAY_RPT_REQ, &e);
  return AVDT_SUCCESS;
}

uint16_t AVDT_WriteReq(uint8_t handle, BT_HDR* buf, uint32_t time_stamp, uint8_t m_pt) {
  if (!buf) return AVDT_BAD_PARAMS;
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!p_scb) {
    GKI_freebuf(buf);
    return AVDT_BAD_HANDLE;
  }
  tAVDT_SCB_EVT e;
  e.p_buf = buf;
  e.time_stamp = time_stamp;
  e.m_pt = m_pt;
  if (buf->offset < AVDT_MEDIA_OFFSET) {
    // No room for the headers: the packet is dropped as in a state that cannot send.
    avdt_scb_free_pkt(p_scb, &e);
    return AVDT_SUCCESS;
  }
  avdt_scb_event(p_scb, AVDT_SCB_API_WRITE_REQ_EVT, &e);
  if (e.p_buf) avdt_scb_free_pkt(p_scb, &e);  // no action took it
  return AVDT_SUCCESS;
}

uint16_t AVDT_WriteDataReq(uint8_t handle, const uint8_t* data, uint32_t len, uint32_t time_stamp,
                           uint8_t payload_type, uint8_t marker) {
  uint16_t result = AVDT_SUCCESS;
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!data || len > 0xFFF3) {
    result = AVDT_BAD_PARAMS;
  } else if (!p_scb) {
    result = AVDT_BAD_HANDLE;
  } else if (p_scb->p_pkt || !p_scb->p_ccb || !GKI_queue_is_empty(&p_scb->frag_q) || p_scb->frag_off ||
             !p_scb->curr_cfg.mux_tsid_media) {
    AVDT_TRACE_WARNING("p_scb->p_pkt=%x, p_scb->p_ccb=%x, IsQueueEmpty=%x, p_scb->frag_off=%x",
                       p_scb->p_pkt ? 1u : 0u, p_scb->p_ccb ? 1u : 0u,
                       unsigned(GKI_queue_is_empty(&p_scb->frag_q)), unsigned(p_scb->frag_off));
    result = AVDT_ERR_BAD_STATE_RESULT;
  } else {
    AVDT_TRACE_WARNING("mux_tsid_media:%d", p_scb->curr_cfg.mux_tsid_media);
    tGKI_BUF_QUEUE q;
    GKI_init_q(&q);
    const uint8_t* p = data;
    uint32_t left = len;
    avdt_scb_queue_frags(p_scb, &p, &left, &q, true);
    if (GKI_queue_is_empty(&q)) {
      AVDT_TRACE_WARNING("AVDT_WriteDataReq out of GKI buffers");
      result = AVDT_ERR_NO_BUFFERS;
    } else {
      tAVDT_SCB_EVT e;
      e.p_frag_q = &q;
      e.p_data = p;
      e.data_len = left;
      e.time_stamp = time_stamp;
      e.m_pt = uint8_t(payload_type | (marker << 7));
      avdt_scb_event(p_scb, AVDT_SCB_API_WRITE_REQ_EVT, &e);
      while (!GKI_queue_is_empty(&q)) GKI_freebuf(GKI_dequeue(&q));  // none left unless refused
    }
  }
  if (result != AVDT_SUCCESS) AVDT_TRACE_WARNING("*** AVDT_WriteDataReq failed result=%d", result);
  return result;
}

uint16_t AVDT_SendReport(uint8_t handle, uint8_t type, const tAVDT_REPORT_DATA* data) {
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!p_scb || !p_scb->p_ccb || !data) return AVDT_BAD_PARAMS;
  if (!(type == AVDT_RTCP_PT_SR && p_scb->cs.tsep == AVDT_TSEP_SRC) &&
      !(type == AVDT_RTCP_PT_RR && p_scb->cs.tsep == AVDT_TSEP_SNK) && type != AVDT_RTCP_PT_SDES)
    return AVDT_BAD_PARAMS;
  const tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_type(AVDT_CHAN_REPORT, p_scb->p_ccb, p_scb);
  if (!p_tbl || p_tbl->state != AVDT_AD_ST_OPEN) return AVDT_NO_RESOURCES;
  constexpr uint16_t kOffset = 15;
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + kOffset + p_tbl->peer_mtu)));
  if (!p) return AVDT_NO_RESOURCES;
  p->offset = kOffset;
  p->event = 0;
  const bool mux = p_scb->curr_cfg.psc_mask & AVDT_PSC_MUX;
  std::array<uint8_t, 64> rep{};
  kvl::ByteWriter w(rep.data(), rep.size());
  w.u8(type == AVDT_RTCP_PT_SR ? 0x80 : 0x81).u8(type).u16be(0);
  w.u32be(uint32_t(p_scb->cs.cfg.codec_info[1] | p_scb->cs.cfg.codec_info[2]));
  if (type == AVDT_RTCP_PT_SR) {
    w.u32be(data->ntp_sec).u32be(data->ntp_frac).u32be(data->rtp_time).u32be(data->pkt_count).u32be(data->octet_count);
  } else if (type == AVDT_RTCP_PT_RR) {
    AVDT_TRACE_API("packet_lost: %d", data->packet_lost);
    w.u8(data->frag_lost).u8(uint8_t(data->packet_lost >> 16)).u16be(uint16_t(data->packet_lost));
    w.u32be(data->seq_num_rcvd).u32be(data->jitter).u32be(data->lsr).u32be(data->dlsr);
  } else {
    uint8_t n = data->cname ? std::min<uint8_t>(data->cname_len, AVDT_MAX_CNAME_SIZE) : 0;
    w.u8(1).u8(n);
    if (n) w.bytes(data->cname, n);
    // The item list ends with a zero byte and the report fills whole words.
    do w.u8(0);
    while (w.size() % 4);
  }
  // The length counts the bytes after the first four: 32-bit words minus one
  // when the report fills whole words.
  const size_t len = w.size();
  const uint16_t len_field = uint16_t((len + 3) / 4 - 1);
  rep[2] = uint8_t(len_field >> 8);
  rep[3] = uint8_t(len_field);
  uint8_t* d = bt_hdr_data(p);
  size_t at = 0;
  if (mux) {
    d[at++] = uint8_t(p_scb->curr_cfg.mux_tsid_report << 3 | (len > 255 ? 3 : 2));
    d[at++] = uint8_t(len);
  }
  std::memcpy(d + at, rep.data(), len);
  p->len = UINT16(at + len);
  if (p->len > p_tbl->peer_mtu) {
    GKI_freebuf(p);
    return AVDT_NO_RESOURCES;
  }
  return avdt_ad_write_req(AVDT_CHAN_REPORT, p_scb->p_ccb, p_scb, p) == L2CAP_DW_FAILED ? AVDT_NO_RESOURCES
                                                                                         : AVDT_SUCCESS;
}

uint16_t AVDT_GetSignalChannel(uint8_t handle, const BD_ADDR bd) {
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  tAVDT_SIG_BLOCK* p_ccb = p_scb && p_scb->p_ccb ? p_scb->p_ccb : bd ? avdt_ccb_by_bd(bd) : nullptr;
  const tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_type(AVDT_CHAN_SIG, p_ccb, nullptr);
  return p_tbl ? p_tbl->lcid : 0;
}

uint16_t AVDT_GetL2CapChannel(uint8_t handle) {
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  if (!p_scb || !p_scb->p_ccb) return 0;
  const tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_type(AVDT_CHAN_MEDIA, p_scb->p_ccb, p_scb);
  return p_tbl ? p_tbl->lcid : 0;
}

const tAVDT_STREAM_CFG* AVDT_GetCurrentConfig(uint8_t handle) {
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(handle);
  return p_scb ? &p_scb->curr_cfg : nullptr;
}
