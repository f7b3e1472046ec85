// Fuzz target of the receive paths of AVCTP (reassembly, the PID lookup,
// the invalid-PID answer) and AVRCP (frame parsing, answers, rejections):
// byte 0 is the AVRCP connection's control mask, byte 1 the peer MTU above
// 48 (and above 335 for the browsing channel); then packets as {length
// (2 bytes, little-endian; bit 15 set: the browsing channel, else the
// control channel), bytes}. What the layers send goes to a channel id
// L2CAP does not know and is freed. After each input every buffer must
// be back in its pool.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/kvl_boot_deps.h"
#include "stack/avct/avct_int.h"
#include "stack/avrc/avrc_api.h"
#include "stack/btm/btm_int.h"
#include "stack/l2cap/l2c_int.h"
#include "platform/testing/fuzz_packets.h"

namespace {

constexpr UINT16 kLcid = 0x0040, kBrLcid = 0x0041;

void ctrl(UINT8, UINT8, UINT16, BD_ADDR*) {}
void msg(UINT8, UINT8, UINT8, tAVRC_MSG* m) {
  // Touch what the record points at, as a user would.
  volatile UINT8 sink = 0;
  if (m->hdr.opcode == AVRC_OP_PASS_THRU && m->pass.p_pass_data)
    for (UINT8 i = 0; i < m->pass.pass_len; ++i) sink = sink ^ m->pass.p_pass_data[i];
  if (m->hdr.opcode == AVRC_OP_VENDOR && m->vendor.p_vendor_data)
    for (UINT16 i = 0; i < m->vendor.vendor_len; ++i) sink = sink ^ m->vendor.p_vendor_data[i];
}

bool start() {
  GKI_init();
  QSE_Init();
  btm_init();
  btm_cb.trace_level = 0;
  l2c_init();
  l2cb.trace_level = 0;
  AVCT_Register(48, 335, 0);
  avct_cb.trace_level = 0;
  AVRC_Init();
  AVRC_SetTraceLevel(0);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = start();
  (void)started;
  if (size < 2) return 0;
  tAVCT_LCB* p_lcb = &avct_cb.lcb[0];
  p_lcb->allocated = 1;
  p_lcb->state = AVCT_LCB_OPEN_ST;
  p_lcb->ch_state = AVCT_CH_OPEN;
  p_lcb->ch_lcid = kLcid;
  p_lcb->peer_mtu = static_cast<UINT16>(48 + data[1]);
  tAVRC_CONN_CB cb{ctrl, msg, 0x001958, AVCT_ACP, static_cast<UINT8>(data[0] & 0x07)};
  UINT8 h = 0;
  tAVCT_BCB* p_bcb = avct_bcb_by_lcb(p_lcb);
  p_bcb->allocated = 1;
  p_bcb->state = AVCT_LCB_OPEN_ST;
  p_bcb->ch_state = AVCT_CH_OPEN;
  p_bcb->ch_lcid = kBrLcid;
  p_bcb->peer_mtu = static_cast<UINT16>(335 + data[1]);
  if (AVRC_Open(&h, &cb, p_lcb->peer_addr) == 0) {
    avct_cb.ccb[h].p_lcb = p_lcb;
    avct_cb.ccb[h].p_bcb = p_bcb;
  }
  // Bit 15 of a packet's length word sends it on the browsing channel.
  kvl_fuzz::for_each_packet(data, size, 2, 1000, [](BT_HDR* p, uint16_t word) {
    if (word & 0x8000)
      avct_l2c_br_appl.pL2CA_DataInd_Cb(kBrLcid, p);
    else
      avct_l2c_appl.pL2CA_DataInd_Cb(kLcid, p);
  }, 0x7FFF);
  for (tAVCT_CCB& c : avct_cb.ccb) c = tAVCT_CCB{};
  avct_bcb_dealloc(p_bcb, nullptr);
  avct_lcb_dealloc(p_lcb, nullptr);
  kvl_fuzz::check_pools_returned();
  return 0;
}
