// Internals of the audio gateway: control blocks, events, the AT parser
// state and the actions of the state machines.
#pragma once

#include "bta/ag/bta_ag_api.h"
#include "bta/sys/bta_sys.h"
#include "stack/btm/btm_int.h"
#include "stack/sdp/sdp_api.h"

// Events (0x0500 + n).
enum {
  BTA_AG_API_REGISTER_EVT = BTA_ID_AG << 8,
  BTA_AG_API_DEREGISTER_EVT,
  BTA_AG_API_OPEN_EVT,
  BTA_AG_API_CLOSE_EVT,
  BTA_AG_API_AUDIO_OPEN_EVT,
  BTA_AG_API_AUDIO_CLOSE_EVT,
  BTA_AG_API_RESULT_EVT,
  BTA_AG_API_SETCODEC_EVT,
  BTA_AG_RFC_OPEN_EVT,
  BTA_AG_RFC_CLOSE_EVT,
  BTA_AG_RFC_SRV_CLOSE_EVT,
  BTA_AG_RFC_DATA_EVT,
  BTA_AG_SCO_OPEN_EVT,
  BTA_AG_SCO_CLOSE_EVT,
  BTA_AG_DISC_ACP_RES_EVT,
  BTA_AG_DISC_INT_RES_EVT,
  BTA_AG_DISC_OK_EVT,
  BTA_AG_DISC_FAIL_EVT,
  BTA_AG_CI_RX_WRITE_EVT,
  BTA_AG_RING_TOUT_EVT,
  BTA_AG_SVC_TOUT_EVT,
  BTA_AG_CI_SCO_DATA_EVT,
  BTA_AG_CI_SLC_READY_EVT,
  BTA_AG_MAX_EVT,
  BTA_AG_API_ENABLE_EVT,
  BTA_AG_API_DISABLE_EVT
};

// States of the main machine.
#define BTA_AG_INIT_ST 0
#define BTA_AG_OPENING_ST 1
#define BTA_AG_OPEN_ST 2
#define BTA_AG_CLOSING_ST 3

// Argument types of the AT command table.
#define BTA_AG_AT_NONE 0x01
#define BTA_AG_AT_SET 0x02
#define BTA_AG_AT_READ 0x04
#define BTA_AG_AT_TEST 0x08
#define BTA_AG_AT_FREE 0x10
#define BTA_AG_AT_STR 0
#define BTA_AG_AT_INT 1

struct tBTA_AG_AT_CMD {
  const char* p_cmd;
  UINT8 arg_type;
  UINT8 fmt;
  UINT8 min;
  INT16 max;
};
// Command callback: (user, command index, argument type, argument, value).
typedef void(tBTA_AG_AT_CMD_CBACK)(void* p_user, UINT16 cmd, UINT8 arg_type, char* p_arg, INT16 int_arg);
// Error callback: (user, unrecognised, text).
typedef void(tBTA_AG_AT_ERR_CBACK)(void* p_user, BOOLEAN unknown, char* p_arg);

struct tBTA_AG_AT_CB {
  const tBTA_AG_AT_CMD* p_at_tbl;
  tBTA_AG_AT_CMD_CBACK* p_cmd_cback;
  tBTA_AG_AT_ERR_CBACK* p_err_cback;
  void* p_user;
  char* p_cmd_buf;
  UINT16 cmd_pos;
  UINT16 cmd_max_len;
};

void bta_ag_at_init(tBTA_AG_AT_CB* p_cb);
void bta_ag_at_reinit(tBTA_AG_AT_CB* p_cb);
void bta_ag_at_parse(tBTA_AG_AT_CB* p_cb, const char* p_buf, UINT16 len);

#define BTA_AG_CLIP_LEN 512

struct tBTA_AG_SCB {
  char clip[BTA_AG_CLIP_LEN + 1];
  UINT16 serv_handle[BTA_AG_NUM_IDX];
  tBTA_AG_AT_CB at_cb;
  TIMER_LIST_ENT timer;
  BD_ADDR peer_addr;
  tSDP_DISC_DATABASE* p_disc_db;
  UINT32 reg_services;
  UINT32 open_services;
  UINT16 conn_handle;
  UINT8 serv_sec_mask;
  UINT8 cli_sec_mask;
  UINT32 features;
  UINT16 peer_features;
  UINT16 peer_version;
  UINT16 hsp_version;
  UINT16 sco_idx;
  BOOLEAN in_use;
  BOOLEAN dealloc;
  BOOLEAN clip_enabled;
  BOOLEAN ccwa_enabled;
  BOOLEAN cmer_enabled;
  BOOLEAN cmee_enabled;
  BOOLEAN inband_enabled;
  BOOLEAN svc_conn;
  UINT8 state;
  UINT8 conn_service;
  UINT8 peer_scn;
  UINT8 app_id;
  UINT8 role;
  UINT8 post_sco;
  UINT8 call_ind;
  UINT8 callsetup_ind;
  UINT8 callheld_ind;
  BOOLEAN retry_with_sco_only;
  UINT32 bia_masked_out;
};

#define BTA_AG_ROLE_ACP 0
#define BTA_AG_ROLE_INT 1

// post_sco values.
#define BTA_AG_POST_SCO_NONE 0
#define BTA_AG_POST_SCO_CLOSE_RFC 1
#define BTA_AG_POST_SCO_RING 2
#define BTA_AG_POST_SCO_CALL_CONN 3
#define BTA_AG_POST_SCO_CALL_ORIG 4
#define BTA_AG_POST_SCO_CALL_END 5
#define BTA_AG_POST_SCO_CALL_END_INCALL 6

// SCO states and events.
#define BTA_AG_SCO_SHUTDOWN_ST 0
#define BTA_AG_SCO_LISTEN_ST 1
#define BTA_AG_SCO_OPENING_ST 2
#define BTA_AG_SCO_OPEN_CL_ST 3
#define BTA_AG_SCO_OPEN_XFER_ST 4
#define BTA_AG_SCO_OPEN_ST 5
#define BTA_AG_SCO_CLOSING_ST 6
#define BTA_AG_SCO_CLOSE_OP_ST 7
#define BTA_AG_SCO_CLOSE_XFER_ST 8
#define BTA_AG_SCO_SHUTTING_ST 9
#define BTA_AG_SCO_LISTEN_E 0
#define BTA_AG_SCO_OPEN_E 1
#define BTA_AG_SCO_XFER_E 2
#define BTA_AG_SCO_CLOSE_E 3
#define BTA_AG_SCO_SHUTDOWN_E 4
#define BTA_AG_SCO_CONN_OPEN_E 5
#define BTA_AG_SCO_CONN_CLOSE_E 6

struct tBTA_AG_SCO_CB {
  tBTM_ESCO_CONN_REQ_EVT_DATA conn_data;
  tBTA_AG_SCB* p_curr_scb;
  tBTA_AG_SCB* p_xfer_scb;
  UINT16 cur_idx;
  UINT8 state;
  BOOLEAN param_updated;
  tBTM_ESCO_PARAMS params;
};

struct tBTA_AG_PROFILE {
  UINT32 sdp_handle;
  UINT8 scn;
};

#define BTA_AG_NUM_SCB 2
struct tBTA_AG_CB {
  tBTA_AG_SCB scb[BTA_AG_NUM_SCB];
  tBTA_AG_PROFILE profile[BTA_AG_NUM_IDX];
  tBTA_AG_SCO_CB sco;
  tBTA_AG_CBACK* p_cback;
  UINT8 parse_mode;
};
extern tBTA_AG_CB bta_ag_cb;

struct tBTA_AG_CFG {
  const char* cind_info;
  INT32 conn_tout;
  UINT16 sco_pkt_types;
  const char* chld_val_ecc;
  const char* chld_val;
};
extern const tBTA_AG_CFG* p_bta_ag_cfg;

// Messages.
struct tBTA_AG_API_ENABLE {
  BT_HDR hdr;
  tBTA_AG_CBACK* p_cback;
  UINT8 parse_mode;
};
struct tBTA_AG_API_REGISTER {
  BT_HDR hdr;
  char p_name[BTA_AG_NUM_IDX][BTA_AG_SERVICE_NAME_LEN + 1];
  UINT32 services;
  UINT8 sec_mask;
  UINT32 features;
  UINT8 app_id;
};
struct tBTA_AG_API_OPEN {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  UINT32 services;
  UINT8 sec_mask;
};
struct tBTA_AG_API_RESULT {
  BT_HDR hdr;
  UINT8 result;
  tBTA_AG_RES_DATA data;
};
struct tBTA_AG_API_SETCODEC {
  BT_HDR hdr;
  UINT16 codec;
};
struct tBTA_AG_DISC_RESULT {
  BT_HDR hdr;
  UINT16 status;
};
struct tBTA_AG_RFC {
  BT_HDR hdr;
  UINT16 port_handle;
};
#define BTA_AG_CI_RX_CHUNK 4103
struct tBTA_AG_CI_RX_WRITE {
  BT_HDR hdr;
  char p_data[BTA_AG_CI_RX_CHUNK + 1];
};
union tBTA_AG_DATA {
  BT_HDR hdr;
  tBTA_AG_API_ENABLE api_enable;
  tBTA_AG_API_REGISTER api_register;
  tBTA_AG_API_OPEN api_open;
  tBTA_AG_API_RESULT api_result;
  tBTA_AG_API_SETCODEC api_setcodec;
  tBTA_AG_DISC_RESULT disc_result;
  tBTA_AG_RFC rfc;
  tBTA_AG_CI_RX_WRITE ci_rx_write;
};

// Tables.
extern const UINT16 bta_ag_uuid[BTA_AG_NUM_IDX];
extern const UINT8 bta_ag_sec_id[BTA_AG_NUM_IDX];
extern const UINT8 bta_ag_svc_id[BTA_AG_NUM_IDX];
extern const UINT32 bta_ag_svc_mask[BTA_AG_NUM_IDX];
extern const tBTA_AG_AT_CMD bta_ag_hsp_cmd[];
extern const tBTA_AG_AT_CMD bta_ag_hfp_cmd[];
extern const tBTA_SYS_REG bta_ag_reg;

// Main.
BOOLEAN bta_ag_hdl_event(BT_HDR* p_msg);
void bta_ag_sm_execute(tBTA_AG_SCB* p_scb, UINT16 event, tBTA_AG_DATA* p_data);
UINT16 bta_ag_scb_to_idx(const tBTA_AG_SCB* p_scb);
tBTA_AG_SCB* bta_ag_scb_by_idx(UINT16 idx);
UINT8 bta_ag_service_to_idx(UINT32 services);
UINT16 bta_ag_idx_by_bdaddr(const BD_ADDR peer_addr);
BOOLEAN bta_ag_other_scb_open(const tBTA_AG_SCB* p_scb);
void bta_ag_scb_dealloc(tBTA_AG_SCB* p_scb);
void bta_ag_post_event(tBTA_AG_SCB* p_scb, UINT16 event, UINT16 status = 0);

// Connection actions.
void bta_ag_register(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_deregister(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_start_dereg(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_start_close(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_start_open(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_disc_int_res(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_disc_fail(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_open_fail(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_rfc_fail(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_rfc_close(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_rfc_open(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_rfc_acp_open(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_rfc_data(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_sco_listen(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_sco_open(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_sco_close(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_sco_shutdown(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_sco_conn_open(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_sco_conn_close(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_post_sco_open(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_post_sco_close(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_svc_conn_open(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_result(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_setcodec(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_send_ring(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_ci_sco_data(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_ci_rx_data(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_rcvd_slc_ready(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_free_db(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_disc_acp_res(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_rfc_do_open(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_rfc_do_close(tBTA_AG_SCB*, tBTA_AG_DATA*);

// AT commands and results.
void bta_ag_at_hsp_cback(void* p_user, UINT16 cmd, UINT8 arg_type, char* p_arg, INT16 int_arg);
void bta_ag_at_hfp_cback(void* p_user, UINT16 cmd, UINT8 arg_type, char* p_arg, INT16 int_arg);
void bta_ag_at_err_cback(void* p_user, BOOLEAN unknown, char* p_arg);
void bta_ag_send_result(tBTA_AG_SCB* p_scb, UINT8 code, const char* p_arg, INT16 int_arg);
void bta_ag_send_ok(tBTA_AG_SCB* p_scb);
void bta_ag_send_error(tBTA_AG_SCB* p_scb, INT16 errcode);
void bta_ag_send_call_inds(tBTA_AG_SCB* p_scb, UINT8 result);
void bta_ag_send_ind(tBTA_AG_SCB* p_scb, UINT16 id, UINT16 value, BOOLEAN on_demand);
BOOLEAN bta_ag_inband_enabled(tBTA_AG_SCB* p_scb);

// RFCOMM and SDP.
BOOLEAN bta_ag_add_record(UINT16 service_uuid, const char* p_service_name, UINT8 scn, UINT32 features,
                          UINT32 sdp_handle);
void bta_ag_create_records(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data);
void bta_ag_del_records(tBTA_AG_SCB* p_scb);
void bta_ag_start_servers(tBTA_AG_SCB* p_scb, UINT32 services);
void bta_ag_close_servers(tBTA_AG_SCB* p_scb, UINT32 services);
void bta_ag_setup_port(tBTA_AG_SCB* p_scb, UINT16 handle);
void bta_ag_do_disc(tBTA_AG_SCB* p_scb, UINT32 service);
BOOLEAN bta_ag_sdp_find_attr(tBTA_AG_SCB* p_scb, UINT32 service);

void bta_ag_report(tBTA_AG_EVT event, tBTA_AG* p_data);

// SCO.
BOOLEAN bta_ag_sco_is_open(tBTA_AG_SCB* p_scb);
BOOLEAN bta_ag_sco_is_opening(tBTA_AG_SCB* p_scb);
void bta_ag_set_esco_param(BOOLEAN set_reset, const tBTM_ESCO_PARAMS* param);
void bta_ag_sco_conn_cback(UINT16 sco_idx);
void bta_ag_sco_disc_cback(UINT16 sco_idx);
void bta_ag_esco_connreq_cback(UINT8 event, tBTM_ESCO_EVT_DATA* p_data);
