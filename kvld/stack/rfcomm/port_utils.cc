// The port table: allocation, defaults, sizing, release and look-ups,
// modem-signal changes and the user and peer flow control.
#include <cstring>

#include "stack/rfcomm/port_int.h"

namespace {
// Keeps the fixed table of ports and decides when data may flow on each. A port is taken by
// port_allocate_port, found by DLCI while it waits or through the port_inx of its multiplexer once
// bound, and given back by port_release_port, which returns a server port to waiting instead of
// freeing it. The flow-control functions compare the queues with high and low marks and remember
// the last decision, so only changes are reported or sent.
const tPORT_SERIAL_STATE default_port_pars = {3, 3, 0, 0, 0, 0, 0, 0x11, 0x13};

// Leaves queue_size alone, so the caller resets it, and must hold the kernel lock if others can
// reach the queue.
void free_queue(tGKI_BUF_QUEUE* q) {
  while (void* p = GKI_dequeue(q)) GKI_freebuf(p);
}
}  // namespace

tPORT* port_allocate_port(UINT8 dlci, const BD_ADDR bd_addr) {
  UINT8 yy = rfc_cb.last_port;
  for (int n = 0; n < MAX_RFC_PORTS; ++n) {
    // The search starts after the last port handed out, so a freed handle is not reused at once.
    // With last_port 4, index 5 is tried first and gives handle 6.
    yy = UINT8((yy + 1) % MAX_RFC_PORTS);
    tPORT* p = &rfc_port[yy];
    if (p->in_use) continue;
    *p = tPORT{};
    p->in_use = TRUE;
    p->inx = UINT8(yy + 1);
    p->dlci = dlci;
    std::memcpy(p->bd_addr, bd_addr, BD_ADDR_LEN);
    GKI_init_q(&p->tx.queue);
    GKI_init_q(&p->rx.queue);
    port_set_defaults(p);
    rfc_cb.last_port = yy;
    return p;
  }
  return nullptr;
}

// Zeroes the queue sizes without freeing buffers, so both queues must be empty. The MTU, DLCI,
// state and the management and data callbacks are left as they are.
void port_set_defaults(tPORT* p) {
  p->ev_mask = 0;
  p->p_callback = nullptr;
  p->port_ctrl = 0;
  p->error = 0;
  p->line_status = 0;
  p->rx_flag_ev_pending = FALSE;
  p->peer_mtu = RFCOMM_DEFAULT_MTU;
  p->user_port_pars = default_port_pars;
  p->peer_port_pars = default_port_pars;
  p->credit_tx = 0;
  p->credit_rx = 0;
  p->local_ctrl = {};
  p->peer_ctrl = {};
  p->tx.peer_fc = p->tx.user_fc = FALSE;
  p->rx.peer_fc = p->rx.user_fc = FALSE;
  p->tx.queue_size = p->rx.queue_size = 0;
}

void port_add_line_status(tPORT* p, UINT8 bits) {
  // The lock keeps bits from being lost when two threads update the status together.
  GKI_disable();
  p->line_status |= bits;
  GKI_enable();
}

void port_select_mtu(tPORT* p) {
  RFCOMM_TRACE_DEBUG("port_select_mtu application selected %d", p->mtu);
  // Also keeps the divisions below from dividing by zero.
  if (p->mtu == 0 || p->mtu > RFCOMM_MAX_MTU) p->mtu = RFCOMM_MAX_MTU;
  auto cap = [](UINT32 v, UINT32 max) { return UINT16(v < max ? v : max); };
  p->credit_rx_max = cap(PORT_RX_HIGH_WM / p->mtu, PORT_RX_BUF_HIGH_WM);
  // At most 4. When the MTU exceeds the low mark this becomes 0, and new credits go out only after
  // all are used.
  p->credit_rx_low = cap((PORT_RX_LOW_WM + 1) / p->mtu, 4);
  p->rx_buf_critical = cap(PORT_RX_CRITICAL_WM / p->mtu, PORT_RX_BUF_CRITICAL_WM);
  RFCOMM_TRACE_DEBUG("port_select_mtu credit_rx_max %d, credit_rx_low %d, rx_buf_critical %d", p->credit_rx_max,
                     p->credit_rx_low, p->rx_buf_critical);
}

void port_release_port(tPORT* p) {
  GKI_disable();
  free_queue(&p->rx.queue);
  p->rx.queue_size = 0;
  free_queue(&p->tx.queue);
  p->tx.queue_size = 0;
  // A reader's thread may look at the port (its state, line status and
  // queue) at any time: what it reads changes under the kernel lock.
  p->state = PORT_STATE_CLOSED;
  GKI_enable();
  // While the DLC is not closed only the queues and the state are cleared. A second call, after
  // rfc.state becomes CLOSED, does the rest.
  if (p->rfc.state != RFC_STATE_CLOSED) return;
  if (p->rfc.p_mcb) {
    p->rfc.p_mcb->port_inx[p->dlci] = 0;
    rfc_check_mcb_active(p->rfc.p_mcb);
  }
  rfc_port_timer_stop(p);
  p->rfc = tRFC_PORT{};
  if (p->keep_port_handle) {
    RFCOMM_TRACE_EVENT("port_release_port:Initialize handle:%d", p->inx);
    UINT8 inx = p->inx, scn = p->scn;
    // Taken from keep_mtu because negotiation may have lowered mtu for the connection that just
    // ended.
    UINT16 uuid = p->uuid, mtu = p->keep_mtu;
    UINT8 sig = p->default_signal_state;
    tPORT_CONN_CBACK* cb = p->p_mgmt_callback;
    UINT32 mask = p->ev_mask;
    tPORT_EVENT_CBACK* ev = p->p_callback;
    tPORT_DATA_CBACK* data = p->p_data_callback;
    tPORT_SERIAL_STATE user = p->user_port_pars;
    GKI_disable();
    // Clears the mask, the event callback and the user's parameters, hence the copies taken above
    // and put back below.
    port_set_defaults(p);
    p->user_port_pars = user;
    p->ev_mask = mask;
    p->p_callback = ev;
    p->p_data_callback = data;
    p->inx = inx;
    p->scn = scn;
    p->uuid = uuid;
    p->mtu = mtu;
    p->keep_mtu = mtu;
    p->default_signal_state = sig;
    p->local_ctrl.modem_signal = sig;
    p->p_mgmt_callback = cb;
    p->is_server = TRUE;
    p->keep_port_handle = TRUE;
    // The even DLCI of the channel: scn 3 waits on 6.
    p->dlci = UINT8(scn * 2);
    p->state = PORT_STATE_OPENING;
    std::memset(p->bd_addr, 0, BD_ADDR_LEN);
    GKI_enable();
    return;
  }
  RFCOMM_TRACE_EVENT("port_release_port:Clean-up handle:%d", p->inx);
  GKI_disable();
  *p = tPORT{};
  GKI_enable();
}

tPORT* port_find_mcb_dlci_port(tRFC_MCB* p_mcb, UINT8 dlci) {
  // The range check protects the index into port_inx, where 0 means that no port is bound.
  if (p_mcb == nullptr || dlci > RFCOMM_MAX_DLCI) return nullptr;
  UINT8 h = p_mcb->port_inx[dlci];
  return h ? &rfc_port[h - 1] : nullptr;
}

tPORT* port_find_dlci_port(UINT8 dlci) {
  for (tPORT& p : rfc_port) {
    // A port whose peer has closed also has no multiplexer, but it still holds unread data and
    // must not take a new connection.
    if (!p.in_use || p.rfc.p_mcb != nullptr || port_peer_closed(&p)) continue;
    if (p.dlci == dlci) return &p;
    // A server waits on the even DLCI; the peer as initiator opens the odd one.
    if ((dlci & 1) && p.is_server && p.dlci == dlci - 1) {
      p.dlci = dlci;
      return &p;
    }
  }
  return nullptr;
}

tPORT* port_find_port(UINT8 dlci, const BD_ADDR bd_addr) {
  for (tPORT& p : rfc_port)
    if (p.in_use && p.dlci == dlci && std::memcmp(p.bd_addr, bd_addr, BD_ADDR_LEN) == 0) return &p;
  return nullptr;
}

UINT32 port_get_signal_changes(tPORT*, UINT8 old_signals, UINT8 signal) {
  // Only bits that differ raise events. If DCD goes from off to on, the result is PORT_EVT_DCD
  // with PORT_EVT_DCD_ON; RI raises PORT_EVT_RING on both edges.
  UINT8 changed = old_signals ^ signal;
  UINT32 events = 0;
  if (changed & MODEM_SIGNAL_DTRDSR) {
    events |= PORT_EVT_DSR;
    if (signal & MODEM_SIGNAL_DTRDSR) events |= PORT_EVT_DSR_ON;
  }
  if (changed & MODEM_SIGNAL_RTSCTS) {
    events |= PORT_EVT_CTS;
    if (signal & MODEM_SIGNAL_RTSCTS) events |= PORT_EVT_CTS_ON;
  }
  if (changed & MODEM_SIGNAL_RI) events |= PORT_EVT_RING;
  if (changed & MODEM_SIGNAL_DCD) {
    events |= PORT_EVT_DCD;
    if (signal & MODEM_SIGNAL_DCD) events |= PORT_EVT_DCD_ON;
  }
  return events;
}

// Called from the writer's thread and the stack task: the transmit
// queue and its flow flags change under the kernel lock.
UINT32 port_flow_control_user(tPORT* p) {
  GKI_disable();
  BOOLEAN fc = p->tx.peer_fc || p->rfc.p_mcb == nullptr || !p->rfc.p_mcb->peer_ready ||
               p->tx.queue_size > PORT_TX_HIGH_WM || p->tx.queue.count > PORT_TX_BUF_HIGH_WM;
  // Only a change gives events, so repeated calls in the same state return 0.
  BOOLEAN changed = p->tx.user_fc != fc;
  p->tx.user_fc = fc;
  GKI_enable();
  if (!changed) return 0;
  return fc ? PORT_EVT_FLOW : (PORT_EVT_FLOW | PORT_EVT_FLOW_ON);
}

// With enable TRUE, count buffers have been consumed and the peer may get more; with FALSE, data
// has just arrived and the peer may have to stop.
void port_flow_control_peer(tPORT* p, BOOLEAN enable, UINT16 count) {
  tRFC_MCB* m = p->rfc.p_mcb;
  if (m == nullptr) return;
  // The reader changes the receive queue under the kernel lock from its own thread.
  GKI_disable();
  const UINT32 rx_size = p->rx.queue_size;
  const UINT16 rx_count = p->rx.queue.count;
  GKI_enable();
  if (m->flow == RFC_FC_CREDIT) {
    if (enable) {
      p->credit_rx = p->credit_rx > count ? UINT16(p->credit_rx - count) : 0;
      // Credits are returned in batches: with a maximum of 10 and a low mark of 4, nothing is sent
      // until 4 remain, and then 6 are granted.
      if (p->credit_rx > p->credit_rx_low) return;
      if (!__atomic_load_n(&p->rx.user_fc, __ATOMIC_RELAXED) && p->credit_rx < p->credit_rx_max) {
        rfc_send_credit(m, p->dlci, UINT8(p->credit_rx_max - p->credit_rx));
        p->rx.peer_fc = FALSE;
        p->credit_rx = p->credit_rx_max;
      }
    } else if (p->p_data_callback || rx_count >= p->credit_rx_max) {
      // Nothing is sent in this mode, since the peer stops by itself when its credits run out.
      p->rx.peer_fc = TRUE;
    }
    return;
  }
  if (enable) {
    // Both low marks must be met before the peer resumes, which avoids switching on and off around
    // the high mark.
    if (p->rx.peer_fc && rx_size <= PORT_RX_LOW_WM && rx_count <= PORT_RX_BUF_LOW_WM) {
      p->rx.peer_fc = FALSE;
      // If the user still holds the flow, the resume is left to PORT_STEP_FLOW.
      if (!__atomic_load_n(&p->rx.user_fc, __ATOMIC_RELAXED)) RFCOMM_FlowReq(m, p->dlci, TRUE);
    }
    return;
  }
  if (p->p_data_callback) {
    p->rx.peer_fc = TRUE;
    RFCOMM_FlowReq(m, p->dlci, FALSE);
  } else if ((rx_size > PORT_RX_HIGH_WM || rx_count > PORT_RX_BUF_HIGH_WM) && !p->rx.peer_fc) {
    RFCOMM_TRACE_EVENT("PORT_DataInd Data reached HW. Sending FC set.");
    p->rx.peer_fc = TRUE;
    RFCOMM_FlowReq(m, p->dlci, FALSE);
  }
}
