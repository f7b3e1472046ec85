// OBEX over RFCOMM: the port of a client or server session, the port
// callbacks turned into stack-task messages, the reassembly of whole
// packets from the port's bytes, and receive flow control.
#include <cstring>

#include "platform/log/trace_gates.h"
#include "stack/btu/btu.h"
#include "stack/obex/obx_int.h"
#include "stack/rfcomm/port_api.h"

namespace {

// This is the body of a posted message, copied in right behind its BT_HDR. The block pointer may
// be out of date by the time the stack task reads it, so the two proc_evt functions look the
// session up again by handle before they act on it.
struct tOBX_PORT_EVT {
  tOBX_TRANSPORT_CB* p_xcb;
  UINT32 code;
};

// The port callbacks only queue a message here, and the state machines run later from the stack
// task. Without a buffer the event is logged and dropped, with no retry.
void post(tOBX_TRANSPORT_CB* p_xcb, UINT32 code) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + sizeof(tOBX_PORT_EVT))));
  if (p == nullptr) {
    OBX_TRACE_ERROR("obx port event 0x%x lost: no buffer", unsigned(code));
    return;
  }
  // The client bit in the handle picks the queue event, and so which proc_evt function gets the
  // message.
  p->event = (p_xcb->handle & OBX_CL_HANDLE_MASK) ? BT_EVT_TO_OBX_CL_MSG : BT_EVT_TO_OBX_SR_MSG;
  p->len = sizeof(tOBX_PORT_EVT);
  p->offset = 0;
  p->layer_specific = 0;
  tOBX_PORT_EVT e{p_xcb, code};
  std::memcpy(p + 1, &e, sizeof e);
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}

// Scratch bytes sit between the BT_HDR and the packet's offset. They hold what the verify function
// found and the packet length, so a half-read packet keeps its state between calls.
UINT8* rx_data_area(BT_HDR* p) { return reinterpret_cast<UINT8*>(p + 1); }

// Bytes a receive buffer can hold from its packet's start.
UINT32 rx_capacity(BT_HDR* p) { return UINT32(GKI_get_buf_size(p)) - BT_HDR_SIZE - p->offset; }

// A bad packet ends the connection: the port is closed on both sides
// (the server's machine is told at once; its port listens again).
void close_after_error(tOBX_TRANSPORT_CB* p_xcb) {
  obx_close_port(p_xcb->port_handle);
  if (!(p_xcb->handle & OBX_CL_HANDLE_MASK)) {
    tOBX_SERVER_SESS* p_scb = obx_sr_get_scb(p_xcb->handle);
    if (p_scb) obx_ssm_event(p_scb, OBX_PORT_CLOSE_SEVT, nullptr);
  }
}

// Queues or processes one whole packet; stops the peer's flow past the limit.
template <typename Proc>
void deliver_or_queue(tOBX_TRANSPORT_CB* p_xcb, BT_HDR* p_pkt, bool must_queue, Proc proc) {
  // A packet may skip the queue only when nothing waits in it; otherwise it would overtake earlier
  // ones.
  if (GKI_queue_is_empty(&p_xcb->rx_q) && !must_queue) {
    proc(p_pkt);
    return;
  }
  GKI_enqueue(&p_xcb->rx_q, p_pkt);
  // The limit itself is still allowed: with a limit of 3, the fourth queued packet stops the peer.
  // The stopped flag keeps later packets from sending flow-off again.
  if (p_xcb->rx_q.count > obx_cb.rx_queue_limit && !p_xcb->stopped) {
    p_xcb->stopped = TRUE;
    if (obx_is_rfc(p_xcb))
      PORT_FlowControl(p_xcb->port_handle, FALSE);
    else
      L2CA_FlowControl(p_xcb->port_handle, FALSE);
  }
}

}  // namespace

tOBX_RESULT obx_open_port(tOBX_TRANSPORT_CB* p_xcb, const BD_ADDR bd_addr, UINT8 scn) {
  OBX_TRACE_DEBUG("obx_open_port rxmtu:%d, cbmtu:%d", p_xcb->rx_mtu, OBX_MAX_MTU);
  obx_free_buf(p_xcb);
  if (p_xcb->rx_mtu > OBX_MAX_MTU) p_xcb->rx_mtu = OBX_MAX_MTU;
  if (p_xcb->rx_mtu < OBX_MIN_MTU) p_xcb->rx_mtu = OBX_MIN_MTU;
  bool client = (p_xcb->handle & OBX_CL_HANDLE_MASK) != 0;
  // A client open can fail before its port handle leads to a control block. obx_rfc_mgmt_cback
  // then uses this pointer to find who was opening, so it is set only around the call.
  if (client) obx_cb.opening_xport = p_xcb;
  static const BD_ADDR any = {0, 0, 0, 0, 0, 0};
  int rc = RFCOMM_CreateConnection(OBX_UUID_OBEX, scn, client ? FALSE : TRUE, UINT16(p_xcb->rx_mtu + 1),
                                   client ? bd_addr : any, &p_xcb->port_handle, obx_rfc_mgmt_cback);
  OBX_TRACE_DEBUG("obx_open_port rxmtu:%d, port_handle:%d, port.handle:0x%x", p_xcb->rx_mtu, p_xcb->port_handle,
                  p_xcb->handle);
  if (client) obx_cb.opening_xport = nullptr;
  if (rc != PORT_RES_SUCCESS) {
    // Zero marks the session as having no port, which lets obx_add_port pick it again.
    p_xcb->port_handle = 0;
    return OBX_RESULT_NO_RESOURCES;
  }
  if (p_xcb->port_handle >= 1 && p_xcb->port_handle <= OBX_NUM_PORTS)
    obx_cb.port_map[p_xcb->port_handle - 1] = p_xcb->handle;
  PORT_SetEventCallback(p_xcb->port_handle, obx_rfc_cback);
  PORT_SetEventMask(p_xcb->port_handle, OBX_PORT_EVENT_MASK);
  // This pointer also marks the transport as RFCOMM: the event handlers compare against it and
  // stop reading once it changes.
  p_xcb->p_send_fn = obx_rfc_snd_msg;
  p_xcb->p_close_fn = obx_close_port;
  return OBX_RESULT_OK;
}

int obx_close_port(UINT16 port_handle) { return RFCOMM_RemoveConnection(port_handle); }

// Returns TRUE when nothing is left to send. On FALSE the rest stays in p_txmsg for the next call:
// if the port takes 600 of 1000 bytes, offset grows by 600 and len becomes 400.
BOOLEAN obx_rfc_snd_msg(tOBX_TRANSPORT_CB* p_xcb) {
  BT_HDR* p = p_xcb->p_txmsg;
  if (p == nullptr) return TRUE;
  obx_stop_timer(&p_xcb->tle);
  UINT16 took = 0;
  PORT_WriteData(p_xcb->port_handle, bt_hdr_data(p), p->len, &took);
  obx_start_timer(p_xcb);
  if (took >= p->len) {
    GKI_freebuf(p);
    p_xcb->p_txmsg = nullptr;
    return TRUE;
  }
  p->offset = UINT16(p->offset + took);
  p->len = UINT16(p->len - took);
  return FALSE;
}

void obx_rfc_cback(UINT32 code, UINT16 port_handle) {
  tOBX_TRANSPORT_CB* p_xcb = obx_port_handle_2cb(port_handle);
  if (p_xcb == nullptr) {
    OBX_TRACE_WARNING("Can not find control block");
    return;
  }
  post(p_xcb, code);
}

void obx_rfc_mgmt_cback(UINT32 code, UINT16 port_handle) {
  tOBX_TRANSPORT_CB* p_xcb = obx_port_handle_2cb(port_handle);
  if (p_xcb) {
    post(p_xcb, code == PORT_RES_SUCCESS ? OBX_PORT_EVT_CONNECTED : OBX_PORT_EVT_CLOSED);
    return;
  }
  // Only a failure is matched this way. Clearing the pointer makes sure the failed open is posted
  // once from here.
  if (code != PORT_RES_SUCCESS && obx_cb.opening_xport) {
    p_xcb = obx_cb.opening_xport;
    obx_cb.opening_xport = nullptr;
    post(p_xcb, OBX_PORT_EVT_CLOSED);
    return;
  }
  OBX_TRACE_WARNING("mgmt cback: Can not find control block");
}

// Reads in steps that never pass the end of the current packet, so the next one stays in the port.
// For a 9-byte Put it asks for 1, then 2, then 6 bytes. A partial packet waits in p_rxmsg for the
// next call, and a whole one belongs to the caller. Null means either no more data or a connection
// just closed.
BT_HDR* obx_read_data(tOBX_TRANSPORT_CB* p_xcb, tOBX_VERIFY_OPCODE* p_verify) {
  OBX_TRACE_DEBUG("obx_read_data port_handle:%d", p_xcb->port_handle);
  for (;;) {
    if (p_xcb->p_rxmsg == nullptr) {
      p_xcb->p_rxmsg = OBX_HdrInit(tOBX_HANDLE(p_xcb->handle | OBX_HANDLE_RX_MTU_MASK), OBX_RX_BUF_SIZE);
      if (p_xcb->p_rxmsg == nullptr) return nullptr;
      // Zero stands for "opcode not checked" and "length not known", so old bytes here would skip
      // both checks.
      std::memset(rx_data_area(p_xcb->p_rxmsg), 0, 4);
    }
    BT_HDR* p = p_xcb->p_rxmsg;
    UINT8* s = rx_data_area(p);
    UINT16 expected = UINT16(s[OBX_RX_SCRATCH_LEN] | (s[OBX_RX_SCRATCH_LEN + 1] << 8));
    // The opcode is checked on the first byte, so a response code such as 0xA0 sent to a server
    // closes the connection before any length arrives.
    if (p->len >= 1 && s[OBX_RX_SCRATCH_CODE] == 0) {
      UINT8* d = bt_hdr_data(p);
      if (p_verify(d[0], s) == OBX_BAD_SM_EVT) {
        OBX_TRACE_WARNING("bad opcode:0x%x - Disconnecting", d[0]);
        close_after_error(p_xcb);
        return nullptr;
      }
    }
    if (p->len >= 3 && expected == 0) {
      const UINT16 l = obx_read_pkt_len(p);
      // Three bytes is a bare packet, but 4 leaves one byte, too short for any header. A length
      // equal to rx_mtu passes: with 1000, 1000 is taken and 1001 refused. The capacity test keeps
      // later reads inside the buffer.
      if (l > p_xcb->rx_mtu || l <= 2 || l == 4 || l > rx_capacity(p)) {
        OBX_TRACE_WARNING("Received bad packet len -Disconnecting: %d RX MTU: %x", l, p_xcb->rx_mtu);
        close_after_error(p_xcb);
        return nullptr;
      }
      expected = l;
      // Stored low byte first, unlike on the wire: 1000 is kept as E8 03, matching how expected is
      // rebuilt above.
      s[OBX_RX_SCRATCH_LEN] = UINT8(l);
      s[OBX_RX_SCRATCH_LEN + 1] = UINT8(l >> 8);
    }
    // Without the test for a nonzero length, a fresh buffer would match at 0 == 0 and be returned
    // empty.
    if (expected && p->len == expected) {
      OBX_TRACE_DEBUG("got a packet. opcode:0x%x", bt_hdr_data(p)[0]);
      p_xcb->p_rxmsg = nullptr;
      return p;
    }
    UINT16 ask = p->len == 0 ? 1 : expected == 0 ? UINT16(3 - p->len) : UINT16(expected - p->len);
    UINT16 got = 0;
    int rc = PORT_ReadData(p_xcb->port_handle, bt_hdr_data(p) + p->len, ask, &got);
    if (rc != PORT_RES_SUCCESS) OBX_TRACE_WARNING("Error %d returned from PORT_Read_Data, len:%d", rc, got);
    OBX_TRACE_DEBUG("ask_len: %d, got_len:%d", ask, got);
    // Progress is judged by bytes, not by the result code: data that came with an error is still
    // kept.
    if (got == 0) return nullptr;
    p->len = UINT16(p->len + got);
    p->layer_specific = p->layer_specific > got ? UINT16(p->layer_specific - got) : 0;
  }
}

void obx_sr_proc_evt(void* p_evt) {
  if (p_evt == nullptr) return;
  tOBX_PORT_EVT e;
  std::memcpy(&e, p_evt, sizeof e);
  tOBX_TRANSPORT_CB* p_xcb = e.p_xcb;
  if (p_xcb == nullptr) return;
  OBX_TRACE_DEBUG("obx_sr_proc_evt handle: 0x%x, port_handle:%d", p_xcb->handle, p_xcb->port_handle);
  // The session may have been freed or moved to another transport since the event was posted.
  if (p_xcb->handle == 0 || p_xcb->p_send_fn != obx_rfc_snd_msg) return;
  tOBX_SERVER_SESS* p_scb = obx_sr_get_scb(p_xcb->handle);
  if (p_scb == nullptr) {
    OBX_TRACE_ERROR("Could not find control block for handle: 0x%x", p_xcb->handle);
    return;
  }
  if (e.code & OBX_PORT_EVT_CONNECTED) {
    // The peer's limit is not known yet, so sending starts from the smallest packet size.
    p_xcb->tx_mtu = OBX_MIN_MTU;
    obx_start_timer(p_xcb);
    UINT16 lcid = 0;
    PORT_CheckConnection(p_xcb->port_handle, p_scb->peer_addr, &lcid);
    std::memcpy(p_scb->sess_addr, p_scb->peer_addr, BD_ADDR_LEN);
  }
  if (e.code & OBX_PORT_EVT_CLOSED) {
    obx_ssm_event(p_scb, OBX_PORT_CLOSE_SEVT, nullptr);
    return;
  }
  if (e.code & PORT_EVT_RXCHAR) {
    // One event can cover several packets. The condition is tested again each time because
    // handling a packet may close the port.
    while (p_scb->xport.p_send_fn == obx_rfc_snd_msg) {
      BT_HDR* p_pkt = obx_read_data(p_xcb, obx_verify_request);
      if (p_pkt == nullptr) break;
      UINT8 sm_evt = reinterpret_cast<UINT8*>(p_pkt + 1)[OBX_RX_SCRATCH_EVT];
      p_pkt->event = obx_sm_evt_to_api_evt(sm_evt);
      DispObxMsg(p_pkt, UINT8(obx_api_evt_to_disp_type(UINT8(p_pkt->event)) | 0x80));
      deliver_or_queue(p_xcb, p_pkt, (p_scb->srm & OBX_SRM_WAIT_UL) != 0,
                       [&](BT_HDR* p) { obx_sr_proc_pkt(p_scb, p); });
    }
  }
  if (e.code & PORT_EVT_TXEMPTY) obx_ssm_event(p_scb, OBX_TX_EMPTY_SEVT, nullptr);
  // Both bits are needed; either one alone does nothing here.
  if ((e.code & (PORT_EVT_FC | PORT_EVT_FCS)) == (PORT_EVT_FC | PORT_EVT_FCS)) {
    OBX_TRACE_EVENT("sr flow control event - FCS SET ----");
    obx_ssm_event(p_scb, OBX_FCS_SET_SEVT, nullptr);
  }
}

void obx_cl_proc_evt(void* p_evt) {
  if (p_evt == nullptr) return;
  tOBX_PORT_EVT e;
  std::memcpy(&e, p_evt, sizeof e);
  tOBX_TRANSPORT_CB* p_xcb = e.p_xcb;
  if (p_xcb == nullptr) return;
  tOBX_CLIENT_BLOCK* p_cb = obx_cl_get_cb(p_xcb->handle);
  // The handle may by now belong to a different block, so the transport's address must match too.
  if (p_cb == nullptr || &p_cb->xport != p_xcb) {
    OBX_TRACE_ERROR("Could not find control block for handle: 0x%x", p_xcb->handle);
    return;
  }
  if (e.code & OBX_PORT_EVT_CLOSED) {
    obx_csm_event(p_cb, OBX_PORT_CLOSE_CEVT, nullptr);
    return;
  }
  // The port takes nothing before its connection is up: a request written
  // before then goes now.
  if ((e.code & OBX_PORT_EVT_CONNECTED) && p_cb->state == OBX_CS_PARTIAL_SENT)
    obx_csm_event(p_cb, OBX_FCS_SET_CEVT, nullptr);
  if (e.code & PORT_EVT_TXEMPTY) obx_csm_event(p_cb, OBX_TX_EMPTY_CEVT, nullptr);
  if (e.code & PORT_EVT_RXCHAR) {
    // Handling a response can free the client block, for example after an OK to a non-final Put.
    // It is looked up again before each read, and once more after the loop.
    while (obx_cl_get_cb(p_xcb->handle) == p_cb && p_cb->xport.p_send_fn == obx_rfc_snd_msg) {
      BT_HDR* p_pkt = obx_read_data(p_xcb, obx_verify_response);
      if (p_pkt == nullptr) break;
      deliver_or_queue(p_xcb, p_pkt, (p_cb->srm & OBX_SRM_WAIT_UL) != 0,
                       [&](BT_HDR* p) { obx_cl_proc_pkt(p_cb, p); });
    }
  }
  if (obx_cl_get_cb(p_xcb->handle) != p_cb) return;
  if ((e.code & (PORT_EVT_FC | PORT_EVT_FCS)) == (PORT_EVT_FC | PORT_EVT_FCS)) {
    OBX_TRACE_EVENT("cl flow control event - FCS SET ----");
    obx_csm_event(p_cb, OBX_FCS_SET_CEVT, nullptr);
  }
}

// Keeps one idle port listening per server. If an unconnected session already has one, nothing is
// opened; otherwise the first session without a port gets it.
void obx_add_port(tOBX_HANDLE handle) {
  OBX_TRACE_DEBUG("obx_add_port handle:0x%x", handle);
  tOBX_SERVER_REG* p_reg = obx_sr_get_cb(handle);
  if (p_reg == nullptr || p_reg->scn == 0) return;
  OBX_TRACE_DEBUG("num_sess:%d scn:%d", p_reg->num_sess, p_reg->scn);
  for (UINT8 i = 0; i < p_reg->num_sess; ++i) {
    // Session numbers start at 1, array slots at 0.
    tOBX_SERVER_SESS* s = &obx_cb.sr_sess[p_reg->sess[i] - 1];
    OBX_TRACE_DEBUG("[%d] id:0x%x, state:%d", i, s->xport.handle, s->state);
    if (s->xport.p_send_fn == obx_rfc_snd_msg && s->xport.port_handle && s->state == OBX_SS_NOT_CONNECTED) return;
  }
  tOBX_SERVER_SESS* first = &obx_cb.sr_sess[p_reg->sess[0] - 1];
  for (UINT8 i = 0; i < p_reg->num_sess; ++i) {
    tOBX_SERVER_SESS* s = &obx_cb.sr_sess[p_reg->sess[i] - 1];
    OBX_TRACE_DEBUG("[%d] port_handle:%d", i, s->xport.port_handle);
    if (s->xport.port_handle != 0) continue;
    // The first session's receive MTU is used for whichever session is opened.
    s->xport.rx_mtu = first->xport.rx_mtu;
    static const BD_ADDR any = {0, 0, 0, 0, 0, 0};
    if (obx_open_port(&s->xport, any, p_reg->scn) == OBX_RESULT_OK) s->state = OBX_SS_NOT_CONNECTED;
    // One attempt per call: a failed open does not move on to the next session.
    return;
  }
}
