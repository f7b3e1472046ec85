// Message access server commands of kvl_stack_peer: the application
// layer's message access server with the console as its message glue. The
// console's store has no messages; folder changes are reported. Every
// access is allowed except to a path holding "secret". `mse_start ...
// open` registers the instance's channel without authentication, for
// peers that do not pair.
// Reports:
//   EVT mse enable <status> | start <status> <instance> | stop <status> <instance>
//   EVT mse open <instance> <bd_addr> | close <status> <instance>
//   EVT mse access <oper> <path> | folder <path>
#include <cstring>
#include <string>

#include "bta/ma/bta_mse_int.h"
#include "peer_commands.h"
#include "stack/btm/btm_sec_api.h"

namespace kvl_peer {
namespace {

bool g_open = false;

void mse_cback(tBTA_MSE_EVT event, tBTA_MSE* p) {
  switch (event) {
    case BTA_MSE_ENABLE_EVT:
      emit("mse enable " + std::to_string(p->enable.status));
      break;
    case BTA_MSE_START_EVT:
    case BTA_MSE_STOP_EVT: {
      const std::string what = event == BTA_MSE_START_EVT ? "start " : "stop ";
      if (event == BTA_MSE_START_EVT && p->start.status == 0 && g_open)
        for (const tBTA_MSE_MA_INST_CB& i : bta_mse_cb.scb)
          if (i.in_use && i.mas_inst_id == p->start.mas_instance_id)
            BTM_SetSecurityLevel(FALSE, i.servicename, 44, 0, 3, BTM_SEC_PROTO_RFCOMM, i.scn);
      emit("mse " + what + std::to_string(p->start.status) + " " + std::to_string(p->start.mas_instance_id));
      break;
    }
    case BTA_MSE_MA_OPEN_EVT:
      emit("mse open " + std::to_string(p->ma_open.mas_instance_id) + " " + bd_addr_text(p->ma_open.bd_addr));
      break;
    case BTA_MSE_MA_CLOSE_EVT:
      emit("mse close " + std::to_string(p->ma_close.status) + " " + std::to_string(p->ma_close.mas_instance_id));
      break;
    case BTA_MSE_ACCESS_EVT: {
      const std::string path = p->access.p_path ? p->access.p_path : "";
      emit("mse access " + std::to_string(p->access.oper) + " " + path);
      BTA_MseAccessRsp(p->access.mas_session_id, p->access.oper,
                       path.find("secret") == std::string::npos ? BTA_MSE_ACCESS_ALLOW : BTA_MSE_ACCESS_FORBID,
                       nullptr);
      break;
    }
    default:
      break;
  }
}

void co_set_folder(UINT16, const char* path, UINT8) { emit(std::string("mse folder ") + path); }
const tBTA_MSE_CO_HOOKS kHooks = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, co_set_folder, nullptr};

// <instance id> <service name> <root path> [open]
bool cmd_start(const Args& a, std::string* reply) {
  unsigned long id = 0;
  if (a.size() < 3 || a.size() > 4 || !arg_num(a, 0, 0xFF, &id, reply) || (a.size() == 4 && a[3] != "open"))
    return arg_fail(reply, "usage");
  g_open = a.size() == 4;
  BTA_MseStart(UINT8(id), 0, a[1].c_str(), a[2].c_str(), BTA_MA_MSG_TYPE_SMS_GSM);
  return true;
}

bool cmd_scn(const Args& a, std::string* reply) {
  unsigned long id = 0;
  if (a.size() != 1 || !arg_num(a, 0, 0xFF, &id, reply)) return arg_fail(reply, "usage");
  for (const tBTA_MSE_MA_INST_CB& i : bta_mse_cb.scb)
    if (i.in_use && i.mas_inst_id == id) {
      *reply = std::to_string(i.scn);
      return true;
    }
  return arg_fail(reply, "no such instance");
}

const Registrar kBtaMa({{"mse_enable", "",
                         [](const Args&, std::string*) {
                           bta_mse_co_set_hooks(&kHooks);
                           BTA_MseEnable(mse_cback, 7);
                           return true;
                         }},
                        {"mse_disable", "", [](const Args&, std::string*) { BTA_MseDisable(); return true; }},
                        {"mse_start", "<instance id> <service name> <root path> [open]", cmd_start},
                        {"mse_stop", "<instance id>",
                         [](const Args& a, std::string* r) {
                           unsigned long id = 0;
                           if (a.size() != 1 || !arg_num(a, 0, 0xFF, &id, r)) return arg_fail(r, "usage");
                           BTA_MseStop(UINT8(id));
                           return true;
                         }},
                        {"mse_scn", "<instance id>", cmd_scn}});

}  // namespace
}  // namespace kvl_peer
