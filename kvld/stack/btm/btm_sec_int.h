// Inside the security manager: procedure and pairing states, the delayed
// multiplexer request, and the functions its parts share (its records are
// btm_cb.sec, stack/btm/btm_int.h).
#pragma once

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_hci_entry.h"

// sec_state of a device record.
#define BTM_SEC_STATE_AUTHENTICATING 1
#define BTM_SEC_STATE_ENCRYPTING 2
#define BTM_SEC_STATE_GETTING_NAME 3
#define BTM_SEC_STATE_AUTHORIZING 4
#define BTM_SEC_STATE_DISCONNECTING 6
#define BTM_SEC_STATE_DELAY_FOR_ENC 7

// sm4 bits beside those of the device records.
#define BTM_SM4_RETRY 0x02
#define BTM_SM4_UPGRADE 0x04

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
// The peer's IO capability response held values outside their ranges: the
// pairing's next step is refused and the pairing ends.
#define BTM_PAIR_FLAGS_BAD_PEER_IO 0x40

#define BTM_SEC_TIMEOUT_VALUE 35
#define BTM_SEC_DEF_MIN_ENC_KEY_SIZE 7
#define BTM_SEC_MAX_COLLISION_DELAY 500  // ticks
#define BTM_MAX_RMT_NAME_CALLBACKS 2

// Log lines of the security manager, at the device manager's trace level.
#define BTM_TRACE_ERROR(...) BTM_LOG(TRACE_TYPE_ERROR, __VA_ARGS__)
#define BTM_TRACE_WARNING(...) BTM_LOG(TRACE_TYPE_WARNING, __VA_ARGS__)
#define BTM_TRACE_API(...) BTM_LOG(TRACE_TYPE_API, __VA_ARGS__)
#define BTM_TRACE_EVENT(...) BTM_LOG(TRACE_TYPE_EVENT, __VA_ARGS__)
#define BTM_TRACE_DEBUG(...) BTM_LOG(TRACE_TYPE_DEBUG, __VA_ARGS__)

// Shared inside the security manager.
tBTM_STATUS btm_sec_execute_procedure(tBTM_SEC_DEV_REC* p_dev_rec);
void btm_sec_dev_rec_cback_event(tBTM_SEC_DEV_REC* p_dev_rec, UINT8 res);
void btm_sec_check_upgrade(tBTM_SEC_DEV_REC* p_dev_rec, BOOLEAN is_originator);
void btm_sec_check_pending_reqs();
// Takes up a held IO capability exchange (btm_ssp) once no pairing runs
// and no own authentication waits for one; forget drops it.
void btm_sec_serve_held_io();
void btm_sec_forget_held_io();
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
// Refused links and the encryption key size (btm_sec_link.cc).
UINT8 btm_sec_min_enc_key_size_setting();
void btm_sec_refuse_link(tBTM_SEC_DEV_REC* p_dev_rec);
void btm_sec_read_enc_key_size(tBTM_SEC_DEV_REC* p_dev_rec);
// The rest of an encryption change once the link's key is known.
void btm_sec_encryption_done(tBTM_SEC_DEV_REC* p_dev_rec, UINT8 status);

// L2CAP (stack/l2cap/l2c_utils.cc, l2c_link.cc) and the AMP manager
// (stack/amp/amp_sec.cc).
BOOLEAN l2c_link_hci_conn_req(const BD_ADDR bda);
BOOLEAN l2cu_allocate_lcb_for_bonding(const BD_ADDR bda);
BOOLEAN l2cu_create_conn_for_bonding(const BD_ADDR bda);
void l2cu_release_lcb_of(const BD_ADDR bda);
void l2cu_update_lcb_4_bonding(const BD_ADDR bda, BOOLEAN is_bonding);
void l2cu_resubmit_pending_sec_req(const BD_ADDR bda);
BOOLEAN l2cu_start_post_bond_timer(UINT16 handle);
void amp_sec_get_new_gamp(const BD_ADDR bda, const UINT8* link_key, UINT8* p_out);
