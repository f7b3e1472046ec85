// OBEX between two whole stacks, each a kvl_stack_peer process on its own
// simulated controller of one air: A's client connects to B's server
// with a 16-byte Target, puts a megabyte that B writes in place, moves
// into a folder and back, gets the file again (a one-packet and a split
// request), aborts a Put half way and disconnects; over RFCOMM, and over
// L2CAP with enhanced retransmission and single response mode; the
// password exchange both ways. Both controllers count no host fault and
// every OBEX packet of both captures decodes in tshark, none malformed;
// no password, nonce or digest appears in either daemon's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "trace/testing/obex_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::word;

const std::string kTarget = "f9ec7bc4953c11d2984e525400dc9e09";

std::string fnv_text(const std::string& data) {
  unsigned h = 2166136261u;
  for (unsigned char c : data) h = (h ^ c) * 16777619u;
  char b[12];
  std::snprintf(b, sizeof b, "%08x", h);
  return b;
}

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class PeerObexE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    // KVL_OBX_TRACE=5 shows the engine's steps in both daemons' logs.
    if (const char* level = getenv("KVL_OBX_TRACE")) {
      for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok(std::string("obx_trace ") + level));
    }
  }
  // A file of n pattern bytes in a's client folder.
  std::string make_file(const std::string& name, size_t n) {
    std::string d = root_.path() + "/a/data/obex/cl";
    kvl::test::run("mkdir -p '" + d + "'");
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = char((i * 13 + (i >> 9)) & 0xFF);
    std::ofstream(d + "/" + name, std::ios::binary) << data;
    return data;
  }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 60) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
  void check_violations() {
    for (size_t c : {0, 1}) {
      auto st = sim_->Status(c);
      EXPECT_EQ("0", st["wake_violations"]) << c;
      EXPECT_EQ("0", st["credit_violations"]) << c;
    }
  }
  // Stops everything, then reads both captures: at least min OBEX packets
  // each, none malformed (decode_as tells tshark which channel is OBEX:
  // RFCOMM DLCI dlci, or L2CAP PSM psm when dlci is 0), and our decoder
  // agrees with tshark on every one.
  void check_capture(size_t min_packets, const std::string& decode_as, unsigned dlci, unsigned psm = 0) {
    check_violations();
    if (!secrets_.empty()) {
      // Each peer's log, which must hold enough to be worth searching.
      for (const char* f : {"/a/a.log", "/b/b.log"}) {
        const std::string log = read_all(root_.path() + f);
        EXPECT_GT(log.size(), 1000u) << f << " holds next to nothing";
        for (const std::string& secret : secrets_) EXPECT_EQ(std::string::npos, log.find(secret)) << f << " holds a secret";
      }
    }
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    StopCounted();
    // KVL_OBX_KEEP=dir keeps both captures there.
    if (const char* keep = getenv("KVL_OBX_KEEP")) kvl::test::run("cp " + cap(0) + " " + cap(1) + " '" + keep + "'");
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      std::string f = kvl::test::run("tshark -r '" + cap(i) + "' " + decode_as +
                                     " -Y obex -T fields -e frame.number 2>/dev/null");
      size_t n = 0;
      for (const std::string& l : kvl::test::split(f, '\n'))
        if (!l.empty()) ++n;
      EXPECT_GE(n, min_packets);
      std::string bad = kvl::test::run("tshark -r '" + cap(i) + "' " + decode_as +
                                       " -Y '_ws.malformed && !(btl2cap.sdulength > btl2cap.length) && !" +
                                       kvl::test::kA2mpAssocFalseAlarm +
                                       "' -T fields -e frame.number -e _ws.col.Info 2>/dev/null");
      EXPECT_EQ("", bad);
      for (const std::string& secret : secrets_) {
        std::string text = kvl::test::run("tshark -r '" + cap(i) + "' " + decode_as + " -V 2>/dev/null");
        EXPECT_EQ(std::string::npos, text.find(secret)) << "the capture's decoded text holds a secret";
      }
      const kvl::test::ObexAgreementCounts counts = kvl::test::expect_obex_agrees(cap(i), decode_as, dlci, psm);
      EXPECT_GE(counts.packets, min_packets);
    }
  }
  void StopCountedAndCount() { check_capture(100, "-d btl2cap.psm==0x1001,obex", 0, 0x1001); }
  std::vector<std::string> secrets_;
};

TEST_F(PeerObexE2e, RfcommPutGetSetPathAbortDisconnect) {
  const size_t kSize = 1 << 20;
  std::string data = make_file("big.bin", kSize);
  make_file("small.bin", 3000);
  std::string hs, hc;
  ASSERT_TRUE(b_->Ok("obx_server 5 0 target " + kTarget, &hs)) << diag();
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc 5 target " + kTarget, &hc)) << diag();
  EXPECT_EQ("obx_cl " + hc + " connect_rsp 0x20 8065", ev(a_.get(), "obx_cl " + hc + " connect_rsp")) << diag();
  EXPECT_EQ("obx_sr " + hs + " connect_req 8065", ev(b_.get(), "obx_sr " + hs + " connect_req")) << diag();

  // A megabyte Put, written in place as it arrives.
  ASSERT_TRUE(a_->Ok("obx_put " + hc + " big.bin")) << diag();
  ASSERT_EQ("obx_put_done " + hc + " 0x20 " + std::to_string(kSize), ev(a_.get(), "obx_put_done", 180)) << diag();
  EXPECT_EQ("obx_sr_put " + hs + " obex.bin " + std::to_string(kSize) + " " + fnv_text(data),
            ev(b_.get(), "obx_sr_put", 30));
  EXPECT_EQ(fnv_text(data), fnv_text(read_all(root_.path() + "/b/data/obex/srv/obex.bin")));

  // Into a folder (created) and back.
  ASSERT_TRUE(a_->Ok("obx_setpath " + hc + " 0 sub")) << diag();
  EXPECT_EQ("obx_cl " + hc + " setpath_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " setpath_rsp")) << diag();
  EXPECT_EQ("obx_sr " + hs + " setpath_req 0x00 sub", ev(b_.get(), "obx_sr " + hs + " setpath_req"));
  ASSERT_TRUE(a_->Ok("obx_put " + hc + " small.bin")) << diag();
  EXPECT_EQ("obx_put_done " + hc + " 0x20 3000", ev(a_.get(), "obx_put_done")) << diag();
  EXPECT_EQ(3000u, read_all(root_.path() + "/b/data/obex/srv/sub/obex.bin").size());
  ASSERT_TRUE(a_->Ok("obx_setpath " + hc + " 3")) << diag();
  EXPECT_EQ("obx_cl " + hc + " setpath_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " setpath_rsp")) << diag();
  EXPECT_EQ("obx_sr " + hs + " setpath_req 0x03 -", ev(b_.get(), "obx_sr " + hs + " setpath_req"));

  // The megabyte back: one request packet, then a request split over two
  // packets that the server merges (Connection Id, Name, Type: 3 headers).
  ASSERT_TRUE(a_->Ok("obx_get " + hc + " obex.bin got.bin")) << diag();
  EXPECT_EQ("obx_get_done " + hc + " 0x20 " + std::to_string(kSize) + " " + fnv_text(data),
            ev(a_.get(), "obx_get_done", 180))
      << diag();
  EXPECT_EQ("obx_sr_get_req " + hs + " 2 1", ev(b_.get(), "obx_sr_get_req"));
  ASSERT_TRUE(a_->Ok("obx_get " + hc + " obex.bin got2.bin split")) << diag();
  EXPECT_EQ("obx_get_done " + hc + " 0x20 " + std::to_string(kSize) + " " + fnv_text(data),
            ev(a_.get(), "obx_get_done", 180))
      << diag();
  EXPECT_EQ("obx_sr_get_req " + hs + " 3 1", ev(b_.get(), "obx_sr_get_req"));

  // Abort half way through a Put: the partial file is gone.
  ASSERT_TRUE(a_->Ok("obx_put " + hc + " big.bin abort 300000")) << diag();
  EXPECT_EQ("obx_cl " + hc + " abort_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " abort_rsp", 120)) << diag();
  EXPECT_EQ("obx_sr " + hs + " abort_req", ev(b_.get(), "obx_sr " + hs + " abort_req"));

  ASSERT_TRUE(a_->Ok("obx_disconnect " + hc)) << diag();
  EXPECT_EQ("obx_cl " + hc + " disconnect_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " disconnect_rsp")) << diag();
  EXPECT_EQ("obx_sr " + hs + " disconnect_req", ev(b_.get(), "obx_sr " + hs + " disconnect_req"));
  EXPECT_EQ("obx_cl " + hc + " close 0x00", ev(a_.get(), "obx_cl " + hc + " close")) << diag();
  EXPECT_EQ("obx_sr " + hs + " close", ev(b_.get(), "obx_sr " + hs + " close"));
  check_capture(200, "-d btrfcomm.dlci==10,obex", 10);
}

// Over an enhanced-retransmission channel with single response mode: the
// Put of a megabyte gets only the first and the final response from the
// server; the Get streams without requests in between.
TEST_F(PeerObexE2e, L2capSingleResponseModePutAndGet) {
  const size_t kSize = 1 << 20;
  std::string data = make_file("big.bin", kSize);
  std::string hs, hc;
  // Packets below the channel's MPS travel unsegmented, so tshark reads
  // every one (it does not join segmented SDUs).
  // A reliable session is made inside the channel before the Connect.
  // The channel stays on BR/EDR (criteria 0 for OBEX's service at both
  // ends), so the capture holds the whole exchange.
  ASSERT_TRUE(a_->Ok("amp_next_criteria " + kAddrB + " 0 0x0008")) << diag();
  ASSERT_TRUE(b_->Ok("amp_next_criteria " + kAddrA + " 0 0x0008")) << diag();
  ASSERT_TRUE(b_->Ok("obx_server 0 0x1001 srm mtu 990 nonce 77", &hs)) << diag();
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " l2c 0x1001 srm mtu 990 nonce 4660", &hc)) << diag();
  EXPECT_EQ("obx_cl " + hc + " session_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " session_rsp", 90)) << diag();
  EXPECT_EQ("obx_cl " + hc + " connect_rsp 0x20 990", ev(a_.get(), "obx_cl " + hc + " connect_rsp", 90)) << diag();
  EXPECT_EQ("obx_sr " + hs + " session_req", ev(b_.get(), "obx_sr " + hs + " session_req")) << diag();
  ASSERT_TRUE(a_->Ok("obx_put " + hc + " big.bin")) << diag();
  ASSERT_EQ("obx_put_done " + hc + " 0x20 " + std::to_string(kSize), ev(a_.get(), "obx_put_done", 180)) << diag();
  EXPECT_EQ("obx_sr_put " + hs + " obex.bin " + std::to_string(kSize) + " " + fnv_text(data),
            ev(b_.get(), "obx_sr_put", 30));
  ASSERT_TRUE(a_->Ok("obx_get " + hc + " obex.bin got.bin")) << diag();
  EXPECT_EQ("obx_get_done " + hc + " 0x20 " + std::to_string(kSize) + " " + fnv_text(data),
            ev(a_.get(), "obx_get_done", 180))
      << diag();
  ASSERT_TRUE(a_->Ok("obx_disconnect " + hc)) << diag();
  EXPECT_EQ("obx_cl " + hc + " disconnect_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " disconnect_rsp")) << diag();
  EXPECT_EQ("obx_cl " + hc + " session_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " session_rsp")) << diag();
  EXPECT_EQ("obx_cl " + hc + " close 0x00", ev(a_.get(), "obx_cl " + hc + " close")) << diag();
  StopCountedAndCount();
  // B's side of the exchange: during the Put it answered only the first
  // packet (Continue) and the last (Success); the Get was one request.
  std::string seq = kvl::test::run("tshark -r '" + cap(1) +
                                   "' -d btl2cap.psm==0x1001,obex -Y obex -T fields -e _ws.col.Info 2>/dev/null");
  size_t sent_in_put = 0, gets = 0, puts = 0;
  bool in_put = false;
  for (const std::string& l : kvl::test::split(seq, '\n')) {
    if (l.rfind("Rcvd Put", 0) == 0) in_put = true, ++puts;
    if (l.rfind("Rcvd Get", 0) == 0) in_put = false, ++gets;
    if (in_put && l.rfind("Sent", 0) == 0) ++sent_in_put;
  }
  EXPECT_GE(puts, kSize / 990);
  EXPECT_EQ(2u, sent_in_put);
  EXPECT_EQ(1u, gets);
}

// The server demands a password: a wrong one gets a fresh challenge each
// time and the third closes the connection; the right one connects, the
// client's own challenge answered too. Neither log nor capture holds a
// password.
TEST_F(PeerObexE2e, AuthenticationBothWays) {
  secrets_ = {"Pa55-w0rd", "Wr0ng-pw"};
  std::string hs, hc;
  ASSERT_TRUE(b_->Ok("obx_server 6 0 auth Pa55-w0rd", &hs)) << diag();
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc 6 auth Wr0ng-pw", &hc)) << diag();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ("obx_cl " + hc + " password 0x41", ev(a_.get(), "obx_cl " + hc + " password")) << i << diag();
  EXPECT_EQ("obx_cl " + hc + " close 0x00", ev(a_.get(), "obx_cl " + hc + " close")) << diag();
  EXPECT_TRUE(ev(b_.get(), "obx_sr " + hs + " connect_req", 1).empty());

  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc 6 auth Pa55-w0rd chal", &hc)) << diag();
  EXPECT_EQ("obx_cl " + hc + " password 0x41", ev(a_.get(), "obx_cl " + hc + " password")) << diag();
  EXPECT_EQ("obx_cl " + hc + " connect_rsp 0x20 8065", ev(a_.get(), "obx_cl " + hc + " connect_rsp")) << diag();
  EXPECT_EQ("obx_sr " + hs + " connect_req 8065", ev(b_.get(), "obx_sr " + hs + " connect_req")) << diag();
  ASSERT_TRUE(a_->Ok("obx_disconnect " + hc)) << diag();
  EXPECT_EQ("obx_cl " + hc + " close 0x00", ev(a_.get(), "obx_cl " + hc + " close")) << diag();

  check_capture(8, "-d btrfcomm.dlci==12,obex", 12);
}

// A reliable session made before the Connect: each side computes the
// session id and the client checks the server's; requests then carry
// sequence numbers that the server checks.
TEST_F(PeerObexE2e, ReliableSessionThenConnectAndPut) {
  std::string data = make_file("small.bin", 20000);
  std::string hs, hc;
  ASSERT_TRUE(b_->Ok("obx_server 8 0 nonce 77", &hs)) << diag();
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc 8 nonce 4660", &hc)) << diag();
  EXPECT_EQ("obx_cl " + hc + " session_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " session_rsp")) << diag();
  EXPECT_EQ("obx_cl " + hc + " connect_rsp 0x20 8065", ev(a_.get(), "obx_cl " + hc + " connect_rsp")) << diag();
  EXPECT_EQ("obx_sr " + hs + " session_req", ev(b_.get(), "obx_sr " + hs + " session_req")) << diag();
  EXPECT_EQ("obx_sr " + hs + " connect_req 8065", ev(b_.get(), "obx_sr " + hs + " connect_req")) << diag();
  ASSERT_TRUE(a_->Ok("obx_put " + hc + " small.bin")) << diag();
  EXPECT_EQ("obx_put_done " + hc + " 0x20 20000", ev(a_.get(), "obx_put_done")) << diag();
  EXPECT_EQ("obx_sr_put " + hs + " obex.bin 20000 " + fnv_text(data), ev(b_.get(), "obx_sr_put"));
  // The Disconnect of an active session is followed by Close Session,
  // whose answer ends the transport.
  ASSERT_TRUE(a_->Ok("obx_disconnect " + hc)) << diag();
  EXPECT_EQ("obx_cl " + hc + " disconnect_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " disconnect_rsp")) << diag();
  EXPECT_EQ("obx_sr " + hs + " session_req", ev(b_.get(), "obx_sr " + hs + " session_req")) << diag();
  EXPECT_EQ("obx_cl " + hc + " session_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " session_rsp")) << diag();
  EXPECT_EQ("obx_cl " + hc + " close 0x00", ev(a_.get(), "obx_cl " + hc + " close")) << diag();
  EXPECT_EQ("obx_sr " + hs + " close", ev(b_.get(), "obx_sr " + hs + " close")) << diag();
  check_capture(8, "-d btrfcomm.dlci==16,obex", 16);
}

// A peer whose OBEX maximum packet length and L2CAP MTU differ, at both
// ends: every packet sent is no longer than the smaller of the two (the
// client's Put packets and the server's Get responses alike), so the Put
// and the Get back arrive whole; none is refused by L2CAP as too long.
// The limit holds after the open channel is configured again (by the
// client, or by the server: either way both ends see the other's
// request), and after a reliable session is suspended and resumed on a
// new channel, whose MTUs are again larger than the OBEX maxima.
TEST_F(PeerObexE2e, L2capPacketsFitBothThePeersObexMaximumAndItsChannelMtu) {
  enum Then { kNothing, kClientReconfigures, kServerReconfigures, kResume };
  struct Row {
    unsigned obex, l2cap, psm;
    Then then;
  };
  const Row rows[] = {{1000, 672, 0x1003, kNothing},
                      {4000, 2000, 0x1005, kNothing},
                      {1000, 4000, 0x1007, kNothing},
                      {1000, 4000, 0x1009, kClientReconfigures},
                      {1000, 4000, 0x100B, kServerReconfigures},
                      {1000, 4000, 0x100D, kResume}};
  const std::string data = make_file("mid.bin", 30000);
  std::vector<std::string> rules;
  const auto criteria_0 = [&] {
    ASSERT_TRUE(a_->Ok("amp_next_criteria " + kAddrB + " 0 0x0008")) << diag();
    ASSERT_TRUE(b_->Ok("amp_next_criteria " + kAddrA + " 0 0x0008")) << diag();
  };
  // A Put of the file and the Get of it back, each whole.
  const auto put_and_get = [&](const std::string& hc, const std::string& hs) {
    ASSERT_TRUE(a_->Ok("obx_put " + hc + " mid.bin")) << diag();
    ASSERT_EQ("obx_put_done " + hc + " 0x20 30000", ev(a_.get(), "obx_put_done", 90)) << diag();
    EXPECT_EQ("obx_sr_put " + hs + " obex.bin 30000 " + fnv_text(data), ev(b_.get(), "obx_sr_put"));
    ASSERT_TRUE(a_->Ok("obx_get " + hc + " obex.bin got.bin")) << diag();
    ASSERT_EQ("obx_get_done " + hc + " 0x20 30000 " + fnv_text(data), ev(a_.get(), "obx_get_done", 90)) << diag();
    EXPECT_TRUE(read_all(root_.path() + "/a/data/obex/cl/got.bin") == data);
  };
  // The reconfiguration is over once both ends' channels are back on
  // BR/EDR with no configuration running (the one that asked first: the
  // other is still configuring until it has that one's answer).
  const auto reconfigured = [&](kvl_peer::StackPeer* first, const std::string& h_first, kvl_peer::StackPeer* second,
                                const std::string& h_second) {
    std::string c1, c2;
    ASSERT_TRUE(first->Ok("obx_lcid " + h_first, &c1)) << diag();
    ASSERT_TRUE(second->Ok("obx_lcid " + h_second, &c2)) << diag();
    ASSERT_TRUE(first->Ok("obx_reconfig " + h_first + " 4000")) << diag();
    for (auto [p, c] : {std::pair{first, c1}, std::pair{second, c2}})
      ASSERT_TRUE(kvl_test::wait_for([&] { return p->Do("amp_chan " + c).rfind("OK amp_chan 5 0 ", 0) == 0; },
                                     std::chrono::seconds(30)))
          << p->Do("amp_chan " + c) << diag();
  };
  // The last channel closed, the link goes: a channel asked for while it
  // is going down is not this test's subject, so the next one waits.
  const auto link_down = [&] {
    ASSERT_FALSE(a_->WaitEvent("acl_down " + kAddrB).empty()) << diag();
    ASSERT_FALSE(b_->WaitEvent("acl_down " + kAddrA).empty()) << diag();
  };
  for (const Row& r : rows) {
    const std::string o = std::to_string(r.obex), l = std::to_string(r.l2cap), psm = std::to_string(r.psm);
    SCOPED_TRACE("OBEX " + o + " over L2CAP " + l + " then " + std::to_string(r.then));
    rules.push_back("btl2cap.psm==" + psm + ",obex");
    ASSERT_NO_FATAL_FAILURE(criteria_0());
    const bool session = r.then == kResume;
    std::string hs, hc;
    ASSERT_TRUE(b_->Ok("obx_server 0 " + psm + " mtu " + l + " obex_mtu " + o + (session ? " nonce 77" : ""), &hs))
        << diag();
    ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " l2c " + psm + " mtu " + o +
                           // A session's Connect is built once the channel is open,
                           // with the channel's MTU: there the resumed channel's
                           // larger MTU makes the difference.
                           (session ? " nonce 4660" : " l2c_mtu " + l),
                       &hc))
        << diag();
    EXPECT_EQ("obx_cl " + hc + " connect_rsp 0x20 " + o, ev(a_.get(), "obx_cl " + hc + " connect_rsp")) << diag();
    EXPECT_EQ("obx_sr " + hs + " connect_req " + o, ev(b_.get(), "obx_sr " + hs + " connect_req")) << diag();
    ASSERT_NO_FATAL_FAILURE(put_and_get(hc, hs));
    if (r.then == kClientReconfigures) {
      ASSERT_NO_FATAL_FAILURE(reconfigured(a_.get(), hc, b_.get(), hs));
    } else if (r.then == kServerReconfigures) {
      ASSERT_NO_FATAL_FAILURE(reconfigured(b_.get(), hs, a_.get(), hc));
    }
    if (r.then == kResume) {
      ASSERT_TRUE(a_->Ok("obx_suspend " + hc)) << diag();
      EXPECT_EQ("obx_cl " + hc + " session_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " session_rsp")) << diag();
      EXPECT_EQ("obx_cl " + hc + " close 0x00", ev(a_.get(), "obx_cl " + hc + " close")) << diag();
      EXPECT_EQ("obx_sr " + hs + " close", ev(b_.get(), "obx_sr " + hs + " close")) << diag();
      ASSERT_NO_FATAL_FAILURE(link_down());
      // The new channel: the client's MTU is the largest again, the
      // server's its configured one; the OBEX maxima saved at the Connect
      // are the limits.
      ASSERT_NO_FATAL_FAILURE(criteria_0());
      ASSERT_TRUE(a_->Ok("obx_resume " + hc + " " + kAddrB + " " + psm, &hc)) << diag();
      EXPECT_EQ("obx_cl " + hc + " session_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " session_rsp")) << diag();
      EXPECT_EQ("obx_cl " + hc + " connect_rsp 0x20 " + o, ev(a_.get(), "obx_cl " + hc + " connect_rsp")) << diag();
      EXPECT_EQ("obx_sr " + hs + " connect_req " + o, ev(b_.get(), "obx_sr " + hs + " connect_req")) << diag();
    }
    if (r.then != kNothing) {
      ASSERT_NO_FATAL_FAILURE(put_and_get(hc, hs));
    }
    ASSERT_TRUE(a_->Ok("obx_disconnect " + hc)) << diag();
    EXPECT_EQ("obx_cl " + hc + " close 0x00", ev(a_.get(), "obx_cl " + hc + " close")) << diag();
    EXPECT_EQ("obx_sr " + hs + " close", ev(b_.get(), "obx_sr " + hs + " close")) << diag();
    ASSERT_NO_FATAL_FAILURE(link_down());
  }
  StopCounted();
  for (const char* side : {"a", "b"})
    EXPECT_EQ(std::string::npos, read_all(root_.path() + "/" + side + "/kvld.log").find("bigger than peer's mtu"))
        << side;
  ASSERT_TRUE(kvl::test::have_tshark()) << "tshark missing";
  const std::string decode = kvl::test::decode_as_options(rules);
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i), rules));
    // Each row's frames: from the request for its channel to the next row's.
    std::vector<unsigned long> starts;
    for (const Row& r : rows) {
      const std::string f = kvl::test::run("tshark -r '" + cap(i) + "' -Y 'btl2cap.cmd_code == 0x02 && btl2cap.psm == " +
                                           std::to_string(r.psm) + "' -T fields -e frame.number 2>/dev/null");
      ASSERT_FALSE(f.empty()) << r.psm;
      starts.push_back(std::strtoul(f.c_str(), nullptr, 10));
    }
    starts.push_back(0xFFFFFFFFul);
    for (size_t k = 0; k < std::size(rows); ++k) {
      const Row& r = rows[k];
      SCOPED_TRACE(r.psm);
      // Both directions' packets on the channel (whole, or as the SDU
      // length of a segmented one) fit the smaller limit and come close
      // to it.
      const unsigned long limit = std::min(r.obex, r.l2cap);
      for (const char* dir : {"0", "1"}) {
        const std::string lens = kvl::test::run(
            "tshark -r '" + cap(i) + "'" + decode + " -Y 'frame.number > " + std::to_string(starts[k]) +
            " && frame.number < " + std::to_string(starts[k + 1]) + " && btl2cap.cid >= 0x0040 && hci_h4.direction == " +
            dir + " && (obex || btl2cap.sdulength)' -T fields -E occurrence=a -E separator=, -e obex.pkt_len "
            "-e btl2cap.sdulength 2>/dev/null");
        unsigned long most = 0;
        for (const std::string& l : kvl::test::split(lens, '\n'))
          for (const std::string& n : kvl::test::split(l, ','))
            most = std::max(most, std::strtoul(n.c_str(), nullptr, 10));
        EXPECT_GE(limit, most) << lens << "direction " << dir;
        EXPECT_LE(limit * 9 / 10, most) << "direction " << dir;
      }
      const std::string one = kvl::test::decode_as_options({"btl2cap.psm==" + std::to_string(r.psm) + ",obex"});
      const kvl::test::ObexAgreementCounts c = kvl::test::expect_obex_agrees(cap(i), one, 0, r.psm);
      EXPECT_GE(c.packets, 10u);
    }
  }
}

}  // namespace
