// Every packet shape the HCI decoders know, cut at every length and held
// in a heap buffer of exactly that size: the decoders never read past the
// packet, whatever its length fields say (the address sanitizer reports
// any such read), and every block still ends with its closing line.
#include <gtest/gtest.h>

#include "trace/hci_printers.h"
#include "trace/trace_api.h"
#include "trace/trace_sweep_util.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::Packet;

using kvl::test::ends_block;
using kvl::test::QuietStderr;
using kvl::test::Tail;

// Parameter fillers: small counts, large counts and lengths, a mix.
UINT8 fill(int pattern, size_t i) {
  switch (pattern) {
    case 0: return UINT8(i % 3);
    case 1: return 0xFF;
    default: return UINT8(i * 37 + 11);
  }
}

std::vector<UINT8> command(UINT16 opcode, int pattern) {
  std::vector<UINT8> p = {UINT8(opcode), UINT8(opcode >> 8), 0xFF};
  for (size_t i = 0; i < 255; ++i) p.push_back(fill(pattern, i));
  return p;
}

std::vector<UINT8> event(UINT8 code, int pattern, int opcode = -1) {
  std::vector<UINT8> p = {code, 0xFF};
  for (size_t i = 0; i < 255; ++i) p.push_back(fill(pattern, i));
  if (opcode >= 0) {  // Command Complete: packets, then the opcode
    p[3] = UINT8(opcode);
    p[4] = UINT8(opcode >> 8);
  }
  return p;
}

// Decodes every prefix of the packet (the first `upto` bytes' prefixes
// for the fillers other than 1, which drives every count and length
// field to its largest value); returns how many blocks did not end with
// the closing line.
template <typename Decode>
int sweep(const std::vector<UINT8>& full, int pattern, Decode decode, bool closes = true) {
  constexpr size_t upto = 48;
  size_t last = pattern == 1 ? full.size() : std::min(full.size(), upto);
  int open_blocks = 0;
  for (size_t n = 0; n <= last; ++n) {
    Packet p(std::vector<UINT8>(full.begin(), full.begin() + long(n)));
    decode(p.hdr());
    if (closes && !ends_block()) ++open_blocks;
  }
  return open_blocks;
}

class HciTruncation : public ::testing::Test {
 protected:
  void SetUp() override { kvl_log_set_sink(&Tail::sink); }
  void TearDown() override { kvl_log_set_sink(nullptr); }
  QuietStderr quiet_;
};

TEST_F(HciTruncation, Commands) {
  std::vector<UINT16> opcodes = {0xFC00, 0xFC4C, 0x2001};
  for (unsigned op = 0; op < 0xFC00; ++op)
    if (std::string(HCIGetCmdDescr(UINT16(op))) != "?? Unknown ??") opcodes.push_back(UINT16(op));
  ASSERT_EQ(opcodes.size(), 161u + 3);
  for (UINT16 op : opcodes)
    for (int pattern = 0; pattern < 3; ++pattern)
      EXPECT_EQ(sweep(command(op, pattern), pattern, [](BT_HDR* h) { RPC_DispHciCmd(h); }), 0) << op;
}

TEST_F(HciTruncation, Events) {
  for (unsigned code = 0; code < 256; ++code) {
    // Codes without a name are refused from their header alone.
    bool known = code <= 0x4D || code == 0xEF || code == 0xFF;
    std::vector<UINT8> e = event(UINT8(code), 1);
    if (!known) e.resize(4);
    for (int pattern = 0; pattern < (known ? 3 : 1); ++pattern)
      EXPECT_EQ(sweep(known ? event(UINT8(code), pattern) : e, known ? pattern : 1,
                      [](BT_HDR* h) { RPC_DispHciEvt(h); }, code != 0xEF),
                0)
          << code;
  }
}

TEST_F(HciTruncation, CommandCompleteReturns) {
  std::vector<int> opcodes = {0xFC00, 0x2001};
  for (unsigned op = 0; op < 0xFC00; ++op)
    if (std::string(HCIGetCmdDescr(UINT16(op))) != "?? Unknown ??") opcodes.push_back(int(op));
  for (int op : opcodes)
    for (int pattern = 0; pattern < 3; ++pattern)
      EXPECT_EQ(sweep(event(0x0E, pattern, op), pattern, [](BT_HDR* h) { RPC_DispHciEvt(h); }), 0) << op;
}

TEST_F(HciTruncation, DataPackets) {
  for (int pattern = 0; pattern < 3; ++pattern) {
    for (UINT16 handle : {UINT16(0x2001), UINT16(0x0AAA)}) {
      std::vector<UINT8> acl = {UINT8(handle), UINT8(handle >> 8), 0x40, 0x01};
      for (size_t i = 0; i < 320; ++i) acl.push_back(fill(pattern, i));
      for (BOOLEAN rcvd : {FALSE, TRUE})
        EXPECT_EQ(sweep(acl, 1, [rcvd](BT_HDR* h) { RPC_DispHciAclData(h, rcvd); }), 0);
    }
    std::vector<UINT8> sco = {0x05, 0x00, 0xFF};
    for (size_t i = 0; i < 255; ++i) sco.push_back(fill(pattern, i));
    EXPECT_EQ(sweep(sco, 1, [](BT_HDR* h) { RPC_DispHciScoData(h, TRUE); }), 0);
  }
}

TEST_F(HciTruncation, SlipFrames) {
  // Escapes, a link-control message and an integrity check.
  const std::vector<std::vector<UINT8>> frames = {
      kvl::test::hex("c0 d1 52 00 33 01 db dc db dd 41 42 12 34 c0"),
      kvl::test::hex("c0 00 3f 00 c1 03 fc 5b c0"),
      kvl::test::hex("c0 41 f2 0f 00 db de db df 11 13 c0"),
  };
  for (const auto& f : frames) {
    for (size_t n = 0; n <= f.size(); ++n) {
      std::unique_ptr<UINT8[]> exact(new UINT8[n ? n : 1]);
      std::copy(f.begin(), f.begin() + long(n), exact.get());
      for (BOOLEAN flow : {FALSE, TRUE}) {
        RPC_DispSlipPacket(exact.get(), UINT16(n), TRUE, flow);
        EXPECT_TRUE(ends_block());
      }
    }
  }
}

TEST_F(HciTruncation, ShortPacketsSayWhy) {
  // A packet that ends inside a layout gets the length error line.
  kvl::test::LogCapture log;
  Packet p(kvl::test::hex("05 04 0d 01 02 03"));
  RPC_DispHciCmd(p.hdr());
  auto lines = log.texts();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "ERROR - parameter length wrong for the command opcode");
  Packet tiny(kvl::test::hex("0e"));
  log.clear();
  RPC_DispHciEvt(tiny.hdr());
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"--", "ERROR - event shorter than its header (1 bytes)", "--"}));
}

}  // namespace
