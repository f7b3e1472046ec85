// The AMP manager's start-up, its records, its face towards L2CAP (the
// callbacks it registers for every PSM) and its timer dispatch.
#include <cstddef>
#include <cstring>

#include "platform/gki/gki.h"
#include "stack/amp/amp_int.h"

// Holds the AMP manager's global records and connects three sources of events to the channel state
// machine. The L2CAP callbacks find a channel's record by CID, note what the handlers will need in
// its flags and call amp_ll_sm_exec; a few go straight to the user. Timers come in through
// amp_manager_timeout, which turns a timer entry back into its record. The rest looks up,
// allocates and releases records, and release hands out the owed answers last. amp_init must run
// first, since it empties the tables, prepares the queues and registers with L2CAP.
tAMP_CB amp_cb;
// A set p_rcb tells amp_connect_cfm that a connect request is still being made. The refused flag
// carries a refusal back to the code that is making it.
tAMP_CONNECTING amp_connecting;

namespace {

// The PSM is checked before a record is taken, so a request that no one serves leaves no trace in
// the table. Both refusals are answered to L2CAP right here.
void amp_connect_ind(const BD_ADDR bd_addr, UINT16 lcid, UINT16 psm, UINT8 id) {
  if (amp_find_rcb_by_psm(psm) == nullptr) {
    AMP_TRACE_WARNING("AMP - no RCB for L2CA_conn_req, PSM: 0x%04x", psm);
    L2CA_ErtmConnectRsp(bd_addr, id, lcid, L2CAP_CONN_NO_PSM, 0, nullptr);
    return;
  }
  tAMP_LLCB* p = amp_allocate_llcb(lcid, psm);
  if (p == nullptr) {
    AMP_TRACE_ERROR("AMP - no memory for LLCB in amp_connect_ind, LCID: 0x%04x", lcid);
    L2CA_ErtmConnectRsp(bd_addr, id, lcid, L2CAP_CONN_NO_RESOURCES, 0, nullptr);
    return;
  }
  // The descriptor lives on this stack and points at L2CAP's address, so the handler has to copy
  // what it wants to keep.
  tAMP_CONN_DESCR d{bd_addr, psm, 0, nullptr, id};
  amp_ll_sm_exec(p, PEER_CONN_REQ, &d);
}

tAMP_LLCB* llcb_for(UINT16 lcid, const char* who) {
  tAMP_LLCB* p = amp_find_llcb_by_cid(lcid);
  if (p == nullptr) AMP_TRACE_WARNING("AMP - no LLCB for %s, CID: %d", who, lcid);
  return p;
}

// A refusal ends the channel (off its physical link, whose last channel
// starts the link's inactivity timer) before the user hears of it, so
// that the user may open a new one from its callback.
void confirm(tAMP_LLCB* p, UINT16 result) {
  // The CID and the callback are taken first because amp_go_to_full_disconn releases the record
  // and sets its cid to 0.
  const UINT16 cid = p->cid;
  tL2CA_CONNECT_CFM_CB* cb = p->p_rcb ? p->p_rcb->cb_info.Connect_Cfm_Cb : nullptr;
  // L2CAP numbers success 0, pending 1 and the refusals from 2, PSM not supported, upwards. A
  // result of 1 therefore leaves the channel up and is simply passed on.
  if (result >= L2CAP_CONN_NO_PSM) amp_go_to_full_disconn(p);
  if (cb != nullptr) cb(cid, result);
}

void amp_connect_cfm(UINT16 lcid, UINT16 result) {
  if (amp_connecting.p_rcb != nullptr && amp_find_llcb_by_cid(lcid) == nullptr) {
    // Refused inside the connect request: the user hears of it as it
    // would from L2CAP, and no block is made for the CID.
    amp_connecting.refused = TRUE;
    if (amp_connecting.p_rcb->cb_info.Connect_Cfm_Cb) amp_connecting.p_rcb->cb_info.Connect_Cfm_Cb(lcid, result);
    return;
  }
  tAMP_LLCB* p = llcb_for(lcid, "amp_connect_cfm");
  if (p != nullptr) confirm(p, result);
}

// The peer's answer to our Create Channel Request (or its absence).
void amp_chan_create_cfm(UINT16 lcid, UINT16 result) {
  tAMP_LLCB* p = llcb_for(lcid, "amp_chan_create_cfm");
  if (p == nullptr) return;
  // Just a note in the trace: the refusal is still passed to confirm, which copes with a channel
  // that has no physical link.
  if (result >= L2CAP_CONN_NO_PSM && (p->p_pl == nullptr || p->p_pl->num_llcbs == 0))
    AMP_TRACE_WARNING("AMP - no PhL for CID: %d in amp_chan_create_cfm()", lcid);
  confirm(p, result);
}

void amp_connect_pnd(UINT16 lcid) {
  tAMP_LLCB* p = llcb_for(lcid, "amp_connect_pnd");
  if (p == nullptr) return;
  if (p->p_rcb && p->p_rcb->cb_info.Connect_Pnd_Cb) p->p_rcb->cb_info.Connect_Pnd_Cb(lcid);
}

void amp_config_ind(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tAMP_LLCB* p = llcb_for(lcid, "amp_config_ind");
  if (p != nullptr) amp_ll_sm_exec(p, PEER_CONF_REQ, p_cfg);
}

void amp_config_cfm(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tAMP_LLCB* p = llcb_for(lcid, "amp_config_cfm");
  if (p != nullptr) amp_ll_sm_exec(p, PEER_CONF_RESP, p_cfg);
}

void amp_disconnect_ind(UINT16 lcid, BOOLEAN ack_needed) {
  tAMP_LLCB* p = amp_find_llcb_by_cid(lcid);
  if (p == nullptr) {
    AMP_TRACE_WARNING("AMP    no LLCB for amp_disc_ind, CID: %d", lcid);
    // Even for a channel unknown here L2CAP gets the response it asked for, so that its side can
    // finish.
    if (ack_needed) L2CA_DisconnectRsp(lcid);
    return;
  }
  // The flags select the handler's path. With an acknowledgement, the user is told at once and its
  // answer awaited; L2CA_DisconnectRsp follows on release. Without one, the record is released
  // first and the user then hears of it through disc_ind_owed.
  p->cnf_needed = ack_needed ? 1 : 0;
  if (!ack_needed) p->disc_ind_owed = 1;
  amp_ll_sm_exec(p, PEER_DISC_IND, nullptr);
}

void amp_disconnect_cfm(UINT16 lcid, UINT16 result) {
  tAMP_LLCB* p = llcb_for(lcid, "amp_disc_cfm");
  if (p == nullptr) return;
  // Result and flag are stored before the event, because the handler may release the record and
  // deliver the confirmation before it returns. A handler that wants no confirmation clears the
  // flag.
  p->disc_result = result;
  p->disc_cfm_owed = 1;
  amp_ll_sm_exec(p, PEER_DISC_CFM, nullptr);
}

// The violation is reported for a peer and not for a channel, so a user with two channels to that
// peer is called twice.
void amp_qos_violation(const BD_ADDR bd_addr) {
  for (auto& l : amp_cb.llcb) {
    if (!l.in_use || std::memcmp(l.bd_addr, bd_addr, BD_ADDR_LEN) != 0) continue;
    if (l.p_rcb == nullptr || l.p_rcb->cb_info.QoS_Violation_Ind_Cb == nullptr) continue;
    AMP_TRACE_DEBUG("amp_qos_violation() notifies CID: 0x%04x", l.cid);
    l.p_rcb->cb_info.QoS_Violation_Ind_Cb(bd_addr);
  }
}

void amp_data_ind(UINT16 lcid, BT_HDR* p_buf) {
  tAMP_LLCB* p = amp_find_llcb_by_cid(lcid);
  if (p == nullptr) {
    AMP_TRACE_ERROR("AMP - no LLCB for amp_data_ind, CID: %d", lcid);
    // Without a record no one else will take the buffer. From amp_ll_sm_exec on, the state machine
    // answers for it.
    GKI_freebuf(p_buf);
    return;
  }
  amp_ll_sm_exec(p, PEER_DATA_IND, p_buf);
}

void amp_congestion_ind(UINT16 lcid, BOOLEAN congested) {
  tAMP_LLCB* p = llcb_for(lcid, "amp_congestion_ind");
  if (p == nullptr) return;
  // Congestion goes straight to the user in whatever state the channel is, and changes nothing in
  // the record.
  if (p->p_rcb && p->p_rcb->cb_info.Congestion_Ind_Cb)
    p->p_rcb->cb_info.Congestion_Ind_Cb(lcid, congested);
  else
    AMP_TRACE_DEBUG("amp_congestion_ind() ignored CID: 0x%04x", lcid);
}

// Nothing is passed on; the lookup serves to leave a warning when the CID is unknown.
void amp_tx_complete_ind(UINT16 lcid, UINT16) { llcb_for(lcid, "amp_tx_complete_ind"); }

// A peer's Create Channel Request for a local AMP controller.
void amp_chan_create_ind(const BD_ADDR bd_addr, UINT16 lcid, UINT16 psm, UINT8 id, UINT8 ctrl_id) {
  tAMP_LLCB* p = amp_allocate_llcb(lcid, psm);
  if (p == nullptr) {
    AMP_TRACE_ERROR("AMP - no memory for LLCB in amp_chan_create_ind, LCID: 0x%04x", lcid);
    L2CA_ErtmConnectRsp(bd_addr, id, lcid, L2CAP_CONN_NO_RESOURCES, 0, nullptr);
    return;
  }
  // The PSM is not checked here, unlike in amp_connect_ind. The fresh record is in AMP_LLCB_NONE,
  // from where this event reaches amp_ll_sm_none_on_amp.
  tAMP_CREATE_IND d{bd_addr, psm, id, ctrl_id};
  amp_ll_sm_exec(p, PEER_CREATE_CHAN_REQ, &d);
}

// The peer's Move Channel Request, and the peer's Move Channel Response or
// Confirmation.
void amp_chan_move_ind(UINT16 lcid, UINT8 new_ctrl_id) {
  tAMP_LLCB* p = llcb_for(lcid, "amp_chan_move_ind");
  if (p == nullptr) {
    L2CA_AmpMoveChanRsp(lcid, 4);  // refused: configuration not supported
    return;
  }
  // The user hears of the peer's wish before the collision is settled, so this call does not mean
  // that the move will take place.
  if (p->p_rcb && p->p_rcb->cb_info.Move_Ind_Cb) p->p_rcb->cb_info.Move_Ind_Cb(lcid, new_ctrl_id);
  // Both sides asked at once: the winner keeps its own move.
  if (amp_sm_move_collision(p)) return;
  // This event carries a pointer to a UINT8, and the handlers read it as such.
  amp_ll_sm_exec(p, PEER_MOVE_REQ, &new_ctrl_id);
}

}  // namespace

void amp_chan_move_resp_conf(UINT16 lcid, UINT16 result, BOOLEAN is_rsp) {
  tAMP_LLCB* p = llcb_for(lcid, "amp_chan_move_resp_conf");
  if (p == nullptr) {
    // An answer to a move of a channel we no longer know is closed as unconfirmed, so the peer is
    // not left waiting. A lost confirmation needs no reply from here.
    if (is_rsp) L2CA_AmpMoveChanCfm(lcid, 1);  // unconfirmed
    return;
  }
  if (!is_rsp && p->p_rcb && p->p_rcb->cb_info.Move_Cfm_Cb) p->p_rcb->cb_info.Move_Cfm_Cb(lcid, UINT8(result));
  AMP_TRACE_DEBUG("AMP   MOVE %s with result %d is received for CID 0x%04x.", is_rsp ? "response" : "confirmation",
                  result, lcid);
  // Here the data is a pointer to a UINT16 result, in contrast to the UINT8 of PEER_MOVE_REQ.
  amp_ll_sm_exec(p, is_rsp ? PEER_MOVE_RSP : PEER_MOVE_CFM, &result);
}

namespace {

// The controller ids the channel is on: its physical link's pair, or 0/0
// on BR/EDR.
void current_pair(const tAMP_LLCB& l, UINT8* lc_id, UINT8* rc_id) {
  *lc_id = l.p_pl ? amp_lc.lc_id : 0;
  *rc_id = l.p_pl ? l.p_pl->rc_id : 0;
}

}  // namespace

UINT8 amp_chan_move_req(UINT16 cid) {
  // The range is checked before the subtraction is used as an index. This function does its own
  // lookup, so that a bad CID and an unused one are traced as different errors.
  const bool in_range = cid >= AMP_FIRST_CID && cid < AMP_FIRST_CID + AMP_MAX_LLCB;
  tAMP_LLCB* p = in_range ? &amp_cb.llcb[cid - AMP_FIRST_CID] : nullptr;
  if (p == nullptr) {
    AMP_TRACE_ERROR("AMP   CID 0x%04x is invalid - move fails", cid);
    return AMP_MOVE_REQ_FAILED;
  }
  if (!p->in_use || p->cid != cid) {
    AMP_TRACE_ERROR("AMP   CID 0x%04x is not in use - move fails", cid);
    return AMP_MOVE_REQ_FAILED;
  }
  UINT8 lc_from = 0, rc_from = 0;
  current_pair(*p, &lc_from, &rc_from);
  if (p->state == LOG_LINK_MOVING) {
    AMP_TRACE_DEBUG("AMP - CID 0x%04x is already moving from 0x%02x/0x%02x to 0x%02x/0x%02x", cid, lc_from, rc_from,
                    p->p_pl_move ? amp_lc.lc_id : 0, p->p_pl_move ? p->p_pl_move->rc_id : 0);
    // A second request during a move is no error: the caller is told that the move has started,
    // and the target is not changed.
    return AMP_MOVE_REQ_STARTED;
  }
  if (p->state != LOG_LINK_OPERATIONAL && p->state != BR_EDR) {
    AMP_TRACE_ERROR("AMP   CID 0x%04x is in wrong state 0x%02x - move fails", cid, p->state);
    return AMP_MOVE_REQ_FAILED;
  }
  UINT8 lc_to = 0, rc_to = 0;
  if (!amp_find_pair_to_move_to(cid, &lc_to, &rc_to)) {
    AMP_TRACE_WARNING("AMP    no controller to move to for CID 0x%04x, criteria 0x%08x", cid, p->criteria);
    return AMP_MOVE_REQ_FAILED;
  }
  // Comparing the remote controller is enough to tell whether the channel would stay where it is.
  // On BR/EDR rc_from is 0, so a target pair of 1/2 is a real move, while a target of 0/0 gives
  // AMP_MOVE_REQ_SAME_CTRLR.
  if (rc_to == rc_from) {
    AMP_TRACE_WARNING("AMP - Can't move CID 0x%04x from loc/rem Ctrl IDs: 0x%02x/0x%02x, to 0x%02x/0x%02x", cid,
                      lc_from, rc_from, lc_to, rc_to);
    return AMP_MOVE_REQ_SAME_CTRLR;
  }
  // A request that is put on hold also counts as started for the caller; nothing is sent from here
  // in that case.
  if (amp_sm_hold_move_for_cfm_rsp(p)) return AMP_MOVE_REQ_STARTED;
  tAMP_MOVE_TARGET t{lc_to, rc_to};
  return amp_ll_sm_exec(p, UL_MOVE_REQ, &t) == AMP_SM_OK ? AMP_MOVE_REQ_STARTED : AMP_MOVE_REQ_FAILED;
}

namespace {

// The peer answered our move confirmation: the move is over in L2CAP too.
void amp_chan_move_conf_resp(UINT16 lcid) {
  AMP_TRACE_DEBUG("AMP   MOVE CONFIRMATION RESPONSE is rcvd for CID 0x%04x", lcid);
  tAMP_LLCB* p = llcb_for(lcid, "amp_chan_move_conf_resp");
  if (p == nullptr) return;
  if (p->p_rcb && p->p_rcb->cb_info.Move_Cfm_Rsp_Cb) p->p_rcb->cb_info.Move_Cfm_Rsp_Cb(lcid);
  // Cleared before the owed request is made again, so that it is not held back for an answer that
  // has just come.
  p->cfm_rsp_awaited = 0;
  if (p->move_req_owed) {
    // The flag is taken down before the call because the new request may have to be held in its
    // turn. The target is chosen afresh, from the situation as it is now.
    p->move_req_owed = 0;
    amp_chan_move_req(lcid);
  }
  amp_sm_move_back_on_hint(p);
}

// The transmit flow spec of a logical link, for L2CAP's block shares.
BOOLEAN amp_get_tx_ext_flow_spec(UINT8 ctrl_id, UINT16 ll_handle, tHCI_EXT_FLOW_SPEC* p_spec) {
  for (const auto& l : amp_cb.llcb) {
    // Handles are given out by a controller, so the pair of controller and handle identifies the
    // link. Where several channels share a link, the first one in the table answers for it, even
    // if its answer is FALSE.
    if (!l.in_use || !l.ll_valid || l.ctrl_id != ctrl_id || l.ll_handle != ll_handle) continue;
    if (!l.own_cfg.ext_flow_spec_present) return FALSE;
    const tL2CAP_EXT_FLOW_SPEC& s = l.own_cfg.ext_flow_spec;
    *p_spec = {s.id, s.stype, s.max_sdu_size, s.sdu_inter_time, s.access_latency, s.flush_timeout};
    return TRUE;
  }
  return FALSE;
}

// Used for the trace alone. The cases are plain numbers and not the BTU_TTYPE_ constants of
// amp_manager_timeout, so a change to those constants has to be repeated here.
const char* amp_get_btu_ttype_name(UINT16 type) {
  switch (type) {
    case 86: return "AMP Manager Protocol Remote Host Request Timeout";
    case 87: return "AMP Manager Protocol Remote Controller Timeout";
    case 88: return "AMP Manager Protocol Physical Link Timeout";
    case 89: return "Internal Remote Host Request Timeout";
    case 90: return "Internal Local Controller Timeout";
    case 91: return "Internal Remote Controller Timeout";
    case 92: return "Internal Timeout to Create/Accept/Discon Physical Link";
    case 93: return "Internal Timeout for Physical Link Inactivity (Long/Short/Discon...)";
    case 94: return "Internal Timeout for Logical Link operations (Discon, Phys Link Cr start/compl, Wait Secur...)";
    case 95: return "Internal Timeout for Logical Link operations in Move State (Discon, Move Completion...)";
    case 96: return "Internal Timeout to wait for disconnect of a leg redundant after Move";
    default: return "????_UNKNOWN_BTU_TTYPE";
  }
}

// The length of 2 marks a 16-bit UUID, so amp_uuid_equal compares just the uuid16 member.
const tSDP_UUID_VALUE kDefaultUuid = {2, {0}};

}  // namespace

const tSDP_UUID_VALUE& amp_default_uuid() { return kDefaultUuid; }

void amp_init() {
  // A link's timers sit on the stack task's list: off it before the
  // record is cleared.
  amp_deallocate_plcb(&amp_lc.pl, FALSE);
  // Everything set below must come after this, since it wipes the callback table, the queues and
  // the trace level as well.
  amp_cb = tAMP_CB{};
  amp_lc = tAMP_LCCB{};
  amp_cb.trace_level = BT_TRACE_LEVEL_DEFAULT;
  amp_cb.a2mp_mtu = AMP_A2MP_MTU;
  // The table is only filled in here, ready for the PSMs that are registered with it later.
  tL2CAP_UPPER_CBACKS& r = amp_cb.l2c_appl;
  r.pL2CA_ConnectInd_Cb = amp_connect_ind;
  r.pL2CA_ConnectCfm_Cb = amp_connect_cfm;
  r.pL2CA_ConnectPnd_Cb = amp_connect_pnd;
  r.pL2CA_ConfigInd_Cb = amp_config_ind;
  r.pL2CA_ConfigCfm_Cb = amp_config_cfm;
  r.pL2CA_DisconnectInd_Cb = amp_disconnect_ind;
  r.pL2CA_DisconnectCfm_Cb = amp_disconnect_cfm;
  r.pL2CA_QoSViolationInd_Cb = amp_qos_violation;
  r.pL2CA_DataInd_Cb = amp_data_ind;
  r.pL2CA_CongestionStatus_Cb = amp_congestion_ind;
  r.pL2CA_TxComplete_Cb = amp_tx_complete_ind;
  // A queue must be initialised before its record is used. The state machine later saves the queue
  // head whenever it clears a record, so once is enough.
  for (auto& l : amp_cb.llcb) GKI_init_q(&l.tx_queue);
  // A2MP on its fixed channel; the channel events on AMP controllers join
  // with the channels created there.
  amp_cb.next_flow_spec_id = 1;
  // Static, because L2CAP is given its address and the table must outlive this function.
  static const tL2CAP_AMP_CBACKS kAmpCbacks = {amp_chan_create_ind,     amp_chan_create_cfm,
                                               amp_chan_move_ind,       amp_chan_move_resp_conf,
                                               amp_chan_move_conf_resp, amp_get_tx_ext_flow_spec};
  L2CA_AmpRegister(&kAmpCbacks, amp_sign_connect_ind, amp_sig_data_ind);
}

namespace {

// A peer's AMP manager did not answer a request in time.
void a2mp_timeout(const BD_ADDR bd_addr) {
  // An A2MP request that stays unanswered costs the whole ACL link to that peer, and with it the
  // channels that run over it.
  AMP_TRACE_ERROR("AMP  Remote host  BDA: %08x%04x  AMP Manager Protocol timeout", BDA_ARGS_AMP(bd_addr));
  amp_request_acl_disconn(bd_addr);
}

}  // namespace

void amp_manager_timeout(tGKI_TIMER_ENTRY* p_tle) {
  if (p_tle == nullptr) {
    AMP_TRACE_ERROR("AMP    amp_manager_timeout() rcvd p_tle == NULL");
    return;
  }
  // param holds the address of the record the timer belongs to, and the event tells its type. A
  // timer started with the wrong pairing would be cast to the wrong record below.
  if (p_tle->param == 0) {
    AMP_TRACE_ERROR("AMP    amp_manager_timeout() rcvd p_tle->param == NULL");
    return;
  }
  if (amp_cb.trace_level > 3) AMP_TRACE_DEBUG("AMP  BTU_TTYPE %s(0x%04x)", amp_get_btu_ttype_name(p_tle->event), p_tle->event);
  switch (p_tle->event) {
    case BTU_TTYPE_AMP_LL:
    case BTU_TTYPE_AMP_LL_MOVE:
      // Both timers arrive as the same event. The channel's current state decides what has run
      // out, for example a disconnection or a move.
      amp_ll_sm_exec(reinterpret_cast<tAMP_LLCB*>(p_tle->param), LOG_LINK_TIMEOUT, nullptr);
      return;
    case BTU_TTYPE_AMP_LL_OLD_LEG: {
      auto* p = reinterpret_cast<tAMP_LLCB*>(p_tle->param);
      AMP_TRACE_DEBUG("AMP  Not needed after move logical link for CID 0x%04x wasn't released in time", p->cid);
      amp_ll_sm_exec(p, DISCON_AFTER_RELEASE_TIMEOUT, nullptr);
      return;
    }
    case BTU_TTYPE_AMP_RH_REQ: {
      auto* p_rh = reinterpret_cast<tAMP_RHCB*>(p_tle->param);
      // Two request timers share the record as their param, so the address of the entry tells
      // which one ran out. Clearing msg_id ends that request.
      if (p_tle == &p_rh->discov_req.tle) p_rh->discov_req.msg_id = 0;
      if (p_tle == &p_rh->change_req.tle) p_rh->change_req.msg_id = 0;
      BD_ADDR bd;
      // A local copy keeps the address valid even if dropping the link clears the host's record on
      // the way.
      std::memcpy(bd, p_rh->bd_addr, BD_ADDR_LEN);
      a2mp_timeout(bd);
      return;
    }
    case BTU_TTYPE_AMP_RC_REQ: {
      auto* p_rc = reinterpret_cast<tAMP_RCCB*>(p_tle->param);
      if (p_tle == &p_rc->info_req.tle) p_rc->info_req.msg_id = 0;
      if (p_tle == &p_rc->assoc_req.tle) p_rc->assoc_req.msg_id = 0;
      // A controller record without a valid host index has no address to disconnect, and the check
      // also keeps the index inside the table.
      if (p_rc->i_rh >= AMP_MAX_REMOTE_HOSTS) return;
      BD_ADDR bd;
      std::memcpy(bd, amp_cb.rh[p_rc->i_rh].bd_addr, BD_ADDR_LEN);
      a2mp_timeout(bd);
      return;
    }
    case BTU_TTYPE_AMP_RH_AS:
      amp_rh_auto_sw_tout(reinterpret_cast<tAMP_RHCB*>(p_tle->param));
      return;
    case BTU_TTYPE_AMP_LC: {
      // This timer needs two values, so its param leads to a small structure with the controller
      // and the purpose of the request.
      auto* t = reinterpret_cast<tAMP_LC_TIMER*>(p_tle->param);
      amp_lc_get_tout(t->p_lc, t->purpose);
      return;
    }
    case BTU_TTYPE_AMP_PL_REQ: {
      auto* p_pl = reinterpret_cast<tAMP_PLCB*>(p_tle->param);
      amp_pl_req_timeout(p_pl, p_tle);
      // amp_pl_req_timeout may have given up the link's record. Its address is then no longer
      // meaningful, and no disconnection is requested.
      if (!p_pl || !p_pl->in_use) return;
      BD_ADDR bd;
      std::memcpy(bd, p_pl->bd_addr, BD_ADDR_LEN);
      a2mp_timeout(bd);
      return;
    }
    case BTU_TTYPE_AMP_RC_AS:
      amp_rc_auto_sw_tout(reinterpret_cast<tAMP_RCCB*>(p_tle->param));
      return;
    case BTU_TTYPE_AMP_PL:
    case BTU_TTYPE_AMP_PL_INACT:
      // The entry itself is passed on, because the link code has to tell several timers apart.
      amp_pl_timeout(p_tle);
      return;
    default:
      AMP_TRACE_DEBUG("AMP  Timeout for event type 0x%04x is not expected", p_tle->event);
      return;
  }
}

// ---- records ----------------------------------------------------------------

namespace {
// Compared one by one: a reference from elsewhere is never ordered against
// the table.
template <typename T, std::size_t N>
UINT16 index_in(const std::array<T, N>& table, const T* p) {
  for (std::size_t i = 0; i < N; ++i)
    if (&table[i] == p) return UINT16(i);
  // 0xFFFF means that the reference is null or is not in this table. Callers must test for it
  // before using the result as an index.
  return 0xFFFF;
}
}  // namespace

// There is a single local controller, so the index is either 0 or the not-found value. The same
// holds for its one physical link below.
UINT16 amp_get_lc_ind(const tAMP_LCCB* p_lc) { return p_lc == &amp_lc ? 0 : 0xFFFF; }

UINT16 amp_get_pl_ind(const tAMP_LCCB* p_lc, const tAMP_PLCB* p_pl) {
  return p_lc != nullptr && p_pl == &p_lc->pl ? 0 : 0xFFFF;
}

UINT16 amp_get_rh_ind(const tAMP_RHCB* p_rh) { return index_in(amp_cb.rh, p_rh); }

UINT16 amp_get_rc_ind(const tAMP_RHCB* p_rh, const tAMP_RCCB* p_rc) {
  // The index counts within this host's own table, so it has a meaning only together with the
  // host's index.
  return p_rh == nullptr ? 0xFFFF : index_in(p_rh->rc, p_rc);
}

UINT16 amp_get_llcb_ind(const tAMP_LLCB* p_llcb) { return index_in(amp_cb.llcb, p_llcb); }

// Takes the first free slot and returns null when the table is full. It does not look for another
// record with the same PSM, and the callbacks start out empty, for the caller to fill in.
tAMP_RCB* amp_allocate_rcb(UINT16 psm) {
  for (auto& r : amp_cb.rcb) {
    if (r.in_use) continue;
    r = tAMP_RCB{};
    r.in_use = 1;
    r.psm = psm;
    return &r;
  }
  return nullptr;
}

void amp_deallocate_rcb(tAMP_RCB* p_rcb) {
  // cb_info is left in place until the slot is allocated again, so channels that still point here
  // can deliver their last callbacks.
  p_rcb->psm = 0;
  p_rcb->in_use = 0;
}

// A record with PSM 0xFFFF serves every PSM. The first match in table order wins: with 0xFFFF in
// slot 0 and 0x0019 in slot 1, a lookup of 0x0019 returns slot 0.
tAMP_RCB* amp_find_rcb_by_psm(UINT16 psm) {
  for (auto& r : amp_cb.rcb)
    if (r.in_use && (r.psm == psm || r.psm == 0xFFFF)) return &r;
  return nullptr;
}

bool amp_uuid_equal(const tSDP_UUID_VALUE& a, const tSDP_UUID_VALUE& b) {
  // UUIDs of different lengths are never equal here, even where the short one would expand to the
  // long one. An unknown length equals nothing, not even itself.
  if (a.len != b.len) return false;
  switch (a.len) {
    case 2: return a.uu.uuid16 == b.uu.uuid16;
    case 4: return a.uu.uuid32 == b.uu.uuid32;
    case 16: return std::memcmp(a.uu.uuid128, b.uu.uuid128, 16) == 0;
    default: return false;
  }
}

tAMP_CRIT_MAP_ENTRY* amp_find_crit_map_entry_by_uuid(const BD_ADDR bd_addr, const tSDP_UUID_VALUE& uuid) {
  for (auto& e : amp_cb.crit_map)
    if (e.in_use && std::memcmp(e.bd_addr, bd_addr, BD_ADDR_LEN) == 0 && amp_uuid_equal(e.uuid, uuid)) return &e;
  return nullptr;
}

tAMP_LLCB* amp_find_llcb_by_cid(UINT16 cid) {
  if (cid < AMP_FIRST_CID || cid >= AMP_FIRST_CID + AMP_MAX_LLCB) {
    AMP_TRACE_ERROR("amp_find_llcb_by_cid LCID:0x%04x is out of range", cid);
    return nullptr;
  }
  tAMP_LLCB& l = amp_cb.llcb[cid - AMP_FIRST_CID];
  // The slot follows directly from the CID: AMP_FIRST_CID + 3 is slot 3. The stored cid is
  // compared too, since a released slot has it set to 0.
  if (l.in_use && l.cid == cid) return &l;
  AMP_TRACE_WARNING("amp_find_llcb_by_cid search for CID:0x%04x entry LCID:0x%04x in use %d CID:0x%04x", cid,
                    cid - AMP_FIRST_CID, l.in_use, l.cid);
  return nullptr;
}

// Null comes back just for a CID out of range, since each CID has its own slot and the table
// cannot run full.
tAMP_LLCB* amp_allocate_llcb(UINT16 cid, UINT16 psm) {
  if (cid < AMP_FIRST_CID || cid >= AMP_FIRST_CID + AMP_MAX_LLCB) {
    AMP_TRACE_ERROR("amp_allocate_llcb() received CID:0x%04x is out of range", cid);
    return nullptr;
  }
  tAMP_LLCB* p = &amp_cb.llcb[cid - AMP_FIRST_CID];
  if (p->in_use && p->state != AMP_LLCB_NONE) {
    AMP_TRACE_WARNING("AMP - CID: 0x%04x on allocation is in unexpected state 0x%02x (subst 0x%02x). Reset LCID ", cid,
                      p->state, p->subst);
    // A leftover channel on a CID that L2CAP hands out again is dropped without a word to its
    // user, as amp_deallocate_llcb calls no callbacks.
    amp_deallocate_llcb(cid);
  }
  UINT16 c = cid;
  amp_ll_sm_exec(p, UL_INIT_LL_ENTRY, &c);
  // Set after the event, because UL_INIT_LL_ENTRY clears a record that was not in use.
  p->psm = psm;
  return p;
}

// Bare release of the slot: no callbacks, and no accounting on the physical link.
// amp_deallocate_llcb_on_full_disconn does both around this call. p_pl keeps its value until the
// next initialisation clears the record.
void amp_deallocate_llcb(UINT16 cid) {
  if (cid < AMP_FIRST_CID || cid >= AMP_FIRST_CID + AMP_MAX_LLCB) {
    AMP_TRACE_ERROR("amp_deallocate_llcb LCID:0x%04x out of range", cid);
    return;
  }
  tAMP_LLCB& l = amp_cb.llcb[cid - AMP_FIRST_CID];
  l.i_lc = l.i_rh = l.i_rc = AMP_NO_INDEX;
  // A held move must not keep pointing at a slot that may soon belong to another channel.
  if (amp_lc.held_move == &l) amp_lc.held_move = nullptr;
  l.p_pl_move = nullptr;
  l.move_ll_valid = 0;
  // Both timers must be off the list before the slot is reused, as its next initialisation
  // overwrites their entries.
  btu_stop_timer(&l.move_timer);
  btu_stop_timer(&l.ll_timer);
  while (!GKI_queue_is_empty(&l.tx_queue)) GKI_freebuf(GKI_dequeue(&l.tx_queue));
  // Channels that reached a BR/EDR state were counted; those never started
  // (none, waiting) or carried on AMP (a physical link) were not.
  if (l.in_use && l.state != AMP_LLCB_NONE && l.state != AMP_LOG_LINK_WAITING && l.p_pl == nullptr &&
      amp_cb.num_br_edr_chans > 0)
    --amp_cb.num_br_edr_chans;
  // Reset after the count above, which still needs in_use, state and p_pl to tell whether the
  // channel was counted.
  l.in_use = 0;
  l.cid = 0;
  l.state = AMP_LLCB_NONE;
  l.subst = 0;
  AMP_TRACE_DEBUG("AMP    CID: 0x%04x is released", cid);
}

// Marks both halves as finished and so forces the release now. When it returns the record is free,
// so callers must have saved what they still need from it.
void amp_go_to_full_disconn(tAMP_LLCB* p_llcb) {
  p_llcb->logical_link_disced = 1;
  p_llcb->sign_disc = 1;
  amp_deallocate_llcb_on_full_disconn(p_llcb->cid);
}

void amp_deallocate_llcb_on_full_disconn(UINT16 cid) {
  tAMP_LLCB* p = amp_find_llcb_by_cid(cid);
  // Signalling and logical link may end in either order. The first to finish returns here without
  // effect, and the second one carries out the release.
  if (p == nullptr || !p->sign_disc || !p->logical_link_disced) return;
  // What is owed is taken first and delivered after the release, so that
  // a user may open a new channel from its callback.
  const bool rsp = p->cnf_needed || p->disc_rsp_owed;
  const bool cfm = p->disc_cfm_owed;
  const bool ind = p->disc_ind_owed;
  const UINT16 result = p->disc_result;
  // Points into the RCB and not into the channel's record, so it can still be used after the
  // record is released.
  const tAMP_APPL_INFO* cb = p->p_rcb ? &p->p_rcb->cb_info : nullptr;
  tAMP_PLCB* pl = p->p_pl;
  if (pl && pl->in_use) {
    // The channel's logical link goes (a shared best-effort one only with
    // its last channel), then L2CAP's accounting of it.
    if (p->ll_valid && p->ll_status == 0) {
      if (amp_sm_start_log_link_oper(p, 3) != 1) L2CA_AmpRemoveChannel(p->ctrl_id, p->ll_handle);
    } else if (p->be_counted && pl->num_be_chans > 0) {
      // Counted while its link was still being made.
      --pl->num_be_chans;
    }
    // The test keeps the count from wrapping below zero. When it falls from 1 to 0 the inactivity
    // timer starts, unless the link is already being disconnected.
    if (pl->num_llcbs > 0) --pl->num_llcbs;
    if (pl->num_llcbs == 0 && !pl->hci_disc_sent) {
      AMP_TRACE_DEBUG("AMP  Start disconnect inactivity timer for PL handle 0x%03x", pl->handle);
      amp_pl_last_chan_released(pl);
    }
  }
  if (amp_lc.held_connect == p) amp_lc.held_connect = nullptr;
  amp_deallocate_llcb(cid);
  // Comes before the test of cb, so that L2CAP gets its response even if the channel never had a
  // user.
  if (rsp) L2CA_DisconnectRsp(cid);
  if (cb == nullptr) return;
  // The saved values are used from here on: the record is free, and a callback may already have
  // opened a new channel in the same slot.
  if (cfm && cb->Disconnect_Cfm_Cb) cb->Disconnect_Cfm_Cb(cid, result);
  if (ind && cb->Disconnect_Ind_Cb) cb->Disconnect_Ind_Cb(cid, FALSE);
}
