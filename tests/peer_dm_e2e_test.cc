// Two whole stacks, each a kvl_stack_peer process on its own simulated
// controller of one air, driven through the device manager: one side
// visible, the other finds it by inquiry, pages it, both report the link
// with the roles of pager and paged, and both report its end; on a link,
// a role switch, sniff and an SCO link.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::StackPeer;

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Each daemon's address is its property, as on a handset (TwoPeers).
class PeerDmE2e : public kvl_peer::TwoPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeers()); }
};

TEST_F(PeerDmE2e, InquiryPageRolesAndDisconnect) {
  EXPECT_EQ(kAddrA, a_->addr());
  EXPECT_EQ(kAddrB, b_->addr());
  std::string text;
  ASSERT_TRUE(a_->Ok("addr", &text));
  EXPECT_EQ(kAddrA, text);

  // A visible with its class; B finds it.
  ASSERT_TRUE(a_->Ok("set_class 5a020c")) << diag();
  ASSERT_TRUE(a_->Ok("set_discoverable general")) << diag();
  ASSERT_TRUE(a_->Ok("set_connectable connectable")) << diag();
  // The scan commands are on their way: A's controller has them before B asks.
  ASSERT_TRUE(kvl_test::wait_for([&] { return !Commands(0, "1a0c0103").empty(); })) << diag();
  ASSERT_TRUE(b_->Ok("inquiry 4 1")) << diag();
  std::string found = b_->WaitEvent(std::string("inq_result ") + kAddrA);
  ASSERT_FALSE(found.empty()) << diag();
  EXPECT_TRUE(starts_with(found, std::string("inq_result ") + kAddrA + " 5a020c ")) << found;
  EXPECT_TRUE(starts_with(b_->WaitEvent("inq_complete"), "inq_complete 1 "));

  // B pages A: the pager is master, the paged side slave.
  ASSERT_TRUE(b_->Ok(std::string("create_acl ") + kAddrA)) << diag();
  std::string up_b = b_->WaitEvent(std::string("acl_up ") + kAddrA);
  std::string up_a = a_->WaitEvent(std::string("acl_up ") + kAddrB);
  ASSERT_FALSE(up_b.empty()) << diag();
  ASSERT_FALSE(up_a.empty()) << diag();
  EXPECT_EQ("master", up_b.substr(up_b.rfind(' ') + 1)) << up_b;
  EXPECT_EQ("slave", up_a.substr(up_a.rfind(' ') + 1)) << up_a;
  ASSERT_TRUE(b_->Ok(std::string("role ") + kAddrA, &text));
  EXPECT_EQ("master", text);
  ASSERT_TRUE(a_->Ok(std::string("role ") + kAddrB, &text));
  EXPECT_EQ("slave", text);
  // A second page to a linked peer is refused.
  EXPECT_EQ("ERR create_acl link exists", b_->Do(std::string("create_acl ") + kAddrA));

  // B ends the link; A hears the remote user's reason.
  ASSERT_TRUE(b_->Ok(std::string("disconnect ") + kAddrA)) << diag();
  std::string down_b = b_->WaitEvent(std::string("acl_down ") + kAddrA);
  std::string down_a = a_->WaitEvent(std::string("acl_down ") + kAddrB);
  ASSERT_FALSE(down_b.empty()) << diag();
  ASSERT_FALSE(down_a.empty()) << diag();
  EXPECT_EQ(std::string("acl_down ") + kAddrB + " 0x13", down_a);
  EXPECT_EQ(std::string("acl_down ") + kAddrA + " 0x16", down_b);
  EXPECT_TRUE(starts_with(a_->Do(std::string("role ") + kAddrB), "ERR role "));
}

// Bad input gets an ERR line and the peer goes on.
TEST_F(PeerDmE2e, BadCommandsAreRefused) {
  struct Case {
    const char* line;
    const char* reply;
  } const cases[] = {
      {"no_such_thing 1", "ERR no_such_thing unknown command"},
      {"name 02:4B:56", "ERR name bad or missing bd_addr"},
      {"name", "ERR name bad or missing bd_addr"},
      {"inquiry x", "ERR inquiry bad number x"},
      {"inquiry 4 1 9", "ERR inquiry too many arguments"},
      {"set_discoverable sometimes", "ERR set_discoverable bad mode sometimes"},
      {"disconnect 02:4B:56:00:00:0B", "ERR disconnect no link"},
      {"sco_accept", "ERR sco_accept no request"},
      {"sco_reject 0", "ERR sco_reject want a reason 0x01..0xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reply, a_->Do(c.line)) << c.line;
  std::string help;
  ASSERT_TRUE(a_->Ok("help", &help));
  EXPECT_NE(std::string::npos, help.find("create_acl <bd_addr>")) << help;
  ASSERT_TRUE(a_->Ok("addr"));
}

}  // namespace

namespace {

// On a link B paged: the slave takes the master role, the new slave's
// sniff request is reported on both sides, and an SCO link the master
// opens is offered to A's listener, accepted and later removed.
TEST_F(PeerDmE2e, RoleSwitchSniffAndSco) {
  const std::string a = kAddrA, b = kAddrB;
  ASSERT_TRUE(a_->Ok("set_connectable connectable"));
  ASSERT_TRUE(b_->Ok("create_acl " + a));
  ASSERT_FALSE(a_->WaitEvent("acl_up " + b).empty()) << diag();
  ASSERT_FALSE(b_->WaitEvent("acl_up " + a).empty()) << diag();

  ASSERT_TRUE(a_->Ok("switch_role " + b + " master")) << diag();
  EXPECT_EQ("switch_role " + b + " master 0x00", a_->WaitEvent("switch_role "));
  EXPECT_EQ("role " + b + " master 0x00", a_->WaitEvent("role "));
  EXPECT_EQ("role " + a + " slave 0x00", b_->WaitEvent("role "));
  std::string text;
  ASSERT_TRUE(b_->Ok("role " + a, &text));
  EXPECT_EQ("slave", text);

  // Sniff: pending, then the mode and its interval (0x0320 slots).
  ASSERT_TRUE(b_->Ok("set_power_mode " + a + " sniff")) << diag();
  EXPECT_EQ("pm " + a + " 5 0 0x00", b_->WaitEvent("pm "));
  EXPECT_EQ("pm " + a + " 2 800 0x00", b_->WaitEvent("pm "));
  EXPECT_EQ("pm " + b + " 2 800 0x00", a_->WaitEvent("pm "));

  // SCO from B (the link goes active first), accepted by A's listener.
  ASSERT_TRUE(a_->Ok("sco_listen " + b, &text));
  ASSERT_TRUE(b_->Ok("sco_create " + a, &text)) << diag();
  EXPECT_EQ("pm " + a + " 0 0 0x00", b_->WaitEvent("pm "));
  std::string req = a_->WaitEvent("sco_conn_req ");
  ASSERT_TRUE(starts_with(req, "sco_conn_req 0 " + b + " ")) << req << diag();
  ASSERT_TRUE(a_->Ok("sco_accept"));
  std::string up_a = a_->WaitEvent("sco_up 0 "), up_b = b_->WaitEvent("sco_up 0 ");
  ASSERT_FALSE(up_a.empty()) << diag();
  EXPECT_EQ(up_a, up_b);  // one handle on both controllers of the simulated air
  ASSERT_TRUE(b_->Ok("sco_remove 0")) << diag();
  EXPECT_FALSE(b_->WaitEvent("sco_down 0 ").empty()) << diag();
  EXPECT_FALSE(a_->WaitEvent("sco_down 0 ").empty()) << diag();
}

}  // namespace
