// Inside the device manager: its messages, control block, configuration
// records and the functions its files share.
#pragma once

#include <array>

#include "bta/dm/bta_dm_api.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"

// Main-machine events (module 1).
#define BTA_DM_API_ENABLE_EVT 0x0100
#define BTA_DM_API_DISABLE_EVT 0x0101
#define BTA_DM_API_SET_NAME_EVT 0x0102
#define BTA_DM_API_SET_VISIBILITY_EVT 0x0103
#define BTA_DM_API_SET_AFH_CHANNELS_EVT 0x0104
#define BTA_API_DM_REG_WIFI_CHAN_NOTIF_EVT 0x0105
#define BTA_DM_API_SIG_STRENGTH_EVT 0x0106
#define BTA_DM_API_TX_INQPWR_EVT 0x0107
#define BTA_DM_ACL_CHANGE_EVT 0x0108
#define BTA_DM_API_ADD_DEVICE_EVT 0x0109
#define BTA_DM_API_BOND_EVT 0x010A
#define BTA_DM_API_BOND_CANCEL_EVT 0x010B
#define BTA_DM_API_PIN_REPLY_EVT 0x010C
#define BTA_DM_API_LINK_POLICY_EVT 0x010D
#define BTA_DM_API_AUTH_REPLY_EVT 0x010E
#define BTA_DM_PM_BTM_STATUS_EVT 0x010F
#define BTA_DM_PM_TIMER_EVT 0x0110
#define BTA_DM_API_CONFIRM_EVT 0x0111
#define BTA_DM_API_PASKY_CANCEL_EVT 0x0112
#define BTA_DM_API_LOC_OOB_EVT 0x0113
#define BTA_DM_CI_IO_REQ_EVT 0x0114
#define BTA_DM_CI_RMT_OOB_EVT 0x0115
#define BTA_DM_API_ADD_AMPKEY_EVT 0x0116
#define BTA_DM_API_UPDATE_EIR_UUID_EVT 0x0117
#define BTA_DM_API_ENABLE_TEST_MODE_EVT 0x0118
#define BTA_DM_API_DISABLE_TEST_MODE_EVT 0x0119
#define BTA_DM_API_SET_AFH_CHANNEL_ASSESMENT_EVT 0x011A
#define BTA_DM_MAX_EVT 27

struct tBTA_DM_API_ENABLE {
  BT_HDR hdr;
  tBTA_DM_SEC_CBACK* p_sec_cback;
};
struct tBTA_DM_API_SET_NAME {
  BT_HDR hdr;
  char name[BTA_DM_NAME_LEN];
};
struct tBTA_DM_API_SET_VISIBILITY {
  BT_HDR hdr;
  UINT8 disc_mode;
  UINT8 conn_mode;
};
struct tBTA_DM_API_SET_AFH_CHANNELS {
  BT_HDR hdr;
  UINT8 first;
  UINT8 last;
};
struct tBTA_DM_API_REG_WIFI_CHAN_NOTIF {
  BT_HDR hdr;
  UINT8 flag;
  tBTM_WIFI_CHAN_CB* p_cback;
};
struct tBTA_DM_API_SIG_STRENGTH {
  BT_HDR hdr;
  UINT8 mask;
  UINT16 period;
  BOOLEAN start;
};
struct tBTA_DM_API_TX_INQPWR {
  BT_HDR hdr;
  INT8 tx_power;
};
struct tBTA_DM_ACL_CHANGE {
  BT_HDR hdr;
  UINT8 event;
  UINT8 busy_level;
  BOOLEAN is_new;
  UINT8 new_role;
  BD_ADDR bd_addr;
  UINT8 hci_status;
};
struct tBTA_DM_API_ADD_DEVICE {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  DEV_CLASS dc;
  UINT8 link_key[16];
  tBTA_SVC_MASK tm;
  BOOLEAN is_trusted;
  UINT8 key_type;
  UINT8 io_cap;
  BOOLEAN link_key_known;
  BOOLEAN dc_known;
};
struct tBTA_DM_API_BOND {
  BT_HDR hdr;
  BD_ADDR bd_addr;
};
struct tBTA_DM_API_PIN_REPLY {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  BOOLEAN accept;
  UINT8 pin_len;
  UINT8 p_pin[16];
};
struct tBTA_DM_API_LINK_POLICY {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  UINT16 policy_mask;
  BOOLEAN set;
};
struct tBTA_DM_API_AUTH_REPLY {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  tBTA_SERVICE_ID service;
  UINT8 response;
};
struct tBTA_DM_PM_BTM_STATUS {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  UINT8 status;
  UINT16 value;
  UINT8 hci_status;
};
struct tBTA_DM_PM_TIMER {
  BT_HDR hdr;
  BD_ADDR bd_addr;
};
struct tBTA_DM_API_CONFIRM {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  BOOLEAN accept;
};
struct tBTA_DM_CI_IO_REQ {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  UINT8 io_cap;
  UINT8 oob_data;
  UINT8 auth_req;  // the MITM flag as the call-in gave it
};
struct tBTA_DM_CI_RMT_OOB {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  UINT8 c[16];
  UINT8 r[16];
  BOOLEAN accept;
};
struct tBTA_DM_API_ADD_AMPKEY {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  UINT8 key[32];
  UINT8 key_type;
};
struct tBTA_DM_API_UPDATE_EIR_UUID {
  BT_HDR hdr;
  BOOLEAN is_add;
  tBT_UUID uuid;
};
struct tBTA_DM_API_SET_AFH_CHANNEL_ASSESSMENT {
  BT_HDR hdr;
  BOOLEAN enable_or_disable;
};

union tBTA_DM_MSG {
  BT_HDR hdr;
  tBTA_DM_API_ENABLE enable;
  tBTA_DM_API_SET_NAME set_name;
  tBTA_DM_API_SET_VISIBILITY set_visibility;
  tBTA_DM_API_SET_AFH_CHANNELS set_afhchannels;
  tBTA_DM_API_REG_WIFI_CHAN_NOTIF reg_wifichannotif;
  tBTA_DM_API_SIG_STRENGTH sig_strength;
  tBTA_DM_API_TX_INQPWR tx_inq_pwr;
  tBTA_DM_ACL_CHANGE acl_change;
  tBTA_DM_API_ADD_DEVICE add_dev;
  tBTA_DM_API_BOND bond;
  tBTA_DM_API_PIN_REPLY pin_reply;
  tBTA_DM_API_LINK_POLICY link_policy;
  tBTA_DM_API_AUTH_REPLY auth_reply;
  tBTA_DM_PM_BTM_STATUS pm_status;
  tBTA_DM_PM_TIMER pm_timer;
  tBTA_DM_API_CONFIRM confirm;
  tBTA_DM_CI_IO_REQ ci_io_req;
  tBTA_DM_CI_RMT_OOB ci_rmt_oob;
  tBTA_DM_API_ADD_AMPKEY add_ampkey;
  tBTA_DM_API_UPDATE_EIR_UUID update_eir_uuid;
  tBTA_DM_API_SET_AFH_CHANNEL_ASSESSMENT set_afh_channel_assessment;
};
// The parameter bytes each main-machine event carries after its header
// (the header's len); a shorter message is dropped.
extern const std::array<UINT16, BTA_DM_MAX_EVT> bta_dm_msg_len;

// Peer information flags.
#define BTA_DM_DI_SET_SNIFF 0x01
#define BTA_DM_DI_INT_SNIFF 0x02
#define BTA_DM_DI_ACP_SNIFF 0x04
#define BTA_DM_DI_USE_SSR 0x10
#define BTA_DM_DI_AV_ACTIVE 0x20

#define BTA_DM_CONNECTED 1
#define BTA_DM_NUM_PEER_DEVICE 7
#define BTA_DM_NUM_PM_TIMER 3
#define BTA_DM_NUM_CONN_SRVS 5
#define BTA_EIR_SERVER_NUM_CUSTOM_UUID 8
#define BTA_DM_EIR_ZNTV_BUF_LEN 240

#define BTA_DM_ROLE_ANY 0
#define BTA_DM_ROLE_MASTER_PREF 1
#define BTA_DM_ROLE_MASTER_ONLY 2
typedef UINT8 tBTA_DM_ROLE;

struct tBTA_DM_PEER_DEVICE {
  BD_ADDR peer_bdaddr;
  UINT16 link_policy;
  UINT8 conn_state;
  tBTA_DM_ROLE pref_role;
  UINT8 info;
  UINT8 prev_low;
  UINT8 pm_mode_attempted;
  UINT8 pm_mode_failed;
};
struct tBTA_DM_ACTIVE_LINK {
  std::array<tBTA_DM_PEER_DEVICE, BTA_DM_NUM_PEER_DEVICE> peer_device;
  UINT8 count;
};
struct tBTA_PM_TIMER {
  TIMER_LIST_ENT timer;
  BD_ADDR peer_bdaddr;
  BOOLEAN in_use;
};
struct tBTA_DM_PIN_CB {
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  tBTA_DM_SEC_EVT event;  // delivered once the name is known
  BOOLEAN wait_name;      // the name is being read for the event
  UINT32 num_val;
  BOOLEAN just_works;
  UINT8 loc_auth_req;
  UINT8 rmt_auth_req;
};

struct tBTA_DM_CB {
  BOOLEAN is_bta_dm_active;
  tBTA_DM_ACTIVE_LINK device_list;
  tBTA_DM_SEC_CBACK* p_sec_cback;
  TIMER_LIST_ENT signal_strength_timer;
  UINT8 signal_strength_mask;
  UINT16 signal_strength_period;
  BOOLEAN disabling;
  TIMER_LIST_ENT disable_timer;
  UINT8 pm_id = 0xFF;  // none
  std::array<tBTA_PM_TIMER, BTA_DM_NUM_PM_TIMER> pm_timer;
  UINT32 role_policy_mask;
  UINT16 cur_policy;
  UINT16 rs_event;
  UINT8 cur_av_count;
  UINT8 cur_as_index;
  UINT16 cur_as_weight;
  tBTA_DM_PIN_CB pin;
  TIMER_LIST_ENT app_ready_timer;
  UINT32 eir_uuid[BTM_EIR_SERVICE_ARRAY_SIZE];
  std::array<tBT_UUID, BTA_EIR_SERVER_NUM_CUSTOM_UUID> custom_uuid;
  UINT8* p_zntv_spec;  // a pool buffer: total length, then the elements
  BOOLEAN just_works_override;
  // Whose stack callbacks these are: cleared when another client (the
  // test console) takes the stack's single callbacks over.
  BOOLEAN owns_stack_cbacks;
};
extern tBTA_DM_CB bta_dm_cb;

// Device ID.
#define BTA_DI_NUM_MAX 3
struct tBTA_DM_DI_CB {
  tSDP_DISC_DATABASE* p_di_db;
  UINT8 di_num;
  std::array<UINT32, BTA_DI_NUM_MAX> di_handle;
};
extern tBTA_DM_DI_CB bta_dm_di_cb;

// Configuration.
struct tBTA_DM_CFG {
  DEV_CLASS dev_class;
  UINT16 policy_settings;
  UINT16 page_timeout;
  UINT16 link_timeout;
  BOOLEAN avoid_scatter;
};
extern const tBTA_DM_CFG* p_bta_dm_cfg;
struct tBTA_DM_RM {
  UINT8 id;
  UINT8 app_id;
  UINT8 cfg;
};
extern const tBTA_DM_RM* p_bta_dm_rm_cfg;
extern const UINT32* p_bta_dm_amp_switch_cfg;  // 3 columns of 4
struct tBTA_DM_EIR_CONF {
  UINT8 bta_dm_eir_min_name_len;
  UINT32 uuid_mask[BTM_EIR_SERVICE_ARRAY_SIZE];
  UINT8 bta_dm_eir_flag_len;
  const UINT8* bta_dm_eir_flags;
  UINT8 bta_dm_eir_manufac_spec_len;
  const UINT8* bta_dm_eir_manufac_spec;
};
extern const tBTA_DM_EIR_CONF* p_bta_dm_eir_cfg;
// The maker's company identifier at the head of the maker-specific element.
extern UINT16 bta_dm_eir_company_id;

#define BTA_DM_AS_IDX_AV 0
#define BTA_DM_AS_IDX_SCO 1
#define BTA_DM_AS_IDX_MULTI_ACL 2
#define BTA_DM_AS_IDX_DEFAULT 3
#define BTA_DM_AS_IDX_NUM 4

// Search-machine events (module 2).
#define BTA_DM_API_SEARCH_EVT 0x0200
#define BTA_DM_API_SEARCH_CANCEL_EVT 0x0201
#define BTA_DM_API_DISCOVER_EVT 0x0202
#define BTA_DM_INQUIRY_CMPL_EVT 0x0203
#define BTA_DM_REMT_NAME_EVT 0x0204
#define BTA_DM_SDP_RESULT_EVT 0x0205
#define BTA_DM_SEARCH_CMPL_EVT 0x0206
#define BTA_DM_DISCOVERY_RESULT_EVT 0x0207
#define BTA_DM_API_DI_DISCOVER_EVT 0x0208
#define BTA_DM_SEARCH_MAX_EVT 9

struct tBTA_DM_API_SEARCH {
  BT_HDR hdr;
  tBTM_INQ_PARMS inq_params;
  tBTA_SVC_MASK services;
  tBTA_DM_SEARCH_CBACK* p_cback;
  BOOLEAN rs_res;  // the role switch asked for first is done
};
struct tBTA_DM_API_DISCOVER {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  tBTA_SVC_MASK services;
  tBTA_DM_SEARCH_CBACK* p_cback;
  BOOLEAN sdp_search;
  tBT_UUID uuid;
};
struct tBTA_DM_API_DI_DISC {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  tSDP_DISC_DATABASE* p_sdp_db;
  UINT32 len;
  tBTA_DM_SEARCH_CBACK* p_cback;
};
struct tBTA_DM_INQUIRY_CMPL {
  BT_HDR hdr;
  UINT8 num;
};
struct tBTA_DM_REM_NAME {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  char bd_name[BTA_DM_NAME_LEN];
};
struct tBTA_DM_SDP_RESULT {
  BT_HDR hdr;
  UINT16 sdp_result;
};
struct tBTA_DM_DISC_RESULT {
  BT_HDR hdr;
  tBTA_DM_DISC_RES result;
};

#define BTA_DM_SEARCH_IDLE 0
#define BTA_DM_SEARCH_ACTIVE 1
#define BTA_DM_SEARCH_CANCELLING 2
#define BTA_DM_DISCOVER_ACTIVE 3

#define BTA_DM_SDP_DB_SIZE 4096
struct tBTA_DM_SEARCH_CB {
  tBTA_DM_SEARCH_CBACK* p_search_cback;
  tBTM_INQ_INFO* p_btm_inq_info;
  tBTA_SVC_MASK services;
  tBTA_SVC_MASK services_to_search;
  tBTA_SVC_MASK services_found;
  tSDP_DISC_DATABASE* p_sdp_db;
  UINT16 state;
  BD_ADDR peer_bdaddr;
  BOOLEAN name_discover_done;
  char peer_name[BTA_DM_NAME_LEN];
  TIMER_LIST_ENT search_timer;
  BT_HDR* p_search_queue;
  BOOLEAN wait_disc;
  BOOLEAN sdp_results;
  UINT8 service_index;
  tBT_UUID uuid;
  UINT8 peer_scn;
  BOOLEAN sdp_search;
  UINT8* p_di_work;  // the Device-ID discovery's working buffer
};
extern tBTA_DM_SEARCH_CB bta_dm_search_cb;
// The raw SDP responses of the running query.
extern UINT8 g_disc_raw_data_buf[BTA_DM_SDP_DB_SIZE];
void bta_dm_search_init();
// Ends a search or discovery under way before Bluetooth goes off.
void bta_dm_search_end();
// The link to this peer dropped (links and roles).
void bta_dm_search_link_down(const BD_ADDR bd_addr);
// The search held during a role switch for an A/V peer.
extern tBTA_DM_API_SEARCH bta_dm_search_held;

// Dispatch of module 1.
BOOLEAN bta_dm_sm_execute(BT_HDR* p_msg);
extern const tBTA_SYS_REG bta_dm_reg;
extern const tBTA_SYS_REG bta_dm_search_reg;
BOOLEAN bta_dm_search_sm_execute(BT_HDR* p_msg);

// Actions.
void bta_dm_enable(tBTA_DM_MSG* p_data);
void bta_dm_disable(tBTA_DM_MSG* p_data);
void bta_dm_set_dev_name(tBTA_DM_MSG* p_data);
void bta_dm_set_visibility(tBTA_DM_MSG* p_data);
void bta_dm_set_afhchannels(tBTA_DM_MSG* p_data);
void bta_dm_reg_wifichannotif(tBTA_DM_MSG* p_data);
void bta_dm_signal_strength(tBTA_DM_MSG* p_data);
void bta_dm_tx_inqpower(tBTA_DM_MSG* p_data);
void bta_dm_acl_change(tBTA_DM_MSG* p_data);
void bta_dm_add_device(tBTA_DM_MSG* p_data);
void bta_dm_bond(tBTA_DM_MSG* p_data);
void bta_dm_bond_cancel(tBTA_DM_MSG* p_data);
void bta_dm_pin_reply(tBTA_DM_MSG* p_data);
void bta_dm_link_policy(tBTA_DM_MSG* p_data);
void bta_dm_auth_reply(tBTA_DM_MSG* p_data);
void bta_dm_pm_btm_status(tBTA_DM_MSG* p_data);
void bta_dm_pm_timer(tBTA_DM_MSG* p_data);
void bta_dm_confirm(tBTA_DM_MSG* p_data);
void bta_dm_passkey_cancel(tBTA_DM_MSG* p_data);
void bta_dm_loc_oob(tBTA_DM_MSG* p_data);
void bta_dm_ci_io_req_act(tBTA_DM_MSG* p_data);
void bta_dm_ci_rmt_oob_act(tBTA_DM_MSG* p_data);
void bta_dm_add_ampkey(tBTA_DM_MSG* p_data);
void bta_dm_update_eir_uuid(tBTA_DM_MSG* p_data);
void bta_dm_enable_test_mode(tBTA_DM_MSG* p_data);
void bta_dm_disable_test_mode(tBTA_DM_MSG* p_data);
void bta_dm_set_afh_channel_assesment(tBTA_DM_MSG* p_data);

// Shared between the files.
extern const tBTM_SEC_CALLBACKS bta_security;
void bta_dm_sys_hw_cback(UINT8 event);
void bta_dm_eir_update_uuid(UINT16 uuid16, BOOLEAN adding);
void bta_dm_set_eir(const char* local_name);
void bta_dm_app_ready_timer_cback(TIMER_LIST_ENT* p_tle);
void bta_dm_disable_conn_down_timer_cback(TIMER_LIST_ENT* p_tle);
tBTA_DM_PEER_DEVICE* bta_dm_find_peer_device(const BD_ADDR peer_addr);
void bta_dm_rm_cback(tBTA_SYS_CONN_STATUS status, UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_dm_policy_cback(tBTA_SYS_CONN_STATUS status, UINT8 id, UINT8 policy, const BD_ADDR peer_addr);
void bta_dm_update_as_threshold();
// Power management: the configuration and the services connected per peer.
#define BTA_DM_PM_NO_ACTION 0x00
#define BTA_DM_PM_NO_PREF 0x01
#define BTA_DM_PM_PARK 0x10
#define BTA_DM_PM_SNIFF 0x20
#define BTA_DM_PM_ACTIVE 0x40
#define BTA_DM_PM_RETRY 0x80
#define BTA_DM_PM_NUM_EVTS 10
struct tBTA_DM_PM_CFG {
  UINT8 id;
  UINT8 app_id;
  UINT8 spec_idx;
};
struct tBTA_DM_PM_ACTN {
  UINT8 power_mode;
  UINT16 timeout;
};
struct tBTA_DM_PM_SPEC {
  UINT8 allow_mask;
  UINT8 ssr;
  tBTA_DM_PM_ACTN actn_tbl[BTA_DM_PM_NUM_EVTS][2];
};
struct tBTA_DM_SSR_SPEC {
  UINT16 max_lat;
  UINT16 min_rmt_to;
  UINT16 min_loc_to;
};
extern const tBTA_DM_PM_CFG* p_bta_dm_pm_cfg;  // row 0: {0, rows, 0}
extern const tBTA_DM_PM_SPEC* p_bta_dm_pm_spec;
extern const tBTM_PM_PWR_MD* p_bta_dm_pm_md;
extern const tBTA_DM_SSR_SPEC* p_bta_dm_ssr_spec;
struct tBTA_DM_SRVCS {
  BD_ADDR peer_bdaddr;
  UINT8 id;
  UINT8 app_id;
  UINT8 state;
};
struct tBTA_DM_CONNECTED_SRVCS {
  UINT8 count;
  std::array<tBTA_DM_SRVCS, BTA_DM_NUM_CONN_SRVS> conn_srvc;
};
extern tBTA_DM_CONNECTED_SRVCS bta_dm_conn_srvcs;
void bta_dm_init_pm();
void bta_dm_disable_pm();
void bta_dm_pm_active(const BD_ADDR peer_addr);
void bta_dm_clear_cb();
// Allocates a message of the event's size with its header filled.
void* bta_dm_msg(UINT16 event, UINT16 size);

// The test console takes the stack's one busy-level callback, the
// power-manager registration and the connection-status callbacks over, and
// sets the EIR and visibility itself: the device manager leaves them alone
// from then on, also after a later "on".
void bta_dm_release_stack_cbacks();
extern BOOLEAN bta_dm_stack_released;  // for the process's life

// Platform call-outs (the adaptation layer).
void bta_dm_co_io_req(const BD_ADDR bd_addr, UINT8* p_io_cap, UINT8* p_oob_data, UINT8* p_auth_req,
                      BOOLEAN is_orig);
void bta_dm_co_io_rsp(const BD_ADDR bd_addr, UINT8 io_cap, UINT8 oob_data, UINT8 auth_req);
void bta_dm_co_loc_oob(BOOLEAN valid, const UINT8* c, const UINT8* r);
void bta_dm_co_rmt_oob(const BD_ADDR bd_addr);
void bta_dm_co_lk_upgrade(const BD_ADDR bd_addr, BOOLEAN* p_upgrade);
void bta_dm_co_amp_state_changed(UINT8 id, const BD_ADDR bd_addr, BOOLEAN on_amp);
// A work area for a module's object compression: TRUE with it for the
// object-push client and server and the file-transfer server and client.
#define BTA_DM_CO_COMPRESS_SIZE 26000
BOOLEAN bta_dm_co_get_compress_memory(UINT8 id, UINT8** pp_memory, UINT32* p_size);
