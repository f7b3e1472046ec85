// The file-system call-outs: called by the application-layer modules in
// the stack task, implemented by the adaptation layer. Each asynchronous
// one answers exactly once through its call-in (bta_fs_api.h), with the
// event code it was given; app_id names the calling module.
#pragma once

#include "bta/fs/bta_fs_api.h"

void bta_fs_co_open(const char* p_path, UINT16 oflags, UINT32 size, UINT16 evt, UINT8 app_id);
tBTA_FS_CO_STATUS bta_fs_co_close(int fd, UINT8 app_id);  // 0, or 0xFFFF
void bta_fs_co_read(int fd, UINT8* p_buf, UINT16 nbytes, UINT16 evt, UINT8 ssn, UINT8 app_id);
void bta_fs_co_write(int fd, const UINT8* p_buf, UINT16 nbytes, UINT16 evt, UINT8 ssn, UINT8 app_id);
void bta_fs_co_seek(int fd, INT32 offset, INT16 origin, UINT8 app_id);
tBTA_FS_CO_STATUS bta_fs_co_access(const char* p_path, int mode, BOOLEAN* p_is_dir, UINT8 app_id);
tBTA_FS_CO_STATUS bta_fs_co_mkdir(const char* p_path, UINT8 app_id);
tBTA_FS_CO_STATUS bta_fs_co_rmdir(const char* p_path, UINT8 app_id);
tBTA_FS_CO_STATUS bta_fs_co_unlink(const char* p_path, UINT8 app_id);
void bta_fs_co_setdir(const char* p_path, UINT8 app_id);
void bta_fs_co_getdirentry(const char* p_path, BOOLEAN first_item, tBTA_FS_DIRENTRY* p_entry, UINT16 evt,
                           UINT8 app_id);
// perms: 3 bytes, user, group and other.
void bta_fs_co_copy(const char* p_src_path, const char* p_dest_path, const UINT8* p_perms, UINT16 evt,
                    UINT8 app_id);
void bta_fs_co_rename(const char* p_src_path, const char* p_dest_path, const UINT8* p_perms, UINT16 evt,
                      UINT8 app_id);
void bta_fs_co_set_perms(const char* p_src_path, const UINT8* p_perms, UINT16 evt, UINT8 app_id);
void bta_fs_co_resume(UINT16 evt, UINT8 app_id);
void bta_fs_co_resume_op(UINT32 offset, UINT16 evt, UINT8 app_id);
// Reliable-session notifications, without an answer. session_info's
// state: store the record, or fetch it.
#define BTA_FS_CO_SESS_STORE 0
#define BTA_FS_CO_SESS_FETCH 1
void bta_fs_co_session_info(const BD_ADDR bd_addr, UINT8* p_sess_info, UINT8 ssn, UINT8 state, char* p_path,
                            UINT8* p_info, UINT8 app_id);
void bta_fs_co_suspend(const BD_ADDR bd_addr, UINT8* p_sess_info, UINT8 ssn, UINT32* p_timeout, UINT32* p_offset,
                       UINT8 info, UINT8 app_id);
void bta_fs_co_sess_ssn(int fd, UINT8 ssn, UINT8 app_id);

// A folder a server serves to peers (a device path), told by the server
// module itself when it takes the folder on: every path beneath it is
// resolved without following a symbolic link below it, so neither a file
// link nor a folder link there reaches past it, and nothing is written
// through one; the folder's own path may hold links. A folder stays served
// for the daemon's run.
void bta_fs_co_add_served_root(const char* p_root);
// The folder a file the application names lies in (a device path), served
// from then on as above: the file is never read or written through a link
// there.
void bta_fs_co_add_served_folder_of(const char* p_path);
