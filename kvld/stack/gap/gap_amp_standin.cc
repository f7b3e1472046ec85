// Stand-in of the AMP manager's channel interface until the AMP manager
// lands (delete this file and its CMake line then): without AMP
// controllers every channel stays on BR/EDR, so each call is L2CAP's.
#include "stack/gap/gap_amp_deps.h"

UINT16 AMP_Register(UINT16 psm, const tAMP_APPL_INFO* p, tAMP_CRITERIA) {
  if (p == nullptr) return 0;
  tL2CAP_APPL_INFO l{};
  l.pL2CA_ConnectInd_Cb = p->pAMP_ConnectInd_Cb;
  l.pL2CA_ConnectCfm_Cb = p->pAMP_ConnectCfm_Cb;
  l.pL2CA_ConnectPnd_Cb = p->pAMP_ConnectPnd_Cb;
  l.pL2CA_ConfigInd_Cb = p->pAMP_ConfigInd_Cb;
  l.pL2CA_ConfigCfm_Cb = p->pAMP_ConfigCfm_Cb;
  l.pL2CA_DisconnectInd_Cb = p->pAMP_DisconnectInd_Cb;
  l.pL2CA_DisconnectCfm_Cb = p->pAMP_DisconnectCfm_Cb;
  l.pL2CA_QoSViolationInd_Cb = p->pAMP_QoSViolationInd_Cb;
  l.pL2CA_DataInd_Cb = p->pAMP_DataInd_Cb;
  l.pL2CA_CongestionStatus_Cb = p->pAMP_CongestionStatus_Cb;
  l.pL2CA_TxComplete_Cb = p->pAMP_TxComplete_Cb;
  return L2CA_Register(psm, &l);
}

void AMP_Deregister(UINT16 psm) { L2CA_Deregister(psm); }

UINT16 AMP_ConnectReq(UINT16 psm, const BD_ADDR bd_addr, const tL2CAP_ERTM_PARAMS* p_ertm_info,
                      const tSDP_UUID_VALUE*) {
  return p_ertm_info ? L2CA_ErtmConnectReq(psm, bd_addr, p_ertm_info) : L2CA_ConnectReq(psm, bd_addr);
}

BOOLEAN AMP_ConnectRsp(const BD_ADDR bd_addr, UINT8 id, UINT16 lcid, UINT16 result, UINT16 status,
                       const tL2CAP_ERTM_PARAMS* p_ertm_info, const tSDP_UUID_VALUE*) {
  return p_ertm_info ? L2CA_ErtmConnectRsp(bd_addr, id, lcid, result, status, p_ertm_info)
                     : L2CA_ConnectRsp(bd_addr, id, lcid, result, status);
}

BOOLEAN AMP_ConfigReq(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg) { return L2CA_ConfigReq(cid, p_cfg); }
BOOLEAN AMP_ConfigRsp(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg) { return L2CA_ConfigRsp(cid, p_cfg); }
UINT8 AMP_DataWrite(UINT16 cid, BT_HDR* p_data) { return L2CA_DataWrite(cid, p_data); }
BOOLEAN AMP_DisconnectReq(UINT16 cid) { return L2CA_DisconnectReq(cid); }
BOOLEAN AMP_DisconnectRsp(UINT16 cid) { return L2CA_DisconnectRsp(cid); }
