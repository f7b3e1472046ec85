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
void btapp_dm_GetRemoteServiceChannel(const tDTUN_METHOD_CALL& c);
void btapp_dm_FetchRemoteDiInfo(const tDTUN_METHOD_CALL& c);

// A search for a local user interface: the inquiry parameters given, or by
// default those of the framework's search; results of the services given
// (0: all).
void btapp_dm_search(tBTA_SVC_MASK services, const tBTM_INQ_PARMS* p_inq);
void btapp_dm_cancel_search();
// The client services of one device (btui_cfg.client_services), with SDP
// unless no_sdp is set.
void btapp_dm_discover_device(const BD_ADDR bd_addr, BOOLEAN no_sdp);

#define BTAPP_DI_DB_SIZE 1024
void btapp_dm_di_discover(const BD_ADDR bd_addr);
// Copies remote Device-ID record index (1 first) out of the discovery
// buffer; 1 when there is no buffer, else the device manager's status.
UINT8 btapp_dm_get_di_remote_record(tSDP_DEVICE_ID_READ* p_rec, UINT8 index);
void btapp_dm_FetchRemoteDiRecord(UINT8 index);
// The Device-ID discovery buffer may go (a link went down) unless a
// Device-ID discovery still writes into it.
void btapp_dm_di_release();
