// Protocol-trace gates: every layer offers the packets it sends and
// receives here. A gate decodes a packet into readable log lines only
// when the protocol-trace switch is on for it; the HCI gates also hand
// every packet to the btsnoop capture writer. Gates never change or free
// the buffer.
#pragma once

#include "platform/gki/bt_types.h"

// Mask bits of qse_proto_trace_mask.
#define QSE_TRACE_HCI_CMD_EVT 0x0001  // also SDP attribute lists
#define QSE_TRACE_HCI_DATA 0x0002
#define QSE_TRACE_L2CAP 0x0004
#define QSE_TRACE_RFCOMM 0x0008
#define QSE_TRACE_SDP 0x0010
#define QSE_TRACE_TCS 0x0020
#define QSE_TRACE_OBEX 0x0040
#define QSE_TRACE_AMP 0x0100
#define QSE_TRACE_BNEP 0x0200
#define QSE_TRACE_AVCT_AVDT 0x0400
// AVDTP messages longer than this are never decoded.
#define QSE_TRACE_AVDT_MAX_LEN 100

void DispHciCmd(BT_HDR* p_buf);
void DispHciEvt(BT_HDR* p_buf);
void DispHciAclData(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispHciScoData(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispL2CCmd(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispRFCOMMFrame(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispSdp(BT_HDR* p_buf, BOOLEAN is_rcvd, BOOLEAN partial);
void DispSdpFullList(UINT8* p_list, UINT16 list_len, BOOLEAN is_rcvd);
void DispTcsMsg(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispObxMsg(BT_HDR* p_buf, UINT8 event_type);
void DispAMPFrame(BT_HDR* p_buf, BOOLEAN is_rcvd, const UINT8* peer_addr);
void DispBnep(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispAvct(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispAvdtMsg(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispHidFrame(BT_HDR* p_buf, BOOLEAN is_rcvd, UINT8 control);
// Kept for callers; they do nothing.
void DispRawFrame(UINT8* p);
void DispSlipPacket(UINT8* p);
void DispLMDiagEvent(BT_HDR* p_buf);
