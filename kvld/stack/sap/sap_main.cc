// The SIM access server: its record, the server port and its events,
// the dispatch of client requests, the server state machine with its
// actions, and the responses and indications of the application.
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/rfcomm/port_api.h"
#include "stack/sap/sap_int.h"
#include "stack/sdp/sdp_api.h"

// Carries SIM requests from an RFCOMM client to the application and the application's answers
// back. Port events are posted to the BTU task, where sap_proc_btu_event checks a new client's
// link, feeds received octets to the parser and passes complete requests to sap_ssm_execute. That
// function picks a table row by state and event, sets the next state, then runs the row's action,
// which calls the application or sends a message. Answers enter the same state machine through the
// response calls. Everything shares sap_cb, which SAP_Init must set up before SAP_StartServer
// enables the server.
tSAP_CB sap_cb;

namespace {

constexpr UINT16 UUID_SERVCLASS_SAP = 0x112D;
constexpr UINT16 UUID_SERVCLASS_GENERIC_TELEPHONY = 0x1204;
constexpr UINT16 SAP_VERSION = 0x0102;
constexpr UINT8 SAP_SERVICE_NAME_MAX = 21;
const BD_ADDR kAnyAddr = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The client reaches the SIM only over a link that is authenticated with
// MITM protection (or a 16-digit PIN) and encrypted.
constexpr UINT16 kSapSecurity = BTM_SEC_IN_AUTHENTICATE | BTM_SEC_IN_ENCRYPT | BTM_SEC_IN_MITM;
constexpr UINT8 kSapPinLen = 16;

const char* const sap_ssm_execute_str_tbl[] = {"SAP_SSM_RFC_OPEN_EVT",     "SAP_SSM_RFC_CLOSE_EVT",
                                               "SAP_SSM_STOP_SERVER_EVT",  "SAP_SSM_SERVER_IND_EVT",
                                               "SAP_SSM_SERVER_RESP_EVT",  "SAP_SSM_CLIENT_REQ_EVT",
                                               "SAP_SSM_INVALID_REQ_EVT", "SAP_SSM_TIMEOUT_EVT"};
const char* const sap_ssm_st_str_tbl[] = {"NOT_CONN", "IDLE", "BUSY"};
const char* const sap_ssm_substate_str_tbl[] = {"NEGOTIATING", "ACTIVE", "DISCONNECTING"};
template <size_t N>
const char* name_of(const char* const (&tbl)[N], unsigned i) {
  return i < N ? tbl[i] : "UNKNOWN";
}

// These values index sap_sact, so both must keep the same order. SAP_ACT_NONE stays last because
// it has no handler there.
enum {
  SAP_ACT_OPEN,
  SAP_ACT_CLOSE,
  SAP_ACT_STOP_SERVER,
  SAP_ACT_INDICATION,
  SAP_ACT_RESPONSE,
  SAP_ACT_REQ_IDLE,
  SAP_ACT_REQ_BUSY,
  SAP_ACT_TIMEOUT,
  SAP_ACT_NONE
};
// What one event does in one state. The next state applies even when the action is SAP_ACT_NONE.
struct tSAP_SSM_ROW {
  UINT8 action, next;
};
constexpr UINT8 N = SAP_ACT_NONE;
// The rows of this and the next two tables follow the order of the SAP_SSM_*_EVT values, as the
// event is the index. Without a client only an open and a server stop have an action; a response
// or indication is dropped.
const tSAP_SSM_ROW sap_ssm_st_not_conn_table[] = {
    {SAP_ACT_OPEN, SAP_STATE_IDLE}, {N, SAP_STATE_NOT_CONN}, {SAP_ACT_STOP_SERVER, SAP_STATE_NOT_CONN},
    {N, SAP_STATE_NOT_CONN},        {N, SAP_STATE_NOT_CONN}, {N, SAP_STATE_NOT_CONN},
    {N, SAP_STATE_NOT_CONN},        {N, SAP_STATE_NOT_CONN}};
// IDLE means that no request waits for the application. A server response has no action here, so
// an answer without an open request is not sent, while indications are.
const tSAP_SSM_ROW sap_ssm_st_idle_table[] = {
    {N, SAP_STATE_IDLE},
    {SAP_ACT_CLOSE, SAP_STATE_NOT_CONN},
    {SAP_ACT_STOP_SERVER, SAP_STATE_IDLE},
    {SAP_ACT_INDICATION, SAP_STATE_IDLE},
    {N, SAP_STATE_IDLE},
    {SAP_ACT_REQ_IDLE, SAP_STATE_BUSY},
    {N, SAP_STATE_IDLE},
    {SAP_ACT_TIMEOUT, SAP_STATE_IDLE}};
// BUSY means that a request is with the application. A response returns to IDLE, and so does an
// invalid request, which has no action but undoes the move to BUSY that the request itself caused.
const tSAP_SSM_ROW sap_ssm_st_busy_table[] = {
    {N, SAP_STATE_BUSY},
    {SAP_ACT_CLOSE, SAP_STATE_NOT_CONN},
    {SAP_ACT_STOP_SERVER, SAP_STATE_BUSY},
    {SAP_ACT_INDICATION, SAP_STATE_BUSY},
    {SAP_ACT_RESPONSE, SAP_STATE_IDLE},
    {SAP_ACT_REQ_BUSY, SAP_STATE_BUSY},
    {N, SAP_STATE_IDLE},
    {SAP_ACT_TIMEOUT, SAP_STATE_BUSY}};
const tSAP_SSM_ROW* const sap_ssm_tables[] = {sap_ssm_st_not_conn_table, sap_ssm_st_idle_table,
                                              sap_ssm_st_busy_table};

bool is_request(UINT8 id) {
  switch (id) {
    case SAP_CONNECT_REQ:
    case SAP_DISCONNECT_REQ:
    case SAP_TRANSFER_APDU_REQ:
    case SAP_TRANSFER_ATR_REQ:
    case SAP_POWER_SIM_OFF_REQ:
    case SAP_POWER_SIM_ON_REQ:
    case SAP_RESET_SIM_REQ:
    case SAP_TRANSFER_CARD_READER_STATUS_REQ:
      return true;
    default:
      return false;
  }
}

// Each response id is its request's id plus one: TRANSFER_APDU_REQ 0x05 gives 0x06. Any id that is
// not a request gives ERROR_RESP.
UINT8 req2rsp(UINT8 id) { return is_request(id) ? UINT8(id + 1) : SAP_ERROR_RESP; }

// The application's events are not in message id order (POWER_SIM_OFF_REQ 0x09 is event 7,
// POWER_SIM_ON_REQ 0x0B is event 6), so they need this mapping. The result is -1 for anything but
// a request.
int msgid2evt(UINT8 id) {
  switch (id) {
    case SAP_CONNECT_REQ: return SAP_CONNECT_REQ_EVT;
    case SAP_DISCONNECT_REQ: return SAP_DISCONNECT_REQ_EVT;
    case SAP_TRANSFER_APDU_REQ: return SAP_TRANSFER_APDU_REQ_EVT;
    case SAP_TRANSFER_ATR_REQ: return SAP_TRANSFER_ATR_REQ_EVT;
    case SAP_POWER_SIM_OFF_REQ: return SAP_POWER_SIM_OFF_REQ_EVT;
    case SAP_POWER_SIM_ON_REQ: return SAP_POWER_SIM_ON_REQ_EVT;
    case SAP_RESET_SIM_REQ: return SAP_RESET_SIM_REQ_EVT;
    case SAP_TRANSFER_CARD_READER_STATUS_REQ: return SAP_CARD_READER_STATUS_REQ_EVT;
    default: return -1;
  }
}

tSAP_MSG make_msg(UINT8 id) {
  tSAP_MSG m{};
  m.msg_id = id;
  return m;
}
// A parameter beyond SAP_MAX_PARAMS is dropped silently. The message only borrows p_buf; whoever
// passed it still has to free it.
void add_param(tSAP_MSG* m, UINT8 id, UINT32 value, BT_HDR* p_buf = nullptr) {
  if (m->num_params >= SAP_MAX_PARAMS) return;
  m->params[m->num_params++] = {id, value, p_buf};
}
const tSAP_PARAM* find_param(const tSAP_MSG* m, UINT8 id) {
  for (UINT8 k = 0; k < m->num_params && k < SAP_MAX_PARAMS; ++k)
    if (m->params[k].id == id) return &m->params[k];
  return nullptr;
}

void app_cback(UINT8 event, tSAP_EVT_DATA* p_data) {
  if (sap_cb.p_cback) sap_cb.p_cback(event, p_data);
}

void start_disc_timer() {
  SAP_TRACE_DEBUG("Starting disconnection timer");
  btu_start_timer(&sap_cb.disc_timer, BTU_TTYPE_SAP_TO, SAP_DISC_TIMEOUT_SECS);
}

// Frees messages the port has not taken. The queue can hold the rest of a partly written message,
// which must not reach the next client.
void flush_tx() {
  while (void* q = GKI_dequeue(&sap_cb.tx_q)) GKI_freebuf(q);
}

// Answers a request the sub-state does not take with its response and a
// result code (ERROR_RESP carries no parameter).
void reject(UINT8 req_id) {
  tSAP_MSG r = make_msg(req2rsp(req_id));
  if (r.msg_id != SAP_ERROR_RESP) add_param(&r, SAP_PARAM_RESULT_CODE, SAP_RESULT_NO_REASON);
  sap_util_fmt_and_send_msg(&r);
}

void to_app(tSAP_MSG* p_msg) {
  tSAP_EVT_DATA d{};
  const int evt = msgid2evt(p_msg->msg_id);
  if (evt < 0) return;
  if (p_msg->msg_id == SAP_CONNECT_REQ) {
    const tSAP_PARAM* prm = find_param(p_msg, SAP_PARAM_MAX_MSG_SIZE);
    // A request without the parameter is reported to the application as size 0.
    d.max_msg_size = prm ? UINT16(prm->value) : 0;
  } else if (p_msg->msg_id == SAP_TRANSFER_APDU_REQ) {
    // The APDU's buffer now belongs to the application.
    d.p_apdu = p_msg->params[0].p_buf;
    // Clearing the pointer keeps sap_util_free_msg, which receive() calls after the dispatch, from
    // freeing the buffer the application now owns.
    p_msg->params[0].p_buf = nullptr;
  }
  app_cback(UINT8(evt), &d);
}

// Before a connection is agreed only CONNECT_REQ and DISCONNECT_REQ reach the application. For
// others the client gets a failed response, and the invalid-request event takes the state back to
// IDLE, since the table had already set it to BUSY.
void negotiating_request(tSAP_MSG* p_msg) {
  const UINT8 id = p_msg->msg_id;
  if (id == SAP_CONNECT_REQ || id == SAP_DISCONNECT_REQ) {
    to_app(p_msg);
    return;
  }
  SAP_TRACE_DEBUG("Client sent invalid message (MsgID=%i) while in negotiating state.", id);
  reject(id);
  sap_ssm_execute(SAP_SSM_INVALID_REQ_EVT, nullptr);
}

// The address points into a local variable of sap_proc_btu_event, so the application must copy it
// during the callback if it needs it later.
void sap_sact_open(tSAP_MSG* p_msg) {
  sap_cb.substate = SAP_SUBSTATE_NEGOTIATING;
  tSAP_EVT_DATA d{};
  d.bd_addr = p_msg ? p_msg->bd_addr : nullptr;
  app_cback(SAP_RFCOMM_OPEN_EVT, &d);
}

// Clears what belongs to this client. A timer left running could remove a later connection, and a
// half-parsed message would swallow the next client's first octets.
void sap_sact_close(tSAP_MSG*) {
  SAP_TRACE_DEBUG("Stopping disconnection timer");
  btu_stop_timer(&sap_cb.disc_timer);
  sap_cb.substate = SAP_SUBSTATE_NEGOTIATING;
  flush_tx();
  sap_util_reset_parser(&sap_cb.parser);
  app_cback(SAP_RFCOMM_CLOSE_EVT, nullptr);
}

void sap_sact_stop_server(tSAP_MSG*) {
  // From here on server_msg, sap_proc_btu_event and sap_process_timeout ignore whatever still
  // arrives. The state is left as it was; SAP_StartServer sets it to NOT_CONN again.
  sap_cb.enabled = FALSE;
  btu_stop_timer(&sap_cb.disc_timer);
  flush_tx();
  sap_util_reset_parser(&sap_cb.parser);
  RFCOMM_RemoveServer(sap_cb.port_handle);
}

void sap_sact_indication(tSAP_MSG* p_msg) {
  // The sub-state follows only what was really sent, so a failed send leaves the connection as it
  // was.
  if (!sap_util_fmt_and_send_msg(p_msg)) return;
  const tSAP_PARAM* t = find_param(p_msg, SAP_PARAM_DISCONNECTION_TYPE);
  // After an immediate disconnect the client has SAP_DISC_TIMEOUT_SECS to close the link before
  // the timer does. A graceful one leaves the sub-state alone, so the client's requests are still
  // served until it disconnects.
  if (p_msg->msg_id == SAP_DISCONNECT_IND && t && t->value == SAP_DISCONNECT_IMMEDIATE) {
    sap_cb.substate = SAP_SUBSTATE_DISCONNECTING;
    start_disc_timer();
  }
}

// Sends an answer if the sub-state permits it, then moves the sub-state on. Negotiating permits
// only the connect and disconnect responses, disconnecting permits none.
void sap_sact_response(tSAP_MSG* p_msg) {
  const UINT8 id = p_msg->msg_id;
  if (sap_cb.substate == SAP_SUBSTATE_NEGOTIATING && id != SAP_CONNECT_RESP && id != SAP_DISCONNECT_RESP) {
    SAP_TRACE_ERROR("Sending MsgID %i not permitted in negotiating state.", id);
    return;
  }
  if (sap_cb.substate == SAP_SUBSTATE_DISCONNECTING) {
    SAP_TRACE_ERROR("Sending MsgID %i not permitted in disconnecting state.", id);
    return;
  }
  if (!sap_util_fmt_and_send_msg(p_msg)) return;
  if (id == SAP_CONNECT_RESP) {
    const tSAP_PARAM* st = find_param(p_msg, SAP_PARAM_CONNECTION_STATUS);
    const UINT32 status = st ? st->value : SAP_CONN_ERR;
    // Other statuses leave the sub-state negotiating, so the client can send another CONNECT_REQ,
    // for example with a smaller size after SAP_CONN_MAX_SIZE_NOT_SUPPORTED.
    if (status == SAP_CONN_OK || status == SAP_CONN_OK_ONGOING_CALL) sap_cb.substate = SAP_SUBSTATE_ACTIVE;
    // A plain OK is followed at once by the card status that SAP_ConnectRsp stored. With
    // SAP_CONN_OK_ONGOING_CALL the sub-state is active too, but no STATUS_IND goes out here; the
    // application can send it with SAP_StatusInd.
    if (status == SAP_CONN_OK) {
      tSAP_MSG ind = make_msg(SAP_STATUS_IND);
      add_param(&ind, SAP_PARAM_STATUS_CHANGE, sap_cb.card_status);
      sap_util_fmt_and_send_msg(&ind);
    }
  } else if (id == SAP_DISCONNECT_RESP) {
    sap_cb.substate = SAP_SUBSTATE_DISCONNECTING;
    start_disc_timer();
  }
}

// Runs with the state already BUSY, so a request that does not go to the application has to raise
// the invalid-request event to get back to IDLE.
void sap_sact_req_idle(tSAP_MSG* p_msg) {
  switch (sap_cb.substate) {
    case SAP_SUBSTATE_NEGOTIATING:
      negotiating_request(p_msg);
      break;
    case SAP_SUBSTATE_ACTIVE:
      if (p_msg->msg_id == SAP_CONNECT_REQ) {
        SAP_TRACE_DEBUG("Client sent CONNECT_REQ in active sub-state.");
        // No answer is sent to a repeated CONNECT_REQ; the event only returns the state to IDLE.
        sap_ssm_execute(SAP_SSM_INVALID_REQ_EVT, nullptr);
      } else {
        to_app(p_msg);
      }
      break;
    default:
      SAP_TRACE_DEBUG("Client sent invalid message (MsgID %i) in disconnecting state.", p_msg->msg_id);
      break;
  }
}

void sap_sact_req_busy(tSAP_MSG* p_msg) {
  const UINT8 id = p_msg->msg_id;
  switch (sap_cb.substate) {
    case SAP_SUBSTATE_NEGOTIATING:
      negotiating_request(p_msg);
      break;
    case SAP_SUBSTATE_ACTIVE:
      // These three may overtake the pending request. Others are refused at once: a second
      // TRANSFER_APDU_REQ gets response 0x06 with SAP_RESULT_NO_REASON. reject() sends directly,
      // not through the state machine, so the state stays BUSY for the first request.
      if (id == SAP_DISCONNECT_REQ || id == SAP_POWER_SIM_OFF_REQ || id == SAP_RESET_SIM_REQ)
        to_app(p_msg);
      else
        reject(id);
      break;
    default:
      SAP_TRACE_DEBUG("Client sent invalid message (MsgID %i) in disconnecting state.", id);
      break;
  }
}

// Does not change the state itself; NOT_CONN is entered when the port's close event arrives.
void sap_sact_timeout(tSAP_MSG*) { RFCOMM_RemoveConnection(sap_cb.port_handle); }

// Indexed by SAP_ACT_*. sap_ssm_execute returns before the lookup for SAP_ACT_NONE, which would
// lie past the end.
void (*const sap_sact[])(tSAP_MSG*) = {sap_sact_open,     sap_sact_close,    sap_sact_stop_server,
                                        sap_sact_indication, sap_sact_response, sap_sact_req_idle,
                                        sap_sact_req_busy,   sap_sact_timeout};

// A complete client message: requests go to the state machine, any other
// message is answered with ERROR_RESP.
void sap_ssm_req_evt(tSAP_MSG* p_msg) {
  if (is_request(p_msg->msg_id)) {
    sap_ssm_execute(SAP_SSM_CLIENT_REQ_EVT, p_msg);
    return;
  }
  SAP_TRACE_DEBUG("Received invalid message (MsgID %i)", p_msg->msg_id);
  tSAP_MSG e = make_msg(SAP_ERROR_RESP);
  sap_util_fmt_and_send_msg(&e);
}

// Whether the client's link may reach the SIM: authenticated and
// encrypted, with a key of MITM-protected simple pairing or of a
// legacy pairing with a 16-digit PIN.
bool link_protected(const BD_ADDR addr) {
  const tBTM_SEC_DEV_REC* d = btm_find_dev(addr);
  if (d == nullptr) return false;
  const UINT8 need = BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED;
  // Both bits must be set; testing for a nonzero result would accept a link that is authenticated
  // but not encrypted.
  if ((d->sec_flags & need) != need) return false;
  if (d->link_key_type == BTM_LKEY_TYPE_AUTH_COMB) return true;
  // Here a 4-digit PIN fails. Any key type not named in this function is refused too, even on an
  // encrypted link.
  return d->link_key_type == BTM_LKEY_TYPE_COMBINATION && d->key_pin_len >= kSapPinLen;
}

// Reads the port until it is empty. One chunk may hold several messages, and a message may span
// chunks or calls, because the parser's progress is kept in sap_cb.
void receive(UINT16 handle) {
  UINT8 chunk[SAP_RX_CHUNK];
  bool failed = false;
  for (;;) {
    UINT16 n = 0;
    if (PORT_ReadData(handle, chunk, sizeof chunk, &n) != PORT_RES_SUCCESS || n == 0) break;
    UINT16 pos = 0;
    while (!failed && pos < n) {
      UINT8 status = SAP_PARSE_MORE;
      // The size limit is read from sap_cb on each pass, since an application that answers
      // CONNECT_REQ inside its callback may just have changed it.
      pos = UINT16(pos + sap_util_parse_msg(&sap_cb.parser, chunk + pos, UINT16(n - pos), sap_cb.max_msg_size, &status));
      tSAP_MSG* m = &sap_cb.parser.msg;
      if (status == SAP_PARSE_DONE) {
        if (m->msg_id <= SAP_ERROR_RESP) SAP_TRACE_DEBUG("Received SIM Access %s message.", sap_util_msgid_str(m->msg_id));
        sap_ssm_req_evt(m);
        sap_util_free_msg(m);
      } else if (status == SAP_PARSE_INVALID_PARAMS) {
        SAP_TRACE_DEBUG("Error: received SIM Access %s message with invalid params", sap_util_msgid_str(m->msg_id));
        sap_util_free_msg(m);
        // The id is overwritten with one that is not a request, so sap_ssm_req_evt answers
        // ERROR_RESP instead of passing the message on.
        m->msg_id = SAP_ERROR_RESP;
        sap_ssm_req_evt(m);
      } else if (status == SAP_PARSE_FAILED) {
        // After a framing error the start of the next message is unknown. The rest is read and
        // thrown away until the port is empty, then a single ERROR_RESP is sent.
        failed = true;
      }
    }
    // A short read means that the port is empty. After exactly 64 octets another read is needed,
    // which ends the loop if it returns none.
    if (n < sizeof chunk) break;
  }
  if (failed) {
    sap_util_reset_parser(&sap_cb.parser);
    tSAP_MSG e = make_msg(SAP_ERROR_RESP);
    sap_ssm_req_evt(&e);
  }
}

// Posts the event to the BTU task rather than running the state machine inside the port's
// callback.
void sap_rfc_cback(UINT32 events, UINT16 handle) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE + 8));
  if (p == nullptr) {
    SAP_TRACE_ERROR("Unable to allocate message buffer for RFCOMM event.");
    return;
  }
  p->event = BT_EVT_TO_BTU_SAP_MSG;
  p->len = 8;
  p->offset = 0;
  p->layer_specific = 0;
  // Four octets of events, two of handle and two of zero fill the 8; sap_proc_btu_event must read
  // them in this order.
  kvl::ByteWriter(bt_hdr_data(p), 8).u32le(events).u16le(handle).u16le(0);
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}

void server_msg(UINT8 event, tSAP_MSG* m) {
  if (!sap_cb.enabled) return;
  sap_ssm_execute(event, m);
}

// A response with a result code and, on success, a value in a buffer.
void buf_rsp(UINT8 msg_id, UINT8 param_id, UINT8 result, BT_HDR* p_buf) {
  tSAP_MSG m = make_msg(msg_id);
  add_param(&m, SAP_PARAM_RESULT_CODE, result);
  if (result == SAP_RESULT_OK) add_param(&m, param_id, 0, p_buf);
  server_msg(SAP_SSM_SERVER_RESP_EVT, &m);
  if (p_buf) GKI_freebuf(p_buf);
}

void result_rsp(UINT8 msg_id, UINT8 result) {
  tSAP_MSG m = make_msg(msg_id);
  add_param(&m, SAP_PARAM_RESULT_CODE, result);
  server_msg(SAP_SSM_SERVER_RESP_EVT, &m);
}

}  // namespace

// Calls can nest: an action may reach the application, whose answer comes back here before the
// outer call returns.
void sap_ssm_execute(UINT8 event, tSAP_MSG* p_msg) {
  if (event > SAP_SSM_TIMEOUT_EVT) {
    SAP_TRACE_DEBUG("sap_ssm unknown evt 0x%x", event);
    return;
  }
  if (sap_cb.state == SAP_STATE_NOT_CONN)
    SAP_TRACE_DEBUG("sap_ssm evt=%s st=%s", name_of(sap_ssm_execute_str_tbl, event),
                    name_of(sap_ssm_st_str_tbl, sap_cb.state));
  else
    SAP_TRACE_DEBUG("sap_ssm evt=%s st=%s substate=%s", name_of(sap_ssm_execute_str_tbl, event),
                    name_of(sap_ssm_st_str_tbl, sap_cb.state), name_of(sap_ssm_substate_str_tbl, sap_cb.substate));
  const tSAP_SSM_ROW row = sap_ssm_tables[sap_cb.state % 3][event];
  if (row.next != sap_cb.state) {
    SAP_TRACE_DEBUG("sap_ssm state change: from %s to %s", name_of(sap_ssm_st_str_tbl, sap_cb.state),
                    name_of(sap_ssm_st_str_tbl, row.next));
    // The state must change before the action runs. A request in IDLE sets BUSY; if the
    // application answers within the callback, the response finds BUSY and returns to IDLE. Set
    // afterwards, that response would be ignored and the state would stay BUSY.
    sap_cb.state = row.next;
  }
  if (row.action == SAP_ACT_NONE) {
    SAP_TRACE_DEBUG("sap_ssm ignoring evt %s", name_of(sap_ssm_execute_str_tbl, event));
    return;
  }
  sap_sact[row.action](p_msg);
}

// Only reads p_msg and does not free it, so the buffer stays with the caller.
void sap_proc_btu_event(BT_HDR* p_msg) {
  if (p_msg->len < 6) return;
  kvl::ByteReader r(bt_hdr_data(p_msg), p_msg->len);
  const UINT32 events = r.u32le();
  const UINT16 handle = r.u16le();
  // Drops events still in the mailbox from before a stop, or from a port that is no longer the
  // server's.
  if (!sap_cb.enabled || handle == 0 || handle != sap_cb.port_handle) return;
  if (events & PORT_EVT_CONNECTED) {
    BD_ADDR addr{};
    UINT16 lcid = 0;
    PORT_CheckConnection(handle, addr, &lcid);
    // The link itself is checked here, besides the level asked of BTM at start. The application
    // never hears of a refused client: the state stays NOT_CONN, where the later close has no
    // action either.
    if (!link_protected(addr)) {
      SAP_TRACE_ERROR("SIM access refused: the client's link is not protected enough");
      RFCOMM_RemoveConnection(handle);
      return;
    }
    tSAP_MSG m{};
    m.bd_addr = addr;
    sap_ssm_execute(SAP_SSM_RFC_OPEN_EVT, &m);
    // Connect and close can come in one event word; the open runs first so that the application
    // sees a matching pair.
    if (events & PORT_EVT_CONNECT_ERROR) sap_ssm_execute(SAP_SSM_RFC_CLOSE_EVT, nullptr);
  } else if (events & PORT_EVT_CONNECT_ERROR) {
    sap_ssm_execute(SAP_SSM_RFC_CLOSE_EVT, nullptr);
  }
  // Handled after the open, because requests have no action while the state is NOT_CONN.
  if (events & PORT_EVT_RX_DATA) receive(handle);
  if (events & (PORT_EVT_TX_EMPTY | PORT_EVT_FLOW_ON)) sap_rfc_send_pending();
}

void sap_process_timeout() {
  SAP_TRACE_DEBUG("Disconnection timer expired");
  if (sap_cb.enabled) sap_ssm_execute(SAP_SSM_TIMEOUT_EVT, nullptr);
}

void SAP_Init() {
  // Buffers still held from an earlier run must be freed before the block is overwritten, as the
  // assignment loses the pointers to them. GKI must therefore be initialised first.
  sap_util_free_msg(&sap_cb.parser.msg);
  while (void* q = GKI_dequeue(&sap_cb.tx_q)) GKI_freebuf(q);
  sap_cb = tSAP_CB{};
  sap_cb.trace_level = BT_TRACE_LEVEL_WARNING;
}

UINT8 SAP_AddRecord(const char* p_service_name, UINT8 scn, UINT32 sdp_handle) {
  tSDP_PROTO_ELEMENT proto[2] = {{UUID_PROTOCOL_L2CAP, 0, {0, 0}}, {UUID_PROTOCOL_RFCOMM, 1, {scn, 0}}};
  const UINT16 classes[2] = {UUID_SERVCLASS_SAP, UUID_SERVCLASS_GENERIC_TELEPHONY};
  const UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  // The && chain stops at the first attribute that cannot be added, and the call then returns
  // SAP_ERR_NO_RESOURCES.
  bool ok = SDP_AddProtocolList(sdp_handle, 2, proto) && SDP_AddServiceClassIdList(sdp_handle, 2, classes) &&
            SDP_AddProfileDescriptorList(sdp_handle, UUID_SERVCLASS_SAP, SAP_VERSION);
  if (ok && p_service_name && p_service_name[0]) {
    // Longer names are cut: of 30 characters the first 21 go into the record, without a
    // terminating zero. A null or empty name just leaves the attribute out.
    size_t n = strnlen(p_service_name, SAP_SERVICE_NAME_MAX);
    ok = SDP_AddAttribute(sdp_handle, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT32(n),
                          reinterpret_cast<const UINT8*>(p_service_name));
  }
  ok = ok && SDP_AddUuidSequence(sdp_handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse);
  return ok ? SAP_SUCCESS : SAP_ERR_NO_RESOURCES;
}

UINT8 SAP_StartServer(const tSAP_START_PARAMS* p) {
  if (sap_cb.enabled) return SAP_ERR_ALREADY_STARTED;
  if (p == nullptr) return SAP_ERR_RFCOMM;
  sap_cb.p_cback = p->p_cback;
  sap_cb.mtu = p->mtu;
  sap_cb.scn = p->scn;
  // A starting limit for the parser, 1024 when no MTU is given; SAP_ConnectRsp can replace it.
  sap_cb.max_msg_size = p->mtu ? p->mtu : 1024;
  // Whatever level is asked, the SIM needs a protected, encrypted link.
  const UINT16 level = UINT16(p->sec_mask | kSapSecurity);
  if (!BTM_SetSecurityLevel(FALSE, p->service_name ? p->service_name : "", SAP_SERVICE_ID, level, 0x0003,
                            BTM_SEC_PROTO_RFCOMM, p->scn))
    return SAP_ERR_SECURITY;
  UINT16 h = 0;
  if (RFCOMM_CreateConnection(SAP_UUID_SERIAL_PORT, p->scn, TRUE, p->mtu, kAnyAddr, &h, nullptr) != PORT_RES_SUCCESS)
    return SAP_ERR_RFCOMM;
  sap_cb.port_handle = h;
  PORT_SetEventCallback(h, sap_rfc_cback);
  PORT_SetEventMask(h, SAP_PORT_EVT_MASK);
  sap_cb.state = SAP_STATE_NOT_CONN;
  sap_cb.substate = SAP_SUBSTATE_NEGOTIATING;
  // Set last, so a start that fails earlier leaves the server disabled and can be tried again.
  sap_cb.enabled = TRUE;
  return SAP_SUCCESS;
}

void SAP_StopServer() {
  if (!sap_cb.enabled) return;
  // Must come before the stop event, which clears enabled; after that server_msg would drop the
  // indication. Without a client the table ignores it.
  SAP_DisconnectInd(SAP_DISCONNECT_IMMEDIATE);
  sap_ssm_execute(SAP_SSM_STOP_SERVER_EVT, nullptr);
}

void SAP_ConnectRsp(UINT8 conn_status, UINT16 max_msg_size, UINT8 card_status) {
  if (!sap_cb.enabled) return;
  // Stored before the message is sent, because sap_sact_response reads it for the STATUS_IND after
  // an OK.
  sap_cb.card_status = card_status;
  tSAP_MSG m = make_msg(SAP_CONNECT_RESP);
  add_param(&m, SAP_PARAM_CONNECTION_STATUS, conn_status);
  // Only these two statuses tell the client a size. With OK and 300 the client sees no size
  // parameter, yet the parser's limit becomes 300; a size of 0 keeps the old limit.
  if (conn_status == SAP_CONN_MAX_SIZE_NOT_SUPPORTED || conn_status == SAP_CONN_MAX_SIZE_TOO_SMALL)
    add_param(&m, SAP_PARAM_MAX_MSG_SIZE, max_msg_size);
  if (max_msg_size) sap_cb.max_msg_size = max_msg_size;
  server_msg(SAP_SSM_SERVER_RESP_EVT, &m);
}

void SAP_DisconnectRsp() {
  tSAP_MSG m = make_msg(SAP_DISCONNECT_RESP);
  server_msg(SAP_SSM_SERVER_RESP_EVT, &m);
}

void SAP_DisconnectInd(UINT8 disc_type) {
  tSAP_MSG m = make_msg(SAP_DISCONNECT_IND);
  add_param(&m, SAP_PARAM_DISCONNECTION_TYPE, disc_type);
  server_msg(SAP_SSM_SERVER_IND_EVT, &m);
}

void SAP_StatusInd(UINT8 status) {
  tSAP_MSG m = make_msg(SAP_STATUS_IND);
  add_param(&m, SAP_PARAM_STATUS_CHANGE, status);
  server_msg(SAP_SSM_SERVER_IND_EVT, &m);
}

// Goes out as an indication, so it can be sent in IDLE or BUSY without changing the state. The
// buffer is freed here even if the server is stopped.
void SAP_TransferApduReq(BT_HDR* p_apdu) {
  if (p_apdu == nullptr) return;
  tSAP_MSG m = make_msg(SAP_TRANSFER_APDU_REQ);
  add_param(&m, SAP_PARAM_COMMAND_APDU, 0, p_apdu);
  server_msg(SAP_SSM_SERVER_IND_EVT, &m);
  GKI_freebuf(p_apdu);
}

void SAP_TransferApduRsp(UINT8 result, BT_HDR* p_buf) {
  buf_rsp(SAP_TRANSFER_APDU_RESP, SAP_PARAM_RESPONSE_APDU, result, p_buf);
}
void SAP_TransferAtrRsp(UINT8 result, BT_HDR* p_buf) { buf_rsp(SAP_TRANSFER_ATR_RESP, SAP_PARAM_ATR, result, p_buf); }
void SAP_PowerSimOffRsp(UINT8 result) { result_rsp(SAP_POWER_SIM_OFF_RESP, result); }
void SAP_PowerSimOnRsp(UINT8 result) { result_rsp(SAP_POWER_SIM_ON_RESP, result); }
void SAP_ResetSimRsp(UINT8 result) { result_rsp(SAP_RESET_SIM_RESP, result); }

// The reader status is sent whatever the result is, unlike the value in buf_rsp, which goes only
// with SAP_RESULT_OK.
void SAP_CardReaderStatusRsp(UINT8 result, UINT8 status) {
  tSAP_MSG m = make_msg(SAP_TRANSFER_CARD_READER_STATUS_RESP);
  add_param(&m, SAP_PARAM_RESULT_CODE, result);
  add_param(&m, SAP_PARAM_CARD_READER_STATUS, status);
  server_msg(SAP_SSM_SERVER_RESP_EVT, &m);
}

BT_HDR* SAP_GetMsgBuf(UINT16 len) {
  // Keeps the sum within 16 bits; otherwise the cast below would wrap and give a buffer smaller
  // than len.
  if (len > 0xFFFF - 24 - BT_HDR_SIZE) return nullptr;
  // The extra 24 octets are the 16 of SAP_MSG_BUF_OFFSET in front and 8 behind: for len 10, 34
  // follow the header and the data starts at 16. The contents are not cleared; the caller must
  // fill all len octets.
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + len + 24)));
  if (p == nullptr) return nullptr;
  p->event = 0;
  p->offset = SAP_MSG_BUF_OFFSET;
  p->len = len;
  p->layer_specific = 0;
  return p;
}
