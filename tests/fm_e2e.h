// The FM receiver of a whole stack (kvl_stack_peer) on the simulated
// controller's FM chip: the fixture of the FM end-to-end tests. Each test
// ends with the simulator's violation counters (the fixture's teardown).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "two_peers.h"

namespace fm_e2e {

using kvl_peer::TwoPeers;

struct Access {
  long ms;
  std::string what;  // "reg:r|w:data"
};

class FmE2e : public TwoPeers {
 protected:
  // Only stack a runs: the FM receiver needs no second host.
  void SetUp() override {
    kvlsim::SimOptions o = kvl_peer::two_stack_air(root_, {}, a_settings_, "");
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    a_ = std::make_unique<kvl_peer::StackPeer>(root_.path() + "/a", "a", peer_trace_level_);
    ASSERT_TRUE(a_->Start(&err)) << err;
    ASSERT_TRUE(sim_->Ok("fm-station 8900 rssi=-45 pi=0x1234")) << diag();
    ASSERT_TRUE(sim_->Ok("fm-station 9810 rssi=-50 pi=0x2345")) << diag();
  }
  std::vector<Access> accesses() {
    std::vector<Access> out;
    std::istringstream in(sim_->Command("fm-accesses"));
    std::string w;
    in >> w;  // ok
    while (in >> w) {
      size_t c = w.find(':');
      out.push_back({std::stol(w.substr(0, c)), w.substr(c + 1)});
    }
    sim_->Ok("fm-accesses clear");
    return out;
  }
  static std::vector<std::string> whats(const std::vector<Access>& a) {
    std::vector<std::string> out;
    for (auto& x : a) out.push_back(x.what);
    return out;
  }
  // Runs one request and returns its callback line.
  std::string request(const std::string& cmd, const std::string& evt) {
    EXPECT_TRUE(a_->Ok(cmd)) << diag();
    return a_->WaitEvent("fm " + evt + " ", std::chrono::seconds(30));
  }
  void enable(const std::string& mask) {
    ASSERT_EQ("fm 0 0 0 0 0", request("fm enable " + mask, "0")) << diag();
  }
  // The next n events that start with prefix, in order.
  std::vector<std::string> events(const std::string& prefix, size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) {
      std::string e = a_->WaitEvent(prefix, std::chrono::seconds(25));
      if (e.empty()) break;
      out.push_back(e);
    }
    return out;
  }
  std::string diag() { return a_->Diagnostics(); }
  std::vector<std::string> a_settings_;
};

// The same on the oldest chip variant, which lacks the search-boundary and
// scan-step registers.
class FmOldChipE2e : public FmE2e {
 protected:
  void SetUp() override {
    a_settings_ = {"lmp_subversion=0x4103"};
    FmE2e::SetUp();
  }
};

}  // namespace fm_e2e
