// The message access server: up to four message access instances, each
// an OBEX server of up to four sessions, over a message store reached
// through the message call-outs and answered through the call-ins.
#pragma once

#include "bta/fs/bta_fs_api.h"
#include "bta/ma/bta_ma_api.h"
#include "stack/obex/obx_api.h"

#ifndef BTA_ID_MSE
#define BTA_ID_MSE 28
#endif

#define BTA_MSE_NUM_INST 4
#define BTA_MSE_NUM_SESS 4
#define BTA_MSE_NUM_MN 7
#define BTA_MSE_SERVICE_NAME_LEN 35
#define BTA_MSE_DEV_NAME_LEN 248
#define BTA_MSE_DEFAULT_MAX_LIST_COUNT 65535

struct tBTA_MSE_CFG {
  UINT32 rsp_tout;
  UINT16 max_name_len;
};
extern const tBTA_MSE_CFG* p_bta_mse_cfg;

typedef UINT8 tBTA_MSE_OPER;
#define BTA_MSE_OPER_NONE 0
#define BTA_MSE_OPER_SETPATH 1
#define BTA_MSE_OPER_GET_FOLDER_LIST 2
#define BTA_MSE_OPER_GET_MSG_LIST 3
#define BTA_MSE_OPER_GET_MSG 4
#define BTA_MSE_OPER_SET_MSG_STATUS 5
#define BTA_MSE_OPER_DEL_MSG 6
#define BTA_MSE_OPER_PUSH_MSG 7
#define BTA_MSE_OPER_NOTIF_REG 8
#define BTA_MSE_OPER_UPDATE_INBOX 9

typedef UINT8 tBTA_MSE_EVT;
#define BTA_MSE_ENABLE_EVT 0
#define BTA_MSE_DISABLE_EVT 1
#define BTA_MSE_ACCESS_EVT 2
#define BTA_MSE_OPER_CMPL_EVT 3
#define BTA_MSE_MA_OPEN_EVT 4
#define BTA_MSE_MA_CLOSE_EVT 5
#define BTA_MSE_SET_NOTIF_REG_EVT 6
#define BTA_MSE_NOTIF_REG_EVT 7
#define BTA_MSE_UPDATE_INBOX_EVT 8
#define BTA_MSE_GET_MSG_IN_PROG_EVT 9
#define BTA_MSE_PUSH_MSG_IN_PROG_EVT 10
#define BTA_MSE_SEND_NOTIF_EVT 11
#define BTA_MSE_MN_OPEN_EVT 12
#define BTA_MSE_MN_CLOSE_EVT 13
#define BTA_MSE_START_EVT 14
#define BTA_MSE_STOP_EVT 15

#define BTA_MSE_ACCESS_ALLOW 0
#define BTA_MSE_ACCESS_FORBID 1

struct tBTA_MSE_ACCESS {
  UINT16 mas_session_id;
  tBTA_MSE_OPER oper;
  char* p_path;
  char dev_name[BTA_MSE_DEV_NAME_LEN + 1];
  BD_ADDR bd_addr;
  tBTA_MA_MSG_HANDLE handle;
  UINT8 delete_sts;
};

struct tBTA_MSE_ENABLE {
  UINT8 status;
  UINT8 app_id;
};
struct tBTA_MSE_OPER_CMPL {
  UINT32 obj_size;
  UINT16 mas_session_id;
  tBTA_MSE_OPER operation;
  tBTA_MA_STATUS status;
};
struct tBTA_MSE_MA_OPEN {
  UINT8 mas_instance_id;
  UINT16 mas_session_id;
  char dev_name[BTA_MSE_DEV_NAME_LEN + 1];
  BD_ADDR bd_addr;
};
struct tBTA_MSE_MA_CLOSE {
  tBTA_MA_STATUS status;
  UINT16 mas_session_id;
  UINT8 mas_instance_id;
};
struct tBTA_MSE_NOTIF_REG {
  tBTA_MA_STATUS status;
  UINT16 mas_session_id;
  UINT8 mas_instance_id;
  BOOLEAN notif_status;
  BD_ADDR bd_addr;
};
struct tBTA_MSE_IN_PROG {
  UINT32 read_size;  // bytes so far
  UINT16 mas_session_id;
  UINT16 obj_size;  // bytes in this packet
};
struct tBTA_MSE_SEND_NOTIF {
  tBTA_MA_STATUS status;
  UINT8 mas_instance_id;
  BD_ADDR bd_addr;
};
struct tBTA_MSE_MN_OPEN {
  char dev_name[BTA_MSE_DEV_NAME_LEN + 1];
  BD_ADDR bd_addr;
  UINT8 first_mas_instance_id;
};
struct tBTA_MSE_MN_CLOSE {
  char dev_name[BTA_MSE_DEV_NAME_LEN + 1];
  BD_ADDR bd_addr;
};
struct tBTA_MSE_START_STOP {
  tBTA_MA_STATUS status;
  UINT8 mas_instance_id;
};

union tBTA_MSE {
  tBTA_MSE_ENABLE enable;
  tBTA_MSE_ENABLE disable;
  tBTA_MSE_ACCESS access;
  tBTA_MSE_OPER_CMPL oper_cmpl;
  tBTA_MSE_MA_OPEN ma_open;
  tBTA_MSE_MA_CLOSE ma_close;
  tBTA_MSE_NOTIF_REG set_notif_reg;  // status unused
  tBTA_MSE_NOTIF_REG notif_reg;
  UINT16 update_inbox_session;
  tBTA_MSE_IN_PROG get_msg_in_prog;
  tBTA_MSE_IN_PROG push_msg_in_prog;
  tBTA_MSE_SEND_NOTIF send_notif;
  tBTA_MSE_MN_OPEN mn_open;
  tBTA_MSE_MN_CLOSE mn_close;
  tBTA_MSE_START_STOP start;
  tBTA_MSE_START_STOP stop;
};
typedef void(tBTA_MSE_CBACK)(tBTA_MSE_EVT event, tBTA_MSE* p_data);

// Records the message store fills or reads.
struct tBTA_MSE_MSG_LIST_FILTER_PARAM {
  UINT32 parameter_mask;
  UINT16 max_list_cnt;
  UINT16 list_start_offset;
  UINT8 subject_length;
  UINT8 msg_mask;  // FilterMessageType
  char period_begin[16];
  char period_end[16];
  UINT8 read_status;
  char recipient[256];
  char originator[256];
  UINT8 pri_status;
};
struct tBTA_MSE_MSG_LIST_INFO {
  UINT16 num_of_msg;
  UINT8 mse_time_len;
  char mse_time[17];
  BOOLEAN new_msg;
};
struct tBTA_MSE_MSG_LIST_ENTRY {
  UINT32 refdata;
  UINT32 parameter_mask;
  UINT32 org_msg_size;
  UINT32 attachment_size;
  BOOLEAN text;
  BOOLEAN high_priority;
  BOOLEAN read;
  BOOLEAN sent;
  BOOLEAN is_protected;
  tBTA_MA_MSG_HANDLE msg_handle;
  tBTA_MA_MSG_TYPE type;
  tBTA_MA_RCV_STATUS reception_status;
  char subject[256];
  char date_time[21];
  char sender_name[256];
  char sender_addressing[256];
  char recipient_name[256];
  char recipient_addressing[256];
  char replyto_addressing[256];
};
struct tBTA_MSE_GET_MSG_PARAM {
  UINT8 attachment;
  tBTA_MA_MSG_HANDLE handle;
  tBTA_MA_CHARSET charset;
  UINT8 fraction_request;
};
struct tBTA_MSE_PUSH_MSG_PARAM {
  char* p_folder;
  UINT8 transparent;
  UINT8 retry;
  tBTA_MA_CHARSET charset;
};

// Message-listing attribute bits (parameter_mask).
#define BTA_MA_ML_MASK_SUBJECT 0x0001
#define BTA_MA_ML_MASK_DATETIME 0x0002
#define BTA_MA_ML_MASK_SENDER_NAME 0x0004
#define BTA_MA_ML_MASK_SENDER_ADDR 0x0008
#define BTA_MA_ML_MASK_RECIPIENT_NAME 0x0010
#define BTA_MA_ML_MASK_RECIPIENT_ADDR 0x0020
#define BTA_MA_ML_MASK_TYPE 0x0040
#define BTA_MA_ML_MASK_SIZE 0x0080
#define BTA_MA_ML_MASK_RECEPTION_STATUS 0x0100
#define BTA_MA_ML_MASK_TEXT 0x0200
#define BTA_MA_ML_MASK_ATTACHMENT_SIZE 0x0400
#define BTA_MA_ML_MASK_PRIORITY 0x0800
#define BTA_MA_ML_MASK_READ 0x1000
#define BTA_MA_ML_MASK_SENT 0x2000
#define BTA_MA_ML_MASK_PROTECTED 0x4000
#define BTA_MA_ML_MASK_REPLYTO_ADDR 0x8000

// API.
void BTA_MseEnable(tBTA_MSE_CBACK* p_cback, UINT8 app_id);
void BTA_MseDisable();
void BTA_MseStart(UINT8 mas_inst_id, UINT8 sec_mask, const char* p_service_name, const char* p_root_path,
                  tBTA_MA_MSG_TYPE sup_msg_type);
void BTA_MseStop(UINT8 mas_inst_id);
void BTA_MseClose(UINT8 mas_inst_id);
void BTA_MseMaClose(const BD_ADDR bd_addr, UINT8 mas_inst_id);
void BTA_MseMnClose(const BD_ADDR bd_addr);
void BTA_MseAccessRsp(UINT16 mas_session_id, tBTA_MSE_OPER oper, UINT8 access, const char* p_name);
void BTA_MseUpdateInboxRsp(UINT16 mas_session_id, UINT8 status);
void BTA_MseSetNotifRegRsp(UINT16 mas_session_id, UINT8 status);
void BTA_MseSendNotif(UINT8 mas_inst_id, tBTA_MA_NOTIF_TYPE notif_type, const tBTA_MA_MSG_HANDLE handle,
                      const char* p_folder, const char* p_old_folder, tBTA_MA_MSG_TYPE msg_type,
                      const BD_ADDR p_bd_addr);
void BTA_MseMnAbort(UINT8 mas_inst_id);

// Call-ins: from any task, with the event code the call-out was given.
void bta_mse_ci_get_folder_entry(UINT16 mas_session_id, tBTA_MA_STATUS status, UINT16 evt);
void bta_mse_ci_get_msg_list_info(UINT16 mas_session_id, tBTA_MA_STATUS status, UINT16 evt);
void bta_mse_ci_get_msg_list_entry(UINT16 mas_session_id, tBTA_MA_STATUS status, UINT16 evt);
void bta_mse_ci_get_msg(UINT16 mas_session_id, tBTA_MA_STATUS status, UINT16 filled_buff_size,
                        UINT8 multi_pkt_status, UINT8 frac_deliver_status, UINT16 evt);
void bta_mse_ci_push_msg(UINT16 mas_session_id, tBTA_MA_STATUS status, BOOLEAN last_packet,
                         const tBTA_MA_MSG_HANDLE handle, UINT16 evt);
void bta_mse_ci_set_msg_delete_status(UINT16 mas_session_id, tBTA_MA_STATUS status, UINT16 evt);

// Call-outs, implemented by the message glue (or a test) through the
// hooks below; with none set the asynchronous ones answer failure.
void bta_mse_co_get_folder_entry(UINT16 mas_session_id, const char* p_path, BOOLEAN first_item,
                                 tBTA_FS_DIRENTRY* p_entry, UINT16 evt, UINT8 app_id);
void bta_mse_co_get_msg_list_info(UINT16 mas_session_id, const char* p_path,
                                  const tBTA_MSE_MSG_LIST_FILTER_PARAM* p_filter, tBTA_MSE_MSG_LIST_INFO* p_info,
                                  UINT16 evt, UINT8 app_id);
void bta_mse_co_get_msg_list_entry(UINT16 mas_session_id, const char* p_path,
                                   const tBTA_MSE_MSG_LIST_FILTER_PARAM* p_filter, BOOLEAN first_item,
                                   tBTA_MSE_MSG_LIST_ENTRY* p_entry, UINT16 evt, UINT8 app_id);
void bta_mse_co_get_msg(UINT16 mas_session_id, const tBTA_MSE_GET_MSG_PARAM* p_param, BOOLEAN first_get,
                        UINT16 buf_size, UINT8* p_buf, UINT16 evt, UINT8 app_id);
void bta_mse_co_push_msg(UINT16 mas_session_id, const tBTA_MSE_PUSH_MSG_PARAM* p_param, UINT16 len,
                         const UINT8* p_data, BOOLEAN first, BOOLEAN last, UINT16 evt, UINT8 app_id);
void bta_mse_co_set_msg_delete_status(UINT16 mas_session_id, const tBTA_MA_MSG_HANDLE handle, UINT8 delete_status,
                                      UINT16 evt, UINT8 app_id);
UINT8 bta_mse_co_set_msg_read_status(UINT16 mas_session_id, const tBTA_MA_MSG_HANDLE handle, UINT8 read_status,
                                     UINT8 app_id);
void bta_mse_co_set_folder(UINT16 mas_session_id, const char* p_path, UINT8 app_id);
void bta_mse_co_update_inbox(UINT16 mas_session_id, UINT8 app_id);

struct tBTA_MSE_CO_HOOKS {
  void (*get_folder_entry)(UINT16, const char*, BOOLEAN, tBTA_FS_DIRENTRY*, UINT16, UINT8);
  void (*get_msg_list_info)(UINT16, const char*, const tBTA_MSE_MSG_LIST_FILTER_PARAM*, tBTA_MSE_MSG_LIST_INFO*,
                            UINT16, UINT8);
  void (*get_msg_list_entry)(UINT16, const char*, const tBTA_MSE_MSG_LIST_FILTER_PARAM*, BOOLEAN,
                             tBTA_MSE_MSG_LIST_ENTRY*, UINT16, UINT8);
  void (*get_msg)(UINT16, const tBTA_MSE_GET_MSG_PARAM*, BOOLEAN, UINT16, UINT8*, UINT16, UINT8);
  void (*push_msg)(UINT16, const tBTA_MSE_PUSH_MSG_PARAM*, UINT16, const UINT8*, BOOLEAN, BOOLEAN, UINT16, UINT8);
  void (*set_msg_delete_status)(UINT16, const tBTA_MA_MSG_HANDLE, UINT8, UINT16, UINT8);
  UINT8 (*set_msg_read_status)(UINT16, const tBTA_MA_MSG_HANDLE, UINT8, UINT8);
  void (*set_folder)(UINT16, const char*, UINT8);
  void (*update_inbox)(UINT16, UINT8);
};
void bta_mse_co_set_hooks(const tBTA_MSE_CO_HOOKS* p_hooks);
