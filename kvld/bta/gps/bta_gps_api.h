// GPS power switching (module 34): a GPS client claims and releases the
// shared controller as hardware user 4.
#pragma once

#include "platform/gki/gki.h"

#define BTA_GPS_ENABLE_EVT 0   // data: a status byte, 0 success
#define BTA_GPS_DISABLE_EVT 1  // no data
typedef void(tBTA_GPS_CBACK)(UINT8 event, void* p_data);

#define BTA_GPS_API_ENABLE_EVT 0x2200
#define BTA_GPS_API_DISABLE_EVT 0x2201

// 0, or 1 when no buffer is free. A null callback keeps the one held.
UINT8 BTA_GpsEnable(tBTA_GPS_CBACK* p_cback);
void BTA_GpsDisable();
BOOLEAN bta_gps_sm_execute(BT_HDR* p_msg);
