// Physical links: the local controller's one link to a peer controller,
// created after the peer's assoc is known or accepted on the peer's
// request, the assoc written to the controller in fragments, the key handed
// over, disconnection, the link's timers and the A2MP messages about links.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/util/byte_stream.h"
#include "stack/amp/amp_hci.h"
#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sec.h"
#include "stack/amp/amp_sig_pdu.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcimsgs.h"

namespace {

// The one reason code sent with an HCI disconnect from here, whatever event led to it.
constexpr UINT8 kDiscReason = 0x1F;

// The writes go through a volatile pointer because an optimizer may drop plain stores to memory
// that is not read again, which would leave key bytes behind.
void wipe(std::array<UINT8, 32>& k) {
  volatile UINT8* p = k.data();
  for (size_t i = 0; i < k.size(); ++i) p[i] = 0;
}

// clear() alone keeps the capacity, so the shrink asks for the memory back as well. Afterwards
// empty() is true, and the state handlers take that as "no assoc held".
void free_assoc(std::vector<UINT8>& v) {
  v.clear();
  v.shrink_to_fit();
}

// Turns an index kept in a link record into a host entry, or null when it is out of range or the
// entry is not in use. The record holds indexes rather than pointers, so the lookup is repeated at
// each use and the result has to be tested.
tAMP_RHCB* rh_at(UINT16 i_rh) {
  if (i_rh >= AMP_MAX_REMOTE_HOSTS || !amp_cb.rh[i_rh].in_use) return nullptr;
  return &amp_cb.rh[i_rh];
}

// Null when either the host or its controller entry is gone. A link can outlive both, so callers
// treat null as a normal outcome.
tAMP_RCCB* rc_of(const tAMP_PLCB* p) {
  tAMP_RHCB* rh = rh_at(p->i_rh);
  if (!rh || p->i_rc >= AMP_MAX_REMOTE_CTRLRS || !rh->rc[p->i_rc].in_use) return nullptr;
  return &rh->rc[p->i_rc];
}

// What the peer's controller takes of the local assoc (its Get Info
// answer; the largest assoc when it gave none).
UINT16 peer_max_assoc(const tAMP_PLCB* p) {
  // A stored length of zero counts as no answer, and the largest assoc size is used then too.
  tAMP_RCCB* rc = rc_of(p);
  return rc && rc->info_valid && rc->max_assoc_len ? rc->max_assoc_len : AMP_MAX_ASSOC_LEN;
}

// One timer entry serves creation, disconnection and inactivity in turn, so starting it for one
// purpose ends the previous one. param carries the record back to amp_pl_timeout, and the type
// tells that function which event to raise.
void start_pl_timer(tAMP_PLCB* p, UINT16 type, UINT32 secs) {
  btu_stop_timer(&p->pl_timer);
  p->pl_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p);
  btu_start_timer(&p->pl_timer, type, secs);
}

// A non-zero msg_id marks the request as outstanding. The response handlers compare it with the id
// received, and amp_pl_req_timeout sets it back to zero.
void start_req_timer(tAMP_PLCB* p, tAMP_REQ_TIMER& t, UINT8 id) {
  t.msg_id = id;
  t.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(p);
  btu_start_timer(&t.tle, BTU_TTYPE_AMP_PL_REQ, AMP_REQ_TOUT);
}

// The active flag is worked out from the record as it stands, so this has to be called after the
// state change being reported. After a release it gives 0; the address can still be read then
// because amp_deallocate_plcb leaves bd_addr alone.
void notify(const tAMP_PLCB* p) {
  if (!(amp_cb.notif_mask & AMP_STATUS_MASK_PHYS_LINK) || !amp_cb.status_cback) return;
  tAMP_STATUS_DATA d{};
  d.active = p->in_use && p->state != AMP_PL_IDLE ? 1 : 0;
  std::memcpy(d.bd_addr, p->bd_addr, BD_ADDR_LEN);
  amp_cb.status_cback(AMP_STATUS_EVT_PHYS_LINK, &d);
}

// Release and tell the application layer the link is gone.
void release_and_notify(tAMP_PLCB* p) {
  amp_deallocate_plcb(p, TRUE);
  notify(p);
}

void waiting_go_br_edr(const tAMP_PLCB* p) { amp_use_br_edr_for_all_on_rh_rc(p->i_rh, p->i_rc); }

// The timer is started after a successful send, so disc_req.msg_id stands for a request that
// really went out. FALSE means that the host is unknown or that the message could not be built or
// sent.
BOOLEAN amp_send_disconnect_phys_link_request(tAMP_PLCB* p) {
  tAMP_RHCB* rh = rh_at(p->i_rh);
  if (!rh) return FALSE;
  const UINT8 id = amp_next_msg_id(rh);
  const UINT8 data[2] = {amp_lc.lc_id, p->rc_id};
  BT_HDR* b = amp_sig_build(AMP_DISCONN_PHYS_LINK_REQ, id, data);
  if (!b || !amp_sig_send(rh->bd_addr, b, AMP_DISCONN_PHYS_LINK_REQ)) return FALSE;
  start_req_timer(p, p->disc_req, id);
  return TRUE;
}

// The A2MP cancel: a Disconnect Physical Link Request, unless the peer
// asked for the disconnection and its host is still known.
void a2mp_cancel(tAMP_PLCB* p) {
  if (p->peer_disc && rh_at(p->i_rh)) return;
  AMP_TRACE_DEBUG("AMP    PLh: 0x%02x  send CANCEL command in AMP protocol", p->handle);
  amp_send_disconnect_phys_link_request(p);
}

// Callers set the new state, sub-state and timer before coming here. The command's status event
// carries no handle and is matched by the DISCONNECTING state.
void hci_disconnect(tAMP_PLCB* p) {
  // Its logical links end with it: nothing more goes on them.
  L2CA_AmpLogicalLinkGone(p->amp_idx, L2CAP_AMP_ALL_LINKS);
  btsnd_hcic_disc_physical_link(p->amp_idx, p->handle, kDiscReason);
  p->hci_disc_sent = 1;
}

// Common way out when creating or accepting fails. hci_disc says the controller holds something
// for this handle, so the record must live on until the controller has finished with it. cancel
// says the peer should be told. A failed create status passes FALSE for both, and the record is
// released at once; a timeout while waiting for the final completion passes TRUE for both.
void on_create_accept_fail(tAMP_PLCB* p, BOOLEAN hci_disc, BOOLEAN cancel) {
  // On the initiating side the peer's assoc lies in the remote controller entry and channels may
  // be waiting for the link. On the accepting side the peer's assoc is in the record's own buffer,
  // which is freed below for both sides.
  if (p->initiator) {
    if (tAMP_RCCB* rc = rc_of(p)) free_assoc(rc->assoc_buf);
    waiting_go_br_edr(p);
  }
  free_assoc(p->assoc_buf);
  // The rest applies to a link still being set up; in another state the record is left to that
  // state's own handling.
  if (p->state != AMP_PL_CREATING && p->state != AMP_PL_ACCEPTING) return;
  if (hci_disc) {
    p->state = AMP_PL_DISCONNECTING;
    p->subst = AMP_PL_DISCONN_FROM_CONN;
    start_pl_timer(p, BTU_TTYPE_AMP_PL, AMP_PL_DISC_TOUT);
    hci_disconnect(p);
  }
  // The cancel must come before the release, since it reads the record. When the record is
  // released right after it, the timer and id of the request go too, and the peer's answer is then
  // logged as matching no link.
  if (cancel) a2mp_cancel(p);
  if (!hci_disc) amp_deallocate_plcb(p, TRUE);
}

// Writes the fragment of the assoc at assoc_off.
void write_fragment(tAMP_PLCB* p, const std::vector<UINT8>& assoc) {
  // The length handed over is all that remains from assoc_off, not the size of one fragment.
  // assoc_off must not exceed the assoc size, or the subtraction would wrap.
  const UINT16 rest = UINT16(assoc.size() - p->assoc_off);
  btsnd_hcic_write_remote_amp_assoc(p->amp_idx, p->handle, p->assoc_off, rest, assoc.data() + p->assoc_off);
}

// A fragment written: the next one, or, when the whole assoc is written,
// the buffer freed and the next sub-state.
void next_fragment(tAMP_PLCB* p, std::vector<UINT8>& assoc, UINT8 done_subst) {
  // The test asks whether the fragment just written reached the end. Taking 200 as an example
  // maximum and an assoc of 600 bytes, the offsets are 0, 200 and 400; after the third, 400 + 200
  // >= 600 ends the writing. An exact multiple therefore causes no extra empty write.
  if (size_t(p->assoc_off) + HCI_AMP_ASSOC_FRAGMENT_MAX >= assoc.size()) {
    p->subst = done_subst;
    free_assoc(assoc);
    return;
  }
  p->assoc_off = UINT16(p->assoc_off + HCI_AMP_ASSOC_FRAGMENT_MAX);
  write_fragment(p, assoc);
}

// The peer controller's dedicated key for this link: an existing one, or
// one derived from the generic key (itself from the BR/EDR key).
void choose_key(tAMP_PLCB* p, UINT8 ctrlr_type) {
  // The outcome is reported in key_type. 0 means a stored dedicated key is used and there is
  // nothing to save later; the 802.11 or ECMA type means a freshly derived key that
  // amp_pl_save_amp_key stores once the link is up; AMP_KEY_TYPE_NONE means no key, and the
  // callers must give the link up.
  const UINT8 want = ctrlr_type == 1 ? AMP_KEY_TYPE_802_11 : AMP_KEY_TYPE_ECMA;
  p->key_len = ctrlr_type == 1 ? AMP_KEY_LEN : AMP_KEY_LEN / 2;
  p->key_type = want;
  UINT8 bt_type = 0;
  std::array<UINT8, 32> gamp{};
  if (btm_sec_get_amp_key(p->bd_addr, want, &bt_type, p->key.data())) {
    p->bt_key_type = bt_type;
    p->key_type = 0;
    return;
  }
  // The BR/EDR key is fetched just when no generic key is stored. If that is missing as well, no
  // key can be derived.
  if (!btm_sec_get_amp_key(p->bd_addr, AMP_KEY_TYPE_GAMP, &bt_type, gamp.data())) {
    std::array<UINT8, LINK_KEY_LEN> lk{};
    if (!btm_sec_get_bt_key(p->bd_addr, &bt_type, lk.data())) {
      p->key_type = AMP_KEY_TYPE_NONE;
      AMP_TRACE_ERROR("AMP    PLh: Wrong (%d) or Missing BR/EDR Link Key...Abort connection!!", bt_type);
      return;
    }
    amp_sec_get_new_gamp(p->bd_addr, lk.data(), gamp.data());
    // The BR/EDR key array has a different size from the one wipe() takes, so it is cleared here
    // with the same kind of volatile loop.
    volatile UINT8* v = lk.data();
    for (size_t i = 0; i < lk.size(); ++i) v[i] = 0;
  }
  p->bt_key_type = bt_type;
  UINT8 t = 0, l = 0;
  std::array<UINT8, 32> k{};
  amp_sec_dedicated_key(ctrlr_type, gamp.data(), k.data(), &t, &l);
  // A 16-byte key is the second half of the key area.
  p->key.fill(0);
  // The l bytes are placed at the end of the area. With a 32-byte area, l = 16 copies to offset 16
  // and leaves the first half zero, while l = 32 copies to offset 0 and fills it.
  std::copy(k.begin(), k.begin() + l, p->key.begin() + (AMP_KEY_LEN - l));
  wipe(gamp);
  wipe(k);
}

// Setting up the record on events 20 and 30.
BOOLEAN set_up(tAMP_PLCB* p, const tAMP_PL_DESCR* d) {
  // A null descriptor, a local controller index other than 0 or an unknown host is refused before
  // anything in the record changes. The handle then stays 0, so a release does not lower the link
  // count.
  tAMP_RHCB* rh = d ? rh_at(d->i_rh) : nullptr;
  if (!d || d->i_lc != 0 || !rh) return FALSE;
  tAMP_LCCB& lc = amp_lc;
  // Handles run from 1 to 255 and wrap to 1: 254 gives 255, and 255 gives 1. Zero is left out
  // because it marks a record that has not been set up. A new handle for each attempt also keeps
  // late events of an earlier link from matching this one.
  lc.last_pl_handle = UINT8(lc.last_pl_handle == 255 ? 1 : lc.last_pl_handle + 1);
  p->handle = lc.last_pl_handle;
  // Balanced by the decrement in amp_deallocate_plcb, which relies on the non-zero handle assigned
  // just above.
  lc.cur_num_phs_lnks++;
  p->state = AMP_PL_IDLE;
  p->i_lc = 0;
  p->rc_id = d->rc_id;
  // Stays AMP_NO_INDEX when the host has no controller with that id; set-up still succeeds.
  p->i_rc = AMP_NO_INDEX;
  for (UINT16 i = 0; i < AMP_MAX_REMOTE_CTRLRS; ++i)
    if (rh->rc[i].in_use && rh->rc[i].rc_id == d->rc_id) p->i_rc = i;
  p->i_rh = d->i_rh;
  std::memcpy(p->bd_addr, rh->bd_addr, BD_ADDR_LEN);
  p->num_llcbs = 0;
  p->amp_idx = lc.amp_idx;
  // Done last because the key lookup needs the address copied above. A missing key does not make
  // set-up fail, so callers have to look at key_type as well as the result.
  choose_key(p, lc.info.ctrlr_type);
  return TRUE;
}

// Used for the first accept and for AMP_PL_ACCEPT_AGAIN, which repeats it with the same handle and
// key.
void send_accept(tAMP_PLCB* p) {
  btsnd_hcic_accept_physical_link(p->amp_idx, p->handle, p->key_len, p->bt_key_type, p->key.data());
}

// A derived dedicated key is stored once its link has come up, and the
// generic key moves on; a key that was already stored changes nothing.
void amp_pl_save_amp_key(tAMP_PLCB* p) {
  // Lets through just the two types that choose_key leaves for a derived key.
  if (p->key_type != AMP_KEY_TYPE_802_11 && p->key_type != AMP_KEY_TYPE_ECMA) return;
  // A 16-byte key was kept in the second half of the area; the record
  // stores keys from the first byte.
  std::array<UINT8, 32> k{};
  // With a key_len of 16 the copy starts at offset 16 and puts 16 bytes at the front of k, the
  // rest staying zero. With 32 it copies the whole area.
  std::copy(p->key.begin() + (AMP_KEY_LEN - p->key_len), p->key.end(), k.begin());
  btm_sec_save_amp_key(p->bd_addr, p->key_type, k.data(), TRUE);
  // Marks the key as stored, so another call for the same link does nothing.
  p->key_type = 0;
  UINT8 bt_type = 0;
  // k is reused here for the generic key, after the dedicated key has been saved from it. The wipe
  // at the end clears whichever key it holds last.
  if (btm_sec_get_amp_key(p->bd_addr, AMP_KEY_TYPE_GAMP, &bt_type, k.data())) {
    if (amp_cb.trace_level >= 5) AMP_TRACE_DEBUG("Refreshing GAMP_LK");
    amp_sec_calc_gamp(p->bd_addr, k.data(), nullptr);
  } else if (amp_cb.trace_level > 2) {
    AMP_TRACE_DEBUG("AMP    Cannot Refresh GAMP_LK, no existing GAMP_LK");
  }
  wipe(k);
}

// Shared end of creating and accepting. The state is set first because the calls below, and the
// status callback in notify, work on a link that counts as operating.
void link_up(tAMP_PLCB* p) {
  p->state = AMP_PL_OPERATING;
  p->subst = 0;
  amp_lc.state = AMP_LC_IN_USE;
  amp_pl_save_amp_key(p);
  // An accepted link that already has channels gets no inactivity timer here. When the timer
  // fires, amp_pl_timeout turns it into an ordinary disconnect request.
  if (p->initiator || p->num_llcbs == 0) start_pl_timer(p, BTU_TTYPE_AMP_PL_INACT, AMP_PL_INACT_LONG_TOUT);
  amp_start_l2cap_conn_for_pl(p);
  amp_sm_moves_on_link_up(p);
  notify(p);
}

// The controller can report the link complete before the peer's A2MP response has arrived. The
// request timer is then still running and has to be stopped here.
void stop_create_req(tAMP_PLCB* p) {
  if (p->create_req.msg_id != 0)
    AMP_TRACE_DEBUG("AMP    PLh: 0x%02x  AMP protocol timer is still running. Stop it.", p->handle);
  amp_stop_req_timer(p->create_req);
}

// ---- the states ----

bool idle_sm(tAMP_PLCB* p, UINT16 event, void* p_data) {
  // Both events here carry a link descriptor instead of HCI parameters. It may be null, and set_up
  // checks for that.
  const auto* d = static_cast<const tAMP_PL_DESCR*>(p_data);
  switch (event) {
    case AMP_PL_UL_CREATE_REQ:
      if (!set_up(p, d)) return false;
      // With no key the event counts as handled but the state stays IDLE and no command is sent.
      // The caller sees AMP_KEY_TYPE_NONE and releases the record.
      if (p->key_type == AMP_KEY_TYPE_NONE) return true;
      p->initiator = 1;
      btsnd_hcic_create_physical_link(p->amp_idx, p->handle, p->key_len, p->bt_key_type, p->key.data());
      p->state = AMP_PL_CREATING;
      // The create command's status event has no handle, so amp_hcic_create_phys_link_status finds
      // the record by this exact state and sub-state.
      p->subst = AMP_PL_WAIT_CR_PHYS_L_STAT;
      // This timer covers the creation as a whole, not one step; the steps that follow do not
      // restart it.
      start_pl_timer(p, BTU_TTYPE_AMP_PL, AMP_PL_CREATE_TOUT);
      return true;
    case AMP_PL_PEER_CREATE_REQ:
      if (!set_up(p, d)) return false;
      if (p->key_type == AMP_KEY_TYPE_NONE) return true;
      p->initiator = 0;
      p->create_rsp_sent = 1;
      // With amp_status 0 no accept goes to the controller. The record still moves to ACCEPTING,
      // where AMP_PL_ACCEPT_AGAIN can send the accept later, or the timer ends the attempt. The
      // A2MP request handler turns such a request away itself, but the path after a lost race
      // comes here without that test.
      if (amp_lc.info.amp_status != 0) {
        send_accept(p);
      } else if (!amp_lc.radio_on) {
        AMP_TRACE_DEBUG("AMP    amp_pl_idle_sm() turn LC with lc_id 0x%02x ON", amp_lc.lc_id);
      }
      p->state = AMP_PL_ACCEPTING;
      p->subst = AMP_PL_WAIT_ACCEPT_PHYS_L_STAT;
      start_pl_timer(p, BTU_TTYPE_AMP_PL, AMP_PL_CREATE_TOUT);
      return true;
    default:
      return false;
  }
}

bool creating_sm(tAMP_PLCB* p, UINT16 event, void* p_data) {
  // For most HCI events the first byte is the status. amp_pl_sm_exec puts zeros in place of a null
  // pointer, so the bytes can be read without a test.
  const UINT8* e = static_cast<const UINT8*>(p_data);
  switch (event) {
    case AMP_PL_HCI_CREATE_STAT: {
      // The controller refused the command, so it has no link to disconnect, and the peer has not
      // been sent a request yet. Neither is told.
      if (e[0] != 0) {
        AMP_TRACE_WARNING("AMP    PLh: 0x%02x status: 0x%04x. Try to connect on BR/EDR", p->handle, e[0]);
        on_create_accept_fail(p, FALSE, FALSE);
        return true;
      }
      // From here on the controller has accepted the command, so failures ask for an HCI
      // disconnect. The peer still knows nothing, hence no cancel.
      tAMP_RCCB* rc = rc_of(p);
      if (!rc || rc->assoc_buf.empty()) {
        AMP_TRACE_ERROR("!!! AMP PLh:0x%02x lost AMP ASSOC rcvd from the far end in AMP ASSOC Response. Try to "
                        "connect on BR/EDR", p->handle);
        on_create_accept_fail(p, TRUE, FALSE);
        return true;
      }
      // The peer's assoc is written to the local controller, so the local maximum applies. A size
      // equal to the maximum is accepted.
      if (rc->assoc_buf.size() > amp_lc.info.max_assoc_len) {
        AMP_TRACE_ERROR("!!! AMP    PLh:0x%02x not enough space:%d to write AMP Assoc. max:%d. Try to connect on BR/EDR",
                        p->handle, int(rc->assoc_buf.size()), int(amp_lc.info.max_assoc_len));
        on_create_accept_fail(p, TRUE, FALSE);
        return true;
      }
      p->assoc_off = 0;
      write_fragment(p, rc->assoc_buf);
      p->subst = AMP_PL_WAIT_WRITE_REM_ASSOC_COMPL;
      return true;
    }
    case AMP_PL_HCI_WRITE_ASSOC_COMPL: {
      // A completion outside the writing step is refused, since assoc_off and the buffer would not
      // belong to it.
      if (p->subst != AMP_PL_WAIT_WRITE_REM_ASSOC_COMPL) return false;
      tAMP_RCCB* rc = rc_of(p);
      if (e[0] != 0 || !rc || rc->assoc_buf.empty()) {
        on_create_accept_fail(p, TRUE, FALSE);
        return true;
      }
      next_fragment(p, rc->assoc_buf, AMP_PL_WAIT_CHANN_SELECT_EVT);
      return true;
    }
    // This event carries the handle in its first byte, not a status, so no status is tested. The
    // local assoc is read at this point and becomes part of the request to the peer.
    case AMP_PL_HCI_CHANNEL_SELECT: {
      // Set before the read is issued, because amp_pl_read_local_assoc_resp drops fragments that
      // arrive in another sub-state.
      p->subst = AMP_PL_WAIT_READ_LOCAL_ASSOC;
      if (!p->assoc_buf.empty()) {
        AMP_TRACE_ERROR("!!! AMP MGR: AMP ASSOC for PLh 0x%02x is not released when reading from HCI starts",
                        p->handle);
        free_assoc(p->assoc_buf);
      }
      p->assoc_buf.reserve(amp_lc.info.max_assoc_len);
      p->assoc_off = 0;
      // Asks for the first fragment. The later ones are requested by amp_pl_read_local_assoc_resp,
      // and this state hears of the read again as one event when it is complete or has failed.
      if (!btsnd_hcic_read_local_amp_assoc(p->amp_idx, p->handle, 0, peer_max_assoc(p))) {
        AMP_TRACE_ERROR("!!! AMP MGR: Can't read HCI AMP ASSOC for PLh 0x%02x.  Try to connect on BR/EDR", p->handle);
        on_create_accept_fail(p, TRUE, FALSE);
      }
      return true;
    }
    case AMP_PL_HCI_READ_ASSOC_COMPL: {
      if (p->subst != AMP_PL_WAIT_READ_LOCAL_ASSOC) return false;
      if (e[0] != 0) {
        on_create_accept_fail(p, TRUE, FALSE);
        return true;
      }
      // If the host entry is gone, no message is built and the null b leads into the failure
      // branch. The right-hand side of that test runs with b set, which implies rh is set as well.
      tAMP_RHCB* rh = rh_at(p->i_rh);
      const UINT8 id = rh ? amp_next_msg_id(rh) : 0;
      BT_HDR* b = rh ? amp_sig_build_id_pair_assoc(AMP_CREATE_PHYS_LINK_REQ, id, amp_lc.lc_id, p->rc_id,
                                                   UINT16(p->assoc_buf.size()), p->assoc_buf.data())
                     : nullptr;
      if (!b || !amp_sig_send(rh->bd_addr, b, AMP_CREATE_PHYS_LINK_REQ)) {
        AMP_TRACE_ERROR("AMP    PLh: 0x%02x. Can't send Create Physical Link Request. Try to connect on BR/EDR",
                        p->handle);
        on_create_accept_fail(p, TRUE, FALSE);
        return true;
      }
      free_assoc(p->assoc_buf);
      start_req_timer(p, p->create_req, id);
      // From this sub-state on the peer has the request, so a failure has to be cancelled with it
      // too. The other handlers test this sub-state to decide that.
      p->subst = AMP_PL_WAIT_CREATE_PHYS_L_COMPL;
      return true;
    }
    case AMP_PL_HCI_PHYS_LINK_COMPL: {
      // Kept from before the clean-up, so the failure branch can tell whether the request had
      // reached the peer and needs a cancel.
      const UINT8 was = p->subst;
      stop_create_req(p);
      btu_stop_timer(&p->pl_timer);
      if (e[0] != 0) {
        on_create_accept_fail(p, FALSE, was == AMP_PL_WAIT_CREATE_PHYS_L_COMPL);
        return true;
      }
      AMP_TRACE_DEBUG("AMP    PLh: 0x%02x  Physical Link succesfully created.", p->handle);
      link_up(p);
      return true;
    }
    // The controller has already ended the link, so no HCI disconnect is needed. The waiting
    // channels are sent to BR/EDR and the record is released.
    case AMP_PL_HCI_DISCON_COMPL:
      AMP_TRACE_WARNING("AMP    PLh: 0x%02x received Disconnect from HCI. Try to connect on BR/EDR", p->handle);
      waiting_go_br_edr(p);
      amp_deallocate_plcb(p, TRUE);
      return true;
    case AMP_PL_UL_DISCON_REQ:
    case AMP_PL_UL_DISCON_DEAD_RH:
    case AMP_PL_TIMEOUT:
      // The controller is told in each of these cases; the peer just when the request was already
      // sent.
      on_create_accept_fail(p, TRUE, p->subst == AMP_PL_WAIT_CREATE_PHYS_L_COMPL);
      return true;
    // The peer won the race, so this attempt is dropped and the peer's request is accepted on the
    // same record. on_create_accept_fail is not used because it would free assoc_buf, which by now
    // holds the peer's assoc. With peer_disc set, a2mp_cancel sends nothing while the host is
    // known.
    case AMP_PL_UL_DISCON_TO_ACCEPT:
      p->state = AMP_PL_DISCONNECTING;
      p->subst = AMP_PL_DISCONN_TO_ACCEPT;
      p->peer_disc = 1;
      start_pl_timer(p, BTU_TTYPE_AMP_PL, AMP_PL_DISC_TOUT);
      hci_disconnect(p);
      a2mp_cancel(p);
      return true;
    // The peer itself refused the request, so it gets no cancel.
    case AMP_PL_UL_CREATE_FAIL:
      on_create_accept_fail(p, TRUE, FALSE);
      return true;
    default:
      return false;
  }
}

bool accepting_sm(tAMP_PLCB* p, UINT16 event, void* p_data) {
  const UINT8* e = static_cast<const UINT8*>(p_data);
  switch (event) {
    case AMP_PL_HCI_ACCEPT_STAT:
      if (e[0] != 0) {
        // The peer's request is answered with success in the normal course of accepting, so
        // failures in this state ask for a cancel, unlike the early failures on the creating side.
        on_create_accept_fail(p, FALSE, TRUE);
        return true;
      }
      // The A2MP handler puts the peer's assoc into this buffer before the accept starts. It has
      // to last until the last fragment is written.
      if (p->assoc_buf.empty()) {
        AMP_TRACE_ERROR("!!! AMP PLh:0x%02x lost AMP ASSOC rcvd from the far end in CREATE PHYS LINK Request. Try to "
                        "connect on BR/EDR", p->handle);
        on_create_accept_fail(p, TRUE, TRUE);
        return true;
      }
      if (p->assoc_buf.size() > amp_lc.info.max_assoc_len) {
        AMP_TRACE_ERROR("!!! AMP MGR: PLh: 0x%02x not enough space (%d) to write AMP Assoc (%d). Try to connect on "
                        "BR/EDR", p->handle, int(amp_lc.info.max_assoc_len), int(p->assoc_buf.size()));
        on_create_accept_fail(p, TRUE, TRUE);
        return true;
      }
      p->assoc_off = 0;
      write_fragment(p, p->assoc_buf);
      p->subst = AMP_PL_ACC_WAIT_WRITE_REM_ASSOC_COMPL;
      return true;
    case AMP_PL_HCI_WRITE_ASSOC_COMPL:
      if (p->subst != AMP_PL_ACC_WAIT_WRITE_REM_ASSOC_COMPL) return false;
      if (e[0] != 0 || p->assoc_buf.empty()) {
        AMP_TRACE_WARNING("AMP    PLh: 0x%02x  the status is: 0x%02x. Try to connect on BR/EDR", p->handle, e[0]);
        on_create_accept_fail(p, TRUE, TRUE);
        return true;
      }
      next_fragment(p, p->assoc_buf, AMP_PL_WAIT_ACCEPT_PHYS_L_COMPL);
      return true;
    case AMP_PL_HCI_PHYS_LINK_COMPL:
      stop_create_req(p);
      // The creation timer must not run on into the operating state, and link_up does not start a
      // new timer in all cases.
      btu_stop_timer(&p->pl_timer);
      if (e[0] != 0) {
        on_create_accept_fail(p, FALSE, TRUE);
        return true;
      }
      if (tAMP_RCCB* rc = rc_of(p)) rc->state = 4;
      AMP_TRACE_DEBUG("AMP    PLh: 0x%02x  Physical Link successfully accepted 0x%02x LLCBs", p->handle, p->num_llcbs);
      link_up(p);
      return true;
    case AMP_PL_HCI_DISCON_COMPL:
      AMP_TRACE_WARNING("AMP    PLh: 0x%02x received Disconnect from HCI on accepting side.", p->handle);
      amp_deallocate_plcb(p, TRUE);
      return true;
    case AMP_PL_UL_DISCON_REQ:
    case AMP_PL_UL_DISCON_DEAD_RH:
    case AMP_PL_TIMEOUT:
      on_create_accept_fail(p, TRUE, TRUE);
      return true;
    // Repeats the command without changing the state, the sub-state or the running timer.
    case AMP_PL_ACCEPT_AGAIN:
      send_accept(p);
      return true;
    default:
      return false;
  }
}

bool operating_sm(tAMP_PLCB* p, UINT16 event, void* p_data) {
  const UINT8* e = static_cast<const UINT8*>(p_data);
  switch (event) {
    case AMP_PL_UL_DISCON_DEAD_RH:
      // With the host dead there is nobody to answer a request, so this is treated as if the peer
      // had asked for the disconnection. a2mp_cancel then sends nothing while the host entry
      // exists.
      p->peer_disc = 1;
      [[fallthrough]];
    case AMP_PL_UL_DISCON_REQ:
      // The channels are moved off before hci_disconnect tells L2CAP that the logical links are
      // gone. FALSE means they are not to come back, unlike the hint handled below.
      amp_move_ll_from_pl(p, FALSE);
      p->state = AMP_PL_DISCONNECTING;
      p->subst = AMP_PL_DISCONN_FROM_OPERAT;
      start_pl_timer(p, BTU_TTYPE_AMP_PL, AMP_PL_DISC_TOUT);
      hci_disconnect(p);
      a2mp_cancel(p);
      return true;
    // The parameters are status, handle and reason, in that order, so e[2] is the reason.
    case AMP_PL_HCI_DISCON_COMPL:
      AMP_TRACE_WARNING("AMP    amp_pl_operating_sm() PLh: 0x%02x stat: 0x%02x reason: 0x%02x. Link disconnected by "
                        "controller.", p->handle, e[0], e[2]);
      // Its channels go to BR/EDR, and come back on the controller's hint.
      amp_move_ll_from_pl(p, e[2] == 0xFF);
      // The peer is told unless it asked for the disconnection itself. The release that follows
      // stops this request's timer, so the peer's response finds no match and is just logged.
      if (!p->peer_disc) amp_send_disconnect_phys_link_request(p);
      release_and_notify(p);
      return true;
    default:
      return false;
  }
}

bool disconnecting_sm(tAMP_PLCB* p, UINT16 event, void* p_data) {
  const UINT8* e = static_cast<const UINT8*>(p_data);
  switch (event) {
    case AMP_PL_HCI_PHYS_LINK_COMPL:
      // The controller has finished with the abandoned creation, and the peer's request can now be
      // accepted on the same record.
      if (e[0] == 2 && p->subst == AMP_PL_DISCONN_TO_ACCEPT) {
        AMP_TRACE_DEBUG("AMP    Time to accept link after lost race.");
        p->state = AMP_PL_IDLE;
        p->subst = 0;
        // set_up counts the link again, so the old count is taken off first: 1 goes to 0 here and
        // back to 1 there. Without this one link would count twice.
        if (amp_lc.cur_num_phs_lnks) amp_lc.cur_num_phs_lnks--;
        btu_stop_timer(&p->pl_timer);
        // The descriptor is a copy of the record's own fields because set_up writes them again.
        // The nested call gives the link a new handle and leaves the record in ACCEPTING.
        tAMP_PL_DESCR d{p->i_lc, p->rc_id, p->i_rh};
        amp_pl_sm_exec(p, AMP_PL_PEER_CREATE_REQ, &d);
        // No key was found for the accepting side either. idle_sm leaves the record IDLE in that
        // case, so it is released here.
        if (p->key_type == AMP_KEY_TYPE_NONE) release_and_notify(p);
        return true;
      }
      // The link was still being set up when it was told to disconnect. A failure status is the
      // expected end of that, and no status callback is made, as the link was not up.
      if (p->subst == AMP_PL_DISCONN_FROM_CONN) {
        if (e[0] != 0) {
          AMP_TRACE_DEBUG("AMP    PLh: 0x%02x status: 0x%02x. Disconnected while creating connection.", p->handle,
                          e[0]);
          amp_deallocate_plcb(p, TRUE);
          return true;
        }
        // The link came up before the disconnect took effect. Its new key is saved, and a second
        // disconnect is sent for what is now a working link. The sub-state changes so that the
        // next disconnect completion releases the record instead of waiting for another link
        // completion.
        amp_pl_save_amp_key(p);
        p->subst = AMP_PL_DISCONN_FROM_OPERAT;
        hci_disconnect(p);
        a2mp_cancel(p);
        return true;
      }
      AMP_TRACE_WARNING("AMP    PLh: 0x%02x   the status is: 0x%02x. Unexpected. . Still, remove phys link info.",
                        p->handle, e[0]);
      release_and_notify(p);
      return true;
    case AMP_PL_HCI_ACCEPT_STAT:
    case AMP_PL_HCI_DISCON_STAT:
      // A zero status means the completion event is still to come, and the record must stay for
      // it. With an error the record is released right away.
      if (e[0] == 0) return true;
      AMP_TRACE_WARNING("AMP    PLh: 0x%02x  the status is: 0x%02x. Controller can't disconnect. Remove phys link info.",
                        p->handle, e[0]);
      release_and_notify(p);
      return true;
    case AMP_PL_HCI_DISCON_COMPL:
      // After a successful disconnect of an unfinished link the Physical Link Complete event is
      // still expected, and it is matched by handle. Releasing the record here would lose the
      // accept after a lost race. Other cases, an error status included, go on to the release
      // below.
      if (e[0] == 0 && p->subst == AMP_PL_DISCONN_TO_ACCEPT) {
        AMP_TRACE_DEBUG("AMP    This is Disconnect after lost race. Wait for Phys Link Compl.");
        return true;
      }
      if (e[0] == 0 && p->subst == AMP_PL_DISCONN_FROM_CONN) {
        AMP_TRACE_DEBUG("AMP    This is Disconnect while Connecting/Accepting. Wait for Phys Link Compl.");
        return true;
      }
      AMP_TRACE_DEBUG("AMP    Remove phys link info.");
      release_and_notify(p);
      return true;
    // The controller did not report the end of the link in time. There is one link record, so it
    // is released to let a new link start.
    case AMP_PL_TIMEOUT:
      AMP_TRACE_WARNING("AMP    PLh: 0x%02x disconnect timed out. Remove phys link info.", p->handle);
      waiting_go_br_edr(p);
      release_and_notify(p);
      return true;
    default:
      return false;
  }
}

// Finds the link for status events that carry no handle. A subst of 0xFF matches any sub-state,
// which the disconnect status needs because DISCONNECTING has three of them.
tAMP_PLCB* amp_find_1st_plcb_in_the_state(UINT8 state, UINT8 subst, UINT8 amp_idx) {
  tAMP_PLCB& p = amp_lc.pl;
  if (!p.in_use || p.amp_idx != amp_idx || p.state != state) return nullptr;
  if (subst != 0xFF && p.subst != subst) return nullptr;
  return &p;
}

// Used for events that carry a handle. A handle from an earlier link does not match, so its late
// events are dropped.
tAMP_PLCB* amp_find_plcb_by_handle(UINT8 handle, UINT8 amp_idx) {
  tAMP_PLCB& p = amp_lc.pl;
  if (!p.in_use || p.amp_idx != amp_idx || p.handle != handle) return nullptr;
  return &p;
}

// TRUE tells that a link was found for the event, not that its state did anything with it.
BOOLEAN feed(tAMP_PLCB* p, UINT16 event, void* data) {
  if (!p) return FALSE;
  amp_pl_sm_exec(p, event, data);
  return TRUE;
}

void record(const char* name, UINT8 arg, UINT8 amp_idx) {
  stack_call_record(std::string(name) + " " + rec_u(unsigned(arg)) + " " + rec_u(unsigned(amp_idx)));
}
// The hooks call this before they test the pointer, so p can be null here.
void record(const char* name, const UINT8* p, UINT8 amp_idx) {
  stack_call_record(std::string(name) + " " + rec_p(p) + " " + rec_u(unsigned(amp_idx)));
}

// ---- A2MP messages ----

void amp_rcvd_create_phys_link_request(UINT8 id, const UINT8* p_data, UINT16 len, UINT16 i_rh) {
  // The checks run from cheap to costly: message format, host, both controller ids, type, assoc
  // size, a link already there, key, power. The record is taken after all of them, so a refused
  // request leaves nothing to undo.
  tAMP_ID_PAIR_ASSOC m{};
  if (!amp_sig_parse_id_pair_assoc({p_data, len}, m)) {
    amp_send_command_reject(id, 0, i_rh);
    return;
  }
  tAMP_RHCB* rh = rh_at(i_rh);
  if (!rh) return;
  const UINT8 rc_id = m.first;
  // In the message the first id is the sender's controller and the second is ours. The answer is
  // sent from our side, so it names them the other way round.
  auto answer = [&](UINT8 status) { amp_send_create_phys_link_response(id, m.second, rc_id, status, i_rh); };
  if (!amp_lc.in_use || m.second != amp_lc.lc_id) {
    AMP_TRACE_WARNING("AMP    Create Phys Link Request: Unknown Local Ctrl ID 0x%02x", m.second);
    answer(1);
    return;
  }
  tAMP_RCCB* rc = amp_find_rc_by_rh_rc_id(i_rh, rc_id);
  if (!rc) {
    AMP_TRACE_WARNING("AMP    Create Phys Link Request: Unknown Remote Ctrl ID 0x%02x", rc_id);
    answer(1);
    return;
  }
  if (rc->type != amp_lc.info.ctrlr_type) {
    answer(1);
    return;
  }
  if (m.assoc.size() > amp_lc.info.max_assoc_len) {
    answer(2);
    return;
  }
  tAMP_PLCB* p = amp_find_plcb_by_rh_rc_id(i_rh, rc_id);
  if (p && p->state != AMP_PL_IDLE) {
    // A link record for the same pair is already busy. Operating or disconnecting gives status 5,
    // and accepting gives 2. While creating, both sides may have asked at once, and the race
    // decides.
    if (p->state == AMP_PL_OPERATING || p->state == AMP_PL_DISCONNECTING) {
      answer(5);
    } else if (p->state == AMP_PL_ACCEPTING) {
      answer(2);
    } else if (p->subst == AMP_PL_WAIT_CREATE_PHYS_L_COMPL && amp_win_race(i_rh)) {
      answer(3);
    } else {
      if (p->subst != AMP_PL_WAIT_CREATE_PHYS_L_COMPL)
        AMP_TRACE_DEBUG("AMP    have to stop before sending AMP Create Phys... remote host wins the race");
      // The peer's assoc is stored before the event because it is written to the controller much
      // later, when the old attempt has ended and the accept status has arrived.
      p->assoc_buf.assign(m.assoc.begin(), m.assoc.end());
      answer(0);
      amp_pl_sm_exec(p, AMP_PL_UL_DISCON_TO_ACCEPT, nullptr);
    }
    return;
  }
  tBTM_SEC_DEV_REC* dev = btm_find_dev(rh->bd_addr);
  // The BR/EDR link key must be known and be of type 4, 5, 7 or 8. Otherwise the request is
  // answered with status 6 before a record is taken.
  const bool ssp_key = dev && (dev->sec_flags & BTM_SEC_LINK_KEY_KNOWN) &&
                       (dev->link_key_type == 4 || dev->link_key_type == 5 || dev->link_key_type == 7 ||
                        dev->link_key_type == 8);
  if (!ssp_key) {
    answer(6);
    return;
  }
  if (amp_lc.info.amp_status == 0) {
    answer(2);  // powered down, and no power control to switch it on
    return;
  }
  // There is a single link record, so a link to another host also leads to status 2 here.
  p = amp_allocate_plcb();
  if (!p) {
    AMP_TRACE_ERROR("AMP amp_rcvd_create_phys_link_request() no available space for PLCB. i_lc = 0x%04x, i_rh = "
                    "0x%04x", 0, i_rh);
    answer(2);
    return;
  }
  // Must be filled before the event, as accepting_sm takes an empty buffer for a lost assoc.
  p->assoc_buf.assign(m.assoc.begin(), m.assoc.end());
  tAMP_PL_DESCR d{0, rc_id, i_rh};
  amp_pl_sm_exec(p, AMP_PL_PEER_CREATE_REQ, &d);
  // Either no key was found or set_up refused the descriptor, which leaves the state IDLE. In both
  // cases the record must be released again, or it would block later links.
  if (p->key_type == AMP_KEY_TYPE_NONE || p->state == AMP_PL_IDLE) {
    answer(6);
    amp_deallocate_plcb(p, TRUE);
    return;
  }
  answer(0);
}

void amp_rcvd_create_phys_link_response(UINT8 id, const UINT8* p_data, UINT16 len, UINT16 i_rh) {
  tAMP_PHYS_LINK_MSG m{};
  if (!amp_sig_parse_phys_link_rsp({p_data, len}, m)) {
    amp_send_command_reject(id, 0, i_rh);
    return;
  }
  tAMP_PLCB* p = &amp_lc.pl;
  // The response has to come from the same host and carry the id of the outstanding request. A
  // msg_id of 0 means none is outstanding, so an incoming id of 0 does not match by accident.
  if (!p->in_use || p->i_rh != i_rh || p->create_req.msg_id == 0 || p->create_req.msg_id != id) {
    AMP_TRACE_WARNING("AMP amp_rcvd_create_phys_link_response() no PLCB with msg_id = 0x%04x from i_rh = 0x%04x, "
                      "i_rc unknown", id, i_rh);
    AMP_TRACE_WARNING("AMP it's possible if HCI phys link resp is rcvd before L2CAP response");
    return;
  }
  amp_stop_req_timer(p->create_req);
  // Acceptance needs no step here; the link moves on when the controller reports it complete.
  if (m.status == 0) return;
  AMP_TRACE_WARNING("AMP    Create Physical Link is rejected by the far end. Status value = 0x%02x", m.status);
  // Our own handler answers 3 when it wins a race, so that status means the peer keeps its own
  // attempt. The creation is not failed here, and the peer's request can still take over this
  // record.
  if (m.status == 3 || m.status == 4) return;
  // Read before the event because the state machine may give up the record; the channels of the
  // pair are moved to BR/EDR afterwards.
  const UINT16 i_rc = p->i_rc;
  amp_pl_sm_exec(p, AMP_PL_UL_CREATE_FAIL, &m.status);
  amp_use_br_edr_for_all_on_rh_rc(i_rh, i_rc);
}

void amp_rcvd_disconnect_phys_link_request(UINT8 id, const UINT8* p_data, UINT16 len, UINT16 i_rh) {
  tAMP_PHYS_LINK_MSG m{};
  if (!amp_sig_parse_phys_link_req({p_data, len}, m)) {
    // The length test keeps the trace from reading the first byte of an empty message.
    AMP_TRACE_WARNING("AMP    Disconn Phys Link Request: wrong message size 0x%04x (rc_id 0x%02x)", len,
                      len ? p_data[0] : 0);
    amp_send_command_reject(id, 0, i_rh);
    return;
  }
  // The ids change places, since the receiver of the request is the sender of the response.
  auto answer = [&](UINT8 status) {
    amp_send_disconnect_phys_link_response(id, m.receiver_id, m.sender_id, status, i_rh);
  };
  if (!amp_lc.in_use || m.receiver_id != amp_lc.lc_id) {
    AMP_TRACE_WARNING("AMP    Disconn Phys Link Request: Invalid lc_id 0x%02x", m.receiver_id);
    answer(1);
    return;
  }
  if (!amp_find_rc_by_rh_rc_id(i_rh, m.sender_id)) {
    AMP_TRACE_WARNING("AMP    Disconn Phys Link Request: Invalid rc_id 0x%02x.", m.sender_id);
    answer(2);
    return;
  }
  tAMP_PLCB* p = amp_find_plcb_by_rh_rc_id(i_rh, m.sender_id);
  if (!p) {
    AMP_TRACE_WARNING("AMP    Disconn Phys Link Request: Phys link between rc_id 0x%02x and lc_id 0x%02x doesn't "
                      "exist.", m.sender_id, m.receiver_id);
    answer(2);
    return;
  }
  // Set before the state machine runs, so that a2mp_cancel does not send the peer a disconnect
  // request in return.
  p->peer_disc = 1;
  switch (p->state) {
    case AMP_PL_CREATING:
    case AMP_PL_OPERATING:
      answer(0);
      amp_pl_sm_exec(p, AMP_PL_UL_DISCON_REQ, nullptr);
      return;
    case AMP_PL_ACCEPTING:
      answer(0);
      amp_pl_sm_exec(p, AMP_PL_UL_DISCON_REQ, nullptr);
      return;
    // The disconnection is already under way, so the peer gets its answer and no second HCI
    // command is sent.
    case AMP_PL_DISCONNECTING:
      answer(0);
      return;
    default:
      answer(2);
  }
}

void amp_rcvd_disconnect_phys_link_response(UINT8 id, const UINT8* p_data, UINT16 len, UINT16 i_rh) {
  tAMP_PHYS_LINK_MSG m{};
  if (!amp_sig_parse_phys_link_rsp({p_data, len}, m)) {
    amp_send_command_reject(id, 0, i_rh);
    return;
  }
  tAMP_PLCB* p = &amp_lc.pl;
  if (!p->in_use || p->i_rh != i_rh || p->disc_req.msg_id == 0 || p->disc_req.msg_id != id) {
    AMP_TRACE_WARNING("AMP    Disconnect Physical Link Response 0x%02x from i_rh 0x%02x matches no link", id, i_rh);
    return;
  }
  // Ends the request, not the link: the record stays until the controller's events or the link
  // timer release it.
  amp_stop_req_timer(p->disc_req);
  waiting_go_br_edr(p);
}

}  // namespace

// The table is indexed by the state value, so its order must follow the AMP_PL_* states from 0 to
// 4. A value of 5 or more gives the unknown text.
const char* amp_pl_state_name(UINT8 state) {
  static const char* const names[] = {"IDLE", "CREATING", "ACCEPTING", "OPERATING", "DISCONNECTING"};
  return state < 5 ? names[state] : "????_UNKNOWN_STATE";
}

const char* amp_pl_subst_name(UINT8 subst) {
  switch (subst) {
    case 0: return "";
    case AMP_PL_WAIT_CR_PHYS_L_STAT: return "/WAIT_CR_PHYS_L_STAT";
    case AMP_PL_WAIT_WRITE_REM_ASSOC_COMPL: return "/WAIT_WRITE_REM_ASSOC_COMPL";
    case AMP_PL_WAIT_CHANN_SELECT_EVT: return "/WAIT_CHANN_SELECT_EVT";
    case AMP_PL_WAIT_READ_LOCAL_ASSOC: return "/WAIT_READ_LOCAL_ASSOC";
    case AMP_PL_WAIT_CREATE_PHYS_L_COMPL: return "/WAIT_CREATE_PHYS_L_COMPL";
    case AMP_PL_WAIT_ACCEPT_PHYS_L_STAT: return "/WAIT_ACCEPT_PHYS_L_STAT";
    // Same text as the creating side's write step; the state name printed before it tells the two
    // apart.
    case AMP_PL_ACC_WAIT_WRITE_REM_ASSOC_COMPL: return "/WAIT_WRITE_REM_ASSOC_COMPL";
    case AMP_PL_WAIT_ACCEPT_PHYS_L_COMPL: return "/WAIT_ACCEPT_PHYS_L_COMPL";
    case AMP_PL_DISCONN_FROM_OPERAT: return "/DISCONN_FROM_OPERAT";
    case AMP_PL_DISCONN_FROM_CONN: return "/DISCONN_FROM_CONN";
    case AMP_PL_DISCONN_TO_ACCEPT: return "/DISCONN_TO_ACCEPT";
    default: return "/????_UNKNOWN_SUBST";
  }
}

// The numbers are the AMP_PL_* event values written out, so a change to one of those has to be
// made here as well.
const char* amp_pl_evt_name(UINT16 event) {
  switch (event) {
    case 20: return "CREATE_PHYS_LINK_REQUEST from above";
    case 21: return "DISCON_PHYS_LINK_REQUEST from above";
    case 22: return "DISCON_PHYS_LINK_TO_ACCEPT from above";
    case 23: return "DISCON_PHYS_LINK to dead remote host";
    case 24: return "AMP_LL__PH_LNK_CREATE_FAIL from above";
    case 30: return "CREATE_PHYS_LINK_REQUEST from peer";
    case 40: return "HCI_CREATE_PHYS_LINK_COMMAND_STATUS";
    case 41: return "HCI_WRITE_REMOTE_AMP_ASSOC_COMPLETE";
    case 42: return "HCI_CHANNEL_SELECT";
    case 43: return "HCI_READ_LOCAL_AMP_ASSOC_COMPLETE";
    case 44: return "HCI_PHYS_LINK_COMPLETE";
    case 45: return "HCI_ACCEPT_PHYS_LINK_COMMAND_STATUS";
    case 46: return "HCI_DISCON_PHYS_LINK_COMMAND_STATUS";
    case 47: return "HCI_DISCON_PHYS_LINK_COMPLETE";
    case 50: return "PHYSICAL LINK TIMEOUT";
    case 70: return "(accept again)";
    default: return "????_UNKNOWN_EVENT";
  }
}

// Entry point for the link's events. AMP_SM_ERROR stands for a null record, AMP_SM_BAD_STATE for
// one not in use and AMP_SM_NOT_IN_STATE for an event the state ignores. A handler may release the
// record; the trace afterwards can still read it because the record is part of amp_lc and not heap
// memory.
UINT16 amp_pl_sm_exec(tAMP_PLCB* p_pl, UINT16 event, void* p_data) {
  if (!p_pl) {
    AMP_TRACE_ERROR("AMP    amp_pl_sm_exec() rcvd event 0x%02x with NULL ptr to phys link descr", event);
    return AMP_SM_ERROR;
  }
  if (!p_pl->in_use) {
    AMP_TRACE_WARNING("AMP    PLh: 0x%02x  is NOT IN USE and rcv evt: 0x%04x.", p_pl->handle, event);
    return AMP_SM_BAD_STATE;
  }
  // Events carrying HCI parameters need them; a null one is read as zeros.
  static UINT8 zeros[4] = {0, 0, 0, 0};
  // Zeros read as a success status with handle and reason 0, and four bytes cover the highest
  // index the handlers read. The two create events are left out because they carry a descriptor,
  // and set_up refuses a null one.
  if (!p_data && event != AMP_PL_UL_CREATE_REQ && event != AMP_PL_PEER_CREATE_REQ) p_data = zeros;
  if (amp_cb.trace_level > 3)
    AMP_TRACE_DEBUG("AMP    PLh: 0x%02x evt %s(%d) moves SM from %s%s", p_pl->handle, amp_pl_evt_name(event), event,
                    amp_pl_state_name(p_pl->state), amp_pl_subst_name(p_pl->subst));
  bool acted = false;
  switch (p_pl->state) {
    case AMP_PL_IDLE: acted = idle_sm(p_pl, event, p_data); break;
    case AMP_PL_CREATING: acted = creating_sm(p_pl, event, p_data); break;
    case AMP_PL_ACCEPTING: acted = accepting_sm(p_pl, event, p_data); break;
    case AMP_PL_OPERATING: acted = operating_sm(p_pl, event, p_data); break;
    case AMP_PL_DISCONNECTING: acted = disconnecting_sm(p_pl, event, p_data); break;
    default: break;
  }
  if (!acted) {
    AMP_TRACE_DEBUG("AMP    PLh: 0x%02x  No actions", p_pl->handle);
    return AMP_SM_NOT_IN_STATE;
  }
  if (amp_cb.trace_level > 3)
    AMP_TRACE_DEBUG("AMP    PLh: 0x%02x to    %s%s", p_pl->handle, amp_pl_state_name(p_pl->state),
                    amp_pl_subst_name(p_pl->subst));
  return AMP_SM_OK;
}

// There is one record, so null means a link already holds it. assoc_buf and the key are not reset
// here, as amp_deallocate_plcb clears them on release.
tAMP_PLCB* amp_allocate_plcb() {
  tAMP_PLCB& p = amp_lc.pl;
  if (p.in_use) return nullptr;
  p.in_use = 1;
  p.state = AMP_PL_IDLE;
  p.subst = 0;
  p.initiator = p.create_rsp_sent = p.peer_disc = p.hci_disc_sent = 0;
  p.i_rh = AMP_NO_RH;
  p.i_rc = AMP_NO_INDEX;
  p.key_type = 0;
  p.num_llcbs = 0;
  p.handle = 0;  // none until set up
  p.create_req.msg_id = p.disc_req.msg_id = 0;
  return &p;
}

// Stops the timers first, as they hold a pointer to the record, and then drops the assoc and the
// key. The address, the indexes and the handle stay readable, which release_and_notify and the
// traces depend on.
void amp_deallocate_plcb(tAMP_PLCB* p, BOOLEAN count_down) {
  if (!p) return;
  btu_stop_timer(&p->pl_timer);
  amp_stop_req_timer(p->create_req);
  amp_stop_req_timer(p->disc_req);
  free_assoc(p->assoc_buf);
  wipe(p->key);
  // The count goes down just for a record in use that set_up has counted, which its non-zero
  // handle shows. A second release finds in_use at 0 and leaves the count alone.
  if (p->in_use && count_down && p->handle != 0 && amp_lc.cur_num_phs_lnks) amp_lc.cur_num_phs_lnks--;
  p->in_use = 0;
  p->state = AMP_PL_IDLE;
  p->subst = 0;
  p->create_req.msg_id = p->disc_req.msg_id = 0;
  // Undoes the change made in link_up; other controller states are left as they are.
  if (amp_lc.state == AMP_LC_IN_USE) amp_lc.state = AMP_LC_KNOWN;
}

// Matches in any state, IDLE included, so callers have to check the state themselves.
tAMP_PLCB* amp_find_plcb_by_rh_rc_id(UINT16 i_rh, UINT8 rc_id) {
  tAMP_PLCB& p = amp_lc.pl;
  if (!p.in_use || p.i_rh != i_rh || p.rc_id != rc_id) return nullptr;
  return &p;
}

BOOLEAN amp_local_addr_greater(const BD_ADDR peer) {
  // Compares byte by byte from the first, unsigned: 00 11 ... is greater than 00 10 ... whatever
  // follows. For two different addresses one side gets TRUE and the other FALSE, so both hosts
  // pick the same winner. Equal addresses give FALSE.
  return std::memcmp(btm_cb.devcb.local_addr, peer, BD_ADDR_LEN) > 0;
}

BOOLEAN amp_win_race(UINT16 i_rh) {
  // With no valid host to compare against, our own attempt is kept.
  if (i_rh >= AMP_MAX_REMOTE_HOSTS) return TRUE;
  return amp_local_addr_greater(amp_cb.rh[i_rh].bd_addr);
}

void amp_pl_timeout(tGKI_TIMER_ENTRY* p_tle) {
  auto* p = reinterpret_cast<tAMP_PLCB*>(p_tle->param);
  if (!p || !p->in_use) return;
  // An idle link is closed like one closed from above, while the creation and disconnection limits
  // raise the timeout event. OPERATING does not act on that event, so the two must stay apart.
  amp_pl_sm_exec(p, p_tle->event == BTU_TTYPE_AMP_PL_INACT ? AMP_PL_UL_DISCON_REQ : AMP_PL_TIMEOUT, nullptr);
}

// An unanswered request does not end the link; the link timer decides that. Clearing the id means
// that a response arriving later is ignored.
void amp_pl_req_timeout(tAMP_PLCB* p, tGKI_TIMER_ENTRY* p_tle) {
  if (!p) return;
  if (p_tle == &p->create_req.tle) p->create_req.msg_id = 0;
  if (p_tle == &p->disc_req.tle) p->disc_req.msg_id = 0;
}

void amp_pl_last_chan_released(tAMP_PLCB* p) {
  // In the other states the same timer limits creation or disconnection, and starting the
  // inactivity timer would replace that limit.
  if (!p || !p->in_use || p->state != AMP_PL_OPERATING) return;
  start_pl_timer(p, BTU_TTYPE_AMP_PL_INACT, AMP_PL_INACT_SHORT_TOUT);
}

// Collects the local assoc fragment by fragment in the record's buffer. FALSE means that no link
// is waiting for the data.
BOOLEAN amp_pl_read_local_assoc_resp(UINT8 status, UINT8 handle, UINT16 remaining, const UINT8* p_frag,
                                     UINT16 frag_len) {
  tAMP_PLCB* p = amp_find_plcb_by_handle(handle, amp_lc.amp_idx);
  if (!p || p->state != AMP_PL_CREATING || p->subst != AMP_PL_WAIT_READ_LOCAL_ASSOC) return FALSE;
  UINT8 result = status;
  if (status == 0) {
    // Checked before the append, so the buffer does not grow past the controller's stated maximum.
    // Too much data is reported to the state machine as a failure with status 1.
    if (p->assoc_buf.size() + frag_len > amp_lc.info.max_assoc_len) {
      AMP_TRACE_ERROR("!!! AMP MGR: AMP ASSOC reading fails for PLh 0x%02x.", handle);
      result = 1;
    } else {
      p->assoc_buf.insert(p->assoc_buf.end(), p_frag, p_frag + frag_len);
      // remaining includes the fragment just received. For 500 bytes read 200 at a time it is 500,
      // 300 and 100; the first two are larger than the fragment and ask for more, at offsets 200
      // and 400, and the last equals it and ends the read.
      if (frag_len < remaining) {
        btsnd_hcic_read_local_amp_assoc(p->amp_idx, handle, UINT16(p->assoc_buf.size()),
                                        peer_max_assoc(p));
        return TRUE;
      }
    }
  }
  // One event covers the whole read, with 0 for success or else the status that stopped it.
  amp_pl_sm_exec(p, AMP_PL_HCI_READ_ASSOC_COMPL, &result);
  return TRUE;
}

BOOLEAN amp_start_phys_link_creation(UINT16 i_rh, UINT16 i_rc) {
  if (i_rh >= AMP_MAX_REMOTE_HOSTS || i_rc >= AMP_MAX_REMOTE_CTRLRS) {
    AMP_TRACE_ERROR("AMP    amp_start_phys_link_creation() out of range i_rh = 0x%04x, i_rc = 0x%04x", i_rh, i_rc);
    return FALSE;
  }
  tAMP_RHCB& rh = amp_cb.rh[i_rh];
  tAMP_RCCB& rc = rh.rc[i_rc];
  tAMP_PLCB* started = nullptr;
  bool any = false;
  // The first suitable channel starts the link, and the others for the same pair join it. Channels
  // whose effective criteria lie outside 3 to 5 are passed over and do not count as wanting the
  // link.
  for (auto& l : amp_cb.llcb) {
    if (!l.in_use || l.state != LOG_LINK_MOVING || l.subst != 2 || l.i_rh != i_rh || l.i_rc != i_rc) continue;
    const tAMP_CRITERIA crit = amp_effective_criteria(&rh, l.criteria);
    if (crit < 3 || crit > 5) continue;
    any = true;
    if (started) {
      l.subst = 3;
      l.p_pl_move = started;
      continue;
    }
    // A record for this pair existed before this call, so no new one is started. The channel
    // returns to the link it is on, or to BR/EDR if it has none.
    if (amp_find_plcb_by_rh_rc_id(i_rh, rc.rc_id)) {
      l.subst = 0;
      l.state = l.p_pl ? LOG_LINK_OPERATIONAL : BR_EDR;
      continue;
    }
    tAMP_PLCB* p = amp_allocate_plcb();
    // The record is taken by another link. The assoc is dropped, this channel stays on BR/EDR, and
    // the channels after it in the table are not visited.
    if (!p) {
      free_assoc(rc.assoc_buf);
      l.state = BR_EDR;
      l.subst = 0;
      return FALSE;
    }
    // The channel is tied to the record before the event runs, so the state machine already finds
    // it waiting for this link.
    l.subst = 3;
    l.p_pl_move = p;
    started = p;
    tAMP_PL_DESCR d{0, rc.rc_id, i_rh};
    amp_pl_sm_exec(p, AMP_PL_UL_CREATE_REQ, &d);
    if (p->key_type == AMP_KEY_TYPE_NONE) {
      // No key for the link: the record is not left taken, and the
      // channel stays on BR/EDR.
      amp_deallocate_plcb(p, TRUE);
      l.p_pl_move = nullptr;
      l.state = l.p_pl ? LOG_LINK_OPERATIONAL : BR_EDR;
      l.subst = 0;
      return FALSE;
    }
  }
  for (const auto& l : amp_cb.llcb)
    if (l.in_use && l.state == AMP_LOG_LINK_WAITING && l.i_rh == i_rh && l.i_rc == i_rc) any = true;
  // Called for the pair even when no channel was found above; any affects just the result.
  amp_start_security_for_waiting(i_rh, i_rc);
  if (!any) {
    // The assoc stays stored for a channel that wants the pair later.
    AMP_TRACE_DEBUG("AMP amp_start_phys_link_creation() no LLCB entry for i_rh = 0x%02x, i_rc = 0x%02x", i_rh, i_rc);
    return FALSE;
  }
  return TRUE;
}

// ---- the device manager's hooks ----

BOOLEAN amp_hcic_create_phys_link_status(UINT8 status, UINT8 amp_idx) {
  // The status parameter's own address is passed on. That works because feed runs the state
  // machine before it returns, so handlers must not keep the pointer.
  record("amp_hcic_create_phys_link_status", status, amp_idx);
  return feed(amp_find_1st_plcb_in_the_state(AMP_PL_CREATING, AMP_PL_WAIT_CR_PHYS_L_STAT, amp_idx),
              AMP_PL_HCI_CREATE_STAT, &status);
}
BOOLEAN amp_hcic_accept_phys_link_status(UINT8 status, UINT8 amp_idx) {
  record("amp_hcic_accept_phys_link_status", status, amp_idx);
  return feed(amp_find_1st_plcb_in_the_state(AMP_PL_ACCEPTING, AMP_PL_WAIT_ACCEPT_PHYS_L_STAT, amp_idx),
              AMP_PL_HCI_ACCEPT_STAT, &status);
}
BOOLEAN amp_hcic_disconnect_physical_link_status(UINT8 status, UINT8 amp_idx) {
  record("amp_hcic_disconnect_physical_link_status", status, amp_idx);
  // 0xFF accepts any disconnecting sub-state, since the status does not say which disconnect it
  // answers.
  return feed(amp_find_1st_plcb_in_the_state(AMP_PL_DISCONNECTING, 0xFF, amp_idx), AMP_PL_HCI_DISCON_STAT, &status);
}
BOOLEAN amp_hcic_write_rem_assoc_com_compl(UINT8* p, UINT8 amp_idx) {
  record("amp_hcic_write_rem_assoc_com_compl", p, amp_idx);
  // Status is in p[0] and the handle in p[1]. A null event is recorded and then reported as not
  // handled.
  return p ? feed(amp_find_plcb_by_handle(p[1], amp_idx), AMP_PL_HCI_WRITE_ASSOC_COMPL, p) : FALSE;
}
BOOLEAN amp_hcic_channel_select_event(UINT8* p, UINT8 amp_idx) {
  record("amp_hcic_channel_select_event", p, amp_idx);
  // Here the handle comes first, unlike in the completion events that start with a status.
  return p ? feed(amp_find_plcb_by_handle(p[0], amp_idx), AMP_PL_HCI_CHANNEL_SELECT, p) : FALSE;
}
BOOLEAN amp_hcic_physical_link_complete(UINT8* p, UINT8 amp_idx) {
  record("amp_hcic_physical_link_complete", p, amp_idx);
  return p ? feed(amp_find_plcb_by_handle(p[1], amp_idx), AMP_PL_HCI_PHYS_LINK_COMPL, p) : FALSE;
}
BOOLEAN amp_hcic_disconnect_physical_link_complete(UINT8* p, UINT8 amp_idx) {
  record("amp_hcic_disconnect_physical_link_complete", p, amp_idx);
  // L2CAP is told even if no link record matches the handle, and before the state machine can
  // release the record.
  if (p && p[0] == 0) L2CA_AmpLogicalLinkGone(amp_idx, L2CAP_AMP_ALL_LINKS);
  return p ? feed(amp_find_plcb_by_handle(p[1], amp_idx), AMP_PL_HCI_DISCON_COMPL, p) : FALSE;
}

// ---- A2MP ----

void amp_pl_sig_ind(UINT8 code, UINT8 id, const UINT8* p_data, UINT16 len, UINT16 i_rh) {
  // Codes other than these four are ignored without a reject.
  switch (code) {
    case AMP_CREATE_PHYS_LINK_REQ: amp_rcvd_create_phys_link_request(id, p_data, len, i_rh); return;
    case AMP_CREATE_PHYS_LINK_RSP: amp_rcvd_create_phys_link_response(id, p_data, len, i_rh); return;
    case AMP_DISCONN_PHYS_LINK_REQ: amp_rcvd_disconnect_phys_link_request(id, p_data, len, i_rh); return;
    case AMP_DISCONN_PHYS_LINK_RSP: amp_rcvd_disconnect_phys_link_response(id, p_data, len, i_rh); return;
    default: return;
  }
}

void amp_pl_assoc_stored(UINT16 i_rh, UINT16 i_rc) {
  AMP_TRACE_DEBUG("AMP    assoc of i_rh 0x%02x, i_rc 0x%02x stored", i_rh, i_rc);
  // The result is not used: if no channel wants the pair, the stored assoc simply waits for a
  // later call.
  amp_start_phys_link_creation(i_rh, i_rc);
}

// A new BR/EDR link key: the AMP link to that device (keyed from the old
// one) goes.
void amp_disconn_rcs_on_rh_starts(const BD_ADDR bd_addr) {
  tAMP_PLCB& p = amp_lc.pl;
  if (!bd_addr || !p.in_use || std::memcmp(p.bd_addr, bd_addr, BD_ADDR_LEN) != 0) return;
  // An IDLE record has no link on the controller to end. In DISCONNECTING the event below has no
  // effect, as the link is already going.
  if (p.state == AMP_PL_IDLE) return;
  amp_pl_sm_exec(&p, AMP_PL_UL_DISCON_REQ, nullptr);
}
