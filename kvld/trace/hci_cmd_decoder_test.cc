/*
 * Feeds HCI command packets, written as hex text, to the command decoder and compares the lines it
 * prints with expected ones. A printed block is a "--" line, a header, a "Parameters" line when
 * there are parameters, the fields and a closing "--", so the first field sits at index 3, which
 * the index checks rely on. Tables cover whole blocks and the event filter forms, while separate
 * tests cover masked secrets, long data, name lookups and the enable word. The decoder reads the
 * global ScrProtocolTraceFlag, which the last test changes and restores.
 */
#include <gtest/gtest.h>

#include "trace/trace_api.h"
#include "trace/hci_printers.h"
#include "trace/trace_frame.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::cont;
using kvl::test::decode_cmd;
using kvl::test::field;
using kvl::test::Golden;
using kvl::test::hex;
using kvl::test::Lines;
using kvl::test::repeat;

// Builds the expected header line. ctrl is 0 for packets decoded without an explicit trace type.
std::string header(const char* name, unsigned opcode, int len, int ctrl = 0) {
  return kvl::test::cmd_header(name, opcode, len, ctrl);
}

// Expected in the block of the reset with a stray parameter, and required to be absent where a
// packet's length is right.
const char kLenErr[] = "ERROR - parameter length wrong for the command opcode";

// Compares complete blocks, so a missing, extra or reordered line fails as well as a wrong value.
TEST(HciCommandDecoder, GoldenBlocks) {
  // Fills the four PIN digits up to the fixed 16-byte field. With 6 address bytes and the PIN
  // length byte that makes 23, the 0x17 of the packet.
  const std::string zeros12 = " 00 00 00 00 00 00 00 00 00 00 00 00";
  // Each row holds a description, the packet and its block. Some values need working out: in the
  // ACL packet types 0xcc18 the EDR bits mean "not allowed", so 2-DH1 and the like are listed
  // because their bits are clear, and the synchronous types 0x003f list 2-EV3 for the same reason.
  // Transmit power f4 is a signed byte, 244 - 256 = -12. Link policy 0x0005 has bits 0 and 2 set,
  // which gives two continuation lines.
  const Golden table[] = {
      {"reset without parameters", "03 0c 00", {"--", header("HCI_Reset", 0x0c03, 0), "--"}},
      {"reset with a stray parameter",
       "03 0c 01 00",
       {"--", header("HCI_Reset", 0x0c03, 1), "Parameters", kLenErr, "--"}},
      {"create connection: address most significant first, packet types",
       "05 04 0d 01 02 03 04 05 06 18 cc 01 00 00 00 01",
       {"--", header("HCI_Create_Connection", 0x0405, 13), "Parameters",
        field("BD_ADDR of remote device", "06-05-04-03-02-01"),
        field("Packet Types Supported",
              "0xcc18 ( 2-DH1 3-DH1 DM1 DH1 2-DH3 3-DH3 DM3 DH3 2-DH5 3-DH5 DM5 DH5 )"),
        field("Page Scan Repetition Mode", "1 (0x01)"),
        field("Page Scan Mode(BT1.1) / Reserved(BT1.2)", "0 (0x00)"),
        field("Clock Offset", "0 (0x0000)"), field("Allow Role Switch", "1 (0x01)"), "--"}},
      {"inquiry with the general access code",
       "01 04 05 33 8b 9e 08 00",
       {"--", header("HCI_Inquiry", 0x0401, 5), "Parameters", field("LAP", "9e-8b-33"),
        field("Inquiry Length (units 1.28 secs)", "8 (0x08)"),
        field("Number of Responses", "0 (0x00)"), "--"}},
      {"vendor command: bytes 16 a line, further lines labelled by offset",
       "01 fc 14 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13",
       {"--", header("Vendor Specific Command", 0xfc01, 20), "Parameters",
        field("Vendor Specific Params", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "),
        field("10", "10 11 12 13 "), "--"}},
      {"PIN code reply never shows the PIN",
       "0d 04 17 01 02 03 04 05 06 04 31 32 33 34" + zeros12,
       {"--", header("HCI_Pin_Code_Request_Reply", 0x040d, 23), "Parameters",
        field("BD_ADDR of pin code device", "06-05-04-03-02-01"), field("PIN Length", "4 (0x04)"),
        field("PIN Code", "********"), "--"}},
      {"link key reply masks the key",
       "0b 04 16 01 02 03 04 05 06 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff 00",
       {"--", header("HCI_Link_Key_Request_Reply", 0x040b, 22), "Parameters",
        field("BD_ADDR of link key device", "06-05-04-03-02-01"),
        field("Link Key", "** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** "), "--"}},
      {"LE commands are unknown",
       "01 20 08 00 00 00 00 00 00 00 00",
       {"--", header("?? Unknown ??", 0x2001, 8), "Parameters",
        "Error - Unknown HCI command: 8193 [0x2001] Length: 8", "--"}},
      {"named command without a layout",
       "69 0c 02 01 00",
       {"--", header("HCI_Read_BE_Flush_Tout", 0x0c69, 2), "Parameters",
        "Error - Unknown HCI command: 3177 [0xc69] Length: 2", "--"}},
      {"current IAC LAP with no codes", "3a 0c 01 00",
       {"--", header("HCI_Write_Current_IAC_LAP", 0x0c3a, 1), "Parameters",
        field("Num IAC", "0 (0x00)"), "--"}},
      {"current IAC LAP with two codes numbered from 1",
       "3a 0c 07 02 33 8b 9e 00 8b 9e",
       {"--", header("HCI_Write_Current_IAC_LAP", 0x0c3a, 7), "Parameters",
        field("Num IAC", "2 (0x02)"), field("LAP [1]", "9e-8b-33"), field("LAP [2]", "9e-8b-00"),
        "--"}},
      {"host completed packets groups",
       "35 0c 09 02 01 00 05 00 02 00 06 00",
       {"--", header("HCI_Host_Num_Of_Completed_Packets", 0x0c35, 9), "Parameters",
        field("Num Handles", "2 (0x02)"), field("Connection Handle [1]", "1 (0x0001)"),
        field("Num Completed Pkts [1]", "5 (0x0005)"), field("Connection Handle [2]", "2 (0x0002)"),
        field("Num Completed Pkts [2]", "6 (0x0006)"), "--"}},
      {"link policy: one line per mode",
       "0d 08 04 01 00 05 00",
       {"--", header("HCI_Write_Link_Policy_Settings", 0x080d, 4), "Parameters",
        field("Connection Handle", "1 (0x0001)"), field("Link Policy Settings", "0x0005"),
        cont("Enable Master Slave Switch"), cont("Enable Sniff Mode"), "--"}},
      {"set event mask: last byte first",
       "01 0c 08 ff ff fb ff 07 f8 bf 3d",
       {"--", header("HCI_Set_Event_Mask", 0x0c01, 8), "Parameters",
        field("Event Mask", "3d bf f8 07 ff fb ff ff "), "--"}},
      {"signed transmit power", "59 0c 01 f4",
       {"--", header("HCI_Write_Inquiry_Tx_Power_Level", 0x0c59, 1), "Parameters",
        field("Tx Power", "-12 (0xf4)"), "--"}},
      {"synchronous connection with synchronous packet types",
       "28 04 11 06 00 40 1f 00 00 40 1f 00 00 ff ff 60 00 02 3f 00",
       {"--", header("HCI_Setup_Synchronous_Connection", 0x0428, 17), "Parameters",
        field("Connection Handle", "6 (0x0006)"), field("Transmit Bandwidth", "8000 (0x00001f40)"),
        field("Receive Bandwidth", "8000 (0x00001f40)"), field("Maximum Latency", "65535 (0xffff)"),
        field("Voice Settings", "96 (0x0060)"), field("Retransmission Effort", "2 (0x02)"),
        field("Packet Types", "0x003f ( HV1 HV2 HV3 EV3 EV4 EV5 2-EV3 3-EV3 2-EV5 3-EV5 )"), "--"}},
      {"IO capability response with names",
       "2b 04 09 01 02 03 04 05 06 01 00 03",
       {"--", header("HCI_IO_Capability_Response", 0x042b, 9), "Parameters",
        field("BD_ADDR of remote", "06-05-04-03-02-01"),
        field("IO Capability", "0x01 [Display Yes/No]"), field("OOB Data Present Flag", "0 (0x00)"),
        field("MITM Protection Flag", "3 (0x03)(DB req)"), "--"}},
      {"keypress notification type", "60 0c 07 01 02 03 04 05 06 04",
       {"--", header("HCI_Send_Keypress_Notification", 0x0c60, 7), "Parameters",
        field("BD_ADDR of remote", "06-05-04-03-02-01"),
        field("Notification Type", "4 (0x04)(entry completed)"), "--"}},
      {"extended inquiry response data is not shown nor checked", "52 0c 03 01 02 09",
       {"--", header("HCI_Write_Extended_Inquiry_Result", 0x0c52, 3), "Parameters",
        field("FEC Required", "1 (0x01)"), "--"}},
  };
  for (const Golden& g : table) {
    // Adds the row's description to a failure, since the rows share one assertion.
    SCOPED_TRACE(g.what);
    EXPECT_EQ(decode_cmd(hex(g.packet)), g.lines);
  }
  EXPECT_EQ(decode_cmd(hex("03 0c 00"), 0x1102)[1], header("HCI_Reset", 0x0c03, 0, 2));
}

TEST(HciCommandDecoder, AmpAssocFragmentStopsAt248Bytes) {
  // The length fd is 253: 1 byte of handle, 2 of offset, 2 of remaining length and 248 of data.
  // The remaining length is 00 01, or 256, so it exceeds what this packet carries and the output
  // has to end with the fragment.
  std::vector<UINT8> p = hex("0b 14 fd 01 00 00 00 01");
  // Each byte equals its offset, so the line labelled F0 must begin with f0.
  for (int i = 0; i < 248; ++i) p.push_back(UINT8(i));
  Lines lines = decode_cmd(p);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[5], field("AMP Assoc Remaining Length", "256 (0x0100)"));
  // 248 bytes: 15 full lines and one of 8, labelled "10" to "F0".
  EXPECT_EQ(lines[6].substr(0, 43), field("Association Data Fragment", ""));
  EXPECT_EQ(lines[21], field("F0", "f0 f1 f2 f3 f4 f5 f6 f7 "));
  EXPECT_EQ(lines[22], "--");
  // Six lines up to the remaining length, 16 of data and the closing one.
  EXPECT_EQ(lines.size(), 23u);
}

// The secrets are filled with 0xA5, a value found nowhere else in these packets, so one text
// search finds a leak from any of them.
TEST(HciCommandDecoder, SecretsNeverPrinted) {
  // AMP link key (32 bytes), stored link keys, OOB hash and randomizer.
  std::vector<std::vector<UINT8>> packets;
  // Length 0x23 is 35: handle, key length 0x20 and key type 3, then the 32 key bytes.
  std::vector<UINT8> amp = hex("35 04 23 01 20 03");
  for (int i = 0; i < 32; ++i) amp.push_back(0xA5);
  packets.push_back(amp);
  // Length 0x17 is 23: one key in the count, 6 address bytes and a 16-byte key.
  std::vector<UINT8> stored = hex("11 0c 17 01 01 02 03 04 05 06");
  for (int i = 0; i < 16; ++i) stored.push_back(0xA5);
  packets.push_back(stored);
  // Length 0x26 is 38: 6 address bytes, a 16-byte hash and a 16-byte randomizer.
  std::vector<UINT8> oob = hex("30 04 26 01 02 03 04 05 06");
  for (int i = 0; i < 32; ++i) oob.push_back(0xA5);
  packets.push_back(oob);
  for (const auto& p : packets) {
    Lines lines = decode_cmd(p);
    bool masked = false;
    for (const std::string& l : lines) {
      EXPECT_EQ(l.find("a5"), std::string::npos) << l;
      // Gathered over the whole block, because only the secret's own lines carry stars.
      masked |= l.find("** ** ") != std::string::npos;
      EXPECT_NE(l, kLenErr);
    }
    // Absence of a5 alone would also hold if the decoder dropped the field, so the stars must be
    // there too.
    EXPECT_TRUE(masked);
  }
  Lines amp_lines = decode_cmd(amp);
  // A full line masks 16 bytes. The 32-byte key therefore takes two lines, the second labelled
  // with its hex offset 10.
  const std::string stars = repeat("** ", 16);
  ASSERT_EQ(amp_lines.size(), 9u);
  EXPECT_EQ(amp_lines[5], field("Link Key Type", "3 (0x03)"));
  EXPECT_EQ(amp_lines[6], field("Link Key", stars));
  EXPECT_EQ(amp_lines[7], field("10", stars));
}

TEST(HciCommandDecoder, APasskeyOrComparedNumberIsMaskedInCommandAndEvents) {
  // 123455 is 0x0001E23F; it must appear in no form: the passkey entered,
  // the one displayed, the number both users compare.
  Lines cmd = decode_cmd(hex("2e 04 0a 01 02 03 04 05 06 3f e2 01 00"));
  // Event packets start with an event code and a length, without an opcode: 0x3b shows the passkey
  // and 0x33 asks for the comparison. In both, 0a covers 6 address bytes and the 4 bytes of the
  // number, low byte first.
  Lines evt = kvl::test::decode_evt(hex("3b 0a 01 02 03 04 05 06 3f e2 01 00"));
  Lines cfm = kvl::test::decode_evt(hex("33 0a 01 02 03 04 05 06 3f e2 01 00"));
  for (const Lines* lines : {&cmd, &evt, &cfm}) {
    bool masked = false;
    for (const std::string& l : *lines) {
      // The three searches cover the decimal number, the hex number without its leading zeros and
      // the first raw byte. No address byte is 3f, so a match can come only from the number.
      EXPECT_EQ(l.find("123455"), std::string::npos) << l;
      EXPECT_EQ(l.find("1e23f"), std::string::npos) << l;
      EXPECT_EQ(l.find("3f"), std::string::npos) << l;
      EXPECT_NE(l, kLenErr);
      masked |= l.find("** ** ** **") != std::string::npos;
    }
    EXPECT_TRUE(masked);
  }
}

// The first parameter selects the filter type and the second, where there is one, the condition;
// together they decide which fields follow.
TEST(HciCommandDecoder, EventFilterForms) {
  struct Case {
    const char* packet;
    // The field lines alone, without the three lines before them and the closing one.
    Lines fields;
  };
  // The auto accept label depends on the condition: accepting all connections offers three values,
  // a specific address two. An unknown filter type or condition is printed with its number and
  // ends the fields there.
  const Case cases[] = {
      {"05 0c 01 00", {field("Filter Type", "Clear All (0)")}},
      {"05 0c 02 01 00", {field("Filter Type", "Inquiry Result (1)"),
                          field("Condition Type", "New Device (0)")}},
      {"05 0c 08 01 01 0c 02 5a ff ff ff",
       {field("Filter Type", "Inquiry Result (1)"),
        field("Condition Type", "Device of Specific Class Responded"),
        field("Device Class", "5a-02-0c"), field("Device Class Mask", "ff-ff-ff")}},
      {"05 0c 08 01 02 01 02 03 04 05 06",
       {field("Filter Type", "Inquiry Result (1)"),
        field("Condition Type", "Device of Specific BD_ADDR Responded"),
        field("BD Addr", "06-05-04-03-02-01")}},
      {"05 0c 03 02 00 02",
       {field("Filter Type", "Conn. setup (2)"),
        field("Condition Type", "Accept all connections (0)"),
        field("Auto accept (1 = no, 2 = yes [role sw disabled], 3 = yes [role sw enabled])",
              "2 (0x02)")}},
      {"05 0c 09 02 02 01 02 03 04 05 06 01",
       {field("Filter Type", "Conn. setup (2)"),
        field("Condition Type", "Accept conn. from specific BD_ADDR (2)"),
        field("BD Addr", "06-05-04-03-02-01"), field("Auto accept (1 = no, 2 = yes)", "1 (0x01)")}},
      {"05 0c 01 07", {field("Filter Type", "?? Unknown ?? (7)")}},
      {"05 0c 02 02 05", {field("Filter Type", "Conn. setup (2)"),
                          field("Condition Type", "?? Unknown ?? (5)")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    Lines lines = decode_cmd(hex(c.packet));
    // The 4 are the opening "--", the header, "Parameters" and the closing "--". Checking the size
    // first also keeps the slice below within the vector.
    ASSERT_EQ(lines.size(), c.fields.size() + 4);
    EXPECT_EQ(Lines(lines.begin() + 3, lines.end() - 1), c.fields);
  }
}

TEST(HciCommandDecoder, FlowSpecsAndLongLabels) {
  // Length 0x21 is 33: the link handle and two flow specs of 16 bytes each. A spec is identifier,
  // service type, 2 bytes of SDU size and three 4-byte times, so f0 00 reads as 240 and 40 1f 00
  // 00 as 8000.
  Lines lines = decode_cmd(hex("38 04 21 07 01 02 f0 00 40 1f 00 00 20 4e 00 00 ff ff ff ff"
                               " 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
  // Stops after the second spec's service type, which is enough to show that the Rx spec starts at
  // its own offset. An empty line and a heading come before each spec.
  const Lines expected = {
      field("Physical Link Handle", "7 (0x07)"),
      "",
      "                 Extended Flow Spec (Tx) :",
      field("Identifier", "1 (0x01)"),
      field("Service Type", "2 (0x02)(Guaranteed)"),
      field("Max SDU Size", "240 (0x00f0)"),
      field("SDU Inter-Arrival Time (usecs)", "8000 (0x00001f40)"),
      field("Access Latency (usecs)", "20000 (0x00004e20)"),
      field("Flush Timeout (usecs)", "4294967295 (0xffffffff)"),
      "",
      "                 Extended Flow Spec (Rx) :",
      field("Identifier", "2 (0x02)"),
      field("Service Type", "0 (0x00)(No traffic)"),
  };
  ASSERT_GE(lines.size(), 3 + expected.size());
  // Iterator arithmetic is signed, hence the cast of the size.
  EXPECT_EQ(Lines(lines.begin() + 3, lines.begin() + 3 + long(expected.size())), expected);
  EXPECT_EQ(lines.back(), "--");
  // A length error would stand just before the closing line, so this shows that the layout
  // accounts for all 33 bytes.
  EXPECT_NE(lines[lines.size() - 2], kLenErr);

  // A label longer than 40 columns is printed whole.
  Lines filter = decode_cmd(hex("05 0c 03 02 00 02"));
  // rfind with position 0 tests only the start of the line, so a result of 0 means that the line
  // begins with this text.
  EXPECT_EQ(filter[5].rfind("Auto accept (1 = no, 2 = yes [role sw disabled], 3 = yes [role sw "
                            "enabled]) : 2 (0x02)",
                            0),
            0u);
}

TEST(HciCommandDecoder, NameAndVendorLookups) {
  EXPECT_STREQ(HCIGetCmdDescr(0x0C03), "HCI_Reset");
  EXPECT_STREQ(HCIGetCmdDescr(0x0000), "HCI No Operation");
  EXPECT_STREQ(HCIGetCmdDescr(0x0C6B), "HCI_Short_Range_Mode");
  // The opcode has two names, joined in the table by a single backslash.
  EXPECT_STREQ(HCIGetCmdDescr(0x0805), "HCI_Park_Mode\\HCI_Park_State");
  // An opcode outside the vendor group that has no name still gives a printable string.
  EXPECT_STREQ(HCIGetCmdDescr(0x2001), "?? Unknown ??");
  // Vendor opcodes have the top six bits set, 0xFC00 to 0xFFFF. The lookup returns null for both
  // ends of that range, so a caller must check before printing; the decoder's header uses its own
  // text for them.
  EXPECT_EQ(HCIGetCmdDescr(0xFC00), nullptr);
  EXPECT_EQ(HCIGetCmdDescr(0xFFFF), nullptr);
  // Vendor command without parameters: the header alone.
  EXPECT_EQ(decode_cmd(hex("00 fc 00")),
            (Lines{"--", header("Vendor Specific Command", 0xfc00, 0), "--"}));
}

TEST(HciCommandDecoder, DisabledByTheDecoderEnableWord) {
  // The word is shared by the whole process, so it is saved here and put back below. The check in
  // between is an EXPECT, which does not return on failure, so the restore still runs.
  UINT32 saved = ScrProtocolTraceFlag;
  // Clears the HCI bit alone and leaves the other protocols' bits as they were.
  ScrProtocolTraceFlag = saved & ~SCR_PROTO_TRACE_HCI;
  EXPECT_TRUE(decode_cmd(hex("03 0c 00")).empty());
  ScrProtocolTraceFlag = saved;
  // Decoding works again once the word is restored: a reset without parameters gives the two "--"
  // lines and the header.
  EXPECT_EQ(decode_cmd(hex("03 0c 00")).size(), 3u);
}

}  // namespace
