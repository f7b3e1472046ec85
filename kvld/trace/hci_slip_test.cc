#include <gtest/gtest.h>

#include "trace/hci_printers.h"
#include "trace/trace_api.h"
#include "trace/trace_test_util.h"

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
