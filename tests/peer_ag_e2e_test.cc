// The audio gateway between two whole stacks, each a kvl_stack_peer
// process on its own simulated controller of one air. A is the handset
// with the gateway; B plays a hands-free unit: its record (0x111E with its
// features), a raw RFCOMM port sending AT lines, its side of the SCO and
// eSCO links. The service-level dialogue, a ringing call, audio accepted
// and refused by the unit, an eSCO link the unit asks for. Every RFCOMM
// frame and the AT text decode in tshark with none malformed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::word;
using std::chrono::seconds;

class PeerAgE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  // The unit's received text until it holds `want` (the text kept for the next call).
  bool rx_until(const std::string& want) {
    for (int i = 0; i < 50 && rx_.find(want) == std::string::npos; ++i) {
      std::string e = b_->WaitEvent("hf_rx ", seconds(10));
      if (e.empty()) return false;
      rx_ += e.substr(6);
    }
    size_t at = rx_.find(want);
    if (at == std::string::npos) return false;
    rx_.erase(0, at + want.size());
    return true;
  }
  bool say(const std::string& line, const std::string& want) {
    return b_->Ok("hf_send " + line) && rx_until(want);
  }
  std::string tshark(int i, const std::string& filter, const std::string& field) {
    return kvl::test::run("tshark -r '" + cap(i) + "' -d btrfcomm.dlci==2,bthfp -Y '" + filter + "' -T fields -e " +
                          field + " 2>/dev/null");
  }
  std::string rx_;
};

TEST_F(PeerAgE2e, HandsFreeUnitConnectsRingsAndTakesAudio) {
  ASSERT_TRUE(a_->Ok("ag_enable")) << diag();
  EXPECT_EQ("ag 0", a_->WaitEvent("ag ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("ag_register 0x60 0x0181")) << diag();
  EXPECT_EQ("ag 1 1", a_->WaitEvent("ag ", seconds(10))) << diag();
  ASSERT_TRUE(b_->Ok("hf_record 5 0x7F")) << diag();
  ASSERT_TRUE(b_->Ok("hf_connect " + kAddrA + " 1")) << diag();
  EXPECT_EQ("hf conn 0", b_->WaitEvent("hf conn", seconds(60))) << diag();
  EXPECT_EQ("ag 2 1 6 0", a_->WaitEvent("ag ", seconds(30))) << diag();
  // The service-level dialogue.
  ASSERT_TRUE(say("AT+BRSF=127", "\\r\\n+BRSF: 385\\r\\n\\r\\nOK\\r\\n")) << rx_ << diag();
  ASSERT_TRUE(say("AT+CIND=?", "(\"callheld\",(0-2)),(\"bearer\",(0-7))\\r\\n\\r\\nOK\\r\\n")) << rx_;
  ASSERT_TRUE(b_->Ok("hf_send AT+CIND?"));
  EXPECT_EQ("ag 14 1 0 0 ?", a_->WaitEvent("ag ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("ag_result 1 3 0 0,0,1,4,0,5,0,0"));
  ASSERT_TRUE(rx_until("+CIND: 0,0,1,4,0,5,0,0\\r\\n\\r\\nOK\\r\\n")) << rx_;
  ASSERT_TRUE(say("AT+CMER=3,0,0,1", "OK\\r\\n")) << rx_;
  ASSERT_TRUE(say("AT+CHLD=?", "+CHLD: (0,1")) << rx_;
  ASSERT_TRUE(rx_until("\\r\\nOK\\r\\n")) << rx_;
  EXPECT_EQ("ag 4 1 127", a_->WaitEvent("ag ", seconds(10))) << diag();
  ASSERT_TRUE(say("AT+CLIP=1", "OK\\r\\n")) << rx_;
  // An incoming call rings with the caller id, then is answered with audio
  // that the unit accepts: eSCO for this newer unit.
  ASSERT_TRUE(a_->Ok("ag_result 1 11 145 5551234"));
  ASSERT_TRUE(rx_until("+CIEV: 2,1\\r\\n\\r\\nRING\\r\\n\\r\\n+CLIP: 5551234,145\\r\\n")) << rx_;
  ASSERT_TRUE(b_->Ok("hf_sco_listen " + kAddrA + " 0")) << diag();
  ASSERT_TRUE(a_->Ok("ag_result 1 12"));
  EXPECT_EQ("hf_sco req 2", b_->WaitEvent("hf_sco req", seconds(10))) << diag();
  EXPECT_EQ("ag 5 1", a_->WaitEvent("ag 5", seconds(10))) << diag();
  ASSERT_TRUE(rx_until("+CIEV: 1,1\\r\\n\\r\\n+CIEV: 2,0\\r\\n")) << rx_;
  // The call ends: the indicator follows the audio's close.
  ASSERT_TRUE(a_->Ok("ag_result 1 18"));
  EXPECT_EQ("ag 6 1", a_->WaitEvent("ag 6", seconds(10))) << diag();
  ASSERT_TRUE(rx_until("+CIEV: 1,0\\r\\n")) << rx_;
  // The unit refuses audio (0x0D): eSCO, then the SCO retry, both refused;
  // only then is the audio reported closed.
  ASSERT_TRUE(b_->Ok("hf_sco_listen " + kAddrA + " 0x0D")) << diag();
  ASSERT_TRUE(a_->Ok("ag_audio 1 open"));
  EXPECT_EQ("hf_sco req 2", b_->WaitEvent("hf_sco req", seconds(10))) << diag();
  EXPECT_EQ("hf_sco req 0", b_->WaitEvent("hf_sco req", seconds(10))) << diag();
  EXPECT_EQ("ag 6 1", a_->WaitEvent("ag ", seconds(10))) << diag();
  // The unit asks for an eSCO link itself: accepted.
  ASSERT_TRUE(b_->Ok("hf_sco_open " + kAddrA)) << diag();
  EXPECT_FALSE(b_->WaitEvent("hf_sco conn", seconds(10)).empty()) << diag();
  EXPECT_EQ("ag 5 1", a_->WaitEvent("ag ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("ag_audio 1 close"));
  EXPECT_EQ("ag 6 1", a_->WaitEvent("ag ", seconds(10))) << diag();
  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    std::string at = tshark(i, "bthfp", "bthfp.data");
    EXPECT_GE(size_t(std::count(at.begin(), at.end(), '\n')), 20u) << at;
    for (const char* want : {"AT+BRSF=127", "+CIND: 0,0,1,4,0,5,0,0", "+CLIP: 5551234,145", "+CIEV: 1,0"})
      EXPECT_NE(std::string::npos, at.find(want)) << want;
    EXPECT_EQ("", tshark(i, "_ws.malformed", "frame.number"));
  }
}

// The audio moves between two gateway blocks, each with its own
// hands-free unit on its own stack (b and a third daemon c): the gateway
// hands b's link over to c on its own, then c's back to b when b asks for
// eSCO itself. Each hand-over takes the old link down before the new one
// comes up; the gateway's audio events and every unit's link events say
// so, and the three controllers count no host fault.
class PeerAgTransferE2e : public PeerAgE2e {
 protected:
  void SetUp() override {
    sim_options_ = [this](kvlsim::SimOptions& o) {
      kvl_peer::add_third_stack(root_, o, {"btsnoop=" + root_.path() + "/c.btsnoop"});
    };
    ASSERT_NO_FATAL_FAILURE(PeerAgE2e::SetUp());
    c_ = std::make_unique<kvl_peer::StackPeer>(root_.path() + "/c", "c", peer_trace_level_);
    std::string err;
    ASSERT_TRUE(c_->Start(&err)) << err;
    ASSERT_TRUE(c_->Ok("set_connectable connectable")) << c_->Diagnostics();
    ASSERT_TRUE(c_->Ok("sec_confirm accept")) << c_->Diagnostics();
    ASSERT_TRUE(WaitScan(2, 2)) << c_->Diagnostics();
  }
  void TearDown() override {
    if (c_) {
      EXPECT_TRUE(c_->Stop()) << c_->Diagnostics();
    }
    PeerAgE2e::TearDown();
  }
  // Unit u connects to the gateway, which gives it block h; one CMER
  // completes the service-level connection of a unit without three-way
  // calling. A unit with a record of the newer version gets eSCO; one
  // without is taken for a unit of the first version (plain SCO), whatever
  // point the gateway's discovery of it has reached.
  void Connect(kvl_peer::StackPeer* u, const std::string& h, bool record) {
    if (record) {
      ASSERT_TRUE(u->Ok("hf_record 5 0x7F")) << diag();
    }
    ASSERT_TRUE(u->Ok("hf_connect " + kAddrA + " 1")) << diag();
    EXPECT_EQ("hf conn 0", u->WaitEvent("hf conn", seconds(60))) << diag() << c_->Diagnostics();
    EXPECT_EQ("ag 2 " + h + " 6 0", a_->WaitEvent("ag ", seconds(30))) << diag();
    ASSERT_TRUE(u->Ok("hf_send AT+CMER=3,0,0,1")) << diag();
    EXPECT_EQ("hf_rx \\r\\nOK\\r\\n", u->WaitEvent("hf_rx ", seconds(10))) << diag();
    EXPECT_EQ("ag 4 " + h + " 0", a_->WaitEvent("ag ", seconds(10))) << diag();
  }
  std::unique_ptr<kvl_peer::StackPeer> c_;
};

TEST_F(PeerAgTransferE2e, AudioMovesBetweenTwoUnitsBothWays) {
  ASSERT_TRUE(a_->Ok("ag_enable")) << diag();
  EXPECT_EQ("ag 0", a_->WaitEvent("ag ", seconds(10))) << diag();
  for (const char* h : {"1", "2"}) {
    ASSERT_TRUE(a_->Ok("ag_register 0x40 0x0001")) << diag();
    EXPECT_EQ(std::string("ag 1 ") + h, a_->WaitEvent("ag ", seconds(10))) << diag();
  }
  ASSERT_NO_FATAL_FAILURE(Connect(b_.get(), "1", true));
  ASSERT_NO_FATAL_FAILURE(Connect(c_.get(), "2", false));
  for (kvl_peer::StackPeer* u : {b_.get(), c_.get()}) ASSERT_TRUE(u->Ok("hf_sco_listen " + kAddrA + " 0")) << diag();
  // Block 1 opens audio to b: eSCO, accepted.
  ASSERT_TRUE(a_->Ok("ag_audio 1 open"));
  EXPECT_EQ("hf_sco req 2", b_->WaitEvent("hf_sco req", seconds(10))) << diag();
  EXPECT_FALSE(b_->WaitEvent("hf_sco conn", seconds(10)).empty()) << diag();
  EXPECT_EQ("ag 5 1", a_->WaitEvent("ag ", seconds(10))) << diag();
  // Block 2 asks for the audio: b's link goes down, then c's (plain SCO)
  // comes up.
  ASSERT_TRUE(a_->Ok("ag_audio 2 open"));
  EXPECT_FALSE(b_->WaitEvent("hf_sco disc", seconds(10)).empty()) << diag();
  EXPECT_EQ("ag 6 1", a_->WaitEvent("ag ", seconds(10))) << diag();
  EXPECT_EQ("hf_sco req 0", c_->WaitEvent("hf_sco req", seconds(10))) << c_->Diagnostics();
  EXPECT_FALSE(c_->WaitEvent("hf_sco conn", seconds(10)).empty()) << c_->Diagnostics();
  EXPECT_EQ("ag 5 2", a_->WaitEvent("ag ", seconds(10))) << diag();
  // b asks for eSCO itself while c holds the audio: the gateway takes
  // c's link down before it accepts b's request.
  ASSERT_TRUE(b_->Ok("hf_sco_open " + kAddrA)) << diag();
  EXPECT_FALSE(c_->WaitEvent("hf_sco disc", seconds(10)).empty()) << c_->Diagnostics();
  EXPECT_EQ("ag 6 2", a_->WaitEvent("ag ", seconds(10))) << diag();
  EXPECT_FALSE(b_->WaitEvent("hf_sco conn", seconds(10)).empty()) << diag();
  EXPECT_EQ("ag 5 1", a_->WaitEvent("ag ", seconds(10))) << diag();
  EXPECT_TRUE(c_->WaitEvent("hf_sco conn", seconds(1)).empty()) << "c's link came back";

  // c's controller counts no fault; c stops before the others.
  auto st = sim_->Status(2);
  EXPECT_EQ("0", st["wake_violations"]);
  EXPECT_EQ("0", st["credit_violations"]);
  EXPECT_TRUE(c_->Stop()) << c_->Diagnostics();
  c_.reset();
  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // a set up (0x0428) and took down (0x0406) the synchronous links it
  // opened and accepted b's own request (0x0429), in that order; every
  // frame of the three captures decodes.
  std::string cmds = tshark(0, "bthci_cmd.opcode == 0x0428 || bthci_cmd.opcode == 0x0429 || "
                               "(bthci_cmd.opcode == 0x0406 && bthci_cmd.reason == 0x13)", "bthci_cmd.opcode");
  // (the links' own disconnects at the stop may follow)
  const std::string want = "0x0428\n0x0406\n0x0428\n0x0406\n0x0429\n";
  EXPECT_EQ(want, cmds.substr(0, want.size())) << cmds;
  for (const std::string& l : kvl::test::split(cmds.substr(std::min(want.size(), cmds.size())), '\n'))
    EXPECT_TRUE(l.empty() || l == "0x0406") << cmds;
  for (const std::string& f : {cap(0), cap(1), root_.path() + "/c.btsnoop"})
    EXPECT_EQ("", kvl::test::capture_faults(f)) << f;
}

}  // namespace
