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
