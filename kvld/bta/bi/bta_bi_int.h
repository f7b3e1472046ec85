// The imaging client's and server's control blocks, messages and the
// routines the two share.
#pragma once

#include "bta/bi/bta_bi_api.h"
#include "bta/sys/bta_sys.h"

enum {
  BTA_BIC_API_REGISTER_EVT = BTA_ID_BIC << 8,  // 0xD00
  BTA_BIC_API_DEREGISTER_EVT,
  BTA_BIC_CI_WRITE_EVT,
  BTA_BIC_CI_READ_EVT,
  BTA_BIC_CI_OPEN_EVT,
  BTA_BIC_API_REQUEST_EVT,
  BTA_BIC_API_CLOSE_EVT,
  BTA_BIC_BI_EVT,
  BTA_BIC_CONN_EVT,
  BTA_BIC_CLOSED_EVT,  // 0xD09
};
#define BTA_BIS_EVT_BIT 0x10
enum {
  BTA_BIS_CI_WRITE_EVT = (BTA_ID_BIC << 8) | 0x11,
  BTA_BIS_CI_READ_EVT,
  BTA_BIS_CI_OPEN_EVT,
  BTA_BIS_DISABLE_EVT,
  BTA_BIS_API_CLOSE_EVT,
  BTA_BIS_API_GET_RSP_EVT,
  BTA_BIS_BI_EVT,
  BTA_BIS_CONN_EVT,
  BTA_BIS_CLOSED_EVT,  // 0xD19
};

// States.
#define BTA_BIC_NONE_ST 0
#define BTA_BIC_IDLE_ST 1
#define BTA_BIC_W4_CONN_ST 2
#define BTA_BIC_CONNECTED_ST 3
#define BTA_BIC_CLOSING_ST 4
#define BTA_BIS_STOPPED_ST 0
#define BTA_BIS_LISTEN_ST 1
#define BTA_BIS_CONNECTED_ST 2

// is_state of the client.
#define BTA_BIC_IS_NONE 0
#define BTA_BIC_IS_STARTING 1
#define BTA_BIC_IS_FAILED 2
#define BTA_BIC_IS_UP 3

// Engine events the server's callback adds for the client (beyond the
// engine's own numbers): the server registered, the server gone.
#define BTA_BIC_BI_IS_UP 0x40
#define BTA_BIC_BI_IS_DOWN 0x41

struct tBTA_BIC_REG {
  tBTA_BIC_CBACK* p_cback;
  UINT8 app_id;
};

struct tBTA_BIC_CB {
  tBTA_BIC_REG reg[BTA_BIC_NUM_REG];
  tBTA_BIC_REG* p_active;
  void* p_evt_data;  // the GET's event record
  void* p_xml;       // the object behind it (operations 1 to 3)
  UINT32 obj_size;
  int fd;
  UINT16 file_evt;
  UINT8 service;
  UINT8 op;
  UINT8 bip_handle;
  UINT8 state;
  UINT8 dereg_pending;
  UINT8 sec_mask;
  UINT8 ref_service_id[BIP_SERVICE_ID_SIZE];
  UINT8 close_status;
  UINT8 evt_kind;
  UINT8 is_state;
  BOOLEAN registered;  // the module is known to the framework
};
extern tBTA_BIC_CB bta_bic_cb;

struct tBTA_BIS_CB {
  tBTA_BIS_CBACK* p_cback;
  UINT32 obj_size;
  UINT16 file_evt;
  UINT16 ci_base;
  UINT16 kind;  // 0x20 referenced objects, 0x40 archive
  UINT8 bip_handle;
  UINT8 state;
  UINT8 scn;
  UINT8 app_id;
};
extern tBTA_BIS_CB bta_bis_cb;

// Messages.
struct tBTA_BIC_API_REG_MSG {
  BT_HDR hdr;
  tBTA_BIC_CBACK* p_cback;
  UINT8 app_id;
};
struct tBTA_BIC_HANDLE_MSG {
  BT_HDR hdr;
  UINT8 handle;
};
struct tBTA_BIC_API_REQ {
  BT_HDR hdr;
  UINT8 handle;
  UINT8 service;
  UINT8 scn;
  UINT8 op;
  UINT8 sec_mask;
  BD_ADDR bd_addr;
  tBTA_BIS_CBACK* p_bis_cback;
  tBIP_IMAGE_DESC desc;
  char name[BTA_BIC_PATH_LEN + 1];
  char path[BTA_BIC_PATH_LEN + 1];
  char img_handle[BIP_HANDLE_SIZE];
  UINT8 password[16];
  UINT8 password_len;
  UINT8 userid[30];
  UINT8 userid_len;
};
// An engine event with its own copy of the data (behind the message).
struct tBTA_BI_EVT_MSG {
  BT_HDR hdr;
  void* p_data;
  UINT8 bi_evt;
  UINT8 status;
  UINT8 cb_evt;  // the server: the callback event, 0xFF for none
};
struct tBTA_BIS_GET_RSP_MSG {
  BT_HDR hdr;
  UINT8 handle;
  UINT8 op;
  UINT8 status;
  char name[BTA_BIC_PATH_LEN + 1];
};

BOOLEAN bta_bic_hdl_event(BT_HDR* p_msg);
void bta_bic_ip_cback(UINT8 event, void* p_data, UINT8 status);
// A copy of an engine event's data with its lists, in a message of the
// given event code; null without a buffer.
tBTA_BI_EVT_MSG* bta_bi_copy_evt(UINT16 msg_evt, UINT8 bi_evt, const void* p_data, UINT8 status);

// Server side (started by the client).
void bta_bis_start_is(tBTA_BIC_CB* p_bic, tBTA_BIS_CBACK* p_cback);
void bta_bis_int_event(BT_HDR* p_msg);
void bta_bi_is_cback(UINT8 event, void* p_data, UINT8 status);

// The engine's file call-outs (both roles).
void bta_bi_open(const char* p_path, UINT16 flags, UINT32 size, UINT16 event, UINT8 app_id);
void bta_bi_close(INT32 fd, UINT8 app_id);
void bta_bi_read(INT32 fd, UINT8* p_data, UINT16 size, UINT16 event, UINT8 app_id);
void bta_bi_write(INT32 fd, const UINT8* p_data, UINT16 len, UINT16 event, UINT8 app_id);
void bta_bi_seek(INT32 fd, INT32 offset, UINT8 origin, UINT8 app_id);
