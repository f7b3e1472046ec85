#include "classifier/pairwise_cyrillic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "classifier/testing/feature_fixture.h"
#include "classifier/geometry.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"

namespace {

using plxa_test::Line;
using plxa_test::Pts;
using plxa_test::Stroke;
using plxa_test::With;


// The peak of an м or я: the top at P3 (or P0), its neighbours' x given.
FETREC Peak(int x2, int x4) {
  return Stroke({{10, 80}, {15, 60}, {x2, 40}, {30, 10}, {x4, 40}, {40, 60}, {45, 80}, {50, 90}, {55, 92},
                 {60, 94}, {65, 96}, {70, 98}});
}
FETREC PeakAtStart(int x1) {
  return Stroke({{50, 5}, {x1, 20}, {45, 40}, {40, 60}, {45, 80}, {50, 90}, {55, 92}, {60, 94}, {62, 95},
                 {64, 96}, {66, 97}, {70, 98}});
}
// An л: up from the bottom left to the top at P4 and down to the right.
FETREC El(int y0 = 90, int y1 = 70, int x5 = 35, int x6 = 40, int x11 = 65) {
  return Stroke({{10, y0}, {15, y1}, {20, 50}, {25, 30}, {30, 10}, {x5, 30}, {x6, 50}, {45, 70}, {50, 90},
                 {55, 95}, {60, 98}, {x11, 99}});
}
// A cursive и or ч: a first bottom at P3 of height y3, the top at P6,
// the last bottom at P10.
FETREC Che(int y3) {
  return Stroke({{10, 10}, {12, 40}, {14, 60}, {16, y3}, {20, 50}, {25, 30}, {30, 20}, {35, 40}, {40, 60},
                 {45, 80}, {50, 100}, {50, 90}});
}
// A stem down x = 50 whose end turns left: the first leftward step
// after P(i), to x(P(i+1)) = 49, the end at x11.
FETREC Hook(int i, int rest, int x11) {
  Pts p;
  for (int k = 0; k < 12; ++k) p.push_back({k <= i ? 50 : k == i + 1 ? 49 : k == 11 ? x11 : rest, 8 * k});
  return Stroke(p);
}

// The curve of an Є: straight down to P(3 + extra), then bending left.
FETREC Curve(int extra) {
  Pts p;
  for (int k = 0; k <= 3 + extra; ++k) p.push_back({50, 10 + 10 * k});
  const int y = p.back().second;
  const Pts arc = {{45, 9}, {36, 16}, {26, 20}, {16, 20}, {8, 16}, {3, 9}, {1, 2}, {0, 0}};
  for (size_t k = 0; p.size() < 12; ++k) p.push_back({arc[k].first, y + arc[k].second});
  return Stroke(p);
}

// The body of a handwritten Ћ or Ђ: down the stem to P4, back up, the
// arch out to P9 and the leg down, its foot at x11.
FETREC ArchLeg(int x11) {
  return Stroke({{20, 10}, {20, 30}, {20, 50}, {20, 70}, {20, 90}, {20, 70}, {20, 50}, {45, 45}, {60, 55},
                 {62, 75}, {60, 88}, {x11, 92}});
}
// The leg reaching a bottom at P10 and leaving it at (x11, 88).
FETREC ArchFoot(int x11) {
  return Stroke({{20, 10}, {20, 30}, {20, 50}, {20, 70}, {20, 90}, {20, 70}, {20, 50}, {45, 45}, {65, 60},
                 {45, 80}, {45, 92}, {x11, 88}});
}
// A Б of one stroke on a short stem (its bottom at P3, y 40), the bowl
// coming back to x 30 at height y9.
FETREC BeBowl(int y9) {
  return Stroke({{20, 10}, {20, 20}, {20, 30}, {20, 40}, {20, 30}, {35, 30}, {50, 45}, {55, 55}, {45, 60},
                 {30, y9}, {22, 60}, {20, 62}});
}
const FETREC kBar = Line(10, 5, 40, 5);
// ArchLeg(50) with its stem leaning right by lean over its 80 down.
FETREC LeaningArch(int lean) {
  FETREC f = ArchLeg(50);
  for (int k = 0; k < 12; ++k) f.pts[k].x = static_cast<unsigned char>(f.pts[k].x + lean * (k < 4 ? k : 4) / 4 - 10);
  return f;
}
// A short stroke down x = 45 to its bottom at P10, leaving it at (x11, 90).
FETREC Foot(int x11) { return With(With(Line(45, 60, 45, 95), 10, 45, 95), 11, x11, 90); }

// The body of a cursive Ё: two arcs bowed left, the joint at P5 reaching
// x m; its dots beside it.
FETREC YoBody(int m) {
  Pts p;
  const int x[12] = {60, 45, 32, 30, 36, m, 36, 30, 32, 45, 60, 62};
  for (int k = 0; k < 12; ++k) p.push_back({x[k], 10 + 8 * k});
  return Stroke(p);
}
const FETREC kDot1 = Line(40, 0, 40, 1), kDot2 = Line(60, 0, 60, 1);
// A Г from the right end of its bar, and strokes above or on the bar.
const FETREC kGheBody = Stroke({{70, 20}, {57, 20}, {44, 20}, {30, 20}, {30, 29}, {30, 38}, {30, 47}, {30, 56},
                                {30, 65}, {30, 74}, {30, 83}, {30, 90}});
FETREC Tick(int x, int maxY) { return Line(x + 2, maxY - 8, x, maxY); }

// A one-stroke ч: down, round the bowl at depth bowl, up to the top at
// P6 and down the stem to (x11, 90).
FETREC ChStroke(int x11 = 62, int bowl = 50) {
  Pts p = {{20, 10}, {20, 25}, {22, 40}, {30, bowl}, {45, bowl}, {60, 30}, {62, 10}};
  for (int k = 1; k <= 5; ++k) p.push_back({62 + (x11 - 62) * k / 5, 10 + 16 * k});
  return Stroke(p);
}
// The end of a stroke down x = 50: its lowest point P9, then to x10.
FETREC HookEnd(int x10) {
  return Stroke({{50, 0}, {50, 10}, {50, 20}, {50, 30}, {50, 40}, {50, 50}, {50, 60}, {50, 70}, {50, 80},
                 {50, 90}, {x10, 85}, {x10, 80}});
}
// A у rising from the bottom left to its top at P6 and down the stem,
// P4 at height y4 (above the line P3-P6 up to 42).
FETREC Rise(int y4) {
  return Stroke({{10, 80}, {17, 70}, {24, 60}, {30, 50}, {35, y4}, {45, 15}, {60, 10}, {60, 26}, {60, 42},
                 {60, 58}, {60, 74}, {60, 90}});
}
// A cursive а (round, then the stem) and и (down, up, down) from their
// tops; the и starts d right of its first stem.
const FETREC kA1 = Stroke({{60, 20}, {45, 15}, {30, 20}, {22, 35}, {25, 50}, {35, 55}, {50, 50}, {60, 35},
                           {60, 50}, {60, 65}, {62, 80}, {70, 90}});
FETREC EeStroke(int d) {
  return Stroke({{20 + d, 20}, {20, 40}, {20, 60}, {20, 80}, {30, 60}, {40, 40}, {50, 20}, {55, 40}, {55, 60},
                 {55, 80}, {60, 85}, {65, 90}});
}

// The first stroke of a two-stroke к or х from its top left: down-right
// to (x5, 50), to (x6, y6), straight on to (x11, 90); P1 at p1.
FETREC KaArms(int x11, int x5 = 50, int x6 = 40, PT8 p1 = {18, 18}, int y6 = 50) {
  Pts p = {{10, 10}, {p1.x, p1.y}};
  for (int k = 2; k <= 5; ++k) p.push_back({10 + (x5 - 10) * k / 5, 10 + 8 * k});
  for (int k = 0; k <= 5; ++k) p.push_back({x6 + (x11 - x6) * k / 5, y6 + (90 - y6) * k / 5});
  return Stroke(p);
}

// A cursive ш of one stroke, three straight down-strokes joined by
// diagonals: tops P0, P4, P8, bottoms P2, P6, P10.
const Pts kM = {{10, 10}, {10, 50}, {10, 90}, {20, 50}, {30, 10}, {30, 50},
                {30, 90}, {40, 50}, {50, 10}, {50, 50}, {50, 90}, {55, 80}};
// A one-stroke З: over the top to the middle, its cusp at P5 (30, 45)
// entered from P4 and left towards P6, round the lower bowl.
FETREC ZeShape(int x4, int y4, int x6) {
  return Stroke({{20, 15}, {40, 10}, {55, 15}, {55, 28}, {x4, y4}, {30, 45}, {x6, 55}, {60, 65}, {55, 80}, {40, 90},
                 {25, 88}, {15, 80}});
}
// A cursive у: down and right from (20, 10) to its top right at P4, then
// the long tail down to the left.
FETREC UShape() {
  return Stroke({{20, 10}, {27, 17}, {35, 25}, {42, 32}, {50, 10}, {47, 21}, {44, 32}, {41, 44}, {38, 55},
                 {35, 67}, {32, 78}, {29, 90}});
}
// A cursive т written as a stem down to P3, back up left to (xi, 10) at
// P6 and the bar out right to (d, 10).
FETREC TeBar(int xi, int d) {
  return Stroke({{30, 10}, {30, 40}, {30, 70}, {30, 90}, {28, 60}, {26, 30}, {xi, 10}, {xi + 4, 10}, {xi + 8, 10},
                 {xi + 12, 10}, {xi + 16, 10}, {d, 10}});
}
FETREC MStroke() { return Stroke(kM); }

TEST(CyrillicTests, ThresholdTable) {
  plxa_test::PairRow rows[] = {
      {"м/я: top at P3, 10 across", {Peak(40, 30)}, [](auto &f) { return pair_044f_from_043c_1(&f[0]); }, 0x43C},
      {"м/я: top at P3, 11 across", {Peak(41, 30)}, [](auto &f) { return pair_044f_from_043c_1(&f[0]); }, 0x44F},
      {"м/я: top at P0 reads P0 before it", {PeakAtStart(40)}, [](auto &f) { return pair_044f_from_043c_1(&f[0]); }, 0x43C},
      {"м/я: top at P0, 11 across", {PeakAtStart(39)}, [](auto &f) { return pair_044f_from_043c_1(&f[0]); }, 0x44F},
      {"л/я: an л", {El()}, [](auto &f) { return pair_043b_from_044f_1(&f[0]); }, 0x43B},
      {"л/я: ends 5 left of its start", {El(90, 70, 35, 40, 5)}, [](auto &f) { return pair_043b_from_044f_1(&f[0]); }, 0x43B},
      {"л/я: ends 6 left of its start", {El(90, 70, 35, 40, 4)}, [](auto &f) { return pair_043b_from_044f_1(&f[0]); }, 0x44F},
      {"л/я: starts high at y 30", {El(30, 20)}, [](auto &f) { return pair_043b_from_044f_1(&f[0]); }, 0x43B},
      {"л/я: starts high at y 31", {El(31, 20)}, [](auto &f) { return pair_043b_from_044f_1(&f[0]); }, 0x44F},
      {"л/я: top folds back, sum 9", {El(90, 70, 20, 34)}, [](auto &f) { return pair_043b_from_044f_1(&f[0]); }, 0x43B},
      {"л/я: top folds back, sum 10", {El(90, 70, 20, 35)}, [](auto &f) { return pair_043b_from_044f_1(&f[0]); }, 0x44F},
      {"ч/и: first bottom at 75", {Che(75)}, [](auto &f) { return pair_0447_from_0438_1(&f[0]); }, 0x447},
      {"ч/и: first bottom at 76", {Che(76)}, [](auto &f) { return pair_0447_from_0438_1(&f[0]); }, 0x438},
      {"І/Ј: late hook, end 4 in", {Hook(8, 46, 45)}, [](auto &f) { return pair_0406_from_0408(f.data(), 1, 0x406); }, 0x406},
      {"І/Ј: late hook, end 5 in", {Hook(8, 46, 44)}, [](auto &f) { return pair_0406_from_0408(f.data(), 1, 0x406); }, 0x408},
      {"І/Ј: early hook, end 10 in", {Hook(4, 45, 39)}, [](auto &f) { return pair_0406_from_0408(f.data(), 1, 0x456); }, 0x456},
      {"І/Ј: early hook, end 11 in", {Hook(4, 45, 38)}, [](auto &f) { return pair_0406_from_0408(f.data(), 1, 0x456); }, 0x458},
      {"І/Ј: the lower stroke is read", {Hook(8, 46, 44), Line(50, 0, 50, 90)}, [](auto &f) { return pair_0406_from_0408(f.data(), 2, 0x408); }, 0x406},
      {"Љ/Њ: starts 8 across, 17 down", {Line(10, 10, 10, 90), Line(18, 27, 60, 60)}, [](auto &f) { return pair_0409_from_040a(f.data(), 2, 0x40A); }, 0x409},
      {"Љ/Њ: starts 9 across", {Line(10, 10, 10, 90), Line(19, 27, 60, 60)}, [](auto &f) { return pair_0409_from_040a(f.data(), 2, 0x45A); }, 0x45A},
      {"Љ/Њ: starts 18 down", {Line(10, 10, 10, 90), Line(18, 28, 60, 60)}, [](auto &f) { return pair_0409_from_040a(f.data(), 2, 0x40A); }, 0x40A},
      {"Љ/Њ: one stroke", {Line(10, 10, 10, 90)}, [](auto &f) { return pair_0409_from_040a(f.data(), 1, 0x45A); }, 0x45A},
      {"П/ћ: 9 lower, 8 apart", {Line(10, 10, 10, 90), Line(10, 10, 60, 10), Line(18, 19, 18, 90)}, [](auto &f) { return pair_041f_from_045b(f.data()); }, 0x41F},
      {"П/ћ: 10 lower", {Line(10, 10, 10, 90), Line(10, 10, 60, 10), Line(18, 20, 18, 90)}, [](auto &f) { return pair_041f_from_045b(f.data()); }, 0x45B},
      {"П/ћ: 7 apart", {Line(10, 10, 10, 90), Line(10, 10, 60, 10), Line(17, 19, 17, 90)}, [](auto &f) { return pair_041f_from_045b(f.data()); }, 0x45B},
      {"П/Н: bar ends 10 below the leg's top", {Line(10, 10, 10, 90), Line(10, 10, 60, 20), Line(60, 10, 60, 90)}, [](auto &f) { return pair_041f_from_041d(f.data()); }, 0x41F},
      {"П/Н: 11 below", {Line(10, 10, 10, 90), Line(10, 10, 60, 21), Line(60, 10, 60, 90)}, [](auto &f) { return pair_041f_from_041d(f.data()); }, 0x41D},
      {"А/Н: tops 10 apart, bar last", {Line(40, 10, 10, 90), Line(50, 10, 90, 90), Line(20, 60, 80, 60)}, [](auto &f) { return pair_041d_from_0410(f.data()); }, 0x410},
      {"А/Н: tops 11 apart, bar last", {Line(40, 10, 10, 90), Line(51, 10, 90, 90), Line(20, 60, 80, 60)}, [](auto &f) { return pair_041d_from_0410(f.data()); }, 0x41D},
      {"А/Н: bar first, legs right to left", {Line(20, 60, 80, 60), Line(50, 10, 90, 90), Line(40, 10, 10, 90)}, [](auto &f) { return pair_041d_from_0410(f.data()); }, 0x410},
      {"А/Н: bar between, 11 apart", {Line(40, 10, 10, 90), Line(20, 60, 80, 60), Line(51, 10, 90, 90)}, [](auto &f) { return pair_041d_from_0410(f.data()); }, 0x41D},
      {"Г/Т: stem 19 from the bar's left", {Line(20, 10, 80, 10), Line(39, 10, 39, 90)}, [](auto &f) { return pair_0413_from_0422(f.data(), 0x422); }, 0x413},
      {"Г/Т: 20 from it", {Line(20, 10, 80, 10), Line(40, 10, 40, 90)}, [](auto &f) { return pair_0413_from_0422(f.data(), 0x422); }, 0x422},
      {"п/р: bottoms 41 apart", {Line(10, 10, 10, 90), Line(10, 10, 50, 49)}, [](auto &f) { return pair_043f_from_0440_2(f.data(), 0x41F); }, 0x440},
      {"п/р: 40 apart keeps П", {Line(10, 10, 10, 90), Line(10, 10, 50, 50)}, [](auto &f) { return pair_043f_from_0440_2(f.data(), 0x41F); }, 0x41F},
      {"п/р: 29 apart", {Line(10, 10, 10, 90), Line(10, 10, 50, 61)}, [](auto &f) { return pair_043f_from_0440_2(f.data(), 0x41F); }, 0x43F},
      {"п/р: only for п", {Line(10, 10, 10, 90), Line(10, 10, 50, 61)}, [](auto &f) { return pair_043f_from_0440_2(f.data(), 0x420); }, 0x420},
      {"р/Г: bar dips 10", {Line(20, 10, 20, 90), With(Line(20, 10, 80, 10), 5, 50, 20)}, [](auto &f) { return pair_0433_from_0440_2(f.data(), 0x420); }, 0x413},
      {"р/Г: bar dips 11", {Line(20, 10, 20, 90), With(Line(20, 10, 80, 10), 5, 50, 21)}, [](auto &f) { return pair_0433_from_0440_2(f.data(), 0x420); }, 0x440},
      {"р/Г: upright upper stroke", {Line(20, 50, 20, 90), Line(50, 0, 50, 10)}, [](auto &f) { return pair_0433_from_0440_2(f.data(), 0x420); }, 0x420},
      {"Е/С: middle 6 in", {With(With(Line(30, 10, 30, 90), 5, 36, 43), 6, 36, 50)}, [](auto &f) { return pair_0421_from_0415(&f[0]); }, 0x415},
      {"Е/С: middle 5 in", {With(With(Line(30, 10, 30, 90), 5, 35, 43), 6, 35, 50)}, [](auto &f) { return pair_0421_from_0415(&f[0]); }, 0x421},
      {"У/Х: second stroke to 64", {Line(10, 10, 60, 90), Line(60, 10, 40, 64)}, [](auto &f) { return pair_0423_from_0425(f.data()); }, 0x423},
      {"У/Х: to 65", {Line(10, 10, 60, 90), Line(60, 10, 40, 65)}, [](auto &f) { return pair_0423_from_0425(f.data()); }, 0x425},
      {"Е/Є: three straight steps", {Curve(0), Line(20, 30, 40, 30)}, [](auto &f) { return pair_0415_from_0404(f.data(), 2, 0x404); }, 0x404},
      {"Е/Є: four straight steps", {Line(20, 30, 40, 30), Curve(1)}, [](auto &f) { return pair_0415_from_0404(f.data(), 2, 0x404); }, 0x415},
      {"Е/Є: one stroke keeps best", {Curve(1)}, [](auto &f) { return pair_0415_from_0404(f.data(), 1, 0x454); }, 0x454},
      {"к/х: the strokes cross", {Line(10, 10, 50, 90), Line(50, 10, 10, 90)}, [](auto &f) { return pair_043a_from_0445_2(f.data()); }, 0x445},
      {"к/х: a stem, arms apart", {Line(10, 10, 10, 90), Line(40, 10, 20, 50)}, [](auto &f) { return pair_043a_from_0445_2(f.data()); }, 0x43A},
      {"п/р: lowest at the end", {Line(10, 10, 10, 90)}, [](auto &f) { return pair_043f_from_0440_1(&f[0]); }, 0x440},
      {"с/е: starts at its right", {Line(80, 50, 20, 50)}, [](auto &f) { return pair_0441_from_0435_1(&f[0]); }, 0x441},
      {"а/с: two strokes keep best", {Line(80, 50, 20, 50)}, [](auto &f) { return pair_0430_from_0441(&f[0], 2, 0x441); }, 0x441},
      {"р/г: upright keeps best", {Line(50, 10, 50, 90)}, [](auto &f) { return pair_0433_from_0440_1(&f[0], 0x440); }, 0x440},
      {"Ђ/Ћ: the foot 7/10 out", {kBar, ArchLeg(50)}, [](auto &f) { return pair_0402_from_040b_2(f.data(), 0x40B); }, 0x40B},
      {"Ђ/Ћ: the foot in under 7/10", {kBar, ArchLeg(49)}, [](auto &f) { return pair_0402_from_040b_2(f.data(), 0x40B); }, 0x402},
      {"Ђ/Ћ: the body first", {ArchLeg(49), kBar}, [](auto &f) { return pair_0402_from_040b_2(f.data(), 0x40B); }, 0x402},
      {"Ђ/Ћ: a foot turning back right", {kBar, ArchFoot(52)}, [](auto &f) { return pair_0402_from_040b_2(f.data(), 0x452); }, 0x40B},
      {"Ђ/Ћ: a foot going on left", {kBar, ArchFoot(38)}, [](auto &f) { return pair_0402_from_040b_2(f.data(), 0x452); }, 0x402},
      {"Б/Ђ: the bowl back at 16 below the stem's foot", {kBar, BeBowl(56)}, [](auto &f) { return pair_0402_from_040b_2(f.data(), 0x411); }, 0x411},
      {"Б/Ђ: at 17 below", {kBar, BeBowl(57)}, [](auto &f) { return pair_0402_from_040b_2(f.data(), 0x411); }, 0x402},
      {"Ђ/Ћ: a stem leaning 198 per 100", {kBar, LeaningArch(159)}, [](auto &f) { return pair_0402_from_040b_2(f.data(), 0x452); }, 0x411},
      {"Ђ/Ћ: leaning 200 keeps best", {kBar, LeaningArch(160)}, [](auto &f) { return pair_0402_from_040b_2(f.data(), 0x452); }, 0x452},
      {"Ђ/Ћ: no bottom keeps best", {kBar, Line(20, 10, 60, 90)}, [](auto &f) { return pair_0402_from_040b_2(f.data(), 0x452); }, 0x452},
      {"Ђ/Ћ: 3 strokes, a straight middle one", {kBar, Line(20, 10, 20, 90), Line(30, 95, 32, 97)}, [](auto &f) { return pair_0402_from_040b_3(f.data(), 0x402); }, 0x40B},
      {"Ђ/Ћ: 3 strokes, in under", {kBar, ArchLeg(40), Line(30, 95, 32, 97)}, [](auto &f) { return pair_0402_from_040b_3(f.data(), 0x40B); }, 0x402},
      {"Ђ/Ћ: 3 strokes, the lowest turning back", {kBar, ArchLeg(40), Foot(52)}, [](auto &f) { return pair_0402_from_040b_3(f.data(), 0x402); }, 0x40B},
      {"Ђ/Ћ: 3 strokes, the lowest going on left", {kBar, ArchLeg(40), Foot(38)}, [](auto &f) { return pair_0402_from_040b_3(f.data(), 0x40B); }, 0x402},
      {"Б/Ђ: 3 strokes, back 11 below the body's start", {kBar, BeBowl(21), Line(30, 95, 32, 97)}, [](auto &f) { return pair_0402_from_040b_3(f.data(), 0x402); }, 0x411},
      {"Б/Ђ: 3 strokes, 12 below", {kBar, BeBowl(22), Line(30, 95, 32, 97)}, [](auto &f) { return pair_0402_from_040b_3(f.data(), 0x411); }, 0x402},
      {"Ђ/Ћ: 3 strokes, a level body keeps best", {kBar, Line(10, 50, 60, 50), Line(30, 95, 32, 97)}, [](auto &f) { return pair_0402_from_040b_3(f.data(), 0x452); }, 0x452},
      {"Ё/Ї: the joint 10 out from the arcs", {kDot1, YoBody(40), kDot2}, [](auto &f) { return pair_0407_from_0401(f.data(), 3, 0x401); }, 0x401},
      {"Ё/Ї: 9 out", {kDot1, YoBody(39), kDot2}, [](auto &f) { return pair_0407_from_0401(f.data(), 3, 0x401); }, 0x407},
      {"Ё/Ї: a stem", {kDot1, kDot2, Line(50, 10, 50, 90)}, [](auto &f) { return pair_0407_from_0401(f.data(), 3, 0x401); }, 0x407},
      {"Ё/Ї: the body leaning 200", {kDot1, Line(10, 10, 170, 90), kDot2}, [](auto &f) { return pair_0407_from_0401(f.data(), 3, 0x451); }, 0x407},
      {"Ё/Ї: leaning 201 keeps best", {kDot1, With(Line(10, 10, 170, 90), 11, 171, 90), kDot2}, [](auto &f) { return pair_0407_from_0401(f.data(), 3, 0x451); }, 0x451},
      {"Ё/Ї: two strokes keep best", {kDot1, YoBody(40)}, [](auto &f) { return pair_0407_from_0401(f.data(), 2, 0x457); }, 0x457},
      {"Ґ/Ѓ: an accent above the bar", {kGheBody, Line(55, 5, 62, 0)}, [](auto &f) { return pair_0490_from_0403(f.data(), 2, 0x403); }, 0x403},
      {"Ґ/Ѓ: a tick on the bar", {kGheBody, Tick(60, 20)}, [](auto &f) { return pair_0490_from_0403(f.data(), 2, 0x403); }, 0x490},
      {"Ґ/Ѓ: 8 above, 15 right of P1", {Tick(72, 12), kGheBody}, [](auto &f) { return pair_0490_from_0403(f.data(), 2, 0x403); }, 0x490},
      {"Ґ/Ѓ: 9 above", {Tick(72, 11), kGheBody}, [](auto &f) { return pair_0490_from_0403(f.data(), 2, 0x403); }, 0x403},
      {"Ґ/Ѓ: 14 right", {Tick(71, 12), kGheBody}, [](auto &f) { return pair_0490_from_0403(f.data(), 2, 0x453); }, 0x453},
      {"Ґ/Ѓ: a bar drawn rightwards, read at P3", {Line(30, 90, 30, 20), Tick(58, 19)}, [](auto &f) { return pair_0490_from_0403(f.data(), 2, 0x403); }, 0x403},
      {"Ґ/Ѓ: three strokes, read at the bar's P6", {Line(30, 20, 30, 90), Line(30, 20, 70, 20), Tick(66, 19)}, [](auto &f) { return pair_0490_from_0403(f.data(), 3, 0x403); }, 0x490},
      {"Ґ/Ѓ: three strokes, 14 right", {Line(30, 20, 30, 90), Line(30, 20, 70, 20), Tick(65, 19)}, [](auto &f) { return pair_0490_from_0403(f.data(), 3, 0x403); }, 0x403},
      {"Ґ/Ѓ: one stroke keeps best", {kGheBody}, [](auto &f) { return pair_0490_from_0403(f.data(), 1, 0x403); }, 0x403},
      {"ч/у: ends hooking left", {HookEnd(40)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x443},
      {"ч/у: ends hooking right", {HookEnd(60)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x447},
      {"ч/у: a ч", {ChStroke()}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x447},
      {"ч/у: the stem down at 250", {ChStroke(30)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x447},
      {"ч/у: at 245", {ChStroke(28)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x443},
      {"ч/у: a flat bowl", {ChStroke(62, 10)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x443},
      {"ч/у: a bowl 2 deep", {ChStroke(62, 12)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x447},
      {"ч/у: the stem bowed left", {With(ChStroke(), 9, 58, 58)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x447},
      {"ч/у: the slanting stem bowed left", {With(ChStroke(28), 9, 36, 58)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x447},
      {"ч/у: bowed right", {With(ChStroke(), 9, 66, 58)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x443},
      {"ч/у: no bow under the rise", {Rise(42)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x447},
      {"ч/у: a bow under it", {Rise(44)}, [](auto &f) { return pair_0447_from_0443_1(&f[0]); }, 0x443},
      {"а/и: an а", {kA1}, [](auto &f) { return pair_0430_from_0438_1(&f[0]); }, 0x430},
      {"а/и: an и starting 11 right", {EeStroke(11)}, [](auto &f) { return pair_0430_from_0438_1(&f[0]); }, 0x438},
      {"а/и: 12 right", {EeStroke(12)}, [](auto &f) { return pair_0430_from_0438_1(&f[0]); }, 0x430},
      {"х/к: the end 10 right of the top", {KaArms(20)}, [](auto &f) { return pair_0445_from_043a_2(&f[0]); }, 0x445},
      {"х/к: 11 right", {KaArms(21)}, [](auto &f) { return pair_0445_from_043a_2(&f[0]); }, 0x43A},
      {"х/к: starting off at 310", {KaArms(20, 50, 40, {20, 22})}, [](auto &f) { return pair_0445_from_043a_2(&f[0]); }, 0x43A},
      {"х/к: 25 wide", {KaArms(20, 35, 30)}, [](auto &f) { return pair_0445_from_043a_2(&f[0]); }, 0x445},
      {"х/к: 24 wide", {KaArms(20, 34, 30)}, [](auto &f) { return pair_0445_from_043a_2(&f[0]); }, 0x43A},
      {"х/к: no step left, directions within 90", {KaArms(20, 50, 47, {18, 18}, 56)}, [](auto &f) { return pair_0445_from_043a_2(&f[0]); }, 0x43A},
      {"х/к: a stem", {Line(20, 10, 20, 90)}, [](auto &f) { return pair_0445_from_043a_2(&f[0]); }, 0x43A},
      {"З/Ј: the cusp 129 degrees open", {ZeShape(37, 35, 31)}, [](auto &f) { return pair_0408_from_0417(&f[0], 1, 0x437); }, 0x417},
      {"З/Ј: wider", {ZeShape(36, 35, 31)}, [](auto &f) { return pair_0408_from_0417(&f[0], 1, 0x437); }, 0x408},
      {"З/Ј: a stem has no cusp", {Line(20, 10, 20, 90)}, [](auto &f) { return pair_0408_from_0417(&f[0], 1, 0x437); }, 0x408},
      {"З/Ј: two strokes keep best", {ZeShape(37, 35, 31)}, [](auto &f) { return pair_0408_from_0417(&f[0], 2, 0x437); }, 0x437},
      {"У/з: a з", {ZeShape(40, 35, 40)}, [](auto &f) { return pair_0423_from_0437_1(&f[0]); }, 0x437},
      {"У/з: a у", {UShape()}, [](auto &f) { return pair_0423_from_0437_1(&f[0]); }, 0x423},
      {"у/ц: an и's end is у", {EeStroke(0)}, [](auto &f) { return pair_0443_from_0446(&f[0], 0); }, 0x443},
      {"т/г: in 8, the bar out 23", {TeBar(22, 45)}, [](auto &f) { return pair_0433_from_0442_1(&f[0], 0x442); }, 0x442},
      {"т/г: out 24", {TeBar(22, 46)}, [](auto &f) { return pair_0433_from_0442_1(&f[0], 0x442); }, 0x433},
      {"т/г: in 7", {TeBar(23, 30)}, [](auto &f) { return pair_0433_from_0442_1(&f[0], 0x442); }, 0x433},
      {"ж/т: the last arch back 4 towards the middle", {With(MStroke(), 9, 46, 50)}, [](auto &f) { return pair_0436_from_0442_1(&f[0], 0x416); }, 0x436},
      {"ж/т: back 3", {With(MStroke(), 9, 47, 50)}, [](auto &f) { return pair_0436_from_0442_1(&f[0], 0x416); }, 0x442},
      {"ж/т: the middle stroke leaning 40", {With(With(MStroke(), 6, 62, 90), 9, 76, 50)}, [](auto &f) { return pair_0436_from_0442_1(&f[0], 0x416); }, 0x436},
      {"ж/т: leaning 41 keeps best", {With(With(MStroke(), 6, 63, 90), 9, 77, 50)}, [](auto &f) { return pair_0436_from_0442_1(&f[0], 0x416); }, 0x416},
      {"ж/т: a stem keeps best", {Line(20, 10, 20, 90)}, [](auto &f) { return pair_0436_from_0442_1(&f[0], 0x416); }, 0x416},
      {"Щ: a round first bottom keeps Щ", {MStroke()}, [](auto &f) { return confirm_0436_0442_0448_0449_1(&f[0], 0x429); }, 0x429},
      {"Щ: a sharp one, the last bottom 5 above the middle: ш", {With(With(MStroke(), 3, 20, 60), 10, 50, 85)}, [](auto &f) { return confirm_0436_0442_0448_0449_1(&f[0], 0x429); }, 0x448},
      {"Щ: 4 above: щ", {With(With(MStroke(), 3, 20, 60), 10, 50, 86)}, [](auto &f) { return confirm_0436_0442_0448_0449_1(&f[0], 0x429); }, 0x449},
      {"Ш: the same 4 above: ш", {With(With(MStroke(), 3, 20, 60), 10, 50, 86)}, [](auto &f) { return confirm_0436_0442_0448_0449_1(&f[0], 0x448); }, 0x448},
      {"Щ: a stem keeps best", {Line(20, 10, 20, 90)}, [](auto &f) { return confirm_0436_0442_0448_0449_1(&f[0], 0x449); }, 0x449},
      {"Ь/ъ: starts 5 across", {Line(20, 10, 75, 10)}, [](auto &f) { return pair_042c_from_044a_1(&f[0]); }, 0x42C},
  };
  for (plxa_test::PairRow &r : rows) {
    r.f.resize(CVT_MAX_STROKES);
    _ucMinModels[0] = 0;
    EXPECT_EQ(r.run(r.f), r.want) << r.what;
  }
}

// A one-stroke к: down the stem, back up, out to the arm's top at P7, in
// to the joint (x8, y8) and out to the bottom right.
FETREC KaOne(int x8, int y8) {
  return Stroke({{20, 10}, {20, 30}, {20, 50}, {20, 70}, {20, 90}, {22, 60}, {40, 40}, {55, 20}, {x8, y8},
                 {45, 75}, {55, 90}, {60, 95}});
}

// A к whose stem leans about 2 right per 1 down from P0 to P2 at (x2, 60),
// the arm's top at P7 60 right of the stem's line, the joint at P8 20.
FETREC LeaningKa(int x2) {
  return Stroke({{10, 10}, {60, 35}, {x2, 60}, {120, 70}, {130, 80}, {140, 90}, {80, 40}, {90, 20}, {110, 50},
                 {170, 70}, {200, 80}, {210, 85}});
}

TEST(CyrillicTests, OneStrokeKa) {
  struct Row {
    const char *what;
    FETREC s;
    bool want;
  } rows[] = {
      {"a к", KaOne(30, 55), true},
      {"the joint at y 30", KaOne(30, 30), false},
      {"at y 31", KaOne(30, 31), true},
      {"the joint 20 from the stem, the arm 35", KaOne(40, 55), true},
      {"21 from it", KaOne(41, 55), false},
      {"a level stroke", Line(10, 50, 90, 50), false},
      {"a stem leaning 198 per 100", LeaningKa(109), true},
      {"leaning 200: the line offsets refuse the slope", LeaningKa(110), false},
      {"a stem", Line(20, 10, 20, 90), false},
  };
  for (const Row &r : rows) EXPECT_EQ(confirm_043a_1(&r.s), r.want) << r.what;
  // у against ц: a к's arm going out is a ц's tail.
  const FETREC ka = KaOne(30, 55);
  EXPECT_EQ(pair_0443_from_0446(&ka, 0), 0x446);
}

TEST(CyrillicTests, HsStroke) {
  // A stem, one bowed 15 to the right or left of its way down, and one
  // bowed 10 (still straight at tolerance 15).
  auto bowed = [](int x) { return With(With(With(Line(30, 10, 30, 90), 6, x, 55), 7, x, 62), 8, x, 69); };
  const FETREC stem = Line(30, 10, 30, 90), right = bowed(45), left = bowed(15), slight = bowed(38);
  EXPECT_TRUE(PAIR_confirm_Hs_1stk(&stem));
  EXPECT_FALSE(PAIR_confirm_Hs_1stk(&right));
  EXPECT_FALSE(PAIR_confirm_Hs_1stk(&left));
  EXPECT_TRUE(PAIR_confirm_Hs_1stk(&slight));
}

// 24 points from (x[k], y[k]).
std::vector<RCPOINT> Q(const std::vector<int> &x, const std::vector<int> &y) {
  std::vector<RCPOINT> q;
  for (size_t k = 0; k < x.size(); ++k) q.push_back(RCPOINT{static_cast<i16>(x[k]), static_cast<i16>(y[k])});
  return q;
}
std::vector<int> Ramp(int from, int step, int n = 24) {
  std::vector<int> v;
  for (int k = 0; k < n; ++k) v.push_back(from + step * k);
  return v;
}

// A cursive и or п on 24 points: down x = 20 to Q8, up to the top at Q15
// through Q11 pulled to (mx, my) and Q13 moved rdx right, down x = 60 to
// Q23 with Q21 and Q22 moved w right.
std::vector<RCPOINT> EePe(int mx, int my, int rdx = 0, int w = 0) {
  std::vector<RCPOINT> v;
  auto add = [&](int x, int y) { v.push_back(RCPOINT{static_cast<i16>(x), static_cast<i16>(y)}); };
  for (int k = 0; k <= 8; ++k) add(20, 10 + 10 * k);
  for (int k = 1; k <= 7; ++k) {
    if (k == 3) add(mx, my);
    else add(20 + 40 * k / 7 + (k == 5 ? rdx : 0), 90 - 80 * k / 7);
  }
  for (int k = 1; k <= 8; ++k) add(60 + (k == 6 || k == 7 ? w : 0), 10 + 10 * k);
  return v;
}
// EePe(40, 46) with its last point moved by (dx, dy).
std::vector<RCPOINT> EeEnd(int dx, int dy) {
  std::vector<RCPOINT> v = EePe(40, 46);
  v[23] = RCPOINT{static_cast<i16>(v[23].x + dx), static_cast<i16>(v[23].y + dy)};
  return v;
}
// EePe(40, 46) with its end hooking up from Q21 by (a, -12) per point.
std::vector<RCPOINT> UpHook(int a) {
  std::vector<RCPOINT> v = EePe(40, 46);
  v[22] = RCPOINT{static_cast<i16>(v[21].x + a), static_cast<i16>(v[21].y - 12)};
  v[23] = RCPOINT{static_cast<i16>(v[21].x + 2 * a), static_cast<i16>(v[21].y - 24)};
  return v;
}
// EePe(40, 46) with Q20 moved dx right.
std::vector<RCPOINT> Bowed20(int dx) {
  std::vector<RCPOINT> v = EePe(40, 46);
  v[20].x = static_cast<i16>(v[20].x + dx);
  return v;
}
// Its end stepping 2 left twice from Q21: a foot too small to bow.
std::vector<RCPOINT> LeftFoot() {
  std::vector<RCPOINT> v = EePe(40, 46);
  v[22] = RCPOINT{static_cast<i16>(v[21].x - 2), v[21].y};
  v[23] = RCPOINT{static_cast<i16>(v[21].x - 4), v[21].y};
  return v;
}
// Its end out to (90, 46) from Q21, Q22 at (60 + e, 58): the tail bowed
// 8 up to e = 2, 7 from e = 3.
std::vector<RCPOINT> OutHook(int e) {
  std::vector<RCPOINT> v = EePe(40, 46);
  v[22] = RCPOINT{static_cast<i16>(60 + e), 58};
  v[23] = RCPOINT{90, 46};
  return v;
}
// The н of EePe(40, 31, 5) with its right bow at (62, y).
std::vector<RCPOINT> EnBow(int y) {
  std::vector<RCPOINT> v = EePe(40, 31, 5);
  v[13] = RCPOINT{62, static_cast<i16>(y)};
  return v;
}
// A Ч on 24 points: down to its bowl at depth y, right, up, down the stem.
std::vector<RCPOINT> CheR(int y) {
  std::vector<RCPOINT> v;
  auto add = [&](int x, int yy) { v.push_back(RCPOINT{static_cast<i16>(x), static_cast<i16>(yy)}); };
  for (int k = 0; k <= 6; ++k) add(20, 10 + (y - 10) * k / 6);
  for (int k = 1; k <= 4; ++k) add(20 + 10 * k, y);
  for (int k = 1; k <= 3; ++k) add(60, y - (y - 10) * k / 3);
  for (int k = 1; k <= 10; ++k) add(60, 10 + 8 * k);
  return v;
}

// A Г on 24 points: the bar right from (20, 10) to Q8, the stem down;
// Q1 raised h above the bar.
std::vector<RCPOINT> GheBump(int h) {
  std::vector<RCPOINT> v;
  for (int k = 0; k <= 8; ++k) v.push_back(RCPOINT{static_cast<i16>(20 + 5 * k), static_cast<i16>(k == 1 ? 10 - h : 10)});
  for (int k = 1; k <= 15; ++k) v.push_back(RCPOINT{60, static_cast<i16>(10 + 5 * k)});
  return v;
}

// A one-stroke ы on 24 points: down the stem x = 20 to Q6, the bowl out
// to x px at Q9 and back in to x lx at Q12, up to the right stem's top at
// Q15 and down it.
std::vector<RCPOINT> Yery(int px, int lx) {
  const int xs[24] = {20, 20, 20, 20, 20, 20, 20, 20, 20 + (px - 20) / 2, px, px - 2, (px + lx) / 2, lx, 40, 55, 60,
                      60, 60, 60, 60, 60, 60, 60, 60};
  const int ys[24] = {10, 22, 34, 46, 58, 70, 80, 60, 55, 62, 76, 82, 78, 50, 25, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  std::vector<RCPOINT> v;
  for (int k = 0; k < 24; ++k) v.push_back(RCPOINT{static_cast<i16>(xs[k]), static_cast<i16>(ys[k])});
  return v;
}

// Yery(29, 20) sheared: dx more across per 70 down, so its stem leans
// dx per 70 (the whole letter leans with it; its measures do not change).
std::vector<RCPOINT> LeaningYery(int dx) {
  std::vector<RCPOINT> v = Yery(29, 20);
  for (RCPOINT &p : v) p.x = static_cast<i16>(p.x + dx * (p.y - 10) / 70);
  return v;
}

TEST(CyrillicTests, OneStrokeYery) {
  struct Row {
    const char *what;
    std::vector<RCPOINT> q;
    bool want;
  } rows[] = {
      {"bowl 9 out, back to 4 from the stem", Yery(29, 24), true},
      {"back to 5", Yery(29, 25), false},
      {"bowl 8 out, back past the stem by 1", Yery(28, 19), true},
      {"back to the stem", Yery(28, 20), false},
      {"bowl 5 out, back 5 past", Yery(25, 15), true},
      {"bowl 4 out", Yery(24, 10), false},
      {"an и", EePe(40, 46), false},
      {"the stem leaning -198 per 100", LeaningYery(-139), true},
      {"leaning -200: the line offsets refuse the slope", LeaningYery(-140), false},
  };
  for (const Row &r : rows) EXPECT_EQ(confirm_044b_1(r.q.data(), 24), r.want) << r.what;
  std::vector<RCPOINT> few = Yery(29, 24);
  EXPECT_FALSE(confirm_044b_1(few.data(), 6));
  // к, н, и or п: a к shape on the features first, else the resample.
  const FETREC ka = With(KaOne(30, 55), 5, 30, 62), notKa = With(KaOne(41, 55), 5, 30, 62);
  std::vector<RCPOINT> en = EePe(40, 31, 5), ee = EePe(40, 46), pe = EePe(40, 42);
  EXPECT_EQ(confirm_0438_043d_043f_044b_1(ee.data(), 24, &ka), 0x43A);
  EXPECT_EQ(confirm_0438_043d_043f_044b_1(en.data(), 24, &notKa), 0x43D);
  EXPECT_EQ(confirm_0438_043d_043f_044b_1(ee.data(), 24, &notKa), 0x438);
  EXPECT_EQ(confirm_0438_043d_043f_044b_1(pe.data(), 24, &notKa), 0x43F);
  // The turn at the stem's foot under 135, or turning the other way: no к.
  const FETREC soft = With(KaOne(30, 55), 5, 60, 80);
  EXPECT_EQ(confirm_0438_043d_043f_044b_1(ee.data(), 24, &soft), 0x438);
  const FETREC back = KaOne(30, 55);
  EXPECT_EQ(confirm_0438_043d_043f_044b_1(ee.data(), 24, &back), 0x438);
}

TEST(CyrillicTests, ResampledPairs) {
  struct Row {
    const char *what;
    std::vector<RCPOINT> q;
    u16 (*test)(const RCPOINT *, int);
    u16 want;
  } rows[] = {
      {"и/п: a straight joint, left bow 1", EePe(40, 46), pair_0438_from_043f_1, 0x438},
      {"и/п: left bow 2", EePe(40, 44), pair_0438_from_043f_1, 0x438},
      {"и/п: left bow 3", EePe(40, 42), pair_0438_from_043f_1, 0x43F},
      {"и/п: left bow 1, the last leg bowed 26", EePe(40, 46, 0, -26), pair_0438_from_043f_1, 0x438},
      {"и/п: left bow 2, bowed 26", EePe(40, 44, 0, -26), pair_0438_from_043f_1, 0x43F},
      {"и/п: left 14, right 15", EePe(30, 38, 17), pair_0438_from_043f_1, 0x438},
      {"и/п: left 15, right 15", EePe(30, 36, 17), pair_0438_from_043f_1, 0x43F},
      {"и/п: left 5, right 6, the last leg bowed 26", EePe(40, 38, 8, -26), pair_0438_from_043f_1, 0x43F},
      {"и/п: bowed 25", EePe(40, 38, 8, -25), pair_0438_from_043f_1, 0x438},
      {"и/п: left 13, right 14, bowed 26", EePe(32, 36, 16, -26), pair_0438_from_043f_1, 0x43F},
      {"и/п: left 14, right 15, bowed 26", EePe(30, 38, 17, -26), pair_0438_from_043f_1, 0x438},
      {"н/п: left bow 7 at y 31, right bow 4", EePe(40, 31, 5), pair_043f_from_043d_1, 0x43D},
      {"н/п: left bow 6", EePe(40, 34, 5), pair_043f_from_043d_1, 0x43F},
      {"н/п: the left bow at y 74", EePe(19, 74, 5), pair_043f_from_043d_1, 0x43D},
      {"н/п: at y 75", EePe(19, 75, 5), pair_043f_from_043d_1, 0x43F},
      {"н/п: at y 26", EePe(10, 26, 5), pair_043f_from_043d_1, 0x43D},
      {"н/п: at y 25", EePe(10, 25, 5), pair_043f_from_043d_1, 0x43F},
      {"н/п: the right bow 3", EePe(28, 30, 4), pair_043f_from_043d_1, 0x43F},
      {"н/п: 4", EePe(28, 30, 5), pair_043f_from_043d_1, 0x43D},
      {"и/ц: a plain end", EeEnd(0, 0), pair_0418_from_0426, 0x438},
      {"и/ц: the end back up and left", EeEnd(-10, -10), pair_0418_from_0426, 0x446},
      {"и/ц: the end hooking straight up from Q21", UpHook(0), pair_0418_from_0426, 0x438},
      {"и/ц: hooking up and left", UpHook(-2), pair_0418_from_0426, 0x446},
      {"и/ц: hooking up and right", UpHook(2), pair_0418_from_0426, 0x438},
      {"и/ц: a foot back left, its lowest right point before the end", LeftFoot(), pair_0418_from_0426, 0x446},
      {"и/ц: out from Q21, the tail bowed 8", OutHook(2), pair_0418_from_0426, 0x446},
      {"и/ц: bowed 7", OutHook(3), pair_0418_from_0426, 0x438},
      {"н/п: the right bow at y 22", EnBow(22), pair_043f_from_043d_1, 0x43D},
      {"н/п: at y 21", EnBow(21), pair_043f_from_043d_1, 0x43F},
      {"Ч/г: a bowl 1 deep", CheR(11), pair_0433_from_0427_1, 0x427},
      {"Ч/г: a bar with a bump 1 high at its start", GheBump(1), pair_0433_from_0427_1, 0x433},
      {"Ч/г: 3 high: the start moves onto it, the bar under the chord", GheBump(3), pair_0433_from_0427_1, 0x427},
      {"ц/ч: the end bowed 3 right", Bowed20(3), pair_0446_from_0447_1, 0x446},
      {"ц/ч: bowed 2", Bowed20(2), pair_0446_from_0447_1, 0x447},
      {"ц/ч: the end hooking up, straight", UpHook(0), pair_0446_from_0447_1, 0x447},
      {"ц/ч: up and left", UpHook(-2), pair_0446_from_0447_1, 0x446},
      {"Ч/г: none", CheR(10), pair_0433_from_0427_1, 0x433},
  };
  for (const Row &r : rows) EXPECT_EQ(r.test(r.q.data(), 24), r.want) << r.what;
  // Fewer than 24 points: no reading past them, the letter the test is for.
  std::vector<RCPOINT> few = EePe(40, 42);
  EXPECT_EQ(pair_0438_from_043f_1(few.data(), 12), 0x438);
  EXPECT_EQ(pair_0433_from_0427_1(few.data(), 12), 0x433);
  EXPECT_EQ(pair_043f_from_043d_1(few.data(), 12), 0x43F);
  EXPECT_EQ(pair_0418_from_0426(few.data(), 12), 0x446);
  EXPECT_EQ(pair_0446_from_0447_1(few.data(), 12), 0x447);
}

TEST(CyrillicTests, ResampledShapes) {
  // A stroke down and to the right; one that steps up-left at Q20; at Q8
  // (the first third, not looked at).
  std::vector<RCPOINT> down = Q(Ramp(0, 2), Ramp(0, 4));
  EXPECT_FALSE(IsTwist(down.data(), 24));
  std::vector<RCPOINT> t = down;
  t[20] = RCPOINT{static_cast<i16>(t[19].x - 1), static_cast<i16>(t[19].y - 1)};
  EXPECT_TRUE(IsTwist(t.data(), 24));
  t = down;
  t[8] = RCPOINT{static_cast<i16>(t[7].x - 1), static_cast<i16>(t[7].y - 1)};
  EXPECT_FALSE(IsTwist(t.data(), 24));
  EXPECT_FALSE(IsTwist(t.data(), 3));
  // Zigzag: x left, right, left, right, left before the lowest point
  // makes four changes from the left-moving start; three are too few.
  std::vector<int> zx = {50, 48, 52, 48, 52, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12};
  std::vector<RCPOINT> z = Q(zx, Ramp(0, 4));
  EXPECT_TRUE(IsZigzag(z.data(), 24));
  for (int k = 5; k < 24; ++k) zx[k] = zx[k - 1] + 2;  // right from Q4 on: three changes
  z = Q(zx, Ramp(0, 4));
  EXPECT_FALSE(IsZigzag(z.data(), 24));
  std::vector<RCPOINT> up = Q(Ramp(0, 2), Ramp(92, -4));
  EXPECT_FALSE(IsZigzag(up.data(), 24));  // lowest at Q0
  // Ү: the lowest point inside the stroke, passed rightwards or not; the
  // lowest at the end; a stroke with no point below y 0.
  std::vector<int> vy = Ramp(0, 4);
  vy[23] = 10;
  std::vector<RCPOINT> y = Q(Ramp(0, 2), vy);
  EXPECT_TRUE(confirm_04ae(y.data(), 24));
  std::vector<RCPOINT> back = Q(Ramp(46, -2), vy);
  EXPECT_FALSE(confirm_04ae(back.data(), 24));
  EXPECT_FALSE(confirm_04ae(down.data(), 24));
  std::vector<RCPOINT> flat = Q(Ramp(0, 2), std::vector<int>(24, 0));
  EXPECT_FALSE(confirm_04ae(flat.data(), 24));
  EXPECT_FALSE(confirm_04ae(flat.data(), 2));
}

// The pass through CyrillicPairWiseRecognition on a fabricated model list.
class CyrillicPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _pcvtData = &cvt_;
    rc_.recogMode = 0xc0;
  }
  // The list: best with attribute attr at distance 100, then others
  // (attribute 0x40 + index, distance 200 + index), then в.
  void Run(std::vector<FETREC> f, u16 best, u16 attr, std::vector<u16> others = {}, const INKC *ink = nullptr) {
    cvt_.nStrokes = static_cast<unsigned char>(f.size());
    f.resize(CVT_MAX_STROKES);
    plxa_test::FillModels(best, attr, 0x432);
    for (size_t i = 0; i < others.size(); ++i) _ucMinModels[i + 1] = others[i];
    CyrillicPairWiseRecognition(&rc_, ink, f.data());
  }
  plxa_test::SavedPassState saved_;
  CVTDATA cvt_{};
  RCMODE rc_{};
};

TEST_F(CyrillicPassTest, Verdicts) {
  // The entry of the verdict's letter gives code and attribute, never the distance.
  Run({Line(10, 10, 10, 90), Line(10, 10, 60, 20), Line(60, 10, 60, 90)}, 0x41D, 0x2, {0x430, 0x41F});
  EXPECT_EQ(_ucMinModels[0], 0x41F);
  EXPECT_EQ(_cModelInfo[0], 0x42);
  EXPECT_EQ(_unMinDist[0], 100);
  // Only the other case listed: it is taken.
  Run({Line(10, 10, 10, 90), Line(10, 10, 60, 20), Line(60, 10, 60, 90)}, 0x41D, 0x2, {0x43F});
  EXPECT_EQ(_ucMinModels[0], 0x43F);
  // Not listed: nothing changes.
  Run({Line(10, 10, 10, 90), Line(10, 10, 60, 20), Line(60, 10, 60, 90)}, 0x41D, 0x2, {0x430});
  EXPECT_EQ(_ucMinModels[0], 0x41D);
  EXPECT_EQ(_cModelInfo[0], 0x2);
  // А of three strokes: a Н verdict first, П wins on A1 only after it.
  Run({Line(40, 10, 10, 90), Line(51, 10, 90, 90), Line(20, 60, 80, 60)}, 0x410, 0x1, {0x41D});
  EXPECT_EQ(_ucMinModels[0], 0x41D);
  Run({Line(40, 10, 10, 90), Line(50, 10, 90, 90), Line(20, 60, 80, 60)}, 0x410, 0x3, {0x41F});
  EXPECT_EQ(_ucMinModels[0], 0x410);  // the А verdict stops the chain
  // A code outside the table and a pass switched off leave the list.
  Run({Line(40, 10, 10, 90), Line(51, 10, 90, 90), Line(20, 60, 80, 60)}, 0x432, 0x1f, {0x41D});
  EXPECT_EQ(_ucMinModels[0], 0x432);
  EXPECT_EQ(_unMinDist[0], 100);
  // Є of two strokes with a straight curve: Е.
  Run({Line(20, 30, 40, 30), Curve(1)}, 0x404, 0x1, {0x415});
  EXPECT_EQ(_ucMinModels[0], 0x415);
  // Ү on the resampled ink, a lossy row: a straight stroke down is У;
  // without ink nothing changes.
  _uPairPassesOff &= ~kPairCyrillicLossy;
  INKC ink{};
  ink.nStrokes = 1;
  ink.nPoints = 40;
  ink.strokeStart[1] = 40;
  for (int k = 0; k < 40; ++k) ink.points[k] = RCPOINT{static_cast<i16>(100 + k), static_cast<i16>(100 + 5 * k)};
  cvt_.nStrokes = 1;
  std::vector<FETREC> f(CVT_MAX_STROKES, Line(10, 10, 40, 90));
  plxa_test::FillModels(0x4AE, 0x1, 0x432);
  _ucMinModels[3] = 0x423;
  CyrillicPairWiseRecognition(&rc_, &ink, f.data());
  EXPECT_EQ(_ucMinModels[0], 0x423);
  plxa_test::FillModels(0x4AE, 0x1, 0x423);
  CyrillicPairWiseRecognition(&rc_, nullptr, f.data());
  EXPECT_EQ(_ucMinModels[0], 0x4AE);
  _uPairPassesOff |= kPairCyrillicLossy;
  // The л/я row runs only with the lossy rows asked for.
  _uPairPassesOff |= kPairCyrillicLossy;
  Run({El(90, 70, 35, 40, 4)}, 0x41B, 0, {0x42F});
  EXPECT_EQ(_ucMinModels[0], 0x41B);
  _uPairPassesOff &= ~kPairCyrillicLossy;
  Run({El(90, 70, 35, 40, 4)}, 0x41B, 0, {0x42F});
  EXPECT_EQ(_ucMinModels[0], 0x42F);
  _uPairPassesOff |= kPairCyrillic;
  Run({Line(40, 10, 10, 90), Line(51, 10, 90, 90), Line(20, 60, 80, 60)}, 0x410, 0x1, {0x41D});
  EXPECT_EQ(_ucMinModels[0], 0x410);
}

TEST_F(CyrillicPassTest, DjeTsheBeRows) {
  _uPairPassesOff |= kPairCyrillicLossy;
  struct Row {
    const char *what;
    std::vector<FETREC> f;
    u16 best, attr;
    std::vector<u16> others;
    u16 want;
  } rows[] = {
      {"ћ 2 strokes: ђ", {kBar, ArchLeg(49)}, 0x45B, 0, {0x452}, 0x452},
      {"Ћ 2 strokes: the other case taken", {kBar, ArchLeg(49)}, 0x40B, 0, {0x452}, 0x452},
      {"Ћ 2 strokes with A0: untouched", {kBar, ArchLeg(49)}, 0x40B, 1, {0x452}, 0x40B},
      {"Б 2 strokes: Ђ", {kBar, BeBowl(57)}, 0x411, 0, {0x402}, 0x402},
      {"Ђ 3 strokes, A1: П", {Line(10, 10, 10, 90), Line(10, 10, 60, 10), Line(18, 19, 18, 90)}, 0x402, 2, {0x41F, 0x40B}, 0x41F},
      {"Ђ 3 strokes, A1: ћ is no verdict", {Line(10, 10, 10, 90), Line(10, 10, 60, 10), Line(18, 20, 18, 90)}, 0x402, 2, {0x41F, 0x40B}, 0x402},
      {"Ђ 3 strokes without A1: Ћ", {Line(10, 10, 10, 90), Line(10, 10, 60, 10), Line(18, 20, 18, 90)}, 0x402, 0, {0x41F, 0x40B}, 0x40B},
      {"Ђ 1 stroke: untouched", {ArchLeg(50)}, 0x402, 0, {0x40B}, 0x402},
      {"Ѓ: Ґ, the small letter listed", {kGheBody, Tick(60, 20)}, 0x403, 0, {0x491}, 0x491},
      {"ѓ: an accent keeps it", {kGheBody, Line(55, 5, 62, 0)}, 0x453, 0, {0x491}, 0x453},
      {"ё A0 is lossy", {kDot1, YoBody(39), kDot2}, 0x451, 1, {0x457}, 0x451},
  };
  for (const Row &r : rows) {
    Run(r.f, r.best, r.attr, r.others);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
    EXPECT_EQ(_unMinDist[0], 100) << r.what;
  }
}

TEST_F(CyrillicPassTest, LossyYoRow) {
  _uPairPassesOff &= ~kPairCyrillicLossy;
  Run({kDot1, YoBody(39), kDot2}, 0x451, 1, {0x457});
  EXPECT_EQ(_ucMinModels[0], 0x457);
  Run({kDot1, YoBody(40), kDot2}, 0x457, 1, {0x401});
  EXPECT_EQ(_ucMinModels[0], 0x401);
  Run({kDot1, YoBody(40), kDot2}, 0x457, 0, {0x401});
  EXPECT_EQ(_ucMinModels[0], 0x457);
}

// One stroke of ink through the given points, four times the grid.
INKC InkOf(const std::vector<RCPOINT> &q) {
  INKC ink{};
  ink.nStrokes = 1;
  ink.nPoints = static_cast<i16>(q.size());
  ink.strokeStart[1] = ink.nPoints;
  for (size_t k = 0; k < q.size(); ++k)
    ink.points[k] = RCPOINT{static_cast<i16>(100 + 4 * q[k].x), static_cast<i16>(100 + 4 * q[k].y)};
  return ink;
}

TEST_F(CyrillicPassTest, ResampledRows) {
  struct Row {
    const char *what;
    FETREC s1;
    std::vector<RCPOINT> ink;
    u16 best, attr;
    std::vector<u16> others;
    u16 want;
  } rows[] = {
      {"г A0: a Ч on the ink, ч on the strokes", ChStroke(), CheR(40), 0x433, 1, {0x447}, 0x447},
      {"Г A0: a Ч on the ink, у on the strokes", ChStroke(28), CheR(40), 0x413, 1, {0x443}, 0x443},
      {"Г A0: no bowl on the ink", ChStroke(), CheR(10), 0x413, 1, {0x447}, 0x413},
      {"Г without A0: untouched", ChStroke(), CheR(40), 0x413, 0, {0x447}, 0x413},
      {"а A0: an а stays", kA1, EePe(40, 42), 0x430, 1, {0x438, 0x43F}, 0x430},
      {"а A0: и, and и on the ink", EeStroke(0), EePe(40, 46), 0x430, 1, {0x438, 0x43F}, 0x438},
      {"а A0: и, and п on the ink", EeStroke(0), EePe(30, 36, 17), 0x430, 1, {0x438, 0x43F}, 0x43F},
      {"а without A0: untouched", EeStroke(0), EePe(30, 36, 17), 0x430, 0, {0x438, 0x43F}, 0x430},
  };
  for (const Row &r : rows) {
    const INKC ink = InkOf(r.ink);
    Run({r.s1}, r.best, r.attr, r.others, &ink);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
  }
  // One-stroke к: its own shape keeps к; else н, п, и or ц from the
  // resampled ink: a bowed joint is н, a straight one и, ц when the end
  // comes back up and left.
  const std::vector<u16> four = {0x43D, 0x438, 0x446, 0x43F};
  const FETREC stem = Line(20, 10, 20, 90);
  const INKC bowed = InkOf(EePe(10, 40)), straight = InkOf(EePe(40, 46)), back = InkOf(EeEnd(-10, -10));
  Run({KaOne(30, 55)}, 0x43A, 0, four, &bowed);
  EXPECT_EQ(_ucMinModels[0], 0x43A);
  Run({stem}, 0x43A, 0, four, &bowed);
  EXPECT_EQ(_ucMinModels[0], 0x43D);
  Run({stem}, 0x41A, 0, four, &straight);
  EXPECT_EQ(_ucMinModels[0], 0x438);
  Run({stem}, 0x41A, 0, four, &back);
  EXPECT_EQ(_ucMinModels[0], 0x446);
  Run({stem}, 0x41A, 0, four);
  EXPECT_EQ(_ucMinModels[0], 0x41A);
  // One-stroke Ы, Н and П: the ы chain on the resampled ink.
  const INKC yery = InkOf(Yery(29, 20));
  Run({stem}, 0x41D, 0, {0x44B}, &yery);
  EXPECT_EQ(_ucMinModels[0], 0x44B);
  Run({stem}, 0x43F, 0, {0x44B}, &yery);
  EXPECT_EQ(_ucMinModels[0], 0x44B);
  Run({stem}, 0x44B, 0, four, &straight);
  EXPECT_EQ(_ucMinModels[0], 0x438);
  Run({kA1}, 0x44B, 0, {0x438, 0x430}, &straight);
  EXPECT_EQ(_ucMinModels[0], 0x430);  // и on the ink, а on the features
  Run({stem}, 0x42B, 0, four);
  EXPECT_EQ(_ucMinModels[0], 0x42B);
  // One-stroke И: ц on A0, then the ы chain, ч on A1, а on A2.
  const std::vector<u16> five = {0x446, 0x44B, 0x447, 0x430, 0x43F};
  Run({stem}, 0x418, 1, five, &back);
  EXPECT_EQ(_ucMinModels[0], 0x446);
  Run({stem}, 0x418, 5, five, &back);
  EXPECT_EQ(_ucMinModels[0], 0x446);  // a verdict: the A2 test does not run
  Run({stem}, 0x438, 0, five, &yery);
  EXPECT_EQ(_ucMinModels[0], 0x44B);
  Run({stem}, 0x438, 1, five, &straight);
  EXPECT_EQ(_ucMinModels[0], 0x438);
  Run({Che(75)}, 0x438, 3, five, &straight);
  EXPECT_EQ(_ucMinModels[0], 0x447);
  Run({kA1}, 0x418, 4, five, &straight);
  EXPECT_EQ(_ucMinModels[0], 0x430);
  Run({Che(75)}, 0x418, 2, five);
  EXPECT_EQ(_ucMinModels[0], 0x447);  // no ink: the feature tests alone
  // Without ink to resample neither row gives a verdict.
  Run({ChStroke()}, 0x413, 1, {0x447});
  EXPECT_EQ(_ucMinModels[0], 0x413);
  Run({EeStroke(0)}, 0x430, 1, {0x438});
  EXPECT_EQ(_ucMinModels[0], 0x430);
}

TEST_F(CyrillicPassTest, KaRows) {
  // Two strokes: х on the first stroke; else к, or Қ with A0 when the
  // last stroke of the resampled ink twists up and to the left.
  Run({KaArms(20), Line(60, 10, 60, 90)}, 0x41A, 0, {0x445});
  EXPECT_EQ(_ucMinModels[0], 0x445);
  Run({Line(20, 10, 20, 90), KaArms(20)}, 0x43A, 1, {0x49A});
  EXPECT_EQ(_ucMinModels[0], 0x43A);  // no ink: к
  INKC ink{};
  ink.nStrokes = 2;
  const std::vector<RCPOINT> pts = {{100, 100}, {100, 200}, {100, 300}, {180, 100}, {130, 180},
                                    {175, 290}, {150, 260}, {130, 240}};
  ink.nPoints = static_cast<i16>(pts.size());
  ink.strokeStart[1] = 3;
  ink.strokeStart[2] = ink.nPoints;
  for (size_t k = 0; k < pts.size(); ++k) ink.points[k] = pts[k];
  const FETREC stem = Line(20, 10, 20, 90);
  Run({stem, stem}, 0x43A, 1, {0x432, 0x49B}, &ink);
  EXPECT_EQ(_ucMinModels[0], 0x49B);
  Run({stem, stem}, 0x43A, 0, {0x432, 0x49B}, &ink);
  EXPECT_EQ(_ucMinModels[0], 0x43A);
}

TEST_F(CyrillicPassTest, PenaltyRows) {
  struct Row {
    const char *what;
    std::vector<FETREC> f;
    u16 best, attr;
    int cvtWidth, cvtHeight;
    u16 wantDist;
  } rows[] = {
      {"Љ A0: joins 10 right", {Line(10, 10, 30, 90), Line(40, 90, 60, 60)}, 0x409, 1, 0, 0, 100},
      {"Љ A0: joins 11 right", {Line(10, 10, 30, 90), Line(41, 90, 60, 60)}, 0x409, 1, 0, 0, 600},
      {"Љ A0: joins 21 lower", {Line(10, 10, 30, 69), Line(30, 90, 60, 60)}, 0x459, 1, 0, 0, 600},
      {"Љ A1: 14 right of the first", {Line(10, 10, 30, 90), Line(44, 40, 60, 60)}, 0x409, 2, 0, 0, 1100},
      {"Љ A1: tops within 10", {Line(10, 10, 30, 90), Line(43, 19, 60, 60)}, 0x409, 2, 0, 0, 600},
      {"Љ A1: tops 10 apart", {Line(10, 10, 30, 90), Line(43, 20, 60, 60)}, 0x409, 2, 0, 0, 100},
      {"Љ 3 strokes A0: fits", {Line(10, 10, 10, 90), Line(20, 20, 30, 80), Line(40, 50, 60, 60)}, 0x409, 1, 0, 0, 100},
      {"Љ 3 strokes A0: second too deep", {Line(10, 10, 10, 90), Line(20, 20, 30, 81), Line(40, 50, 60, 60)}, 0x409, 1, 0, 0, 1100},
      {"Њ 4 strokes: too flat", {Line(10, 10, 10, 90), Line(15, 50, 40, 50), Line(40, 10, 40, 90), Line(45, 50, 60, 60)}, 0x40A, 1, 100, 39, 2100},
      {"Њ 4 strokes: fits", {Line(10, 10, 10, 90), Line(15, 50, 40, 50), Line(40, 10, 40, 90), Line(50, 50, 60, 60)}, 0x40A, 1, 100, 40, 100},
      {"Њ 4 strokes: last 11 right", {Line(10, 10, 10, 90), Line(15, 50, 40, 50), Line(40, 10, 40, 90), Line(51, 50, 60, 60)}, 0x40A, 1, 100, 40, 600},
      {"Њ 4 strokes: bowed third", {Line(10, 10, 10, 90), Line(15, 50, 40, 50), With(Line(40, 10, 40, 90), 5, 60, 45), Line(50, 50, 60, 60)}, 0x40A, 1, 100, 40, 1600},
      {"М 2 strokes A0+A1: joined", {Line(10, 90, 30, 10), Line(30, 10, 60, 90)}, 0x41C, 3, 0, 0, 600},
      {"М 2 strokes A0: joined", {Line(10, 90, 30, 10), Line(30, 10, 60, 90)}, 0x41C, 1, 0, 0, 100},
      {"М 2 strokes A0: 6 apart", {Line(10, 90, 30, 10), Line(36, 10, 60, 90)}, 0x43C, 1, 0, 0, 600},
      {"Ш 3 strokes: 6 apart", {Line(10, 10, 10, 90), Line(16, 10, 16, 90), Line(22, 10, 22, 90)}, 0x428, 1, 0, 0, 100},
      {"Ш 3 strokes: 7 apart", {Line(10, 10, 10, 90), Line(16, 10, 16, 90), Line(23, 10, 23, 90)}, 0x448, 1, 0, 0, 600},
      {"а 2 strokes: no bowl", {Line(50, 10, 50, 90), Line(60, 10, 60, 90)}, 0x430, 1, 0, 0, 1100},
      {"ѕ straight", {Line(50, 10, 40, 90)}, 0x455, 1, 0, 0, 600},
      {"ѕ straight without A0", {Line(50, 10, 40, 90)}, 0x455, 2, 0, 0, 100},
      {"Е straight, A0", {Line(50, 10, 40, 90)}, 0x415, 1, 0, 0, 600},
  };
  for (const Row &r : rows) {
    cvt_.box.width = static_cast<i16>(r.cvtWidth);
    cvt_.box.height = static_cast<i16>(r.cvtHeight);
    Run(r.f, r.best, r.attr);
    EXPECT_EQ(_unMinDist[0], r.wantDist) << r.what;
    EXPECT_EQ(_ucMinModels[0], r.best) << r.what;
  }
  // Њ of four strokes too flat keeps its penalty but turns Љ when the
  // first two strokes start together.
  cvt_.box.width = 100;
  cvt_.box.height = 39;
  Run({Line(10, 10, 10, 90), Line(15, 20, 40, 50), Line(40, 10, 40, 90), Line(45, 50, 60, 60)}, 0x40A, 1, {0x409});
  EXPECT_EQ(_ucMinModels[0], 0x409);
  EXPECT_EQ(_unMinDist[0], 2100);
}

TEST_F(CyrillicPassTest, DegenerateStrokes) {
  // Every stroke one point: no division by zero, no read past the
  // strokes given, and the answers of a test that cannot decide.
  const FETREC dot = Line(50, 50, 50, 50);
  _uPairPassesOff &= ~kPairCyrillicLossy;
  const u16 codes[] = {0x404, 0x406, 0x409, 0x40A, 0x410, 0x41D, 0x415, 0x41B, 0x41C, 0x41F, 0x420, 0x421,
                       0x422, 0x423, 0x425, 0x428, 0x42C, 0x430, 0x435, 0x455, 0x44F, 0x43F, 0x440,
                       0x49A, 0x4A2, 0x4AE, 0x4D8, 0x402, 0x40B, 0x411, 0x452, 0x45B, 0x401,
                       0x407, 0x403, 0x453, 0x413, 0x433, 0x41A, 0x43A, 0x42B, 0x44B, 0x418, 0x438};
  for (int n = 1; n <= 4; ++n)
    for (u16 c : codes) {
      Run(std::vector<FETREC>(n, dot), c, 0x1f, {0x41F, 0x413});
      EXPECT_NE(_ucMinModels[0], 0) << c;
    }
  std::vector<FETREC> f(CVT_MAX_STROKES, dot);
  EXPECT_EQ(pair_0433_from_0440_2(f.data(), 0x420), 0x420);  // the line's ends coincide
  EXPECT_TRUE(PAIR_confirm_Hs_1stk(&dot));
  cvt_.nStrokes = 1;
  CyrillicPairWiseRecognition(nullptr, nullptr, f.data());
  CyrillicPairWiseRecognition(&rc_, nullptr, nullptr);
  _pcvtData = nullptr;
  CyrillicPairWiseRecognition(&rc_, nullptr, f.data());
}


// The raw ink of a feature stroke: four times its grid plus 100, with a
// point halfway along each step between feature points, so feature point
// k is raw point 2k; raw points moved by the given steps. Its size is
// set to 320, the height of kM on the raw ink.
struct RawInk {
  INKC ink{};
  CVTDATA cvt{};
  FETREC f[CVT_MAX_STROKES]{};
};
std::unique_ptr<RawInk> MakeRaw(const Pts &fet, std::vector<std::array<int, 3>> moves = {}) {
  auto r = std::make_unique<RawInk>();
  r->f[0] = Stroke(fet);
  std::vector<RCPOINT> raw;
  for (int k = 0; k < 12; ++k) {
    raw.push_back(RCPOINT{static_cast<i16>(100 + 4 * fet[k].first), static_cast<i16>(100 + 4 * fet[k].second)});
    if (k < 11)
      raw.push_back(RCPOINT{static_cast<i16>(100 + 2 * (fet[k].first + fet[k + 1].first)),
                            static_cast<i16>(100 + 2 * (fet[k].second + fet[k + 1].second))});
  }
  for (const auto &m : moves) {
    raw[m[0]].x = static_cast<i16>(raw[m[0]].x + m[1]);
    raw[m[0]].y = static_cast<i16>(raw[m[0]].y + m[2]);
  }
  r->ink.nStrokes = 1;
  r->ink.nPoints = static_cast<i16>(raw.size());
  r->ink.strokeStart[1] = r->ink.nPoints;
  for (size_t k = 0; k < raw.size(); ++k) r->ink.points[k] = raw[k];
  r->cvt.nStrokes = 1;
  for (int k = 0; k < 12; ++k) r->cvt.stroke[0].sampleIndex[k] = static_cast<i16>(2 * k);
  r->cvt.box.size = 320;
  return r;
}

// An п with a lead-in up to its first top: its alternation ends at the
// last point. An ш whose last down-stroke comes before its last top.
const Pts kLeadIn = {{10, 30}, {15, 20}, {20, 10}, {20, 37}, {20, 63}, {20, 90},
                     {27, 63}, {33, 37}, {40, 10}, {40, 37}, {40, 63}, {40, 90}};
const Pts kLateArch = {{10, 10}, {10, 50}, {10, 90}, {20, 50}, {30, 10}, {30, 50},
                       {32, 70}, {34, 90}, {36, 85}, {38, 95}, {40, 80}, {42, 70}};

TEST(CyrillicRawTests, TurningPointsOfAnM) {
  int o[6] = {};
  auto m = MakeRaw(kM);
  ASSERT_TRUE(GetFetIdxsLikeM(&m->ink, &m->cvt, m->f, o));
  EXPECT_EQ(std::vector<int>(o, o + 6), (std::vector<int>{0, 4, 8, 12, 16, 20}));
  // The first bottom refined on the raw ink: a raw point lower and to
  // the right of the feature point wins.
  auto low = MakeRaw(kM, {{3, 10, 90}});
  ASSERT_TRUE(GetFetIdxsLikeM(&low->ink, &low->cvt, low->f, o));
  EXPECT_EQ(o[1], 3);
  auto lead = MakeRaw(kLeadIn), late = MakeRaw(kLateArch);
  EXPECT_FALSE(GetFetIdxsLikeM(&lead->ink, &lead->cvt, lead->f, o));
  EXPECT_FALSE(GetFetIdxsLikeM(&late->ink, &late->cvt, late->f, o));
  EXPECT_FALSE(GetFetIdxsLikeM(nullptr, &m->cvt, m->f, o));
  EXPECT_FALSE(GetFetIdxsLikeM(&m->ink, nullptr, m->f, o));
  EXPECT_FALSE(GetFetIdxsLikeM(&m->ink, &m->cvt, nullptr, o));
  // An empty first stroke is skipped, as the converted ink skips it.
  auto skip = MakeRaw(kM);
  skip->ink.nStrokes = 2;
  skip->ink.strokeStart[1] = 0;
  skip->ink.strokeStart[2] = skip->ink.nPoints;
  ASSERT_TRUE(GetFetIdxsLikeM(&skip->ink, &skip->cvt, skip->f, o));
  EXPECT_EQ(o[5], 20);
  // Stroke bounds outside the points: no stroke.
  skip->ink.strokeStart[2] = static_cast<i16>(skip->ink.nPoints + 1);
  EXPECT_FALSE(GetFetIdxsLikeM(&skip->ink, &skip->cvt, skip->f, o));
  // Too few raw points for the feature points' indexes, an index record
  // running backwards, or fewer than three points: no m.
  auto few = MakeRaw(kM);
  few->ink.nPoints = 21;
  few->ink.strokeStart[1] = 21;
  EXPECT_FALSE(GetFetIdxsLikeM(&few->ink, &few->cvt, few->f, o));
  few->ink.nPoints = 23;
  few->ink.strokeStart[1] = 23;
  ASSERT_TRUE(GetFetIdxsLikeM(&few->ink, &few->cvt, few->f, o));
  few->cvt.stroke[0].sampleIndex[5] = -7;
  EXPECT_FALSE(GetFetIdxsLikeM(&few->ink, &few->cvt, few->f, o));
  auto two = MakeRaw(kM);
  two->ink.nPoints = 2;
  two->ink.strokeStart[1] = 2;
  for (int k = 0; k < 12; ++k) two->cvt.stroke[0].sampleIndex[k] = static_cast<i16>(k < 6 ? 0 : 1);
  EXPECT_FALSE(GetFetIdxsLikeM(&two->ink, &two->cvt, two->f, o));
}

TEST(CyrillicRawTests, ThresholdTable) {
  using Moves = std::vector<std::array<int, 3>>;
  auto w = [](const INKC *i, const CVTDATA *c, const FETREC *f, u16 d) { return pair_0442_from_0448_1(i, c, f, d); };
  auto z = [](const INKC *i, const CVTDATA *c, const FETREC *f, u16 d) { return pair_0436_from_0448_1(i, c, f, d); };
  auto t = [](const INKC *i, const CVTDATA *c, const FETREC *f, u16 d) { return pair_0442_from_0436_1(i, c, f, d); };
  struct Row {
    const char *what;
    Pts fet;
    Moves moves;
    u16 (*test)(const INKC *, const CVTDATA *, const FETREC *, u16);
    u16 def, want;
  } rows[] = {
      {"ш/т: straight strokes", kM, {}, w, 0, 0x442},
      {"ш/т: bowed 8 left and 8 right", kM, {{1, 8, 0}, {9, -8, 0}}, w, 0, 0x442},
      {"ш/т: 7 left, 8 right", kM, {{1, 7, 0}, {9, -8, 0}}, w, 0, 0x448},
      {"ш/т: no m, the default", kLeadIn, {}, w, 0x448, 0x448},
      {"т/ж: straight strokes, the default", kM, {}, t, 0x436, 0x436},
      {"т/ж: the last stroke in to 55/80", kM, {{18, -25, 0}}, t, 0, 0x436},
      {"т/ж: in to 56/80", kM, {{18, -24, 0}}, t, 0, 0},
      {"т/ж: the middle top 1 in, the last stroke beyond it", kM, {{16, -1, 0}, {20, 1, 0}}, t, 0, 0x442},
      {"т/ж: the first stroke in to 31/80", kM, {{2, 49, 0}}, t, 0, 0x436},
      {"т/ж: in to 32/80", kM, {{2, 48, 0}}, t, 0, 0},
      {"т/ж: the second arch bowed 13", kM, {{15, -14, 0}}, t, 0, 0x442},
      {"т/ж: bowed 12", kM, {{15, -13, 0}}, t, 0, 0},
      {"т/ж: the last stroke all on one side", kM, {{17, 1, 0}, {18, 1, 0}, {19, 1, 0}}, t, 0, 0x442},
      {"т/ж: no m, the default", kLateArch, {}, t, 0x436, 0x436},
      {"ш/ж: straight strokes", kM, {}, z, 0, 0x448},
      {"ш/ж: the first stroke in to 56/80", kM, {{2, 24, 0}}, z, 0, 0x448},
      {"ш/ж: in to 55/80, no bow", kM, {{2, 25, 0}}, z, 0, 0x436},
      {"ш/ж: the first stroke in to 58/80, the last 78/80", kM, {{2, 22, 0}, {18, -2, 0}}, z, 0, 0x436},
      {"ш/ж: in to 17/80, the last 79/80, bowed", kM, {{2, 63, 0}, {18, -1, 0}, {5, 5, 0}}, z, 0, 0x436},
      {"ш/ж: in to 55/80, the first rise bowed", kM, {{2, 25, 0}, {5, 5, 0}}, z, 0, 0x448},
      {"ш/ж: bowed less", kM, {{2, 25, 0}, {5, 4, 0}}, z, 0, 0x436},
      {"ш/ж: in to 16/80, bowed", kM, {{2, 64, 0}, {5, 5, 0}}, z, 0, 0x448},
      {"ш/ж: in to 15/80, bowed", kM, {{2, 65, 0}, {5, 5, 0}}, z, 0, 0x436},
      {"ш/ж: the last stroke in to 46/80, bowed 4/100 of the ink", kM, {{2, 25, 0}, {18, -34, 0}, {5, 14, 0}}, z, 0, 0x448},
      {"ш/ж: bowed 3/100", kM, {{2, 25, 0}, {18, -34, 0}, {5, 13, 0}}, z, 0, 0x436},
      {"ш/ж: in to 47/80, bowed 1/100", kM, {{2, 25, 0}, {18, -33, 0}, {5, 5, 0}}, z, 0, 0x448},
      {"ш/ж: the last stroke all on one side", kM, {{2, 50, 0}, {17, 1, 0}, {18, 1, 0}, {19, 1, 0}}, z, 0, 0x448},
      {"ш/ж: the same on both sides", kM, {{2, 50, 0}}, z, 0, 0x436},
      {"ш/ж: no m, the default", kLeadIn, {}, z, 0x436, 0x436},
  };
  for (const Row &r : rows) {
    auto m = MakeRaw(r.fet, r.moves);
    EXPECT_EQ(r.test(&m->ink, &m->cvt, m->f, r.def), r.want) << r.what;
  }
}

TEST_F(CyrillicPassTest, MLikeRows) {
  using Moves = std::vector<std::array<int, 3>>;
  const Moves bowed = {{1, 7, 0}, {9, -8, 0}}, topIn = {{16, -1, 0}}, bowedTopIn = {{1, 7, 0}, {9, -8, 0}, {16, -1, 0}};
  const Moves narrow = {{2, 49, 0}};
  struct Row {
    const char *what;
    Moves moves;
    u16 best, attr;
    std::vector<u16> others;
    bool lossy;
    u16 want;
  } rows[] = {
      {"ж A0: т, then т against ш", topIn, 0x436, 1, {0x442, 0x448}, false, 0x442},
      {"ж A0: т, then ш", bowedTopIn, 0x436, 1, {0x442, 0x448}, false, 0x448},
      {"ж A0: the default keeps ж", {}, 0x436, 1, {0x442, 0x448}, false, 0x436},
      {"Ж A1: ш against ж", {}, 0x416, 2, {0x442, 0x448}, false, 0x448},
      {"Ж A0+A1: the т verdict stands", topIn, 0x416, 3, {0x442, 0x448}, false, 0x442},
      {"Ж without A0, A1: untouched", topIn, 0x416, 0, {0x442, 0x448}, false, 0x416},
      {"ш A0: т, and т against ж keeps its default т", {}, 0x448, 1, {0x442, 0x436}, false, 0x442},
      {"ш A0: ш", bowed, 0x448, 1, {0x442, 0x436}, false, 0x448},
      {"Ш A0+A1: т, then т against ж gives ж", {{1, 7, 0}, {9, -8, 0}, {2, 49, 0}}, 0x428, 3, {0x442, 0x436}, false, 0x436},
      {"Ш A0+A1: т stands", {}, 0x428, 3, {0x442, 0x436}, false, 0x442},
      {"т A1 is lossy", narrow, 0x442, 2, {0x436}, false, 0x442},
      {"т A1 lossy on: ж, then ж against ш", narrow, 0x442, 2, {0x436}, true, 0x436},
      {"т A2 lossy on: ш", bowed, 0x442, 4, {0x448}, true, 0x448},
  };
  for (const Row &r : rows) {
    auto m = MakeRaw(kM, r.moves);
    _pcvtData = &m->cvt;
    if (r.lossy) _uPairPassesOff &= ~kPairCyrillicLossy;
    else _uPairPassesOff |= kPairCyrillicLossy;
    plxa_test::FillModels(r.best, r.attr, 0x432);
    for (size_t i = 0; i < r.others.size(); ++i) _ucMinModels[i + 1] = r.others[i];
    CyrillicPairWiseRecognition(&rc_, &m->ink, m->f);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
    EXPECT_EQ(_unMinDist[0], 100) << r.what;
  }
  // Without raw ink every one of these tests gives its default.
  auto m = MakeRaw(kM, topIn);
  _pcvtData = &m->cvt;
  plxa_test::FillModels(0x436, 3, 0x442);
  CyrillicPairWiseRecognition(&rc_, nullptr, m->f);
  EXPECT_EQ(_ucMinModels[0], 0x436);
}

TEST(CyrillicRawTests, ZeDeRows) {
  // д against у: the start's offset from the tail against the ink's size
  // (the З's start lies 49.7 of it); з against д: the upper bowl on the
  // raw ink is 110 deep, and 30 times that against the size.
  struct Row {
    const char *what;
    FETREC s;
    int size;
    u16 (*test)(const RawInk &);
    u16 want;
  } rows[] = {
      {"д/у: size 497", ZeShape(40, 35, 40), 497, [](const RawInk &r) { return pair_0434_from_0443_1(&r.ink, &r.cvt, 0); }, 0x443},
      {"д/у: size 498", ZeShape(40, 35, 40), 498, [](const RawInk &r) { return pair_0434_from_0443_1(&r.ink, &r.cvt, 0); }, 0x434},
      {"з/д: size 3300", ZeShape(40, 35, 40), 3300, [](const RawInk &r) { return pair_0434_from_0437(r.f, &r.ink, &r.cvt); }, 0x437},
      {"з/д: size 3301", ZeShape(40, 35, 40), 3301, [](const RawInk &r) { return pair_0434_from_0437(r.f, &r.ink, &r.cvt); }, 0x434},
      {"з/д: a у turns the other way at its start", UShape(), 320, [](const RawInk &r) { return pair_0434_from_0437(r.f, &r.ink, &r.cvt); }, 0x434},
  };
  for (const Row &r : rows) {
    Pts p;
    for (const PT8 &q : r.s.pts) p.push_back({q.x, q.y});
    auto m = MakeRaw(p);
    m->cvt.box.size = static_cast<i16>(r.size);
    EXPECT_EQ(r.test(*m), r.want) << r.what;
  }
  // Without raw ink: the default, and no verdict for з/д past its top.
  const FETREC ze = ZeShape(40, 35, 40);
  auto m = MakeRaw(kM);
  EXPECT_EQ(pair_0434_from_0443_1(nullptr, &m->cvt, 0x443), 0x443);
  EXPECT_EQ(pair_0434_from_0437(&ze, nullptr, &m->cvt), 0);
}

TEST_F(CyrillicPassTest, RawLetterRows) {
  auto feat = [](const FETREC &f) {
    Pts p;
    for (const PT8 &q : f.pts) p.push_back({q.x, q.y});
    return p;
  };
  const Pts ze = feat(ZeShape(40, 35, 40)), zeOpen = feat(ZeShape(36, 35, 31)), u = feat(UShape()), ch = feat(ChStroke());
  const Pts sha = feat(With(With(MStroke(), 3, 20, 60), 10, 50, 85)), shcha = feat(With(With(MStroke(), 3, 20, 60), 10, 50, 86));
  struct Row {
    const char *what;
    Pts fet;
    int size;
    u16 best, attr;
    std::vector<u16> others;
    u16 want;
  } rows[] = {
      {"з A0: a cusp keeps з", ze, 320, 0x437, 1, {0x408}, 0x437},
      {"З A0: too open a cusp: Ј", zeOpen, 320, 0x417, 1, {0x408}, 0x408},
      {"з A1: з stands, A0 not run", ze, 320, 0x437, 3, {0x408, 0x434}, 0x437},
      {"з A1: д, and д on the raw ink", ze, 3301, 0x437, 2, {0x434}, 0x434},
      {"з A2: a у", u, 320, 0x437, 4, {0x423}, 0x423},
      {"д A1: з, and з against У", ze, 320, 0x434, 2, {0x437, 0x423}, 0x437},
      {"д A0: д on the raw ink", ze, 498, 0x434, 1, {0x443, 0x446}, 0x434},
      {"у A0: д, then д against з on the start", u, 3301, 0x443, 1, {0x434}, 0x434},
      {"у A2: ч", ch, 320, 0x443, 4, {0x447}, 0x447},
      {"Щ: ш", sha, 320, 0x429, 0, {0x448}, 0x448},
      {"щ: щ", shcha, 320, 0x449, 0, {0x448}, 0x449},
  };
  for (const Row &r : rows) {
    auto m = MakeRaw(r.fet);
    m->cvt.box.size = static_cast<i16>(r.size);
    _pcvtData = &m->cvt;
    plxa_test::FillModels(r.best, r.attr, 0x432);
    for (size_t i = 0; i < r.others.size(); ++i) _ucMinModels[i + 1] = r.others[i];
    CyrillicPairWiseRecognition(&rc_, &m->ink, m->f);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
  }
  // A З of two strokes is left alone.
  auto m = MakeRaw(zeOpen);
  m->cvt.nStrokes = 2;
  _pcvtData = &m->cvt;
  plxa_test::FillModels(0x417, 7, 0x408);
  CyrillicPairWiseRecognition(&rc_, &m->ink, m->f);
  EXPECT_EQ(_ucMinModels[0], 0x417);
}

TEST_F(CyrillicPassTest, LossyTseCheRows) {
  // Ц and Ч of one stroke on the resampled ink, only with the lossy rows.
  struct Row {
    const char *what;
    FETREC s1;
    std::vector<RCPOINT> ink;
    u16 best, attr;
    bool lossy;
    u16 want;
  } rows[] = {
      {"ц A3: a straight end is ч", Line(20, 10, 20, 90), UpHook(0), 0x446, 8, true, 0x447},
      {"ц A3 without the lossy rows: untouched", Line(20, 10, 20, 90), UpHook(0), 0x446, 8, false, 0x446},
      {"ч A1: the end back up and left is ц", Line(20, 10, 20, 90), UpHook(-2), 0x447, 2, true, 0x446},
      {"ч A2 alone: и on the features, ц on the resampled ink", Che(76), EeEnd(-10, -10), 0x447, 4, true, 0x446},
      {"ч A2 alone: ч on the features", Che(75), EeEnd(-10, -10), 0x447, 4, true, 0x447},
  };
  for (const Row &r : rows) {
    if (r.lossy) _uPairPassesOff &= ~kPairCyrillicLossy;
    else _uPairPassesOff |= kPairCyrillicLossy;
    const INKC ink = InkOf(r.ink);
    Run({r.s1}, r.best, r.attr, {0x446, 0x447, 0x438}, &ink);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
  }
}

TEST_F(CyrillicPassTest, RawDegenerateInk) {
  // Every raw point the same under a well-formed m: the six turning
  // points coincide, every chord is empty, and each test answers as it
  // does for a missing bow or a zero product.
  auto same = MakeRaw(kM);
  for (int k = 0; k < same->ink.nPoints; ++k) same->ink.points[k] = RCPOINT{200, 200};
  int o[6];
  ASSERT_TRUE(GetFetIdxsLikeM(&same->ink, &same->cvt, same->f, o));
  EXPECT_EQ(pair_0442_from_0448_1(&same->ink, &same->cvt, same->f, 0), 0x442);
  EXPECT_EQ(pair_0436_from_0448_1(&same->ink, &same->cvt, same->f, 0), 0x448);
  EXPECT_EQ(pair_0442_from_0436_1(&same->ink, &same->cvt, same->f, 0), 0x442);
  EXPECT_EQ(pair_0434_from_0443_1(&same->ink, &same->cvt, 0x443), 0x443);
  EXPECT_EQ(pair_0434_from_0437(same->f, &same->ink, &same->cvt), 0x434);
  // One raw point, a zero size, and feature strokes of one point: no
  // division by zero, no read outside the points.
  auto one = MakeRaw(kM);
  one->ink.nPoints = 1;
  one->ink.strokeStart[1] = 1;
  one->cvt.box.size = 0;
  const FETREC dot = Line(50, 50, 50, 50);
  const u16 codes[] = {0x416, 0x436, 0x417, 0x437, 0x422, 0x442, 0x423, 0x443, 0x426, 0x446,
                       0x427, 0x447, 0x428, 0x448, 0x429, 0x449, 0x434};
  _uPairPassesOff &= ~kPairCyrillicLossy;
  for (RawInk *r : {same.get(), one.get()})
    for (bool dots : {false, true})
      for (u16 c : codes) {
        if (dots) std::fill(std::begin(r->f), std::end(r->f), dot);
        _pcvtData = &r->cvt;
        plxa_test::FillModels(c, 0x1f, 0x432);
        CyrillicPairWiseRecognition(&rc_, &r->ink, r->f);
        EXPECT_NE(_ucMinModels[0], 0) << c;
        EXPECT_EQ(_unMinDist[0], 100) << c;
      }
  const FETREC top = Stroke({{10, 5}, {12, 5}, {14, 40}, {16, 90}, {18, 40}, {20, 5}, {22, 40}, {24, 90}, {26, 40},
                             {28, 5}, {30, 40}, {32, 90}});
  EXPECT_EQ(pair_0408_from_0417(&dot, 1, 0x417), 0x408);
  EXPECT_EQ(pair_0433_from_0442_1(&dot, 0x442), 0x433);
  EXPECT_EQ(pair_0436_from_0442_1(&dot, 0x442), 0x442);
  EXPECT_EQ(confirm_0436_0442_0448_0449_1(&dot, 0x449), 0x449);
  EXPECT_EQ(pair_0443_from_0446(&dot, 0x446), 0x446);
  EXPECT_EQ(pair_0423_from_0437_1(&dot), 0x437);
  // The topmost point at P0 and P1: nothing before P0 is read.
  EXPECT_NE(pair_0408_from_0417(&top, 1, 0x417), 0);
  EXPECT_NE(confirm_0436_0442_0448_0449_1(&top, 0x429), 0);
  EXPECT_NE(pair_0433_from_0442_1(&top, 0x442), 0);
}

}  // namespace
