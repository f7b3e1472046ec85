// The AMP manager's channel interface: RFCOMM, GAP and OBEX open,
// configure, use and close their L2CAP channels through these calls. They
// have the shape of L2CAP's channel calls plus a criteria word per channel
// that says whether and when the channel may run on an AMP controller.
// Without an AMP controller every channel runs on BR/EDR and the user sees
// exactly what it would see on L2CAP.
#pragma once

#include "stack/btm/btm_int.h"
#include "stack/l2cap/l2c_api.h"

// Bits 0-30: the AMP use level; bit 31: switch by throughput.
typedef UINT32 tAMP_CRITERIA;
#define AMP_USE_AMP_NEVER 0
#define AMP_USE_AMP_ONLY 6
#define AMP_AUTO_SWITCH_BIT 0x80000000u

typedef void(tAMP_MOVE_IND_CB)(UINT16 lcid, UINT8 new_ctrl_id);
typedef void(tAMP_MOVE_CFM_CB)(UINT16 lcid, UINT8 result);
typedef void(tAMP_MOVE_CFM_RSP_CB)(UINT16 lcid);

// The user's callbacks, fifteen slots in this order. Slots 3, 4, 5 and 12
// are mandatory; a null slot is not called. Slot 8 is never called, nor is
// slot 14 (transmit-complete reports stop at the AMP manager).
struct tAMP_APPL_INFO {
  tL2CA_CONNECT_IND_CB* Connect_Ind_Cb;
  tL2CA_CONNECT_CFM_CB* Connect_Cfm_Cb;
  tL2CA_CONNECT_PND_CB* Connect_Pnd_Cb;
  tL2CA_CONFIG_IND_CB* Config_Ind_Cb;
  tL2CA_CONFIG_CFM_CB* Config_Cfm_Cb;
  tL2CA_DISCONNECT_IND_CB* Disconnect_Ind_Cb;
  tL2CA_DISCONNECT_CFM_CB* Disconnect_Cfm_Cb;
  tAMP_MOVE_IND_CB* Move_Ind_Cb;
  void* Unused_Cb;
  tAMP_MOVE_CFM_CB* Move_Cfm_Cb;
  tAMP_MOVE_CFM_RSP_CB* Move_Cfm_Rsp_Cb;
  tL2CA_QOS_VIOLATION_IND_CB* QoS_Violation_Ind_Cb;
  tL2CA_DATA_IND_CB* Data_Ind_Cb;
  tL2CA_CONGESTION_STATUS_CB* Congestion_Ind_Cb;
  tL2CA_TX_COMPLETE_CB* Tx_Complete_Cb;
};

// The status callback of the whole system (event 0: physical-link status).
#define AMP_STATUS_EVT_PHYS_LINK 0
#define AMP_STATUS_MASK_PHYS_LINK 0x00000001u
struct tAMP_STATUS_DATA {
  UINT16 active;  // 1 while the physical link is not idle
  BD_ADDR bd_addr;
};
typedef void(tAMP_STATUS_CBACK)(UINT8 event, tAMP_STATUS_DATA* p_data);

UINT16 AMP_Register(UINT16 psm, const tAMP_APPL_INFO* p_cb_info, tAMP_CRITERIA default_criteria);
void AMP_Deregister(UINT16 psm);
UINT16 AMP_ConnectReq(UINT16 psm, const BD_ADDR bd_addr, const tL2CAP_ERTM_PARAMS* p_ertm_info,
                      const tSDP_UUID_VALUE* p_uuid);
BOOLEAN AMP_ConnectRsp(const BD_ADDR bd_addr, UINT8 id, UINT16 lcid, UINT16 result, UINT16 status,
                       const tL2CAP_ERTM_PARAMS* p_ertm_info, const tSDP_UUID_VALUE* p_uuid);
BOOLEAN AMP_ConfigReq(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg);
BOOLEAN AMP_ConfigRsp(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg);
UINT8 AMP_DataWrite(UINT16 cid, BT_HDR* p_data);
BOOLEAN AMP_DisconnectReq(UINT16 cid);
BOOLEAN AMP_DisconnectRsp(UINT16 cid);
BOOLEAN AMP_SetNextConnCriteria(const BD_ADDR bd_addr, const tSDP_UUID_VALUE* p_uuid, tAMP_CRITERIA criteria);
BOOLEAN AMP_ChangeConnCriteria(const BD_ADDR bd_addr, const tSDP_UUID_VALUE* p_uuid, tAMP_CRITERIA criteria);
UINT8 AMP_GetCtrlrUsedForConn(const BD_ADDR bd_addr, const tSDP_UUID_VALUE* p_uuid);
UINT8 AMP_RegisterForStatusNotif(tAMP_STATUS_CBACK* p_cback, BOOLEAN is_register, UINT32 mask);
void AMP_SetAsThreshold(UINT32 threshold_on_br_edr, UINT32 threshold_on_amp);
// Moves the channel to the other controller, first taking the criteria
// (0xFFFFFFFF keeps the current ones): 0 failed, 1 started or already
// moving, 2 the controller found is the one the channel is on.
#define AMP_KEEP_CRITERIA 0xFFFFFFFFu
UINT8 AMP_MoveReq(UINT16 lcid, tAMP_CRITERIA new_criteria);
// The result of a move response (confirmation) handled as if the peer had
// sent it.
void AMP_MoveRsp(UINT16 lcid, UINT16 result);
void AMP_MoveCfm(UINT16 lcid, UINT16 result);
// Enables (disables) an AMP controller of the device manager by its index.
BOOLEAN AMP_AddAMPCtrlr(UINT8 index);
BOOLEAN AMP_RemoveAMPCtrlr(UINT8 index);
UINT8 AMP_SetTraceLevel(UINT8 new_level);
