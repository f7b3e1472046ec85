// The OBEX server: registration, the request check in front of the
// state machine, the response header, and the server state machine with
// its actions.
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/log/trace_gates.h"
#include "stack/btu/btu.h"
#include "stack/obex/obx_int.h"
#include "stack/rfcomm/port_api.h"

namespace {

// Single response mode Get: the application's callback for a part (the
// Get request, or an ask for the next part). An application that answers
// at once sends the part from inside the callback, and its complete send
// asks for the next one: that ask is held until the callback has returned
// and made then, so that the parts follow one another instead of each
// running one callback deeper than the last.
void sr_get_part_event(tOBX_SERVER_SESS* p_scb, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  // The registration can be missing or have no callback. The packet then has no taker, so it is
  // freed here. In every other path it goes to the application with the callback.
  tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
  if (p_reg == nullptr || p_reg->p_cback == nullptr) {
    obx_free_pkt(p_pkt);
    return;
  }
  const tOBX_HANDLE h = p_scb->xport.handle;
  // Not idle means an outer call of this function is still on the stack. This inner call passes
  // its event straight on and leaves get_ask alone, because the outer call still has to read it
  // and reset it.
  if (p_scb->get_ask != OBX_ASK_IDLE) {
    p_reg->p_cback(h, OBX_GET_REQ_EVT, param, p_pkt);
    return;
  }
  // BUSY tells sr_ask_get_part that a callback is running, so that it records the ask and does not
  // call back at once.
  p_scb->get_ask = OBX_ASK_BUSY;
  p_reg->p_cback(h, OBX_GET_REQ_EVT, param, p_pkt);
  // The ask made meanwhile, while the Get goes on; and the one made in it.
  while (p_scb->get_ask == OBX_ASK_AGAIN && obx_sr_get_scb(h) == p_scb && p_scb->state == OBX_SS_GET_SRM &&
         (p_reg = obx_sr_reg_of(p_scb)) != nullptr && p_reg->p_cback) {
    // Going back to BUSY before each callback lets that callback leave a new AGAIN. If three parts
    // are sent at once, the loop turns three times at the same stack depth, and it ends when a
    // callback returns without having caused an ask. The loop condition looks the session up again
    // because the callback may have closed it or ended the Get.
    p_scb->get_ask = OBX_ASK_BUSY;
    p_reg->p_cback(h, OBX_GET_REQ_EVT, p_scb->get_ask_param, nullptr);
  }
  p_scb->get_ask = OBX_ASK_IDLE;
}

// An ask for the next part: made now, or, from inside the application's
// callback for the last one, once that returns.
void sr_ask_get_part(tOBX_SERVER_SESS* p_scb, const tOBX_EVT_PARAM& param) {
  if (p_scb->get_ask != OBX_ASK_IDLE) {
    // Only one ask is held. A second one inside the same callback overwrites the parameters, so
    // the application is asked once, with the latest values.
    p_scb->get_ask = OBX_ASK_AGAIN;
    p_scb->get_ask_param = param;
    return;
  }
  sr_get_part_event(p_scb, param, nullptr);
}

// The bytes right behind the buffer header hold the opcode and event that obx_sr_proc_pkt reads.
// They stay with the packet, so obx_sa_snd_part can replay a held request from them without
// checking it again.
UINT8* rx_scratch(BT_HDR* p) { return reinterpret_cast<UINT8*>(p + 1); }

// Gives a response packet its application event. Connect has no case because obx_conn_rsp sets its
// event itself; a Connect confirm passed here would come out as the Put response event.
UINT8 rsp_event_of(UINT8 sevt) {
  switch (sevt) {
    case OBX_DISCNT_CFM_SEVT: return OBX_DISCONNECT_RSP_EVT;
    case OBX_PUT_CFM_SEVT: return OBX_PUT_RSP_EVT;
    case OBX_GET_CFM_SEVT: return OBX_GET_RSP_EVT;
    case OBX_SETPATH_CFM_SEVT: return OBX_SETPATH_RSP_EVT;
    case OBX_ABORT_CFM_SEVT: return OBX_ABORT_RSP_EVT;
    case OBX_ACTION_CFM_SEVT: return OBX_ACTION_RSP_EVT;
    case OBX_SESSION_CFM_SEVT: return OBX_SESSION_RSP_EVT;
    default: return OBX_PUT_RSP_EVT;
  }
}

// The sequence-number header of a response in an active reliable session:
// the number of the request it answers, plus one.
void add_rsp_ssn(const tOBX_SERVER_SESS* p_scb, tOBX_PKT_FRONT& front) {
  // The cast keeps the number to one byte, so after 255 comes 0.
  if (p_scb->sess_st == OBX_SESS_ACTIVE) front.ssn(UINT8(p_scb->ssn + 1));
}

}  // namespace

// Hands an event and its packet to the application. The parameters are copied and cleared before
// the callback, because the callback may answer at once and so start further work that fills
// p_scb->param again. Get requests take the route that guards against nested asks.
void obx_sr_deliver(tOBX_SERVER_SESS* p_scb, UINT8 event, BT_HDR* p_pkt) {
  tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
  tOBX_EVT_PARAM param = p_scb->param;
  obx_clear_param(&p_scb->param);
  if (event == OBX_GET_REQ_EVT)
    sr_get_part_event(p_scb, param, p_pkt);
  else if (p_reg && p_reg->p_cback)
    p_reg->p_cback(p_scb->xport.handle, event, param, p_pkt);
  else
    obx_free_pkt(p_pkt);
}

// ---- server start and stop ----

tOBX_RESULT OBX_StartServer(const tOBX_StartParams* p_params, tOBX_HANDLE* p_handle) {
  if (p_params == nullptr || p_handle == nullptr) return OBX_RESULT_BAD_PARAMS;
  if (p_params->max_sessions > OBX_MAX_SR_SESSION) {
    OBX_TRACE_ERROR("OBX_StartServer bad max_sessions:%d (1-%d)", p_params->max_sessions, OBX_MAX_SR_SESSION);
    return OBX_RESULT_BAD_PARAMS;
  }
  // The PSM counts only when no channel number is given. The lowest bit of its low byte must be
  // set and the lowest bit of its high byte clear: 0x1001 masks to 0x0001 and passes, while 0x1101
  // masks to 0x0101 and is refused. A PSM of 0 fails too, so a call that gives neither is refused.
  if (p_params->scn == 0 && (p_params->psm & 0x0101) != 0x0001) {
    OBX_TRACE_ERROR("OBX_StartServer bad scn:%d and psm:0x%x", p_params->scn, p_params->psm);
    return OBX_RESULT_BAD_PARAMS;
  }
  // This limit also bounds the copy of the target into the registration further down.
  if (p_params->p_target && p_params->p_target->len > OBX_MAX_TARGET_LEN) {
    OBX_TRACE_ERROR("OBX_StartServer target longer than %d bytes", OBX_MAX_TARGET_LEN);
    return OBX_RESULT_BAD_PARAMS;
  }
  if (p_params->p_cback == nullptr) return OBX_RESULT_BAD_PARAMS;
  tOBX_HANDLE h = obx_sr_alloc_cb(p_params);
  if (h == 0) return OBX_RESULT_NO_RESOURCES;
  // The low byte of a handle is the registration's index plus one, and sess[] holds session
  // indexes plus one. That leaves 0 free to mean no handle and an empty slot.
  tOBX_SERVER_REG* p_reg = &obx_cb.server[(h & 0xFF) - 1];
  tOBX_SERVER_SESS* p_first = &obx_cb.sr_sess[p_reg->sess[0] - 1];
  // The requested size is brought into the range OBX_MIN_MTU to OBX_MAX_MTU and then given to
  // every session of the registration. It is the value obx_conn_rsp announces to the client.
  p_first->xport.rx_mtu = p_params->mtu;
  if (p_first->xport.rx_mtu > OBX_MAX_MTU) p_first->xport.rx_mtu = OBX_MAX_MTU;
  if (p_first->xport.rx_mtu < OBX_MIN_MTU) p_first->xport.rx_mtu = OBX_MIN_MTU;
  for (UINT8 i = 1; i < p_reg->num_sess; ++i) obx_cb.sr_sess[p_reg->sess[i] - 1].xport.rx_mtu = p_first->xport.rx_mtu;
  // From here on the registration is allocated, so each failing return has to run this first;
  // otherwise the slot and the PSM registration would stay taken.
  auto release = [&] {
    if (p_reg->psm) AMP_Deregister(p_reg->psm);
    obx_sr_free_cb(h);
  };
  // Only the first session gets its port here. Another is asked for through obx_add_port when a
  // Connect has been handled on RFCOMM, at the end of obx_sr_proc_pkt.
  if (p_params->scn) {
    static const BD_ADDR any = {0, 0, 0, 0, 0, 0};
    tOBX_RESULT r = obx_open_port(&p_first->xport, any, p_params->scn);
    if (r != OBX_RESULT_OK) {
      release();
      return r;
    }
  }
  // The mere presence of auth_rec makes obx_sa_connect_ind answer a Connect with a challenge, so
  // it must stay null for a server without authentication.
  if (p_params->authenticate) {
    p_reg->auth_rec = new (std::nothrow) tOBX_SR_AUTH{};
    if (p_reg->auth_rec == nullptr) {
      release();
      return OBX_RESULT_NO_RESOURCES;
    }
    p_reg->auth_rec->auth_option = p_params->auth_opts;
    // Without a realm text the given length is ignored, and a length that is too large is cut to
    // OBX_MAX_REALM_LEN, so the copy below stays within the limit.
    UINT8 rl = p_params->realm_text ? p_params->realm_bytes : 0;
    if (rl > OBX_MAX_REALM_LEN) rl = OBX_MAX_REALM_LEN;
    p_reg->auth_rec->realm_len = rl;
    p_reg->auth_rec->realm_charset = p_params->realm_cs;
    if (rl) std::memcpy(p_reg->auth_rec->realm, p_params->realm_text, rl);
  }
  // target.len carries three meanings that obx_verify_target depends on. 0 means no target: a
  // Connect that names one is refused. 0xFF, from a target given with length 0, accepts any
  // target. Any other value is the length of the one target that must match byte for byte.
  if (p_params->p_target == nullptr) {
    p_reg->target.len = 0;
  } else if (p_params->p_target->len == 0) {
    p_reg->target.len = 0xFF;
  } else {
    p_reg->target.len = p_params->p_target->len;
    std::memcpy(p_reg->target.target, p_params->p_target->target, p_reg->target.len);
  }
  OBX_TRACE_DEBUG("OBX_StartServer target len:%d, authenticate:%d handle:0x%x", p_reg->target.len,
                  p_params->authenticate, h);
  p_reg->p_cback = p_params->p_cback;
  // By now the callback, target and authentication record are in place, so a Connect handled in
  // this state finds a complete registration.
  for (UINT8 i = 0; i < p_reg->num_sess; ++i) obx_cb.sr_sess[p_reg->sess[i] - 1].state = OBX_SS_NOT_CONNECTED;
  *p_handle = p_first->xport.handle;
  return OBX_RESULT_OK;
}

tOBX_RESULT OBX_StopServer(tOBX_HANDLE handle) {
  tOBX_SERVER_REG* p_reg = obx_sr_get_cb(handle);
  if (p_reg == nullptr) return OBX_RESULT_BAD_HANDLE;
  // Entries in use have running timers inside this table. They are stopped before the registration
  // is released, so that none fires on an entry that has gone.
  if (p_reg->suspend_table) {
    for (UINT8 i = 0; i < p_reg->suspend_max; ++i)
      if (p_reg->suspend_table[i].state) obx_stop_timer(&p_reg->suspend_table[i].stle);
  }
  for (UINT8 i = 0; i < p_reg->num_sess && p_reg->sess[i]; ++i) {
    tOBX_SERVER_SESS* s = &obx_cb.sr_sess[p_reg->sess[i] - 1];
    if (s->xport.port_handle == 0) continue;
    // The disconnect response goes through the state machine. With a Disconnect waiting for its
    // answer it is really sent; in the connected, indicated and transaction states it closes the
    // channel instead. An RFCOMM session that only listens has nobody to tell and skips it.
    if (s->state != OBX_SS_NOT_CONNECTED || !obx_is_rfc(&s->xport)) OBX_DisconnectRsp(s->xport.handle, OBX_RSP_SERVICE_UNAVAILABLE, nullptr);
    if (obx_is_rfc(&s->xport)) RFCOMM_RemoveServer(s->xport.port_handle);
    else obx_close_transport(&s->xport);
  }
  if (p_reg->psm) AMP_Deregister(p_reg->psm);
  // The caller may pass a session's handle. The low byte alone names the registration, which is
  // what has to be freed.
  obx_sr_free_cb(tOBX_HANDLE(handle & 0xFF));
  return OBX_RESULT_OK;
}

// ---- requests ----

UINT8 obx_verify_request(UINT8 opcode, UINT8* p_scratch) {
  // Put and Get may span several packets, so they are accepted with or without the final bit; the
  // other operations must have it. 0x02 and 0x82 both give the Put event and 0x80 gives Connect,
  // but 0x00 is refused. On refusal the scratch bytes are left untouched, so a caller must look at
  // the result before using them.
  UINT8 op = UINT8(opcode & ~OBX_FINAL);
  bool final = (opcode & OBX_FINAL) != 0;
  UINT8 event = OBX_BAD_SM_EVT;
  switch (op) {
    case 0x00: if (final) event = OBX_CONNECT_REQ_SEVT; break;
    case 0x01: if (final) event = OBX_DISCNT_REQ_SEVT; break;
    case 0x02: event = OBX_PUT_REQ_SEVT; break;
    case 0x03: event = OBX_GET_REQ_SEVT; break;
    case 0x05: if (final) event = OBX_SETPATH_REQ_SEVT; break;
    case 0x06: if (final) event = OBX_ACTION_REQ_SEVT; break;
    case 0x07: if (final) event = OBX_SESSION_REQ_SEVT; break;
    case 0x7F: if (final) event = OBX_ABORT_REQ_SEVT; break;
    default: break;
  }
  OBX_TRACE_DEBUG("obx_verify_request opcode 0x%x: final:%d", opcode, final);
  if (event != OBX_BAD_SM_EVT) {
    p_scratch[OBX_RX_SCRATCH_CODE] = opcode;
    p_scratch[OBX_RX_SCRATCH_EVT] = event;
  }
  return event;
}

// Tells whether a request may leave out its connection id: an Abort, or a further packet of the
// Put or Get already under way. The first packet of an operation arrives in the connected state
// and does not qualify.
BOOLEAN obx_is_get_or_put_cont(tOBX_SERVER_SESS* p_scb, UINT8 opcode) {
  UINT8 op = UINT8(opcode & ~OBX_FINAL);
  if (op == 0x7F) return TRUE;
  if (op == OBX_PUT) return p_scb->state == OBX_SS_PUT_TRANSACTION || p_scb->state == OBX_SS_PUT_SRM;
  if (op == OBX_GET) return p_scb->state == OBX_SS_GET_TRANSACTION || p_scb->state == OBX_SS_GET_SRM;
  return FALSE;
}

UINT8 obx_sr_check_ssn(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt);

// Prepares the event parameters, checks sequence number and connection id, and feeds the request
// to the state machine. Returns 1 when the packet was dropped as a leftover of a failed Put, and 0
// when the state machine got it. obx_sa_srm_put_rsp uses this to decide whether to take another
// queued packet.
UINT8 obx_sr_proc_pkt(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  UINT8* s = rx_scratch(p_pkt);
  UINT8 opcode = s[OBX_RX_SCRATCH_CODE];
  UINT8 sm_evt = s[OBX_RX_SCRATCH_EVT];
  UINT8* d = bt_hdr_data(p_pkt);
  obx_clear_param(&p_scb->param);
  // obx_ssm_event delivers api_evt to the application after the action. Setting it to 0 is how
  // this code and the actions keep a request from reaching the application.
  p_scb->api_evt = UINT8(p_pkt->event);
  p_scb->param.put.final = (opcode & OBX_FINAL) ? TRUE : FALSE;
  UINT32 conn_id = 0;
  BOOLEAN has_id = OBX_Read4ByteHdr(p_pkt, OBX_HDR_CONNECTION_ID, &conn_id);
  UINT8 ssn = 0;
  BOOLEAN has_ssn = OBX_Read1ByteHdr(p_pkt, OBX_HDR_SESSION_SEQ_NUM, &ssn);
  (void)has_ssn;
  OBX_TRACE_DEBUG("obx_sr_proc_pkt 0x%x srm:0x%x sess_st:%d req_code:0x%x, sm_evt:%d ssn:%d", p_scb->xport.handle,
                  p_scb->srm, p_scb->sess_st, opcode, sm_evt, ssn);
  // The flag is set when a single response mode Put was answered with an error. The client may
  // have sent more of the body before it saw that answer, and those packets must not be taken for
  // a new Put.
  if (p_scb->srm & OBX_SRM_ABORT) {
    if (sm_evt == OBX_PUT_REQ_SEVT) {
      UINT8 bodies = 0;
      UINT8 num = OBX_ReadNumHdrs(p_pkt, &bodies);
      UINT8 num_id = has_id ? 1 : 0, num_ssn = has_ssn ? 1 : 0;
      OBX_TRACE_DEBUG("num_hdrs:%d num_body:%d num_id:%d num_ssn:%d", num, bodies, num_id, num_ssn);
      // A leftover holds nothing but body headers, connection id and sequence number. One Body
      // with a connection id counts 2 = 1 + 1 + 0 and is dropped. With a Name as well the count is
      // 3, so it is treated as a new Put.
      if (num == bodies + num_id + num_ssn) {
        // The dropped packet still used up a sequence number, so the session moves past it.
        p_scb->ssn = UINT8(ssn + 1);
        GKI_freebuf(p_pkt);
        p_scb->api_evt = 0;
        return 1;
      }
    }
    // This is a new operation, so all that is left of the old one's single response mode goes;
    // only the enable bit stays.
    p_scb->srm &= OBX_SRM_ENABLE;
  }
  UINT8 seq_rsp = OBX_RSP_OK;
  // Session commands and Abort are not checked against the expected number. A failed check takes
  // effect only further down, where it turns the event into a bad request.
  if (p_scb->sess_st == OBX_SESS_ACTIVE && sm_evt != OBX_SESSION_REQ_SEVT && sm_evt != OBX_ABORT_REQ_SEVT)
    seq_rsp = obx_sr_check_ssn(p_scb, p_pkt);
  if (sm_evt == OBX_CONNECT_REQ_SEVT) {
    p_scb->param.conn.handle = p_scb->handle;
    // The maximum packet length is read only from a packet that carries it.
    const UINT16 mtu = obx_read_conn_mtu(d, obx_pkt_wire_len(p_pkt));
    p_scb->param.conn.mtu = mtu;
    OBX_GetPeerAddr(p_scb->xport.handle, p_scb->param.conn.peer_addr);
    // This must come before the state machine runs, because obx_verify_target reads tx_mtu to
    // refuse a peer whose maximum is too small.
    obx_set_tx_mtu(&p_scb->xport, mtu);
  } else if (sm_evt == OBX_SESSION_REQ_SEVT) {
    if (has_id) {
      OBX_TRACE_ERROR("Session command should not use Connection ID: 0x%x", unsigned(conn_id));
      sm_evt = OBX_BAD_REQ_SEVT;
    }
  } else {
    OBX_TRACE_DEBUG("Connection ID: 0x%x/0x%x state:%d", unsigned(conn_id), unsigned(p_scb->conn_id), p_scb->state);
    // A missing id reads as 0, so a session without an id accepts requests without one. With
    // session id 5, a first Put without the header compares 0 with 5 and is refused, while a
    // continuation without it passes. A header with a wrong id is refused in each case.
    bool ok = conn_id == p_scb->conn_id ||
              (!has_id && p_scb->conn_id && obx_is_get_or_put_cont(p_scb, opcode));
    if (!ok) {
      sm_evt = OBX_BAD_REQ_SEVT;
      p_scb->api_evt = 0;
    } else if (sm_evt == OBX_PUT_REQ_SEVT) {
      p_scb->param.put.type = OBX_PT_PUT;
      // Only a Put that is complete in one packet can be classified here. When the first packet is
      // not final, a body may still follow, so the type stays Put.
      if ((opcode & OBX_FINAL) && p_scb->state == OBX_SS_CONNECTED) {
        // The body headers tell a Delete (none) and a Create (an empty End
        // of Body alone) from a Put. A header that does not lie wholly
        // inside the packet leaves that unknown: the request is refused.
        tOBX_HDR_WALK walk(p_pkt);
        tOBX_HDR h;
        bool body = false;
        UINT16 eob_len = 0;  // of the first End of Body; 0 when none
        while (walk.next(&h)) {
          if (h.id == OBX_HDR_BODY) body = true;
          // The header length counts its own three bytes of id and length, so 3 means an empty End
          // of Body. An End of Body with seven bytes of data has length 10 and leaves the type at
          // Put.
          if (h.id == OBX_HDR_END_OF_BODY && eob_len == 0) eob_len = h.len;
        }
        if (walk.cut_short()) {
          OBX_TRACE_ERROR("Put request: a header runs past the end of the packet");
          sm_evt = OBX_BAD_REQ_SEVT;
          p_scb->api_evt = 0;
        } else if (!body && eob_len == 0) {
          p_scb->param.put.type = OBX_PT_DELETE;
        } else if (!body && eob_len == 3) {
          p_scb->param.put.type = OBX_PT_CREATE;
        }
        OBX_TRACE_EVENT("Put request type: %d", p_scb->param.put.type);
      }
    } else if (sm_evt == OBX_SETPATH_REQ_SEVT) {
      // The flags byte follows the opcode and the two length bytes. A packet of only three bytes
      // has none, and 0 is reported.
      p_scb->param.sp.flags = obx_pkt_wire_len(p_pkt) > 3 ? d[3] : 0;
    }
  }
  p_scb->srmp |= obx_read_srm(&p_scb->srm, FALSE, p_pkt);
  // open_op records the request that still needs an answer; obx_sa_snd_rsp sets it to 0x7F once
  // one is sent. An Abort must not overwrite it, because obx_sa_abort_rsp uses it to see whether
  // the interrupted request was answered.
  if (sm_evt != OBX_ABORT_REQ_SEVT && sm_evt != OBX_BAD_REQ_SEVT) p_scb->open_op = opcode;
  if (seq_rsp != OBX_RSP_OK) sm_evt = OBX_BAD_REQ_SEVT;
  OBX_TRACE_DEBUG("rsp_code:0x%x, sm_evt:%d", seq_rsp, sm_evt);
  // Both values are taken before the event, since handling it may free the session they are read
  // from.
  bool was_connect = sm_evt == OBX_CONNECT_REQ_SEVT && obx_is_rfc(&p_scb->xport);
  tOBX_HANDLE reg = p_scb->handle;
  obx_ssm_event(p_scb, sm_evt, p_pkt);
  if (was_connect) obx_add_port(reg);
  return 0;
}

// ---- responses ----

tOBX_RESULT obx_prepend_rsp_msg(tOBX_HANDLE shandle, UINT8 event, UINT8 rsp_code, BT_HDR* p_pkt) {
  tOBX_SERVER_SESS* p_scb = obx_sr_get_scb(shandle);
  if (p_scb == nullptr) return OBX_RESULT_BAD_HANDLE;
  tOBX_PKT_FRONT front(UINT8(rsp_code | OBX_FINAL));
  // A session being suspended still owes a numbered answer to the request that was open, so it is
  // treated here like an active one.
  if (p_scb->sess_st == OBX_SESS_ACTIVE || p_scb->sess_st == OBX_SESS_SUSPENDING)
    front.ssn(UINT8(p_scb->ssn + 1));
  // The client's wish for single response mode is settled by the first answer. Continue turns the
  // mode on and says so in the header; any other code ends the operation at once and leaves the
  // mode off. The request bit is cleared either way, so later answers do not repeat the header.
  if (p_scb->srm & OBX_SRM_REQING) {
    p_scb->srm &= UINT8(~OBX_SRM_REQING);
    if (rsp_code == OBX_RSP_CONTINUE) {
      p_scb->srm |= OBX_SRM_ENGAGE;
      // Later Continue answers of such a Put are not sent. NEXT makes obx_sa_srm_put_rsp send this
      // one, which the client needs to learn that the mode is on.
      if (event == OBX_PUT_CFM_SEVT) p_scb->srm |= OBX_SRM_NEXT;
      front.srm_enable();
    }
  }
  if (event == OBX_DISCNT_CFM_SEVT) p_scb->conn_id = 0;
  BT_HDR* p = front.prepend(p_scb->xport.handle, p_pkt);
  if (p == nullptr) return OBX_RESULT_NO_RESOURCES;
  p->event = rsp_event_of(event);
  // The result says only that the response was built. If the current state does not expect it,
  // obx_ssm_event frees the packet and OK is still returned.
  obx_ssm_event(p_scb, event, p);
  return OBX_RESULT_OK;
}

namespace {

// The Connect response: code, length, version, flags and our maximum
// packet length, then the sequence number and connection id as they
// apply; with who, the registration's Target as a Who header.
BT_HDR* obx_conn_rsp(tOBX_SERVER_REG* p_reg, tOBX_SERVER_SESS* p_scb, UINT8 rsp_code, BT_HDR* p_pkt,
                     bool who = true) {
  tOBX_PKT_FRONT front(UINT8(rsp_code | OBX_FINAL));
  front.connect_fields(p_scb->xport.rx_mtu);
  add_rsp_ssn(p_scb, front);
  // Only a successful Connect tells the client its connection id, and only if the session was
  // given one.
  if (rsp_code == OBX_RSP_OK && p_scb->conn_id) front.conn_id(p_scb->conn_id);
  BT_HDR* p = front.prepend(p_scb->xport.handle, p_pkt);
  if (p == nullptr) return nullptr;
  p->event = OBX_CONNECT_RSP_EVT;
  // Who is added only for a registration with one definite target; with 0 or 0xFF there is no
  // target to name. If the application already put a Who header in the packet, it is not added
  // twice.
  if (who && p_reg->target.len != 0 && p_reg->target.len != 0xFF && OBX_CheckHdr(p, OBX_HDR_WHO) == nullptr) {
    OBX_AddWhoHdr(p, p_reg->target.target, p_reg->target.len);
    // The length in the packet was written before Who was appended, so it has to be brought up to
    // date.
    obx_adjust_packet_len(p);
  }
  return p;
}

}  // namespace

// Connect does not share obx_prepend_rsp_msg because its answer has extra fixed fields in front of
// the headers. The state machine takes the answer only while a Connect or a password is waiting
// for the application; otherwise the packet is freed.
tOBX_RESULT OBX_ConnectRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt) {
  tOBX_SERVER_SESS* p_scb = obx_sr_get_scb(shandle);
  tOBX_SERVER_REG* p_reg = p_scb ? obx_sr_reg_of(p_scb) : nullptr;
  if (p_scb == nullptr || p_reg == nullptr) {
    OBX_TRACE_DEBUG("OBX_ConnectRsp Bad Handle: 0x%x", shandle);
    return OBX_RESULT_BAD_HANDLE;
  }
  BT_HDR* p = obx_conn_rsp(p_reg, p_scb, rsp_code, p_pkt);
  if (p == nullptr) return OBX_RESULT_NO_RESOURCES;
  obx_ssm_event(p_scb, OBX_CONNECT_CFM_SEVT, p);
  return OBX_RESULT_OK;
}

// An application may call this without a Disconnect request pending. In most connected states the
// table then closes the channel and does not send the response.
tOBX_RESULT OBX_DisconnectRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt) {
  return obx_prepend_rsp_msg(shandle, OBX_DISCNT_CFM_SEVT, rsp_code, p_pkt);
}
// In an engaged single response mode Put the application still calls this for each packet, even
// though most Continue answers are not sent. The call is what lets the next queued packet through.
tOBX_RESULT OBX_PutRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt) {
  return obx_prepend_rsp_msg(shandle, OBX_PUT_CFM_SEVT, rsp_code, p_pkt);
}
tOBX_RESULT OBX_GetRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt) {
  return obx_prepend_rsp_msg(shandle, OBX_GET_CFM_SEVT, rsp_code, p_pkt);
}
tOBX_RESULT OBX_SetPathRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt) {
  return obx_prepend_rsp_msg(shandle, OBX_SETPATH_CFM_SEVT, rsp_code, p_pkt);
}
tOBX_RESULT OBX_ActionRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt) {
  return obx_prepend_rsp_msg(shandle, OBX_ACTION_CFM_SEVT, rsp_code, p_pkt);
}
tOBX_RESULT OBX_AbortRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt) {
  return obx_prepend_rsp_msg(shandle, OBX_ABORT_CFM_SEVT, rsp_code, p_pkt);
}

// ---- actions ----

UINT8 obx_sa_snd_rsp(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  // A result of 0 leaves the state that obx_ssm_event already took from the table; any other value
  // replaces it. A Put answered Continue stays in the transaction state, while one answered OK
  // returns connected.
  UINT8 state = 0;
  p_scb->open_op = 0x7F;
  DispObxMsg(p_pkt, obx_api_evt_to_disp_type(UINT8(p_pkt->event)));
  // The session holds one outgoing packet. Whatever is still there is given up for the new one.
  obx_free_pkt(p_scb->xport.p_txmsg);
  p_scb->xport.p_txmsg = p_pkt;
  UINT8 code = UINT8(bt_hdr_data(p_pkt)[0] & ~OBX_FINAL);
  bool cont = code == OBX_RSP_CONTINUE;
  if (!cont && (p_scb->state == OBX_SS_PUT_TRANSACTION || p_scb->state == OBX_SS_GET_TRANSACTION ||
                p_scb->state == OBX_SS_PUT_SRM || p_scb->state == OBX_SS_GET_SRM)) {
    state = OBX_SS_CONNECTED;
    // The ABORT bit must outlive the operation here, because obx_sr_proc_pkt needs it to recognize
    // the leftovers of the failed Put.
    if (!(p_scb->srm & OBX_SRM_ABORT)) p_scb->srm &= OBX_SRM_ENABLE;
  }
  OBX_TRACE_DEBUG("obx_sa_snd_rsp sess_st:%d, event:%d", p_scb->sess_st, p_pkt->event);
  // One answer advances the sequence by one. Session responses are outside the count.
  if (p_scb->sess_st == OBX_SESS_ACTIVE && p_pkt->event != OBX_SESSION_RSP_EVT) ++p_scb->ssn;
  tOBX_HANDLE h = p_scb->xport.handle;
  if (p_scb->xport.p_send_fn == nullptr || !p_scb->xport.p_send_fn(&p_scb->xport)) {
    // The send did not finish. The state that would have applied is kept in pending_state, and
    // obx_sa_state brings it back once obx_sa_snd_part has sent the rest.
    p_scb->pending_state = state ? state : p_scb->state;
    return OBX_SS_PARTIAL_SENT;
  }
  if (obx_sr_get_scb(h) != p_scb) return state;
  UINT8 now = state ? state : p_scb->state;
  // In single response mode the client sends no request for each part, so a complete send is
  // itself the reason to ask for the next one. A wait wish from the client skips this once and is
  // then used up. Congestion holds it back only on L2CAP, and obx_sa_srm_get_fcs takes over later.
  if (now == OBX_SS_GET_SRM && cont) {
    if (p_scb->srmp & OBX_SRMP_WAIT) {
      p_scb->srmp &= UINT8(~OBX_SRMP_WAIT);
    } else if (!p_scb->xport.cong || obx_is_rfc(&p_scb->xport)) {
      OBX_TRACE_DEBUG("obx_sa_snd_rsp cong:%d", p_scb->xport.cong);
      sr_ask_get_part(p_scb, p_scb->param);
    }
  }
  // A suspend waits until the open answer has gone out. The number is advanced here because the
  // step above counts only active sessions, and the state reached is saved for a resume. Setting
  // api_evt makes obx_ssm_event report it.
  if (obx_sr_get_scb(h) == p_scb && p_scb->sess_st == OBX_SESS_SUSPENDING) {
    p_scb->ssn = UINT8(p_scb->ssn + 1);
    p_scb->param.sess.ssn = p_scb->ssn;
    p_scb->param.sess.nssn = p_scb->ssn;
    p_scb->sess_st = OBX_SESS_SUSPEND;
    p_scb->sess_info[OBX_SESS_INFO_ST_IDX] = now;
    p_scb->api_evt = OBX_SESSION_REQ_EVT;
    return OBX_SS_SESS_INDICATED;
  }
  return state;
}

namespace {

// The request packet is freed here, so no event may carry it afterwards.
UINT8 obx_sa_close_port(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  p_scb->api_evt = 0;
  obx_free_pkt(p_pkt);
  obx_close_transport(&p_scb->xport);
  obx_sr_free_scb(p_scb);
  obx_start_timer(&p_scb->xport);
  return 0;
}

UINT8 obx_sa_clean_port(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  p_scb->api_evt = 0;
  return obx_sa_close_port(p_scb, p_pkt);
}

// Handles the loss of the link in any state. An active reliable session is first reported with
// what a resume needs, then the close is reported, and then the session is reset for the next
// connection.
UINT8 obx_sa_connection_error(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_sa_connection_error tx_mtu: %d, sess_st:%d state:%d, prev_state:%d", p_scb->xport.tx_mtu,
                  p_scb->sess_st, p_scb->state, p_scb->prev_state);
  obx_free_buf(&p_scb->xport);
  p_scb->auth_failures = 0;
  p_scb->auth_nonce_set = FALSE;
  tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
  tOBX_HANDLE h = p_scb->xport.handle;
  if (p_scb->sess_st == OBX_SESS_ACTIVE) {
    // The table has already moved state to not connected, so the real one is in prev_state. If an
    // answer was partly sent, the state that matters is the one it was leading to.
    UINT8 saved = p_scb->prev_state == OBX_SS_PARTIAL_SENT ? p_scb->pending_state : p_scb->prev_state;
    if (!(p_scb->srm & OBX_SRM_ENGAGE)) {
      // Without single response mode the client sends its request again after a resume. The
      // transaction states accept a further Put or Get, whereas in the indicated states the table
      // closes the channel on one.
      if (saved == OBX_SS_PUT_INDICATED) saved = OBX_SS_PUT_TRANSACTION;
      if (saved == OBX_SS_GET_INDICATED) saved = OBX_SS_GET_TRANSACTION;
    }
    p_scb->sess_info[OBX_SESS_INFO_ST_IDX] = saved;
    // A single-response Put packet the application was still answering
    // went with the link (its answer can no longer be sent): the resumed
    // session must hand the client's next packet on, not queue it behind
    // that answer.
    p_scb->sess_info[OBX_SESS_INFO_SRM_IDX] = UINT8(p_scb->srm & ~OBX_SRM_WAIT_UL);
    OBX_TRACE_DEBUG("saved state:0x%x, srm:0x%x", saved, p_scb->sess_info[OBX_SESS_INFO_SRM_IDX]);
    p_scb->sess_st = OBX_SESS_NONE;
    tOBX_EVT_PARAM param;
    obx_clear_param(&param);
    param.sess.ssn = p_scb->ssn;
    param.sess.sess_op = OBX_SESS_OP_TRANSPORT;
    param.sess.sess_st = OBX_SESS_ACTIVE;
    std::memcpy(param.sess.peer_addr, p_scb->sess_addr, BD_ADDR_LEN);
    param.sess.p_sess_info = p_scb->sess_info;
    param.sess.timeout = OBX_SESS_TIMEOUT_S;
    param.sess.nssn = p_scb->ssn;
    if (p_reg && p_reg->p_cback) p_reg->p_cback(h, OBX_SESSION_INFO_EVT, param, nullptr);
  } else {
    p_scb->sess_st = OBX_SESS_NONE;
  }
  // The callback may have stopped the server or released this session, so the session is looked up
  // again before it is used further.
  if (obx_sr_get_scb(h) != p_scb) {
    obx_free_pkt(p_pkt);
    return 0;
  }
  // A nonzero tx_mtu stands for a connection whose end must be reported. It is zeroed before the
  // callback, so a second close event does not report the same loss again.
  if (p_scb->xport.tx_mtu) {
    p_scb->xport.tx_mtu = 0;
    obx_stop_timer(&p_scb->xport.tle);
    p_scb->conn_id = 0;
    tOBX_EVT_PARAM param = p_scb->param;
    obx_clear_param(&p_scb->param);
    if (p_reg && p_reg->p_cback)
      p_reg->p_cback(h, OBX_CLOSE_IND_EVT, param, p_pkt);
    else
      obx_free_pkt(p_pkt);
  } else {
    obx_free_pkt(p_pkt);
  }
  if (obx_sr_get_scb(h) != p_scb) return 0;
  // An L2CAP session gives back its channel. The range test keeps the map index valid, the map
  // entry is cleared, and the transport functions are dropped so that obx_sa_snd_rsp finds no way
  // to send. Then a port is asked for again.
  if (!obx_is_rfc(&p_scb->xport)) {
    if (p_scb->xport.port_handle >= OBX_L2C_FIRST_LCID &&
        p_scb->xport.port_handle < OBX_L2C_FIRST_LCID + OBX_NUM_L2C_CHANNELS)
      obx_cb.l2c_map[p_scb->xport.port_handle - OBX_L2C_FIRST_LCID] = 0;
    p_scb->xport.port_handle = 0;
    p_scb->xport.ch_state = OBX_CH_IDLE;
    p_scb->xport.ch_flags = 0;
    p_scb->xport.p_send_fn = nullptr;
    p_scb->xport.p_close_fn = nullptr;
    obx_add_port(p_scb->handle);
  }
  // Nothing of the lost connection's single response mode carries over
  // to the next one (a resume restores it from the session information).
  p_scb->srm &= OBX_SRM_ENABLE;
  return 0;
}

UINT8 obx_sa_state(tOBX_SERVER_SESS* p_scb, BT_HDR*) { return p_scb->pending_state; }

// The Target check of a Connect request: the response code.
UINT8 obx_verify_target(tOBX_SERVER_REG* p_reg, tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  UINT32 id = 0;
  BOOLEAN has_id = OBX_Read4ByteHdr(p_pkt, OBX_HDR_CONNECTION_ID, &id);
  UINT8* p_target = nullptr;
  UINT16 tlen = 0;
  BOOLEAN has_target = OBX_ReadTargetHdr(p_pkt, &p_target, &tlen, 0);
  UINT8 rsp;
  // Without a registered target, a Connect passes when it has no connection id and its Target is
  // missing or empty. An id alone gives Service Unavailable, and an id together with a Target
  // gives Bad Request.
  if (p_reg->target.len == 0) {
    if (has_id)
      rsp = has_target ? OBX_RSP_BAD_REQUEST : OBX_RSP_SERVICE_UNAVAILABLE;
    else if (has_target && tlen)
      rsp = OBX_RSP_SERVICE_UNAVAILABLE;
    else
      rsp = OBX_RSP_OK;
  } else if (has_id && has_target) {
    rsp = OBX_RSP_BAD_REQUEST;
  } else if ((has_id && id == p_scb->conn_id && id != 0) || p_reg->target.len == 0xFF ||
             (has_target && tlen == p_reg->target.len && std::memcmp(p_target, p_reg->target.target, tlen) == 0)) {
    rsp = OBX_RSP_OK;
  } else {
    rsp = OBX_RSP_SERVICE_UNAVAILABLE;
  }
  // A peer that cannot take OBEX's smallest packet is refused by every
  // server: no response of ours would be sure to fit its maximum.
  if (rsp == OBX_RSP_OK && p_scb->xport.tx_mtu < OBX_MIN_MTU) rsp = OBX_RSP_FORBIDDEN;
  OBX_TRACE_DEBUG("obx_verify_target rsp: %x, id:%x, code:%x", rsp, unsigned(id), bt_hdr_data(p_pkt)[0]);
  return rsp;
}

// Sends a Connect answer of the engine's own: the state to go to, or not
// connected (the channel closed) when it could not be built.
UINT8 send_own_conn_rsp(tOBX_SERVER_SESS* p_scb, BT_HDR* p_rsp, UINT8 next) {
  if (p_rsp == nullptr) {
    obx_close_transport(&p_scb->xport);
    return OBX_SS_NOT_CONNECTED;
  }
  obx_sa_snd_rsp(p_scb, p_rsp);
  return next;
}

// A refused Connect: the request is dropped and a Connect response of
// our own carries the code (no Who: no service answered).
UINT8 refuse_connect(tOBX_SERVER_REG* p_reg, tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt, UINT8 rsp) {
  obx_free_pkt(p_pkt);
  return send_own_conn_rsp(p_scb, obx_conn_rsp(p_reg, p_scb, rsp, nullptr, false), OBX_SS_NOT_CONNECTED);
}

UINT8 obx_sa_connect_ind(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  p_scb->srm &= OBX_SRM_ENABLE;
  // This action delivers or answers the Connect itself. With api_evt left set, obx_ssm_event would
  // hand on the same packet a second time.
  p_scb->api_evt = 0;
  tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
  UINT8 rsp = obx_verify_target(p_reg, p_scb, p_pkt);
  if (rsp != OBX_RSP_OK) return refuse_connect(p_reg, p_scb, p_pkt, rsp);
  // A registration with a target, or one that takes any, gives its session an id. An id already
  // present is kept. It is assigned before authentication, so it is there when the Connect finally
  // succeeds.
  if (p_reg->target.len && p_scb->conn_id == 0) {
    p_scb->conn_id = obx_sr_get_next_conn_id();
    OBX_TRACE_DEBUG(" **** obx_sr_get_next_conn_id (0x%08x)", unsigned(p_scb->conn_id));
  }
  if (p_reg->auth_rec)
    return send_own_conn_rsp(p_scb, obx_unauthorize_rsp(p_reg, p_scb, p_pkt), OBX_SS_WAIT_AUTH);
  if (OBX_CheckHdr(p_pkt, OBX_HDR_AUTH_CHALLENGE)) {
    obx_free_pkt(p_scb->saved_conn_req);
    // The application receives the packet itself with the password event and owns it from then on,
    // so a copy of the request is kept for the session.
    p_scb->saved_conn_req = obx_dup_pkt(p_pkt);
    p_scb->api_evt = OBX_PASSWORD_EVT;
    return OBX_SS_AUTH_INDICATED;
  }
  if (p_scb->sess_st == OBX_SESS_ACTIVE) {
    tOBX_EVT_PARAM sp =
        obx_sess_connected(p_scb->sess_info, p_scb->conn_id, p_scb->xport.tx_mtu, p_scb->ssn, p_scb->sess_addr);
    if (p_reg->p_cback) p_reg->p_cback(p_scb->xport.handle, OBX_SESSION_REQ_EVT, sp, nullptr);
  }
  // The application may answer inside this call and so move the state on. Returning 0 keeps that
  // state; naming the indicated state here would undo the answer.
  obx_sr_deliver(p_scb, OBX_CONNECT_REQ_EVT, p_pkt);
  return 0;
}

UINT8 obx_sa_auth_ind(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  p_scb->api_evt = 0;
  tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
  UINT8 rsp = obx_verify_target(p_reg, p_scb, p_pkt);
  if (rsp != OBX_RSP_OK) return refuse_connect(p_reg, p_scb, p_pkt, rsp);
  if (OBX_CheckHdr(p_pkt, OBX_HDR_AUTH_RESPONSE)) {
    obx_free_pkt(p_scb->saved_conn_req);
    p_scb->saved_conn_req = obx_dup_pkt(p_pkt);
    // The application may answer from inside the callback: its step sets
    // the state that stands.
    p_scb->state = OBX_SS_AUTH_INDICATED;
    obx_sr_deliver(p_scb, OBX_PASSWORD_EVT, p_pkt);
    return 0;
  }
  // A second Connect without an authentication response is challenged once more, but the state
  // goes back to not connected, so the next Connect starts from the beginning.
  return send_own_conn_rsp(p_scb, obx_unauthorize_rsp(p_reg, p_scb, p_pkt), OBX_SS_NOT_CONNECTED);
}

// The client reuses the channel after a Disconnect. The wait timer is stopped so that it cannot
// close the channel under the new connection, and the application hears of the old connection's
// end before the new request.
UINT8 obx_sa_wc_conn_ind(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  obx_stop_timer(&p_scb->xport.tle);
  tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
  tOBX_EVT_PARAM none;
  obx_clear_param(&none);
  if (p_reg && p_reg->p_cback) p_reg->p_cback(p_scb->xport.handle, OBX_CLOSE_IND_EVT, none, nullptr);
  return obx_sa_connect_ind(p_scb, p_pkt);
}

UINT8 obx_sa_nc_to(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  obx_free_pkt(p_pkt);
  obx_stop_timer(&p_scb->xport.tle);
  BD_ADDR a;
  // A reliable session just made on this connection waits for its Connect.
  if (p_scb->sess_st == OBX_SESS_ACTIVE && p_scb->state == OBX_SS_NOT_CONNECTED) return 0;
  // Having a peer address means that a channel is open without an OBEX connection on it, and that
  // channel is closed. Without one there is nothing to do.
  if (OBX_GetPeerAddr(p_scb->xport.handle, a)) {
    obx_close_transport(&p_scb->xport);
    p_scb->conn_id = 0;
  }
  return 0;
}

UINT8 obx_sa_connect_rsp(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  obx_free_pkt(p_scb->saved_conn_req);
  p_scb->saved_conn_req = nullptr;
  // Code and challenge are read before sending, because the packet belongs to the transport
  // afterwards.
  UINT8 code = bt_hdr_data(p_pkt)[0];
  bool challenge = OBX_CheckHdr(p_pkt, OBX_HDR_AUTH_CHALLENGE) != nullptr;
  UINT8 r = obx_sa_snd_rsp(p_scb, p_pkt);
  // OK leads to connected. Unauthorized with a challenge leads to waiting for the client's
  // authenticated Connect; without a challenge there is nothing to answer, so it counts as a
  // refusal like any other code.
  UINT8 next = code == (OBX_RSP_OK | OBX_FINAL)                          ? OBX_SS_CONNECTED
               : code == (OBX_RSP_UNAUTHORIZED | OBX_FINAL) && challenge ? OBX_SS_WAIT_AUTH
                                                                         : OBX_SS_NOT_CONNECTED;
  if (next == OBX_SS_CONNECTED) p_scb->auth_failures = 0;
  if (r == OBX_SS_PARTIAL_SENT) {
    // obx_sa_snd_rsp noted the table's state, which is connected. For a refusal that would be
    // wrong once the rest is sent, so the state worked out here replaces it.
    p_scb->pending_state = next;
    return r;
  }
  return next;
}

// Holds a request that came while an answer was still partly unsent. There is one place, so a
// newer request replaces an older one. obx_sa_snd_part runs it once the answer has gone.
UINT8 obx_sa_save_req(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  obx_free_pkt(p_scb->queued_req);
  p_scb->queued_req = p_pkt;
  p_scb->api_evt = 0;
  return 0;
}

// Single response mode Get: asks the application for the next part once
// the channel takes more.
void ask_next_get_part(tOBX_SERVER_SESS* p_scb) {
  // On a congested L2CAP channel nothing is asked now; the flow control event asks again when the
  // channel takes data.
  if (p_scb->xport.cong && !obx_is_rfc(&p_scb->xport)) return;
  tOBX_EVT_PARAM param;
  obx_clear_param(&param);
  param.ssn = p_scb->ssn;
  sr_ask_get_part(p_scb, param);
}

void get_fcs_indication(tOBX_SERVER_SESS* p_scb) {
  if (p_scb->srmp & OBX_SRMP_WAIT) {
    p_scb->srmp &= UINT8(~OBX_SRMP_WAIT);
    return;
  }
  ask_next_get_part(p_scb);
}

UINT8 obx_sa_snd_part(tOBX_SERVER_SESS* p_scb, BT_HDR*) {
  // Read before the send, which may release the packet when it finishes.
  UINT8 code = p_scb->xport.p_txmsg ? UINT8(bt_hdr_data(p_scb->xport.p_txmsg)[0] & ~OBX_FINAL) : 0;
  if (p_scb->xport.p_send_fn == nullptr || !p_scb->xport.p_send_fn(&p_scb->xport)) return 0;
  tOBX_HANDLE h = p_scb->xport.handle;
  // Leaves the partial state first, so that the held request below is judged in the state the
  // finished answer leads to.
  obx_ssm_event(p_scb, OBX_STATE_SEVT, nullptr);
  if (obx_sr_get_scb(h) != p_scb) return 0;
  if (p_scb->queued_req) {
    BT_HDR* q = p_scb->queued_req;
    // The slot is emptied before the replay, because the replay may itself end in a partial send
    // and a new request may then need the place.
    p_scb->queued_req = nullptr;
    UINT8 sm = rx_scratch(q)[OBX_RX_SCRATCH_EVT];
    p_scb->api_evt = UINT8(q->event);
    obx_ssm_event(p_scb, sm, q);
  }
  OBX_TRACE_DEBUG("obx_sa_snd_part state:%d, srm:0x%x, rsp_code:0x%x", p_scb->state, p_scb->srm, code);
  if (obx_sr_get_scb(h) == p_scb && p_scb->state == OBX_SS_GET_SRM && code == OBX_RSP_CONTINUE)
    get_fcs_indication(p_scb);
  return 0;
}

UINT8 obx_sa_rej_req(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_sa_rej_req");
  // The answer to a CONNECT carries the connect fields, a refusal too.
  const bool connect = p_pkt && p_pkt->event == OBX_CONNECT_REQ_EVT;
  obx_free_pkt(p_pkt);
  p_scb->api_evt = 0;
  tOBX_PKT_FRONT front(OBX_RSP_SERVICE_UNAVAILABLE | OBX_FINAL);
  if (connect) front.connect_fields(p_scb->xport.rx_mtu);
  add_rsp_ssn(p_scb, front);
  if (p_scb->conn_id) front.conn_id(p_scb->conn_id);
  BT_HDR* p = front.prepend(p_scb->xport.handle, nullptr);
  if (p == nullptr) return 0;
  p->event = OBX_PUT_RSP_EVT;
  UINT8 r = obx_sa_snd_rsp(p_scb, p);
  // Only a partial send changes the state. A rejected request otherwise leaves the session as it
  // was.
  return r == OBX_SS_PARTIAL_SENT ? r : 0;
}

UINT8 obx_sa_abort_rsp(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  // The aborted request has not been answered yet. Outside single response mode the client expects
  // one answer for each request, so a Continue goes out for it before the answer to the Abort.
  if (p_scb->open_op != 0x7F && !(p_scb->srm & OBX_SRM_ENGAGE)) {
    BT_HDR* d = obx_build_dummy_rsp(p_scb, OBX_RSP_CONTINUE);
    if (d) {
      obx_sa_snd_rsp(p_scb, d);
      // The abort response waits behind the dummy when it did not all go.
      if (p_scb->xport.p_txmsg) {
        obx_free_pkt(p_pkt);
        return OBX_SS_CONNECTED;
      }
    }
  }
  p_scb->srm &= OBX_SRM_ENABLE;
  UINT8 r = obx_sa_snd_rsp(p_scb, p_pkt);
  if (r == OBX_SS_PARTIAL_SENT) p_scb->pending_state = OBX_SS_CONNECTED;
  return r;
}

// The application may still answer the Put or Get after the client has aborted it. That answer is
// sent if none has gone out yet, and then obx_sa_abort_rsp needs no dummy. If one has, this one is
// surplus and is freed.
UINT8 obx_sa_op_rsp(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  if (p_scb->open_op != 0x7F) return obx_sa_snd_rsp(p_scb, p_pkt) == OBX_SS_PARTIAL_SENT ? OBX_SS_PARTIAL_SENT : 0;
  OBX_TRACE_WARNING("OBX is not waiting for a rsp API!!");
  obx_free_pkt(p_pkt);
  return 0;
}

UINT8 obx_sa_put_ind(tOBX_SERVER_SESS* p_scb, BT_HDR*) {
  // Both bits are needed: the mode is enabled here and the client asked for it in this request.
  // The packet is not used up, since obx_ssm_event delivers it afterwards.
  if ((p_scb->srm & (OBX_SRM_ENABLE | OBX_SRM_REQING)) == (OBX_SRM_ENABLE | OBX_SRM_REQING)) return OBX_SS_PUT_SRM;
  return OBX_SS_PUT_INDICATED;
}

// Appends the next Get packet's headers to the first one.
BT_HDR* obx_merge_get_req(BT_HDR* p_first, BT_HDR* p_next) {
  UINT8* nd = bt_hdr_data(p_next);
  UINT16 nlen = obx_pkt_wire_len(p_next);
  // The first 3 bytes are opcode and length. A connection id directly behind them takes 5 more and
  // is skipped too, as the first packet speaks for the operation. A next packet of 20 bytes with
  // an id adds 12, which makes 42 on a first packet of 30.
  UINT16 skip = 3;
  if (nlen >= 8 && nd[3] == OBX_HDR_CONNECTION_ID) skip = 8;
  UINT16 extra = nlen > skip ? UINT16(nlen - skip) : 0;
  UINT32 total = UINT32(obx_pkt_wire_len(p_first)) + extra;
  // With nothing to add, or a result over the limit, the next packet is freed and the first is
  // returned unchanged. p_next is used up in every path, so the caller must not touch it again.
  if (extra == 0 || total > 8105) {
    GKI_freebuf(p_next);
    return p_first;
  }
  UINT32 need = BT_HDR_SIZE + p_first->offset + total;
  if (GKI_get_buf_size(p_first) < need) {
    BT_HDR* bigger = static_cast<BT_HDR*>(need > OBX_LRG_DATA_POOL_SIZE - 1 ? GKI_getpoolbuf(OBX_LRG_DATA_POOL_ID)
                                                                            : GKI_getbuf(OBX_LRG_DATA_POOL_SIZE));
    if (bigger == nullptr || GKI_get_buf_size(bigger) < need) {
      obx_free_pkt(bigger);
      GKI_freebuf(p_next);
      return p_first;
    }
    // Header, offset and data are copied together, so offset stays valid in the larger buffer. The
    // old buffer is freed, so the caller has to go on with the returned pointer.
    std::memcpy(bigger, p_first, BT_HDR_SIZE + p_first->offset + p_first->len);
    GKI_freebuf(p_first);
    p_first = bigger;
  }
  p_first->len = obx_pkt_wire_len(p_first);
  std::memcpy(bt_hdr_data(p_first) + p_first->len, nd + skip, extra);
  p_first->len = UINT16(total);
  UINT32 left = UINT32(GKI_get_buf_size(p_first)) - BT_HDR_SIZE - p_first->offset - p_first->len;
  // Records the room left behind the data, cut to what the 16-bit field can hold.
  p_first->layer_specific = UINT16(left > 0xFFFF ? 0xFFFF : left);
  obx_adjust_packet_len(p_first);
  GKI_freebuf(p_next);
  return p_first;
}

UINT8 obx_sa_get_ind(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  UINT8 state = OBX_SS_GET_INDICATED;
  bool srm = (p_scb->srm & (OBX_SRM_ENABLE | OBX_SRM_REQING)) == (OBX_SRM_ENABLE | OBX_SRM_REQING);
  // Request headers may be spread over several non-final Gets. This first one is kept and answered
  // Continue by the engine, and the application hears of the Get only once the final packet has
  // been merged, unless NONF is set.
  if (!p_scb->param.get.final && !(p_scb->srmp & OBX_SRMP_NONF)) {
    p_scb->srmp |= OBX_SRMP_NONF_EVT;
    obx_free_pkt(p_scb->saved_conn_req);
    p_scb->saved_conn_req = p_pkt;
    p_scb->api_evt = 0;
    // The state must be set before OBX_GetRsp, which runs the state machine at once and picks its
    // action by state. In the ordinary mode the same nested call has already moved the state to
    // the transaction, so 0 is returned to leave it there.
    if (srm) p_scb->state = OBX_SS_GET_SRM;
    OBX_GetRsp(p_scb->xport.handle, OBX_RSP_CONTINUE, nullptr);
    return srm ? UINT8(OBX_SS_GET_SRM) : UINT8(0);
  }
  return srm ? UINT8(OBX_SS_GET_SRM) : state;
}

UINT8 get_next_part(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt, bool in_get) {
  // No headers are being collected, so api_evt stays set and obx_ssm_event delivers this Get in
  // the usual way.
  if (!(p_scb->srmp & OBX_SRMP_NONF_EVT)) return 0;
  p_scb->api_evt = 0;
  bool final = p_scb->param.get.final;
  BT_HDR* merged = p_scb->saved_conn_req ? obx_merge_get_req(p_scb->saved_conn_req, p_pkt) : p_pkt;
  p_scb->saved_conn_req = merged;
  if (!final) {
    // In the ordinary mode each non-final request needs its own Continue. In single response mode
    // the client goes on sending without one.
    if (in_get) OBX_GetRsp(p_scb->xport.handle, OBX_RSP_CONTINUE, nullptr);
    return 0;
  }
  p_scb->srmp &= UINT8(~OBX_SRMP_NONF_EVT);
  // Cleared before the callback because the merged packet now belongs to the application, and a
  // later free through the session would free it twice.
  p_scb->saved_conn_req = nullptr;
  DispObxMsg(merged, OBX_GET_REQ_EVT | 0x80);
  tOBX_EVT_PARAM param = p_scb->param;
  obx_clear_param(&p_scb->param);
  sr_get_part_event(p_scb, param, merged);
  return 0;
}

UINT8 obx_sa_get_req(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_sa_get_req srmp:0x%x final:%d", p_scb->srmp, p_scb->param.get.final);
  return get_next_part(p_scb, p_pkt, true);
}

UINT8 obx_sa_srm_get_req(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_sa_srm_get_req srm:0x%x srmp:0x%x final:%d", p_scb->srm, p_scb->srmp, p_scb->param.get.final);
  return get_next_part(p_scb, p_pkt, false);
}

UINT8 obx_sa_srm_put_req(tOBX_SERVER_SESS* p_scb, BT_HDR*) {
  // The application now has a packet to answer, and following ones wait in rx_q. After the final
  // packet nothing of this Put follows, so no hold is needed.
  if (!p_scb->param.put.final) p_scb->srm |= OBX_SRM_WAIT_UL;
  return 0;
}

// Takes the application's answer in a single response mode Put. Continue normally goes no further
// than here, while an ending answer is sent. Then queued packets are fed in until one of them
// reaches the state machine.
UINT8 obx_sa_srm_put_rsp(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  UINT8 code = UINT8(bt_hdr_data(p_pkt)[0] & ~OBX_FINAL);
  OBX_TRACE_DEBUG("obx_sa_srm_put_rsp srm:0x%x rsp_code:0x%x", p_scb->srm, code);
  if (code != OBX_RSP_CONTINUE) {
    p_scb->srm |= OBX_SRM_NEXT;
    if (code != OBX_RSP_OK) p_scb->srm |= OBX_SRM_ABORT;
  }
  p_scb->srm &= UINT8(~OBX_SRM_WAIT_UL);
  UINT8 ret = 0;
  tOBX_HANDLE h = p_scb->xport.handle;
  if (p_scb->srm & OBX_SRM_NEXT) {
    p_scb->srm &= UINT8(~OBX_SRM_NEXT);
    ret = obx_sa_snd_rsp(p_scb, p_pkt);
  } else {
    // The unsent Continue still counts as an answer for the sequence number, so both ends stay in
    // step.
    if (p_scb->sess_st == OBX_SESS_ACTIVE) ++p_scb->ssn;
    obx_start_timer(&p_scb->xport);
    obx_free_pkt(p_pkt);
  }
  OBX_TRACE_DEBUG("obx_sa_srm_put_rsp srm:0x%x", p_scb->srm);
  if (obx_sr_get_scb(h) != p_scb) return 0;
  while (!GKI_queue_is_empty(&p_scb->xport.rx_q)) {
    // The new state has to stand before the next packet is processed; it would otherwise be
    // applied only after this function returns. ret is then cleared, so that it does not overwrite
    // what that packet leads to.
    if (ret) p_scb->state = ret;
    ret = 0;
    BT_HDR* q = static_cast<BT_HDR*>(GKI_dequeue(&p_scb->xport.rx_q));
    UINT8 dropped = obx_sr_proc_pkt(p_scb, q);
    if (obx_sr_get_scb(h) != p_scb) return 0;
    obx_flow_control(&p_scb->xport);
    OBX_TRACE_DEBUG("obx_sa_srm_put_rsp rx_q.count: %d srm:0x%x, ret:%d", p_scb->xport.rx_q.count, p_scb->srm,
                    dropped);
    // A packet that reached the state machine gets its own answer, which comes back through this
    // function. Only dropped leftovers let the loop go on: after a failed Put with three body
    // packets queued, all three are removed here in one pass.
    if (!dropped) break;
  }
  obx_flow_control(&p_scb->xport);
  return ret;
}

UINT8 obx_sa_srm_get_fcs(tOBX_SERVER_SESS* p_scb, BT_HDR*) {
  OBX_TRACE_DEBUG("obx_sa_srm_get_fcs cong:%d", p_scb->xport.cong);
  ask_next_get_part(p_scb);
  return 0;
}

UINT8 obx_sa_srm_get_rsp(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_sa_srm_get_rsp srm:0x%x", p_scb->srm);
  return obx_sa_snd_rsp(p_scb, p_pkt);
}

}  // namespace

UINT8 obx_sa_session_ind(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt);
UINT8 obx_sa_sess_conn_ind(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt);
UINT8 obx_sa_wc_sess_ind(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt);
UINT8 obx_sa_session_rsp(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt);

namespace {

// An action returns the state to go to, or 0 to leave it. Once an action has run, obx_ssm_event no
// longer frees the packet by itself, so the action must use it up or leave api_evt set for
// delivery.
typedef UINT8 (*tOBX_SR_ACT)(tOBX_SERVER_SESS*, BT_HDR*);
// Indexed by the enum below, so both lists must keep the same order. SND_RSP is 8 and picks the
// ninth entry, obx_sa_snd_rsp. A new action has to be added at the same place in both.
const tOBX_SR_ACT obx_sr_action[] = {
    obx_sa_close_port,    obx_sa_connection_error, obx_sa_state,        obx_sa_connect_ind, obx_sa_wc_conn_ind,
    obx_sa_nc_to,         obx_sa_connect_rsp,      obx_sa_auth_ind,     obx_sa_snd_rsp,     obx_sa_save_req,
    obx_sa_snd_part,      obx_sa_rej_req,          obx_sa_abort_rsp,    obx_sa_op_rsp,      obx_sa_get_ind,
    obx_sa_get_req,       obx_sa_session_ind,      obx_sa_sess_conn_ind, obx_sa_wc_sess_ind, obx_sa_session_rsp,
    obx_sa_put_ind,       obx_sa_srm_put_req,      obx_sa_srm_put_rsp,  obx_sa_srm_get_fcs, obx_sa_srm_get_rsp,
    obx_sa_srm_get_req,   obx_sa_clean_port};
enum {
  CLOSE_PORT, CONNECTION_ERROR, STATE, CONNECT_IND, WC_CONN_IND, NC_TO, CONNECT_RSP, AUTH_IND, SND_RSP, SAVE_REQ,
  SND_PART, REJ_REQ, ABORT_RSP, OP_RSP, GET_IND, GET_REQ, SESSION_IND, SESS_CONN_IND, WC_SESS_IND, SESSION_RSP,
  PUT_IND, SRM_PUT_REQ, SRM_PUT_RSP, SRM_GET_FCS, SRM_GET_RSP, SRM_GET_REQ, CLEAN_PORT, NO_ACT = 0xFF
};

// Each row gives an event, the states it applies to, the action and the next state, where 0 means
// no change. A pair without a row is ignored by obx_ssm_event. While an answer is partly sent,
// Session, Disconnect and Abort requests are held; other requests close the channel.
struct SrTable : tOBX_SM_TABLE<OBX_MAX_SEVT, OBX_SS_MAX> {
  SrTable() {
    enum : UINT8 {
      NC = OBX_SS_NOT_CONNECTED, SI = OBX_SS_SESS_INDICATED, CI = OBX_SS_CONNECT_INDICATED, WA = OBX_SS_WAIT_AUTH,
      AI = OBX_SS_AUTH_INDICATED, CN = OBX_SS_CONNECTED, DI = OBX_SS_DISCNT_INDICATED,
      SPI = OBX_SS_SETPATH_INDICATED, ACI = OBX_SS_ACTION_INDICATED, ABI = OBX_SS_ABORT_INDICATED,
      PI = OBX_SS_PUT_INDICATED, GI = OBX_SS_GET_INDICATED, PT = OBX_SS_PUT_TRANSACTION,
      GT = OBX_SS_GET_TRANSACTION, PS = OBX_SS_PUT_SRM, GS = OBX_SS_GET_SRM, PA = OBX_SS_PARTIAL_SENT,
      WC = OBX_SS_WAIT_CLOSE
    };
    set(OBX_CONNECT_REQ_SEVT, {NC}, CONNECT_IND, CI);
    set(OBX_CONNECT_REQ_SEVT, {SI, CI, AI, DI, SPI, ACI, ABI, PI, GI, PT, GT, PS, GS, PA}, CLOSE_PORT, NC);
    set(OBX_CONNECT_REQ_SEVT, {WA}, AUTH_IND, AI);
    set(OBX_CONNECT_REQ_SEVT, {CN}, REJ_REQ, 0);
    set(OBX_CONNECT_REQ_SEVT, {WC}, WC_CONN_IND, CI);
    set(OBX_SESSION_REQ_SEVT, {NC}, SESS_CONN_IND, SI);
    set(OBX_SESSION_REQ_SEVT, {SI, CI, WA, AI}, CLOSE_PORT, NC);
    set(OBX_SESSION_REQ_SEVT, {CN, PI, GI, PT, GT, PS, GS}, SESSION_IND, SI);
    set(OBX_SESSION_REQ_SEVT, {DI}, SESSION_IND, DI);
    set(OBX_SESSION_REQ_SEVT, {SPI, ACI, ABI}, NO_ACT, DI);
    set(OBX_SESSION_REQ_SEVT, {PA}, SAVE_REQ, 0);
    set(OBX_SESSION_REQ_SEVT, {WC}, WC_SESS_IND, SI);
    set(OBX_DISCNT_REQ_SEVT, {NC, WC}, REJ_REQ, 0);
    set(OBX_DISCNT_REQ_SEVT, {SI, CI, WA, AI, DI}, CLOSE_PORT, NC);
    set(OBX_DISCNT_REQ_SEVT, {CN, SPI, ACI, ABI, PI, GI, PT, GT, PS, GS}, NO_ACT, DI);
    set(OBX_DISCNT_REQ_SEVT, {PA}, SAVE_REQ, 0);
    set(OBX_PUT_REQ_SEVT, {NC, WC}, REJ_REQ, 0);
    set(OBX_PUT_REQ_SEVT, {SI, CI, WA, AI, ABI, GT, GS, PA}, CLOSE_PORT, NC);
    set(OBX_PUT_REQ_SEVT, {CN}, PUT_IND, PI);
    set(OBX_PUT_REQ_SEVT, {DI, SPI, ACI, PI, GI}, CLEAN_PORT, NC);
    set(OBX_PUT_REQ_SEVT, {PT}, NO_ACT, PI);
    set(OBX_PUT_REQ_SEVT, {PS}, SRM_PUT_REQ, PS);
    set(OBX_GET_REQ_SEVT, {NC, WC}, REJ_REQ, 0);
    set(OBX_GET_REQ_SEVT, {SI, CI, WA, AI, ABI, PT, PS, PA}, CLOSE_PORT, NC);
    set(OBX_GET_REQ_SEVT, {CN}, GET_IND, GI);
    set(OBX_GET_REQ_SEVT, {DI, SPI, ACI, PI, GI}, CLEAN_PORT, NC);
    set(OBX_GET_REQ_SEVT, {GT}, GET_REQ, GI);
    set(OBX_GET_REQ_SEVT, {GS}, SRM_GET_REQ, GS);
    // SetPath and Action are refused in the same states and differ only in the state they lead to
    // from connected.
    for (UINT8 ev : {UINT8(OBX_SETPATH_REQ_SEVT), UINT8(OBX_ACTION_REQ_SEVT)}) {
      set(ev, {NC, WC}, REJ_REQ, 0);
      set(ev, {SI, CI, WA, AI, ABI, PT, GT, PS, GS, PA}, CLOSE_PORT, NC);
      set(ev, {DI, SPI, ACI, PI, GI}, CLEAN_PORT, NC);
    }
    set(OBX_SETPATH_REQ_SEVT, {CN}, NO_ACT, SPI);
    set(OBX_ACTION_REQ_SEVT, {CN}, NO_ACT, ACI);
    set(OBX_ABORT_REQ_SEVT, {NC, CN, WC}, REJ_REQ, 0);
    set(OBX_ABORT_REQ_SEVT, {SI, CI, WA, AI, DI, SPI, ACI, ABI}, CLOSE_PORT, NC);
    set(OBX_ABORT_REQ_SEVT, {PI, GI, PT, GT, PS, GS}, NO_ACT, ABI);
    set(OBX_ABORT_REQ_SEVT, {PA}, SAVE_REQ, 0);
    set(OBX_CONNECT_CFM_SEVT, {CI, AI}, CONNECT_RSP, CN);
    set(OBX_SESSION_CFM_SEVT, {SI}, SESSION_RSP, NC);
    set(OBX_SESSION_CFM_SEVT, {AI}, CONNECT_RSP, CN);
    set(OBX_DISCNT_CFM_SEVT, {SI, CI, WA, AI, CN, SPI, ACI, ABI, PI, GI, PT, GT, PS, GS, PA}, CLOSE_PORT, NC);
    set(OBX_DISCNT_CFM_SEVT, {DI}, SND_RSP, WC);
    set(OBX_PUT_CFM_SEVT, {ABI}, OP_RSP, ABI);
    set(OBX_PUT_CFM_SEVT, {PI}, SND_RSP, PT);
    set(OBX_PUT_CFM_SEVT, {PS}, SRM_PUT_RSP, PS);
    set(OBX_GET_CFM_SEVT, {ABI}, OP_RSP, ABI);
    set(OBX_GET_CFM_SEVT, {GI}, SND_RSP, GT);
    set(OBX_GET_CFM_SEVT, {GS}, SRM_GET_RSP, GS);
    set(OBX_SETPATH_CFM_SEVT, {SPI}, SND_RSP, CN);
    set(OBX_ACTION_CFM_SEVT, {ACI}, SND_RSP, CN);
    set(OBX_ABORT_CFM_SEVT, {ABI}, ABORT_RSP, CN);
    // Runs over the numbers from NC to WC, so the state constants must stay consecutive. The loss
    // of the link is thus handled in each state.
    for (UINT8 s = NC; s <= WC; ++s) {
      set(OBX_PORT_CLOSE_SEVT, {s}, CONNECTION_ERROR, NC);
      set(OBX_STATE_SEVT, {s}, STATE, 0);
    }
    set(OBX_FCS_SET_SEVT, {GS}, SRM_GET_FCS, GS);
    set(OBX_FCS_SET_SEVT, {PA}, SND_PART, 0);
    set(OBX_TIMEOUT_SEVT, {NC, WC}, NC_TO, NC);
    set(OBX_TIMEOUT_SEVT, {WA, DI}, CLOSE_PORT, NC);
    set(OBX_BAD_REQ_SEVT, {NC, CN, WC}, REJ_REQ, 0);
    set(OBX_BAD_REQ_SEVT, {SI, CI, WA, AI, DI, SPI, ACI, ABI, PI, GI, PT, GT, PS, GS, PA}, CLOSE_PORT, NC);
    set(OBX_TX_EMPTY_SEVT, {NC}, NC_TO, NC);
    set(OBX_TX_EMPTY_SEVT, {PA}, SND_PART, 0);
  }
};
// The table is built on first use and then shared by all sessions; it is constant from then on.
const SrTable& sr_table() {
  static const SrTable t;
  return t;
}

}  // namespace

void obx_ssm_event(tOBX_SERVER_SESS* p_scb, UINT8 event, BT_HDR* p_pkt) {
  UINT8 curr = p_scb->state;
  if (curr < OBX_SS_NOT_CONNECTED || curr >= OBX_SS_MAX) {
    OBX_TRACE_WARNING("Invalid state: %d", curr);
    obx_free_pkt(p_pkt);
    return;
  }
  OBX_TRACE_DEBUG("For Server SHandle 0x%x, State: %s, Event: %s/%d srm:0x%x ssn:%d", p_scb->xport.handle,
                  obx_sr_get_state_name(curr), obx_sr_get_event_name(event), event, p_scb->srm, p_scb->ssn);
  const auto* row = sr_table().find(event, curr);
  if (row == nullptr) {
    OBX_TRACE_WARNING("Ignore event %d in state %d", event, curr);
    obx_free_pkt(p_pkt);
    return;
  }
  // The table's state is set before the action, because actions and callbacks may raise further
  // events, which must find the new state. The old one is kept in prev_state for
  // obx_sa_connection_error.
  if (row->next) p_scb->state = row->next;
  p_scb->prev_state = curr;
  OBX_TRACE_DEBUG("possible new state = %s/%s/%d", obx_sr_get_state_name(p_scb->state),
                  obx_sr_get_event_name(event), p_scb->state);
  tOBX_HANDLE h = p_scb->xport.handle;
  bool acted = row->action != NO_ACT;
  if (acted) {
    UINT8 r = obx_sr_action[row->action](p_scb, p_pkt);
    // The action may have released the session. The handle copied beforehand tells this, and
    // nothing of the session is touched after that.
    if (obx_sr_get_scb(h) != p_scb) return;
    if (r) {
      p_scb->state = r;
      OBX_TRACE_DEBUG("new state = %s (action)", obx_sr_get_state_name(p_scb->state));
    }
  }
  bool delivered = false;
  if (p_scb->api_evt) {
    UINT8 ev = p_scb->api_evt;
    // Cleared before delivery, since the callback may raise another event for this session, which
    // would deliver the same event again.
    p_scb->api_evt = 0;
    bool req = event == OBX_SESSION_REQ_SEVT || event == OBX_DISCNT_REQ_SEVT || event == OBX_PUT_REQ_SEVT ||
               event == OBX_GET_REQ_SEVT || event == OBX_SETPATH_REQ_SEVT || event == OBX_ACTION_REQ_SEVT;
    if (req && p_pkt && OBX_CheckHdr(p_pkt, OBX_HDR_AUTH_CHALLENGE)) {
      // A challenge outside Connect is answered Bad Request; the
      // application never sees it.
      GKI_freebuf(p_pkt);
      BT_HDR* d = obx_build_dummy_rsp(p_scb, OBX_RSP_BAD_REQUEST);
      if (d) {
        // Adding 8 turns a request event into its confirm event, so the two groups must keep that
        // distance in the numbering. The refusal then takes the same path as an answer from the
        // application.
        d->event = rsp_event_of(UINT8(event + 8));
        obx_ssm_event(p_scb, UINT8(event + 8), d);
      }
      delivered = true;
    } else {
      obx_sr_deliver(p_scb, ev, p_pkt);
      delivered = true;
    }
  }
  // Frees a packet that neither an action nor the application has taken, such as one on a row
  // without an action when api_evt is 0.
  if (!delivered && !acted) obx_free_pkt(p_pkt);
  if (obx_sr_get_scb(h) == p_scb)
    OBX_TRACE_DEBUG("result state = %s ssn:%d", obx_sr_get_state_name(p_scb->state), p_scb->ssn);
}
