// Patch-RAM download module. The file is read whole and checked before
// the loader sends anything: a cut record, an opcode a patch may not
// carry or an empty file fails the download with nothing written. The
// checked bytes are then fed to the loader, one HCD record or 250 raw
// bytes at a time, each when the loader asks for more.
// Directory entries and file sizes of the device root in full, also on
// the 32-bit target (readdir and fstat would refuse 64-bit values).
#define _FILE_OFFSET_BITS 64

#include "bta/prm/bta_prm_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bta/sys/bta_sys.h"
#include "platform/android/device_root.h"
#include "platform/log/kvl_trace.h"
#include "stack/hci/ztv7310_prm.h"

namespace {

#define PRM_ST_OPENING 1
#define PRM_ST_READING 2
#define PRM_ST_WAIT_LOADER 3

struct tBTA_PRM_CB {
  tBTA_PRM_CBACK* p_cback = nullptr;
  UINT32 file_size = 0;
  UINT32 bytes_read = 0;
  UINT32 patch_addr = 0;
  int fd = -1;
  std::vector<UINT8> file;  // the checked contents
  UINT16 chunk_len = 0;
  UINT8 state = 0;
  UINT8 fs_app_id = 0;
  UINT8 internal = 0;
  UINT8 hcd = 0;
  std::string name;
};
tBTA_PRM_CB bta_prm_cb;

const tBTA_SYS_REG bta_prm_reg = {bta_prm_hdl_event, nullptr};

void post(UINT16 event) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) {
    // Nothing would ever answer: end the download here.
    if (event != BTA_PRM_FAIL_EVT && event != BTA_PRM_DONE_EVT) APPL_TRACE_ERROR("bta_prm: no buffer");
    tBTA_PRM_CBACK* cb = bta_prm_cb.p_cback;
    bta_prm_cb = tBTA_PRM_CB{};
    if (cb) cb(event == BTA_PRM_DONE_EVT ? 0 : 1);
    return;
  }
  *p = BT_HDR{event, 0, 0, 0};
  bta_sys_sendmsg(p);
}

void close_file() {
  if (bta_prm_cb.fd >= 0) close(bta_prm_cb.fd);
  bta_prm_cb.fd = -1;
}

void fail() {
  close_file();
  tBTA_PRM_CBACK* cb = bta_prm_cb.p_cback;
  bta_prm_cb = tBTA_PRM_CB{};
  if (cb) cb(1);
}

bool ends_with_hcd(const std::string& n) { return n.size() >= 4 && n.compare(n.size() - 4, 4, ".hcd") == 0; }

// Reads the whole file; false when it cannot be read or is too large.
bool read_whole(int fd, std::vector<UINT8>& out) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || UINT64(st.st_size) > BTA_PRM_MAX_FILE_SIZE) return false;
  out.resize(size_t(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

void start(const BT_HDR* p_msg) {
  tBTA_PRM_CBACK* cb;
  UINT32 addr;
  std::memcpy(&cb, p_msg + 1, sizeof(cb));
  const UINT8* q = reinterpret_cast<const UINT8*>(p_msg + 1) + sizeof(cb);
  std::memcpy(&addr, q, sizeof(addr));
  UINT8 app_id = q[4];
  const char* name = reinterpret_cast<const char*>(q + 5);
  bta_prm_cb = tBTA_PRM_CB{};
  bta_prm_cb.p_cback = cb;
  bta_prm_cb.fs_app_id = app_id;
  bta_prm_cb.patch_addr = addr;
  if (name[0]) {
    bta_prm_cb.state = PRM_ST_OPENING;
    bta_prm_cb.name = name;
    bta_prm_cb.hcd = ends_with_hcd(bta_prm_cb.name);
    bta_prm_cb.chunk_len = bta_prm_cb.hcd ? BTA_PRM_HCD_BUF_LEN : BTA_PRM_RAW_BUF_LEN;
    post(BTA_PRM_CI_OPEN_EVT);
  } else {
    bta_prm_cb.internal = 1;
    bta_prm_cb.state = PRM_ST_WAIT_LOADER;
    ZTV7310_PrmInit(bta_lower_level_prm_cback, TRUE, addr, 0);
  }
}

void opened() {
  tBTA_PRM_CB& cb = bta_prm_cb;
  cb.fd = open(kvl_dev_path(cb.name).c_str(), O_RDONLY | O_CLOEXEC);
  if (cb.fd < 0 || !read_whole(cb.fd, cb.file)) {
    APPL_TRACE_ERROR("bta_prm: cannot read patch file %s", cb.name.c_str());
    fail();
    return;
  }
  const char* why = cb.file.empty() ? "empty patch" : nullptr;
  if (!why && cb.hcd) why = ztv7310_prm_check_hcd(cb.file);
  if (why) {
    APPL_TRACE_ERROR("bta_prm: patch file %s refused: %s", cb.name.c_str(), why);
    fail();
    return;
  }
  cb.file_size = UINT32(cb.file.size());
  cb.state = PRM_ST_WAIT_LOADER;
  ZTV7310_PrmInit(bta_lower_level_prm_cback, FALSE, cb.patch_addr,
                  cb.hcd ? ZTV7310_PRM_FORMAT_HCD : ZTV7310_PRM_FORMAT_BIN);
}

void launch() {
  bta_prm_cb.state = PRM_ST_WAIT_LOADER;
  close_file();
  if (!ZTV7310_PrmLaunchRam()) fail();
}

// The loader wants the next chunk: one whole record, or 250 raw bytes.
void next() {
  tBTA_PRM_CB& cb = bta_prm_cb;
  if (cb.internal) return;
  cb.state = PRM_ST_READING;
  if (cb.bytes_read >= cb.file_size) {
    launch();
    return;
  }
  const UINT8* p = cb.file.data() + cb.bytes_read;
  UINT32 left = cb.file_size - cb.bytes_read;
  UINT32 n = cb.hcd ? 3u + p[2] : (left < BTA_PRM_RAW_BUF_LEN ? left : BTA_PRM_RAW_BUF_LEN);
  cb.bytes_read += n;
  cb.state = PRM_ST_WAIT_LOADER;
  if (!ZTV7310_PrmLoadData(p, UINT16(n))) fail();
}

}  // namespace

void BTA_PatchRam(tBTA_PRM_CBACK* p_cback, const char* p_name, UINT8 fs_app_id, UINT32 address) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_PRM, &bta_prm_reg);
  GKI_sched_unlock();
  size_t nlen = p_name ? strnlen(p_name, 1024) : 0;
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + sizeof(p_cback) + 5 + nlen + 1)));
  if (p == nullptr) {
    if (p_cback) p_cback(1);
    return;
  }
  *p = BT_HDR{BTA_PRM_API_START_EVT, 0, 0, 0};
  UINT8* q = reinterpret_cast<UINT8*>(p + 1);
  std::memcpy(q, &p_cback, sizeof(p_cback));
  q += sizeof(p_cback);
  std::memcpy(q, &address, sizeof(address));
  q[4] = fs_app_id;
  if (nlen) std::memcpy(q + 5, p_name, nlen);
  q[5 + nlen] = 0;
  bta_sys_sendmsg(p);
}

void bta_lower_level_prm_cback(UINT8 status) {
  APPL_TRACE_DEBUG("bta_lower_level_prm_cback status 0x%x", status);
  if (status == ZTV7310_PRM_STS_CONTINUE)
    post(BTA_PRM_NEXT_EVT);
  else if (status == ZTV7310_PRM_STS_COMPLETE)
    post(BTA_PRM_DONE_EVT);
  else if (status == ZTV7310_PRM_STS_ABORT)
    post(BTA_PRM_FAIL_EVT);
}

BOOLEAN bta_prm_hdl_event(BT_HDR* p_msg) {
  APPL_TRACE_DEBUG("PRM state  0x%x, event 0x%x", bta_prm_cb.state, p_msg->event);
  switch (p_msg->event) {
    case BTA_PRM_API_START_EVT:
      start(p_msg);
      break;
    case BTA_PRM_CI_OPEN_EVT:
      opened();
      break;
    case BTA_PRM_NEXT_EVT:
      next();
      break;
    case BTA_PRM_DONE_EVT: {
      close_file();
      tBTA_PRM_CBACK* cb = bta_prm_cb.p_cback;
      bta_prm_cb = tBTA_PRM_CB{};
      if (cb) cb(0);
      break;
    }
    case BTA_PRM_FAIL_EVT:
      fail();
      break;
    default:
      break;
  }
  return TRUE;
}
