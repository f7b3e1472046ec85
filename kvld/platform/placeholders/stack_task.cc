// Placeholder: the stack task, until it exists (delete this file and its
// CMake line). Like the real one it runs the layers' init routines and
// the start-up trace levels once.
#include "platform/kvl_boot_deps.h"
#include "platform/log/kvl_trace.h"
#include "platform/placeholders/placeholder_task.h"
#include "platform/qse_main.h"

void QSE_Init() {}
void btu_task(UINT32) {
  QSE_InitStack();
  QSE_InitTraceLevels();
  placeholder_task_loop("BTU");
}
