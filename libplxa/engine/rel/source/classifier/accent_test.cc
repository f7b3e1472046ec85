#include "classifier/accent.h"

#include <gtest/gtest.h>

#include <vector>

#include "classifier/codeclass.h"
#include "classifier/testing/feature_fixture.h"
#include "classifier/inkc.h"
#include "classifier/tavclass.h"

namespace {

using plxa_test::AccentRing;
using plxa_test::AccentTilde;
using plxa_test::Line;
using plxa_test::Pts;
using plxa_test::Stroke;

void List(std::initializer_list<u16> codes) {
  int i = 0;
  for (u16 c : codes) _ucMinModels[i++] = c;
  for (; i < RC_MAX_CANDS; ++i) _ucMinModels[i] = 'x';
}

// The code tests, the base letters and the table agree: every code in the
// table carries its column's accent and its row's base letter, except
// the three codes whose base is not looked up (ğ, İ and the plain i).
TEST(AccentTables, TableCodeTestsAndBaseLettersAgree) {
  int checked = 0;
  for (int base = 0; base < kBaseLetters; ++base)
    for (int accent = 0; accent < kAccentTypes; ++accent) {
      const u16 c = _ucAccentTable[base][accent];
      if (c == 0 || c == 287 || c == 304 || c == 'i') continue;
      EXPECT_EQ(GetAccentType(c), accent) << c;
      EXPECT_EQ(GetBaseCode(c), base) << c;
      EXPECT_EQ(GetCorrespondCode(accent, c), c) << c;
      if (c != 159) {  // 159 stands for U+0178
        EXPECT_TRUE(IsEuroAccentChars(c)) << c;
      }
      ++checked;
    }
  EXPECT_EQ(checked, 101);
  EXPECT_EQ(GetBaseCode(287), kBaseNone);
  EXPECT_EQ(GetBaseCode(304), kBaseNone);
  EXPECT_EQ(GetBaseCode('e'), kBaseNone);
  EXPECT_EQ(GetCorrespondCode(kAccentCaron, 287), 0);
  EXPECT_EQ(GetCorrespondCode(kAccentDot, 304), 0);
  EXPECT_EQ(GetCorrespondCode(kAccentAcute, 'e'), 0);
  EXPECT_EQ(GetCorrespondCode(9, 233), 0);
  EXPECT_EQ(GetCorrespondCode(-1, 233), 0);
  EXPECT_EQ(GetCorrespondCode(kAccentGrave, 234), 232);  // ê with a grave: è
  EXPECT_EQ(GetAccentType(197), kAccentRing);
  EXPECT_EQ(GetAccentType(220), kAccentDieresis);
  EXPECT_EQ(GetAccentType(336), kAccentDieresis);  // double acute
  EXPECT_EQ(GetAccentType(259), kAccentCaron);     // breve
  EXPECT_EQ(GetAccentType('a'), kAccentNone);
  EXPECT_EQ(GetBaseCode(336), 14);
  EXPECT_EQ(GetBaseCode(369), 23);
  EXPECT_EQ(GetBaseCode(376), 24);
}

TEST(AccentTables, SimilarAccentAndBaseSwapRefuseBadArguments) {
  RCMODE m{};
  m.recogMode = 0xc0;
  EXPECT_EQ(GetPossibleSimilarAccent(&m, 28, 0), -1);
  EXPECT_EQ(GetPossibleSimilarAccent(&m, -1, 0), -1);
  EXPECT_EQ(GetPossibleSimilarAccent(&m, 1, 9), -1);
  List({'a', 'b'});
  EXPECT_EQ(SwapResultByBase(&m, 28, 0), 0);
  EXPECT_EQ(SwapResultByBase(&m, 2, 0), 0);  // no C with a grave
  EXPECT_EQ(SwapResultByBase(&m, 1, 9), 0);
  EXPECT_EQ(_ucMinModels[0], 'a');
}

TEST(AccentExchanges, SwapResultStopsAtTheEmptyCode) {
  List({233, 'a', RC_EMPTY_CODE, 234});
  SwapResult(kAccentCircumflex);  // ê beyond the empty code
  EXPECT_EQ(_ucMinModels[0], 233);
  List({233, 'a', 'b', 234});
  SwapResult(kAccentCircumflex);
  EXPECT_EQ(_ucMinModels[0], 234);
  EXPECT_EQ(_ucMinModels[3], 233);
  List({233, 'a', 'b'});
  SwapResult(kAccentAcute);  // no other e form
  EXPECT_EQ(_ucMinModels[0], 233);
  EXPECT_EQ(_ucMinModels[1], 'a');
  List({'q', 'a'});
  SwapResult(kAccentAcute);  // no base letter
  EXPECT_EQ(_ucMinModels[0], 'q');
  List({233, 'a', 'b', 232});
  SwapResultByValue(232);
  EXPECT_EQ(_ucMinModels[0], 232);
  EXPECT_EQ(_ucMinModels[3], 233);
  List({233, 'a'});
  SwapResultByValue(236);  // not listed: simply the best
  EXPECT_EQ(_ucMinModels[0], 236);
  EXPECT_EQ(_ucMinModels[1], 'a');
}

// An acute stroke drawn left and down whose step P(w) -> P(w + 1) rises.
FETREC AcuteRisingAt(int w) {
  FETREC f = Line(60, 10, 16, 54);
  f.pts[w + 1].y = static_cast<unsigned char>(f.pts[w].y - 1);
  return f;
}

// A caret rising to its apex at index a, then falling.
FETREC Caret(int a) {
  Pts p;
  for (int k = 0; k < 12; ++k) p.push_back({10 + 5 * k, k <= a ? 60 - 5 * k : 60 - 5 * a + 5 * (k - a)});
  return Stroke(p);
}



// Running right and down to P(r), then up.
FETREC Drop(int r) {
  Pts p;
  for (int k = 0; k < 12; ++k) p.push_back({10 + 5 * k, k <= r ? 10 + 5 * k : 10 + 5 * r - 5 * (k - r)});
  return Stroke(p);
}

TEST(AccentShapes, ThresholdTable) {
  FETREC one = Line(10, 10, 60, 60);
  one.length = 2;  // a stroke reduced to one point
  FETREC short4 = Line(60, 60, 10, 10);
  short4.length = 8;
  FETREC graveUp = Line(10, 10, 60, 60);
  graveUp.pts[6].y = static_cast<unsigned char>(graveUp.pts[5].y - 1);
  struct Row {
    const char *what;
    int (*test)(const FETREC *, int);
    FETREC f;
    int want;
  } rows[] = {
      {"grave: right and down", IsGraveShape, Line(10, 10, 60, 60), 1},
      {"grave: one step up", IsGraveShape, graveUp, 0},
      {"grave: left and down", IsGraveShape, Line(60, 10, 10, 60), 0},
      {"grave: one point", IsGraveShape, one, 1},
      {"acute: left and down", IsAcuteShape, Line(60, 10, 10, 60), 1},
      {"acute: a first run of 4 steps", IsAcuteShape, AcuteRisingAt(5), 1},
      {"acute: a first run of 5 steps", IsAcuteShape, AcuteRisingAt(6), 0},
      {"acute: right and down", IsAcuteShape, Line(10, 10, 60, 60), 0},
      {"acute: four points", IsAcuteShape, short4, 1},
      {"circumflex: apex at P5", IsCircumflexShape, Caret(5), 1},
      {"circumflex: apex at P9", IsCircumflexShape, Caret(9), 1},
      {"circumflex: apex at P10", IsCircumflexShape, Caret(10), 0},
      {"circumflex: apex at P2", IsCircumflexShape, Caret(2), 0},
      {"circumflex: apex at P3", IsCircumflexShape, Caret(3), 1},
      {"tilde: up, down, up", IsTildeShape, AccentTilde(), 1},
      {"tilde: a caret", IsTildeShape, Caret(5), 0},
      {"tilde: four points", IsTildeShape, short4, 0},
      {"ring: closing left of its start", IsRingShape, AccentRing(49), 1},
      {"ring: closing right of its start, rising after P5", IsRingShape, AccentRing(51), 1},
      {"ring: falling to P7", IsRingShape, Drop(7), 1},
      {"ring: falling to P8", IsRingShape, Drop(8), 0},
      {"ring: a stroke running right", IsRingShape, Line(10, 10, 60, 60), 0},
  };
  for (const Row &r : rows) {
    FETREC f[2] = {r.f, r.f};
    EXPECT_EQ(r.test(f, 1), r.want) << r.what;
  }
  // A stroke index outside the records answers 0.
  FETREC f[1] = {Line(10, 10, 60, 60)};
  EXPECT_EQ(IsGraveShape(f, -1), 0);
  EXPECT_EQ(IsRingShape(f, CVT_MAX_STROKES), 0);
  EXPECT_EQ(IsAcuteShape(nullptr, 0), 0);
}

// The raw ink of an i: a stem of 5 points and a second stroke whose box
// is w x h raw units.
INKC Ink(int w, int h) {
  INKC ink{};
  ink.nStrokes = 2;
  int k = 0;
  for (int y = 100; y <= 300; y += 50) ink.points[k++] = RCPOINT{100, static_cast<i16>(y)};
  ink.points[k++] = RCPOINT{98, 40};
  ink.points[k++] = RCPOINT{static_cast<i16>(98 + w), static_cast<i16>(40 + h)};
  ink.points[k++] = RCPOINT{99, 41};
  ink.nPoints = static_cast<i16>(k);
  ink.strokeStart[0] = 0;
  ink.strokeStart[1] = 5;
  ink.strokeStart[2] = static_cast<i16>(k);
  return ink;
}

class DotTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = _pOrgInkData; }
  void TearDown() override { _pOrgInkData = saved_; }
  const INKC *saved_ = nullptr;
};

TEST_F(DotTest, ConfirmLowerIMeasuresTheSecondStroke) {
  struct Row {
    const char *what;
    u16 best;
    int w, h;
    int want;
    u16 first;
  } rows[] = {
      {"ì with a 12 x 4 mark: too wide for a dot", 236, 12, 4, 0, 236},
      {"ì with a 10 x 6 mark: a dot", 236, 10, 6, 1, 'i'},
      {"ì with a 10 x 7 mark: too high", 236, 10, 7, 0, 236},
      {"i with a dot", 'i', 3, 3, 1, 'i'},
      {"ï is read by its own accent", 239, 3, 3, 0, 239},
      {"e has no i base", 233, 3, 3, 0, 233},
  };
  for (const Row &r : rows) {
    INKC ink = Ink(r.w, r.h);
    _pOrgInkData = &ink;
    List({r.best, 'a', 'i', 'b'});
    EXPECT_EQ(ConfirmLower_i(), r.want) << r.what;
    EXPECT_EQ(_ucMinModels[0], r.first) << r.what;
  }
  // The list holds no i: up to the empty code, or all 20 entries.
  INKC ink = Ink(3, 3);
  _pOrgInkData = &ink;
  List({236, 'a', RC_EMPTY_CODE, 'i'});
  EXPECT_EQ(ConfirmLower_i(), 1);
  EXPECT_EQ(_ucMinModels[0], 236);
  List({236});
  EXPECT_EQ(ConfirmLower_i(), 1);
  EXPECT_EQ(_ucMinModels[0], 236);
  // No raw ink: nothing measured, nothing changed.
  _pOrgInkData = nullptr;
  List({236, 'i'});
  EXPECT_EQ(ConfirmLower_i(), 0);
  EXPECT_EQ(_ucMinModels[0], 236);
}

TEST_F(DotTest, ConfirmEuropeanLowerIAndCheckAccentShape) {
  CVTDATA cvt{};
  cvt.nStrokes = 2;
  CVTDATA *savedCvt = _pcvtData;
  _pcvtData = &cvt;
  INKC wide = Ink(30, 30);
  _pOrgInkData = &wide;
  // The accent stroke's features: 13 wide and 13 high is still a dot,
  // 14 wide is not.
  FETREC f[2] = {Line(50, 20, 50, 100), Line(40, 0, 53, 13)};
  List({'i', 'a'});
  EXPECT_EQ(ConfirmEuropeanLower_i(f), 1);
  f[1] = Line(40, 0, 54, 13);
  EXPECT_EQ(ConfirmEuropeanLower_i(f), 0);
  f[1] = Line(40, 0, 40, 40);  // no x extent
  EXPECT_EQ(ConfirmEuropeanLower_i(f), 1);
  f[1] = Line(40, 0, 60, 20);
  FETREC oneWord[2] = {f[0], f[1]};
  oneWord[0].length = 1;
  EXPECT_EQ(ConfirmEuropeanLower_i(oneWord), 1);
  // The first stroke ending above the ink's end: a plain i.
  INKC upward = wide;
  std::swap(upward.points[0], upward.points[4]);
  upward.points[upward.nPoints - 1].y = 200;
  _pOrgInkData = &upward;
  EXPECT_EQ(ConfirmEuropeanLower_i(f), 1);
  _pOrgInkData = &wide;

  // The accent stroke decides the accent when the best lacks it.
  f[1] = Line(30, 0, 50, 20);  // grave
  List({233, 'a', 232});
  CheckAccentShape(f, 1);
  EXPECT_EQ(_ucMinModels[0], 232);
  List({232, 'a', 233});
  CheckAccentShape(f, 1);  // already grave
  EXPECT_EQ(_ucMinModels[0], 232);
  List({235, 'a', 232});
  CheckAccentShape(f, 1);  // a dieresis letter is left alone
  EXPECT_EQ(_ucMinModels[0], 235);
  f[1] = AccentTilde();
  List({243, 'a', 245});
  CheckAccentShape(f, 1);  // ó with a tilde stroke: õ
  EXPECT_EQ(_ucMinModels[0], 245);
  // An i base whose accent is a dot after all becomes the plain i.
  f[1] = Line(40, 0, 50, 10);  // grave-shaped but 10 x 10
  INKC dotted = Ink(3, 3);
  _pOrgInkData = &dotted;
  List({237, 'a', 236, 'i'});
  CheckAccentShape(f, 1);
  EXPECT_EQ(_ucMinModels[0], 'i');
  _pcvtData = savedCvt;
}

}  // namespace
