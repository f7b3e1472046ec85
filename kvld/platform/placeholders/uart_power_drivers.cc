// Glue between the start-up's driver init calls (with a configuration
// pointer) and the UART driver's (delete this file and its CMake line once
// the two agree).
#include "platform/kvl_boot_deps.h"
#include "platform/userial/userial.h"

void UTIMER_Init(void*) { UTIMER_Init(); }
void USERIAL_Init(void*) { USERIAL_Init(UINT8(USERIAL_PORT_1)); }
