// Shared by the placeholder tasks: log every event until the shutdown
// event, so the daemon's start-up and stop can be watched before the
// real tasks exist.
#pragma once

#include "platform/android/android_log.h"
#include "platform/gki/gki.h"

inline void placeholder_task_loop(const char* name) {
  for (;;) {
    UINT16 evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) return;
    __android_log_print(ANDROID_LOG_INFO, "KVL-PLACEHOLDER", "%s task event 0x%04x", name, evt);
    for (UINT8 mbox = 0; mbox < NUM_TASK_MBOX; ++mbox)
      while (void* p = GKI_read_mbox(mbox)) GKI_freebuf(p);
  }
}
