// BNEP: Ethernet frames to and from up to seven peers over L2CAP PSM
// 0x0F, the connection set-up with its service UUIDs, the protocol and
// multicast filters, and one registered upper layer (PAN).
#pragma once

#include "platform/gki/gki.h"
#include "stack/btm/btm_int.h"  // tSDP_UUID_VALUE

// Results of the API and of the connection-state callback.
#define BNEP_SUCCESS 0
#define BNEP_CONN_DISCONNECTED 1
#define BNEP_NO_RESOURCES 2
#define BNEP_MTU_EXCEDED 3
#define BNEP_CONN_FAILED 5
#define BNEP_CONN_FAILED_CFG 6
#define BNEP_CONN_FAILED_SRC_UUID 7
#define BNEP_CONN_FAILED_DST_UUID 8
#define BNEP_CONN_FAILED_UUID_SIZE 9
#define BNEP_Q_SIZE_EXCEEDED 10
#define BNEP_TOO_MANY_FILTERS 11
#define BNEP_SET_FILTER_FAIL 12
#define BNEP_WRONG_HANDLE 13
#define BNEP_WRONG_STATE 14
#define BNEP_SECURITY_FAIL 15
#define BNEP_IGNORE_CMD 16
typedef UINT8 tBNEP_RESULT;

// Transmit-flow events.
#define BNEP_TX_FLOW_ON 17
#define BNEP_TX_FLOW_OFF 18

#define BNEP_MAX_CONNECTIONS 7
// Room a frame given to BNEP_WriteBuf should have in front of its data:
// the largest BNEP header and what the lower layers put in front of it.
#define BNEP_MINIMUM_OFFSET 30
// The most packets a connection holds while L2CAP is congested.
#define BNEP_MAX_XMITQ_DEPTH 20

typedef void(tBNEP_CONNECT_IND_CB)(UINT16 handle, const BD_ADDR bd_addr, const tSDP_UUID_VALUE* remote_uuid,
                                   const tSDP_UUID_VALUE* local_uuid, BOOLEAN is_role_change);
typedef void(tBNEP_CONN_STATE_CB)(UINT16 handle, const BD_ADDR bd_addr, tBNEP_RESULT result, BOOLEAN is_role_change);
typedef void(tBNEP_DATA_IND_CB)(UINT16 handle, const UINT8* src, const UINT8* dst, UINT16 protocol,
                                UINT8* p_data, UINT16 len, BOOLEAN fw_ext_present);
typedef void(tBNEP_DATA_BUF_CB)(UINT16 handle, const UINT8* src, const UINT8* dst, UINT16 protocol, BT_HDR* p_buf,
                                BOOLEAN fw_ext_present);
typedef void(tBNEP_TX_DATA_FLOW_CB)(UINT16 handle, tBNEP_RESULT event);
typedef void(tBNEP_FILTER_IND_CB)(UINT16 handle, BOOLEAN indication, tBNEP_RESULT result, UINT16 num_filters,
                                  UINT8* p_filters);
typedef void(tBNEP_MFILTER_IND_CB)(UINT16 handle, BOOLEAN indication, tBNEP_RESULT result, UINT16 num_mfilters,
                                   UINT8* p_mfilters);

// The upper layer's callbacks; the connection-state callback is required.
struct tBNEP_REGISTER {
  tBNEP_CONNECT_IND_CB* p_conn_ind_cb;
  tBNEP_CONN_STATE_CB* p_conn_state_cb;
  tBNEP_DATA_IND_CB* p_data_ind_cb;
  tBNEP_DATA_BUF_CB* p_data_buf_cb;
  tBNEP_TX_DATA_FLOW_CB* p_tx_data_flow_cb;
  tBNEP_FILTER_IND_CB* p_filter_ind_cb;
  tBNEP_MFILTER_IND_CB* p_mfilter_ind_cb;
};

struct tBNEP_STATUS {
  UINT8 con_status;  // 1 connected
  UINT16 l2cap_cid;
  BD_ADDR rem_bda;
  UINT16 rem_mtu_size;
  UINT16 xmit_q_depth;
  UINT16 sent_num_filters;
  UINT16 sent_mcast_filters;
  UINT16 rcvd_num_filters;
  UINT16 rcvd_mcast_filters;
  tSDP_UUID_VALUE src_uuid;  // the local service
  tSDP_UUID_VALUE dst_uuid;  // the remote service
};

void BNEP_Init();
tBNEP_RESULT BNEP_Register(const tBNEP_REGISTER* p_reg_info);
void BNEP_Deregister();
tBNEP_RESULT BNEP_Connect(const BD_ADDR p_rem_bda, const tSDP_UUID_VALUE* src_uuid, const tSDP_UUID_VALUE* dst_uuid,
                          UINT16* p_handle);
tBNEP_RESULT BNEP_ConnectResp(UINT16 handle, tBNEP_RESULT resp);
tBNEP_RESULT BNEP_Disconnect(UINT16 handle);
// p_src_addr may be null (this device). The data is copied.
tBNEP_RESULT BNEP_Write(UINT16 handle, const UINT8* p_dest_addr, const UINT8* p_data, UINT16 len, UINT16 protocol,
                        const UINT8* p_src_addr, BOOLEAN fw_ext_present);
// The buffer belongs to BNEP from the call on, whatever the result.
tBNEP_RESULT BNEP_WriteBuf(UINT16 handle, const UINT8* p_dest_addr, BT_HDR* p_buf, UINT16 protocol,
                           const UINT8* p_src_addr, BOOLEAN fw_ext_present);
tBNEP_RESULT BNEP_SetProtocolFilters(UINT16 handle, UINT16 num_filters, const UINT16* p_start_array,
                                     const UINT16* p_end_array);
tBNEP_RESULT BNEP_SetMulticastFilters(UINT16 handle, UINT16 num_filters, const UINT8* p_start_array,
                                      const UINT8* p_end_array);
tBNEP_RESULT BNEP_GetStatus(UINT16 handle, tBNEP_STATUS* p_status);
// The local address once known, else null.
const UINT8* BNEP_GetMyBdAddr();
UINT8 BNEP_SetTraceLevel(UINT8 new_level);
void bnep_dump_status();
