// The phonebook access server's module: the state table, the event
// dispatch, the OBEX callback, enable and the service record.
#include <cstdio>
#include <cstring>

#include "bta/fs/bta_fs_api.h"
#include "bta/pb/bta_pbs_co.h"
#include "bta/pb/bta_pbs_int.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/goep/goep_api.h"
#include "stack/sdp/sdp_api.h"

// Runs the server as a table-driven state machine over one control block, bta_pbs_cb. Messages
// from the API and the call-ins arrive in bta_pbs_hdl_event, while most OBEX events are first
// turned into messages by bta_pbs_obx_cback; bta_pbs_sm_execute then picks an action by event and
// state. Enable stays outside the table: it sets up the paths, channel, security entry, OBEX
// server and service record, which disable gives back.
tBTA_PBS_CB bta_pbs_cb;

namespace {

typedef void (*tBTA_PBS_ACTION)(tBTA_PBS_CB*, tBTA_PBS_DATA*);
struct tBTA_PBS_ROW {
  tBTA_PBS_ACTION action;  // none: ignore
  UINT8 next;
};
// Lies outside the state values 0 to 4, so it cannot be mistaken for a next state.
constexpr UINT8 kKeep = 0xFF;
#define IGN {nullptr, kKeep}
// A(obx_get, CONN) becomes {bta_pbs_obx_get, BTA_PBS_CONN_ST}: the action to run and the state to
// enter.
#define A(act, st) {bta_pbs_##act, BTA_PBS_##st##_ST}

// One row per event (low byte), one column per state: IDLE, LISTEN,
// W4_AUTH, CONNECTED, CLOSING. IDLE ignores everything, a disable too.
const tBTA_PBS_ROW bta_pbs_st_tbl[][5] = {
    /* API_DISABLE */ {IGN, A(api_disable, IDLE), A(api_disable, IDLE), A(api_disable, IDLE), A(api_disable, IDLE)},
    /* API_AUTHRSP */ {IGN, IGN, A(api_authrsp, LISTEN), IGN, IGN},
    /* API_ACCESSRSP */ {IGN, IGN, IGN, A(api_accessrsp, CONN), IGN},
    /* API_CLOSE */ {IGN, A(api_close, LISTEN), A(api_close, CLOSING), A(api_close, CLOSING), IGN},
    /* CI_READ */ {IGN, IGN, IGN, A(ci_read_act, CONN), A(close_complete, LISTEN)},
    /* CI_OPEN */ {IGN, IGN, IGN, A(ci_open_act, CONN), A(close_complete, LISTEN)},
    /* CI_VLIST */ {IGN, IGN, IGN, A(ci_vlist_act, CONN), A(close_complete, LISTEN)},
    /* OBX_CONN */ {IGN, A(obx_connect, CONN), A(conn_err_rsp, W4_AUTH), A(conn_err_rsp, CONN), A(conn_err_rsp, CLOSING)},
    /* OBX_DISC */ {IGN, IGN, A(obx_disc, W4_AUTH), A(obx_disc, CLOSING), IGN},
    /* OBX_ABORT */ {IGN, IGN, IGN, A(obx_abort, CONN), A(obx_abort, CLOSING)},
    /* OBX_PASSWORD */ {IGN, A(obx_password, W4_AUTH), IGN, {nullptr, BTA_PBS_W4_AUTH_ST}, IGN},
    /* OBX_CLOSE */ {IGN, IGN, A(obx_close, CLOSING), A(obx_close, CLOSING), A(obx_close, CLOSING)},
    /* OBX_GET */ {IGN, IGN, IGN, A(obx_get, CONN), IGN},
    /* OBX_SETPATH */ {IGN, IGN, IGN, A(obx_setpath, CONN), IGN},
    /* 0x0E */ {IGN, IGN, IGN, A(appl_tout, CONN), IGN},
    /* 0x0F */ {IGN, IGN, IGN, A(disc_err_rsp, CONN), IGN},
    /* 0x10 */ {IGN, IGN, IGN, A(gasp_err_rsp, CONN), IGN},
    /* CLOSE_CMPL */ {IGN, IGN, IGN, IGN, A(close_complete, LISTEN)},
};
#undef A
#undef IGN

// BTM_SetSecurityLevel and BTM_SecClrService must be given the same id, or the entry made at
// enable would stay behind.
#define BTA_PBS_SEC_SERVICE 41
#define BTA_PBS_UUID 0x112F
#define BTA_PBS_PROFILE_UUID 0x1130
#define BTA_PBS_PROFILE_VERSION 0x0101
#define BTA_PBS_ATTR_REPOSITORIES 0x0314
#define BTA_PBS_COD_SERVICE 0x1000
#define BTA_PBS_MTU 8065
#define BTA_PBS_RFCOMM_PSM 0x0003

const tOBX_TARGET bta_pbs_target = {16, {0x79, 0x61, 0x35, 0xF0, 0xF0, 0xC5, 0x11, 0xD8, 0x09, 0x66, 0x08, 0x00, 0x20,
                                         0x0C, 0x9A, 0x66}};

// Disposes of what a message still holds when no action takes it. The event must be tested first,
// since it decides which member of the union is valid; only the OBEX events carry a packet.
void ignore(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  const UINT16 e = p_data->hdr.event;
  if (e >= BTA_PBS_OBX_CONN_EVT && e <= BTA_PBS_RESERVED_10_EVT)
    utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
  // An open nobody waits for still holds an object.
  if (e == BTA_PBS_CI_OPEN_EVT && p_data->open_evt.status == BTA_PBS_CO_OK && p_data->open_evt.fd >= 0 &&
      p_data->open_evt.fd != p_cb->fd)
    bta_pbs_co_close(p_data->open_evt.fd);
  if (e == BTA_PBS_API_AUTHRSP_EVT) std::memset(p_data->auth_rsp.password, 0, sizeof p_data->auth_rsp.password);
}

}  // namespace

void bta_pbs_sm_execute(tBTA_PBS_CB* p_cb, UINT16 event, tBTA_PBS_DATA* p_data) {
  const UINT16 row = UINT16(event & 0xFF);
  if (row >= sizeof bta_pbs_st_tbl / sizeof bta_pbs_st_tbl[0] || p_cb->state > BTA_PBS_CLOSING_ST) {
    ignore(p_cb, p_data);
    return;
  }
  // The low byte is the row and the state the column: 0x1804 in state 3 gives row 4, column 3,
  // which is ci_read_act.
  const tBTA_PBS_ROW& r = bta_pbs_st_tbl[row][p_cb->state];
  // The state changes before the action runs, so an action sees the new state and may still set
  // another one itself.
  if (r.next != kKeep) p_cb->state = r.next;
  if (r.action)
    r.action(p_cb, p_data);
  else
    ignore(p_cb, p_data);
}

// Enable is taken out here because its low byte, 0x12, is row 18, one past the table's last row,
// 17. It also has to work in IDLE, where the table ignores everything.
BOOLEAN bta_pbs_hdl_event(BT_HDR* p_msg) {
  if (p_msg->event == BTA_PBS_API_ENABLE_EVT) {
    bta_pbs_enable(&bta_pbs_cb, reinterpret_cast<tBTA_PBS_API_ENABLE*>(p_msg));
    return TRUE;
  }
  bta_pbs_sm_execute(&bta_pbs_cb, p_msg->event, reinterpret_cast<tBTA_PBS_DATA*>(p_msg));
  return TRUE;
}

void bta_pbs_obx_cback(tOBX_HANDLE handle, tOBX_EVENT obx_event, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  UINT16 event;
  switch (obx_event) {
    case OBX_CONNECT_REQ_EVT: event = BTA_PBS_OBX_CONN_EVT; break;
    case OBX_DISCONNECT_REQ_EVT: event = BTA_PBS_OBX_DISC_EVT; break;
    case OBX_GET_REQ_EVT: event = BTA_PBS_OBX_GET_EVT; break;
    case OBX_SETPATH_REQ_EVT: event = BTA_PBS_OBX_SETPATH_EVT; break;
    case OBX_ABORT_REQ_EVT: event = BTA_PBS_OBX_ABORT_EVT; break;
    case OBX_CLOSE_IND_EVT: event = BTA_PBS_OBX_CLOSE_EVT; break;
    case OBX_PASSWORD_EVT: event = BTA_PBS_OBX_PASSWORD_EVT; break;
    // Answered on the spot and never posted, so the state machine sees no push and the session's
    // state stays as it was.
    case OBX_PUT_REQ_EVT:
      // The phonebook is read only.
      OBX_PutRsp(handle, OBX_RSP_BAD_REQUEST, nullptr);
      if (p_pkt) GKI_freebuf(p_pkt);
      return;
    case OBX_TIMEOUT_EVT:
      if (p_pkt) GKI_freebuf(p_pkt);
      return;
    default:
      if (p_pkt == nullptr) return;
      event = BTA_PBS_OBX_DISC_EVT;
      break;
  }
  // From here the packet belongs to the message: the action that handles it, or ignore(), has to
  // dispose of it.
  bta_obx_post_msg(event, handle, obx_event, param, p_pkt);
}

void bta_pbs_enable(tBTA_PBS_CB* p_cb, tBTA_PBS_API_ENABLE* p_data) {
  // A second enable gives back what the first one took.
  if (p_cb->state != BTA_PBS_IDLE_ST) bta_pbs_api_disable(p_cb, nullptr);
  // Must come before the reset below, which overwrites the only pointer to this buffer.
  utl_freebuf(reinterpret_cast<void**>(&p_cb->p_rootpath));
  *p_cb = tBTA_PBS_CB{};
  // The reset leaves 0, which could be a real descriptor. ignore() also compares late opens with
  // this field, so it must start as a value no open returns.
  p_cb->fd = -1;
  p_cb->file_size = 0xFFFFFFFF;
  const UINT16 path_size = UINT16(p_bta_fs_cfg->max_path_len + 1);
  // One buffer holds both paths, each with room for its terminator. If the maximum were 10,
  // path_size would be 11, the buffer 22 bytes, and p_curpath would start at offset 11. Only
  // p_rootpath may be freed.
  p_cb->p_rootpath = static_cast<char*>(GKI_getbuf(UINT16(2 * path_size)));
  if (p_cb->p_rootpath == nullptr) {
    APPL_TRACE_ERROR("Not enough Resources to run PBS Server");
  } else {
    p_cb->p_curpath = p_cb->p_rootpath + path_size;
    p_cb->p_cback = p_data->p_cback;
    p_cb->app_id = p_data->app_id;
    p_cb->auth_enabled = p_data->authenticate;
    p_cb->realm_len = p_data->realm_len;
    // Relies on BTA_PbsEnable having limited realm_len to BTA_PBS_REALM_LEN, the size of both
    // arrays.
    std::memcpy(p_cb->realm, p_data->realm, p_cb->realm_len);
    p_cb->scn = BTM_AllocateSCN();
    // Copied because the source lies inside the enable message. BTA_PbsEnable refused longer
    // roots, so nothing is cut here. The current folder starts out equal to the root.
    snprintf(p_cb->p_rootpath, path_size, "%s", p_data->p_root_path);
    snprintf(p_cb->p_curpath, path_size, "%s", p_data->p_root_path);
    BTM_SetSecurityLevel(FALSE, p_data->servicename, BTA_PBS_SEC_SERVICE, p_data->sec_mask, BTA_PBS_RFCOMM_PSM,
                         BTM_SEC_PROTO_RFCOMM, p_cb->scn);
    tOBX_StartParams sp{};
    sp.p_target = &bta_pbs_target;
    sp.p_cback = bta_pbs_obx_cback;
    sp.mtu = BTA_PBS_MTU;
    sp.scn = p_cb->scn;
    sp.authenticate = p_cb->auth_enabled;
    sp.auth_opts = p_bta_pbs_cfg->userid_req;
    sp.realm_cs = p_bta_pbs_cfg->realm_charset;
    sp.realm_text = p_cb->realm;
    sp.realm_bytes = p_cb->realm_len;
    // The control block has room for one peer, one request and one open object, so a second
    // session could not be kept apart from the first.
    sp.max_sessions = 1;
    const tOBX_RESULT status = OBX_StartServer(&sp, &p_cb->obx_handle);
    if (status == OBX_RESULT_OK) {
      // Set by hand, since enable does not pass through the table that otherwise changes the
      // state.
      p_cb->state = BTA_PBS_LISTEN_ST;
      tBTA_UTL_COD cod{};
      cod.service = BTA_PBS_COD_SERVICE;
      utl_set_device_class(&cod, BTA_UTL_SET_COD_SERVICE_CLASS);
      bta_pbs_sdp_register(p_cb, p_data->servicename);
    } else {
      // Nothing listens: the channel and the security record go back.
      APPL_TRACE_ERROR("OBX_StartServer returns error (%d)", status);
      BTM_SecClrService(BTA_PBS_SEC_SERVICE);
      BTM_FreeSCN(p_cb->scn);
      p_cb->scn = 0;
      p_cb->obx_handle = 0;
      utl_freebuf(reinterpret_cast<void**>(&p_cb->p_rootpath));
      p_cb->p_curpath = nullptr;
    }
  }
  // This event comes with a null p_data, so the callback must not read it.
  if (p_cb->p_cback) p_cb->p_cback(BTA_PBS_ENABLE_EVT, nullptr);
}

void bta_pbs_sdp_register(tBTA_PBS_CB* p_cb, const char* p_service_name) {
  // A failure in here does not stop the server: it goes on listening with sdp_handle 0, only
  // without a published record.
  p_cb->sdp_handle = SDP_CreateRecord();
  if (p_cb->sdp_handle == 0) {
    APPL_TRACE_WARNING("PBS SDP: Unable to register PBS Service");
    return;
  }
  const UINT16 cls = BTA_PBS_UUID;
  tSDP_PROTO_ELEMENT protos[3] = {};
  protos[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  protos[1].proto_uuid = UUID_PROTOCOL_RFCOMM;
  protos[1].param_count = 1;
  // Tells the client which RFCOMM channel to connect to, so the channel must be allocated before
  // the record is built.
  protos[1].params[0] = p_cb->scn;
  protos[2].proto_uuid = GOEP_UUID_PROTOCOL_OBEX;
  // A record without its class or protocol list is of no use to a client, so it is deleted whole.
  // The attributes added further down are not checked.
  if (!SDP_AddServiceClassIdList(p_cb->sdp_handle, 1, &cls) || !SDP_AddProtocolList(p_cb->sdp_handle, 3, protos)) {
    SDP_DeleteRecord(p_cb->sdp_handle);
    p_cb->sdp_handle = 0;
    APPL_TRACE_ERROR("bta_pbs_sdp_register FAILED");
    return;
  }
  // The length counts the terminator: "Phonebook Access" has 16 characters and is stored as 17
  // bytes. An empty name adds no attribute.
  if (p_service_name && p_service_name[0])
    SDP_AddAttribute(p_cb->sdp_handle, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT32(strlen(p_service_name) + 1),
                     reinterpret_cast<const UINT8*>(p_service_name));
  SDP_AddProfileDescriptorList(p_cb->sdp_handle, BTA_PBS_PROFILE_UUID, BTA_PBS_PROFILE_VERSION);
  const UINT8 repos = p_bta_pbs_cfg->supported_repositories;
  SDP_AddAttribute(p_cb->sdp_handle, BTA_PBS_ATTR_REPOSITORIES, UINT_DESC_TYPE, 1, &repos);
  const UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  SDP_AddUuidSequence(p_cb->sdp_handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse);
  bta_sys_add_uuid(BTA_PBS_UUID);
  APPL_TRACE_DEBUG("PBS:  SDP Registered (handle 0x%08x)", unsigned(p_cb->sdp_handle));
}

// Does not use its message, which lets bta_pbs_enable call it with null. The transfer in hand is
// ended first, while the OBEX handle and the paths are still there.
void bta_pbs_api_disable(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA*) {
  bta_pbs_clean_getput(p_cb, TRUE);
  OBX_StopServer(p_cb->obx_handle);
  if (p_cb->sdp_handle) SDP_DeleteRecord(p_cb->sdp_handle);
  p_cb->sdp_handle = 0;
  bta_sys_remove_uuid(BTA_PBS_UUID);
  BTM_FreeSCN(p_cb->scn);
  BTM_SecClrService(BTA_PBS_SEC_SERVICE);
  utl_freebuf(reinterpret_cast<void**>(&p_cb->p_rootpath));
  // Pointed into the buffer just freed, so it has to be cleared along with it.
  p_cb->p_curpath = nullptr;
  p_cb->obx_handle = 0;
  p_cb->cout_active = FALSE;
  // The table has already done this for a disable message, but not for the direct call from
  // bta_pbs_enable.
  p_cb->state = BTA_PBS_IDLE_ST;
}

// Gives IDLE before the first enable too, as the static control block starts out zeroed and IDLE
// is 0.
UINT8 bta_pbs_state() { return bta_pbs_cb.state; }
UINT16 bta_pbs_obx_handle() { return bta_pbs_cb.obx_handle; }
UINT8 bta_pbs_scn() { return bta_pbs_cb.scn; }
// 0 means that no record is published: before enable, after disable, or when registration failed.
UINT32 bta_pbs_sdp_handle() { return bta_pbs_cb.sdp_handle; }
