/*
 * Rechecks the first candidate for a Greek letter against its look-alikes and replaces or
 * penalises it on measures of the strokes' shape. GreekPairWiseRecognition switches on
 * _ucMinModels[0], picks tests by the stroke count and the bits of _cModelInfo[0], and writes a
 * non-zero answer back at the end. The tests find landmark points with Far, then compare bulges,
 * turns and distances between them; some repeat this on the raw ink through GetPairRawStroke,
 * Far16 and tavBulge16. Stroke boxes are computed once before the switch, and the rows depend on
 * them.
 */
#include "classifier/pairwise_greek.h"

#include "classifier/geometry.h"
#include "classifier/inkc.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/pairwise_cyrillic.h"
#include "classifier/tavclass.h"

namespace {

int Abs(int v) { return v < 0 ? -v : v; }

// Gives the index of the point lying farthest, or with max false least far, in the sense set by
// angle: at angle 0, max picks the highest point and its opposite the lowest.
int Far(const PT8 *p, int from, int to, int angle, bool max) { return PairFar(p, from, to, angle, max); }
// Measures how far the track between two points leaves their chord on one side. Callers that scale
// the result check for a negative one first.
int Bulge(const PT8 *p, int i, int j, int side) { return PairBulge(p, i, j, side); }

// The signed turn at P[k], for k in 1..10; tests write 180 - Abs(TurnAt) where they want the
// interior angle.
int TurnAt(const PT8 *p, int k) { return newGetThreePtAngleB(p[k - 1], p[k], p[k + 1]); }

void Penalty(int d) { PairPenalty(d); }

bool Straight(const FETREC &s, int t) { return tavIsStraightLine(&s, t) != 0; }

// Strokes from..to-1 that are not straight at tolerance t.
int Bent(const FETREC *f, int from, int to, int t) {
  int c = 0;
  for (int s = from; s < to; ++s) c += !Straight(f[s], t);
  return c;
}

// The stroke stays open: its start 20 or more from each of P8..P11.
bool Open(const PT8 *p, int len) {
  // One of P8..P11 nearer than len is enough to call the stroke closed; callers pass 20 or 40.
  for (int k = 8; k <= 11; ++k)
    if (newGetPointDistB(p[0], p[k]) < len) return false;
  return true;
}

constexpr u16 kUpsilonTonos = 0x3CD, kOmegaTonos = 0x3CE, kIotaTonos = 0x3AF, kTau = 0x3C4;
// kSigma is the capital letter, unlike its neighbours here; the small one is kSigmaSmall below.
constexpr u16 kEpsilon = 0x3B5, kEpsilonTonos = 0x3AD, kIota = 0x3B9, kSigma = 0x3A3;
constexpr u16 kNu = 0x3BD, kUpsilon = 0x3C5, kOmicron = 0x3BF, kDelta = 0x3B4, kOmega = 0x3C9;
constexpr u16 kAlpha = 0x3B1, kEta = 0x3B7, kTheta = 0x3B8, kAlphaTonos = 0x3AC, kEtaTonos = 0x3AE;

long Cw(PT8 a, PT8 b, PT8 c) { return tavRecClockwiseB(a, b, c); }

int Cap(int k) { return k > 11 ? 11 : k; }

}  // namespace

u16 pair_0386_from_0389(const FETREC *f) {
  // Compares the beginnings of two strokes: the least x of the second's P0..P2 less the greatest x
  // of the first's. With 50 and 40 the gap is 10 and they meet as in Ά; from 14 on it is Ή.
  int mn = f[1].pts[0].x, mx = f[0].pts[0].x;
  for (int k = 1; k <= 2; ++k) {
    if (f[1].pts[k].x < mn) mn = f[1].pts[k].x;
    if (f[0].pts[k].x > mx) mx = f[0].pts[k].x;
  }
  return mn - mx < 14 ? 0x386 : 0x389;
}

u16 pair_0394_from_03bf(const FETREC *s1) {
  // A single turn of 100 or more, that is an interior angle of 80 or less, makes the corner of a
  // Δ.
  for (int k = 1; k <= 10; ++k)
    if (Abs(TurnAt(s1->pts, k)) >= 100) return 0x394;
  return 0x39F;
}

u16 pair_03be_from_03b6(const FETREC *s1) {
  const PT8 *p = s1->pts;
  int a = 0, b = 0;
  for (int i = 1; i <= 10; ++i)
    if (p[i - 1].x < p[i].x && p[i].x > p[i + 1].x) {
      ++a;
      b = i;
    }
  // a counts the points that stick out to the right, b is the last of them. Two with the last at
  // P5 give ξ; with the last at P7 three are needed, and a single one there gives ς.
  if ((b < 6 && a > 1) || (b > 5 && a > 2)) return 0x3BE;
  if (b > 5 && a == 1) return 0x3C2;
  if (Abs(p[0].y - p[1].y) <= 2) return 0x3B6;
  return p[0].x - p[1].x > 7 ? 0x3BE : 0x3B6;
}

u16 pair_03c2_from_03b6(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int z3 = Far(p, 0, 3, 135, true);
  const int z2 = Far(p, z3 + 1, z3 + 3, 90, false);
  return Bulge(p, 0, z2, 1) > 6 ? 0x3B6 : 0x3C2;
}

u16 pair_03cc_from_03cd(const FETREC *s1, u16 open, int limit) {
  const PT8 *p = s1->pts;
  // Here open is the letter to answer when the stroke is no ring: either its ends stay apart, or
  // it has a cusp of at most limit degrees.
  if (Open(p, 20)) return open;
  for (int k = 3; k <= 8; ++k)
    if (180 - Abs(TurnAt(p, k)) <= limit) return open;
  return 0x3CC;
}

u16 pair_03ce_from_03cd(const FETREC *s1) {
  const PT8 *p = s1->pts;
  // The middle peak of an ώ: a point higher than both neighbours with an interior angle under 125.
  // A flatter rise is left as ύ.
  for (int k = 4; k <= 8; ++k)
    if (p[k].y < p[k - 1].y && p[k].y < p[k + 1].y && 180 - Abs(TurnAt(p, k)) < 125) return kOmegaTonos;
  return kUpsilonTonos;
}

u16 pair_03af_from_03cd(const FETREC *f) {
  const PT8 *p = f[0].pts;
  // For ί the second stroke must start above the first, and P0..P2 must lie higher on average than
  // P3..P5. The sums stand in for averages.
  if (f[1].pts[0].y >= p[0].y || p[0].y + p[1].y + p[2].y >= p[3].y + p[4].y + p[5].y) return kUpsilonTonos;
  return Abs(p[0].y - p[11].y) > 34 ? kIotaTonos : kUpsilonTonos;
}

u16 pair_03c4_from_0396(const FETREC *s1) {
  const PT8 *p = s1->pts;
  if (p[5].x < p[4].x && Abs(TurnAt(p, 5)) > 70) return 0x396;
  // The turn at P6 is the reference for the later ones: -30 there and 50 at a leftward step into
  // P8 differ by 80 and give Ζ. P10 is compared even without a leftward step.
  const int r = TurnAt(p, 6);
  for (int k = 7; k <= 10; ++k)
    if (p[k].x < p[k - 1].x && Abs(TurnAt(p, k) - r) > 70) return 0x396;
  return Abs(TurnAt(p, 10) - r) > 70 ? 0x396 : kTau;
}

u16 pair_0399_from_03c4(const FETREC *s, int from) {
  const PT8 *p = s->pts;
  int b = from;
  for (int k = from; k <= 10; ++k) {
    if (180 - Abs(TurnAt(p, k)) < 60) return 0x399;
    if (p[k].y > p[b].y) b = k;
  }
  // The lowest point at P10 means the stroke is still falling near its end, which keeps τ.
  // Otherwise a step to the left after it gives Ι.
  if (b == 10) return kTau;
  return p[b + 1].x < p[b].x ? 0x399 : kTau;
}

u16 pair_03bc_from_03a5(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int z1 = Far(p, 8, 11, 150, true);
  const int z0 = Far(p, 6, z1 - 1, 0, false);
  // Tests the end against a height three quarters of the way from z0 to z1, without dividing. With
  // z0 at y 80 and z1 at 20 that is 35: an end at 30 gives Υ, one at 40 gives μ.
  return 4 * p[11].y < p[z0].y + 3 * p[z1].y ? 0x3A5 : 0x3BC;
}

u16 pair_03bc_from_03a5_2(const FETREC *f) {
  const PT8 *p = f[1].pts;
  const int a = Far(p, 0, 4, 150, false);
  return Bulge(p, a, 11, 1) > 20 ? 0x3BC : 0x3A5;
}

// The same measure as Е against С: a tongue of more than 5 to the left
// of the way from the upper to the lower arm.
int PAIR_confirm_1stk_03b5_03a3_1(const FETREC *s1) { return pair_0421_from_0415(s1) == 0x415 ? 0 : 500; }

u16 pair_03bc_from_0397_2(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f[1].pts;
  // The second stroke begins in the lowest fifth of the first: for a first stroke from 10 to 90,
  // at y 75 or more.
  if (f[0].minY + 4 * f[0].maxY < 5 * p[0].y) return 0x397;
  const int z1 = Far(p, 3, 8, 155, true);
  const int z3 = Far(p, 0, z1 - 1, 0, false), z2 = Far(p, z1 + 1, 11, 0, false);
  return p[z1].y + 4 * p[z2].y < 5 * p[z3].y ? 0x3BC : 0x397;
}

u16 pair_03c2_from_0399_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int z6 = Far(p, 0, 2, 160, true), z7 = Far(p, 8, 11, 90, true);
  int k = 0, d = 0;
  // Without a curve deeper than 9 there is nothing to tell the letters apart by, and Ι stays.
  if (!tavGetMaxCurvePointB(p, z6, z7, 0, &k, &d) || d <= 9) return 0x399;
  if (p[k].y < 20 && Abs(TurnAt(p, k)) > 110) return 0x399;
  return Bulge(p, k, 11, 1) > 4 ? 0x3C2 : 0x399;
}

u16 pair_03a3_from_03b5(const FETREC *s1) {
  const PT8 *p = s1->pts;
  int turns[2] = {0, 0}, found = 0;
  for (int i = 1; i <= 10 && found < 2; ++i) {
    const int t = Abs(TurnAt(p, i));
    if (p[i].x < p[i - 1].x && p[i].x < p[i + 1].x) {
      // An interior angle of 50 or less at a leftward point settles Σ at once, so the turns stored
      // below come from blunter points. The loop ends at two, which keeps found inside the array.
      if (180 - t <= 50) return 0x3A3;
      turns[found++] = t;
    } else if (i >= 3 && i <= 8 && p[i].x > p[i - 1].x && p[i].x > p[i + 1].x && 180 - t > 120) {
      return 0x3A3;
    }
  }
  if (found < 2) return kEpsilon;
  // Example: turns of 120 and 125 leave interior angles of 60 and 55 and give Σ; with a first turn
  // of 100 the interior angle is 80 and ε stays.
  return turns[1] > 114 && turns[1] <= 180 && 180 - turns[0] <= 65 ? 0x3A3 : kEpsilon;
}

u16 pair_03b9_from_03b5(const FETREC *s1) {
  const PT8 *p = s1->pts;
  int z7 = Far(p, 0, 4, 20, true), z6 = Far(p, 7, 11, 160, false);
  z7 = Far(p, z7, z7 + 2, 90, false);
  z6 = Far(p, z6 - 1, z6, 95, false);
  int k = 0, d = 0;
  if (!tavGetMaxCurvePointB(p, z7, z6, 1, &k, &d) || d <= 7) return kIota;
  // k is the deepest point between the arms; an ε has to bulge by more than 5 on both sides of it,
  // above and below.
  return Bulge(p, 0, k, 0) > 5 && Bulge(p, k, 11, 0) > 5 ? kEpsilon : kIota;
}

u16 pair_03c4_from_03b5(const FETREC *s1) {
  const PT8 *p = s1->pts;
  for (int k = 5; k <= 9; ++k)
    if (p[k - 1].x < p[k].x && p[k].x > p[k + 1].x) return kEpsilon;
  return kTau;
}

namespace {
// The bends of P2..P9 to one side (left: local least x), a plateau read
// as one point and two bends next to each other counted once; the
// extreme x among them.
int Bends(const PT8 *p, bool left, int *extreme) {
  auto beyond = [&](int a, int b) { return left ? a > b : a < b; };
  int count = 0, last = -10;
  for (int i = 2; i <= 9; ++i) {
    // A point level with the one before it belongs to a plateau already looked at from its first
    // point.
    if (p[i - 1].x == p[i].x) continue;
    int r = i + 1;
    while (r < 11 && p[r].x == p[i].x) ++r;
    if (!beyond(p[i - 1].x, p[i].x) || !beyond(p[r].x, p[i].x)) continue;
    // *extreme is written only when a bend is found, so callers must not use it while the count is
    // 0.
    if (count == 0 || beyond(*extreme, p[i].x)) *extreme = p[i].x;
    if (i - last >= 2) ++count;
    // Remembers the last point of the plateau, so a wide one does not make the next bend look
    // farther away than it is.
    last = r - 1;
  }
  return count;
}
}  // namespace

u16 pair_03ad_from_03af(const FETREC *f) {
  // The stroke that starts lower is taken as the letter, the other as its accent; the drawing
  // order does not matter.
  const PT8 *p = (f[0].pts[0].y < f[1].pts[0].y ? f[1] : f[0]).pts;
  int a = 0, d = 0;
  const int left = Bends(p, true, &a), right = Bends(p, false, &d);
  if (left == 2 && right == 1 && (d - a > 10 || p[0].x - a > 15 || p[11].x - a > 15)) return kEpsilonTonos;
  if (left > 0 && right > 0 && p[0].x - a > 25) return kEpsilonTonos;
  return kIotaTonos;
}

// Returns the first crossing in the order of a's segments, then b's. A null curve, or one with
// fewer than two points, has none.
int tavGetTwoCurveIntersect(const PT8 *a, int na, const PT8 *b, int nb, PT8 *out) {
  if (a == nullptr || b == nullptr) return 0;
  for (int i = 0; i + 1 < na; ++i)
    for (int j = 0; j + 1 < nb; ++j)
      if (tavGetIntersectPt(a[i], a[i + 1], b[j], b[j + 1], out)) return 1;
  return 0;
}

namespace {
// The width between the two arms at height y: the crossing of a level
// probe with the arm from..mid less that with mid..to; false when either
// arm does not reach that height.
bool ArmsApart(const PT8 *p, int from, int mid, int to, int y, int *w) {
  // The probe runs level from x 0 to 110, and p[mid] belongs to both arms. *w is negative when the
  // first arm is the right one, and is left alone on failure.
  const PT8 probe[2] = {PT8{0, static_cast<unsigned char>(y)}, PT8{110, static_cast<unsigned char>(y)}};
  PT8 a{}, b{};
  if (!tavGetTwoCurveIntersect(p + from, mid - from + 1, probe, 2, &a) ||
      !tavGetTwoCurveIntersect(p + mid, to - mid + 1, probe, 2, &b))
    return false;
  *w = b.x - a.x;
  return true;
}
}  // namespace

u16 pair_03c5_from_03bd(const FETREC *s1, u16 def, bool firstSet) {
  const PT8 *p = s1->pts;
  const int z9 = Far(p, 0, 4, firstSet ? 160 : 20, true);
  const int z10 = Far(p, z9 + 1, 7, 0, false);
  int q = 0;
  // Takes the largest turn at the bottom point or next to it, skipping the stroke's ends, which
  // have no turn. A sharp one is ν, a soft one υ, and the widths decide in between.
  for (int k = z10 - 1; k <= z10 + 1; ++k)
    if (k >= 1 && k <= 10 && Abs(TurnAt(p, k)) > q) q = Abs(TurnAt(p, k));
  if (q > 119) return kNu;
  if (q <= 44) return kUpsilon;
  const int z8 = Far(p, Cap(z10 + 1), 11, firstSet ? 30 : 160, true);
  // h is the lower of the two arm tops, so both probes can reach both arms. With e = 90 and h = 30
  // they run at y 70 and y 50.
  const int e = p[z10].y, h = p[z9].y > p[z8].y ? p[z9].y : p[z8].y;
  int w1 = 0, w2 = 0;
  if (!ArmsApart(p, z9, z10, z8, (h + 2 * e) / 3, &w1)) return def;
  if (!firstSet) w1 = -w1;
  if (w1 <= 0) return kNu;
  if (!ArmsApart(p, z9, z10, z8, (e + 2 * h) / 3, &w2)) return def;
  if (!firstSet) w2 = -w2;
  // The upper width in percent of the lower: straight arms meeting in a point give about 200,
  // parallel ones about 100. From 138 to 148 nothing is decided and def stays.
  const int v = 100 * w2 / w1;
  if (v > 148) return kNu;
  return v <= 137 ? kUpsilon : def;
}

u16 pair_03bf_from_03c5(const FETREC *s1) {
  const PT8 *p = s1->pts;
  if (Open(p, 40)) return kUpsilon;
  // Both are directions pointing back along the track or towards its start, and the ranges wrap
  // around 0: 355 passes for the start, 320 for the end.
  const int in = newGetTwoPtAngleB(p[1], p[0]), out = newGetTwoPtAngleB(p[11], p[10]);
  if (!(in < 60 || in > 350) || !(out < 10 || out > 300)) return kUpsilon;
  for (int k = 3; k <= 8; ++k)
    if (180 - Abs(TurnAt(p, k)) <= 24) return kUpsilon;
  return kOmicron;
}

u16 pair_03b4_from_03b9(const FETREC *s1, u16 best) {
  const PT8 *p = s1->pts;
  int j = -1, k = -1;
  // Looks for a point furthest left early on, then one furthest right after it. If either is
  // missing best stays, as it does for a distance of 11 to 19 between them.
  for (int i = 1; i <= 4 && j < 0; ++i)
    if (p[i - 1].x >= p[i].x && p[i].x < p[i + 1].x) j = i;
  if (j < 0) return best;
  for (int i = j + 1; i <= 8 && k < 0; ++i)
    if (p[i - 1].x <= p[i].x && p[i].x > p[i + 1].x) k = i;
  if (k < 0) return best;
  const int d = p[k].x - p[j].x;
  if (d <= 10) return kIota;
  return d >= 20 ? kDelta : best;
}

u16 pair_03bd_from_03b9(const FETREC *s1) { return Abs(s1->pts[11].x - s1->pts[0].x) > 24 ? kNu : kIota; }

// Uses the test written for the capital and translates its Ι into ι.
u16 pair_03c2_from_03b9_1(const FETREC *s1) { return pair_03c2_from_0399_1(s1) == 0x399 ? kIota : 0x3C2; }

u16 pair_039d_from_03c9(const FETREC *s1) {
  const PT8 *p = s1->pts;
  int b = -1, t = -1;
  for (int k = 1; k <= 10 && b < 0; ++k)
    if (p[k].y > p[k - 1].y && p[k].y > p[k + 1].y) b = k;
  // The test on b keeps the loop from running when no bottom was found, where k would start at 0
  // and read p[-1].
  for (int k = b + 1; b >= 0 && k <= 10 && t < 0; ++k)
    if (p[k].y < p[k - 1].y && p[k].y < p[k + 1].y) t = k;
  // Without a bottom and a top after it there is nothing to measure: ω stays.
  if (t < 0) return kOmega;
  return 180 - Abs(newGetThreePtAngleB(p[0], p[b], p[t])) > 19 ? kOmega : 0x39D;
}

u16 pair_03b1_from_03b8(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int a = Far(p, 7, 9, 20, true);
  if (Abs(TurnAt(p, a)) > 160) return kAlpha;
  int k = a, d = 0;
  // Falls back on the landmark itself when no curve point is found, so the direction to P10 can
  // still be measured.
  if (!tavGetMaxCurvePointB(p, a, 10, 0, &k, &d)) k = a;
  const int dir = newGetTwoPtAngleB(p[k], p[10]);
  int hi = 0, lo = 0;
  unsigned char at = 0;
  GetMaxDistSlope(p, 5, a, &p[k], dir, 1, &hi, &at);
  GetMaxDistSlope(p, 5, a, &p[k], dir, 0, &lo, &at);
  // The points from P5 to a are measured to both sides of the line through p[k]. More than 27 on
  // either side leaves room for the ring of a θ.
  return hi > 27 || -lo > 27 ? kTheta : kAlpha;
}

namespace {
// A local bottom: lower (greater y) than both neighbours.
bool IsBottomAt(const PT8 *p, int k) { return p[k].y > p[k - 1].y && p[k].y > p[k + 1].y; }
}  // namespace

u16 pair_03b7_from_03b1(const FETREC *s, u16 def, int b) {
  const PT8 *p = s->pts;
  const int z3 = Far(p, 0, 3, 0, true), z1 = Far(p, z3 + 1, z3 + 4, 20, false), z2 = Far(p, 6, 10, 20, true);
  int k = 0, d = 0;
  // b is a reference size, 100 for single letters and the stroke's height for accented ones, so
  // the limits scale with it. At b = 100 this asks for a curve deeper than 2.
  if (tavGetMaxCurvePointB(p, z1, z2, 1, &k, &d) && 2 * b < 100 * d && !IsBottomAt(p, k) &&
      Cw(p[k - 1], p[k], p[k + 1]) < 0)
    return kAlpha;
  if (Abs(TurnAt(p, z2)) >= 166) return kAlpha;
  const int len = newGetPointDistB(p[z1], p[z2]);
  if (len == 0) return def;
  const long g = Cw(p[z1], p[0], p[z2]);
  if (g <= 0) return kAlpha;
  // Divided by the chord's length, the turn value no longer grows with the chord; at b = 100 the
  // quotient must exceed 26.
  if (26L * b < 100 * g / len) return kEta;
  const int bow = Bulge(p, z3, z1, 0);
  return bow >= 0 && 9 * b < 100 * bow ? kAlpha : kEta;
}

u16 pair_03ae_from_03ac_1(FETREC *f, u16 def) {
  GetMinMaxValue(f, 2);
  // The stroke reaching further down is the letter, the other its accent. Passing 0 as the default
  // lets an undecided result be told apart and turned into def.
  const FETREC &s = f[1].maxY > f[0].maxY ? f[1] : f[0];
  const u16 v = pair_03b7_from_03b1(&s, 0, s.maxY - s.minY + 1);
  return v == kAlpha ? kAlphaTonos : v == kEta ? kEtaTonos : def;
}

namespace {
// The raw-ink measures: Far over raw points from..to (to when the range
// is empty, so the index stays on the stroke) from the stroke's first
// point or from ref; the bulge from the chord i -> j, -1 when none.
int Far16(const RCPOINT *p, int from, int to, int angle, bool max, const RCPOINT *ref = nullptr) {
  if (from > to) return to < 0 ? 0 : to;
  int d = 0;
  i16 at = static_cast<i16>(from);
  GetMaxDistSlope16(p, from, to, ref != nullptr ? ref : &p[0], angle, max, &d, &at);
  return at;
}
constexpr u16 kLambda = 0x39B, kMu = 0x39C, kPi = 0x3A0, kOmicronCap = 0x39F, kSigmaSmall = 0x3C3;
}  // namespace

u16 pair_03b4_from_03c3(const INKC *ink, const CVTDATA *cvt, u16 def) {
  const PairRawStroke r = GetPairRawStroke(ink, cvt);
  if (!r.ok) return def;
  const RCPOINT *p = r.pts;
  // The top of the first quarter; the lowest point from there to P8 and
  // the point least far up and to the right from there to P9.
  const int z10 = Far16(p, r.raw[0], r.raw[3], 0, true);
  const int z8 = Far16(p, z10, r.raw[8], 0, false);
  const int z6 = Far16(p, z8, r.raw[9], 30, false);
  int k = 0;
  if (tavBulge16(p, z6, r.raw[11], 1, &k) < 3) return def;
  // How far the tail rises above the top of the first quarter, in percent of the height: 50 of 200
  // gives 25. Up to 20 is σ, above 35 is δ, and in between the turn at k decides.
  const int b = 100 * (p[z10].y - p[k].y) / r.height;
  if (b <= 20) return kSigmaSmall;
  if (b > 35) return kDelta;
  return Abs(newGetThreePtAngle(p[z10], p[k], p[r.raw[11]])) < 96 ? kSigmaSmall : kDelta;
}

u16 pair_03a0_from_039b(const INKC *ink, const CVTDATA *cvt) {
  const PairRawStroke r = GetPairRawStroke(ink, cvt);
  if (!r.ok) return kLambda;
  const int z6 = Far16(r.pts, r.raw[2], r.raw[6], 30, true);
  const int z4 = Far16(r.pts, z6 + 1, r.raw[10], 140, true);
  // The two upper corners of a Π stand apart: at a size of 300 by 50 or more, while closer ones
  // belong to the peak of a Λ.
  return 6 * (r.pts[z4].x - r.pts[z6].x) < r.size ? kLambda : kPi;
}

u16 pair_03b7_from_039c_2(const INKC *ink, const CVTDATA *cvt, u16 def) {
  const PairRawStroke r = GetPairRawStroke(ink, cvt);
  if (!r.ok) return def;
  const RCPOINT *p = r.pts;
  const int z10 = Far16(p, r.raw[0], r.raw[4], 35, true), z8 = Far16(p, r.raw[6], r.raw[10], 145, true);
  const int z6 = Far16(p, z10 + 1, z8 - 1, 0, false), z4 = Far16(p, r.raw[0], z10, 0, false);
  // z4 is the foot before the first peak, z6 the valley after it. With the peak at y 30 and the
  // valley at 120, a foot above y 90 is too short a leg for Μ.
  if (3 * p[z4].y < p[z10].y + 2 * p[z6].y) return kEta;
  if (7 * newGetPointDist(p[z6], p[z4]) < r.size) return kEta;
  // A chord of no length has no bulge.
  const int left = tavBulge16(p, z10, z6, 1), right = tavBulge16(p, z6, z8, 1);
  if (left <= 0 || right <= 0) return kMu;
  const int l1 = newGetPointDist(p[z10], p[z6]), l2 = newGetPointDist(p[z8], p[z6]);
  if (l1 == 0 || l2 == 0) return def;
  // Bulges are taken in percent of their chord so that size does not matter: 6 over 50 is 12 and
  // bends enough for η.
  if (100 * left / l1 >= 12) return kEta;
  return 100 * right / l2 <= 11 ? kMu : kEta;
}

u16 pair_03a0_from_03b7_1(const INKC *ink, const CVTDATA *cvt, const FETREC *s1, u16 def) {
  const PairRawStroke r = GetPairRawStroke(ink, cvt);
  if (!r.ok || s1 == nullptr) return def;
  const RCPOINT *p = r.pts;
  const int z4 = Far16(p, r.raw[0], r.raw[2], 40, true);
  const int z6 = Far16(p, r.raw[5], r.raw[9], 135, true, &p[r.raw[5]]);
  const int z8 = Far16(p, z4 + 1, z6 - 1, 0, false);
  const int len = newGetPointDist(p[z8], p[z6]);
  if (len == 0) return def;
  int k = 0;
  const int d = tavBulge16(p, z8, z6, 1, &k);
  if (d < 0) return kEta;
  // A bulge of 36 over a chord of 120 gives 30, which lies in the undecided band of 22 to 47;
  // there the position of the bulge across the width is looked at next.
  const int g = 100 * d / len;
  if (g <= 21) return kEta;
  if (g > 47) return kPi;
  const int h = 100 * (p[k].x - p[z4].x) / r.width;
  if (h <= 6) return kPi;
  if (h > 25) return kEta;
  const int b = Far(s1->pts, 5, 9, 135, true);
  return Abs(TurnAt(s1->pts, b)) <= 90 ? def : kPi;
}

u16 pair_03a0_from_039c(const FETREC *s1, u16 def) {
  const PT8 *p = s1->pts;
  const int z3 = Far(p, 3, 7, 45, false), z2 = Far(p, z3 + 1, 10, 135, true);
  const int len = newGetPointDistB(p[z3], p[z2]);
  if (len == 0) return def;
  const int d = Bulge(p, z3, z2, 0);
  // Μ needs a bulge of more than 0.32 of the chord: for a length of 50, 17 gives 425 > 400 and
  // passes, 16 gives 400 and does not.
  return d >= 0 && 8 * len < 25 * d ? kMu : kPi;
}

u16 pair_03b7_from_039c_1(const FETREC *s1, u16 def) {
  // The 0 passed as default marks a chord of no length, which must become def; a Π from the shared
  // measure is answered as η.
  const u16 v = pair_03a0_from_039c(s1, 0);
  return v == kPi ? kEta : v == 0 ? def : kMu;
}

u16 pair_03b7_from_039b(const FETREC *s1, u16 def) {
  const PT8 *p = s1->pts;
  const int z1 = Far(p, 3, 9, 35, true), z0 = Far(p, 1, z1 - 1, 0, false);
  const int len = newGetPointDistB(p[z0], p[z1]);
  if (len == 0) return def;
  const long c = Cw(p[z0], p[0], p[z1]);
  return c > 0 && c / len >= 24 ? kEta : kLambda;
}

u16 pair_03b1_from_039b(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int z3 = Far(p, 0, 4, 140, true), z2 = Far(p, z3 + 1, z3 + 4, 30, false);
  return Bulge(p, z3, z2, 0) > 14 ? kAlpha : kLambda;
}

u16 pair_03b4_from_03bf(const FETREC *s1, u16 best) {
  return Abs(s1->pts[11].y - s1->pts[0].y) > 20 ? kDelta : best;
}

u16 pair_03bd_from_03c3(const FETREC *s1) {
  const PT8 *p = s1->pts;
  int R = 0, L = 0;
  for (int k = 1; k < 12; ++k) {
    if (p[k].x > p[R].x) R = k;
    if (p[k].y > p[L].y) L = k;
  }
  // On the way from the lowest to the rightmost point one step back to the left is enough for σ.
  // If the rightmost point does not come after the lowest, the loop is skipped and ν stands.
  for (int i = L; L < R && i < R; ++i)
    if (p[i + 1].x < p[i].x) return kSigmaSmall;
  return kNu;
}

u16 pair_03c3_from_039f_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int z3 = Far(p, 7, 11, 40, true), z2 = Far(p, z3 - 3, z3 - 1, 90, true);
  return Bulge(p, z2, 11, 1) > 9 ? kSigmaSmall : kOmicronCap;
}

u16 pair_03c3_from_039f_2(const FETREC *s1, bool reversed, u16 def) {
  // The reversed order goes into a copy on the stack, so it cannot fail
  // and there is nothing to release; def stays for callers of the same
  // shape as the other tests.
  (void)def;
  PT8 b[12];
  for (int k = 0; k < 12; ++k) b[k] = s1->pts[reversed ? 11 - k : k];
  const int i = Far(b, 0, 3, 30, true);
  if (b[i].y - b[11].y > 35) return kSigmaSmall;
  int j = -1;
  // j is where the track climbs back to the height of its starting landmark, closing the ring;
  // without such a place it is taken as round.
  for (int k = 6; k <= 9 && j < 0; ++k)
    if (b[k].y > b[i].y && b[i].y >= b[k + 1].y) j = k;
  if (j < 0) return kOmicronCap;
  int x0 = b[i].x, x1 = b[i].x, y0 = b[i].y, y1 = b[i].y;
  for (int k = i; k <= j; ++k) {
    if (b[k].x < x0) x0 = b[k].x;
    if (b[k].x > x1) x1 = b[k].x;
    if (b[k].y < y0) y0 = b[k].y;
    if (b[k].y > y1) y1 = b[k].y;
  }
  const PT8 m{static_cast<unsigned char>((x0 + x1) / 2), static_cast<unsigned char>((y0 + y1) / 2)};
  int in = 0, out = 0;
  for (int k = i; k <= 11; ++k) {
    const int d = newGetPointDistB(m, b[k]);
    int &w = k <= j ? in : out;
    if (d > w) w = d;
  }
  // Compares the farthest point of the ring from its centre with the farthest after it. For 20
  // inside, 29 outside gives 200 < 203 and a σ tail, 28 does not.
  return 10 * in < 7 * out ? kSigmaSmall : kOmicronCap;
}

void GreekPairWiseRecognition(const INKC *ink, FETREC *f) {
  if (f == nullptr || _pcvtData == nullptr || (_uPairPassesOff & kPairGreek)) return;
  const int n = _pcvtData->nStrokes;
  if (n < 1 || n > CVT_MAX_STROKES) return;
  // Fills the boxes of all strokes first, as rows below compare minX and maxX of neighbouring
  // strokes.
  GetMinMaxValue(f, n);
  const int attr = _cModelInfo[0] & 0xff;
  const bool a0 = attr & 1, a1 = attr & 2, a2 = attr & 4;
  const bool lossy = !(_uPairPassesOff & kPairGreekLossy);
  const FETREC &s1 = f[0], &s2 = f[1], &s3 = f[2], &s4 = f[3];
  // 0 stands for no answer: it lets the next test of a row run and leaves the candidate as it is
  // at the end.
  u16 g = 0;
  auto writeUnless = [](u16 v, u16 keep) {
    if (v != keep && v != 0) _ucMinModels[0] = v;
  };
  switch (_ucMinModels[0]) {
    case 0x386:
      if (lossy && a0 && n >= 2) g = pair_0386_from_0389(f);
      if (n == 3 && a1 && !Straight(s3, 20)) Penalty(1000);
      break;
    case 0x389:
      if (lossy && a0 && n >= 2) g = pair_0386_from_0389(f);
      if (n == 4 && a1) {
        // The cross bar has to reach both legs within 10. Then 500 is added per bent stroke among
        // the last three, the first being left out; a bar with a wider gap costs 1000 at once.
        if (s3.pts[0].x - s2.maxX <= 10 && s4.minX - s3.pts[11].x <= 10) Penalty(500 * Bent(f, 1, 4, 20));
        else Penalty(1000);
      }
      if (n == 4 && a2) {
        if (s4.pts[0].x - s2.maxX <= 10 && s3.minX - s4.pts[11].x <= 10) Penalty(500 * Bent(f, 1, 4, 20));
        else Penalty(1000);
      }
      break;
    case 0x394:
      if (lossy && n == 1 && a0) g = pair_0394_from_03bf(&s1);
      break;
    case 0x396:
      if (n == 1 && _ucMinModels[1] == kTau) g = pair_03c4_from_0396(&s1);
      break;
    case 0x397:
      if (n == 2 && a0) g = pair_03bc_from_0397_2(f);
      if (n != 3) break;
      if (a0) {
        if (s2.pts[0].x - s1.maxX > 15 || s3.minX - s2.pts[11].x > 15) Penalty(500);
        else Penalty(500 * Bent(f, 0, 3, 15));
      }
      if (a1) {
        if (s3.pts[0].x - s1.maxX <= 15 && s2.minX - s3.pts[11].x <= 15) Penalty(500 * Bent(f, 0, 3, 15));
        else Penalty(500);
      }
      break;
    case 0x399:
      if (n == 1 && a0) g = pair_03c2_from_0399_1(&s1);
      break;
    case 0x39A: case 0x3BA:
      if (n == 2 && a0) {
        const int m = (s1.topIndex + s1.bottomIndex) / 2;
        const int a = Far(s2.pts, 2, 5, 135, true);
        if (!(s2.pts[0].x - s1.pts[m].x < 21 && Bulge(s2.pts, 0, a, 0) <= 25)) Penalty(1000);
      }
      break;
    case kMu:
      if (n == 1) {
        g = a0 ? pair_03a0_from_039c(&s1, kMu) : 0;
        // A Π from the first test must pass a second one on the raw ink, which may still turn it
        // into η.
        if (g == kPi) g = pair_03a0_from_03b7_1(ink, _pcvtData, &s1, kPi);
        if (a1 && (g == kMu || g == 0)) g = pair_03b7_from_039c_2(ink, _pcvtData, kMu);
      }
      if (n == 4 && a0) {
        const int t = Bent(f, 0, 4, 15);
        if (t > 0) Penalty(500 * t);
        else if (!(s2.minX - s1.maxX <= 15 && s3.minX - s2.maxX <= 15 && s4.minX - s3.maxX < 16)) Penalty(1000);
      }
      break;
    case kOmega:
      if (n == 1) g = pair_039d_from_03c9(&s1);
      break;
    case kDelta:
      if (lossy && a0) g = pair_03b4_from_03c3(ink, _pcvtData, kDelta);
      break;
    case kSigmaSmall:
      g = a0 ? pair_03b4_from_03c3(ink, _pcvtData, kSigmaSmall) : 0;
      if (lossy && a1 && (g == kSigmaSmall || g == 0)) g = pair_03bd_from_03c3(&s1);
      break;
    case kOmicronCap: case kOmicron: {
      const u16 best = _ucMinModels[0];
      auto round = [](u16 v) { return v == kOmicronCap || v == kOmicron || v == 0; };
      g = a0 ? pair_03b4_from_03bf(&s1, best) : 0;
      // A δ suggested by the distance between the ends is checked on the raw ink, and an undecided
      // check counts as round again.
      if (g == kDelta) g = pair_03b4_from_03c3(ink, _pcvtData, kOmicronCap);
      if (a1 && round(g)) g = pair_0394_from_03bf(&s1);
      if (a2 && round(g)) g = pair_03c3_from_039f_1(&s1);
      if ((attr & 8) && round(g)) g = pair_03c3_from_039f_2(&s1, false, kOmicron);
      if (!((attr & 0x10) && !round(g))) g = pair_03c3_from_039f_2(&s1, true, kOmicron);
      // The round tests cannot tell the case: a round answer keeps it.
      if (round(g)) g = 0;
      break;
    }
    case kLambda:
      if (n != 1) break;
      g = a0 ? pair_03a0_from_039b(ink, _pcvtData) : 0;
      if (a1 && (g == kLambda || g == 0)) g = pair_03b7_from_039b(&s1, kLambda);
      if (a2 && (g == kLambda || g == 0)) g = pair_03b1_from_039b(&s1);
      break;
    case kPi:
      if (n != 1) break;
      g = a1 ? pair_03a0_from_039c(&s1, kPi) : 0;
      if (lossy && a0 && (g == kPi || g == 0)) g = pair_03a0_from_03b7_1(ink, _pcvtData, &s1, kPi);
      break;
    case kEta: {
      if (n != 1) break;
      auto open = [](u16 v) { return v == kEta || v == 0; };
      if (a1) g = pair_03b7_from_039c_1(&s1, kEta);
      if (a2 && open(g)) g = pair_03b7_from_039c_2(ink, _pcvtData, kEta);
      if (lossy && a0 && open(g)) g = pair_03a0_from_03b7_1(ink, _pcvtData, &s1, kEta);
      if ((attr & 8) && open(g)) g = pair_03b7_from_03b1(&s1, kEta, 100);
      break;
    }
    case kTheta:
      if (n == 1 && a0) g = pair_03b1_from_03b8(&s1);
      break;
    case kUpsilon:
      if (n != 1) break;
      g = a0 ? pair_03c5_from_03bd(&s1, kUpsilon, true) : 0;
      if (a1 && (g == kUpsilon || g == 0)) g = pair_03c5_from_03bd(&s1, kUpsilon, false);
      if (a2 && (g == kUpsilon || g == 0)) g = pair_03bf_from_03c5(&s1);
      break;
    case kIota: {
      auto open = [](u16 v) { return v == kIota || v == 0; };
      g = a0 ? pair_03b4_from_03b9(&s1, kIota) : 0;
      if (lossy && a2 && open(g)) {
        g = pair_03bd_from_03b9(&s1);
        // Ends far apart only suggest ν; the widths between the arms may still make it υ.
        if (g == kNu) g = pair_03c5_from_03bd(&s1, kNu, true);
      }
      if (a1 && open(g)) g = pair_03b9_from_03b5(&s1);
      if (lossy && (attr & 8) && open(g)) g = pair_03c2_from_03b9_1(&s1);
      break;
    }
    case kAlphaTonos: case kEtaTonos:
      if (n == 2 && a0) g = pair_03ae_from_03ac_1(f, _ucMinModels[0]);
      break;
    case kSigma:
      if (n != 1) break;
      g = a1 ? pair_03a3_from_03b5(&s1) : 0;
      if (a0) Penalty(PAIR_confirm_1stk_03b5_03a3_1(&s1));
      break;
    case kEpsilonTonos:
      if (n == 2) g = pair_03ad_from_03af(f);
      break;
    case kIotaTonos:
      if (n != 2) break;
      if (a0) writeUnless(pair_03cc_from_03cd(&s1, kIotaTonos, 19), kIotaTonos);
      g = a1 ? pair_03cc_from_03cd(&s1, kIotaTonos, 24) : 0;
      // The έ test speaks only while no earlier test has moved the letter.
      if ((g == kIotaTonos || g == 0) && _ucMinModels[0] == kIotaTonos) g = pair_03ad_from_03af(f);
      break;
    case kEpsilon: {
      if (n != 1) break;
      auto open = [](u16 v, bool sigma = false) { return v == kEpsilon || v == 0 || (sigma && v == kSigma); };
      g = a1 ? pair_03a3_from_03b5(&s1) : 0;
      if (a2 && open(g)) g = pair_03b9_from_03b5(&s1);
      // A Σ found by the first test is still measured here, though it stops the other tests of the
      // row.
      if (a0 && open(g, true)) Penalty(PAIR_confirm_1stk_03b5_03a3_1(&s1));
      if ((attr & 8) && open(g)) g = pair_03c4_from_03b5(&s1);
      break;
    }
    case 0x3A5:
      if (a0 && n == 1) g = pair_03bc_from_03a5(&s1);
      if (a0 && n == 2) g = pair_03bc_from_03a5_2(f);
      break;
    case 0x3A6:
      // Needs a straight middle stroke with the first and third bulging to opposite sides, like
      // the two halves of a Φ.
      if (n == 3 && a0 && !(Straight(s2, 20) && Bulge(s1.pts, 0, 11, 0) >= 5 && Bulge(s3.pts, 0, 11, 1) > 4))
        Penalty(1000);
      break;
    case 0x3B1:
      if (n == 1 && a0) g = pair_03b7_from_03b1(&s1, kAlpha, 100);
      // The left part must be at least two thirds as wide as the right: against 30, a width of 20
      // passes and 19 is penalised.
      if (n == 2 && a0 && (s2.minX - s1.maxX > 15 || 3 * (s1.maxX - s1.minX) < 2 * (s2.maxX - s2.minX)))
        Penalty(500);
      break;
    case 0x3B6:
      if (!lossy || n != 1) break;
      g = a1 ? pair_03c2_from_03b6(&s1) : 0;
      if (g == 0x3B6 || g == 0) g = pair_03be_from_03b6(&s1);
      if (a0 && Straight(s1, 15)) Penalty(500);
      break;
    case kNu:
      if (n == 1 && a0) g = pair_03c5_from_03bd(&s1, kNu, true);
      else if (n == 1 && a1) g = pair_03c5_from_03bd(&s1, kNu, false);
      if (n == 2 && a0) {
        if (!(Straight(s1, 20) && Straight(s2, 20)) || s2.minX - s1.maxX > 15) Penalty(500);
      }
      break;
    case 0x3BE:
      if (n != 1) break;
      g = pair_03be_from_03b6(&s1);
      if (a0 && Straight(s1, 15)) Penalty(166);
      break;
    case 0x3C0:
      if (n == 3 && a0 && s3.minX - s1.pts[0].x > 7) Penalty(1500);
      break;
    case kTau:
      if (n == 1) {
        g = a0 ? pair_0399_from_03c4(&s1, 5) : 0;
        if ((g == kTau || g == 0) && _ucMinModels[1] == 0x396) g = pair_03c4_from_0396(&s1);
      } else if (n == 2 && a0) {
        // Of two strokes, a1 says which one is the stem; it is searched from P4, one point earlier
        // than in a single stroke.
        g = pair_0399_from_03c4(a1 ? &s2 : &s1, 4);
      }
      break;
    case 0x3CC:
      if (n == 2 && a0) g = pair_03cc_from_03cd(&s1);
      break;
    case kUpsilonTonos:
      if (!lossy || n != 2) break;
      if (a0) writeUnless(pair_03cc_from_03cd(&s1), kUpsilonTonos);
      if (a1) g = pair_03ce_from_03cd(&s1);
      if (a2 && (g == kUpsilonTonos || g == 0)) g = pair_03af_from_03cd(f);
      break;
    case kOmegaTonos:
      if (n != 2) break;
      if (a1) writeUnless(pair_03ce_from_03cd(&s1), kOmegaTonos);
      else if (a0 && Straight(s1, 15)) Penalty(1000);
      break;
    default:
      break;
  }
  // A row's answer takes effect only here, apart from those written at once by writeUnless.
  if (g != 0) _ucMinModels[0] = g;
}
