// The HID host module: keyboards, pointing devices and remote controls
// through the HID host protocol, with their input reports handed to the
// HID call-outs. API functions post messages; the work runs in the stack
// task.
#pragma once

#include "platform/gki/gki.h"

#define BTA_HH_MAX_KNOWN 7
#define BTA_HH_INVALID_HANDLE 0xFF
#define BTA_HH_IDX_INVALID BTA_HH_MAX_KNOWN

typedef UINT8 tBTA_HH_STATUS;
#define BTA_HH_OK 0
#define BTA_HH_HS_NOT_READY 1
#define BTA_HH_HS_INVALID_RPT_ID 2
#define BTA_HH_HS_TRANS_NOT_SPT 3
#define BTA_HH_HS_INVALID_PARAM 4
#define BTA_HH_HS_ERROR 5
#define BTA_HH_ERR 6
#define BTA_HH_ERR_SDP 7
#define BTA_HH_ERR_PROTO 8
#define BTA_HH_ERR_DB_FULL 9
#define BTA_HH_ERR_TOD_UNSPT 10
#define BTA_HH_ERR_AUTH_FAILED 12
#define BTA_HH_ERR_HDL 13

#define BTA_HH_ENABLE_EVT 0
#define BTA_HH_DISABLE_EVT 1
#define BTA_HH_OPEN_EVT 2
#define BTA_HH_CLOSE_EVT 3
#define BTA_HH_GET_RPT_EVT 4
#define BTA_HH_SET_RPT_EVT 5
#define BTA_HH_GET_PROTO_EVT 6
#define BTA_HH_SET_PROTO_EVT 7
#define BTA_HH_GET_IDLE_EVT 8
#define BTA_HH_SET_IDLE_EVT 9
#define BTA_HH_GET_DSCP_EVT 10
#define BTA_HH_ADD_DEV_EVT 11
#define BTA_HH_RMV_DEV_EVT 12
#define BTA_HH_VC_UNPLUG_EVT 13
typedef UINT16 tBTA_HH_EVT;

#define BTA_HH_PROTO_RPT_MODE 0
#define BTA_HH_PROTO_BOOT_MODE 1

// Report types of GET and SET REPORT.
#define BTA_HH_RPTT_INPUT 1
#define BTA_HH_RPTT_OUTPUT 2
#define BTA_HH_RPTT_FEATURE 3

// Control operations.
#define BTA_HH_CTRL_SUSPEND 3
#define BTA_HH_CTRL_EXIT_SUSPEND 4
#define BTA_HH_CTRL_VIRTUAL_CABLE_UNPLUG 5

struct tBTA_HH_DEV_DSCP_INFO {
  UINT16 dl_len;
  UINT8* dsc_list;
};

struct tBTA_HH_CONN {
  BD_ADDR bda;
  tBTA_HH_STATUS status;
  UINT8 handle;
};
typedef tBTA_HH_CONN tBTA_HH_DEV_INFO;

struct tBTA_HH_CBDATA {
  tBTA_HH_STATUS status;
  UINT8 handle;
};

// The answer to a GET transaction. For GET_REPORT p_rpt_data is the
// received report buffer (header, then the data at its offset), valid for
// the duration of the callback; it is null when a handshake answered.
struct tBTA_HH_HSDATA {
  tBTA_HH_STATUS status;
  UINT8 handle;
  union {
    UINT8 proto_mode;
    UINT8 idle_rate;
    BT_HDR* p_rpt_data;
  } rsp_data;
};

union tBTA_HH {
  tBTA_HH_DEV_INFO dev_info;
  tBTA_HH_CONN conn;
  tBTA_HH_CBDATA dev_status;
  tBTA_HH_STATUS status;
  tBTA_HH_DEV_DSCP_INFO dscp_info;
  tBTA_HH_HSDATA hs_data;
};
typedef void(tBTA_HH_CBACK)(tBTA_HH_EVT event, tBTA_HH* p_data);

// Boot reports.
#define BTA_HH_MAX_RPT_CHARS 8
#define BTA_HH_DEVT_UNKNOWN 0
#define BTA_HH_KEYBD_RPT_ID 1
#define BTA_HH_MOUSE_RPT_ID 2
#define BTA_HH_MOD_CTRL_KEY 0
#define BTA_HH_MOD_SHFT_KEY 1
#define BTA_HH_MOD_ALT_KEY 2
#define BTA_HH_MOD_GUI_KEY 3
#define BTA_HH_MOD_MAX_KEY 4
struct tBTA_HH_KEYBD_RPT {
  UINT8 this_char[6];
  BOOLEAN mod_key[BTA_HH_MOD_MAX_KEY];
  BOOLEAN caps_lock;
  BOOLEAN num_lock;
};
struct tBTA_HH_MICE_RPT {
  UINT8 mouse_button;
  INT8 delta_x;
  INT8 delta_y;
};
struct tBTA_HH_BOOT_RPT {
  UINT8 dev_type;
  union {
    tBTA_HH_KEYBD_RPT keybd_rpt;
    tBTA_HH_MICE_RPT mice_rpt;
  } data_rpt;
};

void BTA_HhEnable(UINT8 sec_mask, tBTA_HH_CBACK* p_cback);
void BTA_HhDisable();
void BTA_HhOpen(const BD_ADDR dev_bda, UINT8 mode, UINT8 sec_mask);
void BTA_HhClose(UINT8 dev_handle);
void BTA_HhSendCtrl(UINT8 dev_handle, UINT8 c_type);
void BTA_HhGetReport(UINT8 dev_handle, UINT8 r_type, UINT8 rpt_id, UINT16 buf_size);
void BTA_HhSetReport(UINT8 dev_handle, UINT8 r_type, BT_HDR* p_data);
void BTA_HhGetProtoMode(UINT8 dev_handle);
void BTA_HhSetProtoMode(UINT8 dev_handle, UINT8 mode);
void BTA_HhGetIdle(UINT8 dev_handle);
void BTA_HhSetIdle(UINT8 dev_handle, UINT16 idle_rate);
void BTA_HhSendData(UINT8 dev_handle, BT_HDR* p_data);
void BTA_HhGetDscpInfo(UINT8 dev_handle);
void BTA_HhAddDev(const BD_ADDR bda, UINT16 attr_mask, UINT8 sub_class, UINT8 app_id,
                  tBTA_HH_DEV_DSCP_INFO dscp_info);
void BTA_HhRemoveDev(UINT8 dev_handle);
void BTA_HhParseBootRpt(tBTA_HH_BOOT_RPT* p_data, const UINT8* p_report, UINT16 report_len);
