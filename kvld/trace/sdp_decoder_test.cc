/*
 * Feeds hand-built PDUs and attribute lists to the decoder and compares the log lines that come
 * out. decode() and full_list() run one message under a log capture and return its text, while
 * small helpers build the input bytes and the expected lines. Some tests compare the whole output,
 * others look for single lines or just the last few. The truncation test swaps in its own log sink
 * to run many shortened inputs, and the last test calls the word-array printer directly on data
 * set through sdp_disp_data().
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "trace/trace_api.h"
#include "trace/sdp_printers.h"
#include "trace/trace_frame.h"
#include "trace/trace_sweep_util.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::field;
using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::Packet;
using Lines = std::vector<std::string>;

// The capture is set up before the decoder runs, so it holds the lines of this one message.
Lines decode(const std::vector<UINT8>& bytes, bool received, bool partial = false) {
  LogCapture log;
  Packet p(bytes);
  RPC_DispSdp(p.hdr(), received, partial);
  return log.texts();
}
Lines full_list(const std::vector<UINT8>& list) {
  LogCapture log;
  std::unique_ptr<UINT8[]> exact(new UINT8[list.size() + 1]);
  std::copy(list.begin(), list.end(), exact.get());
  RPC_DispSdpFullList(exact.get(), UINT16(list.size()), TRUE);
  return log.texts();
}

// A PDU: id, transaction 1, the parameter length (the parameters' own
// unless given) and the parameters.
std::vector<UINT8> pdu(UINT8 id, const std::vector<UINT8>& params, int stated = -1) {
  unsigned n = stated < 0 ? unsigned(params.size()) : unsigned(stated);
  // The length is written high byte first, as the decoder reads it: 292 parameter bytes become 01
  // 24.
  std::vector<UINT8> p = {id, 0x00, 0x01, UINT8(n >> 8), UINT8(n)};
  for (UINT8 b : params) p.push_back(b);
  return p;
}

// Six spaces and the 14 letters of the label fill the 20 columns that the decoder gives to entry
// lines.
std::string entry(const char* e) { return std::string("      Sequence entry : ") + e; }
std::string descr(const char* text) { return field("Data Descriptor(Type/Size)", text); }
const std::string kSeq = descr("0x35 [Data_Ele_Seq (0x06)/In next byte (0x05)]");
const std::string kU16 = descr("0x09 [Uint (0x01)/2 bytes (0x01)]");

// Matches a whole line, padding and trailing spaces included, not a part of one.
bool has(const Lines& lines, const std::string& l) {
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}

TEST(SdpDecoder, SearchResponseShowsTwelveHandlesAndTheStateAfterAll) {
  std::vector<UINT8> params = hex("00 0f 00 0f");
  // Handles run from 0x00010000 to 0x0001000e. With 4 bytes of counts and 3 of state, the 60 bytes
  // of handles make the 67 in the heading line.
  for (UINT8 i = 0; i < 15; ++i) params.insert(params.end(), {0x00, 0x01, 0x00, i});
  params.insert(params.end(), {0x02, 0xab, 0xcd});
  Lines expect = {"--", "Rcvd SDP message.  PDU Id: SERVICE_SEARCH_RSP  (Hex: 0x03) Trans: 1 Param Len: 67",
                  field("Total Service Record Count", "15 (0x000f)"),
                  field("Current Service Record Count", "15 (0x000f)")};
  for (int i = 0; i < 12; ++i) {
    char v[40];
    snprintf(v, sizeof v, "%u (0x%08x)", 0x10000u + unsigned(i), 0x10000u + unsigned(i));
    expect.push_back(field("Handle: " + std::to_string(i), v));
  }
  expect.insert(expect.end(), {field("Continuation State Len", "2 (0x02)"), field("Cont. State Data", "ab cd "), "--"});
  EXPECT_EQ(decode(pdu(3, params), true), expect);
  // Cut after the twelfth handle: the state is not in the packet.
  std::vector<UINT8> cut = pdu(3, params);
  // Heading, counts and twelve handles remain, 57 bytes in all. The listed handles still print,
  // but the state is sought at offset 69, which gives the single error line.
  cut.resize(5 + 4 + 48);
  Lines lines = decode(cut, true);
  EXPECT_EQ(kvl::test::last_lines(lines, 2), (Lines{"ERROR - the PDU ends inside a field", "--"}));
}

TEST(SdpDecoder, LanguageBaseList) {
  // The inner nine bytes are one triplet: 65 6e is "en", 00 6a is 106 and so UTF-8, and 01 00 is
  // the base id. Its entries are numbered 2.1 to 2.3, one level below the attribute.
  EXPECT_EQ(full_list(hex("35 0e 09 00 06 35 09 09 65 6e 09 00 6a 09 01 00")),
            (Lines{"--", "Full Attribute List:", kSeq, field("Length", "14 (0x0e)"), entry("1.1"), kU16,
                   field("UINT value", "6 (0x0006) ATTR_ID_LANGUAGE_BASE_ATTR_ID_LIST"), entry("1.2"), kSeq,
                   field("Length", "9 (0x09)"), entry("2.1"), kU16, field("Language", "en"), entry("2.2"), kU16,
                   field("Character encoding", "UTF-8"), entry("2.3"), kU16,
                   field("UINT value", "256 (0x0100) PRIMARY_LANGUAGE_BASE_ID"), "--"}));
  // Twelve bytes are not a multiple of nine, so no triplet is printed. The value is skipped to the
  // end of the outer list and only the closing line follows the error.
  Lines twelve = full_list(hex("35 11 09 00 06 35 0c 09 65 6e 09 00 6a 09 01 00 09 00 00"));
  EXPECT_EQ(kvl::test::last_lines(twelve, 4), (Lines{kSeq, field("Length", "12 (0x0c)"), "Bad sequence length", "--"}));
}

// Both lists differ only in the class UUID, which comes before attribute 0x0200. Class 0x1105
// makes 0x1005 a plain number, 4101; class 0x1124 makes the same bytes version 10.05.
TEST(SdpDecoder, ServiceClassNamesAttribute0200) {
  Lines obex = full_list(hex("35 0e 09 00 01 35 03 19 11 05 09 02 00 09 10 05"));
  EXPECT_TRUE(has(obex, field("UINT value", "512 (0x0200) ATTR_ID_OBX_OVR_L2CAP_PSM")));
  EXPECT_TRUE(has(obex, field("UINT value", "4101 (0x1005)")));
  Lines hid = full_list(hex("35 0e 09 00 01 35 03 19 11 24 09 02 00 09 10 05"));
  EXPECT_TRUE(has(hid, field("UUID value", "4388 (0x1124) SERVCLASS_HUMAN_INTERFACE")));
  EXPECT_TRUE(has(hid, field("UINT value", "512 (0x0200) HID_DEVICE_RELNUM")));
  EXPECT_TRUE(has(hid, field("Version", "(10.05) ")));
}

TEST(SdpDecoder, HidDescriptorList) {
  // 0x0206: ( ( 0x22, report descriptor of 25 bytes ) )
  std::vector<UINT8> l = hex("35 22 09 02 06 35 1d 35 1b 08 22 25 19");
  // At 25 bytes the descriptor is longer than one row, so the dump has to continue on a second row
  // with an empty label.
  for (UINT8 i = 0; i < 25; ++i) l.push_back(i);
  Lines lines = full_list(l);
  EXPECT_TRUE(has(lines, field("UINT value", "34 (0x22) (Report)")));
  EXPECT_TRUE(has(lines, field("Report Desc", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 ")));
  EXPECT_TRUE(has(lines, field("", "14 15 16 17 18 ")));
}

TEST(SdpDecoder, ResponsesOver253BytesDecodeToTheirEnd) {
  // Both lengths need two bytes: 0x0118 is 280 characters, and 0x011e is 286, the id's 3 bytes
  // plus the text's 3-byte header and 280 characters. The byte count 0x0121 is 289, with the
  // sequence's own 3-byte header added.
  std::vector<UINT8> list = hex("36 01 1e 09 01 00 26 01 18");
  list.insert(list.end(), 280, 'a');
  std::vector<UINT8> params = {0x01, 0x21};
  for (UINT8 b : list) params.push_back(b);
  params.push_back(0x00);
  Lines lines = decode(pdu(7, params), true);
  EXPECT_EQ(lines[1], "Rcvd SDP message.  PDU Id: SERVICE_SEARCH_ATTR_RSP  (Hex: 0x07) Trans: 1 Param Len: 292");
  EXPECT_TRUE(has(lines, field("Text_String value", std::string(280, 'a') + "  (len: 280)")));
  EXPECT_EQ(kvl::test::last_lines(lines, 2), (Lines{field("Continuation State Len", "0 (0x00)"), "--"}));
}

TEST(SdpDecoder, FragmentsAndStatesOutsideThePacket) {
  // A list that does not end in this PDU, and one whose stated count
  // runs past the packet: a dump of its start, no read beyond it.
  Lines frag = decode(pdu(5, hex("00 04 35 02 09 00 02 aa bb")), true);
  EXPECT_EQ(kvl::test::last_lines(frag, 4),
            (Lines{field("List Data ...", "35 02 09 00 "), field("Continuation State Len", "2 (0x02)"),
                   field("Cont. State Data", "aa bb "), "--"}));
  // The count 0x64 places the state at offset 107 of an 11-byte packet. The dump shows the four
  // bytes that are there, then looking for the state logs the error.
  Lines past = decode(pdu(5, hex("00 64 35 02 09 00")), true);
  EXPECT_EQ(kvl::test::last_lines(past, 3),
            (Lines{field("List Data ...", "35 02 09 00 "), "ERROR - the PDU ends inside a field", "--"}));
  // An id outside the table gives one error line and ends the output there, with no closing "--".
  EXPECT_EQ(decode(pdu(9, {}), false), (Lines{"--", "Sent SDP message.  INVALID PDU Id: 9  Trans: 1 Param Len: 0"}));
}

// Decodes shortened inputs and counts the runs after which ends_block() does not hold. The PDU ids
// used are all valid, because an invalid one ends without the closing line.
TEST(SdpDecoder, Truncation) {
  kvl::test::QuietStderr quiet;
  // The sink is replaced for the whole run and taken out again before the final check, so it does
  // not stay in place for later tests.
  kvl_log_set_sink(&kvl::test::Tail::sink);
  const std::vector<UINT8> list =
      hex("35 3a 09 00 01 35 03 19 11 24 09 00 05 35 03 19 10 02 09 00 06 35 09 09 65 6e 09 00 6a 09 01 00"
          " 09 00 09 35 08 35 06 19 11 24 09 01 01 09 02 06 35 08 35 06 08 22 25 02 05 01");
  std::vector<std::vector<UINT8>> pdus = {
      pdu(1, hex("00 03 65 72 72")),
      pdu(2, hex("35 06 19 10 01 1a 00 00 11 05 00 10 00")),
      pdu(3, hex("00 03 00 03 00 01 00 00 00 01 00 01 00 01 00 02 02 01 02")),
      pdu(4, hex("00 01 00 00 01 00 35 05 0a 00 00 ff ff 00")),
      pdu(6, hex("35 03 19 11 05 01 00 35 03 09 00 01 01 07")),
  };
  // Ids 5 and 7 share one layout and one decoding function, so the same list serves for both.
  for (UINT8 id : {UINT8(5), UINT8(7)}) {
    std::vector<UINT8> params = {0x00, UINT8(list.size())};
    for (UINT8 b : list) params.push_back(b);
    params.push_back(0);
    pdus.push_back(pdu(id, params));
  }
  // Every element type and size index.
  for (unsigned h = 0; h < 256; ++h) {
    std::vector<UINT8> params = {0x00, 0x14, 0x35, 0x11, 0x09, 0x00, 0x04, UINT8(h)};
    for (int i = 0; i < 16; ++i) params.push_back(0x41);
    params.push_back(0);
    pdus.push_back(pdu(7, params));
  }
  int open_blocks = 0;
  for (const auto& p : pdus)
    for (BOOLEAN partial : {FALSE, TRUE})
      kvl::test::every_prefix(p, [&](BT_HDR* h) {
        RPC_DispSdp(h, TRUE, partial);
        if (!kvl::test::ends_block()) ++open_blocks;
      });
  // Starts at 0, where even the first element header is missing, and ends with the complete list.
  for (size_t n = 0; n <= list.size(); ++n) {
    std::unique_ptr<UINT8[]> exact(new UINT8[n + 1]);
    std::copy(list.begin(), list.begin() + long(n), exact.get());
    RPC_DispSdpFullList(exact.get(), UINT16(n), TRUE);
    if (!kvl::test::ends_block()) ++open_blocks;
  }
  kvl_log_set_sink(nullptr);
  EXPECT_EQ(open_blocks, 0);
}

TEST(SdpDecoder, SixteenBitWordArrayPrinter) {
  std::vector<UINT8> words;
  std::string shown20;
  // Word i is made of the bytes i and a0 + i, so word 1 reads 01a1 and swapped bytes would show.
  // There are 22 words, two more than a line takes, which lets the second case reach the limit of
  // 20.
  for (unsigned i = 0; i < 22; ++i) {
    words.push_back(UINT8(i));
    words.push_back(UINT8(0xa0 + i));
    char b[8];
    std::snprintf(b, sizeof b, "%04x ", (i << 8) | (0xa0 + i));
    if (i < 20) shown20 += b;
  }
  struct Case {
    const char* what;
    // data_len, p and next are in bytes, count is in words: three words from offset 2 end at 8.
    size_t data_len, p, count;
    std::string value;
    size_t next;
  };
  const Case cases[] = {
      {"big-endian words", 44, 2, 3, "01a1 02a2 03a3 ", 8},
      {"at most 20 on the line", 44, 0, 22, shown20, 40},
      {"none asked", 44, 4, 0, "", 4},
      {"only the whole words held", 7, 2, 5, "01a1 02a2 ", 6},
      {"from past the end", 7, 9, 2, "", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    // Allocated at exactly data_len, so a read past the stated size would also leave the
    // allocation, where a memory checker can see it.
    std::unique_ptr<UINT8[]> exact(new UINT8[c.data_len]);
    std::copy(words.begin(), words.begin() + long(c.data_len), exact.get());
    // The printer takes its bytes from the shared range set here, so this has to come first and
    // the buffer must live through the call.
    sdp_disp_data(exact.get(), c.data_len);
    EXPECT_EQ(SDPDispArray2("Words", c.p, c.count), c.next);
    EXPECT_EQ(log.texts(), Lines{field("Words", c.value)});
  }
}

}  // namespace
