// The PORT interface: creating and removing ports, callbacks, reading,
// writing, purging and flow control. Reads and writes may come from any
// task; the port queues change only under the kernel lock.
#include <cstring>

#include "stack/rfcomm/port_int.h"

namespace {

// Handles count from 1: handle 1 is rfc_port[0] and handle 30 the last slot, so 0 can mean no
// port. OPENING and CLOSING ports pass as well as OPENED ones, so a call that cannot work in those
// states has to check for itself. *p_res is set on every path, which lets callers return it
// unchanged.
tPORT* port_of(UINT16 handle, int* p_res) {
  if (handle == 0 || handle > MAX_RFC_PORTS) {
    *p_res = PORT_RES_BAD_HANDLE;
    return nullptr;
  }
  tPORT* p = &rfc_port[handle - 1];
  if (!p->in_use || p->state == PORT_STATE_CLOSED) {
    *p_res = PORT_RES_NOT_OPEN;
    return nullptr;
  }
  *p_res = PORT_RES_SUCCESS;
  return p;
}

// The same, for calls that also refuse a port with line errors.
tPORT* line_port_of(UINT16 handle, int* p_res) {
  tPORT* p = port_of(handle, p_res);
  // Any status bit refuses the call until PORT_ClearError clears it. LINE_STATUS_FAILED survives
  // that call, so a port with this bit stays refused here.
  if (p != nullptr && p->line_status) {
    *p_res = PORT_RES_LINE_ERROR;
    return nullptr;
  }
  return p;
}

// The same, for calls that need the port's multiplexer.
tPORT* mux_port_of(UINT16 handle, int* p_res) {
  tPORT* p = port_of(handle, p_res);
  // A port can be in use without a multiplexer. The callers pass p_mcb on without another look, so
  // null has to stop here.
  if (p != nullptr && p->rfc.p_mcb == nullptr) {
    *p_res = PORT_RES_NOT_OPEN;
    return nullptr;
  }
  return p;
}

// Drops the events that the user's mask leaves out and calls back only if some remain. The
// callback runs on the calling thread, and callers release the kernel lock before they come here.
void notify(tPORT* p, UINT32 events) {
  events &= p->ev_mask;
  if (events && p->p_callback) p->p_callback(events, p->inx);
}

// Both limits are exclusive: with 10 buffers queued one more may be added, with 11 none. Size and
// count are read under one lock so that they belong to the same moment.
bool tx_over_limit(const tPORT* p) {
  GKI_disable();
  bool over = p->tx.queue_size > PORT_TX_HIGH_WM || p->tx.queue.count > PORT_TX_BUF_HIGH_WM;
  GKI_enable();
  return over;
}

// Room of a buffer's data area behind its header.
UINT32 buf_room(void* p) {
  UINT16 size = GKI_get_buf_size(p);
  // A block no larger than the header gives 0; a plain subtraction would turn negative and convert
  // to a huge room.
  return size > BT_HDR_SIZE ? UINT32(size - BT_HDR_SIZE) : 0;
}

}  // namespace

// Sets up a port for a server or a client. A server port is only prepared and waits for a peer,
// while a client port goes on to port_open_continue, whose result is returned. *p_handle stays 0
// if the channel is bad, the port is already open or the table is full.
int RFCOMM_CreateConnection(UINT16 uuid, UINT8 scn, BOOLEAN is_server, UINT16 mtu, const BD_ADDR bd_addr,
                            UINT16* p_handle, tPORT_CONN_CBACK* p_mgmt_cb) {
  RFCOMM_TRACE_API("RFCOMM_CreateConnection() called SCN: %d is_server:%d mtu:%d", scn, is_server, mtu);
  *p_handle = 0;
  if (scn == 0 || scn > MAX_RFC_PORTS) {
    RFCOMM_TRACE_ERROR("RFCOMM_CreateConnection - invalid SCN");
    return PORT_RES_BAD_CHANNEL;
  }
  // The channel sits above the direction bit of the DLCI: channel 3 gives 6, or 7 once the loop
  // below sets that bit.
  UINT8 dlci = UINT8(scn * 2);
  if (!is_server) {
    // If the peer started the multiplexer, its servers are reached on odd DLCIs. A multiplexer
    // started from this side keeps the even number.
    for (tRFC_MCB& m : rfc_cb.rfc_mcb)
      if (m.state != RFC_MX_STATE_IDLE && !m.is_initiator && std::memcmp(m.bd_addr, bd_addr, BD_ADDR_LEN) == 0)
        dlci = UINT8(dlci + 1);
    tPORT* p = port_find_port(dlci, bd_addr);
    // A server port found on the same DLCI does not block a client; only another client port
    // counts as already open.
    if (p != nullptr && !p->is_server) {
      RFCOMM_TRACE_ERROR("RFCOMM_CreateConnection - already opened state:%d, RFC state:%d, MCB state:%d", p->state,
                         p->rfc.state, p->rfc.p_mcb ? p->rfc.p_mcb->state : 0);
      return PORT_RES_ALREADY_OPEN;
    }
  }
  tPORT* p = port_allocate_port(dlci, bd_addr);
  if (p == nullptr) {
    RFCOMM_TRACE_WARNING("RFCOMM_CreateConnection - no resources");
    return PORT_RES_NO_RESOURCES;
  }
  // Dial-up and fax ports start without DCD; all other services raise it from the beginning.
  p->default_signal_state = (uuid == UUID_SERVCLASS_DIALUP_NETWORKING || uuid == UUID_SERVCLASS_FAX)
                                ? UINT8(MODEM_SIGNAL_DTRDSR | MODEM_SIGNAL_RTSCTS)
                                : UINT8(MODEM_SIGNAL_DTRDSR | MODEM_SIGNAL_RTSCTS | MODEM_SIGNAL_DCD);
  // From here on port_of accepts the handle, as the port is no longer CLOSED.
  p->state = PORT_STATE_OPENING;
  p->uuid = uuid;
  p->scn = scn;
  p->is_server = is_server;
  // Both 0 and anything above the maximum select the maximum: 0 and 2000 become 1685, while 500
  // stays.
  p->mtu = (mtu == 0 || mtu > RFCOMM_MAX_MTU) ? RFCOMM_MAX_MTU : mtu;
  if (is_server) {
    p->keep_port_handle = TRUE;
    p->keep_mtu = p->mtu;
  }
  p->p_mgmt_callback = p_mgmt_cb;
  p->local_ctrl.modem_signal = p->default_signal_state;
  p->local_ctrl.fc = FALSE;
  *p_handle = p->inx;
  // The handle is written before port_open_continue starts the client's connection, so the
  // caller's variable is already set while that runs.
  if (is_server) return PORT_RES_SUCCESS;
  return port_open_continue(p);
}

// Closing a port that is already closed counts as success, so a repeated call does no harm. The
// state is CLOSING before port_start_close runs, which makes PORT_WriteData refuse new data from
// then on.
int RFCOMM_RemoveConnection(UINT16 handle) {
  RFCOMM_TRACE_API("RFCOMM_RemoveConnection() handle:%d", handle);
  if (handle == 0 || handle > MAX_RFC_PORTS) {
    RFCOMM_TRACE_ERROR("RFCOMM_RemoveConnection() BAD handle:%d", handle);
    return PORT_RES_BAD_HANDLE;
  }
  tPORT* p = &rfc_port[handle - 1];
  if (!p->in_use || p->state == PORT_STATE_CLOSED) {
    RFCOMM_TRACE_EVENT("RFCOMM_RemoveConnection() Not opened:%d", handle);
    return PORT_RES_SUCCESS;
  }
  p->state = PORT_STATE_CLOSING;
  port_start_close(p);
  return PORT_RES_SUCCESS;
}

// Differs from RFCOMM_RemoveConnection in two ways: the management callback is removed first, so
// the close is not reported through it, and keep_port_handle, set when the server was created, is
// dropped.
int RFCOMM_RemoveServer(UINT16 handle) {
  RFCOMM_TRACE_API("RFCOMM_RemoveServer() handle:%d", handle);
  if (handle == 0 || handle > MAX_RFC_PORTS) {
    RFCOMM_TRACE_ERROR("RFCOMM_RemoveServer() BAD handle:%d", handle);
    return PORT_RES_BAD_HANDLE;
  }
  tPORT* p = &rfc_port[handle - 1];
  p->p_mgmt_callback = nullptr;
  if (!p->in_use || p->state == PORT_STATE_CLOSED) {
    RFCOMM_TRACE_EVENT("RFCOMM_RemoveServer() Not opened:%d", handle);
    return PORT_RES_SUCCESS;
  }
  p->keep_port_handle = FALSE;
  p->state = PORT_STATE_CLOSING;
  port_start_close(p);
  return PORT_RES_SUCCESS;
}

// A null callback is allowed and turns event reports off, as notify tests for it.
int PORT_SetEventCallback(UINT16 handle, tPORT_EVENT_CBACK* p_callback) {
  int res;
  tPORT* p = port_of(handle, &res);
  if (p) p->p_callback = p_callback;
  return res;
}

// The mask replaces the former one and is applied when an event is raised; a mask of 0 silences
// them all. Events masked out at that time are not kept for later.
int PORT_SetEventMask(UINT16 handle, UINT32 mask) {
  RFCOMM_TRACE_API("PORT_SetEventMask() handle:%d mask:0x%x", handle, mask);
  int res;
  tPORT* p = port_of(handle, &res);
  if (p) p->ev_mask = mask;
  return res;
}

int PORT_SetDataCallback(UINT16 handle, tPORT_DATA_CBACK* p_callback) {
  int res;
  tPORT* p = port_of(handle, &res);
  if (p) p->p_data_callback = p_callback;
  return res;
}

// Copies the caller's octets into the transmit queue, first trying to top up the last buffer and
// otherwise filling new ones. *p_len is kept correct on every exit, so after a partial write the
// caller can go on from p_data + *p_len.
int PORT_WriteData(UINT16 handle, const UINT8* p_data, UINT16 max_len, UINT16* p_len) {
  *p_len = 0;
  int res;
  tPORT* p = port_of(handle, &res);
  if (p == nullptr) {
    RFCOMM_TRACE_WARNING("PORT_WriteData() no port state:%d", handle <= MAX_RFC_PORTS && handle ? rfc_port[handle - 1].state : 0);
    return res;
  }
  if (p->state == PORT_STATE_CLOSING || port_peer_closed(p)) {
    // Closing: what is queued goes out before the release, nothing new
    // is taken that would not be sent. Closed by the peer: nothing goes.
    RFCOMM_TRACE_WARNING("PORT_WriteData() port %d is closing", handle);
    return PORT_RES_NOT_OPEN;
  }
  if (max_len == 0 || p->peer_mtu == 0) {
    RFCOMM_TRACE_ERROR("PORT_WriteData() peer_mtu:%d", p->peer_mtu);
    return PORT_RES_BAD_LENGTH;
  }
  // No buffer may exceed what the peer accepts in one frame, nor what a buffer of the transmit
  // pool is meant to carry.
  UINT16 chunk_max = p->peer_mtu < PORT_TX_CHUNK_MAX ? p->peer_mtu : PORT_TX_CHUNK_MAX;
  // Append to the last queued buffer when it can take all of it, within
  // its own capacity (it may be a caller's smaller buffer from PORT_Write)
  // and with the octet the frame check needs behind it.
  GKI_disable();
  // The last buffer is looked up and extended under one lock; otherwise the stack task could take
  // it off the queue and send it during the copy.
  auto* last = static_cast<BT_HDR*>(p->tx.queue.p_last);
  if (last != nullptr && UINT32(last->len) + max_len <= chunk_max &&
      buf_room(last) >= UINT32(last->offset) + last->len + max_len + 1) {
    std::memcpy(bt_hdr_data(last) + last->len, p_data, max_len);
    last->len = UINT16(last->len + max_len);
    // queue_size counts octets and has to follow each change of a queued buffer's length, as the
    // limits are judged by it.
    p->tx.queue_size += max_len;
    *p_len = max_len;
    GKI_enable();
    if (!port_in_stack_task()) port_stack_step(p, PORT_STEP_SEND, 0);
    return PORT_RES_SUCCESS;
  }
  GKI_enable();

  UINT32 events = 0;
  int result = PORT_RES_SUCCESS;
  int rc = PORT_RES_SUCCESS;
  while (*p_len < max_len) {
    // Tested before each buffer, so a long write can stop midway with PORT_RES_TX_FULL and *p_len
    // at what went in before.
    if (tx_over_limit(p)) {
      result = PORT_RES_TX_FULL;
      break;
    }
    auto* b = static_cast<BT_HDR*>(GKI_getpoolbuf(PORT_TX_BUF_POOL));
    if (b == nullptr) {
      result = PORT_RES_NO_BUFFER;
      break;
    }
    // With a peer_mtu of 990, a write of 2500 octets becomes buffers of 990, 990 and 520.
    UINT16 n = UINT16(max_len - *p_len);
    if (n > chunk_max) n = chunk_max;
    b->event = 0;
    b->offset = PORT_TX_BUF_OFFSET;
    b->len = n;
    b->layer_specific = handle;
    std::memcpy(bt_hdr_data(b), p_data + *p_len, n);
    // PORT_RES_QUEUED is no failure: the buffer waits in the queue and its octets count as taken.
    // Only PORT_RES_SUCCESS raises PORT_EVT_TX_DATA.
    rc = port_write(p, b);
    if (rc == PORT_RES_SUCCESS) events |= PORT_EVT_TX_DATA;
    if (rc != PORT_RES_SUCCESS && rc != PORT_RES_QUEUED) {
      result = rc;  // the buffer was dropped, not counted
      break;
    }
    *p_len = UINT16(*p_len + n);
  }
  // rc holds the result of the last buffer, so TX_EMPTY is raised only if all was taken and that
  // buffer did not have to wait.
  if (*p_len == max_len && rc == PORT_RES_SUCCESS) events |= PORT_EVT_TX_EMPTY;
  if (*p_len != 0 && !port_in_stack_task()) port_stack_step(p, PORT_STEP_SEND, 0);
  events |= port_flow_control_user(p);
  notify(p, events);
  return result;
}

// Queues a ready-made buffer. Once the port is accepted, the outcome of port_write reaches the
// user as events: PORT_EVT_ERROR for a full queue, TX_DATA with TX_EMPTY for success.
int PORT_Write(UINT16 handle, BT_HDR* p_buf) {
  int res;
  tPORT* p = line_port_of(handle, &res);
  if (p == nullptr) {
    if (res == PORT_RES_LINE_ERROR)
      RFCOMM_TRACE_WARNING("PORT_Write: Data dropped line_status:0x%x", rfc_port[handle - 1].line_status);
    GKI_freebuf(p_buf);
    return res;
  }
  int rc = port_write(p, p_buf);
  if (rc == PORT_RES_QUEUED && !port_in_stack_task()) port_stack_step(p, PORT_STEP_SEND, 0);
  UINT32 events = port_flow_control_user(p);
  if (rc == PORT_RES_SUCCESS) events |= PORT_EVT_TX_DATA | PORT_EVT_TX_EMPTY;
  if (rc == PORT_RES_TX_FULL) events |= PORT_EVT_ERROR;
  notify(p, events);
  return PORT_RES_SUCCESS;
}

// Takes one whole buffer. An empty queue is also a success, with *pp_buf null, so callers must
// test the pointer and not just the result.
int PORT_Read(UINT16 handle, BT_HDR** pp_buf) {
  *pp_buf = nullptr;
  int res;
  tPORT* p = line_port_of(handle, &res);
  if (p == nullptr) return res;
  GKI_disable();
  auto* b = static_cast<BT_HDR*>(GKI_dequeue(&p->rx.queue));
  if (b) p->rx.queue_size -= b->len;
  GKI_enable();
  if (b) {
    *pp_buf = b;
    // The peer's credits count frames, so one buffer taken gives back one, whatever its length.
    port_stack_step(p, PORT_STEP_CREDIT, 1);
  }
  return PORT_RES_SUCCESS;
}

// Copies across buffer borders. With buffers of 100 and 200 octets and max_len 150, the first is
// copied and freed, 50 octets come from the second, 150 stay queued, and one credit is returned.
int PORT_ReadData(UINT16 handle, UINT8* p_data, UINT16 max_len, UINT16* p_len) {
  *p_len = 0;
  int res;
  GKI_disable();
  // The lookup is done under the lock too, so the port cannot be released between the check and
  // the copy.
  tPORT* p = line_port_of(handle, &res);
  if (p == nullptr) {
    GKI_enable();
    return res;
  }
  UINT16 count = 0;
  while (*p_len < max_len) {
    auto* b = static_cast<BT_HDR*>(GKI_getfirst(&p->rx.queue));
    if (b == nullptr) break;
    UINT16 want = UINT16(max_len - *p_len);
    // A buffer that fits exactly goes the other way and is freed. Here the rest stays at the head
    // of the queue with its offset moved on, and no credit is due until it is used up.
    if (b->len > want) {
      std::memcpy(p_data + *p_len, bt_hdr_data(b), want);
      b->offset = UINT16(b->offset + want);
      b->len = UINT16(b->len - want);
      p->rx.queue_size -= want;
      *p_len = max_len;
      break;
    }
    std::memcpy(p_data + *p_len, bt_hdr_data(b), b->len);
    *p_len = UINT16(*p_len + b->len);
    p->rx.queue_size -= b->len;
    GKI_dequeue(&p->rx.queue);
    GKI_freebuf(b);
    ++count;
  }
  UINT32 left = p->rx.queue_size;
  GKI_enable();
  if (*p_len == 1)
    RFCOMM_TRACE_EVENT("PORT_ReadData queue:%d returned:%d %x", left, *p_len, p_data[0]);
  else
    RFCOMM_TRACE_EVENT("PORT_ReadData queue:%d returned:%d", left, *p_len);
  if (count) port_stack_step(p, PORT_STEP_CREDIT, count);
  return PORT_RES_SUCCESS;
}

// On failure the count is not written, so the result has to be checked first.
int PORT_GetRxQueueCnt(UINT16 handle, UINT16* p_rx_queue_count) {
  // A reader's thread asks: the port's state is read under the kernel
  // lock, which the stack task holds while it releases the port.
  GKI_disable();
  int res;
  tPORT* p = line_port_of(handle, &res);
  if (p) *p_rx_queue_count = UINT16(p->rx.queue_size);
  GKI_enable();
  return res;
}

// Both flags may be given in one call; the receive queue is then emptied first.
int PORT_Purge(UINT16 handle, UINT8 purge_flags) {
  int res;
  tPORT* p = port_of(handle, &res);
  if (p == nullptr) return res;
  if (purge_flags & PORT_PURGE_RXCLEAR) {
    UINT16 count = 0;
    GKI_disable();
    while (void* b = GKI_dequeue(&p->rx.queue)) {
      GKI_freebuf(b);
      ++count;
    }
    p->rx.queue_size = 0;
    GKI_enable();
    // Dropped buffers are credited like read ones; otherwise the peer could run out of credits and
    // stop sending.
    if (count) port_stack_step(p, PORT_STEP_CREDIT, count);
  }
  if (purge_flags & PORT_PURGE_TXCLEAR) {
    GKI_disable();
    while (void* b = GKI_dequeue(&p->tx.queue)) GKI_freebuf(b);
    p->tx.queue_size = 0;
    GKI_enable();
    // A writer that stopped at a full queue may be waiting for these events, so they are raised
    // after the queue is empty.
    notify(p, PORT_EVT_TX_EMPTY | port_flow_control_user(p));
  }
  return PORT_RES_SUCCESS;
}

int PORT_FlowControl(UINT16 handle, BOOLEAN enable) {
  int res;
  tPORT* p = mux_port_of(handle, &res);
  if (p == nullptr) return res;
  // The application may call this on its own thread while the stack task
  // queues received data: the flag is written atomically (the stack task
  // reads it as it grants credits) and, with the queue, under the kernel
  // lock, as PORT_DataInd looks at them.
  GKI_disable();
  __atomic_store_n(&p->rx.user_fc, BOOLEAN(!enable), __ATOMIC_RELAXED);
  GKI_enable();
  // The multiplexer is told through a step, as this may be another thread than the stack task.
  port_stack_step(p, PORT_STEP_FLOW, enable ? 1 : 0);
  UINT32 events = 0;
  GKI_disable();
  // Data that arrived while the flow was off is announced now. The pending flag is cleared as it
  // is reported, so RX_FLAG comes once.
  if (enable && p->rx.queue_size != 0) {
    events = PORT_EVT_RX_DATA;
    if (p->rx_flag_ev_pending) {
      p->rx_flag_ev_pending = FALSE;
      events |= PORT_EVT_RX_FLAG;
    }
  }
  GKI_enable();
  if (events) notify(p, events);
  return PORT_RES_SUCCESS;
}

int PORT_CheckConnection(UINT16 handle, BD_ADDR bd_addr, UINT16* p_lcid) {
  int res;
  tPORT* p = port_of(handle, &res);
  if (p == nullptr) return res;
  // The address and channel are given out only if the multiplexer is ready and the data link open;
  // until then both outputs stay untouched. p_lcid may be null.
  if (p->rfc.p_mcb == nullptr || !p->rfc.p_mcb->peer_ready || p->rfc.state != RFC_STATE_OPENED)
    return PORT_RES_LINE_ERROR;
  std::memcpy(bd_addr, p->rfc.p_mcb->bd_addr, BD_ADDR_LEN);
  if (p_lcid) *p_lcid = p->rfc.p_mcb->lcid;
  return PORT_RES_SUCCESS;
}

// Changes one local modem signal and tells the peer only if something changed: setting DTR/DSR
// when it is already set sends nothing. Without a multiplexer the new value is just stored.
int PORT_Control(UINT16 handle, UINT8 signal) {
  RFCOMM_TRACE_API("PORT_Control() handle:%d signal:0x%x", handle, signal);
  int res;
  tPORT* p = port_of(handle, &res);
  if (p == nullptr) return res;
  UINT8 old = p->local_ctrl.modem_signal;
  UINT8& sig = p->local_ctrl.modem_signal;
  // A break belongs to a single call, so an earlier one is cleared before the next status is sent.
  p->local_ctrl.break_signal = 0;
  switch (signal) {
    case PORT_SET_CTSRTS: sig |= MODEM_SIGNAL_RTSCTS; break;
    case PORT_CLR_CTSRTS: sig &= UINT8(~MODEM_SIGNAL_RTSCTS); break;
    case PORT_SET_DTRDSR: sig |= MODEM_SIGNAL_DTRDSR; break;
    case PORT_CLR_DTRDSR: sig &= UINT8(~MODEM_SIGNAL_DTRDSR); break;
    case PORT_SET_RI: sig |= MODEM_SIGNAL_RI; break;
    case PORT_CLR_RI: sig &= UINT8(~MODEM_SIGNAL_RI); break;
    case PORT_SET_DCD: sig |= MODEM_SIGNAL_DCD; break;
    case PORT_CLR_DCD: sig &= UINT8(~MODEM_SIGNAL_DCD); break;
    case PORT_BREAK: p->local_ctrl.break_signal = 1; break;
    default: break;
  }
  // A break leaves the signal bits as they were and therefore needs its own test.
  if (sig != old || signal == PORT_BREAK) {
    if (p->rfc.p_mcb != nullptr) RFCOMM_ControlReq(p->rfc.p_mcb, p->dlci, &p->local_ctrl);
    RFCOMM_TRACE_EVENT("PORT_Control DTR_DSR : %d, RTS_CTS : %d, RI : %d, DCD : %d", (sig & MODEM_SIGNAL_DTRDSR) ? 1 : 0,
                       (sig & MODEM_SIGNAL_RTSCTS) ? 1 : 0, (sig & MODEM_SIGNAL_RI) ? 1 : 0,
                       (sig & MODEM_SIGNAL_DCD) ? 1 : 0);
  }
  return PORT_RES_SUCCESS;
}

int PORT_GetModemStatus(UINT16 handle, UINT8* p_signal) {
  int res;
  tPORT* p = port_of(handle, &res);
  if (p) *p_signal = p->peer_ctrl.modem_signal;
  return res;
}

// All settings are stored, but only a new baud rate starts a negotiation with the peer. The
// comparison has to come before the copy that overwrites the old rate.
int PORT_SetState(UINT16 handle, const tPORT_SERIAL_STATE* p_settings) {
  RFCOMM_TRACE_API("PORT_SetState() handle:%d", handle);
  int res;
  tPORT* p = line_port_of(handle, &res);
  if (p == nullptr) return res;
  BOOLEAN baud_changed = p->user_port_pars.baud_rate != p_settings->baud_rate;
  p->user_port_pars = *p_settings;
  if (baud_changed && p->rfc.p_mcb != nullptr) RFCOMM_PortNegReq(p->rfc.p_mcb, p->dlci, &p->user_port_pars);
  return PORT_RES_SUCCESS;
}

int PORT_GetState(UINT16 handle, tPORT_SERIAL_STATE* p_settings) {
  int res;
  tPORT* p = line_port_of(handle, &res);
  if (p) *p_settings = p->user_port_pars;
  return res;
}

namespace {
// Caps instead of cutting off high bits: 70000 becomes 65535, not 4464.
UINT16 clamp16(UINT32 v) { return v > 0xFFFF ? UINT16(0xFFFF) : UINT16(v); }

// A hold flag is set where the peer's signal is missing: a peer that raises only RTS/CTS gives
// DSR_HOLD and RLSD_HOLD, 0x06.
void fill_queue_status(tPORT* p, tPORT_QUEUE_STATUS* st) {
  UINT8 peer = p->peer_ctrl.modem_signal;
  st->flags = UINT16(((peer & MODEM_SIGNAL_RTSCTS) ? 0 : PORT_FLAG_CTS_HOLD) |
                     ((peer & MODEM_SIGNAL_DTRDSR) ? 0 : PORT_FLAG_DSR_HOLD) |
                     ((peer & MODEM_SIGNAL_DCD) ? 0 : PORT_FLAG_RLSD_HOLD));
  GKI_disable();
  st->in_queue_size = clamp16(p->rx.queue_size);
  st->out_queue_size = clamp16(p->tx.queue_size);
  GKI_enable();
  st->mtu_size = p->peer_mtu;
}
}  // namespace

int PORT_GetQueueStatus(UINT16 handle, tPORT_QUEUE_STATUS* p_status) {
  int res;
  tPORT* p = port_of(handle, &res);
  if (p) fill_queue_status(p, p_status);
  return res;
}

// Uses port_of, since line_port_of would refuse the very ports whose errors are to be cleared.
int PORT_ClearError(UINT16 handle, UINT16* p_errors, tPORT_QUEUE_STATUS* p_status) {
  RFCOMM_TRACE_API("PORT_ClearError() handle:%d", handle);
  int res;
  tPORT* p = port_of(handle, &res);
  if (p == nullptr) return res;
  GKI_disable();
  *p_errors = p->line_status;
  // Read and cleared under one lock, so a bit added in between is not lost. A status of 0x12 is
  // reported in full and leaves 0x10.
  p->line_status &= LINE_STATUS_FAILED;
  GKI_enable();
  fill_queue_status(p, p_status);
  return PORT_RES_SUCCESS;
}

// Reports the errors to the peer; the port's own line_status does not change.
int PORT_SendError(UINT16 handle, UINT8 errors) {
  RFCOMM_TRACE_API("PORT_SendError() handle:%d errors:0x%x", handle, errors);
  int res;
  tPORT* p = mux_port_of(handle, &res);
  if (p == nullptr) return res;
  RFCOMM_LineStatusReq(p->rfc.p_mcb, p->dlci, errors);
  return PORT_RES_SUCCESS;
}

int PORT_Test(UINT16 handle, const UINT8* p_data, UINT16 len) {
  RFCOMM_TRACE_API("PORT_Test() len:%d", len);
  int res;
  tPORT* p = mux_port_of(handle, &res);
  if (p == nullptr) return res;
  // A port whose mtu is still 0 is held to the default of 127 octets.
  if (len > (p->mtu ? p->mtu : RFCOMM_DEFAULT_MTU)) return PORT_RES_BAD_LENGTH;
  auto* b = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_2));
  if (b == nullptr) return PORT_RES_NO_BUFFER;
  // The buffer must also hold the frame header behind the offset and the check octet.
  if (buf_room(b) < UINT32(RFCOMM_TEST_OFFSET) + len + 1) {
    GKI_freebuf(b);
    return PORT_RES_BAD_LENGTH;
  }
  b->event = 0;
  b->offset = RFCOMM_TEST_OFFSET;
  b->len = len;
  b->layer_specific = 0;
  std::memcpy(bt_hdr_data(b), p_data, len);
  rfc_send_test(p->rfc.p_mcb, TRUE, b);
  return PORT_RES_SUCCESS;
}
