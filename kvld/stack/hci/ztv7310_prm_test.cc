// Patch-RAM loader: the command sequence for the built-in patch, raw
// chunks and their addresses, refused calls, failures, and the check of a
// whole HCD patch.
#include "stack/hci/ztv7310_prm.h"

#include <gtest/gtest.h>

#include <vector>

#include "stack/hci/testing/cmd_capture.h"

namespace {

std::vector<UINT8> statuses;
void record_status(UINT8 s) { statuses.push_back(s); }

class PrmTest : public ::testing::Test {
 protected:
  void SetUp() override { statuses.clear(); }
  kvl_test::CmdCapture cap;
  // The single command now waiting, answered with status.
  kvl_test::SentCmd one(UINT16 opcode) {
    auto c = cap.take();
    EXPECT_EQ(1u, c.size());
    if (c.empty()) return {};
    EXPECT_EQ(opcode, c[0].opcode);
    return c[0];
  }
};

TEST_F(PrmTest, BuiltInPatchRunsToLaunchWithoutAskingForData) {
  ZTV7310_PrmInit(record_status, TRUE, 0, 0);
  EXPECT_EQ(ZTV7310_PRM_ST_INITIALIZING, ZTV7310_PRM_Get_State());
  kvl_test::CmdCapture::complete(one(HCI_ZTV_DOWNLOAD_MINIDRV), {0});
  auto w1 = one(HCI_ZTV_WRITE_RAM);
  EXPECT_EQ(139u, w1.params.size());
  kvl_test::CmdCapture::complete(w1, {0});
  auto w2 = one(HCI_ZTV_WRITE_RAM);
  EXPECT_EQ(42u, w2.params.size());
  kvl_test::CmdCapture::complete(w2, {0});
  auto l = one(HCI_ZTV_LAUNCH_RAM);
  EXPECT_EQ("4efc04ffffffff", l.hex());
  EXPECT_TRUE(statuses.empty());
  kvl_test::CmdCapture::complete(l, {0});
  EXPECT_EQ(std::vector<UINT8>{ZTV7310_PRM_STS_COMPLETE}, statuses);
  EXPECT_EQ(ZTV7310_PRM_ST_IDLE, ZTV7310_PRM_Get_State());
  EXPECT_EQ(194, ztv7310_patch_ram_length);
  EXPECT_EQ(nullptr, ztv7310_prm_check_hcd({ztv7310_patchram, ztv7310_patch_ram_length}));
}

TEST_F(PrmTest, RawDataGoesOutIn250ByteWritesAtRisingAddresses) {
  ZTV7310_PrmInit(record_status, FALSE, 0, ZTV7310_PRM_FORMAT_BIN);
  EXPECT_FALSE(ZTV7310_PrmLaunchRam()) << "not before data";
  kvl_test::CmdCapture::complete(one(HCI_ZTV_DOWNLOAD_MINIDRV), {0});
  EXPECT_EQ(std::vector<UINT8>{0}, statuses);
  EXPECT_FALSE(ZTV7310_PrmLaunchRam()) << "state 2";
  std::vector<UINT8> data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = UINT8(i);
  ASSERT_TRUE(ZTV7310_PrmLoadData(data.data(), 600));
  const UINT32 addrs[] = {0x85D00, 0x85D00 + 250, 0x85D00 + 500};
  const size_t lens[] = {250, 250, 100};
  for (int k = 0; k < 3; ++k) {
    auto w = one(HCI_ZTV_WRITE_RAM);
    ASSERT_EQ(4 + lens[k], w.params.size());
    UINT32 a = w.params[0] | (w.params[1] << 8) | (w.params[2] << 16) | (UINT32(w.params[3]) << 24);
    EXPECT_EQ(addrs[k], a);
    EXPECT_EQ(UINT8(250 * k), w.params[4]);
    kvl_test::CmdCapture::complete(w, {0});
  }
  EXPECT_EQ((std::vector<UINT8>{0, 0}), statuses);
  EXPECT_EQ(0x85D00u + 600, ztv7310_prm_cb.dest_ram);
  // The next chunk continues where the last ended.
  ASSERT_TRUE(ZTV7310_PrmLoadData(data.data(), 10));
  auto w = one(HCI_ZTV_WRITE_RAM);
  EXPECT_EQ(0x58u, w.params[0]);  // 0x85D00 + 600 = 0x85F58
  kvl_test::CmdCapture::complete(w, {0});
  ASSERT_TRUE(ZTV7310_PrmLaunchRam());
  kvl_test::CmdCapture::complete(one(HCI_ZTV_LAUNCH_RAM), {0});
  EXPECT_EQ((std::vector<UINT8>{0, 0, 0, 1}), statuses);
}

TEST_F(PrmTest, FailuresAndMisfitCompletionsReportAbortAndKeepTheState) {
  ZTV7310_PrmInit(record_status, FALSE, 0x1000, ZTV7310_PRM_FORMAT_HCD);
  EXPECT_FALSE(ZTV7310_PrmLoadData(nullptr, 0));
  kvl_test::CmdCapture::complete(one(HCI_ZTV_DOWNLOAD_MINIDRV), {0});
  const UINT8 rec[] = {0x4C, 0xFC, 5, 0, 0x10, 0, 0, 0xAB};
  EXPECT_FALSE(ZTV7310_PrmLoadData(rec, 0));
  ASSERT_TRUE(ZTV7310_PrmLoadData(rec, sizeof(rec)));
  auto w = one(HCI_ZTV_WRITE_RAM);
  EXPECT_EQ("4cfc0500100000ab", w.hex());
  kvl_test::CmdCapture::complete(w, {0x12});
  EXPECT_EQ((std::vector<UINT8>{0, 2}), statuses);
  EXPECT_EQ(ZTV7310_PRM_ST_LOADING_DATA, ZTV7310_PRM_Get_State());
  // A completion of another opcode does not fit the state.
  kvl_test::SentCmd other{0xFC2E, {}, w.cback};
  kvl_test::CmdCapture::complete(other, {0});
  EXPECT_EQ((std::vector<UINT8>{0, 2, 2}), statuses);
}

TEST(PrmCheck, WholeHcdPatchIsCheckedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::vector<UINT8> data;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"write and launch", {0x4C, 0xFC, 5, 0, 1, 2, 3, 9, 0x4E, 0xFC, 4, 0xFF, 0xFF, 0xFF, 0xFF}, true},
      {"write only", {0x4C, 0xFC, 4, 0, 1, 2, 3}, true},
      {"empty", {}, false},
      {"header cut", {0x4C, 0xFC}, false},
      {"parameters cut", {0x4C, 0xFC, 8, 0, 1, 2, 3}, false},
      {"foreign opcode", {0x03, 0x0C, 0}, false},
      {"write without address", {0x4C, 0xFC, 2, 0, 1}, false},
      {"launch of wrong length", {0x4E, 0xFC, 2, 0xFF, 0xFF}, false},
      {"record after launch", {0x4E, 0xFC, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0x4C, 0xFC, 4, 0, 1, 2, 3}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ok, ztv7310_prm_check_hcd(c.data) == nullptr) << c.name;
}

}  // namespace
