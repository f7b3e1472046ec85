// HCI data packet decoders: one summary line and a hex dump of the
// payload for ACL and SCO packets, with the form of the multi-AV packets
// that the A/V source sends to several sinks at once.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/log/kvl_trace.h"
#include "trace/hci_printers.h"
#include "trace/trace_api.h"
#include "trace/trace_mask.h"

namespace {

constexpr UINT16 kMultiAvHandle = 0x0AAA;
// Payloads above this are dumped only in part, so that a large packet
// costs a bounded number of lines.
constexpr size_t kFullDumpMax = 1017;
constexpr size_t kPartDump = 64;

UINT32 tw() { return hci_trace_word(); }

// "0x%02x" for each of the first three payload bytes; a byte the
// packet does not have shows as "0x??".
void first_bytes(TraceLine& line, const UINT8* p, size_t n) {
  for (size_t i = 0; i < 3; ++i) {
    if (i < n)
      line.add(" 0x%02x", p[i]);
    else
      line.add_str(" 0x??");
  }
  line.add_str(" ...");
}

// The payload the packet really holds: at most the stated length.
size_t payload_len(HciCtx& c, size_t stated) {
  if (stated <= c.r.remaining()) return stated;
  ScrLog(tw(), "ERROR - data length %u exceeds the packet (%u bytes)", unsigned(stated),
         unsigned(c.r.remaining()));
  return c.r.remaining();
}

// Hex dump of n payload bytes; a payload above full_max shows its start.
void dump(const UINT8* p, size_t n, size_t full_max = kFullDumpMax) {
  scru_dump_hex(p, "Data", int(n > full_max ? kPartDump : n));
}

// Ends the summary line with the first data bytes, prints it and dumps
// the payload; an ACL payload (boundary flag given) is shown from a copy
// whose secrets are masked, in the summary line as in the dump.
void summary_and_dump(HciCtx& c, TraceLine& line, size_t stated, size_t full_max,
                      int acl_boundary = -1) {
  const UINT8* p = c.r.cur();
  const size_t held = std::min(stated, c.r.remaining());
  const size_t shown = held > full_max ? kPartDump : held;
  std::array<UINT8, kFullDumpMax> copy;
  if (acl_boundary >= 0) {
    // The masks look a little past a partial dump, so that a secret it
    // cuts is still recognised.
    const size_t seen = std::min(held, shown + 32);
    std::copy(p, p + seen, copy.begin());
    trace_mask_acl_payload(copy.data(), seen, unsigned(acl_boundary));
    p = copy.data();
  }
  first_bytes(line, p, held);
  line.emit(tw());
  payload_len(c, stated);
  scru_dump_hex(p, "Data", int(shown));
}

void multi_av(HciCtx& c, unsigned handle_word, unsigned L) {
  kvl::ByteReader& r = c.r;
  if (!r.has(4)) {
    ScrLog(tw(), "SENT MULTI-AV Data to HCI. Handle: 0x%04x Len: %d", handle_word, int(L));
    ScrLog(tw(), "ERROR - multi-AV header missing");
    return;
  }
  unsigned sinks = r.u8();
  unsigned mask = r.u8();
  unsigned av_len = r.u16le();
  ScrLog(tw(), "SENT MULTI-AV Data to HCI. Handle: 0x%04x Len: %d SNK cnt:%d  FCR msk:0x%x AV len:%d",
         handle_word, int(L), int(sinks), mask, int(av_len));
  for (unsigned i = 0; i < sinks; ++i) {
    if (!r.has(12)) {
      ScrLog(tw(), "ERROR - sink record %d missing", int(i));
      return;
    }
    unsigned h = r.u16le(), hci_len = r.u16le(), l2c_len = r.u16le(), cid = r.u16le();
    unsigned control = r.u16le(), fcs = r.u16le();
    if (i < 8 && (mask & (1u << i)))
      ScrLog(tw(),
             "[%d] HCI Handle: 0x%03x  Boundary: %d  Brdcst: %d  Len: %d  L2CAP len:%d, cid:0x%x, "
             "control:0x%x, fcs:0x%x",
             int(i), h & 0xFFF, int((h >> 12) & 3), int((h >> 14) & 3), int(hci_len), int(l2c_len),
             cid, control, fcs);
    else
      ScrLog(tw(), "[%d] HCI Handle: 0x%03x  Boundary: %d  Brdcst: %d  Len: %d  L2CAP len:%d, cid:0x%x",
             int(i), h & 0xFFF, int((h >> 12) & 3), int((h >> 14) & 3), int(hci_len), int(l2c_len),
             cid);
  }
  if ((mask & 0x80) && !r.skip(2)) {
    ScrLog(tw(), "ERROR - multi-AV payload missing");
    return;
  }
  size_t n = payload_len(c, av_len);
  dump(r.cur(), n);
}

}  // namespace

UINT16 thru_acl_data(UINT16 length) { return length; }
const UINT8* thru_acl_change(const UINT8* p, BOOLEAN) { return p; }

void RPC_DispHciAclData(const BT_HDR* p_buf, BOOLEAN received) {
  if (!p_buf) return;
  BtDispLogLock lock;
  if (!hci_open_block(received ? HCI_TRACE_ACL_RCVD : HCI_TRACE_ACL_SENT, p_buf, 4, "ACL packet"))
    return;
  HciCtx c(bt_hdr_data(p_buf), p_buf->len);
  unsigned hw = c.r.u16le();
  unsigned L = c.r.u16le();
  if (!received && hw == kMultiAvHandle) {
    multi_av(c, hw, L);
  } else {
    TraceLine line;
    line.add("%s ACL Data %s HCI. Handle: 0x%03x  Boundary: %d  Brdcst: %d  Len: %d  Data:",
             received ? "RCVD" : "SENT", received ? "from" : "to", hw & 0xFFF, int((hw >> 12) & 3),
             int((hw >> 14) & 3), int(L));
    summary_and_dump(c, line, L, kFullDumpMax, int((hw >> 12) & 3));
  }
  ScrLog(tw(), "--");
}

void RPC_DispHciScoData(const BT_HDR* p_buf, BOOLEAN received) {
  if (!p_buf) return;
  BtDispLogLock lock;
  if (!hci_open_block(received ? HCI_TRACE_SCO_RCVD : HCI_TRACE_SCO_SENT, p_buf, 3, "SCO packet"))
    return;
  HciCtx c(bt_hdr_data(p_buf), p_buf->len);
  unsigned hw = c.r.u16le();
  unsigned L = c.r.u8();
  TraceLine line;
  line.add("%s SCO Data %s HCI. Handle: 0x%03x  Len: %d  Data:", received ? "RCVD" : "SENT",
           received ? "from" : "to", hw & 0xFFF, int(L));
  summary_and_dump(c, line, L, SIZE_MAX);
  ScrLog(tw(), "--");
}
