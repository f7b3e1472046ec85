/*
 * Checks the TCS decoder by its printed lines, in two ways. The golden test decodes short hex
 * messages through RPC_DispTcsMsg and compares the complete list of lines with the expected one.
 * The truncation test builds one message for each possible element id, decodes it at every length
 * and looks at the last line logged, then checks separately that a link key does not appear in the
 * text. Both rely on the same warning text, so a change to the decoder's wording has to be made
 * here too.
 */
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
using kvl::test::repeat;
using Lines = std::vector<std::string>;

// Returns the lines of one decode in order, so comparing the result also catches a missing, extra
// or misplaced line.
Lines decode(const std::vector<UINT8>& bytes, bool received) {
  return kvl::test::lines_of_decode(bytes, [&](BT_HDR* h) { RPC_DispTcsMsg(h, received); });
}

const std::string kBadLen = "TCS - warning - bad len";
// The size test comes first because the subtraction would wrap for a string shorter than tail; an
// empty string therefore gives false.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct Case {
  // Printed when the comparison fails, to tell which packet of the table it was.
  const char* what;
  std::string packet;
  Lines lines;
};

// The overrun case shows the length rule: its Calling Number claims 6 octets from position 5, so
// the walk ends at 11 in a message of 9. The two number octets present are printed and the warning
// follows.
TEST(TcsDecoder, GoldenBlocks) {
  const std::string key = "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff";
  const std::vector<Case> cases = {
      {"setup with a call class", "05 c0 01",
       {"TCS RECV Msg  Name: SETUP (0x05)  Len: 3", field("IE", "Call Class (0xc0)"),
        field("Class Value", "1 (0x01)")}},
      {"configuration data: the key is masked", "0a 01 18 00 07 66 55 44 33 22 11 " + key,
       {"TCS RECV Msg  Name: INFORMATION (0x0a)  Len: 27", field("IE", "Configuration Data (0x01) Len: 24"),
        field("Entry 1 Number", "7 (0x0007)"), field("Entry 1 Address", "11-22-33-44-55-66"),
        field("Entry 1 Key", repeat("** ", 16))}},
      {"bearer capability of link type 0 with two content bytes", "05 02 03 00 11 22",
       {"TCS RECV Msg  Name: SETUP (0x05)  Len: 6", field("IE", "Bearer Capability (0x02) Len: 3"),
        field("Link Type", "0 (0x00)"), "TCS - warning - bearer cap type: 0 exp len: 1  actual: 2",
        field("Contents", "11 22 ")}},
      {"last element runs past the end", "02 c1 10 04 06 81 00 31 32",
       {"TCS RECV Msg  Name: CONNECT (0x02)  Len: 9", field("IE", "Cause (0xc1)"), field("Cause Value", "16 (0x10)"),
        field("IE", "Calling Number (0x04)  Len: 6"), field("Type/Plan", "129 (0x81)"),
        field("Presentation", "0 (0x00)"), field("Number", "31 32 "), kBadLen}},
      {"clock offset, destination CID, send complete, company specific",
       "40 00 12 34 03 00 41 a1 07 03 0f 00 aa",
       {"TCS RECV Msg  Name: CL_INFO (0x40)  Len: 13", field("IE", "Clock Offset (0x00)"),
        field("Offset Value", "4660 (0x1234)"), field("IE", "Destination CID (0x03)"),
        field("CID Value", "65 (0x0041)"), field("IE", "Send Complete (0xa1)"),
        field("IE", "Company Specific (0x07)  Len: 3"), field("ID 1", "15 (0x0f)"), field("ID 2", "0 (0x00)"),
        field("Contents", "aa ")}},
      {"called number and audio control", "01 05 02 81 35 06 01 09",
       {"TCS RECV Msg  Name: CALL_PROCEED (0x01)  Len: 8", field("IE", "Called Number (0x05)  Len: 2"),
        field("Type/Plan", "129 (0x81)"), field("Number", "35 "), field("IE", "Audio Control (0x06)  Len: 1"),
        field("Control", "09 ")}},
      {"unknown elements of the three kinds", "33 c9 01 85 7f 02 aa bb",
       {"TCS RECV Msg  Name: ?? Unknown ?? (0x33)  Len: 8", field("IE", "???? Unknown ????  (0xc9)  Len: 1"),
        field("Contents", "01 85 "), field("IE", "???? Unknown ????  (0x85)  Len: 0"), field("Contents", "7f "),
        field("IE", "???? Unknown ????  (0x7f)  Len: 1"), field("Contents", "aa bb ")}},
      {"a message of its type alone", "07", {"TCS RECV Msg  Name: DISCONNECT (0x07)  Len: 1"}},
      {"empty", "", {"TCS RECV Msg  Name: ?? Unknown ?? (0x00)  Len: 0", kBadLen}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(hex(c.packet), true), c.lines) << c.what;
  // The one case for the sent direction; the table above is decoded as received.
  EXPECT_EQ(decode(hex("03"), false), Lines({"TCS SENT Msg  Name: CONNECT_ACK (0x03)  Len: 1"}));
}

// A message of every element kind cut at every length: nothing is read
// past the buffer, a key byte never shows, and a cut message always ends
// with the length warning.
TEST(TcsDecoder, Truncation) {
  kvl::test::QuietStderr quiet;
  kvl_log_set_sink(&kvl::test::Tail::sink);
  std::vector<std::vector<UINT8>> messages;
  for (unsigned id = 0; id < 256; ++id) {
    // 0x30 is the length octet for elements that have one, and it matches the 48 octets added
    // below. The whole message of 51 octets thus ends exactly with the element, and for
    // configuration data it holds two full entries of 24.
    std::vector<UINT8> m = {0x05, UINT8(id), 0x30};
    for (int i = 0; i < 48; ++i) m.push_back(UINT8(0xA0 + i % 16));
    messages.push_back(m);
  }
  // Counted over the whole sweep and asserted once at the end.
  size_t unwarned = 0;
  for (const auto& m : messages)
    kvl::test::every_prefix(m, [&](BT_HDR* h) {
      // Cleared before each decode, so a warning left by the previous prefix cannot pass for this
      // one's.
      kvl::test::Tail::last.clear();
      RPC_DispTcsMsg(h, TRUE);
      // Only ids 0x01, 0x02 and 0x04 to 0x07 are held to the warning, as their length octet covers
      // the rest of the message and any cut falls inside the element. Clock Offset and Destination
      // CID take two octets, after which a cut may fall between elements. A prefix of one octet is
      // a complete message of its type alone.
      if (h->len > 1 && h->len < m.size() && m[1] <= 0x07 && m[1] != 0x00 && m[1] != 0x03 &&
          !ends_with(kvl::test::Tail::last, kBadLen))
        ++unwarned;
    });
  kvl_log_set_sink(nullptr);
  EXPECT_EQ(unwarned, 0u);
  LogCapture log;
  std::vector<UINT8> cfg = hex("0a 01 18 00 07 66 55 44 33 22 11");
  // 0xC7 occurs nowhere else in the message, so "c7" in a line could only come from the key.
  for (int i = 0; i < 16; ++i) cfg.push_back(0xC7);
  Packet p(cfg);
  RPC_DispTcsMsg(p.hdr(), TRUE);
  for (const std::string& t : log.texts()) EXPECT_EQ(t.find("c7"), std::string::npos) << t;
}

}  // namespace
