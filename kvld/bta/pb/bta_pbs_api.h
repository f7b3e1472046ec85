// The phonebook access server: read access for a car kit to the
// handset's phonebook and call histories over OBEX, one session at a
// time, with optional OBEX authentication. The phonebook itself lives
// behind the call-outs of bta_pbs_co.h, which answer through the call-ins
// declared here; the application answers authentication and access
// requests and receives the events.
#pragma once

#include "platform/gki/bt_types.h"

#define BTA_ID_PBS 24

// Operations.
typedef UINT8 tBTA_PBS_OPER;
#define BTA_PBS_OPER_NONE 0
#define BTA_PBS_OPER_PULL_PB 1
#define BTA_PBS_OPER_SET_PB 2
#define BTA_PBS_OPER_PULL_VCARD_LIST 3
#define BTA_PBS_OPER_PULL_VCARD_ENTRY 4

// The phonebook object in hand.
typedef UINT8 tBTA_PBS_OBJ_TYPE;
#define BTA_PBS_NONE_OBJ 0
#define BTA_PBS_PB_OBJ 1
#define BTA_PBS_ICH_OBJ 2
#define BTA_PBS_OCH_OBJ 3
#define BTA_PBS_MCH_OBJ 4
#define BTA_PBS_CCH_OBJ 5

// Access answers.
typedef UINT8 tBTA_PBS_ACCESS_TYPE;
#define BTA_PBS_ACCESS_ALLOW 0
#define BTA_PBS_ACCESS_FORBID 1

// Status of the call-ins.
typedef UINT16 tBTA_PBS_CO_STATUS;
#define BTA_PBS_CO_OK 0
#define BTA_PBS_CO_FAIL 1
#define BTA_PBS_CO_DENIED 2
#define BTA_PBS_CO_BAD_PATH 5

#define BTA_PBS_SERVICE_NAME_LEN 35
#define BTA_PBS_REALM_LEN 30
#define BTA_PBS_PASSWORD_LEN 16
#define BTA_PBS_USERID_LEN 30
#define BTA_PBS_DEV_NAME_LEN 248
#define BTA_PBS_MAX_SEARCH_VALUE_LEN 64
#define BTA_PBS_MAX_HANDLE_LEN 64
#define BTA_PBS_MAX_NAME_LEN 128

// Callback events.
typedef UINT8 tBTA_PBS_EVT;
#define BTA_PBS_ENABLE_EVT 0
#define BTA_PBS_OPEN_EVT 1
#define BTA_PBS_CLOSE_EVT 2
#define BTA_PBS_AUTH_EVT 3
#define BTA_PBS_ACCESS_EVT 4
#define BTA_PBS_OPER_CMPL_EVT 5

struct tBTA_PBS_OPEN {
  char dev_name[BTA_PBS_DEV_NAME_LEN + 1];
  BD_ADDR bd_addr;
};
struct tBTA_PBS_AUTH {
  UINT8* p_userid;  // the peer's user id, or none
  UINT8 userid_len;
  BOOLEAN userid_required;
};
struct tBTA_PBS_ACCESS {
  const char* p_name;  // full path of the object or folder
  char dev_name[BTA_PBS_DEV_NAME_LEN + 1];
  tBTA_PBS_OPER oper;
  BD_ADDR bd_addr;
};
struct tBTA_PBS_OBJECT {
  const char* p_name;  // full path
  tBTA_PBS_OPER operation;
  UINT8 status;  // 0 done, 1 failed or aborted
};
union tBTA_PBS {
  tBTA_PBS_OPEN open;
  tBTA_PBS_AUTH auth;
  tBTA_PBS_ACCESS access;
  tBTA_PBS_OBJECT obj;
};
typedef void(tBTA_PBS_CBACK)(tBTA_PBS_EVT event, tBTA_PBS* p_data);

// Configuration.
struct tBTA_PBS_CFG {
  UINT8 realm_charset;
  BOOLEAN userid_req;  // the OBEX server's authentication option
  UINT8 unused;
  UINT8 supported_repositories;  // bit 0 the local phonebook, bit 1 the SIM card
};
extern const tBTA_PBS_CFG* p_bta_pbs_cfg;

// Application parameters of a phonebook or vCard pull.
struct tBTA_PBS_PULLPB_APP_PARAMS {
  UINT32 filter;
  UINT8 format;  // 0 vCard 2.1, 1 vCard 3.0
  UINT16 max_count;
  UINT16 start_offset;
};
// Application parameters of a listing.
struct tBTA_PBS_VCARDLIST_APP_PARAMS {
  UINT8 order;        // 0 indexed, 1 alphabetical, 2 phonetical
  UINT8 search_attr;  // 0 name, 1 number, 2 sound
  UINT8 search_value[BTA_PBS_MAX_SEARCH_VALUE_LEN];
  UINT16 search_len;
  UINT16 max_count;
  UINT16 start_offset;
};
// One entry of a listing, as the listing call-out fills it (each field
// NUL-terminated within its size).
struct tBTA_PBS_VCARDLIST {
  UINT8 handle[BTA_PBS_MAX_HANDLE_LEN];
  UINT8 name[BTA_PBS_MAX_NAME_LEN];
};

// API: each call posts one message to the stack task, nothing when no
// buffer is free.
void BTA_PbsEnable(UINT8 sec_mask, const char* p_service_name, const char* p_root_path, BOOLEAN authenticate,
                   UINT8 realm_len, const UINT8* p_realm, tBTA_PBS_CBACK* p_cback, UINT8 app_id);
void BTA_PbsDisable();
void BTA_PbsClose();
// The password (at most 16 bytes kept) and user id (at most 30).
void BTA_PbsAuthRsp(const char* p_password, const char* p_userid);
void BTA_PbsAccessRsp(tBTA_PBS_OPER oper, tBTA_PBS_ACCESS_TYPE access, const char* p_name);

// Call-ins (any thread).
void bta_pbs_ci_open(int fd, tBTA_PBS_CO_STATUS status, UINT32 file_size);
void bta_pbs_ci_read(int fd, UINT16 num_bytes_read, tBTA_PBS_CO_STATUS status, BOOLEAN final);
void bta_pbs_ci_getvlist(tBTA_PBS_CO_STATUS status, BOOLEAN final);

// The server's state and channels, for tests and the test console.
UINT8 bta_pbs_state();
UINT16 bta_pbs_obx_handle();
UINT8 bta_pbs_scn();
UINT32 bta_pbs_sdp_handle();
