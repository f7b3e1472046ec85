// Picture-sharing commands of kvl_stack_peer: the console plays the
// sharing application's glue (application id 31). Pushes from the peer
// are answered as `bus_access` says (allow, deny, or hold for `bus_grant`).
// Reports:
//   EVT bus ready | search_start | found <addr> <name> | search_comp
//   EVT bus connecting <addr> | connected <addr> | disconnected
//   EVT bus sent <name> <status> | rcvd <name> | error <reason>
//   EVT bus app_data <len> | access <name> <path>
#include <unistd.h>

#include <string>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/busapp/bta_busapp_api.h"
#include "peer_commands.h"

namespace kvl_peer {
namespace {

constexpr UINT8 kAppId = 31;
enum class Access { kAllow, kDeny, kHold };
Access g_access = Access::kAllow;

void bus_cback(UINT8 event, tBTA_BUSAPP* p) {
  switch (event) {
    case BTA_BUSAPP_SERVER_READY_EVT: emit("bus ready"); break;
    case BTA_BUSAPP_SEARCH_START_EVT: emit("bus search_start"); break;
    case BTA_BUSAPP_FOUND_EVT: emit("bus found " + bd_addr_text(p->peer.bd_addr) + " " + p->peer.name); break;
    case BTA_BUSAPP_SEARCH_COMP_EVT: emit("bus search_comp"); break;
    case BTA_BUSAPP_CONNECTING_EVT: emit("bus connecting " + bd_addr_text(p->peer.bd_addr)); break;
    case BTA_BUSAPP_CONNECTED_EVT: emit("bus connected " + bd_addr_text(p->peer.bd_addr)); break;
    case BTA_BUSAPP_DISCONNECTED_EVT: emit("bus disconnected"); break;
    case BTA_BUSAPP_OBJ_SENT_EVT: emit("bus sent " + std::string(p->obj.name) + " " + std::to_string(p->obj.status)); break;
    case BTA_BUSAPP_OBJ_RCVD_EVT: emit("bus rcvd " + std::string(p->obj.name)); break;
    case BTA_BUSAPP_ERROR_EVT: emit("bus error " + std::to_string(p->reason)); break;
    case BTA_BUSAPP_APP_DATA_EVT: emit("bus app_data " + std::to_string(p->app_data.len)); break;
    case BTA_BUSAPP_ACCESS_EVT:
      emit("bus access " + std::string(p->access.p_name) + " " + p->access.p_path);
      if (g_access != Access::kHold) BTA_BusAppAccessRsp(kAppId, g_access == Access::kAllow ? 0 : 1);
      break;
    default: break;
  }
}

bool result(UINT8 r, std::string* reply) {
  if (r == BTA_BUSAPP_OK) return true;
  *reply = "result " + std::to_string(r);
  return false;
}

bool cmd_register(const Args& a, std::string* r) {
  if (a.size() < 2) return arg_fail(r, "usage");
  bta_fs_co_set_owner({getuid(), getgid(), FALSE});
  return result(BTA_BusAppRegister(kAppId, bus_cback, a[0].c_str(), a[1].c_str(), 0), r);
}
bool cmd_connect(const Args& a, std::string* r) {
  BD_ADDR addr;
  if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(r, "bd_addr");
  return result(BTA_BusAppConnect(kAppId, addr), r);
}
bool cmd_duration(const Args& a, std::string* r, UINT8 (*fn)(UINT8, UINT16)) {
  unsigned long d = 0;
  if (a.empty() || !parse_uint(a[0], &d)) return arg_fail(r, "duration");
  return result(fn(kAppId, UINT16(d)), r);
}
bool cmd_access(const Args& a, std::string* r) {
  if (a.empty()) return arg_fail(r, "allow|deny|hold");
  g_access = a[0] == "deny" ? Access::kDeny : a[0] == "hold" ? Access::kHold : Access::kAllow;
  return true;
}

const Registrar kBtaBusApp({
    {"bus_register", "<app name> <folder>", cmd_register},
    {"bus_server", "", [](const Args&, std::string* r) { return result(BTA_BusAppEnableServer(kAppId), r); }},
    {"bus_server_off", "", [](const Args&, std::string* r) { return result(BTA_BusAppDisableServer(kAppId), r); }},
    {"bus_connect", "<bd_addr>", cmd_connect},
    {"bus_active", "<seconds>", [](const Args& a, std::string* r) { return cmd_duration(a, r, BTA_BusAppActiveConnect); }},
    {"bus_find", "<seconds>", [](const Args& a, std::string* r) { return cmd_duration(a, r, BTA_BusAppFindDevices); }},
    {"bus_send", "<path>",
     [](const Args& a, std::string* r) {
       if (a.empty()) return arg_fail(r, "path");
       return result(BTA_BusAppSendObject(kAppId, 0xFF, a[0].c_str()), r);
     }},
    {"bus_disc", "", [](const Args&, std::string* r) { return result(BTA_BusAppDisconnect(kAppId), r); }},
    {"bus_dereg", "", [](const Args&, std::string* r) { return result(BTA_BusAppDeregister(kAppId), r); }},
    {"bus_access", "allow|deny|hold", cmd_access},
    {"bus_grant", "0|1",
     [](const Args& a, std::string* r) {
       if (a.empty()) return arg_fail(r, "0|1");
       return result(BTA_BusAppAccessRsp(kAppId, a[0] == "0" ? 0 : 1), r);
     }},
    {"bus_state", "", [](const Args&, std::string* r) {
       *r = std::to_string(bta_busapp_state());
       return true;
     }},
});

}  // namespace
}  // namespace kvl_peer
