#include "platform/hwtun/bthw_tunnel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/android/properties.h"
#include "platform/util/byte_stream.h"

namespace {
int listenfd = -1;
int s_clnt = -1;
std::mutex tun_lock;
bool (*g_abort_check)() = nullptr;

bool aborted() { return g_abort_check && g_abort_check(); }

// Waits for fd to become ready for events, in 100 ms steps that look at
// the abort check; false when aborted or on an error.
bool wait_fd(int fd, short events) {
  for (;;) {
    if (aborted()) return false;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, 100);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// Sleeps ms, or less when aborted; false when aborted.
bool pause_ms(int ms) {
  for (int t = 0; t < ms; t += 100) {
    if (aborted()) return false;
    poll(nullptr, 0, 100);
  }
  return !aborted();
}

// One connection attempt that the abort check can end: 0 connected.
int connect_abortable(int s, const sockaddr_in& sa) {
  int fl = fcntl(s, F_GETFL);
  fcntl(s, F_SETFL, fl | O_NONBLOCK);
  int r = connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
  if (r != 0 && errno == EINPROGRESS) {
    if (!wait_fd(s, POLLOUT)) {
      errno = EINTR;
      return -1;
    }
    int err = 0;
    socklen_t len = sizeof(err);
    getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
    errno = err;
    r = err == 0 ? 0 : -1;
  }
  fcntl(s, F_SETFL, fl);
  return r;
}

void write_start_message(int s, uint32_t baud) {
  uint8_t msg[4];
  kvl::ByteWriter(msg, sizeof(msg)).u32le(baud);
  size_t done = 0;
  while (done < sizeof(msg)) {
    ssize_t n = send(s, msg + done, sizeof(msg) - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
      if (done < sizeof(msg)) printf("write_n segmentation ");
      continue;
    }
    if (n == 0) {
      perror("write_n");
      printf("write_n: zero-length write of the start message\n");
      return;
    }
    if (errno == EINTR || errno == EAGAIN) {
      perror("write::");
      continue;
    }
    perror("write::");
    return;
  }
}
}  // namespace

const char* bthw_default_peer_addr() {
  static char addr[PROPERTY_VALUE_MAX];
  property_get("service.zntv.bt.hwtun_addr", addr, "10.0.2.2");
  return addr;
}

int wsock_connect(const char* address, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  if (inet_pton(AF_INET, address, &sa.sin_addr) != 1) {
    fprintf(stderr, "connect: bad address %s\n", address);
    return -1;
  }
  for (;;) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
      perror("socket error");
      return -1;
    }
    printf("Connecting to [%s:%d]\n", address, port);
    fflush(stdout);
    if (connect_abortable(s, sa) == 0) {
      printf("Connected (%d)\n", s);
      return s;
    }
    perror("connect");
    close(s);
    if (!pause_ms(1000)) return -1;
  }
}

int wsock_listen(int port) {
  printf("Starting listener");
  std::unique_lock<std::mutex> g(tun_lock);
  if (listenfd < 0) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
      printf("Listener not created: listen fd %d\n", s);
      return -1;
    }
    int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0) perror("setsockopt");
    int size = 0;
    socklen_t size_n = sizeof(size);
    int res = getsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, &size_n);
    printf("listen sock %d: SO_RCVBUF: %d, res: %d, size_n: %d\n", s, size, res, int(size_n));
    size = 16384;
    printf("setsockopt(SOL_SOCKET,SO_RCVBUF): %d\n", size);
    if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) < 0) perror("setsockopt(SOL_SOCKET,SO_RCVBUF)");
    size_n = sizeof(size);
    res = getsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, &size_n);
    if (res < 0) perror("getsockopt::SOL_SOCKET::SO_SNDBUF:");
    printf("listen sock %d: SO_SNDBUF: %d, res: %d, size_n: %d\n", s, size, res, int(size_n));
    size = 2048;
    printf("setsockopt(SOL_SOCKET,SO_SNDBUF): %d\n", size);
    if (setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) < 0) perror("setsockopt(SOL_SOCKET,SO_SNDBUF)");
    // Loopback only: the tunnel carries keys without any authentication.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) < 0) {
      perror("bind");
      close(s);
      return -1;
    }
    if (listen(s, 1) < 0) {
      perror("listen");
      close(s);
      return -1;
    }
    listenfd = s;
  } else {
    printf("Listener already created");
  }
  int lfd = listenfd;
  g.unlock();
  fflush(stdout);
  if (!wait_fd(lfd, POLLIN)) return -1;
  int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) {
    perror("accept");
    return -1;
  }
  printf("Connected (%d)\n", c);
  return c;
}

int bthw_client_open(const char* address, int port, uint32_t baud) {
  printf("bthw_client_open :: (%s:%d) @ %u baud\n", address, port, baud);
  int s = strcmp(address, "0.0.0.0") == 0 ? wsock_listen(port) : wsock_connect(address, port);
  if (s >= 0) write_start_message(s, baud);
  fflush(stdout);
  s_clnt = s;
  return s;
}

void bthw_set_abort_check(bool (*abort_check)()) { g_abort_check = abort_check; }

void bthw_close_listener() {
  std::lock_guard<std::mutex> g(tun_lock);
  if (listenfd >= 0) close(listenfd);
  listenfd = -1;
}
