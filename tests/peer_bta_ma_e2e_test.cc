// The application layer's message access server in one whole daemon (B),
// its console playing the message glue, driven by the OBEX client of
// another (A), each a kvl_stack_peer on its own simulated controller of
// one air. A connects to the instance, moves down a folder (asked and
// allowed), is refused a folder the glue keeps, moves up, finds nothing
// above the root, is refused a GET that names no object type, and
// disconnects; then, through its console's client, lists folders (whole,
// and the count alone) and messages (a subject's XML characters escaped),
// gets a message B's glue wrote with the bMessage writer, and pushes one
// that B's glue parses back. Both controllers count no host fault and every OBEX
// packet of both captures decodes in tshark, none malformed, and agrees
// with our decoder. A second test puts a third daemon (C) on the air: A
// and C hold sessions on the one instance at once, each served on its
// own, and C's session outlives A's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "trace/testing/obex_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"
#include "two_stacks.h"

namespace {

const std::string kMasTarget = "bb582b40420c11dbb0de0800200c9a66";

class PeerBtaMaE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 60) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
  // b's instance 3 on /telecom (with a msg folder), open to peers that do
  // not pair; its channel.
  void StartInstance(std::string* scn) {
    std::filesystem::create_directories(root_.path() + "/b/telecom/msg");
    ASSERT_TRUE(b_->Ok("mse_enable")) << diag();
    ASSERT_EQ("mse enable 0", ev(b_.get(), "mse enable")) << diag();
    ASSERT_TRUE(b_->Ok("mse_start 3 MAP-SMS /telecom open")) << diag();
    ASSERT_EQ("mse start 0 3", ev(b_.get(), "mse start")) << diag();
    ASSERT_TRUE(b_->Ok("mse_scn 3", scn)) << diag();
  }
  // Both captures decode in tshark with the instance's channel as OBEX,
  // no frame malformed, no expert error.
  void ExpectNoneMalformed(const std::string& scn) {
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      EXPECT_EQ("", kvl::test::capture_faults(cap(i), {"btrfcomm.dlci==" + std::to_string(std::stoul(scn) * 2) + ",obex"}));
    }
  }
};

TEST_F(PeerBtaMaE2e, ConnectBrowseFoldersAndDisconnect) {
  ASSERT_TRUE(b_->Ok("mse_enable")) << diag();
  ASSERT_EQ("mse enable 0", ev(b_.get(), "mse enable")) << diag();
  ASSERT_TRUE(b_->Ok("mse_start 3 MAP-SMS /telecom open")) << diag();
  ASSERT_EQ("mse start 0 3", ev(b_.get(), "mse start")) << diag();
  std::string scn, h;
  ASSERT_TRUE(b_->Ok("mse_scn 3", &scn)) << diag();

  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc " + scn + " target " + kMasTarget, &h)) << diag();
  ASSERT_EQ("obx_cl " + h + " connect_rsp 0x20 8065", ev(a_.get(), "obx_cl " + h + " connect_rsp")) << diag();
  EXPECT_EQ("mse open 3 " + kAddrA, ev(b_.get(), "mse open"));
  ASSERT_TRUE(a_->Ok("obx_setpath " + h + " 2 msg")) << diag();
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x20", ev(a_.get(), "obx_cl " + h + " setpath_rsp")) << diag();
  EXPECT_EQ("mse access 1 /telecom/msg", ev(b_.get(), "mse access"));
  EXPECT_EQ("mse folder /telecom/msg", ev(b_.get(), "mse folder"));
  ASSERT_TRUE(a_->Ok("obx_setpath " + h + " 2 secret")) << diag();
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x41", ev(a_.get(), "obx_cl " + h + " setpath_rsp")) << diag();
  EXPECT_EQ("mse access 1 /telecom/msg/secret", ev(b_.get(), "mse access"));
  ASSERT_TRUE(a_->Ok("obx_setpath " + h + " 3")) << diag();
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x20", ev(a_.get(), "obx_cl " + h + " setpath_rsp")) << diag();
  EXPECT_EQ("mse access 1 /telecom", ev(b_.get(), "mse access"));
  EXPECT_EQ("mse folder /telecom", ev(b_.get(), "mse folder"));
  ASSERT_TRUE(a_->Ok("obx_setpath " + h + " 3")) << diag();
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x44", ev(a_.get(), "obx_cl " + h + " setpath_rsp")) << diag();
  ASSERT_TRUE(a_->Ok("obx_get " + h + " inbox got.bin")) << diag();
  EXPECT_EQ("obx_get_done " + h + " 0x40 0 811c9dc5", ev(a_.get(), "obx_get_done")) << diag();
  ASSERT_TRUE(a_->Ok("obx_disconnect " + h)) << diag();
  EXPECT_EQ("obx_cl " + h + " disconnect_rsp 0x20", ev(a_.get(), "obx_cl " + h + " disconnect_rsp")) << diag();
  EXPECT_EQ("mse close 0 3", ev(b_.get(), "mse close"));
  // A's channel to B is released only once its port has closed: a new
  // connect before that finds the channel still open.
  EXPECT_EQ("obx_cl " + h + " close 0x00", ev(a_.get(), "obx_cl " + h + " close")) << diag();

  // Listings, a message and a push through A's console client.
  std::filesystem::create_directories(root_.path() + "/b/telecom/msg/inbox");
  std::filesystem::create_directories(root_.path() + "/b/telecom/msg/outbox");
  std::filesystem::create_directories(root_.path() + "/a/data");
  ASSERT_TRUE(b_->Ok("mse_msg say\"hi<&>")) << diag();
  std::string why;
  ASSERT_TRUE(a_->Ok("map_connect " + kAddrB + " " + scn, &why)) << why << diag();
  ASSERT_EQ("map connect 0x20", ev(a_.get(), "map connect")) << diag();
  EXPECT_EQ("mse open 3 " + kAddrA, ev(b_.get(), "mse open"));
  ASSERT_TRUE(a_->Ok("map_get x-obex/folder-listing - /data/fl.xml")) << diag();
  EXPECT_EQ("map get 0x20 151 1", ev(a_.get(), "map get")) << diag();
  const std::string fl = root_.read("a/data/fl.xml");
  EXPECT_NE(std::string::npos, fl.find("\">\n <folder name=\"msg\"/>\n</folder-listing>")) << fl;
  EXPECT_TRUE(kvl::test::run("xmllint --noout '" + root_.path() + "/a/data/fl.xml' 2>&1 && echo ok") == "ok\n") << fl;
  ASSERT_TRUE(a_->Ok("map_get x-obex/folder-listing - - 1=0000")) << diag();
  EXPECT_EQ("map get 0x20 0 1 17=0001", ev(a_.get(), "map get")) << diag();
  ASSERT_TRUE(a_->Ok("map_get x-bt/MAP-msg-listing msg/inbox - 1=0000")) << diag();
  EXPECT_EQ("map get 0x40 0 1", ev(a_.get(), "map get")) << "a name leaving its folder" << diag();
  ASSERT_TRUE(a_->Ok("map_get x-bt/MAP-msg-listing msg /data/ml.xml")) << diag();
  EXPECT_EQ("mse access 3 /telecom/msg", ev(b_.get(), "mse access"));
  const std::string mlev = ev(a_.get(), "map get");
  EXPECT_EQ(0u, mlev.find("map get 0x20 ")) << mlev << diag();
  EXPECT_NE(std::string::npos, mlev.find(" 13=01 18=0001 25=3230323631323237543039343530")) << mlev;
  const std::string ml = root_.read("a/data/ml.xml");
  EXPECT_EQ("<MAP-msg-listing version=\"1.0\">\n<msg handle = \"2a\" subject = \"say&quot;hi&lt;&amp;&gt;\" type = "
            "\"SMS_GSM\" read = \"no\"/> </MAP-msg-listing>",
            ml);
  EXPECT_TRUE(kvl::test::run("xmllint --noout '" + root_.path() + "/a/data/ml.xml' 2>&1 && echo ok") == "ok\n") << ml;
  ASSERT_TRUE(a_->Ok("map_get x-bt/message 2a /data/m.bmsg 20=01")) << diag();
  EXPECT_EQ("mse access 4 ", ev(b_.get(), "mse access"));
  EXPECT_EQ(0u, ev(a_.get(), "map get").find("map get 0x20 ")) << diag();
  EXPECT_EQ(root_.read("b/data/mse_get.bmsg"), root_.read("a/data/m.bmsg"));
  EXPECT_NE(std::string::npos, root_.read("a/data/m.bmsg").find("\r\nBEGIN:MSG\r\nsay\"hi<&>\r\nEND:MSG\r\n"));
  const std::string pushed =
      "BEGIN:BMSG\\r\\nVERSION:1.0\\r\\nSTATUS:UNREAD\\r\\nTYPE:SMS_GSM\\r\\nFOLDER:telecom/msg/outbox\\r\\n"
      "BEGIN:BENV\\r\\nBEGIN:BBODY\\r\\nCHARSET:UTF-8\\r\\nLENGTH:8\\r\\nBEGIN:MSG\\r\\nhi-there\\r\\nEND:MSG\\r\\n"
      "END:BBODY\\r\\nEND:BENV\\r\\nEND:BMSG\\r\\n";
  ASSERT_TRUE(a_->Ok("map_put x-bt/message outbox " + pushed + " 20=01")) << diag();
  EXPECT_EQ("mse access 7 outbox", ev(b_.get(), "mse access"));
  EXPECT_EQ("mse pushed outbox 0 hi-there", ev(b_.get(), "mse pushed")) << diag();
  EXPECT_EQ("map put 0x20 012b", ev(a_.get(), "map put")) << diag();
  ASSERT_TRUE(a_->Ok("map_disconnect")) << diag();
  EXPECT_EQ("map disconnect 0x20", ev(a_.get(), "map disconnect")) << diag();
  EXPECT_EQ("mse close 0 3", ev(b_.get(), "mse close"));

  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  const unsigned dlci = unsigned(std::stoul(scn)) * 2;
  const std::string decode = " -d btrfcomm.dlci==" + std::to_string(dlci) + ",obex";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i), {"btrfcomm.dlci==" + std::to_string(dlci) + ",obex"}));
    const kvl::test::ObexAgreementCounts c = kvl::test::expect_obex_agrees(cap(i), decode, unsigned(dlci));
    EXPECT_GE(c.packets, 26u);
  }
}


// a, b and a third daemon c on the same air, all connectable.
class PeerBtaMaThree : public PeerBtaMaE2e {
 protected:
  void SetUp() override {
    sim_options_ = [this](kvlsim::SimOptions& o) { kvl_peer::add_third_stack(root_, o); };
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    c_ = std::make_unique<kvl_peer::StackPeer>(root_.path() + "/c", "c", peer_trace_level_);
    std::string err;
    ASSERT_TRUE(c_->Start(&err)) << err;
    ASSERT_TRUE(c_->Ok("set_connectable connectable")) << c_->Diagnostics();
    ASSERT_TRUE(c_->Ok("sec_confirm accept")) << c_->Diagnostics();
    ASSERT_TRUE(WaitScan(2, 2)) << diag();
  }
  void TearDown() override {
    if (c_) {
      EXPECT_TRUE(c_->Stop()) << c_->Diagnostics();
    }
    c_.reset();
    PeerBtaMaE2e::TearDown();
  }
  std::unique_ptr<kvl_peer::StackPeer> c_;
};

TEST_F(PeerBtaMaThree, TwoPeersHoldSessionsOnOneInstance) {
  const std::string kAddrC = "02:4B:56:00:00:0C";
  std::string scn;
  ASSERT_NO_FATAL_FAILURE(StartInstance(&scn));
  ASSERT_TRUE(a_->Ok("map_connect " + kAddrB + " " + scn)) << diag();
  ASSERT_EQ("map connect 0x20", ev(a_.get(), "map connect")) << diag();
  EXPECT_EQ("mse open 3 " + kAddrA, ev(b_.get(), "mse open"));
  ASSERT_TRUE(c_->Ok("map_connect " + kAddrB + " " + scn)) << c_->Diagnostics();
  ASSERT_EQ("map connect 0x20", ev(c_.get(), "map connect")) << c_->Diagnostics() << diag();
  EXPECT_EQ("mse open 3 " + kAddrC, ev(b_.get(), "mse open"));
  // Both list the root at once; each gets its whole listing.
  ASSERT_TRUE(a_->Ok("map_get x-obex/folder-listing - -")) << diag();
  ASSERT_TRUE(c_->Ok("map_get x-obex/folder-listing - -")) << c_->Diagnostics();
  const std::string at_a = ev(a_.get(), "map get"), at_c = ev(c_.get(), "map get");
  EXPECT_EQ(0u, at_a.find("map get 0x20 ")) << at_a << diag();
  EXPECT_EQ(at_a, at_c) << c_->Diagnostics();
  // A leaves; C's session goes on.
  ASSERT_TRUE(a_->Ok("map_disconnect")) << diag();
  EXPECT_EQ("map disconnect 0x20", ev(a_.get(), "map disconnect")) << diag();
  EXPECT_EQ("mse close 0 3", ev(b_.get(), "mse close"));
  ASSERT_TRUE(c_->Ok("map_get x-obex/folder-listing - - 1=0000")) << c_->Diagnostics();
  EXPECT_EQ("map get 0x20 0 1 17=0001", ev(c_.get(), "map get")) << c_->Diagnostics();
  ASSERT_TRUE(c_->Ok("map_disconnect")) << c_->Diagnostics();
  EXPECT_EQ("map disconnect 0x20", ev(c_.get(), "map disconnect")) << c_->Diagnostics();
  EXPECT_EQ("mse close 0 3", ev(b_.get(), "mse close"));
  auto st = sim_->Status(2);
  EXPECT_EQ("0", st["wake_violations"]);
  EXPECT_EQ("0", st["credit_violations"]);
  EXPECT_TRUE(c_->Stop()) << c_->Diagnostics();
  c_.reset();
  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  ExpectNoneMalformed(scn);
}

// a, b and two more daemons (c, d) on the same air. An instance takes
// four sessions, but RFCOMM here carries two peer devices at once: with a
// and c holding sessions, d's channel is refused before the module sees
// it, and a and c go on being served; once a leaves, d gets a session.
class PeerBtaMaFull : public PeerBtaMaE2e {
 protected:
  static constexpr const char* kNames[] = {"c", "d"};
  void SetUp() override {
    sim_options_ = [this](kvlsim::SimOptions& o) {
      kvl_peer::add_third_stack(root_, o);
      root_.write("d/sys/power/wake_lock", "");
      root_.write("d/sys/power/wake_unlock", "");
      root_.write("d/data/property/service.zntv.bt.mac", "024B5600000D");
      o.controllers.resize(4);
      o.controllers[3].root = root_.path() + "/d";
    };
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    for (const char* n : kNames) {
      more_.push_back(std::make_unique<kvl_peer::StackPeer>(root_.path() + "/" + n, n, peer_trace_level_));
      std::string err;
      ASSERT_TRUE(more_.back()->Start(&err)) << err;
      ASSERT_TRUE(more_.back()->Ok("sec_confirm accept")) << more_.back()->Diagnostics();
    }
  }
  void TearDown() override {
    for (auto& p : more_) {
      EXPECT_TRUE(p->Stop()) << p->Diagnostics();
    }
    more_.clear();
    PeerBtaMaE2e::TearDown();
  }
  std::vector<std::unique_ptr<kvl_peer::StackPeer>> more_;
};

TEST_F(PeerBtaMaFull, AThirdPeerWaitsForAFreeLink) {
  const std::string kAddrC = "02:4B:56:00:00:0C", kAddrD = "02:4B:56:00:00:0D";
  std::string scn;
  ASSERT_NO_FATAL_FAILURE(StartInstance(&scn));
  kvl_peer::StackPeer* c = more_[0].get();
  kvl_peer::StackPeer* d = more_[1].get();
  ASSERT_TRUE(a_->Ok("map_connect " + kAddrB + " " + scn)) << diag();
  ASSERT_EQ("map connect 0x20", ev(a_.get(), "map connect")) << diag();
  EXPECT_EQ("mse open 3 " + kAddrA, ev(b_.get(), "mse open"));
  ASSERT_TRUE(c->Ok("map_connect " + kAddrB + " " + scn)) << c->Diagnostics();
  ASSERT_EQ("map connect 0x20", ev(c, "map connect")) << c->Diagnostics() << diag();
  EXPECT_EQ("mse open 3 " + kAddrC, ev(b_.get(), "mse open"));
  // d's channel is refused; the module opens no third session.
  ASSERT_TRUE(d->Ok("map_connect " + kAddrB + " " + scn)) << d->Diagnostics();
  EXPECT_EQ(0u, ev(d, "map ").rfind("map close", 0)) << d->Diagnostics();
  EXPECT_EQ("", b_->WaitEvent("mse open", std::chrono::milliseconds(200)));
  // a and c are served.
  for (kvl_peer::StackPeer* p : {a_.get(), c}) {
    ASSERT_TRUE(p->Ok("map_get x-obex/folder-listing - - 1=0000"));
    EXPECT_EQ("map get 0x20 0 1 17=0001", ev(p, "map get")) << p->Diagnostics();
  }
  // a leaves: d's next try gets a session.
  ASSERT_TRUE(a_->Ok("map_disconnect")) << diag();
  EXPECT_EQ("map disconnect 0x20", ev(a_.get(), "map disconnect")) << diag();
  EXPECT_EQ("mse close 0 3", ev(b_.get(), "mse close"));
  ASSERT_TRUE(kvl_test::wait_for(
      [&] { return d->Ok("map_connect " + kAddrB + " " + scn) && ev(d, "map ") == "map connect 0x20"; }, std::chrono::seconds(30)))
      << d->Diagnostics() << diag();
  EXPECT_EQ("mse open 3 " + kAddrD, ev(b_.get(), "mse open"));
  ASSERT_TRUE(d->Ok("map_get x-obex/folder-listing - - 1=0000"));
  EXPECT_EQ("map get 0x20 0 1 17=0001", ev(d, "map get")) << d->Diagnostics();
  for (size_t i : {2, 3}) {
    auto st = sim_->Status(i);
    EXPECT_EQ("0", st["wake_violations"]) << i;
    EXPECT_EQ("0", st["credit_violations"]) << i;
  }
  for (auto& p : more_) {
    EXPECT_TRUE(p->Stop()) << p->Diagnostics();
  }
  more_.clear();
  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  ExpectNoneMalformed(scn);
}

}  // namespace
