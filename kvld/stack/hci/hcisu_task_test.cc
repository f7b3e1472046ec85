// The HCI task itself on a tty: control requests in its mailbox 2, the
// quick timer list, and the power-down at its stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/upio/upio.h"
#include "platform/userial/userial.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcisu.h"

namespace {

std::atomic<int> g_status{-1};
void cb(UINT8 s) { g_status = s; }
std::atomic<bool> g_started{false};
void stack_task(UINT32) {
  for (;;) {
    UINT16 e = GKI_wait(0xFFFF, 0);
    if (e & GKI_SHUTDOWN_EVT) return;
    if (e & TASK_MBOX_0_EVT_MASK) g_started = true;
    while (void* p = GKI_read_mbox(0)) GKI_freebuf(p);
  }
}

class HciTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    root_.write("sys/class/rfkill/rfkill0/type", "bluetooth\n");
    root_.write("sys/class/rfkill/rfkill0/state", "1");
    root_.write("dev/.keep", "");
    ASSERT_EQ(0, symlink(ptsname(master_), (root_.path() + "/dev/ttyHS0").c_str()));
    snprintf(userial_dev, sizeof(userial_dev), "/dev/ttyHS0");
    GKI_init();
    QSE_Init();
    USERIAL_Init(nullptr);
    upio_reset();
    stack_call_reset();
    qse_hcisu_use_h4();
    g_started = false;
    ASSERT_EQ(0, GKI_create_task(stack_task, BTU_TASK, "BTU", nullptr, 0));
    ASSERT_EQ(0, GKI_create_task(qse_hcisu_task, HCI_TASK, "HCI", nullptr, 0));
    ASSERT_TRUE(kvl_test::wait_for([] { return g_started.load(); }));
  }
  void TearDown() override {
    GKI_shutdown();
    close(master_);
  }
  bool wait_call(const std::string& want) {
    return kvl_test::wait_for([&] {
      for (auto& l : stack_call_take()) seen_.push_back(l);
      for (auto& l : seen_)
        if (l == want) return true;
      return false;
    });
  }
  kvl_test::TempDeviceRoot root_;
  kvl_test::LogCapture log_;
  std::vector<std::string> seen_;
  int master_ = -1;
};

// Pool 0 whole: every request the HCI task was given, and every command
// it passed on to the stand-in stack task, handled and freed. Nothing of
// this rig keeps a buffer of pool 0 for longer.
bool pool0_whole() { return GKI_poolfreecount(0) == GKI_poolcount(0); }

TEST_F(HciTaskTest, ControlRequestsRunInTheHciTask) {
  // A speed the line cannot take is refused by the speed change itself,
  // before any vendor command: the request ran and failed at once.
  const UINT8 block[HCISU_PARAM_BLOCK_LEN] = {USERIAL_BAUD_300, 0, 0, 0, 0x00, 0x36, 0x6E, 0x01};
  g_status = -1;
  qse_hcisu_reconfig(0x0100, block, cb);
  EXPECT_TRUE(kvl_test::wait_for([] { return g_status.load() == 1; }));

  // The low-power requests reach the low-power protocol, which says so at
  // debug level.
  UINT8 saved_level = btu_cb.trace_level;
  btu_cb.trace_level = BT_TRACE_LEVEL_DEBUG;
  qse_hcisu_lp_enable(nullptr, cb);
  EXPECT_TRUE(kvl_test::wait_for([this] { return log_.contains("HCILP_Enable sleep_mode"); }));
  qse_hcisu_lp_disable(cb);
  EXPECT_TRUE(kvl_test::wait_for([this] { return log_.contains("HCILP_Disable"); }));
  btu_cb.trace_level = saved_level;
  // The rest change nothing while low-power mode is off; each request is
  // still taken and its buffer freed (checked with the pool below).
  qse_hcisu_lp_app_sleeping();
  qse_hcisu_lp_allow_bt_device_sleep();
  qse_hcisu_lp_wakeup_host();

  // A request of the class that names nothing is freed without effect.
  // (The low-power protocol's own vendor commands may still be on their
  // way through the stand-in stack task.)
  ASSERT_TRUE(kvl_test::wait_for(pool0_whole));
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(16));
  p->event = 0x5099;
  GKI_send_msg(HCI_TASK, HCISU_MBOX, p);
  EXPECT_TRUE(kvl_test::wait_for(pool0_whole));
  EXPECT_TRUE(log_.exception_codes().empty());
}

TEST_F(HciTaskTest, QuickTimerEntryIsListedBeforeTheTaskStartsItsTimer) {
  tGKI_TIMER_ENTRY tle{};
  GKI_init_timer_list_entry(&tle);
  qse_hcisu_start_quick_timer(&tle, BTU_TTYPE_HCILP, 50);
  EXPECT_TRUE(tle.in_use);
  EXPECT_EQ(&tle, hcisu_quick_timer_queue.p_first);
  qse_hcisu_stop_quick_timer(&tle);
  EXPECT_FALSE(tle.in_use);
}

TEST_F(HciTaskTest, UartCloseOperationPowersDownFirstWhenAsked) {
  g_status = -1;
  qse_hcisu_userial_oper(cb, 0, HCISU_USERIAL_OP_CLOSE, 1);
  EXPECT_TRUE(kvl_test::wait_for([] { return g_status.load() == 1; }));
  EXPECT_EQ("0", root_.read("sys/class/rfkill/rfkill0/state"));
  EXPECT_FALSE(USERIAL_IsReading());
}

TEST_F(HciTaskTest, StopPowersTheControllerDown) {
  GKI_shutdown();
  EXPECT_EQ("0", root_.read("sys/class/rfkill/rfkill0/state"));
  EXPECT_TRUE(log_.contains("USERIAL_Close"));
  GKI_init();  // TearDown shuts down again
}

}  // namespace
