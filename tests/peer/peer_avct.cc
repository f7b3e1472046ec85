// AVCTP browsing commands of kvl_stack_peer, on the raw AVCTP connections
// of avct_open (peer_avrc.cc): a connection asks for a browsing channel as
// initiator or acceptor, lets it go, and reads the browsing channel's peer
// MTU. Browsing messages go with "avct_send ... br"; what arrives is
// reported as "EVT avct_bmsg", the channel's events as "EVT avct_ctrl".
#include <string>

#include "peer_commands.h"
#include "stack/avct/avct_api.h"

namespace kvl_peer {
namespace {

bool handle_arg(const Args& a, UINT8* h, std::string* reply) {
  unsigned long v = 0;
  if (!arg_num(a, 0, 0xFF, &v, reply)) return false;
  *h = static_cast<UINT8>(v);
  return true;
}

bool result(UINT16 r, std::string* reply) {
  if (r != AVCT_SUCCESS) return arg_fail(reply, "result " + std::to_string(r));
  return true;
}

// avct_browse <handle> int|acp
bool cmd_browse(const Args& a, std::string* reply) {
  UINT8 h = 0;
  if (!handle_arg(a, &h, reply)) return false;
  if (a.size() < 2 || (a[1] != "int" && a[1] != "acp")) return arg_fail(reply, "int or acp");
  return result(AVCT_CreateBrowse(h, a[1] == "int" ? AVCT_INT : AVCT_ACP), reply);
}

bool cmd_unbrowse(const Args& a, std::string* reply) {
  UINT8 h = 0;
  return handle_arg(a, &h, reply) && result(AVCT_RemoveBrowse(h), reply);
}

bool cmd_bmtu(const Args& a, std::string* reply) {
  UINT8 h = 0;
  if (!handle_arg(a, &h, reply)) return false;
  *reply = std::to_string(AVCT_GetBrowseMtu(h));
  return true;
}

const Registrar kAvct({{"avct_browse", "<handle> int|acp", cmd_browse},
                       {"avct_unbrowse", "<handle>", cmd_unbrowse},
                       {"avct_bmtu", "<handle>", cmd_bmtu}});

}  // namespace
}  // namespace kvl_peer
