// SDP's control block, its local database and connection blocks, and the
// functions its server, client, connection and utility modules share.
#pragma once

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/l2cap/l2c_api.h"
#include "stack/sdp/sdp_api.h"

// ---- trace ----
#define SDP_TRACE_LAYER 0x0A
#define SDP_TRACE(sev, ...)                                       \
  do {                                                            \
    if (BT_TRACE_ENABLED(sdp_cb.trace_level, (sev)))              \
      LogMsg(TRACE_WORD(SDP_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
#define SDP_TRACE_ERROR(...) SDP_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define SDP_TRACE_WARNING(...) SDP_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define SDP_TRACE_API(...) SDP_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define SDP_TRACE_EVENT(...) SDP_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define SDP_TRACE_DEBUG(...) SDP_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// ---- PDUs ----
#define SDP_PDU_ERROR_RESPONSE 0x01
#define SDP_PDU_SERVICE_SEARCH_REQ 0x02
#define SDP_PDU_SERVICE_SEARCH_RSP 0x03
#define SDP_PDU_SERVICE_ATTR_REQ 0x04
#define SDP_PDU_SERVICE_ATTR_RSP 0x05
#define SDP_PDU_SERVICE_SEARCH_ATTR_REQ 0x06
#define SDP_PDU_SERVICE_SEARCH_ATTR_RSP 0x07

#define SDP_INVALID_SERV_REC_HDL 0x0002

#define SDP_PSM 0x0001
#define SDP_MTU_SIZE 256
#define SDP_FLUSH_TO 0xFFFF
#define SDP_INACT_TIMEOUT 30
#define SDP_MAX_CONNECTIONS 4
#define SDP_MAX_CONTINUATION_LEN 16
#define SDP_DATA_BUF_OFFSET 15   // room in front of every PDU for the lower layers' headers
#define SDP_PDU_HDR_LEN 5
#define SDP_MAX_SERVER_HANDLES 20
#define SDP_MAX_UUIDS_IN_PATTERN 15
#define SDP_MAX_ATTR_RANGES 15
// The smallest peer MTU SDP serves: L2CAP's minimum, and what the answers'
// fixed parts (12 bytes around the handles, 10 around an attribute list)
// need to make progress.
#define SDP_MIN_PEER_MTU L2CAP_MIN_MTU
// The smallest maximum attribute byte count a request may ask for.
#define SDP_MIN_ATTR_BYTE_COUNT 7

// Data element descriptor: type in bits 7-3, size index in bits 2-0.
#define SIZE_ONE_BYTE 0
#define SIZE_TWO_BYTES 1
#define SIZE_FOUR_BYTES 2
#define SIZE_EIGHT_BYTES 3
#define SIZE_SIXTEEN_BYTES 4
#define SIZE_IN_NEXT_BYTE 5
#define SIZE_IN_NEXT_WORD 6
#define SIZE_IN_NEXT_LONG 7

// ---- parsed request lists ----
struct tSDP_UUID_ENTRY {
  UINT16 len;
  UINT8 value[16];
};
struct tSDP_UUID_LIST {
  UINT16 count;
  tSDP_UUID_ENTRY entry[SDP_MAX_UUIDS_IN_PATTERN + 1];
};

struct tSDP_ATTR_RANGE {
  UINT16 start;
  UINT16 end;
};
struct tSDP_ATTR_RANGE_LIST {
  UINT16 count;
  tSDP_ATTR_RANGE entry[SDP_MAX_ATTR_RANGES + 1];
};

// ---- local database ----
// A value lives in its record's pad at value_off; an offset, not a
// pointer, so a record moved when another is deleted stays whole.
struct tSDP_LOCAL_ATTRIBUTE {
  UINT32 len;
  UINT16 value_at;  // offset in the record's value_pad
  UINT16 id;
  UINT8 type;
};

struct tSDP_LOCAL_RECORD {
  UINT32 rec_handle;
  UINT32 pad_used;
  UINT16 attr_count;
  tSDP_LOCAL_ATTRIBUTE attribute[SDP_MAX_REC_ATTR];
  UINT8 value_pad[SDP_MAX_PAD_LEN];
};

inline const UINT8* sdp_attr_value(const tSDP_LOCAL_RECORD* r, const tSDP_LOCAL_ATTRIBUTE* a) {
  return r->value_pad + a->value_at;
}

struct tSDP_LOCAL_DB {
  UINT16 rec_count;
  tSDP_LOCAL_RECORD record[SDP_MAX_RECORDS];
};

// ---- connections ----
#define SDP_STATE_IDLE 0
#define SDP_STATE_CONN_SETUP 1
#define SDP_STATE_CFG_SETUP 2
#define SDP_STATE_CONNECTED 3

#define SDP_FLAGS_IS_ORIG 0x01
#define SDP_FLAGS_HIS_CFG_DONE 0x02
#define SDP_FLAGS_MY_CFG_DONE 0x04

#define SDP_DISC_WAIT_CONN 0
#define SDP_DISC_WAIT_HANDLES 1
#define SDP_DISC_WAIT_ATTR 2
#define SDP_DISC_WAIT_SEARCH_ATTR 3
#define SDP_DISC_WAIT_CANCEL 5

struct tSDP_CONN_BLOCK {
  UINT8 conn_phase;
  UINT8 con_flags;
  BD_ADDR peer_bd;
  tGKI_TIMER_ENTRY guard_timer;
  UINT16 peer_mtu;
  UINT16 l2cap_cid;
  UINT16 list_len;   // server: length of the list being answered; client: bytes joined
  UINT8* rsp_list;   // server: the list being answered; client: the join buffer
  tSDP_DISC_DATABASE* p_db;
  tSDP_DISC_CMPL_CB* p_cb;
  UINT32 handles[SDP_MAX_DISC_SERVER_RECS];
  UINT16 handle_count;
  UINT16 handle_index;
  UINT16 tid;
  UINT16 close_status;
  UINT8 disc_phase;
  UINT8 search_attr_mode;
  UINT16 cont_pos;   // server: handles or list bytes of the current answer already sent
};

struct tSDP_CB {
  tL2CAP_CHNL_CFG l2cap_my_cfg;
  tSDP_CONN_BLOCK ccb[SDP_MAX_CONNECTIONS];
  tSDP_LOCAL_DB server_db;
  UINT32 di_primary_handle;
  BOOLEAN di_vendor_flag;
  tL2CAP_APPL_INFO reg_info;
  UINT16 max_attr_list_size;
  UINT16 handles_max;
  UINT8 trace_level;
};

extern tSDP_CB sdp_cb;

// ---- connections (sdp_main.cc) ----
tSDP_CONN_BLOCK* sdp_conn_originate(const UINT8* p_bd_addr);
void sdp_disconnect(tSDP_CONN_BLOCK* p_ccb, UINT16 reason);
void sdp_conn_timeout(void* p_ccb);
UINT16 sdp_set_max_attr_list_size(UINT16 max_size);
void sdp_connect_ind(const BD_ADDR bd_addr, UINT16 l2cap_cid, UINT16 psm, UINT8 l2cap_id);
void sdp_connect_cfm(UINT16 l2cap_cid, UINT16 result);
void sdp_config_ind(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg);
void sdp_config_cfm(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg);
void sdp_disconnect_ind(UINT16 l2cap_cid, BOOLEAN ack_needed);
void sdp_disconnect_cfm(UINT16 l2cap_cid, UINT16 result);
void sdp_data_ind(UINT16 l2cap_cid, BT_HDR* p_msg);

// ---- utilities (sdp_utils.cc) ----
tSDP_CONN_BLOCK* sdpu_find_ccb_by_cid(UINT16 cid);
tSDP_CONN_BLOCK* sdpu_find_ccb_by_db(const tSDP_DISC_DATABASE* p_db);
tSDP_CONN_BLOCK* sdpu_allocate_ccb();
void sdpu_release_ccb(tSDP_CONN_BLOCK* p_ccb);

const UINT8* sdpu_get_len_from_type(const UINT8* p, const UINT8* p_end, UINT8 type, UINT32* p_len);
BOOLEAN sdpu_is_base_uuid(const UINT8* p_uuid);
BOOLEAN sdpu_compare_uuid_arrays(const UINT8* p_uuid1, UINT32 len1, const UINT8* p_uuid2, UINT16 len2);
BOOLEAN sdpu_compare_bt_uuids(const tSDP_UUID_VALUE* p_uuid1, const tSDP_UUID_VALUE* p_uuid2);
BOOLEAN sdpu_compare_uuid_with_attr(const tSDP_UUID_VALUE* p_btuuid, const tSDP_DISC_ATTRIBUTE* p_attr);
const UINT8* sdpu_extract_uid_seq(const UINT8* p, UINT16 param_len, tSDP_UUID_LIST* p_seq);
const UINT8* sdpu_extract_attr_seq(const UINT8* p, UINT16 param_len, tSDP_ATTR_RANGE_LIST* p_seq);
UINT8* sdpu_build_attrib_seq(UINT8* p_out, const UINT16* p_attr, UINT16 num_attrs);
UINT8* sdpu_build_attrib_entry(UINT8* p_out, const tSDP_LOCAL_RECORD* p_rec, const tSDP_LOCAL_ATTRIBUTE* p_attr);
UINT16 sdpu_get_attrib_entry_len(const tSDP_LOCAL_ATTRIBUTE* p_attr);
UINT8* sdpu_build_partial_attrib_entry(UINT8* p_out, const tSDP_LOCAL_RECORD* p_rec,
                                       const tSDP_LOCAL_ATTRIBUTE* p_attr, UINT16 len, UINT16* offset);
void sdpu_build_n_send_error(tSDP_CONN_BLOCK* p_ccb, UINT16 trans_num, UINT16 error_code, const char* p_error_text);
void sdpu_sort_attr_list(UINT16 num_attr, tSDP_DISC_DATABASE* p_db);
// The header of a data element holding len bytes of the given type: the
// smallest size index that takes len for text, sequence, alternative and
// URL values (one, two or four length bytes), the fixed sizes otherwise.
UINT8* sdpu_write_elem_hdr(UINT8* p_out, UINT8 type, UINT32 len);
UINT32 sdpu_elem_hdr_len(UINT8 type, UINT32 len);
// Sends one PDU on the connection's channel (offered to the trace gate first).
void sdpu_send_pdu(tSDP_CONN_BLOCK* p_ccb, BT_HDR* p_buf, BOOLEAN partial);
BT_HDR* sdpu_get_pdu_buf();

// ---- local database (sdp_db.cc) ----
tSDP_LOCAL_RECORD* sdp_db_find_record(UINT32 handle);
const tSDP_LOCAL_ATTRIBUTE* sdp_db_find_attr_in_rec(const tSDP_LOCAL_RECORD* p_rec, UINT16 start_attr,
                                                    UINT16 end_attr);
const tSDP_LOCAL_RECORD* sdp_db_service_search(const tSDP_LOCAL_RECORD* p_rec, const tSDP_UUID_LIST* p_seq);

// ---- server (sdp_server.cc) ----
void sdp_server_handle_client_req(tSDP_CONN_BLOCK* p_ccb, BT_HDR* p_msg);
UINT32 sdpu_get_attrib_seq_len(const tSDP_LOCAL_RECORD* p_rec, const tSDP_ATTR_RANGE_LIST* attr_seq);
UINT32 sdpu_get_list_len(const tSDP_UUID_LIST* uid_seq, const tSDP_ATTR_RANGE_LIST* attr_seq);

// ---- client (sdp_discovery.cc) ----
void sdp_disc_connected(tSDP_CONN_BLOCK* p_ccb);
void sdp_disc_server_rsp(tSDP_CONN_BLOCK* p_ccb, BT_HDR* p_msg);
