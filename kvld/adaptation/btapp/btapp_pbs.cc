// The phonebook server glue. Client messages arrive on the client
// interface's thread and only call the server's API (which posts); the
// server's events arrive in the stack task and only send control messages
// to the one client.
#include "adaptation/btapp/btapp_pbs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "adaptation/kvl-if/server/kvl_if_msg.h"
#if KVL_HAVE_SQLITE
#include "adaptation/pbsql/btapp_vcard.h"
#endif
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "platform/android/android_log.h"
#include "platform/android/properties.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/stack_call_record.h"

#define TAG "BTAPP_PBS:"

tBTUI_PBS_CFG btui_pbs_cfg;
tBTUI_PBS_CB btui_pbs_cb;
std::atomic<int> kvl_if_pbs_handle{-1};

namespace {

// The access record's fields.
constexpr size_t kAddrAt = 2, kAddrLen = 20;
constexpr size_t kDevAt = 22, kDevLen = 32;
constexpr size_t kNameAt = 270, kNameLen = 256;
static_assert(kAddrAt + kAddrLen == kDevAt && kDevAt + kDevLen <= kNameAt);
static_assert(kNameAt + kNameLen == BTUI_PBS_ACCESS_LEN);

void send(uint16_t id, const uint8_t* p = nullptr, uint16_t len = 0) {
  KVL_IF_CtrlSend(kvl_if_pbs_handle.load(), SUB_PBS, id, p, len);
}

const char* oper_text(tBTA_PBS_OPER o) {
  switch (o) {
    case BTA_PBS_OPER_PULL_PB: return "PBS: Pull PB ";
    case BTA_PBS_OPER_SET_PB: return "PBS: Set Path ";
    case BTA_PBS_OPER_PULL_VCARD_LIST: return "PBS: Pull Vcard List ";
    default: return "PBS: Pull Vcard Entry ";
  }
}

void on_access_rsp(const uint8_t* p, uint16_t len) {
  if (len < 2) {
    APPL_TRACE_WARNING("%s access answer of %u bytes dropped", "btapp_pbs_on_rx_ctrl", unsigned(len));
    return;
  }
  const UINT8 oper = p[0], access = p[1];
  char name[kNameLen] = {};
  if (len > kNameAt) {
    const size_t n = strnlen(reinterpret_cast<const char*>(p + kNameAt), std::min<size_t>(len - kNameAt, kNameLen - 1));
    std::memcpy(name, p + kNameAt, n);
  }
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "#### %s op_code = %d access = %d file name %s ####\n",
                      "btapp_pbs_on_rx_ctrl", oper, access, name);
  BTA_PbsAccessRsp(oper, access ? BTA_PBS_ACCESS_ALLOW : BTA_PBS_ACCESS_FORBID, name);
}

void send_access(const tBTA_PBS_ACCESS& a) {
  auto* rec = static_cast<uint8_t*>(GKI_os_malloc(BTUI_PBS_ACCESS_LEN));
  if (rec == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "Can not allocate memory for kvl_params\n");
    return;
  }
  std::memset(rec, 0, BTUI_PBS_ACCESS_LEN);
  APPL_TRACE_DEBUG(" %s Send ACCESS_RSP  %d \n", "btui_pbs_cback", a.oper);
  kvl::ByteWriter w(rec, BTUI_PBS_ACCESS_LEN);
  w.u8(a.oper).u8(0);
  char addr[kAddrLen] = {};
  std::snprintf(addr, sizeof addr, "%2.2X:%2.2X:%2.2X:%2.2X:%2.2X:%2.2X", a.bd_addr[0], a.bd_addr[1], a.bd_addr[2],
                a.bd_addr[3], a.bd_addr[4], a.bd_addr[5]);
  w.bytes(reinterpret_cast<const uint8_t*>(addr), kAddrLen);
  // The whole name when it fits the field, else its first 31 bytes.
  uint8_t dev[kDevLen] = {};
  const size_t dn = strnlen(a.dev_name, sizeof a.dev_name);
  std::memcpy(dev, a.dev_name, dn <= kDevLen ? dn : kDevLen - 1);
  w.bytes(dev, kDevLen);
  uint8_t name[kNameLen] = {};
  if (a.p_name) std::memcpy(name, a.p_name, strnlen(a.p_name, kNameLen - 1));
  std::memcpy(rec + kNameAt, name, kNameLen);
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "#### PBS Access %s %s %s %d ####\n", reinterpret_cast<char*>(name),
                      addr, a.dev_name, a.oper);
  send(KVLIF_PBS_ACCESS_EVT, rec, BTUI_PBS_ACCESS_LEN);
  GKI_os_free(rec);
}

void auth(const tBTA_PBS_AUTH& a) {
  if (a.p_userid != nullptr && a.userid_len != 0) {
    char user[BTA_PBS_USERID_LEN + 1] = {};
    std::memcpy(user, a.p_userid, a.userid_len < BTA_PBS_USERID_LEN ? a.userid_len : BTA_PBS_USERID_LEN);
    APPL_TRACE_EVENT("PBS: Authentication Processed for User ID [%s]...", user);
  } else {
    APPL_TRACE_EVENT("PBS: Authentication Processed without client user id...");
  }
  if (a.userid_required) APPL_TRACE_EVENT("               *** Client Requests User ID ***");
  char password[PROPERTY_VALUE_MAX], userid[PROPERTY_VALUE_MAX];
  property_get(BTUI_PBS_PASSWORD_PROP, password, BTUI_PBS_PASSWORD_DEFAULT);
  property_get(BTUI_PBS_USERID_PROP, userid, BTUI_PBS_USERID_DEFAULT);
  BTA_PbsAuthRsp(password, userid);
  std::memset(password, 0, sizeof password);
}

}  // namespace

void btapp_pbs_init() {
  stack_call_record("btapp_pbs_init");
#if KVL_HAVE_SQLITE
  btapp_vcard_install();  // the object push glue's contacts, from the same database
#endif
  int r = KVL_IF_ServerInit();
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "%s IFS init result = %d", "btapp_pbs_init", r);
  APPL_TRACE_DEBUG("%s IFS init result = %d", "btapp_pbs_init", r);
  int h = -1;
  r = KVL_IF_RegisterSubSystem(&h, SUB_PBS, nullptr, btapp_pbs_on_rx_ctrl);
  kvl_if_pbs_handle = h;
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "KVL_IF_RegisterSubSystem result = %d kvl_if_pbs_handle = %d", r, h);
  APPL_TRACE_DEBUG("KVL_IF_RegisterSubSystem result = %d kvl_if_pbs_handle = %d", r, h);
}

void btapp_pbs_disable() {
  stack_call_record("btapp_pbs_disable");
  BTA_PbsDisable();
  btui_pbs_cb.state = 0;
}

void btapp_pbs_on_rx_enable() {
  APPL_TRACE_DEBUG("%s", "btapp_pbs_on_rx_enable");
  btui_pbs_cb.reserved = 0;
  auto* root = static_cast<char*>(GKI_getbuf(BTUI_PBS_ROOT_BUF_LEN));
  if (root == nullptr) return;
  std::memset(root, 0, BTUI_PBS_ROOT_BUF_LEN);
  std::snprintf(btui_pbs_cfg.service_name, sizeof btui_pbs_cfg.service_name, "%s", "Phonebook Access PSE");
  btui_pbs_cfg.sec_mask = 1;
  btui_pbs_cfg.auth_enabled = FALSE;
  std::snprintf(btui_pbs_cfg.realm, sizeof btui_pbs_cfg.realm, "%s", "guest");
  btui_pbs_cfg.realm_len = 5;
  BTA_PbsEnable(btui_pbs_cfg.sec_mask, btui_pbs_cfg.service_name, root, btui_pbs_cfg.auth_enabled,
                btui_pbs_cfg.realm_len, reinterpret_cast<const UINT8*>(btui_pbs_cfg.realm), btui_pbs_cback,
                BTUI_PBS_APP_ID);
  APPL_TRACE_EVENT("PBS SERVER enabled with Root Path [%s]", root);
  GKI_freebuf(root);
}

void btapp_pbs_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  kvl_if_pbs_handle = handle;
  switch (msg_id) {
    case KVLIF_PBS_ENABLE: btapp_pbs_on_rx_enable(); break;
    case KVLIF_PBS_DISABLE:
      APPL_TRACE_DEBUG("%s KVLIF_PBS_DISABLE", "btapp_pbs_on_rx_ctrl");
      btapp_pbs_disable();
      APPL_TRACE_DEBUG("#### Finish btapp_pbs_disable() ####");
      break;
    case KVLIF_PBS_AUTH_RSP: break;  // the glue answers authentication itself
    case KVLIF_PBS_ACCESS_RSP: on_access_rsp(p, len); break;
    default: APPL_TRACE_DEBUG("%s unknow command %d", "btapp_pbs_on_rx_ctrl", msg_id); break;
  }
}

void btui_pbs_cback(tBTA_PBS_EVT event, tBTA_PBS* p_data) {
  APPL_TRACE_EVENT("btui_pbs_cback : events %d received ...", event);
  switch (event) {
    case BTA_PBS_ENABLE_EVT:
      APPL_TRACE_EVENT("PBS : Server Enabled...");
      btui_pbs_cb.state = 1;
      send(KVLIF_PBS_ENABLE_EVT);
      break;
    case BTA_PBS_OPEN_EVT: {
      btui_pbs_cb.state = 2;
      send(KVLIF_PBS_OPEN_EVT);
      const UINT8* a = p_data->open.bd_addr;
      APPL_TRACE_EVENT("PBS: Connection Opened, peer BD %02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4],
                       a[5]);
      break;
    }
    case BTA_PBS_CLOSE_EVT:
      btui_pbs_cb.state = 1;
      send(KVLIF_PBS_CLOSE_EVT);
      APPL_TRACE_EVENT("PBS: Connection Closed...");
      break;
    case BTA_PBS_AUTH_EVT: auth(p_data->auth); break;
    case BTA_PBS_ACCESS_EVT:
      APPL_TRACE_EVENT("  Name [%s], Device [%s]", p_data->access.p_name ? p_data->access.p_name : "",
                       p_data->access.dev_name);
      send_access(p_data->access);
      break;
    case BTA_PBS_OPER_CMPL_EVT: {
      const tBTA_PBS_OBJECT& o = p_data->obj;
      std::string line = oper_text(o.operation);
      line += o.status ? "Failed for:" : "Successed for:";
      if (o.p_name) line.append(o.p_name, strnlen(o.p_name, 400));
      APPL_TRACE_EVENT("%s", line.c_str());
      break;
    }
    default: APPL_TRACE_EVENT("PBS: Unknown Event (0x%02x)...", event); break;
  }
}
