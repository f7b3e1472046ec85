// The device manager's one control record, btm_cb, with every sub-record
// in its order, and the device manager's internal entry points.
#pragma once

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btm/btm_sec_cback.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcimsgs.h"

// ---- Status numbers --------------------------------------------------------
#define BTM_SUCCESS 0
// The request is under way and its outcome comes later, usually through the caller's callback.
// BTM_SUCCESS, by contrast, means nothing more is to follow.
#define BTM_CMD_STARTED 1
#define BTM_BUSY 2
#define BTM_NO_RESOURCES 3
#define BTM_MODE_UNSUPPORTED 4
// A parameter was out of range. The inquiry and scan calls return this without sending a command.
#define BTM_ILLEGAL_VALUE 5
#define BTM_WRONG_MODE 6
#define BTM_UNKNOWN_ADDR 7
#define BTM_DEVICE_TIMEOUT 8
#define BTM_FAILED 9
#define BTM_ERR_PROCESSING 10
#define BTM_NOT_AUTHORIZED 11
#define BTM_DEV_RESET 12
#define BTM_CMD_STORED 13
// The numbering has gaps (14 and 16 are not defined here), so these values do not suit a densely
// packed table.
#define BTM_DELAY_CHECK 15
#define BTM_SUCCESS_NO_SECURITY 17
// The device manager's own numbers. HCI status codes are a separate set, which is why the result
// records below carry an hci_status next to the status.
typedef UINT8 tBTM_STATUS;

// Log lines of the device manager: "level above n" is severity n.
#define BTM_LOG(sev, ...)                                          \
  do {                                                             \
    if (BT_TRACE_ENABLED(btm_cb.trace_level, (sev)))               \
      LogMsg(TRACE_WORD(8, 0, (sev)), __VA_ARGS__);                \
  } while (0)

#define BTM_MAX_LOC_BD_NAME_LEN 248
#define BTM_MAX_REM_BD_NAME_LEN 248
// One byte more than the 248 a controller may send: a name of full length arrives without a
// terminator and still has to end in one here.
typedef char tBTM_BD_NAME[BTM_MAX_REM_BD_NAME_LEN + 1];

// Sizes both acl_db and pm_mode_db, so changing it resizes the link table and the power-mode table
// together.
#define MAX_L2CAP_LINKS 4
#define BTM_MAX_SCN 31
#define BTM_MAX_SCO_LINKS 2
// Once all 40 entries are used, a new device replaces the one with the lowest time_of_resp.
#define BTM_INQ_DB_SIZE 40
#define BTM_SEC_MAX_DEVICE_RECORDS 100
#define BTM_SEC_MAX_SERVICE_RECORDS 24
#define BTM_PM_MAX_CLIENTS 3
#define BTM_MAX_VSE_CALLBACKS 3
#define BTM_EIR_MAX_SERVICES 46
// 32-bit words needed for one bit per service: 46 services need 2 words (64 bits). Raising
// BTM_EIR_MAX_SERVICES above 64 needs a third.
#define BTM_EIR_SERVICE_ARRAY_SIZE 2

// The callback typedefs in this header name function types, not pointers, so members and
// parameters are declared with a * of their own.
typedef void(tBTM_DEV_STATUS_CB)(UINT8 status);
typedef void(tBTM_VS_EVT_CB)(UINT8 len, UINT8* p);

// Vendor-command completion record handed to a vendor-command callback.
struct tBTM_VSC_CMPL {
  UINT16 opcode;
  UINT16 param_len;
  UINT8* p_param_buf;  // status first
};

// ---- Local device control (devcb) -------------------------------------------
struct tBTM_VERSION_INFO {
  UINT8 hci_version;
  UINT16 hci_revision;
  UINT8 lmp_version;
  UINT16 manufacturer;
  UINT16 lmp_subversion;
};

struct tBTM_ROLE_SWITCH_CMPL {
  UINT8 hci_status;
  UINT8 role;
  BD_ADDR remote_bd_addr;
};

struct tBTM_CHANGE_KEY_CMPL {
  UINT8 hci_status;
  BD_ADDR remote_bd_addr;
};

// The local AMP controller as the device manager follows it.
#define BTM_AMP_STATE_NOT_ADDED 0
// The state values skip 2.
#define BTM_AMP_STATE_RESETTING 1
#define BTM_AMP_STATE_READING_INFO 3
#define BTM_AMP_STATE_READY 4
#define BTM_AMP_RETRIES 5
struct tBTM_AMP_CTRLR {
  INT8 index;  // the timer's parameter
  tGKI_TIMER_ENTRY timer_entry;
  UINT8 state;
  UINT8 retry_count;
  UINT8 present;
  UINT8 enabled;
};

// Told of the Wi-Fi channel the AMP controller uses (active 1), or that
// the AMP physical link went (0, 0).
typedef void(tBTM_WIFI_CHAN_CB)(UINT8 channel, UINT8 active);

// Most requests here pair a timer with a single callback pointer. There is one such pair per kind
// of request, not per link, so just one requester of each kind can be remembered at a time.
struct tBTM_DEVCB {
  tBTM_DEV_STATUS_CB* p_dev_status_cb;
  tBTM_VS_EVT_CB* p_vend_spec_cb[BTM_MAX_VSE_CALLBACKS];
  tBTM_CMPL_CB* p_stored_link_key_cmpl_cb;
  tGKI_TIMER_ENTRY reset_timer;
  tBTM_CMPL_CB* p_reset_cmpl_cb;
  tGKI_TIMER_ENTRY rln_timer;
  tBTM_CMPL_CB* p_rln_cmpl_cb;
  tGKI_TIMER_ENTRY rlinkp_timer;
  tBTM_CMPL_CB* p_rlinkp_cmpl_cb;
  tGKI_TIMER_ENTRY rssi_timer;
  tBTM_CMPL_CB* p_rssi_cmpl_cb;
  tGKI_TIMER_ENTRY lnk_quality_timer;
  tBTM_CMPL_CB* p_lnk_qual_cmpl_cb;
  tGKI_TIMER_ENTRY txpwer_timer;
  tBTM_CMPL_CB* p_txpwer_cmpl_cb;
  tGKI_TIMER_ENTRY qossu_timer;
  tBTM_CMPL_CB* p_qossu_cmpl_cb;
  // One record for the whole device: it can describe a single role switch, whichever link it is
  // on. The key-change record below works the same way.
  tBTM_ROLE_SWITCH_CMPL switch_role_ref_data;
  tBTM_CMPL_CB* p_switch_role_cb;
  tBTM_CHANGE_KEY_CMPL chg_link_key_ref_data;
  tBTM_CMPL_CB* p_chg_link_key_cb;
  BD_ADDR local_addr;
  tBTM_VERSION_INFO local_version;
  // The LMP feature bits, eight per byte. The inquiry code consults byte 3 before it accepts
  // interlaced inquiry scan or results with RSSI.
  UINT8 local_features[8];
  DEV_CLASS dev_class;
  // Compared with BTM_DEV_STATE_READY. At state 4 an inquiry is refused with BTM_WRONG_MODE; at
  // state 2 a scan setting is refused with BTM_DEV_RESET.
  UINT8 state;
  UINT8 retry_count;
  UINT8 loc_io_caps;
  UINT8 loc_oob;
  UINT8 zntv_features[8];
  tBTM_AMP_CTRLR amp_ctrlr;
  UINT8 afh_saved;
  UINT8 afh_saved_first;
  UINT8 afh_saved_last;
  tBTM_WIFI_CHAN_CB* p_wifi_chan_cb;
  UINT16 supported_pkt_types;
  UINT16 supported_sco_pkt_types;
};

#define BTM_DEV_STATE_READY 5

// ---- ACL links ---------------------------------------------------------------
struct tACL_CONN {
  UINT16 hci_handle;
  UINT16 pkt_types_mask;
  UINT16 saved_pkt_types;
  UINT16 clock_offset;
  BD_ADDR remote_addr;
  DEV_CLASS remote_dc;
  // Stored inline with its terminator, so each link row carries 249 bytes for it.
  tBTM_BD_NAME remote_name;
  UINT16 manufacturer;
  UINT16 lmp_subversion;
  UINT16 link_super_tout;
  UINT8 features[8];
  UINT8 lmp_version;
  BOOLEAN in_use;
  UINT8 link_role;
  // Progress of a role switch and, in the next field, of a key change. They are kept apart so that
  // each can be followed by itself, while encrypt_state is shared.
  UINT8 rs_st;
  UINT8 lkey_st;
  UINT8 encrypt_state;
};

// Role-switch and key-change states.
#define BTM_ACL_SWKEY_STATE_IDLE 0
// States 1 to 4 follow the steps of a role switch on an encrypted link: leave the low-power mode,
// turn encryption off, switch, turn encryption on again.
#define BTM_ACL_SWKEY_STATE_MODE_CHANGE 1
#define BTM_ACL_SWKEY_STATE_ENCRYPTION_OFF 2
#define BTM_ACL_SWKEY_STATE_SWITCHING 3
#define BTM_ACL_SWKEY_STATE_ENCRYPTION_ON 4
#define BTM_ACL_SWKEY_STATE_IN_PROGRESS 5
#define BTM_ACL_ENCRYPT_STATE_IDLE 0
#define BTM_ACL_ENCRYPT_STATE_ENCRYPT_OFF 1
#define BTM_ACL_ENCRYPT_STATE_TEMP_FUNC 2
#define BTM_ACL_ENCRYPT_STATE_ENCRYPT_ON 3

#define HCI_ROLE_MASTER 0
#define HCI_ROLE_SLAVE 1
// Lies outside the HCI role values 0 and 1, so it cannot be mistaken for either.
#define BTM_ROLE_UNDEFINED 0xFF

// Busy-level events and their record.
#define BTM_BL_CONN_EVT 0
#define BTM_BL_DISCN_EVT 1
#define BTM_BL_UPDATE_EVT 2
#define BTM_BL_ROLE_CHG_EVT 3
// Each mask is 1 shifted by its event number: BTM_BL_ROLE_CHG_EVT is 3, so its mask is 0x08. A new
// event needs both.
#define BTM_BL_CONN_MASK 0x01
#define BTM_BL_DISCN_MASK 0x02
#define BTM_BL_UPDATE_MASK 0x04
#define BTM_BL_ROLE_CHG_MASK 0x08
// These go into btm_acl_update_busy_level, while the BTM_BL events above go out to the registered
// client. Both sets start at 0, so mixing them up compiles. They come in pairs, an even number for
// the start and the next odd one for the end.
#define BTM_BLI_ACL_UP_EVT 0
#define BTM_BLI_ACL_DOWN_EVT 1
#define BTM_BLI_PAGE_EVT 2
#define BTM_BLI_PAGE_DONE_EVT 3
#define BTM_BLI_INQ_EVT 4
#define BTM_BLI_INQ_DONE_EVT 5

// The event number decides which fields have a meaning; the notes on the fields name the events. A
// callback should read no others.
struct tBTM_BL_EVENT_DATA {
  UINT8 event;
  const UINT8* p_bda;      // link up, link down, role change
  const UINT8* p_dc;       // link up
  const char* p_bdn;       // link up
  const UINT8* p_features; // link up
  UINT8 busy_level;        // busy level
  UINT8 new_role;          // role change
  UINT8 hci_status;        // role change
};
typedef void(tBTM_BL_CHANGE_CB)(tBTM_BL_EVENT_DATA* p_data);
typedef void(tBTM_LSTO_CBACK)(const UINT8* bd_addr, UINT16 timeout);

// Link policy bits.
#define HCI_ENABLE_MASTER_SLAVE_SWITCH 0x0001
// Bits of the HCI link policy settings, to be combined: role switch with sniff is 0x0005.
#define HCI_ENABLE_HOLD_MODE 0x0002
#define HCI_ENABLE_SNIFF_MODE 0x0004
#define HCI_ENABLE_PARK_MODE 0x0008
// In baseband slots of 0.625 ms: 32000 x 0.625 ms = 20 s.
#define BTM_DEFAULT_LINK_SUPER_TOUT 32000

// Query results.
struct tBTM_LNK_POLICY_RESULTS {
  // The device manager's verdict; hci_status holds the controller's own code. The other query
  // results below follow the same split.
  tBTM_STATUS status;
  UINT8 hci_status;
  BD_ADDR rem_bda;
  UINT16 settings;
};
struct tBTM_RSSI_RESULTS {
  tBTM_STATUS status;
  UINT8 hci_status;
  // On a BR/EDR link this is the distance in dB from the controller's preferred receive range, 0
  // meaning within it. The rssi of an inquiry result is an absolute level in dBm instead.
  INT8 rssi;
  BD_ADDR rem_bda;
};
struct tBTM_LINK_QUALITY_RESULTS {
  tBTM_STATUS status;
  UINT8 hci_status;
  UINT8 link_quality;
  BD_ADDR rem_bda;
};
// Rates and bandwidth are in octets per second, latency and delay variation in microseconds, as in
// the HCI flow parameters.
struct tBTM_FLOW_SPEC {
  UINT8 qos_flags;
  UINT8 service_type;
  UINT32 token_rate;
  UINT32 token_bucket_size;
  UINT32 peak_bandwidth;
  UINT32 latency;
  UINT32 delay_variation;
};
struct tBTM_QOS_SETUP_CMPL {
  tBTM_FLOW_SPEC flow;
  // Names the link by its connection handle; unlike the results above, this record has no address.
  UINT16 handle;
  UINT8 status;
};
struct tBTM_INQ_TXPWR_RESULTS {
  tBTM_STATUS status;
  UINT8 hci_status;
  INT8 tx_power;
};

// ---- Power modes ---------------------------------------------------------------
#define BTM_PM_MD_ACTIVE 0
// Modes 0 to 3 have the same numbers as in the HCI Mode Change event.
#define BTM_PM_MD_HOLD 1
#define BTM_PM_MD_SNIFF 2
#define BTM_PM_MD_PARK 3
// A flag that is combined with a mode, e.g. sniff with force is 0x12. Mask it out before comparing
// the mode.
#define BTM_PM_MD_FORCE 0x10
// The extra status values lie above the modes 0 to 3, so a status byte can carry either without a
// clash.
#define BTM_PM_STS_PENDING 5
#define BTM_PM_STS_ERROR 6
#define BTM_PM_STS_SSR 4
#define BTM_PM_ST_PENDING 5
#define BTM_PM_STORED_MASK 0x80
// Bits for BTM_PmRegister: a client that both sets modes and wants notices passes 0x03.
#define BTM_PM_REG_SET 0x01
#define BTM_PM_REG_NOTIF 0x02
#define BTM_PM_DEREG 0x04
// Far outside the client ids 0 to 2, so it must not be used as an index into pm_reg_db or
// req_mode.
#define BTM_PM_SET_ONLY_ID 0x80
#define BTM_PM_NO_ACTION 13

struct tBTM_PM_PWR_MD {
  // The interval limits are in slots of 0.625 ms: 800 is 500 ms.
  UINT16 max;
  UINT16 min;
  UINT16 attempt;
  UINT16 timeout;
  UINT8 mode;
};
typedef void(tBTM_PM_STATUS_CBACK)(const UINT8* p_bda, UINT8 status, UINT16 value, UINT8 hci_status);

struct tBTM_PM_MCB {
  // One wish per client for this link. It has the same size as pm_reg_db, whose row describes the
  // client.
  tBTM_PM_PWR_MD req_mode[BTM_PM_MAX_CLIENTS];
  UINT16 interval;
  // The next three are the sniff subrating values that BTM_SetSsrParams takes.
  UINT16 max_lat;
  UINT16 min_rmt_to;
  UINT16 min_loc_to;
  UINT8 state;
  UINT8 chg_ind;
};
struct tBTM_PM_RCB {
  tBTM_PM_STATUS_CBACK* cback;
  UINT8 mask;
};

// ---- Service discovery ----------------------------------------------------------
struct tSDP_UUID_VALUE {
  // Says which member of the union below is valid; reading another one gives a wrong UUID.
  UINT16 len;
  union {
    UINT16 uuid16;
    UINT32 uuid32;
    UINT8 uuid128[16];
  } uu;
};
#define BTM_SDP_DB_SIZE 4000
#define BTM_MAX_DISC_UUIDS 3
#define BTM_MAX_DISC_ATTRS 15
// Declared ahead because the discovery record points to this type, which is defined further down.
struct tBTM_INQ_INFO;
struct tBTM_DISCOVERY_VAR {
  // Number of filter entries in use, at most BTM_MAX_DISC_UUIDS. num_attr does the same for
  // attr_list, at most 15.
  UINT16 num_uuid;
  tSDP_UUID_VALUE uuid_filter[BTM_MAX_DISC_UUIDS];
  UINT16 num_attr;
  UINT16 attr_list[BTM_MAX_DISC_ATTRS];
  tBTM_INQ_INFO* p_cur_ir;
  tBTM_CMPL_CB* p_disc_cmpl_cb;
  // Raw storage for a database that is laid out inside it. A plain byte array has an alignment of
  // 1; alignas(8) lets structures with pointers start at its first byte.
  alignas(8) UINT8 disc_db[BTM_SDP_DB_SIZE];
  UINT8 disc_state;
  void* p_disc_db;
};

// ---- Inquiry --------------------------------------------------------------------
struct tBTM_INQ_RESULTS {
  // Bit 15 is set to mark the value as valid: a wire value of 0x1234 is stored as 0x9234.
  UINT16 clock_offset;
  BD_ADDR remote_bd_addr;
  // Stored high byte first, the reverse of the wire: 0c 02 5a is kept as 5a 02 0c.
  DEV_CLASS dev_class;
  UINT8 page_scan_rep_mode;
  UINT8 page_scan_per_mode;
  UINT8 page_scan_mode;
  // In dBm, or BTM_INQ_RSSI_UNKNOWN when the result event carried none.
  INT8 rssi;
  // A bit map with one bit per service the module knows, not a list of UUIDs. Use the EIR service
  // functions to read or change it.
  UINT32 eir_uuid[BTM_EIR_SERVICE_ARRAY_SIZE];
  // Makes absence meaningful: with a complete list, a missing service is reported as
  // BTM_EIR_NOT_FOUND.
  BOOLEAN eir_complete_list;
};
struct tBTM_INQ_INFO {
  tBTM_INQ_RESULTS results;
  BOOLEAN appl_knows_rem_name;
};
struct tINQ_DB_ENT {
  // The lowest value marks the entry that gives way when the database is full.
  UINT32 time_of_resp;
  UINT32 inq_count;
  tBTM_INQ_INFO inq_info;
  BOOLEAN in_use;
};
// Four bytes of count and six of address, padded to 12. The list buffer of 4112 bytes thus holds
// 4112 / 12 = 342 entries, the value of BTM_INQ_ADDR_LIST_MAX; a change to this structure changes
// that quotient.
struct tINQ_BDADDR {
  UINT32 inq_count;
  BD_ADDR bd_addr;
};
// BTM_StartInquiry takes this by non-const pointer and overwrites filter_cond_type in the caller's
// copy, so set the record up afresh before using it again.
struct tBTM_INQ_PARMS {
  UINT8 mode;
  // In units of 1.28 s: 8 gives 10.24 s.
  UINT8 duration;
  // 0 means no limit. Otherwise the inquiry is cancelled once this many devices have answered, and
  // further responses are dropped.
  UINT8 max_resps;
  BOOLEAN report_dup;
  UINT8 filter_cond_type;
  // Read according to filter_cond_type: a class of device and its mask (3 + 3 bytes), or a device
  // address (6 bytes).
  UINT8 filter_cond[6];
};
struct tBTM_INQUIRY_CMPL {
  tBTM_STATUS status;
  // Distinct devices. A device reported again because of a better RSSI still counts once.
  UINT8 num_resp;
};
struct tBTM_REMOTE_DEV_NAME {
  tBTM_STATUS status;
  // Without the terminator: 248 for a name of full length, 0 when the request failed.
  UINT16 length;
  tBTM_BD_NAME remote_bd_name;
};
// p_eir is null unless the response was an extended one, so check it before reading.
typedef void(tBTM_INQ_RESULTS_CB)(tBTM_INQ_RESULTS* p_inq_results, UINT8* p_eir);
// p1 points to a tBTM_INQ_INFO. is_new is TRUE for an added entry and also for an updated one;
// FALSE means the entry is being removed.
typedef void(tBTM_INQ_DB_CHANGE_CB)(void* p1, BOOLEAN is_new);
typedef BOOLEAN(tBTM_INQ_FILT_CB)(const UINT8* bd_addr, const UINT8* dev_class);

#define BTM_INQ_RESULT_STANDARD 0
#define BTM_INQ_RESULT_WITH_RSSI 1
#define BTM_INQ_RESULT_EXTENDED 2
#define BTM_GENERAL_INQUIRY 0
#define BTM_LIMITED_INQUIRY 1
// Bits, not numbers in a row: a limited periodic inquiry gives 0x02 | 0x08 = 0x0A.
#define BTM_GENERAL_INQUIRY_ACTIVE 0x01
#define BTM_LIMITED_INQUIRY_ACTIVE 0x02
#define BTM_SSP_INQUIRY_ACTIVE 0x04
#define BTM_PERIODIC_INQUIRY_ACTIVE 0x08
#define BTM_INQ_INACTIVE_STATE 0
// An inquiry with a filter clears the old filter, sets the new one, then inquires, waiting for the
// controller between steps. Without a filter just the clearing command precedes the inquiry.
#define BTM_INQ_CLR_FILT_STATE 1
#define BTM_INQ_SET_FILT_STATE 2
#define BTM_INQ_ACTIVE_STATE 3
#define BTM_CLR_INQUIRY_FILTER 0
#define BTM_FILTER_COND_DEVICE_CLASS 1
#define BTM_FILTER_COND_BD_ADDR 2
// HCI reports inquiry RSSI from -127 to 20 dBm, so 127 cannot be a real reading.
#define BTM_INQ_RSSI_UNKNOWN 127
#define BTM_INQ_ADDR_LIST_BUF 4112
#define BTM_INQ_ADDR_LIST_MAX 342
#define BTM_RMT_NAME_APP 1
#define BTM_RMT_NAME_SEC 2
#define BTM_EXT_RMT_NAME_TIMEOUT 40
#define BTM_NON_DISCOVERABLE 0
#define BTM_LIMITED_DISCOVERABLE 1
#define BTM_GENERAL_DISCOVERABLE 2
#define BTM_NON_CONNECTABLE 0
#define BTM_CONNECTABLE 1
// In slots of 0.625 ms: the window 0x0012 is 11.25 ms and the interval 0x0800 is 1.28 s.
#define BTM_DEFAULT_SCAN_WIN 0x0012
#define BTM_DEFAULT_SCAN_INTERVAL 0x0800
#define BTM_DEFAULT_DISC_WINDOW 0x0012
#define BTM_DEFAULT_DISC_INTERVAL 0x0800

struct tBTM_INQUIRY_VAR_ST {
  tBTM_CMPL_CB* p_remname_cmpl_cb;
  tGKI_TIMER_ENTRY rmt_name_timer_ent;
  UINT16 discoverable_mode;
  UINT16 connectable_mode;
  // The values last set are kept so that a call which changes nothing sends no scan activity
  // command. They must follow the controller, or a needed command would be left out.
  UINT16 page_scan_window;
  UINT16 page_scan_period;
  UINT16 inq_scan_window;
  UINT16 inq_scan_period;
  UINT16 inq_scan_type;
  UINT16 page_scan_type;
  // Peer of the name request under way. A completion for another address is ignored.
  BD_ADDR remname_bda;
  // While TRUE, a further name request gets BTM_BUSY. Every way a request can end has to clear it.
  BOOLEAN remname_active;
  tBTM_CMPL_CB* p_inq_cmpl_cb;
  tBTM_INQ_RESULTS_CB* p_inq_results_cb;
  tBTM_CMPL_CB* p_inqfilter_cmpl_cb;
  tBTM_INQ_DB_CHANGE_CB* p_inq_change_cb;
  UINT32 inq_counter;
  // Address list with room for max_bd_entries, of which num_bd_entries are in use.
  tINQ_BDADDR* p_bd_db;
  UINT16 num_bd_entries;
  UINT16 max_bd_entries;
  // Sorted by signal strength when an inquiry completes, so entries move: an index or pointer kept
  // from before can then name another device.
  tINQ_DB_ENT inq_db[BTM_INQ_DB_SIZE];
  tBTM_INQ_PARMS inqparms;
  tBTM_INQUIRY_CMPL inq_cmpl_info;
  UINT16 per_min_delay;
  UINT16 per_max_delay;
  BOOLEAN inqfilt_active;
  // Lets the completion of a filter command be recognised as belonging to a cancelled start. Taken
  // for a current one, it would set off an inquiry nobody wants.
  UINT8 pending_filt_complete_event;
  UINT8 state;
  UINT8 inq_active;
  UINT8 no_inc_ssp;
  tBTM_INQ_FILT_CB* p_inq_filter_cb;
};

// ---- SCO --------------------------------------------------------------------------
struct tBTM_ESCO_PARAMS {
  // Octets per second in each direction: 8000 is 64 kbit/s. max_latency below is in milliseconds.
  UINT32 tx_bw;
  UINT32 rx_bw;
  UINT16 max_latency;
  UINT16 voice_contfmt;
  UINT16 packet_types;
  UINT8 retrans_effort;
};
// Has no bandwidth or voice format: those are fixed when the link is set up, and HCI lets just
// these three change afterwards.
struct tBTM_CHG_ESCO_PARAMS {
  UINT16 max_latency;
  UINT16 packet_types;
  UINT8 retrans_effort;
};
struct tBTM_ESCO_CHG_EVT_DATA {
  UINT16 sco_inx;
  UINT16 rx_pkt_len;
  UINT16 tx_pkt_len;
  BD_ADDR bd_addr;
  UINT8 hci_status;
  UINT8 tx_interval;
  UINT8 retrans_window;
};
struct tBTM_ESCO_CONN_REQ_EVT_DATA {
  UINT16 sco_inx;
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  UINT8 link_type;
};
// No tag is stored here. The event passed to the callback selects the member: 1 for chg_evt, 2 for
// conn_evt.
union tBTM_ESCO_EVT_DATA {
  tBTM_ESCO_CHG_EVT_DATA chg_evt;
  tBTM_ESCO_CONN_REQ_EVT_DATA conn_evt;
};
#define BTM_ESCO_CHG_EVT 1
#define BTM_ESCO_CONN_REQ_EVT 2
typedef void(tBTM_ESCO_CBACK)(UINT8 event, tBTM_ESCO_EVT_DATA* p_data);
typedef void(tBTM_SCO_CB)(UINT16 sco_inx);
typedef void(tBTM_SCO_IND_CBACK)(UINT16 sco_inx);

struct tBTM_ESCO_INFO {
  tBTM_ESCO_CBACK* p_esco_cback;
  tBTM_ESCO_PARAMS setup;
  tBTM_ESCO_DATA data;
};
struct tSCO_CONN {
  tBTM_ESCO_INFO esco;
  tBTM_SCO_CB* p_conn_cb;
  tBTM_SCO_CB* p_disc_cb;
  UINT16 state;
  UINT16 hci_handle;
  BOOLEAN is_orig;
  BOOLEAN rem_bd_known;
};
// Zero, so a cleared table consists of unused entries.
#define SCO_ST_UNUSED 0
#define SCO_ST_LISTENING 1
#define SCO_ST_W4_CONN_RSP 2
#define SCO_ST_CONNECTING 3
#define SCO_ST_CONNECTED 4
#define SCO_ST_DISCONNECTING 5
// The last two states are for a SCO link that has to wait for its ACL link to leave park mode or
// finish a role switch.
#define SCO_ST_PEND_UNPARK 6
#define SCO_ST_PEND_ROLECHANGE 7
// HCI link types; the number between them, 1, is ACL.
#define BTM_LINK_TYPE_SCO 0
#define BTM_LINK_TYPE_ESCO 2
// Valid indexes are 0 and 1, so this stands for "no link". Check for it before indexing sco_db.
#define BTM_INVALID_SCO_INDEX 0xFFFF
#define BTM_INVALID_SCO_DISC_REASON 0xFFFF

struct tSCO_CB {
  tBTM_SCO_IND_CBACK* app_sco_ind_cb;
  tSCO_CONN sco_db[BTM_MAX_SCO_LINKS];
  tBTM_ESCO_PARAMS def_esco_parms;
  UINT16 sco_disc_reason;
  BOOLEAN esco_supported;
  UINT8 desired_sco_mode;
  UINT16 codec_in_use;
};

// ---- Security: service and device records -----------------------------------------
#define BTM_SEC_SERVICE_ARRAY_SIZE 3
#define BTM_SEC_MAX_SERVICE_NAME_LEN 21
struct tBTM_SEC_SERV_REC {
  UINT32 mx_proto_id;
  UINT32 orig_mx_chan_id;
  UINT32 term_mx_chan_id;
  UINT16 psm;
  UINT16 security_flags;
  UINT8 service_id;
  // Separate names for the two directions, one used when this side originates the connection and
  // one when it accepts it.
  char orig_service_name[BTM_SEC_MAX_SERVICE_NAME_LEN + 1];
  char term_service_name[BTM_SEC_MAX_SERVICE_NAME_LEN + 1];
};

typedef void(tBTM_SEC_CBACK)(const UINT8* bd_addr, void* p_ref_data, tBTM_STATUS result);
#define BTM_AMP_KEY_LEN 32
struct tBTM_SEC_DEV_REC {
  tBTM_SEC_SERV_REC* p_cur_service;
  // Called with the address, p_ref_data and the result. Each record has room for one requester.
  tBTM_SEC_CBACK* p_callback;
  void* p_ref_data;
  UINT32 timestamp;
  // 3 x 32 = 96 bits. Functions that take or return a trusted mask as a bare pointer mean an array
  // of this many words.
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
  // Three keys of 32 bytes each, kept apart from the 16-byte BR/EDR link key above.
  UINT8 amp_key[3][BTM_AMP_KEY_LEN];
  // The current link's encryption key size (octets), 0 until read; a
  // read is outstanding while enc_key_size_pending is set.
  UINT8 enc_key_size;
  BOOLEAN enc_key_size_pending;
  // The current link is refused (a debug key outside debug mode, or an
  // encryption key below the minimum): no access is granted on it and
  // it is being disconnected.
  BOOLEAN link_refused;
  // Length of the PIN a legacy pairing made the link key with; 0 when not
  // known (simple pairing, a stored key, a fixed PIN).
  UINT8 key_pin_len;
};
typedef tBTM_SEC_DEV_REC tBTM_DEVICE_RECORD;

// These eight flags fill the UINT8 sec_flags completely; a ninth needs a wider field.
#define BTM_SEC_AUTHORIZED 0x01
#define BTM_SEC_AUTHENTICATED 0x02
#define BTM_SEC_ENCRYPTED 0x04
#define BTM_SEC_NAME_KNOWN 0x08
#define BTM_SEC_LINK_KEY_KNOWN 0x10
#define BTM_SEC_LINK_KEY_AUTHED 0x20
#define BTM_SEC_ROLE_SWITCHED 0x40
#define BTM_SEC_IN_USE 0x80
#define BTM_SEC_STATE_IDLE 0
#define BTM_SM4_UNKNOWN 0x00
#define BTM_SM4_KNOWN 0x10
// Contains the BTM_SM4_KNOWN bit: 0x11 is known and supported, 0x10 known but not supported. The
// two pending bits may be added, e.g. 0x19, so mask them off before comparing.
#define BTM_SM4_TRUE 0x11
#define BTM_SM4_REQ_PEND 0x08
#define BTM_SM4_CONN_PEND 0x40
#define BTM_SEC_MODE_SP 4

struct tBTM_SEC_CB {
  UINT8 security_mode;
  tBTM_SEC_SERV_REC sec_serv_rec[BTM_SEC_MAX_SERVICE_RECORDS];
  tBTM_SEC_SERV_REC* p_out_serv;
  BOOLEAN sec_req_pending;
  tGKI_BUF_QUEUE sec_pending_q;
  UINT32 collision_start_time;
  UINT32 max_collision_delay;
  tBTM_SEC_DEV_REC* p_collided_dev_rec;
  tGKI_TIMER_ENTRY sec_collision_tle;
  UINT8 pairing_state;
  UINT8 pairing_flags;
  BD_ADDR pairing_bda;
  tGKI_TIMER_ENTRY pairing_tle;
  UINT8 bond_pin_code_len;
  UINT8 pin_code_len_saved;
  // Up to 16 bytes without a terminator, so the length has to travel separately.
  UINT8 pin_code[16];
  UINT8 pin_len_replied;  // of the last PIN sent to the controller, until its key arrives
  BOOLEAN security_mode_changed;
  BOOLEAN pin_type_changed;
  tBTM_SEC_CALLBACKS api;
  // Two slots for listeners to remote names.
  void (*p_rmt_name_callback[2])(const UINT8* bd_addr, const UINT8* dev_class, const char* bd_name);
  tBTM_SEC_DEV_REC sec_dev_rec[BTM_SEC_MAX_DEVICE_RECORDS];
  UINT32 dev_rec_count;
  // Pairable mode and the filter of incoming connections.
  BOOLEAN pairing_disabled;
  BOOLEAN connect_only_paired;
  BOOLEAN (*p_conn_filter_cb)(const UINT8* bd_addr, const UINT8* dev_class);
  void (*mkey_cback)(const UINT8* bd_addr, UINT8 status, UINT8 key_flag);
  // Local authentication requirements of simple pairing.
  UINT8 loc_auth_req;
  // Simple pairing debug mode asked for (security mode 5).
  BOOLEAN sp_debug_mode;
  // Debug and unit keys accepted as bonds.
  BOOLEAN allow_insecure_keys;
  // The smallest encryption key (octets) a link may use to count as
  // encrypted (property service.zntv.bt.min_key_size, default 7).
  UINT8 min_enc_key_size;
  // One peer's IO capability exchange that waits, unanswered, for this
  // side's own pairing on another link (held_io_rsp: its IO capability
  // response with its values; held_io_req: the controller's request); it
  // is taken up, in order, once no pairing runs.
  BD_ADDR held_io_bda;
  // Two separate flags, because the peer's response and the controller's request are different
  // events and either may be the one held.
  BOOLEAN held_io_rsp;
  BOOLEAN held_io_req;
  UINT8 held_io_vals[3];  // IO capability, OOB data present, requirements
  tGKI_TIMER_ENTRY held_io_tle;
};

// ---- The control record ---------------------------------------------------------------
struct tBTM_CB {
  // 1 local configuration
  char local_name[BTM_MAX_LOC_BD_NAME_LEN + 1];
  UINT8 pin_type;
  UINT8 pin_code_len;
  // The configured PIN. It can fill all 16 bytes, so pin_code_len and not a terminator marks its
  // end.
  UINT8 pin_code[16];
  // 2, 3 ACL links and server channels
  tACL_CONN acl_db[MAX_L2CAP_LINKS];
  UINT8 btm_scn[BTM_MAX_SCN];
  // 4 link defaults
  UINT16 btm_def_link_policy;
  UINT16 btm_def_link_super_tout;
  UINT16 bl_evt_mask;
  tBTM_BL_CHANGE_CB* p_bl_changed_cb;
  tBTM_LSTO_CBACK* p_lsto_cback;
  // 5 power modes
  tBTM_PM_MCB pm_mode_db[MAX_L2CAP_LINKS];
  tBTM_PM_RCB pm_reg_db[BTM_PM_MAX_CLIENTS];
  // With the next field, the link and client of a pending mode change. One pair serves all links,
  // so it can describe a single change at a time.
  UINT8 pm_pend_link;
  UINT8 pm_pend_id;
  // 6 device control
  tBTM_DEVCB devcb;
  // 7 discovery
  tBTM_DISCOVERY_VAR btm_disc_vars;
  // 8 inquiry
  tBTM_INQUIRY_VAR_ST btm_inq_vars;
  // 9 SCO
  tSCO_CB sco_cb;
  // 10, 17 security
  tBTM_SEC_CB sec;
  // 11 paging peer
  BD_ADDR connecting_bda;
  DEV_CLASS connecting_dc;
  // 12 AFH range
  UINT8 first_disabled_channel;
  UINT8 last_disabled_channel;
  // 13
  UINT8 acl_disc_reason;
  // 14
  UINT8 trace_level;
  // 15 busy level
  UINT8 num_acl;
  UINT8 busy_level;
  // Belongs to the busy-level group, like is_inquiry. The similarly named paging below goes with
  // page_queue.
  BOOLEAN is_paging;
  BOOLEAN is_inquiry;
  // 16 page queue
  tGKI_BUF_QUEUE page_queue;
  BOOLEAN paging;
  BOOLEAN discing;
  // The no-incoming-SSP flag of the bring-up lives in the inquiry record.
};
// BTM_LOG reads trace_level from this record, so a file that logs needs this declaration too.
extern tBTM_CB btm_cb;

// ---- Entry points between the parts of the device manager -----------------------------
// Devices.
tBTM_SEC_DEV_REC* btm_find_dev(const UINT8* bd_addr);
tBTM_SEC_DEV_REC* btm_find_dev_by_handle(UINT16 handle);
// Both give null when every record belongs to a linked, busy or pairing
// device (no record is taken from one); callers refuse what needed it.
tBTM_SEC_DEV_REC* btm_find_or_alloc_dev(const UINT8* bd_addr);
tBTM_SEC_DEV_REC* btm_sec_alloc_dev(const UINT8* bd_addr);
// TRUE when the address has a record or one could be allocated for it.
BOOLEAN btm_sec_dev_rec_available(const UINT8* bd_addr);
tBTM_SEC_DEV_REC* btm_sec_find_dev_by_sec_state(UINT8 state);
void btm_sec_free_dev(tBTM_SEC_DEV_REC* p_dev_rec);
// Reads a whole mask array of BTM_SEC_SERVICE_ARRAY_SIZE words, not a single word.
BOOLEAN btm_sec_are_all_trusted(const UINT32* p_mask);
BOOLEAN btm_dev_support_switch(const UINT8* bd_addr);
void btm_sec_clear_amp_keys(tBTM_SEC_DEV_REC* p_dev_rec);
UINT8* btm_sec_get_bt_key(const UINT8* bd_addr, UINT8* p_key_type, UINT8* p_key);
UINT8* btm_sec_get_amp_key(const UINT8* bd_addr, UINT8 type, UINT8* p_key_type, UINT8* p_key);
void btm_sec_save_amp_key(const UINT8* bd_addr, UINT8 type, const UINT8* p_key, BOOLEAN report);
BOOLEAN BTM_SecAddDevice(const UINT8* bd_addr, const UINT8* dev_class, const char* bd_name,
                         const UINT8* features, const UINT32* trusted_mask, const UINT8* link_key,
                         UINT8 key_type, UINT8 io_cap);
BOOLEAN BTM_SecDeleteDevice(const UINT8* bd_addr);
char* BTM_SecReadDevName(const UINT8* bd_addr);
tBTM_STATUS BTM_SecGetDeviceLinkKey(const UINT8* bd_addr, UINT8* link_key);
UINT32* BTM_ReadTrustedMask(const UINT8* bd_addr);
BOOLEAN BTM_GetSecurityFlags(const UINT8* bd_addr, UINT8* p_sec_flags);
BOOLEAN BTM_SecAddAmpKey(const UINT8* bd_addr, const UINT8* key, UINT8 key_type);
// An access request of the security module is waiting on this record.
BOOLEAN btm_sec_dev_busy(const tBTM_SEC_DEV_REC* p_dev_rec);
// A controller reset: every record's security state back to idle.
void btm_sec_reset_all_states();

// ACL.
void btm_acl_init();
tACL_CONN* btm_bda_to_acl(const UINT8* bda);
UINT8 btm_handle_to_acl_index(UINT16 hci_handle);
BOOLEAN BTM_IsAclConnectionUp(const UINT8* remote_bda);
UINT16 BTM_GetNumAclLinks();
UINT16 BTM_GetHCIConnHandle(const UINT8* remote_bda);
UINT16 BTM_ReadPacketTypes(const UINT8* remote_bda);
UINT16 BTM_ReadClockOffset(const UINT8* remote_bda);
UINT8* BTM_ReadRemoteFeatures(const UINT8* addr);
tBTM_STATUS BTM_ReadRemoteVersion(const UINT8* addr, UINT8* lmp_version, UINT16* manufacturer,
                                  UINT16* lmp_sub_version);
tBTM_STATUS BTM_GetRole(const UINT8* remote_bd_addr, UINT8* p_role);
UINT8 btm_get_acl_disc_reason_code();
UINT16 btm_get_max_packet_size(const UINT8* addr);
void btm_acl_created(const UINT8* bda, const UINT8* dc, const char* bdn, UINT16 hci_handle, UINT8 link_role);
void btm_acl_removed(const UINT8* bda);
void btm_acl_device_down();
tBTM_STATUS btm_remove_acl(const UINT8* bd_addr);
// From any thread: the stack task sends Disconnect with the reason for
// every ACL link up (a stop about to release the controller).
void btm_remove_all_acl(UINT8 reason);
void btm_acl_update_busy_level(UINT8 event);
void btm_chg_all_acl_pkt_types(BOOLEAN entering_sco);
void btm_cont_rswitch_or_chglinkkey(tACL_CONN* p, tBTM_SEC_DEV_REC* p_dev_rec, UINT8 hci_status);
void btm_acl_report_role_change(UINT8 hci_status, const UINT8* bda);
void btm_acl_resubmit_page();
tBTM_STATUS btm_set_packet_types(tACL_CONN* p, UINT16 pkt_types);
void btm_establish_continue(tACL_CONN* p);
void BTM_SetDefaultLinkPolicy(UINT16 settings);
void BTM_SetDefaultLinkSuperTout(UINT16 timeout);
// settings is a non-const pointer, so do not count on the variable being unchanged afterwards.
tBTM_STATUS BTM_SetLinkPolicy(const UINT8* remote_bda, UINT16* settings);
tBTM_STATUS BTM_ReadLinkPolicy(const UINT8* remote_bda, tBTM_CMPL_CB* p_cb);
tBTM_STATUS BTM_SetLinkSuperTout(const UINT8* remote_bda, UINT16 timeout);
tBTM_STATUS BTM_SetPacketTypes(const UINT8* remote_bda, UINT16 pkt_types);
tBTM_STATUS BTM_SetQoS(const UINT8* bd, const tBTM_FLOW_SPEC* p_flow, tBTM_CMPL_CB* p_cb);
// The value comes through the callback, whose untyped argument points to the matching result
// record, here tBTM_RSSI_RESULTS.
tBTM_STATUS BTM_ReadRSSI(const UINT8* remote_bda, tBTM_CMPL_CB* p_cb);
tBTM_STATUS BTM_ReadLinkQuality(const UINT8* remote_bda, tBTM_CMPL_CB* p_cb);
tBTM_STATUS BTM_SwitchRole(const UINT8* remote_bd_addr, UINT8 new_role, tBTM_CMPL_CB* p_cb);
tBTM_STATUS BTM_ChangeLinkKey(const UINT8* remote_bd_addr, tBTM_CMPL_CB* p_cb);
void BTM_RegForLstoEvt(tBTM_LSTO_CBACK* p_cback);
// evt_mask takes the BTM_BL mask bits, not the event numbers.
tBTM_STATUS BTM_RegBusyLevelNotif(tBTM_BL_CHANGE_CB* p_cb, UINT8* p_level, UINT16 evt_mask);
UINT8 BTM_AllocateSCN();
BOOLEAN BTM_TryAllocateSCN(UINT8 scn);
BOOLEAN BTM_FreeSCN(UINT8 scn);
void btm_fail_link_requests(UINT8 status);
// Bring-up masks the default link policy by the local features.
void btm_set_default_link_policy_bits(UINT16 set_mask, UINT16 clear_mask);

// Power modes.
tBTM_STATUS BTM_PmRegister(UINT8 mask, UINT8* p_pm_id, tBTM_PM_STATUS_CBACK* p_cb);
tBTM_STATUS BTM_SetPowerMode(UINT8 pm_id, const UINT8* remote_bda, const tBTM_PM_PWR_MD* p_mode);
tBTM_STATUS BTM_ReadPowerMode(const UINT8* remote_bda, UINT8* p_mode);
tBTM_STATUS BTM_SetSsrParams(const UINT8* remote_bda, UINT16 max_lat, UINT16 min_rmt_to, UINT16 min_loc_to);
BOOLEAN BTM_IsPowerManagerOn();
void btm_pm_sm_alloc(UINT8 ind);
void btm_pm_reset();

// Inquiry.
void btm_inq_db_init();
void btm_inq_db_reset();
// Sets the stored scan values back to the controller's defaults (page scan 0x0012 and 0x0800,
// inquiry scan interval 0x1000) so that later calls compare against what is in force.
void btm_inq_restore_scan_defaults();
// Refuses a bad mode or filter type with BTM_ILLEGAL_VALUE, a device that is not ready with
// BTM_WRONG_MODE and a second start with BTM_BUSY. Otherwise results and completion arrive through
// the two callbacks.
tBTM_STATUS BTM_StartInquiry(tBTM_INQ_PARMS* p_inqparms, tBTM_INQ_RESULTS_CB* p_results_cb,
                             tBTM_CMPL_CB* p_cmpl_cb);
// Needs duration < min_delay < max_delay: 4, 10, 20 is accepted, 10, 10, 20 is not. Note that max
// comes first. There is no completion callback, as the end of one period does not end the inquiry.
tBTM_STATUS BTM_SetPeriodicInquiryMode(tBTM_INQ_PARMS* p_inqparms, UINT16 max_delay, UINT16 min_delay,
                                       tBTM_INQ_RESULTS_CB* p_results_cb);
// Returns BTM_SUCCESS but leaves a periodic inquiry running; that one needs
// BTM_CancelPeriodicInquiry. Cancelled during the filter step, an inquiry ends without its
// completion callback.
tBTM_STATUS BTM_CancelInquiry();
tBTM_STATUS BTM_CancelPeriodicInquiry();
UINT16 BTM_IsInquiryActive();
void BTM_SetInquiryFilterCallback(tBTM_INQ_FILT_CB* p_callback);
tBTM_STATUS BTM_InquiryRegisterForChanges(tBTM_INQ_DB_CHANGE_CB* p_cb);
// Returns null when the address has no entry, which can happen to a device seen earlier once the
// database has filled up.
tBTM_INQ_INFO* BTM_InqDbRead(const UINT8* p_bda);
tBTM_INQ_INFO* BTM_InqDbFirst();
tBTM_INQ_INFO* BTM_InqDbNext(tBTM_INQ_INFO* p_cur);
tBTM_INQ_INFO* BTM_InqFirstResult();
tBTM_INQ_INFO* BTM_InqNextResult(tBTM_INQ_INFO* p_cur);
UINT16 BTM_ReadNumInqDbEntries();
tBTM_STATUS BTM_ClearInqDb(const UINT8* p_bda);
// Zero for window and interval selects the defaults. It also sets or clears the
// limited-discoverable bit in the class of device, so a mode change can alter what
// BTM_ReadDeviceClass returns.
tBTM_STATUS BTM_SetDiscoverability(UINT16 inq_mode, UINT16 window, UINT16 interval);
tBTM_STATUS BTM_SetConnectability(UINT16 page_mode, UINT16 window, UINT16 interval);
UINT16 BTM_ReadDiscoverability(UINT16* p_window, UINT16* p_interval);
UINT16 BTM_ReadConnectability(UINT16* p_window, UINT16* p_interval);
tBTM_STATUS BTM_SetInquiryScanType(UINT16 scan_type);
tBTM_STATUS BTM_SetPageScanType(UINT16 scan_type);
tBTM_STATUS BTM_SetInquiryMode(UINT8 mode);
// Accepts -70 and refuses 21; the value goes out as one signed byte.
tBTM_STATUS BTM_WriteInquiryTxPower(INT8 tx_power);
tBTM_STATUS BTM_ReadInquiryRspTxPower(tBTM_CMPL_CB* p_cb);
tBTM_STATUS BTM_ReadRemoteDeviceName(const UINT8* remote_bda, tBTM_CMPL_CB* p_cb);
tBTM_STATUS btm_initiate_rem_name(const UINT8* remote_bda, tBTM_INQ_INFO* p_cur, UINT8 origin,
                                  UINT32 timeout, tBTM_CMPL_CB* p_cb);
// BTM_WRONG_MODE when no name request is open. Otherwise the requester's callback still follows,
// from the completion or from the guard timer.
tBTM_STATUS BTM_CancelRemoteDeviceName();
void btm_inq_stop_on_ssp();
void btm_inq_clear_ssp();
void btm_clr_inq_db(const UINT8* p_bda);

// EIR.
tBTM_STATUS BTM_WriteEIR(BT_HDR* p_buff);
UINT8* BTM_CheckEirData(UINT8* p_eir, UINT8 type, UINT8* p_length);
UINT8 BTM_GetEirUuidList(UINT8* p_eir, UINT8 uuid_size, UINT8* p_num_uuid, UINT8* p_uuid_list,
                         UINT8 max_num_uuid);
// Takes the bit map of BTM_EIR_SERVICE_ARRAY_SIZE words, not raw EIR data.
BOOLEAN BTM_HasEirService(const UINT32* p_eir_uuid, UINT16 uuid16);
// Returns one of the three BTM_EIR values below, not a BOOLEAN. "Found" is 0, so compare with
// BTM_EIR_FOUND; a plain if would be the wrong way round.
UINT8 BTM_HasInquiryEirService(const tBTM_INQ_RESULTS* p_results, UINT16 uuid16);
void BTM_AddEirService(UINT32* p_eir_uuid, UINT16 uuid16);
void BTM_RemoveEirService(UINT32* p_eir_uuid, UINT16 uuid16);
UINT8 BTM_GetEirSupportedServices(const UINT32* p_eir_uuid, UINT8** p, UINT8 max_num_uuid16,
                                  UINT8* p_num_uuid16);
void btm_set_eir_uuid(UINT8* p_eir, tBTM_INQ_RESULTS* p_results);
#define BTM_EIR_FOUND 0
#define BTM_EIR_NOT_FOUND 1
#define BTM_EIR_UNKNOWN 2
// Size of the EIR block in HCI: extended results carry 240 bytes, padded with zeros when less is
// used.
#define BTM_EIR_MAX_LEN 240

// SCO.
void btm_sco_init();
tBTM_STATUS BTM_CreateSco(const UINT8* remote_bda, BOOLEAN is_orig, UINT16 pkt_types, UINT16* p_sco_inx,
                          tBTM_SCO_CB* p_conn_cb, tBTM_SCO_CB* p_disc_cb);
tBTM_STATUS BTM_RemoveSco(UINT16 sco_inx);
void btm_remove_sco_links(const UINT8* bda);
tBTM_STATUS BTM_SetEScoMode(UINT8 sco_mode, tBTM_ESCO_PARAMS* p_parms);
UINT8 btm_read_def_esco_mode(tBTM_ESCO_PARAMS* p_parms);
tBTM_STATUS BTM_RegForEScoEvts(UINT16 sco_inx, tBTM_ESCO_CBACK* p_esco_cback);
void BTM_EScoConnRsp(UINT16 sco_inx, UINT8 hci_status, tBTM_ESCO_PARAMS* p_parms);
void btm_accept_sco_link(UINT16 sco_inx, tBTM_ESCO_PARAMS* p_setup, tBTM_SCO_CB* p_conn_cb,
                         tBTM_SCO_CB* p_disc_cb);
void btm_reject_sco_link(UINT16 sco_inx);
tBTM_STATUS BTM_ChangeEScoLinkParms(UINT16 sco_inx, tBTM_CHG_ESCO_PARAMS* p_parms);
tBTM_STATUS BTM_SetScoPacketTypes(UINT16 sco_inx, UINT16 pkt_types);
tBTM_STATUS BTM_ReadEScoLinkParms(UINT16 sco_inx, tBTM_ESCO_DATA* p_parms);
UINT16 BTM_ReadScoHandle(UINT16 sco_inx);
UINT16 BTM_ReadScoPacketTypes(UINT16 sco_inx);
UINT8* BTM_ReadScoBdAddr(UINT16 sco_inx);
UINT16 BTM_ReadScoDiscReason();
UINT16 BTM_ReadDeviceScoPacketTypes();
UINT8 BTM_GetNumScoLinks();
UINT16 btm_find_scb_by_handle(UINT16 handle);
BOOLEAN btm_is_sco_active_by_bdaddr(const UINT8* remote_bda);
void btm_set_sco_ind_cback(tBTM_SCO_IND_CBACK* sco_ind_cb);
void btm_sco_acl_removed(const UINT8* bda);
void btm_sco_chk_pend_rolechange(UINT16 hci_handle);
tBTM_STATUS BTM_WriteScoData(UINT16 sco_inx, BT_HDR* p_buf);
tBTM_STATUS BTM_ConfigScoPath(UINT8 path, void* p_sco_data_cb, void* p_pcm_param, BOOLEAN err_data_rpt);
tBTM_STATUS BTM_SetWBSCodec(UINT16 codec_type);
tBTM_STATUS BTM_ConfigI2SPCM(UINT16 codec);
void btm_sco_set_esco_supported(BOOLEAN supported);

// Discovery.
void BTM_SetDiscoveryParams(UINT16 num_uuid, const tSDP_UUID_VALUE* p_uuid_list, UINT16 num_attr,
                            const UINT16* p_attr_list);
tBTM_STATUS BTM_StartDiscovery(tBTM_CMPL_CB* p_cmpl_cb, const UINT8* p_rem_addr);
void btm_disc_compl_cb(UINT16 status);
void btm_discovery_db_reset();
void* BTM_FindService(UINT16 uuid16, void* p_start_rec);
void* BTM_FindAttribute(UINT16 attr_id, void* p_start_rec);
// The returned handle is what BTM_DelSDPRecord takes, so the caller has to keep it.
UINT32 BTM_AddSDPRecord(const UINT8* uuid128, const char* service_name, UINT8 scn);
UINT32 BTM_DelSDPRecord(UINT32 handle);

// What the device manager's parts use of the local-device work and the
// security module (kept in their own files).
BOOLEAN BTM_IsDeviceUp();
tBTM_STATUS BTM_SetDeviceClass(const DEV_CLASS dev_class);
UINT8* BTM_ReadDeviceClass();
UINT8 btm_get_hci_version();
tBTM_STATUS BTM_DeleteStoredLinkKey(const UINT8* bd_addr, tBTM_CMPL_CB* p_cb);
// param_len is a UINT8, which matches the HCI limit of 255 parameter bytes per command.
tBTM_STATUS BTM_VendorSpecificCommand(UINT16 opcode, UINT8 param_len, const UINT8* p_param_buf,
                                      tBTM_CMPL_CB* p_cb);
