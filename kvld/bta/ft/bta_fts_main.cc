// The file transfer server's module: the state table, the event dispatch
// with its power-state reports, the OBEX callback, enable, disable and
// the service record.
#include <cstdio>
#include <cstring>

#include "bta/fs/bta_fs_co.h"
#include "bta/fs/bta_obx_sdp.h"
#include "bta/ft/bta_fts_int.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/goep/goep_api.h"
#include "stack/l2cap/l2c_api.h"
#include "stack/sdp/sdp_api.h"

// Drives the file transfer server from its one control block, bta_fts_cb. OBEX engine events come
// in through the callback, are mapped to module events and reach the event handler, which looks up
// the current state's table, changes the state and runs the row's action. After the action the
// handler compares state and running operation with the last reported power state and tells the
// system module of a change. Enable bypasses the tables: it resets the block, takes the channel
// numbers and path buffer, sets security, starts the OBEX server and then publishes the service
// record.
tBTA_FTS_CB bta_fts_cb;

namespace {

typedef void (*tBTA_FTS_ACTION)(tBTA_FTS_CB*, tBTA_FTS_DATA*);
// Lies outside the state numbers 0 to 4, so it cannot be mistaken for a next state.
constexpr UINT8 kSame = 0xFF;
struct tBTA_FTS_ROW {
  UINT16 event;
  tBTA_FTS_ACTION action;
  UINT8 next;
};

// Rows not listed run the ignore action and keep the state.
const tBTA_FTS_ROW bta_fts_idle_tbl[] = {
    {BTA_FTS_CI_SESSION_EVT, bta_fts_ci_resume, BTA_FTS_LISTEN_ST},
};
// A password request moves to the wait for the application's answer, and that answer leads back
// here, so the connect request that follows is handled by the connect row of this table.
const tBTA_FTS_ROW bta_fts_listen_tbl[] = {
    {BTA_FTS_API_DISABLE_EVT, bta_fts_api_disable, BTA_FTS_LISTEN_ST},
    {BTA_FTS_API_CLOSE_EVT, bta_fts_api_close, BTA_FTS_LISTEN_ST},
    {BTA_FTS_OBX_CONN_EVT, bta_fts_obx_connect, BTA_FTS_CONN_ST},
    {BTA_FTS_OBX_PASSWORD_EVT, bta_fts_obx_password, BTA_FTS_W4_AUTH_ST},
    {BTA_FTS_DISABLE_CMPL_EVT, bta_fts_disable_cmplt, BTA_FTS_IDLE_ST},
};
const tBTA_FTS_ROW bta_fts_w4_auth_tbl[] = {
    {BTA_FTS_API_DISABLE_EVT, bta_fts_api_disable, kSame},
    {BTA_FTS_API_AUTHRSP_EVT, bta_fts_api_authrsp, BTA_FTS_LISTEN_ST},
    {BTA_FTS_API_CLOSE_EVT, bta_fts_api_close, BTA_FTS_CLOSING_ST},
    {BTA_FTS_OBX_CONN_EVT, bta_fts_conn_err_rsp, kSame},
    {BTA_FTS_OBX_DISC_EVT, bta_fts_obx_disc, kSame},
    {BTA_FTS_OBX_CLOSE_EVT, bta_fts_obx_close, BTA_FTS_CLOSING_ST},
    {BTA_FTS_APP_TIMEOUT_EVT, bta_fts_appl_tout, kSame},
    {BTA_FTS_DISABLE_CMPL_EVT, bta_fts_disable_cmplt, BTA_FTS_IDLE_ST},
};
// File call-out results go to their own actions only in this state; in the closing state the same
// events complete the close.
const tBTA_FTS_ROW bta_fts_conn_tbl[] = {
    {BTA_FTS_API_DISABLE_EVT, bta_fts_api_disable, kSame},
    {BTA_FTS_API_ACCESSRSP_EVT, bta_fts_api_accessrsp, kSame},
    {BTA_FTS_API_CLOSE_EVT, bta_fts_api_close, BTA_FTS_CLOSING_ST},
    {BTA_FTS_CI_WRITE_EVT, bta_fts_ci_write, kSame},
    {BTA_FTS_CI_READ_EVT, bta_fts_ci_read, kSame},
    {BTA_FTS_CI_OPEN_EVT, bta_fts_ci_open, kSame},
    {BTA_FTS_CI_GETDIR_EVT, bta_fts_ci_direntry, kSame},
    {BTA_FTS_OBX_CONN_EVT, bta_fts_session_req, kSame},
    {BTA_FTS_OBX_DISC_EVT, bta_fts_obx_disc, BTA_FTS_CLOSING_ST},
    {BTA_FTS_OBX_ABORT_EVT, bta_fts_obx_abort, kSame},
    {BTA_FTS_OBX_PASSWORD_EVT, bta_fts_ignore, BTA_FTS_W4_AUTH_ST},
    {BTA_FTS_OBX_CLOSE_EVT, bta_fts_obx_close, BTA_FTS_CLOSING_ST},
    {BTA_FTS_OBX_PUT_EVT, bta_fts_obx_put, kSame},
    {BTA_FTS_OBX_GET_EVT, bta_fts_obx_get, kSame},
    {BTA_FTS_OBX_SETPATH_EVT, bta_fts_obx_setpath, kSame},
    {BTA_FTS_OBX_ACTION_EVT, bta_fts_obx_action, kSame},
    {BTA_FTS_APP_TIMEOUT_EVT, bta_fts_appl_tout, BTA_FTS_LISTEN_ST},
    {BTA_FTS_GASP_ERR_EVT, bta_fts_gasp_err_rsp, kSame},
    {BTA_FTS_DISABLE_CMPL_EVT, bta_fts_disable_cmplt, BTA_FTS_IDLE_ST},
};
// A call-out still outstanding when closing began ends the close with its answer, whatever its
// result: a read answer arriving here runs bta_fts_close_complete and leads to listening. A failed
// disconnect instead returns to the connected state.
const tBTA_FTS_ROW bta_fts_closing_tbl[] = {
    {BTA_FTS_API_DISABLE_EVT, bta_fts_api_disable, kSame},
    {BTA_FTS_CI_WRITE_EVT, bta_fts_close_complete, BTA_FTS_LISTEN_ST},
    {BTA_FTS_CI_READ_EVT, bta_fts_close_complete, BTA_FTS_LISTEN_ST},
    {BTA_FTS_CI_OPEN_EVT, bta_fts_close_complete, BTA_FTS_LISTEN_ST},
    {BTA_FTS_CI_GETDIR_EVT, bta_fts_close_complete, BTA_FTS_LISTEN_ST},
    {BTA_FTS_OBX_CONN_EVT, bta_fts_conn_err_rsp, kSame},
    {BTA_FTS_OBX_ABORT_EVT, bta_fts_obx_abort, kSame},
    {BTA_FTS_OBX_CLOSE_EVT, bta_fts_obx_close, kSame},
    {BTA_FTS_DISC_ERR_EVT, bta_fts_disc_err_rsp, BTA_FTS_CONN_ST},
    {BTA_FTS_GASP_ERR_EVT, bta_fts_gasp_err_rsp, kSame},
    {BTA_FTS_CLOSE_CMPL_EVT, bta_fts_close_complete, BTA_FTS_LISTEN_ST},
    {BTA_FTS_DISABLE_CMPL_EVT, bta_fts_disable_cmplt, BTA_FTS_IDLE_ST},
};

struct tBTA_FTS_TBL {
  const tBTA_FTS_ROW* rows;
  size_t n;
};
// Takes the row count from the array's type, so adding or removing a row needs no change
// elsewhere.
template <size_t N>
constexpr tBTA_FTS_TBL tbl(const tBTA_FTS_ROW (&r)[N]) {
  return {r, N};
}
// Indexed by the state number, so the order must follow the state enum: idle 0, listen 1,
// authentication 2, connected 3, closing 4.
const tBTA_FTS_TBL bta_fts_st_tbl[] = {tbl(bta_fts_idle_tbl), tbl(bta_fts_listen_tbl), tbl(bta_fts_w4_auth_tbl),
                                       tbl(bta_fts_conn_tbl), tbl(bta_fts_closing_tbl)};

// The OBEX folder-browsing service.
const tOBX_TARGET bta_fts_target = {
    16, {0xF9, 0xEC, 0x7B, 0xC4, 0x95, 0x3C, 0x11, 0xD2, 0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09}};

#define BTA_FTS_SEC_SERVICE 7  // the file transfer service's security record
#define BTA_FTS_UUID 0x1106
#define BTA_FTS_COD_SERVICE 0x1000  // object transfer
#define BTA_FTS_MTU OBX_MAX_MTU
#define BTA_FTS_RFCOMM_PSM 0x0003

// Needs the channel number, and with OBEX over L2CAP the PSM, already in the control block. When
// the registration fails it returns without adding the UUID; enable still reports success, since
// that depends on the OBEX handle alone.
void bta_fts_sdp_register(tBTA_FTS_CB* p_cb, const char* p_service_name) {
  const UINT16 uuid = BTA_FTS_UUID;
  const UINT16 version = p_bta_ft_cfg->obex_over_l2cap ? 0x0102 : 0x0100;
  if (GOEP_Register(p_service_name, &p_cb->sdp_handle, p_cb->scn, 1, &uuid, BTA_FTS_UUID, version) != GOEP_SUCCESS)
    return;
  // The PSM is added to the record by its handle, which exists only once GOEP_Register has
  // succeeded.
  if (p_bta_ft_cfg->obex_over_l2cap) {
    bta_obx_sdp_add_psm(p_cb->sdp_handle, p_cb->psm);
  }
  bta_sys_add_uuid(BTA_FTS_UUID);
  APPL_TRACE_DEBUG("FTS:  SDP Registered (handle 0x%08x)", p_cb->sdp_handle);
}

}  // namespace

void bta_fts_sm_execute(tBTA_FTS_CB* p_cb, UINT16 event, tBTA_FTS_DATA* p_data) {
  if (p_cb->state >= sizeof bta_fts_st_tbl / sizeof bta_fts_st_tbl[0]) return;
  const tBTA_FTS_TBL& t = bta_fts_st_tbl[p_cb->state];
  for (size_t i = 0; i < t.n; ++i) {
    if (t.rows[i].event != event) continue;
    // The state changes before the action runs, so the action sees the new state, and a state it
    // sets itself is not overwritten on return.
    if (t.rows[i].next != kSame) p_cb->state = t.rows[i].next;
    t.rows[i].action(p_cb, p_data);
    return;
  }
  bta_fts_ignore(p_cb, p_data);
}

// Enable and the two link moves are handled before the state table and so work in any state. Every
// other event goes through the table, and the power report follows from what its action left
// behind.
BOOLEAN bta_fts_hdl_event(BT_HDR* p_msg) {
  tBTA_FTS_CB* p_cb = &bta_fts_cb;
  auto* p_data = reinterpret_cast<tBTA_FTS_DATA*>(p_msg);
  tBTA_FTS data{};
  switch (p_msg->event) {
    case BTA_FTS_API_ENABLE_EVT:
      bta_fts_enable(p_cb, p_data);
      return TRUE;
    case BTA_FTS_AMP_EVT:
      APPL_TRACE_EVENT("BTA FTS informs DM/PM it's over AMP");
      bta_sys_amp(BTA_ID_FTS, p_cb->app_id, p_cb->bd_addr);
      // While this value stands neither comparison below matches, so operations starting or ending
      // over AMP cause no busy or idle report until the link moves back.
      p_cb->pm_state = BTA_FTS_PM_AMP;
      data.link = 3;
      if (p_cb->p_cback) p_cb->p_cback(BTA_FTS_LINK_MOVED_EVT, &data);
      return TRUE;
    case BTA_FTS_BREDR_EVT:
      APPL_TRACE_EVENT("BTA FTS informs DM/PM it's over BR/EDR");
      bta_sys_idle(BTA_ID_FTS, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = BTA_FTS_PM_IDLE;
      data.link = 2;
      if (p_cb->p_cback) p_cb->p_cback(BTA_FTS_LINK_MOVED_EVT, &data);
      return TRUE;
    default:
      break;
  }
  bta_fts_sm_execute(p_cb, p_msg->event, p_data);
  if (p_cb->state == BTA_FTS_CONN_ST) {
    // Only changes are reported. A get that sets obx_oper to 2 while idle is reported busy once;
    // later packets of that get find the state already busy and report nothing.
    if (p_cb->pm_state == BTA_FTS_PM_IDLE && p_cb->obx_oper != FTS_OP_NONE) {
      APPL_TRACE_EVENT("BTA FTS informs DM/PM busy state");
      bta_sys_busy(BTA_ID_FTS, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = BTA_FTS_PM_BUSY;
    } else if (p_cb->pm_state == BTA_FTS_PM_BUSY && p_cb->obx_oper == FTS_OP_NONE) {
      APPL_TRACE_EVENT("BTA FTS informs DM/PM idle state");
      bta_sys_idle(BTA_ID_FTS, p_cb->app_id, p_cb->bd_addr);
      p_cb->pm_state = BTA_FTS_PM_IDLE;
    }
  } else if (p_cb->state == BTA_FTS_LISTEN_ST) {
    // Nothing is reported here. Presetting busy makes the next connection, which starts with no
    // operation running, report idle as its first power state.
    p_cb->pm_state = BTA_FTS_PM_BUSY;
  }
  return TRUE;
}

// Connect, session request and session info share one module event, so the state picks the action:
// bta_fts_obx_connect when listening, bta_fts_session_req when connected, and bta_fts_conn_err_rsp
// while waiting for authentication or closing.
void bta_fts_obx_cback(tOBX_HANDLE handle, tOBX_EVENT obx_event, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  static const tBTA_OBX_EVT kMap[] = {
      {OBX_CONNECT_REQ_EVT, BTA_FTS_OBX_CONN_EVT},       {OBX_SESSION_REQ_EVT, BTA_FTS_OBX_CONN_EVT},
      {OBX_SESSION_INFO_EVT, BTA_FTS_OBX_CONN_EVT},      {OBX_DISCONNECT_REQ_EVT, BTA_FTS_OBX_DISC_EVT},
      {OBX_PUT_REQ_EVT, BTA_FTS_OBX_PUT_EVT},            {OBX_GET_REQ_EVT, BTA_FTS_OBX_GET_EVT},
      {OBX_SETPATH_REQ_EVT, BTA_FTS_OBX_SETPATH_EVT},    {OBX_ABORT_REQ_EVT, BTA_FTS_OBX_ABORT_EVT},
      {OBX_ACTION_REQ_EVT, BTA_FTS_OBX_ACTION_EVT},      {OBX_CLOSE_IND_EVT, BTA_FTS_OBX_CLOSE_EVT},
      {OBX_PASSWORD_EVT, BTA_FTS_OBX_PASSWORD_EVT}};
  static const tBTA_OBX_SR_EVTS kEvts{kMap, BTA_FTS_AMP_EVT, BTA_FTS_BREDR_EVT, BTA_FTS_OBX_DISC_EVT};
  bta_obx_sr_post(kEvts, handle, obx_event, param, p_pkt);
}

// The reset leaves the state idle and the OBEX handle 0. Each failure path keeps or restores that
// 0, from which the final callback derives its status, so the application hears of the result
// either way.
void bta_fts_enable(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  const tBTA_FTS_API_ENABLE& e = p_data->api_enable;
  *p_cb = tBTA_FTS_CB{};
  p_cb->p_cback = e.p_cback;
  p_cb->app_id = e.app_id;
  // The reset would leave 0, which is a valid descriptor.
  p_cb->fd = -1;
  p_cb->file_length = 0xFFFFFFFF;
  const UINT16 path_size = UINT16(p_bta_fs_cfg->max_path_len + 1);
  std::memcpy(p_cb->servicename, e.servicename, sizeof p_cb->servicename);
  // One buffer holds both paths. With a longest path of 255, path_size is 256, the buffer 512
  // bytes and the working folder starts at offset 256. Only p_rootpath may be freed, and the
  // doubled size must fit in 16 bits.
  p_cb->p_rootpath = static_cast<char*>(GKI_getbuf(UINT16(2 * path_size)));
  if (p_cb->p_rootpath == nullptr) {
    APPL_TRACE_ERROR("Not enough Resources to run FTP Server");
  } else {
    p_cb->p_workdir = p_cb->p_rootpath + path_size;
    p_cb->scn = BTM_AllocateSCN();
    if (p_bta_ft_cfg->obex_over_l2cap) {
      p_cb->psm = L2CA_AllocatePSM();
      // Security is set for the L2CAP PSM here and for the RFCOMM channel below, both before the
      // server starts, so that it does not listen without them.
      BTM_SetSecurityLevel(FALSE, e.servicename, BTA_FTS_SEC_SERVICE, e.sec_mask, p_cb->psm, 0, 0);
    }
    p_cb->auth_enabled = e.auth_enabled;
    p_cb->sec_mask = e.sec_mask;
    snprintf(p_cb->p_rootpath, path_size, "%s", e.p_root_path);
    // The working folder starts out at the root.
    snprintf(p_cb->p_workdir, path_size, "%s", e.p_root_path);
    BTM_SetSecurityLevel(FALSE, e.servicename, BTA_FTS_SEC_SERVICE, e.sec_mask, BTA_FTS_RFCOMM_PSM,
                         BTM_SEC_PROTO_RFCOMM, p_cb->scn);
    std::memcpy(p_cb->realm, e.realm, e.realm_len);
    p_cb->realm_len = e.realm_len;
    tOBX_StartParams sp{};
    sp.p_target = &bta_fts_target;
    sp.p_cback = bta_fts_obx_cback;
    sp.mtu = BTA_FTS_MTU;
    sp.scn = p_cb->scn;
    sp.authenticate = p_cb->auth_enabled;
    sp.auth_opts = p_bta_ft_cfg->userid_req ? 1 : 0;
    sp.realm_cs = p_bta_ft_cfg->realm_charset;
    // Points into the control block, not into the enable message, so the text stays in place after
    // this call.
    sp.realm_text = p_cb->realm;
    sp.realm_bytes = p_cb->realm_len;
    sp.psm = p_cb->psm;
    sp.nonce = p_bta_ft_cfg->suspend_enable;
    sp.srm = p_bta_ft_cfg->srm;
    sp.suspend_max = p_bta_ft_cfg->max_suspended;
    tOBX_RESULT status = OBX_StartServer(&sp, &p_cb->obx_handle);
    if (status != OBX_RESULT_OK) {
      APPL_TRACE_ERROR("OBX_StartServer returns error (%d)", status);
      // The server could not start: nothing listens, so the module gives
      // back what it took and reports the failure instead of a start.
      BTM_SecClrService(BTA_FTS_SEC_SERVICE);
      BTM_FreeSCN(p_cb->scn);
      utl_freebuf(reinterpret_cast<void**>(&p_cb->p_rootpath));
      // It pointed into the buffer just freed.
      p_cb->p_workdir = nullptr;
      p_cb->obx_handle = 0;
    } else {
      // Confined to its root whoever enabled it: no link below it is followed.
      bta_fs_co_add_served_root(p_cb->p_rootpath);
      bta_fts_sdp_register(p_cb, e.servicename);
      if (p_bta_ft_cfg->suspend_enable) {
        // The answer arrives as an event of its own, and the idle table's single row then moves
        // the server to listening.
        bta_fs_co_resume(BTA_FTS_CI_SESSION_EVT, p_cb->app_id);
      } else {
        tBTA_FTS_DATA r{};
        r.resume_evt.status = BTA_FS_ST_FAIL;
        // With suspension off, a failed resume result stands for "nothing to resume". This call
        // does not pass through the state table, so the idle row's next state is not applied by
        // it.
        bta_fts_ci_resume(p_cb, &r);
      }
    }
  }
  tBTA_FTS data{};
  data.status = p_cb->obx_handle ? BTA_FTS_OK : BTA_FTS_FAIL;
  if (p_cb->p_cback) p_cb->p_cback(BTA_FTS_ENABLE_EVT, &data);
}
