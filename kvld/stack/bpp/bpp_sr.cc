// The printer side of the printing engine: job-channel servers (document
// pushes and job SOAP requests) and status-channel servers (status SOAP
// requests and GetEvent), each run by the server state machine.
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/bpp/bpp_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/goep/goep_api.h"

// The arguments are evaluated only if the trace level is above `min`: errors pass `min` 0 and
// appear from level 1, debug lines pass 4 and need level 5. The do-while shell makes the macro one
// statement, so it can stand unbraced after an if.
#define BPP_TRACE(sev, min, ...)                                                          \
  do {                                                                                   \
    if (bpp_trace() > (min)) LogMsg(TRACE_WORD(BPP_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
#define BPP_DEBUG(...) BPP_TRACE(TRACE_TYPE_DEBUG, 4, __VA_ARGS__)

// The targets: the 16-bit service classes expanded with the base UUID.
#define BPP_UUID128(hi, lo) {0x00, 0x00, hi, lo, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}
// A const object at namespace scope has internal linkage in C++. Declaring the targets extern
// first gives the definitions below external linkage, so that other source files can refer to
// them.
extern const tOBX_TARGET bpp_job_target, bpp_sts_target, bpp_ref_obj_target;
const tOBX_TARGET bpp_job_target = {16, BPP_UUID128(0x11, 0x18)};
const tOBX_TARGET bpp_sts_target = {16, BPP_UUID128(0x11, 0x23)};
const tOBX_TARGET bpp_ref_obj_target = {16, BPP_UUID128(0x11, 0x20)};
// Indexed by channel number less one, so the order here has to follow the channel numbers: job,
// status, referenced objects. check_target relies on it.
const tOBX_TARGET* const bpp_target[3] = {&bpp_job_target, &bpp_sts_target, &bpp_ref_obj_target};
const UINT8 bpp_sec_service[3] = {22, 23, 24};

namespace {

// Server states.
enum : UINT8 { BPP_SR_ST_NULL = 0, BPP_SR_ST_LISTEN, BPP_SR_ST_W4_CONN, BPP_SR_ST_CONNECTED, BPP_SR_ST_CLOSING };
// One more than the highest action index, 14, so it cannot be mistaken for an action.
constexpr UINT8 kNone = 15;

// `action` is an index into the action table of the block's channel, and `next` is the state
// entered before that action runs. One state table serves the three channels; they differ only in
// their action tables.
struct tBPP_SR_ENTRY {
  UINT8 action, next;
};
// bpp_sr_st_tbl: rows by state (listen, w4_conn, connected, closing),
// one entry per event 0x6101 to 0x610D; kNone keeps the state.
const tBPP_SR_ENTRY bpp_sr_st_tbl[4][13] = {
    // listen
    {{kNone, 1}, {kNone, 1}, {kNone, 1}, {0, 3}, {1, 2}, {2, 1}, {kNone, 1}, {13, 1}, {kNone, 1}, {3, 1}, {kNone, 1},
     {kNone, 1}, {kNone, 1}},
    // w4_conn
    {{kNone, 2}, {kNone, 2}, {kNone, 2}, {6, 3}, {1, 2}, {2, 1}, {kNone, 2}, {kNone, 1}, {kNone, 2}, {3, 1}, {7, 2},
     {kNone, 2}, {kNone, 2}},
    // connected
    {{8, 3}, {9, 3}, {10, 3}, {kNone, 3}, {kNone, 3}, {2, 4}, {4, 3}, {kNone, 3}, {kNone, 3}, {5, 4}, {kNone, 3},
     {11, 3}, {12, 3}},
    // closing
    {{14, 1}, {13, 1}, {13, 1}, {kNone, 4}, {kNone, 4}, {2, 4}, {kNone, 4}, {13, 1}, {kNone, 4}, {kNone, 4},
     {kNone, 4}, {kNone, 4}, {kNone, 4}}};

typedef void(tBPP_SR_ACTION)(tBPP_SR_CB* p_cb, BT_HDR* p_msg);

// The message body follows the header directly. It is copied out with memcpy because the bytes
// there need not be aligned for the structure, and the result is a copy: changing it does not
// change the message.
tBPP_OBX_MSG obx_of(BT_HDR* p_msg) {
  tBPP_OBX_MSG m{};
  std::memcpy(&m, p_msg + 1, sizeof m);
  return m;
}
// Takes the OBEX packet out of the message (the state machine then does not free it).
BT_HDR* take_pkt(BT_HDR* p_msg) {
  tBPP_OBX_MSG m = obx_of(p_msg);
  BT_HDR* p = m.p_pkt;
  // The cleared pointer must be written back into the message. bpp_sr_sm_execute reads the message
  // again after the action, and a pointer still in place would be freed there although the caller
  // now holds the packet.
  m.p_pkt = nullptr;
  std::memcpy(p_msg + 1, &m, sizeof m);
  return p;
}
tBPP_CI_MSG ci_of(BT_HDR* p_msg) {
  tBPP_CI_MSG m{};
  std::memcpy(&m, p_msg + 1, sizeof m);
  return m;
}

// The role a block serves: the object channel is the sender's server.
const tBPP_FS_CO& co_of(const tBPP_SR_CB* p_cb) { return p_cb->channel == BPP_OBJ_CHNL ? bpp_snd_cb->co : bpp_cb->co; }
UINT8 app_of(const tBPP_SR_CB* p_cb) { return p_cb->channel == BPP_OBJ_CHNL ? bpp_snd_cb->app_id : bpp_cb->app_id; }

// Goes to the callback of the role that owns the block. The data is passed by pointer, often to a
// local or to a field of the block, so it is good for the duration of the call.
void report(tBPP_SR_CB* p_cb, UINT8 event, void* p_data) {
  if (co_of(p_cb).p_cback) co_of(p_cb).p_cback(p_cb->handle, p_cb->channel, event, p_data);
}

// -1 means that no file is open. The descriptor is set to -1 afterwards in any case, so a second
// call for the same field does nothing; the cleanup paths overlap and depend on this.
void bpp_close_fd(const tBPP_SR_CB* p_cb, INT32* p_fd) {
  if (*p_fd != -1 && co_of(p_cb).p_close) co_of(p_cb).p_close(*p_fd, app_of(p_cb));
  *p_fd = -1;
}

// Takes the address of the pointer so that it can be nulled as well, which makes a repeated call
// harmless. A null `p_pkt` also means "no packet held" to the push code.
void free_pkt(BT_HDR** pp) {
  if (*pp) GKI_freebuf(*pp);
  *pp = nullptr;
}

// The completion code combines the block's handle and channel with the kind of file operation, so
// an answer that arrives later can be brought back to the block that asked for it.
UINT16 ci_event(const tBPP_SR_CB* p_cb, UINT16 kind) { return UINT16(bpp_ci_event_id(p_cb->handle, p_cb->channel) | kind); }

// bpp_sr_cleanup_op: ends the current operation.
void bpp_sr_cleanup_op(tBPP_SR_CB* p_cb) {
  // The packet and the file are released before a waiting abort is answered, so the peer gets its
  // answer once the operation is really over.
  free_pkt(&p_cb->p_pkt);
  bpp_close_fd(p_cb, &p_cb->fd);
  // The abort arrived while a file call was running and was only noted then, by bpp_sa_obx_evt.
  // The file call has now come back, so the answer and the report that were held back follow here.
  if (p_cb->flags & BPP_SR_FL_ABORT_PENDING) {
    p_cb->flags &= UINT8(~BPP_SR_FL_ABORT_PENDING);
    OBX_AbortRsp(p_cb->obx_handle, OBX_RSP_OK, nullptr);
    report(p_cb, BPP_SND_ABORT_EVT, &p_cb->name);
  } else {
    // NO_TARGET describes the connection, and DISABLE a server that is being stopped. Both outlive
    // a single operation; the other flags belong to the operation and are dropped.
    p_cb->flags &= UINT8(BPP_SR_FL_NO_TARGET | BPP_SR_FL_DISABLE);
  }
  // Cleared last, because the abort report above hands out a pointer to this string.
  p_cb->name.clear();
}

void bpp_obx_sr_cback(tOBX_HANDLE handle, tOBX_EVENT event, tOBX_EVT_PARAM param, BT_HDR* p_pkt);

// Starts one OBEX server for the block and leaves the block's state alone; the caller sets it to
// listen on success or resets the block on failure. One session per server means that a block has
// one peer at a time. The stack fills in `obx_handle`, by which later events find the block.
tOBX_RESULT bpp_start_server(tBPP_SR_CB* p_cb, const tOBX_TARGET* p_target, BOOLEAN auth, UINT8 scn) {
  p_cb->scn = scn;
  p_cb->obx_handle = 0;
  tOBX_StartParams sp{};
  sp.p_target = p_target;
  sp.p_cback = bpp_obx_sr_cback;
  sp.mtu = OBX_MAX_MTU;
  sp.scn = scn;
  sp.authenticate = auth;
  sp.max_sessions = 1;
  sp.srm = OBX_SRM_ENABLE;
  return OBX_StartServer(&sp, &p_cb->obx_handle);
}

void init_block(tBPP_SR_CB* p_cb, UINT8 handle, UINT8 channel) {
  *p_cb = tBPP_SR_CB{};
  p_cb->handle = handle;
  p_cb->channel = channel;
}

// ---- connection ----

// Whether the request's Target names the channel's service (the 128-,
// 32- or 16-bit form); no Target is accepted on a job channel only.
bool check_target(tBPP_SR_CB* p_cb, BT_HDR* p_pkt) {
  UINT8* p = nullptr;
  UINT16 len = 0;
  // A new connection starts without flags from the one before.
  p_cb->flags = 0;
  if (!p_pkt || !OBX_ReadTargetHdr(p_pkt, &p, &len, 0)) {
    // A peer without a Target can still push documents on a job channel. The flag records this,
    // and bpp_proc_soap_get refuses SOAP requests on such a connection.
    if (p_cb->channel != BPP_JOB_CHNL) return false;
    p_cb->flags |= BPP_SR_FL_NO_TARGET;
    return true;
  }
  const UINT8* t = bpp_target[p_cb->channel - 1]->target;
  // The short forms are parts of the 128-bit one. For the job target, which starts 00 00 11 18,
  // four bytes must equal 00 00 11 18 and two bytes must equal 11 18, hence the offset of 2. Any
  // other length does not match.
  switch (len) {
    case 16: return std::memcmp(p, t, 16) == 0;
    case 4: return std::memcmp(p, t, 4) == 0;
    case 2: return std::memcmp(p, t + 2, 2) == 0;
    default: return false;
  }
}

// Second half of accepting a connection. bpp_sa_connect calls it after its own checks; the state
// table calls it directly when the connect request follows a password exchange, since
// bpp_sa_pswd_evt has dealt with the target there.
void bpp_sa_conn_auth(tBPP_SR_CB* p_cb, BT_HDR*) {
  if (p_cb->channel == BPP_JOB_CHNL) {
    tBPP_SR_CB* s = &bpp_cb->sts[p_cb->handle - 1];
    // The status server for a job is started when the job channel connects, not at printer start.
    // One that is already up is kept, and if the start fails the block is cleared again, so that
    // its state says unused and the job channel goes on without it.
    if (s->state == BPP_SR_ST_NULL) {
      init_block(s, p_cb->handle, BPP_STS_CHNL);
      if (bpp_start_server(s, &bpp_sts_target, FALSE, bpp_cb->sts_scn) == OBX_RESULT_OK) s->state = BPP_SR_ST_LISTEN;
      else *s = tBPP_SR_CB{};
    }
    bpp_ref_clt_prepare(p_cb->handle, p_cb->peer_addr);
  }
  report(p_cb, BPP_SND_CON_EVT, p_cb->peer_addr);
}

void bpp_sa_connect(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_OBX_MSG m = obx_of(p_msg);
  bool ok = check_target(p_cb, m.p_pkt);
  BPP_DEBUG("verify target = %d p_cb->channel = %d", ok, p_cb->channel);
  // The object server belongs to one job. A peer with the right target but another address than
  // the job's printer is refused too.
  if (p_cb->channel == BPP_OBJ_CHNL && std::memcmp(p_cb->peer_addr, bpp_snd_cb->job.peer_addr, sizeof(BD_ADDR)) != 0)
    ok = false;
  if (!ok) {
    OBX_ConnectRsp(p_cb->obx_handle, OBX_RSP_SERVICE_UNAVAILABLE, nullptr);
    return;
  }
  BT_HDR* p_rsp = OBX_HdrInit(p_cb->obx_handle, OBX_MIN_MTU);
  UINT8* p = nullptr;
  UINT16 len = 0;
  // The Who header repeats the Target that was accepted, which is how an OBEX client learns that
  // it reached the service it named. A connection without a Target gets no Who header.
  if (p_rsp && m.p_pkt && OBX_ReadTargetHdr(m.p_pkt, &p, &len, 0)) OBX_AddWhoHdr(p_rsp, p, len);
  OBX_ConnectRsp(p_cb->obx_handle, OBX_RSP_OK, p_rsp);
  bpp_sa_conn_auth(p_cb, p_msg);
}

// A sender answers the printer's challenge, or challenges the printer:
// for a connection to this channel's service the application is asked
// for the password (BPP_Password); any other gets none, which the OBEX
// server refuses.
void bpp_sa_pswd_evt(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_OBX_MSG m = obx_of(p_msg);
  if (!check_target(p_cb, m.p_pkt)) {
    OBX_Password(p_cb->obx_handle, nullptr, 0, nullptr, 0);
    return;
  }
  UINT8* p_uid = nullptr;
  UINT8 uid_len = 0, opt = 0;
  BOOLEAN challenged = FALSE;
  if (m.p_pkt && !OBX_ReadAuthParams(m.p_pkt, &p_uid, &uid_len, &challenged, &opt)) {
    // No answer to a challenge of ours: the sender's own challenge alone.
    UINT8 cs = 0, realm_len = 0;
    UINT8* p_realm = nullptr;
    OBX_ReadChallenge(m.p_pkt, &cs, &p_realm, &realm_len, &opt);
  }
  // `p_uid` points into the packet, or is null with length 0 when the peer sent no user id. The
  // packet is released after this action, so the application has to use the id during the
  // callback.
  tBPP_PR_AUTH a{p_uid, uid_len, UINT8(opt & 1)};
  report(p_cb, BPP_SND_AUTH_EVT, &a);
}

void bpp_sa_pswd_rsp(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_PSWD_MSG m{};
  // Copies no more than the message holds. The structure was zeroed first, so a shorter message
  // leaves the remaining fields 0, and a password length of 0 becomes a null password below.
  std::memcpy(&m, p_msg + 1, std::min<size_t>(sizeof m, p_msg->len));
  // The lengths come with the message and are capped to the limits of the fields, so that
  // OBX_Password is not told to read past them.
  const UINT8 pw_len = std::min<UINT8>(m.password_len, BPP_MAX_PSWD_LEN);
  const UINT8 uid_len = std::min<UINT8>(m.userid_len, BPP_MAX_USERID_LEN);
  OBX_Password(p_cb->obx_handle, pw_len ? reinterpret_cast<UINT8*>(m.password) : nullptr, pw_len,
               uid_len ? reinterpret_cast<UINT8*>(m.userid) : nullptr, uid_len);
  // This has to come after OBX_Password, because the pointers passed there lead into `m`.
  bpp_wipe(&m, sizeof m);
}

// Ends what belongs to a job connection: the reference client and the status server with the same
// handle. For the other channels it does nothing, so a status block that is being stopped does not
// call itself again.
void stop_status_server(tBPP_SR_CB* p_cb) {
  if (p_cb->channel != BPP_JOB_CHNL) return;
  bpp_ref_clt_stop(p_cb->handle);
  tBPP_SR_CB* s = &bpp_cb->sts[p_cb->handle - 1];
  if (s->state == BPP_SR_ST_NULL) return;
  // The flag has to be set before the stop event. A listening server goes straight to
  // bpp_sa_disable, which shuts it down only with this flag; a connected one is disconnected first
  // and keeps the flag until its close completes.
  s->flags |= BPP_SR_FL_DISABLE;
  // Status servers use the upper half of the mask: handle 1 is bit 4, while the job server with
  // handle 1 is bit 0.
  bpp_cb->stop_mask |= UINT8(1u << (p_cb->handle + 3));
  bpp_sr_sm_execute(s, BPP_SR_API_STOP_EVT, nullptr);
}

void bpp_sa_close(tBPP_SR_CB* p_cb, BT_HDR*) {
  // DISCONNECTED means that bpp_sa_stop has already been through here and stopped the status
  // server.
  if (p_cb->channel == BPP_JOB_CHNL && !(p_cb->flags & BPP_SR_FL_DISCONNECTED)) stop_status_server(p_cb);
  if (p_cb->channel == BPP_OBJ_CHNL) {
    UINT8 sts = BPP_DOC_OK;
    report(p_cb, BPP_SND_DOC_CMPL_EVT, &sts);
  }
  // With a file call still running the block stays in the closing state, and the completion of
  // that call finishes the close. Finishing now would let the answer arrive at a block that is
  // already listening again.
  if (!(p_cb->flags & BPP_SR_FL_CO_PENDING)) bpp_sr_sm_execute(p_cb, BPP_SR_CLOSE_CMPL_EVT, nullptr);
}

void bpp_sa_disable(tBPP_SR_CB* p_cb, BT_HDR*) {
  if (p_cb->channel == BPP_OBJ_CHNL) {
    // The low byte of the handle is passed, the same part that bpp_find_sr_cblk compares. The
    // state machine overwrites `obx_handle` with the one from each OBEX event, so the upper part
    // may have changed since the start.
    OBX_StopServer(tOBX_HANDLE(p_cb->obx_handle & 0xFF));
    BTM_FreeSCN(p_cb->scn);
    if (bpp_snd_cb->ref_sdp_handle) SDP_DeleteRecord(bpp_snd_cb->ref_sdp_handle);
    bpp_snd_cb->ref_sdp_handle = 0;
    // Runs before the block is reset, since it needs the block's file, packet and flags.
    bpp_sr_cleanup_op(p_cb);
    *p_cb = tBPP_SR_CB{};
    bpp_snd_cb->obj_running = 0;
    bpp_snd_cb->ref_job = 0;
    return;
  }
  // Without DISABLE the stop event just ends the current operation, and the server stays up in the
  // listen state.
  if (p_cb->flags & BPP_SR_FL_DISABLE) {
    UINT8 bit = p_cb->channel == BPP_JOB_CHNL ? UINT8(1u << (p_cb->handle - 1)) : UINT8(1u << (p_cb->handle + 3));
    bpp_cb->stop_mask &= UINT8(~bit);
    // The low three bits belong to the job servers. When the last of them is cleared the printer
    // counts as stopped, and num_jobs 0 is what lets bpp_pr_start run again. Bits of status
    // servers in the upper half do not hold this up.
    if (p_cb->channel == BPP_JOB_CHNL && !(bpp_cb->stop_mask & 0x07)) {
      bpp_cb->job_scn = bpp_cb->sts_scn = 0;
      bpp_cb->num_jobs = 0;
    }
    OBX_StopServer(tOBX_HANDLE(p_cb->obx_handle & 0xFF));
    bpp_sr_cleanup_op(p_cb);
    *p_cb = tBPP_SR_CB{};
    return;
  }
  bpp_sr_cleanup_op(p_cb);
}

// Stops a connected block. The close is reported to the application at once, and DISCONNECTED
// notes this so that bpp_sa_close_compl does not report it a second time. The block stays in the
// closing state until OBEX signals the close.
void bpp_sa_stop(tBPP_SR_CB* p_cb, BT_HDR*) {
  if (p_cb->channel == BPP_JOB_CHNL && !(p_cb->flags & BPP_SR_FL_DISCONNECTED)) stop_status_server(p_cb);
  p_cb->flags |= BPP_SR_FL_DISCONNECTED;
  OBX_DisconnectRsp(p_cb->obx_handle, OBX_RSP_OK, nullptr);
  report(p_cb, BPP_SND_CLOSE_EVT, nullptr);
}

void bpp_sa_close_compl(tBPP_SR_CB* p_cb, BT_HDR*) {
  free_pkt(&p_cb->p_pkt);
  p_cb->name.clear();
  bpp_close_fd(p_cb, &p_cb->fd);
  p_cb->rsp.reset();
  p_cb->soap.reset();
  p_cb->bld = tBPP_SOAP_BLD{};
  p_cb->req_entries.clear();
  // Read before the flags are reduced, since it decides at the end whether the server goes down as
  // well.
  const bool disable = p_cb->flags & BPP_SR_FL_DISABLE;
  if (p_cb->flags & BPP_SR_FL_DISCONNECTED) {
    p_cb->flags &= UINT8(~BPP_SR_FL_DISCONNECTED);
  } else {
    report(p_cb, BPP_SND_CLOSE_EVT, nullptr);
  }
  p_cb->flags &= BPP_SR_FL_DISABLE;
  // The block is in the listen state by now, so the stop event leads to bpp_sa_disable. An object
  // server always takes this way, because it serves a single connection. It must be the last
  // statement: the block may have been reset when it returns.
  if (disable || p_cb->channel == BPP_OBJ_CHNL) bpp_sr_sm_execute(p_cb, BPP_SR_API_STOP_EVT, nullptr);
}

void bpp_sa_ci_compl(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  // An open that completes during the close brings a descriptor that the block has not stored. It
  // is closed from the message, since the cleanup that follows looks only at `fd` in the block.
  if (p_msg && p_msg->event == BPP_SR_CI_OPEN_EVT) {
    INT32 fd = ci_of(p_msg).fd;
    bpp_close_fd(p_cb, &fd);
  }
  bpp_sr_sm_execute(p_cb, BPP_SR_CLOSE_CMPL_EVT, nullptr);
}

// ---- document push ----

// The job id of an Application Parameters header: tag 3, four bytes;
// every triplet is bounded by the header and stepped over whole.
UINT32 push_job_id(BT_HDR* p_pkt) {
  UINT8* p = nullptr;
  UINT16 len = 0;
  if (!OBX_ReadByteStrHdr(p_pkt, OBX_HDR_APP_PARAMS, &p, &len, 0)) return 0;
  kvl::ByteReader r(p, len);
  // For the bytes 01 01 07 03 04 00 00 00 05 the first triplet is skipped by its length 1 and the
  // second gives job id 5. A triplet longer than what remains ends the loop, and the result 0
  // means that the push names no job.
  while (r.remaining() >= 2) {
    UINT8 tag = r.u8(), n = r.u8();
    if (r.remaining() < n) break;
    if (tag == 3 && n == 4) return r.u32be();
    r.skip(n);
  }
  return 0;
}

void put_answer(tBPP_SR_CB* p_cb);

// Writes the Body of the held packet, or answers when it has none.
void put_body(tBPP_SR_CB* p_cb) {
  UINT8* p = nullptr;
  UINT16 len = 0;
  BOOLEAN end = FALSE;
  if (!p_cb->p_pkt) return;
  bool has = OBX_ReadBodyHdr(p_cb->p_pkt, &p, &len, &end);
  // The end mark is remembered in a flag because the answer comes later, after the write. By then
  // the packet that carried the mark has been freed.
  if (end) p_cb->flags |= BPP_SR_FL_LAST_PUT;
  if (has && len) {
    // Set before the call, so that a completion that ran inside it would find the flag and clear
    // it. `p` points into the held packet, which therefore stays in `p_pkt` until bpp_sa_ci_write.
    p_cb->flags |= BPP_SR_FL_CO_PENDING;
    bpp_cb->co.p_write(p_cb->fd, p, len, ci_event(p_cb, BPP_SR_CI_WRITE_EVT), bpp_cb->app_id);
    return;
  }
  // A packet without body bytes needs no file access. With an empty end-of-body this completes the
  // document, otherwise it asks for the next packet.
  put_answer(p_cb);
}

// The answer to a push packet whose Body is written (or that had none).
void put_answer(tBPP_SR_CB* p_cb) {
  // A null `p_pkt` tells bpp_proc_put_req that the next Put may come in. It has to be released
  // before the answer, because the answer is what makes the peer send the next one.
  free_pkt(&p_cb->p_pkt);
  if (p_cb->flags & BPP_SR_FL_LAST_PUT) {
    p_cb->flags &= UINT8(~BPP_SR_FL_LAST_PUT);
    // The file is closed before the peer and the application hear of success, so the document can
    // be opened from the completion report.
    bpp_close_fd(p_cb, &p_cb->fd);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_OK, nullptr);
    UINT8 sts = BPP_DOC_OK;
    report(p_cb, BPP_SND_DOC_CMPL_EVT, &sts);
    bpp_sr_cleanup_op(p_cb);
    return;
  }
  OBX_PutRsp(p_cb->obx_handle, OBX_RSP_CONTINUE, nullptr);
}

void bpp_proc_put_req(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  // The new packet is left in the message, and the state machine frees it after the action. The
  // packet being written is not touched.
  if (p_cb->p_pkt) {  // a Put while the previous packet is still being written
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  p_cb->p_pkt = take_pkt(p_msg);
  if (!p_cb->p_pkt) return;
  // An open file means that this packet continues a push. The headers are looked at on the first
  // packet only, while no file is open.
  if (p_cb->fd != -1) {
    put_body(p_cb);
    return;
  }
  UINT8* p_type = nullptr;
  UINT16 type_len = 0;
  bool has_type = OBX_ReadTypeHdr(p_cb->p_pkt, &p_type, &type_len);
  // One byte more than the limit given to the readers. The vectors start zeroed, so a text of full
  // length still has its terminator.
  std::vector<UINT8> name(BPP_MAX_NAME_LEN + 1), descr(BPP_MAX_NAME_LEN + 1);
  bool has_name = OBX_ReadUtf8NameHdr(p_cb->p_pkt, name.data(), BPP_MAX_NAME_LEN);
  bool has_descr = OBX_ReadUtf8DescrHdr(p_cb->p_pkt, descr.data(), BPP_MAX_NAME_LEN);
  if (!has_type && !has_name && !has_descr) {
    free_pkt(&p_cb->p_pkt);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  // The Type header may or may not end with a zero byte. The search for one stops at the header's
  // length, and the text is copied with just the characters before it.
  std::string type = has_type ? std::string(reinterpret_cast<char*>(p_type), strnlen(reinterpret_cast<char*>(p_type), type_len)) : "";
  std::string n = has_name ? reinterpret_cast<char*>(name.data()) : "";
  std::string d = has_descr ? reinterpret_cast<char*>(descr.data()) : "";
  // The record points to the local strings and is valid during the report. The packet stays held
  // until the application names a file, which brings control to bpp_sa_put_rsp; its first body
  // bytes are written after the open.
  tBPP_PUSH push{push_job_id(p_cb->p_pkt), type.c_str(), UINT16(type.size()), n.c_str(), UINT16(n.size()),
                 d.c_str(), UINT16(d.size())};
  // A push with a job id and one without are told apart by the event code. The same codes carry
  // other data elsewhere: on the object channel BPP_SND_PROGRESS_EVT comes with a tBPP_PROGRESS.
  report(p_cb, push.job_id ? BPP_SND_OP_FAIL_EVT : BPP_SND_PROGRESS_EVT, &push);
}

void bpp_sa_put_rsp(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_NAME_RSP_MSG m{};
  std::memcpy(&m, p_msg + 1, std::min<size_t>(sizeof m, p_msg->len));
  if (!p_cb->p_pkt || p_cb->fd != -1) return;  // no push waits for a name
  // Codes above OBX_RSP_PARTIAL_CONTENT are refusals and go to the peer as they are. A success
  // code without a usable file name cannot be carried out and is answered as forbidden.
  if (m.obx_rsp > OBX_RSP_PARTIAL_CONTENT || !m.has_name || !m.name[0]) {
    OBX_PutRsp(p_cb->obx_handle, m.obx_rsp > OBX_RSP_PARTIAL_CONTENT ? m.obx_rsp : OBX_RSP_FORBIDDEN, nullptr);
    bpp_sr_cleanup_op(p_cb);
    return;
  }
  p_cb->put_rsp = m.obx_rsp;
  p_cb->flags |= BPP_SR_FL_CO_PENDING;
  // Stored in the block because `m` ends with this function, and because the abort report hands
  // the name out later.
  p_cb->name = m.name;
  bpp_cb->co.p_open(p_cb->name.c_str(), BPP_OPEN_CREATE, 0, ci_event(p_cb, BPP_SR_CI_OPEN_EVT), bpp_cb->app_id);
}

void bpp_sa_ci_open(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_CI_MSG ci = ci_of(p_msg);
  // Stored before the abort is looked at, so that bpp_sr_cleanup_op finds the descriptor and
  // closes the file that was opened for nothing.
  p_cb->fd = ci.fd;
  if (ci.fd == -1 || ci.status != BPP_CI_OK) {
    BPP_TRACE(TRACE_TYPE_ERROR, 0, "Can not open the file.");
    p_cb->fd = -1;
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    UINT8 sts = BPP_DOC_FAIL;
    report(p_cb, BPP_SND_DOC_CMPL_EVT, &sts);
    bpp_sr_cleanup_op(p_cb);
    return;
  }
  if (p_cb->flags & BPP_SR_FL_ABORT_PENDING) {
    bpp_sr_cleanup_op(p_cb);
    return;
  }
  put_body(p_cb);
}

// A failed write ends the push with an error, and the printer is told.
void bpp_sa_ci_write(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_CI_MSG ci = ci_of(p_msg);
  // The abort takes precedence over the result of the write. The cleanup frees the packet, closes
  // the file and sends the abort answer, and no Put answer goes out.
  if (p_cb->flags & BPP_SR_FL_ABORT_PENDING) {
    bpp_sr_cleanup_op(p_cb);
    return;
  }
  free_pkt(&p_cb->p_pkt);
  if (ci.status != BPP_CI_OK) {
    BPP_TRACE(TRACE_TYPE_ERROR, 0, "bpp_sa_ci_write: write failed, status %d", ci.status);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    UINT8 sts = BPP_DOC_FAIL;
    report(p_cb, BPP_SND_DOC_CMPL_EVT, &sts);
    bpp_sr_cleanup_op(p_cb);
    return;
  }
  put_answer(p_cb);
}

// ---- SOAP ----

void send_rsp_packet(tBPP_SR_CB* p_cb, bool first) {
  // Builds one packet of the held answer and sends it. `p_cb->bld` remembers how far the builder
  // got and `p_cb->rsp` holds the texts it reads, so both must stay unchanged until the last
  // packet has gone out.
  BT_HDR* p = OBX_HdrInit(p_cb->obx_handle, OBX_MAX_MTU);
  if (!p) {
    p_cb->flags &= UINT8(~BPP_SR_FL_RSP_CONTINUES);
    p_cb->rsp.reset();
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  tBPP_SOAP_MSG& m = *p_cb->rsp;
  if (first) {
    OBX_AddTypeHdr(p, BPP_SOAP_TYPE);
    // For the two create operations the job id also travels as an application parameter: tag 3,
    // length 4, high byte first. This is the form that push_job_id reads from a later push.
    if (m.op == BPP_CREATE_JOB || m.op == BPP_CREATE_PRECISE_JOB) {
      UINT8 v[4];
      kvl::ByteWriter w(v, 4);
      w.u32be(m.job_id);
      tOBX_TRIPLET t{3, 4, v};
      OBX_AddAppParamHdr(p, &t, 1);
    }
  }
  tBPP_PKT_REC rec{};
  // The builder writes straight into the packet. `rec.size` receives the room for the body, and
  // `rec.len` is what was used when the body is closed below.
  rec.p_start = OBX_AddBodyStart(p, &rec.size);
  tBPP_SOAP_RSP r;
  r.op = m.op;
  r.op_status = m.op_status;
  r.p_attrs = m.attrs.data();
  r.num_attrs = UINT8(m.attrs.size());
  r.p_margins = m.margins.c_str();
  r.job_id = m.job_id;
  UINT8 sts = bpp_psb_build(&p_cb->bld, &r, &rec);
  // The first packet holds CONTENT-LENGTH, but the size of the envelope is known only when the
  // last one is built. The answer is therefore built once more into strings, and the bytes from
  // the envelope on are counted: a text of 500 with the envelope at 120 gives 380.
  if (first) {
    UINT8 dry = 0;
    std::vector<std::string> all = bpp_soap_build_rsp(r, 8000, &dry);
    std::string text;
    for (const std::string& s : all) text += s;
    size_t env = text.find("<s:Envelope");
    if (env != std::string::npos) bpp_isb_set_content_length(&rec, UINT32(text.size() - env));
  }
  bpp_int_trace_soap(reinterpret_cast<char*>(rec.p_start), rec.len);
  if (sts == BPP_SOAP_NOTHING) {
    // This packet has not been handed to OBEX, so it is freed here. The error answer goes out
    // without one.
    GKI_freebuf(p);
    p_cb->flags &= UINT8(~BPP_SR_FL_RSP_CONTINUES);
    p_cb->rsp.reset();
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  bool more = sts == BPP_SOAP_MORE;
  // A GetEvent stream stays open: each message goes out as Continue.
  bool event_stream = m.op == BPP_GET_EVENT;
  OBX_AddBodyEnd(p, rec.p_start, rec.len, !more && !event_stream);
  if (more) {
    p_cb->flags |= BPP_SR_FL_RSP_CONTINUES;
  } else {
    p_cb->flags &= UINT8(~BPP_SR_FL_RSP_CONTINUES);
    // `r` and `m` refer to the object released here. The operation was copied into `event_stream`
    // beforehand for this reason, since the answer below still depends on it.
    p_cb->rsp.reset();
  }
  OBX_GetRsp(p_cb->obx_handle, more || event_stream ? OBX_RSP_CONTINUE : OBX_RSP_OK, p);
}

void bpp_sa_get_rsp(tBPP_SR_CB* p_cb, BT_HDR*) {
  if (!p_cb->rsp) return;
  // An answer must be for the operation that the last request on this block asked for. Anything
  // else is dropped, and the peer gets an error instead of an answer to another question.
  if (!p_cb->soap || p_cb->rsp->op != p_cb->soap->op) {
    p_cb->rsp.reset();
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  // The answer stays in `rsp`, and bpp_proc_soap_get sends it as soon as the next Get arrives. An
  // event message can thus be handed in before the sender asks for it.
  if (!p_cb->get_waiting) return;  // held until the sender's next Get (a GetEvent stream)
  p_cb->get_waiting = false;
  // On the status channel this flag has a second meaning: a GetEvent stream is open. Later Gets
  // then skip the request parser and wait for the next message, until an abort clears the flag.
  if (p_cb->rsp->op == BPP_GET_EVENT) p_cb->flags |= BPP_SR_FL_NO_TARGET;
  p_cb->bld = tBPP_SOAP_BLD{};
  send_rsp_packet(p_cb, true);
}

void bpp_proc_soap_get(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_OBX_MSG m = obx_of(p_msg);
  if (p_cb->channel == BPP_JOB_CHNL && (p_cb->flags & BPP_SR_FL_NO_TARGET)) {
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  const bool fresh = !(p_cb->flags & (BPP_SR_FL_REQ_INCOMPLETE | BPP_SR_FL_RSP_CONTINUES)) &&
                     !(p_cb->channel == BPP_STS_CHNL && (p_cb->flags & BPP_SR_FL_NO_TARGET));
  // More of the previous answer is due, so this Get is merely the request for its next packet and
  // is not parsed.
  if (p_cb->flags & BPP_SR_FL_RSP_CONTINUES) {
    send_rsp_packet(p_cb, false);
    return;
  }
  if (p_cb->channel == BPP_STS_CHNL && (p_cb->flags & BPP_SR_FL_NO_TARGET) && !(p_cb->flags & BPP_SR_FL_REQ_INCOMPLETE)) {
    // The GetEvent stream: the next message answers this Get.
    p_cb->get_waiting = true;
    if (p_cb->rsp) bpp_sa_get_rsp(p_cb, p_msg);
    return;
  }
  if (fresh) {
    UINT8* p_type = nullptr;
    UINT16 len = 0;
    // The Type has to match in content and in length. The comparison is limited by the header's
    // length, and the check with strnlen then rejects a type that is just a beginning of the
    // expected one.
    if (!m.p_pkt || !OBX_ReadTypeHdr(m.p_pkt, &p_type, &len) ||
        std::strncmp(reinterpret_cast<char*>(p_type), BPP_SOAP_TYPE, std::min<size_t>(len, sizeof BPP_SOAP_TYPE)) ||
        strnlen(reinterpret_cast<char*>(p_type), len) != sizeof BPP_SOAP_TYPE - 1) {
      OBX_GetRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
      return;
    }
    // The parser state is created on the first request and kept for later ones. It is initialised
    // for each new request but not for its continuation packets, whose elements may be split.
    if (!p_cb->soap) p_cb->soap = std::make_unique<tBPP_SOAP_STATE>();
    p_cb->soap->p_cback = bpp_cb->co.p_cback;
    bpp_isp_init_state(p_cb->soap.get(), &bpp_psp_tbls);
    p_cb->req_entries.clear();
    // A request in several Gets: the flag makes the following ones continue the parse, and the
    // final one clears it. A request that fits one final Get does not set it.
    if (!m.param.get.final) {
      p_cb->flags |= BPP_SR_FL_REQ_INCOMPLETE;
      BPP_DEBUG("bpp_proc_soap_get:: more SOAP request is coming");
    }
  } else if (m.param.get.final) {
    p_cb->flags &= UINT8(~BPP_SR_FL_REQ_INCOMPLETE);
  }
  p_cb->soap->final = m.param.get.final;
  UINT8* p_body = nullptr;
  UINT16 blen = 0;
  BOOLEAN end = FALSE;
  if (!m.p_pkt || !OBX_ReadBodyHdr(m.p_pkt, &p_body, &blen, &end)) {
    if (!m.param.get.final) OBX_GetRsp(p_cb->obx_handle, OBX_RSP_CONTINUE, nullptr);
    return;
  }
  bpp_int_trace_soap(reinterpret_cast<char*>(p_body), blen);
  char* text = reinterpret_cast<char*>(p_body);
  tBPP_SOAP_DATA d{text, text + blen};
  // Set before parsing because the parser calls the application, which may answer from inside that
  // call. bpp_sa_get_rsp would otherwise hold the answer back for another Get.
  p_cb->get_waiting = true;
  UINT8 code = bpp_psp_parse(p_cb->soap.get(), &d, p_cb->handle, p_cb->channel);
  // 0x20 means that the request is complete and the application answers it. Other codes go out at
  // once, such as 0x10 to fetch the next packet or 0x40 for a refused request, and then no answer
  // is awaited.
  if (code != 0x20) {
    p_cb->get_waiting = false;
    OBX_GetRsp(p_cb->obx_handle, code, nullptr);
  }
}

// ---- other OBEX events ----

void bpp_obj_get_req(tBPP_SR_CB* p_cb, BT_HDR* p_msg);

void bpp_sa_obx_evt(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_OBX_MSG m = obx_of(p_msg);
  switch (m.obx_event) {
    case OBX_DISCONNECT_REQ_EVT:
      OBX_DisconnectRsp(p_cb->obx_handle, OBX_RSP_OK, nullptr);
      bpp_sr_cleanup_op(p_cb);
      break;
    case OBX_SETPATH_REQ_EVT:  // no folders here: refused, the connection stays
      OBX_SetPathRsp(p_cb->obx_handle, OBX_RSP_FORBIDDEN, nullptr);
      break;
    case OBX_PUT_REQ_EVT: bpp_proc_put_req(p_cb, p_msg); break;
    case OBX_GET_REQ_EVT:
      if (p_cb->channel == BPP_OBJ_CHNL) bpp_obj_get_req(p_cb, p_msg);
      else bpp_proc_soap_get(p_cb, p_msg);
      break;
    case OBX_ABORT_REQ_EVT:
      if (p_cb->channel == BPP_STS_CHNL) {
        // Read before the flags are cleared, because it selects the event: the end of an event
        // stream is reported differently from the abort of a single request.
        bool stream = p_cb->flags & BPP_SR_FL_NO_TARGET;
        p_cb->flags &= UINT8(~(BPP_SR_FL_NO_TARGET | BPP_SR_FL_RSP_CONTINUES | BPP_SR_FL_REQ_INCOMPLETE));
        p_cb->rsp.reset();
        OBX_AbortRsp(p_cb->obx_handle, OBX_RSP_OK, nullptr);
        report(p_cb, stream ? BPP_SND_GET_REF_OBJ_EVT : BPP_SND_ABORT_EVT, &p_cb->name);
        p_cb->name.clear();
      } else if (p_cb->flags & BPP_SR_FL_CO_PENDING) {
        // The file call still uses the packet or is about to deliver a descriptor, so nothing can
        // be released yet. The completion handlers test this flag, and bpp_sr_cleanup_op then
        // answers the abort.
        p_cb->flags |= BPP_SR_FL_ABORT_PENDING;
      } else {
        bpp_close_fd(p_cb, &p_cb->fd);
        free_pkt(&p_cb->p_pkt);
        p_cb->rsp.reset();
        p_cb->flags &= UINT8(BPP_SR_FL_NO_TARGET | BPP_SR_FL_DISABLE);
        OBX_AbortRsp(p_cb->obx_handle, OBX_RSP_OK, nullptr);
        report(p_cb, BPP_SND_ABORT_EVT, &p_cb->name);
        p_cb->name.clear();
      }
      break;
    case OBX_TIMEOUT_EVT: report(p_cb, BPP_SND_TIMEOUT_EVT, nullptr); break;
    default: break;
  }
}

// ---- referenced objects (the sender's server) ----

#define BPP_REF_OBJ_TYPE "x-obex/referencedobject"

// Ends an object request at any stage. The two marks are cleared first, so the next Get is taken
// as the start of a new request.
void obj_fail(tBPP_SR_CB* p_cb, UINT8 rsp) {
  p_cb->flags &= UINT8(~BPP_SR_FL_RSP_CONTINUES);
  p_cb->get_waiting = false;
  OBX_GetRsp(p_cb->obx_handle, rsp, nullptr);
  bpp_sr_cleanup_op(p_cb);
}

// The offset (tag 1), count (tag 2) and size request (tag 4) of an
// Application Parameters header; each triplet is bounded by the header.
void bpp_read_app_params(tBPP_SR_CB* p_cb, BT_HDR* p_pkt) {
  UINT8* p = nullptr;
  UINT16 len = 0;
  // Reset for each request, so a size asked for earlier is not sent again with an object that did
  // not ask for it.
  bpp_snd_cb->size_req = 0;
  if (!OBX_ReadByteStrHdr(p_pkt, OBX_HDR_APP_PARAMS, &p, &len, 0)) return;
  kvl::ByteReader r(p, len);
  while (r.remaining() >= 2) {
    UINT8 tag = r.u8(), n = r.u8();
    if (r.remaining() < n) break;
    // For 01 04 00 00 10 00 the offset becomes 4096. A known tag with another length is stepped
    // over like an unknown one, and with tag 4 its presence counts, not its value.
    if (n == 4 && (tag == 1 || tag == 2 || tag == 4)) {
      UINT32 v = r.u32be();
      if (tag == 1) p_cb->offset = v;
      if (tag == 2) p_cb->count = v;
      if (tag == 4) bpp_snd_cb->size_req = 1;
    } else {
      r.skip(n);
    }
  }
}

// The first Get of an object: the printer's name is a plain file name,
// and only the current document's job has objects to serve.
void bpp_init_get_obj(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_OBX_MSG m = obx_of(p_msg);
  UINT8* p_type = nullptr;
  UINT16 tlen = 0;
  // The order of the tests matters. The length is checked first within the header's bounds, so the
  // comparison after it runs only when that many characters are there.
  if (!m.p_pkt || !OBX_ReadTypeHdr(m.p_pkt, &p_type, &tlen) ||
      strnlen(reinterpret_cast<char*>(p_type), tlen) != sizeof BPP_REF_OBJ_TYPE - 1 ||
      std::strncmp(reinterpret_cast<char*>(p_type), BPP_REF_OBJ_TYPE, sizeof BPP_REF_OBJ_TYPE - 1) != 0) {
    obj_fail(p_cb, OBX_RSP_BAD_REQUEST);
    return;
  }
  std::vector<UINT8> name(BPP_MAX_NAME_LEN + 1);
  if (!OBX_ReadUtf8NameHdr(m.p_pkt, name.data(), BPP_MAX_NAME_LEN)) {
    obj_fail(p_cb, OBX_RSP_FORBIDDEN);
    return;
  }
  p_cb->name = reinterpret_cast<char*>(name.data());
  if (!bpp_plain_name(p_cb->name.c_str()) || !bpp_snd_cb->ref_job) {
    BPP_TRACE(TRACE_TYPE_WARNING, 0, "bpp_init_get_obj: object refused");
    obj_fail(p_cb, OBX_RSP_FORBIDDEN);
    return;
  }
  // Both are optional in the request and must not keep the values of the object before.
  p_cb->offset = p_cb->count = 0;
  bpp_read_app_params(p_cb, m.p_pkt);
  // The running total starts at the offset, so for a partial request it tells the position in the
  // object and not the number of bytes sent.
  p_cb->total = p_cb->offset;
  p_cb->get_waiting = true;
  tBPP_REF_OBJ_REQ req{p_cb->name.c_str(), p_cb->offset, p_cb->count};
  report(p_cb, BPP_SND_GET_REF_OBJ_EVT, &req);
}

// Reads the next part of the object into a new response packet.
void bpp_proc_get_obj(tBPP_SR_CB* p_cb) {
  free_pkt(&p_cb->p_pkt);
  p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, OBX_MAX_MTU);
  if (!p_cb->p_pkt) {
    BPP_TRACE(TRACE_TYPE_EVENT, 0, "bpp_proc_get_obj: error respose");
    obj_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  UINT16 room = 0;
  UINT8* p = OBX_AddBodyStart(p_cb->p_pkt, &room);
  // Limited by the packet and by what is left. With room for 1000 and 2500 to send, the reads are
  // 1000, 1000 and 500, and `last_read` keeps the size asked for to check the result against.
  UINT16 want = UINT16(std::min<UINT32>(room, p_cb->count));
  p_cb->last_read = want;
  if (!want) {  // nothing left: the object ends here
    OBX_AddBodyEnd(p_cb->p_pkt, p, 0, TRUE);
    // Taken out of the block before sending. bpp_sr_cleanup_op would otherwise free a packet that
    // now belongs to OBEX.
    BT_HDR* pkt = p_cb->p_pkt;
    p_cb->p_pkt = nullptr;
    p_cb->flags &= UINT8(~BPP_SR_FL_RSP_CONTINUES);
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_OK, pkt);
    bpp_sr_cleanup_op(p_cb);
    return;
  }
  p_cb->flags |= BPP_SR_FL_CO_PENDING;
  // The file is read directly into the body of the held packet. The packet has to stay in `p_pkt`
  // until bpp_obj_ci_read closes the body with the real count.
  co_of(p_cb).p_read(p_cb->fd, p, want, ci_event(p_cb, BPP_SR_CI_READ_EVT), app_of(p_cb));
}

void bpp_obj_get_rsp(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_NAME_RSP_MSG m{};
  std::memcpy(&m, p_msg + 1, std::min<size_t>(sizeof m, p_msg->len));
  if (!p_cb->get_waiting) return;  // no request waits for an answer
  p_cb->get_waiting = false;
  // The application refuses an object by giving no name, and the printer then gets "not found".
  if (!m.has_name || !m.name[0]) {
    obj_fail(p_cb, OBX_RSP_NOT_FOUND);
    return;
  }
  p_cb->flags |= BPP_SR_FL_CO_PENDING;
  co_of(p_cb).p_open(m.name, BPP_OPEN_READ, 0, ci_event(p_cb, BPP_SR_CI_OPEN_EVT), app_of(p_cb));
}

void bpp_obj_ci_open(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_CI_MSG ci = ci_of(p_msg);
  if (p_cb->flags & BPP_SR_FL_ABORT_PENDING) {
    // The descriptor is not in the block yet, so bpp_sr_cleanup_op would not close it. It is
    // closed from a local copy first.
    INT32 fd = ci.fd;
    bpp_close_fd(p_cb, &fd);
    bpp_sr_cleanup_op(p_cb);
    return;
  }
  if (ci.fd == -1 || ci.status != BPP_CI_OK) {
    obj_fail(p_cb, ci.status == BPP_CI_EACCES ? OBX_RSP_UNAUTHORIZED : OBX_RSP_NOT_FOUND);
    return;
  }
  p_cb->fd = ci.fd;
  p_cb->size = ci.size;
  // From here on `count` is the number of bytes still to send, no longer the number the printer
  // asked for. It is also the value of the Length header.
  p_cb->count = bpp_ref_obj_window(ci.size, p_cb->offset, p_cb->count);
  BT_HDR* p = OBX_HdrInit(p_cb->obx_handle, OBX_MIN_MTU);
  if (!p) {
    obj_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  OBX_AddLengthHdr(p, p_cb->count);
  if (bpp_snd_cb->size_req) {
    UINT8 v[4];
    kvl::ByteWriter w(v, 4);
    w.u32be(ci.size);
    tOBX_TRIPLET t{4, 4, v};
    OBX_AddAppParamHdr(p, &t, 1);
  }
  if (p_cb->offset && p_cb->offset < ci.size && co_of(p_cb).p_seek)
    co_of(p_cb).p_seek(p_cb->fd, INT32(p_cb->offset), 0, app_of(p_cb));
  UINT16 room = 0;
  UINT8* b = OBX_AddBodyStart(p, &room);
  // The first answer holds headers and an empty body that is not the last. The data starts with
  // the printer's next Get, which RSP_CONTINUES leads to bpp_proc_get_obj.
  OBX_AddBodyEnd(p, b, 0, FALSE);
  p_cb->flags |= BPP_SR_FL_RSP_CONTINUES;
  OBX_GetRsp(p_cb->obx_handle, OBX_RSP_CONTINUE, p);
}

void bpp_obj_ci_read(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  tBPP_CI_MSG ci = ci_of(p_msg);
  if (p_cb->flags & BPP_SR_FL_ABORT_PENDING) {
    bpp_sr_cleanup_op(p_cb);
    return;
  }
  if (ci.fd != p_cb->fd || !p_cb->p_pkt) {
    obj_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  UINT8 rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
  // In a read completion `size` is the number of bytes read. It is capped to the amount asked for,
  // so neither `count` nor the body can go beyond what was planned.
  UINT16 n = UINT16(std::min<UINT32>(ci.size, p_cb->last_read));
  if (ci.status == BPP_CI_OK || ci.status == BPP_CI_EOF) {
    p_cb->offset += n;
    p_cb->count -= n;
    // The object ends when the wanted part has been sent or when the file ends early. In both
    // cases this packet carries the final body.
    rsp = ci.status == BPP_CI_EOF || p_cb->count == 0 ? OBX_RSP_OK : OBX_RSP_CONTINUE;
  }
  // bpp_get_obj_rsp
  if (rsp != OBX_RSP_OK && rsp != OBX_RSP_CONTINUE) {
    obj_fail(p_cb, rsp);
    return;
  }
  UINT16 room = 0;
  // Called again to get the address of the body, which is not kept between the read request and
  // its completion. The data is already there.
  UINT8* b = OBX_AddBodyStart(p_cb->p_pkt, &room);
  if (rsp == OBX_RSP_CONTINUE && n < p_cb->last_read)
    BPP_TRACE(TRACE_TYPE_WARNING, 0, "bpp_get_obj_rsp: Requested (0x%04x), Read In (0x%04x)", p_cb->last_read, n);
  OBX_AddBodyEnd(p_cb->p_pkt, b, n, rsp == OBX_RSP_OK);
  BPP_TRACE(TRACE_TYPE_EVENT, 2, "bpp_get_obj_rsp: end: offset [%d], done [%d]", int(p_cb->offset), int(p_cb->total));
  if (n) {
    p_cb->total += n;
    tBPP_PROGRESS pr{n, p_cb->size};
    report(p_cb, BPP_SND_PROGRESS_EVT, &pr);
  }
  BT_HDR* pkt = p_cb->p_pkt;
  // As the packet passes to OBEX, the block lets go of it first; the cleanup after the last packet
  // must not free it again.
  p_cb->p_pkt = nullptr;
  if (rsp == OBX_RSP_CONTINUE) p_cb->flags |= BPP_SR_FL_RSP_CONTINUES;
  else p_cb->flags &= UINT8(~BPP_SR_FL_RSP_CONTINUES);
  OBX_GetRsp(p_cb->obx_handle, rsp, pkt);
  if (rsp == OBX_RSP_OK) bpp_sr_cleanup_op(p_cb);
}

void bpp_obj_get_req(tBPP_SR_CB* p_cb, BT_HDR* p_msg) {
  // A Get means one of three things: the next part of an object in progress, a new request, or a
  // Get that came too early, while the application or the file system still owes an answer. The
  // last is refused.
  if (p_cb->flags & BPP_SR_FL_RSP_CONTINUES) bpp_proc_get_obj(p_cb);
  else if (!p_cb->get_waiting && !(p_cb->flags & BPP_SR_FL_CO_PENDING)) bpp_init_get_obj(p_cb, p_msg);
  else OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
}

// The position in this table is the action number used in the state table, so the tables for the
// channels have to keep the same order. A null entry makes the event change the state without
// doing anything else.
tBPP_SR_ACTION* const bpp_sr_job_act_tbl[15] = {bpp_sa_connect,    bpp_sa_pswd_evt, bpp_sa_close,    bpp_sa_disable,
                                                bpp_sa_obx_evt,    bpp_sa_stop,     bpp_sa_conn_auth, bpp_sa_pswd_rsp,
                                                bpp_sa_ci_open,    nullptr,         bpp_sa_ci_write, bpp_sa_get_rsp,
                                                bpp_sa_put_rsp,    bpp_sa_close_compl, bpp_sa_ci_compl};
// A sender may challenge the printer on the status channel too: the
// application's password answer and the connect request that follows it
// are served there as on a job channel.
tBPP_SR_ACTION* const bpp_sr_stat_act_tbl[15] = {bpp_sa_connect, bpp_sa_pswd_evt, bpp_sa_close,   bpp_sa_disable,
                                                 bpp_sa_obx_evt, bpp_sa_stop,     bpp_sa_conn_auth, bpp_sa_pswd_rsp,
                                                 nullptr,        nullptr,         nullptr,        bpp_sa_get_rsp,
                                                 nullptr,        bpp_sa_close_compl, bpp_sa_ci_compl};

// No password actions and no push actions here. Positions 8, 9 and 11 hold the object versions of
// the open, read and answer steps, so the shared state table drives a different sequence.
tBPP_SR_ACTION* const bpp_sr_obj_act_tbl[15] = {bpp_sa_connect,  nullptr,         bpp_sa_close,    bpp_sa_disable,
                                                bpp_sa_obx_evt,  bpp_sa_stop,     nullptr,         nullptr,
                                                bpp_obj_ci_open, bpp_obj_ci_read, nullptr,         bpp_obj_get_rsp,
                                                nullptr,         bpp_sa_close_compl, bpp_sa_ci_compl};

tBPP_SR_CB* bpp_find_sr_cblk(tOBX_HANDLE obx) {
  for (UINT8 i = 0; i < bpp_cb->num_jobs; i++) {
    // Blocks that are not in use have state 0 and are passed over, because their zeroed handle
    // could match. The status block is looked up with the same index as its job.
    if (bpp_cb->job[i].state && (bpp_cb->job[i].obx_handle & 0xFF) == (obx & 0xFF)) return &bpp_cb->job[i];
    if (bpp_cb->sts[i].state && (bpp_cb->sts[i].obx_handle & 0xFF) == (obx & 0xFF)) return &bpp_cb->sts[i];
  }
  return nullptr;
}

// Called by OBEX. It does no work on the block beyond storing the peer address; it wraps the event
// in a message and queues it, and the state machine acts on it later. The packet travels inside
// the message. Where no message can be made, it is freed here, as nobody else would do so.
void bpp_obx_sr_cback(tOBX_HANDLE handle, tOBX_EVENT event, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  UINT16 sm;
  switch (event) {
    case OBX_CONNECT_REQ_EVT: sm = BPP_SR_OBX_CONN_EVT; break;
    case OBX_PASSWORD_EVT: sm = BPP_SR_OBX_PSWD_EVT; break;
    case OBX_CLOSE_IND_EVT: sm = BPP_SR_OBX_CLOSE_EVT; break;
    case OBX_DISCONNECT_REQ_EVT:
    case OBX_PUT_REQ_EVT:
    case OBX_GET_REQ_EVT:
    case OBX_SETPATH_REQ_EVT:
    case OBX_ABORT_REQ_EVT:
    case OBX_TIMEOUT_EVT: sm = BPP_SR_OBX_EVT; break;
    default:
      if (p_pkt) GKI_freebuf(p_pkt);
      return;
  }
  tBPP_SR_CB* p_cb = bpp_cb ? bpp_find_sr_cblk(handle) : nullptr;
  if (!p_cb && bpp_snd_cb && bpp_snd_cb->obj.state && (bpp_snd_cb->obj.obx_handle & 0xFF) == (handle & 0xFF))
    p_cb = &bpp_snd_cb->obj;
  BT_HDR* p_msg = p_cb ? static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + sizeof(tBPP_OBX_MSG))) : nullptr;
  if (!p_msg) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  if (sm == BPP_SR_OBX_CONN_EVT) {
    // Stored before the message goes out, since a password or connect action needs the address,
    // and bpp_sa_connect compares it with the job's printer.
    std::memcpy(p_cb->peer_addr, param.conn.peer_addr, sizeof(BD_ADDR));
    const UINT8* a = p_cb->peer_addr;
    BPP_DEBUG("param.conn.peer_addr [%02x][%02x][%02x][%02x][%02x][%02x]", a[0], a[1], a[2], a[3], a[4], a[5]);
  }
  BPP_DEBUG("sm_event  = %d", sm);
  tBPP_OBX_MSG m{handle, event, 0, param, p_pkt};
  *p_msg = BT_HDR{sm, UINT16(sizeof m), p_cb->channel, p_cb->handle};
  std::memcpy(p_msg + 1, &m, sizeof m);
  GOEP_SendMsg(p_msg);
}

}  // namespace

tBPP_SR_CB* bpp_sr_pswd_cblk(UINT8 handle) {
  tBPP_SR_CB* p_job = &bpp_cb->job[handle - 1];
  tBPP_SR_CB* p_sts = &bpp_cb->sts[handle - 1];
  // A password answer names only the handle, which a job block and its status block share. The
  // status block is chosen if it is the one waiting for a password; if both wait, or neither does,
  // the job block gets the answer.
  return p_job->state != BPP_SR_ST_W4_CONN && p_sts->state == BPP_SR_ST_W4_CONN ? p_sts : p_job;
}

// Every event for a block comes through here, also from inside actions. Unused blocks and events
// outside the table are ignored, which keeps both table indexes in range. The caller keeps the
// message itself; just the OBEX packet inside it is dealt with.
void bpp_sr_sm_execute(tBPP_SR_CB* p_cb, UINT16 event, BT_HDR* p_msg) {
  if (!p_cb || p_cb->state == BPP_SR_ST_NULL || !p_cb->handle || !p_cb->channel) return;
  if (event < BPP_SR_CI_OPEN_EVT || event > BPP_SR_API_PUT_RSP_EVT) return;
  // One of the file completions has arrived, so no file call is running any more. This has to be
  // cleared before the action, which may start the next call and set the flag again.
  if (event <= BPP_SR_CI_WRITE_EVT) p_cb->flags &= UINT8(~BPP_SR_FL_CO_PENDING);
  if (p_msg && event >= BPP_SR_OBX_CONN_EVT && event <= BPP_SR_OBX_EVT) p_cb->obx_handle = obx_of(p_msg).obx_handle;
  const tBPP_SR_ENTRY& e = bpp_sr_st_tbl[p_cb->state - 1][event - BPP_SR_CI_OPEN_EVT];
  // The new state is set before the action because actions raise events themselves. When a
  // connected block closes, bpp_sa_close already finds the closing state, and its close-complete
  // event then leads on to listen.
  p_cb->state = e.next;
  if (e.action != kNone) {
    tBPP_SR_ACTION* const* tbl = p_cb->channel == BPP_JOB_CHNL   ? bpp_sr_job_act_tbl
                                 : p_cb->channel == BPP_STS_CHNL ? bpp_sr_stat_act_tbl
                                                                 : bpp_sr_obj_act_tbl;
    if (tbl[e.action]) tbl[e.action](p_cb, p_msg);
  }
  // An action may have reset the block, so nothing below this point may read it. A packet that the
  // action did not take over is freed.
  if (p_msg && event >= BPP_SR_OBX_CONN_EVT && event <= BPP_SR_OBX_EVT) {
    BT_HDR* p = take_pkt(p_msg);
    if (p) GKI_freebuf(p);
  }
}

void bpp_pr_start(const tBPP_PR_START* p_start) {
  if (bpp_cb->num_jobs) {
    BPP_TRACE(TRACE_TYPE_ERROR, 0, "Printer is already started: %d", bpp_cb->num_jobs);
    return;
  }
  bpp_cb->co = p_start->co;
  bpp_cb->job_scn = p_start->job_scn;
  bpp_cb->sts_scn = p_start->sts_scn;
  bpp_cb->app_id = p_start->app_id;
  bpp_cb->auth = p_start->auth;
  // More jobs than there are blocks are cut down to the maximum.
  UINT8 n = std::min<UINT8>(p_start->num_jobs, BPP_MAX_JOBS);
  // The job servers are registered with an empty target, and check_target decides later. This is
  // what allows the connection without a Target that a plain push may use.
  static const tOBX_TARGET any{0, {}};
  UINT8 handles[BPP_MAX_JOBS] = {};
  UINT8 started = 0;
  for (UINT8 i = 0; i < n; i++) {
    tBPP_SR_CB* p_cb = &bpp_cb->job[i];
    init_block(p_cb, UINT8(i + 1), BPP_JOB_CHNL);
    if (bpp_start_server(p_cb, &any, p_start->auth, p_start->job_scn) != OBX_RESULT_OK) {
      *p_cb = tBPP_SR_CB{};
      // Stops at the first server that fails and keeps those already running. The handles are
      // therefore 1 to `started` without a gap, as the loops over num_jobs expect.
      break;
    }
    p_cb->state = BPP_SR_ST_LISTEN;
    handles[started++] = UINT8(i + 1);
  }
  bpp_cb->num_jobs = started;
  tBPP_PR_STARTED s{handles, started};
  // Reported once for the whole start with the handles in use. A count of 0 tells the application
  // that no server came up.
  if (bpp_cb->co.p_cback) bpp_cb->co.p_cback(1, BPP_JOB_CHNL, BPP_SND_START_EVT, &s);
}

// The sender's referenced-objects server, with its SDP record.
void bpp_ref_srv_start(const tBPP_REF_START_MSG& m) {
  tBPP_SR_CB* p_cb = &bpp_snd_cb->obj;
  // The result to report: 1 while no server was started, 6 once it runs but has no service record,
  // and 0 when both are there.
  UINT8 sts = 1;
  GOEP_SetSecurityLevel(FALSE, "", 6, 0, m.scn);
  if (m.scn && !bpp_snd_cb->obj_running && bpp_start_server(p_cb, &bpp_ref_obj_target, FALSE, m.scn) == OBX_RESULT_OK) {
    p_cb->fd = -1;
    p_cb->channel = BPP_OBJ_CHNL;
    p_cb->handle = 1;
    p_cb->state = BPP_SR_ST_LISTEN;
    bpp_snd_cb->obj_running = 1;
    sts = 6;
    UINT32 h = SDP_CreateRecord();
    // The same 16-bit class that bpp_ref_obj_target holds in its 128-bit form, so the printer
    // finds the service by the value it then connects to.
    const UINT16 cls = 0x1120;
    if (h && SDP_AddServiceClassIdList(h, 1, &cls)) {
      sts = 0;
      bpp_snd_cb->ref_sdp_handle = h;
      // The protocol list goes from the lowest layer up. RFCOMM carries the server channel as its
      // one parameter, which is where a printer learns the channel to connect to.
      tSDP_PROTO_ELEMENT e[3] = {};
      e[0].proto_uuid = UUID_PROTOCOL_L2CAP;
      e[1].proto_uuid = UUID_PROTOCOL_RFCOMM;
      e[1].param_count = 1;
      e[1].params[0] = m.scn;
      e[2].proto_uuid = GOEP_UUID_PROTOCOL_OBEX;
      SDP_AddProtocolList(h, 3, e);
      static const char name[] = "BPP REF OBJ SRV";
      SDP_AddAttribute(h, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, sizeof name, reinterpret_cast<const UINT8*>(name));
      // The profile is Basic Printing (0x1122), not the service class.
      SDP_AddProfileDescriptorList(h, 0x1122, 0x0100);
    } else if (h) {
      SDP_DeleteRecord(h);
    }
  }
  if (sts == 1) {  // not started: the channel goes back
    // If a server is already running, the status is 1 as well, but its channel and its block are
    // in use and must be left alone.
    if (!bpp_snd_cb->obj_running) BTM_FreeSCN(m.scn);
    if (!bpp_snd_cb->obj_running) *p_cb = tBPP_SR_CB{};
  }
  if (bpp_snd_cb->co.p_cback) bpp_snd_cb->co.p_cback(1, BPP_OBJ_CHNL, BPP_SND_START_EVT, &sts);
}

void bpp_pr_stop() {
  bpp_cb->stop_mask = 0;
  // The bits and flags of all jobs are set before the first server is stopped. For two jobs the
  // mask is 3, then 2, then 0. If the bits were set one by one, the first stop would find the mask
  // empty and declare the printer stopped.
  for (UINT8 i = 0; i < bpp_cb->num_jobs; i++) {
    bpp_cb->stop_mask |= UINT8(1u << i);
    bpp_cb->job[i].flags |= BPP_SR_FL_DISABLE;
  }
  // The count is taken in advance because bpp_sa_disable sets num_jobs to 0 when the last
  // listening job goes down. Connected jobs are only disconnected here and finish when their close
  // completes.
  for (UINT8 i = 0, n = bpp_cb->num_jobs; i < n; i++) bpp_sr_sm_execute(&bpp_cb->job[i], BPP_SR_API_STOP_EVT, nullptr);
}
