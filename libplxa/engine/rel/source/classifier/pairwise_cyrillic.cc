/*
 * Second-guesses the best match for Cyrillic handwriting by measuring a few points of the strokes
 * and choosing between letters that look alike. CyrillicPairWiseRecognition switches on the
 * leading candidate, and the match's attribute bits pick which tests run. Each test returns a
 * letter code that either ends the chain, sends it to the next test or is handed to
 * CyrillicApplyVerdict, which can merely promote a letter already in the candidate list; some
 * branches raise the leading distance instead. Tests read the 12-point strokes, a 24-point
 * resample or the raw ink. The candidate arrays, the converted ink and one resample buffer are
 * shared globals, so calls must not overlap.
 */
#include "classifier/pairwise_cyrillic.h"

#include "classifier/codeclass.h"
#include "classifier/geometry.h"
#include "classifier/inkc.h"
#include "classifier/lineoffset.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"

namespace {

int Abs(int v) { return v < 0 ? -v : v; }

// The point before P0 is read as P0 itself.
const PT8 &At(const PT8 *p, int k) { return p[k < 0 ? 0 : k > 11 ? 11 : k]; }

int Far(const PT8 *p, int from, int to, int angle, bool max) { return PairFar(p, from, to, angle, max); }
int Bulge(const PT8 *p, int i, int j, int side) { return PairBulge(p, i, j, side); }

// The range is inclusive of to, hence the + 1 passed on. A larger y is lower on the page, so the
// least y is the top.
int FirstTop(const PT8 *p, int from, int to) {
  int b = from, y = 0;
  GetMinY4ManyPts(p, from, to + 1, &b, &y);
  return b;
}

void Penalty(int d) { PairPenalty(d); }

int Centre(const FETREC &s) { return (s.minX + s.maxX) / 2; }

constexpr u16 kA = 0x410, kGhe = 0x413, kEn = 0x41D, kPe = 0x41F, kEr = 0x420;

}  // namespace

// The result starts as from, so from is what callers get if GetMaxDistSlope leaves the index
// alone. Callers use the result directly as an index into the stroke.
int PairFar(const PT8 *p, int from, int to, int angle, bool max) {
  unsigned char at = static_cast<unsigned char>(from);
  int d = 0;
  GetMaxDistSlope(p, from, to, &p[0], angle, max ? 1 : 0, &d, &at);
  return at;
}

// Returns -1 when there is no bulge on that side, which differs from a bulge of depth 0.
// Comparisons such as "> 5" treat -1 as flat; sums have to go through OrZero first, or a missing
// bulge would subtract one.
int PairBulge(const PT8 *p, int i, int j, int side) {
  int at = 0, d = 0;
  if (!tavGetMaxCurvePointB(p, i, j, side, &at, &d)) return -1;
  return d;
}

void PairPenalty(int d) {
  // The sum is made in int and capped, because a wrapped 16-bit distance would turn a very bad
  // match into a very good one: 65000 + 1000 gives 65535 here, not 464. The lower end is not
  // capped, so d must not take the sum below 0.
  const int v = _unMinDist[0] + d;
  _unMinDist[0] = static_cast<u16>(v > 0xffff ? 0xffff : v);
}

// Zero means no verdict. Otherwise the first candidate equal to w in either case overwrites slot 0
// together with its model info, and it keeps its own case: a verdict of 0x43F can promote 0x41F. A
// letter that is not among the candidates changes nothing. The distance in slot 0 stays as it was,
// and the old leader is overwritten rather than swapped.
void CyrillicApplyVerdict(u16 w) {
  if (w == 0) return;
  const u16 lo = ToLower(w), up = ToUpper(w);
  for (int i = 0; i < RC_MAX_CANDS; ++i) {
    const u16 c = _ucMinModels[i];
    if (c == w || c == lo || c == up) {
      _ucMinModels[0] = c;
      _cModelInfo[0] = _cModelInfo[i];
      return;
    }
  }
}

// Accepts a first stroke that is straight, or one whose run from its far early point to the end
// bulges by at most 10 to either side. A missing bulge (-1) passes as well.
bool PAIR_confirm_Hs_1stk(const FETREC *s) {
  if (tavIsStraightLine(s, 15)) return true;
  const PT8 *p = s->pts;
  const int a = Far(p, 1, 4, 160, true);
  if (Bulge(p, a, 11, 1) > 10) return false;
  return Bulge(p, a, 11, 0) <= 10;
}

// Compares x just before and just after the top. Falling back to the left by more than 10 means я:
// 40 before and 25 after gives 15, so 0x44F. With the top at point 0, At supplies the top itself
// as the point before.
u16 pair_044f_from_043c_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int b = FirstTop(p, 0, 5);
  return At(p, b - 1).x - At(p, b + 1).x <= 10 ? 0x43C : 0x44F;
}

u16 pair_043b_from_044f_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int b = FirstTop(p, 0, 6);
  // f becomes the point after the first place past the top where the stroke stops descending; it
  // stays 1 when the stroke descends to its end.
  int f = 1;
  for (int k = b + 1; k <= 10; ++k)
    if (p[k + 1].y <= p[k].y) {
      f = k + 1;
      break;
    }
  if (p[0].x - p[11].x > 5) return 0x44F;
  if (p[f].y < 50) return p[0].y > 30 ? 0x44F : 0x43B;
  // d1 and d2 are the x advance across the top over one and two points to each side. A negative d1
  // means the stroke runs leftwards there; я also needs the sum to be clear of zero, as with -4
  // and -6 giving -10.
  const int d1 = At(p, b + 1).x - At(p, b - 1).x, d2 = At(p, b + 2).x - At(p, b - 2).x;
  if (d1 < 0 && (d1 + d2 < -9 || d1 + d2 > 9)) return 0x44F;
  return 0x43B;
}

// When the first two strokes start at nearly the same place, the low hex digit is replaced by 9.
// That keeps the case: 0x40A becomes 0x409 and 0x45A becomes 0x459.
u16 pair_0409_from_040a(const FETREC *f, int n, u16 best) {
  if (n >= 2 && Abs(f[0].pts[0].x - f[1].pts[0].x) <= 8 && Abs(f[0].pts[0].y - f[1].pts[0].y) <= 17)
    return static_cast<u16>((best & ~0xf) | 9);
  return best;
}

u16 pair_0406_from_0408(const FETREC *f, int n, u16 best) {
  // With more than one stroke, the one that ends lower is taken as the body, the second on a tie.
  const PT8 *p = (n != 1 && f[1].pts[11].y >= f[0].pts[11].y) ? f[1].pts : f[0].pts;
  for (int i = 3; i <= 9; ++i) {
    if (p[i + 1].x >= p[i].x) continue;
    const int a = i + 1;
    int m = p[i + 2].x;
    for (int k = i + 2; k <= 11; ++k)
      if (p[k].x < m) m = p[k].x;
    // Just the first leftward step is judged. From it the stroke must go on left by more than 10,
    // or by more than 4 when the step ends past point 7, since little of the stroke is left by
    // then. The low digit becomes 8 or 6, so 0x456 gives 0x458 in the same case.
    if (m < p[a].x - (a > 7 ? 4 : 10)) return static_cast<u16>((best & ~0xf) | 8);
    break;
  }
  return static_cast<u16>((best & ~0xf) | 6);
}

u16 pair_0447_from_0438_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int z1 = Far(p, 2, 5, 0, false), z2 = Far(p, 7, 11, 0, false);
  const int t = Far(p, z1 + 1, z2 - 1, 0, true);
  // Compares z1 with the height three tenths of the way from z2 to t, in integers. With y 90 at z2
  // and 20 at t the limit is 69, so a first bottom above that, at y 60 say, is too shallow for и
  // and gives ч.
  return 10 * p[z1].y < 7 * p[z2].y + 3 * p[t].y ? 0x447 : 0x438;
}

// П needs the third stroke's top less than 10 below the second's, and a clear gap of more than 7
// between the first and third strokes. Anything else stays 0x45B.
u16 pair_041f_from_045b(FETREC *f) {
  GetMinMaxValue(f, 3);
  const int dy = f[2].pts[f[2].topIndex].y - f[1].pts[f[1].topIndex].y;
  return dy < 10 && f[2].minX - f[0].maxX > 7 ? kPe : 0x45B;
}

// Looks at where the second stroke ends relative to the top of the third. A bar ending at y 50
// against a top at 5 is 45 down, so Н; within 10 it is П.
u16 pair_041f_from_041d(FETREC *f) {
  GetMinMaxValue(f, 3);
  return f[1].pts[11].y - f[2].pts[f[2].topIndex].y <= 10 ? kPe : kEn;
}

u16 pair_041d_from_0410(FETREC *f) {
  GetMinMaxValue(f, 3);
  // The crossbar is the stroke whose top is lowest of the three. Stroke 2 is the default and also
  // wins when the tops tie.
  int bar = 2;
  if (f[1].minY < f[0].minY && f[2].minY < f[0].minY)
    bar = 0;
  else if (f[0].minY < f[1].minY && f[2].minY < f[1].minY)
    bar = 1;
  // l and r are the two remaining strokes. When the bar was not written second, they are swapped
  // if their centres show they were written right to left; otherwise the top gap below would come
  // out negative and always read as А.
  int l = bar == 0 ? 1 : 0, r = bar == 2 ? 1 : 2;
  if (bar != 1 && Centre(f[r]) < Centre(f[l])) {
    const int t = l;
    l = r;
    r = t;
  }
  // Gives the x of the highest of a leg's first three points, the later one on a tie.
  auto top = [&](int s) {
    int k = 0;
    for (int j = 1; j <= 2; ++j)
      if (f[s].pts[j].y <= f[s].pts[k].y) k = j;
    return static_cast<int>(f[s].pts[k].x);
  };
  return top(r) - top(l) < 11 ? kA : kEn;
}

// The stroke whose bottom is higher is the bar, the other the stem. Г needs the stem's top within
// three tenths of the bar's width from its left end, plus 1: a bar from x 10 to 69 is 60 wide, so
// the stem may start up to x 29.
u16 pair_0413_from_0422(FETREC *f, u16 best) {
  GetMinMaxValue(f, 2);
  const FETREC &bar = f[0].maxY <= f[1].maxY ? f[0] : f[1];
  const FETREC &stem = &bar == &f[0] ? f[1] : f[0];
  const int w = bar.maxX - bar.minX + 1;
  return stem.pts[stem.topIndex].x - bar.minX <= 3 * w / 10 + 1 ? kGhe : best;
}

u16 pair_043f_from_0440_2(FETREC *f, u16 best) {
  // With р as best, the code comes back unchanged; the caller then goes on to
  // pair_0433_from_0440_2.
  if (best != 0x43F && best != kPe) return best;
  GetMinMaxValue(f, 2);
  const int d = Abs(f[0].maxY - f[1].maxY);
  // The gap between the two bottoms decides: above 40 is р, 29 or less is п, and 30 to 40 leaves
  // the best letter alone.
  if (d > 40) return 0x440;
  return d > 29 ? best : 0x43F;
}

// Tests whether the upper stroke is a plain roof. A line is drawn from its leftmost early point to
// its rightmost late point, and a single point too far from that line means the stroke bends round
// like the bowl of р.
u16 pair_0433_from_0440_2(FETREC *f, u16 best) {
  GetMinMaxValue(f, 2);
  const PT8 *p = (f[0].maxY <= f[1].maxY ? f[0] : f[1]).pts;
  int l = 0, r = 9;
  for (int k = 1; k <= 2; ++k)
    if (p[k].x < p[l].x) l = k;
  for (int k = 10; k <= 11; ++k)
    if (p[k].x > p[r].x) r = k;
  // Equal x would divide by zero in the slope, and a line steeper than 2 to 1 is no roof; both
  // leave the letter undecided.
  if (p[l].x == p[r].x) return best;
  const int slope = (p[r].y - p[l].y) * 100 / (p[r].x - p[l].x);
  if (slope > 200 || slope < -200) return best;
  for (int k = l; k <= r; ++k)
    if (Abs(tavGetYDist(slope, p[l], p[k])) > 1000) return 0x440;
  return kGhe;
}

u16 pair_0421_from_0415(const FETREC *s1) {
  const PT8 *p = s1->pts;
  int z3 = Far(p, 2, 4, 50, false), z2 = Far(p, 7, 10, 310, false);
  // Each end moves one point inwards if that neighbour lies further left. As z3 starts at most at
  // 4 and z2 at least at 7, they cannot cross. A bulge between them on side 1 is the middle notch
  // of Е.
  if (p[z3 + 1].x < p[z3].x) ++z3;
  if (p[z2 - 1].x < p[z2].x) --z2;
  return Bulge(p, z3, z2, 1) > 5 ? 0x415 : 0x421;
}

u16 pair_0423_from_0425(FETREC *f) {
  GetMinMaxValue(f, 2);
  return f[1].maxY <= 64 ? 0x423 : 0x425;
}

// t1 and t2 are how far the stroke turns at points 1 and 2, with 0 for going straight on. ъ needs
// a first step that moves sideways, a turn of more than 30 and then a clearly different one:
// corner angles of 100 and 175 give turns of 80 and 5, which differ by 75, so 0x44A.
u16 pair_042c_from_044a_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int t1 = 180 - newGetThreePtAngleB(p[0], p[1], p[2]);
  const int t2 = 180 - newGetThreePtAngleB(p[1], p[2], p[3]);
  if (Abs(p[1].x - p[0].x) <= 5 || t1 <= 30) return 0x42C;
  return Abs(t2 - t1) > 61 ? 0x44A : 0x42C;
}

u16 pair_0441_from_0435_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int z2 = Far(p, 0, 2, 0, false), z3 = Far(p, z2, z2 + 3, 90, true);
  // The z3 == 0 test must come first, because the next one reads the point before z3.
  if (z3 == 0 || tavRecClockwiseB(p[z3 - 1], p[z3], p[z3 + 1]) > 0) return 0x441;
  const int z0 = Far(p, 5, 9, 90, false), z1 = Far(p, 0, z3, 90, false);
  const int a = p[z3].x - p[z0].x, d = p[z1].x - p[z0].x;
  // d is how far right of the leftmost body point z0 the opening part of the stroke starts, a how
  // far right it reaches. d above 0.65 a is с and below 0.48 a is е. With a at 60, 40 and up gives
  // с, 28 and down gives е, and 29 to 39 falls through to the depth test.
  if (13 * a < 20 * d) return 0x441;
  if (25 * d < 12 * a) return 0x435;
  // The tie is settled by how far the points between z3 and z0 lie from the line joining the start
  // and z3. Dividing by len turns the product into that distance, so a zero length has to return
  // first.
  const int len = newGetPointDistB(p[0], p[z3]);
  if (len == 0) return 0x435;
  if (z3 + 1 >= z0) return 0x441;
  int most = 0;
  for (int i = z3 + 1; i <= z0 - 1; ++i) {
    const int v = tavRecClockwiseB(p[z3], p[0], p[i]) / len;
    if (i == z3 + 1 || v > most) most = v;
  }
  return most <= 15 ? 0x441 : 0x435;
}

// From the leftmost early point onwards, looks for a local top at or above y 80, left of the
// stroke's end, with a corner angle over 89. Such a soft second rise is the closing side of а; if
// there is none, the letter stays as it was.
u16 pair_0430_from_0441(const FETREC *s1, int n, u16 best) {
  if (n != 1) return best;
  const PT8 *p = s1->pts;
  int a = 0;
  for (int k = 1; k <= 6; ++k)
    if (p[k].x < p[a].x) a = k;
  for (int b = a + 1; b <= 10; ++b)
    if (p[b - 1].y >= p[b].y && p[b].y <= p[b + 1].y && p[b].y <= 80 && p[b].x < p[11].x &&
        Abs(newGetThreePtAngleB(p[b - 1], p[b], p[b + 1])) > 89)
      return 0x430;
  return best;
}

namespace {
// к against х on the first stroke from its top b: к when the stroke is 24
// or less wide, х when its directions from b on spread 90 or more.
u16 ArmsSpread(const PT8 *p, int b) {
  int l = p[0].x, r = p[0].x;
  for (int k = 1; k <= 11; ++k) {
    if (p[k].x < l) l = p[k].x;
    if (p[k].x > r) r = p[k].x;
  }
  if (r - l <= 24 || b > 10) return 0x43A;
  // The starting values lie outside the range of directions, so the first segment sets both. At b
  // = 11 there would be no segment, hence the early return above.
  int mn = 360, mx = -1;
  for (int k = b; k <= 10; ++k) {
    const int d = newGetTwoPtAngleB(p[k], p[k + 1]);
    if (d < mn) mn = d;
    if (d > mx) mx = d;
  }
  return mx - mn >= 90 ? 0x445 : 0x43A;
}
}  // namespace

u16 pair_043a_from_0445_2(const FETREC *f) {
  const PT8 *p = f[0].pts, *q = f[1].pts;
  const int lo1 = p[0].x < p[11].x ? p[0].x : p[11].x, hi1 = p[0].x < p[11].x ? p[11].x : p[0].x;
  const int lo2 = q[0].x < q[11].x ? q[0].x : q[11].x, hi2 = q[0].x < q[11].x ? q[11].x : q[0].x;
  // The x ranges spanned by each stroke's two end points overlap when the strokes cross as in х:
  // 10..80 and 20..75 overlap, 10..12 and 40..80 do not. Strokes that stand apart still have to
  // pass the direction and spread tests.
  if (hi1 >= lo2 && hi2 >= lo1) return 0x445;
  const int b = FirstTop(p, 0, 5);
  const int d01 = newGetTwoPtAngleB(p[0], p[1]);
  if (b == 0 && d01 > 180 && d01 <= 314) return 0x43A;
  return ArmsSpread(p, b);
}

// Unlike pair_043a_from_0445_2 this looks at the first stroke alone: ending more than 10 to the
// right of its top is enough for к.
u16 pair_0445_from_043a_2(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int b = FirstTop(p, 0, 5);
  const int d01 = newGetTwoPtAngleB(p[0], p[1]);
  if (p[11].x - p[b].x > 10 || (b == 0 && d01 > 180 && d01 <= 314)) return 0x43A;
  return ArmsSpread(p, b);
}

namespace {
// A start past 11 is clamped and an empty range returns the start, so callers can pass "previous
// point + 1" freely. On a tie the earliest point wins.
int Lowest(const PT8 *p, int from, int to) {
  if (from > 11) from = 11;
  int b = from;
  for (int k = from + 1; k <= to; ++k)
    if (p[k].y > p[b].y) b = k;
  return b;
}
}  // namespace

u16 pair_043f_from_0440_1(FETREC *s1) {
  GetMinMaxValue4OneStroke(s1, 0);
  // A stroke that is lowest at its very start or end gives р at once. bottomIndex is read straight
  // after GetMinMaxValue4OneStroke, so that call has to stay in front.
  if (s1->bottomIndex == 0 || s1->bottomIndex == 11) return 0x440;
  const PT8 *p = s1->pts;
  // Walks top, bottom, top, bottom and compares the two bottoms. If the second comes within 30 of
  // the first, the right leg reaches down as in п: 95 and 80 give п, 95 and 55 give р.
  const int j = FirstTop(p, 0, 5), f = Lowest(p, j + 1, 5);
  const int g = FirstTop(p, f + 1 > 9 ? 9 : f + 1, 9), a = Lowest(p, g + 1, 11);
  return p[f].y - p[a].y < 30 ? 0x43F : 0x440;
}

u16 pair_0433_from_0440_1(const FETREC *s1, u16 best) {
  const PT8 *p = s1->pts;
  const int a = Lowest(p, 1, 5);
  const PT8 centre{50, 50};
  int d = a + 1;
  // With a slope of -100 the least distance belongs to the point with the least x + y, the upper
  // left corner of the roof. The centre shifts all distances equally and does not affect the
  // choice.
  for (int k = a + 2; k <= 9; ++k)
    if (tavGetXDist(-100, centre, p[k]) < tavGetXDist(-100, centre, p[d])) d = k;
  int f = 11;
  // f is the rightmost point after the corner, the first one on a tie. The k == d + 1 test
  // discards the initial 11 so that the search starts from real candidates.
  if (d + 1 <= 10)
    for (int k = d + 1; k <= 11; ++k)
      if (k == d + 1 || p[k].x > p[f].x) f = k;
  if (p[d].x == p[f].x) return best;
  const int slope = (p[f].y - p[d].y) * 100 / (p[f].x - p[d].x);
  if (slope > 200 || slope < -200) return best;
  if (f - d <= 1) return 0x433;
  // Any point between corner and right end that strays 900 or more from the joining line shows a
  // bowl, so р. With no point between them the roof counts as straight.
  for (int k = d + 1; k < f; ++k)
    if (Abs(tavGetYDist(slope, p[d], p[k])) >= 900) return 0x440;
  return 0x433;
}

u16 pair_0415_from_0404(FETREC *f, int n, u16 best) {
  if (n != 2) return best;
  GetMinMaxValue(f, 2);
  const PT8 *p = (f[1].maxY > f[0].maxY ? f[1] : f[0]).pts;
  int count = 0;
  // Counts segments that carry on within 10 degrees of the one before, over the stroke that
  // reaches lower. A stroke that starts downwards gets its first segment counted unconditionally,
  // which also keeps i - 1 in range. More than three straight continuations mean Е, fewer the
  // rounder Є.
  for (int i = p[0].y < p[1].y ? 0 : 1; i <= 7; ++i) {
    if (i == 0) {
      ++count;
      continue;
    }
    if (Abs(newGetTwoPtAngleB(p[i], p[i + 1]) - newGetTwoPtAngleB(p[i - 1], p[i])) <= 10) ++count;
  }
  return count > 3 ? 0x415 : 0x404;
}

namespace {
constexpr u16 kDje = 0x402, kTshe = 0x40B, kBe = 0x411;

int BoxMiddle(const FETREC &s) { return (s.minY + s.maxY) / 2; }

// y(P(k-1)) < y(Pk) >= y(P(k+1)): the stroke reaches a bottom at Pk.
bool IsBottom(const PT8 *p, int k) { return p[k - 1].y < p[k].y && p[k + 1].y <= p[k].y; }

// A bottom at Pk that the stroke leaves turning back to the left of its
// way in: the hook under an Ћ's leg.
bool TurnsBack(const PT8 *p, int k) {
  // Left is meant along the direction of travel, which is rightwards on the page for a descending
  // stroke. In from (50,80), bottom at (55,90), out to (65,85) gives 25 - 150 = -125, so true; out
  // to (45,85) gives 25 + 50 = 75, so false.
  return (p[k + 1].y - p[k - 1].y) * (p[k].x - p[k - 1].x) - (p[k + 1].x - p[k - 1].x) * (p[k].y - p[k - 1].y) < 0;
}

// The x change per 100 of y from a to b; false when the line is level or
// leans more than limit.
bool StemSlope(PT8 a, PT8 b, int *slope, int limit = 199) {
  if (a.y == b.y) return false;
  *slope = (b.x - a.x) * 100 / (b.y - a.y);
  return *slope >= -limit && *slope <= limit;
}

// The arch beside the stem: the horizontal distances d[from..11] to the
// stem line; the peak is their first local maximum from start on (none:
// Ћ). Б when a later point near enough to level lies within 4/10 of the
// peak of the stem, Ђ when a later distance falls below 7/10 of it,
// else Ћ.
u16 ArchVerdict(const PT8 *p, const int *d, int start, int level, int rise) {
  int peak = -1;
  for (int k = start; k <= 10; ++k)
    if (d[k - 1] < d[k] && d[k] >= d[k + 1]) {
      peak = k;
      break;
    }
  if (peak < 0) return kTshe;
  const long top = d[peak];
  for (int k = peak + 1; k <= 11; ++k)
    if (p[k].y - rise < level && 10L * d[k] < 4 * top) return kBe;
  for (int k = peak + 1; k <= 11; ++k)
    if (10L * d[k] < 7 * top) return kDje;
  return kTshe;
}
}  // namespace

u16 pair_0402_from_040b_2(FETREC *f, u16 best) {
  // The body is the stroke whose box middle is lower. t is the top of its stem and i the first
  // bottom after it; without a bottom there is no stem to measure and best is returned.
  GetMinMaxValue(f, 2);
  const PT8 *p = (BoxMiddle(f[1]) > BoxMiddle(f[0]) ? f[1] : f[0]).pts;
  int t = 0;
  for (int k = 1; k <= 2; ++k)
    if (p[k].y < p[t].y) t = k;
  if (p[3].y <= p[t].y) t = 3;
  int i = -1;
  for (int k = t + 2; k <= 9; ++k)
    if (IsBottom(p, k)) {
      i = k;
      break;
    }
  if (i < 0) return best;
  // A second bottom with the hook settles Ћ before any distances are taken. Starting at i + 2
  // skips the foot of the stem itself.
  for (int k = i + 2; k <= 10; ++k)
    if (IsBottom(p, k) && TurnsBack(p, k)) return kTshe;
  int slope = 0;
  if (!StemSlope(p[t], p[i], &slope)) return best;
  int d[12] = {};
  for (int k = i + 1; k <= 11; ++k) d[k] = tavGetXDist(slope, p[t], p[k]);
  // Distances exist from i + 1 on, so the peak search may begin at i + 2. A stem that ends late
  // leaves no room for a peak and so reads as Ћ.
  return ArchVerdict(p, d, i + 2, p[i].y, 17);
}

u16 pair_0402_from_040b_3(FETREC *f, u16 best) {
  GetMinMaxValue(f, 3);
  int low = 0, high = 0;
  for (int s = 1; s < 3; ++s) {
    if (BoxMiddle(f[s]) > BoxMiddle(f[low])) low = s;
    if (BoxMiddle(f[s]) < BoxMiddle(f[high])) high = s;
  }
  const PT8 *q = f[low].pts;
  for (int k = 3; k <= 10; ++k)
    if (IsBottom(q, k) && TurnsBack(q, k)) return kTshe;
  // The three indices sum to 3, so 3 - low - high is the stroke in the middle: low 2 and high 0
  // give 1. If low equals high, all box middles are equal and stroke 1 is taken.
  const PT8 *p = f[low == high ? 1 : 3 - low - high].pts;
  int t = 0, g = 7;
  for (int k = 1; k <= 2; ++k)
    if (p[k].y < p[t].y) t = k;
  for (int k = 8; k <= 11; ++k)
    if (p[k].y > p[g].y) g = k;
  int slope = 0;
  if (!StemSlope(p[t], p[g], &slope)) return best;
  int d[12] = {};
  for (int k = 2; k <= 11; ++k) d[k] = tavGetXDist(slope, p[t], p[k]);
  return ArchVerdict(p, d, 3, p[0].y, 12);
}

u16 pair_0407_from_0401(FETREC *f, int n, u16 best) {
  if (n != 3) return best;
  GetMinMaxValue(f, 3);
  int body = 0;
  for (int s = 1; s < 3; ++s)
    if (f[s].maxY > f[body].maxY) body = s;
  const PT8 *p = f[body].pts;
  int g = 0, e = 9;
  for (int k = 1; k <= 4; ++k)
    if (p[k].y <= p[g].y) g = k;
  for (int k = 10; k <= 11; ++k)
    if (p[k].y > p[e].y) e = k;
  int slope = 0;
  if (!StemSlope(p[g], p[e], &slope, 200)) return best;
  int d[12] = {};
  // Distances are taken between the ends of the stem line; the ends keep the 0 from the
  // initialiser, which is their own distance from a line drawn through them.
  for (int k = g + 1; k < e; ++k) d[k] = tavGetXDist(slope, p[g], p[k]);
  auto isMin = [&](int k) { return d[k] < d[k - 1] && d[k] <= d[k + 1]; };
  auto isMax = [&](int k) { return d[k] > d[k - 1] && d[k] >= d[k + 1]; };
  int m1 = -1;
  for (int k = g + 2; k <= e - 2 && m1 < 0; ++k)
    if (isMin(k)) m1 = k;
  if (m1 < 0) return 0x407;
  // Ё shows two inward dips with a bump between them. Just the first two minima are compared, and
  // the bump must rise more than 1000 above the lower one: minima of -2500 and -2800 with a
  // maximum of -1500 rise 1300, so 0x401.
  for (int m2 = m1 + 1; m2 <= e - 2; ++m2) {
    if (!isMin(m2)) continue;
    const int low = d[m1] < d[m2] ? d[m1] : d[m2];
    for (int k = m1 + 1; k < m2; ++k)
      if (isMax(k) && d[k] - low > 1000) return 0x401;
    break;
  }
  return 0x407;
}

u16 pair_0490_from_0403(FETREC *f, int n, u16 best) {
  if (n != 2 && n != 3) return best;
  GetMinMaxValue(f, n);
  int q = 0;
  for (int s = 1; s < n; ++s)
    if (f[s].maxY < f[q].maxY) q = s;
  // q is the tick, the stroke whose bottom is highest, and point g of stroke o is the reference it
  // is held against. With two strokes, g is half the index at which the other stroke first heads
  // past 245 degrees, so between 1 and 3. With three, o is the higher of the remaining two and g
  // stays 6.
  int o = q == 0 ? 1 : 0, g = 6;
  if (n == 2) {
    int i = 2;
    while (i < 6 && newGetTwoPtAngleB(f[o].pts[i], f[o].pts[i + 1]) <= 245) ++i;
    g = i / 2;
  } else {
    const int other = 3 - q - o;
    if (f[other].maxY < f[o].maxY) o = other;
  }
  const FETREC &t = f[q];
  const PT8 &at = f[o].pts[g];
  // Ґ when the tick comes down to the reference point or below it, or stops at most 8 short of it
  // while lying more than 14 to its right.
  if (t.maxY >= at.y) return 0x490;
  if (at.y - t.maxY <= 8 && t.pts[t.bottomIndex].x - at.x > 14) return 0x490;
  return best;
}

namespace {
int OrZero(int bulge) { return bulge < 0 ? 0 : bulge; }
}  // namespace

u16 pair_0438_from_043f_1(const RCPOINT *q, int k) {
  // The fixed indices below run up to 23, so a shorter resample returns и straight away. The other
  // 24-point pair tests open with the same kind of guard, each with its own default letter.
  if (k < 24) return 0x438;
  const int t0 = tavFarIdx16(q, 0, 4, 0, true), b1 = tavFarIdx16(q, t0 + 1, 12, 0, false);
  const int b2 = tavFarIdx16(q, 16, 23, 0, false), t1 = tavFarIdx16(q, b1 + 1, b2 - 1, 0, true);
  const int m0 = (b1 + t0) / 2, m2 = (b2 + t1) / 2;
  // l and rt add up the bulging on opposite sides along the middle of the letter. Hardly any on
  // side 1 is и, more than 14 is п. In between, п needs rt small and below l + 2, and either rt
  // below l - 2 or a last leg that bulges by more than 25: with l at 5, an rt of 2 is enough by
  // itself, an rt of 3 needs that leg.
  const int l = OrZero(tavBulge16(q, b1, t1, 1)) + OrZero(tavBulge16(q, t1, m2, 1));
  if (l <= 1) return 0x438;
  if (l > 14) return 0x43F;
  const int rt = OrZero(tavBulge16(q, m0, b1, 0)) + OrZero(tavBulge16(q, b1, t1, 0));
  if (rt <= 14 && rt - l < 2 && (rt - l < -2 || tavBulge16(q, t1, 23, 0) > 25)) return 0x43F;
  return 0x438;
}

u16 pair_0433_from_0427_1(const RCPOINT *q, int k) {
  if (k < 24) return 0x433;
  const int z2 = tavFarIdx16(q, 6, 12, 100, true);
  int z4 = tavFarIdx16(q, 0, 8, 50, false), at = 0;
  // When the two ends are more than four points apart, z4 moves on to the point of greatest bulge
  // just after it, so a curved lead-in does not count. Any remaining side-0 bulge up to z2 is the
  // cup of ч.
  if (z2 - z4 > 4 && tavBulge16(q, z4, z4 + 4, 1, &at) > 1) z4 = at;
  return tavBulge16(q, z4, z2, 0) > 0 ? 0x427 : 0x433;
}

u16 pair_0447_from_0443_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int z3 = Far(p, 7, 11, 0, false);
  // If the extreme is not the final point, the stroke carries on past it and the direction of that
  // turn decides: a positive product is the tail of у. The bulge tests below apply when the stroke
  // ends at z3.
  if (z3 <= 10) return tavRecClockwiseB(p[z3 - 1], p[z3], p[z3 + 1]) > 0 ? 0x443 : 0x447;
  const int z2 = Far(p, 4, 6, 0, true);
  int b = (z3 + z2) / 2;
  if (z3 - b < 2) b = z3 - 2;
  if (Bulge(p, b, z3, 0) > 2) return 0x447;
  if (Bulge(p, b, z3, 1) > 2) return 0x443;
  const int z1 = Far(p, 0, 3, 0, true);
  int j = 0, d = 0;
  if (!tavGetMaxCurvePointB(p, z1, z2, 0, &j, &d)) return 0x447;
  if (OrZero(Bulge(p, z1, j, 0)) + OrZero(Bulge(p, j, z2, 0)) < 10 || newGetTwoPtAngleB(p[z2], p[z3]) < 250)
    return 0x443;
  return 0x447;
}

u16 pair_0430_from_0438_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int z3 = Far(p, 2, 5, 20, false), z2 = Far(p, 8, 11, 150, false);
  const int z5 = Far(p, 0, z3 - 1, 110, true), z4 = Far(p, z3 + 1, z3 + 5, 30, true);
  // m sits at the height of z3, midway in x between z3 and z2; z4 and m form the line that the
  // start of the stroke is measured against.
  const PT8 m{static_cast<unsigned char>((p[z2].x + p[z3].x) / 2), p[z3].y};
  long b = 0, least = 0;
  for (int i = z5; i <= z3; ++i) {
    const long v = tavRecClockwiseB(p[z4], m, p[i]);
    if (i == z5 || v > b) b = v;
  }
  for (int j = 0; j <= z5; ++j) {
    const long v = tavRecClockwiseB(p[z4], m, p[j]);
    if (j == 0 || v < least) least = v;
  }
  // а when the least value on the lead-in drops below 0.68 of the greatest between z5 and z3,
  // which means the stroke first swings over towards the line. With b at 1000, 600 gives а and 700
  // gives и.
  return 25 * least < 17 * b ? 0x430 : 0x438;
}

u16 pair_043f_from_043d_1(const RCPOINT *q, int k) {
  if (k < 24) return 0x43F;
  const int t0 = tavFarIdx16(q, 0, 4, 0, true), b1 = tavFarIdx16(q, t0 + 1, 12, 0, false);
  const int b2 = tavFarIdx16(q, 16, 23, 0, false), t1 = tavFarIdx16(q, b1 + 1, b2 - 1, 0, true);
  int at = 0;
  if (tavBulge16(q, b1, (b1 + 2 * t1) / 3, 1, &at) <= 6) return 0x43F;
  const int y = 5 * q[at].y;
  // The first bulge has to lie between one fifth and four fifths of the way from t0 to b1. With y
  // 10 and 90 that is 26 to 74; nearer to an end it is a rounded corner, not the waist of н.
  if (y < q[b1].y + 4 * q[t0].y || q[t0].y + 4 * q[b1].y < y) return 0x43F;
  int at2 = 0;
  if (tavBulge16(q, (t1 + 2 * b1) / 3, t1, 0, &at2) <= 3) return 0x43F;
  // The second bulge must also lie at least a seventh of the way from t1 down to b2: with y 20 and
  // 90 that means y 30 or lower.
  return 7 * q[at2].y >= q[b2].y + 6 * q[t1].y ? 0x43D : 0x43F;
}

// Separates и from ц by what follows the last bottom, and returns the lower-case codes 0x438 or
// 0x446. If the far right point comes before the bottom, it is ц.
u16 pair_0418_from_0426(const RCPOINT *q, int k) {
  if (k < 24) return 0x446;
  const int z2 = tavFarIdx16(q, 14, 23, 135, false), z4 = tavFarIdx16(q, 14, 23, 45, true);
  if (z4 < z2) return 0x446;
  int at = 0;
  // With at least two points after the bottom there is a tail to judge, and и needs a turn that is
  // not positive and a tail bulge of at most 7. Otherwise the five points leading into the bottom
  // are judged: below 5 is и, and 5 to 8 still is if the bulge sits at y 34 or higher up.
  if (z2 < 22) {
    const int tail = tavBulge16(q, z2, 23, 1);
    return tavRecClockwise(q[z2 - 1], q[z2], q[z2 + 1]) <= 0 && tail <= 7 ? 0x438 : 0x446;
  }
  const int d = tavBulge16(q, z2 - 5, z2, 1, &at);
  return d < 0 || d < 5 || (d <= 8 && q[at].y <= 34) ? 0x438 : 0x446;
}

bool confirm_043a_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int t = FirstTop(p, 0, 4);
  const PT8 centre{50, 50};
  // Looks for the lower left foot of the stem. The search proper begins at t + 2; t + 1 stands
  // just when the top is point 4 and the loop is empty.
  int v = t + 1;
  for (int k = t + 2; k <= 5; ++k)
    if (k == t + 2 || tavGetXDist(60, centre, p[k]) < tavGetXDist(60, centre, p[v])) v = k;
  int slope = 0;
  if (!StemSlope(p[t], p[v], &slope, 200)) return false;
  const int h = FirstTop(p, 6, 9);
  const int dh = tavGetXDist(slope, p[t], p[h]);
  int prev = dh;
  for (int k = h + 1; k <= 10; ++k) {
    const int d = tavGetXDist(slope, p[t], p[k]), next = tavGetXDist(slope, p[t], p[k + 1]);
    // The first local minimum of the distance to the stem after the upper arm settles the matter
    // either way. It must lie below y 30 and come within three fifths of the arm's distance: with
    // 4000 at the arm, 2300 confirms к and 2400 does not.
    if (d < prev && d <= next) return p[k].y > 30 && 5 * (d / 100) < 3 * (dh / 100);
    prev = d;
  }
  return false;
}

bool confirm_044b_1(const RCPOINT *q, int k) {
  if (k < 8) return false;
  int t = 0;
  for (int i = 1; i <= 5; ++i)
    if (q[i].y < q[t].y) t = i;
  const RCPOINT centre{50, 50};
  const int dt = tavGetXDist16(100, centre, q[t]);
  int v = 0, dv = dt;
  // Finds the lower left end of the first stem, and stops at the first bottom in the lower half so
  // that the bowl is not mistaken for it.
  for (int i = t + 1; i < k / 2; ++i) {
    const int d = tavGetXDist16(100, centre, q[i]);
    if (d < dv) {
      dv = d;
      v = i;
    }
    if (q[i].y > 50 && q[i].y >= q[i - 1].y && q[i].y > q[i + 1].y) break;
  }
  // Also covers the case where no better point than t was found, because v then still equals 0 or
  // shares the height; it keeps the slope from dividing by zero.
  if (q[t].y == q[v].y) return false;
  const int slope = (q[v].x - q[t].x) * 100 / (q[v].y - q[t].y);
  if (slope > 200 || slope < -200) return false;
  // w is the highest point after the stem, the later one on a tie, leaving out the last three
  // points. It bounds the bowl, so the second stem of ы is not measured.
  int w = -1;
  for (int i = v + 1; i <= k - 4; ++i)
    if (w < 0 || q[i].y <= q[w].y) w = i;
  if (w < 0) return false;
  int peak = -1, least = 0, prev = 0;
  bool havePeak = false, haveLeast = false;
  for (int i = v + 1; i <= w && q[i].x <= 68 && q[i].y >= 20; ++i) {
    const int d = tavGetXDist16(slope, q[v], q[i]);
    if (!havePeak) {
      // The first distance that fails to grow makes the previous one the peak, and from then on
      // the smallest is tracked.
      if (i > v + 1 && d <= prev) {
        peak = prev;
        havePeak = true;
        least = d;
        haveLeast = true;
      }
    } else if (d < least) {
      least = d;
    }
    prev = d;
  }
  if (!havePeak || !haveLeast) return false;
  const int drop = peak - least;
  // A wide bowl needs to come back by more than 400, a small one by more than 850. A peak of 1500
  // falling to 1000 passes. For a peak of 800, falling to 0 is too little and falling to -100 is
  // enough, so a small bowl has to come right back to the stem.
  return (peak > 860 && drop > 400) || (peak > 420 && peak <= 860 && drop > 850);
}

// Tries к first, then н, then и against п. The к test also requires an angle of at least 135 at
// the first bottom. It never answers ы itself; callers run confirm_044b_1 beforehand.
u16 confirm_0438_043d_043f_044b_1(const RCPOINT *q, int k, const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int j = FirstTop(p, 0, 3), g = Lowest(p, j + 1, 5);
  if (g >= 1 && g <= 10 && newGetThreePtAngleB(p[g - 1], p[g], p[g + 1]) >= 135 && confirm_043a_1(s1)) return 0x43A;
  if (pair_043f_from_043d_1(q, k) == 0x43D) return 0x43D;
  return pair_0438_from_043f_1(q, k);
}

// True when some step goes both left and up. The first third and the last step are left out, so an
// ordinary start or end flick does not count.
bool IsTwist(const RCPOINT *q, int k) {
  for (int j = k - 2; j > k / 3; --j)
    if (q[j].x < q[j - 1].x && q[j].y < q[j - 1].y) return true;
  return false;
}

bool IsZigzag(const RCPOINT *q, int k) {
  if (k <= 2) return false;
  int b = 0;
  for (int i = 1; i <= k - 3; ++i)
    if (q[i].y > q[b].y) b = i;
  if (b <= 0) return false;
  // The flag starts as leftward, so a stroke that first moves right already counts one change, and
  // a vertical step counts as rightward. More than three changes before the lowest point make a
  // zigzag.
  bool right = false;
  int changes = 0;
  for (int i = 1; i <= b; ++i) {
    const bool r = q[i].x >= q[i - 1].x;
    if (r != right) {
      ++changes;
      right = r;
    }
  }
  return changes > 3;
}

bool confirm_04ae(const RCPOINT *q, int k) {
  if (k <= 2) return false;
  int d = 2;
  for (int i = 3; i <= k - 1; ++i)
    if (q[i].y > q[d].y) d = i;
  // With the lowest point last there is no next point to compare. Otherwise the shape holds when
  // the stroke leaves the bottom no further left than it came in.
  if (q[d].y <= 0 || d == k - 1) return false;
  return q[d + 1].x >= q[d - 1].x;
}

namespace {
using RawStroke = PairRawStroke;

bool RawStroke1(const INKC *ink, const CVTDATA *cvt, RawStroke *r) {
  *r = GetPairRawStroke(ink, cvt);
  return r->ok;
}

// Far over raw points from..to, -1 when the range is empty.
int RawFar(const RawStroke &r, int from, int to, int angle, bool max) {
  if (from < 0) from = 0;
  if (to > r.count - 1) to = r.count - 1;
  return from > to ? -1 : tavFarIdx16(r.pts, from, to, angle, max);
}
int RawBulge(const RawStroke &r, int i, int j, int side, int *at = nullptr) {
  if (i < 0 || j >= r.count) return -1;
  return tavBulge16(r.pts, i, j, side, at);
}
// Raw ink coordinates are larger than the 12-point ones, so the product is taken in 64 bits.
long long RawCw(const RawStroke &r, int a, int b, int c) { return tavRecClockwiseWide(r.pts[a], r.pts[b], r.pts[c]); }

// The least Cw(a, i, b) (or Cw(a, b, i) when last) over i = from..to;
// empty when from > to.
bool LeastCw(const RawStroke &r, int a, int b, int from, int to, bool last, long long *least) {
  // On an empty range least keeps the value the caller put there. The ж tests rely on that,
  // presetting 0 or 32767 to choose how an empty range is read.
  bool any = false;
  for (int i = from; i <= to; ++i) {
    const long long v = last ? RawCw(r, a, b, i) : RawCw(r, a, i, b);
    if (!any || v < *least) *least = v;
    any = true;
  }
  return any;
}

// The m-shaped cursive ш, т and ж on the raw ink: the six turning points
// of the stroke, or false.
bool MLike(const INKC *ink, const CVTDATA *cvt, const FETREC *f, RawStroke *r, int o[6]) {
  return RawStroke1(ink, cvt, r) && GetFetIdxsLikeM(ink, cvt, f, o);
}
}  // namespace

bool GetFetIdxsLikeM(const INKC *ink, const CVTDATA *cvt, const FETREC *f, int o[6]) {
  RawStroke r;
  if (f == nullptr || o == nullptr || !RawStroke1(ink, cvt, &r)) return false;
  const PT8 *p = f[0].pts;
  // Finds the alternating turning points roughly on the 12-point stroke, then locates each one
  // exactly on the raw ink between the neighbouring points, using the raw index table.
  const int z2 = Far(p, 0, 2, 170, true), z3 = Far(p, z2 + 1, z2 + 3, 150, false);
  const int z4 = Far(p, z3 + 1, z3 + 3, 150, true), z5 = Far(p, z4 + 1, z4 + 3, 150, false);
  if (z5 == 11) return false;
  const int z7 = Far(p, 9, 11, 0, false), z6 = Far(p, z7 - 3, z7 - 1, 150, true);
  // Keeps the middle bottom ahead of the last top. It also holds z5 + 1 within the 12 entries of
  // the index table.
  if (z5 >= z6) return false;
  const int *raw = r.raw;
  o[0] = RawFar(r, 0, raw[z2 + 1], 30, true);
  o[1] = RawFar(r, raw[z3 - 1], raw[z3 + 1], 150, false);
  o[2] = RawFar(r, raw[z4 - 1], raw[z4 + 1], 150, true);
  o[3] = RawFar(r, raw[z5 - 1], raw[z5 + 1], 150, false);
  o[4] = RawFar(r, raw[z6 - 1], raw[z6 + 1], 150, true);
  o[5] = RawFar(r, raw[z7 - 1], raw[11], 0, false);
  for (int k = 0; k < 6; ++k)
    if (o[k] < 0) return false;
  return true;
}

u16 pair_0442_from_0448_1(const INKC *ink, const CVTDATA *cvt, const FETREC *f, u16 def) {
  RawStroke r;
  int o[6];
  if (!MLike(ink, cvt, f, &r, o)) return def;
  int s0 = 0, s1 = 0;
  for (int i = 0; i <= 4; ++i) {
    s0 += OrZero(RawBulge(r, o[i], o[i + 1], 0));
    s1 += OrZero(RawBulge(r, o[i], o[i + 1], 1));
  }
  // Adds up the bulging on each side over the five segments, a missing bulge counting as 0. More
  // on side 0 is ш; a tie goes to т.
  return s1 < s0 ? 0x448 : 0x442;
}

namespace {
// The rightmost point after the middle bottom o3 up to o4 (o4 when none)
// and the leftmost from o1 up to before o2 (o1 when none).
int RightOfO3(const RawStroke &r, const int *o) {
  const int k = RawFar(r, o[3] + 1, o[4], 90, true);
  return k < 0 ? o[4] : k;
}
int LeftOfO1(const RawStroke &r, const int *o) {
  const int k = RawFar(r, o[1], o[2] - 1, 90, false);
  return k < 0 ? o[1] : k;
}
// A side-0 bulge, or minus the side-1 bulge when there is none, or 0.
int SignedBulge(const RawStroke &r, int i, int j) {
  const int d0 = RawBulge(r, i, j, 0);
  if (d0 >= 0) return d0;
  const int d1 = RawBulge(r, i, j, 1);
  return d1 >= 0 ? -d1 : 0;
}
}  // namespace

u16 pair_0436_from_0448_1(const INKC *ink, const CVTDATA *cvt, const FETREC *f, u16 def) {
  RawStroke r;
  int o[6];
  if (!MLike(ink, cvt, f, &r, o)) return def;
  if (RawBulge(r, o[0], o[1], 1) < 0 || RawBulge(r, o[4], o[5], 0) < 0) return 0x448;
  const int k = RightOfO3(r, o), k2 = LeftOfO1(r, o);
  long long e = 0, m = 0;
  // t and u say, in percent, how near the outer parts of the letter come back to the middle line
  // o2-o3 compared with its extreme points k and k2. Both products share that line, so its length
  // cancels out. An empty range leaves 0, which pulls towards ж.
  LeastCw(r, o[2], o[3], k + 1, o[5], false, &e);
  LeastCw(r, o[2], o[3], o[0], k2 - 1, true, &m);
  const long long fk = RawCw(r, o[2], k, o[3]), rk = RawCw(r, o[2], o[3], k2);
  if (fk == 0 || rk == 0) return 0x436;
  const long long t = 100 * e / fk, u = 100 * m / rk;
  // An e of 600 against fk 1000 gives t 60, and with u at 90 the sum is 150: neither wide open
  // like ш (170 and up) nor pinched like ж (under 120), so the bulges below decide.
  if (t + u >= 170) return 0x448;
  if (t + u < 120) return 0x436;
  int j1 = o[2], j0 = o[0];
  RawBulge(r, (o[2] + o[1]) / 2, o[2], 0, &j1);
  RawBulge(r, o[0], (o[1] + o[0]) / 2, 1, &j0);
  // Dividing by the size of the ink turns the bulge into a percentage, so the limit of 3 does not
  // depend on how large the letter was written.
  const long long i = 100LL * (SignedBulge(r, j0, o[1]) + SignedBulge(r, o[1], j1)) / r.size;
  return i > 0 && (i > 3 || t >= 58) ? 0x448 : 0x436;
}

u16 pair_0442_from_0436_1(const INKC *ink, const CVTDATA *cvt, const FETREC *f, u16 def) {
  RawStroke r;
  int o[6];
  if (!MLike(ink, cvt, f, &r, o)) return def;
  if (RawBulge(r, o[0], o[1], 1) < 0 || RawBulge(r, o[4], o[5], 0) < 0) return 0x442;
  const int k = RightOfO3(r, o);
  long long e = 0;
  LeastCw(r, o[2], o[3], o[4] + 1, o[5], false, &e);
  const long long fk = RawCw(r, o[2], k, o[3]);
  if (fk == 0) return 0x436;
  const long long g = 100 * e / fk;
  // The same percentage as in pair_0436_from_0448_1, but for the right half alone. Below 70 the
  // stroke returns to the middle as in ж, above 100 it never does as in т, and 70 to 100 needs the
  // left half and then the last arch.
  if (g < 70) return 0x436;
  if (g > 100) return 0x442;
  const int k2 = LeftOfO1(r, o);
  // An empty range reads as the largest 16-bit product; a zero divisor
  // leaves the check out.
  long long m = 32767;
  LeastCw(r, o[2], o[3], o[0], k2 - 1, true, &m);
  const long long rk = RawCw(r, o[2], o[3], k2);
  if (rk != 0 && 100 * m / rk <= 39) return 0x436;
  int j = o[3];
  RawBulge(r, o[3], (o[3] + o[4]) / 2, 1, &j);
  const int d = RawBulge(r, j, o[4], 1);
  // The arch must bulge by at least one twenty-fifth of the ink size for т; otherwise the caller's
  // default stands, which is how each caller biases the doubtful cases.
  return d >= 0 && 25 * d >= r.size ? 0x442 : def;
}

u16 pair_0434_from_0443_1(const INKC *ink, const CVTDATA *cvt, u16 def) {
  RawStroke r;
  if (!RawStroke1(ink, cvt, &r)) return def;
  const int *raw = r.raw;
  const int z6 = RawFar(r, 0, raw[3], 45, false);
  // z4 is found in two steps, first the far point of the middle stretch and then the extreme after
  // it, before z2 is sought beyond it. An empty range or a zero length gives the default, as the
  // line z4-z2 would not exist.
  int z4 = RawFar(r, (raw[3] + raw[4]) / 2, raw[6], 135, true);
  if (z6 < 0 || z4 < 0) return def;
  z4 = RawFar(r, z4, raw[7], 45, false);
  const int z2 = z4 < 0 ? -1 : RawFar(r, z4 + 1, raw[9], 35, false);
  if (z4 < 0 || z2 < 0 || z4 == z2) return def;
  const long long len = newGetPointDist(r.pts[z4], r.pts[z2]);
  if (len == 0) return def;
  const long long q = RawCw(r, z6, z4, z2) / len;
  for (int i = 0; i <= z6; ++i) {
    const long long c = RawCw(r, i, z4, z2) / len;
    // Each point up to z6 is held against that line. One point closer than a tenth of the ink
    // size, or at most three fifths as far as z6, is enough for д: with z6 at 100, a point at 60
    // gives д, while у needs them all above 60.
    if (10 * RawCw(r, i, z4, z2) / len < r.size || 3 * q >= 5 * c) return 0x434;
  }
  return 0x443;
}

u16 pair_0434_from_0437(const FETREC *s1, const INKC *ink, const CVTDATA *cvt) {
  const PT8 *p = s1->pts;
  int v = Far(p, 1, 2, 135, true);
  if (tavRecClockwiseB(p[v - 1], p[v], p[v + 1]) < 0) return 0x434;
  RawStroke r;
  // Without raw ink the answer is 0, no verdict, rather than a letter, and the caller's later
  // tests can still run.
  if (!RawStroke1(ink, cvt, &r)) return 0;
  v = Far(p, v, v + 1, 90, true);
  int w = Far(p, 5, 8, 45, true);
  w = Far(p, w - 2, w, 90, true);
  const int d = RawBulge(r, r.raw[v], r.raw[w], 0);
  // The bulge between the two right-hand points is the waist of з and must be at least a thirtieth
  // of the ink size: 10 for a size of 300.
  return d >= 0 && 30 * d >= r.size ? 0x437 : 0x434;
}

u16 pair_0423_from_0437_1(const FETREC *s1) {
  const PT8 *p = s1->pts;
  const int z3 = Far(p, 0, 6, 40, true), z2 = Far(p, 0, 6, 140, true);
  // The two extremes have to be more than one point apart. Any side-0 bulge between them then
  // counts, even one of depth 0, since a missing one is -1.
  return z2 - z3 > 1 && Bulge(p, z3, z2, 0) >= 0 ? 0x423 : 0x437;
}

namespace {
// Dir(Pd -> Pk) with a direction of at most 90 degrees counted plus 360.
int CuspDir(const PT8 *p, int d, int k) {
  const int a = newGetTwoPtAngleB(p[d], p[k]);
  // Moves directions past the wrap so that two of them can be subtracted. An incoming 40 becomes
  // 400, and against an outgoing 320 the opening is 80 instead of -280.
  return a <= 90 ? a + 360 : a;
}
// The first leftward cusp in from..to (x(Pd-1) >= x(Pd) < x(Pd+1)) whose
// way in and way out differ by less than limit degrees; -1 when none.
int LeftCusp(const PT8 *p, int from, int to, int limit) {
  for (int d = from < 1 ? 1 : from; d <= to && d <= 10; ++d)
    if (p[d - 1].x >= p[d].x && p[d].x < p[d + 1].x && CuspDir(p, d, d - 1) - CuspDir(p, d, d + 1) < limit)
      return d;
  return -1;
}
}  // namespace

u16 pair_0408_from_0417(const FETREC *s1, int n, u16 best) {
  if (n != 1) return best;
  const PT8 *p = s1->pts;
  int c0 = 0, a = 6;
  for (int k = 1; k <= 2; ++k)
    if (p[k].y < p[c0].y) c0 = k;
  for (int k = 7; k <= 10; ++k)
    if (p[k].y > p[a].y) a = k;
  // The search starts just after the top, or at point 4 when point 3 is at least as high. A
  // leftward cusp narrower than 141 degrees before the lowest point is the waist of З; without one
  // it is Ј.
  const int start = p[c0].y < p[3].y ? c0 + 1 : 4;
  if (start >= a) return 0x408;
  return LeftCusp(p, start, a - 1, 141) >= 0 ? 0x417 : 0x408;
}

u16 pair_0443_from_0446(const FETREC *s1, u16 def) {
  const PT8 *p = s1->pts;
  const int z13 = Far(p, 0, 2, 155, true), z14 = Far(p, 3, 6, 155, true);
  int j6 = 0, b = 0;
  if (!tavGetMaxCurvePointB(p, z13, z14, 0, &j6, &b)) return def;
  const int z11 = Far(p, 7, 10, 30, false), z12 = Far(p, z11, 11, 90, false);
  const int x = p[z12].x;
  // Two tallies, u for у and v for ц; the larger wins and a tie returns the caller's default. A
  // first bulge of 35 gives u 1, and a last bulge of 11 gives v 2, so those two alone would make
  // ц.
  int u = b < 40, v = b > 60;
  if (p[z13].x >= x) u += 2;
  if (p[z13].x < x && x >= p[z14].x) v += 2;
  const int len = newGetPointDistB(p[z14], p[z11]);
  if (len > 0) {
    const int h = tavRecClockwiseB(p[z14], p[z11], p[j6]) / len;
    if (h <= 18) u += 2;
    if (h > 40) v += 2;
  }
  if (newGetTwoPtAngleB(p[z11], p[11]) >= 141) u += 2;
  const int z15 = Far(p, z11 - 1, z11, 85, true);
  const int m = Bulge(p, z14, z15, 0);
  if (m < 0) u += 2;
  else if (m > 12) v += 3;
  else if (m > 9) v += 2;
  else if (m > 4) v += 1;
  else u += m > 1 ? 1 : 2;
  return v < u ? 0x443 : u < v ? 0x446 : def;
}

u16 pair_0433_from_0442_1(const FETREC *s1, u16 best) {
  const PT8 *p = s1->pts;
  const int a = Lowest(p, 2, 5);
  if (a + 1 > 9) return best;
  const PT8 centre{50, 50};
  int i = a + 1;
  for (int k = a + 2; k <= 9; ++k)
    if (tavGetXDist(-100, centre, p[k]) < tavGetXDist(-100, centre, p[i])) i = k;
  int d = p[i].x;
  for (int k = i + 1; k <= 11; ++k)
    if (p[k].x > d) d = p[k].x;
  const int in = p[0].x - p[i].x;
  // The start must lie at least 8 to the right of the upper left corner, and the stroke may then
  // reach less than three times that far. With the start at x 40 and the corner at 20, a right
  // edge under x 80 gives т, a longer roof г.
  return in >= 8 && d - p[i].x < 3 * in ? 0x442 : 0x433;
}

u16 pair_0446_from_0447_1(const RCPOINT *q, int k) {
  if (k < 24) return 0x447;
  const int b = tavFarIdx16(q, 14, 23, 0, false);
  // A stroke ending at its lowest point has no turn to examine, so the bulge of the lower half of
  // the last leg is used. Otherwise the turn at the bottom decides, and both neighbours exist
  // because b is at most 22.
  if (b == 23) {
    const int t = tavFarIdx16(q, 8, 12, 0, true);
    return tavBulge16(q, (t + b) / 2, b, 1) > 2 ? 0x446 : 0x447;
  }
  return tavRecClockwise(q[b - 1], q[b], q[b + 1]) > 0 ? 0x446 : 0x447;
}
namespace {
// y(P(j-1)) <= y(Pj) > y(P(j+1)): a bottom; y(P(k-1)) >= y(Pk) < y(P(k+1)):
// a top. The first of either in from..to (to at most 10), -1 when none.
int NextBottom(const PT8 *p, int from, int to) {
  for (int j = from < 1 ? 1 : from; j <= to && j <= 10; ++j)
    if (p[j - 1].y <= p[j].y && p[j].y > p[j + 1].y) return j;
  return -1;
}
int NextTop(const PT8 *p, int from, int to) {
  for (int k = from < 1 ? 1 : from; k <= to && k <= 10; ++k)
    if (p[k - 1].y >= p[k].y && p[k].y < p[k + 1].y) return k;
  return -1;
}
int TurnAt(const PT8 *p, int k) { return newGetThreePtAngleB(p[k - 1], p[k], p[k + 1]); }
}  // namespace

u16 pair_0436_from_0442_1(const FETREC *s1, u16 best) {
  const PT8 *p = s1->pts;
  // Each search runs only if the one before succeeded, so a single test of t2 covers the whole
  // bottom, top, bottom, top sequence.
  const int b1 = NextBottom(p, 2, 5), t1 = b1 < 0 ? -1 : NextTop(p, b1 + 1, 7);
  const int b2 = t1 < 0 ? -1 : NextBottom(p, t1 + 1, 10), t2 = b2 < 0 ? -1 : NextTop(p, b2 + 1, 10);
  if (t2 < 0 || p[t1].y == p[b2].y) return best;
  const int slope = (p[t1].x - p[b2].x) * 100 / (p[t1].y - p[b2].y);
  if (slope < -100 || slope > 40) return best;
  const int at = tavGetXDist(slope, p[t1], p[t2]);
  // Measured from the line through the middle stroke, ж swings back towards it after the second
  // top. The minimum must be more than 350 closer than that top itself.
  for (int k = t2 + 1; k <= 10; ++k) {
    const int d = tavGetXDist(slope, p[t1], p[k]);
    if (d < tavGetXDist(slope, p[t1], p[k - 1]) && d < tavGetXDist(slope, p[t1], p[k + 1]) && at - d > 350)
      return 0x436;
  }
  return 0x442;
}

u16 confirm_0436_0442_0448_0449_1(const FETREC *s1, u16 best) {
  const PT8 *p = s1->pts;
  const u16 lo = ToLower(best);
  // The limits lean towards the current letter. For щ the depth of -5 accepts a tail ending up to
  // 4 above the second bottom, while other letters need it more than 20 below.
  const int angle = lo == 0x436 || lo == 0x442 ? 150 : 165, depth = lo == 0x449 ? -5 : 20;
  const int b1 = NextBottom(p, 1, 10), t1 = b1 < 0 ? -1 : NextTop(p, b1 + 1, 10);
  const int b2 = t1 < 0 ? -1 : NextBottom(p, t1 + 1, 10);
  if (b2 < 0) return best;
  // The lowest point after the turn that follows the second bottom.
  const int t2 = NextTop(p, b2 + 1, 10);
  const int l = t2 < 0 ? 11 : Lowest(p, t2 + 1, 11);
  const int turn = TurnAt(p, b1);
  // A sharp first bottom means ш or щ: щ when the stroke turns negatively at the lowest tail point
  // or the tail goes deep enough. A blunt one leaves the best letter, or hands over to the т and ж
  // test if the top between is a real corner.
  if (turn > 0 && turn < angle)
    return (l < 11 && TurnAt(p, l) < 0) || p[l].y - p[b2].y > depth ? 0x449 : 0x448;
  const int top = TurnAt(p, t1);
  if (lo == 0x436 || top < 1 || top > 169) return best;
  return pair_0436_from_0442_1(s1, best);
}

namespace {
// The last stroke of the ink resampled to 24 points, in scratch of its
// own so the converted ink stays as the other tests read it; null when
// the ink cannot be resampled.
CVTDATA resampledInk;
const CVTSTROKE *LastResampled(const RCMODE *rc, const INKC *ink) {
  if (rc == nullptr || ink == nullptr || !ResampleInk(rc, ink, &resampledInk, 24) || resampledInk.nStrokes < 1)
    return nullptr;
  return &resampledInk.stroke[resampledInk.nStrokes - 1];
}
// The first stroke of the same resample; null when there is none.
const CVTSTROKE *FirstResampled(const RCMODE *rc, const INKC *ink) {
  // LastResampled is called for its effect of filling the buffer and for its checks; the first
  // stroke then exists.
  if (LastResampled(rc, ink) == nullptr) return nullptr;
  return &resampledInk.stroke[0];
}
enum class Shape { kTwist, kZigzag, kYe };
// -1 when the ink cannot be resampled, else whether it has the shape.
int LastStrokeShape(const RCMODE *rc, const INKC *ink, Shape s) {
  const CVTSTROKE *st = LastResampled(rc, ink);
  if (st == nullptr) return -1;
  const int k = st->nPoints;
  switch (s) {
    case Shape::kTwist: return IsTwist(st->points, k);
    case Shape::kZigzag: return IsZigzag(st->points, k);
    case Shape::kYe: return confirm_04ae(st->points, k);
  }
  return -1;
}
}  // namespace

// Needs the converted ink in place and f with room for at least four strokes, as references to
// f[0] to f[3] are formed whatever the count; a stroke is read only when n covers it. The best
// letter and its bits are read once, before any test can alter the candidate arrays.
void CyrillicPairWiseRecognition(RCMODE *rc, const INKC *ink, FETREC *f) {
  if (rc == nullptr || f == nullptr || _pcvtData == nullptr || (_uPairPassesOff & kPairCyrillic)) return;
  const int n = _pcvtData->nStrokes;
  if (n < 1 || n > CVT_MAX_STROKES) return;
  GetMinMaxValue(f, n);
  const u16 best = _ucMinModels[0];
  const int attr = _cModelInfo[0];
  // These bits belong to the matched model, and each case gives them its own meaning: a bit that
  // is clear skips the test, not the whole case.
  const bool a0 = attr & 1, a1 = attr & 2, a2 = attr & 4, a3 = attr & 8, a4 = attr & 16;
  const bool lossy = !(_uPairPassesOff & kPairCyrillicLossy);
  const FETREC &s1 = f[0], &s2 = f[1], &s3 = f[2], &s4 = f[3];
  const CVTDATA *cvt = _pcvtData;
  u16 res = 0;
  // No verdict yet, or one for the best letter itself (either case).
  auto open = [](u16 v, u16 b) { return v == 0 || ToLower(v) == ToLower(b); };
  // The one-stroke ы chain on the first resampled stroke; 0 without ink.
  auto yeryChain = [&]() -> u16 {
    const CVTSTROKE *r = FirstResampled(rc, ink);
    if (r == nullptr) return 0;
    if (confirm_044b_1(r->points, r->nPoints)) return 0x44B;
    const u16 v = confirm_0438_043d_043f_044b_1(r->points, r->nPoints, &s1);
    return v == 0x438 ? pair_0430_from_0438_1(&s1) : v;
  };
  switch (best) {
    case 0x401: case 0x407: case 0x451: case 0x457:
      if (lossy && a0) res = pair_0407_from_0401(f, n, best);
      break;
    case 0x403: case 0x453:
      res = pair_0490_from_0403(f, n, best);
      break;
    case 0x41A: case 0x43A:
      // An unconfirmed к is tried as н, п, и and ц in that order, stopping at the first firm
      // answer. A confirmed one is checked for the extra twist that makes it Қ.
      if (n == 1 && !confirm_043a_1(&s1)) {
        const CVTSTROKE *r = FirstResampled(rc, ink);
        if (r == nullptr) break;
        res = pair_043f_from_043d_1(r->points, r->nPoints);
        if (res == 0x43D) break;
        res = pair_0438_from_043f_1(r->points, r->nPoints);
        if (res == 0x438) res = pair_0418_from_0426(r->points, r->nPoints);
      } else if (n == 1) {
        res = a0 && LastStrokeShape(rc, ink, Shape::kTwist) == 1 ? 0x49A : 0x43A;
      }
      if (n == 2) {
        res = pair_0445_from_043a_2(&s1);
        if (res != 0x43A) break;
        res = a0 && LastStrokeShape(rc, ink, Shape::kTwist) == 1 ? 0x49A : 0x43A;
      }
      break;
    case kGhe: case 0x433:
      if (n == 1 && a0) {
        const CVTSTROKE *r = FirstResampled(rc, ink);
        if (r == nullptr) break;
        res = pair_0433_from_0427_1(r->points, r->nPoints);
        // ч is not accepted directly; it must also hold against у.
        if (res == 0x427) res = pair_0447_from_0443_1(&s1);
      }
      break;
    case kDje: case kTshe: case kBe: case 0x452: case 0x45B:
      if (a0) break;
      if (n == 2) {
        res = pair_0402_from_040b_2(f, best);
      } else if (n == 3 && a1) {
        if (pair_041f_from_045b(f) == kPe) res = kPe;
      } else if (n == 3) {
        res = pair_0402_from_040b_3(f, best);
      }
      break;
    case 0x406: case 0x408: case 0x456: case 0x458:
      if (lossy && a1) res = pair_0406_from_0408(f, n, best);
      break;
    case 0x409: case 0x459:
      // For two and three strokes no other letter is proposed here. Strokes that do not join where
      // Љ needs them just raise the distance, by 500 or 1000.
      if (n == 2 && a0) {
        if (s2.pts[0].x - s1.pts[11].x > 10 || Abs(s2.pts[0].y - s1.pts[11].y) > 20) Penalty(500);
      } else if (n == 2 && a1) {
        if (s2.pts[0].x - s1.maxX > 13) Penalty(1000);
        else if (s2.minY < s1.minY + 10) Penalty(500);
      } else if (n == 3 && a0) {
        if (!(s2.pts[0].x - s1.pts[0].x <= 10 && Abs(s2.pts[0].y - s1.pts[0].y) <= 10 &&
              s3.pts[0].x - s2.maxX <= 10 && s1.maxY - 10 >= s2.maxY))
          Penalty(1000);
      }
      break;
    case 0x40A: case 0x45A:
      res = pair_0409_from_040a(f, n, best);
      if (n == 2 && a0) {
        if (!(s2.pts[0].x - (s1.minX + s1.maxX) / 2 <= 10 && s2.pts[0].y < 86 && PAIR_confirm_Hs_1stk(&s1)))
          Penalty(500);
      } else if (n == 2 && a1) {
        if (s2.minX - s1.pts[11].x > 10 || s1.pts[11].y > 85) Penalty(500);
      } else if (n == 3 && a0) {
        if (!(s2.pts[0].x - s1.maxX <= 10 && s1.maxY - 10 >= s2.maxY && s3.minX - s2.maxX <= 10 &&
              PAIR_confirm_Hs_1stk(&s1)))
          Penalty(500);
      } else if (n == 4 && a0) {
        const CVTBOX &box = _pcvtData->box;
        // A box lower than two fifths of its width cannot hold this four-stroke form: 200 wide and
        // 79 high gives 395 against 400. The tests are chained, so the first failure alone sets
        // the penalty.
        if (5 * box.height < 2 * box.width) Penalty(2000);
        else if (!PAIR_confirm_Hs_1stk(&s1)) Penalty(500);
        else if (!tavIsStraightLine(&s3, 20)) Penalty(1500);
        else if (!(s2.pts[0].x - s1.maxX <= 10 && s1.maxY - 10 >= s2.maxY && s3.minX - s2.maxX <= 10))
          Penalty(500);
        else if (s4.minX - s3.maxX >= 11) Penalty(500);
      }
      break;
    case kA:
      if (n != 3) break;
      res = a0 ? pair_041d_from_0410(f) : 0;
      // Unless А was confirmed, the crossbar's height still has to separate П from Н.
      if (res != kA && a1) res = pair_041f_from_041d(f);
      break;
    case 0x418: case 0x438: {
      if (n != 1) break;
      auto open = [](u16 v) { return v == 0x418 || v == 0x438 || v == 0; };
      const CVTSTROKE *r = FirstResampled(rc, ink);
      if (a0 && r != nullptr) res = pair_0418_from_0426(r->points, r->nPoints);
      // After a firm ц the ы group is skipped. Otherwise ы is tested ahead of the group test,
      // because that one cannot return ы.
      if ((!a0 || open(res)) && r != nullptr)
        res = confirm_044b_1(r->points, r->nPoints) ? 0x44B : confirm_0438_043d_043f_044b_1(r->points, r->nPoints, &s1);
      if (a1 && open(res)) res = pair_0447_from_0438_1(&s1);
      if ((attr & 4) && open(res)) res = pair_0430_from_0438_1(&s1);
      break;
    }
    case 0x429: case 0x449:
      if (n == 1) res = confirm_0436_0442_0448_0449_1(&s1, best);
      break;
    case 0x42B: case 0x44B:
      if (n == 1) res = yeryChain();
      break;
    case kEn: case 0x43D:
      if (n == 1) {
        res = yeryChain();
        break;
      }
      if (n != 3) break;
      res = a0 ? pair_041d_from_0410(f) : 0;
      if (a1 && (res == kEn || res == 0x43D || res == 0)) res = pair_041f_from_041d(f);
      break;
    case 0x415:
      if (n == 2) {
        if (a0) res = pair_0415_from_0404(f, n, best);
        break;
      }
      if (n != 1) break;
      if (a0 && tavIsStraightLine(&s1, 15)) Penalty(500);
      if (lossy && a1) res = pair_0421_from_0415(&s1);
      break;
    case 0x404: case 0x454:
      if (a0) res = pair_0415_from_0404(f, n, best);
      break;
    case 0x421: case 0x441: {
      if (n != 1) break;
      auto open = [](u16 r) { return r == 0x421 || r == 0x441 || r == 0; };
      res = a1 ? pair_0441_from_0435_1(&s1) : 0;
      if ((attr & 4) && open(res)) res = pair_0421_from_0415(&s1);
      if ((attr & 8) && open(res)) res = pair_0430_from_0441(&s1, n, best);
      if (a0 && open(res) && tavIsStraightLine(&s1, 15)) Penalty(500);
      break;
    }
    case 0x435:
      if (n == 1 && a0) res = pair_0441_from_0435_1(&s1);
      break;
    case 0x425: case 0x445:
      if (n != 2) break;
      res = pair_043a_from_0445_2(f);
      if (a0 && (res == 0x445 || res == 0x425)) res = pair_0423_from_0425(f);
      break;
    case 0x41B: case 0x42F: case 0x43B: case 0x44F:
      if (lossy && n == 1) res = pair_043b_from_044f_1(&s1);
      break;
    case 0x41C: case 0x43C:
      if (n == 1) {
        res = pair_044f_from_043c_1(&s1);
      } else if (n == 2) {
        if (a0 && (s2.pts[0].x - s1.pts[11].x > 5 || Abs(s2.pts[0].y - s1.pts[11].y) > 20)) Penalty(500);
        if (a1 && (s2.pts[0].x - s1.pts[0].x > 10 || Abs(s2.pts[0].y - s1.pts[0].y) > 20 ||
                   Bulge(s1.pts, 0, 11, 0) > 15))
          Penalty(500);
      }
      break;
    case kEr: case 0x440:
      if (n == 1) {
        // р and п share this branch point: р with one stroke is settled here, with two strokes it
        // falls through to the п case, where the one-stroke branch can no longer apply.
        res = pair_043f_from_0440_1(&f[0]);
        if (res == 0x440 && a0) res = pair_0433_from_0440_1(&s1, best);
        break;
      }
      [[fallthrough]];
    case kPe: case 0x43F:
      if (n == 1) {
        res = yeryChain();
        break;
      }
      if (n != 2) break;
      res = pair_043f_from_0440_2(f, best);
      if (a0 && (res == kEr || res == 0x440)) res = pair_0433_from_0440_2(f, res);
      break;
    case 0x422: case 0x442:
      if (n == 2 && a0) res = pair_0413_from_0422(f, best);
      if (!lossy || n != 1) break;
      res = a1 ? pair_0442_from_0436_1(ink, cvt, f, 0x442) : 0;
      // ж has to win a second comparison, against ш, before it replaces т. The default passed in
      // is the letter kept when the raw ink gives no answer.
      if (res == 0x436) res = pair_0436_from_0448_1(ink, cvt, f, 0x436);
      if (a0 && open(res, best)) res = pair_0433_from_0442_1(&s1, best);
      if (a2 && open(res, best)) res = pair_0442_from_0448_1(ink, cvt, f, 0x448);
      break;
    case 0x416: case 0x436:
      if (n != 1) break;
      if (a0) {
        res = pair_0442_from_0436_1(ink, cvt, f, 0x436);
        if (res == 0x442) res = pair_0442_from_0448_1(ink, cvt, f, 0x448);
      }
      if (a1 && open(res, best)) res = pair_0436_from_0448_1(ink, cvt, f, 0x436);
      break;
    case 0x417: case 0x437:
      if (n != 1) break;
      if (a1) {
        res = pair_0434_from_0437(&s1, ink, cvt);
        // д is passed on to the test against у, with з as the default, so doubtful ink stays with
        // the best letter.
        if (res == 0x434) res = pair_0434_from_0443_1(ink, cvt, 0x437);
      }
      if (a2 && open(res, best)) res = pair_0423_from_0437_1(&s1);
      if (a0 && open(res, best)) res = pair_0408_from_0417(&s1, n, best);
      break;
    case 0x434:
      if (n != 1) break;
      res = a1 ? pair_0434_from_0437(&s1, ink, cvt) : 0;
      if (res == 0x437) res = pair_0423_from_0437_1(&s1);
      if (a0 && open(res, best)) {
        res = pair_0434_from_0443_1(ink, cvt, 0x434);
        if (res == 0x443) res = pair_0443_from_0446(&s1, 0x446);
      }
      break;
    case 0x426: case 0x446: {
      if (!lossy || n != 1) break;
      res = a2 ? pair_0443_from_0446(&s1, 0x446) : 0;
      if (res == 0x443) res = pair_0447_from_0443_1(&s1);
      if (a1 && open(res, best) && confirm_043a_1(&s1)) res = 0x43A;
      // The ink is resampled only when one of the two tests that need it can still run. No later
      // call in this case resamples, so q stays valid to the end.
      const CVTSTROKE *r = (a0 || a3) && open(res, best) ? FirstResampled(rc, ink) : nullptr;
      if (r == nullptr) break;
      const RCPOINT *q = r->points;
      const int k = r->nPoints;
      if (a0 && open(res, best)) {
        res = pair_0418_from_0426(q, k);
        // и is put through ч, а, н and п in turn; the first different answer ends the run.
        if (res == 0x438) res = pair_0447_from_0438_1(&s1);
        if (res == 0x438) res = pair_0430_from_0438_1(&s1);
        if (res == 0x438) {
          res = pair_043f_from_043d_1(q, k);
          if (res != 0x43D) res = pair_0438_from_043f_1(q, k);
        }
      }
      if (a3 && open(res, best)) res = pair_0446_from_0447_1(q, k);
      break;
    }
    case 0x427: case 0x447: {
      if (!lossy || n != 1) break;
      const CVTSTROKE *r = a0 || a1 || a2 || a4 ? FirstResampled(rc, ink) : nullptr;
      res = a0 && r != nullptr ? pair_0433_from_0427_1(r->points, r->nPoints) : 0;
      if (a1 && open(res, best) && r != nullptr) res = pair_0446_from_0447_1(r->points, r->nPoints);
      if (a2 && open(res, best)) {
        res = pair_0447_from_0438_1(&s1);
        if (res == 0x438 && r != nullptr) res = pair_0418_from_0426(r->points, r->nPoints);
      }
      if (a3 && open(res, best)) {
        res = pair_0447_from_0443_1(&s1);
        // у must also beat ц, with ч as the fallback, before it replaces the best letter.
        if (res == 0x443) res = pair_0443_from_0446(&s1, 0x447);
      }
      if (a4 && open(res, best) && r != nullptr) res = pair_0446_from_0447_1(r->points, r->nPoints);
      break;
    }
    case 0x428: case 0x448:
      if (n == 1) {
        res = a0 ? pair_0442_from_0448_1(ink, cvt, f, 0x448) : 0;
        if (res == 0x442) res = pair_0442_from_0436_1(ink, cvt, f, 0x442);
        if (a1 && open(res, best)) res = pair_0436_from_0448_1(ink, cvt, f, 0x448);
      } else if (n == 2) {
        // The two parts must neither stand more than 8 apart nor start almost in the same place.
        // Both penalties can apply together when a0 and a1 are set.
        if (a0 && (s2.minX - s1.maxX > 8 || s2.minX - s1.pts[0].x <= 9)) Penalty(500);
        if (a1 && s2.minX - s1.pts[11].x > 5) Penalty(500);
      } else if (n == 3 && a0) {
        if (s2.minX - s1.maxX > 6 || s3.minX - s2.maxX > 6) Penalty(500);
      }
      break;
    case 0x42C: case 0x44A:
      if (lossy && (n == 1 || n == 2) && a0) res = pair_042c_from_044a_1(&s1);
      break;
    case 0x430:
      if (n == 1 && a0) {
        res = pair_0430_from_0438_1(&s1);
        if (res != 0x438) break;
        const CVTSTROKE *r = FirstResampled(rc, ink);
        res = r == nullptr ? 0 : pair_0438_from_043f_1(r->points, r->nPoints);
      }
      if (n == 2 && a0) {
        if (Bulge(s1.pts, 0, 11, 0) <= 15) Penalty(1000);
        else if (s2.pts[0].x - s1.pts[0].x >= 26) Penalty(500);
      }
      break;
    case 0x455: case 0x490: case 0x491:
      if (n == 1 && a0 && tavIsStraightLine(&s1, 15)) Penalty(500);
      break;
    case 0x49A: case 0x49B:
      // Without the twist the plain letter is proposed. The upper-case code suffices, since the
      // verdict matches candidates in either case.
      if (lossy && n == 2 && a0 && LastStrokeShape(rc, ink, Shape::kTwist) == 0) res = 0x41A;
      break;
    case 0x4A2: case 0x4A3:
      if (lossy && n == 3 && a0 && LastStrokeShape(rc, ink, Shape::kTwist) == 0) res = kEn;
      break;
    case 0x4AE: case 0x4AF:
      if (lossy && a0 && LastStrokeShape(rc, ink, Shape::kYe) == 0) res = 0x423;
      break;
    case 0x423: case 0x443:
      if (lossy && n == 2 && a0 && LastStrokeShape(rc, ink, Shape::kYe) == 1) res = 0x4AE;
      if (n != 1) break;
      res = a0 ? pair_0434_from_0443_1(ink, cvt, 0x443) : 0;
      // д from the first test is checked against з, and that answer stands; if it is 0 or у, the
      // remaining tests go on.
      if (res == 0x434) res = pair_0434_from_0437(&s1, ink, cvt);
      if (a1 && open(res, best)) res = pair_0443_from_0446(&s1, 0x443);
      if (a2 && open(res, best)) res = pair_0447_from_0443_1(&s1);
      break;
    case 0x4D8: case 0x4D9:
      if (lossy && n == 1 && a0 && LastStrokeShape(rc, ink, Shape::kZigzag) == 1) res = 0x417;
      break;
    default:
      break;
  }
  // Called for all letters, also when just penalties were given: res is then 0 and the candidates
  // stay in their order.
  CyrillicApplyVerdict(res);
}
