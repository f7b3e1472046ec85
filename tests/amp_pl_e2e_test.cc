// A physical link between two whole stacks, each a kvl_stack_peer process
// with its simulated AMP controller on the virtual 802.11 link: after
// pairing and the A2MP discovery, a learns b's controller and assoc,
// creates the link, b accepts it, both controllers join it on equal keys;
// then a ends it and both records go (also when both create it at once).
// Channels on the link: an AMP-only one, and one moving to AMP and back.
// The A2MP messages of both captures decode in tshark with none malformed.
#include "amp_pl_e2e.h"
#include "platform/testing/kvl_test_util.h"
#include "trace/testing/btsnoop_test_util.h"

namespace {

using amp_e2e::AmpPlE2e;

// An A2MP Create Physical Link Request on the fixed channel.
bool is_create_request(const std::vector<UINT8>& h4) {
  UINT16 cid = 0;
  UINT8 code = 0;
  return kvl::test::ertm_sdu_start(h4, &cid, &code) && cid == 0x0003 && code == 0x0A;
}

TEST_F(AmpPlE2e, CreatedAcceptedAndDisconnected) {
  ASSERT_NO_FATAL_FAILURE(PairAndOpen());
  ASSERT_TRUE(a_->Ok("amp_get " + kAddrB + " info")) << diag();
  ASSERT_TRUE(Knows(a_.get(), kAddrB, "info")) << a_->Do("amp_rc " + kAddrB) << diag();
  ASSERT_TRUE(a_->Ok("amp_get " + kAddrB + " assoc")) << diag();
  ASSERT_TRUE(Knows(a_.get(), kAddrB, "assoc")) << a_->Do("amp_rc " + kAddrB) << diag();
  ASSERT_TRUE(a_->Ok("amp_pl_create " + kAddrB)) << diag();
  EXPECT_TRUE(WaitState(a_.get(), "OPERATING 1")) << a_->Do("amp_pl_state") << diag();
  EXPECT_TRUE(WaitState(b_.get(), "OPERATING 1")) << b_->Do("amp_pl_state") << diag();
  ASSERT_NO_FATAL_FAILURE(EndLinkAndStop(a_.get()));

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    std::string codes = kvl::test::run("tshark -r '" + cap(i) + "' -Y btamp -T fields -e btamp.cmd_code 2>/dev/null");
    // Create and Disconnect Physical Link, request and response.
    for (const char* c : {"0x0a", "0x0b", "0x0c", "0x0d"})
      EXPECT_NE(std::string::npos, codes.find(c)) << codes;
    EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(i) +
                                 "' -Y 'btl2cap.cid == 3 && _ws.malformed && !" + kvl::test::kA2mpAssocFalseAlarm +
                                 "' -T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
  }
}

// Both stacks create the link at once (their requests crossing: the air
// holds each side's request until both are out): b, whose address is
// greater, keeps its creation and refuses a's request as a collision; a
// gives way, disconnects the link it was making and accepts b's under a
// new handle, which its controller joins with b's link. Both captures
// decode with no fault.
TEST_F(AmpPlE2e, SimultaneousCreationTheGreaterAddressWins) {
  ASSERT_NO_FATAL_FAILURE(PairAndOpen());
  for (auto [p, peer] : {std::pair{a_.get(), kAddrB}, std::pair{b_.get(), kAddrA}}) {
    ASSERT_TRUE(p->Ok("amp_get " + peer + " info")) << diag();
    ASSERT_TRUE(Knows(p, peer, "info")) << p->Do("amp_rc " + peer) << diag();
    ASSERT_TRUE(p->Ok("amp_get " + peer + " assoc")) << diag();
    ASSERT_TRUE(Knows(p, peer, "assoc")) << p->Do("amp_rc " + peer) << diag();
  }
  // Neither request reaches the other side before both are out, however
  // late the second one comes.
  const int sent_a = kvl::test::count_host_sent(cap(0), is_create_request);
  const int sent_b = kvl::test::count_host_sent(cap(1), is_create_request);
  ASSERT_EQ("ok 0", sim_->Command("air-hold on", 0));
  ASSERT_EQ("ok 0", sim_->Command("air-hold on", 1));
  ASSERT_TRUE(a_->Ok("amp_pl_create " + kAddrB)) << diag();
  ASSERT_TRUE(b_->Ok("amp_pl_create " + kAddrA)) << diag();
  ASSERT_TRUE(kvl_test::wait_for(
      [&] {
        return kvl::test::count_host_sent(cap(0), is_create_request) > sent_a &&
               kvl::test::count_host_sent(cap(1), is_create_request) > sent_b;
      },
      std::chrono::seconds(30)))
      << diag();
  ASSERT_EQ(0u, sim_->Command("air-hold off", 0).rfind("ok ", 0));
  ASSERT_EQ(0u, sim_->Command("air-hold off", 1).rfind("ok ", 0));
  EXPECT_TRUE(WaitState(b_.get(), "OPERATING 1")) << b_->Do("amp_pl_state") << diag();
  EXPECT_TRUE(WaitState(a_.get(), "OPERATING 2")) << a_->Do("amp_pl_state") << diag();
  ASSERT_NO_FATAL_FAILURE(EndLinkAndStop(b_.get()));

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    // Each side sent a Create Physical Link Request and answered the other's.
    std::string codes = kvl::test::run("tshark -r '" + cap(i) + "' -Y btamp -T fields -e btamp.cmd_code 2>/dev/null");
    auto count = [&](const std::string& code) { return kvl_test::count_of(codes, code); };
    EXPECT_EQ(2u, count("0x0a")) << codes;
    EXPECT_EQ(2u, count("0x0b")) << codes;
    EXPECT_EQ("", Faults(i));
  }
}

// An AMP-only channel between the two stacks: a knows b's controller, so
// the channel waits under a reserved CID for b's assoc and the link, is
// created on the link when it comes up, configures in lockstep with the
// best-effort logical link on both controllers, and carries SDUs both
// ways on the AMP controllers (which needs the controllers' block sizes
// known to L2CAP, and the reserved channel's pools made real).
TEST_F(AmpPlE2e, AmpOnlyChannelCarriesDataOnTheLink) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("6"));
  ASSERT_TRUE(a_->Ok("amp_get " + kAddrB + " info")) << diag();
  ASSERT_TRUE(Knows(a_.get(), kAddrB, "info")) << a_->Do("amp_rc " + kAddrB) << diag();
  std::string cid_a, cid_b;
  ASSERT_NO_FATAL_FAILURE(ConnectAndConfigure(&cid_a, &cid_b));
  EXPECT_TRUE(WaitState(a_.get(), "OPERATING 1")) << a_->Do("amp_pl_state") << diag();
  // Both on their AMP controller (id 1) in LOG_LINK_OPERATIONAL.
  for (auto [p, c] : {std::pair{a_.get(), cid_a}, std::pair{b_.get(), cid_b}})
    EXPECT_EQ("OK amp_chan 3 0 1", p->Do("amp_chan " + c).substr(0, 17)) << p->Do("amp_chan " + c) << diag();
  ASSERT_TRUE(a_->Ok("amp_send " + cid_a + " 600 6")) << diag();
  ASSERT_TRUE(b_->Ok("amp_send " + cid_b + " 300 6")) << diag();
  EXPECT_FALSE(b_->WaitEvent("amp_data " + cid_b + " 600 3600").empty()) << diag();
  EXPECT_FALSE(a_->WaitEvent("amp_data " + cid_a + " 300 1800").empty()) << diag();
  ASSERT_TRUE(a_->Ok("amp_disconnect " + cid_a)) << diag();
  EXPECT_EQ("amp_disc_ind " + cid_b, b_->WaitEvent("amp_disc_ind ")) << diag();
  EXPECT_EQ("", sim_->Violations());
  ASSERT_NO_FATAL_FAILURE(StopCounted());

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  CheckCaptures({"0x0c", "0x0d"});  // Create Channel Request and Response
}

// A criteria-3 channel opened by a starts on BR/EDR and moves to AMP on
// its own (a learns b's controller, creates the link, asks for the move);
// criteria 0 takes it back to BR/EDR and 3 onto AMP again. SDUs sent both
// ways on each leg arrive once and in order; the moves' signalling decodes
// in tshark with none malformed.
TEST_F(AmpPlE2e, ChannelMovesToAmpBackAndAgainWithItsStreamWhole) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("3"));
  std::string cid_a, cid_b;
  ASSERT_NO_FATAL_FAILURE(ConnectAndConfigure(&cid_a, &cid_b));
  // Where both ends are: "3 0 1" on AMP, "5 0 0" on BR/EDR.
  auto on = [&](const std::string& want) { return ChanIs(a_.get(), cid_a, want) && ChanIs(b_.get(), cid_b, want); };
  int sent_a = 0, sent_b = 0;
  auto exchange = [&](int n) {
    ASSERT_TRUE(a_->Ok("amp_send " + cid_a + " 500 " + std::to_string(n))) << diag();
    ASSERT_TRUE(b_->Ok("amp_send " + cid_b + " 400 " + std::to_string(n))) << diag();
    sent_a += n;
    sent_b += n;
    EXPECT_FALSE(b_->WaitEvent("amp_data " + cid_b + " 500 " + std::to_string(500 * sent_a)).empty()) << diag();
    EXPECT_FALSE(a_->WaitEvent("amp_data " + cid_a + " 400 " + std::to_string(400 * sent_b)).empty()) << diag();
  };
  EXPECT_TRUE(on("3 0 1")) << a_->Do("amp_chan " + cid_a) << b_->Do("amp_chan " + cid_b) << diag();
  EXPECT_EQ("OK amp_pl_state OPERATING 1", a_->Do("amp_pl_state").substr(0, 27));
  ASSERT_NO_FATAL_FAILURE(exchange(8));
  ASSERT_TRUE(a_->Ok("amp_criteria " + kAddrB + " 0")) << diag();
  EXPECT_TRUE(on("5 0 0")) << a_->Do("amp_chan " + cid_a) << b_->Do("amp_chan " + cid_b) << diag();
  ASSERT_NO_FATAL_FAILURE(exchange(8));
  ASSERT_TRUE(a_->Ok("amp_criteria " + kAddrB + " 3")) << diag();
  EXPECT_TRUE(on("3 0 1")) << a_->Do("amp_chan " + cid_a) << b_->Do("amp_chan " + cid_b) << diag();
  ASSERT_NO_FATAL_FAILURE(exchange(8));
  EXPECT_EQ("OK amp_rx " + std::to_string(500 * sent_a) + " " + std::to_string(sent_a) + " 0",
            b_->Do("amp_rx " + cid_b));
  EXPECT_EQ("OK amp_rx " + std::to_string(400 * sent_b) + " " + std::to_string(sent_b) + " 0",
            a_->Do("amp_rx " + cid_a));
  ASSERT_TRUE(a_->Ok("amp_disconnect " + cid_a)) << diag();
  EXPECT_EQ("amp_disc_ind " + cid_b, b_->WaitEvent("amp_disc_ind ")) << diag();
  EXPECT_EQ("", sim_->Violations());
  ASSERT_NO_FATAL_FAILURE(StopCounted());

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // Move Channel Request, Response, Confirmation and its Response.
  CheckCaptures({"0x0e", "0x0f", "0x10", "0x11"});
}

}  // namespace
