// The stack task's HCI part for end-to-end tests that run the HCI task and
// the stack in the test process on the simulator's pty: events go to the
// dispatcher, held commands to the command flow, and a test's function
// runs in the stack task on request.
#pragma once

#include <atomic>
#include <functional>

#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"

namespace kvl_e2e {

inline std::function<void()> g_fn;
inline std::atomic<bool> g_fn_done{false};
inline std::atomic<bool> g_transport_open{false};
constexpr UINT16 kRunEvt = 0x0200;

inline void e2e_stack_task(UINT32) {
  UINT16 evt = GKI_wait(0xFFFF, 0);
  if (evt & GKI_SHUTDOWN_EVT) return;
  g_transport_open = true;
  for (;;) {
    evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) return;
    if (evt & TASK_MBOX_0_EVT_MASK) {
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(0))) {
        if ((p->event & 0xFF00) == 0x1000) {
          btu_hcif_process_event(UINT8(p->event & 0xFF), p);
          GKI_freebuf(p);
        } else if ((p->event & 0xFF00) == 0x1600) {
          btu_hcif_send_cmd(0, p);
        } else {
          GKI_freebuf(p);
        }
      }
    }
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(2))) GKI_freebuf(p);
    if (evt & kRunEvt) {
      g_fn();
      g_fn_done = true;
    }
  }
}

// Runs fn in the stack task and waits for it.
inline bool in_stack(const std::function<void()>& fn) {
  g_fn = fn;
  g_fn_done = false;
  GKI_send_event(BTU_TASK, kRunEvt);
  return kvl_test::wait_for([] { return g_fn_done.load(); });
}

}  // namespace kvl_e2e
