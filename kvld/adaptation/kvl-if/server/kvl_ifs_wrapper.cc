#include "adaptation/kvl-if/server/kvl_ifs_wrapper.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "adaptation/kvl-if/server/kvl_ifs_trace.h"
#include "platform/android/device_root.h"

std::mutex activeset_mutex;
fd_set active_set;
fd_set read_set;
int max_fd = 0;

namespace {

std::array<std::array<tWRP_WSOCK, WRP_WSOCK_PER_SUB>, SUB_MAX> wcb_main;
// List heads: records of their own, linked circularly.
tWRP_WSOCK ws_listen_list;
tWRP_WSOCK ws_data_list;
std::array<int, KVLIF_DYN_PORTS> port_map{};
uint8_t rx_data_buf[WRP_RX_BUF_SIZE];
char base_name[KVLIF_NAME_MAX] = KVLIF_BASE_NAME;

bool data_dir_ok = false;
int data_dir_errno = 0;  // why the folder could not be had

// The dial-up launcher's ports stay in the abstract namespace, since the
// launcher, a program outside the daemon, connects to the abstract name it
// is handed. So that no other process can take such a name before the
// daemon binds it, each listener's name ends in a part drawn afresh when
// it is bound ("<base>.<port>.<16 hex digits>"); the launcher learns it
// only once it is bound.
std::mutex dun_name_mutex;
std::array<std::string, KVLIF_DUN_PORTS> dun_names;

int dun_index(int port) {
  const int k = port - int(kvlif_base_port(SUB_DUN));
  return k >= 0 && k < KVLIF_DUN_PORTS ? k : -1;
}

// The address of a port as the port plan places it. A dial-up port gets a
// fresh name for a listener to bind (listening), and none to connect to:
// the daemon never connects to a name there, which another process might
// hold.
bool port_addr(const char* base, int port, bool listening, sockaddr_un* a, unsigned* len) {
  const int k = dun_index(port);
  if (k < 0) return kvlif_port_addr(base, port, a, len);
  if (!listening) return false;
  uint8_t r[8];
  char name[KVLIF_NAME_MAX];
  std::lock_guard<std::mutex> g(dun_name_mutex);
  std::string& n = dun_names[size_t(k)];
  n.clear();
  if (getrandom(r, sizeof(r), 0) != ssize_t(sizeof(r)) || !kvlif_make_local_server_name(name, base, port)) return false;
  n = std::string(name) + ".";
  for (uint8_t b : r) {
    n += "0123456789abcdef"[b >> 4];
    n += "0123456789abcdef"[b & 15];
  }
  if (kvlif_abstract_addr(n.c_str(), a, len)) return true;
  n.clear();
  return false;
}

// The data channels' folder: made if missing (its parents open to all),
// ours, and writable by our user and group only, so that no other process
// can bind a data port's name before its owner. A folder of another user
// is not taken over: data channels are then refused.
bool prepare_data_dir(const std::string& dir) {
  for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1))
    mkdir(dir.substr(0, at).c_str(), 0755);
  if (mkdir(dir.c_str(), 0770) != 0 && errno != EEXIST) {
    data_dir_errno = errno;
    KVLIF_ERROR("data-channel folder %s: %s", dir.c_str(), strerror(data_dir_errno));
    return false;
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  bool ok = fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid() && fchmod(fd, 0770) == 0;
  if (!ok) {
    data_dir_errno = fd < 0 ? errno : EPERM;
    KVLIF_ERROR("data-channel folder %s is not ours (%s): data channels refused", dir.c_str(),
                fd < 0 ? strerror(data_dir_errno) : "another user's");
  }
  if (fd >= 0) close(fd);
  return ok;
}

bool on_data_list(const tWRP_WSOCK* ws) { return ws->data_next && ws->data_next != ws; }
bool on_listen_list(const tWRP_WSOCK* ws) { return ws->lst_next && ws->lst_next != ws; }

void data_unlink(tWRP_WSOCK* ws) {
  if (!on_data_list(ws)) return;
  ws->data_prev->data_next = ws->data_next;
  ws->data_next->data_prev = ws->data_prev;
  ws->data_next = ws->data_prev = ws;
}
void data_append(tWRP_WSOCK* ws) {
  if (on_data_list(ws)) return;
  ws->data_prev = ws_data_list.data_prev;
  ws->data_next = &ws_data_list;
  ws_data_list.data_prev->data_next = ws;
  ws_data_list.data_prev = ws;
}
void lst_unlink(tWRP_WSOCK* ws) {
  if (!on_listen_list(ws)) return;
  ws->lst_prev->lst_next = ws->lst_next;
  ws->lst_next->lst_prev = ws->lst_prev;
  ws->lst_next = ws->lst_prev = ws;
}

void free_locked(tWRP_WSOCK* ws) {
  ws->handle = -1;
  ws->in_use = 0;
  ws->sock = -1;
  ws->listen_fd = -1;
  ws->name = "";
  ws->port = 0;
  ws->sub_byte = SUB_MAX;
  ws->rx_buf = nullptr;
  ws->rx_size = 0;
  ws->rx_flow = 1;
  ws->rx_pending = 0;
  ws->ext_fd = 0;
}

// A record is taken whole under the lock: the server thread, which walks
// the records in use, finds none in use with its sockets still to be set.
tWRP_WSOCK* take_record(int handle, int sub, const char* name, int port, int sock, int listen_fd, int ext_fd) {
  if (sub < 0 || sub >= SUB_MAX) return nullptr;
  std::lock_guard<std::mutex> g(activeset_mutex);
  for (tWRP_WSOCK& ws : wcb_main[size_t(sub)]) {
    if (ws.in_use) continue;
    free_locked(&ws);
    ws.in_use = 1;
    ws.handle = handle;
    ws.sub = sub;
    ws.sub_byte = uint8_t(sub);
    ws.name = name;
    ws.port = port;
    ws.sock = sock;
    ws.listen_fd = listen_fd;
    ws.ext_fd = ext_fd;
    ws.data_next = ws.data_prev = &ws;
    ws.lst_next = ws.lst_prev = &ws;
    return &ws;
  }
  return nullptr;
}

// What the server thread needs of a record while it serves one of its
// sockets, copied under the lock: a caller may free the record meanwhile.
struct tWRP_VIEW {
  int handle;
  int sub;
  int port;
  int listen_fd;
  const char* name;
};
tWRP_VIEW view_locked(const tWRP_WSOCK* ws) { return {ws->handle, ws->sub, ws->port, ws->listen_fd, ws->name}; }

uint16_t subport_of(int sub, int port) {
  uint16_t base = kvlif_base_port(unsigned(sub));
  if (!base) {
    KVLIF_ERROR("unsupported subsystem : %d", sub);
    return KVLIF_INVALID_PORT;
  }
  return uint16_t(port - base);
}

}  // namespace

const char* wrp_base_name() { return base_name; }

std::string wrp_port_name(int port) {
  if (const int k = dun_index(port); k >= 0) {
    std::lock_guard<std::mutex> g(dun_name_mutex);
    return dun_names[size_t(k)];
  }
  char name[KVLIF_NAME_MAX];
  return kvlif_make_local_server_name(name, base_name, port) ? name : "";
}
void wrp_load_base_name() {
  snprintf(base_name, sizeof(base_name), "%s", kvlif_default_base().c_str());
  data_dir_errno = 0;
  data_dir_ok = prepare_data_dir(kvlif_data_dir(base_name));
}

void wrp_watch_fd(int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) return;
  FD_SET(fd, &active_set);
  if (fd > max_fd) max_fd = fd;
}
void wrp_unwatch_fd(int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) return;
  FD_CLR(fd, &active_set);
}

uint16_t wrp_getport(int sub, int sub_port) {
  uint16_t base = kvlif_base_port(unsigned(sub));
  if (!base) {
    KVLIF_ERROR("unsupported subsystem : %d", sub);
    return KVLIF_INVALID_PORT;
  }
  return uint16_t(base + sub_port);
}

uint16_t wrp_getsubport(const tWRP_WSOCK* ws) {
  if (!ws) return KVLIF_INVALID_PORT;
  int sub, port;
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    sub = ws->sub;
    port = ws->port;
  }
  return subport_of(sub, port);
}

int wrp_alloc_dynamicport(int sub, int value) {
  if (sub != SUB_BTS) {
    KVLIF_ERROR("subsystem [%s] does not support dynamic port mapping", sub2str(unsigned(sub)));
    return -1;
  }
  std::lock_guard<std::mutex> g(activeset_mutex);
  for (size_t k = 0; k < port_map.size(); ++k) {
    if (port_map[k]) continue;
    port_map[k] = value;
    KVLIF_TRACE("allocated port %d (s:%d) (sub %d)", int(KVLIF_DYN_PORT_FIRST + k), value, int(k));
    return int(KVLIF_DYN_PORT_FIRST + k);
  }
  return -1;
}

void wrp_free_dynamicport(int sub, int port) {
  if (sub != SUB_BTS) {
    KVLIF_ERROR("subsystem does not support dynamic port mapping");
    return;
  }
  if (port < KVLIF_DYN_PORT_FIRST || port >= KVLIF_DYN_PORT_FIRST + KVLIF_DYN_PORTS) return;
  std::lock_guard<std::mutex> g(activeset_mutex);
  size_t k = size_t(port - KVLIF_DYN_PORT_FIRST);
  KVLIF_TRACE("free dyn port %d (s:%d), sub %d", port, port_map[k], int(k));
  port_map[k] = 0;
}

int wrp_dynamicport_owner(int port) {
  if (port < KVLIF_DYN_PORT_FIRST || port >= KVLIF_DYN_PORT_FIRST + KVLIF_DYN_PORTS) return 0;
  std::lock_guard<std::mutex> g(activeset_mutex);
  return port_map[size_t(port - KVLIF_DYN_PORT_FIRST)];
}

void wrp_init_dynamicportmapper() {
  std::lock_guard<std::mutex> g(activeset_mutex);
  port_map.fill(0);
}

void wrp_sock_init() {
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    ws_listen_list.lst_next = ws_listen_list.lst_prev = &ws_listen_list;
    ws_data_list.data_next = ws_data_list.data_prev = &ws_data_list;
    for (auto& row : wcb_main)
      for (tWRP_WSOCK& ws : row) {
        free_locked(&ws);
        ws.data_next = ws.data_prev = ws.lst_next = ws.lst_prev = nullptr;
      }
  }
  wrp_init_dynamicportmapper();
}

tWRP_WSOCK* wrp_sock_create(int handle, int sub, const char* name, int port, bool listening) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0 || s >= FD_SETSIZE) {
    KVLIF_ERROR("socket create failed %s", s < 0 ? strerror(errno) : "descriptor above the watched set");
    if (s >= 0) close(s);
    return nullptr;
  }
  tWRP_WSOCK* ws = take_record(handle, sub, name, port, listening ? -1 : s, listening ? s : -1, 0);
  if (!ws) {
    KVLIF_ERROR("wrp_sock_create : out of wsock blocks");
    close(s);
    return nullptr;
  }
  KVLIF_TRACE("wrp_sock_create : created socket (fd %d)", s);
  return ws;
}

tWRP_WSOCK* wrp_sock_create_ext(int handle, int sub, const char* name, int port, int fd) {
  tWRP_WSOCK* ws = take_record(handle, sub, name, port, fd, -1, 1);
  if (!ws) {
    KVLIF_ERROR("wrp_sock_create_ext : out of wsock blocks");
    return nullptr;
  }
  KVLIF_TRACE("wrp_sock_create_ext : setup ext fd %d", fd);
  return ws;
}

int wrp_sock_bind(tWRP_WSOCK* ws) {
  if (!ws || ws->listen_fd < 0) {
    KVLIF_ERROR("wrp_sock_bind : no listening socket available");
    return -1;
  }
  // On failure errno tells the caller why, as a failed bind would; it is
  // set after the log line, which may change it.
  char name[KVLIF_NAME_MAX];
  if (!kvlif_make_local_server_name(name, wrp_base_name(), ws->port)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  KVLIF_TRACE("KVLIF_MAKE_LOCAL_SERVER_NAME return name: %s", name);
  sockaddr_un a;
  unsigned len;
  if (!port_addr(wrp_base_name(), ws->port, true, &a, &len)) {
    if (dun_index(ws->port) >= 0) {
      KVLIF_ERROR("bind failed (%s)", "no name");
    } else {
      const std::string path = kvlif_port_path(wrp_base_name(), ws->port);
      KVLIF_ERROR("bind failed (the socket path %s is %zu bytes, longer than a socket name holds: %zu)",
                  path.c_str(), path.size(), sizeof(a.sun_path) - 1);
    }
    errno = ENAMETOOLONG;
    return -1;
  }
  const bool file = a.sun_path[0] != '\0';
  if (file && !data_dir_ok) {
    KVLIF_ERROR("bind failed (no data-channel folder: %s)", strerror(data_dir_errno));
    errno = data_dir_errno;
    return -1;
  }
  // The folder is ours alone: a file there is a listener of ours that is gone.
  if (file) unlink(a.sun_path);
  int r = bind(ws->listen_fd, reinterpret_cast<sockaddr*>(&a), len) == 0 ? 0 : -1;
  const int err = errno;
  KVLIF_TRACE("result:%d server_name:%s", r, name);
  if (r) {
    KVLIF_ERROR("bind failed (%s)", strerror(err));
    errno = err;
  }
  if (!r && file) chmod(a.sun_path, 0660);  // the folder's group may connect
  return r;
}

int wrp_sock_listen(tWRP_WSOCK* ws) {
  KVLIF_TRACE("wrp_sock_listen : (%s) listening on %s:%d (%d)", sub2str(unsigned(ws->sub)), ws->name, ws->port,
              ws->listen_fd);
  if (listen(ws->listen_fd, 5) < 0) {
    const int err = errno;
    KVLIF_ERROR("listen failed (%s)", strerror(err));
    errno = err;
    return -1;
  }
  return ws->listen_fd;
}

int wrp_sock_connect(tWRP_WSOCK* ws) {
  if (!ws || ws->sock < 0) {
    KVLIF_ERROR("wrp_sock_connect : no socket available");
    return -1;
  }
  KVLIF_TRACE("wrp_sock_connect : connecting to (%s:%d) (%d)", ws->name, ws->port, ws->sock);
  char name[KVLIF_NAME_MAX];
  if (!kvlif_make_local_server_name(name, ws->name, ws->port)) {
    KVLIF_TRACE("KVLIF_MAKE_LOCAL_SERVER_NAME failed, the name is null or too long!");
    KVLIF_ERROR("connect failed (%s)", "bad name");
    return -1;
  }
  sockaddr_un a;
  unsigned len;
  if (!port_addr(ws->name, ws->port, false, &a, &len) || connect(ws->sock, reinterpret_cast<sockaddr*>(&a), len) < 0) {
    KVLIF_ERROR("connect failed (%s)", strerror(errno));
    return -1;
  }
  KVLIF_TRACE("result %d, server name:%s", 0, name);
  KVLIF_TRACE("Connected. (%d)", ws->sock);
  return ws->sock;
}

int wrp_setup_data_connect(int handle, int sub, int sub_port) {
  uint16_t port = wrp_getport(sub, sub_port);
  if (port == KVLIF_INVALID_PORT) return -1;
  tWRP_WSOCK* ws = wrp_sock_create(handle, sub, wrp_base_name(), port, false);
  if (!ws) {
    KVLIF_ERROR("wrp_setup_data_connect failed due to out of resources");
    return -1;
  }
  int fd = wrp_sock_connect(ws);
  if (fd < 0) {
    close(ws->sock);
    wrp_wsock_free(ws);
    return -1;
  }
  kvl_ifs_open_tx(fd, false);
  return fd;
}

tWRP_WSOCK* wrp_setup_data_listener(int handle, int sub, int sub_port) {
  uint16_t port = wrp_getport(sub, sub_port);
  if (port == KVLIF_INVALID_PORT) return nullptr;
  tWRP_WSOCK* ws = wrp_sock_create(handle, sub, wrp_base_name(), port, true);
  if (!ws) {
    KVLIF_ERROR("wrp_setup_data_listener failed due to out of resources");
    return nullptr;
  }
  if (wrp_sock_bind(ws) < 0 || wrp_sock_listen(ws) < 0) {
    close(ws->listen_fd);
    wrp_wsock_free(ws);
    return nullptr;
  }
  return ws;
}

namespace {
// The record of a data socket (under activeset_mutex).
tWRP_WSOCK* find_locked(int fd) {
  if (fd < 0) return nullptr;
  for (auto& row : wcb_main)
    for (tWRP_WSOCK& ws : row)
      if (ws.in_use && ws.sock == fd) return &ws;
  return nullptr;
}
}  // namespace

tWRP_WSOCK* wrp_find_wsock(int fd) {
  if (fd == -1) {
    KVLIF_ERROR("invalid hdl %d", fd);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(activeset_mutex);
  return find_locked(fd);
}

tWRP_WSOCK* wrp_find_wsock_by_port(int sub, int sub_port) {
  if (sub < 0 || sub >= SUB_MAX) return nullptr;
  uint16_t port = wrp_getport(sub, sub_port);
  std::lock_guard<std::mutex> g(activeset_mutex);
  for (tWRP_WSOCK& ws : wcb_main[size_t(sub)])
    if (ws.in_use && ws.port == port) return &ws;
  return nullptr;
}

void wrp_setup_rxbuf(tWRP_WSOCK* ws, uint8_t* buf, uint32_t size) {
  std::lock_guard<std::mutex> g(activeset_mutex);
  ws->rx_buf = buf;
  ws->rx_size = size;
  ws->rx_pending = 1;
}

void wrp_setup_rxflow(tWRP_WSOCK* ws, int on) {
  std::lock_guard<std::mutex> g(activeset_mutex);
  if (ws->rx_flow == on) return;
  KVLIF_TRACE("wrp_setup_rxflow : %d (fd %d)", on, ws->sock);
  ws->rx_flow = on;
  if (on) {
    wrp_watch_fd(ws->sock);
    data_append(ws);
  } else {
    data_unlink(ws);
    wrp_unwatch_fd(ws->sock);
  }
}

int wrp_add_to_active_set(int fd) {
  KVLIF_TRACE("wrp_add_to_active_set %d", fd);
  std::lock_guard<std::mutex> g(activeset_mutex);
  tWRP_WSOCK* ws = find_locked(fd);
  if (!ws) {
    KVLIF_ERROR("wrp_add_to_active_set : wsock fd %d not found", fd);
    return -1;
  }
  KVLIF_TRACE_AS("wsactive_add", "add wsock %d to active list [%x]", fd, unsigned(uintptr_t(ws)));
  wrp_watch_fd(fd);
  data_append(ws);
  return 0;
}

int wrp_remove_active_set(int fd) {
  std::lock_guard<std::mutex> g(activeset_mutex);
  tWRP_WSOCK* ws = find_locked(fd);
  if (!ws) {
    KVLIF_TRACE("wrp_remove_active_set : wsock fd %d not found", fd);
    return -1;
  }
  if (!on_data_list(ws)) {
    KVLIF_ERROR("wrp_remove_active_set : %d not in list", fd);
    return -1;
  }
  KVLIF_TRACE_AS("wsactive_del", "delete wsock %d from active list [%x]", fd, unsigned(uintptr_t(ws)));
  data_unlink(ws);
  wrp_unwatch_fd(fd);
  return 0;
}

void ws_listener_add(tWRP_WSOCK* ws, bool watch) {
  std::lock_guard<std::mutex> g(activeset_mutex);
  if (!on_listen_list(ws)) {
    ws->lst_prev = ws_listen_list.lst_prev;
    ws->lst_next = &ws_listen_list;
    ws_listen_list.lst_prev->lst_next = ws;
    ws_listen_list.lst_prev = ws;
  }
  if (watch) wrp_watch_fd(ws->listen_fd);
}

void ws_listener_del(tWRP_WSOCK* ws) {
  std::lock_guard<std::mutex> g(activeset_mutex);
  if (ws->listen_fd < 0) {
    KVLIF_ERROR("trying to delete non existing listener");
    return;
  }
  lst_unlink(ws);
  wrp_unwatch_fd(ws->listen_fd);
}

namespace {
void del_listeners(int sub, bool any, int handle) {
  if (sub < 0 || sub >= SUB_MAX) return;
  for (tWRP_WSOCK& ws : wcb_main[size_t(sub)]) {
    int fd;
    {
      std::lock_guard<std::mutex> g(activeset_mutex);
      if (!ws.in_use || !on_listen_list(&ws) || (!any && ws.handle != handle)) continue;
      lst_unlink(&ws);
      wrp_unwatch_fd(ws.listen_fd);
      fd = ws.listen_fd;
      ws.listen_fd = -1;
      // A record that never got a connection holds nothing any more.
      if (ws.sock < 0) free_locked(&ws);
    }
    if (fd >= 0) kvl_ifs_close_data_fd(fd);
  }
}
}  // namespace

void ws_del_sub_listeners(int sub) { del_listeners(sub, true, -1); }
void ws_del_handle_listeners(int sub, int handle) { del_listeners(sub, false, handle); }

void ws_close_all_listeners() {
  for (int s = 0; s < SUB_MAX; ++s) ws_del_sub_listeners(s);
}

namespace {
// Takes a data channel's block out of every list, so that its handle is no
// longer found; the socket itself stays open, its number not yet free for
// another channel, until the caller closes it.
bool release_data(int fd) {
  const char* name = nullptr;
  int listen_fd = -1;
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    if (tWRP_WSOCK* ws = find_locked(fd)) {
      data_unlink(ws);
      wrp_unwatch_fd(fd);
      if (ws->listen_fd >= 0) {  // a listener that accepted keeps no listening socket open
        lst_unlink(ws);
        wrp_unwatch_fd(ws->listen_fd);
        listen_fd = ws->listen_fd;
      }
      name = ws->name;
      free_locked(ws);
    }
  }
  if (!name) {
    KVLIF_ERROR("wrapper ctrl block not found");
    return false;
  }
  KVLIF_TRACE("wrp_close %d [%s]", fd, name);
  if (listen_fd >= 0) kvl_ifs_close_data_fd(listen_fd);
  return true;
}
}  // namespace

bool wrp_close_data(int fd) {
  if (!release_data(fd)) return false;
  kvl_ifs_close_data_fd(fd);
  return true;
}

void ws_close_all_active() {
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> g(activeset_mutex);
      if (ws_data_list.data_next == &ws_data_list) break;
      fd = ws_data_list.data_next->sock;
    }
    wrp_close_data(fd);
  }
  // Channels whose reading is off are closed too.
  for (auto& row : wcb_main)
    for (tWRP_WSOCK& ws : row) {
      int fd;
      {
        std::lock_guard<std::mutex> g(activeset_mutex);
        fd = ws.in_use && ws.sub != SUB_CTRL ? ws.sock : -1;
      }
      if (fd >= 0) wrp_close_data(fd);
    }
}

void wrp_close_all(tWRP_WSOCK* ws) {
  if (!ws) {
    KVLIF_ERROR("wrapper ctrl block not found");
    return;
  }
  int fds[2];
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    data_unlink(ws);
    lst_unlink(ws);
    wrp_unwatch_fd(ws->sock);
    wrp_unwatch_fd(ws->listen_fd);
    fds[0] = ws->sock;
    fds[1] = ws->listen_fd;
    free_locked(ws);
  }
  kvl_ifs_close_data_fd(fds[0]);
  kvl_ifs_close_data_fd(fds[1]);
}

void wrp_wsock_free(tWRP_WSOCK* ws) {
  std::lock_guard<std::mutex> g(activeset_mutex);
  free_locked(ws);
}

int wrp_data_accept(tWRP_WSOCK* ws) {
  tWRP_VIEW v;
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    if (!ws->in_use || ws->listen_fd < 0) return -1;
    v = view_locked(ws);
  }
  KVLIF_TRACE("calling accept() listen socket:%d", v.listen_fd);
  int fd;
  do {
    fd = accept4(v.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  KVLIF_TRACE("accept local socket %d", fd);
  if (fd < 0) {
    KVLIF_ERROR("accept failed (%s)", strerror(errno));
    return -1;
  }
  if (fd >= FD_SETSIZE || !kvl_ifs_peer_is_owner(fd, v.sub, v.handle)) {
    KVLIF_ERROR("[DATA] connection on [%s] port %d refused: not the owner's process", sub2str(unsigned(v.sub)),
                v.port);
    close(fd);
    return -1;
  }
  bool kept;
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    // The listener may have been cancelled during the accept.
    kept = ws->in_use && ws->listen_fd == v.listen_fd && ws->sock < 0;
    if (kept) ws->sock = fd;
  }
  if (!kept) {
    KVLIF_TRACE("[DATA] listener on [%s] port %d cancelled, connection closed", sub2str(unsigned(v.sub)), v.port);
    close(fd);
    return -1;
  }
  kvl_ifs_open_tx(fd, false);
  // The sub-system's listeners close before the channel is reported: the
  // report's handler sees them gone, and a listener it sets up for the
  // next channel is its own, not deleted behind it.
  ws_del_sub_listeners(v.sub);
  KVLIF_TRACE("[DATA] Connected (%d) [%s]", fd, v.name);
  uint8_t p[6];
  kvl::ByteWriter(p, sizeof(p)).u16le(subport_of(v.sub, v.port)).u32le(uint32_t(fd));
  kvl_if_notify_local_event(v.handle, v.sub, KVLIF_DATA_CHAN_IND, p, sizeof(p));
  return fd;
}

int rx_data(int fd, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = recv(fd, buf + got, n - got, 0);
    if (r == 0) {
      KVLIF_TRACE("socket disconnected.");
      return 0;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      KVLIF_ERROR("failed (%s)", strerror(errno));
      return -1;
    }
    got += size_t(r);
  }
  return int(got);
}

int tx_data(int fd, const uint8_t* p, size_t n) { return kvl_ifs_queue_tx(fd, p, n) ? int(n) : -1; }

namespace {

// The channel is gone: its user gets a pending buffer back and the
// channel's end, then it is closed. v: the record as it was when the
// channel was found gone.
void drop_data_sock(const tWRP_VIEW& v, int fd) {
  KVLIF_TRACE("%s: %s: %s sub %d (%d:%d)", "notify_data_ch_disc_ind", "notify_data_ch_disc_ind", v.name, v.sub, fd,
              v.listen_fd);
  uint16_t sub_port = subport_of(v.sub, v.port);
  if (sub_port == KVLIF_INVALID_PORT)
    KVLIF_TRACE("%s: %s: %s sub %d (%d:%d)", "notify_data_ch_disc : failed to find subport",
                "notify_data_ch_disc : failed to find subport", v.name, v.sub, fd, v.listen_fd);
  else
    kvl_if_notify_rx_buf_pending(fd);
  // The channel is gone before its end is reported, so that whoever closes
  // it on the report finds it closed already; the socket is closed last,
  // so the handle in the report names no other channel meanwhile.
  if (!release_data(fd)) return;
  if (sub_port != KVLIF_INVALID_PORT) {
    uint8_t p[6];
    kvl::ByteWriter(p, sizeof(p)).u16le(sub_port).u32le(uint32_t(fd));
    kvl_if_notify_local_event(v.handle, v.sub, KVLIF_DATA_CH_DISC_IND, p, sizeof(p));
  }
  kvl_ifs_close_data_fd(fd);
}

void check_data_sock(tWRP_WSOCK* ws, int fd) {
  uint8_t* buf;
  size_t size;
  int ext;
  tWRP_VIEW v;
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    if (!ws->in_use || ws->sock != fd) return;  // closed since the wait
    if (!ws->rx_flow) KVLIF_TRACE("warning : received data although flow is off");
    if (ws->rx_buf && ws->rx_size == 0) KVLIF_ERROR("warning : dedicated rx buf is set to 0 bytes");
    buf = ws->rx_buf ? ws->rx_buf : rx_data_buf;
    size = ws->rx_buf ? ws->rx_size : sizeof(rx_data_buf);
    ext = ws->ext_fd;
    v = view_locked(ws);
  }
  ssize_t n = ext ? read(fd, buf, size) : recv(fd, buf, size, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n > 0) {
    {
      std::lock_guard<std::mutex> g(activeset_mutex);
      if (buf == ws->rx_buf) ws->rx_pending = 0;
    }
    kvl_if_data_callback(v.sub, fd, buf, int(n));
    return;
  }
  if (n == 0 && size > 0)
    KVLIF_TRACE("[DATA] Channel disconnected [%s]", v.name);
  else
    KVLIF_ERROR("[DATA] Read error (%s)", n == 0 ? "no room in the receive buffer" : strerror(errno));
  drop_data_sock(v, fd);
}

}  // namespace

void wrp_monitor_data_fds() {
  // Snapshot under the lock; each entry is checked again before use, since
  // handling one may close others.
  struct Item {
    tWRP_WSOCK* ws;
    int fd;
  };
  static Item items[SUB_MAX * WRP_WSOCK_PER_SUB];
  size_t n = 0;
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    for (tWRP_WSOCK* ws = ws_data_list.data_next; ws && ws != &ws_data_list; ws = ws->data_next)
      if (ws->sock >= 0 && FD_ISSET(ws->sock, &read_set)) items[n++] = {ws, ws->sock};
  }
  for (size_t i = 0; i < n; ++i) check_data_sock(items[i].ws, items[i].fd);
  // Channels whose peer let its send queue pass the bound (whether read
  // or not) end as if the peer had closed them.
  fd_set dropped;
  kvl_ifs_tx_overflows(&dropped);
  n = 0;
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    for (auto& row : wcb_main)
      for (tWRP_WSOCK& ws : row)
        if (ws.in_use && ws.sock >= 0 && ws.sub != SUB_CTRL && FD_ISSET(ws.sock, &dropped)) items[n++] = {&ws, ws.sock};
  }
  for (size_t i = 0; i < n; ++i) {
    tWRP_WSOCK* ws = items[i].ws;
    tWRP_VIEW v;
    {
      std::lock_guard<std::mutex> g(activeset_mutex);
      if (!ws->in_use || ws->sock != items[i].fd) continue;
      v = view_locked(ws);
    }
    drop_data_sock(v, items[i].fd);
  }
  n = 0;
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    for (tWRP_WSOCK* ws = ws_listen_list.lst_next; ws && ws != &ws_listen_list; ws = ws->lst_next) {
      KVLIF_TRACE_AS("check_listener_sock", "check_listener %x (%d, listen %d)", unsigned(uintptr_t(ws)), ws->sock,
                     ws->listen_fd);
      if (ws->listen_fd >= 0 && FD_ISSET(ws->listen_fd, &read_set)) items[n++] = {ws, ws->listen_fd};
    }
  }
  for (size_t i = 0; i < n; ++i) {
    tWRP_WSOCK* ws = items[i].ws;
    const char* name;
    {
      std::lock_guard<std::mutex> g(activeset_mutex);
      if (!ws->in_use || ws->listen_fd != items[i].fd) continue;
      name = ws->name;
    }
    KVLIF_TRACE("[DATA] Incoming connection on [%s] (%d)", name, items[i].fd);
    wrp_data_accept(ws);  // a refused caller leaves the listener waiting
  }
}

void hex_dump(const char*, const uint8_t*, size_t, int) {}

int wrp_records_in_use(int sub) {
  std::lock_guard<std::mutex> g(activeset_mutex);
  int n = 0;
  for (tWRP_WSOCK& ws : wcb_main[size_t(sub)]) n += ws.in_use;
  return n;
}
int wrp_listener_count(int sub) {
  std::lock_guard<std::mutex> g(activeset_mutex);
  int n = 0;
  for (tWRP_WSOCK* ws = ws_listen_list.lst_next; ws && ws != &ws_listen_list; ws = ws->lst_next) n += ws->sub == sub;
  return n;
}
tWRP_WSOCK* wrp_record(int sub, int index) { return &wcb_main[size_t(sub)][size_t(index)]; }
