// Streams across moves between two whole stacks: a megabyte across two
// moves made while it runs, and the automatic switch moving a running
// stream to AMP. Every SDU arrives once and in order; both captures
// decode with no fault.
#include "amp_pl_e2e.h"

namespace {

using amp_e2e::AmpPlE2e;

// A 1 MB stream from a to b across two moves made while it runs: it
// starts on AMP, criteria 0 takes the channel to BR/EDR a third of the way
// in and 3 back onto AMP at two thirds (SDUs written while the channel
// moves wait in L2CAP). Every SDU arrives once and in order; both
// captures decode with no fault.
TEST_F(AmpPlE2e, OneMegabyteStreamArrivesWholeAcrossTwoMoves) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("3"));
  std::string cid_a, cid_b;
  ASSERT_NO_FATAL_FAILURE(ConnectAndConfigure(&cid_a, &cid_b));
  auto at_a = [&](const std::string& want) { return ChanIs(a_.get(), cid_a, want); };
  ASSERT_TRUE(at_a("3 0 1")) << a_->Do("amp_chan " + cid_a) << diag();
  constexpr int kSdus = 2048;  // 1 MiB
  int sdus = kSdus, moves = 0;
  ASSERT_NO_FATAL_FAILURE(Stream(cid_a, cid_b, &sdus, [&](int sent) {
    if (moves == 0 && sent >= kSdus / 3) {
      ASSERT_TRUE(a_->Ok("amp_criteria " + kAddrB + " 0")) << diag();
      ++moves;
    } else if (moves == 1 && sent >= 2 * kSdus / 3) {
      ASSERT_TRUE(at_a("5 0 0")) << a_->Do("amp_chan " + cid_a) << diag();
      ASSERT_TRUE(a_->Ok("amp_criteria " + kAddrB + " 3")) << diag();
      ++moves;
    }
  }));
  EXPECT_TRUE(at_a("3 0 1")) << a_->Do("amp_chan " + cid_a) << diag();
  ASSERT_NO_FATAL_FAILURE(DisconnectAndCheck(cid_a, cid_b));
}

// The automatic switch (on here; off by default): a channel whose
// criteria carry the switch bit starts on BR/EDR, and once the stream on
// it passes the host's BR/EDR threshold it moves to AMP by itself, the
// stream going on across the move and arriving whole.
TEST_F(AmpPlE2e, AutomaticSwitchMovesARunningStreamToAmp) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("0x80000003"));
  ASSERT_TRUE(a_->Ok("amp_auto_switch on 20000")) << diag();
  std::string cid_a, cid_b;
  ASSERT_NO_FATAL_FAILURE(ConnectAndConfigure(&cid_a, &cid_b));
  EXPECT_TRUE(ChanIs(a_.get(), cid_a, "5 0 0")) << a_->Do("amp_chan " + cid_a) << diag();
  // The stream runs until the channel is on AMP (8 MB at most), then 256 KB
  // more.
  int on_amp_at = -1, sdus = 512;
  ASSERT_NO_FATAL_FAILURE(Stream(cid_a, cid_b, &sdus, [&](int sent) {
    if (on_amp_at < 0 && a_->Do("amp_chan " + cid_a).rfind("OK amp_chan 3 0 1", 0) == 0) {
      on_amp_at = sent;
      sdus = sent + 512;
    } else if (on_amp_at < 0 && sent + 16 >= sdus && sdus < 16384) {
      sdus += 512;
    }
  }));
  // Moved while the stream ran, after some of it went on BR/EDR.
  EXPECT_GT(on_amp_at, 0) << a_->Do("amp_chan " + cid_a) << diag();
  ASSERT_NO_FATAL_FAILURE(DisconnectAndCheck(cid_a, cid_b));
}

}  // namespace
