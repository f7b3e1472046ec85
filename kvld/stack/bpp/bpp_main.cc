// The printing engine's calls, its start-up and the two stack-task entry
// points that hand messages to the per-channel state machines.
#include <cstring>
#include <new>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/log/layer_trace_setters.h"
#include "platform/util/byte_stream.h"
#include "stack/bpp/bpp_int.h"
#include "stack/goep/goep_api.h"

// Turns each call of the printing engine into a message and, on the other side, routes that
// message to the state machine it is meant for. The calls pack their arguments behind a header, or
// build a SOAP object whose pointer travels in the message, so the control blocks are changed only
// when the stack task handles it. The two entry points take printer-side and sender-side messages;
// each works out the channel and handle, takes over a SOAP object if there is one, then picks a
// control block. BPP_Init must have run first, as it creates the blocks both entry points look in.
#define BPP_TRACE(sev, min, ...)                                                                   \
  do {                                                                                            \
    if (bpp_trace() > (min)) LogMsg(TRACE_WORD(BPP_TRACE_LAYER, 0, (sev)), __VA_ARGS__);          \
  } while (0)

namespace {
// A trace passes only when this level is above the minimum named at the call. At 2 the error trace
// (minimum 0) is written, while the event traces (3) and debug traces (4) stay silent; 5 lets them
// through.
UINT8 bpp_trace_level = 2;

// A message: BT_HDR (event, channel in the offset word, handle in the
// layer-specific word), then the body copied behind it.
template <typename T>
bool bpp_post(UINT16 event, UINT8 channel, UINT8 handle, const T* p_body) {
  // The body crosses as raw bytes and no destructor runs on the far side, so a type that owns
  // memory must not be posted by value.
  static_assert(std::is_trivially_copyable_v<T>);
  const UINT16 size = UINT16(sizeof(BT_HDR) + (p_body ? sizeof(T) : 0));
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(size));
  // With no buffer nothing is sent, and the caller still owns whatever the body points to.
  if (!p) return false;
  *p = BT_HDR{event, UINT16(p_body ? sizeof(T) : 0), channel, handle};
  if (p_body) std::memcpy(p + 1, p_body, sizeof(T));
  // The buffer belongs to the receiver from here on, so p must not be touched after this call.
  GOEP_SendMsg(p);
  return true;
}
// The UINT8 only names a type for the template; with a null body the message is a bare header of
// length 0.
bool bpp_post0(UINT16 event, UINT8 channel, UINT8 handle) { return bpp_post<UINT8>(event, channel, handle, nullptr); }

// A SOAP message object crosses to the stack task as its only pointer.
bool bpp_post_soap(UINT16 event, UINT8 channel, UINT8 handle, tBPP_SOAP_MSG* p_soap) {
  // Takes ownership of p_soap whatever the result: the stack task gets it on success, and it is
  // deleted here on failure. Callers must not use or free it afterwards.
  if (!p_soap) return false;
  // The address of the pointer is passed, so the bytes copied are the pointer itself and not the
  // object.
  if (!bpp_post(event, channel, handle, &p_soap)) {
    delete p_soap;
    return false;
  }
  return true;
}

// Cuts the text to cap - 1 characters and ends it with a NUL; "printer.txt" with a cap of 8
// becomes "printer". cap must be at least 1. *p_has keeps a null text apart from an empty one,
// which look the same in dst.
void copy_text(char* dst, size_t cap, const char* src, BOOLEAN* p_has) {
  *p_has = src != nullptr;
  if (!src) return;
  std::strncpy(dst, src, cap - 1);
  // strncpy writes no NUL when the text fills the room it is given.
  dst[cap - 1] = 0;
}

// Builds the SOAP requests that need only a job id and a mask. Returns 0 once posted, or 4 when
// either the object or the message buffer could not be had.
UINT8 soap_req(UINT8 channel, tBPP_SOAP_OP op, UINT32 job_id, UINT32 mask) {
  auto* m = new (std::nothrow) tBPP_SOAP_MSG;
  if (!m) return 4;
  m->op = op;
  m->job_id = job_id;
  m->mask = mask;
  return bpp_post_soap(BPP_CL_API_GET_EVT, channel, BPP_ENGINE_HANDLE, m) ? 0 : 4;
}

// The printer's counterpart of soap_req. It reports nothing back, so when memory runs out the
// response is dropped without the caller knowing.
void soap_rsp(UINT8 handle, UINT8 channel, tBPP_SOAP_OP op, UINT32 job_id, UINT16 op_status,
              const tBPP_ATTR_LIST* p_list, const char* p_margins) {
  auto* m = new (std::nothrow) tBPP_SOAP_MSG;
  if (!m) return;
  m->op = op;
  m->job_id = job_id;
  m->op_status = op_status;
  if (p_margins) m->margins = p_margins;
  // A deep copy, so the caller's attribute list may go away as soon as the call returns; a null
  // list leaves the object's own list as it was.
  m->copy_list(p_list);
  bpp_post_soap(BPP_SR_API_GET_RSP_EVT, channel, handle, m);
}

// The SOAP message object a message carries (taken out of it).
tBPP_SOAP_MSG* take_soap(BT_HDR* p_msg) {
  tBPP_SOAP_MSG* p = nullptr;
  std::memcpy(&p, p_msg + 1, sizeof p);
  // Clearing the pointer in the message leaves the returned one as the sole reference, so a second
  // take yields null instead of the same object.
  std::memset(p_msg + 1, 0, sizeof p);
  return p;
}

// A file-system answer: handle in bits 3-5, channel in bits 6-7, kind in
// bits 0-2; the answer's fields in GOEP's layout.
bool decode_ci(BT_HDR* p_msg, UINT16 prefix, UINT8* p_handle, UINT8* p_chnl) {
  // Reverses bpp_ci_event_id. Event bits 0x51 give handle 2, channel 1 and kind 1, and with the
  // prefix 0x6100 the event becomes 0x6101.
  UINT16 e = p_msg->event;
  *p_handle = UINT8((e >> 3) & 7);
  *p_chnl = UINT8((e >> 6) & 3);
  UINT16 kind = e & 7;
  // The fields are read into a local record first because the engine's own layout is then written
  // over the same bytes.
  kvl::ByteReader r(reinterpret_cast<const UINT8*>(p_msg + 1), 12);
  tBPP_CI_MSG ci{};
  ci.fd = INT32(r.u32le());
  ci.status = r.u16le();
  if (kind == 1) {
    // Kind 1 has two filler bytes before its 32-bit size. Kind 2 has a 16-bit size right after the
    // status, and for kind 3 the size stays 0.
    r.u16le();
    ci.size = r.u32le();
  } else if (kind == 2) {
    ci.size = r.u16le();
  }
  p_msg->event = UINT16(prefix | kind);
  p_msg->offset = *p_chnl;
  p_msg->layer_specific = *p_handle;
  p_msg->len = sizeof ci;
  std::memcpy(p_msg + 1, &ci, sizeof ci);
  BPP_TRACE(TRACE_TYPE_EVENT, 3, "bpp_proc_ci_event handle: %d, chnl: %d, event: 0x%x", *p_handle, *p_chnl,
            p_msg->event);
  // Any other kind makes the caller drop the message, although its header has been rewritten by
  // then.
  return kind >= 1 && kind <= 3;
}

}  // namespace

// Both blocks are made by BPP_Init. This one holds the per-connection arrays job, sts and ref,
// indexed by handle - 1; the sender's blocks are in bpp_snd_cb.
tBPP_CB* bpp_cb = nullptr;
tBPP_SND_CB* bpp_snd_cb = nullptr;

// Copies the list with its texts and media records and points the entries at those copies. It
// expects a fresh object, since the media pass below counts from the first record.
void tBPP_SOAP_MSG::copy_list(const tBPP_ATTR_LIST* p_list) {
  if (!p_list) return;
  const tBPP_ATTR* src = p_list->p_attrs ? p_list->p_attrs : p_list->p_usr_attrs;
  if (!src) return;
  attrs.assign(src, src + p_list->num_attrs);
  // Without room for all texts up front, a growing vector would move its strings, and the pointers
  // already taken from short ones would dangle.
  strings.reserve(attrs.size());
  for (tBPP_ATTR& a : attrs) {
    if (a.type == BPP_ATTR_STR && a.value.str) {
      // a.len bounds the read, so the text need not end in a NUL; the length is then set to what
      // was really copied.
      strings.emplace_back(a.value.str, strnlen(a.value.str, a.len));
      a.value.str = strings.back().c_str();
      a.len = UINT16(strings.back().size());
    } else if (a.type == BPP_ATTR_MEDIA_LOADED && a.value.med) {
      media.emplace_back(a.value.med, a.value.med + a.len);
    }
  }
  // Media pointers are set in a second pass, once the container has stopped growing. The test is
  // the same as in the first pass, so the m-th match belongs to the m-th copy.
  size_t m = 0;
  for (tBPP_ATTR& a : attrs)
    if (a.type == BPP_ATTR_MEDIA_LOADED && a.value.med) a.value.med = media[m++].data();
}

UINT8 bpp_trace() { return bpp_trace_level; }

// Writing through a volatile pointer keeps the compiler from dropping the stores, as it may do
// with a plain memset on an object that is not read again.
void bpp_wipe(void* p, size_t n) {
  volatile UINT8* v = static_cast<volatile UINT8*>(p);
  while (n--) *v++ = 0;
}
UINT8 bpp_get_trace_level() { return bpp_trace_level; }

// May be called again to start afresh: deleting null does nothing on the first call, and later
// calls throw away the old blocks. Pointers into them, such as the one from bpp_snd_attr_store,
// are then invalid.
void BPP_Init() {
  delete bpp_cb;
  delete bpp_snd_cb;
  bpp_cb = new tBPP_CB;
  bpp_snd_cb = new tBPP_SND_CB;
  bpp_trace_level = 2;
}

UINT8 BPP_SetTraceLevel(UINT8 level) {
  // The query value changes nothing and just reads the level back.
  if (level != BT_TRACE_LEVEL_QUERY) bpp_trace_level = level;
  return bpp_trace_level;
}

// Handle 2 on channel 1 gives 16 + 64 = 0x50, with bits 0-2 left free for the kind of answer. The
// handle must stay below 8, or it runs into the channel bits.
UINT16 bpp_ci_event_id(UINT8 handle, UINT8 channel) { return UINT16((handle << 3) | (channel << 6)); }

// Null before BPP_Init. The store is part of the sender block and is not the caller's to free.
tBPP_ATTR_STORE* bpp_snd_attr_store() { return bpp_snd_cb ? &bpp_snd_cb->store : nullptr; }

// ---- sender role ----

void BPP_StartSender(const tBPP_SND_START* p_start) {
  if (!p_start) return;
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "msg_size: %d", 40);
  bpp_post(BPP_CL_API_START_EVT, BPP_JOB_CHNL, BPP_ENGINE_HANDLE, p_start);
}
void BPP_StopSender() { bpp_post0(BPP_CL_API_STOP_EVT, BPP_JOB_CHNL, BPP_ENGINE_HANDLE); }
// The status channel opens and closes apart from the job channel, and its start needs no
// parameters.
void BPP_ConnStatusService() { bpp_post0(BPP_CL_API_START_EVT, BPP_STS_CHNL, BPP_ENGINE_HANDLE); }
void BPP_DisconnStatusService() { bpp_post0(BPP_CL_API_STOP_EVT, BPP_STS_CHNL, BPP_ENGINE_HANDLE); }

// The texts are copied into the message: nothing of the caller's memory
// is read once the call has returned.
UINT8 BPP_AuthRsp(const tBPP_AUTH_RSP* p_rsp) {
  tBPP_AUTH_MSG m{};
  if (p_rsp && p_rsp->p_password && p_rsp->password_len) {
    // Lengths travel beside the texts, so no NUL is needed; a null or empty text leaves its length
    // at 0.
    m.password_len = std::min<UINT8>(p_rsp->password_len, OBX_MAX_AUTH_KEY_SIZE);
    std::memcpy(m.password, p_rsp->p_password, m.password_len);
  }
  if (p_rsp && p_rsp->p_userid && p_rsp->userid_len) {
    m.userid_len = std::min<UINT8>(p_rsp->userid_len, 30);
    std::memcpy(m.userid, p_rsp->p_userid, m.userid_len);
  }
  bool ok = bpp_post(BPP_CL_API_AUTHRSP_EVT, BPP_JOB_CHNL, BPP_ENGINE_HANDLE, &m);
  // The local copy is cleared whether or not the post worked.
  bpp_wipe(&m, sizeof m);
  return ok ? 0 : 4;
}

UINT8 BPP_SendDoc(UINT32 job_id, const char* p_file_name, const char* p_mime_type, UINT8 ref_obj) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_SendDoc(): p_mime_type [%s], p_file_name [%s]", p_mime_type ? p_mime_type : "",
            p_file_name ? p_file_name : "");
  tBPP_PUT_MSG m{};
  m.job_id = job_id;
  m.ref_obj = ref_obj;
  copy_text(m.name, sizeof m.name, p_file_name, &m.has_name);
  copy_text(m.mime, sizeof m.mime, p_mime_type, &m.has_mime);
  return bpp_post(BPP_CL_API_PUT_EVT, BPP_JOB_CHNL, BPP_ENGINE_HANDLE, &m) ? 0 : 4;
}

UINT8 BPP_CreateJob(const tBPP_JOB_ATTRS* p_attrs, BOOLEAN precise) {
  auto* m = new (std::nothrow) tBPP_SOAP_MSG;
  // Running out of memory is reported as 7 here, where the other requests return 4.
  if (!m) return 7;
  m->op = precise ? BPP_CREATE_PRECISE_JOB : BPP_CREATE_JOB;
  if (p_attrs) {
    std::vector<std::string> store;
    std::vector<tBPP_ATTR> list = bpp_build_soap_req(*p_attrs, &store);
    tBPP_ATTR_LIST l{list.data(), nullptr, list.data(), UINT8(list.size())};
    // The entries point into store and list, which end with this block, so the copy has to be made
    // before the closing brace.
    m->copy_list(&l);
  }
  return bpp_post_soap(BPP_CL_API_GET_EVT, BPP_JOB_CHNL, BPP_ENGINE_HANDLE, m) ? 0 : 7;
}

UINT8 BPP_GetPrAttrs(UINT32 attr_mask, UINT8 channel) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_GetPrAttrs() attr_mask: %08x", attr_mask);
  return soap_req(channel, BPP_GET_PR_ATTRS, 0, attr_mask);
}
UINT8 BPP_GetJobAttrs(UINT32 attr_mask, UINT32 job_id, UINT8 channel) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_GetJobAttrs() attr_mask: [%08x]", attr_mask);
  return soap_req(channel, BPP_GET_JOB_ATTRS, job_id, attr_mask);
}
UINT8 BPP_GetEvent(UINT32 job_id) { return soap_req(BPP_STS_CHNL, BPP_GET_EVENT, job_id, 0); }
UINT8 BPP_AbortDoc(UINT32 job_id, UINT8 channel) {
  // Job id 0 means there is no job to name: the running operation is aborted on the job channel,
  // whatever channel was passed. Any other id sends a CancelJob request on the given channel.
  if (!job_id) return bpp_post0(BPP_CL_API_ABORT_EVT, BPP_JOB_CHNL, BPP_ENGINE_HANDLE) ? 0 : 4;
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_AbortDoc(): job_id [%d]", int(job_id));
  return soap_req(channel, BPP_CANCEL_JOB, job_id, 0);
}
UINT8 BPP_GetMargin(const char* p_media_size, UINT32 media_type) {
  auto* m = new (std::nothrow) tBPP_SOAP_MSG;
  if (!m) return 4;
  m->op = BPP_GET_MARGINS;
  // GetMargins has no attribute mask, so the media type travels in that field.
  m->mask = media_type;
  m->has_media_size = p_media_size != nullptr;
  if (p_media_size) m->media_size = p_media_size;
  return bpp_post_soap(BPP_CL_API_GET_EVT, BPP_JOB_CHNL, BPP_ENGINE_HANDLE, m) ? 0 : 4;
}
UINT8 BPP_FreePrAttrMem(UINT32 free_flag, UINT8 channel) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_FreePrAttrMem()");
  return bpp_post(BPP_CL_API_FREE_MEM_EVT, channel, BPP_ENGINE_HANDLE, &free_flag) ? 0 : 4;
}

// ---- printer role ----

void BPP_StartPrinter(const tBPP_PR_START* p_start) {
  if (!p_start) return;
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "msg_size: %d", 32);
  tBPP_PR_REQ_MSG m{0, *p_start};
  bpp_post(BPP_SR_API_START_EVT, BPP_JOB_CHNL, BPP_ENGINE_HANDLE, &m);
}
// Stop shares the start event; the request value, 0 for start and 1 for stop, tells them apart in
// bpp_pr_proc_event.
void BPP_StopPrinter() {
  tBPP_PR_REQ_MSG m{1, {}};
  bpp_post(BPP_SR_API_START_EVT, BPP_JOB_CHNL, BPP_ENGINE_HANDLE, &m);
}
void BPP_PrClose(UINT8 handle) { bpp_post0(BPP_SR_API_STOP_EVT, BPP_JOB_CHNL, handle); }
// Neither text is ever written to the log; the message is wiped by the
// stack task once the answer is passed on.
void BPP_Password(UINT8 handle, const char* p_password, const char* p_userid) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_Password(): password [%s], userid [%s]", "****", "****");
  tBPP_PSWD_MSG m{};
  if (p_password) {
    // strnlen stops at the limit, so a longer text is cut and one without a NUL is not read past
    // it.
    m.password_len = UINT8(strnlen(p_password, BPP_MAX_PSWD_LEN));
    std::memcpy(m.password, p_password, m.password_len);
  }
  if (p_userid) {
    m.userid_len = UINT8(strnlen(p_userid, BPP_MAX_USERID_LEN));
    std::memcpy(m.userid, p_userid, m.userid_len);
  }
  bpp_post(BPP_SR_API_PSWD_EVT, BPP_JOB_CHNL, handle, &m);
  bpp_wipe(&m, sizeof m);
}

void BPP_NameRsp(UINT8 handle, const char* p_name, UINT8 obx_rsp) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_NameRsp(): name [%s], obx_rsp [x%x]", p_name ? p_name : "", obx_rsp);
  tBPP_NAME_RSP_MSG m{};
  m.obx_rsp = obx_rsp;
  copy_text(m.name, sizeof m.name, p_name, &m.has_name);
  bpp_post(BPP_SR_API_PUT_RSP_EVT, BPP_JOB_CHNL, handle, &m);
}
void BPP_CreateJobRsp(UINT8 handle, UINT32 job_id, UINT16 op_status) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_CreateJobRsp(): job_id [%d], op_stat [%d]", int(job_id), op_status);
  soap_rsp(handle, BPP_JOB_CHNL, BPP_CREATE_JOB, job_id, op_status, nullptr, nullptr);
}
void BPP_CreatePreciseJobRsp(UINT8 handle, UINT32 job_id, UINT16 op_status) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_CreatePreciseJobRsp(): job_id [%d], op_stat [%d]", int(job_id), op_status);
  soap_rsp(handle, BPP_JOB_CHNL, BPP_CREATE_PRECISE_JOB, job_id, op_status, nullptr, nullptr);
}
void BPP_CancelJobRsp(UINT8 handle, UINT8 channel, UINT32 job_id, UINT16 op_status) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_CancelJobRsp(): job_id [%d], op_stat [%d]", int(job_id), op_status);
  soap_rsp(handle, channel, BPP_CANCEL_JOB, job_id, op_status, nullptr, nullptr);
}
void BPP_GetMarginsRsp(UINT8 handle, const char* p_margins, UINT16 op_status) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_GetMarginsRsp(): margins [%s], op_stat [%d]", p_margins ? p_margins : "",
            op_status);
  // A null text becomes an empty one, because soap_rsp takes null to mean that no margins were
  // given.
  soap_rsp(handle, BPP_JOB_CHNL, BPP_GET_MARGINS, 0, op_status, nullptr, p_margins ? p_margins : "");
}
void BPP_GetPrAttrsRsp(UINT8 handle, UINT8 channel, const tBPP_ATTR_LIST* p_list, UINT16 op_status) {
  soap_rsp(handle, channel, BPP_GET_PR_ATTRS, 0, op_status, p_list, nullptr);
}
void BPP_GetJobAttrsRsp(UINT8 handle, UINT8 channel, UINT32 job_id, const tBPP_ATTR_LIST* p_list, UINT16 op_status) {
  soap_rsp(handle, channel, BPP_GET_JOB_ATTRS, job_id, op_status, p_list, nullptr);
}
void BPP_GetEventRsp(UINT8 handle, const tBPP_ATTR_LIST* p_list, UINT16 op_status) {
  soap_rsp(handle, BPP_STS_CHNL, BPP_GET_EVENT, 0, op_status, p_list, nullptr);
}

void BPP_ConRefObjService(UINT8 handle) {
  UINT8 service = 2;
  bpp_post(BPP_CL_API_START_EVT, BPP_OBJ_CHNL, handle, &service);
}
void BPP_DisconRefObjService(UINT8 handle) { bpp_post0(BPP_CL_API_STOP_EVT, BPP_OBJ_CHNL, handle); }
void BPP_GetRefObj(UINT8 handle, const char* p_file, const char* p_obj_id, UINT32 offset, UINT32 count,
                   UINT8 size_flag) {
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "BPP_GetRefObj(): p_obj_id [%s], offset [%d], count [%d], size [%d]",
            p_obj_id ? p_obj_id : "", int(offset), int(count), size_flag);
  // Both texts are needed to name an object; without either, no message is posted.
  if (!p_file || !p_obj_id) return;
  tBPP_REF_GET_MSG m{};
  BOOLEAN has = FALSE;
  copy_text(m.file, sizeof m.file, p_file, &has);
  copy_text(m.obj_id, sizeof m.obj_id, p_obj_id, &has);
  m.offset = offset;
  m.count = count;
  m.size_flag = size_flag;
  bpp_post(BPP_CL_API_GET_EVT, BPP_OBJ_CHNL, handle, &m);
}
void BPP_Abort(UINT8 handle) { bpp_post0(BPP_CL_API_ABORT_EVT, BPP_OBJ_CHNL, handle); }
void BPP_GetRefObjRsp(const char* p_file) {
  tBPP_NAME_RSP_MSG m{};
  copy_text(m.name, sizeof m.name, p_file, &m.has_name);
  // On the object channel the sender has a single server block, so the handle plays no part in the
  // routing.
  bpp_post(BPP_SR_API_GET_RSP_EVT, BPP_OBJ_CHNL, 1, &m);
}

UINT32 bpp_ref_obj_window(UINT32 size, UINT32 offset, UINT32 count) {
  if (offset >= size) return 0;
  // Working with what is left avoids adding offset and count, which could wrap. Size 5000, offset
  // 4000 and count 2000 leave 1000, so 1000 is returned.
  const UINT32 left = size - offset;
  return count == 0 || count > left ? left : count;
}

// Accepts a bare file name: "a.b.c" passes, while an empty name, a leading dot, either slash or
// ".." anywhere is refused.
bool bpp_plain_name(const char* p_name) {
  return p_name && p_name[0] && p_name[0] != '.' && !std::strchr(p_name, '/') && !std::strchr(p_name, '\\') &&
         !std::strstr(p_name, "..");
}

// ---- entry points ----

void bpp_pr_proc_event(BT_HDR* p_msg) {
  if (!bpp_cb) return;
  UINT8 chnl = UINT8(p_msg->offset & 0xFF), handle = UINT8(p_msg->layer_specific & 0xFF);
  BPP_TRACE(TRACE_TYPE_EVENT, 3, "bpp_pr_proc_event handle: %d, chnl: %d, event: 0x%x", handle, chnl, p_msg->event);
  // Event numbers above the engine's own are file-system answers. Decoding replaces handle,
  // channel and event, so the event is read only after it.
  if (p_msg->event > BPP_SR_API_PUT_RSP_EVT + 1 && !decode_ci(p_msg, 0x6100, &handle, &chnl)) return;
  const UINT16 event = p_msg->event;
  if (chnl == 0 || chnl > BPP_OBJ_CHNL) {
    BPP_TRACE(TRACE_TYPE_ERROR, 0, "invalid channel");
    if (event == BPP_SR_API_GET_RSP_EVT) delete take_soap(p_msg);
    return;
  }
  if (chnl == BPP_OBJ_CHNL) {  // the sender's referenced-objects server
    // Two calls share this event: BPP_GetRefObjRsp posts a whole record and the SOAP responses
    // post one pointer. The length tells them apart, so that record must never be the size of a
    // pointer.
    if (event == BPP_SR_API_GET_RSP_EVT && p_msg->len != sizeof(tBPP_NAME_RSP_MSG)) {
      delete take_soap(p_msg);  // a SOAP response names no object channel
      return;
    }
    if (event == BPP_SR_API_START_EVT) {
      tBPP_REF_START_MSG m{};
      std::memcpy(&m, p_msg + 1, std::min<size_t>(sizeof m, p_msg->len));
      bpp_ref_srv_start(m);
    } else if (bpp_snd_cb) {
      bpp_sr_sm_execute(&bpp_snd_cb->obj, event, p_msg);
    }
    return;
  }
  std::unique_ptr<tBPP_SOAP_MSG> soap;
  // Held by a unique_ptr from here, so each early return below frees the response.
  if (event == BPP_SR_API_GET_RSP_EVT) soap.reset(take_soap(p_msg));
  // Start and stop concern the whole printer role, so they are handled before the handle is used
  // as an index.
  if (handle == BPP_ENGINE_HANDLE) {
    tBPP_PR_REQ_MSG m{};
    std::memcpy(&m, p_msg + 1, std::min<size_t>(sizeof m, p_msg->len));
    BPP_TRACE(TRACE_TYPE_EVENT, 3, "req: %d", m.request);
    if (event != BPP_SR_API_START_EVT) return;
    if (m.request == 0) bpp_pr_start(&m.start);
    if (m.request == 1) bpp_pr_stop();
    return;
  }
  if (handle < 1 || handle > bpp_cb->num_jobs) {
    BPP_TRACE(TRACE_TYPE_EVENT, 3, "illegal BPP handle: %d", handle);
    return;
  }
  // BPP_Password names the job channel for every challenge, so the waiting block is looked up by
  // handle instead of being taken from the channel.
  tBPP_SR_CB* p_cb = event == BPP_SR_API_PSWD_EVT ? bpp_sr_pswd_cblk(handle)
                     : chnl == BPP_JOB_CHNL       ? &bpp_cb->job[handle - 1]
                                                  : &bpp_cb->sts[handle - 1];
  if (soap) {
    // The block holds one response at a time; a second one is freed here and the state machine
    // does not run for it.
    if (p_cb->rsp) return;  // a response is still being sent
    p_cb->rsp = std::move(soap);
  }
  bpp_sr_sm_execute(p_cb, event, p_msg);
  // A password answer is wiped whether or not a connection waited for it.
  if (event == BPP_SR_API_PSWD_EVT) bpp_wipe(p_msg + 1, p_msg->len);
}

void bpp_snd_proc_event(BT_HDR* p_msg) {
  if (!bpp_snd_cb) return;
  UINT8 chnl = UINT8(p_msg->offset & 0xFF), handle = UINT8(p_msg->layer_specific & 0xFF);
  if (p_msg->event > BPP_CL_API_FREE_MEM_EVT + 1 && !decode_ci(p_msg, 0x6200, &handle, &chnl)) return;
  const UINT16 event = p_msg->event;
  if (chnl == BPP_OBJ_CHNL) {  // a job channel's referenced-objects client
    if (event == BPP_CL_API_GET_EVT && p_msg->len != sizeof(tBPP_REF_GET_MSG)) {
      delete take_soap(p_msg);  // a SOAP request names no object channel
      return;
    }
    // The printer's block is used in the sender's entry point because fetching a referenced object
    // makes a printer job the client.
    if (handle >= 1 && handle <= BPP_MAX_JOBS && bpp_cb) bpp_cl_sm_execute(&bpp_cb->ref[handle - 1], event, p_msg);
    return;
  }
  std::unique_ptr<tBPP_SOAP_MSG> soap;
  if (event == BPP_CL_API_GET_EVT) soap.reset(take_soap(p_msg));
  // Any other channel gives null; a request already taken from the message is freed by the return.
  tBPP_CL_CB* p_cb = chnl == BPP_JOB_CHNL ? &bpp_snd_cb->job : chnl == BPP_STS_CHNL ? &bpp_snd_cb->sts : nullptr;
  if (!p_cb) return;
  // A start has its own functions and does not go through the state machine.
  if (event == BPP_CL_API_START_EVT) {
    if (chnl == BPP_JOB_CHNL) bpp_job_clt_start(p_cb, p_msg);
    else bpp_sts_clt_start(p_cb);
    return;
  }
  if (soap) {
    // The job's GetEvent stream is open: it already asks for the next
    // message after each one, so asking again changes nothing.
    if (soap->op == BPP_GET_EVENT && p_cb->req && p_cb->req->op == BPP_GET_EVENT && p_cb->req->job_id == soap->job_id) {
      BPP_TRACE(TRACE_TYPE_DEBUG, 4, "GetEvent for job %u: its stream is open", unsigned(soap->job_id));
      return;
    }
    if (p_cb->state != 3 || p_cb->req) {  // not connected, or a SOAP exchange in progress
      // The application gets 2 when an exchange is in progress and 1 when the channel is not
      // connected. The value is a local, so the callback must read it before returning.
      UINT8 sts = p_cb->req ? 2 : 1;
      if (bpp_snd_cb->co.p_cback) bpp_snd_cb->co.p_cback(BPP_ENGINE_HANDLE, chnl, BPP_SND_OP_FAIL_EVT, &sts);
      return;
    }
    // The state machine finds the request in the block, since the pointer in the message has been
    // cleared.
    p_cb->req = std::move(soap);
  }
  bpp_cl_sm_execute(p_cb, event, p_msg);
}

void bpp_int_trace_soap(const char* p_text, UINT16 len) {
  // Leaves before the text is split when the debug level would drop the lines anyway.
  if (bpp_trace() <= 4 || !p_text) return;
  BPP_TRACE(TRACE_TYPE_DEBUG, 4, "bpp_int_trace_soap x%x, %d, x%x", 0u, len, unsigned(len));
  const char* end = p_text + len;
  const char* line = p_text;
  // The loop runs one step past the text so that a last line without a line end is written too.
  for (const char* p = p_text; p <= end; p++) {
    if (p == end || *p == '\r' || *p == '\n') {
      // Empty lines are kept for bare newlines but not for CR LF: "a\n\nb" logs three lines,
      // "a\r\n\r\nb" logs two.
      if (p > line || (p < end && *p == '\n' && (p == p_text || p[-1] != '\r'))) {
        std::string l(line, size_t(p - line));
        BPP_TRACE(TRACE_TYPE_DEBUG, 4, "%s", l.c_str());
      }
      if (p < end && *p == '\r' && p + 1 < end && p[1] == '\n') p++;
      line = p + 1;
    }
  }
}
