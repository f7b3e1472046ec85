#include <gtest/gtest.h>

#include "trace/hci_printers.h"
#include "trace/trace_api.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::cont;
using kvl::test::decode_evt;
using kvl::test::field;
using kvl::test::Golden;
using kvl::test::hex;
using kvl::test::last_lines;
using kvl::test::Lines;
using kvl::test::repeat;

std::string header(const char* name, unsigned code, int len, int ctrl = 0) {
  return kvl::test::evt_header(name, code, len, ctrl);
}

const char kLenErr[] = "ERROR - parameter length wrong for the event code";

TEST(HciEventDecoder, GoldenBlocks) {
  const std::string key = " 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff 00";
  const Golden table[] = {
      {"unknown status code", "01 01 3a",
       {"--", header("HCI_Inquiry_Complete", 0x01, 1), "Parameters",
        field("Status", "?? Unknown ?? (3a)"), "--"}},
      {"last named status", "01 01 39",
       {"--", header("HCI_Inquiry_Complete", 0x01, 1), "Parameters",
        field("Status", "Connection Rejected - No Suitable Channel Found (0x39)"), "--"}},
      {"disconnection reason named on its own line", "05 04 00 01 00 13",
       {"--", header("HCI_Disconnection_Complete", 0x05, 4), "Parameters",
        field("Status", "Success (0x00)"), field("Connection Handle", "1 (0x0001)"),
        field("Reason", "19 (0x13)"),
        std::string(43, ' ') + "Remote User Terminated Connection", "--"}},
      {"disconnection reason past the table", "05 04 00 01 00 3a",
       {"--", header("HCI_Disconnection_Complete", 0x05, 4), "Parameters",
        field("Status", "Success (0x00)"), field("Connection Handle", "1 (0x0001)"),
        field("Reason", "58 (0x3a)"), std::string(43, ' ') + "?? Unknown ??", "--"}},
      {"inquiry result with two responses, group by group",
       "02 1d 02 01 02 03 04 05 06 01 02 00 0c 02 5a 34 12 "
       "11 12 13 14 15 16 00 00 00 04 01 20 00 00",
       {"--", header("HCI_Inquiry_Result", 0x02, 29), "Parameters",
        field("Num Responses", "2 (0x02)"), field("Responder [1] BD Addr", "06-05-04-03-02-01"),
        field("Responder [1] Page Scan Rep. Mode", "1 (0x01)"),
        field("Responder [1] Page Scan Period Mode", "2 (0x02)"),
        field("Page Scan Mode(BT1.1) / Reserved(BT1.2)", "0 (0x00)"),
        field("Responder [1] Class of Device", "5a-02-0c"),
        field("Responder [1] Clock Offset", "4660 (0x1234)"),
        field("Responder [2] BD Addr", "16-15-14-13-12-11"),
        field("Responder [2] Page Scan Rep. Mode", "0 (0x00)"),
        field("Responder [2] Page Scan Period Mode", "0 (0x00)"),
        field("Page Scan Mode(BT1.1) / Reserved(BT1.2)", "0 (0x00)"),
        field("Responder [2] Class of Device", "20-01-04"),
        field("Responder [2] Clock Offset", "0 (0x0000)"), "--"}},
      {"link key notification: key masked, illegal key type",
       "18 17 01 02 03 04 05 06" + key + " 09",
       {"--", header("HCI_Link_Key_Notification", 0x18, 23), "Parameters",
        field("BD_ADDR of remote", "06-05-04-03-02-01"), field("Link Key", repeat("** ", 16)),
        field("Key Type", "Illegal"), "--"}},
      {"link key notification key type name",
       "18 17 01 02 03 04 05 06" + key + " 05",
       {"--", header("HCI_Link_Key_Notification", 0x18, 23), "Parameters",
        field("BD_ADDR of remote", "06-05-04-03-02-01"), field("Link Key", repeat("** ", 16)),
        field("Key Type", "Authenticated Combination (0x05)"), "--"}},
      {"LE meta event has no layout", "3e 03 01 02 03",
       {"--", header("HCI_BLE_Event", 0x3e, 3), "Parameters", kLenErr, "--"}},
      {"event code past the table", "4e 00",
       {"--", "Error - Unknown HCI event: 78 [0x4e] Length: 0", "--"}},
      {"another unknown code", "50 01 00",
       {"--", "Error - Unknown HCI event: 80 [0x50] Length: 1", "--"}},
      {"controller text without a zero byte", "ef 05 00 41 42 43 44", {"--", "ABCD"}},
      {"controller text stops at a zero byte", "ef 06 00 41 42 00 44 45", {"--", "AB"}},
      {"command status names the command", "0f 04 00 01 05 04",
       {"--", header("HCI_Command_Status", 0x0f, 4), "Parameters",
        field("Status", "Success (0x00)"), field("Num HCI Cmd Packets", "1 (0x01)"),
        field("Cmd Code", "0x0405  (HCI_Create_Connection)"), "--"}},
      {"mode past the table", "14 06 00 01 00 04 20 00",
       {"--", header("HCI_Mode_Change", 0x14, 6), "Parameters", field("Status", "Success (0x00)"),
        field("Connection Handle", "1 (0x0001)"), field("Current Mode", "4 (?? Unknown ?" "?)"),
        field("Interval (625us units)", "32 (0x0020)"), "--"}},
      {"sniff mode named", "14 06 00 01 00 02 20 00",
       {"--", header("HCI_Mode_Change", 0x14, 6), "Parameters", field("Status", "Success (0x00)"),
        field("Connection Handle", "1 (0x0001)"), field("Current Mode", "2 (Sniff)"),
        field("Interval (625us units)", "32 (0x0020)"), "--"}},
      {"vendor event: all bytes, no length check", "ff 03 01 02 03",
       {"--", header("HCI_Vendor_Specific", 0xff, 3), "Parameters",
        field("Parameters", "01 02 03 "), "--"}},
      {"loopback: nothing shown, length not checked", "19 03 03 0c 00",
       {"--", header("HCI_Loopback_Command", 0x19, 3), "Parameters", "--"}},
      {"remote version with a company name", "0c 08 00 01 00 04 0f 00 34 12",
       {"--", header("HCI_Read_Remote_Version_Information_Complete", 0x0c, 8), "Parameters",
        field("Status", "Success (0x00)"), field("Connection Handle", "1 (0x0001)"),
        field("LMP Version", "4 (0x04)"), field("Manufacturer Name", "15 (0x000f) [BROADCOM]"),
        field("LMP Subversion", "4660 (0x1234)"), "--"}},
      {"company identifier 88 has no name", "0c 08 00 01 00 04 58 00 34 12",
       {"--", header("HCI_Read_Remote_Version_Information_Complete", 0x0c, 8), "Parameters",
        field("Status", "Success (0x00)"), field("Connection Handle", "1 (0x0001)"),
        field("LMP Version", "4 (0x04)"), field("Manufacturer Name", "88 (0x0058)"),
        field("LMP Subversion", "4660 (0x1234)"), "--"}},
      {"remote host features: page 1", "3d 0e 01 02 03 04 05 06 01 00 00 00 00 00 00 00",
       {"--", header("Remote_Host_Supported_Features_Notification", 0x3d, 14), "Parameters",
        field("BD_ADDR of remote", "06-05-04-03-02-01"),
        field("Extended LMP Features", "01 00 00 00 00 00 00 00 "),
        cont("Secure Simple Pairing (Host Support)"), "--"}},
      {"early loss warning and AMP status", "43 02 05 02",
       {"--", header("HCI_Phy_Link_Loss_Early_Warning", 0x43, 2), "Parameters",
        field("Physical Link Handle", "5 (0x05)"), field("Reason", "2 (0x02)(Bandwidth Related)"),
        "--"}},
      {"AMP status change", "4d 02 00 06",
       {"--", header("HCI_Amp_Status_Change", 0x4d, 2), "Parameters",
        field("Status", "Success (0x00)"),
        field("Controller Status", "6 (Usable with Full Capacity)"), "--"}},
      {"completed packets: a count beyond the stated length prints what it holds",
       "13 05 03 01 00 02 00 05 00 06 00 07 00 08 00",
       {"--", header("HCI_Number_Of_Completed_Packets", 0x13, 5), "Parameters",
        field("Num Handles", "3 (0x03)"), field("Handle [1]", "1 (0x0001)"),
        field("Num Completed Pkts [1]", "2 (0x0002)"), kLenErr, "--"}},
      {"inquiry result: two responses counted, one in the stated length",
       "02 0f 02 01 02 03 04 05 06 01 02 00 0c 02 5a 34 12 11 12 13 14 15 16 00 00 00 04 01 20 00 00",
       {"--", header("HCI_Inquiry_Result", 0x02, 15), "Parameters",
        field("Num Responses", "2 (0x02)"), field("Responder [1] BD Addr", "06-05-04-03-02-01"),
        field("Responder [1] Page Scan Rep. Mode", "1 (0x01)"),
        field("Responder [1] Page Scan Period Mode", "2 (0x02)"),
        field("Page Scan Mode(BT1.1) / Reserved(BT1.2)", "0 (0x00)"),
        field("Responder [1] Class of Device", "5a-02-0c"),
        field("Responder [1] Clock Offset", "4660 (0x1234)"), kLenErr, "--"}},
      {"return link keys: 255 counted, one in the packet", "15 ff ff 01 02 03 04 05 06" + key,
       {"--", header("HCI_Return_Link_Keys", 0x15, 255), "Parameters", field("Num Keys", "255 (0xff)"),
        field("BD Address [1]", "06-05-04-03-02-01"), field("Link Key [1]", repeat("** ", 16)), kLenErr,
        "--"}},
      {"number of completed packets", "13 05 01 01 00 02 00",
       {"--", header("HCI_Number_Of_Completed_Packets", 0x13, 5), "Parameters",
        field("Num Handles", "1 (0x01)"), field("Handle [1]", "1 (0x0001)"),
        field("Num Completed Pkts [1]", "2 (0x0002)"), "--"}},
      {"packet type changed with no types", "1d 05 00 01 00 00 00",
       {"--", header("HCI_Connection_Packet_Type_Changed", 0x1d, 5), "Parameters",
        field("Status", "Success (0x00)"), field("Connection Handle", "1 (0x0001)"),
        field("Packet Type", "0x0000 ( 2-DH1 3-DH1 2-DH3 3-DH3 2-DH5 3-DH5 "), "--"}},
      {"packet type with SCO bits lists those alone", "1d 05 00 01 00 e0 cc",
       {"--", header("HCI_Connection_Packet_Type_Changed", 0x1d, 5), "Parameters",
        field("Status", "Success (0x00)"), field("Connection Handle", "1 (0x0001)"),
        field("Packet Type", "0xcce0 ( HV1 HV2 HV3 )"), "--"}},
      {"enhanced rate types marked unusable", "1d 05 00 01 00 06 33",
       {"--", header("HCI_Connection_Packet_Type_Changed", 0x1d, 5), "Parameters",
        field("Status", "Success (0x00)"), field("Connection Handle", "1 (0x0001)"),
        field("Packet Type", "0x3306 ( No_2-DH1 No_3-DH1 No_2-DH3 No_3-DH3 No_2-DH5 No_3-DH5 )"),
        "--"}},
      {"inquiry result with RSSI: signed", "22 0f 01 01 02 03 04 05 06 01 00 0c 02 5a 00 00 c4",
       {"--", header("HCI_Inquiry_Result_with_RSSI", 0x22, 15), "Parameters",
        field("Num Responses", "1 (0x01)"), field("Responder [1] BD Addr", "06-05-04-03-02-01"),
        field("Responder [1] Page Scan Rep. Mode", "1 (0x01)"),
        field("Responder [1] Page Scan Period Mode", "0 (0x00)"),
        field("Responder [1] Class of Device", "5a-02-0c"),
        field("Responder [1] Clock Offset", "0 (0x0000)"),
        field("Responder [1] RSSI", "-60 (0xc4)"), "--"}},
  };
  for (const Golden& g : table) {
    SCOPED_TRACE(g.what);
    EXPECT_EQ(decode_evt(hex(g.packet)), g.lines);
  }
  EXPECT_EQ(decode_evt(hex("01 01 00"), 0x0003)[1], header("HCI_Inquiry_Complete", 1, 1, 3));
}

TEST(HciEventDecoder, RemoteNameOf248BytesWithoutZero) {
  std::vector<UINT8> p = hex("07 ff 00 01 02 03 04 05 06");
  for (int i = 0; i < 248; ++i) p.push_back('a' + i % 26);
  Lines lines = decode_evt(p);
  ASSERT_EQ(lines.size(), 7u);
  std::string name;
  for (int i = 0; i < 248; ++i) name += char('a' + i % 26);
  EXPECT_EQ(lines[5], field("Remote Name", name + "  (len: 249)"));
  EXPECT_EQ(lines[6], "--");
}

TEST(HciEventDecoder, ExtendedInquiryResultShowsOneResponseUnchecked) {
  std::vector<UINT8> p = hex("2f ff 01 01 02 03 04 05 06 01 00 0c 02 5a 00 00 c4");
  p.resize(2 + 255, 0);
  Lines lines = decode_evt(p);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[9], field("Responder RSSI", "-60 (0xc4)"));
  EXPECT_EQ(lines[10], "--");
}

TEST(HciEventDecoder, FeatureMasks) {
  // Read Remote Supported Features: bits of bytes 0, 2 and 6, lag 3 x 256.
  Lines lines = decode_evt(hex("0b 0b 00 01 00 01 00 31 00 00 00 08 80"));
  const Lines expected = {
      field("LMP Features", "01 00 31 00 00 00 08 80 "),
      cont("3 slot packets"),
      cont("CVSD synchronous data"),
      cont("Flow control lag = 768 bytes"),
      cont("Secure Simple Pairing"),
      cont("Extended features"),
      "--",
  };
  EXPECT_EQ(last_lines(lines, expected.size()), expected);

  // Extended features page 0 names bit 6.3 for the controller.
  Lines ext = decode_evt(hex("23 0d 00 01 00 00 01 00 00 00 00 00 00 08 00"));
  const Lines ext_expected = {
      field("Page Number", "0 (0x00)"),
      field("Maximum Page Number", "1 (0x01)"),
      field("Extended LMP Features", "00 00 00 00 00 00 08 00 "),
      cont("Flow control lag = 0 bytes"),
      cont("Secure Simple Pairing (Controller Support)"),
      "--",
  };
  EXPECT_EQ(last_lines(ext, ext_expected.size()), ext_expected);

  // Page 2 shows the bytes only.
  Lines page2 = decode_evt(hex("23 0d 00 01 00 02 02 ff ff ff ff ff ff ff ff"));
  EXPECT_EQ(last_lines(page2, 2)[0], field("Extended LMP Features", "ff ff ff ff ff ff ff ff "));
}

TEST(HciEventDecoder, NameTablesComplete) {
  EXPECT_STREQ(hcidisp_evt_name(0x00), "??? Unknown event ???");
  EXPECT_STREQ(hcidisp_evt_name(0x3A), "Reserved (0x3a)");
  EXPECT_STREQ(hcidisp_evt_name(0x4D), "HCI_Amp_Status_Change");
  EXPECT_STREQ(hcidisp_evt_name(0x4E), "Reserved (0x4E)");
  EXPECT_EQ(hcidisp_evt_name(0x4F), nullptr);
  for (unsigned c = 0; c <= 0x4E; ++c) EXPECT_NE(hcidisp_evt_name(c), nullptr) << c;
  for (unsigned s = 0; s < 0x3A; ++s) EXPECT_NE(hcidisp_status_name(s), nullptr) << s;
  EXPECT_EQ(hcidisp_status_name(0x3A), nullptr);
  for (unsigned m = 0; m < 88; ++m) EXPECT_NE(hcidisp_mfr_name(m), nullptr) << m;
  EXPECT_EQ(hcidisp_mfr_name(88), nullptr);
  int lmp = 0, cmds = 0;
  for (unsigned b = 0; b < 8; ++b)
    for (unsigned i = 0; i < 8; ++i) lmp += hci_lmp_feature_name(b, i, kLmpFeaturesPlain) != nullptr;
  for (unsigned b = 0; b < 64; ++b)
    for (unsigned i = 0; i < 8; ++i) cmds += hci_supported_command_name(b, i) != nullptr;
  EXPECT_EQ(lmp, 48);
  EXPECT_EQ(cmds, 140);
  EXPECT_STREQ(hci_supported_command_name(20, 3), "IO Capability Request Negative Reply");
  EXPECT_STREQ(uuid_service_name(0x1402), "HDP_SINK");
  EXPECT_STREQ(uuid_service_name(0x1134), "");
  EXPECT_STREQ(eir_type_name(0x0B), "Unknown Type");
}

}  // namespace
