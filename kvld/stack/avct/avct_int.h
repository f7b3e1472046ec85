// AVCTP's control block, its link state machine and internal helpers.
#pragma once

#include "platform/log/kvl_trace.h"
#include "stack/avct/avct_api.h"
#include "stack/l2cap/l2c_api.h"

#define AVCT_NUM_LINKS 2
#define AVCT_NUM_CONN 3

#define AVCT_TRACE_LAYER 0x20
#define AVCT_TRACE(sev, ...)                                        \
  do {                                                              \
    if (BT_TRACE_ENABLED(avct_cb.trace_level, (sev)))               \
      LogMsg(TRACE_WORD(AVCT_TRACE_LAYER, 0, (sev)), __VA_ARGS__);  \
  } while (0)
#define AVCT_TRACE_ERROR(...) AVCT_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define AVCT_TRACE_WARNING(...) AVCT_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define AVCT_TRACE_API(...) AVCT_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define AVCT_TRACE_EVENT(...) AVCT_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define AVCT_TRACE_DEBUG(...) AVCT_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// Link states.
enum { AVCT_LCB_IDLE_ST, AVCT_LCB_OPENING_ST, AVCT_LCB_OPEN_ST, AVCT_LCB_CLOSING_ST };
// Link events.
enum {
  AVCT_LCB_UL_BIND_EVT,
  AVCT_LCB_UL_UNBIND_EVT,
  AVCT_LCB_UL_MSG_EVT,
  AVCT_LCB_INT_CLOSE_EVT,
  AVCT_LCB_LL_OPEN_EVT,
  AVCT_LCB_LL_CLOSE_EVT,
  AVCT_LCB_LL_MSG_EVT,
  AVCT_LCB_LL_CONG_EVT
};
// Channel states and flags.
#define AVCT_CH_IDLE 0
#define AVCT_CH_CONN 1
#define AVCT_CH_CFG 2
#define AVCT_CH_OPEN 3
#define AVCT_L2C_CFG_IND_DONE 0x01
#define AVCT_L2C_CFG_CFM_DONE 0x02

// Packet types and header lengths.
#define AVCT_PKT_TYPE_SINGLE 0
#define AVCT_PKT_TYPE_START 1
#define AVCT_PKT_TYPE_CONT 2
#define AVCT_PKT_TYPE_END 3
#define AVCT_HDR_LEN_SINGLE 3
#define AVCT_HDR_LEN_START 4
#define AVCT_HDR_LEN_CONT 1
#define AVCT_HDR_LEN_END 1
// Room this layer leaves in front of a packet it builds itself: L2CAP
// takes a buffer only with at least 13 bytes in front of the SDU.
#define AVCT_CMD_OFFSET AVCT_MSG_OFFSET

#define AVCT_ALOC_LCB 0x01
#define AVCT_ALOC_BCB 0x02

struct tAVCT_LCB {
  UINT16 peer_mtu;
  UINT16 ch_result;
  UINT16 ch_lcid;
  UINT8 allocated;
  UINT8 state;
  UINT8 ch_state;
  UINT8 ch_flags;
  BT_HDR* p_rx_msg;
  UINT16 conflict_lcid;
  BD_ADDR peer_addr;
  tGKI_BUF_QUEUE tx_q;
  BOOLEAN cong;
};

// Browsing block: the browsing channel (PSM 0x1B, enhanced retransmission)
// of the link block with the same index.
struct tAVCT_BCB {
  UINT16 peer_mtu;
  UINT16 ch_result;
  UINT16 ch_lcid;
  UINT8 allocated;  // the allocated value of its link block, 0 when free
  UINT8 state;
  UINT8 ch_state;
  UINT8 ch_flags;
  BT_HDR* p_tx_msg;  // one browsing message waiting for the channel to open
  UINT8 ch_close;    // 0, or one plus the slot of the connection closing it
};

struct tAVCT_CCB {
  tAVCT_CC cc;
  tAVCT_LCB* p_lcb;
  tAVCT_BCB* p_bcb;
  BOOLEAN ch_close;
  UINT8 allocated;
};

struct tAVCT_UL_MSG {
  BT_HDR* p_buf;
  tAVCT_CCB* p_ccb;
  UINT8 label;
  UINT8 cr;
};

union tAVCT_LCB_EVT {
  UINT16 result;
  BOOLEAN cong;
  BT_HDR* p_buf;
  tAVCT_CCB* p_ccb;
  tAVCT_UL_MSG ul_msg;
};

struct tAVCT_CB {
  tAVCT_LCB lcb[AVCT_NUM_LINKS];
  tAVCT_BCB bcb[AVCT_NUM_LINKS];
  tAVCT_CCB ccb[AVCT_NUM_CONN];
  UINT16 mtu;
  UINT16 mtu_br;
  UINT8 trace_level;
};

extern tAVCT_CB avct_cb;
extern const tL2CAP_APPL_INFO avct_l2c_appl;
extern const tL2CAP_APPL_INFO avct_l2c_br_appl;
// The browsing channel's retransmission options and channel-mode record.
extern const tL2CAP_FCR_SETTINGS avct_l2c_br_fcr_opts_def;
extern const tL2CAP_ERTM_PARAMS avct_l2c_br_ertm_info;
// The largest peer MTU taken on a browsing channel.
#define AVCT_MAX_BROWSE_PEER_MTU 4089

// One row of the state table both block kinds share: two actions and the
// next state; AVCT_LCB_IGNORE as the first action stops the row.
struct tAVCT_ROW {
  UINT8 act1, act2, next;
};
#define AVCT_LCB_IGNORE 16
extern const tAVCT_ROW* const avct_lcb_st_tbl[4];
extern const char* const avct_lcb_evt_str[8];
extern const char* const avct_lcb_st_str[4];
extern const UINT8 avct_lcb_pkt_type_len[4];

void avct_lcb_event(tAVCT_LCB* p_lcb, UINT8 event, tAVCT_LCB_EVT* p_data);
tAVCT_LCB* avct_lcb_alloc(const BD_ADDR bd_addr);
void avct_lcb_dealloc(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data);
tAVCT_LCB* avct_lcb_by_bd(const BD_ADDR bd_addr);
tAVCT_LCB* avct_lcb_by_lcid(UINT16 lcid);
tAVCT_CCB* avct_lcb_has_pid(tAVCT_LCB* p_lcb, UINT16 pid);
BOOLEAN avct_lcb_last_ccb(tAVCT_LCB* p_lcb, tAVCT_CCB* p_ccb_last);
tAVCT_CCB* avct_ccb_alloc(const tAVCT_CC* p_cc);
void avct_ccb_dealloc(tAVCT_CCB* p_ccb, UINT8 event, UINT16 result, BD_ADDR* bd_addr);
UINT8 avct_ccb_to_idx(const tAVCT_CCB* p_ccb);
tAVCT_CCB* avct_ccb_by_idx(UINT8 idx);
void avct_bcb_event(tAVCT_BCB* p_bcb, UINT8 event, tAVCT_LCB_EVT* p_data);
void avct_bcb_dealloc(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT* p_data);
tAVCT_BCB* avct_bcb_by_lcid(UINT16 lcid);
tAVCT_BCB* avct_bcb_by_lcb(const tAVCT_LCB* p_lcb);
tAVCT_LCB* avct_lcb_by_bcb(const tAVCT_BCB* p_bcb);
UINT8 avct_bcb_last_ccb(tAVCT_BCB* p_bcb, tAVCT_CCB* p_ccb_last);
void avct_close_bcb(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data);
// Steps common to both channels once a whole message is in: the IPID
// check, the PID lookup among the connections of p_lcb, delivery, or the
// invalid-PID answer written on lcid with the given layer_specific.
void avct_msg_deliver(tAVCT_LCB* p_lcb, BT_HDR* p_buf, UINT16 lcid, UINT16 layer);
// Reassembly of one received packet: the whole message, or null.
BT_HDR* avct_lcb_msg_asmbl(tAVCT_LCB* p_lcb, BT_HDR* p_buf);
