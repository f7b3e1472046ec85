/*
 * Feeds hand-built frames to RPC_DispAMPFrame and checks the lines it logs. cmd builds the bytes,
 * decode runs them and returns the captured lines, and head builds the heading line expected for
 * the same identifier and address. One test compares whole blocks, one clears the enable bit, and
 * one sweeps truncated frames, looking just at how each block ends. The last two change global
 * state, the trace flag and the log sink, and set it again before they finish.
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
using Lines = std::vector<std::string>;

// Six different bytes, so a swapped or repeated one in the printed address shows up; head spells
// the same address out as text and must change with it.
const UINT8 kPeer[6] = {0x00, 0x1b, 0xdc, 0x0f, 0x2a, 0x51};

Lines decode(const std::vector<UINT8>& bytes, bool received) {
  return kvl::test::lines_of_decode(bytes, [&](BT_HDR* h) { RPC_DispAMPFrame(h, received, kPeer, 0); });
}

// A command: code, identifier 7, the length (the data's own unless
// given) and the data.
std::vector<UINT8> cmd(UINT8 code, const std::vector<UINT8>& data, int stated = -1) {
  // A negative value means the data's own size, so 0 can be stated as a real length. A stated 40
  // with three data bytes yields a header that promises more than the frame holds.
  unsigned n = stated < 0 ? unsigned(data.size()) : unsigned(stated);
  // The length goes out low byte first, as the decoder reads it: 40 gives 28 00.
  std::vector<UINT8> p = {code, 7, UINT8(n), UINT8(n >> 8)};
  for (UINT8 b : data) p.push_back(b);
  return p;
}

std::string head(const char* name, int len, bool received) {
  char b[200];
  // Repeats the decoder's format string with identifier 7 and kPeer filled in, so a change to the
  // heading there has to be made here as well.
  snprintf(b, sizeof b, "%s    - %30s ID:7 len:%d %s BDA 00-1b-dc-0f-2a-51",
           received ? "AMP RECV" : "AMP SENT", name, len, received ? "from" : "to");
  return b;
}
const std::string kLenError = "ERROR - parameter length wrong for the command op_code";

struct Case {
  const char* what;
  std::vector<UINT8> packet;
  bool received;
  Lines lines;
};

// Each entry lists the complete block, closing line included, so an extra or missing line fails
// too. In the discover response of stated length 2, both 2-byte fields print, pos ends at 8 while
// 4 + 2 is 6, and the length error follows.
TEST(AmpDecoder, GoldenBlocks) {
  const std::vector<Case> cases = {
      {"command reject with two bytes of reason data", cmd(1, hex("00 00 0a 0b")), true,
       {head("AMP Command Reject", 4, true), field("Reason", "Command Not Recognized (0x0000)"),
        field("Reason Data", "0a 0b "), "--"}},
      {"command reject, unknown reason", cmd(1, hex("05 00")), false,
       {head("AMP Command Reject", 2, false), field("reason", "?? Unknown ?? (05)"), "--"}},
      {"discover response with three controller types", cmd(3, hex("9e 02 00 00 00 00 01 01 01 02 05 ff 00")),
       true,
       {head("AMP Discover response", 13, true), field("MTU/MPS", "670"), field("Extended features mask", "0"),
        field("Controller 0", "ID:0 Type:BR/EDR (0) Status:1"),
        field("Controller 1", "ID:1 Type:802.11 (1) Status:2"),
        field("Controller 2", "ID:5 Type:fake AMP PAL (255) Status:0"), "--"}},
      {"discover response of length 2 still shows both fields", cmd(3, hex("9e 02 00 00"), 2), true,
       {head("AMP Discover response", 2, true), field("MTU/MPS", "670"), field("Extended features mask", "0"),
        kLenError, "--"}},
      {"change notify of length 4: one controller and the length error", cmd(4, hex("01 07 00 09")), true,
       {head("AMP Change notify", 4, true), field("Controller 0", "ID:1 Type:???? (7) Status:0"), kLenError,
        "--"}},
      {"get info response", cmd(7, hex("01 00 40 42 0f 00 00 00 01 00 10 27 00 00 01 00 2c 01")), true,
       {head("AMP Get Info response", 18, true), field("Controller ID", "1"), field("Status", "Success (0)"),
        field("Total Bandwidth", "1000000"), field("Max Guaranteed Bandwidth", "65536"),
        field("Min Latency", "10000"), field("PAL Capabilities", "0x0001"), field("AMP Assoc Size", "300"),
        "--"}},
      {"get assoc response with status 1 still shows the assoc", cmd(9, hex("02 01 aa bb")), true,
       {head("AMP Get AMP Assoc response", 4, true), field("Controller ID", "2"),
        field("Status", "Invalid Controller ID (1)"), field("AMP ASSOC", "aa bb "), "--"}},
      {"create physical link request of length 2", cmd(10, hex("01 02")), false,
       {head("AMP Create Physical Link request", 2, false), field("Local Controller ID", "1"),
        field("Remote Controller ID", "2"), "--"}},
      {"an assoc of 20 bytes takes two lines",
       cmd(10, hex("01 02 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13")), false,
       {head("AMP Create Physical Link request", 22, false), field("Local Controller ID", "1"),
        field("Remote Controller ID", "2"),
        field("AMP ASSOC", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "), field("0", "10 11 12 13 "),
        "--"}},
      {"create physical link response", cmd(11, hex("01 02 03")), true,
       {head("AMP Create Physical Link response", 3, true), field("Local Controller ID", "1"),
        field("Remote Controller ID", "2"), field("Status", "Create Collision (3)"), "--"}},
      {"disconnect response with a status outside the table", cmd(13, hex("01 02 09")), true,
       {head("AMP Disconnect Physical Link response", 3, true), field("Local Controller ID", "1"),
        field("Remote Controller ID", "2"), field("Status", "???? (9)"), "--"}},
      {"code 14", cmd(14, hex("01")), true,
       {head("????", 1, true), "Error - Unknown AMP protocol command: 14 [0x0e] Length: 1", "--"}},
      {"a length beyond the buffer stops at the buffer's end", cmd(9, hex("02 00 aa"), 40), true,
       {head("AMP Get AMP Assoc response", 40, true), field("Controller ID", "2"), field("Status", "Success (0)"),
        field("AMP ASSOC", "aa "), "ERROR - command runs past the end of the packet", "--"}},
      {"shorter than its header", hex("02 01 00"), false,
       {"AMP SENT    - frame of 3 bytes is shorter than its header", "--"}},
  };
  // A non-fatal check, so one mismatch does not hide the remaining cases; what names the one that
  // failed.
  for (const Case& c : cases) EXPECT_EQ(decode(c.packet, c.received), c.lines) << c.what;
}

TEST(AmpDecoder, OffWhenItsEnableBitIsClear) {
  UINT32 saved = ScrProtocolTraceFlag;
  ScrProtocolTraceFlag = saved & ~0x100u;
  EXPECT_TRUE(decode(cmd(5, {}), true).empty());
  ScrProtocolTraceFlag = saved;
  // Passes just when the saved flag had the bit set. A change response has no fields, so with
  // length 0 pos stays at 4 and the block is the heading and the closing line.
  EXPECT_EQ(decode(cmd(5, {}), true), Lines({head("AMP Change response", 0, true), "--"}));
}

// Every code with every stated length cut at every length: nothing is
// read past the buffer and every block ends with its closing line.
TEST(AmpDecoder, Truncation) {
  kvl::test::QuietStderr quiet;
  kvl_log_set_sink(&kvl::test::Tail::sink);
  int open_blocks = 0;
  // Codes 0, 14 and 15 take the unknown-command branch. The stated lengths are the data's own 24,
  // then 0, 3 and 65535, and the two fills give values inside and outside the status tables.
  for (unsigned code = 0; code <= 15; ++code)
    for (int stated : {-1, 0, 3, 0xFFFF})
      for (UINT8 fill : {UINT8(0x00), UINT8(0xFF)}) {
        std::vector<UINT8> data(24, fill);
        kvl::test::every_prefix(cmd(UINT8(code), data, stated), [&](BT_HDR* h) {
          // Without the clear, the closing line of the previous frame could pass for this one's.
          kvl::test::Tail::last.clear();
          RPC_DispAMPFrame(h, TRUE, kPeer, 0);
          if (!kvl::test::ends_block()) ++open_blocks;
        });
      }
  // Taken off before the check, so that later tests do not log into Tail.
  kvl_log_set_sink(nullptr);
  EXPECT_EQ(open_blocks, 0);
}

}  // namespace
