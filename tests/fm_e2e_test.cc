// The FM receiver in a whole stack (kvl_stack_peer) on the simulated
// controller's FM chip: the register trace of enable, settings that write
// only what changed, tuning, a seek that wraps at the band edge, and
// register failures reported with the operation's own event. Each test
// ends with the simulator's violation counters (the fixture's teardown).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fm_e2e.h"

namespace {

using fm_e2e::FmE2e;
using fm_e2e::FmOldChipE2e;

TEST_F(FmE2e, EnableWritesTheTraceWaitsForTheChipAndSettingsWriteOnlyWhatChanged) {
  enable("16");  // region 0 with RDS
  auto a = accesses();
  std::vector<std::string> want = {"00:w:03", "02:w:02", "fb:w:00000000", "01:w:02", "4d:r:01", "05:w:4d00"};
  ASSERT_EQ(want, whats(a));
  EXPECT_GE(a[1].ms - a[0].ms, 40) << "configuration waits for the chip after power-up";

  struct Case {
    const char* cmd;
    const char* evt;
    const char* result;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {"fm audio_mode 0", "5", "fm 5 0 0 0 0", {}},            // unchanged
      {"fm audio_mode 1", "5", "fm 5 0 1 0 0", {"01:w:0c"}},
      {"fm mute 1", "6", "fm 6 0 1 0 0", {"05:w:4f00"}},
      {"fm mute 0", "6", "fm 6 0 0 0 0", {"05:w:4d00"}},
      {"fm path 0", "9", "fm 9 0 0 0 0", {}},                  // unchanged
      {"fm path 2", "9", "fm 9 0 2 0 0", {"05:w:6d00"}},
      {"fm deemphasis 0", "11", "fm 11 0 0 0 0", {"05:w:2d00"}},
      {"fm deemphasis 0", "11", "fm 11 0 0 0 0", {}},          // unchanged
      {"fm region 0", "12", "fm 12 0 0 0 0", {}},              // unchanged
      {"fm region 9", "12", "fm 12 5 0 0 0", {}},
      {"fm region 4", "12", "fm 12 0 4 0 0", {"fb:w:e0abe02e"}},
      {"fm region 2", "12", "fm 12 0 2 0 0", {"fb:w:00000000", "01:w:03"}},
      {"fm volume 300", "16", "fm 16 5 0 0 256", {}},
      {"fm volume 128", "16", "fm 16 0 0 0 128", {"f8:w:8000", "f8:r:02"}},
      {"fm rds_type 0", "14", "fm 14 0 0 0 0", {}},            // RDS already
      {"fm rds_type 1", "14", "fm 14 0 1 0 0", {"02:w:03"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(c.result, request(c.cmd, c.evt));
    EXPECT_EQ(c.writes, whats(accesses()));
  }
  // Blend values: start mute 255 turns soft mute off and goes as 0; a
  // value of 64 or more is refused without a write.
  EXPECT_EQ("fm 15 0 0 0 0", request("fm_blend 2b14c8abff1e09af", "15"));
  EXPECT_EQ((std::vector<std::string>{"05:w:2c00", "f9:w:2b14c8ab001e09af"}), whats(accesses()));
  EXPECT_EQ("fm 15 5 0 0 0", request("fm_blend 4014c8ab0a1e09af", "15"));
  EXPECT_TRUE(accesses().empty());

  EXPECT_EQ("fm 1 0 0 0 0", request("fm disable", "1"));
  EXPECT_EQ((std::vector<std::string>{"05:w:0200", "00:w:00"}), whats(accesses()));
}

TEST_F(FmE2e, TuneOutOfBandIsRefusedWithoutWritesAndSeekWrapsAtTheHighEdge) {
  enable("0");
  accesses();
  EXPECT_EQ("fm 4 8 0 0 8750", request("fm tune 6399", "4"));
  EXPECT_EQ("fm 4 8 0 0 8750", request("fm tune 10810", "4"));
  EXPECT_TRUE(accesses().empty());
  EXPECT_EQ("fm 4 0 50 0 9810", request("fm tune 9810", "4"));
  auto w = whats(accesses());
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ("0a:w:3485", w[0]);  // 98.1 MHz is 34,100 kHz above 64 MHz
  EXPECT_EQ("09:w:01", w[3]);
  // From the high edge a seek up starts over at the low edge and stops
  // at the first station strong enough.
  EXPECT_EQ("fm 4 0 100 0 10800", request("fm tune 10800", "4"));
  EXPECT_TRUE(a_->Ok("fm_search 128 60")) << diag();
  EXPECT_EQ("fm_station 8900 45 0 0", a_->WaitEvent("fm_station", std::chrono::seconds(20)));
  EXPECT_EQ("fm 3 0 45 0 8900", a_->WaitEvent("fm 3 ", std::chrono::seconds(20)));
  bool from_low = false;
  for (auto& x : whats(accesses())) from_low = from_low || x == "0a:w:cc5b";  // 23,500
  EXPECT_TRUE(from_low);
  // From the low edge a seek down starts over at the high edge.
  EXPECT_EQ("fm 4 0 100 0 8750", request("fm tune 8750", "4"));
  EXPECT_TRUE(a_->Ok("fm_search 0 60")) << diag();
  EXPECT_EQ("fm 3 0 50 0 9810", a_->WaitEvent("fm 3 ", std::chrono::seconds(20)));
}

TEST_F(FmE2e, RegisterFailuresEndTheOperationWithItsOwnEvent) {
  enable("0");
  // A refused access, a reply naming another register, and a reply that
  // never comes: each ends the volume request with status 9, and the
  // receiver takes the next request.
  ASSERT_TRUE(sim_->Ok("fault status fc15 0x0c"));
  EXPECT_EQ("fm 16 9 0 0 256", request("fm volume 100", "16"));
  ASSERT_TRUE(sim_->Ok("fm-fault other-reg 1"));
  EXPECT_EQ("fm 16 9 0 0 256", request("fm volume 100", "16"));
  ASSERT_TRUE(sim_->Ok("fault drop fc15"));
  EXPECT_EQ("fm 16 9 0 0 256", request("fm volume 100", "16"));
  // A doubled reply to an operation's last command is one reply: the
  // operation completes once and the next one is not disturbed.
  ASSERT_TRUE(sim_->Ok("fault dup fc15"));
  EXPECT_EQ("fm 6 0 1 0 0", request("fm mute 1", "6"));
  // The copy follows the answer on the line; under a loaded emulator the
  // host may read it only after the next request went out, where it would
  // rightly be taken for that request's (wrong) answer. The controller's
  // answer to a later command comes after the copy: once the host has it,
  // it has read the copy.
  ASSERT_TRUE(a_->Ok("local_name")) << diag();
  const std::string name = a_->WaitEvent("local_name ", std::chrono::seconds(30));
  ASSERT_TRUE(!name.empty() && name != "local_name failed") << name << diag();
  EXPECT_EQ("fm 16 0 0 0 90", request("fm volume 90", "16"));
  EXPECT_EQ("fm 16 0 0 0 100", request("fm volume 100", "16"));
  // A tune whose interrupt never comes ends after 15 s with status 7 and
  // the frequency read back.
  ASSERT_TRUE(sim_->Ok("fm-irq-signal off"));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ("fm 4 7 50 0 9810", request("fm tune 9810", "4"));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(14));
  ASSERT_TRUE(sim_->Ok("fm-irq-signal on"));
}

TEST_F(FmE2e, RdsDataReachesTheDecoderAndTheClientHearsTheStationName) {
  ASSERT_TRUE(sim_->Ok("fm-station 9650 rssi=-40 pi=0x5A5A pty=10 ps=KVLRADIO"));
  enable("16");
  EXPECT_EQ("fm 4 0 40 0 9650", request("fm tune 9650", "4"));
  EXPECT_EQ("fm 8 0 1 0 0", request("fm rds_mode 1", "8"));
  // The waterline interrupt leads to reads of the RDS data; the client
  // hears the programme type (item 2) and the station name (item 7) as
  // RDS updates: status, item, value, then the text.
  std::map<std::string, std::string> items;
  while (items.size() < 2) {
    std::string ev = a_->WaitEvent("fm_client 1112 ", std::chrono::seconds(20));
    ASSERT_FALSE(ev.empty()) << diag();
    std::string hex = ev.substr(15);
    ASSERT_EQ(2u * 77, hex.size()) << ev;
    items[hex.substr(8, 8)] = hex.substr(16, 8) + " " + hex.substr(24, 16);
  }
  EXPECT_EQ("0a000000 506f705f4d202020", items["02000000"]);  // PTY 10, "Pop_M   "
  EXPECT_EQ("00000000 4b564c524144494f", items["07000000"]);  // "KVLRADIO"
  bool read_rds = false;
  for (auto& x : whats(accesses())) read_rds = read_rds || x == "80:r:f0";
  EXPECT_TRUE(read_rds);
  EXPECT_EQ("fm 8 0 0 0 0", request("fm rds_mode 0", "8"));
}

TEST_F(FmE2e, ARequestDuringATuneWaitsAThirdIsRefusedAndADisableAbortsASearch) {
  enable("0");
  ASSERT_TRUE(a_->Ok("fm tune 9810"));
  ASSERT_TRUE(a_->Ok("fm tune 8900"));
  ASSERT_TRUE(a_->Ok("fm tune 9650"));
  // The third is refused at once with its own frequency; the first
  // reports, then the queued one runs.
  EXPECT_EQ((std::vector<std::string>{"fm 4 10 0 0 9650", "fm 4 0 50 0 9810", "fm 4 0 45 0 8900"}),
            events("fm 4 ", 3));
  // A scan stop by stop reports its stations; a disable during it is
  // queued, the scan ends as aborted, then the disable runs.
  ASSERT_TRUE(a_->Ok("fm_search 130 60"));
  ASSERT_FALSE(a_->WaitEvent("fm_station ", std::chrono::seconds(20)).empty()) << diag();
  ASSERT_TRUE(a_->Ok("fm disable"));
  std::string end = a_->WaitEvent("fm 3 ", std::chrono::seconds(25));
  EXPECT_EQ("fm 3 3", end.substr(0, 6)) << end;
  EXPECT_EQ("fm 1 0 0 0 0", a_->WaitEvent("fm 1 ", std::chrono::seconds(25)));
}

TEST_F(FmE2e, AScanWithTheChipsListReportsEveryStationAndTheNoiseFloorSetsTheThreshold) {
  ASSERT_TRUE(sim_->Ok("fm-station 10500 rssi=-80"));  // weaker than the threshold
  enable("0");
  ASSERT_TRUE(a_->Ok("fm_search 129 60"));
  EXPECT_EQ((std::vector<std::string>{"fm_station 8900 45 0 20", "fm_station 9810 50 0 20"}), events("fm_station ", 2));
  std::string end = a_->WaitEvent("fm 3 ", std::chrono::seconds(25));
  EXPECT_EQ("fm 3 0", end.substr(0, 6)) << end;
  // The band's samples from the low edge: the noise (-100 dBm) between
  // the stations is the floor.
  EXPECT_EQ("fm 13 0 100 0 0", request("fm nfl 2", "13"));
  bool samples = false;
  for (auto& x : whats(accesses())) samples = samples || x == "ff:r:c8";
  EXPECT_TRUE(samples);
  // From 500 kHz below the high edge there are too few samples: unchanged.
  EXPECT_EQ("fm 13 0 100 0 0", request("fm nfl 0", "13"));
}

TEST_F(FmE2e, ACombinedSearchWrapsAtTheHighEdgeAndAnRdsSearchStopsOnlyOnItsProgrammeType) {
  enable("0");
  // From 100.0 MHz up to 90.0 MHz: nothing above, so the search wraps to
  // the low edge and stops at the first station before the end.
  ASSERT_TRUE(a_->Ok("fm_combo 10000 9000 60 128 0 0"));
  EXPECT_EQ("fm_station 8900 45 0 0", a_->WaitEvent("fm_station ", std::chrono::seconds(25)));
  EXPECT_EQ("fm 3 0 45 0 8900", a_->WaitEvent("fm 3 ", std::chrono::seconds(25)));
  auto w = whats(accesses());
  auto at = [&](const std::string& x) { return std::find(w.begin(), w.end(), x) - w.begin(); };
  EXPECT_LT(at("0a:w:a08c"), at("0a:w:cc5b")) << "from 36,000 first, then from the low edge";
  EXPECT_LT(at("0a:w:cc5b"), long(w.size()));
  // A seek for programme type 10 passes the station without it.
  ASSERT_TRUE(sim_->Ok("fm-station 9650 rssi=-40 pi=0x5A5A pty=10 ps=KVLRADIO"));
  EXPECT_EQ("fm 4 0 100 0 8750", request("fm tune 8750", "4"));
  ASSERT_TRUE(a_->Ok("fm_search 128 60 1 10"));
  EXPECT_EQ("fm_station 9650 40 0 0", a_->WaitEvent("fm_station ", std::chrono::seconds(25)));
  EXPECT_EQ("fm 3 0 40 0 9650", a_->WaitEvent("fm 3 ", std::chrono::seconds(25)));
  w = whats(accesses());
  EXPECT_LT(at("16:w:4001"), at("18:w:e003")) << "block B match on the programme type bits";
  EXPECT_LT(at("18:w:e003"), long(w.size()));
}

TEST_F(FmOldChipE2e, EnableWritesTheBandWithoutTheBoundaryAndTheStepNeedsNoRegister) {
  enable("2");  // region 2, no RDS
  EXPECT_EQ((std::vector<std::string>{"00:w:01", "02:w:02", "01:w:03", "4d:r:01", "05:w:0d00"}), whats(accesses()));
  EXPECT_EQ("fm 7 0 16 0 0", request("fm step 16", "7"));
  EXPECT_TRUE(accesses().empty());
  EXPECT_EQ("fm 12 0 4 0 0", request("fm region 4", "12"));
  EXPECT_EQ((std::vector<std::string>{"01:w:02"}), whats(accesses()));
}

}  // namespace
