// SIM access server module commands of kvl_stack_peer: the module with a
// recording client, and the platform's card answered by the test through
// the call-ins. (The car kit's side is peer_sap.cc's raw client port.)
// It reports:
//   EVT sc <event> [<bd_addr> | <status>]   the client callback: 0 <status>, 1 <bd_addr>, 2, 3
//   EVT sc_co <call-out>                    sim_open, sim_close, sim_on, sim_off, sim_reset, atr
//   EVT sc_apdu <hex> <max_msg_size>        the APDU call-out
#include <string>
#include <vector>

#include "bta/sap/bta_sc_api.h"
#include "peer_commands.h"
#include "stack/btm/btm_sec_api.h"

namespace kvl_peer {
namespace {

void on_sc(tBTA_SC_EVT event, tBTA_SC* p) {
  std::string line = "sc " + std::to_string(event);
  if (event == BTA_SC_ENABLE_EVT && p) line += " " + std::to_string(p->enable.status);
  if (event == BTA_SC_OPEN_EVT && p) line += " " + bd_addr_text(p->open.bd_addr);
  emit(line);
}
void co_event(const char* name) {
  std::string s = name;
  const std::string prefix = "bta_sc_co_";
  emit("sc_co " + (s.rfind(prefix, 0) == 0 ? s.substr(prefix.size()) : s));
}
void co_apdu(const UINT8* p, UINT16 len, UINT16 max) { emit("sc_apdu " + hex_text(p, len) + " " + std::to_string(max)); }
const tBTA_SC_CO_HOOKS kHooks = {co_event, co_apdu};

// sc_enable <min_msg_size> <max_msg_size>
bool cmd_enable(const Args& a, std::string* reply) {
  unsigned long min, max;
  if (!arg_num(a, 0, 0xFFFF, &min, reply) || !arg_num(a, 1, 0xFFFF, &max, reply)) return false;
  bta_sc_co_set_hooks(&kHooks);
  BTM_SetSecurityLevel(FALSE, "RFCOMM", 80, 0, 0x0003, 0, 0);
  BTA_ScEnable(0, "SIM Access", 1, 0, UINT16(min), UINT16(max), on_sc);
  return true;
}

// sc_ci <on|off|reset|atr|apdu> <status> [hex]: the platform's answer.
bool cmd_ci(const Args& a, std::string* reply) {
  unsigned long st;
  std::vector<UINT8> bytes;
  if (a.empty() || !arg_num(a, 1, 0xFFFF, &st, reply)) return arg_fail(reply, "sc_ci <call-in> <status> [hex]");
  if (a.size() > 2 && !parse_hex(a[2], &bytes)) return arg_fail(reply, "bad hex");
  const UINT16 s = UINT16(st);
  if (a[0] == "on")
    bta_sc_ci_sim_on(s);
  else if (a[0] == "off")
    bta_sc_ci_sim_off(s);
  else if (a[0] == "reset")
    bta_sc_ci_sim_reset(s);
  else if (a[0] == "atr")
    bta_sc_ci_atr(s, bytes.data(), UINT16(bytes.size()));
  else if (a[0] == "apdu")
    bta_sc_ci_apdu(s, bytes.data(), UINT16(bytes.size()));
  else
    return arg_fail(reply, "unknown call-in " + a[0]);
  return true;
}

// sc_card <status>: the card's status changed.
bool cmd_card(const Args& a, std::string* reply) {
  unsigned long st;
  if (!arg_num(a, 0, 0xFF, &st, reply)) return false;
  BTA_ScCardStatus(UINT8(st));
  return true;
}

const Registrar kSc({{"sc_enable", "<min_msg_size> <max_msg_size>", cmd_enable},
                     {"sc_ci", "<on|off|reset|atr|apdu> <status> [hex]", cmd_ci},
                     {"sc_card", "<status>", cmd_card}});

}  // namespace
}  // namespace kvl_peer
