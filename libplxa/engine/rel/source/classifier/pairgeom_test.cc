/*
 * Checks the stroke measurements on small hand-made strokes whose results can be worked out on
 * paper. The helpers fill feature records with a straight diagonal, a closed circle or a given
 * list of 12 points, and the tests compare indexes, distances and turn directions, with attention
 * to ties, empty ranges and refused input. ExtremesAndLookups also writes into the shared
 * _ucMinModels; the other tests work on local data.
 */
#include "classifier/pairgeom.h"

#include <gtest/gtest.h>

#include <cmath>

#include "classifier/tavclass.h"

namespace {

// Taking the array by reference makes the compiler insist on exactly 12 pairs. The extremes stay
// zero until a test computes them.
FETREC Stroke(const int (&xy)[12][2]) {
  FETREC f{};
  f.length = 24;
  for (int k = 0; k < 12; ++k)
    f.pts[k] = PT8{static_cast<unsigned char>(xy[k][0]), static_cast<unsigned char>(xy[k][1])};
  return f;
}

// Points (0,0) to (99,99) lie exactly on the diagonal, so their cross products with the chord are
// 0.
FETREC StraightStroke() {
  FETREC f{};
  f.length = 24;
  for (int k = 0; k < 12; ++k) f.pts[k] = PT8{static_cast<unsigned char>(k * 9), static_cast<unsigned char>(k * 9)};
  return f;
}

// A circle of 12 points starting at the top, clockwise on the screen.
FETREC Circle() {
  FETREC f{};
  f.length = 24;
  // Dividing by 11 rather than 12 brings the last point back onto the first, closing the circle.
  for (int k = 0; k < 12; ++k) {
    double a = 2 * M_PI * k / 11;
    f.pts[k] = PT8{static_cast<unsigned char>(std::lround(50 + 40 * std::sin(a))),
                   static_cast<unsigned char>(std::lround(50 - 40 * std::cos(a)))};
  }
  return f;
}

TEST(PairGeom, SquareRoot) {
  struct Case {
    // 0x3fffffff and 0x40000000 sit on either side of the highest trial bit, 2^30.
    u32 v, root;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {0x3fffffff, 32767}, {0x40000000, 32768},
               {0xffffffff, 65535}, {99, 9}, {100, 10}};
  for (const Case &c : cases) EXPECT_EQ(tavSqrtl(c.v), c.root) << c.v;
}

TEST(PairGeom, CrossingsAndIntersections) {
  EXPECT_TRUE(tavIsCrossing({0, 0}, {10, 10}, {10, 10}, {20, 0}));    // shared end point
  EXPECT_FALSE(tavIsCrossing({0, 0}, {10, 0}, {0, 5}, {10, 5}));      // parallel
  EXPECT_TRUE(tavIsCrossing({0, 0}, {10, 0}, {5, 0}, {15, 0}));       // collinear overlap
  EXPECT_FALSE(tavIsCrossing({0, 0}, {10, 0}, {11, 0}, {15, 0}));     // collinear apart
  EXPECT_TRUE(tavIsCrossing({0, 0}, {10, 10}, {0, 10}, {10, 0}));
  PT8 x{};
  // The shared point is at 100 percent of the first segment and 0 percent of the second, so both
  // limits must be inclusive.
  EXPECT_EQ(tavGetIntersectPt({0, 0}, {10, 10}, {10, 10}, {20, 0}, &x), 1);
  EXPECT_EQ(x.x, 10);
  EXPECT_EQ(x.y, 10);
  EXPECT_EQ(tavGetIntersectPt({0, 0}, {10, 0}, {0, 5}, {10, 5}, &x), 0);
  RCPOINT y{};
  EXPECT_EQ(tavGetIntersectPt16({0, 0}, {100, 100}, {0, 100}, {100, 0}, &y), 1);
  EXPECT_EQ(y.x, 50);
  EXPECT_EQ(tavRecClockwiseB({0, 0}, {10, 0}, {10, 10}), 100);   // right then down: clockwise
  EXPECT_EQ(tavRecClockwiseB({0, 0}, {10, 0}, {10, 200}) > 0, true);
  // The full product is -1000 * 1000, far below the 16-bit minimum.
  EXPECT_EQ(tavRecClockwise({0, 0}, {1000, 0}, {1000, -1000}), -32768);  // clamped
  EXPECT_EQ(GetQuadrantInfo(0), 1);
  EXPECT_EQ(GetQuadrantInfo(90), 2);
  EXPECT_EQ(GetQuadrantInfo(269), 3);
  EXPECT_EQ(GetQuadrantInfo(300), 4);
  RCRECT box{0, 0, 10, 10};
  // The diagonal runs from (5,20) with slope -25 / 10 = -2 and meets the box at its corner
  // (10,10).
  EXPECT_EQ(tavRectInRect(&box, RCRECT{20, 5, 15, -5}), 1);
  EXPECT_EQ(tavRectInRect(&box, RCRECT{20, 5, 5, -5}), 0);  // zero width
  EXPECT_EQ(tavPtInRect(&box, RCPOINT{5, 5}), 1);
  EXPECT_EQ(tavPtInRect(&box, RCPOINT{10, 5}), 0);
}

TEST(PairGeom, BulgesAndStraightness) {
  FETREC straight = StraightStroke();
  int idx = -1, d = -1;
  EXPECT_EQ(tavGetMaxCurvePointB(straight.pts, 3, 4, 1, &idx, &d), 0);  // no point between
  EXPECT_EQ(tavIsStraightLine(&straight, 1), 1);
  const int arc[12][2] = {{0, 0}, {20, 10}, {35, 25}, {45, 40}, {50, 50}, {50, 60},
                          {45, 70}, {35, 80}, {20, 90}, {10, 95}, {5, 98}, {0, 100}};
  FETREC c = Stroke(arc);
  // Going down the screen, a bulge toward growing x lies left of i -> j.
  ASSERT_EQ(tavGetMaxCurvePointB(c.pts, 0, 11, 1, &idx, &d), 1);
  // Points 4 and 5 both have x = 50 and are equally far from the vertical chord, so either is
  // accepted.
  EXPECT_TRUE(idx == 4 || idx == 5) << idx;
  EXPECT_EQ(d, 50);
  // The inner points all have x above 0, leaving none for side 0.
  EXPECT_EQ(tavGetMaxCurvePointB(c.pts, 0, 11, 0, &idx, &d), 0);
  EXPECT_EQ(tavIsStraightLine(&c, 30), 0);
  FETREC mirrored = c;
  // Reflects the arc about x = 25, which moves the bulge to side 0 and keeps its depth of 50.
  for (PT8 &p : mirrored.pts) p.x = static_cast<unsigned char>(50 - p.x);
  ASSERT_EQ(tavGetMaxCurvePointB(mirrored.pts, 0, 11, 0, &idx, &d), 1);
  EXPECT_EQ(d, 50);
  EXPECT_EQ(PAIR_IsCLikeShape(mirrored.pts, 0, 11, 20), 1);
  EXPECT_EQ(PAIR_IsCLikeShape(c.pts, 0, 11, 20), 0);
  int side = 7;
  EXPECT_GT(EPAIR_GetMiddlePoint(c.pts, 0, 11, &side), 0);
}

TEST(PairGeom, ExtremesAndLookups) {
  const int pts[12][2] = {{30, 5}, {10, 50}, {10, 60}, {90, 5}, {40, 99}, {40, 99},
                          {41, 20}, {42, 20}, {43, 20}, {44, 20}, {45, 20}, {46, 20}};
  FETREC f[1] = {Stroke(pts)};
  int l, r, t, b;
  GetMinMaxValue4OneStroke2(f, 0, &l, &r, &t, &b);
  EXPECT_EQ(l, 1);  // first of equals
  EXPECT_EQ(r, 3);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(f[0].minX, 10);
  EXPECT_EQ(f[0].maxY, 99);
  EXPECT_EQ(f[0].topIndex, 0);
  int index = 0, value = 0;
  // With from equal to to nothing is searched, and the defaults come back with a result of 1.
  ASSERT_EQ(GetMinY4ManyPts(f[0].pts, 3, 3, &index, &value), 1);
  EXPECT_EQ(index, 11);
  EXPECT_EQ(value, 32767);
  GetMaxX4ManyPts(f[0].pts, 4, 12, &index, &value);
  EXPECT_EQ(index, 11);
  EXPECT_EQ(value, 46);
  EXPECT_EQ(GetMinY4ManyPts(f[0].pts, 0, 12, nullptr, &value), 0);

  RCRESULT res;
  tavInitResult(&res);
  res.count = 2;
  res.cand[0].code = 'a';
  res.cand[1].code = 'b';
  u16 at = 9;
  EXPECT_EQ(InCandsResult(&res, 'b', &at), 1);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(InCandsResult(&res, 'c', &at), 0);
  // The code 'a' is still in slot 0, but a count of 0 hides it.
  res.count = 0;
  EXPECT_EQ(InCandsResult(&res, 'a', &at), 0);
  _ucMinModels[3] = 'z';
  int pos = -1;
  EXPECT_EQ(InCands('z', &pos), 1);
  EXPECT_EQ(pos, 3);
}

TEST(PairGeom, CornersAndTracks) {
  FETREC circle = Circle();
  int rotation = -1;
  EXPECT_EQ(IsCircularTrackB(circle.pts, 0, 11, &rotation, 1), 1);
  EXPECT_EQ(rotation, 1);  // clockwise
  // The same circle drawn the other way round.
  FETREC back = circle;
  // Reversing the order of the points keeps the shape and flips only the direction.
  for (int k = 0; k < 12; ++k) back.pts[k] = circle.pts[11 - k];
  EXPECT_EQ(IsCircularTrackB(back.pts, 0, 11, &rotation, 1), 1);
  EXPECT_EQ(rotation, 0);
  // Two quadrants only.
  FETREC straight = StraightStroke();
  EXPECT_EQ(IsCircularTrackB(straight.pts, 0, 11, &rotation, 1), 0);
  const int v[12][2] = {{0, 0}, {10, 20}, {20, 40}, {30, 60}, {40, 80}, {50, 100},
                        {60, 80}, {70, 60}, {80, 40}, {90, 20}, {95, 10}, {100, 0}};
  FETREC vee = Stroke(v);
  int index = 0, angle = 0;
  ASSERT_EQ(GetMinAngle4ManyPtsB(vee.pts, 1, 11, &index, &angle), 1);
  // The V's tip is (50,100) at index 5; its sides run 20 down for 10 across, an angle of about 53
  // degrees.
  EXPECT_EQ(index, 5);
  EXPECT_LT(angle, 60);
  // A start of 0 is refused without touching angle, so the next line still compares with the value
  // found above.
  EXPECT_EQ(GetMinAngle4ManyPtsB(vee.pts, 0, 11, &index, &angle), 0);
  EXPECT_EQ(GetMinAngle(vee.pts), angle);
  EXPECT_EQ(GetTangentCnt(straight.pts, 0, 11), 10);
  EXPECT_EQ(GetLinkedTangentCnt(straight.pts, 0, 11), 9);
}

TEST(PairGeomTest, WideCrossProduct) {
  // Raw ink a pen writes: 320 by 320 is past what the clamped product
  // holds; the sign still says the turn, and the extremes of 16-bit
  // points do not overflow.
  const RCPOINT a{100, 100}, b{420, 100}, c{420, 420};
  EXPECT_EQ(tavRecClockwise(a, b, c), 32767);
  EXPECT_EQ(tavRecClockwiseWide(a, b, c), 102400);
  EXPECT_EQ(tavRecClockwiseWide(a, c, b), -102400);
  // The largest span of 16-bit points in both directions, 65535 * 65535 = 4294836225, needs more
  // than 32 bits.
  EXPECT_EQ(tavRecClockwiseWide(RCPOINT{-32768, -32768}, RCPOINT{32767, -32768}, RCPOINT{-32768, 32767}),
            65535LL * 65535);
}

}  // namespace
