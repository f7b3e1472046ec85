// The application-layer device manager: switching Bluetooth on and off,
// local settings, security and pairing for one client, the table of
// connected peers with their roles, link policies and power modes, and the
// extended inquiry response. API functions only post to the stack task;
// the synchronous ones run in the caller's task.
#pragma once

#include "platform/gki/gki.h"
#include "stack/btm/btm_int.h"
#include "stack/sdp/sdp_api.h"

// Service ids and the service mask.
#define BTA_MAX_SERVICE_ID 28
#define BTA_USER_SERVICE_ID 28  // the explicit UUID of a UUID discovery
#define BTA_USER_SERVICE_MASK 0x10000000
#define BTA_ALL_SERVICE_MASK 0x1FFFFFFF
typedef UINT8 tBTA_SERVICE_ID;
typedef UINT32 tBTA_SVC_MASK;
extern const UINT16 bta_service_id_to_uuid_lkup_tbl[BTA_MAX_SERVICE_ID];
extern const UINT8 bta_service_id_to_btm_srv_id_lkup_tbl[BTA_MAX_SERVICE_ID - 1];

#define BTA_SUCCESS 0
#define BTA_FAILURE 1

// Client events.
#define BTA_DM_ENABLE_EVT 0
#define BTA_DM_DISABLE_EVT 1
#define BTA_DM_PIN_REQ_EVT 2
#define BTA_DM_AUTH_CMPL_EVT 3
#define BTA_DM_AUTHORIZE_EVT 4
#define BTA_DM_LINK_UP_EVT 5
#define BTA_DM_LINK_DOWN_EVT 6
#define BTA_DM_SIG_STRENGTH_EVT 7
#define BTA_DM_BUSY_LEVEL_EVT 8
#define BTA_DM_BOND_CANCEL_CMPL_EVT 9
#define BTA_DM_SP_CFM_REQ_EVT 10
#define BTA_DM_SP_KEY_NOTIF_EVT 11
#define BTA_DM_SP_RMT_OOB_EVT 12
#define BTA_DM_SP_KEYPRESS_EVT 13
#define BTA_DM_ROLE_CHG_EVT 14
#define BTA_DM_AMP_KEY_EVT 15
typedef UINT8 tBTA_DM_SEC_EVT;

#define BTA_DM_NAME_LEN 248

struct tBTA_DM_ENABLE {
  BD_ADDR bd_addr;
  UINT8 status;  // 0 enabled, 1 already started
};
struct tBTA_DM_PIN_REQ {
  BD_ADDR bd_addr;
  char bd_name[BTA_DM_NAME_LEN];
  DEV_CLASS dev_class;
};
struct tBTA_DM_AUTH_CMPL {
  BD_ADDR bd_addr;
  char bd_name[BTA_DM_NAME_LEN];
  BOOLEAN key_present;
  UINT8 key[16];
  UINT8 key_type;
  BOOLEAN success;
  UINT8 fail_reason;
};
struct tBTA_DM_AUTHORIZE {
  BD_ADDR bd_addr;
  char bd_name[BTA_DM_NAME_LEN];
  tBTA_SERVICE_ID service;
  DEV_CLASS dev_class;
};
struct tBTA_DM_LINK_UP {
  BD_ADDR bd_addr;
};
struct tBTA_DM_LINK_DOWN {
  BD_ADDR bd_addr;
  UINT8 status;  // HCI disconnection reason
};
#define BTA_DM_SIG_STRENGTH_RSSI 1
#define BTA_DM_SIG_STRENGTH_LINK_QUALITY 2
struct tBTA_DM_SIG_STRENGTH {
  BD_ADDR bd_addr;
  UINT8 mask;
  INT8 rssi_value;
  UINT8 link_quality_value;
};
struct tBTA_DM_BUSY_LEVEL {
  UINT8 level;
};
struct tBTA_DM_BOND_CANCEL_CMPL {
  UINT8 result;  // 0 success, 1 failure
};
// One layout for the confirmation request, the passkey notification and
// the remote-OOB request, whether delivered at once or after a name read:
// the glue reads every one of them the same way.
struct tBTA_DM_SP_CFM_REQ {
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  char bd_name[BTA_DM_NAME_LEN];
  UINT32 num_val;  // the passkey of a passkey notification
  BOOLEAN just_works;
  UINT8 loc_auth_req;
  UINT8 rmt_auth_req;
};
typedef tBTA_DM_SP_CFM_REQ tBTA_DM_SP_KEY_NOTIF;
typedef tBTA_DM_SP_CFM_REQ tBTA_DM_SP_RMT_OOB;
struct tBTA_DM_SP_KEY_PRESS {
  BD_ADDR bd_addr;
  UINT8 notif_type;
};
struct tBTA_DM_ROLE_CHG {
  BD_ADDR bd_addr;
  UINT8 new_role;
};
struct tBTA_DM_AMP_KEY {
  BD_ADDR bd_addr;
  UINT8 key[32];
  UINT8 key_type;
};

union tBTA_DM_SEC {
  tBTA_DM_ENABLE enable;
  tBTA_DM_PIN_REQ pin_req;
  tBTA_DM_AUTH_CMPL auth_cmpl;
  tBTA_DM_AUTHORIZE authorize;
  tBTA_DM_LINK_UP link_up;
  tBTA_DM_LINK_DOWN link_down;
  tBTA_DM_SIG_STRENGTH sig_strength;
  tBTA_DM_BUSY_LEVEL busy_level;
  tBTA_DM_BOND_CANCEL_CMPL bond_cancel_cmpl;
  tBTA_DM_SP_CFM_REQ cfm_req;
  tBTA_DM_SP_KEY_NOTIF key_notif;
  tBTA_DM_SP_RMT_OOB rmt_oob;
  tBTA_DM_SP_KEY_PRESS key_press;
  tBTA_DM_ROLE_CHG role_chg;
  tBTA_DM_AMP_KEY amp_key;
};
typedef tBTA_DM_SEC tBTA_DM_CBACK_DATA;
typedef void(tBTA_DM_SEC_CBACK)(tBTA_DM_SEC_EVT event, tBTA_DM_SEC* p_data);

// Authorisation answers.
#define BTA_DM_AUTH_PERM 0  // accept and trust the service from now on
#define BTA_DM_AUTH_TEMP 1  // accept this time
#define BTA_DM_AUTH_FAIL 2  // refuse

// Custom EIR UUID: length 2, 4 or 16 (0 empty); 16- and 32-bit values in
// host order, a 128-bit UUID most significant byte first.
typedef tSDP_UUID_VALUE tBT_UUID;

// Asynchronous API.
typedef UINT8 tBTA_STATUS;
tBTA_STATUS BTA_EnableBluetooth(tBTA_DM_SEC_CBACK* p_cback);
tBTA_STATUS BTA_DisableBluetooth();
void BTA_DmSetDeviceName(const char* p_name);
void BTA_DmSetVisibility(UINT8 disc_mode, UINT8 conn_mode);
void BTA_DmSetAfhChannels(UINT8 first, UINT8 last);
void BTA_DmRegWifiChanNotif(tBTM_WIFI_CHAN_CB* p_cback, UINT8 flag);
void BTA_DmSignalStrength(UINT8 mask, UINT16 period, BOOLEAN start);
void BTA_DmWriteInqTxPower(INT8 tx_power);
void BTA_DmAddDevice(const BD_ADDR bd_addr, const UINT8* dev_class, const UINT8* link_key,
                     tBTA_SVC_MASK trusted_mask, BOOLEAN is_trusted, UINT8 key_type, UINT8 io_cap);
void BTA_DmBond(const BD_ADDR bd_addr);
void BTA_DmBondCancel(const BD_ADDR bd_addr);
// pin_len above 16 (the PIN field's size) is refused: nothing is posted.
void BTA_DmPinReply(const BD_ADDR bd_addr, BOOLEAN accept, UINT8 pin_len, const UINT8* p_pin);
void BTA_DmLinkPolicy(const BD_ADDR bd_addr, UINT16 policy, BOOLEAN set);
void BTA_DmAuthorizeReply(const BD_ADDR bd_addr, tBTA_SERVICE_ID service, UINT8 response);
void BTA_DmConfirm(const BD_ADDR bd_addr, BOOLEAN accept);
void BTA_DmPasskeyCancel(const BD_ADDR bd_addr);
void BTA_DmLocalOob();
void BTA_DmAddAmpKey(const BD_ADDR bd_addr, const UINT8* p_key, UINT8 key_type);
void BTA_DmEirAddUUID(const tBT_UUID* p_uuid);
void BTA_DmEirRemoveUUID(const tBT_UUID* p_uuid);
tBTA_STATUS BTA_EnableTestMode();
void BTA_DisableTestMode();

// Call-ins.
void bta_dm_ci_io_req(const BD_ADDR bd_addr, UINT8 io_cap, UINT8 oob_data, BOOLEAN mitm_required);
void bta_dm_ci_rmt_oob(BOOLEAN accept, const BD_ADDR bd_addr, const UINT8* hash_c, const UINT8* rand_r);

// Synchronous functions.
tBTA_STATUS BTA_DmRemoveDevice(const BD_ADDR bd_addr);
BOOLEAN BTA_DmIsDeviceUp();
BOOLEAN BTA_DmIsMaster(const BD_ADDR bd_addr);
tBTA_STATUS BTA_DmGetCachedRemoteName(const BD_ADDR bd_addr, UINT8** pp_cached_name);
typedef void(tBTA_DM_AMP_CBACK)(UINT8 event, void* p_data);
void BTA_DmRegAmpStatusNotif(tBTA_DM_AMP_CBACK* p_cback, BOOLEAN is_register, UINT8 mask);
BOOLEAN BTA_DmUseSsr(const BD_ADDR bd_addr);
void BTA_DmSetASWeight(UINT16 weight);
BOOLEAN BTA_DmNeedAmp(UINT32 size);
UINT8 BTA_DmSwitchStack(UINT8 x);
// Device ID and EIR queries.
tBTA_STATUS BTA_DmSetLocalDiRecord(const tSDP_DEVICE_ID_INFO* p_device_info, UINT32* p_handle);
tBTA_STATUS BTA_DmGetLocalDiRecord(tSDP_DEVICE_ID_READ* p_device_info, UINT32* p_handle);
tBTA_STATUS BTA_DmGetDiRecord(UINT8 get_record_index, tSDP_DEVICE_ID_READ* p_device_info,
                              tSDP_DISC_DATABASE* p_db);
void BTA_GetEirService(UINT8* p_eir, tBTA_SVC_MASK* p_services);
UINT8* BTA_CheckEirData(UINT8* p_eir, UINT8 type, UINT8* p_length);

// Called directly in the stack task by the picture-sharing service.
void bta_dm_set_just_works();
void bta_dm_reset_just_works();
BOOLEAN bta_dm_eir_add_zntv_spec(UINT8 type, UINT8 len, const UINT8* p_data);
BOOLEAN bta_dm_eir_remove_zntv_spec(UINT8 type, UINT8 len, const UINT8* p_data);

// ---- search and discovery ----
#define BTA_DM_INQ_RES_EVT 0
#define BTA_DM_INQ_CMPL_EVT 1
#define BTA_DM_DISC_RES_EVT 2
#define BTA_DM_DISC_CMPL_EVT 3
#define BTA_DM_DI_DISC_CMPL_EVT 4
#define BTA_DM_SEARCH_CANCEL_CMPL_EVT 5
typedef UINT8 tBTA_DM_SEARCH_EVT;

struct tBTA_DM_INQ_RES {
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  BOOLEAN is_limited;
  INT8 rssi;
  BOOLEAN remt_name_not_required;  // the client may set it
  UINT8* p_eir;
};
struct tBTA_DM_INQ_CMPL {
  UINT8 num_resps;
};
struct tBTA_DM_DI_DISC_CMPL {
  BD_ADDR bd_addr;
  UINT8 num_record;
  tBTA_STATUS result;
};
struct tBTA_DM_DISC_RES {
  BD_ADDR bd_addr;
  char bd_name[BTA_DM_NAME_LEN];
  tBTA_SVC_MASK services;
  UINT8* p_raw_data;  // a pool buffer that passes to the client, or none
  UINT32 raw_data_size;
  UINT8 result;  // 0 success, 1 failure, or a UUID discovery's RFCOMM channel + 3
};
union tBTA_DM_SEARCH {
  tBTA_DM_INQ_RES inq_res;
  tBTA_DM_INQ_CMPL inq_cmpl;
  tBTA_DM_DISC_RES disc_res;
  tBTA_DM_DI_DISC_CMPL di_disc;
};
typedef void(tBTA_DM_SEARCH_CBACK)(tBTA_DM_SEARCH_EVT event, tBTA_DM_SEARCH* p_data);

void BTA_DmSearch(const tBTM_INQ_PARMS* p_dm_inq, tBTA_SVC_MASK services, tBTA_DM_SEARCH_CBACK* p_cback);
void BTA_DmSearchCancel();
void BTA_DmDiscover(const BD_ADDR bd_addr, tBTA_SVC_MASK services, tBTA_DM_SEARCH_CBACK* p_cback, BOOLEAN sdp_search);
void BTA_DmDiscoverUUID(const BD_ADDR bd_addr, const tBT_UUID* p_uuid, tBTA_DM_SEARCH_CBACK* p_cback,
                        BOOLEAN sdp_search);
void BTA_DmDiDiscover(const BD_ADDR bd_addr, tSDP_DISC_DATABASE* p_db, UINT32 len, tBTA_DM_SEARCH_CBACK* p_cback);
