// Searches with every option in a whole stack on the simulated FM chip:
// a search with a programme-type condition and both search criteria,
// whose first step queues fifteen register commands at once, and the
// carrier-offset correction of the chip's list below 75 MHz, which
// retunes to the station's own frequency. Each test ends with the
// simulator's violation counters (the fixture's teardown).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fm_e2e.h"

namespace {

using fm_e2e::FmE2e;

class FmSearchE2e : public FmE2e {
 protected:
  void SetUp() override {
    FmE2e::SetUp();
    // 69.83 MHz lies 30 kHz above a 100 kHz channel; 67.00 sends another
    // programme type; 90.03 lies above 75 MHz, where no offset is corrected.
    for (const char* s : {"fm-station 6983 rssi=-42 pi=0x6A6A pty=10 ps=KVLOIRT",
                          "fm-station 6700 rssi=-41 pi=0x1111 pty=3 ps=OTHER", "fm-station 9003 rssi=-44"})
      ASSERT_TRUE(sim_->Ok(s)) << diag();
    enable("3");  // region 3: 65.8 to 108 MHz, the chip lists what it finds
    ASSERT_EQ("fm 4 0 100 0 6580", request("fm tune 6580", "4"));
  }
};

TEST_F(FmSearchE2e, AFullSearchQueuesFifteenCommandsAndRetunesByTheCarrierOffset) {
  ASSERT_TRUE(a_->Ok("fm_criteria 1 12")) << diag();  // SNR
  ASSERT_TRUE(a_->Ok("fm_criteria 2 5")) << diag();   // COS
  EXPECT_FALSE(a_->Ok("fm_criteria 1 32"));          // SNR must stay below 32
  accesses();
  ASSERT_TRUE(a_->Ok("fm_search 128 60 1 10")) << diag();  // up, programme type 10
  EXPECT_EQ("fm_station 6983 42 30 20", a_->WaitEvent("fm_station ", std::chrono::seconds(25))) << diag();
  EXPECT_EQ("fm 3 0 42 0 6983", a_->WaitEvent("fm 3 ", std::chrono::seconds(25))) << diag();
  auto w = whats(accesses());
  // The first step, all queued by one action: the block-B match on the
  // programme type, mute, the method with SNR records, both criteria,
  // one station per list, the threshold with the direction, then the
  // start from 100 kHz above 65.80 MHz.
  const std::vector<std::string> first = {"16:w:4001", "18:w:e003", "05:w:4f00", "fc:w:01", "fc:w:03",
                                          "fc:r:01",   "08:w:0c",   "de:w:05",   "05:w:4f00", "fe:w:01",
                                          "07:w:bc",   "0a:w:6c07", "12:r:02",   "10:w:0300", "09:w:02"};
  ASSERT_GE(w.size(), first.size());
  EXPECT_EQ(first, std::vector<std::string>(w.begin(), w.begin() + long(first.size())));
  auto at = [&](const std::string& x, long from = 0) { return std::find(w.begin() + from, w.end(), x) - w.begin(); };
  // 67.00 MHz: RDS on and the match awaited, which never comes; the next
  // step starts 100 kHz above it.
  long rds = at("00:w:03");
  EXPECT_LT(at("10:w:0008", rds), at("0a:w:1c0c", rds)) << "the match mask, then on from 67.10";
  // 69.80 MHz heard the station 30 kHz up: the end of the condition,
  // and a tune to 69.83 MHz, unmuted.
  long end = at("18:w:0000");
  const std::vector<std::string> last = {"18:w:0000", "80:r:f0", "14:w:08", "05:w:4d00", "0a:w:c616", "12:r:02",
                                         "10:w:0300", "09:w:01"};
  ASSERT_LT(end + long(last.size()), long(w.size()));
  EXPECT_EQ(last, std::vector<std::string>(w.begin() + end, w.begin() + end + long(last.size())));
  EXPECT_NE(std::string::npos, sim_->Command("fm-status").find("freq=6983"));
}

TEST_F(FmSearchE2e, AboveSeventyFiveMegahertzTheOffsetIsReportedButNotCorrected) {
  EXPECT_EQ("fm 4 0 45 0 8900", request("fm tune 8900", "4"));
  accesses();
  ASSERT_TRUE(a_->Ok("fm_search 128 60")) << diag();
  EXPECT_EQ("fm_station 9000 44 30 20", a_->WaitEvent("fm_station ", std::chrono::seconds(25))) << diag();
  EXPECT_EQ("fm 3 0 44 0 9000", a_->WaitEvent("fm 3 ", std::chrono::seconds(25))) << diag();
  auto w = whats(accesses());
  EXPECT_EQ(1, std::count(w.begin(), w.end(), "09:w:02"));
  EXPECT_EQ(0, std::count(w.begin(), w.end(), "09:w:01")) << "no retune";
}

// The glue's search takes the configuration block's criteria and the
// threshold of the audio mode in force (85 in mode 0).
TEST_F(FmE2e, TheGluesSearchGivesTheConfiguredCriteriaAndTheAudioModesThreshold) {
  enable("0");
  ASSERT_EQ("fm 4 0 100 0 8750", request("fm tune 8750", "4"));
  accesses();
  ASSERT_TRUE(a_->Ok("fm_app_search 128 0 12 5")) << diag();
  EXPECT_EQ("fm_station 8900 45 0 0", a_->WaitEvent("fm_station ", std::chrono::seconds(25))) << diag();
  EXPECT_EQ("fm 3 0 45 0 8900", a_->WaitEvent("fm 3 ", std::chrono::seconds(25))) << diag();
  const std::vector<std::string> first = {"05:w:4f00", "fc:w:00", "fc:r:01",   "08:w:0c", "de:w:05",  "05:w:4f00",
                                          "fe:w:00",   "07:w:d5", "0a:w:305c", "12:r:02", "10:w:0300", "09:w:02"};
  auto w = whats(accesses());
  ASSERT_GE(w.size(), first.size());
  EXPECT_EQ(first, std::vector<std::string>(w.begin(), w.begin() + long(first.size())));
}

}  // namespace
