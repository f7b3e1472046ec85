// Overlap checks of a syllable hypothesis: penalties where the initial
// reaches into the vowel, or the final into the vowel, farther than the
// consonant's shape allows.
#include <cstdlib>

#include "classifier/geometry.h"
#include "classifier/pairgeom.h"
#include "hangul/hanrec.h"
#include "hangul/hanvowel.h"

namespace {

// Bit 0: may overlap a vertical vowel sideways; bit 1: may reach down into
// a horizontal vowel.
signed char OverType(int field) {
  // The field is the five-bit consonant value, bits 10 to 14 of a jamo code. A value not listed
  // gets 0 and is spared neither penalty.
  switch (field) {
    case 4: case 7: case 8: case 9: case 28: case 29: case 30: return 1;  // ㄴ ㄷ ㄸ ㄹ ㅌ ㅍ ㅎ
    case 21: case 22: case 24: case 25: case 26: return 3;                // ㅅ ㅆ ㅈ ㅉ ㅊ
    case 1: case 2: case 27: return 2;                                     // ㄱ ㄲ ㅋ
    default: return 0;
  }
}

// The range is half open: callers pass the start of the next stroke as `to`, and SegBox adds 1 to
// its inclusive last point.
RCRECT Box(const JASOINK *r, int from, int to) {
  RCRECT b;
  PREP_GetBoundingRectangleB(r->points, from, to, &b);
  return b;
}

// Sample points from the start of segment a to the end of segment b; a
// segment whose end lies before its start counts as its start point.
RCRECT SegBox(const JUNGCAND *h, int a, int b) {
  int from = h->segStart[a], to = h->segEnd[b];
  if (to < from) to = from;
  return Box(&_udSampling, from, to + 1);
}

void Raise(JASOCAND &c, int by) { c.dist = static_cast<i16>(c.dist + by); }

// The list has two slots and ends at code 0. The result bounds the loops over cho and jong, so an
// empty slot is not penalised.
int Count(const JASOCAND *two) { return two[0].code == 0 ? 0 : (two[1].code == 0 ? 1 : 2); }

// The first candidate of the code among the first n.
JASOCAND *First(JUNGCAND *h, int n, u16 code) {
  for (int i = 0; i < n; ++i)
    if (h->cho[i].code == code) return &h->cho[i];
  return nullptr;
}

void Raise30(JUNGCAND *h, int n, u16 code) {
  if (JASOCAND *c = First(h, n, code)) Raise(*c, 30);
}

bool IsEoGroup(int v) { return v == V_EO || v == V_E || v == V_YEO || v == V_YE; }

}  // namespace

// Measures how far the initial's lowest sampled point reaches past the vowel's first segment. The
// depth is added to the vowel and to the initials without bit 1 of OverType. Missing or
// out-of-range points leave the distances unchanged.
void PAIR_ConfirmCJCrossingUU(JUNGCAND *h, int n) {
  const JASOINK &S = _udSampling;
  if (h->choLast < 0 || h->nSeg < 1) return;
  int L = 0;
  for (int p = 1; p <= h->choLast && p < S.nPoints; ++p)
    if (S.points[p].y > S.points[L].y) L = p;
  int v = h->jungCode & 0x3E0;
  int a = h->segStart[0], b = h->segEnd[0];
  if (a < 0 || b < 0 || a >= S.nPoints || b >= S.nPoints) return;
  int depth;
  if (v == V_EU || v == V_EUI) {
    PT8 A = S.points[a], B = S.points[b];
    if (A.x == B.x && A.y == B.y) return;
    // The sign of q tells on which side of the bar A-B the initial's lowest point lies; only the
    // negative side counts as crossing.
    int q = tavRecClockwiseB(A, S.points[L], B);
    if (q >= 0) return;
    int len = newGetPointDistB(A, B);
    if (len == 0) return;
    // The division truncates before the doubling: q -120 over a bar of length 40 gives 6, q -119
    // gives 4.
    depth = 2 * std::abs(q / len);
  } else {
    // The other vowels have no bar to measure from here, so the depth is taken from the highest
    // point of their first segment.
    int T = a;
    for (int p = a + 1; p <= b; ++p)
      if (S.points[p].y < S.points[T].y) T = p;
    if (S.points[L].y - S.points[T].y < 2) return;
    depth = S.points[L].y - S.points[T].y;
  }
  h->jungDist = static_cast<i16>(h->jungDist + depth);
  for (int i = 0; i < n; ++i)
    if (!(OverType(h->cho[i].code >> 10 & 31) & 2)) Raise(h->cho[i], depth);
}

void PAIR_CheckCJOverlap(const JASOINK *, JUNGCAND *h, int n, const RCRECT &I, const RCRECT &J) {
  int v = h->jungCode & 0x3E0;
  bool haveR = true;
  RCRECT R = J;
  int over = 0;
  if (v == V_AA && h->nSeg == 3) {
    // With exactly three segments, segment 0 is left out of the box that the initial is measured
    // against. Other segment counts fall through to the whole box J.
    R = SegBox(h, 1, 2);
  } else if (v == V_YA && h->nSeg == 4) {
    R = SegBox(h, 1, 3);
  } else if (v == V_II && h->nSeg == 2) {
    R = SegBox(h, 1, 1);
  } else if (v == V_AA || v == V_YA || v == V_II || v == V_AE || v == V_YAE) {
    R = J;
  } else if (v == V_WA || v == V_WAE || v == V_OE || v == V_WI) {
    R = h->nSeg > 2 ? SegBox(h, 2, 2) : J;
  } else if (v == V_EUI) {
    R = h->nSeg > 1 ? SegBox(h, 1, 1) : J;
  } else if (IsEoGroup(v)) {
    haveR = false;
    // The short bar of the ㅓ group points at the initial, so only a third of the overlap counts
    // and the vowel itself is not charged: I.right 40 against J.left 28 gives 4.
    over = (I.right - J.left) / 3;
  } else {
    haveR = false;
  }
  if (haveR) {
    over = I.right - R.left;
    if (over >= 3) h->jungDist = static_cast<i16>(h->jungDist + over);
  }
  if (over > 2) {
    for (int i = 0; i < n; ++i) {
      int k = h->cho[i].code >> 10 & 31;
      // ㄱ ㄲ ㅋ have no bit 0 but get some room before the ㅓ group: an overlap of 8 costs them 3
      // there and the full 8 before other vowels.
      if (k == 1 || k == 2 || k == 27) {
        if (!IsEoGroup(v)) {
          Raise(h->cho[i], over);
        } else if (over > 5) {
          Raise(h->cho[i], over - 5);
        }
      } else if (!(OverType(k) & 1)) {
        Raise(h->cho[i], over);
      }
    }
  }
  if (v == V_WA || v == V_WAE || v == V_OE || v == V_OO || v == V_YO) {
    RCRECT ref = (v == V_OO || v == V_YO || h->nSeg < 1) ? J : SegBox(h, 0, 0);
    // Only a third of the depth counts, and less than 3 is ignored: I.bottom 50 over a top of 38
    // costs 4, over a top of 42 nothing.
    int w = (I.bottom - ref.top) / 3;
    if (w >= 3)
      for (int i = 0; i < n; ++i)
        if (!(OverType(h->cho[i].code >> 10 & 31) & 2)) Raise(h->cho[i], w);
  } else if (v == V_UU || v == V_WEO || v == V_WE || v == V_WI || v == V_YU || v == V_EU || v == V_EUI) {
    PAIR_ConfirmCJCrossingUU(h, n);
  }
}

// Splits the record at stroke f into initial and vowel, applies the box overlaps, then adds
// penalties from how single strokes run. These are added to the overlap charges, and the first
// initial's distance is capped at the end.
void PAIR_ConfirmJungAccordCho(const JASOINK *rec, JUNGCAND *h) {
  const JASOINK &S = _udSampling;
  int f = h->recFirstStroke;
  if (f < 0 || h->recEndStroke > rec->nStrokes || f >= h->recEndStroke) return;
  RCRECT I = Box(rec, 0, rec->strokeStart[f]);
  RCRECT J = Box(rec, rec->strokeStart[f], rec->strokeStart[h->recEndStroke]);
  RCRECT FS = Box(rec, 0, rec->strokeStart[1]);
  bool lig = true;
  // lig stays true when no sampled stroke starts at the vowel's first point, that is, when the pen
  // ran from initial to vowel without lifting.
  for (int k = 0; k < S.nStrokes; ++k) lig = lig && S.strokeStart[k] != h->firstPoint;
  int n = Count(h->cho);
  PAIR_CheckCJOverlap(rec, h, n, I, J);
  int v = h->jungCode & 0x3E0;
  const PT8 *P = rec->points;
  int vf = rec->strokeStart[f];  // the vowel's first point in the record
  if (f > 0) {
    PT8 initLast = P[vf - 1];
    int x0 = initLast.x;
    if (v == V_AA || v == V_AE || v == V_YA || v == V_YAE || v == V_II) {
      // A joined vowel that starts below the middle of the initial is doubtful: with the initial
      // from 10 to 30, a vowel top of 21 is charged.
      if (lig && I.top + I.bottom < 2 * J.top) h->jungDist = static_cast<i16>(h->jungDist + 30);
      if (v == V_II && f == 2) {
        PT8 a = P[rec->strokeStart[1]], b = P[rec->strokeStart[2] - 1];
        // The second stroke of ㅈ has to run downwards and start below the top of the first;
        // otherwise ㅈ is charged.
        if (!(a.y < b.y) || a.y <= FS.top) Raise30(h, n, C_JIUT);
        if (x0 >= FS.right && std::abs(x0 - J.right) < x0 - FS.right) Raise30(h, n, C_KIUK);
      }
      if (v == V_II && f < 4 && P[vf].y < initLast.y && std::abs(J.right - x0) < std::abs(P[vf].x - I.left))
        Raise30(h, n, C_TIUT);
      // The result 1 means ㄷ, so a leading ㄹ written in one stroke of at least six points is
      // charged when its own shape test contradicts it.
      if (v == V_II && !lig && f == 1 && rec->strokeStart[1] > 5 && n > 0 && h->cho[0].code == C_RIUL &&
          PAIR_DistinctDigut_Riul(rec, 0, C_RIUL) == 1)
        Raise(h->cho[0], 30);
    } else if (IsEoGroup(v)) {
      if (f == 2) {
        PT8 a = P[rec->strokeStart[1]], b = P[rec->strokeStart[2] - 1];
        if (b.y < a.y || a.y <= FS.top || b.y < P[vf].y) Raise30(h, n, C_JIUT);
      }
      int vStrokes = h->recEndStroke - f;
      PT8 end1 = P[rec->strokeStart[f + 1] - 1];
      if (v == V_EO && vStrokes == 2 && std::abs(P[vf].x - I.left) < std::abs(J.right - end1.x))
        Raise30(h, n, C_DIGUT);
      int over = I.right - J.left;
      for (int i = 0; i < n; ++i) {
        JASOCAND &c = h->cho[i];
        if (c.code == C_GIYUK) {
          // An overlap of 7 costs ㄱ 5 here, on top of what the box check charged.
          if (over >= 3) Raise(c, over - 2);
          if (vStrokes >= 3 && (v == V_YEO || v == V_YE)) {
            PT8 end2 = P[rec->strokeStart[f + 2] - 1];
            if (end1.y >= end2.y + 3) Raise(c, 30);
          }
          if (v == V_EO && vStrokes == 2 && end1.y - P[vf].y > 5 && end1.y > I.bottom - (I.bottom - I.top) / 3)
            Raise(c, 30);
        } else if (c.code == C_BIUP || c.code == C_KIUK || c.code == C_GG || c.code == C_BB) {
          if (over > 2) Raise(c, over - 2);
        } else if (!lig && (c.code == C_JIUT || c.code == C_SIOT || c.code == C_SS || c.code == C_JJ ||
                            c.code == C_CHIUT || c.code == C_HIUT)) {
          // With integer division this holds from an overlap of 2: J.left 30 and I.right 31 give a
          // middle of 30, which fails, while I.right 32 gives 31.
          if (J.left < (I.right + J.left) / 2) Raise(c, over);
        }
      }
    } else if ((v == V_OO || v == V_YO) && h->segStart[0] >= 0 && h->segStart[0] < S.nPoints) {
      PT8 last0 = P[rec->strokeStart[1] - 1];
      if (last0.x < S.points[h->segStart[0]].x) Raise30(h, n, C_GIYUK);
    }
  }
  if (h->cho[0].dist > HAN_NOMATCH) h->cho[0].dist = HAN_NOMATCH;
}

// Finds the ends of the vowel's last segment (the fifth at most) by x and the final's highest
// point, and returns twice that point's distance beyond the line between the ends. It returns 0
// when the point lies on the other side.
int PAIR_GetJJOverlapPenaltyEU(const JUNGCAND *h, const RCRECT &) {
  const JASOINK &S = _udSampling;
  int k = (h->nSeg < 5 ? h->nSeg : 5) - 1;
  if (k < 0) return 0;
  int a = h->segStart[k], b = h->segEnd[k];
  if (b < a) b = a;
  if (a < 0 || b >= S.nPoints || h->jongFirst < 0 || h->jongFirst >= S.nPoints) return 0;
  int D = a, F = a;
  for (int p = a + 1; p <= b; ++p) {
    if (S.points[p].x < S.points[D].x) D = p;
    if (S.points[p].x > S.points[F].x) F = p;
  }
  int O = h->jongFirst;
  for (int p = O + 1; p < S.nPoints; ++p)
    if (S.points[p].y < S.points[O].y) O = p;
  int t = tavRecClockwiseB(S.points[D], S.points[O], S.points[F]);
  int len = newGetPointDistB(S.points[D], S.points[F]);
  if (t <= 0 || len == 0) return 0;
  // The result is even, so the caller's limit of 3 is first met at 4.
  return 2 * (t / len);
}

void PAIR_CheckJJOverlap(const JASOINK *, JUNGCAND *h, int n, const RCRECT &F, const RCRECT &J) {
  int v = h->jungCode & 0x3E0;
  bool horiz = v == V_OO || v == V_YO || v == V_EU;
  int d;
  if (horiz) {
    d = PAIR_GetJJOverlapPenaltyEU(h, F);
    if (d >= 3) h->jungDist = static_cast<i16>(h->jungDist + d);
  } else {
    // Half of the vertical overlap counts: J.bottom 50 and F.top 42 give 4. In this branch the
    // vowel itself is not charged.
    d = (J.bottom - F.top) / 2;
  }
  if (d >= 3) {
    for (int i = 0; i < n; ++i) {
      u16 c = h->jong[i].code;
      // These finals may reach up into the vowel, so they pay only the part above 6: d 10 costs
      // them 4, other finals 10.
      bool soft = c == C_BIUP || c == C_NIUN || c == C_SIOT || c == C_SS || c == C_CHIUT || c == C_HIUT;
      if (!soft) {
        Raise(h->jong[i], d);
      } else if (d > 6) {
        Raise(h->jong[i], d - 6);
      }
    }
  }
  if (horiz) return;
  bool third = v == V_EO || v == V_YEO || v == V_OE || v == V_WEO || v == V_WI || v == V_EUI || v == V_II;
  // A final sticking out to the right by 12 gives 4 after the vowels listed above and 6 after the
  // others. Horizontal vowels have already returned.
  int e = (F.right - J.right) / (third ? 3 : 2);
  if (e >= 3) {
    for (int i = 0; i < n; ++i) {
      int k = h->jong[i].code >> 10 & 31;
      bool full = k == 1 || k == 2 || k == 10 || k == 23 || k == 27;  // ㄱ ㄲ ㄺ ㅇ ㅋ
      if (full) {
        Raise(h->jong[i], e);
      } else if (e > 6) {
        Raise(h->jong[i], e - 6);
      }
    }
  }
}

// The vowel's strokes are f up to e, and the points from stroke e to the end of the record are
// taken as the final. A stroke range that is empty or outside the record is ignored.
void PAIR_ConfirmJongAccordJung(const JASOINK *rec, JUNGCAND *h) {
  int f = h->recFirstStroke, e = h->recEndStroke;
  if (f < 0 || e > rec->nStrokes || f >= e) return;
  RCRECT J = Box(rec, rec->strokeStart[f], rec->strokeStart[e]);
  RCRECT F = Box(rec, rec->strokeStart[e], rec->nPoints);
  PAIR_CheckJJOverlap(rec, h, Count(h->jong), F, J);
}
