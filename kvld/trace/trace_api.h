// Entry points of the protocol decoders and the btsnoop capture writer.
// The trace gates call these; a decoder never changes or frees a buffer.
#pragma once

#include "platform/gki/bt_types.h"

// btsnoop capture: each takes the packet's first byte (after the H4 type)
// and the bytes the buffer holds from there. A packet whose own header
// claims more than the buffer holds is not recorded (a log line says so).
void DispBtSnoopCmd(const UINT8* p, UINT16 buf_len);
void DispBtSnoopEvt(const UINT8* p, UINT16 buf_len);
void DispBtSnoopAclData(const UINT8* p, UINT16 buf_len, BOOLEAN received);
void DispBtSnoopScoData(const UINT8* p, UINT16 buf_len, BOOLEAN received);
BOOLEAN DispBtSnoopOpen();
BOOLEAN DispBtSnoopClose();
BOOLEAN DispBtSnoopIsOpen();

// Readable decoders.
void RPC_DispHciCmd(const BT_HDR* p_buf);
void RPC_DispHciEvt(const BT_HDR* p_buf);
void RPC_DispHciAclData(const BT_HDR* p_buf, BOOLEAN received);
void RPC_DispHciScoData(const BT_HDR* p_buf, BOOLEAN received);
// Raw transport frames and Three-wire UART packets (their gates are empty).
void RPC_DispRawFrame(const UINT8* data, UINT16 length, BOOLEAN received);
void RPC_DispSlipPacket(const UINT8* data, UINT16 length, BOOLEAN received,
                        BOOLEAN flow_control);
// Unescapes up to `wanted` bytes of a Three-wire UART frame into dst,
// advancing src and counting the bytes produced; 1 on a delimiter inside
// the data, a bad escape or (with flow control) a bare XON or XOFF.
int decode_slip_bytes(const UINT8*& src, size_t& remaining, UINT8* dst, size_t& count,
                      size_t wanted, BOOLEAN flow_control);
void RPC_DispL2CCmd(const BT_HDR* p_buf, BOOLEAN received);
void RPC_DispRFCOMMFrame(const BT_HDR* p_buf, BOOLEAN received);
void RPC_DispBnep(const BT_HDR* p_buf, BOOLEAN received);
void RPC_DispAvct(const BT_HDR* p_buf, BOOLEAN received);
void RPC_DispAvdtMsg(const BT_HDR* p_buf, BOOLEAN received);
void RPC_DispTcsMsg(const BT_HDR* p_buf, BOOLEAN received);
void RPC_DispObxMsg(const BT_HDR* p_buf, UINT8 event_type);
void RPC_DispSdp(const BT_HDR* p_buf, BOOLEAN received, BOOLEAN partial);
void RPC_DispHidFrame(const BT_HDR* p_buf, BOOLEAN received, UINT8 control);
void RPC_DispSdpFullList(const UINT8* p_list, UINT16 len, BOOLEAN received);
void RPC_DispAMPFrame(const BT_HDR* p_buf, BOOLEAN received,
                      const UINT8* peer_addr, UINT32 trace_mask);
