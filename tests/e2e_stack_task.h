// The stack task's HCI part for end-to-end tests that run the HCI task and
// the stack in the test process on the simulator's pty: events go to the
// dispatcher, held commands to the command flow, and a test's function
// runs in the stack task on request. e2e_l2cap_stack_task also hands ACL
// data and sent segments to L2CAP and runs the stack's timer lists.
#pragma once

#include <atomic>
#include <functional>

#include "platform/gki/gki.h"
#include "platform/qse_main.h"
#include "platform/userial/userial.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcisu.h"
#include "stack/l2cap/l2c_int.h"

namespace kvl_e2e {

inline std::function<void()> g_fn;
inline std::atomic<bool> g_fn_done{false};
inline std::atomic<bool> g_transport_open{false};
constexpr UINT16 kRunEvt = 0x0200;

inline void e2e_run_stack_task(bool with_l2cap) {
  UINT16 evt = GKI_wait(0xFFFF, 0);
  if (evt & GKI_SHUTDOWN_EVT) return;
  g_transport_open = true;
  for (;;) {
    evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) return;
    if (evt & TASK_MBOX_0_EVT_MASK) {
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(0))) {
        UINT16 cls = p->event & 0xFF00;
        if (cls == 0x1000) {
          btu_hcif_process_event(UINT8(p->event & 0xFF), p);
          GKI_freebuf(p);
        } else if (cls == 0x1600) {
          btu_hcif_send_cmd(0, p);
        } else if (cls == BT_EVT_TO_BTU_HCI_CMD_POSTED) {
          btu_hcif_send_posted_cmd(p);
        } else if (with_l2cap && cls == BT_EVT_TO_BTU_HCI_ACL) {
          l2c_rcv_acl_data(p);
        } else if (with_l2cap && cls == BT_EVT_TO_BTU_L2C_SEG_XMIT) {
          l2c_link_segments_xmitted(p);
        } else if (with_l2cap && cls == BT_EVT_TO_START_TIMER) {
          GKI_start_timer(BTU_TIMER_ONE_SEC, BTU_TICKS_PER_SECOND, TRUE);
          GKI_freebuf(p);
        } else if (with_l2cap && cls == BT_EVT_TO_START_QUICK_TIMER) {
          GKI_start_timer(BTU_TIMER_QUICK, 1, TRUE);
          GKI_freebuf(p);
        } else {
          GKI_freebuf(p);
        }
      }
    }
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(2))) GKI_freebuf(p);
    if (with_l2cap && (evt & BTU_TIMER0_EVT)) btu_process_one_sec_tick();
    if (with_l2cap && (evt & BTU_TIMER2_EVT)) btu_process_quick_timer_evt();
    if (evt & kRunEvt) {
      g_fn();
      g_fn_done = true;
    }
  }
}

inline void e2e_stack_task(UINT32) { e2e_run_stack_task(false); }
inline void e2e_l2cap_stack_task(UINT32) { e2e_run_stack_task(true); }

// Starts the kernel, the stack task (task) and the HCI task on the
// controller's pty at /dev/ttyHS0 under the device root; true once the
// transport is open.
inline bool start_stack(TASKPTR task) {
  GKI_init();
  QSE_Init();
  USERIAL_Init(nullptr);
  snprintf(userial_dev, sizeof(userial_dev), "/dev/ttyHS0");
  qse_hcisu_use_h4();
  g_transport_open = false;
  if (GKI_create_task(task, BTU_TASK, "BTU", nullptr, 0) != 0) return false;
  if (GKI_create_task(qse_hcisu_task, HCI_TASK, "HCI", nullptr, 0) != 0) return false;
  return kvl_test::wait_for([] { return g_transport_open.load(); }, std::chrono::seconds(30));
}

// Runs fn in the stack task and waits for it.
inline bool in_stack(const std::function<void()>& fn) {
  g_fn = fn;
  g_fn_done = false;
  GKI_send_event(BTU_TASK, kRunEvt);
  return kvl_test::wait_for([] { return g_fn_done.load(); });
}

}  // namespace kvl_e2e
