// JV socket commands of kvl_stack_peer: the module enabled with its
// callbacks, RFCOMM and L2CAP sockets, byte streams over them, raw SDP
// records, discovery and its raw results. Received data is read by a
// reader thread of the console (not the stack task), through the JV
// module's direct read functions. It reports:
//   EVT jv <what> <fields...>            each callback event, fields as below
//   EVT jv rx <rfc|l2c> <handle> <bytes so far> <FNV-1a so far, 8 hex>   after each read
//   EVT jv sent <rfc|l2c> <handle> <bytes>   once a stream is written whole
//   EVT jv read_async <rfc|l2c> <handle>     a read event that came after its call returned
// Byte i of a written stream is (i * 7 + (i >> 8)) & 0xFF. Handles are hex (0x...).
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bta/jv/bta_jv_api.h"
#include "bta/sys/bta_sys.h"
#include "peer_commands.h"

namespace kvl_peer {
namespace {

std::string hx(unsigned long v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%lx", v);
  return b;
}
std::string hex8(UINT32 v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

enum Kind { kRfc = 0, kL2c = 1 };
const char* kind_name(Kind k) { return k == kRfc ? "rfc" : "l2c"; }

struct Stream {
  std::vector<UINT8> out;  // what is being written; stays until its write event
  size_t sent = 0;
  bool writing = false, wait_uncong = false;
  size_t received = 0;
  UINT32 hash = 2166136261u;
  bool hold = false;
};
// Never destroyed: the reader thread may still use them while the process exits.
std::mutex& g_mu = *new std::mutex;  // the streams: the stack task and the reader thread share them
std::map<std::pair<int, UINT32>, Stream>& g_streams = *new std::map<std::pair<int, UINT32>, Stream>;

// ---- reader thread ----
std::mutex& g_rmu = *new std::mutex;
std::condition_variable& g_rcv = *new std::condition_variable;
std::deque<std::pair<Kind, UINT32>>& g_rq = *new std::deque<std::pair<Kind, UINT32>>;
thread_local bool t_in_read = false;
thread_local bool t_read_reported = false;

void want_read(Kind k, UINT32 h) {
  std::lock_guard<std::mutex> l(g_rmu);
  g_rq.emplace_back(k, h);
  g_rcv.notify_one();
}

void read_all(Kind k, UINT32 h) {
  for (;;) {
    {
      std::lock_guard<std::mutex> l(g_mu);
      if (g_streams[{k, h}].hold) return;
    }
    UINT32 n = 0;
    tBTA_JV_STATUS st = k == kRfc ? BTA_JvRfcommReady(h, &n) : BTA_JvL2capReady(h, &n);
    if (st != BTA_JV_SUCCESS || n == 0) return;
    UINT8 buf[4096];
    UINT16 want = UINT16(n < sizeof buf ? n : sizeof buf);
    t_in_read = true;
    t_read_reported = false;
    st = k == kRfc ? BTA_JvRfcommRead(h, 0, buf, want) : BTA_JvL2capRead(h, 0, buf, want);
    t_in_read = false;
    if (st != BTA_JV_SUCCESS || !t_read_reported) return;
  }
}

void reader_loop() {
  for (;;) {
    std::pair<Kind, UINT32> r;
    {
      std::unique_lock<std::mutex> l(g_rmu);
      g_rcv.wait(l, [] { return !g_rq.empty(); });
      r = g_rq.front();
      g_rq.pop_front();
    }
    read_all(r.first, r.second);
  }
}

// A read event: runs in the reader thread, inside the read call.
void on_read(Kind k, const tBTA_JV_L2CAP_READ& r) {
  if (!t_in_read) {
    emit(std::string("jv read_async ") + kind_name(k) + " " + hx(r.handle));
    return;
  }
  t_read_reported = true;
  if (r.status != BTA_JV_SUCCESS || r.len == 0) {
    t_read_reported = false;
    return;
  }
  std::string line;
  {
    std::lock_guard<std::mutex> l(g_mu);
    Stream& s = g_streams[{k, r.handle}];
    for (UINT16 i = 0; i < r.len; ++i) s.hash = (s.hash ^ r.p_data[i]) * 16777619u;
    s.received += r.len;
    line = std::string("jv rx ") + kind_name(k) + " " + hx(r.handle) + " " + std::to_string(s.received) + " " +
           hex8(s.hash);
  }
  emit(line);
}

// ---- writers (stack task) ----
void write_next(Kind k, UINT32 h) {
  const UINT8* p = nullptr;
  UINT16 n = 0;
  {
    std::lock_guard<std::mutex> l(g_mu);
    Stream& s = g_streams[{k, h}];
    if (s.writing || s.wait_uncong || s.sent >= s.out.size()) return;
    size_t left = s.out.size() - s.sent;
    n = UINT16(left > 4096 ? 4096 : left);
    p = s.out.data() + s.sent;
    s.writing = true;
  }
  tBTA_JV_STATUS st = k == kRfc ? BTA_JvRfcommWrite(h, 0, p, n) : BTA_JvL2capWrite(h, 0, p, n);
  if (st != BTA_JV_SUCCESS) {
    std::lock_guard<std::mutex> l(g_mu);
    g_streams[{k, h}].writing = false;
    emit(std::string("jv write_refused ") + kind_name(k) + " " + hx(h));
  }
}

void on_write(Kind k, const tBTA_JV_L2CAP_WRITE& w) {
  emit(std::string("jv ") + kind_name(k) + " write " + std::to_string(w.status) + " " + hx(w.handle) + " " +
       std::to_string(w.len) + " " + std::to_string(w.cong));
  bool done = false;
  size_t total = 0;
  {
    std::lock_guard<std::mutex> l(g_mu);
    Stream& s = g_streams[{k, w.handle}];
    s.writing = false;
    if (w.status == BTA_JV_SUCCESS) s.sent += w.len;
    if (w.status != BTA_JV_SUCCESS && w.cong) s.wait_uncong = true;
    if (!s.out.empty() && s.sent >= s.out.size()) {
      done = true;
      total = s.sent;
      s.out.clear();
      s.sent = 0;
    }
  }
  if (done)
    emit(std::string("jv sent ") + kind_name(k) + " " + hx(w.handle) + " " + std::to_string(total));
  else if (w.status == BTA_JV_SUCCESS)
    write_next(k, w.handle);
}

void on_cong(Kind k, UINT32 h, BOOLEAN cong) {
  emit(std::string("jv ") + kind_name(k) + " cong " + hx(h) + " " + std::to_string(cong));
  if (cong) return;
  {
    std::lock_guard<std::mutex> l(g_mu);
    g_streams[{k, h}].wait_uncong = false;
  }
  write_next(k, h);
}

void reset_stream(Kind k, UINT32 h) {
  std::lock_guard<std::mutex> l(g_mu);
  g_streams[{k, h}] = Stream{};
}

// ---- callbacks ----
void on_socket(Kind k, tBTA_JV_EVT event, tBTA_JV* p) {
  std::string kn = kind_name(k);
  switch (event) {
    case BTA_JV_RFCOMM_START_EVT:
    case BTA_JV_RFCOMM_CL_INIT_EVT:
      emit("jv rfc " + std::string(event == BTA_JV_RFCOMM_START_EVT ? "start " : "cl_init ") +
           std::to_string(p->rfc_start.status) + " " + hx(p->rfc_start.handle) + " " + std::to_string(p->rfc_start.sec_id));
      break;
    case BTA_JV_L2CAP_START_EVT:
    case BTA_JV_L2CAP_CL_INIT_EVT:
      emit("jv l2c " + std::string(event == BTA_JV_L2CAP_START_EVT ? "start " : "cl_init ") +
           std::to_string(p->l2c_start.status) + " " + hx(p->l2c_start.handle) + " " + std::to_string(p->l2c_start.sec_id));
      break;
    case BTA_JV_RFCOMM_OPEN_EVT:
      reset_stream(k, p->rfc_open.handle);
      emit("jv rfc open " + std::to_string(p->rfc_open.status) + " " + hx(p->rfc_open.handle) + " " +
           bd_addr_text(p->rfc_open.rem_bda));
      break;
    case BTA_JV_L2CAP_OPEN_EVT:
      reset_stream(k, p->l2c_open.handle);
      emit("jv l2c open " + std::to_string(p->l2c_open.status) + " " + hx(p->l2c_open.handle) + " " +
           bd_addr_text(p->l2c_open.rem_bda) + " " + std::to_string(p->l2c_open.tx_mtu));
      break;
    case BTA_JV_RFCOMM_CLOSE_EVT:
      emit("jv rfc close " + std::to_string(p->rfc_close.status) + " " + std::to_string(p->rfc_close.port_status) +
           " " + hx(p->rfc_close.handle) + " " + std::to_string(p->rfc_close.async));
      break;
    case BTA_JV_L2CAP_CLOSE_EVT:
      emit("jv l2c close " + std::to_string(p->l2c_close.status) + " " + hx(p->l2c_close.handle) + " " +
           std::to_string(p->l2c_close.async));
      break;
    case BTA_JV_RFCOMM_DATA_IND_EVT:
    case BTA_JV_L2CAP_DATA_IND_EVT:
      want_read(k, p->data_ind.handle);
      break;
    case BTA_JV_RFCOMM_CONG_EVT:
    case BTA_JV_L2CAP_CONG_EVT:
      on_cong(k, p->l2c_cong.handle, p->l2c_cong.cong);
      break;
    case BTA_JV_RFCOMM_READ_EVT:
    case BTA_JV_L2CAP_READ_EVT:
      on_read(k, p->l2c_read);
      break;
    case BTA_JV_L2CAP_RECEIVE_EVT:
      emit("jv l2c receive " + std::to_string(p->l2c_receive.status) + " " + hx(p->l2c_receive.handle) + " " +
           std::to_string(p->l2c_receive.len));
      break;
    case BTA_JV_RFCOMM_WRITE_EVT:
    case BTA_JV_L2CAP_WRITE_EVT:
      on_write(k, p->l2c_write);
      break;
    default:
      emit("jv " + kn + " event " + std::to_string(event));
      break;
  }
}
void on_rfc(tBTA_JV_EVT event, tBTA_JV* p) { on_socket(kRfc, event, p); }
void on_l2c(tBTA_JV_EVT event, tBTA_JV* p) { on_socket(kL2c, event, p); }

void on_dm(tBTA_JV_EVT event, tBTA_JV* p) {
  switch (event) {
    case BTA_JV_ENABLE_EVT: emit("jv enable " + std::to_string(p->status)); break;
    case BTA_JV_GET_SCN_EVT: emit("jv scn " + std::to_string(p->scn)); break;
    case BTA_JV_DISCOVERY_COMP_EVT: emit("jv disc " + std::to_string(p->status)); break;
    case BTA_JV_CANCEL_DISCVRY_EVT: emit("jv cancel " + std::to_string(p->status)); break;
    case BTA_JV_SERVICES_LEN_EVT: emit("jv services_len " + std::to_string(p->services_len.num)); break;
    case BTA_JV_SERVICE_SEL_EVT:
      emit("jv sel " + bd_addr_text(p->service_sel.bd_addr) + " " + std::to_string(p->service_sel.service_len));
      break;
    case BTA_JV_CREATE_RECORD_EVT:
    case BTA_JV_UPDATE_RECORD_EVT:
    case BTA_JV_ADD_ATTR_EVT:
    case BTA_JV_DELETE_ATTR_EVT: {
      static const char* const names[] = {"create", "update", "add", "del_attr"};
      emit(std::string("jv rec ") + names[event - BTA_JV_CREATE_RECORD_EVT] + " " +
           std::to_string(p->create_rec.status) + " " + std::to_string(p->create_rec.handle));
      break;
    }
    default: emit("jv event " + std::to_string(event)); break;
  }
}

// ---- commands ----
bool st_reply(tBTA_JV_STATUS st, std::string* reply) {
  return st == BTA_JV_SUCCESS ? true : arg_fail(reply, "refused");
}

bool cmd_enable(const Args&, std::string* reply) { return st_reply(BTA_JvEnable(on_dm), reply); }
bool cmd_disable(const Args&, std::string*) {
  BTA_JvDisable();
  return true;
}
bool cmd_get_scn(const Args&, std::string* reply) { return st_reply(BTA_JvGetSCN(), reply); }
bool cmd_free_scn(const Args& a, std::string* reply) {
  unsigned long scn = 0;
  return arg_num(a, 0, 255, &scn, reply) && st_reply(BTA_JvFreeSCN(UINT8(scn)), reply);
}
bool cmd_get_psm(const Args&, std::string* reply) {
  *reply = hx(BTA_JvGetPSM());
  return true;
}
// A do-nothing module in the slot of id, as if that module were running.
BOOLEAN idle_hdlr(BT_HDR*) { return TRUE; }
const tBTA_SYS_REG kIdleReg = {idle_hdlr, nullptr};
bool cmd_sys_reg(const Args& a, std::string* reply) {
  unsigned long id = 0;
  if (!arg_num(a, 0, BTA_ID_MAX - 1, &id, reply)) return false;
  if (id == BTA_ID_JV || bta_sys_is_register(UINT8(id))) return arg_fail(reply, "in use");
  bta_sys_register(UINT8(id), &kIdleReg);
  return true;
}

bool cmd_rfc_server(const Args& a, std::string* reply) {
  unsigned long scn = 0, sess = 1;
  if (!arg_num(a, 0, 255, &scn, reply) || (a.size() > 1 && !arg_num(a, 1, 255, &sess, reply))) return false;
  return st_reply(BTA_JvRfcommStartServer(0, 0, UINT8(scn), UINT8(sess), on_rfc), reply);
}
bool cmd_rfc_connect(const Args& a, std::string* reply) {
  UINT8 bd[6];
  unsigned long scn = 0;
  if (a.empty() || !parse_bd_addr(a[0], bd)) return arg_fail(reply, "bad bd_addr");
  if (!arg_num(a, 1, 255, &scn, reply)) return false;
  return st_reply(BTA_JvRfcommConnect(0, 0, UINT8(scn), bd, on_rfc), reply);
}
bool cmd_l2c_server(const Args& a, std::string* reply) {
  unsigned long psm = 0, mtu = 672;
  if (!arg_num(a, 0, 0xFFFF, &psm, reply) || (a.size() > 1 && !arg_num(a, 1, 0xFFFF, &mtu, reply))) return false;
  return st_reply(BTA_JvL2capStartServer(0, 0, UINT16(psm), UINT16(mtu), on_l2c), reply);
}
bool cmd_l2c_connect(const Args& a, std::string* reply) {
  UINT8 bd[6];
  unsigned long psm = 0, mtu = 672;
  if (a.empty() || !parse_bd_addr(a[0], bd)) return arg_fail(reply, "bad bd_addr");
  if (!arg_num(a, 1, 0xFFFF, &psm, reply) || (a.size() > 2 && !arg_num(a, 2, 0xFFFF, &mtu, reply))) return false;
  return st_reply(BTA_JvL2capConnect(0, 0, UINT16(psm), UINT16(mtu), bd, on_l2c), reply);
}
bool kind_arg(const Args& a, Kind* k, std::string* reply) {
  if (a.empty() || (a[0] != "rfc" && a[0] != "l2c")) return arg_fail(reply, "want rfc or l2c");
  *k = a[0] == "rfc" ? kRfc : kL2c;
  return true;
}
bool cmd_close(const Args& a, std::string* reply) {
  Kind k;
  unsigned long h = 0;
  if (!kind_arg(a, &k, reply) || !arg_num(a, 1, 0xFFFFFFFF, &h, reply)) return false;
  return st_reply(k == kRfc ? BTA_JvRfcommClose(UINT32(h)) : BTA_JvL2capClose(UINT32(h)), reply);
}
bool cmd_stop(const Args& a, std::string* reply) {
  Kind k;
  unsigned long v = 0;
  if (!kind_arg(a, &k, reply) || !arg_num(a, 1, 0xFFFF, &v, reply)) return false;
  return st_reply(k == kRfc ? BTA_JvRfcommStopServer(UINT8(v)) : BTA_JvL2capStopServer(UINT16(v)), reply);
}
// jv_write <rfc|l2c> <handle> <bytes>
bool cmd_write(const Args& a, std::string* reply) {
  Kind k;
  unsigned long h = 0, n = 0;
  if (!kind_arg(a, &k, reply) || !arg_num(a, 1, 0xFFFFFFFF, &h, reply) || !arg_num(a, 2, 4ul << 20, &n, reply))
    return false;
  {
    std::lock_guard<std::mutex> l(g_mu);
    Stream& s = g_streams[{k, UINT32(h)}];
    if (!s.out.empty()) return arg_fail(reply, "busy");
    s.out.resize(n);
    for (size_t i = 0; i < n; ++i) s.out[i] = UINT8(i * 7 + (i >> 8));
    s.sent = 0;
    s.wait_uncong = false;
  }
  write_next(k, UINT32(h));
  return true;
}
// jv_hold <rfc|l2c> <handle> <1 hold | 0 read again>
bool cmd_hold(const Args& a, std::string* reply) {
  Kind k;
  unsigned long h = 0, on = 0;
  if (!kind_arg(a, &k, reply) || !arg_num(a, 1, 0xFFFFFFFF, &h, reply) || !arg_num(a, 2, 1, &on, reply)) return false;
  {
    std::lock_guard<std::mutex> l(g_mu);
    g_streams[{k, UINT32(h)}].hold = on != 0;
  }
  if (!on) want_read(k, UINT32(h));
  return true;
}
// jv_try <op> <handle>: the direct return of a call with a handle.
bool cmd_try(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (a.empty() || !arg_num(a, 1, 0xFFFFFFFF, &h, reply)) return arg_fail(reply, "want <op> <handle>");
  static UINT8 buf[16];
  UINT32 n = 0;
  const std::string& op = a[0];
  long r;
  if (op == "rfc_write") r = BTA_JvRfcommWrite(UINT32(h), 0, buf, 1);
  else if (op == "rfc_close") r = BTA_JvRfcommClose(UINT32(h));
  else if (op == "rfc_read") r = BTA_JvRfcommRead(UINT32(h), 0, buf, sizeof buf);
  else if (op == "rfc_ready") r = BTA_JvRfcommReady(UINT32(h), &n);
  else if (op == "rfc_port") r = BTA_JvRfcommGetPortHdl(UINT32(h));
  else if (op == "l2c_write") r = BTA_JvL2capWrite(UINT32(h), 0, buf, 1);
  else if (op == "l2c_close") r = BTA_JvL2capClose(UINT32(h));
  else if (op == "l2c_read") r = BTA_JvL2capRead(UINT32(h), 0, buf, sizeof buf);
  else if (op == "l2c_ready") r = BTA_JvL2capReady(UINT32(h), &n);
  else if (op == "read_record") {
    UINT8 rec[512];
    INT32 len = sizeof rec;
    r = BTA_JvReadRecord(UINT32(h), rec, &len);
    if (r >= 0) {
      *reply = std::to_string(r) + " " + hex_text(rec + r, unsigned(len));
      return true;
    }
  } else return arg_fail(reply, "bad op " + op);
  *reply = std::to_string(r);
  if (op == "rfc_ready" || op == "l2c_ready") *reply += " " + std::to_string(n);
  return true;
}
// jv_receive <handle> <bytes>: BTA_JvL2capReceive; replies "<return> <bytes still queued>".
bool cmd_receive(const Args& a, std::string* reply) {
  unsigned long h = 0, n = 0;
  if (!arg_num(a, 0, 0xFFFFFFFF, &h, reply) || !arg_num(a, 1, 4096, &n, reply)) return false;
  static UINT8 buf[4096];
  long r = BTA_JvL2capReceive(UINT32(h), 0, buf, UINT16(n));
  UINT32 left = 0;
  BTA_JvL2capReady(UINT32(h), &left);
  *reply = std::to_string(r) + " " + std::to_string(left);
  return true;
}

// <id>:<hex> pairs into the three arrays of the record calls.
struct Attrs {
  std::vector<UINT16> ids;
  std::vector<std::vector<UINT8>> vals;
  std::vector<const UINT8*> ptrs;
  std::vector<UINT32> sizes;
};
bool parse_attrs(const Args& a, size_t from, Attrs* out, std::string* reply) {
  for (size_t i = from; i < a.size(); ++i) {
    size_t c = a[i].find(':');
    unsigned long id = 0;
    std::vector<UINT8> v;
    if (c == std::string::npos || !parse_uint(a[i].substr(0, c), &id) || id > 0xFFFF || !parse_hex(a[i].substr(c + 1), &v))
      return arg_fail(reply, "bad attribute " + a[i]);
    out->ids.push_back(UINT16(id));
    out->vals.push_back(std::move(v));
  }
  for (auto& v : out->vals) {
    out->ptrs.push_back(v.data());
    out->sizes.push_back(UINT32(v.size()));
  }
  return true;
}
bool cmd_rec_create(const Args& a, std::string* reply) {
  Attrs at;
  if (!parse_attrs(a, 0, &at, reply)) return false;
  return st_reply(BTA_JvCreateRecord(at.ids.data(), at.ptrs.data(), at.sizes.data(), UINT16(at.ids.size())), reply);
}
bool cmd_rec_update(const Args& a, std::string* reply) {
  unsigned long h = 0;
  Attrs at;
  if (!arg_num(a, 0, 0xFFFFFFFF, &h, reply) || !parse_attrs(a, 1, &at, reply)) return false;
  return st_reply(BTA_JvUpdateRecord(UINT32(h), at.ids.data(), at.ptrs.data(), at.sizes.data(), UINT16(at.ids.size())),
                  reply);
}
bool cmd_rec_add(const Args& a, std::string* reply) {
  unsigned long h = 0;
  Attrs at;
  if (!arg_num(a, 0, 0xFFFFFFFF, &h, reply) || !parse_attrs(a, 1, &at, reply) || at.ids.size() != 1)
    return arg_fail(reply, "want <handle> <id>:<hex>");
  return st_reply(BTA_JvAddAttribute(UINT32(h), at.ids[0], at.ptrs[0], at.sizes[0]), reply);
}
bool cmd_rec_del_attr(const Args& a, std::string* reply) {
  unsigned long h = 0, id = 0;
  if (!arg_num(a, 0, 0xFFFFFFFF, &h, reply) || !arg_num(a, 1, 0xFFFF, &id, reply)) return false;
  return st_reply(BTA_JvDeleteAttribute(UINT32(h), UINT16(id)), reply);
}
bool cmd_rec_delete(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 0xFFFFFFFF, &h, reply)) return false;
  return st_reply(BTA_JvDeleteRecord(UINT32(h)), reply);
}

// jv_discover <bd_addr> [<uuid16> ...]
bool cmd_discover(const Args& a, std::string* reply) {
  UINT8 bd[6];
  if (a.empty() || !parse_bd_addr(a[0], bd)) return arg_fail(reply, "bad bd_addr");
  std::vector<tSDP_UUID_VALUE> u;
  for (size_t i = 1; i < a.size(); ++i) {
    unsigned long v = 0;
    if (!parse_uint(a[i], &v) || v > 0xFFFF) return arg_fail(reply, "bad uuid " + a[i]);
    tSDP_UUID_VALUE x{};
    x.len = 2;
    x.uu.uuid16 = UINT16(v);
    u.push_back(x);
  }
  static const UINT16 attrs[] = {0x0000, 0x0001, 0x0004, 0x0100};
  return st_reply(BTA_JvStartDiscovery(bd, UINT16(u.size()), u.data(), 4, attrs), reply);
}
bool cmd_cancel(const Args&, std::string* reply) { return st_reply(BTA_JvCancelDiscovery(), reply); }
// jv_services_len <inc_hdr 0|1> <room>: replies with the lengths written.
bool cmd_services_len(const Args& a, std::string* reply) {
  unsigned long inc = 0, room = 0;
  if (!arg_num(a, 0, 1, &inc, reply) || !arg_num(a, 1, 64, &room, reply)) return false;
  std::vector<UINT16> lens(room + 1, 0xEEEE);  // one guard entry past the room
  if (BTA_JvGetServicesLength(BOOLEAN(inc), lens.data(), UINT16(room)) != BTA_JV_SUCCESS) return arg_fail(reply, "refused");
  std::string s;
  for (UINT16 v : lens) s += (s.empty() ? "" : ",") + std::to_string(v);
  *reply = s;
  return true;
}
bool cmd_select(const Args& a, std::string* reply) {
  unsigned long u = 0;
  return arg_num(a, 0, 0xFFFF, &u, reply) && st_reply(BTA_JvServiceSelect(UINT16(u)), reply);
}
// jv_result <room>: "<return> <hex of what was copied>" and a guard byte check.
bool cmd_result(const Args& a, std::string* reply) {
  unsigned long room = 0;
  if (!arg_num(a, 0, 4096, &room, reply)) return false;
  std::vector<UINT8> buf(room + 1, 0xA5);
  INT32 r = BTA_JvServiceResult(buf.data(), UINT16(room));
  if (buf[room] != 0xA5) return arg_fail(reply, "wrote past the buffer");
  *reply = std::to_string(r) + " " + (r > 0 ? hex_text(buf.data(), unsigned(r)) : std::string("-"));
  return true;
}
// jv_results <inc_hdr 0|1>: every element, hex, comma-separated.
bool cmd_results(const Args& a, std::string* reply) {
  unsigned long inc = 0;
  if (!arg_num(a, 0, 1, &inc, reply)) return false;
  std::vector<UINT16> lens(64, 0);
  if (BTA_JvGetServicesLength(BOOLEAN(inc), lens.data(), 64) != BTA_JV_SUCCESS) return arg_fail(reply, "refused");
  std::vector<std::vector<UINT8>> bufs(64);
  std::vector<UINT8*> ptrs;
  for (size_t i = 0; i < 64; ++i) {
    bufs[i].resize(size_t(lens[i]) + 1);
    ptrs.push_back(bufs[i].data());
  }
  INT32 n = BTA_JvGetServicesResult(BOOLEAN(inc), ptrs.data());
  std::string s = std::to_string(n);
  for (INT32 i = 0; i < n && i < 64; ++i) s += " " + hex_text(bufs[size_t(i)].data(), lens[size_t(i)]);
  *reply = s;
  return true;
}

void start() {
  std::thread(reader_loop).detach();
}

const Registrar kJv({{"jv_enable", "", cmd_enable},
                     {"jv_disable", "", cmd_disable},
                     {"jv_get_scn", "", cmd_get_scn},
                     {"jv_free_scn", "<scn>", cmd_free_scn},
                     {"jv_get_psm", "", cmd_get_psm},
                     {"jv_sys_reg", "<module id>", cmd_sys_reg},
                     {"jv_rfc_server", "<scn> [max_session]", cmd_rfc_server},
                     {"jv_rfc_connect", "<bd_addr> <scn>", cmd_rfc_connect},
                     {"jv_l2c_server", "<psm> [rx_mtu]", cmd_l2c_server},
                     {"jv_l2c_connect", "<bd_addr> <psm> [rx_mtu]", cmd_l2c_connect},
                     {"jv_close", "<rfc|l2c> <handle>", cmd_close},
                     {"jv_stop", "<rfc|l2c> <scn|psm>", cmd_stop},
                     {"jv_write", "<rfc|l2c> <handle> <bytes>", cmd_write},
                     {"jv_hold", "<rfc|l2c> <handle> <1|0>", cmd_hold},
                     {"jv_try", "<op> <handle>", cmd_try},
                     {"jv_receive", "<handle> <bytes>", cmd_receive},
                     {"jv_rec_create", "<id>:<hex> ...", cmd_rec_create},
                     {"jv_rec_update", "<handle> <id>:<hex> ...", cmd_rec_update},
                     {"jv_rec_add", "<handle> <id>:<hex>", cmd_rec_add},
                     {"jv_rec_del_attr", "<handle> <id>", cmd_rec_del_attr},
                     {"jv_rec_delete", "<handle>", cmd_rec_delete},
                     {"jv_discover", "<bd_addr> [uuid16 ...]", cmd_discover},
                     {"jv_cancel", "", cmd_cancel},
                     {"jv_services_len", "<inc_hdr> <room>", cmd_services_len},
                     {"jv_select", "<uuid16>", cmd_select},
                     {"jv_result", "<room>", cmd_result},
                     {"jv_results", "<inc_hdr>", cmd_results}},
                    start);

}  // namespace
}  // namespace kvl_peer
