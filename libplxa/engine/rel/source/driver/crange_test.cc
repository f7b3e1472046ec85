/*
 * Checks the distance curves, the list conversions and the code classes against worked numbers.
 * Dists builds the candidate lists, and because conversion rewrites distances in place, each
 * conversion starts from a fresh list. Many inputs sit on a knot or a range end, where a wrong
 * comparison shows.
 */
#include "driver/crange.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

RCRESULT Dists(std::initializer_list<int> d) {
  RCRESULT r;
  tavInitResult(&r);
  // The count serves as the write index, so the list has to be initialised first. Codes run a, b,
  // c in the order given.
  for (int v : d) {
    r.cand[r.count].code = static_cast<u16>('a' + r.count);
    r.cand[r.count++].dist = static_cast<i16>(v);
  }
  return r;
}

TEST(DistanceNormalisation, CurvesAtTheirWorkedValues) {
  // 1759 on curve 1 is one below the last knot: (100 x 760 + 60 x 759) / 760 is 159.9 and
  // truncates to 159, so 1759 and 1760 tell the slope from the flat end.
  struct {
    int curve, distance, want;
  } cases[] = {
      {1, 0, 30},     {1, 2, 30},     {1, 250, 45},  {1, 1000, 100}, {1, 5000, 160},
      {1, 625, 72},   // (45 x 750 + 55 x 375) / 750
      {1, 1759, 159}, {1, 1760, 160}, {0, 70, 71},   {0, 139, 160},  {0, 500, 160},
      {0, 8, 30},     {2, 1300, 100}, {6, 2500, 160}, {6, 2000, 100}, {13, 50000, 160},
      {15, 750, 300},  // (200 x 500 + 200 x 250) / 500
  };
  for (const auto &c : cases)
    EXPECT_EQ(CRANGE_GetNormDist(c.curve, c.distance), c.want)
        << "curve " << c.curve << " distance " << c.distance;
  EXPECT_EQ(CRANGE_GetNormDist(16, 100), -1);
  EXPECT_EQ(CRANGE_GetNormDist(-1, 100), -1);
}

TEST(DistanceNormalisation, ListsByCurveAndStrokeCount) {
  RCRESULT r = Dists({250, 625, 1000, 5000});
  ASSERT_EQ(CRANGE_ConvertAlnumDistance(&r, 1), 1);
  EXPECT_EQ(r.cand[0].dist, 45);
  EXPECT_EQ(r.cand[1].dist, 72);
  EXPECT_EQ(r.cand[2].dist, 100);
  EXPECT_EQ(r.cand[3].dist, 160);
  EXPECT_EQ(r.cand[0].code, 'a');

  // Stroke counts pick curves 1 to 5, and 6 for anything else.
  for (int strokes : {2, 3, 4, 5, 6, 9, 0}) {
    int curve = strokes >= 1 && strokes <= 5 ? strokes : 6;
    // 700 maps to 67, 59, 49, 38 and 36 on curves 2 to 6, so picking a wrong curve shows.
    RCRESULT a = Dists({700, 1500});
    ASSERT_EQ(CRANGE_ConvertAlnumDistance(&a, strokes), 1);
    EXPECT_EQ(a.cand[0].dist, CRANGE_GetNormDist(curve, 700)) << strokes;
    EXPECT_EQ(a.cand[1].dist, CRANGE_GetNormDist(curve, 1500)) << strokes;
  }

  // A curve number of 16 leaves the list as it was.
  RCRESULT kept = Dists({300, 900});
  EXPECT_EQ(CRANGE_ConvertDistance(&kept, 16), 0);
  EXPECT_EQ(kept.cand[0].dist, 300);
  EXPECT_EQ(kept.cand[1].dist, 900);
  EXPECT_EQ(CRANGE_ConvertDistance(nullptr, 1), 0);

  // Map, then multiply; the list ends before the first product at the limit.
  RCRESULT m = Dists({250, 625, 1000});
  // 250 maps to 45 and doubles to 90; 625 maps to 72 and doubles to 144.
  EXPECT_EQ(CRANGE_ConvertDistanceByMulStroke(&m, 1, 2, 200), 1);
  ASSERT_EQ(m.count, 2);  // 100 x 2 reaches 200
  EXPECT_EQ(m.cand[0].dist, 90);
  EXPECT_EQ(m.cand[1].dist, 144);
}

TEST(DistanceNormalisation, CodeClassesAndPenalties) {
  // Range ends stand beside codes just outside: 0x3164 follows the last jamo, 0xA0 precedes the
  // symbols, and 0xD7 and 0xF7 are gaps between the Latin ranges.
  struct {
    u16 code;
    int cls;
  } cases[] = {{0xAC00, 0}, {0xD7A3, 0}, {0x3131, 0}, {0x3163, 0}, {'0', 1},    {'9', 1},
               {'A', 2},    {'z', 2},    {0xC0, 2},   {0x17F, 2},  {0xD7, 6},    {0xF7, 6},
               {0xBF, 3},   {'!', 3},    {'~', 3},    {0xA1, 3},   {0x2018, 6},  {' ', 6},
               {0x3164, 6}, {0xA0, 6}};
  for (const auto &c : cases) EXPECT_EQ(CRANGE_GetCodeRange(c.code), c.cls) << std::hex << c.code;
  EXPECT_EQ(CRANGE_GetRangePenalty(3, 3), 8);  // a symbol after a symbol
  EXPECT_EQ(CRANGE_GetRangePenalty(0, 1), 28);
  EXPECT_EQ(CRANGE_GetRangePenalty(1, 3), 16);
  EXPECT_EQ(CRANGE_GetRangePenalty(2, 2), 0);
  EXPECT_EQ(CRANGE_GetRangePenalty(9, 9), 0);  // above 6 counts as 6
  EXPECT_EQ(CRANGE_GetRangePenalty(9, 0), 28);
}

}  // namespace
