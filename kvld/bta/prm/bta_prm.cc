// Patch-RAM download module. The patch file is read through the
// file-system call-outs in chunks, each when the controller's loader asks
// for more: an HCD file one record at a time (its 3-byte header, then its
// parameters), any other file in 250-byte pieces. An HCD file is first
// walked header by header and checked whole, so that a cut record or an
// opcode a patch may not carry fails the download with nothing written.
#include "bta/prm/bta_prm_api.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "bta/fs/bta_fs_co.h"
#include "bta/sys/bta_sys.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/hci/ztv7310_prm.h"

namespace {

#define PRM_ST_OPENING 1
#define PRM_ST_READING 2
#define PRM_ST_WAIT_LOADER 3
#define PRM_ST_CHECKING 4

#define BTA_PRM_HCD_HDR_LEN 3

struct tBTA_PRM_CB {
  tBTA_PRM_CBACK* p_cback = nullptr;
  UINT32 file_size = 0;
  UINT32 bytes_read = 0;
  UINT32 patch_addr = 0;
  int fd = -1;
  std::array<UINT8, BTA_PRM_HCD_BUF_LEN> buf{};  // the chunk in hand
  UINT16 buf_len = 0;
  UINT8 state = 0;
  UINT8 fs_app_id = 0;
  UINT8 internal_patch = 0;
  UINT8 hcd_format = 0;
  UINT32 check_offset = 0;  // the record the check has reached
};
tBTA_PRM_CB bta_prm_cb;

const tBTA_SYS_REG bta_prm_reg = {bta_prm_hdl_event, nullptr};

void reset_cb() { bta_prm_cb = tBTA_PRM_CB{}; }

void close_file() {
  if (bta_prm_cb.fd >= 0) bta_fs_co_close(bta_prm_cb.fd, bta_prm_cb.fs_app_id);
  bta_prm_cb.fd = -1;
}

void fail(const char* why) {
  if (why) APPL_TRACE_ERROR("bta_prm: patch download failed: %s", why);
  close_file();
  tBTA_PRM_CBACK* cb = bta_prm_cb.p_cback;
  reset_cb();
  if (cb) cb(1);
}

void post(UINT16 event) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) {
    // Nothing would ever answer: end the download here.
    if (event == BTA_PRM_DONE_EVT) {
      close_file();
      tBTA_PRM_CBACK* cb = bta_prm_cb.p_cback;
      reset_cb();
      if (cb) cb(0);
    } else {
      fail("no buffer");
    }
    return;
  }
  *p = BT_HDR{event, 0, 0, 0};
  bta_sys_sendmsg(p);
}

bool ends_with_hcd(const char* n) {
  size_t len = strlen(n);
  return len >= 4 && std::strcmp(n + len - 4, ".hcd") == 0;
}

void read_header(UINT16 evt) {
  tBTA_PRM_CB& cb = bta_prm_cb;
  bta_fs_co_read(cb.fd, cb.buf.data(), BTA_PRM_HCD_HDR_LEN, evt, 0, cb.fs_app_id);
}

void start_loader() {
  tBTA_PRM_CB& cb = bta_prm_cb;
  cb.state = PRM_ST_WAIT_LOADER;
  ZTV7310_PrmInit(bta_lower_level_prm_cback, FALSE, cb.patch_addr,
                  cb.hcd_format ? ZTV7310_PRM_FORMAT_HCD : ZTV7310_PRM_FORMAT_BIN);
}

void start(const BT_HDR* p_msg) {
  tBTA_PRM_CBACK* cback;
  UINT32 addr;
  std::memcpy(&cback, p_msg + 1, sizeof(cback));
  const UINT8* q = reinterpret_cast<const UINT8*>(p_msg + 1) + sizeof(cback);
  std::memcpy(&addr, q, sizeof(addr));
  const UINT8 app_id = q[4];
  const char* name = reinterpret_cast<const char*>(q + 5);
  reset_cb();
  tBTA_PRM_CB& cb = bta_prm_cb;
  cb.p_cback = cback;
  cb.fs_app_id = app_id;
  cb.patch_addr = addr;
  if (name[0]) {
    cb.state = PRM_ST_OPENING;
    cb.hcd_format = ends_with_hcd(name);
    cb.buf_len = cb.hcd_format ? BTA_PRM_HCD_BUF_LEN : BTA_PRM_RAW_BUF_LEN;
    bta_fs_co_open(name, BTA_FS_OPEN_RDONLY, 0, BTA_PRM_CI_OPEN_EVT, app_id);
  } else {
    cb.internal_patch = 1;
    cb.state = PRM_ST_WAIT_LOADER;
    ZTV7310_PrmInit(bta_lower_level_prm_cback, TRUE, addr, 0);
  }
}

void opened(const tBTA_FS_CI_OPEN_EVT* p) {
  tBTA_PRM_CB& cb = bta_prm_cb;
  if (p->status != BTA_FS_ST_OK) {
    fail("cannot open the patch file");
    return;
  }
  cb.fd = p->fd;
  cb.file_size = p->file_size;
  if (cb.file_size == 0) {
    fail("empty patch");
    return;
  }
  if (cb.hcd_format) {
    cb.state = PRM_ST_CHECKING;
    cb.check_offset = 0;
    read_header(BTA_PRM_CI_CHECK_HDR_EVT);
  } else {
    start_loader();
  }
}

// The rule every record of an HCD patch must meet; header holds its 3
// bytes and end is where the record ends in the file.
const char* check_record(const UINT8* header, UINT32 end) {
  if (end > bta_prm_cb.file_size) return "record parameters cut short";
  kvl::ByteReader r(header, BTA_PRM_HCD_HDR_LEN);
  UINT16 opcode = r.u16le();
  UINT8 len = r.u8();
  return ztv7310_prm_check_hcd_record(opcode, len, bta_prm_cb.file_size - end);
}

// One header of the check: the next one, or the download from the start
// once the last record ends exactly at the end of the file.
void checked_header(const tBTA_FS_CI_READ_EVT* p) {
  tBTA_PRM_CB& cb = bta_prm_cb;
  if (p->status == BTA_FS_ST_FAIL || p->num_read != BTA_PRM_HCD_HDR_LEN) {
    fail(p->status == BTA_FS_ST_FAIL ? "read error" : "record header cut short");
    return;
  }
  UINT32 end = cb.check_offset + BTA_PRM_HCD_HDR_LEN + cb.buf[2];
  if (const char* why = check_record(cb.buf.data(), end)) {
    fail(why);
    return;
  }
  cb.check_offset = end;
  bta_fs_co_seek(cb.fd, INT32(end < cb.file_size ? end : 0), SEEK_SET, cb.fs_app_id);
  if (end < cb.file_size)
    read_header(BTA_PRM_CI_CHECK_HDR_EVT);
  else
    start_loader();
}

void launch() {
  bta_prm_cb.state = PRM_ST_WAIT_LOADER;
  close_file();
  if (!ZTV7310_PrmLaunchRam()) fail("the loader refused the launch");
}

// The loader wants the next chunk.
void next() {
  tBTA_PRM_CB& cb = bta_prm_cb;
  if (cb.internal_patch || cb.fd < 0) return;
  cb.buf.fill(0);
  cb.state = PRM_ST_READING;
  if (cb.bytes_read >= cb.file_size) {
    launch();
    return;
  }
  if (cb.hcd_format)
    read_header(BTA_PRM_CI_READ_HDR_EVT);
  else
    bta_fs_co_read(cb.fd, cb.buf.data(), cb.buf_len, BTA_PRM_CI_READ_DATA_EVT, 0, cb.fs_app_id);
}

void header_read(const tBTA_FS_CI_READ_EVT* p) {
  tBTA_PRM_CB& cb = bta_prm_cb;
  cb.bytes_read += p->num_read;
  if (p->num_read != BTA_PRM_HCD_HDR_LEN) {
    fail("record header cut short");
    return;
  }
  // The file may have changed since it was checked.
  if (const char* why = check_record(cb.buf.data(), cb.bytes_read + cb.buf[2])) {
    fail(why);
    return;
  }
  bta_fs_co_read(cb.fd, cb.buf.data() + BTA_PRM_HCD_HDR_LEN, cb.buf[2], BTA_PRM_CI_READ_DATA_EVT, 0, cb.fs_app_id);
}

void data_read(const tBTA_FS_CI_READ_EVT* p) {
  tBTA_PRM_CB& cb = bta_prm_cb;
  cb.state = PRM_ST_WAIT_LOADER;
  cb.bytes_read += p->num_read;
  if (p->status == BTA_FS_ST_FAIL) {
    fail("read error");
    return;
  }
  UINT16 len = p->num_read;
  if (cb.hcd_format) {
    // A record is sent whole or not at all.
    if (p->num_read != cb.buf[2]) {
      fail("record parameters cut short");
      return;
    }
    len = UINT16(BTA_PRM_HCD_HDR_LEN + p->num_read);
  } else if (len == 0) {
    fail("patch file shorter than its size");
    return;
  }
  if (!ZTV7310_PrmLoadData(cb.buf.data(), len)) fail("the loader refused the data");
}

}  // namespace

void BTA_PatchRam(tBTA_PRM_CBACK* p_cback, const char* p_name, UINT8 fs_app_id, UINT32 address) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_PRM, &bta_prm_reg);
  GKI_sched_unlock();
  size_t nlen = p_name ? strnlen(p_name, p_bta_fs_cfg->max_path_len + 1) : 0;
  if (nlen > p_bta_fs_cfg->max_path_len) {
    APPL_TRACE_ERROR("bta_prm: patch file name too long");
    if (p_cback) p_cback(1);
    return;
  }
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
  const auto* p_read = reinterpret_cast<const tBTA_FS_CI_READ_EVT*>(p_msg);
  switch (p_msg->event) {
    case BTA_PRM_API_START_EVT:
      start(p_msg);
      break;
    case BTA_PRM_CI_OPEN_EVT:
      opened(reinterpret_cast<const tBTA_FS_CI_OPEN_EVT*>(p_msg));
      break;
    case BTA_PRM_CI_CHECK_HDR_EVT:
      checked_header(p_read);
      break;
    case BTA_PRM_CI_READ_HDR_EVT:
      header_read(p_read);
      break;
    case BTA_PRM_CI_READ_DATA_EVT:
      data_read(p_read);
      break;
    case BTA_PRM_NEXT_EVT:
      next();
      break;
    case BTA_PRM_DONE_EVT: {
      close_file();
      tBTA_PRM_CBACK* cb = bta_prm_cb.p_cback;
      reset_cb();
      if (cb) cb(0);
      break;
    }
    case BTA_PRM_FAIL_EVT:
      fail("the loader failed");
      break;
    default:
      break;
  }
  return TRUE;
}
