// The case-pair look-alike tests and their dispatcher: letters whose
// capital and small forms, or a capital and another small letter, are
// written alike (D n, G o, M W w, U u v, n D M B, s y).
#include <cstdlib>

#include "classifier/geometry.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"

namespace {

int Abs(int v) { return v < 0 ? -v : v; }
int Turn(const PT8 *p, int k) { return newGetThreePtAngleB(p[k - 1], p[k], p[k + 1]); }

// First point of greatest y over from..to.
int FirstLowest(const PT8 *p, int from, int to) {
  int k = from;
  for (int i = from + 1; i <= to; ++i)
    if (p[i].y > p[k].y) k = i;
  return k;
}

bool InCands1To4(u16 code) {
  for (int k = 1; k <= 4; ++k)
    if (_ucMinModels[k] == code) return true;
  return false;
}

}  // namespace

u16 pair_U_from_V_1(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int L = f->bottomIndex < 1 ? 1 : f->bottomIndex > 10 ? 10 : f->bottomIndex;
  int B = 0;
  for (int i = 1; i <= 3; ++i)
    if (p[i].y < p[B].y) B = i;
  int E = 11;
  for (int i = 10; i >= 8; --i)
    if (p[i].y < p[E].y) E = i;
  const int g = (p[E].x - p[E - 2].x) + (p[B + 2].x - p[B].x);
  const int w1 = p[L - 1].x - p[B].x, w2 = p[E].x - p[L + 1].x;
  if (w1 >= 20 || w2 >= 20) return g < 3 && w1 <= 30 && w2 <= 30 ? 'U' : 'v';
  return g < 8 ? 'U' : 'v';
}

u16 pair_n_from_D(const FETREC *f) {
  const PT8 *p = f->pts;
  return p[11].x - p[FirstLowest(p, 0, 7)].x > 20 ? 'n' : 'D';
}

u16 pair_o_from_G(const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  int c = 11;
  for (int i = 8; i <= 10 && c == 11; ++i)
    if (Abs(Turn(p, i)) >= 120) c = i;
  if (p[c].y < 28) return 'o';
  if (c != 11 || p[11].y > 35) return best;
  return Abs(Turn(p, 9)) < 50 && Abs(Turn(p, 10)) < 50 ? 'o' : best;
}

u16 confirm_MW4(const FETREC *f, const CVTDATA *cvt) {
  if (cvt != nullptr && 9 * cvt->box.width < 10 * cvt->box.height) return 'M';
  for (int s = 0; s < 4; ++s)
    if (!tavIsStraightLine(&f[s], 16)) return RC_EMPTY_CODE;
  return 'M';
}

u16 pair_w_from_u_1(const INKC *ink, const FETREC *f) {
  const PT8 *p = f->pts;
  for (int k = 2; k <= 8; ++k)
    if (p[k].y < p[k - 1].y && p[k].y < p[k + 1].y && p[k].y > p[9].y) return 'w';
  if (ink == nullptr) return 'u';
  const int count = ink->nPoints < INKC_MAX_POINTS ? ink->nPoints : INKC_MAX_POINTS;
  const RCPOINT *q = ink->points;
  for (int i = count / 3; i <= 2 * count / 3; ++i) {
    if (i < 2 || i + 2 >= count) continue;
    const bool before = q[i].y < q[i - 1].y || q[i].y < q[i - 2].y;
    const bool after = q[i].y < q[i + 1].y || q[i].y < q[i + 2].y;
    if (before && after && q[i].y > q[count - 2].y) return 'w';
  }
  return 'u';
}

u16 pair_D_from_n_1(const FETREC *f) {
  const PT8 *p = f[1].pts;
  int b = 0;
  for (int i = 6; i <= 11; ++i)
    if (p[i].x > b) b = p[i].x;
  return b - p[11].x < 16 || p[11].x - f[0].pts[11].x >= 20 ? 'n' : 'D';
}

u16 pair_M_from_n_1(const FETREC *f) {
  const PT8 *p = f[1].pts;
  int j = FirstLowest(p, 1, 5);
  if (p[j].y <= p[0].y) j = 0;
  int c = p[j].y;
  for (int i = j; i <= 10; ++i)
    if (p[i].y < c) c = p[i].y;
  return p[j].y - c <= 10 || p[j].y - p[0].y < 6 ? 'n' : 'M';
}

u16 pair_B_from_n_1(const FETREC *f) {
  const PT8 *p = f[1].pts;
  int dist = 0;
  unsigned char a = 3, e = 11;
  GetMaxDistSlope(p, 3, 6, &p[0], 135, 1, &dist, &a);
  GetMaxDistSlope(p, 9, 11, &p[0], 30, 0, &dist, &e);
  for (int k = a + 1; k <= e - 2; ++k)
    if (k >= 1 && k <= 10 && Abs(Turn(p, k)) > 90 && tavRecClockwiseB(p[k - 1], p[k], p[k + 1]) < 0) return 'B';
  return 'n';
}

u16 pair_y_from_s_4(FETREC *f, u16 best) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  int i = -1;
  for (int k = 3; k <= 7 && i < 0; ++k)
    if (Turn(p, k) >= 151) i = k;
  if (i < 0) return 's';
  if (best == 's') return 'y';
  if (best != 'g') return 's';
  return 2 * Abs(p[i].x - p[0].x) <= f->maxX - f->minX ? 'g' : 'y';
}

// The case-pair rows. The rows of c, h, J and y, and the g test of S and
// s (their resampled and hook tests) are not part of this build. A u with
// v listed read by the U-against-v test lowers top-1 on held-out real ink
// with today's models: it runs only when kPairCaseLossy is cleared.
int PairRec4GeneralEngLowUpper(RCMODE *, const INKC *ink, FETREC *fet, int n, int attr) {
  u16 &best = _ucMinModels[0];
  switch (best) {
    case 'D':
      if (n == 1 && _ucMinModels[1] == 'n') best = pair_n_from_D(fet);
      return 1;
    case 'G':
      if (n == 1 && (attr & 0x04)) best = pair_o_from_G(fet, best);
      return 1;
    case 'M':
    case 'W':
    case 'w':
      if (n == 4 && _unMinDist[0] >= 500 && confirm_MW4(fet, _pcvtData) == RC_EMPTY_CODE) best = RC_EMPTY_CODE;
      return 1;
    case 'S':
      return 1;
    case 'U':
      if (InCands1To4('w')) {
        const u16 v = pair_w_from_u_1(ink, fet);
        best = v == 'u' ? 'U' : v;
      }
      return 1;
    case 'n':
      if (n == 2 && (attr & 0x01)) {
        best = pair_D_from_n_1(fet);
        if (best == 'n') best = pair_M_from_n_1(fet);
        if (best == 'n') best = pair_B_from_n_1(fet);
      }
      return 1;
    case 's':
      if (InCands('y', nullptr) && (attr & 0x04)) best = pair_y_from_s_4(fet, best);
      return 1;
    case 'u':
      if (InCands1To4('w')) best = pair_w_from_u_1(ink, fet);
      else if (InCands1To4('v') && n == 1 && !(_uPairPassesOff & kPairCaseLossy)) best = pair_U_from_V_1(fet);
      return 1;
    case 'v':
      if (n == 1) best = pair_U_from_V_1(fet);
      return 1;
    default:
      return 0;
  }
}
