/*
 * Checks the Greek look-alike tests by bracketing their limits: strokes built from literal points
 * differ by a unit or so in one coordinate, and the expected code or distance changes between
 * them. The stroke builders feed the feature-stroke tests directly, while Raw turns a point list
 * into raw ink, an index map and a box for the tests that read raw ink. The fixture then sends the
 * same shapes through GreekPairWiseRecognition and looks at what it leaves in the best entry. That
 * pass works on globals as well as its arguments, so Run fills them before the call, and a switch
 * bit changed in _uPairPassesOff holds for the cases after it.
 */
#include "classifier/pairwise_greek.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <vector>

#include "classifier/testing/feature_fixture.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"

namespace {

using plxa_test::AccentRing;
using plxa_test::Line;
using plxa_test::Pts;
using plxa_test::Stroke;
using plxa_test::With;

// Twelve points going down by 8 with the x given.
FETREC Xs(const std::vector<int> &x, int y0 = 0, int y1 = 4) {
  Pts p;
  // P0 and P1 take their own heights, by default 0 and 4, so a case can tip the start alone: with
  // the same x step of 8 back, y1 2 counts as level (0x3B6) and y1 3 as a real start to the left
  // (0x3BE). x is read without a check and must hold twelve values.
  for (int k = 0; k < 12; ++k) p.push_back({x[k], k == 0 ? y0 : k == 1 ? y1 : 8 * k});
  return Stroke(p);
}
// A Z in one stroke: a bar along y 10 from x 10 to 90, the diagonal back to (10, 90) at P7, then
// the bottom bar out to x 95. It serves both directions of the same pair: pair_03c4_from_0396 has
// to keep 0x396 for it, and the pass has to turn a best 0x3C4 into 0x396 when 0x396 is second.
FETREC Zeta() {
  return Stroke({{10, 10}, {37, 10}, {63, 10}, {90, 10}, {70, 30}, {50, 50}, {30, 70}, {10, 90}, {37, 90},
                 {63, 90}, {90, 90}, {95, 90}});
}
// Down x = 50, the lowest point at P9, then up and to the left.
FETREC HookedStem() {
  // P9 lies inside the range 4..10 that the Ι test is given, and the two points after it step back
  // up and left; that hook is what sets this stroke apart from the plain stem, which stays 0x3C4.
  return Stroke({{50, 0}, {50, 10}, {50, 20}, {50, 30}, {50, 40}, {50, 50}, {50, 60}, {50, 70}, {50, 80},
                 {50, 90}, {45, 85}, {40, 80}});
}
// A w with its middle peak at P6.
FETREC Omega() {
  // The bottoms are P4 (25, 80) and P8 (55, 80). The Ν cases move P0 alone: at x 18 the first
  // bottom turns 160 and the stroke stays 0x3C9, at x 19 it turns 165 and becomes 0x39D. Changing
  // P0 or P4 here shifts both rows.
  return Stroke({{10, 10}, {12, 30}, {15, 50}, {20, 70}, {25, 80}, {32, 60}, {40, 30}, {48, 60}, {55, 80},
                 {60, 70}, {65, 50}, {68, 30}});
}
// Twelve points going down by 8 from y 10 with the x given.
FETREC Zig(const std::vector<int> &x) {
  // The fixed step of 8 in y leaves x as the only variable, so a bend's angle follows from the x
  // steps alone. Twelve values are needed, as x is indexed without a check.
  Pts p;
  for (int k = 0; k < 12; ++k) p.push_back({x[k], 10 + 8 * k});
  return Stroke(p);
}
// Left bends at P2 and P6, d1 and d2 deep, a right bend between.
FETREC Bends(int d1, int d2) {
  // With y stepping by 8, a left bend turns by twice atan(d / 8): d 8 gives 90 degrees, 12 about
  // 113, 13 about 117 and 16 about 127, which the rows call 90, 110, 120 and 130. The bends reach
  // x 60 - 2 * d, so d must stay at 30 or below to keep x from going negative.
  return Zig({60, 60 - d1, 60 - 2 * d1, 60 - d1, 60, 60 - d2, 60 - 2 * d2, 60 - d2, 60, 70, 80, 90});
}
// An ε of two arcs 30 deep whose joint at P5 reaches x m.
FETREC EpsilonArcs(int m) { return Zig({50, 30, 20, 20, 25, m, 25, 20, 20, 30, 50, 55}); }
// The accent mark of the two-stroke cases. It starts at y 0, above the bodies it is paired with,
// and the tests pick the body by the lower start, not by position in the array; that is why rows
// put it first as well as second.
const FETREC kAccent = Line(50, 0, 55, 5);

// A cup from the top left: half-width w63 at y 63 and w36 at y 36 (the
// right arm extra wider there), both arms straight, the bottom at P5.
FETREC Arms(int w63, int w36, int extra = 0) {
  // x of an arm at height y, side -1 for the left and 1 for the right, about the axis x 50.
  auto x = [&](int y, int side) {
    // Two straight pieces meet at y 63: below it the half-width shrinks from w63 to 4 at y 90,
    // above it it runs through w36 at y 36 and on. Arms(14, 19) gives 14 at 63 and 14 + 5 * 27 /
    // 27 = 19 at 36, so the cup is 28 and 38 wide there, the "38 wide over 28" of its row. An
    // extra of 4 makes it 42, half as wide again as 28, and the answer changes to 0x3BD.
    int hw = y >= 63 ? 4 + (w63 - 4) * (90 - y) / 27 : w63 + (w36 - w63) * (63 - y) / 27;
    return 50 + side * hw + (side > 0 && y == 36 ? extra : 0);
  };
  // 36 and 63 are sampled heights, so the two widths under test sit exactly on points and do not
  // depend on interpolation between them.
  const int ys[6] = {10, 36, 50, 63, 76, 90};
  Pts p;
  for (int k = 0; k < 6; ++k) p.push_back({x(ys[k], -1), ys[k]});
  // The right arm is walked from the bottom up, which makes the cup one stroke from top left to
  // top right. Its first point is raised by 1 to y 89, leaving P5 at (46, 90) as the single lowest
  // point; with both at 90 the bottom would be a tie.
  for (int k = 5; k >= 0; --k) p.push_back({x(ys[k], 1), ys[k] - (k == 5 ? 1 : 0)});
  return Stroke(p);
}
// A cup whose bottom at P6 is d either side of its neighbours.
FETREC Vee(int d) {
  // P5 and P7 lie 6 above P6, so the bottom turns by 180 - 2 * atan(d / 6) degrees and a smaller d
  // is a sharper corner: d 3 gives about 127, the row's 130 and 0x3BD, while d 4 gives about 113,
  // the row's 110 and 0x3C5.
  return Stroke({{20, 10}, {20, 25}, {20, 40}, {22, 55}, {30, 70}, {50 - d, 84}, {50, 90}, {50 + d, 84},
                 {70, 70}, {78, 55}, {80, 40}, {80, 25}});
}
// Round at the bottom, the arms flaring out at the top.
FETREC Flared() {
  // Here the width is 96 at y 36 (x 2 to 98) and 60 at y 63 (x 20 to 80), a ratio of 1.6 and so
  // more than the 42 over 28 that makes Arms a ν. The expected answer is still 0x3C5: spread arms
  // do not make a ν of this shape, whose bottom has no single corner.
  return Stroke({{1, 10}, {2, 36}, {20, 63}, {26, 74}, {34, 83}, {44, 88}, {56, 88}, {66, 83}, {74, 74},
                 {80, 63}, {98, 36}, {99, 10}});
}
// Flips x about 50 on a copy and keeps the order of the points, so a cup written left to right
// becomes one written right to left. Coordinates are unsigned bytes: an x above 100 would wrap
// round, so strokes passed here must stay within 0..100.
FETREC Mirror(FETREC f) {
  for (PT8 &p : f.pts) p.x = static_cast<unsigned char>(100 - p.x);
  return f;
}
// An ο from its top right, counter-clockwise: P0 at (x0, y0) from P1
// (45, 32); P10 at (62, y10) just before the end (52, 30).
FETREC Ring(int x0 = 55, int y0 = 30, int y10 = 29) {
  // P1 and P11 are fixed, so y0 alone sets the direction in and y10 alone the direction out. With
  // y0 16 the stroke falls 16 over 10 across, about 58 degrees, the row's 60; y0 33 rises 1 over
  // 10, its 355. At the other end y10 44 falls off by 14 over 10, about 54 degrees the other way,
  // its 305. An x0 of 110 moves the start 58 away from the end and opens the ring.
  return Stroke({{x0, y0}, {45, 32}, {35, 40}, {32, 52}, {35, 64}, {45, 72}, {58, 72}, {66, 64}, {68, 52},
                 {66, 40}, {62, y10}, {52, 30}});
}
// A tail along y 50 from P7 to P11, P5 and P6 h above it.
FETREC Tail(int h) {
  // h is the height of P5 and P6 above the tail and may be at most 50, as their y is 50 - h. The
  // limit lies between 27 and 28: 28 keeps 0x3B8, 27 gives 0x3B1. One case also moves P6 to x 60,
  // so that the next step to P7 at x 40 runs backwards, and expects 0x3B1 in spite of the 28.
  return Stroke({{10, 80}, {20, 90}, {30, 85}, {25, 70}, {28, 60}, {30, 50 - h}, {35, 50 - h}, {40, 50}, {50, 50},
                 {60, 50}, {70, 50}, {80, 50}});
}

// A one-stroke η: down the stem from (x0, 20) to P2, back up, over the
// arch and down the right leg; P1 at x1.
FETREC EtaStroke(int x0 = 20, int x1 = 20) {
  // Moving x0 slides the start along y 20 and x1 bows the stem. Against the line from P2 (20, 70)
  // to P6 (55, 25), x0 24 lies 27 off and x0 25 lies 26 off, the two sides of the α against η
  // limit; against the line from P2 to P4 (30, 30), x0 7 lies 24 off and 8 lies 23, those of η
  // against Λ. The stroke is 80 tall, so a limit scaled by its own height is looser than one on
  // the grid of 100: that is how x0 25 is α alone and ή with an accent.
  return Stroke({{x0, 20}, {x1, 45}, {20, 70}, {22, 50}, {30, 30}, {45, 22}, {55, 25}, {60, 40}, {60, 60},
                 {60, 80}, {60, 95}, {60, 100}});
}


// One raw stroke for the raw-ink tests: its points, the index map (even
// spacing unless given) and the ink's box from the points.
struct RawInk {
  // make_unique value-initialises the records. RawInk owns both and can be moved but not copied,
  // so tables hold a pointer to one or build it from points inside their loop, and the pointers
  // handed to the tests are good only while the RawInk lives.
  std::unique_ptr<INKC> ink = std::make_unique<INKC>();
  std::unique_ptr<CVTDATA> cvt = std::make_unique<CVTDATA>();
};
// Fills one stroke and leaves the other fields as created. p needs at least one point, and a map
// given by hand needs twelve entries; the entries are not checked against p, which lets the
// bad-input test pass indices outside the ink.
RawInk Raw(const Pts &p, std::vector<int> map = {}) {
  RawInk r;
  const int n = static_cast<int>(p.size());
  r.ink->nStrokes = 1;
  r.ink->nPoints = static_cast<i16>(n);
  // strokeStart[1] is one past the last point of the first stroke and at the same time the start
  // of a second one.
  r.ink->strokeStart[1] = static_cast<i16>(n);
  int x0 = 0x7fff, y0 = 0x7fff, x1 = -1, y1 = -1;
  for (int k = 0; k < n; ++k) {
    r.ink->points[k] = RCPOINT{static_cast<i16>(p[k].first), static_cast<i16>(p[k].second)};
    x0 = std::min(x0, p[k].first), x1 = std::max(x1, p[k].first);
    y0 = std::min(y0, p[k].second), y1 = std::max(y1, p[k].second);
  }
  if (map.empty())
    for (int k = 0; k < 12; ++k) map.push_back(k * (n - 1) / 11);
  // The even map is k * (n - 1) / 11 rounded down, so it begins at 0 and ends on the last point.
  // Twelve points map to themselves, and 23 points give 0, 2, 4 up to 22, the same map that the
  // doubled δ spells out.
  for (int k = 0; k < 12; ++k) r.cvt->stroke[0].sampleIndex[k] = static_cast<i16>(map[k]);
  r.cvt->nStrokes = 1;
  CVTBOX &b = r.cvt->box;
  // At least 1 each way, so ink on a single spot has a 1 by 1 box and sizes taken as a share of
  // the box never divide by zero.
  b.width = static_cast<i16>(std::max(x1 - x0, 1));
  b.height = static_cast<i16>(std::max(y1 - y0, 1));
  b.size = std::max(b.width, b.height);
  return r;
}

// A δ from the right of its loop's top (x 60, y0), round the loop
// counter-clockwise, up the stem to the left and over to its end.
Pts DeltaPts(int y0, int x11 = 62, int y11 = 12) {
  // The bow after the bottom (60, 80) is P9 at (50, 26). With the default end the box runs from y
  // 12 to 80, 68 high: y0 51 puts the bow 25 above the start, 25 * 100 / 68 = 36, and y0 50 puts
  // it 24 above, 35, the two sides of the δ limit. An end at y 20 leaves P10 as the top and the
  // box 64 high, so y0 39 gives 13 * 100 / 64 = 20 and y0 40 gives 21. Moving P11 changes the turn
  // at the bow.
  return {{60, y0}, {45, 52}, {38, 64}, {45, 76}, {60, 80}, {72, 70}, {74, 60}, {68, 50}, {58, 38}, {50, 26}, {52, 16}, {x11, y11}};
}
// The same with the stem straight from the loop's bottom to its end but
// for P9, dx to the left of it.
Pts FlatDeltaPts(int dx) {
  // On the line from the loop's bottom (60, 80) to the end (62, 12), x is about 61.5 at P9's
  // height. So P9 lies about 2.5 to the left for dx 2 and 3.5 for dx 3, bows of 2 and 3, while P8
  // and P10 stay within about 1 of the line and cannot take over as the bow.
  Pts p = DeltaPts(45);
  p[8] = {60, 44}, p[9] = {61 - dx, 28}, p[10] = {61, 20};
  return p;
}
// Every point of p doubled by the midpoint before it.
Pts Doubled(const Pts &p) {
  // n points become 2n - 1, twelve becoming 23, with the old points at the even indices. A map on
  // 0, 2, 4 and so on therefore picks the same twelve samples as the plain shape, and the verdict
  // has to be the same although the raw stroke is longer.
  Pts q = {p[0]};
  for (size_t k = 1; k < p.size(); ++k) {
    q.push_back({(p[k - 1].first + p[k].first) / 2, (p[k - 1].second + p[k].second) / 2});
    q.push_back(p[k]);
  }
  return q;
}
// A one-stroke Π: up the left stem, along a top w wide, down the right.
Pts PiPts(int w, int bottom = 90) {
  // The top runs from P4 to P7 at y 10, with two points between at thirds of w. The default bottom
  // makes the ink 80 high and a bottom of 94 makes it 84; at both heights w 13 is answered Λ and w
  // 14 Π.
  return {{20, bottom}, {20, 70}, {20, 50}, {20, 30}, {20, 10}, {20 + w / 3, 10}, {20 + 2 * w / 3, 10}, {20 + w, 10},
          {20 + w, 40}, {20 + w, 60}, {20 + w, 80}, {20 + w, bottom}};
}
// A one-stroke Μ from (x0, y0) up to its top left: the first diagonal's
// middle pushed b1 up and right, the second's b2 up and left.
Pts MuPts(int b1, int b2, int x0 = 10, int y0 = 90) {
  // The middles (30, 35) and (70, 35) are pushed by 4/5 of b across and 3/5 up, rounded down. The
  // first diagonal, (10, 10) to (50, 60), is 64 long: b1 9 moves P4 by (7, -5), 8.6 off the line,
  // and 8 * 100 / 64 = 12; b1 8 moves it by (6, -4), 7.2 off, which gives 10. The second diagonal
  // mirrors this. When y0 is below 60 the two points after the start are set from y0, so the stem
  // still climbs from a high start.
  return {{x0, y0}, {10, y0 < 60 ? y0 - 10 : 60}, {10, y0 < 60 ? y0 - 20 : 30}, {10, 10}, {30 + b1 * 4 / 5, 35 - b1 * 3 / 5}, {50, 60},
          {70 - b2 * 4 / 5, 35 - b2 * 3 / 5}, {90, 10}, {90, 30}, {90, 50}, {90, 70}, {90, 90}};
}
// An η-like hook: down the stem from (x0, 20) to (20, 70); P3 and P5 on
// the chord from there to the arch's top (56, 22), P4 s off it up and to
// the left and moved along it; then the right leg.
Pts HookPts(int s, int x0 = 20, int along = 0) {
  // The chord from (20, 70) to (56, 22) is 36 across and 48 up, 60 long, a 3-4-5 slope; hence the
  // fifths. s 13 puts P4 about 12 off it, 20 per cent, and s 14 about 13.6, 22 per cent. How far
  // right of the start P4 lies is a share of the box width: s 14 gives x 27, 7 of 40 or 17, and s
  // 20 gives x 22, 2 of 40 or 5. With x0 0 the box is 60 wide, and along -3 or -4 puts P4 at x 16
  // or 15, that is 26 or 25.
  return {{x0, 20}, {20, 45}, {20, 70}, {29, 58}, {38 - s * 4 / 5 + along * 3 / 5, 46 - s * 3 / 5 - along * 4 / 5}, {47, 34}, {56, 22},
          {60, 40}, {60, 60}, {60, 80}, {60, 95}, {60, 100}};
}
// Up to a sharp corner at P7 and back down.
FETREC Corner() {
  // Handed over as the feature stroke beside raw ink. With HookPts(14), whose corner is neither
  // shallow nor deep enough to decide, a straight feature stroke yields the default and this one
  // yields 0x3A0. With raw ink that has no bow on the stem's side the answer is 0x3B7 even with
  // this corner, so the raw ink comes first.
  return Stroke({{10, 90}, {15, 80}, {20, 70}, {25, 60}, {30, 50}, {35, 40}, {40, 30}, {45, 20}, {40, 40}, {35, 60}, {30, 80}, {25, 95}});
}
// A loop from its top, counter-clockwise, then a tail along y 18 to tx.
FETREC Loop(int tx) {
  // The loop's right edge is x 70 at P7 and P8. A tail to tx 70 ends level with it and stays Ο,
  // and one to 71 sticks out by a single unit and is read as σ.
  return Stroke({{50, 20}, {38, 24}, {30, 35}, {30, 50}, {38, 60}, {50, 64}, {62, 60}, {70, 50}, {70, 35}, {62, 24},
                 {(62 + tx) / 2, 18}, {tx, 18}});
}
FETREC Reversed(FETREC f) {
  // Same shape, opposite writing order, done on a copy: the tail comes first and the loop ends at
  // its top. The test finds the σ in it when told to read it reversed, and answers Ο when it reads
  // it forward.
  std::reverse(std::begin(f.pts), std::end(f.pts));
  return f;
}
// Two tops 80 apart and a valley d deep between them.
FETREC Valley(int d) {
  // The tops are P3 (10, 10) and P7 (90, 10), the valley P5 at (50, 10 + d), and the points
  // between lie halfway down. One limit serves two pairs: d 26 is Μ against both Π and η, d 25 is
  // the flat-topped letter.
  return Stroke({{10, 90}, {10, 60}, {10, 30}, {10, 10}, {30, 10 + d / 2}, {50, 10 + d}, {70, 10 + d / 2}, {90, 10},
                 {90, 30}, {90, 50}, {90, 70}, {90, 90}});
}
// Up a slope to P4 (50, 30), a sag d deep, on to (99, 30) and down.
FETREC Sag(int d) {
  // P5 to P7 all lie d below the level line from P4 to P8, so the sag is exactly d wherever along
  // the three it is measured. 15 is read as α and 14 as Λ.
  return Stroke({{10, 50}, {20, 45}, {30, 40}, {40, 35}, {50, 30}, {55, 30 + d}, {60, 30 + d}, {65, 30 + d}, {99, 30},
                 {99, 60}, {99, 70}, {99, 80}});
}
// The lowest point at P3, the rightmost at P8, a step left at P5 unless
// told otherwise.
FETREC LowThenRight(bool stepLeft) {
  // P4 is at x 55, so 52 at P5 is a step back to the left on the way from the lowest point to the
  // rightmost, and 57 is not. That single step decides between 0x3C3 and 0x3BD.
  return Stroke({{50, 10}, {40, 30}, {45, 60}, {50, 90}, {55, 80}, {stepLeft ? 52 : 57, 70}, {60, 60}, {70, 50}, {80, 40},
                 {75, 30}, {70, 20}, {65, 10}});
}

// Е against С strokes: a stem with its middle pushed right by d.
FETREC Tongue(int d) { return With(With(Line(30, 10, 30, 90), 5, 30 + d, 43), 6, 30 + d, 50); }

// Rows mostly come in pairs on the two sides of a limit, so a changed comparison or constant in a
// test shows up as one named row. Where a limit is moved on purpose, the stroke on the other side
// of it has to move too, or the row stops guarding anything.
TEST(GreekTests, ThresholdTable) {
  // Tests that take a default are given 1, which is no letter code here, so "undecided" cannot be
  // mistaken for either letter. Those handed f.data() look at several strokes, those handed &f[0]
  // at one.
  plxa_test::PairRow rows[] = {
      {"Ά/Ή: 13 apart", {Line(10, 10, 20, 90), Line(24, 10, 60, 90)}, [](auto &f) { return pair_0386_from_0389(f.data()); }, 0x386},
      {"Ά/Ή: 14 apart", {Line(10, 10, 20, 90), Line(25, 10, 60, 90)}, [](auto &f) { return pair_0386_from_0389(f.data()); }, 0x389},
      {"Δ/Ο: a corner", {Stroke({{10, 90}, {18, 74}, {26, 58}, {34, 42}, {42, 26}, {50, 10}, {58, 26}, {66, 42}, {74, 58}, {82, 74}, {90, 90}, {10, 90}})}, [](auto &f) { return pair_0394_from_03bf(&f[0]); }, 0x394},
      {"Δ/Ο: a ring", {AccentRing()}, [](auto &f) { return pair_0394_from_03bf(&f[0]); }, 0x39F},
      {"ξ/ς/ζ: two right turns early", {Xs({10, 20, 30, 20, 30, 20, 20, 20, 20, 20, 20, 20})}, [](auto &f) { return pair_03be_from_03b6(&f[0]); }, 0x3BE},
      {"ξ/ς/ζ: one right turn late", {Xs({10, 12, 14, 16, 18, 20, 22, 30, 20, 20, 20, 20})}, [](auto &f) { return pair_03be_from_03b6(&f[0]); }, 0x3C2},
      {"ξ/ς/ζ: no turn, level start", {Xs({18, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}, 0, 2)}, [](auto &f) { return pair_03be_from_03b6(&f[0]); }, 0x3B6},
      {"ξ/ς/ζ: starts 8 back", {Xs({18, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}, 0, 3)}, [](auto &f) { return pair_03be_from_03b6(&f[0]); }, 0x3BE},
      {"ξ/ς/ζ: starts 7 back", {Xs({17, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}, 0, 3)}, [](auto &f) { return pair_03be_from_03b6(&f[0]); }, 0x3B6},
      {"ό/ύ: open", {Line(10, 10, 60, 90)}, [](auto &f) { return pair_03cc_from_03cd(&f[0]); }, 0x3CD},
      {"ό/ύ: closed round", {AccentRing()}, [](auto &f) { return pair_03cc_from_03cd(&f[0]); }, 0x3CC},
      {"ό/ί: closed with a cusp", {With(AccentRing(), 6, 60, 37)}, [](auto &f) { return pair_03cc_from_03cd(&f[0], 0x3AF, 19); }, 0x3AF},
      {"ώ/ύ: a peak at P6", {Omega()}, [](auto &f) { return pair_03ce_from_03cd(&f[0]); }, 0x3CE},
      {"ώ/ύ: a ring", {AccentRing()}, [](auto &f) { return pair_03ce_from_03cd(&f[0]); }, 0x3CD},
      {"ί/ύ: 35 tall", {Line(50, 10, 50, 45), Line(50, 0, 55, 5)}, [](auto &f) { return pair_03af_from_03cd(f.data()); }, 0x3AF},
      {"ί/ύ: 34 tall", {Line(50, 10, 50, 44), Line(50, 0, 55, 5)}, [](auto &f) { return pair_03af_from_03cd(f.data()); }, 0x3CD},
      {"ί/ύ: accent not above", {Line(50, 10, 50, 45), Line(50, 10, 55, 5)}, [](auto &f) { return pair_03af_from_03cd(f.data()); }, 0x3CD},
      {"Ζ/τ: a Z", {Zeta()}, [](auto &f) { return pair_03c4_from_0396(&f[0]); }, 0x396},
      {"Ζ/τ: a stem", {Line(50, 0, 50, 90)}, [](auto &f) { return pair_03c4_from_0396(&f[0]); }, 0x3C4},
      {"μ/Η: second stroke starts 75 down", {Line(10, 10, 10, 90), Line(60, 75, 60, 90)}, [](auto &f) { return pair_03bc_from_0397_2(f.data()); }, 0x397},
      {"μ/Η: a straight second stroke", {Line(10, 10, 10, 90), Line(60, 10, 60, 90)}, [](auto &f) { return pair_03bc_from_0397_2(f.data()); }, 0x397},
      {"μ/Η: down, up, down short", {Line(10, 10, 10, 90), Stroke({{60, 10}, {60, 50}, {60, 90}, {60, 20}, {60, 22}, {60, 24}, {60, 25}, {60, 26}, {60, 27}, {60, 28}, {60, 29}, {60, 30}})}, [](auto &f) { return pair_03bc_from_0397_2(f.data()); }, 0x3BC},
      {"ς/Ι: a stem", {Line(50, 0, 50, 90)}, [](auto &f) { return pair_03c2_from_0399_1(&f[0]); }, 0x399},
      {"Ι/τ: a stem", {Line(50, 0, 50, 90)}, [](auto &f) { return pair_0399_from_03c4(&f[0], 5); }, 0x3C4},
      {"Ι/τ: hooked left at the bottom", {HookedStem()}, [](auto &f) { return pair_0399_from_03c4(&f[0], 4); }, 0x399},
      {"Ι/τ: a cusp at P7", {With(Line(50, 0, 50, 90), 8, 50, 50)}, [](auto &f) { return pair_0399_from_03c4(&f[0], 5); }, 0x399},
      {"Σ/ε: first bend 130, second 90", {Bends(16, 8)}, [](auto &f) { return pair_03a3_from_03b5(&f[0]); }, 0x3A3},
      {"Σ/ε: first bend 120, second 90", {Bends(13, 8)}, [](auto &f) { return pair_03a3_from_03b5(&f[0]); }, 0x3B5},
      {"Σ/ε: both bends 120", {Bends(13, 13)}, [](auto &f) { return pair_03a3_from_03b5(&f[0]); }, 0x3A3},
      {"Σ/ε: first 110, second 120", {Bends(12, 13)}, [](auto &f) { return pair_03a3_from_03b5(&f[0]); }, 0x3B5},
      {"Σ/ε: first 120, second 110", {Bends(13, 12)}, [](auto &f) { return pair_03a3_from_03b5(&f[0]); }, 0x3B5},
      {"Σ/ε: a right bend of 50 at P5", {Zig({60, 50, 40, 40, 40, 44, 40, 40, 40, 40, 40, 40})}, [](auto &f) { return pair_03a3_from_03b5(&f[0]); }, 0x3A3},
      {"Σ/ε: a right bend of 60", {Zig({60, 50, 40, 40, 40, 45, 40, 40, 40, 40, 40, 40})}, [](auto &f) { return pair_03a3_from_03b5(&f[0]); }, 0x3B5},
      {"Σ/ε: a right bend of 50 at P9", {Zig({60, 50, 40, 40, 40, 40, 40, 40, 40, 44, 40, 40})}, [](auto &f) { return pair_03a3_from_03b5(&f[0]); }, 0x3B5},
      {"ε/ι: joint at 42", {EpsilonArcs(42)}, [](auto &f) { return pair_03b9_from_03b5(&f[0]); }, 0x3B5},
      {"ε/ι: joint at 40", {EpsilonArcs(40)}, [](auto &f) { return pair_03b9_from_03b5(&f[0]); }, 0x3B9},
      {"ε/ι: the lower arc flat", {Zig({50, 30, 20, 20, 25, 42, 42, 43, 43, 44, 44, 45})}, [](auto &f) { return pair_03b9_from_03b5(&f[0]); }, 0x3B9},
      {"ε/ι: the upper arc flat", {Zig({42, 42, 43, 43, 44, 42, 25, 20, 20, 30, 50, 55})}, [](auto &f) { return pair_03b9_from_03b5(&f[0]); }, 0x3B9},
      {"ε/ι: a stem", {Line(50, 0, 50, 90)}, [](auto &f) { return pair_03b9_from_03b5(&f[0]); }, 0x3B9},
      {"ε/τ: bend right at P9", {Zig({10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 20, 10})}, [](auto &f) { return pair_03c4_from_03b5(&f[0]); }, 0x3B5},
      {"ε/τ: at P10", {Zig({10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 10})}, [](auto &f) { return pair_03c4_from_03b5(&f[0]); }, 0x3C4},
      {"έ/ί: bends 10 apart", {Zig({45, 40, 30, 35, 40, 35, 30, 35, 40, 42, 44, 45})}, [](auto &f) { return pair_03ad_from_03af(f.data()); }, 0x3AF},
      {"έ/ί: bends 11 apart", {Zig({45, 40, 30, 35, 41, 35, 30, 35, 40, 42, 44, 45})}, [](auto &f) { return pair_03ad_from_03af(f.data()); }, 0x3AD},
      {"έ/ί: starts 16 right of the bends", {Zig({46, 40, 30, 35, 40, 35, 30, 35, 40, 42, 44, 45})}, [](auto &f) { return pair_03ad_from_03af(f.data()); }, 0x3AD},
      {"έ/ί: ends 16 right of them", {Zig({45, 40, 30, 35, 40, 35, 30, 35, 40, 42, 44, 46})}, [](auto &f) { return pair_03ad_from_03af(f.data()); }, 0x3AD},
      {"έ/ί: a level left bend is one", {Zig({45, 40, 30, 30, 35, 41, 35, 30, 35, 40, 42, 44})}, [](auto &f) { return pair_03ad_from_03af(f.data()); }, 0x3AD},
      {"έ/ί: one of each, starts 26 right", {Zig({56, 45, 30, 40, 50, 45, 40, 38, 36, 34, 32, 31})}, [](auto &f) { return pair_03ad_from_03af(f.data()); }, 0x3AD},
      {"έ/ί: one of each, starts 25 right", {Zig({55, 45, 30, 40, 50, 45, 40, 38, 36, 34, 32, 31})}, [](auto &f) { return pair_03ad_from_03af(f.data()); }, 0x3AF},
      {"έ/ί: the accent first, the body second", {kAccent, Zig({45, 40, 30, 35, 41, 35, 30, 35, 40, 42, 44, 45})}, [](auto &f) { return pair_03ad_from_03af(f.data()); }, 0x3AD},
      {"έ/ί: the accent second is not the body", {Zig({45, 40, 30, 35, 41, 35, 30, 35, 40, 42, 44, 45}), kAccent}, [](auto &f) { return pair_03ad_from_03af(f.data()); }, 0x3AD},
      {"έ/ί: a stem", {kAccent, Line(50, 10, 50, 90)}, [](auto &f) { return pair_03ad_from_03af(f.data()); }, 0x3AF},
      {"υ/ν: a bottom turning 130", {Vee(3)}, [](auto &f) { return pair_03c5_from_03bd(&f[0], 1, true); }, 0x3BD},
      {"υ/ν: turning 110", {Vee(4)}, [](auto &f) { return pair_03c5_from_03bd(&f[0], 1, true); }, 0x3C5},
      {"υ/ν: a round bottom, flared arms", {Flared()}, [](auto &f) { return pair_03c5_from_03bd(&f[0], 1, true); }, 0x3C5},
      {"υ/ν: 38 wide over 28", {Arms(14, 19)}, [](auto &f) { return pair_03c5_from_03bd(&f[0], 1, true); }, 0x3C5},
      {"υ/ν: 39 over 28 is the default", {Arms(14, 19, 1)}, [](auto &f) { return pair_03c5_from_03bd(&f[0], 1, true); }, 1},
      {"υ/ν: 41 over 28 is the default", {Arms(14, 19, 3)}, [](auto &f) { return pair_03c5_from_03bd(&f[0], 1, true); }, 1},
      {"υ/ν: 42 over 28", {Arms(14, 19, 4)}, [](auto &f) { return pair_03c5_from_03bd(&f[0], 1, true); }, 0x3BD},
      {"υ/ν: written right to left, second set", {Mirror(Arms(14, 19))}, [](auto &f) { return pair_03c5_from_03bd(&f[0], 1, false); }, 0x3C5},
      {"υ/ν: right to left, first set", {Mirror(Arms(14, 19))}, [](auto &f) { return pair_03c5_from_03bd(&f[0], 1, true); }, 0x3BD},
      {"ο/υ: a ring", {Ring()}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3BF},
      {"ο/υ: starting in at 55", {Ring(55, 17)}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3BF},
      {"ο/υ: at 60", {Ring(55, 16)}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3C5},
      {"ο/υ: at 355", {Ring(55, 33)}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3BF},
      {"ο/υ: at 350", {Ring(55, 34)}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3C5},
      {"ο/υ: ending out at 10", {Ring(55, 30, 28)}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3C5},
      {"ο/υ: at 305", {Ring(55, 30, 44)}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3BF},
      {"ο/υ: at 300", {Ring(55, 30, 46)}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3C5},
      {"ο/υ: a cusp at P5", {With(Ring(), 5, 46, 130)}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3C5},
      {"ο/υ: open, 40 and more from its end", {Ring(110, 25)}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3C5},
      {"ο/υ: open", {Arms(14, 19)}, [](auto &f) { return pair_03bf_from_03c5(&f[0]); }, 0x3C5},
      {"δ/ι: bends 10 apart", {Zig({30, 20, 10, 15, 20, 15, 10, 10, 10, 10, 10, 10})}, [](auto &f) { return pair_03b4_from_03b9(&f[0], 1); }, 0x3B9},
      {"δ/ι: 11 apart", {Zig({30, 20, 10, 15, 21, 15, 10, 10, 10, 10, 10, 10})}, [](auto &f) { return pair_03b4_from_03b9(&f[0], 1); }, 1},
      {"δ/ι: 19 apart", {Zig({30, 20, 10, 15, 29, 15, 10, 10, 10, 10, 10, 10})}, [](auto &f) { return pair_03b4_from_03b9(&f[0], 1); }, 1},
      {"δ/ι: 20 apart", {Zig({30, 20, 10, 15, 30, 15, 10, 10, 10, 10, 10, 10})}, [](auto &f) { return pair_03b4_from_03b9(&f[0], 1); }, 0x3B4},
      {"δ/ι: no bend", {Line(10, 10, 60, 90)}, [](auto &f) { return pair_03b4_from_03b9(&f[0], 1); }, 1},
      {"ν/ι: ends 25 across", {Line(10, 10, 35, 90)}, [](auto &f) { return pair_03bd_from_03b9(&f[0]); }, 0x3BD},
      {"ν/ι: 24 across", {Line(10, 10, 34, 90)}, [](auto &f) { return pair_03bd_from_03b9(&f[0]); }, 0x3B9},
      {"ς/ι: a stem", {Line(50, 0, 50, 90)}, [](auto &f) { return pair_03c2_from_03b9_1(&f[0]); }, 0x3B9},
      {"ω/Ν: the first bottom turning 160", {With(Omega(), 0, 18, 10)}, [](auto &f) { return pair_039d_from_03c9(&f[0]); }, 0x3C9},
      {"ω/Ν: turning 165", {With(Omega(), 0, 19, 10)}, [](auto &f) { return pair_039d_from_03c9(&f[0]); }, 0x39D},
      {"ω/Ν: no bottom keeps ω", {Line(10, 10, 60, 90)}, [](auto &f) { return pair_039d_from_03c9(&f[0]); }, 0x3C9},
      {"α/θ: the tail 28 under P5", {Tail(28)}, [](auto &f) { return pair_03b1_from_03b8(&f[0]); }, 0x3B8},
      {"α/θ: 27 under", {Tail(27)}, [](auto &f) { return pair_03b1_from_03b8(&f[0]); }, 0x3B1},
      {"α/θ: the tail turning back", {With(Tail(28), 6, 60, 49)}, [](auto &f) { return pair_03b1_from_03b8(&f[0]); }, 0x3B1},
      {"α/η: an η", {EtaStroke()}, [](auto &f) { return pair_03b7_from_03b1(&f[0], 1, 100); }, 0x3B7},
      {"α/η: a bowed stem, the start 27 off the chord", {EtaStroke(24, 8)}, [](auto &f) { return pair_03b7_from_03b1(&f[0], 1, 100); }, 0x3B7},
      {"α/η: 26 off", {EtaStroke(25, 8)}, [](auto &f) { return pair_03b7_from_03b1(&f[0], 1, 100); }, 0x3B1},
      {"α/η: the start across the chord", {EtaStroke(60)}, [](auto &f) { return pair_03b7_from_03b1(&f[0], 1, 100); }, 0x3B1},
      {"α/η: across, the stem bowed right", {EtaStroke(60, 60)}, [](auto &f) { return pair_03b7_from_03b1(&f[0], 1, 100); }, 0x3B1},
      {"α/η: the stem bowed 10 left", {EtaStroke(40, 19)}, [](auto &f) { return pair_03b7_from_03b1(&f[0], 1, 100); }, 0x3B1},
      {"α/η: bowed 9", {EtaStroke(40, 20)}, [](auto &f) { return pair_03b7_from_03b1(&f[0], 1, 100); }, 0x3B7},
      {"α/η: turning back at the top", {With(With(EtaStroke(), 5, 55, 30), 6, 45, 22)}, [](auto &f) { return pair_03b7_from_03b1(&f[0], 1, 100); }, 0x3B1},
      {"α/η: a dot is the default", {Line(50, 50, 50, 50)}, [](auto &f) { return pair_03b7_from_03b1(&f[0], 1, 100); }, 1},
      {"ά/ή: an η body", {kAccent, EtaStroke()}, [](auto &f) { return pair_03ae_from_03ac_1(f.data(), 1); }, 0x3AE},
      {"ά/ή: an η body first", {EtaStroke(), kAccent}, [](auto &f) { return pair_03ae_from_03ac_1(f.data(), 1); }, 0x3AE},
      {"ά/ή: an α body", {kAccent, EtaStroke(60)}, [](auto &f) { return pair_03ae_from_03ac_1(f.data(), 1); }, 0x3AC},
      {"ά/ή: the body's own height scales the limits", {kAccent, EtaStroke(25, 8)}, [](auto &f) { return pair_03ae_from_03ac_1(f.data(), 1); }, 0x3AE},
      {"ά/ή: a dot body is the default", {kAccent, Line(50, 50, 50, 50)}, [](auto &f) { return pair_03ae_from_03ac_1(f.data(), 1); }, 1},
      {"δ/ο: ends 21 lower", {Line(50, 10, 50, 31)}, [](auto &f) { return pair_03b4_from_03bf(&f[0], 1); }, 0x3B4},
      {"δ/ο: 20 lower", {Line(50, 10, 50, 30)}, [](auto &f) { return pair_03b4_from_03bf(&f[0], 1); }, 1},
      {"ν/σ: a step left between the bottom and the right", {LowThenRight(true)}, [](auto &f) { return pair_03bd_from_03c3(&f[0]); }, 0x3C3},
      {"ν/σ: no step left", {LowThenRight(false)}, [](auto &f) { return pair_03bd_from_03c3(&f[0]); }, 0x3BD},
      {"ν/σ: the right before the bottom", {Line(90, 10, 10, 90)}, [](auto &f) { return pair_03bd_from_03c3(&f[0]); }, 0x3BD},
      {"σ/Ο: a bow of 10 before the end", {With(Ring(), 10, 46, 40)}, [](auto &f) { return pair_03c3_from_039f_1(&f[0]); }, 0x3C3},
      {"σ/Ο: of 9", {With(Ring(), 10, 48, 40)}, [](auto &f) { return pair_03c3_from_039f_1(&f[0]); }, 0x39F},
      {"σ/Ο forward: the tail out to 71", {Loop(71)}, [](auto &f) { return pair_03c3_from_039f_2(&f[0], false, 1); }, 0x3C3},
      {"σ/Ο forward: to 70", {Loop(70)}, [](auto &f) { return pair_03c3_from_039f_2(&f[0], false, 1); }, 0x39F},
      {"σ/Ο reversed: the tail written first", {Reversed(Loop(71))}, [](auto &f) { return pair_03c3_from_039f_2(&f[0], true, 1); }, 0x3C3},
      {"σ/Ο reversed: read forward", {Reversed(Loop(71))}, [](auto &f) { return pair_03c3_from_039f_2(&f[0], false, 1); }, 0x39F},
      {"σ/Ο: the end 36 above", {Line(50, 90, 50, 41)}, [](auto &f) { return pair_03c3_from_039f_2(&f[0], false, 1); }, 0x3C3},
      {"σ/Ο: 35 above, never climbing back", {Line(50, 90, 50, 42)}, [](auto &f) { return pair_03c3_from_039f_2(&f[0], false, 1); }, 0x39F},
      {"Μ/Π: a valley 26 deep", {Valley(26)}, [](auto &f) { return pair_03a0_from_039c(&f[0], 1); }, 0x39C},
      {"Μ/Π: 25 deep", {Valley(25)}, [](auto &f) { return pair_03a0_from_039c(&f[0], 1); }, 0x3A0},
      {"Μ/Π: a dot is the default", {Line(50, 50, 50, 50)}, [](auto &f) { return pair_03a0_from_039c(&f[0], 1); }, 1},
      {"η/Μ: a flat top is η", {Valley(25)}, [](auto &f) { return pair_03b7_from_039c_1(&f[0], 1); }, 0x3B7},
      {"η/Μ: a valley", {Valley(26)}, [](auto &f) { return pair_03b7_from_039c_1(&f[0], 1); }, 0x39C},
      {"η/Μ: a dot is the default", {Line(50, 50, 50, 50)}, [](auto &f) { return pair_03b7_from_039c_1(&f[0], 1); }, 1},
      {"η/Λ: the start 24 off the chord", {EtaStroke(7, 20)}, [](auto &f) { return pair_03b7_from_039b(&f[0], 1); }, 0x3B7},
      {"η/Λ: 23 off", {EtaStroke(8, 20)}, [](auto &f) { return pair_03b7_from_039b(&f[0], 1); }, 0x39B},
      {"η/Λ: the start across the chord", {EtaStroke(60, 20)}, [](auto &f) { return pair_03b7_from_039b(&f[0], 1); }, 0x39B},
      {"η/Λ: a dot is the default", {Line(50, 50, 50, 50)}, [](auto &f) { return pair_03b7_from_039b(&f[0], 1); }, 1},
      {"α/Λ: a sag of 15", {Sag(15)}, [](auto &f) { return pair_03b1_from_039b(&f[0]); }, 0x3B1},
      {"α/Λ: of 14", {Sag(14)}, [](auto &f) { return pair_03b1_from_039b(&f[0]); }, 0x39B},
      {"α/Λ: a Λ", {Stroke({{10, 90}, {18, 74}, {26, 58}, {34, 42}, {42, 26}, {50, 10}, {58, 26}, {66, 42}, {74, 58}, {82, 74}, {90, 90}, {95, 95}})}, [](auto &f) { return pair_03b1_from_039b(&f[0]); }, 0x39B},
  };
  for (plxa_test::PairRow &r : rows) {
    // Rows list one or two strokes, but the tests take a bare pointer. Padding to the full stroke
    // count keeps a read of a further record inside the vector.
    r.f.resize(CVT_MAX_STROKES);
    EXPECT_EQ(r.run(r.f), r.want) << r.what;
  }
  // Kept out of the table because this check answers a penalty to add, 0 or 500, and not a letter
  // code.
  const FETREC e = Tongue(6), c = Tongue(5);
  EXPECT_EQ(PAIR_confirm_1stk_03b5_03a3_1(&e), 0);
  EXPECT_EQ(PAIR_confirm_1stk_03b5_03a3_1(&c), 500);
}

TEST(GreekTests, TwoCurveIntersect) {
  // Two crossings of a zigzag with a level line: the first segment pair
  // in order wins; a parallel line and a line short of the zigzag miss.
  const PT8 zig[4] = {{10, 10}, {30, 50}, {50, 10}, {70, 50}};
  const PT8 level[2] = {{0, 30}, {110, 30}};
  PT8 at{};
  // The first segment, (10, 10) to (30, 50), passes y 30 halfway, at x 20. The later segments
  // cross the level line too, so the result depends on trying the pairs in order.
  EXPECT_TRUE(tavGetTwoCurveIntersect(zig, 4, level, 2, &at));
  EXPECT_EQ(at.x, 20);
  EXPECT_EQ(at.y, 30);
  // Skipping the first point makes (30, 50) to (50, 10) the first segment, and the crossing moves
  // to its middle at x 40.
  EXPECT_TRUE(tavGetTwoCurveIntersect(zig + 1, 3, level, 2, &at));
  EXPECT_EQ(at.x, 40);
  const PT8 along[2] = {{40, 50}, {70, 50}}, below[2] = {{0, 60}, {110, 60}};
  // The lone segment of the zigzag ends at (30, 50) and this line begins at x 40 on the same
  // height: the extended lines would meet, the segments do not.
  EXPECT_FALSE(tavGetTwoCurveIntersect(zig, 2, along, 2, &at));
  EXPECT_FALSE(tavGetTwoCurveIntersect(zig, 4, below, 2, &at));
  // One point makes no segment, and a null polyline is answered with false before its points are
  // read.
  EXPECT_FALSE(tavGetTwoCurveIntersect(zig, 1, level, 2, &at));
  EXPECT_FALSE(tavGetTwoCurveIntersect(nullptr, 4, level, 2, &at));
}

TEST(GreekTests, RawInkTable) {
  // Filler for the raw tests that take no feature stroke. For Π against η it matters: a straight
  // stroke has no sharp turn, so a case left open by the raw ink ends in the default.
  const FETREC line = Line(10, 10, 60, 90);
  struct Row {
    const char *what;
    Pts p;
    std::vector<int> map;
    // The row lambdas capture nothing and so convert to a plain function pointer; that lets tests
    // with different arguments share one table.
    u16 (*run)(const RawInk &r, const FETREC &s1);
    FETREC s1;
    u16 want;
  } rows[] = {
      // δ against σ: how far above the start the bow after the bottom
      // reaches, then the turn at the bow.
      {"δ/σ: the bow 36 above the start", DeltaPts(51), {}, [](auto &r, auto &) { return pair_03b4_from_03c3(r.ink.get(), r.cvt.get(), 1); }, line, 0x3B4},
      {"δ/σ: 35 above, a gentle turn", DeltaPts(50), {}, [](auto &r, auto &) { return pair_03b4_from_03c3(r.ink.get(), r.cvt.get(), 1); }, line, 0x3C3},
      {"δ/σ: between, turning 95", DeltaPts(45, 64, 20), {}, [](auto &r, auto &) { return pair_03b4_from_03c3(r.ink.get(), r.cvt.get(), 1); }, line, 0x3C3},
      {"δ/σ: turning 100", DeltaPts(45, 65, 20), {}, [](auto &r, auto &) { return pair_03b4_from_03c3(r.ink.get(), r.cvt.get(), 1); }, line, 0x3B4},
      {"δ/σ: 20 above", DeltaPts(39, 70, 20), {}, [](auto &r, auto &) { return pair_03b4_from_03c3(r.ink.get(), r.cvt.get(), 1); }, line, 0x3C3},
      {"δ/σ: 21 above, turning 100", DeltaPts(40, 70, 20), {}, [](auto &r, auto &) { return pair_03b4_from_03c3(r.ink.get(), r.cvt.get(), 1); }, line, 0x3B4},
      {"δ/σ: a bow of 2 is the default", FlatDeltaPts(2), {}, [](auto &r, auto &) { return pair_03b4_from_03c3(r.ink.get(), r.cvt.get(), 1); }, line, 1},
      {"δ/σ: of 3", FlatDeltaPts(3), {}, [](auto &r, auto &) { return pair_03b4_from_03c3(r.ink.get(), r.cvt.get(), 1); }, line, 0x3C3},
      {"δ/σ: a dip after P8 is not the bottom", [] { Pts p = DeltaPts(51); p[10] = {52, 90}; return p; }(), {}, [](auto &r, auto &) { return pair_03b4_from_03c3(r.ink.get(), r.cvt.get(), 1); }, line, 0x3C3},
      {"δ/σ: 23 raw points, the map on every second", Doubled(DeltaPts(51)), {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}, [](auto &r, auto &) { return pair_03b4_from_03c3(r.ink.get(), r.cvt.get(), 1); }, line, 0x3B4},
      // Λ against Π: how far the top runs right.
      {"Λ/Π: a top 13 wide of 80", PiPts(13), {}, [](auto &r, auto &) { return pair_03a0_from_039b(r.ink.get(), r.cvt.get()); }, line, 0x39B},
      {"Λ/Π: 14 wide of 84", PiPts(14, 94), {}, [](auto &r, auto &) { return pair_03a0_from_039b(r.ink.get(), r.cvt.get()); }, line, 0x3A0},
      {"Λ/Π: 13 wide of 84", PiPts(13, 94), {}, [](auto &r, auto &) { return pair_03a0_from_039b(r.ink.get(), r.cvt.get()); }, line, 0x39B},
      {"Λ/Π: 14 wide", PiPts(14), {}, [](auto &r, auto &) { return pair_03a0_from_039b(r.ink.get(), r.cvt.get()); }, line, 0x3A0},
      // η against Μ: the start's height, its distance from the valley,
      // the bows of the two diagonals.
      {"η/Μ raw: a first bow of 12%", MuPts(9, 2), {}, [](auto &r, auto &) { return pair_03b7_from_039c_2(r.ink.get(), r.cvt.get(), 1); }, line, 0x3B7},
      {"η/Μ raw: of 10%", MuPts(8, 2), {}, [](auto &r, auto &) { return pair_03b7_from_039c_2(r.ink.get(), r.cvt.get(), 1); }, line, 0x39C},
      {"η/Μ raw: a second bow of 12%", MuPts(2, 9), {}, [](auto &r, auto &) { return pair_03b7_from_039c_2(r.ink.get(), r.cvt.get(), 1); }, line, 0x3B7},
      {"η/Μ raw: of 10%", MuPts(2, 8), {}, [](auto &r, auto &) { return pair_03b7_from_039c_2(r.ink.get(), r.cvt.get(), 1); }, line, 0x39C},
      {"η/Μ raw: a straight first diagonal, whatever the second", MuPts(0, 9), {}, [](auto &r, auto &) { return pair_03b7_from_039c_2(r.ink.get(), r.cvt.get(), 1); }, line, 0x39C},
      {"η/Μ raw: straight diagonals", MuPts(0, 0), {}, [](auto &r, auto &) { return pair_03b7_from_039c_2(r.ink.get(), r.cvt.get(), 1); }, line, 0x39C},
      {"η/Μ raw: the start at 43", MuPts(0, 0, 10, 43), {}, [](auto &r, auto &) { return pair_03b7_from_039c_2(r.ink.get(), r.cvt.get(), 1); }, line, 0x3B7},
      {"η/Μ raw: at 44", MuPts(0, 0, 10, 44), {}, [](auto &r, auto &) { return pair_03b7_from_039c_2(r.ink.get(), r.cvt.get(), 1); }, line, 0x39C},
      {"η/Μ raw: the start 11 from the valley", MuPts(0, 0, 41, 68), {}, [](auto &r, auto &) { return pair_03b7_from_039c_2(r.ink.get(), r.cvt.get(), 1); }, line, 0x3B7},
      {"η/Μ raw: 13 from it", MuPts(0, 0, 40, 68), {}, [](auto &r, auto &) { return pair_03b7_from_039c_2(r.ink.get(), r.cvt.get(), 1); }, line, 0x39C},
      // Π against η: the depth of the corner, how far right of the start
      // it lies, then the turn on the feature stroke.
      {"Π/η: a corner 20% deep", HookPts(13), {}, [](auto &r, auto &s) { return pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), &s, 1); }, line, 0x3B7},
      {"Π/η: 22%, 17 right, a straight stroke", HookPts(14), {}, [](auto &r, auto &s) { return pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), &s, 1); }, line, 1},
      {"Π/η: the same with a sharp corner", HookPts(14), {}, [](auto &r, auto &s) { return pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), &s, 1); }, Corner(), 0x3A0},
      {"Π/η: 5 right", HookPts(20), {}, [](auto &r, auto &s) { return pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), &s, 1); }, line, 0x3A0},
      {"Π/η: 7 right", HookPts(19), {}, [](auto &r, auto &s) { return pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), &s, 1); }, line, 1},
      {"Π/η: 26 right", HookPts(27, 0, -3), {}, [](auto &r, auto &s) { return pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), &s, 1); }, line, 0x3B7},
      {"Π/η: 25 right", HookPts(27, 0, -4), {}, [](auto &r, auto &s) { return pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), &s, 1); }, line, 1},
      {"Π/η: 45% deep", HookPts(28, 0), {}, [](auto &r, auto &s) { return pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), &s, 1); }, line, 0x3B7},
      {"Π/η: 49% deep", HookPts(29, 0), {}, [](auto &r, auto &s) { return pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), &s, 1); }, line, 0x3A0},
      {"Π/η: no bow on the stem's side", {{20, 20}, {20, 45}, {20, 70}, {32, 60}, {42, 50}, {50, 38}, {56, 22}, {60, 40}, {60, 60}, {60, 80}, {60, 95}, {60, 100}}, {}, [](auto &r, auto &s) { return pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), &s, 1); }, Corner(), 0x3B7},
  };
  for (const Row &r : rows) {
    // Built here for a single row, because a RawInk cannot be copied into the table. It has to
    // outlive the run call, which works on its raw pointers.
    const RawInk ink = Raw(r.p, r.map);
    EXPECT_EQ(r.run(ink, r.s1), r.want) << r.what;
  }
}

TEST(GreekTests, RawInkBadInput) {
  // Each raw test answers its default (Λ for Λ against Π): no ink, no
  // converted ink, too few points, a map past the ink or before it, all
  // points on one spot (every chord of length 0), an empty first stroke
  // passed over.
  const FETREC s1 = Line(50, 50, 50, 50);
  // The order is fixed and matches the lists of expected answers: δ against σ, Λ against Π, η
  // against Μ, Π against η.
  auto all = [&](const INKC *ink, const CVTDATA *cvt) {
    return std::vector<u16>{pair_03b4_from_03c3(ink, cvt, 1), pair_03a0_from_039b(ink, cvt),
                            pair_03b7_from_039c_2(ink, cvt, 1), pair_03a0_from_03b7_1(ink, cvt, &s1, 1)};
  };
  const std::vector<u16> defaults = {1, 0x39B, 1, 1};
  RawInk r = Raw(DeltaPts(51));
  EXPECT_EQ(all(nullptr, r.cvt.get()), defaults);
  EXPECT_EQ(all(r.ink.get(), nullptr), defaults);
  EXPECT_EQ(pair_03a0_from_03b7_1(r.ink.get(), r.cvt.get(), nullptr, 1), 1);
  // The map stays inside the ink, so the two-point stroke itself is what makes the tests give up.
  RawInk two = Raw({{10, 10}, {50, 90}}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(all(two.ink.get(), two.cvt.get()), defaults);
  // Twelve points have indices 0 to 11, so a last entry of 12 is the smallest that runs past the
  // end; the map below goes wrong by one at the other end, with -1.
  RawInk past = Raw(DeltaPts(51), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12});
  EXPECT_EQ(all(past.ink.get(), past.cvt.get()), defaults);
  RawInk before = Raw(DeltaPts(51), {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  EXPECT_EQ(all(before.ink.get(), before.cvt.get()), defaults);
  RawInk dot = Raw(Pts(12, {40, 40}));
  // A dot has twelve points and a valid map, so the tests do run. η against Μ answers 0x3B7 and
  // not its default: the start coincides with the valley, and a start close to the valley is read
  // as η in the table above. The other three find no length to measure and answer their defaults.
  EXPECT_EQ(all(dot.ink.get(), dot.cvt.get()), (std::vector<u16>{1, 0x39B, 0x3B7, 1}));
  // The top on two points on one spot (P0 and P1 of the δ, P3 and P4 of
  // the Μ, whose first diagonal then has no bow: Μ).
  Pts top2 = DeltaPts(51);
  top2[1] = top2[0];
  RawInk twice = Raw(top2);
  EXPECT_EQ(pair_03b4_from_03c3(twice.ink.get(), twice.cvt.get(), 1), 0x3B4);
  top2 = MuPts(9, 2);
  // Without the doubled point this shape is the 12 per cent bow and gives 0x3B7. With P4 on P3 the
  // bow is gone and the answer becomes 0x39C.
  top2[4] = top2[3];
  RawInk muTwice = Raw(top2);
  EXPECT_EQ(pair_03b7_from_039c_2(muTwice.ink.get(), muTwice.cvt.get(), 1), 0x39C);
  // A first stroke ended twice holds no point: the next one is read.
  RawInk gap = Raw(DeltaPts(51));
  gap.ink->nStrokes = 2;
  // The first stroke now spans 0 to 0 and the second 0 to 12, so the points are unchanged but
  // belong to the second stroke. The index map is still the one in stroke[0], and the δ is found
  // as before.
  gap.ink->strokeStart[1] = 0;
  gap.ink->strokeStart[2] = 12;
  EXPECT_EQ(pair_03b4_from_03c3(gap.ink.get(), gap.cvt.get(), 1), 0x3B4);
  // The stroke's own end bounds it, not the ink's.
  gap.ink->strokeStart[2] = 6;
  EXPECT_EQ(pair_03b4_from_03c3(gap.ink.get(), gap.cvt.get(), 1), 1);
}

// Drives the whole pass on globals. The tests change _uPairPassesOff and _pcvtData without putting
// them back themselves; saved_ is declared before cvt_, so it is constructed first and destroyed
// last.
class GreekPassTest : public ::testing::Test {
 protected:
  void SetUp() override { _pcvtData = &cvt_; }
  // Sets up the state for one pass and runs it: stroke count, optional raw map and box, the model
  // list, then the call. Results are read from the globals afterwards. Without raw ink the pass
  // gets a null pointer, so its raw-ink tests can give no more than their defaults.
  void Run(std::vector<FETREC> f, u16 best, u16 attr, u16 second = 0x3B1, const RawInk *raw = nullptr) {
    // Taken before the resize below, since the pass has to see the real number of strokes and not
    // the padded one. Many rows apply to one exact count.
    cvt_.nStrokes = static_cast<unsigned char>(f.size());
    if (raw != nullptr) {
      // Copies the map of the first stroke, the one Raw fills. cvt_ lives for the whole test, so
      // map and box stay from one call to the next until another raw ink replaces them.
      std::copy(std::begin(raw->cvt->stroke[0].sampleIndex), std::end(raw->cvt->stroke[0].sampleIndex),
                cvt_.stroke[0].sampleIndex);
      cvt_.box = raw->cvt->box;
    }
    f.resize(CVT_MAX_STROKES);
    plxa_test::FillModels(best, attr, 0x3B1);
    // Replaces the second code after FillModels, because some rows, such as Ζ against τ, run only
    // when their partner is in second place.
    _ucMinModels[1] = second;
    GreekPairWiseRecognition(raw != nullptr ? raw->ink.get() : nullptr, f.data());
  }
  plxa_test::SavedPassState saved_;
  CVTDATA cvt_{};
};

TEST_F(GreekPassTest, Verdicts) {
  // A verdict writes its code, listed or not; attribute and distance stay.
  Run({HookedStem()}, 0x3C4, 0x101);
  EXPECT_EQ(_ucMinModels[0], 0x399);
  EXPECT_EQ(_cModelInfo[0], 0x101);
  EXPECT_EQ(_unMinDist[0], 100);
  // Only the low byte holds the switches.
  Run({HookedStem()}, 0x3C4, 0x100);
  EXPECT_EQ(_ucMinModels[0], 0x3C4);
  // Ζ of one stroke is tested against τ only when τ is second.
  Run({Line(50, 0, 50, 90)}, 0x396, 0, 0x3C4);
  EXPECT_EQ(_ucMinModels[0], 0x3C4);
  Run({Line(50, 0, 50, 90)}, 0x396, 0, 0x399);
  EXPECT_EQ(_ucMinModels[0], 0x396);
  // And τ against Ζ when Ζ is second, after the Ι test keeps τ.
  Run({Zeta()}, 0x3C4, 0, 0x396);
  EXPECT_EQ(_ucMinModels[0], 0x396);
  // The ύ row: an open body with the accent above stays ύ; a round one
  // turns ό at once, then the A1 test has the last word.
  _uPairPassesOff &= ~kPairGreekLossy;
  Run({AccentRing(), Line(50, 0, 55, 5)}, 0x3CD, 0x1);
  EXPECT_EQ(_ucMinModels[0], 0x3CC);
  // Attribute 0x3 runs both tests in turn. The first has already made it ό, and the second puts ύ
  // back, so the order of the two matters.
  Run({AccentRing(), Line(50, 0, 55, 5)}, 0x3CD, 0x3);
  EXPECT_EQ(_ucMinModels[0], 0x3CD);
  // Δ of one stroke is a lossy row.
  Run({AccentRing()}, 0x394, 0x1);
  EXPECT_EQ(_ucMinModels[0], 0x39F);
  _uPairPassesOff |= kPairGreekLossy;
  Run({AccentRing()}, 0x394, 0x1);
  EXPECT_EQ(_ucMinModels[0], 0x394);
  // Turns off the whole Greek pass: the stroke and attribute that gave 0x399 at the top of this
  // test now leave 0x3C4 alone.
  _uPairPassesOff |= kPairGreek;
  Run({HookedStem()}, 0x3C4, 0x1);
  EXPECT_EQ(_ucMinModels[0], 0x3C4);
}

TEST_F(GreekPassTest, EpsilonAndTonosRows) {
  _uPairPassesOff &= ~kPairGreekLossy;
  struct Row {
    const char *what;
    std::vector<FETREC> f;
    // In the row names A0 is bit 0 of the attribute (0x1), A1 is 0x2, A2 is 0x4, A3 is 0x8 and A4
    // is 0x10. Combined values check the order: 0xC asks for ι and then τ, and the ι verdict has
    // to stop the second test. 0x5 shows that the tongue penalty is skipped once the code is no
    // longer ε.
    u16 best, attr;
    // FillModels leaves the best distance at 100, so 600 is a penalty of 500 and 100 means none.
    u16 want, wantDist;
  } rows[] = {
      {"ε A1: Σ", {Bends(13, 13)}, 0x3B5, 0x2, 0x3A3, 100},
      {"ε without A1: the A2 test has it", {Bends(13, 13)}, 0x3B5, 0x4, 0x3B5, 100},
      {"ε A2: ι", {Line(50, 0, 50, 90)}, 0x3B5, 0x4, 0x3B9, 100},
      {"ε A0: a stroke without a tongue pays", {Line(50, 0, 50, 90)}, 0x3B5, 0x1, 0x3B5, 600},
      {"ε A0: an ι verdict does not", {Line(50, 0, 50, 90)}, 0x3B5, 0x5, 0x3B9, 100},
      {"ε A3: τ", {Line(50, 0, 50, 90)}, 0x3B5, 0x8, 0x3C4, 100},
      {"ε A3 after A2's ι: no second test", {Line(50, 0, 50, 90)}, 0x3B5, 0xC, 0x3B9, 100},
      {"ε of two strokes: untouched", {Bends(13, 13), kAccent}, 0x3B5, 0xF, 0x3B5, 100},
      {"Σ A1: ε", {Bends(13, 8)}, 0x3A3, 0x2, 0x3B5, 100},
      {"Σ A1: Σ stays", {Bends(13, 13)}, 0x3A3, 0x2, 0x3A3, 100},
      {"έ: ί", {kAccent, Line(50, 10, 50, 90)}, 0x3AD, 0, 0x3AF, 100},
      {"έ of one stroke: untouched", {Line(50, 10, 50, 90)}, 0x3AD, 0, 0x3AD, 100},
      {"ί: έ", {kAccent, Zig({45, 40, 30, 35, 41, 35, 30, 35, 40, 42, 44, 45})}, 0x3AF, 0, 0x3AD, 100},
      {"ί A0: a round body is ό", {AccentRing(), kAccent}, 0x3AF, 0x1, 0x3CC, 100},
      {"ί A1: a round body is ό", {AccentRing(), kAccent}, 0x3AF, 0x2, 0x3CC, 100},
      {"ί A0: an open one goes on to έ", {Zig({45, 40, 30, 35, 41, 35, 30, 35, 40, 42, 44, 45}), kAccent}, 0x3AF, 0x1, 0x3AD, 100},
      {"ί A1: an open one goes on to έ", {Zig({45, 40, 30, 35, 41, 35, 30, 35, 40, 42, 44, 45}), kAccent}, 0x3AF, 0x2, 0x3AD, 100},
  };
  for (const Row &r : rows) {
    Run(r.f, r.best, r.attr);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
    EXPECT_EQ(_unMinDist[0], r.wantDist) << r.what;
  }
}

TEST_F(GreekPassTest, RoundLetterRows) {
  struct Row {
    const char *what;
    std::vector<FETREC> f;
    u16 best, attr;
    u16 want;
    // Whether the lossy rows are on for this case. ι with A2 appears both ways: off it stays ι, on
    // it becomes ν by its 25 across and is then passed to the υ test, which ends in 0x3C5.
    bool lossy;
  } rows[] = {
      {"ω: Ν", {With(Omega(), 0, 19, 10)}, 0x3C9, 0, 0x39D, false},
      {"ω of two strokes: untouched", {With(Omega(), 0, 19, 10), kAccent}, 0x3C9, 0, 0x3C9, false},
      {"θ A0: θ stays", {Tail(28)}, 0x3B8, 1, 0x3B8, false},
      {"θ A0: α", {Tail(27)}, 0x3B8, 1, 0x3B1, false},
      {"θ without A0: untouched", {Tail(27)}, 0x3B8, 0, 0x3B8, false},
      {"θ of two strokes: untouched", {Tail(27), kAccent}, 0x3B8, 1, 0x3B8, false},
      {"ν A0: υ on the first set", {Arms(14, 19)}, 0x3BD, 1, 0x3C5, false},
      {"ν A1: the second set", {Arms(14, 19)}, 0x3BD, 2, 0x3BD, false},
      {"ν A1: υ written right to left", {Mirror(Arms(14, 19))}, 0x3BD, 2, 0x3C5, false},
      {"υ A0: ν", {Arms(14, 19, 4)}, 0x3C5, 1, 0x3BD, false},
      {"υ A0 undecided, A2: ο", {With(Ring(), 5, 45, 72)}, 0x3C5, 5, 0x3BF, false},
      {"υ A0 gives ν: the A2 test does not run", {Vee(3)}, 0x3C5, 5, 0x3BD, false},
      {"υ A1: the second set", {Mirror(Arms(14, 19, 4))}, 0x3C5, 2, 0x3BD, false},
      {"α A0: η", {EtaStroke()}, 0x3B1, 1, 0x3B7, false},
      {"α without A0: untouched", {EtaStroke()}, 0x3B1, 0, 0x3B1, false},
      {"ά A0: ή", {kAccent, EtaStroke()}, 0x3AC, 1, 0x3AE, false},
      {"ή A0: ά", {kAccent, EtaStroke(60)}, 0x3AE, 1, 0x3AC, false},
      {"ή A0, a dot: ή stays", {kAccent, Line(50, 50, 50, 50)}, 0x3AE, 1, 0x3AE, false},
      {"ή of one stroke: untouched", {EtaStroke(60)}, 0x3AE, 1, 0x3AE, false},
      {"ι A0: δ", {Zig({30, 20, 10, 15, 30, 15, 10, 10, 10, 10, 10, 10})}, 0x3B9, 1, 0x3B4, false},
      {"ι A1: ε", {EpsilonArcs(42)}, 0x3B9, 2, 0x3B5, false},
      {"ι A0 gives δ: the A1 test does not run", {EpsilonArcs(42)}, 0x3B9, 3, 0x3B4, false},
      {"ι A2 is lossy", {Line(10, 10, 35, 90)}, 0x3B9, 4, 0x3B9, false},
      {"ι A2: ν, then the υ test", {Line(10, 10, 35, 90)}, 0x3B9, 4, 0x3C5, true},
  };
  for (const Row &r : rows) {
    // Both branches are needed, as the bit keeps the value that the previous row left in it.
    if (r.lossy) _uPairPassesOff &= ~kPairGreekLossy;
    else _uPairPassesOff |= kPairGreekLossy;
    Run(r.f, r.best, r.attr);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
    // The distance has to stay at 100 even when the code changes: the new letter inherits the old
    // letter's score.
    EXPECT_EQ(_unMinDist[0], 100) << r.what;
  }
}

TEST_F(GreekPassTest, RawInkRows) {
  // Each pair sits on the two sides of a limit from the raw-ink table: 36 against 35 for the bow
  // of the δ, a top 14 or 13 wide, a corner depth that reads as η or as Π, and a first bow of 10
  // or 12 per cent. The same feature stroke can thus get either verdict from the raw ink alone.
  const RawInk delta = Raw(DeltaPts(51)), sigma = Raw(DeltaPts(50)), pi = Raw(PiPts(14)), lambda = Raw(PiPts(13));
  const RawInk eta = Raw(HookPts(28, 0)), hookPi = Raw(HookPts(29, 0)), mu = Raw(MuPts(8, 2)), muEta = Raw(MuPts(9, 2));
  // tall drops 21, one more than pair_03b4_from_03bf lets pass as ο, so it opens the way to the
  // raw δ against σ test; the row with a drop of 20 shows that a δ in the raw ink is not looked at
  // otherwise. stem gives the feature-stroke tests nothing to say where the raw ink is to decide.
  const FETREC tall = Line(50, 10, 50, 31), stem = Line(50, 10, 50, 90);
  struct Row {
    const char *what;
    std::vector<FETREC> f;
    // Points at the locals above, which outlive the table.
    const RawInk *raw;
    u16 best, attr;
    u16 want;
    bool lossy;
  } rows[] = {
      {"δ A0: σ", {stem}, &sigma, 0x3B4, 0x1, 0x3C3, true},
      {"δ A0: δ stays", {stem}, &delta, 0x3B4, 0x1, 0x3B4, true},
      {"δ A0: a lossy row", {stem}, &sigma, 0x3B4, 0x1, 0x3B4, false},
      {"δ without A0: untouched", {stem}, &sigma, 0x3B4, 0x0, 0x3B4, true},
      {"δ of two strokes: the first is read", {stem, kAccent}, &sigma, 0x3B4, 0x1, 0x3C3, true},
      {"σ A0: δ", {stem}, &delta, 0x3C3, 0x1, 0x3B4, false},
      {"σ A0: σ stays", {stem}, &sigma, 0x3C3, 0x1, 0x3C3, false},
      {"σ A1: ν", {Line(90, 10, 10, 90)}, &sigma, 0x3C3, 0x2, 0x3BD, true},
      {"σ A1: a lossy row", {Line(90, 10, 10, 90)}, &sigma, 0x3C3, 0x2, 0x3C3, false},
      {"σ A0 gives δ: the A1 test does not run", {Line(90, 10, 10, 90)}, &delta, 0x3C3, 0x3, 0x3B4, true},
      {"ο A0 and A4: tall, the raw ink a δ", {tall}, &delta, 0x3BF, 0x11, 0x3B4, false},
      {"ο A0 and A4: tall, the raw ink a σ", {tall}, &sigma, 0x3BF, 0x11, 0x3C3, false},
      {"ο A0 and A4: not tall", {Line(50, 10, 50, 30)}, &delta, 0x3BF, 0x11, 0x3BF, false},
      {"ο A0 without A4: the reversed test has the last word", {tall}, &delta, 0x3BF, 0x1, 0x3BF, false},
      {"Ο A1 and A4: Δ", {Stroke({{10, 90}, {18, 74}, {26, 58}, {34, 42}, {42, 26}, {50, 10}, {58, 26}, {66, 42}, {74, 58}, {82, 74}, {90, 90}, {10, 90}})}, &delta, 0x39F, 0x12, 0x394, false},
      {"ο A2 and A4: σ", {With(Ring(), 10, 46, 40)}, &delta, 0x3BF, 0x14, 0x3C3, false},
      {"ο A3 and A4: σ forward", {Loop(71)}, &delta, 0x3BF, 0x18, 0x3C3, false},
      {"ο A3 and A4: round forward, then reversed", {Loop(70)}, &delta, 0x3BF, 0x18, 0x3BF, false},
      {"ο: σ with its tail written first", {Reversed(Loop(71))}, &delta, 0x3BF, 0x0, 0x3C3, false},
      {"ο: a ring keeps its case", {Ring()}, &delta, 0x3BF, 0x7, 0x3BF, false},
      {"Ο: a ring keeps its case", {Ring()}, &delta, 0x39F, 0x7, 0x39F, false},
      {"Λ A0: Π", {stem}, &pi, 0x39B, 0x1, 0x3A0, false},
      {"Λ A0: Λ stays", {stem}, &lambda, 0x39B, 0x1, 0x39B, false},
      {"Λ A1: η", {EtaStroke(7, 20)}, &lambda, 0x39B, 0x3, 0x3B7, false},
      {"Λ A0 gives Π: the A1 test does not run", {EtaStroke(7, 20)}, &pi, 0x39B, 0x3, 0x3A0, false},
      {"Λ A2: α", {Sag(15)}, &lambda, 0x39B, 0x4, 0x3B1, false},
      {"Λ of two strokes: untouched", {Sag(15), kAccent}, &pi, 0x39B, 0x7, 0x39B, false},
      {"Μ A0: Π, then the raw test keeps it", {Valley(25)}, &hookPi, 0x39C, 0x1, 0x3A0, false},
      {"Μ A0: Π, then the raw test finds η", {Valley(25)}, &eta, 0x39C, 0x1, 0x3B7, false},
      {"Μ A0: a valley stays Μ", {Valley(26)}, &eta, 0x39C, 0x1, 0x39C, false},
      {"Μ A1: η on the raw ink", {Valley(26)}, &muEta, 0x39C, 0x2, 0x3B7, false},
      {"Μ A0 then A1", {Valley(26)}, &muEta, 0x39C, 0x3, 0x3B7, false},
      {"Μ A0 gives Π: the A1 test does not run", {Valley(25)}, &hookPi, 0x39C, 0x3, 0x3A0, false},
      {"Π A1: Μ", {Valley(26)}, &eta, 0x3A0, 0x2, 0x39C, true},
      {"Π A0: η on the raw ink", {Valley(25)}, &eta, 0x3A0, 0x1, 0x3B7, true},
      {"Π A0: a lossy row", {Valley(25)}, &eta, 0x3A0, 0x1, 0x3A0, false},
      {"Π A1 gives Μ: the A0 test does not run", {Valley(26)}, &eta, 0x3A0, 0x3, 0x39C, true},
      {"η A1: Μ", {Valley(26)}, &eta, 0x3B7, 0x2, 0x39C, true},
      {"η A2: Μ on the raw ink", {Valley(25)}, &mu, 0x3B7, 0x4, 0x39C, true},
      {"η A1 keeps η, A2 finds Μ", {Valley(25)}, &mu, 0x3B7, 0x6, 0x39C, true},
      {"η A0: Π on the raw ink", {stem}, &hookPi, 0x3B7, 0x1, 0x3A0, true},
      {"η A0: a lossy row", {stem}, &hookPi, 0x3B7, 0x1, 0x3B7, false},
      {"η A3: α", {EtaStroke(60)}, &eta, 0x3B7, 0x8, 0x3B1, true},
      {"η A2 gives Μ: the A3 test does not run", {EtaStroke(60)}, &mu, 0x3B7, 0xC, 0x39C, true},
  };
  for (const Row &r : rows) {
    if (r.lossy) _uPairPassesOff &= ~kPairGreekLossy;
    else _uPairPassesOff |= kPairGreekLossy;
    Run(r.f, r.best, r.attr, 0x3B1, r.raw);
    EXPECT_EQ(_ucMinModels[0], r.want) << r.what;
    EXPECT_EQ(_unMinDist[0], 100) << r.what;
    // The attribute keeps the switches of the letter first found even though the code may now be
    // another letter's.
    EXPECT_EQ(_cModelInfo[0], r.attr) << r.what;
  }
}

TEST_F(GreekPassTest, PenaltyRows) {
  // bowed has P6 pushed 30 to the right of an otherwise straight stem, enough to fail a
  // straightness check.
  const FETREC stem = Line(10, 10, 10, 90), bowed = With(Line(10, 10, 10, 90), 6, 40, 50);
  struct Row {
    const char *what;
    std::vector<FETREC> f;
    u16 best, attr;
    // 100 plus the penalty of the row: 500 for Η, α, ν and Σ, 1000 for Κ, Μ, Φ and ώ, 1500 for π
    // and 166 for ξ. The letter is not checked here, since these rows are about the score. Strokes
    // that must meet are placed on both sides of a gap: Κ's arms 20 or 21 right of the stem, α's
    // strokes 15 or 16 apart, π's legs 7 or 8.
    u16 wantDist;
  } rows[] = {
      {"Η 3 strokes A0: all straight", {stem, Line(15, 50, 40, 50), Line(55, 10, 55, 90)}, 0x397, 1, 100},
      {"Η 3 strokes A0: 16 to the bar", {stem, Line(26, 50, 40, 50), Line(55, 10, 55, 90)}, 0x397, 1, 600},
      {"Η 3 strokes A0: one bowed", {stem, Line(15, 50, 40, 50), With(Line(55, 10, 55, 90), 6, 85, 50)}, 0x397, 1, 600},
      {"Η 3 strokes A1: bar last", {stem, Line(55, 10, 55, 90), Line(15, 50, 40, 50)}, 0x397, 2, 100},
      {"Κ 2 strokes: arms start by the stem", {stem, Line(30, 10, 10, 50)}, 0x39A, 1, 100},
      {"Κ 2 strokes: 21 right of the stem", {stem, Line(31, 10, 10, 50)}, 0x3BA, 1, 1100},
      {"Μ 4 strokes: joined", {stem, Line(10, 10, 25, 60), Line(25, 60, 40, 10), Line(40, 10, 40, 90)}, 0x39C, 1, 100},
      {"Μ 4 strokes: last 16 right", {stem, Line(10, 10, 25, 60), Line(25, 60, 40, 10), Line(56, 10, 56, 90)}, 0x39C, 1, 1100},
      {"Μ 4 strokes: two bowed", {bowed, Line(10, 10, 25, 60), Line(25, 60, 40, 10), With(Line(40, 10, 40, 90), 6, 70, 50)}, 0x39C, 1, 1100},
      {"Φ 3 strokes: no bowls", {stem, stem, stem}, 0x3A6, 1, 1100},
      {"α 2 strokes: 16 apart", {Line(10, 10, 30, 90), Line(46, 10, 50, 90)}, 0x3B1, 1, 600},
      {"α 2 strokes: 15 apart", {Line(10, 10, 30, 90), Line(45, 10, 50, 90)}, 0x3B1, 1, 100},
      {"ν 2 strokes: straight, 15 apart", {Line(10, 10, 30, 90), Line(45, 10, 50, 90)}, 0x3BD, 1, 100},
      {"ν 2 strokes: one bowed", {Line(10, 10, 30, 90), With(Line(45, 10, 50, 90), 6, 80, 50)}, 0x3BD, 1, 600},
      {"π 3 strokes: 7 right", {Line(10, 10, 60, 10), Line(20, 10, 20, 90), Line(17, 10, 17, 90)}, 0x3C0, 1, 100},
      {"π 3 strokes: 8 right", {Line(10, 10, 60, 10), Line(20, 10, 20, 90), Line(18, 10, 18, 90)}, 0x3C0, 1, 1600},
      {"ξ straight", {stem}, 0x3BE, 1, 266},
      {"ώ straight without A1", {stem, Line(50, 0, 55, 5)}, 0x3CE, 1, 1100},
      {"ώ straight with A1", {stem, Line(50, 0, 55, 5)}, 0x3CE, 3, 100},
      {"Σ without a tongue", {Tongue(5)}, 0x3A3, 1, 600},
      {"Σ with one", {Tongue(6)}, 0x3A3, 1, 100},
  };
  for (const Row &r : rows) {
    Run(r.f, r.best, r.attr);
    EXPECT_EQ(_unMinDist[0], r.wantDist) << r.what;
  }
}

TEST_F(GreekPassTest, DegenerateStrokes) {
  // All points on one spot: height, width and every chord are 0, so a division by a length or a
  // size without a guard would stop this test.
  const FETREC dot = Line(50, 50, 50, 50);
  // The second ink has twelve good points but a map that holds 40 throughout, so reading a sample
  // without checking its index would leave the stroke.
  const RawInk dotInk = Raw(Pts(12, {50, 50})), pastInk = Raw(DeltaPts(51), std::vector<int>(12, 40));
  _uPairPassesOff &= ~kPairGreekLossy;
  const u16 codes[] = {0x386, 0x389, 0x394, 0x396, 0x397, 0x399, 0x39A, 0x39C, 0x3A3, 0x3A5, 0x3A6, 0x3B1,
                       0x3B6, 0x3BA, 0x3BD, 0x3BE, 0x3C0, 0x3C4, 0x3CC, 0x3CD, 0x3CE, 0x3AD, 0x3AF, 0x3B5,
                       0x3B8, 0x3B9, 0x3C5, 0x3C9, 0x3AC, 0x3AE, 0x39B, 0x39F, 0x3A0, 0x3B4, 0x3B7, 0x3BF, 0x3C3};
  // Rows are chosen by the stroke count, and four is the largest count used in the tables above,
  // so one to four dots reach the rows for each.
  for (int n = 1; n <= 4; ++n)
    for (u16 c : codes) {
      // 0xff sets all eight switches of the low byte. The second code is τ for Ζ and Ζ for the
      // rest, so the rows that look at second place are reached from both sides.
      Run(std::vector<FETREC>(n, dot), c, 0xff, c == 0x396 ? 0x3C4 : 0x396);
      // Which letter a dot becomes does not matter. The point is that the pass returns and leaves
      // some code, never 0.
      EXPECT_NE(_ucMinModels[0], 0) << c;
      // The raw tests on a dot of raw ink, and on a map past the ink.
      Run(std::vector<FETREC>(n, dot), c, 0xff, 0x396, &dotInk);
      EXPECT_NE(_ucMinModels[0], 0) << c;
      Run(std::vector<FETREC>(n, dot), c, 0xff, 0x396, &pastInk);
      EXPECT_NE(_ucMinModels[0], 0) << c;
    }
  // Ά of one stroke never reads a second record.
  std::vector<FETREC> one = {Line(10, 10, 20, 90)};
  Run(one, 0x386, 0x1);
  EXPECT_EQ(_ucMinModels[0], 0x386);
  // With no converted ink the pass has to return before it touches the strokes. This call goes
  // round Run on purpose: one holds a single record without padding, and nothing is expected of
  // the result beyond coming back.
  _pcvtData = nullptr;
  GreekPairWiseRecognition(nullptr, one.data());
}

}  // namespace
