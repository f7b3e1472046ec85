// libFuzzer targets for the decoders above L2CAP, one per decoder entry:
// built once for each with KVL_DECODER_ENTRY naming it (0 A2MP, 1 BNEP,
// 2 HID, 3 TCS, 4 AVDTP). The first input byte gives the direction and,
// for HID the channel and for AVDTP the channel kind (layer_specific);
// the rest is the packet, held in a heap buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/android/android_log.h"
#include "trace/trace_api.h"

#ifndef KVL_DECODER_ENTRY
#error KVL_DECODER_ENTRY names the decoder entry this target drives
#endif

namespace {
void drop_line(int, const char*, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (kvl_log_set_sink(&drop_line), true);
  (void)quiet;
  if (size < 1 || size > 1 + 0xFFFF) return 0;
  const size_t n = size - 1;
  std::unique_ptr<UINT8[]> mem(new UINT8[sizeof(BT_HDR) + n]);
  BT_HDR* h = reinterpret_cast<BT_HDR*>(mem.get());
  h->event = 0;
  h->len = UINT16(n);
  h->offset = 0;
  h->layer_specific = UINT16((data[0] >> 2) & 3);
  if (n) std::memcpy(mem.get() + sizeof(BT_HDR), data + 1, n);
  const BOOLEAN received = data[0] & 1;
  static const UINT8 kPeer[6] = {1, 2, 3, 4, 5, 6};
  switch (KVL_DECODER_ENTRY) {
    case 0: RPC_DispAMPFrame(h, received, kPeer, 0); break;
    case 1: RPC_DispBnep(h, received); break;
    case 2: RPC_DispHidFrame(h, received, UINT8((data[0] >> 1) & 1)); break;
    case 3: RPC_DispTcsMsg(h, received); break;
    case 4: RPC_DispAvdtMsg(h, received); break;
    case 5: RPC_DispAvct(h, received); break;
    // OBEX: the event type is the first byte's bits 0-6 (below 20 in the
    // daemon, any value here), bit 7 the direction.
    default: RPC_DispObxMsg(h, UINT8((data[0] & 0x80) | ((data[0] & 0x7F) % 24))); break;
  }
  return 0;
}
