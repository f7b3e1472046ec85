// Local IPC channels: only channel 2, the GPS relay socket on the
// loopback address, is served; channel 1 is a placeholder.
#pragma once

#include "platform/gki/gki.h"

#define UIPC_CH_ID_ALL 0
#define UIPC_CH_ID_1 1
#define UIPC_CH_ID_GPS 2
#define UIPC_CH_NUM 17
#define UIPC_RX_BUF_SIZE 2048
#define UIPC_GPS_ADDR "127.0.0.1"
#define UIPC_GPS_PORT 27015
#define UIPC_GPS_EVT 0x1600
#define UIPC_GPS_OPCODE 0xFC89
// Bytes the relay keeps queued for a GPS client that does not read; more
// than that and the client is dropped (it must not hold up the stack task).
#define UIPC_GPS_SEND_QUEUE_MAX 65536
#define UIPC_GPS_SNDBUF 16384
// What the relay lets one client have on its way to the controller (in the
// stack task's mailbox and command queue) before it reads no further from
// it, and the pool-2 buffers it always leaves to the rest of the stack
// (HCI events, command copies): a flooding client cannot starve them.
#define UIPC_GPS_MAX_BUFS 8
#define UIPC_GPS_MAX_BYTES 4096
#define UIPC_GPS_POOL_RESERVE 16

typedef void(tUIPC_RCV_CBACK)(BT_HDR* p_msg);
typedef BOOLEAN(tUIPC_SEND_FCN)(const UINT8* p_data, UINT16 len);

void UIPC_Init(void* p_init_info);
BOOLEAN UIPC_Open(UINT8 ch_id, tUIPC_RCV_CBACK* p_cback);
BOOLEAN UIPC_Send(UINT8 ch_id, UINT16 evt, const UINT8* p_data, UINT16 len);
BOOLEAN UIPC_SendBuf(UINT8 ch_id, BT_HDR* p_buf);
UINT32 UIPC_Recv();
void UIPC_Close(UINT8 ch_id);
BOOLEAN uipc_linux_receive(const UINT8* p_frame, UINT16 len);
// Chunks count bytes of the receive buffer into GPS command buffers.
BOOLEAN uipc_send_gps_cmd_buf(const UINT8* p, UINT32 count);
// The port the GPS socket listens on (the setting "service.zntv.bt.gps_port"
// for tests, else 27015) and whether a client is connected.
UINT16 uipc_gps_port();
BOOLEAN uipc_gps_connected();
// The stack task's side of the relay's bound: a GPS buffer taken from its
// mailbox (its length as posted), and what of the relay's data waits in
// its command queue now.
void uipc_gps_buf_taken(UINT16 len);
void uipc_gps_backlog(UINT16 buffers, UINT32 bytes);
