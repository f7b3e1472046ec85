// The AMP manager's side of the local 802.11 AMP controller: its arrival,
// removal and resets, its information and local assoc as the controller
// reports them (the assoc read in fragments), and the controller's
// logical-link events routed to the channels they belong to.
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/amp/amp_hci.h"
#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sig_pdu.h"
#include "stack/hci/hcimsgs.h"
#include "stack/l2cap/l2c_api.h"

// Keeps the single local AMP controller's record and drives it from both sides. Peers' requests
// park a waiter per remote host and start one HCI read, and the controller's answer, a timeout or
// the controller's removal then answers the waiters and clears the pending flag. A cached info
// record is answered at once, while an assoc is read again for each new round of requests.
// Logical-link events carry no channel, so each handler searches amp_cb.llcb by state, sub-state,
// controller or link handle and feeds the match to the channel state machine.
tAMP_LCCB amp_lc;

namespace {

// The two ones are separate identifiers: lc_id is what peers name in their requests and see in
// responses, while amp_idx addresses the controller in HCI commands and L2CAP calls.
constexpr UINT8 kLcId = 1;
constexpr UINT8 kAmpIdx = 1;
// Sub-states of the AMP configuration and move states that wait for the
// controller's logical link.
constexpr UINT8 kCfgWaitCreate = 6;
constexpr UINT8 kCfgWaitAccept = 8;
constexpr UINT8 kMoveWaitAccept = 4;
constexpr UINT8 kMoveWaitCreate = 5;
constexpr UINT8 kMoveWaitAcceptPeer = 7;

const char* tf(BOOLEAN b) { return b ? "TRUE" : "FALSE"; }

// Buffer and length are cleared together because assoc_len is also the offset from which the next
// fragment is requested; one left over without the other would misplace the data that follows.
void free_assoc(tAMP_LCCB* p_lc) {
  p_lc->assoc_buf.clear();
  p_lc->assoc_len = 0;
}

// The first channel, lowest CID first, that the test picks.
template <class F>
tAMP_LLCB* first_llcb(F&& pick) {
  for (auto& l : amp_cb.llcb)
    if (l.in_use && pick(l)) return &l;
  return nullptr;
}

// Returns whether a channel was there to take the event, so a failed search can be passed straight
// in as null. Handlers of status events pass the address of their own parameter, so p_data is
// valid only during the call.
BOOLEAN feed(tAMP_LLCB* p, UINT16 event, void* p_data) {
  if (!p) return FALSE;
  amp_ll_sm_exec(p, event, p_data);
  return TRUE;
}

}  // namespace

// Decodes the 31-byte little-endian Read Local AMP Info record: two single bytes, four 32-bit
// values, the type byte, two 16-bit values and two more 32-bit values. No length is passed, so the
// caller must supply all 31 bytes. For example, bytes 14 to 17 holding D4 05 00 00 give a
// max_pdu_size of 1492.
BOOLEAN amp_save_static_ctrlr_info(tAMP_CTRLR_INFO* p_info, const UINT8* p) {
  kvl::ByteReader r(p, 31);
  UINT8 status = r.u8();
  if (status != 0) {
    AMP_TRACE_ERROR("!!! AMP MGR: amp_save_static_ctrlr_info status:%d", status);
    return FALSE;
  }
  // Fields are gathered in a local copy and stored only at the end, so a failed record leaves the
  // caller's previous information untouched.
  tAMP_CTRLR_INFO i{};
  i.amp_status = r.u8();
  i.total_bw = r.u32le();
  i.max_guar_bw = r.u32le();
  i.min_latency = r.u32le();
  i.max_pdu_size = r.u32le();
  i.ctrlr_type = r.u8();
  i.pal_cap = r.u16le();
  i.max_assoc_len = r.u16le();
  i.max_flush_to = r.u32le();
  i.be_flush_to = r.u32le();
  if (!r.ok()) return FALSE;
  // Capability values above 1 are only logged; the record is still accepted.
  if (i.pal_cap > 1) AMP_TRACE_WARNING("AMP    PAL capabilities 0x%04x", i.pal_cap);
  *p_info = i;
  return TRUE;
}

// Takes a controller's arrival, or a repeated arrival with new information. Only index 0 is
// accepted, as there is one control block. On success it registers the controller with L2CAP,
// notifies peers of the change and serves requests that were already waiting.
BOOLEAN AMP_Add_LC(UINT8 index, UINT8* p_info) {
  tAMP_LCCB* p_lc = &amp_lc;
  if (index != 0 || !p_info) return FALSE;
  AMP_TRACE_EVENT("AMP    in AMP_Add_LC() p_lc->radio_on = %s", tf(p_lc->radio_on));
  if (!amp_save_static_ctrlr_info(&p_lc->info, p_info)) {
    AMP_TRACE_ERROR("AMP    AMP_Add_LC() amp_save_static_ctrlr_info() failed for loc ctrl(amp_idx: 0x%02x) - drop it",
                    p_lc->amp_idx);
    p_lc->in_use = 0;
    p_lc->state = 0;
    // Waiters must be answered before the pending flags are cleared below, because both send
    // routines return without doing anything when their flag is 0.
    amp_send_loc_amp_info_to_remotes(p_lc, 1, nullptr);
    amp_send_loc_amp_assoc_to_remotes(p_lc, TRUE);
    free_assoc(p_lc);
    p_lc->assoc_pending = 0;
    p_lc->info_pending = 0;
    p_lc->radio_on = 0;
    return FALSE;
  }
  // The first record after first_add is set is stored but not marked valid, so a peer's Get Info
  // Request makes the manager read the information from the controller first. Later arrivals are
  // valid at once.
  if (p_lc->first_add) {
    p_lc->first_add = 0;
    p_lc->hci_info_valid = 0;
  } else {
    p_lc->hci_info_valid = 1;
  }
  p_lc->in_use = 1;
  p_lc->state = AMP_LC_KNOWN;
  p_lc->amp_idx = kAmpIdx;
  p_lc->lc_id = kLcId;
  // The counted flag outlives a removal or a failed add, so adding the same controller again
  // leaves lcs_num at 1 instead of raising it to 2.
  if (!p_lc->counted) {
    p_lc->counted = 1;
    amp_cb.lcs_num++;
  }
  AMP_TRACE_EVENT("AMP    AMP_Add_LC() amp_cb.lcs_num = 0x%02x, p_lc->hci_info_valid = %s", amp_cb.lcs_num,
                  tf(p_lc->hci_info_valid));
  L2CA_AmpAddLc(p_lc->amp_idx);
  AMP_TRACE_API("AMP    new AMP controller is detected. Its Type is 0x%02x, LC_ID 0x%02x, intern idx 0x%02x",
                p_lc->info.ctrlr_type, p_lc->lc_id, p_lc->amp_idx);
  AMP_TRACE_EVENT("AMP    For this controller p_lc->hci_info_valid = %s", tf(p_lc->hci_info_valid));
  AMP_TRACE_EVENT("AMP    Now amp_cb.lcs_num = 0x%02x", amp_cb.lcs_num);
  amp_has_change_notify_to_send();
  // Answers peers whose Get Info Requests were parked before this arrival; it has no effect when
  // none is pending.
  if (p_lc->hci_info_valid) amp_send_loc_amp_info_to_remotes(p_lc, 0, &p_lc->info);
  if (p_lc->assoc_pending && p_lc->info.amp_status != 0 && p_lc->hci_info_valid)
    btsnd_hcic_read_local_amp_assoc(p_lc->amp_idx, 0, 0, p_lc->info.max_assoc_len);
  return TRUE;
}

// Drops the controller's links, fails the waiting peers and tells them of the change. The record
// stays counted and hci_info_valid is not touched, so amp_status is what marks the controller as
// powered down.
BOOLEAN AMP_Remove_LC(UINT8 index) {
  tAMP_LCCB* p_lc = &amp_lc;
  if (index != 0) {
    AMP_TRACE_ERROR("in AMP_Remove_LC() i_lc = 0x%04x", index);
    return FALSE;
  }
  AMP_TRACE_API("AMP   AMP controller with LC_ID 0x%02x is removed", p_lc->lc_id);
  // The controller is reset or gone: its logical links with it.
  L2CA_AmpLogicalLinkGone(p_lc->amp_idx, L2CAP_AMP_ALL_LINKS);
  free_assoc(p_lc);
  AMP_TRACE_API("AMP   AMP controller state was 0x%02x (not in use). Num LCs left = 0x%02x", p_lc->state,
                amp_cb.lcs_num);
  // With amp_status at 0, later Get AMP Assoc Requests are refused at once instead of starting a
  // read on a controller that has gone.
  if (amp_cb.lcs_num) p_lc->info.amp_status = 0;
  // Its physical link is disconnected when up, else released.
  if (p_lc->pl.in_use && p_lc->pl.state == AMP_PL_OPERATING)
    amp_pl_sm_exec(&p_lc->pl, AMP_PL_UL_DISCON_REQ, nullptr);
  else if (p_lc->pl.in_use)
    amp_deallocate_plcb(&p_lc->pl, TRUE);
  p_lc->in_use = 0;
  p_lc->state = 0;
  // Fails every parked request while the pending flags are still set; clearing them first would
  // leave those peers without a response.
  amp_send_loc_amp_info_to_remotes(p_lc, 1, nullptr);
  amp_send_loc_amp_assoc_to_remotes(p_lc, TRUE);
  p_lc->info_pending = 0;
  p_lc->assoc_pending = 0;
  p_lc->radio_on = 0;
  amp_has_change_notify_to_send();
  return TRUE;
}

void AMP_DeviceResetComplete(UINT8 index) {
  tAMP_LCCB* p_lc = &amp_lc;
  AMP_TRACE_DEBUG("AMP_DeviceResetComplete type:0x%02x, idx:0x%02x", p_lc->lc_id, p_lc->amp_idx);
  // The state is sampled before the physical link is released, so the choice below does not depend
  // on what the release does to the control block.
  const bool had_link = p_lc->state == AMP_LC_IN_USE;
  // A reset controller has no link left.
  if (p_lc->pl.in_use) amp_deallocate_plcb(&p_lc->pl, TRUE);
  if (had_link) {
    if (amp_cb.lcs_num) {
      // Index 0 keeps the controller counted and only reports it powered down. Any other index
      // takes it out of the count and clears counted, so that the next AMP_Add_LC counts it again.
      if (index == 0) {
        p_lc->info.amp_status = 0;
      } else {
        amp_cb.lcs_num--;
        p_lc->counted = 0;
      }
    }
    AMP_TRACE_DEBUG("AMP   AMP controller clean memory.  Num LCs:%d", amp_cb.lcs_num);
    p_lc->in_use = 0;
    p_lc->state = 0;
    return;
  }
  AMP_TRACE_DEBUG("AMP   AMP controller had no active physical links - clean memory");
  p_lc->in_use = 0;
}

// Stores the controller's answer and passes the result to all peers waiting for it. Once this has
// succeeded, hci_info_valid lets later Get Info Requests be answered without another read.
BOOLEAN amp_hcic_read_local_amp_info_resp(UINT8* p, UINT8 amp_idx) {
  tAMP_LCCB* p_lc = &amp_lc;
  if (!p || amp_idx != p_lc->amp_idx) return FALSE;
  UINT8 status = p[0];
  if (amp_save_static_ctrlr_info(&p_lc->info, p)) {
    p_lc->hci_info_valid = 1;
    status = 0;
  } else if (status == 0) {
    // The record was rejected although its status byte said success, so a failure status is
    // substituted; otherwise the waiters would be told that the request succeeded.
    status = 1;  // too short to be read
  }
  amp_send_loc_amp_info_to_remotes(p_lc, status, status == 0 ? &p_lc->info : nullptr);
  p_lc->info_pending = 0;
  return TRUE;
}

// Collects one fragment of the local assoc. The answer starts with status, physical link handle
// and a 16-bit remaining length, and the fragment begins at byte 4. FALSE is returned for an
// answer that was not taken and also while more fragments are still to come; TRUE means the read
// has ended, whether it succeeded or failed.
BOOLEAN amp_hcic_read_local_amp_assoc_resp(UINT8* p, UINT8 amp_idx, UINT16 len) {
  tAMP_LCCB* p_lc = &amp_lc;
  if (!p) {
    AMP_TRACE_ERROR("AMP amp_hcic_read_local_amp_assoc_resp() p_data == NULL");
    return FALSE;
  }
  if (amp_idx != p_lc->amp_idx || !p_lc->in_use) {
    AMP_TRACE_ERROR("AMP amp_hcic_read_local_amp_assoc_resp() can't find controller 0x%04x", amp_idx);
    return FALSE;
  }
  kvl::ByteReader r(p, len);
  UINT8 status = r.u8();
  UINT8 handle = r.u8();
  UINT16 remaining = r.u16le();
  // Handle 0 marks a read made for peers' requests. With any other handle the fragment goes to the
  // physical link code, and the r.ok() test comes first so that len - 4 cannot wrap around.
  if (handle != 0) {
    // Reads for a physical link belong to the physical link.
    if (r.ok() && amp_pl_read_local_assoc_resp(status, handle, remaining, p + 4, UINT16(len - 4))) return TRUE;
    AMP_TRACE_ERROR("AMP amp_hcic_read_local_amp_assoc_resp() Can't find description for PL handle 0x%02x on AMP "
                    "Ctrlr 0x%04x", handle, amp_idx);
    return FALSE;
  }
  BOOLEAN failed = FALSE;
  // An answer shorter than its four-byte header counts as a failed read, even if its status byte
  // is 0.
  if (status != 0 || !r.ok()) {
    AMP_TRACE_ERROR("AMP amp_hcic_read_local_amp_assoc_resp() Controller 0x%04x returns HCI status 0x%04x", amp_idx,
                    status);
    failed = TRUE;
  } else {
    UINT16 frag_len = len > 4 ? UINT16(len - 4) : 0;
    // Room is what the declared maximum still allows. With a maximum of 300 and 200 bytes
    // gathered, 100 remain, so a fragment of 200 fails the whole read instead of being cut short.
    UINT16 room = p_lc->info.max_assoc_len > p_lc->assoc_len ? UINT16(p_lc->info.max_assoc_len - p_lc->assoc_len) : 0;
    if (frag_len > room) {
      AMP_TRACE_ERROR("!!! AMP MGR: AMP ASSOC reading fails for controller %i.", amp_idx);
      AMP_TRACE_ERROR("!!! AMP MGR: the size of ASSOC is bigger than declared %i.", p_lc->info.max_assoc_len);
      p_lc->assoc_len = 0;
      failed = TRUE;
    } else {
      const UINT8* frag = p + 4;
      p_lc->assoc_buf.insert(p_lc->assoc_buf.end(), frag, frag + frag_len);
      p_lc->assoc_len = UINT16(p_lc->assoc_len + frag_len);
      // The remaining length includes the fragment just received. An answer with 300 remaining and
      // 160 bytes delivered asks again from offset 160; the next one, with 140 remaining and 140
      // delivered, completes the assoc.
      if (frag_len < remaining) {
        btsnd_hcic_read_local_amp_assoc(amp_idx, handle, p_lc->assoc_len, p_lc->info.max_assoc_len);
        return FALSE;
      }
    }
  }
  AMP_TRACE_DEBUG("AMP    Rcvd AMP ASSOC from lc_id 0x%02x %s remote waits for it", p_lc->lc_id,
                  p_lc->assoc_pending ? "At least one" : "No");
  p_lc->assoc_failed = failed;
  if (failed) free_assoc(p_lc);
  // Frees the buffer only when peers are waiting. If none is, a completed assoc stays in assoc_buf
  // until a later request or removal discards it.
  amp_send_loc_amp_assoc_to_remotes(p_lc, failed);
  return TRUE;
}

// ---- logical-link events of the controller ----

BOOLEAN amp_hcic_create_logical_link_status(UINT8 status, UINT8 amp_idx) {
  tAMP_LLCB* p = first_llcb([](const tAMP_LLCB& l) { return l.state == AMP_AMP_CONFIG && l.subst == kCfgWaitCreate; });
  if (!p) p = first_llcb([](const tAMP_LLCB& l) { return l.state == AMP_AMP_CONFIG && l.subst == kCfgWaitAccept; });
  if (!p)
    p = first_llcb([&](const tAMP_LLCB& l) {
      // A moving channel is matched by move_ctrl_id, the controller it is moving to.
      return l.state == LOG_LINK_MOVING && l.subst == kMoveWaitCreate && l.move_ctrl_id == amp_idx;
    });
  if (!p) AMP_TRACE_DEBUG("AMP    Can't find logical link for the received create logical link status");
  return feed(p, HCI_LOG_LINK_STAT, &status);
}

BOOLEAN amp_hcic_accept_logical_link_status(UINT8 status, UINT8 amp_idx) {
  tAMP_LLCB* p = first_llcb([](const tAMP_LLCB& l) { return l.state == AMP_AMP_CONFIG && l.subst == kCfgWaitCreate; });
  if (!p) p = first_llcb([](const tAMP_LLCB& l) { return l.state == AMP_AMP_CONFIG && l.subst == kCfgWaitAccept; });
  for (UINT8 sub : {kMoveWaitAccept, kMoveWaitAcceptPeer})
    if (!p)
      p = first_llcb([&](const tAMP_LLCB& l) {
        return l.state == LOG_LINK_MOVING && l.subst == sub && l.move_ctrl_id == amp_idx;
      });
  if (!p) AMP_TRACE_DEBUG("AMP     Can't find logical link for the received accept logical link status");
  return feed(p, HCI_LOG_LINK_STAT, &status);
}

// Offers the completion to every matching channel, not just the first. Channels being configured
// come first, then those moving, grouped by sub-state.
BOOLEAN amp_hcic_logical_link_complete(UINT8* p, UINT8 amp_idx) {
  BOOLEAN taken = FALSE;
  for (UINT8 sub : {kCfgWaitCreate, kCfgWaitAccept})
    for (auto& l : amp_cb.llcb)
      if (l.in_use && l.state == AMP_AMP_CONFIG && l.subst == sub && l.ctrl_id == amp_idx)
        taken = feed(&l, HCI_LOG_LINK_COMPL, p) || taken;
  for (UINT8 sub : {kMoveWaitCreate, kMoveWaitAccept, kMoveWaitAcceptPeer})
    for (auto& l : amp_cb.llcb)
      if (l.in_use && l.state == LOG_LINK_MOVING && l.subst == sub && l.move_ctrl_id == amp_idx)
        taken = feed(&l, HCI_LOG_LINK_COMPL, p) || taken;
  // Last resort: a channel that is on BR/EDR but still holds a physical link for a move to this
  // controller takes the completion.
  if (!taken)
    for (auto& l : amp_cb.llcb)
      if (l.in_use && l.state == BR_EDR && l.move_ctrl_id == amp_idx && l.p_pl_move)
        taken = feed(&l, HCI_LOG_LINK_COMPL, p) || taken;
  if (!taken) AMP_TRACE_DEBUG("AMP    Can't find completed logical link");
  return taken;
}

// A channel that is disconnecting its link on this controller has priority. Otherwise the status
// goes to the first operational channel as the separate after-move event.
BOOLEAN amp_hcic_disconnect_logical_link_status(UINT8 status, UINT8 amp_idx) {
  tAMP_LLCB* p =
      first_llcb([&](const tAMP_LLCB& l) { return l.state == LOG_LINK_DISCONNECTING && l.ctrl_id == amp_idx; });
  if (p) return feed(p, HCI_DISC_LOG_LINK_STAT, &status);
  p = first_llcb([](const tAMP_LLCB& l) { return l.state == LOG_LINK_OPERATIONAL; });
  return feed(p, HCI_DISC_LOG_LINK_AFTER_MOVE_STAT, &status);
}

// Matches by the link handle in bytes 1 and 2, low byte first: 01 00 is handle 1. Three groups are
// tried in turn, each only if the one before took nothing: channels using the link, channels
// moving onto it, and a settled channel that still remembers it as its move link.
BOOLEAN amp_hcic_disconnect_logical_link_complete(UINT8* p, UINT8 amp_idx) {
  if (!p) return FALSE;
  UINT16 handle = UINT16(p[1] | (p[2] << 8));
  // Nothing more is sent on it, whatever its channels do next.
  if (p[0] == 0) L2CA_AmpLogicalLinkGone(amp_idx, handle);
  // Every channel on the link hears it (a shared best-effort link carries
  // several).
  BOOLEAN taken = FALSE;
  for (auto& c : amp_cb.llcb)
    if (c.in_use && c.ll_valid && c.ll_handle == handle) taken = feed(&c, HCI_DISC_LOG_LINK_COMPL, p) || taken;
  if (taken) return TRUE;
  // The new leg of channels moving onto it.
  for (auto& c : amp_cb.llcb)
    if (c.in_use && c.state == LOG_LINK_MOVING && c.move_ll_valid && c.move_ll_status == 0 &&
        c.move_ll_handle == handle) {
      // Such a channel does not have the handle as its current link, so it is told that its move
      // leg was lost instead of getting a disconnect event.
      amp_sm_move_leg_lost(&c, FALSE);
      taken = TRUE;
    }
  if (taken) return TRUE;
  tAMP_LLCB* l = first_llcb([&](const tAMP_LLCB& c) {
    return (c.state == BR_EDR || c.state == LOG_LINK_OPERATIONAL) && c.move_ll_valid && c.move_ll_handle == handle;
  });
  return feed(l, HCI_DISC_LOG_LINK_AFTER_MOVE_COMPL, p);
}

BOOLEAN amp_hcic_cancel_logical_link_complete(UINT8* p, UINT8 amp_idx) {
  if (!p) return FALSE;
  // Byte 2 is compared with the flow spec identifier in the channel's own configuration, which
  // picks the channel whose link creation was cancelled.
  UINT8 tx_id = p[2];
  tAMP_LLCB* l = first_llcb(
      [&](const tAMP_LLCB& c) { return c.ctrl_id == amp_idx && c.p_pl && c.own_cfg.ext_flow_spec.id == tx_id; });
  return feed(l, HCI_LOG_LINK_CANCEL_COMPL, p);
}

BOOLEAN amp_hcic_flow_spec_modif_status(UINT8 status, UINT8) {
  // The status event brings no link handle, so the channel is taken from be_modif_llcb. It is used
  // only while still in use, as the channel may have been released in the meantime.
  tAMP_LLCB* l = amp_lc.be_modif_llcb;
  return feed(l && l->in_use ? l : nullptr, HCI_FLOW_SPEC_MODIF_STAT, &status);
}

BOOLEAN amp_hcic_flow_spec_modify_complete(UINT8* p, UINT8) {
  if (!p) return FALSE;
  UINT16 handle = UINT16(p[1] | (p[2] << 8));
  tAMP_LLCB* l = first_llcb([&](const tAMP_LLCB& c) { return c.ll_valid && c.ll_handle == handle; });
  return feed(l, HCI_FLOW_SPEC_MODIF_COMPLETE, p);
}

// ---- peers' Get Info and Get AMP Assoc Requests ---------------------------

namespace {

// Gives null for an index out of range or an unused entry. Both request handlers test this first,
// because they go on to use i_rh as the index of the waiter slot.
const tAMP_RHCB* asking_host(UINT16 i_rh) {
  return i_rh < AMP_MAX_REMOTE_HOSTS && amp_cb.rh[i_rh].in_use ? &amp_cb.rh[i_rh] : nullptr;
}

void start_lc_timer(tAMP_LCCB* p_lc, tAMP_LC_TIMER& t, UINT8 purpose) {
  t.purpose = purpose;
  t.p_lc = p_lc;
  // The timer entry's parameter points back to the whole timer record, from which the expiry can
  // recover both the purpose and the controller.
  t.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(&t);
  btu_start_timer(&t.tle, BTU_TTYPE_AMP_LC, AMP_LC_READ_TOUT);
}

}  // namespace

// Ends in one of three ways: a reject or failure response, an immediate answer from the stored
// information, or a parked waiter that the HCI answer or the timer will serve. TRUE covers the
// last two.
BOOLEAN amp_process_rcvd_get_info_request(UINT8 id, const UINT8* p_data, UINT16 i_rh, UINT16 length) {
  tAMP_LCCB* p_lc = &amp_lc;
  const tAMP_RHCB* p_rh = asking_host(i_rh);
  if (!p_rh) return FALSE;
  // The request must be exactly the signalling header plus one byte of controller ID; any other
  // size gets a Command Reject rather than a Get Info Response.
  if (length != AMP_SIG_HDR_LEN + 1 || !p_data) {
    AMP_TRACE_ERROR("AMP   From BDA: %08x%04x rcvd Get Info request with the size 0x%04x (expected 0x%04x)",
                    BDA_ARGS_AMP(p_rh->bd_addr), length, AMP_SIG_HDR_LEN + 1);
    amp_send_command_reject(id, AMP_CMD_REJ_NOT_RECOGNISED, i_rh);
    return FALSE;
  }
  const UINT8 ctrl_id = p_data[0];
  // The test for lc_id 0 matters before a controller has been added, when a request naming ID 0
  // would otherwise match the empty record.
  if (ctrl_id != p_lc->lc_id || p_lc->lc_id == 0) {
    AMP_TRACE_WARNING("AMP   received Get Info request for unknown LC_ID 0x%02x - ignore it", ctrl_id);
    amp_send_get_info_response(id, ctrl_id, 1, nullptr, i_rh);
    return FALSE;
  }
  if (p_lc->hci_info_valid) {
    amp_send_get_info_response(id, p_lc->lc_id, 0, &p_lc->info, i_rh);
    return TRUE;
  }
  if (p_lc->info.amp_status == 0) {  // powered down, and nothing can switch it on
    amp_send_get_info_response(id, p_lc->lc_id, 1, nullptr, i_rh);
    return FALSE;
  }
  // One slot per remote host: a second request from the same host replaces the identifier of the
  // first. The slot is filled before the pending test, so a request that arrives during a read
  // shares its result.
  p_lc->info_waiters[i_rh] = {id, i_rh};
  if (p_lc->info_pending) return TRUE;
  p_lc->info_pending = 1;
  btsnd_hcic_read_local_amp_info(p_lc->amp_idx);
  start_lc_timer(p_lc, p_lc->info_timer, AMP_LC_TOUT_INFO);
  return TRUE;
}

// Differs from Get Info in that a finished assoc is not reused: unless a read is already pending,
// each request starts a new one from offset 0.
BOOLEAN amp_process_rcvd_get_amp_assoc_request(UINT8 id, const UINT8* p_data, UINT16 i_rh, UINT16 length) {
  tAMP_LCCB* p_lc = &amp_lc;
  const tAMP_RHCB* p_rh = asking_host(i_rh);
  if (!p_rh) return FALSE;
  if (length != AMP_SIG_HDR_LEN + 1 || !p_data) {
    AMP_TRACE_ERROR("AMP   From BDA: %08x%04x rcvd Get ASSOC request with the size 0x%04x (expected 0x%04x)",
                    BDA_ARGS_AMP(p_rh->bd_addr), length, AMP_SIG_HDR_LEN + 1);
    amp_send_command_reject(id, AMP_CMD_REJ_NOT_RECOGNISED, i_rh);
    return FALSE;
  }
  const UINT8 ctrl_id = p_data[0];
  if (amp_cb.trace_level > 3) AMP_TRACE_DEBUG("AMP   amp_process_rcvd_get_amp_assoc_request lc_id:%d", ctrl_id);
  if (ctrl_id != p_lc->lc_id || p_lc->lc_id == 0) {
    AMP_TRACE_ERROR("AMP   get AMP ASSOC request is received for controller with unknown ID %d - ignore it", ctrl_id);
    amp_send_get_amp_assoc_response(id, ctrl_id, 1, 0, nullptr, i_rh);
    return FALSE;
  }
  if (p_lc->info.amp_status == 0) {
    amp_send_get_amp_assoc_response(id, p_lc->lc_id, 1, 0, nullptr, i_rh);
    return FALSE;
  }
  p_lc->assoc_waiters[i_rh] = {id, i_rh};
  if (p_lc->assoc_pending) return TRUE;
  if (!p_lc->assoc_buf.empty()) {
    AMP_TRACE_ERROR("!!! AMP MGR: AMP ASSOC for local ctrlr was not released");
    free_assoc(p_lc);
  }
  if (!p_lc->hci_info_valid)
    p_lc->info.max_assoc_len = UINT16(p_rh->peer_mtu > 6 ? p_rh->peer_mtu - 6 : 0);
  // Offset and buffer must both start empty, because every fragment is appended at the end and
  // assoc_len becomes the offset of the next read.
  p_lc->assoc_len = 0;
  p_lc->assoc_buf.reserve(p_lc->info.max_assoc_len);
  p_lc->assoc_pending = 1;
  btsnd_hcic_read_local_amp_assoc(p_lc->amp_idx, 0, 0, p_lc->info.max_assoc_len);
  start_lc_timer(p_lc, p_lc->assoc_timer, AMP_LC_TOUT_ASSOC);
  return TRUE;
}

// Answers all parked Get Info Requests with one result, then frees the slots, clears the pending
// flag and stops the timer. Any non-zero status reaches the peers as 1, without information.
void amp_send_loc_amp_info_to_remotes(tAMP_LCCB* p_lc, UINT8 status, const tAMP_CTRLR_INFO* p_info) {
  if (!p_lc) return;
  AMP_TRACE_DEBUG("AMP    Rcvd AMP INFO from lc_id 0x%02x %s remote waits for it", p_lc->lc_id,
                  p_lc->info_pending ? "At least one" : "No");
  if (status == 0 && !p_info) {
    AMP_TRACE_ERROR("amp_send_loc_amp_info_to_remotes() rcvd p_hci_info == NULL for lc_id = 0x%02x", p_lc->lc_id);
    status = 1;
  }
  if (!p_lc->info_pending) return;
  for (auto& w : p_lc->info_waiters) {
    // An identifier of 0 marks an empty slot, which is also what resetting the slot after its
    // response restores.
    if (w.id == 0) continue;
    amp_send_get_info_response(w.id, p_lc->lc_id, status == 0 ? 0 : 1, status == 0 ? p_info : nullptr, w.i_rh);
    w = {};
  }
  p_lc->info_pending = 0;
  btu_stop_timer(&p_lc->info_timer.tle);
}

// On success every waiter gets the same gathered assoc, so the buffer is released only after the
// loop. Clearing assoc_pending lets the next request start a new read.
void amp_send_loc_amp_assoc_to_remotes(tAMP_LCCB* p_lc, BOOLEAN failed) {
  if (!p_lc) return;
  AMP_TRACE_DEBUG("AMP    Rcvd AMP ASSOC from lc_id 0x%02x %s remote waits for it", p_lc->lc_id,
                  p_lc->assoc_pending ? "At least one" : "No");
  if (!p_lc->assoc_pending) return;
  for (auto& w : p_lc->assoc_waiters) {
    if (w.id == 0) continue;
    if (failed)
      amp_send_get_amp_assoc_response(w.id, p_lc->lc_id, 1, 0, nullptr, w.i_rh);
    else
      amp_send_get_amp_assoc_response(w.id, p_lc->lc_id, 0, p_lc->assoc_len, p_lc->assoc_buf.data(), w.i_rh);
    w = {};
  }
  free_assoc(p_lc);
  p_lc->assoc_pending = 0;
  btu_stop_timer(&p_lc->assoc_timer.tle);
}

// An expired read is treated as a failed one: the waiters get a failure response and the pending
// flag is cleared, so a later request can issue the HCI command again.
void amp_lc_get_tout(tAMP_LCCB* p_lc, UINT8 purpose) {
  if (!p_lc) return;
  switch (purpose) {
    case AMP_LC_TOUT_INFO:
      AMP_TRACE_DEBUG("AMP   HCI Read Local AMP Info timed out for Controller with ID = 0x%02x", p_lc->lc_id);
      amp_send_loc_amp_info_to_remotes(p_lc, 1, nullptr);
      return;
    case AMP_LC_TOUT_ASSOC:
      AMP_TRACE_DEBUG("AMP   HCI Read Local AMP ASSOC timed out for Controller with ID = 0x%02x", p_lc->lc_id);
      amp_send_loc_amp_assoc_to_remotes(p_lc, TRUE);
      return;
    default:
      return;  // no power control: nothing switches the controller on
  }
}
