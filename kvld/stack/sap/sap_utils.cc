// SAP messages: names, the parameter table, the incremental parser with
// its checks, and the formatter and writer of outgoing messages.
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/rfcomm/port_api.h"
#include "stack/sap/sap_int.h"

namespace {

// Turns bytes received from the client into messages and outgoing messages into bytes for the
// RFCOMM port. Incoming bytes drive a state machine whose whole position lives in the caller's
// tSAP_PARSER, so input may be split anywhere; a completed message is then checked against its id.
// Outgoing messages are laid out in one buffer, appended to sap_cb.tx_q and written from the head
// as the port takes them. Both directions consult the same length table, where zero marks a value
// held in a GKI buffer instead of as a number.
const char* const kMsgNames[] = {"CONNECT_REQ",
                                 "CONNECT_RESP",
                                 "DISCONNECT_REQ",
                                 "DISCONNECT_RESP",
                                 "DISCONNECT_IND",
                                 "TRANSFER_APDU_REQ",
                                 "TRANSFER_APDU_RESP",
                                 "TRANSFER_ATR_REQ",
                                 "TRANSFER_ATR_RESP",
                                 "POWER_SIM_OFF_REQ",
                                 "POWER_SIM_OFF_RESP",
                                 "POWER_SIM_ON_REQ",
                                 "POWER_SIM_ON_RESP",
                                 "RESET_SIM_REQ",
                                 "RESET_SIM_RESP",
                                 "TRANSFER_CARD_READER_STATUS_REQ",
                                 "TRANSFER_CARD_READER_STATUS_RESP",
                                 "STATUS_IND",
                                 "ERROR_RESP"};
// Value lengths by parameter id; 0: variable.
const UINT8 kParamLen[SAP_PARAM_MAX_ID + 1] = {2, 1, 1, 1, 0, 0, 0, 1, 1};

// Rounds up to a multiple of four: 0 stays 0, 5 becomes 8, 8 stays 8.
UINT16 padded(UINT16 n) { return UINT16((n + 3u) & ~3u); }

// Checks the parameter set a request must carry, once all of it has parsed. A CONNECT_REQ with two
// MaxMsgSize parameters is well formed byte by byte and is refused only here. Ids not listed
// return true, so true does not prove that the message is a request.
bool validate(const tSAP_MSG& m) {
  switch (m.msg_id) {
    case SAP_DISCONNECT_REQ:
    case SAP_TRANSFER_ATR_REQ:
    case SAP_POWER_SIM_OFF_REQ:
    case SAP_POWER_SIM_ON_REQ:
    case SAP_RESET_SIM_REQ:
    case SAP_TRANSFER_CARD_READER_STATUS_REQ:
      return m.num_params == 0;
    case SAP_TRANSFER_APDU_REQ:
      return m.num_params == 1 && m.params[0].id == SAP_PARAM_COMMAND_APDU;
    case SAP_CONNECT_REQ:
      return m.num_params == 1 && m.params[0].id == SAP_PARAM_MAX_MSG_SIZE;
    default:
      return true;
  }
}

// The error state is sticky: later input is swallowed whole and fails again until
// sap_util_reset_parser is called.
UINT16 fail(tSAP_PARSER* p, UINT16 used, UINT8* p_status) {
  p->state = SAP_PARSE_ERROR;
  *p_status = SAP_PARSE_FAILED;
  return used;
}

}  // namespace

const char* sap_util_msgid_str(UINT8 msg_id) { return msg_id <= SAP_ERROR_RESP ? kMsgNames[msg_id] : "UNKNOWN"; }

// Zero means either a variable length or an unknown id; the parser rules out unknown ids before it
// asks.
UINT16 sap_util_param_len(UINT8 param_id) { return param_id <= SAP_PARAM_MAX_ID ? kParamLen[param_id] : 0; }

// Clearing each pointer makes a second call harmless. Code that keeps a parameter's buffer must
// null p_buf first, or it is freed here.
void sap_util_free_msg(tSAP_MSG* p_msg) {
  for (tSAP_PARAM& prm : p_msg->params) {
    if (prm.p_buf) GKI_freebuf(prm.p_buf);
    prm.p_buf = nullptr;
  }
}

void sap_util_reset_parser(tSAP_PARSER* p) {
  // Buffers go first, because the assignment below overwrites the only pointers to them.
  sap_util_free_msg(&p->msg);
  *p = tSAP_PARSER{};
}

// Returns the number of bytes consumed, which is less than len when a message ends or fails early.
// After SAP_PARSE_DONE the caller handles p->msg and calls again with the remaining bytes, since
// the next message id releases the previous message's buffers.
UINT16 sap_util_parse_msg(tSAP_PARSER* p, const UINT8* p_data, UINT16 len, UINT16 max_len, UINT8* p_status) {
  *p_status = SAP_PARSE_MORE;
  UINT16 i = 0;
  while (i < len) {
    if (p->state == SAP_PARSE_ERROR) return fail(p, len, p_status);
    const UINT8 b = p_data[i++];
    bool param_done = false, msg_done = false;
    switch (p->state) {
      case SAP_PARSE_MSG_ID:
        sap_util_free_msg(&p->msg);
        p->msg = tSAP_MSG{};
        p->msg.msg_id = b;
        p->state = SAP_PARSE_NUM_PARAMS;
        break;
      case SAP_PARSE_NUM_PARAMS:
        // This bound also limits param_idx, which indexes params and stops at num_params.
        if (b > SAP_MAX_PARAMS) {
          SAP_TRACE_DEBUG("Parsing error: number of parameters invalid (%i)", b);
          return fail(p, i, p_status);
        }
        p->msg.num_params = b;
        p->state = SAP_PARSE_RSVD1;
        break;
      case SAP_PARSE_RSVD1:
        p->state = SAP_PARSE_RSVD2;
        break;
      case SAP_PARSE_RSVD2:
        p->param_idx = 0;
        if (p->msg.num_params == 0)
          msg_done = true;
        else
          p->state = SAP_PARSE_PARAM_ID;
        break;
      case SAP_PARSE_PARAM_ID:
        if (b > SAP_PARAM_MAX_ID) {
          SAP_TRACE_DEBUG("Parsing error: invalid param type (%i)", b);
          return fail(p, i, p_status);
        }
        p->msg.params[p->param_idx].id = b;
        p->state = SAP_PARSE_PARAM_RSVD;
        break;
      case SAP_PARSE_PARAM_RSVD:
        p->state = SAP_PARSE_LEN_HI;
        break;
      case SAP_PARSE_LEN_HI:
        p->param_len = UINT16(b << 8);
        p->state = SAP_PARSE_LEN_LO;
        break;
      case SAP_PARSE_LEN_LO: {
        p->param_len = UINT16(p->param_len | b);
        p->padded_len = padded(p->param_len);
        p->received = 0;
        tSAP_PARAM& prm = p->msg.params[p->param_idx];
        const UINT16 type_len = sap_util_param_len(prm.id);
        p->variable = type_len == 0;
        // The table decides how the value is stored: fixed lengths accumulate in prm.value,
        // variable ones go to a buffer.
        if (!p->variable) {
          // A fixed-length value comes in exactly its length.
          if (p->param_len != type_len) {
            SAP_TRACE_DEBUG("Parsing error: invalid param len (%i)", p->param_len);
            return fail(p, i, p_status);
          }
        } else {
          // Refused before any buffer is taken: more than the client may send.
          if (p->param_len > max_len) {
            SAP_TRACE_DEBUG("Parsing error: invalid param len (%i)", p->param_len);
            return fail(p, i, p_status);
          }
          p->p_buf = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + p->padded_len)));
          // Without a buffer the value's bytes are still counted and skipped, so the parser stays
          // aligned with the stream; the parameter then ends with a null p_buf.
          if (p->p_buf == nullptr) {
            SAP_TRACE_ERROR("Unable to allocate buffer for incoming message parameter.");
          } else {
            p->p_buf->event = 0;
            p->p_buf->offset = 0;
            p->p_buf->len = p->param_len;
            p->p_buf->layer_specific = 0;
            prm.p_buf = p->p_buf;
          }
        }
        // An empty value must finish here, as the value state consumes a byte before comparing
        // counts and would never match zero.
        if (p->padded_len == 0)
          param_done = true;
        else
          p->state = SAP_PARSE_VALUE;
        break;
      }
      case SAP_PARSE_VALUE: {
        tSAP_PARAM& prm = p->msg.params[p->param_idx];
        // Padding is counted but not stored. For MaxMsgSize the bytes 01 00 00 00 give param_len 2
        // and padded_len 4, so value becomes 0x0100 and the last two bytes are dropped.
        if (p->received < p->param_len) {
          if (p->variable) {
            if (prm.p_buf) bt_hdr_data(prm.p_buf)[p->received] = b;
          } else {
            prm.value = (prm.value << 8) | b;
          }
        }
        if (++p->received == p->padded_len) param_done = true;
        break;
      }
      default:
        break;
    }
    if (param_done) {
      // Only the working pointer is cleared; the buffer stays owned by the message through
      // prm.p_buf.
      p->p_buf = nullptr;
      if (++p->param_idx == p->msg.num_params)
        msg_done = true;
      else
        p->state = SAP_PARSE_PARAM_ID;
    }
    if (msg_done) {
      // The state returns to the message id even if validation fails, because the message's end is
      // known. SAP_PARSE_INVALID_PARAMS therefore needs no reset, unlike SAP_PARSE_FAILED.
      p->state = SAP_PARSE_MSG_ID;
      *p_status = validate(p->msg) ? SAP_PARSE_DONE : SAP_PARSE_INVALID_PARAMS;
      return i;
    }
  }
  return i;
}

// Sizes the message in a first pass and writes it in a second, so both must compute lengths alike.
// An APDU response with a result code and two data bytes takes 4 + (4 + 4) + (4 + 4) = 20 bytes.
// The caller owns the result and still owns the parameter buffers, which are copied.
BT_HDR* sap_util_fmt_msg(const tSAP_MSG* p_msg) {
  UINT32 total = SAP_MSG_HDR_LEN;
  const UINT8 n = p_msg->num_params > SAP_MAX_PARAMS ? SAP_MAX_PARAMS : p_msg->num_params;
  for (UINT8 k = 0; k < n; ++k) {
    const tSAP_PARAM& prm = p_msg->params[k];
    UINT16 vlen = sap_util_param_len(prm.id);
    if (vlen == 0) vlen = prm.p_buf ? prm.p_buf->len : 0;
    total += SAP_PARAM_HDR_LEN + padded(vlen);
  }
  // The sum is kept in 32 bits so that it can be compared before the size is narrowed to 16 bits
  // for the allocation.
  if (total + BT_HDR_SIZE + SAP_MSG_BUF_OFFSET > 0xFFFF) return nullptr;
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + total)));
  if (p == nullptr) return nullptr;
  p->event = 0;
  p->offset = 0;
  p->layer_specific = 0;
  kvl::ByteWriter w(bt_hdr_data(p), total);
  w.u8(p_msg->msg_id).u8(n).u16be(0);
  for (UINT8 k = 0; k < n; ++k) {
    const tSAP_PARAM& prm = p_msg->params[k];
    const UINT16 fixed = sap_util_param_len(prm.id);
    w.u8(prm.id).u8(0);
    if (fixed) {
      w.u16be(fixed);
      if (fixed == 2)
        w.u16be(UINT16(prm.value));
      else
        w.u8(UINT8(prm.value));
      w.fill(0, padded(fixed) - fixed);
    } else {
      const UINT16 vlen = prm.p_buf ? prm.p_buf->len : 0;
      // The length field carries the unpadded size; the receiver derives the padding from it.
      w.u16be(vlen);
      if (vlen) w.bytes(bt_hdr_data(prm.p_buf), vlen);
      w.fill(0, padded(vlen) - vlen);
    }
  }
  if (!w.ok()) {
    GKI_freebuf(p);
    return nullptr;
  }
  p->len = UINT16(w.size());
  return p;
}

// TRUE means the message was queued, not that the port has taken it. On either result the caller
// keeps p_msg and its buffers.
BOOLEAN sap_util_fmt_and_send_msg(const tSAP_MSG* p_msg) {
  if (sap_cb.tx_q.count >= SAP_TX_QUEUE_MAX) {
    SAP_TRACE_ERROR("Port queue full: %s message not sent", sap_util_msgid_str(p_msg->msg_id));
    return FALSE;
  }
  BT_HDR* p = sap_util_fmt_msg(p_msg);
  if (p == nullptr) {
    SAP_TRACE_ERROR("Unable to allocate buffer for outgoing message (MsgID %i)", p_msg->msg_id);
    return FALSE;
  }
  SAP_TRACE_DEBUG("Sending SIM Access %s message.", sap_util_msgid_str(p_msg->msg_id));
  // Queueing before writing keeps this message behind any unfinished one.
  GKI_enqueue(&sap_cb.tx_q, p);
  sap_rfc_send_pending();
  return TRUE;
}

// Writes what the port takes, whole messages in order; a message the
// port took only in part keeps its rest at the head of the queue until
// the port reports room again.
void sap_rfc_send_pending() {
  while (auto* p = static_cast<BT_HDR*>(GKI_getfirst(&sap_cb.tx_q))) {
    UINT16 took = 0;
    int rc = PORT_WriteData(sap_cb.port_handle, bt_hdr_data(p), p->len, &took);
    // If the port takes 1000 of 3008 bytes, offset grows by 1000 and len falls to 2008, so the
    // next call resumes at the first unsent byte.
    p->offset = UINT16(p->offset + took);
    p->len = UINT16(p->len - took);
    if (p->len == 0) {
      GKI_freebuf(GKI_dequeue(&sap_cb.tx_q));
      continue;
    }
    // These results leave the queue intact for a later call. Any other result empties it,
    // including a head message already partly written.
    if (rc == PORT_RES_SUCCESS || rc == PORT_RES_TX_FULL || rc == PORT_RES_NO_BUFFER) return;
    SAP_TRACE_ERROR("Port write failed (%i): %u messages dropped", rc, unsigned(sap_cb.tx_q.count));
    while (void* q = GKI_dequeue(&sap_cb.tx_q)) GKI_freebuf(q);
    return;
  }
}
