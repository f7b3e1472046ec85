// Channels on the AMP controller: starting one (at once on an operating
// physical link, or after waiting for the peer's controllers, security and
// the link), its lockstep configuration with the logical link created
// between the pending and the final responses, and the logical-link
// operations with the best-effort link shared by a physical link's
// best-effort channels.
#include <cstring>
#include <utility>

#include "platform/gki/gki.h"
#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sec.h"
#include "stack/amp/amp_sig_pdu.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/hci/hcimsgs.h"

namespace {

// Refusals of a peer's create request go to L2CAP through L2CA_ErtmConnectRsp, while the two user
// codes below go to Connect_Cfm_Cb. The value 5 occurs in both sets with different meanings, so a
// code must not be carried from one path to the other.
constexpr UINT16 kConnNoCtrlr = 5;       // create channel refused: controller id not supported
constexpr UINT16 kConnCannotStart = 0xFE;  // to the user: the channel cannot be connected
constexpr UINT16 kConnSecurity = 5;        // to the user: security failure
// A security status of 15 is neither a pass nor a failure: amp_ll_sm_waiting keeps the channel
// waiting and restarts its timer with kSecDelayedTout, 3 in place of the 60 that a running check
// gets.
constexpr UINT8 kSecDelayed = 15;
constexpr UINT32 kWaitTout = 15;
constexpr UINT32 kSecTout = 60;
constexpr UINT32 kSecDelayedTout = 3;
constexpr UINT8 kBestEffort = 1;
// Stored in be_ll_status together with be_ll_valid = 0 when the first best-effort channel is
// counted on a link. Being non-zero, it cannot pass for the status of a finished, working link.
constexpr UINT8 kBeCreating = 0x1F;  // the shared link's creation is under way
constexpr UINT16 kCfgFlowSpecRejected = 5;

// Lockstep sub-states.
enum : UINT8 {
  // If the user's request goes first the path is 1, 3, then 4 or 5 depending on which pending
  // answer comes next; if the peer's request is answered first it is 1, 2, 4. With both pending
  // answers exchanged start_ll moves to 6, or straight to 7 when a shared link is already up. From
  // 6 a completed link leads to 7, and an early final answer from the peer leads to 8 until the
  // link completes.
  kWaitConfig = 1,
  kWaitSendConfig = 2,
  kWaitConfigReqRsp = 3,
  kWaitConfigRsp = 4,
  kWaitConfigReq = 5,
  kWaitIndFinRsp = 6,
  kWaitFinalResp = 7,
  kWaitControlInd = 8,
};

// Gives the callback table inside the registration record, or null when the channel has none.
// Callers therefore test both the table and the single callback before calling.
const tAMP_APPL_INFO* user(const tAMP_LLCB* p) { return p->p_rcb ? &p->p_rcb->cb_info : nullptr; }

// The timer carries the address of the channel record as its parameter. The paths that give up a
// waiting channel stop the timer before connect_cfm releases that record.
void start_ll_timer(tAMP_LLCB* p, UINT32 secs) {
  p->ll_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p);
  btu_start_timer(&p->ll_timer, BTU_TTYPE_AMP_LL, secs);
}

// The CID and the callback table are read before amp_deallocate_llcb, because the record is
// released by it. The user hears the result last, when the record is already gone, so a caller
// must not touch p after this returns.
void connect_cfm(tAMP_LLCB* p, UINT16 result) {
  const UINT16 cid = p->cid;
  const tAMP_APPL_INFO* u = user(p);
  amp_deallocate_llcb(cid);
  if (u && u->Connect_Cfm_Cb) u->Connect_Cfm_Cb(cid, result);
}

// Looks at the one physical link record there is. A link to the right peer that is still being
// created or accepted gives null, so callers can tell "usable now" from "exists" only by looking
// at amp_lc.pl themselves.
tAMP_PLCB* amp_find_operational_phys_link_to_bd_addr(const BD_ADDR bd) {
  tAMP_PLCB& pl = amp_lc.pl;
  return pl.in_use && pl.state == AMP_PL_OPERATING && std::memcmp(pl.bd_addr, bd, BD_ADDR_LEN) == 0 ? &pl : nullptr;
}

tHCI_EXT_FLOW_SPEC hci_spec(const tL2CAP_EXT_FLOW_SPEC& s) {
  return {s.id, s.stype, s.max_sdu_size, s.sdu_inter_time, s.access_latency, s.flush_timeout};
}

// Builds a best-effort spec with id 1 and the remaining values set to all ones, which
// amp_sm_hci_log_link_oper treats as unknown. A spec already in the configuration is overwritten,
// so callers check ext_flow_spec_present first.
void set_best_effort(tL2CAP_CHNL_CFG& c) {
  c.ext_flow_spec_present = TRUE;
  c.ext_flow_spec = {1, kBestEffort, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
}

bool ertm_or_streaming(const tL2CAP_CHNL_CFG& c) {
  return c.fcr_present && (c.fcr.mode == L2CAP_FCR_ERTM_MODE || c.fcr.mode == L2CAP_FCR_STREAM_MODE);
}

}  // namespace

// Copies the values that src marks as present but leaves the presence flags of dst as they were.
// With src.mtu_present set and dst.mtu_present clear, dst gets the new mtu value and still reports
// the option as absent.
void amp_write_present_options(tL2CAP_CHNL_CFG& dst, const tL2CAP_CHNL_CFG& src) {
  if (src.mtu_present) dst.mtu = src.mtu;
  if (src.qos_present) dst.qos = src.qos;
  if (src.flush_to_present) dst.flush_to = src.flush_to;
  if (src.fcr_present) dst.fcr = src.fcr;
  if (src.fcs_present) dst.fcs = src.fcs;
}

// A configuration in another mode, or one that already has a flow spec, is left as it is. The
// channel mode has to be filled in before this is called, since it decides whether a spec is
// added.
void amp_give_be_flow_spec(tL2CAP_CHNL_CFG& c) {
  if (ertm_or_streaming(c) && !c.ext_flow_spec_present) set_best_effort(c);
}

namespace {

// The common step of a channel created on AMP by this side.
void amp_sm_create_same_stuff(tAMP_LLCB* p, UINT16 i_lc, UINT16 i_pl) {
  // There is one local controller and one physical link record, so index 0 is the one valid value
  // for both. Anything else leaves the channel untouched, neither configured nor counted.
  if (i_lc != 0 || i_pl != 0) {
    AMP_TRACE_ERROR("AMP    amp_sm_create_same_stuff() rcvd out of range i_lc = 0x%04x, i_pl = 0x%04x", i_lc, i_pl);
    return;
  }
  p->p_pl = &amp_lc.pl;
  p->ctrl_id = amp_lc.amp_idx;
  // The pair indexes only serve to find waiting channels by remote host and controller. They are
  // reset once the channel has its link, from where on p_pl is what ties it to the peer.
  p->i_lc = p->i_rh = p->i_rc = AMP_NO_INDEX;
  p->state = AMP_AMP_CONFIG;
  p->subst = kWaitConfig;
  p->initiator = 1;
  p->config_kind = 1;
  p->std_config = 0;
  // This count keeps the physical link in use. It must be matched by one decrement when the
  // channel leaves the link, since amp_sm_deallocate_resources_on_move reports the last channel
  // gone when it drops to zero.
  ++amp_lc.pl.num_llcbs;
}

// ---- waiting ----

UINT16 amp_sm_br_edr_from_wait(tAMP_LLCB* p) {
  // Falls back to BR/EDR for a channel that has waited for AMP. The timer stops first because
  // several ways out of here release the record, and a channel that accepts AMP only is refused
  // rather than moved over.
  btu_stop_timer(&p->ll_timer);
  if (p->criteria == AMP_USE_AMP_ONLY) {
    AMP_TRACE_DEBUG("AMP  CID 0x%04x has criteria AMP_USE_AMP_ONLY -> can't use BR/EDR", p->cid);
    L2CA_UnreserveCID(p->cid, nullptr);  // the reservation is not left behind
    connect_cfm(p, kConnCannotStart);
    return AMP_SM_ERROR;
  }
  if (p->cid == 0) {
    AMP_TRACE_WARNING("amp_sm_br_edr_from_wait()  is called without preallocated CID");
    return AMP_SM_ERROR;
  }
  tL2CAP_ERTM_PARAMS ertm{};
  // Ending the reservation also returns the ERTM parameters kept with it, which the new BR/EDR
  // channel needs. The same CID is then asked for again with controller 0, because the user
  // already holds that CID as the result of the connect call; a different one counts as a failure.
  L2CA_UnreserveCID(p->cid, &ertm);
  const UINT16 psm = p->p_rcb ? p->p_rcb->psm : p->psm;
  if (L2CA_AmpCreateChannel(psm, p->bd_addr, 0, p->cid, &ertm) != p->cid) {
    AMP_TRACE_DEBUG("amp_sm_br_edr_from_wait()  failed to connect CID: 0x%04x", p->cid);
    connect_cfm(p, kConnCannotStart);
    return AMP_SM_ERROR;
  }
  AMP_TRACE_API("AMP          PSM: 0x%04x  BDA: %08x%04x,  CID: 0x%04x  starts on BR/EDR", psm, BDA_ARGS_AMP(p->bd_addr),
                p->cid);
  amp_sm_start_on_br_edr(p);
  return AMP_SM_OK;
}

// A security failure ends the connection whatever the criteria are: there is no retry over BR/EDR,
// unlike the other failures of the waiting state. The record is gone on return.
UINT16 amp_sm_proc_secur_failure(tAMP_LLCB* p) {
  AMP_TRACE_DEBUG("AMP  CID 0x%04x can't be connected because of security failure", p->cid);
  btu_stop_timer(&p->ll_timer);
  L2CA_UnreserveCID(p->cid, nullptr);
  connect_cfm(p, kConnSecurity);
  return AMP_SM_ERROR;
}

// Turns the reserved CID into a channel on the operating physical link. On success the record
// enters the configuration state and is counted on the link; if L2CAP does not return the same
// CID, the reservation is ended, the user is told and the record is released, so callers go by the
// result alone.
UINT16 amp_sm_create_from_wait(tAMP_LLCB* p) {
  btu_stop_timer(&p->ll_timer);
  if (p->cid == 0) {
    AMP_TRACE_DEBUG("amp_sm_create_from_wait()  is called without preallocated CID");
    return AMP_SM_ERROR;
  }
  const tAMP_PLCB& pl = amp_lc.pl;
  const UINT16 psm = p->p_rcb ? p->p_rcb->psm : p->psm;
  if (L2CA_AmpCreateChannel(psm, p->bd_addr, pl.rc_id, p->cid, nullptr) != p->cid) {
    AMP_TRACE_DEBUG("amp_sm_create_from_wait() failed to create channel for CID: 0x%4x", p->cid);
    L2CA_UnreserveCID(p->cid, nullptr);
    connect_cfm(p, kConnCannotStart);
    return AMP_SM_ERROR;
  }
  amp_sm_create_same_stuff(p, 0, 0);
  AMP_TRACE_DEBUG("amp_sm_create_from_wait() initialized entry for CID: 0x%4x", p->cid);
  return AMP_SM_OK;
}

// Runs once security has passed. A link being made is waited for, an operating one is used at
// once, one in another state sends the channel to BR/EDR, and with no link a new record is taken
// and its creation started.
UINT16 amp_sm_ask_for_phys_link(tAMP_LLCB* p) {
  if (p->i_lc != 0 || p->i_rh >= AMP_MAX_REMOTE_HOSTS || p->i_rc >= AMP_MAX_REMOTE_CTRLRS) {
    AMP_TRACE_ERROR("AMP    amp_sm_ask_for_phys_link() can't be i_rh = 0x%04x, i_rc = 0x%04x, i_lc = 0x%04x", p->i_rh,
                    p->i_rc, p->i_lc);
    return AMP_SM_ERROR;
  }
  tAMP_RCCB& rc = amp_cb.rh[p->i_rh].rc[p->i_rc];
  tAMP_PLCB* pl = amp_find_plcb_by_rh_rc_id(p->i_rh, rc.rc_id);
  if (pl && (pl->state == AMP_PL_CREATING || pl->state == AMP_PL_ACCEPTING)) {
    p->subst = AMP_WAIT_PHYSICAL_LINK_CREATION;
    AMP_TRACE_DEBUG("AMP    CID 0x%04x waits for Phys Link creation", p->cid);
    start_ll_timer(p, kWaitTout);
    return AMP_SM_OK;
  }
  if (pl && pl->state == AMP_PL_OPERATING) {
    rc.assoc_buf.clear();
    return amp_sm_create_from_wait(p);
  }
  // The link to this peer exists but is neither coming up nor usable, so this one channel goes to
  // BR/EDR. When no link record can be had, further down, the fallback covers the channels waiting
  // for the same remote controller.
  if (pl) {
    amp_use_br_edr_for_one(p);
    return AMP_SM_NO_PAIR;
  }
  pl = amp_allocate_plcb();
  if (!pl) {
    AMP_TRACE_WARNING("AMP    amp_sm_ask_for_phys_link() no space for PLCB. i_lc: 0x%02x, i_rh: 0x%02x, i_rc: 0x%02x",
                      p->i_lc, p->i_rh, p->i_rc);
    rc.assoc_buf.clear();
    amp_use_br_edr_for_all_on_rh_rc(p->i_rh, p->i_rc);
    return AMP_SM_ERROR;
  }
  // The sub-state and timer are set before the link's state machine runs, so whatever that run
  // does to waiting channels finds this one already waiting for the link.
  p->subst = AMP_WAIT_PHYSICAL_LINK_CREATION;
  start_ll_timer(p, kWaitTout);
  AMP_TRACE_DEBUG("AMP    CID 0x%04x pushes Phys Link creation", p->cid);
  // The indexes are copied out first so that the fallback below does not have to read p after the
  // link's state machine has run and may have changed the channel.
  const UINT16 i_rh = p->i_rh, i_rc = p->i_rc;
  tAMP_PL_DESCR d{0, rc.rc_id, i_rh};
  amp_pl_sm_exec(pl, AMP_PL_UL_CREATE_REQ, &d);
  if (pl->key_type == AMP_KEY_TYPE_NONE) {
    // No key for the link: the record is not left taken.
    amp_deallocate_plcb(pl, TRUE);
    amp_use_br_edr_for_all_on_rh_rc(i_rh, i_rc);
    return AMP_SM_ERROR;
  }
  return AMP_SM_OK;
}

// Serves both a channel waiting to be created and one moving to AMP. The peer's controller info is
// fetched before its assoc: with info_valid clear the first call asks for the info, and a later
// call with it set asks for the assoc. For a moving channel these steps are sub-states 1 and 2.
UINT16 amp_sm_send_amp_info_assoc_req(tAMP_LLCB* p, const tAMP_PAIR_IDX* d) {
  if (!d) return AMP_SM_ERROR;
  p->i_lc = d->i_lc;
  p->i_rh = d->i_rh;
  p->i_rc = d->i_rc;
  const bool moving = p->state == LOG_LINK_MOVING;
  if ((p->state != AMP_LOG_LINK_WAITING && !moving) || p->i_rh >= AMP_MAX_REMOTE_HOSTS ||
      p->i_rc >= AMP_MAX_REMOTE_CTRLRS)
    return AMP_SM_ERROR;
  tAMP_RHCB& rh = amp_cb.rh[p->i_rh];
  tAMP_RCCB& rc = rh.rc[p->i_rc];
  if (rc.info_valid) {
    AMP_TRACE_DEBUG("AMP    amp_sm_send_amp_info_assoc_req() send AMP_GET_AMP_ASSOC_REQUEST for CID 0x%04x", p->cid);
    p->subst = moving ? 2 : AMP_WAIT_REMOTE_CONTROLLER_ASSOC;
    // A non-zero msg_id means that such a request to this controller is already out. The channel
    // then just takes the sub-state and shares the answer, so two channels waiting for one
    // controller cause one request.
    if (!rc.assoc_req.msg_id) amp_prep_get_request(&rh, &rc, AMP_GET_AMP_ASSOC_REQ);
  } else {
    AMP_TRACE_DEBUG("AMP    amp_sm_send_amp_info_assoc_req() send AMP_GET_INFO_REQUEST for CID 0x%04x", p->cid);
    p->subst = moving ? 1 : AMP_WAIT_REMOTE_CONTROLLER_INFO;
    if (!rc.info_req.msg_id) amp_prep_get_request(&rh, &rc, AMP_GET_INFO_REQ);
  }
  // A waiting channel already runs the timer started on UL_GO_TO_WAIT. A moving one needs its own
  // here, of the move type, because its expiry must return it to the leg it is on rather than give
  // up the connection.
  if (moving) {
    p->ll_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p);
    btu_start_timer(&p->ll_timer, BTU_TTYPE_AMP_LL_MOVE, 9);
  }
  AMP_TRACE_DEBUG("AMP    amp_sm_send_amp_info_assoc_req()  CID: 0x%04x State:0x%02x, Subst:0x%02x, criteria = 0x%08x",
                  p->cid, p->state, p->subst, p->criteria);
  return AMP_SM_OK;
}

}  // namespace

// ---- starting (AMP_LLCB_NONE) ----

UINT16 amp_ll_sm_none_on_amp(tAMP_LLCB* p, UINT16 event, void* p_data) {
  // A new record leaves this state in one of three ways: into configuration for the peer's
  // request, into configuration for a local connect on an operating link, or into waiting.
  // Refusals answer L2CAP before the record is released, since the answer carries the record's
  // CID.
  switch (event) {
    case PEER_CREATE_CHAN_REQ: {
      auto* d = static_cast<tAMP_CREATE_IND*>(p_data);
      if (!d) return AMP_SM_ERROR;
      tAMP_RCB* r = amp_find_rcb_by_psm(d->psm);
      if (!r) {
        AMP_TRACE_WARNING("AMP - no RCB for L2CA_conn_req, PSM: 0x%04x", d->psm);
        L2CA_ErtmConnectRsp(d->bd_addr, d->id, p->cid, L2CAP_CONN_NO_PSM, 0, nullptr);
        amp_deallocate_llcb(p->cid);
        return AMP_SM_ERROR;
      }
      if (!amp_lc.in_use || amp_lc.lc_id != d->ctrl_id) {
        AMP_TRACE_ERROR("AMP - amp_sm_create_chan_ind(), no local controllers with Ctrlr Id: 0x%04x", d->ctrl_id);
        L2CA_ErtmConnectRsp(d->bd_addr, d->id, p->cid, kConnNoCtrlr, 0, nullptr);
        amp_deallocate_llcb(p->cid);
        return AMP_SM_NOT_IN_STATE;
      }
      tAMP_PLCB* pl = amp_find_operational_phys_link_to_bd_addr(d->bd_addr);
      p->state = AMP_AMP_CONFIG;
      p->subst = kWaitConfig;
      p->config_kind = 1;
      p->std_config = 0;
      p->initiator = 0;
      p->p_rcb = r;
      std::memcpy(p->bd_addr, d->bd_addr, BD_ADDR_LEN);
      p->ctrl_id = amp_lc.amp_idx;
      // May be null. The record is completely set up either way, so a request held for want of a
      // link needs just its p_pl and the link's count filled in later.
      p->p_pl = pl;
      if (pl) {
        ++pl->num_llcbs;
        AMP_TRACE_API("AMP - Calling Connect_Ind_Cb(), CID: 0x%04x", p->cid);
        if (r->cb_info.Connect_Ind_Cb) r->cb_info.Connect_Ind_Cb(d->bd_addr, p->cid, p->psm, d->id);
      } else {
        AMP_TRACE_WARNING("AMP - amp_sm_create_chan_ind(), no phys channel to BD ADDR: %02x-%02x-%02x-%02x-%02x-%02x "
                          "holding",
                          d->bd_addr[0], d->bd_addr[1], d->bd_addr[2], d->bd_addr[3], d->bd_addr[4], d->bd_addr[5]);
        // The request id is kept beside the record because the user's Connect_Ind_Cb is put off
        // until the link is up, and amp_start_l2cap_conn_for_pl has to pass the same id then.
        amp_lc.held_id = d->id;
        amp_lc.held_connect = p;
      }
      return AMP_SM_OK;
    }
    case UL_CREATE_FROM_NONE: {
      auto* d = static_cast<tAMP_START_DESCR*>(p_data);
      if (!d) return AMP_SM_ERROR;
      p->p_rcb = amp_find_rcb_by_psm(d->conn.psm);
      std::memcpy(p->bd_addr, d->conn.bd_addr, BD_ADDR_LEN);
      p->criteria = d->conn.criteria;
      p->uuid = d->conn.uuid ? *d->conn.uuid : amp_default_uuid();
      amp_sm_create_same_stuff(p, d->i_lc, d->i_pl);
      return AMP_SM_OK;
    }
    case UL_GO_TO_WAIT: {
      auto* d = static_cast<tAMP_START_DESCR*>(p_data);
      if (!d) return AMP_SM_ERROR;
      p->p_rcb = amp_find_rcb_by_psm(d->conn.psm);
      p->initiator = 1;
      p->state = AMP_LOG_LINK_WAITING;
      p->subst = d->subst;
      std::memcpy(p->bd_addr, d->conn.bd_addr, BD_ADDR_LEN);
      p->criteria = d->conn.criteria;
      p->uuid = d->conn.uuid ? *d->conn.uuid : amp_default_uuid();
      // These indexes are the key by which amp_start_security_for_waiting and
      // amp_start_l2cap_conn_for_pl find the channel again when the remote controller or the link
      // is ready.
      p->i_lc = d->pair.i_lc;
      p->i_rh = d->pair.i_rh;
      p->i_rc = d->pair.i_rc;
      start_ll_timer(p, kWaitTout);
      AMP_TRACE_EVENT("amp_sm_to_waiting_state()  reserved CID: 0x%04x for criteria 0x%08x", p->cid, p->criteria);
      return AMP_SM_OK;
    }
    default:
      return AMP_SM_NOT_IN_STATE;
  }
}

// ---- AMP_LOG_LINK_WAITING ----

UINT16 amp_ll_sm_waiting(tAMP_LLCB* p, UINT16 event, void* p_data) {
  switch (event) {
    case UL__SEND_AMP_INFO_ASSOC_REQ:
      return amp_sm_send_amp_info_assoc_req(p, static_cast<tAMP_PAIR_IDX*>(p_data));
    case UL_SECUR_RES: {
      if (!p_data) {
        AMP_TRACE_ERROR("AMP    amp_sm_proc_secur_res() rcvd invalid p_llcb and/or p_data");
        return AMP_SM_ERROR;
      }
      const UINT8 status = *static_cast<UINT8*>(p_data);
      if (status == 0) {
        AMP_TRACE_DEBUG("amp_sm_proc_secur_res()  CID: 0x%04x  passed security verification", p->cid);
        return amp_sm_ask_for_phys_link(p);
      }
      // A delayed check keeps its sub-state, so if nothing more arrives before the short timer
      // runs out, the time-out below treats it as a security failure.
      if (status == kSecDelayed) {
        AMP_TRACE_DEBUG("amp_sm_proc_secur_res()  security verification is delayed for CID: 0x%04x", p->cid);
        start_ll_timer(p, kSecDelayedTout);
        return AMP_SM_OK;
      }
      AMP_TRACE_DEBUG("amp_sm_proc_secur_res()  CID: 0x%04x  failed security verification", p->cid);
      return amp_sm_proc_secur_failure(p);
    }
    case UL_CREATE_FROM_WAIT:
      return amp_sm_create_from_wait(p);
    case UL__BR_EDR_FROM_WAIT:
      return amp_sm_br_edr_from_wait(p);
    // Expected just for channels that insist on AMP, which have nowhere else to go. Other criteria
    // are refused with AMP_SM_NOT_IN_STATE and the channel keeps waiting.
    case UL__FROM_WAIT_ON_AMP_MGR_ABSENT:
      if (p->criteria == AMP_USE_AMP_ONLY) {
        AMP_TRACE_DEBUG("AMP  CID 0x%04x connection must use AMP signaling. Remote host doesn't have it.", p->cid);
        btu_stop_timer(&p->ll_timer);
        L2CA_UnreserveCID(p->cid, nullptr);
        connect_cfm(p, kConnCannotStart);
        return AMP_SM_OK;
      }
      AMP_TRACE_ERROR(
          "AMP  CID 0x%04x with criteria 0x%08x is not supposed to come to amp_sm_discon_from_wait_on_amp_mgr_absent().",
          p->cid, p->criteria);
      return AMP_SM_NOT_IN_STATE;
    case LOG_LINK_TIMEOUT:
      // What a time-out means depends on what was awaited. Missing peer data or a missing link
      // leads to BR/EDR, where a channel that insists on AMP is refused; a missing security result
      // ends the connection.
      switch (p->subst) {
        case AMP_WAIT_REMOTE_HOST_PAGING:
        case AMP_WAIT_REMOTE_CONTROLLER_INFO:
        case AMP_WAIT_REMOTE_CONTROLLER_ASSOC:
        case 7:
          AMP_TRACE_DEBUG("AMP  Timeout before phys link creation  CID 0x%04x", p->cid);
          return amp_sm_br_edr_from_wait(p);
        case AMP_WAIT_PHYSICAL_LINK_CREATION:
          AMP_TRACE_DEBUG("AMP  Timeout in Phys link creation  CID 0x%04x", p->cid);
          return amp_sm_br_edr_from_wait(p);
        case AMP_WAIT_SECURITY_VERIFICATION:
          return amp_sm_proc_secur_failure(p);
        default:
          return AMP_SM_OK;
      }
    default:
      return AMP_SM_NOT_IN_STATE;
  }
}

// ---- starting helpers ----

void amp_use_br_edr_for_one(tAMP_LLCB* p) { amp_ll_sm_exec(p, UL__BR_EDR_FROM_WAIT, nullptr); }

// Sets up a channel that cannot start yet. It reserves a CID together with the ERTM parameters so
// that the user gets its CID at once, although L2CAP creates the channel later. Returns 0 when the
// PSM is not registered, no CID is free or no record can be had, and a reservation already made is
// ended in the last case.
UINT16 amp_set_conn_descr_in_llcb(UINT8 subst, UINT16 psm, tAMP_CRITERIA criteria, const BD_ADDR bd_addr,
                                  const tL2CAP_ERTM_PARAMS* p_ertm, const tSDP_UUID_VALUE& uuid,
                                  const tAMP_PAIR_IDX& pair) {
  const UINT16 cid = amp_find_rcb_by_psm(psm) ? L2CA_ReserveCID(p_ertm) : 0;
  tAMP_LLCB* p = cid ? amp_allocate_llcb(cid, psm) : nullptr;
  if (!p) {
    AMP_TRACE_WARNING("amp_set_conn_descr_in_llcb()  no availble CIDs");
    if (cid) L2CA_UnreserveCID(cid, nullptr);
    return 0;
  }
  // The descriptor and what it points to live on the caller's side of this call. The state machine
  // copies the address and the uuid into the record, so nothing refers to the descriptor
  // afterwards.
  tAMP_START_DESCR d{{bd_addr, psm, criteria, &uuid, 0}, subst, 0, 0, pair};
  amp_ll_sm_exec(p, UL_GO_TO_WAIT, &d);
  return cid;
}

// For a physical link that is already operating: no reservation and no waiting. L2CAP is given CID
// 0 and picks one, whereas the waiting path hands in the CID it reserved earlier. A return of 0 is
// the user's only notice of failure, as no Connect_Cfm_Cb is called from here.
UINT16 amp_start_l2cap_connect(tAMP_PLCB* p_pl, UINT16 psm, const BD_ADDR bd_addr, const tL2CAP_ERTM_PARAMS* p_ertm,
                               tAMP_CRITERIA criteria, const tSDP_UUID_VALUE& uuid) {
  if (!p_pl) return 0;
  const UINT16 cid = L2CA_AmpCreateChannel(psm, bd_addr, p_pl->rc_id, 0, p_ertm);
  if (cid == 0) {
    AMP_TRACE_DEBUG("amp_start_l2cap_connect() can't start, can't notify app - no local CID yet");
    return 0;
  }
  tAMP_LLCB* p = amp_allocate_llcb(cid, psm);
  if (!p) {
    AMP_TRACE_ERROR("AMP - no memory for LLCB in amp_start_l2cap_connect, CID: 0x%04x", cid);
    L2CA_UnreserveCID(cid, nullptr);
    return 0;
  }
  tAMP_START_DESCR d{{bd_addr, psm, criteria, &uuid, 0}, 0, 0, 0, {AMP_NO_INDEX, AMP_NO_INDEX, AMP_NO_INDEX}};
  amp_ll_sm_exec(p, UL_CREATE_FROM_NONE, &d);
  return cid;
}

// Called with a link that can be used. Starts the channels waiting for its remote host and
// controller and returns how many were started; one that fails is released inside the state
// machine and not counted, and neither is a held request of the peer.
UINT16 amp_start_l2cap_conn_for_pl(tAMP_PLCB* p_pl) {
  if (!p_pl || p_pl->i_lc != 0 || p_pl->i_rh >= AMP_MAX_REMOTE_HOSTS || p_pl->i_rc >= AMP_MAX_REMOTE_CTRLRS) return 0;
  UINT16 n = 0;
  for (auto& l : amp_cb.llcb)
    if (l.in_use && l.state == AMP_LOG_LINK_WAITING && l.i_rh == p_pl->i_rh && l.i_rc == p_pl->i_rc &&
        amp_ll_sm_exec(&l, UL_CREATE_FROM_WAIT, nullptr) == AMP_SM_OK)
      ++n;
  // A peer's create-channel request held for want of this link goes on.
  tAMP_LLCB* held = amp_lc.held_connect;
  // The held record is checked again because time has passed since it was stored: it must still be
  // in configuration, still without a link, and belong to the peer this link leads to.
  if (held && held->in_use && held->state == AMP_AMP_CONFIG && !held->p_pl &&
      std::memcmp(held->bd_addr, p_pl->bd_addr, BD_ADDR_LEN) == 0) {
    // The slot is emptied and the link counted before the user is called, so a callback that
    // answers at once finds the channel in the same shape as one that was not held.
    amp_lc.held_connect = nullptr;
    held->p_pl = p_pl;
    ++p_pl->num_llcbs;
    AMP_TRACE_API("AMP - Calling Connect_Ind_Cb(), CID: 0x%04x", held->cid);
    if (held->p_rcb && held->p_rcb->cb_info.Connect_Ind_Cb)
      held->p_rcb->cb_info.Connect_Ind_Cb(held->bd_addr, held->cid, held->psm, amp_lc.held_id);
  }
  return n;
}

// The security result may arrive long after the request, when the record has been released or
// taken by another channel. The state and the address are therefore compared before the result is
// accepted; a result that no longer fits is dropped.
void amp_sec_comp(const UINT8* bd_addr, void* p_ref_data, tBTM_STATUS result) {
  auto* p = static_cast<tAMP_LLCB*>(p_ref_data);
  if (!p || !p->in_use || p->state != AMP_LOG_LINK_WAITING || !bd_addr ||
      std::memcmp(bd_addr, p->bd_addr, BD_ADDR_LEN) != 0)
    return;
  // Result 17 is passed on as 0, the pass status. Other results are cut to eight bits; of these
  // the waiting state takes 0 as a pass and 15 as delayed, and the rest as failures.
  UINT8 status = result == 17 ? 0 : UINT8(result);
  amp_ll_sm_exec(p, UL_SECUR_RES, &status);
}

void amp_start_security_for_waiting(UINT16 i_rh, UINT16 i_rc) {
  for (auto& l : amp_cb.llcb) {
    if (!l.in_use || l.state != AMP_LOG_LINK_WAITING || l.i_rh != i_rh || l.i_rc != i_rc) continue;
    if (l.subst != 1 && l.subst != 2 && l.subst != 3 && l.subst != 4 && l.subst != 7) continue;
    // Sub-state and timer must be set before the request, because amp_sec_comp may be called from
    // inside it and would otherwise act on a channel that does not look as if it were in security.
    l.subst = AMP_WAIT_SECURITY_VERIFICATION;
    start_ll_timer(&l, kSecTout);
    const UINT16 psm = l.p_rcb && l.p_rcb->psm != 0xFFFF ? l.p_rcb->psm : l.psm;
    tBTM_STATUS s = btm_sec_l2cap_access_req(l.bd_addr, psm, 0, TRUE, amp_sec_comp, &l);
    // An answer other than BTM_CMD_STARTED is handled here as the final result. The checks keep it
    // from being handled twice: if amp_sec_comp already ran inside the request, the channel has
    // moved on to another sub-state or its record has been released.
    if (s != BTM_CMD_STARTED && l.in_use && l.state == AMP_LOG_LINK_WAITING &&
        l.subst == AMP_WAIT_SECURITY_VERIFICATION)
      amp_sec_comp(l.bd_addr, &l, s);
  }
}

// ---- logical-link operations ----

namespace {

UINT8 service_type(const tL2CAP_CHNL_CFG& c) { return c.ext_flow_spec_present ? c.ext_flow_spec.stype : 0; }

// One side asking for best effort is enough, so the result can change as the peer's configuration
// arrives. Counting on the shared link and releasing it both depend on this test.
bool is_best_effort(const tAMP_LLCB* p) {
  return service_type(p->own_cfg) == kBestEffort || service_type(p->peer_cfg) == kBestEffort;
}

}  // namespace

// Decides whether an operation on a best-effort channel needs a command to the controller.
// Operations 1, 2 and 3 create, accept and disconnect on the current leg; 5, 6 and 7 do the same
// on the leg of a move. Channels that are not best effort get 2 straight away, since each has a
// logical link of its own.
UINT8 amp_flow_spec_mod_for_be_log_chan_is_req(tAMP_LLCB* p, UINT8 oper) {
  if (!is_best_effort(p)) return 2;
  if (oper < 1 || oper > 7 || oper == 4) return 0;
  const bool move = oper >= 5;
  tAMP_PLCB* pl = move ? p->p_pl_move : p->p_pl;
  if (!pl) {
    AMP_TRACE_ERROR("AMP    amp_flow_spec_mod_for_be_log_chan_is_req()  CID: 0x%04x p_llcb->p_pl = NULL, BR/EDR case",
                    p->cid);
    return 0;
  }
  UINT8& valid = move ? p->move_ll_valid : p->ll_valid;
  UINT8& status = move ? p->move_ll_status : p->ll_status;
  UINT16& handle = move ? p->move_ll_handle : p->ll_handle;
  UINT8 r;
  // Remembers on the channel whether it is included in num_be_chans, for the current leg and the
  // move leg apart. A release can then give the count back even if the logical link never came up.
  if (!move) p->be_counted = (oper != 3);
  else if (oper != 7) p->move_be_counted = 1;
  if (oper == 3 || oper == 7) {
    if (pl->num_be_chans == 0)
      AMP_TRACE_WARNING("AMP    amp_flow_spec_mod_for_be_log_chan_is_req() Rcvd more requests to disconn BE log "
                        "channels than to create for best effort link channels");
    else
      --pl->num_be_chans;
    // Others still use the shared link, so it stays. With three channels on it, the first two
    // releases leave 2 and then 1 and return 1 here; the third leaves 0 and takes the branch
    // below, which asks for the disconnect.
    if (pl->num_be_chans > 0) {
      r = 1;
    } else {
      if (!(pl->be_ll_valid && pl->be_ll_status == 0))
        AMP_TRACE_WARNING("AMP    amp_flow_spec_mod_for_be_log_chan_is_req() Valid = 0x%02x, HCI status = 0x%02x for "
                          "CID = 0x%04x on BE link disconnect",
                          pl->be_ll_valid, pl->be_ll_status, p->cid);
      // The last channel to leave need not be the one that created the link. The link's handle is
      // copied into its record because amp_sm_hci_log_link_oper takes the handle to disconnect
      // from there.
      valid = pl->be_ll_valid;
      status = pl->be_ll_status;
      handle = pl->be_ll_handle;
      r = 2;
    }
  } else if (pl->num_be_chans++ == 0) {
    // The first best-effort channel on the link creates it. The shared state is marked as
    // unfinished so that channels arriving meanwhile wait instead of sending a second create
    // command.
    pl->be_ll_valid = 0;
    pl->be_ll_status = kBeCreating;
    r = 2;
  } else if (pl->be_ll_valid && pl->be_ll_status == 0) {
    // The shared link is up, so the channel takes over its handle and needs no command. The result
    // 1 tells the caller to go on at once, as no completion event will come.
    valid = pl->be_ll_valid;
    status = pl->be_ll_status;
    handle = pl->be_ll_handle;
    r = 1;
  } else if (pl->be_ll_valid) {
    // The creation has already ended in failure. The increment made in the condition above is
    // taken back and the flag cleared, so that a later release does not lower the count for a
    // channel that never joined.
    --pl->num_be_chans;
    if (!move) p->be_counted = 0;
    else p->move_be_counted = 0;
    r = 0;
  } else {
    // Creation is still under way. The channel stays counted and waits; in configuration it is
    // resumed by amp_save_bell_handle once the creating channel has a result.
    r = 3;
  }
  AMP_TRACE_WARNING("AMP    PLh: 0x%02x has 0x%04x best effort log channels", pl->handle, pl->num_be_chans);
  return r;
}

// Sends the command for an operation that needs one. The result 2 says that it went out and an
// event will follow; 0 says that nothing was sent.
UINT8 amp_sm_hci_log_link_oper(UINT8 oper, tAMP_LLCB* p) {
  AMP_TRACE_DEBUG("AMP    log link oper 0x%04x has to be done for CID 0x%04x", oper, p->cid);
  const bool be = is_best_effort(p);
  if (be && (oper == 4 || oper == 8)) {
    AMP_TRACE_DEBUG("AMP    In this implement Flow Spec Modify Cmd is not sent for BE Channel");
    return 0;
  }
  // Operation 7 is named apart from the moving state because the old leg is released after the
  // move has ended: the state is back to normal by then, but the leg to disconnect sits in the
  // move fields.
  const bool new_leg = p->state == LOG_LINK_MOVING || oper == 7;
  tAMP_PLCB* pl = new_leg ? p->p_pl_move : p->p_pl;
  const UINT8 ctrl = new_leg ? p->move_ctrl_id : p->ctrl_id;
  if (!pl) {
    AMP_TRACE_ERROR("AMP    amp_sm_hci_log_link_oper()   p_pl == NULL for CID: 0x%04x", p->cid);
    return 0;
  }
  if (!pl->in_use) {
    AMP_TRACE_WARNING("AMP    amp_sm_hci_log_link_oper() phys link for CID: 0x%04x is not in use, can't do oper 0x%02x",
                      p->cid, oper);
    return 0;
  }
  if (be && (oper == 1 || oper == 2 || oper == 5 || oper == 6)) {
    AMP_TRACE_DEBUG("AMP    In this implement all Create Log Link Cmd params for BE Channel are set to unknown");
    // The stored configurations themselves are changed, not just the command's copies. Service
    // type and id are kept, so the channel still counts as best effort and the id can still be
    // used to cancel the creation.
    for (tL2CAP_EXT_FLOW_SPEC* s : {&p->own_cfg.ext_flow_spec, &p->peer_cfg.ext_flow_spec}) {
      s->max_sdu_size = 0xFFFF;
      s->sdu_inter_time = s->access_latency = s->flush_timeout = 0xFFFFFFFF;
    }
  }
  const tHCI_EXT_FLOW_SPEC tx = hci_spec(p->own_cfg.ext_flow_spec), rx = hci_spec(p->peer_cfg.ext_flow_spec);
  BOOLEAN sent = FALSE;
  switch (oper) {
    case 1:
    case 5:
      AMP_TRACE_DEBUG("AMP - Create Log Link Command to ctrlr:0x%04x PhL handle:0x%04x CID: 0x%04x, loc-rem ExtFlowType "
                      "%d-%d",
                      ctrl, pl->handle, p->cid, tx.stype, rx.stype);
      sent = btsnd_hcic_create_logical_link(ctrl, pl->handle, &tx, &rx);
      break;
    case 2:
    case 6:
      AMP_TRACE_DEBUG("AMP - Accept Log Link Command to ctrlr:0x%04x PhL handle:0x%04x CID: 0x%04x, loc-rem ExtFlowType "
                      "%d-%d",
                      ctrl, pl->handle, p->cid, tx.stype, rx.stype);
      sent = btsnd_hcic_accept_logical_link(ctrl, pl->handle, &tx, &rx);
      break;
    case 3:
    case 7: {
      const UINT16 h = oper == 7 ? p->move_ll_handle : p->ll_handle;
      AMP_TRACE_DEBUG("AMP - Disconnect Logical Link command to ctrlr:0x%04x for log handle:0x%04x", ctrl, h);
      // L2CAP is told that the handle is going before the controller is asked to drop it, so its
      // view of the link is updated whether or not the command can be sent.
      L2CA_AmpLogicalLinkGone(ctrl, h);
      sent = btsnd_hcic_disc_logical_link(ctrl, h);
      break;
    }
    default:
      AMP_TRACE_ERROR("AMP    amp_sm_hci_log_link_oper()   p_tx_flow = 0 for CID: 0x%04x", p->cid);
      AMP_TRACE_ERROR("AMP    amp_sm_hci_log_link_oper()   p_rx_flow = 0 for CID: 0x%04x", p->cid);
      return 0;
  }
  return sent ? 2 : 0;
}

// The result combines both steps: 0 the operation cannot be done, 1 the shared best-effort link
// covers it and no event will come, 2 a command went out, 3 another channel is creating the shared
// link. Callers must handle 1 themselves, as the event that normally moves them on does not
// arrive.
UINT8 amp_sm_start_log_link_oper(tAMP_LLCB* p, UINT8 oper) {
  UINT8 r = amp_flow_spec_mod_for_be_log_chan_is_req(p, oper);
  if (r == 2) r = amp_sm_hci_log_link_oper(oper, p);
  AMP_TRACE_DEBUG("AMP    amp_sm_start_log_link_oper() for CID 0x%04x and oper = 0x%02x ret_val = 0x%04x", p->cid, oper,
                  r);
  return r;
}

// Publishes the result of a best-effort creation, good or bad, from the channel that asked for it
// to the physical link. The channel's valid flag, status and handle must be filled in before the
// call. Returns FALSE when the channel has no shared link to publish.
BOOLEAN amp_save_bell_handle(tAMP_LLCB* p, BOOLEAN is_move) {
  if (!p->own_cfg.ext_flow_spec_present || !is_best_effort(p)) return FALSE;
  tAMP_PLCB* pl = is_move ? p->p_pl_move : p->p_pl;
  if (!pl) {
    AMP_TRACE_ERROR("AMP    amp_save_bell_handle() rcvd p_pl == NULL, is_move = 0x%02x", is_move);
    return FALSE;
  }
  // The first result stands. This also ends the recursion: the loop below runs other channels
  // through the same completion code, which calls back into this function and returns here.
  if (pl->be_ll_valid) return TRUE;
  pl->be_ll_valid = is_move ? p->move_ll_valid : p->ll_valid;
  pl->be_ll_status = is_move ? p->move_ll_status : p->ll_status;
  pl->be_ll_handle = is_move ? p->move_ll_handle : p->ll_handle;
  AMP_TRACE_DEBUG("AMP    CID 0x%04x, PL handle 0x%02x. Save best effort log link handle 0x%04x, valid 0x%02x, "
                  "hci_status = 0x%02x",
                  p->cid, pl->handle, pl->be_ll_handle, pl->be_ll_valid, pl->be_ll_status);
  // Channels that waited for the shared link's creation go on with it.
  for (auto& l : amp_cb.llcb)
    if (&l != p && l.in_use && l.state == AMP_AMP_CONFIG && l.subst == kWaitIndFinRsp && l.p_pl == pl &&
        is_best_effort(&l) && !l.ll_valid)
      amp_ll_sm_exec(&l, HCI_LOG_LINK_COMPL, nullptr);
  return TRUE;
}

// Gives ids for guaranteed flow specs, while best-effort specs use 1. The values 0 and 255 are
// skipped on wrap-around: after 254 the sum is 255 and the next id is 2.
UINT8 amp_next_flow_spec_id() {
  UINT8 id = UINT8(amp_cb.next_flow_spec_id + 1);
  if (id == 0 || id == 255) id = 2;
  amp_cb.next_flow_spec_id = id;
  return id;
}

// ---- lockstep configuration (AMP_AMP_CONFIG) ----

namespace {

// The final response carries no options and a zero result, since the pending response before it
// already answered the peer's options.
void send_final_rsp(tAMP_LLCB* p) {
  tL2CAP_CHNL_CFG fin{};
  L2CA_ConfigRsp(p->cid, &fin);
}

// Called when both pending responses have been exchanged. The side that opened the channel creates
// the logical link and the other accepts it. If the shared best-effort link is already up no event
// will follow, so the final response and the assignment are done here and just the peer's final
// response is awaited.
void start_ll(tAMP_LLCB* p) {
  const UINT8 r = amp_sm_start_log_link_oper(p, p->initiator ? 1 : 2);
  if (r == 1) {
    send_final_rsp(p);
    L2CA_AmpAssignment(p->cid, p->ctrl_id, p->ll_handle);
    p->subst = kWaitFinalResp;
  } else if (r == 2 || r == 3) {
    p->subst = kWaitIndFinRsp;
  }
}

// Buffers kept while the channel was not operational are handed to the user in order through
// Data_Ind_Cb, which then owns them. Without a callback they are freed here, as nobody else would
// do it.
void flush_tx_queue(tAMP_LLCB* p) {
  const tAMP_APPL_INFO* u = user(p);
  while (BT_HDR* b = static_cast<BT_HDR*>(GKI_dequeue(&p->tx_queue))) {
    if (u && u->Data_Ind_Cb)
      u->Data_Ind_Cb(p->cid, b);
    else
      GKI_freebuf(b);
  }
}

// The state and the L2CAP assignment come before the queue is emptied, so a user that sends from
// within Data_Ind_Cb finds the channel operational and tied to its logical link. The link's
// inactivity timer is stopped because the link now carries a channel.
void config_done_on_amp(tAMP_LLCB* p) {
  p->subst = 0;
  p->state = LOG_LINK_OPERATIONAL;
  if (p->p_pl) {
    AMP_TRACE_DEBUG("AMP  Stop inactivity timer for PL handle 0x%03x", p->p_pl->handle);
    btu_stop_timer(&p->p_pl->pl_timer);
  }
  L2CA_AmpAssignment(p->cid, p->ctrl_id, p->ll_handle);
  flush_tx_queue(p);
}

// Ends a channel from this side. The user is told first, then the record goes to the disconnecting
// state under its own timer and L2CAP is asked to disconnect; what is still queued is freed. The
// record is not released here. A service type mismatch returns AMP_SM_REFUSED, the other uses
// AMP_SM_OK.
UINT16 drop_channel(tAMP_LLCB* p, bool mismatch, UINT8 remote) {
  if (mismatch)
    AMP_TRACE_WARNING("AMP - CID: 0x%04x  Mismatched Service Type local = 0x%02x, remote = 0x%02x", p->cid,
                      service_type(p->own_cfg), remote);
  AMP_TRACE_DEBUG("AMP  AMP manager notifies upper layer CID: 0x%04x", p->cid);
  if (user(p) && user(p)->Disconnect_Ind_Cb) user(p)->Disconnect_Ind_Cb(p->cid, FALSE);
  p->logical_link_disced = 1;
  p->disc_ind_owed = 0;
  p->state = LOG_LINK_DISCONNECTING;
  p->subst = 2;
  start_ll_timer(p, AMP_LL_DISC_TOUT);
  L2CA_DisconnectReq(p->cid);
  while (!GKI_queue_is_empty(&p->tx_queue)) GKI_freebuf(GKI_dequeue(&p->tx_queue));
  return mismatch ? AMP_SM_REFUSED : AMP_SM_OK;
}

// Both ends are told that the flow spec was rejected, the peer by a final response and the user by
// Config_Cfm_Cb. The channel returns to the first sub-state, so configuration can be started again
// on the same channel.
void ll_failure(tAMP_LLCB* p) {
  p->subst = kWaitConfig;
  tL2CAP_CHNL_CFG fin{};
  fin.result = kCfgFlowSpecRejected;
  L2CA_ConfigRsp(p->cid, &fin);
  p->own_cfg.result = kCfgFlowSpecRejected;
  if (user(p) && user(p)->Config_Cfm_Cb) user(p)->Config_Cfm_Cb(p->cid, &p->own_cfg);
}

// Takes the peer's answer into our own configuration. The result and flags are taken over in full,
// options just where the answer has them; the presence flags of dst are left alone here too.
void amp_combine_config_req_conf(tL2CAP_CHNL_CFG& dst, const tL2CAP_CHNL_CFG& src) {
  dst.result = src.result;
  dst.flags = src.flags;
  amp_write_present_options(dst, src);
  if (src.ext_flow_spec_present) dst.ext_flow_spec = src.ext_flow_spec;
}

// Whether the peer's final response is acceptable as it stands; a better
// guaranteed flow spec it offers replaces ours.
bool amp_adjust_config_confirm(tAMP_LLCB* p, const tL2CAP_CHNL_CFG& c) {
  if (c.mtu_present || c.fcr_present || c.fcs_present) return false;
  if (c.result == L2CAP_CFG_OK) return !c.ext_flow_spec_present;
  if (c.result != kCfgFlowSpecRejected) return false;
  if (!c.ext_flow_spec_present) return true;
  const tL2CAP_EXT_FLOW_SPEC &a = c.ext_flow_spec, &o = p->own_cfg.ext_flow_spec;
  const bool differs = std::memcmp(&a, &o, sizeof a) != 0;
  // Same size and rate with equal or tighter time limits is an improvement. If we asked for
  // latency 20000 and flush time-out 40000 and the peer offers 10000 and 40000, its spec is taken;
  // an offer of 30000 for the latency is not. An identical spec changes nothing and gives false.
  if (a.stype == AMP_SERVICE_GUARANTEED && a.max_sdu_size == o.max_sdu_size && a.sdu_inter_time == o.sdu_inter_time &&
      a.access_latency <= o.access_latency && a.flush_timeout <= o.flush_timeout && differs) {
    p->own_cfg.ext_flow_spec = a;
    return true;
  }
  return false;
}

}  // namespace

const char* amp_ll_configuration_subst(UINT8 subst) {
  switch (subst) {
    case kWaitConfig: return "AMP_WAIT_CONFIG";
    case kWaitSendConfig: return "AMP_WAIT_SEND_CONFIG";
    case kWaitConfigReqRsp: return "AMP_WAIT_CONFIG_REQ_RSP";
    case kWaitConfigRsp: return "AMP_WAIT_CONFIG_RSP";
    case kWaitConfigReq: return "AMP_WAIT_CONFIG_REQ";
    case kWaitIndFinRsp: return "AMP_WAIT_CONFIG_IND_FIN_RSP";
    case kWaitFinalResp: return "AMP_WAIT_CONFIG_FINAL_RESP";
    case kWaitControlInd: return "AMP_WAIT_CONFIG_CONTROL_IND";
    default: return "???? UNKNOWN SUBST";
  }
}

// Handles the lockstep exchange. Neither side may report success before its logical link is ready:
// first a request and a pending response cross in both directions, then the link is made, then the
// final responses cross. The sub-state records which of these have happened, as requests and
// answers of the two sides can interleave.
UINT16 amp_ll_config_on_amp(tAMP_LLCB* p, UINT16 event, void* p_data) {
  AMP_TRACE_DEBUG("AMP - CID: 0x%04x  st: AMP_AMP_CONFIG subst %d  evt: %s(%d)", p->cid, p->subst,
                  amp_ll_evt_name(event), event);
  const tAMP_APPL_INFO* u = user(p);
  switch (event) {
    case UL_CONF_REQ: {
      auto* c = static_cast<tL2CAP_CHNL_CFG*>(p_data);
      AMP_TRACE_DEBUG("AMP    CID: 0x%04x  CONFIG_REQ from app on AMP in subst %s(%d)", p->cid,
                      amp_ll_configuration_subst(p->subst), p->subst);
      // The refusal goes back through the caller's own structure and Config_Cfm_Cb, and the peer
      // hears nothing of the request. The sub-state is reset so that the user can try again with a
      // suitable mode.
      if (!ertm_or_streaming(*c)) {
        AMP_TRACE_WARNING("AMP  CID 0x%04x: Only connection with ERTM or STREAM mode can be started on AMP", p->cid);
        c->result = L2CAP_CFG_UNACCEPTABLE_PARAMS;
        if (u && u->Config_Cfm_Cb) u->Config_Cfm_Cb(p->cid, c);
        p->subst = kWaitConfig;
        return AMP_SM_REFUSED;
      }
      if (c->qos_present || c->flush_to_present) {
        AMP_TRACE_WARNING("AMP  CID 0x%04x: Connection with Flush or QOS config param options shoudn't be started on "
                          "AMP",
                          p->cid);
        c->qos_present = c->flush_to_present = FALSE;
      }
      p->own_cfg = *c;
      if (!p->own_cfg.ext_flow_spec_present) set_best_effort(p->own_cfg);
      // Best-effort channels share id 1, while a guaranteed channel gets a fresh id. The completed
      // configuration is then copied back to the caller's structure, which is also what L2CAP
      // sends, so the user, the record and the peer agree.
      p->own_cfg.ext_flow_spec.id =
          p->own_cfg.ext_flow_spec.stype == kBestEffort ? 1 : amp_next_flow_spec_id();
      *c = p->own_cfg;
      // In this sub-state the peer's request has already been answered, so the service types of
      // both sides are known. They must match; a difference ends the channel before our request is
      // sent.
      if (p->subst == kWaitSendConfig && c->ext_flow_spec.stype != 0 &&
          c->ext_flow_spec.stype != service_type(p->peer_cfg))
        return drop_channel(p, true, service_type(p->peer_cfg));
      const UINT8 from = p->subst;
      if (!L2CA_ConfigReq(p->cid, c)) {
        if (from == kWaitConfig || from == kWaitSendConfig) p->subst = kWaitConfig;
        return AMP_SM_REFUSED;
      }
      if (from == kWaitConfig) p->subst = kWaitConfigReqRsp;
      else if (from == kWaitSendConfig) p->subst = kWaitConfigRsp;
      else return AMP_SM_NOT_IN_STATE;
      return AMP_SM_OK;
    }
    case PEER_CONF_REQ: {
      auto* c = static_cast<tL2CAP_CHNL_CFG*>(p_data);
      AMP_TRACE_DEBUG("AMP    CID: 0x%04x  CONFIG_REQ from L2CAP on AMP in subst %s(%d)", p->cid,
                      amp_ll_configuration_subst(p->subst), p->subst);
      if (!ertm_or_streaming(*c) || ((c->qos_present || c->flush_to_present) && c->ext_flow_spec_present) ||
          !c->ext_flow_spec_present) {
        // A request that lacks just the flow spec is answered with a best-effort spec filled in,
        // so the refusal shows the peer what would be accepted. It is kept as the peer's
        // configuration as well.
        if (!c->ext_flow_spec_present && ertm_or_streaming(*c)) {
          set_best_effort(*c);
          p->peer_cfg = *c;
        }
        c->result = L2CAP_CFG_UNACCEPTABLE_PARAMS;
        L2CA_ConfigRsp(p->cid, c);
        p->subst = kWaitConfig;
        return AMP_SM_REFUSED;
      }
      p->peer_cfg = *c;
      // The types are compared here if our own request is already out; if not, the same comparison
      // is made on UL_CONF_REQ. Whichever request comes second thus triggers the check. A service
      // type of 0 is exempt.
      if ((p->subst == kWaitConfigReqRsp || p->subst == kWaitConfigReq) && c->ext_flow_spec.stype != 0 &&
          c->ext_flow_spec.stype != service_type(p->own_cfg))
        return drop_channel(p, true, c->ext_flow_spec.stype);
      if (u && u->Config_Ind_Cb) u->Config_Ind_Cb(p->cid, c);
      return (p->subst == kWaitConfig || p->subst == kWaitConfigReqRsp || p->subst == kWaitConfigReq)
                 ? AMP_SM_OK
                 : AMP_SM_NOT_IN_STATE;
    }
    case UL_CONF_RESP: {
      auto* c = static_cast<tL2CAP_CHNL_CFG*>(p_data);
      // Outside the lockstep steps that expect it, the user's answer is passed to L2CAP unchanged
      // and the sub-state stays. The result still reports that the event did not fit.
      if (p->subst != kWaitConfig && p->subst != kWaitConfigReqRsp && p->subst != kWaitConfigReq)
        return L2CA_ConfigRsp(p->cid, c) ? AMP_SM_NOT_IN_STATE : AMP_SM_ERROR;
      if (c->result != L2CAP_CFG_OK) {
        L2CA_ConfigRsp(p->cid, c);
        p->subst = kWaitConfig;
        return AMP_SM_REFUSED;
      }
      // The user's acceptance is not sent as a success but as pending, because the logical link
      // does not exist yet; send_final_rsp follows later. The mode is filled in from the peer's
      // request if the user left it out, and the flow spec is omitted.
      tL2CAP_CHNL_CFG pend = *c;
      pend.result = L2CAP_CFG_PENDING;
      if (!pend.fcr_present) pend.fcr = p->peer_cfg.fcr;
      pend.fcr_present = TRUE;
      pend.ext_flow_spec_present = FALSE;
      L2CA_ConfigRsp(p->cid, &pend);
      c->result = L2CAP_CFG_OK;
      if (p->subst == kWaitConfig) {
        p->subst = kWaitSendConfig;
      } else if (p->subst == kWaitConfigReqRsp) {
        p->subst = kWaitConfigRsp;
      } else {
        // The peer's pending response is already in, so ours completes the exchange. The sub-state
        // is set before the link is started because start_ll moves it on to the final-response
        // step when a shared link is already up.
        p->subst = kWaitIndFinRsp;
        start_ll(p);
      }
      return AMP_SM_OK;
    }
    case PEER_CONF_RESP: {
      auto* c = static_cast<tL2CAP_CHNL_CFG*>(p_data);
      if (p->subst == kWaitConfigReqRsp || p->subst == kWaitConfigRsp) {
        // A success at this point would skip the pending phase, and with it the logical link. The
        // exchange cannot go on from there, so the channel is dropped, although the event itself
        // counts as handled.
        if (c->result == L2CAP_CFG_OK) {
          AMP_TRACE_WARNING("AMP - CID: 0x%04x  Invalid Configuration Confirmation is received", p->cid);
          drop_channel(p, false, 0);
          return AMP_SM_OK;
        }
        if (c->result == L2CAP_CFG_PENDING && c->ext_flow_spec_present) {
          const UINT8 peer = c->ext_flow_spec.stype, own = service_type(p->own_cfg);
          if ((peer == kBestEffort && own == AMP_SERVICE_GUARANTEED) ||
              (peer == AMP_SERVICE_GUARANTEED && own == kBestEffort))
            return drop_channel(p, true, peer);
          const tL2CAP_EXT_FLOW_SPEC &a = c->ext_flow_spec, &o = p->own_cfg.ext_flow_spec;
          // A best-effort answer is taken over when it asks no more of the channel than our
          // request did: at 1000 bytes every 500, an answer of 600 bytes every 800 qualifies, and
          // 1200 bytes does not. Latency and flush time-out must be equal. An answer that does not
          // qualify leaves our spec as it was, and the exchange goes on.
          if (peer == kBestEffort && a.max_sdu_size <= o.max_sdu_size && a.sdu_inter_time >= o.sdu_inter_time &&
              a.access_latency == o.access_latency && a.flush_timeout == o.flush_timeout)
            amp_combine_config_req_conf(p->own_cfg, *c);
        } else if (c->result == L2CAP_CFG_PENDING) {
          amp_combine_config_req_conf(p->own_cfg, *c);
        } else {
          amp_combine_config_req_conf(p->own_cfg, *c);
          p->subst = kWaitConfig;
          if (u && u->Config_Cfm_Cb) u->Config_Cfm_Cb(p->cid, &p->own_cfg);
          return AMP_SM_ERROR;
        }
        // With our request answered, it depends on whether the peer's has been too. If not, that
        // is awaited; if it has, the pending exchange is complete and the logical link is started.
        if (p->subst == kWaitConfigReqRsp) {
          p->subst = kWaitConfigReq;
        } else {
          start_ll(p);
        }
        return AMP_SM_OK;
      }
      if (p->subst == kWaitIndFinRsp) {
        // The response's result decides; the check only takes a better
        // guaranteed flow spec the peer offers.
        amp_adjust_config_confirm(p, *c);
        // The peer's link came up before ours, so its final response overtakes our completion
        // event. Success is remembered through the sub-state, and the user is told when our own
        // link completes.
        if (c->result == L2CAP_CFG_OK) {
          p->subst = kWaitControlInd;
          return AMP_SM_OK;
        }
        p->subst = kWaitConfig;
        p->own_cfg.result = c->result;
        if (u && u->Config_Cfm_Cb) u->Config_Cfm_Cb(p->cid, &p->own_cfg);
        if (p->p_pl) {
          AMP_TRACE_DEBUG("AMP - Logical Link Cancel command to ctrlr:0x%04x for ph handle:0x%04x and Tx flow ID:0x%04x "
                          "to CID: 0x%04x",
                          p->ctrl_id, p->p_pl->handle, p->own_cfg.ext_flow_spec.id, p->cid);
          // Our link's creation may still be running in the controller. It is identified by the
          // physical link and our flow spec id, as there is no logical handle before completion.
          btsnd_hcic_logical_link_cancel(p->ctrl_id, p->p_pl->handle, p->own_cfg.ext_flow_spec.id);
        }
        return AMP_SM_ERROR;
      }
      if (p->subst == kWaitFinalResp) {
        amp_adjust_config_confirm(p, *c);
        const bool ok = c->result == L2CAP_CFG_OK;
        p->own_cfg.result = c->result;
        // The user gets the result before the channel becomes operational, so the confirmation
        // precedes the queued data that config_done_on_amp delivers.
        if (u && u->Config_Cfm_Cb) u->Config_Cfm_Cb(p->cid, &p->own_cfg);
        if (ok) {
          config_done_on_amp(p);
          return AMP_SM_OK;
        }
        p->subst = kWaitConfig;
        AMP_TRACE_DEBUG("AMP - Disconnect Logical Link command to ctrlr:0x%04x for log handle:0x%04x", p->ctrl_id,
                        p->ll_handle);
        // The link was already made for this channel and has to be given back. For best effort
        // this lowers the shared count, and the controller is asked to disconnect just when no
        // other channel is left on the link.
        amp_sm_start_log_link_oper(p, 3);
        return AMP_SM_ERROR;
      }
      return AMP_SM_NOT_IN_STATE;
    }
    case HCI_LOG_LINK_STAT:
    case HCI_FLOW_SPEC_MODIF_STAT:
      if (p->subst != kWaitIndFinRsp && p->subst != kWaitControlInd) return AMP_SM_NOT_IN_STATE;
      // An accepted command changes nothing yet, as the completion event brings the handle. An
      // event without data is treated as a failure here.
      if (p_data && *static_cast<UINT8*>(p_data) == 0) return AMP_SM_OK;
      ll_failure(p);
      return AMP_SM_ERROR;
    case HCI_LOG_LINK_COMPL:
    case HCI_FLOW_SPEC_MODIF_COMPLETE: {
      if (p->subst != kWaitIndFinRsp && p->subst != kWaitControlInd) return AMP_SM_NOT_IN_STATE;
      UINT8 status;
      UINT16 handle;
      if (p_data) {
        const UINT8* e = static_cast<UINT8*>(p_data);  // status, handle (2), physical handle, tx flow id
        status = e[0];
        // The handle arrives low byte first: bytes 0x34, 0x12 give 0x1234.
        handle = UINT16(e[1] | (e[2] << 8));
      } else {
        // The shared best-effort link another channel created.
        tAMP_PLCB* pl = p->p_pl;
        if (!pl || !pl->be_ll_valid) return AMP_SM_NOT_IN_STATE;
        status = pl->be_ll_status;
        handle = pl->be_ll_handle;
      }
      if (status != 0) {
        AMP_TRACE_ERROR("AMP - Logical link Complete returns status 0x%04x for CID 0x%04x", status, p->cid);
        // The failed result is stored as valid with its status so that amp_save_bell_handle can
        // publish it. Best-effort channels waiting for the same link then fail as well instead of
        // waiting on.
        p->ll_valid = 1;
        p->ll_status = status;
        amp_save_bell_handle(p, FALSE);
        ll_failure(p);
        return AMP_SM_ERROR;
      }
      p->ll_valid = 1;
      p->ll_status = 0;
      p->ll_handle = handle;
      // The old sub-state is needed for the rest of the step. From 6 the peer's final response is
      // still to come, so the channel is assigned and waits in 7; from 8 it has already come, so
      // the user is told and the channel becomes operational now.
      const UINT8 from = p->subst;
      p->subst = from == kWaitIndFinRsp ? kWaitFinalResp : 0;
      // From sub-state 8 the completion below assigns the channel.
      if (from == kWaitIndFinRsp) L2CA_AmpAssignment(p->cid, p->ctrl_id, p->ll_handle);
      send_final_rsp(p);
      if (from == kWaitControlInd) {
        p->own_cfg.result = 0;
        if (u && u->Config_Cfm_Cb) u->Config_Cfm_Cb(p->cid, &p->own_cfg);
        config_done_on_amp(p);
      }
      // Comes last because it runs the state machines of other channels that share the link; this
      // channel has finished its own step by then.
      amp_save_bell_handle(p, FALSE);
      return AMP_SM_OK;
    }
    default:
      return AMP_SM_NOT_IN_STATE;
  }
}

// ---- moves between BR/EDR and the AMP controller ----

namespace {

constexpr UINT16 kMoveRefusedCtrlr = 2;   // controller id not supported
constexpr UINT16 kMoveRefusedSame = 3;    // same controller
constexpr UINT16 kMoveRefusedConfig = 4;  // configuration not supported
constexpr UINT16 kMoveRefusedCollision = 5;
constexpr UINT16 kMoveNotAllowed = 6;
// Returned by amp_sm_move_ind_valid to its caller and not sent to the peer, unlike the codes
// above, which go into the move response.
constexpr UINT16 kMoveHold = 0xFFFF;      // wait for a link to the peer
// Sub-states 1 and 2 are the requests for the peer's controller info and assoc, set in
// amp_sm_send_amp_info_assoc_req. The side that asks for a move goes through 4 and then 7; the
// side that is asked goes through 5 and then 6, or directly to 6 when it can answer at once.
constexpr UINT8 kMoveCreatePhy = 3;
constexpr UINT8 kMoveSentReq = 4;
constexpr UINT8 kMoveRcvdInd = 5;
constexpr UINT8 kMoveSentFinalRsp = 6;
constexpr UINT8 kMoveRcvdFinalRsp = 7;
constexpr UINT32 kMoveTout = 9;
// Progress of the new leg's logical link.
enum : UINT8 { kLlCreated = 0, kLlFailed = 1, kLlUnderWay = 2, kLlNotStarted = 3 };

void start_move_timer(tAMP_LLCB* p) {
  p->ll_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p);
  btu_start_timer(&p->ll_timer, BTU_TTYPE_AMP_LL_MOVE, kMoveTout);
}

// Forgets the move leg without giving anything back. Counts on the physical link or on BR/EDR and
// a live logical link have to be released before this is called.
void clear_move_data(tAMP_LLCB* p) {
  p->p_pl_move = nullptr;
  p->move_ctrl_id = 0;
  p->move_ll_valid = 0;
  p->move_ll_status = 0;
  p->move_ll_handle = 0;
  p->move_be_counted = 0;
  p->move_pl_lost = 0;
}

// The channel goes back to the state of the leg it is on.
void back_to_current_leg(tAMP_LLCB* p) {
  // p_pl alone tells which leg the channel is on: set means AMP, null means BR/EDR. After a
  // successful move this must therefore run after the legs have been swapped.
  p->subst = 0;
  p->state = p->p_pl ? LOG_LINK_OPERATIONAL : BR_EDR;
}

// The leg the channel left (or the new leg of a move that failed).
void amp_sm_deallocate_resources_on_move(tAMP_LLCB* p) {
  // After a successful move the swap has put the old leg into the move fields, and after a failed
  // one they still hold the new leg, so the same code releases the right one in both cases. A null
  // link that was not lost stands for BR/EDR.
  tAMP_PLCB* pl = p->p_pl_move;
  if (p->move_pl_lost) {
    // Its link, and what it counted, went with the record.
    clear_move_data(p);
    return;
  }
  if (!pl) {
    if (amp_cb.num_br_edr_chans > 0) --amp_cb.num_br_edr_chans;
    clear_move_data(p);
    return;
  }
  // Needs the state already set back by back_to_current_leg; while it still says moving, the
  // logical link is not disconnected here. A link that failed has move_ll_valid set with a
  // non-zero status and has nothing to disconnect.
  if (pl->in_use && p->move_ll_valid && p->move_ll_status == 0 &&
      (p->state == LOG_LINK_OPERATIONAL || p->state == BR_EDR)) {
    AMP_TRACE_DEBUG("AMP - Disconnect Log Link Command to ctrlr: 0x%02x for ll handle: 0x%04x, CID: 0x%04x",
                    p->move_ctrl_id, p->move_ll_handle, p->cid);
    // A result of 1 means that other best-effort channels still use the shared link, so L2CAP
    // keeps its entry for the handle. Otherwise the channel is removed from it.
    if (amp_sm_start_log_link_oper(p, 7) != 1) L2CA_AmpRemoveChannel(p->move_ctrl_id, p->move_ll_handle);
  } else if (p->move_be_counted && pl->num_be_chans > 0) {
    // Counted among the link's best-effort channels while its link was
    // still being made.
    --pl->num_be_chans;
  }
  // When the last channel leaves, the physical link is told so that it can be wound down, unless
  // its disconnection has already been requested.
  if (pl->in_use && pl->num_llcbs > 0 && --pl->num_llcbs == 0 && !pl->hci_disc_sent) amp_pl_last_chan_released(pl);
  clear_move_data(p);
}

// A channel left on an AMP leg whose logical link is gone (its move off
// it failed) can carry nothing: it is dropped. TRUE when it was.
bool drop_if_leg_gone(tAMP_LLCB* p) {
  if (p->state != LOG_LINK_OPERATIONAL || !p->p_pl || p->ll_valid) return false;
  AMP_TRACE_WARNING("AMP - CID: 0x%04x  its logical link is gone and it could not move: disconnected", p->cid);
  p->move_back_hint = 0;
  drop_channel(p, false, 0);
  return true;
}

void amp_sm_chan_move_complete(tAMP_LLCB* p, bool success, bool send_cfm) {
  AMP_TRACE_DEBUG("AMP   amp_sm_chan_move_complete CID 0x%04x success:%d", p->cid, success);
  // L2CAP hears the confirmation while the channel is still moving.
  if (send_cfm) {
    AMP_TRACE_DEBUG("AMP - CID 0x%04x: initiator sends %s confirmation", p->cid, success ? "positive" : "negative");
    L2CA_AmpMoveChanCfm(p->cid, success ? 0 : 1);
    p->cfm_rsp_awaited = 1;
  }
  // Swapping makes the new leg current and leaves the old one for release. Moving from BR/EDR to
  // AMP, p_pl is null and p_pl_move is the link; afterwards p_pl is the link and p_pl_move is
  // null, so the release below lowers num_br_edr_chans.
  if (success) {
    std::swap(p->ll_valid, p->move_ll_valid);
    std::swap(p->ll_status, p->move_ll_status);
    std::swap(p->ll_handle, p->move_ll_handle);
    std::swap(p->p_pl, p->p_pl_move);
    std::swap(p->ctrl_id, p->move_ctrl_id);
    // Each leg keeps its best-effort count: the one left gives it up when
    // it is released.
    std::swap(p->be_counted, p->move_be_counted);
    if (p->p_pl) {
      AMP_TRACE_DEBUG("AMP  Stop inactivity timer for PL handle 0x%03x (move)", p->p_pl->handle);
      btu_stop_timer(&p->p_pl->pl_timer);
      L2CA_AmpAssignment(p->cid, p->ctrl_id, p->ll_handle);
    } else {
      // Controller 0 stands for BR/EDR. After the swap the handle of the AMP leg just left is in
      // the move fields, and that is the one L2CAP is given.
      L2CA_AmpAssignment(p->cid, 0, p->move_ll_handle);
    }
  }
  back_to_current_leg(p);
  btu_stop_timer(&p->ll_timer);
  // Follows back_to_current_leg, because the release looks at the restored state to decide whether
  // to disconnect the logical link.
  amp_sm_deallocate_resources_on_move(p);
  if (drop_if_leg_gone(p)) return;
  // After our own move L2CAP still waits for the answer to our
  // confirmation, and a move request of ours now would be lost in it.
  if (!success) p->move_back_hint = 0;
  if (!send_cfm) amp_sm_move_back_on_hint(p);
}

}  // namespace

void amp_sm_drop_on_amp(tAMP_LLCB* p) {
  AMP_TRACE_WARNING("AMP    CID 0x%04x requests AMP only and has to be disconnected", p->cid);
  drop_channel(p, false, 0);
}

void amp_sm_abandon_move_to_amp(tAMP_LLCB* p) {
  // Up to sub-state 3 the move has only asked for data or a link and has counted nothing, so
  // clearing the move fields is enough. From 4 on the new leg is counted and the peer knows of the
  // move, and this function leaves it alone.
  if (p->state != LOG_LINK_MOVING || p->subst < 1 || p->subst > kMoveCreatePhy) return;
  AMP_TRACE_DEBUG("AMP    CID 0x%04x gives up its move to AMP in subst 0x%02x", p->cid, p->subst);
  btu_stop_timer(&p->ll_timer);
  back_to_current_leg(p);
  clear_move_data(p);
  p->i_lc = p->i_rh = p->i_rc = AMP_NO_INDEX;
}

void amp_sm_move_back_on_hint(tAMP_LLCB* p) {
  // While a move is running the hint is kept for later. Otherwise it is used up before the
  // attempt, so a failed attempt is not repeated by the same hint.
  if (!p->move_back_hint || p->state == LOG_LINK_MOVING) return;
  p->move_back_hint = 0;
  if (p->state == BR_EDR && p->criteria != AMP_USE_AMP_NEVER) {
    AMP_TRACE_DEBUG("AMP    CID 0x%04x starts move back to AMP on controller hint", p->cid);
    amp_sm_try_move_to_amp(p);
  }
}

namespace {

// Returns 0 for a move that can go ahead, a refusal code for the peer, or kMoveHold. It also
// leaves traces the caller relies on: the link to move to in p_pl_move, or the channel itself in
// held_move.
UINT16 amp_sm_move_ind_valid(tAMP_LLCB* p, UINT8 new_id) {
  if (p->state != BR_EDR && p->state != LOG_LINK_OPERATIONAL) {
    AMP_TRACE_WARNING("AMP    MOVE can't be done for CID 0x%04x: CID state 0x%02x", p->cid, p->state);
    return kMoveNotAllowed;
  }
  p->p_pl_move = nullptr;
  if (new_id != 0) {
    if (!amp_lc.in_use || amp_lc.lc_id != new_id) {
      AMP_TRACE_WARNING("AMP   MOVE can't be done for CID 0x%04x: new ctrlr ID 0x%02x is unknown:", p->cid, new_id);
      return kMoveRefusedCtrlr;
    }
    // With a single local controller, a channel that has a physical link is already on the
    // controller asked for.
    if (p->p_pl) {
      AMP_TRACE_ERROR("AMP   MOVE can't be done for CID 0x%04x: old ctrlr ID = new ctrlr ID = 0x%02x", p->cid, new_id);
      return kMoveRefusedSame;
    }
    // The automatic-switch bit is masked out before comparing, so a channel that must not use AMP
    // is recognised with or without it.
    if ((p->criteria & ~AMP_AUTO_SWITCH_BIT) == AMP_USE_AMP_NEVER) {
      AMP_TRACE_WARNING("AMP    MOVE to AMP can't be done for CID 0x%04x: CID criteria is AMP_USE_AMP_NEVER", p->cid);
      return kMoveNotAllowed;
    }
    tAMP_PLCB* pl = amp_find_operational_phys_link_to_bd_addr(p->bd_addr);
    if (!pl) {
      AMP_TRACE_DEBUG("AMP   MOVE can't be done for CID 0x%04x: no physical link to the initiator holding", p->cid);
      amp_lc.held_move = p;
      return kMoveHold;
    }
    p->p_pl_move = pl;
    return 0;
  }
  if (!p->p_pl) return kMoveRefusedSame;
  if (p->criteria == AMP_USE_AMP_ONLY) {
    AMP_TRACE_WARNING("AMP    MOVE to BR/EDR can't be done for CID 0x%04x: CID criteria is AMP_USE_AMP_ONLY", p->cid);
    return kMoveNotAllowed;
  }
  return 0;
}

// The acceptor's new leg on an operating link: pending, then the logical
// link is created; a shared best-effort link already up answers at once.
void acceptor_creates_ll(tAMP_LLCB* p, tAMP_PLCB* pl) {
  p->p_pl_move = pl;
  p->move_ctrl_id = pl->amp_idx;
  // The new leg is counted before the peer hears anything, so every outcome below can be undone by
  // the same release at the end of the move.
  ++pl->num_llcbs;
  AMP_TRACE_DEBUG("AMP    p_llcb->p_pl_move->num_llcbs=%u", pl->num_llcbs);
  p->create_status = kLlUnderWay;
  p->subst = kMoveRcvdInd;
  // The pending response goes out before the logical link is started, because with a shared link
  // already up the final response follows immediately and must come second.
  L2CA_AmpMoveChanRsp(p->cid, 1);
  const UINT8 r = amp_sm_start_log_link_oper(p, 5);
  AMP_TRACE_DEBUG("AMP   For CID 0x%04x start_log_link_oper_outcome is %d", p->cid, r);
  if (r == 1) {
    p->create_status = kLlCreated;
    p->move_rsp_sent = 0;
    p->subst = kMoveSentFinalRsp;
    L2CA_AmpMoveChanRsp(p->cid, 0);
    start_move_timer(p);
  } else if (r == 2 || r == 3) {
    start_move_timer(p);
  } else {
    AMP_TRACE_ERROR("AMP   MOVE can't be done for CID 0x%04x: Start_log_link_oper_outcome is %d", p->cid, r);
    // Even a refusal waits in sub-state 6 for the peer's confirmation. It is that event, or the
    // time-out, that ends the move and gives back the count taken above.
    p->create_status = kLlNotStarted;
    p->move_rsp_sent = kMoveRefusedConfig;
    p->subst = kMoveSentFinalRsp;
    L2CA_AmpMoveChanRsp(p->cid, kMoveRefusedConfig);
    start_move_timer(p);
  }
}

// The new leg's logical link came up (ok) or failed.
void amp_sm_move_log_link_creation_done(tAMP_LLCB* p, bool ok) {
  AMP_TRACE_DEBUG("AMP    for CID 0x%04x log link to move to is created. Its state = 0x%02x, subst = 0x%02x", p->cid,
                  p->state, p->subst);
  // For the side that asked, the link and the peer's final response can come in either order. In
  // sub-state 4 the response is missing, so the outcome is just noted; in 7 it is already in, and
  // its saved result together with ok decides the move.
  if (p->subst == kMoveSentReq || p->subst == kMoveRcvdFinalRsp) {
    p->create_status = ok ? kLlCreated : kLlFailed;
    if (p->subst == kMoveSentReq) return;
    const bool success = ok && p->move_rsp_result == 0;
    AMP_TRACE_DEBUG(success ? "AMP - CID 0x%04x: logical link to move to is created"
                            : "AMP - CID 0x%04x: creation of logical link to move to failed",
                    p->cid);
    amp_sm_chan_move_complete(p, success, true);
    return;
  }
  if (p->subst == kMoveRcvdInd) {
    AMP_TRACE_DEBUG(ok ? "AMP - CID 0x%04x: acceptor sends positive final response"
                       : "AMP - CID 0x%04x: acceptor sends negative final response",
                    p->cid);
    p->create_status = ok ? kLlCreated : kLlFailed;
    p->move_rsp_sent = ok ? 0 : kMoveRefusedConfig;
    p->subst = kMoveSentFinalRsp;
    L2CA_AmpMoveChanRsp(p->cid, p->move_rsp_sent);
  }
}

void cancel_new_ll(tAMP_LLCB* p) {
  if (!p->p_pl_move) return;
  AMP_TRACE_DEBUG("AMP - Cancel Logical Link to move to on tout. Ctrlr:0x%04x, log handle:0x%04x", p->move_ctrl_id,
                  p->p_pl_move->handle);
  // The creation is named by the new leg's physical link and our flow spec id, since no logical
  // handle has been given yet.
  btsnd_hcic_logical_link_cancel(p->move_ctrl_id, p->p_pl_move->handle, p->own_cfg.ext_flow_spec.id);
}

// A move given up in sub-state sub: the channel goes back to the leg it
// is on and the new leg gives back what it took (nothing before the
// physical link, or while the peer's move is held for it).
void back_to_current_leg_releasing_new(tAMP_LLCB* p, UINT8 sub, bool held) {
  back_to_current_leg(p);
  if (sub == 1 || sub == 2 || sub == kMoveCreatePhy || held)
    clear_move_data(p);
  else
    amp_sm_deallocate_resources_on_move(p);
}

// No progress for 9 seconds: the move is abandoned and the channel stays
// on the leg it is on.
UINT16 amp_sm_move_tout(tAMP_LLCB* p) {
  AMP_TRACE_DEBUG("AMP - CID:0x%04x  move try 0x%02x", p->cid, p->move_tries);
  // Saved because back_to_current_leg sets the sub-state to 0, while the steps below and the
  // result still depend on where the move had stopped.
  const UINT8 sub = p->subst;
  if (sub == 1 || sub == 2) {
    AMP_TRACE_WARNING("AMP - CID: 0x%04x  Return to BR/EDR on move timeout in subst 0x%02x", p->cid, sub);
    back_to_current_leg(p);
    clear_move_data(p);
    return AMP_SM_OK;
  }
  if (!p->p_pl_move && p->create_status == kLlCreated && p->p_pl) {
    // Moving off the AMP controller, answered, and never confirmed: the
    // channel is dropped.
    AMP_TRACE_WARNING("AMP - CID: 0x%04x  Move timeout in substate 0x%02x", p->cid, sub);
    // The move counted a BR/EDR leg when it began. It is given back here because this path goes to
    // drop_channel and does not pass through the usual release.
    if (amp_cb.num_br_edr_chans > 0) --amp_cb.num_br_edr_chans;
    clear_move_data(p);
    p->state = LOG_LINK_OPERATIONAL;
    return drop_channel(p, false, 0);
  }
  AMP_TRACE_WARNING("AMP - CID: 0x%04x  Return to BR/EDR on move timeout in substate 0x%02x", p->cid, sub);
  const bool held = amp_lc.held_move == p;
  if (held) amp_lc.held_move = nullptr;
  if ((sub == kMoveSentReq || sub == kMoveRcvdInd || sub == kMoveRcvdFinalRsp) && p->create_status == kLlUnderWay)
    cancel_new_ll(p);
  // The peer is told before the channel leaves the moving state: the asked side sends a refusal,
  // the asking side a negative confirmation. In the other sub-states nothing is sent.
  if (sub == kMoveRcvdInd) L2CA_AmpMoveChanRsp(p->cid, kMoveRefusedCtrlr);
  if (sub == kMoveRcvdFinalRsp) L2CA_AmpMoveChanCfm(p->cid, 1);
  back_to_current_leg_releasing_new(p, sub, held);
  drop_if_leg_gone(p);
  return sub >= kMoveCreatePhy && sub <= kMoveRcvdFinalRsp ? AMP_SM_OK : AMP_SM_NOT_IN_SUBST;
}

}  // namespace

void amp_sm_move_ind(tAMP_LLCB* p, UINT8 new_id) {
  const UINT16 valid = amp_sm_move_ind_valid(p, new_id);
  AMP_TRACE_DEBUG("AMP    in amp_sm_move_ind() valid = 0x%02x", valid);
  // The link found by the check is read out before the move fields are reset for the new move.
  tAMP_PLCB* pl = p->p_pl_move;
  p->state = LOG_LINK_MOVING;
  p->move_tries = 0;
  p->create_status = kLlNotStarted;
  p->move_ll_valid = 0;
  p->p_pl_move = nullptr;
  p->move_ctrl_id = 0;
  if (valid == kMoveHold) {
    AMP_TRACE_DEBUG("AMP    in amp_sm_move_ind() put request on hold");
    // No answer is sent yet. This sub-state together with kLlUnderWay is what
    // amp_sm_moves_on_link_up looks for when the link arrives; until then the move timer limits
    // the wait.
    p->subst = kMoveRcvdInd;
    p->create_status = kLlUnderWay;
    start_move_timer(p);
    return;
  }
  if (valid == 0 && new_id != 0 && pl) {
    acceptor_creates_ll(p, pl);
    return;
  }
  // A refusal is counted too because the release at the end of the move lowers this count whenever
  // there is no new link. With 3 channels on BR/EDR, a refused move goes to 4 and back to 3. An
  // accepted move off AMP keeps the 4, as the old AMP leg is released instead.
  ++amp_cb.num_br_edr_chans;  // the new leg, BR/EDR or none
  p->subst = kMoveSentFinalRsp;
  start_move_timer(p);
  if (valid != 0) {
    // The peer gets the exact reason, but the record just needs a non-zero value: PEER_MOVE_CFM
    // then treats the move as failed even if the peer confirms it positively.
    p->move_rsp_sent = kMoveRefusedConfig;
    L2CA_AmpMoveChanRsp(p->cid, valid);
    return;
  }
  if (service_type(p->own_cfg) == AMP_SERVICE_GUARANTEED) L2CA_AmpMoveChanRsp(p->cid, 1);  // pending first
  p->move_rsp_sent = 0;
  p->create_status = kLlCreated;
  L2CA_AmpMoveChanRsp(p->cid, 0);
}

// Handles both sides asking to move the same channel at once. TRUE means that the peer's request
// has been refused and our move goes on. FALSE leaves the request to the caller, either because
// there was no collision or because our move has been withdrawn in its favour.
BOOLEAN amp_sm_move_collision(tAMP_LLCB* p) {
  if (p->state != LOG_LINK_MOVING || p->subst != kMoveSentReq) return FALSE;
  AMP_TRACE_ERROR("AMP   MOVE Move request collision for CID 0x%04x", p->cid);
  // Comparing the addresses gives opposite answers at the two ends, so just one of the two moves
  // survives.
  if (amp_local_addr_greater(p->bd_addr)) {
    AMP_TRACE_DEBUG("AMP   MOVE This side wins race and remains move requestor for CID 0x%04x", p->cid);
    L2CA_AmpMoveChanRsp(p->cid, kMoveRefusedCollision);
    return TRUE;
  }
  AMP_TRACE_DEBUG("AMP   MOVE This side lose race and becomes move acceptor for CID 0x%04x", p->cid);
  btu_stop_timer(&p->ll_timer);
  // Nothing was started on our new leg yet: only its count is given back
  // (a BR/EDR leg's too, or the peer's move would count the channel twice).
  if (tAMP_PLCB* pl = p->p_pl_move) {
    if (pl->num_llcbs > 0) --pl->num_llcbs;
  } else if (amp_cb.num_br_edr_chans > 0) {
    --amp_cb.num_br_edr_chans;
  }
  clear_move_data(p);
  back_to_current_leg(p);
  return FALSE;
}

void amp_sm_moves_on_link_up(tAMP_PLCB* pl) {
  if (!pl) return;
  for (auto& l : amp_cb.llcb) {
    // These are this side's own moves that were waiting for the link. They re-enter
    // amp_sm_move_req, which now finds the link operating and sends the request to the peer.
    if (!l.in_use || l.state != LOG_LINK_MOVING || l.subst != kMoveCreatePhy || l.p_pl_move != pl) continue;
    tAMP_MOVE_TARGET t{amp_lc.lc_id, pl->rc_id};
    amp_ll_sm_exec(&l, UL_MOVE_REQ, &t);
  }
  tAMP_LLCB* held = amp_lc.held_move;
  if (!held || !held->in_use || std::memcmp(held->bd_addr, pl->bd_addr, BD_ADDR_LEN) != 0) return;
  // The slot is freed before the state is checked, so a channel that has meanwhile changed does
  // not stay held for a later link.
  amp_lc.held_move = nullptr;
  if (held->state != LOG_LINK_MOVING || held->subst != kMoveRcvdInd || held->create_status != kLlUnderWay) {
    AMP_TRACE_ERROR("AMP - amp_process_held_requests found in wrong state, CID: 0x%04x subst:0x%02x "
                    "create_status:0x%02x",
                    held->cid, held->subst, held->create_status);
    return;
  }
  acceptor_creates_ll(held, pl);
}

// Starts or continues a move asked for by this side; lc_id 0 means BR/EDR. AMP_SM_OK does not
// prove that the channel is moving: it is also returned when the channel stays where it is, so
// callers look at the state as well.
UINT16 amp_sm_move_req(tAMP_LLCB* p, const tAMP_MOVE_TARGET* t) {
  if (!t) {
    AMP_TRACE_ERROR("AMP          amp_sm_move_req rcvd() rcvd p_pair_to_move_to == NULL");
    return AMP_SM_ERROR;
  }
  tAMP_PLCB* pl = nullptr;
  if (t->lc_id != 0) {
    const UINT16 i_rh = amp_find_i_rh_by_bd_addr(p->bd_addr);
    const bool lc_ok = amp_lc.in_use && amp_lc.lc_id == t->lc_id;
    if (i_rh >= AMP_MAX_REMOTE_HOSTS || !lc_ok) {
      if (i_rh >= AMP_MAX_REMOTE_HOSTS)
        AMP_TRACE_ERROR("AMP          amp_sm_move_req() found i_rh = 0x%04x for CID 0x%04x", i_rh, p->cid);
      else
        AMP_TRACE_ERROR("AMP          amp_sm_move_req() found i_lc_to = 0x%04x for loc ctrlr ID 0x%02x", AMP_NO_INDEX,
                        t->lc_id);
      back_to_current_leg(p);
      clear_move_data(p);
      return AMP_SM_ERROR;
    }
    tAMP_RCCB* rc = amp_find_rc_by_rh_rc_id(i_rh, t->rc_id);
    pl = amp_find_operational_phys_link_to_bd_addr(p->bd_addr);
    if (!pl) {
      // The single link record is in use for this peer but not operating, so no second one can be
      // made and the channel stays. An unknown remote controller ends the same way.
      const bool other = amp_lc.pl.in_use && std::memcmp(amp_lc.pl.bd_addr, p->bd_addr, BD_ADDR_LEN) == 0;
      if (!rc || other) {
        if (other)
          AMP_TRACE_DEBUG("AMP          For CID 0x%04x the state of the link to move to is 0x%02x", p->cid,
                          amp_lc.pl.state);
        back_to_current_leg(p);
        clear_move_data(p);
        return AMP_SM_OK;
      }
      // No link yet: the peer's controller is asked for, then the link.
      p->state = LOG_LINK_MOVING;
      p->move_tries = 0;
      // The index is the distance from the start of the host's controller array: a pointer to its
      // third entry gives 2.
      tAMP_PAIR_IDX pair{0, i_rh, UINT16(rc - &amp_cb.rh[i_rh].rc[0])};
      return amp_sm_send_amp_info_assoc_req(p, &pair);
    }
  }
  p->state = LOG_LINK_MOVING;
  p->subst = kMoveSentReq;
  p->move_tries = 0;
  p->create_status = kLlNotStarted;
  p->move_ll_valid = 0;
  p->move_ctrl_id = 0;
  p->p_pl_move = nullptr;
  if (pl) {
    p->p_pl_move = pl;
    p->move_ctrl_id = pl->amp_idx;
    // The new leg is counted before the request goes out, as a BR/EDR leg is further down. The
    // collision and release code give back exactly one count for it.
    ++pl->num_llcbs;
    AMP_TRACE_DEBUG("AMP          For CID 0x%04x send Move Channel Request to AMP ctrlr 0x%02x, num_llcbs=%u", p->cid,
                    t->rc_id, pl->num_llcbs);
    L2CA_AmpMoveChannel(p->cid, t->rc_id);
  } else {
    ++amp_cb.num_br_edr_chans;
    AMP_TRACE_DEBUG("AMP          For CID 0x%04x send Move Channel Request to BR/EDR ctrlr", p->cid);
    L2CA_AmpMoveChannel(p->cid, 0);
  }
  start_move_timer(p);
  return AMP_SM_OK;
}

namespace {

constexpr UINT8 kControllerHint = 0xFF;  // disconnection reason: the controller expects the link back

// A channel on a link that is going or gone moves to BR/EDR. TRUE when it
// is moving.
bool move_off_amp(tAMP_LLCB* p, bool hint) {
  // Without BR/EDR as an alternative the channel cannot outlive its link, so it is disconnected
  // instead of moved.
  if (p->criteria == AMP_USE_AMP_ONLY) {
    AMP_TRACE_WARNING("AMP    no controller to move to for CID 0x%04x, criteria 0x%08x", p->cid, p->criteria);
    drop_channel(p, false, 0);
    return false;
  }
  tAMP_MOVE_TARGET to_br_edr{0, 0};
  const UINT16 r = amp_sm_move_req(p, &to_br_edr);
  if (r != AMP_SM_OK || p->state != LOG_LINK_MOVING) {
    AMP_TRACE_WARNING("AMP - amp_chan_move_req(...) fails for CID 0x%04x. The reason: 0x%02x ", p->cid, r);
    return false;
  }
  if (hint) {
    AMP_TRACE_DEBUG("AMP    CID 0x%04x  plans to move back to AMP on controller hint", p->cid);
    // Set after the move has really begun. Once the channel is on BR/EDR, amp_sm_move_back_on_hint
    // uses it to try AMP again; a failed move clears it.
    p->move_back_hint = 1;
  }
  return true;
}

}  // namespace

UINT16 amp_sm_log_link_lost(tAMP_LLCB* p, const UINT8* e) {
  if (!e) return AMP_SM_ERROR;
  // The event holds the status, the handle low byte first, and the reason at offset 3.
  const UINT16 handle = UINT16(e[1] | (e[2] << 8));
  AMP_TRACE_DEBUG("AMP - Disconnect Log Link Complete  ctrlr:0x%02x ll hndl:0x%04x  CID: 0x%04x status:0x%02x "
                  "reason:0x%02x ",
                  p->ctrl_id, handle, p->cid, e[0], e[3]);
  // Nothing is left to disconnect when the channel leaves the link; a
  // shared best-effort link is gone for every channel on it.
  p->ll_valid = 0;
  if (tAMP_PLCB* pl = p->p_pl; pl && pl->be_ll_valid && pl->be_ll_handle == handle) pl->be_ll_valid = 0;
  // With ll_valid already 0 the move does not try to disconnect the old link when it releases that
  // leg. If the move fails, the same flag makes drop_if_leg_gone disconnect the channel.
  move_off_amp(p, e[3] == kControllerHint);
  return AMP_SM_OK;
}

void amp_sm_move_ended_by_disc(tAMP_LLCB* p) {
  if (!p || p->state != LOG_LINK_MOVING) return;
  AMP_TRACE_DEBUG("AMP - CID: 0x%04x  disconnected while moving in subst 0x%02x: the new leg is released", p->cid,
                  p->subst);
  // The sub-state and the held mark are read before they are reset, because they decide whether
  // the new leg has anything to give back.
  const UINT8 sub = p->subst;
  const bool held = amp_lc.held_move == p;
  if (held) amp_lc.held_move = nullptr;
  btu_stop_timer(&p->ll_timer);
  back_to_current_leg_releasing_new(p, sub, held);  // as at the move's time-out
}

void amp_sm_move_leg_lost(tAMP_LLCB* p, BOOLEAN pl_gone) {
  if (!p || p->state != LOG_LINK_MOVING || (!p->p_pl_move && !p->move_pl_lost)) return;
  AMP_TRACE_WARNING("AMP - CID: 0x%04x  the %s link of the leg to move to is gone in subst 0x%02x", p->cid,
                    pl_gone ? "physical" : "logical", p->subst);
  // Clearing the pointer alone would make the leg look like BR/EDR, and the release would lower
  // the wrong count. move_pl_lost marks the difference.
  if (pl_gone && p->p_pl_move) {
    p->p_pl_move = nullptr;
    p->move_pl_lost = 1;
  }
  if (p->move_ll_valid && p->move_ll_status == 0) {
    // Nothing is left to disconnect on that leg; a shared best-effort link
    // is gone for every channel on it.
    if (tAMP_PLCB* pl = p->p_pl_move; pl && pl->be_ll_valid && pl->be_ll_handle == p->move_ll_handle)
      pl->be_ll_valid = 0;
    p->move_ll_valid = 0;
  }
  switch (p->subst) {
    case kMoveSentReq:
      // The peer's final answer ends the move, unconfirmed.
      p->create_status = kLlFailed;
      break;
    case kMoveRcvdInd:
      if (amp_lc.held_move != p) amp_sm_move_log_link_creation_done(p, false);  // answered 4 at once
      break;
    case kMoveSentFinalRsp:
      // Answered positively: the peer's confirmation leaves the channel on
      // the leg it is on.
      if (p->p_pl_move || p->move_pl_lost) p->move_rsp_sent = kMoveRefusedConfig;
      break;
    case kMoveRcvdFinalRsp:
      amp_sm_move_log_link_creation_done(p, false);  // the unconfirmed confirmation at once
      break;
    default:
      break;
  }
}

// Clears a physical link of its channels. Those moving onto it are told that their new leg is
// lost; operational ones on it start a move to BR/EDR. The return value counts channels still on
// the link with a move under way, including moves that had begun earlier.
UINT16 amp_move_ll_from_pl(tAMP_PLCB* pl, BOOLEAN hint) {
  UINT16 moving = 0;
  for (auto& l : amp_cb.llcb) {
    if (l.in_use && l.state == LOG_LINK_MOVING && l.p_pl_move == pl && l.subst >= kMoveSentReq) {
      amp_sm_move_leg_lost(&l, TRUE);
      continue;
    }
    if (!l.in_use || l.p_pl != pl) continue;
    if (l.state == LOG_LINK_OPERATIONAL) move_off_amp(&l, hint);
    if (l.state == LOG_LINK_MOVING) ++moving;
  }
  return moving;
}

BOOLEAN amp_sm_hold_move_for_cfm_rsp(tAMP_LLCB* p) {
  // While L2CAP still waits for the answer to our last confirmation, a new move request is noted
  // as owed instead of being sent. TRUE tells the caller not to send it now.
  if (!p->cfm_rsp_awaited) return FALSE;
  AMP_TRACE_DEBUG("AMP - CID 0x%04x waits for the answer to its move confirmation, then moves", p->cid);
  p->move_req_owed = 1;
  return TRUE;
}

// When false, channels with the automatic-switch bit stay on BR/EDR; moves for channels without
// that bit are not affected.
bool amp_auto_switch_moves = true;

BOOLEAN amp_sm_try_move_to_amp(tAMP_LLCB* p) {
  AMP_TRACE_API("AMP    Enter amp_sm_try_move_to_amp() for CID 0x%04x with criteria = 0x%08x", p->cid, p->criteria);
  // Sub-state 1 is allowed as well as BR/EDR so that a move waiting for the peer's controller info
  // can be taken up again through UL__TRY_TO_MOVE_TO_AMP.
  if (p->state != BR_EDR && !(p->state == LOG_LINK_MOVING && p->subst == 1)) return FALSE;
  tAMP_RHCB* rh = amp_find_p_rh_by_bd_addr(p->bd_addr);
  tAMP_LCCB* lc = nullptr;
  tAMP_RCCB* rc = nullptr;
  tAMP_CRITERIA crit = p->criteria;
  if (!rh || rh->sign_state != 2 || (crit & ~AMP_AUTO_SWITCH_BIT) == AMP_USE_AMP_NEVER ||
      !amp_find_best_amp_ctrlr_pair(rh, 0, &lc, &rc) || !lc || !rc)
    return FALSE;
  if ((crit & AMP_AUTO_SWITCH_BIT) && !amp_auto_switch_moves) {
    AMP_TRACE_DEBUG("AMP    CID 0x%04x stays on BR/EDR: the automatic switch does not move channels", p->cid);
    return FALSE;
  }
  if (crit & AMP_AUTO_SWITCH_BIT) {
    // The two timers are read as flags. Without br_as_timer running the BR/EDR throughput counts
    // as low and a switch is not worthwhile; with as_timer running the remote controller is not to
    // be used for automatic switches for now.
    const bool low = rh->br_as_timer.msg_id == 0;
    const bool paused = rc->as_timer.msg_id != 0;
    if (low || paused) {
      AMP_TRACE_DEBUG("AMP    Can't move CID 0x%04x to RC 0x%02x because %s %s", p->cid, rc->rc_id,
                      low ? "BR/EDR throup is low" : "", paused ? "RC doesn't accept auto-switch at the moment" : "");
      return FALSE;
    }
    // The bit has done its work and is removed so that the remaining value can be compared with
    // the plain criteria below.
    crit &= ~AMP_AUTO_SWITCH_BIT;
  }
  if (lc->info.amp_status == 0) return FALSE;  // powered down, and no power control switches it on
  const UINT16 i_rh = UINT16(rh - &amp_cb.rh[0]);
  const UINT16 i_rc = UINT16(rc - &rh->rc[0]);
  if (tAMP_PLCB* pl = amp_find_plcb_by_rh_rc_id(i_rh, rc->rc_id)) {
    // A link that is still coming up or going down is not waited for here; the channel keeps its
    // place and the caller gets FALSE.
    if (pl->state != AMP_PL_OPERATING) return FALSE;
    // TRUE here means that the move is arranged, not that it has begun: the request is owed until
    // the answer to the previous confirmation arrives.
    if (p->state == BR_EDR && amp_sm_hold_move_for_cfm_rsp(p)) return TRUE;
    tAMP_MOVE_TARGET t{lc->lc_id, rc->rc_id};
    return amp_sm_move_req(p, &t) == AMP_SM_OK && p->state == LOG_LINK_MOVING;
  }
  if (!(crit == 3 || crit == 5 || (crit == 4 && rc->status != 0))) return FALSE;
  p->state = LOG_LINK_MOVING;
  p->move_tries = 0;
  tAMP_PAIR_IDX pair{0, i_rh, i_rc};
  // The state was set to moving beforehand because the request function picks its sub-states and
  // timer by it. If nothing could be asked for, the state is put back.
  if (amp_sm_send_amp_info_assoc_req(p, &pair) == AMP_SM_OK) return TRUE;
  back_to_current_leg(p);
  return FALSE;
}

UINT16 amp_ll_sm_log_link_move(tAMP_LLCB* p, UINT16 event, void* p_data) {
  AMP_TRACE_DEBUG("AMP - CID: 0x%04x  st:LOG_LINK_MOVING subst:%d  evt:%s(%d)", p->cid, p->subst,
                  amp_ll_evt_name(event), event);
  switch (event) {
    case PEER_MOVE_REQ: {
      // Up to sub-state 3 our own move exists only on this side and can be dropped for the peer's.
      // Later ones are not settled here; amp_sm_move_collision covers the case where our request
      // is already out.
      if (p->subst < 1 || p->subst > kMoveCreatePhy) return AMP_SM_NOT_IN_SUBST;
      // The peer's move goes first: this side's preparation is dropped.
      btu_stop_timer(&p->ll_timer);
      clear_move_data(p);
      back_to_current_leg(p);
      amp_sm_move_ind(p, p_data ? *static_cast<UINT8*>(p_data) : 0);
      return AMP_SM_OK;
    }
    case UL__TRY_TO_MOVE_TO_AMP:
      if (p->subst != 1) return AMP_SM_NOT_IN_SUBST;
      return amp_sm_try_move_to_amp(p) ? AMP_SM_OK : AMP_SM_NO_PAIR;
    case UL_MOVE_REQ:
      if (p->subst != kMoveCreatePhy) return AMP_SM_NOT_IN_SUBST;
      return amp_sm_move_req(p, static_cast<tAMP_MOVE_TARGET*>(p_data));
    case PEER_MOVE_RSP: {
      if (p->subst != kMoveSentReq) return AMP_SM_NOT_IN_SUBST;
      // The result is stored below because the logical link may finish after this event, and
      // amp_sm_move_log_link_creation_done then needs it to decide the move.
      const UINT16 result = p_data ? *static_cast<UINT16*>(p_data) : 6;
      AMP_TRACE_DEBUG("AMP   Rcvd MOVE Response for CID 0x%04x (result = 0x%04x).", p->cid, result);
      p->move_rsp_result = result;
      if (result == 1) {
        // The peer's pending response is the signal to accept the logical link on our side. The
        // test for kLlNotStarted keeps a repeated pending response from starting it twice, and a
        // move to BR/EDR has no link to accept.
        if (p->p_pl_move && p->create_status == kLlNotStarted) {
          const UINT8 r = amp_sm_start_log_link_oper(p, 6);
          AMP_TRACE_DEBUG("AMP   CID 0x%04x Starts accept LL with LL Create Status = 0x%02x", p->cid, r);
          p->create_status = r == 1 ? kLlCreated : (r == 2 || r == 3) ? kLlUnderWay : kLlFailed;
        }
        return AMP_SM_OK;
      }
      p->subst = kMoveRcvdFinalRsp;
      if (p->create_status == kLlUnderWay) return AMP_SM_OK;  // the logical link finishes it
      // Onto the AMP controller only with the new leg's logical link.
      const bool ll_ok = !p->p_pl_move || p->create_status == kLlCreated;
      const bool ok = result == 0 && p->create_status != kLlFailed && ll_ok;
      if (ok) p->create_status = kLlCreated;
      amp_sm_chan_move_complete(p, ok, true);
      return AMP_SM_OK;
    }
    case PEER_MOVE_CFM: {
      if (p->subst != kMoveRcvdInd && p->subst != kMoveSentFinalRsp) return AMP_SM_NOT_IN_SUBST;
      const UINT16 result = p_data ? *static_cast<UINT16*>(p_data) : 1;
      AMP_TRACE_DEBUG("AMP   Rcvd MOVE Confirmation for CID 0x%04x (result = 0x%04x).", p->cid, result);
      // The peer has ended a move that was still held for a link, so the slot must not point at
      // the channel any longer.
      if (amp_lc.held_move == p) amp_lc.held_move = nullptr;
      // Our refusal ends the move whatever the peer confirms.
      amp_sm_chan_move_complete(p, result == 0 && p->subst == kMoveSentFinalRsp && p->move_rsp_sent == 0, false);
      return AMP_SM_OK;
    }
    case HCI_LOG_LINK_STAT: {
      if (p->subst != kMoveSentReq && p->subst != kMoveRcvdInd && p->subst != kMoveRcvdFinalRsp)
        return AMP_SM_NOT_IN_SUBST;
      const UINT8 status = p_data ? *static_cast<UINT8*>(p_data) : 0;
      if (status == 0) return AMP_SM_OK;
      // Marked valid with a failing status, so the shared best-effort record can take over the
      // failure and the release does not try to disconnect a link that was not made.
      p->move_ll_valid = 1;
      p->move_ll_status = status;
      amp_save_bell_handle(p, TRUE);
      AMP_TRACE_ERROR("AMP - Command status for Log Link Command: 0x%04x. CID: 0x%04x", status, p->cid);
      amp_sm_move_log_link_creation_done(p, false);
      return AMP_SM_OK;
    }
    case HCI_LOG_LINK_COMPL: {
      if (p->subst != kMoveSentReq && p->subst != kMoveRcvdInd && p->subst != kMoveRcvdFinalRsp)
        return AMP_SM_NOT_IN_SUBST;
      if (!p_data) return AMP_SM_ERROR;
      const UINT8* e = static_cast<UINT8*>(p_data);  // status, handle (2), physical handle, tx flow id
      p->move_ll_valid = 1;
      p->move_ll_status = e[0];
      p->move_ll_handle = UINT16(e[1] | (e[2] << 8));
      // The channel's own result has to be stored before this call, which copies it to the
      // physical link, and a failure is published like a success.
      amp_save_bell_handle(p, TRUE);
      if (e[0] != 0) {
        AMP_TRACE_ERROR("AMP - Logical link Complete returns status 0x%04x for CID 0x%04x", e[0], p->cid);
        amp_sm_move_log_link_creation_done(p, false);
        return AMP_SM_OK;
      }
      if (p->p_pl_move) {
        AMP_TRACE_DEBUG("AMP  Stop inactivity timer for PL handle 0x%03x (move)", p->p_pl_move->handle);
        // The physical link is about to carry a channel, so its inactivity timer must not take it
        // down between now and the end of the move.
        btu_stop_timer(&p->p_pl_move->pl_timer);
      }
      amp_sm_move_log_link_creation_done(p, true);
      return AMP_SM_OK;
    }
    case LOG_LINK_TIMEOUT:
      return amp_sm_move_tout(p);
    default:
      return AMP_SM_NOT_IN_STATE;
  }
}
