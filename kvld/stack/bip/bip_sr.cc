// The imaging engine's server roles: the responder (RP) and the
// initiator's referenced-objects or archived-objects server (IS): their
// start and service records, the target check, the state machine, and
// the Get and Put requests with their bodies flowing through the
// file-system call-outs.
#include <cstring>

#include "platform/gki/gki.h"
#include "stack/bip/bip_int.h"
#include "stack/gap/gap_api.h"
#include "stack/goep/goep_api.h"

namespace {

// The states of one server block. A start moves it from SS_NULL to SS_LISTEN; a connect leads to
// SS_CONN, by way of SS_W4_CONN when a password is asked for, and a close returns it to SS_LISTEN
// through SS_CLOSING. Events enter by bip_sr_sm_execute, which calls the sa_ actions. While
// connected, one operation runs at a time, held in op with its flags in op_sts: the first packet
// tells the user, the user's answer names a file or gives data, and then packets and file
// call-outs take turns until op_cleanup.
#define SS_NULL 0
#define SS_LISTEN 1
#define SS_W4_CONN 2
#define SS_CONN 3
#define SS_CLOSING 4

// Indexed by the state values above, so both lists have to change together.
const char* const kStateNames[] = {"SS_NULL", "SS_LISTEN", "SS_W4_CONN", "SS_CONN", "SS_CLOSING"};

UINT16 evt_code(tBIP_SR_CB* p_cb, UINT8 cmd) { return bip_evt_code(p_cb, cmd); }
tBIP_MSG* as_msg(BT_HDR* p) { return bip_as_msg(p); }

void give(tBIP_SR_CB* p_cb, UINT8 event, void* p_data, UINT8 status) { bip_give(p_cb, event, p_data, status); }
// Reports a local failure as text. It does not answer the peer; callers send the OBEX response
// themselves where one is due.
void error_evt(tBIP_SR_CB* p_cb, const char* text) { give(p_cb, BIP_API_ERR_EVT, const_cast<char*>(text), 1); }

BOOLEAN is_get_op(UINT8 op) { return op >= 1 && op <= BIP_NUM_GET_OPS; }

// A peer's name that could act as a path goes no further: the request's
// record is dropped, the operation ends and the peer is answered Bad
// Request by the Get or Put response.
void refuse_req(tBIP_SR_CB* p_cb, void* rec, tOBX_RESULT (*p_rsp)(tOBX_HANDLE, UINT8, BT_HDR*)) {
  GKI_freebuf(rec);
  p_cb->op = 0;
  p_cb->op_sts = 0;
  p_rsp(p_cb->handle, OBX_RSP_BAD_REQUEST, nullptr);
}
// The same operation has different event codes for the two server roles, or BIP_NO_EVT where a
// role does not serve it.
UINT8 sr_event(tBIP_SR_CB* p_cb, const tBIP_OP_ROW* row) { return p_cb->type == BIP_TYPE_IS ? row->is_evt : row->rp_evt; }

// Runs the state machine at once, nested in the current action, not through the message queue. The
// caller's state has to be set before this.
void run(tBIP_SR_CB* p_cb, UINT8 cmd) { bip_sr_sm_execute(p_cb, evt_code(p_cb, cmd), nullptr); }

// Ends the operation: packet, XML state, file; a waiting abort is
// answered now.
void op_cleanup(tBIP_SR_CB* p_cb) {
  // Works from any stage of an operation, since each field is cleared as it is released and a
  // second pass finds nothing to free.
  bip_free_obx_pkt(&p_cb->pkt);
  bip_free(&p_cb->p_xml);
  bip_close_fd(&p_cb->fd, p_cb->app_id);
  // Set by proc_abort when a file call-out was still pending. Callers that handle an abort
  // directly set op to 0 first, so the peer does not get two answers.
  if (p_cb->op == BIP_OP_ABORTED) {
    OBX_AbortRsp(p_cb->handle, OBX_RSP_OK, nullptr);
    give(p_cb, BIP_ABORT_IND_EVT, p_cb->p_name, 0);
  }
  // Freed after the abort event above, which still hands the name to the user.
  bip_free(reinterpret_cast<void**>(&p_cb->p_name));
  p_cb->op = 0;
  p_cb->op_sts = 0;
}

// Keeps a copy of the file name of the transfer.
BOOLEAN keep_name(tBIP_SR_CB* p_cb, const char* p_name) {
  return bip_keep_name(&p_cb->p_name, p_name);
}

UINT8* new_body(tBIP_SR_CB* p_cb) {
  // OBX_AddBodyStart sets this to the room left in the packet. Callers may lower it, and call_read
  // then asks for that many bytes.
  p_cb->pkt.len = 0;
  p_cb->pkt.p_start = OBX_AddBodyStart(p_cb->pkt.p_pkt, &p_cb->pkt.len);
  return p_cb->pkt.p_start;
}

void call_read(tBIP_SR_CB* p_cb) {
  // Marks a file call-out as pending. bip_sr_sm_execute clears the mark when the call-in arrives;
  // until then sa_close and proc_abort hold back, because the file system may still be using the
  // packet's buffer.
  p_cb->op_sts |= BIP_STS_CO;
  if (bip_cb.p_read) bip_cb.p_read(p_cb->fd, p_cb->pkt.p_start, p_cb->pkt.len, evt_code(p_cb, BIP_CI_READ), p_cb->app_id);
}

// The write call-out with the one body of the packet the block keeps.
BOOLEAN call_write(tBIP_SR_CB* p_cb) {
  UINT8* body = nullptr;
  UINT16 len = 0;
  BOOLEAN end = FALSE;
  // body points into the kept packet, so that packet has to stay in the block until the write
  // call-in; sa_ci_write frees it.
  if (!OBX_ReadBodyHdr(p_cb->pkt.p_pkt, &body, &len, &end)) return FALSE;
  p_cb->op_sts |= BIP_STS_CO;
  if (bip_cb.p_write) bip_cb.p_write(p_cb->fd, body, len, evt_code(p_cb, BIP_CI_WRITE), p_cb->app_id);
  return TRUE;
}

UINT8 num_bodies(BT_HDR* p_pkt) {
  UINT8 n = 0;
  // A packet whose headers cannot be counted, or a null packet, leaves 0.
  if (p_pkt) OBX_ReadNumHdrs(p_pkt, &n);
  return n;
}

// The final Put data is written: the user answers with BIP_PutResponse.
void object_stored(tBIP_SR_CB* p_cb) {
  // The file is closed before the user hears of it, so the complete file can be opened from the
  // callback. op stays set, since the result still has to come through sa_put_rsp.
  bip_close_fd(&p_cb->fd, p_cb->app_id);
  bip_free(reinterpret_cast<void**>(&p_cb->p_name));
  give(p_cb, BIP_OBJ_STORED_EVT, nullptr, 0);
}

BOOLEAN read_type(BT_HDR* p_pkt, char* p_type, UINT16 size) {
  UINT8* t = nullptr;
  UINT16 len = 0;
  p_type[0] = 0;
  // The empty text set before this is what op_of_type sees when the header is missing.
  if (!p_pkt || !OBX_ReadTypeHdr(p_pkt, &t, &len)) return FALSE;
  while (len && t[len - 1] == 0) --len;
  // Trailing zeros were stripped from the length, so the text compares equal to the table whether
  // or not the peer sent a terminator.
  bip_copy_text(p_type, size, reinterpret_cast<char*>(t), len);
  return TRUE;
}

// The descriptor header (0x71) parsed into a record of object type obj.
void parse_descriptor(tBIP_SR_CB* p_cb, BT_HDR* p_pkt, UINT8 obj, void* p_rec, UINT16 rec_size) {
  UINT8* d = nullptr;
  UINT16 len = 0;
  // Without the header, or when no parser state can be had, the record keeps the zeros its caller
  // filled in, and the event still goes to the user.
  if (!OBX_ReadByteStrHdr(p_pkt, BIP_HDR_IMG_DESCR, &d, &len, 0) || !len) return;
  tBIP_XML_STATE* st = bip_xp_init(&p_cb->p_xml);
  if (!st) return;
  st->obj = obj;
  bip_xp_parse(st, d, len, p_rec, rec_size, TRUE);
  // The whole descriptor is in one header, so the state is not needed after the parse and p_xml is
  // free again for the operation.
  bip_free(&p_cb->p_xml);
}

BOOLEAN read_name(BT_HDR* p_pkt, char* p_name, UINT16 size) {
  p_name[0] = 0;
  return OBX_ReadUtf8NameHdr(p_pkt, reinterpret_cast<UINT8*>(p_name), size);
}
// An empty name passes: a missing Name header is not a reason to refuse the request.
BOOLEAN unsafe(const char* p_name) { return p_name[0] && !BIP_IsSafeName(p_name); }

// ---- target check ----

void verify_target(tBIP_SR_CB* p_cb, BT_HDR* p_pkt) {
  // The IS block keeps the service and functions that bip_is_start gave it; the responder's
  // service is chosen anew at each connect.
  if (p_cb->type != BIP_TYPE_RP) return;
  p_cb->service = 0;
  UINT8* t = nullptr;
  UINT16 len = 0;
  // A target that is absent or not 16 bytes long leaves service 0, which the callers take as a
  // refusal.
  if (p_pkt && OBX_ReadTargetHdr(p_pkt, &t, &len, 0) && len == 16) {
    for (UINT8 s = 0; s < BIP_SERVICE_REF_OBJECTS - 1; ++s) {
      if (std::memcmp(t, bip_target_servers[s].uuid, 16) != 0) continue;
      // A known target whose feature the application did not start with is refused like an unknown
      // one.
      if (bip_target_servers[s].features & bip_cb.rp_features) p_cb->service = UINT8(s + 1);
      break;
    }
  }
  // What the peer may use is the overlap of the application's functions and the limit of this
  // service. Offered 0x1FF on service 1 becomes 0x1FF & 0xF = 0xF.
  p_cb->functions = p_cb->service ? bip_cb.rp_functions & bip_rr_max_funcs[p_cb->service - 1] : 0;
  BIP_TRACE_DEBUG("bip_verify_target service:%d, sup_ft:x%x, sup_fns:x%x", p_cb->service, bip_cb.rp_features,
                  p_cb->functions);
}

// ---- actions ----

void sa_connect(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  verify_target(p_cb, m->p_pkt);
  BIP_TRACE_DEBUG("bip_sa_connect sup_fns:x%x", p_cb->functions);
  // The user is not told of a refused connect; the peer gets the response and the block waits for
  // the close event.
  if (!p_cb->service) {
    OBX_ConnectRsp(p_cb->handle, OBX_RSP_SERVICE_UNAVAILABLE, nullptr);
    return;
  }
  BT_HDR* p = OBX_HdrInit(p_cb->handle, BIP_PKT_SIZE);
  // Names the service that was matched. When no packet can be had the connection is still
  // accepted, just without this header.
  if (p) OBX_AddWhoHdr(p, bip_target_servers[p_cb->service - 1].uuid, 16);
  OBX_ConnectRsp(p_cb->handle, OBX_RSP_OK, p);
  give(p_cb, BIP_CONNECT_EVT, m->param.conn.peer_addr, 0);
}

void sa_pswd_evt(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  verify_target(p_cb, m->p_pkt);
  BIP_TRACE_DEBUG("bip_sa_pswd_evt sup_fns:x%x", p_cb->functions);
  // Answers the challenge with an empty password instead of asking the user about a service that
  // is not offered.
  if (!p_cb->service) {
    OBX_Password(p_cb->handle, nullptr, 0, nullptr, 0);
    return;
  }
  UINT8* uid = nullptr;
  UINT8 uid_len = 0, opt = 0;
  BOOLEAN chal = FALSE;
  if (m->p_pkt) OBX_ReadAuthParams(m->p_pkt, &uid, &uid_len, &chal, &opt);
  // The low option bit asks for a user id. The event hands the user the address of this local, so
  // the value has to be read inside the callback.
  UINT8 need_uid = (opt & 1) ? 1 : 0;
  give(p_cb, BIP_AUTH_EVT, &need_uid, 0);
}

void sa_pswd_rsp(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  auto* a = static_cast<tBIP_AUTH_MSG*>(m->p_data);
  if (!a) return;
  // The pointers lead into the message BIP_Auth built, which is still in hand during this call.
  OBX_Password(p_cb->handle, a->p_password, a->password_len, a->p_userid, a->userid_len);
}

// Reports the connection after a password exchange. The service was already picked in sa_pswd_evt,
// so no second target check is made.
void sa_conn_auth(tBIP_SR_CB* p_cb, tBIP_MSG* m) { give(p_cb, BIP_CONNECT_EVT, m->param.conn.peer_addr, 0); }

void sa_close(tBIP_SR_CB* p_cb) {
  // With a call-out pending the close waits in SS_CLOSING until the call-in arrives, because
  // cleaning up now would free a buffer the file system may still fill.
  if (!(p_cb->op_sts & BIP_STS_CO)) run(p_cb, BIP_CLOSE_CMPL);
}

void sa_close_compl(tBIP_SR_CB* p_cb) {
  if (p_cb->type == BIP_TYPE_RP) {
    // 1 means a print or archive job has been started and not yet finished. Such a job uses the
    // connection back to the peer's reference service, which is asked to go down with this one.
    if (bip_cb.sec_job == 1) BIP_DisconRefService();
    p_cb->service = 0;
    p_cb->functions = 0;
  }
  // Runs before the close event, so file, packet and name are released by the time the user is
  // called.
  op_cleanup(p_cb);
  give(p_cb, BIP_CLOSE_EVT, nullptr, 0);
  if (p_cb->op_sts & BIP_SR_DISABLE) {
    p_cb->op_sts &= UINT8(~BIP_SR_DISABLE);
    run(p_cb, BIP_API_STOP);
  }
}

void sa_disable(tBIP_SR_CB* p_cb) {
  op_cleanup(p_cb);
  if (p_cb->sdp_handle) SDP_DeleteRecord(p_cb->sdp_handle);
  // Uses the server's handle, not p_cb->handle, which the OBEX events overwrite with that of the
  // session.
  OBX_StopServer(p_cb->srv_handle);
  // The event base is set in BIP_Init alone, so it has to survive the clearing, or a later start
  // would report events with base 0. The zeroed state is SS_NULL, which allows such a start.
  UINT16 base = p_cb->evt_base;
  *p_cb = tBIP_SR_CB{};
  p_cb->evt_base = base;
  p_cb->fd = -1;
}

void sa_stop(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  // The presence of a record is the signal, not its value: BIP_Close sends one byte, the stop
  // calls none.
  UINT8 disable = !(m && m->p_data);
  OBX_DisconnectRsp(p_cb->handle, OBX_RSP_OK, nullptr);
  if (disable) p_cb->op_sts |= BIP_SR_DISABLE;
}

void proc_abort(tBIP_SR_CB* p_cb) {
  BIP_TRACE_DEBUG("bip_sa_proc_abort b_op:x%x, op_sts:x%x", p_cb->op, p_cb->op_sts);
  // The file system still works on the file or packet, so the abort is only noted. The next
  // call-in reaches op_cleanup, which answers the peer and tells the user.
  if (p_cb->op && (p_cb->op_sts & BIP_STS_CO)) {
    p_cb->op = BIP_OP_ABORTED;
    return;
  }
  // Cleared first so that op_cleanup does not take its own abort branch; the answer follows here.
  p_cb->op = 0;
  op_cleanup(p_cb);
  OBX_AbortRsp(p_cb->handle, OBX_RSP_OK, nullptr);
  give(p_cb, BIP_ABORT_IND_EVT, nullptr, 0);
}

// ---- Get ----

// The operation a first Get or Put packet's Type header names, 0 for none.
UINT8 op_of_type(BT_HDR* p_pkt, BOOLEAN is_put) {
  char type[64];
  read_type(p_pkt, type, sizeof type);
  const tBIP_OP_ROW* ops = is_put ? bip_put_op_array : bip_get_op_array;
  const UINT8 num = is_put ? BIP_NUM_PUT_OPS : BIP_NUM_GET_OPS;
  const UINT8 first = is_put ? BIP_OP_PUT_IMAGE : 1;
  // Returns the first row with this type. An empty type, from a missing or unreadable header,
  // skips the loop and gives 0.
  for (UINT8 i = 0; type[0] && i < num; ++i)
    if (std::strcmp(type, ops[i].type) == 0) return UINT8(first + i);
  return 0;
}

void first_get(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  BT_HDR* p = m->p_pkt;
  const UINT8 op = op_of_type(p, FALSE);
  const tBIP_OP_ROW* row = op ? bip_op_row(op) : nullptr;
  UINT32 fn = row ? row->function : 0;
  BIP_TRACE_DEBUG("b_op:x%x, fns:x%x, fn:x%x", op, p_cb->functions, fn);
  // fn is 0 when the type is unknown, so the null row is not handed to sr_event.
  if (!(fn & p_cb->functions) || sr_event(p_cb, row) == BIP_NO_EVT) {
    p_cb->op = 0;
    // An unknown type is a bad request. A known one that this connection does not allow is
    // forbidden, provided its request carries parameters.
    OBX_GetRsp(p_cb->handle, row && row->ind_size ? OBX_RSP_FORBIDDEN : OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  // Set before the event, so that the user's answer, which arrives as a later message, matches a
  // running operation.
  p_cb->op = op;
  p_cb->op_sts = 0;
  UINT8 evt = sr_event(p_cb, row);
  // Requests without parameters need no record, for example those for capabilities and status.
  if (!row->ind_size) {
    give(p_cb, evt, nullptr, 0);
    return;
  }
  void* rec = GKI_getbuf(BIP_REC_BUF_SIZE);
  if (!rec) {
    // With no memory the user still gets the event, but without a record.
    give(p_cb, evt, nullptr, 0);
    return;
  }
  std::memset(rec, 0, BIP_REC_BUF_SIZE);
  BOOLEAN refuse = FALSE;
  switch (op) {
    case BIP_OP_GET_LIST: {
      auto* r = static_cast<tBIP_LIST_REQ*>(rec);
      static const UINT8 tags[] = {BIP_APH_NB_RET_HDL, BIP_APH_START_OFFSET, BIP_APH_LATEST, 0};
      UINT8* v[3];
      // The values are taken when all three tags are present with the right length; otherwise the
      // three fields stay 0 from the memset.
      if (bip_int_read_app_params(p, tags, v) == 3) {
        r->nb_ret_hdl = bip_be16(v[0]);
        r->start_offset = bip_be16(v[1]);
        r->latest = v[2][0];
      }
      parse_descriptor(p_cb, p, BIP_XO_HDL_DESC, &r->filter, sizeof r->filter);
      break;
    }
    case BIP_OP_GET_PROPS:
    case BIP_OP_GET_THUMB:
      bip_int_read_img_hdl_hdr(p, static_cast<char*>(rec));
      // Marks that the answer will come from a file, so next_get reads the file for the following
      // packets instead of building XML.
      if (op == BIP_OP_GET_THUMB) p_cb->op_sts |= BIP_STS_FILE;
      break;
    case BIP_OP_GET_IMAGE: {
      auto* r = static_cast<tBIP_GET_IMG_IND*>(rec);
      bip_int_read_img_hdl_hdr(p, r->handle);
      // The descriptor lies directly behind the record in the same buffer, so one free releases
      // both and the pointer is valid just as long as the record.
      r->p_desc = reinterpret_cast<tBIP_IMAGE_DESC*>(r + 1);
      parse_descriptor(p_cb, p, BIP_XO_IMG_DESC, r->p_desc, sizeof(tBIP_IMAGE_DESC));
      p_cb->op_sts |= BIP_STS_FILE;
      break;
    }
    case BIP_OP_GET_ATTACH: {
      auto* r = static_cast<tBIP_GET_ATT_IND*>(rec);
      bip_int_read_img_hdl_hdr(p, r->handle);
      read_name(p, r->att_name, sizeof r->att_name);
      // The name comes from the peer and may be used as a file name by the application, so it is
      // checked before the event.
      refuse = unsafe(r->att_name);
      p_cb->op_sts |= BIP_STS_FILE;
      break;
    }
    case BIP_OP_GET_PARTIAL: {
      auto* r = static_cast<tBIP_PARTIAL_IND*>(rec);
      static const UINT8 tags[] = {BIP_APH_PARTIAL_LEN, BIP_APH_PARTIAL_OFFSET, 0};
      UINT8* v[2];
      if (bip_int_read_app_params(p, tags, v) == 2) {
        r->length = bip_be32(v[0]);
        r->offset = bip_be32(v[1]);
      }
      read_name(p, r->name, sizeof r->name);
      // The same check as for an attachment's name.
      refuse = unsafe(r->name);
      p_cb->op_sts |= BIP_STS_FILE;
      break;
    }
    case BIP_OP_GET_MONITOR: {
      static const UINT8 tags[] = {BIP_APH_STORE_FLAG, 0};
      UINT8* v[1];
      if (bip_int_read_app_params(p, tags, v) == 1) *static_cast<UINT8*>(rec) = v[0][0];
      p_cb->op_sts |= BIP_STS_FILE;
      break;
    }
    default: break;
  }
  if (refuse) {
    refuse_req(p_cb, rec, OBX_GetRsp);
    return;
  }
  // Makes sure the field is empty before the record of a partial Get may be stored in it.
  bip_free(&p_cb->p_xml);
  give(p_cb, evt, rec, 0);
  // p_xml serves here as the owner of the record, and op_cleanup frees it at the end. The second
  // test covers a callback that has ended the operation; the record is then freed at once.
  if (op == BIP_OP_GET_PARTIAL && p_cb->op == op) {
    p_cb->p_xml = rec;  // kept: the bytes delivered are counted in it
  } else {
    GKI_freebuf(rec);
  }
}

// An object could not be built: the user and the peer are told.
void bad_xml(tBIP_SR_CB* p_cb) {
  // Cleans up first, so the user's callback and the peer's next request find no operation running.
  op_cleanup(p_cb);
  error_evt(p_cb, "Bad XML object");
  OBX_GetRsp(p_cb->handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
}

// A complete answer without a file: the packet goes out.
void send_get_rsp(tBIP_SR_CB* p_cb, UINT8 r) {
  BT_HDR* p = p_cb->pkt.p_pkt;
  // Takes the packet out of the block before it is passed on. Otherwise the op_cleanup below would
  // free a packet that now belongs to the OBEX layer.
  p_cb->pkt = tBIP_PKT_REC{};
  OBX_GetRsp(p_cb->handle, r, p);
  // On CONTINUE the operation stays as it is, and the peer's next Get request leads to next_get.
  // With other codes it ends, and only OK is reported as sent.
  if (r != OBX_RSP_CONTINUE) {
    op_cleanup(p_cb);
    if (r == OBX_RSP_OK) give(p_cb, BIP_OBJ_SENT_EVT, nullptr, 0);
  }
}

// A fresh packet for the next Get response; without one the Get is
// answered with an internal error and ends.
BOOLEAN new_get_rsp_pkt(tBIP_SR_CB* p_cb) {
  // Drops a packet left from an earlier step before the field is overwritten.
  bip_free_obx_pkt(&p_cb->pkt);
  p_cb->pkt.p_pkt = OBX_HdrInit(p_cb->handle, BIP_PKT_SIZE);
  if (p_cb->pkt.p_pkt) return TRUE;
  OBX_GetRsp(p_cb->handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
  op_cleanup(p_cb);
  return FALSE;
}

void next_get(tBIP_SR_CB* p_cb) {
  BIP_TRACE_DEBUG("bip_sa_proc_get b_op:x%x, op_sts:x%x", p_cb->op, p_cb->op_sts);
  if (!new_get_rsp_pkt(p_cb)) return;
  if (p_cb->op_sts & BIP_STS_FILE) {
    new_body(p_cb);
    if (p_cb->op == BIP_OP_GET_PARTIAL && p_cb->p_xml) {
      auto* r = static_cast<tBIP_PARTIAL_IND*>(p_cb->p_xml);
      // Limits the read to what was asked for. With length 5000 and 4000 delivered, 1000 bytes are
      // left, and a room of 2000 is cut to 1000. The comparison also keeps the subtraction from
      // wrapping.
      UINT32 left = r->length > r->delivered ? r->length - r->delivered : 0;
      if (left < p_cb->pkt.len) p_cb->pkt.len = UINT16(left);
      BIP_TRACE_DEBUG("len req:%d, so far:%d room:%d", r->length, r->delivered, p_cb->pkt.len);
    }
    call_read(p_cb);
    return;
  }
  // Without a file or a half-built object there is nothing to continue, except for a status
  // request: it is polled, so the user is asked again and no response goes out until the answer
  // comes.
  if (!p_cb->p_xml) {
    bip_free_obx_pkt(&p_cb->pkt);
    if (p_cb->op == BIP_OP_GET_STATUS) {
      give(p_cb, bip_get_op_array[BIP_OP_GET_STATUS - 1].rp_evt, nullptr, 0);
    } else {
      OBX_GetRsp(p_cb->handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
      op_cleanup(p_cb);
    }
    return;
  }
  UINT8 r;
  switch (p_cb->op) {
    // The null record tells the builder to go on from the state in p_xml, which the first call in
    // sa_get_rsp set up.
    case BIP_OP_GET_LIST: r = bip_bld_img_list(p_cb->pkt.p_pkt, &p_cb->p_xml, nullptr); break;
    case BIP_OP_GET_PROPS: r = bip_bld_img_props(p_cb->pkt.p_pkt, &p_cb->p_xml, nullptr); break;
    case BIP_OP_GET_CAPS: r = bip_bld_img_caps(p_cb->pkt.p_pkt, &p_cb->p_xml, nullptr); break;
    default: r = OBX_RSP_FORBIDDEN; break;
  }
  if (r == BIP_RSP_BAD_XML) bad_xml(p_cb);
  else send_get_rsp(p_cb, r);
}

void proc_get(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  if (!p_cb->op) first_get(p_cb, m);
  else if (is_get_op(p_cb->op)) next_get(p_cb);
  else OBX_GetRsp(p_cb->handle, OBX_RSP_BAD_REQUEST, nullptr);  // a Put operation runs
}

void sa_get_rsp(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  UINT8 op = UINT8(m->hdr.layer_specific);
  BIP_TRACE_API("bip_sa_get_rsp op:%x, api:%x, op_sts:%x", p_cb->op, op, p_cb->op_sts);
  // An answer for another operation, or one without a record, is reported to the user and changes
  // nothing, so the right answer can still follow.
  if (op != p_cb->op || !m->p_data) {
    error_evt(p_cb, "Bad Get Op");
    return;
  }
  if (!new_get_rsp_pkt(p_cb)) return;
  BT_HDR* p = p_cb->pkt.p_pkt;
  UINT8 r = OBX_RSP_FORBIDDEN;
  const char* file = nullptr;
  switch (op) {
    case BIP_OP_GET_CAPS: r = bip_bld_img_caps(p, &p_cb->p_xml, static_cast<tBIP_IMAGING_CAPS*>(m->p_data)); break;
    case BIP_OP_GET_LIST: {
      auto* l = static_cast<tBIP_LIST_RSP*>(m->p_data);
      UINT8 nb[2];
      // App parameter values go out in big-endian order, hence the conversion before the triplet
      // is added.
      bip_put_be16(nb, l->nb_ret_hdl);
      bip_add_app_param(p, BIP_APH_NB_RET_HDL, nb, 2);
      bip_bld_img_hdl_desc(p, &l->filter);
      r = bip_bld_img_list(p, &p_cb->p_xml, l);
      break;
    }
    case BIP_OP_GET_PROPS: {
      auto* pr = static_cast<tBIP_IMAGE_PROPS_RSP*>(m->p_data);
      // The object is built only when the user answered OK; other codes go to the peer as they
      // are.
      r = pr->rsp_code == OBX_RSP_OK ? bip_bld_img_props(p, &p_cb->p_xml, &pr->props) : pr->rsp_code;
      break;
    }
    case BIP_OP_GET_IMAGE:
    case BIP_OP_GET_THUMB:
    case BIP_OP_GET_ATTACH:
    case BIP_OP_GET_PARTIAL: {
      auto* f = static_cast<tBIP_FILE_RSP*>(m->p_data);
      // The name comes in a fixed array the user filled, so it is terminated before it is read as
      // a string.
      f->file[BIP_NAME_SIZE - 1] = 0;
      file = f->file;
      r = f->rsp_code;
      break;
    }
    case BIP_OP_GET_MONITOR: {
      auto* mr = static_cast<tBIP_MONITOR_RSP*>(m->p_data);
      // The handle goes into the packet now, ahead of the body that sa_ci_open starts in the same
      // packet.
      bip_int_add_img_hdl_hdr(p, mr->p_handle);
      mr->file[BIP_NAME_SIZE - 1] = 0;
      file = mr->file;
      r = OBX_RSP_OK;
      break;
    }
    case BIP_OP_GET_STATUS: {
      r = *static_cast<UINT8*>(m->p_data);
      // 0 leaves the answer to the engine's own job record: 1 gives CONTINUE, so the peer asks
      // again; 2 gives OK once and resets the record; with no job the answer is a failed
      // precondition. A code other than 0 is sent unchanged.
      if (r == 0) {
        if (bip_cb.sec_job == 1) r = OBX_RSP_CONTINUE;
        else if (bip_cb.sec_job == 2) r = OBX_RSP_OK, bip_cb.sec_job = 0;
        else r = OBX_RSP_PRECONDITION_FAILED;
      }
      BIP_TRACE_DEBUG("rsp_code:x%x, reqd:%d", r, bip_cb.sec_job);
      break;
    }
    default: break;
  }
  BIP_TRACE_DEBUG("rsp_code:x%x, file:%s", r, file ? file : "");
  if (r == BIP_RSP_BAD_XML) {
    bad_xml(p_cb);
    return;
  }
  if (file && file[0]) {
    // No response yet: the packet with its headers waits in the block until the open call-in, and
    // sa_ci_open adds the body. A name that is too long fails in keep_name and becomes an internal
    // error below.
    if (r == OBX_RSP_OK && keep_name(p_cb, file)) {
      p_cb->op_sts |= BIP_STS_CO | BIP_STS_FILE;
      if (bip_cb.p_open) bip_cb.p_open(p_cb->p_name, BIP_OPEN_READ, 0, evt_code(p_cb, BIP_CI_OPEN), p_cb->app_id);
      return;
    }
    bip_free_obx_pkt(&p_cb->pkt);
    op_cleanup(p_cb);
    OBX_GetRsp(p_cb->handle, r == OBX_RSP_OK ? OBX_RSP_INTERNAL_SERVER_ERROR : r, nullptr);
    return;
  }
  // file is set for the file operations alone, so answers built as XML go past this. An empty name
  // with OK becomes "not found"; an error code from the user is kept.
  if (file) {  // a file answer without a file name
    bip_free_obx_pkt(&p_cb->pkt);
    op_cleanup(p_cb);
    OBX_GetRsp(p_cb->handle, r == OBX_RSP_OK ? OBX_RSP_NOT_FOUND : r, nullptr);
    return;
  }
  send_get_rsp(p_cb, r);
}

// ---- Put ----

void first_put(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  BT_HDR* p = m->p_pkt;
  const tBIP_OP_ROW* row = nullptr;
  UINT8 op = op_of_type(p, TRUE);
  // Image and deletion have the same type, and the lookup finds the image row. The kind of Put
  // packet tells them apart, and this has to come before the row is fetched so that the delete
  // function is checked.
  if (op == BIP_OP_PUT_IMAGE && m->param.put.type == OBX_PT_DELETE) op = BIP_OP_DELETE;
  if (op) row = bip_op_row(op);
  UINT32 fn = row ? row->function : 0;
  BIP_TRACE_DEBUG("b_op:x%x, fns:x%x, fn:x%x", op, p_cb->functions, fn);
  if (!(fn & p_cb->functions)) {
    p_cb->op = 0;
    OBX_PutRsp(p_cb->handle, row ? OBX_RSP_FORBIDDEN : OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  p_cb->op = op;
  p_cb->op_sts = 0;
  UINT8 evt = sr_event(p_cb, row);
  void* rec = GKI_getbuf(BIP_REC_BUF_SIZE);
  BOOLEAN refuse = FALSE;
  // Declared outside the switch because the display record points to it, and the event is given
  // after the switch.
  char hdl[BIP_HANDLE_SIZE] = {};
  // Unlike a Get, a Put goes on without a record: its flags are still set, and the event is given
  // with null data.
  if (rec) std::memset(rec, 0, BIP_REC_BUF_SIZE);
  switch (op) {
    case BIP_OP_PUT_IMAGE:
      p_cb->op_sts |= BIP_STS_FILE;
      if (!rec) break;
      {
        auto* r = static_cast<tBIP_PUT_IMG_IND*>(rec);
        read_name(p, r->name, sizeof r->name);
        refuse = unsafe(r->name);
        parse_descriptor(p_cb, p, BIP_XO_IMG_DESC, &r->desc, sizeof r->desc);
      }
      break;
    case BIP_OP_PUT_THUMB:
      p_cb->op_sts |= BIP_STS_FILE;
      if (rec) bip_int_read_img_hdl_hdr(p, static_cast<char*>(rec));
      break;
    case BIP_OP_PUT_ATTACH:
      p_cb->op_sts |= BIP_STS_FILE;
      if (!rec) break;
      {
        auto* r = static_cast<tBIP_PUT_ATT_IND*>(rec);
        bip_int_read_img_hdl_hdr(p, r->handle);
        parse_descriptor(p_cb, p, BIP_XO_ATT_DESC, &r->desc, sizeof r->desc);
        // The file name of an attachment comes from its descriptor, so the check follows the
        // parse.
        refuse = unsafe(r->desc.name);
      }
      break;
    case BIP_OP_REMOTE_DISP:
      if (!rec) break;
      {
        auto* r = static_cast<tBIP_RDISP_REQ*>(rec);
        static const UINT8 tags[] = {BIP_APH_REMOTE_DISP, 0};
        UINT8* v[1];
        if (bip_int_read_app_params(p, tags, v) == 1) r->disp_op = v[0][0];
        bip_int_read_img_hdl_hdr(p, hdl);
        r->p_handle = hdl;
      }
      break;
    case BIP_OP_DELETE:
      if (rec) bip_int_read_img_hdl_hdr(p, static_cast<char*>(rec));
      break;
    case BIP_OP_START_PRINT:
    case BIP_OP_START_ARCHIVE:
      if (op == BIP_OP_START_PRINT) p_cb->op_sts |= BIP_STS_FILE;
      // The job counts as running from here; sa_get_rsp answers status polls from this value, and
      // sa_close_compl looks at it when the responder closes.
      bip_cb.sec_job = 1;
      if (rec) {
        static const UINT8 tags[] = {BIP_APH_SERVICE_ID, 0};
        UINT8* v[1];
        if (bip_int_read_app_params(p, tags, v) == 1) std::memcpy(rec, v[0], BIP_SERVICE_ID_SIZE);
      }
      break;
    default: break;
  }
  // refuse is set just where a record exists, so refuse_req gets a buffer it can free. The packet
  // has not been taken over yet, so it is released with the message.
  if (refuse) {
    refuse_req(p_cb, rec, OBX_PutRsp);
    return;
  }
  // Remembered because the first packet can also be the last, while its data is written only after
  // the user has named a file.
  if (m->param.put.final) p_cb->op_sts |= BIP_SR_FINAL;
  if (p_cb->op_sts & BIP_STS_FILE) {
    p_cb->pkt.p_pkt = m->p_pkt;  // kept for its body
    // Moves the ownership: without this the state machine would free the packet after the action
    // and leave the block with a dangling pointer.
    m->p_pkt = nullptr;
  }
  give(p_cb, evt, rec, 0);
  if (rec) GKI_freebuf(rec);
}

void next_put(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  // A following packet is taken when it has one body and the file is open. One arriving before the
  // open call-in has come is therefore refused.
  if (num_bodies(m->p_pkt) != 1 || p_cb->fd == -1) {
    OBX_PutRsp(p_cb->handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  if (m->param.put.final) p_cb->op_sts |= BIP_SR_FINAL;
  bip_free_obx_pkt(&p_cb->pkt);
  p_cb->pkt.p_pkt = m->p_pkt;
  m->p_pkt = nullptr;
  // The peer gets its CONTINUE from sa_ci_write, not here, so a slow file system holds the peer
  // back and one packet at a time is kept.
  call_write(p_cb);
}

void proc_put(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  BIP_TRACE_DEBUG("bip_sa_proc_put b_op:x%x, op_sts:x%x", p_cb->op, p_cb->op_sts);
  if (!p_cb->op) first_put(p_cb, m);
  else if (!is_get_op(p_cb->op) && p_cb->op != BIP_OP_ABORTED) next_put(p_cb, m);
  else OBX_PutRsp(p_cb->handle, OBX_RSP_BAD_REQUEST, nullptr);  // a Get operation runs
}

void sa_put_rsp(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  UINT8 op = UINT8(m->hdr.layer_specific);
  BIP_TRACE_API("bip_sa_put_rsp op:%x, api:%x, op_sts:%x", p_cb->op, op, p_cb->op_sts);
  // Step one of a user's answer to a Put: where the data shall go. The result code follows as a
  // second call, after BIP_OBJ_STORED_EVT.
  if (op == BIP_OP_FILE_NAME && p_cb->op && !is_get_op(p_cb->op)) {
    if (p_cb->op_sts & BIP_STS_FILE) {
      // Fails on a missing, empty or overlong name and when no memory is left. The name is copied
      // because the message does not last until the open call-in.
      if (!keep_name(p_cb, static_cast<const char*>(m->p_data))) {
        op_cleanup(p_cb);
        error_evt(p_cb, "Can not open the file");
        OBX_PutRsp(p_cb->handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
        return;
      }
      p_cb->op_sts |= BIP_STS_CO;
      if (bip_cb.p_open) bip_cb.p_open(p_cb->p_name, BIP_OPEN_CREATE, 0, evt_code(p_cb, BIP_CI_OPEN), p_cb->app_id);
      return;
    }
    // The operation stores no data, so the name is not used. The transfer goes on, or the user is
    // asked for the result if the last packet has been seen.
    bip_free_obx_pkt(&p_cb->pkt);
    if (p_cb->op_sts & BIP_SR_FINAL) object_stored(p_cb);
    else OBX_PutRsp(p_cb->handle, OBX_RSP_CONTINUE, nullptr);
    return;
  }
  if (op != p_cb->op || !m->p_data) {
    error_evt(p_cb, "Bad Put Op");
    return;
  }
  bip_free_obx_pkt(&p_cb->pkt);
  BT_HDR* p = nullptr;
  UINT8 code;
  if (op == BIP_OP_PUT_IMAGE || op == BIP_OP_REMOTE_DISP) {
    auto* r = static_cast<tBIP_PUT_IMG_RSP*>(m->p_data);
    // Terminates the user's handle before it is converted to Unicode.
    r->handle[BIP_HANDLE_SIZE - 1] = 0;
    code = r->rsp_code;
    p = OBX_HdrInit(p_cb->handle, BIP_PKT_SIZE);
    // These two operations report the handle of the image back to the peer; the others answer with
    // a bare code.
    if (p) bip_int_add_img_hdl_hdr(p, r->handle);
  } else {
    code = *static_cast<UINT8*>(m->p_data);
  }
  // Done before the response, so the peer's next request meets a block without an operation.
  op_cleanup(p_cb);
  OBX_PutRsp(p_cb->handle, code, p);
}

// ---- call-ins ----

void sa_ci_open(tBIP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBIP_CI_EVT ci = bip_read_ci(p_msg);
  BIP_TRACE_DEBUG("bip_sa_ci_open b_op:x%x, fd:%d", p_cb->op, ci.fd);
  // The operation has ended while the file was being opened. The descriptor is not stored in the
  // block, so it is closed here or it would leak.
  if (!p_cb->op) {
    INT32 fd = ci.fd;
    bip_close_fd(&fd, p_cb->app_id);
    return;
  }
  // Stored before the abort test, so that op_cleanup closes a file that was opened after the peer
  // gave up.
  p_cb->fd = ci.fd;
  if (p_cb->op == BIP_OP_ABORTED) {
    op_cleanup(p_cb);
    return;
  }
  if (ci.fd == -1) {
    // The peer is answered too, so its request does not hang.
    BIP_TRACE_ERROR("Can not open the file.");
    BOOLEAN get = is_get_op(p_cb->op);
    op_cleanup(p_cb);
    error_evt(p_cb, "Can not open the file");
    if (get) OBX_GetRsp(p_cb->handle, OBX_RSP_NOT_FOUND, nullptr);
    else OBX_PutRsp(p_cb->handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  if (!is_get_op(p_cb->op)) {
    UINT8 n = num_bodies(p_cb->pkt.p_pkt);
    // Writes the body of the first packet, which first_put kept for this moment.
    if (n == 1) {
      call_write(p_cb);
    } else if (n == 0) {
      bip_free_obx_pkt(&p_cb->pkt);
      // The first packet had headers but no body. If it was also the last, the file stays empty
      // and counts as stored.
      if (p_cb->op_sts & BIP_SR_FINAL) object_stored(p_cb);
      else OBX_PutRsp(p_cb->handle, OBX_RSP_CONTINUE, nullptr);
    } else {
      op_cleanup(p_cb);
      OBX_PutRsp(p_cb->handle, OBX_RSP_FORBIDDEN, nullptr);
    }
    return;
  }
  BT_HDR* p = p_cb->pkt.p_pkt;
  UINT32 limit = 0xFFFF;
  // 0xFFFFFFFF stands for an unknown size, and then no Length header is sent.
  if (p_cb->op == BIP_OP_GET_IMAGE && ci.size != 0xFFFFFFFFu) OBX_AddLengthHdr(p, ci.size);
  if (p_cb->op == BIP_OP_GET_PARTIAL && p_cb->p_xml) {
    auto* r = static_cast<tBIP_PARTIAL_IND*>(p_cb->p_xml);
    UINT32 len = r->length;
    UINT8 end = 0;
    if (ci.size != 0xFFFFFFFFu) {
      if (r->offset < ci.size) {
        // A part reaching the end of the file is shortened and flagged. Size 1000, offset 900,
        // length 200: 100 bytes are left, so len is 100 and end is 1. With offset 100, 900 are
        // left, len stays 200 and end stays 0.
        if (ci.size - r->offset <= r->length) len = ci.size - r->offset, end = 1;
      } else {
        end = 1;
        len = 0;  // nothing lies at or beyond the end
      }
    }
    BIP_TRACE_DEBUG("file_size:%d, offset:%d, len:%d", ci.size, r->offset, len);
    // The shortened length replaces the requested one, because sa_ci_read and next_get count the
    // delivered bytes against it.
    r->length = len;
    OBX_AddLengthHdr(p, len);
    UINT8 total[4];
    bip_put_be32(total, UINT32(ci.size));
    tOBX_TRIPLET t[2] = {{BIP_APH_TOTAL_SIZE, 4, total}, {BIP_APH_END_FLAG, 1, &end}};
    OBX_AddAppParamHdr(p, t, 2);
    // A fresh file stands at 0, so a seek is needed just for other offsets.
    if (r->offset && bip_cb.p_seek) bip_cb.p_seek(p_cb->fd, INT32(r->offset), 0, p_cb->app_id);
    limit = len;
  }
  new_body(p_cb);
  // The cast cannot cut the value, since limit is below the 16-bit room here.
  if (limit < p_cb->pkt.len) p_cb->pkt.len = UINT16(limit);
  // Without this branch a read of 0 bytes would go to the file system just to find the end.
  if (p_cb->op == BIP_OP_GET_PARTIAL && limit == 0) {
    // Nothing to read: the object is complete.
    OBX_AddBodyEnd(p, p_cb->pkt.p_start, 0, TRUE);
    send_get_rsp(p_cb, OBX_RSP_OK);
    return;
  }
  call_read(p_cb);
}

void sa_ci_read(tBIP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBIP_CI_EVT ci = bip_read_ci(p_msg);
  BIP_TRACE_DEBUG("bip_sa_ci_read b_op:x%x read sts:%d", p_cb->op, ci.status);
  // A read that finishes after its operation has ended is dropped. An aborted one is completed
  // here, as proc_abort left it waiting for this call-in.
  if (!p_cb->op || !is_get_op(p_cb->op)) {
    if (p_cb->op == BIP_OP_ABORTED) op_cleanup(p_cb);
    return;
  }
  BT_HDR* p = p_cb->pkt.p_pkt;
  // The reported count is capped by the number of bytes asked for, so the body cannot be closed
  // beyond its reserved room.
  UINT16 n = UINT16(ci.size <= p_cb->pkt.len ? ci.size : p_cb->pkt.len);
  UINT8 r;
  if (ci.status == BIP_CI_OK || ci.status == BIP_CI_EOF) {
    BOOLEAN end = ci.status == BIP_CI_EOF;
    if (p_cb->op == BIP_OP_GET_PARTIAL && p_cb->p_xml) {
      auto* ind = static_cast<tBIP_PARTIAL_IND*>(p_cb->p_xml);
      ind->delivered += n;
      BIP_TRACE_DEBUG("len req:%d, so far:%d read:%d", ind->length, ind->delivered, n);
      // Ends the object at the requested length even if the file goes on. Length 5000 with a room
      // of 2000 is read as 2000, 2000 and 1000; the third read brings delivered to 5000 and sets
      // end.
      if (ind->delivered >= ind->length) end = TRUE;
    }
    OBX_AddBodyEnd(p, p_cb->pkt.p_start, n, end);
    // CONTINUE makes the peer send its next Get, and next_get starts the next read.
    r = end ? OBX_RSP_OK : OBX_RSP_CONTINUE;
  } else {
    bip_free_obx_pkt(&p_cb->pkt);
    op_cleanup(p_cb);
    OBX_GetRsp(p_cb->handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  send_get_rsp(p_cb, r);
}

void sa_ci_write(tBIP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBIP_CI_EVT ci = bip_read_ci(p_msg);
  BIP_TRACE_DEBUG("bip_sa_ci_write b_op:x%x", p_cb->op);
  // The file system is done with the body, so the packet can go, whatever became of the operation.
  bip_free_obx_pkt(&p_cb->pkt);
  if (!p_cb->op) return;
  if (p_cb->op == BIP_OP_ABORTED) {
    op_cleanup(p_cb);
    return;
  }
  if (ci.status != BIP_CI_OK) {
    // Disk full or an I/O error: the object is not stored.
    BIP_TRACE_ERROR("write failed: %d", ci.status);
    op_cleanup(p_cb);
    error_evt(p_cb, "Can not write the file");
    OBX_PutRsp(p_cb->handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  // Asks for the next packet now that this one is on file; after the last one the user is asked
  // for the result.
  if (!(p_cb->op_sts & BIP_SR_FINAL)) OBX_PutRsp(p_cb->handle, OBX_RSP_CONTINUE, nullptr);
  else object_stored(p_cb);
}

void sa_obx_evt(tBIP_SR_CB* p_cb, tBIP_MSG* m) {
  switch (m->obx_event) {
    case OBX_DISCONNECT_REQ_EVT:
      // Answers the request but keeps the state; the close event that follows moves the block on.
      OBX_DisconnectRsp(p_cb->handle, OBX_RSP_OK, nullptr);
      op_cleanup(p_cb);
      break;
    case OBX_SETPATH_REQ_EVT:
      // The imaging server has no folders: the request is refused and the
      // session stays.
      OBX_SetPathRsp(p_cb->handle, OBX_RSP_NOT_IMPLEMENTED, nullptr);
      break;
    case OBX_PUT_REQ_EVT: proc_put(p_cb, m); break;
    case OBX_GET_REQ_EVT: proc_get(p_cb, m); break;
    case OBX_ABORT_REQ_EVT: proc_abort(p_cb); break;
    case OBX_TIMEOUT_EVT: give(p_cb, BIP_TIMEOUT_EVT, nullptr, 0); break;
    default: break;
  }
}

// ---- start ----

void start_result(tBIP_SR_CB* p_cb, tBIP_CBACK* cback, UINT8 type, UINT8 status) {
  // The callback gets the address of a local copy, valid during the call. Status 0 means started,
  // 1 failed; the start functions report 2 themselves when the block is already in use.
  UINT8 t = type;
  if (cback) cback(BIP_START_EVT, &t, status);
  (void)p_cb;
}

}  // namespace

const char* bip_ss_state_name(UINT8 state) {
  return state < sizeof kStateNames / sizeof kStateNames[0] ? kStateNames[state] : "UNKNOWN BIP S STATE!";
}

// Returns how many targets the features r amount to, or 0 when functions f, capabilities c and
// features do not fit together. It adds up the functions that the chosen features allow and checks
// f against the sum at the end.
UINT8 bip_validate_features(UINT32 f, UINT8 c, UINT16 r) {
  UINT32 allowed = 0;
  UINT8 count = 0;
  if (r & 0xF) {
    UINT16 push = r & 0xF;
    // At most one push variant may be set. The AND with push - 1 is 0 for a single bit: 4 & 3 = 0,
    // while 6 & 5 = 4 is refused. The two lowest functions are required with it.
    if ((push & (push - 1)) || (f & 0x3) != 0x3) {
      BIP_TRACE_ERROR("failed validating push");
      return 0;
    }
    allowed = 0xF;
    ++count;
    BIP_TRACE_EVENT("using push target");
  }
  struct Check {
    // need holds the functions a feature cannot do without, adds those it permits. For remote
    // display 0x33 is required, and 0x3B also lets function bit 0x8 through.
    UINT16 ft;
    UINT32 need;
    UINT32 adds;
    const char* text;
  };
  static const Check checks[] = {
      {BIP_FT_PULL, 0x1E1, 0x7E1, "failed validating pull"},
      {BIP_FT_ADV_PRINT, 0x10801, 0x10801, "failed validating advanced image print"},
      {BIP_FT_AUTO_ARCHIVE, 0x12000, 0x12000, "failed validating automatic archive"},
      {BIP_FT_REMOTE_CAMERA, 0x41C0, 0x41C0, "failed validating remote camera"},
      {BIP_FT_REMOTE_DISPLAY, 0x33, 0x3B, "failed validating remote display"},
  };
  for (const Check& k : checks) {
    if (!(r & k.ft)) continue;
    if ((f & k.need) != k.need) {
      BIP_TRACE_ERROR("%s", k.text);
      return 0;
    }
    allowed |= k.adds;
    ++count;
  }
  // Refuses functions that no chosen feature covers. With a push feature alone allowed is 0xF, so
  // f = 0x13 leaves 0x10 and fails. Feature bits above 0x1FF are refused too.
  if ((f & ~allowed) || (r & ~0x1FFu)) {
    BIP_TRACE_ERROR("failed validating supported functions");
    return 0;
  }
  BOOLEAN ok = TRUE;
  // A capability claimed for the device has to be backed by a matching feature; printing needs
  // both a push variant and advanced printing.
  if ((c & BIP_CAP_GENERIC) && !(r & 0x1F)) ok = FALSE;
  if ((c & BIP_CAP_CAPTURING) && !(r & BIP_FT_REMOTE_CAMERA)) ok = FALSE;
  if ((c & BIP_CAP_PRINTING) && (!(r & 0xF) || !(r & BIP_FT_ADV_PRINT))) ok = FALSE;
  if ((c & BIP_CAP_DISPLAYING) && !(r & BIP_FT_REMOTE_DISPLAY)) ok = FALSE;
  if (!ok) {
    BIP_TRACE_ERROR("failed validating capabilities:x%x, features:x%x", c, r);
    return 0;
  }
  return count;
}

namespace {

// The OBEX server of a responder or a secondary service on its channel:
// its handle, 0 when it did not start.
tOBX_HANDLE start_obx_server(UINT8 scn, BOOLEAN authenticate) {
  // Any target reaches this layer, which checks it.
  static const tOBX_TARGET any_target{};
  tOBX_StartParams sp{};
  sp.p_target = &any_target;
  sp.p_cback = bip_obx_sr_cback;
  sp.mtu = OBX_MAX_MTU;
  sp.scn = scn;
  sp.authenticate = authenticate;
  // The block holds the data of one operation and one session, so the server must not accept a
  // second one.
  sp.max_sessions = 1;
  tOBX_HANDLE h = 0;
  return OBX_StartServer(&sp, &h) == OBX_RESULT_OK ? h : tOBX_HANDLE(0);
}

}  // namespace

void bip_rp_start(tBIP_SR_CB* p_cb, BT_HDR* p_msg) {
  auto* s = static_cast<tBIP_RP_START*>(as_msg(p_msg)->p_data);
  BIP_TRACE_API("bip_rp_start state:%d", p_cb->state);
  if (!s) return;
  // A running block is left untouched; the callback used is the one from the new start record, not
  // the stored one.
  if (p_cb->state != SS_NULL) {
    if (s->p_cback) s->p_cback(BIP_START_EVT, nullptr, 2);
    return;
  }
  // Checked before something is registered, so a refused start has nothing to undo.
  UINT8 n = bip_validate_features(s->functions, s->capabilities, s->features);
  BIP_TRACE_DEBUG("num_targets: %d", n);
  if (!n) {
    BIP_TRACE_ERROR("failed validating features/functions/capabilities!!");
    start_result(p_cb, s->p_cback, BIP_TYPE_RP, 1);
    return;
  }
  s->service_name[sizeof s->service_name - 1] = 0;
  const UINT16 cls = 0x111B;
  UINT32 sdp = 0;
  // From here on the record exists, and the failure paths below delete it. The block itself is
  // filled in last, so a failed start leaves it in SS_NULL and can be repeated.
  if (GOEP_Register(s->service_name, &sdp, s->scn, 1, &cls, 0x111A, 0x0100) != GOEP_SUCCESS) {
    BIP_TRACE_ERROR("GOEP_Register failed!!");
    start_result(p_cb, s->p_cback, BIP_TYPE_RP, 1);
    return;
  }
  UINT8 fns[4], fts[2];
  // Attribute values are handed over as bytes in big-endian order, so the two integers are
  // converted first.
  bip_put_be32(fns, s->functions);
  bip_put_be16(fts, s->features);
  BOOLEAN ok = SDP_AddAttribute(sdp, 0x0313, UINT_DESC_TYPE, 8, s->capacity) &&
               SDP_AddAttribute(sdp, 0x0310, UINT_DESC_TYPE, 1, &s->capabilities) &&
               SDP_AddAttribute(sdp, 0x0312, UINT_DESC_TYPE, 4, fns) && SDP_AddAttribute(sdp, 0x0311, UINT_DESC_TYPE, 2, fts);
  if (!ok) {
    BIP_TRACE_DEBUG("registering SDP failed!!");
    SDP_DeleteRecord(sdp);
    start_result(p_cb, s->p_cback, BIP_TYPE_RP, 1);
    return;
  }
  tOBX_HANDLE h = start_obx_server(s->scn, s->authenticate ? TRUE : FALSE);
  if (h == 0) {
    BIP_TRACE_DEBUG("start OBX server failed!!");
    SDP_DeleteRecord(sdp);
    start_result(p_cb, s->p_cback, BIP_TYPE_RP, 1);
    return;
  }
  GOEP_SetSecurityLevel(FALSE, nullptr, 35, s->sec_level, s->scn);
  tGAP_COD cod = s->cod;
  GAP_SetDeviceClass(&cod, s->cod_cmd);
  tGAP_COD obj{0x1000, 0, 0};
  GAP_SetDeviceClass(&obj, GAP_SET_COD_SERVICE_CLASS);
  // The full offer is kept apart from p_cb->functions, because verify_target derives a new subset
  // from it at each connection.
  bip_cb.rp_functions = s->functions;
  bip_cb.rp_features = s->features;
  p_cb->p_cback = s->p_cback;
  p_cb->app_id = s->app_id;
  p_cb->sdp_handle = sdp;
  // Both start out equal. OBEX events later change handle to that of the session, while srv_handle
  // stays for matching events and for stopping the server.
  p_cb->srv_handle = p_cb->handle = h;
  // No service until a peer's target has been matched; block_functions and first_get then allow
  // nothing.
  p_cb->service = 0;
  p_cb->functions = 0;
  p_cb->type = BIP_TYPE_RP;
  p_cb->fd = -1;
  p_cb->state = SS_LISTEN;
  start_result(p_cb, s->p_cback, BIP_TYPE_RP, 0);
}

void bip_is_start(tBIP_SR_CB* p_cb, BT_HDR* p_msg) {
  auto* s = static_cast<tBIP_IS_START*>(as_msg(p_msg)->p_data);
  if (!s) return;
  BIP_TRACE_API("bip_is_start state:%d, fns:x%x", p_cb->state, s->functions);
  if (p_cb->state != SS_NULL) {
    if (s->p_cback) s->p_cback(BIP_START_EVT, nullptr, 2);
    return;
  }
  UINT32 fns;
  UINT16 cls;
  // The start record fixes the service here, as verify_target does not run for this role.
  // Functions the service does not know are masked out instead of failing the start: 0x1001 for
  // referenced objects becomes 0x1000.
  if (s->service == BIP_SERVICE_REF_OBJECTS) {
    fns = s->functions & 0x1000;
    cls = 0x111D;
  } else if (s->service == BIP_SERVICE_ARCH_OBJECTS) {
    fns = s->functions & 0x7E1;
    cls = 0x111C;
  } else {
    BIP_TRACE_ERROR("not a valid secondary service:%d!", s->service);
    start_result(p_cb, s->p_cback, 0, 1);
    return;
  }
  BIP_TRACE_DEBUG("scn:%d, fns:x%x, serv_class:x%x", s->scn, fns, cls);
  s->service_name[sizeof s->service_name - 1] = 0;
  UINT32 sdp = 0;
  if (GOEP_Register(s->service_name, &sdp, s->scn, 1, &cls, 0x111A, 0x0100) != GOEP_SUCCESS) {
    BIP_TRACE_ERROR("GOEP_Register failed!!");
    start_result(p_cb, s->p_cback, 0, 1);
    return;
  }
  UINT8 be[4];
  bip_put_be32(be, fns);
  // The service id goes into the record, so that a peer can tell this instance from others of the
  // same class.
  if (!SDP_AddAttribute(sdp, ATTR_ID_SERVICE_ID, UUID_DESC_TYPE, 16, s->service_id) ||
      !SDP_AddAttribute(sdp, 0x0312, UINT_DESC_TYPE, 4, be)) {
    BIP_TRACE_ERROR("registering SDP failed!!");
    SDP_DeleteRecord(sdp);
    start_result(p_cb, s->p_cback, 0, 1);
    return;
  }
  tOBX_HANDLE h = start_obx_server(s->scn, FALSE);
  if (h == 0) {
    BIP_TRACE_ERROR("start OBX server failed!!");
    SDP_DeleteRecord(sdp);
    start_result(p_cb, s->p_cback, 0, 1);
    return;
  }
  GOEP_SetSecurityLevel(FALSE, nullptr, 36, s->sec_level, s->scn);
  p_cb->service = s->service;
  p_cb->app_id = s->app_id;
  p_cb->p_cback = s->p_cback;
  p_cb->type = BIP_TYPE_IS;
  // Already masked, and valid for as long as the service runs; sa_close_compl does not clear it
  // for this role.
  p_cb->functions = fns;
  p_cb->sdp_handle = sdp;
  p_cb->srv_handle = p_cb->handle = h;
  p_cb->fd = -1;
  p_cb->state = SS_LISTEN;
  start_result(p_cb, s->p_cback, BIP_TYPE_IS, 0);
}

void bip_obx_sr_cback(tOBX_HANDLE handle, tOBX_EVENT event, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  BIP_TRACE_EVENT("bip_obx_sr_cback handle:%d, event: %d", handle, event);
  UINT8 role;
  // The low byte is compared because a session's handle differs from the server's in the upper
  // bits. The state test keeps a stopped block, whose srv_handle is 0, from claiming an event.
  if (bip_cb.rp.state && (handle & 0xFF) == (bip_cb.rp.srv_handle & 0xFF)) role = BIP_ROLE_RP;
  else if (bip_cb.is.state && (handle & 0xFF) == (bip_cb.is.srv_handle & 0xFF)) role = BIP_ROLE_IS;
  else role = 0xFF;
  // Posts the event instead of handling it here, so the block is changed in the stack task alone.
  // With role 0xFF the packet is freed and the event dropped.
  bip_post_obx(role, bip_obx_cmd(event, OBX_CONNECT_REQ_EVT), handle, event, 0, param, p_pkt);
}

void bip_sr_sm_execute(tBIP_SR_CB* p_cb, UINT16 event, BT_HDR* p_msg) {
  UINT8 cmd = UINT8(event & 0x1F);
  // For file-system call-ins this view is not valid, as their data has another layout. Their
  // handlers get p_msg and use bip_read_ci.
  tBIP_MSG* m = p_msg ? as_msg(p_msg) : nullptr;
  BOOLEAN obx = cmd >= BIP_OBX_CONN && cmd <= BIP_OBX_EVT;
  BIP_TRACE_EVENT("bip_sr_sm_execute handle:%d, event: 0x%x.%s, state: %s", p_cb->type, event, bip_sm_evt_name(cmd),
                  bip_ss_state_name(p_cb->state));
  if (p_cb->state == SS_NULL) {
    // The block was stopped while the event was in the queue. Its packet has no other owner, so it
    // is freed before the event is dropped.
    if (obx && m && m->p_pkt) GKI_freebuf(m->p_pkt), m->p_pkt = nullptr;
    return;
  }
  // Responses have to go to the session the event came from, so its handle replaces the server's.
  if (obx && m) p_cb->handle = m->handle;
  // Cleared before the action runs: sa_close and proc_abort test this flag, and the action may set
  // it again with a new call-out.
  if (cmd >= BIP_CI_OPEN && cmd <= BIP_CI_WRITE) p_cb->op_sts &= UINT8(~BIP_STS_CO);
  // The state the event arrived in, kept for the trace at the end, since actions change
  // p_cb->state.
  UINT8 st = p_cb->state;
  switch (st) {
    case SS_LISTEN:
      // The new state is set before the action here and below, because an action may call the user
      // or run the state machine again.
      if (cmd == BIP_OBX_CONN) p_cb->state = SS_CONN, sa_connect(p_cb, m);
      else if (cmd == BIP_OBX_PSWD) p_cb->state = SS_W4_CONN, sa_pswd_evt(p_cb, m);
      else if (cmd == BIP_OBX_CLOSE) sa_close(p_cb);
      else if (cmd == BIP_API_STOP) sa_disable(p_cb);
      break;
    case SS_W4_CONN:
      // The password was accepted, so the connection is reported without another ConnectRsp from
      // this layer.
      if (cmd == BIP_OBX_CONN) p_cb->state = SS_CONN, sa_conn_auth(p_cb, m);
      // A wrong answer is challenged again: the application is asked anew.
      else if (cmd == BIP_OBX_PSWD) sa_pswd_evt(p_cb, m);
      else if (cmd == BIP_OBX_CLOSE) p_cb->state = SS_LISTEN, sa_close(p_cb);
      else if (cmd == BIP_API_STOP) sa_disable(p_cb);
      else if (cmd == BIP_API_AUTH && m) sa_pswd_rsp(p_cb, m);
      break;
    case SS_CONN:
      switch (cmd) {
        case BIP_CI_OPEN: sa_ci_open(p_cb, p_msg); break;
        case BIP_CI_READ: sa_ci_read(p_cb, p_msg); break;
        case BIP_CI_WRITE: sa_ci_write(p_cb, p_msg); break;
        // SS_CLOSING has to be set first: sa_close may run BIP_CLOSE_CMPL at once, and that
        // command is handled in this state alone. The nested run then leaves the block in
        // SS_LISTEN.
        case BIP_OBX_CLOSE: p_cb->state = SS_CLOSING, sa_close(p_cb); break;
        case BIP_OBX_EVT: sa_obx_evt(p_cb, m); break;
        case BIP_API_STOP: p_cb->state = SS_CLOSING, sa_stop(p_cb, m); break;
        case BIP_API_GET: sa_get_rsp(p_cb, m); break;
        case BIP_API_PUT: sa_put_rsp(p_cb, m); break;
        default: break;
      }
      break;
    case SS_CLOSING:
      // The file was opened after the connection went down. Its descriptor has not reached the
      // block, so op_cleanup would miss it and it is closed here.
      if (cmd == BIP_CI_OPEN) {
        p_cb->state = SS_LISTEN;
        tBIP_CI_EVT ci = bip_read_ci(p_msg);
        INT32 fd = ci.fd;
        bip_close_fd(&fd, p_cb->app_id);
        sa_close_compl(p_cb);
      } else if (cmd == BIP_CI_READ || cmd == BIP_CI_WRITE || cmd == BIP_CLOSE_CMPL) {
        p_cb->state = SS_LISTEN;
        sa_close_compl(p_cb);
      } else if (cmd == BIP_OBX_CLOSE) {
        // The peer's close arrives after the user's own stop. It completes now, or with the
        // pending call-in.
        sa_close(p_cb);
      }
      break;
    default: break;
  }
  BIP_TRACE_EVENT("new state: %s, action: %d, event_ind:%d", bip_ss_state_name(p_cb->state), cmd, st);
  // Frees the packet unless the action took it over; first_put and next_put show that by setting
  // m->p_pkt to null.
  if (obx && m && m->p_pkt) {
    GKI_freebuf(m->p_pkt);
    m->p_pkt = nullptr;
  }
}
