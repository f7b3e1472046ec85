// Placeholder: the local IPC channels (GPS relay), until they exist
// (delete this file and its CMake line).
#include "platform/kvl_boot_deps.h"

void UIPC_Init(void*) {}
void UIPC_Close(UINT8) {}
