#include <gtest/gtest.h>

#include "trace/trace_api.h"
#include "trace/trace_frame.h"
#include "trace/trace_sweep_util.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::field;
using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::Packet;
using Lines = std::vector<std::string>;

// An ACL packet: handle 0x001 with the boundary flag, the L2CAP header
// (payload length as stated, or the payload's own), the payload.
std::vector<UINT8> acl(unsigned pb, unsigned cid, const std::vector<UINT8>& payload,
                       int l2c_len = -1) {
  unsigned L = l2c_len < 0 ? unsigned(payload.size()) : unsigned(l2c_len);
  unsigned acl_len = unsigned(payload.size()) + 4;
  std::vector<UINT8> p = {0x01, UINT8(pb << 4), UINT8(acl_len), UINT8(acl_len >> 8),
                          UINT8(L),    UINT8(L >> 8), UINT8(cid),     UINT8(cid >> 8)};
  for (UINT8 b : payload) p.push_back(b);  // (insert of an empty range upsets GCC 12 at -O2)
  return p;
}

Lines decode(const std::vector<UINT8>& bytes, bool received) {
  LogCapture log;
  Packet p(bytes);
  RPC_DispL2CCmd(p.hdr(), received);
  return log.texts();
}

std::string pad(int width, const std::string& s) {
  return s.size() < size_t(width) ? std::string(size_t(width) - s.size(), ' ') + s : s;
}

std::string sent(const char* name, unsigned code, unsigned id, int len) {
  char b[200];
  snprintf(b, sizeof b, "L2CAP SENT Command.  Name: %s (0x%02x) ID 0x%02x, len %d", name, code, id, len);
  return b;
}
std::string recv(const char* name, unsigned code, unsigned id, int len) {
  char b[200];
  snprintf(b, sizeof b, "L2CAP RECV Command.  Name: %s (0x%02x) ID: 0x%02x, Len: %d", name, code, id, len);
  return b;
}
const std::string kCid1 = field("Channel ID", "01");

TEST(L2cDecoder, OnlyFirstFragmentsOnSignallingChannels) {
  const auto disc = hex("06 01 04 00 40 00 41 00");
  EXPECT_TRUE(decode(acl(0, 1, disc), true).empty());     // received, flag 0
  EXPECT_TRUE(decode(acl(1, 1, disc), true).empty());     // continuing
  EXPECT_TRUE(decode(acl(1, 1, disc), false).empty());
  EXPECT_TRUE(decode(acl(2, 0x40, disc), true).empty());  // data channel
  EXPECT_FALSE(decode(acl(0, 1, disc), false).empty());   // sent, flag 0
  EXPECT_FALSE(decode(acl(2, 5, disc), true).empty());    // LE signalling
  UINT32 saved = ScrProtocolTraceFlag;
  ScrProtocolTraceFlag = saved & ~0x004u;
  EXPECT_TRUE(decode(acl(2, 1, disc), true).empty());
  ScrProtocolTraceFlag = saved;
}

struct Case {
  const char* what;
  std::vector<UINT8> packet;
  bool received;
  Lines lines;
};

TEST(L2cDecoder, GoldenBlocks) {
  const std::vector<Case> cases = {
      {"echo request of 20 bytes",
       acl(0, 1, hex("08 03 14 00 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13")),
       false,
       {sent("L2C Echo Request", 8, 3, 20), kCid1,
        field("Data", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "), field("0", "10 11 12 13 "),
        "--"}},
      {"hinted MTU is dumped",
       acl(2, 1, hex("04 01 08 00 40 00 00 00 81 02 a0 02")), true,
       {recv("L2C Configuration Request", 4, 1, 8), kCid1, field("Destination CID", "64 (0x0040)"),
        field("Flags (last request)", "0x0000"), field("Option (hint) MTU", "a0 02 "), "--"}},
      {"MTU and FCR in eRTM",
       acl(0, 1, hex("04 02 13 00 41 00 01 00 01 02 a0 02 04 09 03 0a 03 d0 07 e0 2e f4 01")), false,
       {sent("L2C Configuration Request", 4, 2, 19), kCid1, field("Destination CID", "65 (0x0041)"),
        field("Flags (not last request)", "0x0001"), field("Option MTU", "  672 (0x02a0)"),
        pad(43, "Option FCR : "), pad(52, "Mode             3(eRTM)"), pad(52, "Tx Win Size     10"),
        pad(52, "Max Transmit     3"), pad(52, "Rtrans t-out  2000"), pad(52, "Mon t-out    12000"),
        pad(52, "MPS            500"), "--"}},
      {"configuration response with FCS",
       acl(2, 1, hex("05 02 09 00 40 00 00 00 00 00 05 01 01")), true,
       {recv("L2C Configuration Response", 5, 2, 9), kCid1, field("Source CID", "64 (0x0040)"),
        field("Flags (last response)", "0x0000"), field("Result", "0 (0x0000)"),
        pad(61, "Option FCS :     1 (Use FCS)"), "--"}},
      {"extended features 0xB8",
       acl(2, 1, hex("0b 02 08 00 02 00 00 00 b8 00 00 00")), true,
       {recv("L2C Information Response", 11, 2, 8), kCid1, field("InfoType", "Ext Features"),
        field("Result", "0x0"), pad(43, "Supported : "), pad(71, "Enhanced Retransmission Mode"),
        pad(57, "Streaming Mode"), pad(70, "No-FCS-Check Flag Supported"), pad(57, "Fixed Channels"),
        "--"}},
      {"fixed channels", acl(2, 1, hex("0b 03 0c 00 03 00 00 00 0a 00 00 00 00 00 00 00")), true,
       {recv("L2C Information Response", 11, 3, 12), kCid1, field("InfoType", "Fixed Channels"),
        field("Result", "0x0"), pad(83, "L2CAP Signaling Channel      (Supported)"),
        pad(85, "Connectionless reception     (Unsupported)"),
        pad(83, "AMP Manager Protocol Channel (Supported)"),
        pad(85, "ATT Protocol Channel (Unsupported)"), pad(85, "ULP Signalling Channel (Unsupported)"),
        pad(85, "SMP Channel (Unsupported)"), "--"}},
      {"code 0x20 walks on at its parameters",
       acl(0, 1, hex("20 01 00 00 06 02 04 00 40 00 41 00")), false,
       {sent("??? Unknown event ???", 0x20, 1, 0), kCid1,
        "Error - Unknown L2CAP command: 32 [0x20] Length: 0", sent("L2C Disconnection Request", 6, 2, 4),
        kCid1, field("Destination CID", "0x40"), field("Source CID", "0x41"), "--"}},
      {"two commands, one closing line",
       acl(2, 1, hex("06 04 04 00 40 00 41 00 07 04 04 00 40 00 41 00")), true,
       {recv("L2C Disconnection Request", 6, 4, 4), kCid1, field("Destination CID", "0x40"),
        field("Source CID", "0x41"), recv("L2C Disconnection Response", 7, 4, 4), kCid1,
        field("Destination CID", "0x40"), field("Source CID", "0x41"), "--"}},
      {"command reject, invalid CID", acl(2, 1, hex("01 07 06 00 02 00 40 00 41 00")), true,
       {recv("L2C Command Reject", 1, 7, 6), kCid1, field("Reason", "Invalid CID in request (0x0002)"),
        field("Local Channel ID", "0x40"), field("Remote Channel ID", "0x41"), "--"}},
      {"create channel", acl(0, 1, hex("0c 05 05 00 19 00 42 00 01")), false,
       {sent("L2C Create Channel Request", 12, 5, 5), kCid1, field("PSM", "0x19"),
        field("Source CID", "0x42"), field("Controller ID", "0x1"), "--"}},
      {"payload shorter than the command layout",
       acl(2, 1, hex("06 04 04 00 40 00 41 00"), 6), true,
       {recv("L2C Disconnection Request", 6, 4, 4), kCid1, field("Destination CID", "0x40"),
        field("Source CID", "0x41"), "ERROR - parameter length wrong for the command op_code", "--"}},
      {"first fragment of a longer payload stops at its end",
       acl(0, 1, hex("06 04 04 00 40 00 41 00"), 300), false,
       {sent("L2C Disconnection Request", 6, 4, 4), kCid1, field("Destination CID", "0x40"),
        field("Source CID", "0x41"), "--"}},
      {"configuration option cut by the packet",
       acl(0, 1, hex("04 01 08 00 40 00 00 00 01 02 a0"), 12), false,
       {sent("L2C Configuration Request", 4, 1, 8), kCid1, field("Destination CID", "64 (0x0040)"),
        field("Flags (last request)", "0x0000"), "ERROR - command runs past the end of the packet",
        "--"}},
      {"empty payload", acl(0, 1, {}), false, {"--"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.packet, c.received), c.lines) << c.what;
}

// Every command code and option type, cut at every length in an
// exact-size buffer: nothing is read past the packet (ASan) and every
// block that starts also ends with its closing line.
TEST(L2cDecoder, Truncation) {
  kvl::test::QuietStderr quiet;
  kvl_log_set_sink(&kvl::test::Tail::sink);
  std::vector<std::vector<UINT8>> payloads;
  for (unsigned code = 0; code <= 0x21; ++code)
    for (UINT8 fill : {UINT8(0x00), UINT8(0x01), UINT8(0x02), UINT8(0x03), UINT8(0xFF)}) {
      std::vector<UINT8> p = {UINT8(code), 1, 0x40, 0x00};
      for (int i = 0; i < 60; ++i) p.push_back(fill);
      payloads.push_back(p);
    }
  for (unsigned type = 0; type < 0x90; ++type) {
    std::vector<UINT8> p = hex("04 01 1e 00 40 00 00 00");
    p.push_back(UINT8(type));
    p.push_back(0x18);
    for (int i = 0; i < 24; ++i) p.push_back(UINT8(i * 7));
    payloads.push_back(p);
    std::vector<UINT8> r = hex("05 01 1e 00 40 00 00 00 00 00");
    r.insert(r.end(), p.begin() + 8, p.end());
    payloads.push_back(r);
  }
  for (unsigned info = 0; info < 5; ++info)
    payloads.push_back({0x0b, 1, 0x10, 0x00, UINT8(info), 0, 0, 0, 0xff, 0xff, 0xff, 0xff,
                        0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4});
  int open_blocks = 0;
  for (const auto& pl : payloads)
    for (int stated : {-1, 0xFFFF})
      for (BOOLEAN rcvd : {FALSE, TRUE})
        kvl::test::every_prefix(acl(2, 1, pl, stated), [&](BT_HDR* h) {
          kvl::test::Tail::last.clear();
          RPC_DispL2CCmd(h, rcvd);
          if (h->len >= 8 && !kvl::test::ends_block()) ++open_blocks;
        });
  kvl_log_set_sink(nullptr);
  EXPECT_EQ(open_blocks, 0);
}

}  // namespace
