// The object push client: its state table, the service search, the
// OBEX client session, and the push, pull and exchange over the
// file-system call-outs.
#include <cstdio>
#include <cstring>

#include "bta/dm/bta_dm_api.h"
#include "bta/fs/bta_fs_co.h"
#include "bta/fs/bta_obx_body.h"
#include "bta/fs/bta_obx_msg.h"
#include "bta/fs/bta_obx_sdp.h"
#include "bta/op/bta_opc_api.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/obex/obx_api.h"
#include "stack/btu/stack_call_record.h"
#include "stack/sdp/sdp_api.h"

namespace {

enum {
  BTA_OPC_API_ENABLE_EVT = BTA_ID_OPC << 8,  // 0x0600
  BTA_OPC_API_DISABLE_EVT,
  BTA_OPC_API_CLOSE_EVT,
  BTA_OPC_API_PUSH_EVT,
  BTA_OPC_API_PULL_EVT,
  BTA_OPC_API_EXCH_EVT,
  BTA_OPC_INT_CONN_EVT,
  BTA_OPC_SDP_OK_EVT,
  BTA_OPC_SDP_FAIL_EVT,
  BTA_OPC_CI_WRITE_EVT,
  BTA_OPC_CI_READ_EVT,
  BTA_OPC_CI_OPEN_EVT,
  BTA_OPC_OBX_CONN_RSP_EVT,
  BTA_OPC_OBX_PASSWORD_EVT,
  BTA_OPC_OBX_CLOSE_EVT,
  BTA_OPC_OBX_PUT_RSP_EVT,
  BTA_OPC_OBX_GET_RSP_EVT,
  BTA_OPC_TRANS_CMPL_EVT,
  BTA_OPC_CLOSE_CMPL_EVT,
  BTA_OPC_DISABLE_CMPL_EVT,
  BTA_OPC_AMP_EVT,
  BTA_OPC_BREDR_EVT,
  BTA_OPC_API_SWITCH_MODE_EVT,  // 0x0616
};

enum { BTA_OPC_DISABLED_ST = 0, BTA_OPC_IDLE_ST, BTA_OPC_W4_CONN_ST, BTA_OPC_CONN_ST, BTA_OPC_CLOSING_ST };

#define OPC_OP_NONE 0
#define OPC_OP_GET 1
#define OPC_OP_PUT 2
#define OPC_TODO_PUSH 0x01
#define OPC_TODO_PULL 0x02
#define OPC_TODO_CONN 0x04
#define BTA_OPC_SEC_SERVICE 6
#define BTA_OPC_UUID 0x1105
#define BTA_OPC_SDP_DB_SIZE 450
#define BTA_OPC_PKT_SIZE 8106
#define BTA_OPC_DEF_RCV_NAME "opc_def_rcv.vcf"
#define BTA_OPC_AMP_CRITERIA 5
#define BTA_OPC_AMP_DEFAULT 0x80000005u

struct tBTA_OPC_API {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  tBTA_OP_FMT format;
  tBTA_OPC_CBACK* p_cback;
  UINT8 sec_mask;
  BOOLEAN single_op;
  UINT8 srm;
  UINT8 app_id;
  char* p_a;  // behind the record: a path (push, pull, exchange's own card)
  char* p_b;  // the exchange's receive folder
};
using tBTA_OPC_SDP = tBTA_OBX_SDP_MSG;
using tBTA_OPC_OBX = tBTA_OBX_MSG;
union tBTA_OPC_DATA {
  BT_HDR hdr;
  tBTA_OPC_API api;
  tBTA_OPC_SDP sdp;
  tBTA_OPC_OBX obx;
  tBTA_FS_CI_OPEN_EVT open_evt;
  tBTA_FS_CI_READ_EVT read_evt;
  tBTA_FS_CI_WRITE_EVT write_evt;
};

struct tBTA_OPC_CB {
  tBTA_OPC_CBACK* p_cback;
  char* p_name;      // push: the local file; pull: the received object's name
  char* p_rcv_path;  // the receive folder, in the p_name buffer
  char* p_path;      // pull: the file being written
  tSDP_DISC_DATABASE* p_db;
  BT_HDR* p_pkt;
  UINT8* p_start;
  UINT16 bytes;
  BOOLEAN final;
  UINT8 rsp_code;
  int fd;
  UINT32 file_length;
  tOBX_HANDLE obx_handle;
  UINT16 peer_mtu;
  BD_ADDR bd_addr;
  BOOLEAN single_op;
  UINT8 sec_mask;
  UINT8 state;
  tBTA_OP_FMT format;
  UINT8 obx_oper;
  UINT8 to_do;
  UINT8 app_id;
  tBTA_OPC_STATUS status;
  BOOLEAN exch_push_failed;
  BOOLEAN first_get;
  BOOLEAN cout_active;
  BOOLEAN req_active;
  BOOLEAN disabling;
  BOOLEAN sdp_pending;
  UINT8 srm;
  UINT8 pm_state;
  UINT8 switch_mode;
};
tBTA_OPC_CB bta_opc_cb;

UINT16 path_size() { return UINT16(p_bta_fs_cfg->max_path_len + 1); }
UINT16 name_size() { return UINT16(p_bta_fs_cfg->max_file_len + 1); }
void free_buf(void* pp) { utl_freebuf(static_cast<void**>(pp)); }

void sm_execute(UINT16 event, tBTA_OPC_DATA* p_data);

void run(UINT16 event, UINT8 rsp_code = 0) {
  tBTA_OPC_DATA d{};
  d.hdr.event = event;
  d.obx.rsp_code = rsp_code;
  d.obx.obx_event = rsp_code ? OBX_PUT_RSP_EVT : OBX_NULL_EVT;  // marks a response
  sm_execute(event, &d);
}

tBTA_OPC_STATUS status_of(UINT8 rsp, BOOLEAN has_rsp) {
  if (!has_rsp) return BTA_OPC_FAIL;
  switch (rsp) {
    case OBX_RSP_OK:
    case OBX_RSP_CONTINUE: return BTA_OPC_OK;
    case OBX_RSP_NOT_FOUND: return BTA_OPC_NOT_FOUND;
    case OBX_RSP_UNAUTHORIZED: return BTA_OPC_NO_PERMISSION;
    case OBX_RSP_SERVICE_UNAVAILABLE: return BTA_OPC_SRV_UNAVAIL;
    case OBX_RSP_FORBIDDEN: return BTA_OPC_RSP_FORBIDDEN;
    case OBX_RSP_NOT_ACCEPTABLE: return BTA_OPC_RSP_NOT_ACCEPTABLE;
    default: return BTA_OPC_FAIL;
  }
}

void report(tBTA_OPC_EVT evt, tBTA_OPC* p) {
  if (bta_opc_cb.p_cback) bta_opc_cb.p_cback(evt, p);
}

void apply_switch_mode(tBTA_OPC_CB* p_cb) {
  const tAMP_CRITERIA c = p_cb->switch_mode == 1 ? BTA_OPC_AMP_CRITERIA : p_cb->switch_mode == 2 ? 0 : BTA_OPC_AMP_DEFAULT;
  OBX_ChangeCriteria(p_cb->obx_handle, c);
}

// ---- OBEX and SDP callbacks ----

void bta_opc_obx_cback(tOBX_HANDLE handle, tOBX_EVENT obx_event, UINT8 rsp_code, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  static const tBTA_OBX_EVT kMap[] = {{OBX_CONNECT_RSP_EVT, BTA_OPC_OBX_CONN_RSP_EVT},
                                         {OBX_PUT_RSP_EVT, BTA_OPC_OBX_PUT_RSP_EVT},
                                         {OBX_GET_RSP_EVT, BTA_OPC_OBX_GET_RSP_EVT},
                                         {OBX_CLOSE_IND_EVT, BTA_OPC_OBX_CLOSE_EVT},
                                         {OBX_PASSWORD_EVT, BTA_OPC_OBX_PASSWORD_EVT}};
  static const tBTA_OBX_CL_EVTS kEvts{"OPC_CBACK", kMap, BTA_OPC_OBX_CONN_RSP_EVT, BTA_OPC_AMP_EVT,
                                      BTA_OPC_BREDR_EVT};
  bta_obx_cl_post(kEvts, handle, obx_event, rsp_code, param, p_pkt);
}

void sdp_cback(UINT16 result) {
  tBTA_OPC_CB* p_cb = &bta_opc_cb;
  bta_obx_sdp_post(result, p_cb->p_db, BTA_OPC_UUID, BTA_OPC_SDP_OK_EVT, BTA_OPC_SDP_FAIL_EVT, FALSE);
}

// ---- actions ----

// Closes the file (a failed pull's file is deleted) and frees the names.
void release_transfer(tBTA_OPC_CB* p_cb) {
  if (p_cb->fd >= 0) {
    bta_fs_co_close(p_cb->fd, p_cb->app_id);
    p_cb->fd = -1;
    if (p_cb->obx_oper == OPC_OP_GET && p_cb->status != BTA_OPC_OK && p_cb->p_path) {
      tBTA_FS_CO_STATUS s = bta_fs_co_unlink(p_cb->p_path, p_cb->app_id);
      APPL_TRACE_WARNING("OPC: Remove ABORTED Get File Operation [%s], status 0x%02x", p_cb->p_path, s);
    }
  }
  free_buf(&p_cb->p_name);
  free_buf(&p_cb->p_path);
  p_cb->p_rcv_path = nullptr;
  p_cb->obx_oper = OPC_OP_NONE;
}

void a_initialize(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA*) {
  free_buf(&p_cb->p_pkt);
  release_transfer(p_cb);
  p_cb->req_active = FALSE;
  p_cb->sdp_pending = FALSE;
  p_cb->to_do = 0;
  p_cb->first_get = FALSE;
  if (p_cb->disabling) {
    p_cb->disabling = FALSE;
    run(BTA_OPC_DISABLE_CMPL_EVT);
  }
}

void a_enable(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  const tBTA_OPC_API& a = p_data->api;
  p_cb->p_cback = a.p_cback;
  p_cb->sec_mask = a.sec_mask;
  p_cb->app_id = a.app_id;
  p_cb->srm = a.srm;
  p_cb->single_op = a.single_op;
  p_cb->fd = -1;
  report(BTA_OPC_ENABLE_EVT, nullptr);
}

void start_request(tBTA_OPC_CB* p_cb) {
  p_cb->status = BTA_OPC_FAIL;
  p_cb->exch_push_failed = FALSE;
}

void a_init_push(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  start_request(p_cb);
  free_buf(&p_cb->p_name);
  p_cb->p_name = static_cast<char*>(GKI_getbuf(path_size()));
  if (p_cb->p_name == nullptr) {
    run(BTA_OPC_TRANS_CMPL_EVT);
    return;
  }
  snprintf(p_cb->p_name, path_size(), "%s", p_data->api.p_a);
  bdcpy(p_cb->bd_addr, p_data->api.bd_addr);
  p_cb->to_do = OPC_TODO_PUSH;
  p_cb->format = p_data->api.format;
}

void a_init_pull(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  start_request(p_cb);
  free_buf(&p_cb->p_name);
  p_cb->p_name = static_cast<char*>(GKI_getbuf(UINT16(name_size() + path_size())));
  if (p_cb->p_name == nullptr) {
    run(BTA_OPC_TRANS_CMPL_EVT);
    return;
  }
  p_cb->p_name[0] = '\0';
  p_cb->p_rcv_path = p_cb->p_name + name_size();
  snprintf(p_cb->p_rcv_path, path_size(), "%s", p_data->api.p_a);
  bdcpy(p_cb->bd_addr, p_data->api.bd_addr);
  p_cb->to_do = OPC_TODO_PULL;
  p_cb->first_get = TRUE;
}

void a_init_exch(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  start_request(p_cb);
  free_buf(&p_cb->p_name);
  p_cb->p_name = static_cast<char*>(GKI_getbuf(UINT16(2 * path_size())));
  if (p_cb->p_name == nullptr) {
    run(BTA_OPC_TRANS_CMPL_EVT);
    return;
  }
  snprintf(p_cb->p_name, path_size(), "%s", p_data->api.p_a);
  p_cb->p_rcv_path = p_cb->p_name + path_size();
  snprintf(p_cb->p_rcv_path, path_size(), "%s", p_data->api.p_b);
  bdcpy(p_cb->bd_addr, p_data->api.bd_addr);
  p_cb->to_do = OPC_TODO_PUSH | OPC_TODO_PULL;
  p_cb->format = BTA_OP_VCARD21_FMT;
  p_cb->first_get = TRUE;
}

void a_init_conn(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  start_request(p_cb);
  bdcpy(p_cb->bd_addr, p_data->api.bd_addr);
  p_cb->to_do = OPC_TODO_CONN;
}

void a_find_service(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA*) {
  if (p_cb->to_do == 0) return;
  p_cb->p_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(BTA_OPC_SDP_DB_SIZE));
  if (p_cb->p_db == nullptr) {
    run(BTA_OPC_TRANS_CMPL_EVT);
    return;
  }
  p_cb->sdp_pending = TRUE;
  if (!bta_obx_sdp_search(p_cb->bd_addr, p_cb->p_db, BTA_OPC_SDP_DB_SIZE, BTA_OPC_UUID, sdp_cback)) {
    p_cb->sdp_pending = FALSE;
    run(BTA_OPC_SDP_FAIL_EVT);
  }
}

void a_free_db(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA*) {
  free_buf(&p_cb->p_db);
  p_cb->sdp_pending = FALSE;
}

void a_start_client(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  const tBTA_OPC_SDP& s = p_data->sdp;
  BT_HDR* p = OBX_HdrInit(OBX_HANDLE_NULL, OBX_MAX_MTU);
  if (p == nullptr) {
    run(BTA_OPC_CLOSE_CMPL_EVT);
    return;
  }
  UINT16 psm = s.psm;
  if (OBX_AllocSession(nullptr, s.scn, s.psm ? &psm : nullptr, bta_opc_obx_cback, &p_cb->obx_handle) != OBX_RESULT_OK) {
    GKI_freebuf(p);
    p_cb->obx_handle = 0;
    return;
  }
  bta_obx_set_cl_security("BTA_OPC", BTA_OPC_SEC_SERVICE, p_cb->sec_mask, s.psm != 0, psm, s.scn);
  if (OBX_CreateSession(p_cb->bd_addr, OBX_MAX_MTU, s.psm ? p_cb->srm : 0, 0, p_cb->obx_handle, p) != OBX_RESULT_OK)
    p_cb->obx_handle = 0;
}

void a_stop_client(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA*) {
  if (p_cb->sdp_pending) return;  // the search's result closes
  if (p_cb->obx_handle == 0 || OBX_DisconnectReq(p_cb->obx_handle, nullptr) != OBX_RESULT_OK)
    run(BTA_OPC_CLOSE_CMPL_EVT);
}

void a_set_disable(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA*) { p_cb->disabling = TRUE; }

void a_close(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA*) {
  if (!p_cb->cout_active) run(BTA_OPC_CLOSE_CMPL_EVT);
}

void a_close_complete(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  p_cb->cout_active = FALSE;
  // An open that answers into the close still holds a file.
  if (p_data->hdr.event == BTA_OPC_CI_OPEN_EVT && p_data->open_evt.status == BTA_FS_ST_OK && p_cb->fd < 0)
    p_cb->fd = p_data->open_evt.fd;
  const BOOLEAN disabling = p_cb->disabling;
  p_cb->disabling = FALSE;
  a_initialize(p_cb, p_data);
  bta_sys_conn_close(BTA_ID_OPC, p_cb->app_id, p_cb->bd_addr);
  p_cb->obx_handle = 0;
  tBTA_OPC d{};
  d.status = p_cb->status;
  report(BTA_OPC_CLOSE_EVT, &d);
  if (disabling) run(BTA_OPC_DISABLE_CMPL_EVT);
}

void a_ignore_obx(tBTA_OPC_CB*, tBTA_OPC_DATA* p_data) { free_buf(&p_data->obx.p_pkt); }

void send_get(tBTA_OPC_CB* p_cb) {
  BT_HDR* p = OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu);
  if (p == nullptr) {
    run(BTA_OPC_TRANS_CMPL_EVT);
    return;
  }
  if (p_cb->first_get) OBX_AddTypeHdr(p, "text/x-vcard");
  p_cb->req_active = TRUE;
  if (OBX_GetReq(p_cb->obx_handle, TRUE, p) != OBX_RESULT_OK) run(BTA_OPC_TRANS_CMPL_EVT);
}

void a_do_pull(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA*) {
  p_cb->to_do &= UINT8(~OPC_TODO_PULL);
  p_cb->obx_oper = OPC_OP_GET;
  p_cb->first_get = TRUE;
  send_get(p_cb);
}

void a_do_push(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA*) {
  p_cb->to_do &= UINT8(~OPC_TODO_PUSH);
  p_cb->obx_oper = OPC_OP_PUT;
  p_cb->cout_active = TRUE;
  bta_fs_co_open(p_cb->p_name, BTA_FS_OPEN_RDONLY, 0, BTA_OPC_CI_OPEN_EVT, p_cb->app_id);
}

void a_obx_conn_rsp(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  free_buf(&p_data->obx.p_pkt);
  p_cb->peer_mtu = p_data->obx.param.conn.mtu;
  bta_sys_conn_open(BTA_ID_OPC, p_cb->app_id, p_cb->bd_addr);
  report(BTA_OPC_OPEN_EVT, nullptr);
  tBTA_OPC d{};
  if (OBX_GetControllerId(p_cb->obx_handle)) {
    bta_sys_amp(BTA_ID_OPC, p_cb->app_id, p_cb->bd_addr);
    p_cb->pm_state = 2;
    d.link = 6;
  } else {
    d.link = 5;
  }
  report(BTA_OPC_AMP_SWITCH_EVT, &d);
  apply_switch_mode(p_cb);
  if (p_cb->to_do & OPC_TODO_CONN)
    p_cb->to_do = 0;
  else if (p_cb->to_do & OPC_TODO_PUSH)
    a_do_push(p_cb, p_data);
  else if (p_cb->to_do & OPC_TODO_PULL)
    a_do_pull(p_cb, p_data);
}

void send_put_first(tBTA_OPC_CB* p_cb) {
  const char* sep = strrchr(p_cb->p_name, p_bta_fs_cfg->path_separator);
  const char* name = sep ? sep + 1 : p_cb->p_name;
  BT_HDR* p = name[0] ? OBX_HdrInit(p_cb->obx_handle, BTA_OPC_PKT_SIZE) : nullptr;
  if (p == nullptr) {
    APPL_TRACE_ERROR("Invalid file name [%s] feed, PutReq NOT sent.", p_cb->p_name);
    run(BTA_OPC_API_CLOSE_EVT);
    return;
  }
  OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name));
  if (p_cb->file_length != 0xFFFFFFFF) {
    OBX_AddLengthHdr(p, p_cb->file_length);
    if (p_cb->switch_mode == 0 && BTA_DmNeedAmp(p_cb->file_length))
      OBX_ChangeCriteria(p_cb->obx_handle, BTA_OPC_AMP_CRITERIA);
  }
  static const char* const kTypes[] = {nullptr,          "text/x-vcard", "text/x-vcard",   "text/x-vcalendar",
                                       "text/x-vcalendar", "text/x-vnote", "text/x-vmessage"};
  if (p_cb->format >= 1 && p_cb->format <= 6) OBX_AddTypeHdr(p, kTypes[p_cb->format]);
  p_cb->req_active = TRUE;
  OBX_PutReq(p_cb->obx_handle, FALSE, p);
}

void a_ci_open(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  p_cb->cout_active = FALSE;
  const tBTA_FS_CI_OPEN_EVT& o = p_data->open_evt;
  if (o.status != BTA_FS_ST_OK) {
    run(p_cb->obx_oper == OPC_OP_GET ? BTA_OPC_TRANS_CMPL_EVT : BTA_OPC_API_CLOSE_EVT);
    return;
  }
  p_cb->fd = o.fd;
  if (p_cb->obx_oper == OPC_OP_PUT) {
    p_cb->file_length = o.file_size;
    send_put_first(p_cb);
    return;
  }
  // The first response's body, kept while the file was opened.
  if (bta_obx_write_body(p_cb, p_cb->p_pkt, BTA_OPC_CI_WRITE_EVT)) return;
  free_buf(&p_cb->p_pkt);
  if (p_cb->final)
    run(BTA_OPC_TRANS_CMPL_EVT, OBX_RSP_OK);
  else
    send_get(p_cb);
}

void a_ci_read(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  p_cb->cout_active = FALSE;
  const tBTA_FS_CI_READ_EVT& r = p_data->read_evt;
  if (p_cb->obx_oper != OPC_OP_PUT || p_cb->p_pkt == nullptr) return;
  if (r.status != BTA_FS_ST_OK && r.status != BTA_FS_ST_EOF) {
    run(BTA_OPC_API_CLOSE_EVT);
    return;
  }
  UINT16 n;
  BOOLEAN eof;
  BT_HDR* p = bta_obx_end_body(p_cb, r, &n, &eof);
  p_cb->req_active = TRUE;
  OBX_PutReq(p_cb->obx_handle, eof, p);
  tBTA_OPC d{};
  d.prog.obj_size = p_cb->file_length;
  d.prog.bytes = n;
  d.prog.operation = BTA_OP_OPER_PUSH;
  report(BTA_OPC_PROGRESS_EVT, &d);
}

void a_ci_write(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  p_cb->cout_active = FALSE;
  free_buf(&p_cb->p_pkt);
  if (p_data->write_evt.status != BTA_FS_ST_OK) {
    run(BTA_OPC_TRANS_CMPL_EVT);
    return;
  }
  tBTA_OPC d{};
  d.prog.obj_size = p_cb->file_length;
  d.prog.bytes = p_cb->bytes;
  d.prog.operation = BTA_OP_OPER_PULL;
  report(BTA_OPC_PROGRESS_EVT, &d);
  if (p_cb->final)
    run(BTA_OPC_TRANS_CMPL_EVT, OBX_RSP_OK);
  else
    send_get(p_cb);
}

void a_obx_put_rsp(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  free_buf(&p_data->obx.p_pkt);
  p_cb->req_active = FALSE;
  const UINT8 rsp = p_data->obx.rsp_code;
  if (p_cb->obx_oper != OPC_OP_PUT) return;
  if (rsp == OBX_RSP_CONTINUE) {
    if (!bta_obx_read_body(p_cb, BTA_OPC_PKT_SIZE, BTA_OPC_CI_READ_EVT)) run(BTA_OPC_API_CLOSE_EVT);
    return;
  }
  if (p_cb->to_do & OPC_TODO_PULL) {
    // The push half of an exchange is over; the pull goes on whatever it gave.
    bta_fs_co_close(p_cb->fd, p_cb->app_id);
    p_cb->fd = -1;
    tBTA_OPC d{};
    d.object.p_name = p_cb->p_name;
    d.object.status = rsp == OBX_RSP_OK ? BTA_OPC_OK : BTA_OPC_FAIL;
    if (rsp != OBX_RSP_OK) p_cb->exch_push_failed = TRUE;
    report(BTA_OPC_OBJECT_PSHD_EVT, &d);
    a_do_pull(p_cb, p_data);
    return;
  }
  run(BTA_OPC_TRANS_CMPL_EVT, rsp);
}

void a_obx_get_rsp(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  p_cb->req_active = FALSE;
  const UINT8 rsp = p_data->obx.rsp_code;
  BT_HDR* p_pkt = p_data->obx.p_pkt;
  p_data->obx.p_pkt = nullptr;
  if (p_cb->obx_oper != OPC_OP_GET) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  if (rsp != OBX_RSP_OK && rsp != OBX_RSP_CONTINUE) {
    if (p_pkt) GKI_freebuf(p_pkt);
    run(BTA_OPC_TRANS_CMPL_EVT, rsp);
    return;
  }
  p_cb->final = rsp == OBX_RSP_OK;
  free_buf(&p_cb->p_pkt);
  p_cb->p_pkt = p_pkt;
  if (p_cb->first_get) {
    p_cb->first_get = FALSE;
    if (p_pkt == nullptr || !OBX_ReadUtf8NameHdr(p_pkt, reinterpret_cast<UINT8*>(p_cb->p_name), name_size()) ||
        p_cb->p_name[0] == '\0') {
      snprintf(p_cb->p_name, name_size(), "%s", BTA_OPC_DEF_RCV_NAME);
    } else if (!bta_fs_name_ok(p_cb->p_name, FALSE)) {
      // A name that would leave the receive folder: the object is refused.
      APPL_TRACE_WARNING("OPC: refusing the pulled object's name");
      run(BTA_OPC_TRANS_CMPL_EVT);
      return;
    }
    if (p_pkt == nullptr || !OBX_ReadLengthHdr(p_pkt, &p_cb->file_length)) p_cb->file_length = 0xFFFFFFFF;
    else if (p_cb->switch_mode == 0 && BTA_DmNeedAmp(p_cb->file_length))
      OBX_ChangeCriteria(p_cb->obx_handle, BTA_OPC_AMP_CRITERIA);
    p_cb->p_path = static_cast<char*>(GKI_getbuf(path_size()));
    const int n = p_cb->p_path ? snprintf(p_cb->p_path, path_size(), "%s%c%s", p_cb->p_rcv_path,
                                          p_bta_fs_cfg->path_separator, p_cb->p_name)
                               : -1;
    if (n < 0 || n >= int(path_size())) {
      free_buf(&p_cb->p_path);
      run(BTA_OPC_TRANS_CMPL_EVT);
      return;
    }
    p_cb->cout_active = TRUE;
    bta_fs_co_open(p_cb->p_path, BTA_FS_OPEN_RDWR | BTA_FS_OPEN_CREATE | BTA_FS_OPEN_TRUNC, p_cb->file_length,
                   BTA_OPC_CI_OPEN_EVT, p_cb->app_id);
    return;
  }
  if (bta_obx_write_body(p_cb, p_pkt, BTA_OPC_CI_WRITE_EVT)) return;
  free_buf(&p_cb->p_pkt);
  if (p_cb->final)
    run(BTA_OPC_TRANS_CMPL_EVT, OBX_RSP_OK);
  else
    send_get(p_cb);
}

void a_trans_cmpl(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA* p_data) {
  const BOOLEAN has_rsp = p_data->obx.obx_event != OBX_NULL_EVT;
  p_cb->status = status_of(p_data->obx.rsp_code, has_rsp);
  tBTA_OPC d{};
  d.object.p_name = p_cb->p_name ? p_cb->p_name : "";
  if (p_cb->obx_oper == OPC_OP_GET) {
    d.object.status = p_cb->exch_push_failed ? BTA_OPC_FAIL : p_cb->status;
    report(BTA_OPC_OBJECT_EVT, &d);
  } else {
    d.object.status = p_cb->status;
    report(BTA_OPC_OBJECT_PSHD_EVT, &d);
  }
  free_buf(&p_cb->p_pkt);
  release_transfer(p_cb);
  if (p_cb->switch_mode == 0 && p_cb->obx_handle) OBX_ChangeCriteria(p_cb->obx_handle, BTA_OPC_AMP_DEFAULT);
}

void a_chk_close(tBTA_OPC_CB* p_cb, tBTA_OPC_DATA*) {
  if (p_cb->single_op) {
    p_cb->state = BTA_OPC_CLOSING_ST;
    a_stop_client(p_cb, nullptr);
  }
}

// ---- the state table ----

typedef void (*tACT)(tBTA_OPC_CB*, tBTA_OPC_DATA*);
struct tROW {
  tACT a1, a2;
  UINT8 next;
};
#define R(a, b, n) tROW{a, b, n}
constexpr UINT8 I = BTA_OPC_IDLE_ST, W = BTA_OPC_W4_CONN_ST, C = BTA_OPC_CONN_ST, X = BTA_OPC_CLOSING_ST,
                D = BTA_OPC_DISABLED_ST;
// Rows: events 0 to 19; columns: IDLE, W4_CONN, CONNECTED, CLOSING.
const tROW bta_opc_st_tbl[20][4] = {
    {R(nullptr, nullptr, I), R(nullptr, nullptr, W), R(nullptr, nullptr, C), R(nullptr, nullptr, X)},
    {R(a_initialize, nullptr, D), R(a_set_disable, a_stop_client, X), R(a_set_disable, a_stop_client, X),
     R(a_set_disable, nullptr, X)},
    {R(nullptr, nullptr, I), R(a_stop_client, nullptr, X), R(a_stop_client, nullptr, X), R(nullptr, nullptr, X)},
    {R(a_init_push, a_find_service, W), R(nullptr, nullptr, W), R(a_init_push, a_do_push, C), R(nullptr, nullptr, X)},
    {R(a_init_pull, a_find_service, W), R(nullptr, nullptr, W), R(a_init_pull, a_do_pull, C), R(nullptr, nullptr, X)},
    {R(a_init_exch, a_find_service, W), R(nullptr, nullptr, W), R(a_init_exch, a_do_push, C), R(nullptr, nullptr, X)},
    {R(a_init_conn, a_find_service, W), R(nullptr, nullptr, W), R(nullptr, nullptr, C), R(nullptr, nullptr, X)},
    {R(nullptr, nullptr, I), R(a_free_db, a_start_client, W), R(nullptr, nullptr, C), R(a_free_db, a_close, X)},
    {R(nullptr, nullptr, I), R(a_free_db, a_close_complete, I), R(nullptr, nullptr, C), R(a_free_db, a_close, X)},
    {R(nullptr, nullptr, I), R(nullptr, nullptr, W), R(a_ci_write, nullptr, C), R(a_close_complete, nullptr, I)},
    {R(nullptr, nullptr, I), R(nullptr, nullptr, W), R(a_ci_read, nullptr, C), R(a_close_complete, nullptr, I)},
    {R(nullptr, nullptr, I), R(nullptr, nullptr, W), R(a_ci_open, nullptr, C), R(a_close_complete, nullptr, I)},
    {R(a_ignore_obx, nullptr, I), R(a_obx_conn_rsp, nullptr, C), R(a_ignore_obx, nullptr, C),
     R(a_ignore_obx, a_stop_client, X)},
    {R(a_ignore_obx, nullptr, I), R(a_ignore_obx, a_stop_client, W), R(a_ignore_obx, a_stop_client, X),
     R(a_ignore_obx, nullptr, X)},
    {R(a_ignore_obx, nullptr, I), R(a_ignore_obx, a_close, X), R(a_ignore_obx, a_close, X), R(a_ignore_obx, a_close, X)},
    {R(a_ignore_obx, nullptr, I), R(a_ignore_obx, nullptr, W), R(a_obx_put_rsp, nullptr, C), R(a_ignore_obx, nullptr, X)},
    {R(a_ignore_obx, nullptr, I), R(a_ignore_obx, nullptr, W), R(a_obx_get_rsp, nullptr, C), R(a_ignore_obx, nullptr, X)},
    {R(nullptr, nullptr, I), R(a_trans_cmpl, a_stop_client, X), R(a_trans_cmpl, a_chk_close, C), R(nullptr, nullptr, X)},
    {R(nullptr, nullptr, I), R(a_close_complete, nullptr, I), R(nullptr, nullptr, C), R(a_close_complete, nullptr, I)},
    {R(nullptr, nullptr, D), R(nullptr, nullptr, D), R(nullptr, nullptr, D), R(nullptr, nullptr, D)},
};
#undef R

void sm_execute(UINT16 event, tBTA_OPC_DATA* p_data) {
  tBTA_OPC_CB* p_cb = &bta_opc_cb;
  const UINT16 row = UINT16(event & 0xFF);
  if (p_cb->state == BTA_OPC_DISABLED_ST) {
    if (event == BTA_OPC_API_ENABLE_EVT) {
      p_cb->state = BTA_OPC_IDLE_ST;
      a_enable(p_cb, p_data);
    } else if (row >= BTA_OPC_OBX_CONN_RSP_EVT - BTA_OPC_API_ENABLE_EVT && row <= 16) {
      a_ignore_obx(p_cb, p_data);
    }
    return;
  }
  if (row >= 20) return;
  const tROW& r = bta_opc_st_tbl[row][p_cb->state - 1];
  p_cb->state = r.next;
  if (r.a1) {
    r.a1(p_cb, p_data);
    if (r.a2) r.a2(p_cb, p_data);
  }
}

BOOLEAN bta_opc_hdl_event(BT_HDR* p_msg) {
  tBTA_OPC_CB* p_cb = &bta_opc_cb;
  tBTA_OPC d{};
  switch (p_msg->event) {
    case BTA_OPC_BREDR_EVT:
      bta_sys_idle(BTA_ID_OPC, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = 1;
      d.link = 5;
      report(BTA_OPC_AMP_SWITCH_EVT, &d);
      return TRUE;
    case BTA_OPC_AMP_EVT:
      bta_sys_amp(BTA_ID_OPC, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = 2;
      d.link = 6;
      report(BTA_OPC_AMP_SWITCH_EVT, &d);
      return TRUE;
    case BTA_OPC_API_SWITCH_MODE_EVT:
      APPL_TRACE_EVENT("BTA OPC AMP switching mode %d => %d", p_cb->switch_mode, p_msg->layer_specific);
      p_cb->switch_mode = UINT8(p_msg->layer_specific);
      if (p_cb->state == BTA_OPC_CONN_ST) apply_switch_mode(p_cb);
      return TRUE;
    case BTA_OPC_API_ENABLE_EVT:
      *p_cb = tBTA_OPC_CB{};
      p_cb->fd = -1;
      break;
    default:
      break;
  }
  sm_execute(p_msg->event, reinterpret_cast<tBTA_OPC_DATA*>(p_msg));
  if (p_cb->state == BTA_OPC_CONN_ST) {
    if (p_cb->pm_state == 1 && p_cb->obx_oper != OPC_OP_NONE) {
      bta_sys_busy(BTA_ID_OPC, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = 0;
    } else if (p_cb->pm_state == 0 && p_cb->obx_oper == OPC_OP_NONE) {
      bta_sys_idle(BTA_ID_OPC, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = 1;
    }
  } else if (p_cb->state == BTA_OPC_IDLE_ST) {
    p_cb->pm_state = 0;
  }
  return TRUE;
}

const tBTA_SYS_REG bta_opc_reg = {bta_opc_hdl_event, BTA_OpcDisable};

// A request with up to two texts behind the record; none when a text is
// longer than a path (it is never cut to another file's name).
void post_api(UINT16 event, const BD_ADDR bd_addr, tBTA_OP_FMT format, const char* a, const char* b) {
  const size_t la = a ? strlen(a) : 0, lb = b ? strlen(b) : 0;
  if (la >= path_size() || lb >= path_size()) {
    APPL_TRACE_ERROR("OPC: path too long");
    return;
  }
  const UINT16 size = UINT16(sizeof(tBTA_OPC_API) + la + lb + 2);
  auto* p = static_cast<tBTA_OPC_API*>(GKI_getbuf(size));
  if (p == nullptr) return;
  std::memset(p, 0, size);
  p->hdr.event = event;
  if (bd_addr) bdcpy(p->bd_addr, bd_addr);
  p->format = format;
  p->p_a = reinterpret_cast<char*>(p + 1);
  p->p_b = p->p_a + la + 1;
  if (la) std::memcpy(p->p_a, a, la);
  if (lb) std::memcpy(p->p_b, b, lb);
  bta_sys_sendmsg(p);
}

}  // namespace

void BTA_OpcEnable(UINT8 sec_mask, tBTA_OPC_CBACK* p_cback, BOOLEAN single_op, UINT8 srm, UINT8 app_id) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_OPC, &bta_opc_reg);
  GKI_sched_unlock();
  auto* p = static_cast<tBTA_OPC_API*>(GKI_getbuf(sizeof(tBTA_OPC_API)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(*p));
  p->hdr.event = BTA_OPC_API_ENABLE_EVT;
  p->p_cback = p_cback;
  p->sec_mask = sec_mask;
  p->single_op = single_op;
  p->srm = srm;
  p->app_id = app_id;
  bta_sys_sendmsg(p);
}

void BTA_OpcDisable() {
  // The application task's profile switch is traced as the device
  // manager's calls are.
  stack_call_record("BTA_OpcDisable");
  bta_sys_deregister(BTA_ID_OPC);
  post_api(BTA_OPC_API_DISABLE_EVT, nullptr, 0, nullptr, nullptr);
}
void BTA_OpcClose() { post_api(BTA_OPC_API_CLOSE_EVT, nullptr, 0, nullptr, nullptr); }
void BTA_OpcPush(const BD_ADDR bd_addr, tBTA_OP_FMT format, const char* p_name) {
  post_api(BTA_OPC_API_PUSH_EVT, bd_addr, format, p_name, nullptr);
}
void BTA_OpcPullCard(const BD_ADDR bd_addr, const char* p_path) {
  post_api(BTA_OPC_API_PULL_EVT, bd_addr, 0, p_path, nullptr);
}
void BTA_OpcExchCard(const BD_ADDR bd_addr, const char* p_send, const char* p_rcv_path) {
  if (p_send == nullptr || p_rcv_path == nullptr) return;
  post_api(BTA_OPC_API_EXCH_EVT, bd_addr, 0, p_send, p_rcv_path);
}
void BTA_OpcSetSwitchMode(UINT8 mode) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(*p));
  p->event = BTA_OPC_API_SWITCH_MODE_EVT;
  p->layer_specific = mode;
  bta_sys_sendmsg(p);
}

BOOLEAN bta_opc_is_disabled_state() { return bta_opc_cb.state == BTA_OPC_DISABLED_ST; }
BOOLEAN bta_opc_is_idle_state() { return bta_opc_cb.state == BTA_OPC_IDLE_ST; }
UINT8 bta_opc_state() { return bta_opc_cb.state; }

// ---- the picture-sharing service's hooks (run in the stack task) ----

void bta_opc_get_config(UINT8* p_sec_mask, BOOLEAN* p_single_op, tBTA_OPC_CBACK** pp_cback, UINT8* p_srm,
                        UINT8* p_app_id) {
  const tBTA_OPC_CB& cb = bta_opc_cb;
  *p_sec_mask = cb.sec_mask;
  *p_single_op = cb.single_op;
  *pp_cback = cb.p_cback;
  *p_srm = cb.srm;
  *p_app_id = cb.app_id;
}

void bta_opc_internal_enable(UINT8 sec_mask, BOOLEAN single_op, tBTA_OPC_CBACK* p_cback, UINT8 srm, UINT8 app_id,
                             BOOLEAN is_restore) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_OPC, &bta_opc_reg);
  GKI_sched_unlock();
  tBTA_OPC_CB* p_cb = &bta_opc_cb;
  *p_cb = tBTA_OPC_CB{};
  p_cb->fd = -1;
  p_cb->p_cback = p_cback;
  p_cb->sec_mask = sec_mask;
  p_cb->single_op = single_op;
  p_cb->srm = srm;
  p_cb->app_id = app_id;
  p_cb->state = BTA_OPC_IDLE_ST;
  if (!is_restore) report(BTA_OPC_ENABLE_EVT, nullptr);
}

void bta_opc_internal_disable() {
  BT_HDR m{};
  m.event = BTA_OPC_API_DISABLE_EVT;
  sm_execute(m.event, reinterpret_cast<tBTA_OPC_DATA*>(&m));
}

void bta_opc_internal_connect(const BD_ADDR bd_addr) {
  tBTA_OPC_API m{};
  m.hdr.event = BTA_OPC_INT_CONN_EVT;
  bdcpy(m.bd_addr, bd_addr);
  sm_execute(m.hdr.event, reinterpret_cast<tBTA_OPC_DATA*>(&m));
}
