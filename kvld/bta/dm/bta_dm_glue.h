// Stand-in of the application-layer device manager and its glue: it
// switches Bluetooth on by resetting the controller, and when the device
// manager reports the controller up it tells the application task.
#pragma once

#include "platform/gki/gki.h"

#define BTA_DM_API_ENABLE_EVT 0x0100
#define BTA_DM_API_DISABLE_EVT 0x0101
#define BTA_DM_API_SET_VISIBILITY_EVT 0x0103

void bta_dm_glue_register();
void BTA_DmSetVisibility(UINT8 disc_mode, UINT8 conn_mode);
typedef void(tBTA_DM_AMP_CBACK)(UINT8 event, void* p_data);
void BTA_DmRegAmpStatusNotif(tBTA_DM_AMP_CBACK* p_cback, BOOLEAN is_register, UINT8 mask);

// The glue of the adaptation layer that the application task calls.
void btapp_startup();
void btapp_dm_init();
void btapp_dm_enable_bt();
void btapp_dm_disable_bt();
