// The picture-sharing service's own events, states, message and control
// block, for the service and its tests.
#pragma once

#include "bta/busapp/bta_busapp_api.h"
#include "bta/op/bta_op_api.h"
#include "bta/op/bta_opc_api.h"
#include "platform/gki/gki.h"

// The module id fills the high byte and position gives the rest: 38 << 8 is 0x2600, the
// seventeenth entry 0x2610, so an inserted entry shifts those after it.
enum {
  EVT_DEREG = BTA_ID_BUSAPP << 8,  // 0x2600
  EVT_ACTIVE_CONNECT,
  EVT_DISCONNECT,
  EVT_SEND,
  EVT_ENABLE_SERVER,
  EVT_DISABLE_SERVER,
  EVT_FIND,
  EVT_CONNECT,
  EVT_PUSH_ENABLED,
  EVT_FOUND,
  EVT_SEARCH_CMPL,
  EVT_TOUT_HASH_EX,  // 2000 ms
  EVT_GAP,
  EVT_TOUT_CONNECT_OPS,  // 120000 ms
  EVT_PUSH_CONNECTED,
  // Runs once the push client is asked to close, so the peer can finish sending; the peer closing
  // first stops it.
  EVT_TOUT_DISC_OPS,  // 5000 ms
  EVT_PUSH_CLOSED,    // 0x2610
  EVT_ACCESS_RSP,
};

// The tests compare bta_busapp_state() with plain numbers (1 registered, 3 listening), so the
// order matters.
enum { ST_NONE, ST_REGISTERED, ST_ACTIVE_SEARCH, ST_LISTEN, ST_SEARCH, ST_HASH_EX, ST_W4_CONN, ST_CONNECTED };

#define FL_OPC_TAKEN 0x01
#define FL_OPS_TAKEN 0x02
#define FL_MSG_SENT 0x04
#define FL_MSG_VALID 0x08
#define FL_EIR 0x10
#define FL_DEREG 0x20
#define FL_SEARCH 0x40

// Ordered so that a value up to MOD_ENABLED means no link is up, opening or closing.
#define MOD_UNUSED 0
#define MOD_ENABLED 1
#define MOD_CONNECTING 2
#define MOD_CONNECTED 3
#define MOD_CLOSING 4

struct tBUSAPP_MSG {
  // Stays first, since the mailbox carries messages as BT_HDR pointers.
  BT_HDR hdr;
  UINT8 app_id;
  UINT8 format;
  UINT16 duration;
  BD_ADDR bd_addr;
  INT8 rssi;
  UINT16 gap_handle;
  UINT16 gap_event;
  char name[BTA_BUSAPP_OBJ_NAME_LEN + 1];
};

struct tBUSAPP_CB {
  tBTA_BUSAPP_CBACK* p_cback;
  UINT8 state;
  UINT8 app_id;
  UINT8 sec_mask;
  char app_name[BTA_BUSAPP_NAME_LEN + 1];
  UINT8 app_data[BTA_BUSAPP_DATA_LEN];
  UINT16 app_data_len;
  UINT32 hash;
  UINT16 duration;
  UINT8 flags;
  // saved push client settings
  tBTA_OPC_CBACK* opc_cback;
  UINT8 opc_sec_mask;
  BOOLEAN opc_single_op;
  UINT8 opc_srm;
  UINT8 opc_app_id;
  // saved push server settings
  tBTA_OP_FMT_MASK ops_formats;
  UINT8 ops_sec_mask;
  char ops_name[BTA_OPS_SERVICE_NAME_LEN + 1];
  tBTA_OPS_CBACK* ops_cback;
  UINT8 ops_srm;
  UINT8 ops_app_id;
  UINT8 opc_state;
  UINT8 ops_state;
  UINT16 gap_acceptor;
  UINT16 gap_initiator;
  char peer_name[BTA_BUSAPP_PEER_NAME_LEN + 1];
  BD_ADDR peer_addr;
  char* p_path;
  // Shared by the EVT_TOUT waits, told apart by its event field, so only one can run at a time.
  TIMER_LIST_ENT timer;
  // a push waiting for the client's access answer
  char* p_access_path;
  tBTA_OP_OPER access_oper;
};
extern tBUSAPP_CB bta_busapp_cb;
