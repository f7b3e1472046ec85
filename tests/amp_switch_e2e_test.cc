// The automatic switch between two whole stacks counts what a channel
// receives as it counts what it sends: with only the receiver's switch on
// a stream moves the channel to AMP; a busy incoming stream keeps it
// there; a one-way transfer with both switches on moves once and stays.
// Every stream arrives whole and in order; no fault is counted; both
// captures decode with none.
#include "amp_pl_e2e.h"

namespace {

using amp_e2e::AmpPlE2e;

class AmpSwitchE2e : public AmpPlE2e {
 protected:
  // The AMP count p keeps of peer's controller: seconds counted, -1 while
  // it does not count.
  int SecsCounted(kvl_peer::StackPeer* p, const std::string& peer) {
    const std::string r = p->Do("amp_as " + peer);
    if (r.rfind("OK amp_as ", 0) != 0 || r == "OK amp_as none") return -1;
    std::istringstream in(r.substr(10));
    int run = 0, secs = 0;
    in >> run >> secs;
    return run ? secs : -1;
  }
  bool OnAmp(kvl_peer::StackPeer* p, const std::string& cid) {
    return p->Do("amp_chan " + cid).rfind("OK amp_chan 3 0 1", 0) == 0;
  }
  // Move Channel Requests in a's capture: one for each change of
  // controller, whichever side asked.
  int Moves() {
    const std::string codes = kvl::test::run("tshark -r '" + cap(0) +
                                             "' -Y 'btl2cap.cmd_code == 0x0e' -T fields -e frame.number 2>/dev/null");
    return int(std::count(codes.begin(), codes.end(), '\n'));
  }
  // a streams to b until done() holds, raising the stream in steps of 512
  // SDUs (at most 65536, 32 MiB); the SDUs written when it first held.
  int StreamUntil(const std::string& cid_a, const std::string& cid_b, const std::function<bool()>& done,
                  int* total) {
    int at = -1;
    *total = 512;
    Stream(cid_a, cid_b, total, [&](int sent) {
      if (at < 0 && done()) {
        at = sent;
        *total = sent;
      } else if (at < 0 && sent + 16 >= *total && *total < 65536) {
        *total += 512;
      }
    });
    return at;
  }
};

// Only the receiver's switch moves channels: the stream it receives on
// BR/EDR passes its BR/EDR threshold and it moves the channel to AMP by
// itself; the stream goes on across the move and arrives whole.
TEST_F(AmpSwitchE2e, OnlyTheReceiversSwitchMovesTheChannel) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("0x80000003"));
  ASSERT_TRUE(a_->Ok("amp_auto_switch off")) << diag();
  ASSERT_TRUE(b_->Ok("amp_auto_switch on 20000 20000")) << diag();
  std::string cid_a, cid_b;
  ASSERT_NO_FATAL_FAILURE(ConnectAndConfigure(&cid_a, &cid_b));
  EXPECT_TRUE(ChanIs(b_.get(), cid_b, "5 0 0")) << b_->Do("amp_chan " + cid_b) << diag();
  int total = 0;
  const int moved_at = StreamUntil(cid_a, cid_b, [&] { return OnAmp(b_.get(), cid_b); }, &total);
  EXPECT_GT(moved_at, 0) << b_->Do("amp_chan " + cid_b) << diag();
  EXPECT_TRUE(ChanIs(a_.get(), cid_a, "3 0 1")) << a_->Do("amp_chan " + cid_a) << diag();
  // More on AMP, arriving whole after what went on BR/EDR.
  const int before = total;
  total += 512;
  ASSERT_NO_FATAL_FAILURE(Stream(cid_a, cid_b, &total, [](int) {}, before));
  EXPECT_TRUE(ChanIs(b_.get(), cid_b, "3 0 1")) << b_->Do("amp_chan " + cid_b) << diag();
  ASSERT_NO_FATAL_FAILURE(DisconnectAndCheck(cid_a, cid_b));
}

// A channel on AMP that b switches by throughput while a streams to it:
// b's window holds what it receives, well above its threshold, so once
// the window has been weighed (past 8 seconds) a few times the channel is
// still on AMP at both ends.
TEST_F(AmpSwitchE2e, ABusyIncomingStreamOnAmpStaysThere) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("3"));
  ASSERT_TRUE(b_->Ok("amp_auto_switch on 20000 20000")) << diag();
  std::string cid_a, cid_b;
  ASSERT_NO_FATAL_FAILURE(ConnectAndConfigure(&cid_a, &cid_b));
  ASSERT_TRUE(ChanIs(b_.get(), cid_b, "3 0 1")) << b_->Do("amp_chan " + cid_b) << diag();
  ASSERT_TRUE(b_->Ok("amp_criteria " + kAddrA + " 0x80000003")) << diag();
  int total = 0;
  const int weighed_at = StreamUntil(
      cid_a, cid_b, [&] { return SecsCounted(b_.get(), kAddrA) >= 12 || !OnAmp(b_.get(), cid_b); }, &total);
  EXPECT_GT(weighed_at, 0) << b_->Do("amp_as " + kAddrA) << " after " << total << diag();
  EXPECT_TRUE(OnAmp(b_.get(), cid_b)) << b_->Do("amp_chan " + cid_b) << b_->Do("amp_as " + kAddrA) << diag();
  EXPECT_TRUE(OnAmp(a_.get(), cid_a)) << a_->Do("amp_chan " + cid_a) << diag();
  ASSERT_NO_FATAL_FAILURE(DisconnectAndCheck(cid_a, cid_b));
  EXPECT_EQ(1, Moves());  // the move onto AMP of the channel opened on BR/EDR, none after
}

// Both switches on and a one-way transfer with short answers: the
// channel moves to AMP once and stays there while both ends weigh their
// AMP windows a few times (a's holds the stream it sends, b's the stream
// it receives beside its answers). The answers arrive whole as well.
TEST_F(AmpSwitchE2e, AOneWayTransferWithBothSwitchesOnDoesNotFlap) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("0x80000003"));
  for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("amp_auto_switch on 20000 20000")) << diag();
  std::string cid_a, cid_b;
  ASSERT_NO_FATAL_FAILURE(ConnectAndConfigure(&cid_a, &cid_b));
  int total = 0, changes = 0, steps = 0, answers = 0;
  bool on_amp = false;
  const int weighed_at = StreamUntil(
      cid_a, cid_b,
      [&] {
        // A 16-byte answer after every 128 SDUs.
        if (++steps % 8 == 0 && b_->Do("amp_send " + cid_b + " 16 1").rfind("OK", 0) == 0) ++answers;
        const bool now = OnAmp(a_.get(), cid_a);
        if (now != on_amp) ++changes;
        on_amp = now;
        return changes > 1 ||
               (now && SecsCounted(a_.get(), kAddrB) >= 12 && SecsCounted(b_.get(), kAddrA) >= 12);
      },
      &total);
  EXPECT_GT(weighed_at, 0) << a_->Do("amp_as " + kAddrB) << b_->Do("amp_as " + kAddrA) << diag();
  EXPECT_EQ(1, changes);
  EXPECT_TRUE(OnAmp(a_.get(), cid_a)) << a_->Do("amp_chan " + cid_a) << diag();
  EXPECT_TRUE(OnAmp(b_.get(), cid_b)) << b_->Do("amp_chan " + cid_b) << diag();
  EXPECT_GT(answers, 0);
  const std::string want = "OK amp_rx " + std::to_string(16 * answers) + " " + std::to_string(answers) + " 0";
  EXPECT_TRUE(kvl_test::wait_for([&] { return a_->Do("amp_rx " + cid_a) == want; })) << a_->Do("amp_rx " + cid_a);
  ASSERT_NO_FATAL_FAILURE(DisconnectAndCheck(cid_a, cid_b));
  EXPECT_EQ(1, Moves());
}

}  // namespace
