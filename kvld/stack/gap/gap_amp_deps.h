// What GAP uses of the AMP manager's L2CAP-like channel interface: GAP
// opens, configures, uses and closes its channels through it, so a GAP
// channel can move to an AMP controller like any channel of that
// interface. Its callbacks arrive with the same arguments as L2CAP's.
#pragma once

#include "stack/btm/btm_int.h"
#include "stack/l2cap/l2c_api.h"

typedef UINT32 tAMP_CRITERIA;

typedef void(tAMP_MOVE_CB)(UINT16 lcid, UINT16 result);

// Slots in order; null slots are not called.
struct tAMP_APPL_INFO {
  tL2CA_CONNECT_IND_CB* pAMP_ConnectInd_Cb;
  tL2CA_CONNECT_CFM_CB* pAMP_ConnectCfm_Cb;
  tL2CA_CONNECT_PND_CB* pAMP_ConnectPnd_Cb;
  tL2CA_CONFIG_IND_CB* pAMP_ConfigInd_Cb;
  tL2CA_CONFIG_CFM_CB* pAMP_ConfigCfm_Cb;
  tL2CA_DISCONNECT_IND_CB* pAMP_DisconnectInd_Cb;
  tL2CA_DISCONNECT_CFM_CB* pAMP_DisconnectCfm_Cb;
  void* pAMP_Reserved1_Cb;
  void* pAMP_Reserved2_Cb;
  tAMP_MOVE_CB* pAMP_MoveCfm_Cb;
  tAMP_MOVE_CB* pAMP_MoveCfmRsp_Cb;
  tL2CA_QOS_VIOLATION_IND_CB* pAMP_QoSViolationInd_Cb;
  tL2CA_DATA_IND_CB* pAMP_DataInd_Cb;
  tL2CA_CONGESTION_STATUS_CB* pAMP_CongestionStatus_Cb;
  tL2CA_TX_COMPLETE_CB* pAMP_TxComplete_Cb;
};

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
