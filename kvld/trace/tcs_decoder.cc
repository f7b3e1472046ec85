// TCS decoder: the telephony control messages, a heading and a group of
// lines per information element. Link keys in configuration data print
// masked. An element the message cuts prints what the message holds and
// the closing length warning.
#include <cstdio>
#include <initializer_list>

#include "platform/log/kvl_trace.h"
#include "trace/trace_api.h"
#include "trace/trace_frame.h"

namespace {

constexpr UINT8 kTcsTraceLayer = 11;
constexpr UINT32 kTraceTcs = 0x020;
constexpr size_t kConfigEntry = 24;  // number (2), address (6), key (16)
// 6 for a received message, 5 for a sent one. RPC_DispTcsMsg sets it under BtDispLogLock before
// the heading, and tw() reads it again for each line, so lines logged outside that lock could
// carry the other direction's type.
UINT8 tcs_trace_type = 5;

UINT32 tw() { return kvl_trace_word(kTcsTraceLayer, tcs_trace_type); }

const char* msg_name(unsigned t) {
  switch (t) {
    case 0x00: return "ALERTING";
    case 0x01: return "CALL_PROCEED";
    case 0x02: return "CONNECT";
    case 0x03: return "CONNECT_ACK";
    case 0x04: return "PROGRESS";
    case 0x05: return "SETUP";
    case 0x06: return "SETUP_ACK";
    case 0x07: return "DISCONNECT";
    case 0x08: return "RELEASE";
    case 0x09: return "REL_COMPLETE";
    case 0x0A: return "INFORMATION";
    case 0x10: return "START_DTMF";
    case 0x11: return "START_DTMF_ACK";
    case 0x12: return "START_DTMF_REJ";
    case 0x13: return "STOP_DTMF";
    case 0x14: return "STOP_DTMF_ACK";
    case 0x20: return "INFO_SUG";
    case 0x21: return "INFO_ACPT";
    case 0x22: return "LISTEN_REQ";
    case 0x23: return "LISTEN_ACPT";
    case 0x24: return "LISTEN_SUG";
    case 0x25: return "LISTEN_REJ";
    case 0x26: return "ACCESS_REQ";
    case 0x27: return "ACCESS_ACPT";
    case 0x28: return "ACCESS_REJ";
    case 0x40: return "CL_INFO";
    default: return "?? Unknown ??";
  }
}

// Two-octet elements: their name and the label of their value.
struct OneOctet {
  UINT8 id;
  const char* name;
  const char* value;
};
// step() searches this table before its range tests, so an id of 0xC0 or above that is not listed
// here prints as unknown.
const OneOctet kOneOctet[] = {{0xC0, "Call Class", "Class Value"},
                              {0xC1, "Cause", "Cause Value"},
                              {0xC2, "Progress Indication", "Progress Value"},
                              {0xC3, "Signal", "Signal Value"},
                              {0xC4, "Keypad Facility", "Keypad Char"},
                              {0xC5, "SCO Handle", "Handle Value"}};

// The count of octets expected after the link type. Other types give 255, which a one-octet length
// cannot reach once the link type is taken off (254 at most), so bearer() warns for each of them.
unsigned bearer_expected_len(unsigned link_type) {
  switch (link_type) {
    case 0: return 1;
    case 1: return 23;
    case 2: return 0;
    case 3: return 1;
    default: return 255;
  }
}

// The walk over the elements; pos may pass the end when an element's
// layout is longer than the message.
struct Walk {
  TraceBytes b;
  // Starts at 1 because octet 0 is the message type, which the heading prints.
  size_t pos = 1;

  void ie(const char* name, unsigned id) { ScrLog(tw(), "%40s : %s (0x%02x)", "IE", name, id); }
  void ie_len(const char* name, unsigned id, int len, bool two_blanks) {
    ScrLog(tw(), two_blanks ? "%40s : %s (0x%02x)  Len: %d" : "%40s : %s (0x%02x) Len: %d", "IE",
           name, id, len);
  }
  // A one-octet value at pos; false (and pos past the end) when cut.
  bool u8(const char* label) {
    if (!b.fits(pos, 1)) return cut();
    ScrLog(tw(), "%40s : %u (0x%02x)", label, b.u8(pos), b.u8(pos));
    pos += 1;
    return true;
  }
  bool u16(const char* label) {
    if (!b.fits(pos, 2)) return cut();
    ScrLog(tw(), "%40s : %u (0x%04x)", label, b.be16(pos), b.be16(pos));
    pos += 2;
    return true;
  }
  // n bytes from pos, or what the message holds of them.
  void bytes(const char* label, size_t at, size_t n, bool masked = false) {
    // The start is held at the end of the message when at lies beyond it, so the pointer never
    // passes d + n. pos stays where it is; moving it is left to the caller.
    trace_byte_lines(tw(), label, b.d + (at < b.n ? at : b.n), b.avail(at, n), masked);
  }
  bool cut() {
    // One past the end differs from a message that ends exactly at n: the loop in RPC_DispTcsMsg
    // stops, and its last comparison logs the length warning.
    pos = b.n + 1;
    return false;
  }
  // The length octet of a variable element; false when cut.
  bool length(unsigned& len) {
    if (!b.fits(pos, 1)) return cut();
    len = b.u8(pos++);
    return true;
  }

  // Prints the whole 24-octet entries that the declared length has room for, 10 at most for a
  // length of 255. Octets left over get no line: a length of 50 gives two entries and steps over 2
  // octets.
  void config_data(unsigned id) {
    unsigned len = 0;
    if (!length(len)) {
      ie_len("Configuration Data", id, 0, false);
      return;
    }
    ie_len("Configuration Data", id, int(len), false);
    // Taken from the declared length, so it may lie past the message; the reads in the loop are
    // checked against the message itself.
    const size_t end = pos + len;
    int entry = 1;
    for (size_t at = pos; at + kConfigEntry <= end; at += kConfigEntry, ++entry) {
      char label[32];
      // bytes() left pos at the start of the previous key, so each entry has to set its own start.
      pos = at;
      std::snprintf(label, sizeof label, "Entry %d Number", entry);
      if (!u16(label)) return;
      std::snprintf(label, sizeof label, "Entry %d Address", entry);
      if (!b.fits(pos, 6)) {
        cut();
        return;
      }
      // The octets are printed last to first: 66 55 44 33 22 11 in the message shows as
      // 11-22-33-44-55-66.
      ScrLog(tw(), "%40s : %02x-%02x-%02x-%02x-%02x-%02x", label, b.u8(pos + 5), b.u8(pos + 4),
             b.u8(pos + 3), b.u8(pos + 2), b.u8(pos + 1), b.u8(pos));
      pos += 6;
      std::snprintf(label, sizeof label, "Entry %d Key", entry);
      // A key gets a line only when all 16 octets are present, and then masked; a cut key ends the
      // walk with no key line.
      if (!b.fits(pos, 16)) {
        cut();
        return;
      }
      bytes(label, pos, 16, true);
    }
    pos = end;
  }

  void bearer(unsigned id) {
    unsigned len = 0;
    if (!length(len)) {
      ie_len("Bearer Capability", id, 0, false);
      return;
    }
    ie_len("Bearer Capability", id, int(len), false);
    const size_t end = pos + len;
    // Has to come before the len - 1 below, which would wrap for 0. pos already stands at the end
    // of the element.
    if (len == 0) return;
    if (!b.fits(pos, 1)) {
      cut();
      return;
    }
    // Read here for the length check and consumed by u8() on the next line, hence the fit test
    // above.
    const unsigned link = b.u8(pos);
    u8("Link Type");
    const unsigned expected = bearer_expected_len(link);
    // A mismatch is only reported. Length 3 with link type 0 leaves 2 content octets where 1 is
    // expected, so the warning is logged and both octets still print.
    if (len - 1 != expected)
      ScrLog(tw(), "TCS - warning - bearer cap type: %d exp len: %d  actual: %d", int(link),
             int(expected), int(len - 1));
    bytes("Contents", pos, len - 1);
    pos = end;
  }

  // An element of a length octet and the given fixed one-octet fields,
  // then the rest as a byte string.
  void variable(const char* name, unsigned id, std::initializer_list<const char*> fixed,
                const char* rest, size_t min_for_rest) {
    unsigned len = 0;
    if (!length(len)) {
      ie_len(name, id, 0, true);
      return;
    }
    ie_len(name, id, int(len), true);
    const size_t end = pos + len;
    for (const char* f : fixed)
      if (!u8(f)) return;
    // Callers pass min_for_rest equal to the number of fixed fields, which keeps the subtraction
    // from wrapping. A Calling Number of length 6 has 6 - 2 = 4 octets here; if the message holds
    // only 2 of them, those 2 print and pos = end then passes the end.
    if (len > min_for_rest) bytes(rest, pos, len - fixed.size());
    pos = end;
  }

  // Needs pos < b.n, since the id is read without a check. Each call moves pos past at least the
  // id, so the caller's loop ends.
  void step() {
    const unsigned id = b.u8(pos++);
    switch (id) {
      case 0x00:
        ie("Clock Offset", 0);
        u16("Offset Value");
        return;
      case 0x01: config_data(id); return;
      case 0x02: bearer(id); return;
      case 0x03:
        ie("Destination CID", id);
        u16("CID Value");
        return;
      case 0x04: variable("Calling Number", id, {"Type/Plan", "Presentation"}, "Number", 2); return;
      case 0x05: variable("Called Number", id, {"Type/Plan"}, "Number", 1); return;
      case 0x06: variable("Audio Control", id, {}, "Control", 0); return;
      case 0x07: variable("Company Specific", id, {"ID 1", "ID 2"}, "Contents", 2); return;
      case 0xA1: ie("Send Complete", id); return;
      default: break;
    }
    // Searched before the range tests because the ids in the table are all 0xC0 or above and would
    // otherwise fall into the unknown branch.
    for (const OneOctet& o : kOneOctet)
      if (o.id == id) {
        ie(o.name, id);
        u8(o.value);
        return;
      }
    // For an unknown id the range decides how far pos moves: one more octet from 0xC0 up, none
    // from 0x80 to 0xBF, and below that a length octet and as many octets as it says.
    if (id >= 0xC0) {
      ie_len("???? Unknown ???? ", id, 1, true);
      bytes("Contents", pos, 2);
      pos += 1;
    } else if (id >= 0x80) {
      ie_len("???? Unknown ???? ", id, 0, true);
      bytes("Contents", pos, 1);
    } else {
      unsigned len = 0;
      if (!length(len)) {
        ie_len("???? Unknown ???? ", id, -1, true);
        return;
      }
      ie_len("???? Unknown ???? ", id, int(len) - 1, true);
      bytes("Contents", pos, len);
      pos += len;
    }
  }
};

}  // namespace

void RPC_DispTcsMsg(const BT_HDR* p_buf, BOOLEAN received) {
  if (!(ScrProtocolTraceFlag & kTraceTcs) || !p_buf) return;
  BtDispLogLock lock;
  tcs_trace_type = received ? 6 : 5;
  const UINT8* d = reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset;
  const size_t n = p_buf->len;
  const unsigned type = n ? d[0] : 0;
  // An empty message shows type 0, so the name is chosen by n; msg_name(0) would call it ALERTING.
  ScrLog(tw(), "TCS %s Msg  Name: %s (0x%02x)  Len: %d", received ? "RECV" : "SENT",
         n ? msg_name(type) : "?? Unknown ??", type, int(n));
  if (n == 0) {
    ScrLog(tw(), "TCS - warning - bad len");
    return;
  }
  Walk w{{d, n}};
  while (w.pos < n) w.step();
  // The loop leaves pos at n only when the last element ended exactly there; a cut or overlong
  // element leaves it higher.
  if (w.pos != n) ScrLog(tw(), "TCS - warning - bad len");
}
