// The alphanumeric look-alike pass and its small-letter tests.
#include <cstdlib>

#include "classifier/accent.h"
#include "classifier/codeclass.h"
#include "classifier/geometry.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"

u32 _uPairPassesOff =
    kPairLowerLossy | kPairUpper | kPairDigitsLossy | kPairSymbolsLossy | kPairCaseLossy | kPairLatinLossy;

namespace {

// First point of greatest (lowest) or least (highest) y over from..to.
int Lowest(const PT8 *p, int from, int to) {
  int k = from;
  for (int i = from + 1; i <= to; ++i)
    if (p[i].y > p[k].y) k = i;
  return k;
}
int Highest(const PT8 *p, int from, int to) {
  int k = from;
  for (int i = from + 1; i <= to; ++i)
    if (p[i].y < p[k].y) k = i;
  return k;
}
int Leftmost(const PT8 *p, int from, int to) {
  int k = from;
  for (int i = from + 1; i <= to; ++i)
    if (p[i].x < p[k].x) k = i;
  return k;
}
int Rightmost(const PT8 *p, int from, int to) {
  int k = from;
  for (int i = from + 1; i <= to; ++i)
    if (p[i].x > p[k].x) k = i;
  return k;
}

bool Valid(const RCMODE *rc, u16 c) { return tavIsValidEuroAlpha(rc, c) != 0; }

// Writes v as the best code when it differs and the mode accepts it.
void TakeIfValid(const RCMODE *rc, u16 v) {
  if (v != _ucMinModels[0] && Valid(rc, v)) _ucMinModels[0] = v;
}

void AddPenalty(int p, bool capped) {
  int d = _unMinDist[0] + p;
  _unMinDist[0] = static_cast<u16>(capped && d > 65535 ? 65535 : d);
}

}  // namespace

u16 pair_k_from_h(const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  if (p[1].y > p[0].y) return best;
  int l = Lowest(p, 1, 8);
  if (p[l].y <= p[0].y) l = 0;
  int t = Highest(p, l + 1, 9);
  if (p[t].y >= p[l].y) return best;
  int from = (t + 1 <= 10 && p[t + 1].x > p[t].x) ? t + 1 : t;
  if (from > 10) return best;
  int m = Leftmost(p, from, 10);
  int r = Rightmost(p, t, m);
  int d = p[r].x - p[m].x;
  if (d > 10) return 'k';
  if (d < 5) return 'h';
  return best;
}

u16 pair_o_from_b_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int t = Highest(p, 0, 3);
  int l = Lowest(p, 5, 9);
  int e = Highest(p, l + 1, 11);
  return p[l].y + 3 * p[t].y < 4 * p[e].y ? 'b' : 'o';
}

u16 confirmVX(const FETREC *f, u16 best) {
  return f[0].pts[11].x - f[1].pts[11].x > 20 ? static_cast<u16>(best + 2) : best;
}

u16 pair_i_from_j_1(const FETREC *f) {
  const PT8 *p = (f[0].pts[11].y > f[1].pts[11].y) ? f[0].pts : f[1].pts;
  int k = 4;
  while (k <= 11 && p[k].x >= p[k - 1].x) ++k;
  if (k >= 11) return 'i';
  int d = p[11].x - p[k].x;
  return d < (k <= 7 ? -10 : -4) ? 'j' : 'i';
}

u16 pair_e_from_l(const FETREC *f) {
  const PT8 *p = f->pts;
  int k = Highest(p, 0, 10);
  return (k < 2 || p[11].y - p[0].y < 14) ? 'l' : 'e';
}

u16 pair_c_from_l_3(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  int h = f->maxY - f->minY;
  int yl = p[Leftmost(p, 0, 11)].y;
  return (h < 3 * (f->maxY - yl) && h < 6 * (f->maxX - f->minX)) ? 'c' : 'l';
}

u16 confirm_q(const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  int dx = p[3].x - p[0].x, dy = p[0].y - p[3].y;
  return (dx >= -13 && dx <= 4 && dy >= -15 && dy <= 8) ? 'q' : best;
}

u16 pair_c_from_o_2(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  return p[0].y - p[11].y > (f->maxY - f->minY) / 3 ? 'c' : 'o';
}

u16 pair_f_from_t_1(const FETREC *f) {
  const PT8 *p = f[1].pts[0].y < f[0].pts[0].y ? f[1].pts : f[0].pts;
  int b = p[Leftmost(p, 0, 3)].x;
  int a = p[0].x;
  for (int i = 8; i <= 10; ++i)
    if (p[i].x < a) a = p[i].x;
  return (p[0].x - b > 10 && p[11].x - a + 1 < p[0].x - b) ? 'f' : 't';
}

int PAIR_confirm_2stk_t_1(const FETREC *f) {
  const PT8 *p = f[1].pts[0].y <= f[0].pts[0].y ? f[1].pts : f[0].pts;
  return (p[11].x < p[9].x && p[9].y < p[11].y && p[9].x - p[11].x > 20) ? 500 : 0;
}

int PAIR_confirm_2stk_t(const FETREC *f) { return tavIsStraightLine(&f[0], 20) ? 0 : 1000; }

u16 pair_t_from_z_1(const FETREC *f) {
  const PT8 *p = f[0].pts;
  int l = Leftmost(p, 0, 3), r = Rightmost(p, 0, 3);
  return std::abs(p[r].x - p[l].x) < std::abs(p[l].y - p[r].y) ? 't' : 'z';
}

int PAIR_confirm_2stk_k(const FETREC *f) { return PAIR_IsCLikeShape(f[1].pts, 0, 11, 16) ? 0 : 1000; }

u16 pair_v_from_r_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int dist = 0;
  unsigned char l = 3, e = 9;
  GetMaxDistSlope(p, 3, 9, &p[0], 0, 0, &dist, &l);
  GetMaxDistSlope(p, 9, 11, &p[0], 150, 1, &dist, &e);
  int k = 0, d = 0;
  if (!tavGetMaxCurvePointB(p, l, e, 1, &k, &d)) return 'v';
  if (d > 11) return 'r';
  if (d < 4) return 'v';
  // l lies in 3..9, so its neighbours two either side exist.
  if (tavRecClockwiseB(p[l - 1], p[l], p[l + 1]) > 0) return 'r';
  return std::abs(newGetThreePtAngleB(p[l - 2], p[l], p[l + 2])) <= 160 ? 'v' : 'r';
}

u16 pair_a_from_q(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  int h = f->maxY - f->minY, w = f->maxX - f->minX;
  int k = Leftmost(p, 0, 11);
  if (k <= 6)
    while (k < 7 && p[k + 1].y >= p[k].y) ++k;
  int b = f->maxY - p[k].y;
  if (b < h / 3 || f->bottomIndex >= 10 || (b < 3 * h / 7 && h < w)) return 'a';
  return 'q';
}

u16 confirm_y(const FETREC *f) {
  const PT8 *p = f->pts;
  for (int i = 2; i <= 5; ++i)
    if (p[i].y < p[i - 1].y && p[i + 1].y >= p[i].y) return (i == 2 || p[i].x - p[0].x < 16) ? 'g' : 'y';
  return 'y';
}

u16 pair_a_from_u_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int dist = 0;
  unsigned char l = 2, s = 0;
  GetMaxDistSlope(p, 2, 7, &p[2], 0, 0, &dist, &l);
  GetMaxDistSlope(p, 0, l, &p[0], 110, 1, &dist, &s);
  int t = 0, m = 0;
  if (!GetPeakIdxSlope(p, l, 11, &p[s], 0, 1, &dist, &t)) return 'u';
  unsigned char at = 0;
  if (!GetMaxDistSlope(p, s, l, &p[t], 90, 0, &m, &at)) return 'u';
  return 50 * (p[t].x - p[s].x) < 27 * std::abs(m) ? 'a' : 'u';
}

u16 pair_5_from_t(const FETREC *f) {
  const PT8 *p = f[1].pts[0].y < f[0].pts[0].y ? f[1].pts : f[0].pts;
  int a = 0, most = p[0].x;
  for (int i = 1; i <= 11; ++i)
    if (p[i].x > most) {
      most = p[i].x;
      a = i;
    }
  return (a >= 1 && a <= 10) ? '5' : 't';
}

int PairRec4GeneralEngLower(RCMODE *rc, const INKC *, FETREC *fet, int n, int attr) {
  (void)rc;
  u16 &best = _ucMinModels[0];
  const bool any = attr != 0;
  const bool lossy = !(_uPairPassesOff & kPairLowerLossy);
  const int gap1 = static_cast<int>(_unMinDist[1]) - _unMinDist[0];
  switch (best) {
    case 'i':
      if (n == 2 && gap1 <= 349 && _ucMinModels[1] == 'j' && any)
        best = pair_i_from_j_1(fet);
      return 1;
    case 'j':
      if (n == 2 && any && lossy) best = pair_i_from_j_1(fet);
      return 1;
    case 'k':
      if (n == 2 && (attr & 0x02)) AddPenalty(PAIR_confirm_2stk_k(fet), false);
      return 1;
    case 'l':
      if (n == 1 && lossy) {
        if (attr & 0x01) best = pair_e_from_l(fet);
        if (attr & 0x04) best = pair_c_from_l_3(fet);
      }
      return 1;
    case 'o':
      if (attr & 0x01) best = confirm_q(fet, best);
      if ((attr & 0x02) && lossy) best = pair_c_from_o_2(fet);
      return 1;
    case 'q':
      // The g test of A0 is not part of this build.
      if (n == 1 && lossy) {
        if (attr & 0x02) {
          best = pair_a_from_q(fet);
          if (best != 'q') return 1;
        }
        if ((attr & 0x04) && confirm_y(fet) == 'y') best = 'y';
      }
      return 1;
    case 'u':
      // The n test of A0 is not part of this build.
      if (n == 1 && gap1 <= 350 && (attr & 0x02)) best = pair_a_from_u_1(fet);
      return 1;
    case 'v':
      if (n == 1 && lossy && gap1 <= 350 && (attr & 0x02)) best = pair_v_from_r_1(fet);
      return 1;
    case 't':
      if (n == 2) {
        if (attr & 0x01) {
          best = pair_f_from_t_1(fet);
          AddPenalty(PAIR_confirm_2stk_t_1(fet), true);
        }
        if (attr & 0x02) AddPenalty(PAIR_confirm_2stk_t(fet), false);
      }
      return 1;
    case 'z':
      if (n == 2 && any) best = pair_t_from_z_1(fet);
      return 1;
    default:
      return 0;
  }
}

u16 pair_K_from_R_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int a = Lowest(p, 0, 5);
  int e = Highest(p, a + 1, 9);
  return std::abs(p[a].y - p[e].y) * 5 / 4 < p[a].y - p[0].y ? 'K' : 'R';
}

u16 pair_R_from_K_1(const FETREC *f) { return f[1].pts[0].x - f[0].pts[0].x < 16 ? 'R' : 'K'; }

// Capitals: the rows of K and R (off by default: with today's models they
// lower top-1 on held-out real ink); the other rows are not part of this
// build.
int PairRec4GeneralEngUpper(RCMODE *, const INKC *, FETREC *fet, int n, int attr) {
  u16 &best = _ucMinModels[0];
  switch (best) {
    case 'K':
      if (n == 2 && attr != 0) best = pair_R_from_K_1(fet);
      return 1;
    case 'R':
      if (n == 1 && attr != 0) best = pair_K_from_R_1(fet);
      return 1;
    default:
      return 0;
  }
}

// The pass over the ranked list of basic Latin letters, digits and symbols.
// The accent steps and the digit, symbol and capital dispatchers are not
// part of this build; their places are marked.
int AlnumPass(RCMODE *rc, const INKC *ink, FETREC *fet) {
  if (rc == nullptr || fet == nullptr || _pcvtData == nullptr) return 1;
  const int n = _pcvtData->nStrokes;
  if (n < 1 || n > CVT_MAX_STROKES) return 1;
  const u32 mode = rc->recogMode;
  const int attr = _cModelInfo[0] & 0x7f;
  if (!(_uPairPassesOff & kPairAccents)) {
    const u16 best = _ucMinModels[0];
    if (IsEuroAccentChars(best) && (rc->euroLang1 & 0x08295ece) && !(rc->euroLang1 & 0x77962131)) {
      if (ConfirmLower_i() == 0) CheckAccentShape(fet, n - 1);
      return 1;
    }
    if (best == 'i' && (rc->euroLang1 || rc->euroLang2) && (mode & 0xc0) && ConfirmEuropeanLower_i(fet) == 0) {
      if (IsGraveShape(fet, n - 1) && MatchingEuroLang(rc, 236)) {
        SwapResultByValue(236);
        return 1;
      }
      if (IsAcuteShape(fet, n - 1) && MatchingEuroLang(rc, 237)) {
        SwapResultByValue(237);
        return 1;
      }
    }
  }
  if (!(_uPairPassesOff & kPairAlnumSteps)) {
    if (n == 1) {
      u16 b = _ucMinModels[0];
      if (b == 'k' || b == 'h') TakeIfValid(rc, pair_k_from_h(fet, b));
      b = _ucMinModels[0];
      if (b == 'b' && (attr & 0x01)) {
        TakeIfValid(rc, pair_o_from_b_1(fet));
      } else if ((b == 'W' || b == 'w' || b == 'n' || b == 'v' || b == 'r' || b == 'o' || b == '^') &&
                 IsStraightLineX(fet[0].pts, 3)) {
        for (int i = 0; i < RC_MAX_CANDS; ++i) {
          _ucMinModels[i] = RC_EMPTY_CODE;
          _unMinDist[i] = 5000;
        }
        return 0;
      }
    }
    if (n == 2) {
      u16 b = _ucMinModels[0];
      if (b == 'V' || b == 'v') TakeIfValid(rc, confirmVX(fet, b));
      // The verdict must pass the letter test, which refuses every digit,
      // so a 5 verdict leaves the t (taking it lowers top-1 of letters and
      // digits on held-out real ink).
      if ((mode & 0x180) == 0x180 && _ucMinModels[0] == 't') TakeIfValid(rc, pair_5_from_t(fet));
    }
  }
  if ((mode & 0xc0) && !(_uPairPassesOff & kPairSymbols)) {
    if (_ucMinModels[0] == '<') pair_c_C_smallLB(fet);
    else if (_ucMinModels[0] == '[') pair_SquareLB_from_c(fet);
  }
  if (!(_uPairPassesOff & kPairCase)) {
    // No user character set exists in the engine: the case pairs run
    // whenever both cases are allowed.
    const u16 b = _ucMinModels[0];
    const bool keep = (rc->euroLang2 & 0x3ffc00) != 0;
    if ((mode & 0xc0) == 0xc0 || b == 'u' || b == 'U') PairRec4GeneralEngLowUpper(rc, ink, fet, n, attr);
    if (keep && _ucMinModels[0] != b && !Valid(rc, _ucMinModels[0])) _ucMinModels[0] = b;
  }
  if (_cModelInfo[0] == 0x80 || _cModelInfo[0] == 0) return 1;
  if ((mode & 0x100) && !(_uPairPassesOff & kPairDigits)) PairRec4GeneralNum(ink, fet, n, attr);
  {
    u16 b = _ucMinModels[0];
    const bool keep = (rc->euroLang2 & 0x3ffc00) != 0;
    const bool upper = !(_uPairPassesOff & kPairUpper), lower = !(_uPairPassesOff & kPairLower);
    if ((mode & 0xc0) == 0xc0) {
      if (IsUpperMode(b)) {
        if (upper) PairRec4GeneralEngUpper(rc, ink, fet, n, attr);
      } else if (IsLowerMode(b) && lower) {
        PairRec4GeneralEngLower(rc, ink, fet, n, attr);
      }
    } else if (mode & 0x40) {
      if (upper) PairRec4GeneralEngUpper(rc, ink, fet, n, attr);
    } else if ((mode & 0x80) && lower) {
      PairRec4GeneralEngLower(rc, ink, fet, n, attr);
    }
    if (keep && _ucMinModels[0] != b && !Valid(rc, _ucMinModels[0])) _ucMinModels[0] = b;
  }
  if ((mode & 0x2000200) && !(_uPairPassesOff & kPairSymbols)) PairRec4GeneralSpec(rc, ink, fet, n, attr);
  if ((mode & 0x300) == 0x300 && !(_uPairPassesOff & kPairSymbols)) PairRec4GeneralNumSym(rc, ink, fet, n, attr);
  return 1;
}
