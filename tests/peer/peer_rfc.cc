// RFCOMM and PORT commands of kvl_stack_peer: a server port on a channel,
// a client port to a peer's channel, a byte stream written through a port
// and counted where it arrives, closing, the multiplexers in use. The channel's services are
// registered with the device manager without security (with "auth",
// authentication and encryption both ways; with "deny", not at all, so
// that the access check fails). It reports:
//   EVT rfc <handle> conn <result>
//   EVT rfc <handle> evt <event bits, 0x hex>   (without RX_DATA, TX_DATA, TX_EMPTY)
//   EVT rfc_data <handle> <bytes so far> <FNV-1a of the stream so far, 8 hex digits>
//     each time the count passes a multiple of 65536 octets
//   EVT rfc_sent <handle> <bytes>                 once a stream is written whole
// Byte i of a written stream is (i * 7 + (i >> 8)) & 0xFF.
#include <cstdio>
#include <string>

#include "peer_commands.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/rfcomm/port_int.h"

namespace kvl_peer {
namespace {

struct Stream {
  size_t to_send = 0, sent = 0;
  size_t received = 0;
  UINT32 hash = 2166136261u;
  bool posted = false;
};
Stream g_stream[MAX_RFC_PORTS + 1];

std::string hex8(UINT32 v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

void post_writer(UINT16 h) {
  if (g_stream[h].posted) return;
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
  if (p == nullptr) return;
  g_stream[h].posted = true;
  p->event = kRfcWriterMsg;
  p->len = p->offset = 0;
  p->layer_specific = h;
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}

// Writes what the port takes; the rest waits for FLOW_ON or TX_EMPTY.
void write_more(UINT16 h) {
  Stream& s = g_stream[h];
  UINT8 chunk[4000];
  while (s.sent < s.to_send) {
    size_t n = std::min(sizeof chunk, s.to_send - s.sent);
    for (size_t i = 0; i < n; ++i) {
      size_t k = s.sent + i;
      chunk[i] = UINT8(k * 7 + (k >> 8));
    }
    UINT16 took = 0;
    int rc = PORT_WriteData(h, chunk, UINT16(n), &took);
    s.sent += took;
    if (rc != PORT_RES_SUCCESS) break;
  }
  if (s.to_send && s.sent == s.to_send) {
    emit("rfc_sent " + std::to_string(h) + " " + std::to_string(s.sent));
    s.to_send = s.sent = 0;
  }
}

void on_writer_msg(BT_HDR* p_msg) {
  UINT16 h = p_msg->layer_specific;
  GKI_freebuf(p_msg);
  if (h == 0 || h > MAX_RFC_PORTS) return;
  g_stream[h].posted = false;
  write_more(h);
}

void read_all(UINT16 h) {
  Stream& s = g_stream[h];
  UINT8 buf[2048];
  for (;;) {
    UINT16 n = 0;
    if (PORT_ReadData(h, buf, sizeof buf, &n) != PORT_RES_SUCCESS || n == 0) break;
    size_t before = s.received;
    for (UINT16 i = 0; i < n; ++i) s.hash = (s.hash ^ buf[i]) * 16777619u;
    s.received += n;
    if (before / 65536 != s.received / 65536)
      emit("rfc_data " + std::to_string(h) + " " + std::to_string(s.received) + " " + hex8(s.hash));
  }
}

void on_event(UINT32 code, UINT16 h) {
  if (h == 0 || h > MAX_RFC_PORTS) return;
  if (code & PORT_EVT_RX_DATA) read_all(h);
  if ((code & PORT_EVT_FLOW_ON) || (code & PORT_EVT_TX_EMPTY)) {
    if (g_stream[h].to_send) post_writer(h);
  }
  UINT32 shown = code & ~UINT32(PORT_EVT_RX_DATA | PORT_EVT_TX_DATA | PORT_EVT_TX_EMPTY);
  if (shown) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%05x", unsigned(shown));
    emit("rfc " + std::to_string(h) + " evt " + b);
  }
}

void on_conn(UINT32 code, UINT16 h) {
  emit("rfc " + std::to_string(h) + " conn " + std::to_string(code));
  if (h && h <= MAX_RFC_PORTS) g_stream[h] = Stream{};
}

void start() { on_peer_msg(kRfcWriterMsg, on_writer_msg); }

// Services of the channel: the L2CAP channel and the server channel, both directions.
void secure(unsigned long scn, bool deny, bool auth) {
  static UINT8 next_id = 60;
  UINT8 id = next_id;
  next_id = UINT8(next_id + 2);
  for (BOOLEAN orig : {FALSE, TRUE}) {
    BTM_SetSecurityLevel(orig, "RFCOMM", id, 0, RFCOMM_PSM, 0, 0);
    const UINT16 level = !auth ? 0
                         : orig ? UINT16(BTM_SEC_OUT_AUTHENTICATE | BTM_SEC_OUT_ENCRYPT)
                                : UINT16(BTM_SEC_IN_AUTHENTICATE | BTM_SEC_IN_ENCRYPT);
    if (!deny) BTM_SetSecurityLevel(orig, "SPP", UINT8(id + 1), level, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, UINT32(scn));
  }
}

bool open_port(bool is_server, const Args& a, std::string* reply) {
  unsigned long scn = 0, uuid = 0x1101;
  UINT8 addr[6] = {0, 0, 0, 0, 0, 0};
  size_t i = 0;
  if (!is_server) {
    if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
    i = 1;
  }
  if (!arg_num(a, i, 30, &scn, reply)) return false;
  bool deny = false, auth = false;
  for (size_t k = i + 1; k < a.size(); ++k) {
    if (a[k] == "deny") {
      deny = true;
    } else if (a[k] == "auth") {
      auth = true;
    } else if (!parse_uint(a[k], &uuid) || uuid > 0xFFFF) {
      return arg_fail(reply, "bad uuid " + a[k]);
    }
  }
  secure(scn, deny, auth);
  UINT16 h = 0;
  int rc = RFCOMM_CreateConnection(UINT16(uuid), UINT8(scn), is_server, 0, addr, &h, on_conn);
  if (rc != PORT_RES_SUCCESS) return arg_fail(reply, "result " + std::to_string(rc));
  g_stream[h] = Stream{};
  PORT_SetEventCallback(h, on_event);
  PORT_SetEventMask(h, PORT_MASK_ALL);
  *reply = std::to_string(h);
  return true;
}

bool cmd_server(const Args& a, std::string* reply) { return open_port(true, a, reply); }
bool cmd_client(const Args& a, std::string* reply) { return open_port(false, a, reply); }

bool cmd_write(const Args& a, std::string* reply) {
  unsigned long h = 0, n = 0;
  if (!arg_num(a, 0, MAX_RFC_PORTS, &h, reply) || !arg_num(a, 1, 64ul << 20, &n, reply)) return false;
  if (h == 0) return arg_fail(reply, "bad handle");
  g_stream[h].to_send = n;
  g_stream[h].sent = 0;
  write_more(UINT16(h));
  return true;
}

bool cmd_close(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (!arg_num(a, 0, MAX_RFC_PORTS, &h, reply)) return false;
  bool server = a.size() > 1 && a[1] == "server";
  int rc = server ? RFCOMM_RemoveServer(UINT16(h)) : RFCOMM_RemoveConnection(UINT16(h));
  return rc == PORT_RES_SUCCESS ? true : arg_fail(reply, "result " + std::to_string(rc));
}

// rfc_mux: how many multiplexers are not idle (their L2CAP channel open
// or on its way).
bool cmd_mux(const Args&, std::string* reply) {
  int n = 0;
  for (const tRFC_MCB& m : rfc_cb.rfc_mcb) n += m.state != RFC_MX_STATE_IDLE;
  *reply = std::to_string(n);
  return true;
}

const Registrar kRfc({{"rfc_server", "<scn> [uuid16] [deny|auth]", cmd_server},
                      {"rfc_client", "<bd_addr> <scn> [uuid16] [deny|auth]", cmd_client},
                      {"rfc_write", "<handle> <bytes>", cmd_write},
                      {"rfc_close", "<handle> [server]", cmd_close},
                      {"rfc_mux", "", cmd_mux}},
                     start);

}  // namespace
}  // namespace kvl_peer
