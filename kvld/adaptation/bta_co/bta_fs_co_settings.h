// Settings and seams of the file-system call-outs: the user the files
// they create are handed to (and whose rights the access checks apply),
// the phonebook repositories, and the statfs and fchown they call, which
// tests replace (a FAT volume, an owner change) without privileges.
#pragma once

#include <sys/statfs.h>
#include <sys/types.h>

#include "bta/fs/bta_fs_co.h"
#include "platform/android/identity.h"
#include "platform/gki/bt_types.h"

#define BTA_FS_CO_BT_UID AID_BLUETOOTH
#define BTA_FS_CO_BT_GID AID_BLUETOOTH
// statfs type of a FAT volume: every access check passes there.
#define BTA_FS_CO_FAT_FS_TYPE 0x4D44
// The list of the files a folder listing may show.
#define BTA_FS_CO_BROWSE_LIST "/data/misc/bluetoothd/browselist.txt"
#define BTA_FS_CO_BROWSE_LIST_SIZE 8192
// The phonebook server's application id; its paths are virtual.
#define BTA_FS_CO_PBS_APP_ID 18
#define BTA_FS_CO_PBS_REPO_SIM 0x02

struct tBTA_FS_CO_OWNER {
  uid_t uid;
  gid_t gid;
  // Files created are mode 0660 instead of 0600: the group must read them.
  BOOLEAN group_read;
};
// Defaults: the Bluetooth user and group, files 0600.
void bta_fs_co_set_owner(const tBTA_FS_CO_OWNER& owner);
tBTA_FS_CO_OWNER bta_fs_co_get_owner();

// The phonebook server's supported repositories (bit 1: the SIM card).
void bta_fs_co_set_pbs_repositories(UINT8 mask);

// The served folders (bta_fs_co_add_served_root) stay for the daemon's
// run; tests clear them.
void bta_fs_co_clear_served_roots();

typedef int(tBTA_FS_CO_STATFS)(const char* path, struct statfs* buf);
typedef int(tBTA_FS_CO_FCHOWN)(int fd, uid_t uid, gid_t gid);
// nullptr puts the system's call back.
void bta_fs_co_set_seams(tBTA_FS_CO_STATFS* p_statfs, tBTA_FS_CO_FCHOWN* p_fchown);

// How long a suspended reliable session is kept, in seconds; 0 keeps the
// OBEX engine's proposal.
void bta_fs_co_set_suspend_keep(UINT32 seconds);
