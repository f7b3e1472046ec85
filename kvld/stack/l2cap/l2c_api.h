// L2CAP's interface to the protocol layers above it: registrations by
// PSM, channels, configuration, data and link settings. Every call runs
// in the stack task and returns at once; what happens on the air comes
// back through the registered callbacks.
#pragma once

#include "platform/gki/gki.h"
#include "stack/hci/hcidefs.h"

// Connection results.
#define L2CAP_CONN_OK 0
#define L2CAP_CONN_PENDING 1
#define L2CAP_CONN_NO_PSM 2
#define L2CAP_CONN_SECURITY_BLOCK 3
#define L2CAP_CONN_NO_RESOURCES 4
#define L2CAP_CONN_AUTH_FAILED 5  // HCI status of a refusal after the link was up
#define L2CAP_CONN_TIMEOUT 0xEEEE
#define L2CAP_CONN_NO_LINK 0xFF

// Configuration results.
#define L2CAP_CFG_OK 0
#define L2CAP_CFG_UNACCEPTABLE_PARAMS 1
#define L2CAP_CFG_FAILED_NO_REASON 2
#define L2CAP_CFG_UNKNOWN_OPTIONS 3
#define L2CAP_CFG_PENDING 4

// Data-write results.
#define L2CAP_DW_FAILED 0
#define L2CAP_DW_SUCCESS 1
#define L2CAP_DW_CONGESTED 2

// Channel modes and their allowed-mode bits.
#define L2CAP_FCR_BASIC_MODE 0x00
#define L2CAP_FCR_ERTM_MODE 0x03
#define L2CAP_FCR_STREAM_MODE 0x04
#define L2CAP_FCR_CHAN_OPT_BASIC 0x01
#define L2CAP_FCR_CHAN_OPT_ERTM 0x08
#define L2CAP_FCR_CHAN_OPT_STREAM 0x10
#define L2CAP_FCR_CHAN_OPT_ALL_MASK 0x19

#define L2CAP_DEFAULT_MTU 672
#define L2CAP_MTU_SIZE 1691
#define L2CAP_MIN_MTU 48
#define L2CAP_DEFAULT_FLUSH_TO 0xFFFF
#define L2CAP_NO_AUTOMATIC_FLUSH 0xFFFF
#define L2CAP_NO_RETRANSMISSION 0x0001

#define L2CAP_FIRST_FIXED_CHNL 3
#define L2CAP_LAST_FIXED_CHNL 6
#define L2CAP_NUM_FIXED_CHNLS 4

// Flushability flags of L2CA_DataWriteEx.
#define L2CAP_FLUSHABLE_CH_BASED 0
#define L2CAP_FLUSHABLE_PKT 1
#define L2CAP_NON_FLUSHABLE_PKT 2

// Channel priorities.
#define L2CAP_CHNL_PRIORITY_HIGH 0
#define L2CAP_CHNL_PRIORITY_MEDIUM 1
#define L2CAP_CHNL_PRIORITY_LOW 2

// ACL priorities.
#define L2CAP_PRIORITY_NORMAL 0
#define L2CAP_PRIORITY_HIGH 1

// Ping results.
#define L2CAP_PING_RESULT_OK 0
#define L2CAP_PING_RESULT_NO_LINK 1
#define L2CAP_PING_RESULT_NO_RESP 2

// Flow spec of the QoS option.
struct tL2CAP_FLOW_SPEC {
  UINT8 qos_flags;
  UINT8 service_type;  // 0 no traffic, 1 best effort, 2 guaranteed
  UINT32 token_rate;
  UINT32 token_bucket_size;
  UINT32 peak_bandwidth;
  UINT32 latency;
  UINT32 delay_variation;
};

// The retransmission and flow-control option.
struct tL2CAP_FCR_SETTINGS {
  UINT8 mode;
  UINT8 tx_win_sz;
  UINT8 max_transmit;
  UINT8 reserved;
  UINT16 rtrans_tout;
  UINT16 mon_tout;
  UINT16 mps;
};

struct tL2CAP_EXT_FLOW_SPEC {
  UINT8 id;
  UINT8 stype;
  UINT16 max_sdu_size;
  UINT32 sdu_inter_time;
  UINT32 access_latency;
  UINT32 flush_timeout;
};

// A channel configuration: ours, the peer's, or one on the way.
struct tL2CAP_CHNL_CFG {
  UINT16 result;
  BOOLEAN mtu_present;
  UINT16 mtu;
  BOOLEAN qos_present;
  tL2CAP_FLOW_SPEC qos;
  BOOLEAN flush_to_present;
  UINT16 flush_to;
  BOOLEAN fcr_present;
  tL2CAP_FCR_SETTINGS fcr;
  BOOLEAN fcs_present;
  UINT8 fcs;
  BOOLEAN ext_flow_spec_present;
  tL2CAP_EXT_FLOW_SPEC ext_flow_spec;
  UINT16 flags;  // bit 0: continuation
};

#define L2CAP_CFG_FLAGS_MASK_CONT 0x0001

// Present-bits of L2CA_GetCurrentConfig and the CCB's peer_cfg_bits.
#define L2CAP_CH_CFG_MASK_MTU 0x0001
#define L2CAP_CH_CFG_MASK_QOS 0x0002
#define L2CAP_CH_CFG_MASK_FLUSH_TO 0x0004
#define L2CAP_CH_CFG_MASK_FCR 0x0008
#define L2CAP_CH_CFG_MASK_FCS 0x0010
#define L2CAP_CH_CFG_MASK_EXT_FLOW_SPEC 0x0020

// Given when a channel may use a segmented mode. Pool ids 0xFF: the ACL pool.
struct tL2CAP_ERTM_PARAMS {
  UINT8 preferred_mode;
  UINT8 allowed_modes;
  UINT8 user_rx_pool_id;
  UINT8 user_tx_pool_id;
  UINT8 fcr_rx_pool_id;
  UINT8 fcr_tx_pool_id;
};

typedef void(tL2CA_CONNECT_IND_CB)(const BD_ADDR bd_addr, UINT16 lcid, UINT16 psm, UINT8 id);
typedef void(tL2CA_CONNECT_CFM_CB)(UINT16 lcid, UINT16 result);
typedef void(tL2CA_CONNECT_PND_CB)(UINT16 lcid);
typedef void(tL2CA_CONFIG_IND_CB)(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg);
typedef void(tL2CA_CONFIG_CFM_CB)(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg);
typedef void(tL2CA_DISCONNECT_IND_CB)(UINT16 lcid, BOOLEAN ack_needed);
typedef void(tL2CA_DISCONNECT_CFM_CB)(UINT16 lcid, UINT16 result);
typedef void(tL2CA_QOS_VIOLATION_IND_CB)(const BD_ADDR bd_addr);
typedef void(tL2CA_DATA_IND_CB)(UINT16 lcid, BT_HDR* p_buf);
typedef void(tL2CA_CONGESTION_STATUS_CB)(UINT16 lcid, BOOLEAN congested);
typedef void(tL2CA_TX_COMPLETE_CB)(UINT16 lcid, UINT16 num_sdu);
typedef void(tL2CA_ECHO_RSP_CB)(UINT16 result);

// The record an upper layer registers per PSM (11 slots, in this order).
struct tL2CAP_APPL_INFO {
  tL2CA_CONNECT_IND_CB* pL2CA_ConnectInd_Cb;
  tL2CA_CONNECT_CFM_CB* pL2CA_ConnectCfm_Cb;
  tL2CA_CONNECT_PND_CB* pL2CA_ConnectPnd_Cb;
  tL2CA_CONFIG_IND_CB* pL2CA_ConfigInd_Cb;
  tL2CA_CONFIG_CFM_CB* pL2CA_ConfigCfm_Cb;
  tL2CA_DISCONNECT_IND_CB* pL2CA_DisconnectInd_Cb;
  tL2CA_DISCONNECT_CFM_CB* pL2CA_DisconnectCfm_Cb;
  tL2CA_QOS_VIOLATION_IND_CB* pL2CA_QoSViolationInd_Cb;
  tL2CA_DATA_IND_CB* pL2CA_DataInd_Cb;
  tL2CA_CONGESTION_STATUS_CB* pL2CA_CongestionStatus_Cb;
  tL2CA_TX_COMPLETE_CB* pL2CA_TxComplete_Cb;
};
typedef tL2CAP_APPL_INFO tL2CAP_UPPER_CBACKS;

typedef void(tL2CA_FIXED_CHNL_CB)(const BD_ADDR bd_addr, BOOLEAN connected, UINT16 reason);
typedef void(tL2CA_FIXED_DATA_CB)(const BD_ADDR bd_addr, BT_HDR* p_buf);

struct tL2CAP_FIXED_CHNL_REG {
  tL2CA_FIXED_CHNL_CB* pL2CA_FixedConn_Cb;
  tL2CA_FIXED_DATA_CB* pL2CA_FixedData_Cb;
  tL2CAP_FCR_SETTINGS fixed_chnl_opts;
  UINT16 default_idle_tout;
};
typedef tL2CAP_FIXED_CHNL_REG tL2CAP_FIXED_CHNL_CBACKS;

// Registration.
UINT16 L2CA_Register(UINT16 psm, const tL2CAP_APPL_INFO* p_cb_info);
void L2CA_Deregister(UINT16 psm);
UINT16 L2CA_AllocatePSM();
BOOLEAN L2CA_RegisterFixedChannel(UINT16 fixed_cid, const tL2CAP_FIXED_CHNL_REG* p_freg);

// Connections.
UINT16 L2CA_ConnectReq(UINT16 psm, const BD_ADDR bd_addr);
UINT16 L2CA_ErtmConnectReq(UINT16 psm, const BD_ADDR bd_addr, const tL2CAP_ERTM_PARAMS* p_ertm_info);
BOOLEAN L2CA_ConnectRsp(const BD_ADDR bd_addr, UINT8 id, UINT16 lcid, UINT16 result, UINT16 status);
BOOLEAN L2CA_ErtmConnectRsp(const BD_ADDR bd_addr, UINT8 id, UINT16 lcid, UINT16 result, UINT16 status,
                            const tL2CAP_ERTM_PARAMS* p_ertm_info);
BOOLEAN L2CA_ConfigReq(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg);
BOOLEAN L2CA_ConfigRsp(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg);
BOOLEAN L2CA_DisconnectReq(UINT16 cid);
BOOLEAN L2CA_DisconnectRsp(UINT16 cid);

// Data.
UINT8 L2CA_DataWrite(UINT16 cid, BT_HDR* p_data);
UINT8 L2CA_DataWriteEx(UINT16 cid, BT_HDR* p_data, UINT16 flags);
UINT16 L2CA_FlushChannel(UINT16 lcid, UINT16 num_to_flush);
BOOLEAN L2CA_FlowControl(UINT16 cid, BOOLEAN data_enabled);
BOOLEAN L2CA_SendTestSFrame(UINT16 cid, UINT8 sup_type, UINT8 back_track);
UINT8 L2CA_GetChnlFcrMode(UINT16 lcid);
BOOLEAN L2CA_GetCurrentConfig(UINT16 lcid, tL2CAP_CHNL_CFG** pp_our_cfg, UINT16* p_our_cfg_bits,
                              tL2CAP_CHNL_CFG** pp_peer_cfg, UINT16* p_peer_cfg_bits);

// Fixed channels.
BOOLEAN L2CA_ConnectFixedChnl(UINT16 fixed_cid, const BD_ADDR bd_addr);
BOOLEAN L2CA_SendFixedChnlData(UINT16 fixed_cid, const BD_ADDR bd_addr, BT_HDR* p_buf);
BOOLEAN L2CA_RemoveFixedChnl(UINT16 fixed_cid, const BD_ADDR bd_addr);
BOOLEAN L2CA_SetFixedChannelTout(const BD_ADDR bd_addr, UINT16 fixed_cid, UINT16 idle_tout);

// Links and settings.
BOOLEAN L2CA_SetIdleTimeout(UINT16 cid, UINT16 timeout, BOOLEAN is_global);
BOOLEAN L2CA_SetIdleTimeoutByBdAddr(const BD_ADDR bd_addr, UINT16 timeout);
BOOLEAN L2CA_SetFlushTimeout(const BD_ADDR bd_addr, UINT16 flush_tout);
UINT8 L2CA_SetDesireRole(UINT8 new_role);
BOOLEAN L2CA_SetAclPriority(const BD_ADDR bd_addr, UINT8 priority);
BOOLEAN L2CA_SetTxPriority(UINT16 cid, UINT8 priority);
BOOLEAN L2CA_SetChnlDataRate(UINT16 cid, UINT8 tx, UINT8 rx);
BOOLEAN L2CA_SetChnlFlushability(UINT16 cid, BOOLEAN is_flushable);
BOOLEAN L2CA_GetPeerFeatures(const BD_ADDR bd_addr, UINT32* p_ext_feat, UINT8* p_chnl_mask);
BOOLEAN L2CA_Ping(const BD_ADDR bd_addr, tL2CA_ECHO_RSP_CB* p_cb);
UINT16 L2CA_LocalLoopbackReq(UINT16 psm, UINT16 handle, const BD_ADDR bd_addr);
UINT8 L2CA_SetTraceLevel(UINT8 new_level);

// Channels on the local AMP controller, for the AMP manager.
typedef void(tL2CA_AMP_CREATE_IND_CB)(const BD_ADDR bd_addr, UINT16 lcid, UINT16 psm, UINT8 id, UINT8 ctrl_id);
typedef void(tL2CA_AMP_CREATE_CFM_CB)(UINT16 lcid, UINT16 result);
typedef void(tL2CA_AMP_MOVE_IND_CB)(UINT16 lcid, UINT8 new_ctrl_id);
typedef void(tL2CA_AMP_MOVE_RSP_CFM_CB)(UINT16 lcid, UINT16 result, BOOLEAN is_rsp);
typedef void(tL2CA_AMP_MOVE_CFM_RSP_CB)(UINT16 lcid);
typedef BOOLEAN(tL2CA_AMP_GET_TX_EXT_FLOW_SPEC_CB)(UINT8 ctrl_id, UINT16 ll_handle, tHCI_EXT_FLOW_SPEC* p_spec);

// The AMP manager's six callbacks, in this order.
struct tL2CAP_AMP_CBACKS {
  tL2CA_AMP_CREATE_IND_CB* pL2CA_AmpCreateInd_Cb;
  tL2CA_AMP_CREATE_CFM_CB* pL2CA_AmpCreateCfm_Cb;
  tL2CA_AMP_MOVE_IND_CB* pL2CA_AmpMoveInd_Cb;
  tL2CA_AMP_MOVE_RSP_CFM_CB* pL2CA_AmpMoveRspCfm_Cb;
  tL2CA_AMP_MOVE_CFM_RSP_CB* pL2CA_AmpMoveCfmRsp_Cb;
  tL2CA_AMP_GET_TX_EXT_FLOW_SPEC_CB* pL2CA_AmpGetTxExtFlowSpec_Cb;
};

BOOLEAN L2CA_AmpRegister(const tL2CAP_AMP_CBACKS* p_cbacks, tL2CA_FIXED_CHNL_CB* p_a2mp_connect_cb,
                         tL2CA_FIXED_DATA_CB* p_a2mp_data_cb);
BOOLEAN L2CA_AmpAddLc(UINT8 amp_id);
UINT16 L2CA_ReserveCID(const tL2CAP_ERTM_PARAMS* p_ertm_info);
void L2CA_UnreserveCID(UINT16 cid, tL2CAP_ERTM_PARAMS* p_ertm_info);
// Opens a channel on the peer's AMP controller rem_ctrlr (Create Channel
// Request), or on BR/EDR with 0; reserved_cid 0 takes a new CID. The local
// CID, 0 when nothing was started.
UINT16 L2CA_AmpCreateChannel(UINT16 psm, const BD_ADDR bd_addr, UINT8 rem_ctrlr, UINT16 reserved_cid,
                             const tL2CAP_ERTM_PARAMS* p_ertm_info);
BOOLEAN L2CA_AmpAssignment(UINT16 cid, UINT8 controller, UINT16 ll_handle);
// Moves: our Move Channel Request (an open or moving channel), our answer
// to the peer's, and our confirmation of the peer's answer.
BOOLEAN L2CA_AmpMoveChannel(UINT16 cid, UINT8 rem_ctrlr);
BOOLEAN L2CA_AmpMoveChanRsp(UINT16 cid, UINT16 result);
BOOLEAN L2CA_AmpMoveChanCfm(UINT16 cid, UINT16 result);
BOOLEAN L2CA_AmpRemoveChannel(UINT8 amp_id, UINT16 ll_handle);
// The logical link ll_handle of controller amp_id (every one of its links
// with L2CAP_AMP_ALL_LINKS) is ended or being ended: nothing more is sent
// on it; its channels stay on it until they move or are removed.
#define L2CAP_AMP_ALL_LINKS 0xFFFF
void L2CA_AmpLogicalLinkGone(UINT8 amp_id, UINT16 ll_handle);
