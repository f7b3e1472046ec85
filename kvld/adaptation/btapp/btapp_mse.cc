// The message access server glue: instances for the messaging
// application, the sessions MAP clients open, the module's events, and
// the client's answers turned into the module's call-ins. Every access
// request, notification registration and inbox update is asked of the
// client. Message subjects, names and addresses are never logged.
#include "adaptation/btapp/btapp_mse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/sys/bta_sys.h"
#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/stack_call_record.h"

#define TAG "KVL-BTAPP_MSE:"
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, TAG, __VA_ARGS__)

tBTAPP_MSE_CB btapp_mse_cb;

std::mutex& btapp_mse_lock() {
  static std::mutex m;
  return m;
}

namespace {

// Client message sizes.
constexpr uint16_t kStartReqLen = 563;
constexpr uint16_t kStopReqLen = 4;
constexpr uint16_t kFolderEntryRspLen = 544;
constexpr uint16_t kListInfoRspLen = 25;
constexpr uint16_t kListEntryRspLen = 1589;
constexpr uint16_t kGetMsgRspMin = 13;
constexpr uint16_t kPushMsgRspLen = 13;
constexpr uint16_t kSetStatusRspLen = 6;
constexpr uint16_t kNotifRegRspLen = 5;
constexpr uint16_t kSendNotifReqLen = 1038;
constexpr uint16_t kAccessRspLen = 6;
// Event sizes.
constexpr uint16_t kStartedEvtLen = 57;
constexpr uint16_t kOpenEvtLen = 256;
constexpr uint16_t kAccessEvtLen = 564;
constexpr size_t kAccessDevNameLen = 32;

// A zero-terminated text of at most n bytes at p, cut to fit out.
std::string text_at(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

void copy_text(char* out, size_t room, const std::string& s) {
  const size_t n = s.size() < room ? s.size() : room - 1;
  std::memcpy(out, s.data(), n);
  out[n] = 0;
}

// A device path with no "." or ".." component.
bool plain_path(const std::string& p) {
  if (p.empty() || p[0] != '/') return false;
  size_t at = 1;
  while (at <= p.size()) {
    size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    const std::string part = p.substr(at, end - at);
    if (part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

// The real path of a device path, "" when it does not resolve.
std::string real_of(const std::string& dev) {
  char out[PATH_MAX];
  if (realpath(kvl_dev_path(dev).c_str(), out) == nullptr) return "";
  return out;
}

bool inside(const std::string& real, const std::string& root) {
  if (real.empty() || root.empty()) return false;
  if (root == "/") return true;
  return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                          real[root.size()] == '/');
}

tBTAPP_MSE_INSTANCE* instance_by_id(UINT8 id) {
  for (tBTAPP_MSE_INSTANCE& i : btapp_mse_cb.instances)
    if (i.instance_id == id) return &i;
  return nullptr;
}

// Opens the client's bMessage file for reading when it resolves inside
// the session's instance root or the message folder; -1 otherwise.
int open_client_file(const tBTAPP_MSE_SESSION& s, const std::string& dev) {
  if (!plain_path(dev)) {
    LOGE("%s refused a path with a dot component", "btapp_mse_get_msg");
    return -1;
  }
  const std::string real = real_of(dev);
  const tBTAPP_MSE_INSTANCE* inst = instance_by_id(s.instance_id);
  const bool ok = inside(real, real_of(BTAPP_MSE_MSG_DIR)) || (inst && inst->root[0] && inside(real, real_of(inst->root)));
  if (!ok) {
    LOGE("%s refused a path outside the message folders", "btapp_mse_get_msg");
    return -1;
  }
  const int fd = open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

void send_started(UINT8 status, const tBTAPP_MSE_INSTANCE* inst) {
  uint8_t b[kStartedEvtLen] = {};
  if (status == 0 && inst) {
    std::memcpy(b, inst->name, strnlen(inst->name, BTAPP_MSE_NAME_LEN));
    b[50] = btapp_bta_msetype_to_kvlif_msetype(inst->msg_types);
    b[53] = inst->instance_id;
  }
  b[51] = status;
  if (KVL_IF_CtrlSend(btapp_mse_cb.handle, SUB_MSE, KVLIF_MSE_STARTED_EVT, b, sizeof b) != KVL_IF_SUCCESS)
    LOGE("Error sending STARTED event 0x%x", KVLIF_MSE_STARTED_EVT);
}

void start_instance(tBTAPP_MSE_INSTANCE& inst) {
  LOGI("%s : mse_type = 0x%x", "btapp_mse_start", inst.msg_types);
  inst.state = BTAPP_MSE_ST_STARTING;
  BTA_MseStart(inst.instance_id, 1, inst.name, inst.root, inst.msg_types);
}

void btapp_mse_start(const uint8_t* p, uint16_t len) {
  LOGI("%s", "btapp_mse_start");
  if (len < kStartReqLen) {
    LOGE("%s start request of %u bytes dropped", "btapp_mse_start", unsigned(len));
    return;
  }
  const UINT8 types = btapp_kvlif_msetype_to_bta_msetype(p[562]);
  const std::string name = text_at(p, BTAPP_MSE_NAME_LEN - 1);
  const std::string root = text_at(p + 50, BTAPP_MSE_PATH_LEN - 1);
  for (tBTAPP_MSE_INSTANCE& i : btapp_mse_cb.instances)
    if (i.state != BTAPP_MSE_ST_FREE && i.msg_types == types && name == i.name) {
      i.state = BTAPP_MSE_ST_STARTED;
      LOGI("Instance of MSE instance name=%s, root_path = %s, type = 0x%x,instanceid= 0x%x already running", i.name,
           i.root, i.msg_types, i.instance_id);
      send_started(0, &i);
      return;
    }
  // The root is where the client's message files may lie: no dot parts.
  if (!root.empty() && !plain_path(root)) {
    LOGE("%s refused a root folder with a dot component", "btapp_mse_start");
    send_started(1, nullptr);
    return;
  }
  tBTAPP_MSE_INSTANCE* inst = nullptr;
  for (tBTAPP_MSE_INSTANCE& i : btapp_mse_cb.instances)
    if (i.state == BTAPP_MSE_ST_FREE) {
      inst = &i;
      break;
    }
  if (inst == nullptr) {
    send_started(1, nullptr);
    return;
  }
  inst->state = BTAPP_MSE_ST_WAIT_ENABLE;
  copy_text(inst->name, sizeof inst->name, name);
  copy_text(inst->root, sizeof inst->root, root);
  inst->msg_types = types;
  LOGI("%s mse_type from client =  0x%x", "btapp_mse_start", types);
  if (!btapp_mse_cb.enabled) {
    LOGI("enabling MAP subsystem");
    BTA_MseEnable(btapp_mse_callback, 0);
    return;
  }
  start_instance(*inst);
}

void no_session(UINT16 id) { LOGE("No session found for session id 0x%x", id); }

void on_folder_entry(const uint8_t* p) {
  LOGI("%s", "btapp_mse_folder_entry_rsp");
  kvl::ByteReader r(p, kFolderEntryRspLen);
  const UINT16 id = UINT16(r.u32le());
  const UINT8 status = r.u8();
  const UINT32 ref = r.u32le();
  const UINT32 size = r.u32le();
  const std::string name = text_at(p + 13, BTAPP_MSE_PATH_LEN);
  const std::string crtime = text_at(p + 525, BTAPP_MSE_TIME_LEN);
  tBTAPP_MSE_SESSION* s = btapp_mse_find_session(id);
  if (s == nullptr) return no_session(id);
  if (s->p_fentry == nullptr) return;
  LOGI("%s folder = %s, cr_time = %s", "btapp_mse_folder_entry_rsp", name.c_str(), crtime.c_str());
  tBTA_FS_DIRENTRY* e = s->p_fentry;
  const UINT16 evt = s->fentry_evt;
  // A folder name is one name: no separator and no dot name.
  const bool bad_name = name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
                        name.find('\\') != std::string::npos;
  if (status == 0 && !bad_name) {
    LOGI("%s status == success", "btapp_mse_folder_entry_rsp");
    copy_text(e->crtime, sizeof e->crtime, crtime);
    copy_text(e->p_name, p_bta_mse_cfg->max_name_len + 1u, name);
    e->mode = UINT8(BTA_FS_ATTR_DIR | (p[543] == 1 ? BTA_FS_ATTR_RDONLY : 0));
    e->filesize = size;
    e->refdata = reinterpret_cast<void*>(uintptr_t(ref));
    bta_mse_ci_get_folder_entry(id, BTA_MA_STATUS_OK, evt);
  } else {
    if (status == 0) LOGE("%s refused a folder name that is not one name", "btapp_mse_folder_entry_rsp");
    s->p_fentry = nullptr;
    bta_mse_ci_get_folder_entry(id, status == 2 ? BTA_MA_STATUS_EOL : BTA_MA_STATUS_FAIL, evt);
  }
  LOGI("%s called the callin", "btapp_mse_folder_entry_rsp");
}

void on_list_info(const uint8_t* p) {
  LOGI("%s", "btapp_mse_msg_list_info_rsp");
  kvl::ByteReader r(p, kListInfoRspLen);
  const UINT16 id = UINT16(r.u32le());
  const UINT8 status = r.u8();
  r.skip(BTAPP_MSE_TIME_LEN);
  const UINT8 new_msg = r.u8();
  const UINT16 size = r.u16le();
  tBTAPP_MSE_SESSION* s = btapp_mse_find_session(id);
  if (s == nullptr) return no_session(id);
  if (s->p_ml_info == nullptr) return;
  LOGI("%s list size = 0x%x, status=0x%x", "btapp_mse_msg_list_info_rsp", size, status);
  tBTA_MSE_MSG_LIST_INFO* info = s->p_ml_info;
  s->p_ml_info = nullptr;
  *info = tBTA_MSE_MSG_LIST_INFO{};
  if (status == 0) {
    info->num_of_msg = size;
    info->new_msg = new_msg;
    info->mse_time_len = BTAPP_MSE_TIME_LEN;
    std::memcpy(info->mse_time, p + 5, BTAPP_MSE_TIME_LEN);
    // The time is a text: its own length when shorter than the field.
    info->mse_time_len = UINT8(strnlen(info->mse_time, BTAPP_MSE_TIME_LEN));
  }
  bta_mse_ci_get_msg_list_info(id, status == 0 || status == 2 ? BTA_MA_STATUS_OK : BTA_MA_STATUS_FAIL,
                               s->ml_info_evt);
}

void on_list_entry(const uint8_t* p) {
  LOGI("%s", "btapp_mse_msg_list_entry_rsp");
  kvl::ByteReader r(p, kListEntryRspLen);
  const UINT16 id = UINT16(r.u32le());
  const UINT8 status = r.u8();
  tBTAPP_MSE_SESSION* s = btapp_mse_find_session(id);
  if (s == nullptr) return no_session(id);
  tBTA_MSE_MSG_LIST_ENTRY* e = s->p_ml_entry;
  if (e == nullptr) return;
  s->p_ml_entry = nullptr;
  if (status != 0) {
    bta_mse_ci_get_msg_list_entry(id, status == 2 ? BTA_MA_STATUS_EOL : BTA_MA_STATUS_FAIL, s->ml_entry_evt);
    return;
  }
  *e = tBTA_MSE_MSG_LIST_ENTRY{};
  e->refdata = r.u32le();
  e->parameter_mask = r.u32le();
  e->org_msg_size = r.u32le();
  e->attachment_size = r.u32le();
  e->text = r.u8();
  e->high_priority = r.u8();
  e->read = r.u8();
  e->sent = r.u8();
  e->is_protected = r.u8();
  r.bytes(e->msg_handle, BTA_MA_HANDLE_SIZE);
  e->type = r.u8();
  e->reception_status = r.u8();
  copy_text(e->subject, sizeof e->subject, text_at(p + 36, 256));
  copy_text(e->date_time, sizeof e->date_time, text_at(p + 292, BTAPP_MSE_TIME_LEN));
  copy_text(e->sender_name, sizeof e->sender_name, text_at(p + 309, 256));
  copy_text(e->sender_addressing, sizeof e->sender_addressing, text_at(p + 565, 256));
  copy_text(e->recipient_name, sizeof e->recipient_name, text_at(p + 821, 256));
  copy_text(e->recipient_addressing, sizeof e->recipient_addressing, text_at(p + 1077, 256));
  copy_text(e->replyto_addressing, sizeof e->replyto_addressing, text_at(p + 1333, 256));
  const char* fn = "btapp_mse_msg_list_entry_rsp";
  const UINT8* h = e->msg_handle;
  LOGI("%s msg_handle = %x%x%x%x%x%x%x%x", fn, h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]);
  LOGI("%s parameter_mask = 0x%x", fn, unsigned(e->parameter_mask));
  LOGI("%s org_msg_size = %u, attachment_size = %u", fn, unsigned(e->org_msg_size), unsigned(e->attachment_size));
  LOGI("%s type = 0x%x, reception_status = %d, read = %d, sent = %d", fn, e->type, e->reception_status, e->read,
       e->sent);
  LOGI("%s date_time = %s", fn, e->date_time);
  // Subjects, names and addresses stay out of the log: their sizes only.
  LOGI("%s subject of %zu bytes, sender %zu/%zu, recipient %zu/%zu, reply-to %zu", fn, strlen(e->subject),
       strlen(e->sender_name), strlen(e->sender_addressing), strlen(e->recipient_name),
       strlen(e->recipient_addressing), strlen(e->replyto_addressing));
  bta_mse_ci_get_msg_list_entry(id, BTA_MA_STATUS_OK, s->ml_entry_evt);
}

void btapp_mse_get_msg(const uint8_t* p, uint16_t len) {
  LOGI("%s", "btapp_mse_get_msg");
  kvl::ByteReader r(p, len);
  const UINT16 id = UINT16(r.u32le());
  const UINT8 status = r.u8();
  const std::string path = text_at(p + 13, len - 13u);
  tBTAPP_MSE_SESSION* s = btapp_mse_find_session(id);
  if (s == nullptr) return no_session(id);
  if (s->p_get_buf == nullptr) return;
  LOGI("%s filename=%s", "btapp_mse_get_msg", path.c_str());
  UINT8* buf = s->p_get_buf;
  const UINT16 size = s->get_buf_size;
  const UINT16 evt = s->get_evt;
  s->p_get_buf = nullptr;
  s->get_buf_size = 0;
  if (status != 0) {
    LOGI(status == 2 ? "%s Error = message not found" : "%s Error = some other error", "btapp_mse_get_msg");
    bta_mse_ci_get_msg(id, BTA_MA_STATUS_FAIL, 0, 1, 2, evt);
    return;
  }
  btapp_mse_close_files(*s);
  copy_text(s->get_file, sizeof s->get_file, path);
  s->get_fd = open_client_file(*s, path);
  if (s->get_fd < 0) {
    LOGE(" %s Cannot open stream %s", "btapp_mse_get_msg", path.c_str());
    s->get_file[0] = 0;
    bta_mse_ci_get_msg(id, BTA_MA_STATUS_FAIL, 0, 1, 2, evt);
    return;
  }
  btapp_mse_read_block(*s, size, buf, evt);
}

void on_push_rsp(const uint8_t* p) {
  LOGI("%s", "btapp_mse_push_msg_rsp");
  kvl::ByteReader r(p, kPushMsgRspLen);
  const UINT16 id = UINT16(r.u32le());
  tBTA_MA_MSG_HANDLE h;
  r.bytes(h, BTA_MA_HANDLE_SIZE);
  const UINT8 status = r.u8();
  tBTAPP_MSE_SESSION* s = btapp_mse_find_session(id);
  if (s == nullptr) return no_session(id);
  if (!s->push_pending) return;
  s->push_pending = false;
  bta_mse_ci_push_msg(id, status, TRUE, h, s->push_evt);
}

void on_set_status_rsp(const uint8_t* p) {
  LOGI("%s", "btapp_mse_set_msg_status_rsp");
  kvl::ByteReader r(p, kSetStatusRspLen);
  const UINT16 id = UINT16(r.u32le());
  const UINT8 indicator = r.u8();
  const UINT8 status = r.u8();
  tBTAPP_MSE_SESSION* s = btapp_mse_find_session(id);
  if (s == nullptr) return no_session(id);
  if (indicator == 1) {
    LOGI("Ignoring read status response");
    return;
  }
  if (!s->del_pending) return;
  s->del_pending = false;
  bta_mse_ci_set_msg_delete_status(id, status, s->del_evt);
}

// The client's decision on what a peer asked.
void answer_access(UINT16 id, UINT8 oper, bool granted) {
  switch (oper) {
    case BTA_MSE_OPER_NOTIF_REG: BTA_MseSetNotifRegRsp(id, granted ? 0 : 1); break;
    case BTA_MSE_OPER_UPDATE_INBOX: BTA_MseUpdateInboxRsp(id, granted ? 0 : 1); break;
    default:
      BTA_MseAccessRsp(id, oper, granted ? BTA_MSE_ACCESS_ALLOW : BTA_MSE_ACCESS_FORBID, nullptr);
      break;
  }
}

void on_access_rsp(const uint8_t* p) {
  LOGI("%s", "btapp_mse_access_rsp");
  kvl::ByteReader r(p, kAccessRspLen);
  const UINT16 id = UINT16(r.u32le());
  const UINT8 oper = r.u8();
  const UINT8 access = r.u8();
  tBTAPP_MSE_SESSION* s = btapp_mse_find_session(id);
  if (s == nullptr) return no_session(id);
  if (s->access_oper != UINT8(oper + 1)) {
    LOGE("%s no access request %d pending: dropped", "btapp_mse_access_rsp", oper);
    return;
  }
  s->access_oper = 0;
  LOGI("%s oper=%d access=%d", "btapp_mse_access_rsp", oper, access);
  answer_access(id, oper, access != 0);
}

// Asks the client about what a peer wants; a session without slot is
// refused at once.
void ask_access(UINT16 id, UINT8 oper, const char* p_path, const UINT8* p_handle, UINT8 value) {
  tBTAPP_MSE_SESSION* s = btapp_mse_find_session(id);
  if (s == nullptr) {
    LOGE("Error getting MAP session.  mse_instance_id = 0x%x, session_id = 0x%x", 0xFF, id);
    answer_access(id, oper, false);
    return;
  }
  uint8_t b[kAccessEvtLen] = {};
  kvl::ByteWriter w(b, sizeof b);
  w.u32le(id).u8(oper).bytes(s->bd_addr, BD_ADDR_LEN);
  char dev[kAccessDevNameLen] = {};
  std::memcpy(dev, s->dev_name, strnlen(s->dev_name, kAccessDevNameLen - 1));
  w.bytes(reinterpret_cast<const uint8_t*>(dev), kAccessDevNameLen);
  UINT8 h[BTA_MA_HANDLE_SIZE] = {};
  if (p_handle) std::memcpy(h, p_handle, BTA_MA_HANDLE_SIZE);
  w.bytes(h, BTA_MA_HANDLE_SIZE).u8(value);
  if (p_path) std::memcpy(b + 52, p_path, strnlen(p_path, BTAPP_MSE_PATH_LEN - 1));
  s->access_oper = UINT8(oper + 1);
  btapp_mse_send(KVLIF_MSE_ACCESS_EVT, b, sizeof b);
}

void process_open(const tBTA_MSE_MA_OPEN& o) {
  tBTAPP_MSE_SESSION* s = nullptr;
  for (tBTAPP_MSE_SESSION& x : btapp_mse_cb.sessions)
    if (!x.in_use) {
      s = &x;
      break;
    }
  if (s == nullptr) {
    LOGE("Error getting free MAP session.  All sessions used.");
    return;
  }
  *s = tBTAPP_MSE_SESSION{};
  s->get_fd = s->push_fd = -1;
  s->in_use = 1;
  bdcpy(s->bd_addr, o.bd_addr);
  copy_text(s->dev_name, sizeof s->dev_name, text_at(reinterpret_cast<const uint8_t*>(o.dev_name), BTA_MSE_DEV_NAME_LEN));
  s->instance_id = o.mas_instance_id;
  s->session_id = o.mas_session_id;
  LOGI("Client connected to MSE rem dev_Name=%s,  instanceid= 0x%x, session_id 0x%x", s->dev_name,
       o.mas_instance_id, o.mas_session_id);
  uint8_t b[kOpenEvtLen] = {};
  kvl::ByteWriter w(b, sizeof b);
  w.u32le(o.mas_instance_id).u32le(o.mas_session_id);
  const UINT8* a = o.bd_addr;
  snprintf(reinterpret_cast<char*>(b + 8), 30, "0x%02x:0x%02x:0x%02x:0x%02x:0x%02x:0x%02x", a[0], a[1], a[2], a[3],
           a[4], a[5]);
  btapp_mse_send(KVLIF_MSE_OPEN_EVT, b, sizeof b);
}

void process_close(const tBTA_MSE_MA_CLOSE& c) {
  tBTAPP_MSE_SESSION* s = btapp_mse_find_session(c.mas_session_id);
  if (s == nullptr || s->instance_id != c.mas_instance_id) {
    LOGE("Error getting MAP session.  mse_instance_id = 0x%x, session_id = 0x%x", c.mas_instance_id,
         c.mas_session_id);
    return;
  }
  LOGI("Session closed - status code 0x%x", c.status);
  btapp_mse_close_files(*s);
  *s = tBTAPP_MSE_SESSION{};
  s->get_fd = s->push_fd = -1;
  uint8_t b[8];
  kvl::ByteWriter(b, sizeof b).u32le(c.mas_instance_id).u32le(c.mas_session_id);
  btapp_mse_send(KVLIF_MSE_CLOSE_EVT, b, sizeof b);
}

void process_start(const tBTA_MSE_START_STOP& st) {
  LOGI("ProcessEvt_Start");
  tBTAPP_MSE_INSTANCE* inst = instance_by_id(st.mas_instance_id);
  if (st.status == 0 && inst && inst->state == BTAPP_MSE_ST_STARTING) {
    inst->state = BTAPP_MSE_ST_STARTED;
    LOGI("Started MSE instance name=%s, root_path = %s, type = 0x%x,instanceid= 0x%x", inst->name, inst->root,
         inst->msg_types, inst->instance_id);
    send_started(0, inst);
    return;
  }
  if (inst) {
    LOGE("Error starting MSE instance name=%s, root_path = %s, type = 0x%x,error= 0x%x", inst->name, inst->root,
         inst->msg_types, st.status);
    // A failed start frees its record for another try.
    if (inst->state == BTAPP_MSE_ST_STARTING) *inst = tBTAPP_MSE_INSTANCE{0, inst->instance_id, {}, {}, 0};
  }
  send_started(1, nullptr);
}

void process_stop(const tBTA_MSE_START_STOP& st) {
  LOGI("%s instanceIDSend by mse = 0x%x", "ProcessEvt_Stop", st.mas_instance_id);
  for (tBTAPP_MSE_INSTANCE& i : btapp_mse_cb.instances) {
    LOGI("%s mseinstance nState=0x%x, ID=0x%x", "ProcessEvt_Stop", i.state, i.instance_id);
    if (i.state == BTAPP_MSE_ST_STARTED && i.instance_id == st.mas_instance_id) {
      LOGI("Stopping instance id=0x%x", i.instance_id);
      uint8_t b[6];
      kvl::ByteWriter(b, sizeof b).u32le(i.instance_id).u16le(st.status);
      btapp_mse_send(KVLIF_MSE_STOPPED_EVT, b, sizeof b);
      i = tBTAPP_MSE_INSTANCE{0, i.instance_id, {}, {}, 0};
    }
  }
}

}  // namespace

UINT8 btapp_kvlif_msetype_to_bta_msetype(UINT8 t) { return UINT8(t & 0x0F); }
UINT8 btapp_bta_msetype_to_kvlif_msetype(UINT8 t) { return UINT8(t & 0x0F); }

tBTAPP_MSE_SESSION* btapp_mse_find_session(UINT16 id) {
  for (tBTAPP_MSE_SESSION& s : btapp_mse_cb.sessions)
    if (s.in_use && s.session_id == id) return &s;
  return nullptr;
}

void btapp_mse_send(uint16_t id, const uint8_t* p, uint16_t len) {
  if (KVL_IF_CtrlSend(btapp_mse_cb.handle, SUB_MSE, id, p, len) != KVL_IF_SUCCESS)
    LOGE("Error sending event 0x%x", id);
}

void btapp_mse_close_files(tBTAPP_MSE_SESSION& s) {
  if (s.get_fd >= 0) bta_ma_co_close(s.get_fd);
  s.get_fd = -1;
  s.get_file[0] = 0;
  // A push not handed over yet is the daemon's own file: removed.
  if (s.push_fd >= 0) bta_ma_co_close(s.push_fd);
  if (s.push_fd >= 0 && s.push_file[0]) unlink(kvl_dev_path(s.push_file).c_str());
  s.push_fd = -1;
  s.push_file[0] = 0;
}

void btapp_mse_read_block(tBTAPP_MSE_SESSION& s, UINT16 buf_size, UINT8* p_buf, UINT16 evt) {
  UINT16 n = 0;
  BOOLEAN final = TRUE;
  if (s.get_fd >= 0) {
    const int got = bta_ma_co_read(s.get_fd, p_buf, buf_size);
    n = UINT16(got);
    if (got == buf_size && buf_size != 0) {
      final = FALSE;
    } else {
      bta_ma_co_close(s.get_fd);
      s.get_fd = -1;
      s.get_file[0] = 0;
    }
  } else if (buf_size == 0) {
    final = FALSE;
  }
  const UINT8 frac = s.get_param.fraction_request == 2 ? 2 : 1;
  LOGI("btapp_mse_get_msg msg size=%d buf_size=%d", n, buf_size);
  bta_mse_ci_get_msg(s.session_id, BTA_MA_STATUS_OK, n, final, frac, evt);
}

void btapp_mse_init() {
  stack_call_record("btapp_mse_init");
  LOGI("**** Initializeing MAP Subsystem ****");
  std::lock_guard<std::mutex> g(btapp_mse_lock());
  // Only files a session opened are closed: a record that never held one
  // says -1, never descriptor 0, which belongs to whoever opened it.
  for (tBTAPP_MSE_SESSION& s : btapp_mse_cb.sessions) btapp_mse_close_files(s);
  btapp_mse_cb = tBTAPP_MSE_CB{};
  for (int i = 0; i < BTAPP_MSE_NUM_INSTANCES; ++i) btapp_mse_cb.instances[i].instance_id = UINT8(i);
  bta_mse_co_set_hooks(btapp_mse_co_hooks());
  int h = -1;
  const int r = KVL_IF_RegisterSubSystem(&h, SUB_MSE, nullptr, kvl_if_mse_ctrl_callback);
  btapp_mse_cb.handle = h;
  LOGI(" %s result=%d, handle=%d", "btapp_mse_init", r, h);
}

void btapp_mse_disable() {
  stack_call_record("btapp_mse_disable");
  LOGI("%s", "btapp_mse_disable");
}

void kvl_if_mse_ctrl_callback(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  LOGI("%s", "kvl_if_mse_ctrl_callback");
  std::lock_guard<std::mutex> g(btapp_mse_lock());
  btapp_mse_cb.handle = handle;
  struct Need {
    uint16_t id;
    uint16_t len;
  };
  static const Need kNeed[] = {{KVLIF_MSE_START_REQ, kStartReqLen},        {KVLIF_MSE_STOP_REQ, kStopReqLen},
                               {KVLIF_MSE_FOLDER_ENTRY_RSP, kFolderEntryRspLen},
                               {KVLIF_MSE_MSG_LIST_INFO_RSP, kListInfoRspLen},
                               {KVLIF_MSE_MSG_LIST_ENTRY_RSP, kListEntryRspLen},
                               {KVLIF_MSE_GET_MSG_RSP, kGetMsgRspMin},     {KVLIF_MSE_PUSH_MSG_RSP, kPushMsgRspLen},
                               {KVLIF_MSE_SET_MSG_STATUS_RSP, kSetStatusRspLen},
                               {KVLIF_MSE_NOTIF_REG_RSP, kNotifRegRspLen},
                               {KVLIF_MSE_SEND_NOTIF_REQ, kSendNotifReqLen}, {KVLIF_MSE_ACCESS_RSP, kAccessRspLen}};
  const Need* need = nullptr;
  for (const Need& n : kNeed)
    if (n.id == msg_id) need = &n;
  if (need == nullptr) {
    LOGE("Got unknown message id=0x%x", msg_id);
    return;
  }
  LOGI("%s id=0x%x", "kvl_if_mse_ctrl_callback", msg_id);
  if (p == nullptr || len < need->len) {
    LOGE("%s message 0x%x of %u bytes, %u wanted: dropped", "kvl_if_mse_ctrl_callback", msg_id, unsigned(len),
         unsigned(need->len));
    return;
  }
  switch (msg_id) {
    case KVLIF_MSE_START_REQ: btapp_mse_start(p, len); break;
    case KVLIF_MSE_STOP_REQ:
      LOGI("**** Stopping MSE Instance **** ID=0x%x", p[0]);
      BTA_MseStop(p[0]);
      break;
    case KVLIF_MSE_FOLDER_ENTRY_RSP: on_folder_entry(p); break;
    case KVLIF_MSE_MSG_LIST_INFO_RSP: on_list_info(p); break;
    case KVLIF_MSE_MSG_LIST_ENTRY_RSP: on_list_entry(p); break;
    case KVLIF_MSE_GET_MSG_RSP: btapp_mse_get_msg(p, len); break;
    case KVLIF_MSE_PUSH_MSG_RSP: on_push_rsp(p); break;
    case KVLIF_MSE_SET_MSG_STATUS_RSP: on_set_status_rsp(p); break;
    case KVLIF_MSE_NOTIF_REG_RSP: {
      const UINT16 id = UINT16(kvl::ByteReader(p, len).u32le());
      tBTAPP_MSE_SESSION* s = btapp_mse_find_session(id);
      if (s == nullptr) return no_session(id);
      if (s->access_oper == BTA_MSE_OPER_NOTIF_REG + 1) s->access_oper = 0;
      BTA_MseSetNotifRegRsp(id, p[4]);
      break;
    }
    case KVLIF_MSE_SEND_NOTIF_REQ: {
      const BD_ADDR none = {0, 0, 0, 0, 0, 0};
      BTA_MseSendNotif(p[0], p[4], p + 5, text_at(p + 13, BTAPP_MSE_PATH_LEN - 1).c_str(),
                       text_at(p + 525, BTAPP_MSE_PATH_LEN - 1).c_str(), btapp_kvlif_msetype_to_bta_msetype(p[1037]),
                       none);
      break;
    }
    case KVLIF_MSE_ACCESS_RSP: on_access_rsp(p); break;
    default: break;
  }
}

void btapp_mse_callback(tBTA_MSE_EVT event, tBTA_MSE* p_data) {
  LOGI("%s", "btapp_mse_callback");
  std::lock_guard<std::mutex> g(btapp_mse_lock());
  switch (event) {
    case BTA_MSE_ENABLE_EVT:
      if (p_data->enable.status != 0) {
        LOGE("Error enabling MSE error = 0x%x", p_data->enable.status);
        for (tBTAPP_MSE_INSTANCE& i : btapp_mse_cb.instances)
          if (i.state == BTAPP_MSE_ST_WAIT_ENABLE) i = tBTAPP_MSE_INSTANCE{0, i.instance_id, {}, {}, 0};
        send_started(1, nullptr);
        break;
      }
      btapp_mse_cb.enabled = 1;
      for (tBTAPP_MSE_INSTANCE& i : btapp_mse_cb.instances)
        if (i.state == BTAPP_MSE_ST_WAIT_ENABLE) {
          start_instance(i);
          break;
        }
      break;
    case BTA_MSE_DISABLE_EVT:
      LOGI("ProcessEvt_Disable");
      btapp_mse_cb.enabled = 0;
      break;
    case BTA_MSE_ACCESS_EVT: {
      LOGI("ProcessEvt_Access");
      const tBTA_MSE_ACCESS& a = p_data->access;
      ask_access(a.mas_session_id, a.oper, a.p_path, a.handle, a.delete_sts);
      break;
    }
    case BTA_MSE_OPER_CMPL_EVT: break;
    case BTA_MSE_MA_OPEN_EVT: process_open(p_data->ma_open); break;
    case BTA_MSE_MA_CLOSE_EVT: process_close(p_data->ma_close); break;
    case BTA_MSE_SET_NOTIF_REG_EVT:
      ask_access(p_data->set_notif_reg.mas_session_id, BTA_MSE_OPER_NOTIF_REG, nullptr, nullptr,
                 p_data->set_notif_reg.notif_status);
      break;
    case BTA_MSE_NOTIF_REG_EVT: {
      LOGI("ProcessEvt_Notif_Reg");
      const tBTA_MSE_NOTIF_REG& n = p_data->notif_reg;
      if (btapp_mse_find_session(n.mas_session_id) == nullptr) {
        LOGE("Error getting MAP session.  mse_instance_id = 0x%x, session_id = 0x%x", n.mas_instance_id,
             n.mas_session_id);
        break;
      }
      uint8_t b[5];
      kvl::ByteWriter(b, sizeof b).u32le(n.mas_session_id).u8(n.notif_status);
      btapp_mse_send(KVLIF_MSE_NOTIF_REG_EVT, b, sizeof b);
      break;
    }
    case BTA_MSE_UPDATE_INBOX_EVT:
      LOGI("ProcessEvt_Update_Inbox");
      ask_access(p_data->update_inbox_session, BTA_MSE_OPER_UPDATE_INBOX, nullptr, nullptr, 0);
      break;
    case BTA_MSE_GET_MSG_IN_PROG_EVT:
    case BTA_MSE_PUSH_MSG_IN_PROG_EVT:
    case BTA_MSE_SEND_NOTIF_EVT:
    case BTA_MSE_MN_OPEN_EVT:
    case BTA_MSE_MN_CLOSE_EVT: break;
    case BTA_MSE_START_EVT: process_start(p_data->start); break;
    case BTA_MSE_STOP_EVT: process_stop(p_data->stop); break;
    default: LOGE("bta_mse_callback - Unhandled event %d", event); break;
  }
}
