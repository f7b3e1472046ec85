// The sender side of the printing engine: the job channel (documents and
// job SOAP requests) and the status channel (status requests and
// GetEvent) to a printer, each run by the client state machine, and the
// SDP search for the printer's services.
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/bpp/bpp_int.h"
#include "stack/btm/btm_int.h"
#include "stack/goep/goep_api.h"

// Runs up to five client connections of one kind through a single state machine: the sender's job
// and status channels in bpp_snd_cb and the printer's object clients in bpp_cb->ref. API calls,
// file answers, SDP results and OBX callbacks arrive as messages, and bpp_cl_sm_execute looks up
// the action and next state. At most one document, SOAP exchange or object fetch is meant to run
// per block, tracked by op, req, fd and flags. Actions feed further events back into the machine,
// so the state is set before an action runs.
#define BPP_TRACE(sev, min, ...)                                                          \
  do {                                                                                   \
    if (bpp_trace() > (min)) LogMsg(TRACE_WORD(BPP_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
#define BPP_DEBUG(...) BPP_TRACE(TRACE_TYPE_DEBUG, 4, __VA_ARGS__)

namespace {

// NULL marks an unused block and has no table row, so rows are found with state - 1.
enum : UINT8 { BPP_CL_ST_NULL = 0, BPP_CL_ST_IDLE, BPP_CL_ST_W4_CONN, BPP_CL_ST_CONNECTED, BPP_CL_ST_CLOSING };
// One past the last action index, 17, so it can never select an action.
constexpr UINT8 kNone = 18;
constexpr UINT16 kSdpDbSize = 600;

struct tBPP_CL_ENTRY {
  UINT8 action, next;
};
// bpp_cl_st_tbl: rows by state (idle, w4_conn, connected, closing), one
// entry per event 0x6201 to 0x6211; kNone keeps the state.
const tBPP_CL_ENTRY bpp_cl_st_tbl[4][17] = {
    // idle
    {{kNone, 1}, {kNone, 1}, {kNone, 1}, {kNone, 1}, {kNone, 1}, {kNone, 1}, {kNone, 1}, {16, 0}, {0, 1}, {2, 1},
     {kNone, 1}, {kNone, 1}, {kNone, 1}, {kNone, 1}, {1, 2}, {kNone, 1}, {kNone, 1}},
    // w4_conn
    {{kNone, 2}, {kNone, 2}, {kNone, 2}, {4, 3}, {5, 2}, {6, 4}, {kNone, 2}, {kNone, 2}, {kNone, 2}, {2, 4}, {3, 2},
     {kNone, 2}, {kNone, 2}, {2, 2}, {kNone, 2}, {kNone, 2}, {kNone, 2}},
    // connected
    {{14, 3}, {12, 3}, {10, 3}, {kNone, 3}, {kNone, 3}, {6, 4}, {15, 3}, {kNone, 3}, {kNone, 3}, {2, 4}, {kNone, 3},
     {11, 3}, {9, 3}, {7, 3}, {kNone, 3}, {8, 3}, {13, 3}},
    // closing
    {{17, 1}, {17, 1}, {17, 1}, {kNone, 4}, {kNone, 4}, {6, 4}, {kNone, 4}, {16, 1}, {kNone, 4}, {kNone, 4},
     {kNone, 4}, {kNone, 4}, {kNone, 4}, {kNone, 4}, {kNone, 4}, {kNone, 4}, {13, 4}}};

typedef void(tBPP_CL_ACTION)(tBPP_CL_CB* p_cb, BT_HDR* p_msg);

// Copies the smaller of the type's size and the message length, so a short message leaves the
// remaining fields zero and a null message gives an all-zero value. T must be plain data, as it is
// filled by memcpy.
template <typename T>
T body_of(BT_HDR* p_msg) {
  T m{};
  if (p_msg) std::memcpy(&m, p_msg + 1, std::min<size_t>(sizeof m, p_msg->len));
  return m;
}
// Moves the OBX packet out of the message. The pointer in the message is cleared, so that the
// state machine, which frees whatever packet is still there after the action, does not free it
// twice.
BT_HDR* take_pkt(BT_HDR* p_msg) {
  tBPP_OBX_MSG m = body_of<tBPP_OBX_MSG>(p_msg);
  BT_HDR* p = m.p_pkt;
  m.p_pkt = nullptr;
  std::memcpy(p_msg + 1, &m, sizeof m);
  return p;
}

// The role a block serves: the object channel is the printer's client.
const tBPP_FS_CO& co_of(const tBPP_CL_CB* p_cb) { return p_cb->channel == BPP_OBJ_CHNL ? bpp_cb->co : bpp_snd_cb->co; }
UINT8 app_of(const tBPP_CL_CB* p_cb) { return p_cb->channel == BPP_OBJ_CHNL ? bpp_cb->app_id : bpp_snd_cb->app_id; }

// Calls the application directly. Data passed here is often a local variable or part of a packet,
// so it is valid only until the callback returns.
void report(tBPP_CL_CB* p_cb, UINT8 event, void* p_data) {
  if (co_of(p_cb).p_cback) co_of(p_cb).p_cback(p_cb->handle, p_cb->channel, event, p_data);
}
void report_sts(tBPP_CL_CB* p_cb, UINT8 event, UINT8 sts) { report(p_cb, event, &sts); }

void free_pkt(BT_HDR** pp) {
  if (*pp) GKI_freebuf(*pp);
  *pp = nullptr;
}
// -1 stands for no open file, which makes a second close harmless.
void bpp_close_fd(const tBPP_CL_CB* p_cb, INT32* p_fd) {
  if (*p_fd != -1 && co_of(p_cb).p_close) co_of(p_cb).p_close(*p_fd, app_of(p_cb));
  *p_fd = -1;
}
// Folds handle and channel into the event code, so the file system's later answer finds its way
// back to this block.
UINT16 ci_event(const tBPP_CL_CB* p_cb, UINT16 kind) { return UINT16(bpp_ci_event_id(p_cb->handle, p_cb->channel) | kind); }

// Ending an exchange.
void cleanup(tBPP_CL_CB* p_cb) {
  // Drops the running work but keeps the connection, the last response code and the SOAP parser
  // state. It also clears name, req and the held Get, so anything that still needs them must come
  // first, as the abort report with the name does.
  bpp_close_fd(p_cb, &p_cb->fd);
  p_cb->bld = tBPP_SOAP_BLD{};
  p_cb->op = 0;
  p_cb->flags = 0;
  free_pkt(&p_cb->p_pkt);
  free_pkt(&p_cb->p_held_get);
  p_cb->req.reset();
  p_cb->name.clear();
}

// OBX tells only its own handle, so the owning block is looked up by it; ref[i] belongs to handle
// i + 1. The event is posted as a message instead of being run inside the OBX callback.
void bpp_obx_cl_cback(tOBX_HANDLE handle, tOBX_EVENT event, UINT8 rsp_code, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  UINT8 chnl = 0;
  if (bpp_snd_cb && bpp_snd_cb->job.obx_handle == handle && bpp_snd_cb->job.state) chnl = BPP_JOB_CHNL;
  else if (bpp_snd_cb && bpp_snd_cb->sts.obx_handle == handle && bpp_snd_cb->sts.state) chnl = BPP_STS_CHNL;
  UINT8 bpp_handle = BPP_ENGINE_HANDLE;
  for (UINT8 i = 0; !chnl && bpp_cb && i < BPP_MAX_JOBS; i++) {
    if (bpp_cb->ref[i].state && bpp_cb->ref[i].obx_handle == handle) {
      chnl = BPP_OBJ_CHNL;
      bpp_handle = UINT8(i + 1);
    }
  }
  UINT16 sm = event == OBX_CONNECT_RSP_EVT ? BPP_CL_OBX_CONN_RSP_EVT
              : event == OBX_PASSWORD_EVT  ? BPP_CL_OBX_PSWD_EVT
              : event == OBX_CLOSE_IND_EVT ? BPP_CL_OBX_CLOSE_EVT
                                           : BPP_CL_OBX_EVT;
  BT_HDR* p_msg = chnl ? static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + sizeof(tBPP_OBX_MSG))) : nullptr;
  // This function owns p_pkt. If no block matches or no message buffer is left, it must be freed
  // here, otherwise it travels in the message.
  if (!p_msg) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  tBPP_OBX_MSG m{handle, event, rsp_code, param, p_pkt};
  *p_msg = BT_HDR{sm, UINT16(sizeof m), chnl, bpp_handle};
  std::memcpy(p_msg + 1, &m, sizeof m);
  GOEP_SendMsg(p_msg);
}

// The callback brings a status and nothing else, so sdp_uuid tells which channel searched. This is
// why the sender runs one search at a time.
void bpp_pr_proc_sdp(UINT16 status) {
  tBPP_CL_CB* p_cb = nullptr;
  UINT16 uuid = bpp_snd_cb->sdp_uuid;
  if (uuid == 0x1118) p_cb = &bpp_snd_cb->job;
  else if (uuid == 0x1123) p_cb = &bpp_snd_cb->sts;
  else BPP_DEBUG("SDP cback in unknown channel");
  bpp_snd_cb->sdp_uuid = 0;
  if (!p_cb || !p_cb->p_db) {
    BPP_TRACE(TRACE_TYPE_ERROR, 0, "bad handle or DB: handle = %d", p_cb ? p_cb->handle : 0);
    return;
  }
  tBPP_SDP_MSG m{status, 0};
  // 0xFFF4 is handled like 0: the records that did arrive are searched. Other statuses leave scn
  // at 0, which bpp_ca_start_client takes as not found.
  if (status == 0 || status == 0xFFF4) {
    for (tSDP_DISC_REC* r = SDP_FindServiceInDb(p_cb->p_db, uuid, nullptr); r && !m.scn;
         r = SDP_FindServiceInDb(p_cb->p_db, uuid, r)) {
      tSDP_PROTO_ELEMENT e{};
      // The status service's RFCOMM channel is read from the additional protocol lists, the job
      // service's from the main one. The walk ends at the first record with a nonzero channel.
      bool found = uuid == 0x1118 ? SDP_FindProtocolListElemInRec(r, UUID_PROTOCOL_RFCOMM, &e)
                                  : SDP_FindAddProtoListsElemInRec(r, UUID_PROTOCOL_RFCOMM, &e);
      if (found && e.param_count) m.scn = UINT8(e.params[0]);
    }
  }
  GKI_freebuf(p_cb->p_db);
  p_cb->p_db = nullptr;
  BT_HDR* p_msg = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + sizeof m));
  if (!p_msg) {
    BPP_TRACE(TRACE_TYPE_ERROR, 0, "no GKI buffer for event");
    return;
  }
  *p_msg = BT_HDR{BPP_CL_SDP_EVT, UINT16(sizeof m), p_cb->channel, p_cb->handle};
  std::memcpy(p_msg + 1, &m, sizeof m);
  GOEP_SendMsg(p_msg);
}
void bpp_pr_sdp_cback4(UINT16 status) { bpp_pr_proc_sdp(status); }

// The printer's search for a sender's referenced-objects service.
void bpp_pr_ref_sdp_cback(UINT16 status) {
  // sdp_owner holds the handle of the job whose client searched, 0 when there is none. A result
  // that arrives after the printer role has gone, or without an owner, is ignored.
  UINT8 h = bpp_cb ? bpp_cb->sdp_owner : 0;
  if (!h) return;
  bpp_cb->sdp_owner = 0;
  tBPP_CL_CB* p_cb = &bpp_cb->ref[h - 1];
  tBPP_SDP_MSG m{status, 0};
  if (p_cb->p_db && (status == 0 || status == 0xFFF4)) {
    for (tSDP_DISC_REC* r = SDP_FindServiceInDb(p_cb->p_db, 0x1120, nullptr); r && !m.scn;
         r = SDP_FindServiceInDb(p_cb->p_db, 0x1120, r)) {
      tSDP_PROTO_ELEMENT e{};
      if (SDP_FindProtocolListElemInRec(r, UUID_PROTOCOL_RFCOMM, &e) && e.param_count) m.scn = UINT8(e.params[0]);
    }
  }
  if (p_cb->p_db) GKI_freebuf(p_cb->p_db);
  p_cb->p_db = nullptr;
  BT_HDR* p_msg = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + sizeof m));
  if (!p_msg) return;
  *p_msg = BT_HDR{BPP_CL_SDP_EVT, UINT16(sizeof m), BPP_OBJ_CHNL, h};
  std::memcpy(p_msg + 1, &m, sizeof m);
  GOEP_SendMsg(p_msg);
}

// ---- actions ----

void bpp_ca_init_sdp(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  p_cb->fd = -1;
  (void)p_msg;
  UINT8 service = p_cb->service;
  // Closing resets an object block, service included, so service is set again here for a block
  // that reconnects. Object clients work with bpp_cb, the other two services with bpp_snd_cb.
  if (p_cb->channel == BPP_OBJ_CHNL) service = p_cb->service = 2;
  UINT16 uuid = service == 0 ? 0x1118 : service == 1 ? 0x1123 : service == 2 ? 0x1120 : 0;
  if (!uuid) return;
  const bool ref = service == 2;
  bool ok = ref ? bpp_cb->sdp_owner == 0 : bpp_snd_cb->sdp_uuid == 0;
  if (ok) p_cb->p_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(kSdpDbSize));
  ok = ok && p_cb->p_db;
  if (ok) {
    tSDP_UUID_VALUE u{};
    u.len = 2;
    u.uu.uuid16 = uuid;
    static const UINT16 attrs[] = {0x0001, 0x0004, 0x000D, 0x0100, 0x0003};
    ok = SDP_InitDiscoveryDb(p_cb->p_db, kSdpDbSize, 1, &u, 5, attrs);
    // The owner is recorded before the request goes out, since the callback relies on it to find
    // the block.
    if (ref) bpp_cb->sdp_owner = p_cb->handle;
    else bpp_snd_cb->sdp_uuid = uuid;
    ok = ok && SDP_ServiceSearchAttributeRequest(p_cb->peer_addr, p_cb->p_db, ref ? bpp_pr_ref_sdp_cback : bpp_pr_sdp_cback4);
  }
  // Failure of any step ends here: the database is freed, the application is told with code 6, and
  // CLOSE_CMPL, still in the idle state, resets the block.
  if (!ok) {
    if (p_cb->p_db) GKI_freebuf(p_cb->p_db);
    p_cb->p_db = nullptr;
    if (ref) {
      bpp_cb->sdp_owner = 0;
      UINT16 w = 6;
      report(p_cb, BPP_SND_REF_SDP_FAIL_EVT, &w);
      bpp_cl_sm_execute(p_cb, BPP_CL_CLOSE_CMPL_EVT, nullptr);
      return;
    }
    bpp_snd_cb->sdp_uuid = 0;
    report_sts(p_cb, BPP_SND_START_EVT, 6);
    bpp_cl_sm_execute(p_cb, BPP_CL_CLOSE_CMPL_EVT, nullptr);
  }
}

void bpp_ca_start_client(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBPP_SDP_MSG m = body_of<tBPP_SDP_MSG>(p_msg);
  // With the handle at 0, a stop on the failure paths below knows there is no session to
  // disconnect and closes the block directly.
  p_cb->obx_handle = 0;
  if (!m.scn) {
    if (p_cb->channel == BPP_JOB_CHNL) report_sts(p_cb, BPP_SND_START_EVT, 6);
    if (p_cb->channel == BPP_OBJ_CHNL) {
      UINT16 w = 6;
      report(p_cb, BPP_SND_REF_SDP_FAIL_EVT, &w);
    }
    bpp_cl_sm_execute(p_cb, BPP_CL_API_STOP_EVT, nullptr);
    return;
  }
  // There is no session yet, hence the null handle. The target header names the service wanted on
  // this channel, and the security level is registered before the connection is requested.
  BT_HDR* p = OBX_HdrInit(OBX_HANDLE_NULL, OBX_MIN_MTU);
  GOEP_SetSecurityLevel(TRUE, "", bpp_sec_service[p_cb->channel - 1], p_cb->sec_mask, m.scn);
  const tOBX_TARGET* t = bpp_target[p_cb->channel - 1];
  if (p) OBX_AddTargetHdr(p, t->target, t->len);
  tOBX_RESULT r = p ? OBX_ConnectReq(p_cb->peer_addr, m.scn, OBX_MAX_MTU, bpp_obx_cl_cback, &p_cb->obx_handle, p)
                    : OBX_RESULT_NO_RESOURCES;
  UINT8 sts = r == OBX_RESULT_OK ? 0 : 1;
  // For the job channel this event reports whether the attempt started, 0 for yes. The connection
  // itself is reported later by BPP_SND_CON_EVT.
  if (p_cb->channel == BPP_JOB_CHNL) report_sts(p_cb, BPP_SND_START_EVT, sts);
  if (sts) bpp_cl_sm_execute(p_cb, BPP_CL_API_STOP_EVT, nullptr);
}

// The job connection carries the sender's session, so its end also stops the object server and the
// status client. For other blocks this does nothing, which also keeps the status client's own stop
// from recursing.
void stop_status_client(tBPP_CL_CB* p_cb) {
  if (p_cb != &bpp_snd_cb->job) return;
  if (bpp_snd_cb->obj_running) {
    bpp_snd_cb->obj.flags |= BPP_SR_FL_DISABLE;
    bpp_sr_sm_execute(&bpp_snd_cb->obj, BPP_SR_API_STOP_EVT, nullptr);
  }
  if (bpp_snd_cb->sts.state == BPP_CL_ST_NULL) return;
  bpp_snd_cb->sts.flags |= BPP_CL_FL_STOPPING;
  bpp_cl_sm_execute(&bpp_snd_cb->sts, BPP_CL_API_STOP_EVT, nullptr);
}

void bpp_ca_stop_client(tBPP_CL_CB* p_cb, BT_HDR*) {
  // Without an OBX session nothing will ever report a close, so completion is signalled here.
  // Otherwise the block stays in CLOSING until OBX reports the close.
  if (!p_cb->obx_handle) {
    bpp_cl_sm_execute(p_cb, BPP_CL_CLOSE_CMPL_EVT, nullptr);
    return;
  }
  stop_status_client(p_cb);
  p_cb->flags |= BPP_CL_FL_STOPPING;
  OBX_DisconnectReq(p_cb->obx_handle, nullptr);
}

void bpp_ca_send_authrsp(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBPP_AUTH_MSG m = body_of<tBPP_AUTH_MSG>(p_msg);
  tOBX_RESULT r = OBX_AuthResponse(p_cb->obx_handle, reinterpret_cast<UINT8*>(m.password), m.password_len,
                                   reinterpret_cast<UINT8*>(m.userid), m.userid_len, FALSE);
  // The password exists in the local copy and in the message buffer. Both are wiped before the
  // result is looked at, so the failure path leaves none behind.
  bpp_wipe(&m, sizeof m);
  bpp_wipe(p_msg + 1, p_msg->len);
  if (r != OBX_RESULT_OK) {
    report_sts(p_cb, BPP_SND_OP_FAIL_EVT, 1);
    bpp_cl_sm_execute(p_cb, BPP_CL_API_STOP_EVT, nullptr);
  }
}

void bpp_ca_obx_conn_rsp(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBPP_OBX_MSG m = body_of<tBPP_OBX_MSG>(p_msg);
  // The state is already CONNECTED when this runs. A refusal therefore goes through a normal stop,
  // which disconnects the OBX session.
  if (m.rsp_code == OBX_RSP_OK) report(p_cb, BPP_SND_CON_EVT, p_cb->peer_addr);
  else bpp_cl_sm_execute(p_cb, BPP_CL_API_STOP_EVT, nullptr);
}

struct tBPP_CHALLENGE {
  const UINT8* p_realm;
  UINT8 realm_len;
  UINT8 realm_cs;
  UINT8 userid_required;
};
// The realm points into the received packet, which the state machine frees after this action. The
// application must copy it if it answers later.
void bpp_ca_obx_password(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBPP_OBX_MSG m = body_of<tBPP_OBX_MSG>(p_msg);
  tBPP_CHALLENGE c{};
  UINT8* realm = nullptr;
  UINT8 opt = 0;
  if (m.p_pkt) OBX_ReadChallenge(m.p_pkt, &c.realm_cs, &realm, &c.realm_len, &opt);
  c.p_realm = realm;
  c.userid_required = opt & 1;
  report(p_cb, BPP_SND_AUTH_EVT, &c);
}

void bpp_ca_close(tBPP_CL_CB* p_cb, BT_HDR*) {
  stop_status_client(p_cb);
  // While a file call-out is pending its answer still refers to this block, and a read writes
  // straight into p_pkt. Closing therefore waits for the answer, and bpp_ca_ci_compl finishes it.
  if (!(p_cb->flags & BPP_CL_FL_CO_PENDING)) bpp_cl_sm_execute(p_cb, BPP_CL_CLOSE_CMPL_EVT, nullptr);
}

void bpp_ca_close_compl(tBPP_CL_CB* p_cb, BT_HDR*) {
  p_cb->obx_handle = 0;
  // Reported first, while handle and channel are still in the block.
  report(p_cb, BPP_SND_CLOSE_EVT, nullptr);
  cleanup(p_cb);
  if (p_cb->p_db) GKI_freebuf(p_cb->p_db);
  p_cb->p_db = nullptr;
  p_cb->soap.reset();
  // Keeping handle and peer address lets the application connect again without a new
  // bpp_ref_clt_prepare. The sender's blocks are reset completely instead and need a new start.
  if (p_cb->channel == BPP_OBJ_CHNL) {  // the printer's client stays prepared
    const UINT8 h = p_cb->handle, st = p_cb->state;  // NOLINT
    BD_ADDR a;
    std::memcpy(a, p_cb->peer_addr, sizeof a);
    *p_cb = tBPP_CL_CB{};
    p_cb->handle = h;
    p_cb->channel = BPP_OBJ_CHNL;
    p_cb->state = BPP_CL_ST_IDLE;
    (void)st;
    std::memcpy(p_cb->peer_addr, a, sizeof a);
    return;
  }
  *p_cb = tBPP_CL_CB{};
}

void bpp_ca_ci_compl(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  // The file was opened for work that has since ended. Its descriptor was never stored in the
  // block, so cleanup would miss it and it is closed here.
  if (p_msg && p_msg->event == BPP_CL_CI_OPEN_EVT) {
    INT32 fd = body_of<tBPP_CI_MSG>(p_msg).fd;
    bpp_close_fd(p_cb, &fd);
  }
  p_cb->flags &= UINT8(~BPP_CL_FL_CO_PENDING);
  // The table has already moved the block from CLOSING to IDLE, where CLOSE_CMPL runs
  // bpp_ca_close_compl.
  bpp_cl_sm_execute(p_cb, BPP_CL_CLOSE_CMPL_EVT, nullptr);
}

void bpp_ca_send_abort(tBPP_CL_CB* p_cb, BT_HDR*) {
  // An abort is not sent over a running request or call-out. The ABORT flag stays set for a later
  // attempt.
  if (p_cb->flags & (BPP_CL_FL_REQ_OUT | BPP_CL_FL_CO_PENDING)) return;
  p_cb->bld.status = 0;
  OBX_AbortReq(p_cb->obx_handle, nullptr);
}

// An abort asked for while nothing is outstanding.
void bpp_cl_abort_evt(tBPP_CL_CB* p_cb) {
  p_cb->flags &= UINT8(~BPP_CL_FL_ABORT);
  // Here the abort served only to make way for a SOAP request. cleanup() would free the held Get
  // and drop req, so just the document's file and op are cleared before the Get is sent.
  if (p_cb->flags & BPP_CL_FL_ABORT_THEN_GET) {
    p_cb->flags &= UINT8(~BPP_CL_FL_ABORT_THEN_GET);
    bpp_close_fd(p_cb, &p_cb->fd);
    p_cb->op = 0;
    BT_HDR* p = p_cb->p_held_get;
    p_cb->p_held_get = nullptr;
    if (p) OBX_GetReq(p_cb->obx_handle, FALSE, p);
    return;
  }
  report(p_cb, BPP_SND_ABORT_EVT, &p_cb->name);
  cleanup(p_cb);
}

// Three cases: with something outstanding the wish is only noted and acted on when the answer
// comes; with a file open an OBX abort goes out and its response finishes the work; with neither,
// there is nothing to tell the peer and it ends locally.
void bpp_ca_abort(tBPP_CL_CB* p_cb, BT_HDR*) {
  if (p_cb->flags & (BPP_CL_FL_REQ_OUT | BPP_CL_FL_CO_PENDING)) {
    p_cb->flags |= BPP_CL_FL_ABORT;
    return;
  }
  if (p_cb->fd != -1) {
    bpp_close_fd(p_cb, &p_cb->fd);
    p_cb->flags |= BPP_CL_FL_ABORT;
    OBX_AbortReq(p_cb->obx_handle, nullptr);
    return;
  }
  bpp_cl_abort_evt(p_cb);
}

// Whether an abort asked for earlier goes out now (nothing outstanding).
bool abort_due(tBPP_CL_CB* p_cb) {
  // True means the caller must stop and not send its next request. bpp_ca_send_abort refuses while
  // REQ_OUT is set, so bpp_proc_put_rsp clears that flag before asking.
  if (!(p_cb->flags & BPP_CL_FL_ABORT)) return false;
  bpp_cl_sm_execute(p_cb, BPP_CL_SEND_ABORT_EVT, nullptr);
  return true;
}

// ---- documents ----

void read_next(tBPP_CL_CB* p_cb) {
  // The first round reuses the packet that bpp_ca_put filled with type, job id and name; later
  // rounds start a new one.
  p_cb->p_pkt = p_cb->p_pkt ? p_cb->p_pkt : OBX_HdrInit(p_cb->obx_handle, OBX_MAX_MTU);
  if (!p_cb->p_pkt) {
    cleanup(p_cb);
    report_sts(p_cb, BPP_SND_DOC_CMPL_EVT, BPP_DOC_FAIL);
    return;
  }
  // The file is read straight into the packet's body, at most body_room bytes. The packet must
  // stay allocated until the read is answered, which CO_PENDING guards.
  p_cb->p_body = OBX_AddBodyStart(p_cb->p_pkt, &p_cb->body_room);
  p_cb->flags |= BPP_CL_FL_REQ_OUT | BPP_CL_FL_CO_PENDING;
  bpp_snd_cb->co.p_read(p_cb->fd, p_cb->p_body, p_cb->body_room, ci_event(p_cb, BPP_CL_CI_READ_EVT), bpp_snd_cb->app_id);
}

void bpp_ca_put(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBPP_PUT_MSG m = body_of<tBPP_PUT_MSG>(p_msg);
  free_pkt(&p_cb->p_pkt);
  UINT8 sts = 0;
  // The checks stop at the first failure, whose code is reported: 2 busy, 4 no packet, 3 no type,
  // 5 no name. Since a busy refusal leaves op, req and the file alone, the running work goes on.
  if (p_cb->req || p_cb->op) sts = 2;  // a SOAP exchange or a document runs
  if (!sts) p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, OBX_MAX_MTU);
  if (!sts && !p_cb->p_pkt) sts = 4;
  if (!sts && (!m.has_mime || !m.mime[0])) sts = 3;
  if (!sts && (!m.has_name || !m.name[0])) sts = 5;
  if (sts) {
    free_pkt(&p_cb->p_pkt);
    report_sts(p_cb, BPP_SND_OP_FAIL_EVT, sts);
    return;
  }
  // Objects are served for the document that references them only.
  bpp_snd_cb->ref_job = m.ref_obj ? 1 : 0;
  // The object server starts with the first document that references objects and is then reused.
  // Its start is posted as a message, so it runs after this action.
  if (m.ref_obj && !bpp_snd_cb->obj_running) {
    tBPP_REF_START_MSG s{BTM_AllocateSCN(), bpp_snd_cb->app_id};
    bpp_snd_cb->obj = tBPP_SR_CB{};
    if (!s.scn) report_sts(p_cb, BPP_SND_START_EVT, 1);
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + sizeof s));
    if (p) {
      *p = BT_HDR{BPP_SR_API_START_EVT, UINT16(sizeof s), BPP_OBJ_CHNL, BPP_ENGINE_HANDLE};
      std::memcpy(p + 1, &s, sizeof s);
      GOEP_SendMsg(p);
    }
  }
  p_cb->flags |= BPP_CL_FL_REQ_OUT;
  OBX_AddTypeHdr(p_cb->p_pkt, m.mime);
  // The job id travels as a 4-byte big-endian parameter with tag 3: job 258 becomes 00 00 01 02.
  // Id 0 means no job, and the parameter is left out.
  if (m.job_id) {
    UINT8 v[4];
    kvl::ByteWriter w(v, 4);
    w.u32be(m.job_id);
    tOBX_TRIPLET t{3, 4, v};
    OBX_AddAppParamHdr(p_cb->p_pkt, &t, 1);
  }
  p_cb->name = m.name;
  OBX_AddUtf8NameHdr(p_cb->p_pkt, reinterpret_cast<const UINT8*>(m.name));
  // Set before the call-out, because the answer clears it. The packet waits in p_pkt, and the
  // first PUT goes out only after the file is open and its first part read.
  p_cb->flags |= BPP_CL_FL_CO_PENDING;
  p_cb->op = BPP_CL_OP_PUT;
  bpp_snd_cb->co.p_open(m.name, BPP_OPEN_READ, 0, ci_event(p_cb, BPP_CL_CI_OPEN_EVT), bpp_snd_cb->app_id);
}

void bpp_ref_ci_open(tBPP_CL_CB* p_cb, const tBPP_CI_MSG& ci);

void bpp_ca_ci_open(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBPP_CI_MSG ci = body_of<tBPP_CI_MSG>(p_msg);
  p_cb->flags &= UINT8(~BPP_CL_FL_CO_PENDING);
  if (p_cb->channel == BPP_OBJ_CHNL) {
    bpp_ref_ci_open(p_cb, ci);
    return;
  }
  p_cb->fd = ci.fd;
  // Kept for the progress events, which report it as the object's total size.
  p_cb->size = ci.size;
  if (ci.fd == -1 || ci.status != BPP_CI_OK) {
    p_cb->fd = -1;
    cleanup(p_cb);
    report_sts(p_cb, BPP_SND_DOC_CMPL_EVT, BPP_DOC_FAIL);
    return;
  }
  // The abort was asked for while the file was being opened. No PUT has been sent yet, so it ends
  // without an OBX abort.
  if (p_cb->flags & BPP_CL_FL_ABORT) {
    bpp_close_fd(p_cb, &p_cb->fd);
    bpp_cl_abort_evt(p_cb);
    return;
  }
  read_next(p_cb);
}

void bpp_ca_ci_read(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  if (p_cb->op != BPP_CL_OP_PUT) return;
  tBPP_CI_MSG ci = body_of<tBPP_CI_MSG>(p_msg);
  p_cb->flags &= UINT8(~BPP_CL_FL_CO_PENDING);
  // The packet just filled is discarded. If the printer last answered CONTINUE, it has an
  // unfinished operation that needs an OBX abort; otherwise the work ends locally.
  if (p_cb->flags & BPP_CL_FL_ABORT) {
    free_pkt(&p_cb->p_pkt);
    p_cb->flags &= UINT8(~BPP_CL_FL_REQ_OUT);
    if (p_cb->last_rsp == OBX_RSP_CONTINUE) {
      bpp_close_fd(p_cb, &p_cb->fd);
      OBX_AbortReq(p_cb->obx_handle, nullptr);
    } else {
      bpp_cl_abort_evt(p_cb);
    }
    return;
  }
  if (ci.status == BPP_CI_OK || ci.status == BPP_CI_EOF) {
    const bool eof = ci.status == BPP_CI_EOF;
    // The length is capped at the room offered, so a wrong answer cannot push the body past the
    // packet's end. End of file marks both the body's end and the final PUT.
    UINT16 n = UINT16(std::min<UINT32>(ci.size, p_cb->body_room));
    OBX_AddBodyEnd(p_cb->p_pkt, p_cb->p_body, n, eof);
    BT_HDR* p = p_cb->p_pkt;
    p_cb->p_pkt = nullptr;
    p_cb->flags |= BPP_CL_FL_REQ_OUT;
    OBX_PutReq(p_cb->obx_handle, eof, p);
    // Bytes are those of this packet, not a running total: 2500 bytes with room for 1000 give
    // 1000, 1000 and 500, each with size 2500.
    tBPP_PROGRESS pr{n, p_cb->size};
    report(p_cb, BPP_SND_PROGRESS_EVT, &pr);
    return;
  }
  if (p_cb->last_rsp == OBX_RSP_CONTINUE) OBX_AbortReq(p_cb->obx_handle, nullptr);
  cleanup(p_cb);
  report_sts(p_cb, BPP_SND_DOC_CMPL_EVT, BPP_DOC_READ_FAIL);
}

// CONTINUE asks for the next part unless an abort is waiting. Any other code ends the document and
// is mapped to a completion status.
void bpp_proc_put_rsp(tBPP_CL_CB* p_cb, const tBPP_OBX_MSG& m) {
  if (p_cb->op != BPP_CL_OP_PUT) return;
  p_cb->flags &= UINT8(~BPP_CL_FL_REQ_OUT);
  p_cb->last_rsp = m.rsp_code;
  if (m.rsp_code == OBX_RSP_CONTINUE) {
    if (abort_due(p_cb)) return;
    read_next(p_cb);
    return;
  }
  UINT8 sts = m.rsp_code == OBX_RSP_OK ? BPP_DOC_OK
              : m.rsp_code == OBX_RSP_BAD_REQUEST ? BPP_DOC_BAD_REQ
              : m.rsp_code == OBX_RSP_UNSUPPORTED_MEDIA_TYPE ? BPP_DOC_UNSUPPORTED
                                                             : BPP_DOC_FAIL;
  const bool then_get = p_cb->flags & BPP_CL_FL_ABORT_THEN_GET;
  bpp_close_fd(p_cb, &p_cb->fd);
  p_cb->op = 0;
  // The document is over, so an abort noted earlier has nothing left to stop.
  p_cb->flags &= UINT8(~BPP_CL_FL_ABORT);
  // With the object server running, success is told when its connection closes.
  if (sts != BPP_DOC_OK || !bpp_snd_cb->obj_running) report_sts(p_cb, BPP_SND_DOC_CMPL_EVT, sts);
  if (then_get) {  // the document ended before its abort: the request goes now
    p_cb->flags &= UINT8(~BPP_CL_FL_ABORT_THEN_GET);
    BT_HDR* p = p_cb->p_held_get;
    p_cb->p_held_get = nullptr;
    if (p) OBX_GetReq(p_cb->obx_handle, FALSE, p);
  }
}

// ---- SOAP ----

tBPP_SOAP_REQ soap_req_of(const tBPP_SOAP_MSG& m) {
  // The result borrows its pointers from m and is valid only as long as m is neither changed nor
  // destroyed.
  tBPP_SOAP_REQ r;
  r.op = m.op;
  r.p_attrs = m.attrs.data();
  r.num_attrs = UINT8(m.attrs.size());
  r.job_id = m.job_id;
  r.mask = m.mask;
  r.p_media_size = m.has_media_size ? m.media_size.c_str() : nullptr;
  return r;
}

// Builds the next request packet; the packet that completes the body goes
// without the final bit, and an empty final End-of-Body ends the request.
BT_HDR* bpp_ssb_packet(tBPP_CL_CB* p_cb, bool first, UINT8* p_sts, BOOLEAN* p_final) {
  BT_HDR* p = OBX_HdrInit(p_cb->obx_handle, OBX_MAX_MTU);
  if (!p) {
    *p_sts = BPP_SOAP_BAD_REQ;
    return nullptr;
  }
  if (first) OBX_AddTypeHdr(p, BPP_SOAP_TYPE);
  tBPP_PKT_REC rec{};
  rec.p_start = OBX_AddBodyStart(p, &rec.size);
  // A text that fits in one packet still takes two: the first carries it without the final bit,
  // and after the peer's CONTINUE this branch sends an empty end of body with it. Clearing
  // SOAP_CONTINUES makes the next response count as the answer.
  if (p_cb->flags & BPP_CL_FL_BODY_DONE) {
    p_cb->flags &= UINT8(~(BPP_CL_FL_BODY_DONE | BPP_CL_FL_SOAP_CONTINUES));
    OBX_AddBodyEnd(p, rec.p_start, 0, TRUE);
    *p_sts = BPP_SOAP_DONE;
    *p_final = TRUE;
    return p;
  }
  tBPP_SOAP_REQ r = soap_req_of(*p_cb->req);
  *p_sts = bpp_ssb_build(&p_cb->bld, &r, &rec);
  // On failure the packet is freed and nullptr returned, with the reason in *p_sts. The caller
  // then drops the request.
  if (*p_sts != BPP_SOAP_DONE && *p_sts != BPP_SOAP_MORE) {
    GKI_freebuf(p);
    return nullptr;
  }
  // The content length must stand in the first packet, before the rest is built. So the whole
  // request is built once just to be measured, counting from the envelope: 1200 characters with
  // the envelope at 300 give 900. This run does not touch p_cb->bld.
  if (first) {
    UINT8 dry = 0;
    std::string text;
    for (const std::string& s : bpp_soap_build_req(r, 8000, &dry)) text += s;
    size_t env = text.find("<s:Envelope");
    if (env != std::string::npos) bpp_isb_set_content_length(&rec, UINT32(text.size() - env));
  }
  bpp_int_trace_soap(reinterpret_cast<char*>(rec.p_start), rec.len);
  // Tells the response handler that the next CONTINUE asks for more of the request and is not yet
  // part of the answer.
  p_cb->flags |= BPP_CL_FL_SOAP_CONTINUES;
  if (*p_sts == BPP_SOAP_DONE) p_cb->flags |= BPP_CL_FL_BODY_DONE;
  OBX_AddBodyEnd(p, rec.p_start, rec.len, FALSE);
  *p_final = FALSE;
  return p;
}

void bpp_ca_proc_soap_get(tBPP_CL_CB* p_cb) {
  if (p_cb->flags & BPP_CL_FL_ABORT) return;
  if (!p_cb->req || !p_cb->req->op) {
    p_cb->req.reset();
    report_sts(p_cb, BPP_SND_OP_FAIL_EVT, 1);
    return;
  }
  // The parser state is created on first use and kept until the connection closes. Setting op to 0
  // makes the first response start a fresh parse.
  if (!p_cb->soap) p_cb->soap = std::make_unique<tBPP_SOAP_STATE>();
  p_cb->soap->op = 0;
  p_cb->bld = tBPP_SOAP_BLD{};
  UINT8 sts = 0;
  BOOLEAN final = FALSE;
  BT_HDR* p = bpp_ssb_packet(p_cb, true, &sts, &final);
  BPP_DEBUG("bpp_ca_proc_soap_get:: after body_end sts = %02x", sts);
  if (!p) {
    p_cb->req.reset();
    p_cb->flags &= UINT8(~(BPP_CL_FL_SOAP_CONTINUES | BPP_CL_FL_BODY_DONE));
    report_sts(p_cb, BPP_SND_OP_FAIL_EVT, sts ? sts : 1);
    return;
  }
  // In a SOAP exchange this flag means that reading the response has begun. It must be clear here,
  // or bpp_proc_soap_get_rsp would skip setting up the parser.
  p_cb->flags &= UINT8(~BPP_CL_FL_REQ_OUT);
  if (p_cb->op == BPP_CL_OP_PUT) {  // a document runs: it is aborted first
    BPP_DEBUG("p_cb->b_op = %02x", p_cb->op);
    p_cb->flags |= BPP_CL_FL_ABORT_THEN_GET;
    // The finished request waits here until the document has ended. It is sent from the abort
    // response, from bpp_cl_abort_evt, or from bpp_proc_put_rsp if the document completes first.
    p_cb->p_held_get = p;
    bpp_ca_abort(p_cb, nullptr);
    return;
  }
  OBX_GetReq(p_cb->obx_handle, final, p);
}

// ---- referenced objects (the printer's client) ----

#define BPP_REF_OBJ_TYPE "x-obex/referencedobject"

// cleanup runs first, so the local file is closed by the time the application hears that the
// object is complete.
void ref_done(tBPP_CL_CB* p_cb, UINT8 code) {
  cleanup(p_cb);
  report_sts(p_cb, BPP_SND_REF_OBJ_CMPL_EVT, code);
}

void bpp_ca_proc_obj_get(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBPP_REF_GET_MSG m = body_of<tBPP_REF_GET_MSG>(p_msg);
  // Busy is reported without cleanup, which would close the file of the fetch that is running.
  if (p_cb->op || (p_cb->flags & (BPP_CL_FL_REQ_OUT | BPP_CL_FL_CO_PENDING))) {  // a fetch runs
    report_sts(p_cb, BPP_SND_REF_OBJ_CMPL_EVT, 8);
    return;
  }
  free_pkt(&p_cb->p_pkt);
  p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, OBX_MAX_MTU);
  if (!p_cb->p_pkt || !m.file[0] || !m.obj_id[0]) {
    ref_done(p_cb, 8);
    return;
  }
  OBX_AddTypeHdr(p_cb->p_pkt, BPP_REF_OBJ_TYPE);
  OBX_AddUtf8NameHdr(p_cb->p_pkt, reinterpret_cast<const UINT8*>(m.obj_id));
  UINT8 v[12];
  kvl::ByteWriter w(v, sizeof v);
  w.u32be(m.offset);
  w.u32be(m.count);
  w.u32be(0);
  // Tags 1, 2 and 4 carry the offset, the count and a zero size field, big-endian: offset 4096 is
  // 00 00 10 00. The third is sent only if size_flag asks for it.
  tOBX_TRIPLET t[3] = {{1, 4, v}, {2, 4, v + 4}, {4, 4, v + 8}};
  OBX_AddAppParamHdr(p_cb->p_pkt, t, m.size_flag ? 3 : 2);
  // The object goes to the local file, also when the count is 0 (to the end).
  p_cb->name = m.file;
  p_cb->op = 0;
  // The local file is opened before anything is requested. The ready packet waits in p_pkt and
  // goes out from bpp_ref_ci_open, or is freed if the file cannot be opened.
  p_cb->flags |= BPP_CL_FL_CO_PENDING;
  co_of(p_cb).p_open(m.file, BPP_OPEN_CREATE, 0, ci_event(p_cb, BPP_CL_CI_OPEN_EVT), app_of(p_cb));
}

void bpp_ref_ci_open(tBPP_CL_CB* p_cb, const tBPP_CI_MSG& ci) {
  p_cb->fd = ci.fd;
  if (ci.fd == -1 || ci.status != BPP_CI_OK) {
    p_cb->fd = -1;
    ref_done(p_cb, 8);
    return;
  }
  if (p_cb->flags & BPP_CL_FL_ABORT) {
    bpp_close_fd(p_cb, &p_cb->fd);
    bpp_cl_abort_evt(p_cb);
    return;
  }
  BT_HDR* p = p_cb->p_pkt;
  p_cb->p_pkt = nullptr;
  p_cb->flags |= BPP_CL_FL_REQ_OUT;
  // The request is complete in this one packet, hence the final bit.
  OBX_GetReq(p_cb->obx_handle, TRUE, p);
}

// The last-Get check: another Get while the sender continues.
void bpp_cl_chk_last_get(tBPP_CL_CB* p_cb) {
  // The packet's data has been written, or it had none, so it can go now. The last response code
  // then decides: CONTINUE fetches the next part, and any other code, success included, is
  // reported as the result.
  free_pkt(&p_cb->p_pkt);
  if (p_cb->last_rsp == OBX_RSP_CONTINUE) {
    if (abort_due(p_cb)) return;
    BT_HDR* p = OBX_HdrInit(p_cb->obx_handle, OBX_MIN_MTU);
    if (!p) {
      ref_done(p_cb, 8);
      return;
    }
    p_cb->flags |= BPP_CL_FL_REQ_OUT;
    OBX_GetReq(p_cb->obx_handle, TRUE, p);
    return;
  }
  ref_done(p_cb, p_cb->last_rsp);
}

void bpp_proc_get_rsp(tBPP_CL_CB* p_cb, BT_HDR* p_msg, const tBPP_OBX_MSG& m) {
  p_cb->flags &= UINT8(~BPP_CL_FL_REQ_OUT);
  if (abort_due(p_cb)) return;
  if (p_cb->fd == -1) return;  // no fetch runs
  p_cb->last_rsp = m.rsp_code;
  free_pkt(&p_cb->p_pkt);
  // The write call-out answers later and p_body points into this packet. It is taken from the
  // message so that it outlives the action, and is freed once the write is done.
  p_cb->p_pkt = take_pkt(p_msg);
  UINT8* p_body = nullptr;
  UINT16 len = 0;
  BOOLEAN end = FALSE;
  // A response without body data needs no write and goes directly to the last-Get check.
  if (p_cb->p_pkt && OBX_ReadBodyHdr(p_cb->p_pkt, &p_body, &len, &end) && len) {
    p_cb->flags |= BPP_CL_FL_CO_PENDING;
    co_of(p_cb).p_write(p_cb->fd, p_body, len, ci_event(p_cb, BPP_CL_CI_WRITE_EVT), app_of(p_cb));
    return;
  }
  bpp_cl_chk_last_get(p_cb);
}

void bpp_ca_get(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  if (p_cb->channel == BPP_OBJ_CHNL) bpp_ca_proc_obj_get(p_cb, p_msg);
  else bpp_ca_proc_soap_get(p_cb);
}

// Ends a SOAP exchange and leaves the rest of the block, such as the parser state, as it is.
void end_soap(tBPP_CL_CB* p_cb) {
  p_cb->req.reset();
  p_cb->bld = tBPP_SOAP_BLD{};
  p_cb->flags &= UINT8(~(BPP_CL_FL_REQ_OUT | BPP_CL_FL_SOAP_CONTINUES | BPP_CL_FL_BODY_DONE));
}

// Works in two phases. While SOAP_CONTINUES is set, responses only pace the sending of the
// request; after that they carry the printer's answer, which is parsed packet by packet.
void bpp_proc_soap_get_rsp(tBPP_CL_CB* p_cb, BT_HDR* p_msg, const tBPP_OBX_MSG& m) {
  if (!p_cb->req) return;
  if (p_cb->flags & BPP_CL_FL_SOAP_CONTINUES) {
    if (m.rsp_code != OBX_RSP_CONTINUE) {
      BPP_DEBUG("Unexpected GetRsp() rsp code = %d", m.rsp_code);
      tBPP_SOAP_OP op = p_cb->req->op;
      end_soap(p_cb);
      report_sts(p_cb, BPP_SND_OP_FAIL_EVT, UINT8(op));
      return;
    }
    UINT8 sts = 0;
    BOOLEAN final = FALSE;
    BT_HDR* p = bpp_ssb_packet(p_cb, false, &sts, &final);
    if (!p) {
      end_soap(p_cb);
      report_sts(p_cb, BPP_SND_OP_FAIL_EVT, 7);
      return;
    }
    OBX_GetReq(p_cb->obx_handle, final, p);
    return;
  }
  tBPP_SOAP_STATE* st = p_cb->soap.get();
  const tBPP_SOAP_OP op = p_cb->req->op;
  if (m.rsp_code != OBX_RSP_OK && m.rsp_code != OBX_RSP_CONTINUE) {
    end_soap(p_cb);
    st->op = 0;
    report_sts(p_cb, BPP_SND_OP_FAIL_EVT, m.rsp_code);
    return;
  }
  // True for the first packet of the answer only. The parser gets its store and callback here, and
  // later packets continue the same parse.
  if (!(p_cb->flags & BPP_CL_FL_REQ_OUT)) {
    p_cb->flags |= BPP_CL_FL_REQ_OUT;
    st->p_store = &bpp_snd_cb->store;
    st->p_cback = bpp_snd_cb->co.p_cback;
    if (!st->op || op != BPP_GET_EVENT) bpp_isp_init_state(st, &bpp_ssp_tbls);
  }
  UINT8 res = 0x20;
  UINT8* p_body = nullptr;
  UINT16 len = 0;
  BOOLEAN end = FALSE;
  if (m.p_pkt && OBX_ReadBodyHdr(m.p_pkt, &p_body, &len, &end)) {
    bpp_int_trace_soap(reinterpret_cast<char*>(p_body), len);
    st->final = m.rsp_code == OBX_RSP_OK;
    tBPP_SOAP_DATA d{reinterpret_cast<char*>(p_body), reinterpret_cast<char*>(p_body) + len};
    res = bpp_ssp_parse(st, &d, p_cb->handle, p_cb->channel);
    if (op == BPP_GET_EVENT && st->root_closed) {
      bpp_isp_init_state(st, &bpp_ssp_tbls);  // each GetEvent message is a document of its own
      // The fresh parser is told the operation at once, so the next event document on this same
      // exchange is taken as a GetEvent answer.
      st->op = BPP_GET_EVENT;
      st->op_found = 1;
    }
  }
  (void)p_msg;
  if (m.rsp_code == OBX_RSP_CONTINUE) {
    if (abort_due(p_cb)) return;
    BT_HDR* p = OBX_HdrInit(p_cb->obx_handle, OBX_MIN_MTU);
    // Ordinary operations ask on for as long as the printer continues. GetEvent does so only if
    // the parser returned 0x10; otherwise the unused packet is freed.
    if (p && (op != BPP_GET_EVENT || res == 0x10)) OBX_GetReq(p_cb->obx_handle, TRUE, p);
    else if (p) GKI_freebuf(p);
    return;
  }
  end_soap(p_cb);
  st->op = 0;
}

void bpp_ca_obx_evt(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  tBPP_OBX_MSG m = body_of<tBPP_OBX_MSG>(p_msg);
  switch (m.obx_event) {
    case OBX_PUT_RSP_EVT: bpp_proc_put_rsp(p_cb, m); break;
    case OBX_GET_RSP_EVT:
      if (p_cb->channel == BPP_OBJ_CHNL) bpp_proc_get_rsp(p_cb, p_msg, m);
      else bpp_proc_soap_get_rsp(p_cb, p_msg, m);
      break;
    case OBX_ABORT_RSP_EVT: {
      // With a SOAP request waiting, the document is closed by hand, because cleanup() would
      // discard the held Get and its req. Either way the application gets the document's name
      // before it is cleared.
      p_cb->flags &= UINT8(~(BPP_CL_FL_ABORT | BPP_CL_FL_REQ_OUT));
      if (p_cb->flags & BPP_CL_FL_ABORT_THEN_GET) {
        p_cb->flags &= UINT8(~BPP_CL_FL_ABORT_THEN_GET);
        bpp_close_fd(p_cb, &p_cb->fd);
        p_cb->op = 0;
        report(p_cb, BPP_SND_ABORT_EVT, &p_cb->name);
        BT_HDR* p = p_cb->p_held_get;
        p_cb->p_held_get = nullptr;
        if (p) OBX_GetReq(p_cb->obx_handle, FALSE, p);
      } else {
        report(p_cb, BPP_SND_ABORT_EVT, &p_cb->name);
        cleanup(p_cb);
      }
      break;
    }
    case OBX_TIMEOUT_EVT: report(p_cb, BPP_SND_TIMEOUT_EVT, nullptr); break;
    default: break;
  }
}

// A referenced object's part is written; a failed write ends the fetch
// with an error (the sender's operation is aborted).
void bpp_ca_ci_write(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  if (p_cb->channel != BPP_OBJ_CHNL || p_cb->op == BPP_CL_OP_PUT) return;
  p_cb->flags &= UINT8(~BPP_CL_FL_CO_PENDING);
  if (body_of<tBPP_CI_MSG>(p_msg).status != BPP_CI_OK) {
    // If the sender has more data its operation is still open, so it is aborted after the local
    // end. If the last response already ended the operation, there is nothing to abort.
    const bool more = p_cb->last_rsp == OBX_RSP_CONTINUE;
    ref_done(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    if (more) OBX_AbortReq(p_cb->obx_handle, nullptr);
    return;
  }
  bpp_cl_chk_last_get(p_cb);
}

// Any nonzero flag frees the whole store. The table runs this in the connected and closing states
// and ignores it in the others.
void bpp_ca_free_mem(tBPP_CL_CB*, BT_HDR* p_msg) {
  if (body_of<UINT32>(p_msg)) bpp_free_attr_resp_buffer(&bpp_snd_cb->store);
}

// The order is fixed by the action numbers in bpp_cl_st_tbl: a new action goes at the end, and
// kNone must move up with it.
tBPP_CL_ACTION* const bpp_cl_act_tbl[18] = {
    bpp_ca_init_sdp, bpp_ca_start_client, bpp_ca_stop_client, bpp_ca_send_authrsp, bpp_ca_obx_conn_rsp,
    bpp_ca_obx_password, bpp_ca_close, bpp_ca_abort, bpp_ca_send_abort, bpp_ca_get, bpp_ca_ci_write, bpp_ca_put,
    bpp_ca_ci_read, bpp_ca_free_mem, bpp_ca_ci_open, bpp_ca_obx_evt, bpp_ca_close_compl, bpp_ca_ci_compl};

}  // namespace

void bpp_cl_sm_execute(tBPP_CL_CB* p_cb, UINT16 event, BT_HDR* p_msg) {
  if (!p_cb || p_cb->state == BPP_CL_ST_NULL) return;
  if (event < BPP_CL_CI_OPEN_EVT || event > BPP_CL_API_FREE_MEM_EVT) return;
  // Event 0x6204 in W4_CONN selects row 1, column 3: the entry {4, 3} runs bpp_ca_obx_conn_rsp
  // with the state already CONNECTED.
  const tBPP_CL_ENTRY& e = bpp_cl_st_tbl[p_cb->state - 1][event - BPP_CL_CI_OPEN_EVT];
  // Set before the action, since actions call this function again and the nested event must see
  // the new state. Setting it afterwards would undo what the nested call did, such as a reset to
  // NULL.
  p_cb->state = e.next;
  if (e.action != kNone) bpp_cl_act_tbl[e.action](p_cb, p_msg);
  // These events carry an OBX packet. It is freed here unless the action took it; the message
  // buffer itself stays with the caller.
  if (p_msg && event >= BPP_CL_OBX_CONN_RSP_EVT && event <= BPP_CL_OBX_EVT) {
    BT_HDR* p = take_pkt(p_msg);
    if (p) GKI_freebuf(p);
  }
  // A request that arrived while not connected is dropped with the block's state.
  if (event == BPP_CL_API_GET_EVT && e.action == kNone) p_cb->req.reset();
}

void bpp_job_clt_start(tBPP_CL_CB* p_cb, BT_HDR* p_msg) {
  // A second start is refused with status 1 through the callbacks already in place, so the running
  // session keeps its own.
  if (p_cb->state != BPP_CL_ST_NULL) {
    UINT8 sts = 1;
    if (bpp_snd_cb->co.p_cback) bpp_snd_cb->co.p_cback(BPP_ENGINE_HANDLE, BPP_JOB_CHNL, BPP_SND_START_EVT, &sts);
    return;
  }
  tBPP_SND_START s = body_of<tBPP_SND_START>(p_msg);
  if (s.service != 0) return;
  // Callbacks and application id are stored before the machine runs, because its actions report
  // through them.
  bpp_snd_cb->co = s.co;
  bpp_snd_cb->app_id = s.app_id;
  *p_cb = tBPP_CL_CB{};
  p_cb->state = BPP_CL_ST_IDLE;
  p_cb->sec_mask = s.sec_mask;
  p_cb->channel = BPP_JOB_CHNL;
  p_cb->handle = BPP_ENGINE_HANDLE;
  std::memcpy(p_cb->peer_addr, s.printer, sizeof(BD_ADDR));
  p_cb->service = 0;
  // A known channel skips the SDP search: a message like the search result is made and run
  // directly, 5 leading straight to a connection on channel 5. It is not posted, so it is freed
  // here after use.
  if (s.scn) {
    tBPP_SDP_MSG m{0, s.scn};
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + sizeof m));
    if (!p) return;
    *p = BT_HDR{BPP_CL_SDP_EVT, UINT16(sizeof m), BPP_JOB_CHNL, BPP_ENGINE_HANDLE};
    std::memcpy(p + 1, &m, sizeof m);
    bpp_cl_sm_execute(p_cb, BPP_CL_SDP_EVT, p);
    GKI_freebuf(p);
  } else {
    bpp_cl_sm_execute(p_cb, BPP_CL_API_START_EVT, nullptr);
  }
}

// Sets up the object client of a job, handles 1 to 3 for ref[0] to ref[2], without connecting. The
// block waits in IDLE with the sender's address until a start arrives.
void bpp_ref_clt_prepare(UINT8 handle, const BD_ADDR peer) {
  if (!bpp_cb || handle < 1 || handle > BPP_MAX_JOBS) return;
  tBPP_CL_CB* p_cb = &bpp_cb->ref[handle - 1];
  // A nonzero handle means a session exists, and resetting the block would lose track of it.
  if (p_cb->obx_handle) return;
  *p_cb = tBPP_CL_CB{};
  p_cb->handle = handle;
  p_cb->channel = BPP_OBJ_CHNL;
  p_cb->state = BPP_CL_ST_IDLE;
  p_cb->service = 2;
  std::memcpy(p_cb->peer_addr, peer, sizeof(BD_ADDR));
}

void bpp_ref_clt_stop(UINT8 handle) {
  if (!bpp_cb || handle < 1 || handle > BPP_MAX_JOBS) return;
  tBPP_CL_CB* p_cb = &bpp_cb->ref[handle - 1];
  if (!p_cb->obx_handle) return;
  p_cb->flags |= BPP_CL_FL_STOPPING;
  bpp_cl_sm_execute(p_cb, BPP_CL_API_STOP_EVT, nullptr);
}

void bpp_sts_clt_start(tBPP_CL_CB* p_cb) {
  // The status channel goes to the job channel's printer and takes its address from there, so a
  // job client must exist. A status client that is already running is left alone.
  if (bpp_snd_cb->job.state == BPP_CL_ST_NULL || p_cb->state != BPP_CL_ST_NULL) return;
  *p_cb = tBPP_CL_CB{};
  p_cb->channel = BPP_STS_CHNL;
  p_cb->handle = BPP_ENGINE_HANDLE;
  p_cb->state = BPP_CL_ST_IDLE;
  std::memcpy(p_cb->peer_addr, bpp_snd_cb->job.peer_addr, sizeof(BD_ADDR));
  p_cb->service = 1;
  bpp_cl_sm_execute(p_cb, BPP_CL_API_START_EVT, nullptr);
}
