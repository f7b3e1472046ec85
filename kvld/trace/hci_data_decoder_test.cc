#include <gtest/gtest.h>

#include "trace/hci_printers.h"
#include "trace/trace_api.h"
#include "trace/trace_test_util.h"

namespace {

using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::LogLine;
using kvl::test::Packet;
using Lines = std::vector<std::string>;

std::vector<LogLine> decode_acl(const std::vector<UINT8>& bytes, BOOLEAN received) {
  LogCapture log;
  Packet p(bytes);
  RPC_DispHciAclData(p.hdr(), received);
  return log.all();
}

std::vector<UINT8> acl(UINT16 handle_word, size_t n) {
  std::vector<UINT8> p = {UINT8(handle_word), UINT8(handle_word >> 8), UINT8(n), UINT8(n >> 8)};
  for (size_t i = 0; i < n; ++i) p.push_back(UINT8(i));
  return p;
}

// Number of hex-dump rows (debug lines after the title and column header).
size_t dump_rows(const std::vector<LogLine>& lines) {
  size_t rows = 0;
  for (const LogLine& l : lines)
    if (l.prio == ANDROID_LOG_DEBUG && l.text.size() > 6 && l.text[4] == ':') ++rows;
  return rows;
}

TEST(HciDataDecoder, ReceivedAcl) {
  auto lines = decode_acl(hex("01 20 08 00 0a 0b 0c 0d 0e 0f 10 11"), TRUE);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].text, "--");
  EXPECT_EQ(lines[1].text,
            "RCVD ACL Data from HCI. Handle: 0x001  Boundary: 2  Brdcst: 0  Len: 8  Data: 0x0a "
            "0x0b 0x0c ...");
  EXPECT_EQ(lines[2].prio, ANDROID_LOG_DEBUG);
  EXPECT_EQ(lines[2].text, "Data");
  EXPECT_EQ(lines[4].text, "0000: 0a 0b 0c 0d 0e 0f 10 11                         ........");
  EXPECT_EQ(lines[5].text, "--");
  EXPECT_EQ(hci_trace_type, HCI_TRACE_ACL_RCVD);
}

TEST(HciDataDecoder, SentAclAndMultiAvOnlyWhenSent) {
  auto sent = decode_acl(hex("02 d0 03 00 01 02 03"), FALSE);
  EXPECT_EQ(sent[1].text,
            "SENT ACL Data to HCI. Handle: 0x002  Boundary: 1  Brdcst: 3  Len: 3  Data: 0x01 0x02 "
            "0x03 ...");
  EXPECT_EQ(hci_trace_type, HCI_TRACE_ACL_SENT);
  // The multi-AV form is for sent packets only.
  auto rcvd = decode_acl(acl(0x0AAA, 4), TRUE);
  EXPECT_EQ(rcvd[1].text.rfind("RCVD ACL Data from HCI. Handle: 0xaaa  Boundary: 0  Brdcst: 0", 0),
            0u);
}

TEST(HciDataDecoder, PayloadDumpLimit) {
  EXPECT_EQ(dump_rows(decode_acl(acl(0x2001, 1017), TRUE)), (1017 + 15) / 16u);
  EXPECT_EQ(dump_rows(decode_acl(acl(0x2001, 1018), TRUE)), 4u);
}

TEST(HciDataDecoder, ShortPayloadShowsMissingBytes) {
  auto lines = decode_acl(hex("01 20 01 00 7f"), TRUE);
  EXPECT_EQ(lines[1].text,
            "RCVD ACL Data from HCI. Handle: 0x001  Boundary: 2  Brdcst: 0  Len: 1  Data: 0x7f "
            "0x?? 0x?? ...");
  // A stated length past the packet: the dump covers what is there.
  auto over = decode_acl(hex("01 20 10 00 7f 7e"), TRUE);
  EXPECT_EQ(over[2].text, "ERROR - data length 16 exceeds the packet (2 bytes)");
  EXPECT_EQ(dump_rows(over), 1u);
}

TEST(HciDataDecoder, MultiAv) {
  // Two sinks, mask 0x81: control and fcs for sink 0 only, payload 2
  // bytes after the second record.
  std::vector<UINT8> p = hex(
      "aa 0a 24 00  02 81 03 00 "
      "41 20 10 00 0c 00 40 00 01 00 34 12 "
      "42 20 11 00 0d 00 41 00 02 00 78 56 "
      "ee ee  a1 a2 a3");
  auto lines = decode_acl(p, FALSE);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[1].text,
            "SENT MULTI-AV Data to HCI. Handle: 0x0aaa Len: 36 SNK cnt:2  FCR msk:0x81 AV len:3");
  EXPECT_EQ(lines[2].text,
            "[0] HCI Handle: 0x041  Boundary: 2  Brdcst: 0  Len: 16  L2CAP len:12, cid:0x40, "
            "control:0x1, fcs:0x1234");
  EXPECT_EQ(lines[3].text,
            "[1] HCI Handle: 0x042  Boundary: 2  Brdcst: 0  Len: 17  L2CAP len:13, cid:0x41");
  EXPECT_EQ(lines[6].text.substr(0, 15), "0000: a1 a2 a3 ");
  EXPECT_EQ(lines.back().text, "--");
}

TEST(HciDataDecoder, Sco) {
  LogCapture log;
  Packet rcvd(hex("05 00 03 01 02 03"));
  RPC_DispHciScoData(rcvd.hdr(), TRUE);
  EXPECT_EQ(hci_trace_type, HCI_TRACE_SCO_RCVD);
  Packet sent(hex("05 30 02 aa bb"));
  RPC_DispHciScoData(sent.hdr(), FALSE);
  EXPECT_EQ(hci_trace_type, HCI_TRACE_SCO_SENT);
  auto lines = log.all();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1].text, "RCVD SCO Data from HCI. Handle: 0x005  Len: 3  Data: 0x01 0x02 0x03 ...");
  EXPECT_EQ(lines[4].text.substr(0, 15), "0000: 01 02 03 ");
  EXPECT_EQ(lines[7].text, "SENT SCO Data to HCI. Handle: 0x005  Len: 2  Data: 0xaa 0xbb 0x?? ...");
}

}  // namespace
