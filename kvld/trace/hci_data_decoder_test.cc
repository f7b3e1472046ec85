/*
 * Feeds hand-built ACL and SCO packets to the two data decoders and checks the log lines they
 * leave, mostly by position. A simple packet gives "--", the summary, the dump's title and column
 * header, its rows, and "--", so an extra line in the decoder shifts the indices used here. The
 * masking cases build a packet from the inside out (text or OBEX bytes, RFCOMM, L2CAP, ACL), then
 * turn the printed dump back into bytes to search it for secrets.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "trace/hci_printers.h"
#include "trace/trace_api.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::LogLine;
using kvl::test::Packet;
using Lines = std::vector<std::string>;

// The capture has to exist before the decoder runs, since the lines are read back from it and not
// from a return value.
std::vector<LogLine> decode_acl(const std::vector<UINT8>& bytes, BOOLEAN received) {
  LogCapture log;
  Packet p(bytes);
  RPC_DispHciAclData(p.hdr(), received);
  return log.all();
}

// Header fields go low byte first, and handle_word carries the flags too: 0x2001 is handle 1 with
// boundary flag 2. Payload bytes count up and wrap after 0xff.
std::vector<UINT8> acl(UINT16 handle_word, size_t n) {
  std::vector<UINT8> p = {UINT8(handle_word), UINT8(handle_word >> 8), UINT8(n), UINT8(n >> 8)};
  for (size_t i = 0; i < n; ++i) p.push_back(UINT8(i));
  return p;
}

// Number of hex-dump rows (debug lines after the title and column header).
size_t dump_rows(const std::vector<LogLine>& lines) {
  // A row is known by the colon after its four-digit offset. The size test comes first so that the
  // title "Data", only four characters long, is never indexed at 4.
  size_t rows = 0;
  for (const LogLine& l : lines)
    if (l.prio == ANDROID_LOG_DEBUG && l.text.size() > 6 && l.text[4] == ':') ++rows;
  return rows;
}

TEST(HciDataDecoder, ReceivedAcl) {
  // Bytes 01 20 make the word 0x2001: the low 12 bits give handle 0x001, bits 12-13 boundary 2,
  // bits 14-15 broadcast 0.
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
  // The word is 0xd002. Its top digit is binary 1101, so the boundary flag is 01 and the broadcast
  // flag 11, which prints as 3.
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
  // The limit is inclusive: 1017 bytes are dumped whole in 64 rows, while one byte more cuts the
  // dump to its first 64 bytes, 4 rows.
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
  // The error sits at index 2 because the summary is printed before the stated length is checked
  // against the packet.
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
  // Bit 7 of the mask makes the decoder skip the two ee bytes. The dump's size comes from the AV
  // length, 3; the header's 36 is only printed.
  auto lines = decode_acl(p, FALSE);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[1].text,
            "SENT MULTI-AV Data to HCI. Handle: 0x0aaa Len: 36 SNK cnt:2  FCR msk:0x81 AV len:3");
  EXPECT_EQ(lines[2].text,
            "[0] HCI Handle: 0x041  Boundary: 2  Brdcst: 0  Len: 16  L2CAP len:12, cid:0x40, "
            "control:0x1, fcs:0x1234");
  EXPECT_EQ(lines[3].text,
            "[1] HCI Handle: 0x042  Boundary: 2  Brdcst: 0  Len: 17  L2CAP len:13, cid:0x41");
  // Two sink lines push the first dump row from index 4 to 6.
  EXPECT_EQ(lines[6].text.substr(0, 15), "0000: a1 a2 a3 ");
  EXPECT_EQ(lines.back().text, "--");
}

TEST(HciDataDecoder, Sco) {
  LogCapture log;
  Packet rcvd(hex("05 00 03 01 02 03"));
  RPC_DispHciScoData(rcvd.hdr(), TRUE);
  EXPECT_EQ(hci_trace_type, HCI_TRACE_SCO_RCVD);
  // The word 0x3005 has bits set above the handle; the SCO summary masks them off and prints
  // 0x005. The SCO length is a single byte, unlike that of ACL.
  Packet sent(hex("05 30 02 aa bb"));
  RPC_DispHciScoData(sent.hdr(), FALSE);
  EXPECT_EQ(hci_trace_type, HCI_TRACE_SCO_SENT);
  auto lines = log.all();
  // Both packets share one capture at six lines each, so the second summary is at 6 + 1 = 7.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1].text, "RCVD SCO Data from HCI. Handle: 0x005  Len: 3  Data: 0x01 0x02 0x03 ...");
  EXPECT_EQ(lines[4].text.substr(0, 15), "0000: 01 02 03 ");
  EXPECT_EQ(lines[7].text, "SENT SCO Data to HCI. Handle: 0x005  Len: 2  Data: 0xaa 0xbb 0x?? ...");
}


// The bytes of the hex dumps and the summary line of one ACL packet.
struct Shown {
  // Stays empty if no "RCVD ACL" line was logged.
  std::string summary;
  std::vector<UINT8> dumped;
};
Shown shown_acl(const std::vector<UINT8>& bytes) {
  Shown out;
  for (const LogLine& l : decode_acl(bytes, TRUE)) {
    if (l.prio != ANDROID_LOG_DEBUG) {
      if (l.text.rfind("RCVD ACL", 0) == 0) out.summary = l.text;
      continue;
    }
    if (l.text.size() < 6 || l.text[4] != ':') continue;
    // Hex starts at column 6 and takes 16 slots of 3 characters, so the last byte is at column 51
    // and the text column at 54 is never parsed. Blank slots of a short last row are skipped.
    for (size_t i = 6; i + 2 <= l.text.size() && i < 6 + 48; i += 3)
      if (l.text[i] != ' ') out.dumped.push_back(UINT8(std::stoul(l.text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::vector<UINT8> text_bytes(const std::string& s) { return std::vector<UINT8>(s.begin(), s.end()); }
std::vector<UINT8> cat(std::vector<UINT8> a, const std::vector<UINT8>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// An ACL packet (handle 1, boundary flag pb) around payload.
std::vector<UINT8> acl_of(unsigned pb, const std::vector<UINT8>& payload) {
  // Shifting pb by 4 in the high byte puts it at bits 12-13 of the handle word: 2 gives 0x20.
  return cat({0x01, UINT8(pb << 4), UINT8(payload.size()), UINT8(payload.size() >> 8)}, payload);
}
// An L2CAP frame on channel cid.
std::vector<UINT8> l2cap(unsigned cid, const std::vector<UINT8>& payload) {
  return cat({UINT8(payload.size()), UINT8(payload.size() >> 8), UINT8(cid), UINT8(cid >> 8)}, payload);
}
// An RFCOMM UIH frame on DLCI 2 with a credit octet, and its FCS.
std::vector<UINT8> uih(const std::vector<UINT8>& info) {
  // The length octet holds the size shifted left with its low bit set, so info must stay within
  // 127 bytes; 10 bytes give 0x15. The credit octet is not counted. RFCOMM computes a UIH frame's
  // FCS over address and control alone, so one constant serves whatever info holds.
  return cat(cat({0x09, 0xFF, UINT8(info.size() << 1 | 1), 0x05}, info), {0x5C});
}

TEST(HciDataDecoder, AclDumpsMaskSecrets) {
  const std::vector<UINT8> nonce = hex("a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af b0");
  const std::vector<UINT8> digest = hex("c1 c2 c3 c4 c5 c6 c7 c8 c9 ca cb cc cd ce cf d0");
  // OBEX: a Connect carrying an authentication challenge, and a response
  // carrying the digest and the nonce.
  const std::vector<UINT8> challenge = cat(cat(hex("80 00 1c 10 00 ff ff 4d 00 15 00 10"), nonce), {});
  const std::vector<UINT8> response =
      cat(cat(cat(cat(hex("80 00 2e 10 00 ff ff 4e 00 27 00 10"), digest), hex("02 10")), nonce), {});
  const std::vector<UINT8> pap = hex("7e ff 03 c0 23 01 01 00 0e 04 62 6f 62 06 73 65 63 72 65 74 12 34 7e");
  struct Case {
    const char* what;
    std::vector<UINT8> packet;
    std::vector<std::vector<UINT8>> hidden;  // none of these may show
    std::vector<UINT8> kept;                 // and this still shows
  };
  // In the cut case the nonce starts at payload offset 4 + 40 + 12 = 56, so 8 of its 16 bytes fall
  // inside the 64-byte dump. The decoder masks over 64 + 32 = 96 bytes and so sees the nonce
  // whole, up to offset 72.
  const std::vector<Case> cases = {
      {"dial command over RFCOMM", acl_of(2, l2cap(0x40, uih(text_bytes("ATD+445551234;\r")))),
       {text_bytes("5551234"), text_bytes("445")}, text_bytes("ATD")},
      {"dial command in a continuing fragment", acl_of(1, text_bytes("5551234;\r")), {text_bytes("555")}, {}},
      {"PAP over RFCOMM", acl_of(2, l2cap(0x41, uih(pap))), {text_bytes("secret"), text_bytes("bob")},
       hex("c0 23")},
      {"OBEX challenge over RFCOMM", acl_of(2, l2cap(0x40, uih(challenge))), {nonce}, hex("4d 00 15")},
      {"OBEX response over L2CAP", acl_of(2, l2cap(0x45, response)), {digest, nonce}, hex("4e 00 27")},
      {"OBEX challenge in a dump cut at 64 bytes",
       acl_of(2, l2cap(0x40, cat(std::vector<UINT8>(40, 0x20), cat(challenge, std::vector<UINT8>(1000, 0))))),
       {std::vector<UINT8>(nonce.begin(), nonce.begin() + 4)}, hex("4d 00 15")},
  };
  auto contains = [](const std::vector<UINT8>& hay, const std::vector<UINT8>& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
  };
  for (const Case& c : cases) {
    Shown s = shown_acl(c.packet);
    for (const auto& h : c.hidden) EXPECT_FALSE(contains(s.dumped, h)) << c.what;
    // Finding kept also proves that the dump was not empty, which would satisfy the hidden checks
    // by itself. The continuing fragment has nothing to keep.
    if (!c.kept.empty()) {
      EXPECT_TRUE(contains(s.dumped, c.kept)) << c.what;
    }
  }
  // The summary line of a continuing fragment shows masked bytes too.
  EXPECT_NE(shown_acl(acl_of(1, text_bytes("5551234;\r"))).summary.find("Data: 0x2a 0x2a 0x2a"),
            std::string::npos);
  // Binary payloads and short values stay as they are.
  const std::vector<UINT8> binary = hex("05 00 40 00 00 31 32 33 34 ff");
  // The four ASCII digits 31 to 34 between binary bytes must not be taken for a number to mask.
  EXPECT_EQ(shown_acl(acl_of(2, binary)).dumped, binary);
  const std::vector<UINT8> vgs = l2cap(0x40, uih(text_bytes("AT+VGS=12\r")));
  EXPECT_EQ(shown_acl(acl_of(2, vgs)).dumped, vgs);
}

}  // namespace
