// The application layer's device-manager search through kvl_stack_peer:
// an inquiry, the names and the services the search asks for, as the
// search callback reports them:
//   EVT dm_search inq_res <bd_addr>
//   EVT dm_search inq_cmpl <num_resps>
//   EVT dm_search disc_res <bd_addr> <services hex> <result> <name...>
//   EVT dm_search cmpl
//   EVT dm_search cancel_cmpl
// Services are the search's service mask (hex).
#include <cstdio>
#include <string>

#include "peer_commands.h"
#include "bta/dm/bta_dm_api.h"
#include "bta/dm/bta_dm_int.h"
#include "platform/gki/gki.h"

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

const Registrar reg({
    {"dm_search", "<services hex> [<duration>]", cmd_dm_search},
});

}  // namespace
}  // namespace kvl_peer
