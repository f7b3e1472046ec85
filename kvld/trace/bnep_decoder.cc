// BNEP decoder: the packet header and its Ethernet addressing, control
// messages, extension headers, and inside the payload an 802.1P tag,
// IPv4 with TCP, UDP (and DHCP) and ICMP headers, and ARP. Every read is
// checked against the packet; a header field the packet cuts ends the
// decode with an error line, a payload field the packet cuts ends the
// payload's lines.
#include <cstdio>
#include <initializer_list>

#include "platform/log/kvl_trace.h"
#include "trace/trace_api.h"
#include "trace/trace_frame.h"

namespace {

constexpr UINT8 kBnepTraceLayer = 27;
// Most octets one dump shows, however long the field is.
constexpr size_t kFewBytes = 16;
// Overwritten by RPC_DispBnep before each decode, 6 for received and 5 for sent packets; tw()
// reads it anew for each line.
UINT8 bnep_trace_type = 8;

UINT32 tw() { return kvl_trace_word(kBnepTraceLayer, bnep_trace_type); }

const char* packet_type_name(unsigned t) {
  static const char* const names[5] = {"General Ethernet", "Control Msg", "Compressed Ethernet",
                                       "Compressed Ethernet Src", "Compressed Ethernet Dst"};
  return t < 5 ? names[t] : "?? Unknown ??";
}

const char* protocol_name(unsigned p) {
  switch (p) {
    case 0x0800: return "IPv4";
    case 0x0806: return "ARP";
    case 0x8100: return "802.1P";
    case 0x86DD: return "IPv6";
    default: return "";
  }
}

const char* control_name(unsigned t) {
  static const char* const names[7] = {"Not understood", "Connection request", "Connection response",
                                       "Filter set",     "Filter resp",        "Multicast set",
                                       "Multicast resp"};
  return t < 7 ? names[t] : "?? Unknown ??";
}

const char* filter_response_name(unsigned r) {
  static const char* const names[5] = {"OK", "Unsupported", "Bad Range", "Max Reached",
                                       "Security Error"};
  return r < 5 ? names[r] : "?? Unknown ??";
}

// Decodes one packet held in b. Positions are offsets into it, and most methods take one and
// return the one after what they printed. The disp methods don't check the packet's end
// themselves, so need() or Fields::room() has to come first: need() reports a cut and ends the
// decode, room() just stops the payload lines.
struct Decoder {
  TraceBytes b;
  // Once set it stays set, which keeps the error line to one and lets run() notice a cut inside
  // control() or extension(), whose returned position can't show it.
  bool cut = false;

  // Header fields: false, with the error line once, when the packet cuts one.
  bool need(size_t pos, size_t k) {
    if (cut) return false;
    if (b.fits(pos, k)) return true;
    ScrLog(tw(), "ERROR - the packet ends inside a field");
    cut = true;
    return false;
  }

  size_t disp1(const char* label, size_t p) {
    ScrLog(tw(), "%40s : %u (0x%02x)", label, b.u8(p), b.u8(p));
    return p + 1;
  }
  size_t disp2(const char* label, size_t p) {
    ScrLog(tw(), "%40s : %u (0x%04x)", label, b.be16(p), b.be16(p));
    return p + 2;
  }
  size_t disp4(const char* label, size_t p) {
    // The width of 4 is a minimum: 0x12345678 prints in full, while 5 prints as 0x0005.
    ScrLog(tw(), "%40s : %u (0x%04x)", label, unsigned(b.be32(p)), unsigned(b.be32(p)));
    return p + 4;
  }
  size_t disp16(const char* label, size_t p) {
    ScrLog(tw(), "%40s : 0x %04x.%04x.%04x.%04x", label, unsigned(b.be32(p)),
           unsigned(b.be32(p + 4)), unsigned(b.be32(p + 8)), unsigned(b.be32(p + 12)));
    return p + 16;
  }
  size_t disp_ip(const char* label, size_t p) {
    ScrLog(tw(), "%40s : %u.%u.%u.%u", label, b.u8(p), b.u8(p + 1), b.u8(p + 2), b.u8(p + 3));
    return p + 4;
  }
  size_t disp_bdaddr(const char* label, size_t p) {
    TraceLine line;
    line.add("%40s : ", label);
    for (size_t i = 0; i < 6; ++i) line.add_hex(b.u8(p + i));
    line.emit(tw());
    return p + 6;
  }
  // Hands the protocol back through the reference, as run() picks the payload decoder by it.
  size_t protocol_line(size_t p, unsigned& protocol) {
    protocol = b.be16(p);
    ScrLog(tw(), "%40s : 0x%04x  %s", "Protocol", protocol, protocol_name(protocol));
    return p + 2;
  }
  void address_text(size_t p, char (&out)[13]) {
    // Each call writes two digits and a terminator that the next call overwrites; the last one
    // lands in out[12].
    for (size_t i = 0; i < 6; ++i) std::snprintf(out + 2 * i, 3, "%02X", b.u8(p + i));
  }

  // A control message of the given type at p; the position after it.
  size_t control(size_t p, unsigned type) {
    ScrLog(tw(), "%40s : %s (%d)", "Command", control_name(type), int(type));
    switch (type) {
      case 0:
        if (!need(p, 1)) return p;
        ScrLog(tw(), "%40s : ?? Unknown ?? (0x%x)", "Command Not Understood", b.u8(p));
        return p + 1;
      case 1: {
        if (!need(p, 1)) return p;
        const unsigned s = b.u8(p);
        p = disp1("UUID Size", p);
        // Sizes 4 and 16 are taken as they are and any other value is read as 2. The width holds
        // for both UUIDs.
        const size_t w = s == 4 ? 4 : s == 16 ? 16 : 2;
        for (const char* label : {"Dest UUID", "Src UUID"}) {
          if (!need(p, w)) return p;
          p = w == 4 ? disp4(label, p) : w == 16 ? disp16(label, p) : disp2(label, p);
        }
        return p;
      }
      case 2:
        if (!need(p, 2)) return p;
        return disp2("Response Code", p);
      case 3:
      case 5: {
        if (!need(p, 2)) return p;
        // A range is two 16-bit protocols (4 octets) or two 6-octet addresses (12). The field
        // before the list counts octets, so 8 in a protocol filter means two ranges.
        const size_t each = type == 3 ? 4 : 12;
        const int count = int(b.be16(p) / each);
        p += 2;
        ScrLog(tw(), "%40s : %d", type == 3 ? "Number of Protocol Ranges" : "Number of Addr Ranges",
               count);
        for (int i = 1; i <= count; ++i, p += each) {
          // Checked range by range, so those ahead of a cut are still printed.
          if (!need(p, each)) return p;
          char label[32];
          std::snprintf(label, sizeof label, "Range %d  Start", i);
          if (type == 3) {
            ScrLog(tw(), "%40s : 0x%04x   End: 0x%04x", label, b.be16(p), b.be16(p + 2));
          } else {
            char start[13], end[13];
            address_text(p, start);
            address_text(p + 6, end);
            ScrLog(tw(), "%40s : %s   End: %s", label, start, end);
          }
        }
        return p;
      }
      case 4:
      case 6:
        if (!need(p, 2)) return p;
        ScrLog(tw(), "%40s : %s (%d)", "Response Code", filter_response_name(b.be16(p)),
               int(b.be16(p)));
        return p + 2;
      default: return p;
    }
  }

  // An extension header of the given type whose length octet is at p.
  size_t extension(size_t p, unsigned type) {
    ScrLog(tw(), "---");
    ScrLog(tw(), "--- Extension header begin ---");
    if (!need(p, 1)) return p;
    const unsigned len = b.u8(p);
    if (type == 0) {
      ScrLog(tw(), "%40s", "Control extension header");
      ScrLog(tw(), "%40s : %u (0x%02x)", "Extension Length", len, len);
      // The control type follows the length octet and its parameters follow that. The position
      // control() returns is dropped, because the next header is found from the stated length.
      if (need(p + 1, 1)) control(p + 2, b.u8(p + 1));
    } else {
      ScrLog(tw(), "%40s : %u (0x%02x)", "Data extension type", type, type);
      ScrLog(tw(), "%40s : %u (0x%02x)", "Extension Length", len, len);
      // At most 16 octets are shown, and need() checks just these, not the whole stated length.
      const size_t shown = len <= kFewBytes ? len : kFewBytes;
      if (need(p + 1, shown))
        trace_byte_lines(tw(), len <= kFewBytes ? "Data bytes" : "Next few bytes", b.d + p + 1, shown);
    }
    if (cut) return p;
    ScrLog(tw(), "--- Extension header end ---");
    ScrLog(tw(), "---");
    // May lie beyond the packet when the stated length is too large; run() compares the position
    // with b.n before it reads on. With p at 5 and a length of 3 the next header is at 9.
    return p + 1 + len;
  }

  // Payload fields: each shown only while it lies inside the packet.
  struct Fields {
    Decoder& d;
    size_t p;
    bool more = true;
    bool room(size_t k) {
      more = more && d.b.fits(p, k);
      return more;
    }
    void f1(const char* l) {
      if (room(1)) p = d.disp1(l, p);
    }
    void f2(const char* l) {
      if (room(2)) p = d.disp2(l, p);
    }
    void f4(const char* l) {
      if (room(4)) p = d.disp4(l, p);
    }
    void ip(const char* l) {
      if (room(4)) p = d.disp_ip(l, p);
    }
    void addr(const char* l) {
      if (room(6)) p = d.disp_bdaddr(l, p);
    }
    // A 16-byte dump of what the packet holds of width bytes from p.
    void dump(const char* l, size_t width) {
      // Unlike room(), this lets a field the packet cuts show the octets that are there.
      if (!more || p >= d.b.n) {
        more = false;
        return;
      }
      trace_byte_lines(tw(), l, d.b.d + p, d.b.avail(p, kFewBytes));
      // Moves by the full width and not by what was shown, so the next field starts at its own
      // place: the 64-octet server name shows 16 octets and skips 64.
      p += width;
    }
  };

  void few_bytes(size_t p) {
    if (p < b.n) trace_byte_lines(tw(), "Next few bytes", b.d + p, b.avail(p, kFewBytes));
  }

  void dhcp(size_t p) {
    Fields f{*this, p};
    if (!f.room(1)) return;
    // Read ahead without moving the cursor, since the operation decides the label f1() then prints
    // for the same octet.
    const unsigned op = b.u8(p);
    f.f1(op == 1 ? "DHCP       Request" : op == 2 ? "DHCP       Reply" : "DHCP       OpCode ???");
    f.f1("H/w type");
    f.f1("H/w Addr Length");
    f.f1("Hops");
    f.f4("XID");
    f.f2("Seconds");
    f.f2("Flags");
    for (const char* l : {"Client IP Addr", "Your IP Addr", "Next Server IP Addr", "Relay Agent IP Addr"})
      f.ip(l);
    // 28 octets come before this field; with 16, 64 and 128 more, the options start at octet 236
    // of the message.
    f.dump("Client Hw Addr", 16);
    f.dump("Server Host Name", 64);
    f.dump("Boot File Name", 128);
    f.dump("Options", 16);
  }

  void ip(size_t p) {
    Fields f{*this, p};
    f.f1("IP Header       Len/Ver");
    f.f1("Type of Service");
    f.f2("Total Length");
    f.f2("IP Id");
    f.f2("Fragment Offset");
    f.f1("Time to Live");
    unsigned proto = 0;
    // Done by hand and not with f1(), because the value picks the transport decoder and gets a
    // name on its line. proto stays 0 when the packet ends earlier.
    if (f.room(1)) {
      proto = b.u8(f.p);
      ScrLog(tw(), "%40s : %d  %s", "Protocol", int(proto),
             proto == 6 ? "TCP" : proto == 17 ? "UDP" : proto == 1 ? "ICMP" : "");
      f.p += 1;
    }
    f.f2("Checksum");
    f.ip("Source IP Addr");
    f.ip("Dest IP Addr");
    // No transport header is tried unless every field of the IP header fitted.
    if (!f.more) return;
    if (proto == 6) {
      f.f2("TCP Header    Source Port");
      f.f2("Dest Port");
      f.f4("Sequence");
      f.f4("Ack");
      f.f1("Offset");
      f.f1("Flags");
      f.f2("Window");
      f.f2("Checksum");
      f.f2("Urgent Ptr");
    } else if (proto == 17) {
      f.f2("UDP Header    Source Port");
      // Kept because f2() moves the cursor. The later test of f.more, made before the port is read
      // again, proves that the whole UDP header lies in the packet.
      const size_t dst = f.p;
      f.f2("Dest Port");
      f.f2("UDP Length");
      f.f2("Checksum");
      if (f.more && (b.be16(dst) == 67 || b.be16(dst) == 68)) {
        // The dump after a DHCP decode shows the start of the message.
        dhcp(f.p);
        // dhcp() works on a Fields of its own, so f.p still points to the start of the message.
        few_bytes(f.p);
        return;
      }
    } else if (proto == 1) {
      f.f1("ICMP Header    Type");
      f.f1("Flags");
      f.f2("Checksum");
      f.f2("ID");
      f.f2("Sequence");
    }
    if (f.more) few_bytes(f.p);
  }

  void arp(size_t p) {
    Fields f{*this, p};
    f.f2("Hw Type");
    f.f2("Protocol Type");
    f.f1("Hardware Addr Len");
    f.f1("Protocol Addr Len");
    // Checked and advanced by hand so that the two known operations can be named.
    if (f.room(2)) {
      const unsigned op = b.be16(f.p);
      if (op == 1)
        ScrLog(tw(), "%40s : 1 (ARP Request)", "Op Code");
      else if (op == 2)
        ScrLog(tw(), "%40s : 2 (ARP Response)", "Op Code");
      else
        ScrLog(tw(), "%40s : %d", "Op Code", int(op));
      f.p += 2;
    }
    f.addr("Sender Hw Addr");
    f.ip("Sender IP Addr");
    f.addr("Target Hw Addr");
    f.ip("Target IP Addr");
  }

  void run(bool received) {
    const char* dir = received ? "BNEP RECV" : "BNEP SENT";
    if (b.n == 0) {
      ScrLog(tw(), "%s Packet of 0 bytes", dir);
      return;
    }
    // 0x82 is type 2, Compressed Ethernet, with the top bit announcing extension headers.
    const unsigned type = b.u8(0) & 0x7F, ext = b.u8(0) >> 7;
    ScrLog(tw(), "%s Packet: %s (0x%02x)  Ext: %d  Len: %d", dir, packet_type_name(type), type,
           int(ext), int(b.n));
    size_t p = 1;
    // Stays 0 for control messages and unknown types, so neither payload decoder runs for them.
    unsigned protocol = 0;
    switch (type) {
      case 0:
        // Two 6-octet addresses and a 2-octet protocol are checked in one go, so a cut header
        // prints none of them.
        if (!need(p, 14)) return;
        p = disp_bdaddr("Dst Addr", p);
        p = disp_bdaddr("Src Addr", p);
        p = protocol_line(p, protocol);
        break;
      case 1:
        if (!need(p, 1)) return;
        p = control(p + 1, b.u8(p));
        break;
      case 2:
        if (!need(p, 2)) return;
        p = protocol_line(p, protocol);
        break;
      case 3:
      case 4:
        if (!need(p, 8)) return;
        p = disp_bdaddr(type == 3 ? "Src Addr" : "Dst Addr", p);
        p = protocol_line(p, protocol);
        break;
      default: break;
    }
    if (cut) return;
    if (ext) {
      bool more = true;
      // The top bit of each extension header's first octet says whether another follows, and the
      // low seven bits are its type. The test against b.n also ends the loop when a length leads
      // past the packet.
      while (more && p < b.n) {
        const unsigned t = b.u8(p);
        more = (t & 0x80) != 0;
        p = extension(p + 1, t & 0x7F);
        if (cut) return;
      }
    }
    if (protocol == 0x8100 && p < b.n) {
      if (!need(p, 4)) return;
      ScrLog(tw(), "%40s : %02X.%02X", "802.1P header bytes", b.u8(p), b.u8(p + 1));
      // The protocol inside the tag replaces 0x8100, which lets a tagged IPv4 or ARP payload reach
      // its decoder below.
      protocol_line(p + 2, protocol);
      p += 4;
    }
    // Nothing is left after the headers, which is no error and prints no line.
    if (p >= b.n) return;
    if (protocol == 0x0800)
      ip(p);
    else if (protocol == 0x0806)
      arp(p);
  }
};

}  // namespace

// Entry point for one packet; a null buffer is ignored. The lock is taken before bnep_trace_type
// changes, as that variable is shared between calls, while the Decoder lives on the stack for this
// packet alone.
void RPC_DispBnep(const BT_HDR* p_buf, BOOLEAN received) {
  if (!p_buf) return;
  BtDispLogLock lock;
  bnep_trace_type = received ? 6 : 5;
  Decoder d{{reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset, p_buf->len}};
  d.run(received);
}
