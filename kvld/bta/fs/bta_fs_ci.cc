// The file-system call-ins: each takes one buffer, fills its message and
// posts it to the stack task; without a buffer the answer is dropped.
#include <cstring>

#include "bta/fs/bta_fs_api.h"
#include "bta/sys/bta_sys.h"

const tBTA_FS_CFG bta_fs_cfg = {256, 294, '/'};
const tBTA_FS_CFG* p_bta_fs_cfg = &bta_fs_cfg;

namespace {
template <typename T>
T* ci_getbuf(UINT16 evt, size_t extra = 0) {
  size_t size = sizeof(T) + extra;
  if (size > 0xFFFF) return nullptr;
  T* p = static_cast<T*>(GKI_getbuf(UINT16(size)));
  if (p != nullptr) p->hdr = BT_HDR{evt, 0, 0, 0};
  return p;
}
}  // namespace

void bta_fs_ci_open(int fd, tBTA_FS_CO_STATUS status, UINT32 file_size, UINT16 evt) {
  auto* p = ci_getbuf<tBTA_FS_CI_OPEN_EVT>(evt);
  if (p == nullptr) return;
  p->status = status;
  p->file_size = file_size;
  p->fd = fd;
  p->p_file = nullptr;
  bta_sys_sendmsg(p);
}

void bta_fs_ci_read(int fd, UINT16 num_bytes_read, tBTA_FS_CO_STATUS status, UINT16 evt) {
  auto* p = ci_getbuf<tBTA_FS_CI_READ_EVT>(evt);
  if (p == nullptr) return;
  p->status = status;
  p->fd = fd;
  p->num_read = num_bytes_read;
  bta_sys_sendmsg(p);
}

void bta_fs_ci_write(int fd, tBTA_FS_CO_STATUS status, UINT16 evt) {
  auto* p = ci_getbuf<tBTA_FS_CI_WRITE_EVT>(evt);
  if (p == nullptr) return;
  p->status = status;
  p->fd = fd;
  bta_sys_sendmsg(p);
}

void bta_fs_ci_direntry(tBTA_FS_CO_STATUS status, UINT16 evt) {
  if (evt == BTA_FS_CI_DIRENTRY_ANY_EVT) evt = BTA_FTS_CI_DIRENTRY_EVT;
  auto* p = ci_getbuf<tBTA_FS_CI_GETDIR_EVT>(evt);
  if (p == nullptr) return;
  p->status = status;
  bta_sys_sendmsg(p);
}

void bta_fs_ci_action(tBTA_FS_CO_STATUS status, UINT16 evt) {
  auto* p = ci_getbuf<tBTA_FS_CI_ACTION_EVT>(evt);
  if (p == nullptr) return;
  p->status = status;
  bta_sys_sendmsg(p);
}

void bta_fs_ci_resume_op(int fd, tBTA_FS_CO_STATUS status, const char* p_file, UINT32 file_size, UINT16 evt) {
  size_t len = p_file ? strlen(p_file) : 0;
  auto* p = ci_getbuf<tBTA_FS_CI_RESUME_OP_EVT>(evt, len + 1);
  if (p == nullptr) return;
  char* name = reinterpret_cast<char*>(p + 1);
  if (len) std::memcpy(name, p_file, len);
  name[len] = '\0';
  p->status = status;
  p->file_size = file_size;
  p->fd = fd;
  p->p_file = name;
  bta_sys_sendmsg(p);
}

void bta_fs_ci_resume(const BD_ADDR p_bd_addr, UINT8* p_sess_info, UINT32 timeout, UINT32 offset, UINT8 ssn,
                      UINT8 info, tBTA_FS_CO_STATUS status, UINT16 evt) {
  auto* p = ci_getbuf<tBTA_FS_CI_RESUME_EVT>(evt);
  if (p == nullptr) return;
  p->status = status;
  p->p_addr = nullptr;
  std::memset(p->bd_addr, 0, BD_ADDR_LEN);
  if (p_bd_addr != nullptr) {
    std::memcpy(p->bd_addr, p_bd_addr, BD_ADDR_LEN);
    p->p_addr = p->bd_addr;
  }
  p->p_sess_info = p_sess_info;
  p->timeout = timeout;
  p->offset = offset;
  p->ssn = ssn;
  p->info = info;
  bta_sys_sendmsg(p);
}
