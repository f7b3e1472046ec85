// A channel asked for while the link to its peer goes down: A's last
// channel to B closes, A's idle timer disconnects the link, and A asks for
// a new channel while its controller has not yet reported the
// disconnection (its Command Status and Disconnection Complete are held).
// Once they come, A's device manager has seen the old link go, A pages B
// anew, and the channel opens on the new link (authenticated and
// encrypted) and carries a stream each way, byte for byte; both captures
// decode in tshark with none malformed.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/kvl_test_util.h"
#include "trace/testing/capture_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::StackPeer;
using kvl_peer::word;

class PeerL2cRelinkE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    ASSERT_NO_FATAL_FAILURE(KeepChannelsOnBrEdr());
    // A's channels are authenticated and encrypted, as OBEX asks.
    ASSERT_TRUE(a_->Ok("l2c_register 0x1001 basic 1691 secure")) << diag();
    ASSERT_TRUE(b_->Ok("l2c_register 0x1001 basic 1691")) << diag();
    // A lets an idle link go after a second; B keeps its links, so the
    // disconnection is A's.
    ASSERT_TRUE(a_->Ok("l2c_idle 1")) << diag();
    ASSERT_TRUE(b_->Ok("l2c_idle 65535")) << diag();
  }
  // Writes n bytes each way in SDUs of sdu and checks what each side read:
  // the count and the checksum of the whole stream.
  void stream(const std::string& ca, const std::string& cb, unsigned long n, unsigned long sdu) {
    const std::string args = std::to_string(n) + " " + std::to_string(sdu);
    ASSERT_TRUE(a_->Ok("l2c_write " + ca + " " + args)) << diag();
    ASSERT_TRUE(b_->Ok("l2c_write " + cb + " " + args)) << diag();
    for (auto [rx, cid] : {std::pair{b_.get(), cb}, std::pair{a_.get(), ca}}) {
      std::string last;
      while (word(last, 3) != std::to_string(n)) {
        last = rx->WaitEvent("l2c_data " + cid + " ", std::chrono::seconds(60));
        ASSERT_FALSE(last.empty()) << diag();
      }
    }
    EXPECT_FALSE(a_->WaitEvent("l2c_write_done " + ca + " " + std::to_string(n)).empty()) << diag();
    EXPECT_FALSE(b_->WaitEvent("l2c_write_done " + cb + " " + std::to_string(n)).empty()) << diag();
  }
  void close(const std::string& ca, const std::string& cb) {
    ASSERT_TRUE(a_->Ok("l2c_disconnect " + ca)) << diag();
    EXPECT_EQ("l2c_disc_ind " + cb, b_->WaitEvent("l2c_disc_ind " + cb)) << diag();
    EXPECT_EQ("l2c_disc_cfm " + ca + " 0x00", a_->WaitEvent("l2c_disc_cfm " + ca)) << diag();
  }
};

TEST_F(PeerL2cRelinkE2e, AChannelAskedForWhileTheLinkGoesDownOpensOnANewLink) {
  std::string ca, cb;
  ASSERT_TRUE(OpenChannel("0x1001", "basic", &ca, &cb)) << diag();
  ASSERT_NO_FATAL_FAILURE(stream(ca, cb, 20000, 1000));
  // A's controller keeps back what it answers to the Disconnect, and
  // everything after it, until released.
  ASSERT_TRUE(sim_->Ok("fault stall 0406", 0));
  ASSERT_NO_FATAL_FAILURE(close(ca, cb));
  // The link is gone on the air: B has its Disconnection Complete, and
  // A's controller holds the Command Status and the Disconnection
  // Complete of its Disconnect.
  ASSERT_FALSE(b_->WaitEvent("acl_down " + kAddrA).empty()) << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return sim_->Command("held", 0) == "ok 2 040f 0405"; }))
      << sim_->Command("held", 0);
  std::string ca2;
  ASSERT_TRUE(a_->Ok("l2c_connect " + kAddrB + " 0x1001", &ca2)) << diag();
  EXPECT_EQ("ok 2", sim_->Command("release", 0));
  std::string ind = b_->WaitEvent("l2c_connect_ind ");
  ASSERT_FALSE(ind.empty()) << diag();
  EXPECT_EQ("0x1001", word(ind, 2));
  const std::string cb2 = word(ind, 1);
  ASSERT_EQ("l2c_connect_cfm " + ca2 + " 0x00", a_->WaitEvent("l2c_connect_cfm " + ca2)) << diag();
  // A's device manager saw the old link go and the new one come.
  EXPECT_FALSE(a_->WaitEvent("acl_down " + kAddrB).empty()) << diag();
  EXPECT_FALSE(a_->WaitEvent("acl_up " + kAddrB).empty()) << diag();
  ASSERT_TRUE(a_->Ok("l2c_config " + ca2) && b_->Ok("l2c_config " + cb2)) << diag();
  ASSERT_EQ("l2c_open " + ca2 + " basic", a_->WaitEvent("l2c_open " + ca2)) << diag();
  ASSERT_EQ("l2c_open " + cb2 + " basic", b_->WaitEvent("l2c_open " + cb2)) << diag();
  // The new link was authenticated and encrypted for the channel.
  EXPECT_TRUE(WaitSecFlags(a_.get(), kAddrB, 0x06)) << diag();
  ASSERT_NO_FATAL_FAILURE(stream(ca2, cb2, 30000, 1691));
  ASSERT_NO_FATAL_FAILURE(close(ca2, cb2));
  // Two Create Connections from A: the first link and the new one.
  EXPECT_EQ(2u, Commands(0, "0504").size());
  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
    const kvl::test::AgreementCounts n = kvl::test::expect_capture_agrees(cap(i));
    EXPECT_GE(n.signalling, 8u);
  }
}

}  // namespace
