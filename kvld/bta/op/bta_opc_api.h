// The object push client's API: push a file to a peer's object push
// server, pull the peer's default card into a folder, or exchange cards.
// Each request finds the peer's service with SDP, connects over L2CAP
// when the record offers a PSM and over RFCOMM otherwise, runs the
// transfer and, with single operations, disconnects afterwards. The API
// only posts messages; the module runs in the stack task.
#pragma once

#include "bta/op/bta_op_api.h"

#ifndef BTA_ID_OPC
#define BTA_ID_OPC 6
#endif

typedef UINT8 tBTA_OPC_STATUS;
#define BTA_OPC_OK 0
#define BTA_OPC_FAIL 1
#define BTA_OPC_NOT_FOUND 2
#define BTA_OPC_NO_PERMISSION 3
#define BTA_OPC_SRV_UNAVAIL 4
#define BTA_OPC_RSP_FORBIDDEN 7
#define BTA_OPC_RSP_NOT_ACCEPTABLE 8

#define BTA_OPC_ENABLE_EVT 0
#define BTA_OPC_OPEN_EVT 1
#define BTA_OPC_PROGRESS_EVT 2
#define BTA_OPC_OBJECT_EVT 3
#define BTA_OPC_OBJECT_PSHD_EVT 4
#define BTA_OPC_CLOSE_EVT 5
#define BTA_OPC_AMP_SWITCH_EVT 6
typedef UINT8 tBTA_OPC_EVT;

struct tBTA_OPC_PROGRESS {
  UINT32 obj_size;
  UINT16 bytes;
  tBTA_OP_OPER operation;
};
struct tBTA_OPC_OBJECT {
  const char* p_name;
  tBTA_OPC_STATUS status;
};
union tBTA_OPC {
  tBTA_OPC_PROGRESS prog;
  tBTA_OPC_OBJECT object;
  tBTA_OPC_STATUS status;  // close
  UINT8 link;              // AMP switch: 5 over BR/EDR, 6 over an AMP controller
};
typedef void(tBTA_OPC_CBACK)(tBTA_OPC_EVT event, tBTA_OPC* p_data);

void BTA_OpcEnable(UINT8 sec_mask, tBTA_OPC_CBACK* p_cback, BOOLEAN single_op, UINT8 srm, UINT8 app_id);
void BTA_OpcDisable();
void BTA_OpcClose();
void BTA_OpcPush(const BD_ADDR bd_addr, tBTA_OP_FMT format, const char* p_name);
void BTA_OpcPullCard(const BD_ADDR bd_addr, const char* p_path);
void BTA_OpcExchCard(const BD_ADDR bd_addr, const char* p_send, const char* p_rcv_path);
void BTA_OpcSetSwitchMode(UINT8 mode);

BOOLEAN bta_opc_is_disabled_state();
BOOLEAN bta_opc_is_idle_state();
// For tests and logs: 0 disabled, 1 idle, 2 waiting for the connection, 3 connected, 4 closing.
UINT8 bta_opc_state();
