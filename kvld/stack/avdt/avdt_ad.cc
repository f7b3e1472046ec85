// AVDTP's adaptation to L2CAP: the transport channel table, the routing
// table from (signalling channel, transport channel id) to L2CAP channel
// and stream, opening and closing transport channels, and the events they
// raise on the channel and stream state machines.
#include "platform/log/trace_gates.h"
#include "stack/avdt/avdt_int.h"

void avdt_ad_init() {
  avdt_cb.ad = tAVDT_AD{};
  for (auto& t : avdt_cb.ad.tc_tbl) t.peer_mtu = L2CAP_DEFAULT_MTU;
}

uint8_t avdt_ad_type_to_tcid(uint8_t type, const tAVDT_STREAM_BLOCK* p_scb) {
  if (type == AVDT_CHAN_SIG || !p_scb) return 0;
  const uint8_t hdl = avdt_scb_to_hdl(p_scb);
  return uint8_t(type == AVDT_CHAN_MEDIA ? 2 * hdl - 1 : 2 * hdl);
}

namespace {
uint8_t tcid_type(uint8_t tcid) {
  return tcid == 0 ? AVDT_CHAN_SIG : (tcid & 1) ? AVDT_CHAN_MEDIA : AVDT_CHAN_REPORT;
}
}  // namespace

tAVDT_TC_ENTRY* avdt_ad_tc_tbl_by_type(uint8_t type, const tAVDT_SIG_BLOCK* p_ccb,
                                       const tAVDT_STREAM_BLOCK* p_scb) {
  if (!p_ccb) return nullptr;
  const uint8_t tcid = avdt_ad_type_to_tcid(type, p_scb), idx = avdt_ccb_to_idx(p_ccb);
  for (auto& t : avdt_cb.ad.tc_tbl)
    if (t.state != AVDT_AD_ST_UNUSED && t.tcid == tcid && t.ccb_idx == idx) return &t;
  return nullptr;
}

tAVDT_TC_ENTRY* avdt_ad_tc_tbl_by_lcid(uint16_t lcid) {
  // The index table gives the entry; the entry must still hold that channel.
  if (lcid >= AVDT_LCID_FIRST && lcid < AVDT_LCID_FIRST + AVDT_NUM_LCID) {
    uint8_t idx = avdt_cb.ad.lcid_tbl[lcid - AVDT_LCID_FIRST];
    if (idx < AVDT_NUM_TC_TBL) {
      tAVDT_TC_ENTRY& t = avdt_cb.ad.tc_tbl[idx];
      if (t.state != AVDT_AD_ST_UNUSED && t.lcid == lcid) return &t;
    }
  }
  for (auto& t : avdt_cb.ad.tc_tbl)
    if (t.state != AVDT_AD_ST_UNUSED && t.lcid == lcid) return &t;
  return nullptr;
}

tAVDT_TC_ENTRY* avdt_ad_tc_tbl_by_st(uint8_t type, const tAVDT_SIG_BLOCK* p_ccb, uint8_t state) {
  for (auto& t : avdt_cb.ad.tc_tbl) {
    if (t.state != state) continue;
    if (!p_ccb) {
      if (t.tcid == 0) return &t;
      continue;
    }
    if (t.ccb_idx != avdt_ccb_to_idx(p_ccb)) continue;
    if (type == AVDT_CHAN_SIG ? t.tcid == 0 : t.tcid != 0) return &t;
  }
  return nullptr;
}

tAVDT_TC_ENTRY* avdt_ad_tc_tbl_alloc(const tAVDT_SIG_BLOCK* p_ccb) {
  for (auto& t : avdt_cb.ad.tc_tbl)
    if (t.state == AVDT_AD_ST_UNUSED) {
      t = tAVDT_TC_ENTRY{};
      t.peer_mtu = L2CAP_DEFAULT_MTU;
      t.ccb_idx = avdt_ccb_to_idx(p_ccb);
      return &t;
    }
  return nullptr;
}

uint8_t avdt_ad_tc_tbl_to_idx(const tAVDT_TC_ENTRY* p_tbl) {
  uint8_t idx = uint8_t(p_tbl - avdt_cb.ad.tc_tbl.data());
  AVDT_TRACE_DEBUG("avdt_ad_tc_tbl_to_idx: %d", idx);
  return idx;
}

void avdt_ad_set_lcid(tAVDT_TC_ENTRY* p_tbl, uint16_t lcid) {
  p_tbl->lcid = lcid;
  if (lcid >= AVDT_LCID_FIRST && lcid < AVDT_LCID_FIRST + AVDT_NUM_LCID) {
    avdt_cb.ad.lcid_tbl[lcid - AVDT_LCID_FIRST] = avdt_ad_tc_tbl_to_idx(p_tbl);
    AVDT_TRACE_DEBUG("avdt_cb.ad.lcid_tbl[%d] = %d", lcid - AVDT_LCID_FIRST, avdt_ad_tc_tbl_to_idx(p_tbl));
  }
  if (p_tbl->ccb_idx < AVDT_NUM_LINKS && p_tbl->tcid < AVDT_NUM_RT_TBL) {
    avdt_cb.ad.rt_tbl[p_tbl->ccb_idx][p_tbl->tcid].lcid = lcid;
    AVDT_TRACE_DEBUG("avdt_cb.ad.rt_tbl[%d][%d].lcid = 0x%x", p_tbl->ccb_idx, p_tbl->tcid, lcid);
  }
}

namespace {
tAVDT_STREAM_BLOCK* tc_scb(const tAVDT_TC_ENTRY* p_tbl) {
  if (p_tbl->ccb_idx >= AVDT_NUM_LINKS || p_tbl->tcid >= AVDT_NUM_RT_TBL) return nullptr;
  return avdt_scb_by_hdl(avdt_cb.ad.rt_tbl[p_tbl->ccb_idx][p_tbl->tcid].scb_hdl);
}
tAVDT_SIG_BLOCK* tc_ccb(const tAVDT_TC_ENTRY* p_tbl) {
  tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_by_idx(p_tbl->ccb_idx);
  return p_ccb && p_ccb->allocated ? p_ccb : nullptr;
}
}  // namespace

void avdt_ad_tc_close_ind(tAVDT_TC_ENTRY* p_tbl, uint16_t) {
  const uint8_t old = p_tbl->state;
  p_tbl->peer_mtu = L2CAP_DEFAULT_MTU;
  p_tbl->cfg_flags = 0;
  p_tbl->state = AVDT_AD_ST_UNUSED;
  AVDT_TRACE_DEBUG("avdt_ad_tc_close_ind tcid: %d, old: %d", p_tbl->tcid, old);
  if (p_tbl->tcid == 0) {
    if (tAVDT_SIG_BLOCK* p_ccb = tc_ccb(p_tbl)) avdt_ccb_event(p_ccb, AVDT_CCB_LL_CLOSE_EVT, nullptr);
    return;
  }
  if (tAVDT_STREAM_BLOCK* p_scb = tc_scb(p_tbl)) {
    tAVDT_SCB_EVT e;
    e.tc_state = old;
    e.tcid = p_tbl->tcid;
    e.tc_type = tcid_type(p_tbl->tcid);
    avdt_scb_event(p_scb, AVDT_SCB_TC_CLOSE_EVT, &e);
  }
}

void avdt_ad_tc_open_ind(tAVDT_TC_ENTRY* p_tbl) {
  p_tbl->state = AVDT_AD_ST_OPEN;
  if (p_tbl->tcid == 0) {
    L2CA_SetTxPriority(p_tbl->lcid, 0);
    if (tAVDT_SIG_BLOCK* p_ccb = tc_ccb(p_tbl)) {
      tAVDT_CCB_EVT e;
      e.msg.hdr.err_param = (p_tbl->cfg_flags & AVDT_L2C_CFG_CONN_ACP) ? 1 : 0;
      avdt_ccb_event(p_ccb, AVDT_CCB_LL_OPEN_EVT, &e);
    }
    return;
  }
  if (tAVDT_STREAM_BLOCK* p_scb = tc_scb(p_tbl)) {
    tAVDT_SCB_EVT e;
    e.tc_type = tcid_type(p_tbl->tcid);
    e.peer_mtu = p_tbl->peer_mtu;
    e.lcid = p_tbl->lcid;
    AVDT_TRACE_DEBUG("tcid: %d, type: %d", p_tbl->tcid, e.tc_type);
    avdt_scb_event(p_scb, AVDT_SCB_TC_OPEN_EVT, &e);
  }
}

void avdt_ad_tc_cong_ind(tAVDT_TC_ENTRY* p_tbl, bool is_congested) {
  if (p_tbl->tcid == 0) {
    if (tAVDT_SIG_BLOCK* p_ccb = tc_ccb(p_tbl)) {
      tAVDT_CCB_EVT e;
      e.llcong = is_congested;
      avdt_ccb_event(p_ccb, AVDT_CCB_LL_CONG_EVT, &e);
    }
    return;
  }
  if (tAVDT_STREAM_BLOCK* p_scb = tc_scb(p_tbl)) {
    tAVDT_SCB_EVT e;
    e.llcong = is_congested;
    avdt_scb_event(p_scb, AVDT_SCB_TC_CONG_EVT, &e);
  }
}

void avdt_ad_tc_data_ind(tAVDT_TC_ENTRY* p_tbl, BT_HDR* p_buf) {
  p_buf->layer_specific = tcid_type(p_tbl->tcid);
  DispAvdtMsg(p_buf, TRUE);
  if (p_tbl->tcid == 0) {
    if (tAVDT_SIG_BLOCK* p_ccb = tc_ccb(p_tbl)) {
      avdt_msg_ind(p_ccb, p_buf);
      return;
    }
  } else if (tAVDT_STREAM_BLOCK* p_scb = tc_scb(p_tbl)) {
    tAVDT_SCB_EVT e;
    e.p_pkt = p_buf;
    avdt_scb_event(p_scb, AVDT_SCB_TC_DATA_EVT, &e);
    if (e.p_pkt) GKI_freebuf(e.p_pkt);  // no action took it
    return;
  }
  GKI_freebuf(p_buf);
}

uint8_t avdt_ad_write_req(uint8_t type, tAVDT_SIG_BLOCK* p_ccb, tAVDT_STREAM_BLOCK* p_scb, BT_HDR* p_buf) {
  const uint8_t tcid = avdt_ad_type_to_tcid(type, p_scb);
  uint16_t lcid = p_ccb ? avdt_cb.ad.rt_tbl[avdt_ccb_to_idx(p_ccb)][tcid].lcid : 0;
  p_buf->layer_specific = type;
  DispAvdtMsg(p_buf, FALSE);
  if (lcid == 0) {
    GKI_freebuf(p_buf);
    return L2CAP_DW_FAILED;
  }
  return L2CA_DataWrite(lcid, p_buf);
}

void avdt_ad_open_req(uint8_t type, tAVDT_SIG_BLOCK* p_ccb, tAVDT_STREAM_BLOCK* p_scb, uint8_t role) {
  if (!p_ccb) return;
  tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_alloc(p_ccb);
  if (!p_tbl) {
    // Every transport channel entry is in use: an outgoing open is
    // reported closed; an incoming one will be refused.
    AVDT_TRACE_WARNING("avdt_ad_open_req: no transport channel entry, type: %d", type);
    if (role == AVDT_INT) {
      if (type == AVDT_CHAN_SIG) {
        avdt_ccb_event(p_ccb, AVDT_CCB_LL_CLOSE_EVT, nullptr);
      } else if (p_scb) {
        tAVDT_SCB_EVT e;
        e.tc_type = type;
        e.tcid = avdt_ad_type_to_tcid(type, p_scb);
        avdt_scb_event(p_scb, AVDT_SCB_TC_CLOSE_EVT, &e);
      }
    }
    return;
  }
  p_tbl->tcid = avdt_ad_type_to_tcid(type, p_scb);
  AVDT_TRACE_DEBUG("avdt_ad_open_req: type: %d, role: %d, tcid:%d", type, role, p_tbl->tcid);
  if (type == AVDT_CHAN_SIG) {
    p_tbl->my_mtu = avdt_cb.rcb.ctrl_mtu;
    p_tbl->my_flush_to = 0xFFFF;
  } else {
    p_tbl->my_mtu = p_scb->cs.mtu;
    p_tbl->my_flush_to = p_scb->cs.flush_to;
    avdt_cb.ad.rt_tbl[p_tbl->ccb_idx][p_tbl->tcid].scb_hdl = avdt_scb_to_hdl(p_scb);
    AVDT_TRACE_DEBUG("avdt_cb.ad.rt_tbl[%d][%d].scb_hdl = %d", p_tbl->ccb_idx, p_tbl->tcid, avdt_scb_to_hdl(p_scb));
  }
  if (role == AVDT_ACP) {
    p_tbl->state = AVDT_AD_ST_ACP;
    return;
  }
  p_tbl->state = AVDT_AD_ST_CONN;
  uint16_t lcid = L2CA_ConnectReq(AVDT_PSM, p_ccb->peer_addr);
  if (lcid == 0)
    avdt_ad_tc_close_ind(p_tbl, 0);
  else
    avdt_ad_set_lcid(p_tbl, lcid);
}

void avdt_ad_close_req(uint8_t type, tAVDT_SIG_BLOCK* p_ccb, tAVDT_STREAM_BLOCK* p_scb) {
  tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_type(type, p_ccb, p_scb);
  if (!p_tbl) return;
  AVDT_TRACE_DEBUG("avdt_ad_close_req state: %d", p_tbl->state);
  if (p_tbl->state == AVDT_AD_ST_ACP)
    avdt_ad_tc_close_ind(p_tbl, 0);
  else if (p_tbl->state != AVDT_AD_ST_UNUSED)
    L2CA_DisconnectReq(p_tbl->lcid);
}
