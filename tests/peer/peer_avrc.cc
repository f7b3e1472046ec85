// AVCTP and AVRCP commands of kvl_stack_peer: AVCTP registered with a
// chosen control MTU, AVRCP connections as controller or target, the
// frames AVRCP builds (pass through, vendor dependent, unit and subunit
// info), and raw AVCTP connections on any PID. It reports:
//   EVT avrc_ctrl <handle> <event> <result>
//   EVT avrc_pass <handle> <label> <ctype> <op_id> <state> <data hex or ->
//   EVT avrc_vendor <handle> <label> <ctype> <company> <length> <FNV-1a of the data, 8 hex digits>
//   EVT avrc_unit <handle> <label> <ctype> <unit_type> <unit> <company>
//   EVT avrc_sub <handle> <label> <ctype> <page> <types,...> <panel>
//   EVT avct_ctrl <handle> <event> <result>
//   EVT avct_msg <handle> <label> <cr> <body hex>
//   EVT avct_bmsg <handle> <label> <cr> <body hex>   (browsing channel)
// Vendor data byte i is (i * 7 + 1) mod 256.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "peer_commands.h"
#include "stack/avrc/avrc_api.h"

namespace kvl_peer {
namespace {

std::string hx(unsigned v) {
  char b[12];
  std::snprintf(b, sizeof b, "0x%02x", v);
  return b;
}

void ctrl_cback(UINT8 handle, UINT8 event, UINT16 result, BD_ADDR*) {
  emit("avrc_ctrl " + std::to_string(handle) + " " + std::to_string(event) + " " + hx(result));
}

void msg_cback(UINT8 handle, UINT8 label, UINT8 opcode, tAVRC_MSG* m) {
  std::string head = std::to_string(handle) + " " + std::to_string(label) + " " + hx(m->hdr.ctype) + " ";
  switch (opcode) {
    case AVRC_OP_PASS_THRU:
      emit("avrc_pass " + head + hx(m->pass.op_id) + " " + std::to_string(m->pass.state) + " " +
           (m->pass.pass_len ? hex_text(m->pass.p_pass_data, m->pass.pass_len) : "-"));
      break;
    case AVRC_OP_VENDOR: {
      UINT32 h = 2166136261u;
      for (UINT16 i = 0; i < m->vendor.vendor_len; ++i) h = (h ^ m->vendor.p_vendor_data[i]) * 16777619u;
      char s[12];
      std::snprintf(s, sizeof s, "%08x", h);
      emit("avrc_vendor " + head + hx(m->vendor.company_id) + " " + std::to_string(m->vendor.vendor_len) + " " + s);
      break;
    }
    case AVRC_OP_UNIT_INFO:
      emit("avrc_unit " + head + std::to_string(m->unit.unit_type) + " " + std::to_string(m->unit.unit) + " " +
           hx(m->unit.company_id));
      break;
    case AVRC_OP_SUB_INFO: {
      std::string t;
      for (int i = 0; i < AVRC_SUBTYPE_LEN; ++i) t += (i ? "," : "") + std::to_string(m->sub.subunit_type[i]);
      emit("avrc_sub " + head + std::to_string(m->sub.page) + " " + t + " " + std::to_string(m->sub.panel));
      break;
    }
    default:
      emit("avrc_other " + head + hx(opcode));
  }
}

void avct_ctrl(UINT8 handle, UINT8 event, UINT16 result, BD_ADDR*) {
  emit("avct_ctrl " + std::to_string(handle) + " " + std::to_string(event) + " " + hx(result));
}

void avct_msg(UINT8 handle, UINT8 label, UINT8 cr, BT_HDR* p) {
  emit(std::string(p->layer_specific == AVCT_DATA_BROWSE ? "avct_bmsg " : "avct_msg ") + std::to_string(handle) + " " + std::to_string(label) + " " + std::to_string(cr) + " " +
       (p->len ? hex_text(bt_hdr_data(p), p->len) : "-"));
  GKI_freebuf(p);
}

bool result(UINT16 r, std::string* reply) {
  if (r != 0) return arg_fail(reply, "result " + std::to_string(r));
  return true;
}

bool cmd_register(const Args& a, std::string* reply) {
  unsigned long mtu = 0, sec = 0, mtu_br = 0;
  if (!arg_num(a, 0, 0xFFFF, &mtu, reply)) return false;
  if (a.size() > 1 && !arg_num(a, 1, 0xFF, &sec, reply)) return false;
  if (a.size() > 2 && !arg_num(a, 2, 0xFFFF, &mtu_br, reply)) return false;
  AVCT_Register(static_cast<UINT16>(mtu), static_cast<UINT16>(mtu_br), static_cast<UINT8>(sec));
  return true;
}

// avrc_open int|acp <control> <company> [bd_addr]
bool cmd_open(const Args& a, std::string* reply) {
  if (a.empty() || (a[0] != "int" && a[0] != "acp")) return arg_fail(reply, "int or acp");
  unsigned long control = 0, company = 0;
  if (!arg_num(a, 1, 0xFF, &control, reply) || !arg_num(a, 2, 0xFFFFFF, &company, reply)) return false;
  BD_ADDR addr{};
  if (a[0] == "int" && (a.size() < 4 || !parse_bd_addr(a[3], addr))) return arg_fail(reply, "bad bd_addr");
  tAVRC_CONN_CB cb{ctrl_cback, msg_cback, static_cast<UINT32>(company), a[0] == "int" ? UINT8{AVCT_INT} : UINT8{AVCT_ACP},
                   static_cast<UINT8>(control)};
  UINT8 h = 0;
  if (!result(AVRC_Open(&h, &cb, addr), reply)) return false;
  *reply = std::to_string(h);
  return true;
}

// avct_open int|acp <pid> <control> [bd_addr]: a raw AVCTP connection.
bool cmd_avct_open(const Args& a, std::string* reply) {
  if (a.empty() || (a[0] != "int" && a[0] != "acp")) return arg_fail(reply, "int or acp");
  unsigned long pid = 0, control = 0;
  if (!arg_num(a, 1, 0xFFFF, &pid, reply) || !arg_num(a, 2, 0xFF, &control, reply)) return false;
  BD_ADDR addr{};
  if (a[0] == "int" && (a.size() < 4 || !parse_bd_addr(a[3], addr))) return arg_fail(reply, "bad bd_addr");
  tAVCT_CC cc{avct_ctrl, avct_msg, static_cast<UINT16>(pid), a[0] == "int" ? UINT8{AVCT_INT} : UINT8{AVCT_ACP},
              static_cast<UINT8>(control)};
  UINT8 h = 0;
  if (!result(AVCT_CreateConn(&h, &cc, addr), reply)) return false;
  *reply = std::to_string(h);
  return true;
}

bool cmd_close(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 0xFF, &h, reply)) return false;
  return result(AVRC_Close(static_cast<UINT8>(h)), reply);
}

// avrc_pass <handle> <label> <op_id> <state> [rsp <code>] [data hex]
bool cmd_pass(const Args& a, std::string* reply) {
  unsigned long h = 0, label = 0, op = 0, state = 0, code = 0;
  if (!arg_num(a, 0, 0xFF, &h, reply) || !arg_num(a, 1, 15, &label, reply) || !arg_num(a, 2, 0x7F, &op, reply) ||
      !arg_num(a, 3, 1, &state, reply))
    return false;
  size_t i = 4;
  bool rsp = a.size() > i && a[i] == "rsp";
  if (rsp && !arg_num(a, i + 1, 15, &code, reply)) return false;
  if (rsp) i += 2;
  std::vector<UINT8> data;
  if (a.size() > i) {
    const std::string& s = a[i];
    if (s.size() % 2 || s.size() > 510) return arg_fail(reply, "bad data");
    for (size_t k = 0; k < s.size(); k += 2) data.push_back(static_cast<UINT8>(std::stoul(s.substr(k, 2), nullptr, 16)));
  }
  tAVRC_PASS_MSG m{static_cast<UINT8>(code), AVRC_SUB_PANEL, 0, AVRC_OP_PASS_THRU, static_cast<UINT8>(op),
                   static_cast<UINT8>(state), data.empty() ? nullptr : data.data(), static_cast<UINT8>(data.size())};
  return result(rsp ? AVRC_PassRsp(static_cast<UINT8>(h), static_cast<UINT8>(label), &m)
                    : AVRC_PassCmd(static_cast<UINT8>(h), static_cast<UINT8>(label), &m),
                reply);
}

// avrc_vendor <handle> <label> cmd|rsp <ctype> <company> <length>
bool cmd_vendor(const Args& a, std::string* reply) {
  unsigned long h = 0, label = 0, ctype = 0, company = 0, len = 0;
  if (!arg_num(a, 0, 0xFF, &h, reply) || !arg_num(a, 1, 15, &label, reply)) return false;
  if (a.size() < 3 || (a[2] != "cmd" && a[2] != "rsp")) return arg_fail(reply, "cmd or rsp");
  if (!arg_num(a, 3, 15, &ctype, reply) || !arg_num(a, 4, 0xFFFFFF, &company, reply) ||
      !arg_num(a, 5, 4000, &len, reply))
    return false;
  std::vector<UINT8> data(len);
  for (size_t i = 0; i < len; ++i) data[i] = static_cast<UINT8>(i * 7 + 1);
  tAVRC_VENDOR_MSG m{static_cast<UINT8>(ctype), AVRC_SUB_PANEL, 0, AVRC_OP_VENDOR, static_cast<UINT32>(company),
                     data.empty() ? nullptr : data.data(), static_cast<UINT16>(len)};
  UINT8 hh = static_cast<UINT8>(h), l = static_cast<UINT8>(label);
  return result(a[2] == "cmd" ? AVRC_VendorCmd(hh, l, &m) : AVRC_VendorRsp(hh, l, &m), reply);
}

bool cmd_unit(const Args& a, std::string* reply) {
  unsigned long h = 0, label = 0;
  if (!arg_num(a, 0, 0xFF, &h, reply) || !arg_num(a, 1, 15, &label, reply)) return false;
  return result(AVRC_UnitCmd(static_cast<UINT8>(h), static_cast<UINT8>(label)), reply);
}

bool cmd_sub(const Args& a, std::string* reply) {
  unsigned long h = 0, label = 0, page = 0;
  if (!arg_num(a, 0, 0xFF, &h, reply) || !arg_num(a, 1, 15, &label, reply) || !arg_num(a, 2, 7, &page, reply))
    return false;
  return result(AVRC_SubCmd(static_cast<UINT8>(h), static_cast<UINT8>(label), static_cast<UINT8>(page)), reply);
}

// avct_send <handle> <label> <cr 0|2> <body hex> [br]: a raw message body,
// on the browsing channel with br. A body of "fill:<n>" is n bytes
// (i * 7 + 1) mod 256.
bool cmd_avct_send(const Args& a, std::string* reply) {
  unsigned long h = 0, label = 0, cr = 0;
  if (!arg_num(a, 0, 0xFF, &h, reply) || !arg_num(a, 1, 15, &label, reply) || !arg_num(a, 2, 3, &cr, reply))
    return false;
  if (a.size() < 4) return arg_fail(reply, "missing body");
  const bool br = a.size() > 4 && a[4] == "br";
  const std::string body = a[3] == "-" ? "" : a[3];
  std::vector<UINT8> data;
  if (body.rfind("fill:", 0) == 0) {
    const unsigned long n = std::strtoul(body.c_str() + 5, nullptr, 10);
    if (n > 4000) return arg_fail(reply, "bad body");
    for (unsigned long i = 0; i < n; ++i) data.push_back(static_cast<UINT8>(i * 7 + 1));
  } else {
    if (body.size() % 2 || body.size() > 400) return arg_fail(reply, "bad body");
    for (size_t k = 0; k < body.size(); k += 2)
      data.push_back(static_cast<UINT8>(std::stoul(body.substr(k, 2), nullptr, 16)));
  }
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(static_cast<UINT16>(BT_HDR_SIZE + AVCT_MSG_OFFSET + data.size() + 8)));
  if (p == nullptr) return arg_fail(reply, "no buffer");
  p->offset = AVCT_MSG_OFFSET;
  p->layer_specific = br ? AVCT_DATA_BROWSE : AVCT_DATA_CTRL;
  p->len = static_cast<UINT16>(data.size());
  if (!data.empty()) std::memcpy(bt_hdr_data(p), data.data(), data.size());
  return result(AVCT_MsgReq(static_cast<UINT8>(h), static_cast<UINT8>(label), static_cast<UINT8>(cr), p), reply);
}

bool cmd_mtu(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 0xFF, &h, reply)) return false;
  *reply = std::to_string(AVCT_GetPeerMtu(static_cast<UINT8>(h)));
  return true;
}

const Registrar kAvrc({{"avct_register", "<control mtu> [security level] [browsing mtu]", cmd_register},
                       {"avrc_open", "int|acp <control> <company> [bd_addr]", cmd_open},
                       {"avrc_close", "<handle>", cmd_close},
                       {"avrc_pass", "<handle> <label> <op_id> <state> [rsp <code>] [data hex]", cmd_pass},
                       {"avrc_vendor", "<handle> <label> cmd|rsp <ctype> <company> <length>", cmd_vendor},
                       {"avrc_unit", "<handle> <label>", cmd_unit},
                       {"avrc_sub", "<handle> <label> <page>", cmd_sub},
                       {"avct_open", "int|acp <pid> <control> [bd_addr]", cmd_avct_open},
                       {"avct_send", "<handle> <label> <cr> <body hex, - for none, fill:<n>> [br]", cmd_avct_send},
                       {"avct_mtu", "<handle>", cmd_mtu}});

}  // namespace
}  // namespace kvl_peer
