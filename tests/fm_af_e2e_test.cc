// Alternative-frequency following in a whole stack on the simulated FM
// chip, driven through the client glue: the glue takes the AF list and the
// PI from the RDS decoder and hands them to the receiver, whose quality
// poll sees the signal fail and tries the list in turn with the chip's AF
// jump until a station with the same PI answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <string>
#include <vector>

#include "fm_e2e.h"

namespace {

using fm_e2e::FmE2e;

TEST_F(FmE2e, AfFollowingTriesTheListInTurnAndStaysOnTheFirstStationWithTheSamePi) {
  // 89.0 MHz lists 98.1 (another PI), 97.0 (nothing there) and 95.0 (the
  // same programme).
  const std::string home = "fm-station 8900 rssi=-45 pi=0x1234 ps=KVLONE af=9810,9700,9500";
  ASSERT_TRUE(sim_->Ok(home)) << diag();
  ASSERT_TRUE(sim_->Ok("fm-station 9500 rssi=-48 pi=0x1234 ps=KVLONE")) << diag();
  enable("16");
  EXPECT_EQ("fm 4 0 45 0 8900", request("fm tune 8900", "4"));
  // The client asks for RDS with AF: off until the decoder has the list,
  // then on with it.
  ASSERT_TRUE(a_->Ok("fm_glue 1110 0101")) << diag();
  EXPECT_EQ("fm 8 0 1 0 0", a_->WaitEvent("fm 8 ", std::chrono::seconds(10))) << diag();
  EXPECT_EQ("fm 8 0 1 1 0", a_->WaitEvent("fm 8 0 1 1", std::chrono::seconds(20))) << diag();
  // The poll reads the SNR while AF is on; once one non-zero SNR has been
  // seen the receiver judges the signal by SNR (until then by RSSI).
  accesses();
  int snr_reads = 0;
  for (int i = 0; i < 40 && snr_reads < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    auto w = whats(accesses());
    snr_reads += int(std::count(w.begin(), w.end(), "df:r:01"));
  }
  ASSERT_GE(snr_reads, 2) << diag();
  // The signal goes: the station's SNR drops to 0.
  ASSERT_TRUE(sim_->Ok(home + " snr=0")) << diag();
  std::string jmp = a_->WaitEvent("fm 18 ", std::chrono::seconds(40));
  // Only the attempt that succeeds is reported: status 0, RSSI, 95.0 MHz.
  EXPECT_EQ("fm 18 0 48 0 9500", jmp) << diag();
  EXPECT_NE(std::string::npos, sim_->Command("fm-status").find("freq=9500"));
  auto w = whats(accesses());
  auto count = [&](const std::string& x) { return std::count(w.begin(), w.end(), x); };
  auto at = [&](const std::string& x) { return std::find(w.begin(), w.end(), x) - w.begin(); };
  // PI 0x1234 must match in full; the three candidates in list order, each
  // an AF jump; the two failures read their failure code.
  EXPECT_LT(at("1a:w:3412"), at("0c:w:3485"));
  EXPECT_LT(at("1c:w:ffff"), at("0c:w:3485"));
  EXPECT_LT(at("0c:w:3485"), at("0c:w:e880"));
  EXPECT_LT(at("0c:w:e880"), at("0c:w:1879"));
  EXPECT_LT(at("0c:w:1879"), long(w.size()));
  EXPECT_EQ(3, count("09:w:03"));
  EXPECT_EQ(2, count("90:r:01"));
}

}  // namespace
