// The channel state machine: one handler per state, switching on the
// event.
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcimsgs.h"
#include "stack/l2cap/l2c_btm_deps.h"
#include "stack/l2cap/l2c_int.h"

// Moves an L2CAP channel block through connection, security, configuration, data and
// disconnection, one event at a time. l2c_csm_execute drops events for a block not in use, refuses
// a peer's move request that comes in the wrong state, and passes the rest to the handler chosen
// by chnl_state. The handlers share the block's state, its channel timer, config_done and the
// registration's callbacks. The buffer of a data event comes in with the event, so a handler must
// queue, deliver or free it. Where the user has to hear that a channel ended, helpers copy the
// channel id and callback before giving the block up.
const char* l2c_csm_get_state_name(UINT8 state) {
  static const char* const names[] = {"CLOSED",   "ORIG_W4_SEC_COMP", "TERM_W4_SEC_COMP",  "W4_L2CAP_CON_RSP",
                                      "W4_L2CA_CON_RSP", "CONFIG", "OPEN", "W4_L2CAP_DISC_RSP",
                                      "W4_L2CA_DISC_RSP", "AMP_MOVING"};
  // The state value is the index, so names[] must follow the numeric order of the states and the
  // bound must grow with the table: state 9 gives AMP_MOVING, state 10 the fallback.
  return state < 10 ? names[state] : "???? UNKNOWN STATE";
}

// Used for trace text only. An event without a case here still reaches its handler but shows up as
// unknown in the log.
const char* l2c_csm_get_event_name(UINT16 event) {
  switch (event) {
    case L2CEVT_LP_CONNECT_CFM: return "LOWER_LAYER_CONNECT_CFM";
    case L2CEVT_LP_CONNECT_CFM_NEG: return "LOWER_LAYER_CONNECT_CFM_NEG";
    case L2CEVT_LP_CONNECT_IND: return "LOWER_LAYER_CONNECT_IND";
    case L2CEVT_LP_DISCONNECT_IND: return "LOWER_LAYER_DISCONNECT_IND";
    case L2CEVT_LP_QOS_CFM: return "LOWER_LAYER_QOS_CFM";
    case L2CEVT_LP_QOS_CFM_NEG: return "LOWER_LAYER_QOS_CFM_NEG";
    case L2CEVT_LP_QOS_VIOLATION_IND: return "LOWER_LAYER_QOS_VIOLATION_IND";
    case L2CEVT_SEC_COMP: return "SECURITY_COMPLETE";
    case L2CEVT_SEC_COMP_NEG: return "SECURITY_COMPLETE_NEG";
    case L2CEVT_L2CAP_CONNECT_REQ: return "PEER_CONNECT_REQ";
    case L2CEVT_L2CAP_CONNECT_RSP: return "PEER_CONNECT_RSP";
    case L2CEVT_L2CAP_CONNECT_RSP_PND: return "PEER_CONNECT_RSP_PND";
    case L2CEVT_L2CAP_CONNECT_RSP_NEG: return "PEER_CONNECT_RSP_NEG";
    case L2CEVT_L2CAP_CONFIG_REQ: return "PEER_CONFIG_REQ";
    case L2CEVT_L2CAP_CONFIG_RSP: return "PEER_CONFIG_RSP";
    case L2CEVT_L2CAP_CONFIG_RSP_NEG: return "PEER_CONFIG_RSP_NEG";
    case L2CEVT_L2CAP_DISCONNECT_REQ: return "PEER_DISCONNECT_REQ";
    case L2CEVT_L2CAP_DISCONNECT_RSP: return "PEER_DISCONNECT_RSP";
    case L2CEVT_L2CAP_INFO_RSP: return "L2CEVT_L2CAP_INFO_RSP";
    case L2CEVT_L2CAP_DATA: return "PEER_DATA";
    case L2CEVT_L2CA_CONNECT_REQ: return "UPPER_LAYER_CONNECT_REQ";
    case L2CEVT_L2CA_CONNECT_RSP: return "UPPER_LAYER_CONNECT_RSP";
    case L2CEVT_L2CA_CONNECT_RSP_NEG: return "UPPER_LAYER_CONNECT_RSP_NEG";
    case L2CEVT_L2CA_CONFIG_REQ: return "UPPER_LAYER_CONFIG_REQ";
    case L2CEVT_L2CA_CONFIG_RSP: return "UPPER_LAYER_CONFIG_RSP";
    case L2CEVT_L2CA_CONFIG_RSP_NEG: return "UPPER_LAYER_CONFIG_RSP_NEG";
    case L2CEVT_L2CA_DISCONNECT_REQ: return "UPPER_LAYER_DISCONNECT_REQ";
    case L2CEVT_L2CA_DISCONNECT_RSP: return "UPPER_LAYER_DISCONNECT_RSP";
    case L2CEVT_L2CA_DATA_READ: return "UPPER_LAYER_DATA_READ";
    case L2CEVT_L2CA_DATA_WRITE: return "UPPER_LAYER_DATA_WRITE";
    case L2CEVT_TIMEOUT: return "TIMEOUT";
    case L2CEVT_SEC_RE_SEND_CMD: return "SEC_RE_SEND_CMD";
    case L2CEVT_AMP_MOVE_REQ: return "L2CEVT_AMP_MOVE_REQ";
    case L2CEVT_AMP_MOVE_RSP: return "L2CEVT_AMP_MOVE_RSP";
    case L2CEVT_AMP_MOVE_CFM: return "L2CEVT_AMP_MOVE_CFM";
    case L2CEVT_AMP_MOVE_CFM_RSP: return "L2CEVT_AMP_MOVE_CFM_RSP";
    case L2CEVT_ACK_TIMEOUT: return "L2CEVT_ACK_TIMEOUT";
    default: return "???? UNKNOWN EVENT";
  }
}

namespace {

// Move Channel Response result: refused, the channel may not be moved.
constexpr UINT16 kMoveRefusedNotAllowed = 6;

// Only the two data events carry a GKI buffer to dispose of. For other events p_data is a
// parameter such as a tL2C_CONN_INFO or a configuration, and is left alone.
void free_data(UINT16 event, void* p_data) {
  if ((event == L2CEVT_L2CAP_DATA || event == L2CEVT_L2CA_DATA_WRITE) && p_data) GKI_freebuf(p_data);
}

// Connecting, configuring, disconnecting and moving all use this one entry and timer type, so what
// a TIMEOUT event means depends on the state in which it arrives.
void timer(tL2C_CCB* p_ccb, UINT32 secs) { btu_start_timer(&p_ccb->timer_entry, BTU_TTYPE_L2CAP_CHNL, secs); }
void stop_timer(tL2C_CCB* p_ccb) { btu_stop_timer(&p_ccb->timer_entry); }

// Asks for the link to be in active mode before an exchange with the peer. The address comes from
// the link, so a channel without one is skipped.
void set_active(tL2C_CCB* p_ccb) {
  if (!p_ccb->p_lcb) return;
  tBTM_PM_PWR_MD md{};
  md.mode = BTM_PM_MD_ACTIVE;
  BTM_SetPowerMode(BTM_PM_SET_ONLY_ID, p_ccb->p_lcb->remote_bd_addr, &md);
}

// A peer's Move Channel Request goes up to the AMP manager. One that
// arrives while an answer is still owed is the AMP manager's to ignore, so
// the owed answer keeps the identifier of the request it answers.
void move_ind(tL2C_CCB* p_ccb, const tL2C_AMP_MOVE_REQ* req) {
  // With no request data the manager is told controller 0, and no identifier is recorded.
  const UINT8 dest = req ? req->dest_ctrl_id : 0;
  // If a request with id 5 is unanswered when one with id 7 arrives, move_rsp_id stays 5, though
  // the manager is still called with the second request's controller. L2CEVT_AMP_MOVE_CFM clears
  // the mark.
  if (req && !p_ccb->move_rsp_owed) {
    p_ccb->move_rsp_id = req->id;
    p_ccb->move_rsp_owed = TRUE;
  }
  L2CAP_TRACE_EVENT("L2CAP - calling pL2CA_AmpMoveInd_Cb  CID: 0x%04x  Ctrlr: %u", p_ccb->local_cid, dest);
  if (l2cb.amp_cbacks.pL2CA_AmpMoveInd_Cb) l2cb.amp_cbacks.pL2CA_AmpMoveInd_Cb(p_ccb->local_cid, dest);
}

// The outcome comes back through l2c_link_sec_comp with p_ccb as its context, possibly before this
// call returns. Callers therefore set chnl_state first, and a channel dropped while a request is
// open has to consider that the request still refers to it.
UINT8 security(tL2C_CCB* p_ccb, BOOLEAN is_orig) {
  return btm_sec_l2cap_access_req(p_ccb->p_lcb->remote_bd_addr, p_ccb->p_rcb->psm, p_ccb->p_lcb->handle, is_orig,
                                  l2c_link_sec_comp, p_ccb);
}

// Releases the channel and tells the user; the callback is taken first.
void release_disc_ind(tL2C_CCB* p_ccb, BOOLEAN conf_needed, BOOLEAN log = TRUE) {
  // Both values are read while the block is still ours, since after the release it may be cleared
  // or reused. Calling the user last also means that a new connection made from the callback finds
  // this block already given back.
  UINT16 cid = p_ccb->local_cid;
  tL2CA_DISCONNECT_IND_CB* p_cb = p_ccb->p_rcb ? p_ccb->p_rcb->api.pL2CA_DisconnectInd_Cb : nullptr;
  l2cu_release_ccb(p_ccb);
  if (log)
    L2CAP_TRACE_API(conf_needed ? "L2CAP - Calling Disconnect_Ind_Cb(), CID: 0x%04x  Conf Needed"
                                : "L2CAP - Calling Disconnect_Ind_Cb(), CID: 0x%04x  No Conf Needed",
                    cid);
  if (p_cb) p_cb(cid, conf_needed);
}

// Unlike release_disc_ind, this keeps the channel alive for the user's answer. Callers start the
// timer and enter W4_L2CA_DISCONNECT_RSP first, so an answer given from inside the callback finds
// the right state.
void disc_ind(tL2C_CCB* p_ccb, BOOLEAN conf_needed) {
  L2CAP_TRACE_API(conf_needed ? "L2CAP - Calling Disconnect_Ind_Cb(), CID: 0x%04x  Conf Needed"
                              : "L2CAP - Calling Disconnect_Ind_Cb(), CID: 0x%04x  No Conf Needed",
                  p_ccb->local_cid);
  if (p_ccb->p_rcb && p_ccb->p_rcb->api.pL2CA_DisconnectInd_Cb)
    p_ccb->p_rcb->api.pL2CA_DisconnectInd_Cb(p_ccb->local_cid, conf_needed);
}

// The registration's connect confirmation, or for the peer's answer to a
// channel being created on an AMP controller the AMP manager's, when it
// takes it.
tL2CA_CONNECT_CFM_CB* connect_cfm_cb(const tL2C_CCB* p_ccb, bool answered) {
  // All three conditions must hold. A failure on our own side, such as refused security, goes to
  // the registration even for a channel meant for an AMP controller.
  if (answered && p_ccb->rem_ctrlr_id != 0 && l2cb.amp_cbacks.pL2CA_AmpCreateCfm_Cb)
    return l2cb.amp_cbacks.pL2CA_AmpCreateCfm_Cb;
  return p_ccb->p_rcb ? p_ccb->p_rcb->api.pL2CA_ConnectCfm_Cb : nullptr;
}

// Releases the channel and confirms; answered: the peer answered our
// request (or did not in time).
void release_connect_cfm(tL2C_CCB* p_ccb, UINT16 result, bool answered = false) {
  // connect_cfm_cb reads the controller id and the registration from the block, so it has to run
  // before the release.
  UINT16 cid = p_ccb->local_cid;
  tL2CA_CONNECT_CFM_CB* p_cb = connect_cfm_cb(p_ccb, answered);
  l2cu_release_ccb(p_ccb);
  if (p_cb) p_cb(cid, result);
}

// The user asked for this disconnect, so it gets a confirmation and not an indication. The result
// is 0 when the peer took part and L2CAP_CONN_TIMEOUT when the link was lost or the peer stayed
// silent.
void release_disc_cfm(tL2C_CCB* p_ccb, UINT16 result) {
  UINT16 cid = p_ccb->local_cid;
  tL2CA_DISCONNECT_CFM_CB* p_cb = p_ccb->p_rcb ? p_ccb->p_rcb->api.pL2CA_DisconnectCfm_Cb : nullptr;
  l2cu_release_ccb(p_ccb);
  if (p_cb) {
    L2CAP_TRACE_API("L2CAP - Calling DisconnectCfm_Cb(), CID: 0x%04x", cid);
    p_cb(cid, result);
  }
}

// Ends a channel whose two directions were both accepted but with different modes. The disconnect
// request goes out while the block still holds the channel ids, and the peer's response is not
// awaited. The block is gone on return, so callers must leave at once.
void incompatible(tL2C_CCB* p_ccb) {
  l2cu_send_peer_disc_req(p_ccb);
  L2CAP_TRACE_WARNING("L2CAP - Calling Disconnect_Ind_Cb(Incompatible CFG), CID: 0x%04x  No Conf Needed",
                      p_ccb->local_cid);
  release_disc_ind(p_ccb, FALSE, FALSE);
}

void open_up(tL2C_CCB* p_ccb) {
  // Marks that the channel has been open. Reconfiguration clears only the two direction bits, so
  // this one survives and lets l2c_csm_takes_data_write go on accepting writes meanwhile.
  p_ccb->config_done |= RECONFIG_FLAG;
  p_ccb->chnl_state = CST_OPEN;
  l2c_link_adjust_chnl_allocation();
  // The configuration timer must not run on into OPEN, where csm_open would take its expiry for an
  // ERTM timeout.
  stop_timer(p_ccb);
}

// The buffer goes to exactly one receiver, which then owns it, or is freed here when nobody is
// registered for it.
void data_ind(tL2C_CCB* p_ccb, BT_HDR* p_buf) {
  if (p_ccb->local_cid >= L2CAP_BASE_APPL_CID) {
    L2CAP_TRACE_API("L2CAP - Calling DataInd_Cb(), CID: 0x%04x", p_ccb->local_cid);
    if (p_ccb->p_rcb && p_ccb->p_rcb->api.pL2CA_DataInd_Cb)
      p_ccb->p_rcb->api.pL2CA_DataInd_Cb(p_ccb->local_cid, p_buf);
    else
      GKI_freebuf(p_buf);
  } else {
    // Fixed channels are registered by their distance from the first one, which is entry 0. The
    // index is signed so that an id below the first turns negative and fails the range check.
    int idx = p_ccb->local_cid - L2CAP_FIRST_FIXED_CHNL;
    if (idx >= 0 && idx < L2CAP_NUM_FIXED_CHNLS && l2cb.fixed_reg[idx].pL2CA_FixedData_Cb && p_ccb->p_lcb)
      l2cb.fixed_reg[idx].pL2CA_FixedData_Cb(p_ccb->p_lcb->remote_bd_addr, p_buf);
    else
      GKI_freebuf(p_buf);
  }
}

// Our own configuration request when the peer reconfigures an open
// channel and its user sends none: our last values, the mode already settled.
void send_our_reconfig_req(tL2C_CCB* p_ccb) {
  // A copy is changed so that the stored configuration keeps its own result, flags and presence
  // marks.
  tL2CAP_CHNL_CFG cfg = p_ccb->our_cfg;
  cfg.result = L2CAP_CFG_OK;
  cfg.flags = 0;
  // The settled mode is stated again: a request without it means basic.
  cfg.fcr_present = p_ccb->our_cfg.fcr.mode != L2CAP_FCR_BASIC_MODE;
  // Neither option is put in the request, so the peer is not asked to settle it again.
  cfg.fcs_present = FALSE;
  cfg.ext_flow_spec_present = FALSE;
  L2CAP_TRACE_EVENT("L2CAP - sending our cfg req on peer reconfig, CID: 0x%04x", p_ccb->local_cid);
  l2cu_send_peer_config_req(p_ccb, &cfg);
}

void send_conn_req_or_fail(tL2C_CCB* p_ccb) {
  // Zero means that no usable channel mode is left. Nothing has been sent to the peer yet, so the
  // failure goes to the registration's own callback.
  if (l2c_fcr_chk_chan_modes(p_ccb) == 0) {
    release_connect_cfm(p_ccb, L2CAP_CONN_NO_LINK);
  } else {
    // A running timer also marks the request as sent: the L2CEVT_L2CAP_INFO_RSP case sends one
    // only while no timer runs.
    timer(p_ccb, L2CAP_CHNL_CONNECT_TOUT);
    l2cu_send_peer_connect_req(p_ccb);
  }
}

// Writes accepted during configuration sit in xmit_hold_q. Without this push on opening they could
// stay there until the user writes again.
void start_sending(tL2C_CCB* p_ccb) {
  if (!GKI_queue_is_empty(&p_ccb->xmit_hold_q)) l2c_chnl_check_send_pkts(p_ccb, nullptr);
}

// Goes on at once, or once the link's information exchange ends; no
// channel timer runs meanwhile, so the end of the exchange can tell a
// channel that still waits from one that went on.
void wait_info_or(tL2C_CCB* p_ccb, void (*go_on)(tL2C_CCB*)) {
  // The caller must already have entered the state that handles L2CEVT_L2CAP_INFO_RSP, because
  // that event resumes the channel. For an outgoing channel: the timer stops here, the event later
  // finds it idle, and the connect request goes out.
  if (p_ccb->p_lcb->w4_info_rsp)
    stop_timer(p_ccb);
  else
    go_on(p_ccb);
}

// Callers start the connect timer before this call. That marks the user as told, and an answer
// given inside the callback can then set its own timer without having it overwritten afterwards.
void connect_ind(tL2C_CCB* p_ccb) {
  // A Create Channel Request for the local AMP controller goes to the AMP
  // manager with the controller it names.
  if (p_ccb->rem_ctrlr_id != 0 && l2cb.amp_cbacks.pL2CA_AmpCreateInd_Cb) {
    L2CAP_TRACE_API("L2CAP - Calling AmpCreateInd_Cb(), CID: 0x%04x  Ctrlr: %u", p_ccb->local_cid,
                    p_ccb->rem_ctrlr_id);
    l2cb.amp_cbacks.pL2CA_AmpCreateInd_Cb(p_ccb->p_lcb->remote_bd_addr, p_ccb->local_cid, p_ccb->p_rcb->psm,
                                          p_ccb->remote_id, p_ccb->rem_ctrlr_id);
    // Only one listener hears of the request; telling the registration as well could produce two
    // answers to one peer request.
    return;
  }
  L2CAP_TRACE_API("L2CAP - Calling Connect_Ind_Cb(), CID: 0x%04x", p_ccb->local_cid);
  if (p_ccb->p_rcb->api.pL2CA_ConnectInd_Cb)
    p_ccb->p_rcb->api.pL2CA_ConnectInd_Cb(p_ccb->p_lcb->remote_bd_addr, p_ccb->local_cid, p_ccb->p_rcb->psm,
                                          p_ccb->remote_id);
}

void csm_closed(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  tL2C_CONN_INFO* ci = static_cast<tL2C_CONN_INFO*>(p_data);
  // Without a registration there is neither a PSM for the security check nor a callback to report
  // to, so the event ends here and only a data buffer needs care.
  if (!p_ccb->p_rcb) {
    L2CAP_TRACE_ERROR("L2CAP - LCID: 0x%04x  st: CLOSED  evt: %s p_rcb == NULL", p_ccb->local_cid,
                      l2c_csm_get_event_name(event));
    free_data(event, p_data);
    return;
  }
  switch (event) {
    case L2CEVT_LP_CONNECT_CFM:
      // The state changes before security is asked, because the answer may arrive during the call
      // and must be handled by the new state.
      p_ccb->chnl_state = CST_ORIG_W4_SEC_COMP;
      security(p_ccb, TRUE);
      break;
    case L2CEVT_LP_CONNECT_CFM_NEG:
      // The trace names this status as an already existing connection. It is not reported as a
      // failed connect: the block is kept and stays in CLOSED.
      if (ci && ci->status == 0x0B) {
        L2CAP_TRACE_DEBUG("L2CAP - Received HCI_ERR_CONNECTION_EXISTS(0x%x), CID: 0x%04x", ci->status,
                          p_ccb->local_cid);
      } else {
        L2CAP_TRACE_API("L2CAP - Calling ConnectCfm_Cb(), CID: 0x%04x  Status: %d", p_ccb->local_cid,
                        ci ? ci->status : 0);
        release_connect_cfm(p_ccb, ci ? ci->status : 0);
      }
      break;
    case L2CEVT_LP_DISCONNECT_IND:
      release_disc_ind(p_ccb, FALSE);
      break;
    case L2CEVT_SEC_COMP:
      p_ccb->chnl_state = CST_W4_L2CAP_CONNECT_RSP;
      wait_info_or(p_ccb, send_conn_req_or_fail);
      break;
    case L2CEVT_SEC_COMP_NEG:
      L2CAP_TRACE_API("L2CAP - Calling ConnectCfm_Cb(), CID: 0x%04x  Status: %d", p_ccb->local_cid, 3);
      release_connect_cfm(p_ccb, L2CAP_CONN_SECURITY_BLOCK);
      break;
    case L2CEVT_L2CAP_CONNECT_REQ:
      set_active(p_ccb);
      p_ccb->chnl_state = CST_TERM_W4_SEC_COMP;
      // The peer is told to wait only while the security decision is really open. The call may
      // already have settled it and answered the peer or released the block, and a pending
      // response after that would contradict the final one.
      if (security(p_ccb, FALSE) == BTM_CMD_STARTED && p_ccb->in_use &&
          p_ccb->chnl_state == CST_TERM_W4_SEC_COMP)
        l2cu_send_peer_connect_rsp(p_ccb, L2CAP_CONN_PENDING, 0);
      break;
    case L2CEVT_L2CAP_DATA:
    case L2CEVT_L2CA_DATA_WRITE:
      free_data(event, p_data);
      break;
    case L2CEVT_L2CA_CONNECT_REQ:
      set_active(p_ccb);
      p_ccb->chnl_state = CST_ORIG_W4_SEC_COMP;
      security(p_ccb, TRUE);
      break;
    case L2CEVT_L2CA_DISCONNECT_REQ:
      // The user gave up the channel itself before anything was sent to the peer, so no one needs
      // telling.
      l2cu_release_ccb(p_ccb);
      break;
    case L2CEVT_TIMEOUT:
      L2CAP_TRACE_API("L2CAP - Calling ConnectCfm_Cb(), CID: 0x%04x  Status: %d", p_ccb->local_cid, 0xEEEE);
      release_connect_cfm(p_ccb, L2CAP_CONN_TIMEOUT);
      break;
    default:
      break;
  }
}

void csm_orig_w4_sec_comp(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  switch (event) {
    case L2CEVT_LP_CONNECT_CFM:
    case L2CEVT_SEC_RE_SEND_CMD:
      // The connect request may have entered this state before the link was up, so the check is
      // asked for again when the link comes up or a resend is wanted. The state does not change
      // until the outcome arrives.
      security(p_ccb, TRUE);
      break;
    case L2CEVT_LP_DISCONNECT_IND:
      release_disc_ind(p_ccb, FALSE);
      break;
    case L2CEVT_SEC_COMP:
      p_ccb->chnl_state = CST_W4_L2CAP_CONNECT_RSP;
      wait_info_or(p_ccb, send_conn_req_or_fail);
      break;
    case L2CEVT_SEC_COMP_NEG: {
      L2CAP_TRACE_API("L2CAP - Calling ConnectCfm_Cb(), CID: 0x%04x  Status: %d", p_ccb->local_cid, 5);
      tL2C_LCB* p_lcb = p_ccb->p_lcb;
      // When this channel is both first and last in the link's queue, it is the only one there,
      // and the link need not be held for an idle period. This is tested before the release, which
      // takes the channel away.
      if (p_lcb->ccb_queue.p_first_ccb == p_ccb && p_lcb->ccb_queue.p_last_ccb == p_ccb) p_lcb->idle_timeout = 0;
      release_connect_cfm(p_ccb, L2CAP_CONN_AUTH_FAILED);
      break;
    }
    case L2CEVT_L2CAP_DATA:
    case L2CEVT_L2CA_DATA_WRITE:
      free_data(event, p_data);
      break;
    case L2CEVT_L2CA_DISCONNECT_REQ:
      // The open security request holds p_ccb as its context; if it were not aborted first, its
      // completion could reach a released block.
      btm_sec_abort_access_req(p_ccb->p_lcb->remote_bd_addr);
      l2cu_release_ccb(p_ccb);
      break;
    default:
      break;
  }
}

void csm_term_w4_sec_comp(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  tL2C_CONN_INFO* ci = static_cast<tL2C_CONN_INFO*>(p_data);
  switch (event) {
    case L2CEVT_LP_DISCONNECT_IND:
      // The request is aborted first because it refers to this block. The user gets no callback,
      // since it hears of an incoming channel only after security has passed.
      btm_sec_abort_access_req(p_ccb->p_lcb->remote_bd_addr);
      l2cu_release_ccb(p_ccb);
      break;
    case L2CEVT_SEC_COMP:
      p_ccb->chnl_state = CST_W4_L2CA_CONNECT_RSP;
      // The user is not told until the information exchange ends. The pending response keeps the
      // peer waiting, and L2CEVT_L2CAP_INFO_RSP in the new state then starts the timer and makes
      // the indication.
      if (p_ccb->p_lcb->w4_info_rsp) {
        stop_timer(p_ccb);  // none runs while the information exchange is awaited
        l2cu_send_peer_connect_rsp(p_ccb, L2CAP_CONN_PENDING, 0);
      } else {
        timer(p_ccb, L2CAP_CHNL_CONNECT_TOUT);
        connect_ind(p_ccb);
      }
      break;
    case L2CEVT_SEC_COMP_NEG:
      // A delayed check is not a refusal: the peer gets no answer yet and the channel stays. If
      // nothing settles it before this timer runs out, the TIMEOUT case below drops the link.
      if (ci && ci->status == BTM_DELAY_CHECK) {
        timer(p_ccb, L2CAP_DELAY_CHECK_SM4);
      } else {
        l2cu_send_peer_connect_rsp(p_ccb, L2CAP_CONN_SECURITY_BLOCK, 0);
        l2cu_release_ccb(p_ccb);
      }
      break;
    case L2CEVT_L2CAP_DISCONNECT_REQ:
      // The response is built from ids held in the block, so it has to go out before the release.
      l2cu_send_peer_disc_rsp(p_ccb->p_lcb, p_ccb->remote_id, p_ccb->local_cid, p_ccb->remote_cid);
      btm_sec_abort_access_req(p_ccb->p_lcb->remote_bd_addr);
      l2cu_release_ccb(p_ccb);
      break;
    case L2CEVT_L2CAP_DATA:
    case L2CEVT_L2CA_DATA_WRITE:
      free_data(event, p_data);
      break;
    case L2CEVT_L2CA_DISCONNECT_REQ:
      l2cu_release_ccb(p_ccb);
      break;
    case L2CEVT_TIMEOUT:
      // This drops the whole link, not just the channel. On success the block stays until
      // L2CEVT_LP_DISCONNECT_IND releases it; if the command could not be sent, the timer brings
      // us back here a second later.
      if (!btsnd_hcic_disconnect(p_ccb->p_lcb->handle, 0x05)) {
        L2CAP_TRACE_API("L2CAP - Calling btsnd_hcic_disconnect for handle %i failed", p_ccb->p_lcb->handle);
        timer(p_ccb, BT_1SEC_TIMEOUT);
      }
      break;
    case L2CEVT_SEC_RE_SEND_CMD:
      security(p_ccb, FALSE);
      break;
    default:
      break;
  }
}

void csm_w4_l2cap_connect_rsp(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  tL2C_CONN_INFO* ci = static_cast<tL2C_CONN_INFO*>(p_data);
  switch (event) {
    case L2CEVT_LP_DISCONNECT_IND:
      p_ccb->chnl_state = CST_CLOSED;
      // The first byte of p_data is the reason. On the first loss with 0x13 the block is kept in
      // CLOSED and the flag is set; if the link is lost in this state again, the flag leads to the
      // release and the user is told. Any other reason, or none, releases at once.
      if (!(p_ccb->flags & CCB_FLAG_NO_RETRY) && p_data && *static_cast<UINT8*>(p_data) == 0x13) {
        p_ccb->flags |= CCB_FLAG_NO_RETRY;
      } else {
        release_disc_ind(p_ccb, FALSE);
      }
      break;
    case L2CEVT_L2CAP_CONNECT_RSP:
      // The peer's channel id, the new state and the timer are all in place before the
      // confirmation, because the user may send its configuration request from inside that
      // callback.
      p_ccb->remote_cid = ci->remote_cid;
      p_ccb->chnl_state = CST_CONFIG;
      timer(p_ccb, L2CAP_CHNL_CFG_TIMEOUT);
      L2CAP_TRACE_API("L2CAP - Calling Connect_Cfm_Cb(), CID: 0x%04x, Success", p_ccb->local_cid);
      if (tL2CA_CONNECT_CFM_CB* p_cb = connect_cfm_cb(p_ccb, true)) p_cb(p_ccb->local_cid, L2CAP_CONN_OK);
      break;
    case L2CEVT_L2CAP_CONNECT_RSP_PND:
      // The id is stored although the final answer is still to come: it lets a disconnect request
      // from the user reach the peer's half-open channel. The longer timer allows for the peer's
      // delay.
      p_ccb->remote_cid = ci->remote_cid;
      timer(p_ccb, L2CAP_CHNL_CONNECT_TOUT_EXT);
      if (p_ccb->p_rcb->api.pL2CA_ConnectPnd_Cb) {
        L2CAP_TRACE_API("L2CAP - Calling Connect_Pnd_Cb(), CID: 0x%04x", p_ccb->local_cid);
        p_ccb->p_rcb->api.pL2CA_ConnectPnd_Cb(p_ccb->local_cid);
      }
      break;
    case L2CEVT_L2CAP_CONNECT_RSP_NEG:
      L2CAP_TRACE_API("L2CAP - Calling Connect_Cfm_Cb(), CID: 0x%04x, Failure Code: %d", p_ccb->local_cid,
                      ci->l2cap_result);
      // Passing true lets the AMP manager, if it registered for this, hear the refusal of a
      // channel being created on an AMP controller.
      release_connect_cfm(p_ccb, ci->l2cap_result, true);
      break;
    case L2CEVT_L2CAP_INFO_RSP:
      // Only a request still waiting for the exchange goes out (no timer
      // runs until it does): one already out is never sent twice.
      if (!p_ccb->timer_entry.in_use) send_conn_req_or_fail(p_ccb);
      break;
    case L2CEVT_L2CAP_DATA:
    case L2CEVT_L2CA_DATA_WRITE:
      free_data(event, p_data);
      break;
    case L2CEVT_L2CA_DISCONNECT_REQ:
      // Zero means the peer has not named its channel id yet, so no disconnect request can be
      // addressed to it and the block is simply dropped.
      if (p_ccb->remote_cid == 0) {
        l2cu_release_ccb(p_ccb);
      } else {
        l2cu_send_peer_disc_req(p_ccb);
        p_ccb->chnl_state = CST_W4_L2CAP_DISCONNECT_RSP;
        timer(p_ccb, L2CAP_CHNL_DISCONNECT_TOUT);
      }
      break;
    case L2CEVT_TIMEOUT:
      L2CAP_TRACE_API("L2CAP - Calling Connect_Cfm_Cb(), CID: 0x%04x, Timeout", p_ccb->local_cid);
      release_connect_cfm(p_ccb, L2CAP_CONN_TIMEOUT, true);
      break;
    default:
      break;
  }
}

void csm_w4_l2ca_connect_rsp(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  tL2C_CONN_INFO* ci = static_cast<tL2C_CONN_INFO*>(p_data);
  switch (event) {
    case L2CEVT_LP_DISCONNECT_IND:
      release_disc_ind(p_ccb, FALSE);
      break;
    case L2CEVT_L2CAP_INFO_RSP:
      // The user is told once: the timer runs from that indication on.
      if (p_ccb->timer_entry.in_use) break;
      timer(p_ccb, L2CAP_CHNL_CONNECT_TOUT);
      connect_ind(p_ccb);
      break;
    case L2CEVT_L2CAP_DATA:
    case L2CEVT_L2CA_DATA_WRITE:
      free_data(event, p_data);
      break;
    case L2CEVT_L2CA_CONNECT_RSP:
      // A pending answer keeps this state and gives the user more time for the final one. Any
      // other result with this event, or no data at all, accepts the channel; refusals come as
      // L2CEVT_L2CA_CONNECT_RSP_NEG.
      if (ci && ci->l2cap_result == L2CAP_CONN_PENDING) {
        l2cu_send_peer_connect_rsp(p_ccb, L2CAP_CONN_PENDING, ci->l2cap_status);
        timer(p_ccb, L2CAP_CHNL_CONNECT_TOUT_EXT);
      } else {
        p_ccb->chnl_state = CST_CONFIG;
        l2cu_send_peer_connect_rsp(p_ccb, L2CAP_CONN_OK, 0);
        timer(p_ccb, L2CAP_CHNL_CFG_TIMEOUT);
      }
      break;
    case L2CEVT_L2CA_CONNECT_RSP_NEG:
      l2cu_send_peer_connect_rsp(p_ccb, ci->l2cap_result, ci->l2cap_status);
      l2cu_release_ccb(p_ccb);
      break;
    case L2CEVT_L2CA_DISCONNECT_REQ:
      l2cu_send_peer_disc_req(p_ccb);
      p_ccb->chnl_state = CST_W4_L2CAP_DISCONNECT_RSP;
      timer(p_ccb, L2CAP_CHNL_DISCONNECT_TOUT);
      break;
    case L2CEVT_TIMEOUT:
      // The user did not answer in time. The peer gets a refusal in place of silence, then the
      // user is told that the channel is gone and needs no reply.
      l2cu_send_peer_connect_rsp(p_ccb, L2CAP_CONN_NO_PSM, 0);
      release_disc_ind(p_ccb, FALSE);
      break;
    default:
      break;
  }
}

// The peer's configuration request, in CONFIG or from OPEN.
void peer_cfg_req(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg, BOOLEAN from_open, UINT8 old_done) {
  // With 1 the request goes to the user, who answers it through a CONFIG_RSP event. With 2 no
  // agreement is possible and the channel is disconnected. Any other value is answered right here
  // with what the check left in p_cfg, and the user is not told.
  UINT8 rc = l2cu_process_peer_cfg_req(p_ccb, p_cfg);
  if (rc == 1) {
    L2CAP_TRACE_EVENT("L2CAP - Calling Config_Req_Cb(), CID: 0x%04x, C-bit %d", p_ccb->local_cid,
                      p_cfg->flags & L2CAP_CFG_FLAGS_MASK_CONT);
    // A reconfiguration from the peer opens again only when both directions
    // are done: our request goes out first, so a peer that answers it with
    // a request of its own finds the channel still configuring.
    if (from_open) send_our_reconfig_req(p_ccb);
    p_ccb->p_rcb->api.pL2CA_ConfigInd_Cb(p_ccb->local_cid, p_cfg);
  } else if (rc == 2) {
    L2CAP_TRACE_EVENT("L2CAP - incompatible configurations disconnect");
    l2cu_disconnect_chnl(p_ccb);
  } else {
    L2CAP_TRACE_EVENT("L2CAP - incompatible configurations trying reconfig");
    // The request changed nothing, so what csm_open did for it is undone: the timer stops, the
    // state is OPEN again and both direction bits come back from old_done. In CONFIG there is
    // nothing to undo and the round goes on.
    if (from_open) {
      stop_timer(p_ccb);
      p_ccb->chnl_state = CST_OPEN;
      p_ccb->config_done = old_done;
    }
    l2cu_send_peer_config_rsp(p_ccb, p_cfg);
  }
}

void csm_config(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  // Holds a configuration only for the config events; data events pass a BT_HDR in the same
  // pointer.
  tL2CAP_CHNL_CFG* p_cfg = static_cast<tL2CAP_CHNL_CFG*>(p_data);
  switch (event) {
    case L2CEVT_LP_DISCONNECT_IND:
      release_disc_ind(p_ccb, FALSE);
      break;
    case L2CEVT_L2CAP_CONFIG_REQ:
      peer_cfg_req(p_ccb, p_cfg, FALSE, 0);
      break;
    case L2CEVT_L2CAP_CONFIG_RSP:
      l2cu_process_peer_cfg_rsp(p_ccb, p_cfg);
      // OB_CFG_DONE means the peer accepted our request, IB_CFG_DONE that we accepted the peer's.
      // They can finish in either order and the second one opens the channel. A pending result
      // finishes nothing, but the user still hears of it below.
      if (p_cfg->result != L2CAP_CFG_PENDING) {
        p_ccb->config_done |= OB_CFG_DONE;
        if (p_ccb->config_done & IB_CFG_DONE) {
          // The modes can be compared only now, since until both directions are done either may
          // still change. The return skips the confirmation because the block has been released.
          if (p_ccb->our_cfg.fcr.mode != p_ccb->peer_cfg.fcr.mode) {
            incompatible(p_ccb);
            return;
          }
          open_up(p_ccb);
          // After a reconfiguration, frames sent earlier may still be unacknowledged, so their
          // timer has to run again.
          if (p_ccb->fcrb.wait_ack) l2c_fcr_start_timer(p_ccb);
          start_sending(p_ccb);
        }
      }
      L2CAP_TRACE_API("L2CAP - Calling Config_Rsp_Cb(), CID: 0x%04x", p_ccb->local_cid);
      p_ccb->p_rcb->api.pL2CA_ConfigCfm_Cb(p_ccb->local_cid, p_cfg);
      break;
    case L2CEVT_L2CAP_CONFIG_RSP_NEG:
      stop_timer(p_ccb);
      // True means that the refusal was dealt with by negotiating again, and the user need not
      // know.
      if (l2c_fcr_renegotiate_chan(p_ccb, p_cfg)) break;
      // The renegotiation attempt may have released the channel, in which case its registration
      // must not be read any more.
      if (!p_ccb->in_use) break;
      L2CAP_TRACE_API("L2CAP - Calling Config_Rsp_Cb(), CID: 0x%04x, Failure: %d", p_ccb->local_cid, p_cfg->result);
      p_ccb->p_rcb->api.pL2CA_ConfigCfm_Cb(p_ccb->local_cid, p_cfg);
      break;
    case L2CEVT_L2CAP_DISCONNECT_REQ:
      timer(p_ccb, L2CAP_CHNL_DISCONNECT_TOUT);
      p_ccb->chnl_state = CST_W4_L2CA_DISCONNECT_RSP;
      disc_ind(p_ccb, TRUE);
      break;
    case L2CEVT_L2CAP_DATA:
      // The peer may consider its side finished and start sending before we are open, so data is
      // delivered here too and not dropped.
      data_ind(p_ccb, static_cast<BT_HDR*>(p_data));
      break;
    case L2CEVT_L2CA_CONFIG_REQ:
      l2cu_process_our_cfg_req(p_ccb, p_cfg);
      l2cu_send_peer_config_req(p_ccb, p_cfg);
      timer(p_ccb, L2CAP_CHNL_CFG_TIMEOUT);
      break;
    case L2CEVT_L2CA_CONFIG_RSP:
      l2cu_process_our_cfg_rsp(p_ccb, p_cfg);
      // A response with the continuation flag, or a pending one, is not the last. It goes out, but
      // IB_CFG_DONE stays clear and the channel cannot open on it.
      if ((p_cfg->flags & L2CAP_CFG_FLAGS_MASK_CONT) || p_cfg->result == L2CAP_CFG_PENDING) {
        l2cu_send_peer_config_rsp(p_ccb, p_cfg);
        break;
      }
      // These marks belong to the request just accepted; cleared, they cannot pass for options of
      // a later one.
      p_ccb->peer_cfg.mtu_present = FALSE;
      p_ccb->peer_cfg.qos_present = FALSE;
      p_ccb->peer_cfg.flush_to_present = FALSE;
      p_ccb->config_done |= IB_CFG_DONE;
      if (p_ccb->config_done & OB_CFG_DONE) {
        if (p_ccb->our_cfg.fcr.mode != p_ccb->peer_cfg.fcr.mode) {
          incompatible(p_ccb);
          return;
        }
        open_up(p_ccb);
      }
      // Our acceptance goes out before start_sending, so the peer gets it ahead of the first held
      // packet.
      l2cu_send_peer_config_rsp(p_ccb, p_cfg);
      if (p_ccb->fcrb.wait_ack) l2c_fcr_start_timer(p_ccb);
      // If our own request is still unanswered the state is CONFIG, and the queued data keeps
      // waiting.
      if (p_ccb->chnl_state == CST_OPEN) start_sending(p_ccb);
      break;
    case L2CEVT_L2CA_CONFIG_RSP_NEG:
      l2cu_send_peer_config_rsp(p_ccb, p_cfg);
      // After our refusal the peer needs time for a new request, so the wait starts afresh.
      timer(p_ccb, L2CAP_CHNL_CFG_TIMEOUT);
      break;
    case L2CEVT_L2CA_DISCONNECT_REQ:
      l2cu_send_peer_disc_req(p_ccb);
      p_ccb->chnl_state = CST_W4_L2CAP_DISCONNECT_RSP;
      timer(p_ccb, L2CAP_CHNL_DISCONNECT_TOUT);
      break;
    case L2CEVT_L2CA_DATA_WRITE:
      if (l2c_csm_takes_data_write(p_ccb))
        l2c_enqueue_peer_data(p_ccb, static_cast<BT_HDR*>(p_data));
      else
        GKI_freebuf(p_data);
      break;
    case L2CEVT_TIMEOUT:
      l2cu_send_peer_disc_req(p_ccb);
      release_disc_ind(p_ccb, FALSE);
      break;
    default:
      break;
  }
}

void csm_open(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  switch (event) {
    case L2CEVT_LP_DISCONNECT_IND:
      release_disc_ind(p_ccb, FALSE);
      break;
    case L2CEVT_LP_QOS_VIOLATION_IND:
      if (p_ccb->p_rcb && p_ccb->p_rcb->api.pL2CA_QoSViolationInd_Cb && p_ccb->p_lcb)
        p_ccb->p_rcb->api.pL2CA_QoSViolationInd_Cb(p_ccb->p_lcb->remote_bd_addr);
      break;
    case L2CEVT_L2CAP_CONFIG_REQ: {
      // Saved before the bits are cleared, so that peer_cfg_req can put the channel back as it was
      // if the request is turned down without the user. RECONFIG_FLAG is not cleared, so writes
      // are still accepted and held.
      UINT8 old_done = p_ccb->config_done;
      p_ccb->config_done = UINT8(p_ccb->config_done & ~(IB_CFG_DONE | OB_CFG_DONE));
      p_ccb->chnl_state = CST_CONFIG;
      timer(p_ccb, L2CAP_CHNL_CFG_TIMEOUT);
      peer_cfg_req(p_ccb, static_cast<tL2CAP_CHNL_CFG*>(p_data), TRUE, old_done);
      break;
    }
    case L2CEVT_L2CAP_DISCONNECT_REQ:
      set_active(p_ccb);
      p_ccb->chnl_state = CST_W4_L2CA_DISCONNECT_RSP;
      timer(p_ccb, L2CAP_CHNL_DISCONNECT_TOUT);
      disc_ind(p_ccb, TRUE);
      break;
    case L2CEVT_L2CAP_DATA:
      data_ind(p_ccb, static_cast<BT_HDR*>(p_data));
      break;
    case L2CEVT_L2CA_CONFIG_REQ: {
      tL2CAP_CHNL_CFG* p_cfg = static_cast<tL2CAP_CHNL_CFG*>(p_data);
      p_ccb->chnl_state = CST_CONFIG;
      // Both directions are open again, so the peer's request is needed as well as its response to
      // ours before the channel returns to OPEN. No old value is saved, as our request starts a
      // full round.
      p_ccb->config_done = UINT8(p_ccb->config_done & ~(IB_CFG_DONE | OB_CFG_DONE));
      l2cu_process_our_cfg_req(p_ccb, p_cfg);
      l2cu_send_peer_config_req(p_ccb, p_cfg);
      timer(p_ccb, L2CAP_CHNL_CFG_TIMEOUT);
      break;
    }
    case L2CEVT_L2CA_DISCONNECT_REQ:
      set_active(p_ccb);
      l2cu_send_peer_disc_req(p_ccb);
      p_ccb->chnl_state = CST_W4_L2CAP_DISCONNECT_RSP;
      timer(p_ccb, L2CAP_CHNL_DISCONNECT_TOUT);
      break;
    case L2CEVT_L2CA_DATA_WRITE:
      l2c_enqueue_peer_data(p_ccb, static_cast<BT_HDR*>(p_data));
      // Queueing alone sends nothing; this lets the packet go now if the link has room.
      l2c_chnl_check_send_pkts(p_ccb, nullptr);
      break;
    case L2CEVT_TIMEOUT:
      if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_ERTM_MODE) l2c_fcr_proc_tout(p_ccb);
      break;
    case L2CEVT_AMP_MOVE_REQ:
      set_active(p_ccb);
      p_ccb->chnl_state = CST_AMP_MOVING;
      // ERTM timing rests while the channel moves, and the channel timer guards the move instead:
      // if it expires, csm_amp_moving disconnects. The state is set before move_ind because the
      // manager may react from inside its callback.
      l2c_fcr_stop_timer(p_ccb);
      timer(p_ccb, L2CAP_CHNL_CONNECT_TOUT);
      move_ind(p_ccb, static_cast<const tL2C_AMP_MOVE_REQ*>(p_data));
      break;
    case L2CEVT_ACK_TIMEOUT:
      l2c_fcr_proc_ack_tout(p_ccb);
      break;
    default:
      break;
  }
}

void csm_w4_l2cap_disconnect_rsp(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  switch (event) {
    // The user waits for a confirmation, so each way out of this state goes through
    // release_disc_cfm.
    case L2CEVT_LP_DISCONNECT_IND:
    case L2CEVT_TIMEOUT:
      release_disc_cfm(p_ccb, L2CAP_CONN_TIMEOUT);
      break;
    case L2CEVT_L2CAP_DISCONNECT_REQ:
      // Both sides asked to disconnect at the same time. The peer's request is answered and also
      // counts as the end of ours, so its response is not awaited.
      l2cu_send_peer_disc_rsp(p_ccb->p_lcb, p_ccb->remote_id, p_ccb->local_cid, p_ccb->remote_cid);
      release_disc_cfm(p_ccb, 0);
      break;
    case L2CEVT_L2CAP_DISCONNECT_RSP:
      release_disc_cfm(p_ccb, 0);
      break;
    case L2CEVT_L2CAP_DATA:
    case L2CEVT_L2CA_DATA_WRITE:
      free_data(event, p_data);
      break;
    default:
      break;
  }
}

void csm_w4_l2ca_disconnect_rsp(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  switch (event) {
    case L2CEVT_LP_DISCONNECT_IND:
      release_disc_ind(p_ccb, FALSE);
      break;
    case L2CEVT_L2CAP_DATA:
    case L2CEVT_L2CA_DATA_WRITE:
      free_data(event, p_data);
      break;
    // The user may answer the indication with a response or with a disconnect request of its own;
    // both release the peer, and no further callback follows.
    case L2CEVT_L2CA_DISCONNECT_REQ:
    case L2CEVT_L2CA_DISCONNECT_RSP:
      l2cu_send_peer_disc_rsp(p_ccb->p_lcb, p_ccb->remote_id, p_ccb->local_cid, p_ccb->remote_cid);
      l2cu_release_ccb(p_ccb);
      break;
    case L2CEVT_TIMEOUT:
      // The user never answered, so the peer gets its response anyway and the user is told that
      // none is needed any more.
      l2cu_send_peer_disc_rsp(p_ccb->p_lcb, p_ccb->remote_id, p_ccb->local_cid, p_ccb->remote_cid);
      release_disc_ind(p_ccb, FALSE);
      break;
    default:
      break;
  }
}

void csm_amp_moving(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  switch (event) {
    case L2CEVT_LP_DISCONNECT_IND:
      release_disc_ind(p_ccb, FALSE);
      break;
    case L2CEVT_L2CAP_DISCONNECT_REQ:
      timer(p_ccb, L2CAP_CHNL_DISCONNECT_TOUT);
      p_ccb->chnl_state = CST_W4_L2CA_DISCONNECT_RSP;
      disc_ind(p_ccb, TRUE);
      break;
    case L2CEVT_L2CAP_DATA:
      data_ind(p_ccb, static_cast<BT_HDR*>(p_data));
      break;
    case L2CEVT_L2CA_DISCONNECT_REQ:
      l2cu_send_peer_disc_req(p_ccb);
      p_ccb->chnl_state = CST_W4_L2CAP_DISCONNECT_RSP;
      timer(p_ccb, L2CAP_CHNL_DISCONNECT_TOUT);
      break;
    case L2CEVT_L2CA_DATA_WRITE:
      // Only queued: there is no send check as in csm_open, so the packet waits while the channel
      // changes controller.
      l2c_enqueue_peer_data(p_ccb, static_cast<BT_HDR*>(p_data));
      break;
    case L2CEVT_TIMEOUT:
      l2cu_send_peer_disc_req(p_ccb);
      release_disc_ind(p_ccb, FALSE);
      break;
    case L2CEVT_AMP_MOVE_CFM:
      stop_timer(p_ccb);
      p_ccb->move_rsp_owed = FALSE;
      // Set before the state changes, so that ERTM finds the peer marked busy as soon as the
      // channel is open again.
      if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_ERTM_MODE) p_ccb->fcrb.remote_busy = TRUE;
      p_ccb->chnl_state = CST_OPEN;
      if (p_ccb->fcrb.wait_ack) l2c_fcr_start_timer(p_ccb);
      // The last argument tells the manager which message this is: FALSE for the peer's
      // confirmation, TRUE for its response. Without data, the result is given as 1 here and as 6
      // for a response.
      if (l2cb.amp_cbacks.pL2CA_AmpMoveRspCfm_Cb)
        l2cb.amp_cbacks.pL2CA_AmpMoveRspCfm_Cb(p_ccb->local_cid, p_data ? *static_cast<UINT16*>(p_data) : 1, FALSE);
      break;
    case L2CEVT_AMP_MOVE_RSP:
      // The response does not end the move: state and timer stay as they are until the
      // confirmation step.
      if (l2cb.amp_cbacks.pL2CA_AmpMoveRspCfm_Cb)
        l2cb.amp_cbacks.pL2CA_AmpMoveRspCfm_Cb(p_ccb->local_cid, p_data ? *static_cast<UINT16*>(p_data) : 6, TRUE);
      break;
    case L2CEVT_AMP_MOVE_REQ:
      // The peer's request crossed ours: the AMP manager settles who moves.
      move_ind(p_ccb, static_cast<const tL2C_AMP_MOVE_REQ*>(p_data));
      break;
    case L2CEVT_AMP_MOVE_CFM_RSP:
      stop_timer(p_ccb);
      p_ccb->chnl_state = CST_OPEN;
      l2c_fcr_adj_monitor_retran_timeout(p_ccb);
      // In ERTM a receiver-ready frame with the poll bit makes the peer report what it has
      // received, so both sides agree again after the move.
      if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_ERTM_MODE)
        l2c_fcr_send_S_frame(p_ccb, L2CAP_FCR_SUP_RR, L2CAP_FCR_P_BIT);
      // Last: the AMP manager may start the channel's next move from it.
      if (l2cb.amp_cbacks.pL2CA_AmpMoveCfmRsp_Cb) {
        L2CAP_TRACE_EVENT("L2CAP - calling pL2CA_AmpMoveCfmRsp_Cb  CID: 0x%04x", p_ccb->local_cid);
        l2cb.amp_cbacks.pL2CA_AmpMoveCfmRsp_Cb(p_ccb->local_cid);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// Entry point for channel events. A handler may release the block, so a caller must check in_use
// before touching it afterwards, and a data buffer passed in no longer belongs to the caller.
void l2c_csm_execute(tL2C_CCB* p_ccb, UINT16 event, void* p_data) {
  if (!p_ccb->in_use) {
    free_data(event, p_data);
    return;
  }
  L2CAP_TRACE_EVENT("L2CAP - LCID: 0x%04x  st: %s  evt: %s", p_ccb->local_cid,
                    l2c_csm_get_state_name(p_ccb->chnl_state), l2c_csm_get_event_name(event));
  // Only an open channel (or one already moving) can move: in any other
  // state the peer's request is refused at once, result 6 (not allowed),
  // rather than left for the peer's own time-out.
  if (event == L2CEVT_AMP_MOVE_REQ && p_data && p_ccb->chnl_state < CST_AMP_MOVING && p_ccb->chnl_state != CST_OPEN) {
    L2CAP_TRACE_WARNING("L2CAP - move req refused, CID: 0x%04x  st: %s", p_ccb->local_cid,
                        l2c_csm_get_state_name(p_ccb->chnl_state));
    // The refusal must carry the identifier of the request. A move event without data therefore
    // skips this branch, and the handlers of these states ignore it.
    l2cu_refuse_peer_move_req(p_ccb, static_cast<const tL2C_AMP_MOVE_REQ*>(p_data)->id, kMoveRefusedNotAllowed);
    return;
  }
  switch (p_ccb->chnl_state) {
    case CST_CLOSED: csm_closed(p_ccb, event, p_data); break;
    case CST_ORIG_W4_SEC_COMP: csm_orig_w4_sec_comp(p_ccb, event, p_data); break;
    case CST_TERM_W4_SEC_COMP: csm_term_w4_sec_comp(p_ccb, event, p_data); break;
    case CST_W4_L2CAP_CONNECT_RSP: csm_w4_l2cap_connect_rsp(p_ccb, event, p_data); break;
    case CST_W4_L2CA_CONNECT_RSP: csm_w4_l2ca_connect_rsp(p_ccb, event, p_data); break;
    case CST_CONFIG: csm_config(p_ccb, event, p_data); break;
    case CST_OPEN: csm_open(p_ccb, event, p_data); break;
    case CST_W4_L2CAP_DISCONNECT_RSP: csm_w4_l2cap_disconnect_rsp(p_ccb, event, p_data); break;
    case CST_W4_L2CA_DISCONNECT_RSP: csm_w4_l2ca_disconnect_rsp(p_ccb, event, p_data); break;
    case CST_AMP_MOVING: csm_amp_moving(p_ccb, event, p_data); break;
    // An unknown state has no handler to take the buffer over, so it is freed here.
    default: free_data(event, p_data); break;
  }
}

// Tells beforehand whether a written buffer would be queued or freed. It must stay in step with
// the handlers: csm_open and csm_amp_moving queue without asking, csm_config decides by this very
// call, and the other states free the buffer.
BOOLEAN l2c_csm_takes_data_write(const tL2C_CCB* p_ccb) {
  if (!p_ccb->in_use) return FALSE;
  switch (p_ccb->chnl_state) {
    case CST_OPEN:
    case CST_AMP_MOVING:
      return TRUE;
    case CST_CONFIG:
      // Once our request was accepted, or while an open channel is
      // reconfigured: held until the channel opens (again).
      return (p_ccb->config_done & (OB_CFG_DONE | RECONFIG_FLAG)) != 0;
    default:
      return FALSE;
  }
}

void l2c_enqueue_peer_data(tL2C_CCB* p_ccb, BT_HDR* p_buf) {
  // In basic mode the L2CAP header is final now and is written at once. For other modes the buffer
  // is queued unframed, with event set to 0.
  if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE) {
    p_buf->event = p_ccb->local_cid;
    // The data start moves back to make room for the header, so the writer must have left that
    // much space in front. The header is two 16-bit fields, 4 bytes: 100 bytes at offset 20 become
    // 104 at offset 16, starting with length 100 and the peer's channel id.
    p_buf->offset = UINT16(p_buf->offset - L2CAP_PKT_OVERHEAD);
    // Taken before len grows, because the length field counts the payload without the header.
    UINT16 sdu_len = p_buf->len;
    p_buf->len = UINT16(p_buf->len + L2CAP_PKT_OVERHEAD);
    kvl::ByteWriter(bt_hdr_data(p_buf), p_buf->len).u16le(sdu_len).u16le(p_ccb->remote_cid);
  } else {
    p_buf->event = 0;
  }
  GKI_enqueue(&p_ccb->xmit_hold_q, p_buf);
  // Checked after queueing, so that the new buffer counts towards congestion.
  l2cu_check_channel_congestion(p_ccb);
  tL2C_LCB* p_lcb = p_ccb->p_lcb;
  if (!p_lcb) return;
  // A smaller number is more urgent. With rr_pri at 2, a packet of priority 0 moves service to 0
  // if that priority has quota left; with none left, rr_pri stays 2.
  if (p_ccb->ccb_priority < p_lcb->rr_pri && p_lcb->rr_serv[p_ccb->ccb_priority].quota > 0)
    p_lcb->rr_pri = p_ccb->ccb_priority;
  // A link without a transmit quota of its own depends on the shared round-robin pass, and this
  // flag asks for one.
  if (p_lcb->link_xmit_quota == 0) l2cb.check_round_robin = TRUE;
}
