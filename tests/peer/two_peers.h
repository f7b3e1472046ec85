// The fixture of the two-daemon tests: one kvlsim with two controllers
// of one air, one device root each (wake-lock files and the address
// property, as on a handset), and a kvl_stack_peer on each; scripted
// remotes may share the air.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "stack_peer.h"
#include "two_stacks.h"

namespace kvl_peer {

class TwoPeers : public ::testing::Test {
 protected:
  static inline const std::string kAddrA = "02:4B:56:00:00:0A";
  static inline const std::string kAddrB = "02:4B:56:00:00:0B";

  void TearDown() override {
    bool a_ok = !a_ || a_->Stop();
    bool b_ok = !b_ || b_->Stop();
    EXPECT_TRUE(a_ok) << a_->Diagnostics();
    EXPECT_TRUE(b_ok) << b_->Diagnostics();
    if (sim_) {
      EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
      sim_->Stop();
    }
  }
  // Starts the simulator and both daemons; b_settings and a_settings are
  // scenario keys of controllers b and a ("key=value"); remotes are
  // "[remote]" sections of the scenario (devices the simulator plays).
  void StartPeers(std::vector<std::string> b_settings = {}, std::vector<std::string> a_settings = {},
                  const std::string& remotes = "") {
    kvlsim::SimOptions o = two_stack_air(root_, std::move(b_settings), std::move(a_settings), remotes);
    o.controllers[0].btsnoop = capture_a_;
    if (sim_options_) sim_options_(o);
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    a_ = std::make_unique<StackPeer>(root_.path() + "/a", "a", peer_trace_level_);
    b_ = std::make_unique<StackPeer>(root_.path() + "/b", "b", peer_trace_level_);
    ASSERT_TRUE(a_->Start(&err)) << err;
    ASSERT_TRUE(b_->Start(&err)) << err;
  }
  // The host commands controller i (0 a, 1 b) received, in order, each the
  // lower-case hex of opcode (little-endian), length and parameters, as
  // "0f0404..."; with an opcode ("0f04") only those.
  std::vector<std::string> Commands(size_t i, const std::string& opcode = "") {
    std::vector<std::string> out;
    for (const std::string& w : sim_->Commands(i))
      if (w.rfind(opcode, 0) == 0) out.push_back(w);
    return out;
  }
  std::string diag() { return a_->Diagnostics() + b_->Diagnostics(); }
  // The link a-b goes and both stacks forget their bond.
  void ForgetBond() {
    a_->Do("disconnect " + kAddrB);
    ASSERT_FALSE(a_->WaitEvent("acl_down " + kAddrB).empty()) << diag();
    ASSERT_FALSE(b_->WaitEvent("acl_down " + kAddrA).empty()) << diag();
    a_->Do("sec_delete " + kAddrB);
    b_->Do("sec_delete " + kAddrA);
  }
  // A opens a channel to B's PSM and both configure it; returns the two
  // CIDs once both sides report it open in the mode given.
  bool OpenChannel(const std::string& psm, const std::string& mode, std::string* at_a, std::string* at_b) {
    if (!a_->Ok("l2c_connect " + kAddrB + " " + psm, at_a)) return false;
    std::string ind = b_->WaitEvent("l2c_connect_ind ");
    if (ind.empty() || word(ind, 2) != psm) return false;
    *at_b = word(ind, 1);
    if (a_->WaitEvent("l2c_connect_cfm " + *at_a + " 0x00").empty()) return false;
    if (!a_->Ok("l2c_config " + *at_a) || !b_->Ok("l2c_config " + *at_b)) return false;
    return a_->WaitEvent("l2c_open " + *at_a) == "l2c_open " + *at_a + " " + mode &&
           b_->WaitEvent("l2c_open " + *at_b) == "l2c_open " + *at_b + " " + mode;
  }
  // Waits until the controller of a (0) or b (1) scans as mask asks (1
  // inquiry scan, 2 page scan): a daemon's visibility command returns
  // before its controller has taken it.
  bool WaitScan(size_t controller, int mask) {
    return kvl_test::wait_for([&] {
      std::string v = sim_->Status(controller)["scan"];
      return !v.empty() && (std::stoi(v) & mask) == mask;
    });
  }

  // Waits until p's security record of the peer at address other holds
  // every bit of flags (authenticated 0x02, encrypted 0x04): each side
  // takes the link as secured only once it has read its own events.
  bool WaitSecFlags(StackPeer* p, const std::string& other, unsigned long flags) {
    return kvl_test::wait_for([&] {
      std::string f;
      return p->Ok("sec_flags " + other, &f) && (std::stoul(f, nullptr, 16) & flags) == flags;
    });
  }

  // Waits until the link a-b is idle: neither stack has anything more to
  // send or answer on it (the AMP managers' discovery, which starts with
  // the link, included) and neither controller holds a packet of it or
  // owes a completion. A step that needs the link without traffic (a
  // low-power mode the test drives and checks) waits for this first:
  // data a stack must send takes a parked link out of park.
  bool WaitLinkQuiet() {
    auto quiet = [](StackPeer* p, const std::string& other) {
      std::string r;
      return p->Ok("link_quiet " + other, &r) && r == "quiet";
    };
    return kvl_test::wait_for([&] {
      if (!quiet(a_.get(), kAddrB) || !quiet(b_.get(), kAddrA)) return false;
      for (size_t c : {0, 1}) {
        auto s = sim_->Status(c);
        if (s["acl_in_use"] != "0" || s["completions_pending"] != "0") return false;
      }
      return quiet(a_.get(), kAddrB);
    });
  }

  kvl_test::TempDeviceRoot root_;
  // Set before StartPeers: a change to the simulator's options, and the
  // daemons' trace level (--trace; -1 leaves it).
  std::function<void(kvlsim::SimOptions&)> sim_options_;
  int peer_trace_level_ = -1;
  std::string capture_a_;  // btsnoop of a's UART when set before StartPeers
  std::unique_ptr<kvlsim::SimProcess> sim_;
  std::unique_ptr<StackPeer> a_, b_;
};

// The same, started before each test.
class TwoStackTest : public TwoPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeers()); }
};

// Both daemons with each controller's capture in the root (cap(0) a's,
// cap(1) b's), connectable and answering simple pairing yes; ready once
// b's controller page-scans.
class CapturedPeers : public TwoPeers {
 protected:
  void StartConnectable() {
    ASSERT_NO_FATAL_FAILURE(StartPeers({"btsnoop=" + cap(1)}, {"btsnoop=" + cap(0)}));
    for (StackPeer* p : {a_.get(), b_.get()}) {
      ASSERT_TRUE(p->Ok("set_connectable connectable")) << diag();
      ASSERT_TRUE(p->Ok("sec_confirm accept")) << diag();
    }
    // Both page scans on before either side pages: a page that reaches a
    // controller whose host has not yet turned page scan on ends in page
    // timeout (HCI 0x04, which L2CAP hands on as its connect result).
    for (size_t c : {0, 1}) ASSERT_TRUE(WaitScan(c, 2)) << diag();
  }
  std::string cap(int i) { return root_.path() + (i == 0 ? "/a.btsnoop" : "/b.btsnoop"); }
  // For a test that reads whole exchanges from these captures: neither
  // daemon's automatic switch moves a channel to AMP. It moves a channel
  // whose traffic outlasts its first one-second count, which an exchange
  // does on a loaded machine, and the rest of it is then on AMP.
  void KeepChannelsOnBrEdr() {
    for (StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("amp_auto_switch off")) << diag();
  }
  // Checks both controllers counted no wake-line or credit fault, then
  // stops both daemons and the simulator, so the captures are complete.
  void StopCounted() {
    for (size_t c : {0, 1}) {
      auto st = sim_->Status(c);
      EXPECT_EQ("0", st["wake_violations"]) << c;
      EXPECT_EQ("0", st["credit_violations"]) << c;
    }
    EXPECT_TRUE(a_->Stop()) << diag();
    EXPECT_TRUE(b_->Stop()) << diag();
    a_.reset();
    b_.reset();
    sim_->Stop();
    sim_.reset();
  }
};

}  // namespace kvl_peer
