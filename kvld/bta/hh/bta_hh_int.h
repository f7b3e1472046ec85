// The HID host module's events, messages, control block and actions.
#pragma once

#include "bta/hh/bta_hh_api.h"
#include "bta/hh/bta_hh_co.h"
#include "bta/sys/bta_sys.h"
#include "stack/hid/hidh_api.h"

#ifndef BTA_ID_HH
#define BTA_ID_HH 23
#endif

enum : UINT16 {
  BTA_HH_API_OPEN_EVT = 0x1700,
  BTA_HH_API_CLOSE_EVT,
  BTA_HH_INT_OPEN_EVT,
  BTA_HH_INT_CLOSE_EVT,
  BTA_HH_INT_DATA_EVT,
  BTA_HH_INT_CTRL_DATA,
  BTA_HH_INT_HANDSK_EVT,
  BTA_HH_SDP_CMPL_EVT,
  BTA_HH_API_WRITE_DEV_EVT,
  BTA_HH_API_GET_DSCP_EVT,
  BTA_HH_API_MAINT_DEV_EVT,
  BTA_HH_OPEN_CMPL_EVT,
  BTA_HH_API_ENABLE_EVT,
  BTA_HH_API_DISABLE_EVT,
  BTA_HH_DISC_CMPL_EVT,
};
#define BTA_HH_FST_NON_STATE_EVT BTA_HH_API_ENABLE_EVT
#define BTA_HH_NUM_SM_EVTS (BTA_HH_OPEN_CMPL_EVT - BTA_HH_API_OPEN_EVT + 1)

enum : UINT8 { BTA_HH_NULL_ST, BTA_HH_IDLE_ST, BTA_HH_W4_CONN_ST, BTA_HH_CONN_ST };

// The status a search reports for a sub-class that is not supported.
#define BTA_HH_ERR_TOD_UNSPT_SDP 0xFF

struct tBTA_HH_API_ENABLE {
  BT_HDR hdr;
  UINT8 sec_mask;
  tBTA_HH_CBACK* p_cback;
};
struct tBTA_HH_API_CONN {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  UINT8 sec_mask;
  UINT8 mode;
};
struct tBTA_HH_CBACK_DATA {
  BT_HDR hdr;
  UINT32 data;
  BT_HDR* p_data;
};
struct tBTA_HH_API_SNDCMD {
  BT_HDR hdr;
  UINT8 t_type;
  UINT8 param;
  UINT8 rpt_id;
  UINT16 data;
  BT_HDR* p_data;
};
struct tBTA_HH_MAINT_DEV {
  BT_HDR hdr;
  BD_ADDR bda;
  UINT16 attr_mask;
  UINT16 sub_event;
  UINT8 sub_class;
  UINT8 app_id;
  tBTA_HH_DEV_DSCP_INFO dscp_info;
};
// A message with nothing after its header.
struct tBTA_HH_HDR_MSG {
  BT_HDR hdr;
};
union tBTA_HH_DATA {
  BT_HDR hdr;
  tBTA_HH_API_ENABLE api_enable;
  tBTA_HH_API_CONN api_conn;
  tBTA_HH_CBACK_DATA hid_cback;
  tBTA_HH_API_SNDCMD api_sndcmd;
  tBTA_HH_MAINT_DEV api_maintdev;
  tBTA_HH_STATUS status;
};

struct tBTA_HH_DEV_CB {
  tBTA_HH_DEV_DSCP_INFO dscp_info;
  BD_ADDR addr;
  UINT16 attr_mask;
  UINT16 w4_evt;
  UINT8 index;
  UINT8 sub_class;
  UINT8 ctry_code;
  UINT8 sec_mask;
  UINT8 app_id;
  UINT8 hid_handle;
  BOOLEAN vp;
  BOOLEAN in_use;
  BOOLEAN incoming_conn;
  UINT8 mode;
  UINT8 state;
};

struct tBTA_HH_CB {
  BOOLEAN mod_key[BTA_HH_MOD_MAX_KEY];
  BOOLEAN num_lock;
  BOOLEAN caps_lock;
  UINT8 last_report[BTA_HH_MAX_RPT_CHARS];
  tBTA_HH_DEV_CB kdev[BTA_HH_MAX_KNOWN];
  tBTA_HH_DEV_CB* p_cur;
  UINT8 cb_index[BTA_HH_MAX_KNOWN];
  tBTA_HH_CBACK* p_cback;
  tSDP_DISC_DATABASE* p_disc_db;
  UINT8 cnt_num;
  BOOLEAN w4_disable;
};

struct tBTA_HH_SPT_TOD {
  UINT8 tod;
  UINT8 app_id;
};
struct tBTA_HH_CFG {
  UINT8 max_devt_spt;
  const tBTA_HH_SPT_TOD* p_devt_list;
  UINT16 sdp_db_size;
};

extern tBTA_HH_CB bta_hh_cb;
extern const tBTA_HH_CFG* p_bta_hh_cfg;
extern const tBTA_SYS_REG bta_hh_reg;

BOOLEAN bta_hh_hdl_event(BT_HDR* p_msg);
// Frees the buffer a protocol event carries.
void utl_free_hid_buf(tBTA_HH_DATA* p_data);
void bta_hh_sm_execute(tBTA_HH_DEV_CB* p_cb, UINT16 event, tBTA_HH_DATA* p_data);
UINT8 bta_hh_find_cb(const BD_ADDR bda);
BOOLEAN bta_hh_tod_spt(tBTA_HH_DEV_CB* p_cb, UINT8 sub_class);
void bta_hh_add_device_to_list(tBTA_HH_DEV_CB* p_cb, UINT8 handle, UINT16 attr_mask,
                               const tBTA_HH_DEV_DSCP_INFO* p_dscp_info, UINT8 sub_class, UINT8 app_id);
void bta_hh_clean_up_kdev(tBTA_HH_DEV_CB* p_cb);
void bta_hh_cback(UINT8 dev_handle, UINT8 event, UINT32 data, BT_HDR* pdata);
// The module's message for a HID host event (none for an event it does
// not take, whose buffer is freed); bta_hh_cback posts it.
BT_HDR* bta_hh_cback_msg(UINT8 dev_handle, UINT8 event, UINT32 data, BT_HDR* pdata);
void bta_hh_sdp_cback(UINT16 result, UINT16 attr_mask, tHID_HOST_SDP_INFO* sdp_rec);

void bta_hh_api_enable(tBTA_HH_DATA* p_data);
void bta_hh_api_disable();
void bta_hh_disc_cmpl();

void bta_hh_api_disc_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_open_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_close_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_data_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_ctrl_dat_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_handsk_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_start_sdp(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_sdp_cmpl(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_write_dev_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_get_dscp_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_maint_dev_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
void bta_hh_open_cmpl_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data);
