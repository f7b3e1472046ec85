/*
 * Prints the fields of HCI packets as trace lines, one printer for each kind of field. A printer
 * checks that the packet context still has enough bytes, reads them and logs them under a label
 * padded to 40 columns. Reading moves the context forward, so callers have to call the printers in
 * wire order, and a field left out shifts all that follow. Printers that run out of data in the
 * middle of a field set the context's truncated flag. The trace type of the current packet is a
 * global which hci_open_block sets before the first line.
 */
#include "trace/hci_printers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/log/kvl_trace.h"

// Shared by the whole trace and not kept per packet: it holds the value of the last hci_open_block
// call, or the command type before the first one.
UINT8 hci_trace_type = HCI_TRACE_CMD;

namespace {

const char* const kModeName[] = {"Active", "Hold", "Sniff", "Park"};
const char* const kIoCapability[] = {"Display Only", "Display Yes/No", "Keyboard Only",
                                     "No Input - No Output"};
// Indexed by the value on the wire, as are the tables around it. Even values are the "no" forms
// and odd ones the "req" forms.
const char* const kMitm[] = {"(no)", "(req)", "(DB no)", "(DB req)", "(GB no)", "(GB req)"};
const char* const kKeypress[] = {"(entry started)", "(digit entered)", "(digit erased)",
                                 "(cleared)", "(entry completed)"};
const char* const kEarlyLossReason[] = {"(Unknown)", "(Range Related)", "(Bandwidth Related)",
                                        "(Resolving Related)", "(Interference)"};
const char* const kAmpStatus[] = {"(Powered Down)",
                                  "(Usable for Bluetooth Only)",
                                  "(Unusable)",
                                  "(Usable with Low Capacity)",
                                  "(Usable with Medium Capacity)",
                                  "(Usable with High Capacity)",
                                  "(Usable with Full Capacity)"};
const char* const kAmpCtrlType[] = {"(BR/EDR)", "(802.11)", "(ECMA-368)"};
const char* const kExtFlowSpec[] = {"(No traffic)", "(Best effort)", "(Guaranteed)"};
// The texts contain their own code because HCIDispLinkKeyType prints no number beside them.
const char* const kKeyType[] = {"Combination (0x00)",
                                "Local Unit (0x01)",
                                "Remote Unit (0x02)",
                                "Debug Combination (0x03)",
                                "Unauthenticated Combination (0x04)",
                                "Authenticated Combination (0x05)",
                                "Changed Combination (0x06)"};

template <size_t N>
const char* name_in(const char* const (&table)[N], unsigned v) {
  // N comes from the table itself, so the bound follows when an entry is added. Null stands for a
  // value past the end.
  return v < N ? table[v] : nullptr;
}

UINT32 tw() { return hci_trace_word(); }

// Reads n bytes; false (nothing read) when the packet is too short.
bool take(HciCtx& c, UINT8* out, size_t n) {
  if (!c.need(n)) return false;
  c.r.bytes(out, n);
  return true;
}

// A one-byte value followed directly by its name from a table.
template <size_t N>
void num1_named(HciCtx& c, const char* label, const char* const (&table)[N]) {
  if (!c.need(1)) return;
  unsigned v = c.r.u8();
  const char* name = name_in(table, v);
  // The format has no space before the name because the tables used here start their texts with a
  // parenthesis: 1 from kMitm prints "1 (0x01)(req)". An unknown value prints just the number.
  ScrLog(tw(), "%40s : %u (0x%02x)%s", label, v, v, name ? name : "");
}

// One continuation line per set bit that has a name.
template <typename NameFn>
void bit_names(const UINT8* bytes, size_t n, NameFn name_of) {
  for (size_t byte = 0; byte < n; ++byte)
    for (unsigned bit = 0; bit < 8; ++bit)
      if (bytes[byte] & (1u << bit))
        if (const char* name = name_of(byte, bit)) hci_cont_line(name);
}

// Bytes in wire order, 16 a line; the first line carries the label,
// further lines label_of(bytes already shown).
template <typename LabelFn>
void wire_rows(const char* label, const UINT8* p, size_t n, bool masked, LabelFn label_of) {
  TraceLine line;
  // Twenty bytes give a row of 16 and a row of 4; zero bytes give no line at all.
  for (size_t i = 0; i < n; i += 16) {
    // Scratch space for label_of, which may return a pointer into it. It has to live until the
    // label has been added to the line, and a callback may write at most 16 bytes.
    char next[16];
    line.add("%40s : ", i == 0 ? label : label_of(i, next));
    for (size_t j = i; j < n && j < i + 16; ++j) {
      // Masked data shows how many bytes there are but none of their values.
      if (masked)
        line.add_str("** ");
      else
        line.add_hex(p[j]);
    }
    line.emit(tw());
  }
}

// Rows of extended inquiry response data: 10 bytes a row, at most 240.
void eir_data_rows(const UINT8* d, size_t n) {
  // Limits the dump to 24 rows; bytes after that are left out without a note.
  if (n > 240) n = 240;
  for (size_t i = 0; i < n; i += 10) {
    TraceLine hex;
    char chars[11];
    hex.add("%02d: ", int(i));
    for (size_t j = 0; j < 10; ++j) {
      // A short last row is filled with blanks to keep the text column aligned. Of 13 bytes, the
      // row "10: " shows 3 and pads 7.
      if (i + j < n) {
        UINT8 b = d[i + j];
        hex.add_hex(b, true, true);
        // Control and non-ASCII bytes become dots, so they cannot break up the trace line.
        chars[j] = (b >= 0x20 && b <= 0x7E) ? char(b) : '.';
      } else {
        hex.add_str("   ");
        chars[j] = ' ';
      }
    }
    chars[10] = 0;
    ScrLog(tw(), "%73s  %10s", hex.c_str(), chars);
  }
}

void feature_lines(const char* label, const UINT8 f[8], int page) {
  wire_rows(label, f, 8, false, [](size_t, char*) { return ""; });
  // Byte 2 holds the lag field in the plain mask and on page 0 only; on page 1 the line would be
  // meaningless.
  bool flow_line = page == kLmpFeaturesPlain || page == 0;
  for (unsigned byte = 0; byte < 8; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      // Bits 4 to 6 are one number in units of 256 bytes. It is printed at its first bit to keep
      // bit order, and also when it is zero. With f[2] = 0x30 the lag is 3 * 256 = 768 bytes.
      if (flow_line && byte == 2 && bit == 4) {
        char text[48];
        std::snprintf(text, sizeof text, "Flow control lag = %d bytes", ((f[2] >> 4) & 7) * 256);
        hci_cont_line(text);
      }
      if (f[byte] & (1u << bit))
        if (const char* name = hci_lmp_feature_name(byte, bit, page)) hci_cont_line(name);
    }
  }
}

}  // namespace

// Starts the block of one packet. The trace type is stored before the first line so that the line
// already belongs to it. On false the error and the closing "--" are already printed, and the
// caller must not read the header.
bool hci_open_block(UINT8 trace_type, const BT_HDR* p_buf, size_t header, const char* what) {
  hci_trace_type = trace_type;
  ScrLog(tw(), "--");
  if (p_buf->len >= header) return true;
  ScrLog(tw(), "ERROR - %s shorter than its header (%d bytes)", what, int(p_buf->len));
  ScrLog(tw(), "--");
  return false;
}

// The empty label fills the 40 columns, which puts the text below the value of the line before.
void hci_cont_line(const char* text) { ScrLog(tw(), "%40s : %s", "", text); }

void HCIDisp1(HciCtx& c, const char* label) {
  if (!c.need(1)) return;
  unsigned v = c.r.u8();
  ScrLog(tw(), "%40s : %u (0x%02x)", label, v, v);
}

void HCIDispI1(HciCtx& c, const char* label) {
  if (!c.need(1)) return;
  UINT8 b = c.r.u8();
  // The decimal is signed and the hex is the raw byte: 0xF6 prints as -10 (0xf6).
  ScrLog(tw(), "%40s : %d (0x%02x)", label, int(INT8(b)), unsigned(b));
}

void HCIDisp2(HciCtx& c, const char* label) {
  if (!c.need(2)) return;
  // The low byte comes first on the wire: 0B 04 reads as 0x040B, printed as 1035.
  unsigned v = c.r.u16le();
  ScrLog(tw(), "%40s : %u (0x%04x)", label, v, v);
}

void HCIDisp4(HciCtx& c, const char* label) {
  if (!c.need(4)) return;
  UINT32 v = c.r.u32le();
  ScrLog(tw(), "%40s : %u (0x%08x)", label, unsigned(v), unsigned(v));
}

// Addresses arrive with the least significant byte first and are printed in the usual order, from
// a[5] down to a[0].
void HCIDispBdAddr(HciCtx& c, const char* label) {
  UINT8 a[6];
  if (!take(c, a, 6)) return;
  ScrLog(tw(), "%40s : %02x-%02x-%02x-%02x-%02x-%02x", label, a[5], a[4], a[3], a[2], a[1], a[0]);
}

void HCIDispDevClass(HciCtx& c, const char* label) {
  UINT8 a[3];
  if (!take(c, a, 3)) return;
  ScrLog(tw(), "%40s : %02x-%02x-%02x", label, a[2], a[1], a[0]);
}

// Three bytes in reverse order, the same form as a device class: 33 8B 9E prints as 9e-8b-33.
void HCIDispLap(HciCtx& c, const char* label) { HCIDispDevClass(c, label); }

void HCIDispStatus(HciCtx& c) {
  if (!c.need(1)) return;
  unsigned v = c.r.u8();
  if (const char* name = hcidisp_status_name(v))
    ScrLog(tw(), "%40s : %s (0x%02x)", "Status", name, v);
  else
    ScrLog(tw(), "%40s : ?? Unknown ?? (%02x)", "Status", v);
}

void HCIDispMode(HciCtx& c, const char* label) {
  if (!c.need(1)) return;
  unsigned v = c.r.u8();
  const char* name = name_in(kModeName, v);
  ScrLog(tw(), "%40s : %u (%s)", label, v, name ? name : "?? Unknown ??");
}

void HCIDispIOCap(HciCtx& c, const char* label) {
  if (!c.need(1)) return;
  unsigned v = c.r.u8();
  if (const char* name = name_in(kIoCapability, v))
    ScrLog(tw(), "%40s : 0x%02x [%s]", label, v, name);
  else
    ScrLog(tw(), "%40s : 0x%02x", label, v);
}

void HCIDispMitm(HciCtx& c, const char* label) { num1_named(c, label, kMitm); }
void HCIDispKeypress(HciCtx& c, const char* label) { num1_named(c, label, kKeypress); }
void HCIDispEarlyLossReason(HciCtx& c, const char* label) {
  num1_named(c, label, kEarlyLossReason);
}

void HCIDispAMPStatus(HciCtx& c) {
  if (!c.need(1)) return;
  unsigned v = c.r.u8();
  const char* name = name_in(kAmpStatus, v);
  ScrLog(tw(), "%40s : %u %s", "Controller Status", v, name ? name : "");
}

void HCIDispAMPCtrlType(HciCtx& c) {
  if (!c.need(1)) return;
  unsigned v = c.r.u8();
  const char* name = name_in(kAmpCtrlType, v);
  ScrLog(tw(), "%40s : %u %s", "AMP Type", v, name ? name : "");
}

void HCIDispMfr(HciCtx& c, const char* label) {
  if (!c.need(2)) return;
  unsigned v = c.r.u16le();
  if (const char* name = hcidisp_mfr_name(v))
    ScrLog(tw(), "%40s : %u (0x%04x) [%s]", label, v, v, name);
  else
    ScrLog(tw(), "%40s : %u (0x%04x)", label, v, v);
}

// Prints a multi-byte value with the most significant byte first. The width may be 32 at most, the
// size of the local buffer; the wrappers below use 8, 10, 16 and 32.
void HCIDispArrayRev(HciCtx& c, const char* label, size_t width, bool masked) {
  UINT8 a[32];
  if (width > sizeof a || !take(c, a, width)) return;
  TraceLine line;
  line.add("%40s : ", label);
  // Testing before the decrement lets an unsigned index count down to 0: width 8 visits 7 to 0 and
  // stops without wrapping.
  for (size_t i = width; i-- > 0;) {
    if (masked)
      line.add_str("** ");
    else
      line.add_hex(a[i]);
  }
  line.emit(tw());
}

void HCIDispArray8(HciCtx& c, const char* label) { HCIDispArrayRev(c, label, 8, false); }
void HCIDispArray10(HciCtx& c, const char* label) { HCIDispArrayRev(c, label, 10, false); }
void HCIDispArray16(HciCtx& c, const char* label, bool masked) {
  HCIDispArrayRev(c, label, 16, masked);
}
void HCIDispArray32(HciCtx& c, const char* label) { HCIDispArrayRev(c, label, 32, false); }

void HCIDispArray1(HciCtx& c, const char* label, int count, bool masked) {
  if (count <= 0 || c.truncated) return;
  size_t n = size_t(count);
  // Shows what is left instead of dropping the field: with count 20 and 5 bytes remaining, 5 are
  // printed and the flag marks the packet as short.
  if (n > c.r.remaining()) {
    n = c.r.remaining();
    c.truncated = true;
  }
  auto bytes = c.r.take(n);
  // Further rows are labelled with their offset in hex, so the second row reads "10" and the third
  // "20".
  wire_rows(label, bytes.data(), n, masked, [](size_t shown, char* buf) {
    std::snprintf(buf, 16, "%02X", unsigned(shown));
    return static_cast<const char*>(buf);
  });
}

void HCIDispArray2(HciCtx& c, const char* label, int count) {
  // One check covers all elements, so the reads in the loop need none. A count of zero passes and
  // prints the label alone.
  if (count < 0 || !c.need(2 * size_t(count))) return;
  TraceLine line;
  line.add("%40s : ", label);
  for (int i = 0; i < count; ++i) line.add("%04x ", unsigned(c.r.u16le()));
  line.emit(tw());
}

void HCIDispPinCode(HciCtx& c, const char* label, unsigned length) {
  if (!c.need(16)) return;
  // The field is 16 bytes wide whatever the PIN length, so all of it is skipped to keep the next
  // field in place. The digits are never read; a length of 4 prints four pairs of stars.
  c.r.skip(16);
  TraceLine line;
  line.add("%40s : ", label);
  for (unsigned i = 0; i < length && i < 16; ++i) line.add_str("**");
  line.emit(tw());
}

void HCIDispName(HciCtx& c, const char* label) {
  char name[249];
  if (!take(c, reinterpret_cast<UINT8*>(name), 248)) return;
  // A name may fill all 248 bytes without a terminator, so one is added. The printed length counts
  // it: "abc" gives 4.
  name[248] = 0;
  ScrLog(tw(), "%40s : %s  (len: %d)", label, name, int(std::strlen(name)) + 1);
}

void HCIDispString(HciCtx& c, const char* label) {
  if (c.truncated) return;
  const UINT8* start = c.r.cur();
  const void* zero = std::memchr(start, 0, c.r.remaining());
  if (!zero) {  // no terminator within the packet
    c.truncated = true;
    return;
  }
  // The string ends at its first zero byte, which is consumed but not part of the text. For 61 62
  // 63 00, n is 3 and 4 bytes are skipped.
  size_t n = size_t(static_cast<const UINT8*>(zero) - start);
  std::string text(reinterpret_cast<const char*>(start), n);
  c.r.skip(n + 1);
  ScrLog(tw(), "%40s : %s  (len: %d)", label, text.c_str(), int(n) + 1);
}

void HCIDispPktType(HciCtx& c, const char* label) {
  if (!c.need(2)) return;
  unsigned m = c.r.u16le();
  TraceLine line;
  line.add("%40s : 0x%04x ( ", label, m);
  auto name = [&](unsigned bit, const char* n) {
    if (m & bit) line.add("%s ", n);
  };
  // The enhanced-rate bits mean "may not be used" when set.
  auto edr = [&](unsigned bit, const char* n) { line.add("%s%s ", (m & bit) ? "No_" : "", n); };
  // Any HV bit marks the mask as one for SCO links, and only HV names are printed then. The other
  // branch lists the ACL types, where 0x3306 sets each of the six inverted bits and so prints
  // "No_" six times.
  if (m & 0x00E0) {
    name(0x0020, "HV1");
    name(0x0040, "HV2");
    name(0x0080, "HV3");
  } else {
    edr(0x0002, "2-DH1");
    edr(0x0004, "3-DH1");
    name(0x0008, "DM1");
    name(0x0010, "DH1");
    edr(0x0100, "2-DH3");
    edr(0x0200, "3-DH3");
    name(0x0400, "DM3");
    name(0x0800, "DH3");
    edr(0x1000, "2-DH5");
    edr(0x2000, "3-DH5");
    name(0x4000, "DM5");
    name(0x8000, "DH5");
  }
  if (m) line.add_char(')');
  line.emit(tw());
}

void HCIDispEscoPktType(HciCtx& c, const char* label) {
  if (!c.need(2)) return;
  unsigned m = c.r.u16le();
  TraceLine line;
  line.add("%40s : 0x%04x ( ", label, m);
  static const char* const kPlain[] = {"HV1", "HV2", "HV3", "EV3", "EV4", "EV5"};
  for (unsigned i = 0; i < 6; ++i)
    if (m & (1u << i)) line.add("%s ", kPlain[i]);
  static const char* const kEdr[] = {"2-EV3", "3-EV3", "2-EV5", "3-EV5"};
  // Bits 6 to 9 are inverted as well: a set bit excludes the type. The mask 0x03C0 prints "No_"
  // before all four names, while the six plain types above are listed when set.
  for (unsigned i = 0; i < 4; ++i) line.add("%s%s ", (m & (0x40u << i)) ? "No_" : "", kEdr[i]);
  if (m) line.add_char(')');
  line.emit(tw());
}

void HCIDispLinkPolicySetting(HciCtx& c, const char* label) {
  if (!c.need(2)) return;
  unsigned m = c.r.u16le();
  ScrLog(tw(), "%40s : 0x%04x", label, m);
  // Only the low four bits have names, so higher ones show just in the hex value. The value 0x0005
  // prints the lines for switch and sniff mode.
  if ((m & 0x000F) == 0) {
    hci_cont_line("Disable All LM Modes");
    return;
  }
  if (m & 0x0001) hci_cont_line("Enable Master Slave Switch");
  if (m & 0x0002) hci_cont_line("Enable Hold Mode");
  if (m & 0x0004) hci_cont_line("Enable Sniff Mode");
  if (m & 0x0008) hci_cont_line("Enable Park State");
}

void HCIDispLmpFeature(HciCtx& c, const char* label) {
  UINT8 f[8];
  if (!take(c, f, 8)) return;
  feature_lines(label, f, kLmpFeaturesPlain);
}

void HCIDispExtLmpFeature(HciCtx& c, const char* label, unsigned page) {
  UINT8 f[8];
  if (!take(c, f, 8)) return;
  // Only pages 0 and 1 have names; higher pages are shown as raw bytes.
  if (page > 1) {
    wire_rows(label, f, 8, false, [](size_t, char*) { return ""; });
    return;
  }
  feature_lines(label, f, int(page));
}

void HCIDispLocalSuppCommands(HciCtx& c, const char* label) {
  UINT8 m[64];
  if (!take(c, m, 64)) return;
  wire_rows(label, m, 64, false, [](size_t, char*) { return "0"; });
  bit_names(m, 64, [](size_t byte, unsigned bit) {
    return hci_supported_command_name(unsigned(byte), bit);
  });
}

void HCIDispExtFlowSpec(HciCtx& c, int direction) {
  // Asks for the whole block first, 1 + 1 + 2 + 4 + 4 + 4 = 16 bytes, so a short packet does not
  // leave a heading with half of its fields.
  if (!c.need(16)) return;
  ScrLog(tw(), "%s", "");
  ScrLog(tw(), "%35s%s :", "Extended Flow Spec", direction ? " (Tx)" : " (Rx)");
  HCIDisp1(c, "Identifier");
  num1_named(c, "Service Type", kExtFlowSpec);
  HCIDisp2(c, "Max SDU Size");
  HCIDisp4(c, "SDU Inter-Arrival Time (usecs)");
  HCIDisp4(c, "Access Latency (usecs)");
  HCIDisp4(c, "Flush Timeout (usecs)");
}

void HCIDispEvtFilter(HciCtx& c) {
  if (!c.need(1)) return;
  unsigned filter = c.r.u8();
  auto line = [](const char* label, const char* text) { ScrLog(tw(), "%40s : %s", label, text); };
  // Filter type 0 has no condition byte, so reading stops after one byte.
  if (filter == 0) {
    line("Filter Type", "Clear All (0)");
    return;
  }
  if (filter != 1 && filter != 2) {
    ScrLog(tw(), "%40s : ?? Unknown ?? (%d)", "Filter Type", int(filter));
    return;
  }
  line("Filter Type", filter == 1 ? "Inquiry Result (1)" : "Conn. setup (2)");
  if (!c.need(1)) return;
  unsigned cond = c.r.u8();
  if (filter == 1) {
    switch (cond) {
      case 0:
        line("Condition Type", "New Device (0)");
        return;
      case 1:
        line("Condition Type", "Device of Specific Class Responded");
        HCIDispDevClass(c, "Device Class");
        HCIDispDevClass(c, "Device Class Mask");
        return;
      case 2:
        line("Condition Type", "Device of Specific BD_ADDR Responded");
        HCIDispBdAddr(c, "BD Addr");
        return;
    }
  } else {
    switch (cond) {
      case 0:
        line("Condition Type", "Accept all connections (0)");
        HCIDisp1(c,
                 "Auto accept (1 = no, 2 = yes [role sw disabled], 3 = yes [role sw enabled])");
        return;
      case 1:
        line("Condition Type", "Accept conn. from specific dev class (1)");
        HCIDispDevClass(c, "Device Class");
        HCIDispDevClass(c, "Device Class Mask");
        HCIDisp1(c, "Auto accept (1 = no, 2 = yes)");
        return;
      case 2:
        line("Condition Type", "Accept conn. from specific BD_ADDR (2)");
        HCIDispBdAddr(c, "BD Addr");
        HCIDisp1(c, "Auto accept (1 = no, 2 = yes)");
        return;
    }
  }
  // Reached only by an unlisted condition, since each listed one returns. Its size is unknown, so
  // nothing more is read.
  ScrLog(tw(), "%40s : ?? Unknown ?? (%d)", "Condition Type", int(cond));
}

// Walks the response as a chain of entries: a length byte n, a type byte and n - 1 data bytes. The
// parameter is the size of the whole field, and walked counts how much of it the entries have
// used.
void HCIDispEIR(HciCtx& c, int length) {
  if (length <= 0 || c.truncated) return;
  ScrLog(tw(), "%40s", "Extended Inquiry Response");
  int walked = 0;
  while (walked < length) {
    if (!c.need(1)) return;
    unsigned n = c.r.u8();
    if (n == 0) {
      // The rest is the zero padding of a response shorter than its
      // field: consumed, so that it is no length error.
      c.r.skip(std::min(size_t(length - walked - 1), c.r.remaining()));
      return;
    }
    if (!c.need(1)) return;
    unsigned type = c.r.u8();
    ScrLog(tw(), "%40s : Length = %d, Type = 0x%02X", eir_type_name(type), int(n), type);
    // Cannot wrap, because n == 0 has returned above. An entry with n = 3 has two data bytes,
    // enough for one 16-bit UUID.
    size_t data_len = n - 1;
    if (data_len > c.r.remaining()) {
      data_len = c.r.remaining();
      c.truncated = true;
    }
    const UINT8* d = c.r.take(data_len).data();
    switch (type) {
      case 0x02:
      case 0x03:
        // Incomplete UUIDs at the end are dropped: 5 data bytes print two values.
        for (size_t i = 0; i + 2 <= data_len; i += 2) {
          unsigned uuid = unsigned(d[i] | (d[i + 1] << 8));
          ScrLog(tw(), "%40s :  0x%04X %s", "", uuid, uuid_service_name(uuid));
        }
        break;
      case 0x04:
      case 0x05:
        for (size_t i = 0; i + 4 <= data_len; i += 4) {
          kvl::ByteReader u(d + i, 4);
          UINT32 uuid = u.u32le();
          // A 32-bit value up to 0xFFFF stands for the 16-bit UUID of the same number, so
          // 0x0000110B finds "AUDIO_SINK".
          ScrLog(tw(), "%40s :  0x%08X %s", "", unsigned(uuid),
                 uuid <= 0xFFFF ? uuid_service_name(uuid) : "Unknown");
        }
        break;
      case 0x06:
      case 0x07:
        for (size_t i = 0; i + 16 <= data_len; i += 16) {
          TraceLine line;
          line.add("%40s :  0x", "");
          for (size_t j = 16; j-- > 0;) line.add_hex(d[i + j], false, true);
          line.add_str(" Unknown");
          line.emit(tw());
        }
        break;
      case 0x0A:
        if (data_len >= 1) {
          ScrLog(tw(), "%40s :  power = %ddBm", "", int(INT8(d[0])));
          if (data_len > 1) {
            ScrLog(tw(), "%40s :  unknown extra %d bytes", "", int(data_len - 1));
            eir_data_rows(d + 1, data_len - 1);
          }
        }
        break;
      default:
        eir_data_rows(d, data_len);
        break;
    }
    // Checked after the switch so that the part of a cut entry that did arrive is still printed.
    if (c.truncated) return;
    // The length byte does not count itself, hence the extra 1: the entry 02 01 06 moves walked by
    // 3.
    walked += int(n) + 1;
  }
}

void HCIDispLinkKeyType(HciCtx& c) {
  if (!c.need(1)) return;
  const char* name = name_in(kKeyType, c.r.u8());
  // Values above 6 print as "Illegal", without the number.
  ScrLog(tw(), "%40s : %s", "Key Type", name ? name : "Illegal");
}
