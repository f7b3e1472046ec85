// libFuzzer target for the HCI decoders and the capture writer. The first
// input byte picks the path (command, event, ACL sent or received, SCO
// through the platform's trace gates, which record the packet in an open
// capture, zeroing its secrets, and then decode it; Three-wire UART with
// and without flow control; the protocol decoders above HCI through
// their gates, sent and received); the rest is the packet, held in a heap
// buffer of exactly its size behind its header. The capture lives in a
// temporary device root and starts again every few thousand inputs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/log/kvl_trace.h"
#include "platform/log/trace_gates.h"
#include "trace/trace_api.h"

namespace {
void drop_line(int, const char*, const char*) {}

std::string g_capture_dir;

void remove_captures() {
  std::string cmd = "rm -f '" + g_capture_dir + "'/*.cfa";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

// A fresh capture, so that the file stays small however long the run.
void restart_capture() {
  DispBtSnoopClose();
  remove_captures();
  if (!DispBtSnoopOpen()) std::abort();
}

void set_up() {
  char tmpl[] = "/tmp/kvl_hci_fuzz_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  const std::string root = tmpl;
  setenv("KVL_DEVICE_ROOT", root.c_str(), 1);
  kvl_dev_root_reload();
  g_capture_dir = root + "/mnt/sdcard";
  if (mkdir((root + "/mnt").c_str(), 0700) != 0 || mkdir(g_capture_dir.c_str(), 0700) != 0)
    std::abort();
  static std::string s_root = root;
  std::atexit([] {
    DispBtSnoopClose();
    std::string cmd = "rm -rf '" + s_root + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  });
  // Every decoder the gates lead to is on.
  qse_target_mode = QSE_TARGET_MODE_TRACE;
  qse_proto_trace_mask = 0xFFFFFFFF;
  kvl_log_set_sink(&drop_line);
  restart_capture();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned inputs = 0;
  if (inputs == 0) set_up();
  if (++inputs % 4096 == 0) restart_capture();
  if (size < 1 || size > 1 + 0xFFFF) return 0;
  size_t n = size - 1;
  std::unique_ptr<UINT8[]> mem(new UINT8[sizeof(BT_HDR) + n]);
  BT_HDR* h = reinterpret_cast<BT_HDR*>(mem.get());
  h->event = 0;
  h->len = UINT16(n);
  h->offset = 0;
  h->layer_specific = 0;
  if (n) std::memcpy(mem.get() + sizeof(BT_HDR), data + 1, n);
  const UINT8* packet = mem.get() + sizeof(BT_HDR);
  switch (data[0] % 14) {
    case 0: DispHciCmd(h); break;
    case 1: DispHciEvt(h); break;
    case 2: DispHciAclData(h, FALSE); break;
    case 3: DispHciAclData(h, TRUE); break;
    case 4: DispHciScoData(h, TRUE); break;
    case 5: RPC_DispSlipPacket(packet, UINT16(n), TRUE, FALSE); break;
    case 6: RPC_DispSlipPacket(packet, UINT16(n), FALSE, TRUE); break;
    case 7: DispL2CCmd(h, FALSE); break;
    case 8: DispL2CCmd(h, TRUE); break;
    case 9: DispRFCOMMFrame(h, FALSE); break;
    case 10: DispRFCOMMFrame(h, TRUE); break;
    case 11: DispSdp(h, FALSE, FALSE); break;
    case 12: DispSdp(h, TRUE, TRUE); break;
    default: DispSdpFullList(mem.get() + sizeof(BT_HDR), UINT16(n), TRUE); break;
  }
  return 0;
}
