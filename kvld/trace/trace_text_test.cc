/*
 * Feeds hex-written byte strings through trace_text_utf8 and compares the UTF-8 that comes back
 * with the expected text. One table covers the character sets and their damaged inputs, and a
 * second test covers small and worst-case buffers. Both rely on a helper that also checks the
 * terminator.
 */
#include "trace/trace_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::hex;

std::string convert(const std::string& bytes, unsigned charset, size_t room = 64) {
  const std::vector<UINT8> in = hex(bytes);
  // The buffer starts full of 'X', so the zero expected at out[n] must have been written by the
  // conversion. A room of 0 would leave no out[n] to read.
  std::vector<char> out(room, 'X');
  const size_t n = trace_text_utf8(in.data(), in.size(), charset, out.data(), out.size());
  EXPECT_EQ(out[n], 0);
  return std::string(out.data(), n);
}

TEST(TraceText, ConvertsEachCharacterSetToUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    unsigned charset;
    std::string utf8;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"ASCII", "4b 76 6c 64", kCharsetAscii, "Kvld"},
      {"ASCII with a byte above 0x7F", "41 e9 42", kCharsetAscii, "A" + fffd + "B"},
      {"UTF-8 kept", "c3 a9 e2 82 ac f0 9f 8e b5", kCharsetUtf8, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
      {"UTF-8 invalid and overlong", "41 ff c0 af 42", kCharsetUtf8, "A" + fffd + fffd + fffd + "B"},
      {"UTF-8 cut inside a sequence", "41 e2 82", kCharsetUtf8, "A" + fffd + fffd},
      {"UTF-16 big-endian", "00 48 00 e9 20 ac", kCharsetUtf16, "H\xC3\xA9\xE2\x82\xAC"},
      {"UTF-16 with a little-endian mark", "ff fe 48 00 e9 00", kCharsetUtf16, "H\xC3\xA9"},
      {"UTF-16 surrogate pair", "d8 3c df b5", kCharsetUtf16, "\xF0\x9F\x8E\xB5"},
      {"UTF-16 lone surrogate and a cut unit", "dc 00 00 41 00", kCharsetUtf16, fffd + "A" + fffd},
      {"UTF-16 ends at a zero unit", "00 41 00 00 00 42", kCharsetUtf16, "A"},
      {"UTF-32", "00 00 00 41 00 01 f3 b5 00 11 00 00", kCharsetUtf32, "A\xF0\x9F\x8E\xB5" + fffd},
      {"another set: ASCII kept, the rest replaced", "41 80", 4, "A" + fffd},
      {"ends at a zero byte", "41 00 42", kCharsetUtf8, "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(convert(c.bytes, c.charset), c.utf8) << c.what;
}

// Room 3 leaves two bytes before the terminator: "A" takes one, the two-byte é no longer fits, and
// the text stops there although the later "B" would fit.
TEST(TraceText, NeverWritesPastItsBuffer) {
  // A text that does not fit is cut at a whole character.
  EXPECT_EQ(convert("41 c3 a9 42", kCharsetUtf8, 3), "A");
  EXPECT_EQ(convert("41 42 43", kCharsetAscii, 1), "");
  // The room for any set holds the worst case.
  std::vector<UINT8> worst(500, 0xFF);
  std::vector<char> out(trace_text_room(500));
  // Each 0xFF becomes the three bytes of U+FFFD, so 500 bytes give 1500, and the terminator fills
  // the room of 1501 exactly.
  EXPECT_EQ(trace_text_utf8(worst.data(), worst.size(), kCharsetAscii, out.data(), out.size()), 1500u);
}

}  // namespace
