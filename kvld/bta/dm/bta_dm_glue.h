// The device manager's client glue as the application task uses it, and
// the platform call-outs it answers: Bluetooth is switched on through the
// device manager, and when the device manager reports it enabled the
// application task is told.
#pragma once

#include "bta/dm/bta_dm_int.h"

// Registers the device manager's modules with the framework at start-up.
void bta_dm_glue_register();

// The glue of the adaptation layer that the application task calls.
void btapp_startup();
void btapp_dm_init();
void btapp_dm_enable_bt();
void btapp_dm_disable_bt();
