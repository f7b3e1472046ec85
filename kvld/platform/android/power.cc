#include "platform/android/power.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/android/device_root.h"

namespace {
int write_name(const char* file, const char* id) {
  if (!id || !*id) return -EINVAL;
  // The sysfs files exist on the handset; they are never created here.
  int fd = ::open(kvl_dev_path(file).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  size_t len = std::strlen(id);
  ssize_t w;
  do {
    w = ::write(fd, id, len);
  } while (w < 0 && errno == EINTR);
  int err = w < 0 ? -errno : 0;
  ::close(fd);
  return err;
}
}  // namespace

int acquire_wake_lock(int lock, const char* id) {
  if (lock != PARTIAL_WAKE_LOCK && lock != FULL_WAKE_LOCK) return -EINVAL;
  return write_name("/sys/power/wake_lock", id);
}

int release_wake_lock(const char* id) {
  return write_name("/sys/power/wake_unlock", id);
}
