// Shape penalties of the classifier's Latin, digit and symbol readings
// when those classes are mixed with others: a reading whose ink lacks the
// shape it needs goes back by 100 to 400.
#include "classifier/geometry.h"
#include "classifier/pairgeom.h"
#include "classifier/tavclass.h"

namespace {

int Abs(int v) { return v < 0 ? -v : v; }

// The first index of points i..j farthest from (max) or nearest to (min)
// the line through P0 at theta degrees.
int Far(const FETREC &f, int i, int j, int theta, int max) {
  // The line passes through P0 whatever the range is. at starts at i, so i comes back if the
  // search sets nothing.
  int d = 0;
  unsigned char at = static_cast<unsigned char>(i);
  GetMaxDistSlope(f.pts, i, j, &f.pts[0], theta, max, &d, &at);
  return at;
}

// The curve depth between Pi and Pj on one side, -1 when no point lies
// there; its point in *at.
int Bulge(const FETREC &f, int i, int j, int side, int *at = nullptr) {
  // When no point is found *at keeps the caller's value, which J and TStem set beforehand.
  int d = 0, k = 0;
  if (!tavGetMaxCurvePointB(f.pts, i, j, side, &k, &d)) return -1;
  if (at != nullptr) *at = k;
  return d;
}

int Depth(const FETREC &f, int i, int j, int side) {
  const int d = Bulge(f, i, j, side);
  return d < 0 ? 0 : d;
}

int Plus(const FETREC *s) {
  auto upper = [](const FETREC &f) { return f.pts[0].y < f.pts[11].y ? f.pts[0].y : f.pts[11].y; };
  const int u0 = upper(s[0]), u1 = upper(s[1]);
  if (u0 == u1) return 200;
  const FETREC &T = u0 < u1 ? s[0] : s[1];
  int maxX = 0;
  for (int k = 6; k <= 11; ++k)
    if (T.pts[k].x > maxX) maxX = T.pts[k].x;
  if (maxX - T.pts[11].x > 15) return 200;
  int top = 255;
  for (const PT8 &p : T.pts)
    if (p.y < top) top = p.y;
  // The start may lie below the top by a quarter of the end's drop: with top 0 and the end at 80,
  // a start at 20 passes and one at 21 costs 400.
  return T.pts[0].y - top > (T.pts[11].y - top) / 4 ? 400 : 0;
}

// The ends are picked among the first three and last three points. A bend of 16 or more costs 200
// before the direction is looked at; a straighter stroke must have a direction of 241 to 299 or
// pay 400.
int One(const FETREC &f) {
  const int a = Far(f, 0, 2, 0, 1), b = Far(f, 9, 11, 0, 1);
  if (Bulge(f, a, b, 1) > 15 || Bulge(f, a, b, 0) > 15) return 200;
  const int dir = newGetTwoPtAngleB(f.pts[a], f.pts[b]);
  return dir < 241 || dir > 299 ? 400 : 0;
}

int Five(const FETREC &f) { return Bulge(f, 2, 11, 1) > 4 ? 0 : 400; }

// Each end is located in two directions, and if these differ by more than one point no penalty is
// given. Otherwise side 0 must be at least 35 deep.
int C(const FETREC &f) {
  const int a = Far(f, 0, 2, 90, 1), a2 = Far(f, a, a + 2, 180, 1);
  const int b = Far(f, 9, 11, 90, 1), b2 = Far(f, b - 2, b, 180, 0);
  if (Abs(a - a2) > 1 || Abs(b - b2) > 1) return 0;
  return Bulge(f, a, b, 0) > 34 ? 0 : 200;
}

int H2(const FETREC &f) {
  const int b = Far(f, 9, 11, 90, 1), a = Far(f, 3, b, 150, 0);
  return Bulge(f, a, b, 1) > 2 ? 0 : 400;
}

// The strokes are charged separately and summed: depths of 25, 31 and 5 give 200 + 400 + 0 = 600.
int H3(const FETREC *s) {
  int p = 0;
  for (int k = 0; k < 3; ++k) {
    const int d = Depth(s[k], 0, 11, 1) + Depth(s[k], 0, 11, 0);
    p += d > 30 ? 400 : d > 20 ? 200 : 0;
  }
  return p;
}

// Two charges add up to 400 at most: 200 when side 1 is less than 6 deep over the whole stroke,
// and 100 or 200 for the bend near the start.
int J(const FETREC &f) {
  int p = Bulge(f, 0, 11, 1) > 5 ? 0 : 200;
  const int a = Far(f, 0, 2, 90, 0);
  int c = Far(f, a, a + 2, 135, 1);
  int b = Far(f, 5, 11, 45, 1);
  c = Far(f, c, c + 2, 100, 1);
  b = Far(f, b - 2, b, 90, 1);
  int k = 0;
  const int hook = Bulge(f, c, b, 0, &k);
  const int chord = newGetPointDistB(f.pts[a], f.pts[c]);
  // chord is a divisor below, and the angle at c needs a neighbour on both sides. A missing hook,
  // -1, also ends here, before k is used.
  if (hook < 9 || chord == 0 || c < 1 || c > 10) return p;
  int m = tavRecClockwiseB(f.pts[a], f.pts[c], f.pts[k]) / chord;
  const int top = Bulge(f, a, c, 1);
  if (top >= 0) m += top;
  if (m <= 14) return p;
  if (Abs(newGetThreePtAngleB(f.pts[c - 1], f.pts[c], f.pts[c + 1])) > 150) return p;
  return p + (hook == 9 ? 100 : 200);
}

int TStem(const FETREC &f, int limit) {
  int k = 9;
  Bulge(f, 1, 9, 0, &k);
  return Bulge(f, k, 11, 1) >= limit ? 200 : 0;
}

// A second stroke that starts level with or right of its end must begin more than 14 to the right
// of the first stroke's start; one that ends further right needs a gap of just 3.
int Y(const FETREC *s) {
  const int x0 = s[1].pts[0].x, d = x0 - s[0].pts[0].x;
  if (x0 >= s[1].pts[11].x) return d <= 14 ? 200 : 0;
  return d <= 2 ? 200 : 0;
}

// Each search starts behind the point found before, so a < b < c. Depths of 8 and 6 sum to 14 and
// cost 100.
int Z(const FETREC &f) {
  const int a = Far(f, 0, 3, 70, 0), b = Far(f, a + 1, 6, 130, 1), c = Far(f, b + 1, 9, 135, 0);
  const int s = Depth(f, a, b, 1) + Depth(f, b, c, 1);
  return s > 20 ? 200 : s >= 13 ? 100 : 0;
}

// Takes the first place where a segment before Pe crosses one after it, then judges how wide the
// loop is. A stroke that does not cross itself costs 200.
int A(const FETREC &f) {
  const int e = Far(f, 3, 9, 135, 0);
  for (int i = 0; i < e; ++i) {
    // The two segments that meet at Pe share that point without forming a loop, so this pair is
    // skipped.
    for (int j = i + 1 == e ? e + 1 : e; j <= 9; ++j) {
      if (!tavIsCrossing(f.pts[i], f.pts[i + 1], f.pts[j], f.pts[j + 1])) continue;
      PT8 X{};
      if (!tavGetIntersectPt(f.pts[i], f.pts[i + 1], f.pts[j], f.pts[j + 1], &X)) return 0;
      int N = 0;
      for (int q = i; q < e; ++q) {
        const int v = tavRecClockwiseB(X, f.pts[q], f.pts[e]);
        if (v > N) N = v;
      }
      return N < 20 * newGetPointDistB(f.pts[e], X) ? 200 : 0;
    }
  }
  return 200;
}

int G(const FETREC &f) {
  const int a = Far(f, 1, 3, 0, 1), b = Far(f, a + 1, a + 2, 90, 0);
  return tavRecClockwiseB(f.pts[b - 1], f.pts[b], f.pts[b + 1]) >= 1 ? 200 : 0;
}

int L(const FETREC &f) {
  const int a = Far(f, 0, 2, 0, 1), b = Far(f, 9, 11, 0, 0);
  return Bulge(f, a, b, 1) > 20 || Bulge(f, a, b, 0) >= 21 ? 200 : 0;
}

int S(const FETREC &f) {
  const int a = Far(f, 0, 1, 135, 1), b = Far(f, 3, 7, 100, 0);
  return Bulge(f, a, b, 1) >= 11 ? 200 : 0;
}

// The two checks are switched on separately and their penalties add up, to 500 at most.
int SmallT(const FETREC *s, int bottom, bool shape, bool crossing) {
  int p = 0;
  const FETREC &low = s[bottom];
  if (shape) p += TStem(low, 14);
  if (crossing) {
    const FETREC &other = s[1 - bottom];
    const int a = Far(low, 0, 2, 30, 1), u = Far(low, 0, 11, 90, 1), d = Far(low, 0, 11, 90, 0);
    const int a5 = a + 5 > 11 ? 11 : a + 5;
    if (!tavIsCrossing(low.pts[a], low.pts[a5], other.pts[d], other.pts[u])) p += 300;
  }
  return p;
}

int X(const FETREC &f) {
  const int a = Far(f, 0, 3, 0, 1), b = Far(f, 9, 11, 0, 0);
  return Bulge(f, a, b, 0) > 19 ? 0 : 400;
}

int SmallY(const FETREC *s) {
  if (Bulge(s[0], 0, 11, 0) > 20) return 200;
  return Bulge(s[1], 0, 11, 1) >= 31 ? 200 : 0;
}

}  // namespace

// Also applied to the second stroke of B. Both ends are refined by a second search; a side 0
// without a curve gives -1 and costs the full 200, while a depth of 3 to 5 costs 100.
int MIXPEN_Confirm_3_1stk(const FETREC *f) {
  int a = Far(*f, 0, 2, 135, 1), b = Far(*f, 5, 11, 45, 1);
  a = Far(*f, a, a + 1, 100, 1);
  b = Far(*f, b - 2, b, 90, 1);
  const int d = Bulge(*f, a, b, 0);
  if (d <= 2) return 200;
  return d <= 5 ? 100 : 0;
}

void MIXPAIR_AddShapePenalty(RCMODE *rc, const INKC *ink, const CVTDATA *, FETREC *features,
                             RCRESULT *res) {
  if (rc == nullptr || ink == nullptr || features == nullptr || res == nullptr || res->count <= 0) return;
  const RCCAND &first = res->cand[0];
  if (first.code == RC_EMPTY_CODE || !(first.flags & 0x40)) return;
  const u32 mix = rc->mixMode, recog = rc->recogMode;
  const int n = ink->nStrokes;
  const FETREC *s = features;
  int p = 0;
  // The cases test the stroke count before they read features, so s[1] and s[2] are not touched
  // for shorter ink. A code or mode without a check leaves p at 0 and the result as it was.
  switch (first.code) {
    case '+': if (n == 2 && (mix & 0x20)) p = Plus(s); break;
    case '1': if (n == 1 && (mix & 0x80)) p = One(s[0]); break;
    case '3': if (n == 1 && (mix & 0x18)) p = MIXPEN_Confirm_3_1stk(&s[0]); break;
    case '5': if (n == 2 && ((mix & 0x238) || (recog & 0x10000031))) p = Five(s[0]); break;
    case 'B': if (n == 2 && (mix & 0x20)) p = MIXPEN_Confirm_3_1stk(&s[1]); break;
    case 'C':
    case 'c': if (n == 1 && (mix & 0x80)) p = C(s[0]); break;
    case 'G': if (n == 1 && (mix & 0x20) && (first.flags & 0x4)) p = 200; break;
    case 'H':
      if (n == 2 && ((mix & 0x20) || (recog & 0x30))) p = H2(s[0]);
      else if (n == 3) p = H3(s);
      break;
    case 'J': if (n == 1 && (mix & 0x20)) p = J(s[0]); break;
    case 'T': if (n == 2 && (mix & 0x20)) p = TStem(s[GetBotStrokeIdx(s)], 14) ? 200 : 0; break;
    case 'Y': if (n == 2 && (mix & 0x20)) p = Y(s); break;
    case 'Z':
    case 'z': if (n == 1 && (mix & 0x20)) p = Z(s[0]); break;
    case 'a': if (n == 1 && (mix & 0x20)) p = A(s[0]); break;
    case 'b': if (n == 1 && (mix & 0x20) && (first.flags & 0x1)) p = 200; break;
    case 'g': if (n == 1 && (mix & 0x20)) p = G(s[0]); break;
    case 'l': if (n == 1 && (mix & 0x20)) p = L(s[0]); break;
    case 's': if (n == 1 && (mix & 0x20)) p = S(s[0]); break;
    // Either mode opens this case, but each brings its own check: mixMode 0x20 the stem's shape,
    // recogMode 0x10000030 the crossing.
    case 't':
      if (n == 2 && ((mix & 0x20) || (recog & 0x10000030)))
        p = SmallT(s, GetBotStrokeIdx(s) == 1 ? 1 : 0, (mix & 0x20) != 0, (recog & 0x10000030) != 0);
      break;
    case 'x': if (n == 2 && (mix & 0xb8)) p = X(s[1]); break;
    case 'y': if (n == 2 && (mix & 0x20)) p = SmallY(s); break;
    default: break;
  }
  if (p) tavAddResScore(res, p);
}
