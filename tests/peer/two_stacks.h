// The set-up of two kvl_stack_peer daemons on one simulated air: device
// roots "a" and "b" under one temporary root, each with the wake-lock
// files and its address property (02:4B:56:00:00:0A and ...:0B), and the
// simulator's options for two controllers on those roots.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"

namespace kvl_peer {

// b_settings and a_settings are scenario keys of controllers b and a
// ("key=value"); remotes are "[remote]" sections of the scenario (devices
// the simulator plays).
inline kvlsim::SimOptions two_stack_air(const kvl_test::TempDeviceRoot& root,
                                        std::vector<std::string> b_settings = {},
                                        std::vector<std::string> a_settings = {},
                                        const std::string& remotes = "") {
  for (auto [d, mac] : {std::pair{"a", "024B5600000A"}, std::pair{"b", "024B5600000B"}}) {
    root.write(std::string(d) + "/sys/power/wake_lock", "");
    root.write(std::string(d) + "/sys/power/wake_unlock", "");
    root.write(std::string(d) + "/data/property/service.zntv.bt.mac", mac);
  }
  kvlsim::SimOptions o;
  o.work_dir = root.path();
  o.controllers.resize(2);
  o.controllers[0].root = root.path() + "/a";
  o.controllers[1].root = root.path() + "/b";
  o.controllers[0].settings = std::move(a_settings);
  o.controllers[1].settings = std::move(b_settings);
  if (!remotes.empty()) {
    o.scenario = root.path() + "/scenario";
    root.write("scenario", "[controller]\n[controller]\n" + remotes);
  }
  return o;
}

// A third controller on the same air for a daemon c: device root "c"
// (address 02:4B:56:00:00:0C) with its files; settings as for a and b.
inline void add_third_stack(const kvl_test::TempDeviceRoot& root, kvlsim::SimOptions& o,
                            std::vector<std::string> settings = {}) {
  root.write("c/sys/power/wake_lock", "");
  root.write("c/sys/power/wake_unlock", "");
  root.write("c/data/property/service.zntv.bt.mac", "024B5600000C");
  o.controllers.resize(3);
  o.controllers[2].root = root.path() + "/c";
  o.controllers[2].settings = std::move(settings);
}

// Word n (0 first) of an event line, "" past the end.
inline std::string word(const std::string& line, size_t n) {
  std::vector<std::string> w = kvl_test::split_words(line);
  return n < w.size() ? w[n] : "";
}

}  // namespace kvl_peer
