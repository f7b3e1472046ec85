/*
 * Measures strokes with integer arithmetic, both the 12 byte points of a feature record and runs
 * of 16-bit points. Cross products, chord bulges, corner and track searches are templates; the
 * exported functions bind them to PT8 or RCPOINT with the matching distance and angle routines.
 * The y axis grows downward, so a positive cross product is a clockwise turn on the screen. Stroke
 * pickers without a count parameter take the number of strokes from the global _pcvtData, and
 * InCands reads the global _ucMinModels, so both have to be filled first. GetMinMaxValue stores
 * the extremes in the records.
 */
#include "classifier/pairgeom.h"

#include "classifier/inkc.h"
#include "classifier/lineoffset.h"
#include "classifier/tavclass.h"

namespace {

int Abs(int v) { return v < 0 ? -v : v; }
int Clamp16(long v) { return static_cast<int>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Twice the signed area of the triangle a, b, c. For (0,0), (10,0), (10,10) it is 10 * 10 - 10 * 0
// = 100; swapping b and c flips the sign, and collinear points give 0.
template <typename P>
long Cw(P a, P b, P c) {
  return static_cast<long>(c.y - a.y) * (b.x - a.x) - static_cast<long>(c.x - a.x) * (b.y - a.y);
}

int Sign(long v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The cross product of a point with the chord, divided by the chord's length, is its distance from
// the chord. With the chord (0,0) -> (0,100), the point (50,50) gives 50 * 100 = 5000, and 5000 /
// 100 = 50.
template <typename P>
int MaxCurve(const P *pts, int i, int j, int side, int *index, int *dist, int length) {
  // At least one point must lie between i and j, and a chord of length 0 would divide by zero
  // below.
  if (pts == nullptr || i < 0 || j < 0 || j - i <= 1 || (index == nullptr && dist == nullptr) ||
      length == 0)
    return 0;
  int at = -1;
  long best = 0;
  for (int k = i + 1; k < j; ++k) {
    long v = static_cast<long>(pts[k].x - pts[i].x) * (pts[j].y - pts[i].y) -
             static_cast<long>(pts[k].y - pts[i].y) * (pts[j].x - pts[i].x);
    // While at is still -1 a value of 0 is accepted too, so points on the chord count for both
    // sides with distance 0. The strict comparison keeps the first of equally distant points.
    if (side == 1 ? (v >= 0 && (at < 0 || v > best)) : (v <= 0 && (at < 0 || v < best))) {
      best = v;
      at = k;
    }
  }
  if (at < 0) return 0;
  if (index != nullptr) *index = at;
  if (dist != nullptr) *dist = static_cast<int>((side == 1 ? best : -best) / length);
  return 1;
}

// Returns -1 when no point lies on that side, which callers can tell from 0, a point on the chord
// itself.
int Bulge(const PT8 *pts, int i, int j, int side, int *index = nullptr) {
  int d = 0, at = 0;
  if (!tavGetMaxCurvePointB(pts, i, j, side, &at, &d)) return -1;
  if (index != nullptr) *index = at;
  return d;
}

// Finds the sharpest corner, with 180 as straight on and small values as sharp. Point k needs both
// neighbours, so from = 0 is refused and pts[to] must exist although the loop ends before it. An
// empty range still returns 1, with angle 360 and index 11.
template <typename P, typename TurnFn>
int MinAngle(const P *pts, int from, int to, int *index, int *angle, TurnFn turn) {
  if (from == 0 || index == nullptr || angle == nullptr) return 0;
  int best = 360, at = 11;
  for (int k = from; k < to; ++k) {
    int a = 180 - Abs(turn(pts[k - 1], pts[k], pts[k + 1]));
    if (a < best) {
      best = a;
      at = k;
    }
  }
  *index = at;
  *angle = best;
  return 1;
}

// Reduces the track to the sequence of quadrants its segments point into and judges whether that
// sequence goes round one way. Rotation stays untouched when fewer than three quadrants are seen;
// with a result of 0 later on it is written but means nothing.
template <typename P, typename DirFn, typename TurnFn>
int CircularTrack(const P *pts, int from, int to, int *rotation, int mode, DirFn dir, TurnFn turn) {
  if (pts == nullptr || from + 1 >= to) return 0;
  int q[4];
  int m = 0;
  q[m++] = GetQuadrantInfo(dir(pts[from], pts[from + 1]));
  int cw = 0, ccw = 0;
  for (int k = from + 1; k <= to - 1; ++k) {
    int quad = GetQuadrantInfo(dir(pts[k], pts[k + 1]));
    if (quad != q[m - 1]) {
      // A repeated quadrant adds nothing to q, so four entries can cover a long track; a fourth
      // change of quadrant ends the walk, leaving the later corners uncounted.
      if (m == 4) break;
      q[m++] = quad;
    }
    int interior = 180 - Abs(turn(pts[k - 1], pts[k], pts[k + 1]));
    long c = Cw(pts[k - 1], pts[k], pts[k + 1]);
    // Corners count toward a direction when the path turns by more than 30 degrees there, so
    // slight wobbles have no vote.
    if (interior < 150 && c > 0) ++cw;
    if (interior < 150 && c < 0) ++ccw;
  }
  if (m <= 2) return 0;
  // Steps may skip one quadrant and wrap between 4 and 1. The steps 3 to 1 and 2 to 4 satisfy both
  // tests, and the falling order is tried first below.
  auto ascending = [](int a, int b) { return b - a == 1 || b - a == 2 || (b == 1 && (a == 3 || a == 4)); };
  auto descending = [](int a, int b) { return b - a == -1 || b - a == -2 || (b == 4 && (a == 1 || a == 2)); };
  int out = 0, result = 0;
  // Mode 1 goes by the quadrant order alone: 4, 3, 2 falls at each step and gives rotation 1,
  // while 2, 3, 4 rises and gives rotation 0.
  if (mode == 1) {
    bool allDown = true, allUp = true;
    for (int t = 1; t < m; ++t) {
      allDown = allDown && descending(q[t - 1], q[t]);
      allUp = allUp && ascending(q[t - 1], q[t]);
    }
    if (allDown) {
      out = 1;
      result = 1;
    } else {
      result = allUp ? 1 : 0;
    }
  } else if (mode == 2) {
    // Mode 2 asks for one single-quadrant step in a direction and for more sharp corners turning
    // that way than the other; skipped quadrants do not count here.
    bool rises = false, falls = false;
    for (int t = 1; t < m; ++t) {
      int d = q[t] - q[t - 1];
      rises = rises || d == 1 || (q[t - 1] == 4 && q[t] == 1);
      falls = falls || d == -1 || (q[t - 1] == 1 && q[t] == 4);
    }
    if (falls && cw > ccw) {
      out = 1;
      result = 1;
    } else {
      result = rises && ccw > cw;
    }
  } else {
    // Other modes accept a track of three or more quadrants in whatever order and report rotation
    // 1.
    out = 1;
    result = 1;
  }
  if (rotation != nullptr) *rotation = out;
  return result;
}

int StrokeMeanY(const FETREC &f) { return (f.pts[0].y + f.pts[6].y + f.pts[11].y) / 3; }

int StrokeLength(const FETREC &f) {
  int n = 0;
  for (int k = 1; k < 12; ++k) n += newGetPointDistB(f.pts[k - 1], f.pts[k]);
  return n;
}

// Without converted ink the count is 0, so the pickers that loop over it answer index 0 without
// reading a record.
int ConvertedStrokes() { return _pcvtData != nullptr ? _pcvtData->nStrokes : 0; }

}  // namespace

// Gathers the point indexes first and then copies the coordinates into the record. Strict
// comparisons keep the first of equal points, and each out pointer may be null.
void GetMinMaxValue4OneStroke2(FETREC *fet, int s, int *left, int *right, int *top, int *bottom) {
  FETREC &f = fet[s];
  int l = 0, r = 0, t = 0, b = 0;
  for (int k = 1; k < 12; ++k) {
    if (f.pts[k].x < f.pts[l].x) l = k;
    if (f.pts[k].x > f.pts[r].x) r = k;
    if (f.pts[k].y < f.pts[t].y) t = k;
    if (f.pts[k].y > f.pts[b].y) b = k;
  }
  f.minX = f.pts[l].x;
  f.maxX = f.pts[r].x;
  f.minY = f.pts[t].y;
  f.maxY = f.pts[b].y;
  f.topIndex = static_cast<unsigned char>(t);
  f.bottomIndex = static_cast<unsigned char>(b);
  if (left != nullptr) *left = l;
  if (right != nullptr) *right = r;
  if (top != nullptr) *top = t;
  if (bottom != nullptr) *bottom = b;
}

void GetMinMaxValue4OneStroke(FETREC *fet, int s) {
  GetMinMaxValue4OneStroke2(fet, s, nullptr, nullptr, nullptr, nullptr);
}

void GetMinMaxValue(FETREC *fet, int count) {
  for (int s = 0; s < count; ++s) GetMinMaxValue4OneStroke(fet, s);
}

// Searches from <= k < to. A minimum starts at a large value with index 11, a maximum at 0 with
// index from; if no point beats the start, these defaults are written and the result is still 1.
// An empty minimum search over y thus reports index 11 and value 32767.
#define PLXA_EXTREME(name, T, field, start, better)                                   \
  int name(const T *pts, int from, int to, int *index, int *value) {                  \
    if (index == nullptr || value == nullptr) return 0;                               \
    int v = (start), at = (start) == 0 ? from : 11;                                   \
    for (int k = from; k < to; ++k)                                                   \
      if (pts[k].field better v) {                                                    \
        v = pts[k].field;                                                             \
        at = k;                                                                       \
      }                                                                               \
    *index = at;                                                                      \
    *value = v;                                                                       \
    return 1;                                                                         \
  }
PLXA_EXTREME(GetMinX4ManyPtsB, PT8, x, 360, <)
PLXA_EXTREME(GetMinY4ManyPts, PT8, y, 32767, <)
PLXA_EXTREME(GetMaxX4ManyPts, PT8, x, 0, >)
PLXA_EXTREME(GetMaxY4ManyPts, PT8, y, 0, >)
PLXA_EXTREME(GetMinX4ManyPts, RCPOINT, x, 360, <)
#undef PLXA_EXTREME

int GetTopStrokeIdx2(const FETREC *fet, int count) {
  // The <= lets a later stroke win a tie in mean height; a count of 0 or 1 answers 0.
  int at = 0;
  for (int s = 1; s < count; ++s)
    if (StrokeMeanY(fet[s]) <= StrokeMeanY(fet[at])) at = s;
  return at;
}

int GetTopStrokeIdx(const FETREC *fet) { return GetTopStrokeIdx2(fet, ConvertedStrokes()); }

int GetBotStrokeIdx(const FETREC *fet) {
  // Ties go to the later stroke here as well.
  int at = 0;
  for (int s = 1; s < ConvertedStrokes(); ++s)
    if (StrokeMeanY(fet[s]) >= StrokeMeanY(fet[at])) at = s;
  return at;
}

int GetTopTwoStrokeIdx(FETREC *fet, int *first, int *second) {
  int n = ConvertedStrokes();
  if (n <= 0 || first == nullptr || second == nullptr) return 0;
  // Refreshes minY in the records, which both searches below compare, so the caller need not have
  // done it.
  GetMinMaxValue(fet, n);
  int a = 0;
  for (int s = 1; s < n; ++s)
    if (fet[s].minY < fet[a].minY) a = s;
  int b = -1;
  for (int s = 0; s < n; ++s)
    if (s != a && (b < 0 || fet[s].minY < fet[b].minY)) b = s;
  // A single stroke is reported as both. The pair is then put in writing order, the lower index
  // first, whichever of the two is higher.
  if (b < 0) b = a;
  *first = a < b ? a : b;
  *second = a < b ? b : a;
  return 1;
}

int GetShortStrokeIdx(const FETREC *fet) {
  int at = 0;
  // The strict comparison keeps the earlier of equally short strokes.
  for (int s = 1; s < ConvertedStrokes(); ++s)
    if (StrokeLength(fet[s]) < StrokeLength(fet[at])) at = s;
  return at;
}

int GetLongStrokeIdx(const FETREC *fet) {
  int at = 0;
  for (int s = 1; s < ConvertedStrokes(); ++s)
    if (StrokeLength(fet[s]) > StrokeLength(fet[at])) at = s;
  return at;
}

int InCands(u16 code, int *index) {
  // Looks through all RC_MAX_CANDS slots, since the array comes with no count, and reports the
  // first match; index is left alone on a miss.
  for (int i = 0; i < RC_MAX_CANDS; ++i)
    if (_ucMinModels[i] == code) {
      if (index != nullptr) *index = i;
      return 1;
    }
  return 0;
}

int InCandsResult(const RCRESULT *res, u16 code, u16 *index) {
  if (res == nullptr) return 0;
  // Bounded by both the result's own count and the array size; codes in slots beyond the count are
  // ignored.
  for (int i = 0; i < res->count && i < RC_MAX_CANDS; ++i)
    if (res->cand[i].code == code) {
      if (index != nullptr) *index = static_cast<u16>(i);
      return 1;
    }
  return 0;
}

// Finds the root rounded down, bit by bit, with b running through the powers of four from 2^30.
// For 10, b = 4 leaves rem 6 and r 4, then b = 1 leaves rem 1 and r 2 + 1 = 3.
u32 tavSqrtl(u32 v) {
  u32 r = 0, rem = v;
  for (u32 b = 0x40000000u; b != 0; b >>= 2) {
    if (rem >= r + b) {
      rem -= r + b;
      r = r / 2 + b;
    } else {
      r /= 2;
    }
  }
  return r;
}

int tavGetFilteredPoint(const RCPOINT *pts, int count, int k, RCPOINT *out) {
  if (pts == nullptr || out == nullptr || count < 1 || k < 0 || k > count - 1) return 0;
  // The two points at either end lack two neighbours on a side and are copied unsmoothed, which
  // also keeps the stroke's ends in place.
  if (k < 2 || k > count - 3) {
    *out = pts[k];
    return 1;
  }
  // Dividing by the weights' sum keeps a constant run unchanged and the result within 16 bits. A
  // lone x of 48 among zeros becomes 18 * 48 / 48 = 18.
  static const int w[5] = {5, 10, 18, 10, 5};  // adding up to 48
  long x = 0, y = 0;
  for (int i = 0; i < 5; ++i) {
    x += static_cast<long>(w[i]) * pts[k - 2 + i].x;
    y += static_cast<long>(w[i]) * pts[k - 2 + i].y;
  }
  out->x = static_cast<i16>(x / 48);
  out->y = static_cast<i16>(y / 48);
  return 1;
}

// Mean squared distance from the line through pts[from] and pts[to], averaged over the number of
// points strictly between them. Index receives the point with the largest distance, the first on a
// tie.
int tavGetVariance(const RCPOINT *pts, int from, int to, int *index) {
  if (pts == nullptr || to - from - 1 <= 0) return 0;
  int slope = tavGetXDistSlope(pts[from], pts[to]);
  long sum = 0;
  int best = -1, at = from;
  for (int k = from; k < to; ++k) {
    int d = tavGetXDist16(slope, pts[from], pts[k]);
    if (Abs(d) > best) {
      best = Abs(d);
      at = k;
    }
    // Scaled down before squaring, which drops the remainder: a d of 250 adds 2 * 2 = 4.
    sum += static_cast<long>(d / 100) * (d / 100);
  }
  if (index != nullptr) *index = at;
  return static_cast<int>(sum / (to - from - 1));
}

// Each quadrant includes its lower bound, so 90 is already 2. Negative values and those from 270
// up are 4.
int GetQuadrantInfo(int direction) {
  if (direction >= 0 && direction < 90) return 1;
  if (direction >= 90 && direction < 180) return 2;
  if (direction >= 180 && direction < 270) return 3;
  return 4;
}

// The clamp keeps the sign, so the turn can still be read from a clamped result. Points within
// 0..100 give at most 10000 and never reach it.
int tavRecClockwise(RCPOINT a, RCPOINT b, RCPOINT c) { return Clamp16(Cw(a, b, c)); }
int tavRecClockwiseB(PT8 a, PT8 b, PT8 c) { return Clamp16(Cw(a, b, c)); }

// Tests the box spanned by a and b, edges included. It means that c lies on the segment only once
// the three are known to be collinear, as tavIsCrossing makes sure.
int tavIsInSection(PT8 a, PT8 b, PT8 c) {
  int lx = a.x < b.x ? a.x : b.x, hx = a.x < b.x ? b.x : a.x;
  int ly = a.y < b.y ? a.y : b.y, hy = a.y < b.y ? b.y : a.y;
  return c.x >= lx && c.x <= hx && c.y >= ly && c.y <= hy;
}

// A proper crossing has each segment's ends on opposite sides of the other. Failing that, an end
// point touching the other segment counts, which also covers collinear overlap.
int tavIsCrossing(PT8 a, PT8 b, PT8 c, PT8 d) {
  int t1 = Sign(Cw(c, d, a)), t2 = Sign(Cw(c, d, b));
  int t3 = Sign(Cw(a, b, c)), t4 = Sign(Cw(a, b, d));
  if (t1 * t2 < 0 && t3 * t4 < 0) return 1;
  return (t1 == 0 && tavIsInSection(c, d, a)) || (t2 == 0 && tavIsInSection(c, d, b)) ||
         (t3 == 0 && tavIsInSection(a, b, c)) || (t4 == 0 && tavIsInSection(a, b, d));
}

namespace {
template <typename P>
int Intersect(P a, P b, P c, P d, P *out) {
  // D is 0 for parallel segments, including collinear ones that overlap, so those yield no point
  // even where tavIsCrossing answers 1.
  long D = static_cast<long>(d.y - c.y) * (b.x - a.x) - static_cast<long>(d.x - c.x) * (b.y - a.y);
  if (D == 0) return 0;
  // Positions along a -> b and c -> d in whole percent. For (0,0)-(10,10) and (0,10)-(10,0), D is
  // -200 and t is -10000 / -200 = 50, which puts the point at (5,5).
  long t = (static_cast<long>(a.y - c.y) * (d.x - c.x) - static_cast<long>(d.y - c.y) * (a.x - c.x)) * 100 / D;
  long u = (static_cast<long>(b.x - a.x) * (a.y - c.y) - static_cast<long>(b.y - a.y) * (a.x - c.x)) * 100 / D;
  if (t < 0 || t > 100 || u < 0 || u > 100) return 0;
  if (out != nullptr) {
    out->x = static_cast<decltype(out->x)>(a.x + (b.x - a.x) * t / 100);
    out->y = static_cast<decltype(out->y)>(a.y + (b.y - a.y) * t / 100);
  }
  return 1;
}
}  // namespace

int tavGetIntersectPt(PT8 a, PT8 b, PT8 c, PT8 d, PT8 *out) { return Intersect(a, b, c, d, out); }
int tavGetIntersectPt16(RCPOINT a, RCPOINT b, RCPOINT c, RCPOINT d, RCPOINT *out) {
  return Intersect(a, b, c, d, out);
}

// Mode 1 accepts any crossing. Otherwise the first crossing found decides alone, and it must lie
// more than 10 units in y from the highest point of b.
int tavIsCrossingStrokes(const FETREC *a, const FETREC *b, int mode) {
  if (a == nullptr || b == nullptr) return 0;
  int top = 0;
  for (int k = 1; k < 12; ++k)
    if (b->pts[k].y < b->pts[top].y) top = k;
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j) {
      if (!tavIsCrossing(a->pts[i], a->pts[i + 1], b->pts[j], b->pts[j + 1])) continue;
      if (mode == 1) return 1;
      PT8 x;
      // Touching collinear segments have no single intersection, so the start of a's segment
      // stands in.
      if (!tavGetIntersectPt(a->pts[i], a->pts[i + 1], b->pts[j], b->pts[j + 1], &x)) x = a->pts[i];
      return Abs(x.y - b->pts[top].y) > 10;
    }
  return 0;
}

// Walks one diagonal of rect, a point per column, and reports whether a visited point falls in the
// box, edges included. It does not test the areas for overlap.
int tavRectInRect(const RCRECT *box, RCRECT rect) {
  if (box == nullptr) return 0;
  if (rect.left > rect.right) {
    i16 t = rect.left;
    rect.left = rect.right;
    rect.right = t;
  }
  if (rect.top < rect.bottom) {
    i16 t = rect.top;
    rect.top = rect.bottom;
    rect.bottom = t;
  }
  // A zero width would divide by zero in the slope.
  if (rect.right == rect.left) return 0;
  int slope = (rect.bottom - rect.top) / (rect.right - rect.left);
  for (int x = rect.left; x < rect.right; ++x) {
    int y = rect.top + (x - rect.left) * slope;
    if (x >= box->left && x <= box->right && y >= box->top && y <= box->bottom) return 1;
  }
  return 0;
}

// Points on the edge are outside, unlike in tavRectInRect.
int tavPtInRect(const RCRECT *box, RCPOINT p) {
  return box != nullptr && box->left < p.x && p.x < box->right && box->top < p.y && p.y < box->bottom;
}

int tavGetMaxCurvePointB(const PT8 *pts, int i, int j, int side, int *index, int *dist) {
  // Checked here as well as in MaxCurve, because the chord length reads pts[i] and pts[j] before
  // that call.
  if (pts == nullptr || i < 0 || j < 0) return 0;
  return MaxCurve(pts, i, j, side, index, dist, newGetPointDistB(pts[i], pts[j]));
}

int tavGetMaxCurvePoint(const RCPOINT *pts, int i, int j, int side, int *index, int *dist) {
  if (pts == nullptr || i < 0 || j < 0) return 0;
  return MaxCurve(pts, i, j, side, index, dist, newGetPointDist(pts[i], pts[j]));
}

int tavFarIdx16(const RCPOINT *pts, int from, int to, int angle, int wantMax) {
  int d = 0;
  i16 at = static_cast<i16>(from);
  GetMaxDistSlope16(pts, from, to, &pts[0], angle, wantMax, &d, &at);
  return at;
}

int tavBulge16(const RCPOINT *pts, int i, int j, int side, int *at) {
  int k = 0, d = 0;
  if (!tavGetMaxCurvePoint(pts, i, j, side, &k, &d)) return -1;
  if (at != nullptr) *at = k;
  return d;
}

// Adds the bulges of both sides, so an S that sways 10 each way measures 20. A side without points
// counts as 0.
int tavIsStraightLine(const FETREC *f, int tolerance) {
  int b0 = Bulge(f->pts, 0, 11, 0), b1 = Bulge(f->pts, 0, 11, 1);
  return (b0 < 0 ? 0 : b0) + (b1 < 0 ? 0 : b1) < tolerance;
}

// The stroke must bulge by at least tolerance on side 0, and neither half, split at the farthest
// point, may bulge back by more than tolerance. A half with no point on side 1 gives -1 and
// passes.
int PAIR_IsCLikeShape(const PT8 *pts, int i, int j, int tolerance) {
  int m = 0;
  int d = Bulge(pts, i, j, 0, &m);
  if (d < tolerance) return 0;  // missing (-1) or too small
  int left1 = Bulge(pts, i, m, 1), left2 = Bulge(pts, m, j, 1);
  return left1 <= tolerance && left2 <= tolerance;
}

// Returns the largest cross product with the chord, twice a triangle's area, not a distance or an
// index. Side becomes -1 where tavGetMaxCurvePointB would say side 0, and 0 for its side 1 or when
// no point leaves the chord.
int EPAIR_GetMiddlePoint(const PT8 *pts, int i, int j, int *side) {
  long best = -1, bestSigned = 0;
  for (int k = i + 1; k < j; ++k) {
    long v = static_cast<long>(pts[k].x) * (pts[j].y - pts[i].y) +
             static_cast<long>(pts[k].y) * (pts[i].x - pts[j].x) +
             static_cast<long>(pts[j].x) * pts[i].y - static_cast<long>(pts[i].x) * pts[j].y;
    long a = v < 0 ? -v : v;
    if (a > best) {
      best = a;
      bestSigned = v;
    }
  }
  if (side != nullptr) *side = bestSigned < 0 ? -1 : 0;
  return static_cast<int>(best < 0 ? 0 : best);
}

int GetMinAngle4ManyPtsB(const PT8 *pts, int from, int to, int *index, int *angle) {
  return MinAngle(pts, from, to, index, angle, newGetThreePtAngleB);
}

int GetMinAngle4ManyPts(const RCPOINT *pts, int from, int to, int *index, int *angle) {
  return MinAngle(pts, from, to, index, angle, newGetThreePtAngle);
}

int GetMinAngle(const PT8 *pts) {
  // Covers the ten inner points of a 12-point stroke; a straight one keeps the start value of 180.
  int best = 180;
  for (int k = 1; k <= 10; ++k) {
    int a = 180 - Abs(newGetThreePtAngleB(pts[k - 1], pts[k], pts[k + 1]));
    if (a < best) best = a;
  }
  return best;
}

int GetTangentCnt(const PT8 *pts, int from, int to) {
  int n = 0;
  // Only points with a neighbour on both sides have a turn.
  for (int k = from < 1 ? 1 : from; k < to && k <= 10; ++k)
    if (Abs(newGetThreePtAngleB(pts[k - 1], pts[k], pts[k + 1])) <= 15) ++n;
  return n;
}

int GetLinkedTangentCnt(const PT8 *pts, int from, int to) {
  int n = 0;
  // Counts neighbouring pairs of nearly straight points. Point k - 2 is read, hence the start at
  // 2, and a full straight stroke gives 9 pairs from its 10 inner points.
  for (int k = from + 1 < 2 ? 2 : from + 1; k < to && k <= 10; ++k) {
    int a = 180 - Abs(newGetThreePtAngleB(pts[k - 1], pts[k], pts[k + 1]));
    int b = 180 - Abs(newGetThreePtAngleB(pts[k - 2], pts[k - 1], pts[k]));
    if (a > 164 && b > 164) ++n;
  }
  return n;
}

int IsCircularTrackB(const PT8 *pts, int from, int to, int *rotation, int mode) {
  return CircularTrack(pts, from, to, rotation, mode, newGetTwoPtAngleB, newGetThreePtAngleB);
}

int IsCircularTrack(const RCPOINT *pts, int from, int to, int *rotation, int mode) {
  return CircularTrack(pts, from, to, rotation, mode, newGetTwoPtAngle, newGetThreePtAngle);
}

PairRawStroke GetPairRawStroke(const INKC *ink, const CVTDATA *cvt) {
  PairRawStroke r;
  if (ink == nullptr || cvt == nullptr || cvt->nStrokes < 1) return r;
  // Both counts are capped at the array sizes before they bound any access.
  const int n = ink->nStrokes < INKC_MAX_STROKES ? ink->nStrokes : INKC_MAX_STROKES;
  const int total = ink->nPoints < INKC_MAX_POINTS ? ink->nPoints : INKC_MAX_POINTS;
  // The converted ink leaves out strokes that hold no point.
  int s = 0;
  while (s < n && ink->strokeStart[s + 1] == ink->strokeStart[s]) ++s;
  if (s >= n) return r;
  const int a = ink->strokeStart[s], b = ink->strokeStart[s + 1];
  if (a < 0 || b > total || b - a < 3) return r;
  // Points into the caller's ink without copying, so the result must not outlive it.
  r.pts = ink->points + a;
  r.count = b - a;
  for (int k = 0; k < CVT_SAMPLES; ++k) {
    r.raw[k] = cvt->stroke[0].sampleIndex[k];
    // Returns a fresh record rather than r, which already holds pts and part of the map. The
    // entries count from the start of the stroke, not of the ink.
    if (r.raw[k] < 0 || r.raw[k] >= r.count) return PairRawStroke{};
  }
  // The box's sides are at least 1 wide.
  r.size = cvt->box.size > 0 ? cvt->box.size : 1;
  r.width = cvt->box.width > 0 ? cvt->box.width : 1;
  r.height = cvt->box.height > 0 ? cvt->box.height : 1;
  r.ok = true;
  return r;
}

long long tavRecClockwiseWide(RCPOINT a, RCPOINT b, RCPOINT c) {
  // Coordinate differences reach 65535, and the product of two such values does not fit in 32
  // bits.
  return static_cast<long long>(c.y - a.y) * (b.x - a.x) - static_cast<long long>(c.x - a.x) * (b.y - a.y);
}
