#include "stack/hci/hci_vsc_cback.h"

#include <array>
#include <mutex>

#include "platform/util/byte_stream.h"

namespace {
std::mutex vsc_lock;
// Slot i holds the callback of index i + 1.
std::array<tBTM_CMPL_CB*, HCI_VSC_CBACK_TABLE_SIZE> vsc_table{};
}  // namespace

UINT32 hci_vsc_cback_index(tBTM_CMPL_CB* p_cback) {
  if (p_cback == nullptr) return 0;
  std::lock_guard<std::mutex> g(vsc_lock);
  for (size_t i = 0; i < vsc_table.size(); ++i) {
    if (vsc_table[i] == p_cback) return UINT32(i + 1);
    if (vsc_table[i] == nullptr) {
      vsc_table[i] = p_cback;
      return UINT32(i + 1);
    }
  }
  return 0;
}

tBTM_CMPL_CB* hci_vsc_cback_at(UINT32 index) {
  if (index == 0 || index > vsc_table.size()) return nullptr;
  std::lock_guard<std::mutex> g(vsc_lock);
  return vsc_table[index - 1];
}

void hci_vsc_cback_store(BT_HDR* p_buf, tBTM_CMPL_CB* p_cback) {
  kvl::ByteWriter w(reinterpret_cast<UINT8*>(p_buf + 1), HCI_BRCM_VSC_CBACK_SLOT);
  w.u32le(hci_vsc_cback_index(p_cback));
}

tBTM_CMPL_CB* hci_vsc_cback_load(const BT_HDR* p_buf) {
  kvl::ByteReader r(reinterpret_cast<const UINT8*>(p_buf + 1), HCI_BRCM_VSC_CBACK_SLOT);
  return hci_vsc_cback_at(r.u32le());
}
