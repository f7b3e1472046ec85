#include "platform/util/repeat_limit.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(RepeatLimit, BurstThenCountsWhatItLeftOutUntilTheNextInterval) {
  kvl::RepeatLimit lim(3, 200);
  uint32_t skipped = 99;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(lim.allow(&skipped));
    EXPECT_EQ(0u, skipped);
  }
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(lim.allow(&skipped));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_TRUE(lim.allow(&skipped));
  EXPECT_EQ(1000u, skipped);
  EXPECT_TRUE(lim.allow(&skipped));
  EXPECT_EQ(0u, skipped);
}

}  // namespace
