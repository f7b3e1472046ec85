#include "platform/android/identity.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/android/android_log.h"
#include "platform/android/device_root.h"

#define TAG "KVL-SERVER"

bool kvl_keep_identity() {
  const char* v = std::getenv("KVL_KEEP_IDENTITY");
  return v && std::strcmp(v, "1") == 0;
}

void set_aid_and_cap(const char* contacts_db_path) {
  if (kvl_keep_identity()) {
    __android_log_write(ANDROID_LOG_INFO, TAG, "set_aid_and_cap(): keeping the current identity");
    return;
  }
  std::string bthid = kvl_dev_path("/dev/bthid");
  if (chown(bthid.c_str(), AID_BLUETOOTH, AID_BLUETOOTH) != 0 || chmod(bthid.c_str(), 0660) != 0)
    __android_log_print(ANDROID_LOG_WARN, TAG, "set_aid_and_cap(): %s: %s", bthid.c_str(),
                        std::strerror(errno));
  gid_t contacts_gid = 0;
  struct stat st;
  bool have_contacts_gid = false;
  if (contacts_db_path && stat(kvl_dev_path(contacts_db_path).c_str(), &st) == 0) {
    contacts_gid = st.st_gid;
    have_contacts_gid = true;
  }
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "in set_aid_and_cap() pid:%d", int(getpid()));

  if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
    __android_log_print(ANDROID_LOG_WARN, TAG, "set_aid_and_cap(): keep caps: %s", std::strerror(errno));
  if (setuid(AID_BLUETOOTH) != 0)
    __android_log_print(ANDROID_LOG_WARN, TAG, "set_aid_and_cap(): setuid(%d): %s", AID_BLUETOOTH,
                        std::strerror(errno));

  struct __user_cap_header_struct header;
  struct __user_cap_data_struct data[2];
  std::memset(&header, 0, sizeof header);
  std::memset(data, 0, sizeof data);
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  data[0].effective = data[0].permitted = data[0].inheritable = KVL_IDENTITY_CAPS;
  if (syscall(SYS_capset, &header, data) != 0)
    __android_log_print(ANDROID_LOG_WARN, TAG, "set_aid_and_cap(): capset: %s", std::strerror(errno));

  gid_t groups[8] = {3002, 3003, 3001, 1000, 9998, 1015, 3005, contacts_gid};
  size_t n = have_contacts_gid ? 8 : 7;
  if (setgroups(n, groups) != 0)
    __android_log_print(ANDROID_LOG_WARN, TAG, "set_aid_and_cap(): setgroups: %s", std::strerror(errno));
}
