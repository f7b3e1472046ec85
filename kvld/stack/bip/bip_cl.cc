// The imaging engine's client roles: the initiator (IP) and the
// responder's secondary client (RS): their start, the service search,
// the connection with its target, the state machine, the requests of each
// operation and the handling of their responses, with object bodies
// flowing through the file-system call-outs.
#include <cstring>

#include "platform/gki/gki.h"
#include "stack/bip/bip_int.h"
#include "stack/goep/goep_api.h"

namespace {

// Drives one OBEX imaging connection per client role, each held in its own control block and moved
// by bip_cl_sm_execute. A start leads through a service search, or a given channel, to the OBEX
// connect, after which operations run. File data alternates with OBEX traffic: a Put reads the
// file into a packet before sending it, a Get writes each body before asking for the next part.
// Bits in op_sts record whether a call-out or a request is outstanding; an abort waits for both, a
// close for the call-out. Both roles share one search database, so one search runs at a time.
#define CS_NULL 0
#define CS_IDLE 1
#define CS_W4_CONN 2
#define CS_CONN 3
#define CS_CLOSING 4

const char* const kStateNames[] = {"CS_NULL", "CS_IDLE", "CS_W4_CONN", "CS_CONN", "CS_CLOSING"};

UINT16 evt_code(tBIP_CL_CB* p_cb, UINT8 cmd) { return bip_evt_code(p_cb, cmd); }
tBIP_MSG* as_msg(BT_HDR* p) { return bip_as_msg(p); }

void give(tBIP_CL_CB* p_cb, UINT8 event, void* p_data, UINT8 status) { bip_give(p_cb, event, p_data, status); }
void error_evt(tBIP_CL_CB* p_cb, const char* text, UINT8 status) {
  give(p_cb, BIP_API_ERR_EVT, const_cast<char*>(text), status);
}
// Feeds a command to the state machine at once, nested inside the action that calls it, without
// going through the task's queue. The message lives on this stack, so p_data need only last for
// the call. The block may have been reset by the time it returns, so callers do nothing more with
// it.
void run(tBIP_CL_CB* p_cb, UINT8 cmd, void* p_data = nullptr) {
  tBIP_MSG m{};
  m.hdr.event = evt_code(p_cb, cmd);
  m.p_data = p_data;
  bip_cl_sm_execute(p_cb, m.hdr.event, &m.hdr);
}

// Zero, meaning no operation, is not a Get either, so callers that treat the rest as Puts test op
// for zero first.
BOOLEAN is_get_op(UINT8 op) { return op >= 1 && op <= BIP_NUM_GET_OPS; }

// The functions the peer offers, cut down to what this role may use with the connected service.
// The range check guards the table index, as service is 0 until a search or connection begins; the
// result 0 then refuses every function.
UINT32 allowed_functions(tBIP_CL_CB* p_cb) {
  if (p_cb->service < 1 || p_cb->service > BIP_NUM_SERVICES) return 0;
  return p_cb->functions &
         (p_cb->type == BIP_TYPE_RS ? bip_rr_max_funcs : bip_ir_max_funcs)[p_cb->service - 1];
}

// Ends the operation: file closed, name freed.
void clear_op(tBIP_CL_CB* p_cb) {
  bip_close_fd(&p_cb->fd, p_cb->app_id);
  bip_free(reinterpret_cast<void**>(&p_cb->p_name));
  bip_free_obx_pkt(&p_cb->pkt);
  // The parser state in p_xml is not released here; chk_last_get, for one, frees it after calling
  // this.
  p_cb->op = 0;
  p_cb->op_sts = 0;
}

// Releases what the block owns, then resets it to its unused state. evt_base is carried over
// because later event codes of the role are still built from the block, and fd becomes -1 because
// 0 could be a real descriptor. The callback pointer is lost as well, so a caller that still has
// to report something copies it first.
void free_cblk(tBIP_CL_CB* p_cb) {
  BIP_TRACE_EVENT("bip_cl_free_cblk");
  bip_free_obx_pkt(&p_cb->pkt);
  bip_close_fd(&p_cb->fd, p_cb->app_id);
  bip_free(&p_cb->p_xml);
  bip_free(reinterpret_cast<void**>(&p_cb->p_name));
  UINT16 base = p_cb->evt_base;
  *p_cb = tBIP_CL_CB{};
  p_cb->evt_base = base;
  p_cb->fd = -1;
}

BOOLEAN keep_name(tBIP_CL_CB* p_cb, const char* p_name) {
  return bip_keep_name(&p_cb->p_name, p_name);
}

// A request that cannot go: its packet is dropped, the operation ends and
// the application is told why.
void fail_req(tBIP_CL_CB* p_cb, BT_HDR* p_pkt, const char* text) {
  GKI_freebuf(p_pkt);
  p_cb->op = 0;
  p_cb->op_sts = 0;
  error_evt(p_cb, text, 1);
}

// A request whose object is a file: the packet waits while the file is
// opened (the call-in sends it); the request fails when the name cannot
// be kept.
void open_req_file(tBIP_CL_CB* p_cb, BT_HDR* p_pkt, const char* file, UINT8 sts, UINT16 flags) {
  if (!keep_name(p_cb, file)) {
    fail_req(p_cb, p_pkt, "Can not open the file");
    return;
  }
  p_cb->pkt.p_pkt = p_pkt;
  // Assigned rather than or-ed: the request has not gone out, so BIP_CL_REQ must not be set, while
  // BIP_STS_CO makes an abort or a close wait for the open call-in.
  p_cb->op_sts = sts;
  if (bip_cb.p_open) bip_cb.p_open(p_cb->p_name, flags, 0, evt_code(p_cb, BIP_CI_OPEN), p_cb->app_id);
}

// Reads the next piece of the file straight into the body space of the waiting packet.
// OBX_AddBodyStart leaves the body open and gives its room in pkt.len; ca_ci_read closes it with
// the number of bytes that really came. The packet and the file must both be in place before the
// call.
void call_read(tBIP_CL_CB* p_cb) {
  p_cb->pkt.len = 0;
  p_cb->pkt.p_start = OBX_AddBodyStart(p_cb->pkt.p_pkt, &p_cb->pkt.len);
  p_cb->op_sts |= BIP_STS_CO;
  if (bip_cb.p_read) bip_cb.p_read(p_cb->fd, p_cb->pkt.p_start, p_cb->pkt.len, evt_code(p_cb, BIP_CI_READ), p_cb->app_id);
}


// ---- service search ----

void init_sdp(tBIP_CL_CB* p_cb, UINT8 service) {
  // Copied now because busy() resets the block before it reports the error.
  tBIP_CBACK* cback = p_cb->p_cback;
  auto busy = [&] {
    free_cblk(p_cb);
    if (cback) cback(BIP_API_ERR_EVT, const_cast<char*>("SDP DB busy"), 3);
  };
  // A search of either role occupies sdp_service until bip_sdp_cback clears it. A block that
  // already has a service is refused as well.
  if (bip_cb.sdp_service || p_cb->service) return busy();
  bip_free(reinterpret_cast<void**>(&bip_cb.p_db));
  bip_cb.p_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(BIP_REC_BUF_SIZE));
  if (!bip_cb.p_db) return busy();
  // The secondary services ask for 0x0003, the service id that bip_sdp_cback compares. The
  // responder's list has 0x0310, 0x0311 and 0x0313 instead, read there as capabilities, features
  // and capacity.
  static const UINT16 sec_attrs[] = {0x0001, 0x0004, 0x0100, 0x0312, 0x0003};
  static const UINT16 rp_attrs[] = {0x0001, 0x0004, 0x0100, 0x0312, 0x0310, 0x0311, 0x0313};
  tSDP_UUID_VALUE uuid{};
  uuid.len = 2;
  const UINT16* attrs = rp_attrs;
  UINT16 nattr = 7;
  if (service == BIP_SERVICE_REF_OBJECTS || service == BIP_SERVICE_ARCH_OBJECTS) {
    uuid.uu.uuid16 = service == BIP_SERVICE_REF_OBJECTS ? 0x111D : 0x111C;
    attrs = sec_attrs;
    nattr = 5;
  } else {
    uuid.uu.uuid16 = 0x111B;
  }
  p_cb->service = service;
  // Set before the request is made, since bip_sdp_cback finds the role whose search has ended by
  // this class alone. A request that cannot start clears it again, or later searches would be
  // refused as busy.
  bip_cb.sdp_service = uuid.uu.uuid16;
  if (!SDP_InitDiscoveryDb(bip_cb.p_db, BIP_REC_BUF_SIZE, 1, &uuid, nattr, attrs) ||
      !SDP_ServiceSearchAttributeRequest(p_cb->bd_addr, bip_cb.p_db, bip_sdp_cback)) {
    bip_free(reinterpret_cast<void**>(&bip_cb.p_db));
    bip_cb.sdp_service = 0;
    p_cb->service = 0;
    busy();
  }
}

// ---- connection ----

void start_client(tBIP_CL_CB* p_cb, const tBIP_SDP_RESULT* r) {
  BIP_TRACE_API("bip_ca_start_client");
  BT_HDR* p = OBX_HdrInit(OBX_HANDLE_NULL, 255);
  UINT8 scn = r ? r->scn : 0;
  tOBX_RESULT res = OBX_RESULT_NO_RESOURCES;
  if (p && p_cb->service >= 1 && p_cb->service <= BIP_NUM_SERVICES) {
    // The security level is set for this channel before the connect request that depends on it.
    GOEP_SetSecurityLevel(TRUE, nullptr, p_cb->type == BIP_TYPE_RS ? 36 : 35, p_cb->sec_level, scn);
    // The target header names the service wanted from the OBEX server; service runs from 1, the
    // table from 0.
    OBX_AddTargetHdr(p, bip_target_servers[p_cb->service - 1].uuid, 16);
    p_cb->handle = OBX_HANDLE_NULL;
    res = OBX_ConnectReq(p_cb->bd_addr, scn, OBX_MAX_MTU, bip_obx_cl_cback, &p_cb->handle, p);
    // With no handle, stop_client expects no disconnect event and completes the close at once. The
    // user then sees BIP_CONNECT_EVT with status 5, followed by BIP_CLOSE_EVT.
    if (res != OBX_RESULT_OK) p_cb->handle = OBX_HANDLE_NULL;
  }
  if (res != OBX_RESULT_OK) {
    if (p) GKI_freebuf(p);
    give(p_cb, BIP_CONNECT_EVT, nullptr, 5);
    run(p_cb, BIP_API_STOP);
  }
}

void obx_conn_rsp(tBIP_CL_CB* p_cb, tBIP_MSG* m) {
  if (m->rsp_code != OBX_RSP_OK) {
    // The peer refused the OBEX connect, but the handle is still set. The stop therefore sends a
    // disconnect, and BIP_CLOSE_EVT follows only when the link reports its close.
    give(p_cb, BIP_CONNECT_EVT, nullptr, 5);
    run(p_cb, BIP_API_STOP);
    return;
  }
  give(p_cb, BIP_CONNECT_EVT, p_cb->bd_addr, 0);
}

void obx_password(tBIP_CL_CB* p_cb, tBIP_MSG* m) {
  tBIP_AUTH_EVT a{};
  UINT8 opt = 0;
  if (m->p_pkt) OBX_ReadChallenge(m->p_pkt, &a.realm_charset, &a.p_realm, &a.realm_len, &opt);
  // Bit 0 of the challenge options asks for a user id. The event record is on the stack, so the
  // user must take what it needs during the callback; the answer comes back as BIP_API_AUTH.
  a.userid_required = (opt & 1) ? 1 : 0;
  give(p_cb, BIP_AUTH_EVT, &a, 0);
}

void send_authrsp(tBIP_CL_CB* p_cb, tBIP_MSG* m) {
  auto* a = static_cast<tBIP_AUTH_MSG*>(m->p_data);
  // A missing record counts like an answer that could not be sent: the connection attempt fails
  // and is torn down.
  if (!a || OBX_AuthResponse(p_cb->handle, a->p_password, a->password_len, a->p_userid, a->userid_len, FALSE) !=
                OBX_RESULT_OK) {
    give(p_cb, BIP_CONNECT_EVT, nullptr, 5);
    run(p_cb, BIP_API_STOP);
  }
}

void stop_client(tBIP_CL_CB* p_cb) {
  // Without a connection no close event will ever arrive, so the close is completed here.
  // Otherwise the disconnect is requested and the rest waits for BIP_OBX_CLOSE.
  if (p_cb->handle == OBX_HANDLE_NULL) {
    run(p_cb, BIP_CLOSE_CMPL);
    return;
  }
  OBX_DisconnectReq(p_cb->handle, nullptr);
  // A stopped secondary client leaves its job marked as finished. A stopping initiator takes its
  // own referenced-objects server down with it, if that is running.
  if (p_cb->type == BIP_TYPE_RS) bip_cb.sec_job = 2;
  else if (bip_cb.is.type == BIP_TYPE_IS) BIP_StopRefService();
}

void close_compl(tBIP_CL_CB* p_cb) {
  // The responder's GetStatus reports a job that ran as finished.
  if (p_cb->type == BIP_TYPE_RS && bip_cb.sec_job == 1) bip_cb.sec_job = 2;
  tBIP_CBACK* cback = p_cb->p_cback;
  // The block is reset before the callback runs, so the role is already free when the user hears
  // of the close.
  free_cblk(p_cb);
  if (cback) cback(BIP_CLOSE_EVT, nullptr, 0);
}

// Completes a close unless a file call-out is outstanding. A pending read or write still uses
// memory inside the block's packet, and a pending open will deliver a descriptor someone has to
// close, so in that case the call-in that arrives in CS_CLOSING finishes the work.
void ca_close(tBIP_CL_CB* p_cb) {
  if (!(p_cb->op_sts & BIP_STS_CO)) run(p_cb, BIP_CLOSE_CMPL);
}

// ---- requests ----

void ca_get(tBIP_CL_CB* p_cb, tBIP_MSG* m) {
  UINT8 op = UINT8(m->hdr.layer_specific);
  BIP_TRACE_API("bip_ca_get ls:x%x op:x%x", op, p_cb->op);
  const tBIP_OP_ROW* row = bip_op_row(op);
  UINT8 evt = row ? (p_cb->type == BIP_TYPE_RS ? row->rs_evt : row->cl_evt) : BIP_NO_EVT;
  // GetStatus passes with an operation open because it is repeated by the user: after a Continue
  // response chk_last_get keeps op set and sends nothing, and the next GetStatus call fetches the
  // next status.
  BOOLEAN busy = p_cb->op && !(op == BIP_OP_GET_STATUS);
  // The row is tested first because the later terms read through it. A request without a record is
  // accepted only where the table gives its size as 0.
  if (!row || !is_get_op(op) || !(allowed_functions(p_cb) & row->function) || evt == BIP_NO_EVT || busy ||
      (row->req_size && !m->p_data)) {
    error_evt(p_cb, "Cannot send Get Request", 6);
    return;
  }
  BT_HDR* p = OBX_HdrInit(p_cb->handle, BIP_PKT_SIZE);
  if (!p) {
    error_evt(p_cb, "Cannot send Get Request", 3);
    return;
  }
  p_cb->op = op;
  p_cb->get_evt = evt;
  // The first response carries headers that later parts do not repeat; proc_get_rsp reads them
  // while BIP_CL_FIRST_RSP is set and then clears it.
  p_cb->op_sts = BIP_CL_REQ | BIP_CL_FIRST_RSP;
  p_cb->last_rsp = 0;
  OBX_AddTypeHdr(p, row->type);
  const char* file = nullptr;
  UINT16 flags = BIP_OPEN_CREATE;
  switch (op) {
    // The parser state lives in the block, not on the stack, because the XML body may be spread
    // over several responses.
    case BIP_OP_GET_CAPS: bip_xp_init(&p_cb->p_xml); break;
    case BIP_OP_GET_LIST: {
      auto* r = static_cast<tBIP_LIST_REQ*>(m->p_data);
      UINT8 nb[2], off[2];
      // Application parameters travel high byte first: a count of 300 is sent as 01 2C.
      bip_put_be16(nb, r->nb_ret_hdl);
      bip_put_be16(off, r->start_offset);
      UINT8 latest = r->latest ? 1 : 0;
      tOBX_TRIPLET t[3] = {{BIP_APH_NB_RET_HDL, 2, nb}, {BIP_APH_START_OFFSET, 2, off}, {BIP_APH_LATEST, 1, &latest}};
      OBX_AddAppParamHdr(p, t, 3);
      bip_bld_img_hdl_desc(p, &r->filter);
      bip_xp_init(&p_cb->p_xml);
      break;
    }
    case BIP_OP_GET_PROPS:
      bip_int_add_img_hdl_hdr(p, static_cast<char*>(m->p_data));
      bip_xp_init(&p_cb->p_xml);
      break;
    case BIP_OP_GET_IMAGE: {
      auto* r = static_cast<tBIP_GET_IMG_REQ*>(m->p_data);
      // The handle is used as a C string from here on, so its last byte is forced to NUL whatever
      // the caller put there.
      r->handle[BIP_HANDLE_SIZE - 1] = 0;
      bip_int_add_img_hdl_hdr(p, r->handle);
      // The packet has not been sent, so a descriptor that cannot be built ends the operation
      // locally and the peer hears nothing of it.
      if (bip_bld_img_descriptor(p, r->p_desc, 7) != OBX_RSP_OK) {
        fail_req(p_cb, p, "Bad XML object");
        return;
      }
      file = r->file;
      break;
    }
    case BIP_OP_GET_THUMB: {
      auto* r = static_cast<tBIP_GET_THM_REQ*>(m->p_data);
      r->handle[BIP_HANDLE_SIZE - 1] = 0;
      bip_int_add_img_hdl_hdr(p, r->handle);
      file = r->file;
      break;
    }
    case BIP_OP_GET_ATTACH: {
      auto* r = static_cast<tBIP_GET_ATT_REQ*>(m->p_data);
      r->handle[BIP_HANDLE_SIZE - 1] = 0;
      r->att_name[BIP_NAME_SIZE - 1] = 0;
      bip_int_add_img_hdl_hdr(p, r->handle);
      OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(r->att_name));
      file = r->file;
      break;
    }
    case BIP_OP_GET_PARTIAL: {
      auto* r = static_cast<tBIP_PARTIAL_REQ*>(m->p_data);
      r->name[BIP_NAME_SIZE - 1] = 0;
      OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(r->name));
      UINT8 len[4], off[4];
      bip_put_be32(len, r->length);
      bip_put_be32(off, r->offset);
      tOBX_TRIPLET t[2] = {{BIP_APH_PARTIAL_LEN, 4, len}, {BIP_APH_PARTIAL_OFFSET, 4, off}};
      OBX_AddAppParamHdr(p, t, 2);
      file = r->file;
      flags = BIP_OPEN_CREATE_KEEP;
      break;
    }
    case BIP_OP_GET_MONITOR: {
      auto* r = static_cast<tBIP_MONITOR_REQ*>(m->p_data);
      UINT8 store = r->store ? 1 : 0;
      bip_add_app_param(p, BIP_APH_STORE_FLAG, &store, 1);
      file = r->file;
      break;
    }
    // Without BIP_CL_FIRST_RSP every status response takes the later-part branch of proc_get_rsp,
    // which hands the response code itself to the user.
    case BIP_OP_GET_STATUS: p_cb->op_sts = BIP_CL_REQ; break;
    default: break;
  }
  // A Get that stores a file is sent by ca_ci_open, so no data can arrive before there is a
  // descriptor to write it to. The mask drops BIP_CL_REQ but keeps BIP_CL_FIRST_RSP.
  if (file) {
    open_req_file(p_cb, p, file, UINT8((p_cb->op_sts & ~BIP_CL_REQ) | BIP_STS_CO | BIP_STS_FILE), flags);
    return;
  }
  p_cb->op_sts |= BIP_CL_REQ;
  OBX_GetReq(p_cb->handle, TRUE, p);
}

void ca_put(tBIP_CL_CB* p_cb, tBIP_MSG* m) {
  UINT8 op = UINT8(m->hdr.layer_specific);
  BIP_TRACE_API("bip_ca_put ls:x%x op:x%x", op, p_cb->op);
  const tBIP_OP_ROW* row = bip_op_row(op);
  BIP_TRACE_DEBUG("map fn:x%x cb:x%x", row ? row->function : 0, allowed_functions(p_cb));
  // Unlike a Get, a Put is refused while any operation is open, and each one needs a record.
  if (!row || is_get_op(op) || !(allowed_functions(p_cb) & row->function) || p_cb->op || !m->p_data) {
    error_evt(p_cb, "Cannot send Put Request", 6);
    return;
  }
  BT_HDR* p = OBX_HdrInit(p_cb->handle, BIP_PKT_SIZE);
  if (!p) {
    error_evt(p_cb, "Cannot send Put Request", 3);
    return;
  }
  p_cb->op_sts = BIP_CL_REQ;
  p_cb->op = op;
  p_cb->last_rsp = 0;
  OBX_AddTypeHdr(p, row->type);
  const char* file = nullptr;
  BOOLEAN bad = FALSE;
  switch (op) {
    case BIP_OP_PUT_IMAGE: {
      auto* r = static_cast<tBIP_PUT_IMG_REQ*>(m->p_data);
      r->name[BIP_NAME_SIZE - 1] = 0;
      OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(r->name));
      // A failure is only noted here; the common exit below the switch frees the packet and ends
      // the operation.
      bad = bip_bld_img_descriptor(p, &r->desc, 9) != OBX_RSP_OK;
      file = r->file;
      break;
    }
    case BIP_OP_PUT_THUMB: {
      auto* r = static_cast<tBIP_PUT_THM_REQ*>(m->p_data);
      r->handle[BIP_HANDLE_SIZE - 1] = 0;
      bip_int_add_img_hdl_hdr(p, r->handle);
      file = r->file;
      break;
    }
    case BIP_OP_PUT_ATTACH: {
      auto* r = static_cast<tBIP_PUT_ATT_REQ*>(m->p_data);
      r->handle[BIP_HANDLE_SIZE - 1] = 0;
      bip_int_add_img_hdl_hdr(p, r->handle);
      bad = bip_bld_att_desc(p, &r->desc) != OBX_RSP_OK;
      file = r->file;
      break;
    }
    case BIP_OP_REMOTE_DISP: {
      auto* r = static_cast<tBIP_RDISP_REQ*>(m->p_data);
      bip_int_add_img_hdl_hdr(p, r->p_handle);
      BIP_TRACE_DEBUG("BIP_OP_REMOTE_DISP param:%d", r->disp_op);
      bip_add_app_param(p, BIP_APH_REMOTE_DISP, &r->disp_op, 1);
      break;
    }
    case BIP_OP_DELETE: {
      char* h = static_cast<char*>(m->p_data);
      h[BIP_HANDLE_SIZE - 1] = 0;
      bip_int_add_img_hdl_hdr(p, h);
      break;
    }
    case BIP_OP_START_PRINT: {
      auto* r = static_cast<tBIP_START_PRINT_REQ*>(m->p_data);
      bip_add_app_param(p, BIP_APH_SERVICE_ID, r->service_id, BIP_SERVICE_ID_SIZE);
      file = r->file;
      break;
    }
    case BIP_OP_START_ARCHIVE:
      bip_add_app_param(p, BIP_APH_SERVICE_ID, static_cast<UINT8*>(m->p_data), BIP_SERVICE_ID_SIZE);
      break;
    default: break;
  }
  if (bad) {
    fail_req(p_cb, p, "Bad XML object");
    return;
  }
  // These requests are complete in their headers, so the single packet goes out marked final. The
  // others wait for the file to open and for its first piece to be read.
  if (!file) {
    OBX_PutReq(p_cb->handle, TRUE, p);
    return;
  }
  open_req_file(p_cb, p, file, BIP_STS_CO | BIP_STS_FILE, BIP_OPEN_READ);
}

// ---- abort ----

void send_abort(tBIP_CL_CB* p_cb) {
  BIP_TRACE_API("bip_ca_send_abort b_op:x%x, op_sts:x%x", p_cb->op, p_cb->op_sts);
  // Nothing is sent while a call-out or a request is outstanding. The handler of the awaited event
  // calls this again, by which time the state machine has cleared the bit.
  if (p_cb->op_sts & (BIP_STS_CO | BIP_CL_REQ)) return;
  bip_close_fd(&p_cb->fd, p_cb->app_id);
  bip_free_obx_pkt(&p_cb->pkt);
  // The operation ends without clear_op because p_name must survive: obx_rsp hands it to the user
  // with BIP_ABORT_EVT when the abort is answered, and frees it then.
  p_cb->op = 0;
  p_cb->op_sts = 0;
  p_cb->last_rsp = 0;
  OBX_AbortReq(p_cb->handle, nullptr);
}

// Takes the user's abort. With no operation open it reports status 6. In a quiet moment, such as
// between two GetStatus polls, it sends the abort at once. Otherwise it only sets BIP_CL_ABORT,
// and the next call-in or response carries the abort out.
void ca_abort(tBIP_CL_CB* p_cb) {
  BIP_TRACE_API("bip_ca_abort b_op:x%x, op_sts:x%x", p_cb->op, p_cb->op_sts);
  if (!p_cb->op) {
    give(p_cb, BIP_ABORT_EVT, nullptr, 6);
    return;
  }
  if (!(p_cb->op_sts & (BIP_STS_CO | BIP_CL_REQ))) {
    send_abort(p_cb);
    return;
  }
  p_cb->op_sts |= BIP_CL_ABORT;
}

// ---- call-ins ----

void ca_ci_open(tBIP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBIP_CI_EVT ci = bip_read_ci(p_msg);
  BIP_TRACE_DEBUG("bip_ca_ci_open b_op:x%x, op_sts:x%x, fd:%d, size:%d", p_cb->op, p_cb->op_sts, ci.fd, ci.size);
  // The operation this file was opened for has ended, so nobody owns the descriptor and it is
  // closed here.
  if (!p_cb->op) {
    INT32 fd = ci.fd;
    bip_close_fd(&fd, p_cb->app_id);
    return;
  }
  // Stored before the abort check, so that send_abort finds the descriptor and closes it.
  p_cb->fd = ci.fd;
  if (p_cb->op_sts & BIP_CL_ABORT) {
    send_abort(p_cb);
    return;
  }
  if (ci.fd == -1) {
    clear_op(p_cb);
    error_evt(p_cb, "Can not open the file", 1);
    return;
  }
  // A Put still lacks its body and reads the first piece now. A Get has its packet ready and sends
  // it.
  if (!is_get_op(p_cb->op)) {
    call_read(p_cb);
    return;
  }
  BT_HDR* p = p_cb->pkt.p_pkt;
  // The packet passes to OBX_GetReq, so the block forgets it first; otherwise a later clear_op
  // would free it again.
  p_cb->pkt = tBIP_PKT_REC{};
  p_cb->op_sts |= BIP_CL_REQ;
  OBX_GetReq(p_cb->handle, TRUE, p);
}

void ca_ci_read(tBIP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBIP_CI_EVT ci = bip_read_ci(p_msg);
  BIP_TRACE_DEBUG("bip_ca_ci_read b_op:x%x, op_sts:x%x, status:%d, bytes:%d", p_cb->op, p_cb->op_sts, ci.status, ci.size);
  if (!p_cb->op || is_get_op(p_cb->op)) return;
  if (p_cb->op_sts & BIP_CL_ABORT) {
    send_abort(p_cb);
    return;
  }
  if (ci.status == BIP_CI_OK || ci.status == BIP_CI_EOF) {
    // The end of the file may come together with data: the bytes are still sent, in a packet
    // marked as the final one.
    BOOLEAN end = ci.status == BIP_CI_EOF;
    // The count is limited to the space reserved by call_read: if 5000 bytes are reported for a
    // room of 1000, the body is closed at 1000.
    UINT16 n = UINT16(ci.size <= p_cb->pkt.len ? ci.size : p_cb->pkt.len);
    BT_HDR* p = p_cb->pkt.p_pkt;
    OBX_AddBodyEnd(p, p_cb->pkt.p_start, n, end);
    p_cb->pkt = tBIP_PKT_REC{};
    p_cb->op_sts |= BIP_CL_REQ;
    OBX_PutReq(p_cb->handle, end, p);
    return;
  }
  // ca_put sets last_rsp to 0, so a failure on the first piece finds nothing sent and needs no
  // abort. After a Continue the peer holds part of the object and has to be told to drop it.
  if (p_cb->last_rsp == OBX_RSP_CONTINUE) OBX_AbortReq(p_cb->handle, nullptr);
  clear_op(p_cb);
  give(p_cb, BIP_PUT_RSP_EVT, nullptr, 3);
}

// Decides what follows once a Get response has been used up, by a callback or by a finished write.
// Continue asks for the next part, except for GetStatus, where the user does the asking. Any other
// code ends the operation, and BIP_GET_CMPL_EVT is given only for OK. The packet pointer is nulled
// with the free so that the state machine does not free it a second time.
void chk_last_get(tBIP_CL_CB* p_cb, BT_HDR** pp_pkt) {
  BIP_TRACE_DEBUG("bip_cl_chk_last_get: x%x, op:%d", p_cb->last_rsp, p_cb->op);
  if (pp_pkt && *pp_pkt) GKI_freebuf(*pp_pkt), *pp_pkt = nullptr;
  if (p_cb->last_rsp == OBX_RSP_CONTINUE) {
    if (p_cb->op == BIP_OP_GET_STATUS) return;
    p_cb->op_sts |= BIP_CL_REQ;
    OBX_GetReq(p_cb->handle, TRUE, nullptr);
    return;
  }
  UINT8 code = p_cb->last_rsp;
  clear_op(p_cb);
  bip_free(&p_cb->p_xml);
  if (code == OBX_RSP_OK) give(p_cb, BIP_GET_CMPL_EVT, &code, 0);
}

void ca_ci_write(tBIP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBIP_CI_EVT ci = bip_read_ci(p_msg);
  BIP_TRACE_DEBUG("bip_ca_ci_write b_op:x%x, op_sts:x%x, status: %d", p_cb->op, p_cb->op_sts, ci.status);
  // The write took its data from this packet, which is why it was held until now.
  bip_free_obx_pkt(&p_cb->pkt);
  if (p_cb->op_sts & BIP_CL_ABORT) {
    send_abort(p_cb);
    return;
  }
  if (!p_cb->op || !is_get_op(p_cb->op)) return;
  if (ci.status != BIP_CI_OK) {
    // Disk full or an I/O error: the object is incomplete; the peer stops
    // sending and the user is told.
    BIP_TRACE_ERROR("write failed: %d", ci.status);
    // An abort goes out only if the peer still has parts to send; after a final response the
    // exchange is already over.
    BOOLEAN more = p_cb->last_rsp == OBX_RSP_CONTINUE;
    clear_op(p_cb);
    bip_free(&p_cb->p_xml);
    if (more) OBX_AbortReq(p_cb->handle, nullptr);
    error_evt(p_cb, "Can not write the file", 1);
    return;
  }
  chk_last_get(p_cb, nullptr);
}

// ---- responses ----

void proc_put_rsp(tBIP_CL_CB* p_cb, tBIP_MSG* m) {
  UINT8 code = m->rsp_code;
  BIP_TRACE_DEBUG("bip_ca_proc_put_rsp b_op:%d, op_sts:x%x", p_cb->op, p_cb->op_sts);
  if (!p_cb->op || is_get_op(p_cb->op)) return;
  // Codes 0x20 to 0x2F are the success class of OBEX, so 0x20 and 0x21 both count as good, while
  // 0x44 gives the user status 5.
  BOOLEAN ok = code == OBX_RSP_CONTINUE || (code >= 0x20 && code <= 0x2F);
  if (p_cb->op_sts & BIP_CL_ABORT) {
    // The peer still expects more of the object, so the abort has to be sent. Any other code has
    // ended the Put already; then the user gets BIP_ABORT_EVT with status 5 and nothing goes out.
    if (code == OBX_RSP_CONTINUE || code == OBX_RSP_PARTIAL_CONTENT) {
      send_abort(p_cb);
    } else {
      clear_op(p_cb);
      give(p_cb, BIP_ABORT_EVT, nullptr, 5);
    }
    return;
  }
  p_cb->last_rsp = code;
  // The peer is ready for more: a new packet is prepared and the file read continues, without an
  // event to the user. If no packet can be had, the Put is aborted and falls through to be
  // reported as failed.
  if (code == OBX_RSP_CONTINUE && (p_cb->op_sts & BIP_STS_FILE) && p_cb->fd != -1) {
    bip_free_obx_pkt(&p_cb->pkt);
    p_cb->pkt.p_pkt = OBX_HdrInit(p_cb->handle, BIP_PKT_SIZE);
    if (p_cb->pkt.p_pkt) {
      call_read(p_cb);
      return;
    }
    OBX_AbortReq(p_cb->handle, nullptr);
    ok = FALSE;
  }
  char hdl[BIP_HANDLE_SIZE] = {};
  if (ok && m->p_pkt) bip_int_read_img_hdl_hdr(m->p_pkt, hdl);
  clear_op(p_cb);
  // The handle the peer assigned, or null when the response had none. Both it and the event are on
  // the stack and last only for the callback.
  tBIP_PUT_RSP_EVT e{hdl[0] ? hdl : nullptr, code};
  give(p_cb, BIP_PUT_RSP_EVT, &e, ok ? 0 : 5);
}

// The descriptor header of a response parsed into a record.
void parse_descriptor(BT_HDR* p_pkt, UINT8 obj, void* p_rec, UINT16 rec_size) {
  UINT8* d = nullptr;
  UINT16 len = 0;
  if (!OBX_ReadByteStrHdr(p_pkt, BIP_HDR_IMG_DESCR, &d, &len, 0) || !len) return;
  // A parser state of its own: the one in the block belongs to the body, which is parsed
  // separately. The descriptor is whole in one header, so the parse is marked as the last.
  void* slot = nullptr;
  tBIP_XML_STATE* st = bip_xp_init(&slot);
  if (!st) return;
  st->obj = obj;
  bip_xp_parse(st, d, len, p_rec, rec_size, TRUE);
  bip_free(&slot);
}

// Handles one part of a Get. The event record is built from the headers, and for XML objects also
// from the body; the user gets it in the callback and it is freed straight after, so nothing in it
// may be kept. A body meant for a file goes to the write call-out, and the next part is requested
// only after its call-in.
void proc_get_rsp(tBIP_CL_CB* p_cb, tBIP_MSG* m) {
  BIP_TRACE_DEBUG("bip_ca_proc_get_rsp b_op:%d, op_sts:%x", p_cb->op, p_cb->op_sts);
  UINT8 code = m->rsp_code;
  if (!p_cb->op || !is_get_op(p_cb->op)) return;
  if (p_cb->op_sts & BIP_CL_ABORT) {
    // A Continue leaves the peer waiting in the middle of the object, so the abort is sent. Any
    // other code has closed the operation, and the user is told with status 6.
    if (code == OBX_RSP_CONTINUE) {
      send_abort(p_cb);
    } else {
      clear_op(p_cb);
      give(p_cb, BIP_ABORT_EVT, nullptr, 6);
    }
    return;
  }
  BT_HDR* p = m->p_pkt;
  UINT8* body = nullptr;
  UINT16 blen = 0;
  BOOLEAN end = FALSE;
  if (!p || !OBX_ReadBodyHdr(p, &body, &blen, &end)) body = nullptr, blen = 0;
  const tBIP_OP_ROW* row = bip_op_row(p_cb->op);
  // A listing's record holds every entry its part can carry (the shortest
  // entry text is 20 bytes); other records fit the usual buffer.
  UINT32 rec_size = BIP_REC_BUF_SIZE;
  if (p_cb->op == BIP_OP_GET_LIST) {
    // A part of 4000 bytes allows for 4000 / 20 + 1 = 201 entries of 42 bytes, 8442 bytes in all,
    // which is more than BIP_REC_BUF_SIZE. The + 1 covers an entry cut off at the end of the part.
    UINT32 want = sizeof(tBIP_LIST_EVT) + 8 + (UINT32(blen) / 20 + 1) * sizeof(tBIP_LIST_ENTRY);
    if (want > rec_size) rec_size = want;
  }
  void* rec = GKI_getbuf(UINT16(rec_size));
  if (rec) std::memset(rec, 0, rec_size);
  UINT8 status = (code == OBX_RSP_CONTINUE || (code >= 0x20 && code <= 0x2F)) ? 0 : 5;
  p_cb->last_rsp = code;
  BOOLEAN parse_body = FALSE, give_now = FALSE;
  UINT8 desc_obj = 0;
  if (p_cb->op_sts & BIP_CL_FIRST_RSP) {
    p_cb->op_sts &= UINT8(~BIP_CL_FIRST_RSP);
    switch (p_cb->op) {
      case BIP_OP_GET_CAPS:
      case BIP_OP_GET_PROPS: parse_body = TRUE; break;
      case BIP_OP_GET_LIST:
        desc_obj = BIP_XO_HDL_DESC;
        parse_body = TRUE;
        if (rec && p) {
          static const UINT8 tags[] = {BIP_APH_NB_RET_HDL, 0};
          UINT8* v[1];
          if (bip_int_read_app_params(p, tags, v) == 1)
            static_cast<tBIP_LIST_EVT*>(rec)->nb_ret_hdl = bip_be16(v[0]);
        }
        break;
      // The record for an image is a single UINT32, the object's length, and 0 when the response
      // does not state it.
      case BIP_OP_GET_IMAGE:
        if (rec) {
          UINT32 len = 0;
          if (!p || !OBX_ReadLengthHdr(p, &len)) len = 0;
          *static_cast<UINT32*>(rec) = len;
        }
        break;
      case BIP_OP_GET_PARTIAL:
        if (rec && p) {
          auto* e = static_cast<tBIP_PARTIAL_EVT*>(rec);
          if (!OBX_ReadLengthHdr(p, &e->obj_len)) e->obj_len = 0;
          static const UINT8 tags[] = {BIP_APH_TOTAL_SIZE, BIP_APH_END_FLAG, 0};
          UINT8* v[2];
          // Total size and end flag are taken only as a pair; if the helper does not return 2,
          // both stay zero.
          if (bip_int_read_app_params(p, tags, v) == 2) e->total_size = bip_be32(v[0]), e->end_flag = v[1][0];
        }
        break;
      case BIP_OP_GET_MONITOR:
        if (rec && p) bip_int_read_img_hdl_hdr(p, static_cast<char*>(rec));
        break;
      default: break;
    }
    // On the first response any code but Continue and OK finishes the Get: the event carries the
    // status, and no BIP_GET_CMPL_EVT follows.
    if (code != OBX_RSP_CONTINUE && code != OBX_RSP_OK) {
      give(p_cb, p_cb->get_evt, rec, status);
      bip_free(&rec);
      clear_op(p_cb);
      bip_free(&p_cb->p_xml);
      return;
    }
    // For an object stored in a file the user gets this event with the first response only; later
    // parts go to the file without one.
    give_now = (p_cb->op_sts & BIP_STS_FILE) != 0;
  } else {
    switch (p_cb->op) {
      case BIP_OP_GET_CAPS:
      case BIP_OP_GET_PROPS:
      case BIP_OP_GET_LIST: parse_body = TRUE; break;
      case BIP_OP_GET_STATUS:
        if (rec) *static_cast<UINT8*>(rec) = code;
        give(p_cb, p_cb->get_evt, rec, status);
        bip_free(&rec);
        chk_last_get(p_cb, &m->p_pkt);
        return;
      default: break;
    }
  }
  if (p_cb->op_sts & BIP_STS_FILE) {
    if (give_now) give(p_cb, p_cb->get_evt, row->cl_evt_size ? rec : nullptr, status);
    bip_free(&rec);
    // An empty body has nothing to write and thus no call-in to wait for, so the next part is
    // requested directly below.
    if (body && blen && p_cb->fd != -1) {
      p_cb->op_sts |= BIP_STS_CO;
      bip_free_obx_pkt(&p_cb->pkt);
      p_cb->pkt.p_pkt = m->p_pkt;  // kept until the write call-in
      // Ownership has moved to the block. Left in the message, the packet would be freed by the
      // state machine while the write still reads from it.
      m->p_pkt = nullptr;
      if (bip_cb.p_write) bip_cb.p_write(p_cb->fd, body, blen, evt_code(p_cb, BIP_CI_WRITE), p_cb->app_id);
      return;
    }
    chk_last_get(p_cb, &m->p_pkt);
    return;
  }
  if (parse_body && rec) {
    if (desc_obj == BIP_XO_HDL_DESC && p)
      parse_descriptor(p, desc_obj, &static_cast<tBIP_LIST_EVT*>(rec)->filter, sizeof(tBIP_HANDLES_DESC));
    auto* st = static_cast<tBIP_XML_STATE*>(p_cb->p_xml);
    // The last argument marks the end of the text: responses Continue, Continue, OK are parsed
    // with FALSE, FALSE, TRUE, all in the same parser state. Each part gives its own event.
    if (st && body) bip_xp_parse(st, body, blen, rec, UINT16(rec_size), code != OBX_RSP_CONTINUE);
  }
  give(p_cb, p_cb->get_evt, rec, status);
  bip_free(&rec);
  chk_last_get(p_cb, &m->p_pkt);
}

void obx_rsp(tBIP_CL_CB* p_cb, tBIP_MSG* m) {
  switch (m->obx_event) {
    case OBX_PUT_RSP_EVT: proc_put_rsp(p_cb, m); break;
    case OBX_GET_RSP_EVT: proc_get_rsp(p_cb, m); break;
    case OBX_ABORT_RSP_EVT:
      // op was already cleared when the abort was sent; the file name is what remains to tell the
      // user which object it was.
      give(p_cb, BIP_ABORT_EVT, p_cb->p_name, 0);
      bip_free(reinterpret_cast<void**>(&p_cb->p_name));
      break;
    case OBX_TIMEOUT_EVT:
      give(p_cb, BIP_TIMEOUT_EVT, nullptr, 0);
      // Normally a timeout is only reported and the operation stays open. If an abort was waiting
      // for the response that did not come, it is sent now instead of waiting further.
      if (p_cb->op_sts & BIP_CL_ABORT) {
        clear_op(p_cb);
        OBX_AbortReq(p_cb->handle, nullptr);
      }
      break;
    default: break;
  }
}

}  // namespace

const char* bip_cs_state_name(UINT8 state) {
  return state < sizeof kStateNames / sizeof kStateNames[0] ? kStateNames[state] : "BAD BIP CS!";
}

void bip_ip_start(tBIP_CL_CB* p_cb, BT_HDR* p_msg) {
  auto* s = static_cast<tBIP_IP_START*>(as_msg(p_msg)->p_data);
  if (!s) return;
  BIP_TRACE_API("bip_ip_start state:%d, scn:%d", p_cb->state, s->scn);
  if (p_cb->state != CS_NULL) {
    // Answered through the callback in the request, because the one in the block belongs to the
    // user already running. Status 2 means the role is in use, 4 a service it cannot start.
    if (s->p_cback) s->p_cback(BIP_START_EVT, nullptr, 2);
    return;
  }
  if (s->service < 1 || s->service > BIP_SERVICE_REMOTE_DISPLAY) {
    if (s->p_cback) s->p_cback(BIP_START_EVT, nullptr, 4);
    return;
  }
  p_cb->state = CS_IDLE;
  p_cb->type = BIP_TYPE_IP;
  std::memcpy(p_cb->bd_addr, s->bd_addr, BD_ADDR_LEN);
  p_cb->sec_level = s->sec_level;
  p_cb->p_cback = s->p_cback;
  p_cb->app_id = s->app_id;
  p_cb->fd = -1;
  UINT8 t = BIP_TYPE_IP;
  // The start is reported before the search or the connection begins, so this event comes ahead of
  // any connect error.
  give(p_cb, BIP_START_EVT, &t, 0);
  // A known channel skips the search. No record tells what the peer supports, so the role's full
  // set of functions is assumed, and a made-up search result moves the state machine on from
  // CS_IDLE.
  if (s->scn) {
    p_cb->service = s->service;
    p_cb->functions = bip_ir_max_funcs[s->service - 1];
    tBIP_SDP_RESULT r{};
    r.scn = s->scn;
    run(p_cb, BIP_SDP_RESULT, &r);
  } else {
    init_sdp(p_cb, s->service);
  }
}

void bip_rs_start(tBIP_CL_CB* p_cb, BT_HDR* p_msg) {
  // The posted data is the peer's address followed by the user's start record; this layout must
  // match what the sender of the message writes.
  struct Rec {
    BD_ADDR bd_addr;
    tBIP_RS_START rec;
  };
  auto* s = static_cast<Rec*>(as_msg(p_msg)->p_data);
  if (!s) return;
  BIP_TRACE_API("bip_rs_start state:%d", p_cb->state);
  if (p_cb->state != CS_NULL) {
    if (s->rec.p_cback) s->rec.p_cback(BIP_START_EVT, nullptr, 2);
    return;
  }
  if (s->rec.service != BIP_SERVICE_REF_OBJECTS && s->rec.service != BIP_SERVICE_ARCH_OBJECTS) {
    if (s->rec.p_cback) s->rec.p_cback(BIP_START_EVT, nullptr, 4);
    return;
  }
  // Kept outside the block for bip_sdp_cback, which accepts only a record carrying the same id.
  std::memcpy(bip_cb.service_id, s->rec.service_id, BIP_SERVICE_ID_SIZE);
  std::memcpy(p_cb->bd_addr, s->bd_addr, BD_ADDR_LEN);
  p_cb->sec_level = s->rec.sec_level;
  p_cb->p_cback = s->rec.p_cback;
  p_cb->app_id = s->rec.app_id;
  p_cb->type = BIP_TYPE_RS;
  p_cb->state = CS_IDLE;
  p_cb->fd = -1;
  UINT8 t = BIP_TYPE_RS;
  give(p_cb, BIP_START_EVT, &t, 0);
  init_sdp(p_cb, s->rec.service);
}

// Ends a service search. It walks the records of the searched class until one fits, copies what is
// needed into r, and starts the connection. With no fitting record the block is reset and the user
// gets BIP_SDP_EVT with status 1, not followed by BIP_CLOSE_EVT.
void bip_sdp_cback(UINT16 status) {
  BIP_TRACE_EVENT("bip_sdp_cback status:%d, uuid: 0x%x", status, bip_cb.sdp_service);
  UINT16 cls = bip_cb.sdp_service;
  tBIP_CL_CB* p_cb = cls == 0x111B ? &bip_cb.ip : (cls == 0x111C || cls == 0x111D) ? &bip_cb.rs : nullptr;
  if (!p_cb || !p_cb->p_cback) return;
  tBIP_SDP_RESULT r{};
  r.service_class = cls;
  BOOLEAN found = FALSE;
  if (status == 0 && bip_cb.p_db && p_cb->service >= 1 && p_cb->service <= BIP_NUM_SERVICES) {
    for (tSDP_DISC_REC* rec = SDP_FindServiceInDb(bip_cb.p_db, cls, nullptr); rec && !found;
         rec = SDP_FindServiceInDb(bip_cb.p_db, cls, rec)) {
      tSDP_PROTO_ELEMENT pe{};
      // The RFCOMM channel is what the connection is made to, so a record without one is of no
      // use.
      if (!SDP_FindProtocolListElemInRec(rec, UUID_PROTOCOL_RFCOMM, &pe) || pe.param_count < 1) continue;
      UINT32 fns = p_cb->functions;
      if (tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, 0x0312)) {
        fns = a->attr_val.u32;
        BIP_TRACE_DEBUG("sup fns:0x%x", fns);
      }
      r.scn = UINT8(pe.params[0]);
      r.functions = fns;
      if (cls == 0x111B) {
        SDP_FindProfileVersionInRec(rec, 0x111A, &r.version);
        if (tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, 0x0311)) {
          r.features = a->attr_val.u16;
          BIP_TRACE_EVENT("features:x%x, service: %d/0x%x", r.features, p_cb->service,
                          bip_target_servers[p_cb->service - 1].features);
          // A responder that lists its features must include the one for the wanted service. A
          // record without the attribute is accepted.
          if (!(r.features & bip_target_servers[p_cb->service - 1].features)) continue;
        }
        if (tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, 0x0310)) r.capabilities = a->attr_val.u8;
        if (tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, 0x0313))
          if (SDP_DISC_ATTR_LEN(a->attr_len_type) >= 8) std::memcpy(r.capacity, sdp_disc_attr_bytes(a), 8);
      } else {
        tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, ATTR_ID_SERVICE_ID);
        // A peer may offer several services of this class; only the one whose 16-byte id equals
        // the id given at the start is meant.
        if (!a || SDP_DISC_ATTR_LEN(a->attr_len_type) != 16 ||
            std::memcmp(sdp_disc_attr_bytes(a), bip_cb.service_id, 16) != 0)
          continue;
        std::memcpy(r.service_id, bip_cb.service_id, 16);
      }
      p_cb->functions = fns;
      found = TRUE;
    }
  }
  // The shared search state is released before the user is called. The result holds copies, so the
  // database is no longer needed.
  bip_cb.sdp_service = 0;
  bip_free(reinterpret_cast<void**>(&bip_cb.p_db));
  if (found) {
    p_cb->p_cback(BIP_SDP_EVT, &r, 0);
    run(p_cb, BIP_SDP_RESULT, &r);
    return;
  }
  tBIP_CBACK* cback = p_cb->p_cback;
  free_cblk(p_cb);
  cback(BIP_SDP_EVT, const_cast<char*>("Service not found"), 1);
}

// Finds the role by its OBEX handle and posts the event; nothing is handled here. The state is
// checked as well, so an unused block cannot match, and a zero handle matches neither role. Such
// events are posted with role 0xFF.
void bip_obx_cl_cback(tOBX_HANDLE handle, tOBX_EVENT event, UINT8 rsp_code, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  BIP_TRACE_EVENT("bip_obx_cl_cback handle:%d, event: %d, rsp_code: 0x%x", handle, event, rsp_code);
  UINT8 role = 0xFF;
  if (bip_cb.ip.state && handle && handle == bip_cb.ip.handle) role = BIP_ROLE_IP;
  else if (bip_cb.rs.state && handle && handle == bip_cb.rs.handle) role = BIP_ROLE_RS;
  bip_post_obx(role, bip_obx_cmd(event, OBX_CONNECT_RSP_EVT), handle, event, rsp_code, param, p_pkt);
}

// Runs one event for a role. The low five bits are the command; the bits above them come from the
// role's event base. The outstanding bits in op_sts are cleared before the action runs, so that an
// action such as send_abort sees the awaited event as arrived. Actions may call this function
// again through run.
void bip_cl_sm_execute(tBIP_CL_CB* p_cb, UINT16 event, BT_HDR* p_msg) {
  UINT8 cmd = UINT8(event & 0x1F);
  tBIP_MSG* m = p_msg ? as_msg(p_msg) : nullptr;
  BOOLEAN obx = cmd >= BIP_OBX_CONN && cmd <= BIP_OBX_EVT;
  BIP_TRACE_EVENT("bip_cl_sm_execute handle:%d, event: 0x%x.%s, state: %s", p_cb->type, event, bip_sm_evt_name(cmd),
                  bip_cs_state_name(p_cb->state));
  if (p_cb->state == CS_NULL) {
    // The role is not running, so the event is dropped, but its packet still has to be freed.
    if (obx && m && m->p_pkt) GKI_freebuf(m->p_pkt), m->p_pkt = nullptr;
    return;
  }
  if (obx) p_cb->op_sts &= UINT8(~BIP_CL_REQ);
  if (cmd >= BIP_CI_OPEN && cmd <= BIP_CI_WRITE) p_cb->op_sts &= UINT8(~BIP_STS_CO);
  UINT8 st = p_cb->state;
  switch (st) {
    case CS_IDLE:
      // The new state is set before the action, here and below. An action can fail and run the
      // whole close in nested calls; setting the state afterwards would overwrite the reset block
      // and leave the role looking active.
      if (cmd == BIP_SDP_RESULT) p_cb->state = CS_W4_CONN, start_client(p_cb, static_cast<tBIP_SDP_RESULT*>(m->p_data));
      else if (cmd == BIP_API_STOP) stop_client(p_cb);
      else if (cmd == BIP_CLOSE_CMPL) close_compl(p_cb);
      break;
    case CS_W4_CONN:
      if (cmd == BIP_OBX_CONN) p_cb->state = CS_CONN, obx_conn_rsp(p_cb, m);
      else if (cmd == BIP_OBX_PSWD) obx_password(p_cb, m);
      else if (cmd == BIP_API_AUTH) send_authrsp(p_cb, m);
      else if (cmd == BIP_OBX_CLOSE) p_cb->state = CS_CLOSING, ca_close(p_cb);
      else if (cmd == BIP_API_STOP) p_cb->state = CS_CLOSING, stop_client(p_cb);
      break;
    case CS_CONN:
      switch (cmd) {
        case BIP_CI_OPEN: ca_ci_open(p_cb, p_msg); break;
        case BIP_CI_READ: ca_ci_read(p_cb, p_msg); break;
        case BIP_CI_WRITE: ca_ci_write(p_cb, p_msg); break;
        case BIP_OBX_EVT: obx_rsp(p_cb, m); break;
        case BIP_API_GET: ca_get(p_cb, m); break;
        case BIP_API_PUT: ca_put(p_cb, m); break;
        case BIP_API_ABORT: ca_abort(p_cb); break;
        case BIP_SND_ABORT: send_abort(p_cb); break;
        case BIP_OBX_CLOSE: p_cb->state = CS_CLOSING, ca_close(p_cb); break;
        case BIP_API_STOP: p_cb->state = CS_CLOSING, stop_client(p_cb); break;
        default: break;
      }
      break;
    case CS_CLOSING:
      // The file was opened for an operation that the close has overtaken. Its descriptor never
      // reached the block, so it is closed here before the close completes.
      if (cmd == BIP_CI_OPEN) {
        tBIP_CI_EVT ci = bip_read_ci(p_msg);
        INT32 fd = ci.fd;
        bip_close_fd(&fd, p_cb->app_id);
        close_compl(p_cb);
      } else if (cmd == BIP_CI_READ || cmd == BIP_CI_WRITE || cmd == BIP_CLOSE_CMPL) {
        close_compl(p_cb);
      } else if (cmd == BIP_OBX_CLOSE) {
        // The disconnect is confirmed; the close completes now, or with the call-in if one is
        // still awaited.
        ca_close(p_cb);
      }
      break;
    default: break;
  }
  BIP_TRACE_EVENT("new state: %s, action: %d, event_ind:%d", bip_cs_state_name(p_cb->state), cmd, st);
  // An action that keeps or frees the packet sets p_pkt to null; whatever is still there belongs
  // to no one and is freed.
  if (obx && m && m->p_pkt) {
    GKI_freebuf(m->p_pkt);
    m->p_pkt = nullptr;
  }
}
