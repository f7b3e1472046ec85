// Test helper: holds the controller's command credits at 0 so that every
// command built stays on the command queue, where a test reads it back
// with its completion callback and answers it.
#pragma once

#include <string>
#include <vector>

#include "platform/gki/gki.h"
#include "stack/btm/btm_api.h"

namespace kvl_test {

struct SentCmd {
  UINT16 opcode;
  std::vector<UINT8> params;
  tBTM_CMPL_CB* cback;
  std::string hex() const;  // opcode (little-endian), length, parameters
};

class CmdCapture {
 public:
  CmdCapture();  // kernel and command flow reset, credits 0
  ~CmdCapture();
  std::vector<SentCmd> take();
  // Answers a vendor command: status first, then the rest.
  static void complete(const SentCmd& c, std::vector<UINT8> ret);
};

}  // namespace kvl_test
