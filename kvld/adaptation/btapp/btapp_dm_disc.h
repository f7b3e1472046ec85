// Device search, remote names and remote services (btapp_dm_disc.cc).
#pragma once

#include "adaptation/btapp/btapp_dm.h"

#define BTAPP_EIR_LEN 240
#define BTAPP_RAW_SDP_MAX 4096

// A postponed request: its code and a copy of the whole DTUN record.
struct tBTAPP_DM_POSTPONED {
  UINT32 code;
  UINT16 len;
  UINT8 rec[DTUN_HDR_LEN + DTUN_MAX_PARAMS];
};

extern UINT8 btapp_dm_discovery_in_progress;
extern tBTAPP_DM_POSTPONED btapp_dm_pending;
extern tBTAPP_DM_POSTPONED btapp_possible_cancel;
extern tBTA_SVC_MASK btui_search_services;

void btui_search_cb(tBTA_DM_SEARCH_EVT event, tBTA_DM_SEARCH* p_data);
void btui_discover_cb(tBTA_DM_SEARCH_EVT event, tBTA_DM_SEARCH* p_data);
UINT8 btapp_dm_search_handle_events(BT_HDR* p_msg);
UINT8 btapp_dm_discover_handle_events(BT_HDR* p_msg);
void btapp_dm_check_pending();
UINT8 btapp_dm_chk_inq_db(const BD_ADDR bd_addr, INT8 rssi);
void btapp_dm_sort_inq_db(UINT8 index);
void btapp_dm_RmtNameUpdate(const tBTUI_DEV_RECORD* p_rec);
void btapp_dm_DeviceFound(const BD_ADDR bd_addr, INT8 rssi, const DEV_CLASS dc, const UINT8* p_eir);

void btapp_dm_DiscoverDevices(const tDTUN_METHOD_CALL& c);
void btapp_dm_CancelDiscovery(const tDTUN_METHOD_CALL& c);
void btapp_dm_GetRemoteServices(const tDTUN_METHOD_CALL& c);
void btapp_dm_GetAllRemoteServices(const tDTUN_METHOD_CALL& c);
void btapp_dm_ResolveName(const tDTUN_METHOD_CALL& c);
