// The Java socket layer over RFCOMM. Requests of the client processes and
// the server's local events arrive on the client-interface server thread,
// the JV module's callbacks in the stack task; one lock of this layer is
// held for the whole of each handler. Every channel belongs to the client
// connection that made it: requests naming another client's channel find
// nothing.
#include "adaptation/btapp/btapp_bts.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <utility>
#include <mutex>

#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "adaptation/kvl-if/server/kvl_ifs_trace.h"
#include "adaptation/kvl-if/server/kvl_ifs_wrapper.h"
#include "bta/jv/bta_jv_api.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "platform/util/repeat_limit.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/rfcomm/port_api.h"

namespace {

constexpr int kNoHandle = -1;
// bta_hdl has three kinds of value: this one for no JV handle, BTS_PENDING_HDL while a server
// start or connect is under way, and otherwise the handle the JV module reported.
constexpr UINT32 kNoBta = 0xFFFFFFFFu;
// A phdl with this value is how the handlers below tell that no RFCOMM connection is up.
constexpr UINT16 kNoPort = 0xFFFF;
// Upper limit for the peer_mtu of an offered receive area and for the length of a copied block.
constexpr UINT16 kRxRoom = 4112 - BTS_RX_OFFSET - 8;  // behind the offset in a pool-3 buffer
// Must differ from kNoHandle and from any real control handle, since the owner test compares it
// with ctrl_hdl values.
constexpr int kAnyOwner = -2;

// One bound port, listener or outgoing connection. listen_sock tells a listener (not -1) from the
// rest. An accepted connection has no record of its own: it shares the listener's, so phdl,
// data_hdl and data_sock come and go while listen_sock stays.
struct tBTS_CHAN {
  int32_t ctrl_hdl = kNoHandle;
  // 0 means no port was allocated. The client interface calls take it relative to
  // KVLIF_DYN_PORT_FIRST.
  uint16_t kvlifport = 0;
  uint8_t type = 0;
  int32_t data_hdl = kNoHandle;
  uint32_t bta_hdl = kNoBta;
  uint16_t phdl = kNoPort;
  // 0 until read_port learns it. rfc_setup_rx_buf refuses to offer an area while it is 0.
  uint16_t peer_mtu = 0;
  uint8_t sec_id = 0xFF;
  uint8_t use_co = 0xFF;
  // For a listener the locally reserved server channel, for an outgoing connection the peer's,
  // which must not be given to stop_server.
  int32_t scn = -1;
  int32_t rc_chan = -1;
  int32_t listen_sock = -1;
  int32_t data_sock = -1;
  // Set when the client cancels a listener whose connection is still up. The server is then
  // stopped when that connection is closed or acknowledged as gone.
  uint32_t lstpnd = 0;
  // Buffers the JV module refused, failed or sent in part. They stay counted in tx_q and go out
  // again through flush_congested.
  tGKI_BUF_QUEUE cong_q{};
  // Writes handed to the JV module, oldest first, with their request ids
  // (the id names the buffer; no pointer travels in 32 bits).
  std::deque<std::pair<uint32_t, BT_HDR*>> in_flight;
  uint32_t next_req = 1;
  // Buffers held for the direction to the peer: the offered area, the writes in flight and those
  // in cong_q. It is compared with BTS_MAX_TX_Q to stop reading the client's socket.
  int32_t tx_q = 0;
  // The pool buffer whose payload area is currently offered to the client interface for the
  // socket's next bytes, or null when none is offered.
  BT_HDR* tx_buf = nullptr;
  int32_t tx_q_max = 0;
  int32_t rx_q = 0;
  int32_t rx_q_max = 0;
  // The peer's flow is off while the data socket's queue drains.
  bool held = false;
  // The data socket went away and this layer closed the connection: its
  // close is the client's disconnect indication.
  bool data_lost = false;
};

// A list, because handlers keep tBTS_CHAN pointers and adding or erasing other channels must not
// move them. count is kept in step by bts_chan_alloc and bts_chan_free, so channels must be added
// and removed through those two.
struct tBTS_MAIN {
  std::list<tBTS_CHAN> chans;
  int count = 0;
};
tBTS_MAIN bts_main;
// Recursive: disconnecting a data path delivers the returned receive
// buffer to this layer's own callback on the same thread.
std::recursive_mutex bts_mutex;
using Lock = std::lock_guard<std::recursive_mutex>;

// Indexed by the event number, so the order must follow the event values. A missing entry would
// shift the names after it.
const char* const jv_evt[] = {
    "BTA_JV_ENABLE_EVT",          "BTA_JV_SET_DISCOVER_EVT",   "BTA_JV_LOCAL_ADDR_EVT",     "BTA_JV_LOCAL_NAME_EVT",
    "BTA_JV_REMOTE_NAME_EVT",     "BTA_JV_SET_ENCRYPTION_EVT", "BTA_JV_GET_SCN_EVT",        "BTA_JV_GET_PSM_EVT",
    "BTA_JV_DISCOVERY_COMP_EVT",  "BTA_JV_SERVICES_LEN_EVT",   "BTA_JV_SERVICE_SEL_EVT",    "BTA_JV_CREATE_RECORD_EVT",
    "BTA_JV_UPDATE_RECORD_EVT",   "BTA_JV_ADD_ATTR_EVT",       "BTA_JV_DELETE_ATTR_EVT",    "BTA_JV_CANCEL_DISCVRY_EVT",
    "BTA_JV_L2CAP_OPEN_EVT",      "BTA_JV_L2CAP_CLOSE_EVT",    "BTA_JV_L2CAP_START_EVT",    "BTA_JV_L2CAP_CL_INIT_EVT",
    "BTA_JV_L2CAP_DATA_IND_EVT",  "BTA_JV_L2CAP_CONG_EVT",     "BTA_JV_L2CAP_READ_EVT",     "BTA_JV_L2CAP_RECEIVE_EVT",
    "BTA_JV_L2CAP_WRITE_EVT",     "BTA_JV_RFCOMM_OPEN_EVT",    "BTA_JV_RFCOMM_CLOSE_EVT",   "BTA_JV_RFCOMM_START_EVT",
    "BTA_JV_RFCOMM_CL_INIT_EVT",  "BTA_JV_RFCOMM_DATA_IND_EVT", "BTA_JV_RFCOMM_CONG_EVT",   "BTA_JV_RFCOMM_READ_EVT",
    "BTA_JV_RFCOMM_WRITE_EVT",    "BTA_JV_MAX_EVT"};
const char* jv_evt_name(unsigned e) { return e < sizeof(jv_evt) / sizeof(jv_evt[0]) ? jv_evt[e] : "?"; }

// Only logs. Execution goes on after it, so a handler that cannot continue has to return by
// itself.
#define BTS_ASSERT(reason, value)                                                                             \
  KVLIF_ERROR_AS(__func__, "### ASSERT : %s line %d %s (%d) ###", "adaptation/btapp/btapp_bts", __LINE__, reason, \
                 int(value))

void bts_chan_dump_all() {
  KVLIF_TRACE_AS("bts_chan_dump_all", "### channel list ###");
  for (const tBTS_CHAN& c : bts_main.chans)
    KVLIF_TRACE_AS("bts_chan_dump_all",
                   "type %d, data_hdl %d, bta_hdl %d, scn %d, phdl %d, lstpnd %d, listen_sock %d, data_sock %d",
                   c.type, c.data_hdl, int(c.bta_hdl), c.scn, c.phdl, int(c.lstpnd), c.listen_sock, c.data_sock);
}

// Whether the key matches channel c (Found); an unknown key matches none.
enum class Match { No, Found, BadKey };
// The value is 64 bits wide so that signed and unsigned fields compare without wrapping: a bta_hdl
// of 0xFFFFFFFF becomes 4294967295 and does not equal a value of -1.
Match bts_chan_matches(const tBTS_CHAN& c, int key, int64_t value) {
  bool m = false;
  switch (key) {
    // Keys 0 and 1 split the same rc_chan number by role: 0 finds a listener, 1 a channel without
    // a listening socket.
    case 0: m = c.rc_chan == value && c.listen_sock != -1; break;
    case 1: m = c.rc_chan == value && c.listen_sock == -1; break;
    case 2: m = c.data_hdl == value; break;
    case 3: m = int64_t(c.bta_hdl) == value; break;
    // A listener with an accepted connection is found by either of its sockets.
    case 4: m = c.listen_sock == value || c.data_sock == value; break;
    case 5: m = c.scn == value; break;
    case 6: m = c.kvlifport == value; break;
    default: return Match::BadKey;
  }
  return m ? Match::Found : Match::No;
}

// The first channel, oldest first, that the key matches and that belongs
// to owner (kAnyOwner: any client).
tBTS_CHAN* bts_chan_find_by_key(int key, int64_t value, int owner = kAnyOwner) {
  for (tBTS_CHAN& c : bts_main.chans) {
    // Another client's channel is passed over rather than ending the search, so the same socket
    // number in two processes does not hide the caller's own channel.
    if (owner != kAnyOwner && c.ctrl_hdl != owner) continue;
    const Match m = bts_chan_matches(c, key, value);
    if (m == Match::BadKey) {
      BTS_ASSERT("invalid key", key);
      return nullptr;
    }
    if (m == Match::Found) return &c;
  }
  return nullptr;
}

// The channel's queue figures and their maxima, from what it counted.
void bts_note_queues(tBTS_CHAN* c) {
  // The maxima only grow during a channel's life, even when tx_q goes back to 0 on a close.
  if (c->tx_q > c->tx_q_max) c->tx_q_max = c->tx_q;
  if (c->rx_q > c->rx_q_max) c->rx_q_max = c->rx_q;
  KVLIF_TRACE_AS("bts_log_tstamps_us", "[%s] ts %10d, bta hdl %d, diff %08d, tx_q %d (%d), rx_q %d (%d)",
                 "update stats", 0, int(c->bta_hdl), 0, c->tx_q, c->tx_q_max, c->rx_q, c->rx_q_max);
}

// The same with RFCOMM's receive queue read first: in the stack task only,
// since the port is the stack's.
void bts_update_stats(tBTS_CHAN* c) {
  tPORT_QUEUE_STATUS qs{};
  // Without a port, or when the query fails, rx_q keeps its last figure.
  if (c->phdl != kNoPort && PORT_GetQueueStatus(c->phdl, &qs) == PORT_RES_SUCCESS) c->rx_q = qs.in_queue_size;
  bts_note_queues(c);
}

// The new channel has only its owner and an initialised cong_q. The other fields hold their "none"
// values, and the caller fills in port, sockets and handle.
tBTS_CHAN* bts_chan_alloc(int ctrl_hdl) {
  tBTS_CHAN& c = bts_main.chans.emplace_back();
  c.ctrl_hdl = ctrl_hdl;
  GKI_init_q(&c.cong_q);
  ++bts_main.count;
  KVLIF_TRACE_AS("bts_chan_alloc", "success (tot %d)", bts_main.count);
  return &c;
}

// Takes back the offered receive buffer only. Writes in flight and buffers in cong_q stay where
// they are until bts_chan_free releases them. who is the function name shown in the log.
void free_left_over_rx_buf(tBTS_CHAN* c, const char* who) {
  if (c->tx_q > 0 && c->tx_buf) {
    KVLIF_TRACE_AS(who, "tx_q:%d, GKI_free:%p, free left over tx_q buffer", c->tx_q, static_cast<void*>(c->tx_buf));
    // The area must not be read into once it is freed.
    if (c->data_hdl != kNoHandle) KVL_IF_SetupRxBuf(c->data_hdl, nullptr, 0);
    GKI_freebuf(c->tx_buf);
    c->tx_buf = nullptr;
    c->tx_q = 0;
  }
}

// Releases everything the record owns and then the record, so c is invalid afterwards and callers
// copy out what they still need. It closes neither the JV connection nor the data path and stops
// no server: callers do that first, while the handles are still in the record.
void bts_chan_free(tBTS_CHAN* c) {
  KVLIF_TRACE_AS("bts_chan_free", "p = 0x%x, tx_q:%d, tx_buf:%p", unsigned(uintptr_t(c)), c->tx_q,
                 static_cast<void*>(c->tx_buf));
  free_left_over_rx_buf(c, "bts_chan_free");
  c->tx_q = 0;
  c->tx_buf = nullptr;
  // on_con_req can get here with port 0 when no port was free, and then there is nothing to
  // cancel. The listener goes before the port, so the number is not free for others while a
  // listener still uses it.
  if (c->kvlifport) {
    KVL_IF_CancelListener(c->ctrl_hdl, SUB_BTS, c->kvlifport - KVLIF_DYN_PORT_FIRST);
    wrp_free_dynamicport(SUB_BTS, c->kvlifport);
  }
  for (auto& f : c->in_flight) GKI_freebuf(f.second);
  c->in_flight.clear();
  while (void* b = GKI_dequeue(&c->cong_q)) {
    KVLIF_ERROR_AS("bts_chan_free", "free congested buffer [%x]", unsigned(uintptr_t(b)));
    GKI_freebuf(b);
  }
  // Copied because the log line below prints the handle after the record is erased.
  UINT32 hdl = c->bta_hdl;
  // The caller has a pointer, not an iterator, so the node is found by its address.
  for (auto it = bts_main.chans.begin(); it != bts_main.chans.end(); ++it)
    if (&*it == c) {
      bts_main.chans.erase(it);
      break;
    }
  --bts_main.count;
  KVLIF_TRACE_AS("bts_chan_free", "success, bta hdl %d (tot %d)", int(hdl), bts_main.count);
  bts_chan_dump_all();
}

// p must be the array that w writes into. The length sent is what was written, not the size of the
// array.
void send_ctrl(int hdl, uint16_t id, const uint8_t* p, const kvl::ByteWriter& w) {
  KVL_IF_CtrlSend(hdl, SUB_BTS, id, p, uint16_t(w.size()));
}

void send_listen_rsp(int hdl, int32_t rc_chan, uint8_t scn, uint32_t bta_hdl, int32_t status, int32_t lsock) {
  // 4 + 1 + 4 + 4 + 4 bytes: rc_chan, scn, JV handle, status, listening socket. Failures are sent
  // with scn 0xFF, handle kNoBta and status 1.
  uint8_t p[17];
  kvl::ByteWriter w(p, sizeof(p));
  w.u32le(uint32_t(rc_chan)).u8(scn).u32le(bta_hdl).u32le(uint32_t(status)).u32le(uint32_t(lsock));
  send_ctrl(hdl, KVLIF_BTS_RFC_LISTEN_RSP, p, w);
}

// [0] status, [1..4] JV handle, [5..8] data port, [9..14] address most
// significant byte first, [15] rc_chan, [16..19] data socket.
void send_con_rsp(const tBTS_CHAN* c, uint8_t status, const BD_ADDR bd) {
  // 1 + 4 + 4 + 6 + 1 + 4 bytes. With a non-zero status the handle field is all ones and the
  // address all zeros, whatever the channel holds. Port, rc_chan and socket are sent in both
  // cases, so the client can tell which request failed.
  uint8_t p[20];
  kvl::ByteWriter w(p, sizeof(p));
  w.u8(status).u32le(status ? kNoBta : c->bta_hdl).u32le(c->kvlifport);
  static const BD_ADDR zero = {};
  w.bytes(status ? zero : bd, BD_ADDR_LEN).u8(uint8_t(c->rc_chan)).u32le(uint32_t(c->data_sock));
  send_ctrl(c->ctrl_hdl, KVLIF_BTS_RFC_CON_RSP, p, w);
}

void set_rfc_flow(tBTS_CHAN* c, bool on) {
  // Lets callers use this after a failed port lookup or after a close without testing for it.
  if (c->phdl == kNoPort) return;
  APPL_TRACE_EVENT(on ? "Set rfc flow on" : "Set rfc flow off until data socket up");
  PORT_FlowControl(c->phdl, on ? TRUE : FALSE);
}

// Returns 1 when the client's socket may be read further.
int rfc_setup_rx_buf(tBTS_CHAN* c) {
  // Offers a fresh pool buffer as the place where the client's next bytes are received, so
  // kvlif_bts_api_data_cb can pass that same buffer to the JV module without copying. c->data_hdl
  // must be set already. The callers here ignore the result: what stops the reading is the flow
  // switched off on the way.
  BT_HDR* b = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
  if (!b) {
    KVLIF_ERROR_AS("rfc_setup_rx_buf", "out of buffers");
    KVL_IF_SetupRxFlow(c->data_hdl, 0);
    return 0;
  }
  b->offset = BTS_RX_OFFSET;
  b->len = 0;
  // The area is offered with a length of peer_mtu, so one read fills at most one frame of the
  // peer. An unknown size (0) or one larger than the room in the buffer cannot be offered, and
  // reading stops instead.
  if (c->peer_mtu > kRxRoom || c->peer_mtu == 0) {
    BTS_ASSERT("rfcomm pool not tuned", c->peer_mtu);
    GKI_freebuf(b);
    KVLIF_ERROR_AS("rfc_setup_rx_buf", "out of buffers");
    KVL_IF_SetupRxBuf(c->data_hdl, nullptr, 0);
    KVL_IF_SetupRxFlow(c->data_hdl, 0);
    return 0;
  }
  c->tx_buf = b;
  ++c->tx_q;
  // Called on the client interface's thread too: the port is not read.
  bts_note_queues(c);
  // kvlif_bts_api_data_cb and on_rx_buf_pending recognise the offered buffer by recomputing this
  // address, so the three expressions must stay the same.
  uint8_t* area = reinterpret_cast<uint8_t*>(b + 1) + BTS_RX_OFFSET;
  if (KVL_IF_SetupRxBuf(c->data_hdl, area, c->peer_mtu) != KVL_IF_SUCCESS) {
    KVLIF_ERROR_AS("rfc_setup_rx_buf", "setup rx buffer failed");
    // Undoes the offer, so that tx_buf does not point to a freed buffer and tx_q does not count
    // it.
    c->tx_buf = nullptr;
    --c->tx_q;
    GKI_freebuf(b);
    return 0;
  }
  // The limit counts the buffer just offered. The buffer stays offered while the flow is off,
  // which is why on_cong can resume reading by switching the flow on, without a new offer.
  if (c->tx_q >= BTS_MAX_TX_Q) {
    APPL_TRACE_DEBUG(" %s Tx queue full, flow off on btahdl %d", "rfc_setup_rx_buf", int(c->bta_hdl));
    KVL_IF_SetupRxFlow(c->data_hdl, 0);
    return 0;
  }
  return 1;
}

// Port handle and the peer's frame size of a connection that opened.
void read_port(tBTS_CHAN* c, const char* who) {
  // Must run before an area is offered, since this is where peer_mtu comes from.
  c->phdl = BTA_JvRfcommGetPortHdl(c->bta_hdl);
  if (c->phdl == kNoPort) {
    KVLIF_ERROR_AS(who, "failed to get port handle, bta hdl %d", int(c->bta_hdl));
    BTS_ASSERT("port handle not set", c->bta_hdl);
  } else {
    KVLIF_TRACE_AS(who, "port handle %d", c->phdl);
    tPORT_QUEUE_STATUS qs{};
    // If the query fails, peer_mtu keeps the value it had: 0 on a new channel, or that of the
    // listener's previous connection.
    if (PORT_GetQueueStatus(c->phdl, &qs) == PORT_RES_SUCCESS) c->peer_mtu = qs.mtu_size;
  }
  KVLIF_TRACE_AS(who, "retrieved peer mtu = %d", c->peer_mtu);
  // No data socket is attached yet. bts_rfc_flow_on opens the flow again once one is.
  set_rfc_flow(c, false);
}

// Only for a channel that listens or did listen, because an outgoing one holds the peer's channel
// number in scn. The server is stopped before its number is given back, so the number cannot be
// reserved again under a running server.
void stop_server(tBTS_CHAN* c) {
  if (c->scn > 0) {
    BTA_JvRfcommStopServer(UINT8(c->scn));
    BTA_JvFreeSCN(UINT8(c->scn));
  }
}

void disconnect_data(tBTS_CHAN* c) {
  if (c->data_hdl == kNoHandle) return;
  int h = c->data_hdl;
  // data_hdl is cleared only after this call, because the returned receive buffer may be delivered
  // during it and on_rx_buf_pending finds the channel by data_hdl.
  KVL_IF_DisconnectDatapath(h);
  c->data_hdl = kNoHandle;
}

// ---- JV callbacks (stack task) ----

#define BTS_RX_ERROR(...) KVLIF_ERROR_AS("jw_if_rfcomm_cback", __VA_ARGS__)

void bts_tx_room(int dh);

// Hands what c's port holds to its data socket (stack task).
void forward_port_data(tBTS_CHAN* c) {
  // Kept for the log lines of the loop.
  const UINT32 handle = c->bta_hdl;
  if (c->data_hdl == kNoHandle) {
    // Nothing is read: the peer's bytes wait in RFCOMM, held by its flow
    // control, until the data socket is up or the connection closes.
    KVL_LOG_LIMITED(BTS_RX_ERROR, "### ASSERT : %s line %d %s (%d) ###", "adaptation/btapp/btapp_bts", __LINE__,
                    "data socket not up", int(c->bta_hdl));
    return;
  }
  if (c->held) return;  // the data socket's queue drains first
  // Every buffer the port holds: the port reports arrivals, not buffers,
  // so one left behind would wait for the next arrival.
  for (;;) {
    BT_HDR* b = nullptr;
    int st = PORT_Read(c->phdl, &b);
    if (st == PORT_RES_LINE_ERROR) {
      UINT16 errors = 0;
      tPORT_QUEUE_STATUS qs{};
      PORT_ClearError(c->phdl, &errors, &qs);
    }
    if (st != PORT_RES_SUCCESS) {
      KVLIF_ERROR_AS("jw_if_rfcomm_cback", "PORT_ReadData error status:%d", st);
      return;
    }
    // Success without a buffer means the port is empty, which is the normal way out of the loop.
    if (!b) return;
    APPL_TRACE_DEBUG("jv_forward_data_to_jni %d bytes on hdl %d", b->len, int(handle));
    // Taken after the read, so rx_q is what still waits in the port without this buffer.
    bts_update_stats(c);
    KVL_IF_SendData(c->data_hdl, reinterpret_cast<const uint8_t*>(b + 1) + b->offset, b->len);
    GKI_freebuf(b);
    if (kvl_ifs_tx_hold(c->data_hdl, KVL_IF_TX_HOLD_HIGH, KVL_IF_TX_HOLD_LOW, bts_tx_room)) {
      KVLIF_TRACE_AS("jw_if_rfcomm_cback", "rfc flow off while the data socket drains, bta hdl %d", int(handle));
      // The release by bts_tx_room counts only while held is set. It is posted to the stack task,
      // where this code runs too, so it cannot be handled before these lines are done.
      c->held = true;
      PORT_FlowControl(c->phdl, FALSE);
      return;
    }
  }
}

void forward_peer_data(UINT32 handle) {
  KVLIF_TRACE_AS("jw_if_rfcomm_cback", "BTA_JV_RFCOMM_DATA_IND_EVT bta hdl %d", int(handle));
  // The event names only the JV handle. For a listener that is the handle of its own record, so an
  // accepted connection's data is found the same way as an outgoing one's.
  tBTS_CHAN* c = bts_chan_find_by_key(3, handle);
  if (!c) {
    KVLIF_ERROR_AS("jw_if_rfcomm_cback", "chan not found");
    return;
  }
  forward_port_data(c);
}

// The peer's bytes flow again on the channel of data socket dh, in the
// stack task: RFCOMM's flow goes on and what the port already holds goes
// to the data socket at once. The port reports arrivals, not what it
// holds, and a peer that closed meanwhile sends nothing more: its port
// keeps what came before the close and reports the close (the client's
// disconnect indication) only once that is read. held: the channel was
// held back for a slow reader (else its data socket just came up; if the
// socket is held already, its release lets the peer flow).
void bts_rfc_flow_on(int dh, bool held) {
  // Posted rather than done here because the port may be touched in the stack task only. The task
  // captures the data handle, not the channel pointer, since the channel can be freed before the
  // task runs, and it looks the channel up again under the lock.
  btu_post_to_stack_task([dh, held] {
    Lock l(bts_mutex);
    tBTS_CHAN* c = bts_chan_find_by_key(2, dh);
    // A mismatch means the request is out of date. For example, the socket comes up and posts held
    // = false, but arriving data fills its queue first and sets c->held. This task then does
    // nothing, and the later one from bts_tx_room opens the flow.
    if (!c || c->held != held) return;
    c->held = false;
    if (c->phdl == kNoPort) return;
    if (held) KVLIF_TRACE_AS("bts_tx_room", "data socket drained, rfc flow on, bta hdl %d", int(c->bta_hdl));
    // On before the port is read: forward_port_data may fill the data socket again and switch the
    // flow off, and the reverse order would undo that.
    set_rfc_flow(c, true);
    forward_port_data(c);
  });
}

// The data socket's queue has room again (server thread).
void bts_tx_room(int dh) { bts_rfc_flow_on(dh, true); }

// Hands a buffer (its own data start and length) to the JV module.
void bts_write(tBTS_CHAN* c, BT_HDR* b) {
  // The entry is recorded before the call, so a completion has its id to find. On a refusal the
  // entry just added is the last one, so pop_back removes exactly that, and the buffer moves to
  // cong_q. tx_q does not change, because the caller counted the buffer already and it is still
  // waiting.
  uint32_t id = c->next_req++;
  c->in_flight.emplace_back(id, b);
  if (BTA_JvRfcommWrite(c->bta_hdl, id, reinterpret_cast<const UINT8*>(b + 1) + b->offset, b->len) != BTA_JV_SUCCESS) {
    c->in_flight.pop_back();
    GKI_enqueue(&c->cong_q, b);
  }
}

// Settles one write: the request id gives back the buffer, which then is either freed or goes to
// cong_q. Only a complete write lowers tx_q.
void on_write(const tBTA_JV_RFCOMM_WRITE& w) {
  APPL_TRACE_DEBUG("buffer transmitted (%x), status %d", unsigned(w.req_id), w.status);
  tBTS_CHAN* c = bts_chan_find_by_key(3, w.handle);
  if (!c) {
    BTS_ASSERT("chan not found", w.handle);
    return;
  }
  BT_HDR* b = nullptr;
  // Matched by id and not simply taken from the front, so the match does not depend on the order
  // of completions.
  for (auto it = c->in_flight.begin(); it != c->in_flight.end(); ++it)
    if (it->first == w.req_id) {
      b = it->second;
      c->in_flight.erase(it);
      break;
    }
  if (!b) {
    BTS_ASSERT("unknown write", w.req_id);
    return;
  }
  if (w.status == BTA_JV_SUCCESS && w.len < b->len) {
    // Part of it went out: the rest goes next, before anything newer.
    b->offset = UINT16(b->offset + w.len);
    // Example: of 1000 bytes, 600 went out. The offset moves on by 600 and the length becomes 400.
    // The buffer still counts in tx_q until its last byte is sent.
    b->len = UINT16(b->len - w.len);
    GKI_enqueue_head(&c->cong_q, b);
    return;
  }
  if (w.status == BTA_JV_SUCCESS) {
    GKI_freebuf(b);
    --c->tx_q;
    bts_update_stats(c);
    return;
  }
  KVLIF_TRACE_AS("jw_if_rfcomm_cback", "write failed due to %d, enqueue in congested queue", w.status);
  // Kept for another try. The next congestion event that reports room sends it with a new request
  // id.
  GKI_enqueue(&c->cong_q, b);
}

// Sends the waiting buffers in order until the queue is empty or the JV module refuses one. With
// A, B, C waiting and B refused, A is in flight and B goes back to the head, so the queue is again
// B, C.
void flush_congested(tBTS_CHAN* c) {
  while (BT_HDR* b = static_cast<BT_HDR*>(GKI_dequeue(&c->cong_q))) {
    KVLIF_TRACE_AS("jv_rfc_cong", "flow enabled, flush congested queue [p_buf = %p]", static_cast<void*>(b));
    uint32_t id = c->next_req++;
    c->in_flight.emplace_back(id, b);
    if (BTA_JvRfcommWrite(c->bta_hdl, id, reinterpret_cast<const UINT8*>(b + 1) + b->offset, b->len) !=
        BTA_JV_SUCCESS) {
      c->in_flight.pop_back();
      GKI_enqueue_head(&c->cong_q, b);
      return;
    }
  }
}

// Joins the two ends of the path to the peer: congestion in RFCOMM stops reading from the client's
// socket, and room in RFCOMM sends the waiting buffers before new bytes are let in.
void on_cong(const tBTA_JV_RFCOMM_CONG& g) {
  APPL_TRACE_DEBUG("jv_rfc_cong hdl %d, cong %d, status %d", int(g.handle), g.cong, g.status);
  tBTS_CHAN* c = bts_chan_find_by_key(3, g.handle);
  if (!c) {
    KVLIF_ERROR_AS("jv_rfc_cong", "chan not found");
    return;
  }
  if (g.cong) {
    if (c->data_hdl != kNoHandle) KVL_IF_SetupRxFlow(c->data_hdl, 0);
    return;
  }
  flush_congested(c);
  // flush_congested frees nothing itself, so tx_q can still be at the limit here. The flow goes on
  // only if an area is offered and the count is below the limit.
  if (c->data_hdl != kNoHandle && c->tx_buf && c->tx_q < BTS_MAX_TX_Q) KVL_IF_SetupRxFlow(c->data_hdl, 1);
}

// Shared by the server and client callbacks. A close the client asked for is answered with a
// confirmation, and any other with a disconnect indication. The channel is not freed here:
// on_disc_ind_ack or on_close_req does that.
void on_close(const tBTA_JV_RFCOMM_CLOSE& e, bool remote) {
  KVLIF_TRACE_AS("jw_if_rfcomm_close", "hdl %d, status %d, remotely initiated %d, result %d, port status %d",
                 int(e.handle), e.status, remote, e.status, int(e.port_status));
  tBTS_CHAN* c = bts_chan_find_by_key(3, e.handle);
  // Normal after the client closed an outgoing connection: on_close_req frees that channel at
  // once, and the JV event comes later.
  if (!c) {
    KVLIF_TRACE_AS("jw_if_rfcomm_close", "channel already disconnected");
    return;
  }
  free_left_over_rx_buf(c, "jw_if_rfcomm_close");
  c->tx_q = 0;
  // From here the channel counts as unconnected, so on_listen_cancel can stop the server directly
  // instead of marking it as pending.
  c->phdl = kNoPort;
  c->held = false;
  // A close for a lost data socket was not the client's request.
  if (c->data_lost) remote = true;
  c->data_lost = false;
  if (!remote) {
    uint8_t p[5];
    kvl::ByteWriter w(p, sizeof(p));
    w.u8(uint8_t(e.status)).u32le(e.handle);
    send_ctrl(c->ctrl_hdl, KVLIF_BTS_RFC_CLOSE_CFM, p, w);
    return;
  }
  KVLIF_TRACE_AS("jw_if_rfcomm_close", "scn  %d, sock %d", c->scn, c->listen_sock != -1 ? c->listen_sock : c->data_sock);
  // The listening socket names the channel to the client if there is one. After a listener cancel
  // it is -1, and the accepted connection's data socket is used.
  int32_t sock = c->listen_sock != -1 ? c->listen_sock : c->data_sock;
  if (c->listen_sock == -1 && c->data_sock == -1) BTS_ASSERT("no valid sockets", c->bta_hdl);
  uint8_t p[9];
  kvl::ByteWriter w(p, sizeof(p));
  w.u8(uint8_t(e.status)).u32le(uint32_t(c->scn)).u32le(uint32_t(sock));
  send_ctrl(c->ctrl_hdl, KVLIF_BTS_RFC_DISC_IND, p, w);
}

void jw_if_rfcomm_srv_cback(tBTA_JV_EVT event, tBTA_JV* p) {
  Lock l(bts_mutex);
  switch (event) {
    case BTA_JV_RFCOMM_START_EVT: {
      const tBTA_JV_RFCOMM_START& s = p->rfc_start;
      KVLIF_TRACE_AS("jw_if_rfcomm_srv_cback", "[BTA_JV_RFCOMM_START_EVT] start status: %d, handle:%d, security id: %d",
                     s.status, int(s.handle), s.sec_id);
      // The handle is not known before this event, so the channel is found by its pending mark.
      // With several pending, the oldest is taken.
      tBTS_CHAN* c = bts_chan_find_by_key(3, BTS_PENDING_HDL);
      if (!c) {
        BTS_ASSERT("chan not found", s.handle);
        return;
      }
      if (s.status == BTA_JV_SUCCESS) {
        c->bta_hdl = s.handle;
        c->sec_id = s.sec_id;
        send_listen_rsp(c->ctrl_hdl, c->rc_chan, uint8_t(c->scn), c->bta_hdl, 0, c->listen_sock);
      } else {
        KVLIF_ERROR_AS("jw_if_rfcomm_srv_cback", "failed with status %d", s.status);
        // Back to "no handle", which is the state on_listen requires, so the client can try to
        // listen on the same port again.
        c->bta_hdl = kNoBta;
        send_listen_rsp(c->ctrl_hdl, c->rc_chan, 0xFF, kNoBta, 1, c->listen_sock);
      }
      return;
    }
    case BTA_JV_RFCOMM_OPEN_EVT: {
      const tBTA_JV_RFCOMM_OPEN& o = p->rfc_open;
      KVLIF_TRACE_AS("jvapi_rfcomm_connect_ind", "jvapi_rfcomm_connect_ind, handle %d, status %d", int(o.handle),
                     o.status);
      tBTS_CHAN* c = bts_chan_find_by_key(3, o.handle);
      if (!c) {
        KVLIF_TRACE_AS("jvapi_rfcomm_connect_ind", "No listener channel found, disconnect connection");
        // Nobody would ever read from or close this connection otherwise.
        BTA_JvRfcommClose(o.handle);
        return;
      }
      read_port(c, "jvapi_rfcomm_connect_ind");
      // 1 + 4 + 6 + 4 bytes: status, JV handle, address, listening socket.
      uint8_t m[15];
      kvl::ByteWriter w(m, sizeof(m));
      w.u8(o.status).u32le(o.handle);
      // The address goes out last byte first: rem_bda[5] is sent first, rem_bda[0] last.
      // on_con_req reads its address in the same reversed order, but send_con_rsp sends it
      // unreversed.
      for (int i = BD_ADDR_LEN - 1; i >= 0; --i) w.u8(o.rem_bda[i]);
      w.u32le(uint32_t(c->listen_sock));
      // read_port left the peer's flow off. It stays off until on_con_ind_ack has connected the
      // data socket.
      send_ctrl(c->ctrl_hdl, KVLIF_BTS_RFC_CON_IND, m, w);
      return;
    }
    case BTA_JV_RFCOMM_CLOSE_EVT: on_close(p->rfc_close, p->rfc_close.async); return;
    case BTA_JV_RFCOMM_DATA_IND_EVT: forward_peer_data(p->data_ind.handle); return;
    case BTA_JV_RFCOMM_CONG_EVT: on_cong(p->rfc_cong); return;
    case BTA_JV_RFCOMM_WRITE_EVT: on_write(p->rfc_write); return;
    default: return;
  }
}

void jw_if_rfcomm_cl_cback(tBTA_JV_EVT event, tBTA_JV* p) {
  Lock l(bts_mutex);
  switch (event) {
    case BTA_JV_RFCOMM_CL_INIT_EVT: {
      const tBTA_JV_RFCOMM_CL_INIT& s = p->rfc_cl_init;
      KVLIF_TRACE_AS("jw_if_rfcomm_cl_cback", "CL init status: %d, handle:%d, security id: %d", s.status, int(s.handle),
                     s.sec_id);
      tBTS_CHAN* c = bts_chan_find_by_key(3, BTS_PENDING_HDL);
      if (!c) {
        BTS_ASSERT("chan not found", s.handle);
        return;
      }
      // From here on the events of this connection carry this handle, and lookups with key 3
      // depend on it being stored.
      c->bta_hdl = s.handle;
      c->sec_id = s.sec_id;
      c->use_co = s.use_co;
      return;
    }
    case BTA_JV_RFCOMM_OPEN_EVT: {
      const tBTA_JV_RFCOMM_OPEN& o = p->rfc_open;
      KVLIF_TRACE_AS("jw_if_rfcomm_cl_cback", "handle %d, status %d, bd %02x%02x%02x%02x%02x%02x", int(o.handle),
                     o.status, o.rem_bda[0], o.rem_bda[1], o.rem_bda[2], o.rem_bda[3], o.rem_bda[4], o.rem_bda[5]);
      tBTS_CHAN* c = bts_chan_find_by_key(3, o.handle);
      if (!c) {
        BTS_ASSERT("chan not found", o.handle);
        return;
      }
      if (o.status == BTA_JV_SUCCESS) {
        read_port(c, "jw_if_rfcomm_cl_cback");
        // For an outgoing connection the client connects its data socket to this layer, which
        // on_data_chan_ind reports. For an accepted one on_con_ind_ack connects to the client
        // instead. The listener is set up before the response goes out, because the client may
        // connect as soon as it reads it.
        KVL_IF_SetupListener(c->ctrl_hdl, SUB_BTS, c->kvlifport - KVLIF_DYN_PORT_FIRST);
      }
      send_con_rsp(c, o.status ? 1 : 0, o.rem_bda);
      return;
    }
    case BTA_JV_RFCOMM_CLOSE_EVT: on_close(p->rfc_close, p->rfc_close.async); return;
    case BTA_JV_RFCOMM_DATA_IND_EVT: forward_peer_data(p->data_ind.handle); return;
    case BTA_JV_RFCOMM_CONG_EVT: on_cong(p->rfc_cong); return;
    case BTA_JV_RFCOMM_WRITE_EVT: on_write(p->rfc_write); return;
    case BTA_JV_RFCOMM_READ_EVT: KVLIF_TRACE_AS("jw_if_rfcomm_cl_cback", "BTA_JV_RFCOMM_READ_EVT   FIXME "); return;
    default: return;
  }
}

void jvapi_if_dm_cback(tBTA_JV_EVT event, tBTA_JV*) {
  KVLIF_TRACE_AS("jvapi_if_dm_cback", "#### jw_if_dm_cback ev %s ####", jv_evt_name(event));
}

// ---- client requests (server thread) ----

UINT16 sec_mask(bool server, int32_t auth, int32_t enc) {
  // Any non-zero auth or enc counts as set, and the two roles use different bits. With both set a
  // server gets 0x02 | 0x04 = 0x06 and a client 0x10 | 0x20 = 0x30.
  UINT16 m = 0;
  if (auth) m |= server ? 0x02 : 0x10;
  if (enc) m |= server ? 0x04 : 0x20;
  return m;
}

void on_bind(int hdl, kvl::ByteReader& r) {
  int32_t rc_chan = int32_t(r.u32le());
  int32_t sock = int32_t(r.u32le());
  // The port map takes 0 as free; a socket id of 0 still owns its port.
  int port = wrp_alloc_dynamicport(SUB_BTS, sock ? sock : -1);
  int32_t status = 0;
  if (port < 0) {
    KVLIF_ERROR_AS("bts_rfcomm_bind_req", "no ports available");
    status = 1;
    // The response then carries status 1 and port 0, and no channel is created.
    port = 0;
  } else {
    // The channel so far has an owner, a port and an rc_chan, but no socket. on_listen finds it by
    // the port that this response reports.
    tBTS_CHAN* c = bts_chan_alloc(hdl);
    c->rc_chan = rc_chan;
    c->kvlifport = uint16_t(port);
  }
  uint8_t p[12];
  kvl::ByteWriter w(p, sizeof(p));
  w.u32le(uint32_t(status)).u32le(uint32_t(port)).u32le(uint32_t(sock));
  send_ctrl(hdl, KVLIF_BTS_RFC_BIND_RSP, p, w);
}

// Turns a bound port into a listener. The response is sent from here only on failure. After a
// successful start it waits for BTA_JV_RFCOMM_START_EVT, which brings the handle.
void on_listen(int hdl, kvl::ByteReader& r) {
  int32_t want = int32_t(r.u32le());
  int32_t auth = int32_t(r.u32le()), enc = int32_t(r.u32le()), master = int32_t(r.u32le());
  int32_t lsock = int32_t(r.u32le());
  int32_t port = int32_t(r.u32le());
  BOOLEAN dynamic = FALSE;
  // A wish outside 1 to 255 is passed as 0, so 300 asks for a dynamic number instead of being cut
  // to 44.
  int scn = BTA_JvReserveSCN(want > 0 && want <= 0xFF ? UINT8(want) : 0, &dynamic);
  if (!dynamic)
    KVLIF_TRACE_AS("bts_rfcomm_listen_req", "Allocated supplied server channel %d", scn);
  else
    KVLIF_TRACE_AS("bts_rfcomm_listen_req", "Allocated dynamic server channel %d (supplied %d)", scn, want);
  tBTS_CHAN* c = bts_chan_find_by_key(6, port, hdl);
  // A channel that already has a handle, pending or real, is listening or starting and is not
  // started twice. The number reserved above must be given back on this path.
  if (!c || c->bta_hdl != kNoBta) {
    BTS_ASSERT("bts chan not found", port);
    if (scn > 0) BTA_JvFreeSCN(UINT8(scn));
    return;
  }
  if (scn <= 0) {
    KVLIF_ERROR_AS("bts_rfcomm_listen_req", "no server channel free");
    send_listen_rsp(hdl, c->rc_chan, 0xFF, kNoBta, 1, lsock);
    return;
  }
  c->scn = scn;
  c->listen_sock = lsock;
  // Set before the start call, since the start event finds the channel by this mark. The event is
  // handled after this handler, as its callback needs the same lock.
  c->bta_hdl = BTS_PENDING_HDL;
  bts_chan_dump_all();
  UINT16 mask = sec_mask(true, auth, enc);
  UINT8 role = master ? 0 : 1;
  KVLIF_TRACE_AS("bts_rfcomm_listen_req", "start rfcomm server on scn %d, role %d, sec_mask 0x%x, kvlifport %d", scn,
                 role, mask, c->kvlifport);
  tBTA_JV_STATUS st = BTA_JvRfcommStartServer(mask, role, UINT8(scn), 1, jw_if_rfcomm_srv_cback);
  if (st != BTA_JV_SUCCESS) {
    KVLIF_ERROR_AS("bts_rfcomm_listen_req", "start server failed due to %d", st);
    // Saved because the response follows after the channel is freed. Only the number is released
    // here, as no server came up that stop_server would have to stop.
    int32_t rc = c->rc_chan;
    BTA_JvFreeSCN(UINT8(scn));
    bts_chan_free(c);
    send_listen_rsp(hdl, rc, 0xFF, kNoBta, 1, lsock);
  }
}

// The client accepts an incoming connection. This layer connects to the client's data listener,
// offers a receive area and then lets the peer send.
void on_con_ind_ack(int hdl, kvl::ByteReader& r) {
  uint32_t bta = r.u32le();
  tBTS_CHAN* c = bts_chan_find_by_key(3, bta, hdl);
  // Every channel that is still starting carries BTS_PENDING_HDL, so a request with that value
  // would match one without a connection.
  if (!c || bta == BTS_PENDING_HDL) {
    BTS_ASSERT("chan not found", bta);
    return;
  }
  int dh = kNoHandle;
  if (KVL_IF_ConnectDatapath(hdl, &dh, SUB_BTS, c->kvlifport - KVLIF_DYN_PORT_FIRST) != KVL_IF_SUCCESS) {
    BTS_ASSERT("no acceptor setup", c->kvlifport);
    return;
  }
  // Another process could have taken the client's listening name first.
  if (!kvl_ifs_peer_is_owner(dh, SUB_BTS, hdl)) {
    KVLIF_ERROR_AS("bts_rfcomm_con_ind_ack", "data listener on port %d is not the client's", c->kvlifport);
    KVL_IF_DisconnectDatapath(dh);
    return;
  }
  // Stored before the next two calls, because both work through it: the first offers the area on
  // it, the second finds the channel by it.
  c->data_hdl = dh;
  rfc_setup_rx_buf(c);
  bts_rfc_flow_on(dh, false);
}

// Starts an outgoing connection. The channel exists before the port is requested, so that
// send_con_rsp can report a failure from it. Success is reported later, from
// BTA_JV_RFCOMM_OPEN_EVT.
void on_con_req(int hdl, kvl::ByteReader& r) {
  uint8_t rscn = r.u8();
  BD_ADDR bd;
  // Byte by byte from the end: the first byte received becomes bd[5], the last bd[0].
  for (int i = BD_ADDR_LEN - 1; i >= 0; --i) bd[i] = r.u8();
  int32_t auth = int32_t(r.u32le()), enc = int32_t(r.u32le()), master = int32_t(r.u32le());
  int32_t dsock = int32_t(r.u32le());
  tBTS_CHAN* c = bts_chan_alloc(hdl);
  c->scn = rscn;
  c->rc_chan = rscn;
  c->data_sock = dsock;
  int port = wrp_alloc_dynamicport(SUB_BTS, dsock ? dsock : -1);
  // 0 tells bts_chan_free that there is no port to release.
  c->kvlifport = port < 0 ? 0 : uint16_t(port);
  c->bta_hdl = BTS_PENDING_HDL;
  bts_chan_dump_all();
  static const BD_ADDR zero = {};
  if (port < 0) {
    KVLIF_ERROR_AS("bts_rfcomm_connect_req", "no ports available");
    send_con_rsp(c, 1, zero);
    bts_chan_free(c);
    return;
  }
  UINT16 mask = sec_mask(false, auth, enc);
  UINT8 role = master ? 0 : 1;
  KVLIF_TRACE_AS("bts_rfcomm_connect_req",
                 "bts_rfcomm_connect_req : bd %02x%02x%02x%02x%02x%02x, sec_mask %x, role %d, scn %d, kvlifport %d",
                 bd[0], bd[1], bd[2], bd[3], bd[4], bd[5], mask, role, rscn, c->kvlifport);
  if (BTA_JvRfcommConnect(mask, role, rscn, bd, jw_if_rfcomm_cl_cback) != BTA_JV_SUCCESS) {
    send_con_rsp(c, 1, zero);
    bts_chan_free(c);
  }
}

// The channel is found by the socket, and scn serves the log only. An outgoing channel is gone
// when this returns. A listener stays for its next connection.
void on_close_req(int hdl, kvl::ByteReader& r) {
  int32_t scn = int32_t(r.u32le());
  int32_t sock = int32_t(r.u32le());
  KVLIF_TRACE_AS("bts_rfcomm_close", "scn %d, sock %d", scn, sock);
  tBTS_CHAN* c = bts_chan_find_by_key(4, sock, hdl);
  if (!c) {
    KVLIF_TRACE_AS("bts_rfcomm_close", "channel not found scn %d, sock %d", scn, sock);
    return;
  }
  if (c->bta_hdl == kNoBta) {
    KVLIF_TRACE_AS("bts_rfcomm_close", "rfcomm connection already closed");
  } else if (c->data_lost) {
    KVLIF_TRACE_AS("bts_rfcomm_close", "rfcomm connection closing since its data socket went");
  } else {
    KVLIF_TRACE_AS("bts_rfcomm_close", "close rfcomm connection");
    // A listening channel without a connection has only its server to stop.
    if (c->listen_sock == -1 || c->phdl != kNoPort) BTA_JvRfcommClose(c->bta_hdl);
  }
  // The cancelled listener's last connection is being closed, so the server can go now.
  if (c->lstpnd) {
    KVLIF_TRACE_AS("bts_rfcomm_close", "connection down, pending listener cancel found");
    stop_server(c);
    c->lstpnd = 0;
  }
  disconnect_data(c);
  if (c->listen_sock == -1) {
    bts_chan_free(c);
    return;
  }
  // phdl is left alone: the JV module's close event resets it when the connection is really down.
  c->data_sock = -1;
}

// The client has seen the disconnect indication. The record is freed, or for a listener that was
// not cancelled, made ready for the next connection.
void on_disc_ind_ack(int hdl, kvl::ByteReader& r) {
  // The byte is not used, but it has to be read so that the fields behind it line up: 1 + 4 + 4 =
  // 9 bytes.
  r.u8();
  int32_t rscn = int32_t(r.u32le());
  int32_t sock = int32_t(r.u32le());
  KVLIF_TRACE_AS("bts_rfcomm_disc_ind_ack", "scn remote %d", rscn);
  tBTS_CHAN* c = bts_chan_find_by_key(4, sock, hdl);
  if (!c) {
    KVLIF_TRACE_AS("bts_rfcomm_disc_ind_ack", "bts channel already closed");
    return;
  }
  disconnect_data(c);
  // Tested before listen_sock, which is -1 in this case too. The plain free below would leave the
  // server running.
  if (c->lstpnd) {
    KVLIF_TRACE_AS("bts_rfcomm_disc_ind_ack", "connection down, pending listener cancel found");
    stop_server(c);
    bts_chan_free(c);
    return;
  }
  if (c->listen_sock == -1) {
    bts_chan_free(c);
    return;
  }
  c->phdl = kNoPort;
  c->data_sock = -1;
}

void on_listen_cancel(int hdl, kvl::ByteReader& r) {
  r.u32le();
  int32_t sock = int32_t(r.u32le());
  tBTS_CHAN* c = bts_chan_find_by_key(4, sock, hdl);
  if (!c) {
    BTS_ASSERT("chan not found", sock);
    return;
  }
  bts_chan_dump_all();
  if (c->phdl != kNoPort) {
    // From now on the client finds the channel by its data socket, and the close paths treat it as
    // a channel to be freed, not kept.
    c->listen_sock = -1;
    c->lstpnd = 1;
    KVLIF_TRACE_AS("bts_rfcomm_listen_cancel",
                   "active connection for this port, mark channel and remove server once connection is closed");
    return;
  }
  stop_server(c);
  bts_chan_free(c);
}

// Tells the listener's channel which socket the client gave to the accepted connection. Close
// requests and disconnect acknowledgements that name the data socket depend on it.
void on_notify_dsock(int hdl, kvl::ByteReader& r) {
  int32_t lsock = int32_t(r.u32le());
  int32_t dsock = int32_t(r.u32le());
  KVLIF_TRACE_AS("bts_rfcomm_lst_notify_dsock", "listen_fd %d, dsock %d", lsock, dsock);
  tBTS_CHAN* c = bts_chan_find_by_key(4, lsock, hdl);
  if (!c) {
    BTS_ASSERT("ch not found", lsock);
    return;
  }
  c->data_sock = dsock;
}

void on_data_chan_ind(int hdl, kvl::ByteReader& r) {
  uint16_t sub_port = r.u16le();
  int dh = int(r.u32le());
  // The event carries the sub-port, while the channel stores the whole port number, so it is
  // converted before the lookup.
  tBTS_CHAN* c = bts_chan_find_by_key(6, wrp_getport(SUB_BTS, sub_port), hdl);
  if (!c) {
    KVLIF_TRACE_AS("bts_data_chan_ind", "bts channel already closed");
    return;
  }
  c->data_hdl = dh;
  KVLIF_TRACE_AS("bts_data_chan_ind", "channel connected, data hdl %d", dh);
  // Offered before the peer's flow goes on, as in on_con_ind_ack. read_port ran at the open event,
  // so peer_mtu is known by now.
  rfc_setup_rx_buf(c);
  bts_rfc_flow_on(dh, false);
}

// No control handle is passed, so the lookup is by data handle alone. When this layer disconnects
// through disconnect_data and clears the handle, a later event finds no channel and ends here.
void on_data_ch_disc_ind(kvl::ByteReader& r) {
  r.u16le();
  int dh = int(r.u32le());
  KVLIF_TRACE_AS("bts_data_ch_disc_ind", "disconnected hdl %d", dh);
  tBTS_CHAN* c = bts_chan_find_by_key(2, dh);
  if (!c) {
    KVLIF_TRACE_AS("bts_data_ch_disc_ind", "bts channel already closed");
    return;
  }
  c->data_hdl = kNoHandle;
  c->held = false;
  // The peer must not go on sending into a socket that is gone: its
  // connection closes now, and the client hears of it as of a peer's close.
  if (c->phdl != kNoPort && c->bta_hdl != kNoBta && c->bta_hdl != BTS_PENDING_HDL && !c->data_lost) {
    KVLIF_TRACE_AS("bts_data_ch_disc_ind", "data socket gone, close rfcomm connection");
    c->data_lost = true;
    PORT_FlowControl(c->phdl, FALSE);
    BTA_JvRfcommClose(c->bta_hdl);
  }
}

void on_rx_buf_pending(kvl::ByteReader& r) {
  int dh = int(r.u32le());
  uint64_t lo = r.u32le(), hi = r.u32le();
  // The address arrives as two 32-bit halves, low half first: 0x00001000 and 0x0000007f give
  // 0x7f00001000.
  uintptr_t area = uintptr_t(lo | (hi << 32));
  tBTS_CHAN* c = bts_chan_find_by_key(2, dh);
  if (!c || c->tx_q <= 0 || !c->tx_buf) return;
  // Only the area this layer offered is freed, whatever the event says.
  if (area != uintptr_t(reinterpret_cast<uint8_t*>(c->tx_buf + 1) + BTS_RX_OFFSET)) return;
  KVLIF_TRACE_AS("bts_rx_buf_pending", "free rx buf %p, GKI_free:%p", reinterpret_cast<void*>(area),
                 static_cast<void*>(c->tx_buf));
  GKI_freebuf(c->tx_buf);
  c->tx_buf = nullptr;
  // The buffer was counted when it was offered and never became a write, so it leaves the count
  // here.
  --c->tx_q;
}

void bts_chan_free_all(int hdl) {
  KVLIF_TRACE_AS("bts_chan_free_all", "bts_chan_free_all hdl %d", hdl);
  // The search restarts from the front after each channel, because bts_chan_free erases the
  // element a running loop would stand on.
  for (;;) {
    tBTS_CHAN* c = nullptr;
    for (tBTS_CHAN& x : bts_main.chans)
      if (x.ctrl_hdl == hdl) {
        c = &x;
        break;
      }
    if (!c) break;
    KVLIF_TRACE_AS("bts_chan_free_all", "free resources, bta hdl %d, data hdl %d", int(c->bta_hdl), c->data_hdl);
    // A listener, cancelled or not, needs its server stopped, and its connection closed only if
    // one is up. Any other channel needs just the close.
    if (c->listen_sock != -1 || c->lstpnd) {
      if (c->phdl != kNoPort && c->bta_hdl != kNoBta) BTA_JvRfcommClose(c->bta_hdl);
      stop_server(c);
    } else if (c->bta_hdl != kNoBta) {
      BTA_JvRfcommClose(c->bta_hdl);
    }
    // While the record still exists, so that a receive buffer returned during the disconnect finds
    // its channel.
    disconnect_data(c);
    bts_chan_free(c);
  }
  KVLIF_TRACE_AS("bts_chan_free_all", "done");
}

// Layout lengths of the client's requests.
uint16_t request_len(uint16_t id) {
  // The sum of the fields each handler reads, for example 1 + 6 + 4 * 4 = 23 for a connect
  // request. A handler that reads another field needs its entry raised.
  switch (id) {
    case KVLIF_BTS_RFC_BIND_REQ: return 8;
    case KVLIF_BTS_RFC_LISTEN_REQ: return 24;
    case KVLIF_BTS_RFC_LISTEN_CANCEL: return 8;
    case KVLIF_BTS_RFC_CON_IND_ACK: return 4;
    case KVLIF_BTS_RFC_CON_REQ: return 23;
    case KVLIF_BTS_RFC_CLOSE: return 8;
    case KVLIF_BTS_RFC_DISC_IND_ACK: return 9;
    case KVLIF_BTS_RFC_LST_NOTIFY_DSOCK: return 8;
    case KVLIF_DATA_CHAN_IND: return 6;
    case KVLIF_DATA_CH_DISC_IND: return 6;
    case KVLIF_DISC_RX_BUF_PENDING: return 12;
    // Attach and detach events have no fields that are read here, so any length passes.
    default: return 0;
  }
}

void kvlif_bts_api_ctrl_cb(int hdl, uint16_t id, const uint8_t* p, uint16_t len) {
  // Checked once here, so the handlers read their fields without testing for the end. A longer
  // message is accepted and the rest ignored.
  if (len < request_len(id)) {
    KVLIF_ERROR_AS("kvlif_bts_api_ctrl_cb", "%s dropped: %d bytes, %d needed", dump_msg_id(id), len, request_len(id));
    return;
  }
  Lock l(bts_mutex);
  kvl::ByteReader r(p, len);
  switch (id) {
    case KVLIF_BTS_RFC_BIND_REQ: on_bind(hdl, r); return;
    case KVLIF_BTS_RFC_LISTEN_REQ: on_listen(hdl, r); return;
    case KVLIF_BTS_RFC_LISTEN_CANCEL: on_listen_cancel(hdl, r); return;
    case KVLIF_BTS_RFC_CON_IND_ACK: on_con_ind_ack(hdl, r); return;
    case KVLIF_BTS_RFC_CON_REQ: on_con_req(hdl, r); return;
    case KVLIF_BTS_RFC_CLOSE: on_close_req(hdl, r); return;
    case KVLIF_BTS_RFC_DISC_IND_ACK: on_disc_ind_ack(hdl, r); return;
    case KVLIF_BTS_RFC_LST_NOTIFY_DSOCK: on_notify_dsock(hdl, r); return;
    case KVLIF_DATA_CHAN_IND: on_data_chan_ind(hdl, r); return;
    case KVLIF_DATA_CH_DISC_IND: on_data_ch_disc_ind(r); return;
    case KVLIF_DISC_RX_BUF_PENDING: on_rx_buf_pending(r); return;
    case KVLIF_SUBSYSTEM_ATTACHED:
      KVLIF_TRACE_AS("kvlif_bts_api_ctrl_cb", "client attached ctrl handle %d", hdl);
      return;
    case KVLIF_SUBSYSTEM_DETACHED:
      KVLIF_TRACE_AS("kvlif_bts_api_ctrl_cb", "client detached ctrl handle %d", hdl);
      // The client is gone without closing its channels, so its connections, servers, ports and
      // buffers are released here.
      bts_chan_free_all(hdl);
      return;
    default: KVLIF_TRACE_AS("kvlif_bts_api_ctrl_cb", "not implemented"); return;
  }
}

// One block from the client's socket on its way to the peer: it becomes a buffer for bts_write,
// and then a new area is offered for the next block.
void kvlif_bts_api_data_cb(int dh, const uint8_t* p, int len) {
  Lock l(bts_mutex);
  tBTS_CHAN* c = bts_chan_find_by_key(2, dh);
  if (!c) {
    BTS_ASSERT("channel not found", dh);
    return;
  }
  BT_HDR* b = c->tx_buf;
  // The bytes are in the area this layer offered, or (no area was up) in
  // the server's shared buffer, which is copied.
  if (!b || p != reinterpret_cast<uint8_t*>(b + 1) + BTS_RX_OFFSET) {
    if (len <= 0) return;
    BT_HDR* n = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
    // Covers both an empty pool and a block too large for one buffer. The block is dropped, and a
    // buffer that was obtained goes back.
    if (!n || len > kRxRoom) {
      KVLIF_ERROR_AS("kvlif_bts_api_data_cb", "out of buffers, %d bytes dropped", len);
      if (n) GKI_freebuf(n);
      return;
    }
    n->offset = BTS_RX_OFFSET;
    std::memcpy(reinterpret_cast<uint8_t*>(n + 1) + BTS_RX_OFFSET, p, size_t(len));
    // An offered buffer was counted in rfc_setup_rx_buf. This one was not, so it is counted here
    // and the completed write can lower tx_q in both cases.
    ++c->tx_q;
    b = n;
  } else {
    // The buffer now belongs to the write. Were it left in tx_buf, a close would free it while it
    // is in flight.
    c->tx_buf = nullptr;
  }
  b->len = UINT16(len);
  b->event = 0;
  b->layer_specific = 0;
  // Nothing to send. The buffer is returned and no new area is offered.
  if (len == 0) {
    GKI_freebuf(b);
    --c->tx_q;
    return;
  }
  APPL_TRACE_DEBUG("<-- bts-tx %d bytes on bta hdl %d [nocopy]", len, int(c->bta_hdl));
  bts_write(c, b);
  // After the write, so the count that is compared with the limit includes both the block just
  // passed on and the new area.
  rfc_setup_rx_buf(c);
}

}  // namespace

void btapp_bts_init() {
  stack_call_record("btapp_bts_init");
  {
    // Channels left from an earlier start are dropped before the callbacks are registered again.
    // The lock ends with this block and is not held during the two calls below.
    Lock l(bts_mutex);
    while (!bts_main.chans.empty()) bts_chan_free(&bts_main.chans.front());
  }
  KVL_IF_RegisterSubSystemMultiClnt(SUB_BTS, kvlif_bts_api_data_cb, kvlif_bts_api_ctrl_cb);
  BTA_JvEnable(jvapi_if_dm_cback);
}

int btapp_bts_convert_rc_chan_to_scn(int rc_chan) {
  Lock l(bts_mutex);
  // Key 0 matches listeners only, so an outgoing connection with the same number is not returned,
  // nor is a port that is bound but not listening yet.
  tBTS_CHAN* c = bts_chan_find_by_key(0, rc_chan);
  if (!c) {
    KVLIF_ERROR_AS("btapp_bts_convert_rc_chan_to_scn", "rc chan %d not found", rc_chan);
    return -1;
  }
  KVLIF_TRACE_AS("btapp_bts_convert_rc_chan_to_scn", "found scn %d", c->scn);
  return c->scn;
}

// Looks at all channels of all clients. The finding goes to the log, and the return value is 0 in
// every case.
int find_duplicates(int key, int64_t value) {
  Lock l(bts_mutex);
  int n = 0;
  for (const tBTS_CHAN& c : bts_main.chans) {
    const Match m = bts_chan_matches(c, key, value);
    if (m == Match::BadKey) {
      BTS_ASSERT("invalid key", key);
      return 0;
    }
    if (m == Match::Found) ++n;
  }
  if (n > 1) {
    KVLIF_TRACE_AS("find_duplicates", "### WARNING : Found duplicates for key %d, val %d ! ###", key, int(value));
    bts_chan_dump_all();
  }
  return 0;
}

int btapp_bts_channel_count() {
  Lock l(bts_mutex);
  return bts_main.count;
}
