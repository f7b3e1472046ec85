// The OBEX client: the application's requests, the request header the
// engine puts in front, the response check and the client state machine
// with its actions.
#include <cstring>
#include <initializer_list>

#include "platform/log/trace_gates.h"
#include "stack/btm/btm_api.h"
#include "stack/obex/obx_int.h"
#include "stack/rfcomm/port_api.h"

namespace {


// Packet data starts at a place the header records, which need not be right behind the header;
// compare the fixed scratch position used in obx_cl_proc_pkt.
UINT8* data_of(BT_HDR* p) { return bt_hdr_data(p); }



// Expects the code with the final bit already off, which is how obx_cl_proc_pkt stores rsp_code.
bool is_cont(UINT8 rsp_code) { return rsp_code == OBX_RSP_CONTINUE; }

// Indexed by state minus one: the event under which a response in that state reaches the
// application. A zero entry means that state has nothing to report. The entry for the
// not-connected state is the disconnect response, because the table moves there before
// obx_ca_notify runs.
const UINT8 obx_cl_state_2_event_map[] = {
    OBX_DISCONNECT_RSP_EVT, OBX_SESSION_RSP_EVT, OBX_CONNECT_RSP_EVT, 0,               OBX_ABORT_RSP_EVT,
    OBX_DISCONNECT_RSP_EVT, 0,                   OBX_SETPATH_RSP_EVT, OBX_ACTION_RSP_EVT, OBX_ABORT_RSP_EVT,
    OBX_PUT_RSP_EVT,        OBX_GET_RSP_EVT,     OBX_PUT_RSP_EVT,     OBX_GET_RSP_EVT,    OBX_PUT_RSP_EVT,
    OBX_GET_RSP_EVT};

// State 0 and any state past the end of the map give 0, which obx_ca_notify takes as nothing to
// report.
UINT8 event_of_state(UINT8 state) {
  return state >= 1 && state <= sizeof obx_cl_state_2_event_map ? obx_cl_state_2_event_map[state - 1] : 0;
}

// A Put response for the application. In single response mode an
// application that answers a Continue at once sends the next part from
// inside the callback, and the part's complete send reports the next
// Continue: that report is held until the callback has returned and made
// then, so that the parts follow one another instead of each running one
// callback deeper than the last.
void cl_put_rsp_event(tOBX_CLIENT_BLOCK* p_cb, UINT8 code, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  // With no callback nobody takes over the packet, so it is released here.
  if (p_cb->p_cback == nullptr) {
    obx_free_pkt(p_pkt);
    return;
  }
  // Copied out because the application may release the block inside the callback; the loop below
  // looks the handle up again before it goes on.
  const tOBX_HANDLE h = p_cb->xport.handle;
  // Already inside an outer call of this function. A real response is passed on at once; holding
  // back applies only to the Continues that report_continue makes.
  if (p_cb->put_ask != OBX_ASK_IDLE) {
    p_cb->p_cback(h, OBX_PUT_RSP_EVT, code, param, p_pkt);
    return;
  }
  // BUSY makes report_continue note AGAIN instead of calling back. If the application sends part 2
  // from this callback, the mark turns to AGAIN and the loop makes that report; if it sends
  // nothing, the mark stays BUSY and the loop is skipped.
  p_cb->put_ask = OBX_ASK_BUSY;
  p_cb->p_cback(h, OBX_PUT_RSP_EVT, code, param, p_pkt);
  // The Continue reported meanwhile, while the Put goes on; and the one
  // reported in it.
  while (p_cb->put_ask == OBX_ASK_AGAIN && obx_cl_get_cb(h) == p_cb && p_cb->state == OBX_CS_PUT_SRM &&
         p_cb->p_cback) {
    // Back to BUSY before the call, so that a part sent from this callback can mark AGAIN once
    // more and earn another round.
    p_cb->put_ask = OBX_ASK_BUSY;
    obx_clear_param(&param);
    p_cb->p_cback(h, OBX_PUT_RSP_EVT, OBX_RSP_CONTINUE, param, nullptr);
  }
  p_cb->put_ask = OBX_ASK_IDLE;
}

// Reports a Continue to the application (single response mode Put): now,
// or, from inside the application's callback for the last one, once that
// returns.
void report_continue(tOBX_CLIENT_BLOCK* p_cb) {
  if (p_cb->put_ask != OBX_ASK_IDLE) {
    // This is a mark and not a count: several Continues held during one callback are reported as
    // one.
    p_cb->put_ask = OBX_ASK_AGAIN;
    return;
  }
  tOBX_EVT_PARAM param;
  obx_clear_param(&param);
  cl_put_rsp_event(p_cb, OBX_RSP_CONTINUE, param, nullptr);
}

// The sequence-number header of an active reliable session.
void add_ssn(const tOBX_CLIENT_BLOCK* p_cb, tOBX_PKT_FRONT& front) {
  // The header carries the current number; obx_ca_snd_req steps it only when the packet is handed
  // to the transport.
  if (p_cb->sess_st == OBX_SESS_ACTIVE) front.ssn(p_cb->ssn);
}

// That and the Connection Id header once the server gave one.
void add_ssn_and_conn_id(const tOBX_CLIENT_BLOCK* p_cb, tOBX_PKT_FRONT& front) {
  add_ssn(p_cb, front);
  if (p_cb->conn_id != OBX_INVALID_CONN_ID) front.conn_id(p_cb->conn_id);
}

}  // namespace

// Takes one response per call and runs it through the state machine as if it had just arrived.
// Flow control is worked out again right after the dequeue, because processing the packet can
// release the block.
void obx_cl_proc_first_queued(tOBX_CLIENT_BLOCK* p_cb) {
  BT_HDR* q = static_cast<BT_HDR*>(GKI_dequeue(&p_cb->xport.rx_q));
  if (q) {
    obx_flow_control(&p_cb->xport);
    obx_cl_proc_pkt(p_cb, q);
  }
}

// Hands a response to the application, which then owns the packet. The parameters and the response
// code are copied out first, since the callback may issue a new request or release the block.
void obx_cl_deliver(tOBX_CLIENT_BLOCK* p_cb, UINT8 event, BT_HDR* p_pkt) {
  tOBX_EVT_PARAM param = p_cb->param;
  // Cleared before the callback, so that values of this response can't show up in a later event.
  obx_clear_param(&p_cb->param);
  UINT8 code = p_cb->rsp_code;
  if (event == OBX_PUT_RSP_EVT)
    cl_put_rsp_event(p_cb, code, param, p_pkt);
  else if (p_cb->p_cback)
    p_cb->p_cback(p_cb->xport.handle, event, code, param, p_pkt);
  else
    obx_free_pkt(p_pkt);
}

// ---- requests ----

tOBX_RESULT obx_prepend_req_msg(tOBX_HANDLE handle, UINT8 event, UINT8 req_code, BT_HDR* p_pkt) {
  // Common path for Put, Get, Abort, Disconnect and Action. OBX_RESULT_OK means the request was
  // built and given to the state machine; when the table has no row for the current state the
  // packet is dropped with a warning and the result is still OK.
  tOBX_CLIENT_BLOCK* p_cb = obx_cl_get_cb(handle);
  if (p_cb == nullptr) return OBX_RESULT_BAD_HANDLE;
  // The headers are gathered first and written in one go by prepend, in the order they are added:
  // sequence number, Connection Id, then the single response mode header.
  tOBX_PKT_FRONT front(req_code);
  add_ssn(p_cb, front);
  if (p_cb->conn_id != OBX_INVALID_CONN_ID &&
      (p_cb->state == OBX_CS_CONNECTED || p_cb->state == OBX_CS_OP_UNAUTH || req_code == OBX_ABORT ||
       req_code == OBX_DISCONNECT))
    front.conn_id(p_cb->conn_id);
  // Without the final bit, Put and final Put compare equal, as do Get and final Get.
  UINT8 op = UINT8(req_code & ~OBX_FINAL);
  // Single response mode is asked for only from the connected state, which means in the first
  // packet of an operation; later parts are sent from other states and skip this.
  if (p_cb->state == OBX_CS_CONNECTED && (p_cb->srm & OBX_SRM_ENABLE)) {
    if (op == OBX_PUT) {
      UINT8 bodies = 0;
      UINT8 num = p_pkt ? OBX_ReadNumHdrs(p_pkt, &bodies) : 0;
      // An operation can't start with body data alone. Two headers of which one is a body pass;
      // one header that is a body is refused, and so is a missing packet, where both counts are 0.
      // Such a part belongs to an operation that has already ended.
      if (num == bodies) {
        OBX_TRACE_DEBUG("num_hdrs:%d num_body:%d", num, bodies);
        OBX_TRACE_DEBUG("it is left-over, drop it");
        obx_free_pkt(p_pkt);
        return OBX_RESULT_BAD_PARAMS;
      }
      // WAIT is set along with the request because the server has yet to agree: its first Continue
      // is expected, and obx_ca_notify closes the transport on a Continue that comes in the Put
      // single response state without WAIT.
      p_cb->srm |= OBX_SRM_REQING | OBX_SRM_WAIT;
      front.srm_enable();
    } else if (op == OBX_GET) {
      p_cb->srm |= OBX_SRM_REQING;
      front.srm_enable();
    }
    OBX_TRACE_DEBUG("cb srm: 0x%x/0x%x", p_cb->srm, p_cb->srmp);
  }
  BT_HDR* p = front.prepend(p_cb->xport.handle, p_pkt);
  if (p == nullptr) return OBX_RESULT_NO_RESOURCES;
  // The event in the packet is the API one, used later to choose how the packet is displayed; the
  // state machine gets its own event as an argument.
  p->event = obx_sm_evt_to_api_evt(event);
  obx_csm_event(p_cb, event, p);
  return OBX_RESULT_OK;
}

// Builds and sends Connect. rx_mtu must be set before this, since it goes into the fixed fields
// ahead of the headers.
void obx_ca_connect_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  tOBX_PKT_FRONT front(OBX_CONNECT);
  front.connect_fields(p_cb->xport.rx_mtu);
  add_ssn(p_cb, front);
  // Keeps the wish for single response mode but drops what is left of an earlier engagement or
  // wait, so the new connection starts with the enable bit alone.
  if (p_cb->srm) p_cb->srm = OBX_SRM_ENABLE;
  BT_HDR* p = front.prepend(p_cb->xport.handle, p_pkt);
  if (p == nullptr) return;
  p->event = OBX_CONNECT_REQ_EVT;
  obx_csm_event(p_cb, OBX_CONNECT_REQ_CEVT, p);
}

// Connects on the block the handle names, or on a new one if the handle is missing or unknown. An
// existing block that already has a transport is reused as it stands, so the same call repeats
// Connect on an open link, for instance after a password challenge.
tOBX_RESULT OBX_ConnectReq(const BD_ADDR bd_addr, UINT8 scn, UINT16 mtu, tOBX_CL_CBACK* p_cback,
                           tOBX_HANDLE* p_handle, BT_HDR* p_pkt) {
  tOBX_CLIENT_BLOCK* p_cb = p_handle ? obx_cl_get_cb(*p_handle) : nullptr;
  bool fresh = false;
  if (p_cb == nullptr) {
    p_cb = obx_cl_alloc_cb();
    if (p_cb == nullptr) return OBX_RESULT_NO_RESOURCES;
    fresh = true;
  }
  // A missing send function marks a block whose transport was not opened yet.
  if (p_cb->xport.p_send_fn == nullptr) {
    p_cb->xport.rx_mtu = mtu;
    p_cb->state = OBX_CS_NOT_CONNECTED;
    p_cb->p_cback = p_cback;
    // Kept in the block because the connect response later reports this address to the
    // application.
    if (bd_addr) std::memcpy(p_cb->peer_addr, bd_addr, BD_ADDR_LEN);
    tOBX_RESULT r = obx_open_port(&p_cb->xport, bd_addr, scn);
    if (r != OBX_RESULT_OK) {
      OBX_TRACE_ERROR("Error opening port for scn: %d", scn);
      // The block goes whether it was new or found, so a handle that named it is no longer valid
      // after this failure.
      obx_cl_free_cb(p_cb);
      return r;
    }
    if (p_handle) *p_handle = p_cb->xport.handle;
  } else if (fresh) {
    obx_cl_free_cb(p_cb);
    return OBX_RESULT_NO_RESOURCES;
  }
  // The link may not take the request yet. It then stays in p_txmsg in the partly-sent state, and
  // obx_ca_snd_part finishes it on a later event.
  obx_ca_connect_req(p_cb, p_pkt);
  return OBX_RESULT_OK;
}

// Sets up a block for OBX_CreateSession or for a session to be resumed, without opening a
// transport. Session data means resume: a suspended block with the same data is used again,
// otherwise a new block is filled from it. Without session data the handle's block is reused or a
// new one made.
tOBX_RESULT OBX_AllocSession(const UINT8* p_sess_info, UINT8 scn, UINT16* p_psm, tOBX_CL_CBACK* p_cback,
                             tOBX_HANDLE* p_handle) {
  OBX_TRACE_API("OBX_AllocSession scn: %d, psm:0x%x", scn, p_psm ? *p_psm : 0);
  tOBX_CLIENT_BLOCK* p_cb = nullptr;
  bool fresh = false;
  if (p_sess_info) {
    p_cb = p_handle ? obx_cl_get_cb(*p_handle) : nullptr;
    if (!(p_cb && p_cb->sess_st == OBX_SESS_SUSPENDED &&
          std::memcmp(p_cb->sess_info, p_sess_info, OBX_SESS_INFO_SIZE) == 0)) {
      p_cb = obx_cl_alloc_cb();
      if (p_cb == nullptr) return OBX_RESULT_NO_RESOURCES;
      fresh = true;
      p_cb->sess_st = OBX_SESS_SUSPENDED;
      std::memcpy(p_cb->sess_info, p_sess_info, OBX_SESS_INFO_SIZE);
      OBX_TRACE_DEBUG("allocated a suspended session handle: 0x%x", p_cb->xport.handle);
    } else {
      OBX_TRACE_DEBUG("found a suspended session");
    }
    // Single response mode continues as it stood when the session data was saved by
    // obx_ca_connect_error.
    p_cb->srm = p_cb->sess_info[OBX_SESS_INFO_SRM_IDX];
  } else {
    p_cb = p_handle ? obx_cl_get_cb(*p_handle) : nullptr;
    if (p_cb == nullptr) {
      p_cb = obx_cl_alloc_cb();
      if (p_cb == nullptr) return OBX_RESULT_NO_RESOURCES;
      fresh = true;
    }
  }
  // Until the transport is open there is no response, and this field carries the RFCOMM channel
  // number instead; open_transport reads it from here.
  p_cb->rsp_code = 0;
  if (p_cb->sess_st != OBX_SESS_SUSPENDED) p_cb->sess_st = OBX_SESS_NONE;
  // Cleared first, because a non-zero value after the registration below is what tells that L2CAP
  // can be used.
  p_cb->psm = 0;
  // L2CAP requires an odd low byte and an even high byte in a PSM. 0x1001 masks to 0x0001 and is
  // registered; 0x1002 masks to 0 and 0x0101 to 0x0101, and both are passed over.
  if (p_psm && (*p_psm & 0x0101) == 0x0001) {
    *p_psm = obx_register_l2c(p_cb, *p_psm);
  }
  // The channel number is the fallback: it is stored only if no PSM was registered.
  if (p_cb->psm == 0 && scn) p_cb->rsp_code = scn;
  if (p_cb->psm == 0 && scn == 0) {
    // Only a block made in this call is released; one that the caller already held stays usable.
    if (fresh) obx_cl_free_cb(p_cb);
    return OBX_RESULT_NO_RESOURCES;
  }
  if (p_handle) *p_handle = p_cb->xport.handle;
  p_cb->p_cback = p_cback;
  // obx_csm_event drops events for a block below this state, so the block can take requests from
  // here on.
  p_cb->state = OBX_CS_NOT_CONNECTED;
  return OBX_RESULT_OK;
}

namespace {

// L2CAP is preferred when a PSM is registered, otherwise RFCOMM on the channel kept in rsp_code.
// With neither there is nothing to open.
tOBX_RESULT open_transport(tOBX_CLIENT_BLOCK* p_cb, const BD_ADDR bd_addr) {
  OBX_TRACE_DEBUG("scn: %d, psm:0x%x", p_cb->rsp_code, p_cb->psm);
  if (p_cb->psm) return obx_open_l2c(p_cb, bd_addr);
  if (p_cb->rsp_code) {
    std::memcpy(p_cb->peer_addr, bd_addr, BD_ADDR_LEN);
    return obx_open_port(&p_cb->xport, bd_addr, p_cb->rsp_code);
  }
  return OBX_RESULT_NO_RESOURCES;
}

}  // namespace

void obx_cl_start_create(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt);

// Needs a block prepared by OBX_AllocSession that is not connected and has no session; a suspended
// session is refused. The nonce selects the way: 0 connects plainly, any other value creates a
// reliable session first.
tOBX_RESULT OBX_CreateSession(const BD_ADDR bd_addr, UINT16 mtu, BOOLEAN srm, UINT32 nonce, tOBX_HANDLE handle,
                              BT_HDR* p_pkt) {
  OBX_TRACE_API("OBX_CreateSession handle: 0x%x", handle);
  tOBX_CLIENT_BLOCK* p_cb = obx_cl_get_cb(handle);
  if (p_cb == nullptr) return OBX_RESULT_NO_RESOURCES;
  if (p_cb->state != OBX_CS_NOT_CONNECTED || p_cb->sess_st != OBX_SESS_NONE) {
    OBX_TRACE_ERROR("bad state: %d, or sess_st:%d", p_cb->state, p_cb->sess_st);
    return OBX_RESULT_NO_RESOURCES;
  }
  if (p_cb->xport.p_send_fn == nullptr) {
    p_cb->xport.rx_mtu = mtu;
    tOBX_RESULT r = open_transport(p_cb, bd_addr);
    if (r != OBX_RESULT_OK) {
      // After a failed open the handle is no longer valid and the caller has to allocate again.
      obx_cl_free_cb(p_cb);
      return r;
    }
  }
  // Must be set before the connect request is built, since obx_ca_connect_req only keeps a wish
  // that is already there.
  p_cb->srm = srm ? OBX_SRM_ENABLE : 0;
  p_cb->nonce = nonce;
  p_cb->sess_st = OBX_SESS_NONE;
  if (nonce == 0) {
    obx_ca_connect_req(p_cb, p_pkt);
  } else {
    obx_cl_start_create(p_cb, p_pkt);
  }
  return OBX_RESULT_OK;
}

tOBX_RESULT OBX_DisconnectReq(tOBX_HANDLE handle, BT_HDR* p_pkt) {
  return obx_prepend_req_msg(handle, OBX_DISCNT_REQ_CEVT, OBX_DISCONNECT, p_pkt);
}

// The final flag travels as a bit of the opcode. obx_ca_snd_req reads it back from the packet, and
// the check of the response depends on it.
tOBX_RESULT OBX_PutReq(tOBX_HANDLE handle, BOOLEAN final, BT_HDR* p_pkt) {
  return obx_prepend_req_msg(handle, OBX_PUT_REQ_CEVT, final ? OBX_PUT_FINAL : OBX_PUT, p_pkt);
}

tOBX_RESULT OBX_GetReq(tOBX_HANDLE handle, BOOLEAN final, BT_HDR* p_pkt) {
  OBX_TRACE_API("OBX_GetReq final: 0x%x", final);
  return obx_prepend_req_msg(handle, OBX_GET_REQ_CEVT, final ? OBX_GET_FINAL : OBX_GET, p_pkt);
}

// The effect depends on the state. During an operation the packet is sent; while another request
// is partly written it waits in queued_req; when connected with nothing running, obx_ca_abort
// answers the application locally.
tOBX_RESULT OBX_AbortReq(tOBX_HANDLE handle, BT_HDR* p_pkt) {
  return obx_prepend_req_msg(handle, OBX_ABORT_REQ_CEVT, OBX_ABORT, p_pkt);
}

// Does not go through obx_prepend_req_msg because SetPath has two bytes of its own between the
// length and the headers. The Connection Id is added whatever the state, provided the server gave
// one.
tOBX_RESULT OBX_SetPathReq(tOBX_HANDLE handle, UINT8 flags, BT_HDR* p_pkt) {
  tOBX_CLIENT_BLOCK* p_cb = obx_cl_get_cb(handle);
  if (p_cb == nullptr) return OBX_RESULT_BAD_HANDLE;
  tOBX_PKT_FRONT front(OBX_SET_PATH);
  // Only the two low flag bits are passed on: 0x07 goes out as 0x03. The second byte is a constant
  // 0.
  front.byte(UINT8(flags & 3)).byte(0);
  add_ssn_and_conn_id(p_cb, front);
  BT_HDR* p = front.prepend(p_cb->xport.handle, p_pkt);
  if (p == nullptr) return OBX_RESULT_NO_RESOURCES;
  p->event = OBX_SETPATH_REQ_EVT;
  obx_csm_event(p_cb, OBX_SETPATH_REQ_CEVT, p);
  return OBX_RESULT_OK;
}

tOBX_RESULT OBX_ActionReq(tOBX_HANDLE handle, UINT8 action_id, BT_HDR* p_pkt) {
  // An action can't be expressed without the headers that name its object, so a packet is
  // required, unlike in the other requests.
  if (p_pkt == nullptr) {
    if (action_id == OBX_ACT_PERMISSION)
      OBX_TRACE_ERROR("OBX_ActionReq must include Name & Permission Header for Set Object Permission action");
    else
      OBX_TRACE_ERROR("OBX_ActionReq must include Name & DestName Header for Copy/Move action");
    return OBX_RESULT_BAD_PARAMS;
  }
  if (obx_cl_get_cb(handle) == nullptr) return OBX_RESULT_BAD_HANDLE;
  // The Action Id is put in front of the application's headers here; obx_prepend_req_msg then puts
  // the sequence number and Connection Id in front of that.
  const UINT8 act[2] = {OBX_HDR_ACTION_ID, action_id};
  if (!obx_prepend(p_pkt, act, 2)) {
    GKI_freebuf(p_pkt);
    return OBX_RESULT_NO_RESOURCES;
  }
  return obx_prepend_req_msg(handle, OBX_ACTION_REQ_CEVT, OBX_ACTION_FINAL, p_pkt);
}

// Gives the RFCOMM port handle only while the port is connected; otherwise the output is left
// untouched. The address and channel id are asked for only because the check needs somewhere to
// write them.
tOBX_RESULT OBX_GetPortHandle(tOBX_HANDLE handle, UINT16* p_port_handle) {
  tOBX_CLIENT_BLOCK* p_cb = obx_cl_get_cb(handle);
  if (p_cb == nullptr) return OBX_RESULT_BAD_HANDLE;
  BD_ADDR a;
  UINT16 lcid;
  if (PORT_CheckConnection(p_cb->xport.port_handle, a, &lcid) != PORT_RES_SUCCESS) return OBX_RESULT_NO_RESOURCES;
  *p_port_handle = p_cb->xport.port_handle;
  return OBX_RESULT_OK;
}

// ---- responses ----

UINT8 obx_verify_response(UINT8 opcode, UINT8* p_scratch) {
  // Stays bad unless the byte has the final bit and a code that is known; the caller gets this
  // value for anything else.
  UINT8 event = OBX_BAD_SM_EVT;
  if (opcode & OBX_FINAL) {
    UINT8 code = UINT8(opcode & ~OBX_FINAL);
    if (code == OBX_RSP_CONTINUE) {
      event = OBX_CONT_CFM_CEVT;
    } else {
      // The list of known codes ends with a zero entry.
      for (const UINT8* p = obx_rsp_code; *p; ++p) {
        if (*p == code) {
          // Relies on the numeric order of the codes, where the successes come first. 0xA0 is code
          // 0x20 and counts as OK; 0xC1 is code 0x41, lies above the last success and counts as a
          // failure.
          event = code <= OBX_RSP_PARTIAL_CONTENT ? OBX_OK_CFM_CEVT : OBX_FAIL_CFM_CEVT;
          break;
        }
      }
    }
  }
  if (event != OBX_BAD_SM_EVT) {
    // Leaves the result with the packet, so that obx_cl_proc_pkt can pick up the event even if the
    // packet was queued in between. A bad response leaves the scratch bytes alone.
    p_scratch[OBX_RX_SCRATCH_CODE] = opcode;
    p_scratch[OBX_RX_SCRATCH_EVT] = event;
  }
  return event;
}

// Turns a checked response into a state machine event. The packet must have passed
// obx_verify_response first, which left the event in the scratch bytes. Code, parameters,
// authentication and single response mode are all brought up to date before the event is raised,
// because the actions read them from the block.
void obx_cl_proc_pkt(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_cl_proc_pkt 0x%x srm:0x%x, sess_st:%d", p_cb->xport.handle, p_cb->srm, p_cb->sess_st);
  // The scratch bytes sit directly behind the buffer header, ahead of the OBEX data that d points
  // to.
  UINT8* s = reinterpret_cast<UINT8*>(p_pkt + 1);
  UINT8* d = data_of(p_pkt);
  p_cb->rsp_code = UINT8(d[0] & ~OBX_FINAL);
  p_pkt->event = OBX_PUT_RSP_EVT;
  if (p_cb->state == OBX_CS_CONNECT_REQ_SENT) {
    p_pkt->event = OBX_CONNECT_RSP_EVT;
    p_cb->param.conn.handle = p_cb->xport.handle;
    const UINT16 mtu = obx_read_conn_mtu(d, p_pkt->len);
    p_cb->param.conn.mtu = mtu;
    std::memcpy(p_cb->param.conn.peer_addr, p_cb->peer_addr, BD_ADDR_LEN);
    // The server's limit has to be in force before the next request is built, which the
    // application may do from the callback for this very response.
    obx_set_tx_mtu(&p_cb->xport, mtu);
    UINT32 id;
    if (OBX_Read4ByteHdr(p_pkt, OBX_HDR_CONNECTION_ID, &id)) {
      // From now on the requests carry this id; without the header the block keeps the value it
      // had.
      p_cb->conn_id = id;
      OBX_TRACE_DEBUG("Connection ID: 0x%x", unsigned(id));
    }
  }
  if (p_cb->sess_st == OBX_SESS_ACTIVE) {
    UINT8 ssn;
    if (OBX_Read1ByteHdr(p_pkt, OBX_HDR_SESSION_SEQ_NUM, &ssn)) {
      p_cb->param.ssn = ssn;
      OBX_TRACE_DEBUG("ssn:%d", ssn);
    }
  }
  DispObxMsg(p_pkt, UINT8(obx_api_evt_to_disp_type(UINT8(p_pkt->event)) | 0x80));
  // The client challenged the server, so an OK is accepted only with a digest that matches.
  if (p_cb->auth_phase == OBX_AUTH_PHASE_CHALLENGED && p_cb->rsp_code == OBX_RSP_OK) {
    p_cb->auth_phase = OBX_AUTH_PHASE_NONE;
    if (!obx_cl_check_server_digest(p_cb, p_pkt)) {
      OBX_TRACE_ERROR("Failed - server does not provide good digest");
      p_cb->auth_phase = OBX_AUTH_PHASE_BAD_DIGEST;
      // Only the code changes; the event stays the OK one. For a Connect, obx_ca_connect_ok
      // therefore runs, obx_ca_notify sees FAILED, reports it and raises a disconnect request, and
      // obx_ca_discnt_req finds the bad-digest phase and sends Disconnect.
      p_cb->rsp_code = OBX_RSP_FAILED;
    }
    obx_free_pkt(p_cb->auth_rec);
    p_cb->auth_rec = nullptr;
  }
  // Has to come before the event, since the notify actions decide by these flags whether a
  // Continue is expected.
  p_cb->srmp = obx_read_srm(&p_cb->srm, TRUE, p_pkt);
  obx_csm_event(p_cb, s[OBX_RX_SCRATCH_EVT], p_pkt);
}

// ---- actions ----

UINT8 obx_ca_snd_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  UINT8* d = data_of(p_pkt);
  // Remembered for obx_ca_notify, which checks that the response fits a final or a non-final
  // request.
  p_cb->final = (d[0] & OBX_FINAL) ? TRUE : FALSE;
  OBX_TRACE_DEBUG("obx_ca_snd_req rsp_code: 0x%x final:%d", p_cb->rsp_code, p_cb->final);
  obx_free_pkt(p_cb->p_saved_req);
  // A copy is kept because the packet itself goes to the transport as p_txmsg.
  p_cb->p_saved_req = obx_dup_pkt(p_pkt);
  OBX_TRACE_DEBUG("event p_saved_req:%d, pkt:%d, final: %d", p_cb->p_saved_req ? p_cb->p_saved_req->event : 0,
                  p_pkt->event, p_cb->final);
  obx_free_pkt(p_cb->xport.p_txmsg);
  p_cb->xport.p_txmsg = p_pkt;
  DispObxMsg(p_pkt, obx_api_evt_to_disp_type(UINT8(p_pkt->event)));
  // Marks that the first request after a resumed session is out. obx_ca_abort tests this flag and
  // so must do it before calling here.
  p_cb->srmp &= UINT8(~OBX_SRMP_SESS_FST);
  // Stepped after the header was built: a request that carried 5 leaves 6 for the next one.
  if (p_cb->sess_st == OBX_SESS_ACTIVE) ++p_cb->ssn;
  if (p_cb->xport.p_send_fn == nullptr || !p_cb->xport.p_send_fn(&p_cb->xport)) {
    // The table has already moved the state on, so this saves the state to return to. A next Put
    // part is stored as put-request-sent, the block waits as partly sent, and obx_ca_snd_part
    // restores the saved state once the rest is written.
    p_cb->pending_state = p_cb->state;
    return OBX_CS_PARTIAL_SENT;
  }
  // Zero tells obx_csm_event to keep the state the table set.
  return 0;
}

namespace {

UINT8 obx_ca_notify(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt);

void deliver_now(tOBX_CLIENT_BLOCK* p_cb, UINT8 event, BT_HDR* p_pkt) { obx_cl_deliver(p_cb, event, p_pkt); }

// Reports a response and settles what follows from it. The state it sees is the one after the
// table's move, so an OK to Disconnect is handled here as not connected. A non-zero return ends
// the operation and leaves the report to obx_csm_event.
UINT8 obx_ca_notify(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  UINT8 event = event_of_state(p_cb->state);
  OBX_TRACE_DEBUG("obx_ca_notify state: %s, prev_state: %s, rsp:0x%x, sess_st:%d, event:%d srm:0x%x",
                  obx_cl_get_state_name(p_cb->state), obx_cl_get_state_name(p_cb->prev_state), p_cb->rsp_code,
                  p_cb->sess_st, event, p_cb->srm);
  bool cont = is_cont(p_cb->rsp_code);
  // A non-final request may only be answered by Continue, and a final Put by anything but
  // Continue. A final Get answered by Continue is normal, as the rest of the object is still to
  // come.
  if ((!p_cb->final && !cont) || (p_cb->final && cont && p_cb->state == OBX_CS_PUT_TRANSACTION)) {
    OBX_TRACE_ERROR("final:%d on the request mismatch the responde code:0x%x", p_cb->final, p_cb->rsp_code);
    // The state is forced by value through OBX_STATE_CEVT. The application is told next, and the
    // transmit-empty event, which closes the transport in the not-connected state, comes last.
    p_cb->pending_state = OBX_CS_NOT_CONNECTED;
    obx_csm_event(p_cb, OBX_STATE_CEVT, nullptr);
    deliver_now(p_cb, event ? event : OBX_PUT_RSP_EVT, p_pkt);
    obx_csm_event(p_cb, OBX_TX_EMPTY_CEVT, nullptr);
    return 0;
  }
  if (event == 0) {
    obx_free_pkt(p_pkt);
    return 0;
  }
  if (p_cb->state == OBX_CS_NOT_CONNECTED && p_cb->prev_state == OBX_CS_DISCNT_REQ_SENT &&
      p_cb->sess_st == OBX_SESS_ACTIVE) {
    // The reliable session ends with the connection: Close Session goes
    // out first, and its answer closes the transport.
    tOBX_HANDLE h = p_cb->xport.handle;
    // The return value tells who closes the transport: if the request went out its answer does,
    // otherwise the transmit-empty event below.
    bool sent = obx_ca_close_sess_req(p_cb);
    if (obx_cl_get_cb(h) != p_cb) {
      obx_free_pkt(p_pkt);
      return 0;
    }
    deliver_now(p_cb, event, p_pkt);
    if (!sent && obx_cl_get_cb(h) == p_cb) obx_csm_event(p_cb, OBX_TX_EMPTY_CEVT, nullptr);
    return 0;
  }
  if (p_cb->state == OBX_CS_NOT_CONNECTED) {
    // The application hears of the disconnect before the transport is closed.
    deliver_now(p_cb, event, p_pkt);
    if (obx_cl_get_cb(p_cb->xport.handle) == p_cb) obx_csm_event(p_cb, OBX_TX_EMPTY_CEVT, nullptr);
    return 0;
  }
  // Reached when the server's digest was bad. The disconnect request leads to obx_ca_discnt_req,
  // as the state is still the connect one.
  if (p_cb->state == OBX_CS_CONNECT_REQ_SENT && p_cb->rsp_code == OBX_RSP_FAILED) {
    deliver_now(p_cb, event, p_pkt);
    if (obx_cl_get_cb(p_cb->xport.handle) == p_cb) obx_csm_event(p_cb, OBX_DISCNT_REQ_CEVT, nullptr);
    return 0;
  }
  if (p_cb->state == OBX_CS_ABORT_REQ_SENT) {
    // Only the enable bit survives, so the next operation can ask for single response mode afresh.
    p_cb->srm &= OBX_SRM_ENABLE;
    OBX_TRACE_DEBUG("(ab) disengage srm:0x%x", p_cb->srm);
  }
  bool op = p_cb->state == OBX_CS_PUT_REQ_SENT || p_cb->state == OBX_CS_GET_REQ_SENT ||
            p_cb->state == OBX_CS_PUT_TRANSACTION || p_cb->state == OBX_CS_GET_TRANSACTION ||
            p_cb->state == OBX_CS_PUT_SRM || p_cb->state == OBX_CS_GET_SRM;
  if (op && cont) {
    // Without single response mode each Continue goes up, and the application answers with the
    // next part.
    if (!(p_cb->srm & OBX_SRM_ENGAGE)) {
      deliver_now(p_cb, event, p_pkt);
      return 0;
    }
    // The mode took effect with this response. The state is changed directly and stays, because
    // the function returns 0.
    if (p_cb->state == OBX_CS_PUT_TRANSACTION) p_cb->state = OBX_CS_PUT_SRM;
    if (p_cb->state == OBX_CS_GET_TRANSACTION) p_cb->state = OBX_CS_GET_SRM;
    // Once engaged, the server must be silent during a Put unless it asked to wait. The first
    // Continue passes because the request set WAIT; after that a Continue is legal only if the
    // previous response renewed it.
    if (p_cb->state == OBX_CS_PUT_SRM && !(p_cb->srm & OBX_SRM_WAIT)) {
      OBX_TRACE_ERROR("unexpected PUT response. disconnect now!!");
      obx_free_pkt(p_pkt);
      obx_close_transport(&p_cb->xport);
      return 0;
    }
    // WAIT now reflects only what this response asked for; the request is then used up, so it
    // holds for one round.
    p_cb->srm = UINT8((p_cb->srm & ~OBX_SRM_WAIT) | (p_cb->srmp & OBX_SRMP_WAIT));
    p_cb->srmp = 0;
    deliver_now(p_cb, event, p_pkt);
    return 0;
  }
  if (op) {
    // Any response other than Continue ends the operation and with it the engagement; the enable
    // bit stays for the next one.
    p_cb->srm &= OBX_SRM_ENABLE;
    OBX_TRACE_DEBUG("disengage srm:0x%x", p_cb->srm);
  }
  // Leaves the delivery to obx_csm_event, which makes it after the state is connected, so the
  // application can start its next request from the callback.
  p_cb->api_evt = event;
  OBX_TRACE_DEBUG("ssn:0x%x", p_cb->param.ssn);
  return OBX_CS_CONNECTED;
}

// The transport is gone. Callback, handle and parameters are copied out because the block is
// released before the last report. An active reliable session is first packed into its session
// data, so that it can be resumed.
UINT8 obx_ca_connect_error(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  tOBX_CL_CBACK* p_cback = p_cb->p_cback;
  tOBX_HANDLE handle = p_cb->xport.handle;
  tOBX_EVT_PARAM param = p_cb->param;
  if (p_cb->sess_st == OBX_SESS_ACTIVE) {
    // The table has already set not connected, so the state of interest is the previous one; if a
    // request was only partly sent, the real state is the one waiting behind that.
    UINT8 saved = p_cb->prev_state == OBX_CS_PARTIAL_SENT ? p_cb->pending_state : p_cb->prev_state;
    if (!(p_cb->srm & OBX_SRM_ENGAGE))
      saved |= OBX_CL_STATE_DROP;
    else if (saved == OBX_CS_GET_SRM)
      p_cb->srm &= UINT8(~OBX_SRM_WAIT_UL);
    p_cb->sess_info[OBX_SESS_INFO_ST_IDX] = saved;
    p_cb->sess_info[OBX_SESS_INFO_SRM_IDX] = p_cb->srm;
    OBX_TRACE_DEBUG("obx_ca_connect_error saved state:0x%x, srm:0x%x", saved, p_cb->srm);
    p_cb->sess_st = OBX_SESS_NONE;
    obx_clear_param(&param);
    param.sess.ssn = p_cb->ssn;
    param.sess.sess_op = OBX_SESS_OP_TRANSPORT;
    param.sess.sess_st = OBX_SESS_ACTIVE;
    std::memcpy(param.sess.peer_addr, p_cb->peer_addr, BD_ADDR_LEN);
    // Points at the block's own data, so this report has to be made before the block is released
    // below.
    param.sess.p_sess_info = p_cb->sess_info;
    param.sess.timeout = OBX_SESS_TIMEOUT_S;
    param.sess.nssn = p_cb->ssn;
    if (p_cback) p_cback(handle, OBX_SESSION_INFO_EVT, OBX_RSP_OK, param, nullptr);
  }
  // Released before the close report. obx_csm_event then finds the block gone from the handle and
  // touches it no more.
  obx_cl_free_cb(p_cb);
  if (p_cback)
    p_cback(handle, OBX_CLOSE_IND_EVT, 0, param, p_pkt);
  else
    obx_free_pkt(p_pkt);
  return 0;
}

// Lets code set a state by value: it stores pending_state and raises OBX_STATE_CEVT, which the
// table accepts in each valid state.
UINT8 obx_ca_state(tOBX_CLIENT_BLOCK* p_cb, BT_HDR*) { return p_cb->pending_state; }

UINT8 obx_ca_close_port(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  obx_free_pkt(p_pkt);
  obx_close_transport(&p_cb->xport);
  return 0;
}

UINT8 obx_ca_connect_fail(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  if (p_cb->rsp_code == OBX_RSP_UNAUTHORIZED && OBX_CheckHdr(p_pkt, OBX_HDR_AUTH_CHALLENGE)) {
    // The event set here makes obx_csm_event pass this same packet to the application, so a copy
    // of the challenge is kept for computing the answer later.
    p_cb->api_evt = OBX_PASSWORD_EVT;
    obx_free_pkt(p_cb->auth_rec);
    p_cb->auth_rec = obx_dup_pkt(p_pkt);
    return OBX_CS_UNAUTH;
  }
  deliver_now(p_cb, OBX_CONNECT_RSP_EVT, p_pkt);
  // The table has moved to the unauthorized state by now, where a disconnect request closes the
  // transport.
  if (obx_cl_get_cb(p_cb->xport.handle) == p_cb) obx_csm_event(p_cb, OBX_DISCNT_REQ_CEVT, nullptr);
  return 0;
}

// Runs when the connection is given up before it was established. Normally the transport is just
// closed; after a bad server digest the server did accept the connection, so a Disconnect is sent
// first.
UINT8 obx_ca_discnt_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  obx_free_pkt(p_pkt);
  UINT8 next = OBX_CS_NOT_CONNECTED;
  if (p_cb->auth_phase == OBX_AUTH_PHASE_BAD_DIGEST) {
    tOBX_PKT_FRONT front(OBX_DISCONNECT);
    add_ssn_and_conn_id(p_cb, front);
    BT_HDR* p = front.prepend(p_cb->xport.handle, nullptr);
    if (p) {
      p->event = OBX_DISCONNECT_REQ_EVT;
      // Set before sending, because obx_ca_snd_req saves the current state as the one to return to
      // after a partial write.
      p_cb->state = OBX_CS_DISCNT_REQ_SENT;
      UINT8 r = obx_ca_snd_req(p_cb, p);
      next = r ? r : UINT8(OBX_CS_DISCNT_REQ_SENT);
    } else {
      obx_close_transport(&p_cb->xport);
    }
  } else {
    obx_close_transport(&p_cb->xport);
  }
  p_cb->auth_phase = OBX_AUTH_PHASE_NONE;
  return next;
}

// A Continue in answer to Disconnect or Abort is not reported; the client waits on for the real
// answer with a new timeout.
UINT8 obx_ca_start_timer(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  obx_free_pkt(p_pkt);
  obx_start_timer(&p_cb->xport);
  return 0;
}

// A refused request ends its operation but not the connection. With a challenge the application is
// asked for a password and may repeat the request from the state returned here.
UINT8 obx_ca_fail_rsp(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  p_cb->srm &= OBX_SRM_ENABLE;
  if (p_cb->rsp_code == OBX_RSP_UNAUTHORIZED && OBX_CheckHdr(p_pkt, OBX_HDR_AUTH_CHALLENGE)) {
    p_cb->api_evt = OBX_PASSWORD_EVT;
    obx_free_pkt(p_cb->auth_rec);
    p_cb->auth_rec = obx_dup_pkt(p_pkt);
    return OBX_CS_OP_UNAUTH;
  }
  // The table leaves the state alone for this action, so it still names the request that failed.
  p_cb->api_evt = event_of_state(p_cb->state);
  return OBX_CS_CONNECTED;
}

// Continues a partly written request. When it is all out, the saved state comes back, then a
// request held meanwhile is sent, then a response held meanwhile is processed. Each step can
// release the block, hence the repeated handle checks.
UINT8 obx_ca_snd_part(tOBX_CLIENT_BLOCK* p_cb, BT_HDR*) {
  OBX_TRACE_DEBUG("obx_ca_snd_part sess_st:%d", p_cb->sess_st);
  // Still not all written: the partly-sent state stays until the next event.
  if (p_cb->xport.p_send_fn == nullptr || !p_cb->xport.p_send_fn(&p_cb->xport)) return 0;
  tOBX_HANDLE h = p_cb->xport.handle;
  obx_csm_event(p_cb, OBX_STATE_CEVT, nullptr);
  if (obx_cl_get_cb(h) != p_cb) return 0;
  if (p_cb->queued_req && p_cb->sess_st != OBX_SESS_CREATE) {
    BT_HDR* q = p_cb->queued_req;
    p_cb->queued_req = nullptr;
    UINT8 op = UINT8(data_of(q)[0] & ~OBX_FINAL);
    // The table holds back just these three kinds of request while partly sent, so whatever is
    // neither Session nor Action is an Abort.
    UINT8 ev = op == (OBX_SESSION & 0x7F) ? OBX_SESSION_REQ_CEVT
               : op == (OBX_ACTION & 0x7F) ? OBX_ACTION_REQ_CEVT
                                           : OBX_ABORT_REQ_CEVT;
    obx_csm_event(p_cb, ev, q);
    if (obx_cl_get_cb(h) != p_cb) return 0;
  }
  OBX_TRACE_DEBUG("obx_ca_snd_part state:%d, srm:0x%x", p_cb->state, p_cb->srm);
  if (!GKI_queue_is_empty(&p_cb->xport.rx_q)) {
    obx_cl_proc_first_queued(p_cb);
  } else if (p_cb->state == OBX_CS_PUT_SRM && !(p_cb->srm & OBX_SRM_WAIT) && !p_cb->final) {
    // The server sends nothing between the parts, so the finished write itself counts as the
    // Continue that asks the application for more.
    report_continue(p_cb);
  }
  return 0;
}

// For a reliable session the application first gets the session's data, now complete with
// Connection Id and MTU, and after that the connect response itself.
UINT8 obx_ca_connect_ok(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  if (p_cb->sess_st == OBX_SESS_ACTIVE) {
    tOBX_EVT_PARAM param =
        obx_sess_connected(p_cb->sess_info, p_cb->conn_id, p_cb->xport.tx_mtu, p_cb->ssn, p_cb->peer_addr);
    if (p_cb->p_cback) p_cb->p_cback(p_cb->xport.handle, OBX_SESSION_RSP_EVT, OBX_RSP_OK, param, nullptr);
  }
  return obx_ca_notify(p_cb, p_pkt);
}

// Reached only when connected. The server has something to abort only if the session was just
// resumed, no request went out since and an operation was under way when it was saved. Otherwise
// the application gets its abort response at once and nothing is sent.
UINT8 obx_ca_abort(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_ca_abort srm:0x%x srmp:0x%x", p_cb->srm, p_cb->srmp);
  if ((p_cb->srmp & OBX_SRMP_SESS_FST) && p_cb->sess_info[OBX_SESS_INFO_ST_IDX] != OBX_CS_CONNECTED) {
    p_cb->state = OBX_CS_ABORT_REQ_SENT;
    UINT8 r = obx_ca_snd_req(p_cb, p_pkt);
    return r ? r : UINT8(OBX_CS_ABORT_REQ_SENT);
  }
  p_cb->srmp &= UINT8(~OBX_SRMP_SESS_FST);
  deliver_now(p_cb, OBX_ABORT_RSP_EVT, p_pkt);
  return OBX_CS_CONNECTED;
}

// Starts a Put. If single response mode is already engaged, the block goes straight to its Put
// state, and after a partial write pending_state is corrected so that the rest leads there too.
UINT8 obx_ca_snd_put_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  UINT8 r = obx_ca_snd_req(p_cb, p_pkt);
  OBX_TRACE_DEBUG("obx_ca_snd_put_req, srm:0x%x", p_cb->srm);
  if (p_cb->srm & OBX_SRM_ENGAGE) {
    if (r == OBX_CS_PARTIAL_SENT) {
      p_cb->pending_state = OBX_CS_PUT_SRM;
    } else {
      r = OBX_CS_PUT_SRM;
      if (!(p_cb->srm & OBX_SRM_WAIT)) {
        p_cb->rsp_code = OBX_RSP_CONTINUE;
        report_continue(p_cb);
      }
    }
  }
  return r;
}

// With the mode enabled the Get state for it is entered on sending; if the server doesn't engage,
// obx_ca_srm_get_notify falls back to the ordinary exchange.
UINT8 obx_ca_snd_get_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  UINT8 r = obx_ca_snd_req(p_cb, p_pkt);
  OBX_TRACE_DEBUG("obx_ca_snd_get_req srm:0x%x", p_cb->srm);
  if (p_cb->srm & OBX_SRM_ENABLE) {
    if (r == OBX_CS_PARTIAL_SENT)
      p_cb->pending_state = OBX_CS_GET_SRM;
    else
      r = OBX_CS_GET_SRM;
  }
  // The application holds no response yet, so the first one may go up directly.
  p_cb->srm &= UINT8(~OBX_SRM_WAIT_UL);
  OBX_TRACE_DEBUG("srm:0x%x", p_cb->srm);
  return r;
}

UINT8 obx_ca_srm_snd_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_ca_srm_snd_req rx_q.count: %d, srm:0x%x", p_cb->xport.rx_q.count, p_cb->srm);
  p_cb->srm &= UINT8(~OBX_SRM_WAIT_UL);
  UINT8 r = obx_ca_snd_req(p_cb, p_pkt);
  // A response still queued belongs to the operation being broken off and is dropped unseen; an
  // empty queue gives null here.
  BT_HDR* q = static_cast<BT_HDR*>(GKI_dequeue(&p_cb->xport.rx_q));
  obx_free_pkt(q);
  obx_flow_control(&p_cb->xport);
  OBX_TRACE_DEBUG("                   rx_q.count: %d, srm:0x%x", p_cb->xport.rx_q.count, p_cb->srm);
  return r;
}

UINT8 obx_ca_srm_put_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_ca_srm_put_req srm:0x%x", p_cb->srm);
  UINT8 r = obx_ca_snd_req(p_cb, p_pkt);
  OBX_TRACE_DEBUG("obx_ca_srm_put_req state:%d srm:0x%x, final:%d rsp_code:0x%x", p_cb->state, p_cb->srm,
                  p_cb->final, p_cb->rsp_code);
  // Asks for the next part only after a complete write. After a partial one obx_ca_snd_part does
  // it, and after a final part the server's real response is awaited.
  if (r == 0 && !p_cb->final && !(p_cb->srm & OBX_SRM_WAIT)) {
    p_cb->rsp_code = OBX_RSP_CONTINUE;
    report_continue(p_cb);
  }
  return r;
}

// Sends nothing: in this mode a Get from the application only says that it is ready for the next
// response. The packet is dropped, but the sequence number still advances.
UINT8 obx_ca_srm_get_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_ca_srm_get_req rx_q.count: %d, srm:0x%x", p_cb->xport.rx_q.count, p_cb->srm);
  obx_start_timer(&p_cb->xport);
  // Must be cleared before the queue is served, or obx_ca_srm_get_notify would put the response
  // back.
  p_cb->srm &= UINT8(~OBX_SRM_WAIT_UL);
  if (p_cb->sess_st == OBX_SESS_ACTIVE) ++p_cb->ssn;
  obx_free_pkt(p_pkt);
  obx_cl_proc_first_queued(p_cb);
  OBX_TRACE_DEBUG("obx_ca_srm_get_req srm:0x%x", p_cb->srm);
  return 0;
}

UINT8 obx_ca_srm_put_notify(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_ca_srm_put_notify srm: 0x%x, srmp: 0x%x", p_cb->srm, p_cb->srmp);
  return obx_ca_notify(p_cb, p_pkt);
}

// Gives the application one response at a time. The first goes up and sets WAIT_UL; one that comes
// before the application's next Get stays in the queue.
UINT8 obx_ca_srm_get_notify(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_ca_srm_get_notify srm: 0x%x", p_cb->srm);
  p_cb->srm &= UINT8(~OBX_SRM_WAIT);
  if (!(p_cb->srm & OBX_SRM_ENGAGE)) {
    p_cb->state = OBX_CS_GET_TRANSACTION;
    deliver_now(p_cb, OBX_GET_RSP_EVT, p_pkt);
    return OBX_CS_GET_TRANSACTION;
  }
  if (!(p_cb->srm & OBX_SRM_WAIT_UL)) {
    // Set before the callback, because a Get issued from inside it clears the flag again.
    p_cb->srm |= OBX_SRM_WAIT_UL;
    OBX_TRACE_DEBUG("obx_ca_srm_get_notify srm: 0x%x(e) state:%s", p_cb->srm, obx_cl_get_state_name(p_cb->state));
    deliver_now(p_cb, OBX_GET_RSP_EVT, p_pkt);
  } else {
    // At the head, so that a response just taken from the queue keeps its place before later ones.
    GKI_enqueue_head(&p_cb->xport.rx_q, p_pkt);
    OBX_TRACE_DEBUG("obx_ca_srm_get_notify rx_q.count:%d", p_cb->xport.rx_q.count);
  }
  return 0;
}

// Kept at the tail, in order of arrival, until obx_ca_snd_part has finished the request.
UINT8 obx_ca_save_rsp(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  GKI_enqueue(&p_cb->xport.rx_q, p_pkt);
  return 0;
}

// There is room for one request: a newer one replaces the one held and frees it.
UINT8 obx_ca_save_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  if (p_cb->queued_req) {
    OBX_TRACE_WARNING("free next req: 0x%x", unsigned(reinterpret_cast<uintptr_t>(p_cb->queued_req)));
    GKI_freebuf(p_cb->queued_req);
  }
  p_cb->queued_req = p_pkt;
  return 0;
}

}  // namespace

UINT8 obx_ca_session_ok(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt);
UINT8 obx_ca_session_cont(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt);
UINT8 obx_ca_session_get(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt);
UINT8 obx_ca_session_fail(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt);

namespace {

typedef UINT8 (*tOBX_CL_ACT)(tOBX_CLIENT_BLOCK*, BT_HDR*);
// Indexed by the enum below, so both lists must keep the same order; a new action goes at the same
// place in each.
const tOBX_CL_ACT obx_cl_action[] = {
    obx_ca_snd_req,       obx_ca_notify,        obx_ca_connect_error, obx_ca_state,        obx_ca_close_port,
    obx_ca_connect_fail,  obx_ca_discnt_req,    obx_ca_start_timer,   obx_ca_fail_rsp,     obx_ca_snd_part,
    obx_ca_connect_ok,    obx_ca_session_ok,    obx_ca_session_cont,  obx_ca_session_get,  obx_ca_session_fail,
    obx_ca_abort,         obx_ca_snd_put_req,   obx_ca_snd_get_req,   obx_ca_srm_snd_req,  obx_ca_srm_put_req,
    obx_ca_srm_get_req,   obx_ca_srm_put_notify, obx_ca_srm_get_notify, obx_ca_save_rsp,    obx_ca_save_req};
enum {
  SND_REQ, NOTIFY, CONNECT_ERROR, STATE, CLOSE_PORT, CONNECT_FAIL, DISCNT_REQ, START_TIMER, FAIL_RSP, SND_PART,
  CONNECT_OK, SESSION_OK, SESSION_CONT, SESSION_GET, SESSION_FAIL, ABORT, SND_PUT_REQ, SND_GET_REQ, SRM_SND_REQ,
  SRM_PUT_REQ, SRM_GET_REQ, SRM_PUT_NOTIFY, SRM_GET_NOTIFY, SAVE_RSP, SAVE_REQ, NO_ACT = 0xFF
};

// Each row gives an event, the states it applies in, the action and the next state; 0 leaves the
// move to the action. A two-part Put goes from connected to put-request-sent, on Continue to the
// transaction state, with the next part to request-sent again, and on OK obx_ca_notify returns
// connected. A pair without a row is ignored.
struct ClTable : tOBX_SM_TABLE<OBX_MAX_CEVT, OBX_CS_MAX> {
  ClTable() {
    enum : UINT8 {
      NC = OBX_CS_NOT_CONNECTED, SRS = OBX_CS_SESSION_REQ_SENT, CRS = OBX_CS_CONNECT_REQ_SENT, UA = OBX_CS_UNAUTH,
      CN = OBX_CS_CONNECTED, DRS = OBX_CS_DISCNT_REQ_SENT, OUA = OBX_CS_OP_UNAUTH, SPR = OBX_CS_SETPATH_REQ_SENT,
      ARS = OBX_CS_ACTION_REQ_SENT, ABR = OBX_CS_ABORT_REQ_SENT, PRS = OBX_CS_PUT_REQ_SENT,
      GRS = OBX_CS_GET_REQ_SENT, PT = OBX_CS_PUT_TRANSACTION, GT = OBX_CS_GET_TRANSACTION, PS = OBX_CS_PUT_SRM,
      GS = OBX_CS_GET_SRM, PA = OBX_CS_PARTIAL_SENT
    };
    set(OBX_CONNECT_REQ_CEVT, {NC, UA}, SND_REQ, CRS);
    set(OBX_SESSION_REQ_CEVT, {NC, CN, PRS, GRS, PT, GT, PS, GS}, SND_REQ, SRS);
    set(OBX_SESSION_REQ_CEVT, {PA}, SAVE_REQ, PA);
    set(OBX_DISCNT_REQ_CEVT, {SRS, UA, DRS, OUA, PRS, PT, PS, GS, PA}, CLOSE_PORT, NC);
    set(OBX_DISCNT_REQ_CEVT, {CRS}, DISCNT_REQ, 0);
    set(OBX_DISCNT_REQ_CEVT, {CN, SPR, ARS, ABR, GRS, GT}, SND_REQ, DRS);
    set(OBX_PUT_REQ_CEVT, {CN}, SND_PUT_REQ, PRS);
    set(OBX_PUT_REQ_CEVT, {OUA, PT}, SND_REQ, PRS);
    set(OBX_PUT_REQ_CEVT, {PS}, SRM_PUT_REQ, PS);
    set(OBX_GET_REQ_CEVT, {SRS}, SESSION_GET, SRS);
    set(OBX_GET_REQ_CEVT, {CN}, SND_GET_REQ, GRS);
    set(OBX_GET_REQ_CEVT, {OUA, GT}, SND_REQ, GRS);
    set(OBX_GET_REQ_CEVT, {GS}, SRM_GET_REQ, GS);
    set(OBX_SETPATH_REQ_CEVT, {CN, OUA}, SND_REQ, SPR);
    set(OBX_ACTION_REQ_CEVT, {CN, OUA}, SND_REQ, ARS);
    set(OBX_ACTION_REQ_CEVT, {PRS, GRS, PT, GT}, SND_REQ, ABR);
    set(OBX_ACTION_REQ_CEVT, {PS, GS}, SRM_SND_REQ, ABR);
    set(OBX_ACTION_REQ_CEVT, {PA}, SAVE_REQ, PA);
    set(OBX_ABORT_REQ_CEVT, {CN}, ABORT, CN);
    set(OBX_ABORT_REQ_CEVT, {OUA}, NO_ACT, CN);
    set(OBX_ABORT_REQ_CEVT, {PRS, GRS, PT, GT}, SND_REQ, ABR);
    set(OBX_ABORT_REQ_CEVT, {PS, GS}, SRM_SND_REQ, ABR);
    set(OBX_ABORT_REQ_CEVT, {PA}, SAVE_REQ, PA);
    set(OBX_OK_CFM_CEVT, {SRS}, SESSION_OK, NC);
    set(OBX_OK_CFM_CEVT, {CRS}, CONNECT_OK, 0);
    set(OBX_OK_CFM_CEVT, {DRS}, NOTIFY, NC);
    set(OBX_OK_CFM_CEVT, {SPR, ARS, ABR, PRS, GRS, PS, GS}, NOTIFY, 0);
    set(OBX_OK_CFM_CEVT, {PA}, SAVE_RSP, 0);
    set(OBX_CONT_CFM_CEVT, {SRS}, SESSION_CONT, SRS);
    set(OBX_CONT_CFM_CEVT, {DRS}, START_TIMER, DRS);
    set(OBX_CONT_CFM_CEVT, {ABR}, START_TIMER, ABR);
    set(OBX_CONT_CFM_CEVT, {PRS}, NOTIFY, PT);
    set(OBX_CONT_CFM_CEVT, {GRS}, NOTIFY, GT);
    set(OBX_CONT_CFM_CEVT, {PS}, SRM_PUT_NOTIFY, PS);
    set(OBX_CONT_CFM_CEVT, {GS}, SRM_GET_NOTIFY, GS);
    set(OBX_CONT_CFM_CEVT, {PA}, SAVE_RSP, 0);
    set(OBX_FAIL_CFM_CEVT, {SRS}, SESSION_FAIL, NC);
    set(OBX_FAIL_CFM_CEVT, {CRS}, CONNECT_FAIL, UA);
    set(OBX_FAIL_CFM_CEVT, {DRS}, CLOSE_PORT, NC);
    set(OBX_FAIL_CFM_CEVT, {SPR, ARS, PRS, GRS, PS, GS}, FAIL_RSP, 0);
    set(OBX_FAIL_CFM_CEVT, {ABR}, NOTIFY, CN);
    set(OBX_FAIL_CFM_CEVT, {PA}, SAVE_RSP, 0);
    // A lost transport and a state set by value must work everywhere. The loop counts on the
    // states being numbered without a gap from not connected to partly sent.
    for (UINT8 s = NC; s <= PA; ++s) {
      set(OBX_PORT_CLOSE_CEVT, {s}, CONNECT_ERROR, NC);
      set(OBX_STATE_CEVT, {s}, STATE, 0);
    }
    set(OBX_TX_EMPTY_CEVT, {NC}, CLOSE_PORT, NC);
    // The rest of a partly written request goes when the port's queue
    // has room again, as when the flow comes back on.
    set(OBX_TX_EMPTY_CEVT, {PA}, SND_PART, 0);
    set(OBX_FCS_SET_CEVT, {PA}, SND_PART, 0);
    set(OBX_TIMEOUT_CEVT, {NC}, SESSION_FAIL, NC);
    set(OBX_TIMEOUT_CEVT, {SRS}, SESSION_CONT, SRS);
    set(OBX_TIMEOUT_CEVT, {CRS, DRS}, CLOSE_PORT, NC);
  }
};
// Built on the first event and then shared unchanged by all client blocks.
const ClTable& cl_table() {
  static const ClTable t;
  return t;
}

}  // namespace

// Runs one event: the table's next state is set first, then the action runs, and a non-zero result
// of the action replaces that state. Events can nest, since actions raise further ones and
// callbacks issue requests. The packet is given up by the caller in every case.
void obx_csm_event(tOBX_CLIENT_BLOCK* p_cb, UINT8 event, BT_HDR* p_pkt) {
  UINT8 curr = p_cb->state;
  if (curr < OBX_CS_NOT_CONNECTED || curr >= OBX_CS_MAX) {
    OBX_TRACE_WARNING("Invalid state: %d", curr);
    obx_free_pkt(p_pkt);
    return;
  }
  OBX_TRACE_DEBUG("Client Handle 0x%x, State: %s, event: %s srm:0x%x", p_cb->xport.handle,
                  obx_cl_get_state_name(curr), obx_cl_get_event_name(event), p_cb->srm);
  const auto* row = cl_table().find(event, curr);
  if (row == nullptr) {
    OBX_TRACE_WARNING("Ignore event %s(%d) in state %s(%d)", obx_cl_get_event_name(event), event,
                      obx_cl_get_state_name(curr), curr);
    obx_free_pkt(p_pkt);
    return;
  }
  if (row->next) {
    p_cb->state = row->next;
    if (row->next != curr) {
      p_cb->prev_state = curr;
      OBX_TRACE_DEBUG("saved state1:%s", obx_cl_get_state_name(p_cb->prev_state));
    }
  }
  OBX_TRACE_DEBUG("possible new state = %s", obx_cl_get_state_name(p_cb->state));
  // Kept apart from the block, which may be released during the action or the callback.
  tOBX_HANDLE handle = p_cb->xport.handle;
  bool acted = row->action != NO_ACT;
  if (acted) {
    UINT8 before = p_cb->state;
    // The action owns the packet unless it sets api_evt; in that case it must leave the packet
    // alone, as it is delivered below.
    UINT8 r = obx_cl_action[row->action](p_cb, p_pkt);
    // The action may have released the block.
    if (obx_cl_get_cb(handle) != p_cb) return;
    if (r) {
      p_cb->state = r;
      if (r != before) {
        p_cb->prev_state = before;
        OBX_TRACE_DEBUG("saved state2:%s", obx_cl_get_state_name(p_cb->prev_state));
      }
      OBX_TRACE_DEBUG("new state = %s (action)", obx_cl_get_state_name(p_cb->state));
    }
  }
  if (p_cb->api_evt) {
    UINT8 ev = p_cb->api_evt;
    // Cleared before the delivery, because a request made inside the callback runs through here
    // again and would report the event twice.
    p_cb->api_evt = 0;
    obx_cl_deliver(p_cb, ev, p_pkt);
    if (obx_cl_get_cb(handle) == p_cb) p_cb->rsp_code = 0;
  } else if (!acted) {
    // Neither an action nor the application took the packet, as with an Abort in the
    // unauthorized-operation state, which only returns to connected.
    obx_free_pkt(p_pkt);
  }
  if (obx_cl_get_cb(handle) == p_cb)
    OBX_TRACE_DEBUG("result state = %s/%d", obx_cl_get_state_name(p_cb->state), p_cb->state);
}
