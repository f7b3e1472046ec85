// A2MP between two whole stacks, each a kvl_stack_peer process on its own
// simulated controller of one air: once the ACL link is up both AMP
// managers open the fixed channel and run the discovery both ways, each
// answering the other's Discover Request with its controller list. Every
// A2MP message in both controllers' captures decodes in tshark with none
// malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

class AmpSigE2e : public kvl_peer::CapturedPeers {};

TEST_F(AmpSigE2e, BothManagersDiscoverEachOtherOnTheFixedChannel) {
  ASSERT_NO_FATAL_FAILURE(StartConnectable());
  for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("l2c_register 0x1001 basic 1691")) << diag();
  std::string at_a, at_b;
  ASSERT_TRUE(OpenChannel("0x1001", "basic", &at_a, &at_b)) << diag();
  // The discovery runs beside the channel: each side has the other's
  // controller list once the other's Discover Response is in.
  for (auto [p, peer] : {std::pair{a_.get(), kAddrB}, std::pair{b_.get(), kAddrA}})
    EXPECT_TRUE(kvl_test::wait_for([&] { return p->Do("amp_rc " + peer).rfind("OK amp_rc none", 0) != 0; }))
        << p->Do("amp_rc " + peer) << diag();
  ASSERT_NO_FATAL_FAILURE(StopCounted());

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    // Each side sends and receives one Discover Request (MTU 670) and one
    // Discover Response with the BR/EDR entry first.
    std::string msgs = kvl::test::run("tshark -r '" + cap(i) +
                                      "' -Y btamp -T fields -e hci_h4.direction -e btamp.cmd_code "
                                      "-e btamp.mps 2>/dev/null");
    std::vector<std::string> rows = kvl::test::split(msgs, '\n');
    rows.erase(std::remove(rows.begin(), rows.end(), std::string()), rows.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ((std::vector<std::string>{"0x00\t0x02\t0x029e", "0x00\t0x03\t0x029e", "0x01\t0x02\t0x029e",
                                        "0x01\t0x03\t0x029e"}),
              rows)
        << msgs;
    std::string list = kvl::test::run("tshark -r '" + cap(i) +
                                      "' -Y 'btamp.cmd_code == 3' -T fields -e btamp.ctrl_id -e btamp.ctrl_type "
                                      "-e btamp.ctrl_status 2>/dev/null");
    // Both lists: the BR/EDR controller, then the daemon's 802.11
    // controller (id 1, type 1) as its information gives its status.
    EXPECT_EQ("0,1\t0,1\t1,1\n0,1\t0,1\t1,1\n", list);
    EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(i) +
                                 "' -Y 'btl2cap.cid == 3 && (_ws.malformed || _ws.expert.severity >= warning)' "
                                 "-T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
  }
}

}  // namespace
