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

// A y drawn as a cup and a tail whose P8 lies at x8 (P0 at x = 20).
FETREC Y(int x8) {
  return Stroke({{20, 0}, {22, 15}, {25, 30}, {30, 40}, {35, 42}, {45, 30}, {50, 10}, {48, 45}, {x8, 80}, {35, 90},
                 {30, 95}, {25, 100}});
}
// An N in one stroke, w wide.
FETREC N(int w) {
  return Stroke({{20, 100}, {20, 70}, {20, 40}, {20, 10}, {20, 0}, {20 + w / 3, 33}, {20 + 2 * w / 3, 66},
                 {20 + w, 100}, {20 + w, 70}, {20 + w, 40}, {20 + w, 10}, {20 + w, 0}});
}
// A z whose top bar runs from x = 10 to x, then a steep stroke down and
// the bottom bar.
FETREC Z(int x) {
  return Stroke({{10, 0}, {10 + (x - 10) / 3, 0}, {10 + 2 * (x - 10) / 3, 0}, {x, 0}, {x - 8, 25}, {x - 16, 50},
                 {x - 24, 75}, {x - 32, 100}, {x - 10, 100}, {x + 10, 100}, {x + 30, 100}, {x + 50, 100}});
}
// Down a stem to (30, 80), back up to y = back and level to the right.
FETREC StemBack(int back) {
  return Stroke({{30, 0}, {30, 16}, {30, 32}, {30, 48}, {30, 64}, {30, 80}, {32, 80 - (80 - back) / 3},
                 {34, 80 - 2 * (80 - back) / 3}, {36, back}, {50, back}, {65, back}, {80, back}});
}
// An s (P0 at (80, 10)) whose P2 (or P5) is moved.
FETREC S() {
  return Stroke({{80, 10}, {50, 0}, {25, 10}, {25, 30}, {50, 45}, {75, 60}, {75, 80}, {50, 95}, {25, 100}, {20, 100},
                 {15, 100}, {10, 100}});
}
FETREC Cup() {
  return Stroke({{20, 0}, {22, 20}, {27, 35}, {35, 40}, {43, 35}, {48, 20}, {50, 0}, {49, 30}, {47, 55}, {44, 75},
                 {40, 90}, {35, 100}});
}
FETREC Ring() {
  return Stroke({{50, 10}, {35, 15}, {25, 30}, {25, 50}, {35, 65}, {50, 70}, {65, 65}, {75, 50}, {75, 30}, {65, 15},
                 {55, 11}, {50, 10}});
}

TEST(LatinBaseTests, ThresholdTable) {
  using Row = plxa_test::LatinRow;
  const FETREC stem = Line(30, 0, 30, 50);
  const Row rows[] = {
      {"y/g: the second stroke starts 20 right", {stem, Line(50, 0, 50, 100)}, One(pair_y_from_g_2), 'g'},
      {"y/g: 21", {stem, Line(51, 0, 51, 100)}, One(pair_y_from_g_2), 'y'},
      {"y/i: the tail 9 right of the start", {Y(29)}, One(pair_y_from_i_1), 'y'},
      {"y/i: 8", {Y(28)}, One(pair_y_from_i_1), 'i'},
      {"y/i: a straight stem", {Line(50, 0, 50, 100)}, One(pair_y_from_i_1), 'i'},
      {"N/r: the valley 21 from the stem", {N(21)}, Keep(pair_N_from_r_1), 'N'},
      {"N/r: 20", {N(20)}, Keep(pair_N_from_r_1), 'r'},
      {"N/r: no top", {Line(20, 0, 50, 100)}, Keep(pair_N_from_r_1), 'r'},
      {"z/L: the bar 21 long", {Z(31)}, One(pair_z_from_L), 'z'},
      {"z/L: 20", {Z(30)}, One(pair_z_from_L), 'L'},
      {"z/L: an L", {StemBack(100)}, One(pair_z_from_L), 'L'},
      {"r/L: back up to the stem's middle", {StemBack(40)}, Keep(pair_r_from_L), 'r'},
      {"r/L: one unit lower", {StemBack(41)}, Keep(pair_r_from_L), 'L'},
      {"r/L: no bottom below 70", {Line(30, 0, 30, 60)}, Keep(pair_r_from_L), 'x'},
      {"r/L: a slanting stroke", {Line(0, 0, 100, 80)}, Keep(pair_r_from_L), 'x'},
      {"y/z: a cup", {Cup()}, One(pair_y_from_z_1), 'y'},
      {"y/z: a z", {Z(40)}, One(pair_y_from_z_1), 'z'},
      {"y/z: a cup whose first part heads up", {Stroke({{20, 40}, {22, 60}, {27, 75}, {35, 80}, {43, 75}, {48, 40},
                                                          {50, 0}, {49, 30}, {47, 55}, {44, 75}, {40, 90}, {35, 100}})},
       One(pair_y_from_z_1), 'z'},
      {"g/s: an s", {S()}, One(pair_g_from_s_1), 's'},
      {"g/s: P2 10 from the start", {plxa_test::With(S(), 2, 90, 10)}, One(pair_g_from_s_1), 'g'},
      {"g/s: P2 11 from it", {plxa_test::With(S(), 2, 91, 10)}, One(pair_g_from_s_1), 's'},
      {"g/s: no valley", {plxa_test::With(S(), 3, 92, 22)}, One(pair_g_from_s_1), 's'},
      {"g/s: a valley, a top 24 from the start by blocks", {plxa_test::With(S(), 5, 104, 10)}, One(pair_g_from_s_1),
       'g'},
      {"g/s: 25", {plxa_test::With(S(), 5, 105, 10)}, One(pair_g_from_s_1), 's'},
      {"g/s: a valley, then a top 16 below the start", {plxa_test::With(S(), 5, 93, 26)}, One(pair_g_from_s_1), 'g'},
      {"g/s: 17", {plxa_test::With(S(), 5, 93, 27)}, One(pair_g_from_s_1), 's'},
      {"u/o: a closed ring", {Ring()}, One(pair_u_from_o_1), 'o'},
      {"u/o: a cup", {Cup()}, One(pair_u_from_o_1), 'u'},
      {"I/T: a bar 19 wide", {Line(40, 0, 59, 0), Line(50, 0, 50, 100)}, One(pair_I_from_T_2), 'I'},
      {"I/T: 20", {Line(50, 0, 50, 100), Line(40, 0, 60, 0)}, One(pair_I_from_T_2), 'T'},
  };
  for (const Row &r : rows) {
    std::vector<FETREC> f = r.f;
    f.resize(CVT_MAX_STROKES);
    EXPECT_EQ(r.run(f.data()), r.want) << r.what;
  }
  FETREC dots[CVT_MAX_STROKES] = {Stroke(Pts(12, {50, 50})), Stroke(Pts(12, {50, 50}))};
  FETREC zero[CVT_MAX_STROKES] = {};
  for (FETREC *f : {dots, zero}) {
    EXPECT_EQ(pair_N_from_r_1(f, 'x'), 'r');
    EXPECT_EQ(pair_z_from_L(f), 'L');
    EXPECT_EQ(pair_r_from_L(f, 'x'), 'x');
    EXPECT_EQ(pair_y_from_i_1(f), 'i');
    EXPECT_EQ(pair_I_from_T_2(f), 'I');
    EXPECT_NE(pair_y_from_z_1(f), 0);
    EXPECT_NE(pair_u_from_o_1(f), 0);
    EXPECT_EQ(pair_g_from_s_1(f), 'g');  // every point on the start
  }
}

// The base step through the whole pass: the body without the accent (or
// the two dots) is tested, and a new base keeps the accent.
class LatinBasePass : public plxa_test::LatinPassBase {
 protected:
  // The body and accent strokes (short strokes at its top); the base
  // step alone, or the whole pass.
  u16 Run(u16 best, u16 attr, const FETREC &body, int accents, bool pass = false) {
    std::vector<FETREC> f = {body};
    for (int a = 0; a < accents; ++a) f.push_back(Line(45 + 20 * a, 0, 40 + 20 * a, 5));
    cvt_ = CVTDATA{};
    cvt_.nStrokes = static_cast<unsigned char>(f.size());
    cvt_.stroke[0].box.height = 100;
    cvt_.stroke[0].box.size = 100;
    for (int a = 1; a <= accents; ++a) cvt_.stroke[a].box.size = 40;
    f.resize(CVT_MAX_STROKES);
    FillModels(best, attr, 'x');
    RCMODE m = all_;
    if (pass) Eng_Latin1_EX_PairWiseRecognition(nullptr, f.data(), &m);
    else Latin1_LatinEx_BasePairWise(f.data(), &m, attr);
    return _ucMinModels[0];
  }
};

TEST_F(LatinBasePass, Rows) {
  _uPairPassesOff = kPairLatinLossy;
  EXPECT_EQ(Run(0x0139, 0x04, Z(40), 1, true), 0x017A);  // Ĺ whose body is a z: ź
  EXPECT_EQ(Run(0x0139, 0x04, Z(40), 1), 0x017A);
  EXPECT_EQ(Run(0x0139, 0x04, StemBack(100), 1), 0x0139);
  EXPECT_EQ(Run(0x0139, 0x03, Z(40), 1), 0x0139);  // the row's bit not set
  EXPECT_EQ(Run(0x0139, 0x02, StemBack(40), 1), 0x0155);  // an r's body: ŕ
  // ÿ over a z: there is no z with a dieresis, so the most similar accent
  // that the languages have (the caron) goes on it.
  EXPECT_EQ(Run(0x00FF, 0x01, Z(40), 2), 0x017E);
  EXPECT_EQ(Run(0x00FF, 0x01, Z(40), 1), 0x00FF);  // a dieresis letter needs both dots
  // The rows of bases that lower top-1 with today's models (here r)
  // run with the lossy rows only.
  EXPECT_EQ(Run(0x0155, 0x02, N(30), 1), 0x0155);
  _uPairPassesOff = 0;
  EXPECT_EQ(Run(0x0155, 0x02, N(30), 1), 0x0143);  // ŕ whose body is an N: Ń
  _uPairPassesOff = kPairLatinLossy | kPairLatinAccents;
  EXPECT_EQ(Run(0x0139, 0x04, Z(40), 1, true), 0x0139);
}

TEST_F(LatinBasePass, ChangeBase) {
  _ucMinModels[0] = 0x0139;  // Ĺ
  EXPECT_EQ(ChangeBaseByRegion(&all_, 27), 1);
  EXPECT_EQ(_ucMinModels[0], 0x017A);  // ź
  _ucMinModels[0] = 0x00FF;
  EXPECT_EQ(ChangeBaseByRegion(&all_, 26), 1);
  EXPECT_EQ(_ucMinModels[0], 0x017D);  // Ž
  _ucMinModels[0] = 0x0139;
  EXPECT_EQ(ChangeBaseByRegion(&all_, kBaseNone), 0);
  EXPECT_EQ(_ucMinModels[0], 0x0139);
  RCMODE none{};
  none.recogMode = 0xc0;
  EXPECT_EQ(ChangeBaseByRegion(&none, 27), 0);
  EXPECT_EQ(_ucMinModels[0], 0x0139);
}

TEST_F(LatinBasePass, BadInput) {
  _uPairPassesOff = 0;
  const FETREC dot = Stroke(Pts(12, {50, 50}));
  for (int best : {0xE1, 0xE7, 0xC9, 0xE9, 0x11E, 0x123, 0xED, 0x139, 0x13A, 0x144, 0xF3, 0x154, 0x155, 0x15B,
                   0x164, 0xFA, 0xFD, 0x17A, 0xFF, 0xF6}) {
    for (int accents = 0; accents <= 3; ++accents) {
      EXPECT_NE(Run(static_cast<u16>(best), 0x7f, dot, accents), 0) << best;
      EXPECT_NE(Run(static_cast<u16>(best), 0x7f, FETREC{}, accents), 0) << best;
    }
  }
  RCMODE m = all_;
  Latin1_LatinEx_BasePairWise(nullptr, &m, 0x7f);
  _pcvtData = nullptr;
  FETREC f[CVT_MAX_STROKES] = {};
  Latin1_LatinEx_BasePairWise(f, &m, 0x7f);
}

}  // namespace
