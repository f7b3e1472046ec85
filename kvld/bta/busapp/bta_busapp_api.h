// The picture-sharing service: two handsets running the same sharing
// application find each other by a hash of the application's name in
// their extended inquiry response, prove it to each other over a small
// GAP channel, then exchange pictures over object push both ways. The
// service borrows the object push client and server for the time of a
// share and gives them back afterwards.
#pragma once

#include "platform/gki/bt_types.h"

#ifndef BTA_ID_BUSAPP
#define BTA_ID_BUSAPP 38
#endif

#define BTA_BUSAPP_NAME_LEN 64
#define BTA_BUSAPP_DATA_LEN 64
#define BTA_BUSAPP_PEER_NAME_LEN 247
#define BTA_BUSAPP_OBJ_NAME_LEN 255

// Results of the API.
#define BTA_BUSAPP_OK 0
#define BTA_BUSAPP_REFUSED 1
#define BTA_BUSAPP_NO_BUF 2

// Callback events.
#define BTA_BUSAPP_SERVER_READY_EVT 0
#define BTA_BUSAPP_SEARCH_START_EVT 1
#define BTA_BUSAPP_FOUND_EVT 2
#define BTA_BUSAPP_SEARCH_COMP_EVT 3
#define BTA_BUSAPP_CONNECTING_EVT 4
#define BTA_BUSAPP_CONNECTED_EVT 5
#define BTA_BUSAPP_DISCONNECTED_EVT 6
#define BTA_BUSAPP_TX_PROGRESS_EVT 7
#define BTA_BUSAPP_RX_PROGRESS_EVT 8
#define BTA_BUSAPP_TX_MOVE_CH_EVT 9
#define BTA_BUSAPP_RX_MOVE_CH_EVT 10
#define BTA_BUSAPP_OBJ_SENT_EVT 11
#define BTA_BUSAPP_OBJ_RCVD_EVT 12
#define BTA_BUSAPP_ERROR_EVT 13
#define BTA_BUSAPP_APP_DATA_EVT 14
// A push from the peer waits for the client's answer (BTA_BusAppAccessRsp):
// the hash that found the peer is public, so it proves nothing about who
// sends; the client decides as it does for any object push.
#define BTA_BUSAPP_ACCESS_EVT 15

#define BTA_BUSAPP_ERR_INTERNAL 3
#define BTA_BUSAPP_ERR_HASH 4

struct tBTA_BUSAPP_PEER {
  char name[BTA_BUSAPP_PEER_NAME_LEN + 1];
  BD_ADDR bd_addr;
  INT8 rssi;
};
struct tBTA_BUSAPP_PROGRESS {
  UINT32 obj_size;
  UINT16 bytes;
  UINT8 operation;
};
struct tBTA_BUSAPP_OBJ {
  char name[BTA_BUSAPP_NAME_LEN + 1];
  UINT8 status;
};
struct tBTA_BUSAPP_APP_DATA {
  UINT16 len;
  const UINT8* p_data;
};
struct tBTA_BUSAPP_ACCESS {
  const char* p_name;  // the object's name as the peer gave it
  const char* p_path;  // where it would be stored
  UINT32 size;
  BD_ADDR bd_addr;
};
union tBTA_BUSAPP {
  tBTA_BUSAPP_PEER peer;
  tBTA_BUSAPP_PROGRESS prog;
  UINT8 move_ch;
  tBTA_BUSAPP_OBJ obj;
  UINT8 reason;
  tBTA_BUSAPP_APP_DATA app_data;
  tBTA_BUSAPP_ACCESS access;
};
typedef void(tBTA_BUSAPP_CBACK)(UINT8 event, tBTA_BUSAPP* p_data);

// Settings that must match on every handset that is to find the others.
extern UINT32 bta_busapp_hash_initval;

UINT8 BTA_BusAppRegister(UINT8 app_id, tBTA_BUSAPP_CBACK* p_cback, const char* p_name, const char* p_path,
                         UINT8 sec_mask);
UINT8 BTA_BusAppDeregister(UINT8 app_id);
UINT8 BTA_BusAppActiveConnect(UINT8 app_id, UINT16 duration_sec);
UINT8 BTA_BusAppDisconnect(UINT8 app_id);
UINT8 BTA_BusAppSendObject(UINT8 app_id, UINT8 format, const char* p_name);
UINT8 BTA_BusAppEnableServer(UINT8 app_id);
UINT8 BTA_BusAppDisableServer(UINT8 app_id);
UINT8 BTA_BusAppFindDevices(UINT8 app_id, UINT16 duration_sec);
UINT8 BTA_BusAppConnect(UINT8 app_id, const BD_ADDR bd_addr);
UINT8 BTA_BusAppSetAppInfo(UINT8 app_id, const UINT8* p_data, UINT16 len);
// The answer to BTA_BUSAPP_ACCESS_EVT: 0 store the object, else refuse.
UINT8 BTA_BusAppAccessRsp(UINT8 app_id, UINT8 access);

// The published lookup2 hash, and the service's hash of a name.
UINT32 bta_busapp_calculate_hash(UINT32 initval, const UINT8* p_key, UINT32 length);
UINT32 bta_busapp_get_hash(const char* p_name);
// The check of a manufacturer-specific EIR element against a hash.
BOOLEAN bta_busapp_search_zntv_aware(const UINT8* p_data, UINT8 len, UINT32 hash);
// A find-and-connect message: its bytes into p_out (at least 77), the length.
UINT16 bta_busapp_build_fc_msg(UINT8* p_out, UINT8 type, UINT32 hash, const UINT8* p_app, UINT16 app_len);
// The check of a received message: TRUE when the hash is ours; the peer's
// application data (limited to 64 bytes and what arrived) in *pp_app.
BOOLEAN bta_busapp_parse_fc_msg(const UINT8* p, UINT16 len, UINT8 expected_type, UINT32 hash, BOOLEAN* p_counts,
                                const UINT8** pp_app, UINT16* p_app_len);
UINT8 bta_busapp_state();
