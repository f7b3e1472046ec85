// The parser's events and results: references, skipped constructs,
// statements cut by piece ends, callback stops and syntax errors. Every
// piece lies in a buffer of its own exact size, so a read past a piece
// is caught by the address checker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack/xml/testing/xml_pars_test_util.h"

namespace {

using xml_test::parse_split;
using V = std::vector<std::string>;
using R = std::vector<tXML_RESULT>;

struct Case {
  const char* what;
  std::string doc;
  // Offsets in doc where one piece ends and the next begins, so n cuts give n + 1 results. {3, 4}
  // on a document of four characters makes the last piece empty: the < kept from the second piece
  // is simply kept again (0, 6, 6).
  std::vector<size_t> cuts;
  // Kept text must be shorter than this size. With 10, the 11 characters from offset 3 to the cut
  // at 14 are not kept (5), and the next piece begins as plain text. With 12 and cuts {9, 10}, the
  // 7 kept characters end inside the value, which grows the area to 11 and then overflows (5).
  UINT16 wa;
  // A statement parsed again after a cut appears once here, although the parser calls back for it
  // on each pass. For an empty element the parser sends no XML_END_TAG, only XML_START_TAG_END
  // with empty set.
  V events;
  R results;
};

TEST(XmlPars, EventsAndResults) {
  const std::vector<Case> cases = {
      {"empty element", "<a/>", {}, 100, {"S a", "E a"}, {0}},
      {"attributes, prefix, tab kept", "<p:a x='1' q:y=\"A\tB\">t</p:a>", {}, 100,
       {"S p:a", "A x=1", "A q:y=A\tB", "T t", "E p:a"}, {0}},
      {"predefined and numeric references", "<a v='&amp;&lt;&gt;&apos;&quot;'>&#x41;&#65;&#0;&#233;&#x20AC;&#x1F600;</a>",
       {}, 100, {"S a", "A v=&<>'\"", "T AA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "E a"}, {0}},
      {"unknown and bad references stand", "<a>&foo;&#xZ;&;&#;&a&lt;</a>", {}, 100,
       {"S a", "T &foo;&#xZ;&;&#;&a&lt;", "E a"}, {0}},
      {"text trimmed, CR LF kept inside, blank text dropped", "<a>\r\n  x\r\ny \r\n<b/>  \n </a>", {}, 100,
       {"S a", "T x\r\ny", "S b", "E b", "E a"}, {0}},
      {"declaration, doctype, comment: result 1", "<?xml version='1.0'?><!DOCTYPE a><!-- c --><a/>", {}, 100,
       {"S a", "E a"}, {1}},
      {"CDATA skipped, result 1, ]]] handled", "<a><![CDATA[<x>]]]>y</a>", {}, 100, {"S a", "T y", "E a"}, {1}},
      {"comment ending ---> in content", "<a><!-- x ---->z</a>", {}, 100, {"S a", "T z", "E a"}, {0}},
      {"end tag before any element", "</x><a/>", {}, 100, {"S a", "E a"}, {5}},
      {"unterminated value", "<a x='1>", {}, 100, {"S a"}, {5}},
      {"= without name", "<a =''/>", {}, 100, {"S a"}, {5}},
      {"no quote", "<a x=1/>", {}, 100, {"S a"}, {5}},
      {"doctype inside content", "<a><!DOCTYPE a></a>", {}, 100, {"S a"}, {5}},
      {"cut in a child's attribute value", "<r>\n <c x='12'/>\n</r>", {10}, 100,
       {"S r", "S c", "A x=12", "E c", "E r"}, {6, 0}},
      {"cut in text before a child", "<r>hello<c/></r>", {9}, 100, {"S r", "T hello", "S c", "E c", "E r"}, {6, 0}},
      {"cut in the root's name", "<?x?><root a='1'/>", {8}, 100, {"S root", "A a=1", "E root"}, {6, 0}},
      {"cut right after <", "<r><", {3, 4}, 100, {"S r"}, {0, 6, 6}},
      {"cut in a reference", "<r>a&amp;b</r>", {6}, 100, {"S r", "T a&b", "E r"}, {6, 0}},
      {"cut in the declaration, three pieces", "<?xml version='1.0'?><r/>", {3, 9}, 100, {"S r", "E r"}, {6, 6, 1}},
      {"statement too long to keep", "<r><c a='0123456789'/></r>", {14}, 10,
       {"S r", "S c", "T 56789'/>", "E r"}, {5, 0}},
      {"token outgrows the work area", "<r><c a='0123456789'/></r>", {9, 10}, 12, {"S r", "S c"}, {6, 6, 5}},
      {"name joined across the kept text", "<r><c a='0123456789'/></r>", {6, 7}, 12,
       {"S r", "S c", "A a=0123456789", "E c", "E r"}, {6, 6, 0}},
      {"text at a piece's begin kept whole", "<r>caf&#xE9;</r>", {3, 7}, 100, {"S r", "T caf\xC3\xA9", "E r"},
       {0, 6, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xml_test::Run run = parse_split(c.doc, c.cuts, c.wa);
    EXPECT_EQ(c.events, run.events);
    EXPECT_EQ(c.results, run.results);
  }
}

// A callback refusing an attribute stops with 4 at the statement, and the
// same piece resumes there: the element is reported once in the end.
TEST(XmlPars, CallbackStopResumesAtTheStatement) {
  const std::string doc = "<r a='0'>\n <c x='1' y='2'/>\n</r>";
  // Attribute a is read while status is 1, where a restart goes back to the root's name; x and y
  // are read in content, where it goes back to the child's <.
  for (int stop : {0, 1, 2}) {
    SCOPED_TRACE(stop);
    xml_test::Run run = parse_split(doc, {}, 100, stop);
    EXPECT_EQ((V{"S r", "A a=0", "S c", "A x=1", "A y=2", "E c", "E r"}), run.events);
    EXPECT_EQ((R{4, 0}), run.results);
  }
  // Also when the statement was kept from the previous piece.
  xml_test::Run run = parse_split(doc, {14}, 100, 1);
  EXPECT_EQ((V{"S r", "A a=0", "S c", "A x=1", "A y=2", "E c", "E r"}), run.events);
  // The cut at 14 leaves "<c " to keep (6). The refusal then gives 4, and the resumed call
  // restarts inside the work area before it returns to the piece.
  EXPECT_EQ((R{6, 4, 0}), run.results);
}

TEST(XmlPars, EventSevenCarriesTheKeptText) {
  struct Seen {
    std::string kept;
    // No parser result has this value, so a missing XML_COPY would show.
    tXML_RESULT res = 99;
  } seen;
  tXML_MUL_STATE st;
  XML_InitPars(&st, [](UINT8 ev, tXML_EVENT_DATA* d, void* u) -> BOOLEAN {
    Seen* s = static_cast<Seen*>(u);
    // The text is copied at once because the work area still grows: the = is taken in behind the
    // kept name x.
    if (ev == XML_COPY) s->kept.assign(d->p_bfr, d->copied), s->res = d->res;
    return ev != XML_PARSE_END;
  }, &seen);
  char area[100];
  // Must follow XML_InitPars, which zeroes the state; without a work area nothing is kept and the
  // first call would give XML_ERR.
  st.last_bfr = {area, sizeof area};
  char p1[] = {'<', 'r', '>', '<', 'c', ' ', 'x'};
  char p2[] = {'=', '\'', '1', '\'', '/', '>', '<', '/', 'r', '>'};
  tXML_MUL_INPUT in1{7, p1, p1 + sizeof p1}, in2{8, p2, p2 + sizeof p2};
  EXPECT_EQ(XML_NO_END, XML_MulParse(&st, &in1));
  EXPECT_EQ(XML_SUCCESS, XML_MulParse(&st, &in2));
  EXPECT_EQ("<c x", seen.kept);
  EXPECT_EQ(XML_ERR, seen.res);  // the cut statement was an error until kept
  EXPECT_EQ(8u, st.usr);
}

TEST(XmlPars, RefusesBadCalls) {
  tXML_MUL_STATE st;
  // The null user data is never used, as both calls return before any callback.
  XML_InitPars(&st, &xml_test::Recorder::cback, nullptr);
  char b[4] = {'<', 'a', '/', '>'};
  tXML_MUL_INPUT back{0, b + 2, b};
  EXPECT_EQ(XML_ERR, XML_MulParse(&st, &back));
  char big[600];
  // 600 is above XML_LAST_BFR_MAX (514); the input itself is valid this time, so only the size can
  // cause the refusal.
  st.last_bfr = {big, sizeof big};
  tXML_MUL_INPUT in{0, b, b + 4};
  EXPECT_EQ(XML_ERR, XML_MulParse(&st, &in));
}

}  // namespace
