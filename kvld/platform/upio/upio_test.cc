/*
 * Drives the UPIO calls against rfkill files written under a temporary root and reads the files
 * back. Each test sets up its switches or property before UPIO_Init, since the power lookup and
 * the BT_WAKE route are settled there. No serial line is opened, so BT_WAKE calls that take the
 * UART route change only a flag in the serial code.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/android/properties.h"
#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/upio/upio.h"
#include "platform/userial/userial.h"

namespace {

class UpioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    USERIAL_Init(nullptr);
    // The index, path and route are globals that outlive a test; a stale index would skip the
    // search in the next one.
    upio_reset();
  }
  void TearDown() override { GKI_shutdown(); }
  void rfkill(int i, const std::string& type, const std::string& state) {
    root_.write("sys/class/rfkill/rfkill" + std::to_string(i) + "/type", type + "\n");
    root_.write("sys/class/rfkill/rfkill" + std::to_string(i) + "/state", state);
  }
  std::string state(int i) { return root_.read("sys/class/rfkill/rfkill" + std::to_string(i) + "/state"); }
  kvl_test::TempDeviceRoot root_;
  kvl_test::LogCapture log_;
};

TEST_F(UpioTest, PowerGoesToTheBluetoothSwitch) {
  rfkill(0, "wlan", "1");
  rfkill(1, "bluetooth", "0");
  UPIO_Init(nullptr);
  // UPIO_Init alone turns the Bluetooth entry from 0 to 1.
  EXPECT_EQ("1", state(1));
  EXPECT_EQ("1", state(0));
  EXPECT_EQ(1, UPIO_Read(UPIO_GENERAL, HCILP_BT_POWER_GPIO));
  UPIO_Set(UPIO_GENERAL, HCILP_BT_POWER_GPIO, UPIO_OFF);
  EXPECT_EQ("0", state(1));
  EXPECT_EQ(0, UPIO_Read(UPIO_GENERAL, HCILP_BT_POWER_GPIO));
  UPIO_Set(3, HCILP_BT_POWER_GPIO, UPIO_ON);  // other groups do nothing
  EXPECT_EQ("0", state(1));
  EXPECT_EQ(0, UPIO_Read(UPIO_GENERAL, HCILP_HOST_WAKE_GPIO));
}

// rfkill1 is the power switch here: BT_WAKE must never be written to it,
// or every sleep of the low-power protocol would switch the controller off.
TEST_F(UpioTest, BtWakeNeverTogglesThePowerSwitch) {
  rfkill(0, "wlan", "1");
  rfkill(1, "bluetooth", "0");
  UPIO_Init(nullptr);
  EXPECT_EQ(0, lpm_through_rfkill);
  UPIO_Set(UPIO_GENERAL, HCILP_BT_WAKE_GPIO, 1);  // deassert
  UPIO_Set(UPIO_GENERAL, HCILP_BT_WAKE_GPIO, 0);  // assert
  UPIO_Set(UPIO_GENERAL, HCILP_BT_WAKE_GPIO, 1);
  // The last call was a deassert, so a write to this file would have left 0.
  EXPECT_EQ("1", state(1));
}

TEST_F(UpioTest, BtWakeUsesTheSecondSwitchWhenItIsNotThePower) {
  // Bluetooth is entry 0 here, which leaves rfkill1 free for BT_WAKE.
  rfkill(0, "bluetooth", "0");
  rfkill(1, "bt_wake", "0");
  UPIO_Init(nullptr);
  EXPECT_EQ(1, lpm_through_rfkill);
  EXPECT_EQ("1", state(0));
  UPIO_Set(UPIO_GENERAL, HCILP_BT_WAKE_GPIO, 0);
  EXPECT_EQ("1", state(1));
  EXPECT_EQ(0, UPIO_Read(UPIO_GENERAL, HCILP_BT_WAKE_GPIO));  // asserted reads 0
  UPIO_Set(UPIO_GENERAL, HCILP_BT_WAKE_GPIO, 1);
  EXPECT_EQ("0", state(1));
  EXPECT_EQ(1, UPIO_Read(UPIO_GENERAL, HCILP_BT_WAKE_GPIO));
  EXPECT_EQ("1", state(0));
}

TEST_F(UpioTest, NoRfkillSwitchMeansPowerIsAlwaysOn) {
  ASSERT_EQ(0, property_set("ro.rfkilldisabled", "1"));
  UPIO_Init(nullptr);
  EXPECT_EQ(1, UPIO_Read(UPIO_GENERAL, HCILP_BT_POWER_GPIO));
  // With rfkill disabled the call returns before any write, so the next read still gives 1.
  UPIO_Set(UPIO_GENERAL, HCILP_BT_POWER_GPIO, UPIO_OFF);
  EXPECT_EQ(1, UPIO_Read(UPIO_GENERAL, HCILP_BT_POWER_GPIO));
}

}  // namespace
