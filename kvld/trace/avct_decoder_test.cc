/*
 * Feeds hand-written AVCTP packets to RPC_DispAvct and compares the text it logs, line by line and
 * in order. Packets are written as hex strings, wrapped by small builders that add the transport
 * header, while matching builders assemble the expected lines. Three table-driven tests cover AV/C
 * frames, metadata PDUs and browsing PDUs, each running its rows through decode(). A last test
 * compares no text: it drives the decoder directly with packets cut short, having swapped the log
 * sink, which it must put back before it ends.
 */
#include <gtest/gtest.h>

#include "trace/trace_api.h"
#include "trace/trace_sweep_util.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::Packet;
using Lines = std::vector<std::string>;

// Channel numbers handed over with the packet, not encoded in its bytes. They decide the parser:
// the body "00 48 7c" is a pass-through frame on kControl but yields a bad-length line on
// kBrowsing.
constexpr UINT16 kControl = 1, kBrowsing = 2;

// Returns what one RPC_DispAvct call logs for these bytes. The received flag selects the RECV or
// SEND wording, so the shared head constants below fit only the default.
Lines decode(const std::vector<UINT8>& bytes, UINT16 channel, bool received = true) {
  return kvl::test::lines_of_decode(bytes, [&](BT_HDR* h) { RPC_DispAvct(h, received); }, channel, true);
}

// A single AVCTP packet, label 3, profile 0x110e, around the body.
std::string single(bool response, const std::string& body) {
  // The first byte packs label in the high nibble, type in bits 3-2, c/r in bit 1 and ipid in bit
  // 0. So 0x30 is label 3, single, command, and 0x32 differs only by the response bit. Start and
  // continue packets, or a set ipid bit, have to be spelled out in the row instead.
  return std::string(response ? "32" : "30") + " 11 0e " + body;
}
// Expected text for head byte 0x30. It must change together with single(), since the label and
// flags printed here come from that byte.
const std::string kCmdHead = "AVCTP RECV - COMMAND SINGLE label:3 type:0 c/r:0 ipid:0";
const std::string kRspHead = "AVCTP RECV - RESPONSE SINGLE label:3 type:0 c/r:1 ipid:0";
const std::string kPid = "                            pid : 0x110e";
// The decoder prints the opcode before the code, although the packet holds code, subunit, opcode.
// The subunit lines are fixed for byte 0x48: 0x48 >> 3 is 9 (PANEL) and the low three bits are 0.
// Rows with subunit byte 0xff (type 0x1f, id 7) therefore write their lines out.
Lines avc(const char* opcode_line, const char* code_line) {
  return {opcode_line, code_line, "                   subunit_type : 0x09 (PANEL)",
          "                     subunit_id : 0x00"};
}
const char* const kVendorOp = "AVRCP RECV -             opcode : 0x00 (VENDOR DEPENDENT)";
const char* const kPassOp = "AVRCP RECV -             opcode : 0x7c (PASS THROUGH)";
// The same packet byte is labelled "response" in a response and "ctype" in a command, so these
// constants must agree with the flag given to single().
const char* const kStable = "                       response : 0x0c (IMPLEMENTED/STABLE)";
const char* const kControlCt = "                          ctype : 0x00 (CONTROL)";
const char* const kStatusCt = "                          ctype : 0x01 (STATUS)";
const char* const kNotifyCt = "                          ctype : 0x03 (NOTIFY)";
const char* const kInterim = "                       response : 0x0f (INTERIM)";
// Matches only company bytes 00 19 58. Another id is printed as a number, as the 0x001122 row
// shows.
const std::string kMeta = "                      CompanyID : METADATA COMPANY_ID";

// Joins the groups in the order given, so a row reads as head, AV/C header, then body. The copy is
// needed because elements of an initializer_list are const and cannot be moved from.
Lines cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The lines of a metadata PDU after the AV/C header: company, raw dump,
// the parsed header.
Lines meta_head(const std::string& raw, const char* pdu, const char* len_line) {
  // The raw dump starts at the PDU ID, after the three company bytes, so raw must leave those out.
  // len_line is passed whole because its ending varies: two trailing spaces when the length fits,
  // a mismatch note when it does not.
  return {kMeta, "title: Raw Vendor Data", "hex: " + raw, "Parsed Vendor Data:", pdu,
          "                     Pkt Type   : [0x00] Non-fragmented", len_line};
}

// One row: the packet in hex and the complete output expected for it. A missing, extra or
// reordered line fails the row, including the closing "--" where the decoder prints one.
struct Case {
  const char* what;
  UINT16 channel;
  std::string packet;
  Lines lines;
};

TEST(AvctDecoder, FramesUnitInfoAndPassThrough) {
  // Rows that differ by one detail show where the decoder branches. A start packet carries a
  // packet count before the pid. A body without an opcode ends after the pid, with no "--".
  // Operation byte 0xff splits into state 1 (top bit, RELEASE) and id 0x7f. Opcode 0x30 has its
  // operands dumped under ctype STATUS but decoded under a stable response, where 0x48 again gives
  // unit type 9 and unit 0.
  const std::vector<Case> cases = {
      {"header-only reply", kControl, "33 11 0e",
       {"AVCTP RECV - RESPONSE SINGLE label:3 type:0 c/r:1 ipid:1", kPid}},
      {"rest 2 stops after the pid", kControl, single(false, "00 48"), {kCmdHead, kPid}},
      {"a 2-byte packet", kControl, "30 11", {kCmdHead, "AVCTP RECV - Bad length!"}},
      {"pass-through without operands", kControl, single(false, "00 48 7c"),
       cat({{kCmdHead, kPid}, avc(kPassOp, kControlCt), {"           Bad length!", "--"}})},
      {"start packet", kControl, "34 02 11 0e 00 48 7c 44 00",
       cat({{"AVCTP RECV - COMMAND START label:3 type:1 c/r:0 ipid:0", "                            nop : 0x02", kPid},
            avc(kPassOp, kControlCt),
            {"                   operation_id : 0x44 (PLAY)", "                 keypress state : 0 (PRESS)",
             "                         length : 0", "--"}})},
      {"continue packet", kControl, "38 aa bb",
       {"AVCTP RECV - COMMAND CONT label:3 type:2 c/r:0 rfa:0", "title: Fragment data", "hex: aa bb"}},
      {"release of an unknown operation", kControl, single(true, "09 48 7c ff 00"),
       cat({{kRspHead, kPid}, avc(kPassOp, "                       response : 0x09 (ACCEPTED)"),
            {"                   operation_id : 0x7f (?UNKNOWN?)", "                 keypress state : 1 (RELEASE)",
             "                         length : 0", "--"}})},
      {"vendor-unique Previous Group", kControl, single(false, "00 48 7c 7e 05 00 19 58 00 01"),
       cat({{kCmdHead, kPid}, avc(kPassOp, kControlCt),
            {"                   operation_id : 0x7e (VENDOR UNIQUE)", "                 keypress state : 0 (PRESS)",
             "                         length : 5", "hex: 00 19 58 00 01",
             "                     Company ID : 0x001958", "            Navigation direction: [0x1] - Previous Group",
             "--"}})},
      {"unit info, status: dumped", kControl, single(false, "01 ff 30 ff ff ff ff ff"),
       {kCmdHead, kPid, "AVRCP RECV -             opcode : 0x30 (UNIT INFO)", kStatusCt,
        "                   subunit_type : 0x1f (UNIT)", "                     subunit_id : 0x07",
        "hex: ff ff ff ff ff", "--"}},
      {"unit info, stable: decoded", kControl, single(true, "0c ff 30 07 48 00 19 58"),
       {kRspHead, kPid, "AVRCP RECV -             opcode : 0x30 (UNIT INFO)", kStable,
        "                   subunit_type : 0x1f (UNIT)", "                     subunit_id : 0x07",
        "                     operand[0] : 0x07", "                      unit_type : 0x09 (PANEL)",
        "                           unit : 0", "                     company_id : 0x001958", "--"}},
      {"code 5 is reserved; opcode 0xb0 is only dumped", kControl, single(false, "05 48 b0 01"),
       {kCmdHead, kPid, "title: AVRCP Command/Response Message Info:", "hex: 05 48 b0 01", "--"}},
      {"a control frame on the browsing channel is not AV/C", kBrowsing, single(false, "00 48 7c"),
       {kCmdHead, kPid, "           !!! Bad length !!!"}},
  };
  // The label is printed on failure, as otherwise nothing would tell which row of the loop broke.
  for (const Case& c : cases) EXPECT_EQ(decode(hex(c.packet), c.channel), c.lines) << c.what;
  // The one check of the sending direction. Two bytes cannot hold the pid, so the head line is
  // followed by the length error alone.
  EXPECT_EQ(decode(hex("30 11"), kControl, false), Lines({"AVCTP SEND - COMMAND SINGLE label:3 type:0 c/r:0 ipid:0",
                                                         "AVCTP SEND - Bad length!"}));
}

TEST(AvctDecoder, MetadataPdus) {
  std::string text600;
  // Each piece starts with a space so that the text can be appended straight after the two length
  // digits in attr.
  for (int i = 0; i < 600; ++i) text600 += " 41";
  std::string rows500;  // the 500 bytes shown
  // After the company come PDU ID, packet type, a two-byte length and the parameters. The AV/C
  // code decides how PDU 0x31 is read: 01 after REJECTED is an error code, NOTIFY gives an event
  // and an interval, INTERIM with event 3 the event alone. In the settings row, length 7 is one
  // count byte plus three pairs; the last id, 0x05, is unsupported and gets no value line. With a
  // declared length of 5 and one byte present, the mismatch is noted and the volume still printed.
  const std::vector<Case> cases = {
      {"capabilities: three events", kControl, single(true, "0c 48 00 00 19 58 10 00 00 05 03 03 01 02 09"),
       cat({{kRspHead, kPid}, avc(kVendorOp, kStable),
            meta_head("10 00 00 05 03 03 01 02 09", "                     PDU ID     : [0x10] GET_CAPABILITIES",
                      "                     PDU Len    : 5  "),
            {"                  Capability ID : [0x03] EVENTS_SUPPORTED", "                     Num Values : 3",
             "                           [0] : 0x01 - PLAY_STATUS_CHANGE",
             "                           [1] : 0x02 - TRACK_CHANGE",
             "                           [2] : 0x09 - NOW_PLAYING_CHANGE", "--"}})},
      {"rejected", kControl, single(true, "0a 48 00 00 19 58 31 00 00 01 01"),
       cat({{kRspHead, kPid}, avc(kVendorOp, "                       response : 0x0a (REJECTED)"),
            meta_head("31 00 00 01 01", "                     PDU ID     : [0x31] REGISTER_NOTIFICATION",
                      "                     PDU Len    : 1  "),
            {"                     Error Code : [0x01] BAD_PARAM", "--"}})},
      {"notification command: the time interval in hex and decimal", kControl,
       single(false, "03 48 00 00 19 58 31 00 00 05 05 00 00 00 0a"),
       cat({{kCmdHead, kPid}, avc(kVendorOp, kNotifyCt),
            meta_head("31 00 00 05 05 00 00 00 0a", "                     PDU ID     : [0x31] REGISTER_NOTIFICATION",
                      "                     PDU Len    : 5  "),
            {"                       Event ID : 0x05 - PLAY_POS_CHANGED",
             "                  Time Interval : 0x0000000a hex - 10 dec", "--"}})},
      {"interim for event 3 shows the event alone", kControl, single(true, "0f 48 00 00 19 58 31 00 00 01 03"),
       cat({{kRspHead, kPid}, avc(kVendorOp, kInterim),
            meta_head("31 00 00 01 03", "                     PDU ID     : [0x31] REGISTER_NOTIFICATION",
                      "                     PDU Len    : 1  "),
            {"                       Event ID : 0x03 - TRACK_REACHED_END", "--"}})},
      {"current settings: every whole pair, the last included", kControl,
       single(true, "0c 48 00 00 19 58 13 00 00 07 03 02 03 80 04 05 01"),
       cat({{kRspHead, kPid}, avc(kVendorOp, kStable),
            meta_head("13 00 00 07 03 02 03 80 04 05 01",
                      "                     PDU ID     : [0x13] GET_CUR_PLAYER_APP_VALUE",
                      "                     PDU Len    : 7  "),
            {"                       Num Attr : 3", "                    Attr ID[ 0] : 0x02 - PLAYER_SETTING_REPEAT",
             "                 Attr Value[ 0] : 0x03 - Repeat Mode - All track repeat",
             "                    Attr ID[ 1] : 0x80 - PLAYER_SETTING_MENU_EXTENSIONS",
             "                 Attr Value[ 1] : 0x04",
             "                    Attr ID[ 2] : 0x05 - Unsupported Attribute ID!", "--"}})},
      {"absolute volume 255", kControl, single(true, "09 48 00 00 19 58 50 00 00 01 ff"),
       cat({{kRspHead, kPid}, avc(kVendorOp, "                       response : 0x09 (ACCEPTED)"),
            meta_head("50 00 00 01 ff", "                     PDU ID     : [0x50] SET_ABSOLUTE_VOLUME",
                      "                     PDU Len    : 1  "),
            {"                         Volume : 255", "--"}})},
      {"another company id, a length mismatch", kControl, single(false, "00 48 00 00 11 22 50 00 00 05 7f"),
       cat({{kCmdHead, kPid}, avc(kVendorOp, kControlCt),
            {"                      CompanyID : 0x001122", "title: Raw Vendor Data", "hex: 50 00 00 05 7f",
             "Parsed Vendor Data:", "                     PDU ID     : [0x50] SET_ABSOLUTE_VOLUME",
             "                     Pkt Type   : [0x00] Non-fragmented",
             "                     PDU Len    : 5   !! LEN MISMATCH !!", "                         Volume : 127",
             "--"}})},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(hex(c.packet), c.channel), c.lines) << c.what;

  // An element attribute of 600 bytes of text shows 500; UTF-16 is converted.
  const std::string attr =
      "00 00 00 01 00 6a 02 58" + text600 + " 00 00 00 02 03 f7 00 04 00 4b 00 e9";
  char len[8];
  // Parameter length, high byte first: 1 for the attribute count, 608 for the first attribute (8
  // header bytes plus 600 of text) and 12 for the second (8 plus 4). The sum is 621, or 0x026d,
  // printed as "02 6d". A change to attr must be carried into this sum.
  std::snprintf(len, sizeof len, "%02x %02x", unsigned((1 + 608 + 12) >> 8), unsigned((1 + 608 + 12) & 0xFF));
  Lines l = decode(hex(single(true, "0c 48 00 00 19 58 20 00 " + std::string(len) + " 02" + attr)), kControl);
  // Must stop the test here when output is short, since l.end() - 10 below would otherwise point
  // before the first line.
  ASSERT_GE(l.size(), 10u);
  // Ten lines are the value count, four for each of the two attributes, and the closing "--". The
  // header lines and the long raw dump are left out.
  const Lines tail(l.end() - 10, l.end());
  // The length line keeps the declared 600 although the text is cut to 500 characters. For UTF-16
  // the length counts bytes, not characters: 00 4b 00 e9 is 4 bytes and comes out as K and é, the
  // latter being C3 A9 in UTF-8.
  EXPECT_EQ(tail, Lines({"                     Num Values : 2",
                         "               Element Attr[ 0] : 0x00000001 - ATTR_ID_TITLE",
                         "              Character Set[ 0] : UTF-8", "              String Length[ 0] : 600",
                         "                 Text Value[ 0] : " + std::string(500, 'A'),
                         "               Element Attr[ 1] : 0x00000002 - ATTR_ID_ARTIST",
                         "              Character Set[ 1] : UTF-16", "              String Length[ 1] : 4",
                         "                 Text Value[ 1] : K\xC3\xA9", "--"}))
      << l.back();
}

TEST(AvctDecoder, BrowsingPdus) {
  const std::string raw_hdr = "title: Raw Browsing Data";
  // Browsing packets have no AV/C header or packet type: the body is PDU ID, two-byte length,
  // parameters, and the output has no closing "--". The folder item's length 0x13 is 19: UID 8,
  // type 1, playable 1, character set 2, name length 2, name 5. The whole PDU is 30: status 1, UID
  // counter 2, item count 2, two 3-byte item headers, and 19. In the last row 9 bytes are declared
  // and 6 present, which adds the "9  6" line, and the name stops after the two bytes that exist
  // instead of running to 64.
  const std::vector<Case> cases = {
      {"status alone", kBrowsing, single(true, "71 00 01 04"),
       {kRspHead, kPid, raw_hdr, "hex: 71 00 01 04", "                     PDU ID     : [0x71] GET_FOLDER_ITEMS",
        "                     PDU Len    : 1  ", "                     Status     : 4  NO_ERROR"}},
      {"a folder item of a 5-byte name, then a type 4 item", kBrowsing,
       single(true, "71 00 1e 04 00 07 00 02 02 00 13 00 00 00 00 00 00 00 05 01 01 00 6a 00 05 4d 75 73 69 63 04 00 00"),
       {kRspHead, kPid, raw_hdr,
        "hex: 71 00 1e 04 00 07 00 02 02 00 13 00 00 00 00 00 00 00 05 01 01 00 6a 00 05 4d 75 73 69 63 04 00 00",
        "                     PDU ID     : [0x71] GET_FOLDER_ITEMS", "                     PDU Len    : 30  ",
        "                     Status     : 4  NO_ERROR", "                    UID Counter : 7",
        "                Number of Items : 2", "             Item Type/Len [   0] : 2  FOLDER / 19",
        "                            UID : 00000000-00000005", "               Folder Type [   0] : 1  TITLES",
        "               Is Playable [   0] : 1  yes", "             Character Set [   0] : 106 UTF-8",
        "        Displayable Name Length : 5", "               Displayable Name : Music",
        "             Item Type/Len [   1] : 4  ????? / 0"}},
      {"a media player: AUDIO, PODCAST and five feature names", kBrowsing,
       single(true, "71 00 25 04 00 01 00 01 01 00 1d 00 05 01 00 00 00 02 01 00 00 00 00 00 1f 00 00 00 00 00 00 00 00 00 00 00 6a 00 01 50"),
       {kRspHead, kPid, raw_hdr,
        "hex: 71 00 25 04 00 01 00 01 01 00 1d 00 05 01 00 00 00 02 01 00 00 00 00 00 1f 00 00 00 00 00 00 00 00 00 00 00 6a 00 01 50",
        "                     PDU ID     : [0x71] GET_FOLDER_ITEMS", "                     PDU Len    : 37  ",
        "                     Status     : 4  NO_ERROR", "                    UID Counter : 1",
        "                Number of Items : 1", "             Item Type/Len [   0] : 1  PLAYER / 29",
        "                 Player ID [   0] : 5", "            Type Major/Sub [   0] : 1  AUDIO / 2  PODCAST ",
        "                Play State [   0] : 1  PLAYSTATE_PLAYING",
        " Player Features Mask : 00000000-001f0000-00000000-00000000",
        "                      : Play Stop Pause Record Rewind ", "             Character Set [   0] : 106 UTF-8",
        "        Displayable Name Length : 1", "               Displayable Name : P"}},
      {"change path down", kBrowsing, single(false, "72 00 0b 00 07 01 00 00 00 00 00 00 00 09"),
       {kCmdHead, kPid, raw_hdr, "hex: 72 00 0b 00 07 01 00 00 00 00 00 00 00 09",
        "                     PDU ID     : [0x72] CHANGE_PATH", "                     PDU Len    : 11  ",
        "                    UID Counter : 7", "                      Direction : 1  Down",
        "                            UID : 00000000-00000009"}},
      {"search in UTF-16", kBrowsing, single(false, "80 00 08 03 f7 00 04 00 41 00 42"),
       {kCmdHead, kPid, raw_hdr, "hex: 80 00 08 03 f7 00 04 00 41 00 42", "                     PDU ID     : [0x80] SEARCH",
        "                     PDU Len    : 8  ", "                  Character Set : 1015 UTF-16",
        "           Search String Length : 4", "                  Search String : AB"}},
      {"general reject, and as a command", kBrowsing, single(true, "a0 00 01 00"),
       {kRspHead, kPid, raw_hdr, "hex: a0 00 01 00", "                     PDU ID     : [0xa0] GENERAL_REJECT",
        "                     PDU Len    : 1  ", "                     Error Code : 0  BAD_CMD"}},
      {"a name running past the bytes", kBrowsing, single(false, "80 00 09 00 6a 00 40 41 42"),
       {kCmdHead, kPid, raw_hdr, "hex: 80 00 09 00 6a 00 40 41 42", "                     PDU ID     : [0x80] SEARCH",
        "                     PDU Len    : 9   !! LEN MISMATCH !!", "                                : 9  6",
        "                  Character Set : 106 UTF-8", "           Search String Length : 64",
        "                  Search String : AB"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(hex(c.packet), c.channel), c.lines) << c.what;
  // Six lines are the head, pid, dump title, dump, PDU ID and PDU Len. The error code byte is
  // present but is decoded only in a response, as the row above shows.
  EXPECT_EQ(decode(hex(single(false, "a0 00 01 00")), kBrowsing).size(), 6u);  // nothing after PDU Len
}

// Every opcode, metadata PDU, browsing PDU and item type, on both
// channels, cut at every length: nothing is read past the buffer.
TEST(AvctDecoder, Truncation) {
  kvl::test::QuietStderr quiet;
  // The sink is global state, so the null set after the sweep is what keeps it from carrying over
  // into later tests.
  kvl_log_set_sink(&kvl::test::Tail::sink);
  std::vector<std::vector<UINT8>> packets;
  // These 47 bytes mix small values with character set, length and text runs such as 00 6a 00 03
  // 41 42 43. With the byte placed before them they make 48 parameter bytes, the 0x30 declared in
  // the metadata header below, so resizing the fill means changing that length too.
  const std::vector<UINT8> fill = hex("03 02 01 80 04 05 01 00 00 00 6a 00 03 41 42 43 00 00 01 00 6a 00 02 41 42 "
                                      "02 00 10 00 00 00 00 00 00 00 01 00 01 00 6a 00 02 41 42 03 00 16");
  for (unsigned code : {0x03u, 0x08u, 0x0Au, 0x0Fu})
    for (unsigned pdu : {0x10u, 0x11u, 0x12u, 0x13u, 0x14u, 0x15u, 0x16u, 0x17u, 0x18u, 0x20u, 0x30u, 0x31u, 0x40u,
                         0x50u, 0x60u, 0x74u, 0x90u})
      for (unsigned first : {0x02u, 0x03u, 0x05u, 0x06u, 0x07u, 0x08u, 0x0Bu, 0x0Cu, 0x0Du}) {
        // The head byte stays 0x32 for every code here, including 0x03. The first parameter varies
        // because it selects the layout in some PDUs, such as the capability or the event id. The
        // UINT8 casts are required, as braces reject narrowing from a variable.
        std::vector<UINT8> p = {0x32, 0x11, 0x0e, UINT8(code), 0x48, 0x00, 0x00, 0x19, 0x58, UINT8(pdu), 0x00, 0x00, 0x30,
                                UINT8(first)};
        p.insert(p.end(), fill.begin(), fill.end());
        packets.push_back(p);
      }
  // The bytes after the opcode form a vendor-unique pass-through operation: 0x7e, length 5,
  // company id and two data bytes. The other opcodes get the same bytes as operands.
  for (unsigned op : {0x30u, 0x31u, 0x7Cu, 0xB0u})
    packets.push_back({0x30, 0x11, 0x0e, 0x0C, 0x48, UINT8(op), 0x7E, 0x05, 0x00, 0x19, 0x58, 0x00, 0x01});
  for (unsigned cr : {0u, 2u})
    for (unsigned pdu : {0x70u, 0x71u, 0x72u, 0x73u, 0x80u, 0xA0u}) {
      // Bit 1 of the head byte makes the command and response variants. The length field declares
      // 0x60, or 96 bytes, while 205 end up following it, so the cuts fall on both sides of the
      // declared length.
      std::vector<UINT8> p = {UINT8(0x30 | cr), 0x11, 0x0e, UINT8(pdu), 0x00, 0x60, 0x04, 0x00, 0x07, 0x00, 0x03};
      for (unsigned type : {1u, 2u, 3u, 4u}) {
        p.insert(p.end(), {UINT8(type), 0x00, 0x20});
        p.insert(p.end(), fill.begin(), fill.end());
      }
      packets.push_back(p);
    }
  size_t decoded = 0;
  for (const auto& p : packets)
    for (UINT16 ch : {kControl, kBrowsing})
      kvl::test::every_prefix(p, [&](BT_HDR* h) {
        // This loop bypasses decode(), so the channel has to be stored in the buffer before the
        // call.
        h->layer_specific = ch;
        RPC_DispAvct(h, TRUE);
        ++decoded;
      });
  kvl_log_set_sink(nullptr);
  // Guards against a sweep that silently runs too little. The metadata loops alone build 4 * 17 *
  // 9 = 612 packets of 61 bytes; one call per length on two channels makes 74,664, well above the
  // limit. Dropping many packets from the lists may require lowering it.
  EXPECT_GT(decoded, 30000u);
}

}  // namespace
