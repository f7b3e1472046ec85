#include "stack/hci/testing/cmd_capture.h"

#include <cstdio>

#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/hci/hci_vsc_cback.h"

namespace kvl_test {

std::string SentCmd::hex() const {
  std::string s;
  char b[3];
  auto put = [&](UINT8 v) {
    snprintf(b, sizeof(b), "%02x", v);
    s += b;
  };
  put(UINT8(opcode));
  put(UINT8(opcode >> 8));
  put(UINT8(params.size()));
  for (UINT8 v : params) put(v);
  return s;
}

CmdCapture::CmdCapture() {
  GKI_init();
  btu_cb = tBTU_CB{};
  for (auto& c : btu_cb.hci_cmd_cb) {
    GKI_init_q(&c.cmd_xmit_q);
    GKI_init_q(&c.cmd_cmpl_q);
    c.cmd_window = 0;
  }
}

CmdCapture::~CmdCapture() { take(); }

std::vector<SentCmd> CmdCapture::take() {
  std::vector<SentCmd> out;
  while (BT_HDR* p = static_cast<BT_HDR*>(GKI_dequeue(&btu_cb.hci_cmd_cb[0].cmd_xmit_q))) {
    kvl::ByteReader r(bt_hdr_data(p), p->len);
    SentCmd c;
    c.opcode = r.u16le();
    UINT8 n = r.u8();
    auto s = r.take(n);
    c.params.assign(s.begin(), s.end());
    c.cback = hci_is_vendor_opcode(c.opcode) ? hci_vsc_cback_load(p) : nullptr;
    out.push_back(c);
    GKI_freebuf(p);
  }
  return out;
}

void CmdCapture::complete(const SentCmd& c, std::vector<UINT8> ret) {
  tBTM_VSC_CMPL rec{c.opcode, UINT16(ret.size()), ret.data()};
  if (c.cback) c.cback(&rec);
}

}  // namespace kvl_test
