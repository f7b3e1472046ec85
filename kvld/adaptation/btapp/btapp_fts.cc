// The file transfer server glue. Client messages arrive on the client
// interface's thread and only call the module's API (which posts) or the
// folder-listing call-in; the module's events arrive in the stack task
// and only send control messages to the one client.
#include "adaptation/btapp/btapp_fts.h"

#include <string>
#include <vector>

#include <cstring>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/fs/bta_fs_co.h"
#include "platform/android/android_log.h"
#include "platform/android/properties.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/stack_call_record.h"

#define TAG "BTAPP_FTPS"

tBTUI_FTS_CFG btui_fts_cfg;
tBTUI_FTS_CB btui_fts_cb;
std::atomic<int> kvl_if_fts_handle{-1};

namespace {

// Fixed fields of the client's messages.
constexpr size_t kAccessNameAt = 44;
constexpr size_t kDevNameLen = 32;
constexpr size_t kCmplNameLen = 550;  // 549 characters and a zero

UINT32 kernel_ticks() { return GKI_get_tick_count(); }
std::atomic<UINT32 (*)()> p_ticks{kernel_ticks};

void send(uint16_t id, const uint8_t* p = nullptr, uint16_t len = 0) {
  KVL_IF_CtrlSend(kvl_if_fts_handle.load(), SUB_FTPS, id, p, len);
}

void btapp_fts_on_rx_enable() {
  std::snprintf(btui_fts_cfg.service_name, sizeof(btui_fts_cfg.service_name), "%s", "OBEX File Transfer");
  btui_fts_cfg.sec_mask = 0x37;
  auto* root = static_cast<char*>(GKI_getbuf(BTUI_FTS_ROOT_BUF_LEN));
  if (root == nullptr) return;
  std::memset(root, 0, BTUI_FTS_ROOT_BUF_LEN);
  char v[PROPERTY_VALUE_MAX];
  property_get(BTUI_FTS_ROOT_PROP, v, "");
  std::snprintf(root, BTUI_FTS_ROOT_BUF_LEN, "%s", v[0] ? v : BTUI_FTS_ROOT_DEFAULT);
  BOOLEAN is_dir = FALSE;
  if (bta_fs_co_access(root, BTA_FS_ACC_EXIST, &is_dir, BTUI_FTS_APP_ID) != BTA_FS_ST_OK)
    APPL_TRACE_WARNING("FTP SERVER cannot open Root Path [%s]", root);
  const UINT8 realm_len = UINT8(strnlen(btui_fts_cfg.realm, BTA_FTS_MAX_REALM_LEN));
  BTA_FtsEnable(btui_fts_cfg.sec_mask, btui_fts_cfg.service_name, root, btui_fts_cfg.auth_enabled, realm_len,
                reinterpret_cast<const UINT8*>(btui_fts_cfg.realm), btui_fts_cback, BTUI_FTS_APP_ID);
  APPL_TRACE_EVENT("FTP SERVER enabled with Root Path [%s]", root);
  GKI_freebuf(root);
}

void btapp_fts_on_rx_access(const uint8_t* p, uint16_t len) {
  if (len < 2) {
    APPL_TRACE_WARNING("%s access answer of %u bytes dropped", "btapp_fts_on_rx_ctrl", unsigned(len));
    return;
  }
  const UINT8 oper = p[0];
  const UINT8 access = p[1];
  // The name ends at its zero or at the end of the message.
  char name[BTUI_FTS_ROOT_BUF_LEN * 2] = {};
  if (len > kAccessNameAt) {
    size_t n = strnlen(reinterpret_cast<const char*>(p + kAccessNameAt), len - kAccessNameAt);
    if (n >= sizeof(name)) n = sizeof(name) - 1;
    std::memcpy(name, p + kAccessNameAt, n);
  }
  APPL_TRACE_EVENT("#### %s op_code = %d access = %d file name %s ####", "btapp_fts_on_rx_ctrl", oper, access,
                   name);
  if (oper == BTA_FT_OPER_LIST) {
    bta_fs_ci_direntry(access ? BTA_FS_ST_OK : BTA_FS_ST_END_OF_DIR, BTA_FS_CI_DIRENTRY_ANY_EVT);
    return;
  }
  BTA_FtsAccessRsp(oper, access ? BTA_FT_ACCESS_ALLOW : BTA_FT_ACCESS_FORBID, name);
}

void send_access(const tBTA_FTS_ACCESS& a) {
  const char* name = a.p_name ? a.p_name : "";
  const size_t name_len = strlen(name);
  std::vector<uint8_t> b(kAccessNameAt + name_len + 1);
  kvl::ByteWriter w(b.data(), b.size());
  w.u8(a.oper).u8(0).u32le(a.size).bytes(a.bd_addr, BD_ADDR_LEN);
  char dev[kDevNameLen] = {};
  std::memcpy(dev, a.dev_name, strnlen(a.dev_name, kDevNameLen));
  w.bytes(reinterpret_cast<const uint8_t*>(dev), kDevNameLen);
  w.bytes(reinterpret_cast<const uint8_t*>(name), name_len).u8(0);
  if (b.size() > 0xFFFF) return;
  send(KVLIF_FTPS_ACCESS_EVT, b.data(), uint16_t(b.size()));
}

void send_cmpl(uint16_t id, const tBTA_FTS_OBJECT& o) {
  uint8_t b[kCmplNameLen + 2] = {};
  if (o.p_name) std::memcpy(b, o.p_name, strnlen(o.p_name, kCmplNameLen - 1));
  b[kCmplNameLen] = o.status;
  send(id, b, sizeof(b));
}

void progress(const tBTA_FTS_PROGRESS& pr) {
  btui_fts_cb.bytes_transferred += pr.bytes;
  if (pr.file_size == 0xFFFFFFFF)
    APPL_TRACE_EVENT("File Transfer Server PROGRESS (%d bytes total)...", int(btui_fts_cb.bytes_transferred));
  else
    APPL_TRACE_EVENT("File Transfer Server PROGRESS (%d of %d total)...", int(btui_fts_cb.bytes_transferred),
                     int(pr.file_size));
  const UINT32 now = p_ticks.load()();
  const UINT32 elapsed_ms = (now - btui_fts_cb.ref_tick) * 10u;
  if (elapsed_ms <= 1000) return;
  const UINT32 bytes = btui_fts_cb.bytes_transferred - btui_fts_cb.bytes_at_ref;
  if (appl_trace_level >= 2)
    APPL_TRACE_WARNING("btui_fts_cback(BTA_FTS_PROGRESS_EVT), %d KB/s, time_ms_elapsed: %d", int(bytes / elapsed_ms),
                       int(elapsed_ms));
  btui_fts_cb.ref_tick = now;
  btui_fts_cb.bytes_at_ref = btui_fts_cb.bytes_transferred;
  uint8_t b[8];
  kvl::ByteWriter w(b, sizeof(b));
  w.u32le(pr.file_size).u32le(btui_fts_cb.bytes_transferred);
  send(KVLIF_FTPS_FILE_TRANSFER_IN_PRGS_CMPL_EVT, b, sizeof(b));
}

void auth(const tBTA_FTS_AUTH& a) {
  if (a.p_userid != nullptr && a.userid_len != 0) {
    char user[BTA_FTS_MAX_USERID_LEN + 1] = {};
    std::memcpy(user, a.p_userid, a.userid_len < BTA_FTS_MAX_USERID_LEN ? a.userid_len : BTA_FTS_MAX_USERID_LEN);
    APPL_TRACE_EVENT("File Transfer: Authentication Processed for User ID [%s]...", user);
  } else {
    APPL_TRACE_EVENT("File Transfer: Authentication Processed without client user id...");
  }
  if (a.userid_required) APPL_TRACE_EVENT("               *** Client Requests User ID ***");
  char password[PROPERTY_VALUE_MAX];
  property_get(BTUI_FTS_PASSWORD_PROP, password, BTUI_FTS_PASSWORD_DEFAULT);
  BTA_FtsAuthRsp(password, "Guest");
  std::memset(password, 0, sizeof(password));
}

}  // namespace

void btapp_fts_set_tick_source(UINT32 (*p_tick)()) { p_ticks = p_tick ? p_tick : kernel_ticks; }

void btapp_fts_init() {
  stack_call_record("btapp_fts_init");
  int r = KVL_IF_ServerInit();
  APPL_TRACE_DEBUG("%s IFS init result = %d", "btapp_fts_init", r);
  int h = -1;
  r = KVL_IF_RegisterSubSystem(&h, SUB_FTPS, nullptr, btapp_fts_on_rx_ctrl);
  kvl_if_fts_handle = h;
  APPL_TRACE_DEBUG("KVL_IF_RegisterSubSystem result = %d kvl_if_fts_handle = %d", r, h);
}

void btapp_fts_disable() {
  stack_call_record("btapp_fts_disable");
  BTA_FtsDisable();
}

UINT8 BTAPP_FtsHandleEvents(BT_HDR* p_msg) {
  stack_call_record("BTAPP_FtsHandleEvents " + rec_u(p_msg->event));
  APPL_TRACE_EVENT("BTAPP_FtsHandleEvents( Event %d )", p_msg->event);
  APPL_TRACE_WARNING("BTAPP_FtsHandleEvents( unhandled event %d (0x%x) )", p_msg->event, p_msg->event);
  return 1;
}

void btapp_fts_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  kvl_if_fts_handle = handle;
  switch (msg_id) {
    case KVLIF_FTPS_ENABLE: btapp_fts_on_rx_enable(); break;
    case KVLIF_FTPS_DISABLE: BTA_FtsDisable(); break;
    case KVLIF_FTPS_CLOSE: BTA_FtsClose(); break;
    case KVLIF_FTPS_AUTH_RSP: break;
    case KVLIF_FTPS_ACCESS_RSP: btapp_fts_on_rx_access(p, len); break;
    default: APPL_TRACE_DEBUG("%s unknow command %d", "btapp_fts_on_rx_ctrl", msg_id); break;
  }
}

void btui_fts_cback(tBTA_FTS_EVT event, tBTA_FTS* p_data) {
  switch (event) {
    case BTA_FTS_ENABLE_EVT:
      APPL_TRACE_EVENT("File Transfer: Server Enabled...");
      send(KVLIF_FTPS_ENABLE_EVT);
      break;
    case BTA_FTS_OPEN_EVT: {
      const UINT8* a = p_data->bd_addr;
      __android_log_print(ANDROID_LOG_INFO, TAG, "%s: BTA_FTS_OPEN_EVT, bd_addr = [%02x%02x%02x%02x%02x%02x]",
                          "btui_fts_cback", a[0], a[1], a[2], a[3], a[4], a[5]);
      send(KVLIF_FTPS_OPEN_EVT, a, BD_ADDR_LEN);
      break;
    }
    case BTA_FTS_CLOSE_EVT:
      APPL_TRACE_EVENT("File Transfer: Connection Closed...");
      send(KVLIF_FTPS_CLOSE_EVT);
      break;
    case BTA_FTS_AUTH_EVT: auth(p_data->auth); break;
    case BTA_FTS_ACCESS_EVT: {
      const tBTA_FTS_ACCESS& a = p_data->access;
      const UINT8* d = a.bd_addr;
      __android_log_print(ANDROID_LOG_INFO, TAG,
                          "%s: BTA_FTS_ACCESS_EVT, File [%s], Size [%d], Device [%s][%02x%02x%02x%02x%02x%02x]",
                          "btui_fts_cback", a.p_name ? a.p_name : "", int(a.size), a.dev_name, d[0], d[1], d[2],
                          d[3], d[4], d[5]);
      btui_fts_cb.bytes_transferred = 0;
      btui_fts_cb.ref_tick = p_ticks.load()();
      btui_fts_cb.bytes_at_ref = 0;
      send_access(a);
      break;
    }
    case BTA_FTS_PROGRESS_EVT: progress(p_data->prog); break;
    case BTA_FTS_PUT_CMPL_EVT:
      APPL_TRACE_EVENT("File Transfer: Put File Complete, status %d, [%s]", p_data->obj.status,
                       p_data->obj.p_name ? p_data->obj.p_name : "");
      send_cmpl(KVLIF_FTPS_OPER_PUT_CMPL_EVT, p_data->obj);
      break;
    case BTA_FTS_GET_CMPL_EVT:
      APPL_TRACE_EVENT("File Transfer: Get File Complete, status %d, [%s]", p_data->obj.status,
                       p_data->obj.p_name ? p_data->obj.p_name : "");
      send_cmpl(KVLIF_FTPS_OPER_GET_CMPL_EVT, p_data->obj);
      break;
    case BTA_FTS_DEL_CMPL_EVT:
      APPL_TRACE_EVENT("File Transfer: Delete Complete, status %d, [%s]", p_data->obj.status,
                       p_data->obj.p_name ? p_data->obj.p_name : "");
      send_cmpl(KVLIF_FTPS_OPER_DEL_CMPL_EVT, p_data->obj);
      break;
    case BTA_FTS_DISABLE_EVT:
      APPL_TRACE_EVENT("File Transfer: Server Disabled...");
      send(KVLIF_FTPS_DISABLE_EVT);
      break;
    case BTA_FTS_LINK_MOVED_EVT: break;
    default: APPL_TRACE_EVENT("File Transfer: Unknown Event (0x%02x)...", event); break;
  }
}
