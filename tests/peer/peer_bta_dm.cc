// The application layer's device-manager search through kvl_stack_peer:
// an inquiry, the names and the services the search asks for, as the
// search callback reports them:
//   EVT dm_search inq_res <bd_addr>
//   EVT dm_search inq_cmpl <num_resps>
//   EVT dm_search disc_res <bd_addr> <services hex> <result> <name...>
//   EVT dm_search cmpl
//   EVT dm_search cancel_cmpl
// Services are the search's service mask (hex).
//
// dm_sec_client makes the application layer's device manager the stack's
// security client (in place of peer_sec.cc's callbacks) with this console
// as its client, answering as a user told in advance would:
//   EVT dm_sec pin_req <bd_addr> <name...>
//   EVT dm_sec cfm_req <bd_addr> <num_val> <just_works 0|1> <name...>
//   EVT dm_sec key_notif <bd_addr>               (the passkey stays inside)
//   EVT dm_sec authorize <bd_addr> <service>
//   EVT dm_sec auth_cmpl <bd_addr> <success> <key_present> <key_type> <fail_reason>
//   EVT dm_sec amp_key <bd_addr> <key_type>
//   EVT dm_sec bond_cancel <result>
//   EVT dm_sec event <n>                         (any other)
// No key leaves the console.
#include <cstdio>
#include <cstring>
#include <string>

#include "peer_commands.h"
#include "bta/dm/bta_dm_api.h"
#include "bta/dm/bta_dm_int.h"
#include "platform/gki/gki.h"
#include "stack/btm/btm_sec_api.h"

namespace kvl_peer {
namespace {

void on_search(tBTA_DM_SEARCH_EVT event, tBTA_DM_SEARCH* p) {
  switch (event) {
    case BTA_DM_INQ_RES_EVT:
      emit("dm_search inq_res " + bd_addr_text(p->inq_res.bd_addr));
      break;
    case BTA_DM_INQ_CMPL_EVT:
      emit("dm_search inq_cmpl " + std::to_string(p->inq_cmpl.num_resps));
      break;
    case BTA_DM_DISC_RES_EVT: {
      char m[12];
      std::snprintf(m, sizeof m, "%08x", unsigned(p->disc_res.services));
      emit("dm_search disc_res " + bd_addr_text(p->disc_res.bd_addr) + " " + m + " " +
           std::to_string(p->disc_res.result) + " " + p->disc_res.bd_name);
      if (p->disc_res.p_raw_data) GKI_freebuf(p->disc_res.p_raw_data);
      break;
    }
    case BTA_DM_DISC_CMPL_EVT:
      emit("dm_search cmpl");
      break;
    case BTA_DM_SEARCH_CANCEL_CMPL_EVT:
      emit("dm_search cancel_cmpl");
      break;
    default:
      emit("dm_search event " + std::to_string(event));
      break;
  }
}

// dm_search <services hex> [<duration 1..48>]
bool cmd_dm_search(const Args& a, std::string* reply) {
  if (a.empty() || a.size() > 2) return arg_fail(reply, "want <services> [<duration>]");
  unsigned long services = 0, duration = 4;
  if (!parse_uint("0x" + a[0], &services) || services > 0xFFFFFFFFul) return arg_fail(reply, "bad services " + a[0]);
  if (a.size() == 2 && (!arg_num(a, 1, 48, &duration, reply) || duration == 0)) return arg_fail(reply, "bad duration");
  tBTM_INQ_PARMS parms{};
  parms.mode = BTM_GENERAL_INQUIRY;
  parms.duration = UINT8(duration);
  BTA_DmSearch(&parms, tBTA_SVC_MASK(services), on_search);
  return true;
}

// The user's answers to the device manager's requests.
struct DmUser {
  bool pin_accept = false;
  std::string pin;
  bool confirm = false;
  UINT8 authorize = BTA_DM_AUTH_FAIL;
};
DmUser g_dm_user;

std::string dm_name(const char* n) { return std::string(n, strnlen(n, BTA_DM_NAME_LEN)); }

void on_dm_sec(tBTA_DM_SEC_EVT event, tBTA_DM_SEC* p) {
  switch (event) {
    case BTA_DM_PIN_REQ_EVT:
      emit("dm_sec pin_req " + bd_addr_text(p->pin_req.bd_addr) + " " + dm_name(p->pin_req.bd_name));
      BTA_DmPinReply(p->pin_req.bd_addr, g_dm_user.pin_accept, UINT8(g_dm_user.pin.size()),
                     reinterpret_cast<const UINT8*>(g_dm_user.pin.data()));
      break;
    case BTA_DM_SP_CFM_REQ_EVT:
      emit("dm_sec cfm_req " + bd_addr_text(p->cfm_req.bd_addr) + " " + std::to_string(p->cfm_req.num_val) + " " +
           std::to_string(int(p->cfm_req.just_works)) + " " + dm_name(p->cfm_req.bd_name));
      BTA_DmConfirm(p->cfm_req.bd_addr, g_dm_user.confirm);
      break;
    case BTA_DM_SP_KEY_NOTIF_EVT:
      emit("dm_sec key_notif " + bd_addr_text(p->key_notif.bd_addr));
      break;
    case BTA_DM_AUTHORIZE_EVT:
      emit("dm_sec authorize " + bd_addr_text(p->authorize.bd_addr) + " " + std::to_string(p->authorize.service));
      BTA_DmAuthorizeReply(p->authorize.bd_addr, p->authorize.service, g_dm_user.authorize);
      break;
    case BTA_DM_AUTH_CMPL_EVT:
      emit("dm_sec auth_cmpl " + bd_addr_text(p->auth_cmpl.bd_addr) + " " + std::to_string(int(p->auth_cmpl.success)) +
           " " + std::to_string(int(p->auth_cmpl.key_present)) + " " + std::to_string(p->auth_cmpl.key_type) + " " +
           std::to_string(p->auth_cmpl.fail_reason));
      break;
    case BTA_DM_AMP_KEY_EVT:
      emit("dm_sec amp_key " + bd_addr_text(p->amp_key.bd_addr) + " " + std::to_string(p->amp_key.key_type));
      break;
    case BTA_DM_BOND_CANCEL_CMPL_EVT:
      emit("dm_sec bond_cancel " + std::to_string(p->bond_cancel_cmpl.result));
      break;
    default:
      emit("dm_sec event " + std::to_string(event));
      break;
  }
}

// dm_sec_client <pin>|reject accept|reject perm|temp|fail
bool cmd_dm_sec_client(const Args& a, std::string* reply) {
  if (a.size() != 3) return arg_fail(reply, "want <pin>|reject accept|reject perm|temp|fail");
  DmUser u;
  if (a[0] != "reject") {
    if (a[0].empty() || a[0].size() > BTM_PIN_CODE_LEN) return arg_fail(reply, "a PIN has 1 to 16 characters");
    u.pin_accept = true;
    u.pin = a[0];
  }
  if (a[1] != "accept" && a[1] != "reject") return arg_fail(reply, "want accept or reject");
  u.confirm = a[1] == "accept";
  if (a[2] == "perm") u.authorize = BTA_DM_AUTH_PERM;
  else if (a[2] == "temp") u.authorize = BTA_DM_AUTH_TEMP;
  else if (a[2] != "fail") return arg_fail(reply, "want perm, temp or fail");
  g_dm_user = u;
  bta_dm_cb.p_sec_cback = on_dm_sec;
  BTM_SecRegister(&bta_security);
  return true;
}

// dm_bond <bd_addr>: bonding through the application layer.
bool cmd_dm_bond(const Args& a, std::string* reply) {
  unsigned char bda[6];
  if (a.size() != 1 || !parse_bd_addr(a[0], bda)) return arg_fail(reply, "want <bd_addr>");
  BTA_DmBond(bda);
  return true;
}

const Registrar reg({
    {"dm_search", "<services hex> [<duration>]", cmd_dm_search},
    {"dm_sec_client", "<pin>|reject accept|reject perm|temp|fail", cmd_dm_sec_client},
    {"dm_bond", "<bd_addr>", cmd_dm_bond},
});

}  // namespace
}  // namespace kvl_peer
