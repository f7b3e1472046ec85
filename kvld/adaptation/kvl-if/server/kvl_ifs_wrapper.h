// The socket wrapper of the client interface server: fixed socket records
// per sub-system, the port plan and socket names, the listener and data
// lists the server thread walks, the watched descriptor set, data reads
// with their disconnection reports, and the dynamic ports of the Java
// socket sub-system.
#pragma once

#include <sys/select.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "adaptation/kvl-if/server/kvl_if_msg.h"

#define WRP_WSOCK_PER_SUB 40
#define WRP_RX_BUF_SIZE 2048

struct tWRP_WSOCK {
  tWRP_WSOCK* data_next = nullptr;
  tWRP_WSOCK* data_prev = nullptr;
  tWRP_WSOCK* lst_next = nullptr;
  tWRP_WSOCK* lst_prev = nullptr;
  int handle = -1;
  int in_use = 0;
  int sock = -1;         // data socket
  int listen_fd = -1;    // listening socket
  int sub = 0;
  const char* name = "";
  int port = 0;
  uint8_t sub_byte = SUB_MAX;
  uint8_t* rx_buf = nullptr;
  uint32_t rx_size = 0;
  int rx_flow = 1;
  int rx_pending = 0;
  int ext_fd = 0;
};

// Guards the rx flow of records, the lists, the watched set and max_fd,
// and the freeing of records; never held across a callback.
extern std::mutex activeset_mutex;
extern fd_set active_set;
extern fd_set read_set;
extern int max_fd;

// The socket base name in use: KVLIF_BASE_NAME, or the name a test chose
// (environment KVLIF_SOCKET_BASE), read at server start.
const char* wrp_base_name();
// The name a peer connects to for a port: a dial-up launcher's port under
// the name its listener was last bound with ("" while none was), any other
// "<base>.<port>".
std::string wrp_port_name(int port);
void wrp_load_base_name();

uint16_t wrp_getport(int sub, int sub_port);
uint16_t wrp_getsubport(const tWRP_WSOCK* ws);
int wrp_alloc_dynamicport(int sub, int value);
void wrp_free_dynamicport(int sub, int port);
void wrp_init_dynamicportmapper();
// The owner's value of a dynamic port, 0 for a free or foreign port.
int wrp_dynamicport_owner(int port);

void wrp_sock_init();
tWRP_WSOCK* wrp_sock_create(int handle, int sub, const char* name, int port, bool listening);
tWRP_WSOCK* wrp_sock_create_ext(int handle, int sub, const char* name, int port, int fd);
int wrp_sock_bind(tWRP_WSOCK* ws);
int wrp_sock_listen(tWRP_WSOCK* ws);
int wrp_sock_connect(tWRP_WSOCK* ws);
int wrp_setup_data_connect(int handle, int sub, int sub_port);
tWRP_WSOCK* wrp_setup_data_listener(int handle, int sub, int sub_port);
tWRP_WSOCK* wrp_find_wsock(int fd);
tWRP_WSOCK* wrp_find_wsock_by_port(int sub, int sub_port);
void wrp_setup_rxbuf(tWRP_WSOCK* ws, uint8_t* buf, uint32_t size);
void wrp_setup_rxflow(tWRP_WSOCK* ws, int on);
int wrp_add_to_active_set(int fd);
int wrp_remove_active_set(int fd);
void ws_listener_add(tWRP_WSOCK* ws, bool watch);
void ws_listener_del(tWRP_WSOCK* ws);
void ws_del_sub_listeners(int sub);
void ws_close_all_listeners();
// Closes the listeners that one client (its handle) set up.
void ws_del_handle_listeners(int sub, int handle);
// Closes a data channel; false when it was closed already (by the server
// thread, which then reports its end).
bool wrp_close_data(int fd);
void ws_close_all_active();
void wrp_close_all(tWRP_WSOCK* ws);
void wrp_wsock_free(tWRP_WSOCK* ws);
int wrp_data_accept(tWRP_WSOCK* ws);
int rx_data(int fd, uint8_t* buf, size_t n);
// Sends on a data channel, or queues what its socket cannot take yet: n
// when taken whole, -1 when refused (see kvl_ifs_queue_tx).
int tx_data(int fd, const uint8_t* p, size_t n);
void wrp_monitor_data_fds();
void hex_dump(const char* label, const uint8_t* p, size_t len, int cut);

// Watched-set helpers (under activeset_mutex).
void wrp_watch_fd(int fd);
void wrp_unwatch_fd(int fd);

// Counts for tests: records in use, listeners on the list.
int wrp_records_in_use(int sub);
int wrp_listener_count(int sub);

// Test access to the record table.
tWRP_WSOCK* wrp_record(int sub, int index);
