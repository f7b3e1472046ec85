// The port layer's side of RFCOMM: opening a client port, the
// indications and confirmations of the multiplexer and the data-link
// machine, closing, and the data path with both kinds of flow control.
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/rfcomm/port_int.h"

namespace {

// Links each port to its multiplexer and reports to its user through an event callback, filtered
// by ev_mask, and a management callback. A client passes from port_open_continue through
// PORT_StartCnf, PORT_ParNegCnf and PORT_DlcEstablishCnf, each confirmation sending the next
// request; a server port is bound by the first indication for its DLCI. Queued data leaves only in
// port_rfc_send_tx_data, once both sides have exchanged modem signals. Work for the stack task
// passes through port_stack_step, which posts a message when called from elsewhere. The queues are
// shared with user threads and change under GKI_disable.
void notify(tPORT* p, UINT32 events) {
  events &= p->ev_mask;
  if (events && p->p_callback) p->p_callback(events, p->inx);
}

// The port on the DLCI, or a server port waiting for it, bound to the multiplexer.
tPORT* find_or_bind(tRFC_MCB* p_mcb, UINT8 dlci) {
  // A port already bound to this multiplexer wins. The second look-up may move a server port to
  // the odd DLCI, so the index written below matches p->dlci.
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p != nullptr) return p;
  p = port_find_dlci_port(dlci);
  if (p == nullptr) return nullptr;
  p_mcb->port_inx[dlci] = p->inx;
  p->rfc.p_mcb = p_mcb;
  return p;
}

// The port is open before its user hears of it: the user may act on the
// report at once, in this task (flow, signals, a close) or on its own
// thread, which then sees the port open.
void report_opened(tPORT* p) {
  p->state = PORT_STATE_OPENED;
  notify(p, PORT_EVT_CONNECTED);
  if (p->p_mgmt_callback) p->p_mgmt_callback(PORT_RES_SUCCESS, p->inx);
}

// The peer can only lower peer_mtu, and an mtu of 0 leaves it alone. The timer is stopped before
// the callbacks run, so nothing they start is stopped here.
void dlc_opened(tPORT* p, tRFC_MCB* p_mcb, UINT16 mtu) {
  if (mtu != 0 && mtu < p->peer_mtu) p->peer_mtu = mtu;
  rfc_timer_stop(p_mcb);
  report_opened(p);
}

// Clears the peer's DTR/DSR, RTS/CTS and DCD and returns the events of that change.
UINT32 drop_peer_signals(tPORT* p) {
  // The old value is saved first because the events come from comparing both. A signal that was
  // already off gives no event, and RI is kept.
  UINT8 old = p->peer_ctrl.modem_signal;
  p->peer_ctrl.modem_signal &= UINT8(~(MODEM_SIGNAL_DTRDSR | MODEM_SIGNAL_RTSCTS | MODEM_SIGNAL_DCD));
  return port_get_signal_changes(p, old, p->peer_ctrl.modem_signal);
}

}  // namespace

// Success means only that opening is under way; the user hears of the connection later. On
// PORT_RES_NO_RESOURCES the port has already been released.
int port_open_continue(tPORT* p_port) {
  RFCOMM_TRACE_EVENT("port_open_continue");
  tRFC_MCB* m = rfc_alloc_multiplexer_channel(p_port->bd_addr, TRUE);
  if (m == nullptr) {
    RFCOMM_TRACE_WARNING("port_open_continue no mx channel");
    port_release_port(p_port);
    return PORT_RES_NO_RESOURCES;
  }
  p_port->rfc.p_mcb = m;
  m->port_inx[p_port->dlci] = p_port->inx;
  // The MTU must be settled before it is offered to the peer: an mtu of 0 becomes RFCOMM_MAX_MTU
  // here.
  port_select_mtu(p_port);
  if (m->state == RFC_MX_STATE_CONNECTED) {
    RFCOMM_ParNegReq(m, p_port->dlci, p_port->mtu);
  } else if (m->state == RFC_MX_STATE_IDLE || m->state == RFC_MX_STATE_DISC_WAIT_UA) {
    RFCOMM_StartReq(m);
  } else {
    // A start is already in progress, so nothing is sent now. The port is bound, and PORT_StartCnf
    // or PORT_StartInd sends its parameter negotiation later.
    RFCOMM_TRACE_DEBUG("port_open_continue: mx state(%d) mx channel is openning", m->state);
  }
  return PORT_RES_SUCCESS;
}

// One table entry that has no multiplexer, or has this one, is enough to accept with 0. The answer
// is sent once, and 1 refuses when no entry fits.
void PORT_StartInd(tRFC_MCB* p_mcb) {
  for (tPORT& p : rfc_port) {
    if (p.rfc.p_mcb == nullptr || p.rfc.p_mcb == p_mcb) {
      RFCOMM_StartRsp(p_mcb, 0);
      // Clients opened while the peer was starting this multiplexer waited
      // for it: their connections start now.
      if (p_mcb->state == RFC_MX_STATE_CONNECTED)
        for (tPORT& c : rfc_port)
          if (c.in_use && c.rfc.p_mcb == p_mcb && !c.is_server && c.state == PORT_STATE_OPENING)
            RFCOMM_ParNegReq(p_mcb, c.dlci, c.mtu);
      return;
    }
  }
  RFCOMM_StartRsp(p_mcb, 1);
}

// Result 0 moves every bound port on to parameter negotiation; any other result reports the
// failure to each port and releases it.
void PORT_StartCnf(tRFC_MCB* p_mcb, UINT16 result) {
  bool any = false;
  for (tPORT& p : rfc_port) {
    if (!p.in_use || p.rfc.p_mcb != p_mcb) continue;
    any = true;
    if (result == 0) {
      RFCOMM_ParNegReq(p_mcb, p.dlci, p.mtu);
      continue;
    }
    RFCOMM_TRACE_WARNING("PORT_StartCnf failed result:%d", result);
    // Result 4 is told apart only in p.error; the management callback gets PORT_RES_START_FAILED
    // for every failure.
    p.error = result == 4 ? PORT_RES_PEER_REFUSED : PORT_RES_START_FAILED;
    rfc_release_multiplexer_channel(p_mcb);
    // Cleared before port_release_port, which would otherwise go back to the multiplexer released
    // above.
    p.rfc.p_mcb = nullptr;
    notify(&p, PORT_EVT_CONNECT_ERROR);
    if (p.p_mgmt_callback) p.p_mgmt_callback(PORT_RES_START_FAILED, p.inx);
    port_release_port(&p);
  }
  // No port is waiting for this channel, so the multiplexer is checked for whether it is still
  // needed.
  if (!any) rfc_check_mcb_active(p_mcb);
}

void PORT_ParNegInd(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu, UINT8 cl, UINT8 k) {
  tPORT* p = find_or_bind(p_mcb, dlci);
  if (p == nullptr) {
    rfc_send_dm(p_mcb, dlci, FALSE);
    rfc_check_mcb_active(p_mcb);
    RFCOMM_TRACE_EVENT("PORT_ParNegInd: port not found");
    return;
  }
  // A waiting server port has a zeroed address, and this records which peer it now serves.
  std::memcpy(p->bd_addr, p_mcb->bd_addr, BD_ADDR_LEN);
  port_select_mtu(p);
  p->rfc.p_mcb = p_mcb;
  // Both sides use the smaller value: an offer of 500 against our 900 gives 500. The credit limits
  // were computed just before from our own MTU.
  p->mtu = p->peer_mtu = (mtu < p->mtu) ? mtu : p->mtu;
  // The first negotiation on a multiplexer fixes the kind of flow control for its later DLCIs too.
  if (p_mcb->flow == RFC_FC_UNDECIDED) p_mcb->flow = cl == 0 ? RFC_FC_TS710 : RFC_FC_CREDIT;
  if (p_mcb->flow == RFC_FC_TS710 || cl == 0) {
    RFCOMM_ParNegRsp(p_mcb, dlci, p->mtu, 0, 0);
    return;
  }
  port_get_credits(p, k);
  // credit_rx must equal what the response grants, because port_flow_control_peer counts down from
  // it. A grant cut to PORT_PN_CREDIT_MAX is topped up once the count falls to credit_rx_low.
  p->credit_rx = p->credit_rx_max < PORT_PN_CREDIT_MAX ? p->credit_rx_max : PORT_PN_CREDIT_MAX;
  RFCOMM_ParNegRsp(p_mcb, dlci, p->mtu, 0xE0, UINT8(p->credit_rx));
}

void PORT_ParNegCnf(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu, UINT8 cl, UINT8 k) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) return;
  if (p_mcb->flow == RFC_FC_UNDECIDED) p_mcb->flow = cl == 0xE0 ? RFC_FC_CREDIT : RFC_FC_TS710;
  p->mtu = p->peer_mtu = (mtu < p->mtu) ? mtu : p->mtu;
  if (p_mcb->flow == RFC_FC_CREDIT) port_get_credits(p, k);
  // A port that left OPENING during the negotiation, for example through a close, must not have
  // its DLC established.
  if (p->state == PORT_STATE_OPENING) RFCOMM_DlcEstablishReq(p_mcb, dlci, p->mtu);
}

void PORT_DlcEstablishInd(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu) {
  tPORT* p = find_or_bind(p_mcb, dlci);
  if (p == nullptr) {
    RFCOMM_DlcEstablishRsp(p_mcb, dlci, 0, 1);
    return;
  }
  if (mtu != 0 && mtu < p->peer_mtu) p->peer_mtu = mtu;
  rfc_timer_stop(p_mcb);
  // The response goes out before the user is told, since the user may write or close from inside
  // the callback.
  RFCOMM_DlcEstablishRsp(p_mcb, dlci, p->mtu, 0);
  report_opened(p);
}

void PORT_DlcEstablishCnf(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu, UINT16 result) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) return;
  if (result != 0) {
    p->error = PORT_RES_START_FAILED;
    // Reports the failure and releases the port, so p must not be used afterwards.
    port_rfc_closed(p, PORT_RES_START_FAILED);
    return;
  }
  dlc_opened(p, p_mcb, mtu);
  // For these two services the port parameters are negotiated first, and PORT_PortNegCnf then
  // sends the modem signals. Other services send them at once.
  if (p->uuid == UUID_SERVCLASS_DIALUP_NETWORKING || p->uuid == UUID_SERVCLASS_FAX)
    RFCOMM_PortNegReq(p_mcb, dlci, nullptr);
  else
    RFCOMM_ControlReq(p_mcb, dlci, &p->local_ctrl);
}

void PORT_PortNegInd(tRFC_MCB* p_mcb, UINT8 dlci, tPORT_SERIAL_STATE* p_pars, UINT16 param_mask) {
  tPORT* p = find_or_bind(p_mcb, dlci);
  if (p == nullptr) {
    // An empty mask tells the peer that none of its parameters were accepted; with a port, the
    // whole param_mask is returned.
    RFCOMM_PortNegRsp(p_mcb, dlci, p_pars, 0);
    return;
  }
  p->peer_port_pars = *p_pars;
  RFCOMM_PortNegRsp(p_mcb, dlci, p_pars, param_mask);
}

void PORT_PortNegCnf(tRFC_MCB* p_mcb, UINT8 dlci, tPORT_SERIAL_STATE*, UINT16 result) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) {
    RFCOMM_TRACE_WARNING("PORT_PortNegCnf no port");
    return;
  }
  if (result != 0) {
    p->error = PORT_RES_RPN_FAILED;
    // The release request needs the DLC, so it comes before port_rfc_closed, which drops the
    // binding.
    RFCOMM_DlcReleaseReq(p_mcb, dlci);
    port_rfc_closed(p, PORT_RES_RPN_FAILED);
    return;
  }
  // PORT_ControlInd sends our signals itself when the peer's arrive first, and this test keeps
  // them from being sent twice.
  if (!(p->port_ctrl & PORT_CTRL_REQ_SENT))
    RFCOMM_ControlReq(p_mcb, dlci, &p->local_ctrl);
  else
    RFCOMM_TRACE_WARNING("PORT_PortNegCnf Control Already sent");
}

void PORT_ControlInd(tRFC_MCB* p_mcb, UINT8 dlci, tPORT_CTRL* p_pars) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) return;
  // Compared before peer_ctrl is overwritten on the next line, or no change would ever be seen.
  UINT32 events = port_get_signal_changes(p, p->peer_ctrl.modem_signal, p_pars->modem_signal);
  p->peer_ctrl = *p_pars;
  bool first = !(p->port_ctrl & PORT_CTRL_IND_RECEIVED);
  p->port_ctrl |= PORT_CTRL_IND_RECEIVED | PORT_CTRL_IND_RESPONDED;
  if (p->port_ctrl & PORT_CTRL_REQ_SENT) {
    if (first) events |= PORT_EVT_CONNECTED;
    // Queued data waits until our own request is confirmed as well. Whichever of this indication
    // and PORT_ControlCnf comes last starts the sending.
    if (p->port_ctrl & PORT_CTRL_REQ_CONFIRMED) events |= port_rfc_send_tx_data(p);
  } else {
    RFCOMM_ControlReq(p_mcb, dlci, &p->local_ctrl);
  }
  if (p_pars->break_signal) events |= PORT_EVT_BREAK;
  RFCOMM_TRACE_EVENT("PORT_ControlInd DTR_DSR : %d, RTS_CTS : %d, RI : %d, DCD : %d",
                     (p_pars->modem_signal & MODEM_SIGNAL_DTRDSR) ? 1 : 0,
                     (p_pars->modem_signal & MODEM_SIGNAL_RTSCTS) ? 1 : 0,
                     (p_pars->modem_signal & MODEM_SIGNAL_RI) ? 1 : 0,
                     (p_pars->modem_signal & MODEM_SIGNAL_DCD) ? 1 : 0);
  notify(p, events);
}

void PORT_ControlCnf(tRFC_MCB* p_mcb, UINT8 dlci, tPORT_CTRL*) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) return;
  UINT32 events = 0;
  // Only the first confirmation counts. Later ones, for signal changes on an open port, leave
  // events at 0 and the user hears nothing.
  if (!(p->port_ctrl & PORT_CTRL_REQ_CONFIRMED)) {
    p->port_ctrl |= PORT_CTRL_REQ_CONFIRMED;
    if (p->port_ctrl & PORT_CTRL_IND_RECEIVED) events = PORT_EVT_CONNECTED | port_rfc_send_tx_data(p);
  }
  notify(p, events);
}

void PORT_LineStatusInd(tRFC_MCB* p_mcb, UINT8 dlci, UINT8 line_status) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) return;
  port_add_line_status(p, line_status);
  UINT32 events = 0;
  if (line_status & LINE_STATUS_OVERRUN) events |= PORT_EVT_OVERRUN;
  if (line_status & 0x01) events |= PORT_EVT_BREAK;
  // The mask leaves out the two lowest bits. A status of 0x05 therefore raises PORT_EVT_BREAK for
  // bit 0 and PORT_EVT_ERROR for bit 2.
  if (line_status & 0xFC) events |= PORT_EVT_ERROR;
  notify(p, events);
}

void PORT_DlcReleaseInd(tRFC_MCB* p_mcb, UINT8 dlci) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p != nullptr) port_rfc_closed(p, PORT_RES_CLOSED);
}

void PORT_CloseInd(tRFC_MCB* p_mcb) {
  for (tPORT& p : rfc_port)
    if (p.in_use && p.rfc.p_mcb == p_mcb) port_rfc_closed(&p, PORT_RES_MUX_DOWN);
  // Released only after the loop, because port_rfc_closed still uses the multiplexer of each port.
  rfc_release_multiplexer_channel(p_mcb);
}

void Port_TimeOutCloseMux(tRFC_MCB* p_mcb) {
  for (tPORT& p : rfc_port)
    if (p.in_use && p.rfc.p_mcb == p_mcb) port_rfc_closed(&p, PORT_RES_TIMEOUT);
}

// Ends in one of three ways: wait for the transmit queue, ask the peer to release the DLC, or free
// the port at once. The state must already be CLOSING, as port_rfc_send_tx_data releases a drained
// DLC only in that state.
void port_start_close(tPORT* p) {
  port_add_line_status(p, LINE_STATUS_FAILED);
  UINT32 events = drop_peer_signals(p) | PORT_EVT_CONNECT_ERROR | PORT_EVT_ERROR;
  notify(p, events);
  if (p->rfc.state == RFC_STATE_OPENED && p->tx.queue_size != 0) {
    // What the user was told was written goes out before the DLC is
    // released: the release follows once the queue drains
    // (port_rfc_send_tx_data), or when the wait times out.
    RFCOMM_TRACE_EVENT("port_start_close: %d bytes to send first", p->tx.queue_size);
    rfc_port_timer_start(p, RFC_CLOSE_DRAIN_TIMEOUT);
    return;
  }
  if (p->rfc.state != RFC_STATE_CLOSED) {
    RFCOMM_DlcReleaseReq(p->rfc.p_mcb, p->dlci);
    return;
  }
  // The callback comes first because port_release_port may wipe both the callback and the handle.
  if (p->p_mgmt_callback) p->p_mgmt_callback(PORT_RES_CLOSED, p->inx);
  port_release_port(p);
}

void port_rfc_closed(tPORT* p, UINT8 res) {
  tRFC_MCB* m = p->rfc.p_mcb;
  // The connection of this server port never opened, so it returns to waiting without a word to
  // its user.
  if (p->state == PORT_STATE_OPENING && p->is_server) {
    RFCOMM_TRACE_EVENT("port_rfc_closed in OPENING state ignored");
    rfc_port_timer_stop(p);
    p->rfc.state = RFC_STATE_CLOSED;
    if (m != nullptr) {
      m->port_inx[p->dlci] = 0;
      rfc_check_mcb_active(m);
      p->rfc.p_mcb = nullptr;
    }
    // Back to the even DLCI on which a server waits, so 7 becomes 6. This must follow the clearing
    // of port_inx, which is indexed by the odd value.
    p->dlci = UINT8(p->dlci & ~1);
    return;
  }
  UINT32 events = 0;
  // A port that is closing or closed raises no events here, but its management callback still
  // receives the result.
  if (p->state != PORT_STATE_CLOSING && p->state != PORT_STATE_CLOSED) {
    port_add_line_status(p, LINE_STATUS_FAILED);
    events = drop_peer_signals(p) | PORT_EVT_CONNECT_ERROR;
  }
  events &= p->ev_mask;
  RFCOMM_TRACE_EVENT("port_rfc_closed state:%d sending events:%x", p->state, events);
  if (events && p->p_callback) p->p_callback(events, p->inx);
  if (p->p_mgmt_callback) p->p_mgmt_callback(res, p->inx);
  // port_release_port stops halfway unless the DLC is marked closed, and the port would stay in
  // use.
  p->rfc.state = RFC_STATE_CLOSED;
  port_release_port(p);
}

// Cuts the port off from its multiplexer but keeps its state and receive queue, so the user can
// still read what arrived. PORT_STEP_READ_OUT finishes the close once the queue is empty.
void port_wait_for_reader(tPORT* p) {
  tRFC_MCB* m = p->rfc.p_mcb;
  rfc_port_timer_stop(p);
  if (m == nullptr) return;
  m->port_inx[p->dlci] = 0;
  p->rfc.p_mcb = nullptr;
  rfc_check_mcb_active(m);
}

BOOLEAN port_peer_closed(const tPORT* p) {
  return p->in_use && p->state == PORT_STATE_OPENED && p->rfc.state == RFC_STATE_CLOSED && p->rfc.p_mcb == nullptr;
}

void port_get_credits(tPORT* p, UINT8 k) {
  p->credit_tx = k;
  GKI_disable();
  // With no credits, sending is held as if the peer had stopped the flow. A k above 0 does not
  // lift an earlier stop.
  if (k == 0) p->tx.peer_fc = TRUE;
  GKI_enable();
}

// Takes over p_buf on every path: it is freed, handed to RFCOMM_DataReq or queued. A client still
// opening may write, and its data waits in the queue.
int port_write(tPORT* p, BT_HDR* p_buf) {
  if ((p->is_server || port_peer_closed(p)) && p->rfc.state != RFC_STATE_OPENED) {
    GKI_freebuf(p_buf);
    return PORT_RES_CLOSED;
  }
  tRFC_MCB* m = p->rfc.p_mcb;
  // Only the stack task sends; any other writer queues and the stack task sends it on.
  if (port_in_stack_task() && !p->tx.peer_fc && m != nullptr && m->peer_ready && p->rfc.state == RFC_STATE_OPENED &&
      (p->port_ctrl & (PORT_CTRL_REQ_SENT | PORT_CTRL_IND_RECEIVED)) ==
          (PORT_CTRL_REQ_SENT | PORT_CTRL_IND_RECEIVED)) {
    RFCOMM_TRACE_DEBUG("PORT_Write : Data is being sent");
    RFCOMM_DataReq(m, p->dlci, p_buf);
    return PORT_RES_SUCCESS;
  }
  GKI_disable();
  // The limits are tested before the buffer is added, so the queue can pass PORT_TX_CRITICAL_WM by
  // up to one buffer. The lock is dropped before the user's callback runs.
  if (p->tx.queue_size > PORT_TX_CRITICAL_WM || p->tx.queue.count > PORT_TX_BUF_CRITICAL_WM) {
    UINT32 size = p->tx.queue_size;
    GKI_enable();
    RFCOMM_TRACE_WARNING("PORT_Write: Queue size: %d", size);
    GKI_freebuf(p_buf);
    notify(p, PORT_EVT_ERROR);
    return PORT_RES_TX_FULL;
  }
  RFCOMM_TRACE_DEBUG("PORT_Write : Data is enqued. flow disabled %d peer_ready %d state %d ctrl_state %x",
                     p->tx.peer_fc, m ? m->peer_ready : 0, p->rfc.state, p->port_ctrl);
  GKI_enqueue(&p->tx.queue, p_buf);
  p->tx.queue_size += p_buf->len;
  GKI_enable();
  // Nothing here wakes the stack task; the buffer waits for the next port_rfc_send_tx_data.
  return PORT_RES_QUEUED;
}

UINT32 port_rfc_send_tx_data(tPORT* p) {
  UINT32 events = 0;
  GKI_disable();
  UINT32 queued = p->tx.queue_size;
  GKI_enable();
  // This return skips port_flow_control_user, so PORT_FlowInd calls that itself.
  if (queued == 0) return 0;
  // The conditions are tested again for each buffer, because sending one may end the permission to
  // send the next.
  while (!p->tx.peer_fc && p->rfc.p_mcb && p->rfc.p_mcb->peer_ready) {
    GKI_disable();
    auto* b = static_cast<BT_HDR*>(GKI_dequeue(&p->tx.queue));
    if (b) p->tx.queue_size -= b->len;
    UINT32 left = p->tx.queue_size;
    BOOLEAN empty = GKI_queue_is_empty(&p->tx.queue);
    GKI_enable();
    if (!b) break;
    RFCOMM_TRACE_DEBUG("Sending RFCOMM_DataReq tx.queue_size=%d", left);
    RFCOMM_DataReq(p->rfc.p_mcb, p->dlci, b);
    events |= PORT_EVT_TX_DATA;
    if (empty) events |= PORT_EVT_TX_EMPTY;
  }
  GKI_disable();
  // Read afresh, since a writer on another thread may have queued more after the loop ended.
  const BOOLEAN drained = p->tx.queue_size == 0;
  GKI_enable();
  if (drained && p->state == PORT_STATE_CLOSING && p->rfc.state == RFC_STATE_OPENED) {
    // A close waited for this: the DLC is released now.
    rfc_port_timer_stop(p);
    RFCOMM_DlcReleaseReq(p->rfc.p_mcb, p->dlci);
  }
  events |= port_flow_control_user(p);
  return events & p->ev_mask;
}

void PORT_DataInd(tRFC_MCB* p_mcb, UINT8 dlci, BT_HDR* p_buf) {
  RFCOMM_TRACE_EVENT("PORT_DataInd with data length %d", p_buf->len);
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) {
    GKI_freebuf(p_buf);
    return;
  }
  if (p->p_data_callback) {
    // Data for a callback is never queued, so its one credit counts as used up at once. The buffer
    // is freed after the callback, which must not keep the pointer.
    port_flow_control_peer(p, TRUE, 1);
    p->p_data_callback(p->inx, bt_hdr_data(p_buf), p_buf->len);
    GKI_freebuf(p_buf);
    return;
  }
  GKI_disable();
  const bool overrun =
      p->rx.queue_size + p_buf->len > PORT_RX_CRITICAL_WM || p->rx.queue.count >= p->rx_buf_critical;
  GKI_enable();
  if (overrun) {
    RFCOMM_TRACE_EVENT("PORT_DataInd. Buffer over run. Dropping the buffer");
    GKI_freebuf(p_buf);
    RFCOMM_LineStatusReq(p_mcb, dlci, LINE_STATUS_OVERRUN);
    return;
  }
  bool rx_char = false;
  // The search comes before the buffer is queued: from then on a reader on another thread may take
  // and free it.
  if (p->user_port_pars.rx_char1 != 0 && (p->ev_mask & PORT_EVT_RX_FLAG) && p_buf->len > 0)
    rx_char = std::memchr(bt_hdr_data(p_buf), p->user_port_pars.rx_char1, p_buf->len) != nullptr;
  GKI_disable();
  GKI_enqueue(&p->rx.queue, p_buf);
  p->rx.queue_size += p_buf->len;
  GKI_enable();
  port_flow_control_peer(p, FALSE, 0);
  GKI_disable();
  const bool held = __atomic_load_n(&p->rx.user_fc, __ATOMIC_RELAXED);
  // While the user holds the flow no event is sent, but the flag character is remembered for
  // later.
  if (held && rx_char) p->rx_flag_ev_pending = TRUE;
  GKI_enable();
  if (held) return;
  notify(p, PORT_EVT_RX_DATA | (rx_char ? PORT_EVT_RX_FLAG : 0));
}

void PORT_FlowInd(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN enable_data) {
  RFCOMM_TRACE_EVENT("PORT_FlowInd fc:%d", enable_data);
  if (dlci == 0) {
    // DLCI 0 stands for the whole multiplexer. peer_ready is set before the loop because the
    // sending below tests it.
    p_mcb->peer_ready = enable_data;
    for (tPORT& p : rfc_port) {
      if (!p.in_use || p.rfc.p_mcb != p_mcb || p.rfc.state != RFC_STATE_OPENED) continue;
      // Sending first, so that the user hears the state it ends in.
      UINT32 events = port_rfc_send_tx_data(&p);
      events |= port_flow_control_user(&p);
      notify(&p, events);
    }
    return;
  }
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) return;
  GKI_disable();
  p->tx.peer_fc = !enable_data;
  GKI_enable();
  UINT32 events = port_rfc_send_tx_data(p);
  // Needed when the queue was empty; otherwise the sending has already reported the change and
  // this adds nothing.
  events |= port_flow_control_user(p);
  notify(p, events);
}

BOOLEAN port_in_stack_task() {
  return GKI_get_taskid() == BTU_TASK || std::this_thread::get_id() == rfc_cb.stack_thread;
}

namespace {

// Hands a step to the stack task as a message, whichever task calls.
void post_step(tPORT* p, UINT16 step, UINT16 count) {
  // The step travels in the low byte of the event, the port handle in layer_specific and the count
  // in two payload bytes. Without a buffer the step is dropped with an error trace.
  auto* b = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 2)));
  if (b == nullptr) {
    RFCOMM_TRACE_ERROR("port_stack_step: no buffer for step %d of port %d", step, p->inx);
    return;
  }
  b->event = UINT16(BT_EVT_TO_PORT_STEP | step);
  b->layer_specific = p->inx;
  b->offset = 0;
  b->len = 2;
  kvl::ByteWriter(bt_hdr_data(b), b->len).u16le(count);
  GKI_send_msg(BTU_TASK, TASK_MBOX_0, b);
}

}  // namespace

void port_stack_step(tPORT* p, UINT16 step, UINT16 count) {
  if (port_in_stack_task()) {
    switch (step) {
      case PORT_STEP_CREDIT:
        port_flow_control_peer(p, TRUE, count);
        // The close comes after the read call has returned, even to a
        // user that reads in the stack task.
        if (port_peer_closed(p)) post_step(p, PORT_STEP_READ_OUT, 0);
        break;
      case PORT_STEP_READ_OUT: {
        // Checked again because the message took time to arrive. If data is still queued nothing
        // happens, and the next read posts this step again.
        if (!port_peer_closed(p)) break;
        GKI_disable();
        const BOOLEAN empty = GKI_queue_is_empty(&p->rx.queue);
        GKI_enable();
        if (empty) {
          RFCOMM_TRACE_EVENT("port %d: what the peer sent before its close is read", p->inx);
          port_rfc_closed(p, PORT_RES_CLOSED);
        }
        break;
      }
      case PORT_STEP_FLOW: {
        tRFC_MCB* m = p->rfc.p_mcb;
        if (m == nullptr) break;
        // With credits the user's stop needs no message, as port_flow_control_peer withholds new
        // credits; only a resume acts here.
        if (m->flow == RFC_FC_CREDIT) {
          if (count) port_flow_control_peer(p, TRUE, 0);
        } else {
          // The peer stays stopped while either the queue or the user wants it. With rx.peer_fc
          // set, a count of 1 still gives TRUE, and no request is sent if local_ctrl.fc already
          // says so.
          BOOLEAN fc = p->rx.peer_fc || !count;
          if (fc != p->local_ctrl.fc) RFCOMM_FlowReq(m, p->dlci, !fc);
        }
        break;
      }
      case PORT_STEP_SEND:
        notify(p, port_rfc_send_tx_data(p));
        break;
      default:
        break;
    }
    return;
  }
  post_step(p, step, count);
}

void port_stack_event(BT_HDR* p_msg) {
  UINT16 handle = p_msg->layer_specific;
  UINT16 step = UINT16(p_msg->event & 0x00FF);
  const UINT16 count = kvl::ByteReader(bt_hdr_data(p_msg), p_msg->len).u16le();  // 0 when missing
  GKI_freebuf(p_msg);
  // Handles run from 1 to MAX_RFC_PORTS and are one above the table index, so 0 never names a
  // port.
  if (handle == 0 || handle > MAX_RFC_PORTS) return;
  tPORT* p = &rfc_port[handle - 1];
  if (!p->in_use || p->state == PORT_STATE_CLOSED) return;  // closed on the way
  port_stack_step(p, step, count);
}
