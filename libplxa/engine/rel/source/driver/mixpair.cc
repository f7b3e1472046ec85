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

namespace {

constexpr int kSamples = 24;
constexpr u16 J_GIYUK = 0x3131, J_NIUN = 0x3134, J_DIGUT = 0x3137, J_SIOT = 0x3145;
constexpr u16 J_EO = 0x3153, J_OO = 0x3157, J_EU = 0x3161, J_II = 0x3163;

CVTDATA _mixCvt;

int Abs(int v) { return v < 0 ? -v : v; }

int Far(const RCPOINT *q, int a, int b, int theta, int max) {
  int d = 0;
  i16 at = static_cast<i16>(a);
  GetMaxDistSlope16(q, a, b, &q[0], theta, max, &d, &at);
  return at;
}

// The bulge between Qi and Qj on one side; -1 when none, its point in *k.
int Bulge(const RCPOINT *q, int i, int j, int side, int *k = nullptr) {
  int d = 0, at = 0;
  if (!tavGetMaxCurvePoint(q, i, j, side, &at, &d)) return -1;
  if (k != nullptr) *k = at;
  return d;
}

// A half's signed bulge: the distance on the side tried first, minus the
// distance on the other, 0 without either.
int Signed(const RCPOINT *q, int i, int j, int first) {
  int d = Bulge(q, i, j, first);
  if (d >= 0) return d;
  d = Bulge(q, i, j, 1 - first);
  return d >= 0 ? -d : 0;
}

int Dir(RCPOINT a, RCPOINT b) { return newGetTwoPtAngle(a, b); }

}  // namespace

u16 pair_TILDE_EU(const RCPOINT *q) {
  const int a = Far(q, 0, 2, 90, 0), b = Far(q, 21, 23, 90, 1), m = (a + b) / 2;
  const int d1 = Signed(q, a, m, 1), d2 = Signed(q, m, b, 0);
  if (d1 == 0 || d2 == 0) return J_EU;
  if ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) return J_EU;
  return Abs(d1) + Abs(d2) > 12 ? '~' : J_EU;
}

u16 pair_CIRCUMFLEX_GIYUK(const RCPOINT *q, u16 fallback) {
  const int a = Far(q, 0, 8, 115, 0), b = Far(q, 18, 23, 20, 0);
  int k = 0;
  if (Bulge(q, a, b, 1, &k) < 0) return fallback;
  return Dir(q[b], q[k]) + Dir(q[k], q[a]) < 330 ? J_GIYUK : '^';
}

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

int MIXPAIR_PairwiseRecognize(RCMODE *rc, const INKC *ink, RCRESULT *result) {
  u16 table[5];
  int present = 0;
  int cls = MIXPAIR_UpdateCandidateRange(rc, result, table, &present);
  if (present < 2 || ink == nullptr) return cls;
  const u16 sym = table[0], jamo = table[1];
  const int n = ink->nStrokes;
  if (!(sym && jamo && n <= 3) || n != 1) return cls;  // only one-stroke tests are carried
  if (!ResampleInk(rc, ink, &_mixCvt, kSamples)) return cls;
  const RCPOINT *q = _mixCvt.stroke[0].points;
  const u16 best = result->cand[0].code;
  const u16 flags = result->cand[0].flags;
  u16 win = 0;
  auto bracketLike = [&](u16 s) { return s == '(' || s == '<'; };
  switch (best) {
    case '<':
      if (jamo == J_DIGUT) {
        const int a = Far(q, 0, 2, 0, 1), b = Far(q, 20, 23, 0, 0);
        int k = 0;
        if (Bulge(q, a, b, 0, &k) >= 0) win = Signed(q, a, k, 0) + Signed(q, k, b, 0) <= 4 ? '<' : J_DIGUT;
        else win = J_DIGUT;
      }
      break;
    case '~':
      if (jamo == J_EU) win = pair_TILDE_EU(q);
      break;
    case J_GIYUK:
      if (sym == '^' && (flags & 0x1)) {
        win = pair_CIRCUMFLEX_GIYUK(q, J_GIYUK);
      } else if ((sym == ')' || sym == '>') && (flags & 0x2)) {
        int k = 0;
        if (Bulge(q, 0, 23, 1, &k) >= 0 && Dir(q[k], q[0]) <= 180 && Dir(q[0], q[23]) <= 280) win = sym;
      }
      break;
    case J_NIUN: {
      const int a = Far(q, 0, 2, 15, 1), b = Far(q, 21, 23, 75, 1), d = Dir(q[a], q[b]);
      int k = 0;
      if (sym == '<') {
        win = Bulge(q, a, b, 0, &k) >= 0 && d <= 304 && (d < 206 || Dir(q[a], q[k]) <= 235) ? '<' : J_NIUN;
      } else if (sym == '(') {
        if (d < 290) {
          win = '(';
        } else if (d > 304) {
          win = J_NIUN;
        } else if (Bulge(q, a, b, 0, &k) >= 0) {
          const int l = Bulge(q, a, k, 0), r = Bulge(q, k, b, 0);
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
        const int a = Far(q, 0, 2, 15, 1), b = Far(q, 21, 23, 75, 1);
        int k = 0;
        if (Bulge(q, a, b, 0, &k) >= 0 && Bulge(q, k, b, 1) <= 4) win = sym;
      }
      break;
    case J_EO:
      if (sym == '^' && (flags & 0x1)) win = pair_CIRCUMFLEX_GIYUK(q, J_GIYUK) == J_GIYUK ? J_EO : '^';
      break;
    case J_OO:
      if (bracketLike(sym)) {
        const int a = Far(q, 0, 2, 15, 1), b = Far(q, 21, 23, 75, 1);
        int k = 0;
        if (Bulge(q, a, b, 0, &k) >= 0) {
          const int d = Dir(q[b], q[k]);
          const int top = Bulge(q, a, k, 1);
          if (d <= 160 || (d <= 194 && top <= 6)) win = sym;
        }
      }
      break;
    case J_EU:
      if (sym == '^' && (flags & 0x1)) {
        const int a = Far(q, 0, 5, 115, 0), b = Far(q, 20, 23, 75, 1);
        const int D = newGetPointDist(q[a], q[b]);
        const int e = Bulge(q, a, b, 1);
        if (D > 0 && e >= 0 && 3 * e >= D) win = pair_CIRCUMFLEX_GIYUK(q, '^');
      } else if (sym == '~') {
        win = pair_TILDE_EU(q);
      }
      break;
    case J_II:
      if (bracketLike(sym)) {
        const int a = Far(q, 0, 2, 0, 1), b = Far(q, 20, 23, 0, 0);
        const int e = Bulge(q, a, b, 0);
        const int D = newGetPointDist(q[a], q[b]);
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
