// Streams across moves between two whole stacks: a megabyte across two
// moves made while it runs; an application moving its channel itself,
// with the AMP controller removed and added again between the moves; the
// automatic switch moving a running stream to AMP and, once it stops,
// back to BR/EDR, the Wi-Fi link then released. Every SDU arrives once
// and in order; both captures decode with no fault.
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

// The application moves its channel (criteria 2, which never moves by
// itself) with AMP_MoveReq: onto AMP with criteria 3 (which may create the
// link), back to BR/EDR with 2, and, after its AMP controller was removed
// (the move then fails and the channel stays) and added again, onto that
// controller once more, back, and onto it again with the criteria kept
// (2, the link being up). A stream runs on each leg and arrives whole.
TEST_F(AmpPlE2e, ApplicationMovesItsChannelAndUsesAReAddedController) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("2"));
  std::string cid_a, cid_b;
  ASSERT_NO_FATAL_FAILURE(ConnectAndConfigure(&cid_a, &cid_b));
  auto at = [&](const std::string& want) {
    return ChanIs(a_.get(), cid_a, want) && ChanIs(b_.get(), cid_b, want);
  };
  auto move = [&](const std::string& args) {
    std::string r;
    EXPECT_TRUE(a_->Ok("amp_move " + cid_a + args, &r)) << diag();
    return r;
  };
  // The AMP status b knows of a's controller: "0" powered down.
  auto status_at_b = [&](bool powered) {
    return kvl_test::wait_for([&] {
      const std::string r = b_->Do("amp_rc " + kAddrA);
      return r.rfind("OK amp_rc ", 0) == 0 && r != "OK amp_rc none" && (r.substr(r.rfind(' ')) != " 0") == powered;
    });
  };
  auto stream_to = [&](int total) {
    int sdus = total;
    Stream(cid_a, cid_b, &sdus, [](int) {}, total - 128);
  };
  ASSERT_TRUE(at("5 0 0")) << a_->Do("amp_chan " + cid_a) << diag();
  ASSERT_NO_FATAL_FAILURE(stream_to(128));
  EXPECT_EQ("1", move(" 3"));
  ASSERT_TRUE(at("3 0 1")) << a_->Do("amp_chan " + cid_a) << diag();
  ASSERT_NO_FATAL_FAILURE(stream_to(256));
  EXPECT_EQ("1", move(" 2"));
  ASSERT_TRUE(at("5 0 0")) << a_->Do("amp_chan " + cid_a) << diag();
  ASSERT_NO_FATAL_FAILURE(stream_to(384));
  // The controller goes: its link with it, and the peer learns that it is
  // powered down.
  ASSERT_TRUE(a_->Ok("amp_ctrlr remove")) << diag();
  EXPECT_TRUE(WaitState(a_.get(), "none")) << a_->Do("amp_pl_state") << diag();
  EXPECT_TRUE(WaitState(b_.get(), "none")) << b_->Do("amp_pl_state") << diag();
  EXPECT_TRUE(status_at_b(false)) << b_->Do("amp_rc " + kAddrA) << diag();
  EXPECT_EQ("0", move(""));
  EXPECT_TRUE(at("5 0 0")) << a_->Do("amp_chan " + cid_a) << diag();
  // Back again: once the peer learns of it the channel moves onto it.
  ASSERT_TRUE(a_->Ok("amp_ctrlr add")) << diag();
  ASSERT_TRUE(status_at_b(true)) << b_->Do("amp_rc " + kAddrA) << diag();
  EXPECT_EQ("1", move(" 3"));
  ASSERT_TRUE(at("3 0 1")) << a_->Do("amp_chan " + cid_a) << diag();
  ASSERT_NO_FATAL_FAILURE(stream_to(512));
  EXPECT_EQ("1", move(" 2"));
  ASSERT_TRUE(at("5 0 0")) << a_->Do("amp_chan " + cid_a) << diag();
  // The link is still up: the criteria kept (2) may use it.
  EXPECT_EQ("1", move(""));
  ASSERT_TRUE(at("3 0 1")) << a_->Do("amp_chan " + cid_a) << diag();
  ASSERT_NO_FATAL_FAILURE(stream_to(640));
  ASSERT_NO_FATAL_FAILURE(DisconnectAndCheck(cid_a, cid_b));
}

// a's automatic switch (on here; b's off): a channel whose
// criteria carry the switch bit starts on BR/EDR, and once the stream on
// it passes the host's BR/EDR threshold it moves to AMP by itself, the
// stream going on across the move and arriving whole. When the stream
// stops, the AMP controller's window falls below its threshold and the
// channel comes back to BR/EDR; the Wi-Fi link, carrying nothing, is then
// released, and the channel still carries data.
TEST_F(AmpPlE2e, AutomaticSwitchMovesARunningStreamToAmpAndBack) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("0x80000003"));
  ASSERT_TRUE(a_->Ok("amp_auto_switch on 20000 20000")) << diag();
  // b's switch, which counts what b receives, moves nothing here.
  ASSERT_TRUE(b_->Ok("amp_auto_switch off")) << diag();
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
  // Idle: back on BR/EDR at both ends (the window takes more than 8 s),
  // then the link's 20 s of inactivity end it at both ends.
  EXPECT_TRUE(ChanIs(a_.get(), cid_a, "5 0 0", std::chrono::seconds(60))) << a_->Do("amp_chan " + cid_a) << diag();
  EXPECT_TRUE(ChanIs(b_.get(), cid_b, "5 0 0")) << b_->Do("amp_chan " + cid_b) << diag();
  EXPECT_TRUE(WaitState(a_.get(), "none", std::chrono::seconds(60))) << a_->Do("amp_pl_state") << diag();
  EXPECT_TRUE(WaitState(b_.get(), "none")) << b_->Do("amp_pl_state") << diag();
  // A little more, below the BR/EDR threshold, still arrives whole.
  const int before = sdus;
  sdus += 16;
  ASSERT_NO_FATAL_FAILURE(Stream(cid_a, cid_b, &sdus, [](int) {}, before));
  EXPECT_TRUE(ChanIs(a_.get(), cid_a, "5 0 0")) << a_->Do("amp_chan " + cid_a) << diag();
  ASSERT_NO_FATAL_FAILURE(DisconnectAndCheck(cid_a, cid_b));
}

// A stack's AMP controller removed while a stream runs on AMP, at the
// sending end and at the receiving end: the channel goes on on BR/EDR and
// the stream arrives whole. Neither host sends on a logical link once it
// has asked for its end or heard that it ended; what a host had handed
// to its controller before it heard of the end is only counted as late
// by the simulator (the closing check is on its host faults).
class AmpRemovedE2e : public AmpPlE2e, public ::testing::WithParamInterface<const char*> {};

TEST_P(AmpRemovedE2e, ControllerRemovedUnderAStreamOnAmp) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("3"));
  std::string cid_a, cid_b;
  ASSERT_NO_FATAL_FAILURE(ConnectAndConfigure(&cid_a, &cid_b));
  ASSERT_TRUE(ChanIs(a_.get(), cid_a, "3 0 1")) << a_->Do("amp_chan " + cid_a) << diag();
  kvl_peer::StackPeer* remover = std::string(GetParam()) == "Sender" ? a_.get() : b_.get();
  constexpr int kSdus = 1024;  // 512 KiB, the controller going at a quarter
  int sdus = kSdus;
  bool removed = false;
  ASSERT_NO_FATAL_FAILURE(Stream(cid_a, cid_b, &sdus, [&](int sent) {
    if (!removed && sent >= kSdus / 4) {
      ASSERT_TRUE(remover->Ok("amp_ctrlr remove")) << diag();
      removed = true;
    }
  }));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(ChanIs(a_.get(), cid_a, "5 0 0")) << a_->Do("amp_chan " + cid_a) << diag();
  EXPECT_TRUE(ChanIs(b_.get(), cid_b, "5 0 0")) << b_->Do("amp_chan " + cid_b) << diag();
  EXPECT_TRUE(WaitState(a_.get(), "none")) << a_->Do("amp_pl_state") << diag();
  EXPECT_TRUE(WaitState(b_.get(), "none")) << b_->Do("amp_pl_state") << diag();
  std::cerr << "amp a: " << sim_->Command("amp-status", 0) << "\namp b: " << sim_->Command("amp-status", 1) << "\n";
  ASSERT_NO_FATAL_FAILURE(DisconnectAndCheck(cid_a, cid_b));
}

INSTANTIATE_TEST_SUITE_P(At, AmpRemovedE2e, ::testing::Values("Sender", "Receiver"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
