// SDP's set-up and its channels on PSM 0x0001: security records and the
// L2CAP registration, four connection blocks shared by server and client,
// connection and configuration both ways, received PDUs routed to the
// server or the client, a 30-second guard timer per connection, and the
// end of a connection with the client's completion status.
#include <cstring>

#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/sdp/sdp_int.h"

// Turns L2CAP's callbacks into steps of a connection block that moves from idle through connection
// set-up and configuration to connected. Blocks live in the shared control block and are found
// again by channel ID; the originator flag decides whether a connected block's PDUs go to the
// client or the server code. Either side may finish configuring first, so two flags are gathered
// and the later one opens the connection. When a connection ends, the status goes to the client's
// callback first and the block is released after that. sdp_init must run before anything else
// here.
tSDP_CB sdp_cb;

namespace {

// The status a failed connection gives the client, by the HCI reason.
UINT16 conn_fail_status(UINT16 result) {
  // Only these values are told apart; 0x29 gives the security status and 0x0F the rejected one,
  // while any unlisted value ends as a plain connection failure.
  switch (result) {
    case 0x05:
    case 0x06:
    case 0x0E:
    case 0x18:
    case 0x29: return SDP_STATUS_SECURITY_FAILED;
    case 0x0F: return SDP_STATUS_REJECTED;
    default: return SDP_STATUS_CONN_FAILED;
  }
}

// The callback is taken out of the block before it is called, so a connection completes at most
// once even if the callback leads back into SDP. The block is still allocated during the call, and
// callers release it afterwards because the pointer is read from it. With no callback set, nothing
// is told.
void report(tSDP_CONN_BLOCK* p_ccb, UINT16 status) {
  tSDP_DISC_CMPL_CB* cb = p_ccb->p_cb;
  p_ccb->p_cb = nullptr;
  if (cb) cb(status);
}

// Reached from whichever configuration callback completes the pair. The phase is set first, since
// sdp_data_ind drops PDUs in any other phase. Only the server side starts the inactivity timer
// here; the client side goes straight on to its discovery.
void become_connected(tSDP_CONN_BLOCK* p_ccb) {
  p_ccb->conn_phase = SDP_STATE_CONNECTED;
  if (p_ccb->con_flags & SDP_FLAGS_IS_ORIG)
    sdp_disc_connected(p_ccb);
  else
    btu_start_timer(&p_ccb->guard_timer, BTU_TTYPE_SDP, SDP_INACT_TIMEOUT);
}

}  // namespace

void sdp_init() {
  // Wiping the block leaves every connection block idle and the database empty, so all defaults
  // have to be set after this line.
  sdp_cb = tSDP_CB{};
  sdp_cb.l2cap_my_cfg.mtu_present = TRUE;
  sdp_cb.l2cap_my_cfg.mtu = SDP_MTU_SIZE;
  sdp_cb.l2cap_my_cfg.flush_to_present = TRUE;
  sdp_cb.l2cap_my_cfg.flush_to = SDP_FLUSH_TO;
  // With the 256-byte MTU this is 240, the same ceiling sdp_set_max_attr_list_size applies.
  sdp_cb.max_attr_list_size = SDP_MTU_SIZE - 16;
  sdp_cb.handles_max = SDP_MAX_DISC_SERVER_RECS;
  sdp_cb.trace_level = 2;
  // One record is set for incoming and one for outgoing connections. If either fails, the function
  // returns before registering the PSM, so L2CAP has no SDP callbacks to call.
  if (!BTM_SetSecurityLevel(FALSE, "Service Discovery", 0, 0, SDP_PSM, 0, 0)) {
    SDP_TRACE_ERROR("Security Registration Server failed");
    return;
  }
  if (!BTM_SetSecurityLevel(TRUE, "Service Discovery", 0, 0, SDP_PSM, 0, 0)) {
    SDP_TRACE_ERROR("Security Registration for Client failed");
    return;
  }
  tL2CAP_APPL_INFO& r = sdp_cb.reg_info;
  r.pL2CA_ConnectInd_Cb = sdp_connect_ind;
  r.pL2CA_ConnectCfm_Cb = sdp_connect_cfm;
  r.pL2CA_ConfigInd_Cb = sdp_config_ind;
  r.pL2CA_ConfigCfm_Cb = sdp_config_cfm;
  r.pL2CA_DisconnectInd_Cb = sdp_disconnect_ind;
  r.pL2CA_DisconnectCfm_Cb = sdp_disconnect_cfm;
  r.pL2CA_DataInd_Cb = sdp_data_ind;
  if (!L2CA_Register(SDP_PSM, &sdp_cb.reg_info)) SDP_TRACE_ERROR("SDP Registration failed");
}

UINT8 SDP_SetTraceLevel(UINT8 new_level) {
  // 0xFF leaves the level alone, which makes the call a plain query.
  if (new_level != 0xFF) sdp_cb.trace_level = new_level;
  return sdp_cb.trace_level;
}

void SDP_SetIdleTimeout(const BD_ADDR, UINT16) {}

UINT16 sdp_set_max_attr_list_size(UINT16 max_size) {
  UINT16 mtu = sdp_cb.l2cap_my_cfg.mtu;
  // With an MTU of 256, 241 and above become 240, while 240 or 100 are kept as given.
  sdp_cb.max_attr_list_size = max_size >= mtu - 15 ? UINT16(mtu - 16) : max_size;
  return sdp_cb.max_attr_list_size;
}

// Returns a block still waiting for sdp_connect_cfm, or null when no block is spare or L2CAP gives
// no channel. A failure here is told by the null return alone; no completion callback is made.
tSDP_CONN_BLOCK* sdp_conn_originate(const UINT8* p_bd_addr) {
  tSDP_CONN_BLOCK* p_ccb = sdpu_allocate_ccb();
  if (p_ccb == nullptr) {
    SDP_TRACE_WARNING("SDP - no spare CCB for orig");
    return nullptr;
  }
  SDP_TRACE_EVENT("SDP - Originate started");
  p_ccb->con_flags |= SDP_FLAGS_IS_ORIG;
  std::memcpy(p_ccb->peer_bd, p_bd_addr, BD_ADDR_LEN);
  p_ccb->conn_phase = SDP_STATE_CONN_SETUP;
  UINT16 cid = L2CA_ConnectReq(SDP_PSM, p_bd_addr);
  if (cid == 0) {
    SDP_TRACE_WARNING("SDP - Originate failed");
    // The block was reserved before L2CAP was asked, so it has to be given back here or it would
    // stay taken.
    sdpu_release_ccb(p_ccb);
    return nullptr;
  }
  p_ccb->l2cap_cid = cid;
  return p_ccb;
}

void sdp_connect_ind(const BD_ADDR bd_addr, UINT16 l2cap_cid, UINT16, UINT8 l2cap_id) {
  tSDP_CONN_BLOCK* p_ccb = sdpu_allocate_ccb();
  if (p_ccb == nullptr) {
    // Every block busy: the peer is told at once rather than left to time out.
    SDP_TRACE_WARNING("SDP - no spare CCB for conn ind, CID 0x%x", l2cap_cid);
    L2CA_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_NO_RESOURCES, 0);
    return;
  }
  // Phase and channel ID are stored before L2CAP is answered, so a callback for this channel can
  // find its block. The originator flag stays clear, which marks the server side.
  p_ccb->conn_phase = SDP_STATE_CFG_SETUP;
  std::memcpy(p_ccb->peer_bd, bd_addr, BD_ADDR_LEN);
  p_ccb->l2cap_cid = l2cap_cid;
  L2CA_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_OK, 0);
  // L2CAP gets a copy, so the settings shared by all connections stay as sdp_init left them.
  tL2CAP_CHNL_CFG cfg = sdp_cb.l2cap_my_cfg;
  L2CA_ConfigReq(l2cap_cid, &cfg);
  SDP_TRACE_EVENT("SDP - Rcvd L2CAP conn ind, sent config req, CID 0x%x", l2cap_cid);
}

void sdp_connect_cfm(UINT16 l2cap_cid, UINT16 result) {
  tSDP_CONN_BLOCK* p_ccb = sdpu_find_ccb_by_cid(l2cap_cid);
  if (p_ccb == nullptr) {
    SDP_TRACE_WARNING("SDP - Rcvd conn cnf for unknown CID 0x%x", l2cap_cid);
    return;
  }
  // Success counts only while the block waits for it; any other combination ends the connection
  // below.
  if (result == L2CAP_CONN_OK && p_ccb->conn_phase == SDP_STATE_CONN_SETUP) {
    p_ccb->conn_phase = SDP_STATE_CFG_SETUP;
    tL2CAP_CHNL_CFG cfg = sdp_cb.l2cap_my_cfg;
    L2CA_ConfigReq(l2cap_cid, &cfg);
    SDP_TRACE_EVENT("SDP - got conn cnf, sent cfg req, CID: 0x%x", l2cap_cid);
    return;
  }
  SDP_TRACE_WARNING("SDP - Rcvd conn cnf with error: 0x%x  CID 0x%x", result, l2cap_cid);
  report(p_ccb, conn_fail_status(result));
  sdpu_release_ccb(p_ccb);
}

void sdp_config_ind(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg) {
  tSDP_CONN_BLOCK* p_ccb = sdpu_find_ccb_by_cid(l2cap_cid);
  if (p_ccb == nullptr) {
    SDP_TRACE_WARNING("SDP - Rcvd L2CAP cfg ind, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  // An MTU below what SDP's answers need is refused with the smallest it
  // takes; the channel stays in configuration until the peer asks again.
  if (p_cfg->mtu_present && p_cfg->mtu < SDP_MIN_PEER_MTU) {
    p_cfg->result = L2CAP_CFG_UNACCEPTABLE_PARAMS;
    p_cfg->mtu = SDP_MIN_PEER_MTU;
    p_cfg->flush_to_present = FALSE;
    p_cfg->fcr_present = FALSE;
    p_cfg->qos_present = FALSE;
    SDP_TRACE_WARNING("SDP - Rcvd cfg ind, MTU %d too small, sent cfg cfm, CID: 0x%x", SDP_MIN_PEER_MTU, l2cap_cid);
    L2CA_ConfigRsp(l2cap_cid, p_cfg);
    return;
  }
  // The peer's MTU is capped at SDP's own: 672 becomes 256, 100 stays 100, and a request without
  // one counts as 256.
  p_ccb->peer_mtu = p_cfg->mtu_present ? (p_cfg->mtu > SDP_MTU_SIZE ? UINT16(SDP_MTU_SIZE) : p_cfg->mtu)
                                       : UINT16(SDP_MTU_SIZE);
  p_cfg->result = L2CAP_CFG_OK;
  // The peer's structure is reused as the answer, so options that need no comment from this side
  // are taken out of it.
  p_cfg->mtu_present = FALSE;
  p_cfg->flush_to_present = FALSE;
  if (p_cfg->fcr_present) {
    if (p_cfg->fcr.mode != L2CAP_FCR_BASIC_MODE) {
      // Basic mode is offered back with the option still present. The done flag is not set, so the
      // connection cannot open until a later request is accepted.
      p_cfg->fcr.mode = L2CAP_FCR_BASIC_MODE;
      p_cfg->result = L2CAP_CFG_UNACCEPTABLE_PARAMS;
      SDP_TRACE_DEBUG("sdp_config_ind(CONFIG) -> Please try again with BASIC mode");
      SDP_TRACE_WARNING("SDP - Rcvd cfg ind, Unacceptable Parameters sent cfg cfm, CID: 0x%x", l2cap_cid);
      L2CA_ConfigRsp(l2cap_cid, p_cfg);
      return;
    }
    p_cfg->fcr_present = FALSE;
  }
  // The answer goes out before the connection may open, so the peer has it ahead of any client
  // request.
  L2CA_ConfigRsp(l2cap_cid, p_cfg);
  SDP_TRACE_EVENT("SDP - Rcvd cfg ind, sent cfg cfm, CID: 0x%x", l2cap_cid);
  p_ccb->con_flags |= SDP_FLAGS_HIS_CFG_DONE;
  if (p_ccb->con_flags & SDP_FLAGS_MY_CFG_DONE) become_connected(p_ccb);
}

void sdp_config_cfm(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg) {
  SDP_TRACE_EVENT("SDP - Rcvd cfg cfm, CID: 0x%x  Result: %d", l2cap_cid, p_cfg->result);
  tSDP_CONN_BLOCK* p_ccb = sdpu_find_ccb_by_cid(l2cap_cid);
  if (p_ccb == nullptr) {
    SDP_TRACE_WARNING("SDP - Rcvd L2CAP cfg ind, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  if (p_cfg->result == L2CAP_CFG_OK) {
    p_ccb->con_flags |= SDP_FLAGS_MY_CFG_DONE;
    if (p_ccb->con_flags & SDP_FLAGS_HIS_CFG_DONE) become_connected(p_ccb);
    return;
  }
  // A refusal that carries the retransmission option is met by asking again without it; any other
  // refusal closes the channel.
  if (p_cfg->fcr_present) {
    tL2CAP_CHNL_CFG cfg = sdp_cb.l2cap_my_cfg;
    cfg.fcr_present = FALSE;
    L2CA_ConfigReq(l2cap_cid, &cfg);
    return;
  }
  sdp_disconnect(p_ccb, SDP_STATUS_CFG_FAILED);
}

void sdp_data_ind(UINT16 l2cap_cid, BT_HDR* p_msg) {
  tSDP_CONN_BLOCK* p_ccb = sdpu_find_ccb_by_cid(l2cap_cid);
  if (p_ccb == nullptr) {
    SDP_TRACE_WARNING("SDP - Rcvd L2CAP data, unknown CID: 0x%x", l2cap_cid);
  } else if (p_ccb->conn_phase == SDP_STATE_CONNECTED) {
    if (p_ccb->con_flags & SDP_FLAGS_IS_ORIG)
      sdp_disc_server_rsp(p_ccb, p_msg);
    else
      sdp_server_handle_client_req(p_ccb, p_msg);
  } else {
    SDP_TRACE_WARNING("SDP - Ignored L2CAP data while in state: %d, CID: 0x%x", p_ccb->conn_phase, l2cap_cid);
  }
  // The buffer is freed here on every path, unknown channel and wrong phase included, so the
  // handlers must neither free it nor keep it. The block is not touched again, as a handler may
  // have ended the connection.
  GKI_freebuf(p_msg);
}

// Past connection set-up, this only asks L2CAP to close and notes the reason; the block lives on
// until the confirmation or the peer's own disconnection reports it. During set-up the client is
// told and the block released at once, so a later confirmation finds no block and is just logged.
// Callers must not rely on the block afterwards.
void sdp_disconnect(tSDP_CONN_BLOCK* p_ccb, UINT16 reason) {
  SDP_TRACE_EVENT("SDP - disconnect  CID: 0x%x", p_ccb->l2cap_cid);
  if (p_ccb->l2cap_cid != 0) {
    L2CA_DisconnectReq(p_ccb->l2cap_cid);
    p_ccb->close_status = reason;
  }
  if (p_ccb->conn_phase == SDP_STATE_CONN_SETUP) {
    report(p_ccb, reason);
    sdpu_release_ccb(p_ccb);
  }
}

void sdp_disconnect_cfm(UINT16 l2cap_cid, UINT16) {
  tSDP_CONN_BLOCK* p_ccb = sdpu_find_ccb_by_cid(l2cap_cid);
  if (p_ccb == nullptr) {
    SDP_TRACE_WARNING("SDP - Rcvd L2CAP disc cfm, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  SDP_TRACE_EVENT("SDP - Rcvd L2CAP disc cfm, CID: 0x%x", l2cap_cid);
  report(p_ccb, p_ccb->close_status);
  sdpu_release_ccb(p_ccb);
}

void sdp_disconnect_ind(UINT16 l2cap_cid, BOOLEAN ack_needed) {
  tSDP_CONN_BLOCK* p_ccb = sdpu_find_ccb_by_cid(l2cap_cid);
  if (p_ccb == nullptr) {
    SDP_TRACE_WARNING("SDP - Rcvd L2CAP disc, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  if (ack_needed) L2CA_DisconnectRsp(l2cap_cid);
  SDP_TRACE_EVENT("SDP - Rcvd L2CAP disc, CID: 0x%x", l2cap_cid);
  // A peer that closes an open connection gives success, and one that closes during configuration
  // gives a connection failure, unless a reason was already noted.
  UINT16 status = p_ccb->conn_phase == SDP_STATE_CONNECTED ? UINT16(SDP_SUCCESS) : UINT16(SDP_STATUS_CONN_FAILED);
  // A disconnection this side asked for and the peer's crossing it end
  // with the reason this side gave.
  if (p_ccb->close_status != 0) status = p_ccb->close_status;
  report(p_ccb, status);
  sdpu_release_ccb(p_ccb);
}

void sdp_conn_timeout(void* p) {
  tSDP_CONN_BLOCK* p_ccb = static_cast<tSDP_CONN_BLOCK*>(p);
  // An expiry for a block that has already been released is ignored.
  if (p_ccb == nullptr || p_ccb->conn_phase == SDP_STATE_IDLE) return;
  SDP_TRACE_EVENT("SDP - CCB timeout in state: %d  CID: 0x%x", p_ccb->conn_phase, p_ccb->l2cap_cid);
  L2CA_DisconnectReq(p_ccb->l2cap_cid);
  // The timeout does not wait for L2CAP's confirmation: client and block are finished here.
  report(p_ccb, SDP_STATUS_CONN_FAILED);
  sdpu_release_ccb(p_ccb);
}
