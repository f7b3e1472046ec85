// The AMP manager's control block, its records and the logical-link state
// machine that drives every channel of the channel interface.
#pragma once

#include <array>
#include <vector>

#include "platform/log/kvl_trace.h"
#include "stack/amp/amp_api.h"
#include "stack/btu/btu.h"

#define AMP_TRACE_LAYER 0x27
#define AMP_TRACE(sev, ...)                                       \
  do {                                                            \
    if (BT_TRACE_ENABLED(amp_cb.trace_level, (sev)))              \
      LogMsg(TRACE_WORD(AMP_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
#define AMP_TRACE_ERROR(...) AMP_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define AMP_TRACE_WARNING(...) AMP_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define AMP_TRACE_API(...) AMP_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define AMP_TRACE_EVENT(...) AMP_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define AMP_TRACE_DEBUG(...) AMP_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

#define BDA_ARGS_AMP(a) \
  (unsigned)(((a)[0] << 24) | ((a)[1] << 16) | ((a)[2] << 8) | (a)[3]), (unsigned)(((a)[4] << 8) | (a)[5])

#define AMP_MAX_RCB 11
#define AMP_MAX_LLCB 10
#define AMP_MAX_CRIT_MAP 16
#define AMP_FIRST_CID 0x0040
#define AMP_A2MP_MTU 670
#define AMP_NO_INDEX 255
#define AMP_LL_DISC_TOUT 11     // seconds a disconnection may take
#define AMP_DISC_TIMED_OUT 0xEEEE
#define AMP_SERVICE_GUARANTEED 0x02  // service type of an extended flow spec

// Logical-link states.
enum : UINT8 {
  AMP_LLCB_NONE = 0,
  AMP_LOG_LINK_WAITING = 1,
  AMP_AMP_CONFIG = 2,
  LOG_LINK_OPERATIONAL = 3,
  LOG_LINK_DISCONNECTING = 4,
  BR_EDR = 5,
  AMP_BR_EDR_CONFIG = 6,
  LOG_LINK_MOVING = 7,
};

// Sub-states of AMP_LOG_LINK_WAITING (the waiting reason).
#define AMP_WAIT_IDLE 0
#define AMP_WAIT_REMOTE_HOST_PAGING 1
#define AMP_WAIT_REMOTE_CONTROLLER_INFO 3
#define AMP_WAIT_REMOTE_CONTROLLER_ASSOC 4
#define AMP_WAIT_SECURITY_VERIFICATION 5
#define AMP_WAIT_PHYSICAL_LINK_CREATION 6

// Sub-states of the configuration states (standard procedure).
#define AMP_WAIT_CONFIG 1        // nothing done yet
#define AMP_CFG_RSP_SENT 2       // the peer's request answered
#define AMP_CFG_REQ_SENT 3       // our request out
#define AMP_CFG_BOTH_SENT 4      // our request out and the peer's answered
#define AMP_CFG_REQ_DONE 5       // our request accepted, the peer's not yet answered

// Events of the logical-link machine (numbers fixed).
enum : UINT16 {
  PEER_CREATE_CHAN_REQ = 10,
  PEER_CONN_REQ = 11,
  PEER_CONF_REQ = 12,
  PEER_CONF_RESP = 13,
  PEER_DISC_REQ = 14,
  PEER_DISC_CFM = 15,
  PEER_DISC_IND = 16,
  PEER_MOVE_REQ = 17,
  PEER_MOVE_RSP = 18,
  PEER_MOVE_CFM = 19,
  PEER_DATA_IND = 20,
  UL_CONN_REQ = 30,
  UL_CONF_REQ = 31,
  UL_CONF_RESP = 32,
  UL_DISC_REQ = 33,
  UL_DISC_RESP = 34,
  UL_MOVE_REQ = 35,
  UL_DATA_REQ = 37,
  UL_INIT_LL_ENTRY = 38,
  UL_GO_TO_WAIT = 39,
  UL_CREATE_FROM_NONE = 40,
  UL_CREATE_FROM_WAIT = 41,
  UL__BR_EDR_FROM_NONE = 42,
  UL__BR_EDR_FROM_WAIT = 43,
  UL_SECUR_RES = 44,
  UL__FROM_WAIT_ON_AMP_MGR_ABSENT = 45,
  UL__SEND_AMP_INFO_ASSOC_REQ = 46,
  UL__TRY_TO_MOVE_TO_AMP = 47,
  UL__PSM_DEREGISTER = 48,
  HCI_LOG_LINK_STAT = 50,
  HCI_LOG_LINK_COMPL = 51,
  HCI_DISC_LOG_LINK_STAT = 52,
  HCI_DISC_LOG_LINK_COMPL = 53,
  HCI_LOG_LINK_CANCEL_COMPL = 54,
  HCI_DISC_LOG_LINK_AFTER_MOVE_STAT = 55,
  HCI_DISC_LOG_LINK_AFTER_MOVE_COMPL = 56,
  HCI_FLOW_SPEC_MODIF_STAT = 57,
  HCI_FLOW_SPEC_MODIF_COMPLETE = 58,
  LOG_LINK_TIMEOUT = 60,
  DISCON_AFTER_RELEASE_TIMEOUT = 61,
};

// Results of the machine.
#define AMP_SM_OK 0
#define AMP_SM_BAD_STATE 1
#define AMP_SM_REFUSED 2
#define AMP_SM_NO_PAIR 3
#define AMP_SM_NOT_IN_SUBST 4
#define AMP_SM_NOT_IN_STATE 5
#define AMP_SM_ERROR 6

// Logical-link timer types.
#define BTU_TTYPE_AMP_LL 94
#define BTU_TTYPE_AMP_LL_MOVE 95
#define BTU_TTYPE_AMP_LL_OLD_LEG 96

struct tAMP_PLCB;

struct tAMP_RCB {
  UINT8 in_use;
  UINT16 psm;
  tAMP_CRITERIA criteria;
  tAMP_APPL_INFO cb_info;
};

struct tAMP_LLCB {
  UINT8 in_use;
  UINT8 initiator;
  UINT8 state;
  UINT8 subst;
  UINT16 cid;
  BD_ADDR bd_addr;
  tSDP_UUID_VALUE uuid;
  tAMP_RCB* p_rcb;
  UINT8 ll_valid;
  UINT8 ll_status;
  UINT16 ll_handle;
  tAMP_PLCB* p_pl;  // physical link carrying the channel (null: BR/EDR)
  UINT8 ctrl_id;
  tAMP_CRITERIA criteria;
  tL2CAP_CHNL_CFG own_cfg;
  tL2CAP_CHNL_CFG peer_cfg;
  UINT8 disc_rsp_owed;
  UINT8 disc_cfm_owed;
  UINT8 disc_ind_owed;
  UINT8 cnf_needed;
  UINT8 logical_link_disced;
  UINT8 sign_disc;
  UINT16 disc_result;
  tGKI_TIMER_ENTRY ll_timer;
  UINT16 move_rsp_result;
  UINT8 create_status;
  tGKI_TIMER_ENTRY move_timer;
  UINT16 i_lc, i_rh, i_rc;
  UINT8 move_ll_valid;
  UINT8 move_ll_status;
  UINT16 move_ll_handle;
  tAMP_PLCB* p_pl_move;
  UINT8 move_ctrl_id;
  UINT8 move_tries;
  UINT16 move_rsp_sent;
  UINT16 psm;
  BUFFER_Q tx_queue;
  UINT8 config_kind;
  UINT8 std_config;
  UINT8 move_back_hint;
  UINT8 be_counted;  // the current leg is counted among its link's best-effort channels
  UINT8 move_be_counted;  // the same for the new leg of a move
  UINT8 move_pl_lost;     // the new leg's physical link went during the move (p_pl_move cleared)
  UINT8 cfm_rsp_awaited;  // our move confirmation is not answered yet: L2CAP is still moving
  UINT8 move_req_owed;    // a move asked for meanwhile, made once the answer is in
};

struct tAMP_CRIT_MAP_ENTRY {
  UINT8 in_use;
  BD_ADDR bd_addr;
  tSDP_UUID_VALUE uuid;
  tAMP_CRITERIA criteria;
};

// What HCI Read Local AMP Info gives (and a Get Info Response carries).
struct tAMP_CTRLR_INFO {
  UINT32 total_bw;
  UINT32 max_guar_bw;
  UINT32 min_latency;
  UINT16 pal_cap;
  UINT16 max_assoc_len;
  UINT32 max_pdu_size;
  UINT32 max_flush_to;
  UINT32 be_flush_to;
  UINT8 ctrlr_type;  // 1 802.11, 2 ECMA
  UINT8 amp_status;  // 0: powered down
};

#define AMP_LC_KNOWN 1
#define AMP_LC_IN_USE 2
#define AMP_MAX_ASSOC_LEN 672

// A timer guarding one outstanding A2MP request: msg_id is the request's
// identifier, 0 when none is outstanding.
struct tAMP_REQ_TIMER {
  tGKI_TIMER_ENTRY tle;
  UINT8 msg_id;
};

// Physical-link states and sub-states.
enum : UINT8 {
  AMP_PL_IDLE = 0,
  AMP_PL_CREATING = 1,
  AMP_PL_ACCEPTING = 2,
  AMP_PL_OPERATING = 3,
  AMP_PL_DISCONNECTING = 4,
};
enum : UINT8 {
  AMP_PL_WAIT_CR_PHYS_L_STAT = 1,
  AMP_PL_WAIT_WRITE_REM_ASSOC_COMPL = 2,
  AMP_PL_WAIT_CHANN_SELECT_EVT = 3,
  AMP_PL_WAIT_READ_LOCAL_ASSOC = 4,
  AMP_PL_WAIT_CREATE_PHYS_L_COMPL = 5,
  AMP_PL_WAIT_ACCEPT_PHYS_L_STAT = 11,
  AMP_PL_ACC_WAIT_WRITE_REM_ASSOC_COMPL = 12,
  AMP_PL_WAIT_ACCEPT_PHYS_L_COMPL = 13,
  AMP_PL_DISCONN_FROM_OPERAT = 21,
  AMP_PL_DISCONN_FROM_CONN = 22,
  AMP_PL_DISCONN_TO_ACCEPT = 23,
};
// Physical-link events (numbers fixed).
enum : UINT16 {
  AMP_PL_UL_CREATE_REQ = 20,
  AMP_PL_UL_DISCON_REQ = 21,
  AMP_PL_UL_DISCON_TO_ACCEPT = 22,
  AMP_PL_UL_DISCON_DEAD_RH = 23,
  AMP_PL_UL_CREATE_FAIL = 24,
  AMP_PL_PEER_CREATE_REQ = 30,
  AMP_PL_HCI_CREATE_STAT = 40,
  AMP_PL_HCI_WRITE_ASSOC_COMPL = 41,
  AMP_PL_HCI_CHANNEL_SELECT = 42,
  AMP_PL_HCI_READ_ASSOC_COMPL = 43,
  AMP_PL_HCI_PHYS_LINK_COMPL = 44,
  AMP_PL_HCI_ACCEPT_STAT = 45,
  AMP_PL_HCI_DISCON_STAT = 46,
  AMP_PL_HCI_DISCON_COMPL = 47,
  AMP_PL_TIMEOUT = 50,
  AMP_PL_ACCEPT_AGAIN = 70,
};
#define BTU_TTYPE_AMP_PL_REQ 88     // Create / Disconnect Physical Link Request outstanding
#define BTU_TTYPE_AMP_PL 92         // creation, acceptance (8 s) and disconnection (2 s)
#define BTU_TTYPE_AMP_PL_INACT 93   // inactivity: 30 s after coming up, 20 s after the last channel
#define AMP_PL_CREATE_TOUT 8
#define AMP_PL_DISC_TOUT 2
#define AMP_PL_INACT_LONG_TOUT 30
#define AMP_PL_INACT_SHORT_TOUT 20

// The physical link between the local controller and one peer controller.
struct tAMP_PLCB {
  UINT8 in_use;
  UINT8 state;
  UINT8 subst;
  UINT8 initiator;
  UINT8 create_rsp_sent;
  UINT8 peer_disc;
  UINT8 hci_disc_sent;
  UINT16 i_lc;
  UINT8 amp_idx;
  BD_ADDR bd_addr;
  UINT16 i_rh;
  UINT8 rc_id;
  UINT16 i_rc;
  tAMP_REQ_TIMER create_req;
  tAMP_REQ_TIMER disc_req;
  UINT8 handle;
  UINT8 num_llcbs;
  tGKI_TIMER_ENTRY pl_timer;
  UINT8 key_type;
  UINT8 key_len;
  UINT8 bt_key_type;
  std::array<UINT8, 32> key;  // wiped on release
  UINT16 assoc_len;
  UINT16 assoc_off;
  std::vector<UINT8> assoc_buf;  // empty when none
  UINT16 num_be_chans;
  UINT8 be_ll_valid;
  UINT8 be_ll_status;
  UINT16 be_ll_handle;
  tAMP_LLCB* be_modif_llcb;
};

struct tAMP_LCCB;
#define AMP_LC_MAX_WAITERS 4
struct tAMP_LC_WAITER {
  UINT8 id;  // the request's identifier
  UINT16 i_rh;
};
// A timer of the local controller: its purpose and the controller.
#define BTU_TTYPE_AMP_LC 90
#define AMP_LC_TOUT_INFO 1
#define AMP_LC_TOUT_ASSOC 2
#define AMP_LC_TOUT_POWER 3
#define AMP_LC_READ_TOUT 8  // seconds a read of the controller may take
struct tAMP_LC_TIMER {
  tGKI_TIMER_ENTRY tle;
  UINT8 purpose;
  tAMP_LCCB* p_lc;
};

// The local AMP controller (the parts its arrival, resets and reads use;
// its physical link and the peers' waiting requests join it with A2MP).
struct tAMP_LCCB {
  UINT8 in_use;
  UINT8 state;
  UINT8 lc_id;
  UINT8 amp_idx;
  UINT8 counted;
  UINT8 first_add;
  UINT8 hci_info_valid;
  tAMP_CTRLR_INFO info;
  UINT8 info_pending;
  UINT8 assoc_pending;
  UINT8 assoc_failed;  // the last read of the local assoc failed
  UINT8 radio_on;
  tAMP_LLCB* be_modif_llcb;  // the channel with a best-effort flow-spec change outstanding
  UINT16 assoc_len;
  std::vector<UINT8> assoc_buf;  // the local assoc being read
  // Peers' Get Info and Get AMP Assoc Requests waiting for a read, one
  // slot per host index (identifier 0: none).
  std::array<tAMP_LC_WAITER, AMP_LC_MAX_WAITERS> info_waiters;
  std::array<tAMP_LC_WAITER, AMP_LC_MAX_WAITERS> assoc_waiters;
  tAMP_LC_TIMER info_timer;
  tAMP_LC_TIMER assoc_timer;
  tAMP_PLCB pl;  // the controller's only physical link
  UINT8 held_id;               // identifier of a peer's create-channel request held for the link
  tAMP_LLCB* held_connect;     // its channel, null when none is held
  tAMP_LLCB* held_move;        // a channel the peer asks to move here, waiting for the link
  UINT8 last_pl_handle;
  UINT8 cur_num_phs_lnks;
};

#define AMP_MAX_REMOTE_HOSTS 4
#define AMP_MAX_REMOTE_CTRLRS 2
#define AMP_NO_RH 0xFFFF
#define BTU_TTYPE_AMP_RH_REQ 86  // Discover Request / Change Notify outstanding
#define BTU_TTYPE_AMP_RC_REQ 87  // Get Info / Get AMP Assoc Request outstanding
#define AMP_REQ_TOUT 20          // seconds a request waits for its response

// A remote AMP controller of a host.
struct tAMP_RCCB {
  UINT8 in_use;
  UINT8 state;  // 1 Get Info sent, 2 information received, 3 Get AMP Assoc sent, 4 assoc received, 5 unusable
  UINT16 i_rh;
  tAMP_REQ_TIMER info_req;
  tAMP_REQ_TIMER assoc_req;
  UINT8 rc_id;
  UINT8 type;
  UINT8 status;
  UINT8 info_valid;
  UINT32 total_bw;
  UINT32 max_guar_bw;
  UINT32 min_latency;
  UINT16 pal_caps;
  UINT16 max_assoc_len;
  UINT16 assoc_len;
  std::vector<UINT8> assoc_buf;  // empty when none is stored
  UINT8 as_run;
  std::array<UINT32, 10> as_count;
  UINT16 as_ind;
  UINT32 as_secs;
  tAMP_REQ_TIMER as_timer;  // its msg_id is as_pause
  UINT32 as_pause_bytes;
};

// A remote host: a peer whose AMP manager talks A2MP with this one.
struct tAMP_RHCB {
  UINT8 in_use;
  UINT8 sign_state;  // 1 channel connected, 2 Discover Response stored, 3 Discover Request before the channel
  UINT8 next_id;     // last identifier used for a request
  UINT16 peer_mtu;
  UINT16 peer_ext_feat;
  BD_ADDR bd_addr;
  UINT8 discov_rcvd;
  tAMP_REQ_TIMER discov_req;
  tAMP_REQ_TIMER change_req;
  UINT8 num_rc;
  std::array<tAMP_RCCB, AMP_MAX_REMOTE_CTRLRS> rc;
  UINT8 br_as_run;
  std::array<UINT32, 7> br_as_count;
  UINT16 br_as_ind;
  tAMP_REQ_TIMER br_as_timer;  // its msg_id is the threshold-reached flag
};

// The parts of the control block the channel interface uses; the remote
// hosts and physical links join it with A2MP.
struct tAMP_CB {
  UINT16 a2mp_mtu;
  UINT16 ext_feat_mask;
  UINT8 lcs_num;
  tL2CAP_UPPER_CBACKS l2c_appl;
  std::array<tAMP_RCB, AMP_MAX_RCB> rcb;
  std::array<tAMP_LLCB, AMP_MAX_LLCB> llcb;
  UINT16 num_br_edr_chans;
  UINT8 trace_level;
  UINT32 notif_mask;
  tAMP_STATUS_CBACK* status_cback;
  std::array<tAMP_CRIT_MAP_ENTRY, AMP_MAX_CRIT_MAP> crit_map;
  UINT32 threshold_on_br_edr;
  UINT32 threshold_on_amp;
  UINT8 next_flow_spec_id;  // last guaranteed flow-spec identifier given
  UINT8 num_rh;  // hosts in use
  std::array<tAMP_RHCB, AMP_MAX_REMOTE_HOSTS> rh;
};

extern tAMP_CB amp_cb;
extern tAMP_LCCB amp_lc;  // the one local controller

BOOLEAN amp_save_static_ctrlr_info(tAMP_CTRLR_INFO* p_info, const UINT8* p_params);

// The registration whose connect request is in L2CAP right now: L2CAP
// reports a channel it refuses at once before its CID is returned, so
// before the channel has a block.
struct tAMP_CONNECTING {
  tAMP_RCB* p_rcb;
  BOOLEAN refused;
};
extern tAMP_CONNECTING amp_connecting;

void amp_init();
void amp_manager_timeout(tGKI_TIMER_ENTRY* p_tle);

// Records.
tAMP_RCB* amp_allocate_rcb(UINT16 psm);
void amp_deallocate_rcb(tAMP_RCB* p_rcb);
tAMP_RCB* amp_find_rcb_by_psm(UINT16 psm);
tAMP_LLCB* amp_allocate_llcb(UINT16 cid, UINT16 psm);
void amp_deallocate_llcb(UINT16 cid);
tAMP_LLCB* amp_find_llcb_by_cid(UINT16 cid);
tAMP_CRIT_MAP_ENTRY* amp_find_crit_map_entry_by_uuid(const BD_ADDR bd_addr, const tSDP_UUID_VALUE& uuid);
bool amp_uuid_equal(const tSDP_UUID_VALUE& a, const tSDP_UUID_VALUE& b);
const tSDP_UUID_VALUE& amp_default_uuid();

// Channel release: both flags set, then what is owed is delivered.
void amp_go_to_full_disconn(tAMP_LLCB* p_llcb);
void amp_deallocate_llcb_on_full_disconn(UINT16 cid);

// Data of the start events.
struct tAMP_CONN_DESCR {
  const UINT8* bd_addr;
  UINT16 psm;
  tAMP_CRITERIA criteria;
  const tSDP_UUID_VALUE* uuid;
  UINT8 id;
};

UINT16 amp_ll_sm_exec(tAMP_LLCB* p_llcb, UINT16 event, void* p_data);
const char* amp_ll_evt_name(UINT16 event);
// The log name of a configuration sub-state.
const char* amp_ll_configuration_subst(UINT8 subst);

// Remote hosts and their controllers.
UINT16 amp_find_rhcb_free();
// A record's index in its table (the controller's in amp_lc, the physical
// link's in its controller, the remote controller's in its host); 0xFFFF
// for a null reference or one outside the table.
UINT16 amp_get_lc_ind(const tAMP_LCCB* p_lc);
UINT16 amp_get_pl_ind(const tAMP_LCCB* p_lc, const tAMP_PLCB* p_pl);
UINT16 amp_get_rh_ind(const tAMP_RHCB* p_rh);
UINT16 amp_get_rc_ind(const tAMP_RHCB* p_rh, const tAMP_RCCB* p_rc);
UINT16 amp_get_llcb_ind(const tAMP_LLCB* p_llcb);
UINT16 amp_add_rh(const BD_ADDR bd_addr);
UINT16 amp_find_i_rh_by_bd_addr(const BD_ADDR bd_addr);
tAMP_RHCB* amp_find_p_rh_by_bd_addr(const BD_ADDR bd_addr);
// Criteria as the host's automatic switch leaves them: without the switch
// bit once the host's BR/EDR switch has fired (its threshold reached).
tAMP_CRITERIA amp_effective_criteria(const tAMP_RHCB* p_rh, tAMP_CRITERIA criteria);
tAMP_RCCB* amp_find_rc_by_rh_rc_id(UINT16 i_rh, UINT8 rc_id);
// The controller index whose Get Info (Get AMP Assoc) Request carries the
// identifier; AMP_NO_INDEX when none does.
UINT8 amp_match_get_info_msg_id(UINT16 i_rh, UINT8 msg_id);
UINT8 amp_match_get_amp_assoc_msg_id(UINT16 i_rh, UINT8 msg_id);
// The identifier of the next request to the host: 1-255, never 0.
UINT8 amp_next_msg_id(tAMP_RHCB* p_rh);

// Remote hosts: storing what their A2MP messages carry, removing them,
// Change Notify both ways and the channels a usable pair takes up.
BOOLEAN amp_remove_rh(const BD_ADDR bd_addr);
BOOLEAN amp_remove_rh_by_ind(UINT16 i_rh);
BOOLEAN amp_save_discover_response(const UINT8* p_data, UINT16 size, UINT16 i_rh, UINT8 mask_words);
BOOLEAN amp_process_discover_request(const UINT8* p_data, UINT16 size, UINT16 i_rh, UINT8 id, UINT8 mask_words);
BOOLEAN amp_save_get_info_response(UINT16 i_rh, UINT16 i_rc, UINT16 size, const UINT8* p_data);
BOOLEAN amp_save_get_assoc_response(tAMP_RCCB* p_rc, UINT16 size, const UINT8* p_data);
BOOLEAN amp_start_rcs_assoc_collect(UINT16 i_rh, UINT16 i_rc);
UINT8 amp_new_best_pair(tAMP_LCCB* p_lc, tAMP_RHCB* p_rh, tAMP_RCCB* p_rc);
void amp_process_change_notify(const UINT8* p_list, UINT16 size, UINT16 i_rh);
void amp_has_change_notify_to_send();
BOOLEAN amp_find_best_amp_ctrlr_pair(tAMP_RHCB* p_rh, UINT8 exclude_rc_id, tAMP_LCCB** pp_lc, tAMP_RCCB** pp_rc);
// Event data of UL__SEND_AMP_INFO_ASSOC_REQ: the controller pair.
struct tAMP_PAIR_IDX {
  UINT16 i_lc, i_rh, i_rc;
};
// A peer's AMP manager stopped answering: its channels or its ACL link go.
void amp_request_acl_disconn(const BD_ADDR bd_addr);
// Waiting channels of a host (or one of its controllers) go on BR/EDR, or
// learn that the peer has no AMP manager.
void amp_use_br_edr_for_all_on_rh_rc(UINT16 i_rh, UINT16 i_rc);
void amp_use_br_edr_for_all_on_rh(UINT16 i_rh);
void amp_amp_mgr_is_absent_on_rh(UINT16 i_rh);
void amp_stop_req_timer(tAMP_REQ_TIMER& t);
// Automatic switching on BR/EDR: a channel's bytes counted towards its
// host (the one-second slots start with the first channel that carries
// the auto-switch bit), and the slot timer's expiry.
#define BTU_TTYPE_AMP_RH_AS 89
#define AMP_BR_EDR_AS_SLOTS 7
void amp_incr_br_edr_auto_sw_cnt(tAMP_LLCB* p_llcb, UINT32 bytes);
void amp_rh_auto_sw_tout(tAMP_RHCB* p_rh);
// Automatic switching on AMP: a channel's bytes counted towards the remote
// controller its physical link goes to (ten one-second slots, started by
// the first channel that carries the auto-switch bit); once more than 8
// seconds were counted and the window holds less than threshold_on_amp,
// the controller's auto-switch channels move to BR/EDR and the controller
// pauses switching for 4 seconds.
#define BTU_TTYPE_AMP_RC_AS 91
#define AMP_AMP_AS_SLOTS 10
#define AMP_AMP_AS_MIN_SECS 8   // seconds counted before the sum is looked at
#define AMP_AMP_AS_PAUSE_TOUT 4
void amp_incr_amp_ctrl_auto_sw_cnt(tAMP_LLCB* p_llcb, UINT32 bytes);
void amp_rc_auto_sw_tout(tAMP_RCCB* p_rc);
void amp_restart_au_timer(tAMP_RHCB* p_rh, tAMP_RCCB* p_rc);

// A2MP over the fixed channel.
void amp_sig_data_ind(const BD_ADDR bd_addr, BT_HDR* p_buf);
void amp_sign_connect_ind(const BD_ADDR bd_addr, BOOLEAN connected, UINT16 reason);
BOOLEAN amp_send_command_reject(UINT8 id, UINT16 reason, UINT16 i_rh);
BOOLEAN amp_send_discov_request(tAMP_RHCB* p_rh, UINT16 mtu, const UINT16* p_mask, UINT8 count);
BOOLEAN amp_send_discov_response(UINT8 id, UINT16 peer_mtu, UINT16 own_mtu, const UINT16* p_mask, UINT8 count,
                                 const BD_ADDR bd_addr);
BOOLEAN amp_send_change_response(UINT8 id, UINT16 i_rh);
BOOLEAN amp_send_get_info_request(UINT16 i_rh, UINT16 i_rc);
BOOLEAN amp_send_get_info_response(UINT8 id, UINT8 lc_id, UINT8 status, const tAMP_CTRLR_INFO* p_info, UINT16 i_rh);
BOOLEAN amp_send_get_amp_assoc_request(UINT16 i_rh, UINT16 i_rc);
BOOLEAN amp_send_get_amp_assoc_response(UINT8 id, UINT8 lc_id, UINT8 status, UINT16 len, const UINT8* p_assoc,
                                        UINT16 i_rh);
BOOLEAN amp_send_create_phys_link_response(UINT8 id, UINT8 lc_id, UINT8 rc_id, UINT8 status, UINT16 i_rh);
BOOLEAN amp_send_disconnect_phys_link_response(UINT8 id, UINT8 lc_id, UINT8 rc_id, UINT8 status, UINT16 i_rh);
// Sends Get Info (code 6) or Get AMP Assoc (code 8) to a remote controller
// and guards it with the controller's request timer.
BOOLEAN amp_prep_get_request(tAMP_RHCB* p_rh, tAMP_RCCB* p_rc, UINT8 code);
// Sends a built message to a host on the fixed channel (traced as sent);
// frees it when L2CAP refuses it.
BOOLEAN amp_sig_send(const BD_ADDR bd_addr, BT_HDR* p_buf, UINT8 code);

// Peers' requests answered by the local controller.
BOOLEAN amp_process_rcvd_get_info_request(UINT8 id, const UINT8* p_data, UINT16 i_rh, UINT16 length);
BOOLEAN amp_process_rcvd_get_amp_assoc_request(UINT8 id, const UINT8* p_data, UINT16 i_rh, UINT16 length);
void amp_send_loc_amp_info_to_remotes(tAMP_LCCB* p_lc, UINT8 status, const tAMP_CTRLR_INFO* p_info);
void amp_send_loc_amp_assoc_to_remotes(tAMP_LCCB* p_lc, BOOLEAN failed);
void amp_lc_get_tout(tAMP_LCCB* p_lc, UINT8 purpose);

// Physical links: the A2MP messages about them, a stored peer assoc that
// may start one, the machine and its timers.
void amp_pl_sig_ind(UINT8 code, UINT8 id, const UINT8* p_data, UINT16 len, UINT16 i_rh);
void amp_pl_assoc_stored(UINT16 i_rh, UINT16 i_rc);
// Data of events 20 and 30.
struct tAMP_PL_DESCR {
  UINT16 i_lc;
  UINT8 rc_id;
  UINT16 i_rh;
};
UINT16 amp_pl_sm_exec(tAMP_PLCB* p_pl, UINT16 event, void* p_data);
const char* amp_pl_state_name(UINT8 state);
const char* amp_pl_subst_name(UINT8 subst);
const char* amp_pl_evt_name(UINT16 event);
tAMP_PLCB* amp_allocate_plcb();
void amp_deallocate_plcb(tAMP_PLCB* p_pl, BOOLEAN count_down);
tAMP_PLCB* amp_find_plcb_by_rh_rc_id(UINT16 i_rh, UINT8 rc_id);
BOOLEAN amp_win_race(UINT16 i_rh);
void amp_pl_timeout(tGKI_TIMER_ENTRY* p_tle);
// A Create or Disconnect Physical Link Request went unanswered.
void amp_pl_req_timeout(tAMP_PLCB* p_pl, tGKI_TIMER_ENTRY* p_tle);
BOOLEAN amp_start_phys_link_creation(UINT16 i_rh, UINT16 i_rc);
// The last channel on the link was released: the short inactivity timer.
void amp_pl_last_chan_released(tAMP_PLCB* p_pl);
// The local assoc read for a physical link (handle not 0): fragments
// collected in the link; event 43 once whole or failed.
BOOLEAN amp_pl_read_local_assoc_resp(UINT8 status, UINT8 handle, UINT16 remaining, const UINT8* p_frag,
                                     UINT16 frag_len);

// Channels on the AMP controller: starting, waiting, the lockstep
// configuration and the logical-link operations.
// Data of PEER_CREATE_CHAN_REQ.
struct tAMP_CREATE_IND {
  const UINT8* bd_addr;
  UINT16 psm;
  UINT8 id;
  UINT8 ctrl_id;
};
// Data of UL_GO_TO_WAIT (with the waiting reason and the pair waited for)
// and UL_CREATE_FROM_NONE (with the local controller and link indexes).
struct tAMP_START_DESCR {
  tAMP_CONN_DESCR conn;
  UINT8 subst;
  UINT16 i_lc;
  UINT16 i_pl;
  tAMP_PAIR_IDX pair;
};
// A channel this side opened goes through the BR/EDR configuration.
void amp_sm_start_on_br_edr(tAMP_LLCB* p_llcb);
// After a standard configuration: the stored modes are those L2CAP
// settled on, and a channel in basic mode takes criteria 0. TRUE when a
// mode was corrected.
BOOLEAN amp_sm_proc_final_cfg(tAMP_LLCB* p_llcb);
// AMP_ChangeConnCriteria's drop of a channel on the AMP controller being
// configured: the user hears the disconnection and L2CAP disconnects it;
// its logical link goes with its release.
void amp_sm_drop_on_amp(tAMP_LLCB* p_llcb);
// A move onto AMP still preparing (sub-states 1 to 3) is given up: the
// channel stays on BR/EDR.
void amp_sm_abandon_move_to_amp(tAMP_LLCB* p_llcb);
UINT16 amp_ll_sm_none_on_amp(tAMP_LLCB* p_llcb, UINT16 event, void* p_data);
UINT16 amp_ll_sm_waiting(tAMP_LLCB* p_llcb, UINT16 event, void* p_data);
UINT16 amp_ll_config_on_amp(tAMP_LLCB* p_llcb, UINT16 event, void* p_data);
void amp_use_br_edr_for_one(tAMP_LLCB* p_llcb);
UINT16 amp_set_conn_descr_in_llcb(UINT8 subst, UINT16 psm, tAMP_CRITERIA criteria, const BD_ADDR bd_addr,
                                  const tL2CAP_ERTM_PARAMS* p_ertm, const tSDP_UUID_VALUE& uuid,
                                  const tAMP_PAIR_IDX& pair);
UINT16 amp_start_l2cap_connect(tAMP_PLCB* p_pl, UINT16 psm, const BD_ADDR bd_addr, const tL2CAP_ERTM_PARAMS* p_ertm,
                               tAMP_CRITERIA criteria, const tSDP_UUID_VALUE& uuid);
// A physical link came up: its waiting channels are created on it and a
// held create-channel request goes on. The number started.
UINT16 amp_start_l2cap_conn_for_pl(tAMP_PLCB* p_pl);
// The peer's assoc is in: channels waiting on the pair have their security
// checked, then ask for the link.
void amp_start_security_for_waiting(UINT16 i_rh, UINT16 i_rc);
// Results: 0 failed, 1 done without a command, 2 command sent, 3 wait for a
// creation under way.
UINT8 amp_sm_start_log_link_oper(tAMP_LLCB* p_llcb, UINT8 oper);
UINT8 amp_flow_spec_mod_for_be_log_chan_is_req(tAMP_LLCB* p_llcb, UINT8 oper);
UINT8 amp_sm_hci_log_link_oper(UINT8 oper, tAMP_LLCB* p_llcb);
BOOLEAN amp_save_bell_handle(tAMP_LLCB* p_llcb, BOOLEAN is_move);
// Data of UL_MOVE_REQ: the local and remote controller ids to move to (0
// and 0: BR/EDR).
struct tAMP_MOVE_TARGET {
  UINT8 lc_id;
  UINT8 rc_id;
};
UINT16 amp_sm_move_req(tAMP_LLCB* p_llcb, const tAMP_MOVE_TARGET* p_target);
// Where a channel could move: from AMP to BR/EDR (both ids 0) unless it is
// AMP only; from BR/EDR to the best pair towards its host unless it is
// BR/EDR only. FALSE in any other state or without a pair.
BOOLEAN amp_find_pair_to_move_to(UINT16 cid, UINT8* p_lc_id, UINT8* p_rc_id);
// This side's move of a channel to the other controller.
#define AMP_MOVE_REQ_FAILED 0
#define AMP_MOVE_REQ_STARTED 1  // or already under way
#define AMP_MOVE_REQ_SAME_CTRLR 2
UINT8 amp_chan_move_req(UINT16 cid);
// TRUE when L2CAP still waits for the peer's answer to this side's last
// move confirmation: a move request sent now would be lost in it, so the
// move is owed and made with that answer.
BOOLEAN amp_sm_hold_move_for_cfm_rsp(tAMP_LLCB* p_llcb);
// The peer's Move Channel Response (is_rsp) or Confirmation with its result.
void amp_chan_move_resp_conf(UINT16 lcid, UINT16 result, BOOLEAN is_rsp);
// The peer's Move Channel Request (new controller id) and the moving state.
void amp_sm_move_ind(tAMP_LLCB* p_llcb, UINT8 new_id);
// The peer's Move Channel Request met this side's own, already sent: TRUE
// when this side wins (the peer's is refused and ours goes on); FALSE
// otherwise, with our move dropped when we lose.
BOOLEAN amp_sm_move_collision(tAMP_LLCB* p_llcb);
// Whether the local address is greater than the peer's (most significant
// byte first): who wins when both sides start the same procedure.
BOOLEAN amp_local_addr_greater(const BD_ADDR peer);
// This side decides to move a channel on BR/EDR to the AMP controller:
// TRUE when a move was started.
BOOLEAN amp_sm_try_move_to_amp(tAMP_LLCB* p_llcb);
// Whether channels with the automatic-switch bit move to AMP once their
// host's BR/EDR traffic reaches the threshold (on unless the test console
// turns it off).
extern bool amp_auto_switch_moves;
// A configuration in enhanced-retransmission or streaming mode without an
// extended flow spec gets the best-effort one (kept off the air on BR/EDR,
// used when the channel moves to the AMP controller).
void amp_give_be_flow_spec(tL2CAP_CHNL_CFG& c);
// The options present in src (MTU, QoS, flush time-out, FCR, FCS) written
// into dst: a reconfiguration on AMP keeps the rest, its flow specs.
void amp_write_present_options(tL2CAP_CHNL_CFG& dst, const tL2CAP_CHNL_CFG& src);
// Channels moving onto a link that came up go on: those that waited for
// its creation send their move request, a peer's move held for it is
// answered.
void amp_sm_moves_on_link_up(tAMP_PLCB* p_pl);
UINT16 amp_ll_sm_log_link_move(tAMP_LLCB* p_llcb, UINT16 event, void* p_data);
// A channel's logical link on AMP is gone (the Disconnection Logical Link
// Complete event: status, handle, reason): it moves to BR/EDR, and back
// once there when the reason is 0xFF (the controller's hint).
UINT16 amp_sm_log_link_lost(tAMP_LLCB* p_llcb, const UINT8* p_evt);
// The link's operating channels move to BR/EDR (an AMP-only one, which
// cannot, is disconnected); with hint they come back once there. The
// number of the link's channels then moving.
UINT16 amp_move_ll_from_pl(tAMP_PLCB* p_pl, BOOLEAN hint);
// The new leg of a channel moving onto AMP lost its physical link
// (pl_gone; the record is being released) or its logical link: the move
// ends as when that logical link fails, without waiting for the time-out
// (the acceptor answers 4 at once, the initiator confirms unconfirmed once
// the peer's final answer is in, a positive answer already sent is
// confirmed without the channel leaving its leg).
void amp_sm_move_leg_lost(tAMP_LLCB* p_llcb, BOOLEAN pl_gone);
// A channel disconnected in the middle of a move: the move ends and what
// the new leg took is given back (its logical link, or the best-effort
// count it holds while that link is being made, and its place on the
// physical link), so that no later channel waits for a link nobody makes.
// The channel is left in the state of the leg it is on.
void amp_sm_move_ended_by_disc(tAMP_LLCB* p_llcb);
// A channel back on BR/EDR with the controller's hint moves to AMP again;
// this side's own move waits for the peer's answer to its confirmation.
void amp_sm_move_back_on_hint(tAMP_LLCB* p_llcb);
// The next guaranteed flow-spec identifier: 2..254, then 2 again.
UINT8 amp_next_flow_spec_id();
