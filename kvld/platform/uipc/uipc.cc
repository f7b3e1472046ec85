// Local IPC channels and the GPS relay socket (task 6). The GPS daemon
// connects over TCP on the loopback address; every block it writes is cut
// into GPS command buffers for the stack task, and what the controller
// sends back in GPS vendor events is written to it. The stack task never
// blocks on the client: sends are non-blocking, and what the socket does
// not take at once waits in a bounded queue that task 6 drains; a client
// that lets it fill up is dropped.
#include "platform/uipc/uipc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "platform/util/repeat_limit.h"

namespace {

struct tUIPC_LINUX_CB {
  // Set and cleared by UIPC_Open and UIPC_Close on the caller's thread,
  // read by the reader task and the senders.
  std::atomic<tUIPC_RCV_CBACK*> p_rcv_cback[UIPC_CH_NUM];
  std::atomic<tUIPC_SEND_FCN*> p_send_fcn[UIPC_CH_NUM];
  std::atomic<bool> conn_active{false};
  int listen_fd = -1;
  int accept_fd = -1;
  UINT8 rx_buf[UIPC_RX_BUF_SIZE];
  UINT16 task_stack[8192 / sizeof(UINT16)];
  // Client number, carried in each GPS buffer's layer_specific so that a
  // command one client left cut is never completed with another's bytes.
  UINT16 client_gen = 0;
  // Sending side, shared by the stack task and task 6.
  std::mutex tx_lock;
  std::deque<UINT8> tx_queue;
  int wake_fd[2] = {-1, -1};
  // Task 6 runs while this is set; it clears task_running on its way out.
  std::atomic<bool> run{false};
  bool task_running = false;
  std::condition_variable task_done;
  // The relay's data on its way to the controller: posted to the stack
  // task and not yet taken from its mailbox, and waiting in its command
  // queue (reported by the stack task).
  std::atomic<int> mbox_bufs{0}, mbox_bytes{0};
  std::atomic<int> queued_bufs{0}, queued_bytes{0};
  std::atomic<bool> throttled{false};
};
tUIPC_LINUX_CB* cb = new tUIPC_LINUX_CB();  // lives as long as the process

// The GPS data the relay could not send, by cause: the sends that fail in a
// row for one cause are one run. Its first failure is logged, the others
// are counted, and its end (a failure of another cause, or a send that
// goes out) is logged once with the count. Used by the stack task alone,
// the only sender.
class SendFailures {
 public:
  enum Cause { kNone, kNoClient, kClientGone };
  // A new send: the failures noted while it runs count once.
  void begin_send() { noted_ = false; }
  // The send failed for cause; true when that begins a run, so that the
  // failure's lines are to be logged (the same answer for every call
  // while one send runs).
  bool failed(Cause cause) {
    if (noted_) return began_;
    noted_ = true;
    began_ = cause != cause_;
    if (began_) {
      end_run(false);
      cause_ = cause;
    }
    ++count_;
    return began_;
  }
  // The send went out.
  void sent() { end_run(true); }

 private:
  void end_run(bool sending) {
    if (cause_ == kNone) return;
    if (sending)
      APPL_TRACE_WARNING("UIPC_Send(ch_id: %d): sending again after %u packets were not sent", UIPC_CH_ID_GPS, count_);
    else
      APPL_TRACE_WARNING("UIPC_Send(ch_id: %d): %u packets were not sent", UIPC_CH_ID_GPS, count_);
    cause_ = kNone;
    count_ = 0;
  }
  Cause cause_ = kNone;
  unsigned count_ = 0;
  bool noted_ = false;
  bool began_ = false;
};
SendFailures gps_failures;

void wake_task() {
  if (cb->wake_fd[1] >= 0) {
    UINT8 b = 1;
    (void)!write(cb->wake_fd[1], &b, 1);
  }
}

void drain_wake() {
  UINT8 b[64];
  while (read(cb->wake_fd[0], b, sizeof(b)) > 0) {
  }
}

// Writes what the client takes now without blocking; false on a dead peer.
bool flush_tx_locked() {
  while (!cb->tx_queue.empty()) {
    UINT8 chunk[1024];
    size_t n = 0;
    for (auto it = cb->tx_queue.begin(); it != cb->tx_queue.end() && n < sizeof(chunk); ++it) chunk[n++] = *it;
    ssize_t w = send(cb->accept_fd, chunk, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    cb->tx_queue.erase(cb->tx_queue.begin(), cb->tx_queue.begin() + w);
  }
  return true;
}

BOOLEAN uipc_gps_tcp_send_buf(const UINT8* p_data, UINT16 len) {
  std::lock_guard<std::mutex> g(cb->tx_lock);
  if (cb->accept_fd < 0) return FALSE;
  size_t off = 0;
  if (cb->tx_queue.empty()) {
    while (off < len) {
      ssize_t w = send(cb->accept_fd, p_data + off, len - off, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w > 0) {
        off += size_t(w);
        if (off < len)
          KVL_LOG_LIMITED(APPL_TRACE_WARNING,
                          "uipc_gps_tcp_send_buf(): iResult: %d, AcceptSocket: %d NOT all data sent, RETRY for len: %d",
                          int(w), cb->accept_fd, int(len - off));
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      const int err = errno;
      if (gps_failures.failed(SendFailures::kClientGone))
        APPL_TRACE_ERROR("uipc_gps_tcp_send_buf(len: %d): iResult: %d, AcceptSocket: %d could not send gps data, errno: %d",
                         len, int(w), cb->accept_fd, err);
      return FALSE;
    }
  }
  if (off == len) return TRUE;
  if (cb->tx_queue.size() + (len - off) > UIPC_GPS_SEND_QUEUE_MAX) {
    APPL_TRACE_ERROR("uipc_gps_tcp_send_buf(len: %d): GPS client does not read, dropping it", len);
    shutdown(cb->accept_fd, SHUT_RDWR);
    cb->tx_queue.clear();
    return FALSE;
  }
  cb->tx_queue.insert(cb->tx_queue.end(), p_data + off, p_data + len);
  wake_task();
  return TRUE;
}

bool gps_over_bound() {
  return cb->mbox_bufs + cb->queued_bufs >= UIPC_GPS_MAX_BUFS ||
         cb->mbox_bytes + cb->queued_bytes >= UIPC_GPS_MAX_BYTES ||
         GKI_poolfreecount(GKI_POOL_ID_2) < UIPC_GPS_POOL_RESERVE;
}

// Bytes the relay may still read from its client now.
size_t gps_byte_room() {
  int room = UIPC_GPS_MAX_BYTES - cb->mbox_bytes - cb->queued_bytes;
  return room <= 0 ? 0 : size_t(room);
}

void post_gps(tUIPC_RCV_CBACK* rcv, BT_HDR* p) {
  cb->mbox_bufs += 1;
  cb->mbox_bytes += p->len;
  rcv(p);
}

void put_gps_header(BT_HDR* p, UINT16 chunk) {
  p->event = UIPC_GPS_EVT;
  p->len = UINT16(chunk + 4);
  p->offset = 4;
  p->layer_specific = cb->client_gen;
  UINT8* base = reinterpret_cast<UINT8*>(p + 1);
  std::memset(base, 0, 4);
  kvl::ByteWriter(base + 4, 4).u16le(UIPC_GPS_OPCODE).u8(UINT8(chunk + 1)).u8(UINT8(chunk));
}

// Tells the stack task that the client's stream has ended: an empty GPS
// buffer of its number.
void send_end_of_client() {
  tUIPC_RCV_CBACK* rcv = cb->p_rcv_cback[UIPC_CH_ID_GPS];
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_2));
  if (p == nullptr || rcv == nullptr) {
    if (p) GKI_freebuf(p);
    return;
  }
  put_gps_header(p, 0);
  p->layer_specific = UINT16(cb->client_gen | 0x8000);
  post_gps(rcv, p);
}

int listen_once() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    APPL_TRACE_ERROR("uipc_process_socket_msg():Error at socket(AF_INET, ...)");
    return -1;
  }
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0)
    APPL_TRACE_ERROR("uipc_process_socket_msg()Error at setsockopt!!");
  APPL_TRACE_DEBUG("uipc_process_socket_msg(): norvel socket %s, port %i", UIPC_GPS_ADDR, uipc_gps_port());
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uipc_gps_port());
  inet_pton(AF_INET, UIPC_GPS_ADDR, &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) < 0) {
    APPL_TRACE_ERROR("uipc_process_socket_msg(): bind() FAILED on ListenSocket: %d", fd);
    close(fd);
    return -1;
  }
  if (listen(fd, 1) < 0) {
    APPL_TRACE_ERROR("uipc_process_socket_msg(): FAILED listening on ListenSocket: %d", fd);
    close(fd);
    return -1;
  }
  APPL_TRACE_DEBUG("uipc_process_socket_msg(): listen client on ListenSocket: %d", fd);
  return fd;
}

// Waits until fd is ready (readable unless !want_in, writable too when
// want_out) or task 6 was woken or timeout_ms passed (-1: no limit);
// *revents is 0 after a wake-up alone. False when the channel is closing.
bool wait_ready(int fd, bool want_out, short* revents, bool want_in = true, int timeout_ms = -1) {
  for (;;) {
    pollfd p[2] = {{fd, short((want_in ? POLLIN : 0) | (want_out ? POLLOUT : 0)), 0}, {cb->wake_fd[0], POLLIN, 0}};
    int r = poll(p, 2, timeout_ms);
    if (!cb->run) return false;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (p[1].revents) drain_wake();
    *revents = p[0].revents;
    return true;
  }
}

// One client: receive until it leaves, draining what waits for it.
void serve_client() {
  for (;;) {
    bool want_out;
    {
      std::lock_guard<std::mutex> g(cb->tx_lock);
      want_out = !cb->tx_queue.empty();
    }
    // Over its bound the client is read no further until the stack task
    // has sent on what it holds (it wakes this task then); the pool
    // reserve is looked at again every 100 ms.
    bool throttle = gps_over_bound();
    cb->throttled = throttle;
    if (throttle) KVL_LOG_LIMITED(APPL_TRACE_WARNING, "uipc_process_socket_msg(): GPS client over its bound, not read until the queue drains");
    short rev = 0;
    if (!wait_ready(cb->accept_fd, want_out, &rev, !throttle, throttle ? 100 : -1)) return;
    if (rev & POLLOUT) {
      std::lock_guard<std::mutex> g(cb->tx_lock);
      if (!flush_tx_locked()) {
        cb->tx_queue.clear();
        shutdown(cb->accept_fd, SHUT_RDWR);
      }
    }
    if (throttle || !(rev & (POLLIN | POLLHUP | POLLERR))) continue;
    size_t room = std::min(sizeof(cb->rx_buf), gps_byte_room());
    if (room == 0) continue;
    ssize_t n = recv(cb->accept_fd, cb->rx_buf, room, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n == 0) {
      APPL_TRACE_API("uipc_process_socket_msg(): Connection closed by peer on recv(AcceptSocket: %d)", cb->accept_fd);
      return;
    }
    if (n < 0) {
      APPL_TRACE_WARNING("uipc_process_socket_msg(): iResult: %i recv(AcceptSocket: %d), errno: %d", int(n),
                         cb->accept_fd, errno);
      return;
    }
    uipc_send_gps_cmd_buf(cb->rx_buf, UINT32(n));
  }
}

int uipc_process_socket_msg() {
  APPL_TRACE_API("uipc_process_socket_msg( UIPC_CH_ID_1 ) starting");
  while (cb->run && cb->p_rcv_cback[UIPC_CH_ID_GPS]) {
    APPL_TRACE_API("uipc_process_socket_msg( UIPC_CH_ID_1 )...");
    int lfd = listen_once();
    if (lfd < 0) return 1;
    {
      std::lock_guard<std::mutex> g(cb->tx_lock);
      cb->listen_fd = lfd;
    }
    short rev = 0;
    bool open = true;
    while (open && rev == 0) open = wait_ready(lfd, false, &rev);
    if (!open) {
      std::lock_guard<std::mutex> g(cb->tx_lock);
      close(lfd);
      cb->listen_fd = -1;
      break;
    }
    int afd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    {
      std::lock_guard<std::mutex> g(cb->tx_lock);
      close(lfd);  // one GPS client at a time
      cb->listen_fd = -1;
      if (afd < 0) {
        APPL_TRACE_ERROR("uipc_process_socket_msg(): accept failed closing ListenSocket: %d", lfd);
        return 1;
      }
      // A small socket buffer keeps what a slow client holds up bounded too.
      int sndbuf = UIPC_GPS_SNDBUF;
      setsockopt(afd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
      cb->accept_fd = afd;
      cb->client_gen = UINT16((cb->client_gen + 1) & 0x7FFF);
      cb->tx_queue.clear();
    }
    cb->conn_active = true;
    APPL_TRACE_API("uipc_process_socket_msg(): Client accepted on AcceptSocket: %d ", afd);
    serve_client();
    {
      std::lock_guard<std::mutex> g(cb->tx_lock);
      close(cb->accept_fd);
      cb->accept_fd = -1;
      cb->tx_queue.clear();
    }
    cb->conn_active = false;
    send_end_of_client();
  }
  cb->conn_active = false;
  return 0;
}

void uipc_socket_read_task(UINT32) {
  APPL_TRACE_API("uipc_socket_read_task() starting...");
  uipc_process_socket_msg();
  APPL_TRACE_API("uipc_socket_read_task() exit");
  std::lock_guard<std::mutex> g(cb->tx_lock);
  cb->task_running = false;
  cb->task_done.notify_all();
}

void uipc_close(UINT8 ch) {
  APPL_TRACE_API("uipc_close( ch_id: %d ): rcv_cback: x%p", ch, reinterpret_cast<void*>(cb->p_rcv_cback[ch].load()));
  if (cb->p_rcv_cback[ch] == nullptr) return;
  cb->p_rcv_cback[ch] = nullptr;
  cb->p_send_fcn[ch] = nullptr;
  if (ch != UIPC_CH_ID_GPS) return;
  cb->run = false;
  wake_task();
  std::unique_lock<std::mutex> g(cb->tx_lock);
  cb->task_done.wait(g, [] { return !cb->task_running; });
  g.unlock();
  GKI_exit_task(UIPC_TASK);
  close(cb->wake_fd[0]);
  close(cb->wake_fd[1]);
  cb->wake_fd[0] = cb->wake_fd[1] = -1;
}

}  // namespace

UINT16 uipc_gps_port() {
  const char* s = getenv("KVL_GPS_PORT");
  int v = s ? atoi(s) : 0;
  return (v > 0 && v < 65536) ? UINT16(v) : UINT16(UIPC_GPS_PORT);
}

BOOLEAN uipc_gps_connected() { return cb->conn_active; }

void uipc_gps_buf_taken(UINT16 len) {
  cb->mbox_bufs -= 1;
  cb->mbox_bytes -= len;
}

void uipc_gps_backlog(UINT16 buffers, UINT32 bytes) {
  cb->queued_bufs = buffers;
  cb->queued_bytes = int(bytes);
  if (cb->throttled && !gps_over_bound()) wake_task();
}

void UIPC_Init(void* p_init_info) {
  APPL_TRACE_API("UIPC_Init(p_init_info: x%p):  ch_id0: %d, ch_id1: %d", p_init_info, 1, 2);
  for (auto& c : cb->p_rcv_cback) c = nullptr;
  for (auto& f : cb->p_send_fcn) f = nullptr;
  cb->conn_active = false;
  cb->listen_fd = cb->accept_fd = -1;
}

BOOLEAN UIPC_Open(UINT8 ch_id, tUIPC_RCV_CBACK* p_cback) {
  APPL_TRACE_API("UIPC_Open( ch_id: %d, rcv_cback: p_cback: x%p )", ch_id, reinterpret_cast<void*>(p_cback));
  if (ch_id >= UIPC_CH_NUM || cb->p_rcv_cback[ch_id] != nullptr) return FALSE;
  cb->conn_active = false;
  cb->p_rcv_cback[ch_id] = p_cback;
  if (ch_id == UIPC_CH_ID_1) APPL_TRACE_WARNING("##### UIPC_Open( ch_id: %d ) NOT SUPPORTED! #####", ch_id);
  if (ch_id == UIPC_CH_ID_GPS) {
    if (pipe2(cb->wake_fd, O_CLOEXEC | O_NONBLOCK) != 0) return FALSE;
    cb->run = true;
    cb->task_running = true;
    cb->p_send_fcn[ch_id] = uipc_gps_tcp_send_buf;
    GKI_create_task(uipc_socket_read_task, UIPC_TASK, "uipc_socket_task", cb->task_stack, sizeof(cb->task_stack));
    APPL_TRACE_API("UIPC_Open(UIPC_CH_ID_1): task_id: %d, p_send_fcn: x%p", UIPC_TASK,
                   reinterpret_cast<void*>(cb->p_send_fcn[ch_id].load()));
  }
  return TRUE;
}

BOOLEAN UIPC_Send(UINT8 ch_id, UINT16, const UINT8* p_data, UINT16 len) {
  if (ch_id >= UIPC_CH_NUM) return FALSE;
  gps_failures.begin_send();
  if (!cb->conn_active || cb->p_send_fcn[ch_id] == nullptr) {
    if (gps_failures.failed(SendFailures::kNoClient))
      APPL_TRACE_WARNING("UIPC_Send(ch_id: %d, conn_active: %d ): no active connection - drop packet!", ch_id,
                         int(cb->conn_active.load()));
    return FALSE;
  }
  BOOLEAN r = FALSE;
  if (ch_id == UIPC_CH_ID_GPS) r = cb->p_send_fcn[ch_id].load()(p_data, len);
  if (r)
    gps_failures.sent();
  else if (gps_failures.failed(SendFailures::kClientGone))
    APPL_TRACE_WARNING("UIPC_Send(ch_id: %d): p_send_fcn FAILED", ch_id);
  return r;
}

BOOLEAN UIPC_SendBuf(UINT8 ch_id, BT_HDR* p_buf) {
  if (!cb->conn_active) APPL_TRACE_WARNING("UIPC_SendBuf(ch_id: %d, conn_active: %d ): no active connection - drop packet!",
                                           ch_id, int(cb->conn_active.load()));
  GKI_freebuf(p_buf);
  return FALSE;
}

UINT32 UIPC_Recv() {
  APPL_TRACE_WARNING("UIPC_Recv(): not supported");
  return 0;
}

void UIPC_Close(UINT8 ch_id) {
  APPL_TRACE_API("UIPC_Close( ch_id: %d )", ch_id);
  if (ch_id >= UIPC_CH_NUM) return;
  if (ch_id == UIPC_CH_ID_ALL) {
    for (UINT8 c = 1; c < 16; ++c) uipc_close(c);
  } else {
    uipc_close(ch_id);
  }
}

BOOLEAN uipc_linux_receive(const UINT8* p_frame, UINT16 len) {
  tUIPC_RCV_CBACK* rcv = cb->p_rcv_cback[UIPC_CH_ID_1];
  if (rcv == nullptr || len < 8) return FALSE;
  kvl::ByteReader r(p_frame, len);
  BT_HDR h;
  h.event = r.u16le();
  h.len = r.u16le();
  h.offset = r.u16le();
  h.layer_specific = r.u16le();
  BT_HDR* p = static_cast<BT_HDR*>(h.event == 0x1100 ? GKI_getpoolbuf(GKI_POOL_ID_3) : GKI_getbuf(UINT16(len)));
  if (p == nullptr || GKI_get_buf_size(p) < len) {
    APPL_TRACE_ERROR("uipc_linux_receive() - No buffer for len: %d", len);
    if (p) GKI_freebuf(p);
    return FALSE;
  }
  *p = h;
  std::memcpy(p + 1, r.cur(), size_t(len - 8));
  rcv(p);
  return TRUE;
}

BOOLEAN uipc_send_gps_cmd_buf(const UINT8* p, UINT32 count) {
  while (count > 0) {
    BT_HDR* b = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_2));
    if (b == nullptr) {
      KVL_LOG_LIMITED(APPL_TRACE_ERROR, "uipc_send_gps_cmd_buf(): could not allocate a buffer for gps traffic");
      return FALSE;
    }
    UINT32 room = UINT32(GKI_get_buf_size(b)) - 16;
    UINT16 chunk = UINT16(count < room ? count : room);
    put_gps_header(b, chunk);
    std::memcpy(reinterpret_cast<UINT8*>(b + 1) + 8, p, chunk);
    tUIPC_RCV_CBACK* rcv = cb->p_rcv_cback[UIPC_CH_ID_GPS];
    if (rcv == nullptr) {
      GKI_freebuf(b);
      APPL_TRACE_ERROR("UIPC_CH_ID_1(GPS): No UIPC call back -> buffer dropped");
      return FALSE;
    }
    post_gps(rcv, b);
    p += chunk;
    count -= chunk;
  }
  return TRUE;
}
