// Fuzz target: one received A2MP frame through the header reader and the
// reader of its code; the controller list of a Discover Response or Change
// Notify through the list check.  Every field read must lie inside the
// frame, and messages that read back are rebuilt and must give the same
// bytes.  Then the frame through the AMP manager's reader from a host
// waiting for every response: nothing read beyond it, every buffer back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/testing/fuzz_packets.h"
#include "stack/amp/amp_sig_pdu.h"
#include "stack/btm/btm_int.h"
#include "stack/l2cap/l2c_int.h"

namespace {

bool inside(std::span<const UINT8> part, const uint8_t* data, size_t size) {
  return part.empty() || (part.data() >= data && part.data() + part.size() <= data + size);
}

void check_list(std::span<const UINT8> list) {
  std::vector<UINT8> copy(list.begin(), list.end());
  UINT8 n = amp_num_entries_in_ctrlr_list(copy.data(), UINT16(copy.size()));
  if (n > AMP_MAX_CTRLR_ENTRIES || size_t(n) * AMP_CTRLR_ENTRY_LEN > copy.size()) abort();
  if (n && (copy[0] != 0 || copy[1] != 0 || copy[2] != 1)) abort();
}

// The rebuilt message must be the received frame.
void same(BT_HDR* p, const uint8_t* data, size_t size) {
  if (!p) return;
  const UINT8* m = reinterpret_cast<const UINT8*>(p + 1) + p->offset;
  if (p->len != size || memcmp(m, data, size) != 0) abort();
  GKI_freebuf(p);
}

}  // namespace

namespace {

void readers(const uint8_t* data, size_t size) {
  tAMP_SIG_HDR h{};
  if (!amp_sig_read_hdr(std::span<const UINT8>(data, size), h)) return;
  if (h.data.size() != h.len || h.len + AMP_SIG_HDR_LEN != size || !inside(h.data, data, size)) abort();
  switch (h.code) {
    case AMP_CMD_REJECT: {
      UINT16 reason;
      if (amp_sig_parse_cmd_reject(h.data, reason)) same(amp_sig_build_cmd_reject(h.id, reason), data, size);
      break;
    }
    case AMP_DISCOVER_REQ:
    case AMP_DISCOVER_RSP: {
      tAMP_DISCOVER d{};
      auto res = h.code == AMP_DISCOVER_REQ ? amp_sig_parse_discover_req(h.data, d)
                                            : amp_sig_parse_discover_rsp(h.data, d);
      if (res == AMP_DSCV_OK) {
        if (d.mtu < AMP_A2MP_MTU || d.mask_words == 0 || !inside(d.ctrlr_list, data, size)) abort();
        if (h.code == AMP_DISCOVER_REQ && !d.ctrlr_list.empty()) abort();
        check_list(d.ctrlr_list);
      }
      break;
    }
    case AMP_CHANGE_NOTIFY: check_list(h.data); break;
    case AMP_GET_INFO_REQ:
    case AMP_GET_AMP_ASSOC_REQ: {
      UINT8 id;
      if (amp_sig_parse_ctrl_id(h.data, id)) same(amp_sig_build(h.code, h.id, h.data), data, size);
      break;
    }
    case AMP_GET_INFO_RSP: {
      tAMP_GET_INFO_RSP r{};
      if (amp_sig_parse_get_info_rsp(h.data, r) && r.status == 0) {
        tAMP_CTRLR_INFO info{};
        info.total_bw = r.total_bw;
        info.max_guar_bw = r.max_guar_bw;
        info.min_latency = r.min_latency;
        info.pal_cap = r.pal_cap;
        info.max_assoc_len = r.max_assoc_len;
        same(amp_sig_build_get_info_rsp(h.id, r.ctrl_id, 0, &info), data, size);
      }
      break;
    }
    case AMP_GET_AMP_ASSOC_RSP:
    case AMP_CREATE_PHYS_LINK_REQ: {
      tAMP_ID_PAIR_ASSOC a{};
      if (amp_sig_parse_id_pair_assoc(h.data, a)) {
        if (!inside(a.assoc, data, size) || a.assoc.size() + 2 != h.len) abort();
        same(amp_sig_build_id_pair_assoc(h.code, h.id, a.first, a.second, UINT16(a.assoc.size()), a.assoc.data()),
             data, size);
      }
      break;
    }
    case AMP_CREATE_PHYS_LINK_RSP:
    case AMP_DISCONN_PHYS_LINK_RSP: {
      tAMP_PHYS_LINK_MSG m{};
      if (amp_sig_parse_phys_link_rsp(h.data, m)) {
        const UINT8 d[] = {m.sender_id, m.receiver_id, m.status};
        same(amp_sig_build(h.code, h.id, d), data, size);
      }
      break;
    }
    case AMP_DISCONN_PHYS_LINK_REQ: {
      tAMP_PHYS_LINK_MSG m{};
      if (amp_sig_parse_phys_link_req(h.data, m)) {
        const UINT8 d[] = {m.sender_id, m.receiver_id};
        same(amp_sig_build(h.code, h.id, d), data, size);
      }
      break;
    }
    default: break;
  }
}

// The frame handed to the AMP manager from a host that has every request
// outstanding with the frame's identifier (so that responses are taken
// and stored); what is answered goes nowhere, as no link is up.
void manager(const uint8_t* data, size_t size) {
  static const BD_ADDR kPeer = {0x00, 0x1B, 0xDC, 0x0F, 0x10, 0x11};
  amp_init();
  UINT16 i = amp_add_rh(kPeer);
  if (i == AMP_NO_RH) abort();
  tAMP_RHCB& rh = amp_cb.rh[i];
  const UINT8 id = size > 1 ? data[1] : 1;
  rh.discov_req.msg_id = rh.change_req.msg_id = id;
  for (UINT8 k = 0; k < AMP_MAX_REMOTE_CTRLRS; ++k) {
    tAMP_RCCB& rc = rh.rc[k];
    rc.in_use = TRUE;
    rc.rc_id = UINT8(k + 1);
    rc.type = 1;
    rc.status = 6;
    rc.i_rh = i;
    rc.state = k == 0 ? 1 : 3;  // Get Info sent, Get AMP Assoc sent
    rc.max_assoc_len = AMP_MAX_ASSOC_LEN;
    (k == 0 ? rc.info_req : rc.assoc_req).msg_id = id;
  }
  rh.num_rc = AMP_MAX_REMOTE_CTRLRS;
  if (BT_HDR* p = kvl_fuzz::packet_buf(data, size)) amp_sig_data_ind(kPeer, p);
  for (const auto& h : amp_cb.rh) {
    if (h.num_rc > AMP_MAX_REMOTE_CTRLRS) abort();
    for (const auto& rc : h.rc)
      if (rc.assoc_buf.size() > AMP_MAX_ASSOC_LEN) abort();
  }
  if (amp_cb.num_rh > AMP_MAX_REMOTE_HOSTS) abort();
  kvl_fuzz::check_pools_returned();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    GKI_init();
    btm_init();
    l2c_init();
    return true;
  }();
  (void)ready;
  if (size > 0xFFFF) return 0;
  readers(data, size);
  manager(data, size);
  return 0;
}
