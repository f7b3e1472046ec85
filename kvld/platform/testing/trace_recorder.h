// For tests of the code that calls the decoders and the capture writer:
// linked into a test in place of them, it records every call.
#pragma once

#include <string>
#include <vector>

namespace kvl_test {
struct TraceRecorder {
  static std::vector<std::string>& calls();
  // What DispBtSnoopOpen and DispBtSnoopClose answer.
  static bool& open_result();
  static bool& close_result();
};
}  // namespace kvl_test
