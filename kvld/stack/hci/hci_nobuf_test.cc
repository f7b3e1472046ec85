// Without a free buffer nothing is sent, and the caller hears of it at
// once instead of waiting for a completion that will never come.
#include <gtest/gtest.h>

#include <vector>

#include "stack/hci/hcilp.h"
#include "stack/hci/testing/cmd_capture.h"
#include "stack/hci/ztv7310_prm.h"

namespace {

std::vector<UINT8> got;
void record(UINT8 s) { got.push_back(s); }

TEST(NoBuffer, LoaderLowPowerAndSpeedChangeReportAtOnce) {
  kvl_test::CmdCapture cap;
  std::vector<void*> held;
  while (void* p = GKI_getbuf(64)) held.push_back(p);
  ASSERT_FALSE(held.empty());
  got.clear();
  ZTV7310_PrmInit(record, FALSE, 0, ZTV7310_PRM_FORMAT_BIN);
  EXPECT_EQ(std::vector<UINT8>{ZTV7310_PRM_STS_ABORT}, got);
  got.clear();
  HCILP_Init(0);
  HCILP_Enable(nullptr, record);
  EXPECT_EQ(std::vector<UINT8>{1}, got);
  EXPECT_FALSE(HCIUTIL_UpdateBaudRate(10, 0, record));
  for (void* p : held) GKI_freebuf(p);
  EXPECT_TRUE(cap.take().empty());
}

}  // namespace
