// The framework's side of the DTUN tunnel in tests that play it: method
// calls, and the yes a user gives to pairing and authorisation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "platform/util/byte_stream.h"

namespace kvl_e2e {

// One method call: its id, the parameter length, the parameters.
inline bool dtun_call(int dtun, uint16_t id, const std::vector<uint8_t>& params) {
  std::vector<uint8_t> rec(4);
  kvl::ByteWriter(rec).u16le(id).u16le(uint16_t(params.size()));
  rec.insert(rec.end(), params.begin(), params.end());
  return kvlif::send_frame(dtun, KVLIF_DTUN_METHOD_CALL, SUB_DTUN, rec);
}

// A device search, which the framework uses to learn that the daemon has
// done what it was asked before: the search's request reaches the
// daemon's stack task behind the requests made before it (and behind what
// those post there at once in turn), and its inquiry reaches the
// controller behind their commands, so DTUN_SIG_DM_DISCOVERY_COMPLETE,
// which the caller waits for, comes after all of them. The daemon answers
// a visibility mode with nothing, and tells nobody when a profile's
// module has started.
inline bool dtun_search(int dtun) { return dtun_call(dtun, DTUN_METHOD_DM_START_DISCOVERY, {}); }

// A visibility mode (0 to 3), then a search: at the search's end the
// controller scans as asked.
inline bool dtun_set_mode_then_search(int dtun, uint8_t mode) {
  return dtun_call(dtun, DTUN_METHOD_DM_SET_MODE, {mode}) && dtun_search(dtun);
}

// Answers yes to a numeric comparison or an authorisation request (this
// time only); true when the signal was one of them.
inline bool answer_yes(int dtun, uint16_t id, const std::vector<uint8_t>& params) {
  if (id == DTUN_SIG_DM_SSP_CFM_REQ && params.size() >= 6) {
    std::vector<uint8_t> reply(params.begin(), params.begin() + 6);
    reply.push_back(1);
    dtun_call(dtun, DTUN_METHOD_DM_SSP_CONFIRM_REPLY, reply);
    return true;
  }
  if (id == DTUN_SIG_DM_AUTHORIZE_REQ && params.size() >= 255) {
    // Sized once: GCC 12 at -O2 takes growing the vector for an overflow.
    std::vector<uint8_t> reply(8);
    std::copy(params.begin(), params.begin() + 6, reply.begin());
    reply[6] = params[254];  // the service
    reply[7] = 1;
    dtun_call(dtun, DTUN_METHOD_DM_AUTHORIZE_RSP, reply);
    return true;
  }
  return false;
}

}  // namespace kvl_e2e
