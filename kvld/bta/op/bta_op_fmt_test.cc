// The vCard builder and parser as tables of cases: the filter, TYPE lists
// against separate parameters, the 3.0 rule on encodings, the media rule,
// buffer limits, groups, folds and soft breaks, the version check.
#include "bta/op/bta_op_fmt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

tBTA_OP_CARD_PROP prop(UINT16 name, const char* value, UINT32 params = 0, const char* custom = nullptr) {
  tBTA_OP_CARD_PROP p{};
  p.name = name;
  p.p_data = reinterpret_cast<const UINT8*>(value);
  p.len = UINT16(strlen(value));
  p.parameters = params;
  p.p_param = reinterpret_cast<const UINT8*>(custom);
  p.param_len = custom ? UINT16(strlen(custom)) : 0;
  return p;
}

std::string build(UINT8 fmt, const std::vector<tBTA_OP_CARD_PROP>& props, UINT8* result = nullptr, UINT16 room = 2000) {
  std::vector<UINT8> buf(room + 1, 0xEE);
  UINT16 len = room;
  UINT8 r = BTA_OpBuildCard(buf.data(), &len, fmt, props.data(), UINT8(props.size()));
  if (result) *result = r;
  EXPECT_EQ(0xEE, buf[room]) << "written past the buffer";
  return std::string(buf.begin(), buf.begin() + len);
}

const std::string k21 = "BEGIN:VCARD\r\nVERSION:2.1\r\n", k30 = "BEGIN:VCARD\r\nVERSION:3.0\r\n", kEnd = "END:VCARD\r\n";

TEST(BtaOpFmt, BuildTable) {
  const UINT32 work_voice = BTA_OP_PARAM(2) | BTA_OP_PARAM(4);
  const struct {
    UINT8 fmt;
    tBTA_OP_CARD_PROP p;
    const char* line;  // "" when left out
  } cases[] = {
      {1, prop(BTA_OP_TEL, "123", work_voice), "TEL;WORK;VOICE:123\r\n"},
      {2, prop(BTA_OP_TEL, "123", work_voice), "TEL;TYPE=WORK,VOICE:123\r\n"},
      {1, prop(BTA_OP_NOTE, "a=\r\nb", BTA_OP_ENC_QUOTED_PRINTABLE | BTA_OP_CHAR_UTF_8),
       "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=\r\nb\r\n"},
      {2, prop(BTA_OP_NOTE, "x", BTA_OP_ENC_QUOTED_PRINTABLE), ""},
      {2, prop(BTA_OP_NOTE, "x", BTA_OP_CHAR_UTF_8), ""},
      {2, prop(BTA_OP_PHOTO, "AAAA", BTA_OP_ENC_BINARY | BTA_OP_PARAM(3)), "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"},
      {1, prop(BTA_OP_PHOTO, "http://x", BTA_OP_PARAM(1) | BTA_OP_PARAM(3)), "PHOTO;VALUE=URI:http://x\r\n"},
      {1, prop(BTA_OP_SOUND, "s", BTA_OP_ENC_BASE64 | BTA_OP_CHAR_UTF_8 | BTA_OP_PARAM(4)),
       "SOUND;ENCODING=BASE64;TYPE=WAVE:s\r\n"},
      {1, prop(BTA_OP_N, "Doe;Jane;;;", 0, "LANGUAGE=en"), "N;LANGUAGE=en:Doe;Jane;;;\r\n"},
      {2, prop(BTA_OP_N, "Doe;Jane;;;", 0, "LANGUAGE=en"), "N;LANGUAGE=en:Doe;Jane;;;\r\n"},
      {1, prop(BTA_OP_CALL_DATETIME, "RECEIVED:20260101T101010"), "X-IRMC-CALL-DATETIME;RECEIVED:20260101T101010\r\n"},
      {1, prop(BTA_OP_ADR, ";;Main St 1;Town;;;", BTA_OP_PARAM(5)), "ADR;HOME:;;Main St 1;Town;;;\r\n"},
      {2, prop(BTA_OP_EMAIL, "a@b", BTA_OP_PARAM(1) | BTA_OP_PARAM(2)), "EMAIL;TYPE=PREF,INTERNET:a@b\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    UINT8 r = 9;
    EXPECT_EQ((c.fmt == 1 ? k21 : k30) + c.line + kEnd, build(c.fmt, {c.p}, &r));
    EXPECT_EQ(BTA_OP_OK, r);
  }
}

TEST(BtaOpFmt, FilterLimitsAndBadRecords) {
  const std::vector<tBTA_OP_CARD_PROP> card = {prop(BTA_OP_FN, "Jane Doe"), prop(BTA_OP_N, "Doe;Jane"),
                                               prop(BTA_OP_TEL, "123", BTA_OP_PARAM(7)), prop(BTA_OP_NOTE, "hi")};
  BTA_OpSetCardPropFilterMask(0x84);
  EXPECT_EQ(k21 + "N:Doe;Jane\r\nTEL;CELL:123\r\n" + kEnd, build(1, card));
  BTA_OpSetCardPropFilterMask(0);
  EXPECT_EQ(k21 + "FN:Jane Doe\r\nN:Doe;Jane\r\nTEL;CELL:123\r\nNOTE:hi\r\n" + kEnd, build(1, card));
  UINT8 r = 9;
  EXPECT_EQ("", build(1, card, &r, 36));
  EXPECT_EQ(BTA_OP_MEM, r);
  EXPECT_EQ(k21 + kEnd, build(1, {}, &r, 37));
  EXPECT_EQ(BTA_OP_OK, r);
  // A line that does not fit ends the object before it, closed.
  EXPECT_EQ(k21 + "FN:Jane Doe\r\n" + kEnd, build(1, card, &r, 37 + 13 + 5));
  EXPECT_EQ(BTA_OP_MEM, r);
  EXPECT_EQ(k21 + "FN:Jane Doe\r\n" + kEnd, build(1, {card[0], prop(16, "x"), card[1]}, &r));
  EXPECT_EQ(BTA_OP_FAIL, r);
  EXPECT_EQ("", build(3, card, &r));
  EXPECT_EQ(BTA_OP_FAIL, r);
}

std::vector<std::string> parse(const std::string& text, UINT8 room = 10, UINT8* result = nullptr) {
  std::vector<tBTA_OP_CARD_PROP> props(room);
  UINT8 n = room;
  UINT8 r = BTA_OpParseCard(props.data(), &n, reinterpret_cast<const UINT8*>(text.data()), UINT16(text.size()));
  if (result) *result = r;
  std::vector<std::string> out;
  for (UINT8 i = 0; i < n; ++i) {
    const tBTA_OP_CARD_PROP& p = props[i];
    char head[64];
    snprintf(head, sizeof head, "%u/%08x/", p.name, unsigned(p.parameters));
    out.push_back(head + std::string(reinterpret_cast<const char*>(p.p_param), p.param_len) + "/" +
                  std::string(reinterpret_cast<const char*>(p.p_data), p.len));
  }
  return out;
}

TEST(BtaOpFmt, ParseTable) {
  using V = std::vector<std::string>;
  const struct {
    std::string body;
    V want;
  } cases[] = {
      {"item1.TEL;TYPE=CELL:123\r\n", {"8/00004000//123"}},
      {"NOTE;ENCODING=QUOTED-PRINTABLE:line=\r\nmore\r\n", {"4/00000001//line=\r\nmore"}},
      {"N;LANGUAGE=en:Doe;Jane;;;\r\n", {"6/00000000/LANGUAGE=en/Doe;Jane;;;"}},
      {"NICKNAME:Jo\r\nNOTE:n\r\nN:x\r\n", {"5/00000000//Jo", "4/00000000//n", "6/00000000//x"}},
      {"FN:folded\r\n  on\r\nEMAIL;INTERNET;PREF:a@b\r\n",
       {"3/00000000//folded\r\n  on", "2/00000300//a@b"}},
      {"TEL;WORK;VOICE:1\r\nX-UNKNOWN:skip\r\nTEL:\r\n", {"8/00000a00//1"}},
      {"PHOTO;ENCODING=BASE64;TYPE=JPEG:QUJD\r\n", {"13/00000403//QUJD"}},
      {"ORG;CHARSET=UTF-8:Acme\r\n", {"7/00000080//Acme"}},
      {"TEL:1\r\nTEL:2", {"8/00000000//1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    UINT8 r = 9;
    EXPECT_EQ(c.want, parse(k21 + c.body + kEnd.substr(0, c.body.back() == '2' ? 0 : kEnd.size()), 10, &r));
    EXPECT_EQ(BTA_OP_OK, r);
  }
  // Two cards in one object fill one array; the array bounds the count.
  EXPECT_EQ(3u, parse(k21 + "FN:a\r\n" + kEnd + k30 + "FN:b\r\nN:c\r\n" + kEnd).size());
  EXPECT_EQ(2u, parse(k21 + "FN:a\r\nN:b\r\nTEL:c\r\n" + kEnd, 2).size());
  UINT8 r = 0;
  EXPECT_TRUE(parse("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:a\r\nEND:VCARD\r\n", 10, &r).empty());
  EXPECT_EQ(BTA_OP_FAIL, r);
  EXPECT_TRUE(parse(k21 + "END:VCARD", 10, &r).empty());
  EXPECT_EQ(BTA_OP_FAIL, r);
}

TEST(BtaOpFmt, GetPropertyIsBoundedByTheDestination) {
  const std::vector<tBTA_OP_CARD_PROP> card = {prop(BTA_OP_FN, "Jane Doe"), prop(BTA_OP_TEL, "0123456789")};
  UINT8 out[8] = {};
  UINT16 len = sizeof out;
  EXPECT_EQ(BTA_OP_OK, BTA_OpGetCardProperty(out, &len, card.data(), 2, "fn"));
  EXPECT_EQ(8u, len);
  len = sizeof out;
  EXPECT_EQ(BTA_OP_MEM, BTA_OpGetCardProperty(out, &len, card.data(), 2, "TEL"));
  EXPECT_EQ(10u, len);
  EXPECT_EQ(std::string("Jane Doe"), std::string(reinterpret_cast<char*>(out), 8)) << "nothing written";
  len = sizeof out;
  EXPECT_EQ(BTA_OP_FAIL, BTA_OpGetCardProperty(out, &len, card.data(), 2, "NOTE"));
}

}  // namespace
