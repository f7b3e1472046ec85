// A2MP messages on the fixed channel: the header, the readers that check
// every declared length against the bytes received, the builders that
// write each message into a pool buffer, and the controller-list check.
#pragma once

#include <span>

#include "platform/gki/bt_types.h"
#include "stack/amp/amp_int.h"

// Codes.
enum : UINT8 {
  AMP_CMD_REJECT = 1,
  AMP_DISCOVER_REQ = 2,
  AMP_DISCOVER_RSP = 3,
  AMP_CHANGE_NOTIFY = 4,
  AMP_CHANGE_RSP = 5,
  AMP_GET_INFO_REQ = 6,
  AMP_GET_INFO_RSP = 7,
  AMP_GET_AMP_ASSOC_REQ = 8,
  AMP_GET_AMP_ASSOC_RSP = 9,
  AMP_CREATE_PHYS_LINK_REQ = 10,
  AMP_CREATE_PHYS_LINK_RSP = 11,
  AMP_DISCONN_PHYS_LINK_REQ = 12,
  AMP_DISCONN_PHYS_LINK_RSP = 13,
};

#define AMP_SIG_HDR_LEN 4
#define AMP_SIG_BUF_OFFSET 15           // room for the lower layers' headers
#define AMP_CMD_REJ_NOT_RECOGNISED 0
#define AMP_GET_INFO_RSP_LEN 18
#define AMP_CTRLR_ENTRY_LEN 3
#define AMP_MAX_CTRLR_ENTRIES 3         // entry 0 and two AMP controllers
#define AMP_MAX_EXT_FEAT_WORDS 8        // mask words a builder writes at most
#define AMP_CTRLR_TYPE_MAX 2
#define AMP_STATUS_MAX 6
#define AMP_EXT_FEAT_MORE 0x8000        // another mask word follows

struct tAMP_SIG_HDR {
  UINT8 code;
  UINT8 id;
  UINT16 len;
  std::span<const UINT8> data;  // exactly len bytes
};

// The header of one received frame; false unless the declared length is
// exactly what follows the header (short and over-long frames alike).
bool amp_sig_read_hdr(std::span<const UINT8> frame, tAMP_SIG_HDR& hdr);

// Discover Request and Response (the list only in a response).
enum tAMP_DSCV_CHECK : UINT8 {
  AMP_DSCV_OK = 0,
  AMP_DSCV_BAD_LEN,    // too short, or a request of odd length
  AMP_DSCV_SMALL_MTU,  // below the own A2MP MTU
  AMP_DSCV_BAD_MASK,   // the feature mask does not end where it must
};
struct tAMP_DISCOVER {
  UINT16 mtu;
  UINT16 ext_feat;   // the first mask word
  UINT8 mask_words;
  std::span<const UINT8> ctrlr_list;  // a response's list, unchecked
};
tAMP_DSCV_CHECK amp_sig_parse_discover_req(std::span<const UINT8> data, tAMP_DISCOVER& out);
tAMP_DSCV_CHECK amp_sig_parse_discover_rsp(std::span<const UINT8> data, tAMP_DISCOVER& out);

// Messages of fixed size: the data must be exactly their size.
bool amp_sig_parse_cmd_reject(std::span<const UINT8> data, UINT16& reason);
bool amp_sig_parse_ctrl_id(std::span<const UINT8> data, UINT8& ctrl_id);  // Get Info / Get AMP Assoc Request

struct tAMP_GET_INFO_RSP {
  UINT8 ctrl_id;
  UINT8 status;
  UINT32 total_bw;
  UINT32 max_guar_bw;
  UINT32 min_latency;
  UINT16 pal_cap;
  UINT16 max_assoc_len;
};
bool amp_sig_parse_get_info_rsp(std::span<const UINT8> data, tAMP_GET_INFO_RSP& out);

// Get AMP Assoc Response (first id the controller, second the status) and
// Create Physical Link Request (sender's and receiver's controller ids):
// two bytes, then the assoc, which may be empty.
struct tAMP_ID_PAIR_ASSOC {
  UINT8 first;
  UINT8 second;
  std::span<const UINT8> assoc;
};
bool amp_sig_parse_id_pair_assoc(std::span<const UINT8> data, tAMP_ID_PAIR_ASSOC& out);

// Create and Disconnect Physical Link: the two ids, and a response's status.
struct tAMP_PHYS_LINK_MSG {
  UINT8 sender_id;
  UINT8 receiver_id;
  UINT8 status;  // responses only
};
bool amp_sig_parse_phys_link_req(std::span<const UINT8> data, tAMP_PHYS_LINK_MSG& out);  // Disconnect only
bool amp_sig_parse_phys_link_rsp(std::span<const UINT8> data, tAMP_PHYS_LINK_MSG& out);

// Builders: a pool buffer with the message at offset 15 and len = 4 + data
// length; null when no buffer could be had or an argument is out of range.
BT_HDR* amp_sig_build(UINT8 code, UINT8 id, std::span<const UINT8> data);
BT_HDR* amp_sig_build_cmd_reject(UINT8 id, UINT16 reason);
// Discover Request (no list) or Response (the local controller list fitted
// into the smaller of the two MTUs).
BT_HDR* amp_sig_build_discover(UINT8 code, UINT8 id, UINT16 own_mtu, UINT16 peer_mtu, const UINT16* p_mask,
                               UINT8 count);
BT_HDR* amp_sig_build_change_notify(UINT8 id, UINT16 peer_mtu);
BT_HDR* amp_sig_build_get_info_rsp(UINT8 id, UINT8 lc_id, UINT8 status, const tAMP_CTRLR_INFO* p_info);
BT_HDR* amp_sig_build_id_pair_assoc(UINT8 code, UINT8 id, UINT8 first, UINT8 second, UINT16 len,
                                    const UINT8* p_assoc);

// The local controller list (BR/EDR entry, then the local AMP controller
// when counted and the room allows) written into out; its length in bytes.
UINT16 amp_sig_write_local_ctrlr_list(std::span<UINT8> out);

// Validates a received controller list in place (entries with a bad type or
// status removed, the last entry moved into their place); the number of
// usable entries, entry 0 included, at most 3; 0 rejects the list.
UINT8 amp_num_entries_in_ctrlr_list(UINT8* p_list, UINT16 size);
