// Data gateway commands of kvl_stack_peer: the gateway module on either
// daemon, with a recording client and call-outs that show what the module
// hands the platform. It reports:
//   EVT dg <event> <handle> [<service>]       the client callback (3 open carries the service)
//   EVT dg_co <what> <port> <a> <b>           the call-outs: open <service> <mtu>, close, control
//                                             <signals> <values>, rx_flow <on>, rx_path <mtu>, tx_path
//   EVT dg_rx <port> <text>                   bytes the module handed the platform, as they came
//   EVT dg_rxhex <port> <hex>                 the same, as hex, when they hold control bytes
//   EVT dg sent <port> <bytes>                once a stream (dg_stream) is written whole
// A stream's byte i is (i * 7 + (i >> 8)) & 0xFF.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "bta/dg/bta_dg_api.h"
#include "peer_commands.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/rfcomm/port_api.h"

namespace kvl_peer {
namespace {

UINT8 g_path = BTA_DG_RX_PUSH_BUF | BTA_DG_TX_PUSH;  // the data path the call-outs choose for new ports

void on_dg(tBTA_DG_EVT event, tBTA_DG* p) {
  std::string line = "dg " + std::to_string(event);
  if (event == BTA_DG_OPEN_EVT)
    line += " " + std::to_string(p->open.handle) + " " + std::to_string(p->open.service);
  else if (p && event != BTA_DG_ENABLE_EVT)
    line += " " + std::to_string(p->listen.handle);
  emit(line);
}
// A stream written on a port whose data path lets the platform write
// (BTA_DG_RX_PULL): one frame each time the module says the port takes
// one, which it says only while RFCOMM's flow toward the peer is on.
struct Stream {
  size_t to_send = 0, sent = 0;
  UINT16 mtu = 0;
};
std::map<UINT16, Stream> g_streams;  // stack task

void write_piece(UINT16 port, Stream& s) {
  const size_t n = std::min<size_t>(s.mtu, s.to_send - s.sent);
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 20 + n)));
  if (p == nullptr) return;  // the next chance writes it
  *p = BT_HDR{0, UINT16(n), 20, 0};
  for (size_t i = 0; i < n; ++i) {
    const size_t k = s.sent + i;
    bt_hdr_data(p)[i] = UINT8(k * 7 + (k >> 8));
  }
  s.sent += n;
  PORT_Write(port, p);
  if (s.sent < s.to_send) return;
  emit("dg sent " + std::to_string(port) + " " + std::to_string(s.sent));
  s.to_send = s.sent = 0;
}

UINT8 co_init(UINT16, UINT8) { return g_path; }
void co_event(const char* what, UINT16 port, UINT32 a, UINT32 b) {
  const std::string w = what;
  if (w == "open") g_streams[port] = Stream{0, 0, UINT16(b)};
  if (w == "close") g_streams.erase(port);
  auto it = g_streams.find(port);
  if (w == "rx_path" && it != g_streams.end() && it->second.to_send != 0) {
    write_piece(port, it->second);
    return;
  }
  emit("dg_co " + std::string(what) + " " + std::to_string(port) + " " + std::to_string(a) + " " +
       std::to_string(b));
}
void co_tx_write(UINT16 port, const UINT8* p, UINT16 len) {
  // Bytes that would break the event line (controls, such as a modem's
  // CR LF) are given as hex.
  for (UINT16 i = 0; i < len; ++i)
    if (p[i] < 0x20 || p[i] >= 0x7F) {
      emit("dg_rxhex " + std::to_string(port) + " " + hex_text(p, len));
      return;
    }
  emit("dg_rx " + std::to_string(port) + " " + std::string(reinterpret_cast<const char*>(p), len));
}
void co_tx_writebuf(UINT16 port, BT_HDR* p) {
  co_tx_write(port, bt_hdr_data(p), p->len);
  GKI_freebuf(p);
}
const tBTA_DG_CO_HOOKS kHooks = {co_init, co_event, co_tx_write, co_tx_writebuf};

// dg_enable [data_path]
bool cmd_enable(const Args& a, std::string* reply) {
  unsigned long path = g_path;
  if (!a.empty() && !arg_num(a, 0, 0xFF, &path, reply)) return false;
  g_path = UINT8(path);
  bta_dg_co_set_hooks(&kHooks);
  for (BOOLEAN orig : {FALSE, TRUE}) {
    BTM_SetSecurityLevel(orig, "RFCOMM", 80, 0, 0x0003, 0, 0);
    for (UINT8 id : {1, 3, 11}) BTM_SetSecurityLevel(orig, "DG", id, 0, 0x0003, 0, 0);
  }
  BTA_DgEnable(on_dg);
  return true;
}

// dg_listen <service> <name> / dg_open <bd_addr> <service> <name>
bool cmd_listen(const Args& a, std::string* reply) {
  unsigned long service;
  if (!arg_num(a, 0, BTA_LAP_SERVICE_ID, &service, reply) || a.size() < 2) return arg_fail(reply, "usage");
  BTA_DgListen(UINT8(service), 0, a[1].c_str(), 1);
  return true;
}
bool cmd_open(const Args& a, std::string* reply) {
  UINT8 addr[6];
  unsigned long service;
  if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
  if (!arg_num(a, 1, BTA_LAP_SERVICE_ID, &service, reply) || a.size() < 3) return arg_fail(reply, "usage");
  BTA_DgOpen(addr, UINT8(service), 0, a[2].c_str(), 2);
  return true;
}
bool cmd_close(const Args& a, std::string* reply) {
  unsigned long h;
  if (!arg_num(a, 0, BTA_DG_NUM_SCB, &h, reply)) return false;
  BTA_DgClose(UINT16(h));
  return true;
}

bool write_buf(unsigned long port, const void* data, size_t n, std::string* reply) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 20 + n)));
  if (p == nullptr) return arg_fail(reply, "no buffer");
  *p = BT_HDR{0, UINT16(n), 20, 0};
  std::memcpy(bt_hdr_data(p), data, n);
  bta_dg_ci_rx_writebuf(UINT16(port), p);
  return true;
}
// dg_write <port> <text>: the platform's bytes for the peer, as a buffer.
bool cmd_write(const Args& a, std::string* reply) {
  unsigned long port;
  if (!arg_num(a, 0, 0xFFFF, &port, reply) || a.size() < 2) return arg_fail(reply, "usage");
  return write_buf(port, a[1].data(), a[1].size(), reply);
}
// dg_write_hex <port> <hex>: the same, given as hex (PPP frames and
// modem lines are not one word of text).
bool cmd_write_hex(const Args& a, std::string* reply) {
  unsigned long port;
  std::vector<unsigned char> bytes;
  if (!arg_num(a, 0, 0xFFFF, &port, reply) || a.size() < 2 || !parse_hex(a[1], &bytes) || bytes.empty())
    return arg_fail(reply, "usage");
  return write_buf(port, bytes.data(), bytes.size(), reply);
}
// dg_stream <port> <bytes>: a stream of the pattern, written as the port
// takes it (data path 0x02 or 0x12).
bool cmd_stream(const Args& a, std::string* reply) {
  unsigned long port, n;
  if (!arg_num(a, 0, 0xFFFF, &port, reply) || !arg_num(a, 1, 64ul << 20, &n, reply)) return false;
  auto it = g_streams.find(UINT16(port));
  if (it == g_streams.end() || it->second.mtu == 0) return arg_fail(reply, "not open");
  if (it->second.to_send != 0) return arg_fail(reply, "busy");
  it->second.to_send = n;
  it->second.sent = 0;
  bta_dg_ci_rx_ready(UINT16(port));
  return true;
}
// dg_flow <port> 0|1: whether the platform takes the peer's data.
bool cmd_flow(const Args& a, std::string* reply) {
  unsigned long port, on;
  if (!arg_num(a, 0, 0xFFFF, &port, reply) || !arg_num(a, 1, 1, &on, reply)) return false;
  bta_dg_ci_tx_flow(UINT16(port), BOOLEAN(on));
  return true;
}
// dg_control <port> <signals> <values>
bool cmd_control(const Args& a, std::string* reply) {
  unsigned long port, sig, val;
  if (!arg_num(a, 0, 0xFFFF, &port, reply) || !arg_num(a, 1, 0x0F, &sig, reply) || !arg_num(a, 2, 0x0F, &val, reply))
    return false;
  bta_dg_ci_control(UINT16(port), UINT8(sig), UINT8(val));
  return true;
}

const Registrar kDg({{"dg_enable", "[data_path]", cmd_enable},
                     {"dg_listen", "<service> <name>", cmd_listen},
                     {"dg_open", "<bd_addr> <service> <name>", cmd_open},
                     {"dg_close", "<handle>", cmd_close},
                     {"dg_write", "<port> <text>", cmd_write},
                     {"dg_write_hex", "<port> <hex>", cmd_write_hex},
                     {"dg_stream", "<port> <bytes>", cmd_stream},
                     {"dg_flow", "<port> 0|1", cmd_flow},
                     {"dg_control", "<port> <signals> <values>", cmd_control}});

}  // namespace
}  // namespace kvl_peer
