// BNEP and PAN commands of kvl_stack_peer. BNEP may be registered on its
// own (bnep_register: this console is its upper layer) or through PAN
// (pan_register); one of the two per daemon. Payloads are given as hex
// ("-" none) or as "n<count>", count bytes (i * 7 + 1) mod 256. It reports:
//   EVT bnep_conn_ind <handle> <bd_addr> <remote uuid hex> <local uuid hex> <role change>
//   EVT bnep_state <handle> <bd_addr> <result> <role change>
//   EVT bnep_data <handle> <src> <dst> <protocol> <length> <ext> <payload>
//   EVT bnep_filt|bnep_mfilt <handle> <indication> <result> <length> <list hex or ->
//   EVT bnep_flow <handle> <event>
//   EVT pan_state <handle> <bd_addr> <result> <role change> <local role> <peer role>
//   EVT pan_bridge <bd_addr> <on>
//   EVT pan_data <handle> <src> <dst> <protocol> <length> <ext> <forward> <payload>
//   EVT pan_filt|pan_mfilt <handle> <indication> <result> <length> <list hex or ->
//   EVT tap_ping <exit status> <output's summary line>
// A payload shows as hex up to 64 bytes, longer ones as "#" and the
// FNV-1a of their bytes (8 hex digits).
// With pan_tap, frames the TAP device gives are written with PAN_Write to
// the connection it names, and frames PAN hands up go to the TAP device
// instead of being reported.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "peer_commands.h"
#include "platform/android/tap_standin.h"
#include "stack/bnep/bnep_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/pan/pan_int.h"

namespace kvl_peer {

namespace {

bool g_ask = false;  // bnep_conn_ind waits for bnep_resp
int g_tap_fd = -1;
UINT16 g_tap_handle = 0;

std::string hx(unsigned v, int w = 2) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*x", w, v);
  return b;
}

std::string payload_text(const UINT8* p, UINT16 n) {
  if (n == 0) return "-";
  if (n <= 64) return hex_text(p, n);
  UINT32 h = 2166136261u;
  for (UINT16 i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  char b[12];
  std::snprintf(b, sizeof b, "#%08x", h);
  return b;
}

bool parse_hex(const std::string& s, std::vector<UINT8>* out) {
  out->clear();
  if (s == "-") return true;
  if (s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    unsigned long v = 0;
    if (!parse_uint("0x" + s.substr(i, 2), &v)) return false;
    out->push_back(UINT8(v));
  }
  return true;
}

bool parse_payload(const std::string& s, std::vector<UINT8>* out) {
  if (!s.empty() && s[0] == 'n') {
    unsigned long n = 0;
    if (!parse_uint(s.substr(1), &n) || n > 4000) return false;
    out->resize(n);
    for (size_t i = 0; i < n; ++i) (*out)[i] = UINT8(i * 7 + 1);
    return true;
  }
  return parse_hex(s, out);
}

std::string uuid_text(const tSDP_UUID_VALUE* u) {
  if (u->len == 2) return hx(u->uu.uuid16, 4);
  if (u->len == 4) return hx(u->uu.uuid32, 8);
  return hex_text(u->uu.uuid128, u->len == 16 ? 16 : 0);
}

// "1115" (2 bytes), "00001115" (4) or 32 hex digits (16).
bool parse_uuid(const std::string& s, tSDP_UUID_VALUE* u) {
  std::vector<UINT8> b;
  if (!parse_hex(s, &b) || (b.size() != 2 && b.size() != 4 && b.size() != 16)) return false;
  *u = tSDP_UUID_VALUE{};
  u->len = UINT16(b.size());
  if (b.size() == 2) u->uu.uuid16 = UINT16(b[0] << 8 | b[1]);
  if (b.size() == 4) u->uu.uuid32 = UINT32(b[0]) << 24 | UINT32(b[1]) << 16 | UINT32(b[2]) << 8 | b[3];
  if (b.size() == 16) std::copy(b.begin(), b.end(), u->uu.uuid128);
  return true;
}

bool result(UINT8 r, std::string* reply) {
  if (r != 0) return arg_fail(reply, "result " + std::to_string(r));
  return true;
}

std::string list_text(UINT16 len, const UINT8* p) { return (len && p) ? hex_text(p, len) : "-"; }

// ---- BNEP as this console's upper layer ----

void on_conn_ind(UINT16 h, const BD_ADDR a, const tSDP_UUID_VALUE* remote, const tSDP_UUID_VALUE* local, BOOLEAN rc) {
  emit("bnep_conn_ind " + std::to_string(h) + " " + bd_addr_text(a) + " " + uuid_text(remote) + " " +
       uuid_text(local) + " " + std::to_string(rc));
  if (!g_ask) BNEP_ConnectResp(h, BNEP_SUCCESS);
}
void on_state(UINT16 h, const BD_ADDR a, tBNEP_RESULT r, BOOLEAN rc) {
  emit("bnep_state " + std::to_string(h) + " " + bd_addr_text(a) + " " + std::to_string(r) + " " + std::to_string(rc));
}
void on_data(UINT16 h, const UINT8* src, const UINT8* dst, UINT16 proto, UINT8* p, UINT16 len, BOOLEAN ext) {
  emit("bnep_data " + std::to_string(h) + " " + bd_addr_text(src) + " " + bd_addr_text(dst) + " " + hx(proto, 4) +
       " " + std::to_string(len) + " " + std::to_string(ext) + " " + payload_text(p, len));
}
void on_flow(UINT16 h, tBNEP_RESULT ev) { emit("bnep_flow " + std::to_string(h) + " " + std::to_string(ev)); }
void filt_line(const char* what, UINT16 h, BOOLEAN ind, tBNEP_RESULT r, UINT16 len, const UINT8* p) {
  emit(std::string(what) + " " + std::to_string(h) + " " + std::to_string(ind) + " " + std::to_string(r) + " " +
       std::to_string(len) + " " + list_text(len, p));
}
void on_filt(UINT16 h, BOOLEAN ind, tBNEP_RESULT r, UINT16 len, UINT8* p) { filt_line("bnep_filt", h, ind, r, len, p); }
void on_mfilt(UINT16 h, BOOLEAN ind, tBNEP_RESULT r, UINT16 len, UINT8* p) { filt_line("bnep_mfilt", h, ind, r, len, p); }

// Security records without any security for the three PAN services, both
// ways, so BNEP's own check passes (PAN registers its own).
void open_security() {
  const UINT16 uuids[] = {UUID_SERVCLASS_PANU, UUID_SERVCLASS_NAP, UUID_SERVCLASS_GN};
  const UINT8 ids[] = {BTM_SEC_SERVICE_BNEP_PANU, BTM_SEC_SERVICE_BNEP_NAP, BTM_SEC_SERVICE_BNEP_GN};
  for (int i = 0; i < 3; ++i)
    for (BOOLEAN orig : {TRUE, FALSE})
      BTM_SetSecurityLevel(orig, "bnep test", ids[i], 0, kvl::bnep::BNEP_PSM, BTM_SEC_PROTO_BNEP, uuids[i]);
}

bool cmd_bnep_register(const Args& a, std::string* reply) {
  g_ask = !a.empty() && a[0] == "ask";
  open_security();
  tBNEP_REGISTER reg{on_conn_ind, on_state, on_data, nullptr, on_flow, on_filt, on_mfilt};
  return result(BNEP_Register(&reg), reply);
}

bool cmd_bnep_connect(const Args& a, std::string* reply) {
  BD_ADDR addr;
  tSDP_UUID_VALUE local, remote;
  if (a.size() < 3 || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
  if (!parse_uuid(a[1], &local) || !parse_uuid(a[2], &remote)) return arg_fail(reply, "bad uuid");
  UINT16 h = 0;
  if (!result(BNEP_Connect(addr, &local, &remote, &h), reply)) return false;
  *reply = std::to_string(h);
  return true;
}

bool cmd_bnep_resp(const Args& a, std::string* reply) {
  unsigned long h = 0, r = 0;
  if (!arg_num(a, 0, 0xFFFF, &h, reply) || !arg_num(a, 1, 0xFF, &r, reply)) return false;
  return result(BNEP_ConnectResp(UINT16(h), tBNEP_RESULT(r)), reply);
}

bool cmd_bnep_disconnect(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 0xFFFF, &h, reply)) return false;
  return result(BNEP_Disconnect(UINT16(h)), reply);
}

// <handle> <dst> <src or -> <protocol> <payload> [ext]
struct WriteArgs {
  UINT16 handle;
  BD_ADDR dst, src;
  bool has_src;
  UINT16 protocol;
  std::vector<UINT8> data;
  BOOLEAN ext;
};
bool parse_write(const Args& a, WriteArgs* w, std::string* reply) {
  unsigned long h = 0, proto = 0;
  if (!arg_num(a, 0, 0xFFFF, &h, reply)) return false;
  if (a.size() < 5 || !parse_bd_addr(a[1], w->dst)) return arg_fail(reply, "bad dst");
  w->has_src = a[2] != "-";
  if (w->has_src && !parse_bd_addr(a[2], w->src)) return arg_fail(reply, "bad src");
  if (!arg_num(a, 3, 0xFFFF, &proto, reply)) return false;
  if (!parse_payload(a[4], &w->data)) return arg_fail(reply, "bad payload");
  w->handle = UINT16(h);
  w->protocol = UINT16(proto);
  w->ext = a.size() > 5 && a[5] == "ext";
  return true;
}

bool cmd_bnep_write(const Args& a, std::string* reply) {
  WriteArgs w{};
  if (!parse_write(a, &w, reply)) return false;
  return result(BNEP_Write(w.handle, w.dst, w.data.data(), UINT16(w.data.size()), w.protocol,
                           w.has_src ? w.src : nullptr, w.ext),
                reply);
}

// Filter ranges "start-end": 16-bit protocols or 12-hex-digit addresses.
bool parse_ranges(const Args& a, size_t from, size_t width, std::vector<UINT8>* starts, std::vector<UINT8>* ends) {
  for (size_t i = from; i < a.size(); ++i) {
    size_t dash = a[i].find('-');
    if (dash == std::string::npos) return false;
    std::vector<UINT8> s, e;
    if (!parse_hex(a[i].substr(0, dash), &s) || !parse_hex(a[i].substr(dash + 1), &e) || s.size() != width ||
        e.size() != width)
      return false;
    starts->insert(starts->end(), s.begin(), s.end());
    ends->insert(ends->end(), e.begin(), e.end());
  }
  return true;
}

template <typename Set>
bool prot_filters(const Args& a, std::string* reply, Set set) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 0xFFFF, &h, reply)) return false;
  std::vector<UINT8> s, e;
  if (!parse_ranges(a, 1, 2, &s, &e)) return arg_fail(reply, "bad range");
  std::vector<UINT16> starts, ends;
  for (size_t i = 0; i < s.size(); i += 2) {
    starts.push_back(UINT16(s[i] << 8 | s[i + 1]));
    ends.push_back(UINT16(e[i] << 8 | e[i + 1]));
  }
  return result(set(UINT16(h), UINT16(starts.size()), starts.data(), ends.data()), reply);
}

template <typename Set>
bool multi_filters(const Args& a, std::string* reply, Set set) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 0xFFFF, &h, reply)) return false;
  std::vector<UINT8> s, e;
  if (!parse_ranges(a, 1, 6, &s, &e)) return arg_fail(reply, "bad range");
  return result(set(UINT16(h), UINT16(s.size() / 6), s.data(), e.data()), reply);
}

bool cmd_bnep_pfilter(const Args& a, std::string* reply) { return prot_filters(a, reply, BNEP_SetProtocolFilters); }
bool cmd_bnep_mfilter(const Args& a, std::string* reply) { return multi_filters(a, reply, BNEP_SetMulticastFilters); }

bool cmd_bnep_status(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 0xFFFF, &h, reply)) return false;
  tBNEP_STATUS st{};
  if (!result(BNEP_GetStatus(UINT16(h), &st), reply)) return false;
  *reply = "mtu=" + std::to_string(st.rem_mtu_size) + " q=" + std::to_string(st.xmit_q_depth) +
           " filters=" + std::to_string(st.sent_num_filters) + "," + std::to_string(st.sent_mcast_filters) + "," +
           std::to_string(st.rcvd_num_filters) + "," + std::to_string(st.rcvd_mcast_filters) +
           " local=" + uuid_text(&st.src_uuid) + " remote=" + uuid_text(&st.dst_uuid);
  return true;
}

bool cmd_bnep_me(const Args&, std::string* reply) {
  const UINT8* me = BNEP_GetMyBdAddr();
  *reply = me ? bd_addr_text(me) : "-";
  return true;
}

// bnep_raw <handle> <hex>: a packet written as it stands on the
// connection's channel, for what a well-behaved BNEP never sends.
bool cmd_bnep_raw(const Args& a, std::string* reply) {
  unsigned long h = 0;
  std::vector<UINT8> b;
  if (!arg_num(a, 0, 0xFFFF, &h, reply)) return false;
  if (a.size() < 2 || !parse_hex(a[1], &b) || b.empty()) return arg_fail(reply, "bad packet");
  tBNEP_CONN* p_bcb = bnepu_bcb_by_handle(UINT16(h));
  if (p_bcb == nullptr || p_bcb->con_state == BNEP_STATE_IDLE) return arg_fail(reply, "no connection");
  auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
  if (p == nullptr) return arg_fail(reply, "no buffer");
  p->offset = 2 * BNEP_CTRL_OFFSET;
  p->layer_specific = 0;
  p->len = UINT16(b.size());
  std::copy(b.begin(), b.end(), bt_hdr_data(p));
  if (L2CA_DataWrite(p_bcb->l2cap_cid, p) == L2CAP_DW_FAILED) return arg_fail(reply, "not written");
  return true;
}

// ---- PAN ----

void to_tap(const UINT8* src, const UINT8* dst, UINT16 proto, const UINT8* p, UINT16 len) {
  kvl::tEthFrame f;
  std::copy(dst, dst + 6, f.dst.begin());
  std::copy(src, src + 6, f.src.begin());
  f.protocol = proto;
  f.payload = std::span<const UINT8>(p, len);
  UINT8 frame[kvl::kEthMaxFrame + 200];
  const size_t n = kvl::eth_build(frame, f);
  if (n) kvl::tap_write_frame(g_tap_fd, std::span<const UINT8>(frame, n));
}

void on_pan_state(UINT16 h, const BD_ADDR a, tBNEP_RESULT r, BOOLEAN rc, UINT8 lrole, UINT8 prole) {
  emit("pan_state " + std::to_string(h) + " " + bd_addr_text(a) + " " + std::to_string(r) + " " + std::to_string(rc) +
       " " + std::to_string(lrole) + " " + std::to_string(prole));
}
void on_pan_bridge(const BD_ADDR a, BOOLEAN on) { emit("pan_bridge " + bd_addr_text(a) + " " + std::to_string(on)); }
void on_pan_data(UINT16 h, const UINT8* src, const UINT8* dst, UINT16 proto, BT_HDR* p_buf, BOOLEAN ext,
                 BOOLEAN fwd) {
  if (g_tap_fd >= 0 && !ext) {
    to_tap(src, dst, proto, bt_hdr_data(p_buf), p_buf->len);
  } else {
    emit("pan_data " + std::to_string(h) + " " + bd_addr_text(src) + " " + bd_addr_text(dst) + " " + hx(proto, 4) +
         " " + std::to_string(p_buf->len) + " " + std::to_string(ext) + " " + std::to_string(fwd) + " " +
         payload_text(bt_hdr_data(p_buf), p_buf->len));
  }
  GKI_freebuf(p_buf);
}
void on_pan_filt(UINT16 h, BOOLEAN ind, tBNEP_RESULT r, UINT16 len, UINT8* p) { filt_line("pan_filt", h, ind, r, len, p); }
void on_pan_mfilt(UINT16 h, BOOLEAN ind, tBNEP_RESULT r, UINT16 len, UINT8* p) {
  filt_line("pan_mfilt", h, ind, r, len, p);
}
void on_pan_flow(UINT16 h, tBNEP_RESULT ev) { emit("pan_flow " + std::to_string(h) + " " + std::to_string(ev)); }

bool cmd_pan_register(const Args&, std::string*) {
  tPAN_REGISTER reg{on_pan_state, on_pan_bridge, nullptr, on_pan_data, on_pan_filt, on_pan_mfilt, on_pan_flow};
  PAN_Register(&reg);
  return true;
}

// pan_role <mask> [<panu level> <gn level> <nap level>]
bool cmd_pan_role(const Args& a, std::string* reply) {
  unsigned long role = 0;
  if (!arg_num(a, 0, 0xFF, &role, reply)) return false;
  UINT8 levels[3] = {0, 0, 0};
  for (size_t i = 0; i < 3 && i + 1 < a.size(); ++i) {
    unsigned long l = 0;
    if (!arg_num(a, i + 1, 0xFF, &l, reply)) return false;
    levels[i] = UINT8(l);
  }
  if (!result(PAN_SetRole(UINT8(role), a.size() > 1 ? levels : nullptr, nullptr, nullptr, nullptr), reply))
    return false;
  *reply = "records=" + hx(pan_cb.pan_user_sdp_handle, 8) + "," + hx(pan_cb.pan_gn_sdp_handle, 8) + "," +
           hx(pan_cb.pan_nap_sdp_handle, 8);
  return true;
}

bool cmd_pan_connect(const Args& a, std::string* reply) {
  BD_ADDR addr;
  unsigned long l = 0, p = 0;
  if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
  if (!arg_num(a, 1, 0xFF, &l, reply) || !arg_num(a, 2, 0xFF, &p, reply)) return false;
  UINT16 h = 0;
  if (!result(PAN_Connect(addr, UINT8(l), UINT8(p), &h), reply)) return false;
  *reply = std::to_string(h);
  return true;
}

bool cmd_pan_disconnect(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 0xFFFF, &h, reply)) return false;
  return result(PAN_Disconnect(UINT16(h)), reply);
}

bool cmd_pan_write(const Args& a, std::string* reply) {
  WriteArgs w{};
  if (!parse_write(a, &w, reply)) return false;
  return result(PAN_Write(w.handle, w.dst, w.has_src ? w.src : nullptr, w.protocol, w.data.data(),
                          UINT16(w.data.size()), w.ext),
                reply);
}

bool cmd_pan_pfilter(const Args& a, std::string* reply) { return prot_filters(a, reply, PAN_SetProtocolFilters); }
bool cmd_pan_mfilter(const Args& a, std::string* reply) { return multi_filters(a, reply, PAN_SetMulticastFilters); }

bool cmd_pan_status(const Args&, std::string* reply) {
  *reply = "role=" + std::to_string(pan_cb.role) + " active=" + std::to_string(pan_cb.active_role) +
           " conns=" + std::to_string(pan_cb.num_conns);
  return true;
}

// ---- the TAP device ----

void on_tap_frame(BT_HDR* p_msg) {
  kvl::tEthFrame f;
  if (kvl::eth_parse(std::span<const UINT8>(bt_hdr_data(p_msg), p_msg->len), f))
    PAN_Write(g_tap_handle, f.dst.data(), f.src.data(), f.protocol, f.payload.data(), UINT16(f.payload.size()),
              FALSE);
  GKI_freebuf(p_msg);
}

// Hands each frame the device gives to the stack task.
void tap_reader(int fd) {
  UINT8 frame[kvl::kEthMaxFrame + 200];
  for (;;) {
    const long n = kvl::tap_read_frame(fd, frame);
    if (n <= 0) return;
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + n)));
    if (p == nullptr) continue;
    p->event = kTapFrameMsg;
    p->len = UINT16(n);
    p->offset = 0;
    p->layer_specific = 0;
    std::copy(frame, frame + n, bt_hdr_data(p));
    GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
  }
}

// pan_tap <ifname> <pan handle>: opens the TAP device; its frames go to
// the connection with that handle.
bool cmd_pan_tap(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (a.empty() || !arg_num(a, 1, 0xFFFF, &h, reply)) return arg_fail(reply, "usage");
  if (g_tap_fd >= 0) return arg_fail(reply, "open already");
  std::string err;
  const int fd = kvl::tap_open(a[0], &err);
  if (fd < 0) return arg_fail(reply, err);
  g_tap_fd = fd;
  g_tap_handle = UINT16(h);
  std::thread(tap_reader, fd).detach();
  return true;
}

// tap_sh <shell command>: runs a command (ip, ping) in this daemon's
// network namespace on a thread of its own, so the stack runs on; its exit
// status and last output line come as EVT tap_ping.
bool cmd_tap_sh(const Args& a, std::string* reply) {
  if (a.empty()) return arg_fail(reply, "missing command");
  std::string cmd;
  for (const std::string& w : a) cmd += (cmd.empty() ? "" : " ") + w;
  std::thread([cmd] {
    std::string out, last;
    FILE* f = popen((cmd + " 2>&1").c_str(), "r");
    if (f == nullptr) {
      emit("tap_ping -1 popen");
      return;
    }
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      last = line;
      if (last.find("received") != std::string::npos) out = last;
    }
    const int st = pclose(f);
    std::string s = out.empty() ? last : out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    emit("tap_ping " + std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : -1) + " " + (s.empty() ? "-" : s));
  }).detach();
  return true;
}

const Registrar kBnep(
    {{"bnep_register", "[ask]", cmd_bnep_register},
     {"bnep_connect", "<bd_addr> <local uuid hex> <remote uuid hex>", cmd_bnep_connect},
     {"bnep_resp", "<handle> <result>", cmd_bnep_resp},
     {"bnep_disconnect", "<handle>", cmd_bnep_disconnect},
     {"bnep_write", "<handle> <dst> <src|-> <protocol> <payload> [ext]", cmd_bnep_write},
     {"bnep_pfilter", "<handle> [<start>-<end> ...]", cmd_bnep_pfilter},
     {"bnep_mfilter", "<handle> [<start addr>-<end addr> ...]", cmd_bnep_mfilter},
     {"bnep_status", "<handle>", cmd_bnep_status},
     {"bnep_raw", "<handle> <packet hex>", cmd_bnep_raw},
     {"bnep_me", "", cmd_bnep_me},
     {"pan_register", "", cmd_pan_register},
     {"pan_role", "<roles> [<panu> <gn> <nap> security levels]", cmd_pan_role},
     {"pan_connect", "<bd_addr> <local role> <peer role>", cmd_pan_connect},
     {"pan_disconnect", "<handle>", cmd_pan_disconnect},
     {"pan_write", "<handle> <dst> <src|-> <protocol> <payload> [ext]", cmd_pan_write},
     {"pan_pfilter", "<handle> [<start>-<end> ...]", cmd_pan_pfilter},
     {"pan_mfilter", "<handle> [<start addr>-<end addr> ...]", cmd_pan_mfilter},
     {"pan_status", "", cmd_pan_status},
     {"pan_tap", "<ifname> <pan handle>", cmd_pan_tap},
     {"tap_sh", "<command>", cmd_tap_sh}},
    [] { on_peer_msg(kTapFrameMsg, on_tap_frame); });

}  // namespace
}  // namespace kvl_peer
