// The OBEX engine's control block: start-up, handles, the client and
// server blocks, connection ids, buffers and flow, and the response and
// suspended-session timers.
#include <cstdio>
#include <cstring>

#include "stack/amp/amp_api.h"
#include "stack/btu/btu.h"
#include "stack/obex/obx_int.h"
#include "stack/rfcomm/port_api.h"

// Keeps the control block that the engine shares and turns handles into the blocks inside it. Bits
// in a handle tell a client from a server session; the lookups decode an index and then compare
// the handle stored in the block, so a released block is not found. Allocation sets handles and
// timer parameters, while release returns owned buffers, clears the port or channel map entry and
// zeroes the block. Timer handlers pass a timeout to the state machine first and to the
// application second. OBX_Init must run before the rest, since limits and markers come from it.
tOBX_CB obx_cb;

void OBX_Init() {
  // Pointers held in the block are cleared without being released, so this belongs at start-up,
  // before any client or server exists.
  std::memset(&obx_cb, 0, sizeof obx_cb);
  // obx_sr_get_next_conn_id increments before use, so the first id handed out is 2.
  obx_cb.last_conn_id = 1;
  obx_cb.rsp_timeout_s = OBX_RSP_TIMEOUT_S;
  obx_cb.sess_timeout_s = OBX_SESS_TIMEOUT_S;
  obx_cb.trace_level = BT_TRACE_LEVEL_ERROR;
  obx_cb.client_count = OBX_NUM_CLIENTS;
  obx_cb.server_count = OBX_NUM_SERVERS;
  obx_cb.sess_count = OBX_NUM_SR_SESSIONS;
  obx_cb.rx_queue_limit = OBX_RX_QUEUE_LIMIT;
  // Must follow the memset, which would wipe the marker. obx_get_switch_criteria skips blocks that
  // carry it.
  for (auto& c : obx_cb.client) c.criteria = OBX_CRITERIA_NOT_SET;
  for (auto& s : obx_cb.sr_sess) s.criteria = OBX_CRITERIA_NOT_SET;
}

UINT8 OBX_SetTraceLevel(UINT8 level) {
  // The query value leaves the level alone, so a caller can read it without changing it.
  if (level != BT_TRACE_LEVEL_QUERY) obx_cb.trace_level = level;
  return obx_cb.trace_level;
}

// The send function identifies the transport. A block without one is not RFCOMM, but that does not
// make it L2CAP.
BOOLEAN obx_is_rfc(const tOBX_TRANSPORT_CB* p_xcb) { return p_xcb->p_send_fn == obx_rfc_snd_msg; }

// Records the maximum the peer declared in OBEX and derives the one used for sending. On L2CAP the
// smaller limit counts: 8000 from OBEX and 1024 from the channel give 1024. The limit is ignored
// on RFCOMM and while it is still 0.
void obx_set_tx_mtu(tOBX_TRANSPORT_CB* p_xcb, UINT16 obex_mtu) {
  p_xcb->obex_mtu = obex_mtu;
  p_xcb->tx_mtu = obex_mtu;
  if (p_xcb->p_send_fn == obx_l2c_snd_msg && p_xcb->l2c_mtu != 0 && p_xcb->l2c_mtu < obex_mtu)
    p_xcb->tx_mtu = p_xcb->l2c_mtu;
  OBX_TRACE_DEBUG("obx_set_tx_mtu obex:%d l2cap:%d tx_mtu:%d", obex_mtu, p_xcb->l2c_mtu, p_xcb->tx_mtu);
}

// The same minimum seen from the channel's side. Before the peer has declared an OBEX maximum (0)
// the channel limit stands alone: 672 gives 672. Once 255 has been declared, a reconfiguration to
// 1000 keeps 255.
void obx_set_l2c_mtu(tOBX_TRANSPORT_CB* p_xcb, UINT16 l2c_mtu) {
  p_xcb->l2c_mtu = l2c_mtu;
  p_xcb->tx_mtu = p_xcb->obex_mtu != 0 && p_xcb->obex_mtu < l2c_mtu ? p_xcb->obex_mtu : l2c_mtu;
}

// Only asks the transport to close, and does nothing if none is attached. The block keeps its
// handle and buffers.
void obx_close_transport(tOBX_TRANSPORT_CB* p_xcb) {
  if (p_xcb->p_close_fn && p_xcb->port_handle) p_xcb->p_close_fn(p_xcb->port_handle);
}

// The low seven bits are a one-based index: 3 means client[2]. The last comparison rejects a free
// block, whose handle is 0. A block allocated again gets the same handle as before, so an old
// handle is then valid once more.
tOBX_CLIENT_BLOCK* obx_cl_get_cb(tOBX_HANDLE handle) {
  if (!(handle & OBX_CL_HANDLE_MASK) || (handle & 0xFF00)) return nullptr;
  UINT8 idx = UINT8(handle & 0x7F);
  if (idx < 1 || idx > OBX_NUM_CLIENTS) return nullptr;
  tOBX_CLIENT_BLOCK* p = &obx_cb.client[idx - 1];
  return p->xport.handle == handle ? p : nullptr;
}

// Looks at the low byte only, so a session handle such as 0x0203 finds registration 3 as well. A
// registration without a callback is not returned, which includes one fresh from obx_sr_alloc_cb.
tOBX_SERVER_REG* obx_sr_get_cb(tOBX_HANDLE handle) {
  UINT8 idx = UINT8(handle & 0xFF);
  if (idx & OBX_CL_HANDLE_MASK) return nullptr;
  if (idx < 1 || idx > OBX_NUM_SERVERS) return nullptr;
  tOBX_SERVER_REG* p = &obx_cb.server[idx - 1];
  return p->p_cback ? p : nullptr;
}

// The low byte selects the registration and the high byte the session within it. 0x0203 leads to
// server[2] and its sess[2], which holds a one-based number into sr_sess.
tOBX_SERVER_SESS* obx_sr_get_scb(tOBX_HANDLE handle) {
  if (handle & OBX_CL_HANDLE_MASK) return nullptr;
  UINT8 idx = UINT8(handle & 0xFF);
  if (idx < 1 || idx > OBX_NUM_SERVERS) return nullptr;
  tOBX_SERVER_REG* p_reg = &obx_cb.server[idx - 1];
  UINT8 sess = UINT8((handle >> 8) & 0x7F);
  if (sess >= p_reg->num_sess || sess >= OBX_MAX_SR_SESSION) return nullptr;
  UINT8 blk = p_reg->sess[sess];
  if (blk < 1 || blk > OBX_NUM_SR_SESSIONS) return nullptr;
  tOBX_SERVER_SESS* p_scb = &obx_cb.sr_sess[blk - 1];
  return p_scb->xport.handle == handle ? p_scb : nullptr;
}

// Unlike obx_sr_get_cb, this does not require a callback, so callers have to test p_cback before
// using it.
tOBX_SERVER_REG* obx_sr_reg_of(const tOBX_SERVER_SESS* p_scb) {
  UINT8 idx = UINT8(p_scb->handle & 0xFF);
  if (idx < 1 || idx > OBX_NUM_SERVERS) return nullptr;
  return &obx_cb.server[idx - 1];
}

namespace {

// The one place where this file maps either kind of handle to its transport block; nullptr stands
// for zero, unknown or released handles.
tOBX_TRANSPORT_CB* xport_of_handle(tOBX_HANDLE h) {
  if (h == 0) return nullptr;
  if (h & OBX_CL_HANDLE_MASK) {
    tOBX_CLIENT_BLOCK* p = obx_cl_get_cb(h);
    return p ? &p->xport : nullptr;
  }
  tOBX_SERVER_SESS* p = obx_sr_get_scb(h);
  return p ? &p->xport : nullptr;
}

}  // namespace

tOBX_TRANSPORT_CB* obx_port_handle_2cb(UINT16 port_handle) {
  // RFCOMM port handles are one-based, so 0 and values above OBX_NUM_PORTS would index outside
  // port_map.
  if (port_handle < 1 || port_handle > OBX_NUM_PORTS) return nullptr;
  tOBX_HANDLE h = obx_cb.port_map[port_handle - 1];
  OBX_TRACE_DEBUG("obx_port_handle_2cb port_handle:%d obx_handle:0x%x", port_handle, h);
  tOBX_TRANSPORT_CB* p = xport_of_handle(h);
  if (p) OBX_TRACE_DEBUG("p_pcb port_handle:%d", p->port_handle);
  return p;
}

UINT16 OBX_HandleToMtu(tOBX_HANDLE handle) {
  bool rx = (handle & OBX_HANDLE_RX_MTU_MASK) != 0;
  // The flag that asks for the receive MTU has to be removed first, because the lookups compare
  // the whole handle.
  tOBX_HANDLE h = tOBX_HANDLE(handle & ~OBX_HANDLE_RX_MTU_MASK);
  // The peer's declared maximum stands even below OBEX's minimum: nothing
  // is sent beyond it. Only a maximum not known yet is taken as 255.
  UINT16 mtu = 0;
  tOBX_TRANSPORT_CB* p = xport_of_handle(h);
  if (p) mtu = rx ? p->rx_mtu : p->tx_mtu;
  if (mtu == 0) mtu = OBX_MIN_MTU;
  OBX_TRACE_DEBUG("OBX_HandleToMtu handle: 0x%x, rx:%x, mtu:%d", handle, rx, mtu);
  return mtu;
}

// A nonzero result means that there is a connection, and only then is bd_addr written. For L2CAP a
// channel that is still being set up counts as well, since only the channel id and the send
// function are tested.
UINT16 OBX_GetPeerAddr(tOBX_HANDLE handle, BD_ADDR bd_addr) {
  if (handle & OBX_CL_HANDLE_MASK) {
    tOBX_CLIENT_BLOCK* p = obx_cl_get_cb(handle);
    if (p == nullptr || p->xport.port_handle == 0) return 0;
    if (obx_is_rfc(&p->xport)) {
      UINT16 lcid = 0;
      if (PORT_CheckConnection(p->xport.port_handle, p->peer_addr, &lcid) != PORT_RES_SUCCESS) return 0;
      std::memcpy(bd_addr, p->peer_addr, BD_ADDR_LEN);
      return p->xport.port_handle;
    }
    if (p->xport.p_send_fn == nullptr) return 0;
    std::memcpy(bd_addr, p->peer_addr, BD_ADDR_LEN);
    return p->xport.port_handle;
  }
  tOBX_SERVER_SESS* p = obx_sr_get_scb(handle);
  if (p == nullptr || p->xport.port_handle == 0) return 0;
  if (obx_is_rfc(&p->xport)) {
    UINT16 lcid = 0;
    // A local address is used so that the caller's buffer stays untouched when the port turns out
    // not to be connected.
    BD_ADDR a;
    if (PORT_CheckConnection(p->xport.port_handle, a, &lcid) != PORT_RES_SUCCESS) return 0;
    std::memcpy(bd_addr, a, BD_ADDR_LEN);
    return lcid;
  }
  if (p->xport.p_send_fn == nullptr) return 0;
  std::memcpy(bd_addr, p->peer_addr, BD_ADDR_LEN);
  return p->xport.port_handle;
}

// The controller the AMP manager keeps the peer's OBEX channel on (0:
// BR/EDR), for a client or session that is connected.
UINT8 OBX_GetControllerId(tOBX_HANDLE handle) {
  BD_ADDR peer;
  // Zero is returned here too, so a caller cannot tell a missing connection from one on BR/EDR by
  // this value alone.
  if (OBX_GetPeerAddr(handle, peer) == 0) return 0;
  return AMP_GetCtrlrUsedForConn(peer, &obx_l2c_uuid);
}

tOBX_CLIENT_BLOCK* obx_cl_alloc_cb() {
  // The search starts behind the block handed out last and wraps around. This puts off the reuse
  // of a block just released, whose handle would be the same again.
  for (UINT8 k = 0; k < OBX_NUM_CLIENTS; ++k) {
    UINT8 i = UINT8((obx_cb.client_scan_start + k) % OBX_NUM_CLIENTS);
    tOBX_CLIENT_BLOCK* p = &obx_cb.client[i];
    if (p->xport.handle != 0) continue;
    std::memset(p, 0, sizeof *p);
    p->criteria = OBX_CRITERIA_NOT_SET;
    p->xport.handle = tOBX_HANDLE((i + 1) | OBX_CL_HANDLE_MASK);
    obx_cb.client_scan_start = UINT8((i + 1) % OBX_NUM_CLIENTS);
    p->conn_id = OBX_INVALID_CONN_ID;
    // obx_cl_timeout gets only the timer entry and finds its client through this parameter, so it
    // must be set before the timer is started.
    p->xport.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(p);
    OBX_TRACE_DEBUG("obx_cl_alloc_cb obx handle:0x%x, yy:%d, next: %d", p->xport.handle, i,
                    obx_cb.client_scan_start);
    return p;
  }
  return nullptr;
}

namespace {

// Needs port_handle and p_send_fn as they were during the connection, so it has to run before the
// block is zeroed. RFCOMM ports are counted from 1, and L2CAP channels from OBX_L2C_FIRST_LCID.
void clear_map_entry(tOBX_TRANSPORT_CB* x) {
  if (x->port_handle == 0) return;
  if (obx_is_rfc(x)) {
    if (x->port_handle <= OBX_NUM_PORTS) obx_cb.port_map[x->port_handle - 1] = 0;
  } else if (x->port_handle >= OBX_L2C_FIRST_LCID &&
             x->port_handle < OBX_L2C_FIRST_LCID + OBX_NUM_L2C_CHANNELS) {
    obx_cb.l2c_map[x->port_handle - OBX_L2C_FIRST_LCID] = 0;
  }
}


}  // namespace

// Releases what the client owns and makes the block available again; nullptr is accepted. The
// timer is stopped before the memset, because the timer entry is part of the block and must not be
// cleared while it is still listed.
void obx_cl_free_cb(tOBX_CLIENT_BLOCK* p_cb) {
  if (p_cb == nullptr) return;
  OBX_TRACE_DEBUG("obx_cl_free_cb id: %d, sess_st:%d", p_cb->xport.handle, p_cb->sess_st);
  clear_map_entry(&p_cb->xport);
  obx_free_pkt(p_cb->queued_req);
  p_cb->queued_req = nullptr;
  obx_free_pkt(p_cb->p_saved_req);
  p_cb->p_saved_req = nullptr;
  obx_free_pkt(p_cb->auth_rec);
  p_cb->auth_rec = nullptr;
  obx_free_buf(&p_cb->xport);
  if (p_cb->psm) AMP_Deregister(p_cb->psm);
  obx_stop_timer(&p_cb->xport.tle);
  std::memset(p_cb, 0, sizeof *p_cb);
  p_cb->criteria = OBX_CRITERIA_NOT_SET;
}

// Reserves a registration and the number of sessions asked for, with 0 taken as 1. Returns the
// registration's handle, or 0 if something was short, in which case nothing stays reserved. The
// callback is not set here.
tOBX_HANDLE obx_sr_alloc_cb(const tOBX_StartParams* p_params) {
  UINT8 want = p_params->max_sessions ? p_params->max_sessions : 1;
  OBX_TRACE_DEBUG("obx_sr_alloc_cb num sess: %d", want);
  tOBX_SERVER_REG* p_reg = nullptr;
  UINT8 ridx = 0;
  for (UINT8 i = 0; i < OBX_NUM_SERVERS; ++i) {
    if (obx_cb.server[i].psm == 0 && obx_cb.server[i].scn == 0) {
      p_reg = &obx_cb.server[i];
      ridx = i;
      break;
    }
  }
  if (p_reg == nullptr) return 0;
  std::memset(p_reg, 0, sizeof *p_reg);
  p_reg->scn = p_params->scn;
  p_reg->psm = p_params->psm;
  tOBX_HANDLE reg_handle = tOBX_HANDLE(ridx + 1);
  UINT8 got = 0;
  for (UINT8 b = 0; b < OBX_NUM_SR_SESSIONS && got < want; ++b) {
    tOBX_SERVER_SESS* s = &obx_cb.sr_sess[b];
    if (s->handle != 0) continue;
    std::memset(s, 0, sizeof *s);
    s->criteria = OBX_CRITERIA_NOT_SET;
    s->handle = reg_handle;
    if (p_params->get_unmerged) s->srmp = OBX_SRMP_NONF;
    p_reg->sess[got] = UINT8(b + 1);
    // The position within the registration goes into the high byte: the second session of
    // registration 3 is 0x0103. The first session's handle equals the registration's own.
    s->xport.handle = tOBX_HANDLE(reg_handle | (got << 8));
    s->srm = p_params->srm;
    s->xport.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(s);
    OBX_TRACE_DEBUG("[%d]: 0x%x", got, s->xport.handle);
    ++got;
  }
  // Zeroing is enough to give the blocks back: they were cleared a moment ago and own no packets
  // or running timers yet.
  auto release = [&] {
    for (UINT8 i = 0; i < got; ++i) {
      tOBX_SERVER_SESS* s = &obx_cb.sr_sess[p_reg->sess[i] - 1];
      std::memset(s, 0, sizeof *s);
      s->criteria = OBX_CRITERIA_NOT_SET;
    }
    std::memset(p_reg, 0, sizeof *p_reg);
  };
  if (got < want) {
    OBX_TRACE_ERROR("not enough resources: release the allocated ones");
    release();
    return 0;
  }
  p_reg->num_sess = got;
  // An L2CAP PSM must have an odd low byte and an even high byte. 0x1001 passes this mask, while
  // 0x1101 and 0, which stands for a server without a PSM, do not.
  if ((p_reg->psm & 0x0101) == 0x0001 && obx_l2c_sr_register(p_reg) != OBX_RESULT_OK) {
    OBX_TRACE_ERROR("Cannot register to L2CAP");
    release();
    return 0;
  }
  p_reg->nonce = p_params->nonce;
  p_reg->suspend_max = p_params->suspend_max > OBX_MAX_SUSPEND_SESSIONS ? OBX_MAX_SUSPEND_SESSIONS
                                                                        : p_params->suspend_max;
  // A server that uses a nonce gets room for at least one suspended session, even if its
  // parameters ask for none.
  if (p_reg->suspend_max == 0 && p_reg->nonce) p_reg->suspend_max = 1;
  return reg_handle;
}

// Frees the packets and stops the timer but keeps the handles, so the session still belongs to its
// registration and can serve another connection. obx_sr_scb_by_psm relies on this when it moves a
// session to L2CAP.
void obx_sr_free_scb(tOBX_SERVER_SESS* p_scb) {
  OBX_TRACE_DEBUG("obx_sr_free_scb shandle:0x%x, sess_st:%d", p_scb->xport.handle, p_scb->sess_st);
  obx_free_pkt(p_scb->saved_conn_req);
  p_scb->saved_conn_req = nullptr;
  obx_free_pkt(p_scb->queued_req);
  p_scb->queued_req = nullptr;
  obx_free_buf(&p_scb->xport);
  obx_stop_timer(&p_scb->xport.tle);
}

void obx_sr_free_cb(tOBX_HANDLE handle) {
  OBX_TRACE_DEBUG("obx_sr_free_cb handle:0x%x", handle);
  UINT8 idx = UINT8(handle & 0xFF);
  if (idx < 1 || idx > OBX_NUM_SERVERS) return;
  // The sessions are found by the registration number in their handle, not through p_reg->sess.
  // Each map entry is cleared before the block is zeroed, because the zeroed block no longer knows
  // its port or channel.
  for (auto& s : obx_cb.sr_sess) {
    if (s.handle == 0 || UINT8(s.handle & 0xFF) != idx) continue;
    obx_sr_free_scb(&s);
    clear_map_entry(&s.xport);
    std::memset(&s, 0, sizeof s);
    s.criteria = OBX_CRITERIA_NOT_SET;
  }
  tOBX_SERVER_REG* p_reg = &obx_cb.server[idx - 1];
  // This record must come from new, unlike the client's auth_rec, which is a packet buffer
  // released through obx_free_pkt.
  delete p_reg->auth_rec;
  if (p_reg->suspend_table) {
    // No timer may stay listed in a table that goes back to its pool.
    for (UINT8 i = 0; i < p_reg->suspend_max; ++i) obx_stop_timer(&p_reg->suspend_table[i].stle);
    GKI_freebuf(p_reg->suspend_table);
  }
  std::memset(p_reg, 0, sizeof *p_reg);
}

// Returns the next id that no allocated client is using, and tries again after a collision. There
// are fewer clients than ids, so the loop ends.
UINT32 obx_sr_get_next_conn_id() {
  for (;;) {
    ++obx_cb.last_conn_id;
    // 0 and 0xFFFFFFFF are left out: after 0xFFFFFFFE the count goes on at 1.
    if (obx_cb.last_conn_id == 0xFFFFFFFF || obx_cb.last_conn_id == 0) obx_cb.last_conn_id = 1;
    bool collision = false;
    for (const auto& c : obx_cb.client)
      if (c.xport.handle && c.conn_id == obx_cb.last_conn_id) collision = true;
    if (!collision) return obx_cb.last_conn_id;
    OBX_TRACE_WARNING(" **** OBX CONN_ID Collision (0x%08x)  trying another...", obx_cb.last_conn_id);
  }
}

// Releases the packet being received, the waiting ones and the one to be sent. The pointers are
// cleared as well, so a second call finds nothing to free.
void obx_free_buf(tOBX_TRANSPORT_CB* p_xcb) {
  if (p_xcb->p_rxmsg) {
    OBX_TRACE_WARNING("obx_free_buf release p_rxmsg");
    obx_free_pkt(p_xcb->p_rxmsg);
    p_xcb->p_rxmsg = nullptr;
  }
  while (!GKI_queue_is_empty(&p_xcb->rx_q)) {
    OBX_TRACE_WARNING("obx_free_buf release rx_q");
    GKI_freebuf(GKI_dequeue(&p_xcb->rx_q));
  }
  if (p_xcb->p_txmsg) {
    OBX_TRACE_WARNING("obx_free_buf release p_txmsg");
    obx_free_pkt(p_xcb->p_txmsg);
    p_xcb->p_txmsg = nullptr;
  }
}

// Undoes the stop that is made when rx_q grows past its limit. Without this call the peer stays
// held back. If nothing was stopped, the transport is not called.
void obx_flow_control(tOBX_TRANSPORT_CB* p_xcb) {
  OBX_TRACE_DEBUG("obx_flow_control stopped:%d", p_xcb->stopped);
  if (!p_xcb->stopped) return;
  if (obx_is_rfc(p_xcb))
    PORT_FlowControl(p_xcb->port_handle, TRUE);
  else
    L2CA_FlowControl(p_xcb->port_handle, TRUE);
  p_xcb->stopped = FALSE;
}

// A response timeout of 0 switches supervision off. The client bit of the handle selects the timer
// type, and with it the handler that runs when the time is up.
void obx_start_timer(tOBX_TRANSPORT_CB* p_xcb) {
  if (obx_cb.rsp_timeout_s == 0) return;
  bool client = (p_xcb->handle & OBX_CL_HANDLE_MASK) != 0;
  UINT16 type = client ? BTU_TTYPE_OBX_CLIENT_TO : BTU_TTYPE_OBX_SERVER_TO;
  UINT32 val = obx_cb.rsp_timeout_s;
  if (p_xcb->p_txmsg && p_xcb->p_txmsg->event == (client ? OBX_DISCONNECT_REQ_EVT : OBX_DISCONNECT_RSP_EVT))
    val = OBX_DISC_TIMEOUT_S;
  btu_start_timer(&p_xcb->tle, type, val);
  OBX_TRACE_DEBUG("obx_start_timer type: %d, val:%d, p_tle:0x%x", type, int(val),
                  unsigned(reinterpret_cast<uintptr_t>(&p_xcb->tle)));
}

void obx_stop_timer(tGKI_TIMER_ENTRY* p_tle) {
  btu_stop_timer(p_tle);
  OBX_TRACE_DEBUG("obx_stop_timer p_tle:0x%x", unsigned(reinterpret_cast<uintptr_t>(p_tle)));
}

void obx_cl_timeout(tGKI_TIMER_ENTRY* p_tle) {
  if (p_tle == nullptr || p_tle->param == 0) return;
  auto* p_cb = reinterpret_cast<tOBX_CLIENT_BLOCK*>(p_tle->param);
  // The callback and handle are saved before the event, because handling it may release the client
  // and zero the block. The application can then still be told which handle timed out.
  tOBX_CL_CBACK* p_cback = p_cb->p_cback;
  tOBX_HANDLE handle = p_cb->xport.handle;
  // Restarted before the event, so that the state machine can stop it again. Afterwards the block
  // might already be free, and a timer must not be started in it.
  if (obx_cb.rsp_timeout_s) btu_start_timer(&p_cb->xport.tle, BTU_TTYPE_OBX_CLIENT_TO, obx_cb.rsp_timeout_s);
  obx_csm_event(p_cb, OBX_TIMEOUT_CEVT, nullptr);
  tOBX_EVT_PARAM param;
  std::memset(&param, 0, sizeof param);
  if (p_cback) p_cback(handle, OBX_TIMEOUT_EVT, 0, param, nullptr);
}

void obx_sr_timeout(tGKI_TIMER_ENTRY* p_tle) {
  if (p_tle == nullptr || p_tle->param == 0) return;
  auto* p_scb = reinterpret_cast<tOBX_SERVER_SESS*>(p_tle->param);
  tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
  tOBX_HANDLE handle = p_scb->xport.handle;
  if (obx_cb.rsp_timeout_s) btu_start_timer(&p_scb->xport.tle, BTU_TTYPE_OBX_SERVER_TO, obx_cb.rsp_timeout_s);
  // The handle was saved above for the same reason as in obx_cl_timeout. The callback, however, is
  // read from the registration after the event, so a server released meanwhile is not called.
  obx_ssm_event(p_scb, OBX_TIMEOUT_SEVT, nullptr);
  tOBX_EVT_PARAM param;
  std::memset(&param, 0, sizeof param);
  if (p_reg && p_reg->p_cback) p_reg->p_cback(handle, OBX_TIMEOUT_EVT, param, nullptr);
}

void obx_sr_sess_timeout(tGKI_TIMER_ENTRY* p_tle) {
  OBX_TRACE_DEBUG("obx_sr_sess_timeout");
  if (p_tle == nullptr || p_tle->param == 0) return;
  // The parameter points to the entry in the suspend table. Only its state is reset; the memory
  // belongs to the table, which obx_sr_free_cb gives back.
  reinterpret_cast<tOBX_SUSPENDED*>(p_tle->param)->state = 0;
}

namespace {
// These tables are indexed by the numeric state or event. Their order has to follow the
// enumerations, and a new value needs a name at the same position.
const char* const cl_state_name[] = {"NULL",       "NOT_CONN", "SESS_RS",   "CONN_RS", "UNAUTH", "CONN",
                                     "DISCNT_RS",  "OP_UNAUTH", "SETPATH_RS", "ACT_RS", "ABORT_RS", "PUT_RS",
                                     "GET_RS",     "PUT",      "GET",       "PUT_S",   "GET_S",  "PART"};
const char* const cl_event_name[] = {"CONN_R",  "SESS_R",   "DISCNT_R", "PUT_R",    "GET_R",   "SETPATH_R",
                                     "ACT_R",   "ABORT_R",  "OK_C",     "CONT_C",   "FAIL_C",  "PORT_CLS",
                                     "TX_EMPTY", "FCS_SET", "STATE",    "TIMEOUT"};
const char* const sr_state_name[] = {"NULL",      "NOT_CONN", "SESS_I", "CONN_I", "WAIT_AUTH", "AUTH_I", "CONN",
                                     "DISCNT_I",  "SETPATH_I", "ACT_I", "ABORT_I", "PUT_I",    "GET_I",  "PUT",
                                     "GET",       "PUT_S",    "GET_S",  "PART",   "WAIT_CLS"};
const char* const sr_event_name[] = {"CONN_R",  "SESS_R",  "DISCNT_R", "PUT_R",    "GET_R",     "SETPATH_R",
                                     "ACT_R",   "ABORT_R", "CONN_C",   "SESS_C",   "DISCNT_C",  "PUT_C",
                                     "GET_C",   "SETPATH_C", "ACT_C",  "ABORT_C",  "PORT_CLS",  "FCS_SET",
                                     "STATE",   "TIMEOUT", "BAD_REQ",  "TX_EMPTY"};
}  // namespace

// The bound check keeps a value outside the enumeration from reading past the table, so the traces
// can pass in whatever they have.
const char* obx_cl_get_state_name(UINT8 state) { return state < OBX_CS_MAX ? cl_state_name[state] : "Unknown"; }
const char* obx_cl_get_event_name(UINT8 event) { return event < OBX_MAX_CEVT ? cl_event_name[event] : "Unknown"; }
const char* obx_sr_get_state_name(UINT8 state) {
  return state >= 1 && state < OBX_SS_MAX ? sr_state_name[state] : "Unknown";
}
const char* obx_sr_get_event_name(UINT8 event) { return event < OBX_MAX_SEVT ? sr_event_name[event] : "Unknown"; }

void obxu_dump_hex(const UINT8* p, const char* p_title, UINT16 len) {
  // Leaves before any formatting, so a dump costs little while debug tracing is off. The caller
  // decides through len how much of a packet reaches the log.
  if (!BT_TRACE_ENABLED(obx_cb.trace_level, TRACE_TYPE_DEBUG)) return;
  OBX_TRACE_DEBUG("%s:", p_title);
  for (UINT16 off = 0; off < len; off += 16) {
    // Three characters for each of the 16 bytes plus the terminator. Each snprintf writes three
    // and a terminator, which the next one overwrites.
    char hex[16 * 3 + 1] = {0}, text[17] = {0};
    char* h = hex;
    for (UINT16 i = 0; i < 16; ++i) {
      if (off + i < len) {
        UINT8 b = p[off + i];
        std::snprintf(h, 4, "%02x ", b);
        text[i] = (b >= 0x20 && b <= 0x7A) ? char(b) : '.';
      } else {
        // Fills up a short last row so that the text column stays aligned: 7 bytes are followed by
        // nine blank cells.
        std::snprintf(h, 4, "   ");
        text[i] = ' ';
      }
      h += 3;
    }
    OBX_TRACE_DEBUG("%04x:     %s  %s", off, hex, text);
  }
}
