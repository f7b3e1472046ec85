// The bring-up chain's watchdog: a step whose completion never comes is
// given up after 12 seconds of the stack task's one-second list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appl/qse_appl.h"
#include "platform/qse_main.h"
#include "platform/upio/upio.h"
#include "stack/btm/btm_api.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcisu.h"
#include "stack/hci/testing/hci_test_util.h"

using hci_test::to_hex;

namespace {

class ChainWatchdog : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    root.write("sys/class/rfkill/rfkill0/type", "bluetooth");
    root.write("sys/class/rfkill/rfkill0/state", "1");
    hci_test::StackFixture::SetUp();
    upio_reset();
    UPIO_Init(nullptr);
    in_stack_task([] { btm_init(); });
    qse_appl_cfg_reset();
  }
  void TearDown() override {
    qse_appl_cfg_reset();
    hci_test::StackFixture::TearDown();
  }
  bool reset_sent() {
    for (auto& p : take_sent())
      if (p.bytes.size() >= 2 && p.bytes[0] == 0x03 && p.bytes[1] == 0x0C) return true;
    return false;
  }
  kvl_test::TempDeviceRoot root;
};

TEST_F(ChainWatchdog, SpeedChangeThatIsNeverAnsweredFallsBackAfterTwelveSeconds) {
  qse_appl_cfg.reconfig_baud = 921600;
  // The HCI task here records the reconfiguration request and never
  // answers it, as a transport that lost it would.
  in_stack_task([] { qse_main_reconfigure_baud([](UINT8) { ADD_FAILURE() << "the chain went on"; }); });
  std::vector<UINT16> controls;
  ASSERT_TRUE(kvl_test::wait_for([&] {
    for (UINT16 c : take_controls()) controls.push_back(c);
    return !controls.empty();
  }));
  EXPECT_EQ((std::vector<UINT16>{HCISU_EVT_RECFG}), controls);
  in_stack_task([] {
    for (int i = 0; i < 11; ++i) btu_process_one_sec_tick();
  });
  EXPECT_FALSE(reset_sent()) << "not before 12 s";
  EXPECT_EQ(921600u, qse_appl_cfg.reconfig_baud);
  in_stack_task([] { btu_process_one_sec_tick(); });
  // Given up as a failed speed change: back to 115200 for good, the
  // controller power-cycled and reset.
  EXPECT_TRUE(wait_sent(1));
  EXPECT_TRUE(reset_sent());
  EXPECT_EQ(0u, qse_appl_cfg.reconfig_baud);
  EXPECT_TRUE(log.contains("controller bring-up: no answer to the last step, going on without it"));
  EXPECT_TRUE(log.contains("UART speed change failed: host and controller back to 115200, reset"));
  EXPECT_EQ("1", root.read("sys/class/rfkill/rfkill0/state").substr(0, 1));
}

}  // namespace
