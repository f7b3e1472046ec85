/*
 * Sorts character codes into classes, prices the step from one class to the next, and rescales
 * candidate distances through piecewise-linear curves. CRANGE_GetNormDist does the arithmetic for
 * one value; the list functions build on CRANGE_ConvertDistance, which overwrites distances in
 * place. A list should therefore be converted once: on curve 1 a distance of 1000 becomes 100, and
 * a second pass would make it 35.
 */
#include "driver/crange.h"

#include <cstdint>

namespace {
bool In(u16 c, u16 lo, u16 hi) { return c >= lo && c <= hi; }
}  // namespace

const i16 _rangePenalty[7][7] = {
    {0, 28, 28, 28, 28, 28, 28},  {28, 0, 20, 16, 20, 20, 20}, {28, 20, 0, 16, 20, 20, 20},
    {28, 16, 16, 8, 20, 20, 20},  {28, 20, 20, 20, 0, 20, 20}, {28, 20, 20, 20, 20, 0, 20},
    {28, 20, 20, 20, 20, 20, 0},
};

// The entries are 32-bit because curve 13 has a knot at 50000. The x values must rise along a row,
// as the lookup picks its segment by them and divides by the segment's width.
const i32 _distNormTable[16][8] = {
    {8, 30, 70, 71, 103, 119, 139, 160},         // single-jamo results
    {2, 30, 250, 45, 1000, 100, 1760, 160},      // classifier, 1 stroke
    {1, 30, 300, 45, 1300, 100, 1865, 160},      // 2 strokes
    {4, 30, 400, 45, 1550, 100, 1900, 160},      // 3 strokes
    {31, 30, 600, 45, 1816, 100, 2000, 160},     // 4 strokes
    {62, 30, 1200, 45, 1900, 100, 2200, 160},    // 5 strokes
    {167, 30, 1400, 45, 2000, 100, 2500, 160},   // 6 or more strokes
    {0, 30, 240, 45, 1000, 100, 1760, 160},      // 7 to 15: kept, not used
    {8, 30, 430, 45, 1300, 100, 2000, 160},
    {30, 30, 700, 45, 1450, 100, 2000, 160},
    {48, 30, 1000, 45, 1800, 100, 2000, 160},
    {62, 30, 1200, 45, 1900, 100, 2200, 160},
    {167, 30, 1400, 45, 2000, 100, 2500, 160},
    {5174, 30, 17500, 65, 30000, 100, 50000, 160},
    {50, 30, 500, 45, 2000, 90, 5000, 300},
    {50, 10, 500, 200, 1000, 400, 5000, 2000},
};

int CRANGE_GetCodeRange(u16 c) {
  if (In(c, 0xAC00, 0xD7A3) || In(c, 0x3131, 0x3163)) return 0;
  if (In(c, '0', '9')) return 1;
  if (In(c, 'A', 'Z') || In(c, 'a', 'z') || In(c, 0xC0, 0xD6) || In(c, 0xD8, 0xF6) ||
      In(c, 0xF8, 0x17F))
    return 2;
  // Digits and letters are answered above, so the first interval leaves only ASCII punctuation;
  // 0xD7 and 0xF7 fit no range and fall through to 6.
  if (In(c, 0x21, 0x7E) || In(c, 0xA1, 0xBF)) return 3;
  return 6;
}

int CRANGE_GetRangePenalty(int from, int to) {
  auto clamp = [](int v) { return v < 0 ? 0 : v > 6 ? 6 : v; };
  return _rangePenalty[clamp(from)][clamp(to)];
}

int CRANGE_GetNormDist(int curve, int distance) {
  if (curve < 0 || curve > 15) return -1;
  const i32 *k = _distNormTable[curve];
  if (distance <= k[0]) return k[1];
  if (distance >= k[6]) return k[7];
  int i = distance <= k[2] ? 0 : distance <= k[4] ? 2 : 4;
  int64_t xa = k[i], ya = k[i + 1], xb = k[i + 2], yb = k[i + 3];
  if (xb == xa) return -1;
  // A single division at the end drops the fraction only once: curve 0 at distance 50 gives (30 x
  // 62 + 41 x 42) / 62 = 57.
  int64_t v = (ya * (xb - xa) + (yb - ya) * (distance - xa)) / (xb - xa);
  return static_cast<i16>(v);
}

int CRANGE_ConvertDistance(RCRESULT *list, int curve) {
  if (list == nullptr || curve < 0 || curve > 15) return 0;
  for (int i = 0; i < list->count && i < RC_MAX_CANDS; ++i) {
    int v = CRANGE_GetNormDist(curve, list->cand[i].dist);
    if (v == -1) return 0;
    list->cand[i].dist = static_cast<i16>(v);
  }
  return 1;
}

int CRANGE_ConvertAlnumDistance(RCRESULT *list, int strokes) {
  return CRANGE_ConvertDistance(list, strokes >= 1 && strokes <= 5 ? strokes : 6);
}

int CRANGE_ConvertDistanceByMulStroke(RCRESULT *list, int curve, int factor, int limit) {
  if (!CRANGE_ConvertDistance(list, curve)) return 0;
  for (int i = 0; i < list->count && i < RC_MAX_CANDS; ++i) {
    int64_t product = static_cast<int64_t>(list->cand[i].dist) * factor;
    // Everything from here on is dropped, even a later candidate with a smaller product.
    if (product >= limit) {
      list->count = static_cast<i16>(i);
      break;
    }
    list->cand[i].dist = static_cast<i16>(product);
  }
  return 1;
}
