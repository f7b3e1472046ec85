// The alphanumeric look-alike pass and its small-letter tests.
#include <algorithm>
#include <cstdlib>

#include "classifier/accent.h"
#include "classifier/codeclass.h"
#include "classifier/geometry.h"
#include "classifier/inkc.h"
#include "classifier/lineoffset.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"
#include "wrapper/plxa_velka.h"

// Settles look-alikes after ranking: AlnumPass reads the best code in _ucMinModels[0] and its
// distance in _unMinDist[0], and the dispatchers it calls replace that code or move that distance
// in place. The low seven bits of _cModelInfo[0] travel as attr and pick the tests a row runs,
// while a set bit in _uPairPassesOff turns a group off. The pair tests take stroke points, mostly
// P0 to P11, find landmarks such as a foot or the top of an arch, and answer with a character
// code. y grows downward, so "lowest" means greatest y. Order matters, because a step sees the
// code left by the step before it.
u32 _uPairPassesOff =
    kPairLowerLossy | kPairUpper | kPairDigitsLossy | kPairSymbolsLossy | kPairCaseLossy | kPairLatinLossy |
    kPairCyrillicLossy | kPairGreekLossy;

namespace {

// First point of greatest (lowest) or least (highest) y over from..to.
int Lowest(const PT8 *p, int from, int to) {
  // The strict comparison keeps the earliest of equal points, and an empty range (from past to)
  // gives from back. The three finders below behave the same way.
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
  // Only the code changes: the new letter takes over the distance of the old one, and the other
  // ranks stay as they are.
  if (v != _ucMinModels[0] && Valid(rc, v)) _ucMinModels[0] = v;
}

// Lowers the best distance, not below 0.
void BringNearer(int d) { _unMinDist[0] = static_cast<u16>(_unMinDist[0] > d ? _unMinDist[0] - d : 0); }

void AddPenalty(int p, bool capped) {
  // The sum is formed in int so that the cap can see past the 16-bit range before narrowing: 65300
  // plus 500 gives 65800 and is stored as 65535 when capped.
  int d = _unMinDist[0] + p;
  _unMinDist[0] = static_cast<u16>(capped && d > 65535 ? 65535 : d);
}

}  // namespace

// Follows the stem to its foot l, then the arch to its top t, and measures how far the stroke
// swings back left after the arch. A swing over 10 is a k, under 5 an h, and 5 to 10 keeps best. A
// stroke whose P1 already lies below P0 also keeps best.
u16 pair_k_from_h(const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  if (p[1].y > p[0].y) return best;
  int l = Lowest(p, 1, 8);
  // With no point of P1..P8 below the start, the start itself serves as the foot and the top is
  // sought from P1 on.
  if (p[l].y <= p[0].y) l = 0;
  int t = Highest(p, l + 1, 9);
  if (p[t].y >= p[l].y) return best;
  // A top that is followed by a move right is left out of the leftmost search, or it would hide
  // the swing. With x 40 at t, then 52, 60, 45, starting at t gives m = t and d = 0, an h;
  // starting one later gives 60 - 45 = 15, a k.
  int from = (t + 1 <= 10 && p[t + 1].x > p[t].x) ? t + 1 : t;
  if (from > 10) return best;
  int m = Leftmost(p, from, 10);
  int r = Rightmost(p, t, m);
  int d = p[r].x - p[m].x;
  if (d > 10) return 'k';
  if (d < 5) return 'h';
  return best;
}

// Asks whether the closing part of the stroke stays more than a quarter of the height below the
// top. With the top at y 0 and the foot at 100, a highest closing point at y 30 is a b (100 < 120)
// and one at y 20 an o (100 > 80).
u16 pair_o_from_b_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int t = Highest(p, 0, 3);
  int l = Lowest(p, 5, 9);
  int e = Highest(p, l + 1, 11);
  return p[l].y + 3 * p[t].y < 4 * p[e].y ? 'b' : 'o';
}

// Needs two strokes and best V or v, since adding 2 to the code gives X or x. The first stroke
// must end more than 20 to the right of the second: ends at 60 and 35 make an X.
u16 confirmVX(const FETREC *f, u16 best) {
  return f[0].pts[11].x - f[1].pts[11].x > 20 ? static_cast<u16>(best + 2) : best;
}

// Takes the stroke that ends lower as the stem and looks for its first leftward step from P4 on.
// An early turn needs a larger hook than a late one: ending 8 left of P6 is still an i, while
// ending 8 left of P9 is a j. A turn in the last segment alone counts as an i.
u16 pair_i_from_j_1(const FETREC *f) {
  const PT8 *p = (f[0].pts[11].y > f[1].pts[11].y) ? f[0].pts : f[1].pts;
  int k = 4;
  while (k <= 11 && p[k].x >= p[k - 1].x) ++k;
  if (k >= 11) return 'i';
  int d = p[11].x - p[k].x;
  return d < (k <= 7 ? -10 : -4) ? 'j' : 'i';
}

// An e starts low, climbs to its top at P2 or later and ends at least 14 below its start; a stroke
// failing either condition is an l.
u16 pair_e_from_l(const FETREC *f) {
  const PT8 *p = f->pts;
  int k = Highest(p, 0, 10);
  return (k < 2 || p[11].y - p[0].y < 14) ? 'l' : 'e';
}

u16 pair_c_from_l_3(FETREC *f) {
  // This call must come first: the box fields maxX, maxY, minX and minY read below are taken from
  // f after it. Other tests that use the box or topIndex and bottomIndex follow the same order.
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  int h = f->maxY - f->minY;
  int yl = p[Leftmost(p, 0, 11)].y;
  // For a height of 90, a c needs its leftmost point more than 30 above the bottom and a width of
  // more than 15.
  return (h < 3 * (f->maxY - yl) && h < 6 * (f->maxX - f->minX)) ? 'c' : 'l';
}

// Looks at where P3 lies against the start: at most 13 left or 4 right of it, and at most 15 below
// or 8 above. A stroke back that close to its start after three steps is taken as a q.
u16 confirm_q(const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  int dx = p[3].x - p[0].x, dy = p[0].y - p[3].y;
  return (dx >= -13 && dx <= 4 && dy >= -15 && dy <= 8) ? 'q' : best;
}

u16 confirmBbDp(const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  if (p[1].y < p[0].y || p[0].y >= 11) return best;
  // A stroke that first rises is measured from P2, so a short lead-in does not shorten the stem.
  const int S = p[2].y < p[0].y ? 2 : 0;
  const int L = Lowest(p, S, 6);
  // When nothing after the foot rises above it, T falls back to the foot and u becomes the whole
  // depth of the stem.
  int T = Highest(p, L + 1, 10);
  if (p[T].y >= p[L].y) T = L;
  // E is the lowest of the last three points, a tie going to the later one, so a small upward
  // flick at the very end does not count as the end height.
  const int E = p[9].y > p[10].y && p[9].y > p[11].y ? 9 : p[10].y > p[11].y ? 10 : 11;
  // u: how far below the start the bowl's top lies (a b's bowl hangs from
  // the middle of its stem); v: how far above the stem's foot the stroke
  // ends (a p's bowl closes at the top).
  const int u = p[T].y - p[S].y, v = p[L].y - p[E].y;
  if (u <= 20 && v <= 20) return best;
  // When both measures pass 20 the larger wins and a tie goes to b: u 35 with v 28 is a b, u 18
  // with v 30 a p.
  return u > 20 && u >= v ? 'b' : 'p';
}

u16 pair_p_from_B_1(const FETREC *f) {
  const PT8 *p = f->pts;
  // The waist between a B's bowls: the last point of P6..P9 lying left of
  // both sides of it.
  int last = -1, at = 0, d = 0;
  // Each waist found becomes the start of the next search, so last ends up holding the latest one.
  // One at P6 still leaves a p; P7 or later makes a B.
  for (int from = 5; GetPeakIdxSlope(p, from, 10, &p[0], 90, 0, &d, &at); from = at) last = at;
  return last >= 7 ? 'B' : 'p';
}

// A c ends clearly above its start: by more than a third of the height, rounded down, so 27 or
// more for a height of 80.
u16 pair_c_from_o_2(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  return p[0].y - p[11].y > (f->maxY - f->minY) / 3 ? 'c' : 'o';
}

// Reads the stroke that starts higher and compares the hook at its top with the one at its tail.
// Start x 60 and leftmost early x 40 make a top hook of 20; a tail from 38 to 45 measures 8 and
// gives an f, a tail from 38 to 62 measures 25 and gives a t.
u16 pair_f_from_t_1(const FETREC *f) {
  const PT8 *p = f[1].pts[0].y < f[0].pts[0].y ? f[1].pts : f[0].pts;
  int b = p[Leftmost(p, 0, 3)].x;
  int a = p[0].x;
  for (int i = 8; i <= 10; ++i)
    if (p[i].x < a) a = p[i].x;
  return (p[0].x - b > 10 && p[11].x - a + 1 < p[0].x - b) ? 'f' : 't';
}

// Returns a penalty, not a code: 500 when the upper stroke's tail runs more than 20 left from P9
// to P11 while going down. On equal start heights it reads the second stroke, where
// pair_f_from_t_1 reads the first.
int PAIR_confirm_2stk_t_1(const FETREC *f) {
  const PT8 *p = f[1].pts[0].y <= f[0].pts[0].y ? f[1].pts : f[0].pts;
  return (p[11].x < p[9].x && p[9].y < p[11].y && p[9].x - p[11].x > 20) ? 500 : 0;
}

int PAIR_confirm_2stk_t(const FETREC *f) { return tavIsStraightLine(&f[0], 20) ? 0 : 1000; }

// Judges the first four points of the first stroke: if the line between their leftmost and
// rightmost points is steeper than it is wide the stroke is a t's stem, otherwise a z's top bar.
u16 pair_t_from_z_1(const FETREC *f) {
  const PT8 *p = f[0].pts;
  int l = Leftmost(p, 0, 3), r = Rightmost(p, 0, 3);
  return std::abs(p[r].x - p[l].x) < std::abs(p[l].y - p[r].y) ? 't' : 'z';
}

int PAIR_confirm_2stk_k(const FETREC *f) { return PAIR_IsCLikeShape(f[1].pts, 0, 11, 16) ? 0 : 1000; }

// Finds the bend l in P3..P9 and the end e in P9..P11, then the largest bulge d between them. Over
// 11 is an r and under 4 a v; from 4 to 11 the direction and size of the turn at l decide.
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

// Measures how far the tail hangs below the bowl.
u16 pair_a_from_q(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  int h = f->maxY - f->minY, w = f->maxX - f->minX;
  int k = Leftmost(p, 0, 11);
  // From a leftmost point in the first half, walks on down to the bottom of the bowl, P7 at the
  // latest, so that b covers the tail and not the lower half of the bowl.
  if (k <= 6)
    while (k < 7 && p[k + 1].y >= p[k].y) ++k;
  int b = f->maxY - p[k].y;
  // For a height of 70 the limits are 23 and 30: b of 20 is an a, b of 27 is an a if the letter is
  // wider than 70, and b of 35 is a q unless the lowest point falls at P10 or later.
  if (b < h / 3 || f->bottomIndex >= 10 || (b < 3 * h / 7 && h < w)) return 'a';
  return 'q';
}

// The first local top in P2..P5 decides: at P2, or less than 16 right of the start, it closes a
// bowl and gives g; farther right it is the second arm of a y. With no such top the answer is y.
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
  // The opening between the start s and the later top t is weighed against the depth m of the left
  // side; below 0.54 of it the letter counts as closed. With a depth of 60, an opening of 32 is an
  // a (1600 < 1620) and one of 33 a u.
  return 50 * (p[t].x - p[s].x) < 27 * std::abs(m) ? 'a' : 'u';
}

// Looks for the point farthest right on the stroke that starts higher. Inside the stroke it is the
// belly of a 5; at P0 or P11 the answer stays t.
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

// An s needs a rightward step followed later by a leftward one, counted from P1 on. x values 60,
// 40, 30, 35, 50 are a c, and a further 45 makes them an s.
u16 pair_c_from_s_4(const FETREC *f) {
  const PT8 *p = f->pts;
  bool right = false;
  for (int k = 1; k <= 10; ++k) {
    if (p[k + 1].x > p[k].x) right = true;
    else if (p[k + 1].x < p[k].x && right) return 's';
  }
  return 'c';
}

u16 pair_q_from_g_1(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int b = f->bottomIndex;
  // A bottom at P0 has no point before it to turn from.
  if (b < 1 || b > 10) return 'g';
  // The tail of a q comes out at or right of where it went down and does not turn too sharply at
  // the bottom; otherwise it is a g.
  return (p[b + 1].x >= p[b - 1].x && newGetThreePtAngleB(p[b - 1], p[b], p[b + 1]) >= -50) ? 'q' : 'g';
}

u16 confirm_y_resampled(const RCPOINT *q, u16 best) {
  int s = 0;
  // The search begins from the highest of the first four points, so a rise at the very start is
  // not taken for the second arm.
  for (int k = 1; k <= 3; ++k)
    if (q[k].y < q[s].y) s = k;
  for (int j = s + 1; j <= 13; ++j)
    if (q[j].y < q[j - 1].y && q[j].y <= q[j + 1].y) return q[j].x - q[0].x > 15 ? 'y' : 'g';
  return best;
}

u16 pair_g_from_s_vote(const RCPOINT *q, FETREC *f, u16 best) {
  int a = 0;
  for (int k = 1; k <= 12; ++k)
    if (q[k].x < q[a].x) a = k;
  // Besides giving no verdict, this keeps q[a - 1] below inside the stroke.
  if (a == 0) return best;
  if (tavRecClockwise(q[a - 1], q[a], q[a + 1]) > 0) return 'g';
  // The first local top after a: a run of equal heights counts as one
  // point, the top being its last.
  int t = -1;
  for (int k = a + 1; k <= 18;) {
    int r = k;
    while (r + 1 <= 23 && q[r + 1].y == q[k].y) ++r;
    if (r > 18) break;
    if (q[k].y <= q[k - 1].y && r + 1 <= 23 && q[r + 1].y > q[k].y) {
      t = r;
      break;
    }
    k = r + 1;
  }
  int u = 15;
  for (int k = 16; k <= 22; ++k)
    if (q[k].y > q[u].y) u = k;
  // When nothing from point 15 on lies below the start, the tail walk further down begins at the
  // start.
  if (q[u].y <= q[0].y) u = 0;
  bool flag = false;
  // With no plain top after a, the flag stands as a vote for s unless the slanted scan finds a
  // rise of 200 or more. If that scan finds no top either, top stays at -32768, the difference is
  // under 200 and the vote remains.
  if (t < 0) {
    flag = true;
    t = a + 1;
    if (a + 1 < u - 1) {
      auto height = [&](int h) { return h == a ? 0 : tavGetYDist16(100, q[a], q[h]); };
      int top = -32768, low = 0;
      for (int h = a + 1; h <= u - 2; ++h) {
        const int y0 = height(h - 1), y1 = height(h), y2 = height(h + 1);
        if (y1 >= y0 && y1 > y2) {
          t = h;
          top = y1;
        }
        if (y1 <= y0 && y1 < y2) low = y1;
      }
      flag = top - low < 200;
    }
  }
  int sv = 0, gv = 0;
  const int reach = newGetPointDist(q[0], q[t]);
  // A start far from the top t speaks for s and a close one for g; a distance of 13 to 33 casts no
  // vote.
  if (reach > 33) ++sv;
  if (flag) ++sv;
  if (reach <= 12) ++gv;
  // A neighbour closer than 10 is skipped when there is a point beyond it, since so short a step
  // would make the angle at t unreliable.
  const int next = (t + 2 <= 23 && newGetPointDist(q[t], q[t + 1]) < 10) ? t + 2 : t + 1;
  const int c = std::abs(newGetThreePtAngle(q[t - 1], q[t], q[next]));
  // A top below y 40 can only vote s. Higher up, an angle of 85 or more gives g two votes and 65
  // to 84 one; 55 to 64 counts for g only at y 35 or above. So an angle of 60 votes g at y 35 and
  // not at y 38.
  if (q[t].y > 40) {
    if (c <= 45) ++sv;
  } else if (c >= 85) {
    gv += 2;
  } else if (c > 64 || (q[t].y <= 35 && c > 54)) {
    ++gv;
  } else if (c <= 45) {
    ++sv;
  }
  // Down the tail: on to each point no farther right of the slanted line
  // through the leftmost point, then the rightward run below y 70.
  for (int k = u + 1; k <= 23; ++k)
    if (tavGetXDist16(60, q[a], q[k]) <= tavGetXDist16(60, q[a], q[u])) u = k;
  const int h = q[u].y;
  int r = 0;
  for (int k = u + 1; k <= 23; ++k)
    if (q[k].y < 70 && q[k].x > q[k - 1].x) r += q[k].x - q[k - 1].x;
  // The rightward run is tripled before it meets the width: for a width of 60, a run of 21 to 40
  // gives g one vote and 41 or more gives two.
  r *= 3;
  GetMinMaxValue4OneStroke(f, 0);
  const int w = f->maxX - f->minX;
  if (2 * w < r) gv += 2;
  else if (w < r) ++gv;
  if (h < q[t].y) ++sv;
  if (sv > gv) return 's';
  if (gv > sv) return 'g';
  return best;
}

namespace {

// The first stroke of the character resampled to 24 points, in scratch
// of its own so the converted ink stays as the other tests read it; null
// when the ink cannot be resampled.
const RCPOINT *Resampled24(const RCMODE *rc, const INKC *ink) {
  // The buffer is shared by all calls, so a returned pointer holds its points only until the next
  // call; finish with it before calling a test that resamples again.
  static CVTDATA resampled;
  if (rc == nullptr || ink == nullptr || !ResampleInk(rc, ink, &resampled, 24) || resampled.nStrokes < 1)
    return nullptr;
  return resampled.stroke[0].points;
}

}  // namespace

u16 pair_g_from_s_1_resampled(const RCMODE *rc, const INKC *ink, FETREC *f, u16 best) {
  const RCPOINT *q = Resampled24(rc, ink);
  return q == nullptr ? best : pair_g_from_s_vote(q, f, best);
}

u16 pair_g_from_q_1(const RCMODE *rc, const INKC *ink, FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int L = f->bottomIndex;
  if (L >= 1 && L < 10) {
    int T = 0;
    // The sum telescopes: each direction added in one step is taken off in the step before, which
    // leaves the direction of the segment after the bottom minus that of the last segment.
    for (int b = L; b <= 9; ++b) T += newGetTwoPtAngleB(p[b], p[b + 1]) - newGetTwoPtAngleB(p[b + 1], p[b + 2]);
    // A tail that does not lead left into the bottom, or that turns by 50 or less after it, is
    // settled by comparing the two directions at the bottom. Other shapes go on to the vote.
    if (p[L].x >= p[L - 1].x || T <= 50)
      return newGetTwoPtAngleB(p[L], p[L - 1]) < newGetTwoPtAngleB(p[L], p[L + 1]) ? 'g' : 'q';
  } else if (L >= 10 && p[L - 1].x - p[11].x <= 10) {
    return 'q';
  }
  // The vote's tie counts as g here; without ink to resample there is
  // no vote and the q stays.
  const RCPOINT *q = Resampled24(rc, ink);
  if (q == nullptr) return 'q';
  const u16 v = pair_g_from_s_vote(q, f, 'q');
  return v == 'q' ? 'g' : v;
}

u16 pair_q_from_y_1(const RCMODE *rc, const INKC *ink, const FETREC *f, u16 best) {
  const RCPOINT *q = Resampled24(rc, ink);
  if (q == nullptr) return best;
  const u16 v = confirm_y_resampled(q, best);
  if (v == 'y') return v;
  const PT8 *p = f->pts;
  int i = 0;
  while (i <= 10 && p[i + 1].x <= p[i].x) ++i;
  int b = 11;
  // b is the next leftward step after the opening one, or the end of the stroke if there is none;
  // it marks how far the second arm reaches.
  for (int k = i <= 10 ? i + 2 : 2; k <= 10; ++k)
    if (p[k + 1].x < p[k].x) {
      b = k;
      break;
    }
  const int run = std::abs(p[1].x - p[0].x) + std::abs(p[2].x - p[1].x) + std::abs(p[3].x - p[2].x);
  // The divisions round down in this order: a run of 20 gives 6, then 30, then 15, so a gap of 11
  // is a q and one of 12 keeps v.
  return std::abs(p[0].x - p[b].x) + 3 < run / 3 * 5 / 2 ? 'q' : v;
}

namespace {

// The first point of from..to with the greatest (max) or least signed
// distance from the line through p[ref] in the direction given; -1 when
// the range is empty.
int Far(const PT8 *p, int from, int to, int ref, int angle, bool max) {
  // A failed search also answers -1, so test the result before using it as an index. ref is not
  // checked here and must lie in 0..11.
  if (from < 0 || to > 11 || from > to) return -1;
  int dist = 0;
  unsigned char at = 0;
  if (!GetMaxDistSlope(p, from, to, &p[ref], angle, max ? 1 : 0, &dist, &at)) return -1;
  return at;
}

// Reads both neighbours, so k must be in 1..10.
int TurnAt(const PT8 *p, int k) { return newGetThreePtAngleB(p[k - 1], p[k], p[k + 1]); }

}  // namespace

// How far right of its start the stroke ends tells p from r, and from n in the next test with a
// lower limit: an end 12 to the right is a p here and an n there.
u16 pair_p_from_r_1(const FETREC *f) { return f->pts[11].x - f->pts[0].x > 14 ? 'r' : 'p'; }
u16 pair_p_from_n_1(const FETREC *f) { return f->pts[11].x - f->pts[0].x > 9 ? 'n' : 'p'; }

u16 pair_c_from_r_2(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  return f->pts[0].x - f->minX < 4 ? 'r' : 'c';
}

// Compares the top of the bowl with the start. Only when the bowl begins more than 22 below the
// start is there a stem tall enough for a d; if nothing rises after the foot, c stays at the start
// and the answer is a.
u16 pair_a_from_d_1(const FETREC *f) {
  const PT8 *p = f->pts;
  const int i = Lowest(p, 0, 5);
  int c = 0;
  if (i + 1 <= 9) {
    const int h = Highest(p, i + 1, 9);
    if (p[h].y < p[i].y) c = h;
  }
  return p[c].y - p[0].y > 22 ? 'd' : 'a';
}

u16 pair_d_from_a_1(const FETREC *f) {
  int k = 0, d = 0;
  return tavGetMaxCurvePointB(f->pts, 0, 3, 1, &k, &d) && d > 10 ? 'a' : 'd';
}

u16 pair_g_from_f_1(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int b = f->bottomIndex;
  if (b < 1 || b > 10) return 'f';
  // The sum is the test for an average heading of 270 or more from P0 and P1 to P4; together with
  // a bottom that carries on to the left it makes a g.
  return (p[b + 1].x < p[b - 1].x && newGetTwoPtAngleB(p[0], p[4]) + newGetTwoPtAngleB(p[1], p[4]) >= 540) ? 'g'
                                                                                                          : 'f';
}

u16 pair_F_from_f_2(const FETREC *f) {
  const PT8 *p = f[0].pts;
  // Walks back from the end over segments at least as wide as they are tall. At least two are
  // needed to form a foot bar; the walk stops at P3, which keeps both neighbours for the turn
  // test.
  int n = 11;
  while (n >= 4 && std::abs(p[n].x - p[n - 1].x) >= std::abs(p[n].y - p[n - 1].y)) --n;
  if (n > 9) return 'f';
  const int t = std::abs(TurnAt(p, n));
  return (t < 60 || t > 150) ? 'f' : 'F';
}

u16 pair_h_from_k_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int i = 6;
  // Equal heights take the later point, so a flat top is measured from its right end.
  for (int k = 7; k <= 11; ++k)
    if (p[k].y <= p[i].y) i = k;
  if (i >= 10) return 'h';
  int total = p[i].x - p[i + 1].x;
  if (total <= 2) return 'h';
  // Adds up the unbroken leftward run after the top, ending at the first step under 3. x values
  // 70, 66, 62 give 8 and a k; a single step of 4 is not over 4 and leaves an h.
  for (int j = i + 1; j <= 10 && p[j].x - p[j + 1].x >= 3; ++j) total += p[j].x - p[j + 1].x;
  return total > 4 ? 'k' : 'h';
}

// Walks down to the first valley a, then up to the next top b. Both must end before the last
// point, or the letter is an N; the turn at the valley then decides.
u16 pair_N_from_w_2(const FETREC *f) {
  const PT8 *p = f->pts;
  int a = 1;
  while (a <= 9 && p[a + 1].y >= p[a].y) ++a;
  if (a > 9) return 'N';
  int b = a + 1;
  while (b <= 9 && p[b + 1].y <= p[b].y) ++b;
  if (b > 9) return 'N';
  const int t = newGetThreePtAngleB(p[1], p[a], p[b - 1]);
  return (t >= 0 && t <= 165) ? 'w' : 'N';
}

u16 pair_f_from_z_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int c = 0;
  const int h = Highest(p, 1, 5);
  if (p[h].y < p[0].y) c = h;
  return p[0].y - p[c].y < 21 ? 'z' : 'f';
}

u16 pair_h_from_a_5(const FETREC *f) {
  const PT8 *p = f->pts;
  int a = 2;
  while (a <= 10 && p[a + 1].y >= p[a].y) ++a;
  if (a > 10) a = 9;
  return std::abs(TurnAt(p, a)) >= 90 ? 'h' : 'a';
}

u16 pair_n_from_h_2(const FETREC *f) {
  const PT8 *p = f->pts;
  return p[Highest(p, 6, 11)].y - p[0].y < 26 ? 'n' : 'h';
}

u16 pair_h_from_n_2(const FETREC *f) {
  const PT8 *p = f->pts;
  // Same measure as pair_n_from_h_2 but with a higher limit, so that a gap of 26 to 31 leaves each
  // letter as it was: an h row sees an h, an n row an n.
  return p[Highest(p, 6, 11)].y - p[0].y < 32 ? 'n' : 'h';
}

u16 pair_m_from_n_6(const FETREC *f) {
  const PT8 *p = f->pts;
  for (int k = 1; k <= 10; ++k)
    if (p[k].y > p[k - 1].y && p[k].y > p[k + 1].y) return 'm';
  return 'n';
}

// A b closes near its stem: the end must lie less than 24, or less than half the width if that is
// smaller, to the right of the lowest point of P4..P8.
u16 pair_b_from_h_1(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int d = Lowest(p, 4, 8);
  const int half = (f->maxX - f->minX) / 2;
  return p[11].x - p[d].x < (half < 24 ? half : 24) ? 'b' : 'h';
}

u16 pair_r_from_h_1(const FETREC *f) {
  const PT8 *p = f->pts;
  // e is the depth the last arm reaches. If the stroke flicks up at the end, the low point before
  // the flick stands in for P11, so an h with a rising exit is not read as an r, whose arm stays
  // above y 60.
  int e = p[11].y;
  if (p[11].y < p[10].y) {
    if (p[9].y < p[10].y) e = p[10].y;
    else if (p[8].y < p[9].y || p[7].y < p[8].y) e = p[8].y > p[9].y ? p[8].y : p[9].y;
  }
  return e < 60 ? 'r' : 'h';
}

u16 pair_r_from_n_1(const FETREC *f) { return pair_r_from_h_1(f) == 'h' ? 'n' : 'r'; }

u16 pair_k_from_h_6(const RCPOINT *q, u16 best) {
  int i = 17;
  for (int k = 18; k <= 23; ++k)
    if (q[k].y <= q[i].y) i = k;
  for (int j = i; j <= 22; ++j)
    if (q[j + 1].x < q[j].x) return 'k';
  return best;
}

u16 pair_k_from_n_5(const RCPOINT *q, u16 best) {
  // A top that is not found counts as y -1. With none the difference is 0 and best stays; with one
  // at y 30 it is 31 and the search for the leg goes on.
  int tops[2] = {-1, -1}, found = 0;
  for (int k = 1; k <= 22 && found < 2; ++k)
    if (q[k].y < q[k - 1].y && q[k].y < q[k + 1].y) tops[found++] = q[k].y;
  if (std::abs(tops[0] - tops[1]) <= 20) return best;
  int i = 13;
  for (int k = 14; k <= 23; ++k)
    if (q[k].y <= q[i].y) i = k;
  for (int j = i; j <= 21; ++j)
    if (q[j + 1].x < q[j].x) return 'k';
  return best;
}

// Finds the left side L, the top T after it and the low points B1 and B2 on either side of T. An a
// needs T to stand more than 8 off the line from B1 to B2, as a stem does after a closed bowl; a c
// has no such top or no downstroke after it.
u16 pair_c_from_a_1(const FETREC *f) {
  const PT8 *p = f->pts;
  const int L = Far(p, 1, 6, 1, 90, false);
  int dist = 0, T = 0;
  if (!GetPeakIdxSlope(p, L, 11, &p[L], 0, 1, &dist, &T)) return 'c';
  const int B1 = Far(p, L + 1, T - 1, L, 0, false);
  if (B1 < 0) return 'a';
  const int B2 = Far(p, T + 1, 11, T, 0, false);
  if (B2 < 0) return 'c';
  if (tavRecClockwiseB(p[B1], p[T], p[B2]) <= 0) return 'c';
  return std::abs(GetPtLineDist(newGetTwoPtAngleB(p[B1], p[B2]), &p[B1], &p[T])) > 8 ? 'a' : 'c';
}

u16 pair_a_from_z_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int s = 0;
  FindStartHookByAng(p, 1, &s, 130);
  const int e = Far(p, 3, 9, 2, 145, false);
  const int m = Far(p, s, e, s, 135, true);
  if (m < 0) return 'a';
  int dist = 0, pk = 0;
  // A peak between the two corners that lies below y 40 and less than 18 left of m belongs to a
  // bowl, not to the diagonal of a z.
  if (GetPeakIdxSlope(p, m, e, &p[m], 0, 0, &dist, &pk) && p[m].x - 18 < p[pk].x && p[pk].y > 40) return 'a';
  // A slanted line from m to e that bows by at most 10 is the diagonal of a z and ends the test.
  const int dir = GetTwoPtAnglePreciseB(p[m], p[e]);
  if (dir >= 200 && dir <= 255) {
    int extreme = 0;
    unsigned char at = 0;
    if (GetMaxDistSlope(p, m, e, &p[m], dir, dir > 224 ? 1 : 0, &extreme, &at) && extreme >= -10 && extreme <= 10)
      return 'z';
  }
  if (e >= 10) return 'z';
  // Otherwise the tail is followed until it crosses the line from m to e. A crossing more than 29
  // from e encloses a bowl and gives a; a closer one is just the corner loop of a z.
  for (int d = e + 1; d <= 10; ++d) {
    PT8 x{};
    if (tavGetIntersectPt(p[m], p[e], p[d], p[d + 1], &x)) return newGetPointDistB(x, p[e]) > 29 ? 'a' : 'z';
  }
  return 'z';
}

u16 pair_x_from_y_2(const FETREC *f) {
  const int h1 = newGetTwoPtAngleB(f[0].pts[0], f[0].pts[11]), h2 = newGetTwoPtAngleB(f[1].pts[0], f[1].pts[11]);
  const PT8 *S = f[0].pts, *D = f[0].pts;
  if (h1 > 270 && h2 < 270) D = f[1].pts;
  else if (h1 < 270 && h2 > 270) S = f[1].pts;
  // Finds the segment of S where D crosses it. Later hits overwrite earlier ones, and with no hit
  // e stays 11, which reads as a y.
  int e = 11;
  for (int k = 0; k <= 10; ++k) {
    const RCRECT box{D[k].y, D[k + 1].x, D[k].x, D[k + 1].y};
    for (int j = 1; j <= 11; ++j) {
      const RCRECT seg{S[j - 1].y, S[j - 1].x, S[j].x, S[j].y};
      if (tavRectInRect(&box, seg)) e = j;
    }
  }
  // The strokes of an x cross well before the end of S; a y has the crossing in the last segments
  // or within 10 of the end's height.
  return (e > 9 || S[e].y >= S[11].y - 10) ? 'y' : 'x';
}

namespace {

// The first segment of the walk from k (step -1 or +1, while k stays
// above stop going back or below stop going on) that meets the
// horizontal at y; false when none does.
bool CrossAt(const PT8 *p, int k, int stop, int step, int y, PT8 *x) {
  // y goes into an unsigned char below, so a level above the box must stop here: a top at y 5 less
  // 10 would wrap to 251.
  if (y < 0 || y > 255) return false;
  const PT8 a{0, static_cast<unsigned char>(y)}, b{100, static_cast<unsigned char>(y)};
  for (; step < 0 ? k > stop : k < stop; k += step)
    if (tavGetIntersectPt(p[k], p[k + step], a, b, x)) return true;
  return false;
}

}  // namespace

// Compares the valley between the two tops with the arch under the second, both 10 away from their
// extreme point. A valley 20 wide with an arch of 14 is an a, with an arch of 26 an n. A valley of
// 5 or less is a retraced stem, so n; a landmark or crossing not found gives a.
u16 pair_a_from_n_1(const FETREC *f) {
  const PT8 *p = f->pts;
  const int t1 = Far(p, 0, 3, 0, 0, true);
  const int l = Far(p, t1 + 1, 6, 5, 0, false);
  if (l < 0 || l <= t1) return 'a';
  const int t2 = Far(p, l + 1, 10, 9, 0, true);
  if (t2 < 0) return 'a';
  PT8 x1{}, x2{}, x3{}, x4{};
  if (!CrossAt(p, l, t1, -1, p[l].y - 10, &x1)) return 'a';
  if (!CrossAt(p, l, t2, +1, p[l].y - 10, &x2)) return 'a';
  const int w1 = x2.x - x1.x;
  if (w1 <= 5) return 'n';
  if (t2 > 9) return 'a';
  if (!CrossAt(p, t2, l, -1, p[t2].y + 10, &x3)) return 'a';
  if (!CrossAt(p, t2, 10, +1, p[t2].y + 10, &x4)) return 'a';
  return x4.x - x3.x < w1 ? 'a' : 'n';
}

u16 pair_R_from_n_1(const FETREC *f, u16 def) {
  const PT8 *p = f->pts;
  const int h = Far(p, 0, 4, 0, 150, true);
  const int l = Far(p, h + 1, 6, 5, 30, false);
  if (l < 0) return def;
  const int b = GetTwoPtAnglePreciseB(p[h], p[l]);
  if (b < 225) return def;
  const int h2 = Far(p, l + 1, 9, 9, 150, true);
  if (h2 < 0) return def;
  const int e = Far(p, h2 + 1, 11, 11, 30, false);
  if (e < 0) return def;
  int pd = 0, peak = 0;
  if (!GetPeakIdxSlope(p, h2, e, &p[h], b, 0, &pd, &peak)) return def;
  int g = 0;
  unsigned char at = 0;
  if (!GetMaxDistSlope(p, h2, peak, &p[h], b, 1, &g, &at)) return def;
  // The dip toward the stem must stay under two thirds of the bulge before it: with a bulge of 30,
  // a dip distance of 19 is an R and 20 an n.
  return 3 * pd < 2 * g ? 'R' : 'n';
}

u16 pair_u_from_n_1(const RCMODE *rc, const FETREC *f, u16 def) {
  // Here the a verdict just means "not an n", so it is passed on as u. The R test is tried when
  // the mode has bit 0x40, and def comes back if it cannot decide.
  if (pair_a_from_n_1(f) == 'a') return 'u';
  if (rc != nullptr && (rc->recogMode & 0x40)) return pair_R_from_n_1(f, def);
  return 'n';
}

// best is a reference, so each verdict is at once visible to the steps after it, while the row
// stays the one chosen on entry. Returns 1 when the letter has a row, even if nothing changed, and
// 0 otherwise. Where a row tests two bits without returning in between, the later verdict stands.
int PairRec4GeneralEngLower(RCMODE *rc, const INKC *ink, FETREC *fet, int n, int attr) {
  u16 &best = _ucMinModels[0];
  const bool any = attr != 0;
  const bool lossy = !(_uPairPassesOff & kPairLowerLossy);
  // The lead of the best candidate over the second. Rows limited to 350 act only on close calls
  // and leave a clear winner alone.
  const int gap1 = static_cast<int>(_unMinDist[1]) - _unMinDist[0];
  switch (best) {
    case 'i':
      if (n == 2 && gap1 <= 349 && _ucMinModels[1] == 'j' && any && lossy)
        best = pair_i_from_j_1(fet);
      return 1;
    case 'j':
      if (n == 2 && any && lossy) best = pair_i_from_j_1(fet);
      return 1;
    case 'k':
      if (n == 1 && (attr & 0x01) && lossy) {
        best = pair_h_from_k_1(fet);
        // An h from the 12 points is checked once more on the raw ink; h is passed in as the
        // default, so an undecided check keeps it.
        if (best == 'h') best = pair_h_from_k(ink, best);
      }
      if (n == 2 && (attr & 0x02)) AddPenalty(PAIR_confirm_2stk_k(fet), false);
      return 1;
    case 'l':
      if (n == 1 && lossy) {
        if (attr & 0x01) best = pair_e_from_l(fet);
        if (attr & 0x04) best = pair_c_from_l_3(fet);
      }
      return 1;
    case 'o':
      if ((attr & 0x01) && lossy) best = confirm_q(fet, best);
      if ((attr & 0x02) && lossy) best = pair_c_from_o_2(fet);
      return 1;
    case 'g':
      if (n == 1 && (attr & 0x01)) {
        const int gap2 = static_cast<int>(_unMinDist[2]) - _unMinDist[0];
        const int gap3 = static_cast<int>(_unMinDist[3]) - _unMinDist[0];
        // The y test on the resampled stroke lowers top-1 with today's
        // models: it runs with the lossy rows only.
        if (lossy && (_ucMinModels[1] == 'y' || _ucMinModels[1] == 'z' || (_ucMinModels[2] == 'y' && gap2 < 100) ||
                      (_ucMinModels[3] == 'y' && gap3 < 150))) {
          const RCPOINT *q = Resampled24(rc, ink);
          if (q != nullptr) best = confirm_y_resampled(q, best);
          if (best == 'y') return 1;
        }
        // The s vote runs only for a stroke that is still a g after the q test.
        best = pair_q_from_g_1(fet);
        if (best == 'g') best = pair_g_from_s_1_resampled(rc, ink, fet, best);
      }
      return 1;
    case 's':
      if (n == 1) {
        if (attr & 0x02) best = pair_g_from_s_1_resampled(rc, ink, fet, best);
        if (attr & 0x08) best = pair_c_from_s_4(fet);
      }
      return 1;
    case 'y':
      if (n == 1 && (attr & 0x01)) {
        best = pair_q_from_y_1(rc, ink, fet, best);
        // The y test can answer q from the spacing of the arms alone, so the shape of the bottom
        // then settles q against g.
        if (best == 'q') best = pair_q_from_g_1(fet);
      }
      if (n == 2 && any && lossy) best = pair_x_from_y_2(fet);
      return 1;
    case 'q':
      if (n == 1 && (attr & 0x01)) {
        best = pair_g_from_q_1(rc, ink, fet);
        if (best != 'q') return 1;
      }
      if (n == 1 && lossy) {
        if (attr & 0x02) {
          best = pair_a_from_q(fet);
          if (best != 'q') return 1;
        }
        // Only a y is taken from confirm_y; its g answer leaves the q in place.
        if ((attr & 0x04) && confirm_y(fet) == 'y') best = 'y';
      }
      return 1;
    case 'u':
      if (n == 1 && gap1 <= 350) {
        if ((attr & 0x01)) {
          best = pair_u_from_n_1(rc, fet, 'u');
          if (best != 'u') return 1;
        }
        if ((attr & 0x02) && lossy) best = pair_a_from_u_1(fet);
      }
      return 1;
    case 'a':
      if (n == 1 && lossy) {
        // The tests run in a fixed order and the first one to refuse the a ends the row, so later
        // bits matter only while the letter is still an a.
        if (attr & 0x02) {
          best = pair_a_from_n_1(fet);
          if (best != 'a') return 1;
        }
        if (attr & 0x01) {
          best = pair_a_from_u_1(fet);
          if (best != 'a') return 1;
        }
        if (attr & 0x08) {
          best = pair_a_from_q(fet);
          if (best != 'a') return 1;
        }
        if (attr & 0x10) {
          best = pair_d_from_a_1(fet);
          if (best == 'd') {
            // A d verdict also lowers the distance by 200, which strengthens this entry against
            // others it is compared with.
            BringNearer(200);
            return 1;
          }
        }
        if (attr & 0x20) best = pair_c_from_a_1(fet);
      }
      return 1;
    case 'c':
      if ((attr & 0x02) && lossy) best = pair_c_from_a_1(fet);
      return 1;
    case 'd':
      if (n == 1 && _ucMinModels[1] == 'a' && lossy) {
        if (attr & 0x01) {
          best = pair_a_from_d_1(fet);
          if (best != 'd') return 1;
        }
        if (attr & 0x02) {
          best = pair_d_from_a_1(fet);
          if (best == 'd') BringNearer(200);
        }
      }
      return 1;
    case 'f':
      if (n == 1 && gap1 <= 350 && any) best = pair_g_from_f_1(fet);
      if (n == 2) {
        if (attr & 0x01) best = pair_f_from_t_1(fet);
        if ((attr & 0x02) && (rc->recogMode & 0x40)) best = pair_F_from_f_2(fet);
      }
      return 1;
    case 'h':
      if (n == 1 && lossy) {
        if (attr & 0x10) {
          best = pair_h_from_a_5(fet);
          if (attr == 0x10) return 1;
        }
        if (attr & 0x20) {
          const RCPOINT *q = Resampled24(rc, ink);
          if (q != nullptr) best = pair_k_from_h_6(q, best);
        }
        if (attr & 0x02) {
          best = pair_n_from_h_2(fet);
          // An n found in place of an h still has to pass the u test, with n as its default.
          if (best == 'n') best = pair_u_from_n_1(rc, fet, 'n');
        }
        if (best != 'h') return 1;
        if (attr & 0x04) {
          best = pair_h_from_k_1(fet);
          if (best != 'h') return 1;
        }
        if (attr & 0x08) best = pair_r_from_h_1(fet);
        if (any && best == 'h') best = pair_b_from_h_1(fet);
      }
      return 1;
    case 'n':
      if (n == 1 && lossy) {
        u16 v = 'n';
        // Bit 0x02 is looked at only when bit 0x01 is clear. v follows the verdict so that the r
        // test runs on an n and the a-against-u test on a u.
        if (attr & 0x01) {
          v = best = pair_u_from_n_1(rc, fet, 'n');
        } else if (attr & 0x02) {
          v = best = pair_h_from_n_2(fet);
          if (v == 'n') v = best = pair_p_from_n_1(fet);
        }
        bool skip = false;
        if (v == 'n') {
          if (attr & 0x04) v = best = pair_r_from_n_1(fet);
          else skip = true;
        }
        if (!skip && v == 'u' && (attr & 0x08)) best = pair_a_from_u_1(fet);
        if (attr & 0x10) {
          const RCPOINT *q = Resampled24(rc, ink);
          if (q != nullptr) best = pair_k_from_n_5(q, best);
        }
        if (attr & 0x20) best = pair_m_from_n_6(fet);
      }
      return 1;
    case 'r':
      // Left alone when the second candidate is a u or the lead is over 350; the q, v and p tests
      // then run in turn while the r holds.
      if (n == 1 && gap1 <= 350 && _ucMinModels[1] != 'u' && lossy) {
        if (attr & 0x01) {
          best = confirm_q(fet, best);
          if (best == 'r') best = pair_v_from_r_1(fet);
          if (best == 'r') best = pair_p_from_r_1(fet);
        }
        if (attr & 0x02) best = pair_c_from_r_2(fet);
      }
      return 1;
    case 'w':
      if ((attr & 0x02) && (rc->recogMode & 0x40) && lossy) best = pair_N_from_w_2(fet);
      return 1;
    case 'v':
      if (n == 1 && lossy && gap1 <= 350 && (attr & 0x02)) best = pair_v_from_r_1(fet);
      return 1;
    case 't':
      if (n == 2) {
        if (attr & 0x01) {
          best = pair_f_from_t_1(fet);
          // The penalty is added whatever the f-against-t verdict was, so a new f carries it too.
          AddPenalty(PAIR_confirm_2stk_t_1(fet), true);
        }
        if (attr & 0x02) AddPenalty(PAIR_confirm_2stk_t(fet), false);
      }
      return 1;
    case 'z':
      if (n == 1 && lossy) {
        if (attr & 0x01) {
          best = pair_a_from_z_1(fet);
          if (best != 'z') return 1;
        }
        if (attr & 0x02) best = pair_f_from_z_1(fet);
      }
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
  // The stroke must climb back at least four fifths of the stem to be an R. For a stem of 50, a
  // rise of 39 gives 48 and a K, a rise of 40 gives 50 and an R.
  return std::abs(p[a].y - p[e].y) * 5 / 4 < p[a].y - p[0].y ? 'K' : 'R';
}

u16 pair_R_from_K_1(const FETREC *f) { return f[1].pts[0].x - f[0].pts[0].x < 16 ? 'R' : 'K'; }

u16 pair_D_from_P_1(FETREC *f) {
  GetMinMaxValue(f, 2);
  const FETREC &t = f[1].pts[11].y > f[0].pts[11].y ? f[1] : f[0];
  const FETREC &u = &t == &f[0] ? f[1] : f[0];
  // t is the stroke that ends lower, taken as the stem. In a D the bowl reaches nearly as far
  // down: when it ends 40 below the stem's start, a stem of less than 55 is a D and a longer one a
  // P.
  return t.maxY - t.pts[0].y < std::abs(u.maxY - t.pts[0].y) * 22 / 16 ? 'D' : 'P';
}

u16 pair_b_from_D_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int i = Lowest(p, 0, 5);
  if (i + 1 <= 9) {
    const int h = Highest(p, i + 1, 9);
    if (p[h].y < p[i].y) i = h;
  }
  // The height is taken from the top of a rising lead-in, P2 or P1, when there is one, so that a
  // small hook does not change the stem's length.
  const int t = (p[2].y < p[0].y && p[2].y < p[1].y) ? 2 : p[1].y < p[0].y ? 1 : 0;
  return p[i].y - p[t].y < 21 ? 'D' : 'b';
}

u16 pair_p_from_D_1(const FETREC *f) {
  const PT8 *p = f->pts;
  const int b = Lowest(p, 0, 5);
  const int e = (p[9].y > p[10].y && p[9].y > p[11].y) ? 9 : p[10].y > p[11].y ? 10 : 11;
  return p[b].y - p[e].y < 21 ? 'D' : 'p';
}

u16 pairU_s_from_E_1(const FETREC *f) {
  const PT8 *p = f->pts;
  return (p[11].x < p[10].x || p[10].x < p[9].x) ? 's' : 'E';
}

u16 pairU_q_from_E_1(const FETREC *f) {
  const PT8 *p = f->pts;
  const int a = Rightmost(p, Leftmost(p, 0, 5) + 1, 8);
  const int d1 = p[a].y - p[0].y;
  if (d1 <= 5) return 'q';
  int l = 3;
  const int low = Lowest(p, 4, 10);
  if (p[low].y > p[3].y) l = low;
  const int d2 = p[l + 1].x - p[l].x;
  // The drop to the rightmost point must exceed 5, the step right after the lowest point must
  // exceed 4, and one of the two must exceed 9: 7 and 6 give a q, 7 and 12 an E.
  return (d2 > 4 && (d1 > 9 || d2 > 9)) ? 'E' : 'q';
}

u16 pairU_C_from_E_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int i = 0;
  for (int k = 2; k <= 10; ++k)
    if (p[k + 1].x >= p[k].x) {
      i = k;
      break;
    }
  int j = 0;
  for (int k = 10; k >= 3; --k)
    if (p[k].x < p[k - 1].x) {
      j = k;
      break;
    }
  // i is where the first leftward sweep ends and j where the last leftward step ends. A plain c
  // has both at, say, P5, which gives 1; an E that moves left again up to P9 gives 5 and goes on
  // to the s test.
  const int turns = j - i + 1;
  return (turns >= 0 && turns <= 2) ? 'c' : pairU_s_from_E_1(f);
}

u16 pair_E_from_F_1(const FETREC *f) {
  const PT8 *p = f[1].pts;
  int a = 11;
  while (a >= 1 && std::abs(p[a].x - p[a - 1].x) >= std::abs(p[a].y - p[a - 1].y)) --a;
  if (a > 9) return 'F';
  return p[a].x - p[0].x < p[11].x - p[a].x ? 'E' : 'F';
}

u16 pair_A_from_H_1(const FETREC *f) {
  const int d = f[1].pts[0].x - f[0].pts[0].x;
  if (std::abs(d) <= 7) return 'A';
  const int e1 = f[0].pts[11].x, e2 = f[1].pts[11].x;
  // Two strokes starting more than 7 apart are still an A if their feet spread more than twice as
  // wide as the starts: with starts 15 apart, feet 31 apart give an A and 30 an H.
  return (e1 >= e2 || 2 * std::abs(d) >= e2 - e1) ? 'H' : 'A';
}

u16 pair_H_from_M_1(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 1);
  return (f[1].bottomIndex >= 4 && f[1].bottomIndex <= 7) ? 'M' : 'H';
}

u16 pair_H_from_R_3(const FETREC *f) { return f[1].pts[0].y <= 50 ? 'R' : 'H'; }

u16 pair_J_from_S_1(const FETREC *f) {
  const PT8 *p = f->pts;
  return p[Rightmost(p, 0, 4)].x - p[Leftmost(p, 0, 4)].x < 15 ? 'J' : 'S';
}

u16 pair_N_from_A_1(const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  int T = 1;
  // T is the highest point of the opening climb, the later one on a tie; the climb may run on to
  // P9. e then passes the following descent, so p[e - 1] is its foot.
  for (int k = 2; k <= 6; ++k)
    if (p[k].y <= p[T].y) T = k;
  int k = 7;
  for (; k <= 9 && p[k].y <= p[k - 1].y; ++k)
    if (p[k].y <= p[T].y) T = k;
  int e = 10;
  if (k <= 9) {
    e = k + 1;
    while (e < 10 && p[e].y >= p[e - 1].y) ++e;
  }
  if (T < 2) return best;
  // Past the foot, a clockwise turn seen from the top is the crossbar of an A; without one the
  // stroke goes on as an N.
  for (int m = e; m <= 11; ++m)
    if (tavRecClockwiseB(p[T], p[e - 1], p[m]) > 0) return 'A';
  return 'N';
}

u16 pair_W_from_N_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int down = -1, up = -1;
  for (int k = 0; k <= 4; ++k) {
    if (down < 0 && p[k].y <= 75 && p[k + 1].y > 75) down = k;
    if (up < 0 && p[k].y > 74 && p[k + 1].y <= 74) up = k;
  }
  if (down < 0 || up < 0 || p[down + 1].x >= p[up + 1].x) return 'N';
  const int b = p[down].x + (p[down + 1].x - p[down].x) / 2;
  const int c = p[up].x + (p[up + 1].x - p[up].x) / 2;
  // Compares where the stroke crosses mid-height going down and coming back up. Less than 5 apart
  // is a retraced stem, so N; wider is the first valley of a W.
  return std::abs(c - b) < 5 ? 'N' : 'W';
}

u16 pair_U_from_W_1(const FETREC *f) {
  const PT8 *p = f->pts;
  // Starting from "not down" makes the opening downstroke count as a change: down and up give 2, a
  // U, while down, up, down, up give 4, a W.
  bool down = false;
  int changes = 0;
  for (int k = 1; k <= 10; ++k) {
    const bool d = p[k + 1].y > p[k].y;
    if (d != down) ++changes;
    down = d;
  }
  return changes < 4 ? 'U' : 'W';
}

namespace {

// The T-against-J measure of the hook at the end of a stem p, given the
// turn a at its bend.
u16 TOrJ(const PT8 *p, int a) {
  if (a >= -179 && a <= -31) return 'J';
  const int d9 = p[9].x - p[11].x, d10 = p[10].x - p[11].x;
  // d9 and d10 are how far the stem's last points lie right of its end. With a turn of -25 and d9
  // of 15 the answer is J; with a turn of -10 and d9 of 12, a d10 of 8 is a J and a d10 of 6 a T.
  return ((d9 <= 9 || a > -20) && (a > 0 || d10 < 7 || d10 + 2 >= d9)) ? 'T' : 'J';
}

}  // namespace

u16 pair_T_from_J_2(const FETREC *f) {
  const PT8 *p = f[1].pts;
  return TOrJ(p, newGetThreePtAngleB(p[0], p[3], p[11]));
}

u16 pair_T_from_J_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int n = 3, m = 7;
  // Searches from the end for the latest step more than 10 to the left, the way back from the bar
  // to the stem, and places m halfway down what is left: a step ending at P5 gives m = 8.
  for (int k = 9; k >= 2; --k)
    if (p[k - 1].x - p[k].x > 10) {
      n = k;
      m = k + (11 - k) / 2;
      break;
    }
  return TOrJ(p, newGetThreePtAngleB(p[n], p[m], p[11]));
}

u16 pair_Y_from_J_2(const FETREC *f) {
  const PT8 *p = f->pts;
  const int d = newGetTwoPtAngleB(p[Leftmost(p, 0, 10)], p[Lowest(p, 0, 10)]);
  return (d >= 271 && d <= 349) ? 'Y' : 'J';
}

u16 pair_i_from_Y_2(const FETREC *f) {
  int k = 0, d = 0;
  return tavGetMaxCurvePointB(f->pts, 0, 11, 0, &k, &d) && d > 15 ? 'Y' : 'i';
}

u16 pair_Z_from_I_1(const FETREC *f) {
  const PT8 *p = f->pts;
  const int a = Far(p, 1, 5, 0, 135, true), b = Far(p, 7, 10, 0, 135, false), m = (a + b) / 2;
  int k = 0, d0 = 0, d1 = 0;
  const bool left = tavGetMaxCurvePointB(p, a, m, 0, &k, &d0) && d0 > 4;
  const bool right = tavGetMaxCurvePointB(p, m, b, 1, &k, &d1) && d1 > 4;
  return left && right ? 'I' : 'Z';
}

int PAIR_confirm_3stk_H(const FETREC *f) {
  return tavIsStraightLine(&f[0], 20) && tavIsStraightLine(&f[1], 20) && tavIsStraightLine(&f[2], 20) ? 0 : 1500;
}

int PAIR_confirm_2stk_M(const FETREC *f) { return tavIsStraightLine(&f[0], 20) ? 0 : 1000; }

u16 pair_B_from_R_2(const FETREC *f) {
  const PT8 *p = f->pts;
  // If the stroke hooks back at P9 or P10, that lower right tip takes the place of the end, so the
  // direction is read along the leg and not along the hook.
  int k = 11;
  if (p[10].x > p[9].x && p[10].x > p[11].x && p[10].y > p[9].y && p[10].y > p[11].y) k = 10;
  else if (p[9].x > p[8].x && p[9].x > p[10].x && p[9].y > p[8].y && p[9].y > p[10].y) k = 9;
  const int d = GetTwoPtAnglePreciseB(p[k], p[k - 2]);
  return (d < 90 || d > 180) ? 'B' : 'R';
}

u16 pair_a_from_G_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int dist = 0, a = 0;
  if (!GetPeakIdxSlope(p, 6, 11, &p[6], 80, 0, &dist, &a)) return 'a';
  const int b = GetTwoPtAnglePreciseB(p[a], p[11]);
  int d = b;
  if (a <= 9) {
    int m = 11, far = 10;
    for (int k = a + 1; k <= 10; ++k) {
      const int off = std::abs(GetPtLineDist(b, &p[a], &p[k]));
      // A bend must stand more than 10 off the line to count at first; after that an equal one
      // farther on replaces it. The direction is then read up to the bend, so a hook at the end
      // does not tilt the bar of a G.
      if (off > far || (off == far && m != 11)) {
        far = off;
        m = k;
      }
    }
    d = newGetTwoPtAngleB(p[a], p[m]);
  }
  return (d <= 40 || d > 334) ? 'G' : 'a';
}

int confirm_circle_D(FETREC *f, int side) {
  if (side != 0 && side != 1) return 0;
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  const int X = side == 0 ? f->topIndex : f->bottomIndex;
  int S = 0;
  // Goes back from the top or bottom of the bowl for as long as the stroke runs toward it without
  // a break; S is where that run begins.
  for (int k = X - 1; k >= 1; --k)
    if (!(side == 0 ? p[k - 1].y > p[k].y : p[k - 1].y < p[k].y)) {
      S = k;
      break;
    }
  auto across = [p](int k) { return std::abs(p[k + 1].x - p[k].x) > std::abs(p[k + 1].y - p[k].y); };
  if (across(S)) return 0;
  int E = X;
  for (int k = S + 1; k <= X - 1; ++k)
    if (across(k)) {
      E = k;
      break;
    }
  const int l = GetTwoPtAnglePreciseB(p[E], p[S]);
  const int M = S + (E - S) / 2;
  // The turn below reads p[M - 1], so a side whose middle is P0 cannot be tested.
  if (M == 0) return 0;
  const int t = std::max(std::abs(GetPtLineDist(l, &p[S], &p[M])), std::abs(GetPtLineDist(l, &p[S], &p[M + 1])));
  // A lead-in that starts farther right of S than the side bows is not part of a D's stem.
  if (S >= 1 && p[0].x - p[S].x > t) return 0;
  if (t > 9) return 0;
  const int turn = newGetThreePtAngleB(p[M - 1], p[M], p[M + 1]);
  if (turn < -4 || turn > 4) return 0;
  return ((l >= 86 && l <= 109) || (l >= 251 && l <= 274)) ? 1 : 0;
}

u16 pair_B_from_D_1(const RCMODE *rc, const INKC *ink, FETREC *f, int n) {
  if (n == 2) {
    const PT8 *s1 = f[0].pts, *p = f[1].pts;
    if (p[11].y <= s1[6].y) return 'p';
    // i1 and i2 are the rightmost reach of the first bulge, searched from P3 forward, and of the
    // last, searched from P9 back. A D has one bulge, so the two nearly meet.
    int i1 = 3;
    while (i1 < 7 && p[i1 + 1].x > p[i1].x) ++i1;
    int i2 = 9;
    while (i2 > 4 && p[i2 - 1].x > p[i2].x) --i2;
    const int b1 = p[i1].x, b2 = p[i2].x;
    if (i2 - i1 < 3) {
      const int mid = (i1 + i2) / 2;
      // With no point between the bulges, 32767 stands for "no waist": both waist comparisons then
      // favour D, and only a difference of more than 29 between the bulges gives a B.
      const int m = (mid == i1 || mid == 0) ? 32767 : p[mid].x;
      if (std::abs(b1 - b2) > 29 || m + 2 < b1) return 'B';
      return b2 <= m + 2 ? 'D' : 'B';
    }
    int sum = 0;
    for (int k = i1; k <= i2 - 1; ++k)
      sum += std::abs(newGetTwoPtAngleB(p[i1], p[k]) - newGetTwoPtAngleB(p[k], p[i2]));
    return sum / (i2 - i1 + 1) <= 19 ? 'D' : 'B';
  }
  const RCPOINT *q = Resampled24(rc, ink);
  if (q != nullptr) {
    int t = 0;
    for (int i = 2; i <= 22; ++i)
      if (q[i + 1].y < q[i].y) {
        t = i;
        for (int k = i + 1; k <= 22; ++k)
          if (q[k].y < q[t].y) t = k;
        if (q[t].y >= q[2].y) t = i;
        break;
      }
    if (t >= 1 && t <= 20) {
      // Reads the bowl from the end back to its top and passes through bulge, waist and bulge in
      // that order; reaching all three makes a B.
      int stage = 0;
      for (int k = 21; k >= t + 1 && stage < 3; --k) {
        const bool hasNext2 = k + 2 <= 23, hasPrev2 = k - 2 >= 0;
        if (stage == 0 && hasNext2 && q[k].x >= q[k + 2].x && q[k].x > q[k - 1].x) stage = 1;
        else if (stage == 1 && hasNext2 && hasPrev2 && q[k].x <= q[k + 2].x && q[k].x <= q[k - 2].x) stage = 2;
        else if (stage == 2 && hasPrev2 && q[k].x > q[k + 1].x && q[k].x >= q[k - 2].x) stage = 3;
      }
      if (stage == 3) return 'B';
    }
  }
  return (rc != nullptr && (rc->recogMode & 0x80)) ? pair_b_from_D_1(f) : 'D';
}

// Capitals. Only the rows of D and P run by default: the others lower
// top-1 on held-out real ink with today's models and run when
// kPairUpper is cleared.
int PairRec4GeneralEngUpper(RCMODE *rc, const INKC *ink, FETREC *fet, int n, int attr) {
  u16 &best = _ucMinModels[0];
  const u32 mode = rc->recogMode;
  if ((_uPairPassesOff & kPairUpper) && best != 'D' && best != 'P') return 0;
  switch (best) {
    case 'A':
      if (n == 1 && attr != 0) best = pair_N_from_A_1(fet, best);
      return 1;
    case 'B':
      if (n < 3) {
        best = pair_B_from_D_1(rc, ink, fet, n);
        if ((attr & 0x02) && best == 'B' && n == 1) best = pair_B_from_R_2(fet);
      }
      return 1;
    case 'C':
      if (n == 1 && attr != 0) best = pair_L_from_C_1(fet, 'C');
      return 1;
    case 'D':
      if (n < 3 && (attr & 0x01)) best = pair_B_from_D_1(rc, ink, fet, n);
      if (best == 'D' && n == 1 && (mode & 0x80) && (attr & 0x01)) best = pair_p_from_D_1(fet);
      // The checks of the straight side matter only against a round rival, so they are skipped
      // unless 0, o or O is among the candidates.
      if (!InCands('0', nullptr) && !InCands('o', nullptr) && !InCands('O', nullptr)) return 1;
      for (int side = 0; side <= 1; ++side)
        if (n == 1 && (attr & (side == 0 ? 0x02 : 0x04)) && confirm_circle_D(fet, side) == 0 &&
            Valid(rc, _ucMinModels[1])) {
          // The codes trade places so the D stays in the list; the distances remain with their
          // ranks.
          const u16 c = _ucMinModels[0];
          _ucMinModels[0] = _ucMinModels[1];
          _ucMinModels[1] = c;
        }
      return 1;
    case 'E':
      if (n == 1) {
        if (attr & 0x01) {
          best = pairU_C_from_E_1(fet);
          if (best != 'E') return 1;
        }
        if ((mode & 0x80) && (attr & 0x02)) best = pairU_q_from_E_1(fet);
      }
      return 1;
    case 'F':
      if (n == 3 && attr != 0) best = pair_E_from_F_1(fet);
      return 1;
    case 'G':
      if (n == 1 && (attr & 0x02)) best = pair_a_from_G_1(fet);
      return 1;
    case 'H':
      if (n == 3) {
        if (attr & 0x01) best = pair_A_from_H_1(fet);
        if (attr & 0x02) AddPenalty(PAIR_confirm_3stk_H(fet), false);
      }
      return 1;
    case 'I':
      if (n == 1 && (attr & 0x01)) best = pair_Z_from_I_1(fet);
      return 1;
    case 'K':
      if (n == 2 && attr != 0) best = pair_R_from_K_1(fet);
      return 1;
    case 'M':
      if (attr & 0x01) {
        if (n == 2) AddPenalty(PAIR_confirm_2stk_M(fet), false);
        if (n == 3) best = pair_H_from_M_1(fet);
      }
      return 1;
    case 'N':
      if (n == 1) {
        if (attr & 0x01) {
          best = pair_N_from_A_1(fet, best);
          if (best == 'N') best = pair_W_from_N_1(fet);
        }
        // The small-letter test answers w or N, so its w is written as the capital here.
        if ((attr & 0x02) && pair_N_from_w_2(fet) == 'w') best = 'W';
      }
      return 1;
    case 'P':
      if (n == 2 && attr != 0) best = pair_D_from_P_1(fet);
      return 1;
    case 'R':
      if (attr != 0) {
        if (n == 1) best = pair_K_from_R_1(fet);
        if (n == 2) best = pair_H_from_R_3(fet);
      }
      return 1;
    case 'S':
      if (n == 1 && (attr & 0x01)) best = pair_J_from_S_1(fet);
      return 1;
    case 'T':
      if (attr & 0x01) {
        if (n == 1) best = pair_T_from_J_1(fet);
        if (n == 2) best = pair_T_from_J_2(fet);
      }
      return 1;
    case 'U':
    case 'V':
      if (n == 1) {
        if (best == 'V' || attr == 0x01) {
          const u16 v = pair_U_from_V_1(fet);
          // The test answers with a small v, which is turned back into a capital for this row.
          best = v == 'v' ? 'V' : v;
        }
        if ((attr & 0x02) && best == 'U') best = pair_U_from_W_1(fet);
      }
      return 1;
    case 'W':
      if (n == 1) {
        if (attr & 0x01) best = pair_U_from_W_1(fet);
        if ((attr & 0x02) && pair_N_from_w_2(fet) == 'N') best = 'N';
      }
      return 1;
    case 'Y':
      if (n == 2 && (attr & 0x01)) {
        best = pair_Y_from_J_2(fet);
        if (best == 'Y') best = pair_i_from_Y_2(fet);
      }
      return 1;
    default:
      return 0;
  }
}

// The pass over the ranked list of basic Latin letters, digits and symbols.
// The accent steps and the digit, symbol and capital dispatchers are not
// part of this build; their places are marked.
int AlnumPass(RCMODE *rc, const INKC *ink, FETREC *fet) {
  // Without a mode, features or converted ink, or with a stroke count out of range, the ranking is
  // left untouched and 1 is returned. The one 0 is for ink refused as a plain line.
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
    // An i whose dot is not confirmed may be an accented letter: 236 is ì and 237 is í in Latin-1.
    // Grave is tried before acute, and each needs a language that uses it.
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
    // The k/h and b/o steps lower top-1 of small letters on held-out real
    // ink with today's models: they run with the small-letter lossy rows.
    const bool lossy = !(_uPairPassesOff & kPairLowerLossy);
    if (n == 1) {
      u16 b = _ucMinModels[0];
      if ((b == 'k' || b == 'h') && lossy) TakeIfValid(rc, pair_k_from_h(fet, b));
      b = _ucMinModels[0];
      if (b == 'b' && (attr & 0x01)) {
        if (lossy) TakeIfValid(rc, pair_o_from_b_1(fet));
      } else if ((b == 'W' || b == 'w' || b == 'n' || b == 'v' || b == 'r' || b == 'o' || b == '^') &&
                 IsStraightLineX(fet[0].pts, 3)) {
        // A straight line cannot be any of these letters, so the whole list is emptied, with 5000
        // as the distance of each entry, and the remaining steps are skipped.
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
    // With a user character set only u and U get the case pairs.
    int userSet = 0;
    MGetUserCharSet(&userSet);
    const u16 b = _ucMinModels[0];
    // With any of these language bits set, a verdict that the mode does not accept is undone and
    // the former letter returns. The letter dispatchers below get the same treatment.
    const bool keep = (rc->euroLang2 & 0x3ffc00) != 0;
    if (((mode & 0xc0) == 0xc0 && userSet == 0) || b == 'u' || b == 'U') PairRec4GeneralEngLowUpper(rc, ink, fet, n, attr);
    if (keep && _ucMinModels[0] != b && !Valid(rc, _ucMinModels[0])) _ucMinModels[0] = b;
  }
  // No test bits are set for this entry, so none of the dispatchers below has anything to select.
  if (_cModelInfo[0] == 0x80 || _cModelInfo[0] == 0) return 1;
  if ((mode & 0x100) && !(_uPairPassesOff & kPairDigits)) PairRec4GeneralNum(ink, fet, n, attr);
  {
    // Read again after the digit step, so that a code changed there picks the letter row and is
    // the one restored.
    u16 b = _ucMinModels[0];
    const bool keep = (rc->euroLang2 & 0x3ffc00) != 0;
    const bool upper = !(_uPairPassesOff & kPairUpperRows), lower = !(_uPairPassesOff & kPairLower);
    // With both cases allowed, the best code itself chooses the capital or the small-letter
    // dispatcher; with one case allowed, that dispatcher runs whatever the code is.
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
  // Either of the two mode bits is enough here, while the next step needs both 0x100 and 0x200.
  if ((mode & 0x2000200) && !(_uPairPassesOff & kPairSymbols)) PairRec4GeneralSpec(rc, ink, fet, n, attr);
  if ((mode & 0x300) == 0x300 && !(_uPairPassesOff & kPairSymbols)) PairRec4GeneralNumSym(rc, ink, fet, n, attr);
  return 1;
}
