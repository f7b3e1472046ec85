// The object push server's module: the state table, the event dispatch
// with its power-state reports, the OBEX callback and enable.
#include <cstring>

#include "bta/fs/bta_fs_co.h"
#include "bta/fs/bta_obx_sdp.h"
#include "bta/op/bta_ops_int.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/goep/goep_api.h"
#include "stack/l2cap/l2c_api.h"
#include "stack/sdp/sdp_api.h"

tBTA_OPS_CB bta_ops_cb;

namespace {

typedef void (*tBTA_OPS_ACTION)(tBTA_OPS_CB*, tBTA_OPS_DATA*);
// What one event does in one state.
struct tBTA_OPS_ROW {
  tBTA_OPS_ACTION action;  // none: ignore
  UINT8 next;
};
// Lies outside the state values 0 to 3, so it can't be mistaken for a next state.
constexpr UINT8 kKeep = 0xFF;
#define IGN {nullptr, kKeep}

// One row per event (low byte), one column per state.
const tBTA_OPS_ROW bta_ops_st_tbl[][4] = {
    /* API_DISABLE */ {IGN, {bta_ops_api_disable, BTA_OPS_IDLE_ST}, {bta_ops_api_disable, BTA_OPS_IDLE_ST},
                       {bta_ops_api_disable, BTA_OPS_IDLE_ST}},
    /* API_ACCESSRSP */ {IGN, IGN, {bta_ops_api_accessrsp, BTA_OPS_CONN_ST}, IGN},
    /* API_CLOSE */ {IGN, IGN, {bta_ops_api_close, BTA_OPS_CLOSING_ST}, IGN},
    /* CI_OPEN */ {IGN, IGN, {bta_ops_ci_open, BTA_OPS_CONN_ST}, {bta_ops_close_complete, BTA_OPS_LISTEN_ST}},
    /* CI_WRITE */ {IGN, IGN, {bta_ops_ci_write, BTA_OPS_CONN_ST}, {bta_ops_close_complete, BTA_OPS_LISTEN_ST}},
    /* CI_READ */ {IGN, IGN, {bta_ops_ci_read, BTA_OPS_CONN_ST}, {bta_ops_close_complete, BTA_OPS_LISTEN_ST}},
    /* OBX_CONN */ {IGN, {bta_ops_obx_connect, BTA_OPS_CONN_ST}, IGN, IGN},
    /* OBX_DISC */ {IGN, IGN, {bta_ops_obx_disc, BTA_OPS_CLOSING_ST}, IGN},
    /* OBX_ABORT */ {IGN, IGN, {bta_ops_obx_abort, BTA_OPS_CONN_ST}, {bta_ops_obx_abort, BTA_OPS_CLOSING_ST}},
    /* OBX_CLOSE */ {IGN, IGN, {bta_ops_obx_close, BTA_OPS_CLOSING_ST}, {bta_ops_obx_close, BTA_OPS_CLOSING_ST}},
    /* OBX_PUT */ {IGN, IGN, {bta_ops_obx_put, BTA_OPS_CONN_ST}, IGN},
    /* OBX_GET */ {IGN, IGN, {bta_ops_obx_get, BTA_OPS_CONN_ST}, IGN},
    /* CLOSE_CMPL */ {IGN, IGN, IGN, {bta_ops_close_complete, BTA_OPS_LISTEN_ST}},
};
#undef IGN

#define BTA_OPS_SEC_SERVICE 6
#define BTA_OPS_UUID 0x1105
#define BTA_OPS_COD_SERVICE 0x1000
#define BTA_OPS_RFCOMM_PSM 0x0003
#define BTA_OPS_ATTR_FORMATS 0x0303

// The format values in mask-bit order.
const tBTA_OP_FMT bta_ops_obj_fmt[] = {1, 2, 3, 4, 5, 6, 0xFF};

// Releases what a dropped event owns. It runs for table cells without an action and for events or
// states outside the table; without it the OBEX packet or the opened file would leak.
void ignore(tBTA_OPS_DATA* p_data) {
  const UINT16 e = p_data->hdr.event;
  if (e >= BTA_OPS_OBX_CONN_EVT && e <= BTA_OPS_OBX_GET_EVT)
    utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
  // An open nobody waits for still holds a file.
  if (e == BTA_OPS_CI_OPEN_EVT && p_data->open_evt.status == BTA_FS_ST_OK && p_data->open_evt.fd >= 0)
    bta_fs_co_close(p_data->open_evt.fd, bta_ops_cb.app_id);
}

}  // namespace

// Looks up the cell for the event and the current state. For example, 0x0706 in the listen state
// reads row 6, column 1, moves to the connected state and runs bta_ops_obx_connect.
void bta_ops_sm_execute(tBTA_OPS_CB* p_cb, UINT16 event, tBTA_OPS_DATA* p_data) {
  const UINT16 row = UINT16(event & 0xFF);
  // Both indexes are checked before the lookup, as the table has no row past CLOSE_CMPL and no
  // column past closing.
  if (row >= sizeof bta_ops_st_tbl / sizeof bta_ops_st_tbl[0] || p_cb->state > BTA_OPS_CLOSING_ST) {
    ignore(p_data);
    return;
  }
  const tBTA_OPS_ROW& r = bta_ops_st_tbl[row][p_cb->state];
  // The next state is stored before the action runs, so the action already sees it, and a state
  // set by the action itself stands.
  if (r.next != kKeep) p_cb->state = r.next;
  if (r.action)
    r.action(p_cb, p_data);
  else
    ignore(p_data);
}

// Entry point for the module's messages, named in the registration record. Link switches and
// enable are served in whatever state the server is; the rest goes through the table, and
// afterwards the power state is brought into line with the outcome.
BOOLEAN bta_ops_hdl_event(BT_HDR* p_msg) {
  tBTA_OPS_CB* p_cb = &bta_ops_cb;
  tBTA_OPS data{};
  switch (p_msg->event) {
    case BTA_OPS_AMP_EVT:
      bta_sys_amp(BTA_ID_OPS, p_cb->app_id, p_cb->bd_addr);
      // With 2 here neither report further down can fire, so transfers on AMP cause no busy or
      // idle calls until the BR/EDR event sets 1.
      p_cb->pm_state = 2;
      data.link = 2;
      if (p_cb->p_cback) p_cb->p_cback(BTA_OPS_AMP_SWITCH_EVT, &data);
      return TRUE;
    case BTA_OPS_BREDR_EVT:
      bta_sys_idle(BTA_ID_OPS, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = 1;
      data.link = 1;
      if (p_cb->p_cback) p_cb->p_cback(BTA_OPS_AMP_SWITCH_EVT, &data);
      return TRUE;
    case BTA_OPS_API_ENABLE_EVT:
      bta_ops_enable(p_cb, reinterpret_cast<tBTA_OPS_API_ENABLE*>(p_msg));
      return TRUE;
    default:
      break;
  }
  bta_ops_sm_execute(p_cb, p_msg->event, reinterpret_cast<tBTA_OPS_DATA*>(p_msg));
  // Reports are made only on a change. A new connection has pm_state 0 and no operation, so it
  // reports idle and goes to 1; when an operation begins it reports busy and goes back to 0, and
  // further packets of that operation report nothing.
  if (p_cb->state == BTA_OPS_CONN_ST) {
    if (p_cb->pm_state == 1 && p_cb->obx_oper != OPS_OP_NONE) {
      bta_sys_busy(BTA_ID_OPS, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = 0;
    } else if (p_cb->pm_state == 0 && p_cb->obx_oper == OPS_OP_NONE) {
      bta_sys_idle(BTA_ID_OPS, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = 1;
    }
  } else if (p_cb->state == BTA_OPS_LISTEN_ST) {
    // Reset for the next connection, so that its first pass reports idle again.
    p_cb->pm_state = 0;
  }
  return TRUE;
}

// Does no work on the event itself: it passes the engine's arguments on with the map from engine
// events to this module's ids, whose actions are then chosen by the table.
void bta_ops_obx_cback(tOBX_HANDLE handle, tOBX_EVENT obx_event, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  static const tBTA_OBX_EVT kMap[] = {{OBX_CONNECT_REQ_EVT, BTA_OPS_OBX_CONN_EVT},
                                      {OBX_DISCONNECT_REQ_EVT, BTA_OPS_OBX_DISC_EVT},
                                      {OBX_PUT_REQ_EVT, BTA_OPS_OBX_PUT_EVT},
                                      {OBX_GET_REQ_EVT, BTA_OPS_OBX_GET_EVT},
                                      {OBX_ABORT_REQ_EVT, BTA_OPS_OBX_ABORT_EVT},
                                      {OBX_CLOSE_IND_EVT, BTA_OPS_OBX_CLOSE_EVT}};
  static const tBTA_OBX_SR_EVTS kEvts{kMap, BTA_OPS_AMP_EVT, BTA_OPS_BREDR_EVT, BTA_OPS_OBX_DISC_EVT};
  bta_obx_sr_post(kEvts, handle, obx_event, param, p_pkt);
}

// Builds the control block afresh, sets security for both transports, starts the OBEX server and,
// once that listens, publishes the service. Whatever the block held before is lost.
void bta_ops_enable(tBTA_OPS_CB* p_cb, tBTA_OPS_API_ENABLE* p_data) {
  *p_cb = tBTA_OPS_CB{};
  p_cb->p_cback = p_data->p_cback;
  p_cb->app_id = p_data->app_id;
  p_cb->srm = p_data->srm;
  p_cb->sec_mask = p_data->sec_mask;
  // Both arrays have the same size, and the API copies at most BTA_OPS_SERVICE_NAME_LEN characters
  // into a zeroed message, so the terminator comes along.
  std::memcpy(p_cb->servicename, p_data->servicename, sizeof p_cb->servicename);
  p_cb->fd = -1;
  // All ones means that no length is known; 0 would be the length of an empty object.
  p_cb->file_length = 0xFFFFFFFF;
  p_cb->state = BTA_OPS_LISTEN_ST;

  p_cb->scn = BTM_AllocateSCN();
  // The security entries need the channel and PSM just allocated, and they are set before the
  // server starts so that they are in place for the first connection. Both use one service id,
  // which the failure path clears by.
  BTM_SetSecurityLevel(FALSE, "", BTA_OPS_SEC_SERVICE, p_cb->sec_mask, BTA_OPS_RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM,
                       p_cb->scn);
  p_cb->psm = L2CA_AllocatePSM();
  BTM_SetSecurityLevel(FALSE, "", BTA_OPS_SEC_SERVICE, p_cb->sec_mask, p_cb->psm, 0, 0);
  tOBX_StartParams sp{};
  sp.p_cback = bta_ops_obx_cback;
  sp.mtu = OBX_MAX_MTU;
  sp.scn = p_cb->scn;
  sp.max_sessions = 1;
  sp.psm = p_cb->psm;
  sp.srm = p_cb->srm;
  const tOBX_RESULT status = OBX_StartServer(&sp, &p_cb->obx_handle);
  tBTA_OPS data{};
  if (status == OBX_RESULT_OK) {
    const UINT16 uuid = BTA_OPS_UUID;
    // The record is published only after the server has started, so peers don't find a service
    // that nothing answers. GOEP_Register fills in sdp_handle, which the calls below need.
    GOEP_Register(p_cb->servicename, &p_cb->sdp_handle, p_cb->scn, 1, &uuid, BTA_OPS_UUID, 0x0102);
    bta_obx_sdp_add_psm(p_cb->sdp_handle, p_cb->psm);
    UINT8 values[7], types[7], lens[7];
    UINT8* ptrs[7];
    UINT16 n = 0;
    // Turns the mask into a list of one-byte values. Mask 0x41 has bits 0 and 6 set, giving values
    // 1 and 0xFF with n at 2. The pointers refer to the local array, so it has to outlive the
    // SDP_AddSequence call.
    for (int bit = 0; bit < 7; ++bit) {
      if (!(p_data->formats & (1u << bit))) continue;
      values[n] = bta_ops_obj_fmt[bit];
      types[n] = UINT_DESC_TYPE;
      lens[n] = 1;
      ptrs[n] = &values[n];
      ++n;
    }
    SDP_AddSequence(p_cb->sdp_handle, BTA_OPS_ATTR_FORMATS, n, types, lens, ptrs);
    tBTA_UTL_COD cod{};
    cod.service = BTA_OPS_COD_SERVICE;
    utl_set_device_class(&cod, BTA_UTL_SET_COD_SERVICE_CLASS);
    p_cb->formats = p_data->formats;
    bta_sys_add_uuid(BTA_OPS_UUID);
    data.status = BTA_OPS_OK;
  } else {
    // Nothing listens: the module gives back what it took and reports the
    // failure rather than a start.
    APPL_TRACE_ERROR("OBX_StartServer returns error (%d)", status);
    BTM_SecClrService(BTA_OPS_SEC_SERVICE);
    BTM_FreeSCN(p_cb->scn);
    p_cb->obx_handle = 0;
    // The listen state was set before the start was tried, so it is taken back here; in idle the
    // table drops what follows, a disable included.
    p_cb->state = BTA_OPS_IDLE_ST;
    data.status = BTA_OPS_FAIL;
  }
  // A restore stays silent on success and failure alike. BTA_OpsEnable leaves is_restore at zero,
  // so its caller gets the status; data is local and valid only during the callback.
  if (!p_data->is_restore && p_cb->p_cback) p_cb->p_cback(BTA_OPS_ENABLE_EVT, &data);
}

// Read access to the control block for code outside the module; the values are current only at the
// moment of the call.
BOOLEAN bta_ops_is_idle_state() { return bta_ops_cb.state == BTA_OPS_IDLE_ST; }
BOOLEAN bta_ops_is_listen_state() { return bta_ops_cb.state == BTA_OPS_LISTEN_ST; }
UINT8 bta_ops_state() { return bta_ops_cb.state; }
UINT16 bta_ops_obx_handle() { return bta_ops_cb.obx_handle; }
UINT8 bta_ops_scn() { return bta_ops_cb.scn; }
UINT16 bta_ops_psm() { return bta_ops_cb.psm; }
