// The message access server glue: the handset's messaging application
// (sub-system SUB_MSE, one client) starts and stops message access
// instances and serves every folder, listing, message, push and status
// change the module asks for. The module's events reach the client from
// the stack task; the client's answers (the client interface's thread)
// become the module's call-ins. The call-outs that ask the client live
// in adaptation/bta_co/bta_mse_co.cc and share this glue's session slots
// under its one lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "bta/ma/bta_mse_api.h"

// Messages of SUB_MSE: KVLIF_MSE_* of the client interface's ids that the
// daemon's trace does not name (kvl_if_msg.h). Two payloads of theirs:
// - KVLIF_MSE_ACCESS_RSP, the client's decision on an access request:
//   [0..3] session id; [4] operation; [5] access, non-zero grants (6 bytes).
// - KVLIF_MSE_ACCESS_EVT, a peer asks for an operation, a notification
//   registration or an inbox update: [0..3] session id; [4] operation
//   (tBTA_MSE_OPER); [5..10] peer address; [11..42] peer name; [43..50]
//   message handle; [51] delete or notification status; [52..563] folder
//   (564 bytes).

#define BTAPP_MSE_NUM_SESSIONS 10
#define BTAPP_MSE_NUM_INSTANCES 5
#define BTAPP_MSE_NAME_LEN 50
#define BTAPP_MSE_PATH_LEN 512
#define BTAPP_MSE_TIME_LEN 17
// Pushed messages are collected in this folder (a device path), one file
// each, named from the time with a counter for pushes in the same second.
#define BTAPP_MSE_MSG_DIR "/data"

#define BTAPP_MSE_ST_FREE 0
#define BTAPP_MSE_ST_STARTING 1
#define BTAPP_MSE_ST_STARTED 2
#define BTAPP_MSE_ST_WAIT_ENABLE 6

struct tBTAPP_MSE_SESSION {
  int32_t in_use;
  UINT16 session_id;
  UINT8 instance_id;
  BD_ADDR bd_addr;
  char dev_name[BTA_MSE_DEV_NAME_LEN + 1];
  // The access request the client has not answered yet (operation + 1; 0
  // none).
  UINT8 access_oper;
  // Folder entry.
  tBTA_FS_DIRENTRY* p_fentry;
  char fentry_path[BTAPP_MSE_PATH_LEN];
  UINT16 fentry_evt;
  // Message-listing info and entry.
  tBTA_MSE_MSG_LIST_INFO* p_ml_info;
  UINT16 ml_info_evt;
  tBTA_MSE_MSG_LIST_ENTRY* p_ml_entry;
  UINT16 ml_entry_evt;
  // Get message: the module's buffer until the client's answer, then the
  // client's file read block by block.
  tBTA_MSE_GET_MSG_PARAM get_param;
  UINT16 get_buf_size;
  UINT8* p_get_buf;
  UINT16 get_evt;
  int get_fd = -1;
  char get_file[BTAPP_MSE_PATH_LEN];
  // Push message: the file the daemon collects the packets in.
  int push_fd = -1;
  char push_file[BTAPP_MSE_PATH_LEN];
  char push_folder[BTAPP_MSE_PATH_LEN];
  tBTA_MSE_PUSH_MSG_PARAM push_param;
  UINT16 push_evt;
  bool push_pending;
  UINT16 del_evt;
  bool del_pending;
};

struct tBTAPP_MSE_INSTANCE {
  int32_t state;
  UINT8 instance_id;
  char name[BTAPP_MSE_NAME_LEN];
  char root[BTAPP_MSE_PATH_LEN];
  UINT8 msg_types;
};

struct tBTAPP_MSE_CB {
  int32_t enabled;
  tBTAPP_MSE_SESSION sessions[BTAPP_MSE_NUM_SESSIONS];
  tBTAPP_MSE_INSTANCE instances[BTAPP_MSE_NUM_INSTANCES];
  int32_t handle;
};
extern tBTAPP_MSE_CB btapp_mse_cb;
// Serialises every handler and call-out over btapp_mse_cb.
std::mutex& btapp_mse_lock();

void btapp_mse_init();
void btapp_mse_disable();
void kvl_if_mse_ctrl_callback(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void btapp_mse_callback(tBTA_MSE_EVT event, tBTA_MSE* p_data);

UINT8 btapp_kvlif_msetype_to_bta_msetype(UINT8 t);
UINT8 btapp_bta_msetype_to_kvlif_msetype(UINT8 t);

// Shared with the call-outs, called with the lock held.
tBTAPP_MSE_SESSION* btapp_mse_find_session(UINT16 session_id);
void btapp_mse_send(uint16_t id, const uint8_t* p, uint16_t len);
// Reads one block of the session's get-message file into its buffer and
// answers the module: closes the file at its end (the file is the
// client's and stays).
void btapp_mse_read_block(tBTAPP_MSE_SESSION& s, UINT16 buf_size, UINT8* p_buf, UINT16 evt);
void btapp_mse_close_files(tBTAPP_MSE_SESSION& s);

// The call-outs of adaptation/bta_co/bta_mse_co.cc, installed by
// btapp_mse_init.
const tBTA_MSE_CO_HOOKS* btapp_mse_co_hooks();
