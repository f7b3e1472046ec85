// The file-system contract of the application layer: the configuration
// record, the status values, the open and access modes, the folder entry,
// and the messages the call-ins post back to the module that asked.
// The call-outs themselves are declared in bta_fs_co.h and implemented
// by the adaptation layer.
#pragma once

#include "platform/gki/gki.h"

struct tBTA_FS_CFG {
  UINT16 max_file_len;  // longest name without its terminator
  UINT16 max_path_len;  // longest full path without its terminator
  char path_separator;
};
extern const tBTA_FS_CFG bta_fs_cfg;
extern const tBTA_FS_CFG* p_bta_fs_cfg;

typedef UINT16 tBTA_FS_CO_STATUS;
#define BTA_FS_ST_OK 0
#define BTA_FS_ST_FAIL 1  // also: the object does not exist
#define BTA_FS_ST_DENIED 2
#define BTA_FS_ST_NOT_EMPTY 3
#define BTA_FS_ST_EOF 4  // fewer bytes than asked were read
#define BTA_FS_ST_END_OF_DIR 5
#define BTA_FS_ST_NO_SPACE 6
// Modules take any value above these as a failure.

// Open mode (bits 0-1 the access, then the option bits).
#define BTA_FS_OPEN_RDONLY 0
#define BTA_FS_OPEN_WRONLY 1
#define BTA_FS_OPEN_RDWR 2
#define BTA_FS_OPEN_CREATE 0x0100
#define BTA_FS_OPEN_EXCL 0x0200
#define BTA_FS_OPEN_TRUNC 0x1000
#define BTA_FS_OPEN_MODE_MASK 0x03

// Access mode of bta_fs_co_access.
#define BTA_FS_ACC_EXIST 0
#define BTA_FS_ACC_READ 4
#define BTA_FS_ACC_RDWR 6

// Folder entry attributes.
#define BTA_FS_ATTR_RDONLY 0x01
#define BTA_FS_ATTR_DIR 0x02

#define BTA_FS_CRTIME_LEN 20
struct tBTA_FS_DIRENTRY {
  void* refdata;  // the call-out's own listing state (an open folder)
  UINT32 filesize;
  char crtime[BTA_FS_CRTIME_LEN];  // "YYYYMMDDTHHMMSSZ", or empty
  char* p_name;                    // the module's buffer, max_file_len + 1
  UINT8 mode;
};

// The file transfer server's folder-entry event, put in place of 0xFFFF
// by bta_fs_ci_direntry.
#define BTA_FS_CI_DIRENTRY_ANY_EVT 0xFFFF
#define BTA_FTS_CI_DIRENTRY_EVT 0x0807

// Messages the call-ins post; the header's event is the event code the
// module gave to its call-out. Open and resume-operation share a layout
// so that a module can take a resumed operation in its open handler; read,
// write and open all start with the status.
struct tBTA_FS_CI_OPEN_EVT {
  BT_HDR hdr;
  tBTA_FS_CO_STATUS status;
  UINT32 file_size;
  int fd;
  const char* p_file;  // resume-operation only: the name behind the fields
};
typedef tBTA_FS_CI_OPEN_EVT tBTA_FS_CI_RESUME_OP_EVT;

struct tBTA_FS_CI_READ_EVT {
  BT_HDR hdr;
  tBTA_FS_CO_STATUS status;
  int fd;
  UINT16 num_read;
};

struct tBTA_FS_CI_WRITE_EVT {
  BT_HDR hdr;
  tBTA_FS_CO_STATUS status;
  int fd;
};

struct tBTA_FS_CI_GETDIR_EVT {
  BT_HDR hdr;
  tBTA_FS_CO_STATUS status;
};
typedef tBTA_FS_CI_GETDIR_EVT tBTA_FS_CI_ACTION_EVT;

struct tBTA_FS_CI_RESUME_EVT {
  BT_HDR hdr;
  tBTA_FS_CO_STATUS status;
  const UINT8* p_addr;  // bd_addr below, or none
  UINT8* p_sess_info;
  UINT32 timeout;
  UINT32 offset;
  UINT8 ssn;
  UINT8 info;
  BD_ADDR bd_addr;
};

// Call-ins: callable from any thread; each posts one message to the stack
// task, or nothing when no buffer is free.
void bta_fs_ci_open(int fd, tBTA_FS_CO_STATUS status, UINT32 file_size, UINT16 evt);
void bta_fs_ci_read(int fd, UINT16 num_bytes_read, tBTA_FS_CO_STATUS status, UINT16 evt);
void bta_fs_ci_write(int fd, tBTA_FS_CO_STATUS status, UINT16 evt);
void bta_fs_ci_direntry(tBTA_FS_CO_STATUS status, UINT16 evt);
void bta_fs_ci_action(tBTA_FS_CO_STATUS status, UINT16 evt);
void bta_fs_ci_resume_op(int fd, tBTA_FS_CO_STATUS status, const char* p_file, UINT32 file_size, UINT16 evt);
void bta_fs_ci_resume(const BD_ADDR p_bd_addr, UINT8* p_sess_info, UINT32 timeout, UINT32 offset, UINT8 ssn,
                      UINT8 info, tBTA_FS_CO_STATUS status, UINT16 evt);

// The name rule of the object-exchange servers and clients for a name a
// peer sent (Name or DestName): refused when it is empty, holds an empty
// path component or one that is "." or "..", and, unless allow_sep, when
// it holds a path separator ('/' or '\\'). With allow_sep only '/'
// separates components; a backslash is still refused. A name that merely
// begins with a dot (".nomedia", "...") is a plain name.
BOOLEAN bta_fs_name_ok(const char* p_name, BOOLEAN allow_sep);
