// A message access session: its state machine, the OBEX callback,
// connect and close, folder navigation, access requests, abort, and the
// GET operations (folder listing, message listing, message).
#include <cstdio>
#include <cstring>
#include <string>

#include "bta/fs/bta_fs_fl.h"
#include "bta/ma/bta_mse_int.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"

namespace {

// Takes the instance index, the session index within it, and the event's data. The data pointer
// can be null: the close-complete event is raised without any.
typedef void (*tBTA_MSE_MA_ACT)(UINT8, UINT8, tBTA_MSE_DATA*);
// Equals the number of actions, one past the last valid index into the table below.
#define BTA_MSE_MA_IGNORE 19
// The order must match the A_ names that follow, since those are the indexes. The static_assert
// catches a wrong count but not two entries swapped.
const tBTA_MSE_MA_ACT bta_mse_ma_action[] = {
    bta_mse_ma_int_close,           bta_mse_ma_api_accessrsp,  bta_mse_ma_api_upd_ibx_rsp,
    bta_mse_ma_api_set_notif_reg_rsp, bta_mse_ma_ci_get_folder_entry, bta_mse_ma_ci_get_ml_info,
    bta_mse_ma_ci_get_ml_entry,     bta_mse_ma_ci_get_msg,     bta_mse_ma_ci_push_msg,
    bta_mse_ma_ci_del_msg,          bta_mse_ma_obx_connect,    bta_mse_ma_obx_disc,
    bta_mse_ma_obx_close,           bta_mse_ma_obx_abort,      bta_mse_ma_obx_put,
    bta_mse_ma_obx_get,             bta_mse_ma_obx_setpath,    bta_mse_ma_conn_err_rsp,
    bta_mse_ma_close_complete};
static_assert(sizeof bta_mse_ma_action / sizeof bta_mse_ma_action[0] == BTA_MSE_MA_IGNORE);

// Add a name here and a function above at the same position; A_NONE marks a row without an action.
enum {
  A_INT_CLOSE = 0, A_ACCESSRSP, A_UPD_IBX_RSP, A_NOTIF_REG_RSP, A_CI_FENTRY, A_CI_ML_INFO, A_CI_ML_ENTRY,
  A_CI_MSG, A_CI_PUSH, A_CI_DEL, A_CONNECT, A_DISC, A_CLOSE, A_ABORT, A_PUT, A_GET, A_SETPATH, A_CONN_ERR,
  A_CLOSE_CMPL, A_NONE = BTA_MSE_MA_IGNORE
};
const UINT8 L = BTA_MSE_MA_LISTEN_ST, C = BTA_MSE_MA_CONN_ST, X = BTA_MSE_MA_CLOSING_ST;
// next is stored before the action runs, see bta_mse_ma_sm_execute.
struct tROW {
  UINT8 action, next;
};
// Indexed by the event's low byte, one row per state.
const tROW bta_mse_ma_listen_st_tbl[19] = {
    {A_NONE, L}, {A_NONE, L}, {A_NONE, L}, {A_NONE, L}, {A_NONE, L},    {A_NONE, L}, {A_NONE, L},
    {A_NONE, L}, {A_NONE, L}, {A_NONE, L}, {A_NONE, L}, {A_CONNECT, C}, {A_NONE, L}, {A_NONE, L},
    {A_NONE, L}, {A_NONE, L}, {A_NONE, L}, {A_NONE, L}, {A_NONE, L}};
// Connected. The internal close, a disconnect request and a lost link (entries 0, 12 and 14) lead
// to closing. A second connect request (11) is answered with an error and changes nothing, and a
// close-complete (18) is ignored.
const tROW bta_mse_ma_conn_st_tbl[19] = {
    {A_INT_CLOSE, X},   {A_ACCESSRSP, C}, {A_UPD_IBX_RSP, C}, {A_NOTIF_REG_RSP, C}, {A_NONE, C},
    {A_CI_FENTRY, C},   {A_CI_ML_INFO, C}, {A_CI_ML_ENTRY, C}, {A_CI_MSG, C},        {A_CI_PUSH, C},
    {A_CI_DEL, C},      {A_CONN_ERR, C},   {A_DISC, X},        {A_ABORT, C},         {A_CLOSE, X},
    {A_PUT, C},         {A_GET, C},        {A_SETPATH, C},     {A_NONE, C}};
// Closing. The store's call-ins (entries 5 to 10) all run the close-complete action, because an
// outstanding store call is what a closed session may still wait for. PUT, GET and SETPATH are
// ignored, and their packets are freed by the state machine.
const tROW bta_mse_ma_closing_st_tbl[19] = {
    {A_INT_CLOSE, X},  {A_NONE, X},       {A_NONE, X},       {A_NONE, X},       {A_NONE, X},
    {A_CLOSE_CMPL, L}, {A_CLOSE_CMPL, L}, {A_CLOSE_CMPL, L}, {A_CLOSE_CMPL, L}, {A_CLOSE_CMPL, L},
    {A_CLOSE_CMPL, L}, {A_CONN_ERR, X},   {A_NONE, X},       {A_ABORT, X},      {A_CLOSE, X},
    {A_NONE, X},       {A_NONE, X},       {A_NONE, X},       {A_CLOSE_CMPL, L}};
// Entry 0 is null for the idle state. The state machine returns before it would look that row up.
const tROW* const bta_mse_ma_st_tbl[] = {nullptr, bta_mse_ma_listen_st_tbl, bta_mse_ma_conn_st_tbl,
                                         bta_mse_ma_closing_st_tbl};

const char* state_name(UINT8 st) {
  static const char* const n[] = {"BTA_MSE_MA_IDLE_ST", "BTA_MSE_MA_LISTEN_ST", "BTA_MSE_MA_CONN_ST",
                                  "BTA_MSE_MA_CLOSING_ST"};
  return st < 4 ? n[st] : "Unknown MA state code";
}

// The indexes are not checked here or in inst_cb, so callers must pass ones that exist.
tBTA_MSE_MA_SESS_CB& sess_cb(UINT8 i, UINT8 s) { return bta_mse_cb.scb[i].sess_cb[s]; }
tBTA_MSE_MA_INST_CB& inst_cb(UINT8 i) { return bta_mse_cb.scb[i]; }
// Takes the address of a pointer field, as void* so that any pointer type fits. The code relies on
// the field being null afterwards, because it tests fields against nullptr before it allocates
// again.
void freebuf(void* pp) { utl_freebuf(static_cast<void**>(pp)); }
void free_pkt(tBTA_MSE_DATA* p_data) {
  if (p_data) freebuf(&p_data->obx_evt.p_pkt);
}

// Zeroed, so a field that is not filled later reads as 0 or as an empty string. Returns null when
// no buffer is to be had, which callers must check.
void* getbuf(UINT16 size) {
  void* p = GKI_getbuf(size);
  if (p) std::memset(p, 0, size);
  return p;
}

// The Name header as UTF-8 into buf (size bytes); FALSE when absent.
bool read_name(BT_HDR* p_pkt, char* buf, UINT16 size) {
  // Emptied first, because the set-path code ignores the result and then relies on an absent
  // header reading as an empty name.
  buf[0] = 0;
  if (!OBX_ReadUtf8NameHdr(p_pkt, reinterpret_cast<UINT8*>(buf), size)) return false;
  buf[size - 1] = 0;
  return true;
}

// A folder name that could leave the folder it names a child of.
bool bad_folder_name(const char* name) {
  // A separator anywhere in the name is refused, and so are "." and ".." as whole names; "a..b"
  // passes. An empty name passes as well, since each caller gives it a meaning of its own.
  return strchr(name, p_bta_fs_cfg->path_separator) != nullptr || strcmp(name, ".") == 0 ||
         strcmp(name, "..") == 0;
}

bool type_is(BT_HDR* p_pkt, const char* t) { return bta_mse_type_is(p_pkt, t); }
bool read_u8(BT_HDR* p_pkt, UINT8 tag, UINT8* p_out) { return bta_mse_read_u8(p_pkt, tag, p_out); }
// Big-endian: the bytes 01 02 give 258. When the parameter is missing or too short *p_out is left
// alone, so a caller can set a default beforehand.
bool read_u16(BT_HDR* p_pkt, UINT8 tag, UINT16* p_out) {
  UINT16 len;
  const UINT8* p = bta_mse_read_app_params(p_pkt, tag, &len);
  if (p == nullptr || len < 2) return false;
  *p_out = UINT16((p[0] << 8) | p[1]);
  return true;
}
// Same rules as read_u16, over four bytes.
bool read_u32(BT_HDR* p_pkt, UINT8 tag, UINT32* p_out) {
  UINT16 len;
  const UINT8* p = bta_mse_read_app_params(p_pkt, tag, &len);
  if (p == nullptr || len < 4) return false;
  *p_out = (UINT32(p[0]) << 24) | (UINT32(p[1]) << 16) | (UINT32(p[2]) << 8) | p[3];
  return true;
}
// A value shorter than min_len counts as absent and gives an empty text. One that is too long is
// cut to size - 1 characters, so out is terminated in every case.
void read_text(BT_HDR* p_pkt, UINT8 tag, char* out, size_t size, size_t min_len) {
  UINT16 len;
  const UINT8* p = bta_mse_read_app_params(p_pkt, tag, &len);
  out[0] = 0;
  if (p == nullptr || len < min_len) return;
  size_t n = len < size - 1 ? len : size - 1;
  std::memcpy(out, p, n);
  out[n] = 0;
}

// A number the request parameters carry: its width (0: text, or a
// parameter a request does not carry) and, for a byte, the values the
// profile defines for it.
struct tAPP_PARAM_RULE {
  UINT8 width;
  UINT8 min;
  UINT8 max;
};

tAPP_PARAM_RULE app_param_rule(UINT8 tag) {
  switch (tag) {
    case BTA_MA_APH_MAX_LIST_COUNT:
    case BTA_MA_APH_START_STOFF:
      // min and max are looked at for one-byte values only, so the zeros here and for the
      // four-byte mask set no limit.
      return {2, 0, 0};
    case BTA_MA_APH_PARAM_MASK:
      return {4, 0, 0};
    case BTA_MA_APH_FILTER_MSG_TYPE:  // a mask
      return {1, 0, 0xFF};
    case BTA_MA_APH_FILTER_READ_STS:  // no filter, unread, read
    case BTA_MA_APH_FILTER_PRIORITY:  // no filter, high, not high
      return {1, 0, 2};
    case BTA_MA_APH_SUBJ_LEN:
      return {1, 1, 0xFF};
    case BTA_MA_APH_ATTACH:
    case BTA_MA_APH_TRANSPARENT:
    case BTA_MA_APH_RETRY:
    case BTA_MA_APH_NOTIF_STATUS:
    case BTA_MA_APH_CHARSET:
    case BTA_MA_APH_FRAC_REQ:
    case BTA_MA_APH_STS_INDCTR:
    case BTA_MA_APH_STS_VALUE:
      return {1, 0, 1};
    default:
      return {0, 0, 0};
  }
}

// The data starts offset bytes behind the header structure. The packet must hold at least one
// byte, or this points in front of the data.
UINT8* pkt_last_byte(BT_HDR* p_pkt) { return reinterpret_cast<UINT8*>(p_pkt + 1) + p_pkt->offset + p_pkt->len - 1; }

}  // namespace

// ---------------------------------------------------------------- machine

void bta_mse_ma_sm_execute(UINT8 i, UINT8 s, UINT16 event, tBTA_MSE_DATA* p_data) {
  // A reference into the control block, so after the action it shows the state that nested events
  // may have set.
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  const UINT8 low = UINT8(event & 0xFF);
  const UINT8 old = sess.state;
  APPL_TRACE_EVENT("MSE MA Event Handler: State 0x%02x [%s], Event [%s]", old, state_name(old),
                   bta_mse_evt_code(event));
  // No row exists for these cases, and so no action that would take over the packet. It has to be
  // freed here.
  if (old == BTA_MSE_MA_IDLE_ST || old > BTA_MSE_MA_CLOSING_ST || low >= 19) {
    if (event >= BTA_MSE_MA_OBX_CONN_EVT && event <= BTA_MSE_MA_OBX_SETPATH_EVT) free_pkt(p_data);
    return;
  }
  const tROW row = bta_mse_ma_st_tbl[old][low];
  // Set before the action, because actions raise further events on the same session. For instance,
  // an internal close without a link sets closing, raises the close event, and that one raises
  // close-complete, which finds the closing row and ends in listening.
  sess.state = row.next;
  if (row.action != A_NONE) {
    bta_mse_ma_action[row.action](i, s, p_data);
  } else if (event >= BTA_MSE_MA_OBX_CONN_EVT && event <= BTA_MSE_MA_OBX_SETPATH_EVT) {
    free_pkt(p_data);
  }
  // Compares with the state before the whole chain, so a nested close is traced here as one step
  // from the old state to the final one.
  if (sess.state != old)
    APPL_TRACE_EVENT("MSE MA State Change: [%s] -> [%s] after Event [%s]", state_name(old),
                     state_name(sess.state), bta_mse_evt_code(event));
}

// Translates an OBEX event into a session event and posts it rather than handling it here. The
// packet goes along with the message, and the state machine or the action frees it later.
void bta_mse_ma_obx_cback(tOBX_HANDLE handle, tOBX_EVENT obx_event, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  UINT16 event;
  switch (obx_event) {
    case OBX_CONNECT_REQ_EVT:
      event = BTA_MSE_MA_OBX_CONN_EVT;
      break;
    case OBX_DISCONNECT_REQ_EVT:
      event = BTA_MSE_MA_OBX_DISC_EVT;
      break;
    case OBX_PUT_REQ_EVT:
      event = BTA_MSE_MA_OBX_PUT_EVT;
      break;
    case OBX_GET_REQ_EVT:
      event = BTA_MSE_MA_OBX_GET_EVT;
      break;
    case OBX_SETPATH_REQ_EVT:
      event = BTA_MSE_MA_OBX_SETPATH_EVT;
      break;
    case OBX_ABORT_REQ_EVT:
      event = BTA_MSE_MA_OBX_ABORT_EVT;
      break;
    case OBX_CLOSE_IND_EVT:
      event = BTA_MSE_MA_OBX_CLOSE_EVT;
      break;
    case OBX_TIMEOUT_EVT:
    case OBX_PASSWORD_EVT:
      // Nothing is posted for these two events, so the packet would have no other owner.
      if (p_pkt) GKI_freebuf(p_pkt);
      return;
    default:
      // An unexpected event that carries a packet is posted as a disconnect. bta_mse_ma_obx_disc
      // sees from the original event code that it was no disconnect request and answers with
      // BAD_REQUEST.
      if (p_pkt == nullptr) return;
      event = BTA_MSE_MA_OBX_DISC_EVT;
      break;
  }
  APPL_TRACE_DEBUG("MA OBX Event Callback: mse_obx_event [%s]", bta_mse_evt_code(event));
  bta_obx_post_msg(event, handle, obx_event, param, p_pkt);
}

// ---------------------------------------------------------------- shared

const UINT8* bta_mse_read_app_params(BT_HDR* p_pkt, UINT8 tag, UINT16* p_len) {
  UINT8* p;
  UINT16 len;
  *p_len = 0;
  // What is returned points into the packet itself, so it is good only until the packet is freed.
  // Callers copy the value out.
  if (!OBX_ReadByteStrHdr(p_pkt, OBX_HDR_APP_PARAMS, &p, &len, 0) || len == 0) return nullptr;
  UINT16 at = 0;
  // The header is a run of triplets: tag, length, value. The bytes 01 02 00 0A are tag 1 with the
  // two-byte value 000A. At least two bytes must be left before tag and length are read.
  while (at + 2 <= len) {
    const UINT8 t = p[at], l = p[at + 1];
    if (at + 2 + l > len) return nullptr;
    if (t == tag) {
      *p_len = l;
      // The first match wins. A value of length zero gives a pointer that is not null together
      // with a length of 0, so readers have to test the length too.
      return p + at + 2;
    }
    at = UINT16(at + 2 + l);
  }
  return nullptr;
}

// Every number among the request's application parameters has its width
// (a longer or shorter one would be read as some other value) and a byte
// one a value the profile defines for it. Strict (the
// PUTs) also wants every triplet whole within the header and no tag
// twice; otherwise a triplet running past the header ends the walk, as it
// ends every read. Tags this server does not know are passed over.
BOOLEAN bta_mse_app_params_ok(BT_HDR* p_pkt, BOOLEAN strict) {
  UINT8* p;
  UINT16 len;
  // No header means nothing to check. A parameter that must be present is tested for by the
  // request that needs it.
  if (!OBX_ReadByteStrHdr(p_pkt, OBX_HDR_APP_PARAMS, &p, &len, 0)) return TRUE;
  kvl::ByteReader r(p, len);
  bool seen[256] = {};
  while (r.remaining() > 0) {
    // The two initialisers are evaluated in order, so the tag is taken before the length.
    const UINT8 tag = r.u8(), n = r.u8();
    if (!r.skip(n)) {
      if (!strict) break;
      APPL_TRACE_WARNING("MSE: application parameter 0x%02x runs past its header", tag);
      return FALSE;
    }
    const tAPP_PARAM_RULE rule = app_param_rule(tag);
    if (rule.width != 0 && n != rule.width) {
      APPL_TRACE_WARNING("MSE: application parameter 0x%02x of %u bytes refused", tag, n);
      return FALSE;
    }
    if (rule.width == 1) {
      // remaining() counts what is left behind the value. In a header of 10 bytes with 3 left, the
      // value just passed is at p[6].
      const UINT8 v = p[len - r.remaining() - 1];  // the value just passed
      if (v < rule.min || v > rule.max) {
        APPL_TRACE_WARNING("MSE: application parameter 0x%02x of value %u refused", tag, v);
        return FALSE;
      }
    }
    if (strict && seen[tag]) {
      APPL_TRACE_WARNING("MSE: application parameter 0x%02x given twice", tag);
      return FALSE;
    }
    seen[tag] = true;
  }
  return TRUE;
}

// The Type header equals t (over the received header's length, which
// counts a terminating NUL when the peer sent one).
BOOLEAN bta_mse_type_is(BT_HDR* p_pkt, const char* t) {
  UINT8* p;
  UINT16 len;
  if (!OBX_ReadTypeHdr(p_pkt, &p, &len) || len == 0) return FALSE;
  // At most one closing NUL is dropped: "x-bt/message" sent as 13 bytes is compared over 12. The
  // comparison is case-sensitive.
  if (p[len - 1] == 0) --len;
  return len == strlen(t) && std::memcmp(p, t, len) == 0;
}

// A one-byte parameter; a missing or empty one is absent, never read.
BOOLEAN bta_mse_read_u8(BT_HDR* p_pkt, UINT8 tag, UINT8* p_out) {
  UINT16 len;
  const UINT8* p = bta_mse_read_app_params(p_pkt, tag, &len);
  if (p == nullptr || len < 1) return FALSE;
  *p_out = p[0];
  return TRUE;
}

// Reads the operation and its byte counts from the session, so it must run before the operation is
// set back to none. Operations other than get and push report a size of 0.
void bta_mse_send_oper_cmpl_evt(UINT8 i, UINT8 s, tBTA_MA_STATUS status) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  tBTA_MSE d{};
  d.oper_cmpl.obj_size = sess.oper == BTA_MSE_OPER_GET_MSG    ? sess.gm_bytes_sent
                         : sess.oper == BTA_MSE_OPER_PUSH_MSG ? sess.push_bytes
                                                              : 0;
  d.oper_cmpl.mas_session_id = sess.obx_handle;
  d.oper_cmpl.operation = sess.oper;
  d.oper_cmpl.status = status;
  if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_OPER_CMPL_EVT, &d);
}

// Ends the current operation, whatever it is: it frees the buffers that belong to it, sets the
// operation to none and drops an unsent packet. A caller that still wants to send p_pkt must take
// it out of the session first, or it is freed at the end of this function.
void bta_mse_clean_getput(UINT8 i, UINT8 s, tBTA_MA_STATUS status) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  APPL_TRACE_DEBUG("bta_mse_clean_getput oper=%d status=%d", sess.oper, status);
  if (status == BTA_MA_STATUS_ABORTED) {
    // The peer's abort is answered here, so an abort that had to wait for the store needs no
    // answer elsewhere.
    OBX_AbortRsp(sess.obx_handle, OBX_RSP_OK, nullptr);
    sess.aborting = FALSE;
  }
  switch (sess.oper) {
    case BTA_MSE_OPER_GET_FOLDER_LIST:
      freebuf(&sess.p_dirent);
      bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
      break;
    case BTA_MSE_OPER_GET_MSG_LIST:
      sess.ml_pending = FALSE;
      sess.ml_frag_offset = sess.ml_frag_remaining = 0;
      freebuf(&sess.p_ml_entry);
      freebuf(&sess.p_ml_info);
      freebuf(&sess.p_ml_frag);
      freebuf(&sess.p_ml_folder);
      freebuf(&sess.p_ml_path);
      bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
      break;
    case BTA_MSE_OPER_GET_MSG:
      // Sent first, because the event takes the operation and the size from the session fields.
      bta_mse_send_oper_cmpl_evt(i, s, status);
      freebuf(&sess.p_msg_handle);
      sess.p_frac_delivery = nullptr;  // it pointed into the packet freed below
      bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
      break;
    case BTA_MSE_OPER_SET_MSG_STATUS:
    case BTA_MSE_OPER_DEL_MSG:
      freebuf(&sess.p_sts_handle);
      bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
      break;
    case BTA_MSE_OPER_PUSH_MSG:
      bta_mse_send_oper_cmpl_evt(i, s, status);
      freebuf(&sess.push_msg.p_folder);
      bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
      break;
    case BTA_MSE_OPER_UPDATE_INBOX:
      bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
      break;
    // Nothing to undo for no operation. Set path lands here too: its buffers and its operation are
    // cleared by the access answer or by the end of the session.
    default:
      break;
  }
  freebuf(&sess.p_pkt);
  sess.body_room = 0;
}

// The operation and its buffers are left alone, so it runs on to its normal end. With the flag
// down, the next call-in no longer treats it as aborted.
void bta_mse_abort_too_late(UINT8 i, UINT8 s) {
  OBX_AbortRsp(sess_cb(i, s).obx_handle, OBX_RSP_FORBIDDEN, nullptr);
  sess_cb(i, s).aborting = FALSE;
}

// Asks the application whether the peer may do the current operation. The operation and the path
// or handle it concerns must already be in the session, as this reads them from there.
void bta_mse_req_app_access(UINT8 i, UINT8 s) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  const UINT16 size = UINT16(sizeof(tBTA_MSE_ACCESS) + bta_mse_path_size());
  auto* p = static_cast<tBTA_MSE_ACCESS*>(getbuf(size));
  if (p == nullptr) return;
  APPL_TRACE_API("MSE ACCESS REQ: Oper=%d", sess.oper);
  p->mas_session_id = sess.obx_handle;
  p->oper = sess.oper;
  // The path lives directly behind the structure in the same buffer, so one free covers both.
  p->p_path = reinterpret_cast<char*>(p + 1);
  bdcpy(p->bd_addr, sess.bd_addr);
  if (const char* name = BTM_SecReadDevName(sess.bd_addr))
    snprintf(p->dev_name, sizeof p->dev_name, "%s", name);
  const size_t room = bta_mse_path_size();
  // Only the fields that matter for the operation are filled. The rest stay zero from getbuf, and
  // p_path is then an empty string rather than null.
  switch (sess.oper) {
    case BTA_MSE_OPER_SETPATH:
      snprintf(p->p_path, room, "%s", sess.p_newpath);
      break;
    case BTA_MSE_OPER_GET_MSG_LIST:
      snprintf(p->p_path, room, "%s", sess.p_ml_path);
      break;
    case BTA_MSE_OPER_GET_MSG:
      std::memcpy(p->handle, sess.get_msg.handle, BTA_MA_HANDLE_SIZE);
      break;
    case BTA_MSE_OPER_DEL_MSG:
      std::memcpy(p->handle, sess.sts_handle, BTA_MA_HANDLE_SIZE);
      p->delete_sts = sess.sts_value;
      break;
    case BTA_MSE_OPER_PUSH_MSG:
      snprintf(p->p_path, room, "%s", sess.push_msg.p_folder ? sess.push_msg.p_folder : "");
      break;
    default:
      break;
  }
  if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_ACCESS_EVT, reinterpret_cast<tBTA_MSE*>(p));
  // Freed as soon as the callback returns, so the application must copy the path if it answers
  // later.
  GKI_freebuf(p);
}

// ---------------------------------------------------------------- connection

void bta_mse_ma_obx_connect(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  tBTA_OBX_MSG& e = p_data->obx_evt;
  sess.peer_mtu = e.param.conn.mtu;
  sess.obx_handle = e.handle;
  // Kept in the session because the close has to name the peer to the power manager when the
  // connection is gone.
  bdcpy(sess.bd_addr, e.param.conn.peer_addr);
  OBX_ConnectRsp(e.handle, OBX_RSP_OK, nullptr);
  // Every connection starts at the root of its instance, wherever an earlier one had navigated to.
  snprintf(sess.p_workdir, bta_mse_path_size(), "%s", inst_cb(i).p_rootpath);
  bta_mse_pm_conn_open(sess.bd_addr);
  tBTA_MSE d{};
  d.ma_open.mas_instance_id = inst_cb(i).mas_inst_id;
  d.ma_open.mas_session_id = sess.obx_handle;
  bdcpy(d.ma_open.bd_addr, sess.bd_addr);
  if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_MA_OPEN_EVT, &d);
  free_pkt(p_data);
}

// Reached when a connect request comes in for a session that is connected or closing. Neither row
// changes the state, and the answer uses the handle from the event.
void bta_mse_ma_conn_err_rsp(UINT8, UINT8, tBTA_MSE_DATA* p_data) {
  OBX_ConnectRsp(p_data->obx_evt.handle, OBX_RSP_BAD_REQUEST, nullptr);
  free_pkt(p_data);
}

// The session is already in closing when this runs. It stays there until the close event arrives.
void bta_mse_ma_obx_disc(UINT8, UINT8, tBTA_MSE_DATA* p_data) {
  tBTA_OBX_MSG& e = p_data->obx_evt;
  OBX_DisconnectRsp(e.handle, e.obx_event == OBX_DISCONNECT_REQ_EVT ? OBX_RSP_OK : OBX_RSP_BAD_REQUEST, nullptr);
  free_pkt(p_data);
}

void bta_mse_ma_obx_close(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  free_pkt(p_data);
  // While the store still works on a call, its buffers must stay. Close-complete is then run by
  // the call-in, through the closing table.
  if (!sess_cb(i, s).cout_active) bta_mse_ma_sm_execute(i, s, BTA_MSE_CLOSE_CMPL_EVT, nullptr);
}

// With a peer address the link is still up: the peer is told that the service is unavailable, and
// the close event follows later. Without one no such event would come, so it is raised here.
void bta_mse_ma_int_close(UINT8 i, UINT8 s, tBTA_MSE_DATA*) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  BD_ADDR peer;
  if (OBX_GetPeerAddr(sess.obx_handle, peer) != 0) {
    APPL_TRACE_DEBUG("Send Obx Discon rsp obx session id=%d", sess.obx_handle);
    OBX_DisconnectRsp(sess.obx_handle, OBX_RSP_SERVICE_UNAVAILABLE, nullptr);
  } else {
    // Zeroed, so that the packet pointer is null when the close action tries to free a packet.
    tBTA_MSE_DATA d{};
    d.obx_evt.hdr.event = BTA_MSE_MA_OBX_CLOSE_EVT;
    bta_mse_ma_sm_execute(i, s, BTA_MSE_MA_OBX_CLOSE_EVT, &d);
  }
}

// The single end of every session. It cleans up the operation, frees and clears the session,
// reports the close, and then finishes a stop of the instance or a disable of the whole server
// that was waiting for this session.
void bta_mse_ma_close_complete(UINT8 i, UINT8 s, tBTA_MSE_DATA*) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  tBTA_MSE_MA_INST_CB& inst = inst_cb(i);
  sess.cout_active = FALSE;
  // An abort that was waiting for the store is answered here, before the handle is wiped.
  bta_mse_clean_getput(i, s, sess.aborting ? BTA_MA_STATUS_ABORTED : BTA_MA_STATUS_OK);
  // Whatever the ended operation left (set folder, registration, the
  // buffers of a half-done request) goes with the session.
  freebuf(&sess.p_newpath);
  freebuf(&sess.p_name);
  freebuf(&sess.p_ml_folder);
  freebuf(&sess.p_ml_path);
  freebuf(&sess.p_sts_handle);
  freebuf(&sess.push_msg.p_folder);
  freebuf(&sess.p_workdir);
  BD_ADDR peer;
  // Address and handle are saved because the session is cleared before they are used in the power
  // manager call and the close event.
  bdcpy(peer, sess.bd_addr);
  const UINT16 handle = sess.obx_handle;
  // Still set for an operation the clean-up passes over, such as a set path that waits for its
  // access answer.
  if (sess.oper != BTA_MSE_OPER_NONE) bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
  const UINT8 state = sess.state;
  sess = tBTA_MSE_MA_SESS_CB{};
  // Clearing would also set the state to 0, which is idle, and an idle session ignores every
  // event. The state the machine had already chosen is put back, so the session can take a new
  // connection.
  sess.state = state;
  bta_mse_pm_conn_close(peer);
  tBTA_MSE d{};
  d.ma_close.status = BTA_MA_STATUS_OK;
  d.ma_close.mas_session_id = handle;
  d.ma_close.mas_instance_id = inst.mas_inst_id;
  if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_MA_CLOSE_EVT, &d);
  if (inst.stopping && inst.in_use) {
    // The stop is finished by the last session to get back to listening. While another one is
    // still connected or closing, nothing more is done.
    for (const tBTA_MSE_MA_SESS_CB& o : inst.sess_cb)
      if (o.state != BTA_MSE_MA_LISTEN_ST) return;
    tBTA_MSE st{};
    st.stop.status = BTA_MA_STATUS_OK;
    // The event is filled before the service is cleaned up, so it does not depend on what is left
    // in the instance afterwards.
    st.stop.mas_instance_id = inst.mas_inst_id;
    bta_mse_clean_mas_service(i);
    if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_STOP_EVT, &st);
  }
  if (bta_mse_cb.disabling && bta_mse_cb.enable) {
    // The same rule one level up: the disable is reported once no instance is in use. enable is
    // cleared first, so a second pass does not report it again.
    for (const tBTA_MSE_MA_INST_CB& o : bta_mse_cb.scb)
      if (o.in_use) return;
    bta_mse_cb.enable = FALSE;
    APPL_TRACE_EVENT("MSE Disabled location-2");
    tBTA_MSE dd{};
    dd.disable.status = 0;
    dd.disable.app_id = bta_mse_cb.app_id;
    if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_DISABLE_EVT, &dd);
  }
}

// With no operation, or during a set path, there is nothing to abort and the request is refused.
// Otherwise the abort is carried out now or, when the store is busy, left to the next call-in.
void bta_mse_ma_obx_abort(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  free_pkt(p_data);
  if (sess.oper == BTA_MSE_OPER_NONE || sess.oper == BTA_MSE_OPER_SETPATH) {
    OBX_AbortRsp(sess.obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
  } else if (sess.cout_active) {
    // The store may still be writing into the session's buffers or the packet, so they cannot be
    // freed yet. The call-in functions test this flag first.
    sess.aborting = TRUE;
  } else {
    bta_mse_clean_getput(i, s, BTA_MA_STATUS_ABORTED);
  }
}

// ---------------------------------------------------------------- set folder

void bta_mse_ma_obx_setpath(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  tBTA_OBX_MSG& e = p_data->obx_evt;
  // Two forms are accepted: go down or to the root, and go up. Both must carry the flag that
  // forbids creating a folder, so a peer cannot create one this way.
  const UINT8 flags = e.param.sp.flags;
  const char sep = p_bta_fs_cfg->path_separator;
  const size_t max = p_bta_fs_cfg->max_path_len;
  UINT8 rsp = OBX_RSP_OK;
  bool ask = false;
  if (flags != (OBX_SPF_NO_CREATE) && flags != (OBX_SPF_BACKUP | OBX_SPF_NO_CREATE)) {
    rsp = OBX_RSP_BAD_REQUEST;
  } else {
    // Both buffers outlive this function when the application is asked, and the access answer
    // frees them.
    if (sess.p_newpath == nullptr) sess.p_newpath = static_cast<char*>(getbuf(bta_mse_path_size()));
    if (sess.p_name == nullptr) sess.p_name = static_cast<char*>(getbuf(bta_mse_name_size()));
    if (sess.p_newpath == nullptr || sess.p_name == nullptr) {
      rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
    } else {
      sess.sp_flags = flags;
      read_name(e.p_pkt, sess.p_name, bta_mse_name_size());
      const char* name = sess.p_name;
      APPL_TRACE_DEBUG("bta_mse_chdir flag=%d name=%s", flags, name);
      const size_t cur = strlen(sess.p_workdir), nl = strlen(name);
      const bool at_root = strcmp(sess.p_workdir, inst_cb(i).p_rootpath) == 0;
      if (bad_folder_name(name)) {
        rsp = OBX_RSP_BAD_REQUEST;
      } else if (flags == OBX_SPF_NO_CREATE) {
        // Without a name the request means the root. When the session is there already, rsp is
        // still OK, and the peer is answered without asking the application.
        if (nl == 0) {
          if (!at_root) {
            snprintf(sess.p_newpath, bta_mse_path_size(), "%s", inst_cb(i).p_rootpath);
            ask = true;
          }
        } else if (cur + nl + 1 > max) {
          rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
        } else {
          snprintf(sess.p_newpath, bta_mse_path_size(), "%s%c%s", sess.p_workdir, sep, name);
          ask = true;
        }
      } else if (at_root) {
        // Going up from the root would leave the tree the instance offers. This test is what stops
        // it.
        rsp = OBX_RSP_NOT_FOUND;
      } else {
        const char* cut = strrchr(sess.p_workdir, sep);
        if (cut == nullptr) {
          rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
        } else if (nl && cur + nl + 1 > max) {
          // Counts the full current path although its last part will be cut off, so the limit is
          // slightly stricter than needed and the result always fits.
          rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
        } else {
          // With "/a/b" and '/' as separator, the cut is at index 2. Going up gives "/a", and
          // going up with the name "c" gives "/a/c".
          const int keep = int(cut - sess.p_workdir);
          if (nl)
            snprintf(sess.p_newpath, bta_mse_path_size(), "%.*s%c%s", keep, sess.p_workdir, sep, name);
          else
            snprintf(sess.p_newpath, bta_mse_path_size(), "%.*s", keep, sess.p_workdir);
          ask = true;
        }
      }
    }
  }
  if (ask) {
    // The operation must be set before the question is put, since bta_mse_req_app_access reads it
    // and the answer is matched against it. The working folder stays unchanged until access is
    // allowed.
    bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_SETPATH);
    bta_mse_req_app_access(i, s);
  } else {
    OBX_SetPathRsp(sess.obx_handle, rsp, nullptr);
    freebuf(&sess.p_newpath);
    freebuf(&sess.p_name);
  }
  free_pkt(p_data);
}

void bta_mse_ma_api_accessrsp(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  const tBTA_MSE_API_ACCESSRSP& a = p_data->api_access_rsp;
  // An answer for another operation, for example one that has ended meanwhile, is dropped without
  // touching the running one.
  if (a.oper != sess.oper) {
    APPL_TRACE_WARNING("MSE MA ACCRSP: not match active:%d, rsp:%d", sess.oper, a.oper);
    return;
  }
  const bool allow = a.access == BTA_MSE_ACCESS_ALLOW;
  switch (sess.oper) {
    case BTA_MSE_OPER_SETPATH: {
      UINT8 rsp = OBX_RSP_UNAUTHORIZED;
      if (allow) {
        // The store is told first, and then the new path becomes the working folder that later
        // listings start from.
        bta_mse_co_set_folder(sess.obx_handle, sess.p_newpath, bta_mse_cb.app_id);
        snprintf(sess.p_workdir, bta_mse_path_size(), "%s", sess.p_newpath);
        rsp = OBX_RSP_OK;
      }
      freebuf(&sess.p_newpath);
      freebuf(&sess.p_name);
      OBX_SetPathRsp(sess.obx_handle, rsp, nullptr);
      bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
      break;
    }
    case BTA_MSE_OPER_GET_MSG_LIST:
    case BTA_MSE_OPER_GET_MSG:
      if (allow) {
        // TRUE marks the first packet. The following packets are started by the peer's next GET,
        // without asking again.
        if (sess.oper == BTA_MSE_OPER_GET_MSG_LIST)
          bta_mse_getmsglist(i, s, TRUE);
        else
          bta_mse_getmsg(i, s, TRUE);
      } else {
        OBX_GetRsp(sess.obx_handle, OBX_RSP_UNAUTHORIZED, nullptr);
        bta_mse_clean_getput(i, s, BTA_MA_STATUS_FAIL);
      }
      break;
    case BTA_MSE_OPER_DEL_MSG:
      if (allow) {
        // Raised before the call, since an abort or a close must wait from the moment the store
        // holds the handle.
        sess.cout_active = TRUE;
        bta_mse_co_set_msg_delete_status(sess.obx_handle, sess.sts_handle, sess.sts_value, BTA_MSE_CI_DEL_MSG_EVT,
                                         bta_mse_cb.app_id);
      } else {
        OBX_PutRsp(sess.obx_handle, OBX_RSP_UNAUTHORIZED, nullptr);
        bta_mse_clean_set_msg_sts(i, s);
      }
      break;
    case BTA_MSE_OPER_PUSH_MSG:
      if (allow) {
        bta_mse_pushmsg(i, s, TRUE);
      } else {
        OBX_PutRsp(sess.obx_handle, OBX_RSP_UNAUTHORIZED, nullptr);
        bta_mse_clean_push_msg(i, s);
      }
      break;
    default:
      APPL_TRACE_WARNING("MSE ACCRSP: Unknown tBTA_MSE_OPER value (%d)", sess.oper);
      break;
  }
}

// ---------------------------------------------------------------- GET

namespace {

void bta_mse_end_of_list(UINT8 i, UINT8 s, UINT8 rsp);
void bta_mse_end_of_msg_list(UINT8 i, UINT8 s, UINT8 rsp);
void bta_mse_end_of_msg(UINT8 i, UINT8 s, UINT8 rsp);

// For a GET refused before its operation was set. The folder and path buffers are freed here
// because bta_mse_clean_getput frees them only for a listing that is running.
void get_err(UINT8 i, UINT8 s, UINT8 rsp) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  OBX_GetRsp(sess.obx_handle, rsp, nullptr);
  freebuf(&sess.p_ml_folder);
  freebuf(&sess.p_ml_path);
}

void bta_mse_ma_fl_read_app_params(tBTA_MSE_MA_SESS_CB& sess, BT_HDR* p) {
  // Without MaxListCount the peer asks for the whole listing.
  if (!read_u16(p, BTA_MA_APH_MAX_LIST_COUNT, &sess.fl_max_list_cnt))
    sess.fl_max_list_cnt = BTA_MSE_DEFAULT_MAX_LIST_COUNT;
  if (!read_u16(p, BTA_MA_APH_START_STOFF, &sess.fl_start_offset)) sess.fl_start_offset = 0;
}

void bta_mse_ma_ml_read_app_params(tBTA_MSE_MA_SESS_CB& sess, BT_HDR* p) {
  tBTA_MSE_MSG_LIST_FILTER_PARAM& f = sess.ml_filter;
  // Reset, so that no filter of the previous listing is left. For the parameters whose read result
  // is ignored, zero then means that the peer gave none.
  f = tBTA_MSE_MSG_LIST_FILTER_PARAM{};
  if (!read_u16(p, BTA_MA_APH_MAX_LIST_COUNT, &f.max_list_cnt)) f.max_list_cnt = BTA_MSE_DEFAULT_MAX_LIST_COUNT;
  read_u16(p, BTA_MA_APH_START_STOFF, &f.list_start_offset);
  read_u8(p, BTA_MA_APH_FILTER_MSG_TYPE, &f.msg_mask);
  // A time needs 15 characters. Anything shorter is treated as not given, and anything longer is
  // cut there.
  read_text(p, BTA_MA_APH_FILTER_PRD_BEGIN, f.period_begin, 16, 15);
  read_text(p, BTA_MA_APH_FILTER_PRD_END, f.period_end, 16, 15);
  read_u8(p, BTA_MA_APH_FILTER_READ_STS, &f.read_status);
  read_text(p, BTA_MA_APH_FILTER_RECEIP, f.recipient, 256, 0);
  read_text(p, BTA_MA_APH_FILTER_ORIGIN, f.originator, 256, 0);
  read_u8(p, BTA_MA_APH_FILTER_PRIORITY, &f.pri_status);
  read_u32(p, BTA_MA_APH_PARAM_MASK, &f.parameter_mask);
  if (!read_u8(p, BTA_MA_APH_SUBJ_LEN, &f.subject_length)) f.subject_length = 255;
}

// The packet and body of the next listing packet; FALSE when no packet.
bool begin_packet(tBTA_MSE_MA_SESS_CB& sess, bool body, UINT16 keep) {
  sess.p_pkt = OBX_HdrInit(sess.obx_handle, 8106);
  if (sess.p_pkt == nullptr) return false;
  sess.body_len = 0;
  sess.body_room = 0;
  sess.p_body = nullptr;
  // A count-only folder listing has no body. The first packet of a message listing starts its body
  // later, because the application parameters have to go in front of it.
  if (body) {
    UINT16 room = 0;
    sess.p_body = OBX_AddBodyStart(sess.p_pkt, &room);
    // keep is held back for the closing tag. With 1000 bytes of room and 18 to keep, 982 can be
    // filled; with too little room it becomes 0 and the first append fails.
    sess.body_room = room > keep ? UINT16(room - keep) : 0;
  }
  return true;
}

// All or nothing: text that does not fit leaves the packet unchanged. Length and room move by the
// same amount, so the bytes held back by begin_packet are never used up here.
bool append_body(tBTA_MSE_MA_SESS_CB& sess, const char* p, UINT16 len) {
  if (len > sess.body_room) return false;
  std::memcpy(sess.p_body + sess.body_len, p, len);
  sess.body_len = UINT16(sess.body_len + len);
  sess.body_room = UINT16(sess.body_room - len);
  return true;
}

// The store fills p_dirent and reports back with an event. The listing goes on in
// bta_mse_ma_ci_get_folder_entry.
void fl_next(UINT8 i, UINT8 s, BOOLEAN first) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  sess.cout_active = TRUE;
  bta_mse_co_get_folder_entry(sess.obx_handle, sess.p_workdir, first, sess.p_dirent, BTA_MSE_CI_GET_FENTRY_EVT,
                              bta_mse_cb.app_id);
}

// Handles the entry that lies in p_dirent and then either asks for the next one or ends the
// packet. It runs for a fresh entry as well as for one that did not fit into the previous packet.
void add_list_entry(UINT8 i, UINT8 s) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  const tBTA_FS_DIRENTRY* e = sess.p_dirent;
  const char* name = e->p_name ? e->p_name : "";
  APPL_TRACE_DEBUG("bta_mse_add_list_entry: attr:0x%02x, name:%s", e->mode, name);
  // Added in 32 bits, because two 16-bit numbers can exceed 65535. Offset 2 with at most 3 entries
  // gives 5: folders 3, 4 and 5 are listed.
  const UINT32 last = UINT32(sess.fl_start_offset) + sess.fl_max_list_cnt;
  if ((e->mode & BTA_FS_ATTR_DIR) && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
    // Folders in front of the offset count too, or the window would never be reached. Files, "."
    // and ".." do not count.
    ++sess.fl_list_cnt;
    if (sess.fl_max_list_cnt != 0 && sess.fl_list_cnt > sess.fl_start_offset && sess.fl_list_cnt <= last) {
      // The shared folder-listing line: the name with its XML characters
      // escaped, so a store's name cannot add elements or attributes.
      std::string line(BTA_FS_FL_LINE_BUF_LEN, '\0');
      const int len = bta_fs_fl_entry_line(e, line.data(), line.size());
      if (len < 0) {
        bta_mse_end_of_list(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
        return;
      }
      if (!append_body(sess, line.data(), UINT16(len))) {
        // The count is taken back because the entry was not sent. It stays in p_dirent, and the
        // next GET passes through here again and counts and writes it then.
        --sess.fl_list_cnt;
        bta_mse_end_of_list(i, s, OBX_RSP_CONTINUE);
        return;
      }
    }
  }
  // Stops as soon as the window is full instead of reading the rest of the folder. When only the
  // number is wanted, the walk runs until the store has no more entries.
  if (sess.fl_max_list_cnt != 0 && sess.fl_list_cnt >= last) {
    bta_mse_end_of_list(i, s, OBX_RSP_OK);
    return;
  }
  fl_next(i, s, FALSE);
}

void getfolderlist(UINT8 i, UINT8 s, BOOLEAN first) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  APPL_TRACE_DEBUG("bta_mse_getfolderlist");
  sess.fl_at_root = strcmp(sess.p_workdir, inst_cb(i).p_rootpath) == 0;
  // Kept from packet to packet, since it may hold an entry still to be sent. The name's space is
  // in the same buffer, right behind the structure.
  if (sess.p_dirent == nullptr) {
    const UINT16 size = UINT16(sizeof(tBTA_FS_DIRENTRY) + bta_mse_name_size());
    sess.p_dirent = static_cast<tBTA_FS_DIRENTRY*>(getbuf(size));
    if (sess.p_dirent) sess.p_dirent->p_name = reinterpret_cast<char*>(sess.p_dirent + 1);
  }
  if (sess.p_dirent == nullptr || !begin_packet(sess, sess.fl_max_list_cnt != 0, BTA_FS_FL_END_LEN)) {
    bta_mse_end_of_list(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  if (!first) {
    add_list_entry(i, s);
    return;
  }
  sess.fl_list_cnt = 0;
  if (sess.fl_max_list_cnt != 0) {
    // The parent entry is written only below the root, in line with the set-path rule that there
    // is no way up from there.
    if (!append_body(sess, BTA_FS_FL_HEADER, BTA_FS_FL_HEADER_LEN) ||
        (!sess.fl_at_root && !append_body(sess, BTA_FS_FL_PARENT, BTA_FS_FL_PARENT_LEN))) {
      bta_mse_end_of_list(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
      return;
    }
  }
  fl_next(i, s, TRUE);
}

// CONTINUE sends the packet and keeps the operation open for the next GET. OK adds the end of the
// listing or the number of folders. Any other code is sent without a packet, and the operation is
// dropped.
void bta_mse_end_of_list(UINT8 i, UINT8 s, UINT8 rsp) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  if (rsp == OBX_RSP_CONTINUE) {
    OBX_AddBodyEnd(sess.p_pkt, sess.p_body, sess.body_len, FALSE);
    OBX_GetRsp(sess.obx_handle, OBX_RSP_CONTINUE, sess.p_pkt);
    // The packet has been handed over. Left in the session, it would be freed a second time by the
    // next clean-up.
    sess.p_pkt = nullptr;
    return;
  }
  if (rsp == OBX_RSP_OK) {
    if (sess.fl_max_list_cnt != 0) {
      // Written past body_room on purpose: getfolderlist had begin_packet hold back exactly this
      // many bytes.
      std::memcpy(sess.p_body + sess.body_len, BTA_FS_FL_END, BTA_FS_FL_END_LEN);
      OBX_AddBodyEnd(sess.p_pkt, sess.p_body, UINT16(sess.body_len + BTA_FS_FL_END_LEN), TRUE);
    } else {
      // High byte first: 300 folders are sent as 01 2C.
      UINT8 v[2] = {UINT8(sess.fl_list_cnt >> 8), UINT8(sess.fl_list_cnt)};
      tOBX_TRIPLET t = {BTA_MA_APH_FOLDER_LST_SIZE, 2, v};
      OBX_AddAppParamHdr(sess.p_pkt, &t, 1);
    }
    BT_HDR* p = sess.p_pkt;
    sess.p_pkt = nullptr;
    // The operation is closed before the response goes out, so a request that follows it finds the
    // session free. The packet was taken out above so that this does not free it.
    bta_mse_clean_getput(i, s, BTA_MA_STATUS_OK);
    OBX_GetRsp(sess.obx_handle, OBX_RSP_OK, p);
    return;
  }
  OBX_GetRsp(sess.obx_handle, rsp, nullptr);
  bta_mse_clean_getput(i, s, BTA_MA_STATUS_FAIL);
}

// ---- message listing

constexpr char kMlHead[] = "<MAP-msg-listing version=\"1.0\">\n";
constexpr char kMlEnd[] = "</MAP-msg-listing>";
// sizeof counts the closing NUL, hence the minus one here and wherever these lengths are used.
static_assert(sizeof kMlHead - 1 == 32 && sizeof kMlEnd - 1 == 18);

// The path, the filter and the entry buffer are handed to the store by pointer, so they must stay
// in place until the call-in arrives.
void ml_next(UINT8 i, UINT8 s, BOOLEAN first) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  sess.cout_active = TRUE;
  bta_mse_co_get_msg_list_entry(sess.obx_handle, sess.p_ml_path, &sess.ml_filter, first, sess.p_ml_entry,
                                BTA_MSE_CI_GET_ML_ENTRY_EVT, bta_mse_cb.app_id);
}

// Unlike a folder line, an entry that does not fit is split across packets, since one at its
// longest is bigger than a packet. The rest waits in p_ml_frag, and ml_pending marks that it goes
// out first on the next GET.
void bta_mse_add_msg_list_entry(UINT8 i, UINT8 s) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  if (sess.ml_pending) {
    const UINT16 n = sess.ml_frag_remaining < sess.body_room ? sess.ml_frag_remaining : sess.body_room;
    append_body(sess, sess.p_ml_frag + sess.ml_frag_offset, n);
    sess.ml_frag_offset = UINT16(sess.ml_frag_offset + n);
    sess.ml_frag_remaining = UINT16(sess.ml_frag_remaining - n);
    APPL_TRACE_DEBUG("pending_flag=%d offset=%d remaining_size=%d", sess.ml_pending, sess.ml_frag_offset,
                     sess.ml_frag_remaining);
    // The rest can itself be longer than a packet, and then it takes several rounds.
    if (sess.ml_frag_remaining) {
      bta_mse_end_of_msg_list(i, s, OBX_RSP_CONTINUE);
      return;
    }
    sess.ml_pending = FALSE;
    freebuf(&sess.p_ml_frag);
    // The next entry is requested only when the previous one is out completely.
    ml_next(i, s, FALSE);
    return;
  }
  // Room for every text attribute at its longest with each character
  // escaped (six bytes for a quote), and the rest of the element.
  std::string work(7 * 255 * 6 + 1024, '\0');
  UINT16 len = UINT16(work.size());
  if (bta_mse_build_msg_listing_obj(sess.p_ml_entry, &len, work.data()) != BTA_MA_STATUS_OK) {
    bta_mse_end_of_msg_list(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  // For example, 900 bytes with room for 600: the first 600 go into this packet, 300 are saved,
  // and offset 0 with 300 remaining is where the next packet starts.
  if (len > sess.body_room) {
    const UINT16 first = sess.body_room;
    APPL_TRACE_DEBUG("1st msg list fragment peer_mtu=%d msg_list_size=%d", sess.peer_mtu, len);
    // Allocated before anything is appended, so a shortage ends the listing with a clean error and
    // not with half an entry.
    sess.p_ml_frag = static_cast<char*>(getbuf(UINT16(len - first)));
    if (sess.p_ml_frag == nullptr) {
      bta_mse_end_of_msg_list(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
      return;
    }
    append_body(sess, work.data(), first);
    std::memcpy(sess.p_ml_frag, work.data() + first, len - first);
    sess.ml_pending = TRUE;
    sess.ml_frag_offset = 0;
    sess.ml_frag_remaining = UINT16(len - first);
    bta_mse_end_of_msg_list(i, s, OBX_RSP_CONTINUE);
    return;
  }
  append_body(sess, work.data(), len);
  ml_next(i, s, FALSE);
}

// Starts the first packet of a message listing. The application parameters go in before the body,
// and they are sent even when the peer asked for no entries.
void add_msg_list_info(UINT8 i, UINT8 s) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  const tBTA_MSE_MSG_LIST_INFO& info = *sess.p_ml_info;
  APPL_TRACE_DEBUG("bta_mse_add_msg_list_info: new msg=%d, list size=%d", info.new_msg, info.num_of_msg);
  UINT8 nm = info.new_msg ? 1 : 0;
  UINT8 sz[2] = {UINT8(info.num_of_msg >> 8), UINT8(info.num_of_msg)};
  // The store supplies this length. It is capped at the size of the field, so that nothing behind
  // the field is sent.
  UINT8 tl = info.mse_time_len < sizeof info.mse_time ? info.mse_time_len : UINT8(sizeof info.mse_time);
  UINT8 time[sizeof info.mse_time];
  std::memcpy(time, info.mse_time, sizeof time);
  tOBX_TRIPLET t[3] = {{BTA_MA_APH_NEW_MSG, 1, &nm}, {BTA_MA_APH_MSG_LST_SIZE, 2, sz}, {BTA_MA_APH_MSE_TIME, tl, time}};
  OBX_AddAppParamHdr(sess.p_pkt, t, 3);
  if (sess.ml_filter.max_list_cnt == 0) {
    bta_mse_end_of_msg_list(i, s, OBX_RSP_OK);
    return;
  }
  UINT16 room = 0;
  sess.p_body = OBX_AddBodyStart(sess.p_pkt, &room);
  sess.body_len = 0;
  // Holds back room for the closing tag, as begin_packet does for the later packets.
  sess.body_room = room > sizeof kMlEnd - 1 ? UINT16(room - (sizeof kMlEnd - 1)) : 0;
  if (!append_body(sess, kMlHead, sizeof kMlHead - 1)) {
    bta_mse_end_of_msg_list(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  ml_next(i, s, TRUE);
}

// Works like bta_mse_end_of_list, except that the list size was already sent in the application
// parameters and is not added here.
void bta_mse_end_of_msg_list(UINT8 i, UINT8 s, UINT8 rsp) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  if (rsp == OBX_RSP_CONTINUE) {
    OBX_AddBodyEnd(sess.p_pkt, sess.p_body, sess.body_len, FALSE);
    OBX_GetRsp(sess.obx_handle, OBX_RSP_CONTINUE, sess.p_pkt);
    sess.p_pkt = nullptr;
    return;
  }
  if (rsp == OBX_RSP_OK) {
    // A listing that never began its body (the store said there is
    // nothing even before the first entry) ends without one.
    if (sess.ml_filter.max_list_cnt != 0 && sess.p_body) {
      // Fits because every body of this listing was started with these 18 bytes held back.
      std::memcpy(sess.p_body + sess.body_len, kMlEnd, sizeof kMlEnd - 1);
      OBX_AddBodyEnd(sess.p_pkt, sess.p_body, UINT16(sess.body_len + sizeof kMlEnd - 1), TRUE);
    }
    BT_HDR* p = sess.p_pkt;
    sess.p_pkt = nullptr;
    // Frees the entry, info and path buffers and ends the operation before the last response is
    // sent.
    bta_mse_clean_getput(i, s, BTA_MA_STATUS_OK);
    OBX_GetRsp(sess.obx_handle, OBX_RSP_OK, p);
    return;
  }
  OBX_GetRsp(sess.obx_handle, rsp, nullptr);
  bta_mse_clean_getput(i, s, BTA_MA_STATUS_FAIL);
}

// ---- message

void bta_mse_end_of_msg(UINT8 i, UINT8 s, UINT8 rsp) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  if (rsp == OBX_RSP_CONTINUE || rsp == OBX_RSP_OK) {
    // The flag sits in a header added before the store was asked, so its real value is written
    // into the finished packet now. The pointer is then cleared, because the packet is about to be
    // given away.
    if (sess.p_frac_delivery) {
      *sess.p_frac_delivery = sess.gm_frac_deliver;
      sess.p_frac_delivery = nullptr;
    }
    const bool end = rsp == OBX_RSP_OK;
    // The store wrote the text straight into the packet, so only its length has to be set.
    OBX_AddBodyEnd(sess.p_pkt, sess.p_body, sess.gm_pkt_bytes, end);
    BT_HDR* p = sess.p_pkt;
    sess.p_pkt = nullptr;
    OBX_GetRsp(sess.obx_handle, rsp, p);
    // After each packet but the last the application hears about the progress. After the last one
    // bta_mse_clean_getput reports the end with the total size.
    if (!end) {
      tBTA_MSE d{};
      d.get_msg_in_prog.read_size = sess.gm_bytes_sent;
      d.get_msg_in_prog.mas_session_id = sess.obx_handle;
      d.get_msg_in_prog.obj_size = sess.gm_pkt_bytes;
      if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_GET_MSG_IN_PROG_EVT, &d);
    } else {
      bta_mse_clean_getput(i, s, BTA_MA_STATUS_OK);
    }
    return;
  }
  OBX_GetRsp(sess.obx_handle, rsp, nullptr);
  bta_mse_clean_getput(i, s, BTA_MA_STATUS_FAIL);
}

}  // namespace

// The first call asks the store for the listing's general data, and entries follow from there.
// Later calls, one for each GET of the peer, open a packet with a body at once and go on with the
// entry or fragment left over.
void bta_mse_getmsglist(UINT8 i, UINT8 s, BOOLEAN first) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  APPL_TRACE_DEBUG("bta_mse_getmsglist ");
  if (sess.p_ml_entry == nullptr)
    sess.p_ml_entry = static_cast<tBTA_MSE_MSG_LIST_ENTRY*>(getbuf(sizeof(tBTA_MSE_MSG_LIST_ENTRY)));
  if (sess.p_ml_entry == nullptr || !begin_packet(sess, !first, UINT16(sizeof kMlEnd - 1))) {
    bta_mse_end_of_msg_list(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  if (!first) {
    bta_mse_add_msg_list_entry(i, s);
    return;
  }
  if (sess.p_ml_info == nullptr)
    sess.p_ml_info = static_cast<tBTA_MSE_MSG_LIST_INFO*>(getbuf(sizeof(tBTA_MSE_MSG_LIST_INFO)));
  if (sess.p_ml_info == nullptr) {
    bta_mse_end_of_msg_list(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  sess.cout_active = TRUE;
  bta_mse_co_get_msg_list_info(sess.obx_handle, sess.p_ml_path, &sess.ml_filter, sess.p_ml_info,
                               BTA_MSE_CI_GET_ML_INFO_EVT, bta_mse_cb.app_id);
}

// Prepares one packet and lets the store write the message text directly into its body. The packet
// must not be freed or sent until bta_mse_ma_ci_get_msg has run, which is what cout_active
// protects.
void bta_mse_getmsg(UINT8 i, UINT8 s, BOOLEAN first) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  sess.p_pkt = OBX_HdrInit(sess.obx_handle, 8106);
  sess.p_frac_delivery = nullptr;
  if (sess.p_pkt == nullptr) {
    bta_mse_end_of_msg(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  // Only the first packet carries the fraction flag. The 1 is there to reserve the byte;
  // bta_mse_end_of_msg replaces it with what the store reports.
  if (first && sess.gm_send_frac) {
    UINT8 v = 1;
    tOBX_TRIPLET t = {BTA_MA_APH_FRAC_DELVR, 1, &v};
    // This header was the last thing added and ends with its value, so the value is the packet's
    // last byte now. It has to be found before the body is started.
    if (OBX_AddAppParamHdr(sess.p_pkt, &t, 1)) sess.p_frac_delivery = pkt_last_byte(sess.p_pkt);
  }
  UINT16 room = 0;
  sess.p_body = OBX_AddBodyStart(sess.p_pkt, &room);
  sess.body_len = 0;
  sess.body_room = room;
  sess.gm_pkt_bytes = 0;
  sess.cout_active = TRUE;
  bta_mse_co_get_msg(sess.obx_handle, &sess.get_msg, first, room, sess.p_body, BTA_MSE_CI_GET_MSG_EVT,
                     bta_mse_cb.app_id);
}

// Without a running operation the Type header decides what starts. While a listing or a message is
// being sent, any further GET asks for its next packet, and its headers are not read. During other
// operations a GET is refused.
void bta_mse_ma_obx_get(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  BT_HDR* p = p_data->obx_evt.p_pkt;
  UINT8 rsp = 0;
  switch (sess.oper) {
    case BTA_MSE_OPER_NONE:
      if (!bta_mse_app_params_ok(p, FALSE)) {
        rsp = OBX_RSP_BAD_REQUEST;
      } else if (type_is(p, "x-obex/folder-listing")) {
        // No access question here, in contrast to the other two types: the folder listed is the
        // one an earlier set path was allowed to enter.
        bta_mse_ma_fl_read_app_params(sess, p);
        bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_GET_FOLDER_LIST);
        getfolderlist(i, s, TRUE);
      } else if (type_is(p, "x-bt/MAP-msg-listing")) {
        if (sess.p_ml_folder == nullptr) sess.p_ml_folder = static_cast<char*>(getbuf(bta_mse_name_size()));
        if (sess.p_ml_path == nullptr) sess.p_ml_path = static_cast<char*>(getbuf(bta_mse_path_size()));
        if (sess.p_ml_folder == nullptr || sess.p_ml_path == nullptr) {
          rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
        } else if (!read_name(p, sess.p_ml_folder, bta_mse_name_size()) || bad_folder_name(sess.p_ml_folder)) {
          rsp = OBX_RSP_BAD_REQUEST;
        } else if (sess.p_ml_folder[0] == 0) {
          // An empty Name header means the current folder. A missing one was already refused
          // above.
          snprintf(sess.p_ml_path, bta_mse_path_size(), "%s", sess.p_workdir);
        } else if (strlen(sess.p_workdir) + strlen(sess.p_ml_folder) + 1 > p_bta_fs_cfg->max_path_len) {
          rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
        } else {
          snprintf(sess.p_ml_path, bta_mse_path_size(), "%s%c%s", sess.p_workdir, p_bta_fs_cfg->path_separator,
                   sess.p_ml_folder);
        }
        APPL_TRACE_DEBUG("bta_mse_get_msglist_path status=%d pth=%s", rsp, sess.p_ml_path ? sess.p_ml_path : "");
        if (rsp == 0) {
          bta_mse_ma_ml_read_app_params(sess, p);
          bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_GET_MSG_LIST);
          bta_mse_req_app_access(i, s);
        }
      } else if (type_is(p, "x-bt/message")) {
        // Sixteen hex digits of a 64-bit handle and the closing NUL.
        if (sess.p_msg_handle == nullptr) sess.p_msg_handle = static_cast<char*>(getbuf(17));
        UINT8 cs;
        if (sess.p_msg_handle == nullptr) {
          rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
        } else if (!read_name(p, sess.p_msg_handle, 17)) {
          APPL_TRACE_DEBUG("Unable to decode or find Name Header for Message Handle");
          rsp = OBX_RSP_BAD_REQUEST;
        } else if (!read_u8(p, BTA_MA_APH_CHARSET, &cs)) {
          // A missing mandatory Charset is refused, never read.
          APPL_TRACE_DEBUG("Unable to decode or find charset in application parameter ");
          rsp = OBX_RSP_BAD_REQUEST;
        } else {
          sess.get_msg = tBTA_MSE_GET_MSG_PARAM{};
          bta_ma_convert_hex_str_to_64bit_handle(sess.p_msg_handle, sess.get_msg.handle);
          sess.get_msg.charset = cs;
          if (!read_u8(p, BTA_MA_APH_ATTACH, &sess.get_msg.attachment)) sess.get_msg.attachment = 0;
          // 2 stands for no request, since the parameter itself can only be 0 or 1. gm_send_frac
          // below uses this to leave the fraction header out.
          if (!read_u8(p, BTA_MA_APH_FRAC_REQ, &sess.get_msg.fraction_request)) sess.get_msg.fraction_request = 2;
          bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_GET_MSG);
          sess.gm_send_frac = sess.get_msg.fraction_request < 2;
          sess.gm_bytes_sent = 0;
          bta_mse_req_app_access(i, s);
        }
        // get_err frees only the listing's buffers, so the handle is freed here.
        if (rsp) freebuf(&sess.p_msg_handle);
      } else {
        rsp = OBX_RSP_BAD_REQUEST;
      }
      break;
    case BTA_MSE_OPER_GET_FOLDER_LIST:
      getfolderlist(i, s, FALSE);
      break;
    case BTA_MSE_OPER_GET_MSG_LIST:
      bta_mse_getmsglist(i, s, FALSE);
      break;
    case BTA_MSE_OPER_GET_MSG:
      bta_mse_getmsg(i, s, FALSE);
      break;
    default:
      rsp = OBX_RSP_BAD_REQUEST;
      break;
  }
  // rsp is still 0 when the operation has started, and then the response comes later from the
  // functions called above.
  if (rsp) get_err(i, s, rsp);
  // Last, because the name and the parameters were read out of this packet.
  free_pkt(p_data);
}

// ---------------------------------------------------------------- call-ins

void bta_mse_ma_ci_get_folder_entry(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  // Cleared before anything else, because the store is done with the buffers and the calls below
  // may set it again for the next entry.
  sess.cout_active = FALSE;
  // The abort arrived while the store was working. Its result is thrown away, and the clean-up
  // answers the abort.
  if (sess.aborting) {
    bta_mse_clean_getput(i, s, BTA_MA_STATUS_ABORTED);
    return;
  }
  // The operation ended while the store was busy. No peer is waiting for this result, so just the
  // packet is released.
  if (sess.oper != BTA_MSE_OPER_GET_FOLDER_LIST) {
    freebuf(&sess.p_pkt);
    return;
  }
  const tBTA_MA_STATUS st = p_data->ci_evt.status;
  if (st == BTA_MA_STATUS_OK) {
    add_list_entry(i, s);
  } else if (st == BTA_MA_STATUS_EOL) {
    bta_mse_end_of_list(i, s, OBX_RSP_OK);
  } else {
    if (st != BTA_MA_STATUS_FAIL) APPL_TRACE_ERROR("bta_mse_ma_ci_get_folder_entry Unknown status=%d ", st);
    bta_mse_end_of_list(i, s, OBX_RSP_NOT_FOUND);
  }
}

// Answers the first store call of a message listing. The order of the checks, first abort and then
// operation, is the same in all four call-ins here.
void bta_mse_ma_ci_get_ml_info(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  sess.cout_active = FALSE;
  if (sess.aborting) {
    bta_mse_clean_getput(i, s, BTA_MA_STATUS_ABORTED);
    return;
  }
  if (sess.oper != BTA_MSE_OPER_GET_MSG_LIST) {
    freebuf(&sess.p_pkt);
    return;
  }
  const tBTA_MA_STATUS st = p_data->ci_evt.status;
  if (st == BTA_MA_STATUS_OK) {
    add_msg_list_info(i, s);
  } else if (st == BTA_MA_STATUS_EOL) {
    // Comes before a body was started, a case bta_mse_end_of_msg_list recognises by p_body being
    // null.
    bta_mse_end_of_msg_list(i, s, OBX_RSP_OK);
  } else {
    if (st != BTA_MA_STATUS_FAIL) APPL_TRACE_ERROR("bta_mse_ma_ci_get_ml_info Unknown status=%d ", st);
    bta_mse_end_of_msg_list(i, s, OBX_RSP_NOT_FOUND);
  }
}

// Runs once for each entry. It and bta_mse_add_msg_list_entry call for one another until the
// packet is full or the store has no more.
void bta_mse_ma_ci_get_ml_entry(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  sess.cout_active = FALSE;
  if (sess.aborting) {
    bta_mse_clean_getput(i, s, BTA_MA_STATUS_ABORTED);
    return;
  }
  if (sess.oper != BTA_MSE_OPER_GET_MSG_LIST) {
    freebuf(&sess.p_pkt);
    return;
  }
  const tBTA_MA_STATUS st = p_data->ci_evt.status;
  if (st == BTA_MA_STATUS_OK) {
    bta_mse_add_msg_list_entry(i, s);
  } else if (st == BTA_MA_STATUS_EOL) {
    bta_mse_end_of_msg_list(i, s, OBX_RSP_OK);
  } else {
    if (st != BTA_MA_STATUS_FAIL) APPL_TRACE_ERROR("bta_mse_ma_ci_get_ml_entry Unknown status=%d ", st);
    bta_mse_end_of_msg_list(i, s, OBX_RSP_NOT_FOUND);
  }
}

// Takes over what the store put into the packet and sends it. A failed read ends the operation
// with NOT_FOUND, also in the middle of a message.
void bta_mse_ma_ci_get_msg(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  sess.cout_active = FALSE;
  if (sess.aborting) {
    bta_mse_clean_getput(i, s, BTA_MA_STATUS_ABORTED);
    return;
  }
  const tBTA_MSE_CI_GET_MSG& c = p_data->ci_get_msg;
  if (sess.oper != BTA_MSE_OPER_GET_MSG || c.status != BTA_MA_STATUS_OK) {
    if (sess.oper == BTA_MSE_OPER_GET_MSG)
      bta_mse_end_of_msg(i, s, OBX_RSP_NOT_FOUND);
    else
      freebuf(&sess.p_pkt);
    return;
  }
  // The store cannot claim more than the room it was given.
  const UINT16 filled = c.filled_buff_size <= sess.body_room ? c.filled_buff_size : sess.body_room;
  sess.gm_frac_deliver = c.frac_deliver_status;
  // The packet's own size and the running total are kept apart: the first becomes the length of
  // this body, the second is reported to the application.
  sess.gm_pkt_bytes = filled;
  sess.gm_bytes_sent += filled;
  // A multi_pkt_status other than 0 marks the last packet. With 0 the peer gets CONTINUE and has
  // to send another GET.
  bta_mse_end_of_msg(i, s, c.multi_pkt_status != 0 ? OBX_RSP_OK : OBX_RSP_CONTINUE);
}
