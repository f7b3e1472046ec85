// The stand-ins' call record keeps only its newest lines, so a daemon
// that never takes them does not grow.
#include <gtest/gtest.h>

#include <string>

#include "stack/btu/stack_call_record.h"

TEST(StackCallRecord, KeepsOnlyTheNewestLines) {
  stack_call_reset();
  const size_t n = kStackCallRecordMax + 904;
  for (size_t i = 0; i < n; ++i) stack_call_record("call " + std::to_string(i));
  std::vector<std::string> lines = stack_call_take();
  ASSERT_EQ(kStackCallRecordMax, lines.size());
  EXPECT_EQ("call 904", lines.front());
  EXPECT_EQ("call " + std::to_string(n - 1), lines.back());
  EXPECT_TRUE(stack_call_take().empty());
  stack_call_record("again");
  EXPECT_EQ(std::vector<std::string>{"again"}, stack_call_take());
}
