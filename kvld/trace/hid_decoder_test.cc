/*
 * Checks the HID decoder in two ways: exact text for chosen packets, and a sweep that cuts packets
 * short. The golden test turns hex strings into bytes, runs them through RPC_DispHidFrame by way
 * of decode, and compares the captured lines with a table. The sweep instead installs a log sink
 * for its duration and feeds prefixes of a packet for each possible header byte, checking only
 * that something was logged.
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

Lines decode(const std::vector<UINT8>& bytes, bool received, bool control) {
  return kvl::test::lines_of_decode(bytes, [&](BT_HDR* h) { RPC_DispHidFrame(h, received, control); });
}

// An empty packet string stands for a zero-length frame, and an empty lines list demands that
// nothing is printed. The comparison is exact, so trailing spaces in the expected text count.
struct Case {
  const char* what;
  std::string packet;
  bool received, control;
  Lines lines;
};

TEST(HidDecoder, GoldenLines) {
  const std::vector<Case> cases = {
      {"zero length on the interrupt channel", "", true, false, {"RECV Zero length Data    HID packet"}},
      {"zero length on the control channel", "", false, true, {"SENT Zero length Control HID packet"}},
      {"handshake, unsupported request", "03", true, true,
       {"HID Control RECV - Handshake   Result:Error Unsupported Request"}},
      {"handshake, fatal", "0f", true, true, {"HID Control RECV - Handshake   Result:Error Fatal"}},
      {"virtual cable unplug", "15", false, true, {"HID Control SENT - Control     code:Virtual Cable Unplug"}},
      {"control outside the table", "17", false, true, {"HID Control SENT - Control     code:??Unknown??"}},
      {"set report of 20 bytes shows 16",
       "52 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13", false, true,
       {"HID Control SENT - SetReport   type:Output    00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "}},
      {"data transaction prints nothing", "a1 01 02 03", true, false, {}},
      {"get report with its buffer size", "49 05 40 00", false, true,
       {"HID Control SENT - GetReport   buf size follows report ID type:Input     Report ID:5 BuffSize:64"}},
      {"get report, host buffer, no id", "43", false, true,
       {"HID Control SENT - GetReport   host allocated buffer type:Feature   "}},
      {"get idle without payload", "80", false, true, {"HID Control SENT - GetIdle     "}},
      {"set idle", "90 7d", false, true, {"HID Control SENT - SetIdle     Rate:125"}},
      {"set protocol outside the table", "73", false, true,
       {"HID Control SENT - SetProtocol type:??Unknown??"}},
      {"get protocol", "60", false, true, {"HID Control SENT - GetProtocol "}},
      {"continuation with report type outside the table", "b7 01", true, false,
       {"HID Data    RECV - DataC       type:??Unknown 01 "}},
      {"transaction type 14 uses the last row", "e0", true, true, {"HID Control RECV - Unknown     "}},
  };
  // The case's description is streamed into the failure message, since the line number is the same
  // for all rows.
  for (const Case& c : cases) EXPECT_EQ(decode(hex(c.packet), c.received, c.control), c.lines) << c.what;
}

// Every header with a payload cut at every length: nothing is read past
// the buffer.
TEST(HidDecoder, Truncation) {
  kvl::test::QuietStderr quiet;
  kvl_log_set_sink(&kvl::test::Tail::sink);
  for (unsigned h = 0; h < 256; ++h) {
    // One header byte and 19 payload bytes, so the longest prefixes go past the 16-byte display
    // limit and the short ones stay below it.
    std::vector<UINT8> p(20, 0xEE);
    p[0] = UINT8(h);
    // The low bit of the header also picks the channel, so both channel names are used without
    // doubling the sweep.
    kvl::test::every_prefix(p, [&](BT_HDR* b) { RPC_DispHidFrame(b, TRUE, UINT8(h & 1)); });
  }
  kvl_log_set_sink(nullptr);
  EXPECT_GT(kvl::test::Tail::lines, 0u);
}

}  // namespace
