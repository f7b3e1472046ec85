// L2CAP start-up, the receive path of every ACL packet, signalling
// packets held for handles not known yet, timer dispatch, and the reader
// of signalling commands.
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_hci_entry.h"
#include "stack/l2cap/l2c_int.h"

// Takes a received ACL buffer from its raw headers to its destination: l2c_rcv_acl_data checks and
// strips both headers, then gives the payload to the command reader, a fixed channel or a dynamic
// channel. Commands parsed by process_l2cap_cmd, channel timeouts and user writes mostly end as
// events for l2c_csm_execute. Links, channels, registrations and the hold queue live in l2cb, so
// l2c_init has to run before the rest. A signalling packet for an unknown handle waits in
// rcv_hold_q until l2c_process_held_packets feeds it through the receive path again. Buffers
// change owner on the way: a function given a BT_HDR frees it, queues it or passes it on.
tL2C_CB l2cb;

// The mutex is built on the first call, so code that runs during static initialisation can already
// take it, and C++ guarantees that two threads calling at once still get the same object.
std::mutex& l2c_rcv_acl_lock() {
  static std::mutex mu;
  return mu;
}

// Brings l2cb back to its start state: everything is zeroed first, then the fields whose start
// value is not zero are filled in. Nothing survives a second call, neither registrations nor a
// trace level set earlier.
void l2c_init() {
  {
    std::lock_guard<std::mutex> g(l2c_rcv_acl_lock());
    std::memset(static_cast<void*>(&l2cb), 0, sizeof(l2cb));
  }
  for (int i = 0; i < MAX_L2CAP_CHANNELS; ++i) {
    tL2C_CCB* p = &l2cb.ccb_pool[i];
    // A channel's local CID is fixed by its place in the pool: with the base at 0x0040, slot 3 is
    // CID 0x0043. The unused blocks are chained both ways in pool order, with null at either end.
    p->local_cid = UINT16(L2CAP_BASE_APPL_CID + i);
    p->p_next_ccb = (i + 1 < MAX_L2CAP_CHANNELS) ? &l2cb.ccb_pool[i + 1] : nullptr;
    p->p_prev_ccb = i ? &l2cb.ccb_pool[i - 1] : nullptr;
  }
  l2cb.p_free_ccb_first = &l2cb.ccb_pool[0];
  l2cb.p_free_ccb_last = &l2cb.ccb_pool[MAX_L2CAP_CHANNELS - 1];
  l2cb.desire_role = 1;
  l2cb.trace_level = BT_TRACE_LEVEL_WARNING;
  l2cb.non_flush_pb_flags = L2CAP_FLUSHABLE_PB;
  l2cb.idle_timeout = L2CAP_DEFAULT_IDLE_TIMEOUT;
  l2cb.last_dyn_psm = 0x0FFF;
  GKI_init_q(&l2cb.rcv_hold_q);
}

// The query value changes nothing and returns the level in force; another value is stored as
// given, without a range check, and returned.
UINT8 L2CA_SetTraceLevel(UINT8 new_level) {
  if (new_level != BT_TRACE_LEVEL_QUERY) l2cb.trace_level = new_level;
  return l2cb.trace_level;
}

// The first signalling command code of a packet, or 0.
static UINT8 first_cmd_code(const UINT8* p_l2cap, UINT16 avail) {
  // The L2CAP header takes bytes 0 to 3, so the code is byte 4. With avail at 4 or less there is
  // no command, and 0 matches neither of the codes the caller looks for.
  return avail > 4 ? p_l2cap[4] : 0;
}

// Owns p_msg from the call on: each path frees it, holds it or hands it to a channel. The low byte
// of event names the controller, 0 being the BR/EDR one; packets from another controller have no
// link block here and may only address dynamic channels.
void l2c_rcv_acl_data(BT_HDR* p_msg) {
  UINT8 ctrl_id = UINT8(p_msg->event & 0xFF);
  kvl::ByteReader r(bt_hdr_data(p_msg), p_msg->len);
  UINT16 hdr = r.u16le();
  UINT16 hci_len = r.u16le();
  UINT16 l2cap_len = r.u16le();
  UINT16 rcv_cid = r.u16le();
  // One check covers the four reads above. Past it at least 8 bytes are present, so the
  // subtractions of 4 from p_msg->len further down cannot wrap.
  if (!r.ok()) {
    L2CAP_TRACE_WARNING("L2CAP - got incorrect hci header");
    GKI_freebuf(p_msg);
    return;
  }
  // The first word packs two things: 0x2041 gives handle 0x0041 and packet type 2.
  UINT16 handle = hdr & HCI_HANDLE_MASK;
  UINT8 pkt_type = UINT8((hdr >> L2CAP_PKT_TYPE_SHIFT) & 3);
  tL2C_LCB* p_lcb = nullptr;
  tL2C_CCB* p_ccb = nullptr;

  if (ctrl_id == 0) {
    // Fragments must have been joined before they get here, so a continuation has no start to
    // belong to and is dropped.
    if (pkt_type == L2CAP_PKT_CONTINUE) {
      L2CAP_TRACE_WARNING("L2CAP - expected pkt start or complete, got: %d", pkt_type);
      GKI_freebuf(p_msg);
      return;
    }
    p_lcb = l2cu_find_lcb_by_handle(handle);
    if (!p_lcb) {
      // The code is looked up for the traces as well as for the decision to hold. The 4 bytes
      // skipped are the ACL header.
      UINT8 cmd_code = first_cmd_code(bt_hdr_data(p_msg) + 4, UINT16(p_msg->len - 4));
      // layer_specific tells a fresh packet (0) from one that has already been held (0xFFFF).
      // Without this test a packet whose handle stays unknown would go back into the hold queue
      // for ever.
      if (rcv_cid == L2CAP_SIGNALLING_CID && p_msg->layer_specific == 0 &&
          (cmd_code == L2CAP_CMD_CONN_REQ || cmd_code == L2CAP_CMD_INFO_REQ)) {
        L2CAP_TRACE_WARNING("L2CAP - holding ACL for unknown handle:%d ls:%d cid:%d opcode:%d cur count:%d",
                            handle, p_msg->layer_specific, rcv_cid, cmd_code, l2cb.rcv_hold_q.count);
        // The number of hold timer expiries the packet may still see. It goes down by one at each
        // expiry, and at 0 the packet gets its last try.
        p_msg->layer_specific = 2;
        GKI_enqueue(&l2cb.rcv_hold_q, p_msg);
        // Only the packet that makes the queue non-empty starts the timer. Later ones share the
        // running period; restarting it for them would let a steady stream put off the expiry.
        if (l2cb.rcv_hold_q.count == 1)
          btu_start_timer(&l2cb.rcv_hold_timer, BTU_TTYPE_L2CAP_HOLD, BT_1SEC_TIMEOUT * 2);
        return;
      }
      L2CAP_TRACE_ERROR("L2CAP - rcvd ACL for unknown handle:%d ls:%d cid:%d opcode:%d cur count:%d", handle,
                        p_msg->layer_specific, rcv_cid, cmd_code, l2cb.rcv_hold_q.count);
      GKI_freebuf(p_msg);
      return;
    }
  } else {
    L2CAP_TRACE_DEBUG("L2CAP - rcvd AMP(%d) ACL for handle:0x%02x", ctrl_id, handle);
    // Fixed and signalling channels need the link block, which this branch never sets.
    if (rcv_cid < L2CAP_BASE_APPL_CID) {
      GKI_freebuf(p_msg);
      return;
    }
  }

  if (rcv_cid >= L2CAP_BASE_APPL_CID) {
    // For another controller p_lcb is null, so the CID alone has to identify the channel.
    p_ccb = l2cu_find_ccb_by_cid(p_lcb, rcv_cid);
    if (!p_ccb) {
      if (ctrl_id == 0)
        L2CAP_TRACE_WARNING("L2CAP - unknown CID: 0x%04x", rcv_cid);
      else
        L2CAP_TRACE_WARNING("L2CAP AMP - unknown CID: 0x%04x", rcv_cid);
      GKI_freebuf(p_msg);
      return;
    }
  }

  // The ACL length must hold the L2CAP header and match what arrived.
  if (hci_len < HCI_DATA_PREAMBLE_SIZE || hci_len > p_msg->len - HCI_DATA_PREAMBLE_SIZE) {
    L2CAP_TRACE_WARNING("L2CAP - got incorrect hci header");
    GKI_freebuf(p_msg);
    return;
  }
  // Both lengths must agree exactly. With 12 bytes received and an ACL length of 8, the payload is
  // 4 and the L2CAP header must say 4 as well. An ACL length below the bytes received is accepted.
  UINT16 payload_len = UINT16(hci_len - L2CAP_PKT_OVERHEAD);
  if (l2cap_len != payload_len) {
    L2CAP_TRACE_WARNING("L2CAP - bad length in pkt. Exp: %d  Act: %d", l2cap_len, payload_len);
    GKI_freebuf(p_msg);
    return;
  }
  // Moves the start past both headers without copying. Setting len to the payload also cuts off
  // bytes that lie beyond the announced ACL length.
  p_msg->offset = UINT16(p_msg->offset + HCI_DATA_PREAMBLE_SIZE + L2CAP_PKT_OVERHEAD);
  p_msg->len = payload_len;

  if (rcv_cid == L2CAP_SIGNALLING_CID) {
    // The reader only borrows the bytes, so the buffer is freed here. A command may release the
    // link, which is why p_lcb is not used after this call.
    if (p_lcb) process_l2cap_cmd(p_lcb, bt_hdr_data(p_msg), payload_len);
    GKI_freebuf(p_msg);
  } else if (rcv_cid == L2CAP_CONNECTIONLESS_CID) {
    L2CAP_TRACE_DEBUG("GOT CONNECTIONLESS DATA PSM:%d",
                      kvl::ByteReader(bt_hdr_data(p_msg), payload_len).u16le());
    GKI_freebuf(p_msg);
  } else if (rcv_cid >= L2CAP_FIRST_FIXED_CHNL && rcv_cid <= L2CAP_LAST_FIXED_CHNL && p_lcb &&
             l2cb.fixed_reg[rcv_cid - L2CAP_FIRST_FIXED_CHNL].pL2CA_FixedData_Cb) {
    // Reached only with a link and a registered data callback; a packet for a fixed channel nobody
    // registered falls through to the last branch and is freed.
    const tL2CAP_FIXED_CHNL_REG& reg = l2cb.fixed_reg[rcv_cid - L2CAP_FIRST_FIXED_CHNL];
    // Prepares this link's channel block from the registered options. The table entry read below
    // can be relied on only when this succeeds.
    if (!l2cu_initialize_fixed_ccb(p_lcb, rcv_cid, &reg.fixed_chnl_opts)) {
      GKI_freebuf(p_msg);
      return;
    }
    tL2C_CCB* p_fccb = p_lcb->p_fixed_ccbs[rcv_cid - L2CAP_FIRST_FIXED_CHNL];
    // With retransmission or streaming the payload is a frame that has to be processed first; in
    // basic mode it is the user's data already, and the callback becomes the owner of the buffer.
    if (p_fccb->peer_cfg.fcr.mode != L2CAP_FCR_BASIC_MODE)
      l2c_fcr_proc_pdu(p_fccb, p_msg);
    else
      reg.pL2CA_FixedData_Cb(p_lcb->remote_bd_addr, p_msg);
  } else if (p_ccb) {
    if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE) {
      // No SDU above the MTU we announced reaches the user.
      UINT16 our_mtu = p_ccb->our_cfg.mtu_present ? p_ccb->our_cfg.mtu : L2CAP_DEFAULT_MTU;
      if (payload_len > our_mtu) {
        L2CAP_TRACE_WARNING("L2CAP - CID: 0x%04x  SDU len: %u  larger than our MTU: %u, dropped", rcv_cid, payload_len,
                            our_mtu);
        GKI_freebuf(p_msg);
        return;
      }
      l2c_csm_execute(p_ccb, L2CEVT_L2CAP_DATA, p_msg);
    } else if (p_ccb->chnl_state == CST_CONFIG || p_ccb->chnl_state == CST_OPEN ||
               p_ccb->chnl_state == CST_AMP_MOVING) {
      l2c_fcr_proc_pdu(p_ccb, p_msg);
    } else {
      // In the other states a retransmission or streaming channel has no use for a frame, so it is
      // dropped before the frame code sees it.
      GKI_freebuf(p_msg);
    }
  } else {
    GKI_freebuf(p_msg);
  }
}

// Called with FALSE, it releases all held packets at once; called from the timer, only those whose
// count has run out. The first packet held goes from 2 to 1 at one expiry and is due at the next.
// One that arrives late in a period loses its first count sooner and waits little more than one
// period.
void l2c_process_held_packets(BOOLEAN timed_out) {
  if (GKI_queue_is_empty(&l2cb.rcv_hold_q)) return;
  if (!timed_out) {
    btu_stop_timer(&l2cb.rcv_hold_timer);
    L2CAP_TRACE_WARNING("L2CAP HOLD CONTINUE");
  } else {
    L2CAP_TRACE_WARNING("L2CAP HOLD TIMEOUT");
  }
  // Take out what is due first: re-feeding may hold nothing again.
  tGKI_BUF_QUEUE due;
  GKI_init_q(&due);
  BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getfirst(&l2cb.rcv_hold_q));
  while (p_buf) {
    // The successor is read before the packet can move to the other queue, since queueing there
    // rewrites its link.
    BT_HDR* p_next = static_cast<BT_HDR*>(GKI_getnext(p_buf));
    // The order of the tests matters: the count is lowered only on a timeout, and a count of 0 is
    // due at once instead of wrapping to 0xFFFF.
    if (!timed_out || p_buf->layer_specific == 0 || --p_buf->layer_specific == 0) {
      GKI_remove_from_queue(&l2cb.rcv_hold_q, p_buf);
      // Marks the packet as having had its wait, so the receive path delivers it or frees it but
      // does not hold it again.
      p_buf->layer_specific = 0xFFFF;
      GKI_enqueue(&due, p_buf);
    }
    p_buf = p_next;
  }
  while ((p_buf = static_cast<BT_HDR*>(GKI_dequeue(&due))) != nullptr) l2c_rcv_acl_data(p_buf);
  // Packets with a count left need another period, and without a restart nothing would wake them.
  if (!GKI_queue_is_empty(&l2cb.rcv_hold_q))
    btu_start_timer(&l2cb.rcv_hold_timer, BTU_TTYPE_L2CAP_HOLD, BT_1SEC_TIMEOUT * 2);
}

// A timer entry carries no pointer to its channel, so the owner is found by comparing addresses
// with the three timers of each pool block. The loop variable has to be a reference, because a
// copy's timers would have other addresses. Null means the entry belongs to no channel.
static tL2C_CCB* ccb_of_timer(tGKI_TIMER_ENTRY* p_tle) {
  for (auto& c : l2cb.ccb_pool)
    if (p_tle == &c.timer_entry || p_tle == &c.fcrb.mon_retrans_timer || p_tle == &c.fcrb.ack_timer) return &c;
  return nullptr;
}

// The same address search over the links, each of which has two timers.
static tL2C_LCB* lcb_of_timer(tGKI_TIMER_ENTRY* p_tle) {
  for (auto& l : l2cb.lcb_pool)
    if (p_tle == &l.timer_entry || p_tle == &l.info_timer_entry) return &l;
  return nullptr;
}

// The event type says what expired, and the address of the entry says whose it was. An expiry with
// no owner in the pools, or of an unlisted type, is ignored.
void l2c_process_timeout(tGKI_TIMER_ENTRY* p_tle) {
  switch (p_tle->event) {
    case BTU_TTYPE_L2CAP_LINK:
      if (tL2C_LCB* p = lcb_of_timer(p_tle)) l2c_link_timeout(p);
      break;
    case BTU_TTYPE_L2CAP_CHNL:
      if (tL2C_CCB* p = ccb_of_timer(p_tle)) l2c_csm_execute(p, L2CEVT_TIMEOUT, nullptr);
      break;
    case BTU_TTYPE_L2CAP_HOLD:
      l2c_process_held_packets(TRUE);
      break;
    case BTU_TTYPE_L2CAP_FCR_ACK:
      if (tL2C_CCB* p = ccb_of_timer(p_tle)) l2c_csm_execute(p, L2CEVT_ACK_TIMEOUT, nullptr);
      break;
    case BTU_TTYPE_L2CAP_INFO:
      if (tL2C_LCB* p = lcb_of_timer(p_tle)) l2c_info_timeout(p);
      break;
    default:
      break;
  }
}

// Takes p_data in every case; after a failure the buffer is already freed and the caller must not
// touch it. The checks run from lasting faults (no channel, too long, no header room) to passing
// ones (congested, wrong state), and the state machine sees the SDU only when all have passed.
UINT8 l2c_data_write(UINT16 cid, BT_HDR* p_data, UINT16 flags) {
  // The user knows only the CID, so the search is not tied to a link.
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_DataWrite, CID: %d", cid);
    GKI_freebuf(p_data);
    return L2CAP_DW_FAILED;
  }
  if (p_data->len > p_ccb->peer_cfg.mtu) {
    L2CAP_TRACE_WARNING("L2CAP - CID: 0x%04x  cannot send message bigger than peer's mtu size", cid);
    GKI_freebuf(p_data);
    return L2CAP_DW_FAILED;
  }
  if (p_data->offset < L2CAP_MIN_OFFSET) {
    // No room in front of the SDU for the ACL and L2CAP headers.
    L2CAP_TRACE_WARNING("L2CAP - CID: 0x%04x  no room for headers, offset: %u", cid, p_data->offset);
    GKI_freebuf(p_data);
    return L2CAP_DW_FAILED;
  }
  // Once the user has been told of congestion, writes are refused until the flag clears, which
  // keeps xmit_hold_q from growing without limit.
  if (p_ccb->cong_sent) {
    L2CAP_TRACE_ERROR("L2CAP - CID: 0x%04x cannot send, already congested  xmit_hold_q.count: %u  buff_quota: %u",
                      cid, p_ccb->xmit_hold_q.count, p_ccb->buff_quota);
    GKI_freebuf(p_data);
    return L2CAP_DW_FAILED;
  }
  if (!l2c_csm_takes_data_write(p_ccb)) {
    // Nothing could carry it now: the caller hears so, nothing is lost silently.
    L2CAP_TRACE_WARNING("L2CAP - CID: 0x%04x  cannot send in state: %s", cid, l2c_csm_get_state_name(p_ccb->chnl_state));
    GKI_freebuf(p_data);
    return L2CAP_DW_FAILED;
  }
  // The field carries the caller's flags along with the SDU, so it must be set before the buffer
  // is handed over.
  p_data->layer_specific = flags;
  l2c_csm_execute(p_ccb, L2CEVT_L2CA_DATA_WRITE, p_data);
  // Congested still means that this SDU was taken; it is the next write that would fail. in_use is
  // tested first because the event may have released the channel, and then cong_sent says nothing.
  return p_ccb->in_use && p_ccb->cong_sent ? L2CAP_DW_CONGESTED : L2CAP_DW_SUCCESS;
}

// ---- the signalling reader ----

// Reads a connection request or create channel request.
static void rcv_conn_req(tL2C_LCB* p_lcb, UINT8 cmd_code, UINT8 id, kvl::ByteReader& r) {
  tL2C_CONN_INFO con_info;
  std::memset(&con_info, 0, sizeof(con_info));
  std::memcpy(con_info.bd_addr, p_lcb->remote_bd_addr, BD_ADDR_LEN);
  con_info.psm = r.u16le();
  UINT16 rcid = r.u16le();
  // Only the create channel form has the fifth byte; for a plain request the channel belongs to
  // controller 0.
  UINT8 ctrl_id = cmd_code == L2CAP_CMD_AMP_CONN_REQ ? r.u8() : 0;
  tL2C_RCB* p_rcb = l2cu_find_rcb_by_psm(con_info.psm);
  if (!p_rcb) {
    if (cmd_code == L2CAP_CMD_AMP_CONN_REQ)
      L2CAP_TRACE_WARNING("L2CAP - rcvd AMP conn req for unknown PSM: %d", con_info.psm);
    else
      L2CAP_TRACE_WARNING("L2CAP - rcvd conn req for unknown PSM: %d", con_info.psm);
    l2cu_reject_connection(p_lcb, rcid, id, L2CAP_CONN_NO_PSM, cmd_code);
    return;
  }
  if (!p_rcb->api.pL2CA_ConnectInd_Cb) {
    // Outgoing-only: a create channel request is refused as a connection request is.
    L2CAP_TRACE_WARNING("L2CAP - rcvd conn req for outgoing-only connection PSM: %d", con_info.psm);
    l2cu_reject_connection(p_lcb, rcid, id, L2CAP_CONN_NO_PSM, cmd_code);
    return;
  }
  // One peer may not take every channel block: not with a source CID it
  // already uses, not past its link's share, never the last free block.
  if (l2cu_find_ccb_by_remote_cid(p_lcb, rcid)) {
    L2CAP_TRACE_WARNING("L2CAP - rcvd conn req for a source CID in use: 0x%04x", rcid);
    l2cu_reject_connection(p_lcb, rcid, id, L2CAP_CONN_NO_RESOURCES, cmd_code);
    return;
  }
  if (!l2cu_link_may_take_peer_ccb(p_lcb)) {
    L2CAP_TRACE_WARNING("L2CAP - rcvd conn req past the link's channel share, PSM: %d", con_info.psm);
    l2cu_reject_connection(p_lcb, rcid, id, L2CAP_CONN_NO_RESOURCES, cmd_code);
    return;
  }
  tL2C_CCB* p_ccb = l2cu_allocate_ccb(p_lcb, 0);
  if (!p_ccb) {
    L2CAP_TRACE_ERROR("L2CAP - unable to allocate CCB");
    l2cu_reject_connection(p_lcb, rcid, id, L2CAP_CONN_NO_RESOURCES, cmd_code);
    return;
  }
  // The block is filled in before the event, because the state machine works from it. The
  // request's identifier is kept since the answer, which may come much later, has to repeat it.
  p_ccb->remote_id = id;
  p_ccb->p_rcb = p_rcb;
  p_ccb->remote_cid = rcid;
  p_ccb->rem_ctrlr_id = ctrl_id;
  l2c_csm_execute(p_ccb, L2CEVT_L2CAP_CONNECT_REQ, &con_info);
}

// Serves both the connection and the create channel response, whose eight bytes are laid out
// alike: the peer's CID, ours, result, status.
static void rcv_conn_rsp(tL2C_LCB* p_lcb, UINT8 id, kvl::ByteReader& r) {
  tL2C_CONN_INFO con_info;
  std::memset(&con_info, 0, sizeof(con_info));
  std::memcpy(con_info.bd_addr, p_lcb->remote_bd_addr, BD_ADDR_LEN);
  con_info.remote_cid = r.u16le();
  UINT16 lcid = r.u16le();
  con_info.l2cap_result = r.u16le();
  con_info.l2cap_status = r.u16le();
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(p_lcb, lcid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for conn rsp, LCID: %d RCID: %d", lcid, con_info.remote_cid);
    return;
  }
  // An identifier other than that of our last request marks an answer to something else, such as
  // an earlier request, and must not move the channel on.
  if (p_ccb->local_id != id) {
    L2CAP_TRACE_WARNING("L2CAP - con rsp - bad ID. Exp: %d Got: %d", p_ccb->local_id, id);
    return;
  }
  if (con_info.l2cap_result == L2CAP_CONN_OK)
    l2c_csm_execute(p_ccb, L2CEVT_L2CAP_CONNECT_RSP, &con_info);
  else if (con_info.l2cap_result == L2CAP_CONN_PENDING)
    l2c_csm_execute(p_ccb, L2CEVT_L2CAP_CONNECT_RSP_PND, &con_info);
  else
    l2c_csm_execute(p_ccb, L2CEVT_L2CAP_CONNECT_RSP_NEG, &con_info);
}

// p_opts_end bounds the options to this command: with a command length of 8, the CID and flags
// take 4 and 4 bytes of options remain. The three outcomes are tried in order: options to reject,
// a malformed option, a usable configuration.
static void rcv_config_req(tL2C_LCB* p_lcb, UINT8 id, kvl::ByteReader& r, const UINT8* p_opts_end) {
  UINT16 lcid = r.u16le();
  tL2CAP_CHNL_CFG cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.flags = r.u16le();
  const UINT8* p_opts = r.cur();
  UINT16 opts_len = UINT16(p_opts_end - p_opts);
  UINT16 rej_len = 0;
  // Parsing fills only the local cfg, so doing it ahead of the channel lookup changes nothing when
  // the CID turns out to be unknown.
  BOOLEAN ok = l2cu_parse_cfg_options(p_opts, opts_len, &cfg, &rej_len, FALSE);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(p_lcb, lcid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - rcvd cfg req for unknown CID: 0x%04x", lcid);
    l2cu_send_peer_cmd_reject(p_lcb, L2CAP_CMD_REJ_INVALID_CID, id, 0, 0);
    return;
  }
  // Stored ahead of all three outcomes, as each of them leads to an answer that needs this
  // identifier.
  p_ccb->remote_id = id;
  if (rej_len) {
    // The raw option bytes go along because the rejection is built from them, not from the parsed
    // cfg.
    l2cu_send_peer_config_rej(p_ccb, p_opts, opts_len, rej_len);
  } else if (!ok) {
    // A known option whose length is wrong: nothing of it is taken.
    L2CAP_TRACE_WARNING("L2CAP - bad option length in cfg req, CID: 0x%04x", lcid);
    tL2CAP_CHNL_CFG rsp;
    std::memset(&rsp, 0, sizeof(rsp));
    rsp.result = L2CAP_CFG_FAILED_NO_REASON;
    l2cu_send_peer_config_rsp(p_ccb, &rsp);
  } else {
    l2c_csm_execute(p_ccb, L2CEVT_L2CAP_CONFIG_REQ, &cfg);
  }
}

// Here 6 bytes precede the options, so a command length of 10 leaves 4. Unlike for a request,
// rej_len is not looked at and nothing is sent back: a response that does not fit is dropped and
// the channel gets no event.
static void rcv_config_rsp(tL2C_LCB* p_lcb, UINT8 id, kvl::ByteReader& r, const UINT8* p_opts_end) {
  UINT16 lcid = r.u16le();
  tL2CAP_CHNL_CFG cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.flags = r.u16le();
  cfg.result = r.u16le();
  const UINT8* p_opts = r.cur();
  UINT16 rej_len = 0;
  BOOLEAN ok = l2cu_parse_cfg_options(p_opts, UINT16(p_opts_end - p_opts), &cfg, &rej_len, TRUE);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(p_lcb, lcid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - rcvd cfg rsp for unknown CID: 0x%04x", lcid);
    return;
  }
  if (p_ccb->local_id != id) {
    L2CAP_TRACE_WARNING("L2CAP - cfg rsp - bad ID. Exp: %d Got: %d", p_ccb->local_id, id);
    return;
  }
  if (!ok) {
    L2CAP_TRACE_WARNING("L2CAP - bad option length in cfg rsp, CID: 0x%04x", lcid);
    return;
  }
  // A pending result travels as a positive response; the state machine can tell the two apart by
  // cfg.result.
  if (cfg.result == L2CAP_CFG_OK || cfg.result == L2CAP_CFG_PENDING)
    l2c_csm_execute(p_ccb, L2CEVT_L2CAP_CONFIG_RSP, &cfg);
  else
    l2c_csm_execute(p_ccb, L2CEVT_L2CAP_CONFIG_RSP_NEG, &cfg);
}

// Every dynamic channel of the link hears that the information exchange ended.
static void info_rsp_to_channels(tL2C_LCB* p_lcb) {
  tL2C_CONN_INFO ci;
  std::memset(&ci, 0, sizeof(ci));
  std::memcpy(ci.bd_addr, p_lcb->remote_bd_addr, BD_ADDR_LEN);
  for (tL2C_CCB* p_ccb = p_lcb->ccb_queue.p_first_ccb; p_ccb;) {
    // Read before the event, which may release the channel and so change its links.
    tL2C_CCB* p_next = p_ccb->p_next_ccb;
    l2c_csm_execute(p_ccb, L2CEVT_L2CAP_INFO_RSP, &ci);
    p_ccb = p_next;
  }
}

// Features come first, then the fixed channel mask if the peer supports such channels. The dynamic
// channels are told when no further question follows.
static void rcv_info_rsp(tL2C_LCB* p_lcb, kvl::ByteReader& r) {
  UINT16 info_type = r.u16le();
  UINT16 result = r.u16le();
  // Taken only while a request is out (its timer still runs, even when a
  // configuration request ended the wait): a late one starts nothing.
  if (!p_lcb->w4_info_rsp && !p_lcb->info_timer_entry.in_use) {
    L2CAP_TRACE_WARNING("L2CAP - info rsp with none outstanding, type: %d", info_type);
    return;
  }
  btu_stop_timer(&p_lcb->info_timer_entry);
  p_lcb->w4_info_rsp = FALSE;
  // Remembers which types were answered, whatever the result: type 2 sets 0x04. The bound keeps
  // the bit inside the 8-bit field.
  if (info_type < 8) p_lcb->info_rx_bits = UINT8(p_lcb->info_rx_bits | (1 << info_type));
  if (info_type == L2CAP_EXTENDED_FEATURES_INFO_TYPE) {
    // The fixed length check vouches only for type and result, so the value behind them needs its
    // own test. On failure peer_ext_fea keeps what it held.
    if (result == L2CAP_INFO_RESP_RESULT_SUCCESS && r.has(4)) {
      p_lcb->peer_ext_fea = r.u32le();
      if (p_lcb->peer_ext_fea & L2CAP_EXTFEA_FIXED_CHNLS) {
        l2cu_send_peer_info_req(p_lcb, L2CAP_FIXED_CHANNELS_INFO_TYPE);
        // Leaves without telling the channels, because the exchange goes on with the second
        // request.
        return;
      }
    }
    l2cu_process_fixed_chnl_resp(p_lcb);
  } else if (info_type == L2CAP_FIXED_CHANNELS_INFO_TYPE) {
    if (result == L2CAP_INFO_RESP_RESULT_SUCCESS && r.has(L2CAP_FIXED_CHNL_ARRAY_SIZE))
      r.bytes(p_lcb->peer_chnl_mask, L2CAP_FIXED_CHNL_ARRAY_SIZE);
    // Runs after a failed or short answer too, so fixed channels waiting for the outcome are not
    // left hanging; the mask then stays as it was.
    l2cu_process_fixed_chnl_resp(p_lcb);
  }
  info_rsp_to_channels(p_lcb);
}

// Fixed part of each command's data; a shorter command is not read.
static UINT16 cmd_fixed_len(UINT8 code) {
  switch (code) {
    case L2CAP_CMD_REJECT: return 2;
    case L2CAP_CMD_CONN_REQ: return 4;
    case L2CAP_CMD_CONN_RSP: return 8;
    case L2CAP_CMD_CONFIG_REQ: return 4;
    case L2CAP_CMD_CONFIG_RSP: return 6;
    case L2CAP_CMD_DISC_REQ: return 4;
    case L2CAP_CMD_DISC_RSP: return 4;
    case L2CAP_CMD_ECHO_REQ: return 0;
    case L2CAP_CMD_ECHO_RSP: return 0;
    case L2CAP_CMD_INFO_REQ: return 2;
    case L2CAP_CMD_INFO_RSP: return 4;
    case L2CAP_CMD_AMP_CONN_REQ: return 5;
    case L2CAP_CMD_AMP_CONN_RSP: return 8;
    case L2CAP_CMD_AMP_MOVE_REQ: return 3;
    case L2CAP_CMD_AMP_MOVE_RSP: return 4;
    case L2CAP_CMD_AMP_MOVE_CFM: return 4;
    case L2CAP_CMD_AMP_MOVE_CFM_RSP: return 2;
    default: return 0;
  }
}

// Picks the short commands that deserve a reject; a short response is only dropped. An echo
// request is missing because its fixed length is 0, so it can never be too short. A move confirm
// counts because it expects an answer.
static BOOLEAN is_request(UINT8 code) {
  return code == L2CAP_CMD_CONN_REQ || code == L2CAP_CMD_CONFIG_REQ || code == L2CAP_CMD_DISC_REQ ||
         code == L2CAP_CMD_INFO_REQ || code == L2CAP_CMD_AMP_CONN_REQ || code == L2CAP_CMD_AMP_MOVE_REQ ||
         code == L2CAP_CMD_AMP_MOVE_CFM;
}

// One packet may carry several commands: 14 bytes can hold a connection request (4 + 4) and an
// information request (4 + 2). Fewer than 4 bytes left over are ignored. A length running past the
// packet or an unknown code ends the reading, since what follows cannot be relied on; a command
// that is merely short is skipped.
void process_l2cap_cmd(tL2C_LCB* p_lcb, UINT8* p, UINT16 pkt_len) {
  kvl::ByteReader pkt(p, pkt_len);
  while (pkt.remaining() >= L2CAP_CMD_OVERHEAD) {
    UINT8 cmd_code = pkt.u8();
    UINT8 id = pkt.u8();
    UINT16 cmd_len = pkt.u16le();
    if (cmd_len > pkt.remaining()) {
      L2CAP_TRACE_WARNING("Command len bad  pkt_len: %d  cmd_len: %d  code: %d", pkt_len, cmd_len, cmd_code);
      return;
    }
    const UINT8* p_cmd = pkt.cur();
    const UINT8* p_cmd_end = p_cmd + cmd_len;
    // The outer reader moves on before the command is handled, so continue lands on the next one.
    // The inner reader ends with this command, and its handler cannot read into the next.
    pkt.skip(cmd_len);
    kvl::ByteReader r(p_cmd, cmd_len);

    if (cmd_code == 0 || cmd_code > L2CAP_CMD_AMP_MOVE_CFM_RSP) {
      L2CAP_TRACE_WARNING("L2CAP - bad cmd code: %d", cmd_code);
      l2cu_send_peer_cmd_reject(p_lcb, L2CAP_CMD_REJ_NOT_UNDERSTOOD, id, 0, 0);
      return;
    }
    // Fixed fields are read only when the command holds them.
    if (cmd_len < cmd_fixed_len(cmd_code)) {
      L2CAP_TRACE_WARNING("L2CAP - cmd too short  code: %d  cmd_len: %d", cmd_code, cmd_len);
      if (is_request(cmd_code)) l2cu_send_peer_cmd_reject(p_lcb, L2CAP_CMD_REJ_NOT_UNDERSTOOD, id, 0, 0);
      continue;
    }

    switch (cmd_code) {
      case L2CAP_CMD_REJECT: {
        UINT16 reason = r.u16le();
        if (reason == L2CAP_CMD_REJ_MTU_EXCEEDED) {
          L2CAP_TRACE_WARNING("L2CAP - MTU rej Handle: %d MTU: %d", p_lcb->handle, r.u16le());
        } else if (reason == L2CAP_CMD_REJ_INVALID_CID) {
          UINT16 rcid = r.u16le();
          UINT16 lcid = r.u16le();
          // Leaves the switch, not the loop: a reject without both CIDs is ignored and the next
          // command is still read.
          if (!r.ok()) break;
          L2CAP_TRACE_WARNING("L2CAP - rej with CID invalid, LCID: 0x%04x RCID: 0x%04x", lcid, rcid);
          tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(p_lcb, lcid);
          // Both CIDs must match, or a stale reject could take down a newer channel that reuses
          // the local CID.
          if (p_ccb && p_ccb->remote_cid == rcid) l2c_csm_execute(p_ccb, L2CEVT_LP_DISCONNECT_IND, nullptr);
        } else if (reason == L2CAP_CMD_REJ_NOT_UNDERSTOOD && p_lcb->w4_info_rsp) {
          // A peer that does not know information requests answers like this. The exchange counts
          // as finished, so that channels waiting for it can go on.
          btu_stop_timer(&p_lcb->info_timer_entry);
          p_lcb->w4_info_rsp = FALSE;
          info_rsp_to_channels(p_lcb);
        }
        break;
      }
      case L2CAP_CMD_CONN_REQ:
      case L2CAP_CMD_AMP_CONN_REQ:
        rcv_conn_req(p_lcb, cmd_code, id, r);
        break;
      case L2CAP_CMD_CONN_RSP:
      case L2CAP_CMD_AMP_CONN_RSP:
        rcv_conn_rsp(p_lcb, id, r);
        break;
      case L2CAP_CMD_CONFIG_REQ:
        rcv_config_req(p_lcb, id, r, p_cmd_end);
        break;
      case L2CAP_CMD_CONFIG_RSP:
        rcv_config_rsp(p_lcb, id, r, p_cmd_end);
        break;
      case L2CAP_CMD_DISC_REQ: {
        UINT16 lcid = r.u16le();
        UINT16 rcid = r.u16le();
        tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(p_lcb, lcid);
        if (!p_ccb) {
          // The channel is already gone on this side. The peer is answered all the same so that it
          // can finish its own disconnect; if only its CID does not match, nothing is sent.
          l2cu_send_peer_disc_rsp(p_lcb, id, lcid, rcid);
        } else if (p_ccb->remote_cid == rcid) {
          p_ccb->remote_id = id;
          tL2C_CONN_INFO ci;
          std::memset(&ci, 0, sizeof(ci));
          l2c_csm_execute(p_ccb, L2CEVT_L2CAP_DISCONNECT_REQ, &ci);
        }
        break;
      }
      case L2CAP_CMD_DISC_RSP: {
        // The CID order is the reverse of the request's: the first belongs to the side that
        // received our request, so it is the peer's.
        UINT16 rcid = r.u16le();
        UINT16 lcid = r.u16le();
        tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(p_lcb, lcid);
        if (p_ccb && p_ccb->remote_cid == rcid && p_ccb->local_id == id) {
          tL2C_CONN_INFO ci;
          std::memset(&ci, 0, sizeof(ci));
          l2c_csm_execute(p_ccb, L2CEVT_L2CAP_DISCONNECT_RSP, &ci);
        }
        break;
      }
      case L2CAP_CMD_ECHO_REQ:
        l2cu_send_peer_echo_rsp(p_lcb, id, nullptr, 0);
        break;
      case L2CAP_CMD_ECHO_RSP:
        if (p_lcb->p_echo_rsp_cb) {
          tL2CA_ECHO_RSP_CB* p_cb = p_lcb->p_echo_rsp_cb;
          // Cleared before the call, so the callback can start a new ping without its registration
          // being wiped, and a second response finds nothing to call.
          p_lcb->p_echo_rsp_cb = nullptr;
          p_cb(L2CAP_PING_RESULT_OK);
        }
        break;
      case L2CAP_CMD_INFO_REQ:
        l2cu_send_peer_info_rsp(p_lcb, id, r.u16le());
        break;
      case L2CAP_CMD_INFO_RSP:
        rcv_info_rsp(p_lcb, r);
        break;
      case L2CAP_CMD_AMP_MOVE_REQ: {
        UINT16 icid = r.u16le();
        UINT8 dest = r.u8();
        // A move request names the channel by the sender's CID, hence the lookup by remote CID;
        // the move response further down carries ours. Without a registered AMP user no channel is
        // looked up.
        tL2C_CCB* p_ccb = l2cb.amp_registered ? l2cu_find_ccb_by_remote_cid(p_lcb, icid) : nullptr;
        if (p_ccb) {
          tL2C_AMP_MOVE_REQ req{id, dest};
          l2c_csm_execute(p_ccb, L2CEVT_AMP_MOVE_REQ, &req);
        } else {
          L2CAP_TRACE_WARNING("L2CAP - rcvd AMP move req for unknown CID: 0x%04x  Ctrlr: %u", icid, dest);
        }
        break;
      }
      case L2CAP_CMD_AMP_MOVE_RSP: {
        UINT16 icid = r.u16le();
        UINT16 result = r.u16le();
        tL2C_CCB* p_ccb = l2cb.amp_registered ? l2cu_find_ccb_by_cid(p_lcb, icid) : nullptr;
        if (p_ccb)
          l2c_csm_execute(p_ccb, L2CEVT_AMP_MOVE_RSP, &result);
        else
          L2CAP_TRACE_WARNING("L2CAP - rcvd AMP move rsp for unknown CID: 0x%04x  Result: %u", icid, result);
        break;
      }
      case L2CAP_CMD_AMP_MOVE_CFM: {
        UINT16 icid = r.u16le();
        UINT16 result = r.u16le();
        tL2C_CCB* p_ccb = l2cb.amp_registered ? l2cu_find_ccb_by_remote_cid(p_lcb, icid) : nullptr;
        if (p_ccb) {
          // The answer needs the channel block, so it goes out before the event, which may change
          // or release the channel.
          l2cu_send_peer_move_cfm_rsp(p_ccb, id);
          l2c_csm_execute(p_ccb, L2CEVT_AMP_MOVE_CFM, &result);
        } else {
          L2CAP_TRACE_WARNING("L2CAP - rcvd AMP move cfm for unknown CID: 0x%04x  Result: %u", icid, result);
        }
        break;
      }
      case L2CAP_CMD_AMP_MOVE_CFM_RSP: {
        UINT16 icid = r.u16le();
        tL2C_CCB* p_ccb = l2cb.amp_registered ? l2cu_find_ccb_by_cid(p_lcb, icid) : nullptr;
        if (p_ccb)
          l2c_csm_execute(p_ccb, L2CEVT_AMP_MOVE_CFM_RSP, nullptr);
        else
          L2CAP_TRACE_WARNING("L2CAP - rcvd AMP move cfm_rsp for unknown CID: 0x%04x", icid);
        break;
      }
    }
    // A channel event may have released the link (its last channel went).
    if (!p_lcb->in_use) return;
  }
}
