// Placeholder: the power line, timer and UART drivers' init calls, until
// the UART and power drivers exist (delete this file and its CMake line).
#include "platform/kvl_boot_deps.h"

void UPIO_Init(void*) {}
void UTIMER_Init(void*) {}
void USERIAL_Init(void*) {}
