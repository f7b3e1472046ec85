// The JV module's actions in the stack task: RFCOMM and L2CAP sockets,
// SDP records, service discovery, server channels and device settings.
#include <algorithm>
#include <cstring>

#include "bta/dm/bta_dm_int.h"
#include "bta/jv/bta_jv_int.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/gap/gap_api.h"
#include "stack/rfcomm/port_api.h"
#include "stack/sdp/sdp_int.h"

namespace {

// Modules whose protocols own the fixed PSMs a socket may not take.
constexpr UINT8 kIdCt = 9, kIdCg = 21, kIdPan = 14, kIdHd = 20, kIdHh = 23, kIdAv = 18, kIdAvk = 19;
// port_event reads PORT_EVT_FCS together with PORT_EVT_FC: FC says the flow state changed, FCS
// says which way it went.
constexpr UINT32 kPortEvtMask = PORT_EVT_RXCHAR | PORT_EVT_FC | PORT_EVT_FCS;
constexpr UINT8 kFcType = 0x0C;
// The RFCOMM PSM. Both RFCOMM openers register their security level on it and tell their services
// apart by channel number.
constexpr UINT16 kSecPsmRfcomm = 3;
// An outgoing connection passes this UUID as the first argument of RFCOMM_CreateConnection, where
// a server passes its security id.
constexpr UINT16 kUuidSerialPort = 0x1101;

// Events are dropped while no callback is set, which is the state bta_jv_disable leaves behind.
// The event data lives on the sender's stack, so it is valid only during the call.
void dm_report(tBTA_JV_EVT evt, tBTA_JV* p) {
  if (bta_jv_cb.p_dm_cback) bta_jv_cb.p_dm_cback(evt, p);
}

void dm_status(tBTA_JV_EVT evt, tBTA_JV_STATUS status) {
  tBTA_JV d{};
  d.status = status;
  dm_report(evt, &d);
}

void dm_record(tBTA_JV_EVT evt, tBTA_JV_STATUS status, UINT32 handle) {
  tBTA_JV d{};
  d.create_rec = {status, handle};
  dm_report(evt, &d);
}

// ---- security ids, records, RFCOMM and L2CAP blocks ----

UINT8 bta_jv_alloc_sdp_id(UINT32 sdp_handle) {
  // A zero entry marks a free slot, and the id given out is the slot index plus one, so that 0 can
  // mean a full table. A record stored in slot 0 gets id 1, and bta_jv_get_sdp_handle(1) reads
  // slot 0 again.
  for (size_t i = 0; i < bta_jv_cb.sdp_handle.size(); ++i)
    if (bta_jv_cb.sdp_handle[i] == 0) {
      bta_jv_cb.sdp_handle[i] = sdp_handle;
      return UINT8(i + 1);
    }
  return 0;
}

void bta_jv_free_sdp_id(UINT32 sdp_id) {
  if (sdp_id >= 1 && sdp_id <= BTA_JV_MAX_SDP_REC) bta_jv_cb.sdp_handle[sdp_id - 1] = 0;
}

// Ties a new RFCOMM port to a free block as its first session. The port handle indexes port_cb as
// handle - 1, so 0 or a handle past the table is refused before it is used. On nullptr nothing was
// changed, and the caller must remove the port it created. The caller holds the lock and fills in
// the callback, security id and port state.
tBTA_JV_RFC_CB* alloc_rfc_cb(UINT16 port_handle) {
  if (port_handle == 0 || port_handle > BTA_JV_MAX_RFC_CONN) return nullptr;
  for (size_t i = 0; i < bta_jv_cb.rfc_cb.size(); ++i) {
    tBTA_JV_RFC_CB& cb = bta_jv_cb.rfc_cb[i];
    if (cb.handle != 0) continue;
    cb = tBTA_JV_RFC_CB{};
    cb.handle = UINT8(i + 1);
    // One session is the default, which a client keeps; bta_jv_rfcomm_start_server overwrites it
    // with the requested number.
    cb.max_sess = 1;
    cb.rfc_hdl[0] = port_handle;
    tBTA_JV_PCB& pcb = bta_jv_cb.port_cb[port_handle - 1];
    pcb = tBTA_JV_PCB{};
    // The first session sits in slot 0, so its port's handle is just the block number, with
    // nothing in the slot bits.
    pcb.handle = cb.handle;
    pcb.port_handle = port_handle;
    APPL_TRACE_DEBUG("bta_jv_alloc_rfc_cb port_handle:%d handle:%d", port_handle, cb.handle);
    return &cb;
  }
  return nullptr;
}

// The state decides which removal call RFCOMM gets, and the range tests rely on the client states
// and the server states each being consecutive. With BTA_JV_ST_NONE neither call is made;
// port_mgmt_cl_cback uses that for a port whose connection has already ended.
void free_rfc_pcb(tBTA_JV_PCB* p_pcb) {
  APPL_TRACE_DEBUG("bta_jv_free_rfc_pcb handle:%d s:%d", p_pcb->port_handle, p_pcb->state);
  if (p_pcb->state >= BTA_JV_ST_CL_OPENING && p_pcb->state <= BTA_JV_ST_CL_CLOSING)
    RFCOMM_RemoveConnection(p_pcb->port_handle);
  else if (p_pcb->state >= BTA_JV_ST_SR_LISTEN && p_pcb->state <= BTA_JV_ST_SR_CLOSING)
    RFCOMM_RemoveServer(p_pcb->port_handle);
  *p_pcb = tBTA_JV_PCB{};
}

// Releases the ports of a block, then its security id, then the block itself. Slots that hold 0
// are skipped, because bta_jv_rfc_port_to_pcb yields nullptr for them. No event is sent from here,
// so a caller that must report the close copies the callback and handle first.
void free_rfc_cb(tBTA_JV_RFC_CB* p_cb) {
  APPL_TRACE_DEBUG("bta_jv_free_rfc_cb max_sess:%d", p_cb->max_sess);
  for (UINT8 i = 0; i < p_cb->max_sess && i < BTA_JV_MAX_RFC_SR_SESSION; ++i) {
    UINT16 port = p_cb->rfc_hdl[i];
    APPL_TRACE_DEBUG("[%d]: port=%d", i, port);
    if (tBTA_JV_PCB* p_pcb = bta_jv_rfc_port_to_pcb(port)) free_rfc_pcb(p_pcb);
  }
  bta_jv_free_sec_id(&p_cb->sec_id);
  *p_cb = tBTA_JV_RFC_CB{};
}

// Returns an L2CAP block to its unused state. The GAP channel is closed only if the block still
// has one: after the peer's close, or in BTA_JV_ST_NONE, the GAP handle may already belong to
// another channel. A failed GAP close changes the returned status, but the block is released all
// the same. The handle field is kept, so callers may still report it afterwards.
tBTA_JV_STATUS bta_jv_free_l2c_cb(tBTA_JV_L2C_CB* p_cb) {
  tBTA_JV_STATUS status = BTA_JV_SUCCESS;
  if (p_cb->state != BTA_JV_ST_NONE && p_cb->state != BTA_JV_ST_PEER_CLOSED && GAP_ConnClose(p_cb->handle) != GAP_SUCCESS)
    status = BTA_JV_FAILURE;
  // The timer entry is part of the block. Left running, it would fire for whichever socket takes
  // the block next.
  if (p_cb->unread_tle.in_use) bta_sys_stop_timer(&p_cb->unread_tle);
  while (void* p = GKI_dequeue(&p_cb->rx_q)) GKI_freebuf(p);
  p_cb->rx_q_size = 0;
  bta_jv_free_sec_id(&p_cb->sec_id);
  p_cb->psm = 0;
  p_cb->state = BTA_JV_ST_NONE;
  p_cb->p_cback = nullptr;
  p_cb->cong = 0;
  return status;
}

void set_port(UINT16 port, tPORT_EVENT_CBACK* p_event_cback) {
  PORT_SetEventCallback(port, p_event_cback);
  PORT_SetEventMask(port, kPortEvtMask);
  // The current serial state is read first, so that PORT_SetState changes the flow control type
  // and leaves the other settings as they were.
  tPORT_SERIAL_STATE st{};
  PORT_GetState(port, &st);
  st.fc_type = kFcType;
  PORT_SetState(port, &st);
}

// The socket handle a port's data-path events carry: block number and slot.
UINT32 pcb_handle(const tBTA_JV_PCB* p_pcb) { return p_pcb->handle; }

// Hands received bytes straight to the call-out instead of raising a data event. report_rfc_start
// installs it when the application asks for it. Data for a port without a block is dropped, and
// the return value is 0 either way.
int port_data_cback(UINT16 port_handle, void* p_data, UINT16 len) {
  tBTA_JV_PCB* p_pcb = bta_jv_rfc_port_to_pcb(port_handle);
  if (p_pcb == nullptr) return 0;
  bta_jv_co_rfc_data(pcb_handle(p_pcb), static_cast<const UINT8*>(p_data), len);
  return 0;
}

// Shared by the server and client event callbacks, which differ in the trace name alone. One code
// can carry both a data and a flow control bit, in which case two events go out, data first.
void port_event(const char* who, UINT32 code, UINT16 port_handle) {
  tBTA_JV_RFC_CB* p_cb = bta_jv_rfc_port_to_cb(port_handle);
  tBTA_JV_PCB* p_pcb = bta_jv_rfc_port_to_pcb(port_handle);
  if (p_cb == nullptr || p_pcb == nullptr || p_cb->p_cback == nullptr) return;
  APPL_TRACE_DEBUG("%s code=x%x port_handle:%d handle:%d", who, unsigned(code), port_handle, p_cb->handle);
  tBTA_JV d{};
  if (code & PORT_EVT_RXCHAR) {
    d.data_ind.handle = pcb_handle(p_pcb);
    p_cb->p_cback(BTA_JV_RFCOMM_DATA_IND_EVT, &d);
  }
  if (code & PORT_EVT_FC) {
    {
      tBTA_JV_LOCK lock;
      // FC together with FCS means the port accepts data again, so cong becomes 0; FC alone means
      // it is congested, so cong becomes 1. bta_jv_rfcomm_write hands nothing to the port while
      // cong is set.
      p_pcb->cong = (code & PORT_EVT_FCS) ? 0 : 1;
    }
    d.rfc_cong = {BTA_JV_SUCCESS, pcb_handle(p_pcb), p_pcb->cong};
    p_cb->p_cback(BTA_JV_RFCOMM_CONG_EVT, &d);
  }
}

void port_event_sr_cback(UINT32 code, UINT16 port_handle) { port_event("bta_jv_port_event_sr_cback", code, port_handle); }
void port_event_cl_cback(UINT32 code, UINT16 port_handle) { port_event("bta_jv_port_event_cl_cback", code, port_handle); }

void port_mgmt_sr_cback(UINT32 code, UINT16 port_handle);

// A port's connection is up: its state, and the open event with the peer.
void rfc_opened(tBTA_JV_PCB* p_pcb, UINT8 state, UINT32 handle, tBTA_JV* p_d) {
  {
    tBTA_JV_LOCK lock;
    p_pcb->state = state;
  }
  p_d->rfc_open.status = BTA_JV_SUCCESS;
  p_d->rfc_open.handle = handle;
  UINT16 lcid = 0;
  // Fills in the peer's address. The channel id is a required output of the call and is not used
  // further.
  PORT_CheckConnection(p_pcb->port_handle, p_d->rfc_open.rem_bda, &lcid);
}

// A two-session server keeps one port listening while a slot is free.
void add_rfc_port(tBTA_JV_RFC_CB* p_cb) {
  // A single-session server reuses its one port, which port_mgmt_sr_cback puts back to listening
  // after a close.
  if (p_cb->max_sess < 2) return;
  int used = 0, listen = 0, si = -1;
  for (int i = 0; i < p_cb->max_sess; ++i) {
    if (p_cb->rfc_hdl[i] == 0) {
      // Remembers the first empty slot, which becomes the slot number of the new port.
      if (si < 0) si = i;
      continue;
    }
    ++used;
    tBTA_JV_PCB* p = bta_jv_rfc_port_to_pcb(p_cb->rfc_hdl[i]);
    if (p && p->state == BTA_JV_ST_SR_LISTEN) ++listen;
  }
  APPL_TRACE_DEBUG("bta_jv_add_rfc_port max_sess=%d used:%d listen:%d si:%d", p_cb->max_sess, used, listen, si);
  // Nothing to do when the slots are full or a port is already listening. With max_sess 2, slot 0
  // open and slot 1 empty, the counts are used 1, listen 0 and si 1, so a second port is created
  // for slot 1.
  if (used >= p_cb->max_sess || listen != 0 || si < 0) return;
  UINT16 port = 0;
  if (RFCOMM_CreateConnection(p_cb->sec_id, p_cb->scn, TRUE, BTA_JV_DEF_RFC_MTU, bd_addr_any, &port,
                              port_mgmt_sr_cback) != PORT_RES_SUCCESS ||
      port == 0 || port > BTA_JV_MAX_RFC_CONN)
    return;
  {
    tBTA_JV_LOCK lock;
    p_cb->rfc_hdl[si] = port;
    tBTA_JV_PCB& pcb = bta_jv_cb.port_cb[port - 1];
    pcb = tBTA_JV_PCB{};
    pcb.state = BTA_JV_ST_SR_LISTEN;
    pcb.port_handle = port;
    // The low byte is the block number and the next byte the slot: block 3 with slot 1 gives
    // 0x0103. bta_jv_rfc_lookup takes the handle apart the same way.
    pcb.handle = UINT32(p_cb->handle) | UINT32(si) << 8;
  }
  APPL_TRACE_DEBUG("new rfc handle:0x%x", unsigned(bta_jv_cb.port_cb[port - 1].handle));
  set_port(port, port_event_sr_cback);
}

// Connection changes of a server port. On success the session is marked open and a further
// listening port is added if the server has room. Other codes mean the connection ended: the port
// returns to listening, or is removed if the server then has more than one listener. Events for a
// port without a block or callback are ignored.
void port_mgmt_sr_cback(UINT32 code, UINT16 port_handle) {
  tBTA_JV_RFC_CB* p_cb = bta_jv_rfc_port_to_cb(port_handle);
  tBTA_JV_PCB* p_pcb = bta_jv_rfc_port_to_pcb(port_handle);
  if (p_cb == nullptr || p_pcb == nullptr || p_cb->p_cback == nullptr) return;
  APPL_TRACE_DEBUG("bta_jv_port_mgmt_sr_cback code=%d port_handle:%d handle:%d/0x%x", int(code), port_handle,
                   p_cb->handle, unsigned(p_pcb->handle));
  // Copied before the block changes. The callbacks in this module run after the lock scope has
  // ended, from such a copy where the block may have been cleared by then.
  tBTA_JV_RFCOMM_CBACK* p_cback = p_cb->p_cback;
  tBTA_JV d{};
  if (code == PORT_RES_SUCCESS) {
    rfc_opened(p_pcb, BTA_JV_ST_SR_OPEN, p_pcb->handle, &d);
    // Runs before the open event, so the next listening port has been attempted by the time the
    // application hears of this session.
    add_rfc_port(p_cb);
    p_cback(BTA_JV_RFCOMM_OPEN_EVT, &d);
    return;
  }
  // Built before the state is overwritten below: BTA_JV_ST_SR_CLOSING is the mark
  // bta_jv_rfcomm_close leaves, and the last field is FALSE for such a requested close and TRUE
  // for one that came unasked.
  d.rfc_close = {BTA_JV_SUCCESS, code, p_cb->handle, p_pcb->state == BTA_JV_ST_SR_CLOSING ? BOOLEAN(FALSE) : BOOLEAN(TRUE)};
  {
    tBTA_JV_LOCK lock;
    // The RFCOMM server port outlives the connection, so it can accept the next peer as it is.
    p_pcb->state = BTA_JV_ST_SR_LISTEN;
    p_pcb->cong = 0;
  }
  int num = 0;
  // The only port of a single-session server is always kept.
  if (p_cb->max_sess == 1) {
    num = 1;
  } else {
    // Counts the listeners, this port included. With two sessions open, the first to close finds
    // itself the sole listener and stays. When the second closes the count is 2, so that one is
    // removed and the server is back to a single listening port.
    for (int i = 0; i < p_cb->max_sess; ++i) {
      tBTA_JV_PCB* p = bta_jv_rfc_port_to_pcb(p_cb->rfc_hdl[i]);
      if (p_cb->rfc_hdl[i] && p && p->state == BTA_JV_ST_SR_LISTEN) ++num;
    }
  }
  APPL_TRACE_DEBUG("num:%d", num);
  if (num > 1) {
    APPL_TRACE_DEBUG("removing rfc handle:0x%x", unsigned(p_pcb->handle));
    {
      tBTA_JV_LOCK lock;
      int slot = int((p_pcb->handle >> 8) & 0xFF);
      // The slot and port block are cleared before RFCOMM_RemoveServer, so a callback raised by
      // the removal finds no block and does nothing.
      if (slot < BTA_JV_MAX_RFC_SR_SESSION) p_cb->rfc_hdl[slot] = 0;
      *p_pcb = tBTA_JV_PCB{};
    }
    RFCOMM_RemoveServer(port_handle);
  }
  p_cback(BTA_JV_RFCOMM_CLOSE_EVT, &d);
}

// Connection changes of a client port. Success reports the open; another code ends the socket, and
// since a client has one port, its whole block is freed with it.
void port_mgmt_cl_cback(UINT32 code, UINT16 port_handle) {
  tBTA_JV_RFC_CB* p_cb = bta_jv_rfc_port_to_cb(port_handle);
  tBTA_JV_PCB* p_pcb = bta_jv_rfc_port_to_pcb(port_handle);
  APPL_TRACE_DEBUG("bta_jv_port_mgmt_cl_cback:%d", int(code));
  if (p_cb == nullptr || p_pcb == nullptr || p_cb->p_cback == nullptr) return;
  tBTA_JV_RFCOMM_CBACK* p_cback = p_cb->p_cback;
  tBTA_JV d{};
  if (code == PORT_RES_SUCCESS) {
    rfc_opened(p_pcb, BTA_JV_ST_CL_OPEN, p_cb->handle, &d);
    p_cback(BTA_JV_RFCOMM_OPEN_EVT, &d);
    return;
  }
  // Built first, because free_rfc_cb wipes the handle and state it uses. A close requested through
  // bta_jv_rfcomm_close has left BTA_JV_ST_CL_CLOSING, which gives FALSE in the last field.
  d.rfc_close = {BTA_JV_FAILURE, code, p_cb->handle,
                 p_pcb->state == BTA_JV_ST_CL_CLOSING ? BOOLEAN(FALSE) : BOOLEAN(TRUE)};
  {
    tBTA_JV_LOCK lock;
    // With the state cleared, free_rfc_pcb makes no RFCOMM_RemoveConnection call for a connection
    // that has already ended.
    p_pcb->state = BTA_JV_ST_NONE;
    free_rfc_cb(p_cb);
  }
  p_cback(BTA_JV_RFCOMM_CLOSE_EVT, &d);
}

// Reports a start or connect; installs the data call-out when the
// callback asked for it.
void report_rfc_start(tBTA_JV_RFCOMM_CBACK* p_cback, tBTA_JV_EVT evt, tBTA_JV_STATUS status, tBTA_JV_RFC_CB* p_cb,
                      UINT8 sec_id) {
  tBTA_JV d{};
  d.rfc_start = {status, p_cb ? p_cb->handle : UINT32(0), sec_id, FALSE};
  p_cback(evt, &d);
  // use_co goes out as FALSE, and the callback may set it in the same structure, so it has to be
  // read after the call. The start and connect handlers have just put their port in slot 0.
  if (status == BTA_JV_SUCCESS && d.rfc_start.use_co && p_cb) PORT_SetDataCallback(p_cb->rfc_hdl[0], port_data_cback);
}

}  // namespace

// Copies up to len held bytes and returns how many it took, which is less when the queue runs dry.
// A null p_data discards the bytes instead. A buffer read in part stays at the head: with buffers
// of 10 and 20 bytes and len 15, the first is freed, and the second has its offset moved on by 5
// and 15 bytes left.
UINT16 bta_jv_read_held(tBTA_JV_L2C_CB* p_cb, UINT8* p_data, UINT16 len) {
  UINT16 n = 0;
  while (n < len) {
    auto* p = static_cast<BT_HDR*>(GKI_getfirst(&p_cb->rx_q));
    if (p == nullptr) break;
    const UINT16 take = std::min<UINT16>(UINT16(len - n), p->len);
    if (p_data != nullptr) std::memcpy(p_data + n, bt_hdr_data(p), take);
    n = UINT16(n + take);
    p_cb->rx_q_size -= take;
    p->offset = UINT16(p->offset + take);
    p->len = UINT16(p->len - take);
    // Also removes a buffer that arrived with length 0, without which the loop would keep meeting
    // it at the head.
    if (p->len == 0) GKI_freebuf(GKI_dequeue(&p_cb->rx_q));
  }
  return n;
}

namespace {

// ---- L2CAP connection callbacks ----

void unread_timeout(TIMER_LIST_ENT* p_tle);

// The timer carries the handle, from which unread_timeout finds the block again. Ticks are turned
// into milliseconds: at 100 ticks a second, 250 ticks become 2500.
void start_unread_timer(tBTA_JV_L2C_CB* p_cb, UINT32 ticks) {
  p_cb->unread_tle.p_cback = unread_timeout;
  p_cb->unread_tle.param = p_cb->handle;
  bta_sys_start_timer(&p_cb->unread_tle, 0, INT32(ticks * (1000 / GKI_TICKS_PER_SEC)));
}

// The application of a socket the peer closed has read nothing for the
// bound: the close is reported, and what it left unread is dropped. A
// read within the bound moves the wait on from that read.
void unread_timeout(TIMER_LIST_ENT* p_tle) {
  const UINT16 handle = UINT16(p_tle->param);
  if (handle >= BTA_JV_MAX_L2C_CONN) return;
  tBTA_JV_L2C_CB& cb = bta_jv_cb.l2c_cb[handle];
  tBTA_JV_L2CAP_CBACK* p_cback = nullptr;
  tBTA_JV d{};
  {
    tBTA_JV_LOCK lock;
    // The application may have closed the socket, or a new channel may have taken the handle,
    // before this ran; then there is nothing left to report.
    if (cb.state != BTA_JV_ST_PEER_CLOSED || cb.p_cback == nullptr) return;
    // The unsigned subtraction gives the right idle time even when the tick counter has wrapped
    // since the last read.
    const UINT32 idle = GKI_get_tick_count() - cb.last_read, bound = GKI_SECS_TO_TICKS(BTA_JV_L2C_UNREAD_TIMEOUT);
    if (idle < bound) {
      // Waits just the rest of the bound: if that were 3000 ticks and the last read 1000 ticks
      // ago, the timer would be set for 2000.
      start_unread_timer(&cb, bound - idle);
      return;
    }
    APPL_TRACE_WARNING("bta_jv_l2cap: handle %d not read for %d s after the peer's close, %u bytes dropped", handle,
                       BTA_JV_L2C_UNREAD_TIMEOUT, unsigned(cb.rx_q_size));
    // Must come before the next line, because bta_jv_free_l2c_cb clears the callback.
    p_cback = cb.p_cback;
    d.l2c_close = {bta_jv_free_l2c_cb(&cb), handle, TRUE};
  }
  p_cback(BTA_JV_L2CAP_CLOSE_EVT, &d);
}

// The peer closed the channel: what arrived before and is not read yet is
// taken from GAP (which releases its channel after the close event), to
// be read through the block; false when nothing waits.
bool hold_rx(tBTA_JV_L2C_CB* p_cb, UINT16 gap_handle) {
  tBTA_JV_LOCK lock;
  BT_HDR* p = nullptr;
  while (GAP_ConnBTRead(gap_handle, &p) == GAP_SUCCESS) {
    // Ownership of the buffer moves to the block's queue, to be freed by bta_jv_read_held or
    // bta_jv_free_l2c_cb.
    GKI_enqueue(&p_cb->rx_q, p);
    p_cb->rx_q_size += p->len;
  }
  // The byte count decides, not the queue: buffers of length 0 hold nothing to read, so they are
  // freed and the close is reported at once.
  if (p_cb->rx_q_size == 0) {
    while (void* b = GKI_dequeue(&p_cb->rx_q)) GKI_freebuf(b);
    return false;
  }
  APPL_TRACE_DEBUG("bta_jv_l2cap: %u bytes to read before the close", unsigned(p_cb->rx_q_size));
  // The channel is gone, so its security id can serve another socket. The field becomes 0, which
  // makes the later release in bta_jv_free_l2c_cb do nothing. The callback is kept, because the
  // close event is still owed.
  bta_jv_free_sec_id(&p_cb->sec_id);
  p_cb->state = BTA_JV_ST_PEER_CLOSED;
  // Without its PSM the block is no longer matched by bta_jv_l2cap_stop_server.
  p_cb->psm = 0;
  p_cb->cong = 0;
  // Starts the idle period at the close, so that the application has the full bound for its first
  // read.
  p_cb->last_read = GKI_get_tick_count();
  start_unread_timer(p_cb, GKI_SECS_TO_TICKS(BTA_JV_L2C_UNREAD_TIMEOUT));
  return true;
}

// A new channel on the handle of a block whose peer's close is still to
// be reported: the close is reported first.
void settle_peer_close(UINT16 handle) {
  // Also turns away GAP_INVALID_HANDLE, so callers may pass the result of a failed GAP_ConnOpen.
  if (handle >= BTA_JV_MAX_L2C_CONN) return;
  tBTA_JV_L2C_CB& cb = bta_jv_cb.l2c_cb[handle];
  // A set callback in one of these two states means a close the application has not heard of.
  // Blocks without a callback, or in another state, are left alone.
  if (cb.p_cback == nullptr || (cb.state != BTA_JV_ST_PEER_CLOSED && cb.state != BTA_JV_ST_NONE)) return;
  APPL_TRACE_WARNING("bta_jv_l2cap: handle %d reused, %u bytes unread", handle, unsigned(cb.rx_q_size));
  tBTA_JV_L2CAP_CBACK* p_cback = cb.p_cback;
  tBTA_JV d{};
  {
    tBTA_JV_LOCK lock;
    d.l2c_close = {bta_jv_free_l2c_cb(&cb), handle, TRUE};
  }
  p_cback(BTA_JV_L2CAP_CLOSE_EVT, &d);
}

// Translates GAP events for server and client channels alike. The GAP handle is used directly as
// the index into l2c_cb, so it is checked against the table first. A block without a callback is
// unused, and its events are dropped.
void l2cap_cback(bool server, UINT16 gap_handle, UINT16 event) {
  APPL_TRACE_DEBUG(server ? "bta_jv_l2cap_server_cback: %d evt:x%x" : "bta_jv_l2cap_client_cback: %d evt:x%x",
                   gap_handle, event);
  if (gap_handle >= BTA_JV_MAX_L2C_CONN) return;
  tBTA_JV_L2C_CB* p_cb = &bta_jv_cb.l2c_cb[gap_handle];
  if (p_cb->p_cback == nullptr) return;
  tBTA_JV_L2CAP_CBACK* p_cback = p_cb->p_cback;
  tBTA_JV d{};
  switch (event) {
    case GAP_EVT_CONN_OPENED: {
      {
        tBTA_JV_LOCK lock;
        p_cb->state = server ? BTA_JV_ST_SR_OPEN : BTA_JV_ST_CL_OPEN;
      }
      d.l2c_open.status = BTA_JV_SUCCESS;
      d.l2c_open.handle = gap_handle;
      // Without an address from GAP, the event carries the zeros that d was initialised with.
      if (const UINT8* a = GAP_ConnGetRemoteAddr(gap_handle)) bdcpy(d.l2c_open.rem_bda, a);
      d.l2c_open.tx_mtu = GAP_ConnGetRemMtuSize(gap_handle);
      p_cback(BTA_JV_L2CAP_OPEN_EVT, &d);
      break;
    }
    case GAP_EVT_CONN_CLOSED: {
      if (hold_rx(p_cb, gap_handle)) break;  // reported once read (bta_jv_l2cap_close)
      tBTA_JV_STATUS status = BTA_JV_SUCCESS;
      {
        tBTA_JV_LOCK lock;
        if (server) {
          // GAP releases its own block after this event: no close of ours.
          p_cb->state = BTA_JV_ST_NONE;
          // The state set just above makes bta_jv_free_l2c_cb skip GAP_ConnClose, so the status
          // stays BTA_JV_SUCCESS.
          status = bta_jv_free_l2c_cb(p_cb);
        } else {
          // The receive queue needs no attention here: hold_rx returned false, so it has already
          // emptied it.
          bta_jv_free_sec_id(&p_cb->sec_id);
          p_cb->state = BTA_JV_ST_NONE;
          p_cb->psm = 0;
          p_cb->cong = 0;
          p_cb->p_cback = nullptr;
        }
      }
      d.l2c_close = {status, gap_handle, TRUE};
      p_cback(BTA_JV_L2CAP_CLOSE_EVT, &d);
      break;
    }
    case GAP_EVT_CONN_DATA_AVAIL:
      d.data_ind.handle = gap_handle;
      p_cback(BTA_JV_L2CAP_DATA_IND_EVT, &d);
      break;
    case GAP_EVT_CONN_CONGESTED:
    case GAP_EVT_CONN_UNCONGESTED:
      {
        tBTA_JV_LOCK lock;
        // Kept in the block as well as reported, because bta_jv_l2cap_write checks it before it
        // gives GAP data.
        p_cb->cong = event == GAP_EVT_CONN_CONGESTED ? 1 : 0;
      }
      d.l2c_cong = {BTA_JV_SUCCESS, gap_handle, p_cb->cong};
      p_cback(BTA_JV_L2CAP_CONG_EVT, &d);
      break;
    default:
      break;
  }
}

void l2cap_server_cback(UINT16 gap_handle, UINT16 event) { l2cap_cback(true, gap_handle, event); }
void l2cap_client_cback(UINT16 gap_handle, UINT16 event) { l2cap_cback(false, gap_handle, event); }

// ---- discovery ----

void start_discovery_cback(UINT16 result) {
  APPL_TRACE_DEBUG("bta_jv_start_discovery_cback res: 0x%x", result);
  // The state is read, then cleared before the event goes out, so the application can start the
  // next discovery from inside its callback. A cancelled search ends with the cancel event alone,
  // whatever the result code was.
  UINT8 was = bta_jv_cb.sdp_active;
  {
    tBTA_JV_LOCK lock;
    bta_jv_cb.sdp_active = BTA_JV_SDP_ACT_NONE;
  }
  if (was == BTA_JV_SDP_ACT_CANCEL) {
    dm_status(BTA_JV_CANCEL_DISCVRY_EVT, BTA_JV_SUCCESS);
    return;
  }
  // A full database counts as success: the records that did fit can still be used.
  dm_status(BTA_JV_DISCOVERY_COMP_EVT,
            (result == SDP_SUCCESS || result == SDP_DB_FULL) ? BTA_JV_SUCCESS : BTA_JV_FAILURE);
}

// ---- record attributes ----

// Adds every element of one attribute's value buffer; false when an
// element is malformed or SDP refuses it.
bool add_elements(UINT32 sdp_handle, UINT16 attr_id, const UINT8* p, UINT32 size) {
  const UINT8* end = p + size;
  while (p < end) {
    UINT32 total = 0, len = 0;
    if (!bta_jv_raw_element(p, end, &total, &len)) return false;
    // The element type is the top five bits of its first byte. For 19 11 01 in hex the type is 3,
    // a UUID, total is 3 and len 2, so the value starts at p + 1. Attribute 0, the record handle,
    // is parsed but not added.
    if (attr_id != 0 && !SDP_AddAttribute(sdp_handle, attr_id, UINT8(*p >> 3), len, p + (total - len))) return false;
    p += total;
  }
  return true;
}

// The values of the attributes lie end to end in one buffer, with sizes[i] telling how far each
// one runs: sizes of 3 and 5 put the second attribute at offset 3. It stops at the first failure
// and leaves what was already added; bta_jv_create_record then deletes the whole record.
bool add_record_attrs(UINT32 sdp_handle, const tBTA_JV_API_CREATE_RECORD& m) {
  const UINT8* v = m.values;
  for (UINT16 i = 0; i < m.array_len; ++i) {
    if (!add_elements(sdp_handle, m.ids[i], v, m.sizes[i])) return false;
    v += m.sizes[i];
  }
  return true;
}

}  // namespace

// ---- internal functions ----

UINT8 bta_jv_alloc_sec_id() {
  // The slot number fixes the id, BTA_JV_FIRST_SERVICE_ID plus the index, and the slot holds that
  // id while it is taken. A return of 0 means none is free. Callers hold the lock, so two of them
  // cannot pick the same slot.
  for (size_t i = 0; i < bta_jv_cb.sec_id.size(); ++i)
    if (bta_jv_cb.sec_id[i] == 0) {
      bta_jv_cb.sec_id[i] = UINT8(BTA_JV_FIRST_SERVICE_ID + i);
      return bta_jv_cb.sec_id[i];
    }
  return 0;
}

// Clears the caller's copy as well as the table entry, so a second call on the same field does
// nothing. An id outside the module's range, 0 included, never reaches BTM_SecClrService.
void bta_jv_free_sec_id(UINT8* p_sec_id) {
  UINT8 id = *p_sec_id;
  *p_sec_id = 0;
  if (id < BTA_JV_FIRST_SERVICE_ID || id >= BTA_JV_FIRST_SERVICE_ID + BTA_JV_NUM_SERVICE_ID) return;
  BTM_SecClrService(id);
  bta_jv_cb.sec_id[id - BTA_JV_FIRST_SERVICE_ID] = 0;
}

// Says whether a socket may use a PSM. Fixed PSMs are refused while a module that uses them is
// registered.
BOOLEAN bta_jv_check_psm(UINT16 psm) {
  // L2CAP requires an odd low byte and an even high byte: 0x1001 passes, while 0x1002 and 0x1101
  // are refused.
  if ((psm & 0x0001) == 0 || (psm & 0x0100) != 0) return FALSE;
  if (psm > 0x1000) return TRUE;
  switch (psm) {
    // SDP and RFCOMM themselves, which the stack runs at all times.
    case 1:
    case 3:
      return FALSE;
    case 5:
    case 7:
      return !bta_sys_is_register(kIdCt) && !bta_sys_is_register(kIdCg);
    // BNEP, used by PAN.
    case 15:
      return !bta_sys_is_register(kIdPan);
    // HID control and interrupt, shared by the device and host roles, so either one blocks both.
    case 17:
    case 19:
      return !bta_sys_is_register(kIdHd) && !bta_sys_is_register(kIdHh);
    // AVCTP and AVDTP, blocked by either audio role.
    case 23:
    case 25:
      return !bta_sys_is_register(kIdAv) && !bta_sys_is_register(kIdAvk);
    default:
      return TRUE;
  }
}

BOOLEAN bta_jv_owns_psm(UINT16 psm) {
  // Zero marks an empty entry in the table, so without this test it would match a free slot.
  if (psm == 0) return FALSE;
  for (UINT16 s : bta_jv_cb.psm)
    if (s == psm) return TRUE;
  return FALSE;
}

// Turns the id the application holds into the SDP handle. The result is 0 for an id out of range
// and for one whose record was deleted, and callers treat both as failure.
UINT32 bta_jv_get_sdp_handle(UINT32 sdp_id) {
  if (sdp_id < 1 || sdp_id > BTA_JV_MAX_SDP_REC) return 0;
  return bta_jv_cb.sdp_handle[sdp_id - 1];
}

// Port handles count from 1 and map to entry handle - 1. An entry whose handle field is 0 is
// unused and gives nullptr, so stray callbacks for a released port are ignored.
tBTA_JV_PCB* bta_jv_rfc_port_to_pcb(UINT16 port_handle) {
  if (port_handle == 0 || port_handle > BTA_JV_MAX_RFC_CONN) return nullptr;
  tBTA_JV_PCB* p = &bta_jv_cb.port_cb[port_handle - 1];
  return p->handle ? p : nullptr;
}

tBTA_JV_RFC_CB* bta_jv_rfc_port_to_cb(UINT16 port_handle) {
  tBTA_JV_PCB* p = bta_jv_rfc_port_to_pcb(port_handle);
  if (p == nullptr) return nullptr;
  // The low byte is the block number; the slot bits above it are of no use here.
  UINT32 hi = (p->handle & 0xFF);
  if (hi < 1 || hi > BTA_JV_MAX_RFC_CONN) return nullptr;
  tBTA_JV_RFC_CB* cb = &bta_jv_cb.rfc_cb[hi - 1];
  return cb->handle ? cb : nullptr;
}

// Resolves a socket handle to its block and port: 0x0103 means block 3, slot 1, so rfc_cb[2] and
// the port in its rfc_hdl[1]. Both outputs are nullptr on failure. It fails when either part is
// out of range, when higher bits are set, and when the block or slot is no longer in use.
bool bta_jv_rfc_lookup(UINT32 handle, tBTA_JV_RFC_CB** pp_cb, tBTA_JV_PCB** pp_pcb) {
  *pp_cb = nullptr;
  *pp_pcb = nullptr;
  UINT32 hi = (handle & 0xFF), si = (handle >> 8) & 0xFF;
  if (hi < 1 || hi > BTA_JV_MAX_RFC_CONN || si >= BTA_JV_MAX_RFC_SR_SESSION || (handle >> 16) != 0) return false;
  tBTA_JV_RFC_CB* cb = &bta_jv_cb.rfc_cb[hi - 1];
  if (cb->handle == 0 || cb->rfc_hdl[si] == 0) return false;
  tBTA_JV_PCB* pcb = bta_jv_rfc_port_to_pcb(cb->rfc_hdl[si]);
  if (pcb == nullptr) return false;
  *pp_cb = cb;
  *pp_pcb = pcb;
  return true;
}

// Measures one SDP data element without going past p_end. The total covers header and value, the
// value length leaves the header out. For a sequence starting 35 03 in hex, the length byte
// follows the type, so the value length is 3 and the total 5.
bool bta_jv_raw_element(const UINT8* p, const UINT8* p_end, UINT32* p_total, UINT32* p_value_len) {
  if (p == nullptr || p >= p_end) return false;
  UINT32 len = 0;
  const UINT8* v = sdpu_get_len_from_type(p + 1, p_end, *p, &len);
  // The pointer is tested first, so the subtraction cannot go negative. Comparing len with the
  // bytes left avoids forming v + len, which a huge length could carry past the end.
  if (v == nullptr || v > p_end || len > UINT32(p_end - v)) return false;
  *p_total = UINT32(v - p) + len;
  *p_value_len = len;
  return true;
}

// ---- module ----

void bta_jv_enable(tBTA_JV_MSG* p_data) {
  bta_jv_cb.p_dm_cback = p_data->enable.p_cback;
  dm_status(BTA_JV_ENABLE_EVT, BTA_JV_SUCCESS);
}

// Releases what the module holds without telling the application: the callback goes first, and the
// socket blocks are freed without close events.
void bta_jv_disable(tBTA_JV_MSG*) {
  tBTA_JV_LOCK lock;
  bta_jv_cb.p_dm_cback = nullptr;
  for (size_t i = 0; i < bta_jv_cb.sdp_handle.size(); ++i)
    if (bta_jv_cb.sdp_handle[i]) {
      APPL_TRACE_DEBUG("delete SDP record: %d", unsigned(bta_jv_cb.sdp_handle[i]));
      SDP_DeleteRecord(bta_jv_cb.sdp_handle[i]);
      bta_jv_cb.sdp_handle[i] = 0;
    }
  for (size_t i = 0; i < bta_jv_cb.scn.size(); ++i)
    if (bta_jv_cb.scn[i]) {
      APPL_TRACE_DEBUG("free scn: %d", int(i + 1));
      BTM_FreeSCN(UINT8(i + 1));
      bta_jv_cb.scn[i] = FALSE;
    }
  // Unused blocks pass through as well; their state is BTA_JV_ST_NONE, so GAP is not called for
  // them.
  for (tBTA_JV_L2C_CB& c : bta_jv_cb.l2c_cb) bta_jv_free_l2c_cb(&c);
  for (tBTA_JV_RFC_CB& c : bta_jv_cb.rfc_cb)
    if (c.handle) free_rfc_cb(&c);
  // Runs after the sockets have given back their ids, so it clears those that no block was
  // holding.
  for (UINT8& id : bta_jv_cb.sec_id)
    if (id) {
      BTM_SecClrService(id);
      id = 0;
    }
  bta_jv_cb.psm.fill(0);
}

// ---- device settings ----

void bta_jv_set_discoverability(tBTA_JV_MSG* p_data) {
  tBTA_JV d{};
  // Read before the change, so that a refused request reports the mode still in force.
  d.set_discover.disc_mode = BTM_ReadDiscoverability(nullptr, nullptr);
  d.set_discover.status = BTA_JV_FAILURE;
  if (BTM_SetDiscoverability(p_data->set_discoverability.disc_mode, 0, 0) == BTM_SUCCESS) {
    d.set_discover.status = BTA_JV_SUCCESS;
    d.set_discover.disc_mode = p_data->set_discoverability.disc_mode;
  }
  dm_report(BTA_JV_SET_DISCOVER_EVT, &d);
}

namespace {
void local_addr_cback(void* p1) {
  tBTA_JV d{};
  if (p1) bdcpy(d.bd_addr, static_cast<const UINT8*>(p1));
  dm_report(BTA_JV_LOCAL_ADDR_EVT, &d);
}

void remote_name_cback(void* p1) {
  const auto* r = static_cast<const tBTM_REMOTE_DEV_NAME*>(p1);
  tBTA_JV d{};
  d.p_name = r ? r->remote_bd_name : "";
  dm_report(BTA_JV_REMOTE_NAME_EVT, &d);
}

void encryption_cback(const UINT8* bd_addr, void*, tBTM_STATUS result) {
  tBTA_JV d{};
  // Stack codes above BTA_JV_BUSY have no counterpart among the module's status values and are
  // folded into BTA_JV_FAILURE; lower ones pass through unchanged.
  d.set_encrypt.status = result > BTA_JV_BUSY ? BTA_JV_FAILURE : result;
  if (bd_addr) bdcpy(d.set_encrypt.bd_addr, bd_addr);
  dm_report(BTA_JV_SET_ENCRYPTION_EVT, &d);
}
}  // namespace

void bta_jv_get_local_device_addr(tBTA_JV_MSG*) { BTM_ReadLocalDeviceAddr(local_addr_cback); }

void bta_jv_get_local_device_name(tBTA_JV_MSG*) {
  char* name = nullptr;
  BTM_ReadLocalDeviceName(&name);
  tBTA_JV d{};
  d.p_name = name ? name : "";
  dm_report(BTA_JV_LOCAL_NAME_EVT, &d);
}

void bta_jv_get_remote_device_name(tBTA_JV_MSG* p_data) {
  BTM_ReadRemoteDeviceName(p_data->bd_addr.bd_addr, remote_name_cback);
}

void bta_jv_set_service_class(tBTA_JV_MSG* p_data) {
  tBTA_UTL_COD cod{};
  // Keeps bits 13 to 23 of the class of device, the service bits, moved down by 8. The mask
  // removes the major device class that shares the low byte: 0x200400 becomes 0x2004 and then
  // 0x2000.
  cod.service = UINT16(UINT16(p_data->set_service_class.service_class >> 8) & ~UINT16(0x1F));
  utl_set_device_class(&cod, BTA_UTL_SET_COD_SERVICE_CLASS);
}

void bta_jv_set_encryption(tBTA_JV_MSG* p_data) {
  BTM_SetEncryption(p_data->bd_addr.bd_addr, encryption_cback, nullptr);
}

void bta_jv_get_scn(tBTA_JV_MSG*) {
  UINT8 scn = BTM_AllocateSCN();
  // The mark is what later allows bta_jv_rfcomm_start_server to open on the channel and
  // bta_jv_free_scn to release it. A number outside the range is reported without being marked.
  if (scn >= 1 && scn <= BTA_JV_MAX_SCN) {
    tBTA_JV_LOCK lock;
    bta_jv_cb.scn[scn - 1] = TRUE;
  }
  tBTA_JV d{};
  d.scn = scn;
  dm_report(BTA_JV_GET_SCN_EVT, &d);
}

void bta_jv_free_scn(tBTA_JV_MSG* p_data) {
  UINT8 scn = p_data->free_scn.scn;
  if (scn < 1 || scn > BTA_JV_MAX_SCN) return;
  {
    // The server thread marks the channels it reserves under the lock.
    tBTA_JV_LOCK lock;
    // A channel the module does not hold is left alone, so a repeated request cannot free a number
    // that now belongs to someone else.
    if (!bta_jv_cb.scn[scn - 1]) return;
    bta_jv_cb.scn[scn - 1] = FALSE;
  }
  BTM_FreeSCN(scn);
}

// ---- discovery ----

void bta_jv_start_discovery(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_START_DISCOVERY& m = p_data->start_discovery;
  // One database serves the module, so a second search is refused rather than allowed to overwrite
  // the first one's results.
  if (bta_jv_cb.sdp_active != BTA_JV_SDP_ACT_NONE) {
    dm_status(BTA_JV_DISCOVERY_COMP_EVT, BTA_JV_BUSY);
    return;
  }
  tSDP_UUID_VALUE browse{};
  const tSDP_UUID_VALUE* uuids = m.uuid_list;
  UINT16 num_uuid = m.num_uuid;
  // With no UUID given, the search is for the public browse group, which finds the services a
  // device offers for browsing.
  if (num_uuid == 0) {
    browse.len = 2;
    browse.uu.uuid16 = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
    uuids = &browse;
    num_uuid = 1;
  }
  tSDP_DISC_DATABASE* db = p_bta_jv_cfg->p_sdp_db;
  bool started = false;
  {
    tBTA_JV_LOCK lock;
    if (SDP_InitDiscoveryDb(db, p_bta_jv_cfg->sdp_db_size, num_uuid, uuids, m.num_attr, m.attr_list)) {
      // Attached after SDP_InitDiscoveryDb, so that its setup of the database cannot undo these
      // fields.
      db->raw_data = p_bta_jv_cfg->p_sdp_raw_data;
      db->raw_bytes = p_bta_jv_cfg->sdp_raw_size;
      db->raw_fill = 0;
      // The old selection points into the raw buffer that the new search is about to refill.
      bta_jv_cb.p_sel_raw_data = nullptr;
      bta_jv_cb.sel_len = 0;
      bta_jv_cb.sdp_active = BTA_JV_SDP_ACT_YES;
      started = true;
    }
  }
  // On success the result arrives through start_discovery_cback, so nothing is reported here. A
  // failed init or request falls through, clears the busy mark and reports failure.
  if (started && SDP_ServiceSearchRequest(m.bd_addr, db, start_discovery_cback)) return;
  {
    tBTA_JV_LOCK lock;
    bta_jv_cb.sdp_active = BTA_JV_SDP_ACT_NONE;
  }
  dm_status(BTA_JV_DISCOVERY_COMP_EVT, BTA_JV_FAILURE);
}

void bta_jv_cancel_discovery(tBTA_JV_MSG*) {
  if (bta_jv_cb.sdp_active == BTA_JV_SDP_ACT_YES) {
    // Marked before the call: SDP may end the search, and call back,
    // inside it; marked after, the module would stay busy for good.
    bta_jv_cb.sdp_active = BTA_JV_SDP_ACT_CANCEL;
    // When SDP accepts the cancel, start_discovery_cback sends the cancel event.
    if (SDP_CancelServiceSearch(p_bta_jv_cfg->p_sdp_db)) return;
    // The cancel was refused, so the search is still running and must end as a normal one, unless
    // the callback has already changed the state.
    if (bta_jv_cb.sdp_active == BTA_JV_SDP_ACT_CANCEL) bta_jv_cb.sdp_active = BTA_JV_SDP_ACT_YES;
  }
  // Also reached when no search is running or one is already being cancelled; the caller gets its
  // event in those cases too.
  dm_status(BTA_JV_CANCEL_DISCVRY_EVT, BTA_JV_SUCCESS);
}

void bta_jv_get_services_length(tBTA_JV_MSG* p_data) {
  // The lengths were written in the caller's task; only the count is left.
  tBTA_JV d{};
  d.services_len.num = p_data->get_services_length.num;
  d.services_len.p_services_len = p_data->get_services_length.p_services_len;
  dm_report(BTA_JV_SERVICES_LEN_EVT, &d);
}

void bta_jv_service_select(tBTA_JV_MSG* p_data) {
  tSDP_DISC_DATABASE* db = p_bta_jv_cfg->p_sdp_db;
  tBTA_JV d{};
  {
    tBTA_JV_LOCK lock;
    bta_jv_cb.p_sel_raw_data = nullptr;
    bta_jv_cb.sel_len = 0;
    tSDP_DISC_REC* p_rec = SDP_FindServiceInDb(db, p_data->service_select.uuid, nullptr);
    if (p_rec != nullptr) {
      UINT8* p = db->raw_data;
      const UINT8* end = p + db->raw_fill;
      // Walks the record list and the raw buffer in step, one raw element per record, since the
      // records carry no pointer into the buffer. To reach the third record it skips the totals of
      // the first two. A malformed element ends the walk with nothing selected, and the event then
      // carries length 0.
      for (tSDP_DISC_REC* r = db->first_rec; r != nullptr; r = r->next_rec) {
        UINT32 total = 0, value = 0;
        if (!bta_jv_raw_element(p, end, &total, &value)) break;
        if (r == p_rec) {
          bta_jv_cb.p_sel_raw_data = p;
          bta_jv_cb.sel_len = UINT16(value);
          APPL_TRACE_DEBUG("bta_jv_service_select found uuid: 0x%x", p_data->service_select.uuid);
          bdcpy(d.service_sel.bd_addr, r->peer_bd);
          break;
        }
        p += total;
      }
    }
    d.service_sel.service_len = bta_jv_cb.sel_len;
  }
  APPL_TRACE_DEBUG("service_len: %d", d.service_sel.service_len);
  dm_report(BTA_JV_SERVICE_SEL_EVT, &d);
}

// ---- SDP records ----

void bta_jv_create_record(tBTA_JV_MSG* p_data) {
  UINT32 sdp_handle = SDP_CreateRecord();
  UINT8 id = 0;
  if (sdp_handle != 0) {
    tBTA_JV_LOCK lock;
    id = bta_jv_alloc_sdp_id(sdp_handle);
  }
  // Any of the three steps may fail, and each undo below runs only if its step had succeeded. The
  // application receives the table id, not the SDP handle.
  if (sdp_handle == 0 || id == 0 || !add_record_attrs(sdp_handle, p_data->create_record)) {
    if (sdp_handle) SDP_DeleteRecord(sdp_handle);
    if (id) {
      tBTA_JV_LOCK lock;
      bta_jv_free_sdp_id(id);
    }
    dm_record(BTA_JV_CREATE_RECORD_EVT, BTA_JV_FAILURE, 0);
    return;
  }
  dm_record(BTA_JV_CREATE_RECORD_EVT, BTA_JV_SUCCESS, id);
}

void bta_jv_update_record(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_UPDATE_RECORD& m = p_data->update_record;
  UINT32 sdp_handle = bta_jv_get_sdp_handle(m.handle);
  // Attributes are added to the existing record, and those not named in the message are left
  // untouched.
  bool ok = sdp_handle != 0 && add_record_attrs(sdp_handle, m);
  dm_record(BTA_JV_UPDATE_RECORD_EVT, ok ? BTA_JV_SUCCESS : BTA_JV_FAILURE, m.handle);
}

void bta_jv_add_attribute(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_ADD_ATTRIBUTE& m = p_data->add_attribute;
  UINT32 sdp_handle = bta_jv_get_sdp_handle(m.handle);
  tBTA_JV_STATUS status = BTA_JV_FAILURE;
  UINT32 total = 0, len = 0;
  const UINT8* p = m.p_value;
  // Also refuses a null or empty value, since bta_jv_raw_element needs at least one byte.
  if (sdp_handle != 0 && bta_jv_raw_element(p, p + m.value_size, &total, &len)) {
    APPL_TRACE_DEBUG("bta_jv_add_attribute: ptr chg:%d len:%d, size:%d", int(total - len), int(len),
                     int(m.value_size));
    // The value must be exactly one element: a total of 5 in a buffer of 7 is refused, unlike in
    // add_elements, which goes on to the next element.
    if (m.attr_id != 0 && total == m.value_size &&
        SDP_AddAttribute(sdp_handle, m.attr_id, UINT8(*p >> 3), len, p + (total - len)))
      status = BTA_JV_SUCCESS;
  }
  dm_record(BTA_JV_ADD_ATTR_EVT, status, m.handle);
}

void bta_jv_delete_attribute(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_DEL_ATTRIBUTE& m = p_data->delete_attribute;
  UINT32 sdp_handle = bta_jv_get_sdp_handle(m.handle);
  bool ok = sdp_handle != 0 && SDP_DeleteAttribute(sdp_handle, m.attr_id);
  dm_record(BTA_JV_DELETE_ATTR_EVT, ok ? BTA_JV_SUCCESS : BTA_JV_FAILURE, m.handle);
}

void bta_jv_delete_record(tBTA_JV_MSG* p_data) {
  UINT32 id = p_data->delete_attribute.handle;
  UINT32 sdp_handle = bta_jv_get_sdp_handle(id);
  // An unknown id ends here without an event, and a successful delete sends none either.
  if (sdp_handle == 0) return;
  tBTA_JV_LOCK lock;
  SDP_DeleteRecord(sdp_handle);
  bta_jv_free_sdp_id(id);
}

// ---- L2CAP sockets ----

void bta_jv_l2cap_connect(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_L2CAP_CONNECT& m = p_data->l2cap_connect;
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = m.rx_mtu;
  tBTA_JV d{};
  // Starts out as a failure, so the paths that do not open a channel need not fill in anything.
  d.l2c_cl_init = {BTA_JV_FAILURE, GAP_INVALID_HANDLE, 0};
  UINT8 sec_id = 0;
  {
    tBTA_JV_LOCK lock;
    sec_id = bta_jv_alloc_sec_id();
  }
  if (sec_id != 0) {
    UINT16 handle = GAP_INVALID_HANDLE;
    if (bta_jv_check_psm(m.remote_psm))
      handle = GAP_ConnOpen("", sec_id, FALSE, m.peer_bd_addr, m.remote_psm, &cfg, m.sec_mask, L2CAP_FCR_CHAN_OPT_BASIC,
                            l2cap_client_cback);
    // GAP may give out a handle whose block still owes its last user a close event. This must run
    // before the fields below are overwritten, and outside the lock because it calls the
    // application.
    settle_peer_close(handle);
    tBTA_JV_LOCK lock;
    if (handle < BTA_JV_MAX_L2C_CONN) {
      tBTA_JV_L2C_CB& cb = bta_jv_cb.l2c_cb[handle];
      cb.handle = handle;
      cb.state = BTA_JV_ST_CL_OPENING;
      cb.sec_id = sec_id;
      cb.p_cback = m.p_cback;
      // A client keeps PSM 0, so bta_jv_l2cap_stop_server cannot take it for a server.
      cb.psm = 0;
      cb.cong = 0;
      d.l2c_cl_init = {BTA_JV_SUCCESS, handle, sec_id};
    } else {
      // GAP opened a channel that has no block in the table, so it is closed again and the connect
      // reports failure.
      if (handle != GAP_INVALID_HANDLE) GAP_ConnClose(handle);
      bta_jv_free_sec_id(&sec_id);
    }
  }
  m.p_cback(BTA_JV_L2CAP_CL_INIT_EVT, &d);
}

void bta_jv_l2cap_close(tBTA_JV_MSG* p_data) {
  tBTA_JV_L2C_CB* p_cb = p_data->l2cap_close.p_cb;
  tBTA_JV_L2CAP_CBACK* p_cback = p_cb->p_cback;
  if (p_cback == nullptr) return;  // closed meanwhile and already reported
  tBTA_JV d{};
  {
    tBTA_JV_LOCK lock;
    // The peer's close, held while its data was read, or closed here.
    const BOOLEAN by_peer = p_cb->state == BTA_JV_ST_PEER_CLOSED || p_cb->state == BTA_JV_ST_NONE;
    // by_peer was worked out above because this call resets the state. For a close held by hold_rx
    // it frees the unread data and stops the timer without calling GAP.
    d.l2c_close = {bta_jv_free_l2c_cb(p_cb), p_data->l2cap_close.handle, by_peer};
  }
  p_cback(BTA_JV_L2CAP_CLOSE_EVT, &d);
}

void bta_jv_l2cap_start_server(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_L2CAP_SERVER& m = p_data->l2cap_server;
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = m.rx_mtu;
  tBTA_JV d{};
  d.l2c_start = {BTA_JV_FAILURE, GAP_INVALID_HANDLE, 0};
  UINT8 sec_id = 0;
  {
    tBTA_JV_LOCK lock;
    sec_id = bta_jv_alloc_sec_id();
  }
  UINT16 handle = GAP_INVALID_HANDLE;
  // A server opens only on a PSM the module handed out, never on any
  // free one: another module's or a fixed protocol's PSM stays theirs.
  if (sec_id != 0 && bta_jv_check_psm(m.local_psm) && bta_jv_owns_psm(m.local_psm))
    handle = GAP_ConnOpen("PELMO L2CAP", sec_id, TRUE, nullptr, m.local_psm, &cfg, m.sec_mask,
                          L2CAP_FCR_CHAN_OPT_BASIC, l2cap_server_cback);
  // As in bta_jv_l2cap_connect, an old close on this handle is reported before the block is taken
  // over.
  settle_peer_close(handle);
  {
    tBTA_JV_LOCK lock;
    if (handle < BTA_JV_MAX_L2C_CONN) {
      tBTA_JV_L2C_CB& cb = bta_jv_cb.l2c_cb[handle];
      cb.p_cback = m.p_cback;
      cb.handle = handle;
      cb.sec_id = sec_id;
      cb.state = BTA_JV_ST_SR_LISTEN;
      cb.psm = m.local_psm;
      cb.cong = 0;
      d.l2c_start = {BTA_JV_SUCCESS, handle, sec_id};
    } else {
      if (handle != GAP_INVALID_HANDLE) GAP_ConnClose(handle);
      bta_jv_free_sec_id(&sec_id);
    }
  }
  m.p_cback(BTA_JV_L2CAP_START_EVT, &d);
}

void bta_jv_l2cap_stop_server(tBTA_JV_MSG* p_data) {
  UINT16 psm = p_data->l2cap_server.local_psm;
  for (tBTA_JV_L2C_CB& cb : bta_jv_cb.l2c_cb) {
    // Client blocks and those already closed by the peer have PSM 0, so a request for 0 must match
    // nothing.
    if (cb.p_cback == nullptr || cb.psm != psm || psm == 0) continue;
    tBTA_JV_L2CAP_CBACK* p_cback = cb.p_cback;
    tBTA_JV d{};
    {
      tBTA_JV_LOCK lock;
      d.l2c_close = {bta_jv_free_l2c_cb(&cb), cb.handle, FALSE};
    }
    p_cback(BTA_JV_L2CAP_CLOSE_EVT, &d);
    // Ends at the first match, so one request closes one block.
    return;
  }
}

void bta_jv_l2cap_read(tBTA_JV_MSG*) {
  // Reads copy in the caller's task (BTA_JvL2capRead); a read posted to
  // the stack task would write into a buffer its caller may have freed.
  APPL_TRACE_WARNING("bta_jv_l2cap_read: reads are not posted");
}

void bta_jv_l2cap_write(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_L2CAP_WRITE& m = p_data->l2cap_write;
  tBTA_JV_L2C_CB* p_cb = m.p_cb;
  if (p_cb->p_cback == nullptr) return;  // the socket closed after the write was posted
  tBTA_JV d{};
  d.l2c_write = {BTA_JV_FAILURE, m.handle, m.req_id, 0, p_cb->cong};
  // A channel the peer closed takes nothing (GAP may have given the handle on).
  if (!p_cb->cong && p_cb->state != BTA_JV_ST_PEER_CLOSED && p_cb->state != BTA_JV_ST_NONE) {
    // Out of buffers part way, GAP has still queued the first part: the
    // write reports what it took so the caller sends only the rest.
    UINT16 rc = GAP_ConnWriteData(UINT16(m.handle), m.p_data, m.len, &d.l2c_write.len);
    // Partly queued data counts as success: if 400 of 1000 bytes were taken, the event says
    // success with length 400.
    if (rc == GAP_SUCCESS || d.l2c_write.len > 0) d.l2c_write.status = BTA_JV_SUCCESS;
  }
  // Read again, because the write itself may have filled the channel and raised a congestion
  // event.
  d.l2c_write.cong = p_cb->cong;
  p_cb->p_cback(BTA_JV_L2CAP_WRITE_EVT, &d);
}

// ---- RFCOMM sockets ----

void bta_jv_rfcomm_start_server(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_RFCOMM_SERVER& m = p_data->rfcomm_server;
  tBTA_JV_STATUS status = BTA_JV_FAILURE;
  tBTA_JV_RFC_CB* p_cb = nullptr;
  UINT8 sec_id = 0;
  {
    tBTA_JV_LOCK lock;
    // A server opens only on a channel the module allocated.
    if (m.local_scn >= 1 && m.local_scn <= BTA_JV_MAX_SCN && bta_jv_cb.scn[m.local_scn - 1])
      sec_id = bta_jv_alloc_sec_id();
  }
  UINT16 port = 0;
  if (sec_id != 0 &&
      BTM_SetSecurityLevel(FALSE, "JV PORT", sec_id, m.sec_mask, kSecPsmRfcomm, BTM_SEC_PROTO_RFCOMM, m.local_scn) &&
      RFCOMM_CreateConnection(sec_id, m.local_scn, TRUE, BTA_JV_DEF_RFC_MTU, bd_addr_any, &port,
                              port_mgmt_sr_cback) == PORT_RES_SUCCESS) {
    {
      tBTA_JV_LOCK lock;
      // Entered in the table under the lock, together with its callback and state, so that other
      // tasks do not see a half-filled block.
      p_cb = alloc_rfc_cb(port);
      if (p_cb) {
        p_cb->max_sess = m.max_session;
        p_cb->sec_id = sec_id;
        p_cb->p_cback = m.p_cback;
        p_cb->scn = m.local_scn;
        bta_jv_cb.port_cb[port - 1].state = BTA_JV_ST_SR_LISTEN;
        status = BTA_JV_SUCCESS;
      }
    }
    if (p_cb)
      set_port(port, port_event_sr_cback);
    else
      RFCOMM_RemoveServer(port);  // no free block: the port goes again
  }
  // Gives back the security id on each failure path. If none was allocated, sec_id is 0 and the
  // call does nothing.
  if (status != BTA_JV_SUCCESS) {
    tBTA_JV_LOCK lock;
    bta_jv_free_sec_id(&sec_id);
  }
  report_rfc_start(m.p_cback, BTA_JV_RFCOMM_START_EVT, status, p_cb, p_cb ? p_cb->sec_id : UINT8(0));
}

void bta_jv_rfcomm_connect(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_RFCOMM_CONNECT& m = p_data->rfcomm_connect;
  tBTA_JV_STATUS status = BTA_JV_FAILURE;
  tBTA_JV_RFC_CB* p_cb = nullptr;
  UINT8 sec_id = 0;
  {
    tBTA_JV_LOCK lock;
    sec_id = bta_jv_alloc_sec_id();
  }
  UINT16 port = 0;
  if (sec_id != 0 &&
      BTM_SetSecurityLevel(TRUE, "", sec_id, m.sec_mask, kSecPsmRfcomm, BTM_SEC_PROTO_RFCOMM, m.remote_scn) &&
      RFCOMM_CreateConnection(kUuidSerialPort, m.remote_scn, FALSE, BTA_JV_DEF_RFC_MTU, m.peer_bd_addr, &port,
                              port_mgmt_cl_cback) == PORT_RES_SUCCESS) {
    {
      tBTA_JV_LOCK lock;
      p_cb = alloc_rfc_cb(port);
      if (p_cb) {
        p_cb->sec_id = sec_id;
        // Channel 0 keeps a client out of bta_jv_rfcomm_stop_server's search. max_sess stays at
        // the 1 that alloc_rfc_cb set.
        p_cb->scn = 0;
        p_cb->p_cback = m.p_cback;
        bta_jv_cb.port_cb[port - 1].state = BTA_JV_ST_CL_OPENING;
        status = BTA_JV_SUCCESS;
      }
    }
    if (p_cb)
      set_port(port, port_event_cl_cback);
    else
      RFCOMM_RemoveConnection(port);
  }
  if (status != BTA_JV_SUCCESS) {
    tBTA_JV_LOCK lock;
    bta_jv_free_sec_id(&sec_id);
  }
  report_rfc_start(m.p_cback, BTA_JV_RFCOMM_CL_INIT_EVT, status, p_cb, p_cb ? p_cb->sec_id : UINT8(0));
}

void bta_jv_rfcomm_close(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_RFCOMM_CLOSE& m = p_data->rfcomm_close;
  tBTA_JV_RFC_CB* p_cb = nullptr;
  tBTA_JV_PCB* p_pcb = nullptr;
  // The socket may have closed between the call and now.
  if (!bta_jv_rfc_lookup(m.handle, &p_cb, &p_pcb) || p_cb != m.p_cb || p_pcb != m.p_pcb) return;
  tBTA_JV_RFCOMM_CBACK* p_cback = p_cb->p_cback;
  UINT8 state = p_pcb->state;
  // An open session is closed through RFCOMM, and its event comes from the management callback. A
  // client still connecting is freed here directly. A server port that is not open is answered
  // with failure; bta_jv_rfcomm_stop_server is what ends a listening server.
  if (state == BTA_JV_ST_CL_OPEN || state == BTA_JV_ST_SR_OPEN) {
    {
      tBTA_JV_LOCK lock;
      // Set before the removal, so that a callback arriving during the call already sees a
      // requested close.
      p_pcb->state = state == BTA_JV_ST_CL_OPEN ? BTA_JV_ST_CL_CLOSING : BTA_JV_ST_SR_CLOSING;
    }
    if (RFCOMM_RemoveConnection(p_pcb->port_handle) == PORT_RES_SUCCESS) return;  // the close event follows
    tBTA_JV_LOCK lock;
    // RFCOMM refused, so the earlier state comes back; free_rfc_pcb chooses its removal call by
    // it.
    p_pcb->state = state;
  }
  tBTA_JV d{};
  if (state >= BTA_JV_ST_CL_OPENING && state <= BTA_JV_ST_CL_CLOSING) {
    d.rfc_close = {BTA_JV_SUCCESS, 0, p_cb->handle, FALSE};
    {
      tBTA_JV_LOCK lock;
      free_rfc_cb(p_cb);
    }
  } else {
    d.rfc_close = {BTA_JV_FAILURE, 0, p_cb->handle, FALSE};
  }
  if (p_cback) p_cback(BTA_JV_RFCOMM_CLOSE_EVT, &d);
}

void bta_jv_rfcomm_stop_server(tBTA_JV_MSG* p_data) {
  UINT8 scn = p_data->rfcomm_server.local_scn;
  // Client blocks have channel 0, so without this test the request could close one of them.
  if (scn == 0) return;
  for (tBTA_JV_RFC_CB& cb : bta_jv_cb.rfc_cb) {
    if (cb.handle == 0 || cb.scn != scn) continue;
    tBTA_JV_RFCOMM_CBACK* p_cback = cb.p_cback;
    tBTA_JV d{};
    // Filled in before free_rfc_cb, which removes the server's sessions along with its listening
    // port and zeroes the handle.
    d.rfc_close = {BTA_JV_SUCCESS, 0, cb.handle, FALSE};
    {
      tBTA_JV_LOCK lock;
      free_rfc_cb(&cb);
    }
    if (p_cback) p_cback(BTA_JV_RFCOMM_CLOSE_EVT, &d);
    return;
  }
}

void bta_jv_rfcomm_read(tBTA_JV_MSG*) {
  // Reads copy in the caller's task (BTA_JvRfcommRead); see bta_jv_l2cap_read.
  APPL_TRACE_WARNING("bta_jv_rfcomm_read: reads are not posted");
}

void bta_jv_rfcomm_write(tBTA_JV_MSG* p_data) {
  const tBTA_JV_API_RFCOMM_WRITE& m = p_data->rfcomm_write;
  tBTA_JV_RFC_CB* p_cb = nullptr;
  tBTA_JV_PCB* p_pcb = nullptr;
  if (!bta_jv_rfc_lookup(m.handle, &p_cb, &p_pcb) || p_cb != m.p_cb || p_pcb != m.p_pcb || p_cb->p_cback == nullptr)
    return;  // the socket closed after the write was posted
  BD_ADDR rem_bda{};
  UINT16 lcid = 0;
  // Needed for the peer's address, which the power manager takes to bring the link to active mode
  // before data is sent.
  PORT_CheckConnection(p_pcb->port_handle, rem_bda, &lcid);
  APPL_TRACE_DEBUG("call exit sniff mode in bta_jv_rfcomm_write %x:%x:%x:%x:%x:%x", rem_bda[0], rem_bda[1],
                   rem_bda[2], rem_bda[3], rem_bda[4], rem_bda[5]);
  bta_dm_pm_active(rem_bda);
  tBTA_JV d{};
  d.rfc_write = {BTA_JV_FAILURE, pcb_handle(p_pcb), m.req_id, 0, p_pcb->cong};
  if (!p_pcb->cong) {
    int rc = PORT_WriteData(p_pcb->port_handle, m.p_data, m.len, &d.rfc_write.len);
    // A port that fills up part way still counts as success if it took some bytes; the length
    // tells the caller where to resume. With nothing taken, the status stays BTA_JV_FAILURE.
    if (rc == PORT_RES_SUCCESS || (rc == PORT_RES_TX_FULL && d.rfc_write.len > 0)) d.rfc_write.status = BTA_JV_SUCCESS;
  }
  // Read again after the write, which may have changed the flow state.
  d.rfc_write.cong = p_pcb->cong;
  p_cb->p_cback(BTA_JV_RFCOMM_WRITE_EVT, &d);
}
