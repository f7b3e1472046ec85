// AVDTP's L2CAP callbacks: incoming and outgoing channels on PSM 0x19 with
// the device manager's security checks, the configuration exchange, data,
// congestion and disconnection.
#include "stack/avdt/avdt_int.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"

namespace {

// Finishes an incoming signalling channel once its security check is done. The entry is found by
// its AVDT_AD_ST_SEC_ACP state, and its saved id and lcid address the connect response that
// avdt_l2c_connect_ind_cback held back.
void avdt_sec_check_complete_term(const UINT8* bd_addr, void*, tBTM_STATUS res) {
  AVDT_TRACE_DEBUG("avdt_sec_check_complete_term res: %d", res);
  tAVDT_SIG_BLOCK* p_ccb = bd_addr ? avdt_ccb_by_bd(bd_addr) : nullptr;
  tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_st(AVDT_CHAN_SIG, p_ccb, AVDT_AD_ST_SEC_ACP);
  if (!p_tbl) return;
  if (!p_ccb) p_ccb = avdt_ccb_by_idx(p_tbl->ccb_idx);
  if (res != BTM_SUCCESS) {
    L2CA_ConnectRsp(p_ccb->peer_addr, p_tbl->id, p_tbl->lcid, L2CAP_CONN_SECURITY_BLOCK, 0);
    avdt_ad_tc_close_ind(p_tbl, 0);
    return;
  }
  L2CA_ConnectRsp(p_ccb->peer_addr, p_tbl->id, p_tbl->lcid, L2CAP_CONN_OK, 0);
  avdt_ad_set_lcid(p_tbl, p_tbl->lcid);
  // The state moves to CFG before the request goes out, because both configuration callbacks
  // ignore an entry that is not in CFG.
  p_tbl->state = AVDT_AD_ST_CFG;
  avdt_l2c_send_cfg(p_tbl);
}

// Finishes an outgoing signalling channel. L2CAP has already confirmed this connection, so a
// failed check is answered with a disconnect request instead of a connect response.
void avdt_sec_check_complete_orig(const UINT8* bd_addr, void*, tBTM_STATUS res) {
  AVDT_TRACE_DEBUG("avdt_sec_check_complete_orig res: %d", res);
  tAVDT_SIG_BLOCK* p_ccb = bd_addr ? avdt_ccb_by_bd(bd_addr) : nullptr;
  tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_st(AVDT_CHAN_SIG, p_ccb, AVDT_AD_ST_SEC_INT);
  if (!p_tbl) return;
  if (res != BTM_SUCCESS) {
    L2CA_DisconnectReq(p_tbl->lcid);
    avdt_ad_tc_close_ind(p_tbl, 0);
    return;
  }
  p_tbl->state = AVDT_AD_ST_CFG;
  avdt_l2c_send_cfg(p_tbl);
}

// A peer without a control block is opening its signalling channel, which needs a new block, a
// table entry and a security check. From a known peer the channel is accepted only as the media
// channel that an entry in AVDT_AD_ST_ACP is waiting for.
void avdt_l2c_connect_ind_cback(const BD_ADDR bd_addr, UINT16 lcid, UINT16, UINT8 id) {
  tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_by_bd(bd_addr);
  UINT16 result = L2CAP_CONN_OK;
  if (!p_ccb) {
    p_ccb = avdt_ccb_alloc(bd_addr);
    tAVDT_TC_ENTRY* p_tbl = p_ccb ? avdt_ad_tc_tbl_alloc(p_ccb) : nullptr;
    if (!p_tbl) {
      // The block was allocated just above for this channel, so it is given back when no table
      // entry can be had.
      if (p_ccb) avdt_ccb_dealloc(p_ccb, nullptr);
      L2CA_ConnectRsp(bd_addr, id, lcid, L2CAP_CONN_NO_RESOURCES, 0);
      return;
    }
    p_tbl->cfg_flags = AVDT_L2C_CFG_CONN_ACP;
    p_tbl->tcid = 0;
    p_tbl->my_mtu = avdt_cb.rcb.ctrl_mtu;
    p_tbl->my_flush_to = 0xFFFF;
    // State, id and lcid must be in place before the access request, since
    // avdt_sec_check_complete_term finds the entry by this state and answers with the stored id
    // and lcid.
    p_tbl->state = AVDT_AD_ST_SEC_ACP;
    p_tbl->id = id;
    p_tbl->lcid = lcid;
    // The check's completion answers the peer; "started" answers pending first.
    if (btm_sec_mx_access_request(bd_addr, AVDT_PSM, FALSE, AVDT_MX_PROTO, 0, avdt_sec_check_complete_term,
                                  nullptr) == BTM_CMD_STARTED)
      L2CA_ConnectRsp(bd_addr, id, lcid, L2CAP_CONN_PENDING, 0);
    return;
  }
  if (avdt_ad_tc_tbl_by_st(AVDT_CHAN_SIG, p_ccb, AVDT_AD_ST_CONN)) {
    result = L2CAP_CONN_NO_RESOURCES;  // our own signalling channel to this peer is on its way
  } else if (tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_st(AVDT_CHAN_MEDIA, p_ccb, AVDT_AD_ST_ACP)) {
    L2CA_ConnectRsp(bd_addr, id, lcid, L2CAP_CONN_OK, 0);
    avdt_ad_set_lcid(p_tbl, lcid);
    p_tbl->state = AVDT_AD_ST_CFG;
    avdt_l2c_send_cfg(p_tbl);
    return;
  } else {
    // The peer is known but no stream is waiting for a media channel, so the connection is
    // refused.
    result = L2CAP_CONN_NO_PSM;
  }
  L2CA_ConnectRsp(bd_addr, id, lcid, result, 0);
}

void avdt_l2c_connect_cfm_cback(UINT16 lcid, UINT16 result) {
  AVDT_TRACE_DEBUG("avdt_l2c_connect_cfm_cback lcid: %d, result: %d", lcid, result);
  tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_lcid(lcid);
  // A pending result is not final: the entry stays in CONN until a later confirm brings success or
  // failure.
  if (!p_tbl || p_tbl->state != AVDT_AD_ST_CONN || result == L2CAP_CONN_PENDING) return;
  if (result != L2CAP_CONN_OK) {
    avdt_ad_tc_close_ind(p_tbl, result);
    return;
  }
  // Signalling uses tcid 0; another tcid is not put through the security check here and goes
  // straight to configuration.
  if (p_tbl->tcid != 0) {
    p_tbl->state = AVDT_AD_ST_CFG;
    avdt_l2c_send_cfg(p_tbl);
    return;
  }
  tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_by_idx(p_tbl->ccb_idx);
  if (!p_ccb || !p_ccb->allocated) {
    avdt_ad_tc_close_ind(p_tbl, 0);
    return;
  }
  p_tbl->cfg_flags |= AVDT_L2C_CFG_CONN_INT;
  avdt_ad_set_lcid(p_tbl, lcid);
  p_tbl->state = AVDT_AD_ST_SEC_INT;
  btm_sec_mx_access_request(p_ccb->peer_addr, AVDT_PSM, TRUE, AVDT_MX_PROTO, 0, avdt_sec_check_complete_orig, nullptr);
}

// The peer's configuration request is accepted even when no entry has this lcid. A repeated
// request is answered again and updates peer_mtu, but IND_DONE keeps it from opening the channel a
// second time.
void avdt_l2c_config_ind_cback(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_lcid(lcid);
  tL2CAP_CHNL_CFG rsp{};
  rsp.result = L2CAP_CFG_OK;
  if (p_tbl) {
    p_tbl->peer_mtu = p_cfg->mtu_present ? p_cfg->mtu : L2CAP_DEFAULT_MTU;
    AVDT_TRACE_DEBUG("peer_mtu: %d, lcid: x%x", p_tbl->peer_mtu, lcid);
  }
  L2CA_ConfigRsp(lcid, &rsp);
  if (!p_tbl || p_tbl->state != AVDT_AD_ST_CFG || (p_tbl->cfg_flags & AVDT_L2C_CFG_IND_DONE)) return;
  p_tbl->cfg_flags |= AVDT_L2C_CFG_IND_DONE;
  // The two directions of configuration can finish in either order; whichever callback comes
  // second finds the other's flag set and reports the channel open.
  if (p_tbl->cfg_flags & AVDT_L2C_CFG_CFM_DONE) avdt_ad_tc_open_ind(p_tbl);
}

void avdt_l2c_config_cfm_cback(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_lcid(lcid);
  if (!p_tbl || p_tbl->state != AVDT_AD_ST_CFG) return;
  // A refused configuration ends the channel. The entry is left alone here and is closed when the
  // disconnect is confirmed.
  if (p_cfg->result != L2CAP_CFG_OK) {
    L2CA_DisconnectReq(lcid);
    return;
  }
  p_tbl->cfg_flags |= AVDT_L2C_CFG_CFM_DONE;
  if (p_tbl->cfg_flags & AVDT_L2C_CFG_IND_DONE) avdt_ad_tc_open_ind(p_tbl);
}

void avdt_l2c_disconnect_ind_cback(UINT16 lcid, BOOLEAN ack_needed) {
  // The acknowledgement comes before the lookup, so the peer gets it even for a channel that has
  // no entry.
  if (ack_needed) L2CA_DisconnectRsp(lcid);
  if (tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_lcid(lcid)) avdt_ad_tc_close_ind(p_tbl, 0);
}

void avdt_l2c_disconnect_cfm_cback(UINT16 lcid, UINT16 result) {
  if (tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_lcid(lcid)) avdt_ad_tc_close_ind(p_tbl, result);
}

// The buffer is handed on with the data, or freed here when no entry has this lcid.
void avdt_l2c_data_ind_cback(UINT16 lcid, BT_HDR* p_buf) {
  if (tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_lcid(lcid))
    avdt_ad_tc_data_ind(p_tbl, p_buf);
  else
    GKI_freebuf(p_buf);
}

void avdt_l2c_congestion_ind_cback(UINT16 lcid, BOOLEAN is_congested) {
  if (tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_lcid(lcid)) avdt_ad_tc_cong_ind(p_tbl, is_congested);
}

}  // namespace

// Proposes our receive MTU and flush timeout from the entry, so my_mtu, my_flush_to and lcid must
// be set before the call.
void avdt_l2c_send_cfg(tAVDT_TC_ENTRY* p_tbl) {
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = p_tbl->my_mtu;
  cfg.flush_to_present = TRUE;
  cfg.flush_to = p_tbl->my_flush_to;
  L2CA_ConfigReq(p_tbl->lcid, &cfg);
}

// The initializer is positional: the order must match the members of tL2CAP_APPL_INFO, with
// nullptr for callbacks not provided.
const tL2CAP_APPL_INFO avdt_l2c_appl = {avdt_l2c_connect_ind_cback,    avdt_l2c_connect_cfm_cback,
                                        nullptr,                       avdt_l2c_config_ind_cback,
                                        avdt_l2c_config_cfm_cback,     avdt_l2c_disconnect_ind_cback,
                                        avdt_l2c_disconnect_cfm_cback, nullptr,
                                        avdt_l2c_data_ind_cback,       avdt_l2c_congestion_ind_cback,
                                        nullptr};
