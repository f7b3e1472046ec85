// UART driver: the controller's tty in raw mode with hardware flow
// control, a read thread that queues what arrives and wakes the HCI task,
// the BT_WAKE and SCO ioctls, speed changes, and the TCP tunnel in place
// of the tty when the device name is "hwtun".
#pragma once

#include "platform/gki/gki.h"

#define USERIAL_PORT_1 0
#define USERIAL_PORT_2 1
#define USERIAL_PORT_3 2
#define MAX_SERIAL_PORT USERIAL_PORT_3

// Baud indexes.
#define USERIAL_BAUD_300 0
#define USERIAL_BAUD_600 1
#define USERIAL_BAUD_1200 2
#define USERIAL_BAUD_2400 3
#define USERIAL_BAUD_9600 4
#define USERIAL_BAUD_19200 5
#define USERIAL_BAUD_57600 6
#define USERIAL_BAUD_115200 7
#define USERIAL_BAUD_230400 8
#define USERIAL_BAUD_460800 9
#define USERIAL_BAUD_921600 10
#define USERIAL_BAUD_1M 11
#define USERIAL_BAUD_1_5M 12
#define USERIAL_BAUD_2M 13
#define USERIAL_BAUD_3M 14
#define USERIAL_BAUD_4M 15

// Format bits.
#define USERIAL_DATABITS_5 0x0040
#define USERIAL_DATABITS_6 0x0080
#define USERIAL_DATABITS_7 0x0100
#define USERIAL_DATABITS_8 0x0200
#define USERIAL_PARITY_NONE 0x0008
#define USERIAL_PARITY_EVEN 0x0010
#define USERIAL_PARITY_ODD 0x0020
#define USERIAL_STOPBITS_1 0x0001
#define USERIAL_STOPBITS_1_5 0x0002
#define USERIAL_STOPBITS_2 0x0004

// Ioctl operations.
#define USERIAL_OP_BAUD_WR 6
#define USERIAL_OP_SCO_UP 20
#define USERIAL_OP_SCO_DOWN 21
#define USERIAL_OP_ASSERT_BT_WAKE 22
#define USERIAL_OP_DEASSERT_BT_WAKE 23
#define USERIAL_OP_GET_BT_WAKE_STATE 24

// Events given to the open callback.
#define USERIAL_RX_READY_EVT 0
#define USERIAL_ERR_RX_STOPPED_EVT 2  // the line gave end of file or an error

// Event the read thread sends to the HCI task.
#define USERIAL_RX_EVT 0x0100
#define USERIAL_READ_POOL_ID 3

// Open configuration (10 bytes on the handset; only fmt and baud act).
struct tUSERIAL_OPEN_CFG {
  UINT16 fmt;
  UINT8 baud;
  UINT8 fc;
  UINT8 buf;
  UINT8 pool;
  UINT16 size;
  UINT16 offset;
};

typedef void(tUSERIAL_CBACK)(UINT8 port, UINT8 evt);

void USERIAL_Init(void* p_cfg);
// TRUE when the line (or the tunnel) is open and the read thread runs.
BOOLEAN USERIAL_Open(UINT8 port, const tUSERIAL_OPEN_CFG* p_cfg, tUSERIAL_CBACK* p_cback);
UINT16 USERIAL_Read(UINT8 port, UINT8* p_data, UINT16 len);
UINT16 USERIAL_Write(UINT8 port, const UINT8* p_data, UINT16 len);
// p_data: the baud index byte (6), the 16-bit SCO handle (20, 21), the
// 16-bit result (24).
void USERIAL_Ioctl(UINT8 port, UINT8 op, void* p_data);
void USERIAL_Close(UINT8 port);
void userial_close_port();
UINT32 USERIAL_GetLineSpeed(UINT8 baud);
UINT8 USERIAL_Feature(UINT8 feature);
BOOLEAN USERIAL_ReadBuf(UINT8 port);
BOOLEAN USERIAL_WriteBuf();
// TRUE while the read thread is running.
BOOLEAN USERIAL_IsReading();
// Sets the open tty's speed (what operation 6 does); false when the tty
// refuses it. True without a line or on the tunnel, which has no speed.
BOOLEAN userial_change_rate(UINT8 baud);
// Whether the last speed change of operation 6 took.
BOOLEAN userial_rate_ok();
// Open, read and written without error: false once the line has ended
// (end of file, a read or write error, a tunnel peer gone).
BOOLEAN USERIAL_IsUp();

// Appends a buffer of received bytes to the input queue and wakes the HCI
// task (the read thread's hand-over).
void userial_enqueue_rx(BT_HDR* p_buf);

// Timer operations of the same shape, present as stubs.
void UTIMER_Init(void* p_cfg);
void UTIMER_Start(UINT8 id, UINT32 value);
void UTIMER_Stop(UINT8 id);
void UTIMER_Read(UINT8 id, UINT32* p_value);
UINT8 UTIMER_Feature();

