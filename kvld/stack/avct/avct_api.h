// AVCTP: control channels (PSM 0x17) and browsing channels (PSM 0x1B,
// enhanced retransmission) to up to two peers, connections that bind a
// profile id (PID) to a peer, and the messages they carry.
#pragma once

#include "platform/gki/gki.h"

#define AVCT_PSM 0x0017
#define AVCT_BR_PSM 0x001B

// API results.
#define AVCT_SUCCESS 0
#define AVCT_NO_RESOURCES 1
#define AVCT_BAD_HANDLE 2
#define AVCT_PID_IN_USE 3
#define AVCT_NOT_OPEN 4
// The layer's own close result.
#define AVCT_RESULT_FAIL 5

// Roles.
#define AVCT_INT 0
#define AVCT_ACP 1

// Control mask bits.
#define AVCT_TARGET 0x01
#define AVCT_CONTROL 0x02
#define AVCT_PASSIVE 0x04

// C/R values.
#define AVCT_CMD 0
#define AVCT_RSP 2
#define AVCT_REJ 3  // a response with IPID set

// Control-callback events.
#define AVCT_CONNECT_CFM_EVT 0
#define AVCT_CONNECT_IND_EVT 1
#define AVCT_DISCONNECT_CFM_EVT 2
#define AVCT_DISCONNECT_IND_EVT 3
#define AVCT_CONG_IND_EVT 4
#define AVCT_UNCONG_IND_EVT 5
#define AVCT_BROWSE_CONN_CFM_EVT 6
#define AVCT_BROWSE_CONN_IND_EVT 7
#define AVCT_BROWSE_DISCONN_CFM_EVT 8
#define AVCT_BROWSE_DISCONN_IND_EVT 9
#define AVCT_BROWSE_CONG_IND_EVT 10
#define AVCT_BROWSE_UNCONG_IND_EVT 11
#define AVCT_NO_EVT 0xFF

#define AVCT_MIN_CONTROL_MTU 48
#define AVCT_MIN_BROWSE_MTU 335
// Room a sender leaves in front of a message body: the 3-byte AVCTP
// header and the 13 bytes L2CAP wants in front of an SDU.
#define AVCT_MSG_OFFSET 16
// layer_specific of a message: the channel it goes or came on.
#define AVCT_DATA_CTRL 1
#define AVCT_DATA_BROWSE 2

typedef void(tAVCT_CTRL_CBACK)(UINT8 handle, UINT8 event, UINT16 result, BD_ADDR* peer_addr);
typedef void(tAVCT_MSG_CBACK)(UINT8 handle, UINT8 label, UINT8 cr, BT_HDR* p_pkt);

struct tAVCT_CC {
  tAVCT_CTRL_CBACK* p_ctrl_cback;
  tAVCT_MSG_CBACK* p_msg_cback;
  UINT16 pid;
  UINT8 role;
  UINT8 control;
};

void AVCT_Register(UINT16 mtu, UINT16 mtu_br, UINT8 sec_mask);
void AVCT_Deregister();
UINT16 AVCT_CreateConn(UINT8* p_handle, const tAVCT_CC* p_cc, const BD_ADDR peer_addr);
UINT16 AVCT_RemoveConn(UINT8 handle);
UINT16 AVCT_GetPeerMtu(UINT8 handle);
UINT16 AVCT_CreateBrowse(UINT8 handle, UINT8 role);
UINT16 AVCT_RemoveBrowse(UINT8 handle);
UINT16 AVCT_GetBrowseMtu(UINT8 handle);
// Sends one message (body behind p_msg's offset, AVCT_MSG_OFFSET bytes of
// room in front). The buffer belongs to the layer from the call on.
UINT16 AVCT_MsgReq(UINT8 handle, UINT8 label, UINT8 cr, BT_HDR* p_msg);
