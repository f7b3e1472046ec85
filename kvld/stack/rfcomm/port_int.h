// The port control block and the functions the port layer, the
// data-link machine and the multiplexer share.
#pragma once

#include "stack/rfcomm/port_api.h"
#include "stack/rfcomm/rfc_int.h"

#define MAX_RFC_PORTS 30
#define RFCOMM_DEFAULT_MTU 127
#define RFCOMM_MAX_MTU 1685
#define PORT_TX_BUF_POOL GKI_POOL_ID_3
#define PORT_TX_BUF_OFFSET 20
#define PORT_TX_CHUNK_MAX 4083
#define PORT_TX_HIGH_WM 16700
#define PORT_TX_BUF_HIGH_WM 10
#define PORT_TX_CRITICAL_WM 25050
#define PORT_TX_BUF_CRITICAL_WM 15
#define PORT_RX_HIGH_WM 16700
#define PORT_RX_BUF_HIGH_WM 10
#define PORT_RX_LOW_WM 6679
#define PORT_RX_BUF_LOW_WM 3
#define PORT_RX_CRITICAL_WM 25050
#define PORT_RX_BUF_CRITICAL_WM 15
#define PORT_CREDIT_RX_MAX 16
#define PORT_CREDIT_RX_LOW 8
#define PORT_PN_CREDIT_MAX 7

#define PORT_STATE_CLOSED 0
#define PORT_STATE_OPENING 1
#define PORT_STATE_OPENED 2
#define PORT_STATE_CLOSING 3

#define RFC_STATE_CLOSED 0
#define RFC_STATE_SABME_WAIT_UA 1
#define RFC_STATE_ORIG_WAIT_SEC_CHECK 2
#define RFC_STATE_TERM_WAIT_SEC_CHECK 3
#define RFC_STATE_OPENED 4
#define RFC_STATE_DISC_WAIT_UA 5

#define RFC_RSP_PN 0x01
#define RFC_RSP_RPN_REPLY 0x02
#define RFC_RSP_RPN 0x04
#define RFC_RSP_MSC 0x08
#define RFC_RSP_RLS 0x10

#define PORT_CTRL_REQ_SENT 0x01
#define PORT_CTRL_REQ_CONFIRMED 0x02
#define PORT_CTRL_IND_RECEIVED 0x04
#define PORT_CTRL_IND_RESPONDED 0x08

#define LINE_STATUS_OVERRUN 0x02
#define LINE_STATUS_RXPARITY 0x04
#define LINE_STATUS_FRAME 0x08
#define LINE_STATUS_FAILED 0x10

// Port events of the data-link machine.
#define RFC_EVENT_OPEN 9
#define RFC_EVENT_ESTABLISH_RSP 11
#define RFC_EVENT_CLOSE 12
#define RFC_EVENT_DATA 14
#define RFC_EVENT_SEC_COMPLETE 15

struct tPORT_DATA {
  tGKI_BUF_QUEUE queue;
  BOOLEAN peer_fc;  // transmit: the peer may not be sent to; receive: the peer was stopped
  BOOLEAN user_fc;
  UINT32 queue_size;
};

struct tRFC_PORT {
  UINT8 state;  // DLC state
  UINT8 expected_rsp;
  tRFC_MCB* p_mcb;
  tGKI_TIMER_ENTRY tle;
};

struct tPORT {
  UINT8 inx;  // handle
  BOOLEAN in_use;
  UINT8 state;
  UINT8 scn;
  UINT16 uuid;
  BD_ADDR bd_addr;
  BOOLEAN is_server;
  UINT8 dlci;
  UINT8 error;
  UINT8 line_status;
  UINT8 default_signal_state;
  UINT16 mtu;
  UINT16 peer_mtu;
  tPORT_DATA tx;
  tPORT_DATA rx;
  tPORT_SERIAL_STATE user_port_pars;
  tPORT_SERIAL_STATE peer_port_pars;
  tPORT_CTRL local_ctrl;
  tPORT_CTRL peer_ctrl;
  UINT8 port_ctrl;
  BOOLEAN rx_flag_ev_pending;
  tRFC_PORT rfc;
  UINT32 ev_mask;
  tPORT_EVENT_CBACK* p_callback;
  tPORT_CONN_CBACK* p_mgmt_callback;
  tPORT_DATA_CBACK* p_data_callback;
  UINT16 credit_tx;
  UINT16 credit_rx;
  UINT16 credit_rx_max;
  UINT16 credit_rx_low;
  UINT16 rx_buf_critical;
  BOOLEAN keep_port_handle;
  UINT16 keep_mtu;
};
typedef tPORT tPORT_BLOCK;

// The port table lives beside rfc_cb.
extern tPORT rfc_port[MAX_RFC_PORTS];

// ---- multiplexer (rfc_mx_fsm.cc) ----
#define RFC_MX_EVENT_START_REQ 6
#define RFC_MX_EVENT_START_RSP 7
#define RFC_MX_EVENT_CLOSE_REQ 8
#define RFC_MX_EVENT_CONN_CNF 9
#define RFC_MX_EVENT_CONN_IND 10
#define RFC_MX_EVENT_CONF_CNF 11
#define RFC_MX_EVENT_CONF_IND 12
#define RFC_MX_EVENT_DISC_IND 14

#define RFCOMM_PSM 0x0003
#define RFCOMM_L2CAP_MTU 1691
#define RFC_T1_TIMEOUT 20
#define RFC_T2_TIMEOUT 20
#define RFC_DISC_TIMEOUT 3
// How long a closing port may wait for its transmit queue to drain.
#define RFC_CLOSE_DRAIN_TIMEOUT 20
#define RFC_MCB_INIT_INACT_TIMER 60
#define RFC_MCB_RELEASE_INACT_TIMER 2
#define RFC_L2CAP_CONN_TIMEOUT 120

void RFCOMM_Init();
void rfcomm_l2cap_if_init();
tRFC_MCB* rfc_alloc_multiplexer_channel(const BD_ADDR bd_addr, BOOLEAN is_initiator);
void rfc_release_multiplexer_channel(tRFC_MCB* p_mcb);
void rfc_save_lcid_mcb(tRFC_MCB* p_mcb, UINT16 lcid);
tRFC_MCB* rfc_find_lcid_mcb(UINT16 lcid);
void rfc_mx_sm_execute(tRFC_MCB* p_mcb, UINT16 event, void* p_data);
void rfc_timer_start(tRFC_MCB* p_mcb, UINT16 timeout);
void rfc_timer_stop(tRFC_MCB* p_mcb);
void rfc_check_mcb_active(tRFC_MCB* p_mcb);
void RFCOMM_StartReq(tRFC_MCB* p_mcb);
void RFCOMM_StartRsp(tRFC_MCB* p_mcb, UINT16 result);
void rfc_process_l2cap_congestion(tRFC_MCB* p_mcb, BOOLEAN is_congested);
void rfcomm_process_timeout(tGKI_TIMER_ENTRY* p_tle);

// ---- data-link machine (rfc_port_fsm.cc) ----
void rfc_port_sm_execute(tPORT* p_port, UINT16 event, void* p_data);
void rfc_port_timer_start(tPORT* p_port, UINT16 timeout);
void rfc_port_timer_stop(tPORT* p_port);
void rfc_port_closed(tPORT* p_port);
void rfc_sec_check_complete(const UINT8* bd_addr, void* p_ref_data, UINT8 res);
void rfc_inc_credit(tPORT* p_port, UINT8 credit);
void rfc_dec_credit(tPORT* p_port);
void RFCOMM_DlcEstablishReq(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu);
void RFCOMM_DlcEstablishRsp(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu, UINT16 result);
void RFCOMM_DlcReleaseReq(tRFC_MCB* p_mcb, UINT8 dlci);
void RFCOMM_DataReq(tRFC_MCB* p_mcb, UINT8 dlci, BT_HDR* p_buf);
void RFCOMM_ParNegReq(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu);
void RFCOMM_ParNegRsp(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu, UINT8 cl, UINT8 k);
void RFCOMM_PortNegReq(tRFC_MCB* p_mcb, UINT8 dlci, const tPORT_SERIAL_STATE* p_pars);
void RFCOMM_PortNegRsp(tRFC_MCB* p_mcb, UINT8 dlci, const tPORT_SERIAL_STATE* p_pars, UINT16 param_mask);
void RFCOMM_ControlReq(tRFC_MCB* p_mcb, UINT8 dlci, const tPORT_CTRL* p_pars);
void RFCOMM_FlowReq(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN enable);
void RFCOMM_LineStatusReq(tRFC_MCB* p_mcb, UINT8 dlci, UINT8 status);

// ---- port layer (port_rfc.cc, port_utils.cc) ----
tPORT* port_allocate_port(UINT8 dlci, const BD_ADDR bd_addr);
void port_set_defaults(tPORT* p_port);
// Adds line status bits; under the kernel lock, as a reader's thread reads them.
void port_add_line_status(tPORT* p_port, UINT8 bits);
void port_select_mtu(tPORT* p_port);
void port_release_port(tPORT* p_port);
tPORT* port_find_mcb_dlci_port(tRFC_MCB* p_mcb, UINT8 dlci);
tPORT* port_find_dlci_port(UINT8 dlci);
tPORT* port_find_port(UINT8 dlci, const BD_ADDR bd_addr);
UINT32 port_get_signal_changes(tPORT* p_port, UINT8 old_signals, UINT8 signal);
UINT32 port_flow_control_user(tPORT* p_port);
void port_flow_control_peer(tPORT* p_port, BOOLEAN enable, UINT16 count);
int port_open_continue(tPORT* p_port);
void port_start_close(tPORT* p_port);
void port_rfc_closed(tPORT* p_port, UINT8 res);
// The peer closed the DLC while received data was still unread: the port
// leaves the multiplexer (which may then go down) and keeps only its
// receive queue for its user; the close is reported once that is read
// (PORT_STEP_READ_OUT), or when the user closes the port itself.
void port_wait_for_reader(tPORT* p_port);
// The port only waits for its user to read what the peer sent before its close.
BOOLEAN port_peer_closed(const tPORT* p_port);
int port_write(tPORT* p_port, BT_HDR* p_buf);
UINT32 port_rfc_send_tx_data(tPORT* p_port);
void port_get_credits(tPORT* p_port, UINT8 k);

// Steps of the read, write and flow calls that reach the multiplexer run
// in the stack task: called from any other thread they travel there as a
// message of this class, handled by port_stack_event.
#define BT_EVT_TO_PORT_STEP 0x6600
#define PORT_STEP_CREDIT 1  // the reader took count buffers
#define PORT_STEP_FLOW 2    // the user turned its receive flow on (count 1) or off (0)
#define PORT_STEP_SEND 3    // send what the writer queued
#define PORT_STEP_READ_OUT 4  // a port whose peer closed may have been read out
BOOLEAN port_in_stack_task();
void port_stack_step(tPORT* p_port, UINT16 step, UINT16 count);
void port_stack_event(BT_HDR* p_msg);

void PORT_StartCnf(tRFC_MCB* p_mcb, UINT16 result);
void PORT_StartInd(tRFC_MCB* p_mcb);
void PORT_ParNegInd(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu, UINT8 cl, UINT8 k);
void PORT_ParNegCnf(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu, UINT8 cl, UINT8 k);
void PORT_DlcEstablishInd(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu);
void PORT_DlcEstablishCnf(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu, UINT16 result);
void PORT_PortNegInd(tRFC_MCB* p_mcb, UINT8 dlci, tPORT_SERIAL_STATE* p_pars, UINT16 param_mask);
void PORT_PortNegCnf(tRFC_MCB* p_mcb, UINT8 dlci, tPORT_SERIAL_STATE* p_pars, UINT16 result);
void PORT_ControlInd(tRFC_MCB* p_mcb, UINT8 dlci, tPORT_CTRL* p_pars);
void PORT_ControlCnf(tRFC_MCB* p_mcb, UINT8 dlci, tPORT_CTRL* p_pars);
void PORT_LineStatusInd(tRFC_MCB* p_mcb, UINT8 dlci, UINT8 line_status);
void PORT_DlcReleaseInd(tRFC_MCB* p_mcb, UINT8 dlci);
void PORT_CloseInd(tRFC_MCB* p_mcb);
void Port_TimeOutCloseMux(tRFC_MCB* p_mcb);
void PORT_DataInd(tRFC_MCB* p_mcb, UINT8 dlci, BT_HDR* p_buf);
void PORT_FlowInd(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN enable_data);
