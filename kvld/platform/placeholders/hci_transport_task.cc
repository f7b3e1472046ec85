// Placeholder: the HCI transport task, until the transport exists
// (delete this file and its CMake line).
#include "platform/kvl_boot_deps.h"
#include "platform/placeholders/placeholder_task.h"

void qse_hcisu_use_h4() {}
void qse_hcisu_task(UINT32) { placeholder_task_loop("HCI"); }
void qse_hcisu_lp_disable(tHCISU_LP_CBACK) {}
