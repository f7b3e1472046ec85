#include "adaptation/kvl-if/server/kvl_ifs.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "adaptation/kvl-if/server/kvl_ifs_trace.h"
#include "adaptation/kvl-if/server/kvl_ifs_wrapper.h"
#include "platform/android/android_log.h"
#include "platform/android/properties.h"
#include "stack/btu/btu.h"

tKVL_IF_SUB_CB sub_cb[SUB_MAX];

namespace {

std::atomic<uint8_t> server_state{0};
int signal_fds[2] = {-1, -1};
pthread_t server_thread;
int ctrl_listen_fd = -1;
// The registry is written by registration (any thread) and by attach and
// detach (the server thread); readers copy what they need under it.
std::mutex sub_cb_mutex;
// One control frame or data block is queued whole before the next,
// whatever thread sends; guards the send queues, tx_watch and tx_max_fd.
// Nothing blocks under it.
std::mutex send_mutex;

// Per connection, control or data: the bytes its socket could not take
// yet, sent by the server thread as the peer reads. A sender never waits
// for a peer; a peer that lets its queue pass KVL_IF_TX_QUEUE_MAX is
// dropped by the server thread.
struct TxQueue {
  std::vector<uint8_t> bytes;
  size_t head = 0;
  bool overflow = false;
  bool ext = false;  // a device node, written with write()
  // Closed by its owner with bytes still queued: the server thread sends
  // them and then closes the descriptor, or closes it at the deadline.
  bool closing = false;
  std::chrono::steady_clock::time_point deadline;
  // Called once the queue is down to room_at bytes (kvl_ifs_tx_hold).
  tKVL_IF_TX_ROOM_CBACK room = nullptr;
  size_t room_at = 0;
  size_t queued() const { return bytes.size() - head; }
};
std::array<std::unique_ptr<TxQueue>, FD_SETSIZE> txq;
fd_set tx_watch;    // connections with queued bytes
fd_set tx_dropped;  // connections past their bound, for the server thread to drop
int tx_max_fd = 0;
int tx_closing = 0;  // queues closing
// Set on the server thread, which alone closes a data channel's descriptor
// while it serves: closed by another thread, its number could be handed to
// a new channel while the server thread still reads or reports it.
thread_local bool on_server_thread = false;
// How long a closed channel's queued bytes may take to go out.
constexpr std::chrono::seconds kCloseLinger{20};

// Ends a closing queue (under send_mutex): its descriptor is closed.
void end_closing_locked(int fd) {
  txq[size_t(fd)].reset();
  FD_CLR(fd, &tx_watch);
  FD_CLR(fd, &tx_dropped);
  --tx_closing;
  close(fd);
}
// Connections that have not finished their handshake; the oldest is
// dropped when a new one finds no room.
constexpr size_t kMaxPending = 16;

// Per control connection: its frame reader (connections in the handshake
// and attached clients alike), indexed by descriptor.
std::array<std::unique_ptr<KvlIfFrameReader>, FD_SETSIZE> readers;
struct Pending {
  int fd = -1;
  unsigned seq = 0;
};
std::array<Pending, kMaxPending> pending;
unsigned pending_seq = 0;

bool valid_sub(int sub, const char* op) {
  if (sub >= 0 && sub < SUB_MAX) return true;
  KVLIF_ERROR_AS(op, "%s :: invalid subsystem [%d]\n", op, sub);
  return false;
}

bool is_multi(int sub) {
  std::lock_guard<std::mutex> g(sub_cb_mutex);
  return sub >= 0 && sub < SUB_MAX && (sub_cb[sub].flags & KVL_IF_FLAG_MULTI);
}

tKVL_IF_CTRL_CBACK ctrl_cb_of(int sub) {
  std::lock_guard<std::mutex> g(sub_cb_mutex);
  return sub_cb[sub].ctrl_cb;
}

void close_fd(int fd) {
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    wrp_unwatch_fd(fd);
  }
  if (fd >= 0 && fd < FD_SETSIZE) {
    readers[size_t(fd)].reset();
    kvl_ifs_close_tx(fd);
  }
  close(fd);
}

// Writes what the socket takes now, without waiting; false when the
// connection failed (the server thread finds it closed on its next read).
bool send_now(int fd, bool ext, const uint8_t* p, size_t n, size_t* done) {
  *done = 0;
  while (*done < n) {
    ssize_t r = ext ? write(fd, p + *done, n - *done) : send(fd, p + *done, n - *done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (r <= 0) {
      KVLIF_ERROR_AS("tx_data", "failed : %s (%d)", strerror(errno), int(r));
      return false;
    }
    *done += size_t(r);
  }
  return true;
}

// Sends one whole frame or data block or queues what its socket cannot
// take yet (under send_mutex); false when it is refused.
bool queue_locked(int fd, const uint8_t* f, size_t n) {
  TxQueue* q = fd >= 0 && fd < FD_SETSIZE ? txq[size_t(fd)].get() : nullptr;
  if (!q || q->overflow) {
    KVLIF_ERROR("no connection on fd %d", fd);
    return false;
  }
  size_t done = 0;
  if (q->queued() == 0 && !send_now(fd, q->ext, f, n, &done)) return false;
  if (done == n) return true;
  if (q->queued() + (n - done) > KVL_IF_TX_QUEUE_MAX) {
    KVLIF_ERROR("peer on fd %d reads nothing (%d bytes waiting): dropped", fd, int(q->queued() + n - done));
    q->overflow = true;
    FD_SET(fd, &tx_dropped);
    kvl_ifs_select_wakeup();
    return false;
  }
  if (q->head) {
    q->bytes.erase(q->bytes.begin(), q->bytes.begin() + std::ptrdiff_t(q->head));
    q->head = 0;
  }
  q->bytes.insert(q->bytes.end(), f + done, f + n);
  if (!FD_ISSET(fd, &tx_watch)) {
    FD_SET(fd, &tx_watch);
    tx_max_fd = std::max(tx_max_fd, fd);
    kvl_ifs_select_wakeup();
  }
  return true;
}

// The server thread: sends queued bytes of the connections that can take
// them, then tells the holders of the queues that have room again.
void flush_tx_queues(const fd_set& writable) {
  struct Room {
    int fd;
    tKVL_IF_TX_ROOM_CBACK cb;
  };
  static Room rooms[FD_SETSIZE];
  size_t n_rooms = 0;
  {
    std::lock_guard<std::mutex> g(send_mutex);
    for (int fd = 0; fd < FD_SETSIZE; ++fd) {
      if (!FD_ISSET(fd, &writable) || !FD_ISSET(fd, &tx_watch)) continue;
      TxQueue* q = txq[size_t(fd)].get();
      size_t done = 0;
      bool ok = q && send_now(fd, q->ext, q->bytes.data() + q->head, q->queued(), &done);
      if (q) q->head += done;
      if (ok && q && q->room && q->queued() <= q->room_at) {
        rooms[n_rooms++] = {fd, q->room};
        q->room = nullptr;
      }
      if (q && q->closing && (!ok || q->queued() == 0)) {
        end_closing_locked(fd);
      } else if (!ok || !q || q->queued() == 0) {
        FD_CLR(fd, &tx_watch);
        if (q) {
          q->bytes.clear();
          q->head = 0;
        }
      }
    }
  }
  // Outside the lock: a holder sends again from its callback.
  for (size_t i = 0; i < n_rooms; ++i) rooms[i].cb(rooms[i].fd);
}

// The server thread: closes the closing queues whose time is up (all of
// them when all is set); the time until the next one's deadline, or -1
// when none is closing.
int expire_closing(bool all) {
  std::lock_guard<std::mutex> g(send_mutex);
  if (tx_closing == 0) return -1;
  const auto now = std::chrono::steady_clock::now();
  auto next = now + kCloseLinger;
  for (int fd = 0; fd < FD_SETSIZE && tx_closing > 0; ++fd) {
    TxQueue* q = txq[size_t(fd)].get();
    if (!q || !q->closing) continue;
    if (all || q->deadline <= now) {
      if (q->queued() > 0) KVLIF_ERROR("fd %d closed with %d bytes unsent", fd, int(q->queued()));
      end_closing_locked(fd);
    } else {
      next = std::min(next, q->deadline);
    }
  }
  if (tx_closing == 0) return -1;
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
}

bool tx_overflowed(int fd) {
  std::lock_guard<std::mutex> g(send_mutex);
  return fd >= 0 && fd < FD_SETSIZE && txq[size_t(fd)] && txq[size_t(fd)]->overflow;
}

int send_status(int fd, uint16_t id, uint16_t status) {
  uint8_t p[2];
  kvl::ByteWriter(p, 2).u16le(status);
  uint8_t f[8];
  size_t n = kvlif_build_frame(f, id, SUB_CTRL, p);
  KVLIF_TRACE_AS("send_ctrl_msg", "[KVL_IFS CTRL] send %s (%s) %d pbytes (hdl %d)", dump_msg_id(id), sub2str(SUB_CTRL),
                 2, fd);
  std::lock_guard<std::mutex> g(send_mutex);
  return queue_locked(fd, f, n) ? 0 : 1;
}
int send_registration_rsp(int fd, uint16_t status) {
  KVLIF_TRACE("send_registration_rsp [%d]", status);
  return send_status(fd, KVLIF_REGISTER_SUBSYS_RSP, status);
}
int send_unregistration_rsp(int fd, uint16_t status) {
  KVLIF_TRACE("send_unregistration_rsp [%d]", status);
  return send_status(fd, KVLIF_UNREGISTER_SUBSYS_RSP, status);
}

void detach_client(int sub, int fd) {
  KVLIF_TRACE("########  Detached client subsystem (%s) fd %d ######## ", sub2str(unsigned(sub)), fd);
  bool multi;
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    tKVL_IF_SUB_CB& cb = sub_cb[sub];
    multi = cb.flags & KVL_IF_FLAG_MULTI;
    if (multi) {
      int* slot = nullptr;
      for (int& c : cb.clients)
        if (c == fd) slot = &c;
      if (!slot) {
        KVLIF_ERROR_AS("mclient_find_handle", "find failed (%d)", fd);
        KVLIF_ERROR("invalid ctrl fd %d (sub %d)", fd, sub);
        return;
      }
      *slot = -1;
    } else {
      if (cb.ctrl_fd != fd) {
        KVLIF_ERROR("invalid ctrl fd %d (sub %d)", fd, sub);
        return;
      }
      cb.ctrl_fd = -1;
    }
  }
  close_fd(fd);
  // A multi-client sub-system's clients each own their listeners.
  if (multi)
    ws_del_handle_listeners(sub, fd);
  else
    ws_del_sub_listeners(sub);
  uint8_t p[4];
  kvl::ByteWriter(p, 4).u32le(uint32_t(fd));
  if (tKVL_IF_CTRL_CBACK cb = ctrl_cb_of(sub)) cb(multi ? fd : sub, KVLIF_SUBSYSTEM_DETACHED, p, 4);
}

// The first frame of a connection, read as it arrives; true while the
// handshake goes on or succeeded (*done set), false when it failed.
bool process_new_conn(int fd, bool* done) {
  *done = false;
  KvlIfFrameReader& r = *readers[size_t(fd)];
  uint8_t in[KVLIF_FRAME_MAX];
  ssize_t n = recv(fd, in, r.want(), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (n <= 0) return false;
  size_t used = 0;
  KvlIfFrameReader::Result res = KvlIfFrameReader::kMore;
  for (size_t off = 0; off < size_t(n); off += used) {
    res = r.feed(std::span<const uint8_t>(in + off, size_t(n) - off), &used);
    if (res != KvlIfFrameReader::kMore) break;
  }
  if (res == KvlIfFrameReader::kHeader && r.declared_len() > KVLIF_BODY_MAX) {
    send_registration_rsp(fd, KVLIF_STATUS_PROTOCOL_ERROR);
    return false;
  }
  if (res != KvlIfFrameReader::kFrame) return true;
  const tKVLIF_CTRL_HDR& h = r.hdr();
  if (h.id != KVLIF_REGISTER_SUBSYS_REQ || h.len < 2) {
    KVLIF_ERROR("error : protocol error [%x]", h.id);
    send_registration_rsp(fd, KVLIF_STATUS_PROTOCOL_ERROR);
    return false;
  }
  int sub = h.sub;
  if (sub >= SUB_MAX) {
    KVLIF_ERROR("error : invalid sub system");
    send_registration_rsp(fd, KVLIF_STATUS_INVALID_SUB);
    return false;
  }
  bool multi;
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    multi = sub_cb[sub].flags & KVL_IF_FLAG_MULTI;
    if (sub_cb[sub].reg_id == 0) {
      KVLIF_ERROR("error : subsystem not registered");
      sub = -1;
    }
  }
  if (sub < 0) {
    send_registration_rsp(fd, KVLIF_STATUS_SUB_NOT_REGISTERED);
    return false;
  }
  if (!kvl_ifs_peer_allowed(fd, sub)) {
    // Told apart from a missing sub-system in the log only: to the
    // client, the sub-system is not there for it.
    send_registration_rsp(fd, KVLIF_STATUS_SUB_NOT_REGISTERED);
    return false;
  }
  bool busy = false;
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    tKVL_IF_SUB_CB& cb = sub_cb[sub];
    if (multi) {
      int idx = -1;
      for (int i = 0; i < KVL_IF_MAX_CLIENTS && idx < 0; ++i)
        if (cb.clients[i] == -1) idx = i;
      if (idx < 0) {
        KVLIF_ERROR_AS("mclient_get_free_handle", "no available handles");
        busy = true;
      } else {
        cb.clients[idx] = fd;
      }
      KVLIF_TRACE_AS("attach_client", "multiclient index %d", idx);
    } else if (cb.ctrl_fd != -1) {
      busy = true;
    } else {
      cb.ctrl_fd = fd;
    }
  }
  if (busy) {
    KVLIF_ERROR("error : subsystem busy");
    send_registration_rsp(fd, KVLIF_STATUS_BUSY);
    return false;
  }
  KVLIF_TRACE("######## Attached client subsystem %s (%d) ######## ", sub2str(unsigned(sub)), fd);
  if (multi) {
    uint8_t p[4];
    kvl::ByteWriter(p, 4).u32le(uint32_t(fd));
    if (tKVL_IF_CTRL_CBACK cb = ctrl_cb_of(sub)) cb(fd, KVLIF_SUBSYSTEM_ATTACHED, p, 4);
  }
  send_registration_rsp(fd, KVLIF_STATUS_DONE);
  *done = true;
  return true;
}

void drop_pending(Pending& p) {
  close_fd(p.fd);
  p.fd = -1;
}

void serve_pending() {
  for (Pending& p : pending) {
    if (p.fd < 0 || !FD_ISSET(p.fd, &read_set)) continue;
    bool done = false;
    if (!process_new_conn(p.fd, &done)) {
      KVLIF_ERROR("Client registration failed, disconnecting socket... (%d)", p.fd);
      drop_pending(p);
    } else if (done) {
      p.fd = -1;  // stays watched, now as a client
    }
  }
}

void accept_ctrl() {
  int fd;
  do {
    fd = accept4(ctrl_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    KVLIF_ERROR("accept failed (%s)", strerror(errno));
    return;
  }
  KVLIF_TRACE("[CTRL] Client connected (%d)", fd);
  if (fd >= FD_SETSIZE) {
    KVLIF_ERROR("Client registration failed, disconnecting socket... (%d)", fd);
    close(fd);
    return;
  }
  readers[size_t(fd)] = std::make_unique<KvlIfFrameReader>();
  kvl_ifs_open_tx(fd, false);
  Pending* slot = nullptr;
  for (Pending& p : pending)
    if (p.fd < 0) slot = &p;
  if (!slot) {
    slot = &pending[0];
    for (Pending& p : pending)
      if (p.seq < slot->seq) slot = &p;
    KVLIF_ERROR("Client registration failed, disconnecting socket... (%d)", slot->fd);
    drop_pending(*slot);
  }
  slot->fd = fd;
  slot->seq = ++pending_seq;
  std::lock_guard<std::mutex> g(activeset_mutex);
  wrp_watch_fd(fd);
}

// One read of an attached client's control socket.
void kvl_ifs_check_fd(int sub, int fd) {
  KvlIfFrameReader& r = *readers[size_t(fd)];
  uint8_t in[KVLIF_FRAME_MAX];
  ssize_t n = recv(fd, in, r.want(), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n == 0) KVLIF_TRACE("socket disconnected.");
  if (n < 0) KVLIF_ERROR("failed (%s)", strerror(errno));
  if (n <= 0) {
    detach_client(sub, fd);
    return;
  }
  size_t used = 0;
  for (size_t off = 0; off < size_t(n); off += used) {
    KvlIfFrameReader::Result res = r.feed(std::span<const uint8_t>(in + off, size_t(n) - off), &used);
    if (res == KvlIfFrameReader::kHeader && r.excess())
      KVLIF_ERROR("[KVL_IFS] ERROR rx pkt size too big, truncate data (%d out of %d)", int(r.excess()),
                  int(r.declared_len()));
    if (res != KvlIfFrameReader::kFrame) continue;
    const tKVLIF_CTRL_HDR& h = r.hdr();
    if (h.id == KVLIF_UNREGISTER_SUBSYS_REQ) {
      bool own;
      {
        std::lock_guard<std::mutex> g(sub_cb_mutex);
        own = h.len >= 2 && h.sub == sub && !(sub_cb[sub].flags & KVL_IF_FLAG_MULTI) && sub_cb[sub].ctrl_fd == fd;
      }
      if (!own) {
        send_unregistration_rsp(fd, KVLIF_STATUS_NOT_REGISTERED);
        continue;
      }
      send_unregistration_rsp(fd, KVLIF_STATUS_DONE);
      detach_client(sub, fd);
      return;
    }
    if (h.len < 2) {
      KVLIF_ERROR("[KVL_IFS] frame %s without a sub-system field dropped", dump_msg_id(h.id));
      continue;
    }
    bool multi = is_multi(sub);
    if (tKVL_IF_CTRL_CBACK cb = ctrl_cb_of(sub)) {
      auto p = r.payload();
      cb(multi ? fd : sub, h.id, p.data(), uint16_t(p.size()));
    }
    // The callback may have detached this client (an unregistration).
    if (!readers[size_t(fd)]) return;
  }
}

void monitor_ctrl_fds() {
  for (int s = 0; s < SUB_MAX; ++s) {
    int fds[KVL_IF_MAX_CLIENTS + 1];
    int n = 0;
    bool orphan;
    {
      std::lock_guard<std::mutex> g(sub_cb_mutex);
      const tKVL_IF_SUB_CB& cb = sub_cb[s];
      orphan = cb.reg_id == 0;
      if (cb.flags & KVL_IF_FLAG_MULTI) {
        for (int c : cb.clients)
          if (c >= 0) fds[n++] = c;
      } else if (cb.ctrl_fd >= 0) {
        fds[n++] = cb.ctrl_fd;
      }
    }
    for (int i = 0; i < n; ++i) {
      // A sub-system unregistered while its clients were attached lets
      // them go, and so does a client that stopped reading.
      if (orphan || tx_overflowed(fds[i]))
        detach_client(s, fds[i]);
      else if (FD_ISSET(fds[i], &read_set))
        kvl_ifs_check_fd(s, fds[i]);
    }
  }
}

void close_all_open_sockets() {
  ws_close_all_active();
  ws_close_all_listeners();
  for (Pending& p : pending)
    if (p.fd >= 0) drop_pending(p);
  for (int s = 0; s < SUB_MAX; ++s) {
    int fds[KVL_IF_MAX_CLIENTS + 1];
    int n = 0;
    {
      std::lock_guard<std::mutex> g(sub_cb_mutex);
      const tKVL_IF_SUB_CB& cb = sub_cb[s];
      if (cb.flags & KVL_IF_FLAG_MULTI) {
        for (int c : cb.clients)
          if (c >= 0) fds[n++] = c;
      } else if (cb.ctrl_fd >= 0) {
        fds[n++] = cb.ctrl_fd;
      }
    }
    for (int i = 0; i < n; ++i) detach_client(s, fds[i]);
  }
}

int kvl_if_ctrl_listen() {
  tWRP_WSOCK* ws = wrp_sock_create(-1, SUB_CTRL, wrp_base_name(), KVLIF_CTRL_PORT, true);
  if (!ws) return -1;
  if (wrp_sock_bind(ws) < 0 || wrp_sock_listen(ws) < 0) {
    const int err = errno;  // the cause, for the caller's line
    close(ws->listen_fd);
    wrp_wsock_free(ws);
    errno = err;
    return -1;
  }
  return ws->listen_fd;
}

// A descriptor closed while still watched would fail every select from
// then on: it leaves the set, with one line naming it.
void drop_closed_fds() {
  std::lock_guard<std::mutex> g(activeset_mutex);
  for (int fd = 0; fd <= max_fd && fd < FD_SETSIZE; ++fd) {
    if (!FD_ISSET(fd, &active_set) || fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    KVLIF_ERROR("select err %s: fd %d closed while watched, no longer watched", strerror(EBADF), fd);
    wrp_unwatch_fd(fd);
  }
}

// Closes every socket of the server, the control port last.
void end_serving() {
  close_all_open_sockets();
  expire_closing(true);
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    wrp_unwatch_fd(ctrl_listen_fd);
  }
  if (tWRP_WSOCK* ws = wrp_record(SUB_CTRL, 0); ws->in_use) wrp_close_all(ws);
  ctrl_listen_fd = -1;
  server_state = 0;
}

void* main_server_thread(void*) {
  // The sub-systems' callbacks run here and call into the stack (a vendor
  // command, the security mode): their HCI commands go through the stack
  // task, which alone spends the controller's credits.
  btu_hcif_post_from_this_thread();
  on_server_thread = true;
  if (server_state == 3) KVLIF_ERROR("KVL-IF server start cancelled");
  while (server_state == 2) {
    int mfd;
    fd_set write_set;
    // Before the sets are taken: a closing channel whose time is up leaves
    // them with its descriptor.
    const int linger_ms = expire_closing(false);
    {
      std::lock_guard<std::mutex> g(activeset_mutex);
      read_set = active_set;
      mfd = max_fd;
    }
    {
      std::lock_guard<std::mutex> g(send_mutex);
      write_set = tx_watch;
      mfd = std::max(mfd, tx_max_fd);
    }
    timeval tv{linger_ms / 1000, (linger_ms % 1000) * 1000};
    int r = select(mfd + 1, &read_set, &write_set, nullptr, linger_ms < 0 ? nullptr : &tv);
    if (r < 0) {
      if (errno == EBADF) {
        drop_closed_fds();
        continue;
      }
      if (errno != EINTR) KVLIF_ERROR("select err %s", strerror(errno));
      continue;
    }
    if (signal_fds[0] >= 0 && FD_ISSET(signal_fds[0], &read_set)) {
      uint8_t b;
      (void)!read(signal_fds[0], &b, 1);
      if (server_state != 2) {
        KVLIF_TRACE("main_server_thread: bt shutdown while waiting for select");
        break;
      }
    }
    flush_tx_queues(write_set);
    if (FD_ISSET(ctrl_listen_fd, &read_set)) {
      accept_ctrl();
      continue;
    }
    serve_pending();
    wrp_monitor_data_fds();
    monitor_ctrl_fds();
  }
  end_serving();
  KVLIF_TRACE("KVL-IF server thread terminating...");
  return nullptr;
}

// The allow-list of a sub-system: user ids separated by commas.
bool uid_listed(const char* list, uid_t uid) {
  std::string s(list);
  size_t at = 0;
  while (at <= s.size()) {
    size_t end = s.find(',', at);
    if (end == std::string::npos) end = s.size();
    std::string item = s.substr(at, end - at);
    char* stop = nullptr;
    unsigned long v = strtoul(item.c_str(), &stop, 10);
    if (!item.empty() && stop && *stop == '\0' && v == uid) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

uint8_t kvl_ifs_state() { return server_state; }

int kvl_ifs_ctrl_fd(int sub) {
  std::lock_guard<std::mutex> g(sub_cb_mutex);
  return sub >= 0 && sub < SUB_MAX ? sub_cb[sub].ctrl_fd : -1;
}

void kvl_ifs_select_wakeup() {
  if (signal_fds[1] < 0) return;
  uint8_t b = 1;
  (void)!send(signal_fds[1], &b, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void kvl_ifs_open_tx(int fd, bool ext) {
  if (fd < 0 || fd >= FD_SETSIZE) return;
  std::lock_guard<std::mutex> g(send_mutex);
  txq[size_t(fd)] = std::make_unique<TxQueue>();
  txq[size_t(fd)]->ext = ext;
  FD_CLR(fd, &tx_watch);
  FD_CLR(fd, &tx_dropped);
}

void kvl_ifs_close_tx(int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) return;
  std::lock_guard<std::mutex> g(send_mutex);
  txq[size_t(fd)].reset();
  FD_CLR(fd, &tx_watch);
  FD_CLR(fd, &tx_dropped);
}

void kvl_ifs_close_data_fd(int fd) {
  if (fd < 0) return;
  if (fd < FD_SETSIZE) {
    std::lock_guard<std::mutex> g(send_mutex);
    std::unique_ptr<TxQueue>& q = txq[size_t(fd)];
    const bool behind = q && !q->overflow && q->queued() > 0;
    // Off the server thread while it serves, the descriptor is handed to
    // it: it closes it before its next wait, or once the bytes still
    // queued are out.
    const bool hand_over = !on_server_thread && server_state == 2;
    if (behind || hand_over) {
      if (!q) q = std::make_unique<TxQueue>();
      if (!q->closing) {
        q->closing = true;
        q->deadline = std::chrono::steady_clock::now() + (behind ? kCloseLinger : std::chrono::seconds(0));
        ++tx_closing;
      }
      kvl_ifs_select_wakeup();
      return;
    }
    if (q && q->closing) --tx_closing;
    q.reset();
    FD_CLR(fd, &tx_watch);
    FD_CLR(fd, &tx_dropped);
  }
  close(fd);
}

bool kvl_ifs_queue_tx(int fd, const uint8_t* p, size_t n) {
  std::lock_guard<std::mutex> g(send_mutex);
  return queue_locked(fd, p, n);
}

bool kvl_ifs_tx_hold(int fd, size_t high, size_t low, tKVL_IF_TX_ROOM_CBACK room) {
  if (fd < 0 || fd >= FD_SETSIZE || room == nullptr) return false;
  std::lock_guard<std::mutex> g(send_mutex);
  TxQueue* q = txq[size_t(fd)].get();
  if (!q || q->overflow || q->closing || q->queued() <= high) return false;
  q->room = room;
  q->room_at = low;
  return true;
}

void kvl_ifs_tx_overflows(fd_set* set) {
  std::lock_guard<std::mutex> g(send_mutex);
  *set = tx_dropped;
}

bool kvl_ifs_peer_allowed(int fd, int sub) {
  ucred c{};
  socklen_t len = sizeof(c);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &len) != 0) {
    KVLIF_ERROR("no credentials for fd %d: %s", fd, strerror(errno));
    return false;
  }
  char key[PROPERTY_KEY_MAX];
  snprintf(key, sizeof(key), "service.zntv.bt.uids.%s", sub2str(unsigned(sub)));
  char list[PROPERTY_VALUE_MAX];
  char general[PROPERTY_VALUE_MAX];
  property_get("service.zntv.bt.kvlif_uids", general, "0,1002");
  property_get(key, list, general);
  if (uid_listed(list, c.uid)) return true;
  KVLIF_ERROR("client of %s refused: user %u (pid %d) not allowed", sub2str(unsigned(sub)), unsigned(c.uid), int(c.pid));
  return false;
}

namespace {
constexpr int kLaunchedMax = 4;
std::mutex launched_mutex;
pid_t launched_peer[SUB_MAX][kLaunchedMax];
}  // namespace

void kvl_ifs_add_launched_peer(int sub, pid_t pid) {
  if (sub < 0 || sub >= SUB_MAX || pid <= 0) return;
  std::lock_guard<std::mutex> g(launched_mutex);
  for (pid_t& p : launched_peer[sub])
    if (p <= 0) {
      p = pid;
      return;
    }
}

void kvl_ifs_remove_launched_peer(int sub, pid_t pid) {
  if (sub < 0 || sub >= SUB_MAX) return;
  std::lock_guard<std::mutex> g(launched_mutex);
  for (pid_t& p : launched_peer[sub])
    if (p == pid) p = 0;
}

bool kvl_ifs_peer_is_owner(int data_fd, int sub, int handle) {
  ucred c{};
  socklen_t lc = sizeof(c);
  if (sub >= 0 && sub < SUB_MAX && getsockopt(data_fd, SOL_SOCKET, SO_PEERCRED, &c, &lc) == 0 && c.pid > 0 &&
      c.uid == getuid()) {
    std::lock_guard<std::mutex> g(launched_mutex);
    for (pid_t p : launched_peer[sub])
      if (p == c.pid) return true;
  }
  int owner = -1;
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    if (sub >= 0 && sub < SUB_MAX) owner = (sub_cb[sub].flags & KVL_IF_FLAG_MULTI) ? handle : sub_cb[sub].ctrl_fd;
  }
  if (owner < 0) return kvl_ifs_peer_allowed(data_fd, sub);
  ucred a{}, b{};
  socklen_t la = sizeof(a), lb = sizeof(b);
  if (getsockopt(data_fd, SOL_SOCKET, SO_PEERCRED, &a, &la) != 0 ||
      getsockopt(owner, SOL_SOCKET, SO_PEERCRED, &b, &lb) != 0)
    return false;
  return a.pid == b.pid && a.uid == b.uid;
}

int KVL_IF_ServerInit() {
  if (server_state != 0) return KVL_IF_ALREADY_STARTED;
  wrp_load_base_name();
  wrp_sock_init();
  {
    std::lock_guard<std::mutex> g(send_mutex);
    FD_ZERO(&tx_watch);
    FD_ZERO(&tx_dropped);
    tx_max_fd = 0;
    tx_closing = 0;
  }
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    FD_ZERO(&read_set);
    FD_ZERO(&active_set);
    max_fd = 0;
    if (signal_fds[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_fds) != 0) {
      KVLIF_ERROR_AS("kvl_ifs_select_wakeup_init", "create_signal_sockets:socketpair failed: %s", strerror(errno));
      signal_fds[0] = signal_fds[1] = -1;
    }
    if (signal_fds[0] >= 0) {
      wrp_watch_fd(signal_fds[0]);
      max_fd = signal_fds[0];
    }
  }
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    for (tKVL_IF_SUB_CB& cb : sub_cb) cb = tKVL_IF_SUB_CB{};
  }
  for (Pending& p : pending) p.fd = -1;
  server_state = 1;
  // The control port listens before the start returns, so that whoever
  // learns the daemon serves (the service-active property follows the
  // sub-systems' start) finds it open; the thread accepts from then on.
  ctrl_listen_fd = kvl_if_ctrl_listen();
  if (ctrl_listen_fd < 0) {
    KVLIF_ERROR("critical error :: main ctrl channel listen failed: %s", strerror(errno));
    close_all_open_sockets();
    server_state = 0;
    // The daemon ends here, from whichever task started the server: the
    // other tasks still run, so no destructor of the process may run under
    // them (a thread object still joinable would abort the exit).
    kvl_log_flush();
    fflush(nullptr);
    _exit(1);
  }
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    wrp_watch_fd(ctrl_listen_fd);
  }
  server_state = 2;
  if (int e = pthread_create(&server_thread, nullptr, main_server_thread, nullptr); e != 0) {
    KVLIF_ERROR("pthread_create : %s", strerror(e));
    end_serving();
  }
  return KVL_IF_SUCCESS;
}

int KVL_IF_ServerShutdown() {
  if (server_state != 2) {
    KVLIF_ERROR("KVL-IF server never started, ignore shutdown request");
    return KVL_IF_FAILURE;
  }
  server_state = 3;
  kvl_ifs_select_wakeup();
  KVLIF_TRACE("KVL-IF Server shutting down...");
  if (pthread_join(server_thread, nullptr) != 0) KVLIF_ERROR("Failed to join main_server_thread");
  KVLIF_TRACE("KVL-IF Server shutdown complete.");
  dtun_server_stop();
  return KVL_IF_SUCCESS;
}

namespace {
int register_sub(int sub, bool multi, tKVL_IF_DATA_CBACK data_cb, tKVL_IF_CTRL_CBACK ctrl_cb) {
  if (!valid_sub(sub, multi ? "KVL_IF_RegisterSubSystemMultiClnt" : "KVL_IF_RegisterSubSystem"))
    return KVL_IF_FAILURE;
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    tKVL_IF_SUB_CB& cb = sub_cb[sub];
    if (cb.reg_id != 0 || sub == SUB_NONE) {
      KVLIF_ERROR("register failed");
      return KVL_IF_FAILURE;
    }
    cb = tKVL_IF_SUB_CB{};
    cb.flags = multi ? KVL_IF_FLAG_MULTI : 0;
    cb.reg_id = uint8_t(sub);
    cb.data_cb = data_cb;
    cb.ctrl_cb = ctrl_cb;
  }
  KVLIF_TRACE("Registered subsystem [%s]", sub2str(unsigned(sub)));
  return KVL_IF_SUCCESS;
}
}  // namespace

int KVL_IF_RegisterSubSystem(int* p_handle, int sub, tKVL_IF_DATA_CBACK data_cb, tKVL_IF_CTRL_CBACK ctrl_cb) {
  int r = register_sub(sub, false, data_cb, ctrl_cb);
  if (r == KVL_IF_SUCCESS && p_handle) *p_handle = sub;
  return r;
}

int KVL_IF_RegisterSubSystemMultiClnt(int sub, tKVL_IF_DATA_CBACK data_cb, tKVL_IF_CTRL_CBACK ctrl_cb) {
  return register_sub(sub, true, data_cb, ctrl_cb);
}

int KVL_IF_UnregisterSubSystem(int sub) {
  if (!valid_sub(sub, "KVL_IF_UnregisterSubSystem")) return KVL_IF_SUCCESS;
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    tKVL_IF_SUB_CB& cb = sub_cb[sub];
    if (!cb.data_cb && !cb.ctrl_cb) {
      KVLIF_ERROR("unregister failed");
      return KVL_IF_FAILURE;
    }
    cb.reg_id = 0;
    cb.data_cb = nullptr;
    cb.ctrl_cb = nullptr;
  }
  KVLIF_TRACE("Unregistered subsystem [%s]", sub2str(unsigned(sub)));
  kvl_ifs_select_wakeup();  // the server thread lets attached clients go
  return KVL_IF_SUCCESS;
}

int KVL_IF_CtrlSend(int handle, int sub, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  if (len > KVLIF_PAYLOAD_MAX || (len && !p)) {
    KVLIF_ERROR("payload of %d bytes refused", int(len));
    return KVL_IF_FAILURE;
  }
  uint8_t frame[KVLIF_FRAME_MAX];
  size_t n = kvlif_build_frame(frame, msg_id, uint16_t(sub), std::span<const uint8_t>(p, len));
  // The client stays attached while its frame is queued: a detach cannot
  // hand its descriptor to a newcomer in between.
  std::lock_guard<std::mutex> g(sub_cb_mutex);
  int fd;
  if (sub >= 0 && sub < SUB_MAX && (sub_cb[sub].flags & KVL_IF_FLAG_MULTI)) {
    fd = -1;
    for (int c : sub_cb[sub].clients)
      if (c == handle && c >= 0) fd = c;  // only a client of that sub-system
  } else if (handle >= 0 && handle < SUB_MAX) {
    fd = sub_cb[handle].ctrl_fd;
  } else {
    KVLIF_ERROR("invalid handle %d", handle);
    return KVL_IF_FAILURE;
  }
  KVLIF_TRACE_AS("send_ctrl_msg", "[KVL_IFS CTRL] send %s (%s) %d pbytes (hdl %d)", dump_msg_id(msg_id),
                 sub2str(unsigned(sub)), int(len), fd);
  if (fd < 0) {
    KVLIF_ERROR("no client attached (sub %d)", sub);
    return KVL_IF_FAILURE;
  }
  std::lock_guard<std::mutex> s(send_mutex);
  return queue_locked(fd, frame, n) ? KVL_IF_SUCCESS : KVL_IF_FAILURE;
}

int KVL_IF_SendMsgNoParams(int handle, int sub, uint16_t msg_id) {
  return KVL_IF_CtrlSend(handle, sub, msg_id, nullptr, 0);
}

int KVL_IF_SetupListener(int handle, int sub, int sub_port) {
  if (!valid_sub(sub, "KVL_IF_SetupListener")) return KVL_IF_FAILURE;
  tWRP_WSOCK* ws = wrp_setup_data_listener(handle, sub, sub_port);
  if (!ws) return KVL_IF_FAILURE;
  ws_listener_add(ws, true);
  kvl_ifs_select_wakeup();
  return KVL_IF_SUCCESS;
}

int KVL_IF_ConnectDatapath(int handle, int* p_data_handle, int sub, int sub_port) {
  if (!valid_sub(sub, "KVL_IF_ConnectDatapath")) return KVL_IF_FAILURE;
  int fd = wrp_setup_data_connect(handle, sub, sub_port);
  if (fd < 0) return KVL_IF_FAILURE;
  bool has_data_cb;
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    has_data_cb = sub_cb[sub].data_cb != nullptr;
  }
  if (has_data_cb) wrp_add_to_active_set(fd);
  kvl_ifs_select_wakeup();
  KVLIF_TRACE("[KVL_IFS] got datapath handle %d", fd);
  if (p_data_handle) *p_data_handle = fd;
  return KVL_IF_SUCCESS;
}

int KVL_IF_DisconnectDatapath(int data_handle) {
  tWRP_WSOCK* ws = wrp_find_wsock(data_handle);
  if (!ws) {
    KVLIF_TRACE("wsock not found, already disconnected ?");
    return KVL_IF_FAILURE;
  }
  wrp_setup_rxflow(ws, 0);
  kvl_if_notify_rx_buf_pending(data_handle);
  kvl_ifs_select_wakeup();
  // The server thread may have found the channel gone meanwhile: it
  // reports its end, and this close is refused as one of a channel
  // closed already.
  return wrp_close_data(data_handle) ? KVL_IF_SUCCESS : KVL_IF_FAILURE;
}

int KVL_IF_CancelListener(int, int sub, int sub_port) {
  tWRP_WSOCK* ws = wrp_find_wsock_by_port(sub, sub_port);
  if (!ws) {
    KVLIF_TRACE("[KVL_IFS] subport not found");
    return KVL_IF_SUCCESS;
  }
  ws_listener_del(ws);
  wrp_close_all(ws);
  kvl_ifs_select_wakeup();
  return KVL_IF_SUCCESS;
}

int KVL_IF_SetupRxFlow(int data_handle, int on) {
  tWRP_WSOCK* ws = wrp_find_wsock(data_handle);
  if (!ws) {
    KVLIF_ERROR("KVL_IF_SetupRxFlow, could not find wsock");
    return KVL_IF_FAILURE;
  }
  wrp_setup_rxflow(ws, on ? 1 : 0);
  kvl_ifs_select_wakeup();
  return KVL_IF_SUCCESS;
}

int KVL_IF_SetupRxBuf(int data_handle, uint8_t* buf, uint32_t size) {
  tWRP_WSOCK* ws = wrp_find_wsock(data_handle);
  if (!ws) {
    KVLIF_ERROR("KVL_IF_SetupRxBuf, could not find wsock");
    return KVL_IF_FAILURE;
  }
  wrp_setup_rxbuf(ws, buf, size);
  return KVL_IF_SUCCESS;
}

uint8_t* KVL_IF_GetRxBuf(int data_handle) {
  tWRP_WSOCK* ws = wrp_find_wsock(data_handle);
  if (!ws) {
    KVLIF_ERROR("Could not find wsock");
    return nullptr;
  }
  std::lock_guard<std::mutex> g(activeset_mutex);
  return ws->rx_buf;
}

int KVL_IF_SendData(int data_handle, const uint8_t* p, int len) {
  tWRP_WSOCK* ws = wrp_find_wsock(data_handle);
  if (!ws || len < 0) return KVL_IF_FAILURE;
  return tx_data(data_handle, p, size_t(len)) == len ? KVL_IF_SUCCESS : KVL_IF_FAILURE;
}

int KVL_IF_WaitForDataChan(int* p_data_handle, int handle, int sub, int sub_port) {
  if (!valid_sub(sub, "KVL_IF_WaitForDataChan")) return KVL_IF_FAILURE;
  tWRP_WSOCK* ws = wrp_setup_data_listener(handle, sub, sub_port);
  if (!ws) return KVL_IF_FAILURE;
  // Read before the listener is listed: the server thread may close it
  // from then on.
  const int listen_fd = ws->listen_fd;
  const int port = ws->port;
  ws_listener_add(ws, false);
  int fd;
  do {
    fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 && (fd >= FD_SETSIZE || !kvl_ifs_peer_is_owner(fd, sub, handle))) {
      KVLIF_ERROR("[DATA] connection on port %d refused: not the owner's process", port);
      close(fd);
      fd = -1;
      errno = EINTR;  // keep waiting for the owner
    }
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    KVLIF_ERROR("accept failed (%s)", strerror(errno));
    ws_listener_del(ws);
    wrp_close_all(ws);
    return KVL_IF_FAILURE;
  }
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    ws->sock = fd;
  }
  kvl_ifs_open_tx(fd, false);
  ws_del_sub_listeners(sub);
  if (p_data_handle) *p_data_handle = fd;
  return KVL_IF_SUCCESS;
}

int KVL_IF_AttachExtFd(int handle, int fd, int sub, int sub_port) {
  if (fd < 0 || fd >= FD_SETSIZE || !valid_sub(sub, "KVL_IF_AttachExtFd")) return KVL_IF_FAILURE;
  uint16_t port = wrp_getport(sub, sub_port);
  if (port == KVLIF_INVALID_PORT) return KVL_IF_FAILURE;
  // Written without waiting, as every channel is: a device whose reader
  // stops holds up no sender.
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0) {
    KVLIF_ERROR("fd %d: %s", fd, strerror(errno));
    return KVL_IF_FAILURE;
  }
  tWRP_WSOCK* ws = wrp_sock_create_ext(handle, sub, sub2str(unsigned(sub)), port, fd);
  if (!ws) return KVL_IF_FAILURE;
  kvl_ifs_open_tx(fd, true);
  uint8_t p[6];
  kvl::ByteWriter(p, sizeof(p)).u16le(uint16_t(sub_port)).u32le(uint32_t(fd));
  kvl_if_notify_local_event(handle, sub, KVLIF_DATA_CHAN_IND, p, sizeof(p));
  return KVL_IF_SUCCESS;
}

void kvl_if_notify_local_event(int ctrl_fd, int sub, uint16_t event, const uint8_t* p, uint16_t len) {
  KVLIF_TRACE("Notify local event %s", dump_msg_id(event));
  kvl_ifs_select_wakeup();
  if (sub < 0 || sub >= SUB_MAX) return;
  bool multi;
  tKVL_IF_CTRL_CBACK cb;
  bool has_data_cb;
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    multi = sub_cb[sub].flags & KVL_IF_FLAG_MULTI;
    cb = sub_cb[sub].ctrl_cb;
    has_data_cb = sub_cb[sub].data_cb != nullptr;
  }
  if (cb) cb(multi ? ctrl_fd : sub, event, p, len);
  if (event == KVLIF_DATA_CHAN_IND && has_data_cb && len >= 6) {
    kvl::ByteReader r(p, len);
    r.u16le();
    int fd = int(r.u32le());
    // The callback may have closed the channel already.
    if (wrp_find_wsock(fd)) wrp_add_to_active_set(fd);
  }
}

void kvl_if_notify_rx_buf_pending(int data_handle) {
  tWRP_WSOCK* ws = wrp_find_wsock(data_handle);
  if (!ws) return;
  uint8_t* buf;
  uint32_t size;
  int sub, handle;
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    if (!ws->rx_buf || !ws->rx_pending) return;
    buf = ws->rx_buf;
    size = ws->rx_size;
    sub = ws->sub;
    handle = ws->handle;
    ws->rx_pending = 0;
  }
  KVLIF_TRACE("rx buffer pending, notify user (0x%x %d)", unsigned(uintptr_t(buf)), int(size));
  // Data handle, the buffer's address (64 bits whatever the pointer size),
  // its size.
  uint8_t p[16];
  uint64_t addr = uint64_t(uintptr_t(buf));
  kvl::ByteWriter(p, sizeof(p))
      .u32le(uint32_t(data_handle))
      .u32le(uint32_t(addr))
      .u32le(uint32_t(addr >> 32))
      .u32le(size);
  int ctrl;
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    ctrl = (sub_cb[sub].flags & KVL_IF_FLAG_MULTI) ? handle : sub_cb[sub].ctrl_fd;
  }
  kvl_if_notify_local_event(ctrl, sub, KVLIF_DISC_RX_BUF_PENDING, p, sizeof(p));
}

void kvl_if_data_callback(int sub, int data_handle, const uint8_t* p, int len) {
  tKVL_IF_DATA_CBACK cb;
  {
    std::lock_guard<std::mutex> g(sub_cb_mutex);
    cb = sub_cb[sub].data_cb;
  }
  if (cb) cb(data_handle, p, len);
}

// ---- convenience senders ----
namespace {
int send_addr_value(int handle, int sub, uint16_t id, const uint8_t* bd, uint16_t v) {
  uint8_t p[8];
  kvl::ByteWriter(p, 8).bytes(bd, 6).u16le(v);
  return KVL_IF_CtrlSend(handle, sub, id, p, 8);
}
int send_two(int handle, int sub, uint16_t id, uint16_t a, uint16_t b) {
  uint8_t p[4];
  kvl::ByteWriter(p, 4).u16le(a).u16le(b);
  return KVL_IF_CtrlSend(handle, sub, id, p, 4);
}
int send_value_zeros(int handle, int sub, uint16_t id, uint16_t v) {
  uint8_t p[8] = {};
  kvl::ByteWriter(p, 2).u16le(v);
  return KVL_IF_CtrlSend(handle, sub, id, p, 8);
}
}  // namespace

int KVLIF_AG_ConnectReq(int h, const uint8_t bd[6], uint16_t v) { return send_addr_value(h, SUB_AG, KVLIF_CONNECT_REQ, bd, v); }
int KVLIF_AG_ConnectInd(int h, const uint8_t bd[6], uint16_t v) { return send_addr_value(h, SUB_AG, KVLIF_CONNECT_IND, bd, v); }
int KVLIF_AG_ConnectRsp(int h, uint16_t a, uint16_t b) { return send_two(h, SUB_AG, KVLIF_CONNECT_RSP, a, b); }
int KVLIF_SCO_ConnectRsp(int h, uint16_t a, uint16_t b) { return send_two(h, SUB_SCO, KVLIF_CONNECT_RSP, a, b); }
int KVLIF_ConnectRsp(int h, int sub, uint16_t a, uint16_t b) { return send_two(h, sub, KVLIF_CONNECT_RSP, a, b); }
int KVLIF_AG_DisconnectRsp(int h, uint16_t v) { return send_value_zeros(h, SUB_AG, KVLIF_DISCONNECT_RSP, v); }
int KVLIF_AG_DisconnectInd(int h, uint16_t v) { return send_value_zeros(h, SUB_AG, KVLIF_DISCONNECT_IND, v); }
