// Each layout consumes exactly the parameter length the controller
// interface defines for its command, event or return parameters: the
// stated length decodes without the length error, one byte more gets it.
#include <gtest/gtest.h>

#include <algorithm>

#include "trace/trace_api.h"
#include "trace/testing/trace_test_util.h"

namespace {


// One table row: an opcode or event code and the value for the packet's length byte. The header is
// not counted in len, but for Command Complete the packet count and the opcode are, as they are
// parameters of that event.
struct Width {
  UINT16 code;
  int len;
};

// Decodes the bytes as a command or an event and looks for a line that starts with the error text;
// rfind with position 0 matches at the start of the line only. The wording is part of the test: if
// the decoder's message changes, the EXPECT_TRUE halves fail.
bool length_error(const std::vector<UINT8>& bytes, bool event) {
  auto lines = kvl::test::decoded_lines(event ? 'E' : 'C', bytes);
  return std::any_of(lines.begin(), lines.end(),
                     [](const std::string& l) { return l.rfind("ERROR - parameter length", 0) == 0; });
}

// Builds the opcode low byte first, then the length, then len zero bytes. Opcode 0x0405 with 13
// gives 05 04 0D and 13 zeros, 16 bytes in all.
std::vector<UINT8> command(UINT16 op, int len) {
  std::vector<UINT8> p = {UINT8(op), UINT8(op >> 8), UINT8(len)};
  p.resize(size_t(3 + len), 0);
  return p;
}

// The event header is two bytes, code and length, so the first parameter sits at index 2; the
// group cases below rely on that.
std::vector<UINT8> event(UINT8 code, int len) {
  std::vector<UINT8> p = {code, UINT8(len)};
  p.resize(size_t(2 + len), 0);
  return p;
}

// Wraps return parameters in a Command Complete event: packet count 1, the opcode, then zeros. A
// len below 3 would cut into the opcode. For 0x0C03 with 4 the bytes are 0E 04 01 03 0C 00, where
// the last one is the status.
std::vector<UINT8> complete(UINT16 op, int len) {
  std::vector<UINT8> p = {0x0E, UINT8(len), 1, UINT8(op), UINT8(op >> 8)};
  p.resize(size_t(2 + len), 0);
  return p;
}

// With all parameters zero, a command whose size depends on a selector is measured in its zero
// form. Set Event Filter, 0x0C05, has length 1 because filter type 0 ends after its own byte.
TEST(HciLayoutWidth, Commands) {
  const Width table[] = {
      {0x0401, 5},  {0x0402, 0},  {0x0403, 9},  {0x0404, 0},  {0x0405, 13}, {0x0406, 3},
      {0x0407, 4},  {0x0408, 6},  {0x0409, 7},  {0x040A, 7},  {0x040B, 22}, {0x040C, 6},
      {0x040D, 23}, {0x040E, 6},  {0x040F, 4},  {0x0411, 2},  {0x0413, 3},  {0x0415, 2},
      {0x0417, 1},  {0x0419, 10}, {0x041A, 6},  {0x041B, 2},  {0x041C, 3},  {0x041D, 2},
      {0x041F, 2},  {0x0420, 2},  {0x0428, 17}, {0x0429, 21}, {0x042A, 7},  {0x042B, 9},
      {0x042C, 6},  {0x042D, 6},  {0x042E, 10}, {0x042F, 6},  {0x0430, 38}, {0x0433, 6},
      {0x0434, 7},  {0x0435, 3},  {0x0437, 2},  {0x0438, 33}, {0x0439, 33}, {0x043A, 2},
      {0x043B, 2},  {0x043C, 34}, {0x0801, 6},  {0x0803, 10}, {0x0804, 2},  {0x0805, 6},
      {0x0806, 2},  {0x0807, 20}, {0x0809, 2},  {0x080B, 7},  {0x080C, 2},  {0x080D, 4},
      {0x080E, 0},  {0x080F, 2},  {0x0810, 21}, {0x0811, 8},  {0x0C01, 8},  {0x0C03, 0},
      {0x0C05, 1},  {0x0C08, 2},  {0x0C09, 0},  {0x0C0A, 1},  {0x0C0B, 0},  {0x0C0D, 7},
      {0x0C11, 1},  {0x0C12, 7},  {0x0C13, 248}, {0x0C14, 0}, {0x0C16, 2},  {0x0C18, 2},
      {0x0C1A, 1},  {0x0C1C, 4},  {0x0C1E, 4},  {0x0C20, 1},  {0x0C22, 1},  {0x0C24, 3},
      {0x0C26, 2},  {0x0C27, 2},  {0x0C28, 4},  {0x0C2A, 1},  {0x0C2C, 1},  {0x0C2D, 3},
      {0x0C2F, 1},  {0x0C31, 1},  {0x0C33, 7},  {0x0C35, 1},  {0x0C36, 2},  {0x0C37, 4},
      {0x0C3A, 1},  {0x0C3C, 1},  {0x0C3E, 1},  {0x0C3F, 10}, {0x0C43, 1},  {0x0C45, 1},
      {0x0C47, 1},  {0x0C49, 1},  {0x0C53, 2},  {0x0C56, 1},  {0x0C59, 1},  {0x0C5F, 3},
      {0x0C60, 7},  {0x0C62, 2},  {0x0C63, 8},  {0x0C65, 5},  {0x0C67, 1},  {0x1001, 0},
      {0x1004, 1},  {0x1009, 0},  {0x1401, 2},  {0x1402, 2},  {0x1403, 2},  {0x1405, 2},
      {0x1406, 2},  {0x1407, 3},  {0x140A, 5},  {0x140B, 5},  {0x1802, 1},  {0x1804, 1},
  };
  for (const Width& w : table) {
    // Names the row in a failure message, in the hex notation of the table; the expectations alone
    // would point at the same two lines for each row.
    SCOPED_TRACE(testing::Message() << std::hex << w.code);
    EXPECT_FALSE(length_error(command(w.code, w.len), false));
    EXPECT_TRUE(length_error(command(w.code, w.len + 1), false));
  }
}

// Events that carry a list are measured here with a count of zero, so 0x02 and 0x15 take just the
// count byte. The cases after the loop add one element to the list.
TEST(HciLayoutWidth, Events) {
  const Width table[] = {
      {0x01, 1},  {0x02, 1},  {0x03, 11}, {0x04, 10}, {0x05, 4},   {0x06, 3},  {0x07, 255},
      {0x08, 4},  {0x09, 3},  {0x0A, 4},  {0x0B, 11}, {0x0C, 8},   {0x0D, 21}, {0x0F, 4},
      {0x10, 1},  {0x11, 2},  {0x12, 8},  {0x13, 1},  {0x14, 6},   {0x15, 1},  {0x16, 6},
      {0x17, 6},  {0x18, 23}, {0x1A, 1},  {0x1B, 3},  {0x1C, 5},   {0x1D, 5},  {0x1E, 2},
      {0x1F, 7},  {0x20, 7},  {0x21, 22}, {0x22, 1},  {0x23, 13},  {0x2C, 17}, {0x2D, 9},
      {0x2E, 11}, {0x30, 3},  {0x31, 6},  {0x32, 9},  {0x33, 10},  {0x34, 6},  {0x35, 6},
      {0x36, 7},  {0x38, 4},  {0x39, 2},  {0x3B, 10}, {0x3C, 7},   {0x3D, 14}, {0x40, 2},
      {0x41, 1},  {0x42, 3},  {0x43, 2},  {0x44, 1},  {0x45, 5},   {0x46, 4},  {0x47, 3},
      {0x48, 3},  {0x4C, 3},  {0x4D, 2},
  };
  for (const Width& w : table) {
    SCOPED_TRACE(testing::Message() << std::hex << w.code);
    EXPECT_FALSE(length_error(event(UINT8(w.code), w.len), true));
    EXPECT_TRUE(length_error(event(UINT8(w.code), w.len + 1), true));
  }
  // Groups: one response, handle or key each.
  std::vector<UINT8> inq = event(0x02, 15);
  // Sets the response count, the first parameter. The length 15 is this byte plus one 14-byte
  // response.
  inq[2] = 1;
  EXPECT_FALSE(length_error(inq, true));
  std::vector<UINT8> keys = event(0x15, 23);
  // One returned key takes 6 address bytes and 16 key bytes, so 1 + 22 = 23.
  keys[2] = 1;
  EXPECT_FALSE(length_error(keys, true));
  std::vector<UINT8> blocks = event(0x48, 9);
  // The handle count follows a two-byte block total, hence index 4. One group is three two-byte
  // values: 3 + 6 = 9.
  blocks[4] = 1;
  EXPECT_FALSE(length_error(blocks, true));
}

// Lengths include the three bytes before the return parameters. For 0x1002, 68 is 3 + 1 status
// byte + 64 bytes of command mask; for 0x0C14, 252 is 3 + 1 + 248 bytes of name.
TEST(HciLayoutWidth, CommandCompleteReturns) {
  const Width table[] = {
      {0x0402, 4},  {0x0403, 4},  {0x0C03, 4},  {0x0C13, 4},  {0x0C52, 4},  {0x1804, 4},
      {0x0408, 10}, {0x040B, 10}, {0x040C, 10}, {0x040D, 10}, {0x040E, 10}, {0x041A, 10},
      {0x0420, 11}, {0x042B, 10}, {0x042C, 10}, {0x042D, 10}, {0x042E, 10}, {0x042F, 10},
      {0x0430, 10}, {0x0433, 10}, {0x0434, 10}, {0x043B, 6},  {0x0809, 7},  {0x080C, 8},
      {0x080D, 6},  {0x080E, 6},  {0x0811, 6},  {0x0C08, 6},  {0x0C09, 5},  {0x0C0D, 8},
      {0x0C11, 5},  {0x0C12, 6},  {0x0C14, 252}, {0x0C15, 6}, {0x0C17, 6},  {0x0C19, 5},
      {0x0C1B, 8},  {0x0C1D, 8},  {0x0C1F, 5},  {0x0C21, 5},  {0x0C23, 7},  {0x0C25, 6},
      {0x0C27, 8},  {0x0C28, 6},  {0x0C29, 5},  {0x0C2B, 5},  {0x0C2D, 7},  {0x0C2E, 5},
      {0x0C36, 8},  {0x0C37, 6},  {0x0C38, 5},  {0x0C39, 5},  {0x0C3B, 5},  {0x0C3D, 5},
      {0x0C42, 5},  {0x0C44, 5},  {0x0C46, 5},  {0x0C48, 5},  {0x0C55, 5},  {0x0C57, 36},
      {0x0C58, 5},  {0x0C60, 10}, {0x0C61, 6},  {0x0C64, 9},  {0x0C66, 5},  {0x0C69, 8},
      {0x1001, 12}, {0x1002, 68}, {0x1003, 12}, {0x1004, 14}, {0x1005, 11}, {0x1007, 5},
      {0x1009, 10}, {0x100A, 10}, {0x1401, 8},  {0x1402, 6},  {0x1403, 7},  {0x1405, 7},
      {0x1406, 17}, {0x1407, 12}, {0x1409, 34}, {0x140B, 5},  {0x1801, 5},
  };
  for (const Width& w : table) {
    SCOPED_TRACE(testing::Message() << std::hex << w.code);
    EXPECT_FALSE(length_error(complete(w.code, w.len), true));
    EXPECT_TRUE(length_error(complete(w.code, w.len + 1), true));
  }
}

}  // namespace
