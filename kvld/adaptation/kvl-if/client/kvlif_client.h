// A client of the client interface, as the framework's processes are: it
// connects to the daemon's sockets, registers a sub-system, sends frames
// and reads them back. Used by the test client tool and the tests.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "platform/android/identity.h"

namespace kvlif {

struct Frame {
  uint16_t id = 0;
  uint16_t len = 0;
  uint16_t sub = 0;
  std::vector<uint8_t> payload;
};

// A stream socket and the address of port's socket for base (the control
// port and the data ports in the daemon's folder, the dial-up launcher's
// in the abstract namespace); -1 on failure.
inline int socket_for(const std::string& base, int port, sockaddr_un* a, unsigned* len) {
  if (!kvlif_port_addr(base.c_str(), port, a, len)) return -1;
  return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// Whether the process that listened at the other end of a connected
// socket may be the daemon: root, the Bluetooth user, or this client's own
// user (a daemon kept on the developer's identity). Its user goes to *uid.
inline bool peer_may_be_daemon(int fd, uid_t* uid = nullptr) {
  ucred c{};
  socklen_t n = sizeof(c);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) != 0) return false;
  if (uid) *uid = c.uid;
  return c.uid == 0 || c.uid == AID_BLUETOOTH || c.uid == getuid();
}

// A socket's address as a reader knows it: its path, or "@" and the
// abstract name.
inline std::string addr_text(const sockaddr_un& a, unsigned len) {
  const size_t n = len > offsetof(sockaddr_un, sun_path) ? len - offsetof(sockaddr_un, sun_path) : 0;
  if (n == 0) return "";
  if (a.sun_path[0] == '\0') return "@" + std::string(a.sun_path + 1, n - 1);
  return std::string(a.sun_path, strnlen(a.sun_path, n));
}

// Connects to port's socket for base; -1 on failure, with the reason in
// *why when given. A listener of any other user is left before a byte is
// sent to it: whoever took the name hears no registration, PIN or
// confirmation.
inline int connect_port(const std::string& base, int port, std::string* why = nullptr) {
  sockaddr_un a;
  unsigned len;
  auto fail = [&](int fd, const std::string& reason) {
    if (fd >= 0) close(fd);
    if (why) *why = reason;
    return -1;
  };
  int fd = socket_for(base, port, &a, &len);
  if (fd < 0)
    return fail(fd, kvlif_port_addr(base.c_str(), port, &a, &len)
                        ? std::string("no socket: ") + strerror(errno)
                        : "port " + std::to_string(port) + " of " + base + " has no socket address (too long)");
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0)
    return fail(fd, "cannot connect to " + addr_text(a, len) + ": " + strerror(errno));
  uid_t uid = uid_t(-1);
  if (!peer_may_be_daemon(fd, &uid))
    return fail(fd, "refused: the listener at " + addr_text(a, len) + " is user " + std::to_string(uid) +
                        "'s, not the daemon's (root, " + std::to_string(AID_BLUETOOTH) + " or " +
                        std::to_string(getuid()) + ")");
  return fd;
}

// Listens on port's socket for base; -1 on failure. A data port's file
// left by an earlier listener is replaced.
inline int listen_port(const std::string& base, int port) {
  sockaddr_un a;
  unsigned len;
  int fd = socket_for(base, port, &a, &len);
  if (fd >= 0 && a.sun_path[0]) unlink(a.sun_path);
  if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 5) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool write_all(int fd, std::span<const uint8_t> b) {
  size_t done = 0;
  while (done < b.size()) {
    ssize_t r = send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

inline bool send_frame(int fd, uint16_t id, uint16_t sub, std::span<const uint8_t> payload = {}) {
  std::vector<uint8_t> f(KVLIF_HDR_LEN + payload.size());
  kvl::ByteWriter w(f);
  w.u16le(id).u16le(uint16_t(payload.size() + 2)).u16le(sub).bytes(payload.data(), payload.size());
  return w.ok() && write_all(fd, f);
}

// Reads exactly n bytes within timeout_ms in all; false on end, error or
// time-out.
inline bool read_exact(int fd, uint8_t* p, size_t n, int timeout_ms) {
  size_t got = 0;
  while (got < n) {
    pollfd pf{fd, POLLIN, 0};
    int r = poll(&pf, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t k = recv(fd, p + got, n - got, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    got += size_t(k);
  }
  return true;
}

inline std::optional<Frame> read_frame(int fd, int timeout_ms = 5000) {
  uint8_t h[KVLIF_HDR_ID_LEN];
  if (!read_exact(fd, h, sizeof(h), timeout_ms)) return std::nullopt;
  Frame f;
  kvl::ByteReader r(h, sizeof(h));
  f.id = r.u16le();
  f.len = r.u16le();
  std::vector<uint8_t> body(f.len);
  if (f.len && !read_exact(fd, body.data(), body.size(), timeout_ms)) return std::nullopt;
  if (f.len >= 2) {
    kvl::ByteReader b(body);
    f.sub = b.u16le();
    f.payload.assign(body.begin() + 2, body.end());
  }
  return f;
}

// Whether the daemon closed the connection (end of stream within timeout).
inline bool closed_by_peer(int fd, int timeout_ms = 5000) {
  pollfd pf{fd, POLLIN, 0};
  if (poll(&pf, 1, timeout_ms) <= 0) return false;
  uint8_t b;
  return recv(fd, &b, 1, MSG_DONTWAIT) == 0;
}

// Opens a control connection and registers sub; the status of the
// answer, or -1 when none came (the reason in *why when given). The
// connection stays in *fd.
inline int register_sub(const std::string& base, uint16_t sub, int* fd, std::string* why = nullptr) {
  *fd = connect_port(base, KVLIF_CTRL_PORT, why);
  if (*fd < 0) return -1;
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return -1;
  };
  if (!send_frame(*fd, KVLIF_REGISTER_SUBSYS_REQ, sub)) return fail("the request could not be sent");
  auto f = read_frame(*fd);
  if (!f) return fail("no answer");
  if (f->id != KVLIF_REGISTER_SUBSYS_RSP || f->payload.size() != 2) return fail("an answer of another kind");
  return f->payload[0] | (f->payload[1] << 8);
}

}  // namespace kvlif
