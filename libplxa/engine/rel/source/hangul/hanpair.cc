// Jamo pair rules: angles and rescaling, the consonant candidate upkeep
// and the geometric tests that settle look-alike jamo.
#include <cstdlib>
#include <cstring>

#include "classifier/geometry.h"
#include "classifier/pairgeom.h"
#include "driver/tavpen.h"
#include "hangul/hangul.h"
#include "hangul/hanrec.h"
#include "hangul/hanvowel.h"

const JASOINK *_pudPdata;

int PAIR_TwoPtAngle(RCPOINT a, RCPOINT b, int kind) {
  if (kind != 1 && kind != 2) return 270;
  if (a.x == b.x) return a.y - b.y > 0 ? 90 : 270;
  return newGetTwoPtAngle(a, b);
}

int PAIR_TwoPtAngleB(PT8 a, PT8 b) {
  if (a.x == b.x) return a.y - b.y > 0 ? 90 : 270;
  return newGetTwoPtAngleB(a, b);
}

int PAIR_ThreePtAngle(RCPOINT a, RCPOINT b, RCPOINT c) { return newGetThreePtAngle(a, b, c); }

int PAIR_ThreePtAngleB(PT8 a, PT8 b, PT8 c) { return newGetThreePtAngleB(a, b, c); }

int PAIR_DirectionAngle(PT8 a, PT8 b, PT8 c) {
  int d = PAIR_TwoPtAngleB(c, b) - PAIR_TwoPtAngleB(a, b);
  return d < 0 ? d + 360 : d;
}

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
      moved = JASOCAND{w, 0, 0};
      if (n < 4) ++n;
      last = (n - 1) < 3 ? (n - 1) : 3;
      if (*count < 4) last = *count;
    }
    i16 dist = list[j].dist;
    bool mark = penalised[last];
    (void)mark;
    for (int i = last; i > j; --i) {
      list[i] = list[i - 1];
      penalised[i] = penalised[i - 1];
    }
    list[j] = JASOCAND{w, moved.info, dist};
    penalised[j] = false;
    *count = n;
  }
  for (int l = 0; l < nLosers; ++l)
    for (int i = j; i < *count; ++i)
      if (list[i].code == losers[l] && !penalised[i]) {
        penalised[i] = true;
        list[i].dist = static_cast<i16>(list[i].dist + 20);
      }
  return 1;
}

int PAIR_DistinctGiyuk_Niun(const JASOFEATURE *f, u16 g) {
  int M = f->nPoints;
  if (M <= 2) return g;
  PT8 P[FEAT_MAX_POINTS];
  for (int i = 0; i < M; ++i)
    P[i] = PT8{static_cast<unsigned char>(f->points[i][0]), static_cast<unsigned char>(f->points[i][1])};
  int k1 = 0, d1 = 0, k0 = 0, d0 = 0;
  if (!tavGetMaxCurvePointB(P, 0, M - 1, 1, &k1, &d1)) d1 = 0;
  if (!tavGetMaxCurvePointB(P, 0, M - 1, 0, &k0, &d0)) d0 = 0;
  if (d1 == 0 && d0 == 0) return P[1].y - P[0].y < P[1].x - P[0].x ? C_NIUN : C_GIYUK;
  if (k1 == k0) return g;
  int A = tavRecClockwiseB(P[0], P[k1], P[k0]);
  int B = tavRecClockwiseB(P[M - 1], P[k0], P[k1]);
  const int firm = 0x40;
  if (k1 < k0) {
    if (A < 0) return C_NIUN | firm;
    if (B < 0) return C_GIYUK | firm;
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

bool ExistAfter(const JASOCAND *list, int count, int pos, u16 code) {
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
  if (k0 - k1 != 1 && tavGetMaxCurvePointB(P, k1, k0, 0, &q, &dq) && dq > 10) k0 = q;
  int A = tavRecClockwiseB(P[0], P[k1], P[k0]);
  int B = tavRecClockwiseB(P[M - 1], P[k0], P[k1]);
  if (A < 0) return g;
  if (B < 0 || 10 * B < 3 * A) return C_GIYUK | 0x40;
  if (A < 2 * B) return C_RIUL | 0x40;
  return g;
}

int PAIR_DistinctSiot_Jiut(const JASOFEATURE *f, u16 g) {
  int M = f->nPoints;
  if (M <= 2) return g;
  int x0 = f->points[0][0], y0 = f->points[0][1];
  if (f->segType[0] == 2) {
    int p = f->segType[1] == 2 ? 2 : 1;
    if (f->points[p][1] - y0 > 8) return C_SIOT | 0x40;
  } else if (f->segType[0] == 1) {
    int p = f->segType[1] == 1 ? 2 : 1;
    if (f->points[p][0] - x0 > 8) return C_JIUT | 0x40;
  }
  return g;
}

void PAIR_ConsonantRules(const INKC *, const JASOINK *record, const JASOFEATURE *f, JASOCAND *list, int) {
  _pudPdata = record;
  int count = 0;
  while (count < 4 && list[count].code != 0 && list[count].dist < HAN_NOMATCH) ++count;
  if (count == 0) return;
  bool penalised[4] = {false, false, false, false};
  int subjects = (count >= 2 && list[1].dist < list[0].dist + 36) ? 2 : 1;
  int S = f->nStrokes;
  for (int j = 0; j < subjects && j < count; ++j) {
    if (penalised[j]) continue;
    u16 t = list[j].code;
    // Places the winner of a test of letters a and b; a firm verdict
    // penalises the other letter.
    auto place = [&](int v, u16 a, u16 b) {
      u16 w = static_cast<u16>(v & 0xFC1F);
      if (w == 0) return;
      u16 loser = w == a ? b : a;
      PAIR_MakeGoodCand(list, &count, j, w, &loser, (v & 0x40) ? 1 : 0, penalised);
    };
    auto partner = [&](u16 x) { return ExistAfter(list, count, j, x); };
    if (t == C_GIYUK && S == 1) {
      int gn = 0;
      if (partner(C_NIUN)) {
        gn = PAIR_DistinctGiyuk_Niun(f, t);
        if ((gn & 0xFC1F) == C_NIUN) {
          place(gn, C_GIYUK, C_NIUN);
          continue;
        }
      }
      if (partner(C_RIUL)) {
        place(PAIR_PairRIUL_GIYUK(f, t), C_GIYUK, C_RIUL);
      } else if (gn != 0) {
        place(gn, C_GIYUK, C_NIUN);
      }
    } else if (t == C_NIUN && S == 1 && partner(C_GIYUK)) {
      place(PAIR_DistinctGiyuk_Niun(f, t), C_GIYUK, C_NIUN);
    } else if (t == C_RIUL && S == 1 && partner(C_GIYUK)) {
      place(PAIR_PairRIUL_GIYUK(f, t), C_GIYUK, C_RIUL);
    } else if (t == C_SIOT && S == 2 && partner(C_JIUT)) {
      place(PAIR_DistinctSiot_Jiut(f, t), C_SIOT, C_JIUT);
    } else if (t == C_JIUT && S == 2 && !partner(C_GG) && partner(C_SIOT)) {
      place(PAIR_DistinctSiot_Jiut(f, t), C_SIOT, C_JIUT);
    }
  }
  for (int i = count; i < 4; ++i) list[i] = JASOCAND{0, 0, HAN_NOMATCH};
}

namespace {

// Points of the 0..71 frame back to the aspect of the ink box.
template <typename P, typename Coord, typename BoxFn>
void Restore(P *pts, int count, const RCRECT &box, BoxFn boxOf) {
  if (count <= 0) return;
  RCRECT own;
  boxOf(pts, 0, count, &own);
  int w = box.right - box.left + 1, h = box.bottom - box.top + 1;
  int wf = own.right - own.left + 1, hf = own.bottom - own.top + 1;
  if (w <= 0 || h <= 0 || wf <= 0 || hf <= 0) return;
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
  return at;
}

int Bulge(const PT8 *P, int i, int j, int side, int *at) {
  int k = -1, d = 0;
  if (!tavGetMaxCurvePointB(P, i, j, side, &k, &d)) return -1;
  if (at != nullptr) *at = k;
  return d;
}

}  // namespace

int PAIR_DistinctAA_OO_NIUN(const JASOINK *s, u16 code) {
  const PT8 *P = s->points;
  int M = s->nPoints;
  int k = -1;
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
    if (d >= 0 && (9 * d >= 2 * h || (10 * d >= h && 3 * P[k].x + 2 * P[r6].x < 5 * P[r7].x))) return V_OO;
  }
  if (code == C_NIUN || code == V_AA) {
    int d = k < r6 ? Bulge(P, k, r6, 1, nullptr) : -1;
    int w = P[r6].x - P[k].x;
    if (d >= 0 && (9 * d >= 2 * w || (10 * d >= w && 5 * P[r6].y < 2 * P[r7].y + 3 * P[k].y))) return V_AA;
  }
  return C_NIUN;
}

void PAIR_JasoConsonantVowelRules(const RCMODE *rc, RCRESULT *res, u16 consonant, u16 vowel, int, const INKC *,
                                  const RCRECT &box) {
  if (res->count <= 0) return;
  RestoreOrgXYScaleB(_udSampling.points, _udSampling.nPoints, box);
  PREP_SetSegmentType(_udSampling.points, _udSampling.strokeStart, _udSampling.nStrokes, _udSampling.segType);
  u16 t = static_cast<u16>(res->cand[0].code & 0x7FFF);
  u16 a = static_cast<u16>(consonant & 0x7C00), b = static_cast<u16>(vowel & 0x3E0);
  auto promote = [&](u16 x) {
    for (int i = 0; i < res->count; ++i)
      if ((res->cand[i].code & 0x7FFF) == x) {
        MakeFirstCand(res, res->cand[i].code, rc->nCand);
        return;
      }
  };
  if ((t == V_AA || t == V_OO) && a == C_NIUN) {
    if (PAIR_DistinctAA_OO_NIUN(&_udSampling, t) == C_NIUN) promote(C_NIUN);
  } else if (t == C_NIUN && (b == V_OO || b == V_AA)) {
    if (PAIR_DistinctAA_OO_NIUN(&_udSampling, C_NIUN) != C_NIUN) promote(b);
  }
}
