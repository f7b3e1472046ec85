#include "classifier/pairwise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "classifier/codeclass.h"
#include "classifier/feature.h"
#include "classifier/testing/feature_fixture.h"
#include "classifier/inkc.h"
#include "classifier/tavclass.h"
#include "wrapper/plxa_velka.h"

namespace {

using plxa_test::Line;
using plxa_test::Pts;
using plxa_test::Stroke;

// Every point at one place: the degenerate stroke.
FETREC Dot(int x, int y) { return Stroke(Pts(12, {x, y})); }

TEST(PairTests, ConfirmVxAt20Against21Apart) {
  FETREC f[2] = {Line(0, 0, 50, 100), Line(100, 0, 30, 100)};
  f[0].pts[11].x = 50;
  f[1].pts[11].x = 30;
  EXPECT_EQ(confirmVX(f, 'V'), 'V');  // 20 apart
  f[1].pts[11].x = 29;
  EXPECT_EQ(confirmVX(f, 'V'), 'X');  // 21 apart
  EXPECT_EQ(confirmVX(f, 'v'), 'x');
}

TEST(PairTests, OneStrokeThresholdTable) {
  struct Row {
    const char *what;
    u16 (*test)(FETREC *, u16);
    FETREC f;
    u16 best, want;
  };
  // P11.y - P0.y at 13 against 14, highest point after P1.
  FETREC e13 = Line(10, 50, 60, 63), e14 = Line(10, 50, 60, 64);
  e13.pts[3].y = 10;
  e14.pts[3].y = 10;
  FETREC topFirst = Line(10, 0, 10, 90);
  // confirm_q: P3 - P0 within x -13..4 and y -15..8.
  FETREC q4 = Line(50, 50, 90, 90), q5 = q4;
  q4.pts[3] = PT8{54, 42};
  q5.pts[3] = PT8{55, 42};
  // pair_c_from_o_2: P0.y - P11.y against a third of the height 90.
  FETREC o30 = Line(50, 60, 50, 60), o31 = o30;
  o30.pts[5] = PT8{20, 0};
  o30.pts[6] = PT8{20, 90};
  o30.pts[11] = PT8{60, 30};
  o31.pts[5] = PT8{20, 0};
  o31.pts[6] = PT8{20, 90};
  o31.pts[11] = PT8{60, 29};
  const Row rows[] = {
      {"e_from_l 13", [](FETREC *f, u16) { return pair_e_from_l(f); }, e13, 'l', 'l'},
      {"e_from_l 14", [](FETREC *f, u16) { return pair_e_from_l(f); }, e14, 'l', 'e'},
      {"e_from_l top first", [](FETREC *f, u16) { return pair_e_from_l(f); }, topFirst, 'l', 'l'},
      {"confirm_q dx 4", [](FETREC *f, u16 b) { return confirm_q(f, b); }, q4, 'o', 'q'},
      {"confirm_q dx 5", [](FETREC *f, u16 b) { return confirm_q(f, b); }, q5, 'o', 'o'},
      {"c_from_o_2 30", [](FETREC *f, u16) { return pair_c_from_o_2(f); }, o30, 'o', 'o'},
      {"c_from_o_2 31", [](FETREC *f, u16) { return pair_c_from_o_2(f); }, o31, 'o', 'c'},
      {"c_from_l_3 straight", [](FETREC *f, u16) { return pair_c_from_l_3(f); }, Line(10, 0, 10, 90), 'l', 'l'},
      {"c_from_l_3 wide arc", [](FETREC *f, u16) { return pair_c_from_l_3(f); },
       Stroke({{90, 0}, {60, 5}, {30, 15}, {10, 35}, {0, 50}, {5, 65}, {20, 80}, {40, 88}, {60, 90},
               {75, 90}, {85, 88}, {90, 85}}),
       'l', 'c'},
  };
  for (Row r : rows) EXPECT_EQ(r.test(&r.f, r.best), r.want) << r.what;
}

TEST(PairTests, TwoStrokeThresholdTable) {
  // i against j: the body turns left at k = 6; P11.x - P6.x at -10 or -11.
  auto body = [](int end) {
    return Stroke({{50, 20}, {50, 30}, {50, 40}, {50, 50}, {50, 60}, {50, 70}, {49, 80}, {45, 85},
                   {44, 88}, {42, 90}, {41, 92}, {49 + end, 95}});
  };
  FETREC ij10[2] = {Dot(50, 0), body(-10)}, ij11[2] = {Dot(50, 0), body(-11)};
  EXPECT_EQ(pair_i_from_j_1(ij10), 'i');
  EXPECT_EQ(pair_i_from_j_1(ij11), 'j');
  FETREC straight[2] = {Dot(50, 0), Line(50, 20, 50, 95)};
  EXPECT_EQ(pair_i_from_j_1(straight), 'i');

  // t against z: the top of s1 wider than tall gives z.
  FETREC zs[2] = {Line(0, 0, 90, 10), Line(0, 50, 90, 50)};
  FETREC ts[2] = {Line(40, 0, 50, 90), Line(0, 30, 90, 30)};
  EXPECT_EQ(pair_t_from_z_1(zs), 'z');
  EXPECT_EQ(pair_t_from_z_1(ts), 't');

  // The t penalties: a bent stem costs 1000; a hooked bar end 500 from 21 on.
  FETREC bent[2] = {Stroke({{50, 0}, {50, 10}, {50, 20}, {50, 30}, {50, 40}, {50, 50}, {60, 60}, {70, 70},
                            {80, 80}, {90, 90}, {95, 95}, {99, 99}}),
                    Line(0, 20, 90, 20)};
  FETREC stem[2] = {Line(50, 0, 50, 99), Line(0, 20, 90, 20)};
  EXPECT_EQ(PAIR_confirm_2stk_t(bent), 1000);
  EXPECT_EQ(PAIR_confirm_2stk_t(stem), 0);
  FETREC hook20[2] = {Line(50, 10, 50, 99), Line(0, 10, 80, 10)};
  hook20[1].pts[9] = PT8{80, 10};
  hook20[1].pts[11] = PT8{60, 12};
  FETREC hook21 = hook20[1];
  hook21.pts[11] = PT8{59, 12};
  EXPECT_EQ(PAIR_confirm_2stk_t_1(hook20), 0);
  FETREC h21[2] = {hook20[0], hook21};
  EXPECT_EQ(PAIR_confirm_2stk_t_1(h21), 500);
}

TEST(PairTests, SmallLetterRowsOfRVQAndU) {
  // v against r: a straight right arm has no bulge (v); an r's arch leaves
  // its stem far on the left of the chord from the low point (r).
  FETREC v = Stroke({{10, 0}, {18, 20}, {26, 40}, {34, 60}, {42, 80}, {50, 100}, {58, 80}, {66, 60},
                     {74, 40}, {82, 20}, {90, 0}, {91, 0}});
  FETREC r = Stroke({{20, 0}, {20, 25}, {20, 50}, {20, 75}, {20, 100}, {20, 80}, {20, 60}, {25, 45},
                     {35, 35}, {50, 30}, {65, 30}, {80, 32}});
  // The low point at P9: no point lies between it and the end for a bulge.
  FETREC late = Line(10, 0, 10, 99);
  late.pts[10] = PT8{10, 80};
  late.pts[11] = PT8{10, 70};
  EXPECT_EQ(pair_v_from_r_1(&v), 'v');
  EXPECT_EQ(pair_v_from_r_1(&r), 'r');
  EXPECT_EQ(pair_v_from_r_1(&late), 'v');

  // a against q: the walk down from the leftmost point stops at 70 (a bowl
  // bottom 30 above the stem's end, under a third of the height 95) or at
  // 69 (31: q); a stem ending at the lowest point is an a.
  auto bowl = [](int y3, int y4, bool endLow) {
    return Stroke({{80, 20}, {50, 5}, {20, 20}, {25, y3}, {50, y4}, {80, 30}, {80, 50}, {80, 70},
                   {80, 90}, {80, endLow ? 90 : 100}, {endLow ? 80 : 85, 95}, {endLow ? 80 : 90, endLow ? 100 : 90}});
  };
  FETREC a70 = bowl(70, 70, false), q69 = bowl(69, 69, false), q45 = bowl(40, 45, false),
         aLow = bowl(40, 45, true);
  EXPECT_EQ(pair_a_from_q(&a70), 'a');
  EXPECT_EQ(pair_a_from_q(&q69), 'q');
  EXPECT_EQ(pair_a_from_q(&q45), 'q');
  EXPECT_EQ(pair_a_from_q(&aLow), 'a');

  // confirm_y: the first upturn among P2..P5 at P2, or less than 16 right
  // of the start, is a g; 16 right of it, or none, a y.
  FETREC down = Line(50, 0, 50, 99);
  FETREC g2 = Stroke({{50, 50}, {40, 60}, {30, 55}, {30, 58}, {30, 70}, {30, 80}, {30, 90}, {30, 95},
                      {30, 96}, {30, 97}, {30, 98}, {30, 99}});
  auto turn3 = [](int x3) {
    return Stroke({{50, 50}, {50, 60}, {55, 70}, {x3, 65}, {70, 70}, {70, 80}, {70, 90}, {70, 95},
                   {70, 96}, {70, 97}, {70, 98}, {70, 99}});
  };
  FETREC y16 = turn3(66), g15 = turn3(65);
  EXPECT_EQ(confirm_y(&down), 'y');
  EXPECT_EQ(confirm_y(&g2), 'g');
  EXPECT_EQ(confirm_y(&y16), 'y');
  EXPECT_EQ(confirm_y(&g15), 'g');

  // a against u: a u starts at its far left, so its left side lies no
  // farther from the right top's vertical than its start (u); an a starts
  // at the right and sweeps its bowl far to the left (a).
  FETREC u = Stroke({{10, 0}, {10, 30}, {12, 60}, {20, 85}, {35, 100}, {50, 100}, {65, 90}, {75, 70},
                     {80, 40}, {82, 10}, {82, 40}, {84, 90}});
  FETREC a = Stroke({{80, 10}, {60, 0}, {30, 5}, {10, 30}, {15, 60}, {35, 75}, {60, 60}, {75, 35},
                     {80, 10}, {80, 40}, {82, 70}, {85, 90}});
  EXPECT_EQ(pair_a_from_u_1(&u), 'u');
  EXPECT_EQ(pair_a_from_u_1(&a), 'a');
  EXPECT_EQ(pair_a_from_u_1(&down), 'u');  // no top after the low point
}

TEST(PairTests, DegenerateStrokesDoNotCrash) {
  FETREC dots[2] = {Dot(0, 0), Dot(0, 0)};
  EXPECT_EQ(pair_k_from_h(dots, 'h'), 'h');
  EXPECT_EQ(pair_o_from_b_1(dots), 'o');
  EXPECT_EQ(confirmVX(dots, 'V'), 'V');
  EXPECT_EQ(pair_i_from_j_1(dots), 'i');
  EXPECT_EQ(pair_e_from_l(dots), 'l');
  EXPECT_EQ(pair_c_from_l_3(dots), 'l');
  EXPECT_EQ(pair_c_from_o_2(dots), 'o');
  EXPECT_EQ(pair_f_from_t_1(dots), 't');
  EXPECT_EQ(PAIR_confirm_2stk_t_1(dots), 0);
  EXPECT_EQ(pair_t_from_z_1(dots), 'z');
  EXPECT_EQ(PAIR_confirm_2stk_k(dots), 1000);  // no bulge: not c-like
  EXPECT_EQ(pair_v_from_r_1(dots), 'v');       // a zero-length chord
  EXPECT_EQ(pair_a_from_q(dots), 'q');         // height 0: no rule gives a
  EXPECT_EQ(confirm_y(dots), 'y');
  EXPECT_EQ(pair_a_from_u_1(dots), 'u');
  EXPECT_EQ(pair_5_from_t(dots), 't');
  EXPECT_EQ(pair_K_from_R_1(dots), 'R');
  EXPECT_EQ(pair_R_from_K_1(dots), 'R');
}

// The pass through AlnumPairWiseRecognition on fabricated lists.
class AlnumPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = _pcvtData;
    cvt_ = CVTDATA{};
    _pcvtData = &cvt_;
    _uPairPassesOff = 0;
    for (int i = 0; i < RC_MAX_CANDS; ++i) {
      _ucMinModels[i] = 'a';
      _unMinDist[i] = static_cast<u16>(1000 + 10 * i);
      _cModelInfo[i] = 0;
    }
  }
  void TearDown() override {
    _pcvtData = saved_;
    _uPairPassesOff =
        kPairLowerLossy | kPairUpper | kPairDigitsLossy | kPairSymbolsLossy | kPairCaseLossy | kPairLatinLossy;
  }
  void Set(int n, u16 best, u16 attr, u16 second = 'a') {
    cvt_.nStrokes = static_cast<unsigned char>(n);
    _ucMinModels[0] = best;
    _ucMinModels[1] = second;
    _cModelInfo[0] = attr;
  }
  RCMODE Mode(u32 bits) {
    RCMODE m{};
    m.recogMode = bits;
    return m;
  }
  // A dispatcher row: the pass switches, the strokes, the best code with
  // its attribute and the second code (at distance gap 399), the mode;
  // the best code and, unless -1, its distance afterwards.
  struct PassRow {
    const char *what;
    u32 off;
    std::vector<FETREC> f;
    u16 best, attr, second, want;
    u32 mode;
    int dist = -1;
  };
  template <size_t N>
  void RunRows(const PassRow (&rows)[N]) {
    for (const PassRow &r : rows) {
      SetUp();
      _uPairPassesOff = r.off;
      std::vector<FETREC> f = r.f;
      Set(static_cast<int>(f.size()), r.best, r.attr, r.second);
      _unMinDist[1] = static_cast<u16>(_unMinDist[0] + 399);
      RCMODE m = Mode(r.mode);
      AlnumPairWiseRecognition(&m, nullptr, f.data());
      EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
      if (r.dist >= 0) {
        EXPECT_EQ(_unMinDist[0], r.dist) << r.what;
      }
    }
  }
  CVTDATA cvt_{};
  CVTDATA *saved_ = nullptr;
};

TEST_F(AlnumPassTest, StraightOneStrokeOIsRejected) {
  FETREC f[1] = {Line(10, 10, 90, 20)};
  Set(1, 'o', 0x01);
  RCMODE m = Mode(0xc0);
  AlnumPairWiseRecognition(&m, nullptr, f);
  for (int i = 0; i < RC_MAX_CANDS; ++i) {
    EXPECT_EQ(_ucMinModels[i], RC_EMPTY_CODE);
    EXPECT_EQ(_unMinDist[i], 5000);
  }
  SetUp();
  _uPairPassesOff = kPairAlnumSteps;  // switched off: the list stays
  Set(1, 'o', 0x01);
  AlnumPairWiseRecognition(&m, nullptr, f);
  EXPECT_EQ(_ucMinModels[0], 'o');
}

TEST_F(AlnumPassTest, SharedShapeAttributeStopsAfterTheCasePairs) {
  FETREC f[1] = {Line(10, 0, 12, 90)};
  f[0].pts[5].y = 0;  // highest later than P1, drop of 90: e_from_l gives e
  f[0].pts[0].y = 5;
  Set(1, 'l', 0x80);  // exactly the shared-shape bit: the pass ends
  RCMODE m = Mode(0x80);
  AlnumPairWiseRecognition(&m, nullptr, f);
  EXPECT_EQ(_ucMinModels[0], 'l');
  Set(1, 'l', 0x80 | 0x01);
  AlnumPairWiseRecognition(&m, nullptr, f);
  EXPECT_EQ(_ucMinModels[0], 'e');
  _uPairPassesOff = kPairLowerLossy;  // the default: the l row is not run
  Set(1, 'l', 0x01);
  AlnumPairWiseRecognition(&m, nullptr, f);
  EXPECT_EQ(_ucMinModels[0], 'l');
}

TEST_F(AlnumPassTest, TwoStrokeVBecomesXAndSmallLetterRows) {
  FETREC f[2] = {Line(0, 0, 90, 90), Line(90, 0, 0, 90)};
  Set(2, 'V', 0);
  RCMODE m = Mode(0xc0);
  AlnumPairWiseRecognition(&m, nullptr, f);
  EXPECT_EQ(_ucMinModels[0], 'X');

  // t with the A1 bit and a bent stem: 1000 added to the best distance.
  FETREC bent[2] = {Stroke({{50, 0}, {50, 10}, {50, 20}, {50, 30}, {50, 40}, {50, 50}, {60, 60}, {70, 70},
                            {80, 80}, {90, 90}, {95, 95}, {99, 99}}),
                    Line(0, 20, 90, 20)};
  Set(2, 't', 0x02);
  AlnumPairWiseRecognition(&m, nullptr, bent);
  EXPECT_EQ(_ucMinModels[0], 't');
  EXPECT_EQ(_unMinDist[0], 2000);
  _uPairPassesOff = kPairLower;
  _unMinDist[0] = 1000;
  AlnumPairWiseRecognition(&m, nullptr, bent);
  EXPECT_EQ(_unMinDist[0], 1000);
}

TEST_F(AlnumPassTest, UVAndQRowsInSmallLetters) {
  FETREC a[1] = {Stroke({{80, 10}, {60, 0}, {30, 5}, {10, 30}, {15, 60}, {35, 75}, {60, 60}, {75, 35},
                         {80, 10}, {80, 40}, {82, 70}, {85, 90}})};
  RCMODE m = Mode(0x80);
  // u with A1: the a test runs while the second candidate lies at most 350
  // farther; at 351 the row does nothing; without A1 neither.
  struct Row {
    u16 attr;
    int gap;
    u16 want;
  } rows[] = {{0x02, 350, 'a'}, {0x02, 351, 'u'}, {0x01, 10, 'u'}};
  for (const Row &r : rows) {
    SetUp();
    Set(1, 'u', r.attr);
    _unMinDist[0] = 1000;
    _unMinDist[1] = static_cast<u16>(1000 + r.gap);
    AlnumPairWiseRecognition(&m, nullptr, a);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.attr << " " << r.gap;
  }
  // The v and q rows lower top-1 on held-out real ink: off by default.
  FETREC rs[1] = {Stroke({{20, 0}, {20, 25}, {20, 50}, {20, 75}, {20, 100}, {20, 80}, {20, 60}, {25, 45},
                          {35, 35}, {50, 30}, {65, 30}, {80, 32}})};
  SetUp();
  Set(1, 'v', 0x82);
  AlnumPairWiseRecognition(&m, nullptr, rs);
  EXPECT_EQ(_ucMinModels[0], 'r');
  _uPairPassesOff = kPairLowerLossy;
  Set(1, 'v', 0x82);
  AlnumPairWiseRecognition(&m, nullptr, rs);
  EXPECT_EQ(_ucMinModels[0], 'v');
  _uPairPassesOff = 0;
  Set(1, 'q', 0x02);  // the a test: the stroke ends at its lowest point
  AlnumPairWiseRecognition(&m, nullptr, a);
  EXPECT_EQ(_ucMinModels[0], 'a');
}

TEST_F(AlnumPassTest, TwoStrokeTAgainstFiveKeepsTheLetter) {
  // The higher-starting stroke of a 5 (its bar, drawn rightward) reaches
  // its greatest x inside the stroke; a t's stem drawn straight down
  // never passes its start. In the pass the 5 verdict must be a valid
  // letter, which no digit is: the t stays in every mode.
  FETREC five[2] = {Stroke({{20, 30}, {18, 40}, {16, 50}, {30, 45}, {50, 45}, {70, 55}, {75, 70}, {70, 85},
                            {55, 95}, {35, 95}, {20, 90}, {15, 85}}),
                    Stroke({{20, 5}, {30, 5}, {40, 5}, {50, 5}, {60, 5}, {70, 5}, {80, 5}, {85, 5},
                            {88, 5}, {90, 5}, {89, 6}, {88, 7}})};
  FETREC t[2] = {Line(50, 0, 50, 99), Line(10, 30, 90, 30)};
  struct Row {
    u32 mode;
    FETREC *f;
    u16 want;
  } rows[] = {{0x180, five, 't'}, {0x1c0, five, 't'}, {0x180, t, 't'}, {0x80, five, 't'}, {0x100, five, 't'}};
  for (const Row &r : rows) {
    SetUp();
    Set(2, 't', 0);
    RCMODE m = Mode(r.mode);
    AlnumPairWiseRecognition(&m, nullptr, r.f);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.mode;
  }
  EXPECT_EQ(pair_5_from_t(five), '5');
  EXPECT_EQ(pair_5_from_t(t), 't');
}

TEST_F(AlnumPassTest, CapitalRowsOfKAndR) {
  // K against R in two strokes: the second stroke starting 15 right of the
  // first gives R, 16 right K. R against K in one stroke drawn down the
  // stem (99 long) and back up: rising to y = 20 after the bottom
  // (79 * 5 / 4 = 98 < 99) is a K's junction, to y = 19 (100) an R's bowl.
  FETREC k15[2] = {Line(20, 0, 20, 99), Line(35, 0, 80, 99)};
  FETREC k16[2] = {Line(20, 0, 20, 99), Line(36, 0, 80, 99)};
  EXPECT_EQ(pair_R_from_K_1(k15), 'R');
  EXPECT_EQ(pair_R_from_K_1(k16), 'K');
  auto r1 = [](int top) {
    return Stroke({{20, 0}, {20, 33}, {20, 66}, {20, 99}, {25, 70}, {30, 50}, {40, top}, {60, 40},
                   {50, 60}, {60, 80}, {70, 90}, {80, 99}});
  };
  FETREC k20 = r1(20), r19 = r1(19);
  EXPECT_EQ(pair_K_from_R_1(&k20), 'K');
  EXPECT_EQ(pair_K_from_R_1(&r19), 'R');
  // Through the pass, only when asked for, with a model attribute set.
  RCMODE m = Mode(0x40);
  Set(2, 'K', 0x01);
  AlnumPairWiseRecognition(&m, nullptr, k15);
  EXPECT_EQ(_ucMinModels[0], 'R');
  Set(2, 'K', 0x01);
  _uPairPassesOff = kPairUpper;
  AlnumPairWiseRecognition(&m, nullptr, k15);
  EXPECT_EQ(_ucMinModels[0], 'K');
  _uPairPassesOff = 0;
  RCMODE both = Mode(0xc0);
  Set(2, 'K', 0x01);
  AlnumPairWiseRecognition(&both, nullptr, k15);
  EXPECT_EQ(_ucMinModels[0], 'R');
}

TEST_F(AlnumPassTest, BadInputLeavesTheListAlone) {
  FETREC f[2] = {Dot(0, 0), Dot(0, 0)};
  RCMODE m = Mode(0x3c0);
  Set(0, 'k', 0x7f);  // no strokes
  AlnumPairWiseRecognition(&m, nullptr, f);
  EXPECT_EQ(_ucMinModels[0], 'k');
  Set(7, 'k', 0x7f);  // more strokes than the ink can hold
  AlnumPairWiseRecognition(&m, nullptr, f);
  EXPECT_EQ(_ucMinModels[0], 'k');
  for (u16 c : {'k', 'h', 'b', 'V', 'i', 'j', 'l', 'o', 't', 'z', 'q', 'u', 'v', 'K', 'R'}) {
    Set(c == 'V' || c == 'i' || c == 'j' || c == 't' || c == 'z' || c == 'K' ? 2 : 1, c, 0x7f);
    AlnumPairWiseRecognition(&m, nullptr, f);
    EXPECT_NE(_ucMinModels[0], 0) << static_cast<char>(c);
  }
  AlnumPairWiseRecognition(nullptr, nullptr, f);
  AlnumPairWiseRecognition(&m, nullptr, nullptr);
}

// A test on strokes (unused ones are dots) and the verdict it must give.
struct TestRow {
  const char *what;
  u16 (*test)(FETREC *);
  std::vector<FETREC> f;
  u16 want;
};
template <size_t N>
void RunTests(const TestRow (&rows)[N]) {
  for (const TestRow &r : rows) {
    std::vector<FETREC> f = r.f;
    f.resize(CVT_MAX_STROKES, Dot(0, 0));
    EXPECT_EQ(r.test(f.data()), r.want) << r.what;
  }
}

// A one-stroke 4 drawn from the right end of its bar (at y 60, x 90 to
// 10), up the slant to the top of its stem at x = stem, down the stem.
FETREC Four(int stem) {
  const int a = 10 + (stem - 10) / 3, b = 10 + 2 * (stem - 10) / 3;
  return Stroke({{90, 60}, {50, 60}, {10, 60}, {a, 40}, {b, 20}, {stem, 0}, {stem, 20}, {stem, 40},
                 {stem, 60}, {stem, 75}, {stem, 90}, {stem, 100}});
}

// A one-stroke 9: from the right of its loop, round it leftward, down
// the stem.
FETREC Nine() {
  return Stroke({{60, 20}, {40, 0}, {20, 10}, {20, 30}, {40, 40}, {60, 30}, {60, 50}, {60, 70}, {60, 90},
                 {60, 95}, {60, 98}, {60, 100}});
}

TEST(DigitPairTests, ThresholdTable) {
  auto with = [](FETREC f, int k, int x, int y) {
    f.pts[k] = PT8{static_cast<unsigned char>(x), static_cast<unsigned char>(y)};
    return f;
  };
  // A zigzag down then up: one vertical change, five horizontal ones.
  const FETREC zig = Stroke({{50, 0}, {60, 10}, {50, 20}, {40, 30}, {50, 40}, {60, 50}, {50, 60}, {40, 50},
                             {50, 40}, {60, 30}, {50, 20}, {40, 10}});
  // An x reversal at P3 with steps of 15 in a stroke 45 or 60 wide.
  const FETREC rev = Stroke({{0, 0}, {15, 10}, {30, 20}, {45, 30}, {30, 40}, {15, 50}, {0, 60}, {0, 70},
                             {0, 80}, {0, 90}, {0, 95}, {0, 100}});
  const TestRow rows[] = {
      {"1 from 8: ends 19 apart", [](FETREC *f) { return pair_8_from_1_20(f); }, {Line(50, 0, 50, 19)}, '8'},
      {"1 from 8: ends 20 apart", [](FETREC *f) { return pair_8_from_1_20(f); }, {Line(50, 0, 50, 20)}, '1'},
      {"4 from 8: ends 19 apart", [](FETREC *f) { return pair_8_from_4_4(f); }, {Line(0, 50, 19, 50)}, '8'},
      {"4 from 8: ends 20 apart", [](FETREC *f) { return pair_8_from_4_4(f); }, {Line(0, 50, 20, 50)}, '4'},
      {"5 from 3: P2 11 below P0", [](FETREC *f) { return pair_37_from_5_1(f); }, {with(Line(50, 10, 50, 90), 2, 50, 21)}, '5'},
      {"5 from 3: P2 12 below P0", [](FETREC *f) { return pair_37_from_5_1(f); }, {with(Line(50, 10, 50, 90), 2, 50, 22)}, '3'},
      {"7 from 5: equal distances", [](FETREC *f) { return pair_37_from_5_2(f); }, {Line(10, 0, 60, 0), Line(35, 0, 35, 90)}, '5'},
      {"7 from 5: nearer the end", [](FETREC *f) { return pair_37_from_5_2(f); }, {Line(10, 0, 60, 0), Line(36, 0, 36, 90)}, '7'},
      {"0 from 6: P2 at the end's height", [](FETREC *f) { return pair_0_from_6_1(f); }, {with(Line(50, 0, 50, 50), 2, 40, 50)}, '0'},
      {"0 from 6: P3 at the end's height", [](FETREC *f) { return pair_0_from_6_1(f); }, {with(with(Line(50, 0, 50, 50), 3, 40, 50), 2, 40, 10)}, '6'},
      {"2: clockwise top", [](FETREC *f) { return confirm_number_2(f); }, {with(with(with(Line(0, 0, 90, 90), 2, 20, 20), 3, 30, 20), 4, 30, 30)}, '2'},
      {"2: counter-clockwise top", [](FETREC *f) { return confirm_number_2(f); }, {with(with(with(Line(0, 0, 90, 90), 2, 20, 20), 3, 30, 20), 4, 30, 10)}, 0},
      {"8: one vertical change", [](FETREC *f) { return confirm_numeric_8(f); }, {zig}, RC_EMPTY_CODE},
      {"8: two vertical changes", [](FETREC *f) { return confirm_numeric_8(f); }, {with(zig, 11, 40, 30)}, '8'},
      {"0 from 8: steps of a quarter of the width", [](FETREC *f) { return pair_0_from_8_4(f); }, {with(rev, 11, 60, 100)}, '0'},
      {"0 from 8: steps beyond a quarter", [](FETREC *f) { return pair_0_from_8_4(f); }, {rev}, '8'},
      {"4 from 0: stem 16 from the bar's start", [](FETREC *f) { return pair_4_from_0_2(f); }, {Four(74)}, '4'},
      {"4 from 0: stem 15 from the bar's start", [](FETREC *f) { return pair_4_from_0_2(f); }, {Four(75)}, 0},
      {"4 from 0: drawn from the left", [](FETREC *f) { return pair_4_from_0_2(f); }, {Line(10, 60, 90, 60)}, 0},
      {"1 from 9: no x extent", [](FETREC *f) { return pair_1_from_9_1(f); }, {Line(50, 0, 50, 100)}, '1'},
      {"1 from 9: a slanted bar", [](FETREC *f) { return pair_1_from_9_1(f); }, {Line(40, 0, 60, 100)}, '1'},
      {"1 from 9: a loop over a stem", [](FETREC *f) { return pair_1_from_9_1(f); }, {Nine()}, '9'},
      {"9 from 5: starts at the top", [](FETREC *f) { return pair_9_from_5_2(f); }, {Line(10, 0, 10, 100)}, '5'},
      {"4 from 9: crossed", [](FETREC *f) { return pair_4_from_9_2_4(f); }, {Line(0, 0, 100, 100), Line(100, 0, 0, 100)}, '4'},
      {"4 from 9: apart", [](FETREC *f) { return pair_4_from_9_2_4(f); }, {Line(0, 0, 100, 100), Line(80, 0, 100, 10)}, '9'},
      {"1 from 6: straight", [](FETREC *f) { return pair_1_from_6_2(f); }, {Line(30, 0, 50, 100)}, '1'},
      {"9 from 3: straight", [](FETREC *f) { return pair_9_from_3_1(f); }, {Line(30, 0, 50, 100)}, '3'},
  };
  RunTests(rows);
}

// Coincident points, zero-length chords and a stroke's topmost point at
// its start: every digit test answers without dividing by zero.
TEST(DigitPairTests, DegenerateStrokes) {
  FETREC dots[2] = {Dot(30, 30), Dot(30, 30)};
  EXPECT_EQ(pair_4_from_0_2(dots), 0);
  EXPECT_EQ(pair_0_from_8_2(dots), '0');
  EXPECT_EQ(pair_8_from_1_20(dots), '8');
  EXPECT_EQ(pair_8_from_4_4(dots), '8');
  EXPECT_EQ(pair_37_from_5_1(dots), '5');
  EXPECT_EQ(pair_37_from_5_2(dots), '5');
  EXPECT_EQ(pair_9_from_5_2(dots), '5');
  EXPECT_EQ(pair_0_from_6_1(dots), '0');
  EXPECT_EQ(pair_1_from_6_2(dots), '1');
  EXPECT_EQ(pair_0_from_8_4(dots), '0');
  EXPECT_EQ(confirm_numeric_8(dots), RC_EMPTY_CODE);
  EXPECT_EQ(confirm_number_2(dots), '2');
  EXPECT_EQ(pair_9_from_3_1(dots), '3');
  EXPECT_EQ(pair_4_from_9_2_4(dots), '9');
  EXPECT_EQ(pair_5_from_9_2(dots), '9');
  EXPECT_EQ(pair_1_from_9_1(dots), '1');
  FETREC top[1] = {Line(50, 0, 50, 100)};
  EXPECT_EQ(pair_0_from_8_2(top), '0');
  EXPECT_EQ(pair_9_from_5_2(top), '5');
}

// The digit dispatcher through the pass: the 0-against-4 bar-start rule,
// the closed first stroke of a two-stroke 1, the loop of a 9, the default
// rows off, and no digit row without the digit mode bit.
TEST_F(AlnumPassTest, DigitRows) {
  const PassRow rows[] = {
      {"0 read as 4", kPairDigitsLossy, {Four(74)}, '0', 0x80 | 0x02, 'a', '4', 0x100},
      {"0 kept: the stem meets the bar at its start", kPairDigitsLossy, {Four(75)}, '0', 0x80 | 0x02, 'a', '0', 0x100},
      {"0 kept: the 8 rule comes first", kPairDigitsLossy, {Four(74)}, '0', 0x80 | 0x03, '8', '0', 0x100},
      {"0 kept without digits", kPairDigitsLossy, {Four(74)}, '0', 0x80 | 0x02, 'a', '0', 0xc0},
      {"0 kept with the digit rows off", kPairDigits, {Four(74)}, '0', 0x80 | 0x02, 'a', '0', 0x100},
      {"two-stroke 1 with a closed first stroke", kPairDigitsLossy, {Line(50, 50, 55, 60), Line(50, 0, 50, 90)}, '1', 0x20, 'a', '8', 0x100},
      {"two-stroke 1", kPairDigitsLossy, {Line(50, 0, 50, 90), Line(40, 90, 60, 90)}, '1', 0x20, 'a', '1', 0x100},
      {"9 as a bar", kPairDigitsLossy, {Line(50, 0, 50, 100)}, '9', 0x01, 'a', '1', 0x100},
      {"9 with its loop", kPairDigitsLossy, {Nine()}, '9', 0x03, 'a', '9', 0x100},
      {"two-stroke 9 crossed", kPairDigitsLossy, {Line(0, 0, 100, 100), Line(100, 0, 0, 100)}, '9', 0x04, 'a', '4', 0x100},
      {"two-stroke 5 as 7: off by default", kPairDigitsLossy, {Line(10, 0, 60, 0), Line(36, 0, 36, 90)}, '5', 0x01, 'a', '5', 0x100},
      {"two-stroke 5 as 7 when asked", 0, {Line(10, 0, 60, 0), Line(36, 0, 36, 90)}, '5', 0x01, 'a', '7', 0x100},
      {"8 in one stroke with A1 straight: a 0", kPairDigitsLossy, {Line(50, 0, 50, 100)}, '8', 0x02, 'a', '0', 0x100},
  };
  RunRows(rows);
}

FETREC Wave() {
  return Stroke({{0, 50}, {9, 40}, {18, 32}, {27, 30}, {36, 36}, {45, 50}, {54, 64}, {63, 70}, {72, 68}, {81, 60},
                 {90, 52}, {99, 50}});
}
FETREC Peak() {
  return Stroke({{0, 90}, {10, 72}, {20, 54}, {30, 36}, {40, 18}, {50, 0}, {60, 18}, {70, 36}, {80, 54}, {90, 72},
                 {95, 81}, {99, 90}});
}
// A two-stroke mark: an upper bar over the y range a..b, a lower one c..d.
std::vector<FETREC> Bars(int a, int b, int c, int d) { return {Line(50, a, 50, b), Line(50, c, 50, d)}; }

TEST(SymbolPairTests, ThresholdTable) {
  auto curl = [](int y) {
    FETREC f = Line(0, 0, 90, 90);
    f.pts[6] = PT8{10, 10};
    f.pts[8] = PT8{20, 10};
    f.pts[10] = PT8{20, static_cast<unsigned char>(y)};
    return f;
  };
  const FETREC U = Line(10, 30, 90, 30), D = Line(10, 70, 90, 70), V1 = Line(30, 10, 30, 90), V2 = Line(70, 10, 70, 90);
  const TestRow rows[] = {
      {"colon from !: h 20 against 11", [](FETREC *f) { return pair_colon_from_emark(f, '!'); }, Bars(0, 19, 40, 50), ':'},
      {"colon from !: h 20 against 10", [](FETREC *f) { return pair_colon_from_emark(f, '!'); }, Bars(0, 19, 40, 49), '!'},
      {"colon from inverted !: h 20 under 11", [](FETREC *f) { return pair_colon_from_a1(f, 161); }, Bars(0, 10, 30, 49), ':'},
      {"! from broken bar: 30 under 50", [](FETREC *f) { return pair_brokenbar_from_emark(f); }, Bars(0, 49, 70, 99), 166},
      {"! from broken bar: 29 under 50", [](FETREC *f) { return pair_brokenbar_from_emark(f); }, Bars(0, 49, 70, 98), '!'},
      {"inverted ! from broken bar", [](FETREC *f) { return pair_brokenbar_from_a1(f); }, Bars(0, 28, 50, 99), 161},
      {"inverted ? from ;: turn -40", [](FETREC *f) { return pair_invquestion_from_semicolon(f); }, {Dot(0, 0), curl(6)}, ';'},
      {"inverted ? from ;: turn -50", [](FETREC *f) { return pair_invquestion_from_semicolon(f); }, {Dot(0, 0), curl(5)}, 191},
      {"colon from ;: two dots in line", [](FETREC *f) { return pair_colon_from_semicolon(f); }, Bars(0, 10, 40, 50), ':'},
      {"; from colon: a long tail", [](FETREC *f) { return pair_semicolon_from_colon(f, ':'); }, {Line(50, 0, 50, 10), Line(60, 40, 40, 90)}, ';'},
      {"backslash: slope 34", [](FETREC *f) { return confirm_symbol_slash(f, '\\'); }, {Line(0, 0, 34, 100)}, RC_EMPTY_CODE},
      {"backslash: slope 35", [](FETREC *f) { return confirm_symbol_slash(f, '\\'); }, {Line(0, 0, 35, 100)}, '\\'},
      {"backslash: slope 140", [](FETREC *f) { return confirm_symbol_slash(f, '\\'); }, {Line(0, 0, 100, 71)}, '\\'},
      {"backslash: slope 142", [](FETREC *f) { return confirm_symbol_slash(f, '\\'); }, {Line(0, 0, 100, 70)}, RC_EMPTY_CODE},
      {"backslash: a bent stroke", [](FETREC *f) { return confirm_symbol_slash(f, '\\'); }, {Peak()}, RC_EMPTY_CODE},
      {"#", [](FETREC *f) { return confirm_symbol_sharp(f); }, {U, V1, D, V2}, '#'},
      {"#: a right bar not reaching below", [](FETREC *f) { return confirm_symbol_sharp(f); }, {U, V1, D, Line(70, 10, 70, 60)}, RC_EMPTY_CODE},
      {"#: three bars across", [](FETREC *f) { return confirm_symbol_sharp(f); }, {U, V1, D, Line(10, 50, 90, 50)}, RC_EMPTY_CODE},
      {"?", [](FETREC *f) { return confirm_symbol_question(f); }, {Line(20, 0, 60, 40), Line(40, 60, 42, 62)}, '?'},
      {"?: the dot beside the curve", [](FETREC *f) { return confirm_symbol_question(f); }, {Line(20, 0, 60, 40), Line(40, 30, 42, 32)}, RC_EMPTY_CODE},
      {"tilde", [](FETREC *f) { return pair_tilde_caret_from_hyphen(f); }, {Wave()}, '~'},
      {"caret", [](FETREC *f) { return pair_tilde_caret_from_hyphen(f); }, {Peak()}, '^'},
      {"hyphen", [](FETREC *f) { return pair_tilde_caret_from_hyphen(f); }, {Line(0, 50, 99, 50)}, '-'},
  };
  RunTests(rows);
  FETREC dots[4] = {Dot(30, 30), Dot(30, 30), Dot(30, 30), Dot(30, 30)};
  EXPECT_EQ(confirm_symbol_sharp(dots), RC_EMPTY_CODE);
  EXPECT_EQ(confirm_symbol_question(dots), RC_EMPTY_CODE);
  EXPECT_EQ(confirm_symbol_slash(dots, '\\'), RC_EMPTY_CODE);  // no slope at all
  EXPECT_EQ(pair_tilde_caret_from_hyphen(dots), '-');
  EXPECT_EQ(pair_colon_from_semicolon(dots), ':');
  EXPECT_EQ(pair_semicolon_from_colon(dots, ':'), ':');
}

// The symbol dispatcher through the pass: a rejected backslash, a # in
// other than four strokes, ! read as a colon, the broken bar against !,
// the hyphen rows off by default, and nothing without the symbol bits.
TEST_F(AlnumPassTest, SymbolRows) {
  const PassRow rows[] = {
      {"backslash rejected", kPairSymbolsLossy, {Line(0, 0, 34, 100)}, '\\', 0x01, 'a', RC_EMPTY_CODE, 0x200, 5000},
      {"backslash kept", kPairSymbolsLossy, {Line(0, 0, 60, 100)}, '\\', 0x01, 'a', '\\', 0x200, 1000},
      {"# in three strokes", kPairSymbolsLossy, {Line(10, 30, 90, 30), Line(30, 10, 30, 90), Line(10, 70, 90, 70)}, '#', 0x01, 'a', '#', 0x200, 16},
      {"! as a colon", kPairSymbolsLossy, Bars(0, 19, 40, 50), '!', 0x01, 'a', ':', 0x200, 1000},
      {"broken bar as !", kPairSymbolsLossy, Bars(0, 49, 70, 98), 166, 0x01, '!', '!', 0x200, 1000},
      {"broken bar without ! listed", kPairSymbolsLossy, Bars(0, 49, 70, 98), 166, 0x01, 'a', 166, 0x200, 1000},
      {"wavy hyphen: off by default", kPairSymbolsLossy, {Wave()}, '-', 0x01, 'a', '-', 0x200, 1000},
      {"wavy hyphen when asked", 0, {Wave()}, '-', 0x01, 'a', '~', 0x200, 1000},
      {"symbol rows off", kPairSymbols, {Line(0, 0, 34, 100)}, '\\', 0x01, 'a', '\\', 0x200, 1000},
      {"no symbol bits", kPairSymbolsLossy, {Line(0, 0, 34, 100)}, '\\', 0x01, 'a', '\\', 0xc0, 1000},
      {"the second symbol bit", kPairSymbolsLossy, {Line(0, 0, 34, 100)}, '\\', 0x01, 'a', RC_EMPTY_CODE, 0x2000000, 5000},
  };
  RunRows(rows);
}

// A V or U from its left top P0 down to its bottom P5 and up to P11:
// x4 sets the left width w1 = x4 - 10, x2 the left arm's advance
// g = 1 + (x2 - 10) over the two points after the top.
FETREC Vee(int x4, int x2) {
  return Stroke({{10, 0}, {11, 20}, {x2, 40}, {20, 60}, {x4, 80}, {40, 100}, {50, 80}, {55, 70}, {58, 60}, {59, 40},
                 {60, 20}, {60, 0}});
}
FETREC Double() {  // a w: a peak in the middle below the right arm's P9
  return Stroke({{0, 0}, {10, 40}, {20, 80}, {30, 90}, {40, 70}, {50, 50}, {60, 70}, {70, 90}, {80, 80}, {90, 40},
                 {95, 20}, {100, 0}});
}
FETREC Bowl(int end) {  // the second stroke of a two-stroke D or n
  return Stroke({{10, 0}, {30, 5}, {45, 15}, {55, 30}, {60, 45}, {60, 55}, {60, 60}, {58, 70}, {50, 80}, {40, 90},
                 {32, 95}, {end, 100}});
}
FETREC Hump(int end) {  // a one-stroke D or n: lowest at P3, ending at x = end
  FETREC f = Line(10, 0, 10, 50);
  f.pts[3] = PT8{10, 90};
  f.pts[11] = PT8{static_cast<unsigned char>(end), 50};
  return f;
}

TEST(CasePairTests, ThresholdTable) {
  const TestRow rows[] = {
      {"U from v: wide, g 2", [](FETREC *f) { return pair_U_from_V_1(f); }, {Vee(30, 11)}, 'U'},
      {"U from v: wide, g 3", [](FETREC *f) { return pair_U_from_V_1(f); }, {Vee(30, 12)}, 'v'},
      {"U from v: narrow, g 2", [](FETREC *f) { return pair_U_from_V_1(f); }, {Vee(29, 11)}, 'U'},
      {"U from v: narrow, g 8", [](FETREC *f) { return pair_U_from_V_1(f); }, {Vee(29, 17)}, 'v'},
      {"n from D: 20 right of the bottom", [](FETREC *f) { return pair_n_from_D(f); }, {Hump(30)}, 'D'},
      {"n from D: 21 right of the bottom", [](FETREC *f) { return pair_n_from_D(f); }, {Hump(31)}, 'n'},
      {"D from n: ends 19 apart", [](FETREC *f) { return pair_D_from_n_1(f); }, {Line(10, 0, 10, 100), Bowl(29)}, 'D'},
      {"D from n: ends 20 apart", [](FETREC *f) { return pair_D_from_n_1(f); }, {Line(10, 0, 10, 100), Bowl(30)}, 'n'},
      {"M from n: falling only", [](FETREC *f) { return pair_M_from_n_1(f); }, {Dot(0, 0), Line(10, 0, 90, 100)}, 'n'},
      {"M from n: down and up", [](FETREC *f) { return pair_M_from_n_1(f); },
       {Dot(0, 0), Stroke({{10, 0}, {13, 20}, {16, 40}, {20, 60}, {30, 30}, {40, 0}, {50, 30}, {60, 60}, {70, 30}, {80, 0}, {85, 30}, {90, 60}})}, 'M'},
      {"w from u: a middle peak", [](FETREC *f) { return pair_w_from_u_1(nullptr, f); }, {Double()}, 'w'},
      {"w from u: no peak", [](FETREC *f) { return pair_w_from_u_1(nullptr, f); }, {Vee(30, 11)}, 'u'},
      {"MW4: curved strokes", [](FETREC *f) { return confirm_MW4(f, nullptr); }, {Peak(), Peak(), Peak(), Peak()}, RC_EMPTY_CODE},
      {"MW4: straight strokes", [](FETREC *f) { return confirm_MW4(f, nullptr); },
       {Line(0, 0, 0, 90), Line(0, 0, 50, 90), Line(50, 90, 99, 0), Line(99, 0, 99, 90)}, 'M'},
  };
  RunTests(rows);
  // A tall ink is an M whatever its strokes.
  CVTDATA tall{};
  tall.box.width = 50;
  tall.box.height = 100;
  FETREC curved[4] = {Peak(), Peak(), Peak(), Peak()};
  EXPECT_EQ(confirm_MW4(curved, &tall), 'M');
  // The raw ink's middle: a point above both neighbours and below the
  // second-to-last point.
  INKC ink{};
  const RCPOINT raw[] = {{0, 0}, {10, 50}, {20, 90}, {30, 60}, {40, 50}, {50, 60}, {60, 90}, {70, 40}, {80, 0}};
  for (const RCPOINT &q : raw) ink.points[ink.nPoints++] = q;
  ink.nStrokes = 1;
  ink.strokeStart[1] = ink.nPoints;
  FETREC u[1] = {Vee(30, 11)};
  EXPECT_EQ(pair_w_from_u_1(&ink, u), 'w');
  FETREC dots[2] = {Dot(30, 30), Dot(30, 30)};
  EXPECT_EQ(pair_U_from_V_1(dots), 'U');
  EXPECT_EQ(pair_n_from_D(dots), 'D');
  EXPECT_EQ(pair_o_from_G(dots, 'G'), 'o');  // no turn, low enough: a circle
  EXPECT_EQ(pair_D_from_n_1(dots), 'n');
  EXPECT_EQ(pair_M_from_n_1(dots), 'n');
  EXPECT_EQ(pair_B_from_n_1(dots), 'n');
  EXPECT_EQ(pair_y_from_s_4(dots, 's'), 's');
  EXPECT_EQ(pair_w_from_u_1(&ink, dots), 'w');
}

// The case-pair dispatcher through the pass: it runs with both cases
// allowed, and for u and U in any mode.
TEST_F(AlnumPassTest, CasePairRows) {
  const u32 off = kPairLowerLossy | kPairUpper | kPairDigitsLossy | kPairSymbolsLossy | kPairCaseLossy;
  const PassRow rows[] = {
      {"u with w listed", off, {Double()}, 'u', 0, 'w', 'w', 0xc0},
      {"u with w listed, small letters only", off, {Double()}, 'u', 0, 'w', 'w', 0x80},
      {"U with w listed, no middle peak", off, {Vee(30, 11)}, 'U', 0, 'w', 'U', 0xc0},
      {"U without w listed", off, {Double()}, 'U', 0, 'a', 'U', 0xc0},
      {"D with n second", off, {Hump(31)}, 'D', 0, 'n', 'n', 0xc0},
      {"D with another second", off, {Hump(31)}, 'D', 0, 'a', 'D', 0xc0},
      {"D among capitals only", off, {Hump(31)}, 'D', 0, 'n', 'D', 0x40},
      {"v as U", off, {Vee(30, 11)}, 'v', 0, 'a', 'U', 0xc0},
      {"u with v listed: off by default", off, {Vee(30, 11)}, 'u', 0, 'v', 'u', 0xc0},
      {"u with v listed when asked", off & ~kPairCaseLossy, {Vee(30, 11)}, 'u', 0, 'v', 'U', 0xc0},
      {"two-stroke n as D", off, {Line(10, 0, 10, 100), Bowl(29)}, 'n', 0x01, 'a', 'D', 0xc0},
      {"four curved strokes of W", off, {Peak(), Peak(), Peak(), Peak()}, 'W', 0, 'a', RC_EMPTY_CODE, 0xc0},
      {"case pairs off", off | kPairCase, {Hump(31)}, 'D', 0, 'n', 'D', 0xc0},
  };
  RunRows(rows);
}

FETREC SmallC() {
  return Stroke({{90, 10}, {65, 2}, {40, 5}, {20, 18}, {10, 35}, {8, 50}, {10, 65}, {20, 82}, {40, 95}, {65, 98},
                 {85, 92}, {92, 88}});
}
FETREC Square() {
  return Stroke({{60, 0}, {40, 0}, {20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {20, 100}, {35, 100}, {45, 100},
                 {55, 100}, {60, 100}});
}
FETREC Round() {
  return Stroke({{60, 0}, {45, 8}, {35, 20}, {28, 35}, {25, 50}, {25, 55}, {28, 65}, {35, 80}, {45, 92}, {55, 98},
                 {58, 99}, {60, 100}});
}

// Brackets against c and against 1 or l: the less-than sign and the
// square bracket write c themselves when their arms bow; a round bracket
// as straight as a bar is a 1 among digits, an l with the other mode bit.
TEST(SymbolPairTests, BracketsAgainstLettersAndOne) {
  struct Row {
    const char *what;
    void (*test)(FETREC *);
    FETREC f;
    u16 best, want;
  } rows[] = {
      {"< with straight arms", [](FETREC *f) { pair_c_C_smallLB(f); }, Line(90, 0, 10, 50), '<', '<'},
      {"< bowing like a c", [](FETREC *f) { pair_c_C_smallLB(f); }, SmallC(), '<', 'c'},
      {"< with one arm bowing out", [](FETREC *f) { pair_c_C_smallLB(f); }, Peak(), '<', '<'},
      {"[ square", [](FETREC *f) { pair_SquareLB_from_c(f); }, Square(), '[', '['},
      {"[ with no downward stretch", [](FETREC *f) { pair_SquareLB_from_c(f); }, Peak(), '[', 'c'},
  };
  for (const Row &r : rows) {
    _ucMinModels[0] = r.best;
    FETREC f[2] = {r.f, Dot(0, 0)};
    r.test(f);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
  }
  RCMODE digits{}, other{}, none{};
  digits.recogMode = 0x300;
  other.recogMode = 0x2000000;
  none.recogMode = 0x200;
  FETREC bar[1] = {Line(50, 0, 52, 100)}, round[1] = {Round()};
  EXPECT_EQ(pair_1_from_RoundBracket(&digits, bar, '('), '1');
  EXPECT_EQ(pair_1_from_RoundBracket(&other, bar, '('), 'l');
  EXPECT_EQ(pair_1_from_RoundBracket(&none, bar, '('), '(');
  EXPECT_EQ(pair_1_from_RoundBracket(&digits, round, '('), '(');
  FETREC dots[1] = {Dot(30, 30)};
  EXPECT_EQ(pair_1_from_RoundBracket(&digits, dots, ')'), '1');  // no extent: as straight as can be
  _ucMinModels[0] = '[';
  pair_SquareLB_from_c(dots);
  EXPECT_EQ(_ucMinModels[0], 'c');
}

TEST_F(AlnumPassTest, BracketRows) {
  const u32 off = kPairLowerLossy | kPairUpper | kPairDigitsLossy | kPairSymbolsLossy | kPairCaseLossy;
  const PassRow rows[] = {
      {"( as 1 among digits and symbols", off, {Line(50, 0, 52, 100)}, '(', 0x02, 'a', '1', 0x300},
      {"( kept without the bit", off, {Line(50, 0, 52, 100)}, '(', 0x04, 'a', '(', 0x300},
      {"( kept without digits", off, {Line(50, 0, 52, 100)}, '(', 0x02, 'a', '(', 0x200},
      {"< as c among letters", off, {SmallC()}, '<', 0x08, 'a', 'c', 0xc0},
      {"[ as c among letters", off, {Peak()}, '[', 0x04, 'a', 'c', 0xc0},
      {"[ kept", off, {Square()}, '[', 0x04, 'a', '[', 0xc0},
      {"symbol rows off", off | kPairSymbols, {SmallC()}, '<', 0x08, 'a', '<', 0xc0},
  };
  RunRows(rows);
}

}  // namespace

// One-stroke digits for the 1, 3, 4, 7 and 9 rows.
FETREC Three(int waistY) {  // from the top left: right, left to the waist, right, left
  return Stroke({{20, 5}, {40, 0}, {60, 10}, {50, 25}, {35, 40}, {55, waistY}, {65, 65}, {60, 85}, {40, 95},
                 {25, 97}, {15, 95}, {10, 90}});
}
FETREC Six(int endY) {  // down the left side, round the bottom, up and left into the loop
  return Stroke({{60, 0}, {45, 12}, {30, 28}, {25, 45}, {30, 60}, {45, 70}, {60, 66}, {65, 55}, {55, 45},
                 {40, 47}, {30, 55}, {32, endY}});
}
FETREC FourBarFirst(int p1y) {  // leftward from the top, down the slant, the bar, the stem
  return Stroke({{70, 10}, {55, p1y}, {40, 10}, {25, 30}, {10, 50}, {40, 50}, {70, 50}, {50, 30}, {50, 55},
                 {50, 70}, {50, 85}, {50, 100}});
}
FETREC SevenAsNine(int p4x) {  // down across y = 25 at x 20, up across it at x = (40 + p4x) / 2
  return Stroke({{20, 10}, {20, 30}, {30, 40}, {40, 30}, {p4x, 20}, {45, 30}, {45, 45}, {45, 60}, {45, 75},
                 {45, 85}, {45, 95}, {45, 100}});
}
FETREC FlagOne(int cornerX) {  // a short lead-in down, a flag up to the corner, the stem
  return Stroke({{45, 30}, {42, 33}, {40, 35}, {50, 25}, {cornerX - 10, 15}, {cornerX, 5}, {cornerX, 25},
                 {cornerX, 45}, {cornerX, 65}, {cornerX, 85}, {cornerX, 95}, {cornerX, 100}});
}
FETREC SerifOne() {  // a serif up and right into the stem
  return Stroke({{30, 30}, {40, 20}, {50, 10}, {50, 30}, {50, 40}, {50, 50}, {50, 60}, {50, 70}, {50, 80},
                 {50, 90}, {50, 95}, {50, 100}});
}
FETREC RisingSeven(int p3x) {  // up, then right along the bar, down the slant
  return Stroke({{20, 40}, {20, 30}, {30, 30}, {p3x, 30}, {50, 30}, {45, 45}, {40, 60}, {35, 70}, {30, 80},
                 {28, 90}, {26, 95}, {25, 100}});
}
// Written bottom to top with x reversals at P2, P4 and (p5x 60) P6.
FETREC FiveUpward(int p5x, int p11x, int p11y, int p8y) {
  return Stroke({{50, 80}, {60, 70}, {50, 60}, {40, 50}, {50, 40}, {p5x, 30}, {50, 25}, {50, 20}, {50, p8y},
                 {50, 15}, {50, 12}, {p11x, p11y}});
}
FETREC ThreeFromTop(int p3x, int p5y) {  // top at P0, a waist at P4, bottom at P11
  return Stroke({{20, 0}, {50, 5}, {70, 10}, {p3x, 25}, {40, 40}, {60, p5y}, {70, 65}, {60, 80}, {40, 90},
                 {30, 95}, {20, 97}, {10, 100}});
}
FETREC Two() {
  return Stroke({{20, 20}, {40, 5}, {60, 10}, {65, 25}, {55, 45}, {40, 65}, {25, 85}, {20, 95}, {40, 95},
                 {60, 95}, {75, 95}, {90, 95}});
}

TEST(DigitPairTests, OneStrokeOneSevenFourNineTable) {
  const TestRow rows[] = {
      {"3 from 1: three reversals", [](FETREC *f) { return pair_3_from_1(f); }, {Three(50)}, '3'},
      {"3 from 1: waist at 56, the walk ends, the turns still a 3", [](FETREC *f) { return pair_3_from_1(f); }, {Three(56)}, '3'},
      {"3 from 1: a bar from corner to corner", [](FETREC *f) { return pair_3_from_1(f); }, {Line(40, 0, 60, 100)}, '1'},
      {"3 from 1: a loop over a stem", [](FETREC *f) { return pair_3_from_1(f); }, {Nine()}, '1'},
      {"9 from 4: a loop closing near its start", [](FETREC *f) { return pair_9_from_4_1(f); }, {Nine()}, '9'},
      {"9 from 4: a 4 from its bar", [](FETREC *f) { return pair_9_from_4_1(f); }, {Four(74)}, '4'},
      {"6 from 4: ends 24 below the low point", [](FETREC *f) { return pair_6_from_4_2(f); }, {Six(94)}, '6'},
      {"6 from 4: ends 25 below", [](FETREC *f) { return pair_6_from_4_2(f); }, {Six(95)}, '4'},
      {"6 from 4: a 4 from its bar", [](FETREC *f) { return pair_6_from_4_2(f); }, {Four(74)}, '4'},
      {"1 from 2: a bar", [](FETREC *f) { return pair_1_from_2_2(f); }, {Line(50, 0, 50, 100)}, '1'},
      {"1 from 2: a 2", [](FETREC *f) { return pair_1_from_2_2(f); }, {Two()}, '2'},
      {"4 from 9: bar crossed 20 from the start", [](FETREC *f) { return pair_4_from_9_1_4(f); }, {FourBarFirst(10)}, '4'},
      {"4 from 9: the start bends down", [](FETREC *f) { return pair_4_from_9_1_4(f); }, {FourBarFirst(20)}, '9'},
      {"4 from 9: a loop over a stem", [](FETREC *f) { return pair_4_from_9_1_4(f); }, {Nine()}, '9'},
      {"9 from 7: crossings 21 apart", [](FETREC *f) { return pair_9_from_7_1(f); }, {SevenAsNine(42)}, '9'},
      {"9 from 7: crossings 20 apart", [](FETREC *f) { return pair_9_from_7_1(f); }, {SevenAsNine(41)}, '7'},
      {"1 from 7: flag corner 29 right of the start", [](FETREC *f) { return pair_1_from_7_8(f); }, {FlagOne(74)}, '1'},
      {"1 from 7: flag corner 30 right", [](FETREC *f) { return pair_1_from_7_8(f); }, {FlagOne(75)}, '7'},
      {"1 from 7 (corners): a serif", [](FETREC *f) { return pair_1_from_7_4(f); }, {SerifOne()}, '1'},
      {"1 from 7 (corners): no corner", [](FETREC *f) { return pair_1_from_7_4(f); }, {Line(50, 0, 50, 100)}, '7'},
      {"1 from 7 (rising): up, then right twice", [](FETREC *f) { return pair_1_from_7_10(f); }, {RisingSeven(40)}, '7'},
      {"1 from 7 (rising): up, right once", [](FETREC *f) { return pair_1_from_7_10(f); }, {RisingSeven(30)}, '7'},
      {"1 from 7 (rising): a serif", [](FETREC *f) { return pair_1_from_7_10(f); }, {SerifOne()}, '1'},
      {"9 from 1: a loop over a stem", [](FETREC *f) { return pair_9_from_1_8(f); }, {Nine()}, '9'},
      {"9 from 1: a bar", [](FETREC *f) { return pair_9_from_1_8(f); }, {Line(50, 0, 50, 100)}, '1'},
      {"9 from 1 (width): a loop over a stem", [](FETREC *f) { return pair_9_from_1_10(f); }, {Nine()}, '9'},
      {"9 from 1 (width): a bar", [](FETREC *f) { return pair_9_from_1_10(f); }, {Line(40, 0, 60, 100)}, '1'},
      {"5 from 1: ends 10 below the top", [](FETREC *f) { return pair_5_from_1_1(f); }, {FiveUpward(60, 50, 10, 0)}, '5'},
      {"5 from 1: ends 11 below", [](FETREC *f) { return pair_5_from_1_1(f); }, {FiveUpward(60, 50, 11, 0)}, '1'},
      {"5 from 1: two reversals, last step right", [](FETREC *f) { return pair_5_from_1_1(f); }, {FiveUpward(50, 51, 5, 18)}, '5'},
      {"5 from 1: two reversals, last step straight", [](FETREC *f) { return pair_5_from_1_1(f); }, {FiveUpward(50, 50, 5, 18)}, '1'},
      {"3 from 7: the waist turns more right than down", [](FETREC *f) { return pair_3_from_7_2(f); }, {ThreeFromTop(44, 59)}, '3'},
      {"3 from 7: as much down as right, a shallow waist", [](FETREC *f) { return pair_3_from_7_2(f); }, {ThreeFromTop(44, 60)}, '7'},
      {"3 from 7: as much down as right, a deep waist", [](FETREC *f) { return pair_3_from_7_2(f); }, {ThreeFromTop(45, 60)}, '3'},
      {"3 from 7: a bar", [](FETREC *f) { return pair_3_from_7_2(f); }, {Line(50, 0, 40, 100)}, '7'},
  };
  RunTests(rows);
}

// Coincident points, a zero-length chord and the topmost point at the
// first two points: the one-stroke 1, 3, 4, 7 and 9 tests answer without
// dividing by zero or reading outside the stroke.
TEST(DigitPairTests, OneStrokeTestsOnDegenerateStrokes) {
  FETREC dots[2] = {Dot(30, 30), Dot(30, 30)};
  EXPECT_EQ(pair_3_from_1(dots), '1');
  EXPECT_EQ(pair_9_from_4_1(dots), '4');
  EXPECT_EQ(pair_6_from_4_2(dots), '6');  // no corner, no drop below the low point
  EXPECT_EQ(pair_1_from_2_2(dots), '1');
  EXPECT_EQ(pair_4_from_9_1_4(dots), '9');
  EXPECT_EQ(pair_9_from_7_1(dots), '7');
  EXPECT_EQ(pair_1_from_7_8(dots), '1');  // a null step heads 0: f = 1
  EXPECT_EQ(pair_1_from_7_4(dots), '7');
  EXPECT_EQ(pair_1_from_7_10(dots), '7');
  EXPECT_EQ(pair_9_from_1_8(dots), '9');  // no corner, no distance: the rule's 9
  EXPECT_EQ(pair_9_from_1_10(dots), '1');
  EXPECT_EQ(pair_5_from_1_1(dots), '1');
  EXPECT_EQ(pair_3_from_7_2(dots), '7');
  // Topmost at P0 and P1 alike, a level start.
  FETREC top[1] = {Stroke({{10, 0}, {40, 0}, {40, 20}, {40, 40}, {40, 60}, {40, 80}, {40, 90}, {40, 95},
                           {40, 97}, {40, 98}, {40, 99}, {40, 100}})};
  for (u16 (*t)(FETREC *) : {+[](FETREC *f) { return pair_3_from_1(f); }, +[](FETREC *f) { return pair_9_from_1_10(f); },
                             +[](FETREC *f) { return pair_5_from_1_1(f); }, +[](FETREC *f) { return pair_3_from_7_2(f); },
                             +[](FETREC *f) { return pair_4_from_9_1_4(f); }}) {
    const u16 v = t(top);
    EXPECT_TRUE(v == '1' || v == '3' || v == '4' || v == '5' || v == '7' || v == '9') << v;
  }
  EXPECT_EQ(pair_1_from_7_8(top), '7');  // no step from P1 on rises: f = 11
  EXPECT_EQ(pair_3_from_7_2(top), '7');  // no leftward step
}

// The one-stroke 1, 2, 3, 4, 7 and 9 rows through the pass.
TEST_F(AlnumPassTest, OneStrokeDigitRows) {
  const u32 byDefault = kPairDigitsLossy;
  const PassRow rows[] = {
      {"1 with A1 read as 3", byDefault, {Three(50)}, '1', 0x02, 'a', '3', 0x100},
      {"1 with A1 kept: a bar", byDefault, {Line(50, 0, 50, 100)}, '1', 0x02, 'a', '1', 0x100},
      {"1 with A0 read as 5", byDefault, {FiveUpward(60, 50, 10, 0)}, '1', 0x01, 'a', '5', 0x100},
      {"1 with A3 read as 9", byDefault, {Nine()}, '1', 0x08, 'a', '9', 0x100},
      {"1 with A4 at distance 1000: no width test", byDefault, {Nine()}, '1', 0x10, 'a', '1', 0x100},
      {"1 with A5, second 399 away: its 9 test skipped", byDefault, {Nine()}, '1', 0x20, '7', '1', 0x100},
      {"2 with A1 read as 1", byDefault, {Line(50, 0, 50, 100)}, '2', 0x02, 'a', '1', 0x100},
      {"2 with A1 kept", byDefault, {Two()}, '2', 0x02, 'a', '2', 0x100},
      {"3 with A1: its 1 test off by default", byDefault, {Line(50, 0, 50, 100)}, '3', 0x02, 'a', '3', 0x100},
      {"3 with A1 read as 1 when asked", 0, {Line(50, 0, 50, 100)}, '3', 0x02, 'a', '1', 0x100},
      {"4 with A0 read as 9", byDefault, {Nine()}, '4', 0x01, 'a', '9', 0x100},
      {"4 with A0 and A1: the 6 test after a 9 verdict not run", byDefault, {Nine()}, '4', 0x03, 'a', '9', 0x100},
      {"4 with A1 read as 6", byDefault, {Six(94)}, '4', 0x02, 'a', '6', 0x100},
      {"7 with A0 read as 9", byDefault, {SevenAsNine(42)}, '7', 0x01, 'a', '9', 0x100},
      {"7 with A1 read as 3", byDefault, {ThreeFromTop(44, 59)}, '7', 0x02, 'a', '3', 0x100},
      {"7 with A3: its 1 test off by default", byDefault, {FlagOne(74)}, '7', 0x08, 'a', '7', 0x100},
      {"7 with A3 read as 1 when asked", 0, {FlagOne(74)}, '7', 0x08, 'a', '1', 0x100},
      {"7 with A4 read as 1", byDefault, {SerifOne()}, '7', 0x10, 'a', '1', 0x100},
      {"9 with A0 as 1, 3 second: a 3", byDefault, {Three(50)}, '9', 0x01, '3', '3', 0x100},
      {"9 with A0 as 1, 3 not second: a 1", byDefault, {Three(50)}, '9', 0x01, 'a', '1', 0x100},
      {"9 with A2 read as 4", byDefault, {FourBarFirst(10)}, '9', 0x04, 'a', '4', 0x100},
      {"9 with A2 kept", byDefault, {FourBarFirst(20)}, '9', 0x04, 'a', '9', 0x100},
      {"1 with A1 without the digit bit", byDefault, {Three(50)}, '1', 0x02, 'a', '1', 0xc0},
      {"1 with A1 with the digit rows off", kPairDigits, {Three(50)}, '1', 0x02, 'a', '1', 0x100},
  };
  RunRows(rows);
  // The 9 test of the 1 row runs only while the second candidate lies
  // at most 49 farther: at 49 a loop gives the second code, at 50 not.
  for (int gap : {49, 50}) {
    SetUp();
    _uPairPassesOff = kPairDigitsLossy;
    FETREC f[1] = {Nine()};
    Set(1, '1', 0x20, '7');
    _unMinDist[1] = static_cast<u16>(_unMinDist[0] + gap);
    RCMODE m = Mode(0x100);
    AlnumPairWiseRecognition(&m, nullptr, f);
    EXPECT_EQ(_ucMinModels[0], gap == 49 ? '7' : '1') << gap;
  }
  // The width test of the 1 row runs below distance 500.
  for (int dist : {499, 500}) {
    SetUp();
    _uPairPassesOff = kPairDigitsLossy;
    FETREC f[1] = {Nine()};
    Set(1, '1', 0x10);
    _unMinDist[0] = static_cast<u16>(dist);
    RCMODE m = Mode(0x100);
    AlnumPairWiseRecognition(&m, nullptr, f);
    EXPECT_EQ(_ucMinModels[0], dist == 499 ? '9' : '1') << dist;
  }
}

// The accent step of the pass, on an i or e body with a second stroke.
class AccentPassTest : public AlnumPassTest {
 protected:
  void SetUp() override {
    AlnumPassTest::SetUp();
    savedInk_ = _pOrgInkData;
  }
  void TearDown() override {
    _pOrgInkData = savedInk_;
    AlnumPassTest::TearDown();
  }
  // Raw ink: a stem, then a second stroke w x h raw units.
  void UseInk(int w, int h) {
    ink_ = INKC{};
    ink_.nStrokes = 2;
    int k = 0;
    for (int y = 100; y <= 300; y += 50) ink_.points[k++] = RCPOINT{100, static_cast<i16>(y)};
    ink_.points[k++] = RCPOINT{98, 40};
    ink_.points[k++] = RCPOINT{static_cast<i16>(98 + w), static_cast<i16>(40 + h)};
    ink_.nPoints = static_cast<i16>(k);
    ink_.strokeStart[1] = 5;
    ink_.strokeStart[2] = static_cast<i16>(k);
    _pOrgInkData = &ink_;
  }
  u16 Run(u32 lang1, u32 mode, u16 best, u16 other, int w, int h, const FETREC &accent) {
    SetUp();
    UseInk(w, h);
    FETREC f[2] = {Line(50, 20, 50, 100), accent};
    Set(2, best, 0x01);
    _ucMinModels[2] = other;
    RCMODE m = Mode(mode);
    m.euroLang1 = lang1;
    AlnumPairWiseRecognition(&m, nullptr, f);
    return _ucMinModels[0];
  }
  INKC ink_{};
  const INKC *savedInk_ = nullptr;
};

TEST_F(AccentPassTest, AccentStrokeAndDotOfI) {
  const u32 some = 0x08295ece, barred = some | 0x1;
  RCMODE m = Mode(0xc0);
  m.euroLang1 = some;
  ASSERT_TRUE(MatchingEuroLang(&m, 236));
  const FETREC grave = Line(30, 0, 50, 20), dot = Line(40, 0, 42, 2);
  EXPECT_EQ(Run(some, 0xc0, 233, 232, 20, 20, grave), 232);    // é with a grave stroke: è
  EXPECT_EQ(Run(barred, 0xc0, 233, 232, 20, 20, grave), 233);  // a language outside the step
  EXPECT_EQ(Run(some, 0xc0, 236, 'i', 3, 3, dot), 'i');        // ì whose accent is a dot
  EXPECT_EQ(Run(some, 0x80, 'i', 'a', 20, 20, grave), 236);    // i with a grave stroke: ì
  EXPECT_EQ(Run(some, 0x80, 'i', 'a', 3, 3, dot), 'i');        // a plain i
  EXPECT_EQ(Run(0, 0x80, 'i', 'a', 20, 20, grave), 'i');       // no European language
  EXPECT_EQ(Run(some, 0x100, 'i', 'a', 20, 20, grave), 'i');   // letters not allowed
  SetUp();
  _uPairPassesOff = kPairAccents;  // the step switched off
  UseInk(20, 20);
  FETREC f[2] = {Line(50, 20, 50, 100), grave};
  Set(2, 233, 0x01);
  _ucMinModels[2] = 232;
  AlnumPairWiseRecognition(&m, nullptr, f);
  EXPECT_EQ(_ucMinModels[0], 233);
}

// The c and h rows of the case pairs.
FETREC Arch(int topY) {  // an h: down the stem, back up, over an arch top at P6, down
  return Stroke({{20, 0}, {20, 25}, {20, 50}, {20, 75}, {20, 100}, {22, 90}, {25, topY}, {35, 90}, {45, 95},
                 {50, 98}, {52, 99}, {53, 100}});
}
FETREC SmallE(int p4x) {  // the bar rightward, up round the top, down the left side, round the bottom
  return Stroke({{20, 50}, {50, 50}, {45, 30}, {35, 20}, {p4x, 30}, {20, 45}, {25, 65}, {40, 75}, {50, 78},
                 {55, 76}, {58, 74}, {60, 72}});
}
FETREC BowlEnd(int p11x) {  // a stroke whose P6..P11 reach x 70 and end at x = p11x
  return Stroke({{20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {30, 90}, {50, 95}, {70, 90}, {65, 80},
                 {60, 75}, {58, 72}, {p11x, 70}});
}
FETREC LetterC(int startX) {  // from the upper right round the left to the lower right
  return Stroke({{startX, 20}, {55, 10}, {40, 8}, {28, 15}, {20, 30}, {18, 50}, {20, 70}, {28, 85}, {40, 92},
                 {55, 90}, {65, 85}, {70, 80}});
}
FETREC Paren(int startX) {  // down-left to x 18, then down-right
  return Stroke({{startX, 10}, {25, 20}, {18, 35}, {18, 50}, {20, 60}, {24, 70}, {28, 78}, {32, 85}, {36, 90},
                 {40, 94}, {42, 96}, {44, 98}});
}
// Raw ink of an h or a k: down the stem, up to the arch top at (120, 210),
// then right and down (h) or back left to x = backX first (k).
INKC ArchInk(int backX) {
  INKC ink{};
  ink.nStrokes = 1;
  int k = 0;
  for (int y = 100; y <= 300; y += 20) ink.points[k++] = RCPOINT{100, static_cast<i16>(y)};
  for (RCPOINT q : {RCPOINT{105, 250}, RCPOINT{110, 220}, RCPOINT{120, 210}}) ink.points[k++] = q;
  if (backX >= 0) ink.points[k++] = RCPOINT{static_cast<i16>(backX), 230};
  for (RCPOINT q : {RCPOINT{140, 260}, RCPOINT{150, 280}, RCPOINT{150, 300}, RCPOINT{151, 301}}) ink.points[k++] = q;
  ink.nPoints = static_cast<i16>(k);
  ink.strokeStart[1] = static_cast<i16>(k);
  return ink;
}

TEST(CasePairTests, CAndHRowTests) {
  const TestRow rows[] = {
      {"b from h: the end 15 left of the bowl", [](FETREC *f) { return PAIR_b_from_h_4(f); }, {BowlEnd(55)}, 'h'},
      {"b from h: 16 left", [](FETREC *f) { return PAIR_b_from_h_4(f); }, {BowlEnd(54)}, 'b'},
      {"L from h: arch 15 above the stem bottom's turn", [](FETREC *f) { return pair_L_from_h_1(f); }, {Arch(85)}, 'h'},
      {"L from h: 14 above", [](FETREC *f) { return pair_L_from_h_1(f); }, {Arch(86)}, 'L'},
      {"L from h: never turns up", [](FETREC *f) { return pair_L_from_h_1(f); }, {Line(20, 0, 20, 100)}, 'L'},
      {"e from L: bar end 20 right of the back", [](FETREC *f) { return pair_e_from_L(f); }, {SmallE(30)}, 'e'},
      {"e from L: 19 right", [](FETREC *f) { return pair_e_from_L(f); }, {SmallE(31)}, 'L'},
      {"e from L: a bar", [](FETREC *f) { return pair_e_from_L(f); }, {Line(20, 0, 20, 100)}, 'L'},
      {"L from C: a c", [](FETREC *f) { return pair_L_from_C_1(f, 'c'); }, {LetterC(70)}, 'c'},
      {"L from C: a C keeps its case", [](FETREC *f) { return pair_L_from_C_1(f, 'C'); }, {LetterC(70)}, 'C'},
      {"L from C: starting 14 right of the leftmost", [](FETREC *f) { return pair_L_from_C_1(f, 'c'); }, {Paren(32)}, 'L'},
      {"L from C: starting 15 right, bowed", [](FETREC *f) { return pair_L_from_C_1(f, 'c'); }, {Paren(33)}, 'c'},
      {"L from C: an L", [](FETREC *f) { return pair_L_from_C_1(f, 'c'); }, {Stroke({{20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {20, 100}, {30, 100}, {40, 100}, {50, 100}, {60, 100}, {70, 100}, {80, 100}})}, 'L'},
  };
  RunTests(rows);
  FETREC arch = Arch(85), bar = Line(20, 0, 20, 100);
  EXPECT_EQ(PAIR_confirm_1stk_h_20(&arch), 0);  // a top at P6
  EXPECT_EQ(PAIR_confirm_1stk_h_20(&bar), 250);
  // The raw-ink h/k test: the loop running back 5 left of the arch top is
  // a k's, 4 left is undecided, none an h's.
  INKC k5 = ArchInk(115), k4 = ArchInk(116), h = ArchInk(-1), tiny{};
  tiny.nPoints = 1;
  EXPECT_EQ(pair_h_from_k(&k5, 'h'), 'k');
  EXPECT_EQ(pair_h_from_k(&k4, 'x'), 'x');
  EXPECT_EQ(pair_h_from_k(&h, 'k'), 'h');
  EXPECT_EQ(pair_h_from_k(&tiny, 'k'), 'k');
  EXPECT_EQ(pair_h_from_k(nullptr, 'k'), 'k');
  // Degenerate strokes.
  FETREC dots[1] = {Dot(30, 30)};
  EXPECT_EQ(PAIR_b_from_h_4(dots), 'h');
  EXPECT_EQ(PAIR_confirm_1stk_h_20(dots), 0);
  EXPECT_EQ(pair_L_from_h_1(dots), 'L');
  EXPECT_EQ(pair_e_from_L(dots), 'L');
  EXPECT_EQ(pair_L_from_C_1(dots, 'c'), 'L');
  INKC flat{};
  flat.nPoints = 20;
  EXPECT_EQ(pair_h_from_k(&flat, 'k'), 'h');  // no point below the start
}

TEST_F(AlnumPassTest, CAndHRows) {
  RCMODE m = Mode(0xc0);
  struct Row {
    const char *what;
    FETREC f;
    u16 attr, second;
    int backX;
    u16 want;
    int dist;
  } rows[] = {
      {"h with A3 and a bowl: b, 125 farther", BowlEnd(54), 0x08, 'a', -1, 'b', 1125},
      {"h with A3 and no bowl: on to the k test", BowlEnd(55), 0x08, 'a', 115, 'k', 1000},
      {"h with A5, no top after P5: 250 farther", Line(20, 0, 20, 100), 0x20, 'a', -1, 'h', 1250},
      {"h with A5 and e second: no penalty", Line(20, 0, 20, 100), 0x20, 'e', -1, 'h', 1000},
      {"h with L second and no arch: the e test keeps L", Line(20, 0, 20, 100), 0x01, 'L', -1, 'L', 1000},
      {"h with an arch: the raw ink says h", Arch(85), 0x01, 'a', -1, 'h', 1000},
  };
  for (const Row &r : rows) {
    SetUp();
    INKC ink = ArchInk(r.backX);
    FETREC f[1] = {r.f};
    Set(1, 'h', r.attr, r.second);
    _unMinDist[0] = 1000;
    AlnumPairWiseRecognition(&m, &ink, f);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
    EXPECT_EQ(_unMinDist[0], r.dist) << r.what;
  }
  // The c row lowers top-1 on held-out ink: off by default.
  FETREC ell[1] = {Stroke({{20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {20, 100}, {30, 100}, {40, 100},
                           {50, 100}, {60, 100}, {70, 100}, {80, 100}})};
  SetUp();
  _uPairPassesOff = kPairCaseLossy;
  Set(1, 'c', 0x01);
  AlnumPairWiseRecognition(&m, nullptr, ell);
  EXPECT_EQ(_ucMinModels[0], 'c');
  SetUp();
  Set(1, 'c', 0x01);
  AlnumPairWiseRecognition(&m, nullptr, ell);
  EXPECT_EQ(_ucMinModels[0], 'L');
}

// Raw one-stroke ink along the corners given, a point every 5 units.
INKC Polyline(std::initializer_list<RCPOINT> corners) {
  INKC ink{};
  ink.nStrokes = 1;
  int k = 0;
  const RCPOINT *prev = nullptr;
  for (const RCPOINT &c : corners) {
    if (prev != nullptr) {
      const int dx = c.x - prev->x, dy = c.y - prev->y;
      const int steps = std::max(std::abs(dx), std::abs(dy)) / 5;
      for (int i = 1; i <= steps; ++i)
        ink.points[k++] = RCPOINT{static_cast<i16>(prev->x + dx * i / steps), static_cast<i16>(prev->y + dy * i / steps)};
    } else {
      ink.points[k++] = c;
    }
    prev = &c;
  }
  ink.nPoints = static_cast<i16>(k);
  ink.strokeStart[1] = static_cast<i16>(k);
  return ink;
}

TEST(CasePairTests, JAgainstYOnTheResampledStroke) {
  RCMODE m{};
  m.recogMode = 0xc0;
  // A y: down into a cup, up the right arm, down the long tail. Its cup
  // lies far below the chord from the start to the right arm's top.
  const INKC y = Polyline({{100, 100}, {150, 180}, {200, 100}, {160, 300}});
  // A J: down the stem, a hook to the left: no chord to measure.
  const INKC j = Polyline({{150, 100}, {150, 300}, {100, 280}});
  // A cup 20 deep under a 100-wide chord of a long stroke: too shallow.
  const INKC shallow = Polyline({{100, 100}, {150, 120}, {200, 100}, {200, 400}});
  EXPECT_EQ(pair_J_from_y_1(&m, &y, 'J'), 'y');
  EXPECT_EQ(pair_J_from_y_1(&m, &j, 'y'), 'y');  // kept
  EXPECT_EQ(pair_J_from_y_1(&m, &shallow, 'y'), 'J');
  EXPECT_EQ(pair_J_from_y_1(&m, nullptr, 'y'), 'y');
  EXPECT_EQ(pair_J_from_y_1(nullptr, &y, 'J'), 'J');
  INKC one{};
  one.nStrokes = 1;
  one.nPoints = 1;
  one.strokeStart[1] = 1;
  one.points[0] = RCPOINT{100, 100};
  EXPECT_EQ(pair_J_from_y_1(&m, &one, 'J'), 'J');  // a tap
}

TEST_F(AlnumPassTest, JAndYRows) {
  RCMODE m = Mode(0xc0);
  const INKC y = Polyline({{100, 100}, {150, 180}, {200, 100}, {160, 300}});
  const INKC shallow = Polyline({{100, 100}, {150, 120}, {200, 100}, {200, 400}});
  FETREC f[1] = {Line(50, 0, 50, 100)};
  Set(1, 'J', 0x01);
  AlnumPairWiseRecognition(&m, &y, f);
  EXPECT_EQ(_ucMinModels[0], 'y');
  // The y row lowers top-1 on held-out ink: off by default, on when asked.
  SetUp();
  _uPairPassesOff = kPairCaseLossy;
  Set(1, 'y', 0x02);
  AlnumPairWiseRecognition(&m, &shallow, f);
  EXPECT_EQ(_ucMinModels[0], 'y');
  SetUp();
  Set(1, 'y', 0x02);
  AlnumPairWiseRecognition(&m, &shallow, f);
  EXPECT_EQ(_ucMinModels[0], 'J');
  SetUp();
  Set(1, 'y', 0x01);  // without A1
  AlnumPairWiseRecognition(&m, &shallow, f);
  EXPECT_EQ(_ucMinModels[0], 'y');
}

// Brackets drawn in one stroke, as raw ink.
INKC RoundInk() { return Polyline({{150, 100}, {110, 200}, {150, 300}}); }
INKC AngleInk() { return Polyline({{200, 100}, {100, 200}, {200, 300}}); }
INKC SquareInk() { return Polyline({{150, 100}, {100, 100}, {100, 300}, {150, 300}}); }
INKC SquareRightInk() { return Polyline({{100, 100}, {150, 100}, {150, 300}, {100, 300}}); }
INKC CurlyInk() {
  return Polyline({{150, 100}, {125, 110}, {125, 180}, {95, 200}, {125, 220}, {125, 290}, {150, 300}});
}

// The features of a raw one-stroke ink, as the classifier makes them.
FETREC FeaturesOf(const INKC &ink) {
  RCMODE m{};
  m.recogMode = 0x200;
  static CVTDATA cvt;
  FETREC f[CVT_MAX_STROKES] = {};
  EXPECT_TRUE(Ink2engData(&m, &ink, &cvt));
  newPreprocessing(&cvt);
  GetFeature(&cvt, f);
  return f[0];
}

TEST(SymbolPairTests, ResampledBracketShapes) {
  RCMODE m{};
  m.recogMode = 0x200;
  struct Row {
    const char *what;
    INKC ink;
    u16 want;
  } rows[] = {
      {"round: one gentle reversal", RoundInk(), '('},
      {"angle: one sharp reversal", AngleInk(), '<'},
      {"square: down between two bars", SquareInk(), '['},
      {"curly: a point halfway down", CurlyInk(), '{'},
      {"a straight bar: no reversal", Polyline({{100, 100}, {100, 300}}), '('},
  };
  for (Row &r : rows) {
    FETREC f[CVT_MAX_STROKES] = {FeaturesOf(r.ink)};
    EXPECT_EQ(confirm_resampledBrackets(&m, &r.ink, f), r.want) << r.what;
  }
  FETREC f[CVT_MAX_STROKES] = {};
  INKC round = RoundInk();
  EXPECT_EQ(confirm_resampledBrackets(nullptr, &round, f), 0);
  EXPECT_EQ(confirm_resampledBrackets(&m, nullptr, f), 0);
  INKC tap = Polyline({{100, 100}});
  confirm_resampledBrackets(&m, &tap, f);  // a tap: no crash

  // A bracket as straight as a bar, drawn up or down, is the vertical bar;
  // a bowed or a slanted one keeps its code.
  FETREC bar = Line(50, 0, 52, 100), up = Line(50, 100, 50, 0), bowed = Stroke({{50, 0}, {45, 10}, {41, 20},
      {38, 30}, {36, 40}, {35, 50}, {36, 60}, {38, 70}, {41, 80}, {45, 90}, {48, 95}, {50, 100}});
  FETREC slant = Line(0, 0, 100, 100);
  EXPECT_EQ(pair_verticalbar_from_brackets(&bar, '('), '|');
  EXPECT_EQ(pair_verticalbar_from_brackets(&up, ')'), '|');
  EXPECT_EQ(pair_verticalbar_from_brackets(&bowed, '('), '(');
  EXPECT_EQ(pair_verticalbar_from_brackets(&slant, ')'), ')');
  // A comma by the ink's height: 30 raw units at most.
  INKC low30 = Polyline({{100, 100}, {95, 130}}), low31 = Polyline({{100, 100}, {95, 131}});
  EXPECT_EQ(pair_comma_from_confused_char(&low30, ')'), ',');
  EXPECT_EQ(pair_comma_from_confused_char(&low31, ')'), ')');
  EXPECT_EQ(pair_comma_from_confused_char(nullptr, ')'), ')');
}

TEST_F(AlnumPassTest, BracketShapeRows) {
  struct Row {
    const char *what;
    u32 mode;
    INKC ink;
    u16 best, attr, second, want;
    int dist;
  } rows[] = {
      {"( with A3 drawn square: [", 0x200, SquareInk(), '(', 0x08, 'a', '[', 1000},
      {"( without A3 drawn square: kept", 0x200, SquareInk(), '(', 0x04, 'a', '(', 1000},
      {"( with A2 drawn curly: {", 0x200, CurlyInk(), '(', 0x04, 'a', '{', 1000},
      {") with A3 drawn square: ]", 0x200, SquareRightInk(), ')', 0x08, 'a', ']', 1000},
      {"/ with A3 drawn square: ]", 0x200, SquareRightInk(), '/', 0x08, 'a', ']', 1000},
      {"/ with mode bit 0x4000: left alone", 0x4200, SquareRightInk(), '/', 0x08, 'a', '/', 1000},
      {"[ with A2 drawn round: (", 0x200, RoundInk(), '[', 0x04, 'a', '(', 1000},
      {"< with A3 drawn curly: {", 0x200, CurlyInk(), '<', 0x08, 'a', '{', 1000},
      {"{ with A2 drawn square: [", 0x200, SquareInk(), '{', 0x04, 'a', '[', 1000},
      {"} with A3 drawn round: )", 0x200, RoundInk(), '}', 0x08, 'a', ')', 1000},
      {"( straight with | listed: |", 0x200, Polyline({{100, 100}, {100, 300}}), '(', 0x08, '|', '|', 1000},
      {") as low as a comma: 200 nearer", 0x200, Polyline({{100, 100}, {95, 130}}), ')', 0x01, 'a', ')', 800},
      {") without the symbol bits: no row", 0x100, SquareRightInk(), ')', 0x08, 'a', ')', 1000},
  };
  for (Row &r : rows) {
    SetUp();
    FETREC f[CVT_MAX_STROKES] = {FeaturesOf(r.ink)};
    Set(1, r.best, r.attr, r.second);
    _unMinDist[0] = 1000;
    RCMODE m = Mode(r.mode);
    AlnumPairWiseRecognition(&m, &r.ink, f);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
    EXPECT_EQ(_unMinDist[0], r.dist) << r.what;
  }
}

// 24 points spread evenly along the corners given, as the resampler
// leaves the first stroke.
std::vector<RCPOINT> Q24(std::initializer_list<RCPOINT> corners) {
  std::vector<RCPOINT> c(corners);
  std::vector<double> at{0};
  for (size_t i = 1; i < c.size(); ++i)
    at.push_back(at.back() + std::hypot(c[i].x - c[i - 1].x, c[i].y - c[i - 1].y));
  std::vector<RCPOINT> q;
  size_t seg = 1;
  for (int k = 0; k < 24; ++k) {
    const double d = at.back() * k / 23;
    while (seg + 1 < c.size() && at[seg] < d) ++seg;
    const double span = at[seg] - at[seg - 1], t = span > 0 ? (d - at[seg - 1]) / span : 0;
    q.push_back(RCPOINT{static_cast<i16>(std::lround(c[seg - 1].x + (c[seg].x - c[seg - 1].x) * t)),
                        static_cast<i16>(std::lround(c[seg - 1].y + (c[seg].y - c[seg - 1].y) * t))});
  }
  return q;
}

// A one-stroke g: from the bowl's upper right round it leftward, up to
// the stem top at (62, stemTop), down the tail and back left.
std::vector<RCPOINT> GShape(int stemTop) {
  return Q24({{60, 20}, {35, 10}, {20, 25}, {30, 45}, {55, 40}, {62, static_cast<i16>(stemTop)}, {62, 80},
              {45, 100}, {25, 90}});
}
// A one-stroke s: from the upper right, left round the top, down to the
// right and back left along the bottom.
std::vector<RCPOINT> SShape() { return Q24({{70, 10}, {30, 5}, {20, 25}, {50, 50}, {75, 70}, {60, 95}, {20, 95}}); }

TEST(GPairTests, ThresholdTable) {
  // c against s: a left step after a right one; P0 -> P1 is not a step.
  FETREC c = Stroke({{50, 0}, {60, 5}, {40, 10}, {30, 20}, {20, 30}, {15, 40}, {15, 50}, {20, 60}, {30, 70},
                     {40, 80}, {50, 85}, {60, 90}});
  FETREC s = c;
  s.pts[11].x = 49;  // back left after the bottom's run right
  EXPECT_EQ(pair_c_from_s_4(&c), 'c');
  EXPECT_EQ(pair_c_from_s_4(&s), 's');
  // q against g at the bottom P9: the point after it (x 66) must not lie
  // left of the one before (x 66: q; 67: g); the bottom at P11 or P0: g;
  // a hook back left turning by less than -50 degrees: g.
  auto bowl = [](int before, int after) {
    return Stroke({{60, 20}, {30, 10}, {20, 30}, {40, 45}, {60, 30}, {60, 50}, {60, 70}, {60, 80},
                   {before, 90}, {60, 100}, {after, 98}, {after + 5, 96}});
  };
  FETREC qEq = bowl(66, 66), qLeft = bowl(67, 66), hook = bowl(55, 56);
  FETREC tail = Line(60, 0, 40, 100), start = Line(40, 100, 60, 0);
  EXPECT_EQ(pair_q_from_g_1(&hook), 'g');
  EXPECT_EQ(pair_q_from_g_1(&qEq), 'q');
  EXPECT_EQ(pair_q_from_g_1(&qLeft), 'g');
  EXPECT_EQ(pair_q_from_g_1(&tail), 'g');
  EXPECT_EQ(pair_q_from_g_1(&start), 'g');
  // y against g: the first upturn after the start's top lies 15 right of
  // Q0 (g) or 16 (y); a stroke that never turns up keeps the best.
  auto vee = [](int x) {
    std::vector<RCPOINT> q;
    for (int k = 0; k <= 5; ++k) q.push_back(RCPOINT{static_cast<i16>(10 + k), static_cast<i16>(10 + 10 * k)});
    for (int k = 6; k < 24; ++k) q.push_back(RCPOINT{static_cast<i16>(10 + x), static_cast<i16>(30 + 4 * (k - 6))});
    return q;
  };
  EXPECT_EQ(confirm_y_resampled(vee(15).data(), 'q'), 'g');
  EXPECT_EQ(confirm_y_resampled(vee(16).data(), 'q'), 'y');
  EXPECT_EQ(confirm_y_resampled(Q24({{10, 0}, {10, 100}}).data(), 'q'), 'q');
}

TEST(GPairTests, GAgainstSVote) {
  FETREC f[1] = {Line(20, 0, 80, 100)};  // 60 wide: the tail's rightward run is measured against it
  EXPECT_EQ(pair_g_from_s_vote(GShape(15).data(), f, 'S'), 'g');
  EXPECT_EQ(pair_g_from_s_vote(SShape().data(), f, 'g'), 's');
  // A low bowl: the stem top's turn votes for neither; the start within
  // 12 of it votes g, 13 away nothing: a tie keeps the best.
  for (int away : {12, 13}) {
    std::vector<RCPOINT> q = Q24({{60, 50}, {40, 42}, {25, 55}, {35, 75}, {55, 70}, {62, 48}, {62, 90},
                                  {45, 100}, {25, 95}});
    q[0] = RCPOINT{static_cast<i16>(q[13].x - away), q[13].y};  // Q13 is the stem top
    EXPECT_EQ(pair_g_from_s_vote(q.data(), f, 'S'), away == 12 ? 'g' : 'S') << away;
  }
  // The same tie with the tail rising right above y 70 at its end: three
  // times that run against the width 60 of the stroke, 20 keeps, 21 is g.
  for (int run : {20, 21}) {
    std::vector<RCPOINT> q = Q24({{60, 50}, {40, 42}, {25, 55}, {35, 75}, {55, 70}, {62, 48}, {62, 90},
                                  {45, 100}, {25, 95}});
    q[0] = RCPOINT{49, 48};
    q[22] = RCPOINT{50, 80};
    q[23] = RCPOINT{static_cast<i16>(50 + run), 65};
    EXPECT_EQ(pair_g_from_s_vote(q.data(), f, 'S'), run == 20 ? 'S' : 'g') << run;
  }
  // A stroke turning clockwise at its leftmost point: g at once.
  EXPECT_EQ(pair_g_from_s_vote(Q24({{60, 60}, {20, 40}, {60, 10}}).data(), f, 's'), 'g');
  // Leftmost at Q0: nothing to measure, the best is kept.
  EXPECT_EQ(pair_g_from_s_vote(Q24({{10, 10}, {50, 50}, {90, 10}}).data(), f, 'S'), 'S');
  // All points at one place: the leftmost is Q0 as well.
  EXPECT_EQ(pair_g_from_s_vote(std::vector<RCPOINT>(24, RCPOINT{50, 50}).data(), f, 's'), 's');
}

// Raw ink of a g, an s, a c, a y and a q, three times the size of the grid.
INKC GInk() {
  return Polyline({{280, 160}, {205, 130}, {160, 175}, {190, 235}, {265, 220}, {286, 145}, {286, 340},
                   {235, 400}, {175, 370}});
}
INKC SInk() {
  return Polyline({{310, 130}, {190, 115}, {160, 175}, {250, 250}, {325, 310}, {280, 385}, {160, 385}});
}
INKC CInk() { return Polyline({{300, 130}, {180, 120}, {150, 250}, {180, 380}, {300, 390}}); }
INKC YInk() { return Polyline({{100, 100}, {150, 200}, {220, 100}, {220, 300}, {180, 400}, {140, 370}}); }
INKC QInk() {
  return Polyline({{280, 160}, {205, 130}, {160, 175}, {190, 235}, {265, 220}, {286, 145}, {286, 400},
                   {345, 355}});
}

TEST_F(AlnumPassTest, GRowsOfTheCasePairsAndSmallLetters) {
  struct Row {
    const char *what;
    u32 off, mode;
    INKC ink;
    u16 best, attr, c1, c2, want;
  };
  const u32 byDefault = kPairLowerLossy;  // the lossy rows off, as the engine runs
  const Row rows[] = {
      {"S with g second, drawn g: g", byDefault, 0xc0, GInk(), 'S', 0x01, 'g', 'a', 'g'},
      {"S with g second, drawn s: S", byDefault, 0xc0, SInk(), 'S', 0x01, 'g', 'a', 'S'},
      {"S with s then g, drawn g: g", byDefault, 0xc0, GInk(), 'S', 0x01, 's', 'g', 'g'},
      {"S without g listed: kept", byDefault, 0xc0, GInk(), 'S', 0x01, 'a', 'g', 'S'},
      {"s with g second and A1, drawn g: g", byDefault, 0xc0, GInk(), 's', 0x02, 'g', 'a', 'g'},
      {"s with S then g and A1, drawn g: g", byDefault, 0xc0, GInk(), 's', 0x02, 'S', 'g', 'g'},
      {"s with g second, no A1: kept", byDefault, 0xc0, GInk(), 's', 0x04, 'g', 'a', 's'},
      {"small s with A1, drawn g: g", byDefault, 0x80, GInk(), 's', 0x02, 'a', 'a', 'g'},
      {"small s with A3, drawn s: s", byDefault, 0x80, SInk(), 's', 0x08, 'a', 'a', 's'},
      {"small s with A3, drawn c: c", byDefault, 0x80, CInk(), 's', 0x08, 'a', 'a', 'c'},
      {"g with A0 and y second, drawn y: y", 0, 0x80, YInk(), 'g', 0x01, 'y', 'a', 'y'},
      {"g with A0 and y second: its y test off by default", byDefault, 0x80, YInk(), 'g', 0x01, 'y', 'a', 'g'},
      {"g with A0, drawn q: q", byDefault, 0x80, QInk(), 'g', 0x01, 'a', 'a', 'q'},
      {"g with A0, drawn g: g", byDefault, 0x80, GInk(), 'g', 0x01, 'y', 'a', 'g'},
      {"g without A0, drawn q: kept", byDefault, 0x80, QInk(), 'g', 0x02, 'a', 'a', 'g'},
      {"q with A0, drawn g: g", byDefault, 0x80, GInk(), 'q', 0x01, 'a', 'a', 'g'},
      {"q with A0, drawn q: q", byDefault, 0x80, QInk(), 'q', 0x01, 'a', 'a', 'q'},
      {"y with A0, drawn y: y", byDefault, 0x80, YInk(), 'y', 0x01, 'a', 'a', 'y'},
      {"y with A0, drawn q: q", byDefault, 0x80, QInk(), 'y', 0x01, 'a', 'a', 'q'},
      {"y without A0, drawn q: kept", byDefault, 0x80, QInk(), 'y', 0x02, 'a', 'a', 'y'},
  };
  for (const Row &r : rows) {
    SetUp();
    _uPairPassesOff = r.off;
    FETREC f[CVT_MAX_STROKES] = {FeaturesOf(r.ink)};
    Set(1, r.best, r.attr, r.c1);
    _ucMinModels[2] = r.c2;
    RCMODE m = Mode(r.mode);
    AlnumPairWiseRecognition(&m, &r.ink, f);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
    EXPECT_EQ(_unMinDist[0], 1000) << r.what;
  }
  // Degenerate strokes: every point at one place, no ink to resample.
  FETREC dot = Dot(50, 50);
  EXPECT_EQ(pair_c_from_s_4(&dot), 'c');
  EXPECT_EQ(pair_q_from_g_1(&dot), 'g');
  EXPECT_EQ(pair_g_from_q_1(nullptr, nullptr, &dot), 'q');
  EXPECT_EQ(pair_q_from_y_1(nullptr, nullptr, &dot, 'y'), 'y');
  EXPECT_EQ(confirm_y_resampled(std::vector<RCPOINT>(24, RCPOINT{50, 50}).data(), 'g'), 'g');
  // Without raw ink nothing is resampled: S and s keep their codes.
  for (u16 best : {'S', 's'}) {
    SetUp();
    INKC g = GInk();
    FETREC f[CVT_MAX_STROKES] = {FeaturesOf(g)};
    Set(1, best, 0x02, 'g');
    RCMODE m = Mode(0xc0);
    AlnumPairWiseRecognition(&m, nullptr, f);
    EXPECT_EQ(_ucMinModels[0], best);
  }
}

// One-stroke small-letter tests, each with rows either side of its
// threshold.
FETREC Down(int x, int from, int to) { return Line(x, from, x, to); }
FETREC With(FETREC f, std::initializer_list<std::pair<int, PT8>> pts) {
  for (const auto &[k, p] : pts) f.pts[k] = p;
  return f;
}
PT8 P(int x, int y) { return PT8{static_cast<unsigned char>(x), static_cast<unsigned char>(y)}; }

TEST(SmallLetterPairTests, ThresholdTable) {
  // a against d: the highest point after the low P5 lies 22 (a) or 23 (d)
  // below P0.
  auto ad = [](int top) {
    return Stroke({{50, 10}, {50, 26}, {50, 42}, {50, 58}, {50, 74}, {50, 90}, {60, top}, {60, top + 10},
                   {60, top + 20}, {60, top + 30}, {60, top + 40}, {60, top + 50}});
  };
  // d against a: P1, P2 standing 10 or 11 above the chord P0 -> P3.
  auto bump = [](int d) {
    return With(Line(20, 50, 80, 90), {{1, P(40, 50 - d)}, {2, P(60, 50 - d)}, {3, P(80, 50)}});
  };
  // g against f: the stem's bottom at P9; the next point level with the
  // one before (f) or one left of it (g).
  auto gf = [](int x10) { return With(Down(50, 0, 99), {{9, P(50, 99)}, {10, P(x10, 95)}, {11, P(40, 90)}}); };
  // h against k: leftward steps after the highest of P6..P11.
  auto hk = [](int d, int e) {
    return Stroke({{20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {20, 100}, {50, 40}, {50 - d, 50},
                   {50 - d - e, 60}, {60, 70}, {70, 80}, {80, 90}});
  };
  // b against h: the end right of the low point of P4..P8 by 23 or 24
  // (the limit: 24, below half the width 60).
  auto bh = [](int dx) {
    return Stroke({{20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {20, 99}, {30, 90}, {40, 80}, {80, 60},
                   {60, 70}, {50, 80}, {20 + dx, 85}});
  };
  // r against h: the end at y 59 or 60; an end climbing after a dip at
  // P10 is measured at P10.
  auto rh = [](int y11) { return With(Down(20, 0, 40), {{9, P(30, 30)}, {10, P(40, 35)}, {11, P(50, y11)}}); };
  // Tops of the arch after P0 (at y 50): 25 or 26 (n_from_h_2), 31 or 32
  // (h_from_n_2) below it.
  auto arch = [](int dy) {
    return Stroke({{20, 50}, {20, 60}, {20, 70}, {20, 80}, {20, 90}, {20, 99}, {30, 99}, {40, 50 + dy}, {50, 99},
                   {60, 99}, {70, 99}, {80, 99}});
  };
  const TestRow rows[] = {
      {"p_from_r 14", [](FETREC *f) { return pair_p_from_r_1(f); }, {Line(10, 0, 24, 90)}, 'p'},
      {"p_from_r 15", [](FETREC *f) { return pair_p_from_r_1(f); }, {Line(10, 0, 25, 90)}, 'r'},
      {"p_from_n 9", [](FETREC *f) { return pair_p_from_n_1(f); }, {Line(10, 0, 19, 90)}, 'p'},
      {"p_from_n 10", [](FETREC *f) { return pair_p_from_n_1(f); }, {Line(10, 0, 20, 90)}, 'n'},
      {"c_from_r start 3 right of the left", [](FETREC *f) { return pair_c_from_r_2(f); },
       {With(Line(10, 10, 80, 90), {{0, P(13, 0)}, {2, P(10, 30)}})}, 'r'},
      {"c_from_r start 4 right", [](FETREC *f) { return pair_c_from_r_2(f); }, {With(Line(10, 10, 80, 90), {{0, P(14, 0)}, {2, P(10, 30)}})}, 'c'},
      {"a_from_d 22", [](FETREC *f) { return pair_a_from_d_1(f); }, {ad(32)}, 'a'},
      {"a_from_d 23", [](FETREC *f) { return pair_a_from_d_1(f); }, {ad(33)}, 'd'},
      {"d_from_a bulge 10", [](FETREC *f) { return pair_d_from_a_1(f); }, {bump(10)}, 'd'},
      {"d_from_a bulge 11", [](FETREC *f) { return pair_d_from_a_1(f); }, {bump(11)}, 'a'},
      {"d_from_a bulge on the other side", [](FETREC *f) { return pair_d_from_a_1(f); }, {bump(-20)}, 'd'},
      {"g_from_f level", [](FETREC *f) { return pair_g_from_f_1(f); }, {gf(50)}, 'f'},
      {"g_from_f one left", [](FETREC *f) { return pair_g_from_f_1(f); }, {gf(49)}, 'g'},
      {"g_from_f bottom at the end", [](FETREC *f) { return pair_g_from_f_1(f); }, {Down(50, 0, 99)}, 'f'},
      {"g_from_f heading up", [](FETREC *f) { return pair_g_from_f_1(f); }, {Down(50, 99, 0)}, 'f'},
      {"h_from_k step 2", [](FETREC *f) { return pair_h_from_k_1(f); }, {hk(2, 5)}, 'h'},
      {"h_from_k 3 then 2", [](FETREC *f) { return pair_h_from_k_1(f); }, {hk(3, 2)}, 'h'},
      {"h_from_k 3 then 3", [](FETREC *f) { return pair_h_from_k_1(f); }, {hk(3, 3)}, 'k'},
      {"h_from_k 5 alone", [](FETREC *f) { return pair_h_from_k_1(f); }, {hk(5, -20)}, 'k'},
      {"h_from_k highest at P10", [](FETREC *f) { return pair_h_from_k_1(f); }, {Down(20, 99, 0)}, 'h'},
      {"f_from_z 20", [](FETREC *f) { return pair_f_from_z_1(f); }, {With(Down(50, 50, 99), {{3, P(60, 30)}})}, 'z'},
      {"f_from_z 21", [](FETREC *f) { return pair_f_from_z_1(f); }, {With(Down(50, 50, 99), {{3, P(60, 29)}})}, 'f'},
      {"f_from_z nothing higher", [](FETREC *f) { return pair_f_from_z_1(f); }, {Down(50, 50, 99)}, 'z'},
      {"n_from_h 25", [](FETREC *f) { return pair_n_from_h_2(f); }, {arch(25)}, 'n'},
      {"n_from_h 26", [](FETREC *f) { return pair_n_from_h_2(f); }, {arch(26)}, 'h'},
      {"h_from_n 31", [](FETREC *f) { return pair_h_from_n_2(f); }, {arch(31)}, 'n'},
      {"h_from_n 32", [](FETREC *f) { return pair_h_from_n_2(f); }, {arch(32)}, 'h'},
      {"m_from_n valley", [](FETREC *f) { return pair_m_from_n_6(f); }, {With(Down(20, 0, 50), {{5, P(30, 60)}})}, 'm'},
      {"m_from_n none", [](FETREC *f) { return pair_m_from_n_6(f); }, {Down(20, 0, 99)}, 'n'},
      {"b_from_h 23", [](FETREC *f) { return pair_b_from_h_1(f); }, {bh(23)}, 'b'},
      {"b_from_h 24", [](FETREC *f) { return pair_b_from_h_1(f); }, {bh(24)}, 'h'},
      {"r_from_h end at 59", [](FETREC *f) { return pair_r_from_h_1(f); }, {rh(59)}, 'r'},
      {"r_from_h end at 60", [](FETREC *f) { return pair_r_from_h_1(f); }, {rh(60)}, 'h'},
      {"r_from_h end climbing from a dip at 70", [](FETREC *f) { return pair_r_from_h_1(f); },
       {With(rh(20), {{10, P(40, 70)}})}, 'h'},
      {"r_from_n end at 59", [](FETREC *f) { return pair_r_from_n_1(f); }, {rh(59)}, 'r'},
      {"r_from_n end at 60", [](FETREC *f) { return pair_r_from_n_1(f); }, {rh(60)}, 'n'},
  };
  RunTests(rows);
}

TEST(SmallLetterPairTests, ShapeTests) {
  // F against f on the first of two strokes: a stem ending straight down
  // is an f, a stem turning square into a bar an F, one bending by 45
  // degrees an f.
  FETREC straight[2] = {Down(20, 0, 99), Line(0, 40, 60, 40)};
  FETREC square[2] = {Stroke({{20, 0}, {20, 10}, {20, 20}, {20, 30}, {20, 40}, {20, 50}, {20, 60}, {30, 60},
                              {40, 60}, {50, 60}, {60, 60}, {70, 60}}),
                      Line(0, 40, 60, 40)};
  FETREC slant[2] = {With(square[0], {{7, P(25, 65)}, {8, P(30, 70)}, {9, P(35, 75)}, {10, P(40, 80)}, {11, P(45, 85)}}),
                     Line(0, 40, 60, 40)};
  EXPECT_EQ(pair_F_from_f_2(straight), 'f');
  EXPECT_EQ(pair_F_from_f_2(square), 'F');
  EXPECT_EQ(pair_F_from_f_2(slant), 'f');
  // w against N: a w turns back up gently at its first bottom; a stroke
  // that never rises, or never falls again, is N.
  FETREC w = Stroke({{10, 10}, {14, 50}, {20, 90}, {30, 50}, {40, 20}, {50, 60}, {60, 90}, {70, 60}, {80, 30},
                     {90, 10}, {95, 5}, {99, 0}});
  FETREC rising = Line(10, 99, 90, 0);
  EXPECT_EQ(pair_N_from_w_2(&w), 'w');
  EXPECT_EQ(pair_N_from_w_2(&straight[0]), 'N');
  EXPECT_EQ(pair_N_from_w_2(&rising), 'N');
  // h against a: the first rise after P2 turns sharply (h) or not (a).
  FETREC sharp = Stroke({{20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {20, 99}, {22, 70}, {25, 50},
                         {40, 45}, {50, 60}, {55, 80}, {60, 99}});
  EXPECT_EQ(pair_h_from_a_5(&sharp), 'h');
  EXPECT_EQ(pair_h_from_a_5(&straight[0]), 'a');
  // k against h on the resample: a left step after the highest of
  // Q17..Q23; k against n: the first two tops 20 (kept) or 21 apart.
  std::vector<RCPOINT> down = Q24({{50, 0}, {50, 99}}), kick = down;
  kick[20].x = 45;
  EXPECT_EQ(pair_k_from_h_6(down.data(), 'h'), 'h');
  EXPECT_EQ(pair_k_from_h_6(kick.data(), 'h'), 'k');
  auto tops = [](int second) {
    std::vector<RCPOINT> q;
    for (int k = 0; k < 24; ++k) q.push_back(RCPOINT{static_cast<i16>(4 * k), 99});
    q[5].y = 30;
    q[16].y = static_cast<i16>(30 + second);
    q[18].x = static_cast<i16>(q[17].x - 5);
    return q;
  };
  EXPECT_EQ(pair_k_from_n_5(tops(20).data(), 'n'), 'n');
  EXPECT_EQ(pair_k_from_n_5(tops(21).data(), 'n'), 'k');
  // c against a: a c's bottom has no second low point (c); an a's stem
  // rises to a top well off the line between its two low points (a).
  FETREC c = Stroke({{80, 20}, {60, 8}, {40, 5}, {22, 15}, {12, 35}, {10, 55}, {15, 75}, {30, 90}, {50, 95},
                     {65, 92}, {75, 85}, {82, 78}});
  FETREC a = Stroke({{70, 30}, {50, 20}, {25, 30}, {15, 60}, {30, 85}, {55, 75}, {70, 40}, {72, 30}, {72, 55},
                     {74, 75}, {78, 90}, {85, 95}});
  EXPECT_EQ(pair_c_from_a_1(&c), 'c');
  EXPECT_EQ(pair_c_from_a_1(&a), 'a');
  // a against n: an n's stem comes back up along itself (n); an a's low
  // point with nothing crossing 10 above it stays a.
  FETREC n = Stroke({{20, 10}, {20, 40}, {20, 70}, {20, 99}, {21, 70}, {22, 40}, {35, 15}, {55, 12}, {70, 25},
                     {75, 50}, {76, 75}, {77, 99}});
  FETREC flat = Line(10, 50, 90, 50);
  EXPECT_EQ(pair_a_from_n_1(&n), 'n');
  EXPECT_EQ(pair_a_from_n_1(&flat), 'a');
  RCMODE small{}, caps{};
  caps.recogMode = 0x40;
  EXPECT_EQ(pair_u_from_n_1(&small, &flat, 'n'), 'u');  // a gives u
  EXPECT_EQ(pair_u_from_n_1(&small, &n, 'n'), 'n');
  // With capitals allowed the R test decides; a start not heading down
  // to the left of 225 degrees gives the default.
  EXPECT_EQ(pair_R_from_n_1(&n, 'x'), 'x');
  EXPECT_EQ(pair_u_from_n_1(&caps, &n, 'x'), 'x');
  // From a stem slanting down to the left: a bowl closing back on the
  // middle before the leg is an R, an arch going on down an n.
  FETREC R = Stroke({{30, 0}, {25, 30}, {20, 60}, {15, 99}, {25, 60}, {45, 20}, {70, 15}, {80, 35}, {60, 55},
                     {40, 55}, {65, 80}, {90, 99}});
  FETREC archN = With(R, {{8, P(75, 60)}, {9, P(84, 80)}, {10, P(86, 95)}, {11, P(88, 99)}});
  EXPECT_EQ(pair_R_from_n_1(&R, 'x'), 'R');
  EXPECT_EQ(pair_R_from_n_1(&archN, 'x'), 'n');
  EXPECT_EQ(pair_u_from_n_1(&caps, &R, 'u'), 'R');
  EXPECT_EQ(pair_u_from_n_1(&small, &R, 'u'), 'n');
}

TEST(SmallLetterPairTests, DegenerateStrokes) {
  FETREC dot[2] = {Dot(50, 50), Dot(50, 50)};
  FETREC edge[2] = {Dot(0, 0), Dot(255, 255)};
  const std::vector<RCPOINT> same(24, RCPOINT{50, 50});
  for (FETREC *f : {dot, edge}) {
    for (u16 v : {pair_p_from_r_1(f), pair_p_from_n_1(f), pair_c_from_r_2(f), pair_a_from_d_1(f),
                  pair_d_from_a_1(f), pair_g_from_f_1(f), pair_F_from_f_2(f), pair_h_from_k_1(f),
                  pair_N_from_w_2(f), pair_f_from_z_1(f), pair_h_from_a_5(f), pair_n_from_h_2(f),
                  pair_h_from_n_2(f), pair_m_from_n_6(f), pair_b_from_h_1(f), pair_r_from_h_1(f),
                  pair_r_from_n_1(f), pair_c_from_a_1(f), pair_a_from_n_1(f), pair_R_from_n_1(f, 'x')})
      EXPECT_NE(v, 0);
  }
  EXPECT_EQ(pair_a_from_n_1(dot), 'a');
  EXPECT_EQ(pair_R_from_n_1(dot, 'x'), 'x');
  EXPECT_EQ(pair_k_from_h_6(same.data(), 'h'), 'h');
  EXPECT_EQ(pair_k_from_n_5(same.data(), 'n'), 'n');
}

TEST_F(AlnumPassTest, MoreSmallLetterRows) {
  const u32 byDefault =
      kPairLowerLossy | kPairUpper | kPairDigitsLossy | kPairSymbolsLossy | kPairCaseLossy | kPairLatinLossy;
  const u32 lossyOn = byDefault & ~kPairLowerLossy;
  // Without the one-stroke steps that reject straight strokes and read
  // k against h first.
  const u32 rowOnly = lossyOn | kPairAlnumSteps;
  const FETREC R = Stroke({{30, 0}, {25, 30}, {20, 60}, {15, 99}, {25, 60}, {45, 20}, {70, 15}, {80, 35},
                           {60, 55}, {40, 55}, {65, 80}, {90, 99}});
  const FETREC gTail = With(Down(50, 0, 99), {{9, P(50, 99)}, {10, P(49, 95)}, {11, P(40, 90)}});
  const FETREC stemBar = Stroke({{20, 0}, {20, 10}, {20, 20}, {20, 30}, {20, 40}, {20, 50}, {20, 60}, {30, 60},
                                 {40, 60}, {50, 60}, {60, 60}, {70, 60}});
  const FETREC plainA = With(Line(20, 50, 80, 90), {{1, P(40, 70)}, {2, P(60, 70)}, {3, P(80, 50)}});
  const FETREC kLoop = Stroke({{20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {20, 100}, {50, 40}, {47, 50},
                               {44, 60}, {60, 70}, {70, 80}, {80, 90}});
  const FETREC valley = With(Down(20, 0, 50), {{5, P(30, 60)}});
  struct Row {
    const char *what;
    u32 off, mode;
    std::vector<FETREC> f;
    u16 best, attr, second;
    int gap;
    u16 want;
    int dist;
  };
  const Row rows[] = {
      {"u with A0 drawn as R, capitals allowed: R", byDefault, 0xc0, {R}, 'u', 0x01, 'a', 350, 'R', 1000},
      {"u with A0 drawn as R, small letters only: n", byDefault, 0x80, {R}, 'u', 0x01, 'a', 350, 'n', 1000},
      {"u with A0, the second 351 behind: kept", byDefault, 0xc0, {R}, 'u', 0x01, 'a', 351, 'u', 1000},
      {"f with a tail hooked left: g", byDefault, 0x80, {gTail}, 'f', 0x01, 'a', 350, 'g', 1000},
      {"f with a tail, the second 351 behind: kept", byDefault, 0x80, {gTail}, 'f', 0x01, 'a', 351, 'f', 1000},
      {"f of two strokes with A1, capitals allowed: F", byDefault, 0xc0, {stemBar, Line(0, 40, 60, 40)}, 'f', 0x02,
       'a', 399, 'F', 1000},
      {"f of two strokes with A1, small letters only: kept", byDefault, 0x80, {stemBar, Line(0, 40, 60, 40)}, 'f',
       0x02, 'a', 399, 'f', 1000},
      {"a with A4: its row off by default", byDefault, 0x80, {plainA}, 'a', 0x10, 'a', 399, 'a', 1000},
      {"a with A4 and the lossy rows on: d, 200 nearer", lossyOn, 0x80, {plainA}, 'a', 0x10, 'a', 399, 'd', 800},
      {"d with a second and A1, lossy rows on: d, 200 nearer", lossyOn, 0x80, {plainA}, 'd', 0x02, 'a', 399, 'd',
       800},
      {"d with another second: no row", lossyOn, 0x80, {plainA}, 'd', 0x02, 'b', 399, 'd', 1000},
      {"k of one stroke with A0, lossy rows on, looped: k", lossyOn, 0x80, {kLoop}, 'k', 0x01, 'a', 399, 'k', 1000},
      {"k of one stroke with A0 by default: kept", byDefault | kPairAlnumSteps, 0x80, {Down(20, 99, 0)}, 'k', 0x01, 'a', 399, 'k',
       1000},
      {"n with A5, lossy rows on, a valley: m", lossyOn, 0x80, {valley}, 'n', 0x20, 'a', 399, 'm', 1000},
      {"h with A2, lossy rows on, looped: k", lossyOn, 0x80, {kLoop}, 'h', 0x04, 'a', 399, 'k', 1000},
      {"r with A1, lossy rows on, starting at its left: r", rowOnly, 0x80, {Line(10, 0, 80, 90)}, 'r', 0x02, 'a',
       350, 'r', 1000},
      {"r with A1, lossy rows on, starting right of its left: c", rowOnly, 0x80,
       {With(Line(10, 10, 80, 90), {{0, P(14, 0)}, {2, P(10, 30)}})}, 'r', 0x02, 'a', 350, 'c', 1000},
  };
  for (const Row &r : rows) {
    SetUp();
    _uPairPassesOff = r.off;
    std::vector<FETREC> f = r.f;
    f.resize(CVT_MAX_STROKES, Dot(0, 0));
    Set(static_cast<int>(r.f.size()), r.best, r.attr, r.second);
    _unMinDist[1] = static_cast<u16>(_unMinDist[0] + r.gap);
    RCMODE m = Mode(r.mode);
    AlnumPairWiseRecognition(&m, nullptr, f.data());
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
    EXPECT_EQ(_unMinDist[0], r.dist) << r.what;
  }
}

TEST_F(AlnumPassTest, RowsThatLowerTopOneRunOnlyWithTheLossyRows) {
  // Each shape gets the verdict with the small-letter lossy rows on and
  // keeps the best code as the engine runs by default.
  const u32 byDefault =
      kPairLowerLossy | kPairUpper | kPairDigitsLossy | kPairSymbolsLossy | kPairCaseLossy | kPairLatinLossy;
  // i whose body turns left by 11 at its foot: j.
  const FETREC jBody = Stroke({{50, 20}, {50, 30}, {50, 40}, {50, 50}, {50, 60}, {50, 70}, {49, 80}, {45, 85},
                               {44, 88}, {42, 90}, {41, 92}, {38, 95}});
  // One stroke up a stem, down to its foot, then a loop out to the right
  // and back in (k), and a round o started at its top.
  const FETREC kArm = Stroke({{20, 10}, {20, 5}, {20, 50}, {20, 99}, {30, 60}, {50, 40}, {70, 50}, {40, 70},
                              {45, 80}, {60, 90}, {80, 99}, {85, 99}});
  const FETREC roundO = Stroke({{50, 0}, {30, 10}, {15, 30}, {10, 50}, {15, 70}, {30, 90}, {50, 99}, {70, 90},
                                {85, 70}, {90, 50}, {85, 30}, {60, 5}});
  FETREC q = Line(50, 50, 90, 90);
  q.pts[3] = PT8{54, 42};
  const FETREC a = Stroke({{80, 10}, {60, 0}, {30, 5}, {10, 30}, {15, 60}, {35, 75}, {60, 60}, {75, 35},
                           {80, 10}, {80, 40}, {82, 70}, {85, 90}});
  struct Row {
    const char *what;
    u32 off;  // more groups off for the row
    std::vector<FETREC> f;
    u16 best, attr, second;
    int gap;
    u16 want;
  };
  const Row rows[] = {
      {"i of two strokes, j second: j", 0, {Dot(50, 0), jBody}, 'i', 0x01, 'j', 349, 'j'},
      {"o with A0 whose third point sits by its start: q", kPairAlnumSteps, {q}, 'o', 0x01, 'a', 399, 'q'},
      {"u with A1 swept round from the right: a", 0, {a}, 'u', 0x02, 'a', 350, 'a'},
      {"h of one stroke with an arm out to the right: k", 0, {kArm}, 'h', 0, 'a', 399, 'k'},
      {"b with A0 closed at its top: o", 0, {roundO}, 'b', 0x01, 'a', 399, 'o'},
  };
  for (const Row &r : rows) {
    for (bool lossy : {true, false}) {
      SetUp();
      _uPairPassesOff = (lossy ? byDefault & ~kPairLowerLossy : byDefault) | r.off;
      std::vector<FETREC> f = r.f;
      f.resize(CVT_MAX_STROKES, Dot(0, 0));
      Set(static_cast<int>(r.f.size()), r.best, r.attr, r.second);
      _unMinDist[1] = static_cast<u16>(_unMinDist[0] + r.gap);
      RCMODE m = Mode(0x80);
      AlnumPairWiseRecognition(&m, nullptr, f.data());
      EXPECT_EQ(_ucMinModels[0], lossy ? r.want : r.best) << r.what << (lossy ? ", lossy rows on" : ", by default");
    }
  }
}

TEST_F(AlnumPassTest, UserCharacterSetLimitsTheCasePairsToU) {
  // v of one stroke drawn as a round-bottomed U: the case pair makes it
  // U, unless a user character set is given; u with v listed runs its
  // case pair either way.
  const FETREC roundU = Stroke({{10, 0}, {10, 30}, {10, 60}, {12, 80}, {20, 95}, {35, 100}, {50, 100}, {65, 95},
                                {72, 80}, {74, 60}, {74, 30}, {74, 0}});
  const u16 set[] = {'v', 'U', 'u', 'w'};
  for (bool withSet : {false, true}) {
    SetUp();
    if (withSet) {
      ASSERT_EQ(MSetUserCharSet(set, 4), 0);
    }
    FETREC f[1] = {roundU};
    Set(1, 'v', 0x01);
    RCMODE m = Mode(0xc0);
    _uPairPassesOff = kPairAlnumSteps | kPairLower;
    AlnumPairWiseRecognition(&m, nullptr, f);
    EXPECT_EQ(_ucMinModels[0], withSet ? 'v' : 'U') << withSet;
    Set(1, 'u', 0x01, 'v');
    AlnumPairWiseRecognition(&m, nullptr, f);
    EXPECT_EQ(_ucMinModels[0], 'U') << withSet;
    MFreeUserCharSet();
  }
}

// Capital tests, each with rows either side of its threshold or the
// shapes it tells apart.
FETREC DBowl(int lowY) {  // from the stem's top round to the right and back to (20, lowY)
  return Stroke({{20, 0}, {40, 0}, {60, 5}, {70, 15}, {75, lowY / 3}, {75, lowY / 2}, {70, 2 * lowY / 3}, {60, lowY - 5},
                 {50, lowY}, {40, lowY}, {30, lowY}, {20, lowY}});
}

TEST(CapitalPairTests, ThresholdTable) {
  auto bd = [](int low) {  // down to its low point at P5, then lower still
    return Stroke({{50, 0}, {50, 4}, {50, 8}, {50, 12}, {50, 16}, {50, low}, {60, low + 10}, {60, low + 20},
                   {60, low + 30}, {60, low + 40}, {60, low + 50}, {60, low + 60}});
  };
  auto pd = [](int endY) {  // down to y 90 at P5, back up to P9 at endY and on up
    return Stroke({{20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {20, 90}, {40, 88}, {50, 85}, {60, 80},
                   {70, endY}, {75, endY - 5}, {80, endY - 10}});
  };
  auto qe = [](int d1) {
    return Stroke({{50, 10}, {30, 10}, {10, 10}, {60, 10 + d1}, {40, 30}, {25, 60}, {20, 90}, {30, 85}, {40, 80},
                   {45, 78}, {50, 75}, {55, 72}});
  };
  auto vee = [](int bottom) {  // a stroke down to its bottom at P`bottom`, then up
    Pts p;
    for (int k = 0; k < 12; ++k) p.push_back({10 + 7 * k, k <= bottom ? 10 + 80 * k / bottom : 90 - 8 * (k - bottom)});
    return Stroke(p);
  };
  auto dip = [](int d) { return With(Line(10, 50, 90, 50), {{5, P(50, 50 + d)}}); };
  FETREC fStem = Stroke({{20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {20, 99}, {32, 99}, {44, 99}, {56, 99},
                         {68, 99}, {80, 99}, {92, 99}});
  FETREC fBar = Stroke({{20, 0}, {32, 0}, {44, 0}, {56, 0}, {68, 0}, {80, 0}, {80, 20}, {80, 40}, {80, 60},
                        {80, 80}, {80, 90}, {80, 99}});
  const TestRow rows[] = {
      {"D_from_P bowl down to 72", [](FETREC *f) { return pair_D_from_P_1(f); }, {Down(20, 0, 99), DBowl(72)}, 'P'},
      {"D_from_P bowl down to 73", [](FETREC *f) { return pair_D_from_P_1(f); }, {Down(20, 0, 99), DBowl(73)}, 'D'},
      {"b_from_D low point 20 below the top", [](FETREC *f) { return pair_b_from_D_1(f); }, {bd(20)}, 'D'},
      {"b_from_D 21 below", [](FETREC *f) { return pair_b_from_D_1(f); }, {bd(21)}, 'b'},
      {"p_from_D end 20 above the low point", [](FETREC *f) { return pair_p_from_D_1(f); }, {pd(70)}, 'D'},
      {"p_from_D 21 above", [](FETREC *f) { return pair_p_from_D_1(f); }, {pd(69)}, 'p'},
      {"s_from_E ending right", [](FETREC *f) { return pairU_s_from_E_1(f); }, {Line(10, 10, 90, 90)}, 'E'},
      {"s_from_E ending back left", [](FETREC *f) { return pairU_s_from_E_1(f); },
       {With(Line(10, 10, 90, 90), {{11, P(80, 95)}})}, 's'},
      {"q_from_E right point 5 below the start", [](FETREC *f) { return pairU_q_from_E_1(f); }, {qe(5)}, 'q'},
      {"q_from_E 6 below, the bottom stepping 10 right", [](FETREC *f) { return pairU_q_from_E_1(f); }, {qe(6)}, 'E'},
      {"C_from_E one turn: c", [](FETREC *f) { return pairU_C_from_E_1(f); },
       {Stroke({{80, 10}, {60, 5}, {40, 8}, {25, 20}, {15, 40}, {12, 55}, {18, 70}, {30, 85}, {45, 92}, {60, 94},
                {72, 90}, {82, 85}})},
       'c'},
      {"C_from_E an E in one stroke: its s test", [](FETREC *f) { return pairU_C_from_E_1(f); },
       {Stroke({{80, 0}, {50, 0}, {20, 0}, {20, 25}, {20, 50}, {60, 50}, {20, 52}, {20, 75}, {20, 99}, {50, 99},
                {70, 99}, {90, 99}})},
       'E'},
      {"E_from_F middle stroke down then right", [](FETREC *f) { return pair_E_from_F_1(f); },
       {Dot(0, 0), fStem, Dot(0, 0)}, 'E'},
      {"E_from_F middle stroke right then down", [](FETREC *f) { return pair_E_from_F_1(f); },
       {Dot(0, 0), fBar, Dot(0, 0)}, 'F'},
      {"A_from_H starts 7 apart", [](FETREC *f) { return pair_A_from_H_1(f); },
       {Line(10, 0, 90, 99), Line(17, 0, 10, 99)}, 'A'},
      {"A_from_H starts 8 apart, first leg ending right", [](FETREC *f) { return pair_A_from_H_1(f); },
       {Line(10, 0, 90, 99), Line(18, 0, 10, 99)}, 'H'},
      {"H_from_M bottom at P3", [](FETREC *f) { return pair_H_from_M_1(f); }, {Dot(0, 0), vee(3)}, 'H'},
      {"H_from_M bottom at P4", [](FETREC *f) { return pair_H_from_M_1(f); }, {Dot(0, 0), vee(4)}, 'M'},
      {"H_from_M bottom at P7", [](FETREC *f) { return pair_H_from_M_1(f); }, {Dot(0, 0), vee(7)}, 'M'},
      {"H_from_M bottom at P8", [](FETREC *f) { return pair_H_from_M_1(f); }, {Dot(0, 0), vee(8)}, 'H'},
      {"H_from_R second starting at 50", [](FETREC *f) { return pair_H_from_R_3(f); }, {Down(20, 0, 99), Line(20, 50, 80, 99)}, 'R'},
      {"H_from_R at 51", [](FETREC *f) { return pair_H_from_R_3(f); }, {Down(20, 0, 99), Line(20, 51, 80, 99)}, 'H'},
      {"J_from_S top 14 wide", [](FETREC *f) { return pair_J_from_S_1(f); }, {With(Down(50, 0, 99), {{2, P(64, 18)}})}, 'J'},
      {"J_from_S top 15 wide", [](FETREC *f) { return pair_J_from_S_1(f); }, {With(Down(50, 0, 99), {{2, P(65, 18)}})}, 'S'},
      {"Y_from_J leftmost to lowest heading down-right", [](FETREC *f) { return pair_Y_from_J_2(f); },
       {Line(10, 0, 60, 99), Dot(0, 0)}, 'Y'},
      {"Y_from_J straight down", [](FETREC *f) { return pair_Y_from_J_2(f); }, {Down(50, 0, 99), Dot(0, 0)}, 'J'},
      {"i_from_Y bulge 15", [](FETREC *f) { return pair_i_from_Y_2(f); }, {dip(15), Dot(0, 0)}, 'i'},
      {"i_from_Y bulge 16", [](FETREC *f) { return pair_i_from_Y_2(f); }, {dip(16), Dot(0, 0)}, 'Y'},
  };
  RunTests(rows);
  // Three strokes of an H: 1500 when only the third is curved; two of an
  // M: 1000 for a curved first stroke.
  FETREC curved = Stroke({{20, 0}, {35, 10}, {45, 20}, {50, 30}, {52, 40}, {52, 50}, {50, 60}, {45, 70}, {35, 80},
                          {25, 90}, {20, 95}, {18, 99}});
  FETREC h[3] = {Down(10, 0, 99), Down(90, 0, 99), Line(10, 50, 90, 50)};
  EXPECT_EQ(PAIR_confirm_3stk_H(h), 0);
  h[2] = curved;
  EXPECT_EQ(PAIR_confirm_3stk_H(h), 1500);
  FETREC m[2] = {curved, Down(90, 0, 99)};
  EXPECT_EQ(PAIR_confirm_2stk_M(m), 1000);
  m[0] = Down(10, 0, 99);
  EXPECT_EQ(PAIR_confirm_2stk_M(m), 0);
}

TEST(CapitalPairTests, ShapeTests) {
  // N against A: an A comes back across its bar (A); an N runs on up.
  FETREC A = Stroke({{10, 99}, {20, 66}, {30, 33}, {40, 5}, {50, 0}, {60, 30}, {70, 60}, {80, 90}, {85, 99},
                     {60, 60}, {40, 60}, {20, 60}});
  FETREC N = Stroke({{10, 99}, {10, 60}, {10, 30}, {10, 0}, {30, 30}, {50, 60}, {70, 90}, {80, 99}, {80, 70},
                     {80, 40}, {80, 10}, {80, 0}});
  EXPECT_EQ(pair_N_from_A_1(&A, 'x'), 'A');
  EXPECT_EQ(pair_N_from_A_1(&N, 'x'), 'N');
  FETREC early = Down(10, 0, 99);  // the highest of P1..P6 is P1: kept
  EXPECT_EQ(pair_N_from_A_1(&early, 'x'), 'x');
  // W against N, and U against W by the changes of vertical direction.
  FETREC W = Stroke({{0, 0}, {10, 50}, {20, 99}, {30, 50}, {40, 10}, {50, 50}, {60, 99}, {70, 50}, {80, 0},
                     {85, 0}, {90, 0}, {95, 0}});
  FETREC N2 = Stroke({{10, 99}, {10, 50}, {10, 0}, {30, 40}, {50, 80}, {70, 99}, {75, 50}, {80, 0}, {80, 0},
                      {80, 0}, {80, 0}, {80, 0}});
  EXPECT_EQ(pair_W_from_N_1(&W), 'W');
  EXPECT_EQ(pair_W_from_N_1(&N2), 'N');
  EXPECT_EQ(pair_U_from_W_1(&W), 'W');
  EXPECT_EQ(pair_U_from_W_1(&N2), 'U');
  // a against G: a G's bar heads right at its end (G); an a's stem down.
  FETREC G = Stroke({{80, 15}, {60, 5}, {35, 5}, {15, 25}, {10, 50}, {20, 80}, {45, 95}, {70, 90}, {80, 70},
                     {55, 55}, {70, 55}, {85, 55}});
  FETREC a = Stroke({{70, 30}, {50, 20}, {25, 30}, {15, 60}, {30, 85}, {55, 75}, {70, 40}, {72, 30}, {72, 55},
                     {74, 75}, {78, 90}, {85, 95}});
  EXPECT_EQ(pair_a_from_G_1(&G), 'G');
  EXPECT_EQ(pair_a_from_G_1(&a), 'a');
  // A D's straight stem at the top of its bowl; an O has none; a side
  // other than 0 or 1 answers 0.
  FETREC D = Stroke({{20, 99}, {20, 66}, {20, 33}, {20, 0}, {50, 0}, {75, 15}, {85, 50}, {75, 85}, {50, 99},
                     {30, 99}, {20, 99}, {15, 99}});
  FETREC O = Stroke({{50, 0}, {25, 8}, {8, 30}, {5, 55}, {15, 80}, {40, 97}, {65, 95}, {85, 75}, {92, 50},
                     {85, 20}, {65, 3}, {50, 0}});
  EXPECT_EQ(confirm_circle_D(&D, 0), 1);
  EXPECT_EQ(confirm_circle_D(&O, 0), 0);
  EXPECT_EQ(confirm_circle_D(&O, 1), 0);
  EXPECT_EQ(confirm_circle_D(&D, 2), 0);
  // I against Z: an S-like bend either way (I); a straight stroke (Z).
  FETREC bend = Stroke({{50, 0}, {40, 10}, {30, 20}, {30, 30}, {40, 40}, {50, 50}, {60, 60}, {70, 70}, {70, 80},
                        {60, 90}, {50, 99}, {50, 99}});
  FETREC I = Down(50, 0, 99);
  EXPECT_EQ(pair_Z_from_I_1(&bend), 'I');
  EXPECT_EQ(pair_Z_from_I_1(&I), 'Z');
  // T against J: a stem hooked left at its foot is a J, on one stroke or
  // as the second of two.
  FETREC J = Stroke({{60, 0}, {60, 10}, {60, 20}, {60, 30}, {60, 40}, {60, 50}, {60, 60}, {60, 70}, {58, 85},
                     {50, 95}, {35, 99}, {25, 90}});
  FETREC t2[2] = {Line(0, 0, 99, 0), I}, j2[2] = {Line(0, 0, 99, 0), J};
  EXPECT_EQ(pair_T_from_J_1(&I), 'T');
  EXPECT_EQ(pair_T_from_J_1(&J), 'J');
  EXPECT_EQ(pair_T_from_J_2(t2), 'T');
  EXPECT_EQ(pair_T_from_J_2(j2), 'J');
  // B against R: an end curling back to the stem (B); a leg (R).
  FETREC Bend = With(Line(20, 0, 80, 80), {{8, P(70, 70)}, {9, P(80, 85)}, {10, P(60, 95)}, {11, P(20, 99)}});
  FETREC leg = Line(40, 50, 90, 99);
  EXPECT_EQ(pair_B_from_R_2(&Bend), 'B');
  EXPECT_EQ(pair_B_from_R_2(&leg), 'R');
  // B against D in two strokes: a second stroke with two bumps (B), with
  // one (D), and one ending at or above the stem's P6 (the small p).
  FETREC B2[2] = {Down(20, 0, 99), Stroke({{20, 0}, {50, 0}, {70, 10}, {70, 30}, {50, 45}, {25, 50}, {60, 55},
                                           {80, 70}, {80, 85}, {60, 99}, {30, 99}, {20, 99}})};
  FETREC D2[2] = {Down(20, 0, 99), Stroke({{20, 0}, {45, 0}, {65, 8}, {78, 22}, {85, 40}, {86, 55}, {82, 70},
                                           {72, 85}, {55, 95}, {40, 99}, {30, 99}, {20, 99}})};
  FETREC p2[2] = {Down(20, 0, 99), DBowl(54)};
  EXPECT_EQ(pair_B_from_D_1(nullptr, nullptr, B2, 2), 'B');
  EXPECT_EQ(pair_B_from_D_1(nullptr, nullptr, D2, 2), 'D');
  EXPECT_EQ(pair_B_from_D_1(nullptr, nullptr, p2, 2), 'p');
  // One stroke without ink to resample: D, or the b test with small
  // letters allowed.
  RCMODE small{};
  small.recogMode = 0x80;
  FETREC b1 = Stroke({{50, 0}, {50, 20}, {50, 40}, {50, 60}, {50, 80}, {50, 99}, {60, 80}, {70, 70}, {80, 80},
                      {75, 95}, {60, 99}, {50, 99}});
  EXPECT_EQ(pair_B_from_D_1(nullptr, nullptr, &b1, 1), 'D');
  EXPECT_EQ(pair_B_from_D_1(&small, nullptr, &b1, 1), 'b');
}

TEST(CapitalPairTests, DegenerateStrokes) {
  for (FETREC dot : {Dot(50, 50), Dot(0, 0), Dot(255, 255)}) {
    FETREC f[3] = {dot, dot, dot};
    for (u16 v : {pair_D_from_P_1(f), pair_b_from_D_1(f), pair_p_from_D_1(f), pairU_s_from_E_1(f),
                  pairU_q_from_E_1(f), pairU_C_from_E_1(f), pair_E_from_F_1(f), pair_A_from_H_1(f),
                  pair_H_from_M_1(f), pair_H_from_R_3(f), pair_J_from_S_1(f), pair_N_from_A_1(f, 'x'),
                  pair_W_from_N_1(f), pair_U_from_W_1(f), pair_T_from_J_1(f), pair_T_from_J_2(f),
                  pair_Y_from_J_2(f), pair_i_from_Y_2(f), pair_Z_from_I_1(f), pair_B_from_R_2(f),
                  pair_a_from_G_1(f), pair_B_from_D_1(nullptr, nullptr, f, 2), pair_B_from_D_1(nullptr, nullptr, f, 1)})
      EXPECT_NE(v, 0);
    EXPECT_EQ(confirm_circle_D(f, 0), 0);
    EXPECT_EQ(confirm_circle_D(f, 1), 0);
  }
}

TEST_F(AlnumPassTest, CapitalRows) {
  const u32 byDefault =
      kPairLowerLossy | kPairUpper | kPairDigitsLossy | kPairSymbolsLossy | kPairCaseLossy | kPairLatinLossy;
  const u32 allRows = byDefault & ~kPairUpper;
  const FETREC b1 = Stroke({{50, 0}, {50, 20}, {50, 40}, {50, 60}, {50, 80}, {50, 99}, {60, 80}, {70, 70},
                            {80, 80}, {75, 95}, {60, 99}, {50, 99}});
  const FETREC fStem = Stroke({{20, 0}, {20, 20}, {20, 40}, {20, 60}, {20, 80}, {20, 99}, {32, 99}, {44, 99},
                               {56, 99}, {68, 99}, {80, 99}, {92, 99}});
  const PassRow rows[] = {
      {"D with A0, small letters allowed, drawn b: b", byDefault, {b1}, 'D', 0x01, 'a', 'b', 0xc0},
      {"D with A0, capitals only: D", byDefault, {b1}, 'D', 0x01, 'a', 'D', 0x40},
      {"D without A0: kept", byDefault, {b1}, 'D', 0x02, 'a', 'D', 0xc0},
      {"P of two strokes, a bowl down to 73: D", byDefault, {Down(20, 0, 99), DBowl(73)}, 'P', 0x01, 'a', 'D', 0x40},
      {"P of two strokes, a bowl down to 72: P", byDefault, {Down(20, 0, 99), DBowl(72)}, 'P', 0x01, 'a', 'P', 0x40},
      {"P without attribute bits: kept", byDefault, {Down(20, 0, 99), DBowl(73)}, 'P', 0x80, 'a', 'P', 0x40},
      {"F of three strokes: its row off by default", byDefault, {Dot(0, 0), fStem, Dot(0, 0)}, 'F', 0x01, 'a', 'F', 0x40},
      {"F of three strokes with all rows on: E", allRows, {Dot(0, 0), fStem, Dot(0, 0)}, 'F', 0x01, 'a', 'E', 0x40},
      {"P with the capital rows off: kept", byDefault | kPairUpperRows, {Down(20, 0, 99), DBowl(73)}, 'P', 0x01, 'a',
       'P', 0x40},
  };
  RunRows(rows);
  // D with a round bowl: an exchange with the second code Q when its top
  // is no straight stem, only while an O is listed.
  const FETREC O = Stroke({{50, 0}, {25, 8}, {8, 30}, {5, 55}, {15, 80}, {40, 97}, {65, 95}, {85, 75}, {92, 50},
                           {85, 20}, {65, 3}, {50, 0}});
  for (u16 listed : {'O', 'a'}) {
    SetUp();
    _uPairPassesOff = byDefault;
    FETREC f[1] = {O};
    Set(1, 'D', 0x02, 'Q');
    _ucMinModels[3] = listed;
    RCMODE m = Mode(0x40);
    AlnumPairWiseRecognition(&m, nullptr, f);
    EXPECT_EQ(_ucMinModels[0], listed == 'O' ? 'Q' : 'D') << static_cast<char>(listed);
    EXPECT_EQ(_ucMinModels[1], listed == 'O' ? 'D' : 'Q') << static_cast<char>(listed);
  }
}

TEST(SmallLetterPairTests, ZAndTwoStrokeYTests) {
  // a against z: a z runs straight down its diagonal; an a's stroke dips
  // to a low point right of its upper right before the far lower left.
  FETREC z = Stroke({{10, 10}, {40, 10}, {70, 10}, {90, 10}, {70, 30}, {50, 50}, {30, 70}, {10, 90}, {40, 90},
                     {60, 90}, {80, 90}, {95, 90}});
  FETREC a = Stroke({{20, 20}, {50, 10}, {70, 15}, {70, 40}, {70, 60}, {60, 45}, {40, 50}, {20, 80}, {30, 95},
                     {50, 99}, {70, 95}, {80, 90}});
  EXPECT_EQ(pair_a_from_z_1(&z), 'z');
  EXPECT_EQ(pair_a_from_z_1(&a), 'a');
  FETREC dot = Dot(50, 50);
  EXPECT_NE(pair_a_from_z_1(&dot), 0);
  // x against y: strokes crossing in their middles (x), a short arm
  // meeting the long one at its top (y).
  FETREC x[2] = {Line(10, 10, 90, 90), Line(90, 10, 10, 90)};
  FETREC y[2] = {Line(10, 10, 50, 50), Line(90, 10, 20, 99)};
  FETREC dots[2] = {dot, dot};
  EXPECT_EQ(pair_x_from_y_2(x), 'x');
  EXPECT_EQ(pair_x_from_y_2(y), 'y');
  EXPECT_EQ(pair_x_from_y_2(dots), 'y');
}

TEST_F(AlnumPassTest, ZAndTwoStrokeYRows) {
  const u32 byDefault =
      kPairLowerLossy | kPairUpper | kPairDigitsLossy | kPairSymbolsLossy | kPairCaseLossy | kPairLatinLossy;
  const u32 lossyOn = (byDefault & ~kPairLowerLossy) | kPairAlnumSteps;
  const FETREC a = Stroke({{20, 20}, {50, 10}, {70, 15}, {70, 40}, {70, 60}, {60, 45}, {40, 50}, {20, 80},
                           {30, 95}, {50, 99}, {70, 95}, {80, 90}});
  const PassRow rows[] = {
      {"z with A0 drawn a: its row off by default", byDefault, {a}, 'z', 0x01, 'a', 'z', 0x80},
      {"z with A0 drawn a, lossy rows on: a", lossyOn, {a}, 'z', 0x01, 'a', 'a', 0x80},
      {"y of two crossing strokes: its row off by default", byDefault, {Line(10, 10, 90, 90), Line(90, 10, 10, 90)},
       'y', 0x01, 'a', 'y', 0x80},
      {"y of two crossing strokes, lossy rows on: x", lossyOn, {Line(10, 10, 90, 90), Line(90, 10, 10, 90)}, 'y',
       0x01, 'a', 'x', 0x80},
  };
  RunRows(rows);
}

namespace {

// A stroke running down the pad (y = 9k) through the given x values.
FETREC Down(std::initializer_list<int> xs) {
  Pts p;
  int k = 0;
  for (int x : xs) p.push_back({x, 9 * k++});
  return Stroke(p);
}

// A one-stroke b: from the top down the stem to its foot at P6, up to the
// bowl's top (at y = top, P9) and round to the foot again; start hooked
// over P1 to P2 when hook.
FETREC SmallB(int top, int end = 95, bool hook = false) {
  FETREC f = Stroke({{10, 0}, {10, 17}, {10, 34}, {10, 50}, {10, 67}, {10, 84}, {10, 100}, {30, 80}, {40, 60},
                     {30, top}, {20, 70}, {10, end}});
  if (hook) f = With(f, {{0, P(20, 10)}, {1, P(15, 10)}, {2, P(10, 0)}});
  return f;
}

TEST(SmallLetterPairTests, BAgainstPAndVAgainstU) {
  // A one-stroke p: down the stem, back up it, the bowl closing at y 50.
  const FETREC p = Stroke({{10, 0}, {10, 20}, {10, 40}, {10, 60}, {10, 80}, {10, 100}, {10, 100}, {10, 50}, {10, 5},
                           {40, 10}, {40, 40}, {10, 50}});
  const TestRow rows[] = {
      {"b/p: the bowl's top 21 below the start", [](FETREC *f) { return confirmBbDp(f, 'x'); }, {SmallB(21)}, 'b'},
      {"b/p: 20 below decides nothing", [](FETREC *f) { return confirmBbDp(f, 'x'); }, {SmallB(20)}, 'x'},
      {"b/p: ends 40 above the foot, bowl 30 below the start", [](FETREC *f) { return confirmBbDp(f, 'x'); },
       {With(SmallB(30), {{10, P(20, 50)}, {11, P(10, 60)}})}, 'p'},
      {"b/p: a p's bowl closing at the top", [](FETREC *f) { return confirmBbDp(f, 'x'); }, {p}, 'p'},
      {"b/p: a hooked start measures from P2", [](FETREC *f) { return confirmBbDp(f, 'x'); }, {SmallB(21, 95, true)}, 'b'},
      {"b/p: starting 11 down", [](FETREC *f) { return confirmBbDp(f, 'x'); }, {Line(10, 11, 10, 100)}, 'x'},
      {"b/p: starting upward", [](FETREC *f) { return confirmBbDp(f, 'x'); }, {With(SmallB(50), {{0, P(10, 5)}, {1, P(10, 0)}})}, 'x'},
      // u and v both 30: the tie is a b.
      {"b/p: bowl 30 below the start, ending 30 above the foot", [](FETREC *f) { return confirmBbDp(f, 'x'); },
       {With(SmallB(30), {{11, P(10, 70)}})}, 'b'},
      {"b/p: bowl 30 below the start, ending 31 above the foot", [](FETREC *f) { return confirmBbDp(f, 'x'); },
       {With(SmallB(30), {{10, P(20, 60)}, {11, P(10, 69)}})}, 'p'},
      // The end is the lowest of P9..P11 that lies below those after it:
      // P10 at 70 (v 30) before a last point up at 40 (v 60 from P11).
      {"b/p: the end at P10", [](FETREC *f) { return confirmBbDp(f, 'x'); }, {With(SmallB(40), {{11, P(10, 40)}})}, 'b'},
      // P9 at 70 below P10 and P11, the bowl's top at P8 (40).
      {"b/p: the end at P9", [](FETREC *f) { return confirmBbDp(f, 'x'); },
       {With(SmallB(40), {{8, P(40, 40)}, {9, P(30, 70)}, {10, P(20, 60)}, {11, P(10, 50)}})}, 'b'},
      // B against p: the last x turn to the right of P6..P9.
      {"B/p: the waist at P7", [](FETREC *f) { return pair_p_from_B_1(f); }, {Down({10, 40, 50, 40, 30, 40, 40, 20, 50, 60, 40, 10})}, 'B'},
      {"B/p: the waist at P9", [](FETREC *f) { return pair_p_from_B_1(f); }, {Down({10, 40, 50, 40, 30, 40, 50, 60, 40, 20, 30, 10})}, 'B'},
      {"B/p: turns at P6 and P8, the last counts", [](FETREC *f) { return pair_p_from_B_1(f); }, {Down({10, 40, 50, 40, 30, 40, 20, 40, 30, 50, 40, 10})}, 'B'},
      {"B/p: the only turn at P6", [](FETREC *f) { return pair_p_from_B_1(f); }, {Down({10, 40, 50, 40, 30, 40, 20, 40, 50, 60, 70, 80})}, 'p'},
      {"B/p: a bowl closing without a turn", [](FETREC *f) { return pair_p_from_B_1(f); }, {Down({10, 40, 50, 60, 70, 60, 50, 40, 30, 20, 15, 10})}, 'p'},
      // v against u on the measures of U against v: g, w1 (w2 is 10).
      {"v/u: wide, g 3 keeps", [](FETREC *f) { return pair_v_from_u(f, 'x'); }, {Vee(30, 12)}, 'x'},
      {"v/u: wide, g 2", [](FETREC *f) { return pair_v_from_u(f, 'x'); }, {Vee(30, 11)}, 'u'},
      {"v/u: wide, g 2, w1 31", [](FETREC *f) { return pair_v_from_u(f, 'x'); }, {Vee(41, 11)}, 'v'},
      {"v/u: narrow, g 7", [](FETREC *f) { return pair_v_from_u(f, 'x'); }, {Vee(29, 16)}, 'u'},
      {"v/u: narrow, g 8", [](FETREC *f) { return pair_v_from_u(f, 'x'); }, {Vee(29, 17)}, 'v'},
  };
  RunTests(rows);
  FETREC dots[1] = {Dot(5, 5)};
  EXPECT_EQ(confirmBbDp(dots, 'x'), 'x');
  EXPECT_EQ(pair_p_from_B_1(dots), 'p');
  EXPECT_EQ(pair_v_from_u(dots, 'x'), 'u');
}

TEST(DigitPairTests, OneThatTurnsBack) {
  const u16 second = _ucMinModels[1];
  _ucMinModels[1] = 0x0137;  // a code beyond a byte: its low byte, '7'
  const TestRow rows[] = {
      {"a bar", [](FETREC *f) { return pair__from_1_1(f); }, {Line(50, 0, 50, 99)}, '1'},
      {"leftward, then 6 right", [](FETREC *f) { return pair__from_1_1(f); }, {Down({50, 50, 50, 48, 48, 48, 54, 54, 54, 54, 54, 54})}, '7'},
      {"leftward, then 5 right", [](FETREC *f) { return pair__from_1_1(f); }, {Down({50, 50, 50, 48, 48, 48, 53, 53, 53, 53, 53, 53})}, '1'},
      {"level, then 6 left", [](FETREC *f) { return pair__from_1_1(f); }, {Down({50, 50, 50, 50, 50, 50, 50, 44, 44, 44, 44, 44})}, '7'},
      {"rightward, then 5 left", [](FETREC *f) { return pair__from_1_1(f); }, {Down({50, 50, 50, 52, 52, 52, 52, 47, 47, 47, 47, 47})}, '1'},
      {"the turn after P8", [](FETREC *f) { return pair__from_1_1(f); }, {Down({50, 50, 50, 48, 48, 48, 48, 48, 48, 60, 60, 60})}, '1'},
  };
  RunTests(rows);
  _ucMinModels[1] = second;
}

TEST(SymbolPairTests, StarAndExclamationMark) {
  // Two slanted strokes crossing over a bar, their starts s apart and
  // their ends e apart.
  auto star = [](int s, int e) {
    return std::vector<FETREC>{Line(30, 10, 30 + e, 90), Line(30 + s, 10, 30, 90), Line(10, 50, 90, 50)};
  };
  // An exclamation mark's bar (y 0..55) through the given x values over a
  // dot from (50, dotTop) of the given side.
  auto emark = [](std::initializer_list<int> xs, int dotTop, int side) {
    Pts p;
    int k = 0;
    for (int x : xs) p.push_back({x, 5 * k++});
    return std::vector<FETREC>{Stroke(p), Line(50, dotTop, 50 + side, dotTop + side)};
  };
  const std::initializer_list<int> bar = {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
  const std::initializer_list<int> once = {50, 50, 56, 56, 56, 56, 56, 56, 53, 53, 53, 53};
  const std::initializer_list<int> twice = {50, 50, 56, 56, 56, 56, 56, 56, 53, 53, 53, 56};
  const std::initializer_list<int> short2 = {50, 50, 56, 56, 56, 56, 56, 56, 54, 54, 54, 56};
  const TestRow rows[] = {
      {"*: crossing 25 apart", [](FETREC *f) { return confirm_symbol_star(f); }, star(25, 25), '*'},
      {"*: starts 24 apart", [](FETREC *f) { return confirm_symbol_star(f); }, star(24, 25), RC_EMPTY_CODE},
      {"*: ends 24 apart", [](FETREC *f) { return confirm_symbol_star(f); }, star(25, 24), RC_EMPTY_CODE},
      {"*: slants side by side", [](FETREC *f) { return confirm_symbol_star(f); },
       {Line(20, 10, 40, 90), Line(60, 10, 80, 90), Line(10, 50, 90, 50)}, RC_EMPTY_CODE},
      {"*: a slant 0.6 as high as wide", [](FETREC *f) { return confirm_symbol_star(f); },
       {Line(20, 30, 70, 60), Line(70, 30, 20, 60), Line(10, 45, 90, 45)}, '*'},
      {"*: one slant left below 0.6", [](FETREC *f) { return confirm_symbol_star(f); },
       {Line(20, 31, 70, 60), Line(70, 30, 20, 60), Line(10, 45, 90, 45)}, RC_EMPTY_CODE},
      {"!: a bar over a small dot", [](FETREC *f) { return confirm_symbol_emark(f, '!'); }, emark(bar, 80, 1), '!'},
      {"!: the dot reaching above the bar's bottom", [](FETREC *f) { return confirm_symbol_emark(f, '!'); }, emark(bar, 54, 1), RC_EMPTY_CODE},
      {"!: the dot's top level with the bar's bottom", [](FETREC *f) { return confirm_symbol_emark(f, '!'); }, emark(bar, 55, 1), '!'},
      {"!: a dot of 27 under a bar of 55", [](FETREC *f) { return confirm_symbol_emark(f, '!'); }, emark(bar, 60, 27), '!'},
      {"!: a dot of 28 under a bar of 55", [](FETREC *f) { return confirm_symbol_emark(f, '!'); }, emark(bar, 60, 28), RC_EMPTY_CODE},
      {"!: a bar turning once", [](FETREC *f) { return confirm_symbol_emark(f, '!'); }, emark(once, 80, 1), '!'},
      {"!: a bar turning twice", [](FETREC *f) { return confirm_symbol_emark(f, '!'); }, emark(twice, 80, 1), RC_EMPTY_CODE},
      {"!: turns of 2 do not count", [](FETREC *f) { return confirm_symbol_emark(f, '!'); }, emark(short2, 80, 1), '!'},
  };
  RunTests(rows);
  FETREC dots[3] = {Dot(30, 30), Dot(30, 30), Dot(30, 30)};
  EXPECT_EQ(confirm_symbol_star(dots), RC_EMPTY_CODE);  // three points: all slanted, none apart
  EXPECT_EQ(confirm_symbol_emark(dots, '!'), RC_EMPTY_CODE);  // a dot as large as its bar
}

// A one-stroke left bracket from (x0, 20) whose P1 lies dy below P0 and
// whose leftmost point of P4..P7 (P5) lies at x = xl.
FETREC LeftBracket(int x0, int dy, int xl) {
  return Stroke({{x0, 20}, {x0 - 10, 20 + dy}, {x0 - 15, 40}, {x0 - 20, 50}, {xl + 5, 55}, {xl, 60}, {xl + 5, 65},
                 {xl + 10, 70}, {x0 - 20, 80}, {x0 - 15, 90}, {x0 - 10, 95}, {x0, 100}});
}

// A < or ( from (60, 0) to its point (20, 50) at P5 and on to (60, 100),
// P2 moved out (left) by out1 and P8 by out2; twice the triangle areas
// come to 50 for each unit.
FETREC Angle(int out1, int out2) {
  return Stroke({{60, 0}, {52, 10}, {44 - out1, 20}, {36, 30}, {28, 40}, {20, 50}, {26, 58}, {33, 66}, {40 - out2, 75},
                 {46, 83}, {53, 91}, {60, 100}});
}

TEST(SymbolPairTests, LeftBracketShapes) {
  // A wide < (a turn of 100 at its point) with both arms bowed by 300.
  const FETREC wide = Stroke({{80, 0}, {68, 10}, {50, 20}, {44, 30}, {32, 40}, {20, 50}, {30, 58}, {40, 66}, {44, 75},
                              {60, 83}, {70, 91}, {80, 100}});
  // A square bracket drawn from its right top, its vertical on the right.
  const FETREC right = Stroke({{20, 0}, {40, 0}, {60, 0}, {60, 20}, {60, 40}, {60, 60}, {60, 80}, {60, 100}, {70, 100},
                               {75, 100}, {78, 100}, {80, 100}});
  const TestRow rows[] = {
      {"( / c: 39 across, P1 lower", [](FETREC *f) { return pair_c_C_LoundLB(f, 'x'); }, {LeftBracket(60, 10, 21)}, '('},
      {"( / c: 40 across keeps", [](FETREC *f) { return pair_c_C_LoundLB(f, 'x'); }, {LeftBracket(60, 10, 20)}, 'x'},
      {"( / c: 39 across, P1 higher keeps", [](FETREC *f) { return pair_c_C_LoundLB(f, 'x'); }, {LeftBracket(60, -10, 21)}, 'x'},
      {"( / c: 61 across, P1 higher", [](FETREC *f) { return pair_c_C_LoundLB(f, 'x'); }, {LeftBracket(90, -10, 29)}, 'c'},
      {"( / c: 60 across keeps", [](FETREC *f) { return pair_c_C_LoundLB(f, 'x'); }, {LeftBracket(90, -10, 30)}, 'x'},
      {"< / (: straight arms", [](FETREC *f) { return pair_smallB_from_LoundLB(f); }, {Angle(0, 0)}, '<'},
      {"< / (: both arms bowed out by 150", [](FETREC *f) { return pair_smallB_from_LoundLB(f); }, {Angle(3, 3)}, '('},
      {"< / (: bowed by 150 and 100", [](FETREC *f) { return pair_smallB_from_LoundLB(f); }, {Angle(3, 2)}, '<'},
      {"< / (: one arm bowed by 250", [](FETREC *f) { return pair_smallB_from_LoundLB(f); }, {Angle(5, 0)}, '('},
      {"< / (: one arm bowed by 200", [](FETREC *f) { return pair_smallB_from_LoundLB(f); }, {Angle(4, 0)}, '<'},
      {"< / (: arms bowed in", [](FETREC *f) { return pair_smallB_from_LoundLB(f); }, {Angle(-5, -5)}, '<'},
      {"< / (: a wide point whatever its arms", [](FETREC *f) { return pair_smallB_from_LoundLB(f); }, {wide}, '<'},
      // Turns come in steps of 5: 95 at the point is the widest a ( may
      // have, 100 (the wide <) the narrowest a < must.
      {"< / (: a point turning by 95, both arms bowed out by 200", [](FETREC *f) { return pair_smallB_from_LoundLB(f); },
       {Stroke({{60, 0}, {50, 10}, {36, 20}, {30, 30}, {20, 40}, {10, 50}, {20, 58}, {30, 66}, {36, 75}, {50, 83},
                {60, 91}, {70, 100}})},
       '('},
      {"< / (: the second arm bowed by 250, the first by 100", [](FETREC *f) { return pair_smallB_from_LoundLB(f); }, {Angle(2, 5)}, '('},
      {"< / (: the second arm bowed by 200, the first by 100", [](FETREC *f) { return pair_smallB_from_LoundLB(f); }, {Angle(2, 4)}, '<'},
      {"< / (: the first arm bowed out by 250, the second in", [](FETREC *f) { return pair_smallB_from_LoundLB(f); }, {Angle(5, -5)}, '<'},
      {"[ / (: square", [](FETREC *f) { return pair_SquareLB_from_LoundLB(f); }, {Square()}, '['},
      {"[ / (: round", [](FETREC *f) { return pair_SquareLB_from_LoundLB(f); }, {Round()}, '('},
      {"[ / (: the vertical in the right half", [](FETREC *f) { return pair_SquareLB_from_LoundLB(f); }, {right}, '('},
  };
  RunTests(rows);
  FETREC dots[1] = {Dot(30, 30)};
  EXPECT_EQ(pair_c_C_LoundLB(dots, 'x'), 'x');
  EXPECT_EQ(pair_smallB_from_LoundLB(dots), '<');
  EXPECT_EQ(pair_SquareLB_from_LoundLB(dots), '(');
}

TEST(SymbolPairTests, CurlyBracketsByTheirXTurns) {
  // A } down the pad: the upper waist at P3, the middle point at P4, the
  // lower waist at P5; a ) bowing once; a } whose x never turns back
  // after its middle; one whose first waist comes at P6.
  const std::vector<int> brace = {10, 30, 32, 25, 45, 25, 30, 32, 10, 8, 6, 5};
  const std::vector<int> paren = {10, 30, 40, 45, 48, 50, 50, 48, 45, 40, 30, 10};
  const std::vector<int> open = {10, 30, 32, 25, 28, 30, 35, 40, 45, 50, 55, 60};
  const std::vector<int> late = {10, 20, 30, 35, 40, 45, 30, 50, 30, 40, 20, 10};
  const std::vector<int> twoTurns = {10, 30, 32, 25, 45, 40, 38, 36, 34, 32, 30, 28};
  auto down = [](const std::vector<int> &xs, bool mirror) {
    Pts p;
    for (int k = 0; k < 12; ++k) p.push_back({mirror ? 100 - xs[k] : xs[k], 9 * k});
    return Stroke(p);
  };
  const struct {
    const char *what;
    const std::vector<int> &xs;
    u16 right, left;
  } rows[] = {
      {"a curly bracket", brace, '}', '{'},
      {"a parenthesis", paren, ')', '('},
      {"no turn after the middle", open, ')', '('},
      {"the first waist after P5", late, ')', '('},
      {"a waist and a middle point, no turn back", twoTurns, ')', '('},
  };
  const u16 best = _ucMinModels[0];
  for (const auto &r : rows) {
    const FETREC rb = down(r.xs, false), lb = down(r.xs, true);
    _ucMinModels[0] = 'x';
    LoundRB_from_CenterRB(&rb);
    EXPECT_EQ(_ucMinModels[0], r.right) << r.what;
    _ucMinModels[0] = 'x';
    LoundLB_from_CenterLB(&lb);
    EXPECT_EQ(_ucMinModels[0], r.left) << r.what;
  }
  const FETREC dot = Dot(30, 30);
  LoundRB_from_CenterRB(&dot);
  EXPECT_EQ(_ucMinModels[0], ')');
  _ucMinModels[0] = best;
}

}  // namespace
