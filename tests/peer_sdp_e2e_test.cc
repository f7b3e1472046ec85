// SDP between two whole stacks, each a kvl_stack_peer process on its own
// simulated controller of one air: B's records found by A's client with a
// service search and with a service search attribute exchange (long
// answers continued), a search without a match, and B's Device ID record.
// Every SDP PDU in both controllers' captures decodes in tshark with none
// malformed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "trace/testing/capture_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::word;

class PeerSdpE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
};

TEST_F(PeerSdpE2e, RecordsFoundBothWaysOfSearchingAndTheDeviceId) {
  std::string scn, names;
  unsigned sum = 2166136261u;  // FNV-1a over the names the records carry, in order
  for (int i = 1; i <= 12; ++i) {
    for (int k = 0; k < 60; ++k) sum = (sum ^ unsigned('a' + (k + i) % 26)) * 16777619u;
    std::string r = b_->Do("sdp_add_record 0x1101 " + std::to_string(i) + " 60");
    ASSERT_EQ(0u, r.rfind("OK", 0)) << r;
    scn += (i > 1 ? "," : "") + std::to_string(i);
    names += (i > 1 ? ",60" : "60");
  }
  ASSERT_TRUE(b_->Ok("sdp_add_record 0x1105 20 10")) << diag();
  char hex_sum[12];
  std::snprintf(hex_sum, sizeof hex_sum, "%08x", sum);
  const std::string want = "sdp_done 0x0000 12 scn=" + scn + " names=" + names + " sum=" + hex_sum;
  ASSERT_TRUE(a_->Ok("sdp_search " + kAddrB + " 0x1101")) << diag();
  EXPECT_EQ(want, a_->WaitEvent("sdp_done ", std::chrono::seconds(60))) << diag();
  ASSERT_TRUE(a_->Ok("sdp_search " + kAddrB + " 0x1101 attr")) << diag();
  EXPECT_EQ(want, a_->WaitEvent("sdp_done ", std::chrono::seconds(60))) << diag();
  ASSERT_TRUE(a_->Ok("sdp_search " + kAddrB + " 0x9999")) << diag();
  EXPECT_EQ("sdp_done 0xfff0 0 scn= names= sum=811c9dc5", a_->WaitEvent("sdp_done ", std::chrono::seconds(60))) << diag();

  // A search attribute exchange without a match: an empty list, success.
  ASSERT_TRUE(a_->Ok("sdp_search " + kAddrB + " 0x9999 attr")) << diag();
  EXPECT_EQ("sdp_done 0x0000 0 scn= names= sum=811c9dc5", a_->WaitEvent("sdp_done ", std::chrono::seconds(60))) << diag();
  // At MTU 48 the handles come 9 and 3, and the names in parts that rejoin.
  std::string count;
  ASSERT_TRUE(a_->Ok("sdp_mtu 48", &count)) << diag();
  EXPECT_EQ("32", count);
  ASSERT_TRUE(a_->Ok("sdp_search " + kAddrB + " 0x1101")) << diag();
  EXPECT_EQ(want, a_->WaitEvent("sdp_done ", std::chrono::seconds(60))) << diag();
  ASSERT_TRUE(a_->Ok("sdp_search " + kAddrB + " 0x1101 attr")) << diag();
  EXPECT_EQ(want, a_->WaitEvent("sdp_done ", std::chrono::seconds(60))) << diag();
  ASSERT_TRUE(a_->Ok("sdp_mtu 256")) << diag();

  ASSERT_TRUE(b_->Ok("sdp_di_set 0x1234 0x5678")) << diag();
  ASSERT_TRUE(a_->Ok("sdp_di_discover " + kAddrB)) << diag();
  EXPECT_EQ("sdp_di_done 0x0000 1 0x1234 0x5678 0x0100", a_->WaitEvent("sdp_di_done ", std::chrono::seconds(60)))
      << diag();

  ASSERT_NO_FATAL_FAILURE(StopCounted());

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    std::string sdp = kvl::test::run("tshark -r '" + cap(i) + "' -Y btsdp -T fields -e frame.number 2>/dev/null");
    size_t pdus = 0;
    for (const std::string& l : kvl::test::split(sdp, '\n'))
      if (!l.empty()) ++pdus;
    EXPECT_GE(pdus, 30u) << sdp;
    std::string bad = kvl::test::run("tshark -r '" + cap(i) +
                                     "' -Y '_ws.malformed || _ws.expert.severity >= warning' -T fields "
                                     "-e frame.number -e _ws.col.Info 2>/dev/null");
    EXPECT_EQ("", bad);
    // The service search answers as tshark reads them: 12 handles at once,
    // then 9 with a continuation state and the other 3.
    std::string ssr = kvl::test::run("tshark -r '" + cap(i) +
                                     "' -Y 'btsdp.pdu == 0x03 && btsdp.ssr.total_count == 12' -T fields "
                                     "-e btsdp.ssr.current_count -e btsdp.continuation_state.length 2>/dev/null");
    EXPECT_EQ("12\t\n9\t2\n3\t\n", ssr);  // no field for an empty state
    // Our decoders agree with tshark on every whole SDP PDU and command.
    const kvl::test::AgreementCounts n = kvl::test::expect_capture_agrees(cap(i));
    EXPECT_GE(n.sdp, 30u);
    EXPECT_GE(n.signalling, 6u);
  }
}

// The peers' stream: byte i is (i * 7 + i / 256) mod 256; FNV-1a over it.
std::string stream_sum(unsigned long n) {
  unsigned h = 2166136261u;
  for (unsigned long i = 0; i < n; ++i) h = (h ^ unsigned((i * 7 + (i >> 8)) & 0xFF)) * 16777619u;
  char b[12];
  std::snprintf(b, sizeof b, "%08x", h);
  return b;
}

// A GAP connection: B serves a PSM, A connects and writes 5000 bytes,
// which arrive whole; A closes and B is told.
TEST_F(PeerSdpE2e, GapConnectionCarriesAStream) {
  std::string hs, hc;
  ASSERT_TRUE(b_->Ok("gap_open server 0x1011", &hs)) << diag();
  ASSERT_TRUE(a_->Ok("gap_open client 0x1011 " + kAddrB, &hc)) << diag();
  EXPECT_EQ("gap " + hc + " 0x0100", a_->WaitEvent("gap " + hc + " ", std::chrono::seconds(60))) << diag();
  EXPECT_EQ("gap " + hs + " 0x0100", b_->WaitEvent("gap " + hs + " ", std::chrono::seconds(60))) << diag();
  std::string w;
  ASSERT_TRUE(a_->Ok("gap_write " + hc + " 5000", &w)) << diag();
  EXPECT_EQ("5000 mtu=1691", w);
  std::string last;
  while (word(last, 2) != "5000") {
    last = b_->WaitEvent("gap_data " + hs + " ", std::chrono::seconds(60));
    ASSERT_FALSE(last.empty()) << diag();
  }
  EXPECT_EQ(stream_sum(5000), word(last, 3));
  ASSERT_TRUE(a_->Ok("gap_close " + hc)) << diag();
  EXPECT_EQ("gap " + hs + " 0x0101", b_->WaitEvent("gap " + hs + " 0x0101", std::chrono::seconds(30))) << diag();
  for (size_t c : {0, 1}) {
    auto st = sim_->Status(c);
    EXPECT_EQ("0", st["wake_violations"]) << c;
    EXPECT_EQ("0", st["credit_violations"]) << c;
  }
}

}  // namespace
