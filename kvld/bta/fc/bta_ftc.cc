// The file transfer and phonebook client: its state machine, the service
// search, the OBEX client session, and listing, get, put, folder changes
// and removal over the file-system call-outs.
#include <array>
#include <cstdio>
#include <cstring>

#include "bta/fc/bta_ftc_api.h"
#include "bta/fs/bta_fs_co.h"
#include "bta/fs/bta_obx_body.h"
#include "bta/fs/bta_obx_msg.h"
#include "bta/fs/bta_obx_sdp.h"
#include "bta/ft/bta_ft_api.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/obex/obx_api.h"
#include "stack/sdp/sdp_api.h"

const tBTA_FTC_CFG bta_ftc_cfg = {
    TRUE,        // auto-listing
    FALSE,       // no phonebook client record
    "PBAP PCE",  // its service name
    7000,        // abort timeout
    2000,        // disconnect timeout
    10000,       // suspend timeout
};
const tBTA_FTC_CFG* p_bta_ftc_cfg = &bta_ftc_cfg;

namespace {

enum {
  BTA_FTC_API_DISABLE_EVT = BTA_ID_FTC << 8,  // 0x0A00
  BTA_FTC_API_OPEN_EVT,
  BTA_FTC_API_CLOSE_EVT,
  BTA_FTC_API_PUTFILE_EVT,
  BTA_FTC_API_GETFILE_EVT,
  BTA_FTC_API_LISTDIR_EVT,
  BTA_FTC_API_CHDIR_EVT,
  BTA_FTC_API_MKDIR_EVT,
  BTA_FTC_API_REMOVE_EVT,
  BTA_FTC_API_AUTHRSP_EVT,
  BTA_FTC_API_ABORT_EVT,
  BTA_FTC_API_ACTION_EVT,
  BTA_FTC_OBX_ACTION_RSP_EVT,
  BTA_FTC_RESUME_EVT,
  BTA_FTC_SDP_OK_EVT,
  BTA_FTC_SDP_FAIL_EVT,
  BTA_FTC_SDP_NEXT_EVT,
  BTA_FTC_CI_WRITE_EVT,
  BTA_FTC_CI_READ_EVT,
  BTA_FTC_CI_OPEN_EVT,
  BTA_FTC_OBX_CONN_RSP_EVT,
  BTA_FTC_OBX_ABORT_RSP_EVT,
  BTA_FTC_OBX_TOUT_EVT,
  BTA_FTC_OBX_PASSWORD_EVT,
  BTA_FTC_OBX_CLOSE_EVT,
  BTA_FTC_OBX_PUT_RSP_EVT,
  BTA_FTC_OBX_GET_RSP_EVT,
  BTA_FTC_OBX_SETPATH_RSP_EVT,
  BTA_FTC_OBX_CMPL_EVT,
  BTA_FTC_CLOSE_CMPL_EVT,
  BTA_FTC_DISABLE_CMPL_EVT,
  BTA_FTC_RSP_TOUT_EVT,
  BTA_FTC_API_ENABLE_EVT,  // 0x0A20
  BTA_FTC_AMP_EVT,
  BTA_FTC_BREDR_EVT,
  BTA_FTC_API_SWITCH_MODE_EVT,  // 0x0A23
};

enum { BTA_FTC_IDLE_ST = 0, BTA_FTC_W4_CONN_ST, BTA_FTC_CONN_ST, BTA_FTC_SUSPENDING_ST, BTA_FTC_CLOSING_ST };

// Operations.
#define FTC_OP_NONE 0
#define FTC_OP_GET_FILE 1
#define FTC_OP_PUT_FILE 2
#define FTC_OP_DELETE 3
#define FTC_OP_GET_LIST 4
#define FTC_OP_MKDIR 5
#define FTC_OP_CHDIR 6
#define FTC_OP_COPY 7
#define FTC_OP_MOVE 8
#define FTC_OP_PERMISSION 9

// Abort state.
#define FTC_ABORT_REQ_NOT_SENT 0x01
#define FTC_ABORT_REQ_SENT 0x02

#define BTA_FTC_SEC_SERVICE 7
// Room for a whole file transfer record with its PSM in this stack's
// discovery database layout.
#define BTA_FTC_SDP_DB_SIZE 1024
#define BTA_FTC_PKT_SIZE 8065
#define UUID_SERVCLASS_OBEX_FILE_TRANSFER 0x1106
#define UUID_SERVCLASS_PBAP_PSE 0x112F
#define UUID_SERVCLASS_OBEX_OBJECT_PUSH 0x1105

const UINT8 kFtpTarget[16] = {0xF9, 0xEC, 0x7B, 0xC4, 0x95, 0x3C, 0x11, 0xD2,
                              0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09};
const UINT8 kPbapTarget[16] = {0x79, 0x61, 0x35, 0xF0, 0xF0, 0xC5, 0x11, 0xD8,
                               0x09, 0x66, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66};

struct tBTA_FTC_API {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  tBTA_FTC_SERVICE_MASK services;
  tBTA_FTC_CBACK* p_cback;
  UINT8 sec_mask;
  BOOLEAN srm;
  UINT8 flag;
  UINT8 perms[3];  // set permissions: user, group, other
  // Phonebook requests: listing order, search attribute (3 or above: not
  // sent), vCard filter and format (2 or above: not sent), list count
  // (0xFFFF: not sent) and start offset (0: not sent); p_b holds a
  // listing's search value.
  UINT8 order;
  UINT8 attribute;
  UINT64 filter;
  UINT8 format;
  UINT16 max_list_count;
  UINT16 list_start_offset;
  UINT8 app_id;
  char* p_a;  // behind the record
  char* p_b;
};
using tBTA_FTC_SDP = tBTA_OBX_SDP_MSG;
using tBTA_FTC_OBX = tBTA_OBX_MSG;
union tBTA_FTC_DATA {
  BT_HDR hdr;
  tBTA_FTC_API api;
  tBTA_FTC_SDP sdp;
  tBTA_FTC_OBX obx;
  tBTA_FS_CI_OPEN_EVT open_evt;
  tBTA_FS_CI_READ_EVT read_evt;
  tBTA_FS_CI_WRITE_EVT write_evt;
};

struct tBTA_FTC_CB {
  tBTA_FTC_CBACK* p_cback;
  BOOLEAN enabled;
  BOOLEAN disabling;
  UINT8 app_id;
  tSDP_DISC_DATABASE* p_db;
  BT_HDR* p_pkt;
  UINT8* p_start;
  UINT16 bytes;
  int fd;
  UINT32 file_length;
  char* p_name;  // get: the local file; put: the local file
  BD_ADDR bd_addr;
  tOBX_HANDLE obx_handle;
  UINT16 peer_mtu;
  UINT16 psm;
  UINT8 sec_mask;
  BOOLEAN srm;
  tBTA_FTC_SERVICE_MASK services;
  UINT16 sdp_service;  // the service class being searched, then found
  UINT8 obx_oper;
  UINT8 aborting;
  BOOLEAN first_req_pkt;
  BOOLEAN final;  // the get's last response came
  BOOLEAN req_pending;
  BOOLEAN cout_active;
  BOOLEAN sdp_pending;
  UINT8 state;
  UINT8 pm_state;  // 0 busy, 1 idle, 2 over the 802.11 controller
  UINT8 switch_mode;  // 0 BR/EDR only, 1 allow 802.11, 2 no criteria, 3 not set
  tBTA_FTC_STATUS status;
  TIMER_LIST_ENT rsp_timer;  // an abort's, a disconnect's or a suspend's answer
  UINT32 sdp_handle;  // the phonebook client record, when registered
  // The reliable session: its information while one is held, the
  // sequence number it was suspended at, whether it is suspended (a get or
  // put running then waits for the resume), and whether this connection
  // resumes it. obj_offset: the bytes of the file in transfer written
  // (get) or sent (put).
  std::array<UINT8, OBX_SESS_INFO_SIZE> sess_info;
  BOOLEAN has_sess;
  BOOLEAN suspended;
  BOOLEAN resuming;
  BOOLEAN resume_abort;  // the abort after a resume at rest is outstanding
  UINT8 ssn;
  UINT32 obj_offset;
  BD_ADDR open_addr;  // what the open asked for, for the resume
  tBTA_FTC_SERVICE_MASK open_services;
};
tBTA_FTC_CB bta_ftc_cb;

UINT16 path_size() { return UINT16(p_bta_fs_cfg->max_path_len + 1); }
void free_buf(void* pp) { utl_freebuf(static_cast<void**>(pp)); }
BOOLEAN is_pbap(const tBTA_FTC_CB* p_cb) { return p_cb->sdp_service == UUID_SERVCLASS_PBAP_PSE; }

void sm_execute(UINT16 event, tBTA_FTC_DATA* p_data);

void start_rsp_timer(tBTA_FTC_CB* p_cb, UINT32 ms) {
  bta_sys_start_timer(&p_cb->rsp_timer, BTA_FTC_RSP_TOUT_EVT, INT32(ms));
}
void stop_rsp_timer(tBTA_FTC_CB* p_cb) { bta_sys_stop_timer(&p_cb->rsp_timer); }

// The switch criteria of the session for the mode.
#define BTA_FTC_AMP_CRITERIA 5u
void apply_switch_mode(tBTA_FTC_CB* p_cb) {
  if (p_cb->obx_handle == 0 || p_cb->switch_mode > 2) return;
  const tAMP_CRITERIA c = p_cb->switch_mode == 1   ? BTA_FTC_AMP_CRITERIA
                          : p_cb->switch_mode == 0 ? (BTA_FTC_AMP_CRITERIA | 0x80000000u)
                                                   : 0;
  OBX_ChangeCriteria(p_cb->obx_handle, c);
}

// Runs the machine with an internal event; a response code marks it as
// the end of an OBEX exchange.
void run(UINT16 event, BOOLEAN has_rsp = FALSE, UINT8 rsp_code = 0) {
  tBTA_FTC_DATA d{};
  d.hdr.event = event;
  d.obx.rsp_code = rsp_code;
  d.obx.obx_event = has_rsp ? OBX_PUT_RSP_EVT : OBX_NULL_EVT;
  sm_execute(event, &d);
}

tBTA_FTC_STATUS status_of(UINT8 rsp) {
  switch (rsp) {
    case OBX_RSP_OK:
    case OBX_RSP_CONTINUE: return BTA_FTC_OK;
    case OBX_RSP_UNAUTHORIZED: return BTA_FTC_NO_PERMISSION;
    case OBX_RSP_NOT_FOUND: return BTA_FTC_NOT_FOUND;
    case 0x4A: return BTA_FTC_ABORTED;  // precondition failed
    case 0x4D:  // request entity too large
    case 0x60: return BTA_FTC_FULL;  // database full
    case OBX_RSP_SERVICE_UNAVAILABLE: return BTA_FTC_SERVICE_UNAVL;
    default: return BTA_FTC_FAIL;
  }
}

void report(tBTA_FTC_EVT evt, tBTA_FTC* p) {
  if (bta_ftc_cb.p_cback) bta_ftc_cb.p_cback(evt, p);
}

// The callback event that ends an operation.
tBTA_FTC_EVT oper_event(UINT8 oper) {
  switch (oper) {
    case FTC_OP_GET_FILE: return BTA_FTC_GETFILE_EVT;
    case FTC_OP_PUT_FILE: return BTA_FTC_PUTFILE_EVT;
    case FTC_OP_DELETE: return BTA_FTC_REMOVE_EVT;
    case FTC_OP_GET_LIST: return BTA_FTC_LIST_EVT;
    case FTC_OP_MKDIR: return BTA_FTC_MKDIR_EVT;
    case FTC_OP_COPY: return BTA_FTC_COPY_EVT;
    case FTC_OP_MOVE: return BTA_FTC_MOVE_EVT;
    case FTC_OP_PERMISSION: return BTA_FTC_PERMISSION_EVT;
    default: return BTA_FTC_CHDIR_EVT;
  }
}

void report_status(UINT8 oper, tBTA_FTC_STATUS status) {
  tBTA_FTC d{};
  if (oper == FTC_OP_GET_LIST) {
    d.list.final = TRUE;
    d.list.status = status;
  } else {
    d.status = status;
  }
  report(oper_event(oper), &d);
}

// ---- OBEX and SDP callbacks ----

void obx_cback(tOBX_HANDLE handle, tOBX_EVENT obx_event, UINT8 rsp_code, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  static const tBTA_OBX_EVT kMap[] = {
      {OBX_CONNECT_RSP_EVT, BTA_FTC_OBX_CONN_RSP_EVT},    {OBX_SESSION_RSP_EVT, BTA_FTC_OBX_CONN_RSP_EVT},
      {OBX_SESSION_INFO_EVT, BTA_FTC_OBX_CONN_RSP_EVT},   {OBX_PUT_RSP_EVT, BTA_FTC_OBX_PUT_RSP_EVT},
      {OBX_GET_RSP_EVT, BTA_FTC_OBX_GET_RSP_EVT},         {OBX_SETPATH_RSP_EVT, BTA_FTC_OBX_SETPATH_RSP_EVT},
      {OBX_ABORT_RSP_EVT, BTA_FTC_OBX_ABORT_RSP_EVT},     {OBX_ACTION_RSP_EVT, BTA_FTC_OBX_ACTION_RSP_EVT},
      {OBX_CLOSE_IND_EVT, BTA_FTC_OBX_CLOSE_EVT},         {OBX_TIMEOUT_EVT, BTA_FTC_OBX_TOUT_EVT},
      {OBX_PASSWORD_EVT, BTA_FTC_OBX_PASSWORD_EVT}};
  static const tBTA_OBX_CL_EVTS kEvts{"FTC_CBACK", kMap, BTA_FTC_OBX_CONN_RSP_EVT, BTA_FTC_AMP_EVT,
                                      BTA_FTC_BREDR_EVT};
  bta_obx_cl_post(kEvts, handle, obx_event, rsp_code, param, p_pkt);
}

void sdp_cback(UINT16 result) {
  tBTA_FTC_CB* p_cb = &bta_ftc_cb;
  // Another requested service is tried before the search gives up.
  bta_obx_sdp_post(result, p_cb->p_db, p_cb->sdp_service, BTA_FTC_SDP_OK_EVT,
                   p_cb->services ? BTA_FTC_SDP_NEXT_EVT : BTA_FTC_SDP_FAIL_EVT, TRUE);
}

// ---- the phonebook client record ----

#define UUID_SERVCLASS_PBAP_PCE 0x112E

void sdp_register(tBTA_FTC_CB* p_cb) {
  p_cb->sdp_handle = SDP_CreateRecord();
  if (p_cb->sdp_handle == 0) {
    APPL_TRACE_WARNING("FTC SDP: Unable to register PBAP PCE Service");
    return;
  }
  const UINT16 cls = UUID_SERVCLASS_PBAP_PCE, browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  const char* name = p_bta_ftc_cfg->pce_name;
  if (!SDP_AddServiceClassIdList(p_cb->sdp_handle, 1, &cls) ||
      (name && name[0] &&
       !SDP_AddAttribute(p_cb->sdp_handle, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT32(strlen(name) + 1),
                         reinterpret_cast<const UINT8*>(name))) ||
      !SDP_AddProfileDescriptorList(p_cb->sdp_handle, UUID_SERVCLASS_PBAP_PCE, 0x0100) ||
      !SDP_AddUuidSequence(p_cb->sdp_handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse)) {
    SDP_DeleteRecord(p_cb->sdp_handle);
    p_cb->sdp_handle = 0;
    APPL_TRACE_ERROR("bta_ftc_sdp_register FAILED");
    return;
  }
  bta_sys_add_uuid(UUID_SERVCLASS_PBAP_PCE);
  APPL_TRACE_DEBUG("FTC:  SDP Registered (handle 0x%08x)", unsigned(p_cb->sdp_handle));
}

// Disabled: the record and the framework's UUID go.
void finish_disable(tBTA_FTC_CB* p_cb) {
  p_cb->disabling = FALSE;
  p_cb->enabled = FALSE;
  if (p_cb->sdp_handle) {
    SDP_DeleteRecord(p_cb->sdp_handle);
    p_cb->sdp_handle = 0;
    bta_sys_remove_uuid(UUID_SERVCLASS_PBAP_PCE);
  }
}

// ---- actions ----

// Ends the running operation: the file is closed, a failed or aborted
// get's local file deleted.
void release_transfer(tBTA_FTC_CB* p_cb) {
  if (p_cb->fd >= 0) {
    bta_fs_co_close(p_cb->fd, p_cb->app_id);
    p_cb->fd = -1;
    if (p_cb->obx_oper == FTC_OP_GET_FILE && p_cb->status != BTA_FTC_OK && p_cb->p_name) {
      const tBTA_FS_CO_STATUS s = bta_fs_co_unlink(p_cb->p_name, p_cb->app_id);
      APPL_TRACE_WARNING("FTC: Get File Operation Aborted or Error [%s], status 0x%02x", p_cb->p_name, s);
    }
  }
  free_buf(&p_cb->p_name);
  free_buf(&p_cb->p_pkt);
  if (p_cb->aborting) stop_rsp_timer(p_cb);
  p_cb->obx_oper = FTC_OP_NONE;
  p_cb->aborting = 0;
  p_cb->req_pending = FALSE;
}

// A session held from an earlier connection and the get or put it left
// waiting go: the operation fails.
void drop_session(tBTA_FTC_CB* p_cb) {
  const UINT8 oper = p_cb->obx_oper;
  if (oper != FTC_OP_NONE) {
    p_cb->status = BTA_FTC_FAIL;
    release_transfer(p_cb);
    report_status(oper, BTA_FTC_FAIL);
  }
  p_cb->has_sess = FALSE;
  p_cb->suspended = FALSE;
  p_cb->sess_info.fill(0);
}

// An open (flag 0) forgets any suspended session; a resume (flag 1) takes
// the peer, services and settings of the open that made it, and finds
// nothing to search for when no session is held.
void a_init_open(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  const tBTA_FTC_API& a = p_data->api;
  p_cb->resuming = a.flag == 1;
  if (!p_cb->resuming) {
    drop_session(p_cb);
    bdcpy(p_cb->open_addr, a.bd_addr);
    p_cb->open_services = a.services;
    p_cb->sec_mask = a.sec_mask;
    p_cb->srm = a.srm;
  } else if (!p_cb->suspended) {
    APPL_TRACE_WARNING("FTC: no suspended session to resume");
    p_cb->resuming = FALSE;
    p_cb->open_services = 0;
  }
  bdcpy(p_cb->bd_addr, p_cb->open_addr);
  p_cb->services = p_cb->open_services;
  // A link lost before the resume is answered ends the session.
  p_cb->suspended = FALSE;
  p_cb->status = BTA_FTC_FAIL;  // until the peer answers the connect
  p_cb->sdp_service = 0;
  p_cb->psm = 0;
}

// A unique nonce for each session this client creates; never 0.
UINT32 next_nonce() {
  static UINT32 nonce = 0;
  if (nonce == 0) nonce = p_bta_ft_cfg->suspend_enable ^ GKI_get_tick_count();
  if (++nonce == 0) nonce = 1;
  return nonce;
}

// The held session resumed on the transport the search found.
void restore_session(tBTA_FTC_CB* p_cb, UINT8 scn, UINT16 psm_found) {
  UINT16 psm = psm_found;
  p_cb->obx_handle = 0;
  if (OBX_AllocSession(p_cb->sess_info.data(), scn, psm_found ? &psm : nullptr, obx_cback, &p_cb->obx_handle) !=
      OBX_RESULT_OK) {
    p_cb->obx_handle = 0;
    run(BTA_FTC_OBX_CLOSE_EVT);
    return;
  }
  p_cb->psm = psm_found;
  bta_obx_set_cl_security("BTA_FTC", BTA_FTC_SEC_SERVICE, p_cb->sec_mask, psm_found != 0, psm, scn);
  const UINT32 offset = p_cb->obx_oper == FTC_OP_NONE ? 0 : p_cb->obj_offset;
  APPL_TRACE_EVENT("FTC: resume ssn:%d offset:%u", p_cb->ssn, unsigned(offset));
  if (OBX_ResumeSession(p_cb->bd_addr, p_cb->ssn, offset, p_cb->obx_handle) != OBX_RESULT_OK) {
    p_cb->obx_handle = 0;
    run(BTA_FTC_OBX_CLOSE_EVT);
  }
}

void a_find_service(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA*) {
  static const struct {
    tBTA_FTC_SERVICE_MASK mask;
    UINT16 uuid;
  } kOrder[] = {{BTA_FTP_SERVICE_MASK, UUID_SERVCLASS_OBEX_FILE_TRANSFER},
                {BTA_PBAP_SERVICE_MASK, UUID_SERVCLASS_PBAP_PSE},
                {BTA_OPP_SERVICE_MASK, UUID_SERVCLASS_OBEX_OBJECT_PUSH}};
  p_cb->sdp_service = 0;
  for (const auto& s : kOrder) {
    if (p_cb->services & s.mask) {
      p_cb->services &= ~s.mask;
      p_cb->sdp_service = s.uuid;
      break;
    }
  }
  p_cb->services &= (BTA_FTP_SERVICE_MASK | BTA_PBAP_SERVICE_MASK | BTA_OPP_SERVICE_MASK);
  if (p_cb->sdp_service) p_cb->p_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(BTA_FTC_SDP_DB_SIZE));
  if (p_cb->p_db == nullptr) {
    p_cb->services = 0;
    run(BTA_FTC_SDP_FAIL_EVT);
    return;
  }
  p_cb->sdp_pending = TRUE;
  if (!bta_obx_sdp_search(p_cb->bd_addr, p_cb->p_db, BTA_FTC_SDP_DB_SIZE, p_cb->sdp_service, sdp_cback)) {
    p_cb->sdp_pending = FALSE;
    p_cb->services = 0;
    run(BTA_FTC_SDP_FAIL_EVT);
  }
}

void a_free_db(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA*) {
  free_buf(&p_cb->p_db);
  p_cb->sdp_pending = FALSE;
}

void a_start_client(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  const tBTA_FTC_SDP& s = p_data->sdp;
  if (p_cb->resuming) {
    restore_session(p_cb, s.scn, s.psm);
    return;
  }
  BT_HDR* p = OBX_HdrInit(OBX_HANDLE_NULL, OBX_MAX_MTU);
  if (p == nullptr) {
    run(BTA_FTC_OBX_CLOSE_EVT);
    return;
  }
  if (p_cb->sdp_service == UUID_SERVCLASS_OBEX_FILE_TRANSFER) OBX_AddTargetHdr(p, kFtpTarget, sizeof kFtpTarget);
  if (p_cb->sdp_service == UUID_SERVCLASS_PBAP_PSE) OBX_AddTargetHdr(p, kPbapTarget, sizeof kPbapTarget);
  UINT16 psm = s.psm;
  if (OBX_AllocSession(nullptr, s.scn, s.psm ? &psm : nullptr, obx_cback, &p_cb->obx_handle) != OBX_RESULT_OK) {
    GKI_freebuf(p);
    p_cb->obx_handle = 0;
    run(BTA_FTC_OBX_CLOSE_EVT);
    return;
  }
  p_cb->psm = s.psm;
  bta_obx_set_cl_security("BTA_FTC", BTA_FTC_SEC_SERVICE, p_cb->sec_mask, s.psm != 0, psm, s.scn);
  // A reliable session when sessions are on; a server without them answers
  // the create with a failure and the connect follows plain.
  const UINT32 nonce = p_bta_ft_cfg->suspend_enable ? next_nonce() : 0;
  if (OBX_CreateSession(p_cb->bd_addr, BTA_FTC_PKT_SIZE, s.psm ? p_cb->srm : 0, nonce, p_cb->obx_handle, p) !=
      OBX_RESULT_OK) {
    p_cb->obx_handle = 0;
    run(BTA_FTC_OBX_CLOSE_EVT);
  }
}

// A disconnect the peer does not answer within the disconnect timeout
// ends the connection here all the same.
void a_stop_client(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  if (p_cb->sdp_pending) return;  // the search's result closes
  // A close that asks to suspend a held session: the suspend goes, and
  // its answer is waited for the suspend timeout.
  if (p_data && p_data->hdr.event == BTA_FTC_API_CLOSE_EVT && p_data->api.flag == 1 && p_cb->has_sess &&
      p_cb->status == BTA_FTC_OK && p_cb->obx_handle != 0 &&
      OBX_SessionReq(p_cb->obx_handle, OBX_SESS_OP_SUSPEND, 0) == OBX_RESULT_OK) {
    p_cb->state = BTA_FTC_SUSPENDING_ST;
    start_rsp_timer(p_cb, p_bta_ftc_cfg->suspend_tout);
    return;
  }
  if (p_cb->obx_handle == 0 || OBX_DisconnectReq(p_cb->obx_handle, nullptr) != OBX_RESULT_OK)
    run(BTA_FTC_CLOSE_CMPL_EVT);
  else
    start_rsp_timer(p_cb, p_bta_ftc_cfg->stop_tout);
}

void a_set_disable(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA*) { p_cb->disabling = TRUE; }

void a_initialize(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA*) {
  drop_session(p_cb);  // a get or put waiting for a resume fails
  release_transfer(p_cb);
  free_buf(&p_cb->p_db);
  if (p_cb->disabling) finish_disable(p_cb);
}

void a_close(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA*) {
  if (!p_cb->cout_active) run(BTA_FTC_CLOSE_CMPL_EVT);
}

void a_close_complete(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  stop_rsp_timer(p_cb);
  p_cb->cout_active = FALSE;
  // An open that answers into the close still holds a file.
  if (p_data->hdr.event == BTA_FTC_CI_OPEN_EVT && p_data->open_evt.status == BTA_FS_ST_OK && p_cb->fd < 0)
    p_cb->fd = p_data->open_evt.fd;
  // A body written into the close counts.
  if (p_data->hdr.event == BTA_FTC_CI_WRITE_EVT && p_data->write_evt.status == BTA_FS_ST_OK &&
      p_cb->obx_oper == FTC_OP_GET_FILE)
    p_cb->obj_offset += p_cb->bytes;
  const BOOLEAN keep = p_cb->suspended && p_cb->has_sess && !p_cb->disabling;
  if (!keep) {
    p_cb->has_sess = FALSE;
    p_cb->suspended = FALSE;
  }
  p_cb->resuming = FALSE;
  p_cb->resume_abort = FALSE;
  // A suspended session keeps its get or put, with its file, for the
  // resume; any other operation ends here.
  // (Only with single response mode engaged does the resume give the
  // offset to go on from; without it the resumed session starts at rest.)
  const BOOLEAN kept = keep && (p_cb->obx_oper == FTC_OP_GET_FILE || p_cb->obx_oper == FTC_OP_PUT_FILE) &&
                       p_cb->fd >= 0 && !p_cb->aborting && OBX_SessionKeepsOffset(p_cb->sess_info.data());
  if (kept) {
    free_buf(&p_cb->p_pkt);
    p_cb->req_pending = FALSE;
    APPL_TRACE_EVENT("FTC: operation %d waits for the resume at offset %u", p_cb->obx_oper,
                     unsigned(p_cb->obj_offset));
  } else if (p_cb->obx_oper != FTC_OP_NONE) {
    if (p_cb->status == BTA_FTC_OK) p_cb->status = BTA_FTC_FAIL;
    report_status(p_cb->obx_oper, p_cb->status);
    if (p_cb->obx_oper == FTC_OP_GET_FILE && p_cb->fd >= 0 && p_cb->p_name)
      APPL_TRACE_WARNING("FTC: Remove ABORTED Get File Operation [%s]", p_cb->p_name);
  }
  const BOOLEAN was_open = p_cb->obx_handle != 0;
  if (!kept) release_transfer(p_cb);
  free_buf(&p_cb->p_db);
  p_cb->sdp_pending = FALSE;
  p_cb->obx_handle = 0;
  if (was_open) bta_sys_conn_close(BTA_ID_FTC, p_cb->app_id, p_cb->bd_addr);
  tBTA_FTC d{};
  d.close.status = p_cb->status;
  d.close.suspended = keep;
  report(BTA_FTC_CLOSE_EVT, &d);
  if (p_cb->disabling) finish_disable(p_cb);
}

void a_ignore_obx(tBTA_FTC_CB*, tBTA_FTC_DATA* p_data) { free_buf(&p_data->obx.p_pkt); }

// Sends the listing's GET: its Type and, the first time, its Name.
// The phonebook application parameters of a request, big-endian.
void add_pb_params(BT_HDR* p, const tBTA_FTC_API& a, BOOLEAN listing) {
  UINT8 filter[8], count[2], offset[2], order = a.order, attribute = a.attribute, format = a.format;
  kvl::ByteWriter(filter, sizeof filter).u64be(a.filter);
  kvl::ByteWriter(count, sizeof count).u16be(a.max_list_count);
  kvl::ByteWriter(offset, sizeof offset).u16be(a.list_start_offset);
  tOBX_TRIPLET t[5];
  UINT8 n = 0;
  if (listing) {
    const size_t vlen = a.p_b ? strlen(a.p_b) : 0;
    if (order < 3) t[n++] = {1, 1, &order};
    if (vlen) t[n++] = {2, UINT8(vlen), reinterpret_cast<UINT8*>(a.p_b)};
    if (attribute < 3) t[n++] = {3, 1, &attribute};
  } else {
    t[n++] = {6, 8, filter};
    if (format < 2) t[n++] = {7, 1, &format};
  }
  if (a.max_list_count != 0xFFFF) t[n++] = {4, 2, count};
  if (a.list_start_offset != 0) t[n++] = {5, 2, offset};
  if (n) OBX_AddAppParamHdr(p, t, n);
}

void send_list_get(tBTA_FTC_CB* p_cb, const tBTA_FTC_API* p_first) {
  BT_HDR* p = OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu);
  if (p == nullptr) {
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  if (p_first) {
    const char* name = p_first->p_a;
    OBX_AddTypeHdr(p, is_pbap(p_cb) ? "x-bt/vcard-listing" : "x-obex/folder-listing");
    if (name && name[0] && strcmp(name, ".") != 0) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name));
    if (is_pbap(p_cb)) add_pb_params(p, *p_first, TRUE);
  }
  p_cb->req_pending = TRUE;
  if (OBX_GetReq(p_cb->obx_handle, TRUE, p) != OBX_RESULT_OK) run(BTA_FTC_OBX_CMPL_EVT);
}

// p_req: the request, or none for the current folder with no parameters.
void start_listing(tBTA_FTC_CB* p_cb, const tBTA_FTC_API* p_req) {
  p_cb->obx_oper = FTC_OP_GET_LIST;
  p_cb->first_req_pkt = TRUE;
  p_cb->status = BTA_FTC_OK;
  tBTA_FTC_API none{};
  none.order = 3;
  none.attribute = 3;
  none.max_list_count = 0xFFFF;
  send_list_get(p_cb, p_req ? p_req : &none);
}

// A request while another runs is refused with "busy".
BOOLEAN refuse_busy(tBTA_FTC_CB* p_cb, UINT8 oper) {
  if (p_cb->obx_oper == FTC_OP_NONE) return FALSE;
  report_status(oper, BTA_FTC_BUSY);
  return TRUE;
}

// A session response before the connect's: a created session is held, a
// resumed one gives the object offset to go on from; the connect's answer
// is still waited for.
BOOLEAN session_before_connect(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  const tBTA_FTC_OBX& o = p_data->obx;
  if (o.obx_event == OBX_CONNECT_RSP_EVT) return FALSE;
  if (o.obx_event == OBX_SESSION_RSP_EVT && o.param.sess.p_sess_info &&
      (o.param.sess.sess_op == OBX_SESS_OP_CREATE || o.param.sess.sess_op == OBX_SESS_OP_RESUME)) {
    std::memcpy(p_cb->sess_info.data(), o.param.sess.p_sess_info, OBX_SESS_INFO_SIZE);
    p_cb->has_sess = TRUE;
    if (o.param.sess.sess_op == OBX_SESS_OP_RESUME && p_cb->obx_oper != FTC_OP_NONE &&
        o.param.sess.obj_offset < p_cb->obj_offset) {
      APPL_TRACE_EVENT("FTC: resumed at offset %u of %u", unsigned(o.param.sess.obj_offset),
                       unsigned(p_cb->obj_offset));
      p_cb->obj_offset = o.param.sess.obj_offset;
      bta_fs_co_seek(p_cb->fd, INT32(p_cb->obj_offset), 0, p_cb->app_id);
    }
  }
  p_cb->state = BTA_FTC_W4_CONN_ST;
  return TRUE;
}

void next_put_read(tBTA_FTC_CB* p_cb);
void send_get_pkt(tBTA_FTC_CB* p_cb);

// The connection is up: to the framework and the client.
void report_open(tBTA_FTC_CB* p_cb) {
  bta_sys_conn_open(BTA_ID_FTC, p_cb->app_id, p_cb->bd_addr);
  tBTA_FTC d{};
  d.open.service = p_cb->sdp_service == UUID_SERVCLASS_OBEX_FILE_TRANSFER ? BTA_FTC_SVC_FTP
                   : is_pbap(p_cb)                                        ? BTA_FTC_SVC_PBAP
                                                                          : BTA_FTC_SVC_OPP;
  d.open.fm_size = p_cb->peer_mtu;
  report(BTA_FTC_OPEN_EVT, &d);
  apply_switch_mode(p_cb);
}

void a_obx_conn_rsp(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  free_buf(&p_data->obx.p_pkt);
  if (session_before_connect(p_cb, p_data)) return;
  const BOOLEAN resumed = p_cb->resuming;
  p_cb->resuming = FALSE;
  p_cb->peer_mtu = p_data->obx.param.conn.mtu;
  p_cb->status = BTA_FTC_OK;
  if (resumed && p_cb->obx_oper == FTC_OP_NONE) {
    // A resumed session with no get or put to go on: an operation the peer
    // may still hold is aborted first (the engine answers the abort itself
    // when there is none), and the open is reported with its answer.
    p_cb->resume_abort = TRUE;
    start_rsp_timer(p_cb, p_bta_ftc_cfg->abort_tout);
    if (OBX_AbortReq(p_cb->obx_handle, nullptr) != OBX_RESULT_OK) {
      p_cb->resume_abort = FALSE;
      stop_rsp_timer(p_cb);
      report_open(p_cb);
    }
    return;
  }
  report_open(p_cb);
  if (resumed) {
    // The get or put the suspension left goes on where the peer is.
    if (p_cb->obx_oper == FTC_OP_GET_FILE)
      send_get_pkt(p_cb);
    else
      next_put_read(p_cb);
    return;
  }
  if (p_bta_ftc_cfg->auto_file_list && p_cb->sdp_service == UUID_SERVCLASS_OBEX_FILE_TRANSFER)
    start_listing(p_cb, nullptr);
}

// The session suspended by a lost link (the close follows), or a session
// response while connected (ignored).
void a_session_suspended(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  const tBTA_FTC_OBX& o = p_data->obx;
  free_buf(&p_data->obx.p_pkt);
  if (o.obx_event != OBX_SESSION_INFO_EVT || !o.param.sess.p_sess_info) return;
  std::memcpy(p_cb->sess_info.data(), o.param.sess.p_sess_info, OBX_SESS_INFO_SIZE);
  p_cb->ssn = o.param.sess.ssn;
  p_cb->has_sess = TRUE;
  p_cb->suspended = TRUE;
  APPL_TRACE_EVENT("FTC: session suspended by the link, ssn:%d", p_cb->ssn);
}

// The peer took the suspend: the session is held for the resume and the
// transport closes.
void a_session_rsp(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  const tBTA_FTC_OBX& o = p_data->obx;
  free_buf(&p_data->obx.p_pkt);
  stop_rsp_timer(p_cb);
  if (o.obx_event != OBX_SESSION_RSP_EVT || o.param.sess.sess_op != OBX_SESS_OP_SUSPEND ||
      !o.param.sess.p_sess_info) {
    p_cb->state = BTA_FTC_SUSPENDING_ST;
    return;
  }
  std::memcpy(p_cb->sess_info.data(), o.param.sess.p_sess_info, OBX_SESS_INFO_SIZE);
  p_cb->ssn = o.param.sess.ssn;
  p_cb->suspended = TRUE;
  p_cb->status = BTA_FTC_OK;
  start_rsp_timer(p_cb, p_bta_ftc_cfg->stop_tout);
  APPL_TRACE_EVENT("FTC: session suspended, ssn:%d", p_cb->ssn);
}

// The suspend was not answered in time: the session goes and the link is closed.
void a_suspend_tout(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  APPL_TRACE_WARNING("FTC: the suspend was not answered in time");
  p_cb->has_sess = FALSE;
  p_cb->status = BTA_FTC_FAIL;
  a_stop_client(p_cb, p_data);
}

void a_list_dir(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  if (refuse_busy(p_cb, FTC_OP_GET_LIST)) return;
  start_listing(p_cb, &p_data->api);
}

void a_get_file(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  if (refuse_busy(p_cb, FTC_OP_GET_FILE)) return;
  const tBTA_FTC_API& a = p_data->api;
  p_cb->obx_oper = FTC_OP_GET_FILE;
  p_cb->status = BTA_FTC_OK;
  p_cb->obj_offset = 0;
  p_cb->file_length = 0xFFFFFFFF;
  p_cb->first_req_pkt = TRUE;
  p_cb->p_name = static_cast<char*>(GKI_getbuf(path_size()));
  p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu);
  if (p_cb->p_name == nullptr || p_cb->p_pkt == nullptr) {
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  snprintf(p_cb->p_name, path_size(), "%s", a.p_b);
  // The request is built now and sent when the local file is open.
  OBX_AddUtf8NameHdr(p_cb->p_pkt, reinterpret_cast<const UINT8*>(a.p_a));
  if (is_pbap(p_cb)) {
    OBX_AddTypeHdr(p_cb->p_pkt, a.flag ? "x-bt/phonebook" : "x-bt/vcard");
    add_pb_params(p_cb->p_pkt, a, FALSE);
  }
  p_cb->cout_active = TRUE;
  bta_fs_co_open(p_cb->p_name, BTA_FS_OPEN_RDWR | BTA_FS_OPEN_CREATE | BTA_FS_OPEN_TRUNC, 0, BTA_FTC_CI_OPEN_EVT,
                 p_cb->app_id);
}

void a_put_file(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  if (refuse_busy(p_cb, FTC_OP_PUT_FILE)) return;
  if (is_pbap(p_cb)) {
    report_status(FTC_OP_PUT_FILE, BTA_FTC_NO_PERMISSION);
    return;
  }
  const char* path = p_data->api.p_a;
  BOOLEAN is_dir = FALSE;
  const tBTA_FS_CO_STATUS s = bta_fs_co_access(path, BTA_FS_ACC_READ, &is_dir, p_cb->app_id);
  if (s != BTA_FS_ST_OK || is_dir) {
    report_status(FTC_OP_PUT_FILE, s == BTA_FS_ST_FAIL ? status_of(OBX_RSP_NOT_FOUND) : status_of(OBX_RSP_UNAUTHORIZED));
    return;
  }
  p_cb->obx_oper = FTC_OP_PUT_FILE;
  p_cb->status = BTA_FTC_OK;
  p_cb->obj_offset = 0;
  p_cb->p_name = static_cast<char*>(GKI_getbuf(path_size()));
  if (p_cb->p_name == nullptr) {
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  snprintf(p_cb->p_name, path_size(), "%s", path);
  p_cb->cout_active = TRUE;
  bta_fs_co_open(p_cb->p_name, BTA_FS_OPEN_RDONLY, 0, BTA_FTC_CI_OPEN_EVT, p_cb->app_id);
}

void send_setpath(tBTA_FTC_CB* p_cb, UINT8 oper, UINT8 flags, const char* p_name) {
  p_cb->obx_oper = oper;
  p_cb->status = BTA_FTC_OK;
  BT_HDR* p = OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu);
  if (p == nullptr || (p_name && !OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(p_name)))) {
    if (p) GKI_freebuf(p);
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  p_cb->req_pending = TRUE;
  if (OBX_SetPathReq(p_cb->obx_handle, flags, p) != OBX_RESULT_OK) run(BTA_FTC_OBX_CMPL_EVT);
}

void a_chdir(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  if (refuse_busy(p_cb, FTC_OP_CHDIR)) return;
  const tBTA_FTC_API& a = p_data->api;
  if (a.flag == BTA_FTC_FLAG_BACKUP) {
    if (p_cb->sdp_service == UUID_SERVCLASS_OBEX_OBJECT_PUSH) {
      report_status(FTC_OP_CHDIR, BTA_FTC_FAIL);
      return;
    }
    send_setpath(p_cb, FTC_OP_CHDIR, OBX_SPF_BACKUP | OBX_SPF_NO_CREATE, nullptr);
  } else {
    send_setpath(p_cb, FTC_OP_CHDIR, OBX_SPF_NO_CREATE, a.flag == BTA_FTC_FLAG_ROOT ? "" : a.p_a);
  }
}

void a_mkdir(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  if (refuse_busy(p_cb, FTC_OP_MKDIR)) return;
  send_setpath(p_cb, FTC_OP_MKDIR, 0, p_data->api.p_a);
}

void a_remove(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  if (refuse_busy(p_cb, FTC_OP_DELETE)) return;
  p_cb->obx_oper = FTC_OP_DELETE;
  p_cb->status = BTA_FTC_OK;
  BT_HDR* p = OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu);
  if (p == nullptr || !OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(p_data->api.p_a))) {
    if (p) GKI_freebuf(p);
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  p_cb->req_pending = TRUE;
  if (OBX_PutReq(p_cb->obx_handle, TRUE, p) != OBX_RESULT_OK) run(BTA_FTC_OBX_CMPL_EVT);
}

// Copy and move carry Name and DestName, set permissions Name and Permissions.
void a_action(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  const tBTA_FTC_API& a = p_data->api;
  const UINT8 oper = UINT8(FTC_OP_COPY + a.flag);
  if (refuse_busy(p_cb, oper)) return;
  p_cb->obx_oper = oper;
  p_cb->status = BTA_FTC_OK;
  BT_HDR* p = OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu);
  const BOOLEAN built =
      p && OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(a.p_a)) &&
      (a.flag == OBX_ACT_PERMISSION ? OBX_AddPermissionHdr(p, a.perms[0], a.perms[1], a.perms[2])
                                    : OBX_AddUtf8DestNameHdr(p, reinterpret_cast<const UINT8*>(a.p_b)));
  if (!built) {
    if (p) GKI_freebuf(p);
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  p_cb->req_pending = TRUE;
  if (OBX_ActionReq(p_cb->obx_handle, a.flag, p) != OBX_RESULT_OK) run(BTA_FTC_OBX_CMPL_EVT);
}

void a_obx_action_rsp(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  free_buf(&p_data->obx.p_pkt);
  p_cb->req_pending = FALSE;
  if (p_cb->obx_oper < FTC_OP_COPY || p_cb->obx_oper > FTC_OP_PERMISSION) return;
  run(BTA_FTC_OBX_CMPL_EVT, TRUE, p_data->obx.rsp_code);
}

void send_abort(tBTA_FTC_CB* p_cb) {
  p_cb->aborting = FTC_ABORT_REQ_SENT;
  start_rsp_timer(p_cb, p_bta_ftc_cfg->abort_tout);
  free_buf(&p_cb->p_pkt);
  if (OBX_AbortReq(p_cb->obx_handle, nullptr) != OBX_RESULT_OK) {
    p_cb->status = BTA_FTC_ABORTED;
    run(BTA_FTC_OBX_CMPL_EVT);
  }
}

void a_abort(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA*) {
  if (p_cb->obx_oper == FTC_OP_NONE || p_cb->aborting) return;
  // A request or a call-out on the way: the abort goes when it answers.
  if (p_cb->req_pending || p_cb->cout_active) {
    p_cb->aborting = FTC_ABORT_REQ_NOT_SENT;
    start_rsp_timer(p_cb, p_bta_ftc_cfg->abort_tout);
  } else {
    send_abort(p_cb);
  }
}

// After an answer: true when an abort was waiting for it and is now sent.
BOOLEAN abort_waiting(tBTA_FTC_CB* p_cb) {
  if (!(p_cb->aborting & FTC_ABORT_REQ_NOT_SENT)) return FALSE;
  send_abort(p_cb);
  return TRUE;
}

void a_abort_rsp(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  free_buf(&p_data->obx.p_pkt);
  stop_rsp_timer(p_cb);
  if (p_cb->resume_abort) {
    p_cb->resume_abort = FALSE;
    report_open(p_cb);
    return;
  }
  if (p_cb->obx_oper == FTC_OP_NONE) return;
  // An abort this module sent for a local failure keeps that failure.
  if (p_cb->status == BTA_FTC_OK) p_cb->status = BTA_FTC_ABORTED;
  run(BTA_FTC_OBX_CMPL_EVT);
}

void send_put_first(tBTA_FTC_CB* p_cb) {
  const char* sep = strrchr(p_cb->p_name, p_bta_fs_cfg->path_separator);
  const char* name = sep ? sep + 1 : p_cb->p_name;
  BT_HDR* p = name[0] ? OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu) : nullptr;
  if (p == nullptr || !OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name))) {
    if (p) GKI_freebuf(p);
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  if (p_cb->file_length != 0xFFFFFFFF) OBX_AddLengthHdr(p, p_cb->file_length);
  p_cb->req_pending = TRUE;
  if (OBX_PutReq(p_cb->obx_handle, FALSE, p) != OBX_RESULT_OK) run(BTA_FTC_OBX_CMPL_EVT);
}

void send_get_pkt(tBTA_FTC_CB* p_cb) {
  BT_HDR* p = p_cb->p_pkt ? p_cb->p_pkt : OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu);
  p_cb->p_pkt = nullptr;
  if (p == nullptr) {
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  p_cb->req_pending = TRUE;
  if (OBX_GetReq(p_cb->obx_handle, TRUE, p) != OBX_RESULT_OK) run(BTA_FTC_OBX_CMPL_EVT);
}

void a_ci_open(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  p_cb->cout_active = FALSE;
  const tBTA_FS_CI_OPEN_EVT& o = p_data->open_evt;
  if (o.status != BTA_FS_ST_OK) {
    p_cb->status = o.status == BTA_FS_ST_DENIED ? BTA_FTC_NO_PERMISSION
                   : o.status == BTA_FS_ST_NO_SPACE ? BTA_FTC_FULL
                                                     : BTA_FTC_FAIL;
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  p_cb->fd = o.fd;
  if (p_cb->aborting) {  // nothing was sent yet
    p_cb->status = BTA_FTC_ABORTED;
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  if (p_cb->obx_oper == FTC_OP_PUT_FILE) {
    p_cb->file_length = o.file_size;
    send_put_first(p_cb);
  } else {
    send_get_pkt(p_cb);
  }
}

void a_ci_read(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  p_cb->cout_active = FALSE;
  const tBTA_FS_CI_READ_EVT& r = p_data->read_evt;
  if (p_cb->obx_oper != FTC_OP_PUT_FILE || p_cb->p_pkt == nullptr) return;
  if (abort_waiting(p_cb)) return;
  if (r.status != BTA_FS_ST_OK && r.status != BTA_FS_ST_EOF) {
    p_cb->status = BTA_FTC_FAIL;
    send_abort(p_cb);
    return;
  }
  UINT16 n;
  BOOLEAN eof;
  BT_HDR* p = bta_obx_end_body(p_cb, r, &n, &eof);
  p_cb->req_pending = TRUE;
  if (OBX_PutReq(p_cb->obx_handle, eof, p) != OBX_RESULT_OK) {
    run(BTA_FTC_OBX_CMPL_EVT);
    return;
  }
  p_cb->obj_offset += n;
  tBTA_FTC d{};
  d.prog.file_size = p_cb->file_length;
  d.prog.bytes = n;
  report(BTA_FTC_PROGRESS_EVT, &d);
}

void a_ci_write(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  p_cb->cout_active = FALSE;
  free_buf(&p_cb->p_pkt);  // the response whose body was written
  if (p_cb->obx_oper != FTC_OP_GET_FILE) return;
  if (p_data->write_evt.status != BTA_FS_ST_OK) {
    p_cb->status = p_data->write_evt.status == BTA_FS_ST_NO_SPACE ? BTA_FTC_FULL : BTA_FTC_FAIL;
    if (p_cb->final)
      run(BTA_FTC_OBX_CMPL_EVT);
    else
      send_abort(p_cb);
    return;
  }
  p_cb->obj_offset += p_cb->bytes;
  tBTA_FTC d{};
  d.prog.file_size = p_cb->file_length;
  d.prog.bytes = p_cb->bytes;
  report(BTA_FTC_PROGRESS_EVT, &d);
  if (p_cb->final)
    run(BTA_FTC_OBX_CMPL_EVT, TRUE, OBX_RSP_OK);
  else if (!abort_waiting(p_cb))
    send_get_pkt(p_cb);
}

// The next part of a put: a packet with as much of the file as it holds.
void next_put_read(tBTA_FTC_CB* p_cb) {
  free_buf(&p_cb->p_pkt);
  if (!bta_obx_read_body(p_cb, p_cb->peer_mtu, BTA_FTC_CI_READ_EVT)) send_abort(p_cb);
}

void a_obx_put_rsp(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  free_buf(&p_data->obx.p_pkt);
  p_cb->req_pending = FALSE;
  const UINT8 rsp = p_data->obx.rsp_code;
  if (p_cb->obx_oper != FTC_OP_PUT_FILE && p_cb->obx_oper != FTC_OP_DELETE) return;
  if (abort_waiting(p_cb)) return;
  if (p_cb->obx_oper == FTC_OP_PUT_FILE && rsp == OBX_RSP_CONTINUE) {
    next_put_read(p_cb);
    return;
  }
  run(BTA_FTC_OBX_CMPL_EVT, TRUE, rsp);
}

void a_obx_get_rsp(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  p_cb->req_pending = FALSE;
  const UINT8 rsp = p_data->obx.rsp_code;
  BT_HDR* p_pkt = p_data->obx.p_pkt;
  p_data->obx.p_pkt = nullptr;
  if (p_cb->obx_oper != FTC_OP_GET_FILE && p_cb->obx_oper != FTC_OP_GET_LIST) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  if (rsp != OBX_RSP_OK && rsp != OBX_RSP_CONTINUE) {
    if (p_pkt) GKI_freebuf(p_pkt);
    run(BTA_FTC_OBX_CMPL_EVT, TRUE, rsp);
    return;
  }
  if (abort_waiting(p_cb)) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  const BOOLEAN final = rsp == OBX_RSP_OK;
  UINT8* body = nullptr;
  UINT16 len = 0;
  BOOLEAN end = FALSE;
  const BOOLEAN has_body = p_pkt && OBX_ReadBodyHdr(p_pkt, &body, &len, &end);
  if (p_cb->obx_oper == FTC_OP_GET_LIST) {
    tBTA_FTC d{};
    if (p_cb->first_req_pkt && is_pbap(p_cb) && p_pkt) {
      UINT8 tag = 0, plen = 0;
      UINT8* v = nullptr;
      for (UINT8 next = 0; OBX_ReadAppParamHdr(p_pkt, &tag, &v, &plen, next); ++next) {
        if (tag == 8 && plen == 2) d.list.pb_size = kvl::ByteReader(v, plen).u16be();
        if (tag == 9 && plen == 1) d.list.new_missed = v[0];
        d.list.has_pb_info = TRUE;
      }
    }
    p_cb->first_req_pkt = FALSE;
    d.list.data = has_body ? body : nullptr;
    d.list.len = has_body ? len : 0;
    d.list.final = final;
    d.list.status = BTA_FTC_OK;
    if (has_body || final) report(BTA_FTC_LIST_EVT, &d);
    if (p_pkt) GKI_freebuf(p_pkt);
    if (final) {
      p_cb->obx_oper = FTC_OP_NONE;
      p_cb->aborting = 0;
    } else {
      send_list_get(p_cb, nullptr);
    }
    return;
  }
  if (p_cb->first_req_pkt) {
    p_cb->first_req_pkt = FALSE;
    UINT32 length = 0;
    if (p_pkt && OBX_ReadLengthHdr(p_pkt, &length)) p_cb->file_length = length;
  }
  p_cb->final = final;
  if (has_body && len) {
    // The packet stays until its body is written.
    free_buf(&p_cb->p_pkt);
    p_cb->p_pkt = p_pkt;
    p_cb->bytes = len;
    p_cb->cout_active = TRUE;
    bta_fs_co_write(p_cb->fd, body, len, BTA_FTC_CI_WRITE_EVT, 0, p_cb->app_id);
    return;
  }
  if (p_pkt) GKI_freebuf(p_pkt);
  if (final)
    run(BTA_FTC_OBX_CMPL_EVT, TRUE, OBX_RSP_OK);
  else
    send_get_pkt(p_cb);
}

void a_obx_setpath_rsp(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  free_buf(&p_data->obx.p_pkt);
  p_cb->req_pending = FALSE;
  if (p_cb->obx_oper != FTC_OP_CHDIR && p_cb->obx_oper != FTC_OP_MKDIR) return;
  run(BTA_FTC_OBX_CMPL_EVT, TRUE, p_data->obx.rsp_code);
}

// The end of an operation: its event with the status, then the listing
// of the current folder after a folder change when so configured.
void a_trans_cmpl(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  const UINT8 oper = p_cb->obx_oper;
  if (oper == FTC_OP_NONE) return;
  if (p_data->obx.obx_event != OBX_NULL_EVT && p_cb->status == BTA_FTC_OK)
    p_cb->status = status_of(p_data->obx.rsp_code);
  else if (p_data->obx.obx_event == OBX_NULL_EVT && p_cb->status == BTA_FTC_OK)
    p_cb->status = BTA_FTC_FAIL;
  const tBTA_FTC_STATUS status = p_cb->status;
  release_transfer(p_cb);
  p_cb->status = BTA_FTC_OK;  // a failed operation leaves the connection good
  report_status(oper, status);
  if ((oper == FTC_OP_CHDIR || oper >= FTC_OP_COPY) && status == BTA_FTC_OK && p_bta_ftc_cfg->auto_file_list &&
      p_cb->sdp_service == UUID_SERVCLASS_OBEX_FILE_TRANSFER)
    start_listing(p_cb, nullptr);
}

void a_obx_tout(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  free_buf(&p_data->obx.p_pkt);
  if (p_cb->status == BTA_FTC_OK) p_cb->status = BTA_FTC_FAIL;
  a_stop_client(p_cb, p_data);
}

// The peer's challenge goes to the client with its realm; the client
// answers with BTA_FtcAuthRsp.
void a_password(tBTA_FTC_CB*, tBTA_FTC_DATA* p_data) {
  tBTA_FTC d{};
  UINT8* p_realm = nullptr;
  UINT8 len = 0, option = 0;
  if (p_data->obx.p_pkt && OBX_ReadChallenge(p_data->obx.p_pkt, &d.auth.realm_charset, &p_realm, &len, &option)) {
    d.auth.realm_len = len > BTA_FTC_MAX_REALM_LEN ? BTA_FTC_MAX_REALM_LEN : len;
    if (p_realm && d.auth.realm_len) std::memcpy(d.auth.realm, p_realm, d.auth.realm_len);
    d.auth.userid_required = (option & 0x01) ? TRUE : FALSE;
  }
  free_buf(&p_data->obx.p_pkt);
  report(BTA_FTC_AUTH_EVT, &d);
}

// The client's answer: the digest of its password goes to the peer. No
// password, or one the session cannot send, gives up and disconnects.
void a_send_authrsp(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  const tBTA_FTC_API& a = p_data->api;
  const size_t pw_len = a.p_a ? strlen(a.p_a) : 0, uid_len = a.p_b ? strlen(a.p_b) : 0;
  if (p_cb->obx_handle != 0 && pw_len &&
      OBX_AuthResponse(p_cb->obx_handle, reinterpret_cast<const UINT8*>(a.p_a), UINT8(pw_len),
                       uid_len ? reinterpret_cast<const UINT8*>(a.p_b) : nullptr, UINT8(uid_len),
                       FALSE) == OBX_RESULT_OK)
    return;
  APPL_TRACE_WARNING("FTC: no password answer; disconnecting");
  if (p_cb->status == BTA_FTC_OK) p_cb->status = BTA_FTC_NO_PERMISSION;
  p_cb->state = BTA_FTC_CLOSING_ST;
  a_stop_client(p_cb, p_data);
}

// A disconnect still unanswered: the session's transport goes at once.
void a_closing_tout(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA*) {
  if (p_cb->obx_handle != 0) OBX_DisconnectReq(p_cb->obx_handle, nullptr);
}

// No answer to an abort or a disconnect in time: the connection goes.
void a_rsp_tout(tBTA_FTC_CB* p_cb, tBTA_FTC_DATA* p_data) {
  APPL_TRACE_WARNING("FTC: no response from the peer in time");
  if (p_cb->obx_oper != FTC_OP_NONE && p_cb->status == BTA_FTC_OK) p_cb->status = BTA_FTC_ABORTED;
  a_stop_client(p_cb, p_data);
}

// ---- the state machine ----

typedef void (*tACT)(tBTA_FTC_CB*, tBTA_FTC_DATA*);
struct tROW {
  tACT a1, a2;
  UINT8 next;
};

// The events whose message holds an OBEX packet.
BOOLEAN is_obx_event(UINT16 e) {
  return e == BTA_FTC_OBX_ACTION_RSP_EVT || (e >= BTA_FTC_OBX_CONN_RSP_EVT && e <= BTA_FTC_OBX_SETPATH_RSP_EVT);
}

// The row of (state, event); an event a state does not list keeps the
// state and does nothing. Packets of OBEX events nobody takes are freed.
tROW row_of(UINT8 state, UINT16 event) {
  constexpr UINT8 I = BTA_FTC_IDLE_ST, W = BTA_FTC_W4_CONN_ST, C = BTA_FTC_CONN_ST, S = BTA_FTC_SUSPENDING_ST,
                  X = BTA_FTC_CLOSING_ST;
  const BOOLEAN obx_evt = is_obx_event(event);
  if (event == BTA_FTC_DISABLE_CMPL_EVT) return {nullptr, nullptr, I};
  switch (state) {
    case I:
      if (event == BTA_FTC_API_DISABLE_EVT) return {a_set_disable, a_initialize, I};
      if (event == BTA_FTC_API_OPEN_EVT) return {a_init_open, a_find_service, W};
      if (obx_evt) return {a_ignore_obx, nullptr, I};
      return {nullptr, nullptr, I};
    case W:
      switch (event) {
        case BTA_FTC_API_DISABLE_EVT: return {a_set_disable, a_stop_client, X};
        case BTA_FTC_API_CLOSE_EVT: return {a_stop_client, nullptr, X};
        case BTA_FTC_SDP_OK_EVT: return {a_free_db, a_start_client, W};
        case BTA_FTC_SDP_FAIL_EVT: return {a_free_db, a_close, X};
        case BTA_FTC_SDP_NEXT_EVT: return {a_free_db, a_find_service, W};
        case BTA_FTC_OBX_CONN_RSP_EVT: return {a_obx_conn_rsp, nullptr, C};
        case BTA_FTC_OBX_TOUT_EVT: return {a_obx_tout, nullptr, W};
        case BTA_FTC_API_AUTHRSP_EVT: return {a_send_authrsp, nullptr, W};
        case BTA_FTC_OBX_PASSWORD_EVT: return {a_password, nullptr, W};
        case BTA_FTC_OBX_CLOSE_EVT: return {a_ignore_obx, a_close, X};
        case BTA_FTC_CLOSE_CMPL_EVT: return {a_close_complete, nullptr, I};
        default: return {obx_evt ? a_ignore_obx : nullptr, nullptr, W};
      }
    case C:
      switch (event) {
        case BTA_FTC_API_DISABLE_EVT: return {a_set_disable, a_stop_client, X};
        case BTA_FTC_API_CLOSE_EVT: return {a_stop_client, nullptr, X};
        case BTA_FTC_API_PUTFILE_EVT: return {a_put_file, nullptr, C};
        case BTA_FTC_API_GETFILE_EVT: return {a_get_file, nullptr, C};
        case BTA_FTC_API_LISTDIR_EVT: return {a_list_dir, nullptr, C};
        case BTA_FTC_API_CHDIR_EVT: return {a_chdir, nullptr, C};
        case BTA_FTC_API_MKDIR_EVT: return {a_mkdir, nullptr, C};
        case BTA_FTC_API_REMOVE_EVT: return {a_remove, nullptr, C};
        case BTA_FTC_API_ABORT_EVT: return {a_abort, nullptr, C};
        case BTA_FTC_API_ACTION_EVT: return {a_action, nullptr, C};
        case BTA_FTC_OBX_ACTION_RSP_EVT: return {a_obx_action_rsp, nullptr, C};
        case BTA_FTC_CI_WRITE_EVT: return {a_ci_write, nullptr, C};
        case BTA_FTC_CI_READ_EVT: return {a_ci_read, nullptr, C};
        case BTA_FTC_CI_OPEN_EVT: return {a_ci_open, nullptr, C};
        case BTA_FTC_OBX_ABORT_RSP_EVT: return {a_abort_rsp, nullptr, C};
        case BTA_FTC_OBX_TOUT_EVT: return {a_obx_tout, nullptr, C};
        case BTA_FTC_API_AUTHRSP_EVT: return {a_send_authrsp, nullptr, C};
        case BTA_FTC_OBX_PASSWORD_EVT: return {a_password, nullptr, C};
        case BTA_FTC_OBX_CLOSE_EVT: return {a_ignore_obx, a_close, X};
        case BTA_FTC_RSP_TOUT_EVT: return {a_rsp_tout, nullptr, X};
        case BTA_FTC_OBX_PUT_RSP_EVT: return {a_obx_put_rsp, nullptr, C};
        case BTA_FTC_OBX_GET_RSP_EVT: return {a_obx_get_rsp, nullptr, C};
        case BTA_FTC_OBX_SETPATH_RSP_EVT: return {a_obx_setpath_rsp, nullptr, C};
        case BTA_FTC_OBX_CMPL_EVT: return {a_trans_cmpl, nullptr, C};
        case BTA_FTC_OBX_CONN_RSP_EVT: return {a_session_suspended, nullptr, C};
        default: return {obx_evt ? a_ignore_obx : nullptr, nullptr, C};
      }
    case S:
      switch (event) {
        case BTA_FTC_API_DISABLE_EVT: return {a_set_disable, a_stop_client, X};
        case BTA_FTC_API_CLOSE_EVT: return {a_stop_client, nullptr, X};
        case BTA_FTC_CI_WRITE_EVT: return {a_ci_write, nullptr, S};
        case BTA_FTC_CI_READ_EVT: return {a_ci_read, nullptr, S};
        case BTA_FTC_CI_OPEN_EVT: return {a_ci_open, nullptr, S};
        case BTA_FTC_OBX_CONN_RSP_EVT: return {a_session_rsp, nullptr, X};
        case BTA_FTC_OBX_ABORT_RSP_EVT: return {a_abort_rsp, nullptr, S};
        case BTA_FTC_OBX_TOUT_EVT: return {a_obx_tout, nullptr, S};
        case BTA_FTC_OBX_CLOSE_EVT: return {a_ignore_obx, a_close, X};
        case BTA_FTC_OBX_PUT_RSP_EVT: return {a_obx_put_rsp, nullptr, S};
        case BTA_FTC_OBX_GET_RSP_EVT: return {a_obx_get_rsp, nullptr, S};
        case BTA_FTC_RSP_TOUT_EVT: return {a_suspend_tout, nullptr, X};
        default: return {obx_evt ? a_ignore_obx : nullptr, nullptr, S};
      }
    default:  // closing
      switch (event) {
        case BTA_FTC_API_DISABLE_EVT: return {a_set_disable, nullptr, X};
        case BTA_FTC_SDP_OK_EVT:
        case BTA_FTC_SDP_FAIL_EVT:
        case BTA_FTC_SDP_NEXT_EVT: return {a_free_db, a_close, X};
        case BTA_FTC_CI_WRITE_EVT:
        case BTA_FTC_CI_READ_EVT:
        case BTA_FTC_CI_OPEN_EVT: return {a_close_complete, nullptr, I};
        case BTA_FTC_CLOSE_CMPL_EVT: return {a_close_complete, nullptr, I};
        case BTA_FTC_OBX_ABORT_RSP_EVT:
        case BTA_FTC_OBX_TOUT_EVT: return {a_ignore_obx, nullptr, X};
        case BTA_FTC_OBX_CLOSE_EVT: return {a_ignore_obx, a_close, X};
        case BTA_FTC_RSP_TOUT_EVT: return {a_closing_tout, a_close_complete, I};
        default: return {obx_evt ? a_ignore_obx : nullptr, nullptr, X};
      }
  }
}

void sm_execute(UINT16 event, tBTA_FTC_DATA* p_data) {
  tBTA_FTC_CB* p_cb = &bta_ftc_cb;
  const tROW r = row_of(p_cb->state, event);
  p_cb->state = r.next;
  if (r.a1) {
    r.a1(p_cb, p_data);
    if (r.a2) r.a2(p_cb, p_data);
  }
}

void wipe(char* p) {
  if (p == nullptr) return;
  for (volatile char* v = p; *v; ++v) *v = 0;
}

// The transport the connection now uses, to the framework and the client.
void report_transport(tBTA_FTC_CB* p_cb, BOOLEAN amp) {
  if (amp)
    bta_sys_amp(BTA_ID_FTC, p_cb->app_id, p_cb->bd_addr);
  else
    bta_sys_idle(BTA_ID_FTC, p_cb->app_id, p_cb->bd_addr);
  p_cb->pm_state = amp ? 2 : 1;
  tBTA_FTC d{};
  d.transport = amp ? BTA_FTC_TRANSPORT_AMP : BTA_FTC_TRANSPORT_BREDR;
  report(BTA_FTC_TRANSPORT_EVT, &d);
}

BOOLEAN hdl_event_inner(BT_HDR* p_msg) {
  tBTA_FTC_CB* p_cb = &bta_ftc_cb;
  auto* p_data = reinterpret_cast<tBTA_FTC_DATA*>(p_msg);
  if (p_msg->event == BTA_FTC_API_ENABLE_EVT) {
    if (!p_cb->enabled) {
      *p_cb = tBTA_FTC_CB{};
      p_cb->enabled = TRUE;
      p_cb->p_cback = p_data->api.p_cback;
      p_cb->app_id = p_data->api.app_id;
      p_cb->fd = -1;
      p_cb->switch_mode = 3;
      if (p_bta_ftc_cfg->pce_register) sdp_register(p_cb);
    }
    report(BTA_FTC_ENABLE_EVT, nullptr);
    return TRUE;
  }
  if (!p_cb->enabled) {
    // Only an OBEX event's message holds a packet.
    if (is_obx_event(p_msg->event)) a_ignore_obx(p_cb, p_data);
    return TRUE;
  }
  // A session given up (its disconnect not answered in time) still reports
  // its close later: it is not the connection now.
  if (is_obx_event(p_msg->event) && p_data->obx.handle != p_cb->obx_handle) {
    APPL_TRACE_DEBUG("FTC: event 0x%04x of an old session 0x%x", p_msg->event, p_data->obx.handle);
    a_ignore_obx(p_cb, p_data);
    return TRUE;
  }
  switch (p_msg->event) {
    case BTA_FTC_AMP_EVT:
    case BTA_FTC_BREDR_EVT:
      report_transport(p_cb, p_msg->event == BTA_FTC_AMP_EVT);
      return TRUE;
    case BTA_FTC_API_SWITCH_MODE_EVT:
      p_cb->switch_mode = UINT8(p_data->api.flag);
      if (p_cb->state == BTA_FTC_CONN_ST) apply_switch_mode(p_cb);
      return TRUE;
    default: break;
  }
  sm_execute(p_msg->event, p_data);
  if (p_cb->state == BTA_FTC_CONN_ST) {
    if (p_cb->pm_state == 1 && p_cb->obx_oper != FTC_OP_NONE) {
      bta_sys_busy(BTA_ID_FTC, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = 0;
    } else if (p_cb->pm_state == 0 && p_cb->obx_oper == FTC_OP_NONE) {
      bta_sys_idle(BTA_ID_FTC, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = 1;
    }
  } else if (p_cb->state == BTA_FTC_IDLE_ST) {
    p_cb->pm_state = 0;
  }
  return TRUE;
}

// A password answer never outlives its message.
BOOLEAN hdl_event(BT_HDR* p_msg) {
  const BOOLEAN r = hdl_event_inner(p_msg);
  if (p_msg->event == BTA_FTC_API_AUTHRSP_EVT) {
    auto* p = reinterpret_cast<tBTA_FTC_API*>(p_msg);
    wipe(p->p_a);
    wipe(p->p_b);
  }
  return r;
}

const tBTA_SYS_REG bta_ftc_reg = {hdl_event, BTA_FtcDisable};

// A request with up to two texts behind the record, not yet sent; none
// when a text is longer than a path (it is never cut to another file's name).
tBTA_FTC_API* make_api(UINT16 event, const char* a, const char* b) {
  const size_t la = a ? strlen(a) : 0, lb = b ? strlen(b) : 0;
  if (la >= path_size() || lb >= path_size()) {
    APPL_TRACE_ERROR("FTC: path too long");
    return nullptr;
  }
  const UINT16 size = UINT16(sizeof(tBTA_FTC_API) + la + lb + 2);
  auto* p = static_cast<tBTA_FTC_API*>(GKI_getbuf(size));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, size);
  p->hdr.event = event;
  p->p_a = reinterpret_cast<char*>(p + 1);
  p->p_b = p->p_a + la + 1;
  if (la) std::memcpy(p->p_a, a, la);
  if (lb) std::memcpy(p->p_b, b, lb);
  p->order = 3;
  p->attribute = 3;
  p->format = 2;
  p->max_list_count = 0xFFFF;
  return p;
}

void post_api(UINT16 event, const char* a, const char* b, UINT8 flag = 0, std::array<UINT8, 3> perms = {}) {
  tBTA_FTC_API* p = make_api(event, a, b);
  if (p == nullptr) return;
  p->flag = flag;
  std::memcpy(p->perms, perms.data(), 3);
  bta_sys_sendmsg(p);
}

}  // namespace

void BTA_FtcEnable(tBTA_FTC_CBACK* p_cback, UINT8 app_id) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_FTC, &bta_ftc_reg);
  GKI_sched_unlock();
  auto* p = static_cast<tBTA_FTC_API*>(GKI_getbuf(sizeof(tBTA_FTC_API)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(*p));
  p->hdr.event = BTA_FTC_API_ENABLE_EVT;
  p->p_cback = p_cback;
  p->app_id = app_id;
  bta_sys_sendmsg(p);
}

void BTA_FtcDisable() { post_api(BTA_FTC_API_DISABLE_EVT, nullptr, nullptr); }

void BTA_FtcOpen(const BD_ADDR bd_addr, UINT8 sec_mask, tBTA_FTC_SERVICE_MASK services, BOOLEAN srm) {
  auto* p = static_cast<tBTA_FTC_API*>(GKI_getbuf(sizeof(tBTA_FTC_API)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(*p));
  p->hdr.event = BTA_FTC_API_OPEN_EVT;
  bdcpy(p->bd_addr, bd_addr);
  p->sec_mask = sec_mask;
  p->services = services;
  p->srm = srm;
  bta_sys_sendmsg(p);
}

void BTA_FtcClose() { post_api(BTA_FTC_API_CLOSE_EVT, nullptr, nullptr); }
void BTA_FtcSuspend() { post_api(BTA_FTC_API_CLOSE_EVT, nullptr, nullptr, 1); }
void BTA_FtcResume() { post_api(BTA_FTC_API_OPEN_EVT, nullptr, nullptr, 1); }
void BTA_FtcPutFile(const char* p_local) {
  if (p_local) post_api(BTA_FTC_API_PUTFILE_EVT, p_local, nullptr);
}
void BTA_FtcGetFile(const char* p_remote, const char* p_local) {
  if (p_remote && p_local) post_api(BTA_FTC_API_GETFILE_EVT, p_remote, p_local);
}
void BTA_FtcListDir(const char* p_name) { post_api(BTA_FTC_API_LISTDIR_EVT, p_name, nullptr); }
void BTA_FtcChDir(const char* p_name, UINT8 flag) { post_api(BTA_FTC_API_CHDIR_EVT, p_name, nullptr, flag); }
void BTA_FtcMkDir(const char* p_name) {
  if (p_name && p_name[0]) post_api(BTA_FTC_API_MKDIR_EVT, p_name, nullptr);
}
void BTA_FtcRemove(const char* p_name) {
  if (p_name && p_name[0]) post_api(BTA_FTC_API_REMOVE_EVT, p_name, nullptr);
}
void BTA_FtcGetPhoneBook(const char* p_remote, const char* p_local, UINT64 filter, UINT8 format,
                         UINT16 max_list_count, UINT16 list_start_offset) {
  if (p_remote == nullptr || p_local == nullptr) return;
  tBTA_FTC_API* p = make_api(BTA_FTC_API_GETFILE_EVT, p_remote, p_local);
  if (p == nullptr) return;
  p->flag = 1;  // the whole phonebook
  p->filter = filter;
  p->format = format;
  p->max_list_count = max_list_count;
  p->list_start_offset = list_start_offset;
  bta_sys_sendmsg(p);
}
void BTA_FtcListCards(const char* p_folder, UINT8 order, const char* p_value, UINT8 attribute,
                      UINT16 max_list_count, UINT16 list_start_offset) {
  if (p_value && strlen(p_value) > 0xFF) {  // one parameter's most; never cut
    APPL_TRACE_ERROR("FTC: search value too long");
    return;
  }
  tBTA_FTC_API* p = make_api(BTA_FTC_API_LISTDIR_EVT, p_folder, p_value);
  if (p == nullptr) return;
  p->order = order;
  p->attribute = attribute;
  p->max_list_count = max_list_count;
  p->list_start_offset = list_start_offset;
  bta_sys_sendmsg(p);
}
void BTA_FtcAbort() { post_api(BTA_FTC_API_ABORT_EVT, nullptr, nullptr); }
void BTA_FtcAuthRsp(const char* p_password, const char* p_userid) {
  // An answer that cannot go whole goes as none: the module disconnects.
  const BOOLEAN fits = p_password && strlen(p_password) <= BTA_FTC_MAX_AUTH_KEY_SIZE &&
                       (p_userid == nullptr || strlen(p_userid) <= BTA_FTC_MAX_USERID_LEN);
  if (p_password && !fits) APPL_TRACE_ERROR("FTC: password or user id too long");
  post_api(BTA_FTC_API_AUTHRSP_EVT, fits ? p_password : nullptr, fits ? p_userid : nullptr);
}
void BTA_FtcSetSwitchMode(UINT8 mode) {
  if (mode <= 2) post_api(BTA_FTC_API_SWITCH_MODE_EVT, nullptr, nullptr, mode);
}
void BTA_FtcCopy(const char* p_src, const char* p_dest) {
  if (p_src && p_src[0] && p_dest && p_dest[0]) post_api(BTA_FTC_API_ACTION_EVT, p_src, p_dest, OBX_ACT_COPY);
}
void BTA_FtcMove(const char* p_src, const char* p_dest) {
  if (p_src && p_src[0] && p_dest && p_dest[0]) post_api(BTA_FTC_API_ACTION_EVT, p_src, p_dest, OBX_ACT_MOVE);
}
void BTA_FtcSetPerms(const char* p_name, UINT8 user, UINT8 group, UINT8 other) {
  if (p_name && p_name[0]) post_api(BTA_FTC_API_ACTION_EVT, p_name, nullptr, OBX_ACT_PERMISSION, {user, group, other});
}

UINT8 bta_ftc_state() { return bta_ftc_cb.state; }
UINT16 bta_ftc_psm() { return bta_ftc_cb.psm; }
