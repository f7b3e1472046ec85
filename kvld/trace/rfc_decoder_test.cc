/*
 * Builds RFCOMM frames octet by octet, runs them through RPC_DispRFCOMMFrame and checks what it
 * logs. The local decode splits the captured log in two, the decoder's text lines and the bytes
 * read back from its hex dumps, so that headings and masking can be compared separately. Table
 * tests cover the frame and multiplexer layouts and the masks; others cover the partial dump, the
 * trace bit and frames cut short. The tests share the process-wide trace flag and log sink, so a
 * test that changes one has to put it back.
 */
#include <gtest/gtest.h>

#include "trace/trace_api.h"
#include "trace/trace_frame.h"
#include "trace/trace_sweep_util.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::LogLine;
using kvl::test::Packet;
using Lines = std::vector<std::string>;

// A frame: address (EA set), control, length indicator (two octets
// above 127), the credit octet when given, the field and an FCS octet.
std::vector<UINT8> frame(unsigned dlci, unsigned cr, unsigned control, const std::vector<UINT8>& info,
                         int credit = -1) {
  // DLCI 4 with cr 1 gives 0x13: 4 << 2, plus 2 for C/R, plus the EA bit.
  std::vector<UINT8> f = {UINT8(dlci << 2 | cr << 1 | 1), UINT8(control)};
  size_t n = info.size();
  if (n < 128) {
    f.push_back(UINT8(n << 1 | 1));
  } else {
    // UINT8 drops the upper bits and the EA bit stays clear to announce a second octet. That one
    // is a plain n >> 7 with no EA bit, so 1500 becomes B8 0B.
    f.push_back(UINT8(n << 1));
    f.push_back(UINT8(n >> 7));
  }
  // Left out of n, as the length indicator covers the information field alone. The default -1
  // means no octet, which keeps a credit of 0 usable.
  if (credit >= 0) f.push_back(UINT8(credit));
  for (UINT8 b : info) f.push_back(b);
  // Any value will do for the FCS, because the decoder counts the octet without checking it.
  f.push_back(0x5C);
  return f;
}

struct Decoded {
  Lines lines;              // decoder lines
  std::vector<UINT8> dump;  // bytes of the hex dumps
};

Decoded decode(const std::vector<UINT8>& bytes, bool received) {
  // Has to exist before the decoder runs, so that it catches the lines.
  LogCapture log;
  Packet p(bytes);
  RPC_DispRFCOMMFrame(p.hdr(), received);
  Decoded out;
  for (const LogLine& l : log.all()) {
    // The hex dump is logged at debug priority and the decoder's own lines at another, which is
    // what tells them apart.
    if (l.prio != ANDROID_LOG_DEBUG) {
      out.lines.push_back(l.text);
      continue;
    }
    if (l.text.compare(0, 6, "      ") == 0) continue;  // column header
    // A dump row has 6 columns of offset, then 3 columns a byte for up to 16 bytes. Byte i starts
    // at 6 + 3 * i, and two blanks there mean that a short row has ended.
    for (size_t i = 0; i < 16; ++i) {
      std::string b = l.text.substr(6 + 3 * i, 2);
      if (b == "  ") break;
      out.dump.push_back(UINT8(std::stoul(b, nullptr, 16)));
    }
  }
  return out;
}

std::vector<UINT8> text(const std::string& s) { return std::vector<UINT8>(s.begin(), s.end()); }

struct Case {
  const char* what;
  std::vector<UINT8> packet;
  bool received;
  Lines lines;
  std::vector<UINT8> dump;
};

TEST(RfcDecoder, GoldenBlocks) {
  // Type 0xE3, length 05 >> 1 = 2, then 0x13 for DLCI 4 and the signal octet 0x8D.
  const std::vector<UINT8> mx_msc = hex("e3 05 13 8d");
  // The heading's format ends with a space before the credit text, so frames without a credit
  // expect a trailing space. The SABME case has its P/F bit set and still no credit, since credits
  // belong to UIH frames.
  const std::vector<Case> cases = {
      {"UIH with credit 7", frame(4, 1, 0xFF, hex("41 54 0d"), 7), true,
       {"RFCOMM RECV    -    UIH dlci: 4 [d:0, scn: 2] cr:1 pf:1 len:3 credit:7"}, hex("41 54 0d")},
      {"SABME on the control channel", frame(0, 1, 0x3F, {}), false,
       {"RFCOMM SENT    -  SABME dlci: 0 [d:0, scn: 0] cr:1 pf:1 len:0 "}, {}},
      {"MSC 0x8D", frame(0, 1, 0xEF, mx_msc), false,
       {"RFCOMM SENT    -    UIH dlci: 0 [d:0, scn: 0] cr:1 pf:0 len:4 ",
        "       Mx Ctrl -    MSC dlci: 4 [d:0, scn: 2] cr:1 pf:0 len:4",
        "       Signals -    EA:1 FC:0 RTC:1 RTR:1 IC:0 DV:1"},
       {}},
      {"PN", frame(0, 1, 0xEF, hex("83 11 04 f0 07 00 f0 03 00 07")), true,
       {"RFCOMM RECV    -    UIH dlci: 0 [d:0, scn: 0] cr:1 pf:0 len:10 ",
        "       Mx Ctrl -     PN dlci: 4 [d:0, scn: 2] cr:1 pf:0 len:10", "   DLCI Bits (D) - 0x04",
        "  Frame Type (I) - Use UIH frames, 0x0", " Conv Layer (CL) - 15", "    Priority (P) - 7",
        "   Ack Timer (T) - 0", "  Max Frame (N1) - 1008", "  Num xmits (N2) - 0", "    Win Size (K) - 7"},
       {}},
      {"RPN query", frame(0, 1, 0xEF, hex("93 03 13")), false,
       {"RFCOMM SENT    -    UIH dlci: 0 [d:0, scn: 0] cr:1 pf:0 len:3 ",
        "       Mx Ctrl -    RPN dlci: 4 [d:0, scn: 2] cr:1 pf:0 len:3"},
       {}},
      {"RPN settings", frame(0, 1, 0xEF, hex("93 11 13 07 1b 03 11 13 01 21")), false,
       {"RFCOMM SENT    -    UIH dlci: 0 [d:0, scn: 0] cr:1 pf:0 len:10 ",
        "       Mx Ctrl -    RPN dlci: 4 [d:0, scn: 2] cr:1 pf:0 len:10",
        "     B D S P T - 115200, 8 bits, 1 stop bit, parity, even",
        "           FLC - XON/XOFF on input, XON/XOFF on output, ", "     XON, XOFF - 0x11, 0x13",
        "            PM - bit rate, XON/XOFF on input, RTC on output, "},
       {}},
      {"RLS 0x05", frame(0, 1, 0xEF, hex("53 05 13 05")), true,
       {"RFCOMM RECV    -    UIH dlci: 0 [d:0, scn: 0] cr:1 pf:0 len:4 ",
        "       Mx Ctrl -    RLS dlci: 4 [d:0, scn: 2] cr:1 pf:0 len:4", "       Line err(s) -  Parity, ",
        "                      (L1: 1, L2: 0, L3: 1, L4: 0)"},
       hex("05")},
      {"TEST", frame(0, 1, 0xEF, hex("23 05 aa bb")), true,
       {"RFCOMM RECV    -    UIH dlci: 0 [d:0, scn: 0] cr:1 pf:0 len:4 ",
        "       Mx Ctrl -   TEST         cr:1 pf:0 len:4"},
       hex("aa bb")},
      {"length indicator and buffer disagree", [] {
         // The extra octet comes after the FCS, so 4 octets follow the header; less one for the
         // FCS that is 3, against an indicator of 2.
         auto f = frame(4, 1, 0xEF, hex("01 02"));
         f.push_back(0);
         return f;
       }(),
       true, {"Received data length(3) is not matched length indicator(2)"}, {}},
      {"address without EA", hex("08 ef 01 00"), true, {"EA in Address must be set to 1"}, {}},
      {"mx length disagrees", frame(0, 1, 0xEF, hex("e3 07 13 8d")), true,
       {"RFCOMM RECV    -    UIH dlci: 0 [d:0, scn: 0] cr:1 pf:0 len:4 ",
        "Received data length(2) is not matched 2nd length indicator(3)"},
       {}},
      {"PN shorter than its layout", frame(0, 1, 0xEF, hex("83 05 04 f0")), true,
       {"RFCOMM RECV    -    UIH dlci: 0 [d:0, scn: 0] cr:1 pf:0 len:4 ",
        "       Mx Ctrl -     PN value of 2 octets is too short"},
       {}},
  };
  for (const Case& c : cases) {
    Decoded d = decode(c.packet, c.received);
    EXPECT_EQ(d.lines, c.lines) << c.what;
    EXPECT_EQ(d.dump, c.dump) << c.what;
  }
}

TEST(RfcDecoder, LongFieldsDumpOnlyTheirStart) {
  std::vector<UINT8> info(1500);
  // Setting the top bit keeps every byte out of the ASCII range, so there are no digits to be
  // masked and the dump can be compared with the input itself.
  for (size_t i = 0; i < info.size(); ++i) info[i] = UINT8(0x80 | i);
  Decoded d = decode(frame(6, 0, 0xEF, info), true);
  EXPECT_EQ(d.lines, Lines{"RFCOMM RECV    -    UIH dlci: 6 [d:0, scn: 3] cr:0 pf:0 len:1500 "});
  EXPECT_EQ(d.dump, std::vector<UINT8>(info.begin(), info.begin() + 64));
  // 1017 is the longest field still dumped whole, so this pins the upper edge of the full dump.
  std::vector<UINT8> whole(1017, 0x80);
  EXPECT_EQ(decode(frame(6, 0, 0xEF, whole), true).dump.size(), 1017u);
}

// Masking replaces bytes with '*' (0x2A in the hex cases) and keeps the length, so field and
// expected dump are equally long. In the dial case the plus sign is covered too: "+441234567"
// becomes ten stars. The cases that expect no change guard against masking too much.
TEST(RfcDecoder, DumpsMaskPhoneNumbersAndPapPasswords) {
  struct Mask {
    const char* what;
    std::vector<UINT8> field, dumped;
  };
  const std::vector<Mask> cases = {
      {"dial", text("ATD+441234567;\r"), text("ATD**********;\r")},
      {"caller id", text("\r\n+CLIP: \"5551234\",129\r\n"), text("\r\n+CLIP: \"*******\",***\r\n")},
      {"no number", text("AT+CIND?\r"), text("AT+CIND?\r")},
      {"short values stay", text("AT+VGS=12\r"), text("AT+VGS=12\r")},
      {"PAP request", hex("7e ff 7d 23 c0 23 01 01 00 0e 04 62 6f 62 06 73 65 63 72 65 74 12 34 7e"),
       hex("7e ff 7d 23 c0 23 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 7e")},
      {"binary data untouched", hex("00 31 32 33 34 ff"), hex("00 31 32 33 34 ff")},
      {"OBEX challenge nonce", hex("80 00 0f 10 00 ff ff 4d 00 08 00 03 a1 a2 a3 01 01 02"),
       hex("80 00 0f 10 00 ff ff 4d 00 08 00 03 2a 2a 2a 01 01 02")},
      {"OBEX response digest and nonce", hex("a0 00 11 4e 00 0e 00 02 c1 c2 01 01 75 02 02 a1 a2"),
       hex("a0 00 11 4e 00 0e 00 02 2a 2a 01 01 75 02 02 2a 2a")},
  };
  for (const Mask& m : cases) EXPECT_EQ(decode(frame(2, 1, 0xEF, m.field), false).dump, m.dumped) << m.what;
  // A number running across the end of a partial dump is still masked.
  std::vector<UINT8> big(1100, 'A');
  // The run covers bytes 60 to 74 and the partial dump stops at 64, so four of its 15 digits are
  // visible. The decoder's look-ahead of 32 bytes takes in the whole run.
  for (size_t i = 60; i < 75; ++i) big[i] = '7';
  std::vector<UINT8> dumped = decode(frame(2, 1, 0xEF, big), false).dump;
  // ASSERT, because begin() + 60 below needs a dump at least that long.
  ASSERT_EQ(dumped.size(), 64u);
  EXPECT_EQ(std::string(dumped.begin() + 60, dumped.end()), "****");
}

TEST(RfcDecoder, OffWithoutItsTraceBit) {
  UINT32 saved = ScrProtocolTraceFlag;
  // The flag is global to the process. The check below uses EXPECT, as a failing ASSERT would
  // return before the old value is put back.
  ScrProtocolTraceFlag = saved & ~0x008u;
  EXPECT_TRUE(decode(frame(0, 1, 0x3F, {}), false).lines.empty());
  ScrProtocolTraceFlag = saved;
}

// Every frame type and multiplexer command, cut at every length in an
// exact-size buffer: nothing is read past the frame (ASan) and every cut
// frame says why it is not decoded.
TEST(RfcDecoder, Truncation) {
  kvl::test::QuietStderr quiet;
  kvl_log_set_sink(&kvl::test::Tail::sink);
  std::vector<std::vector<UINT8>> frames;
  // Covers controls with and without the P/F bit, both UIH forms and 0x11, which has no name. The
  // credit octet goes to DLCI 4 alone, as the control channel carries none.
  for (unsigned control : {0x2Fu, 0x3Fu, 0x63u, 0xEFu, 0xFFu, 0x11u})
    for (unsigned dlci : {0u, 4u}) frames.push_back(frame(dlci, 1, control, hex("01 02 03 04 05"), dlci ? 3 : -1));
  // All 256 type octets, so those with a clear EA bit are covered too. The sizes 1, 2 and 8 are
  // the minimums the command layouts ask for, 0 falls below them, and 200 needs a second length
  // octet.
  for (unsigned t = 0; t < 256; ++t)
    for (size_t vlen : {0u, 1u, 2u, 8u, 200u}) {
      std::vector<UINT8> info = {UINT8(t)};
      if (vlen < 128) {
        info.push_back(UINT8(vlen << 1 | 1));
      } else {
        info.push_back(UINT8(vlen << 1));
        // A command's second length octet carries an EA bit, which frame() does not add for its
        // own: 200 becomes 90 03.
        info.push_back(UINT8((vlen >> 7) << 1 | 1));
      }
      for (size_t i = 0; i < vlen; ++i) info.push_back(UINT8(0xFF - i));
      frames.push_back(frame(0, 1, 0xEF, info));
    }
  // A field made of digits alone takes the sweep through the masking of a data dump.
  frames.push_back(frame(2, 1, 0xEF, std::vector<UINT8>(300, '5')));
  size_t silent = 0;
  for (const auto& f : frames)
    for (BOOLEAN rcvd : {FALSE, TRUE})
      kvl::test::every_prefix(f, [&](BT_HDR* h) {
        size_t before = kvl::test::Tail::lines;
        RPC_DispRFCOMMFrame(h, rcvd);
        // A decode that adds no line to Tail's counter has dropped a frame without a word. They
        // are counted here and checked once after the sweep.
        if (kvl::test::Tail::lines == before) ++silent;
      });
  // Takes the Tail sink out again, so that tests run later do not log into it.
  kvl_log_set_sink(nullptr);
  EXPECT_EQ(silent, 0u);
}

}  // namespace
