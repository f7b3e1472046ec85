// The two whole stacks of the AMP end-to-end tests, each a kvl_stack_peer
// process with its simulated AMP controller on the virtual 802.11 link,
// and what those tests share: pairing, channels, streams, the link's end,
// and the captures' faults.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace amp_e2e {

class AmpPlE2e : public kvl_peer::CapturedPeers {
 protected:
  // Polls a peer's link state until it starts with want (30 s at most
  // unless told).
  bool WaitState(kvl_peer::StackPeer* p, const std::string& want,
                 std::chrono::seconds at_most = std::chrono::seconds(30)) {
    return kvl_test::wait_for([&] { return p->Do("amp_pl_state").find("OK amp_pl_state " + want) == 0; }, at_most);
  }
  // Waits until p holds what it asked of peer's first controller: its
  // information (what "info") or its assoc ("assoc"). "found": the
  // discovery has found the controller.
  bool Knows(kvl_peer::StackPeer* p, const std::string& peer, const std::string& what) {
    return kvl_test::wait_for([&] {
      const std::string r = p->Do("amp_rc " + peer);
      if (r.rfind("OK amp_rc ", 0) != 0 || r == "OK amp_rc none") return false;
      const int state = std::stoi(r.substr(10));
      return what == "found" || (what == "info" && state >= 2 && state <= 4) || (what == "assoc" && state == 4);
    });
  }
  // Paired, a basic channel open (the A2MP discovery runs both ways) and
  // the AMP users registered with the criteria.
  void PairAndRegister(const std::string& criteria) {
    ASSERT_NO_FATAL_FAILURE(PairAndOpen());
    for (kvl_peer::StackPeer* p : {a_.get(), b_.get()})
      ASSERT_TRUE(p->Ok("amp_register 0x1003 " + criteria)) << diag();
  }
  // Polls a peer's channel until its state, sub-state and controller are
  // want ("3 0 1" on AMP, "5 0 0" on BR/EDR; 30 s at most unless told).
  bool ChanIs(kvl_peer::StackPeer* p, const std::string& cid, const std::string& want,
              std::chrono::seconds at_most = std::chrono::seconds(30)) {
    return kvl_test::wait_for(
        [&] { return p->Do("amp_chan " + cid).substr(0, 12 + want.size()) == "OK amp_chan " + want; }, at_most);
  }
  // SDUs of 512 bytes from a's channel to b's until *sdus were written
  // (from: those written before), as fast as a's stack takes them
  // (progress is told the number written so far and may raise *sdus), all
  // arriving once and in order.
  void Stream(const std::string& cid_a, const std::string& cid_b, int* sdus_p,
              const std::function<void(int)>& progress, int from = 0) {
    constexpr int kSdu = 512;
    const int& sdus = *sdus_p;
    int sent = from;
    while (sent < sdus) {
      ASSERT_NO_FATAL_FAILURE(progress(sent));
      const int n = std::min(16, sdus - sent);
      const std::string r = a_->Do("amp_send " + cid_a + " " + std::to_string(kSdu) + " " + std::to_string(n));
      if (r.rfind("OK", 0) == 0) {
        sent += n;
        continue;
      }
      // The rest waits until buffers come back or the congestion ends.
      const size_t at = r.find(" after ");
      ASSERT_NE(std::string::npos, at) << r << diag();
      sent += std::stoi(r.substr(at + 7));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string whole = "OK amp_rx " + std::to_string(kSdu * sdus) + " " + std::to_string(sdus) + " 0";
    std::string rx;
    for (int i = 0; i < 600 && rx != whole; ++i) {
      rx = b_->Do("amp_rx " + cid_b);
      if (rx != whole) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(whole, rx) << diag();
  }
  // a closes the channel; no fault counted; both captures decode with none.
  void DisconnectAndCheck(const std::string& cid_a, const std::string& cid_b) {
    ASSERT_TRUE(a_->Ok("amp_disconnect " + cid_a)) << diag();
    EXPECT_EQ("amp_disc_ind " + cid_b, b_->WaitEvent("amp_disc_ind ")) << diag();
    EXPECT_EQ("", sim_->Violations());
    ASSERT_NO_FATAL_FAILURE(StopCounted());
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      EXPECT_EQ("", Faults(i));
    }
  }
  // One side ends the link, both records go; no fault counted on either
  // controller, the AMP controllers' included (a key of the wrong length
  // among them); the stacks stop.
  void EndLinkAndStop(kvl_peer::StackPeer* by) {
    ASSERT_TRUE(by->Ok("amp_pl_disc")) << diag();
    EXPECT_TRUE(WaitState(a_.get(), "none")) << a_->Do("amp_pl_state") << diag();
    EXPECT_TRUE(WaitState(b_.get(), "none")) << b_->Do("amp_pl_state") << diag();
    EXPECT_EQ("", sim_->Violations());
    ASSERT_NO_FATAL_FAILURE(StopCounted());
  }
  // Paired and a basic channel open: the A2MP discovery has run both ways.
  void PairAndOpen() {
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    ASSERT_TRUE(a_->Ok("bond " + kAddrB)) << diag();
    ASSERT_EQ("auth_cmpl " + kAddrB + " 0x00", a_->WaitEvent("auth_cmpl ")) << diag();
    for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("l2c_register 0x1001 basic 1691")) << diag();
    std::string at_a, at_b;
    ASSERT_TRUE(OpenChannel("0x1001", "basic", &at_a, &at_b)) << diag();
    // The discovery both ways.
    EXPECT_TRUE(Knows(a_.get(), kAddrB, "found")) << diag();
    EXPECT_TRUE(Knows(b_.get(), kAddrA, "found")) << diag();
  }
  // a's AMP channel to b, accepted and configured at both ends.
  void ConnectAndConfigure(std::string* cid_a, std::string* cid_b) {
    ASSERT_TRUE(a_->Ok("amp_connect " + kAddrB + " 0x1003", cid_a)) << diag();
    std::string ind = b_->WaitEvent("amp_connect_ind ");
    ASSERT_FALSE(ind.empty()) << diag();
    *cid_b = ind.substr(std::string("amp_connect_ind ").size());
    ASSERT_EQ("amp_connect_cfm " + *cid_a + " 0", a_->WaitEvent("amp_connect_cfm ")) << diag();
    ASSERT_TRUE(a_->Ok("amp_config " + *cid_a)) << diag();
    ASSERT_TRUE(b_->Ok("amp_config " + *cid_b)) << diag();
    EXPECT_EQ("amp_config_cfm " + *cid_a + " 0", a_->WaitEvent("amp_config_cfm ")) << diag();
    EXPECT_EQ("amp_config_cfm " + *cid_b + " 0", b_->WaitEvent("amp_config_cfm ")) << diag();
  }
  // What tshark finds wrong in capture i (its false alarms let through).
  std::string Faults(int i) { return kvl::test::capture_faults(cap(i)); }
  // Both captures hold the L2CAP signalling codes, and none is malformed.
  void CheckCaptures(std::initializer_list<const char*> want) {
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      std::string codes = kvl::test::run("tshark -r '" + cap(i) +
                                         "' -Y 'btl2cap.cmd_code' -T fields -e btl2cap.cmd_code 2>/dev/null");
      for (const char* c : want) EXPECT_NE(std::string::npos, codes.find(c)) << c << " in " << codes;
      EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(i) +
                                   "' -Y '_ws.malformed && !(btl2cap.sdulength > btl2cap.length) && !" +
                                   kvl::test::kA2mpAssocFalseAlarm +
                                   "' -T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
    }
  }
};

}  // namespace amp_e2e
