// The picture-sharing service: its API, the application hash and the EIR
// check, the find-and-connect message on the GAP channel, the seven state
// handlers, the three timers, and the borrowed object push client and
// server with their callbacks.
#include <cstdio>
#include <cstring>
#include <functional>

#include "bta/busapp/bta_busapp_api.h"
#include "bta/busapp/bta_busapp_int.h"
#include "bta/dm/bta_dm_api.h"
#include "bta/fs/bta_fs_api.h"
#include "bta/dm/bta_dm_int.h"
#include "bta/op/bta_op_api.h"
#include "bta/op/bta_opc_api.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/utl.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/gap/gap_api.h"

// The hash's fixed initial value: the same on every handset that is to
// find the others.
UINT32 bta_busapp_hash_initval = 0x5A4E5456;

// One block serves one registered application. The push callbacks write opc_state and ops_state
// before they post, so a handler may find a module state newer than the message in its hand; the
// handlers therefore decide by the states and use the push messages as a wake-up.
tBUSAPP_CB bta_busapp_cb;

namespace {

#define FC_REQ 0x06
#define FC_RSP 0x80
// Has to hold the largest message bta_busapp_build_fc_msg can write: 13 bytes of framing and hash
// plus the application data, so 77 leaves room for 64 bytes of data.
#define FC_MAX 77
#define BUS_PSM 0x5AE1
#define BUS_SEC_ID 51
#define BUS_EIR_TYPE 0

void send(UINT8 event, tBTA_BUSAPP* p = nullptr) {
  if (bta_busapp_cb.p_cback) bta_busapp_cb.p_cback(event, p);
}

// Queues an event for the state handlers. The fill function runs before this returns, so lambdas
// may capture the caller's locals by reference. Without a buffer the event is dropped and the
// caller is not told.
void post(UINT16 event, const std::function<void(tBUSAPP_MSG*)>& fill = nullptr) {
  auto* p = static_cast<tBUSAPP_MSG*>(GKI_getbuf(sizeof(tBUSAPP_MSG)));
  if (!p) return;
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->hdr.event = event;
  if (fill) fill(p);
  bta_sys_sendmsg(p);
}

void peer_evt(UINT8 event) {
  tBTA_BUSAPP d{};
  std::memcpy(d.peer.name, bta_busapp_cb.peer_name, sizeof d.peer.name);
  bdcpy(d.peer.bd_addr, bta_busapp_cb.peer_addr);
  send(event, &d);
}

// ---- timers ----

void start_timer(UINT16 event, INT32 ms) {
  // The three timeouts share one timer entry, so starting one replaces whichever was running.
  bta_sys_stop_timer(&bta_busapp_cb.timer);
  bta_busapp_cb.timer.p_cback = nullptr;
  bta_sys_start_timer(&bta_busapp_cb.timer, event, ms);
}
void cancel_timer(UINT16 event) {
  TIMER_LIST_ENT& t = bta_busapp_cb.timer;
  if (!t.in_use || t.event != event) return;
  APPL_TRACE_DEBUG("Cancel timer for %s", event == EVT_TOUT_HASH_EX      ? "BTA_BUSAPP_SM_TOUT_HASH_EX_CONN_EVT"
                                          : event == EVT_TOUT_CONNECT_OPS ? "BTA_BUSAPP_SM_TOUT_CONNECT_OPS_EVT"
                                                                          : "BTA_BUSAPP_SM_TOUT_DISC_OPS_EVT");
  bta_sys_stop_timer(&t);
}

// ---- the borrowed object push modules ----

void bta_busapp_ops_cback(tBTA_OPS_EVT event, tBTA_OPS* p_data);
void bta_busapp_opc_cback(tBTA_OPC_EVT event, tBTA_OPC* p_data);

// Takes the push server over for the share. If another owner has it listening, its settings are
// saved and FL_OPS_TAKEN is set, so that restore can put it back. A server that is still not idle
// after that is busy and gives FALSE. TRUE means just that enabling has begun; BTA_OPS_ENABLE_EVT
// reports the end of it.
BOOLEAN enable_ops() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  APPL_TRACE_DEBUG("bta_busapp_enable_ops()");
  if (bta_ops_is_listen_state()) {
    bta_ops_get_config(&cb.ops_sec_mask, &cb.ops_formats, cb.ops_name, &cb.ops_cback, &cb.ops_srm, &cb.ops_app_id);
    bta_ops_internal_disable();
    cb.flags |= FL_OPS_TAKEN;
  }
  if (!bta_ops_is_idle_state()) return FALSE;
  bta_ops_internal_enable(cb.sec_mask, 0x40, cb.app_name, bta_busapp_ops_cback, TRUE, cb.app_id, FALSE);
  return TRUE;
}

// An idle client is taken over with its settings saved for restore. In any other state the plain
// enable call is used and there is nothing to hand back later, so FL_OPC_TAKEN is not set.
void enable_opc() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  APPL_TRACE_DEBUG("bta_busapp_enable_opc()");
  if (bta_opc_is_idle_state()) {
    bta_opc_get_config(&cb.opc_sec_mask, &cb.opc_single_op, &cb.opc_cback, &cb.opc_srm, &cb.opc_app_id);
    bta_opc_internal_disable();
    cb.flags |= FL_OPC_TAKEN;
    bta_opc_internal_enable(cb.sec_mask, FALSE, bta_busapp_opc_cback, TRUE, cb.app_id, FALSE);
  } else {
    BTA_OpcEnable(cb.sec_mask, bta_busapp_opc_cback, FALSE, TRUE, cb.app_id);
  }
}

// A non-null p_access_path marks a push that still waits for an answer; without one this does
// nothing.
void free_access() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  if (!cb.p_access_path) return;
  // An unanswered push is refused as the share ends.
  BTA_OpsAccessRsp(cb.access_oper, BTA_OP_ACCESS_FORBID, nullptr);
  GKI_freebuf(cb.p_access_path);
  cb.p_access_path = nullptr;
}

// Gives back what a share took, at any stage of set-up: the modules, the EIR entry and the
// channels are guarded by their own state, flag or handle, so parts that were not started are
// skipped. It does not touch cb.state, which the callers set afterwards.
void restore() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  APPL_TRACE_DEBUG("bta_busapp_restore()");
  APPL_TRACE_DEBUG("bta_busapp_restore_opc()");
  if (cb.opc_state != MOD_UNUSED) {
    if (bta_opc_is_idle_state()) {
      bta_opc_internal_disable();
      if (cb.flags & FL_OPC_TAKEN) {
        bta_opc_internal_enable(cb.opc_sec_mask, cb.opc_single_op, cb.opc_cback, cb.opc_srm, cb.opc_app_id, TRUE);
        cb.flags &= UINT8(~FL_OPC_TAKEN);
      }
      cb.opc_state = MOD_UNUSED;
    } else {
      APPL_TRACE_DEBUG("bta_busapp_restore_opc() OPC is not idle state");
    }
  }
  APPL_TRACE_DEBUG("bta_busapp_restore_ops()");
  free_access();
  if (cb.ops_state != MOD_UNUSED) {
    if (bta_ops_is_listen_state()) {
      bta_ops_internal_disable();
      if (cb.flags & FL_OPS_TAKEN) {
        bta_ops_internal_enable(cb.ops_sec_mask, cb.ops_formats, cb.ops_name, cb.ops_cback, cb.ops_srm,
                                cb.ops_app_id, TRUE);
        cb.flags &= UINT8(~FL_OPS_TAKEN);
      }
      cb.ops_state = MOD_UNUSED;
    } else {
      APPL_TRACE_DEBUG("bta_busapp_restore_ops() OPS is not listen state");
    }
  }
  if (cb.flags & FL_EIR) {
    UINT8 h[4] = {UINT8(cb.hash), UINT8(cb.hash >> 8), UINT8(cb.hash >> 16), UINT8(cb.hash >> 24)};
    bta_dm_eir_remove_zntv_spec(BUS_EIR_TYPE, 4, h);
    cb.flags &= UINT8(~FL_EIR);
  }
  for (UINT16* h : {&cb.gap_acceptor, &cb.gap_initiator}) {
    if (*h != GAP_INVALID_HANDLE) GAP_ConnClose(*h);
    *h = GAP_INVALID_HANDLE;
  }
  bta_sys_stop_timer(&cb.timer);
}

// The push server is dealt with before the folder path goes, because an incoming push builds its
// target from p_path.
void close_service() {
  APPL_TRACE_DEBUG("bta_busapp_close()");
  restore();
  if (bta_busapp_cb.p_path) GKI_freebuf(bta_busapp_cb.p_path);
  bta_busapp_cb.p_path = nullptr;
}

// Ends the share after a failed step. API requests that the client makes from within the callback
// are queued, so they meet the registered state set at the end. Handlers return right after this
// call so that they do not overwrite that state.
void internal_error(const char* text) {
  APPL_TRACE_ERROR("%s", text);
  tBTA_BUSAPP d{};
  d.reason = BTA_BUSAPP_ERR_INTERNAL;
  send(BTA_BUSAPP_ERROR_EVT, &d);
  restore();
  bta_busapp_cb.state = ST_REGISTERED;
}

void hash_error() {
  tBTA_BUSAPP d{};
  d.reason = BTA_BUSAPP_ERR_HASH;
  send(BTA_BUSAPP_ERROR_EVT, &d);
  restore();
  bta_busapp_cb.state = ST_REGISTERED;
}

// ---- the GAP channel ----

void bta_busapp_gap_conn_cback(UINT16 handle, UINT16 event) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  // Handles are set invalid when this side closes them, so events that still arrive for an old
  // channel are filtered here before they reach a handler.
  if (handle != cb.gap_acceptor && handle != cb.gap_initiator) {
    APPL_TRACE_WARNING("bta_busapp_gap_conn_cback(): GAP handle not recognized (or unused) [0x%04x]", handle);
    return;
  }
  post(EVT_GAP, [&](tBUSAPP_MSG* m) {
    m->gap_handle = handle;
    m->gap_event = event;
  });
}

// The channel needs an authenticated link: the hash that finds the peer
// is public and proves nothing.
const UINT16 kGapSecurity = BTM_SEC_IN_AUTHENTICATE | BTM_SEC_OUT_AUTHENTICATE;

BOOLEAN open_acceptor() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  cb.gap_acceptor = GAP_ConnOpen("BUS", BUS_SEC_ID, TRUE, nullptr, BUS_PSM, nullptr, kGapSecurity, 1,
                                 bta_busapp_gap_conn_cback);
  return cb.gap_acceptor != GAP_INVALID_HANDLE;
}
BOOLEAN open_initiator() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  cb.gap_initiator = GAP_ConnOpen("BUS", BUS_SEC_ID, FALSE, cb.peer_addr, BUS_PSM, nullptr, kGapSecurity, 1,
                                  bta_busapp_gap_conn_cback);
  return cb.gap_initiator != GAP_INVALID_HANDLE;
}
void close_gap(UINT16* p_handle) {
  if (*p_handle != GAP_INVALID_HANDLE) GAP_ConnClose(*p_handle);
  *p_handle = GAP_INVALID_HANDLE;
}

BOOLEAN send_fc_msg(UINT16 handle, UINT8 type) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  UINT8 m[FC_MAX];
  UINT16 n = bta_busapp_build_fc_msg(m, type, cb.hash, cb.app_data, cb.app_data_len);
  UINT16 written = 0;
  if (GAP_ConnWriteData(handle, m, n, &written) != GAP_SUCCESS) {
    APPL_TRACE_ERROR("GAP_ConnWriteData failed");
    return FALSE;
  }
  return TRUE;
}

// Reads one message and hands application data to the client at once, since it points into the
// local buffer and is gone when this returns. The return value speaks for the type and the hash
// alone.
BOOLEAN process_fc_msg(UINT16 handle, UINT8 expected_type) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  UINT8 m[FC_MAX];
  UINT16 n = 0;
  if (GAP_ConnReadData(handle, m, FC_MAX, &n) != GAP_SUCCESS) {
    APPL_TRACE_ERROR("GAP_ConnReadData failed");
    return FALSE;
  }
  BOOLEAN counts = FALSE;
  const UINT8* app = nullptr;
  UINT16 app_len = 0;
  BOOLEAN ok = bta_busapp_parse_fc_msg(m, n, expected_type, cb.hash, &counts, &app, &app_len);
  if (app) {
    APPL_TRACE_DEBUG("BUSAPP received data");
    tBTA_BUSAPP d{};
    d.app_data = {app_len, app};
    send(BTA_BUSAPP_APP_DATA_EVT, &d);
  }
  return ok;
}

void bta_busapp_gap_name_cback(UINT16 event, void* p_data) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  auto* n = static_cast<tBTM_REMOTE_DEV_NAME*>(p_data);
  if (event == GAP_EVT_REM_NAME_COMPLETE && n && n->status == 0)
    std::snprintf(cb.peer_name, sizeof cb.peer_name, "%.*s", BTA_BUSAPP_PEER_NAME_LEN,
                  reinterpret_cast<const char*>(n->remote_bd_name));
  else
    cb.peer_name[0] = 0;
}

void get_rem_bd_addr_and_name(UINT16 handle) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  const UINT8* a = GAP_ConnGetRemoteAddr(handle);
  if (!a) {
    APPL_TRACE_ERROR("GAP_ConnGetRemoteAddr failed");
    std::memset(cb.peer_addr, 0, BD_ADDR_LEN);
    cb.peer_name[0] = 0;
    return;
  }
  bdcpy(cb.peer_addr, a);
  // A name the stack already knows is used at once. Otherwise a request is started and the name
  // stays empty until its callback runs, so the connecting event can go out without one.
  if (const char* name = BTM_SecReadDevName(cb.peer_addr); name && name[0]) {
    std::snprintf(cb.peer_name, sizeof cb.peer_name, "%.*s", BTA_BUSAPP_PEER_NAME_LEN, name);
    return;
  }
  cb.peer_name[0] = 0;
  if (GAP_GetRemoteDeviceName(cb.peer_addr, bta_busapp_gap_name_cback) != GAP_CMD_INITIATED) {
    APPL_TRACE_ERROR("GAP_GetRemoteDeviceName failed");
    cb.peer_name[0] = 0;
  }
}

// ---- the device search ----

void bta_busapp_search_cback(tBTA_DM_SEARCH_EVT event, tBTA_DM_SEARCH* p_data) {
  APPL_TRACE_DEBUG("bta_busapp_search_cback event=%d", event);
  if (event == BTA_DM_INQ_RES_EVT) {
    const tBTA_DM_INQ_RES& r = p_data->inq_res;
    APPL_TRACE_EVENT("BTA_DM_INQ_RES_EVT: BDADDR:%02X%02X%02X%02X%02X%02X", r.bd_addr[0], r.bd_addr[1], r.bd_addr[2],
                     r.bd_addr[3], r.bd_addr[4], r.bd_addr[5]);
    if (!r.p_eir) return;
    UINT8 len = 0;
    // Type 0xFF is the manufacturer specific element, where the hash is carried; a device without
    // it, or with another hash, is not reported.
    const UINT8* p = BTA_CheckEirData(r.p_eir, 0xFF, &len);
    if (!p || !bta_busapp_search_zntv_aware(p, len, bta_busapp_cb.hash)) return;
    APPL_TRACE_EVENT("Found BUSAPP");
    post(EVT_FOUND, [&](tBUSAPP_MSG* m) {
      bdcpy(m->bd_addr, r.bd_addr);
      m->rssi = r.rssi;
      UINT8 nl = 0;
      const UINT8* name = BTA_CheckEirData(r.p_eir, 0x09, &nl);
      if (!name) name = BTA_CheckEirData(r.p_eir, 0x08, &nl);
      if (name) {
        if (nl > BTA_BUSAPP_PEER_NAME_LEN) nl = BTA_BUSAPP_PEER_NAME_LEN;
        std::memcpy(m->name, name, nl);
        m->name[nl] = 0;
      }
      APPL_TRACE_DEBUG("Found a device [%s]", m->name);
    });
  } else if (event == BTA_DM_INQ_CMPL_EVT) {
    APPL_TRACE_EVENT("BTA_DM_INQ_CMPL_EVT");
    post(EVT_SEARCH_CMPL);
  }
}

void start_search() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  tBTM_INQ_PARMS p{};
  p.mode = 0;
  // Converts seconds to the inquiry's units of 1.28 s and rounds down: 10 s gives 1000 / 128 = 7.
  // The result fits the byte up to 327 s, which gives 255.
  p.duration = UINT8(UINT32(cb.duration) * 100 / 128);
  p.max_resps = 0;
  p.report_dup = 1;
  p.filter_cond_type = 0;
  BTA_DmSearch(&p, 0, bta_busapp_search_cback);
  cb.flags |= FL_SEARCH;
}

// Does nothing unless a search is marked as running, so handlers can call it without checking. The
// callers pass FALSE for report when the search is cut short by a found peer, an incoming channel
// or a deregistration.
void stop_search(BOOLEAN report) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  if (!(cb.flags & FL_SEARCH)) return;
  BTA_DmSearchCancel();
  cb.flags &= UINT8(~FL_SEARCH);
  if (report) send(BTA_BUSAPP_SEARCH_COMP_EVT);
}

void add_eir() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  // The hash goes into the inquiry response low byte first, the order in which
  // bta_busapp_search_zntv_aware reads it: 0x11223344 becomes 44 33 22 11. remove_eir and restore
  // must build the same bytes to take the entry out again.
  UINT8 h[4] = {UINT8(cb.hash), UINT8(cb.hash >> 8), UINT8(cb.hash >> 16), UINT8(cb.hash >> 24)};
  bta_dm_eir_add_zntv_spec(BUS_EIR_TYPE, 4, h);
  cb.flags |= FL_EIR;
}
void remove_eir() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  if (!(cb.flags & FL_EIR)) return;
  UINT8 h[4] = {UINT8(cb.hash), UINT8(cb.hash >> 8), UINT8(cb.hash >> 16), UINT8(cb.hash >> 24)};
  bta_dm_eir_remove_zntv_spec(BUS_EIR_TYPE, 4, h);
  cb.flags &= UINT8(~FL_EIR);
}

void to_hash_exchange() {
  bta_busapp_cb.state = ST_HASH_EX;
  bta_busapp_cb.flags &= UINT8(~(FL_MSG_SENT | FL_MSG_VALID));
}

// ---- the state handlers ----

void undefined(const char* where, UINT16 event) {
  APPL_TRACE_ERROR("Undefined BUSAPP Event(%d) at %s state", event, where);
}

// Ends the registration at once. It is used in the states before the push links are set up;
// w4_conn and connected set FL_DEREG instead and finish when the links have closed.
void do_deregister() {
  close_service();
  bta_busapp_cb.state = ST_NONE;
}

void registered(tBUSAPP_MSG* m) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  switch (m->hdr.event) {
    case EVT_DEREG: do_deregister(); break;
    case EVT_ACTIVE_CONNECT:
      cb.duration = m->duration;
      if (!open_acceptor()) return internal_error("GAP_ConnOpen failed");
      // The enable calls answer through the push callbacks, so the search starts later, in
      // active_search, when both modules have reported.
      enable_opc();
      if (!enable_ops()) return internal_error("Enable OPS failed");
      cb.state = ST_ACTIVE_SEARCH;
      break;
    // Serving alone leaves the push client untouched, so opc_state stays MOD_UNUSED and
    // connect_opc will do nothing after the hash exchange.
    case EVT_ENABLE_SERVER:
      if (!open_acceptor()) return internal_error("GAP_ConnOpen failed");
      if (!enable_ops()) return internal_error("Enable OPS failed");
      cb.state = ST_LISTEN;
      break;
    case EVT_FIND:
      cb.duration = m->duration;
      start_search();
      send(BTA_BUSAPP_SEARCH_START_EVT);
      cb.state = ST_SEARCH;
      break;
    case EVT_CONNECT:
      bdcpy(cb.peer_addr, m->bd_addr);
      cb.peer_name[0] = 0;
      // This path needs the push client alone. The channel to the peer is opened when the search
      // state gets EVT_PUSH_ENABLED.
      enable_opc();
      cb.state = ST_SEARCH;
      break;
    default: undefined("registered", m->hdr.event); break;
  }
}

// A peer has opened the channel first. The advertised hash is withdrawn so that no further handset
// picks this one, and the address is read before peer_evt, which reports it.
void acceptor_opened() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  APPL_TRACE_DEBUG("BUS acceptor connected and waiting for hash data");
  remove_eir();
  get_rem_bd_addr_and_name(cb.gap_acceptor);
  peer_evt(BTA_BUSAPP_CONNECTING_EVT);
  to_hash_exchange();
}

// A push link that comes up before the hash exchange is closed again, as its peer has not shown
// the hash.
void close_ops_if_connected() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  if (cb.ops_state == MOD_CONNECTED) {
    cb.ops_state = MOD_CLOSING;
    BTA_OpsClose();
  }
}

void active_search(tBUSAPP_MSG* m) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  switch (m->hdr.event) {
    case EVT_DEREG: do_deregister(); break;
    case EVT_PUSH_ENABLED:
      // Two of these messages come, one for each module, and the search needs both. As the states
      // are set before posting, the first message may already find both enabled; FL_EIR then keeps
      // the second from starting another search.
      if (cb.opc_state == MOD_ENABLED && cb.ops_state == MOD_ENABLED && !(cb.flags & FL_EIR)) {
        add_eir();
        start_search();
        send(BTA_BUSAPP_SEARCH_START_EVT);
      }
      break;
    case EVT_FOUND: {
      stop_search(FALSE);
      remove_eir();
      bdcpy(cb.peer_addr, m->bd_addr);
      std::snprintf(cb.peer_name, sizeof cb.peer_name, "%.*s", BTA_BUSAPP_PEER_NAME_LEN, m->name);
      BD_ADDR local;
      BTM_GetLocalDeviceAddr(local);
      // Both handsets may find each other at the same moment. Comparing the addresses gives
      // opposite answers on the two sides, so just one of them connects: with a first differing
      // byte of 0x20 here and 0x10 there, this side does.
      if (std::memcmp(local, cb.peer_addr, BD_ADDR_LEN) > 0) {
        APPL_TRACE_EVENT("This side wins race, connect to peer");
        // The acceptor goes first: both ends share the channel's security
        // id, and closing one clears the security records of both, so the
        // new connection would fail its security check.
        close_gap(&cb.gap_acceptor);
        if (!open_initiator()) return internal_error("GAP_ConnOpen failed");
        peer_evt(BTA_BUSAPP_CONNECTING_EVT);
      } else {
        APPL_TRACE_EVENT("Peer side wins race, start timer");
        // The peer may not have seen this handset yet. Its channel is awaited for 2000 ms with the
        // acceptor still open; after that hash_exchange connects from this side.
        start_timer(EVT_TOUT_HASH_EX, 2000);
      }
      to_hash_exchange();
      break;
    }
    case EVT_SEARCH_CMPL:
      stop_search(TRUE);
      restore();
      cb.state = ST_REGISTERED;
      break;
    case EVT_GAP:
      if (m->gap_event == GAP_EVT_CONN_OPENED && m->gap_handle == cb.gap_acceptor) {
        stop_search(FALSE);
        acceptor_opened();
      } else if (m->gap_event != GAP_EVT_CONN_OPENED) {
        APPL_TRACE_EVENT("Unexpected GAP event(%d)", m->gap_event);
      }
      break;
    case EVT_PUSH_CONNECTED: close_ops_if_connected(); break;
    case EVT_PUSH_CLOSED: break;
    default: undefined("active search", m->hdr.event); break;
  }
}

void listen_st(tBUSAPP_MSG* m) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  switch (m->hdr.event) {
    case EVT_DEREG: do_deregister(); break;
    case EVT_DISABLE_SERVER:
      restore();
      cb.state = ST_REGISTERED;
      break;
    case EVT_PUSH_ENABLED:
      // The hash is advertised once the push server is up, so a peer that finds it can also push.
      add_eir();
      send(BTA_BUSAPP_SERVER_READY_EVT);
      break;
    case EVT_GAP:
      if (m->gap_event == GAP_EVT_CONN_OPENED && m->gap_handle == cb.gap_acceptor) acceptor_opened();
      else APPL_TRACE_EVENT("Unexpected GAP event(%d)", m->gap_event);
      break;
    case EVT_PUSH_CONNECTED: close_ops_if_connected(); break;
    case EVT_PUSH_CLOSED: break;
    default: undefined("listen", m->hdr.event); break;
  }
}

void search(tBUSAPP_MSG* m) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  switch (m->hdr.event) {
    case EVT_DEREG:
      stop_search(FALSE);
      do_deregister();
      break;
    case EVT_CONNECT:
      stop_search(TRUE);
      bdcpy(cb.peer_addr, m->bd_addr);
      cb.peer_name[0] = 0;
      enable_opc();
      break;
    case EVT_PUSH_ENABLED:
      // ops_state remains MOD_UNUSED on this path, since the push server was not enabled; w4_conn
      // counts an unused module as ready.
      if (!open_initiator()) return internal_error("GAP_ConnOpen failed");
      to_hash_exchange();
      break;
    // Unlike in the active search, a find is just reported, and the search goes on until it
    // completes or the client connects.
    case EVT_FOUND: {
      tBTA_BUSAPP d{};
      std::memcpy(d.peer.name, m->name, sizeof d.peer.name);
      bdcpy(d.peer.bd_addr, m->bd_addr);
      d.peer.rssi = m->rssi;
      send(BTA_BUSAPP_FOUND_EVT, &d);
      break;
    }
    case EVT_SEARCH_CMPL:
      stop_search(TRUE);
      cb.state = ST_REGISTERED;
      break;
    default: undefined("search", m->hdr.event); break;
  }
}

void connect_opc() {
  tBUSAPP_CB& cb = bta_busapp_cb;
  if (cb.opc_state == MOD_ENABLED) {
    cb.opc_state = MOD_CONNECTING;
    bta_opc_internal_connect(cb.peer_addr);
  }
}

void hash_exchange(tBUSAPP_MSG* m) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  switch (m->hdr.event) {
    case EVT_DEREG: do_deregister(); break;
    case EVT_TOUT_HASH_EX:
      APPL_TRACE_EVENT("Timer expired, connect to peer");
      if (!open_initiator()) return internal_error("GAP_ConnOpen failed");
      peer_evt(BTA_BUSAPP_CONNECTING_EVT);
      break;
    case EVT_GAP: {
      // The handle tells the role. The initiator sends FC_REQ and expects FC_RSP; the acceptor
      // does it the other way round.
      BOOLEAN outgoing = m->gap_handle == cb.gap_initiator;
      switch (m->gap_event) {
        case GAP_EVT_CONN_OPENED:
          get_rem_bd_addr_and_name(m->gap_handle);
          if (outgoing) {
            APPL_TRACE_EVENT("BUSAPP initiator connected and sending hash:0x%08X", cb.hash);
            if (!send_fc_msg(cb.gap_initiator, FC_REQ)) return internal_error("GAP_ConnWriteData failed");
            cb.flags |= FL_MSG_SENT;
          } else {
            APPL_TRACE_EVENT("BUS acceptor connected and waiting for hash");
            cancel_timer(EVT_TOUT_HASH_EX);
          }
          break;
        case GAP_EVT_CONN_CLOSED:
          if (outgoing) {
            APPL_TRACE_EVENT("BUS initiator disconnected");
            // The channel is gone already. Clearing the handle first keeps restore, called by
            // hash_error, from closing it again.
            cb.gap_initiator = GAP_INVALID_HANDLE;
          } else {
            APPL_TRACE_EVENT("BUS acceptor disconnected");
            cb.gap_acceptor = GAP_INVALID_HANDLE;
          }
          hash_error();
          break;
        case GAP_EVT_CONN_DATA_AVAIL:
          if (process_fc_msg(m->gap_handle, outgoing ? FC_RSP : FC_REQ)) cb.flags |= FL_MSG_VALID;
          if (outgoing) {
            // The reply ends the initiator's use of the channel, whatever it says. The push client
            // connects when the request was sent and the reply carried the right hash; otherwise
            // the share ends with a hash error.
            close_gap(&cb.gap_initiator);
            if ((cb.flags & (FL_MSG_SENT | FL_MSG_VALID)) != (FL_MSG_SENT | FL_MSG_VALID)) return hash_error();
            connect_opc();
          } else {
            // A wrong message leaves the acceptor waiting in this state for a better one, with the
            // channel open.
            if (!(cb.flags & FL_MSG_VALID)) return;  // keep waiting
            if (!(cb.flags & FL_MSG_SENT)) {
              APPL_TRACE_EVENT("BUSAPP acceptor sends back hash:0x%08X", cb.hash);
              if (!send_fc_msg(cb.gap_acceptor, FC_RSP)) return internal_error("GAP_ConnWriteData failed");
              cb.flags |= FL_MSG_SENT;
              connect_opc();
            }
          }
          // Both roles come here after a good exchange and give the push links 120000 ms, two
          // minutes, to come up.
          start_timer(EVT_TOUT_CONNECT_OPS, 120000);
          cb.state = ST_W4_CONN;
          break;
        case GAP_EVT_CONN_CONGESTED: APPL_TRACE_DEBUG("bta_busapp: GAP_EVT_CONN_CONGESTED"); break;
        case GAP_EVT_CONN_UNCONGESTED: APPL_TRACE_DEBUG("bta_busapp: GAP_EVT_CONN_UNCONGESTED"); break;
        default: break;
      }
      break;
    }
    default: undefined("exchanging hash", m->hdr.event); break;
  }
}

// Both push links closed: the share ends.
void share_ended(BOOLEAN report) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  if (report) send(BTA_BUSAPP_DISCONNECTED_EVT);
  // A deregistration that had to wait for the links is finished here, and the folder path is freed
  // with it; otherwise the application stays registered and can share again.
  if (cb.flags & FL_DEREG) {
    close_service();
    cb.state = ST_NONE;
  } else {
    restore();
    cb.state = ST_REGISTERED;
  }
}

void close_opc_if(UINT8 at_least) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  // Relies on the order of the MOD_ values, where unused and enabled lie below connecting. The
  // closing state is set before the call, so what a close event raised inside it writes is not
  // overwritten.
  if (cb.opc_state >= at_least && cb.opc_state != MOD_CLOSING) {
    cb.opc_state = MOD_CLOSING;
    BTA_OpcClose();
  }
}
void close_ops_if(UINT8 at_least) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  if (cb.ops_state >= at_least && cb.ops_state != MOD_CLOSING) {
    cb.ops_state = MOD_CLOSING;
    BTA_OpsClose();
  }
}

void w4_conn(tBUSAPP_MSG* m) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  switch (m->hdr.event) {
    case EVT_DEREG:
      cb.flags |= FL_DEREG;
      [[fallthrough]];
    case EVT_DISCONNECT: {
      // Has to be read before the helpers below change the states. With no link up or on its way
      // no close event will come, so the share is ended right here.
      BOOLEAN any = cb.opc_state >= MOD_CONNECTING || cb.ops_state >= MOD_CONNECTING;
      close_opc_if(MOD_CONNECTING);
      close_ops_if(MOD_CONNECTING);
      if (!any) share_ended(!(cb.flags & FL_DEREG));
      break;
    }
    case EVT_GAP:
      // The initiator closes the channel once it has read the reply, so this is the normal course.
      // The handle is dropped and the push links go on.
      if (m->gap_event == GAP_EVT_CONN_CLOSED && m->gap_handle == cb.gap_acceptor) {
        APPL_TRACE_EVENT("BUS acceptor disconnected");
        cb.gap_acceptor = GAP_INVALID_HANDLE;
      }
      break;
    case EVT_TOUT_CONNECT_OPS:
      close_ops_if(MOD_CONNECTING);
      close_opc_if(MOD_CONNECTING);
      break;
    case EVT_PUSH_CONNECTED:
      // The two links report on their own. A module this side does not use counts as ready, so
      // with opc_state connected and ops_state unused the share is complete after one message.
      if ((cb.opc_state == MOD_UNUSED || cb.opc_state == MOD_CONNECTED) &&
          (cb.ops_state == MOD_UNUSED || cb.ops_state == MOD_CONNECTED)) {
        cancel_timer(EVT_TOUT_CONNECT_OPS);
        close_gap(&cb.gap_initiator);
        peer_evt(BTA_BUSAPP_CONNECTED_EVT);
        cb.state = ST_CONNECTED;
      }
      break;
    case EVT_PUSH_CLOSED:
      // When one link goes, the client link is closed too if it is still up, and its close event
      // brings the handler back here. With the client down and the server link still open, it
      // waits for that one to close.
      if (cb.opc_state == MOD_CONNECTING || cb.opc_state == MOD_CONNECTED) {
        cb.opc_state = MOD_CLOSING;
        BTA_OpcClose();
      } else if (cb.opc_state <= MOD_ENABLED && cb.ops_state <= MOD_ENABLED) {
        share_ended(TRUE);
      }
      break;
    default: undefined("w4 connection", m->hdr.event); break;
  }
}

void connected(tBUSAPP_MSG* m) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  switch (m->hdr.event) {
    case EVT_DEREG:
      cb.flags |= FL_DEREG;
      [[fallthrough]];
    case EVT_DISCONNECT:
      // The client link is closed first, and the peer gets 5000 ms to close its own link to the
      // push server here. After that EVT_TOUT_DISC_OPS closes the server's link from this side.
      if (cb.opc_state == MOD_CONNECTED) {
        cb.opc_state = MOD_CLOSING;
        BTA_OpcClose();
        if (cb.ops_state == MOD_CONNECTED) start_timer(EVT_TOUT_DISC_OPS, 5000);
      } else {
        close_ops_if_connected();
      }
      break;
    case EVT_TOUT_DISC_OPS: close_ops_if_connected(); break;
    case EVT_SEND: BTA_OpcPush(cb.peer_addr, m->format, m->name); break;
    case EVT_GAP:
      if (m->gap_event == GAP_EVT_CONN_CLOSED && m->gap_handle == cb.gap_acceptor) {
        APPL_TRACE_EVENT("BUS acceptor disconnected");
        cb.gap_acceptor = GAP_INVALID_HANDLE;
      }
      break;
    case EVT_PUSH_CLOSED:
      if (cb.opc_state == MOD_CONNECTING || cb.opc_state == MOD_CONNECTED) {
        cb.opc_state = MOD_CLOSING;
        BTA_OpcClose();
      } else if (cb.opc_state <= MOD_ENABLED && cb.ops_state <= MOD_ENABLED) {
        cancel_timer(EVT_TOUT_DISC_OPS);
        share_ended(!(cb.flags & FL_DEREG));
      }
      break;
    default: undefined("connected", m->hdr.event); break;
  }
}

void access_rsp(tBUSAPP_MSG* m) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  // No path means that no push is waiting, so a second or late answer is ignored.
  if (!cb.p_access_path) return;
  BTA_OpsAccessRsp(cb.access_oper, m->format == 0 ? BTA_OP_ACCESS_ALLOW : BTA_OP_ACCESS_FORBID, cb.p_access_path);
  GKI_freebuf(cb.p_access_path);
  cb.p_access_path = nullptr;
}

// The answer to a push depends on the waiting path and not on the state, so it is handled before
// the switch. Returning TRUE leaves the message to the caller to free, so handlers must not keep
// pointers into it.
BOOLEAN bta_busapp_hdl_event(BT_HDR* p_msg) {
  auto* m = reinterpret_cast<tBUSAPP_MSG*>(p_msg);
  if (p_msg->event == EVT_ACCESS_RSP) {
    access_rsp(m);
    return TRUE;
  }
  switch (bta_busapp_cb.state) {
    case ST_NONE: break;
    case ST_REGISTERED: registered(m); break;
    case ST_ACTIVE_SEARCH: active_search(m); break;
    case ST_LISTEN: listen_st(m); break;
    case ST_SEARCH: search(m); break;
    case ST_HASH_EX: hash_exchange(m); break;
    case ST_W4_CONN: w4_conn(m); break;
    case ST_CONNECTED: connected(m); break;
    default: APPL_TRACE_ERROR("Unknown BUSAPP State(%d)", bta_busapp_cb.state); break;
  }
  return TRUE;
}

void bta_busapp_disable() {
  bta_sys_deregister(BTA_ID_BUSAPP);
  close_service();
  bta_busapp_cb.state = ST_NONE;
}

const tBTA_SYS_REG bta_busapp_reg = {bta_busapp_hdl_event, bta_busapp_disable};

// ---- the push modules' callbacks ----

void bta_busapp_ops_cback(tBTA_OPS_EVT event, tBTA_OPS* p_data) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  tBTA_BUSAPP d{};
  switch (event) {
    case BTA_OPS_ENABLE_EVT:
      APPL_TRACE_EVENT("BTA BUSAPP OP Server enabled");
      cb.ops_state = MOD_ENABLED;
      post(EVT_PUSH_ENABLED);
      break;
    case BTA_OPS_OPEN_EVT:
      APPL_TRACE_EVENT("BTA BUSAPP OP Server Connected");
      cb.ops_state = MOD_CONNECTED;
      post(EVT_PUSH_CONNECTED);
      break;
    case BTA_OPS_PROGRESS_EVT:
      d.prog = {p_data->prog.obj_size, p_data->prog.bytes, p_data->prog.operation};
      send(BTA_BUSAPP_RX_PROGRESS_EVT, &d);
      break;
    case BTA_OPS_OBJECT_EVT:
      APPL_TRACE_EVENT("BTA BUSAPP Server received: Name [%s]", p_data->object.p_name);
      std::snprintf(d.obj.name, sizeof d.obj.name, "%s", p_data->object.p_name ? p_data->object.p_name : "");
      send(BTA_BUSAPP_OBJ_RCVD_EVT, &d);
      break;
    case BTA_OPS_CLOSE_EVT:
      APPL_TRACE_DEBUG("BTA BUSAPP Server Connection Closed.");
      // The module stays enabled after its link has closed, which is why the handlers test for
      // MOD_ENABLED or less to see that a link is down.
      cb.ops_state = MOD_ENABLED;
      post(EVT_PUSH_CLOSED);
      break;
    case BTA_OPS_ACCESS_EVT: {
      APPL_TRACE_EVENT("BTUI BUSAPP OP Server BTA_OPS_ACCESS_EVT");
      const tBTA_OPS_ACCESS& a = p_data->access;
      // Pushes alone are served. The name comes from the peer and has to pass the check before it
      // is joined to the folder; a request that fails here is refused without asking the client.
      if (a.oper != BTA_OP_OPER_PUSH || !bta_fs_name_ok(a.p_name, FALSE) || !cb.p_path) {
        BTA_OpsAccessRsp(a.oper, BTA_OP_ACCESS_FORBID, nullptr);
        break;
      }
      // The 2 covers the slash and the terminator: a folder of 4 characters and a name of 5 need
      // 11 bytes. The buffer size is 16 bits wide, so longer results are refused before the cast.
      size_t n = std::strlen(cb.p_path) + std::strlen(a.p_name) + 2;
      char* path = n <= 0xFFFF ? static_cast<char*>(GKI_getbuf(UINT16(n))) : nullptr;
      if (!path) {
        BTA_OpsAccessRsp(a.oper, BTA_OP_ACCESS_NONSUP, nullptr);
        break;
      }
      std::snprintf(path, n, "%s/%s", cb.p_path, a.p_name);
      free_access();
      // The path now belongs to the block until access_rsp or free_access answers the request and
      // frees it.
      cb.p_access_path = path;
      cb.access_oper = a.oper;
      // The client decides, as it does for any push.
      d.access.p_name = a.p_name;
      d.access.p_path = path;
      d.access.size = a.size;
      bdcpy(d.access.bd_addr, a.bd_addr);
      send(BTA_BUSAPP_ACCESS_EVT, &d);
      break;
    }
    case BTA_OPS_AMP_SWITCH_EVT:
      d.move_ch = p_data->link;
      send(BTA_BUSAPP_RX_MOVE_CH_EVT, &d);
      break;
    default: APPL_TRACE_WARNING("bta_busapp_ops_cback(): Unknown event = %d", event); break;
  }
}

void bta_busapp_opc_cback(tBTA_OPC_EVT event, tBTA_OPC* p_data) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  tBTA_BUSAPP d{};
  switch (event) {
    case BTA_OPC_ENABLE_EVT:
      APPL_TRACE_EVENT("BTA BUSAPP OP Client enabled");
      cb.opc_state = MOD_ENABLED;
      post(EVT_PUSH_ENABLED);
      break;
    case BTA_OPC_OPEN_EVT:
      APPL_TRACE_EVENT("BTA BUSAPP OP Client connected");
      cb.opc_state = MOD_CONNECTED;
      post(EVT_PUSH_CONNECTED);
      break;
    case BTA_OPC_PROGRESS_EVT:
      d.prog = {p_data->prog.obj_size, p_data->prog.bytes, p_data->prog.operation};
      send(BTA_BUSAPP_TX_PROGRESS_EVT, &d);
      break;
    case BTA_OPC_OBJECT_PSHD_EVT: {
      UINT8 st = p_data->object.status;
      if (st == 0) APPL_TRACE_EVENT("BTA BUSAPP Client: Object Sent [name %s]", p_data->object.p_name);
      else if (st == 3) APPL_TRACE_EVENT("BTA BUSAPP Client: Object Not Sent [No Permission]");
      else APPL_TRACE_EVENT("BTA BUSAPP Client: Object Not Sent [Failed]");
      std::snprintf(d.obj.name, sizeof d.obj.name, "%s", p_data->object.p_name ? p_data->object.p_name : "");
      d.obj.status = st;
      send(BTA_BUSAPP_OBJ_SENT_EVT, &d);
      break;
    }
    case BTA_OPC_CLOSE_EVT:
      APPL_TRACE_EVENT("BTA BUSAPP OP Client closed");
      cb.opc_state = MOD_ENABLED;
      post(EVT_PUSH_CLOSED);
      break;
    case BTA_OPC_AMP_SWITCH_EVT:
      d.move_ch = p_data->link;
      send(BTA_BUSAPP_TX_MOVE_CH_EVT, &d);
      break;
    default: APPL_TRACE_WARNING("bta_busapp_opc_cback(): Unknown event = %d", event); break;
  }
}

// ---- API helpers ----

UINT8 check_id(const char* fn, UINT8 app_id) {
  // Checked in the caller's context before anything is queued. The registration can still end
  // before the message is handled; bta_busapp_hdl_event then drops it.
  if (bta_busapp_cb.state == ST_NONE || bta_busapp_cb.app_id != app_id) {
    APPL_TRACE_ERROR("%s(): app_id(%d) is not registered", fn, app_id);
    return BTA_BUSAPP_REFUSED;
  }
  return BTA_BUSAPP_OK;
}

// Common path of the API requests. BTA_BUSAPP_OK means that the request was queued, no more:
// whether the present state accepts it is decided in the handler, and one that does not fit is at
// most logged there.
UINT8 post_api(const char* fn, UINT8 app_id, UINT16 event, const std::function<void(tBUSAPP_MSG*)>& fill = nullptr) {
  if (check_id(fn, app_id) != BTA_BUSAPP_OK) return BTA_BUSAPP_REFUSED;
  auto* p = static_cast<tBUSAPP_MSG*>(GKI_getbuf(sizeof(tBUSAPP_MSG)));
  if (!p) {
    APPL_TRACE_ERROR("%s(): out of resource", fn);
    return BTA_BUSAPP_NO_BUF;
  }
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->hdr.event = event;
  p->hdr.layer_specific = app_id;
  p->app_id = app_id;
  if (fill) fill(p);
  bta_sys_sendmsg(p);
  return BTA_BUSAPP_OK;
}

}  // namespace

// ---- the hash, the EIR check and the message ----

#define MIX(a, b, c)   \
  {                    \
    a -= b;            \
    a -= c;            \
    a ^= (c >> 13);    \
    b -= c;            \
    b -= a;            \
    b ^= (a << 8);     \
    c -= a;            \
    c -= b;            \
    c ^= (b >> 13);    \
    a -= b;            \
    a -= c;            \
    a ^= (c >> 12);    \
    b -= c;            \
    b -= a;            \
    b ^= (a << 16);    \
    c -= a;            \
    c -= b;            \
    c ^= (b >> 5);     \
    a -= b;            \
    a -= c;            \
    a ^= (c >> 3);     \
    b -= c;            \
    b -= a;            \
    b ^= (a << 10);    \
    c -= a;            \
    c -= b;            \
    c ^= (b >> 15);    \
  }

// Hashes in blocks of 12 bytes, four into each of three words, and mixes after each block.
// Handsets find each other by equal results, so changing a step here would cut this one off from
// the rest.
UINT32 bta_busapp_calculate_hash(UINT32 initval, const UINT8* k, UINT32 length) {
  UINT32 a = 0x9e3779b9, b = 0x9e3779b9, c = initval, len = length;
  auto le = [](const UINT8* p) { return UINT32(p[0]) | UINT32(p[1]) << 8 | UINT32(p[2]) << 16 | UINT32(p[3]) << 24; };
  while (len >= 12) {
    a += le(k);
    b += le(k + 4);
    c += le(k + 8);
    MIX(a, b, c);
    k += 12;
    len -= 12;
  }
  // The length is added from the low byte of c upwards, and the tail bytes of c start at a shift
  // of 8. A length of 14 leaves 2 after one block: case 2 adds k[1] and falls through to k[0].
  c += length;
  switch (len) {
    case 11: c += UINT32(k[10]) << 24; [[fallthrough]];
    case 10: c += UINT32(k[9]) << 16; [[fallthrough]];
    case 9: c += UINT32(k[8]) << 8; [[fallthrough]];
    case 8: b += UINT32(k[7]) << 24; [[fallthrough]];
    case 7: b += UINT32(k[6]) << 16; [[fallthrough]];
    case 6: b += UINT32(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += UINT32(k[3]) << 24; [[fallthrough]];
    case 3: a += UINT32(k[2]) << 16; [[fallthrough]];
    case 2: a += UINT32(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
  }
  MIX(a, b, c);
  return c;
}
#undef MIX

// Widens each character to two bytes with a zero high byte before hashing: AB becomes 41 00 42 00,
// length 4. A null name gives the initial value itself. The work buffer has 256 bytes, so
// BTA_BUSAPP_NAME_LEN may not exceed 128.
UINT32 bta_busapp_get_hash(const char* p_name) {
  if (!p_name) return bta_busapp_hash_initval;
  UINT8 work[256] = {};
  size_t n = strnlen(p_name, BTA_BUSAPP_NAME_LEN);
  for (size_t i = 0; i < n; ++i) work[2 * i] = UINT8(p_name[i]);
  return bta_busapp_calculate_hash(bta_busapp_hash_initval, work, UINT32(2 * n));
}

BOOLEAN bta_busapp_search_zntv_aware(const UINT8* p, UINT8 len, UINT32 hash) {
  // A match needs 2 bytes of company id, 2 of element header and 4 of hash, so fewer than 8 cannot
  // hold one.
  if (!p || len <= 7) return FALSE;
  if (UINT16(p[0] | (p[1] << 8)) != bta_dm_eir_company_id) return FALSE;
  UINT8 n = UINT8(len - 2);
  const UINT8* e = p + 2;
  while (n >= 2) {
    UINT8 type = e[0], elen = e[1];
    // The element must lie whole inside what remains before its value is
    // read.
    if (UINT16(elen) + 2 > n) return FALSE;
    if (type == BUS_EIR_TYPE && elen == 4) {
      UINT32 v = UINT32(e[2]) | UINT32(e[3]) << 8 | UINT32(e[4]) << 16 | UINT32(e[5]) << 24;
      if (v == hash) {
        APPL_TRACE_DEBUG("bta_busapp_search_zntv_aware(): Found hash:0x%08X", v);
        return TRUE;
      }
    }
    // Stops when the element fills the rest exactly, so the subtraction below stays above zero.
    // With len 16, n is 14; an element of length 6 takes 8 and leaves 6, just enough for a hash
    // element.
    if (n <= UINT16(elen) + 2) return FALSE;
    n = UINT8(n - (elen + 2));
    e += elen + 2;
  }
  return FALSE;
}

// Writes the type, a two-byte count of what follows, the hash element and, if given, an
// application data element. The hash goes high byte first here, unlike in the inquiry response.
// The output must have room for 13 bytes plus BTA_BUSAPP_DATA_LEN.
UINT16 bta_busapp_build_fc_msg(UINT8* o, UINT8 type, UINT32 hash, const UINT8* p_app, UINT16 app_len) {
  if (app_len > BTA_BUSAPP_DATA_LEN) app_len = BTA_BUSAPP_DATA_LEN;
  // The count leaves out the 3 bytes of type and count: it is 7 for the hash element alone and 15
  // with 5 bytes of data, where the whole message is 18.
  UINT16 follow = app_len ? UINT16(10 + app_len) : 7;
  o[0] = type;
  o[1] = UINT8(follow >> 8), o[2] = UINT8(follow);
  o[3] = 0x06, o[4] = 0, o[5] = 4;
  o[6] = UINT8(hash >> 24), o[7] = UINT8(hash >> 16), o[8] = UINT8(hash >> 8), o[9] = UINT8(hash);
  if (!app_len) return 10;
  o[10] = 0x07, o[11] = UINT8(app_len >> 8), o[12] = UINT8(app_len);
  std::memcpy(o + 13, p_app, app_len);
  return UINT16(13 + app_len);
}

// The result is TRUE when the type and the hash element are right; application data is reported
// separately and points into p, so it lives as long as that buffer.
BOOLEAN bta_busapp_parse_fc_msg(const UINT8* p, UINT16 len, UINT8 expected_type, UINT32 hash, BOOLEAN* p_counts,
                                const UINT8** pp_app, UINT16* p_app_len) {
  *p_counts = FALSE;
  *pp_app = nullptr;
  *p_app_len = 0;
  if (!p || len < 10 || p[0] != expected_type) return FALSE;
  *p_counts = TRUE;
  UINT32 got = UINT32(p[6]) << 24 | UINT32(p[7]) << 16 | UINT32(p[8]) << 8 | p[9];
  APPL_TRACE_DEBUG("BUSAPP received hash:0x%08X", got);
  BOOLEAN ok = p[3] == 0x06 && p[4] == 0 && p[5] == 4 && got == hash;
  UINT16 follow = UINT16((p[1] << 8) | p[2]);
  if (follow > 10 && len >= 13 && p[10] == 0x07) {
    UINT16 n = UINT16((p[11] << 8) | p[12]);
    // The length stated in the message is cut to the limit and then to what really arrived: 40
    // stated, if within the limit, gives 20 in a message of 33 bytes.
    if (n > BTA_BUSAPP_DATA_LEN) n = BTA_BUSAPP_DATA_LEN;
    if (n > len - 13) n = UINT16(len - 13);
    *pp_app = p + 13;
    *p_app_len = n;
  }
  return ok;
}

UINT8 bta_busapp_state() { return bta_busapp_cb.state; }

// ---- API ----

UINT8 BTA_BusAppRegister(UINT8 app_id, tBTA_BUSAPP_CBACK* p_cback, const char* p_name, const char* p_path,
                         UINT8 sec_mask) {
  tBUSAPP_CB& cb = bta_busapp_cb;
  APPL_TRACE_API("BTA_BusAppRegister(): app_id:%d, sec_mask:0x%02X, name:%s", app_id, sec_mask, p_name ? p_name : "");
  APPL_TRACE_API("                      path:%s", p_path ? p_path : "");
  if (cb.state != ST_NONE) {
    APPL_TRACE_ERROR("BTA_BusAppRegister(): No availble resource");
    return BTA_BUSAPP_REFUSED;
  }
  if (!p_cback) {
    APPL_TRACE_ERROR("BTA_BusAppRegister(): callback must be provided");
    return BTA_BUSAPP_REFUSED;
  }
  // A missing path becomes an empty string in its own buffer, so p_path is set for as long as the
  // application is registered.
  size_t pl = p_path ? std::strlen(p_path) : 0;
  char* path = pl < 0xFFFF ? static_cast<char*>(GKI_getbuf(UINT16(pl + 1))) : nullptr;
  if (!path) {
    APPL_TRACE_ERROR("BTA_BusAppRegister(): out of resource");
    return BTA_BUSAPP_NO_BUF;
  }
  std::memcpy(path, p_path ? p_path : "", pl + 1);
  GKI_sched_lock();
  bta_sys_register(BTA_ID_BUSAPP, &bta_busapp_reg);
  GKI_sched_unlock();
  // The timer entry lies inside the block, so it must be out of the timer list before the block is
  // overwritten.
  bta_sys_stop_timer(&cb.timer);
  cb = tBUSAPP_CB{};
  cb.state = ST_REGISTERED;
  // Zero would pass for an open channel in the checks against GAP_INVALID_HANDLE, so the handles
  // are set by hand after the reset.
  cb.gap_acceptor = cb.gap_initiator = GAP_INVALID_HANDLE;
  cb.p_path = path;
  cb.sec_mask = sec_mask;
  cb.app_id = app_id;
  cb.p_cback = p_cback;
  // Terminated whatever the length given.
  std::snprintf(cb.app_name, sizeof cb.app_name, "%.*s", BTA_BUSAPP_NAME_LEN, p_name ? p_name : "");
  cb.hash = bta_busapp_get_hash(p_name ? cb.app_name : nullptr);
  return BTA_BUSAPP_OK;
}

// Just asks for the end. With push links up, the registration lasts until they have closed, and a
// new BTA_BusAppRegister is refused until then.
UINT8 BTA_BusAppDeregister(UINT8 app_id) {
  APPL_TRACE_API("BTA_BusAppDeregister(): app_id:%d", app_id);
  return post_api("BTA_BusAppDeregister", app_id, EVT_DEREG);
}
UINT8 BTA_BusAppDisconnect(UINT8 app_id) {
  APPL_TRACE_API("BTA_BusAppDisconnect(): app_id:%d", app_id);
  return post_api("BTA_BusAppDisconnect", app_id, EVT_DISCONNECT);
}
UINT8 BTA_BusAppEnableServer(UINT8 app_id) {
  APPL_TRACE_API("BTA_BusAppEnableServer(): app_id:%d", app_id);
  return post_api("BTA_BusAppEnableServer", app_id, EVT_ENABLE_SERVER);
}
// Has an effect in the listening state; in the other registered states it is logged as undefined.
UINT8 BTA_BusAppDisableServer(UINT8 app_id) {
  APPL_TRACE_API("BTA_BusAppDisableServer(): app_id:%d", app_id);
  return post_api("BTA_BusAppDisableServer", app_id, EVT_DISABLE_SERVER);
}
UINT8 BTA_BusAppActiveConnect(UINT8 app_id, UINT16 duration_sec) {
  APPL_TRACE_API("BTA_BusAppActiveConnect(): app_id:%d, duration:%d sec", app_id, duration_sec);
  return post_api("BTA_BusAppActiveConnect", app_id, EVT_ACTIVE_CONNECT,
                  [&](tBUSAPP_MSG* m) { m->duration = duration_sec; });
}
UINT8 BTA_BusAppFindDevices(UINT8 app_id, UINT16 duration_sec) {
  APPL_TRACE_API("BTA_BusAppFindDevices(): app_id:%d, duration:%d sec", app_id, duration_sec);
  return post_api("BTA_BusAppFindDevices", app_id, EVT_FIND, [&](tBUSAPP_MSG* m) { m->duration = duration_sec; });
}
// The address must not be null, and it is copied before the return. The request works from the
// registered state and during a search, which it ends.
UINT8 BTA_BusAppConnect(UINT8 app_id, const BD_ADDR bd_addr) {
  APPL_TRACE_API("BTA_BusAppConnect(): app_id:%d, BDA:0x%02X%02X%02X%02X%02X%02X", app_id, bd_addr[0], bd_addr[1],
                 bd_addr[2], bd_addr[3], bd_addr[4], bd_addr[5]);
  return post_api("BTA_BusAppConnect", app_id, EVT_CONNECT, [&](tBUSAPP_MSG* m) { bdcpy(m->bd_addr, bd_addr); });
}
UINT8 BTA_BusAppSendObject(UINT8 app_id, UINT8 format, const char* p_name) {
  APPL_TRACE_API("BTA_BusAppSendObject(): app_id:%d format:0x%02X, name:%s", app_id, format, p_name ? p_name : "");
  if (!p_name || std::strlen(p_name) > BTA_BUSAPP_OBJ_NAME_LEN) {
    APPL_TRACE_ERROR("BTA_BusAppSendObject(): name missing or too long");
    return BTA_BUSAPP_REFUSED;
  }
  return post_api("BTA_BusAppSendObject", app_id, EVT_SEND, [&](tBUSAPP_MSG* m) {
    m->format = format;
    // The terminator is not copied; the zeroed message supplies it.
    std::memcpy(m->name, p_name, std::strlen(p_name));
  });
}
// Writes the block directly instead of queueing, so the data goes with the next message sent on
// the channel. A null pointer clears it whatever the length, as long as that is within the limit.
UINT8 BTA_BusAppSetAppInfo(UINT8 app_id, const UINT8* p_data, UINT16 len) {
  if (len > BTA_BUSAPP_DATA_LEN) {
    APPL_TRACE_ERROR("BTA_BusAppSetAppInfo(): too many app data");
    return BTA_BUSAPP_REFUSED;
  }
  if (check_id("BTA_BusAppSetAppInfo", app_id) != BTA_BUSAPP_OK) return BTA_BUSAPP_REFUSED;
  if (len && p_data) std::memcpy(bta_busapp_cb.app_data, p_data, len);
  bta_busapp_cb.app_data_len = p_data ? len : 0;
  return BTA_BUSAPP_OK;
}
// Zero allows the waiting push and any other value forbids it.
UINT8 BTA_BusAppAccessRsp(UINT8 app_id, UINT8 access) {
  return post_api("BTA_BusAppAccessRsp", app_id, EVT_ACCESS_RSP, [&](tBUSAPP_MSG* m) { m->format = access; });
}
