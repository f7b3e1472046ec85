// The message access server's control blocks, messages and actions.
#pragma once

#include "bta/fs/bta_obx_msg.h"
#include "bta/ma/bta_mse_api.h"
#include "bta/sys/bta_sys.h"
#include "stack/sdp/sdp_api.h"

enum {
  BTA_MSE_INT_CLOSE_EVT = BTA_ID_MSE << 8,  // 0x1C00
  BTA_MSE_API_ACCESSRSP_EVT,
  BTA_MSE_API_UPD_IBX_RSP_EVT,
  BTA_MSE_API_SET_NOTIF_REG_RSP_EVT,
  BTA_MSE_INT_START_EVT,
  BTA_MSE_CI_GET_FENTRY_EVT,
  BTA_MSE_CI_GET_ML_INFO_EVT,
  BTA_MSE_CI_GET_ML_ENTRY_EVT,
  BTA_MSE_CI_GET_MSG_EVT,
  BTA_MSE_CI_PUSH_MSG_EVT,
  BTA_MSE_CI_DEL_MSG_EVT,
  BTA_MSE_MA_OBX_CONN_EVT,
  BTA_MSE_MA_OBX_DISC_EVT,
  BTA_MSE_MA_OBX_ABORT_EVT,
  BTA_MSE_MA_OBX_CLOSE_EVT,
  BTA_MSE_MA_OBX_PUT_EVT,
  BTA_MSE_MA_OBX_GET_EVT,
  BTA_MSE_MA_OBX_SETPATH_EVT,
  BTA_MSE_CLOSE_CMPL_EVT,  // 0x1C12
  BTA_MSE_MN_INT_OPEN_EVT,
  BTA_MSE_MN_INT_CLOSE_EVT,
  BTA_MSE_MN_SDP_OK_EVT,
  BTA_MSE_MN_SDP_FAIL_EVT,
  BTA_MSE_MN_OBX_CONN_RSP_EVT,
  BTA_MSE_MN_OBX_PUT_RSP_EVT,
  BTA_MSE_MN_OBX_CLOSE_EVT,
  BTA_MSE_MN_OBX_TOUT_EVT,
  BTA_MSE_MN_CLOSE_CMPL_EVT,
  BTA_MSE_API_SEND_NOTIF_EVT,
  BTA_MSE_API_MN_ABORT_EVT,
  BTA_MSE_MN_OBX_ABORT_RSP_EVT,
  BTA_MSE_MN_RSP_TOUT_EVT,  // 0x1C1F
  BTA_MSE_MN_RSP0_TOUT_EVT,  // 0x1C20 .. 0x1C26: the timers of the links
  BTA_MSE_API_ENABLE_EVT = BTA_MSE_MN_RSP0_TOUT_EVT + BTA_MSE_NUM_MN,  // 0x1C27
  BTA_MSE_API_DISABLE_EVT,
  BTA_MSE_API_START_EVT,
  BTA_MSE_API_STOP_EVT,
  BTA_MSE_API_CLOSE_EVT,
  BTA_MSE_API_MA_CLOSE_EVT,
  BTA_MSE_API_MN_CLOSE_EVT,  // 0x1C2D
};
static_assert(BTA_MSE_CLOSE_CMPL_EVT == 0x1C12 && BTA_MSE_MN_RSP_TOUT_EVT == 0x1C1F &&
              BTA_MSE_API_ENABLE_EVT == 0x1C27 && BTA_MSE_API_MN_CLOSE_EVT == 0x1C2D);

enum { BTA_MSE_MA_IDLE_ST = 0, BTA_MSE_MA_LISTEN_ST, BTA_MSE_MA_CONN_ST, BTA_MSE_MA_CLOSING_ST };
enum { BTA_MSE_MN_IDLE_ST = 0, BTA_MSE_MN_W4_CONN_ST, BTA_MSE_MN_CONN_ST, BTA_MSE_MN_CLOSING_ST };

// Application parameter tags.
#define BTA_MA_APH_MAX_LIST_COUNT 0x01
#define BTA_MA_APH_START_STOFF 0x02
#define BTA_MA_APH_FILTER_MSG_TYPE 0x03
#define BTA_MA_APH_FILTER_PRD_BEGIN 0x04
#define BTA_MA_APH_FILTER_PRD_END 0x05
#define BTA_MA_APH_FILTER_READ_STS 0x06
#define BTA_MA_APH_FILTER_RECEIP 0x07
#define BTA_MA_APH_FILTER_ORIGIN 0x08
#define BTA_MA_APH_FILTER_PRIORITY 0x09
#define BTA_MA_APH_ATTACH 0x0A
#define BTA_MA_APH_TRANSPARENT 0x0B
#define BTA_MA_APH_RETRY 0x0C
#define BTA_MA_APH_NEW_MSG 0x0D
#define BTA_MA_APH_NOTIF_STATUS 0x0E
#define BTA_MA_APH_MAS_INST_ID 0x0F
#define BTA_MA_APH_PARAM_MASK 0x10
#define BTA_MA_APH_FOLDER_LST_SIZE 0x11
#define BTA_MA_APH_MSG_LST_SIZE 0x12
#define BTA_MA_APH_SUBJ_LEN 0x13
#define BTA_MA_APH_CHARSET 0x14
#define BTA_MA_APH_FRAC_REQ 0x15
#define BTA_MA_APH_FRAC_DELVR 0x16
#define BTA_MA_APH_STS_INDCTR 0x17
#define BTA_MA_APH_STS_VALUE 0x18
#define BTA_MA_APH_MSE_TIME 0x19

// Messages.
struct tBTA_MSE_API_ENABLE {
  BT_HDR hdr;
  tBTA_MSE_CBACK* p_cback;
  UINT8 app_id;
};
struct tBTA_MSE_API_START {
  BT_HDR hdr;
  UINT8 mas_inst_id;
  char servicename[BTA_MSE_SERVICE_NAME_LEN + 1];
  char* p_root_path;  // behind the record
  UINT8 sec_mask;
  tBTA_MA_MSG_TYPE sup_msg_type;
};
struct tBTA_MSE_API_INST {
  BT_HDR hdr;
  UINT8 mas_inst_id;
};
struct tBTA_MSE_API_MA_CLOSE {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  UINT8 mas_inst_id;
};
struct tBTA_MSE_API_MN_CLOSE {
  BT_HDR hdr;
  BD_ADDR bd_addr;
};
struct tBTA_MSE_API_ACCESSRSP {
  BT_HDR hdr;
  UINT16 mas_session_id;
  tBTA_MSE_OPER oper;
  UINT8 access;
  char* p_name;
};
struct tBTA_MSE_API_RSP {  // update inbox and notification registration answers
  BT_HDR hdr;
  UINT16 mas_session_id;
  UINT8 status;
};
struct tBTA_MSE_API_SEND_NOTIF {
  BT_HDR hdr;
  UINT8 mas_instance_id;
  tBTA_MA_NOTIF_TYPE notif_type;
  tBTA_MA_MSG_HANDLE handle;
  char* p_folder;
  char* p_old_folder;
  tBTA_MA_MSG_TYPE msg_type;
  BD_ADDR except_bd_addr;
};
struct tBTA_MSE_CI_EVT {
  BT_HDR hdr;
  UINT16 mas_session_id;
  tBTA_MA_STATUS status;
};
struct tBTA_MSE_CI_GET_MSG {
  BT_HDR hdr;
  UINT16 mas_session_id;
  tBTA_MA_STATUS status;
  UINT16 filled_buff_size;
  UINT8 multi_pkt_status;
  UINT8 frac_deliver_status;
};
struct tBTA_MSE_CI_PUSH_MSG {
  BT_HDR hdr;
  UINT16 mas_session_id;
  tBTA_MA_STATUS status;
  BOOLEAN last_packet;
  tBTA_MA_MSG_HANDLE handle;
};
struct tBTA_MSE_MN_INT_OPEN {
  BT_HDR hdr;
  UINT8 ccb_idx;
  BD_ADDR bd_addr;
  UINT8 sec_mask;
};
struct tBTA_MSE_MN_INT_CLOSE {
  BT_HDR hdr;
  UINT8 ccb_idx;
};
struct tBTA_MSE_MN_SDP {
  BT_HDR hdr;
  UINT8 ccb_idx;
  UINT8 scn;
};
struct tBTA_MSE_MN_OBX_EVT {
  BT_HDR hdr;
  tOBX_HANDLE handle;
  tOBX_EVT_PARAM param;
  BT_HDR* p_pkt;
  tOBX_EVENT obx_event;
  UINT8 rsp_code;
};

union tBTA_MSE_DATA {
  BT_HDR hdr;
  tBTA_MSE_API_ENABLE api_enable;
  tBTA_MSE_API_START api_start;
  tBTA_MSE_API_INST api_inst;
  tBTA_MSE_API_MA_CLOSE api_ma_close;
  tBTA_MSE_API_MN_CLOSE api_mn_close;
  tBTA_MSE_API_ACCESSRSP api_access_rsp;
  tBTA_MSE_API_RSP api_rsp;
  tBTA_MSE_API_SEND_NOTIF mn_send_notif;
  tBTA_OBX_MSG obx_evt;
  tBTA_MSE_CI_EVT ci_evt;
  tBTA_MSE_CI_GET_MSG ci_get_msg;
  tBTA_MSE_CI_PUSH_MSG ci_push_msg;
  tBTA_MSE_MN_INT_OPEN mn_int_open;
  tBTA_MSE_MN_INT_CLOSE mn_int_close;
  tBTA_MSE_MN_SDP mn_sdp;
  tBTA_MSE_MN_OBX_EVT mn_obx_evt;
};

// One MAS session.
struct tBTA_MSE_MA_SESS_CB {
  // Notification registration.
  BOOLEAN notif_status_rcv;
  UINT8 notif_status;
  // Push message.
  tBTA_MSE_PUSH_MSG_PARAM push_msg;
  UINT32 push_bytes;  // bytes received
  BOOLEAN push_folder_rcv, push_charset_rcv, push_transparent_rcv, push_retry_rcv;
  BOOLEAN push_first_pkt;
  // Set message status.
  char* p_sts_handle;  // 17 bytes
  BOOLEAN sts_handle_rcv, sts_indctr_rcv, sts_value_rcv;
  tBTA_MA_MSG_HANDLE sts_handle;
  UINT8 sts_indctr;
  UINT8 sts_value;
  // Set folder.
  char* p_newpath;
  char* p_name;
  UINT8 sp_flags;
  // Folder listing.
  UINT16 fl_max_list_cnt;
  UINT16 fl_start_offset;
  UINT16 fl_list_cnt;
  tBTA_FS_DIRENTRY* p_dirent;
  BOOLEAN fl_at_root;
  // Message listing.
  tBTA_MSE_MSG_LIST_FILTER_PARAM ml_filter;
  char* p_ml_folder;
  char* p_ml_path;
  tBTA_MSE_MSG_LIST_ENTRY* p_ml_entry;
  tBTA_MSE_MSG_LIST_INFO* p_ml_info;
  BOOLEAN ml_pending;
  char* p_ml_frag;
  UINT16 ml_frag_offset;
  UINT16 ml_frag_remaining;
  // Get message.
  tBTA_MSE_GET_MSG_PARAM get_msg;
  char* p_msg_handle;  // 17 bytes
  UINT8* p_frac_delivery;
  UINT32 gm_bytes_sent;
  UINT16 gm_pkt_bytes;
  BOOLEAN gm_send_frac;
  UINT8 gm_frac_deliver;
  // OBEX operation.
  BT_HDR* p_pkt;
  UINT8* p_body;
  UINT16 body_len;
  UINT16 body_room;
  BOOLEAN end_of_body;
  char* p_workdir;  // the current path
  tOBX_HANDLE obx_handle;
  UINT16 peer_mtu;
  BOOLEAN cout_active;
  BOOLEAN aborting;
  BD_ADDR bd_addr;
  tBTA_MSE_OPER oper;
  UINT8 state;
};

struct tBTA_MSE_MA_INST_CB {
  tBTA_MSE_MA_SESS_CB sess_cb[BTA_MSE_NUM_SESS];
  UINT32 sdp_handle;
  char* p_rootpath;
  tOBX_HANDLE obx_handle;
  BOOLEAN stopping;
  BOOLEAN in_use;
  UINT8 sec_mask;
  tBTA_MA_MSG_TYPE sup_msg_type;
  char servicename[BTA_MSE_SERVICE_NAME_LEN + 1];
  UINT8 scn;
  UINT8 mas_inst_id;
};

struct tBTA_MSE_MN_INST {
  BOOLEAN in_use;
  UINT8 mas_inst_id;
};

// A registration answered once its link is up.
struct tBTA_MSE_MN_REG {
  BOOLEAN in_use;
  UINT16 session;
};

struct tBTA_MSE_MN_CB {
  tBTA_MSE_MN_INST inst_id_list[BTA_MSE_NUM_INST];
  tBTA_MSE_MN_REG reg_wait[BTA_MSE_NUM_INST * BTA_MSE_NUM_SESS];
  BT_HDR* p_pkt;
  UINT8* p_body;
  UINT16 body_len;
  UINT16 body_room;
  UINT16 obj_len;
  UINT16 bytes_sent;
  BOOLEAN final_pkt;
  UINT8 pkt_cnt;
  UINT8 report_inst_id;
  UINT8* p_obj;
  TIMER_LIST_ENT rsp_timer;
  tSDP_DISC_DATABASE* p_db;
  tOBX_HANDLE obx_handle;
  UINT16 service_uuid;
  UINT16 peer_mtu;
  BOOLEAN in_use;
  BOOLEAN req_pending;
  BOOLEAN sdp_pending;
  BD_ADDR bd_addr;
  UINT8 state;
  UINT8 sec_mask;
  UINT8 timer_oper;  // 0 none, 1 disconnect, 2 abort
  UINT8 mn_oper;     // 0 none, 1 sending a report
  UINT8 aborting;    // 0 none, 1 requested, 2 sent
};
#define BTA_MSE_TIMER_OP_NONE 0
#define BTA_MSE_TIMER_OP_STOP 1
#define BTA_MSE_TIMER_OP_ABORT 2
#define BTA_MSE_TIMER_OP_ALL 255

struct tBTA_MSE_PM_CB {
  BOOLEAN in_use;
  BD_ADDR peer_bd_addr;
  BOOLEAN opened;
  BOOLEAN busy;
};

struct tBTA_MSE_CB {
  tBTA_MSE_MA_INST_CB scb[BTA_MSE_NUM_INST];
  tBTA_MSE_MN_CB ccb[BTA_MSE_NUM_MN];
  tBTA_MSE_PM_CB pcb[BTA_MSE_NUM_MN];
  tBTA_MSE_CBACK* p_cback;
  BOOLEAN enable;
  BOOLEAN disabling;
  UINT8 app_id;
};
extern tBTA_MSE_CB bta_mse_cb;

BOOLEAN bta_mse_hdl_event(BT_HDR* p_msg);
// The event's name in the traces ("Unknown MSE event code" for others).
const char* bta_mse_evt_code(UINT16 evt);
void bta_mse_ma_sm_execute(UINT8 inst_idx, UINT8 sess_idx, UINT16 event, tBTA_MSE_DATA* p_data);
void bta_mse_mn_sm_execute(UINT8 ccb_idx, UINT16 event, tBTA_MSE_DATA* p_data);
void bta_mse_ma_obx_cback(tOBX_HANDLE handle, tOBX_EVENT obx_event, tOBX_EVT_PARAM param, BT_HDR* p_pkt);

// Shared routines.
UINT16 bta_mse_path_size();
UINT16 bta_mse_name_size();
void bta_mse_set_ma_oper(UINT8 inst_idx, UINT8 sess_idx, tBTA_MSE_OPER oper);
void bta_mse_pm_conn_open(const BD_ADDR bd_addr);
void bta_mse_pm_conn_close(const BD_ADDR bd_addr);
void bta_mse_mn_set_busy(UINT8 ccb_idx, BOOLEAN busy);
void bta_mse_clean_mas_service(UINT8 inst_idx);
void bta_mse_clean_getput(UINT8 inst_idx, UINT8 sess_idx, tBTA_MA_STATUS status);
void bta_mse_send_oper_cmpl_evt(UINT8 inst_idx, UINT8 sess_idx, tBTA_MA_STATUS status);
void bta_mse_req_app_access(UINT8 inst_idx, UINT8 sess_idx);
const UINT8* bta_mse_read_app_params(BT_HDR* p_pkt, UINT8 tag, UINT16* p_len);
// The request's application parameters are well formed: each number in
// its width; strict, also every triplet within the header and no tag twice.
BOOLEAN bta_mse_app_params_ok(BT_HDR* p_pkt, BOOLEAN strict);
BOOLEAN bta_mse_type_is(BT_HDR* p_pkt, const char* type);
BOOLEAN bta_mse_read_u8(BT_HDR* p_pkt, UINT8 tag, UINT8* p_out);
BOOLEAN bta_mse_find_mn_cb(const BD_ADDR bd_addr, UINT8* p_ccb_idx);
BOOLEAN bta_mse_mn_add_inst_id(UINT8 ccb_idx, UINT8 inst_id);
void bta_mse_mn_remove_inst_id(UINT8 ccb_idx, UINT8 inst_id);
void bta_mse_mn_remove_all_inst_ids(UINT8 ccb_idx);
UINT8 bta_mse_mn_find_num_of_act_inst_id(UINT8 ccb_idx);
BOOLEAN bta_mse_mn_is_inst_id_exist(UINT8 ccb_idx, UINT8 inst_id);
BOOLEAN bta_mse_mn_is_ok_to_close_mn(const BD_ADDR bd_addr, UINT8 inst_id);
tBTA_MA_STATUS bta_mse_build_msg_listing_obj(const tBTA_MSE_MSG_LIST_ENTRY* p_entry, UINT16* p_len, char* p_buf);
tBTA_MA_STATUS bta_mse_build_map_event_rpt_obj(tBTA_MA_NOTIF_TYPE notif_type, const tBTA_MA_MSG_HANDLE handle,
                                               const char* p_folder, const char* p_old_folder,
                                               tBTA_MA_MSG_TYPE msg_typ, UINT16* p_len, UINT8* p_buffer);

// Session actions (bta_mse_act.cc, bta_mse_put.cc).
void bta_mse_ma_int_close(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_api_accessrsp(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_api_upd_ibx_rsp(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_api_set_notif_reg_rsp(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_ci_get_folder_entry(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_ci_get_ml_info(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_ci_get_ml_entry(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_ci_get_msg(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_ci_push_msg(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_ci_del_msg(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_obx_connect(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_obx_disc(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_obx_close(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_obx_abort(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_obx_put(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_obx_get(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_obx_setpath(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_conn_err_rsp(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
void bta_mse_ma_close_complete(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data);
// Access answers the PUT side carries on with.
void bta_mse_pushmsg(UINT8 i, UINT8 s, BOOLEAN first);
void bta_mse_clean_push_msg(UINT8 i, UINT8 s);
void bta_mse_clean_set_msg_sts(UINT8 i, UINT8 s);
void bta_mse_start_getmsglist(UINT8 i, UINT8 s);
void bta_mse_getmsg(UINT8 i, UINT8 s, BOOLEAN first);
void bta_mse_getmsglist(UINT8 i, UINT8 s, BOOLEAN first);
void bta_mse_abort_too_late(UINT8 i, UINT8 s);

void bta_mse_mn_answer_reg(UINT8 ccb_idx, BOOLEAN ok);

// Notification client (bta_mse_mn.cc).
void bta_mse_mn_hdl_api(UINT16 event, tBTA_MSE_DATA* p_data);
BOOLEAN bta_mse_mn_find_link(UINT16 event, tBTA_MSE_DATA* p_data, UINT8* p_ccb_idx);
void bta_mse_mn_free_pkt(UINT16 event, tBTA_MSE_DATA* p_data);
