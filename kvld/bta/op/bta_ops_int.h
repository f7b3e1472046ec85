// The object push server's control block, messages and actions.
#pragma once

#include "bta/fs/bta_fs_api.h"
#include "bta/fs/bta_obx_msg.h"
#include "bta/op/bta_op_api.h"
#include "stack/obex/obx_api.h"

// The low byte of an id picks its row in bta_ops_st_tbl, so the ids up to BTA_OPS_CLOSE_CMPL_EVT
// must keep the order of the table: BTA_OPS_OBX_PUT_EVT is 0x070A and lands on row 10. The six OBX
// ids must also stay adjacent, because ignore() finds the events that carry a packet by a range
// test.
enum {
  BTA_OPS_API_DISABLE_EVT = BTA_ID_OPS << 8,  // 0x0700
  BTA_OPS_API_ACCESSRSP_EVT,
  BTA_OPS_API_CLOSE_EVT,
  BTA_OPS_CI_OPEN_EVT,
  BTA_OPS_CI_WRITE_EVT,
  BTA_OPS_CI_READ_EVT,
  BTA_OPS_OBX_CONN_EVT,
  BTA_OPS_OBX_DISC_EVT,
  BTA_OPS_OBX_ABORT_EVT,
  BTA_OPS_OBX_CLOSE_EVT,
  BTA_OPS_OBX_PUT_EVT,
  BTA_OPS_OBX_GET_EVT,
  BTA_OPS_CLOSE_CMPL_EVT,
  // From here on the ids have no table row; bta_ops_hdl_event handles them before it turns to the
  // state machine.
  BTA_OPS_API_ENABLE_EVT,  // 0x070D
  BTA_OPS_AMP_EVT,
  BTA_OPS_BREDR_EVT,
};
// Stops the build when an id is added or dropped above, which would shift the rows.
static_assert(BTA_OPS_BREDR_EVT == 0x070F);

// The values are the table's columns. Idle is 0, so a zeroed control block is idle and runs no
// table action until an enable arrives.
enum { BTA_OPS_IDLE_ST = 0, BTA_OPS_LISTEN_ST, BTA_OPS_CONN_ST, BTA_OPS_CLOSING_ST };

#define OPS_OP_NONE 0
#define OPS_OP_PULL_OBJ 1
#define OPS_OP_PUSH_OBJ 2

struct tBTA_OPS_API_ENABLE {
  BT_HDR hdr;
  tBTA_OPS_CBACK* p_cback;
  char servicename[BTA_OPS_SERVICE_NAME_LEN + 1];
  UINT8 sec_mask;
  tBTA_OP_FMT_MASK formats;
  UINT8 srm;
  UINT8 app_id;
  BOOLEAN is_restore;
};
// The name lies in the same buffer as the record, so p_name is valid only as long as the message
// is.
struct tBTA_OPS_API_ACCESSRSP {
  BT_HDR hdr;
  char* p_name;  // behind the record: at most max path + 1 characters (longer than a path: refused)
  tBTA_OP_OPER oper;
  tBTA_OP_ACCESS access;
};
typedef tBTA_OBX_MSG tBTA_OPS_OBX_EVT;
// One view over the different messages; hdr.event tells which member applies.
union tBTA_OPS_DATA {
  BT_HDR hdr;
  tBTA_OPS_API_ENABLE api_enable;
  tBTA_OPS_API_ACCESSRSP api_access;
  tBTA_OPS_OBX_EVT obx_evt;
  tBTA_FS_CI_OPEN_EVT open_evt;
  tBTA_FS_CI_READ_EVT read_evt;
  tBTA_FS_CI_WRITE_EVT write_evt;
};

struct tBTA_OPS_CB {
  tBTA_OPS_CBACK* p_cback;
  char* p_name;  // second part of the path buffer
  char* p_path;
  BT_HDR* p_pkt;
  UINT8* p_start;
  UINT16 offset;
  UINT16 bytes;
  BOOLEAN final_pkt;
  UINT32 sdp_handle;
  UINT32 file_length;
  // -1 when no file is open, since 0 is a valid descriptor.
  int fd;
  BD_ADDR bd_addr;
  tOBX_HANDLE obx_handle;
  UINT16 peer_mtu;
  UINT16 psm;
  UINT8 srm;
  UINT8 scn;
  tBTA_OP_FMT_MASK formats;
  UINT8 state;
  tBTA_OP_FMT obj_fmt;
  UINT8 obx_oper;
  UINT8 app_id;
  tBTA_OP_OPER acc_active;
  BOOLEAN cout_active;
  BOOLEAN aborting;
  // 0 after a busy report or with no connection, 1 after idle, 2 while on AMP.
  UINT8 pm_state;
  UINT8 sec_mask;
  char servicename[BTA_OPS_SERVICE_NAME_LEN + 1];
};
extern tBTA_OPS_CB bta_ops_cb;

BOOLEAN bta_ops_hdl_event(BT_HDR* p_msg);
void bta_ops_sm_execute(tBTA_OPS_CB* p_cb, UINT16 event, tBTA_OPS_DATA* p_data);
void bta_ops_obx_cback(tOBX_HANDLE handle, tOBX_EVENT event, tOBX_EVT_PARAM param, BT_HDR* p_pkt);
// Takes its own message type and is called directly, not through the table.
void bta_ops_enable(tBTA_OPS_CB* p_cb, tBTA_OPS_API_ENABLE* p_data);
void bta_ops_clean_getput(tBTA_OPS_CB* p_cb, BOOLEAN is_aborted);

void bta_ops_api_disable(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_api_accessrsp(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_api_close(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_ci_write(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_ci_read(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_ci_open(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_obx_connect(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_obx_disc(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_obx_close(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_obx_abort(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_obx_put(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_obx_get(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
void bta_ops_close_complete(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data);
