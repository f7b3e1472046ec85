#include "platform/util/repeat_limit.h"

#include <gtest/gtest.h>

namespace {

// Times are given, so the interval's edges are exact whatever the
// machine's load.
TEST(RepeatLimit, BurstThenCountsWhatItLeftOutUntilTheNextInterval) {
  kvl::RepeatLimit lim(3, 200);
  uint32_t skipped = 99;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(lim.allow_at(1000 + i, &skipped));
    EXPECT_EQ(0u, skipped);
  }
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(lim.allow_at(1003 + i % 197, &skipped)) << i;
  EXPECT_FALSE(lim.allow_at(1199, &skipped)) << "the interval's last millisecond";
  EXPECT_TRUE(lim.allow_at(1200, &skipped));
  EXPECT_EQ(1001u, skipped);
  EXPECT_TRUE(lim.allow_at(1201, &skipped));
  EXPECT_EQ(0u, skipped);
}

TEST(RepeatLimit, TheSteadyClockStartsTheFirstInterval) {
  kvl::RepeatLimit lim(1, 60000);
  uint32_t skipped = 99;
  EXPECT_TRUE(lim.allow(&skipped));
  EXPECT_EQ(0u, skipped);
  EXPECT_FALSE(lim.allow(&skipped));
}

}  // namespace
