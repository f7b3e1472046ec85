// Placeholder: the drivers, the HCI transport task, the stack task, the
// application task, the device manager's link count and the AMP
// transport, until their subsystems exist. Each subsystem that lands
// deletes its functions here (and this file once empty).
//
// The tasks log every event they receive, so the daemon's start-up and
// stop can be watched before the real tasks exist.
#include "platform/android/android_log.h"
#include "platform/gki/gki.h"
#include "platform/kvl_boot_deps.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_main.h"

namespace {
void log_events_until_shutdown(const char* name) {
  for (;;) {
    UINT16 evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) return;
    __android_log_print(ANDROID_LOG_INFO, "KVL-PLACEHOLDER", "%s task event 0x%04x", name, evt);
    for (UINT8 mbox = 0; mbox < NUM_TASK_MBOX; ++mbox)
      while (void* p = GKI_read_mbox(mbox)) GKI_freebuf(p);
  }
}
}  // namespace

void UPIO_Init(void*) {}
void UTIMER_Init(void*) {}
void USERIAL_Init(void*) {}
void UIPC_Init(void*) {}
void UIPC_Close(UINT8) {}

void QSE_Init() {}
void btu_task(UINT32) {
  QSE_InitStack();
  QSE_InitTraceLevels();
  log_events_until_shutdown("BTU");
}

void qse_hcisu_use_h4() {}
void qse_hcisu_task(UINT32) { log_events_until_shutdown("HCI"); }
void qse_hcisu_lp_disable(tHCISU_LP_CBACK) {}

void HCISU_AmpShutdown(UINT8) {}

UINT16 BTM_GetNumAclLinks() { return 0; }

void QSE_appl_task(UINT32) { log_events_until_shutdown("APPL"); }
