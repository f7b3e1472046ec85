// The letter tests of the Latin-1 and Latin Extended-A pass: plain
// letters against their cedilla and ogonek forms (ą, į, ļ, ų, ţ ...), ł
// and Ł against f and t, æ against u, ĺ against i and î; the letter step
// and the cedilla and ogonek step that run them.
#include <cstdlib>

#include "classifier/accent.h"
#include "classifier/codeclass.h"
#include "classifier/geometry.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/pairwise_latin.h"
#include "classifier/tavclass.h"

namespace {

int Turn(const PT8 *p, int k) { return newGetThreePtAngleB(p[k - 1], p[k], p[k + 1]); }

// The first point of from..to with the greatest (max) or least signed
// offset from the line through p[ref] at angle degrees; -1 when the
// range is empty.
int Far(const PT8 *p, int from, int to, int ref, int angle, bool max, int *dist = nullptr) {
  if (from < 0 || to > 11 || from > to || ref < 0 || ref > 11) return -1;
  int d = 0;
  unsigned char at = 0;
  if (!GetMaxDistSlope(p, from, to, &p[ref], angle, max ? 1 : 0, &d, &at)) return -1;
  if (dist != nullptr) *dist = d;
  return at;
}

// Whether the offsets grow to the left of a line at angle degrees (as
// seen going along it on the writing surface): near 0 and 270 degrees
// the larger offsets lie on the left, near 90 and 180 on the right.
bool LeftIsMax(int angle) { return angle < 45 || angle >= 225; }
int FarLeft(const PT8 *p, int from, int to, int ref, int angle) {
  return Far(p, from, to, ref, angle, LeftIsMax(angle));
}
int FarRight(const PT8 *p, int from, int to, int ref, int angle) {
  return Far(p, from, to, ref, angle, !LeftIsMax(angle));
}

// The first lowest, highest and leftmost points of from..to.
int Lowest(const PT8 *p, int from, int to) {
  int at = from, v = 0;
  GetMaxY4ManyPts(p, from, to + 1, &at, &v);
  return at;
}
int Highest(const PT8 *p, int from, int to) {
  int at = from, v = 0;
  GetMinY4ManyPts(p, from, to + 1, &at, &v);
  return at;
}
int Leftmost(const PT8 *p, int from, int to) {
  int at = from, v = 0;
  GetMinX4ManyPtsB(p, from, to + 1, &at, &v);
  return at;
}

int Top(const FETREC &f) { return f.pts[Highest(f.pts, 0, 11)].y; }
int Bottom(const FETREC &f) { return f.pts[Lowest(f.pts, 0, 11)].y; }
int Height(const FETREC &f) { return Bottom(f) - Top(f); }
// The taller of the first two strokes (the first on equal heights).
int Taller(const FETREC *f) { return Height(f[1]) > Height(f[0]) ? 1 : 0; }

// The first point of first..last where the stroke crosses the height y
// going down, fallback when none does.
int CrossDown(const PT8 *p, int first, int last, int y, int fallback) {
  for (int k = first; k <= last; ++k)
    if (p[k - 1].y < y && p[k].y >= y) return k;
  return fallback;
}
// From k on while the stroke turns by at most limit degrees there, up to
// point last.
int PassStraight(const PT8 *p, int k, int limit, int last) {
  while (k < last && std::abs(Turn(p, k)) <= limit) ++k;
  return k;
}
// The first point of first..last turning by more than limit degrees;
// -1 when none does.
int FirstTurn(const PT8 *p, int first, int last, int limit) {
  for (int k = first; k <= last; ++k)
    if (std::abs(Turn(p, k)) > limit) return k;
  return -1;
}

// The bulge of the curve from..to when it is more than limit to side.
bool BulgesTo(const PT8 *p, int from, int to, int side, int limit) {
  CURVEINFO c{};
  return GetCurveInfo(p, from, to, &c) && c.side == side && c.bulge > limit;
}

bool Basic(u16 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A verdict v replaces the best code when it differs and the selected
// languages use it; a basic letter replacing an accented one clears the
// model-selected tests of the entry.
void Take(const RCMODE *rc, u16 v) {
  const u16 best = _ucMinModels[0];
  if (v == 0 || v == best || !tavIsValidEuroAlpha(rc, v)) return;
  if (Basic(v) && !Basic(best)) _cModelInfo[0] = static_cast<u16>(_cModelInfo[0] & ~0x7fu);
  _ucMinModels[0] = v;
}

}  // namespace

int GetCurveInfo(const PT8 *p, int from, int to, CURVEINFO *out) {
  if (p == nullptr || out == nullptr || from < 0 || to > 11 || to - from <= 1) return 0;
  const int dir = GetTwoPtAnglePreciseB(p[from], p[to]);
  int best = -1, at = from + 1;
  for (int k = from + 1; k <= to; ++k) {
    const int d = std::abs(GetPtLineDist(dir, &p[from], &p[k]));
    if (d > best) {
      best = d;
      at = k;
    }
  }
  const int cw = tavRecClockwiseB(p[from], p[at], p[to]);
  if (cw == 0) return 0;
  out->direction = dir;
  out->bulge = best;
  out->index = at;
  out->side = cw > 0 ? 1 : 0;
  return 1;
}

u16 pair_a_from_105_1(const FETREC *f) {
  const PT8 *p = f->pts;
  const int l1 = Lowest(p, 2, 5);
  const int h = Far(p, l1 + 1, 8, l1 + 1, 10, true);
  const int l2 = Lowest(p, h + 1, 11);
  int d = 0, peak = l2;
  if (!GetPeakIdxSlope(p, l2, 11, &p[l2], 0, 1, &d, &peak)) peak = l2;
  int at = 0, bend = 0;
  return tavGetMaxCurvePointB(p, peak, 11, 0, &at, &bend) && bend > 5 ? 0x0105 : 'a';
}

u16 pair_u_from_173_1(const FETREC *f) { return pair_a_from_105_1(f) == 'a' ? 'u' : 0x0173; }

u16 pair_173_from_105_1(const FETREC *f) {
  const PT8 *p = f->pts;
  const int i = Lowest(p, 2, 5);
  const int j = FarLeft(p, 0, i, 0, 110);
  int d = 0, t = 0;
  if (!GetPeakIdxSlope(p, i, 10, &p[j], 0, 1, &d, &t)) return 'u';
  int a = 0;
  Far(p, j, i, t, 90, false, &a);
  return 2 * (p[t].x - p[j].x) < std::abs(a) ? 0x0105 : 0x0173;
}

u16 pair_f_from_142_2(const FETREC *f) {
  const int s = Taller(f);
  const PT8 *p = f[s].pts, *bar = f[1 - s].pts;
  int from = 0;
  FindStartHookByAng(p, 3, &from, 165);
  // A dip before the hook (a point no higher than the one before it and
  // lower than the next) starts the curve when it comes later.
  for (int k = 1; k <= 3; ++k)
    if (p[k].y >= p[k - 1].y && p[k + 1].y < p[k].y) {
      if (k > from) from = k;
      break;
    }
  const int to = CrossDown(p, from + 1, 11, 44, 6);
  CURVEINFO c{};
  if (!GetCurveInfo(p, from, to, &c) || c.side == 1) return 0x0142;
  if (c.bulge > 6) return 'f';
  const int b = GetTwoPtAnglePreciseB(bar[0], bar[11]);
  const bool level = b <= 20 || b >= 340 || (b >= 160 && b <= 200);
  return c.bulge > 3 && level ? 'f' : 0x0142;
}

u16 pair_t_from_141_2(const FETREC *f) {
  const PT8 *p = f[0].pts, *bar = f[1].pts;
  const int h = Highest(p, 0, 3);
  const int e = FarRight(p, 6, 11, 0, 110);
  int c = 0, d = 0;
  if (e < 0 || !tavGetMaxCurvePointB(p, h, e, 0, &c, &d)) return 't';
  const int tail = newGetPointDistB(p[c], p[e]), chord = newGetPointDistB(p[h], p[e]);
  // The part after the corner, as straight as its larger bulge to either side.
  int at = 0, rest0 = 0, rest1 = 0;
  tavGetMaxCurvePointB(p, c, e, 0, &at, &rest0);
  tavGetMaxCurvePointB(p, c, e, 1, &at, &rest1);
  const int rest = rest0 > rest1 ? rest0 : rest1;
  if (rest < 7 && 4 * tail < 5 * d) return 0x0141;
  if (3 * d < chord) return 't';
  auto fold = [](int a) { return a >= 180 ? a - 180 : a; };
  const int stem = fold(GetTwoPtAnglePreciseB(p[h], p[c])), b = fold(GetTwoPtAnglePreciseB(bar[0], bar[11]));
  return b < stem && stem - b <= 60 ? 0x0141 : 't';
}

u16 pair_t_from_163_2(const FETREC *f) {
  const PT8 *p = f[Taller(f)].pts;
  int k = FirstTurn(p, 5, 9, 30);
  if (k < 0) k = 5;
  return BulgesTo(p, k, 11, 1, 5) ? 0x0163 : 't';
}

u16 pair_T_from_162_2(const FETREC *f) {
  const PT8 *p = f[GetBotStrokeIdx(f)].pts;
  const int k = FirstTurn(p, 5, 9, 30);
  return k >= 0 && BulgesTo(p, k, 11, 1, 5) ? 0x0162 : 'T';
}

u16 pair_s_from_13c_1(const FETREC *f) {
  const PT8 *p = f->pts;
  const int k = PassStraight(p, CrossDown(p, 3, 7, 69, 6), 30, 8);
  return BulgesTo(p, 0, k, 0, 19) ? 's' : 0x013C;
}

namespace {
// The point where the stem of an l or an i ends and its tail begins: the
// first of P3..P7 crossing y = 49 downward (P6 when none), moved on over
// points turning by at most 20 degrees up to P9.
int TailStart(const PT8 *p) { return PassStraight(p, CrossDown(p, 3, 7, 49, 6), 20, 9); }
}  // namespace

u16 pair_13c_from_12e_1(const FETREC *f, u16 keep) {
  CURVEINFO c{};
  if (!GetCurveInfo(f->pts, TailStart(f->pts), 11, &c) || c.bulge <= 9) return keep;
  return c.side == 1 ? 0x013C : 0x012E;
}

u16 pair_l_from_13c_1(const FETREC *f) {
  CURVEINFO c{};
  return GetCurveInfo(f->pts, TailStart(f->pts), 11, &c) && c.bulge > 6 ? 0x013C : 'l';
}

u16 pair_l_from_12e_1(const FETREC *f) {
  CURVEINFO c{};
  return GetCurveInfo(f->pts, TailStart(f->pts), 11, &c) && c.bulge > 10 ? 0x012E : 'l';
}

u16 pair_u_from_e6_1(const FETREC *f, u16 keep) {
  const PT8 *p = f->pts;
  const int t1 = Highest(p, 0, 3);
  int d = 0, q1 = 0, q2 = 11;
  if (!GetPeakIdxSlope(p, t1, 6, &p[6], 30, 0, &d, &q1)) return keep;
  if (q1 + 1 > 9) return 'u';
  const int t2 = Highest(p, q1 + 1, 9);
  if (!GetPeakIdxSlope(p, t2, 11, &p[11], 150, 0, &d, &q2)) q2 = 11;
  if (t2 - 1 < 0) return 'u';
  const PT8 a = p[q1 + 1], b = p[t2 - 1];
  auto crossed = [&](int from, int to) {
    for (int k = from; k < to; ++k)
      if (tavIsCrossing(p[k], p[k + 1], a, b)) return true;
    return false;
  };
  return crossed(t1, q1) && crossed(t2, q2) ? 0x00E6 : 'u';
}

u16 pair_i_from_13a_2(const FETREC *f) {
  const int a = GetTopStrokeIdx(f);
  if (IsDotAccentSize(_pcvtData, a)) return 'i';
  return pair_circumflex_from_acute(f, a) == kAccentCircumflex ? 0x00EE : 0x013A;
}

u16 pair_a_from_105_2(const FETREC *f) {
  const int tall = Taller(f);
  const FETREC &T = f[tall], &tail = f[1 - tall];
  // How far the tail hangs below the letter.
  const int hang = Bottom(tail) - Bottom(T), h = Height(tail);
  if (3 * hang < h) return 'a';
  if (3 * h >= 4 * hang) {
    const PT8 *p = T.pts;
    const int low = Lowest(p, 8, 11), left = Leftmost(p, low, 11);
    if (p[low].y - p[left].y <= 10) return 'a';
  }
  return 0x0105;
}

u16 pair_t_from_12e_2(const FETREC *f) {
  const PT8 *p = f[0].pts;
  const int a = Far(p, 0, 6, 0, 45, false), b = FarLeft(p, 0, 6, 0, 135);
  return a == b || std::abs(p[a].x - p[b].x) <= 6 ? 't' : 0x012E;
}

u16 pair_13c_from_12e_2(const FETREC *f) {
  const ACCENTINFO i = GetAccentShapeInfo(&f[GetBotStrokeIdx(f)]);
  if (i.bulge > 4) return i.clockwise ? 0x013C : 0x012E;
  return i.direction >= 90 && i.direction <= 270 ? 0x013C : 0x012E;
}

namespace {
// A stem whose last points hook by more than 100 degrees into a tail
// bulging more than 5 to side 0.
bool OgonekStem(const PT8 *p) {
  for (int k = 9; k >= 7; --k)
    if (std::abs(Turn(p, k)) > 100) return BulgesTo(p, k, 11, 0, 5);
  return false;
}
}  // namespace

u16 pair_I_from_12e_2(const FETREC *f) { return OgonekStem(f[1].pts) ? 0x012E : 'I'; }

// The tail hangs from the stem, the bottom stroke; the dot is the other.
u16 pair_i_from_12f_2(const FETREC *f) { return OgonekStem(f[GetBotStrokeIdx(f)].pts) ? 0x012F : 'i'; }

u16 pair_K_from_R_2(const FETREC *f) {
  const PT8 *s1 = f[0].pts, *s2 = f[1].pts;
  const int j = FarLeft(s2, 0, 6, 0, 110), i = FarLeft(s1, 0, 3, 0, 150);
  if (j <= 1 && s2[j].x - s1[i].x >= 21) return 'K';
  if (j + 1 > 9) return 'K';
  const int r = Far(s2, j + 1, 9, 9, 90, true);
  const int dir = GetTwoPtAnglePreciseB(s2[r], s2[j]);
  for (int k = 0; k < j; ++k)
    if (std::abs(GetPtLineDist(dir, &s2[r], &s2[k])) > 20) return 'R';
  return 'K';
}

u16 pair_s_from_l_1(const FETREC *f) {
  PT8 q[12];
  for (int k = 0; k < 12; ++k) q[k] = f->pts[k];
  int s = 0, e = 11;
  FindStartHookByAng(q, 3, &s, 105);
  FindEndHookByAng(q, s + 1 > 10 ? 10 : s + 1, &e, 105);
  for (int k = 0; k < s; ++k) q[k] = q[s];
  for (int k = e + 1; k < 12; ++k) q[k] = q[e];
  return IsStraightLineY(q, 5) ? 'l' : 's';
}

u16 pair_u_from_a_1(const FETREC *f) { return pair_a_from_u_1(f); }

u16 pair_R_from_n_2(const FETREC *f, u16 def) {
  const PT8 *s1 = f[0].pts, *s2 = f[1].pts;
  const PT8 &top = s1[Highest(s1, 0, 11)], &bottom = s1[Lowest(s1, 0, 11)];
  const int b = GetTwoPtAnglePreciseB(top, bottom);
  if (b < 225) return def;
  int d = 0;
  unsigned char m = 0;
  if (!GetMaxDistSlope(s2, 2, 9, &top, 150, 1, &d, &m)) return def;
  int pd = 0, peak = 0;
  if (!GetPeakIdxSlope(s2, m + 2, 11, &top, b, 0, &pd, &peak)) return def;
  int g = 0;
  unsigned char at = 0;
  if (!GetMaxDistSlope(s2, m, peak, &top, b, 1, &g, &at)) return def;
  return 5 * g >= 8 * pd ? 'R' : 'n';
}

bool HasLatinCedilla(u16 c) {
  static constexpr u16 kCodes[] = {0x00C7, 0x00E7, 0x0104, 0x0105, 0x0118, 0x0119, 0x0122, 0x012E,
                                   0x012F, 0x0136, 0x0137, 0x013B, 0x013C, 0x0145, 0x0146, 0x0156,
                                   0x0157, 0x015E, 0x015F, 0x0162, 0x0163, 0x0172, 0x0173};
  for (u16 k : kCodes)
    if (k == c) return true;
  return false;
}

void Latin_Eng_Pairwise(const RCMODE *rc, FETREC *f) {
  if (rc == nullptr || f == nullptr || _pcvtData == nullptr) return;
  const int n = _pcvtData->nStrokes;
  if (n < 1 || n > CVT_MAX_STROKES) return;
  const u16 best = _ucMinModels[0];
  const int attr = _cModelInfo[0] & 0x7f;
  const bool lossy = !(_uPairPassesOff & kPairLatinLossy);
  u16 v = 0;
  switch (best) {
    case 'a':
      if (n == 1 && (attr & 0x04)) v = pair_a_from_105_1(f);
      break;
    case 'f':
      if (n == 2 && (attr & 0x04)) v = pair_f_from_142_2(f);
      break;
    case 'l':
      if (n == 1 && (attr & 0x02)) v = pair_l_from_13c_1(f);
      break;
    case 't':
      if (n == 2 && (attr & 0x04)) v = pair_t_from_163_2(f);
      break;
    case 'u':
      if (n == 1 && (attr & 0x04)) v = pair_u_from_173_1(f);
      break;
    case 0x00DE:
    case 0x00FE:
      // The Thorn rows lower top-1 on the Latin-1 set with today's models.
      if (lossy) v = Thorn_Pairwise(best, n, attr, f);
      break;
    case 0x00E6:
      if (n == 1 && (attr & 0x01)) {
        v = pair_u_from_e6_1(f, best);
        if (v == 'u') v = pair_u_from_n_1(rc, f, 'u');
      }
      break;
    case 0x013A:
      if (n == 2) v = pair_i_from_13a_2(f);
      break;
    case 0x0141:
      if (n == 2 && (attr & 0x01)) v = pair_t_from_141_2(f);
      break;
    case 0x0142:
      if (n == 2 && (attr & 0x01)) v = pair_f_from_142_2(f);
      break;
    default:
      break;
  }
  Take(rc, v);
}

namespace {

// The one-stroke rows of the cedilla step; 0 for no verdict.
u16 CedillaOneStroke(const FETREC *f, u16 best, int attr) {
  switch (best) {
    case 0x013C:
      if ((attr & 0x02) && pair_s_from_13c_1(f) == 's') return 's';
      if (attr & 0x01) {
        const u16 v = pair_l_from_13c_1(f);
        return v == 0x013C ? pair_13c_from_12e_1(f, 0x013C) : v;
      }
      return 0;
    case 0x0172:
    case 0x0173: {
      u16 v = best;
      if (attr & 0x01) {
        v = pair_u_from_173_1(f);
        if (v == 'u') v = pair_u_from_a_1(f);
      }
      if ((v == 0x0172 || v == 0x0173) && (attr & 0x02)) v = pair_173_from_105_1(f);
      return v;
    }
    case 0x0105: {
      if (attr & 0x01) {
        u16 v = pair_a_from_105_1(f);
        if (v == 'a') v = pair_u_from_a_1(f);
        if (v != best) return v;
      }
      return (attr & 0x02) ? pair_173_from_105_1(f) : 0;
    }
    case 0x012E:
      if (attr & 0x01) {
        const u16 v = pair_l_from_12e_1(f);
        return v == 0x012E ? pair_13c_from_12e_1(f, 0x012E) : v;
      }
      return 0;
    default:
      return 0;
  }
}

// The rows of two or more strokes, on the body without the bottom stroke
// (the tail) where they say so; 0 for no verdict.
u16 CedillaStrokes(const RCMODE *rc, const FETREC *f, int n, u16 best, int attr) {
  const int tail = GetBotStrokeIdx(f);
  FETREC body[CVT_MAX_STROKES] = {};
  if (!ExtractBodyFet(f, n, body, tail, tail)) return 0;
  switch (best) {
    case 0x00C7:
    case 0x00E7:
      return n == 2 && (attr & 0x01) && pair_c_from_a_1(body) == 'a' ? 0x0105 : 0;
    case 0x0105: {
      if (n != 2) return 0;
      u16 v = 0;
      if ((attr & 0x02) && pair_a_from_u_1(body) == 'u') v = pair_u_from_n_1(rc, body, 'u') == 'n' ? 0x0146 : 0x0173;
      if (attr & 0x04) v = pair_a_from_105_2(f);
      return v;
    }
    case 0x0122:
      return n == 2 && (attr & 0x01) && pair_a_from_G_1(body) == 'a' ? 0x0105 : 0;
    case 0x012E: {
      if (n != 2) return 0;
      if (attr & 0x02) {
        const u16 v = pair_t_from_12e_2(f);
        if (v != 0x012E) return v;
      }
      if (attr & 0x04) {
        const u16 v = pair_13c_from_12e_2(f);
        if (v != 0x012E) return v;
      }
      return (attr & 0x08) ? pair_I_from_12e_2(f) : 0;
    }
    case 0x012F:
      return n == 2 && (attr & 0x01) ? pair_i_from_12f_2(f) : 0;
    case 0x0136:
    case 0x0137:
      return n == 3 && (attr & 0x02) && pair_K_from_R_2(body) == 'R' ? 0x0156 : 0;
    case 0x013B:
      return n == 2 && (attr & 0x01) && pair_L_from_C_1(body, 'L') == 'c' ? 0x00C7 : 0;
    case 0x013C:
      if (n != 2) return 0;
      if ((attr & 0x01) && pair_s_from_l_1(body) == 's') return 0x015F;
      return (attr & 0x02) ? pair_13c_from_12e_2(f) : 0;
    case 0x0146:
      if (n == 2) {
        if ((attr & 0x02) && pair_u_from_n_1(rc, body, 'n') == 'u') return 0x0173;
        if ((attr & 0x01) && pair_R_from_n_1(body, 'n') == 'R') return 0x0156;
      }
      return n == 3 && (attr & 0x01) && pair_R_from_n_2(body, 'n') == 'R' ? 0x0156 : 0;
    case 0x0156:
      if (!(attr & 0x01)) return 0;
      if (n == 2) return pair_R_from_n_1(body, 'R') == 'n' ? 0x0146 : 0;
      return n == 3 && pair_R_from_n_2(body, 'R') == 'n' ? 0x0146 : 0;
    case 0x0157:
      return n == 2 && (attr & 0x01) && pair_r_from_n_1(body) == 'n' ? 0x0146 : 0;
    case 0x0162:
      return n == 2 && (attr & 0x01) ? pair_T_from_162_2(f) : 0;
    case 0x0163:
      return n == 2 && (attr & 0x01) ? pair_t_from_163_2(f) : 0;
    case 0x0172:
    case 0x0173:
      if (n != 2 || !(attr & 0x01)) return 0;
      if (pair_u_from_n_1(rc, body, 'u') == 'n') return 0x0146;
      return pair_a_from_u_1(body) == 'a' ? 0x0105 : 0;
    default:
      return 0;
  }
}

}  // namespace

namespace {
// The rows that lower top-1 on the font-made Latin Extended-A set with
// today's models: they run with the lossy rows only.
bool LossyCedillaRow(u16 best) {
  switch (best) {
    case 0x0105:
    case 0x0122:
    case 0x012F:
    case 0x0146:
    case 0x0157:
    case 0x0162:
    case 0x0172:
    case 0x0173:
      return true;
    default:
      return false;
  }
}
}  // namespace

void LatinCedillaPair(const RCMODE *rc, FETREC *f) {
  if (rc == nullptr || f == nullptr || _pcvtData == nullptr) return;
  const int n = _pcvtData->nStrokes;
  if (n < 1 || n > CVT_MAX_STROKES) return;
  const u16 best = _ucMinModels[0];
  if (LossyCedillaRow(best) && (_uPairPassesOff & kPairLatinLossy)) return;
  const int attr = _cModelInfo[0] & 0x7f;
  Take(rc, n < 2 ? CedillaOneStroke(f, best, attr) : CedillaStrokes(rc, f, n, best, attr));
}
