// Glue between the start-up's calls and the HCI transport's entry points
// until the two agree on them (delete this file and its CMake line then):
// the transport selection, and the driver init calls start-up makes with
// a configuration pointer.
#include "platform/kvl_boot_deps.h"
#include "platform/userial/userial.h"
#include "stack/hci/hcisu.h"

void qse_hcisu_use_h4() {
  p_hcisu_if = &hcisu_h4;
  p_hcisu_cfg = &qse_hcisu_h4_cfg;
}
