// AVCTP's link state machine and the actions of the control-link blocks:
// channel set-up and release, binding connections, fragmentation of long
// messages, reassembly, the invalid-PID answer and congestion.
#include <algorithm>
#include <cstring>

#include "platform/log/trace_gates.h"
#include "platform/util/byte_stream.h"
#include "stack/avct/avct_int.h"
#include "stack/btm/btm_sec_api.h"

// Drives one AVCTP control channel per link block: each event, from a connection above or L2CAP
// below, picks a row by the block's state, which gives the next state and up to two actions.
// Outgoing messages are cut to the peer's MTU and go to L2CAP, or wait in tx_q while cong is set.
// Incoming packets are joined in p_rx_msg until a message is whole, then delivered to the
// connection with its PID. Actions may raise further events on the same block, so the state is
// stored before they run. Blocks and connections refer to each other only through p_lcb, which the
// close actions clear or free before the block itself is released.
const char* const avct_lcb_evt_str[8] = {"UL_BIND_EVT",  "UL_UNBIND_EVT", "UL_MSG_EVT", "INT_CLOSE_EVT",
                                        "LL_OPEN_EVT",  "LL_CLOSE_EVT",  "LL_MSG_EVT", "LL_CONG_EVT"};
const char* const avct_lcb_st_str[4] = {"LCB_IDLE_ST", "LCB_OPENING_ST", "LCB_OPEN_ST", "LCB_CLOSING_ST"};

namespace {

// These values index avct_lcb_action, so both lists must keep the same order.
enum {
  AVCT_LCB_CHNL_OPEN,
  AVCT_LCB_CHNL_DISC,
  AVCT_LCB_SEND_MSG,
  AVCT_LCB_OPEN_IND,
  AVCT_LCB_OPEN_FAIL,
  AVCT_LCB_CLOSE_IND,
  AVCT_LCB_CLOSE_CFM,
  AVCT_LCB_MSG_IND,
  AVCT_LCB_CONG_IND,
  AVCT_LCB_BIND_CONN,
  AVCT_LCB_BIND_FAIL,
  AVCT_LCB_UNBIND_DISC,
  AVCT_LCB_CHK_DISC,
  AVCT_LCB_DISCARD_MSG,
  AVCT_LCB_DEALLOC,
  AVCT_LCB_FREE_MSG_IND
};
// AVCT_LCB_IGNORE is a fixed 16 in the header; a new action without a new value there would be
// taken for "do nothing".
static_assert(AVCT_LCB_FREE_MSG_IND + 1 == AVCT_LCB_IGNORE);
constexpr int AVCT_LCB_NUM_EVENTS = 8;
#define I AVCT_LCB_IGNORE
// Rows follow the order of the link events. LL_OPEN goes straight from idle to open, which is how
// a channel opened by the peer, with no UL_BIND before it, gets its connections.
const tAVCT_ROW avct_lcb_st_idle[AVCT_LCB_NUM_EVENTS] = {
    {AVCT_LCB_CHNL_OPEN, I, AVCT_LCB_OPENING_ST},   {AVCT_LCB_UNBIND_DISC, I, AVCT_LCB_IDLE_ST},
    {AVCT_LCB_DISCARD_MSG, I, AVCT_LCB_IDLE_ST},    {I, I, AVCT_LCB_IDLE_ST},
    {AVCT_LCB_OPEN_IND, I, AVCT_LCB_OPEN_ST},       {AVCT_LCB_CLOSE_IND, AVCT_LCB_DEALLOC, AVCT_LCB_IDLE_ST},
    {AVCT_LCB_FREE_MSG_IND, I, AVCT_LCB_IDLE_ST},   {I, I, AVCT_LCB_IDLE_ST}};
// UL_BIND does nothing here: a connection already tied to the block gets its confirmation from
// avct_lcb_open_ind once the channel is up.
const tAVCT_ROW avct_lcb_st_opening[AVCT_LCB_NUM_EVENTS] = {
    {I, I, AVCT_LCB_OPENING_ST},                    {AVCT_LCB_UNBIND_DISC, I, AVCT_LCB_OPENING_ST},
    {AVCT_LCB_DISCARD_MSG, I, AVCT_LCB_OPENING_ST}, {AVCT_LCB_CHNL_DISC, I, AVCT_LCB_CLOSING_ST},
    {AVCT_LCB_OPEN_IND, I, AVCT_LCB_OPEN_ST},       {AVCT_LCB_OPEN_FAIL, AVCT_LCB_DEALLOC, AVCT_LCB_IDLE_ST},
    {AVCT_LCB_FREE_MSG_IND, I, AVCT_LCB_OPENING_ST}, {AVCT_LCB_CONG_IND, I, AVCT_LCB_OPENING_ST}};
// UL_UNBIND keeps the state open in its row; avct_lcb_chk_disc moves on to closing through a
// nested INT_CLOSE only when the last connection leaves.
const tAVCT_ROW avct_lcb_st_open[AVCT_LCB_NUM_EVENTS] = {
    {AVCT_LCB_BIND_CONN, I, AVCT_LCB_OPEN_ST},      {AVCT_LCB_CHK_DISC, I, AVCT_LCB_OPEN_ST},
    {AVCT_LCB_SEND_MSG, I, AVCT_LCB_OPEN_ST},       {AVCT_LCB_CHNL_DISC, I, AVCT_LCB_CLOSING_ST},
    {I, I, AVCT_LCB_OPEN_ST},                       {AVCT_LCB_CLOSE_IND, AVCT_LCB_DEALLOC, AVCT_LCB_IDLE_ST},
    {AVCT_LCB_MSG_IND, I, AVCT_LCB_OPEN_ST},        {AVCT_LCB_CONG_IND, I, AVCT_LCB_OPEN_ST}};
// Only LL_CLOSE leaves this state. New bindings are refused, and messages in either direction are
// freed, since the event passes ownership of the buffer.
const tAVCT_ROW avct_lcb_st_closing[AVCT_LCB_NUM_EVENTS] = {
    {AVCT_LCB_BIND_FAIL, I, AVCT_LCB_CLOSING_ST},   {I, I, AVCT_LCB_CLOSING_ST},
    {AVCT_LCB_DISCARD_MSG, I, AVCT_LCB_CLOSING_ST}, {I, I, AVCT_LCB_CLOSING_ST},
    {I, I, AVCT_LCB_CLOSING_ST},                    {AVCT_LCB_CLOSE_CFM, AVCT_LCB_DEALLOC, AVCT_LCB_IDLE_ST},
    {AVCT_LCB_FREE_MSG_IND, I, AVCT_LCB_CLOSING_ST}, {I, I, AVCT_LCB_CLOSING_ST}};
#undef I

}  // namespace

// Indexed by the link state, in the order of its enum.
const tAVCT_ROW* const avct_lcb_st_tbl[4] = {avct_lcb_st_idle, avct_lcb_st_opening, avct_lcb_st_open,
                                            avct_lcb_st_closing};

// Indexed by the two-bit packet type; gives the header to write when sending and the least length
// accepted when receiving.
const UINT8 avct_lcb_pkt_type_len[4] = {AVCT_HDR_LEN_SINGLE, AVCT_HDR_LEN_START, AVCT_HDR_LEN_CONT,
                                        AVCT_HDR_LEN_END};

namespace {

void cback(tAVCT_CCB* p_ccb, UINT8 event, UINT16 result, BD_ADDR* addr) {
  if (p_ccb->cc.p_ctrl_cback) p_ccb->cc.p_ctrl_cback(avct_ccb_to_idx(p_ccb), event, result, addr);
}

void avct_lcb_chnl_open(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT*) {
  BTM_SetOutService(p_lcb->peer_addr, 39, 0);
  p_lcb->ch_state = AVCT_CH_CONN;
  p_lcb->ch_lcid = L2CA_ConnectReq(AVCT_PSM, p_lcb->peer_addr);
  // No channel id means no later callback from L2CAP, so the failure is raised here. The state is
  // already opening, so this event runs avct_lcb_open_fail and then frees the block; p_lcb must
  // not be used afterwards.
  if (p_lcb->ch_lcid == 0) {
    tAVCT_LCB_EVT e{};
    e.result = AVCT_RESULT_FAIL;
    avct_lcb_event(p_lcb, AVCT_LCB_LL_CLOSE_EVT, &e);
  }
}

void avct_lcb_chnl_disc(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT*) { L2CA_DisconnectReq(p_lcb->ch_lcid); }

// Connections already tied to the block get a confirmation; idle acceptors are attached and get an
// indication.
void avct_lcb_open_ind(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data) {
  bool bound = false;
  for (tAVCT_CCB& c : avct_cb.ccb) {
    if (!(c.allocated & AVCT_ALOC_LCB)) continue;
    if (c.p_lcb == p_lcb) {
      L2CA_SetTxPriority(p_lcb->ch_lcid, L2CAP_CHNL_PRIORITY_HIGH);
      cback(&c, AVCT_CONNECT_CFM_EVT, 0, &p_lcb->peer_addr);
      // The PID test keeps one connection per PID on a link, because incoming messages are told
      // apart by PID alone. A second acceptor with the same PID stays free for another link.
      bound = true;
    } else if (c.p_lcb == nullptr && c.cc.role == AVCT_ACP && avct_lcb_has_pid(p_lcb, c.cc.pid) == nullptr) {
      c.p_lcb = p_lcb;
      L2CA_SetTxPriority(p_lcb->ch_lcid, L2CAP_CHNL_PRIORITY_HIGH);
      cback(&c, AVCT_CONNECT_IND_EVT, 0, &p_lcb->peer_addr);
      bound = true;
    }
  }
  // Nobody wants the channel: the state is already open, so INT_CLOSE disconnects it and moves to
  // closing.
  if (!bound) avct_lcb_event(p_lcb, AVCT_LCB_INT_CLOSE_EVT, p_data);
}

void avct_lcb_open_fail(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data) {
  for (tAVCT_CCB& c : avct_cb.ccb)
    if ((c.allocated & AVCT_ALOC_LCB) && c.p_lcb == p_lcb)
      avct_ccb_dealloc(&c, AVCT_CONNECT_CFM_EVT, p_data->result, &p_lcb->peer_addr);
}

// An initiator's connection ends with its channel and is freed. An acceptor is only detached, so
// that avct_lcb_open_ind can attach it to the next incoming channel.
void avct_lcb_close_ind(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT*) {
  for (tAVCT_CCB& c : avct_cb.ccb) {
    if (!(c.allocated & AVCT_ALOC_LCB) || c.p_lcb != p_lcb) continue;
    if (c.cc.role == AVCT_INT) {
      avct_ccb_dealloc(&c, AVCT_DISCONNECT_IND_EVT, 0, &p_lcb->peer_addr);
    } else {
      // Cleared before the callback, so the user is called with the connection already detached.
      c.p_lcb = nullptr;
      cback(&c, AVCT_DISCONNECT_IND_EVT, 0, &p_lcb->peer_addr);
    }
  }
}

void avct_lcb_close_cfm(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data) {
  for (tAVCT_CCB& c : avct_cb.ccb) {
    if (!(c.allocated & AVCT_ALOC_LCB) || c.p_lcb != p_lcb) continue;
    UINT8 event = AVCT_DISCONNECT_IND_EVT;
    // Set by avct_lcb_chk_disc on the connection that asked for the close: it hears a
    // confirmation, any other one an indication.
    if (c.ch_close) {
      c.ch_close = FALSE;
      event = AVCT_DISCONNECT_CFM_EVT;
    }
    if (c.cc.role == AVCT_INT) {
      avct_ccb_dealloc(&c, event, p_data->result, &p_lcb->peer_addr);
    } else {
      c.p_lcb = nullptr;
      cback(&c, event, p_data->result, &p_lcb->peer_addr);
    }
  }
}

// The channel is already up, so the connection is confirmed at once with no L2CAP exchange.
void avct_lcb_bind_conn(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data) {
  p_data->p_ccb->p_lcb = p_lcb;
  cback(p_data->p_ccb, AVCT_CONNECT_CFM_EVT, 0, &p_lcb->peer_addr);
}

void avct_lcb_bind_fail(tAVCT_LCB*, tAVCT_LCB_EVT* p_data) {
  avct_ccb_dealloc(p_data->p_ccb, AVCT_CONNECT_CFM_EVT, AVCT_RESULT_FAIL, nullptr);
}

// Frees the connection and leaves the channel alone. While opening, set-up goes on, and
// avct_lcb_open_ind closes the channel if no connection takes it.
void avct_lcb_unbind_disc(tAVCT_LCB*, tAVCT_LCB_EVT* p_data) {
  avct_ccb_dealloc(p_data->p_ccb, AVCT_DISCONNECT_CFM_EVT, 0, nullptr);
}

void avct_lcb_chk_disc(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data) {
  AVCT_TRACE_WARNING("avct_lcb_chk_disc");
  // Comes before the branch below because that may free the connection p_data names.
  avct_close_bcb(p_lcb, p_data);
  if (avct_lcb_last_ccb(p_lcb, p_data->p_ccb)) {
    AVCT_TRACE_WARNING("closing");
    // Must be set before the close starts, as avct_lcb_close_cfm reads it to choose the event. The
    // connection stays allocated until then.
    p_data->p_ccb->ch_close = TRUE;
    avct_lcb_event(p_lcb, AVCT_LCB_INT_CLOSE_EVT, p_data);
  } else {
    AVCT_TRACE_WARNING("dealloc ccb");
    avct_lcb_unbind_disc(p_lcb, p_data);
  }
}

void avct_lcb_discard_msg(tAVCT_LCB*, tAVCT_LCB_EVT* p_data) {
  AVCT_TRACE_WARNING("Dropping msg");
  GKI_freebuf(p_data->ul_msg.p_buf);
}

void avct_lcb_free_msg_ind(tAVCT_LCB*, tAVCT_LCB_EVT* p_data) {
  if (p_data && p_data->p_buf) GKI_freebuf(p_data->p_buf);
}

// Hands one packet to L2CAP, or queues it while the channel is congested.
void avct_lcb_write(tAVCT_LCB* p_lcb, BT_HDR* p_buf) {
  if (p_lcb->cong) {
    GKI_enqueue(&p_lcb->tx_q, p_buf);
    return;
  }
  // Traced before the write, which gives the buffer away; a queued packet is traced when it leaves
  // the queue.
  DispAvct(p_buf, FALSE);
  // A congested result still means the packet was taken; it must not be queued again. Only the
  // packets after it wait.
  if (L2CA_DataWrite(p_lcb->ch_lcid, p_buf) == L2CAP_DW_CONGESTED) p_lcb->cong = TRUE;
}

// Sends a message as one SINGLE packet, or as START, CONT and END packets. Takes over the message
// buffer, which itself carries the last packet. At MTU 48, 100 bytes leave as 44 + 47 + 9, in
// packets of 48, 48 and 10 bytes.
void avct_lcb_send_msg(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data) {
  BT_HDR* p_msg = p_data->ul_msg.p_buf;
  const UINT16 mtu = p_lcb->peer_mtu;
  UINT16 curr_msg_len = p_msg->len;
  UINT8 pkt_type;
  UINT8 nosp = 0;
  if (curr_msg_len <= mtu - AVCT_HDR_LEN_SINGLE) {
    pkt_type = AVCT_PKT_TYPE_SINGLE;
  } else {
    pkt_type = AVCT_PKT_TYPE_START;
    // What is left after the START packet, whose header takes 4 bytes. The others carry mtu - 1
    // each, rounded up: 100 bytes at MTU 48 leave 56, so 1 + 1 + 1 = 3 packets.
    UINT16 temp = static_cast<UINT16>(curr_msg_len + 4 - mtu);
    nosp = static_cast<UINT8>(1 + temp / (mtu - 1) + (temp % (mtu - 1) ? 1 : 0));
  }
  // A message with an empty body still goes, as a bare single header.
  do {
    const UINT8 hdr_len = avct_lcb_pkt_type_len[pkt_type];
    BT_HDR* p_buf;
    UINT16 payload;
    if (p_msg->len > mtu - hdr_len) {
      // Room for the message's offset and a whole packet of the peer's MTU.
      p_buf = static_cast<BT_HDR*>(GKI_getbuf(static_cast<UINT16>(BT_HDR_SIZE + AVCT_MSG_OFFSET + mtu)));
      if (p_buf == nullptr) {
        AVCT_TRACE_ERROR("avct_lcb_send_msg cannot alloc buffer!!");
        GKI_freebuf(p_msg);
        break;
      }
      payload = static_cast<UINT16>(mtu - hdr_len);
      // The header length is added here and taken off again below, so the finished packet starts
      // at AVCT_MSG_OFFSET, with L2CAP's room in front.
      p_buf->offset = static_cast<UINT16>(AVCT_MSG_OFFSET + hdr_len);
      p_buf->len = payload;
      std::memcpy(bt_hdr_data(p_buf), bt_hdr_data(p_msg), payload);
      p_msg->offset = static_cast<UINT16>(p_msg->offset + payload);
      p_msg->len = static_cast<UINT16>(p_msg->len - payload);
    } else {
      p_buf = p_msg;
      payload = p_msg->len;
    }
    // The header goes in front of the payload. In the last fragment it overwrites message bytes
    // already copied into the fragment before.
    p_buf->offset = static_cast<UINT16>(p_buf->offset - hdr_len);
    p_buf->len = static_cast<UINT16>(p_buf->len + hdr_len);
    kvl::ByteWriter w(bt_hdr_data(p_buf), hdr_len);
    // Label in the top four bits, packet type in bits 2 and 3, cr in the low two: label 1 on a
    // START packet gives 0x14 plus cr.
    w.u8(static_cast<UINT8>(p_data->ul_msg.cr | (p_data->ul_msg.label << 4) | (pkt_type << 2)));
    if (pkt_type == AVCT_PKT_TYPE_START) w.u8(nosp);
    if (pkt_type == AVCT_PKT_TYPE_SINGLE || pkt_type == AVCT_PKT_TYPE_START) w.u16be(p_data->ul_msg.p_ccb->cc.pid);
    p_buf->layer_specific = AVCT_DATA_CTRL;
    avct_lcb_write(p_lcb, p_buf);
    // Counted apart from p_msg->len, because after the last write the message buffer belongs to
    // L2CAP or the queue.
    curr_msg_len = static_cast<UINT16>(curr_msg_len - payload);
    // An END packet has a 1-byte header, so at most mtu - 1 bytes fit. At MTU 48, 47 bytes left
    // make an END; 48 make a CONT of 47 and an END of 1.
    pkt_type = curr_msg_len < mtu ? AVCT_PKT_TYPE_END : AVCT_PKT_TYPE_CONT;
  } while (curr_msg_len != 0);
  AVCT_TRACE_DEBUG("avct_lcb_send_msg tx_q_count:%d", p_lcb->tx_q.count);
}

void avct_lcb_msg_ind(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data) {
  BT_HDR* p_buf = p_data->p_buf;
  p_buf->layer_specific = AVCT_DATA_CTRL;
  DispAvct(p_buf, TRUE);
  p_buf = avct_lcb_msg_asmbl(p_lcb, p_buf);
  // Null means the packet was kept for reassembly or freed; either way it is no longer ours.
  if (p_buf == nullptr) return;
  avct_msg_deliver(p_lcb, p_buf, p_lcb->ch_lcid, AVCT_DATA_CTRL);
}

// Stores L2CAP's report, drains the queue as far as the channel allows, then tells the
// connections.
void avct_lcb_cong_ind(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data) {
  // Kept apart from p_lcb->cong, which a write in the drain may set again. The event must match
  // this report, even if the channel is congested once more by the time it is sent.
  const BOOLEAN reported = p_data->cong;
  p_lcb->cong = reported;
  if (!p_lcb->cong) {
    // The flag is tested before each dequeue, so a packet that may not be written yet stays at the
    // head and the order holds.
    while (!p_lcb->cong) {
      auto* p_buf = static_cast<BT_HDR*>(GKI_dequeue(&p_lcb->tx_q));
      if (p_buf == nullptr) break;
      DispAvct(p_buf, FALSE);
      if (L2CA_DataWrite(p_lcb->ch_lcid, p_buf) == L2CAP_DW_CONGESTED) p_lcb->cong = TRUE;
    }
  }
  const UINT8 event = reported ? AVCT_CONG_IND_EVT : AVCT_UNCONG_IND_EVT;
  for (tAVCT_CCB& c : avct_cb.ccb)
    if ((c.allocated & AVCT_ALOC_LCB) && c.p_lcb == p_lcb) cback(&c, event, 0, &p_lcb->peer_addr);
}

using tAVCT_LCB_ACTION = void (*)(tAVCT_LCB*, tAVCT_LCB_EVT*);
const tAVCT_LCB_ACTION avct_lcb_action[] = {
    avct_lcb_chnl_open,   avct_lcb_chnl_disc, avct_lcb_send_msg,    avct_lcb_open_ind,
    avct_lcb_open_fail,   avct_lcb_close_ind, avct_lcb_close_cfm,   avct_lcb_msg_ind,
    avct_lcb_cong_ind,    avct_lcb_bind_conn, avct_lcb_bind_fail,   avct_lcb_unbind_disc,
    avct_lcb_chk_disc,    avct_lcb_discard_msg, avct_lcb_dealloc,   avct_lcb_free_msg_ind};

}  // namespace

// Needs a buffer starting with a full 3-byte single header; avct_lcb_msg_asmbl ensures that for
// the control channel. Takes over the buffer.
void avct_msg_deliver(tAVCT_LCB* p_lcb, BT_HDR* p_buf, UINT16 lcid, UINT16 layer) {
  kvl::ByteReader r(bt_hdr_data(p_buf), p_buf->len);
  const UINT8 b0 = r.u8();
  const UINT8 label = b0 >> 4;
  const UINT8 cr_ipid = b0 & 0x03;
  // Bit 1 tells command from response and bit 0 marks an invalid PID, so 1 would be a command
  // carrying the invalid-PID mark.
  if (cr_ipid == 1) {
    AVCT_TRACE_WARNING("Invalid cr_ipid");
    GKI_freebuf(p_buf);
    return;
  }
  const UINT16 pid = r.u16be();
  tAVCT_CCB* p_ccb = avct_lcb_has_pid(p_lcb, pid);
  if (p_ccb) {
    p_buf->offset = static_cast<UINT16>(p_buf->offset + AVCT_HDR_LEN_SINGLE);
    p_buf->len = static_cast<UINT16>(p_buf->len - AVCT_HDR_LEN_SINGLE);
    if (p_ccb->cc.p_msg_cback) {
      p_ccb->cc.p_msg_cback(avct_ccb_to_idx(p_ccb), label, cr_ipid, p_buf);
    } else {
      GKI_freebuf(p_buf);
    }
    return;
  }
  AVCT_TRACE_WARNING("No ccb for PID=%x", pid);
  GKI_freebuf(p_buf);
  // Only commands are answered; rejecting a response or a rejection could set both ends answering
  // each other. Label and PID were copied out before the buffer was freed.
  if (cr_ipid != AVCT_CMD) return;
  auto* p_rsp = static_cast<BT_HDR*>(GKI_getpoolbuf(1));
  if (p_rsp == nullptr) return;
  p_rsp->offset = AVCT_CMD_OFFSET;
  p_rsp->len = AVCT_HDR_LEN_SINGLE;
  p_rsp->layer_specific = layer;
  kvl::ByteWriter w(bt_hdr_data(p_rsp), AVCT_HDR_LEN_SINGLE);
  w.u8(static_cast<UINT8>((label << 4) | AVCT_REJ));
  w.u16be(pid);
  DispAvct(p_rsp, FALSE);
  L2CA_DataWrite(lcid, p_rsp);
}

// Takes over the packet and returns a message only when it is complete, headed like a SINGLE
// packet whatever it arrived as. A new SINGLE or START drops an unfinished message.
BT_HDR* avct_lcb_msg_asmbl(tAVCT_LCB* p_lcb, BT_HDR* p_buf) {
  if (p_buf->len == 0) {
    AVCT_TRACE_WARNING("Bad length during reassembly");
    GKI_freebuf(p_buf);
    return nullptr;
  }
  UINT8* p = bt_hdr_data(p_buf);
  const UINT8 pkt_type = (p[0] >> 2) & 0x03;
  if (p_buf->len < avct_lcb_pkt_type_len[pkt_type]) {
    AVCT_TRACE_WARNING("Bad length during reassembly");
    GKI_freebuf(p_buf);
    return nullptr;
  }
  if (pkt_type == AVCT_PKT_TYPE_SINGLE) {
    if (p_lcb->p_rx_msg) {
      AVCT_TRACE_WARNING("Got single during reassembly");
      GKI_freebuf(p_lcb->p_rx_msg);
      p_lcb->p_rx_msg = nullptr;
    }
    return p_buf;
  }
  if (pkt_type == AVCT_PKT_TYPE_START) {
    if (p_lcb->p_rx_msg) {
      AVCT_TRACE_WARNING("Got start during reassembly");
      GKI_freebuf(p_lcb->p_rx_msg);
    }
    // Byte 0 over the packet count: the buffer starts with a single header.
    p[1] = p[0];
    // Skips the byte that held the old first byte, leaving first byte, PID and body: a 48-byte
    // START becomes 47 bytes.
    p_buf->offset = static_cast<UINT16>(p_buf->offset + 1);
    p_buf->len = static_cast<UINT16>(p_buf->len - 1);
    // While reassembling, offset is the append position.
    p_buf->offset = static_cast<UINT16>(p_buf->offset + p_buf->len);
    p_lcb->p_rx_msg = p_buf;
    return nullptr;
  }
  // Also catches the remaining fragments of a message dropped as too big, until a new SINGLE or
  // START arrives.
  if (p_lcb->p_rx_msg == nullptr) {
    AVCT_TRACE_WARNING("Pkt type=%d out of order", pkt_type);
    GKI_freebuf(p_buf);
    return nullptr;
  }
  BT_HDR* p_rx = p_lcb->p_rx_msg;
  const UINT16 body = static_cast<UINT16>(p_buf->len - AVCT_HDR_LEN_CONT);
  // Fragments are appended within the START packet's own buffer, so its size bounds the whole
  // message. The sum below is done in 32 bits so that it cannot wrap.
  const UINT32 room = GKI_get_buf_size(p_rx) > BT_HDR_SIZE ? GKI_get_buf_size(p_rx) - BT_HDR_SIZE : 0;
  if (UINT32{p_rx->offset} + body > room) {
    AVCT_TRACE_WARNING("Fragmented message to big!");
    GKI_freebuf(p_buf);
    GKI_freebuf(p_rx);
    p_lcb->p_rx_msg = nullptr;
    return nullptr;
  }
  std::memcpy(reinterpret_cast<UINT8*>(p_rx + 1) + p_rx->offset, p + AVCT_HDR_LEN_CONT, body);
  GKI_freebuf(p_buf);
  p_rx->len = static_cast<UINT16>(p_rx->len + body);
  if (pkt_type == AVCT_PKT_TYPE_CONT) {
    p_rx->offset = static_cast<UINT16>(p_rx->offset + body);
    return nullptr;
  }
  // Turns the append position back into the start of the message. With a START at offset o and
  // packets of 48, 48 and 10 bytes, offset runs o + 48, o + 95, and len ends at 103: o + 95 + 9 -
  // 103 = o + 1, the moved first byte.
  p_rx->offset = static_cast<UINT16>(p_rx->offset + body - p_rx->len);
  p_lcb->p_rx_msg = nullptr;
  return p_rx;
}

// State and event index the tables unchecked, so both must be in range.
void avct_lcb_event(tAVCT_LCB* p_lcb, UINT8 event, tAVCT_LCB_EVT* p_data) {
  AVCT_TRACE_EVENT("LCB lcb=%d event=%s state=%s", p_lcb->allocated, avct_lcb_evt_str[event],
                   avct_lcb_st_str[p_lcb->state]);
  const tAVCT_ROW& row = avct_lcb_st_tbl[p_lcb->state][event];
  // Stored before the actions: they may raise nested events, which must see the new state and
  // whose own next state must not be overwritten.
  p_lcb->state = row.next;
  if (row.act1 == AVCT_LCB_IGNORE) return;
  avct_lcb_action[row.act1](p_lcb, p_data);
  // In the tables the second action is avct_lcb_dealloc; it runs last because the first still
  // needs the block's address and bindings.
  if (row.act2 != AVCT_LCB_IGNORE) avct_lcb_action[row.act2](p_lcb, p_data);
}
