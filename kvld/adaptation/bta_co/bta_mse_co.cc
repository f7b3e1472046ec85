// The message access call-outs: each request of the module goes to the
// messaging application as one event and what the module gave with it
// waits in the session's slot for the client's answer (the glue turns
// that into the call-in). Pushed messages are collected into a file of
// the daemon's own, checked by the bMessage parser and then handed to
// the client; long messages are read to the module block by block.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "adaptation/btapp/btapp_mse.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/util/byte_stream.h"

#define TAG "BTA_MSE_CO:"
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, TAG, __VA_ARGS__)

namespace {

constexpr size_t kTextMax = 511;  // a text longer than its field is cut here

std::mutex& lock() { return btapp_mse_lock(); }

void put_text(uint8_t* at, const char* p_text) {
  if (p_text) std::memcpy(at, p_text, strnlen(p_text, kTextMax));
}

tBTAPP_MSE_SESSION* find(UINT16 id) {
  tBTAPP_MSE_SESSION* s = btapp_mse_find_session(id);
  if (s == nullptr) LOGE("Error getting session for ID 0x%x", id);
  return s;
}

bool send(uint16_t id, const uint8_t* p, uint16_t len, const char* what) {
  if (KVL_IF_CtrlSend(btapp_mse_cb.handle, SUB_MSE, id, p, len) == KVL_IF_SUCCESS) return true;
  LOGE("Error sending %s event 0x%x", what, id);
  return false;
}

void co_update_inbox(UINT16 id, UINT8) {
  LOGI("%s", "bta_mse_co_update_inbox");
  std::lock_guard<std::mutex> g(lock());
  uint8_t b[4];
  kvl::ByteWriter(b, sizeof b).u32le(id);
  send(KVLIF_MSE_UPDATE_INBOX_EVT, b, sizeof b, "UPDATE_INBOX");
}

void co_set_folder(UINT16 id, const char* p_path, UINT8) {
  LOGI("%s", "bta_mse_co_set_folder");
  std::lock_guard<std::mutex> g(lock());
  uint8_t b[516] = {};
  kvl::ByteWriter(b, sizeof b).u32le(id);
  put_text(b + 4, p_path);
  send(KVLIF_MSE_SET_FOLDER_EVT, b, sizeof b, "SET_FOLDER");
}

void co_get_folder_entry(UINT16 id, const char* p_path, BOOLEAN first, tBTA_FS_DIRENTRY* p_entry, UINT16 evt,
                         UINT8) {
  LOGI("%s", "bta_mse_co_get_folder_entry");
  std::lock_guard<std::mutex> g(lock());
  tBTAPP_MSE_SESSION* s = find(id);
  if (s == nullptr) {
    bta_mse_ci_get_folder_entry(id, BTA_MA_STATUS_FAIL, evt);
    return;
  }
  s->p_fentry = p_entry;
  s->fentry_evt = evt;
  snprintf(s->fentry_path, sizeof s->fentry_path, "%s", p_path ? p_path : "");
  uint8_t b[524] = {};
  kvl::ByteWriter w(b, sizeof b);
  w.u32le(id).fill(0, BTAPP_MSE_PATH_LEN).u32le(first ? 1 : 0);
  w.u32le(first || p_entry == nullptr ? 0 : UINT32(uintptr_t(p_entry->refdata)));
  put_text(b + 4, p_path);
  send(KVLIF_MSE_GET_FOLDER_ENTRY_EVT, b, sizeof b, "GET_FOLDER_ENTRY");
}

void co_get_msg_list_info(UINT16 id, const char* p_path, const tBTA_MSE_MSG_LIST_FILTER_PARAM* f,
                          tBTA_MSE_MSG_LIST_INFO* p_info, UINT16 evt, UINT8) {
  LOGI("%s", "bta_mse_co_get_msg_list_info");
  std::lock_guard<std::mutex> g(lock());
  tBTAPP_MSE_SESSION* s = find(id);
  if (s == nullptr) {
    bta_mse_ci_get_msg_list_info(id, BTA_MA_STATUS_FAIL, evt);
    return;
  }
  s->p_ml_info = p_info;
  s->ml_info_evt = evt;
  uint8_t b[1078] = {};
  kvl::ByteWriter w(b, sizeof b);
  w.u32le(id).fill(0, BTAPP_MSE_PATH_LEN);
  put_text(b + 4, p_path);
  const tBTA_MSE_MSG_LIST_FILTER_PARAM none{};
  if (f == nullptr) f = &none;
  w.u32le(f->parameter_mask).u16le(f->max_list_cnt).u16le(f->list_start_offset).u8(f->subject_length).u8(f->msg_mask);
  std::memcpy(b + 526, f->period_begin, strnlen(f->period_begin, 15));
  std::memcpy(b + 544, f->period_end, strnlen(f->period_end, 15));
  b[562] = f->read_status;
  std::memcpy(b + 564, f->recipient, strnlen(f->recipient, 255));
  std::memcpy(b + 821, f->originator, strnlen(f->originator, 255));
  b[1077] = f->pri_status;
  send(KVLIF_MSE_GET_MSG_LIST_INFO_EVT, b, sizeof b, "GET_msg_list");
}

void co_get_msg_list_entry(UINT16 id, const char* p_path, const tBTA_MSE_MSG_LIST_FILTER_PARAM*, BOOLEAN first,
                           tBTA_MSE_MSG_LIST_ENTRY* p_entry, UINT16 evt, UINT8) {
  LOGI("%s", "bta_mse_co_get_msg_list_entry");
  std::lock_guard<std::mutex> g(lock());
  LOGI("%s p_entry=0x%x", "bta_mse_co_get_msg_list_entry", unsigned(uintptr_t(p_entry)));
  tBTAPP_MSE_SESSION* s = find(id);
  if (s == nullptr) {
    bta_mse_ci_get_msg_list_entry(id, BTA_MA_STATUS_FAIL, evt);
    return;
  }
  s->p_ml_entry = p_entry;
  s->ml_entry_evt = evt;
  uint8_t b[521] = {};
  kvl::ByteWriter w(b, sizeof b);
  w.u32le(id).fill(0, BTAPP_MSE_PATH_LEN).u8(first ? 1 : 0).u32le(first || p_entry == nullptr ? 0 : p_entry->refdata);
  put_text(b + 4, p_path);
  send(KVLIF_MSE_GET_MSG_LIST_ENTRY_EVT, b, sizeof b, "GET_msg_list_entry");
}

void co_get_msg(UINT16 id, const tBTA_MSE_GET_MSG_PARAM* p_param, BOOLEAN first, UINT16 buf_size, UINT8* p_buf,
                UINT16 evt, UINT8) {
  LOGI("%s", "bta_mse_co_get_msg");
  std::lock_guard<std::mutex> g(lock());
  tBTAPP_MSE_SESSION* s = find(id);
  if (s == nullptr) {
    bta_mse_ci_get_msg(id, BTA_MA_STATUS_FAIL, 0, 1, 2, evt);
    return;
  }
  if (!first) {
    LOGI("%s first_get = %d, buffer_size = %d", "bta_mse_co_get_msg", first, buf_size);
    btapp_mse_read_block(*s, buf_size, p_buf, evt);
    return;
  }
  btapp_mse_close_files(*s);
  s->get_param = p_param ? *p_param : tBTA_MSE_GET_MSG_PARAM{};
  s->get_buf_size = buf_size;
  s->p_get_buf = p_buf;
  s->get_evt = evt;
  uint8_t b[14];
  kvl::ByteWriter(b, sizeof b)
      .u32le(id)
      .u8(s->get_param.attachment)
      .bytes(s->get_param.handle, BTA_MA_HANDLE_SIZE)
      .u8(s->get_param.charset);
  send(KVLIF_MSE_GET_MSG_EVT, b, sizeof b, "GET_MSG");
}

// A new file of the daemon's own in the message folder: the time's name,
// or that name with a counter when a push of the same second has it.
int create_push_file(char* out, size_t room) {
  const std::string dir = kvl_dev_path(BTAPP_MSE_MSG_DIR);
  if (mkdir(dir.c_str(), 0770) != 0 && errno != EEXIST) return -1;
  const long now = long(time(nullptr));
  for (unsigned n = 0; n < 1000; ++n) {
    if (n == 0)
      snprintf(out, room, "%s/bmsg_%ld.txt", BTAPP_MSE_MSG_DIR, now);
    else
      snprintf(out, room, "%s/bmsg_%ld_%u.txt", BTAPP_MSE_MSG_DIR, now, n);
    const int fd = open(kvl_dev_path(out).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd >= 0) {
      fchmod(fd, 0660);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  out[0] = 0;
  return -1;
}

void drop_push(tBTAPP_MSE_SESSION& s) {
  if (s.push_fd >= 0) bta_ma_co_close(s.push_fd);
  if (s.push_file[0]) unlink(kvl_dev_path(s.push_file).c_str());
  s.push_fd = -1;
  s.push_file[0] = 0;
}

void co_push_msg(UINT16 id, const tBTA_MSE_PUSH_MSG_PARAM* p_param, UINT16 len, const UINT8* p_data, BOOLEAN first,
                 BOOLEAN last, UINT16 evt, UINT8) {
  LOGI("%s", "bta_mse_co_push_msg");
  std::lock_guard<std::mutex> g(lock());
  tBTAPP_MSE_SESSION* s = find(id);
  if (s == nullptr) {
    bta_mse_ci_push_msg(id, BTA_MA_STATUS_FAIL, FALSE, nullptr, evt);
    return;
  }
  if (first) {
    drop_push(*s);
    s->push_pending = false;
    s->push_fd = create_push_file(s->push_file, sizeof s->push_file);
  }
  // Every byte of the packet or the push fails: a short write is an error.
  if (s->push_fd < 0 || (len != 0 && (p_data == nullptr || bta_ma_co_write(s->push_fd, p_data, len) != len))) {
    LOGE("%s cannot store the pushed message", "bta_mse_co_push_msg");
    drop_push(*s);
    bta_mse_ci_push_msg(id, BTA_MA_STATUS_FAIL, FALSE, nullptr, evt);
    return;
  }
  if (!last) {
    bta_mse_ci_push_msg(id, BTA_MA_STATUS_OK, FALSE, nullptr, evt);
    return;
  }
  bta_ma_co_close(s->push_fd);
  s->push_fd = -1;
  const char* folder = p_param && p_param->p_folder ? p_param->p_folder : "";
  tBTA_MA_BMSG* bmsg = BTA_MaBmsgCreate();
  tBTA_MA_STATUS parsed = BTA_MA_STATUS_FAIL;
  std::string msg_folder;
  if (bmsg) {
    tBTA_MA_STREAM st;
    if (BTA_MaInitFileStream(&st, s->push_file, BTA_MA_CO_O_RDONLY)) {
      parsed = BTA_MaParseMapBmsgObj(bmsg, &st);
      BTA_MaCloseStream(&st);
    }
    if (const char* f = BTA_MaBmsgGetFolder(bmsg)) msg_folder = f;
    BTA_MaBmsgFree(bmsg);
  }
  if (parsed != BTA_MA_STATUS_OK) {
    LOGE("Error parsing bMessage %s", s->push_file);
    // Nothing reaches the client: the daemon's file goes.
    s->push_fd = -1;
    unlink(kvl_dev_path(s->push_file).c_str());
    s->push_file[0] = 0;
    bta_mse_ci_push_msg(id, BTA_MA_STATUS_FAIL, FALSE, nullptr, evt);
    return;
  }
  LOGI("Parsed object OK %s", s->push_file);
  LOGI(" %s ** Folder from param (%s) Folder from msg (%s)", "bta_mse_co_push_msg", folder, msg_folder.c_str());
  uint8_t b[1031] = {};
  kvl::ByteWriter(b, sizeof b).u32le(id);
  put_text(b + 4, s->push_file);
  put_text(b + 516, folder);
  if (p_param) {
    b[1028] = p_param->transparent;
    b[1029] = p_param->retry;
    b[1030] = p_param->charset;
  }
  snprintf(s->push_folder, sizeof s->push_folder, "%s", folder);
  s->push_param = p_param ? *p_param : tBTA_MSE_PUSH_MSG_PARAM{};
  s->push_param.p_folder = s->push_folder;
  s->push_evt = evt;
  s->push_pending = true;
  // The file is the client's from here on.
  s->push_file[0] = 0;
  send(KVLIF_MSE_PUSH_MSG_EVT, b, sizeof b, "PUSH_MSG");
}

void send_status(UINT16 id, const tBTA_MA_MSG_HANDLE handle, UINT8 indicator, UINT8 value, const char* what) {
  uint8_t b[14] = {};
  kvl::ByteWriter w(b, sizeof b);
  w.u32le(id);
  if (handle) w.bytes(handle, BTA_MA_HANDLE_SIZE);
  b[12] = indicator;
  b[13] = value;
  send(KVLIF_MSE_SET_MSG_STATUS_EVT, b, sizeof b, what);
}

UINT8 co_set_msg_read_status(UINT16 id, const tBTA_MA_MSG_HANDLE handle, UINT8 read_status, UINT8) {
  LOGI("%s", "bta_mse_co_set_msg_read_status");
  std::lock_guard<std::mutex> g(lock());
  send_status(id, handle, 1, read_status, "READ_STATUS");
  return 0;
}

void co_set_msg_delete_status(UINT16 id, const tBTA_MA_MSG_HANDLE handle, UINT8 delete_status, UINT16 evt, UINT8) {
  LOGI("%s", "bta_mse_co_set_msg_delete_status");
  std::lock_guard<std::mutex> g(lock());
  tBTAPP_MSE_SESSION* s = find(id);
  if (s == nullptr) {
    bta_mse_ci_set_msg_delete_status(id, BTA_MA_STATUS_FAIL, evt);
    return;
  }
  s->del_evt = evt;
  s->del_pending = true;
  send_status(id, handle, 2, delete_status, "DELETE_STATUS");
}

const tBTA_MSE_CO_HOOKS kHooks = {co_get_folder_entry,    co_get_msg_list_info, co_get_msg_list_entry,
                                  co_get_msg,             co_push_msg,          co_set_msg_delete_status,
                                  co_set_msg_read_status, co_set_folder,        co_update_inbox};

}  // namespace

const tBTA_MSE_CO_HOOKS* btapp_mse_co_hooks() { return &kHooks; }
