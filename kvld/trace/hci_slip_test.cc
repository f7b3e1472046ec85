#include <gtest/gtest.h>

#include "trace/hci_printers.h"
#include "trace/trace_api.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::hex;
using kvl::test::Lines;
using kvl::test::LogCapture;

Lines slip(const std::string& frame, BOOLEAN flow = FALSE) {
  LogCapture log;
  std::vector<UINT8> b = hex(frame);
  std::unique_ptr<UINT8[]> exact(new UINT8[b.size() + 1]);
  std::copy(b.begin(), b.end(), exact.get());
  RPC_DispSlipPacket(exact.get(), UINT16(b.size()), TRUE, flow);
  return log.texts();
}

const Lines kHeader = {"  Seq Number: 1", "  Ack Number: 2", "  Integrity : 1",
                       "  Reliable  : 1", "  PacketType: 2(HCI ACL Data)",
                       "  PayloadLen: 5(0x005)", "  Hdr Chksum: 0x33"};

TEST(SlipDecoder, AclPacketWithEscapesAndCrc) {
  // Header d1 52 00 33, payload with an escaped 0xC0 and 0xDB, CRC.
  Lines l = slip("c0 d1 52 00 33 01 db dc db dd 41 42 12 34 c0");
  Lines want = {"--", "RCVD SLIP"};
  want.insert(want.end(), kHeader.begin(), kHeader.end());
  want.push_back("  Payload   :");
  want.push_back("   0000 : 01 c0 db 41 42 " + std::string(33, ' ') + " : ...AB");
  want.push_back("  Data CRC  : 0x1234");
  want.push_back("--");
  EXPECT_EQ(l, want);
}

TEST(SlipDecoder, LinkControlMessages) {
  Lines sync = slip("c0 00 2f 00 d1 01 7e c0");
  EXPECT_EQ(sync[6], "  PacketType: 15(Link Control)");
  EXPECT_EQ(sync[9], "  Payload   : 0x017E(SYNC)");
  Lines config = slip("c0 00 3f 00 c1 03 fc 5b c0");
  const Lines tail = {"  Payload   : 0x03FC(CONFIG)",
                      "  Extra byte:",
                      "            : Window Size  : 3",
                      "            : OOF Flow Ctrl: 1",
                      "            : Integrity    : 1",
                      "            : Version      : 2",
                      "--"};
  EXPECT_EQ(kvl::test::last_lines(config, tail.size()), tail);
}

TEST(SlipDecoder, Failures) {
  EXPECT_EQ(slip("c0 01 02 c0"),
            (Lines{"--", "RCVD SLIP", "SLIP packet(4 bytes) is too short for header(4 bytes)", "--"}));
  // A bad escape: decode fail and the whole frame dumped.
  Lines bad = slip("c0 d1 52 00 33 db 01 c0");
  ASSERT_EQ(bad.size(), 2 + kHeader.size() + 6);
  EXPECT_EQ(bad[10], "SLIP packet decode fail (length=8)");
  EXPECT_EQ(bad[11], "Raw SLIP Packet");
  // With flow control a bare XON is an error; escaped it is data.
  EXPECT_EQ(slip("c0 01 11 00 00 c0", TRUE)[2], "SLIP packet decode fail (length=6)");
  Lines xon = slip("c0 41 12 00 00 db de c0", TRUE);
  EXPECT_EQ(xon[10].substr(0, 12), "   0000 : 11");
  EXPECT_EQ(xon.back(), "--");
  // Payload shorter than its stated length, CRC missing.
  Lines shorter = slip("c0 c1 52 00 33 01 02 c0");
  EXPECT_EQ(shorter[shorter.size() - 2], "Payload is shorter than payload length");
  Lines no_crc = slip("c0 c1 12 00 33 01 c0");
  EXPECT_EQ(no_crc[no_crc.size() - 2],
            "SLIP packet(7 bytes) is too short for data integrity(2 bytes)");
  EXPECT_EQ(slip("c0 c0")[2], "SLIP packet decode fail (length=2)");
}

// A Link Key Request Reply (opcode 0b 04, 22 parameter bytes) as a
// Three-wire command packet: header 01 91 01 6d, the key holds a byte that
// must be escaped (0xC0).
std::string slip_key_reply(const std::string& key_wire) {
  return "c0 01 91 01 6d 0b 04 16 01 02 03 04 05 06 " + key_wire + " c0";
}

TEST(SlipDecoder, KeysAreShownAsZerosInEveryDump) {
  const std::string key = "e1 e2 db dc e4 e5 e6 e7 e8 e9 ea eb ec ed ee ef f0";  // 16 bytes, one escaped
  Lines ok = slip(slip_key_reply(key));
  ASSERT_GE(ok.size(), 12u);
  EXPECT_EQ(ok[6], "  PacketType: 1(HCI Command)");
  EXPECT_EQ(ok[10].substr(0, 57), "   0000 : 0b 04 16 01 02 03 04 05 06 00 00 00 00 00 00 00");
  EXPECT_EQ(ok[11].substr(0, 33), "   0010 : 00 00 00 00 00 00 00 00");
  // The same frame with a bad escape after the key: the raw dump shows
  // zeros where the key's bytes were (both bytes of the escaped one).
  // The header counts one payload byte more, which is the bad escape.
  Lines bad = slip("c0 01 a1 01 6d 0b 04 16 01 02 03 04 05 06 " + key + " db 01 c0");
  std::string all;
  for (const auto& l : bad) all += l + "\n";
  EXPECT_NE(all.find("SLIP packet decode fail"), std::string::npos);
  EXPECT_EQ(all.find("e1"), std::string::npos) << all;
  EXPECT_EQ(all.find("f0"), std::string::npos) << all;
  EXPECT_NE(all.find("05 06 00 00 00 00"), std::string::npos) << all;
  // An ACL payload is data and stays as sent.
  Lines acl = slip("c0 d1 52 00 33 01 db dc db dd 41 42 12 34 c0");
  EXPECT_EQ(acl[10].substr(0, 24), "   0000 : 01 c0 db 41 42");
}

TEST(RawFrameDecoder, KeysOfCommandsAndEventsAreDumpedAsZeros) {
  // H4 command: Link Key Request Reply; H4 events: User Passkey
  // Notification, User Confirmation Request (the compared number).
  std::vector<UINT8> cmd = hex("01 0b 04 16 01 02 03 04 05 06 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af b0");
  std::vector<UINT8> evt = hex("04 3b 0a 01 02 03 04 05 06 3f e2 01 00");
  std::vector<UINT8> cfm = hex("04 33 0a 01 02 03 04 05 06 3f e2 01 00");
  for (auto* frame : {&cmd, &evt, &cfm}) {
    std::vector<UINT8> before = *frame;
    LogCapture log;
    RPC_DispRawFrame(frame->data(), UINT16(frame->size()), TRUE);
    std::string all;
    for (const auto& l : log.texts()) all += l + "\n";
    EXPECT_EQ(*frame, before) << "the caller's frame is untouched";
    EXPECT_EQ(all.find("a5"), std::string::npos) << all;
    EXPECT_EQ(all.find("3f e2"), std::string::npos) << all;
    EXPECT_NE(all.find("05 06 00 00 00 00"), std::string::npos) << all;
  }
}

TEST(RawFrameDecoder, DumpOnlyWithItsBit) {
  UINT8 frame[3] = {1, 2, 3};
  LogCapture log;
  RPC_DispRawFrame(frame, 3, FALSE);
  Lines with = log.texts();
  EXPECT_EQ(with[1], "SENT Data");
  EXPECT_EQ(with[2], "Data");
  UINT32 saved = ScrProtocolTraceFlag;
  ScrProtocolTraceFlag = saved & ~0x002u;
  log.clear();
  RPC_DispRawFrame(frame, 3, TRUE);
  EXPECT_EQ(log.texts(), (Lines{"--", "RCVD Data", "--"}));
  ScrProtocolTraceFlag = saved;
}

}  // namespace
