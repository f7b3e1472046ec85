// The builder's output byte by byte, the escaping of text and values, and
// the replacement of bytes that XML cannot carry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stack/xml/xml_bld_api.h"

namespace {

// Each case makes one builder call on a fresh buffer and checks four things: the result, the text,
// the moved write position and the NUL under it. A new case needs only a new row in the table.
TEST(XmlBld, WritesAndRefuses) {
  struct Case {
    const char* what;
    // Gets the address of the write position, because the builder moves the caller's pointer past
    // what it appended.
    std::function<UINT16(char**)> call;
    // 0 is XML_BLD_OK, 1 is XML_BLD_REFUSED.
    UINT16 res;
    // The whole expected buffer text. It is empty for a refused call, which must append nothing.
    std::string out;
  };
  // Literals such as "a\x01" "b\x1f" are split because b is itself a hex digit and would otherwise
  // be read as part of the escape.
  const std::vector<Case> cases = {
      {"start tag", [](char** p) { return XML_BufAddTag(p, nullptr, "a", TRUE, FALSE); }, 0, "<a>"},
      {"end tag", [](char** p) { return XML_BufAddTag(p, nullptr, "a", FALSE, FALSE); }, 0, "</a>\n"},
      {"prefixed start left open", [](char** p) { return XML_BufAddTag(p, "s", "Body", TRUE, TRUE); }, 0, "<s:Body"},
      {"no name", [](char** p) { return XML_BufAddTag(p, "s", nullptr, TRUE, FALSE); }, 1, ""},
      {"attribute, close 0", [](char** p) { return XML_BufAddAttribute(p, nullptr, "x", "1", 0); }, 0, " x=\"1\""},
      {"attribute, close 1", [](char** p) { return XML_BufAddAttribute(p, "p", "x", "1", 1); }, 0, " p:x=\"1\">\n"},
      {"attribute, close 2", [](char** p) { return XML_BufAddAttribute(p, nullptr, "x", "1", 2); }, 0, " x=\"1\"/>\n"},
      {"attribute, close 3", [](char** p) { return XML_BufAddAttribute(p, nullptr, "x", "1", 3); }, 0, " x=\"1"},
      {"no value, close 2", [](char** p) { return XML_BufAddAttribute(p, nullptr, "x", nullptr, 2); }, 0, "/>\n"},
      {"no value, close 0", [](char** p) { return XML_BufAddAttribute(p, nullptr, "x", nullptr, 0); }, 1, ""},
      {"value escaped", [](char** p) { return XML_BufAddAttribute(p, nullptr, "n", "a\"/><x y='&", 0); }, 0,
       " n=\"a&quot;/&gt;&lt;x y=&apos;&amp;\""},
      {"text escaped", [](char** p) { return XML_BufAddCharData(p, "1<2 & \"q\" 'a' >"); }, 0,
       "1&lt;2 &amp; &quot;q&quot; &apos;a&apos; &gt;"},
      {"no text", [](char** p) { return XML_BufAddCharData(p, nullptr); }, 1, ""},
      // TAB, LF and CR survive a reader only as references in a value, CR in text too.
      {"value blanks", [](char** p) { return XML_BufAddAttribute(p, nullptr, "v", "a\tb\nc\rd e", 0); }, 0,
       " v=\"a&#9;b&#10;c&#13;d e\""},
      {"text blanks", [](char** p) { return XML_BufAddCharData(p, "a\tb\nc\rd"); }, 0, "a\tb\nc&#13;d"},
      // Every byte that starts no XML character becomes one U+FFFD.
      {"value controls", [](char** p) { return XML_BufAddAttribute(p, nullptr, "v", "a\x01" "b\x1f\x0b", 0); }, 0,
       " v=\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"text controls", [](char** p) { return XML_BufAddCharData(p, "\x01\x08\x0c\x0e"); }, 0,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"non-characters and surrogate", [](char** p) { return XML_BufAddCharData(p, "\xEF\xBF\xBE|\xED\xA0\x80"); },
       0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"malformed UTF-8", [](char** p) { return XML_BufAddCharData(p, "\xC0\xAF\xE2\x82|\xF5\xFF"); }, 0,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated at the end", [](char** p) { return XML_BufAddCharData(p, "x\xF0\x9F\x98"); }, 0,
       "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"characters kept", [](char** p) { return XML_BufAddCharData(p, "\x7F\xC2\x80\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"); },
       0, "\x7F\xC2\x80\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must hold the longest expected text plus its NUL; that is now "text escaped" with 45
    // characters.
    char buf[128];
    // Non-zero filler, so that a terminator the builder fails to write is not hidden by a zero
    // already there.
    std::fill(std::begin(buf), std::end(buf), 'Z');
    // A refused call leaves this NUL in place, so the buffer then reads as the empty string.
    buf[0] = 0;
    char* p = buf;
    EXPECT_EQ(c.res, c.call(&p));
    EXPECT_EQ(c.out, std::string(buf));
    // After "<a>" the position is buf + 3; after a refusal it is still buf.
    EXPECT_EQ(buf + c.out.size(), p);
    // The next append starts on this NUL and overwrites it, which is how successive calls join
    // into one string.
    EXPECT_EQ(0, *p);
  }
}

}  // namespace
