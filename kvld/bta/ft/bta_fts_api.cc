// The file transfer server's API and configuration: each call posts one
// message to the stack task, or nothing when no buffer is free.
#include <cstring>

#include "bta/ft/bta_fts_int.h"
#include "bta/sys/bta_sys.h"

const tBTA_FT_CFG bta_ft_cfg = {
    0,     // realm character set
    FALSE, // user id required
    0,     // suspended sessions off
    0,     // suspended sessions kept
    TRUE,  // OBEX over L2CAP
    OBX_SRM_ENABLE,
};
const tBTA_FT_CFG* p_bta_ft_cfg = &bta_ft_cfg;

namespace {

const tBTA_SYS_REG bta_fts_reg = {bta_fts_hdl_event, BTA_FtsDisable};

// A copy of at most max characters of s (none: empty) into dst[max + 1].
void copy_text(char* dst, const char* s, size_t max) {
  size_t n = s ? strnlen(s, max) : 0;
  if (n) std::memcpy(dst, s, n);
  dst[n] = '\0';
}

}  // namespace

void BTA_FtsEnable(UINT8 sec_mask, const char* p_service_name, const char* p_root_path, BOOLEAN enable_authen,
                   UINT8 realm_len, const UINT8* p_realm, tBTA_FTS_CBACK* p_cback, UINT8 app_id) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_FTS, &bta_fts_reg);
  GKI_sched_unlock();
  const UINT16 size = UINT16(sizeof(tBTA_FTS_API_ENABLE) + p_bta_fs_cfg->max_path_len + 1);
  auto* p = static_cast<tBTA_FTS_API_ENABLE*>(GKI_getbuf(size));
  if (p == nullptr) return;
  std::memset(p, 0, size);
  p->hdr.event = BTA_FTS_API_ENABLE_EVT;
  p->p_cback = p_cback;
  copy_text(p->servicename, p_service_name, BTA_FTS_SERVICE_NAME_LEN);
  p->p_root_path = reinterpret_cast<char*>(p + 1);
  copy_text(p->p_root_path, p_root_path, p_bta_fs_cfg->max_path_len);
  if (realm_len > BTA_FTS_MAX_REALM_LEN) realm_len = BTA_FTS_MAX_REALM_LEN;
  if (p_realm == nullptr) realm_len = 0;
  if (realm_len) std::memcpy(p->realm, p_realm, realm_len);
  p->realm_len = realm_len;
  p->sec_mask = sec_mask;
  p->app_id = app_id;
  p->auth_enabled = enable_authen;
  bta_sys_sendmsg(p);
}

void BTA_FtsDisable() {
  bta_sys_deregister(BTA_ID_FTS);
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(BT_HDR));
  p->event = BTA_FTS_API_DISABLE_EVT;
  bta_sys_sendmsg(p);
}

void BTA_FtsClose() {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(BT_HDR));
  p->event = BTA_FTS_API_CLOSE_EVT;
  bta_sys_sendmsg(p);
}

void BTA_FtsAuthRsp(const char* p_password, const char* p_userid) {
  auto* p = static_cast<tBTA_FTS_API_AUTHRSP*>(GKI_getbuf(sizeof(tBTA_FTS_API_AUTHRSP)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(*p));
  p->hdr.event = BTA_FTS_API_AUTHRSP_EVT;
  p->key_len = p_password ? UINT8(strnlen(p_password, BTA_FTS_MAX_PASSWORD_LEN)) : 0;
  if (p->key_len) std::memcpy(p->key, p_password, p->key_len);
  p->userid_len = p_userid ? UINT8(strnlen(p_userid, BTA_FTS_MAX_USERID_LEN)) : 0;
  if (p->userid_len) std::memcpy(p->userid, p_userid, p->userid_len);
  bta_sys_sendmsg(p);
}

void BTA_FtsAccessRsp(tBTA_FT_OPER oper, UINT8 access, const char* p_name) {
  // One character more than a path may have, so that the server can
  // refuse a name too long for it instead of storing under a cut one.
  const UINT16 size = UINT16(sizeof(tBTA_FTS_API_ACCESSRSP) + p_bta_fs_cfg->max_path_len + 2);
  auto* p = static_cast<tBTA_FTS_API_ACCESSRSP*>(GKI_getbuf(size));
  if (p == nullptr) return;
  std::memset(p, 0, size);
  p->hdr.event = BTA_FTS_API_ACCESSRSP_EVT;
  p->oper = oper;
  p->access = access;
  p->p_name = reinterpret_cast<char*>(p + 1);
  copy_text(p->p_name, p_name, p_bta_fs_cfg->max_path_len + 1);
  bta_sys_sendmsg(p);
}
