// Fuzz target of the HID host's and the SIM access server's message
// parsers. Byte 0: bit 0 chooses HID (1) or SAP (0); byte 1 is HID's
// device MTU above 48, or SAP's largest value length (times 16).
// HID: then frames {length, bit 7 of it: control channel; bytes} on an
// open device whose channels L2CAP does not know (what the host sends
// back is refused and freed), and a DATA transaction of the rest cut to
// the MTU. SAP: the rest fed to the parser in chunks whose sizes come
// from the data; each complete message is formatted again. After each
// input every buffer must be back in its pool.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/kvl_boot_deps.h"
#include "stack/btu/btu_neighbours.h"
#include "stack/btm/btm_int.h"
#include "stack/hid/hidh_int.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/sap/sap_int.h"
#include "platform/testing/fuzz_packets.h"

namespace {

constexpr UINT16 kCtrl = 0x0F40, kIntr = 0x0F41;

void on_hid(UINT8, UINT8, UINT32, BT_HDR* p) {
  if (p == nullptr) return;
  volatile UINT8 sink = 0;
  for (UINT16 i = 0; i < p->len; ++i) sink = sink ^ bt_hdr_data(p)[i];
  GKI_freebuf(p);
}

bool start() {
  GKI_init();
  QSE_Init();
  btm_init();
  btm_cb.trace_level = 0;
  l2c_init();
  amp_init();  // the AMP manager starts after L2CAP, as in the stack
  l2cb.trace_level = 0;
  HID_HostInit();
  hh_cb.trace_level = 0;
  HID_HostRegister(on_hid);
  SAP_Init();
  sap_cb.trace_level = 0;
  return true;
}

BT_HDR* buf_of(const uint8_t* d, size_t n, UINT16 offset) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + offset + n)));
  if (p == nullptr) return nullptr;
  p->event = p->layer_specific = 0;
  p->offset = offset;
  p->len = UINT16(n);
  if (n) std::memcpy(bt_hdr_data(p), d, n);
  return p;
}

void fuzz_hid(const uint8_t* data, size_t size, UINT16 mtu) {
  tHID_HOST_DEV_CTB& d = hh_cb.devices[0];
  d = tHID_HOST_DEV_CTB{};
  d.in_use = TRUE;
  d.state = HID_DEV_CONNECTED;
  d.conn.conn_state = HID_CONN_STATE_CONNECTED;
  d.conn.ctrl_cid = kCtrl;
  d.conn.intr_cid = kIntr;
  d.conn.rem_mtu_size = mtu;
  size_t pos = 0;
  for (int frames = 0; pos < size && frames < 32; ++frames) {
    const UINT8 h = data[pos++];
    size_t n = h & 0x7F;
    if (n > size - pos) n = size - pos;
    BT_HDR* p = buf_of(data + pos, n, 8);
    pos += n;
    if (p == nullptr) break;
    // A virtual-cable unplug closes the device: open it again.
    if (d.conn.ctrl_cid == 0) d.conn.ctrl_cid = kCtrl;
    if (d.conn.intr_cid == 0) d.conn.intr_cid = kIntr;
    d.state = HID_DEV_CONNECTED;
    d.conn.conn_state = HID_CONN_STATE_CONNECTED;
    hst_reg_info.pL2CA_DataInd_Cb((h & 0x80) ? kCtrl : kIntr, p);
  }
  d.conn.conn_flags = 0;
  d.state = HID_DEV_CONNECTED;
  d.conn.conn_state = HID_CONN_STATE_CONNECTED;
  d.conn.ctrl_cid = kCtrl;
  d.conn.intr_cid = kIntr;
  if (BT_HDR* p = buf_of(data, size, UINT16(size & 0x1F))) HID_HostWriteDev(0, HID_TRANS_DATA, 2, 0, 0, p);
  HID_HostWriteDev(0, HID_TRANS_GET_REPORT, UINT8(size & 0x0F), UINT16(size), UINT8(size >> 4), nullptr);
  d = tHID_HOST_DEV_CTB{};
}

void fuzz_sap(const uint8_t* data, size_t size, UINT16 max_len) {
  tSAP_PARSER p{};
  size_t pos = 0;
  int rounds = 0;
  while (pos < size && rounds++ < 512) {
    size_t chunk = 1 + data[pos] % 64;
    if (chunk > size - pos) chunk = size - pos;
    UINT8 st = 0;
    UINT16 used = sap_util_parse_msg(&p, data + pos, UINT16(chunk), max_len, &st);
    if (used == 0 && st == SAP_PARSE_MORE) used = UINT16(chunk);
    pos += used ? used : chunk;
    if (st == SAP_PARSE_DONE || st == SAP_PARSE_INVALID_PARAMS) {
      if (BT_HDR* out = sap_util_fmt_msg(&p.msg)) GKI_freebuf(out);
      sap_util_free_msg(&p.msg);
    } else if (st == SAP_PARSE_FAILED) {
      sap_util_reset_parser(&p);
    }
  }
  sap_util_reset_parser(&p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = start();
  (void)started;
  if (size < 2) return 0;
  if (data[0] & 1)
    fuzz_hid(data + 2, size - 2, UINT16(48 + data[1]));
  else
    fuzz_sap(data + 2, size - 2, UINT16(data[1] * 16));
  kvl_fuzz::check_pools_returned();
  return 0;
}
