// The data gateway's call-outs: the module hands the glue each
// connection's port handle, MTU and modem signals, and the glue pulls
// data both ways between RFCOMM and its queues. Also the serial-port
// redirection to the kernel's BtPort devices.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "adaptation/btapp/btapp_dg.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "platform/android/device_root.h"
#include "platform/android/properties.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/rfcomm/port_api.h"

namespace {

constexpr UINT16 kNone = 0xFFFF;
// The driver's control requests. Their records are in the host's byte
// order, which is little-endian on every target of this daemon.
constexpr unsigned long kBtportReadEvent = 0x1001;
constexpr unsigned long kBtportAnswerEvent = 0x1002;
constexpr unsigned long kBtportSetSignals = 0x1003;
static_assert(std::endian::native == std::endian::little, "the driver's records are read as little-endian");
constexpr UINT32 KVLINUX_PORT_MODEM_CONTROL = 5;
constexpr UINT32 KVLINUX_PORT_MODEM_STATUS = 6;

int btport_redirection_enable;
// Written by the stack task at the start and stop of a redirection, read
// by the status thread as well.
std::atomic<UINT16> dg_dun_handle{kNone}, dg_spp_handle{kNone};
std::atomic<int> dg_dun_dialup_fd{kNone}, dg_spp_dialup_fd{kNone};
std::atomic<int> dg_dun_app_id{kNone}, dg_spp_app_id{kNone};

int kernel_control(int fd, unsigned long request, void* record) { return ioctl(fd, request, record); }
std::atomic<tBTPORT_DEVICE_CONTROL*> device_control{kernel_control};
int control(int fd, unsigned long request, void* record) { return device_control.load()(fd, request, record); }

// ---- status events: SIGUSR1 names the descriptor whose driver has one ----

// The handler only hands the descriptor to the status thread.
std::atomic<int> status_pipe_wr{-1};
int status_pipe_rd = -1;

void on_status_signal(int, siginfo_t* si, void*) {
  // Only the kernel's notification (a poll code) carries a descriptor.
  if (si == nullptr || si->si_code <= 0) return;
  const int saved = errno;
  const int fd = si->si_fd;
  const int wr = status_pipe_wr.load();
  if (wr >= 0 && write(wr, &fd, sizeof fd) < 0) {
    // A full pipe drops this pass; the handler never blocks.
  }
  errno = saved;
}

void answer_event(int fd, UINT32 result, UINT32 value) {
  UINT8 rec[8];
  kvl::ByteWriter(rec, sizeof rec).u32le(result).u32le(value);
  if (control(fd, kBtportAnswerEvent, rec) != 0)
    APPL_TRACE_ERROR("ioctl failed with reason %s (%d)", std::strerror(errno), errno);
}

// One status event of a redirected descriptor.
void status_pass(int fd) {
  const UINT16 dg = get_dg_handle(fd);
  if (dg == kNone) return;  // no redirection (any more) on this descriptor
  UINT8 rec[8] = {};
  if (control(fd, kBtportReadEvent, rec) != 0) {
    APPL_TRACE_ERROR("ioctl failed with reason %s (%d)", std::strerror(errno), errno);
    return;
  }
  kvl::ByteReader r(rec, sizeof rec);
  const UINT32 type = r.u32le();
  const UINT16 signals = r.u16le();
  if (type == KVLINUX_PORT_MODEM_CONTROL) {
    static const char* const names[4] = {"DSR", "CTS", "RING", "DCD"};
    for (int bit = 0; bit < 4; ++bit) {
      if (signals & (1u << bit))
        APPL_TRACE_DEBUG("[DCE] %s SET", names[bit]);
      else
        APPL_TRACE_DEBUG("[DCE] %s     CLR", names[bit]);
    }
    bta_dg_ci_control(dg, 0x0F, UINT8(signals));
    answer_event(fd, 1, 0);
  } else if (type == KVLINUX_PORT_MODEM_STATUS) {
    // The port is the stack task's: its modem status is read there.
    UINT8 status = 0;
    int res = PORT_RES_SUCCESS;
    btu_run_in_stack_task([&] { res = PORT_GetModemStatus(dg, &status); });
    if (res != PORT_RES_SUCCESS) {
      APPL_TRACE_ERROR("sig_port_status_handler()::PORT_GetModemStatus() failed!");
      answer_event(fd, 0, 0);
    } else {
      answer_event(fd, 1, status);
    }
  } else {
    APPL_TRACE_DEBUG("btport status event %u not handled", unsigned(type));
  }
}

void status_thread() {
  btu_hcif_post_from_this_thread();
  for (;;) {
    int fd = -1;
    const ssize_t n = read(status_pipe_rd, &fd, sizeof fd);
    if (n == ssize_t(sizeof fd))
      status_pass(fd);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return;
  }
}

// The handler and the thread that does the work, once per process; false
// when either cannot be had.
bool install_status_handling() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    status_pipe_rd = fds[0];
    status_pipe_wr = fds[1];
    struct sigaction sa {};
    sa.sa_sigaction = on_status_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGUSR1, &sa, nullptr) != 0) {
      status_pipe_wr = -1;
      close(fds[0]);
      close(fds[1]);
      return;
    }
    std::thread(status_thread).detach();
    installed = true;
  });
  return installed;
}

// The application id whose entry holds this port handle; -1 when none.
int app_of_port(UINT16 port) {
  for (int a = 0; a < BTAPP_DG_NUM_APPS; ++a)
    if (btui_dg_cb[a].port_handle == port) return a;
  return -1;
}

int get_major_number() {
  FILE* f = std::fopen(kvl_dev_path("/proc/devices").c_str(), "r");
  if (f == nullptr) return -1;
  char line[80];
  bool chars = false;
  int major = -1;
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    if (!chars) {
      chars = std::strncmp(line, "Character", 9) == 0;
      continue;
    }
    int num;
    char name[32];
    if (std::sscanf(line, "%d %31s", &num, name) == 2 && std::strcmp(name, "BtPort") == 0) {
      major = num;
      break;
    }
  }
  std::fclose(f);
  return major;
}

void create_dev_nodes() {
  const char* const nodes[] = {"/dev/BtPort0", "/dev/BtPort1"};
  for (int minor = 0; minor < 2; ++minor) {
    const int major = get_major_number();
    if (major < 0) {
      APPL_TRACE_ERROR("btport_create_node: invalid btport major %d", major);
      continue;
    }
    const std::string path = kvl_dev_path(nodes[minor]);
    unlink(path.c_str());
    if (mknod(path.c_str(), S_IFCHR | 0600, makedev(unsigned(major), unsigned(minor))) != 0 ||
        chown(path.c_str(), 0, 0) != 0)
      APPL_TRACE_ERROR("btport_create_node: %s: %s", path.c_str(), std::strerror(errno));
  }
}

void set_signals(int fd, UINT8 mask, UINT8 values) {
  UINT8 rec[2] = {mask, values};
  if (control(fd, kBtportSetSignals, rec) != 0)
    APPL_TRACE_ERROR("ioctl failed with reason %s (%d)", std::strerror(errno), errno);
}

// ---- call-outs (stack task) ----

UINT8 co_init(UINT16 port, UINT8 app_id) {
  if (app_id < BTAPP_DG_NUM_APPS) btui_dg_cb[app_id].port_handle = port;
  return BTA_DG_RX_PULL | BTA_DG_TX_PULL;
}

void co_open(UINT16 port, UINT32 service, UINT32 mtu) {
  const int a = app_of_port(port);
  if (a >= 0 && (service == BTA_SPP_SERVICE_ID || service == BTA_DUN_SERVICE_ID)) {
    tBTUI_DG_APP_CB& e = btui_dg_cb[a];
    e.mtu = UINT16(mtu);
    e.service = UINT8(service);
    while (void* p = GKI_dequeue(&e.queue)) GKI_freebuf(p);
  }
  bta_dg_ci_control(port, BTA_DG_DTRDSR | BTA_DG_RTSCTS, BTA_DG_DTRDSR | BTA_DG_RTSCTS);
}

void co_close(UINT16 port) {
  const int a = app_of_port(port);
  const int fd = get_btport_fd_by_app_id(a);
  if (fd == kNone) {
    APPL_TRACE_WARNING("bta_dg_co_close(port_handle: %d, app_id %d) NO handle for this app id", port, a);
    return;
  }
  UINT8 rec[2] = {BTA_DG_DTRDSR | BTA_DG_RTSCTS, 0};
  if (control(fd, kBtportSetSignals, rec) != 0)
    APPL_TRACE_ERROR("bta_dg_co_close()::ioctl failed with reason %s (%d)", std::strerror(errno), errno);
  else
    APPL_TRACE_EVENT("bta_dg_co_close(): DSR&CTS CLEARED [DTE->DCE]");
}

void co_control(UINT16 port, UINT32 signals, UINT32 values) {
  if (!BTPORT_IsEnabled()) return;
  const int a = app_of_port(port);
  const int fd = get_btport_fd_by_app_id(a);
  if (fd == kNone) {
    APPL_TRACE_WARNING("bta_dg_co_control(port_handle: %d, app_id %d) NO handle for this app id", port, a);
    return;
  }
  if (signals & BTA_DG_DTRDSR) APPL_TRACE_DEBUG((values & BTA_DG_DTRDSR) ? "[DTE] DTR SET" : "[DTE] DTR CLR");
  if (signals & BTA_DG_RTSCTS) APPL_TRACE_DEBUG((values & BTA_DG_RTSCTS) ? "[DTE] RTS SET" : "[DTE] RTS CLR");
  set_signals(fd, UINT8(signals), UINT8(values));
}

// Clears the port's line errors (a failed connection stays failed).
void clear_line_error(UINT16 port) {
  UINT16 errors = 0;
  tPORT_QUEUE_STATUS qs{};
  PORT_ClearError(port, &errors, &qs);
}

// The module may write one buffer to RFCOMM.
void co_rx_path(UINT16 port) {
  const int a = app_of_port(port);
  if (a < 0) return;
  tBTUI_DG_APP_CB& e = btui_dg_cb[a];
  auto* p = static_cast<BT_HDR*>(GKI_dequeue(&e.queue));
  if (p == nullptr) return;
  int status;
  if (e.service == BTA_DUN_SERVICE_ID) {
    btapp_dg_dun_tx_dequeued(UINT8(a), p);
    status = PORT_Write(port, p);
    if (status != PORT_RES_SUCCESS) APPL_TRACE_ERROR("DUN error : PORT_Write status %d\n", status);
  } else {
    btapp_dg_spp_tx_dequeued(UINT8(a), p, e.queue.count);
    status = PORT_Write(port, p);
  }
  // The port owns the buffer from the write on, also on error.
  if (status == PORT_RES_LINE_ERROR) clear_line_error(port);
}

// RFCOMM has data for the glue: every buffer the port holds while the
// glue takes them (the port reports arrivals, not buffers, so one left
// behind would wait for the next arrival); the rest waits in RFCOMM.
void co_tx_path(UINT16 port) {
  const int a = app_of_port(port);
  bool cleared = false;
  while (a < 0 || btapp_dg_takes_peer_data(UINT8(a))) {
    BT_HDR* p = nullptr;
    const int status = PORT_Read(port, &p);
    if (status != PORT_RES_SUCCESS) {
      APPL_TRACE_ERROR("PORT_ReadData error status:%d", status);
      // The peer's line error is cleared once and what it sent is read
      // (a failed connection stays failed: the next read ends the pass).
      if (status == PORT_RES_LINE_ERROR && !cleared) {
        clear_line_error(port);
        cleared = true;
        continue;
      }
    }
    if (p == nullptr) return;
    if (a >= 0 && btui_dg_cb[a].service == BTA_SPP_SERVICE_ID)
      btapp_dg_spp_tx_data(UINT8(a), p);
    else if (a >= 0 && btui_dg_cb[a].service == BTA_DUN_SERVICE_ID)
      btapp_dg_dun_rx_data(UINT8(a), p);
    GKI_freebuf(p);
  }
}

void co_event(const char* what, UINT16 port, UINT32 a, UINT32 b) {
  if (std::strcmp(what, "open") == 0)
    co_open(port, a, b);
  else if (std::strcmp(what, "close") == 0)
    co_close(port);
  else if (std::strcmp(what, "control") == 0)
    co_control(port, a, b);
  else if (std::strcmp(what, "rx_path") == 0)
    co_rx_path(port);
  else if (std::strcmp(what, "tx_path") == 0)
    co_tx_path(port);
  else
    APPL_TRACE_DEBUG("bta_dg_co_%s(port_handle: %d)", what, port);
}

void co_tx_write(UINT16 port, const UINT8*, UINT16 len) { APPL_TRACE_DEBUG("bta_dg_co_tx_write %d %d", port, len); }
void co_tx_writebuf(UINT16 port, BT_HDR* p_buf) {
  APPL_TRACE_DEBUG("bta_dg_co_tx_writebuf %d", port);
  GKI_freebuf(p_buf);
}

const tBTA_DG_CO_HOOKS kHooks = {co_init, co_event, co_tx_write, co_tx_writebuf};

}  // namespace

void bta_dg_co_install() { bta_dg_co_set_hooks(&kHooks); }

int BTPORT_Init() {
  char v[PROPERTY_VALUE_MAX] = {};
  property_get("service.zntv.bt.btport_redir_on", v, "0");
  btport_redirection_enable = std::strcmp(v, "1") == 0;
  APPL_TRACE_EVENT("Port redirection enable %d", btport_redirection_enable);
  if (btport_redirection_enable) create_dev_nodes();
  return 0;
}

int BTPORT_IsEnabled() { return btport_redirection_enable; }

int BTPORT_StartRedirection(int control_handle, int type, int app_id, UINT16 dg_handle) {
  const char* node;
  int sub;
  int sub_port;
  if (type == BTPORT_TYPE_SPP) {
    node = "/dev/BtPort1";
    sub = SUB_SPP;
    sub_port = app_id;
  } else if (type == BTPORT_TYPE_DUN) {
    node = "/dev/BtPort0";
    sub = SUB_DUN;
    sub_port = 0;
  } else {
    APPL_TRACE_ERROR("%s invalid service id", __func__);
    return -1;
  }
  const int fd = open(kvl_dev_path(node).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    APPL_TRACE_ERROR(type == BTPORT_TYPE_SPP ? "Failed to open SPP port\n" : "Failed to open DUN port\n");
    return -1;
  }
  // Status events of the driver arrive as SIGUSR1 carrying the descriptor.
  if (!install_status_handling() || fcntl(fd, F_SETOWN, getpid()) != 0 || fcntl(fd, F_SETSIG, SIGUSR1) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC) != 0) {
    APPL_TRACE_ERROR("sigaction error");
    close(fd);
    return -1;
  }
  if (type == BTPORT_TYPE_SPP) {
    dg_spp_handle = dg_handle;
    dg_spp_dialup_fd = fd;
    dg_spp_app_id = app_id;
  } else {
    dg_dun_handle = dg_handle;
    dg_dun_dialup_fd = fd;
    dg_dun_app_id = app_id;
  }
  KVL_IF_AttachExtFd(control_handle, fd, sub, sub_port);
  return 0;
}

int BTPORT_StopRedirection(int type, int data_handle) {
  APPL_TRACE_EVENT("BTPORT_StopRedirection fd %d", data_handle);
  if (type != BTPORT_TYPE_SPP && type != BTPORT_TYPE_DUN) {
    APPL_TRACE_ERROR("%s invalid service id", __func__);
    return 0;
  }
  // Descriptor 0 is a valid descriptor; only the "none" markers are not.
  if (data_handle >= 0 && data_handle != kNone) KVL_IF_DisconnectDatapath(data_handle);
  if (type == BTPORT_TYPE_SPP) {
    dg_spp_handle = kNone;
    dg_spp_dialup_fd = kNone;
    dg_spp_app_id = kNone;
  } else {
    dg_dun_handle = kNone;
    dg_dun_dialup_fd = kNone;
    dg_dun_app_id = kNone;
  }
  return 0;
}

UINT16 get_dg_handle(int fd) {
  if (fd == dg_dun_dialup_fd) return dg_dun_handle;
  if (fd == dg_spp_dialup_fd) return dg_spp_handle;
  return kNone;
}
int get_dg_app_id(int fd) {
  if (fd == dg_dun_dialup_fd) return dg_dun_app_id;
  if (fd == dg_spp_dialup_fd) return dg_spp_app_id;
  return 255;
}
int get_btport_fd_by_app_id(int app_id) {
  if (app_id < 0) return kNone;
  if (app_id == dg_dun_app_id) return dg_dun_dialup_fd;
  if (app_id == dg_spp_app_id) return dg_spp_dialup_fd;
  return kNone;
}

void BTPORT_SetDeviceControl(tBTPORT_DEVICE_CONTROL* p_control) {
  device_control = p_control != nullptr ? p_control : kernel_control;
}
