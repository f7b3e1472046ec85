// The data gateway's API, call-ins, dispatch, state machine and actions.
#include <cstdio>
#include <cstring>

#include "bta/dg/bta_dg_api.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/dun/dun_api.h"
#include "stack/rfcomm/rfc_int.h"

namespace {

enum {
  BTA_DG_API_CLOSE_EVT = BTA_ID_DG << 8,
  BTA_DG_API_SHUTDOWN_EVT,
  BTA_DG_API_LISTEN_EVT,
  BTA_DG_API_OPEN_EVT,
  BTA_DG_CI_TX_READY_EVT,
  BTA_DG_CI_RX_READY_EVT,
  BTA_DG_CI_TX_FLOW_EVT,
  BTA_DG_CI_RX_WRITEBUF_EVT,
  BTA_DG_CI_CONTROL_EVT,
  BTA_DG_RFC_OPEN_EVT,
  BTA_DG_RFC_CLOSE_EVT,
  BTA_DG_RFC_TX_EMPTY_EVT,
  BTA_DG_RFC_DATA_EVT,
  BTA_DG_RFC_FLOW_EVT,
  BTA_DG_RFC_CONTROL_EVT,
  BTA_DG_DISC_RESULT_EVT,
  BTA_DG_DISC_OK_EVT,
  BTA_DG_DISC_FAIL_EVT,
  BTA_DG_API_DISABLE_EVT,
  BTA_DG_API_ENABLE_EVT,
  BTA_DG_RFC_EVT  // a port event with its bits
};
constexpr int kNumRows = BTA_DG_API_DISABLE_EVT - BTA_DG_API_CLOSE_EVT;  // 18

#define BTA_DG_INIT_ST 0
#define BTA_DG_OPENING_ST 1
#define BTA_DG_OPEN_ST 2
#define BTA_DG_CLOSING_ST 3

#define BTA_DG_NAME_COPY 36
// 36 bytes of name copy, then a discovery database of 414 bytes on a
// 32-bit build; the database's records hold pointers, so it grows with
// them and holds as many records on a 64-bit build.
#define BTA_DG_DISC_DB_BYTES (414 * sizeof(void*) / 4)
// The database follows the name copy at the first offset it may start at.
#define BTA_DG_DB_OFFSET ((BTA_DG_NAME_COPY + alignof(tSDP_DISC_DATABASE) - 1) / alignof(tSDP_DISC_DATABASE) * alignof(tSDP_DISC_DATABASE))
#define BTA_DG_DB_SIZE BTA_DG_DISC_DB_BYTES
#define BTA_DG_DISC_BUF_SIZE (BTA_DG_DB_OFFSET + BTA_DG_DB_SIZE)
#define BTA_DG_PORT_EVT_MASK 0x30D1D
#define BTA_DG_MAX_PORTS 32

const UINT16 bta_dg_uuid[] = {0, 0x1101, 0x1103, 0x1111, 0x1102};
const UINT8 bta_dg_sec_id[] = {0, 1, 3, 11, 1};
struct tBTA_DG_CFG {
  UINT16 mtu[5];
};
const tBTA_DG_CFG bta_dg_cfg = {{0, 1670, 1670, 1670, 330}};
const tBTA_DG_CFG* p_bta_dg_cfg = &bta_dg_cfg;
// PORT control codes: set, clear for each signal bit.
const UINT8 bta_dg_sig[4][2] = {{PORT_SET_DTRDSR, PORT_CLR_DTRDSR},
                                {PORT_SET_CTSRTS, PORT_CLR_CTSRTS},
                                {PORT_SET_RI, PORT_CLR_RI},
                                {PORT_SET_DCD, PORT_CLR_DCD}};

struct tBTA_DG_SCB {
  char name[BTA_DG_SERVICE_NAME_LEN + 1];
  BD_ADDR peer_addr;
  UINT8* p_disc_db;  // the wanted name's copy, then the discovery database
  UINT32 sdp_handle;
  UINT16 port_handle;
  UINT16 mtu;
  UINT8 service;
  UINT8 sec_mask;
  UINT8 rfc_flow;
  UINT8 app_flow;
  BOOLEAN in_use;
  BOOLEAN dealloc;
  BOOLEAN is_server;
  UINT8 state;
  UINT8 app_id;
  UINT8 scn;
  UINT8 data_path;
};
struct tBTA_DG_CB {
  tBTA_DG_SCB scb[BTA_DG_NUM_SCB];
  UINT8 hdl_to_scb[BTA_DG_MAX_PORTS];
  tBTA_DG_CBACK* p_cback;
};
tBTA_DG_CB bta_dg_cb;

// Messages.
struct tBTA_DG_API_ENABLE {
  BT_HDR hdr;
  tBTA_DG_CBACK* p_cback;
};
struct tBTA_DG_API_LISTEN {
  BT_HDR hdr;
  char name[BTA_DG_SERVICE_NAME_LEN + 1];
  BD_ADDR bd_addr;
  UINT8 sec_mask;
  UINT8 service;
  UINT8 app_id;
};
struct tBTA_DG_CI_TX_FLOW {
  BT_HDR hdr;
  BOOLEAN enable;
};
struct tBTA_DG_CI_CONTROL {
  BT_HDR hdr;
  UINT8 signals;
  UINT8 values;
};
struct tBTA_DG_DISC_RESULT {
  BT_HDR hdr;
  UINT16 status;
};
struct tBTA_DG_RFC_MSG {
  BT_HDR hdr;
  UINT32 code;
};
union tBTA_DG_DATA {
  BT_HDR hdr;
  tBTA_DG_API_ENABLE enable;
  tBTA_DG_API_LISTEN listen;
  tBTA_DG_CI_TX_FLOW tx_flow;
  tBTA_DG_CI_CONTROL control;
  tBTA_DG_DISC_RESULT disc_result;
  tBTA_DG_RFC_MSG rfc;
};

const tBTA_DG_CO_HOOKS* g_hooks = nullptr;

void report(tBTA_DG_EVT event, tBTA_DG* p) {
  if (bta_dg_cb.p_cback) bta_dg_cb.p_cback(event, p);
}
UINT16 scb_to_idx(const tBTA_DG_SCB* p) { return UINT16(p - bta_dg_cb.scb + 1); }
void report_hdl(tBTA_DG_SCB* p_scb, tBTA_DG_EVT event) {
  tBTA_DG d{};
  d.listen.handle = scb_to_idx(p_scb);
  d.listen.app_id = p_scb->app_id;
  report(event, &d);
}

template <typename T>
T* alloc(UINT16 event, UINT16 ls = 0) {
  T* p = static_cast<T*>(GKI_getbuf(sizeof(T)));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(T));
  p->hdr.event = event;
  p->hdr.layer_specific = ls;
  return p;
}
void post_hdr(UINT16 event, UINT16 ls) {
  if (auto* p = alloc<tBTA_DG_RFC_MSG>(event, ls)) bta_sys_sendmsg(p);
}

tBTA_DG_SCB* scb_by_idx(UINT16 idx) {
  if (idx == 0 || idx > BTA_DG_NUM_SCB) {
    APPL_TRACE_ERROR("scb idx %d out of range", idx);
    return nullptr;
  }
  tBTA_DG_SCB* p = &bta_dg_cb.scb[idx - 1];
  if (!p->in_use) {
    APPL_TRACE_WARNING("scb idx %d not allocated", idx);
    return nullptr;
  }
  return p;
}
tBTA_DG_SCB* scb_by_handle(UINT16 port) {
  if (port > 0 && port <= BTA_DG_MAX_PORTS && bta_dg_cb.hdl_to_scb[port - 1])
    return scb_by_idx(bta_dg_cb.hdl_to_scb[port - 1]);
  APPL_TRACE_DEBUG("No scb for port handle %d", port);
  return nullptr;
}

void sm_execute(tBTA_DG_SCB* p_scb, UINT16 event, tBTA_DG_DATA* p_data);

// ---- port callbacks ----

void mgmt_cback(UINT32 code, UINT16 port) {
  if (code == PORT_RES_SUCCESS) {
    auto* p = alloc<tBTA_DG_RFC_MSG>(BTA_DG_RFC_OPEN_EVT, port);
    if (p == nullptr) {
      APPL_TRACE_ERROR("DG RFC callback: No Resources!");
      return;
    }
    bta_sys_sendmsg(p);
    return;
  }
  tBTA_DG_SCB* p_scb = scb_by_handle(port);
  if (p_scb == nullptr) {
    APPL_TRACE_DEBUG("DG received RFC Close for unknown handle (%d)", port);
    return;
  }
  tBTA_DG_RFC_MSG m{};
  m.hdr = BT_HDR{BTA_DG_RFC_CLOSE_EVT, 0, 0, port};
  sm_execute(p_scb, BTA_DG_RFC_CLOSE_EVT, reinterpret_cast<tBTA_DG_DATA*>(&m));
}

void port_cback(UINT32 code, UINT16 port) {
  if (code & PORT_EVT_FC) {
    if (tBTA_DG_SCB* p_scb = scb_by_handle(port)) {
      p_scb->rfc_flow = (code & PORT_EVT_FCS) ? 1 : 0;
      if ((p_scb->data_path & 0x0F) == BTA_DG_RX_PUSH_BUF) bta_dg_co_rx_flow(port, p_scb->app_id, p_scb->rfc_flow);
    }
  }
  if (auto* p = alloc<tBTA_DG_RFC_MSG>(BTA_DG_RFC_EVT, port)) {
    p->code = code;
    bta_sys_sendmsg(p);
  }
}

int data_cback(UINT16 port, void* p_data, UINT16 len) {
  tBTA_DG_SCB* p_scb = scb_by_handle(port);
  bta_dg_co_tx_write(port, p_scb ? p_scb->app_id : 0, static_cast<const UINT8*>(p_data), len);
  return 0;
}

void sdp_cback(UINT16 status, UINT16 idx) {
  APPL_TRACE_DEBUG("bta_dg_sdp_cback status:0x%x", status);
  if (auto* p = alloc<tBTA_DG_DISC_RESULT>(BTA_DG_DISC_RESULT_EVT, idx)) {
    p->status = status;
    bta_sys_sendmsg(p);
  }
}
void sdp_cback_1(UINT16 s) { sdp_cback(s, 1); }
void sdp_cback_2(UINT16 s) { sdp_cback(s, 2); }
void sdp_cback_3(UINT16 s) { sdp_cback(s, 3); }
void sdp_cback_4(UINT16 s) { sdp_cback(s, 4); }
void sdp_cback_5(UINT16 s) { sdp_cback(s, 5); }
tSDP_DISC_CMPL_CB* const bta_dg_sdp_cback_tbl[] = {sdp_cback_1, sdp_cback_2, sdp_cback_3, sdp_cback_4, sdp_cback_5};

// ---- actions ----

void arm_port(tBTA_DG_SCB* p_scb) {
  UINT16 port = p_scb->port_handle;
  if (port == 0 || port > BTA_DG_MAX_PORTS) return;
  bta_dg_cb.hdl_to_scb[port - 1] = UINT8(scb_to_idx(p_scb));
  p_scb->data_path = bta_dg_co_init(port, p_scb->app_id);
  if ((p_scb->data_path & 0xF0) == BTA_DG_TX_PUSH) PORT_SetDataCallback(port, data_cback);
  PORT_SetEventMask(port, BTA_DG_PORT_EVT_MASK);
  PORT_SetEventCallback(port, port_cback);
}

bool server_match(const tBTA_DG_SCB* p_scb, tBTA_DG_SCB** p_match) {
  for (tBTA_DG_SCB& s : bta_dg_cb.scb)
    if (&s != p_scb && s.in_use && s.is_server && s.service == p_scb->service && std::strcmp(s.name, p_scb->name) == 0) {
      APPL_TRACE_DEBUG("dg server match:%d", scb_to_idx(&s));
      if (p_match) *p_match = &s;
      return true;
    }
  return false;
}

void listen(tBTA_DG_SCB* p_scb) {
  if (DUN_Listen(bta_dg_uuid[p_scb->service], p_scb->name, p_scb->scn, p_bta_dg_cfg->mtu[p_scb->service],
                 p_scb->sec_mask, &p_scb->port_handle, mgmt_cback) != DUN_SUCCESS) {
    p_scb->port_handle = 0;
    return;
  }
  arm_port(p_scb);
}

void dealloc(tBTA_DG_SCB* p_scb) {
  APPL_TRACE_DEBUG("bta_dg_scb_dealloc %d", scb_to_idx(p_scb));
  if (p_scb->port_handle && p_scb->port_handle <= BTA_DG_MAX_PORTS) bta_dg_cb.hdl_to_scb[p_scb->port_handle - 1] = 0;
  if (p_scb->p_disc_db) GKI_freebuf(p_scb->p_disc_db);
  *p_scb = tBTA_DG_SCB{};
}

void a_setup_server(tBTA_DG_SCB* p_scb, tBTA_DG_DATA* p_data) {
  p_scb->service = p_data->listen.service;
  p_scb->sec_mask = p_data->listen.sec_mask;
  p_scb->app_id = p_data->listen.app_id;
  std::memcpy(p_scb->name, p_data->listen.name, sizeof p_scb->name);
  p_scb->is_server = TRUE;
  tBTA_DG_SCB* match = nullptr;
  if (server_match(p_scb, &match)) {
    p_scb->sdp_handle = match->sdp_handle;
    p_scb->scn = match->scn;
  } else {
    p_scb->sdp_handle = SDP_CreateRecord();
    p_scb->scn = BTM_AllocateSCN();
    APPL_TRACE_DEBUG("bta_dg_setup_server: x%x, scn:%d", p_scb->sdp_handle, p_scb->scn);
    DUN_AddRecord(bta_dg_uuid[p_scb->service], p_scb->name, p_scb->scn, 0, p_scb->sdp_handle);
    bta_sys_add_uuid(bta_dg_uuid[p_scb->service]);
  }
  listen(p_scb);
  report_hdl(p_scb, BTA_DG_LISTEN_EVT);
}

void a_do_disc(tBTA_DG_SCB* p_scb, tBTA_DG_DATA* p_data) {
  p_scb->service = p_data->listen.service;
  p_scb->sec_mask = p_data->listen.sec_mask;
  p_scb->app_id = p_data->listen.app_id;
  bdcpy(p_scb->peer_addr, p_data->listen.bd_addr);
  p_scb->port_handle = 0;
  p_scb->dealloc = TRUE;
  p_scb->p_disc_db = static_cast<UINT8*>(GKI_getbuf(BTA_DG_DISC_BUF_SIZE));
  bool started = false;
  if (p_scb->p_disc_db) {
    std::memset(p_scb->p_disc_db, 0, BTA_DG_NAME_COPY);
    std::memcpy(p_scb->p_disc_db, p_data->listen.name, BTA_DG_NAME_COPY);
    p_scb->p_disc_db[BTA_DG_NAME_COPY - 1] = 0;
    bta_sys_app_open(BTA_ID_DG, p_scb->app_id, p_scb->peer_addr);
    auto* db = reinterpret_cast<tSDP_DISC_DATABASE*>(p_scb->p_disc_db + BTA_DG_DB_OFFSET);
    tSDP_UUID_VALUE uuid{};
    uuid.len = 2;
    uuid.uu.uuid16 = bta_dg_uuid[p_scb->service];
    const UINT16 attrs[3] = {ATTR_ID_SERVICE_CLASS_ID_LIST, ATTR_ID_PROTOCOL_DESC_LIST, ATTR_ID_SERVICE_NAME};
    started = SDP_InitDiscoveryDb(db, BTA_DG_DB_SIZE, 1, &uuid, 3, attrs) &&
              SDP_ServiceSearchAttributeRequest(p_scb->peer_addr, db, bta_dg_sdp_cback_tbl[scb_to_idx(p_scb) - 1]);
  }
  if (started) {
    report_hdl(p_scb, BTA_DG_OPENING_EVT);
  } else {
    sdp_cback(6, scb_to_idx(p_scb));
  }
}

// The peer's name must equal the one asked for, compared within both:
// an empty or shorter name is no match, nothing is read past either.
bool name_matches(const char* wanted, const tSDP_DISC_ATTRIBUTE* p_attr) {
  size_t len = SDP_DISC_ATTR_LEN(p_attr->attr_len_type);
  const char* text = reinterpret_cast<const char*>(sdp_disc_attr_bytes(p_attr));
  while (len > 0 && text[len - 1] == '\0') --len;
  size_t wanted_len = strnlen(wanted, BTA_DG_NAME_COPY - 1);
  return len > 0 && len == wanted_len && std::memcmp(wanted, text, len) == 0;
}

void a_disc_result(tBTA_DG_SCB* p_scb, tBTA_DG_DATA* p_data) {
  UINT16 status = p_data->disc_result.status;
  UINT16 event = BTA_DG_DISC_FAIL_EVT;
  if ((status == SDP_SUCCESS || status == SDP_DB_FULL) && p_scb->p_disc_db) {
    const char* wanted = reinterpret_cast<const char*>(p_scb->p_disc_db);
    auto* db = reinterpret_cast<tSDP_DISC_DATABASE*>(p_scb->p_disc_db + BTA_DG_DB_OFFSET);
    for (tSDP_DISC_REC* rec = SDP_FindServiceInDb(db, bta_dg_uuid[p_scb->service], nullptr); rec;
         rec = SDP_FindServiceInDb(db, bta_dg_uuid[p_scb->service], rec)) {
      tSDP_PROTO_ELEMENT pe{};
      if (!SDP_FindProtocolListElemInRec(rec, UUID_PROTOCOL_RFCOMM, &pe) || pe.param_count < 1) continue;
      if (wanted[0] != '\0') {
        tSDP_DISC_ATTRIBUTE* name = SDP_FindAttributeInRec(rec, ATTR_ID_SERVICE_NAME);
        if (name == nullptr || !name_matches(wanted, name)) continue;
      }
      p_scb->scn = UINT8(pe.params[0]);
      event = BTA_DG_DISC_OK_EVT;
      break;
    }
  }
  sm_execute(p_scb, event, p_data);
}

void a_free_db(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) {
  if (p_scb->p_disc_db) GKI_freebuf(p_scb->p_disc_db);
  p_scb->p_disc_db = nullptr;
}

void a_open(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) {
  if (DUN_Connect(bta_dg_uuid[p_scb->service], p_scb->peer_addr, p_scb->scn, p_bta_dg_cfg->mtu[p_scb->service],
                  p_scb->sec_mask, &p_scb->port_handle, mgmt_cback) == DUN_SUCCESS)
    arm_port(p_scb);
}

void a_rfc_open(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) {
  p_scb->rfc_flow = p_scb->app_flow = 1;
  tPORT_QUEUE_STATUS qs{};
  PORT_GetQueueStatus(p_scb->port_handle, &qs);
  p_scb->mtu = qs.mtu_size;
  bta_dg_co_open(p_scb->port_handle, p_scb->app_id, p_scb->service, p_scb->mtu);
  UINT16 lcid = 0;
  PORT_CheckConnection(p_scb->port_handle, p_scb->peer_addr, &lcid);
  bta_sys_conn_open(BTA_ID_DG, p_scb->app_id, p_scb->peer_addr);
  tBTA_DG d{};
  bdcpy(d.open.bd_addr, p_scb->peer_addr);
  d.open.handle = scb_to_idx(p_scb);
  d.open.service = p_scb->service;
  d.open.app_id = p_scb->app_id;
  report(BTA_DG_OPEN_EVT, &d);
}

void a_rfc_close(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) {
  if (p_scb->port_handle) bta_dg_co_close(p_scb->port_handle, p_scb->app_id);
  bta_sys_conn_close(BTA_ID_DG, p_scb->app_id, p_scb->peer_addr);
  report_hdl(p_scb, BTA_DG_CLOSE_EVT);
  if (p_scb->dealloc)
    dealloc(p_scb);
  else
    arm_port(p_scb);  // a server: the same port listens again
}

void a_close(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) {
  if (p_scb->port_handle) DUN_Close(p_scb->port_handle);
}

void del_record(tBTA_DG_SCB* p_scb) {
  if (server_match(p_scb, nullptr)) return;
  APPL_TRACE_DEBUG("bta_dg_del_record: x%x", p_scb->sdp_handle);
  if (p_scb->sdp_handle) SDP_DeleteRecord(p_scb->sdp_handle);
  p_scb->sdp_handle = 0;
  bta_sys_remove_uuid(bta_dg_uuid[p_scb->service]);
  if (p_scb->scn) BTM_FreeSCN(p_scb->scn);
  BTM_SecClrService(bta_dg_sec_id[p_scb->service]);
}

void a_shutdown(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) {
  APPL_TRACE_DEBUG("bta_dg_shutdown: x%x", p_scb->sdp_handle);
  UINT8 status = DUN_Shutdown(p_scb->port_handle);
  APPL_TRACE_DEBUG("DUN shutdown status %d", status);
  del_record(p_scb);
  p_scb->dealloc = TRUE;
}
void a_del_record(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) { del_record(p_scb); }
void a_set_dealloc(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) { p_scb->dealloc = TRUE; }
void a_dealloc(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) {
  APPL_TRACE_DEBUG("bta_dg_dealloc: x%x", p_scb->sdp_handle);
  dealloc(p_scb);
}

void a_rx_path(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) {
  if ((p_scb->data_path & 0x0F) == BTA_DG_RX_PULL && p_scb->rfc_flow)
    bta_dg_co_rx_path(p_scb->port_handle, p_scb->app_id, p_scb->mtu);
}

void a_tx_path(tBTA_DG_SCB* p_scb, tBTA_DG_DATA*) {
  if ((p_scb->data_path & 0xF0) == BTA_DG_TX_PULL) {
    bta_dg_co_tx_path(p_scb->port_handle, p_scb->app_id);
  } else if ((p_scb->data_path & 0xF0) == BTA_DG_TX_PUSH_BUF) {
    while (p_scb->app_flow) {
      BT_HDR* p_buf = nullptr;
      int r = PORT_Read(p_scb->port_handle, &p_buf);
      if (r == PORT_RES_LINE_ERROR) {
        UINT16 errors = 0;
        tPORT_QUEUE_STATUS qs{};
        PORT_ClearError(p_scb->port_handle, &errors, &qs);
        continue;
      }
      if (r != PORT_RES_SUCCESS || p_buf == nullptr) break;
      bta_dg_co_tx_writebuf(p_scb->port_handle, p_scb->app_id, p_buf);
    }
  }
}

void a_fc_state(tBTA_DG_SCB* p_scb, tBTA_DG_DATA* p_data) {
  p_scb->app_flow = p_data->tx_flow.enable ? 1 : 0;
  PORT_FlowControl(p_scb->port_handle, p_data->tx_flow.enable);
}

void a_writebuf(tBTA_DG_SCB* p_scb, tBTA_DG_DATA* p_data) {
  BT_HDR* p_buf = &p_data->hdr;
  if ((p_scb->data_path & 0x0F) == BTA_DG_RX_PUSH_BUF)
    PORT_Write(p_scb->port_handle, p_buf);  // takes the buffer, even on failure
  else
    GKI_freebuf(p_buf);
}

void a_control(tBTA_DG_SCB* p_scb, tBTA_DG_DATA* p_data) {
  for (int i = 0; i < 4; ++i)
    if (p_data->control.signals & (1 << i))
      PORT_Control(p_scb->port_handle, bta_dg_sig[i][(p_data->control.values & (1 << i)) ? 0 : 1]);
}

void a_rfc_control(tBTA_DG_SCB* p_scb, tBTA_DG_DATA* p_data) {
  UINT32 code = p_data->rfc.code;
  UINT8 mask = 0, values = 0;
  if (code & PORT_EVT_CTS) {
    mask |= BTA_DG_RTSCTS;
    if (code & PORT_EVT_CTSS) values |= BTA_DG_RTSCTS;
  }
  if (code & PORT_EVT_DSR) {
    mask |= BTA_DG_DTRDSR;
    if (code & PORT_EVT_DSRS) values |= BTA_DG_DTRDSR;
  }
  if (code & PORT_EVT_RING) {
    mask |= BTA_DG_RI;
    UINT8 signal = 0;
    PORT_GetModemStatus(p_scb->port_handle, &signal);
    if (signal & MODEM_SIGNAL_RI) values |= BTA_DG_RI;
  }
  bta_dg_co_control(p_scb->port_handle, p_scb->app_id, mask, values);
}

enum {
  SETUP_SERVER,
  DO_DISC,
  DISC_RESULT,
  FREE_DB,
  OPEN,
  RFC_OPEN,
  RFC_CLOSE,
  CLOSE,
  SHUTDOWN,
  DEL_RECORD,
  SET_DEALLOC,
  DEALLOC,
  RX_PATH,
  TX_PATH,
  FC_STATE,
  WRITEBUF,
  CONTROL,
  RFC_CONTROL,
  IGNORE  // 18: no action
};
typedef void (*tACTION)(tBTA_DG_SCB*, tBTA_DG_DATA*);
const tACTION bta_dg_action[] = {a_setup_server, a_do_disc, a_disc_result,
                                 a_free_db,      a_open,    a_rfc_open,
                                 a_rfc_close,    a_close,   a_shutdown,
                                 a_del_record,   a_set_dealloc, a_dealloc,
                                 a_rx_path,      a_tx_path, a_fc_state,
                                 a_writebuf,     a_control, a_rfc_control};
static_assert(sizeof(bta_dg_action) / sizeof(bta_dg_action[0]) == IGNORE);

struct Row {
  UINT8 act1, act2, next;
};
#define N IGNORE, IGNORE
const Row bta_dg_st_init[kNumRows] = {
    {N, 0}, {SHUTDOWN, DEALLOC, 0}, {SETUP_SERVER, IGNORE, 0}, {DO_DISC, IGNORE, 1}, {N, 0}, {N, 0},
    {N, 0}, {WRITEBUF, IGNORE, 0},  {N, 0},                    {RFC_OPEN, IGNORE, 2}, {N, 0}, {N, 0},
    {N, 0}, {N, 0},                 {RFC_CONTROL, IGNORE, 0},  {N, 0},                {N, 0}, {N, 0}};
const Row bta_dg_st_opening[kNumRows] = {
    {CLOSE, IGNORE, 3}, {N, 1},           {N, 1}, {N, 1}, {N, 1}, {N, 1}, {N, 1}, {WRITEBUF, IGNORE, 1}, {N, 1},
    {RFC_OPEN, IGNORE, 2}, {RFC_CLOSE, IGNORE, 0}, {N, 1}, {N, 1}, {N, 1}, {RFC_CONTROL, IGNORE, 1},
    {DISC_RESULT, IGNORE, 1}, {FREE_DB, OPEN, 1}, {FREE_DB, RFC_CLOSE, 0}};
const Row bta_dg_st_open[kNumRows] = {
    {CLOSE, IGNORE, 3},    {SHUTDOWN, IGNORE, 3}, {N, 2}, {N, 2}, {TX_PATH, IGNORE, 2}, {RX_PATH, IGNORE, 2},
    {FC_STATE, TX_PATH, 2}, {WRITEBUF, IGNORE, 2}, {CONTROL, IGNORE, 2}, {N, 2}, {RFC_CLOSE, IGNORE, 0},
    {RX_PATH, IGNORE, 2},  {TX_PATH, IGNORE, 2},  {RX_PATH, IGNORE, 2}, {RFC_CONTROL, IGNORE, 2}, {N, 2}, {N, 2},
    {N, 2}};
const Row bta_dg_st_closing[kNumRows] = {
    {N, 3}, {DEL_RECORD, SET_DEALLOC, 3}, {N, 3}, {N, 3}, {TX_PATH, IGNORE, 3}, {N, 3}, {FC_STATE, TX_PATH, 3},
    {WRITEBUF, IGNORE, 3}, {CONTROL, IGNORE, 3}, {CLOSE, IGNORE, 3}, {RFC_CLOSE, IGNORE, 0}, {RX_PATH, IGNORE, 3},
    {TX_PATH, IGNORE, 3}, {RX_PATH, IGNORE, 3}, {RFC_CONTROL, IGNORE, 3}, {FREE_DB, RFC_CLOSE, 0}, {N, 3}, {N, 3}};
#undef N
const Row* const bta_dg_st_tbl[] = {bta_dg_st_init, bta_dg_st_opening, bta_dg_st_open, bta_dg_st_closing};

void sm_execute(tBTA_DG_SCB* p_scb, UINT16 event, tBTA_DG_DATA* p_data) {
  if (event != BTA_DG_CI_TX_READY_EVT && event != BTA_DG_CI_RX_READY_EVT && event != BTA_DG_RFC_TX_EMPTY_EVT &&
      event != BTA_DG_RFC_DATA_EVT)
    APPL_TRACE_EVENT("DG scb=%d event=0x%x state=%d", scb_to_idx(p_scb), event, p_scb->state);
  UINT8 row = UINT8(event & 0xFF);
  if (row >= kNumRows) return;
  const Row& r = bta_dg_st_tbl[p_scb->state][row];
  p_scb->state = r.next;
  if (r.act1 == IGNORE) return;
  bta_dg_action[r.act1](p_scb, p_data);
  if (r.act2 != IGNORE && p_scb->in_use) bta_dg_action[r.act2](p_scb, p_data);
}

const tBTA_SYS_REG bta_dg_reg = {bta_dg_hdl_event, BTA_DgDisable};

void post_listen(UINT16 event, const BD_ADDR bd_addr, UINT8 service, UINT8 sec_mask, const char* p_name,
                 UINT8 app_id) {
  auto* p = alloc<tBTA_DG_API_LISTEN>(event);
  if (p == nullptr) return;
  if (p_name) std::strncpy(p->name, p_name, BTA_DG_SERVICE_NAME_LEN);
  if (bd_addr) bdcpy(p->bd_addr, bd_addr);
  p->sec_mask = sec_mask;
  p->service = service;
  p->app_id = app_id;
  bta_sys_sendmsg(p);
}

UINT8 co_event(const char* what, UINT16 port, UINT32 a = 0, UINT32 b = 0) {
  if (g_hooks && g_hooks->event) g_hooks->event(what, port, a, b);
  return 0;
}

}  // namespace

// ---- API and call-ins ----

void BTA_DgEnable(tBTA_DG_CBACK* p_cback) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_DG, &bta_dg_reg);
  GKI_sched_unlock();
  if (auto* p = alloc<tBTA_DG_API_ENABLE>(BTA_DG_API_ENABLE_EVT)) {
    p->p_cback = p_cback;
    bta_sys_sendmsg(p);
  }
}
void BTA_DgDisable() {
  bta_sys_deregister(BTA_ID_DG);
  post_hdr(BTA_DG_API_DISABLE_EVT, 0);
}
void BTA_DgListen(UINT8 service, UINT8 sec_mask, const char* p_service_name, UINT8 app_id) {
  APPL_TRACE_API("BTA_DgListen %d", service);
  post_listen(BTA_DG_API_LISTEN_EVT, nullptr, service, sec_mask, p_service_name, app_id);
}
void BTA_DgOpen(const BD_ADDR bd_addr, UINT8 service, UINT8 sec_mask, const char* p_service_name, UINT8 app_id) {
  APPL_TRACE_API("BTA_DgOpen");
  post_listen(BTA_DG_API_OPEN_EVT, bd_addr, service, sec_mask, p_service_name, app_id);
}
void BTA_DgClose(UINT16 handle) { post_hdr(BTA_DG_API_CLOSE_EVT, handle); }
void BTA_DgShutdown(UINT16 handle) { post_hdr(BTA_DG_API_SHUTDOWN_EVT, handle); }

void bta_dg_ci_tx_ready(UINT16 port) { post_hdr(BTA_DG_CI_TX_READY_EVT, port); }
void bta_dg_ci_rx_ready(UINT16 port) { post_hdr(BTA_DG_CI_RX_READY_EVT, port); }
void bta_dg_ci_tx_flow(UINT16 port, BOOLEAN enable) {
  if (auto* p = alloc<tBTA_DG_CI_TX_FLOW>(BTA_DG_CI_TX_FLOW_EVT, port)) {
    p->enable = enable;
    bta_sys_sendmsg(p);
  }
}
void bta_dg_ci_rx_writebuf(UINT16 port, BT_HDR* p_buf) {
  p_buf->event = BTA_DG_CI_RX_WRITEBUF_EVT;
  p_buf->layer_specific = port;
  bta_sys_sendmsg(p_buf);
}
void bta_dg_ci_control(UINT16 port, UINT8 signals, UINT8 values) {
  if (auto* p = alloc<tBTA_DG_CI_CONTROL>(BTA_DG_CI_CONTROL_EVT, port)) {
    p->signals = signals;
    p->values = values;
    bta_sys_sendmsg(p);
  }
}
void bta_dg_ci_rx_write(UINT16) {}

BOOLEAN bta_dg_hdl_event(BT_HDR* p_msg) {
  auto* p_data = reinterpret_cast<tBTA_DG_DATA*>(p_msg);
  switch (p_msg->event) {
    case BTA_DG_API_LISTEN_EVT:
    case BTA_DG_API_OPEN_EVT: {
      tBTA_DG_SCB* p_scb = nullptr;
      for (tBTA_DG_SCB& s : bta_dg_cb.scb)
        if (!s.in_use) {
          p_scb = &s;
          break;
        }
      if (p_scb == nullptr) {
        APPL_TRACE_WARNING("Out of scbs");
        break;
      }
      *p_scb = tBTA_DG_SCB{};
      p_scb->in_use = TRUE;
      APPL_TRACE_DEBUG("bta_dg_scb_alloc %d", scb_to_idx(p_scb));
      sm_execute(p_scb, p_msg->event, p_data);
      break;
    }
    case BTA_DG_API_CLOSE_EVT:
    case BTA_DG_API_SHUTDOWN_EVT:
    case BTA_DG_DISC_RESULT_EVT:
      if (tBTA_DG_SCB* p_scb = scb_by_idx(p_msg->layer_specific)) sm_execute(p_scb, p_msg->event, p_data);
      break;
    case BTA_DG_API_DISABLE_EVT:
      for (tBTA_DG_SCB& s : bta_dg_cb.scb)
        if (s.in_use) sm_execute(&s, s.is_server ? BTA_DG_API_SHUTDOWN_EVT : BTA_DG_API_CLOSE_EVT, p_data);
      break;
    case BTA_DG_API_ENABLE_EVT:
      bta_dg_cb = tBTA_DG_CB{};
      bta_dg_cb.p_cback = p_data->enable.p_cback;
      report(BTA_DG_ENABLE_EVT, nullptr);
      break;
    case BTA_DG_RFC_EVT:
      if (tBTA_DG_SCB* p_scb = scb_by_handle(p_msg->layer_specific)) {
        UINT32 code = p_data->rfc.code;
        UINT16 port = p_msg->layer_specific;
        if (code & PORT_EVT_FC) sm_execute(p_scb, BTA_DG_RFC_FLOW_EVT, p_data);
        if (p_scb->in_use && p_scb->port_handle == port && (code & PORT_EVT_TXEMPTY))
          sm_execute(p_scb, BTA_DG_RFC_TX_EMPTY_EVT, p_data);
        if (p_scb->in_use && p_scb->port_handle == port && (code & PORT_EVT_RXCHAR))
          sm_execute(p_scb, BTA_DG_RFC_DATA_EVT, p_data);
        if (p_scb->in_use && p_scb->port_handle == port && (code & (PORT_EVT_CTS | PORT_EVT_DSR | PORT_EVT_RING)))
          sm_execute(p_scb, BTA_DG_RFC_CONTROL_EVT, p_data);
      }
      break;
    case BTA_DG_CI_RX_WRITEBUF_EVT:
      if (tBTA_DG_SCB* p_scb = scb_by_handle(p_msg->layer_specific)) {
        sm_execute(p_scb, p_msg->event, p_data);  // the buffer goes to the port or is freed
        return FALSE;
      }
      break;
    default:
      if (tBTA_DG_SCB* p_scb = scb_by_handle(p_msg->layer_specific)) sm_execute(p_scb, p_msg->event, p_data);
      break;
  }
  return TRUE;
}

// ---- call-outs: the adaptation layer's, reached through the hooks ----

void bta_dg_co_set_hooks(const tBTA_DG_CO_HOOKS* p_hooks) { g_hooks = p_hooks; }
UINT8 bta_dg_co_init(UINT16 port, UINT8 app_id) {
  return (g_hooks && g_hooks->init) ? g_hooks->init(port, app_id) : UINT8(BTA_DG_RX_PUSH_BUF | BTA_DG_TX_PUSH);
}
void bta_dg_co_open(UINT16 port, UINT8, UINT8 service, UINT16 mtu) { co_event("open", port, service, mtu); }
void bta_dg_co_close(UINT16 port, UINT8) { co_event("close", port); }
void bta_dg_co_control(UINT16 port, UINT8, UINT8 signals, UINT8 values) { co_event("control", port, signals, values); }
void bta_dg_co_rx_flow(UINT16 port, UINT8, BOOLEAN on) { co_event("rx_flow", port, on); }
void bta_dg_co_rx_path(UINT16 port, UINT8, UINT16 mtu) { co_event("rx_path", port, mtu); }
void bta_dg_co_tx_path(UINT16 port, UINT8) { co_event("tx_path", port); }
void bta_dg_co_tx_write(UINT16 port, UINT8, const UINT8* p_data, UINT16 len) {
  if (g_hooks && g_hooks->tx_write) g_hooks->tx_write(port, p_data, len);
}
void bta_dg_co_tx_writebuf(UINT16 port, UINT8, BT_HDR* p_buf) {
  if (g_hooks && g_hooks->tx_writebuf)
    g_hooks->tx_writebuf(port, p_buf);
  else
    GKI_freebuf(p_buf);
}
