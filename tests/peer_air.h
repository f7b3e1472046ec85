// The simulated air of the two-daemon tests: one kvlsim with a controller
// and a device root per kvl_stack_peer daemon (its address the daemon's
// property, as on a handset), then the scripted remotes of the scenario.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "stack_peer.h"

namespace kvl_peer {

struct DaemonSpec {
  std::string name;                   // its root's folder and log names
  std::string mac;                    // 12 hex digits, most significant first
  std::vector<std::string> settings;  // its controller's kvlsim settings ("features=...")
};

class PeerAir {
 public:
  // remotes: "[remote]" sections of the scenario, after the daemons' controllers.
  bool Start(kvl_test::TempDeviceRoot& root, const std::vector<DaemonSpec>& daemons,
             const std::string& remotes, std::string* err) {
    kvlsim::SimOptions o;
    o.work_dir = root.path();
    o.controllers.resize(daemons.size());
    std::string scenario;
    for (size_t i = 0; i < daemons.size(); ++i) {
      const DaemonSpec& d = daemons[i];
      root.write(d.name + "/sys/power/wake_lock", "");
      root.write(d.name + "/sys/power/wake_unlock", "");
      root.write(d.name + "/data/property/service.zntv.bt.mac", d.mac);
      o.controllers[i].root = root.path() + "/" + d.name;
      o.controllers[i].settings = d.settings;
      scenario += "[controller]\n";
    }
    if (!remotes.empty()) {
      o.scenario = root.path() + "/scenario";
      std::ofstream(o.scenario) << scenario << remotes;
    }
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    if (!sim_->Start(err)) return false;
    for (const DaemonSpec& d : daemons) {
      peers_.push_back(std::make_unique<StackPeer>(root.path() + "/" + d.name, d.name));
      if (!peers_.back()->Start(err)) return false;
    }
    return true;
  }
  // Stops the daemons (each must exit cleanly), then the simulator.
  void Stop() {
    for (auto& p : peers_) {
      bool ok = p->Stop();
      EXPECT_TRUE(ok) << p->Diagnostics();
    }
    peers_.clear();
    if (sim_) sim_->Stop();
  }

  StackPeer& peer(size_t i) { return *peers_.at(i); }
  kvlsim::SimProcess& sim() { return *sim_; }
  std::string Diagnostics() {
    std::string d;
    for (auto& p : peers_) d += p->Diagnostics();
    return d;
  }
  // The host commands controller i received, in order: lower-case hex of
  // opcode (little-endian), length and parameters, as "0f0404...".
  std::vector<std::string> Commands(size_t i) {
    std::string s = sim_->Command("commands", i);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::vector<std::string> w = kvl_test::split_words(s);
    if (!w.empty()) w.erase(w.begin());  // "ok"
    return w;
  }
  // Those of one opcode ("0f04").
  std::vector<std::string> Commands(size_t i, const std::string& opcode) {
    std::vector<std::string> all = Commands(i), out;
    for (auto& c : all)
      if (c.rfind(opcode, 0) == 0) out.push_back(c);
    return out;
  }

 private:
  std::unique_ptr<kvlsim::SimProcess> sim_;
  std::vector<std::unique_ptr<StackPeer>> peers_;
};

}  // namespace kvl_peer
