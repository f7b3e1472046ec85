// Dial-up command of kvl_stack_peer, beside the data gateway's:
//   dun_open <bd_addr>          opens the peer's "Dial-up Networking"
//                               service (a name with a blank)
#include <cstring>

#include "bta/dg/bta_dg_api.h"
#include "peer_commands.h"

namespace kvl_peer {
namespace {

bool cmd_dun_open(const Args& a, std::string* reply) {
  UINT8 addr[6];
  if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
  BTA_DgOpen(addr, BTA_DUN_SERVICE_ID, 0, "Dial-up Networking", 2);
  return true;
}

const Registrar kDun({{"dun_open", "<bd_addr>", cmd_dun_open}});

}  // namespace
}  // namespace kvl_peer
