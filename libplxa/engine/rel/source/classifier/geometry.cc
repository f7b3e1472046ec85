/*
 * Computes distances, directions and turns in integers from tables, in a coarse 5-degree set and a
 * finer 1-degree set. Directions come from coordinate differences with y flipped, and turns are
 * differences of two directions. The line-distance functions share LineDist, which takes slope and
 * cosine from tables indexed by an angle folded to 0..45. The searches for corners, peaks and
 * hooks build on these results.
 */
#include "classifier/geometry.h"

const u16 _nTan[18] = {4, 12, 21, 31, 41, 51, 63, 76, 91, 109, 130, 157, 193, 244, 323, 470, 855, 1143};
const signed char _cCos[18] = {100, 99, 98, 96, 93, 90, 86, 81, 76, 70, 64, 57, 49, 42, 34, 25, 17, 8};

namespace {

int Abs(int v) { return v < 0 ? -v : v; }

// Divides the longer leg by the cosine of its angle to the slanted line, so the table index stays
// within 0..9. Legs of 30 and 40 give ratio 133, angle 55, cosine 81 and length 49. A zero leg
// returns before the division.
int Distance(int dx, int dy) {
  dx = Abs(dx);
  dy = Abs(dy);
  if (dx == 0) return dy;
  if (dy == 0) return dx;
  int a = newGetTanAng(dy * 100 / dx);
  int i = a / 5;
  if (a <= 45) return dx * 100 / _cCos[i];
  return dy * 100 / _cCos[18 - i];
}

// The result is a multiple of 5, and identical points give 0. A drop to the right too shallow for
// the first tangent step gives 360 rather than 0.
int Direction(int dx, int dy) {
  if (dx == 0) {
    if (dy == 0) return 0;
    return dy > 0 ? 90 : 270;
  }
  int t = newGetTanAng(Abs(dy * 100 / dx));
  if (dx > 0 && dy >= 0) return t;
  if (dx < 0 && dy >= 0) return 180 - t;
  if (dx < 0) return 180 + t;
  return 360 - t;
}

// Positive means anticlockwise. Both inputs lie in 0..360, so one correction is enough: from 350
// to 10 is -340, then 20.
int Turn(int first, int second) {
  int d = second - first;
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

}  // namespace

int newGetTanAng(int ratio) {
  for (int i = 0; i < 18; ++i)
    if (ratio < _nTan[i]) return 5 * i;
  return 90;
}

int newGetPointDist(RCPOINT p, RCPOINT q) { return Distance(q.x - p.x, q.y - p.y); }
int newGetPointDistB(PT8 p, PT8 q) { return Distance(q.x - p.x, q.y - p.y); }
int newGetTwoPtAngle(RCPOINT p, RCPOINT q) { return Direction(q.x - p.x, p.y - q.y); }
int newGetTwoPtAngleB(PT8 p, PT8 q) { return Direction(q.x - p.x, p.y - q.y); }

int newGetThreePtAngle(RCPOINT p, RCPOINT q, RCPOINT r) {
  // A leg of zero length has no direction, so it counts as no turn.
  if ((p.x == q.x && p.y == q.y) || (q.x == r.x && q.y == r.y)) return 0;
  return Turn(newGetTwoPtAngle(p, q), newGetTwoPtAngle(q, r));
}

int newGetThreePtAngleB(PT8 p, PT8 q, PT8 r) {
  if ((p.x == q.x && p.y == q.y) || (q.x == r.x && q.y == r.y)) return 0;
  return Turn(newGetTwoPtAngleB(p, q), newGetTwoPtAngleB(q, r));
}

void newCopyPoint(const RCPOINT *from, RCPOINT *to) {
  if (from != nullptr && to != nullptr) *to = *from;
}

void newFindInnerPoint(RCPOINT p, RCPOINT q, RCPOINT *out, int t) {
  int d = newGetPointDist(p, q);
  if (d == 0) {
    *out = q;
    return;
  }
  // Weighted mean of both ends, with d / 2 added for rounding. For x from 0 to 100, d = 100 and t
  // = 30 this gives 7050 / 100 = 70.
  out->x = static_cast<i16>((t * p.x + (d - t) * q.x + d / 2) / d);
  out->y = static_cast<i16>((t * p.y + (d - t) * q.y + d / 2) / d);
}

// Angles come in steps of 5, so a corner needs at least 80, and equal corners keep the first. With
// no interior point dist is still measured to pts[from + 1], which must exist.
int newGetMaxAngle(int from, int to, const RCPOINT *pts, int *dist, int *index) {
  int best = 0;
  int at = from + 1;
  for (int i = from + 1; i <= to - 1; ++i) {
    int a = Abs(newGetThreePtAngle(pts[i - 1], pts[i], pts[i + 1]));
    if (a > 75 && a > best) {
      best = a;
      at = i;
    }
  }
  if (index != nullptr) *index = at;
  if (dist != nullptr) *dist = newGetPointDist(pts[from], pts[at]);
  return best;
}

const unsigned char _nTanValue[46] = {0,  1,  3,  5,  6,  8,  10, 12, 14, 15, 17, 19, 21, 23, 24, 26,
                                      28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 53, 55, 57, 60,
                                      62, 64, 67, 70, 72, 75, 78, 80, 83, 86, 90, 93, 96, 100};
const unsigned char _nCosValue[46] = {100, 99, 99, 99, 99, 99, 99, 99, 99, 98, 98, 98,
                                      97,  97, 97, 96, 96, 95, 95, 94, 93, 93, 92, 92,
                                      91,  90, 89, 89, 88, 87, 86, 85, 84, 83, 82, 81,
                                      80,  79, 78, 77, 76, 75, 74, 73, 71, 70};

namespace {

// Offset of q from the line through p in direction a, as a distance.
template <typename P>
long LineDist(int a, P p, P q) {
  int slope = 0;
  DegToSlope(a, &slope);
  // For directions nearer the horizontal the offset is taken vertically, positive above the line;
  // otherwise horizontally, positive to its right. This keeps the slope within 100, and the sign
  // follows the side on the screen, so directions 0 and 180 agree.
  bool horizontal = a < 45 || (a >= 135 && a < 225) || a > 314;
  long offset;
  if (horizontal) {
    offset = static_cast<long>(p.y - q.y) * 100 + static_cast<long>(q.x - p.x) * slope;
  } else {
    offset = static_cast<long>(q.x - p.x) * 100 - static_cast<long>(q.y - p.y) * slope;
  }
  // The cosine turns the offset along an axis into a perpendicular distance: at 45 degrees a point
  // 20 to the right of p gives 20 * 70 / 100 = 14.
  return offset / 100 * _nCosValue[DegToTblIdx(a)] / 100;
}

template <typename P, typename I>
int MaxDist(const P *pts, int from, int to, const P *ref, int a, int wantMax, int *dist, I *index) {
  if (pts == nullptr || ref == nullptr || to < from || a > 359 || a < 0 ||
      (dist == nullptr && index == nullptr))
    return 0;
  long best = 0;
  int at = from;
  for (int k = from; k <= to; ++k) {
    long d = LineDist(a, *ref, pts[k]);
    // The first point is taken whatever its value, so a range of only negative distances still has
    // a maximum. Ties keep the earlier point.
    if (k == from || (wantMax ? d > best : d < best)) {
      best = d;
      at = k;
    }
  }
  if (dist != nullptr) *dist = static_cast<int>(best);
  if (index != nullptr) *index = static_cast<I>(at);
  return 1;
}

int Fold(int a) {
  if (a < 0 || a >= 360) return 0;
  if (a < 45) return a;
  if (a < 90) return 90 - a;
  if (a < 135) return a - 90;
  if (a < 180) return 180 - a;
  if (a <= 224) return a - 180;
  if (a < 270) return 270 - a;
  if (a < 315) return a - 270;
  return 360 - a;
}

template <bool Vertical>
int Straight(const PT8 *pts, int tolerance) {
  auto c = [pts](int k) { return Vertical ? static_cast<int>(pts[k].y) : static_cast<int>(static_cast<signed char>(pts[k].x)); };
  int dir = c(11) - c(0);
  for (int k = 1; k <= 9; ++k) {
    int d = c(k + 1) - c(k);
    // Each step is judged alone, so a drift back in steps within the tolerance passes. When both
    // ends have the same coordinate, a larger step either way is a reversal.
    bool reversal = ((d > 0 && dir <= 0) || (d < 0 && dir >= 0)) && (d > tolerance || -d > tolerance);
    if (reversal) return 0;
  }
  return 1;
}

}  // namespace

int GetTanAngPrecise(int ratio) {
  for (int i = 0; i <= 45; ++i)
    if (_nTanValue[i] >= ratio) return i;
  return 45;
}

int GetTwoPtAnglePreciseB(PT8 p, PT8 q) {
  int dx = q.x - p.x, dy = p.y - q.y;
  if (dx == 0) return dy == 0 ? 0 : dy > 0 ? 90 : 270;
  if (dy == 0) return dx < 0 ? 180 : 0;
  int r = dy * 100 / dx;
  if (r < 0) r = -r;
  if (r <= 100) {
    int e = GetTanAngPrecise(r);
    if (dx > 0 && dy > 0) return e;
    if (dx < 0 && dy > 0) return 180 - e;
    if (dx < 0) return 180 + e;
    return 360 - e;
  }
  // Above 45 degrees the inverse ratio keeps the lookup inside the table. With dx 30 and dy 60 it
  // is 50, which gives 27 and a direction of 63.
  int g = dx * 100 / dy;
  if (g < 0) g = -g;
  g = GetTanAngPrecise(g);
  if (dx > 0 && dy > 0) return 90 - g;
  if (dx < 0 && dy > 0) return 90 + g;
  if (dx < 0) return 270 - g;
  return 270 + g;
}

int DegToTblIdx(int angle) { return Fold(angle); }

// On failure the output keeps its old value, so LineDist presets it to 0. The slope is negative
// where the line rises to the right, because y grows downward.
int DegToSlope(int angle, int *slope) {
  if (slope == nullptr || angle >= 360 || angle < 0) return 0;
  int t = _nTanValue[Fold(angle)];
  *slope = ((angle < 90) || (angle >= 180 && angle < 270)) ? -t : t;
  return 1;
}

int GetPtLineDist(int angle, const PT8 *p, const PT8 *q) {
  if (p == nullptr || q == nullptr || angle > 359 || angle < 0) return 0;
  return static_cast<int>(LineDist(angle, *p, *q));
}

int GetMaxDistSlope(const PT8 *pts, int from, int to, const PT8 *ref, int angle, int wantMax,
                    int *dist, unsigned char *index) {
  if (to == 255) return 0;
  return MaxDist(pts, from, to, ref, angle, wantMax, dist, index);
}

int GetMaxDistSlope16(const RCPOINT *pts, int from, int to, const RCPOINT *ref, int angle,
                      int wantMax, int *dist, i16 *index) {
  return MaxDist(pts, from, to, ref, angle, wantMax, dist, index);
}

// Finds the first peak (or dip) strictly between from and to, and reports the last point of a
// plateau: distances 0, 3, 3, 1 give index 2. A plateau that reaches to is no peak, as nothing
// after it falls. The outputs are untouched when 0 is returned.
int GetPeakIdxSlope(const PT8 *pts, int from, int to, const PT8 *ref, int angle, int wantMax,
                    int *dist, int *index) {
  if (pts == nullptr || ref == nullptr || to - from <= 1 || (dist == nullptr && index == nullptr) ||
      angle >= 360 || angle < 0)
    return 0;
  int i = from + 1;
  while (i < to) {
    long v = LineDist(angle, *ref, pts[i]);
    long u = LineDist(angle, *ref, pts[i - 1]);
    if (wantMax ? v > u : v < u) {
      int last = i;
      while (last + 1 <= to && LineDist(angle, *ref, pts[last + 1]) == v) ++last;
      if (last + 1 <= to) {
        long next = LineDist(angle, *ref, pts[last + 1]);
        if (wantMax ? next < v : next > v) {
          if (index != nullptr) *index = last;
          if (dist != nullptr) *dist = static_cast<int>(v);
          return 1;
        }
      }
      i = last + 1;
    } else {
      ++i;
    }
  }
  return 0;
}

// Returns 1 even without a hook, with index 0; a return of 0 means a bad argument. The limit of 10
// keeps pts[i + 1] within the 12 points.
int FindStartHookByAng(const PT8 *pts, int last, int *index, int minimum) {
  if (pts == nullptr || index == nullptr || last > 10) return 0;
  for (int i = 1; i <= last; ++i) {
    int t = newGetThreePtAngleB(pts[i - 1], pts[i], pts[i + 1]);
    if ((t < 0 ? -t : t) >= minimum) {
      *index = i;
      return 1;
    }
  }
  *index = 0;
  return 1;
}

// Scans backward, so the bend nearest the end wins; index 11 means no hook.
int FindEndHookByAng(const PT8 *pts, int first, int *index, int minimum) {
  if (pts == nullptr || index == nullptr || first > 10) return 0;
  for (int i = 10; i >= first && i >= 1; --i) {
    int t = newGetThreePtAngleB(pts[i - 1], pts[i], pts[i + 1]);
    if ((t < 0 ? -t : t) >= minimum) {
      *index = i;
      return 1;
    }
  }
  *index = 11;
  return 1;
}

int IsStraightLineX(const PT8 *pts, int tolerance) { return Straight<true>(pts, tolerance); }
int IsStraightLineY(const PT8 *pts, int tolerance) { return Straight<false>(pts, tolerance); }
