// The logical-link state machine: one handler per state, each switching
// on the event. Channels that run on BR/EDR take AMP_LLCB_NONE ->
// AMP_BR_EDR_CONFIG -> BR_EDR -> LOG_LINK_DISCONNECTING -> released; the
// AMP states answer "not handled" until the channels on AMP controllers
// (waiting, configuration on AMP, moves) join them.
#include <cstring>

#include "platform/gki/gki.h"
#include "stack/amp/amp_int.h"

namespace {

// Drives one channel's tAMP_LLCB from set-up to release: amp_ll_sm_exec takes an event, picks the
// handler by the record's state and deals with data buffers that no handler took. Handlers pass
// work down with L2CA_ calls and report up through the callbacks in the channel's RCB. A callback
// may re-enter the machine, so state and subst are mostly set before it runs. While configuring,
// subst records which directions are finished; while disconnecting, it records who began and whose
// answer is awaited. UL_INIT_LL_ENTRY has to come first, because a record not in use turns other
// events away.
const char* state_name(UINT8 s) {
  // The state value is the index, so the names must stay in the numeric order of the states: value
  // 5 prints BR_EDR. A new state needs a name here and a higher bound in the return below.
  static const char* const kNames[] = {"AMP_LLCB_NONE",        "AMP_LOG_LINK_WAITING",   "AMP_AMP_CONFIG",
                                       "LOG_LINK_OPERATIONAL", "LOG_LINK_DISCONNECTING", "BR_EDR",
                                       "AMP_BR_EDR_CONFIG",    "LOG_LINK_MOVING"};
  return s < 8 ? kNames[s] : "????";
}

// The result points into the RCB and is not a copy. It is null for a channel without an RCB, so
// callers test it before they test the single callback.
const tAMP_APPL_INFO* user(const tAMP_LLCB* p) { return p->p_rcb ? &p->p_rcb->cb_info : nullptr; }

// Ends this side's ownership of a received buffer: it goes to the user's Data_Ind_Cb, or back to
// the pool when there is no one to take it. The caller must not touch the buffer afterwards.
void give_up(tAMP_LLCB* p, BT_HDR* p_buf) {
  const tAMP_APPL_INFO* u = user(p);
  if (u && u->Data_Ind_Cb)
    u->Data_Ind_Cb(p->cid, p_buf);
  else
    GKI_freebuf(p_buf);
}

// Counts a channel's traffic for the automatic switch on the controller
// it runs on: what it sends and what it receives alike.
void count_for_auto_switch(tAMP_LLCB* p, UINT16 len) {
  // p_pl decides which counter is used: a channel with a physical link is on an AMP controller,
  // one without is on BR/EDR.
  if (p->p_pl)
    amp_incr_amp_ctrl_auto_sw_cnt(p, len);
  else
    amp_incr_br_edr_auto_sw_cnt(p, len);
}

// Hands the buffer to L2CAP (it belongs to L2CAP from then on) and counts
// what was sent.
UINT16 amp_pass_data_to_l2cap(tAMP_LLCB* p, BT_HDR* p_buf) {
  // The length is read before the write because the buffer may be gone once L2CA_DataWrite
  // returns.
  const UINT16 len = p_buf ? p_buf->len : 0;
  const UINT16 r = L2CA_DataWrite(p->cid, p_buf);
  // A congested result still means that L2CAP accepted the data, so it is counted like a success.
  // Any other result goes back uncounted.
  if (r != L2CAP_DW_SUCCESS && r != L2CAP_DW_CONGESTED) return r;
  count_for_auto_switch(p, len);
  return r;
}

void start_ll_timer(tAMP_LLCB* p, UINT16 type, UINT32 secs) {
  // amp_manager_timeout finds the channel through param and drops a timer whose param is 0, so it
  // is set before the timer starts.
  p->ll_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p);
  btu_start_timer(&p->ll_timer, type, secs);
}

// Disconnection events of the BR/EDR states (BR_EDR, AMP_BR_EDR_CONFIG).
UINT16 disconnect_on_br_edr(tAMP_LLCB* p, UINT16 event) {
  // The state changes before L2CAP or the user is called, so whatever they trigger in return is
  // handled by amp_ll_sm_log_link_disconnecting. The event must be one that is_disc_event accepts,
  // since the state is changed even for one the switch does not know.
  p->state = LOG_LINK_DISCONNECTING;
  switch (event) {
    case PEER_DISC_CFM:
      p->subst = 6;
      // L2CAP has already finished, so nothing is left to wait for and the record is released
      // within this call. The confirmation that amp_disconnect_cfm marked as owed is delivered
      // from there.
      amp_go_to_full_disconn(p);
      return AMP_SM_OK;
    case PEER_DISC_IND:
      p->logical_link_disced = 1;
      if (p->cnf_needed) {
        // Subst 3 means the peer disconnected and the user's answer is awaited. Subst and timer
        // are set before the callback because the user may answer from inside it, which can
        // release the record; p is not used after that call.
        p->subst = 3;
        start_ll_timer(p, BTU_TTYPE_AMP_LL, AMP_LL_DISC_TOUT);
        p->disc_ind_owed = 0;
        AMP_TRACE_DEBUG("AMP  send disconn ind up, wait for response CID: 0x%04x", p->cid);
        if (user(p) && user(p)->Disconnect_Ind_Cb) user(p)->Disconnect_Ind_Cb(p->cid, TRUE);
      } else {
        // No answer is needed, so the channel is released at once. The user is told after the
        // release, through the disc_ind_owed flag that amp_disconnect_ind set.
        p->subst = 4;
        amp_go_to_full_disconn(p);
      }
      return AMP_SM_OK;
    case UL_DISC_REQ:
      // Subst 1 means that L2CAP's confirmation is awaited. The logical link counts as gone
      // already, so the later setting of sign_disc is enough to release the record. All this
      // precedes L2CA_DisconnectReq in case the confirmation arrives inside that call.
      p->subst = 1;
      p->logical_link_disced = 1;
      start_ll_timer(p, BTU_TTYPE_AMP_LL, AMP_LL_DISC_TOUT);
      L2CA_DisconnectReq(p->cid);
      return AMP_SM_OK;
    case UL_DISC_RESP:
      p->subst = 5;
      amp_go_to_full_disconn(p);
      return AMP_SM_OK;
    case UL__PSM_DEREGISTER:
      p->subst = 1;
      p->logical_link_disced = 1;
      start_ll_timer(p, BTU_TTYPE_AMP_LL, AMP_LL_DISC_TOUT);
      return AMP_SM_OK;
  }
  return AMP_SM_NOT_IN_STATE;
}

// These five events must match the cases in disconnect_on_br_edr; an event added to one place has
// to be added to the other.
bool is_disc_event(UINT16 e) {
  return e == PEER_DISC_CFM || e == PEER_DISC_IND || e == UL_DISC_REQ || e == UL_DISC_RESP || e == UL__PSM_DEREGISTER;
}

// Data and disconnection in both BR/EDR states.
UINT16 br_edr_data_or_disc(tAMP_LLCB* p, UINT16 event, void* p_data) {
  if (event == PEER_DATA_IND) {
    // Received data counts as sent data does, in the states that carry
    // the channel's traffic.
    auto* b = static_cast<BT_HDR*>(p_data);
    // While a channel is moving, received data still reaches the user but is not counted, because
    // LOG_LINK_MOVING is not among these states.
    if (b && (p->state == AMP_BR_EDR_CONFIG || p->state == BR_EDR || p->state == LOG_LINK_OPERATIONAL))
      count_for_auto_switch(p, b->len);
    give_up(p, b);
    return AMP_SM_OK;
  }
  // For this event the result is an L2CAP_DW_ code from the write, not an AMP_SM_ code.
  if (event == UL_DATA_REQ) return amp_pass_data_to_l2cap(p, static_cast<BT_HDR*>(p_data));
  if (is_disc_event(event)) return disconnect_on_br_edr(p, event);
  return AMP_SM_NOT_IN_STATE;
}

// Both directions configured: the channel runs on BR/EDR (on AMP after a
// reconfiguration there), in the mode L2CAP settled on.
void br_edr_config_done(tAMP_LLCB* p) {
  p->subst = 0;
  if (p->p_pl) {  // a reconfiguration on AMP
    // The state is set before amp_sm_proc_final_cfg here as well. A channel with a physical link
    // goes back to its AMP operation and never reaches the attempt to move below.
    p->state = LOG_LINK_OPERATIONAL;
    amp_sm_proc_final_cfg(p);
    return;
  }
  p->state = BR_EDR;
  // This must come before the test of criteria: when L2CAP settled on basic mode it sets criteria
  // to AMP_USE_AMP_NEVER, which stops the move attempt that follows.
  amp_sm_proc_final_cfg(p);
  // A channel this side opened with criteria other than 0 tries to move
  // to AMP at once.
  if (p->initiator && p->criteria != AMP_USE_AMP_NEVER) amp_sm_try_move_to_amp(p);
}

// Handles a record that is initialised but has no channel running yet. The two BR/EDR starts lead
// to AMP_BR_EDR_CONFIG, and what this switch does not know goes on to amp_ll_sm_none_on_amp.
UINT16 amp_ll_sm_none(tAMP_LLCB* p, UINT16 event, void* p_data) {
  AMP_TRACE_DEBUG("AMP - CID: 0x%04x  st: AMP_LLCB_NONE  evt:%s(%d)", p->cid, amp_ll_evt_name(event), event);
  switch (event) {
    case UL__BR_EDR_FROM_NONE: {
      auto* d = static_cast<tAMP_CONN_DESCR*>(p_data);
      if (d == nullptr) return AMP_SM_ERROR;
      p->p_rcb = amp_find_rcb_by_psm(d->psm);
      p->criteria = d->criteria;
      // The UUID is copied by value, so the caller's descriptor need not outlive the call. A
      // channel opened without one gets the default UUID.
      p->uuid = d->uuid ? *d->uuid : amp_default_uuid();
      std::memcpy(p->bd_addr, d->bd_addr, BD_ADDR_LEN);
      amp_sm_start_on_br_edr(p);
      AMP_TRACE_DEBUG("amp_sm_br_edr_from_none() initialized entry for CID: 0x%4x", p->cid);
      return AMP_SM_OK;
    }
    case PEER_CONN_REQ: {
      auto* d = static_cast<tAMP_CONN_DESCR*>(p_data);
      if (d == nullptr) return AMP_SM_ERROR;
      tAMP_RCB* r = amp_find_rcb_by_psm(d->psm);
      if (r == nullptr) {
        AMP_TRACE_WARNING("AMP - no RCB for L2CA_conn_req, PSM: 0x%04x", d->psm);
        L2CA_ErtmConnectRsp(d->bd_addr, d->id, p->cid, L2CAP_CONN_NO_PSM, 0, nullptr);
        // The state is still AMP_LLCB_NONE, so this release leaves num_br_edr_chans alone, as the
        // channel has not been counted yet.
        amp_deallocate_llcb(p->cid);
        return AMP_SM_ERROR;
      }
      // The record is completely set up before Connect_Ind_Cb runs, since the user may accept or
      // begin configuration from inside the callback.
      p->state = AMP_BR_EDR_CONFIG;
      p->subst = AMP_WAIT_CONFIG;
      p->config_kind = 1;
      p->std_config = 1;
      // The peer opened this channel, so br_edr_config_done will not try to move it to AMP by
      // itself.
      p->initiator = 0;
      p->ctrl_id = 0;
      p->p_pl = nullptr;
      p->p_rcb = r;
      std::memcpy(p->bd_addr, d->bd_addr, BD_ADDR_LEN);
      // Balanced in amp_deallocate_llcb, which counts down for a channel that has left
      // AMP_LLCB_NONE and has no physical link.
      ++amp_cb.num_br_edr_chans;
      AMP_TRACE_API("AMP - Calling Connect_Ind_Cb(), CID: 0x%04x, PSM: 0x%04x, ID:%d", p->cid, p->psm, d->id);
      if (r->cb_info.Connect_Ind_Cb) r->cb_info.Connect_Ind_Cb(d->bd_addr, p->cid, p->psm, d->id);
      return AMP_SM_OK;
    }
    case PEER_DATA_IND:
      AMP_TRACE_WARNING(" AMP - CID: 0x%04x  st:AMP_LLCB_NONE lost data from L2CAP", p->cid);
      // The buffer is freed here and AMP_SM_OK returned. Returning AMP_SM_NOT_IN_STATE would make
      // amp_ll_sm_exec free it a second time.
      GKI_freebuf(p_data);
      return AMP_SM_OK;
    case UL_DATA_REQ:
      AMP_TRACE_WARNING(" AMP - CID: 0x%04x  st:AMP_LLCB_NONE lost data from upper layer", p->cid);
      return amp_pass_data_to_l2cap(p, static_cast<BT_HDR*>(p_data));
    case LOG_LINK_TIMEOUT:
      // The user sees a timeout as a disconnect confirmation with AMP_DISC_TIMED_OUT, delivered
      // once the record is released.
      p->disc_result = AMP_DISC_TIMED_OUT;
      p->disc_cfm_owed = 1;
      amp_go_to_full_disconn(p);
      return AMP_SM_OK;
    default:
      if (is_disc_event(event)) {
        amp_go_to_full_disconn(p);
        return AMP_SM_OK;
      }
      return amp_ll_sm_none_on_amp(p, event, p_data);
  }
}

// The standard configuration procedure on BR/EDR.
UINT16 amp_ll_config_on_br_edr(tAMP_LLCB* p, UINT16 event, void* p_data) {
  AMP_TRACE_DEBUG("AMP - CID: 0x%04x  st: AMP_BR_EDR_CONFIG subst %d  evt: %s(%d)", p->cid, p->subst,
                  amp_ll_evt_name(event), event);
  const tAMP_APPL_INFO* u = user(p);
  switch (event) {
    case UL_CONF_REQ: {
      auto* c = static_cast<tL2CAP_CHNL_CFG*>(p_data);
      // Guaranteed service is turned down without asking L2CAP. The user gets its own options
      // back, marked unacceptable, in a copy that leaves the caller's structure as it was; own_cfg
      // and subst are not changed here.
      if (c->ext_flow_spec_present && c->ext_flow_spec.stype == AMP_SERVICE_GUARANTEED) {
        AMP_TRACE_WARNING("AMP  CID 0x%04x: Connection with guaranteed service type can't be started on BR/EDR",
                          p->cid);
        tL2CAP_CHNL_CFG refused = *c;
        refused.result = L2CAP_CFG_UNACCEPTABLE_PARAMS;
        if (u && u->Config_Cfm_Cb) u->Config_Cfm_Cb(p->cid, &refused);
        return AMP_SM_REFUSED;
      }
      if (p->p_pl) {
        // A reconfiguration on AMP: the flow specs stay off the air and
        // kept.
        tL2CAP_CHNL_CFG req = *c;
        req.ext_flow_spec_present = FALSE;
        if (!L2CA_ConfigReq(p->cid, &req)) return AMP_SM_REFUSED;
        amp_write_present_options(p->own_cfg, req);
      } else {
        p->own_cfg = *c;
        // The flow spec is marked absent so that it does not go out in the request to the peer.
        // The best-effort one is filled into own_cfg after L2CA_ConfigReq has been made.
        p->own_cfg.ext_flow_spec_present = FALSE;
        if (!L2CA_ConfigReq(p->cid, &p->own_cfg)) return AMP_SM_REFUSED;
        amp_give_be_flow_spec(p->own_cfg);
      }
      // Records our request. If the peer was already answered, AMP_CFG_RSP_SENT becomes
      // AMP_CFG_BOTH_SENT; in the other substates a repeated request leaves the progress as it is.
      if (p->subst == AMP_WAIT_CONFIG) p->subst = AMP_CFG_REQ_SENT;
      else if (p->subst == AMP_CFG_RSP_SENT) p->subst = AMP_CFG_BOTH_SENT;
      return AMP_SM_OK;
    }
    case PEER_CONF_REQ: {
      auto* c = static_cast<tL2CAP_CHNL_CFG*>(p_data);
      if (p->p_pl) {
        amp_write_present_options(p->peer_cfg, *c);
      } else {
        p->peer_cfg = *c;
        amp_give_be_flow_spec(p->peer_cfg);
      }
      // The peer's options are stored before the user sees them, because the user may answer with
      // UL_CONF_RESP from inside this callback. The subst moves on with that answer and not with
      // the peer's request.
      if (u && u->Config_Ind_Cb) u->Config_Ind_Cb(p->cid, c);
      return AMP_SM_OK;
    }
    case UL_CONF_RESP: {
      auto* c = static_cast<tL2CAP_CHNL_CFG*>(p_data);
      if (!L2CA_ConfigRsp(p->cid, c)) return AMP_SM_ERROR;
      // Only an accepting answer finishes the peer's direction; a
      // refusal waits for the peer's next request.
      if (c->result != L2CAP_CFG_OK || (c->flags & L2CAP_CFG_FLAGS_MASK_CONT)) return AMP_SM_OK;
      // Two orders as examples. Request, peer's acceptance, our answer: REQ_SENT, REQ_DONE, then
      // done in this case. Our answer, request, peer's acceptance: RSP_SENT, BOTH_SENT, then done
      // in PEER_CONF_RESP.
      if (p->subst == AMP_WAIT_CONFIG) p->subst = AMP_CFG_RSP_SENT;
      else if (p->subst == AMP_CFG_REQ_SENT) p->subst = AMP_CFG_BOTH_SENT;
      else if (p->subst == AMP_CFG_REQ_DONE) br_edr_config_done(p);
      return AMP_SM_OK;
    }
    case PEER_CONF_RESP: {
      auto* c = static_cast<tL2CAP_CHNL_CFG*>(p_data);
      // A pending result settles nothing: the subst stays and the user is not told until the final
      // response arrives.
      if (c->result == L2CAP_CFG_PENDING) return AMP_SM_OK;
      // An OK with the continuation flag covers just a part of the options, so it does not finish
      // our direction.
      const bool done = c->result == L2CAP_CFG_OK && !(c->flags & L2CAP_CFG_FLAGS_MASK_CONT);
      if (done && p->subst == AMP_CFG_REQ_SENT) p->subst = AMP_CFG_REQ_DONE;
      else if (done && p->subst == AMP_CFG_BOTH_SENT) br_edr_config_done(p);
      // A peer's reconfiguration: L2CAP sent our request itself.
      else if (done && p->subst == AMP_CFG_RSP_SENT && p->config_kind == 2) br_edr_config_done(p);
      // The user is told last. If this response completed the configuration, the channel is
      // already in its operating state and the user may send data from the callback.
      if (u && u->Config_Cfm_Cb) u->Config_Cfm_Cb(p->cid, c);
      return AMP_SM_OK;
    }
    default:
      return br_edr_data_or_disc(p, event, p_data);
  }
}

UINT16 amp_ll_oper_on_br_edr(tAMP_LLCB* p, UINT16 event, void* p_data) {
  AMP_TRACE_DEBUG("AMP - CID: 0x%04x  st: BR_EDR  evt:%s(%d)", p->cid, amp_ll_evt_name(event), event);
  switch (event) {
    case PEER_CONF_REQ:
    case UL_CONF_REQ: {
      // A reconfiguration reuses the first configuration's handler. Kind 2 lets a peer-started one
      // finish in AMP_CFG_RSP_SENT, and the state is changed first because the handler may call
      // the user.
      p->config_kind = 2;
      p->subst = AMP_WAIT_CONFIG;
      p->state = AMP_BR_EDR_CONFIG;
      UINT16 r = amp_ll_config_on_br_edr(p, event, p_data);
      // A request of our own that was turned down sent nothing to the peer, so the channel resumes
      // normal operation. A peer's request is not undone, as the user's answer to it is still to
      // come.
      if (event == UL_CONF_REQ && r != AMP_SM_OK) {
        p->state = BR_EDR;
        p->subst = 0;
      }
      return r;
    }
    case UL__TRY_TO_MOVE_TO_AMP:
      return amp_sm_try_move_to_amp(p) ? AMP_SM_OK : AMP_SM_NO_PAIR;
    case UL_MOVE_REQ:
      return amp_sm_move_req(p, static_cast<tAMP_MOVE_TARGET*>(p_data));
    case PEER_MOVE_REQ:
      // Without data the target is taken as controller 0, which stands for BR/EDR.
      amp_sm_move_ind(p, p_data ? *static_cast<UINT8*>(p_data) : 0);
      return AMP_SM_OK;
    default:
      return br_edr_data_or_disc(p, event, p_data);
  }
}

UINT16 amp_ll_sm_log_link_disconnecting(tAMP_LLCB* p, UINT16 event, void* p_data) {
  AMP_TRACE_DEBUG("AMP - CID: 0x%04x  st: LOG_LINK_DISCONNECTING  evt:%s(%d)", p->cid, amp_ll_evt_name(event), event);
  switch (event) {
    case PEER_DISC_CFM:
      // Substs 1 and 2 are the ones that wait for L2CAP here. In the others a late confirmation is
      // taken without effect.
      if (p->subst != 1 && p->subst != 2) return AMP_SM_OK;
      if (p->subst == 2) {
        // In subst 2 the user did not ask for the disconnection, so the confirmation that
        // amp_disconnect_cfm marked as owed is withdrawn.
        p->disc_cfm_owed = 0;
        btu_stop_timer(&p->ll_timer);
      }
      p->sign_disc = 1;
      amp_deallocate_llcb_on_full_disconn(p->cid);
      return AMP_SM_OK;
    case PEER_DISC_IND:
      if (p->subst != 1 && p->subst != 2) return AMP_SM_OK;
      if (p->subst == 1) {  // both sides disconnected at once
        // The user's own request is answered with a successful confirmation instead of an
        // indication. If L2CAP wanted a response, cnf_needed is set and the release sends it.
        p->disc_cfm_owed = 1;
        p->disc_result = 0;
      }
      p->disc_ind_owed = 0;
      p->sign_disc = 1;
      amp_deallocate_llcb_on_full_disconn(p->cid);
      return AMP_SM_OK;
    case UL_DISC_REQ:
      // The user answered the peer's disconnection with a request of its own. That serves as the
      // response, and the user also gets its confirmation, with result 0.
      if (p->subst == 3) {
        p->disc_cfm_owed = 1;
        p->sign_disc = 1;
        p->disc_result = 0;
        amp_deallocate_llcb_on_full_disconn(p->cid);
      } else if (p->subst == 4) {
        p->disc_result = 0;
        p->disc_cfm_owed = 1;
      } else if (p->subst == 2) {
        // The user now wants a confirmation, so the wait becomes that of subst 1, where
        // PEER_DISC_CFM leaves disc_cfm_owed set.
        p->subst = 1;
      }
      return AMP_SM_OK;
    case UL_DISC_RESP:
      if (p->subst == 3) {
        p->sign_disc = 1;
        amp_deallocate_llcb_on_full_disconn(p->cid);
      }
      return AMP_SM_OK;
    case UL__PSM_DEREGISTER:
      return AMP_SM_OK;
    case LOG_LINK_TIMEOUT:
      AMP_TRACE_ERROR("AMP - CID: 0x%04x  LOG LINK DISCONNECT timeout", p->cid);
      // After a timeout both halves count as finished, which forces the release even though an
      // answer never came.
      p->logical_link_disced = 1;
      p->sign_disc = 1;
      if (p->subst == 1) {
        p->disc_result = AMP_DISC_TIMED_OUT;
        p->disc_cfm_owed = 1;
      }
      if (p->subst == 3) p->cnf_needed = 1;  // L2CAP still gets its response
      amp_deallocate_llcb_on_full_disconn(p->cid);
      return AMP_SM_OK;
    case PEER_DATA_IND:
      AMP_TRACE_WARNING("AMP - CID: 0x%04x  st:LOG_LINK_DISCONNECTING lost data from L2CAP", p->cid);
      give_up(p, static_cast<BT_HDR*>(p_data));
      return AMP_SM_OK;
    case UL_DATA_REQ:
      AMP_TRACE_WARNING("AMP - CID: 0x%04x  st:LOG_LINK_DISCONNECTING lost data from upper layer", p->cid);
      return amp_pass_data_to_l2cap(p, static_cast<BT_HDR*>(p_data));
    default:
      return AMP_SM_NOT_IN_STATE;
  }
}

// States of channels on AMP controllers: none is reached until channels
// can be put on one; their events are not handled.
UINT16 amp_ll_sm_amp_state(tAMP_LLCB* p, UINT16 event, void* p_data) {
  AMP_TRACE_DEBUG("AMP - CID: 0x%04x  st: %s  evt:%s(%d)", p->cid, state_name(p->state), amp_ll_evt_name(event), event);
  // A reconfiguration on AMP is run by the BR/EDR handler, which tells the two cases apart by
  // p_pl. A channel's first configuration on AMP goes to amp_ll_config_on_amp below.
  if (p->state == AMP_AMP_CONFIG && p->std_config && p->config_kind == 2) return amp_ll_config_on_br_edr(p, event, p_data);
  if (p->state == AMP_AMP_CONFIG) {
    const UINT16 r = amp_ll_config_on_amp(p, event, p_data);
    // The AMP handler has the first say. Just the disconnect and data events it leaves unhandled
    // get the common treatment that follows.
    if (r != AMP_SM_NOT_IN_STATE || !(is_disc_event(event) || event == PEER_DATA_IND || event == UL_DATA_REQ)) return r;
    if (event == PEER_DATA_IND) {
      if (p_data == nullptr) {
        AMP_TRACE_ERROR("AMP    amp_ll_config_on_amp() p_data == NULL");
        return AMP_SM_ERROR;
      }
      // Data of a peer whose side finished first waits for ours.
      GKI_enqueue(&p->tx_queue, p_data);
      return AMP_SM_OK;
    }
    if (event == UL_DATA_REQ) return amp_pass_data_to_l2cap(p, static_cast<BT_HDR*>(p_data));
    return disconnect_on_br_edr(p, event);
  }
  if (p->state == LOG_LINK_OPERATIONAL) {
    if (event == PEER_CONF_REQ || event == UL_CONF_REQ) {
      // A reconfiguration on AMP runs the standard procedure.
      p->config_kind = 2;
      p->std_config = 1;
      p->subst = AMP_WAIT_CONFIG;
      p->state = AMP_AMP_CONFIG;
      const UINT16 r = amp_ll_config_on_br_edr(p, event, p_data);
      // As on BR/EDR, a refused request of our own puts the channel back into operation.
      if (event == UL_CONF_REQ && r != AMP_SM_OK) {
        p->state = LOG_LINK_OPERATIONAL;
        p->subst = 0;
      }
      return r;
    }
    if (event == UL_MOVE_REQ) return amp_sm_move_req(p, static_cast<tAMP_MOVE_TARGET*>(p_data));
    if (event == HCI_DISC_LOG_LINK_COMPL) return amp_sm_log_link_lost(p, static_cast<const UINT8*>(p_data));
    if (event != PEER_MOVE_REQ) return br_edr_data_or_disc(p, event, p_data);
    amp_sm_move_ind(p, p_data ? *static_cast<UINT8*>(p_data) : 0);
    return AMP_SM_OK;
  }
  if (p->state == LOG_LINK_MOVING) {
    if (is_disc_event(event)) {
      // The move is wound up first, while the state still says LOG_LINK_MOVING; the disconnect
      // code then changes the state.
      amp_sm_move_ended_by_disc(p);
      return br_edr_data_or_disc(p, event, p_data);
    }
    const UINT16 r = amp_ll_sm_log_link_move(p, event, p_data);
    // Events that the move does not care about, such as ordinary data, take the usual path, so
    // traffic is not cut off just because a move is running.
    return r == AMP_SM_NOT_IN_STATE ? br_edr_data_or_disc(p, event, p_data) : r;
  }
  if (p->state == AMP_LOG_LINK_WAITING) {
    const UINT16 r = amp_ll_sm_waiting(p, event, p_data);
    if (r != AMP_SM_NOT_IN_STATE || event == UL__FROM_WAIT_ON_AMP_MGR_ABSENT) return r;
    if (event == PEER_DATA_IND) {
      AMP_TRACE_WARNING(" AMP - CID: 0x%04x  st:AMP_LOG_LINK_WAITING lost data from L2CAP", p->cid);
      GKI_freebuf(p_data);
      return AMP_SM_OK;
    }
    if (event == UL_DATA_REQ) {
      AMP_TRACE_WARNING(" AMP - CID: 0x%04x  st:AMP_LOG_LINK_WAITING lost data from upper layer", p->cid);
      return amp_pass_data_to_l2cap(p, static_cast<BT_HDR*>(p_data));
    }
    if (is_disc_event(event)) {
      // A waiting channel holds a reserved CID in L2CAP, so the reservation is given back before
      // the record goes.
      L2CA_UnreserveCID(p->cid, nullptr);
      amp_go_to_full_disconn(p);
      return AMP_SM_OK;
    }
  }
  return AMP_SM_NOT_IN_STATE;
}

}  // namespace

// Brings both stored configurations into line with the mode L2CAP really uses and returns TRUE if
// one had to be changed. Example: own_cfg holds ERTM but L2CAP settled on basic mode; the stored
// mode becomes basic, its flow spec is dropped and criteria becomes AMP_USE_AMP_NEVER.
BOOLEAN amp_sm_proc_final_cfg(tAMP_LLCB* p) {
  const UINT8 mode = L2CA_GetChnlFcrMode(p->cid);
  BOOLEAN corrected = FALSE;
  for (tL2CAP_CHNL_CFG* c : {&p->peer_cfg, &p->own_cfg}) {
    if (!c->fcr_present || c->fcr.mode == mode) continue;
    c->fcr.mode = mode;
    if (mode == L2CAP_FCR_BASIC_MODE) c->ext_flow_spec_present = FALSE;
    corrected = TRUE;
  }
  // Applies even when nothing had to be corrected, because a basic mode channel cannot run on an
  // AMP controller.
  if (mode == L2CAP_FCR_BASIC_MODE) p->criteria = AMP_USE_AMP_NEVER;
  if (corrected)
    AMP_TRACE_WARNING("AMP    for CID 0x%04x the accepted mode is 0x%02x. Use the criteria 0x%08x", p->cid, mode,
                      p->criteria);
  return corrected;
}

// Start of a channel opened from this side. It counts the channel at once, so call it once for a
// record, and with the state still AMP_LLCB_NONE.
void amp_sm_start_on_br_edr(tAMP_LLCB* p) {
  p->i_lc = p->i_rh = p->i_rc = AMP_NO_INDEX;
  p->state = AMP_BR_EDR_CONFIG;
  p->subst = AMP_WAIT_CONFIG;
  p->initiator = 1;
  p->config_kind = 1;
  p->std_config = 1;
  p->ctrl_id = 0;
  p->p_pl = nullptr;
  ++amp_cb.num_br_edr_chans;
}

const char* amp_ll_evt_name(UINT16 event) {
  switch (event) {
    case PEER_CREATE_CHAN_REQ: return "PEER_CREATE_CHAN_REQ";
    case PEER_CONN_REQ: return "PEER_CONN_REQ";
    case PEER_CONF_REQ: return "PEER_CONF_REQ";
    case PEER_CONF_RESP: return "PEER_CONF_RESP";
    case PEER_DISC_REQ: return "PEER_DISC_REQ";
    case PEER_DISC_CFM: return "PEER_DISC_CFM";
    case PEER_DISC_IND: return "PEER_DISC_IND";
    case PEER_MOVE_REQ: return "PEER_MOVE_REQ";
    case PEER_MOVE_RSP: return "PEER_MOVE_RSP";
    case PEER_MOVE_CFM: return "PEER_MOVE_CFM";
    case PEER_DATA_IND: return "PEER_DATA_IND";
    case UL_CONN_REQ: return "UL_CONN_REQ";
    case UL_CONF_REQ: return "UL_CONF_REQ";
    case UL_CONF_RESP: return "UL_CONF_RESP";
    case UL_DISC_REQ: return "UL_DISC_REQ";
    case UL_DISC_RESP: return "UL_DISC_RESP";
    case UL_MOVE_REQ: return "UL_MOVE_REQ";
    case UL_DATA_REQ: return "UL_DATA_REQ";
    case UL_INIT_LL_ENTRY: return "UL_INIT_LL_ENTRY";
    case UL_GO_TO_WAIT: return "UL_GO_TO_WAIT";
    case UL_CREATE_FROM_NONE: return "UL_CREATE_FROM_NONE";
    case UL_CREATE_FROM_WAIT: return "UL_CREATE_FROM_WAIT";
    case UL__BR_EDR_FROM_NONE: return "UL__BR_EDR_FROM_NONE";
    case UL_SECUR_RES: return "UL_SECUR_RES";
    case UL__FROM_WAIT_ON_AMP_MGR_ABSENT: return "UL__FROM_WAIT_ON_AMP_MGR_ABSENT";
    case UL__SEND_AMP_INFO_ASSOC_REQ: return "UL__SEND_AMP_INFO_ASSOC_REQ";
    case UL__TRY_TO_MOVE_TO_AMP: return "UL__TRY_TO_MOVE_TO_AMP";
    case UL__PSM_DEREGISTER: return "UL__PSM_DEREGISTER";
    case HCI_LOG_LINK_STAT: return "HCI_LOG_LINK_STAT";
    case HCI_LOG_LINK_COMPL: return "HCI_LOG_LINK_COMPL";
    case HCI_DISC_LOG_LINK_STAT: return "HCI_DISC_LOG_LINK_STAT";
    case HCI_DISC_LOG_LINK_COMPL: return "HCI_DISC_LOG_LINK_COMPL";
    case HCI_LOG_LINK_CANCEL_COMPL: return "HCI_LOG_LINK_CANCEL_COMPL";
    case HCI_DISC_LOG_LINK_AFTER_MOVE_STAT: return "HCI_DISC_LOG_LINK_AFTER_MOVE_STAT";
    case HCI_DISC_LOG_LINK_AFTER_MOVE_COMPL: return "HCI_DISC_LOG_LINK_AFTER_MOVE_COMPL";
    case HCI_FLOW_SPEC_MODIF_STAT: return "HCI_FLOW_SPEC_MODIF_STAT";
    case HCI_FLOW_SPEC_MODIF_COMPLETE: return "HCI_FLOW_SPEC_MODIF_COMPLETE";
    // Printed with spaces, so a search of the trace for the constant's spelling will miss this
    // event.
    case LOG_LINK_TIMEOUT: return "LOG LINK TIMEOUT";
    case DISCON_AFTER_RELEASE_TIMEOUT: return "DISCON_AFTER_RELEASE_TIMEOUT";
    default: return "????_UNKNOWN_EVENT";
  }
}

UINT16 amp_ll_sm_exec(tAMP_LLCB* p_llcb, UINT16 event, void* p_data) {
  if (p_llcb == nullptr) {
    AMP_TRACE_ERROR("AMP    amp_ll_sm_exec() rcvd p_llcb == NULL");
    return AMP_SM_ERROR;
  }
  // Initialisation is handled ahead of the in_use test because it is what puts a record into use.
  if (event == UL_INIT_LL_ENTRY) {
    const UINT16 cid = p_data ? *static_cast<UINT16*>(p_data) : 0;
    // A record already in use keeps its other fields and only has its timers stopped and its state
    // reset. One not in use is cleared completely.
    if (p_llcb->in_use) {
      AMP_TRACE_DEBUG("amp_allocate_llcb entry CID: 0x%04x is reused", cid);
      btu_stop_timer(&p_llcb->ll_timer);
      btu_stop_timer(&p_llcb->move_timer);
    } else {
      // The queue head was set up once by amp_init, so it is carried across the clearing of the
      // record.
      BUFFER_Q q = p_llcb->tx_queue;
      *p_llcb = tAMP_LLCB{};
      p_llcb->tx_queue = q;
    }
    p_llcb->in_use = 1;
    p_llcb->cid = cid;
    // Both timers carry the record's address, which amp_manager_timeout casts back to tAMP_LLCB.
    p_llcb->ll_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_llcb);
    p_llcb->move_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_llcb);
    p_llcb->state = AMP_LLCB_NONE;
    return AMP_SM_OK;
  }
  if (!p_llcb->in_use) {
    AMP_TRACE_WARNING("AMP - CID: 0x%04x  is NOT IN USE and rcv evt: 0x%04x.", p_llcb->cid, event);
    // The sender has given the buffer away, so it has to be freed here when there is no channel to
    // take it.
    if (event == PEER_DATA_IND || event == UL_DATA_REQ) GKI_freebuf(p_data);
    return AMP_SM_NO_PAIR;
  }
  UINT16 r;
  switch (p_llcb->state) {
    case AMP_LLCB_NONE: r = amp_ll_sm_none(p_llcb, event, p_data); break;
    case AMP_BR_EDR_CONFIG: r = amp_ll_config_on_br_edr(p_llcb, event, p_data); break;
    case BR_EDR: r = amp_ll_oper_on_br_edr(p_llcb, event, p_data); break;
    case LOG_LINK_DISCONNECTING: r = amp_ll_sm_log_link_disconnecting(p_llcb, event, p_data); break;
    case AMP_LOG_LINK_WAITING:
    case AMP_AMP_CONFIG:
    case LOG_LINK_OPERATIONAL:
    case LOG_LINK_MOVING: r = amp_ll_sm_amp_state(p_llcb, event, p_data); break;
    default:
      AMP_TRACE_DEBUG("AMP - CID: 0x%04x  rcv evt:%s(%d) in unknown st:0x%04x(%d)", p_llcb->cid,
                      amp_ll_evt_name(event), event, p_llcb->state, p_llcb->state);
      return AMP_SM_BAD_STATE;
  }
  // AMP_SM_NOT_IN_STATE on a data event tells this function that the buffer is still unowned. A
  // handler that has freed, queued or passed on the buffer must return something else, or it would
  // be freed twice.
  if (r == AMP_SM_NOT_IN_STATE) {
    AMP_TRACE_DEBUG("AMP - CID: 0x%04x  this evt is ignored in this state", p_llcb->cid);
    // A buffer no state took is not leaked.
    if (event == PEER_DATA_IND || event == UL_DATA_REQ) {
      GKI_freebuf(p_data);
      // Senders of data read the result as an L2CAP write result, so the state machine's own code
      // is replaced with L2CAP_DW_FAILED.
      if (event == UL_DATA_REQ) return L2CAP_DW_FAILED;
    }
  } else if (r == AMP_SM_NOT_IN_SUBST) {
    AMP_TRACE_DEBUG("AMP - CID: 0x%04x  this evt is ignored in this substate", p_llcb->cid);
  }
  return r;
}
