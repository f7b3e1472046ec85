// Picture sharing between two whole stacks, each a kvl_stack_peer process
// on its own simulated controller of one air, the console as each side's
// sharing application: B listens, A connects to it by address; the GAP
// channel comes up on an authenticated link (both users confirm the
// pairing), the two find-and-connect messages carry the hash, A's object
// push client connects to B's borrowed server; a push reaches B's
// application for its answer before anything is stored (allowed: stored
// in the registered folder; refused: A is told, nothing stored); A
// disconnects and both report the end; a second share, then A
// deregisters while connected and reports no disconnection. Both
// controllers count no host fault, every packet of both captures decodes
// in tshark with none malformed, and no link key or PIN shows in a log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

const std::string kApp = "com.zentrova.btvesk";

class PeerBusAppE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    for (const char* w : {"a", "b"}) std::filesystem::create_directories(root_.path() + "/" + w + "/sdcard/share");
    for (kvl_peer::StackPeer* p : {a_.get(), b_.get()})
      ASSERT_TRUE(p->Ok("bus_register " + kApp + " /sdcard/share")) << diag();
  }
  void TearDown() override {
    if (HasFailure() && a_ && b_) {
      std::string t;
      for (const std::string& e : a_->Events()) t += "a: " + e + "\n";
      for (const std::string& e : b_->Events()) t += "b: " + e + "\n";
      ADD_FAILURE() << "events:\n" << t;
    }
    kvl_peer::CapturedPeers::TearDown();
  }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 30) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
  std::string state(kvl_peer::StackPeer* p) {
    std::string s;
    return p->Ok("bus_state", &s) ? s : "?";
  }
  // B listens, A connects: both report the share up.
  void share() {
    ASSERT_TRUE(b_->Ok("bus_server")) << diag();
    ASSERT_EQ("bus ready", ev(b_.get(), "bus ready")) << diag();
    ASSERT_TRUE(a_->Ok("bus_connect " + kAddrB)) << diag();
    EXPECT_EQ("bus connecting " + kAddrA, ev(b_.get(), "bus connecting")) << diag();
    ASSERT_EQ("bus connected " + kAddrB, ev(a_.get(), "bus connected", 60)) << diag();
    ASSERT_EQ("bus connected " + kAddrA, ev(b_.get(), "bus connected", 60)) << diag();
    EXPECT_EQ("7", state(a_.get()));
    EXPECT_EQ("7", state(b_.get()));
  }
};

TEST_F(PeerBusAppE2e, FindAndConnectThenPushThroughTheApplicationsAnswer) {
  std::string photo(30000, '\0');
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = char((i * 13 + (i >> 8)) & 0xFF);
  std::ofstream(root_.path() + "/a/sdcard/photo.jpg", std::ios::binary) << photo;
  std::ofstream(root_.path() + "/a/sdcard/other.jpg", std::ios::binary) << "not wanted";
  ASSERT_NO_FATAL_FAILURE(share());
  // What the users saw: the channel wanted an authenticated link, so the
  // first share paired with the usual confirmation, one number on both
  // sides, not forced to just works; the key is an authenticated one.
  std::string ca = ev(a_.get(), "cfm_req", 1), cb = ev(b_.get(), "cfm_req", 1);
  std::string ka = ev(a_.get(), "link_key", 1), kb = ev(b_.get(), "link_key", 1);
  ASSERT_EQ("cfm_req " + kAddrB + " ", ca.substr(0, 26)) << ca;
  ASSERT_EQ("cfm_req " + kAddrA + " ", cb.substr(0, 26)) << cb;
  EXPECT_EQ(ca.substr(26), cb.substr(26));  // the same number, just works 0
  EXPECT_EQ(" 0", ca.substr(ca.size() - 2));
  EXPECT_EQ("link_key " + kAddrB + " 5 ", ka.substr(0, 29)) << ka;
  EXPECT_EQ("link_key " + kAddrA + " 5 ", kb.substr(0, 29)) << kb;
  EXPECT_EQ(ka.substr(29), kb.substr(29));

  // Allowed by B's application: stored in the registered folder.
  ASSERT_TRUE(a_->Ok("bus_send /sdcard/photo.jpg")) << diag();
  EXPECT_EQ("bus access photo.jpg /sdcard/share/photo.jpg", ev(b_.get(), "bus access")) << diag();
  EXPECT_EQ("bus rcvd photo.jpg", ev(b_.get(), "bus rcvd")) << diag();
  EXPECT_EQ("bus sent /sdcard/photo.jpg 0", ev(a_.get(), "bus sent")) << diag();
  EXPECT_TRUE(photo == root_.read("b/sdcard/share/photo.jpg"));
  // Refused by B's application: A is told, nothing is stored.
  ASSERT_TRUE(b_->Ok("bus_access deny"));
  ASSERT_TRUE(a_->Ok("bus_send /sdcard/other.jpg")) << diag();
  EXPECT_EQ("bus access other.jpg /sdcard/share/other.jpg", ev(b_.get(), "bus access")) << diag();
  std::string sent = ev(a_.get(), "bus sent");
  EXPECT_EQ("bus sent /sdcard/other.jpg ", sent.substr(0, 27)) << sent;
  EXPECT_NE("bus sent /sdcard/other.jpg 0", sent);
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/b/sdcard/share/other.jpg"));
  ASSERT_TRUE(b_->Ok("bus_access allow"));

  // A disconnects: both report the end once and are registered again.
  ASSERT_TRUE(a_->Ok("bus_disc")) << diag();
  EXPECT_EQ("bus disconnected", ev(a_.get(), "bus disconnected")) << diag();
  EXPECT_EQ("bus disconnected", ev(b_.get(), "bus disconnected")) << diag();
  EXPECT_EQ("1", state(a_.get()));
  EXPECT_EQ("1", state(b_.get()));

  // A second share with the same registration; A deregisters while
  // connected: no disconnection reported there, and the service ends.
  ASSERT_NO_FATAL_FAILURE(share());
  ASSERT_TRUE(a_->Ok("bus_send /sdcard/photo.jpg")) << diag();
  EXPECT_EQ("bus rcvd photo.jpg", ev(b_.get(), "bus rcvd")) << diag();
  ASSERT_TRUE(a_->Ok("bus_dereg")) << diag();
  EXPECT_EQ("bus disconnected", ev(b_.get(), "bus disconnected")) << diag();
  EXPECT_TRUE(ev(a_.get(), "bus disconnected", 3).empty());
  EXPECT_EQ("0", state(a_.get()));

  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
    // The find-and-connect messages crossed on the channel's PSM.
    EXPECT_NE("", kvl::test::run("tshark -r '" + cap(i) + "' -Y 'btl2cap.psm == 0x5ae1' -T fields -e frame.number 2>/dev/null"));
  }
}

}  // namespace
