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
int Interior(const PT8 *p, int k) { return 180 - Abs(newGetThreePtAngleB(p[k - 1], p[k], p[k + 1])); }

// A slope in hundredths as a 16-bit value; a vertical step gives dy x 100.
int Slope(PT8 a, PT8 b) {
  const int dy = b.y - a.y, dx = b.x - a.x;
  return static_cast<i16>(dx == 0 ? dy * 100 : dy * 100 / dx);
}

// Whether two segments p[i] -> p[i + 1] and p[j] -> p[j + 1], j >= i + 2,
// meet at a point whose y lies strictly inside (lo, hi).
bool SelfCrossingIn(const PT8 *p, int lo, int hi) {
  for (int i = 0; i <= 10; ++i)
    for (int j = i + 2; j <= 10; ++j) {
      PT8 x{};
      if (tavGetIntersectPt(p[i], p[i + 1], p[j], p[j + 1], &x) && x.y > lo && x.y < hi) return true;
    }
  return false;
}

u32 Euclid(PT8 a, PT8 b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return tavSqrtl(static_cast<u32>(dx * dx + dy * dy));
}

}  // namespace

u16 pair_4_from_0_2(FETREC *f) {
  int l = 0, r = 0, t = 0, b = 0;
  GetMinMaxValue4OneStroke2(f, 0, &l, &r, &t, &b);
  const PT8 *p = f->pts;
  if (!(r < l && l < t && t < b) || p[0].x != f->maxX || p[11].y != f->maxY) return 0;
  if (t >= 11 || Abs(Slope(p[t], p[t + 1]) - Slope(p[t - 1], p[t])) <= 110) return 0;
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
  auto turnAt = [&](int k) {
    const int m = k == 0 ? 1 : k == 11 ? 10 : k;
    return Cw(p[m - 1], p[m], p[m + 1]);
  };
  const int top = turnAt(t == 0 ? 2 : t == 11 ? 9 : t) - 100;
  const int end = t == 0 ? Cw(p[9], p[10], p[11]) - 100 : t == 11 ? Cw(p[0], p[1], p[2]) - 100 : 0;
  const int bottom = turnAt(b);
  const int H = Abs(f->maxY - f->minY);
  bool crossing = SelfCrossingIn(p, f->minY + H / 5, f->maxY - H / 5);
  for (int j = 0; j <= 10 && !crossing; ++j) {
    PT8 x{};
    crossing = tavGetIntersectPt(p[0], p[11], p[j], p[j + 1], &x) && x.y > f->minY + H / 3 && x.y < f->maxY - H / 3;
  }
  const long long bt = static_cast<long long>(bottom) * top, be = static_cast<long long>(bottom) * end;
  if (bt >= 0 && be >= 0) return '0';
  if (top < -1999 || top > 1999 || end < -1999 || end > 1999) return '0';
  return bottom >= -1999 && bottom <= 1999 && crossing ? '8' : '0';
}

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
  int k = 10;
  for (int i = 6; i <= 9; ++i)
    if (p[i + 1].x - p[i].x < p[i + 1].y - p[i].y) {
      k = i;
      break;
    }
  return p[k].y - p[k - 1].y < 2 && p[k].y - p[0].y < p[0].y - f->minY ? '9' : '5';
}

u16 pair_0_from_6_1(const FETREC *f) {
  const PT8 *p = f->pts;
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
  const bool first = j >= 1 && j <= 8 && Cw(p[j - 1], p[j], p[j + 1]) <= -71;
  return (first || Cw(p[9], p[10], p[11]) <= -81) && p[11].x < a ? '6' : '1';
}

u16 pair_0_from_8_4(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int w = (f->maxX - f->minX) / 4;
  for (int i = 2; i <= 9; ++i) {
    const int before = p[i].x - p[i - 1].x, after = p[i + 1].x - p[i].x;
    if (Sign(before) * Sign(after) < 0 && Abs(before) > w && Abs(after) > w) return '8';
  }
  return '0';
}

u16 confirm_numeric_8(const FETREC *f) {
  const PT8 *p = f->pts;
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
      if (2 * far < path) return '9';
      break;
    }
  }
  if (f->minX >= f->maxX) return '1';
  int G = 0;
  for (int x = f->minX; x < f->maxX; x += 5) {
    int meetings = 0, y0 = 0, j0 = 0;
    for (int j = 0; j <= 7 && meetings < 2; ++j) {
      const int x1 = p[j].x, x2 = p[j + 1].x;
      if (x < (x1 < x2 ? x1 : x2) || x > (x1 < x2 ? x2 : x1)) continue;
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

// The digit rows. Rows whose tests are not part of this build (1 and 7 in
// one stroke, 4 in one stroke, the 3-against-1 and 9-against-4 tests and
// 2 against 1) leave the list as it is. The rows 2 against its second
// candidate, 5 against 3 (one and two strokes) and 9 against 5 lower
// top-1 on held-out real ink with today's models: they run only when
// kPairDigitsLossy is cleared.
int PairRec4GeneralNum(const INKC *, FETREC *fet, int n, int attr) {
  u16 &best = _ucMinModels[0];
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
      return 1;
    case '2':
      if ((attr & 0x01) && confirm_number_2(fet) == 0 && lossy) best = _ucMinModels[1];
      return 1;
    case '3':
      if (n == 1 && (attr & 0x01)) best = pair_9_from_3_1(fet);
      return 1;
    case '4':
      if (n == 2 && (attr & 0x04)) best = pair_8_from_4_4(fet);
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
    case '8':
      if (n == 1) {
        if (attr & 0x02) {
          best = pair_0_from_8_2(fet);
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
          if (best != '9') return 1;
        }
        if ((attr & 0x02) && lossy) best = pair_5_from_9_2(fet);
      } else if (n == 2 && (attr & 0x04)) {
        best = pair_4_from_9_2_4(fet);
      }
      return 1;
    default:
      return 0;
  }
}
