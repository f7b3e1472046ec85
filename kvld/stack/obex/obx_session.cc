// Single response mode headers and reliable sessions: the Session
// command on both sides (create, close, suspend, resume, set timeout),
// sequence numbers, suspension by link loss, the server's table of
// suspended sessions, and resumption.
#include <cstring>

#include "stack/btm/btm_api.h"
#include "stack/btu/btu.h"
#include "stack/obex/obx_int.h"

namespace {





// Returns the infinite timeout when the parameter is missing or is not exactly four bytes long.
// That matches the sending side, where OBX_SessionReq leaves the parameter out for an infinite
// timeout.
UINT32 read_timeout(const tOBX_TRIPLET* t, UINT8 n) {
  UINT8 i = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_TOUT);
  if (i == n || t[i].len != 4) return OBX_INFINITE_TIMEOUT;
  return obx_get_u32(t[i].p_array);
}

// The Connect parameters a resume reports in place of a Connect.
tOBX_EVT_PARAM resume_conn_param(UINT8 ssn, UINT16 mtu, tOBX_HANDLE handle, const BD_ADDR peer) {
  tOBX_EVT_PARAM p;
  obx_clear_param(&p);
  p.conn.ssn = ssn;
  p.conn.mtu = mtu;
  p.conn.handle = handle;
  std::memcpy(p.conn.peer_addr, peer, BD_ADDR_LEN);
  return p;
}

// A Session command with its parameters in p_pkt, to the state machine.
tOBX_RESULT send_session_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  // The prepend may hand back a different buffer, so the code goes on with q and not p_pkt. OK
  // means the request was given to the state machine, not that the peer has answered it.
  BT_HDR* q = tOBX_PKT_FRONT(OBX_SESSION).prepend(p_cb->xport.handle, p_pkt);
  if (q == nullptr) return OBX_RESULT_NO_RESOURCES;
  q->event = OBX_SESSION_REQ_EVT;
  obx_csm_event(p_cb, OBX_SESSION_REQ_CEVT, q);
  return OBX_RESULT_OK;
}

}  // namespace

// ---- single response mode ----

UINT8 obx_read_srm(UINT8* p_srm, BOOLEAN is_client, BT_HDR* p_pkt) {
  // Updates the SRM bits from one received packet and returns OBX_SRMP_WAIT when the peer asks for
  // another round of waiting, otherwise 0. A zero *p_srm means the mode is not in use, and both
  // headers are then ignored.
  OBX_TRACE_DEBUG("obx_read_srm srm:0x%x", *p_srm);
  if (*p_srm == 0) return 0;
  UINT8 old = *p_srm;
  // Must be read before the next line clears the bit, because a client accepts the peer's SRM
  // header only as the answer to its own request.
  bool asked = (*p_srm & OBX_SRM_REQING) != 0;
  *p_srm &= UINT8(~OBX_SRM_REQING);
  bool accepted = false;
  UINT8 v;
  if (OBX_Read1ByteHdr(p_pkt, OBX_HDR_SRM, &v) && v == 1) {
    // The roles differ here. A server records that the client asks for the mode, while a client
    // that had asked takes the same header as agreement and engages it.
    if (!is_client) {
      *p_srm |= OBX_SRM_REQING;
      accepted = true;
    } else if (asked) {
      *p_srm |= OBX_SRM_ENGAGE;
      accepted = true;
    }
  }
  OBX_TRACE_DEBUG("SRM :0x%x srm:0x%x old_srm:0x%x", v, *p_srm, old);
  // A wait counts only in a packet that carries an accepted SRM header or directly continues a run
  // of waits. With SRM and wait in packet 1, wait in packet 2, neither in packet 3 and wait alone
  // in packet 4, the first two return OBX_SRMP_WAIT. Packet 3 clears OBX_SRM_PARAM_AL, so the wait
  // in packet 4 is ignored.
  bool allowed = accepted || (*p_srm & OBX_SRM_PARAM_AL);
  UINT8 p = 0;
  if (OBX_Read1ByteHdr(p_pkt, OBX_HDR_SRM_PARAMS, &p) && p == 1 && allowed) {
    *p_srm |= OBX_SRM_PARAM_AL;
    OBX_TRACE_DEBUG("SRM_PARAM :0x%x srm:0x%x allowed:%d clear:%d", p, *p_srm, allowed, 0);
    return OBX_SRMP_WAIT;
  }
  *p_srm &= UINT8(~OBX_SRM_PARAM_AL);
  OBX_TRACE_DEBUG("SRM_PARAM :0x%x srm:0x%x allowed:%d clear:%d", p, *p_srm, allowed, 1);
  return 0;
}

// Returns the index of the first triplet with this tag, so a duplicate further on is ignored. When
// the tag is absent the result is num_trip, which is no valid index: callers must compare it with
// the count before they use it.
UINT8 obx_read_triplet(const tOBX_TRIPLET* p_trip, UINT8 num_trip, UINT8 tag) {
  for (UINT8 i = 0; i < num_trip; ++i)
    if (p_trip[i].tag == tag) return i;
  return num_trip;
}

// Reads an object offset of four or more bytes, taking the value from the last four. An 8 byte
// field gives extra = 4, so bytes 0 to 3 must be zero and bytes 4 to 7 are read. A missing, too
// short or too large offset gives 0, which callers can't tell from a real offset of zero.
UINT32 obx_read_obj_offset(const tOBX_TRIPLET* p_trip, UINT8 num_trip) {
  UINT8 i = obx_read_triplet(p_trip, num_trip, OBX_TAG_SESS_PARAM_OBJ_OFF);
  if (i == num_trip || p_trip[i].len < 4) return 0;
  UINT8 extra = UINT8(p_trip[i].len - 4);
  for (UINT8 k = 0; k < extra; ++k)
    if (p_trip[i].p_array[k]) return 0;
  return obx_get_u32(p_trip[i].p_array + extra);
}

// ---- sequence numbers (server) ----

UINT8 obx_sr_check_ssn(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  UINT8 ssn;
  UINT8 rsp = OBX_RSP_BAD_REQUEST;
  if (OBX_Read1ByteHdr(p_pkt, OBX_HDR_SESSION_SEQ_NUM, &ssn)) {
    OBX_TRACE_DEBUG("ssn pkt/cb=%d/%d", ssn, p_scb->ssn);
    if (ssn == p_scb->ssn) {
      // The first request after a resume may be one behind, since the client may repeat a request
      // whose response was lost. With 5 expected, 4 is accepted and the session steps back to 4.
      // The UINT8 cast keeps this working at the wrap, where 0 expected accepts 255.
      rsp = OBX_RSP_OK;
    } else if ((p_scb->srmp & OBX_SRMP_SESS_FST) && ssn == UINT8(p_scb->ssn - 1)) {
      p_scb->ssn = ssn;
      rsp = OBX_RSP_OK;
    }
    if (rsp == OBX_RSP_OK) p_scb->param.ssn = ssn;
  }
  // Cleared whatever the outcome, so the one-behind allowance covers a single packet after a
  // resume.
  p_scb->srmp &= UINT8(~OBX_SRMP_SESS_FST);
  return rsp;
}

// Completes the session info once the connection exists and builds the matching session event. The
// connection id and MTU are stored because a resume has no Connect exchange to learn them from:
// OBX_ResumeSession, obx_ca_session_ok and the server's counterparts read them back from these
// positions.
tOBX_EVT_PARAM obx_sess_connected(UINT8* p_sess_info, UINT32 conn_id, UINT16 tx_mtu, UINT8 ssn,
                                  const BD_ADDR peer_addr) {
  // Overwrites four bytes for the connection id and two for the MTU in place, so p_sess_info must
  // be a full session info block.
  kvl::ByteWriter(p_sess_info + OBX_SESS_INFO_CONN_ID_IDX, 4).u32be(conn_id);
  kvl::ByteWriter(p_sess_info + OBX_SESS_INFO_MTU_IDX, 2).u16be(tx_mtu);
  tOBX_EVT_PARAM param;
  obx_clear_param(&param);
  param.sess.sess_op = OBX_SESS_OP_CREATE;
  param.sess.sess_st = OBX_SESS_ACTIVE;
  param.sess.p_sess_info = p_sess_info;
  param.sess.ssn = ssn;
  param.sess.nssn = ssn;
  std::memcpy(param.sess.peer_addr, peer_addr, BD_ADDR_LEN);
  return param;
}

// ---- client ----

void obx_cl_start_create(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  BT_HDR* p = OBX_HdrInit(p_cb->xport.handle, OBX_MIN_MTU);
  if (p == nullptr) {
    // Without a buffer for the Session command neither the parked request nor the client block has
    // a further use, so both are released and p_cb must not be touched after this.
    obx_free_pkt(p_pkt);
    obx_cl_free_cb(p_cb);
    return;
  }
  UINT8 op = OBX_SESS_OP_CREATE, addr[BD_ADDR_LEN], nonce[4], tout[4];
  BTM_GetLocalDeviceAddr(addr);
  obx_put_u32(nonce, p_cb->nonce);
  obx_put_u32(tout, obx_cb.sess_timeout_s);
  tOBX_TRIPLET t[4] = {{OBX_TAG_SESS_PARAM_SESS_OP, 1, &op},
                       {OBX_TAG_SESS_PARAM_ADDR, BD_ADDR_LEN, addr},
                       {OBX_TAG_SESS_PARAM_NONCE, 4, nonce},
                       {OBX_TAG_SESS_PARAM_TOUT, 4, tout}};
  OBX_AddTriplet(p, OBX_HDR_SESSION_PARAMS, t, 4);
  // The nonce has to be kept: obx_ca_session_ok needs it to recompute the session id, and
  // OBX_ResumeSession sends it again later.
  std::memcpy(p_cb->sess_info + OBX_SESS_INFO_NONCE_IDX, nonce, 4);
  std::memcpy(p_cb->sess_info + OBX_SESS_INFO_TO_IDX, tout, 4);
  p_cb->param.sess.timeout = obx_cb.sess_timeout_s;
  // Releases a request left from an earlier attempt before its pointer is replaced.
  obx_free_pkt(p_cb->queued_req);
  p_cb->queued_req = p_pkt;
  p_cb->sess_st = OBX_SESS_CREATE;
  send_session_req(p_cb, p);
}

// Sends suspend, set timeout or close for a client's session. The opcode is checked against the
// session state first, and the state moves on only after the packet has been allocated, so these
// early errors leave the session as it was. Create and resume have their own entry points and are
// rejected here as bad parameters.
tOBX_RESULT OBX_SessionReq(tOBX_HANDLE handle, UINT8 opcode, UINT32 timeout) {
  tOBX_CLIENT_BLOCK* p_cb = obx_cl_get_cb(handle);
  if (p_cb == nullptr) return OBX_RESULT_NO_RESOURCES;
  OBX_TRACE_API("OBX_SessionReq st:%d opcode:%d", p_cb->sess_st, opcode);
  // Zero asks for the default, doubled when SRM is enabled: a configured 600 becomes 1200 with it
  // and stays 600 without.
  if (timeout == 0) timeout = (p_cb->srm & OBX_SRM_ENABLE) ? obx_cb.sess_timeout_s * 2 : obx_cb.sess_timeout_s;
  UINT8 old = p_cb->sess_st;
  tOBX_TRIPLET t[3];
  UINT8 n = 0;
  UINT8 op = opcode, tout[4];
  t[n++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_SESS_OP, 1, &op};
  switch (opcode) {
    case OBX_SESS_OP_SUSPEND:
      if (p_cb->sess_st != OBX_SESS_ACTIVE) {
        OBX_TRACE_ERROR("Handle is not in a right state: %d for SUSPEND", p_cb->sess_st);
        return OBX_RESULT_BAD_HANDLE;
      }
      break;
    case OBX_SESS_OP_SET_TIME:
      if (p_cb->sess_st != OBX_SESS_ACTIVE) {
        OBX_TRACE_ERROR("Handle is not in a right state: %d for SET_TIME", p_cb->sess_st);
        return OBX_RESULT_BAD_HANDLE;
      }
      break;
    case OBX_SESS_OP_CLOSE:
      // Close is looser than the other two operations: it is accepted in every state but
      // OBX_SESS_NONE, so a suspended session can be closed as well.
      if (p_cb->sess_st == OBX_SESS_NONE) {
        OBX_TRACE_ERROR("Handle is not in a right state: %d for CLOSE", p_cb->sess_st);
        return OBX_RESULT_BAD_HANDLE;
      }
      break;
    default:
      OBX_TRACE_ERROR("bad session opcode :%d", opcode);
      return OBX_RESULT_BAD_PARAMS;
  }
  if (opcode != OBX_SESS_OP_CLOSE) {
    p_cb->param.sess.timeout = timeout;
    // An infinite timeout is expressed by leaving the parameter out, so the request then holds
    // just the opcode.
    if (timeout != OBX_INFINITE_TIMEOUT) {
      obx_put_u32(tout, timeout);
      t[n++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_TOUT, 4, tout};
    }
  } else {
    // The session id occupies the start of sess_info, which is why the block itself can be passed
    // as the value.
    t[n++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_SESS_ID, OBX_SESSION_ID_SIZE, p_cb->sess_info};
  }
  BT_HDR* p = OBX_HdrInit(handle, OBX_MIN_MTU);
  if (p == nullptr) return OBX_RESULT_NO_RESOURCES;
  OBX_AddTriplet(p, OBX_HDR_SESSION_PARAMS, t, n);
  if (opcode == OBX_SESS_OP_SUSPEND) {
    p_cb->sess_st = OBX_SESS_SUSPEND;
    // OBX_CS_PARTIAL_SENT just says that a packet is still on its way out. Saving it would lose
    // the operation in progress, so the state before it is saved instead.
    p_cb->sess_info[OBX_SESS_INFO_ST_IDX] =
        p_cb->state == OBX_CS_PARTIAL_SENT ? p_cb->prev_state : p_cb->state;
    p_cb->sess_info[OBX_SESS_INFO_SRM_IDX] = p_cb->srm;
    OBX_TRACE_DEBUG("suspend saved st:%d, srm:0x%x", p_cb->sess_info[OBX_SESS_INFO_ST_IDX], p_cb->srm);
  } else if (opcode == OBX_SESS_OP_SET_TIME) {
    p_cb->sess_st = OBX_SESS_TIMEOUT;
    // The state to return to once the server has taken the new timeout.
    p_cb->sess_info[OBX_SESS_INFO_ST_IDX] =
        p_cb->state == OBX_CS_PARTIAL_SENT ? p_cb->prev_state : p_cb->state;
  } else {
    p_cb->sess_st = OBX_SESS_CLOSE;
  }
  OBX_TRACE_DEBUG("OBX_SessionReq, sess_st:%d->%d opcode:%d status:%d", old, p_cb->sess_st, opcode, 0);
  return send_session_req(p_cb, p);
}

// Passes 0 as the timeout because the close path doesn't send one. TRUE means the close request
// reached the state machine; the outcome arrives later through obx_ca_session_ok or
// obx_ca_session_fail.
BOOLEAN obx_ca_close_sess_req(tOBX_CLIENT_BLOCK* p_cb) {
  OBX_TRACE_DEBUG("obx_ca_close_sess_req shandle:0x%x, sess_st:%d", p_cb->xport.handle, p_cb->sess_st);
  return OBX_SessionReq(p_cb->xport.handle, OBX_SESS_OP_CLOSE, 0) == OBX_RESULT_OK;
}

// Asks the server to continue a suspended session, opening the transport first if there is none.
// The nonce and session id from the original create are sent again, so sess_info must still hold
// what it held at suspension.
tOBX_RESULT OBX_ResumeSession(const BD_ADDR bd_addr, UINT8 ssn, UINT32 offset, tOBX_HANDLE handle) {
  OBX_TRACE_API("OBX_ResumeSession handle: 0x%x ssn:%d offset:%d", handle, ssn, int(offset));
  tOBX_CLIENT_BLOCK* p_cb = obx_cl_get_cb(handle);
  if (p_cb == nullptr) return OBX_RESULT_NO_RESOURCES;
  OBX_TRACE_DEBUG("OBX_ResumeSession, sess_st:%d srm:0x%x, saved state:0x%x", p_cb->sess_st, p_cb->srm,
                  p_cb->sess_info[OBX_SESS_INFO_ST_IDX]);
  if (p_cb->sess_st != OBX_SESS_SUSPENDED) {
    OBX_TRACE_ERROR("Handle is not in a right state: %d for RESUME", p_cb->sess_st);
    return OBX_RESULT_BAD_HANDLE;
  }
  BT_HDR* p = OBX_HdrInit(handle, OBX_MIN_MTU);
  if (p == nullptr) return OBX_RESULT_NO_RESOURCES;
  UINT8 op = OBX_SESS_OP_RESUME, addr[BD_ADDR_LEN], nssn = ssn, off[4];
  BTM_GetLocalDeviceAddr(addr);
  tOBX_TRIPLET t[6];
  UINT8 n = 0;
  t[n++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_SESS_OP, 1, &op};
  t[n++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_ADDR, BD_ADDR_LEN, addr};
  t[n++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_NONCE, 4, p_cb->sess_info + OBX_SESS_INFO_NONCE_IDX};
  t[n++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_SESS_ID, OBX_SESSION_ID_SIZE, p_cb->sess_info};
  // Without SRM the server can work from its own sequence number, so neither value is sent. With
  // SRM engaged several packets may have been under way, so the client names the sequence number
  // and, unless it is 0, the object offset it wants to go on from.
  if (p_cb->sess_info[OBX_SESS_INFO_SRM_IDX] & OBX_SRM_ENGAGE) {
    t[n++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_NSEQNUM, 1, &nssn};
    if (offset) {
      obx_put_u32(off, offset);
      t[n++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_OBJ_OFF, 4, off};
      p_cb->param.sess.obj_offset = offset;
    }
  }
  OBX_AddTriplet(p, OBX_HDR_SESSION_PARAMS, t, n);
  p_cb->sess_st = OBX_SESS_RESUME;
  // No send function means no transport is attached, and one must be opened before the request can
  // leave. With neither psm nor rsp_code set, r keeps OBX_RESULT_NO_RESOURCES and the attempt ends
  // below.
  if (p_cb->xport.p_send_fn == nullptr) {
    p_cb->xport.rx_mtu = OBX_MAX_MTU;
    OBX_TRACE_DEBUG("scn: %d, psm:0x%x", p_cb->rsp_code, p_cb->psm);
    tOBX_RESULT r = OBX_RESULT_NO_RESOURCES;
    if (p_cb->psm)
      r = obx_open_l2c(p_cb, bd_addr);
    else if (p_cb->rsp_code) {
      std::memcpy(p_cb->peer_addr, bd_addr, BD_ADDR_LEN);
      r = obx_open_port(&p_cb->xport, bd_addr, p_cb->rsp_code);
    }
    if (r != OBX_RESULT_OK) {
      // Back to suspended, so that the caller may try the resume again. The request packet has not
      // been handed on yet and is still owned here.
      p_cb->sess_st = OBX_SESS_SUSPENDED;
      GKI_freebuf(p);
      return r;
    }
  }
  // The saved connection id takes effect again, since no Connect response will supply one.
  p_cb->conn_id = obx_get_u32(p_cb->sess_info + OBX_SESS_INFO_CONN_ID_IDX);
  p_cb->ssn = ssn;
  p_cb->param.ssn = ssn;
  return send_session_req(p_cb, p);
}

// Tells whether an object offset matters for a resume, which depends on SRM having been engaged
// when the session was suspended. The byte it reads is written at suspension, and a null block
// gives FALSE.
BOOLEAN OBX_SessionKeepsOffset(const UINT8* p_sess_info) {
  return p_sess_info != nullptr && (p_sess_info[OBX_SESS_INFO_SRM_IDX] & OBX_SRM_ENGAGE) != 0;
}

namespace {

// Reports a finished session operation to the application. The event carries sess_st as it is now,
// so callers set the new state before calling. The callback may release the client block, which is
// why they look the handle up again afterwards.
void cl_session_rsp(tOBX_CLIENT_BLOCK* p_cb, UINT8 op, UINT8 code) {
  tOBX_EVT_PARAM param;
  obx_clear_param(&param);
  param.sess.sess_op = op;
  param.sess.sess_st = p_cb->sess_st;
  param.sess.ssn = p_cb->ssn;
  param.sess.nssn = p_cb->ssn;
  param.sess.p_sess_info = p_cb->sess_info;
  param.sess.timeout = p_cb->param.sess.timeout;
  param.sess.obj_offset = p_cb->param.sess.obj_offset;
  std::memcpy(param.sess.peer_addr, p_cb->peer_addr, BD_ADDR_LEN);
  if (p_cb->p_cback) p_cb->p_cback(p_cb->xport.handle, OBX_SESSION_RSP_EVT, code, param, nullptr);
}

}  // namespace

// Handles a successful Session response according to the operation that was pending in sess_st.
// The result is nonzero just for a completed resume, where it is the state to continue in; the
// other paths drive the state machine themselves and return 0.
UINT8 obx_ca_session_ok(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_ca_session_ok sess_st: %d ssn:%d obj_offset:%d prev_state:%d", p_cb->sess_st, p_cb->ssn,
                  int(p_cb->param.sess.obj_offset), p_cb->prev_state);
  tOBX_TRIPLET t[OBX_MAX_SESS_PARAM_TRIP];
  UINT8 n = OBX_MAX_SESS_PARAM_TRIP;
  if (!OBX_ReadTriplet(p_pkt, OBX_HDR_SESSION_PARAMS, t, &n)) n = 0;
  // The timeout asked for is the starting point, with the saved one as a fallback when none was
  // set. The server's value replaces it only if lower: 1200 asked and 600 answered gives 600,
  // while 1200 answered to 600 leaves 600.
  UINT32 tout = p_cb->param.sess.timeout ? p_cb->param.sess.timeout
                                         : obx_get_u32(p_cb->sess_info + OBX_SESS_INFO_TO_IDX);
  UINT32 theirs = read_timeout(t, n);
  if (theirs < tout) {
    tout = theirs;
    OBX_TRACE_DEBUG("new timeout %d", int(tout));
  }
  obx_put_u32(p_cb->sess_info + OBX_SESS_INFO_TO_IDX, tout);
  p_cb->param.sess.timeout = tout;
  // Copied now, because p_cb may already be released when the handle is needed to check for
  // exactly that after a callback.
  tOBX_HANDLE h = p_cb->xport.handle;
  UINT8 result = 0;
  bool fail = false;
  switch (p_cb->sess_st) {
    case OBX_SESS_SUSPEND:
      p_cb->sess_st = OBX_SESS_SUSPENDED;
      // Saved a second time because srm may have changed since the request went out:
      // obx_ca_session_cont and obx_ca_session_get both alter OBX_SRM_WAIT_UL during a pending
      // suspend.
      p_cb->sess_info[OBX_SESS_INFO_SRM_IDX] = p_cb->srm;
      obx_free_pkt(p_pkt);
      p_cb->rsp_code = OBX_RSP_OK;
      cl_session_rsp(p_cb, OBX_SESS_OP_SUSPEND, OBX_RSP_OK);
      if (obx_cl_get_cb(h) == p_cb) obx_csm_event(p_cb, OBX_TX_EMPTY_CEVT, nullptr);
      return 0;
    case OBX_SESS_CLOSE:
      p_cb->sess_st = OBX_SESS_NONE;
      obx_free_pkt(p_pkt);
      cl_session_rsp(p_cb, OBX_SESS_OP_CLOSE, OBX_RSP_OK);
      if (obx_cl_get_cb(h) == p_cb) obx_csm_event(p_cb, OBX_TX_EMPTY_CEVT, nullptr);
      return 0;
    case OBX_SESS_TIMEOUT: {
      // The server took the timeout (negotiated above): the session stays
      // active and the connection goes on where it was.
      p_cb->sess_st = OBX_SESS_ACTIVE;
      obx_free_pkt(p_pkt);
      UINT8 st = p_cb->sess_info[OBX_SESS_INFO_ST_IDX];
      // Falls back to connected when the saved state is no usable one. OBX_CS_SESSION_REQ_SENT is
      // excluded too, since its response has just been handled and the client would wait for a
      // second one.
      if (st <= OBX_CS_NOT_CONNECTED || st >= OBX_CS_MAX || st == OBX_CS_SESSION_REQ_SENT) st = OBX_CS_CONNECTED;
      // Must be set before the event, which carries no packet and so no other hint of the target
      // state.
      p_cb->pending_state = st;
      obx_csm_event(p_cb, OBX_STATE_CEVT, nullptr);
      if (obx_cl_get_cb(h) == p_cb) cl_session_rsp(p_cb, OBX_SESS_OP_SET_TIME, OBX_RSP_OK);
      return 0;
    }
    case OBX_SESS_CREATE: {
      UINT8 ia = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_ADDR);
      UINT8 in = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_NONCE);
      UINT8 is = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_SESS_ID);
      // The lengths are checked before the values are used: the address is copied from by fixed
      // size and the id compared by fixed size, while a nonce may have 4 to 16 bytes.
      if (ia == n || in == n || is == n || t[ia].len != BD_ADDR_LEN || t[in].len < 4 || t[in].len > 16 ||
          t[is].len != OBX_SESSION_ID_SIZE) {
        fail = true;
        break;
      }
      OBX_TRACE_DEBUG("verify session id");
      UINT8 addr[BD_ADDR_LEN], id[OBX_SESSION_ID_SIZE];
      BTM_GetLocalDeviceAddr(addr);
      // Recomputes the id from both addresses and nonces, the client's first. The server puts them
      // in the same order in obx_sa_make_sess_id, and swapping them on one side would make each
      // create fail here.
      obx_session_id(id, addr, p_cb->sess_info + OBX_SESS_INFO_NONCE_IDX, 4, t[ia].p_array, t[in].p_array,
                     t[in].len);
      if (std::memcmp(id, t[is].p_array, OBX_SESSION_ID_SIZE) != 0) {
        fail = true;
        break;
      }
      std::memcpy(p_cb->sess_info, id, OBX_SESSION_ID_SIZE);
      p_cb->sess_st = OBX_SESS_ACTIVE;
      // Both ends start a new session at 0; the server does so in obx_sa_sess_conn_ind.
      p_cb->ssn = 0;
      OBX_TRACE_DEBUG("freeing received packet");
      obx_free_pkt(p_pkt);
      BT_HDR* q = p_cb->queued_req;
      // Cleared before the call, because the packet's ownership passes to obx_ca_connect_req and
      // must not also stay with the block.
      p_cb->queued_req = nullptr;
      obx_ca_connect_req(p_cb, q);
      return 0;
    }
    case OBX_SESS_RESUME: {
      UINT8 i = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_NSEQNUM);
      if (i == n || t[i].len != 1) {
        OBX_TRACE_ERROR("RESUME:do not have valid NSSN tag");
        fail = true;
        break;
      }
      UINT8 nssn = t[i].p_array[0];
      UINT8 saved = p_cb->sess_info[OBX_SESS_INFO_ST_IDX];
      UINT8 ssrm = p_cb->sess_info[OBX_SESS_INFO_SRM_IDX];
      // Without SRM the sequence numbers have to agree. With 7 expected, 7 is accepted; after a
      // link loss 6 and 8 are accepted too, as the drop may have hit a request or a response in
      // transit, and the client adopts the server's number. After an orderly suspend 6 or 8 fails.
      if (!(ssrm & OBX_SRM_ENGAGE)) {
        if (nssn == p_cb->ssn) {
          OBX_TRACE_DEBUG("RESUME:nssn matches expected ssn");
        } else if ((saved & OBX_CL_STATE_DROP) && nssn == UINT8(p_cb->ssn - 1)) {
          OBX_TRACE_DEBUG("RESUME:link drop suspend nssn:%d cb ssn:%d", nssn, p_cb->ssn);
          OBX_TRACE_DEBUG("RESUME:nssn matches expected(ssn-1)");
          p_cb->ssn = nssn;
        } else if ((saved & OBX_CL_STATE_DROP) && nssn == UINT8(p_cb->ssn + 1)) {
          OBX_TRACE_DEBUG("RESUME:nssn matches expected(ssn+1)");
          p_cb->ssn = nssn;
        } else {
          OBX_TRACE_ERROR("RESUME:bad NSSN:%d (%d)", nssn, p_cb->ssn);
          fail = true;
          break;
        }
      } else {
        // With SRM engaged the server's number is taken as it is and the lower offset wins, so no
        // bytes are skipped. For 5000 proposed and 3000 answered both sides go on from 3000. An
        // absent offset reads as 0 and restarts the object.
        UINT32 off = obx_read_obj_offset(t, n);
        OBX_TRACE_DEBUG("RESUME:SRM is engaged and object offset:0x%x (0x%x)", unsigned(off),
                        unsigned(p_cb->param.sess.obj_offset));
        if (off < p_cb->param.sess.obj_offset) p_cb->param.sess.obj_offset = off;
        p_cb->ssn = nssn;
      }
      obx_free_pkt(p_pkt);
      p_cb->sess_st = OBX_SESS_ACTIVE;
      p_cb->srm = ssrm;
      // The drop mark shares the byte with the state and must be removed before the value is
      // compared with state codes.
      UINT8 st = UINT8(saved & ~OBX_CL_STATE_DROP);
      OBX_TRACE_DEBUG("RESUME:info new_state:0x%x, srm:0x%x", st, p_cb->srm);
      // Without SRM the client returns to plain connected and the next exchange is marked as the
      // first of the resumed session. A GET under SRM instead holds back received data until the
      // application asks for it.
      if (!(ssrm & OBX_SRM_ENGAGE)) {
        st = OBX_CS_CONNECTED;
        p_cb->srmp |= OBX_SRMP_SESS_FST;
      } else if (st == OBX_CS_GET_SRM) {
        p_cb->srm |= OBX_SRM_WAIT_UL;
      }
      if (st < OBX_CS_NOT_CONNECTED || st >= OBX_CS_MAX) st = OBX_CS_CONNECTED;
      OBX_TRACE_DEBUG("RESUME:new_state:%d, srm:0x%x", st, p_cb->srm);
      // The application first hears that the session is resumed, then gets a connect response
      // built from saved values, so it can carry on as after a normal Connect. Each callback or
      // event may release the block, hence the repeated lookups.
      cl_session_rsp(p_cb, OBX_SESS_OP_RESUME, OBX_RSP_OK);
      if (obx_cl_get_cb(h) != p_cb) return 0;
      obx_set_tx_mtu(&p_cb->xport, obx_sess_info_mtu(p_cb->sess_info));
      OBX_TRACE_DEBUG("RESUME: tx_mtu: %d", p_cb->xport.tx_mtu);
      tOBX_EVT_PARAM param = resume_conn_param(p_cb->ssn, p_cb->xport.tx_mtu, h, p_cb->peer_addr);
      if (p_cb->p_cback) p_cb->p_cback(h, OBX_CONNECT_RSP_EVT, OBX_RSP_OK, param, nullptr);
      if (obx_cl_get_cb(h) != p_cb) return 0;
      // The machine is moved to connected first, and the state saved at suspension follows as the
      // return value.
      p_cb->pending_state = OBX_CS_CONNECTED;
      obx_csm_event(p_cb, OBX_STATE_CEVT, nullptr);
      if (obx_cl_get_cb(h) != p_cb) return 0;
      return st;
    }
    default:
      fail = true;
      break;
  }
  OBX_TRACE_DEBUG("obx_ca_session_ok prev:%d, sess_st:%d->%d obj_offset:%d status:%d", p_cb->prev_state,
                  p_cb->sess_st, p_cb->sess_st, int(p_cb->param.sess.obj_offset), fail);
  obx_free_pkt(p_pkt);
  // A malformed or unverifiable response takes the same route as a request that was never
  // answered. No separate report is made here.
  if (fail && obx_cl_get_cb(h) == p_cb) obx_csm_event(p_cb, OBX_TIMEOUT_CEVT, nullptr);
  return result;
}

// Ends a session operation that did not succeed. The old state and the response code are read
// first, since the session is reset to OBX_SESS_NONE before the application is told.
UINT8 obx_ca_session_fail(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_ca_session_fail, sess_st:%d->%d", p_cb->sess_st, 0);
  UINT8 was = p_cb->sess_st;
  UINT8 code = p_cb->rsp_code;
  obx_free_pkt(p_pkt);
  p_cb->sess_st = OBX_SESS_NONE;
  tOBX_HANDLE h = p_cb->xport.handle;
  // The server answered and refused the create, so the client falls back to an ordinary
  // connection: the parked request goes out without a reliable session. A code of 0 or OK is no
  // refusal and takes the failure path below, which closes the transport.
  if (was == OBX_SESS_CREATE && code != OBX_RSP_OK && code != 0) {
    cl_session_rsp(p_cb, OBX_SESS_OP_CREATE, code);
    if (obx_cl_get_cb(h) != p_cb) return 0;
    BT_HDR* q = p_cb->queued_req;
    p_cb->queued_req = nullptr;
    obx_ca_connect_req(p_cb, q);
    return 0;
  }
  UINT8 op = OBX_SESS_OP_CREATE;
  if (was == OBX_SESS_RESUME) op = OBX_SESS_OP_RESUME;
  if (was == OBX_SESS_TIMEOUT) op = OBX_SESS_OP_SET_TIME;
  if (was == OBX_SESS_SUSPEND) op = OBX_SESS_OP_SUSPEND;
  if (was == OBX_SESS_CLOSE) op = OBX_SESS_OP_CLOSE;
  cl_session_rsp(p_cb, op, OBX_RSP_FAILED);
  if (obx_cl_get_cb(h) == p_cb) obx_close_transport(&p_cb->xport);
  return 0;
}

// Takes GET data that still arrives while a suspend request is pending. Packets that don't belong
// to such a GET are dropped.
UINT8 obx_ca_session_cont(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_ca_session_cont sess_st:%d prev_state:%d, srm:0x%x", p_cb->sess_st, p_cb->prev_state,
                  p_cb->srm);
  if (p_pkt && p_cb->sess_st == OBX_SESS_SUSPEND &&
      (p_cb->prev_state == OBX_CS_GET_SRM || p_cb->prev_state == OBX_CS_GET_REQ_SENT)) {
    // The application has not asked for more yet, so the packet is put at the head of the queue,
    // ahead of later ones, and waits there for obx_ca_session_get.
    if (p_cb->prev_state == OBX_CS_GET_SRM && (p_cb->srm & OBX_SRM_WAIT_UL)) {
      GKI_enqueue_head(&p_cb->xport.rx_q, p_pkt);
      OBX_TRACE_DEBUG("obx_ca_session_cont rx_q.count:%d", p_cb->xport.rx_q.count);
      return 0;
    }
    // Set before the delivery, because the application may ask for the next packet from within its
    // callback and that request clears the flag again.
    if (p_cb->prev_state == OBX_CS_GET_SRM) p_cb->srm |= OBX_SRM_WAIT_UL;
    OBX_TRACE_DEBUG("obx_ca_session_cont srm: 0x%x(e)", p_cb->srm);
    obx_cl_deliver(p_cb, OBX_GET_RSP_EVT, p_pkt);
    return 0;
  }
  obx_free_pkt(p_pkt);
  return 0;
}

// The application wants the next piece of a GET while a suspend is pending. The request packet
// itself is not sent; under SRM it just lifts the hold set in obx_ca_session_cont and lets the
// first queued packet through.
UINT8 obx_ca_session_get(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_ca_session_get sess_st:%d prev_state: %d, srm:0x%x", p_cb->sess_st, p_cb->prev_state,
                  p_cb->srm);
  obx_free_pkt(p_pkt);
  if (p_cb->sess_st == OBX_SESS_SUSPEND && p_cb->prev_state == OBX_CS_GET_SRM) {
    p_cb->srm &= UINT8(~OBX_SRM_WAIT_UL);
    obx_cl_proc_first_queued(p_cb);
  }
  return 0;
}

// ---- server ----

namespace {

void sr_send_session_rsp(tOBX_SERVER_SESS* p_scb, UINT8 code) {
  obx_prepend_rsp_msg(p_scb->xport.handle, OBX_SESSION_CFM_SEVT, code, nullptr);
}

// Looks up a suspended session by its id. The state test is essential: a resume frees an entry by
// zeroing state alone, so the old id is still in the slot. The table doesn't exist until the first
// session is stored.
tOBX_SUSPENDED* obx_find_suspended_session(tOBX_SERVER_REG* p_reg, const UINT8* p_id) {
  OBX_TRACE_DEBUG("obx_find_suspended_session ");
  if (p_reg->suspend_table == nullptr) return nullptr;
  for (UINT8 i = 0; i < p_reg->suspend_max; ++i) {
    tOBX_SUSPENDED* e = &p_reg->suspend_table[i];
    OBX_TRACE_DEBUG("[%d] state: %d/%d, ssn:%d offset:x%x", i, e->state, e->sess_info[OBX_SESS_INFO_ST_IDX], e->ssn,
                    unsigned(e->offset));
    if (e->state && std::memcmp(e->sess_info, p_id, OBX_SESSION_ID_SIZE) == 0) return e;
  }
  return nullptr;
}

// The session id from the client's address and nonce in the request.
bool obx_sa_make_sess_id(tOBX_SERVER_SESS* p_scb, const tOBX_TRIPLET* t, UINT8 n, UINT8* p_id) {
  UINT8 ia = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_ADDR);
  OBX_TRACE_DEBUG("addr ind:%d, num:%d", ia, n);
  if (ia == n) {
    OBX_TRACE_ERROR("No Device Addr parameter");
    return false;
  }
  if (t[ia].len != BD_ADDR_LEN || std::memcmp(t[ia].p_array, p_scb->sess_addr, BD_ADDR_LEN) != 0) {
    OBX_TRACE_ERROR("Bad Device Addr parameter");
    return false;
  }
  UINT8 in = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_NONCE);
  OBX_TRACE_DEBUG("nonce ind:%d, num:%d", in, n);
  if (in == n || t[in].len < 4 || t[in].len > 16) {
    OBX_TRACE_ERROR("No Nonce parameter");
    return false;
  }
  UINT8 local[BD_ADDR_LEN];
  BTM_GetLocalDeviceAddr(local);
  obx_session_id(p_id, t[ia].p_array, t[in].p_array, t[in].len, local, p_scb->sess_info + OBX_SESS_INFO_NONCE_IDX,
                 4);
  return true;
}

}  // namespace

// Handles a Session command on an existing connection, which here can suspend or close the
// session. Suspend is answered later through OBX_SessionRsp; the other outcomes are answered at
// once.
UINT8 obx_sa_session_ind(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_sa_session_ind");
  tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
  UINT8 prev = p_scb->prev_state;
  p_scb->api_evt = 0;
  // A nonce of 0 marks a server registered without reliable sessions.
  if (p_reg == nullptr || p_reg->nonce == 0) {
    OBX_TRACE_ERROR("reliable session is not supported by this server");
    obx_free_pkt(p_pkt);
    sr_send_session_rsp(p_scb, OBX_RSP_NOT_IMPLEMENTED);
    return 0;
  }
  tOBX_TRIPLET t[OBX_MAX_SESS_PARAM_TRIP];
  UINT8 n = OBX_MAX_SESS_PARAM_TRIP;
  if (!OBX_ReadTriplet(p_pkt, OBX_HDR_SESSION_PARAMS, t, &n)) n = 0;
  UINT8 io = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_SESS_OP);
  OBX_TRACE_DEBUG("sess_op ind:%d, num:%d", io, n);
  // 0xFF stands for a missing or badly sized opcode and ends in the default branch as forbidden.
  UINT8 op = (io < n && t[io].len == 1) ? t[io].p_array[0] : 0xFF;
  OBX_TRACE_DEBUG("sess_op :%d", op);
  p_scb->param.sess.sess_op = op;
  UINT8 code = OBX_RSP_FORBIDDEN;
  switch (op) {
    case OBX_SESS_OP_CREATE:
    case OBX_SESS_OP_RESUME:
      code = OBX_RSP_SERVICE_UNAVAILABLE;
      break;
    case OBX_SESS_OP_CLOSE: {
      UINT8 is = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_SESS_ID);
      // The close must name the id of this very session; otherwise the answer stays forbidden and
      // the session goes on.
      if (p_scb->sess_st != OBX_SESS_NONE && is < n && t[is].len == OBX_SESSION_ID_SIZE &&
          std::memcmp(t[is].p_array, p_scb->sess_info, OBX_SESSION_ID_SIZE) == 0) {
        p_scb->sess_st = OBX_SESS_CLOSE;
        code = OBX_RSP_OK;
        p_scb->api_evt = OBX_SESSION_REQ_EVT;
      }
      break;
    }
    case OBX_SESS_OP_SUSPEND:
      if (p_scb->sess_st == OBX_SESS_ACTIVE) {
        p_scb->sess_st = OBX_SESS_SUSPEND;
        // The state before this command is saved, as that is the operation a resume has to return
        // to.
        p_scb->sess_info[OBX_SESS_INFO_ST_IDX] = prev;
        p_scb->sess_info[OBX_SESS_INFO_SRM_IDX] = p_scb->srm;
        UINT32 tout = read_timeout(t, n);
        obx_put_u32(p_scb->sess_info + OBX_SESS_INFO_TO_IDX, tout);
        obx_free_pkt(p_pkt);
        // The application still owes a response to a PUT or GET, so it is not told about the
        // suspend yet. The session is marked as suspending and the earlier state is returned.
        if (prev == OBX_SS_PUT_INDICATED || prev == OBX_SS_GET_INDICATED) {
          p_scb->sess_st = OBX_SESS_SUSPENDING;
          return prev;
        }
        p_scb->param.sess.sess_st = p_scb->sess_st;
        p_scb->param.sess.ssn = p_scb->ssn;
        p_scb->param.sess.p_sess_info = p_scb->sess_info;
        p_scb->param.sess.timeout = tout;
        std::memcpy(p_scb->param.sess.peer_addr, p_scb->sess_addr, BD_ADDR_LEN);
        tOBX_SERVER_REG* r = p_reg;
        // The event gets its own copy and the block's is cleared before the callback, which may
        // answer at once through OBX_SessionRsp or bring the connection down.
        tOBX_EVT_PARAM param = p_scb->param;
        obx_clear_param(&p_scb->param);
        if (r->p_cback) r->p_cback(p_scb->xport.handle, OBX_SESSION_REQ_EVT, param, nullptr);
        return 0;
      }
      break;
    default:
      break;
  }
  OBX_TRACE_DEBUG("obx_sa_session_ind tx_mtu: %d, sess_st:%d->%d, rsp_code:0x%x, now:%d pstate:%d",
                  p_scb->xport.tx_mtu, p_scb->sess_st, p_scb->sess_st, code, p_scb->state, prev);
  // Read before the response is sent, since sending may release the session block. For the same
  // reason the handle is looked up again afterwards.
  UINT8 ev = p_scb->api_evt;
  p_scb->api_evt = 0;
  tOBX_HANDLE h = p_scb->xport.handle;
  sr_send_session_rsp(p_scb, code);
  if (obx_sr_get_scb(h) != p_scb) {
    obx_free_pkt(p_pkt);
    return 0;
  }
  if (code == OBX_RSP_OK && ev) {
    p_scb->state = OBX_SS_WAIT_CLOSE;
    p_scb->sess_st = OBX_SESS_NONE;
    obx_sr_deliver(p_scb, ev, p_pkt);
    return OBX_SS_WAIT_CLOSE;
  }
  obx_free_pkt(p_pkt);
  // A refused command leaves the connection where it was. If the previous state was itself
  // OBX_SS_SESS_INDICATED, returning to it would wait for a command already answered, so connected
  // is used.
  return code == OBX_RSP_OK ? UINT8(0) : (prev == OBX_SS_SESS_INDICATED ? UINT8(OBX_SS_CONNECTED) : prev);
}

// Handles a Session command that arrives before a connection exists and so creates or resumes a
// session. The request is checked first, then the response is built, and finally the session
// becomes active and a resume is reported to the application.
UINT8 obx_sa_sess_conn_ind(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
  p_scb->api_evt = 0;
  UINT8 code = OBX_RSP_OK;
  tOBX_TRIPLET t[OBX_MAX_SESS_PARAM_TRIP];
  UINT8 n = OBX_MAX_SESS_PARAM_TRIP;
  UINT8 op = 0xFF;
  tOBX_SUSPENDED* p_spnd = nullptr;
  if (p_reg == nullptr || p_reg->nonce == 0) {
    OBX_TRACE_ERROR("reliable session is not supported by this server");
    code = OBX_RSP_NOT_IMPLEMENTED;
  } else if (!OBX_ReadTriplet(p_pkt, OBX_HDR_SESSION_PARAMS, t, &n)) {
    code = OBX_RSP_BAD_REQUEST;
  } else {
    UINT8 io = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_SESS_OP);
    op = (io < n && t[io].len == 1) ? t[io].p_array[0] : 0xFF;
    p_scb->param.sess.sess_op = op;
    if (op == OBX_SESS_OP_CREATE) {
      if (p_scb->sess_st == OBX_SESS_ACTIVE) {
        code = OBX_RSP_FORBIDDEN;
      } else {
        // The nonce goes into sess_info before the id is made, since obx_sa_make_sess_id reads it
        // there. It is used up even if the request then fails, and the counter skips 0 because
        // that value means no session support.
        obx_put_u32(p_scb->sess_info + OBX_SESS_INFO_NONCE_IDX, p_reg->nonce);
        if (++p_reg->nonce == 0) p_reg->nonce = 1;
        UINT8 id[OBX_SESSION_ID_SIZE];
        if (!obx_sa_make_sess_id(p_scb, t, n, id)) {
          code = OBX_RSP_FORBIDDEN;
        } else {
          std::memcpy(p_scb->sess_info, id, OBX_SESSION_ID_SIZE);
          p_scb->sess_st = OBX_SESS_CREATE;
          p_scb->ssn = 0;
        }
      }
    } else if (op == OBX_SESS_OP_RESUME) {
      UINT8 is = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_SESS_ID);
      if (is < n && t[is].len == OBX_SESSION_ID_SIZE) p_spnd = obx_find_suspended_session(p_reg, t[is].p_array);
      code = OBX_RSP_SERVICE_UNAVAILABLE;
      if (p_spnd) {
        // The whole block is copied first so that the stored server nonce is in place for the
        // recomputation. The peer must supply the original address and nonce to arrive at the same
        // id; knowing the id alone is not enough. On a mismatch the entry stays in the table with
        // its timer running.
        std::memcpy(p_scb->sess_info, p_spnd->sess_info, OBX_SESS_INFO_SIZE);
        UINT8 id[OBX_SESSION_ID_SIZE];
        if (obx_sa_make_sess_id(p_scb, t, n, id) && std::memcmp(id, p_spnd->sess_info, OBX_SESSION_ID_SIZE) == 0) {
          code = OBX_RSP_OK;
          // Stops the timer before the slot is given up, so it can't expire for a session in use
          // again. Clearing state frees the slot, yet its other fields stay readable for the lines
          // below.
          obx_stop_timer(&p_spnd->stle);
          p_spnd->state = 0;
          p_scb->sess_st = OBX_SESS_RESUME;
          // Lets obx_sr_check_ssn accept a first request that is one behind.
          p_scb->srmp |= OBX_SRMP_SESS_FST;
          UINT8 inssn = obx_read_triplet(t, n, OBX_TAG_SESS_PARAM_NSEQNUM);
          bool has_nssn = inssn < n && t[inssn].len == 1;
          UINT32 req_off = obx_read_obj_offset(t, n);
          OBX_TRACE_DEBUG("p_spndcb->offset: 0x%x srm:x%x", unsigned(p_spnd->offset),
                          p_spnd->sess_info[OBX_SESS_INFO_SRM_IDX]);
          if (!(p_spnd->sess_info[OBX_SESS_INFO_SRM_IDX] & OBX_SRM_ENGAGE)) {
            p_scb->ssn = has_nssn ? t[inssn].p_array[0] : p_spnd->ssn;
            p_scb->param.sess.obj_offset = 0;
          } else {
            // The lower offset wins, and the sequence number goes with it. With 8000 and number 12
            // stored, a client asking for 6000 with number 9 gets 6000 and 9, while one asking for
            // 9000, or giving no offset, gets 8000 and 12.
            p_scb->param.sess.obj_offset = p_spnd->offset;
            p_scb->ssn = p_spnd->ssn;
            if (req_off && req_off < p_spnd->offset) {
              p_scb->param.sess.obj_offset = req_off;
              if (has_nssn) p_scb->ssn = t[inssn].p_array[0];
            }
          }
          OBX_TRACE_DEBUG("offset: 0x%x ssn:%d obj_offset:0x%x srm:0x%x", unsigned(p_spnd->offset), p_scb->ssn,
                          unsigned(p_scb->param.sess.obj_offset), p_scb->srm);
        }
      }
    } else {
      code = OBX_RSP_FORBIDDEN;
    }
  }
  OBX_TRACE_DEBUG("obx_sa_sess_conn_ind tx_mtu: %d, sess_st:%d->%d, rsp_code:0x%x, now:%d", p_scb->xport.tx_mtu,
                  p_scb->sess_st, p_scb->sess_st, code, p_scb->state);
  obx_free_pkt(p_pkt);
  BT_HDR* p_rsp = nullptr;
  if (code == OBX_RSP_OK) {
    // Allocated before the session is made active, so running out of buffers can still be turned
    // into an error response.
    p_rsp = OBX_HdrInit(p_scb->xport.handle, OBX_MIN_MTU);
    if (p_rsp == nullptr) code = OBX_RSP_INTERNAL_SERVER_ERROR;
  }
  // Every refusal leaves no session behind and is sent with the disconnect event rather than the
  // session one.
  if (code != OBX_RSP_OK) {
    p_scb->sess_st = OBX_SESS_NONE;
    obx_prepend_rsp_msg(p_scb->xport.handle, OBX_DISCNT_CFM_SEVT, code, nullptr);
    return 0;
  }
  UINT8 local[BD_ADDR_LEN], nssn = p_scb->ssn, off[4], tout_b[4];
  BTM_GetLocalDeviceAddr(local);
  tOBX_TRIPLET r[6];
  UINT8 rn = 0;
  r[rn++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_ADDR, BD_ADDR_LEN, local};
  r[rn++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_NONCE, 4, p_scb->sess_info + OBX_SESS_INFO_NONCE_IDX};
  r[rn++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_SESS_ID, OBX_SESSION_ID_SIZE, p_scb->sess_info};
  if (op == OBX_SESS_OP_RESUME) {
    r[rn++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_NSEQNUM, 1, &nssn};
    // An offset of 0 is left out; the client reads a missing offset as 0, so both sides agree.
    if (p_scb->param.sess.obj_offset) {
      obx_put_u32(off, p_scb->param.sess.obj_offset);
      r[rn++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_OBJ_OFF, 4, off};
    }
  }
  UINT32 tout = read_timeout(t, n);
  if (tout != OBX_INFINITE_TIMEOUT && tout < obx_cb.sess_timeout_s) {
    tout = obx_cb.sess_timeout_s;
    obx_put_u32(tout_b, tout);
    r[rn++] = tOBX_TRIPLET{OBX_TAG_SESS_PARAM_TOUT, 4, tout_b};
  }
  obx_put_u32(p_scb->sess_info + OBX_SESS_INFO_TO_IDX, tout);
  OBX_AddTriplet(p_rsp, OBX_HDR_SESSION_PARAMS, r, rn);
  p_scb->param.sess.timeout = tout;
  p_scb->param.sess.ssn = p_scb->ssn;
  p_scb->param.sess.nssn = p_scb->ssn;
  p_scb->param.sess.p_sess_info = p_scb->sess_info;
  std::memcpy(p_scb->param.sess.peer_addr, p_scb->sess_addr, BD_ADDR_LEN);
  // Kept because sess_st becomes active below, which would hide whether this was a create or a
  // resume.
  UINT8 was = p_scb->sess_st;
  p_scb->param.sess.sess_st = OBX_SESS_ACTIVE;
  p_rsp = tOBX_PKT_FRONT(OBX_RSP_OK | OBX_FINAL).prepend(p_scb->xport.handle, p_rsp);
  if (p_rsp == nullptr) {
    p_scb->sess_st = OBX_SESS_NONE;
    return 0;
  }
  // Has to be active before the event is raised: obx_sa_session_rsp restores the saved state only
  // for an active session whose operation is a resume.
  p_scb->sess_st = OBX_SESS_ACTIVE;
  p_rsp->event = OBX_SESSION_RSP_EVT;
  tOBX_HANDLE h = p_scb->xport.handle;
  // Copied before the event, since the block may be gone or its parameters changed once the state
  // machine has run.
  tOBX_EVT_PARAM param = p_scb->param;
  obx_ssm_event(p_scb, OBX_SESSION_CFM_SEVT, p_rsp);
  if (obx_sr_get_scb(h) != p_scb) return 0;
  // The response is handed to the state machine before the application learns of the resume. It
  // then gets the session event and a connect request filled from saved values, in the same order
  // as on the client side.
  if (was == OBX_SESS_RESUME && p_reg) {
    param.sess.sess_op = OBX_SESS_OP_RESUME;
    if (p_reg->p_cback) p_reg->p_cback(h, OBX_SESSION_REQ_EVT, param, nullptr);
    if (obx_sr_get_scb(h) != p_scb) return 0;
    obx_set_tx_mtu(&p_scb->xport, obx_sess_info_mtu(p_scb->sess_info));
    OBX_TRACE_DEBUG("RESUME tx_mtu: %d", p_scb->xport.tx_mtu);
    tOBX_EVT_PARAM cp = resume_conn_param(p_scb->ssn, p_scb->xport.tx_mtu, p_scb->handle, p_scb->sess_addr);
    if (p_reg->p_cback) p_reg->p_cback(h, OBX_CONNECT_REQ_EVT, cp, nullptr);
  }
  // The event above has already moved the state machine, so the state is read afresh and not
  // worked out from the request.
  return p_scb->state;
}

UINT8 obx_sa_wc_sess_ind(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_sa_wc_sess_ind sess_st:%d", p_scb->sess_st);
  // An active session can be suspended or closed, so the command goes to obx_sa_session_ind;
  // without one it can just be a create or resume.
  if (p_scb->sess_st == OBX_SESS_ACTIVE) return obx_sa_session_ind(p_scb, p_pkt);
  UINT8 r = obx_sa_sess_conn_ind(p_scb, p_pkt);
  OBX_TRACE_DEBUG("obx_sa_wc_sess_ind (after obx_sa_sess_conn_ind) sess_st:%d", p_scb->sess_st);
  if (p_scb->sess_st == OBX_SESS_ACTIVE) {
    tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
    tOBX_EVT_PARAM none;
    obx_clear_param(&none);
    if (p_reg && p_reg->p_cback) p_reg->p_cback(p_scb->xport.handle, OBX_CLOSE_IND_EVT, none, nullptr);
  }
  return r;
}

// Sends a Session response and picks the state that follows. For a resume it puts SRM, connection
// id and state back from the saved block, which must happen after the send because the result
// decides where the state goes.
UINT8 obx_sa_session_rsp(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_sa_session_rsp pstate:%d", p_scb->prev_state);
  OBX_TRACE_DEBUG("sess_st: %d op:%d", p_scb->sess_st, p_scb->param.sess.sess_op);
  UINT8 r = obx_sa_snd_rsp(p_scb, p_pkt);
  if (p_scb->sess_st == OBX_SESS_ACTIVE && p_scb->param.sess.sess_op == OBX_SESS_OP_RESUME) {
    p_scb->srm = p_scb->sess_info[OBX_SESS_INFO_SRM_IDX];
    p_scb->conn_id = obx_get_u32(p_scb->sess_info + OBX_SESS_INFO_CONN_ID_IDX);
    UINT8 st = p_scb->sess_info[OBX_SESS_INFO_ST_IDX];
    // A saved value outside the range of server states is replaced by connected.
    if (st < OBX_SS_NOT_CONNECTED || st >= OBX_SS_MAX) st = OBX_SS_CONNECTED;
    OBX_TRACE_DEBUG("new_state; %d Connection ID: 0x%x, srm:0x%x", st, unsigned(p_scb->conn_id), p_scb->srm);
    if (st == OBX_SS_GET_SRM && (p_scb->srm & OBX_SRM_ENGAGE) && !obx_is_rfc(&p_scb->xport))
      obx_l2c_snd_evt(&p_scb->xport, 0, 0, 0, OBX_L2C_EVT_RESUME);
    // Part of the response is still waiting to go out. The restored state is parked in
    // pending_state, since returning it now would lose track of the unsent rest.
    if (r == OBX_SS_PARTIAL_SENT) {
      p_scb->pending_state = st;
      return r;
    }
    return st;
  }
  if (p_scb->sess_st == OBX_SESS_CLOSE) return OBX_SS_WAIT_CLOSE;
  return r;
}

// The application's answer to a session event. Accepting a suspend stores the session in the
// server's table, with the application's ssn and offset as the point to resume from.
tOBX_RESULT OBX_SessionRsp(tOBX_HANDLE shandle, UINT8 rsp_code, UINT8 ssn, UINT32 offset, BT_HDR* p_pkt) {
  OBX_TRACE_API("OBX_SessionRsp");
  tOBX_SERVER_SESS* p_scb = obx_sr_get_scb(shandle);
  if (p_scb == nullptr) return OBX_RESULT_BAD_HANDLE;
  UINT8 old = p_scb->sess_st;
  if (rsp_code == OBX_RSP_OK) {
    // These two were already answered by obx_sa_sess_conn_ind, so a second response must not go
    // out. The packet is released and the call still counts as a success.
    if (p_scb->sess_st == OBX_SESS_CREATE || p_scb->sess_st == OBX_SESS_RESUME) {
      obx_free_pkt(p_pkt);
      OBX_TRACE_DEBUG("OBX_SessionRsp do not need to be called for CREATE and RESUME");
      return OBX_RESULT_OK;
    }
    if (p_scb->sess_st == OBX_SESS_SUSPEND) {
      p_scb->sess_st = OBX_SESS_SUSPENDED;
      tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
      // The timeout comes from the block because obx_sa_session_ind wrote it there when the
      // suspend request arrived.
      UINT32 tout = obx_get_u32(p_scb->sess_info + OBX_SESS_INFO_TO_IDX);
      if (p_reg) OBX_AddSuspendedSession(p_scb->handle, p_scb->sess_addr, p_scb->sess_info, tout, ssn, offset);
    } else if (p_scb->sess_st == OBX_SESS_CLOSE) {
      p_scb->sess_st = OBX_SESS_NONE;
    }
  } else {
    // A refusal is sent without the application's packet, and the pointer is cleared so that the
    // freed buffer isn't passed on below.
    obx_free_pkt(p_pkt);
    p_pkt = nullptr;
  }
  OBX_TRACE_DEBUG("Rsp sess_st:%d->%d status:%d", old, p_scb->sess_st, 0);
  p_scb->param.sess.sess_st = 0;
  return obx_prepend_rsp_msg(shandle, OBX_SESSION_CFM_SEVT, rsp_code, p_pkt);
}

// Stores a suspended session so that a later resume can find it by id. Everything is copied, so
// the caller keeps its session info block. A server registered with no room for suspended sessions
// gets OBX_RESULT_BAD_HANDLE.
tOBX_RESULT OBX_AddSuspendedSession(tOBX_HANDLE handle, const BD_ADDR peer_addr, const UINT8* p_sess_info,
                                    UINT32 timeout, UINT8 ssn, UINT32 offset) {
  tOBX_SERVER_REG* p_reg = obx_sr_get_cb(handle);
  if (p_reg == nullptr || p_sess_info == nullptr || p_reg->suspend_max == 0) return OBX_RESULT_BAD_HANDLE;
  OBX_TRACE_DEBUG("OBX_AddSuspendedSession BDA: %06x%06x", (peer_addr[0] << 16) | (peer_addr[1] << 8) | peer_addr[2],
                  (peer_addr[3] << 16) | (peer_addr[4] << 8) | peer_addr[5]);
  if (p_reg->suspend_table == nullptr) {
    UINT16 size = UINT16(sizeof(tOBX_SUSPENDED) * p_reg->suspend_max);
    p_reg->suspend_table = static_cast<tOBX_SUSPENDED*>(GKI_getbuf(size));
    if (p_reg->suspend_table == nullptr) return OBX_RESULT_NO_RESOURCES;
    // Zeroing marks each slot as free and each timer as unused, which the searches below rely on.
    std::memset(p_reg->suspend_table, 0, size);
  }
  tOBX_SUSPENDED* chosen = nullptr;
  for (UINT8 i = 0; i < p_reg->suspend_max && !chosen; ++i) {
    tOBX_SUSPENDED* e = &p_reg->suspend_table[i];
    OBX_TRACE_DEBUG("[%d] state: %d, ssn:%d BDA: %08x", i, e->state, e->ssn,
                    unsigned((e->peer_addr[2] << 24) | (e->peer_addr[3] << 16) | (e->peer_addr[4] << 8) |
                             e->peer_addr[5]));
    // The first slot that is free or already holds this peer is taken, in table order, so a new
    // suspension by the same peer can replace its older one.
    if (e->state == 0 || std::memcmp(e->peer_addr, peer_addr, BD_ADDR_LEN) == 0) chosen = e;
  }
  if (chosen == nullptr) {
    UINT32 least = 0xFFFFFFFF;
    for (UINT8 i = 0; i < p_reg->suspend_max; ++i) {
      tOBX_SUSPENDED* e = &p_reg->suspend_table[i];
      UINT32 remain = e->stle.param ? btu_remaining_time(&e->stle) : 0;
      if (e->stle.param == 0) OBX_TRACE_DEBUG("[%d] infinite timeout", i);
      OBX_TRACE_DEBUG("[%d] remain_ticks: %d", i, int(remain));
      // The table is full, so an entry has to give way: the one with the smallest remain value.
      // The strict comparison keeps the lower index on a tie.
      if (remain < least) {
        least = remain;
        chosen = e;
      }
    }
    OBX_TRACE_DEBUG("reuse entry [%d]", int(chosen - p_reg->suspend_table));
  }
  // The slot may still have a timer running for its previous session. Left alone, it would expire
  // against the new one.
  obx_stop_timer(&chosen->stle);
  std::memcpy(chosen->sess_info, p_sess_info, OBX_SESS_INFO_SIZE);
  // A state of 0 would make the slot look free, so connected is stored in its place.
  chosen->state = p_sess_info[OBX_SESS_INFO_ST_IDX] ? p_sess_info[OBX_SESS_INFO_ST_IDX] : UINT8(OBX_SS_CONNECTED);
  chosen->ssn = ssn;
  chosen->offset = offset;
  std::memcpy(chosen->peer_addr, peer_addr, BD_ADDR_LEN);
  OBX_TRACE_DEBUG("[%d] timeout: %d state:%d ssn:%d offset:%d, BDA: %08x", int(chosen - p_reg->suspend_table),
                  int(timeout), chosen->state, ssn, int(offset), 0);
  if (timeout == OBX_INFINITE_TIMEOUT) {
    // A zero param marks an entry that has no timer and stays until it is resumed or replaced.
    chosen->stle.param = 0;
  } else {
    // The timer carries its own entry as the parameter. This is a raw pointer into the table, so
    // the table must neither move nor be freed while timers run.
    chosen->stle.param = reinterpret_cast<TIMER_PARAM_TYPE>(chosen);
    btu_start_timer(&chosen->stle, BTU_TTYPE_OBX_SVR_SESS_TO, timeout);
    OBX_TRACE_DEBUG("timeout: %d ticks:%d", int(timeout), int(timeout * 100));
  }
  return OBX_RESULT_OK;
}
