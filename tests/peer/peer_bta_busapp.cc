// Picture-sharing commands of kvl_stack_peer: the console plays the
// sharing application's glue (application id 31). Pushes from the peer
// are answered as `bus_access` says (allow, deny, or hold for `bus_grant`).
// Reports:
//   EVT bus ready | search_start | found <addr> <name> | search_comp
//   EVT bus connecting <addr> | connected <addr> | disconnected
//   EVT bus sent <name> <status> | rcvd <name> | error <reason>
//   EVT bus app_data <len> | access <name> <path>
// The console's device manager leaves the controller's extended inquiry
// response alone (the console owns the stack's callbacks), so `bus_eir`
// writes one: the local name and the manufacturer element the device
// manager holds for the service.
#include <unistd.h>

#include <string>

#include <cstring>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/busapp/bta_busapp_api.h"
#include "bta/dm/bta_dm_int.h"
#include "peer_commands.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_int.h"
#include "stack/hci/hcidefs.h"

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

constexpr UINT8 kEirName = 0x09, kEirManufacturer = 0xFF;

bool cmd_eir(const Args&, std::string* r) {
  const UINT8* z = bta_dm_cb.p_zntv_spec;
  if (z == nullptr || z[0] < 3) return arg_fail(r, "nothing advertised");
  char* name = nullptr;
  if (BTM_ReadLocalDeviceName(&name) != BTM_SUCCESS) name = nullptr;
  auto* p_buf = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_2));
  if (p_buf == nullptr) return arg_fail(r, "no buffer");
  *p_buf = BT_HDR{0, 0, 0, 0};
  UINT8* eir = bt_hdr_data(p_buf) + HCI_CMD_PREAMBLE_SIZE + 1;
  std::memset(eir, 0, HCI_EXT_INQ_RESPONSE_LEN);
  kvl::ByteWriter w(eir, HCI_EXT_INQ_RESPONSE_LEN);
  const size_t nl = name ? strnlen(name, 32) : 0;
  w.u8(UINT8(nl + 1)).u8(kEirName).bytes(reinterpret_cast<const UINT8*>(name), nl);
  w.u8(UINT8(z[0] + 3)).u8(kEirManufacturer).u16le(bta_dm_eir_company_id).bytes(z + 1, z[0]);
  if (!w.ok()) {
    GKI_freebuf(p_buf);
    return arg_fail(r, "too long");
  }
  return BTM_WriteEIR(p_buf) == BTM_SUCCESS || arg_fail(r, "not written");
}

const Registrar kBtaBusApp({
    {"bus_eir", "", cmd_eir},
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
