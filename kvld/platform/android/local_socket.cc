#include "platform/android/local_socket.h"

#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/android/device_root.h"

namespace {
// Fills the address; false when the name does not fit.
bool make_addr(const char* name, int namespace_id, sockaddr_un* addr, socklen_t* len) {
  if (!name) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_LOCAL;
  size_t n = std::strlen(name);
  switch (namespace_id) {
    case ANDROID_SOCKET_NAMESPACE_ABSTRACT:
      // A leading zero byte marks the abstract namespace.
      if (n + 1 > sizeof addr->sun_path) return false;
      std::memcpy(addr->sun_path + 1, name, n);
      *len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
      return true;
    case ANDROID_SOCKET_NAMESPACE_FILESYSTEM: {
      std::string path = kvl_dev_path(name);
      if (path.size() + 1 > sizeof addr->sun_path) return false;
      std::memcpy(addr->sun_path, path.c_str(), path.size());
      *len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
      return true;
    }
    default:
      return false;
  }
}
}  // namespace

int socket_local_server_bind(int s, const char* name, int namespace_id) {
  sockaddr_un addr;
  socklen_t len;
  if (!make_addr(name, namespace_id, &addr, &len)) {
    errno = EINVAL;
    return -1;
  }
  if (namespace_id == ANDROID_SOCKET_NAMESPACE_FILESYSTEM) unlink(addr.sun_path);
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) < 0) return -1;
  return 0;
}

int socket_local_server(const char* name, int namespace_id, int type) {
  int s = socket(AF_LOCAL, type | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (socket_local_server_bind(s, name, namespace_id) < 0 ||
      ((type & 0xF) == SOCK_STREAM && listen(s, 4) < 0)) {
    int e = errno;
    close(s);
    errno = e;
    return -1;
  }
  return s;
}

int socket_local_client_connect(int fd, const char* name, int namespace_id, int) {
  sockaddr_un addr;
  socklen_t len;
  if (!make_addr(name, namespace_id, &addr, &len)) {
    errno = EINVAL;
    return -1;
  }
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : 0;
}

int socket_local_client(const char* name, int namespace_id, int type) {
  int s = socket(AF_LOCAL, type | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (socket_local_client_connect(s, name, namespace_id, type) < 0) {
    int e = errno;
    close(s);
    errno = e;
    return -1;
  }
  return s;
}
