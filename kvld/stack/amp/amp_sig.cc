// A2MP over its fixed channel: the writers of every message, the reader
// L2CAP calls for each received frame, and the channel coming up and
// going down.
#include <array>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/log/trace_gates.h"
#include "stack/amp/amp_sig_pdu.h"
#include "stack/l2cap/l2c_int.h"

namespace {

// Sends and receives A2MP messages and keeps the request state of each remote host in amp_cb in
// step with them. Writers check the host record, build a buffer and hand it to L2CAP through
// amp_sig_send. Received frames pass length and MTU checks before dispatch routes them by code,
// and responses are matched to an outstanding request by identifier. A stored info response leads
// on to collecting the assoc, while a response that cannot be stored falls back to BR/EDR. The
// channel indication creates or removes the host record and starts discovery.
const UINT16 kOwnMask[1] = {0};
constexpr UINT16 kA2mpIdleTout = 7;  // seconds the ACL link stays once idle

// Turns a host index into its record, or null with a log line. An index equal to
// AMP_MAX_REMOTE_HOSTS is already out of range, and a slot that is not in use is refused too, so
// the writers need no further check.
tAMP_RHCB* rh_at(UINT16 i_rh) {
  if (i_rh >= AMP_MAX_REMOTE_HOSTS) {
    AMP_TRACE_ERROR("AMP    remote host index 0x%04x is out of range", i_rh);
    return nullptr;
  }
  tAMP_RHCB* p = &amp_cb.rh[i_rh];
  if (!p->in_use) {
    AMP_TRACE_WARNING("AMP    Host with BDA: %08x%04x is not in use. Can't send the message", BDA_ARGS_AMP(p->bd_addr));
    return nullptr;
  }
  return p;
}

// Accepts the null that rh_at returns, so the two lookups chain with a single test at the end. It
// checks the range but not in_use; amp_prep_get_request tests that before sending.
tAMP_RCCB* rc_at(tAMP_RHCB* p_rh, UINT16 i_rc) {
  if (!p_rh || i_rc >= AMP_MAX_REMOTE_CTRLRS) return nullptr;
  return &p_rh->rc[i_rc];
}

// Takes over p whatever the outcome: it is freed here if the host is unusable, and otherwise
// passed to amp_sig_send. A null p, from a builder that gave no buffer, simply yields FALSE.
BOOLEAN send_to_rh(UINT16 i_rh, BT_HDR* p, UINT8 code) {
  tAMP_RHCB* p_rh = rh_at(i_rh);
  if (!p_rh) {
    if (p) GKI_freebuf(p);
    return FALSE;
  }
  if (!p) return FALSE;
  return amp_sig_send(p_rh->bd_addr, p, code);
}

// A request with one controller id as its data.
BOOLEAN send_rc_request(UINT16 i_rh, UINT16 i_rc, UINT8 code) {
  tAMP_RHCB* p_rh = rh_at(i_rh);
  tAMP_RCCB* p_rc = rc_at(p_rh, i_rc);
  if (!p_rc) return FALSE;
  const UINT8 id = amp_next_msg_id(p_rh);
  const UINT8 data[1] = {p_rc->rc_id};
  return send_to_rh(i_rh, amp_sig_build(code, id, data), code);
}

// The request of any kind outstanding to the host with this identifier.
bool request_outstanding(const tAMP_RHCB& rh, UINT8 id) {
  // A msg_id of 0 marks a slot with no request, so an identifier of 0 would otherwise match every
  // idle slot.
  if (id == 0) return false;
  if (rh.discov_req.msg_id == id || rh.change_req.msg_id == id) return true;
  for (const auto& rc : rh.rc)
    if (rc.in_use && (rc.info_req.msg_id == id || rc.assoc_req.msg_id == id)) return true;
  return false;
}

void on_discover_rsp(tAMP_RHCB& rh, UINT16 i_rh, const tAMP_SIG_HDR& h) {
  // The zero test comes first for the same reason: with no request outstanding, a response
  // carrying identifier 0 would compare equal.
  if (rh.discov_req.msg_id == 0 || h.id != rh.discov_req.msg_id) {
    AMP_TRACE_ERROR("!!! identifiers in discover request and response are different");
    return;
  }
  amp_stop_req_timer(rh.discov_req);
  // If the list cannot be stored, the whole host falls back to BR/EDR. Otherwise a best controller
  // pair is looked for at once, and nothing more happens here when none is found.
  if (!amp_save_discover_response(h.data.data(), h.len, i_rh, 1)) {
    amp_use_br_edr_for_all_on_rh(i_rh);
    return;
  }
  tAMP_LCCB* p_lc = nullptr;
  tAMP_RCCB* p_rc = nullptr;
  if (amp_find_best_amp_ctrlr_pair(&rh, 0, &p_lc, &p_rc)) amp_new_best_pair(p_lc, &rh, p_rc);
}

void on_get_info_rsp(tAMP_RHCB& rh, UINT16 i_rh, const tAMP_SIG_HDR& h) {
  UINT8 i_rc = amp_match_get_info_msg_id(i_rh, h.id);
  // Must be tested before i_rc is used, since AMP_NO_INDEX is a marker and not a slot in rh.rc.
  if (i_rc == AMP_NO_INDEX) {
    AMP_TRACE_ERROR("!!! Get Info response identifier is unknown");
    return;
  }
  // The request counts as answered even if its contents are then rejected, so the timer stops
  // before the response is stored.
  amp_stop_req_timer(rh.rc[i_rc].info_req);
  if (amp_save_get_info_response(i_rh, i_rc, h.len, h.data.data())) {
    amp_start_rcs_assoc_collect(i_rh, i_rc);
  } else {
    // State 5 marks a controller whose info or assoc response could not be stored. Only this
    // controller falls back to BR/EDR, unlike a failed discovery, which affects the whole host.
    rh.rc[i_rc].state = 5;
    amp_use_br_edr_for_all_on_rh_rc(i_rh, i_rc);
  }
}

void on_get_assoc_rsp(tAMP_RHCB& rh, UINT16 i_rh, const tAMP_SIG_HDR& h) {
  UINT8 i_rc = amp_match_get_amp_assoc_msg_id(i_rh, h.id);
  if (i_rc == AMP_NO_INDEX) {
    AMP_TRACE_ERROR("!!! Get ASSOC response identifier is unknown");
    return;
  }
  amp_stop_req_timer(rh.rc[i_rc].assoc_req);
  // The assoc is the last piece fetched by these requests; once it is stored, the physical link
  // code takes over.
  if (amp_save_get_assoc_response(&rh.rc[i_rc], h.len, h.data.data())) {
    amp_pl_assoc_stored(i_rh, i_rc);
  } else {
    rh.rc[i_rc].state = 5;
    amp_use_br_edr_for_all_on_rh_rc(i_rh, i_rc);
  }
}

void dispatch(tAMP_RHCB& rh, UINT16 i_rh, const tAMP_SIG_HDR& h) {
  switch (h.code) {
    case AMP_CMD_REJECT: {
      UINT16 reason = 0;
      // A malformed reject is only logged, and reason then keeps its initial 0 unless the parser
      // set it.
      if (!amp_sig_parse_cmd_reject(h.data, reason))
        AMP_TRACE_ERROR("AMP    Command Reject of wrong length 0x%04x", h.len);
      if (!request_outstanding(rh, h.id))
        AMP_TRACE_ERROR("AMP    Command Reject (reason 0x%04x) with identifier 0x%02x for no request", reason, h.id);
      return;  // the request's timer decides what follows
    }
    case AMP_DISCOVER_REQ:
      amp_process_discover_request(h.data.data(), h.len, i_rh, h.id, 1);
      return;
    case AMP_DISCOVER_RSP:
      on_discover_rsp(rh, i_rh, h);
      return;
    case AMP_CHANGE_NOTIFY:
      // The notify is acknowledged before it is processed, so the peer's answer does not depend on
      // how the new controller list is handled.
      amp_send_change_response(h.id, i_rh);
      amp_process_change_notify(h.data.data(), h.len, i_rh);
      return;
    case AMP_CHANGE_RSP:
      if (rh.change_req.msg_id != 0 && h.id == rh.change_req.msg_id)
        amp_stop_req_timer(rh.change_req);
      else
        AMP_TRACE_ERROR("!!! identifiers in change notify and response are different");
      return;
    case AMP_GET_INFO_REQ:
      // This handler and the assoc one below take the length of the whole message including its
      // header, while the others get the data length alone.
      amp_process_rcvd_get_info_request(h.id, h.data.data(), i_rh, UINT16(h.len + AMP_SIG_HDR_LEN));
      return;
    case AMP_GET_AMP_ASSOC_REQ:
      amp_process_rcvd_get_amp_assoc_request(h.id, h.data.data(), i_rh, UINT16(h.len + AMP_SIG_HDR_LEN));
      return;
    case AMP_GET_INFO_RSP:
      on_get_info_rsp(rh, i_rh, h);
      return;
    case AMP_GET_AMP_ASSOC_RSP:
      on_get_assoc_rsp(rh, i_rh, h);
      return;
    case AMP_CREATE_PHYS_LINK_REQ:
    case AMP_CREATE_PHYS_LINK_RSP:
    case AMP_DISCONN_PHYS_LINK_REQ:
    case AMP_DISCONN_PHYS_LINK_RSP:
      // All four physical link messages go to one handler, which needs the code to tell them
      // apart.
      amp_pl_sig_ind(h.code, h.id, h.data.data(), h.len, i_rh);
      return;
    default:
      AMP_TRACE_ERROR("AMP - bad cmd code: 0x%02x", h.code);
      // The reject repeats the identifier of the unknown message, so the peer can match it to what
      // it sent.
      amp_send_command_reject(h.id, AMP_CMD_REJ_NOT_RECOGNISED, i_rh);
      return;
  }
}

}  // namespace

// Callers give up p_buf whatever is returned: it is freed here when L2CAP refuses it, and must not
// be touched after success either. TRUE means L2CAP accepted the message, not that the peer
// received it.
BOOLEAN amp_sig_send(const BD_ADDR bd_addr, BT_HDR* p_buf, UINT8 code) {
  if (!p_buf) return FALSE;
  DispAMPFrame(p_buf, FALSE, bd_addr);
  if (!L2CA_SendFixedChnlData(L2CAP_A2MP_CID, bd_addr, p_buf)) {
    AMP_TRACE_ERROR("AMP    failed to pass msg:0x%0x to L2CAP", code);
    GKI_freebuf(p_buf);
    return FALSE;
  }
  return TRUE;
}

// ---- writers ----------------------------------------------------------------

BOOLEAN amp_send_command_reject(UINT8 id, UINT16 reason, UINT16 i_rh) {
  // The host is checked before the message is built, so no buffer is allocated for one that cannot
  // be reached. The other writers that take a host index start the same way.
  if (!rh_at(i_rh)) return FALSE;
  return send_to_rh(i_rh, amp_sig_build_cmd_reject(id, reason), AMP_CMD_REJECT);
}

BOOLEAN amp_send_discov_request(tAMP_RHCB* p_rh, UINT16 mtu, const UINT16* p_mask, UINT8 count) {
  if (!p_rh || !p_mask || !p_rh->in_use) return FALSE;
  const UINT8 id = amp_next_msg_id(p_rh);
  BT_HDR* p = amp_sig_build_discover(AMP_DISCOVER_REQ, id, mtu, mtu, p_mask, count);
  // The identifier is recorded and the timer started only after a successful send; a failure
  // leaves discov_req as it was, with nothing new to wait for.
  if (!p || !amp_sig_send(p_rh->bd_addr, p, AMP_DISCOVER_REQ)) return FALSE;
  p_rh->discov_req.msg_id = id;
  // The parameter has to suit the timer type: the host record here, the controller record for the
  // BTU_TTYPE_AMP_RC_REQ timers.
  p_rh->discov_req.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_rh);
  btu_start_timer(&p_rh->discov_req.tle, BTU_TTYPE_AMP_RH_REQ, AMP_REQ_TOUT);
  return TRUE;
}

BOOLEAN amp_send_discov_response(UINT8 id, UINT16 peer_mtu, UINT16 own_mtu, const UINT16* p_mask, UINT8 count,
                                 const BD_ADDR bd_addr) {
  if (!bd_addr || !p_mask) return FALSE;
  UINT16 i_rh = amp_find_i_rh_by_bd_addr(bd_addr);
  if (i_rh == AMP_NO_RH) {
    AMP_TRACE_WARNING("AMP    Host with BDA: %08x%04x is not in use. Can't send the message", BDA_ARGS_AMP(bd_addr));
    return FALSE;
  }
  return send_to_rh(i_rh, amp_sig_build_discover(AMP_DISCOVER_RSP, id, own_mtu, peer_mtu, p_mask, count),
                    AMP_DISCOVER_RSP);
}

BOOLEAN amp_send_change_response(UINT8 id, UINT16 i_rh) {
  if (!rh_at(i_rh)) return FALSE;
  return send_to_rh(i_rh, amp_sig_build(AMP_CHANGE_RSP, id, {}), AMP_CHANGE_RSP);
}

BOOLEAN amp_send_get_info_request(UINT16 i_rh, UINT16 i_rc) {
  return send_rc_request(i_rh, i_rc, AMP_GET_INFO_REQ);
}

BOOLEAN amp_send_get_info_response(UINT8 id, UINT8 lc_id, UINT8 status, const tAMP_CTRLR_INFO* p_info, UINT16 i_rh) {
  if (!rh_at(i_rh)) return FALSE;
  return send_to_rh(i_rh, amp_sig_build_get_info_rsp(id, lc_id, status, p_info), AMP_GET_INFO_RSP);
}

BOOLEAN amp_send_get_amp_assoc_request(UINT16 i_rh, UINT16 i_rc) {
  return send_rc_request(i_rh, i_rc, AMP_GET_AMP_ASSOC_REQ);
}

BOOLEAN amp_send_get_amp_assoc_response(UINT8 id, UINT8 lc_id, UINT8 status, UINT16 len, const UINT8* p_assoc,
                                        UINT16 i_rh) {
  if (!rh_at(i_rh)) return FALSE;
  if (status != 0) len = 0;  // a failure carries no assoc
  return send_to_rh(i_rh, amp_sig_build_id_pair_assoc(AMP_GET_AMP_ASSOC_RSP, id, lc_id, status, len, p_assoc),
                    AMP_GET_AMP_ASSOC_RSP);
}

BOOLEAN amp_send_create_phys_link_response(UINT8 id, UINT8 lc_id, UINT8 rc_id, UINT8 status, UINT16 i_rh) {
  if (!rh_at(i_rh)) return FALSE;
  const UINT8 data[3] = {lc_id, rc_id, status};
  return send_to_rh(i_rh, amp_sig_build(AMP_CREATE_PHYS_LINK_RSP, id, data), AMP_CREATE_PHYS_LINK_RSP);
}

BOOLEAN amp_send_disconnect_phys_link_response(UINT8 id, UINT8 lc_id, UINT8 rc_id, UINT8 status, UINT16 i_rh) {
  if (!rh_at(i_rh)) return FALSE;
  const UINT8 data[3] = {lc_id, rc_id, status};
  return send_to_rh(i_rh, amp_sig_build(AMP_DISCONN_PHYS_LINK_RSP, id, data), AMP_DISCONN_PHYS_LINK_RSP);
}

// Starts an info or assoc request to one controller, with at most one of each kind outstanding.
// TRUE means that a response is awaited, either to a request sent now or to one sent earlier.
BOOLEAN amp_prep_get_request(tAMP_RHCB* p_rh, tAMP_RCCB* p_rc, UINT8 code) {
  if (code != AMP_GET_INFO_REQ && code != AMP_GET_AMP_ASSOC_REQ) {
    AMP_TRACE_ERROR("AMP amp_prep_get_request() rcv unexpected cmd 0x%02x", code);
    return FALSE;
  }
  // Both pointers must point into the arrays of amp_cb, because the indexes below are computed by
  // subtracting the array start. The controller must also belong to this very host.
  if (!p_rh || p_rh < &amp_cb.rh[0] || p_rh > &amp_cb.rh[AMP_MAX_REMOTE_HOSTS - 1]) {
    AMP_TRACE_ERROR("AMP amp_prep_get_request() invalid host index");
    return FALSE;
  }
  if (!p_rc || p_rc < &p_rh->rc[0] || p_rc > &p_rh->rc[AMP_MAX_REMOTE_CTRLRS - 1]) {
    AMP_TRACE_ERROR("AMP amp_prep_get_request() invalid remote controller index");
    return FALSE;
  }
  // Info and assoc requests have separate timers and identifiers, so one being outstanding does
  // not hold back the other.
  tAMP_REQ_TIMER& t = code == AMP_GET_INFO_REQ ? p_rc->info_req : p_rc->assoc_req;
  if (t.msg_id != 0) {
    AMP_TRACE_DEBUG("AMP amp_prep_get_request() Response is expected for Request 0x%02x, do not send it again", code);
    return TRUE;
  }
  if (!p_rc->in_use) {
    AMP_TRACE_WARNING("AMP amp_prep_get_request() remote controller is not in use");
    return FALSE;
  }
  const UINT16 i_rh = UINT16(p_rh - &amp_cb.rh[0]);
  const UINT16 i_rc = UINT16(p_rc - &p_rh->rc[0]);
  // Set before sending: 1 while the info is requested, 3 while the assoc is. A failed send leaves
  // this state in place, but msg_id stays 0, so a later call can try again.
  p_rc->state = code == AMP_GET_INFO_REQ ? 1 : 3;
  BOOLEAN sent = code == AMP_GET_INFO_REQ ? amp_send_get_info_request(i_rh, i_rc) : amp_send_get_amp_assoc_request(i_rh, i_rc);
  if (!sent) {
    AMP_TRACE_WARNING("AMP amp_prep_get_request() Failed to send Request 0x%02x to Ctrlr 0x%02x", code, p_rc->rc_id);
    return FALSE;
  }
  t.msg_id = p_rh->next_id;
  t.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_rc);
  btu_start_timer(&t.tle, BTU_TTYPE_AMP_RC_REQ, AMP_REQ_TOUT);
  return TRUE;
}

// ---- the reader ---------------------------------------------------------------

void amp_sig_data_ind(const BD_ADDR bd_addr, BT_HDR* p_buf) {
  // From here on this function owns p_buf, and every way out below releases it once.
  if (!p_buf) return;
  if (!bd_addr) {
    GKI_freebuf(p_buf);
    return;
  }
  DispAMPFrame(p_buf, TRUE, bd_addr);
  std::span<const UINT8> frame(bt_hdr_data(p_buf), p_buf->len);
  // The code and length fields are read straight from the frame below, so a frame shorter than the
  // header has to be dropped first.
  if (frame.size() < AMP_SIG_HDR_LEN) {
    AMP_TRACE_ERROR("AMP    Rcvd A2MP frame of %u bytes, shorter than its header - drop it", unsigned(frame.size()));
    GKI_freebuf(p_buf);
    return;
  }
  const UINT8 code = frame[0];
  // The length field is little-endian: bytes 2 and 3 holding 09 01 declare 0x0109, or 265, bytes
  // of data.
  const UINT16 declared = UINT16(frame[2] | (frame[3] << 8));
  UINT16 i_rh = amp_find_i_rh_by_bd_addr(bd_addr);
  if (i_rh == AMP_NO_RH) {
    // A Discover Request is the only message that may come from a device without a record, since
    // it can arrive before the channel indication does.
    if (code != AMP_DISCOVER_REQ) {
      AMP_TRACE_WARNING("AMP  Rcvd AMP message from unknown BDA: %02x-%02x-%02x-%02x-%02x-%02x", bd_addr[0],
                        bd_addr[1], bd_addr[2], bd_addr[3], bd_addr[4], bd_addr[5]);
      GKI_freebuf(p_buf);
      return;
    }
  }
  // Added in 32 bits, because a declared 0xFFFF plus the header would wrap to a small number in 16
  // bits and pass the MTU test.
  const UINT32 whole = UINT32(declared) + AMP_SIG_HDR_LEN;
  // A host without a record has no peer_mtu yet, so the default AMP_A2MP_MTU stands in for it.
  const UINT16 peer_mtu = i_rh == AMP_NO_RH ? AMP_A2MP_MTU : amp_cb.rh[i_rh].peer_mtu;
  if (whole > peer_mtu || whole > amp_cb.a2mp_mtu || frame.size() > amp_cb.a2mp_mtu) {
    AMP_TRACE_ERROR("AMP    Rcvd A2MP message of %u bytes is longer than the MTU - drop it", unsigned(whole));
    GKI_freebuf(p_buf);
    return;
  }
  tAMP_SIG_HDR h;
  if (!amp_sig_read_hdr(frame, h)) {
    // Every handler reads only what arrived: a declared length that is not
    // what follows the header drops the frame.
    AMP_TRACE_ERROR("AMP    Rcvd A2MP message 0x%02x declaring 0x%04x bytes with 0x%04x received - drop it", code,
                    declared, unsigned(frame.size() - AMP_SIG_HDR_LEN));
    GKI_freebuf(p_buf);
    return;
  }
  if (i_rh == AMP_NO_RH) {
    // The record is added only after all length checks, so a malformed Discover Request does not
    // use up a slot.
    i_rh = amp_add_rh(bd_addr);
    if (i_rh == AMP_NO_RH) {
      AMP_TRACE_WARNING("AMP  no remote host record free for BDA: %08x%04x - drop the Discover Request",
                        BDA_ARGS_AMP(bd_addr));
      GKI_freebuf(p_buf);
      return;
    }
    // State 3 notes that the peer's request came before the channel indication;
    // amp_sign_connect_ind looks for it and moves the host to 1.
    amp_cb.rh[i_rh].sign_state = 3;
  }
  dispatch(amp_cb.rh[i_rh], i_rh, h);
  // Released only after dispatch has returned, so the frame stays valid while the handlers run.
  GKI_freebuf(p_buf);
}

// ---- the channel up and down -----------------------------------------------

void amp_sign_connect_ind(const BD_ADDR bd_addr, BOOLEAN connected, UINT16) {
  if (!bd_addr) return;
  UINT16 i_rh = amp_find_i_rh_by_bd_addr(bd_addr);
  if (connected) {
    if (i_rh != AMP_NO_RH) {
      tAMP_RHCB& rh = amp_cb.rh[i_rh];
      // A known host is expected here only in state 3. In any other state its channel is already
      // up, and going on would send a second Discover Request.
      if (rh.sign_state != 3) {
        AMP_TRACE_DEBUG("AMP   Ignore connection request. Sign Conn already exists with this BDA");
        return;
      }
      AMP_TRACE_DEBUG("AMP   Rcvd DISCOVER REQ from BDA before AMP sign chan ind.");
      rh.sign_state = 1;
    } else {
      i_rh = amp_add_rh(bd_addr);
      if (i_rh == AMP_NO_RH) {
        AMP_TRACE_WARNING("AMP   no remote host record free for BDA: %08x%04x", BDA_ARGS_AMP(bd_addr));
        return;
      }
      amp_cb.rh[i_rh].sign_state = 1;
    }
    // Both paths meet here, so our own discovery is sent even when the peer has already started
    // its own.
    amp_send_discov_request(&amp_cb.rh[i_rh], amp_cb.a2mp_mtu, kOwnMask, 1);
    L2CA_SetIdleTimeoutByBdAddr(bd_addr, kA2mpIdleTout);
    return;
  }
  // With a record present, this is an established host going away; without one, the channel never
  // came up for this device.
  if (i_rh != AMP_NO_RH) {
    amp_remove_rh(bd_addr);
    return;
  }
  // No host yet: a record only for the moment, so that the channels
  // waiting on the device hear that it has no AMP manager.
  const UINT8 count = amp_cb.num_rh;
  // The absence handler works on a host index, so the device needs a slot while it runs. If none
  // is free, the waiting channels are not told and only the warning remains.
  i_rh = amp_add_rh(bd_addr);
  if (i_rh == AMP_NO_RH) {
    AMP_TRACE_WARNING("AMP   Can't temporary add remote host");
    return;
  }
  AMP_TRACE_DEBUG("AMP   AMP signaling is absent on rem host");
  amp_amp_mgr_is_absent_on_rh(i_rh);
  // The slot is blanked and the old count put back by hand, which undoes the temporary record
  // without going through amp_remove_rh.
  amp_cb.rh[i_rh] = tAMP_RHCB{};
  amp_cb.num_rh = count;
}
