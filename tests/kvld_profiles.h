// Waiting, as the framework would, until kvld's profile modules have
// started on the simulated controller.
#pragma once

#include <chrono>
#include <string>

#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"

namespace kvl_e2e {

// kvld hides the handset when its profile modules start: discoverability,
// then connectability, each written off with a Write Scan Enable (a mode
// the framework asked for before is applied instead). Tests that read the
// controller's scan state wait for both writes first.
inline bool wait_profiles_started(kvlsim::SimProcess& sim, size_t controller = 0,
                                  std::chrono::seconds within = std::chrono::seconds(60)) {
  return kvl_test::wait_for(
      [&] {
        int n = 0;
        for (const std::string& w : kvl_test::split_words(sim.Command("commands", controller)))
          n += w.rfind("1a0c", 0) == 0;  // Write Scan Enable, opcode bytes as sent
        return n >= 2;
      },
      within);
}

}  // namespace kvl_e2e
