// BNEP's control block, its connection blocks and the helpers its files
// share.
#pragma once

#include "platform/log/kvl_trace.h"
#include "stack/bnep/bnep_api.h"
#include "stack/bnep/bnep_codec.h"
#include "stack/l2cap/l2c_api.h"

#define BNEP_TRACE_LAYER 0x1B
#define BNEP_TRACE(sev, ...)                                       \
  do {                                                             \
    if (BT_TRACE_ENABLED(bnep_cb.trace_level, (sev)))              \
      LogMsg(TRACE_WORD(BNEP_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
#define BNEP_TRACE_ERROR(...) BNEP_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define BNEP_TRACE_WARNING(...) BNEP_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define BNEP_TRACE_API(...) BNEP_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define BNEP_TRACE_EVENT(...) BNEP_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define BNEP_TRACE_DEBUG(...) BNEP_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// Connection states (5 is never used).
#define BNEP_STATE_IDLE 0
#define BNEP_STATE_CONN_START 1
#define BNEP_STATE_CFG_SETUP 2
#define BNEP_STATE_CONN_SETUP 3
#define BNEP_STATE_SEC_CHECKING 4
#define BNEP_STATE_CONNECTED 6

// Connection flags.
#define BNEP_FLAGS_IS_ORIG 0x01
#define BNEP_FLAGS_HIS_CFG_DONE 0x02
#define BNEP_FLAGS_MY_CFG_DONE 0x04
#define BNEP_FLAGS_L2CAP_CONGESTED 0x08
#define BNEP_FLAGS_FILTER_RESP_PEND 0x10
#define BNEP_FLAGS_MULTI_RESP_PEND 0x20
#define BNEP_FLAGS_SETUP_RCVD 0x40
#define BNEP_FLAGS_CONN_COMPLETED 0x80

// Timer lengths in seconds, and the resends of a set-up request or a
// filter set before the connection is given up.
#define BNEP_HOST_TIMEOUT 200
#define BNEP_CONN_TIMEOUT 20
#define BNEP_FILTER_SET_TIMEOUT 10
#define BNEP_LOCAL_ADDR_TIMEOUT 2
#define BNEP_MAX_RETRANSMITS 3

// Room a control message leaves in front of itself.
#define BNEP_CTRL_OFFSET 15

// The multiplexer protocol id of BNEP in the security records.
#define BTM_SEC_PROTO_BNEP 5

struct tBNEP_CONN {
  UINT8 con_state;
  UINT8 con_flags;
  BT_HDR* p_pending_data;  // extension headers of a peer's setup request
  UINT16 l2cap_cid;
  BD_ADDR rem_bda;
  UINT16 rem_mtu_size;
  tGKI_TIMER_ENTRY conn_tle;
  tGKI_BUF_QUEUE xmit_q;
  kvl::bnep::tBNEP_PROT_FILTERS sent_prot_filters;
  kvl::bnep::tBNEP_MULTI_FILTERS sent_mcast_filters;
  kvl::bnep::tBNEP_PROT_FILTERS rcvd_prot_filters;
  kvl::bnep::tBNEP_MULTI_FILTERS rcvd_mcast_filters;
  UINT8 re_transmits;
  UINT16 handle;
  tSDP_UUID_VALUE prv_src_uuid;
  tSDP_UUID_VALUE prv_dst_uuid;
  tSDP_UUID_VALUE src_uuid;  // the local service
  tSDP_UUID_VALUE dst_uuid;  // the remote service
};

struct tBNEP_CB {
  tL2CAP_CHNL_CFG l2cap_my_cfg;
  tBNEP_CONN bcb[BNEP_MAX_CONNECTIONS];
  tBNEP_CONNECT_IND_CB* p_conn_ind_cb;
  tBNEP_CONN_STATE_CB* p_conn_state_cb;
  tBNEP_DATA_IND_CB* p_data_ind_cb;
  tBNEP_DATA_BUF_CB* p_data_buf_cb;
  tBNEP_FILTER_IND_CB* p_filter_ind_cb;
  tBNEP_MFILTER_IND_CB* p_mfilter_ind_cb;
  tBNEP_TX_DATA_FLOW_CB* p_tx_data_flow_cb;
  tL2CAP_APPL_INFO reg_info;
  tGKI_TIMER_ENTRY bnep_tle;
  UINT8 profile_registered;
  UINT8 trace_level;
  UINT8 got_my_bd_addr;
  BD_ADDR my_bda;
};

extern tBNEP_CB bnep_cb;

// bnep_main.cc
tBNEP_RESULT bnep_register_with_l2cap();
void bnep_connected(tBNEP_CONN* p_bcb);
void bnep_sec_check_complete(const UINT8* bd_addr, void* p_ref_data, UINT8 result);
// The security check of a block in state 4, as originator or acceptor.
void bnep_start_sec_check(tBNEP_CONN* p_bcb, BOOLEAN is_originator);
void bnep_congestion_ind(UINT16 l2cap_cid, BOOLEAN is_congested);
void bnep_data_ind(UINT16 l2cap_cid, BT_HDR* p_buf);

// bnep_utils.cc
tBNEP_CONN* bnepu_find_bcb_by_cid(UINT16 cid);
tBNEP_CONN* bnepu_find_bcb_by_bd_addr(const UINT8* p_bda);
tBNEP_CONN* bnepu_allocate_bcb(const BD_ADDR p_rem_bda);
void bnepu_release_bcb(tBNEP_CONN* p_bcb);
// The block of a handle 1 to 7, or null.
tBNEP_CONN* bnepu_bcb_by_handle(UINT16 handle);
void bnepu_check_send_packet(tBNEP_CONN* p_bcb, BT_HDR* p_buf);
// Puts the BNEP header in front of the payload; false when the buffer
// cannot hold it.
bool bnepu_build_bnep_hdr(tBNEP_CONN* p_bcb, BT_HDR* p_buf, UINT16 protocol, const UINT8* p_src_addr,
                          const UINT8* p_dest_addr, BOOLEAN fw_ext_present);
void bnep_send_conn_req(tBNEP_CONN* p_bcb);
void bnep_send_conn_responce(tBNEP_CONN* p_bcb, UINT16 resp_code);
void bnep_send_command_not_understood(tBNEP_CONN* p_bcb, UINT8 cmd_code);
void bnepu_send_peer_our_filters(tBNEP_CONN* p_bcb);
void bnepu_send_peer_our_multi_filters(tBNEP_CONN* p_bcb);
void bnepu_send_peer_filter_rsp(tBNEP_CONN* p_bcb, UINT16 response_code);
void bnepu_send_peer_multicast_filter_rsp(tBNEP_CONN* p_bcb, UINT16 response_code);
// Processes one control message at p (rem_len bytes left in the packet);
// returns the position after it, or null (rem_len 0) when the processing
// of the packet stops.
const UINT8* bnep_process_control_packet(tBNEP_CONN* p_bcb, const UINT8* p, UINT16* rem_len, BOOLEAN is_ext);
// Processes the control extension headers at p, in order, up to the first
// extension of another type; returns the position after the last one
// processed, or null when a message ended the processing.
const UINT8* bnep_process_ext_chain(tBNEP_CONN* p_bcb, const UINT8* p, UINT16* rem_len);
// The response code of the peer's setup response, on a block in state 3.
void bnep_process_setup_conn_responce(tBNEP_CONN* p_bcb, UINT16 resp_code);
// The peer's filters applied to an own frame: 0 or BNEP_IGNORE_CMD.
tBNEP_RESULT bnep_is_packet_allowed(tBNEP_CONN* p_bcb, const UINT8* p_dest_addr, UINT16 protocol,
                                    BOOLEAN fw_ext_present, const UINT8* p_data, UINT16 len);
