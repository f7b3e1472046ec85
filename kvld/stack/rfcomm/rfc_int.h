// RFCOMM's control block, its multiplexer blocks, the frame codec and the
// functions the multiplexer, the data-link machine and the port layer share.
#pragma once

#include <thread>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/rfcomm/rfc_types.h"

// ---- trace ----
#define RFCOMM_TRACE_LAYER 0x09
#define RFCOMM_TRACE(sev, ...)                                       \
  do {                                                               \
    if (BT_TRACE_ENABLED(rfc_cb.trace_level, (sev)))                 \
      LogMsg(TRACE_WORD(RFCOMM_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
#define RFCOMM_TRACE_ERROR(...) RFCOMM_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define RFCOMM_TRACE_WARNING(...) RFCOMM_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define RFCOMM_TRACE_API(...) RFCOMM_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define RFCOMM_TRACE_EVENT(...) RFCOMM_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define RFCOMM_TRACE_DEBUG(...) RFCOMM_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// ---- frames ----
#define RFCOMM_SABME 0x2F
#define RFCOMM_UA 0x63
#define RFCOMM_DM 0x0F
#define RFCOMM_DISC 0x43
#define RFCOMM_UIH 0xEF
#define RFCOMM_PF 0x10

#define RFCOMM_EA 0x01
#define RFCOMM_CR_MASK 0x02
#define RFCOMM_MAX_DLCI 61

// Multiplexer commands: the type bits with EA and C/R clear.
#define RFCOMM_MX_PN 0x80
#define RFCOMM_MX_RPN 0x90
#define RFCOMM_MX_MSC 0xE0
#define RFCOMM_MX_RLS 0x50
#define RFCOMM_MX_TEST 0x20
#define RFCOMM_MX_FCON 0xA0
#define RFCOMM_MX_FCOFF 0x60
#define RFCOMM_MX_NSC 0x10

#define RFCOMM_PN_LEN 8
#define RFCOMM_RPN_REQ_LEN 1
#define RFCOMM_RPN_LEN 8
#define RFCOMM_MSC_LEN 2
#define RFCOMM_MSC_BREAK_LEN 3
#define RFCOMM_RLS_LEN 2
#define RFCOMM_NSC_LEN 1

#define RFCOMM_N1_MIN 23       // smallest maximum frame size a PN may carry
#define RFCOMM_N1_LIMIT 32768  // first value too large
#define RFCOMM_RPN_PM_MASK 0x3F7F

// V.24 signal bits of the MSC value octet.
#define MX_MSC_FC 0x02
#define MX_MSC_RTC 0x04
#define MX_MSC_RTR 0x08
#define MX_MSC_IC 0x40
#define MX_MSC_DV 0x80
#define MX_MSC_BREAK_ON 0x02

// Modem signal bits of the port's control record.
#define MODEM_SIGNAL_DTRDSR 0x01
#define MODEM_SIGNAL_RTSCTS 0x02
#define MODEM_SIGNAL_RI 0x04
#define MODEM_SIGNAL_DCD 0x08

#define RFCOMM_CHECK_RESIDUE 0xCF

#define RFCOMM_CMD_POOL_ID GKI_POOL_ID_2
#define RFCOMM_CTRL_FRAME_OFFSET 15  // control and credit-only frames
#define RFCOMM_CMD_OFFSET 18         // type octet of a multiplexer command
#define RFCOMM_TEST_OFFSET 22        // test data moved here when room is short
#define RFCOMM_DATA_HDR_ROOM 5       // address, control, two length octets, credits

// Events shared by the multiplexer and the data-link machines.
#define RFC_EVENT_SABME 0
#define RFC_EVENT_UA 1
#define RFC_EVENT_DM 2
#define RFC_EVENT_DISC 3
#define RFC_EVENT_UIH 4
#define RFC_EVENT_TIMEOUT 5
#define RFC_EVENT_BAD_FRAME 50

// Multiplexer flow-control types.
#define RFC_FC_UNDECIDED 0
#define RFC_FC_TS710 1
#define RFC_FC_CREDIT 2

// Parameters of the multiplexer command just parsed.
struct tRFC_MX_PARAMS {
  // PN
  UINT8 pn_frame_type;
  UINT8 pn_conv_layer;
  UINT8 pn_priority;
  UINT8 pn_t1;
  UINT16 pn_mtu;
  UINT8 pn_n2;
  UINT8 pn_k;
  // RPN
  BOOLEAN rpn_is_request;
  UINT8 rpn_baud_rate;
  UINT8 rpn_data_bits;
  UINT8 rpn_stop_bits;
  UINT8 rpn_parity;
  UINT8 rpn_parity_type;
  UINT8 rpn_fc_type;
  UINT8 rpn_xon_char;
  UINT8 rpn_xoff_char;
  UINT16 rpn_param_mask;
  // MSC
  UINT8 msc_signals;
  UINT8 msc_break_present;
  UINT8 msc_break_duration;
  // RLS
  UINT8 rls_line_status;
  // Test
  const UINT8* test_data;
  UINT16 test_data_len;
  // NSC
  UINT8 nsc_ea;
  UINT8 nsc_cr;
  UINT8 nsc_type;
};

// The receive record: overwritten by every frame and multiplexer command.
struct MX_FRAME {
  UINT8 dlci;
  UINT8 type;
  UINT8 cr;
  UINT8 ea;
  UINT8 pf;
  UINT8 credit;
  tRFC_MX_PARAMS u;
};

#define RFC_PORT_INDEX_SIZE (RFCOMM_MAX_DLCI + 1)

// Multiplexer states.
#define RFC_MX_STATE_IDLE 0
#define RFC_MX_STATE_WAIT_CONN_CNF 1
#define RFC_MX_STATE_CONFIGURE 2
#define RFC_MX_STATE_SABME_WAIT_UA 3
#define RFC_MX_STATE_WAIT_SABME 4
#define RFC_MX_STATE_CONNECTED 5
#define RFC_MX_STATE_DISC_WAIT_UA 6

struct tRFC_MUX_BLOCK {
  tGKI_TIMER_ENTRY tle;
  tGKI_BUF_QUEUE cmd_q;
  UINT8 port_inx[RFC_PORT_INDEX_SIZE];
  BD_ADDR bd_addr;
  UINT16 lcid;
  UINT16 peer_l2cap_mtu;
  UINT8 state;
  BOOLEAN is_initiator;
  BOOLEAN local_cfg_sent;
  BOOLEAN peer_cfg_rcvd;
  BOOLEAN restart_required;
  BOOLEAN peer_ready;
  UINT8 flow;
  BOOLEAN l2cap_congested;
  BOOLEAN is_disc_initiator;
  UINT16 pending_lcid;
  UINT8 pending_id;
};
typedef tRFC_MUX_BLOCK tRFC_MCB;

#define MAX_BD_CONNECTIONS 2
#define RFC_LCID_TABLE_SIZE 10

struct tRFC_CB {
  MX_FRAME rx_frame;
  tRFC_MCB* p_rfc_lcid_mcb[RFC_LCID_TABLE_SIZE];
  BOOLEAN peer_rx_disabled;
  UINT8 last_mux;
  UINT8 last_port;
  tRFC_MCB rfc_mcb[MAX_BD_CONNECTIONS];
  UINT8 trace_level;
  std::thread::id stack_thread;  // the stack task's thread: the one that started RFCOMM
};
extern tRFC_CB rfc_cb;

// ---- frame codec ----
UINT8 rfc_calc_fcs(UINT16 len, const UINT8* p);
BOOLEAN rfc_check_fcs(UINT16 len, const UINT8* p, UINT8 received_fcs);

void rfc_send_sabme(tRFC_MCB* p_mcb, UINT8 dlci);
void rfc_send_ua(tRFC_MCB* p_mcb, UINT8 dlci);
void rfc_send_disc(tRFC_MCB* p_mcb, UINT8 dlci);
void rfc_send_dm(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN pf);
void rfc_send_credit(tRFC_MCB* p_mcb, UINT8 dlci, UINT8 credit);
void rfc_send_buf_uih(tRFC_MCB* p_mcb, UINT8 dlci, BT_HDR* p_buf);
void rfc_send_pn(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN is_command, UINT16 mtu, UINT8 cl, UINT8 k);
void rfc_send_rpn(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN is_command, const tPORT_SERIAL_STATE* p_pars,
                  UINT16 mask);
void rfc_send_msc(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN is_command, const tPORT_CTRL* p_pars);
void rfc_send_rls(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN is_command, UINT8 status);
void rfc_send_fcon(tRFC_MCB* p_mcb, BOOLEAN is_command);
void rfc_send_fcoff(tRFC_MCB* p_mcb, BOOLEAN is_command);
void rfc_send_nsc(tRFC_MCB* p_mcb);
void rfc_send_test(tRFC_MCB* p_mcb, BOOLEAN is_command, BT_HDR* p_buf);
void rfc_check_send_cmd(tRFC_MCB* p_mcb, BT_HDR* p_buf);

// Writes the UIH header and FCS around the information in p_buf (see
// rfc_send_buf_uih) without sending it; false when the buffer has no room.
bool rfc_build_uih(const tRFC_MCB* p_mcb, UINT8 dlci, BT_HDR* p_buf);

UINT8 rfc_parse_data(tRFC_MCB* p_mcb, MX_FRAME* p_frame, BT_HDR* p_buf);
void rfc_process_mx_message(tRFC_MCB* p_mcb, BT_HDR* p_buf);

// Writes one frame on the multiplexer's L2CAP channel.
UINT8 rfc_l2c_write(tRFC_MCB* p_mcb, BT_HDR* p_buf);

// ---- multiplexer-command handlers ----
void rfc_process_pn(tRFC_MCB* p_mcb, BOOLEAN is_command, MX_FRAME* p_frame);
void rfc_process_rpn(tRFC_MCB* p_mcb, BOOLEAN is_command, BOOLEAN is_request, MX_FRAME* p_frame);
void rfc_process_msc(tRFC_MCB* p_mcb, BOOLEAN is_command, MX_FRAME* p_frame);
void rfc_process_rls(tRFC_MCB* p_mcb, BOOLEAN is_command, MX_FRAME* p_frame);
void rfc_process_nsc(tRFC_MCB* p_mcb, MX_FRAME* p_frame);
void rfc_process_test_rsp(tRFC_MCB* p_mcb, BT_HDR* p_buf);
void rfc_process_fcon(tRFC_MCB* p_mcb, BOOLEAN is_command);
void rfc_process_fcoff(tRFC_MCB* p_mcb, BOOLEAN is_command);

// Address octet of a frame this side sends as a command (is_command) or a response.
inline UINT8 rfc_addr_octet(const tRFC_MCB* p_mcb, UINT8 dlci, bool is_command) {
  bool cr = is_command ? p_mcb->is_initiator : !p_mcb->is_initiator;
  return UINT8((dlci << 2) | (cr ? RFCOMM_CR_MASK : 0) | RFCOMM_EA);
}
// TRUE when a received C/R bit marks a command.
inline bool rfc_is_command(const tRFC_MCB* p_mcb, UINT8 cr) {
  return cr == (p_mcb->is_initiator ? 0 : 1);
}
inline bool rfc_valid_dlci(UINT8 dlci) {
  return dlci == 0 || (dlci >= 2 && dlci <= RFCOMM_MAX_DLCI);
}
