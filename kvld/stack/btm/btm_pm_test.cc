#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack/btm/testing/btm_test_util.h"

using btm_test::Addr;

namespace {

std::vector<std::string> g_reports;  // "status value hci"
void on_pm(const UINT8*, UINT8 status, UINT16 value, UINT8 hci) {
  g_reports.push_back(std::to_string(status) + " " + std::to_string(value) + " " + std::to_string(hci));
}

tBTM_PM_PWR_MD md(UINT8 mode, UINT16 max = 0, UINT16 min = 0, UINT16 att = 0, UINT16 to = 0) {
  return tBTM_PM_PWR_MD{max, min, att, to, mode};
}

class PmTest : public btm_test::BtmFixture {
 protected:
  UINT8 c0 = 0xFF, c1 = 0xFF;
  void SetUp() override {
    BtmFixture::SetUp();
    g_reports.clear();
    ASSERT_EQ(BTM_SUCCESS, BTM_PmRegister(BTM_PM_REG_SET | BTM_PM_REG_NOTIF, &c0, on_pm));
    ASSERT_EQ(BTM_SUCCESS, BTM_PmRegister(BTM_PM_REG_SET | BTM_PM_REG_NOTIF, &c1, on_pm));
    ASSERT_EQ(0, c0);
    ASSERT_EQ(1, c1);
    link_up(Addr(1), 0x0040);
    link_up(Addr(2), 0x0041);
  }
  tBTM_STATUS set(UINT8 id, const UINT8* bda, tBTM_PM_PWR_MD m) { return BTM_SetPowerMode(id, bda, &m); }
};

TEST_F(PmTest, RegistrationSlots) {
  UINT8 id = 0xFF;
  EXPECT_EQ(BTM_NO_RESOURCES, BTM_PmRegister(BTM_PM_REG_SET, &id, nullptr));
  id = 1;
  EXPECT_EQ(BTM_SUCCESS, BTM_PmRegister(BTM_PM_DEREG, &id, nullptr));
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_PmRegister(BTM_PM_REG_NOTIF, &id, nullptr));  // notification needs a callback
  id = 2;
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_PmRegister(BTM_PM_DEREG, &id, nullptr));
}

TEST_F(PmTest, SniffWinsOverParkAndHold) {
  EXPECT_EQ(BTM_PM_NO_ACTION, set(c0, Addr(1), md(BTM_PM_MD_SNIFF, 800, 400, 4, 1)));  // client 1 still active
  EXPECT_TRUE(cmds().empty());
  EXPECT_EQ(BTM_CMD_STARTED, set(c1, Addr(1), md(BTM_PM_MD_PARK, 1000, 500)));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0803, c[0].opcode);
  EXPECT_EQ("40 00 20 03 90 01 04 00 01 00", c[0].params);
  event("0f 04 00 01 03 08");  // accepted
  event("14 06 00 40 00 02 f4 01");
  EXPECT_EQ((std::vector<std::string>{"5 0 0", "2 500 0", "2 500 0"}), g_reports);
  UINT8 mode;
  EXPECT_EQ(BTM_SUCCESS, BTM_ReadPowerMode(Addr(1), &mode));
  EXPECT_EQ(BTM_PM_MD_SNIFF, mode);
  // Client 1 now asks for hold instead: sniff stays, nothing is sent.
  EXPECT_EQ(BTM_PM_NO_ACTION, set(c1, Addr(1), md(BTM_PM_MD_HOLD, 1000, 500)));
  // Already in sniff with an interval within the request: done at once.
  EXPECT_EQ(BTM_SUCCESS, set(c0, Addr(1), md(BTM_PM_MD_SNIFF, 600, 400)));
  EXPECT_TRUE(cmds().empty());
}

TEST_F(PmTest, SniffRequestsCombine) {
  set(c0, Addr(1), md(BTM_PM_MD_SNIFF, 800, 400, 4, 1));
  EXPECT_EQ(BTM_CMD_STARTED, set(c1, Addr(1), md(BTM_PM_MD_SNIFF, 600, 200, 2, 8)));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ("40 00 58 02 90 01 04 00 08 00", c[0].params);  // 600/400, the larger attempts and timeout
  event("0f 04 0c 01 03 08");  // rejected: the asking client hears 6
  EXPECT_EQ((std::vector<std::string>{"6 0 12"}), g_reports);
  // Requests that leave no valid interval keep the other link active.
  set(c0, Addr(2), md(BTM_PM_MD_SNIFF, 300, 200));
  EXPECT_EQ(BTM_PM_NO_ACTION, set(c1, Addr(2), md(BTM_PM_MD_SNIFF, 800, 400)));
  EXPECT_TRUE(cmds().empty());
}

TEST_F(PmTest, OneCommandAtATime) {
  set(c1, Addr(1), md(BTM_PM_MD_SNIFF, 800, 400));
  set(c1, Addr(2), md(BTM_PM_MD_SNIFF, 800, 400));
  set(c0, Addr(1), md(BTM_PM_MD_SNIFF, 800, 400));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ("40 00 20 03 90 01 00 00 00 00", c[0].params);
  EXPECT_EQ(BTM_CMD_STORED, set(c0, Addr(2), md(BTM_PM_MD_SNIFF, 800, 400)));  // the other link waits
  EXPECT_TRUE(cmds().empty());
  event("0f 04 00 01 03 08");  // the first command's status serves the waiting link
  c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ("41 00 20 03 90 01 00 00 00 00", c[0].params);
  // A rejected command that the manager itself sent tells no client; the
  // link keeps its state.
  g_reports.clear();
  event("0f 04 0c 01 03 08");
  EXPECT_TRUE(g_reports.empty());
  UINT8 mode;
  EXPECT_EQ(BTM_SUCCESS, BTM_ReadPowerMode(Addr(2), &mode));
  EXPECT_EQ(BTM_PM_MD_ACTIVE, mode);
}

TEST_F(PmTest, HoldIsOneShotAndSubratingWaitsForSniff) {
  set(c1, Addr(1), md(BTM_PM_MD_HOLD, 1000, 500));
  EXPECT_EQ(BTM_CMD_STARTED, set(c0, Addr(1), md(BTM_PM_MD_HOLD, 800, 400)));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0801, c[0].opcode);
  EXPECT_EQ("40 00 20 03 f4 01", c[0].params);  // combined: 800 / 500
  event("0f 04 00 01 01 08");
  event("14 06 00 40 00 01 20 03");
  event("14 06 00 40 00 00 00 00");  // hold over
  EXPECT_EQ(BTM_PM_MD_ACTIVE, btm_cb.pm_mode_db[0].req_mode[0].mode);
  EXPECT_EQ(BTM_PM_MD_ACTIVE, btm_cb.pm_mode_db[0].req_mode[1].mode);
  EXPECT_TRUE(cmds().empty());  // no hold again

  // Park, then subrating parameters: stored, sent just before the next sniff.
  set(c0, Addr(1), md(BTM_PM_MD_PARK, 1000, 500));
  set(c1, Addr(1), md(BTM_PM_MD_PARK, 1000, 500));
  event("0f 04 00 01 05 08");
  event("14 06 00 40 00 03 e8 03");
  cmds();
  EXPECT_EQ(BTM_CMD_STORED, BTM_SetSsrParams(Addr(1), 0x20, 2, 3));
  EXPECT_TRUE(cmds().empty());
  set(c0, Addr(1), md(BTM_PM_MD_SNIFF, 800, 400));
  set(c1, Addr(1), md(BTM_PM_MD_SNIFF, 800, 400));
  EXPECT_EQ((std::vector<UINT16>{0x0806}), opcodes());  // exit park first
  event("0f 04 00 01 06 08");
  event("14 06 00 40 00 00 00 00");
  auto last = cmds();
  ASSERT_EQ(2u, last.size());
  EXPECT_EQ(0x0811, last[0].opcode);
  EXPECT_EQ("40 00 20 00 02 00 03 00", last[0].params);
  EXPECT_EQ(0x0803, last[1].opcode);
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_SetSsrParams(Addr(9), 1, 1, 1));
}

TEST_F(PmTest, UnsupportedModesAndReset) {
  btm_cb.devcb.local_features[0] = 0x3F;  // no hold, no sniff
  EXPECT_EQ(BTM_MODE_UNSUPPORTED, set(c0, Addr(1), md(BTM_PM_MD_SNIFF, 800, 400)));
  EXPECT_EQ(BTM_MODE_UNSUPPORTED, set(c0, Addr(1), md(BTM_PM_MD_HOLD, 800, 400)));
  EXPECT_EQ(BTM_UNKNOWN_ADDR, set(c0, Addr(9), md(BTM_PM_MD_PARK, 800, 400)));
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_SetPowerMode(c0, Addr(1), nullptr));
  set(c1, Addr(1), md(BTM_PM_MD_PARK, 800, 400));
  EXPECT_EQ(BTM_CMD_STARTED, set(c0, Addr(1), md(BTM_PM_MD_PARK, 800, 400)));
  g_reports.clear();
  btm_pm_reset();  // the outstanding command's client hears of the reset
  EXPECT_EQ((std::vector<std::string>{"6 12 0"}), g_reports);
  EXPECT_EQ(0, btm_cb.pm_reg_db[0].mask);
  EXPECT_EQ(0, btm_cb.pm_reg_db[1].mask);
}

}  // namespace
