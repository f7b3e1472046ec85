// Low-power protocol and UART speed change: the Sleep Mode bytes, the
// completion handling, the sleep states with the BT_WAKE line, and the
// speed changes the host refuses to offer.
#include "stack/hci/hcilp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "platform/upio/upio.h"
#include "platform/userial/userial.h"
#include "stack/hci/hcisu.h"
#include "stack/hci/testing/cmd_capture.h"

namespace {

std::vector<UINT8> results;
void record(UINT8 s) { results.push_back(s); }

class HcilpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    results.clear();
    root.write("sys/class/rfkill/rfkill1/state", "1");
    upio_reset();
    lpm_through_rfkill = 1;  // BT_WAKE as a file we can read
    HCILP_Init(0);
  }
  void TearDown() override {
    if (hcilp_cb.idle_timer.in_use) qse_hcisu_stop_quick_timer(&hcilp_cb.idle_timer);
    lpm_through_rfkill = 0;
  }
  // "1" while BT_WAKE is asserted.
  std::string bt_wake() { return root.read("sys/class/rfkill/rfkill1/state").substr(0, 1); }
  void enable(UINT8 polarity) {
    UINT8 block[HCILP_PARAM_LEN] = {0, 1, 2, 2, polarity, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    HCILP_Enable(block, record);
    auto c = cap.take();
    ASSERT_EQ(1u, c.size());
    kvl_test::CmdCapture::complete(c[0], {0});
  }
  kvl_test::TempDeviceRoot root;
  kvl_test::CmdCapture cap;
};

TEST_F(HcilpTest, EnableAndDisableSendTheStoredBlock) {
  UINT8 block[HCILP_PARAM_LEN] = {0, 1, 2, 2, 1, 1, 1, 1, 0, 0, 0, 9, 9, 9};
  HCILP_Enable(block, record);
  auto c = cap.take();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ("27fc0a01020201010101000000", c[0].hex());
  EXPECT_FALSE(HCILP_IsEnabled());
  kvl_test::CmdCapture::complete(c[0], {0});
  EXPECT_TRUE(HCILP_IsEnabled());
  EXPECT_EQ(std::vector<UINT8>{0}, results);

  HCILP_Disable(record);
  c = cap.take();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ("27fc0a00020201010101000000", c[0].hex());
  // Refused: the callback hears 1, the requested state is taken over.
  kvl_test::CmdCapture::complete(c[0], {0x0C});
  EXPECT_FALSE(HCILP_IsEnabled());
  EXPECT_EQ((std::vector<UINT8>{0, 1}), results);
  EXPECT_EQ(5u, hcilp_idle_ticks());
}

TEST_F(HcilpTest, SleepStatesDriveBtWake) {
  for (UINT8 pol : {0, 1}) {
    SCOPED_TRACE(int(pol));
    HCILP_Init(0);
    enable(pol);
    // The polarity byte names the level that keeps the controller awake:
    // with 0 the wake level is 0 (BT_WAKE asserted, the file reads 1),
    // with 1 it is 1 (the line let go, the file reads 0).
    const char* wake = pol ? "0" : "1";
    const char* sleep = pol ? "1" : "0";
    HCILP_WakeupBTDevice();   // a transmission begins
    EXPECT_EQ(wake, bt_wake());
    EXPECT_EQ(HCILP_ST_AWAKE, hcilp_cb.sleep_state);
    HCILP_AllowBTDeviceSleep();  // transmission not done yet
    EXPECT_EQ(HCILP_ST_SLEEP_WANTED, hcilp_cb.sleep_state);
    HCILP_IsTxDoneCplted(TRUE);
    EXPECT_EQ(HCILP_ST_IDLE_TIMER, hcilp_cb.sleep_state);
    EXPECT_TRUE(hcilp_cb.idle_timer.in_use);
    // A transmission during the idle time stops the timer.
    HCILP_WakeupBTDevice();
    EXPECT_FALSE(hcilp_cb.idle_timer.in_use);
    EXPECT_EQ(HCILP_ST_AWAKE, hcilp_cb.sleep_state);
    HCILP_IsTxDoneCplted(TRUE);
    HCILP_AllowBTDeviceSleep();
    EXPECT_TRUE(hcilp_cb.idle_timer.in_use);
    qse_hcisu_stop_quick_timer(&hcilp_cb.idle_timer);
    hcilp_do_allow_dev_sleep();  // the idle timer's expiry
    EXPECT_EQ(HCILP_ST_ASLEEP, hcilp_cb.sleep_state);
    EXPECT_EQ(sleep, bt_wake());
    HCILP_WakeupBTDevice();
    EXPECT_EQ(wake, bt_wake());
  }
}

// The HCI task wakes the controller around every transmission while the
// stack task takes Sleep Mode's completion: what both read and change of
// the sleep record is ordered between them.
TEST_F(HcilpTest, TheHciTaskTransmitsWhileTheStackTaskTakesSleepModesCompletion) {
  enable(0);
  HCILP_Disable(record);
  auto c = cap.take();
  ASSERT_EQ(1u, c.size());
  std::atomic<bool> stop{false};
  std::thread hci([&] {
    for (int i = 0; i < 100000 && !stop; ++i) {
      HCILP_WakeupBTDevice();
      HCILP_IsTxDoneCplted(TRUE);
      HCILP_AllowBTDeviceSleep();
    }
  });
  kvl_test::CmdCapture::complete(c[0], {0});
  stop = true;
  hci.join();
  EXPECT_FALSE(HCILP_IsEnabled());
  EXPECT_EQ((std::vector<UINT8>{0, 0}), results);
  // The HCI task's last pass may have started the idle timer just before
  // the completion turned Sleep Mode off (its expiry then finds it off and
  // lets nothing sleep); from now on none is started.
  qse_hcisu_stop_quick_timer(&hcilp_cb.idle_timer);
  HCILP_AllowBTDeviceSleep();
  EXPECT_FALSE(hcilp_cb.idle_timer.in_use) << "an idle timer started once Sleep Mode is off";
}

TEST_F(HcilpTest, NothingMovesWhileDisabled) {
  HCILP_IsTxDoneCplted(TRUE);
  HCILP_AllowBTDeviceSleep();
  EXPECT_EQ(HCILP_ST_AWAKE, hcilp_cb.sleep_state);
  EXPECT_FALSE(hcilp_cb.idle_timer.in_use);
  EXPECT_FALSE(HCILP_IsSleepState());
}

TEST_F(HcilpTest, SpeedChangeBytesAndResults) {
  ASSERT_TRUE(HCIUTIL_UpdateBaudRate(USERIAL_BAUD_921600, 0, record));
  auto c = cap.take();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ("18fc06000000100e00", c[0].hex());
  kvl_test::CmdCapture::complete(c[0], {0x01});
  EXPECT_EQ(std::vector<UINT8>{1}, results) << "a refused change is no success";
  ASSERT_TRUE(HCIUTIL_UpdateBaudRate(USERIAL_BAUD_4M, 0, record));
  c = cap.take();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ("18fc06000000093d00", c[0].hex());
  kvl_test::CmdCapture::complete(c[0], {0});
  EXPECT_EQ((std::vector<UINT8>{1, 0}), results);
  EXPECT_EQ(USERIAL_BAUD_4M, hciutil_baud_cb.baud);
}

TEST_F(HcilpTest, SpeedsTheUartCannotTakeAreNeverOffered) {
  for (UINT8 baud : {UINT8(USERIAL_BAUD_300), UINT8(USERIAL_BAUD_2400), UINT8(USERIAL_BAUD_1_5M), UINT8(16)}) {
    SCOPED_TRACE(int(baud));
    EXPECT_FALSE(HCIUTIL_UpdateBaudRate(baud, 0, record));
    EXPECT_TRUE(cap.take().empty());
  }
  EXPECT_TRUE(results.empty());
}

}  // namespace
