// The phonebook access server's API and call-ins: each posts one message
// to the stack task, or nothing when no buffer is free.
#include <cstring>

#include "bta/fs/bta_fs_api.h"
#include "bta/pb/bta_pbs_int.h"
#include "bta/sys/bta_sys.h"
#include "platform/log/kvl_trace.h"

namespace {
// Turns calls from the application and answers from the phonebook call-outs into zero-filled
// messages, whose event later selects the handling behind bta_pbs_hdl_event. The strings and the
// realm that a message carries are copied in, so it does not point at the caller's buffers.
// BTA_PbsEnable has to come first, since it registers that handler with the system module before
// posting its own message.
const tBTA_PBS_CFG bta_pbs_cfg = {0, FALSE, 3, 0x01};
const tBTA_SYS_REG bta_pbs_reg = {bta_pbs_hdl_event, BTA_PbsDisable};

// T must begin with a BT_HDR, because the event is written through that type. The zero fill covers
// the extra bytes too, and callers rely on it for string terminators.
template <typename T>
T* new_msg(UINT16 event, UINT16 extra = 0) {
  const UINT16 size = UINT16(sizeof(T) + extra);
  auto* p = static_cast<T*>(GKI_getbuf(size));
  if (p == nullptr) return nullptr;
  std::memset(static_cast<void*>(p), 0, size);
  reinterpret_cast<BT_HDR*>(p)->event = event;
  return p;
}
}  // namespace

const tBTA_PBS_CFG* p_bta_pbs_cfg = &bta_pbs_cfg;

void BTA_PbsEnable(UINT8 sec_mask, const char* p_service_name, const char* p_root_path, BOOLEAN authenticate,
                   UINT8 realm_len, const UINT8* p_realm, tBTA_PBS_CBACK* p_cback, UINT8 app_id) {
  const size_t root_len = p_root_path ? strlen(p_root_path) : 0;
  // A root longer than a path may be would name another folder once cut.
  if (root_len > p_bta_fs_cfg->max_path_len) {
    APPL_TRACE_ERROR("BTA_PbsEnable: root path longer than %d refused", p_bta_fs_cfg->max_path_len);
    return;
  }
  GKI_sched_lock();
  bta_sys_register(BTA_ID_PBS, &bta_pbs_reg);
  GKI_sched_unlock();
  // The path rides behind the record with one byte for its terminator: "/data/pbs" has 9
  // characters, so 10 extra bytes are asked for.
  auto* p = new_msg<tBTA_PBS_API_ENABLE>(BTA_PBS_API_ENABLE_EVT, UINT16(root_len + 1));
  if (p == nullptr) return;
  // The caller can add security bits but not drop these: a mask of 0 becomes 0x36.
  p->sec_mask = UINT8(sec_mask | 0x36);
  // At most 35 bytes go into the 36-byte field, so a terminator always remains.
  const size_t n = p_service_name ? strnlen(p_service_name, BTA_PBS_SERVICE_NAME_LEN) : 0;
  if (n) std::memcpy(p->servicename, p_service_name, n);
  p->p_root_path = reinterpret_cast<char*>(p + 1);
  if (root_len) std::memcpy(p->p_root_path, p_root_path, root_len);
  p->authenticate = authenticate;
  p->realm_len = p_realm ? (realm_len > BTA_PBS_REALM_LEN ? BTA_PBS_REALM_LEN : realm_len) : 0;
  if (p->realm_len) std::memcpy(p->realm, p_realm, p->realm_len);
  p->p_cback = p_cback;
  p->app_id = app_id;
  bta_sys_sendmsg(p);
}

void BTA_PbsDisable() {
  bta_sys_deregister(BTA_ID_PBS);
  if (auto* p = new_msg<BT_HDR>(BTA_PBS_API_DISABLE_EVT)) bta_sys_sendmsg(p);
}

void BTA_PbsClose() {
  if (auto* p = new_msg<BT_HDR>(BTA_PBS_API_CLOSE_EVT)) bta_sys_sendmsg(p);
}

void BTA_PbsAuthRsp(const char* p_password, const char* p_userid) {
  auto* p = new_msg<tBTA_PBS_API_AUTHRSP>(BTA_PBS_API_AUTHRSP_EVT);
  if (p == nullptr) return;
  // The length travels with the bytes because a full field has no terminator: a 20-byte password
  // is cut to 16. A null pointer gives length 0 and the answer is still posted.
  p->password_len = p_password ? UINT8(strnlen(p_password, BTA_PBS_PASSWORD_LEN)) : 0;
  if (p->password_len) std::memcpy(p->password, p_password, p->password_len);
  p->userid_len = p_userid ? UINT8(strnlen(p_userid, BTA_PBS_USERID_LEN)) : 0;
  if (p->userid_len) std::memcpy(p->userid, p_userid, p->userid_len);
  bta_sys_sendmsg(p);
}

// The server acts on the path it built itself: the name is not carried.
void BTA_PbsAccessRsp(tBTA_PBS_OPER oper, tBTA_PBS_ACCESS_TYPE access, const char* /*p_name*/) {
  auto* p = new_msg<tBTA_PBS_API_ACCESSRSP>(BTA_PBS_API_ACCESSRSP_EVT);
  if (p == nullptr) return;
  p->oper = oper;
  p->access = access;
  bta_sys_sendmsg(p);
}

void bta_pbs_ci_open(int fd, tBTA_PBS_CO_STATUS status, UINT32 file_size) {
  auto* p = new_msg<tBTA_PBS_CI_OPEN_EVT>(BTA_PBS_CI_OPEN_EVT);
  if (p == nullptr) return;
  p->fd = fd;
  p->status = status;
  p->file_size = file_size;
  bta_sys_sendmsg(p);
}

void bta_pbs_ci_read(int fd, UINT16 num_bytes_read, tBTA_PBS_CO_STATUS status, BOOLEAN final) {
  auto* p = new_msg<tBTA_PBS_CI_READ_EVT>(BTA_PBS_CI_READ_EVT);
  if (p == nullptr) return;
  p->fd = fd;
  p->num_read = num_bytes_read;
  p->status = status;
  p->final = final;
  bta_sys_sendmsg(p);
}

// The entry itself does not travel: bta_pbs_co_getvlist was handed the buffer that receives it.
void bta_pbs_ci_getvlist(tBTA_PBS_CO_STATUS status, BOOLEAN final) {
  auto* p = new_msg<tBTA_PBS_CI_VLIST_EVT>(BTA_PBS_CI_VLIST_EVT);
  if (p == nullptr) return;
  p->status = status;
  p->final = final;
  bta_sys_sendmsg(p);
}
