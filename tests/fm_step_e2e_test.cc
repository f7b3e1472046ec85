// The 50 kHz step on the oldest chip variant, which steps by 100 kHz
// only: a seek runs two passes, from 50 kHz and from 100 kHz off the
// start, keeps the first pass's stop and ends on the nearer station,
// tuning back to it when it was the first pass's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fm_e2e.h"

namespace {

using fm_e2e::FmOldChipE2e;

TEST_F(FmOldChipE2e, A50KhzSeekRunsTwoPassesAndEndsOnTheNearerStation) {
  // 98.05 MHz lies between the 100 kHz steps from 97.0 MHz; 98.10 (set up
  // by the fixture) and 89.00 lie on them.
  ASSERT_TRUE(sim_->Ok("fm-station 9805 rssi=-40 pi=0x3456")) << diag();
  enable("0");
  EXPECT_EQ("fm 7 0 16 0 0", request("fm step 16", "7"));
  EXPECT_EQ("fm 4 0 100 0 9700", request("fm tune 9700", "4"));
  accesses();
  // Up from 97.00: the first pass stops at 98.05, the second at 98.10;
  // 98.05 is reported and tuned back to.
  ASSERT_TRUE(a_->Ok("fm_search 128 60")) << diag();
  EXPECT_EQ("fm_station 9805 40 0 0", a_->WaitEvent("fm_station ", std::chrono::seconds(25))) << diag();
  EXPECT_EQ("fm 3 0 40 0 9805", a_->WaitEvent("fm 3 ", std::chrono::seconds(25))) << diag();
  auto w = whats(accesses());
  auto at = [&](const std::string& x) { return std::find(w.begin(), w.end(), x) - w.begin(); };
  EXPECT_LT(at("0a:w:1a81"), at("0a:w:4c81")) << "97.05 first, then 97.10";
  EXPECT_LT(at("0a:w:4c81"), at("0a:w:0285")) << "then the tune back to 98.05";
  EXPECT_LT(at("0a:w:0285"), long(w.size()));
  EXPECT_EQ(2, std::count(w.begin(), w.end(), "09:w:02"));
  EXPECT_EQ(1, std::count(w.begin(), w.end(), "09:w:01"));
  EXPECT_NE(std::string::npos, sim_->Command("fm-status").find("freq=9805"));
  // Up from 87.50: the first pass finds nothing before 98.05, the second
  // stops at 89.00, which is reported with no tune back.
  EXPECT_EQ("fm 4 0 100 0 8750", request("fm tune 8750", "4"));
  accesses();
  ASSERT_TRUE(a_->Ok("fm_search 128 60")) << diag();
  EXPECT_EQ("fm_station 8900 45 0 0", a_->WaitEvent("fm_station ", std::chrono::seconds(25))) << diag();
  EXPECT_EQ("fm 3 0 45 0 8900", a_->WaitEvent("fm 3 ", std::chrono::seconds(25))) << diag();
  w = whats(accesses());
  EXPECT_EQ(2, std::count(w.begin(), w.end(), "09:w:02"));
  EXPECT_EQ(0, std::count(w.begin(), w.end(), "09:w:01"));
}

}  // namespace

namespace {

using fm_e2e::Access;

// kHz above 64 MHz of a frequency in 10 kHz units.
long khz(long f10) { return f10 * 10 - 64000; }

// Where each chip operation started, in order: the frequency written to
// register 0x0A before each write of the start register 0x09, with the
// command (1 tune, 2 search).
std::vector<std::pair<long, int>> starts(const std::vector<std::string>& w) {
  std::vector<std::pair<long, int>> out;
  long f = -1;
  for (const std::string& x : w) {
    if (x.rfind("0a:w:", 0) == 0) f = std::stol(x.substr(7, 2) + x.substr(5, 2), nullptr, 16);
    if (x == "09:w:01" || x == "09:w:02") out.push_back({f, x == "09:w:01" ? 1 : 2});
  }
  return out;
}

class FmOldChipScanE2e : public FmOldChipE2e {
 protected:
  void SetUp() override {
    FmOldChipE2e::SetUp();
    // Between the 100 kHz steps from the low edge: 98.05 and 100.05 MHz;
    // on them 89.00 and 98.10 (the fixture's); 105.00 too weak.
    for (const char* s : {"fm-station 9805 rssi=-40", "fm-station 10005 rssi=-42", "fm-station 10500 rssi=-80"})
      ASSERT_TRUE(sim_->Ok(s)) << diag();
    enable("0");
    ASSERT_EQ("fm 7 0 16 0 0", request("fm step 16", "7"));
    accesses();
  }
};

// Both grids are walked at once, each step continuing the one behind; the
// stops are reported in band order, and the scan ends when the second
// grid also reaches the band's end, tuned to the high edge.
TEST_F(FmOldChipScanE2e, AStopByStopScanWalksBothGridsAndReportsInBandOrder) {
  ASSERT_TRUE(a_->Ok("fm_search 130 60")) << diag();
  EXPECT_EQ((std::vector<std::string>{"fm_station 8900 45 0 0", "fm_station 9805 40 0 0", "fm_station 9810 50 0 0",
                                      "fm_station 10005 42 0 0"}),
            events("fm_station ", 4));
  EXPECT_EQ("fm 3 0 100 0 10800", a_->WaitEvent("fm 3 ", std::chrono::seconds(25))) << diag();
  auto w = whats(accesses());
  const std::vector<std::pair<long, int>> want = {
      {khz(8750), 2}, {khz(8755), 2}, {khz(8910), 2}, {khz(9815), 2}, {khz(9820), 2}, {khz(10015), 2},
      {khz(10800), 1}};
  EXPECT_EQ(want, starts(w));
  EXPECT_EQ(0, std::count(w.begin(), w.end(), "fe:w:0f"));
  EXPECT_NE(std::string::npos, sim_->Command("fm-status").find("freq=10800"));
  // A second scan starts on the first grid again.
  ASSERT_TRUE(a_->Ok("fm_search 130 60")) << diag();
  EXPECT_EQ(4u, events("fm_station ", 4).size());
  EXPECT_EQ("fm 3 0 100 0 10800", a_->WaitEvent("fm 3 ", std::chrono::seconds(25))) << diag();
  EXPECT_EQ(want, starts(whats(accesses())));
}

// With the chip's list each grid lists half the stations the chip may
// report; the stations come in the order the lists give them.
TEST_F(FmOldChipScanE2e, AListScanListsEachGridWithHalfThePresetCount) {
  ASSERT_TRUE(a_->Ok("fm_search 129 60")) << diag();
  EXPECT_EQ((std::vector<std::string>{"fm_station 8900 45 0 20", "fm_station 9810 50 0 20", "fm_station 9805 40 0 20",
                                      "fm_station 10005 42 0 20"}),
            events("fm_station ", 4));
  EXPECT_EQ("fm 3 0 100 0 10800", a_->WaitEvent("fm 3 ", std::chrono::seconds(25))) << diag();
  auto w = whats(accesses());
  EXPECT_EQ((std::vector<std::pair<long, int>>{
                {khz(8750), 2}, {khz(8755), 2}, {khz(9820), 2}, {khz(10015), 2}, {khz(10800), 1}}),
            starts(w));
  EXPECT_EQ(1, std::count(w.begin(), w.end(), "fe:w:0f")) << "30 stations, half per grid";
  EXPECT_EQ(4, std::count(w.begin(), w.end(), "ff:r:96"));
}

}  // namespace
