// The device manager's client glue as the application task uses it, and
// the platform call-outs it answers: Bluetooth is switched on through the
// device manager, and when the device manager reports it enabled the
// application task is told.
#pragma once

#include "bta/dm/bta_dm_int.h"

// Registers the device manager's modules with the framework at start-up.
void bta_dm_glue_register();

// The application task's glue (btapp_startup, btapp_dm_init,
// btapp_dm_enable_bt, btapp_dm_disable_bt) and the device manager's
// security call-outs are the adaptation layer's (adaptation/btapp).
#include "adaptation/btapp/btapp_dm.h"
