// Records of the security manager: service records, device records and
// the security fields of the device manager's control record, with the
// internal functions its parts share.
#pragma once

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_hci_entry.h"

struct tBTM_SEC_SERV_REC {
  UINT32 mx_proto_id;
  UINT32 orig_mx_chan_id;
  UINT32 term_mx_chan_id;
  UINT16 psm;
  UINT16 security_flags;
  UINT8 service_id;
  char orig_service_name[BTM_SEC_SERVICE_NAME_LEN + 1];
  char term_service_name[BTM_SEC_SERVICE_NAME_LEN + 1];
};

// sec_state of a device record.
#define BTM_SEC_STATE_IDLE 0
#define BTM_SEC_STATE_AUTHENTICATING 1
#define BTM_SEC_STATE_ENCRYPTING 2
#define BTM_SEC_STATE_GETTING_NAME 3
#define BTM_SEC_STATE_AUTHORIZING 4
#define BTM_SEC_STATE_DISCONNECTING 6
#define BTM_SEC_STATE_DELAY_FOR_ENC 7

// sm4 bits.
#define BTM_SM4_UNKNOWN 0x00
#define BTM_SM4_KNOWN 0x10
#define BTM_SM4_TRUE 0x11
#define BTM_SM4_RETRY 0x02
#define BTM_SM4_UPGRADE 0x04
#define BTM_SM4_REQ_PEND 0x08
#define BTM_SM4_CONN_PEND 0x40

#define BTM_AMP_KEY_LEN 32
#define BTM_AMP_NUM_KEYS 3

struct tBTM_SEC_DEV_REC {
  tBTM_SEC_SERV_REC* p_cur_service;
  tBTM_SEC_CBACK* p_callback;
  void* p_ref_data;
  UINT32 timestamp;
  UINT32 trusted_mask[BTM_SEC_SERVICE_ARRAY_SIZE];
  UINT16 hci_handle;
  UINT16 clock_offset;
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  LINK_KEY link_key;
  tBTM_BD_NAME sec_bd_name;
  UINT8 sec_flags;
  UINT8 features[8];
  UINT8 sec_state;
  BOOLEAN is_originator;
  UINT16 security_required;
  BOOLEAN link_key_not_sent;
  UINT8 link_key_type;
  UINT8 sm4;
  UINT8 rmt_io_caps;
  UINT8 rmt_auth_req;
  UINT8 amp_keys[BTM_AMP_NUM_KEYS][BTM_AMP_KEY_LEN];
};
typedef tBTM_SEC_DEV_REC tBTM_DEVICE_RECORD;

// A delayed multiplexer request, kept in a buffer of the general pools.
struct tBTM_SEC_QUEUE_ENTRY {
  BD_ADDR bd_addr;
  UINT16 psm;
  BOOLEAN is_orig;
  tBTM_SEC_CBACK* p_callback;
  void* p_ref_data;
  UINT32 mx_proto_id;
  UINT32 mx_chan_id;
};

// Pairing states.
#define BTM_PAIR_STATE_IDLE 0
#define BTM_PAIR_STATE_GET_REM_NAME 1
#define BTM_PAIR_STATE_WAIT_PIN_REQ 2
#define BTM_PAIR_STATE_WAIT_LOCAL_PIN 3
#define BTM_PAIR_STATE_WAIT_NUM_CONFIRM 4
#define BTM_PAIR_STATE_KEY_ENTRY 5
#define BTM_PAIR_STATE_WAIT_LOCAL_OOB_RSP 6
#define BTM_PAIR_STATE_WAIT_LOCAL_IOCAPS 7
#define BTM_PAIR_STATE_INCOMING_SSP 8
#define BTM_PAIR_STATE_WAIT_AUTH_COMPLETE 9
#define BTM_PAIR_STATE_WAIT_DISCONNECT 10

// pairing_flags.
#define BTM_PAIR_FLAGS_WE_STARTED_DD 0x01
#define BTM_PAIR_FLAGS_PEER_STARTED_DD 0x02
#define BTM_PAIR_FLAGS_DISC_WHEN_DONE 0x04
#define BTM_PAIR_FLAGS_PIN_REQD 0x08
#define BTM_PAIR_FLAGS_REJECTED_CONNECT 0x20

#define BTM_SEC_TIMEOUT_VALUE 35
#define BTM_SEC_MAX_COLLISION_DELAY 500  // ticks
#define BTM_MAX_RMT_NAME_CALLBACKS 2

// The security fields of the device manager's control record.
struct tBTM_SEC_CB {
  // Local configuration of the PIN.
  UINT8 cfg_pin_type;
  UINT8 cfg_pin_code_len;
  UINT8 cfg_pin_code[BTM_PIN_CODE_LEN];
  // Local simple-pairing settings.
  UINT8 loc_io_caps;
  UINT8 loc_auth_req;
  UINT8 loc_oob;
  // Security record.
  UINT8 security_mode;
  BOOLEAN pairing_disabled;
  BOOLEAN connect_only_paired;
  tBTM_FILTER_CB* p_conn_filter_cb;
  tBTM_SEC_SERV_REC sec_serv_rec[BTM_SEC_MAX_SERVICE_RECORDS];
  tBTM_SEC_DEV_REC sec_dev_rec[BTM_SEC_MAX_DEVICE_RECORDS];
  UINT32 dev_rec_count;
  tBTM_SEC_SERV_REC* p_out_serv;
  BOOLEAN sec_req_pending;
  tGKI_BUF_QUEUE sec_pending_q;
  UINT32 collision_start_time;
  UINT32 max_collision_delay;
  tBTM_SEC_DEV_REC* p_collided_dev_rec;
  tGKI_TIMER_ENTRY sec_collision_tle;
  // Pairing.
  UINT8 pairing_state;
  UINT8 pairing_flags;
  BD_ADDR pairing_bda;
  tGKI_TIMER_ENTRY pairing_tle;
  UINT8 pin_code_len;
  UINT8 pin_code_len_saved;
  UINT8 pin_code[BTM_PIN_CODE_LEN];
  BOOLEAN security_mode_changed;
  BOOLEAN pin_type_changed;
  tBTM_SEC_CALLBACKS api;
  tBTM_RMT_NAME_CALLBACK* p_rmt_name_callback[BTM_MAX_RMT_NAME_CALLBACKS];
  tBTM_MKEY_CALLBACK* mkey_cback;
  // Simple pairing debug mode asked for (security mode 5).
  BOOLEAN sp_debug_mode;
  // Debug and unit keys accepted as bonds.
  BOOLEAN allow_insecure_keys;
};
extern tBTM_SEC_CB btm_sec_cb;

// Trace level and log of the security manager.
extern UINT8 btm_sec_trace_level;
#define BTM_SEC_TRACE(sev, ...)                                         \
  do {                                                                  \
    if (BT_TRACE_ENABLED(btm_sec_trace_level, (sev)))                   \
      LogMsg(TRACE_WORD(8, 0, (sev)), __VA_ARGS__);                     \
  } while (0)
#define BTM_TRACE_ERROR(...) BTM_SEC_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define BTM_TRACE_WARNING(...) BTM_SEC_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define BTM_TRACE_API(...) BTM_SEC_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define BTM_TRACE_EVENT(...) BTM_SEC_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define BTM_TRACE_DEBUG(...) BTM_SEC_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// Device records.
tBTM_SEC_DEV_REC* btm_find_dev(const BD_ADDR bd_addr);
tBTM_SEC_DEV_REC* btm_find_dev_by_handle(UINT16 handle);
tBTM_SEC_DEV_REC* btm_sec_find_dev_by_sec_state(UINT8 state);
tBTM_SEC_DEV_REC* btm_sec_alloc_dev(const BD_ADDR bd_addr);
tBTM_SEC_DEV_REC* btm_find_or_alloc_dev(const BD_ADDR bd_addr);
BOOLEAN btm_sec_are_all_trusted(const UINT32* p_mask);
void btm_sec_clear_amp_keys(tBTM_SEC_DEV_REC* p_dev_rec);
void btm_sec_reset_all_states();

// Shared inside the security manager.
tBTM_STATUS btm_sec_execute_procedure(tBTM_SEC_DEV_REC* p_dev_rec);
void btm_sec_dev_rec_cback_event(tBTM_SEC_DEV_REC* p_dev_rec, UINT8 res);
void btm_sec_check_upgrade(tBTM_SEC_DEV_REC* p_dev_rec, BOOLEAN is_originator);
void btm_sec_check_pending_reqs();
void btm_sec_change_pairing_state(UINT8 new_state);
const char* btm_pair_state_descr(UINT8 state);
void btm_sec_pairing_timeout(tGKI_TIMER_ENTRY* p_tle);
tBTM_STATUS btm_sec_dd_create_conn(tBTM_SEC_DEV_REC* p_dev_rec);
BOOLEAN btm_sec_check_prefetch_pin(tBTM_SEC_DEV_REC* p_dev_rec);
tBTM_STATUS btm_sec_send_hci_disconnect(tBTM_SEC_DEV_REC* p_dev_rec, UINT8 reason);
void btm_sec_connect_after_reject_timeout(tGKI_TIMER_ENTRY* p_tle);
void btm_sec_collision_timeout(tGKI_TIMER_ENTRY* p_tle);
void btm_sec_collision(UINT16 handle);
void btm_restore_mode();
void btm_sec_report_link_key(tBTM_SEC_DEV_REC* p_dev_rec);
BOOLEAN btm_sec_local_ssp_supported();
BOOLEAN btm_sec_is_pairing_addr(const BD_ADDR bd_addr);
void btm_sec_set_disc_reason(UINT8 reason);
void btm_sec_start_timer(tGKI_TIMER_ENTRY* p_tle, UINT32 secs, tUSER_TIMEOUT_FUNC* p_func);
// "xx:xx:xx:xx:**:**"-style text is never needed: addresses are public;
// secrets are written as "*" times their length (at most 16).
const char* btm_sec_mask(UINT32 len);

// Other parts of the device manager, of L2CAP and of the AMP manager that
// the security manager calls.
void btm_acl_resubmit_page();
void btm_acl_created(const BD_ADDR bda, const DEV_CLASS dc, const UINT8* bdn, UINT16 hci_handle, UINT8 link_role);
BOOLEAN btm_acl_link_exists(const BD_ADDR bda);
UINT16 btm_acl_handle_of(const BD_ADDR bda);
void btm_acl_set_packet_types_default(const BD_ADDR bda);
void btm_acl_update_busy_level(UINT8 event);
void btm_acl_set_disc_reason(UINT8 reason);
tBTM_STATUS BTM_ReadRemoteDeviceName(const BD_ADDR remote_bda, tBTM_CMPL_CB* p_cb);
tBTM_STATUS btm_initiate_rem_name(const BD_ADDR remote_bda, UINT8 origin, UINT32 timeout, tBTM_CMPL_CB* p_cb);
void btm_inq_clear_ssp();
void btm_inq_stop_on_ssp();
BOOLEAN btm_inq_class_of(const BD_ADDR bda, DEV_CLASS dc_out);
tBTM_STATUS BTM_DeleteStoredLinkKey(const BD_ADDR bd_addr, tBTM_CMPL_CB* p_cb);
BOOLEAN btm_dev_is_up();
// Controller bring-up has passed its first stage (state above 1).
BOOLEAN btm_dev_is_up_past_reset();
const UINT8* btm_local_features();
UINT8 btm_local_hci_version();
const UINT8* btm_local_bd_addr();
const UINT8* btm_local_dev_class();
const char* btm_local_name();
const UINT8* btm_connecting_bda(DEV_CLASS dc_out);
void btm_set_connecting_bda(const BD_ADDR bda, const DEV_CLASS dc);
BOOLEAN btm_sec_l2cap_link_hci_conn_req(const BD_ADDR bda);
BOOLEAN l2cu_allocate_lcb_for_bonding(const BD_ADDR bda);
BOOLEAN l2cu_create_conn_for_bonding(const BD_ADDR bda);
void l2cu_release_lcb_of(const BD_ADDR bda);
void l2cu_update_lcb_4_bonding(const BD_ADDR bda, BOOLEAN is_bonding);
void l2cu_resubmit_pending_sec_req(const BD_ADDR bda);
void l2cu_start_post_bond_timer(UINT16 handle);
void amp_sec_get_new_gamp(const BD_ADDR bda, const UINT8* link_key, UINT8* p_out);
