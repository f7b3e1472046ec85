// Placeholder: the 802.11 AMP transport's stop, until the transport
// exists (delete this file and its CMake line).
#include "platform/kvl_boot_deps.h"

void HCISU_AmpShutdown(UINT8) {}
