// The PORT interface: serial-port emulation over RFCOMM.
#pragma once

#include "platform/gki/gki.h"
#include "stack/rfcomm/rfc_types.h"

// code can carry several PORT_EVT bits at once, so test it with & and not ==. port_handle is the
// handle that RFCOMM_CreateConnection gave out.
typedef void(tPORT_EVENT_CBACK)(UINT32 code, UINT16 port_handle);
typedef void(tPORT_CONN_CBACK)(UINT32 code, UINT16 port_handle);
typedef int(tPORT_DATA_CBACK)(UINT16 port_handle, void* p_data, UINT16 len);

// Each event has its own bit so that events can be combined and masked. Some bits have two names,
// such as RXCHAR and RX_DATA; either may be used.
#define PORT_EVT_RXCHAR 0x00000001
#define PORT_EVT_RX_DATA PORT_EVT_RXCHAR
#define PORT_EVT_RXFLAG 0x00000002
#define PORT_EVT_RX_FLAG PORT_EVT_RXFLAG
#define PORT_EVT_TXEMPTY 0x00000004
#define PORT_EVT_TX_EMPTY PORT_EVT_TXEMPTY
#define PORT_EVT_CTS 0x00000008
#define PORT_EVT_DSR 0x00000010
#define PORT_EVT_RLSD 0x00000020
#define PORT_EVT_DCD PORT_EVT_RLSD
#define PORT_EVT_BREAK 0x00000040
#define PORT_EVT_ERR 0x00000080
#define PORT_EVT_ERROR PORT_EVT_ERR
#define PORT_EVT_RING 0x00000100
#define PORT_EVT_CONNECTED 0x00000200
#define PORT_EVT_CTSS 0x00000400
#define PORT_EVT_CTS_ON PORT_EVT_CTSS
#define PORT_EVT_DSRS 0x00000800
#define PORT_EVT_DSR_ON PORT_EVT_DSRS
#define PORT_EVT_RLSDS 0x00001000
#define PORT_EVT_DCD_ON PORT_EVT_RLSDS
#define PORT_EVT_OVERRUN 0x00002000
#define PORT_EVT_TX_DATA 0x00004000
#define PORT_EVT_CONNECT_ERR 0x00008000
#define PORT_EVT_CONNECT_ERROR PORT_EVT_CONNECT_ERR
#define PORT_EVT_FC 0x00010000
#define PORT_EVT_FLOW PORT_EVT_FC
#define PORT_EVT_FCS 0x00020000
#define PORT_EVT_FLOW_ON PORT_EVT_FCS
// Covers the 18 bits up to PORT_EVT_FCS. A new event above them would be masked out unless this
// value grows too.
#define PORT_MASK_ALL 0x0003FFFF

#define PORT_RES_SUCCESS 0
#define PORT_RES_BAD_LENGTH 1
#define PORT_RES_ALREADY_OPEN 2
// Not an error: the buffer was accepted and waits in the transmit queue.
#define PORT_RES_QUEUED 3
#define PORT_RES_NO_BUFFER 5
#define PORT_RES_NO_RESOURCES 6
#define PORT_RES_BAD_HANDLE 9
#define PORT_RES_NOT_OPEN 10
#define PORT_RES_LINE_ERROR 11
#define PORT_RES_START_FAILED 12
#define PORT_RES_PN_FAILED 13
#define PORT_RES_RPN_FAILED 14
#define PORT_RES_SECURITY_FAILED 15
#define PORT_RES_MUX_DOWN 16
#define PORT_RES_TIMEOUT 18
#define PORT_RES_CLOSED 19
// Part of the data may still have been taken; see *p_len of PORT_WriteData.
#define PORT_RES_TX_FULL 20
#define PORT_RES_PEER_REFUSED 24
#define PORT_RES_BAD_CHANNEL 25

// Services whose ports ask the peer's serial settings before the modem status.
#define UUID_SERVCLASS_DIALUP_NETWORKING 0x1103
#define UUID_SERVCLASS_FAX 0x1111

// Signals of PORT_Control.
#define PORT_SET_DTRDSR 0x01
#define PORT_CLR_DTRDSR 0x02
// These codes are plain numbers, not bits: 0x03 sets RTS/CTS and is not 0x01 combined with 0x02.
// One call changes one signal.
#define PORT_SET_CTSRTS 0x03
#define PORT_CLR_CTSRTS 0x04
#define PORT_SET_RI 0x05
#define PORT_CLR_RI 0x06
#define PORT_SET_DCD 0x07
#define PORT_CLR_DCD 0x08
// A break has no matching clear code, as it is a single pulse and not a level.
#define PORT_BREAK 0x09

// Flags of tPORT_QUEUE_STATUS: what the peer's modem signals hold back.
#define PORT_FLAG_CTS_HOLD 0x01
#define PORT_FLAG_DSR_HOLD 0x02
#define PORT_FLAG_RLSD_HOLD 0x04

// Filled by PORT_GetQueueStatus and PORT_ClearError. Both queue sizes are in octets and stop at
// 65535.
struct tPORT_QUEUE_STATUS {
  UINT16 flags;
  UINT16 in_queue_size;
  UINT16 out_queue_size;
  // The peer's MTU, not the one asked for when the port was created.
  UINT16 mtu_size;
};

// Bits that may be combined: 0x03 empties both queues.
#define PORT_PURGE_TXCLEAR 0x01
#define PORT_PURGE_RXCLEAR 0x02

int RFCOMM_CreateConnection(UINT16 uuid, UINT8 scn, BOOLEAN is_server, UINT16 mtu, const BD_ADDR bd_addr,
                            UINT16* p_handle, tPORT_CONN_CBACK* p_mgmt_cb);
int RFCOMM_RemoveConnection(UINT16 handle);
int RFCOMM_RemoveServer(UINT16 handle);
int PORT_SetEventCallback(UINT16 handle, tPORT_EVENT_CBACK* p_callback);
int PORT_SetEventMask(UINT16 handle, UINT32 mask);
int PORT_SetDataCallback(UINT16 handle, tPORT_DATA_CBACK* p_callback);
// Takes up to max_len octets; *p_len says how many were taken. Returns
// PORT_RES_TX_FULL when the transmit queue took less than all of it.
int PORT_WriteData(UINT16 handle, const UINT8* p_data, UINT16 max_len, UINT16* p_len);
// Takes over p_buf whatever the result: it is freed even if the handle is refused, so the caller
// must not use it again.
int PORT_Write(UINT16 handle, BT_HDR* p_buf);
// The buffer in *pp_buf belongs to the caller, who has to free it with GKI_freebuf.
int PORT_Read(UINT16 handle, BT_HDR** pp_buf);
int PORT_ReadData(UINT16 handle, UINT8* p_data, UINT16 max_len, UINT16* p_len);
int PORT_GetRxQueueCnt(UINT16 handle, UINT16* p_rx_queue_count);
int PORT_Purge(UINT16 handle, UINT8 purge_flags);
// enable TRUE lets the peer's data flow, FALSE holds it back.
int PORT_FlowControl(UINT16 handle, BOOLEAN enable);
int PORT_Control(UINT16 handle, UINT8 signal);
// Gives the signals of the peer; those set with PORT_Control are the local ones.
int PORT_GetModemStatus(UINT16 handle, UINT8* p_signal);
int PORT_SetState(UINT16 handle, const tPORT_SERIAL_STATE* p_settings);
// Returns the settings stored for this side, not the ones the peer reported.
int PORT_GetState(UINT16 handle, tPORT_SERIAL_STATE* p_settings);
int PORT_GetQueueStatus(UINT16 handle, tPORT_QUEUE_STATUS* p_status);
int PORT_ClearError(UINT16 handle, UINT16* p_errors, tPORT_QUEUE_STATUS* p_status);
int PORT_SendError(UINT16 handle, UINT8 errors);
// Sends the data as a multiplexer Test command; the reply is not reported.
int PORT_Test(UINT16 handle, const UINT8* p_data, UINT16 len);
int PORT_CheckConnection(UINT16 handle, BD_ADDR bd_addr, UINT16* p_lcid);
UINT8 PORT_SetTraceLevel(UINT8 new_level);
