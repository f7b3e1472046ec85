// RFCOMM between two whole stacks, each a kvl_stack_peer process on its
// own simulated controller of one air: B serves a channel, A's client
// port connects (events CONNECTED, then the peer's modem signals), a
// stream goes each way at once and arrives byte for byte, A closes and
// B's server port waits again; an access check refused on either side
// ends the connection. Every RFCOMM frame in both captures decodes in
// tshark with none malformed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/testing/kvl_test_util.h"
#include "trace/testing/btsnoop_test_util.h"
#include "trace/testing/capture_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::word;

class PeerRfcE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  void check_violations() {
    for (size_t c : {0, 1}) {
      auto st = sim_->Status(c);
      EXPECT_EQ("0", st["wake_violations"]) << c;
      EXPECT_EQ("0", st["credit_violations"]) << c;
    }
  }
  // Waits for the count of a stream to reach n on a peer; returns its sum.
  std::string wait_stream(kvl_peer::StackPeer* p, const std::string& h, unsigned long n) {
    std::string last;
    while (word(last, 2) != std::to_string(n)) {
      last = p->WaitEvent("rfc_data " + h + " ", std::chrono::seconds(120));
      if (last.empty()) return "";
    }
    return word(last, 3);
  }
  // L2CAP Connection Requests for RFCOMM (PSM 3) the host of side i sent.
  int rfcomm_requests(int i) {
    return kvl::test::count_host_sent(
        cap(i), [](const std::vector<UINT8>& h4) { return kvl::test::is_l2cap_connect_request(h4, 0x0003); });
  }
  void check_capture(size_t min_frames) {
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    EXPECT_TRUE(a_->Stop()) << diag();
    EXPECT_TRUE(b_->Stop()) << diag();
    a_.reset();
    b_.reset();
    sim_->Stop();
    sim_.reset();
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      std::string f = kvl::test::run("tshark -r '" + cap(i) + "' -Y btrfcomm -T fields -e frame.number 2>/dev/null");
      size_t frames = 0;
      for (const std::string& l : kvl::test::split(f, '\n'))
        if (!l.empty()) ++frames;
      EXPECT_GE(frames, min_frames);
      EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
      // Our decoders agree with tshark on every whole RFCOMM frame and command.
      const kvl::test::AgreementCounts n = kvl::test::expect_capture_agrees(cap(i));
      EXPECT_GE(n.rfcomm, min_frames / 2);
      EXPECT_GE(n.signalling, 4u);
    }
  }
};

std::string stream_sum(unsigned long n) {
  unsigned h = 2166136261u;
  for (unsigned long i = 0; i < n; ++i) h = (h ^ unsigned((i * 7 + (i >> 8)) & 0xFF)) * 16777619u;
  char b[12];
  std::snprintf(b, sizeof b, "%08x", h);
  return b;
}

TEST_F(PeerRfcE2e, ClientReachesServerAndStreamsGoBothWays) {
  std::string hs, hc;
  ASSERT_TRUE(b_->Ok("rfc_server 3", &hs)) << diag();
  ASSERT_TRUE(a_->Ok("rfc_client " + kAddrB + " 3", &hc)) << diag();
  EXPECT_EQ("rfc " + hc + " conn 0", a_->WaitEvent("rfc " + hc + " conn", std::chrono::seconds(60))) << diag();
  EXPECT_EQ("rfc " + hs + " conn 0", b_->WaitEvent("rfc " + hs + " conn", std::chrono::seconds(60))) << diag();
  // CONNECTED first, then the peer's MSC: DSR, CTS and DCD on.
  for (auto [p, h] : {std::pair{a_.get(), hc}, std::pair{b_.get(), hs}}) {
    EXPECT_EQ("rfc " + h + " evt 0x00200", p->WaitEvent("rfc " + h + " evt", std::chrono::seconds(30))) << diag();
    std::string msc = p->WaitEvent("rfc " + h + " evt", std::chrono::seconds(30));
    unsigned long bits = std::stoul(word(msc, 3), nullptr, 16);
    EXPECT_EQ(0x1c38ul, bits & 0x1c38ul) << msc;
  }
  const unsigned long n = 1ul << 20;
  ASSERT_TRUE(a_->Ok("rfc_write " + hc + " " + std::to_string(n))) << diag();
  ASSERT_TRUE(b_->Ok("rfc_write " + hs + " " + std::to_string(n))) << diag();
  EXPECT_EQ(stream_sum(n), wait_stream(b_.get(), hs, n)) << diag();
  EXPECT_EQ(stream_sum(n), wait_stream(a_.get(), hc, n)) << diag();
  ASSERT_TRUE(a_->Ok("rfc_close " + hc)) << diag();
  EXPECT_EQ("rfc " + hs + " conn 19", b_->WaitEvent("rfc " + hs + " conn", std::chrono::seconds(30))) << diag();
  EXPECT_EQ("rfc " + hc + " conn 19", a_->WaitEvent("rfc " + hc + " conn", std::chrono::seconds(30))) << diag();
  // The server port waits again and takes the next client.
  ASSERT_TRUE(a_->Ok("rfc_client " + kAddrB + " 3", &hc)) << diag();
  EXPECT_EQ("rfc " + hc + " conn 0", a_->WaitEvent("rfc " + hc + " conn", std::chrono::seconds(60))) << diag();
  EXPECT_EQ("rfc " + hs + " conn 0", b_->WaitEvent("rfc " + hs + " conn", std::chrono::seconds(60))) << diag();
  check_violations();
  check_capture(100);
}

TEST_F(PeerRfcE2e, AccessRefusedOnEitherSide) {
  std::string hs, hc;
  // B's server channel has no security record: B refuses the DLC with DM.
  ASSERT_TRUE(b_->Ok("rfc_server 4 0x1101 deny", &hs)) << diag();
  ASSERT_TRUE(a_->Ok("rfc_client " + kAddrB + " 4", &hc)) << diag();
  EXPECT_EQ("rfc " + hc + " conn 12", a_->WaitEvent("rfc " + hc + " conn", std::chrono::seconds(60))) << diag();
  // A's own check refuses the client before any SABME on its DLCI.
  ASSERT_TRUE(b_->Ok("rfc_server 5", &hs)) << diag();
  ASSERT_TRUE(a_->Ok("rfc_client " + kAddrB + " 5 0x1101 deny", &hc)) << diag();
  EXPECT_EQ("rfc " + hc + " conn 12", a_->WaitEvent("rfc " + hc + " conn", std::chrono::seconds(60))) << diag();
  EXPECT_TRUE(b_->WaitEvent("rfc " + hs + " conn", std::chrono::seconds(2)).empty());
  check_violations();
  check_capture(4);
}

// Each side opens a client to the other's server while the air holds
// every ACL packet back, so the two L2CAP connection requests for RFCOMM
// cross: both multiplexers collide, one side's back-off ends first, it
// takes the other's channel as responder, and both connections open on
// the one multiplexer left. The link is paired and encrypted by a first
// connection, so only the multiplexers collide.
TEST_F(PeerRfcE2e, BothSidesStartTheMultiplexerAtOnce) {
  std::string sa, sb, ca, cb, h;
  ASSERT_TRUE(a_->Ok("rfc_server 4", &sa)) << diag();
  ASSERT_TRUE(b_->Ok("rfc_server 3", &sb)) << diag();
  ASSERT_TRUE(a_->Ok("rfc_client " + kAddrB + " 3", &h)) << diag();
  EXPECT_EQ("rfc " + h + " conn 0", a_->WaitEvent("rfc " + h + " conn", std::chrono::seconds(60))) << diag();
  EXPECT_EQ("rfc " + sb + " conn 0", b_->WaitEvent("rfc " + sb + " conn", std::chrono::seconds(60))) << diag();
  ASSERT_TRUE(a_->Ok("rfc_close " + h)) << diag();
  EXPECT_EQ("rfc " + sb + " conn 19", b_->WaitEvent("rfc " + sb + " conn", std::chrono::seconds(30))) << diag();
  EXPECT_EQ("rfc " + h + " conn 19", a_->WaitEvent("rfc " + h + " conn", std::chrono::seconds(30))) << diag();
  // The first multiplexer's L2CAP channel closes (the link itself stays
  // for L2CAP's 4 s idle time).
  for (kvl_peer::StackPeer* p : {a_.get(), b_.get()})
    ASSERT_TRUE(kvl_test::wait_for([&] { return p->Do("rfc_mux") == "OK rfc_mux 0"; })) << p->Do("rfc_mux") << diag();
  // 300 ms on the air each way (30000 scaled by the air's time scale).
  ASSERT_EQ("ok 1", sim_->Command("air-fault all delay 1:30000 both", 0));
  const int asked_a = rfcomm_requests(0), asked_b = rfcomm_requests(1);
  ASSERT_TRUE(a_->Ok("rfc_client " + kAddrB + " 3", &ca)) << diag();
  ASSERT_TRUE(b_->Ok("rfc_client " + kAddrA + " 4", &cb)) << diag();
  // Both requests are out before the air lets either through.
  EXPECT_TRUE(kvl_test::wait_for([&] { return rfcomm_requests(0) > asked_a && rfcomm_requests(1) > asked_b; }))
      << diag();
  ASSERT_EQ("ok 1", sim_->Command("air-fault clear", 0));
  ASSERT_EQ("ok 1", sim_->Command("air-fault clear", 1));
  for (auto [p, h] : {std::pair{a_.get(), ca}, std::pair{b_.get(), cb}, std::pair{a_.get(), sa},
                      std::pair{b_.get(), sb}})
    EXPECT_EQ("rfc " + h + " conn 0", p->WaitEvent("rfc " + h + " conn", std::chrono::seconds(60))) << diag();
  // Both connections carry data each way on the one multiplexer.
  const unsigned long n = 1ul << 16;
  for (auto [p, h] : {std::pair{a_.get(), ca}, std::pair{b_.get(), cb}, std::pair{a_.get(), sa},
                      std::pair{b_.get(), sb}})
    ASSERT_TRUE(p->Ok("rfc_write " + h + " " + std::to_string(n))) << diag();
  for (auto [p, h] : {std::pair{a_.get(), ca}, std::pair{b_.get(), cb}, std::pair{a_.get(), sa},
                      std::pair{b_.get(), sb}})
    EXPECT_EQ(stream_sum(n), wait_stream(p, h, n)) << h << diag();
  ASSERT_TRUE(a_->Ok("rfc_close " + ca)) << diag();
  ASSERT_TRUE(b_->Ok("rfc_close " + cb)) << diag();
  EXPECT_EQ("rfc " + sb + " conn 19", b_->WaitEvent("rfc " + sb + " conn", std::chrono::seconds(30))) << diag();
  EXPECT_EQ("rfc " + sa + " conn 19", a_->WaitEvent("rfc " + sa + " conn", std::chrono::seconds(30))) << diag();
  check_violations();
  std::vector<std::string> caps = {cap(0), cap(1)};
  check_capture(20);
  if (HasFailure() || !kvl::test::have_tshark()) return;
  // The collision happened: besides the first connection's request, each
  // controller carried an RFCOMM connection request from its own host and
  // one from the peer.
  for (const std::string& c : caps) {
    std::string reqs = kvl::test::run("tshark -r '" + c +
                                      "' -Y 'btl2cap.cmd_code == 0x02 && btl2cap.psm == 3' -T fields -e frame.number "
                                      "2>/dev/null");
    size_t n_reqs = 0;
    for (const std::string& l : kvl::test::split(reqs, '\n'))
      if (!l.empty()) ++n_reqs;
    EXPECT_EQ(3u, n_reqs) << c << ": " << reqs;
  }
}

// Neither side has a link yet and each opens a client to the other's
// server: the two pages cross (the simulator holds both until both are
// out, then lets the first pager's arrive first). With
// crossed_pages=both each page makes its own link, and each host hears
// two successful Connection Completes for the one peer; with
// crossed_pages=one, as a real pair, one page makes the link and the
// other ends with 0x0B. Either way one link stays, both multiplexers and
// all four ports open on it, and every port carries data both ways. The
// two hosts also authenticate at once (they share no key yet): one
// authentication gives way to the other.
struct Crossing {
  std::string mode;
  size_t first;  // the controller whose page arrives first: 0 a (the lesser address), 1 b
};
class PeerRfcCrossedPages : public PeerRfcE2e, public ::testing::WithParamInterface<Crossing> {
 protected:
  void SetUp() override {
    sim_options_ = [](kvlsim::SimOptions& o) {
      for (auto& c : o.controllers) c.settings.push_back("crossed_pages=" + GetParam().mode);
    };
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
  }
  size_t acl_links(size_t controller) { return kvl_test::count_of(sim_->Command("links", controller), "type=1"); }
};

TEST_P(PeerRfcCrossedPages, BothSidesConnectAtOnce) {
  std::string sa, sb, ca, cb;
  ASSERT_TRUE(a_->Ok("rfc_server 4", &sa)) << diag();
  ASSERT_TRUE(b_->Ok("rfc_server 3", &sb)) << diag();
  ASSERT_EQ("ok 0", sim_->Command("page-hold on", 0));
  ASSERT_EQ("ok 0", sim_->Command("page-hold on", 1));
  ASSERT_TRUE(a_->Ok("rfc_client " + kAddrB + " 3", &ca)) << diag();
  ASSERT_TRUE(b_->Ok("rfc_client " + kAddrA + " 4", &cb)) << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return !Commands(0, "0504").empty() && !Commands(1, "0504").empty(); },
                                 std::chrono::seconds(30)))
      << "both pages out" << diag();
  const size_t first = GetParam().first;
  ASSERT_EQ("ok 1", sim_->Command("page-hold off", first));
  sim_->Command("page-hold off", 1 - first);  // with crossed_pages=one, that page met the first
  const std::vector<std::pair<kvl_peer::StackPeer*, std::string>> ports = {
      {a_.get(), ca}, {b_.get(), cb}, {a_.get(), sa}, {b_.get(), sb}};
  for (auto [p, h] : ports)
    EXPECT_EQ("rfc " + h + " conn 0", p->WaitEvent("rfc " + h + " conn", std::chrono::seconds(60))) << diag();
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(kvl_test::wait_for([&] { return acl_links(0) == 1 && acl_links(1) == 1; }))
      << sim_->Command("links", 0) << " / " << sim_->Command("links", 1);
  // Each port writes n bytes; its peer port reads them all, in order.
  const unsigned long n = 1ul << 16;
  for (auto [p, h] : ports) ASSERT_TRUE(p->Ok("rfc_write " + h + " " + std::to_string(n))) << diag();
  for (auto [p, h] : ports)
    EXPECT_EQ("rfc_sent " + h + " " + std::to_string(n), p->WaitEvent("rfc_sent " + h + " ", std::chrono::seconds(60)))
        << diag();
  for (auto [p, h] : ports) EXPECT_EQ(stream_sum(n), wait_stream(p, h, n)) << h << diag();
  ASSERT_TRUE(a_->Ok("rfc_close " + ca)) << diag();
  ASSERT_TRUE(b_->Ok("rfc_close " + cb)) << diag();
  EXPECT_EQ("rfc " + sb + " conn 19", b_->WaitEvent("rfc " + sb + " conn", std::chrono::seconds(30))) << diag();
  EXPECT_EQ("rfc " + sa + " conn 19", a_->WaitEvent("rfc " + sa + " conn", std::chrono::seconds(30))) << diag();
  check_violations();
  EXPECT_EQ("", sim_->Violations());
  check_capture(20);
}

INSTANTIATE_TEST_SUITE_P(SimulatorModes, PeerRfcCrossedPages,
                         ::testing::Values(Crossing{"both", 0}, Crossing{"both", 1}, Crossing{"one", 0},
                                           Crossing{"one", 1}),
                         [](const ::testing::TestParamInfo<Crossing>& i) {
                           return i.param.mode + (i.param.first == 0 ? "_a_first" : "_b_first");
                         });

}  // namespace
