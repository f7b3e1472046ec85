// The application layer's HID host module in kvl_stack_peer: the module's
// API as commands, its call-outs played by the console (they replace the
// module's stand-ins in this program). It reports:
//   EVT hh <event> <status> [handle] [bd_addr]      each client event but GET_REPORT
//   EVT hh get_rpt <status> <handle> <report hex, or ->
//   EVT hh_co open <handle> <sub_class hex> <app_id> | close <handle> <app_id>
//   EVT hh_co data <handle> <mode> <sub_class hex> <report hex>
//   EVT hh_boot <dev_type> <modifiers ctrl,shift,alt,gui> <caps> <keys hex> | <buttons> <dx> <dy>
// A boot-mode report is also read by the module's boot-report parser.
#include <string>

#include "bta/hh/bta_hh_api.h"
#include "bta/hh/bta_hh_co.h"
#include "peer_args.h"
#include "peer_commands.h"

namespace kvl_peer {
namespace {

std::string bytes_text(const UINT8* p, UINT16 n) { return n && p ? hex_text(p, n) : "-"; }

void hh_cback(tBTA_HH_EVT event, tBTA_HH* p) {
  const std::string e = std::to_string(event);
  switch (event) {
    case BTA_HH_ENABLE_EVT:
    case BTA_HH_DISABLE_EVT:
      emit("hh " + e + " " + std::to_string(p->status));
      break;
    case BTA_HH_OPEN_EVT:
    case BTA_HH_ADD_DEV_EVT:
    case BTA_HH_RMV_DEV_EVT:
      emit("hh " + e + " " + std::to_string(p->conn.status) + " " + std::to_string(p->conn.handle) + " " +
           bd_addr_text(p->conn.bda));
      break;
    case BTA_HH_GET_RPT_EVT: {
      const BT_HDR* r = p->hs_data.rsp_data.p_rpt_data;
      emit("hh get_rpt " + std::to_string(p->hs_data.status) + " " + std::to_string(p->hs_data.handle) + " " +
           (r ? bytes_text(reinterpret_cast<const UINT8*>(r + 1) + r->offset, r->len) : "-"));
      break;
    }
    case BTA_HH_GET_PROTO_EVT:
    case BTA_HH_GET_IDLE_EVT:
      emit("hh " + e + " " + std::to_string(p->hs_data.status) + " " + std::to_string(p->hs_data.handle) + " " +
           std::to_string(p->hs_data.rsp_data.proto_mode));
      break;
    default:
      emit("hh " + e + " " + std::to_string(p->dev_status.status) + " " + std::to_string(p->dev_status.handle));
      break;
  }
}

bool cmd_enable(const Args&, std::string*) {
  BTA_HhEnable(0, hh_cback);
  return true;
}
bool cmd_disable(const Args&, std::string*) {
  BTA_HhDisable();
  return true;
}
// hh_open <bd_addr> <mode 0 report | 1 boot>
bool cmd_open(const Args& a, std::string* reply) {
  BD_ADDR bd;
  unsigned long mode = 0;
  if (a.size() != 2 || !parse_bd_addr(a[0], bd) || !arg_num(a, 1, 1, &mode, reply)) return arg_fail(reply, "usage");
  BTA_HhOpen(bd, UINT8(mode), 0);
  return true;
}
bool handle_arg(const Args& a, size_t i, UINT8* h, std::string* reply) {
  unsigned long v = 0;
  if (!arg_num(a, i, 0xFF, &v, reply)) return false;
  *h = UINT8(v);
  return true;
}
// A command whose one argument is a device handle.
template <void (*kCall)(UINT8)>
bool on_handle(const Args& a, std::string* reply) {
  UINT8 h = 0;
  if (!handle_arg(a, 0, &h, reply)) return false;
  kCall(h);
  return true;
}
// hh_get_report <handle> <type> <report id> <buffer size>
bool cmd_get_report(const Args& a, std::string* reply) {
  UINT8 h = 0, type = 0, id = 0;
  unsigned long size = 0;
  if (!handle_arg(a, 0, &h, reply) || !handle_arg(a, 1, &type, reply) || !handle_arg(a, 2, &id, reply) ||
      !arg_num(a, 3, 0xFFFF, &size, reply))
    return false;
  BTA_HhGetReport(h, type, id, UINT16(size));
  return true;
}

const Registrar kBtaHh({{"hh_enable", "", cmd_enable},
                        {"hh_disable", "", cmd_disable},
                        {"hh_open", "<bd_addr> <mode 0|1>", cmd_open},
                        {"hh_close", "<handle>", on_handle<BTA_HhClose>},
                        {"hh_get_report", "<handle> <type> <report id> <buffer size>", cmd_get_report},
                        {"hh_get_proto", "<handle>", on_handle<BTA_HhGetProtoMode>}});

}  // namespace
}  // namespace kvl_peer

// The module's call-outs, as the HID glue would take them.
void bta_hh_co_open(UINT8 dev_handle, UINT8 sub_class, UINT16, UINT8 app_id) {
  kvl_peer::emit("hh_co open " + std::to_string(dev_handle) + " " + kvl_peer::hex(sub_class) + " " +
                 std::to_string(app_id));
}
void bta_hh_co_data(UINT8 dev_handle, const UINT8* p_rpt, UINT16 len, UINT8 mode, UINT8 sub_class, UINT8,
                    UINT8) {
  kvl_peer::emit("hh_co data " + std::to_string(dev_handle) + " " + std::to_string(mode) + " " +
                 kvl_peer::hex(sub_class) + " " + kvl_peer::bytes_text(p_rpt, len));
  if (mode != BTA_HH_PROTO_BOOT_MODE) return;
  tBTA_HH_BOOT_RPT r{};
  BTA_HhParseBootRpt(&r, p_rpt, len);
  std::string line = "hh_boot " + std::to_string(r.dev_type);
  if (r.dev_type == BTA_HH_KEYBD_RPT_ID) {
    const tBTA_HH_KEYBD_RPT& k = r.data_rpt.keybd_rpt;
    line += " " + std::to_string(k.mod_key[0]) + "," + std::to_string(k.mod_key[1]) + "," +
            std::to_string(k.mod_key[2]) + "," + std::to_string(k.mod_key[3]) + " " + std::to_string(k.caps_lock) +
            " " + kvl_peer::hex_text(k.this_char, sizeof k.this_char);
  } else if (r.dev_type == BTA_HH_MOUSE_RPT_ID) {
    const tBTA_HH_MICE_RPT& m = r.data_rpt.mice_rpt;
    line += " " + std::to_string(m.mouse_button) + " " + std::to_string(m.delta_x) + " " + std::to_string(m.delta_y);
  }
  kvl_peer::emit(line);
}
void bta_hh_co_close(UINT8 dev_handle, UINT8 app_id) {
  kvl_peer::emit("hh_co close " + std::to_string(dev_handle) + " " + std::to_string(app_id));
}
