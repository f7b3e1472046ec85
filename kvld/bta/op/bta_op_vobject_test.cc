// vCards this formatter builds, read back by an independent parser
// (python3-vobject, a black box): every property and parameter as built,
// in both versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bta/op/bta_op_fmt.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/testing/oracle_test_util.h"

namespace {

tBTA_OP_CARD_PROP prop(UINT16 name, const char* value, UINT32 params = 0) {
  tBTA_OP_CARD_PROP p{};
  p.name = name;
  p.p_data = reinterpret_cast<const UINT8*>(value);
  p.len = UINT16(strlen(value));
  p.parameters = params;
  return p;
}

// The objects as vobject reads them: one line per property, sorted.
std::string vobject_view(const std::string& card) {
  kvl_test::TempDeviceRoot dir;
  const std::string in = dir.path() + "/card.vcf", script = dir.path() + "/read.py", out = dir.path() + "/out";
  std::ofstream(in, std::ios::binary) << card;
  std::ofstream(script) << "import sys, vobject\n"
                           "c = vobject.readOne(open(sys.argv[1]).read())\n"
                           "rows = []\n"
                           "for l in c.getChildren():\n"
                           "  p = ';'.join(k + '=' + ','.join(sorted(v)) for k, v in sorted(l.params.items()))\n"
                           "  s = ','.join(sorted(getattr(l, 'singletonparams', [])))\n"
                           "  rows.append(l.name + '[' + p + '|' + s + ']' + str(l.value))\n"
                           "print('\\n'.join(sorted(rows)))\n";
  if (std::system(("/usr/bin/python3 '" + script + "' '" + in + "' > '" + out + "' 2>&1").c_str()) != 0) return "error";
  std::ifstream f(out);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(BtaOpVobject, BuiltCardsRoundTrip) {
  if (!kvl::test::have_python_module("vobject")) GTEST_SKIP() << "python3-vobject missing";
  const std::vector<tBTA_OP_CARD_PROP> card = {
      prop(BTA_OP_FN, "Jane Doe"),
      prop(BTA_OP_N, "Doe;Jane;;;"),
      prop(BTA_OP_TEL, "+331234", BTA_OP_PARAM(2) | BTA_OP_PARAM(4)),
      prop(BTA_OP_EMAIL, "jane@example.org", BTA_OP_PARAM(2)),
      prop(BTA_OP_ORG, "Acme"),
  };
  std::string cards[2];
  for (UINT8 fmt : {1, 2}) {
    std::vector<UINT8> buf(1000);
    UINT16 len = UINT16(buf.size());
    ASSERT_EQ(BTA_OP_OK, BTA_OpBuildCard(buf.data(), &len, fmt, card.data(), UINT8(card.size())));
    cards[fmt - 1] = std::string(buf.begin(), buf.begin() + len);
  }
  EXPECT_EQ("EMAIL[TYPE=INTERNET|]jane@example.org\n"
            "FN[|]Jane Doe\n"
            "N[|] Jane  Doe \n"
            "ORG[|]['Acme']\n"
            "TEL[TYPE=VOICE,WORK|]+331234\n"
            "VERSION[|]3.0\n",
            vobject_view(cards[1]));
  // 2.1 writes the same words as bare parameters.
  EXPECT_EQ("EMAIL[|INTERNET]jane@example.org\n"
            "FN[|]Jane Doe\n"
            "N[|] Jane  Doe \n"
            "ORG[|]['Acme']\n"
            "TEL[|VOICE,WORK]+331234\n"
            "VERSION[|]2.1\n",
            vobject_view(cards[0]));
  EXPECT_EQ("error", vobject_view("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:cut")) << "the reader can fail";
}

// A card vobject writes (folded lines and all) parses into our records.
TEST(BtaOpVobject, TheirCardParses) {
  if (!kvl::test::have_python_module("vobject")) GTEST_SKIP() << "python3-vobject missing";
  kvl_test::TempDeviceRoot dir;
  const std::string script = dir.path() + "/write.py", out = dir.path() + "/card.vcf";
  std::ofstream(script) << "import sys, vobject\n"
                           "c = vobject.vCard()\n"
                           "c.add('n').value = vobject.vcard.Name(family='Doe', given='Jane')\n"
                           "c.add('fn').value = 'Jane Doe'\n"
                           "t = c.add('tel'); t.value = '+331234'; t.type_param = 'CELL'\n"
                           "c.add('note').value = 'x' * 120\n"
                           "open(sys.argv[1], 'w', newline='').write(c.serialize())\n";
  ASSERT_EQ(0, std::system(("/usr/bin/python3 '" + script + "' '" + out + "'").c_str()));
  std::ifstream f(out, std::ios::binary);
  const std::string card((std::istreambuf_iterator<char>(f)), {});
  tBTA_OP_CARD_PROP props[10];
  UINT8 n = 10;
  ASSERT_EQ(BTA_OP_OK, BTA_OpParseCard(props, &n, reinterpret_cast<const UINT8*>(card.data()), UINT16(card.size())));
  std::vector<std::string> got;
  for (UINT8 i = 0; i < n; ++i) {
    std::string v(reinterpret_cast<const char*>(props[i].p_data), props[i].len);
    if (props[i].name == BTA_OP_NOTE) v = std::to_string(v.size()) + (v.find("\r\n ") != std::string::npos ? " folded" : "");
    got.push_back(std::to_string(props[i].name) + ":" + std::to_string(props[i].parameters) + ":" + v);
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ((std::vector<std::string>{"3:0:Jane Doe", "4:0:123 folded", "6:0:Doe;Jane;;;", "8:16384:+331234"}), got)
      << card;
}

}  // namespace
