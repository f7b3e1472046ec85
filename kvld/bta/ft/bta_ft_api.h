// The file transfer server's API: one folder tree of the handset made
// browsable and writable by a peer over OBEX File Transfer. Every request
// of the peer that touches the file system is first offered to the client
// as an access event and goes on only when the client allows it. The API
// only posts messages; the module runs in the stack task and calls the
// client's callback there.
#pragma once

#include "bta/fs/bta_fs_api.h"
#include "platform/gki/gki.h"

#ifndef BTA_ID_FTS
#define BTA_ID_FTS 8
#endif

// Shared with the file transfer and phonebook client.
struct tBTA_FT_CFG {
  UINT8 realm_charset;
  BOOLEAN userid_req;   // the server's challenge asks for the peer's user id
  UINT32 suspend_enable;  // keep suspended reliable sessions
  UINT8 max_suspended;
  BOOLEAN obex_over_l2cap;  // the server also listens on a PSM of its own
  UINT8 srm;                // single response mode offered
};
extern const tBTA_FT_CFG bta_ft_cfg;
extern const tBTA_FT_CFG* p_bta_ft_cfg;

// Operation of an access request and of its answer.
typedef UINT8 tBTA_FT_OPER;
#define BTA_FT_OPER_LIST 0  // notification only
#define BTA_FT_OPER_PUT 1
#define BTA_FT_OPER_GET 2
#define BTA_FT_OPER_DEL_FILE 3
#define BTA_FT_OPER_DEL_DIR 4
#define BTA_FT_OPER_CHG_DIR 5
#define BTA_FT_OPER_MK_DIR 6
#define BTA_FT_OPER_COPY_ACT 7
#define BTA_FT_OPER_MOVE_ACT 8
#define BTA_FT_OPER_SET_PERM 9

#define BTA_FT_ACCESS_ALLOW 0
#define BTA_FT_ACCESS_FORBID 1

#define BTA_FTS_OK 0
#define BTA_FTS_FAIL 1

// Callback events.
#define BTA_FTS_ENABLE_EVT 0
#define BTA_FTS_OPEN_EVT 1
#define BTA_FTS_CLOSE_EVT 2
#define BTA_FTS_AUTH_EVT 3
#define BTA_FTS_ACCESS_EVT 4
#define BTA_FTS_PROGRESS_EVT 5
#define BTA_FTS_PUT_CMPL_EVT 6
#define BTA_FTS_GET_CMPL_EVT 7
#define BTA_FTS_DEL_CMPL_EVT 8
#define BTA_FTS_DISABLE_EVT 9
#define BTA_FTS_LINK_MOVED_EVT 10
#define BTA_FTS_OPEN_TRANSPORT_EVT 17
typedef UINT8 tBTA_FTS_EVT;

#define BTA_FTS_DEV_NAME_LEN 248
#define BTA_FTS_SERVICE_NAME_LEN 35
#define BTA_FTS_MAX_REALM_LEN 30
#define BTA_FTS_MAX_PASSWORD_LEN 16
#define BTA_FTS_MAX_USERID_LEN 30

struct tBTA_FTS_ACCESS {
  const char* p_name;  // full path
  UINT32 size;         // 0xFFFFFFFF when not given
  char dev_name[BTA_FTS_DEV_NAME_LEN + 1];  // empty when the name is not cached
  tBTA_FT_OPER oper;
  BD_ADDR bd_addr;
  const char* p_dest_name;  // copy and move
  UINT8 perms[3];           // user, group, other
};
struct tBTA_FTS_PROGRESS {
  UINT32 file_size;  // 0xFFFFFFFF when not given
  UINT16 bytes;      // moved by this packet
};
struct tBTA_FTS_OBJECT {
  const char* p_name;
  UINT8 status;  // BTA_FTS_OK, BTA_FTS_FAIL (also aborted)
};
struct tBTA_FTS_AUTH {
  const UINT8* p_userid;  // none when the peer sent none
  UINT8 userid_len;
  BOOLEAN userid_required;
};
union tBTA_FTS {
  UINT8 status;     // enable: BTA_FTS_FAIL when the server could not start (no buffer, OBEX)
  BD_ADDR bd_addr;  // open, close
  tBTA_FTS_AUTH auth;
  tBTA_FTS_ACCESS access;
  tBTA_FTS_PROGRESS prog;
  tBTA_FTS_OBJECT obj;
  UINT8 link;  // link moved: 3 to the 802.11 controller, 2 back to BR/EDR; open transport: 12, 11
};
// p_data lives for the call only; the close event without a peer has none.
typedef void(tBTA_FTS_CBACK)(tBTA_FTS_EVT event, tBTA_FTS* p_data);

void BTA_FtsEnable(UINT8 sec_mask, const char* p_service_name, const char* p_root_path, BOOLEAN enable_authen,
                   UINT8 realm_len, const UINT8* p_realm, tBTA_FTS_CBACK* p_cback, UINT8 app_id);
void BTA_FtsDisable();
void BTA_FtsClose();
void BTA_FtsAuthRsp(const char* p_password, const char* p_userid);
// access: 0 allow, any other value forbid. For a put p_name is the path
// the file is stored under.
void BTA_FtsAccessRsp(tBTA_FT_OPER oper, UINT8 access, const char* p_name);

// For tests and logs: the server's state (0 idle, 1 listen, 2 wait for
// authentication, 3 connected, 4 closing), its OBEX server handle and
// RFCOMM channel.
UINT8 bta_fts_state();
UINT16 bta_fts_obx_handle();
UINT8 bta_fts_scn();
