// libFuzzer target for the HCI decoders. The first input byte picks the
// decoder (command, event, ACL sent or received, SCO, Three-wire UART
// with and without flow control); the rest is the packet, held in a heap
// buffer of exactly its size behind its header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/android/android_log.h"
#include "trace/trace_api.h"

namespace {
void drop_line(int, const char*, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 0xFFFF) return 0;
  kvl_log_set_sink(&drop_line);
  size_t n = size - 1;
  std::unique_ptr<UINT8[]> mem(new UINT8[sizeof(BT_HDR) + n]);
  BT_HDR* h = reinterpret_cast<BT_HDR*>(mem.get());
  h->event = 0;
  h->len = UINT16(n);
  h->offset = 0;
  h->layer_specific = 0;
  if (n) std::memcpy(mem.get() + sizeof(BT_HDR), data + 1, n);
  const UINT8* packet = mem.get() + sizeof(BT_HDR);
  switch (data[0] % 7) {
    case 0: RPC_DispHciCmd(h); break;
    case 1: RPC_DispHciEvt(h); break;
    case 2: RPC_DispHciAclData(h, FALSE); break;
    case 3: RPC_DispHciAclData(h, TRUE); break;
    case 4: RPC_DispHciScoData(h, TRUE); break;
    case 5: RPC_DispSlipPacket(packet, UINT16(n), TRUE, FALSE); break;
    default: RPC_DispSlipPacket(packet, UINT16(n), FALSE, TRUE); break;
  }
  return 0;
}
