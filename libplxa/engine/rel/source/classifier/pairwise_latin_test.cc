#include "classifier/pairwise_latin.h"

#include <gtest/gtest.h>

#include "classifier/accent.h"
#include "classifier/codeclass.h"
#include "classifier/testing/feature_fixture.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"
#include "wrapper/plxa_main.h"

namespace {

using plxa_test::AccentRing;
using plxa_test::AccentTilde;
using plxa_test::Line;
using plxa_test::Pts;
using plxa_test::Stroke;

// Accent strokes: an acute drawn down to the left, a flat bar, a caron
// (a V bottoming at P5 and P6), a circumflex (the V upside down), a
// tilde, a ring and a grave drawn down to the right.
FETREC Acute() { return Line(60, 0, 40, 30); }
FETREC Flat() { return Line(20, 10, 80, 10); }
FETREC Vee(bool up) {
  Pts p;
  for (int k = 0; k < 12; ++k) {
    const int d = 5 * (k < 11 - k ? k : 11 - k);
    p.push_back({20 + 5 * k, up ? 25 - d : d});
  }
  return Stroke(p);
}
FETREC Grave() { return Line(30, 0, 50, 30); }

TEST(LatinAccentTests, ThresholdTable) {
  struct Row {
    const char *what;
    int (*test)(const FETREC *, int);
    FETREC f;
    int want;
  } rows[] = {
      {"acute/caron: straight down-left", pair_acute_from_caron, Acute(), kAccentAcute},
      {"acute/caron: flat, rising right", pair_acute_from_caron, Line(20, 30, 60, 10), kAccentAcute},
      {"acute/caron: flat, falling right", pair_acute_from_caron, Line(20, 10, 60, 30), kAccentCaron},
      {"acute/caron: a V", pair_acute_from_caron, Vee(false), kAccentCaron},
      {"macron/acute: a bar", pair_macron_from_acute, Flat(), kAccentMacron},
      {"macron/acute: an acute", pair_macron_from_acute, Acute(), kAccentAcute},
      {"caron/acute: a V", pair_caron_from_acute, Vee(false), kAccentCaron},
      {"caron/acute: an acute", pair_caron_from_acute, Acute(), kAccentAcute},
      {"acute/circumflex: a caret", pair_acute_from_circumflex, Vee(true), kAccentCircumflex},
      {"acute/circumflex: an acute", pair_acute_from_circumflex, Acute(), kAccentAcute},
      {"circumflex/acute: a caret", pair_circumflex_from_acute, Vee(true), kAccentCircumflex},
      {"circumflex/acute: an acute", pair_circumflex_from_acute, Acute(), kAccentAcute},
      {"macron/caron: a bar", pair_macron_from_caron, Flat(), kAccentMacron},
      {"macron/caron: a V", pair_macron_from_caron, Vee(false), kAccentCaron},
      {"caron/circumflex: a V", pair_caron_from_circumflex, Vee(false), kAccentCaron},
      {"caron/circumflex: a caret", pair_caron_from_circumflex, Vee(true), kAccentCircumflex},
      {"caron/circumflex: a bar", pair_caron_from_circumflex, Flat(), kAccentCircumflex},
      {"ring/caron: a closed ring", pair_ring_from_caron, AccentRing(), kAccentRing},
      {"ring/caron: a V, ends apart", pair_ring_from_caron, Vee(false), kAccentCaron},
      {"tilde/caron: a tilde", pair_tilde_from_caron, AccentTilde(), kAccentTilde},
      {"tilde/caron: a V", pair_tilde_from_caron, Vee(false), kAccentCaron},
      {"tilde/macron: a tilde", pair_tilde_from_macron, AccentTilde(), kAccentTilde},
      {"tilde/macron: a bar", pair_tilde_from_macron, Flat(), kAccentMacron},
      {"circumflex/macron: a caret", pair_circumflex_from_macron, Vee(true), kAccentCircumflex},
      {"circumflex/macron: a bar", pair_circumflex_from_macron, Flat(), kAccentMacron},
      {"circumflex/ring: a wide caret", pair_circumflex_from_ring, Vee(true), kAccentCircumflex},
      {"circumflex/ring: a ring", pair_circumflex_from_ring, AccentRing(), kAccentRing},
      {"acute/macron: an acute", pair_acute_from_macron, Acute(), kAccentAcute},
      {"acute/macron: a bar", pair_acute_from_macron, Flat(), kAccentMacron},
      {"acute/grave: an acute", pair_acute_from_grave, Acute(), kAccentAcute},
      {"acute/grave: a grave", pair_acute_from_grave, Grave(), kAccentGrave},
      {"grave/macron: slope 41", pair_grave_from_macron, Line(0, 0, 100, 41), kAccentGrave},
      {"grave/macron: slope 40", pair_grave_from_macron, Line(0, 0, 100, 40), kAccentMacron},
      {"grave/macron: an acute", pair_grave_from_macron, Acute(), kAccentMacron},
  };
  for (const Row &r : rows) {
    FETREC f[2] = {Line(50, 40, 50, 100), r.f};
    EXPECT_EQ(r.test(f, 1), r.want) << r.what;
  }
  // One point everywhere: no chord, no bulge, no division by zero.
  FETREC dots[2] = {Stroke(Pts(12, {30, 30})), Stroke(Pts(12, {30, 30}))};
  for (const Row &r : rows) {
    const int v = r.test(dots, 1);
    EXPECT_TRUE(v >= 0 && v <= kAccentDot) << r.what;
  }
}

TEST(LatinAccentTests, Measures) {
  FETREC flat = Flat();
  EXPECT_EQ(GetFeatureMaxSize(&flat), 61);
  const ACCENTINFO straight = GetAccentShapeInfo(&flat);
  EXPECT_EQ(straight.bulge, 0);
  EXPECT_EQ(straight.corner, 180);
  EXPECT_EQ(straight.direction, 0);
  FETREC vee = Vee(false);
  const ACCENTINFO bent = GetAccentShapeInfo(&vee);
  EXPECT_EQ(bent.bulge, 25);
  EXPECT_FALSE(bent.clockwise);
  EXPECT_EQ(GetDoubleAccentCode(14, true), 0x150);
  EXPECT_EQ(GetDoubleAccentCode(15, false), 0xF6);
  EXPECT_EQ(GetDoubleAccentCode(23, true), 0x171);
  EXPECT_EQ(GetDoubleAccentCode(1, true), 0);

  CVTDATA cvt{};
  cvt.nStrokes = 3;
  cvt.stroke[0].box.height = 100;
  cvt.stroke[0].box.size = 100;
  auto sizes = [&](int a, int b) {
    cvt.stroke[1].box.size = static_cast<i16>(a);
    cvt.stroke[2].box.size = static_cast<i16>(b);
  };
  sizes(19, 19);
  EXPECT_TRUE(IsDotAccentSize(&cvt, 1));
  sizes(20, 20);
  EXPECT_FALSE(IsDotAccentSize(&cvt, 1));  // not below a fifth
  EXPECT_TRUE(IsTwoDotAccentSize(&cvt, 1, 2));  // at most a fifth
  sizes(20, 21);
  EXPECT_FALSE(IsTwoDotAccentSize(&cvt, 1, 2));
  cvt.stroke[0].box.height = 5;
  sizes(2, 2);
  EXPECT_TRUE(IsDotAccentSize(&cvt, 1));  // two units or less
  EXPECT_FALSE(IsDotAccentSize(&cvt, 3));
  EXPECT_FALSE(IsDotAccentSize(&cvt, -1));
  EXPECT_FALSE(IsTwoDotAccentSize(nullptr, 1, 2));
}

// The accent step of the Latin pass through Eng_Latin1_EX_PairWiseRecognition.
class LatinPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = _pcvtData;
    savedOff_ = _uPairPassesOff;
    cvt_ = CVTDATA{};
    _pcvtData = &cvt_;
    all_ = RCMODE{};
    all_.recogMode = 0xc0;
    all_.euroLang1 = 0x7fbf7fff;
    all_.euroLang2 = 0x3ffc00;
  }
  void TearDown() override {
    _pcvtData = saved_;
    _uPairPassesOff = savedOff_;
  }
  // A body stroke and the accent strokes above it; sizes of the accents.
  u16 Run(const RCMODE &m, u16 best, std::vector<FETREC> accents, int accentSize = 30) {
    std::vector<FETREC> f = {Line(30, 40, 70, 100)};
    for (const FETREC &a : accents) f.push_back(a);
    f.resize(CVT_MAX_STROKES);
    cvt_.nStrokes = static_cast<unsigned char>(1 + accents.size());
    cvt_.stroke[0].box.height = 100;
    cvt_.stroke[0].box.size = 100;
    for (size_t s = 1; s <= accents.size(); ++s) {
      cvt_.stroke[s].box.size = static_cast<i16>(accentSize);
      cvt_.stroke[s].box.height = static_cast<i16>(accentSize);
    }
    for (int i = 0; i < RC_MAX_CANDS; ++i) _ucMinModels[i] = 'x';
    _ucMinModels[0] = best;
    RCMODE mode = m;
    Eng_Latin1_EX_PairWiseRecognition(nullptr, f.data(), &mode);
    return _ucMinModels[0];
  }
  // A language of the first mask that does not use code.
  RCMODE Without(u16 code) {
    RCMODE m{};
    m.recogMode = 0xc0;
    for (int b = 0; b < 31; ++b) {
      m.euroLang1 = 1u << b;
      if (!MatchingEuroLang(&m, code)) return m;
    }
    ADD_FAILURE() << "every language uses " << code;
    return m;
  }
  CVTDATA cvt_{};
  CVTDATA *saved_ = nullptr;
  u32 savedOff_ = 0;
  RCMODE all_{};
};

TEST_F(LatinPassTest, AccentRows) {
  ASSERT_TRUE(MatchingEuroLang(&all_, 225));
  ASSERT_TRUE(MatchingEuroLang(&all_, 283));
  ASSERT_TRUE(tavIsValidEuroAlpha(&all_, 0x151));
  // By default only the ring and macron rows run.
  _uPairPassesOff = kPairLatinLossy;
  EXPECT_EQ(Run(all_, 257, {Acute()}), 225);       // ā with an acute stroke: á
  EXPECT_EQ(Run(all_, 257, {Flat()}), 257);        // with a bar it stays
  EXPECT_EQ(Run(Without(225), 257, {Acute()}), 257);  // no selected language has á
  EXPECT_EQ(Run(all_, 229, {Grave()}), 224);       // å with a grave stroke: à
  EXPECT_EQ(Run(all_, 229, {AccentRing()}), 229);
  EXPECT_EQ(Run(all_, 233, {Vee(false)}), 233);    // the acute row is off
  EXPECT_EQ(Run(all_, 246, {Flat(), Flat()}), 246);  // so is the dieresis row
  _uPairPassesOff = kPairLatinLossy | kPairLatinAccents;
  EXPECT_EQ(Run(all_, 257, {Acute()}), 257);       // the step switched off
  // The rows off by default, when asked for.
  _uPairPassesOff = 0;
  EXPECT_EQ(Run(all_, 233, {Vee(false)}), 283);      // é with a caron stroke: ě
  EXPECT_EQ(Run(all_, 233, {Acute()}), 233);
  EXPECT_EQ(Run(all_, 246, {Flat(), Flat()}, 10), 246);  // two dots: ö
  EXPECT_EQ(Run(all_, 246, {Flat(), Flat()}, 30), 0x151);  // two strokes: ő
  EXPECT_EQ(Run(all_, 252, {Flat(), Flat()}, 30), 0x171);  // ü: ű
  EXPECT_EQ(Run(all_, 236, {Acute()}, 10), 'i');     // ì whose accent is a dot: i
  EXPECT_EQ(Run(all_, 'e', {Vee(false)}), 'e');      // no accented letter
}

TEST_F(LatinPassTest, BadInput) {
  _uPairPassesOff = 0;
  EXPECT_EQ(Run(all_, 257, {}), 257);  // one stroke: no accent stroke
  cvt_.nStrokes = 7;
  RCMODE m = all_;
  Eng_Latin1_EX_PairWiseRecognition(nullptr, nullptr, &m);
  Latin1_LatinEx_AccentPairWise(nullptr, nullptr, nullptr);
  _pcvtData = nullptr;
  FETREC f[2] = {Flat(), Flat()};
  Latin1_LatinEx_AccentPairWise(nullptr, f, &m);
  EXPECT_EQ(_ucMinModels[0], 257);
}

}  // namespace

namespace {

// The accent's place is read along the stem from its top toward the
// point farthest right of the 120-degree line through its third point;
// a stem drawn straight down has that point at its top, so the place is
// not told (3) and only a caron-shaped stroke decides.
TEST(LatinExtendedA, CaronOrAcuteOnAnL) {
  FETREC beside[2] = {Line(50, 20, 50, 100), Line(60, 15, 56, 30)};
  FETREC caron[2] = {Line(50, 20, 50, 100), Vee(false)};
  EXPECT_EQ(GetAccentPosition(beside, 1), 3);
  EXPECT_EQ(pair_013a_from_013e(beside, 1), 0);
  EXPECT_EQ(pair_013a_from_013e(caron, 1), 0x013E);
  EXPECT_EQ(pair_0139_from_013d(caron, 1), 0x013D);
  FETREC dots[2] = {Stroke(Pts(12, {30, 30})), Stroke(Pts(12, {30, 30}))};
  EXPECT_EQ(GetAccentPosition(dots, 1), 3);
}

// The letter 60 high; the accent's gap above it 30 or 31; the writing
// area 15, 180 or 181 high.
TEST(LatinExtendedA, SizeOfTheLetterAgainstTheGap) {
  CVTDATA cvt{};
  cvt.nStrokes = 2;
  cvt.stroke[0].box.minY = 100;
  cvt.stroke[0].box.height = 60;
  auto run = [&](int gap, int area) {
    cvt.stroke[1].box.maxY = static_cast<i16>(100 - gap);
    return pair_ed_from_13a_1(&cvt, 1, RCRECT{0, 0, 300, static_cast<i16>(area)});
  };
  EXPECT_EQ(run(30, 180), 0x013A);
  EXPECT_EQ(run(31, 180), 0x00ED);
  EXPECT_EQ(run(30, 181), 0x00ED);
  EXPECT_EQ(run(30, 15), 0x013A);
  EXPECT_EQ(run(-5, 300), 0x00ED);  // overlapping: a small letter in a tall area
}

}  // namespace

TEST_F(LatinPassTest, LatinExtendedARows) {
  _uPairPassesOff = kPairLatinLossy;
  auto run = [&](u16 best, const FETREC &accent) {
    FETREC f[CVT_MAX_STROKES] = {Line(50, 20, 50, 100), accent};
    cvt_.nStrokes = 2;
    cvt_.stroke[0].box.height = 100;
    cvt_.stroke[1].box.size = 30;
    _ucMinModels[0] = best;
    RCMODE m = all_;
    Eng_Latin1_EX_PairWiseRecognition(nullptr, f, &m);
    return _ucMinModels[0];
  };
  EXPECT_EQ(run(0x013A, Vee(false)), 0x013E);  // ĺ with a caron stroke: ľ
  EXPECT_EQ(run(0x0139, Vee(false)), 0x013D);
  EXPECT_EQ(run(0x013E, Acute()), 0x013E);     // the place not told: kept
  // The size step, with the lossy rows: the letter 100 high, 5 below the
  // accent, in an area 300 high gives ĺ; in one 301 high í stays.
  _uPairPassesOff = 0;
  const RCRECT area = _rtWritingArea;
  cvt_.stroke[0].box.minY = 100;
  cvt_.stroke[1].box.maxY = 95;
  _rtWritingArea = RCRECT{0, 0, 300, 300};
  EXPECT_EQ(run(0x00ED, Acute()), 0x013A);
  _rtWritingArea = RCRECT{0, 0, 300, 301};
  EXPECT_EQ(run(0x00ED, Acute()), 0x00ED);
  _rtWritingArea = area;
  _uPairPassesOff = kPairLatinLossy | kPairLatinAccents;
  EXPECT_EQ(run(0x013A, Vee(false)), 0x013A);
}

namespace {

using plxa_test::Pts;

// A stroke whose points after P0 are given; P0 at (20, 0).
FETREC ThornStroke(const Pts &rest) {
  Pts p = {{20, 0}};
  p.insert(p.end(), rest.begin(), rest.end());
  return Stroke(p);
}

TEST(LatinThornTests, ThresholdTable) {
  // One stroke 100 high: down the stem, back up to y = top, then round a
  // bowl. p when the rise stops less than a quarter down (top 24, not
  // 25); D when it also stops within a fifth (19, not 20) and the stroke
  // ends within a fifth of the bottom.
  auto bowl = [](int top, int endY) {
    return ThornStroke({{20, 50}, {20, 100}, {20, 60}, {20, top}, {50, top + 5}, {70, top + 20}, {60, top + 35},
                        {40, top + 40}, {30, top + 40}, {25, endY}, {20, endY}});
  };
  for (auto [top, endY, p, D] : std::initializer_list<std::tuple<int, int, u16, u16>>{
           {24, 85, 'p', 'x'}, {25, 85, 'x', 'x'}, {19, 81, 'p', 'D'}, {20, 81, 'p', 'x'}, {19, 80, 'p', 'x'}}) {
    FETREC f = bowl(top, endY);
    EXPECT_EQ(pair_p_from_thorn_1(&f, 'x'), p) << top << " " << endY;
    EXPECT_EQ(pair_D_from_thorn_1(&f, 'x'), D) << top << " " << endY;
  }
  // b when the end, or the bottom of the last rise, lies less than a
  // quarter above the bottom: 24 (b) against 25.
  auto tail = [](int low) {
    return ThornStroke({{20, 50}, {20, 100}, {30, 90}, {40, 80}, {50, 70}, {60, 60}, {70, 70},
                        {70, 100 - low}, {60, 60}, {50, 50}, {45, 40}});
  };
  FETREC b24 = tail(24), b25 = tail(25);
  EXPECT_EQ(pair_b_from_thorn_1(&b24, 'x'), 'b');
  EXPECT_EQ(pair_b_from_thorn_1(&b25, 'x'), 'x');

  // Two strokes: a stem 100 high and a bowl. The bowl closing on itself
  // inside the stem's span, under 2/3 of its height, is a thorn's.
  auto loop = [](int y0, int h, int gap) {
    const int y1 = y0 + h;
    return Stroke({{20, y0}, {40, y0}, {55, y0 + h / 8}, {60, y0 + h / 4}, {60, y0 + h / 2}, {55, y1 - h / 4},
                   {40, y1}, {30, y1}, {25, y1 - h / 4}, {22, y0 + h / 2}, {20, y0 + h / 4}, {20 + gap, y0}});
  };
  FETREC two[2] = {Line(20, 0, 20, 100), loop(20, 60, 12)};
  EXPECT_TRUE(confirm_thorn_circle_2(two));  // 12 across on 60: a fifth
  two[1] = loop(20, 60, 13);
  EXPECT_FALSE(confirm_thorn_circle_2(two));
  two[1] = loop(20, 67, 0);
  EXPECT_FALSE(confirm_thorn_circle_2(two));  // 67 of 100: not under 2/3
  two[1] = loop(0, 50, 0);
  EXPECT_FALSE(confirm_thorn_circle_2(two));  // level with the stem's top
  // The bowl's ends against the stem (h = 100): kept while both lie 17
  // or more inside it, else p when the end lies 26 or more above the
  // stem's bottom, else D.
  auto bowl2 = [](int startY, int endY) { return Line(20, startY, 20 + 40, endY); };
  for (auto [s, e, want] : std::initializer_list<std::tuple<int, int, u16>>{
           {17, 83, 'x'}, {16, 83, 'D'}, {17, 84, 'D'}, {16, 75, 'D'}, {16, 74, 'p'}}) {
    FETREC f[2] = {Line(20, 0, 20, 100), bowl2(s, e)};
    EXPECT_EQ(pair_D_P_from_thorn_2(f, 'x'), want) << s << " " << e;
  }
}

TEST(LatinThornTests, Rows) {
  FETREC one = ThornStroke({{20, 50}, {20, 100}, {20, 60}, {20, 19}, {50, 24}, {70, 39}, {60, 54}, {40, 59},
                            {30, 59}, {25, 81}, {20, 81}});
  FETREC two[2] = {Line(20, 0, 20, 100), Line(20, 16, 60, 76)};
  const u16 thorn = 0x00FE;
  EXPECT_EQ(Thorn_Pairwise(thorn, 1, 0x01, &one), 'D');
  EXPECT_EQ(Thorn_Pairwise(thorn, 1, 0x04, &one), 'p');
  EXPECT_EQ(Thorn_Pairwise(thorn, 1, 0x05, &one), 'p');  // p runs last, on D as its default
  EXPECT_EQ(Thorn_Pairwise(thorn, 1, 0x00, &one), thorn);
  EXPECT_EQ(Thorn_Pairwise(thorn, 2, 0x04, two), 'D');
  _ucMinModels[1] = 'P';
  EXPECT_EQ(Thorn_Pairwise(thorn, 2, 0x02, two), 'P');  // no closed bowl: the second code
  EXPECT_EQ(Thorn_Pairwise(thorn, 3, 0x07, two), thorn);
  FETREC dots[2] = {Stroke(Pts(12, {50, 50})), Stroke(Pts(12, {50, 50}))};
  EXPECT_NE(Thorn_Pairwise(thorn, 1, 0x07, dots), 0);
  EXPECT_NE(Thorn_Pairwise(thorn, 2, 0x05, dots), 0);
  EXPECT_FALSE(confirm_thorn_circle_2(dots));
}

}  // namespace

TEST_F(LatinPassTest, ThornRowsRunWithTheLossyRows) {
  FETREC f[CVT_MAX_STROKES] = {Line(20, 0, 20, 100), Line(20, 16, 60, 76)};
  for (u32 off : {kPairLatinLossy, 0u}) {
    _uPairPassesOff = off;
    cvt_.nStrokes = 2;
    _ucMinModels[0] = 0x00FE;
    _cModelInfo[0] = 0x04;
    RCMODE m = all_;
    Eng_Latin1_EX_PairWiseRecognition(nullptr, f, &m);
    EXPECT_EQ(_ucMinModels[0], off ? 0x00FE : 'D') << off;
  }
}
