// The message-access file call-outs behind the bMessage streams, on plain
// POSIX calls; every path is a device path, opened under the device root.
#include <fcntl.h>
#include <unistd.h>

#include "bta/ma/bta_ma_api.h"
#include "platform/android/device_root.h"

int bta_ma_co_open(const char* p_path, int oflags) {
  if (p_path == nullptr) return -1;
  int flags;
  switch (oflags & 3) {
    case BTA_MA_CO_O_RDONLY:
      flags = O_RDONLY;
      break;
    case BTA_MA_CO_O_WRONLY:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    default:
      flags = O_RDWR | ((oflags & BTA_MA_CO_O_TRUNC) ? (O_CREAT | O_TRUNC) : 0);
      break;
  }
  return open(kvl_dev_path(p_path).c_str(), flags | O_CLOEXEC, 0660);
}

int bta_ma_co_close(int fd) { return close(fd); }

int bta_ma_co_read(int fd, void* p_buf, UINT16 len) {
  const ssize_t n = read(fd, p_buf, len);
  return n < 0 ? 0 : int(n);
}

int bta_ma_co_write(int fd, const void* p_data, UINT16 len) {
  const ssize_t n = write(fd, p_data, len);
  return n < 0 ? 0 : int(n);
}
