// L2CAP between two whole stacks, each a kvl_stack_peer process on its own
// simulated controller of one air: channels opened, configured, carrying a
// byte stream each way as SDUs in basic and in enhanced retransmission
// mode, and closed from either side.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::StackPeer;
using kvl_peer::word;


// The peers' stream: byte i is (i * 7 + i / 256) mod 256; FNV-1a over it.
std::string stream_sum(unsigned long n) {
  unsigned h = 2166136261u;
  for (unsigned long i = 0; i < n; ++i) h = (h ^ unsigned((i * 7 + (i >> 8)) & 0xFF)) * 16777619u;
  char b[12];
  std::snprintf(b, sizeof b, "%08x", h);
  return b;
}

class PeerL2cE2e : public kvl_peer::TwoStackTest {
 protected:
  void SetUp() override {
    TwoStackTest::SetUp();
    if (HasFatalFailure()) return;
    for (StackPeer* p : {a_.get(), b_.get()}) {
      ASSERT_TRUE(p->Ok("set_connectable connectable")) << diag();
      // The first channel pairs the link (simple pairing): both users accept.
      ASSERT_TRUE(p->Ok("sec_confirm accept")) << diag();
      ASSERT_TRUE(p->Ok("l2c_register 0x1001 basic 1691")) << diag();
      ASSERT_TRUE(p->Ok("l2c_register 0x1003 ertm 49133")) << diag();
    }
    // B's controller scans for pages before A pages.
    ASSERT_TRUE(WaitScan(1, 2)) << diag();
  }

  bool open(const std::string& psm, const std::string& mode, std::string* at_a, std::string* at_b) {
    return OpenChannel(psm, mode, at_a, at_b);
  }
  // The receiver's SDUs of the stream, whole and in order: their sizes,
  // and the running checksum at the end.
  void expect_stream(StackPeer* rx, const std::string& cid, unsigned long total, unsigned long sdu) {
    unsigned long got = 0;
    std::string last;
    while (got < total) {
      last = rx->WaitEvent("l2c_data " + cid + " ", std::chrono::seconds(60));
      ASSERT_FALSE(last.empty()) << "after " << got << " bytes\n" << diag();
      unsigned long want = std::min(sdu, total - got);
      ASSERT_EQ(std::to_string(want), word(last, 2)) << last;
      got += want;
      ASSERT_EQ(std::to_string(got), word(last, 3)) << last;
    }
    EXPECT_EQ(stream_sum(total), word(last, 4)) << last;
  }
};

// Streams each way at once, cut into SDUs from one byte to the largest the
// mode takes (in enhanced retransmission 49 131 bytes, the most the largest
// pool's buffer holds behind the headers' room, segmented to the channel's
// 1000-byte frames); the channel closes from A or from B.
TEST_F(PeerL2cE2e, StreamsBothWaysInBasicAndEnhancedRetransmissionMode) {
  struct Case {
    const char* psm;
    const char* mode;
    unsigned long total, sdu;
    bool a_closes;
  } const cases[] = {
      {"0x1001", "basic", 40000, 1691, true},
      {"0x1001", "basic", 300, 1, false},
      {"0x1003", "ertm", 150000, 49131, false},
      {"0x1003", "ertm", 5000, 999, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " SDUs of " + std::to_string(c.sdu));
    std::string ca, cb;
    ASSERT_TRUE(open(c.psm, c.mode, &ca, &cb)) << diag();
    const std::string n = std::to_string(c.total) + " " + std::to_string(c.sdu);
    ASSERT_TRUE(a_->Ok("l2c_write " + ca + " " + n)) << diag();
    ASSERT_TRUE(b_->Ok("l2c_write " + cb + " " + n)) << diag();
    expect_stream(b_.get(), cb, c.total, c.sdu);
    expect_stream(a_.get(), ca, c.total, c.sdu);
    EXPECT_FALSE(a_->WaitEvent("l2c_write_done " + ca + " " + std::to_string(c.total)).empty());
    EXPECT_FALSE(b_->WaitEvent("l2c_write_done " + cb + " " + std::to_string(c.total)).empty());
    StackPeer* closer = c.a_closes ? a_.get() : b_.get();
    StackPeer* other = c.a_closes ? b_.get() : a_.get();
    const std::string& mine = c.a_closes ? ca : cb;
    const std::string& theirs = c.a_closes ? cb : ca;
    ASSERT_TRUE(closer->Ok("l2c_disconnect " + mine)) << diag();
    EXPECT_EQ("l2c_disc_ind " + theirs, other->WaitEvent("l2c_disc_ind " + theirs));
    EXPECT_EQ("l2c_disc_cfm " + mine + " 0x00", closer->WaitEvent("l2c_disc_cfm " + mine));
  }
  // A channel that does not exist takes no stream.
  EXPECT_EQ("ERR l2c_write no channel 77", a_->Do("l2c_write 77 10 10"));
  std::string ca, cb;
  ASSERT_TRUE(open("0x1003", "ertm", &ca, &cb)) << diag();
  EXPECT_EQ("ERR l2c_write sdu larger than a buffer", a_->Do("l2c_write " + ca + " 50000 49132"));
}

}  // namespace

namespace {

// A service that prefers enhanced retransmission but allows basic mode
// (A's) against the same PSM registered in basic mode only (B's): whichever
// side's configuration request crosses the other's refusal first, the
// channel opens in basic mode on both sides and carries a byte stream
// each way. The captures of both controllers decode in tshark with
// nothing malformed, and show the mode A asked first, the refusal, and
// basic mode asked at the end.
class PeerL2cModeE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    ASSERT_TRUE(a_->Ok("l2c_register 0x1005 ertm 1691")) << diag();
    ASSERT_TRUE(b_->Ok("l2c_register 0x1005 basic 1691")) << diag();
  }
  // tshark's fields of capture i, one line per record.
  std::vector<std::string> tshark(int i, const std::string& fields) {
    const std::string cmd = "tshark -r '" + cap(i) + "' -T fields -E separator='|' " + fields + " 2>/dev/null";
    return kvl::test::split(kvl::test::run(cmd), '\n');
  }
};

TEST_F(PeerL2cModeE2e, ErtmPreferredSettlesOnBasicWithABasicOnlyService) {
  const unsigned long total = 40000, sdu = 1691;
  const int rounds = 3;  // the requests and refusals cross in whichever order the air gives
  for (int r = 0; r < rounds; ++r) {
    SCOPED_TRACE("channel " + std::to_string(r));
    std::string ca, cb;
    ASSERT_TRUE(OpenChannel("0x1005", "basic", &ca, &cb)) << diag();
    const std::string n = std::to_string(total) + " " + std::to_string(sdu);
    ASSERT_TRUE(a_->Ok("l2c_write " + ca + " " + n)) << diag();
    ASSERT_TRUE(b_->Ok("l2c_write " + cb + " " + n)) << diag();
    for (auto [rx, cid] : {std::pair{b_.get(), cb}, std::pair{a_.get(), ca}}) {
      unsigned long got = 0;
      std::string last;
      while (got < total) {
        last = rx->WaitEvent("l2c_data " + cid + " ", std::chrono::seconds(60));
        ASSERT_FALSE(last.empty()) << "after " << got << " bytes\n" << diag();
        got += std::stoul(word(last, 2));
        ASSERT_EQ(std::to_string(got), word(last, 3)) << last;
      }
      EXPECT_EQ(total, got);
      EXPECT_EQ(stream_sum(total), word(last, 4)) << last;
    }
    EXPECT_FALSE(a_->WaitEvent("l2c_write_done " + ca + " " + std::to_string(total)).empty()) << diag();
    EXPECT_FALSE(b_->WaitEvent("l2c_write_done " + cb + " " + std::to_string(total)).empty()) << diag();
    ASSERT_TRUE(a_->Ok("l2c_disconnect " + ca)) << diag();
    EXPECT_FALSE(b_->WaitEvent("l2c_disc_ind " + cb).empty()) << diag();
    EXPECT_FALSE(a_->WaitEvent("l2c_disc_cfm " + ca).empty()) << diag();
  }
  EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  const int sdus = int((total + sdu - 1) / sdu);
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    int records = 0, malformed = 0, frames = 0, refusals = 0, ertm_asked = 0, basic_asked = 0;
    unsigned long bytes = 0;  // carried on the channels, both ways
    for (const std::string& l : tshark(i, "-e frame.number -e _ws.malformed -e btl2cap.cid -e btl2cap.length "
                                          "-e btl2cap.cmd_code -e btl2cap.retransmissionmode -e btl2cap.conf_result")) {
      if (l.empty()) continue;
      auto f = kvl::test::split(l, '|');
      ASSERT_EQ(7u, f.size()) << l;
      ++records;
      if (!f[1].empty()) ++malformed;
      if (!f[2].empty() && std::stoul(f[2], nullptr, 0) >= 0x40) {
        ++frames;
        bytes += std::stoul(f[3]);
      }
      if (f[4] == "0x04" && f[5] == "0x03") ++ertm_asked;
      if (f[4] == "0x04" && f[5] == "0x00") ++basic_asked;
      if (f[4] == "0x05" && f[6] == "0x0001") ++refusals;
    }
    std::printf("capture %d: %d records, %d malformed, %d frames of %lu bytes on the channels, %d requests for "
                "ERTM, %d for basic mode with the option, %d refusals\n",
                i, records, malformed, frames, bytes, ertm_asked, basic_asked, refusals);
    EXPECT_EQ(0, malformed);
    EXPECT_EQ(2 * rounds * sdus, frames);  // one frame an SDU in basic mode, both ways
    EXPECT_EQ(2 * rounds * total, bytes);
    EXPECT_EQ(rounds, ertm_asked);  // A's first request, then basic mode only
    EXPECT_GE(basic_asked, rounds);
    EXPECT_GE(refusals, rounds);
  }
}

}  // namespace
