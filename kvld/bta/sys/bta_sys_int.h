// Inside the module framework: what its files share.
#pragma once

#include "platform/gki/gki.h"

// Clears the hardware state machine's and the hub's records (start-up).
void bta_sys_hw_init();
void bta_sys_conn_init();
// The module rig sets the machine's state and mask directly.
void bta_sys_hw_force(UINT8 state, UINT32 active_mask);
