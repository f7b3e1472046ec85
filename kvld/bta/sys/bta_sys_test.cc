// The module framework in a rig: a fresh kernel whose ticks the test
// gives one by one, and a stand-in stack task in which the framework's
// timer calls run.
#include "bta/sys/bta_sys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gki/gki_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

std::vector<std::pair<std::string, UINT32>> g_fired;  // name, ticks since the start
UINT32 g_start_ticks = 0;

struct NamedEntry {
  TIMER_LIST_ENT tle{};  // first, so the callback finds its name
  const char* name;
};

void record_expiry(TIMER_LIST_ENT* p_tle) {
  g_fired.emplace_back(reinterpret_cast<NamedEntry*>(p_tle)->name, GKI_get_tick_count() - g_start_ticks);
}

class BtaSys : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    g_fired.clear();
    in_stack_task([] { bta_sys_init(); });
    g_start_ticks = GKI_get_tick_count();
  }
  // Runs fn in the stack task and notes when it started the kernel timer.
  void run(const std::function<void()>& fn) {
    bool before = kernel_timer_running();
    in_stack_task(fn);
    if (!before && kernel_timer_running()) period_start_ = GKI_get_tick_count();
  }
  // n kernel ticks of 10 ms; on each expiry of the kernel timer 1 (every
  // 100 ticks from its start) the framework's update runs in the stack
  // task, as the stack task does. The expiry is counted here and not read
  // from the task's events, which the stand-in task may take first.
  void tick(int n) {
    for (int i = 0; i < n; ++i) {
      GKI_timer_update(1);
      if (kernel_timer_running() && (GKI_get_tick_count() - period_start_) % 100 == 0)
        in_stack_task([] { bta_sys_timer_update(); });
    }
  }
  UINT32 period_start_ = 0;
  static bool kernel_timer_running() { return gki_cb.tm.OSTaskTmr[BTU_TASK][TIMER_1] != 0; }
  NamedEntry make(const char* name) {
    NamedEntry e;
    GKI_init_timer_list_entry(&e.tle);
    e.tle.p_cback = record_expiry;
    e.name = name;
    return e;
  }
};

TEST_F(BtaSys, TimeoutsExpireAtTheFollowingOneSecondTicks) {
  NamedEntry a = make("100ms"), b = make("1500ms");
  run([&] {
    bta_sys_start_timer(&a.tle, 0, 100);
    bta_sys_start_timer(&b.tle, 0, 1500);
  });
  EXPECT_TRUE(kernel_timer_running());
  tick(99);
  EXPECT_TRUE(g_fired.empty());
  tick(1);
  ASSERT_EQ(1u, g_fired.size());
  EXPECT_EQ("100ms", g_fired[0].first);
  EXPECT_EQ(100u, g_fired[0].second);
  EXPECT_TRUE(kernel_timer_running());
  tick(100);
  ASSERT_EQ(2u, g_fired.size());
  EXPECT_EQ("1500ms", g_fired[1].first);
  EXPECT_EQ(200u, g_fired[1].second);
  EXPECT_FALSE(kernel_timer_running());  // the list is empty
}

TEST_F(BtaSys, ARestartReplacesTheTimeoutAndStoppingTheLastStopsTheKernelTimer) {
  NamedEntry a = make("a"), b = make("b");
  run([&] { bta_sys_start_timer(&a.tle, 0, 500); });
  tick(50);
  run([&] { bta_sys_start_timer(&a.tle, 0, 2500); });  // replaces, not added
  tick(250);
  ASSERT_EQ(1u, g_fired.size());
  EXPECT_EQ(300u, g_fired[0].second);  // counted from the restart's tick on
  run([&] {
    bta_sys_start_timer(&a.tle, 0, 3000);
    bta_sys_start_timer(&b.tle, 0, 3000);
    bta_sys_stop_timer(&a.tle);
  });
  EXPECT_TRUE(kernel_timer_running());
  run([&] { bta_sys_stop_timer(&b.tle); });
  EXPECT_FALSE(kernel_timer_running());
  tick(400);
  EXPECT_EQ(1u, g_fired.size());
}

TEST_F(BtaSys, DisabledTimersNeverFire) {
  NamedEntry a = make("a");
  run([&] {
    bta_sys_start_timer(&a.tle, 0, 100);
    bta_sys_disable_timers();
  });
  tick(300);
  EXPECT_TRUE(g_fired.empty());
}

int g_handled = 0;
BOOLEAN keep(BT_HDR*) {
  g_handled++;
  return FALSE;
}
BOOLEAN release(BT_HDR*) {
  g_handled++;
  return TRUE;
}
const tBTA_SYS_REG kKeep = {keep, nullptr};
const tBTA_SYS_REG kRelease = {release, nullptr};

BT_HDR* msg(UINT16 event) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  *p = BT_HDR{event, 0, 0, 0};
  return p;
}

TEST_F(BtaSys, DispatchByTheEventsHighByte) {
  g_handled = 0;
  const UINT8 pool = 0;
  const UINT16 free_before = GKI_poolfreecount(pool);
  bta_sys_register(5, &kRelease);
  bta_sys_register(6, &kKeep);
  bta_sys_event(msg(0x0501));
  EXPECT_EQ(1, g_handled);
  EXPECT_EQ(free_before, GKI_poolfreecount(pool));
  // Kept by its handler: the framework must not free it.
  BT_HDR* kept = msg(0x0601);
  bta_sys_event(kept);
  EXPECT_EQ(2, g_handled);
  EXPECT_EQ(free_before - 1, GKI_poolfreecount(pool));
  GKI_freebuf(kept);
  // No module, or an id beyond the table: freed with the warning.
  for (UINT16 event : {UINT16(0x0300), UINT16(0x2700), UINT16(0xff00)}) {
    log.clear();
    bta_sys_event(msg(event));
    EXPECT_TRUE(log.contains("BTA got unregistered event id " + std::to_string(event >> 8))) << event;
  }
  EXPECT_EQ(2, g_handled);
  EXPECT_EQ(free_before, GKI_poolfreecount(pool));
}

TEST_F(BtaSys, TheTraceLevelSetterGatesTheFrameworksOwnLines) {
  // The dispatch line is a debug line: written only above level 4.
  const UINT8 before = appl_trace_level;
  bta_sys_register(5, &kRelease);
  struct Case {
    UINT8 level;
    bool written;
  };
  for (const Case& c : {Case{5, true}, Case{4, false}, Case{2, false}, Case{5, true}}) {
    log.clear();
    bta_sys_set_trace_level(c.level);
    EXPECT_EQ(c.level, appl_trace_level);
    bta_sys_event(msg(0x0501));
    EXPECT_EQ(c.written, log.contains("BTA got event 0x501")) << int(c.level);
  }
  bta_sys_set_trace_level(before);
}

}  // namespace

namespace {

std::vector<int> g_disabled;
template <int N>
void disable_of() {
  g_disabled.push_back(N);
}
BOOLEAN count_msg(BT_HDR*) {
  g_handled++;
  return TRUE;
}

TEST_F(BtaSys, DisableReachesTheRegisteredModulesOfItsHardwareOnly) {
  static const tBTA_SYS_REG r1 = {count_msg, disable_of<1>}, r5 = {count_msg, disable_of<5>},
                            r30 = {count_msg, disable_of<30>}, r31 = {count_msg, disable_of<31>},
                            r32 = {count_msg, disable_of<32>}, r34 = {count_msg, disable_of<34>},
                            r35 = {count_msg, disable_of<35>}, r7 = {count_msg, nullptr};
  bta_sys_register(1, &r1);
  bta_sys_register(5, &r5);
  bta_sys_register(7, &r7);
  bta_sys_register(30, &r30);
  bta_sys_register(31, &r31);
  bta_sys_register(32, &r32);
  bta_sys_register(34, &r34);
  bta_sys_register(35, &r35);
  bta_sys_deregister(5);
  EXPECT_FALSE(bta_sys_is_register(5));
  EXPECT_TRUE(bta_sys_is_register(30));
  const struct {
    tBTA_SYS_HW_MODULE module;
    std::vector<int> disabled;
  } cases[] = {
      {BTA_SYS_HW_BLUETOOTH, {1, 30}}, {BTA_SYS_HW_FMRX, {31}}, {BTA_SYS_HW_FMTX, {32}},
      {BTA_SYS_HW_GPS, {34}},          {0, {}},                 {5, {}},
  };
  for (const auto& c : cases) {
    g_disabled.clear();
    log.clear();
    bta_sys_disable(c.module);
    EXPECT_EQ(c.disabled, g_disabled) << c.module;
    EXPECT_EQ(c.disabled.empty(), log.contains("bta_sys_disable: unkown module")) << c.module;
  }
  // A deregistered module still gets its messages.
  g_handled = 0;
  bta_sys_event(msg(0x0512));
  EXPECT_EQ(1, g_handled);
}

}  // namespace
