// L2CAP channels on the local AMP controller: logical links, the
// controller's data-block accounting, and sending under block-based flow
// control.
#include <algorithm>
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcimsgs.h"
#include "stack/l2cap/l2c_hci_entry.h"
#include "stack/l2cap/l2c_int.h"

namespace {

// Carries L2CAP channels over logical links of one AMP controller and paces their packets by the
// data blocks that controller has free. A channel assigned to a logical link leaves its BR/EDR
// link's list for the logical link's own, and goes back when it is moved off or the logical link
// is released. Quotas are worked out again when channels or logical links change and when a block
// size is read. Sending charges blocks to both the controller and the logical link, and
// completed-blocks events credit them and start the next round. The state lives in l2cb: the
// controller record and a fixed pool of logical-link records.
constexpr UINT16 kLen1500 = 1500;  // reported by some controllers; taken as 1484
constexpr UINT16 kLen1484 = 1484;
constexpr UINT16 kMaxAmpPktLen = 1691;
constexpr UINT8 kSvcNoTraffic = 0;
constexpr UINT8 kSvcBestEffort = 1;
constexpr UINT8 kSvcGuaranteed = 2;

// The A2MP fixed channel's options.
constexpr tL2CAP_FCR_SETTINGS kA2mpFcrOpts = {L2CAP_FCR_ERTM_MODE, 1, 255, 0, 2000, 12000, 670};

// The non-zero test protects the divisions by block_len in the send path. The wait flag closes
// sending during a re-read even though the earlier length is still stored.
BOOLEAN block_size_known(const tL2C_AMP_CTRL* p_amp) {
  return p_amp->block_size_valid && p_amp->block_len != 0 && !p_amp->wait_block_size;
}

// The controller may report a total below what is already outstanding, for example 0 with 3 blocks
// unacknowledged. The comparison then gives 0 free, where a plain subtraction would wrap to a huge
// count.
UINT16 free_ctrl_blocks(const tL2C_AMP_CTRL* p_amp) {
  return p_amp->num_blocks > p_amp->blocks_unacked ? UINT16(p_amp->num_blocks - p_amp->blocks_unacked) : 0;
}

// A quota can shrink while packets are in flight, because other logical links join or the block
// size changes. An overdrawn link has 0 free until completions bring it back under its quota.
UINT16 free_quota(const tL2C_AMP_LLCB* p_llcb) {
  return p_llcb->block_quota > p_llcb->blocks_unacked ? UINT16(p_llcb->block_quota - p_llcb->blocks_unacked) : 0;
}

// Used for credits from the controller, which may exceed what is outstanding: 5 unacknowledged
// minus 9 completed gives 0.
UINT16 sub_floor(UINT16 a, UINT16 b) { return a > b ? UINT16(a - b) : 0; }

// The caller has already checked that n fits and has taken p_buf off its queue. Both counters are
// charged here and credited again in l2c_amp_process_num_compl_data_blocks_evt, so the two places
// must count in the same unit. The buffer belongs to the lower layer after l2c_lower_send and must
// not be touched afterwards.
void send_blocks(tL2C_AMP_LLCB* p_llcb, BT_HDR* p_buf, UINT16 n) {
  tL2C_AMP_CTRL* p_amp = p_llcb->p_amp;
  p_amp->blocks_unacked = UINT16(p_amp->blocks_unacked + n);
  p_llcb->blocks_unacked = UINT16(p_llcb->blocks_unacked + n);
  L2CAP_TRACE_DEBUG("AMP controller %d Total(Blocks=%d,Unack=%d) LLink(0x%04x,Quota=%d,Unack=%d)", p_amp->amp_id,
                    p_amp->num_blocks, p_amp->blocks_unacked, p_llcb->ll_handle, p_llcb->block_quota,
                    p_llcb->blocks_unacked);
  UINT16 event = UINT16(BT_EVT_TO_LM_HCI_ACL | p_amp->amp_id);
  // Overwrites the CID that l2c_amp_check_send_pkts stored here while the frame was queued.
  p_buf->event = event;
  p_buf->layer_specific = 0;
  l2c_lower_send(p_buf, event);
}

// Takes the first unused pool record, or returns null when the pool is full. The record is cleared
// first, so block counts, the gone flag and list pointers of an earlier logical link do not carry
// over.
tL2C_AMP_LLCB* allocate_llcb(tL2C_AMP_CTRL* p_amp, tL2C_LCB* p_lcb, UINT16 ll_handle) {
  L2CAP_TRACE_DEBUG("l2c_amp_allocate_llcb: local_amp_id:%u ll_handle:%u", p_amp->amp_id, ll_handle);
  for (auto& l : l2cb.amp_llcb_pool) {
    if (l.in_use) continue;
    std::memset(static_cast<void*>(&l), 0, sizeof(l));
    GKI_init_q(&l.xmit_q);
    l.in_use = TRUE;
    l.ll_handle = ll_handle;
    l.p_amp = p_amp;
    l.p_lcb = p_lcb;
    // Appends at the tail and sets the back pointer, which l2c_amp_release_llcb needs to unlink
    // the record from the middle of the list.
    if (!p_lcb->p_llcb_list) {
      p_lcb->p_llcb_list = &l;
    } else {
      tL2C_AMP_LLCB* p = p_lcb->p_llcb_list;
      while (p->p_next) p = p->p_next;
      p->p_next = &l;
      l.p_prev = p;
    }
    return &l;
  }
  L2CAP_TRACE_ERROR("Cannot allocate LLCB, local_amp_id(%d) LLCB handle(0x%04X)", p_amp->amp_id, ll_handle);
  return nullptr;
}

// Takes a channel off its logical link and puts it back in its link's list.
void back_to_link(tL2C_CCB* p_ccb) {
  l2cu_dequeue_ccb(p_ccb);
  // The pointer changes between the two calls, so the dequeue still sees the logical link the
  // channel is leaving and the enqueue sees a channel that belongs to its BR/EDR link.
  p_ccb->p_llcb = nullptr;
  if (p_ccb->p_lcb) l2cu_enqueue_ccb(p_ccb);
}

// Finds or creates the logical link's record and moves the channel onto it. Several channels can
// share one handle and then share its record and quota. A channel already on a logical link stays
// there, and a failure is only logged, with the channel left on its present list.
void assign_ccb_to_llcb(tL2C_CCB* p_ccb, UINT8 amp_id, UINT16 ll_handle) {
  L2CAP_TRACE_DEBUG("l2c_amp_assign_ccb_to_llcb, local_amp_id(%d) LLCB handle(0x%04x) LCID(0x%04x)", amp_id,
                    ll_handle, p_ccb->local_cid);
  if (p_ccb->p_llcb) {
    L2CAP_TRACE_ERROR("l2c_amp_assign_ccb_to_llcb - CID: 0x%04x already on handle: %u  new handle: %u",
                      p_ccb->local_cid, p_ccb->p_llcb->ll_handle, ll_handle);
    return;
  }
  tL2C_AMP_CTRL* p_amp = l2c_amp_find_ctrl(amp_id);
  tL2C_AMP_LLCB* p_llcb = l2c_amp_find_llcb(amp_id, ll_handle);
  // A new link that the controller gave an ended one's handle.
  if (p_llcb && p_llcb->gone) p_llcb = nullptr;
  // A record hangs in its BR/EDR link's list, so a reserved channel that has no link yet cannot
  // have one created for it.
  if (!p_llcb && p_amp && p_ccb->p_lcb) p_llcb = allocate_llcb(p_amp, p_ccb->p_lcb, ll_handle);
  if (!p_llcb) {
    L2CAP_TRACE_WARNING("l2c_amp_assign_ccb_to_llcb - CID: 0x%04x no llcb available amp_id: %u  handle: %u",
                        p_ccb->local_cid, amp_id, ll_handle);
    return;
  }
  l2cu_dequeue_ccb(p_ccb);
  p_ccb->p_llcb = p_llcb;
  l2cu_enqueue_ccb(p_ccb);
  // Has to follow the enqueue: the quota is computed from the MPS and data rate of the channels on
  // the list, this one included.
  l2c_amp_link_adjust_allocation(amp_id);
  l2cu_adjust_out_mps(p_ccb);
}

// Moves the channel back to BR/EDR and drops the logical link with its last channel.
void remove_ccb_from_llcb(tL2C_CCB* p_ccb) {
  tL2C_AMP_LLCB* p_llcb = p_ccb->p_llcb;
  if (!p_llcb) {
    L2CAP_TRACE_ERROR("move from BR/EDR to BR/EDR doesn't make sense and crashes the system");
    return;
  }
  UINT8 amp_id = p_llcb->p_amp ? p_llcb->p_amp->amp_id : 0;
  L2CAP_TRACE_DEBUG("l2c_amp_remove_ccb_from_llcb, local_amp_id(%d) LLCB handle(0x%04x) LCID(0x%04x)", amp_id,
                    p_llcb->ll_handle, p_ccb->local_cid);
  back_to_link(p_ccb);
  // The channel is back on its link's list by now, so the release does not take the BR/EDR link
  // for one without channels.
  if (!p_llcb->ccb_queue.p_first_ccb) l2c_amp_release_llcb(p_llcb);
  // Runs after a possible release, so the blocks that link held are shared among those that
  // remain.
  l2c_amp_link_adjust_allocation(amp_id);
  l2cu_adjust_out_mps(p_ccb);
}

// Whether a channel has a packet for its logical link now, of at most
// max_len bytes with its ACL header.
BOOLEAN amp_chnl_ready(tL2C_CCB* p_ccb, UINT16 max_len) {
  // A moving channel is not in CST_OPEN, so its data stays in its own queues until the move is
  // over.
  if (p_ccb->chnl_state != CST_OPEN || p_ccb->fcrb.wait_ack || p_ccb->fcrb.remote_busy) return FALSE;
  BOOLEAN has_data = !GKI_queue_is_empty(&p_ccb->xmit_hold_q) || !GKI_queue_is_empty(&p_ccb->fcrb.retrans_q);
  if (!has_data) return FALSE;
  if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE) {
    // A basic-mode SDU is not cut: it waits until its blocks are free.
    const BT_HDR* p_head = static_cast<const BT_HDR*>(GKI_getfirst(&p_ccb->xmit_hold_q));
    // has_data may be true because of the retransmission queue alone, so the head can be null
    // here. The SDU's length does not yet include the ACL header, which is why the preamble is
    // added.
    return p_head && UINT32(p_head->len) + HCI_DATA_PREAMBLE_SIZE <= max_len;
  }
  if (p_ccb->peer_cfg.fcr.mode != L2CAP_FCR_ERTM_MODE) return TRUE;
  // Retransmissions go without the checks below, which hold back only new segments: the peer's
  // window, the fill level of the shared ACL pool, and more than one free buffer in the transmit
  // pool.
  if (!GKI_queue_is_empty(&p_ccb->fcrb.retrans_q)) return TRUE;
  UINT8 pool = p_ccb->ertm_info.fcr_tx_pool_id;
  return (pool != HCI_ACL_POOL_ID || GKI_poolutilization(pool) <= L2CAP_FCR_MAX_POOL_UTIL) &&
         !l2c_fcr_is_flow_controlled(p_ccb) && GKI_poolfreecount(pool) > 1;
}

// Returns the next packet with its ACL header in place, or null when no channel has one that fits.
// The search starts at the head of the list on each call, so an earlier channel is served before
// later ones for as long as it is ready. A basic-mode SDU leaves whole; in the other modes a
// segment is cut to max_len.
BT_HDR* l2c_amp_get_next_buffer_to_send(tL2C_AMP_LLCB* p_llcb, UINT16 max_len) {
  for (tL2C_CCB* p_ccb = p_llcb->ccb_queue.p_first_ccb; p_ccb; p_ccb = p_ccb->p_next_ccb) {
    if (!amp_chnl_ready(p_ccb, max_len)) continue;
    BT_HDR* p_buf;
    if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE) {
      p_buf = static_cast<BT_HDR*>(GKI_dequeue(&p_ccb->xmit_hold_q));
    } else {
      p_buf = l2c_fcr_get_next_xmit_sdu_seg(p_ccb, max_len);
    }
    if (!p_buf) continue;
    // Completion in streaming mode is reported as soon as the last or only segment of an SDU is
    // taken for sending. The SAR bits must be read here, since send_blocks clears layer_specific.
    if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_STREAM_MODE && p_ccb->p_rcb && p_ccb->p_rcb->api.pL2CA_TxComplete_Cb) {
      UINT16 sar = UINT16((p_buf->layer_specific & L2CAP_FCR_SAR_BITS) >> L2CAP_FCR_SAR_BITS_SHIFT);
      if (sar == L2CAP_FCR_UNSEG_SDU || sar == L2CAP_FCR_END_SDU) p_ccb->p_rcb->api.pL2CA_TxComplete_Cb(p_ccb->local_cid, 1);
    }
    l2cu_check_channel_congestion(p_ccb);
    // From here on p_buf->len includes the 4-byte ACL header, as l2c_amp_blocks_for expects.
    l2cu_set_acl_hci_header(p_buf, p_ccb);
    return p_buf;
  }
  return nullptr;
}

}  // namespace

// Blocks hold the payload without the 4-byte ACL header, rounded up: adding block_len - 1 and
// taking off 4 gives the - 5. A 1004-byte packet with blocks of 400 gives 1399 / 400 = 3, and a
// 100-byte one gives 495 / 400 = 1. The sum is made in 32 bits so that it cannot overflow 16. An
// unknown block length of 0 yields 0 instead of a division by zero.
UINT16 l2c_amp_blocks_for(UINT16 len, UINT16 block_len) {
  if (block_len == 0) return 0;
  return UINT16((UINT32(len) + block_len - 5) / block_len);
}

// There is a single controller record, and it is found only once L2CA_AmpAddLc has stored its id.
// Callers must be ready for null.
tL2C_AMP_CTRL* l2c_amp_find_ctrl(UINT8 amp_id) {
  return amp_id == L2CAP_AMP_CTRL_ID && l2cb.amp_ctrl.amp_id == amp_id ? &l2cb.amp_ctrl : nullptr;
}

// Also returns a record whose logical link is gone but still has channels, so a caller that wants
// a usable link must check the flag itself.
tL2C_AMP_LLCB* l2c_amp_find_llcb(UINT8 amp_id, UINT16 ll_handle) {
  for (auto& l : l2cb.amp_llcb_pool)
    if (l.in_use && l.p_amp && l.p_amp->amp_id == amp_id && l.ll_handle == ll_handle) return &l;
  return nullptr;
}

// With a buffer, that one frame is sent or queued for the channel's present carrier. Without one,
// the call starts a general round for the whole link, and the channel is not passed on.
void l2c_chnl_check_send_pkts(tL2C_CCB* p_ccb, BT_HDR* p_buf) {
  if (p_ccb->p_llcb) l2c_amp_check_send_pkts(p_ccb->p_llcb, p_buf ? p_ccb : nullptr, p_buf);
  else l2c_link_check_send_pkts(p_ccb->p_lcb, p_buf ? p_ccb : nullptr, p_buf);
}

BOOLEAN L2CA_AmpRegister(const tL2CAP_AMP_CBACKS* p_cbacks, tL2CA_FIXED_CHNL_CB* p_a2mp_connect_cb,
                         tL2CA_FIXED_DATA_CB* p_a2mp_data_cb) {
  // Without a callback table the callbacks registered earlier stay in force.
  if (p_cbacks) l2cb.amp_cbacks = *p_cbacks;
  l2cb.amp_registered = TRUE;
  tL2CAP_FIXED_CHNL_REG reg{};
  reg.pL2CA_FixedConn_Cb = p_a2mp_connect_cb;
  reg.pL2CA_FixedData_Cb = p_a2mp_data_cb;
  reg.fixed_chnl_opts = kA2mpFcrOpts;
  reg.default_idle_tout = 0;
  return L2CA_RegisterFixedChannel(L2CAP_A2MP_CID, &reg);
}

// Makes the controller visible to l2c_amp_find_ctrl. The block size fields are left alone, because
// they may have been read before this call.
BOOLEAN L2CA_AmpAddLc(UINT8 amp_id) {
  L2CAP_TRACE_API("L2CA_AmpAddLc local_amp_id=%d", amp_id);
  l2cb.amp_ctrl.amp_id = amp_id;
  l2cb.amp_ctrl.blocks_unacked = 0;
  return TRUE;
}

// Allocates a channel that belongs to no link yet, so that its CID can be used before the channel
// is set up. A return of 0 means that no channel block was free.
UINT16 L2CA_ReserveCID(const tL2CAP_ERTM_PARAMS* p_ertm_info) {
  tL2C_CCB* p_ccb = l2cu_allocate_ccb(nullptr, 0);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CA_ReserveCID() - no CCB");
    return 0;
  }
  if (p_ertm_info) p_ccb->ertm_info = *p_ertm_info;
  L2CAP_TRACE_API("L2CA_ReserveCID()  CID: 0x%04x Preferred Mode: 0x%02x  Allowed Modes: %d", p_ccb->local_cid,
                  p_ccb->ertm_info.preferred_mode, p_ccb->ertm_info.allowed_modes);
  return p_ccb->local_cid;
}

void L2CA_UnreserveCID(UINT16 cid, tL2CAP_ERTM_PARAMS* p_ertm_info) {
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CA_UnreserveCID() - no CCB for CID: 0x%04x", cid);
    return;
  }
  // Copied before the link check, so the caller gets the parameters even when the channel is on a
  // link and is therefore not released.
  if (p_ertm_info) *p_ertm_info = p_ccb->ertm_info;
  if (p_ccb->p_lcb) {
    L2CAP_TRACE_WARNING("L2CA_UnreserveCID() - CCB linked for CID: 0x%04x", cid);
    return;
  }
  L2CAP_TRACE_API("L2CA_UnreserveCID() - CID: 0x%04x", cid);
  l2cu_release_ccb(p_ccb);
}

// Controller 0 stands for BR/EDR and moves the channel off its logical link. TRUE tells only that
// the CID exists: an unknown controller or an exhausted pool still gives TRUE, with the channel
// left where it was.
BOOLEAN L2CA_AmpAssignment(UINT16 cid, UINT8 controller, UINT16 ll_handle) {
  L2CAP_TRACE_API("L2CA_AmpAssignment()  CID: 0x%04x controller:%u  ll_handle:%u", cid, controller, ll_handle);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CA_AmpAssignment - no CCB for CID: 0x%04x", cid);
    return FALSE;
  }
  if (controller != 0) assign_ccb_to_llcb(p_ccb, controller, ll_handle);
  else remove_ccb_from_llcb(p_ccb);
  return TRUE;
}

BOOLEAN L2CA_AmpMoveChannel(UINT16 cid, UINT8 rem_ctrlr) {
  L2CAP_TRACE_API("L2CA_AmpMoveChannel()  CID: 0x%04x  rem_ctrlr: %u", cid, rem_ctrlr);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CA_AmpMoveChannel - no CCB for CID: 0x%04x", cid);
    return FALSE;
  }
  // A channel already moving is accepted too, so a request can be sent again; this also restarts
  // the timer below.
  if (p_ccb->chnl_state != CST_OPEN && p_ccb->chnl_state != CST_AMP_MOVING) {
    L2CAP_TRACE_WARNING("L2CA_AmpMoveChannel - CID: 0x%04x in wrong state: %u", cid, p_ccb->chnl_state);
    return FALSE;
  }
  l2cu_send_peer_move_req(p_ccb, rem_ctrlr);
  // Leaving CST_OPEN stops amp_chnl_ready from offering this channel's data. The channel timer
  // then limits the wait for the peer in place of the stopped retransmission timing.
  p_ccb->chnl_state = CST_AMP_MOVING;
  l2c_fcr_stop_timer(p_ccb);
  btu_start_timer(&p_ccb->timer_entry, BTU_TTYPE_L2CAP_CHNL, L2CAP_CHNL_CONNECT_TOUT);
  return TRUE;
}

namespace {

// The moving channel of a move answer or confirmation, null (with the
// warning) when there is none or it is not moving.
tL2C_CCB* moving_ccb(UINT16 cid, const char* who) {
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb)
    L2CAP_TRACE_WARNING("%s - no CCB for CID: 0x%04x", who, cid);
  else if (p_ccb->chnl_state != CST_AMP_MOVING)
    L2CAP_TRACE_WARNING("%s - CID: 0x%04x in wrong state: %u", who, cid, p_ccb->chnl_state);
  return p_ccb && p_ccb->chnl_state == CST_AMP_MOVING ? p_ccb : nullptr;
}

}  // namespace

// Only passes the result to the peer for a channel that is still moving; the channel state is not
// changed here. FALSE means that nothing was sent.
BOOLEAN L2CA_AmpMoveChanCfm(UINT16 cid, UINT16 result) {
  L2CAP_TRACE_API("L2CA_AmpMoveChanCfm()  CID: 0x%04x  result: %u", cid, result);
  tL2C_CCB* p_ccb = moving_ccb(cid, "L2CA_AmpMoveChanCfm");
  if (p_ccb) l2cu_send_peer_move_cfm(p_ccb, result);
  return p_ccb != nullptr;
}

BOOLEAN L2CA_AmpMoveChanRsp(UINT16 cid, UINT16 result) {
  L2CAP_TRACE_API("L2CA_AmpMoveChanRsp()  CID: 0x%04x  result: %u", cid, result);
  tL2C_CCB* p_ccb = moving_ccb(cid, "L2CA_AmpMoveChanRsp");
  if (p_ccb) l2cu_send_peer_move_rsp(p_ccb, result);
  return p_ccb != nullptr;
}

// Puts the link's channels back on BR/EDR, then shares its quota among the others. A second call
// for the same handle finds no record and returns FALSE.
BOOLEAN L2CA_AmpRemoveChannel(UINT8 amp_id, UINT16 ll_handle) {
  tL2C_AMP_LLCB* p_llcb = l2c_amp_find_llcb(amp_id, ll_handle);
  if (!p_llcb) return FALSE;
  l2c_amp_release_llcb(p_llcb);
  l2c_amp_link_adjust_allocation(amp_id);
  return TRUE;
}

// Closes one logical link, or each one of the controller with L2CAP_AMP_ALL_LINKS, without
// releasing its record. The channels stay attached with their held data until they are moved off,
// and late completions for the handle can still be credited.
void L2CA_AmpLogicalLinkGone(UINT8 amp_id, UINT16 ll_handle) {
  for (auto& l : l2cb.amp_llcb_pool) {
    if (!l.in_use || l.gone || !l.p_amp || l.p_amp->amp_id != amp_id) continue;
    if (ll_handle != L2CAP_AMP_ALL_LINKS && l.ll_handle != ll_handle) continue;
    L2CAP_TRACE_DEBUG("L2CA_AmpLogicalLinkGone, LLCB handle(0x%04x): nothing more is sent on it", l.ll_handle);
    // Frames in xmit_q were already handed to this link and are freed, while data in the channels'
    // own queues is kept.
    l.gone = TRUE;
    while (void* p = GKI_dequeue(&l.xmit_q)) GKI_freebuf(p);
  }
}

void l2c_amp_release_llcb(tL2C_AMP_LLCB* p_llcb) {
  L2CAP_TRACE_DEBUG("l2c_amp_release_llcb, LLCB handle(0x%04x)", p_llcb->ll_handle);
  // Cleared first, so pool searches and quota sharing pass over the record while it is being taken
  // apart.
  p_llcb->in_use = FALSE;
  while (tL2C_CCB* p_ccb = p_llcb->ccb_queue.p_first_ccb) back_to_link(p_ccb);
  while (void* p = GKI_dequeue(&p_llcb->xmit_q)) GKI_freebuf(p);
  tL2C_LCB* p_lcb = p_llcb->p_lcb;
  // A record without a predecessor should be the list head; the comparison keeps the head
  // untouched if it is some other record.
  if (p_llcb->p_prev) p_llcb->p_prev->p_next = p_llcb->p_next;
  else if (p_lcb && p_lcb->p_llcb_list == p_llcb) p_lcb->p_llcb_list = p_llcb->p_next;
  if (p_llcb->p_next) p_llcb->p_next->p_prev = p_llcb->p_prev;
  p_llcb->p_next = p_llcb->p_prev = nullptr;
  p_llcb->p_lcb = nullptr;
  // Checked after the unlinking, so that the list shows what is really left: the BR/EDR link is
  // reported as without dynamic channels only when it has neither channels nor other logical
  // links.
  if (p_lcb && p_lcb->in_use && !p_lcb->ccb_queue.p_first_ccb && !p_lcb->p_llcb_list) l2cu_no_dynamic_ccbs(p_lcb);
}

// Works in two passes over the controller's logical links. The first gives each a base quota and a
// weight from its flow spec and channels; the second divides the blocks left over by weight.
// Quotas are computed from scratch and blocks in flight are not touched, so a link may end up
// above its new quota for a while.
void l2c_amp_link_adjust_allocation(UINT8 amp_id) {
  L2CAP_TRACE_DEBUG("l2c_amp_link_adjust_allocation(local_amp_id=%d)", amp_id);
  tL2C_AMP_CTRL* p_amp = l2c_amp_find_ctrl(amp_id);
  if (!p_amp) return;
  const UINT32 B = p_amp->block_len;
  UINT32 sum_quota = 0;
  UINT32 sum_weight = 0;
  for (auto& l : l2cb.amp_llcb_pool) {
    if (!l.in_use || l.p_amp != p_amp) continue;
    tHCI_EXT_FLOW_SPEC spec{};
    tL2CA_AMP_GET_TX_EXT_FLOW_SPEC_CB* p_get = l2cb.amp_cbacks.pL2CA_AmpGetTxExtFlowSpec_Cb;
    // A missing callback or a failed lookup counts as no traffic, so the link gets quota 0 and
    // sends nothing.
    if (!p_get || !p_get(amp_id, l.ll_handle, &spec)) {
      L2CAP_TRACE_ERROR("Cannot get ext flow spec for logical link(0x%04x)", l.ll_handle);
      spec.stype = kSvcNoTraffic;
    }
    if (B == 0) {
      // No block length yet: nothing can be sent, so nothing is shared
      // out; the quotas are computed again once the size is read.
      l.block_quota = 0;
      l.weight = 0;
    } else if (spec.stype == kSvcNoTraffic) {
      l.block_quota = 0;
      l.weight = 0;
    } else if (spec.stype == kSvcBestEffort) {
      UINT32 M = 0, R = 0;
      for (tL2C_CCB* c = l.ccb_queue.p_first_ccb; c; c = c->p_next_ccb) {
        if (c->peer_cfg.fcr.mps > M) M = c->peer_cfg.fcr.mps;
        if (c->tx_data_rate > R) R = c->tx_data_rate;
      }
      // Room for one PDU of the largest MPS with up to 12 bytes of overhead, rounded up. With M =
      // 1000 and B = 400 that is 1411 / 400 = 3 blocks.
      UINT32 quota = (M + 11 + B) / B;
      l.block_quota = UINT16(quota);
      // A channel rate of 0 gives weight 0, and the link then keeps its base quota without any of
      // the spare.
      l.weight = UINT16(R * quota);
    } else if (spec.stype == kSvcGuaranteed) {
      tL2C_CCB* c = l.ccb_queue.p_first_ccb;
      // Only the first channel counts for a guaranteed link.
      UINT32 mps = c ? c->peer_cfg.fcr.mps : 0;
      UINT32 blocks_per_pdu = (mps + B + 11) / B;
      UINT32 quota = blocks_per_pdu;
      // A finite latency reserves blocks for a whole SDU: MTU 2500 over MPS 1000 is 3 PDUs of 3
      // blocks, so 9. With latency 0xFFFFFFFF one PDU's 3 blocks are enough.
      if (spec.access_latency != 0xFFFFFFFF && mps != 0 && c)
        quota = blocks_per_pdu * ((UINT32(c->peer_cfg.mtu) + mps - 1) / mps);
      l.block_quota = UINT16(quota);
      l.weight = UINT16((c ? c->tx_data_rate : 0) * quota);
    }
    sum_quota += l.block_quota;
    sum_weight += l.weight;
  }
  // Base quotas may add up to more than the controller has. They are not scaled down; the
  // controller-wide check at sending time keeps the total within bounds.
  UINT32 spare = p_amp->num_blocks > sum_quota ? p_amp->num_blocks - sum_quota : 0;
  for (auto& l : l2cb.amp_llcb_pool) {
    if (!l.in_use || l.p_amp != p_amp) continue;
    // Rounded to nearest. With 15 blocks, base quotas 3 and 6 and equal weights, the spare is 6,
    // as 15 - 9 leaves it, and rates 1 and 2 with base 3 each leave 9, shared as 3 and 6.
    if (sum_weight) l.block_quota = UINT16(l.block_quota + (spare * l.weight + sum_weight / 2) / sum_weight);
    L2CAP_TRACE_DEBUG("LLCB: handle(0x%04x), stype(%d), weight(%d), block_quota(%d)", l.ll_handle,
                      l.weight ? kSvcBestEffort : kSvcNoTraffic, l.weight, l.block_quota);
  }
}

// Takes ownership of p_buf in all cases: it is freed, queued or sent. Frames in the link's own
// queue go first, then data is pulled from its channels. A call with a buffer sends at most one
// queued frame, the oldest, and does not poll the channels.
void l2c_amp_check_send_pkts(tL2C_AMP_LLCB* p_llcb, tL2C_CCB* p_ccb, BT_HDR* p_buf) {
  if (!p_llcb) {
    if (p_buf) GKI_freebuf(p_buf);
    return;
  }
  L2CAP_TRACE_DEBUG("l2c_amp_check_send_pkts, LLCB handle=0x%04x", p_llcb->ll_handle);
  if (p_llcb->gone) {
    // Its channels' frames wait in the channels (a move takes them on);
    // what was made for this link alone goes.
    if (p_buf) {
      L2CAP_TRACE_DEBUG("l2c_amp_check_send_pkts, LLCB handle=0x%04x has ended: frame of CID 0x%04x dropped",
                        p_llcb->ll_handle, p_ccb ? p_ccb->local_cid : 0);
      GKI_freebuf(p_buf);
    }
    return;
  }
  BOOLEAN single_write = FALSE;
  if (p_buf) {
    p_buf->event = p_ccb ? p_ccb->local_cid : 0;
    // Queued before the block size is checked, so a frame handed over too early waits here instead
    // of being lost.
    GKI_enqueue(&p_llcb->xmit_q, p_buf);
    single_write = TRUE;
  }
  tL2C_AMP_CTRL* p_amp = p_llcb->p_amp;
  // Sending waits for a known block length: before Read Data Block Size
  // completes, after it failed, and while the controller asks for it again.
  if (!p_amp || !block_size_known(p_amp)) return;
  while (p_llcb->blocks_unacked < p_llcb->block_quota && p_amp->blocks_unacked < p_amp->num_blocks) {
    BT_HDR* p_first = static_cast<BT_HDR*>(GKI_getfirst(&p_llcb->xmit_q));
    if (!p_first) break;
    UINT16 n = l2c_amp_blocks_for(p_first->len, p_amp->block_len);
    // Returning rather than leaving the loop keeps channel data from overtaking a queued frame
    // that does not fit yet.
    if (n > free_ctrl_blocks(p_amp) || n > free_quota(p_llcb)) return;
    GKI_dequeue(&p_llcb->xmit_q);
    send_blocks(p_llcb, p_first, n);
    if (single_write) return;
  }
  if (single_write) return;
  UINT32 max_len = p_amp->max_acl_len;
  while (free_quota(p_llcb) && free_ctrl_blocks(p_amp)) {
    // The smaller of the two allowances decides. With 5 blocks of 400 and 3 in use, the room is
    // 800 bytes and a 1004-byte packet waits; one block back makes it 1200 and the packet goes.
    UINT32 room = UINT32(p_amp->block_len) * std::min(free_ctrl_blocks(p_amp), free_quota(p_llcb));
    if (room < max_len) max_len = room;
    BT_HDR* p_send = l2c_amp_get_next_buffer_to_send(p_llcb, UINT16(max_len));
    if (!p_send) break;
    send_blocks(p_llcb, p_send, l2c_amp_blocks_for(p_send->len, p_amp->block_len));
  }
}

void l2c_amp_process_read_data_block_size_complete(UINT8 ctrl_id, UINT8* p) {
  L2CAP_TRACE_EVENT("l2c_amp_process_read_data_block_size_complete, local_amp_id=%d", ctrl_id);
  // The controller's bring-up reads its block size before the AMP manager
  // adds the controller: the size is kept for it all the same.
  tL2C_AMP_CTRL* p_amp = ctrl_id == L2CAP_AMP_CTRL_ID ? &l2cb.amp_ctrl : nullptr;
  if (!p) return;
  // The return parameters are 7 bytes: status, then three 16-bit little-endian values.
  kvl::ByteReader r(p, 7);
  UINT8 status = r.u8();
  UINT16 max_acl = r.u16le();
  UINT16 block_len = r.u16le();
  UINT16 num_blocks = r.u16le();
  // A failed read leaves the stored sizes as they were. After a total of 0 num_blocks is still 0,
  // so nothing is sent although the old block length counts as known again.
  if (status != 0 || !r.ok()) {
    L2CAP_TRACE_ERROR("Failed to read data block size from local_amp_id=%d", ctrl_id);
    // The read is over: the controller's next total of 0 reads it again.
    if (p_amp) p_amp->wait_block_size = FALSE;
    return;
  }
  if (!p_amp) return;
  if (max_acl == kLen1500) max_acl = kLen1484;
  if (block_len == kLen1500) block_len = kLen1484;
  // A reported 2000 becomes 1691. Only the packet length is capped, not the block length.
  if (max_acl > kMaxAmpPktLen) max_acl = kMaxAmpPktLen;
  p_amp->max_acl_len = max_acl;
  p_amp->block_len = block_len;
  p_amp->num_blocks = num_blocks;
  // A block length of 0 would make every packet's block count meaningless:
  // the size stays unknown and nothing is sent.
  p_amp->block_size_valid = block_len != 0;
  p_amp->wait_block_size = FALSE;
  if (!p_amp->block_size_valid) {
    L2CAP_TRACE_ERROR("Failed to read data block size from local_amp_id=%d", ctrl_id);
    return;
  }
  // Must come before the sending round: quotas computed while the block length was 0 are all 0 and
  // would let nothing out.
  l2c_amp_link_adjust_allocation(ctrl_id);
  for (auto& l : l2cb.amp_llcb_pool)
    if (l.in_use && l.p_amp == p_amp) l2c_amp_check_send_pkts(&l, nullptr, nullptr);
}

void l2c_amp_process_num_compl_data_blocks_evt(UINT8 ctrl_id, UINT8* p, UINT16 evt_len) {
  L2CAP_TRACE_EVENT("l2c_amp_num_compl_data_blocks_evt, local_amp_id=%d", ctrl_id);
  tL2C_AMP_CTRL* p_amp = l2c_amp_find_ctrl(ctrl_id);
  if (!p_amp || !p) return;
  kvl::ByteReader r(p, evt_len);
  UINT16 total = r.u16le();
  UINT8 num_handles = r.u8();
  if (!r.ok()) return;
  // Each event carries the controller's current total, and it replaces the one from the size read.
  p_amp->num_blocks = total;
  // The flag makes this a single request: further events with total 0 do not ask again until the
  // read has completed or failed.
  if (total == 0 && !p_amp->wait_block_size) {
    // The controller's buffers changed: sending stops until the size is read again.
    p_amp->wait_block_size = TRUE;
    btsnd_hcic_read_data_block_size(ctrl_id);
  }
  // Runs for a total of 0 as well, so blocks coming back during the pause are still credited.
  for (UINT8 i = 0; i < num_handles; ++i) {
    UINT16 handle = UINT16(r.u16le() & HCI_HANDLE_MASK);
    r.u16le();  // completed packets
    UINT16 blocks = r.u16le();
    // A truncated event keeps the entries already applied and drops the incomplete one.
    if (!r.ok()) break;
    // Credited before the link is looked up, because the blocks are free again even if their
    // logical link has been released meanwhile.
    p_amp->blocks_unacked = sub_floor(p_amp->blocks_unacked, blocks);
    tL2C_AMP_LLCB* p_llcb = l2c_amp_find_llcb(ctrl_id, handle);
    if (!p_llcb) {
      // A completion for an unknown handle is credited to the link with handle 0, if there is one.
      p_llcb = l2c_amp_find_llcb(ctrl_id, 0);
      if (!p_llcb) continue;
      L2CAP_TRACE_DEBUG("Fixed ll_handle %d to 0", handle);
    }
    p_llcb->blocks_unacked = sub_floor(p_llcb->blocks_unacked, blocks);
    L2CAP_TRACE_DEBUG("Total(Blocks=%d,Unack=%d) LLink(0x%x,Quota=%d,Unack=%d)", p_amp->num_blocks,
                      p_amp->blocks_unacked, p_llcb->ll_handle, p_llcb->block_quota, p_llcb->blocks_unacked);
    l2c_amp_check_send_pkts(p_llcb, nullptr, nullptr);
  }
}

// Failure is only logged; no state here depends on the result.
void l2c_amp_process_write_fc_mode_complete(UINT8 ctrl_id, UINT8* p) {
  L2CAP_TRACE_EVENT("l2c_amp_process_write_fc_mode_complete, local_amp_id=%d", ctrl_id);
  if (p && p[0] != 0) L2CAP_TRACE_ERROR("Failed to write flow control mode to local_amp_id=%d", ctrl_id);
}
