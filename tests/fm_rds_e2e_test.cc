// The RDS decoder fed from the air: the simulated station's encoder sends
// each group type, the chip's blocks go through the receiver's reads and
// the call-out to the decoder in the application task, and the console
// records every event the decoder hands the glue (EVT fm_rds). Each test
// ends with the simulator's violation counters (the fixture's teardown).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fm_e2e.h"

namespace {

using fm_e2e::FmE2e;

class FmRdsE2e : public FmE2e {
 protected:
  // Tunes to the station at f10 with RDS on.
  void listen(const std::string& station, const std::string& f10) {
    ASSERT_TRUE(sim_->Ok("fm-station " + f10 + " rssi=-40 " + station)) << diag();
    enable("16");
    ASSERT_EQ("fm 4 0 40 0 " + f10, request("fm tune " + f10, "4")) << diag();
    ASSERT_EQ("fm 8 0 1 0 0", request("fm rds_mode 1", "8")) << diag();
  }
  // The first decoder event that begins with what.
  std::string rds(const std::string& what) { return a_->WaitEvent("fm_rds " + what, std::chrono::seconds(20)); }
  // Days since 17 November 1858, as the calendar library counts them.
  static long mjd(std::chrono::year_month_day d) {
    using namespace std::chrono;
    return (sys_days{d} - sys_days{year{1858} / November / 17}).count();
  }
};

TEST_F(FmRdsE2e, VersionBNameAndTextTheProgrammeTypeNameAndTheProgrammeType) {
  listen("pi=0x5A5A pty=10 psb=BPSNAME rtb=Hello_B ptyn=KVLTYPE", "9650");
  EXPECT_EQ("fm_rds 1 5a5a", rds("1 ")) << diag();
  EXPECT_EQ("fm_rds 2 10 Pop_M___", rds("2 "));
  EXPECT_EQ("fm_rds 7 BPSNAME_", rds("7 "));
  EXPECT_EQ("fm_rds 8 KVLTYPE_", rds("8 "));
  // 2B carries two characters a group; the carriage return completes it.
  EXPECT_EQ("fm_rds 9 2b 1 Hello_B", rds("9 2b 1 "));
  EXPECT_EQ("fm_rds 5 2", rds("5 ")) << "music";
}

TEST_F(FmRdsE2e, AnAfListInMethodBLeavesOutTheRegionalVariant) {
  // 96.5 MHz with 98.1 and 95.0 of the same programme, 92.0 a regional one.
  listen("pi=0x5A5A ps=KVLAFB afb=9650,9810,9500,9200r", "9650");
  EXPECT_EQ("fm_rds 6 3 9650,9810,9500", rds("6 ")) << diag();
  EXPECT_EQ("fm_rds 7 KVLAFB__", rds("7 "));
}

TEST_F(FmRdsE2e, ClockTimeItemNumberLabellingTransparentDataAndWarnings) {
  listen("pi=0x7B7B ct=2026-12-27,12:34,+2 pin=27,12,30 slc=3,0x123 tdc=5,c0ffee11 ews=0x11,0x2222,0x3333", "9650");
  using namespace std::chrono;
  EXPECT_EQ("fm_rds 11 " + std::to_string(mjd(year{2026} / December / 27)) + " 12 34 0 2", rds("11 ")) << diag();
  EXPECT_EQ("fm_rds 10 27 12 30", rds("10 "));
  EXPECT_EQ("fm_rds 15 3 0123", rds("15 "));
  EXPECT_EQ("fm_rds 13 5 c0ffee11", rds("13 "));
  EXPECT_EQ("fm_rds 14 17 2222 3333", rds("14 "));
  // A leap day in February, west of Greenwich.
  ASSERT_TRUE(sim_->Ok("fm-station 9650 rssi=-40 pi=0x7B7B ct=2000-02-29,23:59,-7")) << diag();
  std::string want = "fm_rds 11 " + std::to_string(mjd(year{2000} / February / 29)) + " 23 59 1 7";
  std::string got;
  for (int i = 0; i < 20 && got != want; ++i) got = rds("11 ");
  EXPECT_EQ(want, got);
}

TEST_F(FmRdsE2e, OtherNetworksOpenDataAndRadioTextPlus) {
  listen("pi=0x3C3C eon=0x4D4D,OTHERNET eonta=0x4D4D,1,1 oda=8A,0x1234,0x5555,0x6666 rtplus=11A,1,0,5,4,6,8",
         "9650");
  EXPECT_EQ("fm_rds 17 4d4d 0 OTHERNET", rds("17 4d4d 0 OTHERNET")) << diag();
  EXPECT_EQ("fm_rds 17 4d4d 6 17", rds("17 4d4d 6 ")) << "TP and TA of the other network";
  EXPECT_EQ("fm_rds 12 1234 3a 0 0000 0000", rds("12 1234 3a ")) << "the announcement";
  EXPECT_EQ("fm_rds 12 1234 8a 0 5555 6666", rds("12 1234 8a ")) << "its data group";
  EXPECT_EQ("fm_rds 19 1 0 1,0,5 4,6,8", rds("19 ")) << "both tags, running";
}

}  // namespace
