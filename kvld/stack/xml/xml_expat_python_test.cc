// The parser against Python's expat (an independent parser, run as a
// black box): over a corpus with references, CDATA, comments, processing
// instructions, a doctype and prefixes, split at every point into two
// pieces and at many points into three, with work areas of 100 and 200
// bytes, the events that stand equal expat's (text compared without its
// blanks and CDATA text left out: this parser trims text and skips
// CDATA). Malformed documents that expat rejects end with result 5 (or
// 6 when the object ends inside the broken statement). The
// builder's output passes xmllint and reads back through the parser, and
// values and text holding blanks, controls and malformed UTF-8 read back
// through expat as written (U+FFFD for what XML cannot carry). A missing
// oracle fails these tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/xml/xml_bld_api.h"
#include "stack/xml/testing/xml_pars_test_util.h"
#include "trace/testing/tshark_test_util.h"
#include "platform/testing/oracle_test_util.h"

namespace {

using xml_test::parse_split;

const char* kScript = R"PY(
import sys, xml.parsers.expat
def ws(s):
    return ''.join(s.split())
for line in open(sys.argv[1]):
    doc = bytes.fromhex(line.strip())
    out, text, cdata = [], [], [False]
    def flush():
        t = ws(''.join(text))
        text.clear()
        if t:
            out.append('T ' + t)
    def start(name, attrs):
        flush()
        out.append('S ' + name)
        for i in range(0, len(attrs), 2):
            out.append('A %s=%s' % (attrs[i], attrs[i + 1]))
    def end(name):
        flush()
        out.append('E ' + name)
    def chars(s):
        if not cdata[0]:
            text.append(s)
    p = xml.parsers.expat.ParserCreate()
    p.ordered_attributes = True
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = chars
    p.StartCdataSectionHandler = lambda: cdata.__setitem__(0, True)
    p.EndCdataSectionHandler = lambda: cdata.__setitem__(0, False)
    try:
        p.Parse(doc, True)
        flush()
        print('|'.join(out).encode('utf-8').hex())
    except xml.parsers.expat.ExpatError:
        print('ERROR')
)PY";

std::string hex(const std::string& s) {
  std::string h;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

// Our events in the oracle's form: text joined between markup events and
// stripped of blanks, blanks in values as expat normalises them.
std::string normal(const std::vector<std::string>& ev) {
  std::vector<std::string> out;
  std::string text;
  auto flush = [&] {
    std::string t;
    for (char c : text)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') t += c;
    if (!t.empty()) out.push_back("T " + t);
    text.clear();
  };
  for (const std::string& e : ev) {
    if (e.rfind("T ", 0) == 0) {
      text += e.substr(2);
      continue;
    }
    flush();
    std::string x = e;
    if (x.rfind("A ", 0) == 0)
      for (char& c : x)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    out.push_back(x);
  }
  flush();
  std::string j;
  for (size_t i = 0; i < out.size(); i++) j += (i ? "|" : "") + out[i];
  return j;
}

std::vector<std::string> oracle(const std::vector<std::string>& docs, const std::string& dir) {
  std::string in = dir + "/docs.txt", script = dir + "/expat.py";
  std::ofstream(script) << kScript;
  {
    std::ofstream f(in);
    for (const std::string& d : docs) f << hex(d) << "\n";
  }
  return kvl::test::split(kvl::test::run("python3 '" + script + "' '" + in + "'"), '\n');
}

TEST(XmlExpatPython, EventsMatchExpatAtEverySplit) {
  ASSERT_TRUE(kvl::test::have_tool("python3")) << "python3 (the expat oracle) missing";
  const std::vector<std::string> docs = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r>\n<!-- head -->\n"
      "<r xmlns:p=\"urn:x\" a='1'>\n  <p:c k=\"v&amp;w\" m='&lt;&#x41;&#233;'/>\n"
      "  <t>caf&#xE9; &quot;q&quot; &#8364;</t>\n  <?pi data?>\n"
      "  <d><![CDATA[<no>]]>after</d>\n  <!-- c -->\n  <e\n    x = \"tab\there\"\n  >\r\n  one\r\n  two\n  </e >\n</r>\n",
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<s:Body><u:GetJobAttributes xmlns:u=\"urn:schemas-bluetooth-org:service:Printer:1\">"
      "<JobId>12</JobId></u:GetJobAttributes></s:Body></s:Envelope>",
      "<images-listing version=\"1.0\"><image handle=\"1000001\" created=\"20051120T110000\"/>"
      "<image handle=\"1000002\" created=\"20051121T100000Z\" modified=\"x\"/></images-listing>",
      "<a>x<b>y</b>z<c/>w</a>",
  };
  const std::vector<std::string> bad = {
      "<r><c x='1></r>", "<r><c =''/></r>", "<r><c x=1/></r>", "<r><!DOCTYPE x></r>", "</x><r/>",
  };
  kvl_test::TempDeviceRoot dir;
  std::vector<std::string> all = docs;
  all.insert(all.end(), bad.begin(), bad.end());
  std::vector<std::string> want = oracle(all, dir.path());
  ASSERT_GE(want.size(), all.size());
  for (size_t d = 0; d < docs.size(); d++) {
    SCOPED_TRACE(d);
    ASSERT_NE("ERROR", want[d]);
    std::string w;
    for (size_t i = 0; i + 1 < want[d].size(); i += 2) w += char(std::stoi(want[d].substr(i, 2), nullptr, 16));
    const std::string& doc = docs[d];
    for (UINT16 wa : {UINT16(100), UINT16(200)}) {
      auto check = [&](const std::vector<size_t>& cuts) {
        xml_test::Run run = parse_split(doc, cuts, wa);
        for (tXML_RESULT r : run.results) ASSERT_TRUE(r <= 1 || r == 6) << r;
        ASSERT_LE(run.results.back(), 1);
        ASSERT_EQ(w, normal(run.events));
      };
      check({});
      for (size_t i = 1; i < doc.size(); i++) {
        SCOPED_TRACE("cut " + std::to_string(i) + " wa " + std::to_string(wa));
        check({i});
        if (HasFatalFailure()) return;
        for (size_t j = i + 1; j < doc.size() && j < i + 12; j += 3) {
          SCOPED_TRACE("and " + std::to_string(j));
          check({i, j});
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  for (size_t b = 0; b < bad.size(); b++) {
    SCOPED_TRACE(bad[b]);
    EXPECT_EQ("ERROR", want[docs.size() + b]);
    xml_test::Run run = parse_split(bad[b], {}, 100);
    EXPECT_GE(run.results.back(), XML_ERR);  // a syntax error, or cut inside a statement at the end
    for (size_t i = 1; i < bad[b].size(); i++) parse_split(bad[b], {i}, 100);  // no read past a piece
  }
}

TEST(XmlExpatPython, BuilderOutputPassesXmllint) {
  ASSERT_TRUE(kvl::test::have_tool("xmllint")) << "xmllint (the oracle) missing";
  char buf[1024];
  buf[0] = 0;
  char* p = buf;
  const char* hostile = "a<b>&c\"d'e</x><y z='1'>";
  XML_BufAddTag(&p, "s", "Envelope", TRUE, TRUE);
  XML_BufAddAttribute(&p, "xmlns", "s", "http://schemas.xmlsoap.org/soap/envelope/", 1);
  XML_BufAddTag(&p, nullptr, "JobName", TRUE, TRUE);
  XML_BufAddAttribute(&p, nullptr, "v", hostile, 0);
  XML_BufAddAttribute(&p, nullptr, "w", "plain", 1);
  XML_BufAddCharData(&p, hostile);
  XML_BufAddTag(&p, nullptr, "JobName", FALSE, FALSE);
  XML_BufAddTag(&p, nullptr, "img", TRUE, TRUE);
  XML_BufAddAttribute(&p, nullptr, "handle", hostile, 2);
  XML_BufAddTag(&p, "s", "Envelope", FALSE, FALSE);
  kvl_test::TempDeviceRoot dir;
  std::string f = dir.path() + "/out.xml";
  std::ofstream(f) << buf;
  EXPECT_EQ(0, std::system(("xmllint --noout '" + f + "'").c_str())) << buf;
  // Read back, the hostile text is one value and one text again.
  xml_test::Run run = parse_split(buf, {}, 100);
  const std::string h = hostile;
  EXPECT_EQ((std::vector<std::string>{"S s:Envelope", "A xmlns:s=http://schemas.xmlsoap.org/soap/envelope/",
                                      "S JobName", "A v=" + h, "A w=plain", "T " + h, "E JobName", "S img",
                                      "A handle=" + h, "E img", "E s:Envelope"}),
            run.events);
}

// Values and text holding blanks, controls and bytes that are no UTF-8:
// xmllint takes the document, and expat reads TAB, LF and CR back as they
// were written, each byte XML cannot carry as one U+FFFD.
const char* kReadBack = R"PY(
import sys, xml.parsers.expat
out, text = [], []
p = xml.parsers.expat.ParserCreate()
p.ordered_attributes = True
p.StartElementHandler = lambda n, a: out.extend('A %s=%s' % (a[i], a[i + 1]) for i in range(0, len(a), 2))
p.CharacterDataHandler = text.append
p.Parse(open(sys.argv[1], 'rb').read(), True)
print('|'.join(out + ['T ' + ''.join(text)]).encode('utf-8').hex())
)PY";

TEST(XmlExpatPython, BuilderOutputReadsBackThroughExpatAndXmllint) {
  ASSERT_TRUE(kvl::test::have_tool("python3")) << "python3 (the expat oracle) missing";
  ASSERT_TRUE(kvl::test::have_tool("xmllint")) << "xmllint (the oracle) missing";
  struct Case {
    const char* what;
    std::string in, back;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"blanks", "a\tb\nc\rd  e\r\n", "a\tb\nc\rd  e\r\n"},
      {"U+0001 and other controls", std::string("x\x01y\x1f\x0b\x0c", 6), "x" + r + "y" + r + r + r},
      {"non-characters", "\xEF\xBF\xBE\xEF\xBF\xBF.", r + r + r + r + r + r + "."},
      {"surrogate", "\xED\xB0\x80", r + r + r},
      {"malformed UTF-8", "\xC0\xAF\xE2\x82.\xFF", r + r + r + r + "." + r},
      {"characters kept", "\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 <&>\"'", "\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 <&>\"'"},
  };
  kvl_test::TempDeviceRoot dir;
  std::string script = dir.path() + "/read.py";
  std::ofstream(script) << kReadBack;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buf(64 + 12 * c.in.size(), 'Z');
    buf[0] = 0;
    char* p = buf.data();
    XML_BufAddTag(&p, nullptr, "r", TRUE, TRUE);
    XML_BufAddAttribute(&p, nullptr, "v", c.in.c_str(), 0);
    XML_BufAddAttribute(&p, nullptr, "w", c.in.c_str(), 1);
    XML_BufAddCharData(&p, c.in.c_str());
    XML_BufAddTag(&p, nullptr, "r", FALSE, FALSE);
    std::string doc(buf.data(), size_t(p - buf.data()));
    ASSERT_LE(doc.size(), 7 + 2 * (5 + 6 * c.in.size()) + 3 + 6 * c.in.size() + 5);  // what callers size for
    std::string f = dir.path() + "/out.xml";
    std::ofstream(f, std::ios::binary) << doc;
    EXPECT_EQ(0, std::system(("xmllint --noout '" + f + "'").c_str())) << doc;
    std::string got = kvl::test::run("python3 '" + script + "' '" + f + "'");
    while (!got.empty() && (got.back() == '\n' || got.back() == '\r')) got.pop_back();
    EXPECT_EQ(hex("A v=" + c.back + "|A w=" + c.back + "|T \n" + c.back), got) << doc;  // close 1 ends the start tag with LF
    // And the engine's own parser reads the values back alike (text with
    // the raw blanks around it trimmed, as it reports text).
    std::string text = c.back;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    xml_test::Run run = parse_split(doc, {}, 200);
    EXPECT_EQ((std::vector<std::string>{"S r", "A v=" + c.back, "A w=" + c.back, "T " + text, "E r"}),
              run.events);
  }
}

}  // namespace
