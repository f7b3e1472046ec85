// The file transfer and phonebook client's API: connect to a peer's file
// transfer server (or phonebook access or object push server) found with
// SDP, list folders, get and put files, change, make and remove folders
// and files. The API only posts messages; the module runs in the stack
// task and calls the client's callback there.
#pragma once

#include "bta/fs/bta_fs_api.h"
#include "platform/gki/gki.h"

#ifndef BTA_ID_FTC
#define BTA_ID_FTC 10
#endif

// The client's part of the file transfer configuration.
struct tBTA_FTC_CFG {
  BOOLEAN auto_file_list;  // list the current folder after connecting and after a set path or action
  BOOLEAN pce_register;    // register the phonebook client record
  const char* pce_name;
  UINT32 abort_tout;  // ms
  UINT32 stop_tout;   // ms
  UINT32 suspend_tout;
};
extern const tBTA_FTC_CFG bta_ftc_cfg;
extern const tBTA_FTC_CFG* p_bta_ftc_cfg;

// Requested services.
typedef UINT32 tBTA_FTC_SERVICE_MASK;
#define BTA_FTP_SERVICE_MASK 0x00000100
#define BTA_PBAP_SERVICE_MASK 0x00400000
#define BTA_OPP_SERVICE_MASK 0x00000080

// Status given to the client.
typedef UINT8 tBTA_FTC_STATUS;
#define BTA_FTC_OK 0
#define BTA_FTC_FAIL 1
#define BTA_FTC_NO_PERMISSION 2
#define BTA_FTC_NOT_FOUND 3
#define BTA_FTC_FULL 4
#define BTA_FTC_BUSY 5
#define BTA_FTC_ABORTED 6
#define BTA_FTC_SERVICE_UNAVL 7

// Service of an open event.
#define BTA_FTC_SVC_OPP 7
#define BTA_FTC_SVC_FTP 8
#define BTA_FTC_SVC_PBAP 22

// Folder change.
#define BTA_FTC_FLAG_NONE 0  // into the named folder
#define BTA_FTC_FLAG_BACKUP 1  // up one level
#define BTA_FTC_FLAG_ROOT 2  // to the root

// Callback events.
#define BTA_FTC_ENABLE_EVT 0
#define BTA_FTC_OPEN_EVT 1
#define BTA_FTC_CLOSE_EVT 2
#define BTA_FTC_AUTH_EVT 3
#define BTA_FTC_LIST_EVT 4
#define BTA_FTC_PROGRESS_EVT 5
#define BTA_FTC_PUTFILE_EVT 6
#define BTA_FTC_GETFILE_EVT 7
#define BTA_FTC_CHDIR_EVT 10
#define BTA_FTC_MKDIR_EVT 11
#define BTA_FTC_REMOVE_EVT 12
#define BTA_FTC_PHONEBOOK_EVT 13
#define BTA_FTC_COPY_EVT 14
#define BTA_FTC_MOVE_EVT 15
#define BTA_FTC_PERMISSION_EVT 16
#define BTA_FTC_TRANSPORT_EVT 17
typedef UINT8 tBTA_FTC_EVT;

// Transport of a transport event.
#define BTA_FTC_TRANSPORT_BREDR 11
#define BTA_FTC_TRANSPORT_AMP 12

// The longest realm a password request reports, and the longest password
// and user id an answer may carry (longer ones are refused, never cut).
#define BTA_FTC_MAX_REALM_LEN 30
#define BTA_FTC_MAX_AUTH_KEY_SIZE 19
#define BTA_FTC_MAX_USERID_LEN 20

struct tBTA_FTC_OPEN {
  UINT8 service;  // BTA_FTC_SVC_*
  UINT16 fm_size;  // the peer's largest packet
};
struct tBTA_FTC_LIST {
  const UINT8* data;
  UINT16 len;
  BOOLEAN final;
  tBTA_FTC_STATUS status;
  UINT16 pb_size;      // first packet of a phonebook listing only
  UINT8 new_missed;
  BOOLEAN has_pb_info;
};
struct tBTA_FTC_PROGRESS {
  UINT32 file_size;  // 0xFFFFFFFF when not known
  UINT16 bytes;
};
// The peer asks for a password: its realm (charset, bytes; not text
// ended by a zero) and whether it wants a user id with it.
struct tBTA_FTC_AUTH {
  UINT8 realm_charset;
  UINT8 realm_len;
  UINT8 realm[BTA_FTC_MAX_REALM_LEN];
  BOOLEAN userid_required;
};
// A close: its status, and whether the reliable session was suspended
// (BTA_FtcResume takes it up again, with the get or put it left).
struct tBTA_FTC_CLOSE {
  tBTA_FTC_STATUS status;
  BOOLEAN suspended;
};
union tBTA_FTC {
  tBTA_FTC_STATUS status;
  tBTA_FTC_CLOSE close;
  tBTA_FTC_AUTH auth;
  UINT8 transport;  // BTA_FTC_TRANSPORT_*
  tBTA_FTC_OPEN open;
  tBTA_FTC_LIST list;
  tBTA_FTC_PROGRESS prog;
};
typedef void(tBTA_FTC_CBACK)(tBTA_FTC_EVT event, tBTA_FTC* p_data);

void BTA_FtcEnable(tBTA_FTC_CBACK* p_cback, UINT8 app_id);
void BTA_FtcDisable();
void BTA_FtcOpen(const BD_ADDR bd_addr, UINT8 sec_mask, tBTA_FTC_SERVICE_MASK services, BOOLEAN srm);
void BTA_FtcClose();
// Reliable sessions (when the shared configuration turns them on, every
// open creates one where the server offers them): suspend asks the server
// to keep the session and closes; a lost link suspends it too. Resume
// connects to the same peer again and goes on with the get or put that
// was running; with no suspended session it ends in a close with 1.
void BTA_FtcSuspend();
void BTA_FtcResume();
// p_local: the file to send; its name on the peer is the part after the last separator.
void BTA_FtcPutFile(const char* p_local);
// Towards a phonebook server this pulls one vCard (Type x-bt/vcard).
void BTA_FtcGetFile(const char* p_remote, const char* p_local);
// A phonebook pull (Type x-bt/phonebook) with its parameters: the 64-bit
// property filter, the format (0 2.1, 1 3.0, 2 or above: not sent), the
// largest count (0xFFFF: not sent) and the first entry (0: not sent).
void BTA_FtcGetPhoneBook(const char* p_remote, const char* p_local, UINT64 filter, UINT8 format,
                         UINT16 max_list_count, UINT16 list_start_offset);
// A phonebook's vCard listing: order (0 indexed, 1 alphabetical, 2
// phonetic; 3 or above: not sent), the search value (none when empty)
// and attribute (0 name, 1 number, 2 sound; 3 or above: not sent), count
// and offset as for the pull. Its first packet gives the phonebook size
// and new missed calls when the server sends them.
void BTA_FtcListCards(const char* p_folder, UINT8 order, const char* p_value, UINT8 attribute,
                      UINT16 max_list_count, UINT16 list_start_offset);
// p_name "" or "." lists the current folder.
void BTA_FtcListDir(const char* p_name);
void BTA_FtcChDir(const char* p_name, UINT8 flag);
void BTA_FtcMkDir(const char* p_name);
void BTA_FtcRemove(const char* p_name);
void BTA_FtcAbort();
// The answer to a password request: the password (none or empty gives up
// and disconnects) and, when the peer asked for one, the user id. The
// module wipes its copy once answered.
void BTA_FtcAuthRsp(const char* p_password, const char* p_userid);
// Controller switching: 0 BR/EDR only, 1 allow the 802.11 controller, 2
// switching with no criteria.
void BTA_FtcSetSwitchMode(UINT8 mode);
// The action operations: copy or move p_src to p_dest, or set the
// permission bits of p_name (user, group, other; each read 0x01, write
// 0x02, delete 0x04, modify 0x80).
void BTA_FtcCopy(const char* p_src, const char* p_dest);
void BTA_FtcMove(const char* p_src, const char* p_dest);
void BTA_FtcSetPerms(const char* p_name, UINT8 user, UINT8 group, UINT8 other);

// For tests and logs: 0 idle, 1 waiting for the connection, 2 connected,
// 3 suspending, 4 closing; the PSM of the connection (0 over RFCOMM).
UINT8 bta_ftc_state();
UINT16 bta_ftc_psm();
