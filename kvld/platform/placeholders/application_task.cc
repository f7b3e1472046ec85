// Placeholder: the application task, until it exists (delete this file
// and its CMake line).
#include "platform/kvl_boot_deps.h"
#include "platform/placeholders/placeholder_task.h"

void QSE_appl_task(UINT32) { placeholder_task_loop("APPL"); }
