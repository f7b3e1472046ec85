// The hardware state machine in the module rig: every cell of its table,
// then whole sequences with the messages it posts fed back to it, in the
// stand-in stack task.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bta/dm/bta_dm_glue.h"
#include "bta/gps/bta_gps_api.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_int.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

std::vector<std::string> g_told;  // "1 ON", "2 OFF" ...

template <int M>
void hw_cback(UINT8 event) {
  g_told.push_back(std::to_string(M) + (event == BTA_SYS_HW_ON_EVT ? " ON" : " OFF"));
}
// A user that unregisters once it is told, as users do.
template <int M>
void once_cback(UINT8 event) {
  hw_cback<M>(event);
  bta_sys_hw_unregister(M);
}

std::vector<std::string> g_gps;
void gps_cback(UINT8 event, void* p_data) {
  g_gps.push_back(event == BTA_GPS_ENABLE_EVT ? "enable " + std::to_string(*static_cast<UINT8*>(p_data)) : "disable");
}

BT_HDR* hw_msg(UINT16 event, tBTA_SYS_HW_MODULE module) {
  auto* p = static_cast<tBTA_SYS_HW_MSG*>(GKI_getbuf(sizeof(tBTA_SYS_HW_MSG)));
  p->hdr = BT_HDR{event, 0, 0, 0};
  p->hw_module = module;
  return &p->hdr;
}

class BtaSysHw : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    g_told.clear();
    g_gps.clear();
    in_stack_task([] { bta_sys_init(); });
    take_sent();
  }
  // What the machine posted to itself, as "event module", taken and freed
  // (in the stack task, whose mailbox it is).
  static std::vector<std::string> take_posted() {
    std::vector<std::string> out;
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
      auto* m = reinterpret_cast<tBTA_SYS_HW_MSG*>(p);
      out.push_back(std::to_string(p->event) + " " + std::to_string(m->hw_module));
      GKI_freebuf(p);
    }
    return out;
  }
  // Runs fn, then dispatches what it posted until nothing is left.
  void run(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) bta_sys_event(p);
    });
  }
  void send(UINT16 event, tBTA_SYS_HW_MODULE module) {
    run([=] { bta_sys_event(hw_msg(event, module)); });
  }
  // The controller finished its reset: the stack's device-status report.
  void device_status(UINT8 status) {
    run([=] { bta_sys_hw_btm_cback(status); });
  }
  // The Resets sent; a Reset reaches the HCI task's stand-in through its
  // mailbox, so both tasks are drained first: a Reset still on its way is
  // counted here, not by a later call.
  int resets_sent(int expected) {
    drain_tasks();
    if (expected > 0) {
      EXPECT_TRUE(wait_sent(size_t(expected)));
    }
    int n = 0;
    for (auto& p : take_sent())
      if (p.bytes.size() >= 2 && p.bytes[0] == 0x03 && p.bytes[1] == 0x0C) ++n;
    return n;
  }
};

using Strings = std::vector<std::string>;

TEST_F(BtaSysHw, EveryCellOfTheTable) {
  enum { OFF = BTA_SYS_HW_OFF, STARTING = BTA_SYS_HW_STARTING, ON = BTA_SYS_HW_ON, STOPPING = BTA_SYS_HW_STOPPING };
  struct Cell {
    UINT8 state;
    UINT32 mask;  // before
    UINT16 event;
    tBTA_SYS_HW_MODULE module;
    UINT8 next;
    UINT32 mask_after;
    Strings told;
    Strings posted;
    int resets;
  };
  const UINT16 EN = BTA_SYS_API_ENABLE_EVT, ENABLED = BTA_SYS_EVT_ENABLED_EVT, UP = BTA_SYS_EVT_STACK_ENABLED_EVT,
               DIS = BTA_SYS_API_DISABLE_EVT, DISABLED = BTA_SYS_EVT_DISABLED_EVT, ERR = BTA_SYS_ERROR_EVT;
  const Cell cells[] = {
      {OFF, 0, EN, 2, STARTING, 0x4, {}, {"1 2"}, 0},  // powered on for its first user
      {OFF, 0, ENABLED, 2, STARTING, 0, {}, {}, 0},
      {OFF, 0, UP, 0, ON, 0, {}, {}, 0},  // someone else's reset: nobody told
      {OFF, 0, DIS, 2, OFF, 0, {"1 OFF", "2 OFF"}, {}, 0},
      {OFF, 0, DISABLED, 2, OFF, 0, {}, {}, 0},
      {OFF, 0, ERR, 0, OFF, 0, {}, {}, 0},
      {STARTING, 0x2, EN, 2, STARTING, 0x6, {}, {}, 0},
      {STARTING, 0x2, ENABLED, 1, STARTING, 0x2, {}, {}, 1},
      {STARTING, 0x6, UP, 0, ON, 0x6, {"1 ON", "2 ON"}, {}, 0},
      // A user leaving before the controller is up no longer counts: the
      // last one stops the machine, others keep it starting.
      {STARTING, 0x2, DIS, 1, STOPPING, 0, {"1 OFF"}, {}, 0},
      {STARTING, 0x6, DIS, 2, STARTING, 0x2, {"2 OFF"}, {}, 0},
      // Off while a user still counts: the others are told OFF, the
      // hardware is powered on again for the users counted.
      {STARTING, 0x4, DISABLED, 1, STARTING, 0x4, {"1 OFF"}, {"1 2"}, 0},
      {STARTING, 0, DISABLED, 1, OFF, 0, {"1 OFF", "2 OFF"}, {}, 0},
      {STARTING, 0x2, ERR, 0, STARTING, 0x2, {}, {}, 0},
      {ON, 0x2, EN, 2, ON, 0x6, {"1 ON", "2 ON"}, {}, 0},
      {ON, 0x2, ENABLED, 1, ON, 0x2, {}, {}, 0},
      {ON, 0x2, UP, 0, ON, 0x2, {}, {}, 0},
      {ON, 0x6, DIS, 2, ON, 0x2, {"2 OFF"}, {}, 0},           // the others stay on
      {ON, 0x2, DIS, 1, STOPPING, 0, {}, {"4 1"}, 0},         // the last user: off
      {ON, 0x2, DISABLED, 1, STARTING, 0x2, {}, {"1 1"}, 0},  // lost power: on again
      {ON, 0x2, ERR, 0, STARTING, 0x2, {}, {}, 0},            // the stack resets it
      {ON, 0, ERR, 0, ON, 0, {}, {}, 0},
      {STOPPING, 0, EN, 2, STARTING, 0x4, {}, {}, 0},  // counted, not dropped
      {STOPPING, 0, ENABLED, 1, STOPPING, 0, {}, {}, 1},
      {STOPPING, 0, UP, 0, STOPPING, 0, {"1 ON", "2 ON"}, {"4 0"}, 0},
      {STOPPING, 0, DIS, 2, STOPPING, 0, {}, {}, 0},
      {STOPPING, 0, DISABLED, 1, OFF, 0, {"1 OFF", "2 OFF"}, {}, 0},
      {STOPPING, 0, ERR, 0, STOPPING, 0, {}, {"4 0"}, 0},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.event) + "/" + std::to_string(c.module));
    Strings posted;
    in_stack_task([&] {
      bta_sys_hw_register(1, hw_cback<1>);
      bta_sys_hw_register(2, hw_cback<2>);
      bta_sys_hw_force(c.state, c.mask);
      bta_sys_event(hw_msg(c.event, c.module));
      posted = take_posted();
    });
    EXPECT_EQ(c.next, bta_sys_hw_state());
    EXPECT_EQ(c.mask_after, bta_sys_hw_active_mask());
    EXPECT_EQ(c.told, g_told);
    EXPECT_EQ(c.posted, posted);
    // A Reset reaches the HCI task's stand-in through its mailbox.
    EXPECT_EQ(c.resets, resets_sent(c.resets));
    g_told.clear();
  }
}

TEST_F(BtaSysHw, TwoUsersShareTheHardwareAndTheLastOnePowersItOff) {
  in_stack_task([] { bta_sys_hw_register(1, once_cback<1>); });
  send(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  EXPECT_EQ(BTA_SYS_HW_STARTING, bta_sys_hw_state());
  EXPECT_EQ(1, resets_sent(1));
  device_status(BTM_DEV_STATUS_UP);
  EXPECT_EQ(Strings{"1 ON"}, g_told);
  in_stack_task([] { bta_sys_hw_register(2, once_cback<2>); });
  send(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_FMRX);  // told at once
  EXPECT_EQ((Strings{"1 ON", "2 ON"}), g_told);
  EXPECT_EQ(0x6u, bta_sys_hw_active_mask());
  g_told.clear();
  in_stack_task([] { bta_sys_hw_register(1, once_cback<1>); });
  send(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  EXPECT_EQ(Strings{"1 OFF"}, g_told);
  EXPECT_EQ(BTA_SYS_HW_ON, bta_sys_hw_state());  // still on for FM
  in_stack_task([] { bta_sys_hw_register(2, once_cback<2>); });
  send(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_FMRX);
  EXPECT_EQ((Strings{"1 OFF", "2 OFF"}), g_told);
  EXPECT_EQ(BTA_SYS_HW_OFF, bta_sys_hw_state());
  EXPECT_EQ(0u, bta_sys_hw_active_mask());
  EXPECT_EQ(0, resets_sent(0));
}

TEST_F(BtaSysHw, AnEnableWhileStoppingCountsItsRequesterAndPowersOnAgain) {
  in_stack_task([] { bta_sys_hw_register(1, once_cback<1>); });
  send(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  EXPECT_EQ(1, resets_sent(1));  // the enable's Reset may still be in the HCI task's mailbox
  device_status(BTM_DEV_STATUS_UP);
  g_told.clear();
  // Bluetooth's disable and GPS's enable meet: the platform's off report
  // is still on its way when GPS asks.
  // Dispatched after both: the off report, then the power-on it causes.
  run([] {
    bta_sys_hw_register(1, once_cback<1>);
    bta_sys_event(hw_msg(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_BLUETOOTH));
    EXPECT_EQ(BTA_SYS_HW_STOPPING, bta_sys_hw_state());
    bta_sys_hw_register(4, once_cback<4>);
    bta_sys_event(hw_msg(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_GPS));
  });
  EXPECT_EQ(Strings{"1 OFF"}, g_told);
  EXPECT_EQ(1, resets_sent(1));
  device_status(BTM_DEV_STATUS_UP);
  EXPECT_EQ((Strings{"1 OFF", "4 ON"}), g_told);
  EXPECT_EQ(BTA_SYS_HW_ON, bta_sys_hw_state());
  EXPECT_EQ(0x10u, bta_sys_hw_active_mask()) << "only GPS counts";
  // GPS is the last user: its disable powers off.
  in_stack_task([] { bta_sys_hw_register(4, once_cback<4>); });
  send(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_GPS);
  EXPECT_EQ(BTA_SYS_HW_OFF, bta_sys_hw_state());
  EXPECT_EQ((Strings{"1 OFF", "4 ON", "4 OFF"}), g_told);
}

// A user that leaves before the controller is up leaves no phantom bit:
// once the controller is up, the last one gone powers it off, and with
// another user left it comes up for that one alone.
TEST_F(BtaSysHw, ADisableWhileStartingPowersOffOnceTheControllerIsUp) {
  in_stack_task([] { bta_sys_hw_register(1, once_cback<1>); });
  send(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  EXPECT_EQ(1, resets_sent(1));
  ASSERT_EQ(BTA_SYS_HW_STARTING, bta_sys_hw_state());
  in_stack_task([] { bta_sys_hw_register(1, once_cback<1>); });
  send(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  EXPECT_EQ(Strings{"1 OFF"}, g_told);
  EXPECT_EQ(0u, bta_sys_hw_active_mask());
  EXPECT_EQ(BTA_SYS_HW_STOPPING, bta_sys_hw_state());
  device_status(BTM_DEV_STATUS_UP);
  EXPECT_EQ(BTA_SYS_HW_OFF, bta_sys_hw_state()) << "powered off, not left on in STOPPING";
  EXPECT_EQ(Strings{"1 OFF"}, g_told) << "never told ON after it left";

  g_told.clear();
  in_stack_task([] {
    bta_sys_hw_register(1, once_cback<1>);
    bta_sys_hw_register(2, once_cback<2>);
  });
  send(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  send(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_FMRX);
  EXPECT_EQ(1, resets_sent(1));
  send(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  EXPECT_EQ(BTA_SYS_HW_STARTING, bta_sys_hw_state());
  device_status(BTM_DEV_STATUS_UP);
  EXPECT_EQ((Strings{"1 OFF", "2 ON"}), g_told);
  EXPECT_EQ(BTA_SYS_HW_ON, bta_sys_hw_state());
  EXPECT_EQ(0x4u, bta_sys_hw_active_mask()) << "FM alone";
  in_stack_task([] { bta_sys_hw_register(2, once_cback<2>); });
  send(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_FMRX);
  EXPECT_EQ(BTA_SYS_HW_OFF, bta_sys_hw_state());
}

TEST_F(BtaSysHw, DeviceDownKeepsEveryUserAndTellsItOnWhenTheControllerIsBack) {
  in_stack_task([] {
    bta_sys_hw_register(1, once_cback<1>);
    bta_sys_hw_register(2, once_cback<2>);
  });
  send(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  send(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_FMRX);
  device_status(BTM_DEV_STATUS_UP);
  EXPECT_EQ((Strings{"1 ON", "2 ON"}), g_told);
  g_told.clear();
  EXPECT_EQ(1, resets_sent(1)) << "the first enable's";
  // Both have unregistered; the controller fails.
  device_status(BTM_DEV_STATUS_DOWN);
  EXPECT_EQ(Strings{}, g_told) << "nobody is disabled";
  EXPECT_EQ(0x6u, bta_sys_hw_active_mask());
  EXPECT_EQ(0, resets_sent(0)) << "the stack resets a failed controller itself";
  device_status(BTM_DEV_STATUS_CMD_TOUT);  // posts nothing
  EXPECT_EQ(BTA_SYS_HW_STARTING, bta_sys_hw_state());
  device_status(BTM_DEV_STATUS_UP);
  EXPECT_EQ((Strings{"1 ON", "2 ON"}), g_told);
  EXPECT_EQ(BTA_SYS_HW_ON, bta_sys_hw_state());
  // Told once: a later reset by someone else tells nobody.
  device_status(BTM_DEV_STATUS_UP);
  EXPECT_EQ(2u, g_told.size());
  // Both still count: one disable leaves the hardware on.
  in_stack_task([] { bta_sys_hw_register(2, once_cback<2>); });
  send(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_FMRX);
  EXPECT_EQ(BTA_SYS_HW_ON, bta_sys_hw_state());
  EXPECT_EQ(0x2u, bta_sys_hw_active_mask());
}

TEST_F(BtaSysHw, GpsClaimsAndReleasesTheController) {
  // Bluetooth off: GPS alone powers the controller on and off.
  run([] { BTA_GpsEnable(gps_cback); });
  EXPECT_EQ(1, resets_sent(1));
  EXPECT_TRUE(g_gps.empty());
  device_status(BTM_DEV_STATUS_UP);
  EXPECT_EQ(Strings{"enable 0"}, g_gps);
  run([] { BTA_GpsDisable(); });
  EXPECT_EQ((Strings{"enable 0", "disable"}), g_gps);
  EXPECT_EQ(BTA_SYS_HW_OFF, bta_sys_hw_state());
  // Bluetooth on: GPS is told at once, and Bluetooth leaving keeps the
  // controller powered for it.
  g_gps.clear();
  in_stack_task([] { bta_sys_hw_register(1, once_cback<1>); });
  send(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  device_status(BTM_DEV_STATUS_UP);
  run([] { BTA_GpsEnable(nullptr); });  // keeps the callback held
  EXPECT_EQ(Strings{"enable 0"}, g_gps);
  EXPECT_EQ(0x12u, bta_sys_hw_active_mask());
  in_stack_task([] { bta_sys_hw_register(1, once_cback<1>); });
  send(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  EXPECT_EQ(BTA_SYS_HW_ON, bta_sys_hw_state());
  run([] { BTA_GpsDisable(); });
  EXPECT_EQ((Strings{"enable 0", "disable"}), g_gps);
  EXPECT_EQ(BTA_SYS_HW_OFF, bta_sys_hw_state());
  // An unknown event is only logged.
  log.clear();
  run([] {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
    *p = BT_HDR{0x2207, 0, 0, 0};
    bta_sys_event(p);
  });
  EXPECT_TRUE(log.contains("bta_gps_sm_execute: unknown event 0x2207"));
}

// The device manager's disable: one second after it with no link; five
// seconds with links up. Links that went by then (without the last
// link-down restarting the timer) still release Bluetooth's hardware.
TEST_F(BtaSysHw, DeviceManagerDisableReleasesTheHardwareOnBothTimerPaths) {
  auto post = [](UINT16 event) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
    *p = BT_HDR{event, 0, 0, 0};
    bta_sys_event(p);
  };
  // One second of the timer service's tick.
  auto second = [&] {
    GKI_timer_update(100);
    run([] { bta_sys_timer_update(); });
  };
  for (UINT16 links : {0, 1}) {
    SCOPED_TRACE(links);
    run([&] { post(BTA_DM_API_ENABLE_EVT); });
    device_status(BTM_DEV_STATUS_UP);
    ASSERT_EQ(BTA_SYS_HW_ON, bta_sys_hw_state());
    ASSERT_EQ(0x2u, bta_sys_hw_active_mask());
    btm_cb.num_acl = links;
    run([&] { post(BTA_DM_API_DISABLE_EVT); });
    btm_cb.num_acl = 0;  // gone by themselves
    int seconds = 0;
    while (bta_sys_hw_state() != BTA_SYS_HW_OFF && seconds < 10) {
      second();
      ++seconds;
    }
    EXPECT_EQ(links ? 5 : 1, seconds);
    EXPECT_EQ(BTA_SYS_HW_OFF, bta_sys_hw_state());
    EXPECT_EQ(0u, bta_sys_hw_active_mask());
  }
}

}  // namespace
