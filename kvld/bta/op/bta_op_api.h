// The object push server's API: a peer pushes objects (business cards,
// calendar entries, notes, messages, or any file when allowed) to the
// handset and pulls the owner's default business card. For every push and
// pull the client is asked through an access event and answers with the
// full path to store under or read from. The API only posts messages; the
// module runs in the stack task and calls the client's callback there.
#pragma once

#include "bta/fs/bta_fs_api.h"
#include "platform/gki/gki.h"

#ifndef BTA_ID_OPS
#define BTA_ID_OPS 7
#endif

// Object formats.
typedef UINT8 tBTA_OP_FMT;
#define BTA_OP_VCARD21_FMT 1
#define BTA_OP_VCARD30_FMT 2
#define BTA_OP_VCAL_FMT 3
#define BTA_OP_ICAL_FMT 4
#define BTA_OP_VNOTE_FMT 5
#define BTA_OP_VMSG_FMT 6
#define BTA_OP_OTHER_FMT 0xFF

// Supported-format mask: bit n-1 for format n, 0x40 any other type.
typedef UINT8 tBTA_OP_FMT_MASK;
#define BTA_OP_VCARD21_MASK 0x01
#define BTA_OP_VCARD30_MASK 0x02
#define BTA_OP_VCAL_MASK 0x04
#define BTA_OP_ICAL_MASK 0x08
#define BTA_OP_VNOTE_MASK 0x10
#define BTA_OP_VMSG_MASK 0x20
#define BTA_OP_ANY_MASK 0x40

typedef UINT8 tBTA_OP_OPER;
#define BTA_OP_OPER_PUSH 1
#define BTA_OP_OPER_PULL 2

typedef UINT8 tBTA_OP_ACCESS;
#define BTA_OP_ACCESS_ALLOW 0
#define BTA_OP_ACCESS_FORBID 1
#define BTA_OP_ACCESS_NONSUP 2

#define BTA_OPS_ENABLE_EVT 0
#define BTA_OPS_OPEN_EVT 1
#define BTA_OPS_PROGRESS_EVT 2
#define BTA_OPS_OBJECT_EVT 3
#define BTA_OPS_CLOSE_EVT 4
#define BTA_OPS_ACCESS_EVT 5
#define BTA_OPS_AMP_SWITCH_EVT 6
typedef UINT8 tBTA_OPS_EVT;

#define BTA_OPS_OK 0
#define BTA_OPS_FAIL 1

#define BTA_OPS_SERVICE_NAME_LEN 35
#define BTA_OPS_DEV_NAME_LEN 248

struct tBTA_OPS_PROGRESS {
  UINT32 obj_size;  // 0xFFFFFFFF when not known
  UINT16 bytes;
  tBTA_OP_OPER operation;
};
struct tBTA_OPS_OBJECT {
  const char* p_name;  // as the peer named it
  tBTA_OP_FMT format;
};
struct tBTA_OPS_ACCESS {
  const char* p_name;  // empty for a pull
  const char* p_type;  // the push's Type header text, or none
  UINT32 size;
  char dev_name[BTA_OPS_DEV_NAME_LEN + 1];
  BD_ADDR bd_addr;
  tBTA_OP_OPER oper;
  tBTA_OP_FMT format;
};
union tBTA_OPS {
  UINT8 status;  // enable: BTA_OPS_FAIL when the server could not start
  BD_ADDR bd_addr;
  tBTA_OPS_PROGRESS prog;
  tBTA_OPS_OBJECT object;
  tBTA_OPS_ACCESS access;
  UINT8 link;  // AMP switch: 1 over BR/EDR, 2 over an AMP controller
};
typedef void(tBTA_OPS_CBACK)(tBTA_OPS_EVT event, tBTA_OPS* p_data);

void BTA_OpsEnable(UINT8 sec_mask, tBTA_OP_FMT_MASK formats, const char* p_service_name, tBTA_OPS_CBACK* p_cback,
                   UINT8 srm, UINT8 app_id);
void BTA_OpsDisable();
void BTA_OpsClose();
// p_name: where a pushed object is stored, or where the default card is
// read; none gives an empty path.
void BTA_OpsAccessRsp(tBTA_OP_OPER oper, tBTA_OP_ACCESS access, const char* p_name);

// The format of a pushed object's name by its extension, 0 when formats
// does not allow it.
tBTA_OP_FMT bta_ops_fmt_supported(const char* p_name, tBTA_OP_FMT_MASK formats);

// Internal interface of the picture-sharing service (stack task).
BOOLEAN bta_ops_is_idle_state();
BOOLEAN bta_ops_is_listen_state();
// For tests and logs: the state (0 idle, 1 listen, 2 connected, 3
// closing), the OBEX server handle, the RFCOMM channel and the L2CAP PSM.
UINT8 bta_ops_state();
UINT16 bta_ops_obx_handle();
UINT8 bta_ops_scn();
UINT16 bta_ops_psm();
