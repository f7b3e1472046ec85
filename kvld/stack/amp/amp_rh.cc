// Remote hosts: their records, the A2MP identifiers of requests to them,
// the lookups of a host's controllers by id and by outstanding request, and
// what the hosts' A2MP messages do to them.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sig_pdu.h"
#include "stack/btm/btm_int.h"

namespace {

// The range test runs before the array is read, so an index past the table is refused instead of
// followed. A record that has been given back is refused too.
bool valid_rh(UINT16 i_rh) { return i_rh < AMP_MAX_REMOTE_HOSTS && amp_cb.rh[i_rh].in_use; }

// Shared scan behind the two amp_match functions: the member pointer selects which request of a
// controller is compared. The result is the controller's slot in rh.rc, not its rc_id.
UINT8 match_msg_id(UINT16 i_rh, UINT8 msg_id, tAMP_REQ_TIMER tAMP_RCCB::* req) {
  // Id 0 marks a request slot with nothing outstanding, since amp_stop_req_timer writes it there.
  // Without this test a message with id 0 would match the first idle controller.
  if (!valid_rh(i_rh) || msg_id == 0) return AMP_NO_INDEX;
  const tAMP_RHCB& rh = amp_cb.rh[i_rh];
  for (UINT8 i = 0; i < AMP_MAX_REMOTE_CTRLRS; ++i)
    if (rh.rc[i].in_use && (rh.rc[i].*req).msg_id == msg_id) return i;
  return AMP_NO_INDEX;
}

}  // namespace

// The slot is not reserved here. It stays free until amp_add_rh sets in_use, so the two steps must
// not be separated by another search.
UINT16 amp_find_rhcb_free() {
  for (UINT16 i = 0; i < AMP_MAX_REMOTE_HOSTS; ++i)
    if (!amp_cb.rh[i].in_use) return i;
  return AMP_NO_RH;
}

// Expects an address that has no record yet, as the table is not searched for it here. A full
// table gives AMP_NO_RH and changes nothing.
UINT16 amp_add_rh(const BD_ADDR bd_addr) {
  AMP_TRACE_DEBUG("AMP   Adding remote host BDA: %02x-%02x-%02x-%02x-%02x-%02x", bd_addr[0], bd_addr[1], bd_addr[2],
                  bd_addr[3], bd_addr[4], bd_addr[5]);
  UINT16 i = amp_find_rhcb_free();
  if (i == AMP_NO_RH) return AMP_NO_RH;
  tAMP_RHCB& rh = amp_cb.rh[i];
  // Clears whatever the previous user of the slot left. Its timers must already be stopped by
  // then, which amp_remove_rh_by_ind does before it frees a record.
  rh = tAMP_RHCB{};
  rh.in_use = TRUE;
  std::memcpy(rh.bd_addr, bd_addr, BD_ADDR_LEN);
  rh.br_as_run = 0;
  // The minimum A2MP MTU stands in until a discover request or response brings the peer's own
  // value.
  rh.peer_mtu = AMP_A2MP_MTU;
  rh.peer_ext_feat = 0;
  // Kept equal to the number of records in use; amp_remove_rh_by_ind takes it down again, and
  // amp_has_change_notify_to_send does nothing while it is 0.
  ++amp_cb.num_rh;
  return i;
}

// in_use is tested before the address, because a match on a record not in use must not count.
UINT16 amp_find_i_rh_by_bd_addr(const BD_ADDR bd_addr) {
  for (UINT16 i = 0; i < AMP_MAX_REMOTE_HOSTS; ++i)
    if (amp_cb.rh[i].in_use && std::memcmp(amp_cb.rh[i].bd_addr, bd_addr, BD_ADDR_LEN) == 0) return i;
  return AMP_NO_RH;
}

tAMP_RHCB* amp_find_p_rh_by_bd_addr(const BD_ADDR bd_addr) {
  UINT16 i = amp_find_i_rh_by_bd_addr(bd_addr);
  return i == AMP_NO_RH ? nullptr : &amp_cb.rh[i];
}

// The pointer leads into the host's record and should not be kept across
// amp_process_change_notify, which may move another controller into the same slot.
tAMP_RCCB* amp_find_rc_by_rh_rc_id(UINT16 i_rh, UINT8 rc_id) {
  if (!valid_rh(i_rh)) return nullptr;
  for (auto& rc : amp_cb.rh[i_rh].rc)
    if (rc.in_use && rc.rc_id == rc_id) return &rc;
  return nullptr;
}

UINT8 amp_match_get_info_msg_id(UINT16 i_rh, UINT8 msg_id) { return match_msg_id(i_rh, msg_id, &tAMP_RCCB::info_req); }

UINT8 amp_match_get_amp_assoc_msg_id(UINT16 i_rh, UINT8 msg_id) {
  return match_msg_id(i_rh, msg_id, &tAMP_RCCB::assoc_req);
}

// Gives ids 1 to 255 in a ring: 254 is followed by 255, then 1. 0 is skipped because it means "no
// request outstanding"; a null host gets 0.
UINT8 amp_next_msg_id(tAMP_RHCB* p_rh) {
  if (!p_rh) return 0;
  p_rh->next_id = UINT8(p_rh->next_id == 255 ? 1 : p_rh->next_id + 1);
  return p_rh->next_id;
}

// ---- what A2MP messages carry ------------------------------------------------

namespace {

// Turns an index from outside into a record, or null when it is out of range or not in use, so the
// message handlers need a single test.
tAMP_RHCB* host(UINT16 i_rh) { return valid_rh(i_rh) ? &amp_cb.rh[i_rh] : nullptr; }

// A remote controller's record given back; its timers stopped first, since
// a cleared entry still in a timer list would break the list.
void release_rc(tAMP_RCCB& rc) {
  amp_stop_req_timer(rc.info_req);
  amp_stop_req_timer(rc.assoc_req);
  amp_stop_req_timer(rc.as_timer);
  rc = tAMP_RCCB{};
}

// Entry e is read as id, type and status in its first three bytes. Records are packed: the new one
// goes to slot num_rc, directly after those stored, and a full host keeps what it has.
void add_rc(tAMP_RHCB& rh, UINT16 i_rh, const UINT8* e) {
  if (rh.num_rc >= AMP_MAX_REMOTE_CTRLRS) {
    AMP_TRACE_ERROR("AMP    amp_add_rc() rcvd p_rc == NULL");
    return;
  }
  tAMP_RCCB& rc = rh.rc[rh.num_rc];
  // Clears the slot through release_rc rather than by plain assignment, so that no timer is still
  // linked when the record is overwritten.
  release_rc(rc);
  rc.rc_id = e[0];
  rc.type = e[1];
  rc.status = e[2];
  rc.in_use = TRUE;
  // The way back to the host: amp_rc_auto_sw_tout receives just the controller record from its
  // timer and finds the host by this index.
  rc.i_rh = i_rh;
  ++rh.num_rc;
}

// A copy of a received controller list that the check may rewrite; the
// number of usable entries (0: rejected).
UINT8 checked_list(const UINT8* p_list, UINT16 size, std::vector<UINT8>& out) {
  out.assign(p_list, p_list + size);
  return amp_num_entries_in_ctrlr_list(out.data(), size);
}

bool same_addr(const tAMP_LLCB& l, const tAMP_RHCB& rh) {
  return std::memcmp(l.bd_addr, rh.bd_addr, BD_ADDR_LEN) == 0;
}

template <class F>
void feed_channels(F&& pick, UINT16 event) {
  for (auto& l : amp_cb.llcb)
    if (l.in_use && pick(l)) amp_ll_sm_exec(&l, event, nullptr);
}

// Scales the total bandwidth by the controller's status: of a total of 1000, status 3 leaves 150,
// 4 leaves 500 and 5 leaves 850. Statuses 0, 2 and those above 6 count as no bandwidth.
// Multiplying before dividing keeps the precision of small totals.
UINT32 usable_bw(UINT8 status, UINT32 total) {
  switch (status) {
    case 1:
    case 6: return total;
    case 3: return total * 15 / 100;
    case 4: return total * 50 / 100;
    case 5: return total * 85 / 100;
    default: return 0;
  }
}

// The channels a host's lost controller leaves: AMP-only ones waiting or
// moving towards it are dropped.
void drop_channels_of_rc(UINT16 i_rh, UINT16 i_rc) {
  for (auto& l : amp_cb.llcb) {
    // Channels are matched by slot index, so this has to run while i_rc still stands for the lost
    // controller, before another record is moved into the slot.
    if (!l.in_use || l.i_rh != i_rh || l.i_rc != i_rc) continue;
    if (l.criteria == AMP_USE_AMP_ONLY) {
      AMP_TRACE_WARNING("AMP    CID 0x%04x requests AMP only and has to be disconnected", l.cid);
      // The CID is copied because the callback and the two calls after it may change or release
      // the channel record. The owner is told first, then the channel is disconnected, and the
      // record is given back last.
      const UINT16 cid = l.cid;
      const tAMP_APPL_INFO* cb = l.p_rcb ? &l.p_rcb->cb_info : nullptr;
      if (cb && cb->Disconnect_Ind_Cb) cb->Disconnect_Ind_Cb(cid, FALSE);
      L2CA_DisconnectReq(cid);
      amp_deallocate_llcb(cid);
    } else if (l.state == LOG_LINK_OPERATIONAL) {
      // Moves back to BR/EDR arrive with the channel moves.
      AMP_TRACE_WARNING("AMP    No AMP connections, CID 0x%04x is moved to BR/EDR", l.cid);
    }
  }
}

}  // namespace

// Clearing msg_id makes a late response unmatched in match_msg_id. For as_timer and br_as_timer
// the same field is a flag (pause running, threshold reached), so stopping those timers resets
// that flag as well.
void amp_stop_req_timer(tAMP_REQ_TIMER& t) {
  btu_stop_timer(&t.tle);
  t.msg_id = 0;
}

// The old controllers are dropped before the message is parsed, so a rejected response leaves the
// host with none. TRUE means at least one controller was stored.
BOOLEAN amp_save_discover_response(const UINT8* p_data, UINT16 size, UINT16 i_rh, UINT8 mask_words) {
  tAMP_RHCB* p_rh = host(i_rh);
  if (!p_rh || !p_data) return FALSE;
  // State 2 is what makes amp_process_discover_request compare the MTU of a later request with the
  // stored one.
  p_rh->sign_state = 2;
  for (auto& rc : p_rh->rc) release_rc(rc);
  p_rh->num_rc = 0;
  tAMP_DISCOVER d;
  switch (amp_sig_parse_discover_rsp(std::span<const UINT8>(p_data, size), d)) {
    case AMP_DSCV_BAD_LEN:
      AMP_TRACE_ERROR("AMP    Rcvd discover response with wrong data size 0x%02x - drop the response", size);
      return FALSE;
    case AMP_DSCV_SMALL_MTU:
      // The peer keeps the smallest MTU there is rather than a smaller one.
      AMP_TRACE_ERROR("AMP    Rcvd discover response with mtu size = %d (less than minimum = %d)", d.mtu,
                      AMP_A2MP_MTU);
      return FALSE;
    case AMP_DSCV_BAD_MASK:
      AMP_TRACE_ERROR("AMP    Can't find the end of extended feature mask in the received Discover Response");
      return FALSE;
    case AMP_DSCV_OK:
      break;
  }
  // The MTU and features are kept even if the controller list is refused further down.
  p_rh->peer_mtu = d.mtu;
  // With no mask words to go by, the features are stored as 0 instead of the parsed value.
  p_rh->peer_ext_feat = mask_words ? d.ext_feat : 0;
  std::vector<UINT8> list;
  UINT8 n = checked_list(d.ctrlr_list.data(), UINT16(d.ctrlr_list.size()), list);
  if (n == 0) {
    AMP_TRACE_ERROR("AMP    Controller list in Discover Response doesn't look right - drop the message");
    return FALSE;
  }
  // Entry 0 is the peer's BR/EDR controller in an A2MP list and gets no record. With n = 3,
  // entries 1 and 2 are stored.
  for (UINT8 i = 1; i < n; ++i) add_rc(*p_rh, i_rh, &list[AMP_CTRLR_ENTRY_LEN * i]);
  // A list of just the BR/EDR entry passes the check with n = 1, yet gives FALSE: the peer has no
  // AMP controller to use.
  return p_rh->num_rc > 0;
}

// The request is answered on every path past the first test: with a response if it parses and
// agrees with what is known, otherwise with a command reject. The host's MTU and features change
// only in the first case.
BOOLEAN amp_process_discover_request(const UINT8* p_data, UINT16 size, UINT16 i_rh, UINT8 id, UINT8 mask_words) {
  tAMP_RHCB* p_rh = host(i_rh);
  if (!p_rh || !p_data) return FALSE;
  tAMP_DISCOVER d;
  bool ok = false;
  switch (amp_sig_parse_discover_req(std::span<const UINT8>(p_data, size), d)) {
    case AMP_DSCV_BAD_LEN:
      AMP_TRACE_WARNING("AMP    Wrong data length (0x%02x) in Discover Request from BDA: %08x%04x", size,
                        BDA_ARGS_AMP(p_rh->bd_addr));
      break;
    case AMP_DSCV_SMALL_MTU:
      AMP_TRACE_WARNING("AMP    MTU size (0x%02x) in Discover Request from BDA: %08x%04x is too small", d.mtu,
                        BDA_ARGS_AMP(p_rh->bd_addr));
      break;
    case AMP_DSCV_BAD_MASK:
      AMP_TRACE_WARNING("AMP    Data and data size do not match in Dscv Req (0x%02x) from BDA: %08x%04x", size,
                        BDA_ARGS_AMP(p_rh->bd_addr));
      break;
    case AMP_DSCV_OK:
      ok = true;
      // A peer has to announce the same MTU in both directions. If its response gave 800 and its
      // request now says 1000, the request is rejected; without an earlier response there is
      // nothing to compare.
      if (p_rh->sign_state == 2 && p_rh->peer_mtu != d.mtu) {
        AMP_TRACE_WARNING("AMP    Different MTU size in Dscv Req (0x%02x) and Dscv Rsp (0x%02x) from BDA: %08x%04x",
                          d.mtu, p_rh->peer_mtu, BDA_ARGS_AMP(p_rh->bd_addr));
        ok = false;
      }
      break;
  }
  if (!ok) {
    amp_send_command_reject(id, AMP_CMD_REJ_NOT_RECOGNISED, i_rh);
    // Channels waiting for an AMP link to this host are sent on to BR/EDR, so that they don't go
    // on waiting after the exchange was refused.
    amp_use_br_edr_for_all_on_rh(i_rh);
    return FALSE;
  }
  p_rh->peer_mtu = d.mtu;
  p_rh->peer_ext_feat = mask_words ? d.ext_feat : 0;
  // From here on amp_has_change_notify_to_send includes this host; peers that never sent a valid
  // discover request are not notified.
  p_rh->discov_rcvd = TRUE;
  return amp_send_discov_response(id, p_rh->peer_mtu, amp_cb.a2mp_mtu, &amp_cb.ext_feat_mask, 1, p_rh->bd_addr);
}

// A wrong state or a nonzero status ends early and stores none of the values. A wrong size or
// controller id is noted in fault: the values are stored and the state advances, but the caller
// gets FALSE.
BOOLEAN amp_save_get_info_response(UINT16 i_rh, UINT16 i_rc, UINT16 size, const UINT8* p_data) {
  tAMP_RHCB* p_rh = host(i_rh);
  if (!p_rh || i_rc >= AMP_MAX_REMOTE_CTRLRS || !p_data) return FALSE;
  tAMP_RCCB& rc = p_rh->rc[i_rc];
  if (!rc.in_use) {
    AMP_TRACE_ERROR("!!! AMP MGR: Received Get Amp Info response being not_in_use (the state %d)", rc.state);
    rc.in_use = TRUE;
  }
  // A controller's state orders the exchange: an info response is taken in state 1 and leads to 2,
  // an assoc response is taken in state 3 and leads to 4. A response in another state was not
  // asked for.
  if (rc.state != 1) {
    AMP_TRACE_ERROR("!!! AMP MGR: Unsolicited Get Info response from i_rh 0x%02x, i_rc 0x%02x in the state 0x%02x",
                    i_rh, i_rc, rc.state);
    return FALSE;
  }
  bool fault = false;
  if (size != AMP_GET_INFO_RSP_LEN) {
    AMP_TRACE_ERROR("!!! AMP MGR: Expected Get Info response size 0x%04x received size 0x%04x from i_rh 0x%02x, "
                    "i_rc 0x%02x", AMP_GET_INFO_RSP_LEN, size, i_rh, i_rc);
    fault = true;
  }
  // Read from a zeroed copy of the fixed size: a short response gives 0 in
  // the fields it lacks, never bytes beyond what arrived.
  std::array<UINT8, AMP_GET_INFO_RSP_LEN> fixed{};
  std::memcpy(fixed.data(), p_data, std::min<size_t>(size, fixed.size()));
  tAMP_GET_INFO_RSP r;
  amp_sig_parse_get_info_rsp(fixed, r);
  if (r.ctrl_id != rc.rc_id) {
    AMP_TRACE_ERROR("!!! AMP MGR: i_rh 0x%02x, i_rc 0x%02x. Expected in Get Info response CtrlrId 0x%02x, received "
                    "0x%02x", i_rh, i_rc, rc.rc_id, r.ctrl_id);
    fault = true;
  }
  if (r.status != 0) {
    AMP_TRACE_ERROR("!!! AMP MGR: amp_save_get_info_response status % d", r.status);
    return FALSE;
  }
  rc.total_bw = r.total_bw;
  rc.max_guar_bw = r.max_guar_bw;
  rc.min_latency = r.min_latency;
  rc.pal_caps = r.pal_cap;
  rc.max_assoc_len = r.max_assoc_len;
  if (r.pal_cap > 1)
    AMP_TRACE_WARNING("!!! AMP MGR: i_rh %d, i_rc %d. PAL capability in Get Info response is 0x%04x.", i_rh, i_rc,
                      r.pal_cap);
  // Until this is set, amp_find_best_amp_ctrlr_pair counts the controller's bandwidth as 0.
  rc.info_valid = TRUE;
  rc.state = 2;
  return !fault;
}

// The checks come before the copy, so a refused response leaves the state and assoc_buf as they
// were, and the same response can still be accepted later in state 3.
BOOLEAN amp_save_get_assoc_response(tAMP_RCCB* p_rc, UINT16 size, const UINT8* p_data) {
  if (!p_rc || !p_data) return FALSE;
  if (!p_rc->in_use) {
    AMP_TRACE_ERROR("!!! AMP MGR: Received Get Amp ASSOC response being not_in_use (the state %d)", p_rc->state);
    p_rc->in_use = TRUE;
  }
  if (p_rc->state != 3) {
    AMP_TRACE_ERROR("!!! AMP MGR: Unsolicited Get Amp ASSOC response in the state %d", p_rc->state);
    return FALSE;
  }
  tAMP_ID_PAIR_ASSOC a;
  if (!amp_sig_parse_id_pair_assoc(std::span<const UINT8>(p_data, size), a)) {
    AMP_TRACE_ERROR("!!! AMP MGR: Get Amp ASSOC response of 0x%04x bytes is too short", size);
    return FALSE;
  }
  // Written ahead of the checks, so it describes assoc_buf reliably only once state 4 is reached.
  p_rc->assoc_len = UINT16(a.assoc.size());
  // The limit comes from the info response, which therefore has to be saved first. An assoc of
  // exactly the maximum passes: with a limit of 600, 600 bytes are taken and 601 refused.
  if (p_rc->assoc_len > p_rc->max_assoc_len) {
    AMP_TRACE_WARNING("!!! AMP MGR: AMP ASSOC size: received %04d, Get Info Rsp gives MAX %04x", p_rc->assoc_len,
                      p_rc->max_assoc_len);
    return FALSE;
  }
  if (a.first != p_rc->rc_id) {
    AMP_TRACE_ERROR("!!! AMP MGR: In Get ASSOC CtrlrId is 0x%02x, in Discover it is 0x%02x", a.first, p_rc->rc_id);
    return FALSE;
  }
  if (a.second != 0) {
    AMP_TRACE_ERROR("!!! AMP MGR: In Get AMP ASSOC status is 0x%04x", a.second);
    return FALSE;
  }
  if (!p_rc->assoc_buf.empty()) AMP_TRACE_ERROR("!!! AMP MGR: saved AMP ASSOC for remote controller was not released");
  // assign copies the bytes, so the record doesn't depend on the message buffer, and replaces an
  // assoc left over from before.
  p_rc->assoc_buf.assign(a.assoc.begin(), a.assoc.end());
  p_rc->state = 4;
  return TRUE;
}

// Gives the channels bound to this host and controller their next event. TRUE means at least one
// was fed; FALSE covers bad indices, no usable pair and no channel ready.
BOOLEAN amp_start_rcs_assoc_collect(UINT16 i_rh, UINT16 i_rc) {
  if (i_rh >= AMP_MAX_REMOTE_HOSTS || i_rc >= AMP_MAX_REMOTE_CTRLRS) {
    AMP_TRACE_ERROR("amp_start_rcs_assoc_collect() out of range i_rh = 0x%04x, i_rc = 0x%04x", i_rh, i_rc);
    return FALSE;
  }
  tAMP_LCCB* p_lc = nullptr;
  tAMP_RCCB* p_rc = nullptr;
  // Only the existence of a pair matters here; the events below use the channel's own indices, not
  // the pair found. A cleared host record fails this test as well, since its num_rc is 0.
  if (!amp_find_best_amp_ctrlr_pair(&amp_cb.rh[i_rh], 0, &p_lc, &p_rc)) return FALSE;
  AMP_TRACE_DEBUG("AMP    in amp_start_rcs_assoc_collect() i_rh = 0x%04x, i_rc = 0x%04x", i_rh, i_rc);
  BOOLEAN fed = FALSE;
  for (auto& l : amp_cb.llcb) {
    if (!l.in_use || l.i_rh != i_rh || l.i_rc != i_rc) continue;
    AMP_TRACE_DEBUG("AMP    in amp_start_rcs_assoc_collect() for CID 0x%04x: criteria = 0x%08x, state = 0x%02x, "
                    "subst = 0x%02x", l.cid, l.criteria, l.state, l.subst);
    // An AMP-only channel in this substate has its request sent now, while a channel already
    // moving in substate 1 tries its move again. Channels in other states are left alone and don't
    // count as fed.
    if (l.state == AMP_LOG_LINK_WAITING && l.subst == 3 && l.criteria == AMP_USE_AMP_ONLY) {
      tAMP_PAIR_IDX pair{l.i_lc, l.i_rh, l.i_rc};
      amp_ll_sm_exec(&l, UL__SEND_AMP_INFO_ASSOC_REQ, &pair);
      fed = TRUE;
    } else if (l.state == LOG_LINK_MOVING && l.subst == 1) {
      amp_ll_sm_exec(&l, UL__TRY_TO_MOVE_TO_AMP, nullptr);
      fed = TRUE;
    }
  }
  return fed;
}

// Tells the host's channels that a better pair exists and returns how many were given an event.
// Null pointers or ones outside the tables give 0.
UINT8 amp_new_best_pair(tAMP_LCCB* p_lc, tAMP_RHCB* p_rh, tAMP_RCCB* p_rc) {
  if (!p_lc || !p_rh || !p_rc) {
    AMP_TRACE_ERROR("AMP    amp_new_best_pair() p_lc and/or p_rh and/or p_rc is NULL");
    return 0;
  }
  // amp_lc is the one local controller, so its index is 0 and a pointer to anything else is
  // refused.
  const UINT16 i_lc = p_lc == &amp_lc ? 0 : AMP_NO_INDEX;
  // Pointers become indices by their distance from the start of the array, so p_rc must belong to
  // the same p_rh; a record copied elsewhere would give a meaningless index.
  const UINT16 i_rh = UINT16(p_rh - &amp_cb.rh[0]);
  const UINT16 i_rc = UINT16(p_rc - &p_rh->rc[0]);
  if (i_lc != 0 || i_rh >= AMP_MAX_REMOTE_HOSTS || i_rc >= AMP_MAX_REMOTE_CTRLRS) {
    AMP_TRACE_ERROR("AMP    amp_new_best_pair() out of range i_lc = 0x%04x, i_rh = 0x%04x, i_rc = 0x%04x", i_lc, i_rh,
                    i_rc);
    return 0;
  }
  UINT8 found = 0;
  for (auto& l : amp_cb.llcb) {
    // Only this host's channels: a pair towards one peer says nothing of
    // another's.
    if (!l.in_use || !same_addr(l, *p_rh)) continue;
    // A channel on BR/EDR tries to move unless its criteria rule AMP out, while an AMP-only
    // channel still waiting in substate 1 or 2 asks for the controller's data. Substate 3 is left
    // to amp_start_rcs_assoc_collect.
    if (l.state == BR_EDR && l.criteria != AMP_USE_AMP_NEVER) {
      AMP_TRACE_DEBUG("AMP    amp_new_best_pair()  try to move BDA: %08x%04x CID:0x%04x to AMP",
                      BDA_ARGS_AMP(l.bd_addr), l.cid);
      amp_ll_sm_exec(&l, UL__TRY_TO_MOVE_TO_AMP, nullptr);
      ++found;
    } else if (l.state == AMP_LOG_LINK_WAITING && (l.subst == 1 || l.subst == 2) &&
               l.criteria == AMP_USE_AMP_ONLY) {
      AMP_TRACE_DEBUG("AMP    amp_new_best_pair()  send AMP request for Info/ASSOC to BDA: %08x%04x for CID:0x%04x",
                      BDA_ARGS_AMP(l.bd_addr), l.cid);
      // A local that is gone after this turn of the loop; the state machine may use it during the
      // call but must not hold on to its address.
      tAMP_PAIR_IDX pair{0, i_rh, i_rc};
      amp_ll_sm_exec(&l, UL__SEND_AMP_INFO_ASSOC_REQ, &pair);
      ++found;
    }
  }
  AMP_TRACE_DEBUG("AMP    in amp_new_best_pair() number_found = 0x%02x", found);
  return found;
}

// First keeps the best candidate of each controller type on both sides, then picks a type that
// both sides have. The two outputs are written only when TRUE is returned. An exclude_rc_id of 0
// excludes nobody.
BOOLEAN amp_find_best_amp_ctrlr_pair(tAMP_RHCB* p_rh, UINT8 exclude_rc_id, tAMP_LCCB** pp_lc, tAMP_RCCB** pp_rc) {
  if (!p_rh) {
    AMP_TRACE_ERROR("AMP    amp_find_best_amp_ctrlr_pair() p_rh == NULL");
    return FALSE;
  }
  if (!pp_lc) {
    AMP_TRACE_ERROR("AMP    amp_find_best_amp_ctrlr_pair() pp_best_lc == NULL");
    return FALSE;
  }
  if (!pp_rc) {
    AMP_TRACE_ERROR("AMP    amp_find_best_amp_ctrlr_pair() pp_best_rc == NULL");
    return FALSE;
  }
  if (amp_cb.lcs_num == 0 || p_rh->num_rc == 0) return FALSE;
  struct Cand {
    bool set = false;
    UINT32 bw = 0;
    UINT8 status = 0;
    tAMP_RCCB* rc = nullptr;
  };
  // Slot 0 stays unset because type 0 is skipped on both sides. The types are compared with
  // AMP_CTRLR_TYPE_MAX before they are used as an index here.
  std::array<Cand, 3> lc{}, rc{};  // by controller type 1 and 2
  const UINT8 lt = amp_lc.info.ctrlr_type;
  if (lt > AMP_CTRLR_TYPE_MAX) {
    AMP_TRACE_ERROR("AMP    To support ctrlr type 0x%02x the system must be rebuild", lt);
  } else if (lt != 0) {
    lc[lt] = {true, usable_bw(amp_lc.info.amp_status, amp_lc.info.total_bw), amp_lc.info.amp_status, nullptr};
  }
  for (auto& r : p_rh->rc) {
    // State 5 keeps a controller out of the choice until amp_process_change_notify puts it back to
    // 0 on a usable new status.
    if (!r.in_use || r.state == 5 || (exclude_rc_id != 0 && r.rc_id == exclude_rc_id)) continue;
    if (r.type > AMP_CTRLR_TYPE_MAX) {
      AMP_TRACE_ERROR("AMP    To support ctrlr type 0x%02x the system must be rebuild", r.type);
      break;
    }
    if (r.type == 0) continue;
    // Without an info response the controller competes with 0 but can still be picked, which is
    // needed because its info is requested only after it has been chosen.
    UINT32 bw = r.info_valid ? usable_bw(r.status, r.total_bw) : 0;
    Cand& c = rc[r.type];
    // The strict comparison keeps the earlier controller on a tie: 100 followed by 100 stays with
    // the first. A candidate with status 2 gives way to the next one of its type, even one with no
    // more bandwidth.
    if (!c.set || c.bw < bw || c.status == 2) c = {true, bw, r.status, &r};
  }
  int pick = 0;
  if (lc[1].set && rc[1].set) pick = 1;
  // amp_lc fills one of lc[1] and lc[2] at most, so the pick is its type whenever the host has a
  // controller of that type. The bandwidth comparison would decide only with both types paired,
  // and then type 2 must be faster at both ends.
  if (lc[2].set && rc[2].set && (pick == 0 || (lc[2].bw > lc[1].bw && rc[2].bw > rc[1].bw))) pick = 2;
  if (pick == 0) {
    AMP_TRACE_DEBUG("amp_find_best_amp_ctrlr_pair()  No AMP ctrlrs found");
    return FALSE;
  }
  *pp_lc = &amp_lc;
  *pp_rc = rc[pick].rc;
  AMP_TRACE_DEBUG("amp_find_best_amp_ctrlr_pair()  Found pair: LC_ID = 0x%02x, RC_ID = 0x%02x", amp_lc.lc_id,
                  rc[pick].rc->rc_id);
  return TRUE;
}

// Decides the direction of a move from where the channel is now: an operational AMP channel gets
// the pair 0, 0, meaning BR/EDR, and a BR/EDR channel gets the ids of the best pair. In other
// states there is no move and the outputs stay untouched.
BOOLEAN amp_find_pair_to_move_to(UINT16 cid, UINT8* p_lc_id, UINT8* p_rc_id) {
  tAMP_LLCB* p = amp_find_llcb_by_cid(cid);
  if (!p || !p_lc_id || !p_rc_id) return FALSE;
  // The auto-switch bit is masked off so that a level compares equal with or without it.
  const tAMP_CRITERIA level = p->criteria & ~AMP_AUTO_SWITCH_BIT;
  if (p->state == LOG_LINK_OPERATIONAL) {
    if (level == AMP_USE_AMP_ONLY) return FALSE;
    *p_lc_id = 0;
    *p_rc_id = 0;
    return TRUE;
  }
  if (p->state != BR_EDR || level == AMP_USE_AMP_NEVER) return FALSE;
  tAMP_RHCB* rh = amp_find_p_rh_by_bd_addr(p->bd_addr);
  tAMP_LCCB* lc = nullptr;
  tAMP_RCCB* rc = nullptr;
  if (!rh || !amp_find_best_amp_ctrlr_pair(rh, 0, &lc, &rc) || !lc || !rc) return FALSE;
  *p_lc_id = lc->lc_id;
  *p_rc_id = rc->rc_id;
  return TRUE;
}

// Works in three steps: note the best pair, bring the stored controllers in line with the list,
// then look for the best pair again. Channels hear of it only if the pair has changed.
void amp_process_change_notify(const UINT8* p_list, UINT16 size, UINT16 i_rh) {
  tAMP_RHCB* p_rh = host(i_rh);
  if (!p_rh || !p_list) return;
  if (size < AMP_CTRLR_ENTRY_LEN) {
    AMP_TRACE_ERROR("AMP    amp_process_change_notify() wrong data size %d - drop the response", size);
    return;
  }
  std::vector<UINT8> list;
  UINT8 n = checked_list(p_list, size, list);
  if (n == 0) {
    AMP_TRACE_ERROR("AMP   amp_process_change_notify() Controller list doesn't look right - drop the message");
    return;
  }
  tAMP_LCCB* old_lc = nullptr;
  tAMP_RCCB* old_rc = nullptr;
  UINT8 old_rc_id = 0;
  // The id is copied now because old_rc points into the records changed below; by the end that
  // slot may be empty or hold another controller.
  if (amp_find_best_amp_ctrlr_pair(p_rh, 0, &old_lc, &old_rc)) old_rc_id = old_rc->rc_id;
  // Both id and type must agree. A known id that returns with another type counts as gone, is
  // released, and is then added as a new controller.
  auto listed = [&](const tAMP_RCCB& rc) -> const UINT8* {
    for (UINT8 i = 1; i < n; ++i) {
      const UINT8* e = &list[AMP_CTRLR_ENTRY_LEN * i];
      if (e[0] == rc.rc_id && e[1] == rc.type) return e;
    }
    return nullptr;
  };
  // Controllers no longer listed go, the last stored one taking their place.
  for (UINT16 i = 0; i < AMP_MAX_REMOTE_CTRLRS;) {
    // After a removal i stays put, because the record moved into the slot has to be checked as
    // well. With ids 1, 2, 3 stored and just 3 listed: 1 goes and 3 moves to slot 0, 3 is found
    // listed, then 2 goes from slot 1 and num_rc is 1.
    tAMP_RCCB& rc = p_rh->rc[i];
    if (!rc.in_use || listed(rc)) {
      ++i;
      continue;
    }
    AMP_TRACE_DEBUG("AMP   Releasing remote controller ID 0x%02x", rc.rc_id);
    release_rc(rc);
    if (p_rh->num_rc) --p_rh->num_rc;
    drop_channels_of_rc(i_rh, i);
    UINT16 last = p_rh->num_rc;
    // Moving the last record down keeps slots 0 to num_rc - 1 filled without a gap, which add_rc
    // relies on when it writes to slot num_rc. If the removed record was itself the last, nothing
    // is moved.
    if (last > i && last < AMP_MAX_REMOTE_CTRLRS && p_rh->rc[last].in_use) {
      // Timers are per record: the moved one keeps none running.
      tAMP_RCCB moved = p_rh->rc[last];
      release_rc(p_rh->rc[last]);
      moved.info_req = {};
      moved.assoc_req = {};
      moved.as_timer = {};
      rc = std::move(moved);
    }
  }
  for (UINT8 i = 1; i < n; ++i) {
    const UINT8* e = &list[AMP_CTRLR_ENTRY_LEN * i];
    // Type 0 is BR/EDR and never gets a record here.
    if (e[1] == 0) continue;
    tAMP_RCCB* p_rc = amp_find_rc_by_rh_rc_id(i_rh, e[0]);
    if (!p_rc) {
      add_rc(*p_rh, i_rh, e);
      continue;
    }
    // An unchanged status needs no action, so repeated notifications don't disturb running
    // channels.
    if (p_rc->status == e[2]) continue;
    p_rc->status = e[2];
    // Statuses 0 and 2 are those for which usable_bw gives nothing, so the controller's channels
    // are dropped. Another status makes a controller in state 5 eligible for
    // amp_find_best_amp_ctrlr_pair again.
    if (e[2] == 0 || e[2] == 2)
      drop_channels_of_rc(i_rh, UINT16(p_rc - &p_rh->rc[0]));
    else if (p_rc->state == 5)
      p_rc->state = 0;
  }
  tAMP_LCCB* new_lc = nullptr;
  tAMP_RCCB* new_rc = nullptr;
  // If there was no pair before, old_lc is null and the first pair found counts as new.
  if (amp_find_best_amp_ctrlr_pair(p_rh, 0, &new_lc, &new_rc) && (new_lc != old_lc || new_rc->rc_id != old_rc_id))
    amp_new_best_pair(new_lc, p_rh, new_rc);
}

void amp_has_change_notify_to_send() {
  if (amp_cb.num_rh == 0) return;
  if (amp_cb.num_rh > AMP_MAX_REMOTE_HOSTS)
    AMP_TRACE_ERROR("!!! AMP MGR: rhs_num became %i when AMP_MAX_REMOTE_HOSTS is %i", amp_cb.num_rh,
                    AMP_MAX_REMOTE_HOSTS);
  // Every record in use is visited, wherever a freed one lies before it.
  for (auto& rh : amp_cb.rh) {
    if (!rh.in_use || !rh.discov_rcvd) continue;
    // Each host has its own id sequence; an id is used up even if building or sending the message
    // then fails.
    const UINT8 id = amp_next_msg_id(&rh);
    BT_HDR* p = amp_sig_build_change_notify(id, rh.peer_mtu);
    if (!p) continue;
    if (!amp_sig_send(rh.bd_addr, p, AMP_CHANGE_NOTIFY)) {
      AMP_TRACE_ERROR("AMP   failed to send AMP_CHANGE_NOTIFY");
      continue;
    }
    // The id is recorded and the timer started after a successful send, so no timeout runs for a
    // notification that never left.
    rh.change_req.msg_id = id;
    rh.change_req.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(&rh);
    btu_start_timer(&rh.change_req.tle, BTU_TTYPE_AMP_RH_REQ, AMP_REQ_TOUT);
  }
}

// Channels go first, while the host's address is still there to match them by, then the
// controllers, then the host's timers and the record itself. FALSE means there was no such record.
BOOLEAN amp_remove_rh_by_ind(UINT16 i_rh) {
  tAMP_RHCB* p_rh = host(i_rh);
  if (!p_rh) return FALSE;
  AMP_TRACE_DEBUG("AMP   Start releasing remote host BDA: %02x-%02x-%02x-%02x-%02x-%02x resources", p_rh->bd_addr[0],
                  p_rh->bd_addr[1], p_rh->bd_addr[2], p_rh->bd_addr[3], p_rh->bd_addr[4], p_rh->bd_addr[5]);
  for (auto& l : amp_cb.llcb) {
    if (!l.in_use || !same_addr(l, *p_rh)) continue;
    if (l.state == AMP_LOG_LINK_WAITING) {
      AMP_TRACE_DEBUG("AMP   CID: 0x%04x is waiting to be connected - release it", l.cid);
      // The CID and the callback are read before the channel record is given back. The callback
      // runs last, so the owner finds the old record already released.
      const UINT16 cid = l.cid;
      tL2CA_CONNECT_CFM_CB* cb = l.p_rcb ? l.p_rcb->cb_info.Connect_Cfm_Cb : nullptr;
      amp_deallocate_llcb(cid);
      if (cid != 0 && cb) cb(cid, 0xFE);
    } else if (l.state != LOG_LINK_DISCONNECTING) {
      // A channel already going down was told once; it is not told again.
      AMP_TRACE_DEBUG("AMP   CID: 0x%04x waits for release of data and signalling", l.cid);
      l.disc_ind_owed = 1;
      l.cnf_needed = 0;
      amp_ll_sm_exec(&l, PEER_DISC_IND, nullptr);
    }
  }
  for (auto& rc : p_rh->rc) {
    if (!rc.in_use) continue;
    AMP_TRACE_DEBUG("AMP   Releasing remote controller ID 0x%02x", rc.rc_id);
    release_rc(rc);
  }
  p_rh->num_rc = 0;
  // The host's three timers have to be stopped for the same reason as a controller's: clearing a
  // record that is still linked would break the timer list.
  amp_stop_req_timer(p_rh->discov_req);
  amp_stop_req_timer(p_rh->change_req);
  amp_stop_req_timer(p_rh->br_as_timer);
  *p_rh = tAMP_RHCB{};
  // The test keeps the counter from wrapping below 0.
  if (amp_cb.num_rh) --amp_cb.num_rh;
  return TRUE;
}

BOOLEAN amp_remove_rh(const BD_ADDR bd_addr) {
  UINT16 i = amp_find_i_rh_by_bd_addr(bd_addr);
  return i == AMP_NO_RH ? FALSE : amp_remove_rh_by_ind(i);
}

// Narrower than amp_use_br_edr_for_all_on_rh: only channels waiting for this one controller go to
// BR/EDR, and those waiting for another controller of the host go on waiting.
void amp_use_br_edr_for_all_on_rh_rc(UINT16 i_rh, UINT16 i_rc) {
  tAMP_RHCB* p_rh = host(i_rh);
  if (!p_rh) return;
  feed_channels(
      [&](const tAMP_LLCB& l) {
        return l.state == AMP_LOG_LINK_WAITING && same_addr(l, *p_rh) && l.i_rh == i_rh && l.i_rc == i_rc;
      },
      UL__BR_EDR_FROM_WAIT);
}

void amp_use_br_edr_for_all_on_rh(UINT16 i_rh) {
  tAMP_RHCB* p_rh = host(i_rh);
  if (!p_rh) return;
  feed_channels([&](const tAMP_LLCB& l) { return l.state == AMP_LOG_LINK_WAITING && same_addr(l, *p_rh); },
                UL__BR_EDR_FROM_WAIT);
}

// Picks the same waiting channels as amp_use_br_edr_for_all_on_rh, but with an event of its own,
// so the state machine can tell an absent AMP manager from an ordinary fallback.
void amp_amp_mgr_is_absent_on_rh(UINT16 i_rh) {
  tAMP_RHCB* p_rh = host(i_rh);
  if (!p_rh) return;
  feed_channels([&](const tAMP_LLCB& l) { return l.state == AMP_LOG_LINK_WAITING && same_addr(l, *p_rh); },
                UL__FROM_WAIT_ON_AMP_MGR_ABSENT);
}

// The ACL is removed directly only if no channel of the host is configuring, operational, moving
// or disconnecting. Otherwise those channels are asked to disconnect and the ACL is left in place
// by this call. Waiting and plain BR/EDR channels don't hold it back.
void amp_request_acl_disconn(const BD_ADDR bd_addr) {
  tAMP_RHCB* p_rh = amp_find_p_rh_by_bd_addr(bd_addr);
  if (!p_rh) {
    AMP_TRACE_WARNING("AMP  Remote host  BDA: %08x%04x  BDA is unknown, ignore it.", BDA_ARGS_AMP(bd_addr));
    return;
  }
  bool any = false;
  for (auto& l : amp_cb.llcb) {
    if (!l.in_use || !same_addr(l, *p_rh)) continue;
    if (l.state == AMP_AMP_CONFIG || l.state == LOG_LINK_OPERATIONAL || l.state == LOG_LINK_DISCONNECTING ||
        l.state == LOG_LINK_MOVING) {
      L2CA_DisconnectReq(l.cid);
      any = true;
    }
  }
  if (!any) btm_remove_acl(bd_addr);
}

// ---- automatic switching on BR/EDR -------------------------------------------

namespace {

// One second per counting slot. The host's address travels in param so that the timeout can be led
// back to its record.
void start_br_as_timer(tAMP_RHCB* p_rh) {
  p_rh->br_as_timer.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_rh);
  btu_start_timer(&p_rh->br_as_timer.tle, BTU_TTYPE_AMP_RH_AS, 1);
}

}  // namespace

// br_as_timer.msg_id serves as a flag here: nonzero while BR/EDR traffic is at or above the
// threshold. The auto-switch bit is then taken off, leaving the bare level to decide; in all other
// cases the criteria pass unchanged.
tAMP_CRITERIA amp_effective_criteria(const tAMP_RHCB* p_rh, tAMP_CRITERIA criteria) {
  return p_rh && p_rh->br_as_timer.msg_id ? (criteria & ~AMP_AUTO_SWITCH_BIT) : criteria;
}

// Adds traffic to the host's current one-second slot. Channels with a physical link are left out,
// as their bytes belong to amp_incr_amp_ctrl_auto_sw_cnt.
void amp_incr_br_edr_auto_sw_cnt(tAMP_LLCB* p_llcb, UINT32 bytes) {
  if (!p_llcb || bytes == 0 || p_llcb->p_pl) return;
  tAMP_RHCB* p_rh = amp_find_p_rh_by_bd_addr(p_llcb->bd_addr);
  if (!p_rh) return;
  if (p_rh->br_as_ind >= AMP_BR_EDR_AS_SLOTS) {
    AMP_TRACE_ERROR("AMP    amp_incr_br_edr_auto_sw_cnt() invalid index 0x%02x >= AMP_BR_EDR_AS_COUNT_ARRAY_SIZE (0x%02x)",
                    p_rh->br_as_ind, AMP_BR_EDR_AS_SLOTS);
    return;
  }
  // Counting begins with the first bytes of an auto-switch channel, on cleared slots so that old
  // traffic isn't counted again.
  if ((p_llcb->criteria & AMP_AUTO_SWITCH_BIT) && !p_rh->br_as_run) {
    p_rh->br_as_ind = 0;
    p_rh->br_as_run = 1;
    p_rh->br_as_timer.msg_id = 0;  // the threshold not reached
    p_rh->br_as_count.fill(0);
    start_br_as_timer(p_rh);
    AMP_TRACE_DEBUG("AMP    Start auto-switch count for BR/EDR to BDA %08x%04x", BDA_ARGS_AMP(p_rh->bd_addr));
  }
  // The count is per host: once it runs, bytes of channels without the auto-switch bit add to it
  // as well.
  if (p_rh->br_as_run) p_rh->br_as_count[p_rh->br_as_ind] += bytes;
}

// Runs once a second while counting and compares the sum of all slots with the threshold. With a
// threshold of 1000, slots of 400, 300 and 350 give 1050 and start the move to AMP; a sum of
// exactly 1000 does too.
void amp_rh_auto_sw_tout(tAMP_RHCB* p_rh) {
  if (!p_rh) {
    AMP_TRACE_ERROR("AMP    amp_rh_auto_sw_tout() rcvd p_rh == NULL");
    return;
  }
  if (!p_rh->in_use) {
    AMP_TRACE_ERROR("AMP    amp_rh_auto_sw_tout() RH is not in use");
    return;
  }
  UINT32 sum = 0;
  for (UINT32 c : p_rh->br_as_count) sum += c;
  AMP_TRACE_DEBUG("AMP    Auto-switch timer for BR/EDR to BDA %08x%04x expires. Accumulated sum is 0x%08x",
                  BDA_ARGS_AMP(p_rh->bd_addr), sum);
  AMP_TRACE_DEBUG("amp_rh_auto_sw_tout() sum = %d, throughput = %d bytes/sec", sum, sum / AMP_BR_EDR_AS_SLOTS);
  if (sum >= amp_cb.threshold_on_br_edr) {
    AMP_TRACE_DEBUG("AMP    Accumulated sum(%d) >= threshold(%d). Move all auto-switch ready BR/EDR -> AMP", sum,
                    amp_cb.threshold_on_br_edr);
    // Set before the events go out, so amp_effective_criteria already gives the bare level while
    // the channels are being moved.
    p_rh->br_as_timer.msg_id = 1;
    for (auto& l : amp_cb.llcb) {
      if (!l.in_use || l.state != BR_EDR || !(l.criteria & AMP_AUTO_SWITCH_BIT) || !same_addr(l, *p_rh)) continue;
      AMP_TRACE_DEBUG("AMP    Move CID 0x%04x BR/EDR->AMP on auto-switch timer expiration", l.cid);
      amp_ll_sm_exec(&l, UL__TRY_TO_MOVE_TO_AMP, nullptr);
    }
  } else {
    p_rh->br_as_timer.msg_id = 0;
    // Counting stops only after a whole window without traffic; the next bytes of an auto-switch
    // channel start it again.
    if (sum == 0) p_rh->br_as_run = 0;
  }
  if (!p_rh->br_as_run) return;
  // Steps to the oldest slot, wrapping from the last to 0, and empties it before new bytes arrive.
  // The sum thus covers the most recent AMP_BR_EDR_AS_SLOTS seconds.
  p_rh->br_as_ind = UINT16((p_rh->br_as_ind + 1) % AMP_BR_EDR_AS_SLOTS);
  p_rh->br_as_count[p_rh->br_as_ind] = 0;
  start_br_as_timer(p_rh);
  AMP_TRACE_DEBUG("AMP    Restart auto-switch count for BR/EDR to BDA %08x%04x", BDA_ARGS_AMP(p_rh->bd_addr));
}

// ---- automatic switching on AMP ----------------------------------------------

namespace {

// The remote controller's slot timer (1 second) or its pause.
void start_rc_as_timer(tAMP_RCCB& rc, UINT32 secs) {
  // The timer holds the address of the record, so a record must not be moved or cleared while it
  // runs.
  rc.as_timer.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(&rc);
  btu_start_timer(&rc.as_timer.tle, BTU_TTYPE_AMP_RC_AS, secs);
}

// The remote controller a channel's physical link goes to, or null.
tAMP_RCCB* rc_of_link(const tAMP_LLCB& l) {
  const tAMP_PLCB* pl = l.p_pl;
  if (!pl || !valid_rh(pl->i_rh) || pl->i_rc >= AMP_MAX_REMOTE_CTRLRS) return nullptr;
  return &amp_cb.rh[pl->i_rh].rc[pl->i_rc];
}

bool operational_on(const tAMP_LLCB& l, const tAMP_RCCB* p_rc) {
  return l.in_use && l.state == LOG_LINK_OPERATIONAL && rc_of_link(l) == p_rc;
}

}  // namespace

// Counterpart of amp_incr_br_edr_auto_sw_cnt for traffic over AMP, counted per remote controller.
// It needs a controller in state 4, the one in which its assoc is stored.
void amp_incr_amp_ctrl_auto_sw_cnt(tAMP_LLCB* p_llcb, UINT32 bytes) {
  if (!p_llcb) return;
  tAMP_RCCB* p_rc = rc_of_link(*p_llcb);
  if (!p_rc || !p_rc->in_use || p_rc->state != 4) {
    AMP_TRACE_ERROR(
        "AMP    amp_incr_amp_ctrl_auto_sw_cnt() CID 0x%04x has no physical link to a known remote controller",
        p_llcb->cid);
    return;
  }
  if ((p_llcb->criteria & AMP_AUTO_SWITCH_BIT) && !p_rc->as_run) {
    // A nonzero msg_id in as_timer means the pause is running. Bytes are then tallied for the
    // trace alone and start no new count, since the timer is already in use for the pause.
    if (p_rc->as_timer.msg_id) {  // paused
      p_rc->as_pause_bytes += bytes;
      return;
    }
    p_rc->as_count.fill(0);
    p_rc->as_ind = 0;
    p_rc->as_secs = 0;
    start_rc_as_timer(*p_rc, 1);
    p_rc->as_run = 1;
    AMP_TRACE_DEBUG("AMP    Start auto-switch count for AMP ctrlr (Ctrlr Id 0x%02x) to BDA %08x%04x", p_rc->rc_id,
                    BDA_ARGS_AMP(amp_cb.rh[p_llcb->p_pl->i_rh].bd_addr));
  }
  if (!p_rc->as_run) return;
  if (p_rc->as_ind >= AMP_AMP_AS_SLOTS) {
    AMP_TRACE_ERROR(
        "AMP    amp_incr_amp_ctrl_auto_sw_cnt() invalid index 0x%02x >= AMP_AMP_AS_COUNT_ARRAY_SIZE (0x%02x)",
        p_rc->as_ind, AMP_AMP_AS_SLOTS);
    return;
  }
  p_rc->as_count[p_rc->as_ind] += bytes;
}

// as_secs keeps growing and the slot is its remainder, so the slots are reused in a ring: with 10
// slots, second 23 would clear and fill slot 3. as_secs also tells amp_rc_auto_sw_tout how long
// counting has lasted.
void amp_restart_au_timer(tAMP_RHCB* p_rh, tAMP_RCCB* p_rc) {
  if (!p_rh || !p_rc) {
    AMP_TRACE_ERROR("AMP   amp_restart_au_timer() rcvd p_rh and/or p_rc == NULL");
    return;
  }
  ++p_rc->as_secs;
  p_rc->as_ind = UINT16(p_rc->as_secs % AMP_AMP_AS_SLOTS);
  p_rc->as_count[p_rc->as_ind] = 0;
  start_rc_as_timer(*p_rc, 1);
  AMP_TRACE_DEBUG("AMP    Restart auto-switch count for AMP ctrlr (Ctrlr Id 0x%02x) to BDA %08x%04x", p_rc->rc_id,
                  BDA_ARGS_AMP(p_rh->bd_addr));
}

// One timer serves two purposes: the end of a counting second or the end of a pause. as_run and
// as_timer.msg_id tell which.
void amp_rc_auto_sw_tout(tAMP_RCCB* p_rc) {
  if (!p_rc) {
    AMP_TRACE_ERROR("amp_rc_auto_sw_tout() p_rc == NULL");
    return;
  }
  if (!p_rc->in_use) {
    AMP_TRACE_ERROR("amp_rc_auto_sw_tout() p_rc is not in use");
    return;
  }
  const UINT16 i_rh = p_rc->i_rh;
  if (i_rh >= AMP_MAX_REMOTE_HOSTS) {
    AMP_TRACE_ERROR("amp_rc_auto_sw_tout() i_rh = 0x%04x", i_rh);
    return;
  }
  tAMP_RHCB& rh = amp_cb.rh[i_rh];
  const UINT16 i_rc = amp_get_rc_ind(&rh, p_rc);
  if (i_rc >= AMP_MAX_REMOTE_CTRLRS) {
    AMP_TRACE_ERROR("amp_rc_auto_sw_tout() i_rh = 0x%04x, i_rc = 0x%04x", i_rh, i_rc);
    return;
  }
  AMP_TRACE_DEBUG("AMP    Auto-switch timer for AMP (Ctrlr ID 0x%02x) -> BR/EDR to BDA %08x%04x expires", p_rc->rc_id,
                  BDA_ARGS_AMP(rh.bd_addr));
  const bool run = p_rc->as_run != 0;
  const bool pause = p_rc->as_timer.msg_id != 0;
  // Exactly one of the two must be set. If both or neither are, the timeout can't be assigned to a
  // purpose and the timer is not restarted.
  if (run == pause) {
    AMP_TRACE_WARNING("AMP    Unexpectedly simulaneously as_run is %s and as_pause is %s.", run ? "TRUE" : "FALSE",
                      pause ? "TRUE" : "FALSE");
    return;
  }
  if (pause) {
    AMP_TRACE_DEBUG("AMP    Auto-Switch pause expired for AMP Ctrlr 0x%02x. 0x%04x bytes passed in pause.", p_rc->rc_id,
                    p_rc->as_pause_bytes);
    // Ends the pause without starting a timer; the next bytes of an auto-switch channel begin a
    // fresh count.
    p_rc->as_timer.msg_id = 0;
    return;
  }
  // With no operational channel left on this controller there is nothing to measure, so the timer
  // is allowed to end.
  if (std::none_of(amp_cb.llcb.begin(), amp_cb.llcb.end(),
                   [&](const tAMP_LLCB& l) { return operational_on(l, p_rc); })) {
    p_rc->as_run = 0;
    AMP_TRACE_DEBUG("AMP    No auto-switch ready conn. to move AMP -> BR/EDR. Timer is not restarted");
    return;
  }
  // No verdict during the first seconds: the slots start at 0, and a window not yet filled would
  // look like low traffic.
  if (p_rc->as_secs > AMP_AMP_AS_MIN_SECS) {
    UINT32 sum = 0;
    for (UINT32 c : p_rc->as_count) sum += c;
    AMP_TRACE_DEBUG("amp_rc_auto_sw_tout() sum = %d, throughput = %d bytes/sec", sum, sum / AMP_AMP_AS_SLOTS);
    // The reverse of the BR/EDR test: too little traffic moves channels away from AMP. With a
    // threshold of 1000, a sum of 900 starts the move and 1000 does not.
    if (sum < amp_cb.threshold_on_amp) {
      AMP_TRACE_DEBUG("AMP    Accumulated sum(%d) < threshold(%d). Move all auto-switch ready AMP -> BR/EDR", sum,
                      amp_cb.threshold_on_amp);
      for (auto& l : amp_cb.llcb) {
        if (!operational_on(l, p_rc) || !(l.criteria & AMP_AUTO_SWITCH_BIT)) continue;
        AMP_TRACE_DEBUG("AMP    Move auto-switch ready CID 0x%04x AMP->BR/EDR", l.cid);
        amp_chan_move_req(l.cid);
      }
      p_rc->as_pause_bytes = 0;
      // as_run is cleared and the pause flag set together, which keeps exactly one of them set for
      // the next timeout. The pause holds back new counting for a while after the move.
      p_rc->as_run = 0;
      p_rc->as_timer.msg_id = 1;
      start_rc_as_timer(*p_rc, AMP_AMP_AS_PAUSE_TOUT);
      AMP_TRACE_DEBUG("AMP    Start auto-switch pause timer for remote AMP ctrlr 0x%02x", p_rc->rc_id);
      return;
    }
  }
  // Reached while it is too early to judge or when there is enough traffic; counting goes on in
  // the next slot.
  amp_restart_au_timer(&rh, p_rc);
}
