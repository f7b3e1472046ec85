// Placeholder: init routines of the protocol layers and application
// modules that QSE_InitStack runs, until those layers exist. Each layer
// that lands deletes its line here (and this file once empty).
#include "platform/kvl_boot_deps.h"

void BTA_BicInit() {}
