// L2CAP signalling decoder: the commands on the signalling channels of
// one ACL packet, a heading per command and a line per field, with the
// configuration options and information responses taken apart. Every
// read is bounded by the bytes the buffer holds; a command whose layout
// runs past them ends the walk with an error line.
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/log/kvl_trace.h"
#include "trace/trace_api.h"
#include "trace/trace_frame.h"

namespace {

constexpr UINT8 kL2cTraceLayer = 8;
constexpr UINT32 kTraceL2c = 0x004;
// Second argument of the trace word that tw() rebuilds at each log call: 6 for received, 5 for
// sent. disp_command sets it before its heading, and RPC_DispL2CCmd sets it again before the
// closing lines, so the field printers need no direction argument.
UINT8 l2c_trace_type = 5;

UINT32 tw() { return kvl_trace_word(kL2cTraceLayer, l2c_trace_type); }

// Indexed by command code. Row 0 serves codes above 19 too, so a new row also needs the bound in
// disp_command raised.
const char* const l2c_disp_evt_name[20] = {
    "??? Unknown event ???",          "L2C Command Reject",
    "L2C Connection Request",         "L2C Connection Response",
    "L2C Configuration Request",      "L2C Configuration Response",
    "L2C Disconnection Request",      "L2C Disconnection Response",
    "L2C Echo Request",               "L2C Echo Response",
    "L2C Information Request",        "L2C Information Response",
    "L2C Create Channel Request",     "L2C Create Channel Response",
    "L2C Move Channel Request",       "L2C Move Channel Response",
    "L2C Move Channel Confirm",       "L2C Move Channel Confirm Response",
    "L2C Connection Parameter Update Request", "L2C Connection Parameter Update Response"};
const char* const strInfoType[4] = {"Invalid", "Connectionless MTU", "Ext Features",
                                    "Fixed Channels"};
// Indexed by the option type without its top bit; types above 7 take row 0.
const char* const strConfigParamType[8] = {"Invalid", "MTU", "FTO", "QoS",
                                           "FCR",     "FCS", "EFS", "EWS"};

// The packet's bytes; positions are offsets from its start.
struct Pkt {
  const UINT8* d;
  size_t n;
  // Testing pos first keeps n - pos from wrapping, and no sum of pos and k is formed that could
  // overflow. With n = 12, fits(8, 4) holds but fits(10, 4) fails, as only 2 bytes are left.
  bool fits(size_t pos, size_t k) const { return pos <= n && k <= n - pos; }
  // The readers do no bounds check of their own; the range must have been proved with need() or an
  // equivalent test. Multi-byte values are little-endian: a0 02 reads as 0x02a0, which is 672.
  unsigned u8(size_t pos) const { return d[pos]; }
  unsigned u16(size_t pos) const { return unsigned(d[pos]) | unsigned(d[pos + 1]) << 8; }
  UINT32 u32(size_t pos) const { return UINT32(u16(pos)) | UINT32(u16(pos + 2)) << 16; }
};

// Set when a layout runs past the packet; the walk stops there.
struct Walk {
  Pkt p;
  // error silences the length check at the end of RPC_DispL2CCmd, because a problem has already
  // been noted. It does not stop the walk by itself; cut does that, and need() sets both.
  bool error = false;
  bool cut = false;
  bool need(size_t pos, size_t k) {
    if (p.fits(pos, k)) return true;
    if (!cut) ScrLog(tw(), "ERROR - command runs past the end of the packet");
    cut = error = true;
    return false;
  }
};

// A line of formatted text right-aligned in width columns.
__attribute__((format(printf, 2, 3))) void sub(int width, const char* fmt, ...) {
  // Formatted in two steps because the padding applies to the whole text, not to one field. Text
  // is cut at 199 characters, and text wider than width prints unpadded.
  char text[200];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  ScrLog(tw(), "%*s", width, text);
}

void hex_field(const char* label, unsigned v) { ScrLog(tw(), "%40s : 0x%x", label, v); }

// Dump of length bytes, 16 a line; further lines carry the label "0".
size_t L2CDispArray1(const char* label, const Pkt& p, size_t pos, int length) {
  // Negative lengths do occur: L2CDispInformationResponse passes its stated length minus 4.
  if (length <= 0) return pos;
  size_t n = size_t(length);
  // Only bytes that are present get dumped, without setting cut.
  if (!p.fits(pos, n)) n = pos <= p.n ? p.n - pos : 0;
  for (size_t i = 0; i < n; i += 16) {
    TraceLine line;
    line.add("%40s : ", i == 0 ? label : "0");
    for (size_t j = i; j < n && j < i + 16; ++j) line.add("%02x ", p.d[pos + j]);
    line.emit(tw());
  }
  // Advances by the stated length, not by what was dumped. An echo stating 20 bytes with 6 left
  // dumps 6, then returns a position past the end, which makes RPC_DispL2CCmd print its length
  // error.
  return pos + size_t(length);
}

// One configuration option at pos; returns the position after its value.
size_t disp_option(Walk& w, size_t pos, bool request) {
  const Pkt& p = w.p;
  unsigned type = p.u8(pos), len = p.u8(pos + 1);
  pos += 2;
  // The top bit marks a hint and is dropped only for the name. The switch below tests the full
  // type, so 0x81 is labelled "Option (hint) MTU" but falls to the default hex dump.
  unsigned t = type & 0x7F;
  std::string label = std::string((type & 0x80) ? "Option (hint) " : "Option ") +
                      strConfigParamType[t > 7 ? 0 : t];
  switch (type) {
    case 1:
    case 2:
    case 7: {
      if (!w.need(pos, 2)) return pos;
      unsigned v = p.u16(pos);
      // Label plus 17 characters of value fill 57 columns, so the label ends in column 40 like the
      // other fields. Option bytes 01 02 a0 02 print "Option MTU :   672 (0x02a0)".
      sub(57, "%s : %5d (0x%04x)", label.c_str(), int(v), v);
      return pos + 2;
    }
    case 3: {
      if (!w.need(pos, 22)) return pos;
      ScrLog(tw(), "%43s", (label + " : ").c_str());
      sub(52, "Flags           %5d", int(p.u8(pos)));
      sub(52, "Service Type    %5d", int(p.u8(pos + 1)));
      const char* names[5] = {"Token Rate      %5d", "Token Bucket    %5d", "Peak Bandwidth  %5d",
                              "Latency         %5d", "Delay Variation %5d"};
      // Five 32-bit values follow the two single bytes, at offsets 2, 6, 10, 14 and 18, which
      // accounts for the 22 bytes checked above. They print as signed, so ff ff ff ff appears as
      // -1.
      for (int i = 0; i < 5; ++i) sub(52, names[i], int(INT32(p.u32(pos + 2 + 4 * size_t(i)))));
      return pos + 22;
    }
    case 4: {
      // Three single bytes and three 16-bit values: 3 + 6 = 9.
      if (!w.need(pos, 9)) return pos;
      static const char* const modes[5] = {"Basic", "ReTrans", "FlowContrl", "eRTM", "Streaming"};
      unsigned mode = p.u8(pos);
      ScrLog(tw(), "%43s", (label + " : ").c_str());
      sub(52, "Mode         %5d(%s)", int(mode), mode < 5 ? modes[mode] : "unknown");
      sub(52, "Tx Win Size  %5d", int(p.u8(pos + 1)));
      sub(52, "Max Transmit %5d", int(p.u8(pos + 2)));
      sub(52, "Rtrans t-out %5d", int(p.u16(pos + 3)));
      sub(52, "Mon t-out    %5d", int(p.u16(pos + 5)));
      sub(52, "MPS          %5d", int(p.u16(pos + 7)));
      return pos + 9;
    }
    case 5: {
      if (!w.need(pos, 1)) return pos;
      unsigned v = p.u8(pos);
      const char* what = v == 0 ? "Bypass FCS" : v == 1 ? "Use FCS" : "Unknown Value";
      // In a request the label ends in column 40 whatever the name.
      int width = !request ? 61 : v == 0 ? 61 : v == 1 ? 58 : 64;
      // The value part takes 11 characters plus the length of what: 40 + 11 + 10 = 61 for "Bypass
      // FCS", 58 for "Use FCS" and 64 for "Unknown Value".
      sub(width, "%s : %5d (%s)", label.c_str(), int(v), what);
      return pos + 1;
    }
    case 6: {
      if (!w.need(pos, 16)) return pos;
      ScrLog(tw(), "%43s", (label + " : ").c_str());
      sub(55, "Identifier     %10d", int(p.u8(pos)));
      sub(55, "Service Type   %10d", int(p.u8(pos + 1)));
      sub(55, "Maximum SDU        0x%04x", p.u16(pos + 2));
      sub(55, "SDU Inter-Arr  0x%08x", unsigned(p.u32(pos + 4)));
      sub(55, "Access Latency 0x%08x", unsigned(p.u32(pos + 8)));
      sub(55, "Flush Timeout  0x%08x", unsigned(p.u32(pos + 12)));
      return pos + 16;
    }
    default:
      return L2CDispArray1(label.c_str(), p, pos, int(len));
  }
}

size_t disp_options(Walk& w, size_t pos, int remaining, bool request) {
  // remaining is signed because it may start or go below zero, for instance when a request states
  // fewer than its 4 fixed bytes; the loop then ends. Each round takes off at least 2, so options
  // of length 0 cannot keep it running.
  while (remaining > 0 && !w.cut) {
    // Both the type and length bytes must be present before disp_option, which reads them
    // unchecked.
    if (!w.need(pos, 2)) break;
    unsigned len = w.p.u8(pos + 1);
    pos = disp_option(w, pos, request);
    remaining -= int(len) + 2;
  }
  return pos;
}

size_t L2CDispConfigRequest(Walk& w, size_t pos, int length) {
  if (!w.need(pos, 4)) return pos;
  unsigned dcid = w.p.u16(pos), flags = w.p.u16(pos + 2);
  ScrLog(tw(), "%40s : %d (0x%04x)", "Destination CID", int(dcid), dcid);
  ScrLog(tw(), "%40s : 0x%04x", (flags & 1) ? "Flags (not last request)" : "Flags (last request)",
         flags);
  return disp_options(w, pos + 4, length - 4, true);
}

size_t L2CDispConfigResponse(Walk& w, size_t pos, int length) {
  if (!w.need(pos, 6)) return pos;
  unsigned scid = w.p.u16(pos), flags = w.p.u16(pos + 2), result = w.p.u16(pos + 4);
  ScrLog(tw(), "%40s : %d (0x%04x)", "Source CID", int(scid), scid);
  ScrLog(tw(), "%40s : 0x%04x",
         (flags & 1) ? "Flags (not last response)" : "Flags (last response)", flags);
  ScrLog(tw(), "%40s : %d (0x%04x)", "Result", int(result), result);
  return disp_options(w, pos + 6, length - 6, false);
}

size_t L2CDispInformationResponse(Walk& w, size_t pos, int length) {
  const Pkt& p = w.p;
  if (!w.need(pos, 4)) return pos;
  unsigned type = p.u16(pos), result = p.u16(pos + 2);
  ScrLog(tw(), "%40s : %s", "InfoType", strInfoType[type > 3 ? 0 : type]);
  ScrLog(tw(), "%40s : 0x%x", "Result", result);
  // Only a result of 0 is followed by data here, so for other results the command ends after its
  // two 16-bit fields.
  if (result != 0) return pos + 4;
  switch (type) {
    case 1:
      if (!w.need(pos + 4, 2)) return pos + 4;
      hex_field("MTU", p.u16(pos + 4));
      return pos + 6;
    case 2: {
      if (!w.need(pos + 4, 4)) return pos + 4;
      UINT32 mask = p.u32(pos + 4);
      // An empty mask prints no "Supported" heading, but its four bytes are still stepped over.
      if (mask == 0) return pos + 8;
      static const struct {
        const char* name;
        int width;
      } bits[10] = {{"Flow Control Mode", 60},
                    {"Retransmission Mode", 62},
                    {"Bi-directional QoS", 61},
                    {"Enhanced Retransmission Mode", 71},
                    {"Streaming Mode", 57},
                    {"No-FCS-Check Flag Supported", 70},
                    {"Extended Flow Specification", 70},
                    {"Fixed Channels", 57},
                    {"Extended Window Size", 63},
                    {"UCD Reception", 56}};
      ScrLog(tw(), "%43s", "Supported : ");
      // Row i names bit i, so the order of the table matters: mask 0x88 prints "Enhanced
      // Retransmission Mode" and "Fixed Channels". Each width is 43 plus the name's length, which
      // starts every name in the same column.
      for (int i = 0; i < 10; ++i)
        if (mask & (1u << i)) ScrLog(tw(), "%*s", bits[i].width, bits[i].name);
      return pos + 8;
    }
    case 3: {
      if (!w.need(pos + 4, 8)) return pos + 4;
      // The channel mask is 8 bytes long and must be present in full, though only its first byte
      // is shown.
      unsigned m = p.u8(pos + 4);
      static const struct {
        unsigned bit;
        const char* set;
        const char* clear;
      } chans[6] = {
          {0x02, "L2CAP Signaling Channel      (Supported)", "L2CAP Signaling channel      (Unsupported)"},
          {0x04, "Connectionless reception     (Supported)", "Connectionless reception     (Unsupported)"},
          {0x08, "AMP Manager Protocol Channel (Supported)", "AMP Manager Protocol Channel (Unsupported)"},
          {0x10, "ATT Protocol Channel (Supported)", "ATT Protocol Channel (Unsupported)"},
          {0x20, "ULP Signalling Channel (Supported)", "ULP Signalling Channel (Unsupported)"},
          {0x40, "SMP Channel (Supported)", "SMP Channel (Unsupported)"}};
      // Unlike the feature list, clear bits are printed too. The clear text is two characters
      // longer than the set text, hence 85 against 83 columns, so a channel's name starts in the
      // same place either way.
      for (const auto& c : chans) {
        if (m & c.bit)
          ScrLog(tw(), "%83s", c.set);
        else
          ScrLog(tw(), "%85s", c.clear);
      }
      return pos + 12;
    }
    default:
      return L2CDispArray1("Data", p, pos + 4, length - 4);
  }
}

// One command at pos; returns where the next one starts.
size_t disp_command(Walk& w, size_t pos, unsigned cid, bool received, UINT16 buf_len) {
  // The caller has checked that the four header bytes are there: code, ID and a 16-bit length.
  // Most layouts return a position from their own fixed size rather than from len, so a wrong
  // stated length shows up as a walk that misses the packet's end.
  const Pkt& p = w.p;
  unsigned code = p.u8(pos), id = p.u8(pos + 1), len = p.u16(pos + 2);
  l2c_trace_type = received ? 6 : 5;
  const char* name = l2c_disp_evt_name[code > 19 ? 0 : code];
  if (received)
    ScrLog(tw(), "L2CAP RECV Command.  Name: %s (0x%02x) ID: 0x%02x, Len: %d", name, code, id, int(len));
  else
    ScrLog(tw(), "L2CAP SENT Command.  Name: %s (0x%02x) ID 0x%02x, len %d", name, code, id, int(len));
  ScrLog(tw(), "%40s : %02x", "Channel ID", cid);
  const size_t par = pos + 4;
  // Fixed fields: hex lines of 16-bit values (one 8-bit one where noted).
  auto fixed = [&](std::initializer_list<const char*> labels, size_t next, int byte_last = 0) {
    // Two bytes per label, less one when the last field is a single byte. Create Channel Request
    // has three labels and byte_last 1, so it needs 5 bytes and returns pos + 9, counting the
    // 4-byte header.
    size_t need = 2 * labels.size() - size_t(byte_last);
    // The whole layout is checked before the first line, so a cut command prints its error and
    // none of these fields. The position returned then no longer matters, since cut ends the walk.
    if (!w.need(par, need)) return par;
    size_t q = par, i = 0;
    for (const char* l : labels) {
      bool byte = byte_last && ++i == labels.size();
      hex_field(l, byte ? p.u8(q) : p.u16(q));
      q += byte ? 1 : 2;
    }
    return pos + next;
  };
  switch (code) {
    case 1: {
      if (!w.need(par, 2)) return par;
      unsigned reason = p.u16(par);
      // The size depends on the reason: nothing follows reason 0, a 16-bit MTU follows reason 1,
      // and two channel IDs follow reason 2. With header and reason that makes 6, 8 and 10 bytes.
      if (reason == 0) {
        ScrLog(tw(), "%40s : %s (0x%04x)", "Reason", "Command Not Understood", reason);
        return pos + 6;
      }
      if (reason == 1) {
        ScrLog(tw(), "%40s : %s (0x%04x)", "Reason", "Signalling MTU exceeded", reason);
        if (!w.need(par + 2, 2)) return par + 2;
        ScrLog(tw(), "%40s : %d", "Max Signalling MTU", int(p.u16(par + 2)));
        return pos + 8;
      }
      if (reason == 2) {
        ScrLog(tw(), "%40s : %s (0x%04x)", "Reason", "Invalid CID in request", reason);
        if (!w.need(par + 2, 4)) return par + 2;
        hex_field("Local Channel ID", p.u16(par + 2));
        hex_field("Remote Channel ID", p.u16(par + 4));
        return pos + 10;
      }
      ScrLog(tw(), "%40s : ?? Unknown ?? (%02x)", "reason", reason);
      return pos + 6;
    }
    case 2: return fixed({"PSM", "Source CID"}, 8);
    case 3:
    case 13: return fixed({"Destination CID", "Source CID", "Result", "Status"}, 12);
    case 4: return L2CDispConfigRequest(w, par, int(len));
    case 5:
      if (len > buf_len) {
        w.error = true;
        return pos + 4;
      }
      return L2CDispConfigResponse(w, par, int(len));
    case 6:
    case 7: return fixed({"Destination CID", "Source CID"}, 8);
    case 8:
    case 9: return L2CDispArray1("Data", p, par, int(len));
    case 10:
      // Checks the two bytes itself instead of using fixed, because the value prints as a name
      // rather than as hex.
      if (!w.need(par, 2)) return par;
      ScrLog(tw(), "%40s : %s", "InfoType", strInfoType[p.u16(par) > 3 ? 0 : p.u16(par)]);
      return pos + 6;
    case 11: return L2CDispInformationResponse(w, par, int(len));
    case 12: return fixed({"PSM", "Source CID", "Controller ID"}, 9, 1);
    case 14: return fixed({"Destination CID", "Controller ID"}, 7, 1);
    case 15: return fixed({"Source CID", "Result"}, 8);
    case 16: return fixed({"Initiator CID", "Result"}, 8);
    case 17: return fixed({"Initiator CID"}, 6);
    case 18: return fixed({"Interval Min", "Interval Max", "Latency", "Timeout"}, 12);
    case 19: return fixed({"Status"}, 6);
    default:
      ScrLog(tw(), "Error - Unknown L2CAP command: %u [0x%02x] Length: %d", code, code, int(len));
      w.error = true;
      return pos + 4;
  }
}

}  // namespace

void RPC_DispL2CCmd(const BT_HDR* p_buf, BOOLEAN received) {
  // This and the three filters below return before anything is logged, so a skipped packet leaves
  // no closing "--" either.
  if (!(ScrProtocolTraceFlag & kTraceL2c) || !p_buf) return;
  Pkt p{reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset, p_buf->len};
  // Four bytes of ACL header and four of L2CAP header are read unchecked below, and p.n - start
  // relies on this test not to wrap.
  if (p.n < 8) return;
  // Bits 12 and 13 of the handle word are the packet boundary flag: 0x2001 gives 2, the start of a
  // message. A continuation fragment has 1 and is skipped, as it begins in the middle of a payload
  // with no L2CAP header.
  unsigned pb = (p.u16(0) >> 12) & 3;
  if (received ? pb != 2 : (pb != 0 && pb != 2)) return;
  unsigned l2c_len = p.u16(4), cid = p.u16(6);
  // 0x0001 is the signalling channel of classic links and 0x0005 that of LE links.
  if (cid != 0x0001 && cid != 0x0005) return;

  BtDispLogLock lock;
  Walk w{p};
  const size_t start = 8;
  // A first fragment holds only part of the payload: the walk ends at
  // the fragment's end.
  const size_t end = l2c_len <= p.n - start ? start + l2c_len : p.n;
  size_t pos = start;
  // One packet may hold several commands back to back, each starting where disp_command says the
  // last one ended.
  while (pos < end && !w.cut) {
    if (!w.need(pos, 4)) break;
    pos = disp_command(w, pos, cid, received, p_buf->len);
  }
  l2c_trace_type = received ? 6 : 5;
  // Without an earlier error the walk must land exactly on end. Landing elsewhere means a
  // command's layout and the stated lengths disagree; a walk already marked with error gets no
  // second message.
  if (!w.error && pos != end) ScrLog(tw(), "ERROR - parameter length wrong for the command op_code");
  ScrLog(tw(), "--");
}
