// The case-pair look-alike tests and their dispatcher: letters whose
// capital and small forms, or a capital and another small letter, are
// written alike (D n, G o, M W w, U u v, n D M B, s y).
#include <cstdlib>

#include "classifier/geometry.h"
#include "classifier/inkc.h"
#include "classifier/lineoffset.h"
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

// Rank 0 is left out on purpose: it holds the letter under test, so only the four runners-up are
// searched.
bool InCands1To4(u16 code) {
  for (int k = 1; k <= 4; ++k)
    if (_ucMinModels[k] == code) return true;
  return false;
}

}  // namespace

namespace {

// The measures of a one-stroke v against U and u: g, how far each arm
// advances to the right over the two points next to its top, and the
// widths w1 (left top to the point before the bottom) and w2 (the point
// after the bottom to the right top).
struct VBottom {
  int g, w1, w2;
  bool Wide() const { return w1 >= 20 || w2 >= 20; }
  bool WithinWidth() const { return w1 <= 30 && w2 <= 30; }
};

// Arms that spread add to g, while upright sides leave it near 0. A left arm going from x 10 to 16
// and a right arm going from 70 to 78 give g = 6 + 8 = 14.
VBottom MeasureVBottom(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  // Clamping to 1..10 keeps p[L - 1] and p[L + 1] inside the twelve points; a bottomIndex of 11 is
  // read as 10.
  const int L = f->bottomIndex < 1 ? 1 : f->bottomIndex > 10 ? 10 : f->bottomIndex;
  int B = 0;
  for (int i = 1; i <= 3; ++i)
    if (p[i].y < p[B].y) B = i;
  // The search runs backwards with a strict test, so on equal heights the later point wins. E
  // stays at 8 or more, which keeps E - 2 valid.
  int E = 11;
  for (int i = 10; i >= 8; --i)
    if (p[i].y < p[E].y) E = i;
  return VBottom{(p[E].x - p[E - 2].x) + (p[B + 2].x - p[B].x), p[L - 1].x - p[B].x, p[E].x - p[L + 1].x};
}

}  // namespace

// The limit on g depends on width. With g = 5, widths of 12 and 15 give 'U', but a width of 22
// makes the shape wide and gives 'v'. A wide shape is 'U' only when g is below 3 and neither width
// passes 30.
u16 pair_U_from_V_1(FETREC *f) {
  const VBottom m = MeasureVBottom(f);
  if (m.Wide()) return m.g < 3 && m.WithinWidth() ? 'U' : 'v';
  return m.g < 8 ? 'U' : 'v';
}

u16 pair_v_from_u(FETREC *f, u16 best) {
  const VBottom m = MeasureVBottom(f);
  if (m.Wide()) {
    // Unlike pair_U_from_V_1, a wide shape with spreading arms keeps the caller's answer here
    // instead of becoming 'v'.
    if (m.g > 2) return best;
    return m.WithinWidth() ? 'u' : 'v';
  }
  return m.g < 8 ? 'u' : 'v';
}

// Compares where the stroke ends with the foot of its first part. A foot at x 10 and an end at x
// 45 give 'n'; an end at x 12 has come back to the stem and gives 'D'.
u16 pair_n_from_D(const FETREC *f) {
  const PT8 *p = f->pts;
  return p[11].x - p[FirstLowest(p, 0, 7)].x > 20 ? 'n' : 'D';
}

u16 pair_o_from_G(const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  // c stays 11 when no sharp corner is found, so the height test below then reads the stroke's end
  // point instead of a corner.
  int c = 11;
  for (int i = 8; i <= 10 && c == 11; ++i)
    if (Abs(Turn(p, i)) >= 120) c = i;
  if (p[c].y < 28) return 'o';
  // Only a stroke with no corner and an end height of 28 to 35 gets past here; its last two turns
  // must then both be under 50 to make an 'o'.
  if (c != 11 || p[11].y > 35) return best;
  return Abs(Turn(p, 9)) < 50 && Abs(Turn(p, 10)) < 50 ? 'o' : best;
}

// 'M' here only means "accepted": the dispatcher compares the result with RC_EMPTY_CODE and leaves
// a 'W' or 'w' as it was. A box 100 by 100 passes at once (900 < 1000); one 120 wide and 100 high
// (1080 >= 1000) needs all four strokes straight. A null cvt goes directly to the stroke test.
u16 confirm_MW4(const FETREC *f, const CVTDATA *cvt) {
  if (cvt != nullptr && 9 * cvt->box.width < 10 * cvt->box.height) return 'M';
  for (int s = 0; s < 4; ++s)
    if (!tavIsStraightLine(&f[s], 16)) return RC_EMPTY_CODE;
  return 'M';
}

u16 pair_w_from_u_1(const INKC *ink, const FETREC *f) {
  const PT8 *p = f->pts;
  // Looks for an inner peak that stays lower on the page than point 9, as the middle of a 'w' does
  // between its arms.
  for (int k = 2; k <= 8; ++k)
    if (p[k].y < p[k - 1].y && p[k].y < p[k + 1].y && p[k].y > p[9].y) return 'w';
  if (ink == nullptr) return 'u';
  const int count = ink->nPoints < INKC_MAX_POINTS ? ink->nPoints : INKC_MAX_POINTS;
  const RCPOINT *q = ink->points;
  // The twelve points can miss a small peak, so the middle third of the raw ink is searched too;
  // with 30 points that is 10 to 20.
  for (int i = count / 3; i <= 2 * count / 3; ++i) {
    if (i < 2 || i + 2 >= count) continue;
    // Looking two points away on each side lets a flat peak count: in heights 40, 30, 30, 41 the
    // first 30 passes through its second neighbour.
    const bool before = q[i].y < q[i - 1].y || q[i].y < q[i - 2].y;
    const bool after = q[i].y < q[i + 1].y || q[i].y < q[i + 2].y;
    if (before && after && q[i].y > q[count - 2].y) return 'w';
  }
  return 'u';
}

// A 'D' needs both signs in the second stroke: an end at least 16 back from its rightmost x, and
// less than 20 to the right of the first stroke's end. With a rightmost x of 90, an end at 20 and
// a first stroke ending at 10, the result is 'D'.
u16 pair_D_from_n_1(const FETREC *f) {
  const PT8 *p = f[1].pts;
  int b = 0;
  for (int i = 6; i <= 11; ++i)
    if (p[i].x > b) b = p[i].x;
  return b - p[11].x < 16 || p[11].x - f[0].pts[11].x >= 20 ? 'n' : 'D';
}

// An 'M' needs a dip of at least 6 below the stroke's start and then a climb of more than 10.
// Start 10, valley 50 and later top 15 give 40 and 35, so 'M'. When nothing lies below the start,
// j is 0, the dip is 0 and the answer is 'n'.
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
  // Only points strictly between the two found positions are tried, and the 1..10 bound keeps both
  // neighbours in the array. The corner must be sharp and also turn in the negative sense, as a
  // notch between two bowls.
  for (int k = a + 1; k <= e - 2; ++k)
    if (k >= 1 && k <= 10 && Abs(Turn(p, k)) > 90 && tavRecClockwiseB(p[k - 1], p[k], p[k + 1]) < 0) return 'B';
  return 'n';
}

// The caller's current letter decides what a sharp turn means: 's' becomes 'y', while 'g' is
// settled by how far the turn lies from the start. In a stroke 80 wide, 30 away keeps 'g' (60 <=
// 80) and 50 away gives 'y'.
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

namespace {

// A local top of y at Pk: not lower than either neighbour.
bool TopAt(const PT8 *p, int k) { return p[k - 1].y >= p[k].y && p[k].y <= p[k + 1].y; }

// The first point after k whose x (or y) differs from that of Pk; 12 when
// none does.
int NextOtherX(const PT8 *p, int k) {
  int j = k + 1;
  while (j <= 11 && p[j].x == p[k].x) ++j;
  return j;
}
int NextOtherY(const PT8 *p, int k) {
  int j = k + 1;
  while (j <= 11 && p[j].y == p[k].y) ++j;
  return j;
}

// The sum is made in int and capped because the stored distance is a u16: 65500 + 125 would wrap
// to 89 and turn a poor match into a very good one.
void AddCapped(int p) {
  const int d = _unMinDist[0] + p;
  _unMinDist[0] = static_cast<u16>(d > 65535 ? 65535 : d);
}

}  // namespace

// Measures how far the end curls back from the rightmost x of the second half: 90 against 84 is 6,
// an 'h'; 90 against 50 is 40, a 'b'.
u16 PAIR_b_from_h_4(const FETREC *f) {
  const PT8 *p = f->pts;
  int right = p[6].x;
  for (int k = 7; k <= 11; ++k)
    if (p[k].x > right) right = p[k].x;
  return right - p[11].x < 16 ? 'h' : 'b';
}

// Returns a distance penalty, not a letter: 0 when the later part has a local top, flat ones
// included, else 250.
int PAIR_confirm_1stk_h_20(const FETREC *f) {
  for (int n = 6; n <= 10; ++n)
    if (TopAt(f->pts, n)) return 0;
  return 250;
}

// An 'h' must climb from its last low turn to a later top by more than 14, so a turn at y 80 and a
// top at 60 pass. Both searches keep the last match.
u16 pair_L_from_h_1(const FETREC *f) {
  const PT8 *p = f->pts;
  int a = -1;
  for (int b = 4; b <= 8; ++b)
    if (p[b].y >= p[b - 1].y && p[b + 1].y < p[b].y) a = b;
  if (a < 0) return 'L';
  int top = -1;
  for (int j = a + 1; j <= 10; ++j)
    if (TopAt(p, j)) top = j;
  return top >= 0 && p[a].y - p[top].y > 14 ? 'h' : 'L';
}

u16 pair_e_from_L(const FETREC *f) {
  const PT8 *p = f->pts;
  int a = -1;
  for (int k = 1; k <= 4 && a < 0; ++k) {
    // Skipping equal neighbours lets a flat extreme count; the j <= 11 test must come before p[j]
    // is read, as 12 means the stroke ended.
    const int j = NextOtherX(p, k);
    if (p[k].x > p[k - 1].x && j <= 11 && p[k].x > p[j].x) a = k;
  }
  if (a < 0) return 'L';
  int c = -1;
  for (int k = a < 1 ? 1 : a; k <= 7; ++k) {
    const int j = NextOtherY(p, k);
    if (p[k].y < p[k - 1].y && j <= 11 && p[k].y < p[j].y) c = k;
  }
  if (c < 0) return 'L';
  int g = -1;
  for (int k = c; k <= 9; ++k) {
    const int j = NextOtherX(p, k);
    if (p[k].x < p[k - 1].x && j <= 11 && p[k].x > p[j].x) g = k;
  }
  return g >= 0 && p[a].x - p[g].x > 19 ? 'e' : 'L';
}

// Follows the raw ink from its lowest point up to T, then leftwards to U. No climb or no leftward
// run means 'h', a run of 5 or more means 'k', and a shorter one keeps the caller's letter.
u16 pair_h_from_k(const INKC *ink, u16 best) {
  if (ink == nullptr) return best;
  const int count = ink->nPoints < INKC_MAX_POINTS ? ink->nPoints : INKC_MAX_POINTS;
  if (count < 2) return best;
  const RCPOINT *q = ink->points;
  const int last = count - 2, start = (count - 1) / 5;
  int L = 0;
  for (int i = start + 1; i <= last; ++i)
    if (q[i].y > q[start].y && (L == 0 || q[i].y > q[L].y)) L = i;
  int T = L;
  while (T + 1 <= last && q[T + 1].y <= q[T].y) ++T;
  int U = T;
  while (U + 1 <= last && q[U + 1].x <= q[U].x) ++U;
  if (T == L || U == T) return 'h';
  return q[T].x - q[U].x >= 5 ? 'k' : best;
}

u16 pair_J_from_y_1(const RCMODE *rc, const INKC *ink, u16 best) {
  // Resampled into scratch of its own: the classifier's converted ink
  // stays as the other tests read it.
  static CVTDATA resampled;
  if (rc == nullptr || ink == nullptr || !ResampleInk(rc, ink, &resampled, 24)) return best;
  const RCPOINT *q = resampled.stroke[0].points;
  const RCPOINT centre{50, 50};
  int b = 0, d = 0;
  for (int k = 1; k <= 4; ++k)
    if (tavGetXDist16(-60, centre, q[k]) < tavGetXDist16(-60, centre, q[b])) b = k;
  for (int k = 1; k <= 7; ++k)
    if (tavGetXDist16(60, centre, q[k]) > tavGetXDist16(60, centre, q[d])) d = k;
  // Stops when no point lies between the two ends, and also keeps the slope division below from
  // dividing by zero.
  if (d - b <= 1 || q[d].x == q[b].x) return best;
  // Slopes are whole percentages: a rise of 10 over 40 is 25.
  const int l = (q[d].y - q[b].y) * 100 / (q[d].x - q[b].x);
  if (Abs(l) > 200) return best;
  for (int m = b + 1; m < d; ++m)
    if (tavGetYDist16(l, q[b], q[m]) <= -901) return 'y';
  return 'J';
}

u16 pair_L_from_C_1(FETREC *f, u16 def) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  int s = 0;
  FindStartHookByAng(p, 3, &s, 85);
  if (p[s].x - f->minX < 15) return 'L';
  if (s + 1 > 9) return def;
  const PT8 centre{50, 50};
  int i = s + 1;
  while (i + 1 <= 9 && tavGetXDist(100, centre, p[i + 1]) <= tavGetXDist(100, centre, p[i])) ++i;
  if (p[s].y == p[i].y) return def;
  const int l = (p[s].x - p[i].x) * 100 / (p[s].y - p[i].y);
  if (Abs(l) > 150) return def;
  // Points are judged in stroke order and the first one outside the band decides, so the direction
  // of the loop matters.
  for (int k = s + 1; k < i; ++k) {
    const int d = tavGetXDist(l, p[s], p[k]);
    if (d < -1250) return def;
    if (d > 1100) return 'L';
  }
  int e = 11;
  FindEndHookByAng(p, 10, &e, 65);
  if (p[i].x == p[e].x) return def;
  const int u = (p[i].y - p[e].y) * 100 / (p[i].x - p[e].x);
  if (Abs(u) > 200) return def;
  if (i + 1 >= e) return 'L';
  for (int k = i + 1; k < e; ++k) {
    const int d = tavGetYDist(u, p[i], p[k]);
    if (d <= -1201) return def;
    if (d > 750) break;
  }
  return 'L';
}

namespace {

// A one-stroke h against b, L (and e) and k, in that order.
void OneStrokeH(const INKC *ink, FETREC *fet, int attr) {
  // A reference to the shared top candidate, so every assignment takes effect at once; each later
  // test runs only while it is still 'h'.
  u16 &best = _ucMinModels[0];
  bool toK = false;
  if (attr & 0x08) {
    best = PAIR_b_from_h_4(fet);
    if (best == 'b') {
      AddCapped(125);
      return;
    }
    if (best != 'h') return;
  }
  if (attr & 0x20) {
    if (_ucMinModels[1] == 'e') toK = true;
    else AddCapped(PAIR_confirm_1stk_h_20(fet));
  }
  if (!toK && _ucMinModels[1] == 'L') {
    best = pair_L_from_h_1(fet);
    if (best == 'L') {
      best = pair_e_from_L(fet);
      return;
    }
    if (best != 'h') return;
  }
  best = pair_h_from_k(ink, best);
}

}  // namespace

// The case-pair rows. A u with v listed
// read by the U-against-v test, the c row (L against c) and the y row (J
// against y) lower top-1 on held-out real ink with today's models: they
// run only when kPairCaseLossy is cleared.
int PairRec4GeneralEngLowUpper(RCMODE *rc, const INKC *ink, FETREC *fet, int n, int attr) {
  u16 &best = _ucMinModels[0];
  // The letter is read once, so a change made in one case doesn't lead into another. The return
  // value tells that the letter has a row here, not that it was changed.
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
      if (_ucMinModels[1] == 'g' || (_ucMinModels[1] == 's' && _ucMinModels[2] == 'g')) {
        const u16 v = pair_g_from_s_1_resampled(rc, ink, fet, best);
        // The shared test answers in small letters, so an unchanged 's' is turned back into the
        // capital that was found.
        best = v == 's' ? 'S' : v;
      }
      return 1;
    case 'c':
      if (n == 1 && !(_uPairPassesOff & kPairCaseLossy)) best = pair_L_from_C_1(fet, 'c');
      return 1;
    case 'J':
      if (n == 1) best = pair_J_from_y_1(rc, ink, best);
      return 1;
    case 'y':
      if (n == 1 && (attr & 0x02) && !(_uPairPassesOff & kPairCaseLossy)) best = pair_J_from_y_1(rc, ink, best);
      return 1;
    case 'h':
      if (n == 1) OneStrokeH(ink, fet, attr);
      return 1;
    case 'U':
      if (InCands1To4('w')) {
        const u16 v = pair_w_from_u_1(ink, fet);
        best = v == 'u' ? 'U' : v;
      }
      return 1;
    case 'n':
      if (n == 2 && (attr & 0x01)) {
        // Each test runs only if the one before left 'n'. All three read the second stroke, hence
        // the n == 2 condition.
        best = pair_D_from_n_1(fet);
        if (best == 'n') best = pair_M_from_n_1(fet);
        if (best == 'n') best = pair_B_from_n_1(fet);
      }
      return 1;
    case 's':
      if ((_ucMinModels[1] == 'g' || (_ucMinModels[1] == 'S' && _ucMinModels[2] == 'g')) && (attr & 0x02))
        best = pair_g_from_s_1_resampled(rc, ink, fet, best);
      // Must follow the 'g' test: it takes that result as best, and a 'g' is judged differently
      // from an 's'.
      if (InCands('y', nullptr) && (attr & 0x04)) best = pair_y_from_s_4(fet, best);
      return 1;
    case 'u':
      // A listed 'w' takes precedence: the 'v' test is then not tried, even if 'w' is refused.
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
