#include <gtest/gtest.h>

#include "classifier/accent.h"
#include "classifier/codeclass.h"
#include "classifier/testing/feature_fixture.h"
#include "classifier/pairwise.h"
#include "classifier/pairwise_latin.h"
#include "classifier/testing/pairwise_latin_fixture.h"
#include "classifier/tavclass.h"

namespace {

using plxa_test::FillModels;
using plxa_test::Keep;
using plxa_test::Line;
using plxa_test::One;
using plxa_test::Pts;
using plxa_test::SavedPassState;
using plxa_test::Stroke;

// A stem down x = 50 from y = 0 to y = 50 (P0..P5) and a tail from P5 to
// P11 = (100, 50) whose inner points lie b above (b < 0: below) the
// chord: the tail's bulge is exactly |b|, side 1 above.
FETREC StemTail(int b) {
  return Stroke({{50, 0}, {50, 10}, {50, 20}, {50, 30}, {50, 40}, {50, 50}, {60, 50 - b}, {70, 50 - b}, {80, 50 - b},
                 {90, 50 - b}, {95, 50 - b}, {100, 50}});
}

// An f's top: from (50, 10) out b to the left (side 0) or right, back
// to x = 50 where it crosses y = 44 (P5), then straight down.
FETREC FHook(int b) {
  return Stroke({{50, 10}, {50 - b, 15}, {50 - b, 20}, {50 - b, 30}, {50 - b, 40}, {50, 50}, {50, 60}, {50, 70},
                 {50, 80}, {50, 90}, {50, 95}, {50, 100}});
}

// One-stroke a: a bowl to its lowest point P3, up the stem to P5, down to
// P9 = (70, 90) and back up to P11 = (70, 70) with P10 b to the right.
FETREC OgonekA(int b) {
  return Stroke({{70, 20}, {40, 20}, {30, 50}, {50, 60}, {70, 40}, {70, 10}, {70, 40}, {70, 60}, {70, 80}, {70, 90},
                 {70 + b, 80}, {70, 70}});
}

// A stem down to P9 = (50, 90) hooking back up-left to P11 = (30, 90),
// P10 b above that chord (side 0).
FETREC HookedStem(int b) {
  return Stroke({{50, 0}, {50, 10}, {50, 20}, {50, 30}, {50, 40}, {50, 50}, {50, 60}, {50, 70}, {50, 80}, {50, 90},
                 {40, 90 - b}, {30, 90}});
}

// Down x = 50 to (50, 70) at P7 with P1..P6 b to the left (b < 0: to the
// right), then sharply up to the right.
FETREC SBow(int b) {
  return Stroke({{50, 0}, {50 - b, 10}, {50 - b, 20}, {50 - b, 30}, {50 - b, 40}, {50 - b, 50}, {50 - b, 60}, {50, 70},
                 {60, 50}, {70, 40}, {80, 30}, {90, 20}});
}

FETREC Dot() { return Stroke(Pts(12, {50, 50})); }
FETREC TopDot() { return Stroke(Pts(12, {50, 5})); }

TEST(LatinLetterTests, CurveInfo) {
  FETREC arch = StemTail(7), flat = Line(0, 0, 100, 0);
  CURVEINFO c{};
  ASSERT_TRUE(GetCurveInfo(arch.pts, 5, 11, &c));
  EXPECT_EQ(c.bulge, 7);
  EXPECT_EQ(c.side, 1);
  EXPECT_EQ(c.index, 6);  // the first of equals
  EXPECT_EQ(c.direction, 0);
  ASSERT_TRUE(GetCurveInfo(StemTail(-7).pts, 5, 11, &c));
  EXPECT_EQ(c.side, 0);
  EXPECT_FALSE(GetCurveInfo(flat.pts, 0, 11, &c));  // every point on the chord
  EXPECT_FALSE(GetCurveInfo(arch.pts, 5, 6, &c));   // no inner point
  EXPECT_FALSE(GetCurveInfo(Dot().pts, 0, 11, &c));  // a zero-length chord
  EXPECT_FALSE(GetCurveInfo(arch.pts, 0, 12, &c));
}

// Each row sits just either side of one limit of its test.
TEST(LatinLetterTests, ThresholdTable) {
  SavedPassState saved;
  CVTDATA cvt{};
  cvt.nStrokes = 2;
  _pcvtData = &cvt;
  const FETREC bar = Line(30, 20, 70, 20), level = Line(30, 30, 70, 30), steep = Line(30, 50, 70, 10);
  using Row = plxa_test::LatinRow;
  const Row rows[] = {
      {"ţ: a tail bulging 6 up", {bar, StemTail(6)}, One(pair_t_from_163_2), 0x0163},
      {"ţ: 5", {bar, StemTail(5)}, One(pair_t_from_163_2), 't'},
      {"ţ: 6 to the other side", {StemTail(-6), bar}, One(pair_t_from_163_2), 't'},
      {"Ţ: 6", {bar, StemTail(6)}, One(pair_T_from_162_2), 0x0162},
      {"Ţ: 5", {bar, StemTail(5)}, One(pair_T_from_162_2), 'T'},
      {"Ţ: a straight stem", {bar, Line(50, 0, 50, 100)}, One(pair_T_from_162_2), 'T'},
      {"f: a hook 7 out", {FHook(7), steep}, One(pair_f_from_142_2), 'f'},
      {"f: 6, a steep bar", {FHook(6), steep}, One(pair_f_from_142_2), 0x0142},
      {"f: 6, a level bar", {FHook(6), level}, One(pair_f_from_142_2), 'f'},
      {"f: 4, a level bar", {level, FHook(4)}, One(pair_f_from_142_2), 'f'},
      {"f: 4, a level bar drawn leftward", {FHook(4), Line(70, 30, 30, 30)}, One(pair_f_from_142_2), 'f'},
      {"f: 3, a level bar", {FHook(3), level}, One(pair_f_from_142_2), 0x0142},
      {"f: 7 to the right", {FHook(-7), level}, One(pair_f_from_142_2), 0x0142},
      {"f: a straight stem", {Line(50, 0, 50, 100), level}, One(pair_f_from_142_2), 0x0142},
      {"ļ/l: a tail 7 from its chord", {StemTail(-7)}, One(pair_l_from_13c_1), 0x013C},
      {"ļ/l: 6", {StemTail(-6)}, One(pair_l_from_13c_1), 'l'},
      {"į/l: 11", {StemTail(-11)}, One(pair_l_from_12e_1), 0x012E},
      {"į/l: 10", {StemTail(-10)}, One(pair_l_from_12e_1), 'l'},
      {"ļ/į: 10 down", {StemTail(-10)}, Keep(pair_13c_from_12e_1), 0x012E},
      {"ļ/į: 10 up", {StemTail(10)}, Keep(pair_13c_from_12e_1), 0x013C},
      {"ļ/į: 9", {StemTail(9)}, Keep(pair_13c_from_12e_1), 'x'},
      {"ļ/į: straight", {Line(50, 0, 50, 100)}, Keep(pair_13c_from_12e_1), 'x'},
      {"s/ļ: a bow 20 to the left", {SBow(20)}, One(pair_s_from_13c_1), 's'},
      {"s/ļ: 19", {SBow(19)}, One(pair_s_from_13c_1), 0x013C},
      {"s/ļ: 20 to the right", {SBow(-20)}, One(pair_s_from_13c_1), 0x013C},
      {"ą/a: the tail 6 out", {OgonekA(6)}, One(pair_a_from_105_1), 0x0105},
      {"ą/a: 5", {OgonekA(5)}, One(pair_a_from_105_1), 'a'},
      {"ų/u: 6", {OgonekA(6)}, One(pair_u_from_173_1), 0x0173},
      {"ų/u: 5", {OgonekA(5)}, One(pair_u_from_173_1), 'u'},
      {"Į/I: a hook 6 up", {Dot(), HookedStem(6)}, One(pair_I_from_12e_2), 0x012E},
      {"Į/I: 5", {Dot(), HookedStem(5)}, One(pair_I_from_12e_2), 'I'},
      {"į/i: 6, the stem first", {HookedStem(6), TopDot()}, One(pair_i_from_12f_2), 0x012F},
      {"į/i: 6, the stem last", {TopDot(), HookedStem(6)}, One(pair_i_from_12f_2), 0x012F},
      {"į/i: 5", {HookedStem(5), TopDot()}, One(pair_i_from_12f_2), 'i'},
      {"t/į: the stem 6 aslant", {Line(50, 0, 61, 60), Dot()}, One(pair_t_from_12e_2), 't'},
      {"t/į: 7", {Line(50, 0, 63, 60), Dot()}, One(pair_t_from_12e_2), 0x012E},
      {"s/l: straight", {Line(50, 0, 50, 100)}, One(pair_s_from_l_1), 'l'},
      {"s/l: an S", {Stroke({{80, 0}, {50, 0}, {30, 10}, {30, 25}, {50, 40}, {70, 50}, {80, 65}, {70, 80},
                              {50, 90}, {30, 90}, {20, 85}, {15, 80}})},
       One(pair_s_from_l_1), 's'},
  };
  for (const Row &r : rows) {
    std::vector<FETREC> f = r.f;
    f.resize(CVT_MAX_STROKES);
    cvt.nStrokes = static_cast<unsigned char>(r.f.size());
    EXPECT_EQ(r.run(f.data()), r.want) << r.what;
  }
}

// The tail of a two-stroke ą against the letter: a while it hangs less
// than a third of its height below, or up to 3/4 when the letter's end
// does not rise more than 10.
TEST(LatinLetterTests, TwoStrokeOgonek) {
  auto letter = [](int rise) {
    return Stroke({{50, 0}, {50, 8}, {50, 15}, {50, 23}, {50, 30}, {50, 38}, {50, 45}, {50, 53}, {50, 60},
                   {45, 55}, {40, 52}, {35, 60 - rise}});
  };
  auto tail = [](int hang, int h) { return Line(50, 60 + hang - h, 50, 60 + hang); };
  for (auto [hang, h, rise, want] : std::initializer_list<std::tuple<int, int, int, u16>>{
           {9, 30, 11, 'a'},
           {10, 30, 11, 0x0105},
           {10, 30, 10, 'a'},
           {22, 30, 10, 'a'},
           {23, 30, 10, 0x0105},
           {24, 32, 10, 'a'}}) {  // 3 * 32 = 4 * 24
    FETREC f[2] = {letter(rise), tail(hang, h)};
    EXPECT_EQ(pair_a_from_105_2(f), want) << hang << " " << h << " " << rise;
  }
}

// On a Ł the bar slants up across the stem; on a t it is level.
TEST(LatinLetterTests, StrokedL) {
  FETREC L = Stroke({{40, 0}, {40, 15}, {40, 30}, {40, 45}, {40, 60}, {40, 75}, {40, 90}, {40, 100}, {50, 100},
                     {60, 100}, {65, 100}, {70, 100}});
  FETREC f[2] = {L, Line(20, 70, 60, 30)};
  EXPECT_EQ(pair_t_from_141_2(f), 0x0141);
  FETREC t = Stroke({{40, 0}, {40, 12}, {40, 24}, {40, 36}, {40, 48}, {40, 60}, {40, 72}, {40, 84}, {41, 92},
                     {44, 97}, {49, 100}, {55, 99}});
  FETREC g[2] = {t, Line(10, 30, 90, 30)};
  EXPECT_EQ(pair_t_from_141_2(g), 't');
  FETREC dots[2] = {Dot(), Dot()};
  EXPECT_EQ(pair_t_from_141_2(dots), 't');
  // A bar as long as the stem: neither a short L nor a t's hook, so the
  // slash decides: within 60 degrees below the stem's direction (a bar at
  // 30 degrees) a Ł, at 29 degrees a t.
  FETREC wide = Stroke({{20, 0}, {20, 17}, {20, 33}, {20, 50}, {20, 67}, {20, 83}, {20, 100}, {36, 100}, {52, 100},
                        {68, 100}, {84, 100}, {100, 100}});
  for (auto [y0, want] : std::initializer_list<std::pair<int, u16>>{{57, 0x0141}, {55, 't'}, {0, 't'}}) {
    FETREC h[2] = {wide, Line(0, y0, 100, 0)};
    EXPECT_EQ(pair_t_from_141_2(h), want) << y0;
  }
}

TEST(LatinLetterTests, TopStrokeOfAnAcuteL) {
  SavedPassState saved;
  CVTDATA cvt{};
  cvt.nStrokes = 2;
  cvt.stroke[0].box.height = 100;
  _pcvtData = &cvt;
  auto run = [&](const FETREC &accent, int size) {
    cvt.stroke[1].box.size = static_cast<i16>(size);
    FETREC f[2] = {Line(50, 40, 50, 100), accent};
    return pair_i_from_13a_2(f);
  };
  EXPECT_EQ(run(Line(60, 0, 40, 30), 2), 'i');
  Pts caret;
  for (int k = 0; k < 12; ++k) caret.push_back({20 + 5 * k, 25 - 5 * (k < 11 - k ? k : 11 - k)});
  EXPECT_EQ(run(Stroke(caret), 30), 0x00EE);
  EXPECT_EQ(run(Line(60, 0, 40, 30), 30), 0x013A);
}

TEST(LatinLetterTests, DotsAndDegenerateStrokes) {
  SavedPassState saved;
  CVTDATA cvt{};
  cvt.nStrokes = 3;
  _pcvtData = &cvt;
  FETREC dots[CVT_MAX_STROKES] = {Dot(), Dot(), Dot()};
  FETREC zero[CVT_MAX_STROKES] = {};
  for (FETREC *f : {dots, zero}) {
    EXPECT_EQ(pair_a_from_105_1(f), 'a');
    EXPECT_EQ(pair_l_from_13c_1(f), 'l');
    EXPECT_EQ(pair_l_from_12e_1(f), 'l');
    EXPECT_EQ(pair_13c_from_12e_1(f, 'x'), 'x');
    EXPECT_EQ(pair_s_from_13c_1(f), 0x013C);
    EXPECT_EQ(pair_f_from_142_2(f), 0x0142);
    EXPECT_EQ(pair_t_from_163_2(f), 't');
    EXPECT_EQ(pair_T_from_162_2(f), 'T');
    EXPECT_EQ(pair_I_from_12e_2(f), 'I');
    EXPECT_EQ(pair_i_from_12f_2(f), 'i');
    EXPECT_EQ(pair_u_from_e6_1(f, 'x'), 'x');  // no valley
    EXPECT_EQ(pair_t_from_12e_2(f), 't');
    EXPECT_EQ(pair_R_from_n_2(f, 'x'), 'x');
    EXPECT_NE(pair_173_from_105_1(f), 0);
    EXPECT_NE(pair_a_from_105_2(f), 0);
    EXPECT_NE(pair_13c_from_12e_2(f), 0);
    EXPECT_NE(pair_K_from_R_2(f), 0);
    EXPECT_EQ(pair_s_from_l_1(f), 'l');
  }
}

// The letter and cedilla steps through the whole pass.
class LatinLetterPass : public plxa_test::LatinPassBase {
 protected:
  u16 Run(u16 best, u16 attr, std::vector<FETREC> f, const RCMODE *mode = nullptr) {
    cvt_ = CVTDATA{};
    cvt_.nStrokes = static_cast<unsigned char>(f.size());
    for (size_t s = 0; s < f.size(); ++s) {
      cvt_.stroke[s].box.height = 100;
      cvt_.stroke[s].box.size = 100;
    }
    f.resize(CVT_MAX_STROKES);
    FillModels(best, attr, 'x');
    RCMODE m = mode != nullptr ? *mode : all_;
    Eng_Latin1_EX_PairWiseRecognition(nullptr, f.data(), &m);
    return _ucMinModels[0];
  }
};

TEST_F(LatinLetterPass, LetterRows) {
  _uPairPassesOff = kPairLatinLossy;
  const FETREC level = Line(30, 30, 70, 30), bar = Line(30, 20, 70, 20);
  EXPECT_EQ(Run('a', 0x04, {OgonekA(6)}), 0x0105);
  EXPECT_EQ(Run('a', 0x03, {OgonekA(6)}), 'a');  // the row's bit not set
  EXPECT_EQ(Run('u', 0x04, {OgonekA(6)}), 0x0173);
  EXPECT_EQ(Run('l', 0x02, {StemTail(-7)}), 0x013C);
  EXPECT_EQ(Run('t', 0x04, {bar, StemTail(6)}), 0x0163);
  EXPECT_EQ(Run('f', 0x04, {FHook(3), level}), 0x0142);
  // A basic letter replacing a stroked one clears the entry's
  // model-selected bits, so the alphanumeric rows do not run on it.
  EXPECT_EQ(Run(0x0142, 0x45, {FHook(7), level}), 'f');
  EXPECT_EQ(_cModelInfo[0], 0);
  EXPECT_EQ(Run(0x0142, 0x04, {FHook(7), level}), 0x0142);
  EXPECT_EQ(Run(0x013A, 0, {Line(50, 40, 50, 100), Line(60, 0, 40, 30)}), 0x013A);
  cvt_.stroke[1].box.size = 2;
  // A verdict no selected language uses leaves the best code.
  RCMODE polish{};
  polish.recogMode = 0xc0;
  for (int b = 0; b < 31; ++b) {
    polish.euroLang1 = 1u << b;
    if (!MatchingEuroLang(&polish, 0x0105) && MatchingEuroLang(&polish, 'a')) break;
  }
  ASSERT_FALSE(tavIsValidEuroAlpha(&polish, 0x0105));
  EXPECT_EQ(Run('a', 0x04, {OgonekA(6)}, &polish), 'a');
}

TEST_F(LatinLetterPass, CedillaRows) {
  _uPairPassesOff = kPairLatinLossy;
  EXPECT_EQ(Run(0x013C, 0x02, {SBow(20)}), 's');
  EXPECT_EQ(Run(0x013C, 0x01, {StemTail(-6)}), 'l');
  EXPECT_EQ(Run(0x013C, 0x01, {StemTail(-10)}), 0x012E);  // a tail curling to side 0
  EXPECT_EQ(Run(0x012E, 0x01, {StemTail(-10)}), 'l');
  EXPECT_EQ(Run(0x012E, 0x01, {StemTail(11)}), 0x013C);
  EXPECT_EQ(Run(0x012E, 0x08, {Dot(), HookedStem(5)}), 'I');
  EXPECT_EQ(Run(0x012E, 0x02, {Line(50, 0, 63, 60), Dot()}), 0x012E);
  EXPECT_EQ(Run(0x012E, 0x02, {Line(50, 0, 61, 60), Dot()}), 't');
  EXPECT_EQ(Run(0x013C, 0x01, {Line(50, 0, 50, 100)}), 'l');  // no tail at all
  // Rows that lower top-1 with today's models run only with the lossy rows.
  const FETREC bar = Line(30, 20, 70, 20);
  EXPECT_EQ(Run(0x0162, 0x01, {bar, StemTail(5)}), 0x0162);
  EXPECT_EQ(Run(0x0105, 0x01, {OgonekA(5)}), 0x0105);
  EXPECT_EQ(Run(0x012F, 0x01, {HookedStem(5), TopDot()}), 0x012F);
  _uPairPassesOff = 0;
  EXPECT_EQ(Run(0x0162, 0x01, {bar, StemTail(5)}), 'T');
  EXPECT_EQ(Run(0x0105, 0x01, {OgonekA(5)}), 'a');
  EXPECT_EQ(Run(0x012F, 0x01, {HookedStem(5), TopDot()}), 'i');
  EXPECT_EQ(Run(0x0163, 0x01, {bar, StemTail(5)}), 't');
  _uPairPassesOff = kPairLatinLossy | kPairLatinAccents;
  EXPECT_EQ(Run(0x013C, 0x02, {SBow(20)}), 0x013C);
}

// The rows of two or more strokes test the body without the tail (the
// bottom stroke), renormalised.
TEST_F(LatinLetterPass, CedillaRowsOnTheBody) {
  _uPairPassesOff = kPairLatinLossy;
  const FETREC tail = Line(50, 110, 45, 118);
  EXPECT_EQ(Run(0x00E7, 0x01, {OgonekA(0), tail}), 0x0105);  // ç whose body is an a: ą
  EXPECT_EQ(Run(0x00E7, 0x02, {OgonekA(0), tail}), 0x00E7);
  EXPECT_EQ(Run(0x00E7, 0x01, {tail, OgonekA(0)}), 0x0105);  // the tail drawn first
  const FETREC stem = Line(50, 0, 50, 100);
  const FETREC bowl = Stroke({{50, 0}, {70, 5}, {85, 15}, {90, 25}, {85, 35}, {70, 45}, {50, 50}, {60, 62}, {70, 75},
                              {80, 88}, {85, 94}, {90, 100}});
  EXPECT_EQ(Run(0x0137, 0x02, {stem, bowl, tail}), 0x0156);  // ķ whose body is an R: Ŗ
  EXPECT_EQ(Run(0x0137, 0x02, {stem, bowl}), 0x0137);        // three strokes only
  _uPairPassesOff = 0;
  EXPECT_EQ(Run(0x0157, 0x01, {stem, tail}), 0x0146);  // ŗ whose body ends low: ņ
}

TEST_F(LatinLetterPass, BadInput) {
  _uPairPassesOff = 0;
  for (int best : {0x0105, 0x013C, 0x012E, 0x0172, 0x0146, 0x0156, 0x0136, 0x61, 0x66, 0x00E6, 0x0141}) {
    for (int n = 1; n <= 3; ++n) {
      std::vector<FETREC> f(static_cast<size_t>(n), Dot());
      EXPECT_NE(Run(static_cast<u16>(best), 0x7f, f), 0) << best << " " << n;
      EXPECT_NE(Run(static_cast<u16>(best), 0x7f, std::vector<FETREC>(static_cast<size_t>(n))), 0) << best << " " << n;
    }
  }
  RCMODE m = all_;
  LatinCedillaPair(&m, nullptr);
  Latin_Eng_Pairwise(nullptr, nullptr);
  cvt_.nStrokes = 0;
  FETREC f[CVT_MAX_STROKES] = {};
  _ucMinModels[0] = 0x0105;
  LatinCedillaPair(&m, f);
  Latin_Eng_Pairwise(&m, f);
  EXPECT_EQ(_ucMinModels[0], 0x0105);
}

}  // namespace
