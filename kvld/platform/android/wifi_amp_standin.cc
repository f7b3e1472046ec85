#include "platform/android/wifi_amp_standin.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/android/device_root.h"

namespace kvl {

namespace {

constexpr int kAckTimeoutMs = 5000;

int connect_role(const char* role) {
  std::string path = kvl_dev_path("/dev/amp0");
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size());
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  char ack[4] = {};
  pollfd pfd{fd, POLLIN, 0};
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      send(fd, role, std::strlen(role), MSG_NOSIGNAL) < 0 || poll(&pfd, 1, kAckTimeoutMs) != 1 ||
      recv(fd, ack, sizeof ack, 0) != 2 || std::memcmp(ack, "ok", 2) != 0) {
    int e = errno ? errno : ECONNREFUSED;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

int wifi_amp_set_var(const char*, const uint8_t* payload, size_t len) {
  int fd = connect_role("ioctl");
  if (fd < 0) return -1;
  uint8_t r[4] = {};
  pollfd pfd{fd, POLLIN, 0};
  int rc = -1;
  if (send(fd, payload, len, MSG_NOSIGNAL) == ssize_t(len) && poll(&pfd, 1, kAckTimeoutMs) == 1 &&
      recv(fd, r, sizeof r, 0) == 4) {
    uint32_t result = uint32_t(r[0] | (r[1] << 8) | (r[2] << 16) | (uint32_t(r[3]) << 24));
    if (result == 0) rc = 0;
    else errno = int(result);
  } else if (!errno) {
    errno = EIO;
  }
  close(fd);
  return rc;
}

int wifi_amp_open_event_socket(const char*) { return connect_role("event"); }

int wifi_amp_open_data_socket(const char*) { return connect_role("data"); }

int wifi_amp_driver_name(const char* ifname, char* driver, size_t driver_len) {
  std::string name(ifname);
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  std::FILE* f = std::fopen(kvl_dev_path("/sys/class/net/" + name + "/driver").c_str(), "r");
  if (!f) {
    errno = errno == EACCES ? EPERM : ENODEV;  // a request the driver refuses: EPERM
    return -1;
  }
  char line[64] = {};
  bool ok = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!ok) {
    errno = ENODEV;
    return -1;
  }
  line[std::strcspn(line, "\r\n")] = 0;
  std::snprintf(driver, driver_len, "%s", line);
  return 0;
}

}  // namespace kvl
