// Argument and reply helpers the command files of kvl_stack_peer share.
#pragma once

#include <cstdio>
#include <string>

#include "peer_commands.h"
#include "stack/btm/btm_api.h"

namespace kvl_peer {

// "0x%02x": statuses, reasons and handles in replies and events.
inline std::string hex(unsigned v) {
  char b[12];
  std::snprintf(b, sizeof b, "0x%02x", v);
  return b;
}
// Sets the reason and fails the command.
inline bool fail(std::string* reply, const std::string& why) {
  *reply = why;
  return false;
}
// A device-manager status as the reply: true for success or started.
inline bool status_reply(tBTM_STATUS st, std::string* reply) {
  *reply = "status " + hex(st);
  return st == BTM_SUCCESS || st == BTM_CMD_STARTED;
}
// Argument i as an address.
inline bool addr_arg(const Args& a, size_t i, BD_ADDR out, std::string* reply) {
  if (i >= a.size() || !parse_bd_addr(a[i], out)) return fail(reply, "bad or missing bd_addr");
  return true;
}

}  // namespace kvl_peer
