/*
 * Feeds hand-written OBEX packets to RPC_DispObxMsg and compares the log lines it prints with
 * lines built here from the same column layouts. The first test runs a table of single packets.
 * The second depends on state: the decoder remembers between calls which service a connection id
 * belongs to and names later tags from that, so the order of the decode calls is part of the test.
 * The last one cuts packets short at many lengths, then captures the text of one cut challenge to
 * look for nonce bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "trace/trace_api.h"
#include "trace/trace_sweep_util.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::Packet;
using Lines = std::vector<std::string>;

// Direction bit, ORed into the event type: kRecv | 12 is logged as type 12 with RECV headings, a
// plain 12 would give SEND.
constexpr UINT8 kRecv = 0x80;

Lines decode(const std::string& bytes, UINT8 type) {
  return kvl::test::lines_of_decode(hex(bytes), [&](BT_HDR* h) { RPC_DispObxMsg(h, type); });
}

// The label is right-aligned in 20 columns, so expected lines depend on the exact padding as well
// as on the words.
std::string f20(const char* label, const std::string& value) {
  char b[300];
  std::snprintf(b, sizeof b, "%20s : %s", label, value.c_str());
  return b;
}
// One line of a value dump (10 bytes a line).
std::string dump_line(int offset, const std::string& hex_part, const std::string& chars) {
  // The hex part must come padded to 30 characters (10 bytes of 3), because %53s aligns to the
  // right and a shorter one would shift the whole column. Two bytes take 6 characters, hence the
  // 24 spaces the callers add after "31 32 ".
  char t[80], b[160];
  std::snprintf(t, sizeof t, "%02d: %s", offset, hex_part.c_str());
  std::snprintf(b, sizeof b, "%53s  %10s", t, chars.c_str());
  return b;
}
// Heading of the n-th triplet, counted from 1, with tag number t. A null name gives the form the
// decoder uses when it has no name for the tag, which ends after the hex value with no trailing
// space.
std::string tag(int n, int t, const char* name) {
  char b[120];
  if (name)
    std::snprintf(b, sizeof b, "%13s%1d):%4s : %3d (0x%02X) %s", "(", n, "Tag", t, t, name);
  else
    std::snprintf(b, sizeof b, "%13s%1d):%4s : %3d (0x%02X)", "(", n, "Tag", t, t);
  return b;
}
std::string len_line(int n) {
  char b[80];
  std::snprintf(b, sizeof b, "%20s : %3d (0x%02X)", "len", n, n);
  return b;
}
const std::string kHeaders = "         --- Headers ---";
const std::string kNoHeaders = "      --- No Headers ---";
// Sixteen bytes; with 3 for header id and length, the header carrying them has length 0x13 (19).
const std::string kPbap = "79 61 35 f0 f0 c5 11 d8 09 66 08 00 20 0c 9a 66";

struct Case {
  const char* what;
  std::string packet;
  UINT8 type;
  Lines lines;
};

// Lengths in the packets count their own prefix: in the TIME case 44 00 05 31 32 has length 5, of
// which 3 are id and length, so the dump shows "length 2". Changing a header therefore means
// changing its length, the packet length and the expected lines together.
TEST(ObxDecoder, PacketsAndHeaders) {
  std::string body;
  // Built by a loop to keep the table readable. The header length is 3 + 150 = 153 (0x99) and the
  // packet length 3 + 153 = 156 (0x9c).
  for (int i = 0; i < 150; ++i) body += " 41";
  Lines body_lines = {"DispObxMsg with type 4(put_req)", "OBX SEND Final OBX_PUT Request (0x82)",
                      f20("Packet length", "156 (0x009c)"), kHeaders, f20("BODY", "length 150")};
  // Ten lines of ten bytes: the heading still gives the full 150, but the dump stops after 100.
  for (int i = 0; i < 10; ++i)
    body_lines.push_back(dump_line(i * 10, "41 41 41 41 41 41 41 41 41 41 ", "AAAAAAAAAA"));
  const std::vector<Case> cases = {
      {"connect request without headers", "80 00 07 10 00 10 00", 1,
       {"DispObxMsg with type 1(connect_req)", "OBX SEND OBX_CONNECT Request (0x80)",
        f20("Connect pkt length", "7 (0x0007)"), f20("OBX Protocol Version", "1.0"), f20("OBX MTU", "4096 (0x1000)"),
        kNoHeaders}},
      {"OK response with a 4-byte and a byte-sequence TIME", "a0 00 0d c4 00 00 00 2a 44 00 05 31 32", kRecv | 12,
       {"DispObxMsg with type 12(rsp)", "OBX RECV Response code OBX_RSP_OK  (0xa0)", f20("Packet length", "13 (0x000d)"),
        kHeaders, f20("TIME", "42 (0x0000002a)"), f20("TIME", "length 2"), dump_line(0, "31 32 " + std::string(24, ' '), "12")}},
      {"not modified", "b4 00 03", kRecv | 12,
       {"DispObxMsg with type 12(rsp)", "OBX RECV Response code OBX_RSP_NOT_MODIFIED  (0xb4)",
        f20("Packet length", "3 (0x0003)"), kNoHeaders}},
      {"unauthorized", "c1 00 03", kRecv | 12,
       {"DispObxMsg with type 12(rsp)", "OBX RECV Response code OBX_RSP_UNAUTHORIZED  (0xc1)",
        f20("Packet length", "3 (0x0003)"), kNoHeaders}},
      {"0xb6 is in neither table", "b6 00 03", kRecv | 12,
       {"DispObxMsg with type 12(rsp)", "OBX RECV Bad or corrupt (0xb6)", kNoHeaders}},
      {"NAME in the wrong encoding ends the walk", "02 00 0b 41 00 05 00 41 c3 00 00 00 01", 4,
       {"DispObxMsg with type 4(put_req)", "OBX SEND OBX_PUT Request (0x02)", f20("Packet length", "11 (0x000b)"),
        kHeaders, "NAME Header is in wrong encoding 1. Should be of type UNI Code"}},
      {"a UTF-16 NAME is dumped and shown as text", "02 00 0d 01 00 09 00 4b 00 e9 00 00", 4,
       {"DispObxMsg with type 4(put_req)", "OBX SEND OBX_PUT Request (0x02)", f20("Packet length", "13 (0x000d)"),
        kHeaders, f20("NAME", "length 6"), dump_line(0, "00 4B 00 E9 00 00 " + std::string(12, ' '), ".K...."),
        f20("NAME", "K\xC3\xA9")}},
      {"header id 0x19", "02 00 05 19 00", 4,
       {"DispObxMsg with type 4(put_req)", "OBX SEND OBX_PUT Request (0x02)", f20("Packet length", "5 (0x0005)"),
        kHeaders, "       BAD HEADER ID: 0x19"}},
      {"a body of 150 bytes shows 100", "82 00 9c 48 00 99" + body, 4, body_lines},
      {"a user header", "02 00 08 70 00 05 aa bb", 4,
       {"DispObxMsg with type 4(put_req)", "OBX SEND OBX_PUT Request (0x02)", f20("Packet length", "8 (0x0008)"),
        kHeaders, "            USER (1) : BYTE SEQ", f20("id: 0x70", "length 2"),
        dump_line(0, "AA BB " + std::string(24, ' '), "..")}},
      {"set path and one-byte headers", "85 00 09 02 00 93 07 97 01", 6,
       {"DispObxMsg with type 6(setpath_req)", "OBX SEND OBX_SET_PATH Request (0x85)", f20("Packet length", "9 (0x0009)"),
        f20("Backup", "FALSE"), f20("Don't create", "TRUE"), kHeaders, f20("SESS_SN", "7 (0x07)"),
        f20("SRM", "(0x01) Enable")}},
      {"permission", "02 00 08 d6 00 03 87 01", 4,
       {"DispObxMsg with type 4(put_req)", "OBX SEND OBX_PUT Request (0x02)", f20("Packet length", "8 (0x0008)"),
        kHeaders, f20("PERMISSION", "(0x00) Reserved"), f20("PERMISSION", "User (0x03): RW"),
        f20("PERMISSION", "Group (0x87): RWDM"), f20("PERMISSION", "Other (0x01): R")}},
      {"authentication challenge: the nonce masked", "80 00 1f 10 00 10 00 4d 00 18 00 10 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af b0 01 01 01",
       1,
       {"DispObxMsg with type 1(connect_req)", "OBX SEND OBX_CONNECT Request (0x80)",
        f20("Connect pkt length", "31 (0x001f)"), f20("OBX Protocol Version", "1.0"), f20("OBX MTU", "4096 (0x1000)"),
        kHeaders, f20("AUTH CHALLENGE", "length 24"), tag(1, 0, "(Nonce)"), len_line(16),
        dump_line(0, "** ** ** ** ** ** ** ** ** ** ", "          "), dump_line(10, "** ** ** ** ** ** " + std::string(12, ' '), "      "),
        tag(2, 1, "(Options)"), len_line(1), dump_line(0, "01 " + std::string(27, ' '), ".")}},
      {"authentication response: digest and nonce masked, user id shown",
       "02 00 13 4e 00 10 00 02 c1 c2 01 03 62 6f 62 02 02 a1 a2", 4,
       {"DispObxMsg with type 4(put_req)", "OBX SEND OBX_PUT Request (0x02)", f20("Packet length", "19 (0x0013)"),
        kHeaders, f20("AUTH RESPONSE", "length 16"), tag(1, 0, "(Digest)"), len_line(2),
        dump_line(0, "** ** " + std::string(24, ' '), "  "), tag(2, 1, "(UserId)"), len_line(3),
        dump_line(0, "62 6F 62 " + std::string(21, ' '), "bob"), tag(3, 2, "(Nonce)"), len_line(2),
        dump_line(0, "** ** " + std::string(24, ' '), "  ")}},
      {"session parameters: opcode, nonce masked, unknown tag", "87 00 10 52 00 0d 05 01 02 01 02 a1 a2 09 01 33", kRecv | 2,
       {"DispObxMsg with type 2(session_req)", "OBX RECV OBX_SESSION Request (0x87)", f20("Packet length", "16 (0x0010)"),
        kHeaders, f20("SESS_PARAM", "length 13"), tag(1, 5, "(SessionOpcode)"), len_line(1),
        f20("00", "02 (SuspendSession)"), tag(2, 1, "(Nonce)"), len_line(2), dump_line(0, "** ** " + std::string(24, ' '), "  "),
        tag(3, 9, "(Unknown)"), len_line(1), dump_line(0, "33 " + std::string(27, ' '), "3")}},
      {"application parameters of length 3 end the walk", "02 00 0b 4c 00 03 c3 00 00 00 01", 4,
       {"DispObxMsg with type 4(put_req)", "OBX SEND OBX_PUT Request (0x02)", f20("Packet length", "11 (0x000b)"),
        kHeaders, f20("APP PARAMS", "length 3")}},
      {"a triplet running past the buffer", "02 00 0a 4c 00 09 06 08 01 02", 4,
       {"DispObxMsg with type 4(put_req)", "OBX SEND OBX_PUT Request (0x02)", f20("Packet length", "10 (0x000a)"),
        kHeaders, f20("APP PARAMS", "length 9"), tag(1, 6, nullptr), len_line(8),
        dump_line(0, "01 02 " + std::string(24, ' '), "..")}},
  };
  // The comparison is of the whole list, so an extra, missing or reordered line fails too. EXPECT
  // lets the remaining cases run, and the text of c.what tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(decode(c.packet, c.type), c.lines) << c.what;
}

// Connection Id header with the id high byte first: 5 becomes "cb 00 00 00 05". These 5 bytes are
// part of the fixed length 0x1f in pbap_connect_rsp: 7 + 5 + 19 = 31.
std::string conn_id(unsigned id) {
  char b[40];
  std::snprintf(b, sizeof b, "cb %02x %02x %02x %02x", id >> 24, (id >> 16) & 0xFF, (id >> 8) & 0xFF, id & 0xFF);
  return b;
}
// A connect response naming the phonebook service with the given id.
std::string pbap_connect_rsp(unsigned id) { return "a0 00 1f 10 00 10 00 " + conn_id(id) + " 4a 00 13 " + kPbap; }
// A get with the connection id and application parameters: tag 6 (8
// bytes), tag 7 (1 byte), tag 4 (2 bytes).
std::string pbap_get(int id) {
  // An id of 0 stands for leaving the header out, so this helper cannot ask for a connection whose
  // id is 0.
  return "83 00 1f " + (id ? conn_id(unsigned(id)) + " " : std::string()) +
         "4c 00 14 06 08 00 00 00 00 00 00 00 85 07 01 01 04 02 ff ff";
}
// Keeps the lines holding "):", the mark that tag() puts after the triplet number. Length and dump
// lines drop out, which leaves just the tag names to compare.
Lines tag_lines(const Lines& all) {
  Lines out;
  for (const std::string& l : all)
    if (l.find("):") != std::string::npos) out.push_back(l);
  return out;
}

TEST(ObxDecoder, TheConnectionMapLearnsReplacesAndEvicts) {
  // Both lists follow the order of the triplets in pbap_get: 6, 7, 4. The numbers mean different
  // things to different services, so without a known service the decoder prints them bare.
  const Lines named = {tag(1, 6, "(Filter)"), tag(2, 7, "(Format)"), tag(3, 4, "(MaxListCount)")};
  const Lines plain = {tag(1, 6, nullptr), tag(2, 7, nullptr), tag(3, 4, nullptr)};
  // The lines are ignored; the call is made for what the decoder learns from the response. Without
  // it the next get would print the plain tags.
  decode(pbap_connect_rsp(5), kRecv | 9);
  EXPECT_EQ(tag_lines(decode(pbap_get(5), 5)), named);
  EXPECT_EQ(tag_lines(decode(pbap_get(0), 5)), plain);  // no Connection Id header
  // tag_lines drops the length lines, so the 8-byte length of the first triplet has to be looked
  // for in the full output.
  Lines full = decode(pbap_get(5), 5);
  EXPECT_NE(std::find(full.begin(), full.end(), len_line(8)), full.end());

  // Id 5 reused by an imaging connection: its tags are imaging's now.
  decode("a0 00 1f 10 00 10 00 " + conn_id(5) + " 4a 00 13 e3 3d 95 45 83 74 4a d7 9e c5 c1 6b e3 1e de 8e", kRecv | 9);
  // The get is the same as before and so are tags 6, 7 and 4; the changed names show that the
  // later connect response replaced the service stored for id 5.
  EXPECT_EQ(tag_lines(decode(pbap_get(5), 5)),
            Lines({tag(1, 6, "(TotalFileSize)"), tag(2, 7, "(EndFlag)"), tag(3, 4, "(PartialFileLength)")}));
  // Nine more connections: the tenth store evicts the oldest (id 5), and
  // the newest is still learnt.
  for (unsigned id = 100; id < 109; ++id) decode(pbap_connect_rsp(id), kRecv | 9);
  // Ten ids have been stored by now, 5 and 100 to 108, and 5 is gone while the other nine fit. Id
  // 5 was both first stored and stored again before the others, so the result does not depend on
  // whether storing it again renews its age.
  EXPECT_EQ(tag_lines(decode(pbap_get(5), 5)), plain);
  EXPECT_EQ(tag_lines(decode(pbap_get(108), 5)), named);
  EXPECT_EQ(tag_lines(decode(pbap_get(100), 5)), named);
  decode(pbap_connect_rsp(200), kRecv | 9);  // evicts 100, the oldest now
  EXPECT_EQ(tag_lines(decode(pbap_get(200), 5)), named);
  EXPECT_EQ(tag_lines(decode(pbap_get(100), 5)), plain);
  // Id 101 is next in age after 100, so finding it still named shows that the store of 200 removed
  // a single entry.
  EXPECT_EQ(tag_lines(decode(pbap_get(101), 5)), named);
}

// Every header id of every encoding, and connect responses, cut at every
// length: nothing is read past the buffer and no nonce byte shows.
TEST(ObxDecoder, Truncation) {
  kvl::test::QuietStderr quiet;
  // From here log lines go to the Tail sink, so the sweep does not collect the text of its many
  // decodes.
  kvl_log_set_sink(&kvl::test::Tail::sink);
  size_t decoded = 0;
  const std::vector<UINT8> pbap = hex(kPbap);
  // Follows the swept header id. Its first two bytes, 00 18, are a length of 24: 3 for id and
  // length, 18 for a triplet of tag 0 with 16 bytes, 3 for the triplet 01 01 05. An authentication
  // header thus has a nonce for the cuts to fall into.
  std::vector<UINT8> tail = hex("00 18 00 10 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af b0 01 01 05 02 01 02");
  // Each code with the event type it comes with: a request, a connect
  // request, a set path, a connect response, another response.
  const std::pair<unsigned, UINT8> kinds[] = {
      {0x02, 4}, {0x80, 1}, {0x85, 6}, {0xA0, UINT8(kRecv | 9)}, {0xA0, UINT8(kRecv | 12)}};
  for (unsigned id = 0; id < 256; ++id)
    for (const auto& kind : kinds) {
      // For the connect kinds the bytes 10 00 10 00 are version, flags and MTU, which makes the
      // swept id at index 7 the first header of the packet.
      std::vector<UINT8> p = {UINT8(kind.first), 0x00, 0x30, 0x10, 0x00, 0x10, 0x00, UINT8(id)};
      p.insert(p.end(), tail.begin(), tail.end());
      // Ends the packet with connection id 7 and the service header, so that cuts fall inside
      // those two fields as well.
      p.insert(p.end(), {0xCB, 0, 0, 0, 7, 0x4A, 0, 0x13});
      p.insert(p.end(), pbap.begin(), pbap.end());
      kvl::test::every_prefix(p, [&](BT_HDR* h) {
        // No output is compared here; a read past the cut buffer is for a memory checker such as
        // AddressSanitizer to report.
        RPC_DispObxMsg(h, kind.second);
        ++decoded;
      });
    }
  // Has to come before the LogCapture below, which needs the lines that would otherwise still go
  // to Tail.
  kvl_log_set_sink(nullptr);
  // The sweep builds 256 * 5 = 1280 packets of 58 bytes, so passing 50000 takes about 39 cuts of
  // each on average. The bound fails if the sweep shrinks to a few cuts.
  EXPECT_GT(decoded, 50000u);
  // A challenge cut inside its nonce shows none of it.
  LogCapture log;
  // The triplet announces 16 nonce bytes and the buffer ends after 5 of them.
  Packet p(hex("02 00 20 4d 00 18 00 10 a1 a2 a3 a4 a5"));
  RPC_DispObxMsg(p.hdr(), 4);
  // Dumps print hex in capitals, so a first nonce byte that got through would read "A1".
  for (const std::string& l : log.texts()) EXPECT_EQ(l.find("A1"), std::string::npos) << l;
}

}  // namespace
