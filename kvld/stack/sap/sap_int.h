// The SIM access server's control block, message record, parser and
// state machine.
#pragma once

#include "platform/log/kvl_trace.h"
#include "stack/sap/sap_api.h"

#define SAP_TRACE_LAYER 0x22
#define SAP_TRACE(sev, ...)                                        \
  do {                                                             \
    if (BT_TRACE_ENABLED(sap_cb.trace_level, (sev)))               \
      LogMsg(TRACE_WORD(SAP_TRACE_LAYER, 0, (sev)), __VA_ARGS__);  \
  } while (0)
#define SAP_TRACE_ERROR(...) SAP_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define SAP_TRACE_WARNING(...) SAP_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define SAP_TRACE_API(...) SAP_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define SAP_TRACE_EVENT(...) SAP_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define SAP_TRACE_DEBUG(...) SAP_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

#define SAP_MAX_PARAMS 2
#define SAP_MSG_HDR_LEN 4
#define SAP_PARAM_HDR_LEN 4
#define SAP_DISC_TIMEOUT_SECS 2
#define SAP_RX_CHUNK 64
#define SAP_SERVICE_ID 40
#define SAP_UUID_SERIAL_PORT 0x1101
#define SAP_PORT_EVT_MASK 0x38205
#define SAP_MSG_BUF_OFFSET 16
// Messages waiting for room in the port's transmit queue at the most.
#define SAP_TX_QUEUE_MAX 8

// Server states and connection sub-states.
enum { SAP_STATE_NOT_CONN, SAP_STATE_IDLE, SAP_STATE_BUSY };
enum { SAP_SUBSTATE_NEGOTIATING, SAP_SUBSTATE_ACTIVE, SAP_SUBSTATE_DISCONNECTING };
// State machine events.
enum {
  SAP_SSM_RFC_OPEN_EVT,
  SAP_SSM_RFC_CLOSE_EVT,
  SAP_SSM_STOP_SERVER_EVT,
  SAP_SSM_SERVER_IND_EVT,
  SAP_SSM_SERVER_RESP_EVT,
  SAP_SSM_CLIENT_REQ_EVT,
  SAP_SSM_INVALID_REQ_EVT,
  SAP_SSM_TIMEOUT_EVT
};

// One parameter: a fixed-length value as a number, a variable-length one
// (CommandAPDU, ResponseAPDU, ATR) as a buffer whose data is the value.
struct tSAP_PARAM {
  UINT8 id;
  UINT32 value;
  BT_HDR* p_buf;
};
struct tSAP_MSG {
  UINT8 msg_id;
  UINT8 num_params;
  tSAP_PARAM params[SAP_MAX_PARAMS];
  const UINT8* bd_addr;  // the client, with the RFCOMM-open event
};

// Parser states.
enum {
  SAP_PARSE_MSG_ID,
  SAP_PARSE_NUM_PARAMS,
  SAP_PARSE_RSVD1,
  SAP_PARSE_RSVD2,
  SAP_PARSE_PARAM_ID,
  SAP_PARSE_PARAM_RSVD,
  SAP_PARSE_LEN_HI,
  SAP_PARSE_LEN_LO,
  SAP_PARSE_VALUE,
  SAP_PARSE_ERROR
};
// What sap_util_parse_msg found.
enum { SAP_PARSE_MORE, SAP_PARSE_DONE, SAP_PARSE_INVALID_PARAMS, SAP_PARSE_FAILED };

struct tSAP_PARSER {
  UINT8 state;
  UINT8 param_idx;
  UINT16 param_len;
  UINT16 padded_len;
  UINT16 received;
  BOOLEAN variable;
  BT_HDR* p_buf;
  tSAP_MSG msg;
};

struct tSAP_CB {
  tGKI_TIMER_ENTRY disc_timer;
  tSAP_CBACK* p_cback;
  UINT16 port_handle;
  BOOLEAN enabled;
  UINT8 scn;
  UINT16 mtu;
  UINT8 state;
  UINT8 substate;
  UINT8 card_status;
  tSAP_PARSER parser;
  UINT16 max_msg_size;  // the largest message taken from the client
  tGKI_BUF_QUEUE tx_q;  // messages (or their rests) the port has not taken yet
  UINT8 trace_level;
};

extern tSAP_CB sap_cb;

// Parser and formatter.
const char* sap_util_msgid_str(UINT8 msg_id);
UINT16 sap_util_param_len(UINT8 param_id);
void sap_util_reset_parser(tSAP_PARSER* p);
void sap_util_free_msg(tSAP_MSG* p_msg);
// Feeds octets to the parser; returns the octets used and in *p_status
// whether a message is complete (its record in p->msg), needs more, or
// failed. At most max_len counts as a value's length.
UINT16 sap_util_parse_msg(tSAP_PARSER* p, const UINT8* p_data, UINT16 len, UINT16 max_len, UINT8* p_status);
// The encoded message in a new buffer (variable values copied), or null.
BT_HDR* sap_util_fmt_msg(const tSAP_MSG* p_msg);
// Formats and writes a message; false when it could not be (no buffer,
// or the port's queue full): nothing of it is then sent.
BOOLEAN sap_util_fmt_and_send_msg(const tSAP_MSG* p_msg);
void sap_rfc_send_pending();

void sap_ssm_execute(UINT8 event, tSAP_MSG* p_msg);
