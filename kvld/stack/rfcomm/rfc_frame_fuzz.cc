// Fuzz target: arbitrary payloads into the frame parser and, for UIH
// frames on DLCI 0, the multiplexer-command parser. Input: one set-up
// byte (bit 0 initiator, bit 1 credit-based flow, bit 2 connected), then payloads as
// {length (2 bytes, little-endian), bytes}. What the parsers send back
// (NSC, Test responses) goes to a channel that does not exist and is
// freed; after each input every buffer must be back in its pool.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/kvl_boot_deps.h"
#include "stack/btm/btm_int.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/rfcomm/port_int.h"
#include "platform/testing/fuzz_packets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GKI_init();
  QSE_Init();
  btm_init();
  btm_cb.trace_level = 0;
  l2c_init();
  l2cb.trace_level = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  rfc_cb = tRFC_CB{};
  rfc_cb.trace_level = 0;
  tRFC_MCB* mcb = &rfc_cb.rfc_mcb[0];
  mcb->is_initiator = data[0] & 1;
  mcb->flow = (data[0] & 2) ? RFC_FC_CREDIT : RFC_FC_TS710;
  mcb->lcid = 0;
  mcb->state = (data[0] & 4) ? RFC_MX_STATE_CONNECTED : RFC_MX_STATE_IDLE;
  size_t pos = 1;
  int frames = 0;
  while (pos + 2 <= size && frames++ < 32) {
    size_t n = size_t(data[pos] | (data[pos + 1] << 8)) % 1700;
    pos += 2;
    if (n > size - pos) n = size - pos;
    // The payload ends the buffer's data area, so a read past it is caught.
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(n + BT_HDR_SIZE + 8)));
    if (!p) break;
    p->event = 0;
    p->offset = UINT16(GKI_get_buf_size(p) - BT_HDR_SIZE - n);
    p->len = UINT16(n);
    p->layer_specific = 0;
    if (n) std::memcpy(bt_hdr_data(p), data + pos, n);
    pos += n;
    UINT8 ev = rfc_parse_data(mcb, &rfc_cb.rx_frame, p);
    if (ev == RFC_EVENT_UIH && rfc_cb.rx_frame.dlci == 0)
      rfc_process_mx_message(mcb, p);
    else
      GKI_freebuf(p);
  }
  // The handlers may start timers and queue frames on the block: undo them.
  for (tRFC_MCB& m : rfc_cb.rfc_mcb) rfc_release_multiplexer_channel(&m);
  kvl_fuzz::check_pools_returned();
  return 0;
}
