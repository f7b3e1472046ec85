// Stand-in for the handset's identity switch: the daemon drops to the
// Bluetooth user with its groups, keeping the capabilities it needs.
// Each step that is not permitted is logged and start-up goes on. With
// the setting KVL_KEEP_IDENTITY=1 the current identity is kept (for
// development and tests).
#pragma once

#include <sys/types.h>

#define AID_BLUETOOTH 1002
#define KVL_IDENTITY_CAPS 0x00823440u  // SETGID, NET_BIND_SERVICE, NET_ADMIN, NET_RAW, SYS_RAWIO, SYS_NICE

bool kvl_keep_identity();
// Switches to user 1002, the supplementary groups (plus the group that
// owns the contacts database) and the capabilities above.
void set_aid_and_cap(const char* contacts_db_path);
