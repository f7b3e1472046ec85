// Ligature checks: where the initial runs into the vowel, or the vowel
// into the final, without a pen lift, the cut points of a vowel
// hypothesis move along the joined stroke so that each jamo gets its own
// part and the connecting ink goes to neither.
#include <cstdlib>

#include "hangul/hanrec.h"
#include "hangul/hanvowel.h"

namespace {

// Set by LIGAT_RemoveLigarture before any check runs. The accessors and checks below read the ink
// through it, so none of them works on its own.
const JASOINK *S;

int X(int p) { return S->points[p].x; }
int Y(int p) { return S->points[p].y; }
int Seg(int p) { return S->segType[p]; }
int SS(int k) { return S->strokeStart[k]; }
// Relies on strokeStart holding one entry past the last stroke, which gives the final stroke its
// end too.
int StrokeLast(int k) { return S->strokeStart[k + 1] - 1; }
int StrokeOf(int p) {
  for (int k = 0; k < S->nStrokes; ++k)
    if (p < SS(k + 1)) return k;
  return S->nStrokes - 1;
}
// y grows downwards and a names the step from point a to a + 1; a level step is neither Down nor
// Up.
bool Down(int a) { return Y(a) < Y(a + 1); }
bool Up(int a) { return Y(a + 1) < Y(a); }
int Dx(int a) { return std::abs(X(a + 1) - X(a)); }
int Dy(int a) { return std::abs(Y(a + 1) - Y(a)); }
// The shifted spans of the step a -> a + 1.
int SX(int a) { return std::abs(X(a) - X(a + 1) + 1); }
// The added 1 makes the span depend on direction: 10 to 14 gives 3, 14 to 10 gives 5, and equal
// values give 1.
int SY(int a) { return std::abs(Y(a) - Y(a + 1) + 1); }

int Run(int p, int type) {
  int last = StrokeLast(StrokeOf(p));
  int n = 0;
  while (p + n < last && Seg(p + n) == type) ++n;
  return n;
}

// The point nearest a target height, walking back from `from` down to
// `to`; -1 when none.
int Nearest(int from, int to, int target) {
  int best = 127, at = -1;
  for (int k = from; k >= to; --k) {
    int d = std::abs(Y(k) - target);
    if (d < best) {
      best = d;
      at = k;
      if (Y(k) < target) return k;
    } else if (Y(k) < target) {
      // The first point above the target ends the walk, and still wins when less than 4 worse than
      // the best. For target 50 and heights 60, 53, 44 the distances are 10, 3, 6, so the point at
      // 44 is returned; with 43 instead it would be the one at 53.
      return d - best < 4 ? k : at;
    }
  }
  return at;
}

int TargetHeight(int v1) {
  int n = S->nPoints;
  // If the last step is level or goes down, the point before it gives the height, provided that it
  // lies above v1.
  if (n >= 2 && Y(n - 2) < Y(v1) && Y(n - 2) <= Y(n - 1)) return Y(n - 2);
  return Y(n - 1);
}

void LIGAT_CheckLigartureCJTypeOO(JUNGCAND *h) {
  int v0 = h->firstPoint;
  if (Seg(v0) != 2) return;
  int L = Run(v0, 2);
  // Keeps the last three steps of the run: v0 = 10 and L = 7 start the vowel at 14 while choLast
  // stays at 10, so the steps between go to neither part.
  if (L > 3) h->firstPoint = static_cast<signed char>(v0 + L - 3);
}

void LIGAT_CheckLigartureCJTypeEO(JUNGCAND *h) {
  int v0 = h->firstPoint, s0 = SS(h->firstStroke);
  h->choLast = static_cast<signed char>(v0);
  if (v0 - 1 < s0 || Seg(v0 - 1) == 1) return;
  int L = Run(v0, 1);
  if (L >= 4 && v0 + 1 < S->nPoints && std::abs(X(v0) - X(v0 + 1)) < 2 * std::abs(Y(v0) - Y(v0 + 1)))
    h->firstPoint = static_cast<signed char>(v0 + L - 3);
  if (Seg(v0 - 1) == 0 && Up(v0 - 1) && 2 * Dx(v0 - 1) <= Dy(v0 - 1)) {
    int r = -1;
    for (int k = v0 - 2; k > s0; --k) {
      if (Seg(k) != 0) {
        r = k;
        break;
      }
    }
    // r is still -1 when the walk back met type 0 steps alone; the r > s0 test rejects that before
    // r is used as an index.
    if (r > s0 && Seg(r) == 2 && r + 2 < S->nPoints && Up(r + 1) && 2 * Dx(r + 1) <= Dy(r + 1) &&
        X(r) <= X(h->firstPoint))
      h->choLast = static_cast<signed char>(r + 1);
  }
}

void LIGAT_CheckLigartureCJTypeUU(JUNGCAND *h) {
  int p = h->firstPoint, s0 = SS(h->firstStroke);
  if (p - 1 < s0) return;
  int start = p - 1;
  // A descent into the vowel that goes at least as far down as left may be connecting ink. With
  // more than three steps free of type 1 before it, the scan starts two steps earlier.
  if (Down(p - 1) && X(p - 1) - X(p) <= Y(p) - Y(p - 1) && Seg(p - 1) != 1 && p - 1 > s0) {
    int walked = 0;
    for (int k = p - 2; k >= s0 && Seg(k) != 1; --k) ++walked;
    if (walked > 3) start = p - 3;
  }
  for (int t = start; t >= s0; --t) {
    int st = Seg(t);
    if (st == 1) {
      // With t = 5 and a type 0 step after it, the consonant ends at 8 when p = 12, but at 7 when
      // p = 8, so that it stays short of the vowel.
      h->choLast = static_cast<signed char>(Seg(t + 1) == 0 ? (t + 3 < p - 1 ? t + 3 : p - 1) : t + 2);
      return;
    }
    if ((st == 2 || st == 3) && (!Down(t) || X(t) - X(t + 1) <= Y(t + 1) - Y(t))) {
      h->choLast = static_cast<signed char>(t + 1);
      return;
    }
  }
}

void LIGAT_CheckLigartureCJTypeII(JUNGCAND *h) {
  int v0 = h->firstPoint, s0 = SS(h->firstStroke);
  for (int t = v0 - 1; t > s0; --t) {
    int st = Seg(t);
    if (st == 2) {
      // Type 2 ends the scan whether or not the cut moves: t = 6 with v0 = 12 gives 9, while t =
      // 10 leaves choLast alone because 13 would pass the vowel's start.
      if (v0 >= t + 3) h->choLast = static_cast<signed char>(t + 3);
      return;
    }
    if ((st == 1 || st == 3) && (!Up(t) || Dy(t) < Dx(t))) {
      h->choLast = static_cast<signed char>(t + 1);
      return;
    }
  }
}

void LIGAT_CheckLigartureJJTypeEU(JUNGCAND *h) {
  int v1 = h->lastPoint, last = StrokeLast(h->lastStroke);
  int f = v1;
  if (v1 < last && Seg(v1) != 1 && Down(v1)) {
    while (f < last && Seg(f) != 1 && Down(f) && SX(f) > SY(f)) ++f;
  }
  h->jongFirst = static_cast<signed char>(f);
}

void LIGAT_CheckLigartureJJTypeAA(JUNGCAND *h) {
  int q = h->lastPoint, e = StrokeLast(h->lastStroke);
  if (!(q < e && Seg(q) != 1 && Down(q))) return;
  int k = q;
  while (k < e && !(3 * SX(k) <= SY(k)) && Seg(k) != 1 && Down(k)) ++k;
  if (k == q) return;
  int f0 = h->jongFirst;
  if (k == e) {
    // The walk ran to the end of the stroke, so two steps are handed back to the final; a walk of
    // one or two steps leaves the cut where it was.
    if (k - q > 2) f0 = k - 2;
  } else {
    f0 = k;
  }
  h->jongFirst = static_cast<signed char>(f0);
  int n = S->nPoints;
  if (h->lastStroke != S->nStrokes - 1) return;
  int f = h->jongFirst;
  bool allH = true;
  for (int p = f; p < n - 1; ++p) allH = allH && Seg(p) == 1;
  if (f == n - 1 || allH) {
    h->jongFirst = static_cast<signed char>(f - 1 > q ? f - 1 : q);
    return;
  }
  if (Y(n - 1) < Y(f)) {
    int s1 = SS(h->lastStroke);
    int at = f - 1 > s1 ? Nearest(f - 1, s1 + 1, TargetHeight(q)) : f - 1;
    // Also covers the -1 of Nearest: a cut at or before the vowel's end is refused.
    if (at > q) h->jongFirst = static_cast<signed char>(at);
  }
}

void LIGAT_CheckLigartureJJTypeII(JUNGCAND *h) {
  int v1 = h->lastPoint, s1 = SS(h->lastStroke), n = S->nPoints;
  if (h->lastStroke == S->nStrokes - 1 && Y(n - 1) < Y(v1)) {
    // A vowel ending at height 57 or less, with the stroke turning up straight after it, keeps its
    // cut points.
    if (5 * Y(v1) < 288 && v1 + 1 < n && Up(v1)) return;
    if (v1 - 1 > s1) {
      int at = Nearest(v1 - 1, s1 + 1, TargetHeight(v1));
      if (at >= 0) {
        h->lastPoint = static_cast<signed char>(at);
        h->jongFirst = static_cast<signed char>(at);
      }
    }
    return;
  }
  int f = v1;
  // The walk stops two points before the stroke's last, which keeps ink for the final.
  int stop = SS(h->lastStroke + 1) - 3;
  if (v1 < stop && Seg(v1) != 1 && Down(v1) && Dy(v1) < Dx(v1)) {
    while (f < stop && Seg(f) != 1 && Down(f) && Dy(f) < Dx(f)) ++f;
  }
  h->jongFirst = static_cast<signed char>(f);
  int t = v1 - 1;
  if (t > s1 && Down(t) && Dy(t) < Dx(t)) {
    while (t - 1 > s1 && Down(t - 1) && Dy(t - 1) < Dx(t - 1)) --t;
    if (Seg(t) == 2) h->lastPoint = static_cast<signed char>(t + 1);
  }
}

}  // namespace

void LIGAT_RemoveLigarture(JUNGCAND *h) {
  S = &_udSampling;
  if (h->firstPoint < 0 || h->lastPoint >= S->nPoints || h->firstStroke < 0 || h->lastStroke >= S->nStrokes) return;
  u16 flags = static_cast<u16>(h->jungCode & 0xF);
  int v = h->jungCode & 0x3E0;
  // Equal cut points mean that the two parts still share a point. The initial side is chosen by
  // how the vowel begins and the final side by how it ends, so V_WA takes the OO check here and
  // the AA check below. The first group leaves lastPoint and jongFirst alone, so the second test
  // does not depend on it.
  if (h->choLast == h->firstPoint) {
    switch (v) {
      case V_UU: case V_WEO: case V_WE: case V_WI: case V_YU: case V_EU: case V_EUI: LIGAT_CheckLigartureCJTypeUU(h); break;
      case V_OO: case V_WA: case V_WAE: case V_OE: case V_YO: LIGAT_CheckLigartureCJTypeOO(h); break;
      case V_EO: case V_E: case V_YEO: case V_YE: LIGAT_CheckLigartureCJTypeEO(h); break;
      default: LIGAT_CheckLigartureCJTypeII(h); break;
    }
  }
  if (h->lastPoint == h->jongFirst) {
    switch (v) {
      case V_AA: case V_YA: case V_WA: LIGAT_CheckLigartureJJTypeAA(h); break;
      case V_OO: case V_EU: case V_YO: LIGAT_CheckLigartureJJTypeEU(h); break;
      default: LIGAT_CheckLigartureJJTypeII(h); break;
    }
  }
  h->jungCode = static_cast<u16>((h->jungCode & ~0xFu) | flags);
}
