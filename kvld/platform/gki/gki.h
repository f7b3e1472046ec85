// Task kernel interface.
#pragma once

#include "platform/gki/bt_types.h"

// The kernel's one recursive lock.
void GKI_disable();
void GKI_enable();
