// Data gateway commands of kvl_stack_peer: the gateway module on either
// daemon, with a recording client and call-outs that show what the module
// hands the platform. It reports:
//   EVT dg <event> <handle> [<service>]       the client callback (3 open carries the service)
//   EVT dg_co <what> <port> <a> <b>           the call-outs: open <service> <mtu>, close, control
//                                             <signals> <values>, rx_flow <on>, rx_path <mtu>, tx_path
//   EVT dg_rx <port> <text>                   bytes the module handed the platform, as they came
//   EVT dg_rxhex <port> <hex>                 the same, as hex, when they hold control bytes
//   EVT dg sent <port> <bytes>                once a stream (dg_stream) is written whole
//   EVT dg_written <port> <bytes>             once bytes of dg_write_hex that waited for room
//                                             have all gone to the port: all it took since open
//   EVT dg_unsent <port> <bytes> <written>    bytes of dg_write_hex still waiting when the port
//                                             closed, and all the port took since open
// A stream's byte i is (i * 7 + (i >> 8)) & 0xFF.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "bta/dg/bta_dg_api.h"
#include "peer_commands.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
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
// Bytes of dg_write_hex wait in `out` while the port's flow toward the
// peer is off (the module's rx_flow call-out, made from the port's event
// callback as the flow changes), and go to the port one buffer at a time
// while it is on.
struct Stream {
  size_t to_send = 0, sent = 0;
  UINT16 mtu = 0;
  UINT8 path = 0;  // the port's data path
  std::deque<UINT8> out;
  size_t written = 0;   // bytes of dg_write_hex the port took
  bool flow = true;     // the port takes data
  bool waited = false;  // bytes waited for room since the last dg_written
  bool posted = false;  // a writer message is on its way
};
std::map<UINT16, Stream> g_streams;  // stack task
// What may wait for room on one port; a write that would pass it is
// refused whole.
constexpr size_t kOutLimit = 64 * 1024;
// The most of one buffer to the port, well below what the port takes
// beyond its flow-off mark.
constexpr size_t kOutPiece = 4000;

// Writes what waits while the port takes it.
void write_out(UINT16 port, Stream& s) {
  while (s.flow && !s.out.empty()) {
    const size_t n = std::min({s.out.size(), size_t(s.mtu), kOutPiece});
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 20 + n)));
    if (p == nullptr) return;  // the next flow-on or write sends it
    *p = BT_HDR{0, UINT16(n), 20, 0};
    std::copy_n(s.out.begin(), n, bt_hdr_data(p));
    s.out.erase(s.out.begin(), s.out.begin() + std::ptrdiff_t(n));
    s.written += n;
    PORT_Write(port, p);  // a flow change reaches co_event before it returns
  }
  if (s.out.empty() && s.waited) {
    s.waited = false;
    emit("dg_written " + std::to_string(port) + " " + std::to_string(s.written));
  }
}
// The writer runs from its own message: a flow-on comes from inside the
// port's event callback, where the port takes no write.
void post_writer(UINT16 port, Stream& s) {
  if (s.posted) return;
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
  if (p == nullptr) return;
  s.posted = true;
  *p = BT_HDR{kDgWriterMsg, 0, 0, port};
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}
void on_writer_msg(BT_HDR* p) {
  const UINT16 port = p->layer_specific;
  GKI_freebuf(p);
  auto it = g_streams.find(port);
  if (it == g_streams.end()) return;
  it->second.posted = false;
  write_out(port, it->second);
}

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

std::map<UINT16, UINT8> g_port_paths;  // stack task: the data path each port was given
UINT8 co_init(UINT16 port, UINT8) { return g_port_paths[port] = g_path; }
void co_event(const char* what, UINT16 port, UINT32 a, UINT32 b) {
  const std::string w = what;
  if (w == "open") {
    g_streams[port] = Stream{};
    g_streams[port].mtu = UINT16(b);
    g_streams[port].path = g_port_paths[port];
  }
  if (w == "close") {
    auto c = g_streams.find(port);
    if (c != g_streams.end() && !c->second.out.empty())
      emit("dg_unsent " + std::to_string(port) + " " + std::to_string(c->second.out.size()) + " " +
           std::to_string(c->second.written));
    g_streams.erase(port);
  }
  auto it = g_streams.find(port);
  if (w == "rx_flow" && it != g_streams.end()) {
    it->second.flow = a != 0;
    if (it->second.flow && !it->second.out.empty()) post_writer(port, it->second);
  }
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
// dg_write <port> <text>: the platform's bytes for the peer, as one buffer
// of the module's call-in (which the module drops when the port is past
// its limit).
bool cmd_write(const Args& a, std::string* reply) {
  unsigned long port;
  if (!arg_num(a, 0, 0xFFFF, &port, reply) || a.size() < 2) return arg_fail(reply, "usage");
  return write_buf(port, a[1].data(), a[1].size(), reply);
}
// dg_write_hex <port> <hex>: bytes for the peer given as hex (PPP frames
// and modem lines are not one word of text), written to the port as it
// takes them: while the peer holds the port back they wait here (see
// dg_written, dg_unsent), up to 64 KiB; a write beyond that is refused
// whole, with what waits.
bool cmd_write_hex(const Args& a, std::string* reply) {
  unsigned long port;
  std::vector<unsigned char> bytes;
  if (!arg_num(a, 0, 0xFFFF, &port, reply) || a.size() < 2 || !parse_hex(a[1], &bytes) || bytes.empty())
    return arg_fail(reply, "usage");
  auto it = g_streams.find(UINT16(port));
  if (it == g_streams.end() || it->second.mtu == 0) return arg_fail(reply, "not open");
  Stream& s = it->second;
  // Only on a port whose platform writes buffers does the module report
  // the flow this writer keeps to.
  if ((s.path & 0x0F) != BTA_DG_RX_PUSH_BUF) return arg_fail(reply, "data path takes no buffers");
  if (s.out.size() + bytes.size() > kOutLimit)
    return arg_fail(reply, "held back: " + std::to_string(s.out.size()) + " bytes wait, " +
                               std::to_string(bytes.size()) + " not taken");
  s.out.insert(s.out.end(), bytes.begin(), bytes.end());
  write_out(UINT16(port), s);
  if (!s.out.empty()) s.waited = true;
  return true;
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
                     {"dg_control", "<port> <signals> <values>", cmd_control}},
                    [] { on_peer_msg(kDgWriterMsg, on_writer_msg); });

}  // namespace
}  // namespace kvl_peer
