// HID decoder: one line per transaction on the HID control or interrupt
// channel, with the transaction's parameter and up to 16 report bytes.
// Data transactions print nothing.
#include <algorithm>

#include "platform/log/kvl_trace.h"
#include "trace/trace_api.h"
#include "trace/trace_frame.h"

namespace {

constexpr UINT8 kHidTraceLayer = 30;
// Caps the hex shown for SetReport and DataC. A 20-byte report prints its first 16 bytes, with no
// sign that the rest was left out.
constexpr size_t kShownBytes = 16;
// Shared by all calls, so it is written only after the lock in RPC_DispHidFrame is taken. The
// second argument is 0 for an empty packet, 6 for a received one and 5 for a sent one.
UINT32 hid_trace_type = kvl_trace_word(kHidTraceLayer, 0);

// Indexed by the high four bits of the header byte and padded to 11 characters so that what
// follows lines up. Types 12 to 15 share the last row.
const char* const hid_str_transaction[] = {
    "Handshake  ", "Control    ", "????       ", "????       ", "GetReport  ",
    "SetReport  ", "GetProtocol", "SetProtocol", "GetIdle    ", "SetIdle    ",
    "Data       ", "DataC      ", "Unknown    "};
const char* const hid_str_handshake_result[] = {
    "Success",      "Not Ready",     "Error Invalid ReportID", "Error Unsupported Request",
    "Error Invalid Parameter", "????", "????", "????", "????", "????", "????", "????", "????", "????",
    "Error Unknown", "Error Fatal", "??Unknown??"};
const char* const hid_str_control_param[] = {"Noop",         "Hard Reset",
                                             "Soft Reset",   "Suspend",
                                             "Exit Suspend", "Virtual Cable Unplug",
                                             "??Unknown??"};
const char* const hid_str_proto_type[] = {"Boot Mode", "Report", "??Unknown??"};
const char* const hid_str_report_type[] = {"Other    ", "Input    ", "Output   ", "Feature  ",
                                           "??Unknown"};

// A row of a name table; an index at or past its size takes the last row.
template <size_t N>
const char* row(const char* const (&names)[N], unsigned i) {
  // N comes from the array's own type, so adding a row moves the clamp with it. The catch-all text
  // must stay last: transaction 14 in the 13-row table gives row 12, "Unknown".
  return names[std::min<size_t>(i, N - 1)];
}

}  // namespace

void RPC_DispHidFrame(const BT_HDR* p_buf, BOOLEAN received, UINT8 control) {
  if (!p_buf) return;
  BtDispLogLock lock;
  const UINT8* d = reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset;
  const size_t len = p_buf->len;
  const char* dir = received ? "RECV" : "SENT";
  const char* chan = control ? "Control" : "Data   ";
  // Must come before the header byte is read and before len - 1 is computed, which would wrap
  // around for an empty packet.
  if (len == 0) {
    hid_trace_type = kvl_trace_word(kHidTraceLayer, 0);
    ScrLog(hid_trace_type, "%s Zero length %s HID packet", dir, chan);
    return;
  }
  hid_trace_type = kvl_trace_word(kHidTraceLayer, received ? 6 : 5);
  // High half is the transaction, low half its parameter: 0x52 gives type 5, SetReport, and param
  // 2, Output.
  const unsigned type = d[0] >> 4, param = d[0] & 0x0F;
  const UINT8* payload = d + 1;
  const size_t n = std::min(len - 1, kShownBytes);
  TraceLine text;
  switch (type) {
    case 0: text.add("Result:%s", row(hid_str_handshake_result, param)); break;
    case 1: text.add("code:%s", row(hid_str_control_param, param)); break;
    case 4:
      text.add("%s type:%s ", (param & 8) ? "buf size follows report ID" : "host allocated buffer",
               row(hid_str_report_type, param & 3));
      if (len > 1) text.add("Report ID:%d ", payload[0]);
      // Only a four-byte packet has room for exactly header, report ID and a little-endian 16-bit
      // size: 49 05 40 00 gives ID 5 and size 64.
      if (len == 4) text.add("BuffSize:%d", payload[1] | payload[2] << 8);
      break;
    case 5:
    case 11:
      text.add("type:%s ", row(hid_str_report_type, param));
      for (size_t i = 0; i < n; ++i) text.add_hex(payload[i]);
      break;
    case 7: text.add("type:%s", row(hid_str_proto_type, param)); break;
    case 8:
    case 9:
      if (len > 1) text.add("Rate:%d", payload[0]);
      break;
    // Returns past the common ScrLog below, which is what keeps data transactions silent; a break
    // here would print a line for each of them.
    case 10: return;
    default: break;
  }
  ScrLog(hid_trace_type, "HID %s %s - %s %s", chan, dir, row(hid_str_transaction, type), text.c_str());
}
