// The device-manager glue between the application-layer device manager
// and the framework's Bluetooth service on DTUN: start-up and enable, the
// security callback and its mail to the application task, link tracking,
// visibility and name, the connect filter, and bonding and pairing.
#pragma once

#include <array>
#include <vector>

#include "adaptation/btapp/kvl_android.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "bta/dm/bta_dm_api.h"
#include "platform/gki/gki.h"

#define BTAPP_DM_MAX_LINKS 7
#define BTAPP_DM_MAIL_SEC 0x0201
#define BTAPP_DM_MAIL_SEARCH 0x0202
#define BTAPP_DM_AMP_STATUS_EVT 34
#define BTAPP_DM_FILTER_GROW 32

struct tBTAPP_LINK_UP {
  BD_ADDR bd_addr;
  UINT8 in_use;
  UINT8 link_up;
};

struct tBTAPP_DM_CB {
  BD_ADDR bond_bda;
  UINT8 bond_pending;
  UINT8 held_state;  // 1: an authentication-complete signal waits for the link
  std::array<UINT8, DTUN_HDR_LEN + DTUN_MAX_PARAMS> held_sig;
  UINT16 held_len;
  tBTAPP_LINK_UP links[BTAPP_DM_MAX_LINKS];
  // The pending numeric-comparison request.
  BD_ADDR cfm_bda;
  UINT32 cfm_num_val;
  UINT8 cfm_just_works;
  UINT8 cfm_pending;
  tGKI_TIMER_ENTRY cfm_timer;
  UINT32 cfm_cod;
  UINT8 cfm_loc_auth_req;
  UINT8 cfm_rmt_auth_req;
  BD_ADDR sdp_bda;
  BD_ADDR name_bda;
  UINT8 allow_pairing;
  UINT8 connect_only_paired;
};
extern tBTAPP_DM_CB btapp_dm_cb;

// Shared by the device-manager glue.
struct tBTUI_CB {
  BD_ADDR local_bd_addr;
  UINT8 loc_oob_c[16];
  UINT8 loc_oob_r[16];
  BD_ADDR oob_bdaddr;
  BD_ADDR bond_bdaddr;
  UINT8 is_dd_bond;
  UINT8 bond_auth_req;
  UINT8 bond_io_cap;
  BD_ADDR auth_bdaddr;
  UINT8 auth_service;
  UINT8 auth_pending;
  char auth_name[BTA_DM_NAME_LEN];
  tBTUI_DEV_RECORD* p_selected_rem_device;
  UINT8* p_di_db;
  UINT32 di_handle;  // the local test Device-ID record, 0 when none
};
extern tBTUI_CB btui_cb;
struct tBTUI_CFG {
  UINT8 sp_auth_req;
  UINT8 ag_security;
  UINT8 sc_security;
  char sc_service_name[33];
  // FM receiver entries read by its glue (all off by default): whether
  // they apply, the search RSSI threshold for audio mode 1 and for the
  // other modes (0: keep the glue's), and search criteria given before
  // each search of btapp_fm_search_freq.
  UINT8 fm_cfg_enabled;
  UINT8 fm_rssi_thresh_mode1;
  UINT8 fm_rssi_thresh;
  UINT8 fm_sch_crit_enabled;
  UINT8 fm_snr_crit;
  UINT8 fm_cos_crit;
  // The services the client side of the profile glue connects to: what a
  // discovery of one device asks for.
  tBTA_SVC_MASK client_services;
};
extern tBTUI_CFG btui_cfg;
extern UINT8 btapp_curr_set_mode;
extern UINT8 btapp_dm_remove_bonding_pending;
extern BD_ADDR btapp_dm_remove_bonding_pending_bda;

void btapp_startup();
void btapp_dm_init();
UINT8 btapp_dm_enable_bt();
void btapp_dm_disable_bt();
void btapp_dm_dtun_start();
void btapp_dm_dtun_stop();
void btui_security_cback(tBTA_DM_SEC_EVT event, tBTA_DM_SEC* p_data);
UINT8 BTAPP_DmHandleEvents(BT_HDR* p_msg);
UINT8 btapp_dm_handle_events(BT_HDR* p_msg);

// The visibility when the profiles start (starting 1: hidden, unless the
// framework asked for a mode since Bluetooth came on, which is applied
// instead) or stop (starting 0: hidden, the framework's wish forgotten).
void btapp_dm_profiles_visibility(UINT8 starting);
// A profile's own visibility (the audio gateway's listeners want the
// handset connectable): applied unless the framework asked for a mode since
// Bluetooth came on, which then stays as it asked.
void btapp_dm_profile_set_visibility(UINT8 disc_mode, UINT8 conn_mode);
void btapp_dm_DisableScanMode();
void btapp_dm_RecoverScanMode();
void btapp_dm_set_visibility(UINT8 discoverable, UINT8 no_store);
void btapp_dm_set_local_name(const char* name);

// The connect filter: 1 lets the connection go on, 0 refuses it.
BOOLEAN connect_filter_callback(const BD_ADDR bd_addr, const DEV_CLASS dc);
// Tests: the filter's capacity and entries.
size_t btapp_dm_filter_capacity();
size_t btapp_dm_filter_count();
void btapp_dm_filter_reset();
// Tests: the blocked state and class of an entry (false when none).
bool btapp_dm_filter_entry(const BD_ADDR bd_addr, UINT8* blocked, DEV_CLASS dc);

void btapp_dm_ssp_cfm_req();
void btapp_dm_check_remove_bonding_pending(const BD_ADDR bd_addr);
// Tests: the name callback of a pointing-device bonding.
void btapp_dm_hid_name_cback_for_test(void* p_name);

// Security operations for a local user interface. A bonding with the
// record's device when no dedicated bonding runs (FALSE otherwise), and its
// cancel.
BOOLEAN btapp_dm_bond(tBTUI_DEV_RECORD* p_rec);
void btapp_dm_bond_cancel(tBTUI_DEV_RECORD* p_rec);
// Answers for the peer that asked last (PIN, confirmation, passkey or
// authorisation). A PIN outside 1 to 16 bytes is answered as refused.
void btapp_dm_pin_code_reply(BOOLEAN accept, UINT8 pin_len, const UINT8* p_pin);
void btapp_dm_confirm_reply(BOOLEAN accept);
void btapp_dm_passkey_cancel();
// 0: authorised from now on (the device trusted for the service), 1: this
// time, anything else refused.
void btapp_dm_authorize_resp(UINT8 response);
// The out-of-band data for the peer that asked for it.
void btapp_dm_rmt_oob_reply(BOOLEAN accept, const UINT8* p_c, const UINT8* p_r);

// The local Device-ID record of the handle (0: the primary one); 0 when
// read.
tBTA_STATUS btapp_dm_get_di_local_record(tSDP_DEVICE_ID_READ* p_rec, UINT32 handle);
// Registers the fixed non-primary test record; its handle is kept in
// btui_cb.di_handle.
tBTA_STATUS btapp_dm_add_di_record();

// The method table installed as DTUN interface 0.
extern const tDTUN_METHOD dtun_method_tbl[DTUN_METHOD_COUNT];

// A class of device as the signals carry it: first byte in bits 16-23.
UINT32 btapp_cod_u32(const DEV_CLASS dc);
