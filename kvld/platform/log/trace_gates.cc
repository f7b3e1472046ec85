#include "platform/log/trace_gates.h"

#include "platform/log/kvl_trace.h"
#include "trace/trace_api.h"

namespace {
bool gate_open(UINT32 bit) {
  return qse_target_mode == QSE_TARGET_MODE_TRACE && (qse_proto_trace_mask & bit) != 0;
}
}  // namespace

void DispHciCmd(BT_HDR* p_buf) {
  DispBtSnoopCmd(bt_hdr_data(p_buf), p_buf->len);
  if (gate_open(QSE_TRACE_HCI_CMD_EVT)) RPC_DispHciCmd(p_buf);
}

void DispHciEvt(BT_HDR* p_buf) {
  DispBtSnoopEvt(bt_hdr_data(p_buf), p_buf->len);
  if (gate_open(QSE_TRACE_HCI_CMD_EVT)) RPC_DispHciEvt(p_buf);
}

void DispHciAclData(BT_HDR* p_buf, BOOLEAN is_rcvd) {
  DispBtSnoopAclData(bt_hdr_data(p_buf), p_buf->len, is_rcvd);
  if (gate_open(QSE_TRACE_HCI_DATA)) RPC_DispHciAclData(p_buf, is_rcvd);
}

void DispHciScoData(BT_HDR* p_buf, BOOLEAN is_rcvd) {
  DispBtSnoopScoData(bt_hdr_data(p_buf), p_buf->len, is_rcvd);
  if (gate_open(QSE_TRACE_HCI_DATA)) RPC_DispHciScoData(p_buf, is_rcvd);
}

void DispL2CCmd(BT_HDR* p_buf, BOOLEAN is_rcvd) {
  if (gate_open(QSE_TRACE_L2CAP)) RPC_DispL2CCmd(p_buf, is_rcvd);
}

void DispRFCOMMFrame(BT_HDR* p_buf, BOOLEAN is_rcvd) {
  if (gate_open(QSE_TRACE_RFCOMM)) RPC_DispRFCOMMFrame(p_buf, is_rcvd);
}

void DispSdp(BT_HDR* p_buf, BOOLEAN is_rcvd, BOOLEAN partial) {
  if (gate_open(QSE_TRACE_SDP)) RPC_DispSdp(p_buf, is_rcvd, partial);
}

void DispSdpFullList(UINT8* p_list, UINT16 list_len, BOOLEAN is_rcvd) {
  if (gate_open(QSE_TRACE_HCI_CMD_EVT)) RPC_DispSdpFullList(p_list, list_len, is_rcvd);
}

void DispTcsMsg(BT_HDR* p_buf, BOOLEAN is_rcvd) {
  if (gate_open(QSE_TRACE_TCS)) RPC_DispTcsMsg(p_buf, is_rcvd);
}

void DispObxMsg(BT_HDR* p_buf, UINT8 event_type) {
  if (gate_open(QSE_TRACE_OBEX)) RPC_DispObxMsg(p_buf, event_type);
}

void DispAMPFrame(BT_HDR* p_buf, BOOLEAN is_rcvd, const UINT8* peer_addr) {
  if (gate_open(QSE_TRACE_AMP)) RPC_DispAMPFrame(p_buf, is_rcvd, peer_addr, qse_proto_trace_mask);
}

void DispBnep(BT_HDR* p_buf, BOOLEAN is_rcvd) {
  if (gate_open(QSE_TRACE_BNEP)) RPC_DispBnep(p_buf, is_rcvd);
}

void DispAvct(BT_HDR* p_buf, BOOLEAN is_rcvd) {
  if (gate_open(QSE_TRACE_AVCT_AVDT)) RPC_DispAvct(p_buf, is_rcvd);
}

void DispAvdtMsg(BT_HDR* p_buf, BOOLEAN is_rcvd) {
  if (gate_open(QSE_TRACE_AVCT_AVDT) && p_buf->len <= QSE_TRACE_AVDT_MAX_LEN)
    RPC_DispAvdtMsg(p_buf, is_rcvd);
}

void DispHidFrame(BT_HDR* p_buf, BOOLEAN is_rcvd, UINT8 control) {
  if (qse_target_mode == QSE_TARGET_MODE_TRACE) RPC_DispHidFrame(p_buf, is_rcvd, control);
}

void DispRawFrame(UINT8*) {}
void DispSlipPacket(UINT8*) {}
void DispLMDiagEvent(BT_HDR*) {}
