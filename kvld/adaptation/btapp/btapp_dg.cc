// The dial-up and serial-port glue.
#include "adaptation/btapp/btapp_dg.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "adaptation/kvl-if/server/kvl_ifs_wrapper.h"
#include "bta/sys/utl.h"
#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/android/properties.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "platform/util/repeat_limit.h"
#include "stack/btu/stack_call_record.h"

#define TAG "BTAPP_DG:"
// The glue's flow lines, in the daemon's log.
#define DG_DEBUG(...) __android_log_print(ANDROID_LOG_DEBUG, TAG, __VA_ARGS__)

tBTUI_DG_APP_CB btui_dg_cb[BTAPP_DG_NUM_APPS];
tDUN_PORT_CB dport_cb[BTAPP_DUN_NUM_PORTS];
int dun_buf_total_cnt;
int dun_nbr_open_ports;
std::mutex gkibuf_mutex;
int btapp_dun_ctrl;
int btapp_spp_ctrl;

namespace {

std::atomic<int> g_reaping{0};
std::string g_helper_path;

bool is_dun(int app_id) { return app_id >= BTAPP_DUN_FIRST_ID && app_id < BTAPP_DG_NUM_APPS; }
int dun_port_of(int app_id) { return app_id - BTAPP_DUN_FIRST_ID; }
bool valid_port(int port) { return port >= 0 && port < BTAPP_DUN_NUM_PORTS; }

// Client requests may not name the DUN ids nor, with redirection on, the
// redirected serial port.
bool reserved(int app_id) {
  return app_id < 0 || app_id > BTAPP_DG_SPP_REDIR_ID || (app_id == BTAPP_DG_SPP_REDIR_ID && BTPORT_IsEnabled());
}

UINT8* rx_area(BT_HDR* p) { return reinterpret_cast<UINT8*>(p + 1) + BTAPP_DG_RX_OFFSET; }

// A pool buffer whose data area is registered as the channel's receive
// buffer; nullptr when none could be set up (nothing more is read then).
BT_HDR* setup_rx_buffer(int data_handle, int mtu, bool dun) {
  auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
  if (p == nullptr) {
    APPL_TRACE_ERROR("%s: Out of buffers", __func__);
    return nullptr;
  }
  if (mtu > BTAPP_DG_RX_ROOM) {
    APPL_TRACE_ERROR(dun ? "warning : gki buffer too small !" : "error : gki buffer smaller than peer mtu");
    GKI_freebuf(p);
    return nullptr;
  }
  if (KVL_IF_SetupRxBuf(data_handle, rx_area(p), uint32_t(mtu)) != 0) {
    APPL_TRACE_ERROR("%s: setup rx buffer failed", __func__);
    GKI_freebuf(p);
    return nullptr;
  }
  return p;
}

// The buffer holding bytes the server read: the registered one when the
// bytes are in it, else a copy.
BT_HDR* take_rx(BT_HDR*& registered, const uint8_t* p, int len) {
  BT_HDR* b = nullptr;
  if (registered != nullptr && p == rx_area(registered)) {
    b = registered;
    registered = nullptr;
  } else if (len <= BTAPP_DG_RX_ROOM) {
    b = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
    if (b != nullptr) std::memcpy(rx_area(b), p, size_t(len));
  }
  if (b != nullptr) *b = BT_HDR{0, UINT16(len), BTAPP_DG_RX_OFFSET, 0};
  return b;
}

// ---- the peer's bytes toward the data channels ----

// The entries' held flags change under this lock, each with the flow
// call-in that goes with it, so that the module takes the call-ins in the
// order of the changes.
std::mutex hold_mutex;

// The entry whose data channel is dh; -1 when none.
int app_of_data_channel(int dh) {
  for (int a = 0; a <= BTAPP_DG_SPP_REDIR_ID; ++a)
    if (btui_dg_cb[a].data_handle == dh) return a;
  for (int p = 0; p < BTAPP_DUN_NUM_PORTS; ++p)
    if (dport_cb[p].data_handle == dh) return p + BTAPP_DUN_FIRST_ID;
  return -1;
}

// The peer's bytes flow again, those RFCOMM holds first (hold_mutex held).
void release_locked(int app_id) {
  tBTUI_DG_APP_CB& e = btui_dg_cb[app_id];
  if (!e.held) return;
  e.held = false;
  bta_dg_ci_tx_flow(e.port_handle, TRUE);
}

// The data channel dh has room again (server thread).
void on_tx_room(int dh) {
  std::lock_guard<std::mutex> g(hold_mutex);
  const int a = app_of_data_channel(dh);
  if (a < 0 || !btui_dg_cb[a].held) return;
  DG_DEBUG("data channel drained, rfc flow on, app id %d", a);
  release_locked(a);
}

// Hands the peer's bytes to app_id's data channel dh (stack task). While
// the channel holds more than its high mark, the peer's flow is off and
// RFCOMM keeps what the peer sends: a slow reader holds the peer back
// instead of letting the channel grow to its bound and be dropped.
void send_peer_data(int app_id, int dh, const BT_HDR* p) {
  KVL_IF_SendData(dh, reinterpret_cast<const uint8_t*>(p + 1) + p->offset, p->len);
  std::lock_guard<std::mutex> g(hold_mutex);
  tBTUI_DG_APP_CB& e = btui_dg_cb[app_id];
  if (e.held || !kvl_ifs_tx_hold(dh, KVL_IF_TX_HOLD_HIGH, KVL_IF_TX_HOLD_LOW, on_tx_room)) return;
  DG_DEBUG("rfc flow off while the data channel drains, app id %d", app_id);
  e.held = true;
  bta_dg_ci_tx_flow(e.port_handle, FALSE);
}

void send_app_id_evt(int ctrl, int sub, uint16_t id, UINT8 app_id) { KVL_IF_CtrlSend(ctrl, sub, id, &app_id, 1); }

void send_open_evt(int ctrl, int sub, const BD_ADDR bd, UINT8 app_id, UINT8 redirected) {
  uint8_t p[41] = {};
  std::memcpy(p, bd, BD_ADDR_LEN);
  p[7] = app_id;
  p[40] = redirected;
  KVL_IF_CtrlSend(ctrl, sub, KVLIF_DG_OPEN_EVT, p, sizeof(p));
}

void send_close_evt(int ctrl, int sub, UINT8 app_id, UINT8 redirected) {
  const uint8_t p[2] = {app_id, redirected};
  KVL_IF_CtrlSend(ctrl, sub, KVLIF_DG_CLOSE_EVT, p, sizeof(p));
}

// Queues an answer of the modem emulator toward RFCOMM.
void tx_data_copy(int app_id, const char* text, size_t n) {
  if (app_id < 0 || app_id >= BTAPP_DG_NUM_APPS) {
    APPL_TRACE_ERROR("tx_data_copy :  invalid app_id (%d)", app_id);
    return;
  }
  auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
  if (p == nullptr) {
    APPL_TRACE_ERROR("tx_data_copy : out of buffers");
    return;
  }
  *p = BT_HDR{0, UINT16(n), BTAPP_DG_RX_OFFSET, 0};
  std::memcpy(rx_area(p), text, n);
  tBTUI_DG_APP_CB& e = btui_dg_cb[app_id];
  GKI_enqueue(&e.queue, p);
  if (is_dun(app_id)) {
    tDUN_PORT_CB& d = dport_cb[dun_port_of(app_id)];
    std::lock_guard<std::mutex> g(gkibuf_mutex);
    ++d.buf_cnt;
    ++dun_buf_total_cnt;
    if (d.buf_cnt > BTAPP_DG_QUEUE_LIMIT && d.data_handle >= 0) KVL_IF_SetupRxFlow(d.data_handle, 0);
  }
  bta_dg_ci_rx_ready(e.port_handle);
}
template <size_t N>
void tx_text(int app_id, const char (&text)[N]) {
  tx_data_copy(app_id, text, N - 1);
}

bool starts_nocase(const UINT8* p, int n, const char* word) {
  const size_t w = std::strlen(word);
  if (size_t(n) < w) return false;
  for (size_t i = 0; i < w; ++i) {
    char c = char(p[i]);
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c != word[i]) return false;
  }
  return true;
}

// One byte of a PPP frame at *pos, undoing the control escape; false when
// the piece ends first.
bool ppp_byte(const UINT8* p, int n, int* pos, UINT8* out) {
  if (*pos >= n) return false;
  if (p[*pos] == 0x7D) {
    if (*pos + 1 >= n) return false;
    *out = UINT8(p[*pos + 1] ^ 0x20);
    *pos += 2;
    return true;
  }
  *out = p[(*pos)++];
  return true;
}

// Result of a piece that holds a PPP frame starting at `start`.
int ppp_frame(const UINT8* p, int n, int start) {
  int pos = start + 2;  // past the flag and the address
  UINT8 ctrl = 0, hi = 0, lo = 0, code = 0;
  if (pos < n && p[pos] == 0x7D) APPL_TRACE_DEBUG("Found ctrl esc");
  if (!ppp_byte(p, n, &pos, &ctrl) || !ppp_byte(p, n, &pos, &hi) || !ppp_byte(p, n, &pos, &lo)) {
    APPL_TRACE_DEBUG("Unknown PPP prot type [short frame]");
    return 0;
  }
  const int prot = (hi << 8) | lo;
  if (prot != 0xC021) {
    APPL_TRACE_DEBUG("Unknown PPP prot type [%d]", prot);
    return 0;
  }
  if (!ppp_byte(p, n, &pos, &code)) {
    APPL_TRACE_DEBUG("Unknown PPP LCP type [short frame]");
    return 0;
  }
  if (code == 1) {
    APPL_TRACE_EVENT("Found PPP Connect, start pppd");
    return 1;
  }
  if (code == 5) {
    APPL_TRACE_EVENT("Found PPP Terminate, restart modem emulator");
    return 0;
  }
  APPL_TRACE_DEBUG("Unknown PPP LCP type [%d]", code);
  return 1;
}

bool call_active() {
  char v[PROPERTY_VALUE_MAX] = {};
  property_get("service.zntv.bt.call_active", v, "0");
  return std::strcmp(v, "1") == 0;
}

// Writes the decimal value of v to fd; only calls that are safe after fork.
void write_num(int fd, int v) {
  char b[16];
  int i = sizeof(b);
  unsigned u = v < 0 ? unsigned(-v) : unsigned(v);
  do {
    b[--i] = char('0' + u % 10);
    u /= 10;
  } while (u != 0 && i > 1);
  if (v < 0) b[--i] = '-';
  (void)!write(fd, b + i, sizeof(b) - size_t(i));
}

// Waits for a stopped launcher off the caller's thread: at most 2 s after
// SIGTERM, then SIGKILL.
void reap(int port, int pid) {
  ++g_reaping;
  std::thread([port, pid] {
    int status = 0;
    pid_t r = 0;
    for (int i = 0; i < 200 && (r = waitpid(pid, &status, WNOHANG)) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (r == 0) {
      APPL_TRACE_WARNING("stop_pppd : pid %d did not end on SIGTERM, killing it", pid);
      kill(pid, SIGKILL);
      r = waitpid(pid, &status, 0);
    }
    const int code = r == pid ? (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) : -1;
    kvl_ifs_remove_launched_peer(SUB_DUN, pid);
    APPL_TRACE_EVENT("terminated pppd on dun port %d... exit status %d", port, code);
    --g_reaping;
  }).detach();
}

void dun_close_connection(int port) {
  tDUN_PORT_CB& d = dport_cb[port];
  if (BTPORT_IsEnabled()) {
    BTPORT_StopRedirection(BTPORT_TYPE_DUN, d.data_handle);
  } else if (d.data_handle < 0 && d.port >= 0) {
    KVL_IF_CancelListener(btapp_dun_ctrl, SUB_DUN, port);
  }
  stop_pppd(port);
  dun_init_port(port);
}

void free_queue(tGKI_BUF_QUEUE* q) {
  while (void* p = GKI_dequeue(q)) GKI_freebuf(p);
}

void rx_buf_pending(const uint8_t* p, uint16_t len) {
  kvl::ByteReader r(p, len);
  r.u32le();
  const uint64_t lo = r.u32le();
  const uint64_t hi = r.u32le();
  if (!r.ok()) return;
  auto* area = reinterpret_cast<UINT8*>(uintptr_t(lo | (hi << 32)));
  // The area is one the glue registered: forget it wherever it is held.
  for (tBTUI_DG_APP_CB& e : btui_dg_cb)
    if (e.p_rx_buf != nullptr && rx_area(e.p_rx_buf) == area) {
      GKI_freebuf(e.p_rx_buf);
      e.p_rx_buf = nullptr;
      return;
    }
  for (tDUN_PORT_CB& d : dport_cb)
    if (d.p_rx_buf != nullptr && rx_area(d.p_rx_buf) == area) {
      GKI_freebuf(d.p_rx_buf);
      d.p_rx_buf = nullptr;
      return;
    }
}

void dun_enable_ports() {
  for (tDUN_PORT_CB& d : dport_cb) d.server_handle = 0;
  for (int id = BTAPP_DUN_FIRST_ID; id < BTAPP_DG_NUM_APPS; ++id)
    BTA_DgListen(BTA_DUN_SERVICE_ID, 0x37, "Dial-up Networking", UINT8(id));
  if (BTPORT_IsEnabled()) {
    APPL_TRACE_EVENT("bta_dg_dun_enable_ports(): starting accompanying spp port %d", BTAPP_DG_SPP_REDIR_ID);
    BTA_DgListen(BTA_SPP_SERVICE_ID, 0, "Serial Port", BTAPP_DG_SPP_REDIR_ID);
  }
}

void dun_disable_ports() {
  for (int p = 0; p < BTAPP_DUN_NUM_PORTS; ++p) {
    dun_close_connection(p);
    if (dport_cb[p].server_handle != 0) {
      APPL_TRACE_EVENT("bta_dg_dun_disable_ports(): shutting down port %d", p);
      BTA_DgShutdown(dport_cb[p].server_handle);
      dport_cb[p].server_handle = 0;
    }
  }
  if (BTPORT_IsEnabled()) {
    APPL_TRACE_EVENT("bta_dg_dun_disable_ports(): shutting down accompanying spp port %d", BTAPP_DG_SPP_REDIR_ID);
    BTA_DgShutdown(btui_dg_cb[BTAPP_DG_SPP_REDIR_ID].server_handle);
  }
  KVL_IF_SendMsgNoParams(btapp_dun_ctrl, SUB_DUN, KVLIF_DG_DISABLE_EVT);
  dun_nbr_open_ports = 0;
}

}  // namespace

const char* bd2str(const BD_ADDR a) {
  static char buf[13];
  std::snprintf(buf, sizeof(buf), "%02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  return buf;
}

const char* btapp_dun_helper_path() {
  char v[PROPERTY_VALUE_MAX] = {};
  property_get("service.zntv.bt.dun_helper", v, "/system/bin/zntv_bt_helper");
  g_helper_path = v[0] == '/' ? kvl_dev_path(v) : std::string();
  return g_helper_path.c_str();
}

bool btapp_dun_wait_reaped(int timeout_ms) {
  for (int i = 0; i < timeout_ms / 10 && g_reaping.load() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return g_reaping.load() == 0;
}

void dun_init_port(int port) {
  if (!valid_port(port)) {
    APPL_TRACE_ERROR("dun_init_port : invalid dun port %d", port);
    return;
  }
  tDUN_PORT_CB& d = dport_cb[port];
  d.port = -1;
  d.data_handle = -1;
  d.pid = -1;
  d.data_port = -1;
  std::lock_guard<std::mutex> g(gkibuf_mutex);
  dun_buf_total_cnt -= d.buf_cnt;
  d.buf_cnt = 0;
}

void btapp_dg_init() {
  stack_call_record("btapp_dg_init");
  for (int id = 0; id < BTAPP_DG_NUM_APPS; ++id) {
    tBTUI_DG_APP_CB& e = btui_dg_cb[id];
    free_queue(&e.queue);
    if (e.p_rx_buf != nullptr) GKI_freebuf(e.p_rx_buf);
    GKI_init_q(&e.queue);
    e.port_handle = 0;
    e.server_handle = 0;
    e.mtu = 0;
    e.p_rx_buf = nullptr;
    e.data_handle = -1;
    e.service = is_dun(id) ? BTA_DUN_SERVICE_ID : BTA_SPP_SERVICE_ID;
  }
  for (int p = 0; p < BTAPP_DUN_NUM_PORTS; ++p) {
    tDUN_PORT_CB& d = dport_cb[p];
    if (d.p_rx_buf != nullptr) GKI_freebuf(d.p_rx_buf);
    d.p_rx_buf = nullptr;
    d.server_handle = 0;
    d.mtu = 0;
    dun_init_port(p);
  }
  dun_buf_total_cnt = 0;
  dun_nbr_open_ports = 0;
  BTPORT_Init();
  bta_dg_co_install();
  BTA_DgEnable(bta_dg_cback);
  // The clients' sub-systems are there once the glue has started, so the
  // service-active property, set after the start, covers them too. What a
  // client asks for from now on reaches the module after its enable.
  KVL_IF_ServerInit();  // nothing when it runs already
  KVL_IF_RegisterSubSystem(&btapp_dun_ctrl, SUB_DUN, kvlif_dun_ppp_data_cb, kvlif_dun_ctrl_cb);
  KVL_IF_RegisterSubSystem(&btapp_spp_ctrl, SUB_SPP, kvlif_dg_spp_on_rx_data, kvlif_dg_spp_on_rx_ctrl);
}

void btapp_dg_disable() {
  stack_call_record("btapp_dg_disable");
  BTA_DgDisable();
}

void bta_dg_cback(tBTA_DG_EVT event, tBTA_DG* p_data) {
  switch (event) {
    case BTA_DG_ENABLE_EVT: {
      const tBTA_UTL_COD cod = {0, 0, 0x4200};
      utl_set_device_class(&cod, BTA_UTL_SET_COD_SERVICE_CLASS);
      break;
    }
    case BTA_DG_LISTEN_EVT: {
      const int a = p_data->listen.app_id;
      if (a >= BTAPP_DG_NUM_APPS) break;
      if (!is_dun(a)) {
        btui_dg_cb[a].server_handle = p_data->listen.handle;
        if (!reserved(a)) send_app_id_evt(btapp_spp_ctrl, SUB_SPP, KVLIF_DG_LISTEN_EVT, UINT8(a));
        break;
      }
      dport_cb[dun_port_of(a)].server_handle = p_data->listen.handle;
      btui_dg_cb[a].server_handle = p_data->listen.handle;
      if (!BTPORT_IsEnabled()) send_app_id_evt(btapp_dun_ctrl, SUB_DUN, KVLIF_DG_LISTEN_EVT, UINT8(a));
      bool all = true;
      for (const tDUN_PORT_CB& d : dport_cb) all = all && d.server_handle != 0;
      if (all) KVL_IF_SendMsgNoParams(btapp_dun_ctrl, SUB_DUN, KVLIF_DG_ENABLE_EVT);
      break;
    }
    case BTA_DG_OPENING_EVT:
      if (p_data->opening.app_id <= BTAPP_DG_SPP_REDIR_ID)
        send_app_id_evt(btapp_spp_ctrl, SUB_SPP, KVLIF_DG_OPENING_EVT, p_data->opening.app_id);
      break;
    case BTA_DG_OPEN_EVT: {
      const tBTA_DG_OPEN& o = p_data->open;
      const int a = o.app_id;
      if (a >= BTAPP_DG_NUM_APPS) break;
      tBTUI_DG_APP_CB& e = btui_dg_cb[a];
      e.conn_handle = o.handle;
      if (!is_dun(a)) {
        UINT8 redirected = 0;
        if (reserved(a)) {
          BTPORT_StartRedirection(btapp_spp_ctrl, BTPORT_TYPE_SPP, a, e.port_handle);
          redirected = 1;
        } else {
          KVL_IF_SetupListener(btapp_spp_ctrl, SUB_SPP, a);
        }
        send_open_evt(btapp_spp_ctrl, SUB_SPP, o.bd_addr, UINT8(a), redirected);
        break;
      }
      const int p = dun_port_of(a);
      tDUN_PORT_CB& d = dport_cb[p];
      ++dun_nbr_open_ports;
      APPL_TRACE_EVENT("DUN client connected [%s] (servers in use %d out of %d)", bd2str(o.bd_addr),
                       dun_nbr_open_ports, BTAPP_DUN_NUM_PORTS);
      d.mtu = e.mtu;
      d.port = p;
      d.data_port = kvlif_base_port(SUB_DUN) + p;
      UINT8 redirected = 0;
      if (BTPORT_IsEnabled()) {
        BTPORT_StartRedirection(btapp_dun_ctrl, BTPORT_TYPE_DUN, a, e.port_handle);
        redirected = 1;
      } else {
        KVL_IF_SetupListener(btapp_dun_ctrl, SUB_DUN, p);
      }
      send_open_evt(btapp_dun_ctrl, SUB_DUN, o.bd_addr, UINT8(a), redirected);
      break;
    }
    case BTA_DG_CLOSE_EVT: {
      const int a = p_data->close.app_id;
      if (a >= BTAPP_DG_NUM_APPS) break;
      tBTUI_DG_APP_CB& e = btui_dg_cb[a];
      e.conn_handle = 0;
      {
        std::lock_guard<std::mutex> g(hold_mutex);
        e.held = false;  // the port starts anew
      }
      if (e.service == BTA_DUN_SERVICE_ID && is_dun(a)) {
        dun_close_connection(dun_port_of(a));
        if (dun_nbr_open_ports > 0) --dun_nbr_open_ports;
        send_close_evt(btapp_dun_ctrl, SUB_DUN, UINT8(a), UINT8(BTPORT_IsEnabled() ? 1 : 0));
      } else if (e.service == BTA_SPP_SERVICE_ID) {
        UINT8 redirected = 0;
        if (reserved(a)) {
          BTPORT_StopRedirection(BTPORT_TYPE_SPP, e.data_handle);
          redirected = 1;
        } else if (e.data_handle < 0) {
          APPL_TRACE_EVENT("%s CLOSE EVT Cancel Listener on Port %d", __func__, a);
          KVL_IF_CancelListener(btapp_spp_ctrl, SUB_SPP, a);
        }
        send_close_evt(btapp_spp_ctrl, SUB_SPP, UINT8(a), redirected);
      } else if (e.service != BTA_FAX_SERVICE_ID) {
        APPL_TRACE_ERROR("Invalid service id %d", e.service.load());
      }
      free_queue(&e.queue);
      break;
    }
    default:
      APPL_TRACE_WARNING("### DG unknown event:%d ###", event);
      break;
  }
}

// ---- SPP client ----

void kvlif_dg_spp_on_rx_ctrl(int, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  kvl::ByteReader r(p, len);
  switch (msg_id) {
    case KVLIF_DG_LISTEN:
    case KVLIF_DG_OPEN:
    case KVLIF_DG_CLOSE:
    case KVLIF_DG_SHUTDOWN: {
      const size_t id_at = msg_id == KVLIF_DG_OPEN ? 7 : (msg_id == KVLIF_DG_LISTEN ? 1 : 0);
      if (len <= id_at) {
        APPL_TRACE_ERROR("%s: short request 0x%x", __func__, msg_id);
        return;
      }
      const int a = p[id_at];
      if (reserved(a)) {
        __android_log_print(ANDROID_LOG_WARN, TAG, "reserved or invalid application id (%d)", a);
        return;
      }
      char name[BTA_DG_SERVICE_NAME_LEN + 1] = {};
      const size_t name_at = msg_id == KVLIF_DG_OPEN ? 8 : 2;
      if (len > name_at) {
        const size_t n = std::min<size_t>(len - name_at, BTA_DG_SERVICE_NAME_LEN);
        std::memcpy(name, p + name_at, n);
      }
      if (msg_id == KVLIF_DG_LISTEN) {
        BTA_DgListen(BTA_SPP_SERVICE_ID, 0, name, UINT8(a));
      } else if (msg_id == KVLIF_DG_OPEN) {
        BD_ADDR bd;
        std::memcpy(bd, p, BD_ADDR_LEN);
        BTA_DgOpen(bd, BTA_SPP_SERVICE_ID, p[6], name, UINT8(a));
      } else if (msg_id == KVLIF_DG_CLOSE) {
        // The gateway closes by its own handle of the connection, not by
        // the RFCOMM port; with no connection open there is nothing to close.
        if (const UINT16 conn = btui_dg_cb[a].conn_handle)
          BTA_DgClose(conn);
        else
          APPL_TRACE_WARNING("%s: close of app id %d, which has no open connection", __func__, a);
      } else {
        BTA_DgShutdown(btui_dg_cb[a].server_handle);
      }
      break;
    }
    case KVLIF_DATA_CHAN_IND: {
      const uint16_t sub_port = r.u16le();
      const int dh = int(r.u32le());
      if (!r.ok() || sub_port > BTAPP_DG_NUM_APPS - 1) break;
      tBTUI_DG_APP_CB& e = btui_dg_cb[sub_port];
      e.data_handle = dh;
      e.p_rx_buf = setup_rx_buffer(dh, e.mtu, false);
      // What the peer sent before waits in RFCOMM.
      if (e.conn_handle != 0) bta_dg_ci_tx_ready(e.port_handle);
      break;
    }
    case KVLIF_DATA_CH_DISC_IND: {
      const uint16_t sub_port = r.u16le();
      const int dh = int(r.u32le());
      if (!r.ok() || sub_port > BTAPP_DG_NUM_APPS - 1) break;
      KVL_IF_DisconnectDatapath(dh);
      tBTUI_DG_APP_CB& e = btui_dg_cb[sub_port];
      e.data_handle = -1;
      {
        std::lock_guard<std::mutex> g(hold_mutex);
        e.held = false;
      }
      // The peer must not go on sending into a channel that is gone (closed
      // by the client, or dropped): its connection closes now, and the
      // client hears of it by the close event.
      if (const UINT16 conn = e.conn_handle.exchange(0)) {
        __android_log_print(ANDROID_LOG_INFO, TAG, "data channel of app id %d gone, closing its connection",
                            int(sub_port));
        BTA_DgClose(conn);
      }
      break;
    }
    case KVLIF_DISC_RX_BUF_PENDING:
      rx_buf_pending(p, len);
      break;
    default:
      break;
  }
}

void kvlif_dg_spp_on_rx_data(int data_handle, const uint8_t* p, int len) {
  for (int a = 0; a <= BTAPP_DG_SPP_REDIR_ID; ++a) {
    tBTUI_DG_APP_CB& e = btui_dg_cb[a];
    if (e.data_handle != data_handle) continue;
    BT_HDR* b = take_rx(e.p_rx_buf, p, len);
    if (b == nullptr) return;
    if (len <= 0) {
      GKI_freebuf(b);
      return;
    }
    GKI_enqueue(&e.queue, b);
    if (e.queue.count > BTAPP_DG_QUEUE_LIMIT) {
      APPL_TRACE_DEBUG("Turn the receiving socket off");
      KVL_IF_SetupRxFlow(data_handle, 0);
    }
    bta_dg_ci_rx_ready(e.port_handle);
    e.p_rx_buf = setup_rx_buffer(data_handle, e.mtu, false);
    return;
  }
  APPL_TRACE_DEBUG("%s: no serial port for data handle %d", __func__, data_handle);
}

bool btapp_dg_takes_peer_data(UINT8 app_id) {
  if (app_id >= BTAPP_DG_NUM_APPS) return true;
  tBTUI_DG_APP_CB& e = btui_dg_cb[app_id];
  {
    std::lock_guard<std::mutex> g(hold_mutex);
    if (e.held) return false;
  }
  if (e.service != BTA_SPP_SERVICE_ID || e.data_handle >= 0) return true;
  KVL_LOG_LIMITED(DG_DEBUG, "peer data waits for the data channel, app id %d", int(app_id));
  return false;
}

void btapp_dg_spp_tx_data(UINT8 app_id, BT_HDR* p_buf) {
  const int dh = app_id < BTAPP_DG_NUM_APPS ? btui_dg_cb[app_id].data_handle.load() : -1;
  if (dh < 0) {
    APPL_TRACE_WARNING("%s data socket invalid", __func__);
    return;
  }
  send_peer_data(app_id, dh, p_buf);
}

void btapp_dg_spp_tx_dequeued(UINT8 app_id, BT_HDR*, int queued) {
  if (app_id < BTAPP_DG_NUM_APPS && queued <= BTAPP_DG_QUEUE_LIMIT && btui_dg_cb[app_id].data_handle >= 0)
    KVL_IF_SetupRxFlow(btui_dg_cb[app_id].data_handle, 1);
}

// ---- dial-up ----

int fake_modem(int port, const UINT8* p, int n) {
  const int app_id = port + BTAPP_DUN_FIRST_ID;
  for (int i = 0; i + 7 <= n; ++i)
    if (p[i] == 0x7E) return ppp_frame(p, n, i);
  if (starts_nocase(p, n, "ATD")) {
    if (call_active()) {
      APPL_TRACE_EVENT("Call currently active - do not allow DUN connection");
      tx_text(app_id, "\r\nBUSY\r\n");
      return 0;
    }
    bta_dg_ci_control(btui_dg_cb[app_id].port_handle, BTA_DG_CD, BTA_DG_CD);
    tx_text(app_id, "\r\nCONNECT\r\n");
    APPL_TRACE_EVENT("Modem connected!");
    return 1;
  }
  if (starts_nocase(p, n, "CLIENT")) {
    tx_text(app_id, "CLIENTSERVER\r");
    APPL_TRACE_EVENT("Nullmodem connected!");
    return 1;
  }
  tx_text(app_id, "\r\nOK\r\n");
  APPL_TRACE_DEBUG("Modem emulator replies OK");
  return 0;
}

void start_pppd(int port) {
  if (!valid_port(port)) {
    APPL_TRACE_ERROR("invalid dun port %d", port);
    return;
  }
  tDUN_PORT_CB& d = dport_cb[port];
  if (d.pid > 0) {
    APPL_TRACE_WARNING("warning : pppd already started (pid %d)", d.pid.load());
    return;
  }
  // Everything the child needs is made before the fork: after it the
  // child only calls exec, write and _exit.
  const std::string path = btapp_dun_helper_path();
  if (path.empty()) {
    APPL_TRACE_ERROR("start_pppd : the launcher's path is not absolute");
    return;
  }
  char addr[32];
  std::snprintf(addr, sizeof(addr), "172.16.0.1:172.16.0.%d", 10 + port);
  // The name the port's data listener was bound with.
  std::string sock = wrp_port_name(d.data_port);
  const bool with_sock = !BTPORT_IsEnabled();
  if (with_sock && sock.empty()) {
    APPL_TRACE_ERROR("start_pppd : dun port %d has no data listener", port);
    return;
  }
  char arg0[] = "zntv_bt_helper";
  char arg1[] = "pppd";
  char* argv[5] = {arg0, arg1, addr, with_sock ? sock.data() : nullptr, nullptr};
  APPL_TRACE_EVENT("start_pppd : %s %s %s %s", path.c_str(), arg1, addr, with_sock ? sock.c_str() : "");
  const std::string err_head = "##### ERROR : pppd_main:  exiting pppd (errno ";
  const pid_t pid = fork();
  if (pid < 0) {
    APPL_TRACE_ERROR("from fork() : %s", std::strerror(errno));
    return;
  }
  if (pid == 0) {
    execv(path.c_str(), argv);
    const int e = errno;
    (void)!write(2, err_head.data(), err_head.size());
    write_num(2, e);
    (void)!write(2, ") #####\n", 8);
    _exit(127);
  }
  d.pid = pid;
  kvl_ifs_add_launched_peer(SUB_DUN, pid);
}

void stop_pppd(int port) {
  if (!valid_port(port)) {
    APPL_TRACE_ERROR("stop_pppd : invalid dun port %d", port);
    return;
  }
  tDUN_PORT_CB& d = dport_cb[port];
  if (d.pid <= 0) return;
  const int pid = d.pid;
  d.pid = -1;
  APPL_TRACE_EVENT("### stop_pppd : dun port %d (pid %d) ###", port, pid);
  if (kill(pid, SIGTERM) != 0) APPL_TRACE_ERROR("kill failed with reason %s", std::strerror(errno));
  reap(port, pid);
}

void btapp_dg_dun_rx_data(UINT8 app_id, BT_HDR* p_buf) {
  if (!is_dun(app_id)) return;
  const int port = dun_port_of(app_id);
  tDUN_PORT_CB& d = dport_cb[port];
  const UINT8* data = reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset;
  if (BTPORT_IsEnabled() || d.pid > 0) {
    const int dh = d.data_handle;
    if (dh >= 0) send_peer_data(app_id, dh, p_buf);
    return;
  }
  if (fake_modem(port, data, p_buf->len) == 1) start_pppd(port);
}

void btapp_dg_dun_tx_dequeued(UINT8 app_id, BT_HDR*) {
  if (!is_dun(app_id)) return;
  tDUN_PORT_CB& d = dport_cb[dun_port_of(app_id)];
  std::lock_guard<std::mutex> g(gkibuf_mutex);
  if (d.buf_cnt > 0) {
    --d.buf_cnt;
    --dun_buf_total_cnt;
  }
  if (d.data_handle >= 0 && d.buf_cnt < BTAPP_DG_QUEUE_LIMIT + 1) KVL_IF_SetupRxFlow(d.data_handle, 1);
}

void kvlif_dun_ctrl_cb(int, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  kvl::ByteReader r(p, len);
  switch (msg_id) {
    case KVLIF_DG_ENABLE:
      dun_enable_ports();
      break;
    case KVLIF_DG_DISABLE:
      dun_disable_ports();
      break;
    case KVLIF_DG_CLOSE:
      kvlif_dg_spp_on_rx_ctrl(btapp_spp_ctrl, msg_id, p, len);
      break;
    case KVLIF_DATA_CHAN_IND: {
      const uint16_t sub_port = r.u16le();
      const int dh = int(r.u32le());
      if (!r.ok()) break;
      if (!valid_port(sub_port)) {
        APPL_TRACE_ERROR("btapp_dun_receive_ctrl : KVLIF_DATA_CHAN_IND, invalid subport (%d)", sub_port);
        break;
      }
      tDUN_PORT_CB& d = dport_cb[sub_port];
      d.data_handle = dh;
      d.p_rx_buf = setup_rx_buffer(dh, d.mtu, true);
      break;
    }
    case KVLIF_DATA_CH_DISC_IND: {
      const uint16_t sub_port = r.u16le();
      if (!r.ok()) break;
      if (!valid_port(sub_port)) {
        APPL_TRACE_ERROR("btapp_dun_receive_ctrl : KVLIF_DATA_CH_DISC_IND, invalid subport (%d)", sub_port);
        break;
      }
      stop_pppd(sub_port);
      dun_init_port(sub_port);
      {
        // The modem emulator takes the peer's bytes again.
        std::lock_guard<std::mutex> g(hold_mutex);
        release_locked(sub_port + BTAPP_DUN_FIRST_ID);
      }
      break;
    }
    case KVLIF_DISC_RX_BUF_PENDING:
      rx_buf_pending(p, len);
      break;
    default:
      APPL_TRACE_DEBUG("%s: signal not handled\n", __func__);
      break;
  }
}

void kvlif_dun_ppp_data_cb(int data_handle, const uint8_t* p, int len) {
  for (int port = 0; port < BTAPP_DUN_NUM_PORTS; ++port) {
    tDUN_PORT_CB& d = dport_cb[port];
    if (d.data_handle != data_handle || data_handle < 0) continue;
    BT_HDR* b = take_rx(d.p_rx_buf, p, len);
    if (b == nullptr) return;
    if (len <= 0) {
      GKI_freebuf(b);
      return;
    }
    tBTUI_DG_APP_CB& e = btui_dg_cb[port + BTAPP_DUN_FIRST_ID];
    GKI_enqueue(&e.queue, b);
    {
      std::lock_guard<std::mutex> g(gkibuf_mutex);
      ++d.buf_cnt;
      ++dun_buf_total_cnt;
      if (d.buf_cnt > BTAPP_DG_QUEUE_LIMIT) KVL_IF_SetupRxFlow(data_handle, 0);
    }
    bta_dg_ci_rx_ready(e.port_handle);
    d.p_rx_buf = setup_rx_buffer(data_handle, d.mtu, true);
    return;
  }
  APPL_TRACE_ERROR("dun_rx_ppp_data : ERROR, no dun port found for this handle (%d)", data_handle);
}
