/*
 * Feeds hand-written BNEP packets to RPC_DispBnep and checks the log lines it prints. GoldenBlocks
 * compares the full list of lines for one packet at a time, built from the small helpers below.
 * Truncation assembles packets by type, protocol and extension and decodes them cut short,
 * comparing no text. The expected strings repeat the decoder's wording exactly, so a changed label
 * or number format has to be changed here too.
 */
#include <gtest/gtest.h>

#include "trace/trace_api.h"
#include "trace/trace_sweep_util.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::field;
using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::Packet;
using Lines = std::vector<std::string>;

// Runs the decoder on the bytes and returns the lines it logged, in order; received picks between
// the RECV and the SENT wording.
Lines decode(const std::vector<UINT8>& bytes, bool received) {
  return kvl::test::lines_of_decode(bytes, [&](BT_HDR* h) { RPC_DispBnep(h, received); });
}

// Builds the expected first line of a received packet. RECV is fixed in the text, so the one SENT
// case spells its line out by hand. Here type is without the extension bit: a first byte of 0x82
// is expected as type 0x02 with Ext 1.
std::string head(const char* name, unsigned type, int ext, int len) {
  char b[160];
  snprintf(b, sizeof b, "BNEP RECV Packet: %s (0x%02x)  Ext: %d  Len: %d", name, type, ext, len);
  return b;
}

// IPv4 header to 192.168.1.2 from 10.0.0.1, protocol proto.
const std::string kIpHdr(unsigned proto) {
  // Twenty bytes whose contents are the same in each case but for the protocol byte. The total
  // length stays 48 whatever follows, and the tests expect it to be printed as it stands.
  // ip_lines() lists these same values, so the two must change together.
  char b[120];
  snprintf(b, sizeof b, "45 00 00 30 12 34 40 00 40 %02x be ef 0a 00 00 01 c0 a8 01 02", proto);
  return b;
}
// Expected lines for the bytes of kIpHdr(). The fragment line shows the whole 16-bit word, flags
// included: 0x4000 appears as 16384. An empty name still leaves the two spaces after the protocol
// number, as for protocol 99.
Lines ip_lines(unsigned proto, const char* name) {
  return {field("IP Header       Len/Ver", "69 (0x45)"), field("Type of Service", "0 (0x00)"),
          field("Total Length", "48 (0x0030)"),         field("IP Id", "4660 (0x1234)"),
          field("Fragment Offset", "16384 (0x4000)"),   field("Time to Live", "64 (0x40)"),
          field("Protocol", std::to_string(proto) + "  " + name), field("Checksum", "48879 (0xbeef)"),
          field("Source IP Addr", "10.0.0.1"),          field("Dest IP Addr", "192.168.1.2")};
}
// Takes its first list by value, so calls can be nested on temporaries and the shared lists, such
// as arp_lines, stay unchanged.
Lines cat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One packet as hex text, and each line the decoder must log for it, in order.
struct Case {
  const char* what;
  std::string packet;
  Lines lines;
};

TEST(BnepDecoder, GoldenBlocks) {
  // Twenty-eight bytes of ARP. The cut case keeps 3 * 12 characters, which is 12 bytes at three
  // characters each: the 8 fixed bytes and 4 of the 6 sender address bytes. It therefore expects
  // the first five lines and none for the partial address.
  const std::string arp = "00 01 08 00 06 04 00 01 00 1b dc 0f 2a 51 0a 00 00 01 00 00 00 00 00 00 0a 00 00 02";
  const Lines arp_lines = {field("Hw Type", "1 (0x0001)"),         field("Protocol Type", "2048 (0x0800)"),
                           field("Hardware Addr Len", "6 (0x06)"), field("Protocol Addr Len", "4 (0x04)"),
                           field("Op Code", "1 (ARP Request)"),    field("Sender Hw Addr", "00 1b dc 0f 2a 51 "),
                           field("Sender IP Addr", "10.0.0.1"),    field("Target Hw Addr", "00 00 00 00 00 00 "),
                           field("Target IP Addr", "10.0.0.2")};
  // The fixed DHCP fields up to the end of the 16-byte client hardware address, 44 bytes in all.
  std::string dhcp = "01 01 06 00 de ad be ef 00 05 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                     " 00 1b dc 0f 2a 51 00 00 00 00 00 00 00 00 00 00";
  // The server name (64 bytes) and the boot file name (128 bytes), both zero. Only the first 16
  // bytes of each are expected in the log, but the decoder has to step over all 192 to find the
  // options at offset 236.
  for (int i = 0; i < 64 + 128; ++i) dhcp += " 00";
  // Eight option bytes bring the message to 244. With the BNEP header (3), IPv4 (20) and UDP (8),
  // that gives the Len of 275 expected below.
  dhcp += " 63 82 53 63 35 01 01 ff";
  // Range counts come from the list length: 8 bytes at 4 per protocol range make 2, and 13 bytes
  // at 12 per address range make 1, with the odd byte giving no line. A 20-byte data extension
  // shows only its first 16 bytes, as "Next few bytes", while a 2-byte one is shown whole as "Data
  // bytes". In an extension's type byte the top bit says that another extension follows: 0x80 is a
  // control extension with a successor, 0x01 a last data extension.
  const std::vector<Case> cases = {
      {"compressed ARP up to the packet's end", "02 08 06 " + arp,
       cat({head("Compressed Ethernet", 2, 0, 31), field("Protocol", "0x0806  ARP")}, arp_lines)},
      {"ARP cut inside the sender address", "02 08 06 " + arp.substr(0, 3 * 12),
       cat({head("Compressed Ethernet", 2, 0, 15), field("Protocol", "0x0806  ARP")},
           Lines(arp_lines.begin(), arp_lines.begin() + 5))},
      {"general Ethernet with an 802.1P tag and IPv4 inside",
       "00 00 1b dc 0f 2a 51 00 1b dc 0f 2a 52 81 00 a0 05 08 00 " + kIpHdr(99) + " 01 02 03",
       cat(cat({head("General Ethernet", 0, 0, 42), field("Dst Addr", "00 1b dc 0f 2a 51 "),
                field("Src Addr", "00 1b dc 0f 2a 52 "), field("Protocol", "0x8100  802.1P"),
                field("802.1P header bytes", "A0.05"), field("Protocol", "0x0800  IPv4")},
               ip_lines(99, "")),
           {field("Next few bytes", "01 02 03 ")})},
      {"filter set of list length 8: two ranges", "01 03 00 08 08 00 08 00 86 dd 86 dd",
       {head("Control Msg", 1, 0, 12), field("Command", "Filter set (3)"), field("Number of Protocol Ranges", "2"),
        field("Range 1  Start", "0x0800   End: 0x0800"), field("Range 2  Start", "0x86dd   End: 0x86dd")}},
      {"multicast set of list length 13: one range",
       "01 05 00 0d 01 00 5e 00 00 01 01 00 5e 7f ff ff 00",
       {head("Control Msg", 1, 0, 17), field("Command", "Multicast set (5)"), field("Number of Addr Ranges", "1"),
        field("Range 1  Start", "01005E000001   End: 01005E7FFFFF")}},
      {"setup with 16-bit UUIDs and its response", "01 01 02 11 16 11 15",
       {head("Control Msg", 1, 0, 7), field("Command", "Connection request (1)"), field("UUID Size", "2 (0x02)"),
        field("Dest UUID", "4374 (0x1116)"), field("Src UUID", "4373 (0x1115)")}},
      {"setup with 128-bit UUIDs",
       "01 01 10 00 00 11 16 00 00 10 00 80 00 00 80 5f 9b 34 fb 00 00 11 15 00 00 10 00 80 00 00 80 5f 9b 34 fb",
       {head("Control Msg", 1, 0, 35), field("Command", "Connection request (1)"), field("UUID Size", "16 (0x10)"),
        field("Dest UUID", "0x 1116.1000.80000080.5f9b34fb"),
        field("Src UUID", "0x 1115.1000.80000080.5f9b34fb")}},
      {"filter response and not understood", "01 04 00 03",
       {head("Control Msg", 1, 0, 4), field("Command", "Filter resp (4)"), field("Response Code", "Max Reached (3)")}},
      {"not understood", "01 00 09",
       {head("Control Msg", 1, 0, 3), field("Command", "Not understood (0)"),
        field("Command Not Understood", "?? Unknown ?? (0x9)")}},
      {"a data extension of 20 bytes",
       "82 86 dd 05 14 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 60",
       {head("Compressed Ethernet", 2, 1, 26), field("Protocol", "0x86dd  IPv6"), "---",
        "--- Extension header begin ---", field("Data extension type", "5 (0x05)"),
        field("Extension Length", "20 (0x14)"),
        field("Next few bytes", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "),
        "--- Extension header end ---", "---"}},
      {"a control extension, then a small data extension",
       "82 08 00 80 03 04 00 00 01 02 aa bb",
       {head("Compressed Ethernet", 2, 1, 12), field("Protocol", "0x0800  IPv4"), "---",
        "--- Extension header begin ---", std::string(16, ' ') + "Control extension header",
        field("Extension Length", "3 (0x03)"), field("Command", "Filter resp (4)"),
        field("Response Code", "OK (0)"), "--- Extension header end ---", "---", "---",
        "--- Extension header begin ---", field("Data extension type", "1 (0x01)"),
        field("Extension Length", "2 (0x02)"), field("Data bytes", "aa bb "), "--- Extension header end ---",
        "---"}},
      {"DHCP to port 68, then the first bytes of the message",
       "02 08 00 " + kIpHdr(17) + " 00 43 00 44 01 14 00 00 " + dhcp,
       cat(cat({head("Compressed Ethernet", 2, 0, 275), field("Protocol", "0x0800  IPv4")}, ip_lines(17, "UDP")),
           {field("UDP Header    Source Port", "67 (0x0043)"), field("Dest Port", "68 (0x0044)"),
            field("UDP Length", "276 (0x0114)"), field("Checksum", "0 (0x0000)"),
            field("DHCP       Request", "1 (0x01)"), field("H/w type", "1 (0x01)"),
            field("H/w Addr Length", "6 (0x06)"), field("Hops", "0 (0x00)"), field("XID", "3735928559 (0xdeadbeef)"),
            field("Seconds", "5 (0x0005)"), field("Flags", "32768 (0x8000)"), field("Client IP Addr", "0.0.0.0"),
            field("Your IP Addr", "0.0.0.0"), field("Next Server IP Addr", "0.0.0.0"),
            field("Relay Agent IP Addr", "0.0.0.0"),
            field("Client Hw Addr", "00 1b dc 0f 2a 51 00 00 00 00 00 00 00 00 00 00 "),
            field("Server Host Name", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "),
            field("Boot File Name", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "),
            field("Options", "63 82 53 63 35 01 01 ff "),
            field("Next few bytes", "01 01 06 00 de ad be ef 00 05 80 00 00 00 00 00 ")})},
      {"TCP and ICMP headers", "02 08 00 " + kIpHdr(1) + " 08 00 f7 ff 00 01 00 02",
       cat(cat({head("Compressed Ethernet", 2, 0, 31), field("Protocol", "0x0800  IPv4")}, ip_lines(1, "ICMP")),
           {field("ICMP Header    Type", "8 (0x08)"), field("Flags", "0 (0x00)"), field("Checksum", "63487 (0xf7ff)"),
            field("ID", "1 (0x0001)"), field("Sequence", "2 (0x0002)")})},
      {"IPv4 cut after the destination address: no transport header", "02 08 00 " + kIpHdr(6),
       cat({head("Compressed Ethernet", 2, 0, 23), field("Protocol", "0x0800  IPv4")}, ip_lines(6, "TCP"))},
      {"source-only compressed, header cut", "03 00 1b dc",
       {head("Compressed Ethernet Src", 3, 0, 4), "ERROR - the packet ends inside a field"}},
      {"type outside the table", "07 01 02", {head("?? Unknown ??", 7, 0, 3)}},
  };
  // Whole lists are compared, so an extra, missing or reordered line fails. EXPECT lets the
  // remaining cases run, and the name tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(decode(hex(c.packet), true), c.lines) << c.what;
  // The packet ends right after its protocol field, so nothing is expected after the protocol
  // line.
  EXPECT_EQ(decode(hex("02 86 dd"), false),
            Lines({"BNEP SENT Packet: Compressed Ethernet (0x02)  Ext: 0  Len: 3", field("Protocol", "0x86dd  IPv6")}));
}

// Each packet type, control type, extension kind and payload protocol
// cut at every length: nothing is read past the buffer.
TEST(BnepDecoder, Truncation) {
  kvl::test::QuietStderr quiet;
  // Replaces the log sink for the whole run; the sink counts lines in Tail::lines, which the last
  // check reads.
  kvl_log_set_sink(&kvl::test::Tail::sink);
  std::vector<std::vector<UINT8>> packets;
  // A complete IPv4 header followed by a 20-byte TCP header, so the cuts fall inside both.
  const std::vector<UINT8> ip = hex(kIpHdr(6) + " 00 50 00 51 00 00 00 01 00 00 00 02 50 10 ff ff 00 00 00 00");
  // Six types, four protocols, with and without extensions: 48 packets. 0x1234 stands for a
  // protocol with no payload format of its own here.
  for (unsigned type = 0; type < 6; ++type)
    for (unsigned proto : {0x0800u, 0x0806u, 0x8100u, 0x1234u}) {
      for (bool ext : {false, true}) {
        std::vector<UINT8> p = {UINT8(type | (ext ? 0x80 : 0))};
        // A control message: filter set with a list length of 8. The bytes appended below then
        // serve as its list.
        if (type == 1) p.insert(p.end(), {0x03, 0x00, 0x08});
        // Type 0 carries two addresses, types 3 and 4 one, and type 2 none.
        if (type == 0 || type == 3 || type == 4) p.insert(p.end(), 6, 0x11);
        if (type == 0) p.insert(p.end(), 6, 0x22);
        p.insert(p.end(), {UINT8(proto >> 8), UINT8(proto)});
        // Two chained extensions: a control one of 3 bytes whose top bit announces a successor,
        // then a data one of 1 byte.
        if (ext) p.insert(p.end(), {0x80, 0x03, 0x01, 0x02, 0x00, 0x01, 0x14});
        // The two tag bytes and the inner protocol 0x0800, so that decoding goes on into the IPv4
        // header.
        if (proto == 0x8100) p.insert(p.end(), {0x00, 0x05, 0x08, 0x00});
        p.insert(p.end(), ip.begin(), ip.end());
        packets.push_back(p);
      }
    }
  // The third byte means different things to different commands. For a setup request it is the
  // UUID size, and 0xFF asks for more than the 44-byte packet holds. For the list commands it is
  // the high byte of the list length: 2 followed by 0x0c claims 0x020c, or 524 bytes.
  for (unsigned ctl = 0; ctl < 8; ++ctl)
    for (UINT8 size : {UINT8(2), UINT8(4), UINT8(16), UINT8(0xFF)}) {
      std::vector<UINT8> p = {0x01, UINT8(ctl), size, 0x0c};
      p.insert(p.end(), 40, 0x33);
      packets.push_back(p);
    }
  std::vector<UINT8> udp = hex("02 08 00 " + kIpHdr(17) + " 00 43 00 43 01 00 00 00");
  // 300 bytes reach past the 236 fixed bytes of a DHCP message, so the cuts also fall inside the
  // options.
  udp.insert(udp.end(), 300, 0x01);
  packets.push_back(udp);
  for (const auto& p : packets)
    kvl::test::every_prefix(p, [&](BT_HDR* h) { RPC_DispBnep(h, TRUE); });
  // Takes the counting sink out again, so that later tests do not log into it.
  kvl_log_set_sink(nullptr);
  // Shows that the decoder really printed something; without this, a decoder that did nothing
  // would pass.
  EXPECT_GT(kvl::test::Tail::lines, 0u);
}

}  // namespace
