// The base-letter step of the Latin-1 and Latin Extended-A pass: whether
// the body of an accented letter, its strokes without the accent, is
// really the base letter the models chose (a against c, u and n, L
// against r and z, and so on); a new base keeps the accent where the
// selected languages have that letter.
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

// The point of from..to farthest to the left (or right) of the line
// through p[ref] at angle degrees, as seen going along the line on the
// writing surface; -1 for an empty range.
int Side(const PT8 *p, int from, int to, int ref, int angle, bool left, int *dist = nullptr) {
  // Strokes have twelve points, 0 to 11. An index of -1 from an earlier Side call, passed on as
  // from or ref, gives -1 again here.
  if (from < 0 || to > 11 || from > to || ref < 0 || ref > 11) return -1;
  // GetMaxDistSlope picks the greatest signed offset for 1 and the least for 0, and which of them
  // lies on the left depends on the angle. So left at 35 degrees asks for 1, left at 125 for 0,
  // and right at 135 for 1.
  const bool leftIsMax = angle < 45 || angle >= 225;
  int d = 0;
  unsigned char at = 0;
  if (!GetMaxDistSlope(p, from, to, &p[ref], angle, left == leftIsMax ? 1 : 0, &d, &at)) return -1;
  if (dist != nullptr) *dist = d;
  return at;
}

int LowestOf(const PT8 *p, int from, int to) {
  int at = from, v = 0;
  // GetMaxY4ManyPts takes an end one past the last point, hence to + 1.
  GetMaxY4ManyPts(p, from, to + 1, &at, &v);
  return at;
}

// A point no higher than the one before it and lower than the next (a
// valley on the writing surface: y grows downward, so lower is larger).
bool Bottom(const PT8 *p, int k) { return p[k].y >= p[k - 1].y && p[k + 1].y < p[k].y; }
// The mirror of Bottom. On a flat stretch both hold at its last point, and both read k - 1 and k +
// 1, so k must stay within 1..10.
bool Top(const PT8 *p, int k) { return p[k].y <= p[k - 1].y && p[k + 1].y > p[k].y; }

// The index in kBases is the base code: capitals are even and small letters odd, so L is 10 and l
// is 11. The case labels of NewBase and LossyBase use the same numbers, so the order of the string
// must not change.
int BaseOf(u16 letter) {
  static constexpr char kBases[] = "AaCcEeGgIiLlNnOoRrSsTtUuYyZz";
  for (int b = 0; b < kBaseLetters; ++b)
    if (kBases[b] == letter) return b;
  return kBaseNone;
}

}  // namespace

u16 pair_y_from_g_2(const FETREC *f) { return f[1].pts[0].x - f[0].pts[0].x <= 20 ? 'g' : 'y'; }

u16 pair_y_from_i_1(const FETREC *f) {
  const PT8 *p = f->pts;
  // j is the far left point of the start and k that of the part after it. A y needs k more than 8
  // to the right of j and a valley between them: with x = 20 and 29 and a valley at P4 it is a y,
  // with 28 an i.
  const int j = Side(p, 0, 4, 0, 35, true);
  const int k = Side(p, j, 8, j, 125, true);
  if (p[k].x - p[j].x <= 8) return 'i';
  for (int m = j + 1; m < k; ++m)
    if (Bottom(p, m)) return 'y';
  return 'i';
}

u16 pair_g_from_s_1(const FETREC *f) {
  const PT8 *p = f->pts;
  auto dx = [&](int k) { return p[k].x - p[0].x; };
  auto dy = [&](int k) { return p[k].y - p[0].y; };
  // The stroke comes back close to its start, as the bowl of a g does. The distance is squared: 10
  // units (100) pass, 11 (121) do not.
  for (int k = 2; k <= 7; ++k)
    if (dx(k) * dx(k) + dy(k) * dy(k) < 120) return 'g';
  int j = -1, k = -1;
  for (int i = 1; i <= 7 && j < 0; ++i)
    if (Bottom(p, i)) j = i;
  if (j < 0) return 's';
  // Unlike Top, this wants a point strictly higher than both neighbours, so a flat top does not
  // count.
  for (int i = j + 1; i <= 8 && k < 0; ++i)
    if (p[i].y < p[i - 1].y && p[i].y < p[i + 1].y) k = i;
  if (k < 0) return 's';
  // y grows downward, so a positive rise puts the top below the start. A top 1 to 16 units below
  // it, with the valley more than 5 deeper, closes a g's bowl.
  const int rise = p[k].y - p[0].y;
  if (p[j].y - p[k].y > 5 && rise >= 1 && rise <= 16) return 'g';
  // A looser closeness test, by the sum of the x and y distances (24 passes, 25 does not). It is
  // reached only when a valley and a later top exist.
  for (int i = 3; i <= 7; ++i)
    if (std::abs(dx(i)) + std::abs(dy(i)) < 25) return 'g';
  return 's';
}

u16 pair_u_from_o_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int d = 0;
  unsigned char e = 7;
  // e is where the bowl is taken to end, leaving out the rest of the stroke. If it lies within 20
  // degrees of straight above or below the start, the bowl counts as closed.
  GetMaxDistSlope(p, 7, 11, &p[6], 50, 0, &d, &e);
  const int dir = GetTwoPtAnglePreciseB(p[0], p[e]);
  if ((dir >= 70 && dir <= 110) || (dir >= 250 && dir <= 290)) return 'o';
  // c becomes the smallest gap between the start and P6..Pe, the opening of the bowl.
  int c = newGetPointDistB(p[0], p[6]);
  for (int k = 7; k <= e; ++k) {
    const int v = newGetPointDistB(p[0], p[k]);
    if (v < c) c = v;
  }
  unsigned char left = 0, right = 0;
  GetMaxDistSlope(p, 0, e, &p[0], 90, 0, &d, &left);
  GetMaxDistSlope(p, 0, e, &p[0], 90, 1, &d, &right);
  // Open when the gap is at least 3/5 of the width: for a width of 50, a gap of 30 gives u and 29
  // gives o.
  return 5 * c >= 3 * (p[right].x - p[left].x) ? 'u' : 'o';
}

u16 pair_N_from_r_1(const FETREC *f, u16 keep) {
  const PT8 *p = f->pts;
  int s = 0;
  FindStartHookByAng(p, 3, &s, 120);
  int i = -1, j = -1;
  for (int k = s + 1; k <= 10 && i < 0; ++k)
    if (Top(p, k)) i = k;
  if (i < 0) return 'r';
  for (int k = i + 1; k <= 10 && j < 0; ++k)
    if (Bottom(p, k)) j = k;
  if (j < 0) return 'r';
  const int g = GetTwoPtAnglePreciseB(p[s], p[i]);
  // A stem within 30 degrees of level gives no usable line to measure from, so the caller's letter
  // stays. A missing top or valley, in contrast, has already answered r.
  if ((g >= 150 && g <= 210) || g <= 30 || g >= 330) return keep;
  // The valley's distance from the stem's line is the width of the letter: 21 makes an N, 20 an r.
  return std::abs(GetPtLineDist(g, &p[i], &p[j])) >= 21 ? 'N' : 'r';
}

u16 pair_I_from_T_2(const FETREC *f) {
  const int low0 = f[0].pts[LowestOf(f[0].pts, 0, 11)].y, low1 = f[1].pts[LowestOf(f[1].pts, 0, 11)].y;
  // The bar is the stroke whose lowest point is higher up, whichever was written first; on a tie
  // it is the first stroke.
  const int b = low1 < low0 ? 1 : 0;
  const PT8 *bar = f[b].pts, *p = f[1 - b].pts;
  int minX = bar[0].x, maxX = bar[0].x;
  for (int k = 1; k < 12; ++k) {
    if (bar[k].x < minX) minX = bar[k].x;
    if (bar[k].x > maxX) maxX = bar[k].x;
  }
  if (maxX - minX <= 19) return 'I';
  const int r = Side(p, 3, 11, 3, 135, false), l = Side(p, 3, 11, 3, 45, true);
  if (r == l || newGetPointDistB(p[r], p[l]) <= 20) return 'T';
  const int first = r < l ? r : l;
  return first >= 1 && first <= 10 && std::abs(Turn(p, first)) > 120 ? 'I' : 'T';
}

u16 pair_z_from_L(const FETREC *f) {
  const PT8 *p = f->pts;
  int s = 0;
  FindStartHookByAng(p, 3, &s, 115);
  if (s >= 4) return 'L';
  for (int i = s + 1; i <= 3; ++i) {
    // Looks for the right end of a top bar more than 20 long: from x = 10, a point at 31 qualifies
    // and one at 30 does not.
    if (p[i].x - p[s].x <= 20 || p[i].x <= p[i - 1].x) continue;
    int k = i;
    while (k < 10 && p[k + 1].x == p[k].x) ++k;
    if (p[k + 1].x >= p[k].x) continue;
    const int t = std::abs(Turn(p, k));
    // A z turns clockwise here by 30 degrees or more. From 160 degrees on the stroke nearly
    // doubles back, and the side no longer matters.
    return (t >= 30 && tavRecClockwiseB(p[k - 1], p[k], p[k + 1]) > 0) || t >= 160 ? 'z' : 'L';
  }
  return 'L';
}

u16 pair_r_from_L(const FETREC *f, u16 keep) {
  const PT8 *p = f->pts;
  int s = 0;
  FindStartHookByAng(p, 3, &s, 85);
  int b = -1;
  for (int k = s + 1; k <= 8 && b < 0; ++k)
    if (p[k].y > 70 && p[k].y >= p[k - 1].y && p[k + 1].y <= p[k].y) b = k;
  if (b < 0) return keep;
  const int dy = p[b].y - p[s].y, dx = p[b].x - p[s].x;
  // The stem may lean by up to 1.1 times its height; one that leans more, or has no height, cannot
  // be judged.
  if (dy == 0 || std::abs(dx) * 100 > 110 * std::abs(dy)) return keep;
  // Back up to the middle of the stem before the end hook: an r's arch.
  const int midY = (p[s].y + p[b].y) / 2;
  int e = 11;
  // Points after e belong to the end hook and must not count as the arch. For a stem from y = 0 to
  // 80 the middle is 40: coming back to 40 gives r, to 41 gives L.
  FindEndHookByAng(p, b + 1 > 10 ? 10 : b + 1, &e, 75);
  for (int k = b + 1; k <= e && k <= 11; ++k)
    if (p[k].y <= midY) return 'r';
  return 'L';
}

u16 pair_y_from_z_1(const FETREC *f) {
  const PT8 *p = f->pts;
  const int a = Side(p, 0, 2, 0, 40, true);
  const int b = Side(p, a, 6, a, 130, false);
  if (a == b) return 'z';
  const int dir = GetTwoPtAnglePreciseB(p[a], p[b]);
  // The first part, from its left end a to its right end b, must head right within 45 degrees of
  // level, as a z's bar and a y's cup both do.
  if (dir >= 45 && dir <= 314) return 'z';
  int at = 0, d0 = 0, d1 = 0;
  tavGetMaxCurvePointB(p, a, b, 0, &at, &d0);
  tavGetMaxCurvePointB(p, a, b, 1, &at, &d1);
  // A cup is deep for its width: 30 wide and 40 deep gives 120 > 60, a y. A z's bar is nearly flat
  // and goes on to the tests of the downstroke.
  if (3 * (d0 > d1 ? d0 : d1) > 2 * newGetPointDistB(p[a], p[b])) return 'y';
  if (b + 1 > 11) return 'z';
  const int low = LowestOf(p, b + 1, 11);
  const int c = Side(p, b, low, b, 225, false);
  if (c == b) return 'z';
  int d = 0;
  return tavGetMaxCurvePointB(p, b, c, 0, &at, &d) && d > 3 ? 'z' : 'y';
}

int ChangeBaseByRegion(const RCMODE *rc, int base) {
  // The accent is read before any swap, since a swap replaces the code it comes from. When neither
  // the same nor a similar accent fits the selected languages, the best code stays and the result
  // is 0.
  const int t = GetAccentType(_ucMinModels[0]);
  if (SwapResultByBase(rc, base, t)) return 1;
  return SwapResultByBase(rc, base, GetPossibleSimilarAccent(rc, base, t));
}

namespace {

// The new base letter of the body (m strokes) of an accented letter of
// base b, attribute attr; 0 when the letter stays.
u16 NewBase(const RCMODE *rc, const FETREC *body, int m, int b, int attr) {
  // Each bit switches on one test of the row, and the same bit stands for a different test in each
  // case.
  const bool a0 = attr & 0x01, a1 = attr & 0x02, a2 = attr & 0x04, a3 = attr & 0x08, a4 = attr & 0x10;
  const PT8 *p = body[0].pts;
  // pair_L_from_C_1 gets this copy, so the body stays as it was for the tests that follow.
  FETREC s1 = body[0];
  // Within a case the order decides: a return wins over the tests below it, while a later
  // assignment to v replaces an earlier one. For L, a z verdict replaces an r, and a c verdict
  // beats both.
  switch (b) {
    case 1:  // a
      if (m != 1) return 0;
      if (a1 && pair_c_from_a_1(body) == 'c') return 'c';
      // A u verdict is tested again against n; any answer but n, even R, leaves u.
      if (a0 && pair_u_from_a_1(body) == 'u') return pair_u_from_n_1(rc, body, 'u') == 'n' ? 'n' : 'u';
      return 0;
    case 2:  // C
    case 3:  // c
      if (a0 && pair_L_from_C_1(&s1, 'c') == 'L') return 'L';
      if (a1 && pair_c_from_a_1(body) == 'a') return 'a';
      return 0;
    case 4: {  // E
      if (m != 1 || !a0) return 0;
      const u16 v = pairU_C_from_E_1(body);
      if (v == 's') return 's';
      if (v == 'c') return pair_L_from_C_1(&s1, 'c') == 'L' ? 'L' : 'c';
      return 0;
    }
    case 5: {  // e
      if (!a0) return 0;
      const int i = Side(p, 1, 3, 0, 70, true);
      if (tavRecClockwiseB(p[i - 1], p[i], p[i + 1]) > 0) return 'I';
      const int j = Side(p, i + 1, 6, 0, 35, true);
      const int k = Side(p, j + 1, 10, 0, 135, false);
      int at = 0, d = 0;
      return tavGetMaxCurvePointB(p, j, k, 1, &at, &d) && d > 0 ? 'I' : 0;
    }
    case 6:  // G
      return m == 1 && a0 && pair_a_from_G_1(body) == 'a' ? 'a' : 0;
    case 7:  // g
      return m == 2 && a0 && pair_y_from_g_2(body) == 'y' ? 'y' : 0;
    case 9:  // i
      if (m != 1 || !a0 || pair_y_from_i_1(body) != 'y') return 0;
      return confirm_y(body) == 'g' ? 'g' : 'y';
    case 10: {  // L
      u16 v = 0;
      if (a1 && pair_r_from_L(body, 'L') == 'r') {
        if (!a3) {
          // With bit 0x08 set, the r verdict must also pass the r against n test, which may turn
          // it into n or drop it.
          v = 'r';
        } else {
          const u16 w = pair_r_from_n_1(body);
          if (w == 'n' || w == 'r') v = w;
        }
      }
      if (a2 && pair_z_from_L(body) == 'z') v = pair_a_from_z_1(body) == 'a' ? 'a' : 'z';
      if (a0 && pair_L_from_C_1(&s1, 'L') == 'c') return 'c';
      if (a4 && pair_y_from_z_1(body) == 'y') return 'y';
      return v;
    }
    case 11:  // l
      if (!a0 || pair_s_from_l_1(body) != 's') return 0;
      return pair_g_from_s_1(body) == 'g' ? 'g' : 's';
    case 13: {  // n
      if (m == 2) return a1 && pair_R_from_n_2(body, 'n') == 'R' ? 'R' : 0;
      if (m != 1) return 0;
      u16 v = 0;
      if (a1) {
        const u16 w = pair_u_from_n_1(rc, body, 'n');
        if (w == 'u') v = pair_a_from_u_1(body) == 'a' ? 'a' : 'u';
        else if (w == 'R') v = 'R';
      }
      if (a0 && pair_r_from_n_1(body) == 'r') v = 'r';
      if (a2 && pair_a_from_n_1(body) == 'a') v = 'a';
      return v;
    }
    case 14:  // O
    case 15: {  // o
      if (m != 1) return 0;
      u16 v = 0;
      if (a0 && pair_u_from_o_1(body) == 'u') v = 'u';
      if (a3) {
        int d = 0;
        unsigned char low = 0;
        GetMaxDistSlope(p, 0, 4, &p[0], 40, 0, &d, &low);
        if (p[low].y < 71) v = 'e';
      }
      if (a2 && p[11].y > 29 && p[11].x < 71) v = 'G';
      return v;
    }
    case 16:  // R
      if (!a0) return 0;
      if (m == 1) return pair_R_from_n_1(body, 'R') == 'n' ? 'n' : 0;
      return m == 2 && pair_R_from_n_2(body, 'R') == 'n' ? 'n' : 0;
    case 17:  // r
      if (m != 1) return 0;
      if (a0 && pair_r_from_n_1(body) == 'n') return a2 && pair_a_from_n_1(body) == 'a' ? 'a' : 'n';
      if (a1 && pair_N_from_r_1(body, 'r') == 'N') return 'N';
      return 0;
    case 18:  // S
    case 19:  // s
      return a0 && pair_g_from_s_1(body) == 'g' ? 'g' : 0;
    case 20:  // T
      return m == 2 && a0 && pair_I_from_T_2(body) == 'I' ? 'I' : 0;
    case 22:  // U
    case 23: {  // u
      if (m != 1) return 0;
      u16 v = 0;
      // This verdict is held back: it counts only if the n test below answers neither n nor R and
      // the o test does not answer o.
      if (a2 && pair_a_from_u_1(body) == 'a') v = 'a';
      if (a0) {
        const u16 w = pair_u_from_n_1(rc, body, 'u');
        if (w == 'n' || w == 'R') return w;
      }
      if (a1 && pair_u_from_o_1(body) == 'o') return 'o';
      return v;
    }
    case 25: {  // y
      if (m != 1) return 0;
      if (a0 && pair_y_from_z_1(body) == 'z') return 'z';
      if (a1 && confirm_y(body) == 'g') return 'g';
      if (!a2) return 0;
      // Skips the first point when the stroke starts by going up.
      const int j = p[1].y < p[0].y ? 1 : 0;
      const int k = Side(p, j + 1, 4, 0, 135, true);
      int at = 0, d1 = 0;
      // The upper part must be shallow, its chord more than twice its bulge: a chord of 40 passes
      // with a bulge of 19 but not 20.
      if (!tavGetMaxCurvePointB(p, j, k, 0, &at, &d1) || newGetPointDistB(p[j], p[k]) <= 2 * d1) return 0;
      const int j2 = LowestOf(p, k + 1, 9);
      const int k2 = Side(p, j2 + 1, 11, 0, 90, true);
      int d2 = 0;
      if (!tavGetMaxCurvePointB(p, j2, k2, 1, &at, &d2) || newGetPointDistB(p[j2], p[k2]) >= 4 * d2) return 'I';
      return 0;
    }
    case 26:  // Z
    case 27:  // z
      if (m != 1) return 0;
      if (a0 && pair_a_from_z_1(body) == 'a') return 'a';
      if (a1 && pair_y_from_z_1(body) == 'y') return confirm_y(body) == 'g' ? 'g' : 'y';
      return 0;
    default:
      return 0;
  }
}

}  // namespace

namespace {
// The bases whose rows lower top-1 on the Latin-1 or Latin Extended-A
// sets with today's models (a, e, G, n, O, R, r, Z, z): they run with the
// lossy rows only.
bool LossyBase(int base) {
  switch (base) {
    case 1:
    case 5:
    case 6:
    case 13:
    case 14:
    case 16:
    case 17:
    case 26:
    case 27:
      return true;
    default:
      return false;
  }
}
}  // namespace

void Latin1_LatinEx_BasePairWise(FETREC *f, const RCMODE *rc, int attr) {
  if (f == nullptr || rc == nullptr || _pcvtData == nullptr) return;
  const int n = _pcvtData->nStrokes;
  if (n < 2 || n > CVT_MAX_STROKES) return;
  const u16 best = _ucMinModels[0];
  const int base = GetBaseCode(best);
  // Bases with lossy rows stop here while the kPairLatinLossy bit is set in _uPairPassesOff; the
  // other bases go on.
  if (base == kBaseNone || (LossyBase(base) && (_uPairPassesOff & kPairLatinLossy))) return;
  // The accent strokes go last and are dropped from the body.
  FETREC order[CVT_MAX_STROKES] = {};
  int drop[2] = {-1, -1};
  if (IsDieresisChar(best)) {
    // Two dots and at least one body stroke are needed.
    if (n < 3) return;
    // The search for the dots works on a copy, so the caller's strokes keep their order.
    FETREC copy[CVT_MAX_STROKES];
    for (int s = 0; s < n; ++s) copy[s] = f[s];
    if (!GetTopTwoStrokeIdx(copy, &drop[0], &drop[1])) return;
  } else {
    drop[0] = GetTopStrokeIdx(f);
  }
  int m = 0;
  for (int s = 0; s < n; ++s)
    if (s != drop[0] && s != drop[1]) order[m++] = f[s];
  // ExtractBodyFet leaves out one run of strokes, m to n - 1, so the accents must stand together
  // at the end. With four strokes and dots 0 and 2 the order becomes 1, 3, 0, 2 and m is 2.
  for (int s : drop)
    if (s >= 0 && s < n) order[m + (s == drop[1] ? 1 : 0)] = f[s];
  FETREC body[CVT_MAX_STROKES] = {};
  if (m < 1 || !ExtractBodyFet(order, n, body, m, n - 1)) return;
  const u16 v = NewBase(rc, body, m, base, attr);
  const int nb = v == 0 ? kBaseNone : BaseOf(v);
  // The verdict's case counts too: an ŕ whose body is an N becomes Ń.
  if (nb != kBaseNone && nb != base) ChangeBaseByRegion(rc, nb);
}
