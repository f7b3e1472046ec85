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
using kvl::test::Lines;
using kvl::test::LogCapture;
using kvl::test::Packet;
using kvl::test::repeat;

// The lines after the header and "Parameters", without the closing "--".
Lines params(const std::vector<UINT8>& bytes) {
  Lines l = decode_evt(bytes);
  EXPECT_GE(l.size(), 4u);
  if (l.size() < 4) return {};
  EXPECT_EQ(l.back(), "--");
  return Lines(l.begin() + 3, l.end() - 1);
}

const char kLenErr[] = "ERROR - parameter length wrong for the event code";
const std::string kPackets = field("Num HCI Cmd Packets", "1 (0x01)");
const std::string kSuccess = field("Status", "Success (0x00)");


TEST(HciCommandComplete, GoldenReturnParameters) {
  const Golden table[] = {
      {"status alone", "0e 04 01 03 0c 00",
       {kPackets, field("Cmd Code", "0x0c03  (HCI_Reset)"), kSuccess}},
      {"failed command still shows its layout", "0e 0a 01 09 10 0c 00 00 00 00 00 00",
       {kPackets, field("Cmd Code", "0x1009  (HCI_Read_BD_Addr)"),
        field("Status", "Command Disallowed (0x0c)"), field("BD Addr", "00-00-00-00-00-00")}},
      {"local version", "0e 0c 01 01 10 00 04 00 10 04 0f 00 0d 61",
       {kPackets, field("Cmd Code", "0x1001  (HCI_Read_Local_Version_Info)"), kSuccess,
        field("HCI Version", "4 (0x04)"), field("HCI Revision", "4096 (0x1000)"),
        field("LMP Version", "4 (0x04)"), field("Manufacturer Name", "15 (0x000f) [BROADCOM]"),
        field("LMP Subversion", "24845 (0x610d)")}},
      {"buffer size", "0e 0b 01 05 10 00 fd 03 40 08 00 01 00",
       {kPackets, field("Cmd Code", "0x1005  (HCI_Read_Buffer_Size)"), kSuccess,
        field("HC ACL Data Packet Length", "1021 (0x03fd)"),
        field("HC Synchronous Data Packet Length", "64 (0x40)"),
        field("HC Total Num ACL Data Packets", "8 (0x0008)"),
        field("HC Total Num Synchronous Data Packets", "1 (0x0001)")}},
      {"BD address", "0e 0a 01 09 10 00 01 02 03 04 05 06",
       {kPackets, field("Cmd Code", "0x1009  (HCI_Read_BD_Addr)"), kSuccess,
        field("BD Addr", "06-05-04-03-02-01")}},
      {"class of device", "0e 07 01 23 0c 00 0c 02 5a",
       {kPackets, field("Cmd Code", "0x0c23  (HCI_Read_Class_Of_Device)"), kSuccess,
        field("Device Class", "5a-02-0c")}},
      {"OOB data never shown",
       "0e 24 01 57 0c 00" + repeat(" a5", 32),
       {kPackets, field("Cmd Code", "0x0c57  (HCI_Read_Local_OOB_Data)"), kSuccess,
        field("Hash C", repeat("** ", 16)), field("Randomizer R", repeat("** ", 16))}},
      {"vendor opcode without return bytes", "0e 03 01 00 fc",
       {kPackets, field("Cmd Code", "0xfc00  (Vendor Specific Command)")}},
      {"vendor opcode with return bytes", "0e 05 01 4c fc 00 07",
       {kPackets, field("Cmd Code", "0xfc4c  (Vendor Specific Command)"),
        field("Return Parameters", "00 07 ")}},
      {"completion that comes as command status", "0e 04 01 05 04 00",
       {kPackets, field("Cmd Code", "0x0405  (HCI_Create_Connection)"), kLenErr}},
      {"named command without return layout", "0e 04 01 28 04 00",
       {kPackets, field("Cmd Code", "0x0428  (HCI_Setup_Synchronous_Connection)"),
        "Error - Unknown HCI command: 1064 [0x428]", kLenErr}},
      {"best effort flush timeout has a return layout", "0e 08 01 69 0c 00 10 27 00 00",
       {kPackets, field("Cmd Code", "0x0c69  (HCI_Read_BE_Flush_Tout)"), kSuccess,
        field("Best Effort Timeout", "10000 (0x00002710)")}},
      {"RSSI is signed", "0e 07 01 05 14 00 01 00 f6",
       {kPackets, field("Cmd Code", "0x1405  (HCI_Read_RSSI)"), kSuccess,
        field("Connection Handle", "1 (0x0001)"), field("RSSI", "-10 (0xf6)")}},
      {"AFH map last byte first",
       "0e 11 01 06 14 00 01 00 01 ff ff ff ff ff ff ff ff ff 7f",
       {kPackets, field("Cmd Code", "0x1406  (HCI_Read_AFH_Channel_Map)"), kSuccess,
        field("Connection Handle", "1 (0x0001)"), field("AFH Mode", "1 (0x01)"),
        field("AFH Channel Map", "7f ff ff ff ff ff ff ff ff ff ")}},
      {"default link policy with no modes", "0e 06 01 0e 08 00 10 00",
       {kPackets, field("Cmd Code", "0x080e  (HCI_Read_Default_Link_Policy_Settings)"), kSuccess,
        field("Default Link Policy Settings", "0x0010"), cont("Disable All LM Modes")}},
      {"current IAC LAPs", "0e 08 01 39 0c 00 01 33 8b 9e",
       {kPackets, field("Cmd Code", "0x0c39  (HCI_Read_Current_IAC_LAP)"), kSuccess,
        field("Num IAC", "1 (0x01)"), field("LAP [1]", "9e-8b-33")}},
      {"local AMP info",
       "0e 22 01 09 14 00 01 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 01 01 00 00 10 "
       "00 00 00 00 00 00 00 00 00",
       {kPackets, field("Cmd Code", "0x1409  (HCI_Read_Local_AMP_Info)"), kSuccess,
        field("Controller Status", "1 (Usable for Bluetooth Only)"),
        field("Total Bandwidth", "16777216 (0x01000000)"),
        field("Max Guaranteed Bandwidth", "16777216 (0x01000000)"),
        field("Min Latency", "0 (0x00000000)"), field("Max PDU Size", "16777216 (0x01000000)"),
        field("AMP Type", "1 (802.11)"), field("PAL Capabilities", "0 (0x0000)"),
        field("AMP_ASSOC_len", "16 (0x0010)"), field("Max Flush Timeout", "0 (0x00000000)"),
        field("Best Effort Flush Timeout", "0 (0x00000000)")}},
      {"local AMP assoc fragment over the remaining bytes", "0e 0a 01 0a 14 00 01 03 00 aa bb cc",
       {kPackets, field("Cmd Code", "0x140a  (HCI_Read_Local_AMP_Assoc)"), kSuccess,
        field("AMP Physical Link Handle", "1 (0x01)"),
        field("AMP_ASSOC_Remaining_Length", "3 (0x0003)"),
        field("AMP_ASSOC_Fragment", "aa bb cc ")}},
  };
  for (const Golden& g : table) {
    SCOPED_TRACE(g.what);
    EXPECT_EQ(params(hex(g.packet)), g.lines);
  }
}

TEST(HciCommandComplete, ExtendedInquiryResponse) {
  // Name "KVLD", 16-bit UUIDs (A2DP sink, unknown), 32-bit UUIDs, TX
  // power -12 dBm with an extra byte, manufacturer data; zero padding to
  // 240 bytes, which is no length error.
  std::vector<UINT8> p = hex("0e f5 01 51 0c 00 01");
  std::vector<UINT8> eir = hex(
      "05 09 4b 56 4c 44  05 03 0b 11 34 11  09 05 0b 11 00 00 00 00 01 00  "
      "03 0a f4 07  04 ff 0f 00 01  11 07 fb 34 9b 5f 80 00 00 80 00 10 00 00 0b 11 00 00");
  eir.resize(240, 0);
  p.insert(p.end(), eir.begin(), eir.end());
  auto row = [](const std::string& hex_part, const std::string& chars) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%73s  %10s", hex_part.c_str(), chars.c_str());
    return std::string(buf);
  };
  const Lines expected = {
      kPackets,
      field("Cmd Code", "0x0c51  (HCI_Read_Extended_Inquiry_Result)"),
      kSuccess,
      field("FEC Required", "1 (0x01)"),
      std::string(15, ' ') + "Extended Inquiry Response",
      field("Complete local name", "Length = 5, Type = 0x09"),
      row("00: 4B 56 4C 44                   ", "KVLD      "),
      field("Complete list of 16-bit UUIDs", "Length = 5, Type = 0x03"),
      cont(" 0x110B AUDIO_SINK"),
      cont(" 0x1134 "),
      field("Complete list of 32-bit UUIDs", "Length = 9, Type = 0x05"),
      cont(" 0x0000110B AUDIO_SINK"),
      cont(" 0x00010000 Unknown"),
      field("TX Power Level", "Length = 3, Type = 0x0A"),
      cont(" power = -12dBm"),
      cont(" unknown extra 1 bytes"),
      row("00: 07                            ", ".         "),
      field("Manufacturer Specific Data", "Length = 4, Type = 0xFF"),
      row("00: 0F 00 01                      ", "...       "),
      field("Complete list of 128-bit UUIDs", "Length = 17, Type = 0x07"),
      cont(" 0x0000110B00001000800000805F9B34FB Unknown"),
  };
  EXPECT_EQ(params(p), expected);
}

TEST(HciCommandComplete, EirStartingWithZeroLengthShowsTitleOnly) {
  std::vector<UINT8> p = hex("0e 06 01 51 0c 00 00 00");
  Lines l = params(p);
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[4], std::string(15, ' ') + "Extended Inquiry Response");
}

TEST(HciCommandComplete, SupportedCommands) {
  std::vector<UINT8> p = hex("0e 44 01 02 10 00");
  std::vector<UINT8> mask(64, 0);
  mask[0] = 0x01;   // Inquiry
  mask[5] = 0x80;   // Reset
  mask[20] = 0x08;  // IO Capability Request Negative Reply
  mask[63] = 0x80;  // no name
  p.insert(p.end(), mask.begin(), mask.end());
  Lines l = params(p);
  const std::string zeros16 = repeat("00 ", 16);
  const Lines expected = {
      kPackets,
      field("Cmd Code", "0x1002  (HCI_Read_Local_Supported_Commands)"),
      kSuccess,
      field("Supported Commands", "01 00 00 00 00 80 " + repeat("00 ", 10)),
      field("0", "00 00 00 00 08 " + repeat("00 ", 11)),
      field("0", zeros16),
      field("0", repeat("00 ", 15) + "80 "),
      cont("Inquiry"),
      cont("Reset"),
      cont("IO Capability Request Negative Reply"),
  };
  EXPECT_EQ(l, expected);
}

TEST(HciFieldPrinters, ByteStringOf256BytesEndsAtF0) {
  LogCapture log;
  std::vector<UINT8> bytes(256, 0x5a);
  HciCtx c(bytes.data(), bytes.size());
  HCIDispArray1(c, "Data", 256);
  Lines l = log.texts();
  ASSERT_EQ(l.size(), 16u);
  EXPECT_EQ(l[0], field("Data", repeat("5a ", 16)));
  EXPECT_EQ(l[1], field("10", repeat("5a ", 16)));
  EXPECT_EQ(l[15], field("F0", repeat("5a ", 16)));
  EXPECT_EQ(c.r.pos(), 256u);
  EXPECT_FALSE(c.truncated);

  // A count of 0 or less prints and consumes nothing.
  log.clear();
  HCIDispArray1(c, "Data", 0);
  HCIDispArray1(c, "Data", -3);
  EXPECT_TRUE(log.texts().empty());
}

TEST(HciFieldPrinters, OfferedPrintersAndTheirFraming) {
  // 32 bytes 00 .. 1f in wire order, shown 1f .. 00.
  std::string wire32, shown32;
  for (int i = 0; i < 32; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", i);
    wire32 += b;
    shown32 = b + shown32;
  }
  struct Case {
    const char* what;
    std::vector<UINT8> packet;
    void (*print)(HciCtx&);
    Lines expected;
    size_t consumed;
    bool truncated;
  };
  const Case cases[] = {
      {"32 bytes last first", hex(wire32 + "ee"),
       [](HciCtx& c) { HCIDispArray32(c, "Key"); }, {field("Key", shown32)}, 32, false},
      {"32 bytes, 31 there", hex(wire32.substr(0, 31 * 3)),
       [](HciCtx& c) { HCIDispArray32(c, "Key"); }, {}, 0, true},
      {"16-bit values", hex("01 02 ff ab 00 00 ee"),
       [](HciCtx& c) { HCIDispArray2(c, "Handles", 3); },
       {field("Handles", "0201 abff 0000 ")}, 6, false},
      {"no 16-bit values", hex("01 02"),
       [](HciCtx& c) { HCIDispArray2(c, "Handles", 0); }, {field("Handles", "")}, 0, false},
      {"16-bit values cut", hex("01 02 03"),
       [](HciCtx& c) { HCIDispArray2(c, "Handles", 2); }, {}, 0, true},
      {"string and its zero", hex("4b 56 4c 00 41"),
       [](HciCtx& c) { HCIDispString(c, "Name"); }, {field("Name", "KVL  (len: 4)")}, 4, false},
      {"empty string", hex("00 41"),
       [](HciCtx& c) { HCIDispString(c, "Name"); }, {field("Name", "  (len: 1)")}, 1, false},
      {"string without its zero", hex("4b 56 4c"),
       [](HciCtx& c) { HCIDispString(c, "Name"); }, {}, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LogCapture log;
    HciCtx c(k.packet.data(), k.packet.size());
    k.print(c);
    EXPECT_EQ(log.texts(), k.expected);
    EXPECT_EQ(c.r.pos(), k.consumed);
    EXPECT_EQ(c.truncated, k.truncated);
  }

  // The ACL hooks print nothing and hand back what they were given.
  LogCapture log;
  const std::vector<UINT8> acl = hex("01 20 02 00 aa bb");
  for (UINT16 len : {UINT16(0), UINT16(6), UINT16(0xffff)}) EXPECT_EQ(thru_acl_data(len), len);
  for (BOOLEAN flag : {BOOLEAN(FALSE), BOOLEAN(TRUE)})
    EXPECT_EQ(thru_acl_change(acl.data() + 4, flag), acl.data() + 4);
  EXPECT_EQ(acl, hex("01 20 02 00 aa bb"));
  EXPECT_TRUE(log.all().empty());
}

TEST(HciFieldPrinters, LinesCarryTheHciTraceWord) {
  // Every line goes out through ScrLog with a time stamp at info priority.
  LogCapture log;
  Packet p(hex("03 0c 00"));
  RPC_DispHciCmd(p.hdr());
  for (const auto& line : log.all()) {
    EXPECT_EQ(line.prio, ANDROID_LOG_INFO);
    EXPECT_EQ(line.tag, "");
  }
  EXPECT_EQ(hci_trace_type, HCI_TRACE_CMD);
  EXPECT_EQ(hci_trace_word(), 0x0007020Bu);
}

}  // namespace
