// Patch-RAM loader. It keeps one record, runs in the stack task and is
// paced by the completions of its own vendor commands.
#include "stack/hci/ztv7310_prm.h"

#include <cstring>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"

#define PRM_TRACE(...) LogMsg(TRACE_WORD(7, 0, TRACE_TYPE_API), __VA_ARGS__)

tZTV7310_PRM_CB ztv7310_prm_cb;

namespace {

// The built-in patch: two Write RAM records and Launch RAM.
constexpr UINT16 kRec1Len = 139;
constexpr UINT16 kRec2Len = 42;
constexpr UINT16 kBuiltinLen = (3 + kRec1Len) + (3 + kRec2Len) + (3 + 4);
static_assert(kBuiltinLen == 194);

struct BuiltinPatch {
  UINT8 bytes[kBuiltinLen];
  constexpr BuiltinPatch() : bytes{} {
    size_t i = 0;
    auto rec = [&](UINT16 op, UINT8 len) {
      bytes[i++] = UINT8(op);
      bytes[i++] = UINT8(op >> 8);
      bytes[i++] = len;
    };
    auto addr = [&](UINT32 a) {
      for (int k = 0; k < 4; ++k) bytes[i++] = UINT8(a >> (8 * k));
    };
    const UINT32 base = ZTV7310_PRM_DEF_ADDR;
    rec(HCI_ZTV_WRITE_RAM, kRec1Len);
    addr(base);
    for (UINT16 k = 0; k < kRec1Len - 4; ++k) bytes[i++] = UINT8(0x5A ^ k);
    rec(HCI_ZTV_WRITE_RAM, kRec2Len);
    addr(base + kRec1Len - 4);
    for (UINT16 k = 0; k < kRec2Len - 4; ++k) bytes[i++] = UINT8(0xA5 ^ k);
    rec(HCI_ZTV_LAUNCH_RAM, 4);
    addr(ZTV7310_PRM_LAUNCH_ADDR);
  }
};
constexpr BuiltinPatch kBuiltin;

void prm_report(UINT8 status) {
  if (ztv7310_prm_cb.p_cb) ztv7310_prm_cb.p_cb(status);
}

// Without a buffer nothing goes out and no completion will come: the
// caller hears of the failure at once.
void prm_send(UINT16 opcode, UINT8 len, const UINT8* p) {
  if (BTM_VendorSpecificCommand(opcode, len, p, ztv7310_prm_command_complete_cback) == BTM_NO_RESOURCES)
    prm_report(ZTV7310_PRM_STS_ABORT);
}

void prm_launch() {
  UINT8 a[4];
  kvl::ByteWriter(a, 4).u32le(ZTV7310_PRM_LAUNCH_ADDR);
  prm_send(HCI_ZTV_LAUNCH_RAM, 4, a);
}

// Sends the piece of the data in hand that starts at tx_patch_sent.
void ztv7310_prm_send_next_patch() {
  tZTV7310_PRM_CB& cb = ztv7310_prm_cb;
  UINT16 left = UINT16(cb.tx_patch_length - cb.tx_patch_sent);
  const UINT8* p = cb.p_patch_data + cb.tx_patch_sent;
  if (cb.format_type == ZTV7310_PRM_FORMAT_HCD) {
    kvl::ByteReader r(p, left);
    UINT16 opcode = r.u16le();
    UINT8 len = r.u8();
    if (!r.ok() || !r.has(len)) {
      // A cut record is never sent; the caller hears of the failure.
      prm_report(ZTV7310_PRM_STS_ABORT);
      return;
    }
    cb.tx_patch_sent = UINT16(cb.tx_patch_sent + len + 3);
    if (opcode == HCI_ZTV_LAUNCH_RAM) cb.state = ZTV7310_PRM_ST_WAITING_FOR_LAUNCH;
    prm_send(opcode, len, r.cur());
  } else {
    UINT8 buf[4 + ZTV7310_PRM_RAW_CHUNK];
    UINT16 n = left < ZTV7310_PRM_RAW_CHUNK ? left : ZTV7310_PRM_RAW_CHUNK;
    kvl::ByteWriter w(buf, sizeof(buf));
    w.u32le(cb.dest_ram + cb.tx_patch_sent).bytes(p, n);
    cb.tx_patch_sent = UINT16(cb.tx_patch_sent + n);
    prm_send(HCI_ZTV_WRITE_RAM, UINT8(w.size()), buf);
  }
}

}  // namespace

const UINT8* const ztv7310_patchram = kBuiltin.bytes;
const UINT16 ztv7310_patch_ram_length = kBuiltinLen;
const UINT8 ztv7310_patchram_format = ZTV7310_PRM_FORMAT_HCD;

void ZTV7310_PrmInit(tZTV7310_PRM_CBACK* p_cb, BOOLEAN internal, UINT32 dest_addr, UINT8 format) {
  PRM_TRACE("ZTV7310_PRM_Init");
  tZTV7310_PRM_CB& cb = ztv7310_prm_cb;
  cb = tZTV7310_PRM_CB{};
  if (internal) {
    cb.p_patch_data = ztv7310_patchram;
    cb.tx_patch_length = ztv7310_patch_ram_length;
    cb.format_type = ztv7310_patchram_format;
    if (cb.tx_patch_length == 0) return;
  } else {
    cb.format_type = format;
  }
  cb.dest_ram = dest_addr ? dest_addr : ZTV7310_PRM_DEF_ADDR;
  cb.internal_patch = internal ? 1 : 0;
  cb.p_cb = p_cb;
  cb.state = ZTV7310_PRM_ST_INITIALIZING;
  prm_send(HCI_ZTV_DOWNLOAD_MINIDRV, 0, nullptr);
}

BOOLEAN ZTV7310_PrmLoadData(const UINT8* p_data, UINT16 len) {
  tZTV7310_PRM_CB& cb = ztv7310_prm_cb;
  if ((cb.state != ZTV7310_PRM_ST_INITIALIZING_DONE && cb.state != ZTV7310_PRM_ST_LOADING_DATA_DONE) ||
      len == 0 || p_data == nullptr)
    return FALSE;
  cb.tx_patch_sent = 0;
  cb.state = ZTV7310_PRM_ST_LOADING_DATA;
  cb.p_patch_data = p_data;
  cb.tx_patch_length = len;
  ztv7310_prm_send_next_patch();
  return TRUE;
}

BOOLEAN ZTV7310_PrmLaunchRam() {
  tZTV7310_PRM_CB& cb = ztv7310_prm_cb;
  if (cb.state != ZTV7310_PRM_ST_LOADING_DATA_DONE) return FALSE;
  PRM_TRACE("Externl patch download completed, starting launching ram");
  cb.state = ZTV7310_PRM_ST_WAITING_FOR_LAUNCH;
  prm_launch();
  return TRUE;
}

UINT8 ZTV7310_PRM_Get_State() { return ztv7310_prm_cb.state; }

void ZTV7310_PRM_Reset_H5(UINT8) {}

void ztv7310_prm_command_complete_cback(void* p_vsc_cmpl) {
  auto* p = static_cast<tBTM_VSC_CMPL*>(p_vsc_cmpl);
  tZTV7310_PRM_CB& cb = ztv7310_prm_cb;
  UINT8 status = (p->param_len > 0 && p->p_param_buf) ? p->p_param_buf[0] : HCI_ERR_UNSPECIFIED;
  if (status != 0) {
    prm_report(ZTV7310_PRM_STS_ABORT);
    return;
  }
  switch (cb.state) {
    case ZTV7310_PRM_ST_INITIALIZING:
      if (p->opcode != HCI_ZTV_DOWNLOAD_MINIDRV) {
        prm_report(ZTV7310_PRM_STS_ABORT);
        return;
      }
      cb.state = ZTV7310_PRM_ST_INITIALIZING_DONE;
      PRM_TRACE("Minidrv download completed");
      GKI_delay(50);
      if (cb.internal_patch) {
        cb.state = ZTV7310_PRM_ST_LOADING_DATA;
        ztv7310_prm_send_next_patch();
      } else {
        prm_report(ZTV7310_PRM_STS_CONTINUE);
      }
      return;
    case ZTV7310_PRM_ST_LOADING_DATA:
      if (p->opcode != HCI_ZTV_WRITE_RAM) {
        prm_report(ZTV7310_PRM_STS_ABORT);
        return;
      }
      if (cb.tx_patch_sent < cb.tx_patch_length) {
        ztv7310_prm_send_next_patch();
        return;
      }
      cb.state = ZTV7310_PRM_ST_LOADING_DATA_DONE;
      if (cb.internal_patch) {
        PRM_TRACE("Internal patch download completed, starting launching ram");
        cb.state = ZTV7310_PRM_ST_WAITING_FOR_LAUNCH;
        prm_launch();
      } else {
        cb.dest_ram += cb.tx_patch_length;
        prm_report(ZTV7310_PRM_STS_CONTINUE);
      }
      return;
    case ZTV7310_PRM_ST_WAITING_FOR_LAUNCH:
      if (p->opcode != HCI_ZTV_LAUNCH_RAM) {
        prm_report(ZTV7310_PRM_STS_ABORT);
        return;
      }
      PRM_TRACE("Launch RAM successful");
      GKI_delay(250);
      {
        tZTV7310_PRM_CBACK* p_cb = cb.p_cb;
        cb = tZTV7310_PRM_CB{};
        if (p_cb) p_cb(ZTV7310_PRM_STS_COMPLETE);
      }
      return;
    default:
      return;
  }
}

const char* ztv7310_prm_check_hcd_record(UINT16 opcode, UINT8 len, size_t after) {
  if (opcode == HCI_ZTV_WRITE_RAM) {
    if (len < 4) return "Write RAM record without its address";
  } else if (opcode == HCI_ZTV_LAUNCH_RAM) {
    if (len != 4) return "Launch RAM record of a wrong length";
    if (after != 0) return "records after Launch RAM";
  } else {
    return "record of an opcode a patch may not carry";
  }
  return nullptr;
}

const char* ztv7310_prm_check_hcd(std::span<const UINT8> data) {
  kvl::ByteReader r(data);
  if (data.empty()) return "empty patch";
  while (r.remaining() > 0) {
    if (!r.has(3)) return "record header cut short";
    UINT16 opcode = r.u16le();
    UINT8 len = r.u8();
    if (!r.has(len)) return "record parameters cut short";
    if (const char* why = ztv7310_prm_check_hcd_record(opcode, len, r.remaining() - len)) return why;
    r.skip(len);
  }
  return nullptr;
}
