// The UTF-8 and UTF-16 conversions of OBEX names against Python's codecs
// (an independent implementation, run as a black box): a corpus of texts
// with surrogate pairs, lone surrogates, sequences cut at the end and
// every size limit converts as Python converts it, and back again.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/obex/obx_api.h"
#include "trace/testing/tshark_test_util.h"
#include "platform/testing/oracle_test_util.h"

namespace {

std::string hex(const std::vector<unsigned>& v, int width) {
  std::string s;
  char b[8];
  for (unsigned x : v) {
    std::snprintf(b, sizeof b, width == 4 ? "%04x" : "%02x", x);
    s += b;
  }
  return s;
}

// For each "utf8hex size" line: the UTF-16 units Python gives for the text
// within size - 1 units (a pair never split; a sequence cut at the end
// dropped), then the UTF-8 of those units within size - 1 bytes.
const char* kScript = R"PY(
import sys
for line in open(sys.argv[1]):
    h, size = line.split()
    size = int(size)
    text = bytes.fromhex(h).decode('utf-8', 'ignore')
    units = []
    for ch in text:
        u = ch.encode('utf-16-be', 'surrogatepass')
        n = len(u) // 2
        if (0xD800 <= ord(ch) <= 0xDFFF) or ord(ch) == 0:
            continue
        if len(units) + n > size - 1:
            break
        units += [int.from_bytes(u[i:i+2], 'big') for i in range(0, len(u), 2)]
    out = b''
    for ch in bytes(b''.join(x.to_bytes(2, 'big') for x in units)).decode('utf-16-be', 'surrogatepass'):
        e = ch.encode('utf-8', 'surrogatepass')
        if len(out) + len(e) > size - 1:
            break
        out += e
    print(''.join('%04x' % x for x in units), out.hex() or '-')
)PY";

TEST(ObxUtfPython, ConversionsMatchPythonsCodecs) {
  if (!kvl::test::have_tool("python3")) GTEST_SKIP() << "python3 missing";
  const std::vector<std::string> texts = {
      "plain", "caf\xC3\xA9", "\xE2\x82\xAC" "100", "\xF0\x9F\x98\x80 smile \xF0\x9F\x8E\x89",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "a\xF0\x90\x80\x80" "b", "\xF4\x8F\xBF\xBD",
      "cut\xE2\x82",                  // a sequence cut at the end
      "cut4\xF0\x9F\x98",             // the same for four bytes
      "x\xC2\xA9y\xEF\xBF\xBDz",
  };
  kvl_test::TempDeviceRoot dir;
  std::string in = dir.path() + "/in.txt", script = dir.path() + "/utf.py";
  std::ofstream(script) << kScript;
  struct Case {
    std::string text;
    UINT16 size;
  };
  std::vector<Case> cases;
  {
    std::ofstream f(in);
    for (const std::string& t : texts)
      for (UINT16 size : {UINT16(1), UINT16(2), UINT16(3), UINT16(4), UINT16(6), UINT16(64)}) {
        std::vector<unsigned> b(t.begin(), t.end());
        for (unsigned& x : b) x &= 0xFF;
        f << hex(b, 2) << " " << size << "\n";
        cases.push_back({t, size});
      }
  }
  std::vector<std::string> want = kvl::test::split(kvl::test::run("python3 '" + script + "' '" + in + "'"), '\n');
  ASSERT_GE(want.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(i) + " size " + std::to_string(c.size));
    std::vector<UINT16> u(c.size + 1);
    UINT16 n = utfc_8_to_16(u.data(), c.size, reinterpret_cast<const UINT8*>(c.text.c_str()));
    ASSERT_GE(n, 1);
    EXPECT_EQ(0, u[n - 1]);
    std::vector<unsigned> got(u.begin(), u.begin() + n - 1);
    std::vector<std::string> w = kvl::test::split(want[i], ' ');
    ASSERT_EQ(2u, w.size()) << want[i];
    EXPECT_EQ(w[0], hex(got, 4));
    std::vector<UINT8> back(c.size + 1);
    UINT16 m = utfc_16_to_8(back.data(), c.size, u.data(), UINT16(n - 1));
    std::vector<unsigned> b(back.begin(), back.begin() + m);
    EXPECT_EQ(w[1] == "-" ? "" : w[1], hex(b, 2));
  }
  // Lone surrogates in UTF-16: a low one alone is written as its own
  // code point (Python's surrogatepass gives the same bytes).
  const UINT16 lone[] = {'a', 0xDC05, 'b'};
  UINT8 out[16];
  UINT16 m = utfc_16_to_8(out, sizeof out, lone, 3);
  std::vector<unsigned> got(out, out + m);
  EXPECT_EQ(kvl::test::split(kvl::test::run("python3 -c \"print('a\\udc05b'.encode('utf-8','surrogatepass').hex())\""),
                             '\n')[0],
            hex(got, 2));
}

}  // namespace
