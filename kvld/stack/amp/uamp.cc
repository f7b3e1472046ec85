#include "stack/amp/uamp.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/android/device_root.h"
#include "platform/android/wifi_amp_standin.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"

namespace {

constexpr char kCmdVar[] = "HCI_cmd";
constexpr char kAclVar[] = "HCI_ACL_data";
constexpr UINT8 kSnap[6] = {0xAA, 0xAA, 0x03, 0x00, 0x19, 0x58};
constexpr UINT16 kSnapAcl = 0x0001;
constexpr UINT16 kMaxEventLen = 652;  // events this long or longer are dropped
constexpr int kIfNameLen = 16;
constexpr UINT8 kEvtPool = 2;
constexpr UINT8 kAclPool = 3;

struct tUAMP_PORT {
  UINT8 port_id;
  int evt_sock = -1;
  int evt_pipe[2] = {-1, -1};
  int data_sock = -1;
  int data_pipe[2] = {-1, -1};
  UINT8 evt_area[UAMP_EVT_AREA];
};

struct tUAMP_MGR {
  tUAMP_CBACK* cback;
  char ifname[kIfNameLen + 1];
  tUAMP_PORT port;
};

tUAMP_MGR g_uamp_mgr;
UINT8 smbuf[UAMP_SEND_AREA];

void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* fmt, ...) {
  char b[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  LogMsg(TRACE_WORD(0, 0, TRACE_TYPE_WARNING), "%s", b);
}

void default_fatal(const char* what, int err) {
  // Leaving at once would keep the daemon's status properties set: the
  // normal stop clears them.
  std::fprintf(stderr, "uamp_linux: %s: %s\n", what, std::strerror(err));
  kill(getpid(), SIGTERM);
}

void no_hook() {}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Runs until the stop pipe is readable or the socket is gone; closes both.
// It owns its socket and the pipe's read end: a reopen from inside the
// handler (after lost contact) puts new ones in the port record, which this
// thread must leave to the next.
struct Receiver {
  int sock;
  int pipe_rd;
  bool (*handle)(int fd);
  const char* name;
};

void* receive_loop(void* arg) {
  Receiver* r = static_cast<Receiver*>(arg);
  for (;;) {
    pollfd pfd[2] = {{r->sock, POLLIN, 0}, {r->pipe_rd, POLLIN, 0}};
    int n = poll(pfd, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      log_line("%s: Unhandled signal on zntv event socket", r->name);
      break;
    }
    if (pfd[1].revents) {
      log_line("%s: stop rcvd on dispatcher pipe", r->name);
      break;
    }
    if (pfd[0].revents && !r->handle(r->sock)) break;
  }
  close_fd(r->sock);
  close_fd(r->pipe_rd);
  log_line("%s: End event wait loop", r->name);
  delete r;
  return nullptr;
}

bool start_receiver(int& sock, int pipe_fds[2], bool (*handle)(int), const char* name) {
  if (sock < 0) return false;
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    log_line("%s: pipe failed", name);
    close_fd(sock);
    return false;
  }
  pthread_t t;
  Receiver* r = new Receiver{sock, pipe_fds[0], handle, name};
  if (pthread_create(&t, nullptr, receive_loop, r) != 0) {
    delete r;
    close_fd(sock);
    close_fd(pipe_fds[0]);
    close_fd(pipe_fds[1]);
    return false;
  }
  pthread_detach(t);
  return true;
}

// Both receivers see the driver go, in either order, and the first one
// to report it closes the port, which stops the other: so either may be
// the one that reopens. A receiver whose socket is no longer the port's
// (a reopen has replaced it) has nothing left to report. The lock also
// keeps the port's sockets steady while they are replaced.
std::recursive_mutex g_contact_mu;

void lost_contact_and_reopen(int fd) {
  std::lock_guard<std::recursive_mutex> lock(g_contact_mu);
  const tUAMP_PORT& p = g_uamp_mgr.port;
  bool opened = p.evt_sock >= 0 || p.data_sock >= 0;
  if (opened && fd != p.evt_sock && fd != p.data_sock) return;
  uamp_lost_contact();
  zq_get_interface_name(g_uamp_mgr.ifname);
  if (g_uamp_mgr.ifname[0]) {
    log_line("handle_event: Re-enable wifi interface for BT AMP");
    if (UAMP_Open(UAMP_PORT)) uamp_contact_restored();
  }
}

}  // namespace

void (*uamp_lost_contact)() = no_hook;
void (*uamp_contact_restored)() = no_hook;
void (*uamp_fatal)(const char* what, int err) = default_fatal;

BOOLEAN zq_is_drv_init_done() { return TRUE; }

int zq_get_dev_type(const char* ifname, char* p_type) {
  char drv[32] = {};
  p_type[0] = 0;
  int rc = kvl::wifi_amp_driver_name(ifname, drv, sizeof drv);
  if (rc != 0) {
    if (errno == EPERM) uamp_fatal("zq_get_dev_type", errno);
    return rc;
  }
  std::memcpy(p_type, drv, 3);
  p_type[3] = 0;
  return 0;
}

void zq_get_interface_name(char* p_name) {
  p_name[0] = 0;
  std::FILE* f = std::fopen(kvl_dev_path("/proc/net/dev").c_str(), "r");
  if (!f) return;
  char line[1000];
  for (int skip = 0; skip < 2 && std::fgets(line, sizeof line, f); ++skip) {
  }
  while (std::fgets(line, sizeof line, f)) {
    const char* s = line;
    while (*s == ' ' || *s == '\t') ++s;
    const char* colon = std::strchr(s, ':');
    if (!colon) continue;
    size_t n = size_t(colon - s);
    if (n == 0 || n > size_t(kIfNameLen)) continue;
    char name[kIfNameLen + 1] = {};
    std::memcpy(name, s, n);
    char type[8] = {};
    if (zq_get_dev_type(name, type) == 0 &&
        (std::strncmp(type, "zq", 2) == 0 || std::strncmp(type, "kqv", 3) == 0)) {
      std::memcpy(p_name, name, n + 1);
      break;
    }
  }
  std::fclose(f);
}

UINT8 UAMP_Init(tUAMP_CBACK* cback) {
  g_uamp_mgr = tUAMP_MGR{};
  g_uamp_mgr.cback = cback;
  zq_get_interface_name(g_uamp_mgr.ifname);
  log_line("%s: zq_interface_name: %s", "UAMP_Init", g_uamp_mgr.ifname);
  return 1;
}

BOOLEAN UAMP_Open(UINT8 port) {
  if (port != UAMP_PORT) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(g_contact_mu);
  tUAMP_PORT& p = g_uamp_mgr.port;
  zq_get_interface_name(g_uamp_mgr.ifname);
  p.evt_sock = kvl::wifi_amp_open_event_socket(g_uamp_mgr.ifname);
  if (p.evt_sock < 0) log_line("%s: Cannot open socket", "UAMP_Open");
  bool ok = start_receiver(p.evt_sock, p.evt_pipe, uamp_handle_event, "event_thread");
  if (ok) {
    p.data_sock = kvl::wifi_amp_open_data_socket(g_uamp_mgr.ifname);
    if (p.data_sock < 0) log_line("%s: Cannot bind socket", "UAMP_Open");
    ok = start_receiver(p.data_sock, p.data_pipe, uamp_handle_rx_pkt, "packet_rx_thread");
    if (!ok) close_fd(p.evt_pipe[1]);  // ends the event thread
  }
  if (!ok) {
    log_line("Error opening uamp port");
    return FALSE;
  }
  p.port_id = port;
  log_line("uamp port opened");
  return TRUE;
}

void UAMP_Close(UINT8 port) {
  if (port != UAMP_PORT) return;
  std::lock_guard<std::recursive_mutex> lock(g_contact_mu);
  close_fd(g_uamp_mgr.port.data_pipe[1]);
  close_fd(g_uamp_mgr.port.evt_pipe[1]);
}

int zq_ioctl(UINT16 len) {
  if (kvl::wifi_amp_set_var(g_uamp_mgr.ifname, smbuf, len) != 0) {
    log_line("zq_ioctl(cmd: %d, len: %d, set: %d) failed with errno: %d", 3, len, 1, errno);
    return -1;
  }
  return 0;
}

UINT16 UAMP_Write(UINT8, const UINT8* p_data, UINT16 len, UINT8 channel) {
  const char* var = channel == UAMP_CH_HCI_CMD ? kCmdVar : channel == UAMP_CH_HCI_ACL ? kAclVar : nullptr;
  if (!var || !p_data) return 0;
  size_t name_len = std::strlen(var) + 1;
  if (name_len + len > UAMP_SEND_AREA) return 0;
  // The stack task sends straight from its own thread and the HCI task
  // from its mailbox: one send area, so one writer at a time.
  static std::mutex write_mu;
  std::lock_guard<std::mutex> lock(write_mu);
  std::memset(smbuf, 0, sizeof smbuf);
  std::memcpy(smbuf, var, name_len);
  std::memcpy(smbuf + name_len, p_data, len);
  int rc = zq_ioctl(UINT16(name_len + len));
  if (rc != 0) {
    log_line("UAMP_Write error: %i  ( 0=success )", rc);
    return 0;
  }
  return len;
}

bool uamp_handle_event(int fd) {
  UINT8* area = g_uamp_mgr.port.evt_area;
  // MSG_TRUNC gives the frame's whole length: one longer than the area is
  // refused rather than taken cut.
  ssize_t n = recv(fd, area, UAMP_EVT_AREA, MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return true;
    log_line("%s: Error reading event socket: %s", "handle_event", std::strerror(errno));
    lost_contact_and_reopen(fd);
    return false;
  }
  if (n == 0) {
    // The driver's end closed: as good as a read error.
    log_line("%s: EOF on event socket", "handle_event");
    lost_contact_and_reopen(fd);
    return false;
  }
  if (n > UAMP_EVT_AREA) {
    log_line("handle_event: event frame of %zd bytes is over the %d-byte area, refused", n, UAMP_EVT_AREA);
    return true;
  }
  if (n < UAMP_EVT_HDR) return true;
  kvl::ByteReader r(area, size_t(n));
  r.skip(28);
  UINT32 type = r.u32be();
  r.skip(12);
  UINT32 data_len = r.u32be();
  if (type != UAMP_EVT_TYPE_AMP) return true;
  if (data_len > UINT32(n - UAMP_EVT_HDR) || data_len < 2) {
    log_line("handle_event: event of %u bytes in a frame of %zd", unsigned(data_len), n);
    return true;
  }
  if (data_len >= kMaxEventLen) {
    log_line("hcisu_handle_amp_evt_buf: buffer too small for event size %i", int(data_len));
    return true;
  }
  BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getpoolbuf(kEvtPool));
  if (!p_buf) {
    log_line("hcisu_handle_amp_evt_buf: no buffer for data");
    return true;
  }
  p_buf->event = UINT16(UAMP_EVT_PORT_EVENT | UAMP_PORT);
  p_buf->len = UINT16(data_len);
  p_buf->offset = 0;
  p_buf->layer_specific = 0;
  std::memcpy(bt_hdr_data(p_buf), area + UAMP_EVT_HDR, data_len);
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p_buf);
  return true;
}

bool uamp_handle_rx_pkt(int fd) {
  BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getpoolbuf(kAclPool));
  UINT8 drop[UAMP_SEND_AREA];
  UINT8* into = p_buf ? reinterpret_cast<UINT8*>(p_buf) : drop;
  size_t room = p_buf ? std::min<size_t>(GKI_get_buf_size(p_buf), UAMP_SEND_AREA) : sizeof drop;
  // MSG_TRUNC gives the frame's whole length: one longer than the room is
  // refused rather than taken cut, as event frames are.
  ssize_t n = recv(fd, into, room, MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0) {
    if (p_buf) GKI_freebuf(p_buf);
    if (errno == EINTR || errno == EAGAIN) return true;
    log_line("%s: Error reading packet rx socket: %s", "handle_rx_pkt", std::strerror(errno));
    lost_contact_and_reopen(fd);
    return false;
  }
  if (n == 0) {
    if (p_buf) GKI_freebuf(p_buf);
    log_line("%s: EOF on packet rx socket", "handle_rx_pkt");
    lost_contact_and_reopen(fd);
    return false;
  }
  if (!p_buf) return true;
  if (size_t(n) > room) {
    GKI_freebuf(p_buf);
    log_line("handle_rx_pkt: data frame of %zd bytes is over the %zu-byte area, refused", n, room);
    return true;
  }
  // A frame shorter than its LLC/SNAP header carries nothing.
  if (n < UAMP_SNAP_LEN || std::memcmp(into, kSnap, sizeof kSnap) != 0 ||
      UINT16((into[6] << 8) | into[7]) != kSnapAcl) {
    GKI_freebuf(p_buf);
    return true;
  }
  // The 8-byte header lands where the BT_HDR goes; the ACL packet follows.
  p_buf->event = UINT16(UAMP_ACL_PORT_EVENT | UAMP_PORT);
  p_buf->len = UINT16(n - UAMP_SNAP_LEN);
  p_buf->offset = 0;
  p_buf->layer_specific = 0;
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p_buf);
  return true;
}
