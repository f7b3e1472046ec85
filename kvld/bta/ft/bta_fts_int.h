// The file transfer server's control block, messages and actions.
#pragma once

#include "bta/fs/bta_fs_api.h"
#include "bta/fs/bta_obx_msg.h"
#include "bta/fs/bta_fs_fl.h"
#include "bta/ft/bta_ft_api.h"
#include "stack/obex/obx_api.h"

// Module events; the low byte indexes the state table.
enum {
  BTA_FTS_API_DISABLE_EVT = BTA_ID_FTS << 8,  // 0x0800
  BTA_FTS_API_AUTHRSP_EVT,
  BTA_FTS_API_ACCESSRSP_EVT,
  BTA_FTS_API_CLOSE_EVT,
  BTA_FTS_CI_WRITE_EVT,
  BTA_FTS_CI_READ_EVT,
  BTA_FTS_CI_OPEN_EVT,
  BTA_FTS_CI_GETDIR_EVT,
  BTA_FTS_OBX_CONN_EVT,
  BTA_FTS_OBX_DISC_EVT,
  BTA_FTS_OBX_ABORT_EVT,
  BTA_FTS_OBX_PASSWORD_EVT,
  BTA_FTS_OBX_CLOSE_EVT,
  BTA_FTS_OBX_PUT_EVT,
  BTA_FTS_OBX_GET_EVT,
  BTA_FTS_OBX_SETPATH_EVT,
  BTA_FTS_CI_SESSION_EVT,
  BTA_FTS_OBX_ACTION_EVT,
  BTA_FTS_APP_TIMEOUT_EVT,
  BTA_FTS_DISC_ERR_EVT,
  BTA_FTS_GASP_ERR_EVT,
  BTA_FTS_CLOSE_CMPL_EVT,
  BTA_FTS_DISABLE_CMPL_EVT,
  BTA_FTS_API_ENABLE_EVT,  // 0x0817
  BTA_FTS_AMP_EVT,         // 0x0818
  BTA_FTS_BREDR_EVT,       // 0x0819
};
static_assert(BTA_FTS_API_ENABLE_EVT == 0x0817 && BTA_FTS_BREDR_EVT == 0x0819);

// States.
enum { BTA_FTS_IDLE_ST = 0, BTA_FTS_LISTEN_ST, BTA_FTS_W4_AUTH_ST, BTA_FTS_CONN_ST, BTA_FTS_CLOSING_ST };

// Running operation (obx_oper).
#define FTS_OP_NONE 0
#define FTS_OP_LISTING 1
#define FTS_OP_GET_FILE 2
#define FTS_OP_PUT_FILE 3
#define FTS_OP_RESUME 0x10

// Power state reported.
#define BTA_FTS_PM_BUSY 0
#define BTA_FTS_PM_IDLE 1
#define BTA_FTS_PM_AMP 2

struct tBTA_FTS_API_ENABLE {
  BT_HDR hdr;
  tBTA_FTS_CBACK* p_cback;
  char servicename[BTA_FTS_SERVICE_NAME_LEN + 1];
  char* p_root_path;  // behind the record, in the same buffer
  UINT8 realm[BTA_FTS_MAX_REALM_LEN];
  UINT8 realm_len;
  UINT8 sec_mask;
  UINT8 app_id;
  BOOLEAN auth_enabled;
};
struct tBTA_FTS_API_AUTHRSP {
  BT_HDR hdr;
  UINT8 key[BTA_FTS_MAX_PASSWORD_LEN];
  UINT8 key_len;
  UINT8 userid[BTA_FTS_MAX_USERID_LEN];
  UINT8 userid_len;
};
struct tBTA_FTS_API_ACCESSRSP {
  BT_HDR hdr;
  char* p_name;  // behind the record: at most max path + 1 characters (longer than a path: refused)
  tBTA_FT_OPER oper;
  UINT8 access;
};
typedef tBTA_OBX_MSG tBTA_FTS_OBX_EVT;

union tBTA_FTS_DATA {
  BT_HDR hdr;
  tBTA_FTS_API_ENABLE api_enable;
  tBTA_FTS_API_AUTHRSP auth_rsp;
  tBTA_FTS_API_ACCESSRSP access_rsp;
  tBTA_FTS_OBX_EVT obx_evt;
  tBTA_FS_CI_OPEN_EVT open_evt;
  tBTA_FS_CI_READ_EVT read_evt;
  tBTA_FS_CI_WRITE_EVT write_evt;
  tBTA_FS_CI_GETDIR_EVT getdir_evt;
  tBTA_FS_CI_RESUME_EVT resume_evt;
};

struct tBTA_FTS_CB {
  tBTA_FTS_CBACK* p_cback;
  char* p_name;       // name of the current request
  char* p_dest_path;  // destination of a copy or move
  char* p_path;       // full path of the object of the current request
  char* p_rootpath;   // max path + 1; p_workdir follows in the same buffer
  char* p_workdir;
  BT_HDR* p_pkt;
  UINT8* p_start;
  UINT16 offset;
  UINT16 bytes;
  BOOLEAN final_pkt;
  tBTA_FS_DIRENTRY* p_dirent;
  BOOLEAN is_root;
  tBTA_FS_FL_BODY fl_body;
  UINT16 fl_room;
  UINT32 sdp_handle;
  UINT32 file_length;
  int fd;
  BD_ADDR bd_addr;
  tOBX_HANDLE obx_handle;
  UINT16 peer_mtu;
  UINT16 psm;
  UINT8 perms[3];
  UINT8 scn;
  UINT8 state;
  UINT8 obx_oper;
  UINT8 app_id;
  BOOLEAN auth_enabled;
  BOOLEAN cout_active;
  BOOLEAN action_active;  // a copy, move or set-permissions call-out answers as an open result
  tBTA_FT_OPER acc_active;
  BOOLEAN suspended;
  UINT8 resume_ssn;
  // The bytes of the file in transfer sent (get) or written (put), the
  // object offset a suspension keeps; the reopening of a resumed
  // operation's file outstanding, and a get or put of the peer waiting for it.
  UINT32 obj_offset;
  BOOLEAN restoring;
  BOOLEAN get_waiting;
  BOOLEAN disable_pending;
  UINT8 pm_state;
  UINT8 sec_mask;
  char servicename[BTA_FTS_SERVICE_NAME_LEN + 1];
  UINT8 realm[BTA_FTS_MAX_REALM_LEN];
  UINT8 realm_len;
};
extern tBTA_FTS_CB bta_fts_cb;

BOOLEAN bta_fts_hdl_event(BT_HDR* p_msg);
void bta_fts_sm_execute(tBTA_FTS_CB* p_cb, UINT16 event, tBTA_FTS_DATA* p_data);
void bta_fts_obx_cback(tOBX_HANDLE handle, tOBX_EVENT event, tOBX_EVT_PARAM param, BT_HDR* p_pkt);

// Actions (bta_fts_act.cc).
void bta_fts_api_disable(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_api_authrsp(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_api_accessrsp(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_api_close(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_ci_write(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_ci_read(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_ci_open(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_ci_direntry(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_obx_connect(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_obx_disc(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_obx_close(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_obx_abort(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_obx_password(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_obx_put(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_obx_get(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_obx_setpath(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_obx_action(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_session_req(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_conn_err_rsp(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_disc_err_rsp(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_gasp_err_rsp(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_close_complete(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_disable_cmplt(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_ci_resume(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_appl_tout(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
void bta_fts_ignore(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
// Enable (bta_fts_main.cc).
void bta_fts_enable(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data);
static_assert(BTA_FTS_CI_GETDIR_EVT == BTA_FTS_CI_DIRENTRY_EVT);
