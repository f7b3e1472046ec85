#include "wrapper/plxa_velka.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/tlog.h"
#include "jni/plxa_result.h"
#include "wrapper/extramodule.h"
#include "wrapper/plxa_main.h"

namespace {

struct ModeCase {
  std::vector<PLXAMODE> modes;
  u32 recogMode;
  u32 mixMode;
  u32 euroLang1;
  u32 euroLang2;
};

TEST(VelkaMode, ConversionTable) {
  const ModeCase cases[] = {
      {{{0, 0x4 | 0x8}, {130, 0}}, 0x1c8, 0, 0, 0},
      {{{150, 0x8}}, 0x88, 0, 0, 0},
      {{{0, 0}}, 0x8, 0, 0, 0},
      {{{101, 0x100}}, 0x28, 0, 0, 0},
      {{{101, 0x200}}, 0x18, 0, 0, 0},
      {{{101, 0x80000}}, 0x20000018, 0, 0, 0},
      {{{101, 0x400 | 0x1000}}, 0x10000009, 0, 0, 0},
      {{{101, 0x800 | 0x10 | 0x20}}, 0x1c00008, 0, 0, 0},
      {{{112, 0}, {113, 0}}, 0x84000008, 0, 0, 0},
      {{{115, 0}, {116, 0}, {117, 0}}, 0x2c0008, 0, 0, 0},
      {{{118, 0}, {119, 0}}, 0xc008, 0, 0, 0},
      {{{122, 0}}, 0x8, 0x4, 0, 0},
      {{{127, 0}, {129, 0}}, 0x20408, 0, 0, 0},
      {{{131, 0}}, 0x2000008, 0, 0, 0},
      {{{131, 0x40000}}, 0x8, 0x2, 0, 0},
      {{{132, 0}, {133, 0}}, 0xa08, 0, 0, 0},
      {{{134, 0}}, 0x8, 0x1, 0, 0},
      {{{136, 0}}, 0x4308, 0, 0, 0},
      {{{137, 0}, {138, 0}}, 0x110008, 0, 0, 0},
      {{{151, 0}}, 0x8, 0x400, 0, 0},
      // European languages: the case bits of the entry and the masks.
      {{{1, 0x4}}, 0x48, 0, 0x1, 0},
      {{{15, 0x8}}, 0x88, 0, 0x4000, 0},
      {{{16, 0xC}}, 0xc8, 0, 0x10000, 0},
      {{{30, 0}}, 0x8, 0, 0x40000000, 0},
      {{{31, 0}}, 0x8, 0, 0x7fffffff, 0},
      {{{32, 0}, {53, 0}}, 0x8, 0, 0, 0x200001},
      {{{54, 0}}, 0x8, 0, 0, 0x7fffffff},
      {{{55, 0xC}, {999, 0}}, 0xc8, 0, 0, 0},  // no row: case bits only
      {{{3, 0x4}, {34, 0x8}, {130, 0}}, 0x1c8, 0, 0x4, 0x4},
  };
  for (const ModeCase &c : cases) {
    RCMODE rc{};
    rc.nCand = 7;
    rc.reserved1 = rc.reserved2 = 0xdead;
    rc.euroLang1 = rc.euroLang2 = 0xffff;  // cleared first
    u32 out = 0;
    ConvertVelkaMode(c.modes.data(), &out, static_cast<int>(c.modes.size()), &rc);
    SCOPED_TRACE(testing::Message() << "first lang " << c.modes[0].lang);
    EXPECT_EQ(rc.recogMode, c.recogMode);
    EXPECT_EQ(out, c.recogMode);
    EXPECT_EQ(rc.mixMode, c.mixMode);
    EXPECT_EQ(rc.euroLang1, c.euroLang1);
    EXPECT_EQ(rc.euroLang2, c.euroLang2);
    EXPECT_EQ(rc.reserved1 | rc.reserved2, 0u);
    EXPECT_EQ(rc.nCand, 7);
  }
}

TEST(VelkaMode, SetRecogModeChecks) {
  const PLXAMODE m[1] = {{130, 0}};
  EXPECT_EQ(MSetRecogMode(nullptr, 1), 0x10000002);
  EXPECT_EQ(MSetRecogMode(m, 0), 0x10000006);
  EXPECT_EQ(MSetRecogMode(m, 1), 0);
  EXPECT_EQ(_recomode, 0x108u);
  EXPECT_EQ(_tavRC.recogMode, 0x108u);
}

TEST(VelkaUserSets, LimitsAndSymbolCodes) {
  const u16 codes[51] = {0x20AC, ' ', 'a', 0x0178, 0x2122};
  EXPECT_EQ(MSetUserCharSet(codes, 0), 4);
  EXPECT_EQ(MSetUserCharSet(codes, 51), 4);
  EXPECT_EQ(MSetUserCharSet(nullptr, 1), 2);
  ASSERT_EQ(MSetUserCharSet(codes, 5), 0);
  int n = 0;
  const u16 *set = MGetUserCharSet(&n);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(set[0], 128);  // euro sign
  EXPECT_EQ(set[1], 143);  // space: the first equal entry
  EXPECT_EQ(set[2], 'a');
  EXPECT_EQ(set[3], 159);
  EXPECT_EQ(set[4], 153);
  ASSERT_EQ(MSetUserCharSet(codes, 50), 0);
  EXPECT_EQ(MGetUserCharSet(&n)[49], 0);
  EXPECT_EQ(n, 50);
  // The vowel set keeps its codes as given.
  ASSERT_EQ(MSetUserVowelCharSet(codes, 2), 0);
  set = MGetUserVowelCharSet(&n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(set[0], 0x20AC);
  EXPECT_EQ(MSetUserVowelCharSet(codes, 51), 4);
  EXPECT_EQ(MCreateHWR(), 0);
  EXPECT_EQ(MGetUserCharSet(&n), nullptr);
  EXPECT_EQ(MGetUserVowelCharSet(&n), nullptr);
  EXPECT_EQ(n, 0);
}

// API-format ink from strokes; a stroke of no points is a lone end.
std::vector<RCPOINT> ApiInk(const std::vector<std::vector<RCPOINT>> &strokes, bool endLast = true) {
  std::vector<RCPOINT> ink;
  for (size_t s = 0; s < strokes.size(); ++s) {
    for (const RCPOINT &p : strokes[s]) ink.push_back(p);
    if (endLast || s + 1 < strokes.size()) ink.push_back({-1, 0});
  }
  ink.push_back({-1, -1});
  return ink;
}

TEST(VelkaInk, Conversion) {
  RCINK ink{};
  // A final stroke never ended is not part of the ink.
  std::vector<RCPOINT> api = ApiInk({{{1, 2}, {3, 4}}, {{5, 6}}}, false);
  ASSERT_EQ(ConvertInkToTavInk(api.data(), static_cast<int>(api.size()), &ink), 0);
  EXPECT_EQ(ink.nStrokes, 1);
  EXPECT_EQ(ink.nPoints, 2);
  EXPECT_EQ(ink.strokeStart[1], 2);
  EXPECT_EQ(ink.points[2].x, 0);  // entries past the last point are zero

  // A leading stroke end is ignored; two ends in a row make an empty stroke.
  api = {{-1, 0}, {1, 1}, {-1, 0}, {-1, 0}, {2, 2}, {-1, 0}, {-1, -1}, {9, 9}, {-1, 0}};
  ConvertInkToTavInk(api.data(), static_cast<int>(api.size()), &ink);
  EXPECT_EQ(ink.nStrokes, 3);
  EXPECT_EQ(ink.nPoints, 2);
  EXPECT_EQ(ink.strokeStart[0], 0);
  EXPECT_EQ(ink.strokeStart[1], 1);
  EXPECT_EQ(ink.strokeStart[2], 1);
  EXPECT_EQ(ink.strokeStart[3], 2);
  EXPECT_EQ(ConvertInkToTavInk(nullptr, 1, &ink), 2);
}

TEST(VelkaInk, StrokeAndPointCaps) {
  std::vector<std::vector<RCPOINT>> strokes;
  for (int s = 0; s < 100; ++s) strokes.push_back({{static_cast<i16>(s), 1}, {static_cast<i16>(s), 2}});
  std::vector<RCPOINT> api = ApiInk(strokes);
  RCINK ink{};
  ConvertInkToTavInk(api.data(), static_cast<int>(api.size()), &ink);
  EXPECT_EQ(ink.nStrokes, 98);
  EXPECT_EQ(ink.nPoints, 196);
  EXPECT_EQ(ink.strokeStart[98], 196);
  EXPECT_EQ(ink.strokeStart[99], 0);
  EXPECT_EQ(ink.points[195].x, 97);
  EXPECT_EQ(ink.points[196].x, 0);

  std::vector<RCPOINT> many(2598, RCPOINT{4, 4});
  many.push_back({-1, 0});
  many.push_back({-1, -1});
  ConvertInkToTavInk(many.data(), static_cast<int>(many.size()), &ink);
  EXPECT_EQ(ink.nStrokes, 1);
  EXPECT_EQ(ink.nPoints, 2500);
}

TEST(VelkaResult, SentenceStrings) {
  RCRESULT pos[3];
  for (RCRESULT &r : pos) tavInitResult(&r);
  auto set = [&](int p, std::vector<u16> codes) {
    pos[p].count = static_cast<i16>(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) pos[p].cand[i].code = codes[i];
  };
  set(0, {'h', 'b'});
  set(1, {'i', 'l'});
  set(2, {'!', '1'});
  std::vector<u16> buf(3 * 21, 0xffff);
  EXPECT_EQ(MakeSentenceStrings(pos, 3, 5, buf.data()), 2);
  EXPECT_EQ(std::vector<u16>(buf.begin(), buf.begin() + 9),
            (std::vector<u16>{'h', 'i', '!', 0, 'b', 'l', '1', 0, 0xffff}));
  // A word gap in the middle (one candidate) leaves one string.
  set(1, {32});
  EXPECT_EQ(MakeSentenceStrings(pos, 3, 5, buf.data()), 1);
  EXPECT_EQ(buf[0], 'h');
  EXPECT_EQ(buf[1], 32);
  EXPECT_EQ(buf[3], 0);
  // A code 0 ends the string early; the wanted count limits the strings.
  set(1, {0, 'l'});
  EXPECT_EQ(MakeSentenceStrings(pos, 3, 1, buf.data()), 1);
  EXPECT_EQ(buf[0], 'h');
  EXPECT_EQ(buf[1], 0);
  // A position the recognizer left empty (its slot still holds the
  // empty code 5) or holding another control code is passed over.
  set(0, {'h', 5});
  set(1, {5, 'l'});
  set(2, {'!', 0x1f});
  buf.assign(buf.size(), 0xffff);
  EXPECT_EQ(MakeSentenceStrings(pos, 3, 5, buf.data()), 2);
  EXPECT_EQ(std::vector<u16>(buf.begin(), buf.begin() + 6),
            (std::vector<u16>{'h', '!', 0, 'l', 0, 0xffff}));
  // Twenty positions fill the 21 codes of a string.
  RCRESULT twenty[20];
  for (RCRESULT &r : twenty) {
    tavInitResult(&r);
    r.count = 1;
    r.cand[0].code = 'x';
  }
  std::vector<u16> one(21, 0xffff);
  EXPECT_EQ(MakeSentenceStrings(twenty, 20, 1, one.data()), 1);
  EXPECT_EQ(one[19], 'x');
  EXPECT_EQ(one[20], 0);
}

TEST(VelkaResult, JavaArrayLayout) {
  const u16 chars[] = {'a', 0, 'b', 0, 'c', 0};
  std::vector<u16> out(10, 0x7777);
  PLXAWriteResultStrings(out.data(), 10, chars, 3);
  EXPECT_EQ(out, (std::vector<u16>{'a', 0, 'b', 0, 'c', 0, 0, 0x7777, 0x7777, 0x7777}));

  std::vector<u16> two(2, 0x7777);
  PLXAWriteResultStrings(two.data(), 2, chars, 3);
  EXPECT_EQ(two, (std::vector<u16>{0, 0}));

  // A string reaching position L - 2 is cut there and ends the list.
  const u16 words[] = {'h', 'e', 'l', 'l', 'o', 0, 'h', 'i', 0};
  std::vector<u16> cut(5, 0x7777);
  PLXAWriteResultStrings(cut.data(), 5, words, 2);
  EXPECT_EQ(cut, (std::vector<u16>{'h', 'e', 'l', 0, 0}));
  std::vector<u16> fits(9, 0x7777);
  PLXAWriteResultStrings(fits.data(), 9, words, 2);
  EXPECT_EQ(fits, (std::vector<u16>{'h', 'e', 'l', 'l', 'o', 0, 'h', 0, 0}));
  // The count limits the strings copied.
  std::vector<u16> first(10, 0x7777);
  PLXAWriteResultStrings(first.data(), 10, chars, 1);
  EXPECT_EQ(first[0], 'a');
  EXPECT_EQ(first[1], 0);
  EXPECT_EQ(first[2], 0);
  EXPECT_EQ(first[3], 0x7777);
}

class VelkaRecognize : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(PLXACreate(), 0); }
  void TearDown() override { PLXAClose(); }
  std::vector<u16> buffer_ = std::vector<u16>(21 * 25, 0);
};

TEST_F(VelkaRecognize, Errors) {
  int ptype = 0, count = 5;
  EXPECT_EQ(MRecognize(nullptr, &ptype, &count), 0x10000002);
  EXPECT_EQ(MRecognize(buffer_.data(), &ptype, &count), 0x10000005);  // no entries
  ASSERT_EQ(PLXAAddPoint(3, 3), 0);
  ASSERT_EQ(PLXAEndStroke(), 0);
  // A single tap with digits asked for is a full stop.
  const PLXAMODE digits[1] = {{130, 0}};
  ASSERT_EQ(MSetRecogMode(digits, 1), 0);
  // The ink end is written after the last entry, not counted.
  EXPECT_EQ(MRecognize(buffer_.data(), &ptype, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buffer_[0], 46);
  EXPECT_EQ(buffer_[1], 0);
  EXPECT_EQ(buffer_[2], 0);
  count = 5;
  EXPECT_EQ(_pInkBuff[2].x, -1);
  EXPECT_EQ(_pInkBuff[2].y, -1);
  EXPECT_EQ(MGetInkPoints(), 2);
  EXPECT_EQ(_tavRC.nCand, 5);
  ptype = 7;
  EXPECT_EQ(MRecognize(buffer_.data(), &ptype, &count), 0);
  ptype = 1;
  count = 0;
  EXPECT_EQ(MRecognize(buffer_.data(), &ptype, &count), 0x10000001);
  count = -2;
  EXPECT_EQ(MRecognize(buffer_.data(), &ptype, &count), 0x10000004);
  // 25 strings asked are 20; the tap is a sentence of one position, a
  // full stop with one candidate: one string.
  count = 25;
  _tavRC.euroLang1 = 0x400001;
  EXPECT_EQ(MRecognize(buffer_.data(), &ptype, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buffer_[0], 46);
  EXPECT_EQ(buffer_[1], 0);
  EXPECT_EQ(_tavRC.euroLang1, 0x200001u);  // language 23 read as 22
}

TEST(VelkaExtra, EngineTypeAndRotation) {
  const PLXAMODE modes[2] = {{0, 0x4}, {0, 0x84}};
  int sentence = 1, chars = 0;
  EXPECT_EQ(GetEngineType(&sentence, modes, 2), 4);
  EXPECT_EQ(GetEngineType(&sentence, modes, 1), 1);
  EXPECT_EQ(GetEngineType(&chars, modes, 2), 1);
  EXPECT_EQ(GetEngineType(&sentence, modes, 0), 1);
  struct Case {
    int q;
    short x, y;
    int ok;
  } cases[] = {{0, 3, 4, 0}, {1, -4 + 10, 3, 1}, {2, -3 + 20, -4 + 10, 1}, {3, 4, -3 + 20, 1},
               {4, 3, 4, 0}};
  for (const Case &c : cases) {
    short x = 3, y = 4;
    EXPECT_EQ(RotatePoint(c.q, 20, 10, &x, &y), c.ok) << c.q;
    EXPECT_EQ(x, c.x) << c.q;
    EXPECT_EQ(y, c.y) << c.q;
  }
}

}  // namespace
