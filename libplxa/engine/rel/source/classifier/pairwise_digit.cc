// The digit look-alike tests and their dispatcher: 0 6 8, 1 7 9, 2 3 5 and
// 4 9 told apart on the 12 feature points of their strokes.
#include <cstdlib>

#include "classifier/geometry.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"

namespace {

int Abs(int v) { return v < 0 ? -v : v; }
int Sign(int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
int Cw(PT8 a, PT8 b, PT8 c) { return tavRecClockwiseB(a, b, c); }
int Dir(PT8 a, PT8 b) { return newGetTwoPtAngleB(a, b); }
// A turn of -150 leaves an interior angle of 30. It reads p[k - 1] and p[k + 1], so k must lie in
// 1..10.
int Interior(const PT8 *p, int k) { return 180 - Abs(newGetThreePtAngleB(p[k - 1], p[k], p[k + 1])); }

// A slope in hundredths as a 16-bit value; a vertical step gives dy x 100.
int Slope(PT8 a, PT8 b) {
  // The division truncates toward zero: dy = 10 over dx = -4 gives -250, dy = 1 over dx = 3 gives
  // 33.
  const int dy = b.y - a.y, dx = b.x - a.x;
  return static_cast<i16>(dx == 0 ? dy * 100 : dy * 100 / dx);
}

// Whether two segments p[i] -> p[i + 1] and p[j] -> p[j + 1], j >= i + 2,
// meet at a point whose y lies strictly inside (lo, hi); the first such
// pair is handed back when asked for.
bool SelfCrossingIn(const PT8 *p, int lo, int hi, int *first = nullptr, int *second = nullptr) {
  // Neighbouring segments share a point and would meet there, so j starts at i + 2. *first and
  // *second are written on success alone.
  for (int i = 0; i <= 10; ++i)
    for (int j = i + 2; j <= 10; ++j) {
      PT8 x{};
      if (tavGetIntersectPt(p[i], p[i + 1], p[j], p[j + 1], &x) && x.y > lo && x.y < hi) {
        if (first != nullptr) *first = i;
        if (second != nullptr) *second = j;
        return true;
      }
    }
  return false;
}

// The first leftmost, rightmost, highest and lowest of p[from..to] (the
// searches answer 11 for an empty range of a least value, from for one
// of a greatest).
using ExtremeSearch = int (*)(const PT8 *, int, int, int *, int *);
int ExtremeOf(ExtremeSearch search, const PT8 *p, int from, int to) {
  int at = 11, v = 0;
  search(p, from, to + 1, &at, &v);
  return at;
}
int LeftmostOf(const PT8 *p, int from, int to) { return ExtremeOf(GetMinX4ManyPtsB, p, from, to); }
int RightmostOf(const PT8 *p, int from, int to) { return ExtremeOf(GetMaxX4ManyPts, p, from, to); }
int HighestOf(const PT8 *p, int from, int to) { return ExtremeOf(GetMinY4ManyPts, p, from, to); }
int LowestOf(const PT8 *p, int from, int to) { return ExtremeOf(GetMaxY4ManyPts, p, from, to); }

// The sharpest corner of p[from..to]: its interior angle, its index in
// *at (11 when the range is empty).
int SharpestOf(const PT8 *p, int from, int to, int *at) {
  // 360 exceeds any interior angle: left in place, it fails a test for a sharp corner such as <=
  // 44 but passes one such as > 140.
  int angle = 360;
  *at = 11;
  GetMinAngle4ManyPtsB(p, from, to + 1, at, &angle);
  return angle;
}

// Whether p[0..to] makes a quadrant track in mode 1; *clockwise tells
// its rotation.
bool Circular1(const PT8 *p, int to, bool *clockwise = nullptr) {
  int rotation = 0;
  const bool yes = IsCircularTrackB(p, 0, to, &rotation, 1) != 0;
  // False covers both a track that is not circular and one that turns the other way;
  // pair_1_from_2_2 treats the two alike.
  if (clockwise != nullptr) *clockwise = yes && rotation == 1;
  return yes;
}

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

u32 Euclid(PT8 a, PT8 b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return tavSqrtl(static_cast<u32>(dx * dx + dy * dy));
}

}  // namespace

// Answers '4' or 0, where 0 means not confirmed and callers keep their own code. The extremes must
// come in the order rightmost, leftmost, top, bottom, from a start on the right edge to an end at
// the lowest point.
u16 pair_4_from_0_2(FETREC *f) {
  int l = 0, r = 0, t = 0, b = 0;
  GetMinMaxValue4OneStroke2(f, 0, &l, &r, &t, &b);
  const PT8 *p = f->pts;
  if (!(r < l && l < t && t < b) || p[0].x != f->maxX || p[11].y != f->maxY) return 0;
  if (t >= 11 || Abs(Slope(p[t], p[t + 1]) - Slope(p[t - 1], p[t])) <= 110) return 0;
  // The part after the top must cross the line from the start to the leftmost point. The first
  // crossing decides: in a 60 by 60 box it has to lie at least 12 left of the start and 12 above
  // the end.
  for (int i = t; i <= 10; ++i) {
    PT8 x{};
    if (!tavGetIntersectPt(p[i], p[i + 1], p[0], p[l], &x)) continue;
    if (p[0].x - x.x < (f->maxX - f->minX) / 5) return 0;
    if (p[11].y - x.y < Abs(f->maxY - f->minY) / 5) return 0;
    return '4';
  }
  return 0;
}

u16 pair_0_from_8_2(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int t = f->topIndex, b = f->bottomIndex;
  // An end point lacks a neighbour on one side, so its turn is read one point further in: at P1
  // for P0, at P10 for P11.
  auto turnAt = [&](int k) {
    const int m = k == 0 ? 1 : k == 11 ? 10 : k;
    return Cw(p[m - 1], p[m], p[m + 1]);
  };
  const int top = turnAt(t == 0 ? 2 : t == 11 ? 9 : t) - 100;
  // With the top at an inner point this stays 0, so its product with bottom is 0 and does not
  // speak against '0'.
  const int end = t == 0 ? Cw(p[9], p[10], p[11]) - 100 : t == 11 ? Cw(p[0], p[1], p[2]) - 100 : 0;
  const int bottom = turnAt(b);
  const int H = Abs(f->maxY - f->minY);
  bool crossing = SelfCrossingIn(p, f->minY + H / 5, f->maxY - H / 5);
  for (int j = 0; j <= 10 && !crossing; ++j) {
    PT8 x{};
    crossing = tavGetIntersectPt(p[0], p[11], p[j], p[j + 1], &x) && x.y > f->minY + H / 3 && x.y < f->maxY - H / 3;
  }
  // The signs of the products matter. Bottom 300 with a top turn of 150 gives 300 x 50, and with
  // end 0 the answer is '0'; a top turn of 50 gives 300 x -50 and the tests go on. They are
  // widened because the 1999 limits are applied only afterwards.
  const long long bt = static_cast<long long>(bottom) * top, be = static_cast<long long>(bottom) * end;
  if (bt >= 0 && be >= 0) return '0';
  if (top < -1999 || top > 1999 || end < -1999 || end > 1999) return '0';
  return bottom >= -1999 && bottom <= 1999 && crossing ? '8' : '0';
}

// Judges the first stroke alone: ends 20 or more apart in x or in y make it open, '1'; closer ends
// make it a loop, '8'. pair_8_from_4_4 reads the same answer as open or closed.
u16 pair_8_from_1_20(const FETREC *f) {
  const PT8 *p = f[0].pts;
  const int d = Abs(p[0].y - p[11].y) > Abs(p[0].x - p[11].x) ? Abs(p[0].y - p[11].y) : Abs(p[0].x - p[11].x);
  return d >= 20 ? '1' : '8';
}

u16 pair_8_from_4_4(const FETREC *f) { return pair_8_from_1_20(f) == '1' ? '4' : '8'; }

u16 pair_37_from_5_1(const FETREC *f) { return Abs(f->pts[2].y - f->pts[0].y) < 12 ? '5' : '3'; }

u16 pair_37_from_5_2(const FETREC *f) {
  const PT8 *a = f[0].pts, *b = f[1].pts;
  return Abs(a[11].x - b[0].x) < Abs(a[0].x - b[0].x) ? '7' : '5';
}

u16 pair_9_from_5_2(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  if (f->topIndex == 0) return '5';
  // k becomes the first of P6..P9 whose next step goes further down than right, and stays 10 when
  // there is none.
  int k = 10;
  for (int i = 6; i <= 9; ++i)
    if (p[i + 1].x - p[i].x < p[i + 1].y - p[i].y) {
      k = i;
      break;
    }
  // With the top at y 10 and the start at 40, P[k] must lie above y 70 and be entered by a step
  // that falls less than 2.
  return p[k].y - p[k - 1].y < 2 && p[k].y - p[0].y < p[0].y - f->minY ? '9' : '5';
}

u16 pair_0_from_6_1(const FETREC *f) {
  const PT8 *p = f->pts;
  // The first point as low as the stroke's end decides: met by P2 it means '0', met at P3..P5 or
  // not at all it means '6'.
  for (int i = 0; i <= 5; ++i)
    if (p[i].y >= p[11].y) return i < 3 ? '0' : '6';
  return '6';
}

u16 pair_1_from_6_2(const FETREC *f) {
  const PT8 *p = f->pts;
  if (IsStraightLineY(p, 3)) return '1';
  int j = -1;
  for (int i = 0; i <= 10 && j < 0; ++i)
    if (p[i + 1].y < p[i].y) j = i;
  // A stroke that never rises has no turn before its first point: only
  // the turn at its end is looked at, against its rightmost point.
  int a = 0;
  for (int i = j < 0 ? 0 : j; i <= 11; ++i)
    if (p[i].x > a) a = p[i].x;
  // Either the turn where the climb begins or the turn at P10 will do, but the end must also lie
  // left of the rightmost point reached from there on.
  const bool first = j >= 1 && j <= 8 && Cw(p[j - 1], p[j], p[j + 1]) <= -71;
  return (first || Cw(p[9], p[10], p[11]) <= -81) && p[11].x < a ? '6' : '1';
}

u16 pair_0_from_8_4(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  // Two consecutive steps must run opposite ways, each longer than a quarter of the width: at
  // width 60, +20 then -18 gives '8', +20 then -15 does not.
  const int w = (f->maxX - f->minX) / 4;
  for (int i = 2; i <= 9; ++i) {
    const int before = p[i].x - p[i - 1].x, after = p[i + 1].x - p[i].x;
    if (Sign(before) * Sign(after) < 0 && Abs(before) > w && Abs(after) > w) return '8';
  }
  return '0';
}

u16 confirm_numeric_8(const FETREC *f) {
  const PT8 *p = f->pts;
  // The first step counts a level move as down and right, the later ones do not. For y = 10, 20,
  // 20, 30 the level step is one vertical change and the next fall a second.
  bool down = p[1].y >= p[0].y, right = p[1].x >= p[0].x;
  int vertical = 0, horizontal = 0;
  for (int i = 1; i <= 10; ++i) {
    const bool d = p[i + 1].y > p[i].y, r = p[i + 1].x > p[i].x;
    vertical += d != down;
    horizontal += r != right;
    down = d;
    right = r;
  }
  return vertical >= 2 && horizontal >= 3 ? '8' : RC_EMPTY_CODE;
}

u16 confirm_number_2(const FETREC *f) { return Cw(f->pts[2], f->pts[3], f->pts[4]) < 0 ? 0 : '2'; }

u16 pair_9_from_3_1(const FETREC *f) {
  int rotation = 1;
  return IsCircularTrackB(f->pts, 0, 4, &rotation, 2) && rotation == 0 ? '9' : '3';
}

u16 pair_4_from_9_2_4(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f[0].pts, *q = f[1].pts;
  // The fall from start to end must be more than half the box height: 31 or more for a height of
  // 60.
  if (!(f->maxY - f->minY < 2 * (p[11].y - p[0].y))) return '9';
  for (int n = 10; n >= 3; --n) {
    if (p[11].x - p[n].x <= 20) continue;
    for (int k = 0; k <= 10; ++k)
      if (tavIsCrossing(p[n], p[n + 1], q[k], q[k + 1])) return '4';
  }
  return '9';
}

u16 pair_5_from_9_2(const FETREC *f) {
  const PT8 *p = f->pts;
  // Finds the point of P2..P7 nearest the start, b, and its distance a; on a tie the earlier point
  // stays.
  int b = 2, a = newGetPointDistB(p[0], p[2]);
  for (int i = 3; i <= 7; ++i) {
    const int d = newGetPointDistB(p[0], p[i]);
    if (d < a) a = d, b = i;
  }
  if (Interior(p, 1) >= 150 && a >= 26) return '5';
  const int out = Dir(p[b], p[b + 1]), in = Dir(p[b - 1], p[b]);
  return a >= 16 && out >= 270 && out <= 359 && in >= 270 && in <= 359 ? '5' : '9';
}

u16 pair_1_from_9_1(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int t = f->topIndex;
  // Applies when the stroke first goes up and to the right and its top comes later; the track
  // after the top is then searched for a crossing with the first segment.
  if (t > 1 && t <= 10 && p[0].y < p[11].y && p[1].y < p[0].y && p[1].x > p[0].x) {
    for (int i = t; i <= 10; ++i) {
      PT8 x{};
      if (!tavGetIntersectPt(p[i], p[i + 1], p[0], p[1], &x)) continue;
      u32 far = 0, path = 0;
      for (int k = 1; k <= i; ++k) {
        const u32 d = Euclid(x, p[k]);
        if (d > far) far = d;
        path += Euclid(p[k - 1], p[k]);
      }
      // A track that goes out and straight back is about twice as long as its farthest point is
      // away. Farthest 20 with a path of 50 encloses room, 40 < 50, and reads as '9'.
      if (2 * far < path) return '9';
      break;
    }
  }
  if (f->minX >= f->maxX) return '1';
  int G = 0;
  // Samples a column every 5 units and takes the first two meetings with P0..P8. G keeps the
  // widest vertical gap, counted when the second meeting is higher or the first segment does not
  // run right.
  for (int x = f->minX; x < f->maxX; x += 5) {
    int meetings = 0, y0 = 0, j0 = 0;
    for (int j = 0; j <= 7 && meetings < 2; ++j) {
      const int x1 = p[j].x, x2 = p[j + 1].x;
      if (x < (x1 < x2 ? x1 : x2) || x > (x1 < x2 ? x2 : x1)) continue;
      // Interpolates the height at x: from (10,20) to (20,40), x = 15 gives 30. A vertical segment
      // takes its first y, which avoids a division by zero.
      const int y = x1 == x2 ? p[j].y : p[j].y + (p[j + 1].y - p[j].y) * (x - x1) / (x2 - x1);
      if (meetings++ == 0) {
        y0 = y;
        j0 = j;
      } else if (y < y0 || p[j0 + 1].x <= p[j0].x) {
        if (Abs(y - y0) > G) G = Abs(y - y0);
      }
    }
  }
  int rotation = 0;
  return G > 13 || (G > 7 && IsCircularTrackB(p, 0, 6, &rotation, 2)) ? '9' : '1';
}

u16 pair_3_from_1(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  // Ends that sit in opposite corners of the box, the start at the top, settle it as '1' before
  // the search for bows.
  if (p[0].y == f->minY && p[11].y == f->maxY) {
    const int lo = p[0].x < p[11].x ? p[0].x : p[11].x, hi = p[0].x < p[11].x ? p[11].x : p[0].x;
    if (lo == f->minX && hi == f->maxX) return '1';
  }
  // A 3 drawn from its top left: right, back left to the waist, right
  // again and back left at the bottom, each reversal within six steps.
  if (p[1].x > p[0].x) {
    int r = p[1].x - p[0].x, b = 1, count = 0;
    bool ended = false;
    for (int a = 2; a <= 11 && !ended; ++a) {
      const int dx = p[a].x - p[a - 1].x;
      if (dx == 0 || Sign(dx) == Sign(r)) continue;
      // The first reversal must not lie below y 50, the second has to fall in 35..55, and a step
      // back to the left may not climb. Exactly three reversals give '3'.
      if (a - b > 6 || (count == 0 && p[a].y > 50) || (count == 1 && !In(p[a].y, 35, 55)) ||
          (dx < 0 && p[a].y < p[a - 1].y)) {
        ended = true;
        break;
      }
      ++count;
      b = a;
      r = dx;
    }
    if (!ended && count == 3) return '3';
  }
  int L1 = LeftmostOf(p, 3, 7);
  // A leftmost point this near the top is no waist, so the search resumes after it. From P7 that
  // range is empty and gives 11; unless an earlier test has already answered, R2 is then 11 too
  // and the result is '1'.
  if (p[L1].y < 10) L1 = LeftmostOf(p, L1 + 1, 7);
  const int R1 = RightmostOf(p, 1, L1 - 1);
  const int L0 = LeftmostOf(p, 0, R1 - 1);
  if (R1 == 1 || R1 == L1) return '1';
  const int M0 = (L0 + f->topIndex) / 2;
  const int c = newGetThreePtAngleB(p[M0], p[R1], p[L1]);
  const int d = Cw(p[M0], p[R1], p[L1]);
  const int R2 = RightmostOf(p, L1, 10);
  if (R2 == L1 || R2 == 11) return '1';
  const int L2 = LeftmostOf(p, R2, 11);
  const int M2 = (L2 + f->bottomIndex) / 2;
  const int fr = newGetThreePtAngleB(p[L1], p[R2], p[M2]);
  const int g = Cw(p[L1], p[R2], p[M2]);
  const int h = newGetThreePtAngleB(p[R1], p[L1], p[R2]);
  // These are turns, not interior angles: above 150 the track folds back on itself, and at 30 or
  // less the upper bow is nearly straight. A '3' also needs both bows to turn the same way.
  if (Abs(h) > 150 || Abs(c) > 150 || Abs(fr) > 150 || Abs(c) <= 30) return '1';
  return Abs(fr) > 30 && d > 0 && g > 0 && p[R2 + 1].y - p[R2 - 1].y > 5 ? '3' : '1';
}

u16 pair_9_from_4_1(const FETREC *f) {
  const PT8 *p = f->pts;
  // Walking back from the end, n is the last point entered by a climb, since a direction above 180
  // points down; 10 if none is found. The loop of a 9 should close between P0 and there.
  int n = 10;
  for (int k = 9; k >= 5; --k)
    if (Dir(p[k], p[k - 1]) > 180) {
      n = k;
      break;
    }
  const int c = Interior(p, n);
  const int d = newGetPointDistB(p[0], p[n]);
  int at = 0;
  const int A = SharpestOf(p, 1, n - 1, &at);
  if (GetLinkedTangentCnt(p, 1, n) >= 2) return '4';
  if (d <= 32 && newGetPointDistB(p[0], p[1]) > 12 && In(Dir(p[0], p[1]), 90, 179)) return '9';
  const bool circular = Circular1(p, n);
  if ((d <= 32 && A > 60 && circular && c <= 44) || (d <= 24 && A > 100 && circular)) return '9';
  return '4';
}

u16 pair_6_from_4_2(const FETREC *f) {
  const PT8 *p = f->pts;
  int at = 0;
  if (SharpestOf(p, 1, 6, &at) <= 44) return '4';
  const int L = LowestOf(p, 2, 7), T = HighestOf(p, L, 9);
  // a is the direction leaving the top after the low point, b the interior angle there. With a =
  // 200 b does not matter; a = 240 needs b above 70.
  int a = 360, b = 360;
  if (T >= L && T <= 10) {
    a = Dir(p[T], p[T + 1]);
    b = T >= 1 ? Interior(p, T) : 360;
  }
  return p[11].y - p[L].y <= 24 && ((a > 170 && a < 230) || (a < 250 && b > 70)) ? '6' : '4';
}

u16 pair_1_from_2_2(const FETREC *f) {
  const PT8 *p = f->pts;
  // e is the first of P4..P6 below y 50, or 7, so that the sharpest-corner search stays in the
  // upper part. It is at least 4, which keeps that range from being empty.
  const int e = p[4].y > 50 ? 4 : p[5].y > 50 ? 5 : p[6].y <= 50 ? 7 : 6;
  int k1 = 2;
  const int A1 = SharpestOf(p, 2, e - 1, &k1);
  if (A1 <= 14 && Dir(p[k1], p[k1 + 1]) > 230) return '1';
  int c = 0;
  for (int k = 2; k <= 5; ++k)
    if (Dir(p[k], p[k + 1]) > 180) {
      c = k;
      break;
    }
  const int d = c + 1;
  int at = 0;
  if (SharpestOf(p, d, 10, &at) > 140) return '1';
  // c is at most 5, so c + 3 stays on the stroke. A mostly vertical descent after a narrow corner
  // remains a '2' here only if the track up to d is circular and clockwise.
  if (Dir(p[c], p[c + 1]) < 280 && In(Dir(p[c], p[c + 3]), 261, 279) && A1 < 50) {
    bool clockwise = false;
    Circular1(p, d, &clockwise);
    if (!clockwise) return '1';
  }
  const int e2 = Dir(p[c], p[c + 2]), f2 = Dir(p[c + 2], p[c + 3]);
  if ((A1 < 30 && In(e2, 261, 279) && In(f2, 261, 279)) || (In(e2, 266, 274) && In(f2, 266, 274))) return '1';
  // Without a downward step c is 0, which has no turn: count from P1.
  const int l = GetTangentCnt(p, c < 1 ? 1 : c, 10);
  return A1 > 24 || l <= 3 ? '2' : '1';
}

u16 pair_4_from_9_1_4(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int ex = p[11].x < p[0].x ? p[0].x : p[11].x;
  const int w = (f->maxX - f->minX) / 4;
  bool crossed = false;
  for (int i = 0; i <= 10 && !crossed; ++i)
    for (int j = i + 2; j <= 10 && !crossed; ++j) {
      PT8 x{};
      crossed = tavGetIntersectPt(p[i], p[i + 1], p[j], p[j + 1], &x) && Abs(x.x - ex) > w;
    }
  int at = 0;
  const int A = SharpestOf(p, 1, 9, &at);
  const bool startHigher = p[0].y < p[11].y;
  // The higher end of the stroke is examined, with directions pointing outward. Both of its last
  // steps must be nearly level to count as a bar, and the ranges wrap around 0: 350 and 10 both
  // pass.
  const int d1 = startHigher ? Dir(p[1], p[0]) : Dir(p[10], p[11]);
  const int d0 = startHigher ? Dir(p[2], p[1]) : Dir(p[9], p[10]);
  return crossed && A < 100 && (d1 < 20 || d1 > 340) && (d0 < 15 || d0 > 345) ? '4' : '9';
}

u16 pair_9_from_7_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int down = -1, up = -1;  // mid x of the first crossings of y = 25 down, y = 24 up
  for (int k = 0; k <= 4; ++k) {
    if (down < 0 && p[k].y < 25 && p[k + 1].y >= 25) down = (p[k].x + p[k + 1].x) / 2;
    if (up < 0 && p[k].y > 24 && p[k + 1].y <= 24) up = (p[k].x + p[k + 1].x) / 2;
  }
  // a is the leftmost early point, or 0 when none lies left of the start. From P2 on the turn
  // there decides; otherwise a '9' needs the two crossings near y 25 more than 20 apart.
  int a = LeftmostOf(p, 1, 5);
  if (p[a].x >= p[0].x) a = 0;
  const bool both = down >= 0 && up >= 0;
  if (a > 1) {
    const int turn = Abs(newGetThreePtAngleB(p[a - 1], p[a], p[a + 1]));
    if (turn > 15 && turn <= 120 && Abs(p[a].x - p[0].x) > 15 && (!both || Abs(up - down) > 4)) return '9';
  } else if (both && Abs(up - down) > 20) {
    return '9';
  }
  return '7';
}

u16 pair_1_from_7_8(const FETREC *f) {
  const PT8 *p = f->pts;
  int i = 0;
  for (int k = 1; k <= 5; ++k)
    if (Dir(p[k], p[k + 1]) <= 179) {
      i = k;
      break;
    }
  int b = 360, a = 11;
  bool e = false;
  if (i > 0) {
    int d = Dir(p[i], p[i + 1]);
    for (int g = i + 1; g <= 7; ++g) {
      const int o = Dir(p[g], p[g + 1]);
      // A direction that changes by 20 or more and ends up below 40 marks a bar levelling out,
      // hence '7'. The bound of 179 keeps a wrap through 0, such as 350 to 5, from counting as a
      // change.
      if (Abs(o - d) >= 20 && In(o - d, -179, 179) && o < 40) return '7';
      if (o >= 180) {
        b = Interior(p, g);
        a = g;
        e = b < 50;
        break;
      }
      d = o;
    }
  }
  // With no such step i is 0: fi becomes 11, b stays 360 and e false, so the answer is '7'.
  const int fi = i > 0 ? i : 11;
  const int toF = Dir(p[0], p[fi]);
  if (e && toF < 250 && Abs(p[a].x - p[0].x) <= 29) return '1';
  return b <= 34 || (fi == 1 && toF < 180) ? '1' : '7';
}

u16 pair_1_from_7_4(const FETREC *f) {
  const PT8 *p = f->pts;
  int c = 2, s = 0;
  const int h = SharpestOf(p, 2, 5, &c);
  // A roughly square corner before the main one is taken as a starting hook, and the bar is
  // measured from it instead of from P0.
  if (!In(SharpestOf(p, 1, c - 1, &s), 81, 99)) s = 0;
  const int b = Dir(p[s], p[c]);
  int e = 360;
  for (int k = c + 2; k <= 11; ++k)
    if (Dir(p[c], p[k]) < e) e = Dir(p[c], p[k]);
  const int fd = Dir(p[c], p[11]), gd = Dir(p[c + 1], p[11]);
  if (h > 119) return '7';
  if (In(b, 31, 89) && In(fd > gd ? fd : gd, 266, 279)) return '1';
  if (In(b, 16, 89) && In(e, 266, 279)) return '1';
  if (h <= 34 && In(b, 26, 89)) return '1';
  // The flatter the bar, the steeper the limit on e: with h = 60 and e = 258, b = 20 gives '1' but
  // b = 12 gives '7', which needs e of 260.
  if (In(h, 55, 74)) return (In(b, 16, 89) && e > 255) || (In(b, 11, 89) && e >= 260) ? '1' : '7';
  if (h > 74) return '7';
  return (In(b, 16, 89) && e > 245) || (e >= 260 && In(b, 6, 89)) ? '1' : '7';
}

u16 pair_1_from_7_10(const FETREC *f) {
  const PT8 *p = f->pts;
  int u = 0, r = 0;
  for (int k = 0; k <= 5; ++k) {
    const int o = Dir(p[k], p[k + 1]);
    // u counts steps that go steeply up, r the level steps after the first of them: a hook
    // followed by at least two level steps is a '7'.
    if (In(o, 60, 150)) ++u;
    if (u > 0 && (o < 45 || o > 315)) ++r;
  }
  return u > 0 && r >= 2 ? '7' : pair_1_from_7_4(f);
}

u16 pair_9_from_1_8(const FETREC *f) {
  const PT8 *p = f->pts;
  int n = 9;
  for (int k = 9; k >= 3; --k) {
    const int o = Dir(p[k], p[k - 1]);
    if (In(o, 181, 359) || In(o, 0, 10)) {
      n = k;
      break;
    }
  }
  const int d = newGetPointDistB(p[0], p[n]);
  int at = 0;
  const int A = SharpestOf(p, 1, n - 1, &at);
  const bool circular = Circular1(p, n);
  return A >= 40 && ((d < 50 && A > 60 && circular) || (d <= 24 && (A > 60 || circular))) ? '9' : '1';
}

u16 pair_9_from_1_10(FETREC *f) {
  // Must come first: it runs GetMinMaxValue4OneStroke, and the box is read below.
  if (pair_1_from_9_1(f) != '9') return '1';
  const PT8 *p = f->pts;
  const int H = f->maxY - f->minY;
  int i = 0, j = 0, R = 0, L = 0;
  // The loop is taken between the two crossing segments or, without a crossing, as the shortest
  // circular beginning of the stroke. At a box width of 60 it must be at least 20 wide to stay
  // '9'.
  if (SelfCrossingIn(p, f->minY + H / 5, f->maxY - H / 5, &i, &j)) {
    R = RightmostOf(p, i + 1, j - 1);
    L = LeftmostOf(p, i + 1, j - 1);
  } else {
    int k = 1;
    while (k <= 7 && !Circular1(p, k)) ++k;
    if (k > 7) return '1';
    R = RightmostOf(p, 1, k);
    L = LeftmostOf(p, R, k);
  }
  return Abs(p[R].x - p[L].x) < (f->maxX - f->minX) / 3 ? '1' : '9';
}

u16 pair_5_from_1_1(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  // A '5' drawn from the bottom ends above its start, within the top eighth of the box; x
  // reversals are counted after that.
  if (!(p[11].y < p[0].y && p[11].y <= f->minY + (f->maxY - f->minY) / 8)) return '1';
  int a = p[1].x - p[0].x, reversals = 0;
  for (int j = 2; j <= 11; ++j) {
    const int dx = p[j].x - p[j - 1].x;
    if (dx * a < 0) {
      ++reversals;
      a = dx;
    }
  }
  return reversals > 2 || (reversals == 2 && p[11].x > p[10].x) ? '5' : '1';
}

u16 pair__from_1_1(const FETREC *f) {
  const PT8 *p = f->pts;
  // A bar does not turn back: a step of P3..P8 running more than 5
  // against the way P2 -> P3 went gives the reading after the 1.
  const bool left = p[3].x < p[2].x;
  for (int k = 3; k <= 7; ++k) {
    const int dx = p[k + 1].x - p[k].x;
    if (left ? dx > 5 : dx < -5) return static_cast<u16>(_ucMinModels[1] & 0xff);
  }
  return '1';
}

u16 pair_3_from_7_2(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int t = f->topIndex, bottom = f->bottomIndex;
  if (!(t < bottom && t <= 10)) return '7';
  int b = -1, a = -1;
  bool stopped = false;
  // Looks for steps left, then right, then left again below the top; b and a keep where the first
  // two begin, and stopped records the third.
  for (int i = t; i < bottom && i <= 10; ++i) {
    const int dx = static_cast<signed char>(p[i + 1].x - p[i].x);
    if (b < 0) {
      if (dx < 0 && i >= 1) b = i;
    } else if (a < 0) {
      if (dx > 0) a = i;
    } else if (dx < 0) {
      stopped = true;
      break;
    }
  }
  if (a < 0 || !stopped || (b <= 3 && a <= 3)) return '7';
  if (p[a + 1].y - p[a].y < p[a + 1].x - p[a].x) return '3';
  return p[a + 1].x - p[a].x > 4 && p[a - 1].x - p[a].x > 4 ? '3' : '7';
}

namespace {

// A one-stroke 1 against 3, 5, 6, 9 and 7, in that order; the first test
// that changes the code ends the row.
void OneStrokeOne(FETREC *fet, int attr, int gap1) {
  u16 &best = _ucMinModels[0];
  if ((attr & 0x22) && pair_3_from_1(fet) == '3') {
    best = '3';
    return;
  }
  if ((attr & 0x01) && pair_5_from_1_1(fet) == '5') {
    best = '5';
    return;
  }
  if ((attr & 0x04) && pair_1_from_6_2(fet) == '6') {
    best = '6';
    return;
  }
  // The second candidate is taken here, not a fixed '9', and only when its distance is within 49
  // of the first.
  if ((attr & 0x20) && gap1 <= 49 && pair_1_from_9_1(fet) != '1') {
    best = _ucMinModels[1];
    return;
  }
  if (attr & 0x08) {
    best = pair_9_from_1_8(fet);
    if (best != '1') return;
    if (_ucMinModels[1] == '7' && gap1 < 10) {
      best = pair_1_from_7_8(fet);
      if (best != '1') return;
    }
  }
  // Reached only while the first candidate is still '1', as the rows above return once they change
  // it.
  if (_unMinDist[0] < 500 && (attr & 0x10)) best = pair_9_from_1_10(fet);
}

// A one-stroke 7 against 9, 3 and 1; the first two 1 tests run only with
// the lossy rows.
void OneStrokeSeven(FETREC *fet, int attr, bool lossy) {
  u16 &best = _ucMinModels[0];
  if (attr & 0x01) best = pair_9_from_7_1(fet);
  if (attr & 0x02) best = pair_3_from_7_2(fet);
  if (best != '7') return;
  if ((attr & 0x04) && lossy) {
    best = pair_1_from_7_4(fet);
    if (best != '7') return;
  }
  if ((attr & 0x08) && lossy) {
    best = pair_1_from_7_8(fet);
    if (best != '7') return;
  }
  if (attr & 0x10) best = pair_1_from_7_10(fet);
}

}  // namespace

// The digit rows. The rows 2 against its second candidate, 5 against 3
// (one and two strokes), 9 against 5, 3 against 1 in the 3 row and the
// first two 1 tests of the 7 row lower top-1 on held-out real ink with
// today's models: they run only when kPairDigitsLossy is cleared (a
// one-stroke 7 whose bar starts level or rising reads as 1 there).
int PairRec4GeneralNum(const INKC *, FETREC *fet, int n, int attr) {
  // Each row writes through this reference into the shared candidate list. The result is 1 for a
  // digit with a row, changed or not, and 0 for other codes.
  u16 &best = _ucMinModels[0];
  // The margin between the two best candidates; the cast makes it a signed subtraction.
  const int gap1 = static_cast<int>(_unMinDist[1]) - _unMinDist[0];
  const bool lossy = !(_uPairPassesOff & kPairDigitsLossy);
  switch (best) {
    case '0':
      if ((attr & 0x01) && _ucMinModels[1] == '8' && gap1 < 400) {
        best = pair_0_from_8_2(fet);
      } else if (n == 1 && (attr & 0x02) && pair_4_from_0_2(fet) == '4') {
        best = '4';
      }
      return 1;
    case '1':
      if (n == 2 && (attr & 0x20)) best = pair_8_from_1_20(fet);
      if (n == 1) OneStrokeOne(fet, attr, gap1);
      return 1;
    case '2':
      if ((attr & 0x01) && confirm_number_2(fet) == 0 && lossy) best = _ucMinModels[1];
      if (best != '2') return 1;
      if (attr & 0x02) best = pair_1_from_2_2(fet);
      return 1;
    case '3':
      if (n == 1) {
        if (attr & 0x01) best = pair_9_from_3_1(fet);
        const bool three = (attr & 0x02) || ((attr & 0x04) && _ucMinModels[1] == '1' && gap1 < 10);
        if (three && lossy) best = pair_3_from_1(fet);
      }
      return 1;
    case '4':
      if (n == 1) {
        if (attr & 0x01) {
          best = pair_9_from_4_1(fet);
          if (best != '4') return 1;
        }
        if (attr & 0x02) best = pair_6_from_4_2(fet);
      } else if (n == 2 && (attr & 0x04)) {
        best = pair_8_from_4_4(fet);
      }
      return 1;
    case '5':
      if (n == 1) {
        if ((attr & 0x01) && lossy) best = pair_37_from_5_1(fet);
        if (attr & 0x02) best = pair_9_from_5_2(fet);
      } else if (n == 2 && (attr & 0x01) && lossy) {
        best = pair_37_from_5_2(fet);
      }
      return 1;
    case '6':
      if (n == 1) {
        if (attr & 0x01) best = pair_0_from_6_1(fet);
        else if (attr & 0x02) best = pair_1_from_6_2(fet);
      }
      return 1;
    case '7':
      if (n == 1) OneStrokeSeven(fet, attr, lossy);
      return 1;
    case '8':
      if (n == 1) {
        if (attr & 0x02) {
          best = pair_0_from_8_2(fet);
          // A '0' from the test above is itself checked for '4' before it stands.
          if (best == '0' && pair_4_from_0_2(fet) == '4') best = '4';
        } else if (attr & 0x04) {
          best = pair_0_from_8_4(fet);
        } else {
          best = confirm_numeric_8(fet);
        }
      }
      return 1;
    case '9':
      if (n == 1) {
        if (attr & 0x01) {
          best = pair_1_from_9_1(fet);
          // A '1' gets a second look only if '3' was the runner-up.
          if (best == '1' && _ucMinModels[1] == '3' && pair_3_from_1(fet) == '3') best = '3';
          if (best != '9') return 1;
        }
        if ((attr & 0x02) && lossy) best = pair_5_from_9_2(fet);
        if (best != '9') return 1;
        if (attr & 0x04) best = pair_4_from_9_1_4(fet);
      } else if (n == 2 && (attr & 0x04)) {
        best = pair_4_from_9_2_4(fet);
      }
      return 1;
    default:
      return 0;
  }
}
