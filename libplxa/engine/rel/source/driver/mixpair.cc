// Pair tests between symbols and Hangul jamo of the same shape (a tilde
// and ㅡ, a circumflex and ㄱ or ㅓ, brackets and angle brackets against
// ㄴ ㄷ ㅅ ㅗ ㅣ) on the 24-point resampled stroke of one character.
#include "driver/mixpair.h"

#include "classifier/codeclass.h"
#include "classifier/geometry.h"
#include "classifier/inkc.h"
#include "classifier/pairgeom.h"
#include "driver/tavpen.h"
#include "driver/wordtool.h"
#include "hangul/hanrec.h"

namespace {

// The index ranges in the stroke tests below, such as 21 to 23 for the tail, are written for this
// count and must change with it.
constexpr int kSamples = 24;
constexpr u16 J_GIYUK = 0x3131, J_NIUN = 0x3134, J_DIGUT = 0x3137, J_SIOT = 0x3145;
constexpr u16 J_EO = 0x3153, J_OO = 0x3157, J_EU = 0x3161, J_II = 0x3163;

// Holds the resampled stroke that the symbol tests read through a pointer. It is shared by all
// calls, so they must not overlap.
CVTDATA _mixCvt;

int Abs(int v) { return v < 0 ? -v : v; }

// A half's signed bulge: the distance on the side tried first, minus the
// distance on the other, 0 without either.
int Signed(const RCPOINT *q, int i, int j, int first) {
  // A negative depth means no bulge on that side. The second side is tried only then, so a stroke
  // that bulges both ways is reported for the first side.
  int d = tavBulge16(q, i, j, first);
  if (d >= 0) return d;
  d = tavBulge16(q, i, j, 1 - first);
  return d >= 0 ? -d : 0;
}

int Dir(RCPOINT a, RCPOINT b) { return newGetTwoPtAngle(a, b); }

constexpr u16 J_RIUL = 0x3139, J_RG = 0x313A, J_HIUT = 0x314E;
constexpr u16 S_RO = 0xB85C, S_GEUN = 0xADFC, S_REO = 0xB7EC, S_NEUNG = 0xB2A5, S_GEUNG = 0xAE0D;

// The syllable's sample points and the cut points of its best vowel
// hypothesis.
struct Syl {
  const PT8 *p;
  int n;        // points
  int strokes;  // of the sampling
  const signed char *starts;
  // The first consonant runs from point 0 to c1, the vowel from v0 to v1 inclusive, and the final
  // consonant from f0 to n - 1.
  int c1, v0, v1, f0;
};

// Index between a and b of the point GetMaxDistSlope picks for the direction theta, measured
// against p[0]. An empty range gives a, or 0 if a is negative. The result counts from p, so a
// search begun at the vowel gives an index relative to the vowel.
int FarB(const PT8 *p, int a, int b, int theta, int max) {
  int d = 0;
  unsigned char at = static_cast<unsigned char>(a < 0 ? 0 : a);
  if (a < 0 || b < a) return a < 0 ? 0 : a;
  GetMaxDistSlope(p, a, b, &p[0], theta, max, &d, &at);
  return at;
}

// Depth of the bulge between i and j on one side, or -1 for an empty range or no bulge. k is
// written only on success, which is why callers preset it.
int BulgeB(const PT8 *p, int i, int j, int side, int *k = nullptr) {
  int d = 0, at = 0;
  if (i < 0 || j <= i || !tavGetMaxCurvePointB(p, i, j, side, &at, &d)) return -1;
  if (k != nullptr) *k = at;
  return d;
}

// Positive for a bulge on side 1, negative for one on side 0, and 0 for none.
int SignedB(const PT8 *p, int i, int j) {
  int d = BulgeB(p, i, j, 1);
  if (d >= 0) return d;
  d = BulgeB(p, i, j, 0);
  return d >= 0 ? -d : 0;
}

// Starts inside out so that the first point sets all four edges; a box of no points keeps a width
// and height of -255.
struct BoxB {
  int left = 255, top = 255, right = 0, bottom = 0;
  int W() const { return right - left; }
  int H() const { return bottom - top; }
};

BoxB BoxOf(const PT8 *p, int a, int b) {
  BoxB x;
  for (int i = a; i <= b; ++i) {
    if (p[i].x < x.left) x.left = p[i].x;
    if (p[i].x > x.right) x.right = p[i].x;
    if (p[i].y < x.top) x.top = p[i].y;
    if (p[i].y > x.bottom) x.bottom = p[i].y;
  }
  return x;
}

int MaxSide(const BoxB &b) { return b.H() > b.W() ? b.H() : b.W(); }

// Must hold before a pair test indexes the points. It leaves f0 unchecked, since only
// pair_GEUN_RIUL needs a final consonant and tests for it itself.
bool Usable(const Syl &s) {
  return s.p != nullptr && s.n > 2 && s.c1 >= 0 && s.c1 < s.n && s.v0 >= 0 && s.v1 >= s.v0 && s.v1 < s.n;
}

u16 pair_HIUT_NEUNG(const Syl &s, u16 fallback) {
  if (s.c1 < 2) return fallback;
  const int m = (s.c1 + 1) / 2, a = FarB(s.p, 0, m, 30, 1), b = FarB(s.p, m, s.c1, 70, 1);
  int k = 0;
  const int d = BulgeB(s.p, a, b, 0, &k);
  if (d < 0 || newGetTwoPtAngleB(s.p[b], s.p[k]) <= 164) return J_HIUT;
  const BoxB all = BoxOf(s.p, 0, s.n - 1);
  const int side = all.H() + 1 > all.W() + 1 ? all.H() + 1 : all.W() + 1;
  // Depth as a percentage of the longer side, which is at least 1 because of the added unit. With
  // a side of 100, a depth of 11 gives S_NEUNG, 8 to 10 keeps the fallback, and 7 gives J_HIUT.
  const int f = 100 * d / side;
  return f > 10 ? S_NEUNG : f > 7 ? fallback : J_HIUT;
}

u16 pair_HIUT_GEUNG(const Syl &s, u16 fallback) {
  if (s.c1 < 2) return fallback;
  const int m = (s.c1 + 1) / 2, a = FarB(s.p, 0, m, 70, 0), b = FarB(s.p, m, s.c1, 30, 0);
  int k = 0;
  const int d = BulgeB(s.p, a, b, 1, &k);
  if (d < 0 || newGetTwoPtAngleB(s.p[b], s.p[k]) > 140) return J_HIUT;
  const PT8 *v = s.p + s.v0;
  const int len = s.v1 - s.v0, h = (len + 1) / 2;
  // u and w count from the start of the vowel, while k above counts from the start of the
  // syllable, hence v[u] but s.p[k].
  const int u = FarB(v, 0, h, 110, 0), w = FarB(v, h, len, 110, 1);
  const int M = MaxSide(BoxOf(s.p, 0, s.n - 1));
  if (5 * tavRecClockwiseB(v[u], s.p[k], v[w]) >= M * newGetPointDistB(v[u], v[w])) {
    // With M at 100, a depth of 21 or more gives S_GEUNG, 10 to 20 the fallback, and less J_HIUT.
    if (M < 5 * d) return S_GEUNG;
    if (10 * d >= M) return fallback;
  }
  return J_HIUT;
}

u16 pair_RG_REO(const Syl &s, u16 fallback) {
  const PT8 *v = s.p + s.v0;
  const int d = s.v1 - s.v0 + 1;
  if (d <= 2) return fallback;
  const int u = FarB(v, 1, d - 2, 135, 1), w = FarB(v, 0, u - 1, 90, 0);
  const BoxB B = BoxOf(s.p, 0, s.c1);
  const int e = v[w].y;
  // Compares the height of v[w] with the first consonant's box, y growing downwards. For a box
  // from 0 to 100, a y above 55 gives S_REO and one below 25 gives J_RG; between them the vowel's
  // bulge decides.
  if (9 * B.top + 11 * B.bottom < 20 * e) return S_REO;
  const int bulge = BulgeB(v, w, u, 0);
  if (4 * e < B.bottom + 3 * B.top || bulge < 0) return J_RG;
  const BoxB V = BoxOf(s.p, s.v0, s.v1);
  int m = (V.W() + V.H()) / 2;
  if (m < 1) m = 1;
  // A bulge of at most a twenty-fifth of the vowel's mean side is too flat to decide: with m at
  // 100, 4 keeps the fallback and 5 gives S_REO.
  return m >= 25 * bulge ? fallback : S_REO;
}

u16 pair_GEUN_RIUL(const Syl &s, u16 fallback) {
  if (s.f0 <= s.v1 || s.f0 >= s.n) return fallback;
  const BoxB A = BoxOf(s.p, 0, s.n - 1), I = BoxOf(s.p, 0, s.c1), V = BoxOf(s.p, s.v0, s.v1),
             F = BoxOf(s.p, s.f0, s.n - 1);
  const int M = MaxSide(A);
  // Adds how far the vowel reaches right of the first consonant to how far the final consonant
  // starts right of the vowel's left edge. Above two fifths of the longer side, for example 41 of
  // 100, it means S_GEUN; below zero, J_RIUL.
  const int g = V.right + F.left - I.right - V.left;
  if (2 * M < 5 * g) return S_GEUN;
  if (g < 0) return J_RIUL;
  const PT8 *v = s.p + s.v0;
  const int len = s.v1 - s.v0, h = (len + 1) / 2;
  const int u = FarB(v, 0, h, 90, 0), w = FarB(v, h, len, 90, 1);
  const int o = newGetPointDistB(v[u], v[w]);
  // Has to precede the tests below: starts[1] exists only with a second stroke, and both tests
  // apply only where a part begins at a pen lift.
  if (s.strokes <= 1) return fallback;
  if (s.f0 == s.starts[s.strokes - 1]) {
    const PT8 *f = s.p + s.f0;
    const int x = FarB(f, 0, (s.n - 1 - s.f0) / 2, 20, 1);
    if (M * o < 5 * tavRecClockwiseB(v[w], f[x], v[u])) return S_GEUN;
  }
  if (s.v0 == s.starts[1]) {
    const int x = FarB(s.p, (s.c1 + 1) / 2, s.c1, 0, 0);
    if (M * o < 5 * tavRecClockwiseB(v[u], s.p[x], v[w])) return S_GEUN;
  }
  return fallback;
}

bool RoTest(const Syl &s) {
  const PT8 *v = s.p + s.v0;
  const int len = s.v1 - s.v0;
  int k = 0;
  if (BulgeB(v, 0, len, 0, &k) < 0) return false;
  const int M = MaxSide(BoxOf(s.p, s.v0, s.v1));
  const int l = SignedB(v, 0, k), r = SignedB(v, k, len);
  // The bulge at k splits the vowel in two. Opposite bends in the halves cancel in the sum, and a
  // net bend over a tenth of the longer side settles the test.
  if (M < 10 * (l + r)) return true;
  const int u = FarB(s.p, 0, (s.c1 + 1) / 2, 120, 1);
  int w = 0;
  if (BulgeB(s.p, u, s.c1, 0, &w) < 0) return false;
  const int d = newGetPointDistB(v[k], s.p[w]);
  return 50 * d >= 19 * M && 5 * M < 4 * d;
}

}  // namespace

// The halves are tried on opposite sides first, so equal signs mean that they bend opposite ways,
// as a wave does. Depths of 7 and 6 then give a tilde, while 7 and 5 only reach 12 and stay J_EU.
u16 pair_TILDE_EU(const RCPOINT *q) {
  const int a = tavFarIdx16(q, 0, 2, 90, 0), b = tavFarIdx16(q, 21, 23, 90, 1), m = (a + b) / 2;
  const int d1 = Signed(q, a, m, 1), d2 = Signed(q, m, b, 0);
  if (d1 == 0 || d2 == 0) return J_EU;
  if ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) return J_EU;
  return Abs(d1) + Abs(d2) > 12 ? '~' : J_EU;
}

u16 pair_CIRCUMFLEX_GIYUK(const RCPOINT *q, u16 fallback) {
  const int a = tavFarIdx16(q, 0, 8, 115, 0), b = tavFarIdx16(q, 18, 23, 20, 0);
  int k = 0;
  if (tavBulge16(q, a, b, 1, &k) < 0) return fallback;
  // Adds the directions of the two arms about the deepest point k: 150 + 170 is under 330 and
  // gives J_GIYUK, while 160 + 170 gives the circumflex.
  return Dir(q[b], q[k]) + Dir(q[k], q[a]) < 330 ? J_GIYUK : '^';
}

// Fills table with the first code of each class: 0 symbol, 1 jamo, 2 syllable, 3 letter or digit.
// Returns the class of the top candidate, or 4 when the list is empty or that code fits none. The
// symbol test comes first, so a code the mode takes as a symbol is not filed elsewhere.
int MIXPAIR_UpdateCandidateRange(const RCMODE *rc, const RCRESULT *result, u16 table[5], int *count) {
  for (int c = 0; c < 5; ++c) table[c] = 0;
  const int n = WORD_CandCount(result);
  int first = 4;
  for (int i = 0; i < n; ++i) {
    const u16 c = result->cand[i].code;
    int cls = 4;
    if (IsSymbolMode(rc, c)) cls = 0;
    else if (c >= 0x3131 && c <= 0x3163) cls = 1;
    else if (c >= 0xAC00 && c <= 0xD7A3) cls = 2;
    else if (IsUpperMode(c) || IsLowerMode(c) || IsNumericMode(c)) cls = 3;
    if (i == 0) first = cls;
    if (cls < 4 && table[cls] == 0) table[cls] = c;
  }
  int present = 0;
  for (int c = 0; c < 4; ++c) present += table[c] != 0;
  if (count != nullptr) *count = present;
  return first;
}

// Runs the jamo and syllable tests first, then the one-stroke symbol tests, and returns the class
// of the top candidate. In both stages win stays 0 when no test applies, and the list changes only
// if win differs from the current best. A change in the first stage ends the call.
int MIXPAIR_PairwiseRecognize(RCMODE *rc, const INKC *ink, RCRESULT *result, const HANGULDETAIL *detail) {
  u16 table[5];
  int present = 0;
  int cls = MIXPAIR_UpdateCandidateRange(rc, result, table, &present);
  // An empty list has no class present and leaves here, so cand[0] can be read below.
  if (present < 2 || ink == nullptr) return cls;
  const u16 sym = table[0], jamo = table[1], syl = table[2];
  const int n = ink->nStrokes;
  const u16 best = result->cand[0].code;
  const u16 flags = result->cand[0].flags;
  u16 win = 0;
  const bool resample = sym && jamo && n <= 3;
  if (resample && !ResampleInk(rc, ink, &_mixCvt, kSamples)) return cls;

  // Jamo against syllables, on the syllable recognizer's sampling.
  Syl s{};
  if (detail != nullptr && detail->sampling != nullptr) {
    const JASOINK *j = detail->sampling;
    s = Syl{j->points, j->nPoints, j->nStrokes, j->strokeStart, detail->best.choLast, detail->best.firstPoint,
            detail->best.lastPoint, detail->best.jongFirst};
  }
  // Each pair test receives the current best as its fallback, so an undecided shape leaves the
  // order alone. Only the first syllable and the first jamo of the list are considered as rivals.
  if (Usable(s)) {
    if (best == J_RIUL && syl == S_RO && n <= 2) {
      if (RoTest(s)) win = S_RO;
    } else if (best == J_RIUL && syl == S_GEUN && n <= 3) {
      win = pair_GEUN_RIUL(s, J_RIUL);
    } else if (best == J_RG && syl == S_REO && n <= 4) {
      win = pair_RG_REO(s, J_RG);
    } else if (best == J_HIUT && n <= 3 && (syl == S_NEUNG || syl == S_GEUNG)) {
      win = syl == S_NEUNG ? pair_HIUT_NEUNG(s, J_HIUT) : pair_HIUT_GEUNG(s, J_HIUT);
    } else if (best == S_GEUN && jamo == J_RIUL && n <= 3) {
      win = pair_GEUN_RIUL(s, S_GEUN);
    } else if (best == S_GEUNG && jamo == J_HIUT && n <= 3) {
      win = pair_HIUT_GEUNG(s, S_GEUNG);
    } else if (best == S_NEUNG && jamo == J_HIUT && n <= 3) {
      win = pair_HIUT_NEUNG(s, S_NEUNG);
    } else if (best == S_REO && jamo == J_RG && n <= 4) {
      win = pair_RG_REO(s, S_REO);
    }
    if (win != 0 && win != best) {
      MakeFirstCand(result, win, rc->nCand);
      return MIXPAIR_UpdateCandidateRange(rc, result, table, nullptr);
    }
    win = 0;
  }

  if (!resample || n != 1) return cls;  // the symbol tests are of one stroke
  const RCPOINT *q = _mixCvt.stroke[0].points;
  auto bracketLike = [&](u16 s) { return s == '(' || s == '<'; };
  switch (best) {
    case '<':
      if (jamo == J_DIGUT) {
        const int a = tavFarIdx16(q, 0, 2, 0, 1), b = tavFarIdx16(q, 20, 23, 0, 0);
        int k = 0;
        // The signed depths of the two arms are added, so opposite bends offset each other: 6 and
        // -3 make 3 and keep the bracket, while 6 and 0 give J_DIGUT.
        if (tavBulge16(q, a, b, 0, &k) >= 0) win = Signed(q, a, k, 0) + Signed(q, k, b, 0) <= 4 ? '<' : J_DIGUT;
        else win = J_DIGUT;
      }
      break;
    case '~':
      if (jamo == J_EU) win = pair_TILDE_EU(q);
      break;
    case J_GIYUK:
      // Flag bits of the top candidate gate these tests: 0x1 for the circumflex, 0x2 for the
      // closing brackets.
      if (sym == '^' && (flags & 0x1)) {
        win = pair_CIRCUMFLEX_GIYUK(q, J_GIYUK);
      } else if ((sym == ')' || sym == '>') && (flags & 0x2)) {
        int k = 0;
        if (tavBulge16(q, 0, 23, 1, &k) >= 0 && Dir(q[k], q[0]) <= 180 && Dir(q[0], q[23]) <= 280) win = sym;
      }
      break;
    case J_NIUN: {
      const int a = tavFarIdx16(q, 0, 2, 15, 1), b = tavFarIdx16(q, 21, 23, 75, 1), d = Dir(q[a], q[b]);
      int k = 0;
      if (sym == '<') {
        win = tavBulge16(q, a, b, 0, &k) >= 0 && d <= 304 && (d < 206 || Dir(q[a], q[k]) <= 235) ? '<' : J_NIUN;
      } else if (sym == '(') {
        // The direction from end to end decides below 290 and above 304; only the band between
        // them needs the depth of the arms.
        if (d < 290) {
          win = '(';
        } else if (d > 304) {
          win = J_NIUN;
        } else if (tavBulge16(q, a, b, 0, &k) >= 0) {
          const int l = tavBulge16(q, a, k, 0), r = tavBulge16(q, k, b, 0);
          // A missing bulge comes back as -1 and has to count as 0. A sum of up to 12 gives J_NIUN
          // and one above 20 the parenthesis; at 16 the direction decides, 175 giving J_NIUN and
          // 165 the parenthesis.
          const int s = (l < 0 ? 0 : l) + (r < 0 ? 0 : r);
          win = s <= 12 || (s <= 20 && Dir(q[b], q[k]) >= 170) ? J_NIUN : '(';
        } else {
          win = J_NIUN;
        }
      }
      break;
    }
    case J_SIOT:
      if (bracketLike(sym) && (flags & 0x1)) {
        const int a = tavFarIdx16(q, 0, 2, 15, 1), b = tavFarIdx16(q, 21, 23, 75, 1);
        int k = 0;
        // The lower arm may bend to side 1 by at most 4; no bend there at all, -1, passes too.
        if (tavBulge16(q, a, b, 0, &k) >= 0 && tavBulge16(q, k, b, 1) <= 4) win = sym;
      }
      break;
    case J_EO:
      // Borrows the test for J_GIYUK and turns that answer into J_EO, so a stroke without a bulge
      // stays J_EO.
      if (sym == '^' && (flags & 0x1)) win = pair_CIRCUMFLEX_GIYUK(q, J_GIYUK) == J_GIYUK ? J_EO : '^';
      break;
    case J_OO:
      if (bracketLike(sym)) {
        const int a = tavFarIdx16(q, 0, 2, 15, 1), b = tavFarIdx16(q, 21, 23, 75, 1);
        int k = 0;
        if (tavBulge16(q, a, b, 0, &k) >= 0) {
          const int d = Dir(q[b], q[k]);
          const int top = tavBulge16(q, a, k, 1);
          // Up to 160 the direction is enough; from 161 to 194 the upper arm must also be nearly
          // straight, with a missing bulge passing as -1.
          if (d <= 160 || (d <= 194 && top <= 6)) win = sym;
        }
      }
      break;
    case J_EU:
      if (sym == '^' && (flags & 0x1)) {
        const int a = tavFarIdx16(q, 0, 5, 115, 0), b = tavFarIdx16(q, 20, 23, 75, 1);
        const int D = newGetPointDist(q[a], q[b]);
        const int e = tavBulge16(q, a, b, 1);
        // The depth must be at least a third of the distance between the ends, such as 10 for 30,
        // before the arms are compared.
        if (D > 0 && e >= 0 && 3 * e >= D) win = pair_CIRCUMFLEX_GIYUK(q, '^');
      } else if (sym == '~') {
        win = pair_TILDE_EU(q);
      }
      break;
    case J_II:
      if (bracketLike(sym)) {
        const int a = tavFarIdx16(q, 0, 2, 0, 1), b = tavFarIdx16(q, 20, 23, 0, 0);
        const int e = tavBulge16(q, a, b, 0);
        const int D = newGetPointDist(q[a], q[b]);
        // The symbol needs a depth of two fifths of the distance between the ends: 20 for a
        // distance of 50. Coinciding ends are refused.
        if (e >= 0 && D > 0 && 5 * e >= 2 * D) win = sym;
      }
      break;
    default:
      break;
  }
  if (win != 0 && win != best) {
    MakeFirstCand(result, win, rc->nCand);
    cls = MIXPAIR_UpdateCandidateRange(rc, result, table, nullptr);
  }
  return cls;
}
