// Jamo pair rules: angles and rescaling, the consonant candidate upkeep
// and the geometric tests that settle look-alike jamo.
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "classifier/geometry.h"
#include "classifier/pairgeom.h"
#include "classifier/tavclass.h"
#include "driver/tavpen.h"
#include "hangul/hangul.h"
#include "hangul/hanrec.h"
#include "hangul/hanvowel.h"

// Borrowed pointer to the record of the latest PAIR_ConsonantRules call. It is not owned and lasts
// no longer than the caller's record.
const JASOINK *_pudPdata;

int PAIR_TwoPtAngle(RCPOINT a, RCPOINT b, int kind) {
  if (kind != 1 && kind != 2) return 270;
  // Vertical lines are settled here: 90 when a is lower on the page than b, otherwise 270, which
  // is also the answer for two equal points.
  if (a.x == b.x) return a.y - b.y > 0 ? 90 : 270;
  return newGetTwoPtAngle(a, b);
}

int PAIR_TwoPtAngleB(PT8 a, PT8 b) {
  if (a.x == b.x) return a.y - b.y > 0 ? 90 : 270;
  return newGetTwoPtAngleB(a, b);
}

int PAIR_ThreePtAngle(RCPOINT a, RCPOINT b, RCPOINT c) { return newGetThreePtAngle(a, b, c); }

int PAIR_ThreePtAngleB(PT8 a, PT8 b, PT8 c) { return newGetThreePtAngleB(a, b, c); }

// Direction from c to b minus direction from a to b, wrapped to stay non-negative: 30 minus 90
// gives 300. Swapping a and c therefore changes the result.
int PAIR_DirectionAngle(PT8 a, PT8 b, PT8 c) {
  int d = PAIR_TwoPtAngleB(c, b) - PAIR_TwoPtAngleB(a, b);
  return d < 0 ? d + 360 : d;
}

// Brings letter w to position j and adds 20 to the losers from j on. If w already stands at or
// before j, the order is kept and only the losers are charged. Example for j 0: ㄱ 40, ㄴ 55 with
// winner ㄴ and loser ㄱ becomes ㄴ 40, ㄱ 60.
int PAIR_MakeGoodCand(JASOCAND *list, int *count, int j, u16 w, const u16 *losers, int nLosers,
                      bool *penalised) {
  int n = *count;
  bool present = false;
  for (int i = 0; i <= j && i < n; ++i) present = present || list[i].code == w;
  if (!present) {
    int k = -1;
    for (int i = j + 1; i < n; ++i)
      if (list[i].code == w) {
        k = i;
        break;
      }
    JASOCAND moved;
    int last;
    if (k >= 0) {
      moved = list[k];
      last = k < 3 ? k : 3;
    } else {
      // A winner that is not in the list is inserted. With two candidates it opens slot 2 before
      // moving up; with four, the last one is shifted out.
      moved = JASOCAND{w, 0, 0};
      if (n < 4) ++n;
      last = (n - 1) < 3 ? (n - 1) : 3;
      if (*count < 4) last = *count;
    }
    // Read before the shift overwrites list[j]: the winner takes over the distance of the
    // candidate it displaces.
    i16 dist = list[j].dist;
    bool mark = penalised[last];
    (void)mark;
    for (int i = last; i > j; --i) {
      list[i] = list[i - 1];
      // The marks move along with their candidates, or a later test would charge the wrong letter.
      penalised[i] = penalised[i - 1];
    }
    list[j] = JASOCAND{w, moved.info, dist};
    penalised[j] = false;
    *count = n;
  }
  for (int l = 0; l < nLosers; ++l)
    for (int i = j; i < *count; ++i)
      if (list[i].code == losers[l] && !penalised[i]) {
        // The mark keeps a candidate from being charged twice and also stops PAIR_ConsonantRules
        // from testing it as a subject.
        penalised[i] = true;
        list[i].dist = static_cast<i16>(list[i].dist + 20);
      }
  return 1;
}

// Compares the deepest bend on side 1 (k1) with the one on side 0 (k0), first by their order along
// the stroke and then by how strongly they turn. An undecided shape returns g unchanged.
int PAIR_DistinctGiyuk_Niun(const JASOFEATURE *f, u16 g) {
  int M = f->nPoints;
  if (M <= 2) return g;
  PT8 P[FEAT_MAX_POINTS];
  for (int i = 0; i < M; ++i)
    P[i] = PT8{static_cast<unsigned char>(f->points[i][0]), static_cast<unsigned char>(f->points[i][1])};
  int k1 = 0, d1 = 0, k0 = 0, d0 = 0;
  if (!tavGetMaxCurvePointB(P, 0, M - 1, 1, &k1, &d1)) d1 = 0;
  if (!tavGetMaxCurvePointB(P, 0, M - 1, 0, &k0, &d0)) d0 = 0;
  // Without a bend on either side the first step decides: 10 right and 4 down reads ㄴ, 3 right and
  // 20 down reads ㄱ. Neither verdict is firm.
  if (d1 == 0 && d0 == 0) return P[1].y - P[0].y < P[1].x - P[0].x ? C_NIUN : C_GIYUK;
  if (k1 == k0) return g;
  int A = tavRecClockwiseB(P[0], P[k1], P[k0]);
  int B = tavRecClockwiseB(P[M - 1], P[k0], P[k1]);
  // The bit lies in the vowel field, which consonant codes leave at zero, so the mask 0xFC1F can
  // strip it from a verdict.
  const int firm = 0x40;
  if (k1 < k0) {
    if (A < 0) return C_NIUN | firm;
    if (B < 0) return C_GIYUK | firm;
    // One turn must be less than two thirds of the other to decide: A 10 and B 20 give 30 < 40, ㄴ.
    // When k0 comes first, the same comparisons give the opposite letters.
    if (3 * A < 2 * B) return C_NIUN | firm;
    if (3 * B < 2 * A) return C_GIYUK | firm;
    return g;
  }
  if (A < 0) return C_GIYUK | firm;
  if (B < 0 || 3 * B < 2 * A) return C_NIUN | firm;
  if (!(3 * A < 2 * B)) return g;
  return C_GIYUK | firm;
}

namespace {

bool PAIR_ExistInCand(const JASOCAND *list, int count, int pos, u16 code) {
  // Only candidates behind pos count, so a partner that already ranks ahead of the subject does
  // not start a test.
  for (int i = pos + 1; i < count; ++i)
    if (list[i].code == code) return true;
  return false;
}

}  // namespace

namespace {

void FeaturePoints(const JASOFEATURE *f, PT8 *P) {
  for (int i = 0; i < f->nPoints; ++i)
    P[i] = PT8{static_cast<unsigned char>(f->points[i][0]), static_cast<unsigned char>(f->points[i][1])};
}

}  // namespace

// Works only on a stroke that bends to side 1 first and to side 0 later; any other order returns
// g. The verdict then rests on how strong the second turn is beside the first.
int PAIR_PairRIUL_GIYUK(const JASOFEATURE *f, u16 g) {
  int M = f->nPoints;
  if (M <= 3) return g;
  PT8 P[FEAT_MAX_POINTS];
  FeaturePoints(f, P);
  int k1 = 0, d1 = 0, k0 = 0, d0 = 0;
  bool b1 = tavGetMaxCurvePointB(P, 0, M - 1, 1, &k1, &d1) && d1 > 0;
  bool b0 = tavGetMaxCurvePointB(P, 0, M - 1, 0, &k0, &d0) && d0 > 0;
  if (!b1 || !b0 || k1 >= k0) return g;
  int q = 0, dq = 0;
  // A side 0 bend of more than 10 between the two corners lies nearer the first one and replaces
  // k0. Neighbouring points have nothing between them to search.
  if (k0 - k1 != 1 && tavGetMaxCurvePointB(P, k1, k0, 0, &q, &dq) && dq > 10) k0 = q;
  int A = tavRecClockwiseB(P[0], P[k1], P[k0]);
  int B = tavRecClockwiseB(P[M - 1], P[k0], P[k1]);
  if (A < 0) return g;
  // With A 100, a B of 29 reads ㄱ and a B of 51 reads ㄹ; 30 to 50 leaves g.
  if (B < 0 || 10 * B < 3 * A) return C_GIYUK | 0x40;
  if (A < 2 * B) return C_RIUL | 0x40;
  return g;
}

int PAIR_DistinctSiot_Jiut(const JASOFEATURE *f, u16 g) {
  int M = f->nPoints;
  if (M <= 2) return g;
  int x0 = f->points[0][0], y0 = f->points[0][1];
  if (f->segType[0] == 2) {
    // Two segments of the same type in a row are measured as one, so the end point is 2 instead of
    // 1. The run must then cover more than 8 units.
    int p = f->segType[1] == 2 ? 2 : 1;
    if (f->points[p][1] - y0 > 8) return C_SIOT | 0x40;
  } else if (f->segType[0] == 1) {
    int p = f->segType[1] == 1 ? 2 : 1;
    if (f->points[p][0] - x0 > 8) return C_JIUT | 0x40;
  }
  return g;
}

// Judges by the second stroke: a two-point stroke, or a small one in the lower half of the first,
// is ㅈ. Its verdict is firm on every path.
int PAIR_DistinctGG1Jiut2(const JASOFEATURE *f, u16) {
  if (f->nStrokes < 2) return C_JIUT | 0x40;
  PT8 P[FEAT_MAX_POINTS];
  FeaturePoints(f, P);
  int a0 = f->strokeStart[0], a1 = f->strokeStart[1], a2 = f->strokeStart[2];
  int n2 = a2 - a1;
  if (n2 == 2) return C_JIUT | 0x40;
  RCRECT b1, b2;
  PREP_GetBoundingRectangleB(P, a0, a1, &b1);
  PREP_GetBoundingRectangleB(P, a1, a2, &b2);
  if (2 * b2.top > b1.top + b1.bottom && 2 * (b2.right - b2.left) < b1.right - b1.left &&
      2 * (b2.bottom - b2.top) < b1.bottom - b1.top)
    return C_JIUT | 0x40;
  // A second stroke starting to the right of the first one's box cannot belong to ㅈ. Past this
  // line it has exactly three points, which the two steps below rely on.
  if (b1.right < P[a1].x || n2 != 3) return C_GG | 0x40;
  int dx = P[a1 + 2].x - P[a1 + 1].x, dy = P[a1 + 2].y - P[a1 + 1].y;
  int dir = PAIR_DirectionAngle(P[a1], P[a1 + 1], P[a1 + 2]);
  if (dx < dy && dy > 4 && dir >= 16 && dir <= 134) return C_GG | 0x40;
  return C_JIUT | 0x40;
}

// Tests strokes s and s + 1 of the record. Unlike PAIR_DistinctGG1Jiut2, it returns ㅈ without the
// firm bit when it merely finds no sign of ㄲ.
int PAIR_DistinctJiut1GG2(const JASOINK *r, int s) {
  if (s < 0 || s + 1 >= r->nStrokes) return C_JIUT;
  const PT8 *P = r->points;
  int a = r->strokeStart[s], b = r->strokeStart[s + 1], e = r->strokeStart[s + 2];
  if (e - b == 2) return C_JIUT | 0x40;
  int maxX1 = 0, minY1 = 255, minY2 = 255, maxX2 = 0;
  for (int k = a; k < b; ++k) {
    maxX1 = std::max<int>(maxX1, P[k].x);
    minY1 = std::min<int>(minY1, P[k].y);
  }
  for (int k = b; k < e; ++k) {
    minY2 = std::min<int>(minY2, P[k].y);
    maxX2 = std::max<int>(maxX2, P[k].x);
  }
  (void)maxX1;
  // Only applied when s is not the first stroke of the record: a second stroke starting above the
  // first then settles ㄲ.
  if (s != 0 && P[b].y < P[a].y) return C_GG | 0x40;
  int h1 = P[b - 1].y - minY1;
  int minX1 = 255;
  for (int k = a; k < b; ++k) minX1 = std::min<int>(minX1, P[k].x);
  int w1 = maxX1 - minX1;
  // The quarter-width comparison reads the second stroke's own first point.
  if (minY2 >= minY1 + h1 / 3 || maxX2 - P[b].x <= w1 / 4 || P[e - 1].y - minY2 <= h1 / 2) return C_JIUT;
  // A three-point second stroke at the start of the record has one inner point to test, and its
  // corner may open to 104 instead of 134.
  bool three = s == 0 && e - b == 3;
  for (int k = b + 1; k < e - 1; ++k) {
    if (three && k != b + 1) continue;
    int dir = PAIR_DirectionAngle(P[k - 1], P[k], P[k + 1]);
    if (dir < 31 || dir > (three ? 104 : 134)) continue;
    int l1 = std::abs(P[k].x - P[k - 1].x) + std::abs(P[k].y - P[k - 1].y);
    int l2 = std::abs(P[k + 1].x - P[k].x) + std::abs(P[k + 1].y - P[k].y);
    int lo = std::min(l1, l2), hi = std::max(l1, l2);
    // The arms of the corner must differ but stay within a factor of three: 8 and 20 pass, 8 and
    // 24 do not.
    if (lo != hi && hi < 3 * lo) return C_GG | 0x40;
  }
  return C_JIUT;
}

// Measures the opening at an ink point between the line arriving from the left and the line
// leaving it. 0 means no measurement; 151 stands for a wide opening and lies just above the limit
// of 149 used by PAIR_DistinctDigut_Riul.
int PAIR_BetweenAngle(int stroke, int corner) {
  const INKC *ink = _pudNormal;
  if (ink == nullptr || stroke < 0 || stroke >= ink->nStrokes) return 0;
  const RCPOINT *P = ink->points;
  int first = ink->strokeStart[stroke], end = ink->strokeStart[stroke + 1];
  if (corner <= first || corner >= end) return 0;
  int B;
  if (corner == first + 1) {
    B = corner - 1;
  } else {
    // The arriving arm starts at the nearest earlier point that lies more than a quarter of the
    // width to the left, with the margin capped at 10: a width of 24 gives 6, 60 gives 10.
    int limit = std::min(std::abs(P[corner].x - P[first].x) / 4, 10);
    B = first;
    for (int k = corner - 1; k >= first; --k)
      if (P[k].x < P[corner].x - limit) {
        B = k;
        break;
      }
  }
  if (B == first) return 0;
  auto cb = [&](int k) { return std::abs(P[k].x - P[corner].x) + std::abs(P[k].y - P[corner].y); };
  // Both arms are compared at the same city-block length, at most 12, so a long stroke is judged
  // near its corner.
  int o = std::min(cb(B), 12);
  int W = -1, bestGap = 1 << 20, counted = 0, lastCross = 0;
  for (int k = corner + 1; k < end; ++k) {
    // The search stops at the first point beyond that length or more than 4 below the corner. W is
    // the point whose distance came closest to it.
    if (cb(k) > o || P[k].y - P[corner].y > 4) break;
    int gap = std::abs(cb(k) - o);
    if (gap < bestGap) {
      bestGap = gap;
      W = k;
    }
    lastCross = tavRecClockwise(P[B], P[corner], P[k]);
    if (lastCross >= 3) ++counted;
  }
  if (lastCross > 2 || counted > 1) return 151;
  if (W < 0) return 0;
  return PAIR_ThreePtAngle(P[W], P[corner], P[B]);
}

// Returns 1 for ㄷ, 2 for ㄹ and 0 for no decision. `own` is the number of the code passed in, so
// the same shape answers differently for ㄷ and ㄹ; the shown callers pass ㄹ.
int PAIR_DistinctDigut_Riul(const JASOINK *r, int s, u16 code) {
  if (s < 0 || s >= r->nStrokes) return 0;
  const PT8 *P = r->points;
  int a = r->strokeStart[s], e = r->strokeStart[s + 1];
  if (e - a < 3) return 0;
  RCRECT b;
  PREP_GetBoundingRectangleB(P, a, e, &b);
  int t = a + 1, best = 1 << 20;
  for (int k = a + 1; k < e; ++k) {
    // The smallest sum of distances to the right and top edges marks the top right corner. The
    // search ends once a point lies below the middle of the box.
    int v = b.right - P[k].x + P[k].y - b.top;
    if (v < best) {
      best = v;
      t = k;
    }
    if (2 * P[k].y > b.top + b.bottom) break;
  }
  int own = code == C_DIGUT ? 1 : 2, other = 3 - own;
  int half = (P[t].x - P[a].x) / 2;
  int runs = 0;
  bool in = false;
  for (int k = t; k + 1 < e; ++k) {
    // Neighbouring steps to the right longer than half the top bar count as one run. Two separate
    // runs after the corner are enough to keep the letter passed in.
    bool rise = P[k + 1].x - P[k].x > half;
    if (rise && !in) ++runs;
    in = rise;
  }
  if (runs >= 2) return own;
  // The corner is a record point, while the angle is measured on the normalised ink. If no ink
  // stroke holds this index, stroke stays -1 and the angle comes back as 0.
  int idx = r->inkIndex[t];
  int stroke = -1;
  if (_pudNormal != nullptr)
    for (int k = 0; k < _pudNormal->nStrokes; ++k)
      if (idx >= _pudNormal->strokeStart[k] && idx < _pudNormal->strokeStart[k + 1]) stroke = k;
  int angle = PAIR_BetweenAngle(stroke, idx);
  if (angle == 0) return 0;
  return angle <= 149 ? own : other;
}

int PAIR_newDistinctDigut_Riul(const JASOINK *r, int start, u16 code) {
  switch (PAIR_DistinctDigut_Riul(r, start, C_RIUL)) {
    case 1: return C_DIGUT | 0x40;
    case 2: return C_RIUL | 0x40;
    default: return code;
  }
}

// Tests the first candidate, and the second when it is close, against their look-alikes in a list
// of up to four. It edits the list in place; a list without a usable first entry is left
// untouched.
void PAIR_ConsonantRules(const INKC *, const JASOINK *record, const JASOFEATURE *f, JASOCAND *list, int start) {
  _pudPdata = record;
  int count = 0;
  while (count < 4 && list[count].code != 0 && list[count].dist < HAN_NOMATCH) ++count;
  if (count == 0) return;
  bool penalised[4] = {false, false, false, false};
  // With a first distance of 40, a second of 75 is tested too and one of 76 is not.
  int subjects = (count >= 2 && list[1].dist < list[0].dist + 36) ? 2 : 1;
  int S = f->nStrokes;
  for (int j = 0; j < subjects && j < count; ++j) {
    // A letter that has just lost firmly to the other one is not tested again, or it could win its
    // place back.
    if (penalised[j]) continue;
    u16 t = list[j].code;
    // Places the winner of a test of letters a and b; a firm verdict
    // penalises the other letter.
    auto place = [&](int v, u16 a, u16 b) {
      u16 w = static_cast<u16>(v & 0xFC1F);
      // A verdict of 0 means that no test applied.
      if (w == 0) return;
      u16 loser = w == a ? b : a;
      PAIR_MakeGoodCand(list, &count, j, w, &loser, (v & 0x40) ? 1 : 0, penalised);
    };
    auto partner = [&](u16 x) { return PAIR_ExistInCand(list, count, j, x); };
    // A subject with two partners: the first test's verdict `early` is
    // placed at once; else the second test when its partner is there, or
    // the first test's verdict.
    auto twoPartners = [&](u16 p1, auto test1, u16 a1, u16 b1, u16 early, u16 p2, auto test2, u16 a2, u16 b2) {
      int v1 = 0;
      if (partner(p1)) {
        v1 = test1();
        if ((v1 & 0xFC1F) == early) {
          place(v1, a1, b1);
          return;
        }
      }
      if (partner(p2)) {
        place(test2(), a2, b2);
      } else if (v1 != 0) {
        place(v1, a1, b1);
      }
    };
    auto giyukNiun = [&] { return PAIR_DistinctGiyuk_Niun(f, t); };
    auto riulGiyuk = [&] { return PAIR_PairRIUL_GIYUK(f, t); };
    auto siotJiut = [&] { return PAIR_DistinctSiot_Jiut(f, t); };
    auto digutRiul = [&] { return PAIR_newDistinctDigut_Riul(record, start, t); };
    if (t == C_GIYUK && S == 1) {
      // The ㄴ verdict ends the matter at once. Otherwise ㄹ is tested when it is a candidate, and
      // that result replaces the first one.
      twoPartners(C_NIUN, giyukNiun, C_GIYUK, C_NIUN, C_NIUN, C_RIUL, riulGiyuk, C_GIYUK, C_RIUL);
    } else if (t == C_NIUN && S == 1 && partner(C_GIYUK)) {
      place(giyukNiun(), C_GIYUK, C_NIUN);
    } else if (t == C_DIGUT && S == 1 && partner(C_RIUL)) {
      place(digutRiul(), C_DIGUT, C_RIUL);
    } else if (t == C_RIUL && S == 1) {
      twoPartners(C_DIGUT, digutRiul, C_DIGUT, C_RIUL, C_DIGUT, C_GIYUK, riulGiyuk, C_GIYUK, C_RIUL);
    } else if (t == C_GG && S == 2 && partner(C_JIUT)) {
      place(PAIR_DistinctGG1Jiut2(f, t), C_GG, C_JIUT);
    } else if (t == C_SIOT && S == 2 && partner(C_JIUT)) {
      place(siotJiut(), C_SIOT, C_JIUT);
    } else if (t == C_JIUT && S == 2) {
      auto jiutGG = [&] { return PAIR_DistinctJiut1GG2(record, start); };
      twoPartners(C_GG, jiutGG, C_JIUT, C_GG, C_GG, C_SIOT, siotJiut, C_SIOT, C_JIUT);
    } else if ((t == C_RIUL || t == C_TIUT) && S > 1 && (list[j].info & 0x1)) {
      // No partner is required here, only the info bit, so the winner may be a letter that was not
      // yet in the list.
      place(PAIR_PairRIUL_TIUT(f, t), C_RIUL, C_TIUT);
    } else if ((t == C_MIUM || t == C_BIUP) && (list[j].info & 0x3)) {
      bool b0 = list[j].info & 0x1, b1 = list[j].info & 0x2;
      int v = b0 ? PAIR_PairMIUM_BIUP_1(f, t) : 0;
      // The second test runs when the first was skipped or kept the letter, so a change found by
      // the first is not overruled.
      if (b1 && (v == 0 || (v & 0xFC1F) == t)) v = PAIR_PairMIUM_BIUP_2(f, t);
      place(v, C_MIUM, C_BIUP);
    }
  }
  // Unused slots are cleared, which also wipes entries that were not counted at the start because
  // they were at HAN_NOMATCH.
  for (int i = count; i < 4; ++i) list[i] = JASOCAND{0, 0, HAN_NOMATCH};
}

namespace {

// Points of the 0..71 frame back to the aspect of the ink box.
template <typename P, typename Coord, typename BoxFn>
void Restore(P *pts, int count, const RCRECT &box, BoxFn boxOf) {
  if (count <= 0) return;
  RCRECT own;
  // The extent is taken before any point moves, since the loop writes into the same array.
  boxOf(pts, 0, count, &own);
  int w = box.right - box.left + 1, h = box.bottom - box.top + 1;
  int wf = own.right - own.left + 1, hf = own.bottom - own.top + 1;
  if (w <= 0 || h <= 0 || wf <= 0 || hf <= 0) return;
  // The longer side keeps the length it has now. For a box of 100 by 50 and points filling 72 by
  // 72, x 71 becomes 70 and y 71 becomes 35.
  int M = w > h ? w : h, m = wf > hf ? wf : hf;
  for (int i = 0; i < count; ++i) {
    pts[i].x = static_cast<Coord>(pts[i].x * w / wf * m / M);
    pts[i].y = static_cast<Coord>(pts[i].y * h / hf * m / M);
  }
}

}  // namespace

void RestoreOrgXYScaleB(PT8 *pts, int count, const RCRECT &box) {
  Restore<PT8, unsigned char>(pts, count, box, PREP_GetBoundingRectangleB);
}

void RestoreOrgXYScale(RCPOINT *pts, int count, const RCRECT &box) {
  Restore<RCPOINT, i16>(pts, count, box, PREP_GetBoundingRectangle);
}

namespace {

// Far(Pi..Pj, angle, max|min) over byte points, the first point of the
// array the reference; -1 when it fails.
int Far(const PT8 *P, int i, int j, int angle, int wantMax) {
  int d = 0;
  unsigned char at = 0;
  if (i < 0 || j < i || !GetMaxDistSlope(P, i, j, &P[0], angle, wantMax, &d, &at)) return -1;
  // The index counts from the start of P, not from i, so callers can use it directly.
  return at;
}

int Bulge(const PT8 *P, int i, int j, int side, int *at) {
  int k = -1, d = 0;
  // On failure `at` is not written, so a caller's -1 survives. The value returned is the depth of
  // the bend.
  if (!tavGetMaxCurvePointB(P, i, j, side, &k, &d)) return -1;
  if (at != nullptr) *at = k;
  return d;
}

}  // namespace

// Finds the corner k and tests whether the arm before it carries the short bar of ㅗ, or the arm
// after it that of ㅏ. Starting from ㄴ both are tried, ㅗ first; starting from a vowel only that
// vowel's arm is tried.
int PAIR_DistinctAA_OO_NIUN(const JASOINK *s, u16 code) {
  const PT8 *P = s->points;
  int M = s->nPoints;
  int k = -1;
  // The corner must be an inner point, because its neighbours on both sides are read below.
  if (M < 3 || Bulge(P, 0, M - 1, 0, &k) < 0 || k <= 0 || k >= M - 1) return code;
  int r6 = M - 1, r7 = 0;
  if (M >= 4) {
    r7 = Far(P, 0, 2, 150, 1);
    r6 = Far(P, M - 3, M - 1, 120, 1);
    if (r7 < 0 || r6 < 0) return code;
  }
  int turn = std::abs(PAIR_ThreePtAngleB(P[k - 1], P[k], P[k + 1]));
  if (tavRecClockwiseB(P[0], P[k], P[M - 1]) > 0 && turn >= 5 && turn <= 120) return V_OO;
  if (code == C_NIUN || code == V_OO) {
    int d = r7 < k ? Bulge(P, r7, k, 1, nullptr) : -1;
    int h = P[k].y - P[r7].y;
    // For an arm 45 high, a bulge of 10 is enough for ㅗ. A bulge of 5 needs support from the arm's
    // top lying far enough to the right of the corner.
    if (d >= 0 && (9 * d >= 2 * h || (10 * d >= h && 3 * P[k].x + 2 * P[r6].x < 5 * P[r7].x))) return V_OO;
  }
  if (code == C_NIUN || code == V_AA) {
    int d = k < r6 ? Bulge(P, k, r6, 1, nullptr) : -1;
    int w = P[r6].x - P[k].x;
    if (d >= 0 && (9 * d >= 2 * w || (10 * d >= w && 5 * P[r6].y < 2 * P[r7].y + 3 * P[k].y))) return V_AA;
  }
  return C_NIUN;
}

namespace {

const JASOINK &Sm() { return _udSampling; }
int St(const JASOINK &s, int k) { return s.strokeStart[k]; }
// Inclusive last point. It also works for the last stroke, since strokeStart has one more entry
// than there are strokes.
int StLast(const JASOINK &s, int k) { return s.strokeStart[k + 1] - 1; }
RCRECT StrokeBox(const JASOINK &s, int k) {
  RCRECT b;
  PREP_GetBoundingRectangleB(s.points, St(s, k), St(s, k + 1), &b);
  return b;
}
int Len(PT8 a, PT8 b) { return newGetPointDistB(a, b); }
int BulgeOr0(const PT8 *P, int i, int j, int side, int *at) {
  int d = Bulge(P, i, j, side, at);
  return d < 0 ? 0 : d;
}

// 1 for the consonant, 2 for the vowel: a chord flatter than 45 degrees.
int FlatChord(PT8 a, PT8 b) {
  int dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0) return 2;
  // A slope of exactly 45 degrees counts as the vowel: 40 across and 30 down gives 75, the
  // consonant, while 40 down gives 100.
  return std::abs(100 * dy / dx) < 100 ? 1 : 2;
}

}  // namespace

int PAIR_DistinctSIOT_AA(const JASOINK *s) {
  if (s->nStrokes < 1) return 2;
  return FlatChord(s->points[St(*s, 0)], s->points[StLast(*s, 0)]);
}

// Depends on segType matching the current points; PAIR_JasoConsonantVowelRules sets it again after
// rescaling. A surplus of three or more segments of one type reads as the vowel.
int PAIR_DistinctJIUT_AA(const JASOINK *s) {
  int h = 0, v = 0;
  for (int i = 0; i < s->nPoints; ++i) {
    h += s->segType[i] == 1;
    v += s->segType[i] == 2;
  }
  return std::abs(h - v) > 2 ? 2 : 1;
}

int PAIR_DistinctKIUK_AA(const JASOINK *s) {
  RCRECT b = StrokeBox(*s, 0);
  // A first stroke 8 wide and 50 tall gives 40 < 50 and counts as the vowel's stem.
  return 5 * (b.right - b.left) < b.bottom - b.top ? 2 : 1;
}

// ㅌ against ㅕ by the last stroke: ㅕ's long bar is thin, ㅌ's last
// stroke turns the corner. (Both begin with a short bar, so the first
// stroke tells them apart in no stroke order.)
int PAIR_DistinctTIUT_YEO(const JASOINK *s) {
  if (s->nStrokes < 1) return 1;
  RCRECT b = StrokeBox(*s, s->nStrokes - 1);
  return 5 * (b.right - b.left) < b.bottom - b.top ? 2 : 1;
}

int PAIR_DistinctTIUT_AA(const JASOINK *s) {
  if (s->nStrokes < 2) return 1;
  RCRECT b = StrokeBox(*s, 0);
  // The limit is half of the right edge's x counted from 0, not the middle of the first stroke's
  // box.
  return s->points[StLast(*s, 1)].x < b.right / 2 ? 2 : 1;
}

int PAIR_DistinctMIUM_AI(const JASOINK *s) {
  if (s->nStrokes < 2) return 2;
  int a = St(*s, 1), e = StLast(*s, 1);
  int from = a;
  for (int k = a; k < e; ++k)
    if (s->points[k + 1].x < s->points[k].x) from = k + 1;
  int lo = 255, hi = 0;
  for (int k = from; k <= e; ++k) {
    lo = std::min<int>(lo, s->points[k].x);
    hi = std::max<int>(hi, s->points[k].x);
  }
  return hi - lo >= 41 ? 1 : 2;
}

int PAIR_DistinctEU_DIGUT_RIUL(const JASOINK *s) {
  RCRECT b = StrokeBox(*s, 0);
  // ㄹ stands here for both ㄷ and ㄹ: the caller only asks whether the answer is ㅡ.
  return 5 * (b.bottom - b.top) < b.right - b.left ? V_EU : C_RIUL;
}

int PAIR_DistinctDigut_Riul2_II(const JASOINK *s) {
  RCRECT b = StrokeBox(*s, 0);
  int w = b.right - b.left, h = b.bottom - b.top;
  return (5 * h < w || 5 * w < h) ? 2 : 1;
}

int PAIR_DistinctCHIUT_UI(const JASOINK *s) {
  if (s->nStrokes < 3) return V_WI;
  return s->points[St(*s, 1)].y < s->points[St(*s, 2)].y ? C_CHIUT : V_WI;
}

int PAIR_DistinctUI_EOI(const JASOINK *s) {
  // With three or more strokes the ends of the first two are compared. With fewer, the first
  // stroke is checked for coming back left: a largest x of 60 and an end at 50 gives 45 < 50, ㅔ.
  if (s->nStrokes > 2) return 3 * s->points[StLast(*s, 0)].x / 4 >= s->points[StLast(*s, 1)].x ? V_WI : V_E;
  if (St(*s, 1) <= St(*s, 0)) return V_E;
  int mx = 0;
  for (int k = St(*s, 0); k <= StLast(*s, 0); ++k) mx = std::max<int>(mx, s->points[k].x);
  return 3 * mx / 4 < s->points[StLast(*s, 0)].x ? V_E : V_WI;
}

int PAIR_DistinctUI_YU(const JASOINK *s) {
  int last = St(*s, s->nStrokes - 1);
  if (last <= 0) return V_WI;
  int t = 255, r = 0;
  for (int k = 0; k < last; ++k) {
    t = std::min<int>(t, s->points[k].y);
    r = std::max<int>(r, s->points[k].x);
  }
  PT8 f = s->points[last];
  // The last stroke reads as the stem of ㅟ when it starts at least 2 above everything before it or
  // right of four fifths of its extent. Ink whose top is at 0 always stays ㅠ.
  return (t != 0 && (t - 2 >= f.y || 4 * r / 5 < f.x)) ? V_WI : V_YU;
}

int PAIR_DistinctUI_YEO(const JASOINK *s) {
  PT8 a = s->points[StLast(*s, 0)];
  PT8 b = s->nStrokes > 2 ? s->points[StLast(*s, 1)] : s->points[0];
  int dx = b.x - a.x, dy = b.y - a.y;
  // The link between the two ends must be flatter than one in four to read ㅕ: 40 across allows up
  // to 9 of height.
  return 4 * std::abs(dy) < std::abs(dx) ? V_YEO : V_WI;
}

int PAIR_DistinctEO_EUI(const JASOINK *s) {
  if (s->nPoints < 2) return V_EO;
  RCRECT b;
  // Point 0 is left out so that the start can be compared with the rest. With a top of 10 and a
  // height of 35, a start below 30 reads ㅢ.
  PREP_GetBoundingRectangleB(s->points, 1, s->nPoints, &b);
  int h = b.bottom - b.top;
  return b.top + 4 * h / 7 < s->points[St(*s, 0)].y ? V_EUI : V_EO;
}

int PAIR_DistinctEO_II(const JASOINK *s, const RCRECT &box) {
  int M = s->nPoints;
  if (M <= 2) return V_II;
  int d = Bulge(s->points, 0, M - 1, 1, nullptr);
  int big = std::max(box.right - box.left, box.bottom - box.top) + 1;
  // The bend to side 1 must reach a fifth of the longer box side: 10 for a side of 50.
  return d >= 0 && 5 * d >= big ? V_EO : V_II;
}

int PAIR_DistinctEU_II(const INKC *ink) {
  if (ink->nStrokes < 1) return 2;
  RCPOINT a = ink->points[ink->strokeStart[0]], b = ink->points[ink->strokeStart[1] - 1];
  int dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0) return 2;
  return std::abs(100 * dy / dx) < 100 ? 1 : 2;
}

int PAIR_DistinctGiyuk_EU(const JASOINK *p, u16 code) {
  const PT8 *P = p->points;
  int M = p->nPoints;
  if (M < 3) return V_EU;
  int b = Len(P[0], P[M - 1]);
  int k = -1;
  int d = Bulge(P, 0, M - 1, 1, &k);
  if (d < 0) return V_EU;
  int a = PAIR_TwoPtAngleB(P[k], P[0]);
  // For a chord of 100, a bend of 21 is ㄱ and one of 11 is ㅡ. In between the direction from the
  // corner to the start decides, and 150 to 190 keeps the code.
  if (b < 5 * d) return C_GIYUK;
  if (25 * d < 3 * b || a > 190) return V_EU;
  if (a >= 150) return code;
  return C_GIYUK;
}

int PAIR_DistinctNiun_EU(const JASOINK *s, u16 code, int size) {
  const PT8 *P = s->points;
  int M = s->nPoints;
  if (M <= 1) return code;
  // Choosing among the first two and the last two points lets the chord skip a small hook at
  // either end. The bend must then exceed a tenth of the size for ㄴ.
  int z3 = Far(P, 0, 1, 40, 1);
  int z2 = M == 2 ? M - 1 : Far(P, M - 2, M - 1, 90, 1);
  if (z2 < 0) z2 = M - 1;
  int d = z3 >= 0 ? Bulge(P, z3, z2, 0, nullptr) : -1;
  return d >= 0 && size < 10 * d ? C_NIUN : V_EU;
}

int PAIR_DistinctEO_UU(const JASOINK *s, u16 code) {
  const PT8 *P = s->points;
  int M = s->nPoints;
  if (M < 3) return code;
  int b = Far(P, 0, M - 1, 150, 1);
  if (b <= 0 || b == M - 1) return code;
  int den = std::max(Len(P[0], P[b]), Len(P[M - 1], P[b]));
  if (den > 0) {
    // The difference between the bulges of the two arms, in percent of the longer arm. Above 10
    // the first arm carries the extra bar, ㅓ; at -11 or less the second does, ㅜ.
    int q = 100 * (BulgeOr0(P, 0, b, 0, nullptr) - BulgeOr0(P, b, M - 1, 0, nullptr)) / den;
    if (q > 10) return V_EO;
    if (q <= -11) return V_UU;
  }
  if (P[M - 1].y == P[b].y) return code;
  // With even arms their proportions decide: 40 across and 25 down gives 160, ㅜ. The check above
  // keeps the divisor from being zero.
  int t = 100 * (P[b].x - P[0].x) / (P[M - 1].y - P[b].y);
  if (t > 130) return V_UU;
  if (t <= 80) return V_EO;
  return code;
}

int PAIR_DistinctAA_OO(const JASOINK *s, u16 code) {
  const PT8 *P = s->points;
  int M = s->nPoints;
  if (M < 4) return code;
  int t = Far(P, 0, M / 2, 0, 1), r = Far(P, M - 3, M - 1, 90, 1);
  int k = -1;
  if (t < 0 || r < 0 || t >= r || Bulge(P, t, r, 0, &k) < 0) return code;
  int den = std::max(Len(P[t], P[k]), Len(P[r], P[k]));
  if (den == 0) return code;
  int q = 100 * (BulgeOr0(P, t, k, 1, nullptr) - BulgeOr0(P, k, r, 1, nullptr)) / den;
  // Between -12 and 12 the bulges do not settle it, and a first arm shorter than the second reads
  // ㅗ.
  if (q > 12 || (q > -13 && Len(P[t], P[k]) < Len(P[r], P[k]))) return V_OO;
  return V_AA;
}

int PAIR_DistinctEO_UU_GIYUK(const JASOINK *s, u16 code, int size) {
  const PT8 *P = s->points;
  int M = s->nPoints;
  int k = -1;
  if (M < 3 || Bulge(P, 0, M - 1, 1, &k) < 0) return code;
  int e = M < 4 ? M - 1 : Far(P, M - 3, M - 1, 140, 0);
  if (e < 0) e = M - 1;
  if (code == C_GIYUK || code == V_EO) {
    int d = BulgeOr0(P, 0, k, 0, nullptr), w = P[k].x - P[0].x;
    // The arm before the corner reads as part of ㅓ when it is short or carries a bulge: with size
    // 50 an arm of 14 gives 140 < 150. For ㄱ this test comes before that of ㅜ and so wins when
    // both apply.
    if (10 * w < 3 * size || 9 * d >= 2 * w) return V_EO;
  }
  if (code == C_GIYUK || code == V_UU) {
    int d = k < e ? BulgeOr0(P, k, e, 0, nullptr) : 0, h = P[e].y - P[k].y;
    if (10 * h < 3 * size || 9 * d >= 2 * h) return V_UU;
  }
  return C_GIYUK;
}

int PAIR_DistinctSIOT_OO_1Stk(const JASOINK *s, u16 code, int size) {
  const PT8 *P = s->points;
  int M = s->nPoints;
  if (M <= 2) return code;
  int z7 = Far(P, 1, M - 2, 135, 0);
  int z6 = z7 >= 0 ? Far(P, z7 + 1, M - 1, 70, 1) : -1;
  // Bend after the turning point z7, which must reach 16 percent of the size for ㅅ: 8 for a size
  // of 50.
  int d = z6 > z7 ? Bulge(P, z7, z6, 1, nullptr) : -1;
  return d >= 0 && 25 * d >= 4 * size ? C_SIOT : V_OO;
}

int PAIR_DistinctSIOT_OO_2Stk(const JASOINK *s, u16 code) {
  const PT8 *P = s->points;
  int M = s->nPoints;
  if (M <= 2 || s->nStrokes < 2 || St(*s, 1) <= 1 || St(*s, 2) - 1 <= 2) return code;
  int z0 = Far(P, 1, St(*s, 1) - 1, 0, 0), z1 = Far(P, St(*s, 1), St(*s, 2) - 2, 90, 0);
  if (z0 < 0 || z1 < 0) return code;
  PT8 last = P[M - 1];
  // l and r are cross products of lengths and turns, so the two turns are weighed against the arm
  // lengths without a division that would truncate.
  long l = static_cast<long>(Len(P[0], P[z0])) * tavRecClockwiseB(P[z1], P[z0], last);
  long r = static_cast<long>(Len(last, P[z1])) * tavRecClockwiseB(P[0], P[z1], P[z0]);
  return l < r ? C_SIOT : V_OO;
}

namespace {

void Promote(const RCMODE *rc, RCRESULT *res, u16 x) {
  for (int i = 0; i < res->count; ++i)
    if ((res->cand[i].code & 0x7FFF) == x) {
      MakeFirstCand(res, res->cand[i].code, rc->nCand);
      return;
    }
}

// Rescales the shared sampled and prepared points and the caller's ink in place, so all three have
// the aspect of the original box when the tests run.
void RestoreInks(INKC *ink, const RCRECT &box) {
  RestoreOrgXYScaleB(_udSampling.points, _udSampling.nPoints, box);
  RestoreOrgXYScaleB(_udPrepData.points, _udPrepData.nPoints, box);
  if (ink != nullptr) RestoreOrgXYScale(ink->points, ink->nPoints, box);
}

}  // namespace

// Picks one shape test by the leading vowel, and if the test names another vowel, moves it to the
// front. The points are rescaled first because the tests compare widths with heights.
void PAIR_JasoVowelRules(const RCMODE *rc, RCRESULT *res, INKC *ink, const RCRECT &box) {
  if (res->count <= 0) return;
  RestoreInks(ink, box);
  const JASOINK &s = Sm();
  u16 t = static_cast<u16>(res->cand[0].code & 0x7FFF);
  int S = s.nStrokes;
  int w = 0;
  switch (t) {
    case V_AA: case V_OO: w = PAIR_DistinctAA_OO(&s, t); break;
    case V_EO: case V_UU: w = PAIR_DistinctEO_UU(&s, t); break;
    case V_E: if (S > 1) w = PAIR_DistinctUI_EOI(&s); break;
    case V_YEO: if (S >= 2) w = PAIR_DistinctUI_YEO(&s); break;
    case V_YU: if (S >= 2) w = PAIR_DistinctUI_YU(&s); break;
    case V_EUI: w = PAIR_DistinctEO_EUI(&s); break;
    case V_II:
      if (S != 1) break;
      if (res->cand[0].flags & 0x1) {
        w = PAIR_DistinctEO_II(&s, box);
        // A stroke that turns out to be bent is no ㅣ, but it may still be ㅜ, so the ㅓ verdict goes
        // through the second test.
        if (w == V_EO) w = PAIR_DistinctEO_UU(&s, V_EO);
      } else if (ink != nullptr && PAIR_DistinctEU_II(ink) == 1) {
        w = V_EU;
      }
      break;
    default: break;
  }
  if (w != 0 && w != t) Promote(rc, res, static_cast<u16>(w));
}

// Settles a leading vowel against the rival consonant, or a leading consonant against the rival
// vowel. The rival is moved up only when the shape test for that pair favours it; pairs without a
// case are left alone.
void PAIR_JasoConsonantVowelRules(const RCMODE *rc, RCRESULT *res, u16 consonant, u16 vowel, int consonantDist,
                                  INKC *ink, const RCRECT &box) {
  if (res->count <= 0) return;
  RestoreInks(ink, box);
  JASOINK &s = _udSampling;
  // Must follow the rescaling, since the ㅈ test counts segment types on the points as they are
  // now.
  PREP_SetSegmentType(s.points, s.strokeStart, s.nStrokes, s.segType);
  RCRECT sb;
  PREP_GetBoundingRectangleB(s.points, 0, s.nPoints, &sb);
  int size = std::max(sb.right - sb.left, sb.bottom - sb.top) + 1;
  u16 t = static_cast<u16>(res->cand[0].code & 0x7FFF);
  u16 a = static_cast<u16>(consonant & 0x7C00), b = static_cast<u16>(vowel & 0x3E0);
  // e counts the sampled strokes and S those of the ink; without ink they are the same.
  int e = s.nStrokes, S = ink != nullptr ? ink->nStrokes : e;
  auto promote = [&](u16 x) { Promote(rc, res, x); };
  switch (t) {
    case V_AA:
      if (a == C_NIUN && PAIR_DistinctAA_OO_NIUN(&s, t) == C_NIUN) promote(C_NIUN);
      if (a == C_SIOT && PAIR_DistinctSIOT_AA(&s) == 1) promote(C_SIOT);
      if ((a == C_JIUT && PAIR_DistinctJIUT_AA(&s) == 1) || (a == C_KIUK && PAIR_DistinctKIUK_AA(&s) == 1) ||
          (a == C_TIUT && PAIR_DistinctTIUT_AA(&s) == 1))
        promote(a);
      break;
    case V_AE:
      if (a == C_MIUM && PAIR_DistinctMIUM_AI(&s) == 1) promote(C_MIUM);
      break;
    case V_EO: case V_UU:
      if (a == C_GIYUK && PAIR_DistinctEO_UU_GIYUK(&s, t, size) == C_GIYUK) promote(C_GIYUK);
      break;
    case V_YEO:
      if (S >= 3 && a == C_TIUT && PAIR_DistinctTIUT_YEO(&s) == 1) promote(C_TIUT);
      break;
    case V_OO:
      if (a == C_SIOT && consonantDist < 100) {
        // With three or more sampled strokes there is no test, and 0 leaves the list as it is.
        int v = e == 1 ? PAIR_DistinctSIOT_OO_1Stk(&s, V_OO, size) : (e == 2 ? PAIR_DistinctSIOT_OO_2Stk(&s, V_OO) : 0);
        if (v == C_SIOT) promote(C_SIOT);
      } else if (a == C_NIUN && PAIR_DistinctAA_OO_NIUN(&s, t) == C_NIUN) {
        promote(C_NIUN);
      }
      break;
    case V_WI:
      if (ink != nullptr && ink->nPoints >= 3 && a == C_CHIUT && PAIR_DistinctCHIUT_UI(&s) == C_CHIUT) promote(C_CHIUT);
      break;
    case V_YU:
      if (a == C_JIUT && S > 1) {
        int v = PAIR_DistinctJIUT_YU(&s, t);
        if (v != V_YU) promote(static_cast<u16>(v));
      } else if (a == C_PIUP && S == 3) {
        int v = PAIR_DistinctPIUP_YU(&s, t);
        if (v != V_YU) promote(static_cast<u16>(v));
      }
      break;
    case V_EU:
      // This test reads the prepared points, while the others in this function read the sampled
      // ones.
      if (a == C_GIYUK && PAIR_DistinctGiyuk_EU(&_udPrepData, t) == C_GIYUK) promote(C_GIYUK);
      if (a == C_NIUN && PAIR_DistinctNiun_EU(&s, t, size) == C_NIUN) promote(C_NIUN);
      break;
    case V_II:
      if ((a == C_DIGUT || a == C_RIUL) && PAIR_DistinctDigut_Riul2_II(&s) == 1) promote(a);
      break;
    case C_GIYUK:
      if (e == 1 && (b == V_EO || b == V_UU) && PAIR_DistinctEO_UU_GIYUK(&s, C_GIYUK, size) != C_GIYUK) promote(b);
      break;
    case C_NIUN:
      if ((b == V_OO || b == V_AA) && PAIR_DistinctAA_OO_NIUN(&s, C_NIUN) != C_NIUN) promote(b);
      break;
    case C_DIGUT: case C_RIUL:
      if (b == V_EU && PAIR_DistinctEU_DIGUT_RIUL(&s) == V_EU) promote(V_EU);
      break;
    case C_SIOT:
      if (b == V_OO && (e == 1 || e == 2)) {
        int v = e == 1 ? PAIR_DistinctSIOT_OO_1Stk(&s, C_SIOT, size) : PAIR_DistinctSIOT_OO_2Stk(&s, C_SIOT);
        if (v != C_SIOT) promote(V_OO);
      }
      break;
    default:
      break;
  }
}

namespace {

int Dir(PT8 a, PT8 b) { return PAIR_TwoPtAngleB(a, b); }

// The difference of two directions, folded onto 0..180.
int DirGap(int a, int b) {
  int d = std::abs(a - b) % 360;
  // Directions of 350 and 10 differ by 340, which folds to 20.
  return d > 180 ? 360 - d : d;
}

// The y where the segment a-b meets the vertical x, or -1.
int CrossY(PT8 a, PT8 b, int x) {
  // A positive product means that both ends lie on the same side of x; an end exactly on x counts
  // as a crossing. A vertical segment that passes this check lies on x itself, so the next line
  // avoids a division by zero.
  if ((a.x - x) * (b.x - x) > 0) return -1;
  if (a.x == b.x) return a.y;
  return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

// The y of the first crossing of points from..to with the vertical x, or -1.
int FirstCrossY(const PT8 *P, int from, int to, int x) {
  for (int k = from; k < to; ++k) {
    int y = CrossY(P[k], P[k + 1], x);
    if (y >= 0) return y;
  }
  return -1;
}

}  // namespace

bool PAIR_IsInCands(const RCRESULT *res, u16 code) {
  for (int i = 0; i < res->count; ++i)
    if ((res->cand[i].code & 0x7FFF) == code) return true;
  return false;
}

// Looks for the upper right corner z23 in the first half and the turning point z22 after it, then
// compares the gap between the strokes' heights halfway across. A small gap means that the pen
// retraced the top bar, as in ㄷ.
int PAIR_DistinctDigut_Riul2(const JASOINK *s, u16 code) {
  const PT8 *P = s->points;
  int M = s->nPoints;
  if (M < 3) return code;
  int z23 = Far(P, 0, M / 2, 150, 1);
  // A result of 0 names the start itself, so a second angle is tried before the stroke is taken to
  // have no such corner.
  if (z23 == 0) z23 = Far(P, 0, M / 2, 135, 1);
  if (z23 < 0) return code;
  if (z23 == 0) return C_RIUL;
  if (z23 >= M - 1) return code;
  int z22 = Far(P, z23 + 1, M - 1, 120, 0);
  if (z22 == M - 1) {
    z22 = Far(P, z23 + 1, M - 1, 135, 0);
    if (z22 == M - 1) return C_RIUL;
  }
  if (z22 < 0) return code;
  int d = Len(P[z22], P[z23]);
  if (5 * (P[z23].x - P[z22].x) < d) return C_RIUL;
  int x = (P[z23].x + P[z22].x) / 2;
  int before = FirstCrossY(P, 0, z23, x);
  // If the top bar does not reach the middle, the height of the start stands in for it.
  if (before < 0) before = P[0].y;
  int between = FirstCrossY(P, z23, z22, x);
  if (between < 0) return code;
  int h = std::abs(between - before);
  // For a distance d of 60, a gap of 8 reads ㄷ and one of 19 reads ㄹ; 9 to 18 is left to the turn
  // at the corner.
  if (20 * h < 3 * d) return C_DIGUT;
  if (3 * d < 10 * h) return C_RIUL;
  if (tavRecClockwiseB(P[z23 - 1], P[z23], P[z23 + 1]) <= 0 ||
      std::abs(PAIR_ThreePtAngleB(P[z23 - 1], P[z23], P[z23 + 1])) > 110)
    return C_DIGUT;
  return C_RIUL;
}

// Places the bend of the second stroke relative to the end of the first, in percent of the height
// H. A first stroke bent by 30 percent of H or more is ㄹ without looking further.
int PAIR_DistinctRiul_Tiut(const JASOINK *s, const RCRECT &box, u16 code) {
  const PT8 *P = s->points;
  int M = s->nPoints;
  if (s->nStrokes < 2 || M < 3) return code;
  int H = box.bottom - box.top + 1;
  if (H <= 0) return code;
  int b = BulgeOr0(P, St(*s, 0), StLast(*s, 0), 1, nullptr);
  if (10 * b >= 3 * H) return C_RIUL;
  int q = Far(P, St(*s, 1) + 1, M - 1, 145, 0);
  int r = -1;
  if (q < 0 || q <= St(*s, 1) || Bulge(P, St(*s, 1), q, 1, &r) < 0) return code;
  int f = 100 * (P[r].y - P[StLast(*s, 0)].y) / H;
  if (f <= 6) return C_RIUL;
  if (f >= 30 || b == 0) return C_TIUT;
  int g = Far(P, St(*s, 1), q, 45, 0);
  if (g < 0) return code;
  int h2 = 100 * (P[g].y - P[0].y) / H;
  // With f 10, an h2 of 30 gives -20 and ㄹ, while 29 gives -19 and keeps the code.
  if (f < h2) return f - h2 < -19 ? C_RIUL : code;
  return C_TIUT;
}

// Checks a leading ㅅ by the slope of its first stroke and, between 235 and 260 degrees, by that of
// the second. When the slope does not fit, the score is changed by what the distance lacks to 100,
// 40 for a distance of 60.
void Confirm_2stk_SIOT(const JASOINK *s, RCRESULT *res) {
  if (s->nStrokes < 2 || res->count <= 0) return;
  const PT8 *P = s->points;
  int a0 = St(*s, 0), a1 = StLast(*s, 0);
  if (a1 - a0 < 1) return;
  // Taking the higher of the first two and the lower of the last two points keeps a small hook
  // from tilting the slope.
  PT8 high = P[a0].y <= P[a0 + 1].y ? P[a0] : P[a0 + 1];
  PT8 low = P[a1 - 1].y >= P[a1].y ? P[a1 - 1] : P[a1];
  int a = Dir(high, low);
  int best = res->cand[0].dist;
  if (a < 235) return;
  if (a > 260) {
    if (best < 100) tavAddResScore(res, 100 - best);
    return;
  }
  int b0 = St(*s, 1), b1 = StLast(*s, 1);
  if (b1 - b0 < 1) return;
  int e = Far(P, b1 - 1, b1, 40, 0), st = Far(P, b0, b0 + 1, 40, 1);
  if (e < 0 || st < 0) return;
  if (Dir(P[e], P[st]) > 170 && best <= 99) tavAddResScore(res, 100 - best);
}

void PAIR_JasoConsonantRules(const RCMODE *rc, RCRESULT *res, const INKC *ink, const RCRECT &box) {
  if (res->count <= 0) return;
  JASOINK &s = _udSampling;
  RestoreOrgXYScaleB(s.points, s.nPoints, box);
  RCRECT sb;
  // Taken after the rescaling, so the height used by the ㄹ and ㅌ test is in the same units as the
  // points.
  PREP_GetBoundingRectangleB(s.points, 0, s.nPoints, &sb);
  u16 t = static_cast<u16>(res->cand[0].code & 0x7FFF);
  u16 f = res->cand[0].flags;
  int S = ink != nullptr ? ink->nStrokes : s.nStrokes;
  int w = 0;
  if ((t == C_DIGUT || t == C_RIUL) && S == 1) {
    w = PAIR_DistinctDigut_Riul2(&s, t);
  } else if ((t == C_RIUL || t == C_TIUT) && S > 1 && (f & 0x1)) {
    w = PAIR_DistinctRiul_Tiut(&s, sb, t);
  } else if (t == C_SIOT && S == 2 && (f & 0x1)) {
    Confirm_2stk_SIOT(&s, res);
  }
  if (w != 0 && w != t && PAIR_IsInCands(res, static_cast<u16>(w))) Promote(rc, res, static_cast<u16>(w));
}

int PAIR_DistinctJIUT_YU(const JASOINK *s, u16 code) {
  const PT8 *P = s->points;
  int S = s->nStrokes;
  if (S == 3) {
    int q = Len(P[0], P[StLast(*s, 0)]);
    if (q == 0) return code;
    // Offset of the third stroke's start from the second's, in percent of the bar. For a bar of
    // 50, 3 to the right gives 6, ㅠ, and 8 to the left gives -16, ㅈ. Between the limits, strokes
    // less than 56 degrees apart read ㅠ.
    int f = 100 * (P[St(*s, 2)].x - P[St(*s, 1)].x) / q;
    if (f > -16) {
      int d2 = Dir(P[St(*s, 1)], P[StLast(*s, 1)]), d3 = Dir(P[St(*s, 2)], P[StLast(*s, 2)]);
      if (f > 5 || DirGap(d2, d3) < 56) return V_YU;
    }
    return C_JIUT;
  }
  if (S != 2) return code;
  int r = St(*s, 1) - 1 >= 1 ? Far(P, 1, St(*s, 1) - 1, 120, 1) : -1;
  if (r < 0) return code;
  int l = Len(P[0], P[r]);
  if (l == 0) return code;
  // Dividing by the squared bar length makes the turn independent of size. Above 40 it is ㅈ and up
  // to 4 it is ㅠ; only values between need the directions.
  int f = 100 * tavRecClockwiseB(P[r], P[St(*s, 1)], P[0]) / (l * l);
  if (f > 40) return C_JIUT;
  if (f <= 4) return V_YU;
  int q = Far(P, St(*s, 1), (St(*s, 1) + St(*s, 2)) / 2, 15, 1);
  if (q < 0) return code;
  return Dir(P[r], P[0]) - Dir(P[StLast(*s, 1)], P[q]) >= 81 ? V_YU : C_JIUT;
}

int PAIR_DistinctPIUP_YU(const JASOINK *s, u16 code) {
  if (s->nStrokes < 3) return code;
  const PT8 *P = s->points;
  int k = -1;
  int d = Bulge(P, St(*s, 2), StLast(*s, 2), 0, &k);
  if (d < 0) return V_YU;
  int b = Len(P[0], P[StLast(*s, 0)]);
  // A third stroke bent by more than three fifths of the first bar's length has to contain the
  // lower bar of ㅍ. Smaller bends go by the direction from its end to the bend.
  if (3 * b < 5 * d) return C_PIUP;
  int a = Dir(P[StLast(*s, 2)], P[k]);
  if (a <= 144) return V_YU;
  return a <= 155 ? code : C_PIUP;
}

// Returns 1 for a ring and 2 for a plain line by counting reversals in x and y. Steps without
// movement keep the previous sign, and one reversal is allowed, as a small hook causes it.
int PAIR_DistinctOO_EU_II(const JASOINK *s) {
  int prevX = 0, prevY = 0, changesX = 0, changesY = 0;
  for (int k = 1; k < s->nPoints; ++k) {
    int dx = s->points[k].x - s->points[k - 1].x, dy = s->points[k].y - s->points[k - 1].y;
    int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    if (sx != 0) {
      if (prevX != 0 && sx != prevX) ++changesX;
      prevX = sx;
    }
    if (sy != 0) {
      if (prevY != 0 && sy != prevY) ++changesY;
      prevY = sy;
    }
  }
  return changesX > 1 || changesY > 1 ? 1 : 2;
}

namespace {

// The 16-bit points of the normalised ink under a consonant's feature:
// the feature point k stands at ink point f->inkIndex[k].
struct Ink16 {
  const RCPOINT *P = nullptr;
  int n = 0;
  explicit Ink16(const JASOFEATURE *f) {
    if (_pudNormal == nullptr || f->nPoints <= 0) return;
    // One index outside the ink leaves P null, so ok() fails and the tests keep their letter
    // instead of reading stray points.
    for (int k = 0; k < f->nPoints; ++k)
      if (f->inkIndex[k] < 0 || f->inkIndex[k] >= _pudNormal->nPoints) return;
    P = _pudNormal->points;
    n = _pudNormal->nPoints;
  }
  bool ok() const { return P != nullptr; }
  int In(int k) const { return k < 0 ? 0 : (k >= n ? n - 1 : k); }
  // Far over ink points i..j, the first ink point the reference; -1 when it fails.
  int Far(int i, int j, int angle, int wantMax) const {
    int d = 0;
    i16 at = 0;
    // Indices are clamped here, whereas Bulge below rejects a range outside the ink.
    i = In(i);
    j = In(j);
    if (j < i || !GetMaxDistSlope16(P, i, j, &P[0], angle, wantMax, &d, &at)) return -1;
    return at;
  }
  int Bulge(int i, int j, int side, int *at) const {
    int k = -1, d = 0;
    if (i < 0 || j >= n || !tavGetMaxCurvePoint(P, i, j, side, &k, &d)) return -1;
    if (at != nullptr) *at = k;
    return d;
  }
};

// The feature point of points from..to whose ink point lies nearest ink point c.
int NearestFeaturePoint(const JASOFEATURE *f, int from, int to, int c) {
  int best = from;
  for (int k = from; k <= to; ++k)
    if (std::abs(f->inkIndex[k] - c) < std::abs(f->inkIndex[best] - c)) best = k;
  return best;
}

int CityBlock(PT8 a, PT8 b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

}  // namespace

// Decides first on the first stroke's bend in the 16-bit ink, then on how the second stroke lies
// against that corner. Any search that fails returns g.
int PAIR_PairRIUL_TIUT(const JASOFEATURE *f, u16 g) {
  int M = f->nPoints, S = f->nStrokes;
  if (M <= 3 || S < 2) return g;
  Ink16 q16(f);
  if (!q16.ok()) return g;
  PT8 P[FEAT_MAX_POINTS];
  FeaturePoints(f, P);
  const int firm = 0x40;
  int s1 = f->strokeStart[1], last1 = s1 - 1;
  int a = f->inkIndex[0], e = f->inkIndex[last1];
  int h = q16.Far(a, (a + e) / 2, 90, 0);
  if (h < 0) return g;
  int c = -1;
  int bd = q16.Bulge(h, e, 1, &c);
  if (bd <= 0) return C_TIUT | firm;
  // A bend deeper than a third of its chord is ㄹ at once: 21 on a chord of 60 is enough.
  if (newGetPointDist(q16.P[h], q16.P[e]) < 3 * bd) return C_RIUL | firm;
  if (S == 2 && q16.Bulge(c, e, 0, nullptr) > 15) return C_RIUL | firm;
  // From here on the byte feature points are used, so the corner found in the ink is mapped to the
  // nearest one of the first stroke.
  int corner = NearestFeaturePoint(f, 0, last1, c);
  int qq = s1 + 2 <= M - 1 ? Far(P, s1 + 2, M - 1, 145, 0) : -1;
  int r = qq >= s1 ? Far(P, s1, qq, 120, 1) : -1;
  int u = -1;
  if (S == 3) {
    int b2 = f->strokeStart[2], e2 = f->strokeStart[3] - 1;
    u = Far(P, b2, b2 + (e2 - b2) / 2, 0, 1);
  } else if (qq >= s1) {
    u = Far(P, s1, qq, 30, 1);
  }
  if (qq < 0 || r < 0 || u < 0 || u == r) return g;
  // A corner next to the stroke's end, or far nearer it than the start
  // along nearly one line, is no corner: the stroke's start stands in.
  int toStart = Len(P[0], P[corner]), toEnd = Len(P[corner], P[last1]);
  // The more uneven the two arms are, the larger the turn that is still discounted: under 20
  // degrees at six to one, up to 34 at eight to one.
  int turn = DirGap(PAIR_TwoPtAngleB(P[0], P[corner]), PAIR_TwoPtAngleB(P[corner], P[last1]));
  if (CityBlock(P[corner], P[last1]) <= 4 || (turn <= 10 && toStart >= 5 * toEnd) ||
      (turn < 20 && toStart >= 6 * toEnd) || (turn <= 34 && toStart >= 8 * toEnd))
    corner = 0;
  int A = tavRecClockwiseB(P[s1], P[corner], P[r]);
  if (A <= 0) return C_TIUT | firm;
  int B = tavRecClockwiseB(P[s1], P[u], P[r]);
  if (B > 0 && 2 * B >= A) return C_TIUT | firm;
  int v = r - 1 >= s1 ? Far(P, s1, r - 1, 45, 0) : -1;
  if (v < 0 || v == r) return g;
  // The difference is not folded, so a negative one also falls under 20 and reads ㅌ.
  int d = PAIR_TwoPtAngleB(P[r], P[v]) - PAIR_TwoPtAngleB(P[last1], P[corner]);
  if (d <= 20) return C_TIUT | firm;
  if (d >= 50) return C_RIUL | firm;
  return g;
}

// Walks back from the end of the outline through three extreme points, each searched before the
// last one found, then looks for a dent towards side 0 between A and B.
int PAIR_PairMIUM_BIUP_1(const JASOFEATURE *f, u16 g) {
  int M = f->nPoints;
  if (M <= 3) return g;
  Ink16 q16(f);
  if (!q16.ok()) return g;
  PT8 P[FEAT_MAX_POINTS];
  FeaturePoints(f, P);
  int z1 = Far(P, M - 3, M - 2, 135, 0);
  int z2 = z1 > 1 ? Far(P, 1, z1 - 1, 135, 1) : -1;
  int z3 = z2 > 1 ? Far(P, 1, z2 - 1, 150, 0) : -1;
  if (z1 <= 0 || z2 <= 0 || z3 < 0 || z2 + 1 >= M) return g;
  int i3 = f->inkIndex[z3], i2 = f->inkIndex[z2];
  int A = -1;
  if (q16.Bulge(i3, i2 - 1, 1, &A) < 0) A = i3;
  int B = q16.Far(f->inkIndex[z2 - 1], f->inkIndex[z2 + 1], 180, 1);
  if (B < 0 || B <= A) return C_MIUM | 0x40;
  int d = q16.Bulge(A, B, 0, nullptr);
  int y0 = q16.P[f->inkIndex[0]].y, y3 = q16.P[i3].y, yA = q16.P[A].y;
  // The dent must be at least 3 deep. It also has to be 6 or more and over a tenth of its chord,
  // or A must lie more than a quarter of the way down from the start to z3.
  if (d > 2 && ((d > 5 && newGetPointDist(q16.P[A], q16.P[B]) < 10 * d) || 3 * y0 + y3 < 4 * yA))
    return C_BIUP | 0x40;
  return C_MIUM | 0x40;
}

int PAIR_PairMIUM_BIUP_2(const JASOFEATURE *f, u16 g) {
  int M = f->nPoints, S = f->nStrokes;
  if (S <= 1 || M <= 3) return g;
  Ink16 q16(f);
  if (!q16.ok()) return g;
  PT8 P[FEAT_MAX_POINTS];
  FeaturePoints(f, P);
  int s1 = f->strokeStart[1];
  int k = s1 + 1 <= M - 2 ? Far(P, s1 + 1, M - 2, 135, 1) : -1;
  if (k <= 0) return g;
  int j = Far(P, s1, k - 1, 135, 0);
  if (j < 0) return g;
  int ij = f->inkIndex[j], ik = f->inkIndex[k];
  int A = -1;
  if (ik - 2 <= ij || q16.Bulge(ij, ik - 2, 1, &A) < 0) A = ij;
  // Limits the search for B to a third of the way to each neighbour: with ik 30, neighbours at 21
  // and 36 give 27 to 32.
  int lo = ik - (ik - f->inkIndex[k - 1]) / 3, hi = ik + (f->inkIndex[k + 1] - ik) / 3;
  int B = q16.Far(lo, hi, 180, 1);
  int m = -1;
  int d = B > A ? q16.Bulge(A, B, 0, &m) : -1;
  if (d < 0) return C_MIUM | 0x40;
  // The deepest point must lie right of the middle between A and B, and the dent must reach a
  // ninth of the chord: 5 for a chord of 45.
  if (q16.P[A].x + q16.P[B].x < 2 * q16.P[m].x && d > 2 && 9 * d >= newGetPointDist(q16.P[A], q16.P[B]))
    return C_BIUP | 0x40;
  // A shallow dent leaves ㅁ without the firm bit, so ㅂ is not charged; no dent at all makes the
  // verdict firm.
  if (d != 0) return C_MIUM;
  return C_MIUM | 0x40;
}
