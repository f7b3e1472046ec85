// RFCOMM decoder: a heading per frame, a hex dump of the data of UIH
// frames on data channels and the multiplexer commands of the control
// channel. Every read stays inside the frame. Data dumps never show a
// phone number of an AT command or result, a PPP PAP password nor an
// OBEX nonce or digest.
#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/log/kvl_trace.h"
#include "trace/trace_api.h"
#include "trace/trace_frame.h"
#include "trace/trace_mask.h"

namespace {

constexpr UINT8 kRfcTraceLayer = 9;
// Bit of ScrProtocolTraceFlag that turns this decoder on; with it clear RPC_DispRFCOMMFrame prints
// nothing.
constexpr UINT32 kTraceRfc = 0x008;
// Compared with a control octet whose P/F bit has been cleared, so 0xFF, a UIH frame with the bit
// set, matches as well.
constexpr UINT8 kUih = 0xEF;
// Data fields above this are dumped only in part.
constexpr size_t kFullDumpMax = 1017;
// In bytes: a field of 1017 is dumped whole, one of 1018 shows its first 64.
constexpr size_t kPartDump = 64;
// Message type of the lines being logged, 6 for received and 5 for sent frames. It is shared by
// the functions below through tw() and written by decode while RPC_DispRFCOMMFrame holds the log
// lock.
UINT8 rfc_trace_type = 5;

UINT32 tw() { return kvl_trace_word(kRfcTraceLayer, rfc_trace_type); }

const char* frame_name(unsigned control) {
  switch (control) {
    case 0x2F: return "SABME";
    case 0x63: return "UA";
    case 0x0F: return "DM";
    case 0x43: return "DISC";
    case 0xEF: return "UIH";
    default: return "????";
  }
}

// Three names for a 4-bit field, so the index has to be checked before use. The tables indexed by
// one or two masked bits have an entry for each value and need no check.
const char* const rfc_str_pn_i_bits[3] = {"Use UIH frames", "Use UI frames", "Use I frames"};
const char* const rfc_str_baud_rate[9] = {"2400",  "4800",  "7200",   "9600",  "19200",
                                          "38400", "57600", "115200", "230400"};
const char* const rfc_str_num_bits[4] = {"5 bits", "6 bits", "7 bits", "8 bits"};
const char* const rfc_str_num_stop_bits[2] = {"1 stop bit", "1.5 stop bits"};
const char* const rfc_str_parity_type[4] = {"odd", "even", "mark", "space"};

// Joins the names of the set bits, lowest bit first; bits past the last name are ignored. The
// separators belong to the names, so 0x03 with kLineFlags gives "XON/XOFF on input, XON/XOFF on
// output, " with its trailing comma.
std::string flag_text(unsigned v, std::initializer_list<const char*> names) {
  std::string s;
  unsigned bit = 1;
  for (const char* n : names) {
    if (v & bit) s += n;
    bit <<= 1;
  }
  return s;
}

const char* const kLineFlags[6] = {"XON/XOFF on input, ", "XON/XOFF on output, ", "RTR on input, ",
                                   "RTR on output, ",     "RTC on input, ",       "RTC on output"};

// Dump of a data channel's information field, secrets masked.
void dump_data(const UINT8* p, size_t n) {
  std::array<UINT8, kFullDumpMax> copy;
  const size_t shown = n > kFullDumpMax ? kPartDump : n;
  // The masks look a little past a partial dump, so that a number it
  // cuts is still recognised.
  const size_t seen = std::min(n, shown + 32);
  // The masks overwrite bytes, so they work on a copy and leave the caller's packet as it was. The
  // copy fits: seen is at most 1017 for a full dump and 64 + 32 = 96 for a partial one.
  std::copy(p, p + seen, copy.begin());
  trace_mask_channel_data(copy.data(), seen);
  // Prints shown bytes, not seen: the extra 32 serve the masks alone. Masking has to come first,
  // or the dump would hold the plain number.
  scru_dump_hex(copy.data(), "", int(shown));
}

void dlci_line(const char* name, unsigned dlci, unsigned d, unsigned scn, unsigned cr, unsigned pf,
               unsigned len) {
  ScrLog(tw(), "       Mx Ctrl - %6s dlci:%2d [d:%d, scn:%2d] cr:%d pf:%d len:%d", name, int(dlci),
         int(d), int(scn), int(cr), int(pf), int(len));
}

// Ignores the two low bits, EA and C/R, so that a command and its response share a name: 0x83 and
// 0x81 are both PN.
const char* mx_name(unsigned type) {
  switch (type & ~3u) {
    case 0x80: return "PN";
    case 0x90: return "RPN";
    case 0xE0: return "MSC";
    case 0x50: return "RLS";
    case 0x20: return "TEST";
    case 0xA0: return "FCON";
    case 0x60: return "FCOFF";
    case 0x10: return "NSC";
    default: return "????";
  }
}

// The command's value v of n octets; a value shorter than its layout
// gets a line saying so in place of the fields it lacks.
void disp_mx(unsigned type, const UINT8* v, size_t n, unsigned pf, unsigned len) {
  const unsigned cr = (type >> 1) & 1;
  const unsigned cmd = type & ~3u;
  const char* name = mx_name(type);
  // Returns true after logging the line, and the caller must then return. Each layout calls it
  // before reading the octets it needs.
  auto short_value = [&](size_t want) {
    if (n >= want) return false;
    ScrLog(tw(), "       Mx Ctrl - %6s value of %d octets is too short", name, int(n));
    return true;
  };
  // Needs at least one octet. The DLCI sits above two flag bits: 0x13 >> 2 is 4, shown as d 0 and
  // scn 2.
  auto dlci_from_octet0 = [&]() {
    unsigned dlci = v[0] >> 2;
    dlci_line(name, dlci, dlci & 1, dlci >> 1, cr, pf, len);
  };
  switch (cmd) {
    case 0x80: {
      if (short_value(8)) return;
      // In PN the octet holds the DLCI itself with no flag bits below it, so it is not shifted by
      // 2 as in the other commands: 0x04 is DLCI 4.
      dlci_line(name, v[0], v[0] & 1, (v[0] & 0x3E) >> 1, cr, pf, len);
      unsigned i = v[1] & 0x0F;
      ScrLog(tw(), "   DLCI Bits (D) - 0x%02X", v[0]);
      ScrLog(tw(), "  Frame Type (I) - %s, 0x%X", i <= 2 ? rfc_str_pn_i_bits[i] : "Unknown Frame Type", i);
      ScrLog(tw(), " Conv Layer (CL) - %d", v[1] >> 4);
      ScrLog(tw(), "    Priority (P) - %d", v[2] & 0x3F);
      ScrLog(tw(), "   Ack Timer (T) - %d", v[3]);
      // Low octet first: f0 03 is 0xF0 + 0x300 = 1008.
      ScrLog(tw(), "  Max Frame (N1) - %d", v[4] | v[5] << 8);
      ScrLog(tw(), "  Num xmits (N2) - %d", v[6]);
      ScrLog(tw(), "    Win Size (K) - %d", v[7] & 7);
      return;
    }
    case 0xE0:
      if (short_value(2)) return;
      dlci_from_octet0();
      // For 0x8D (1000 1101) this prints EA 1, FC 0, RTC 1, RTR 1, IC 0 and DV 1.
      ScrLog(tw(), "       Signals -    EA:%d FC:%d RTC:%d RTR:%d IC:%d DV:%d", v[1] & 1, (v[1] >> 1) & 1,
             (v[1] >> 2) & 1, (v[1] >> 3) & 1, (v[1] >> 6) & 1, (v[1] >> 7) & 1);
      return;
    case 0x90: {
      if (short_value(1)) return;
      dlci_from_octet0();
      if (n < 2) return;  // a query
      // One octet was a query and has returned above; 2 to 7 octets are neither a query nor full
      // settings and get the short line after their DLCI line.
      if (short_value(8)) return;
      const char* baud = v[1] <= 8 ? rfc_str_baud_rate[v[1]] : "Unknown Baud Rate";
      const char* bits = rfc_str_num_bits[v[2] & 3];
      const char* stop = rfc_str_num_stop_bits[(v[2] >> 2) & 1];
      // The parity type counts only when the parity bit is set. 0x1b gives 8 bits (low bits 3), 1
      // stop bit (bit 2 clear), parity on (bit 3) and type 1, even.
      if (v[2] & 0x08)
        ScrLog(tw(), "     B D S P T - %s, %s, %s, %s, %s", baud, bits, stop, "parity",
               rfc_str_parity_type[(v[2] >> 4) & 3]);
      else
        ScrLog(tw(), "     B D S P T - %s, %s, %s, %s", baud, bits, stop, "no parity");
      auto lf = [](unsigned x) {
        return flag_text(x, {kLineFlags[0], kLineFlags[1], kLineFlags[2], kLineFlags[3], kLineFlags[4],
                             kLineFlags[5]});
      };
      ScrLog(tw(), "           FLC - %s", lf(v[3]).c_str());
      ScrLog(tw(), "     XON, XOFF - 0x%02x, 0x%02x", v[4], v[5]);
      std::string pm = flag_text(v[6], {"bit rate, ", "data bits, ", "stop bits, ", "Parity, ",
                                        "parity type, ", "XON char, ", "XOFF char, "}) +
                       lf(v[7]);
      // "RTC on output" is the one name without a separator, so it is added here to end the PM
      // list like the other names do.
      if (v[7] & 0x20) pm += ", ";
      ScrLog(tw(), "            PM - %s", pm.c_str());
      return;
    }
    case 0x50: {
      if (short_value(1)) return;
      dlci_from_octet0();
      if (n < 2) {
        scru_dump_hex(v, "", int(n));
        return;
      }
      unsigned s = v[1];
      // Bit 0 says whether there is an error at all, and the three bits above it name the kind:
      // 0x05 is a parity error.
      if (s & 1) {
        std::string t = "       Line err(s) - ";
        if (s & 2) t += " Overrun, ";
        if (s & 4) t += " Parity, ";
        if (s & 8) t += " Framing, ";
        ScrLog(tw(), "%s", t.c_str());
      } else {
        ScrLog(tw(), "       Line errs - NONE");
      }
      ScrLog(tw(), "                      (L1: %d, L2: %d, L3: %d, L4: %d)", s & 1, (s >> 1) & 1,
             (s >> 2) & 1, (s >> 3) & 1);
      scru_dump_hex(v + 1, "", int(n - 1));
      return;
    }
    default:
      // Commands without a DLCI, and unknown ones, end up here. No octet of the value is read for
      // this line, so an empty value is fine.
      ScrLog(tw(), "       Mx Ctrl - %6s         cr:%d pf:%d len:%d", name, int(cr), int(pf), int(len));
      if (cmd == 0x20) scru_dump_hex(v, "", int(n));
      return;
  }
}

void decode(const UINT8* d, size_t n, bool received) {
  // Address, control and one length octet are the least that can be read without a further check.
  if (n < 3) {
    ScrLog(tw(), "Frame of %d bytes is shorter than its header", int(n));
    return;
  }
  if (!(d[0] & 1)) {
    ScrLog(tw(), "EA in Address must be set to 1");
    return;
  }
  const unsigned dlci = d[0] >> 2, cr = (d[0] >> 1) & 1;
  const unsigned control = d[1], pf = (control >> 4) & 1, type = control & ~0x10u;
  size_t pos = 2;
  unsigned len = d[pos] >> 1;
  // A clear EA bit means a second length octet with the upper 8 bits. A length of 1500 arrives as
  // B8 0B: 92 + (11 << 7).
  if (!(d[pos++] & 1)) {
    if (pos >= n) {
      ScrLog(tw(), "Frame of %d bytes is shorter than its header", int(n));
      return;
    }
    len += unsigned(d[pos++]) << 7;
  }
  char credit[24] = "";
  // UIH frames on a data channel use the P/F bit to announce a credit octet. It lies before the
  // field and is not part of len, so pos has to move past it before the length check.
  if (type == kUih && dlci != 0 && pf) {
    if (pos >= n) {
      ScrLog(tw(), "Frame of %d bytes is shorter than its header", int(n));
      return;
    }
    snprintf(credit, sizeof credit, "credit:%d", d[pos++]);
  }
  const size_t rest = n - pos;
  // The one extra octet is the FCS, which is counted but not computed. The later reads rest on
  // this check: info[0] to info[len] are inside the frame once it has passed.
  if (rest != size_t(len) + 1) {
    ScrLog(tw(), "Received data length(%d) is not matched length indicator(%d)", int(rest) - 1, int(len));
    return;
  }
  // Set before the heading, so that the heading and the command lines after it carry this frame's
  // direction.
  rfc_trace_type = received ? 6 : 5;
  ScrLog(tw(), "%s    - %6s dlci:%2d [d:%d, scn:%2d] cr:%d pf:%d len:%d %s",
         received ? "RFCOMM RECV" : "RFCOMM SENT", frame_name(type), int(dlci), int(dlci & 1),
         int(dlci >> 1), int(cr), int(pf), int(len), credit);
  if (type != kUih) return;
  const UINT8* info = d + pos;
  if (dlci != 0) {
    dump_data(info, len);
    return;
  }
  // Multiplexer command; the FCS octet after the field is still in the
  // frame, so the octet after a short field can be shown.
  const size_t avail = size_t(len) + 1;
  // Gives -1 for an octet outside the frame, which the & 0xFF of the callers prints as 0xFF.
  auto octet = [&](size_t i) { return i < avail ? int(info[i]) : -1; };
  if (len < 1) return;
  if (!(info[0] & 1)) {
    ScrLog(tw(), "Unexpected subsequent type field octet:0x%02X", octet(1) & 0xFF);
    return;
  }
  if (len < 2) return;
  size_t hdr = 2;
  unsigned mlen = info[1] >> 1;
  if (!(info[1] & 1)) {
    if (len < 3) return;
    if (!(info[2] & 1)) {
      ScrLog(tw(), "Unexpected 2nd subsequent length field octet:0x%02X", octet(3) & 0xFF);
      return;
    }
    // Here the second length octet has an EA bit of its own, unlike the frame's length, and adds 7
    // bits: 90 03 is 72 + (1 << 7) = 200.
    mlen += unsigned(info[2] >> 1) << 7;
    hdr = 3;
  }
  const int expected = int(len) - int(hdr);
  // The command must fill the field exactly. That is also what keeps disp_mx in bounds, since it
  // trusts mlen as the size of the value.
  if (int(mlen) != expected) {
    ScrLog(tw(), "Received data length(%d) is not matched 2nd length indicator(%d)", expected, int(mlen));
    return;
  }
  disp_mx(info[0], info + hdr, mlen, pf, len);
}

}  // namespace

void RPC_DispRFCOMMFrame(const BT_HDR* p_buf, BOOLEAN received) {
  // The pointer is tested before p_buf + 1 is formed, and a disabled trace returns without taking
  // the lock.
  if (!(ScrProtocolTraceFlag & kTraceRfc) || !p_buf) return;
  BtDispLogLock lock;
  decode(reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset, p_buf->len, received);
}
