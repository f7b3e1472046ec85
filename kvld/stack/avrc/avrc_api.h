// AVRCP: AV/C remote-control frames (pass through, vendor dependent, unit
// and subunit info) over AVCTP connections with PID 0x110E.
#pragma once

#include "stack/avct/avct_api.h"
#include "stack/sdp/sdp_api.h"

#define AVRC_PID 0x110E
#define UUID_SERVCLASS_AV_REM_CTRL_TARGET 0x110C
#define UUID_SERVCLASS_AV_REMOTE_CONTROL 0x110E

// Results beyond AVCTP's.
#define AVRC_SUCCESS 0
#define AVRC_NO_RESOURCES 1
#define AVRC_FAIL 0x10
#define AVRC_BAD_PARAM 0x11

// Control-callback events.
#define AVRC_OPEN_IND_EVT 0
#define AVRC_CLOSE_IND_EVT 1
#define AVRC_CONG_IND_EVT 2
#define AVRC_UNCONG_IND_EVT 3
#define AVRC_BROWSE_OPEN_IND_EVT 4
#define AVRC_BROWSE_CLOSE_IND_EVT 5
#define AVRC_BROWSE_CONG_IND_EVT 6
#define AVRC_BROWSE_UNCONG_IND_EVT 7

// Command types and response codes.
#define AVRC_CMD_CTRL 0x00
#define AVRC_CMD_STATUS 0x01
#define AVRC_RSP_REJ 0x0A
#define AVRC_RSP_IMPL_STBL 0x0C

// Opcodes.
#define AVRC_OP_VENDOR 0x00
#define AVRC_OP_UNIT_INFO 0x30
#define AVRC_OP_SUB_INFO 0x31
#define AVRC_OP_PASS_THRU 0x7C

#define AVRC_ID_VENDOR 0x7E
#define AVRC_SUB_PANEL 9
#define AVRC_SUBTYPE_LEN 4
// Frames go in pool-1 buffers at this offset.
#define AVRC_MSG_OFFSET AVCT_MSG_OFFSET
#define AVRC_CMD_POOL_ID 1

struct tAVRC_PASS_MSG {
  UINT8 ctype;
  UINT8 subunit_type;
  UINT8 subunit_id;
  UINT8 opcode;
  UINT8 op_id;
  UINT8 state;
  UINT8* p_pass_data;
  UINT8 pass_len;
};

struct tAVRC_VENDOR_MSG {
  UINT8 ctype;
  UINT8 subunit_type;
  UINT8 subunit_id;
  UINT8 opcode;
  UINT32 company_id;
  UINT8* p_vendor_data;
  UINT16 vendor_len;
};

struct tAVRC_HDR {
  UINT8 ctype;
  UINT8 subunit_type;
  UINT8 subunit_id;
  UINT8 opcode;
};

struct tAVRC_UNIT_RSP {
  UINT32 company_id;
  UINT8 unit_type;
  UINT8 unit;
};

struct tAVRC_SUB_RSP {
  UINT8 subunit_type[AVRC_SUBTYPE_LEN];
  UINT8 panel;
  UINT8 page;
};

// What the message callback receives (the data pointers point into the
// received buffer, which is freed once the callback returns).
struct tAVRC_MSG {
  tAVRC_HDR hdr;
  union {
    struct {
      UINT8 op_id;
      UINT8 state;
      UINT8* p_pass_data;
      UINT8 pass_len;
    } pass;
    struct {
      UINT32 company_id;
      UINT8* p_vendor_data;
      UINT16 vendor_len;
    } vendor;
    tAVRC_UNIT_RSP unit;
    tAVRC_SUB_RSP sub;
  };
};

typedef void(tAVRC_CTRL_CBACK)(UINT8 handle, UINT8 event, UINT16 result, BD_ADDR* peer_addr);
typedef void(tAVRC_MSG_CBACK)(UINT8 handle, UINT8 label, UINT8 opcode, tAVRC_MSG* p_msg);

struct tAVRC_CONN_CB {
  tAVRC_CTRL_CBACK* p_ctrl_cback;
  tAVRC_MSG_CBACK* p_msg_cback;
  UINT32 company_id;
  UINT8 conn;  // role: AVCT_INT or AVCT_ACP
  UINT8 control;
};

void AVRC_Init();
// Fills an AVRCP record (0x110C target or 0x110E controller) with its
// class, AVCTP protocol list, profile version, the categories as its
// supported features, the names given and the public browse group.
// AVRC_BAD_PARAM for another UUID.
UINT16 AVRC_AddRecord(UINT16 service_uuid, const char* p_service_name, const char* p_provider_name, UINT16 categories,
                      UINT32 sdp_handle);
UINT8 AVRC_SetTraceLevel(UINT8 new_level);
UINT16 AVRC_Open(UINT8* p_handle, const tAVRC_CONN_CB* p_ccb, const BD_ADDR peer_addr);
UINT16 AVRC_Close(UINT8 handle);
UINT16 AVRC_PassCmd(UINT8 handle, UINT8 label, tAVRC_PASS_MSG* p_msg);
UINT16 AVRC_PassRsp(UINT8 handle, UINT8 label, tAVRC_PASS_MSG* p_msg);
UINT16 AVRC_VendorCmd(UINT8 handle, UINT8 label, const tAVRC_VENDOR_MSG* p_msg);
UINT16 AVRC_VendorRsp(UINT8 handle, UINT8 label, const tAVRC_VENDOR_MSG* p_msg);
UINT16 AVRC_UnitCmd(UINT8 handle, UINT8 label);
UINT16 AVRC_SubCmd(UINT8 handle, UINT8 label, UINT8 page);
UINT16 AVRC_MsgReq(UINT8 handle, UINT8 label, UINT8 ctype, BT_HDR* p_pkt);

// Service records and discovery of the peer's.
#define AVRC_NUM_ATTR 6
#define ATTR_ID_SUPPORTED_FEATURES 0x0311
#define ATTR_ID_PROVIDER_NAME 0x0102
#define UUID_PROTOCOL_AVCTP 0x0017

struct tAVRC_SDP_DB_PARAMS {
  UINT32 db_len;
  tSDP_DISC_DATABASE* p_db;
  UINT16 num_attr;
  UINT16* p_attrs;
};

typedef void(tAVRC_FIND_CBACK)(UINT16 status);

UINT16 AVRC_AddRecord(UINT16 service_uuid, const char* p_service_name, const char* p_provider_name, UINT16 categories,
                      UINT32 sdp_handle);
UINT16 AVRC_FindService(UINT16 service_uuid, const BD_ADDR bd_addr, tAVRC_SDP_DB_PARAMS* p_db,
                        tAVRC_FIND_CBACK* p_cback);
