// The symbol look-alike tests and their dispatcher: colon, semicolon,
// exclamation marks, the broken bar, the inverted question mark, the
// number sign, the question mark, the backslash and the hyphen against
// the tilde and the caret.
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "classifier/geometry.h"
#include "classifier/inkc.h"
#include "classifier/lineoffset.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"

namespace {

int Abs(int v) { return v < 0 ? -v : v; }
bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }
int Height(const FETREC &f) { return f.maxY - f.minY; }
int Width(const FETREC &f) { return f.maxX - f.minX; }
// A stroke's height plus one.
int H1(const FETREC &f) { return Height(f) + 1; }
RCPOINT P16(PT8 p) { return RCPOINT{p.x, p.y}; }
int ChordSlope(const FETREC &f) { return tavGetXDistSlope(P16(f.pts[0]), P16(f.pts[11])); }

// Changes of x direction over the steps P1 -> P2 .. P10 -> P11, a level
// step counting as rightward.
int XDirectionChanges(const FETREC &f) {
  int changes = 0;
  bool right = f.pts[2].x >= f.pts[1].x;
  for (int i = 2; i <= 10; ++i) {
    const bool r = f.pts[i + 1].x >= f.pts[i].x;
    changes += r != right;
    right = r;
  }
  return changes;
}

// The distance of the farthest point from the chord i -> j on the side
// asked (1 left, 0 right); its index through at. 0 when there is none.
int Bulge(const PT8 *p, int i, int j, int side, int *at = nullptr) {
  int k = 0, d = 0;
  if (!tavGetMaxCurvePointB(p, i, j, side, &k, &d)) return 0;
  if (at != nullptr) *at = k;
  return d;
}

bool Found(const PT8 *p, int i, int j, int side, int *at) {
  int d = 0;
  return tavGetMaxCurvePointB(p, i, j, side, at, &d) != 0;
}

void SetBestDistance(int d) { _unMinDist[0] = static_cast<u16>(d); }

}  // namespace

u16 confirm_symbol_sharp(FETREC *f) {
  GetMinMaxValue(f, 4);
  int horizontal[2], vertical[2], nh = 0, nv = 0;
  for (int s = 0; s < 4; ++s) {
    if (Height(f[s]) < Width(f[s])) {
      if (nh == 2) return RC_EMPTY_CODE;
      horizontal[nh++] = s;
    } else {
      if (nv == 2) return RC_EMPTY_CODE;
      vertical[nv++] = s;
    }
  }
  const FETREC *U = &f[horizontal[0]], *D = &f[horizontal[1]];
  if (D->pts[0].y < U->pts[0].y) std::swap(U, D);
  const FETREC *V1 = &f[vertical[0]], *V2 = &f[vertical[1]];
  if (V2->pts[0].x < V1->pts[0].x) std::swap(V1, V2);
  if (Abs(U->minX - D->minX) > 49 || XDirectionChanges(*U) > 1 || XDirectionChanges(*D) > 1) return RC_EMPTY_CODE;
  for (const FETREC *h : {U, D})
    if (!(h->minX < V1->maxX && h->maxX > V2->minX)) return RC_EMPTY_CODE;
  return V1->minY < U->minY && V1->maxY > D->maxY && V2->minY < U->maxY && V2->maxY > D->maxY ? '#'
                                                                                              : RC_EMPTY_CODE;
}

u16 confirm_symbol_question(FETREC *f) {
  GetMinMaxValue(f, 2);
  const FETREC &c = f[0], &d = f[1];
  const int T = d.maxY - c.minY;
  if (10 * T < 7 * Height(c) || 10 * T < 3 * Height(d) || d.minY < c.maxY) return RC_EMPTY_CODE;
  const int dx = d.maxX - c.minX;
  const int dot = Width(d) > Height(d) ? Width(d) : Height(d), curve = Width(c) > Height(c) ? Width(c) : Height(c);
  if ((dx * dx + T * T >= 2 * Width(d) * Width(d) || Width(d) <= 1) && 2 * dot < curve) return '?';
  return RC_EMPTY_CODE;
}

u16 confirm_symbol_star(FETREC *f) {
  GetMinMaxValue(f, 3);
  // The slanted strokes, at least 0.6 as high as wide; A starts leftmost,
  // B rightmost.
  int A = -1, B = -1;
  for (int k = 0; k < 3; ++k) {
    if (10 * Height(f[k]) < 6 * Width(f[k])) continue;
    if (A < 0 || f[k].pts[0].x < f[A].pts[0].x) A = k;
    if (B < 0 || f[k].pts[0].x > f[B].pts[0].x) B = k;
  }
  if (A < 0 || A == B) return RC_EMPTY_CODE;
  const PT8 *a = f[A].pts, *b = f[B].pts;
  return b[0].x - a[0].x > 24 && a[11].x - b[11].x > 24 ? '*' : RC_EMPTY_CODE;
}

u16 confirm_symbol_emark(FETREC *f, u16 best) {
  GetMinMaxValue(f, 2);
  const FETREC &bar = f[0], &dot = f[1];
  // Changes of the bar's x direction over the steps P1 -> P2 .. P10 ->
  // P11 longer than 2, from the way its chord runs (none for an upright
  // chord, whose first long step sets it).
  const PT8 *p = bar.pts;
  int dir = p[11].x - p[0].x, changes = 0;
  for (int i = 1; i <= 10; ++i) {
    const int dx = p[i + 1].x - p[i].x;
    if (Abs(dx) <= 2) continue;
    if (dir != 0 && (dx > 0) != (dir > 0)) ++changes;
    dir = dx;
  }
  if (changes > 1 || dot.minY < bar.maxY) return RC_EMPTY_CODE;
  const int dotSide = Width(dot) > Height(dot) ? Width(dot) : Height(dot);
  const int barSide = Width(bar) > Height(bar) ? Width(bar) : Height(bar);
  return 2 * dotSide < barSide ? best : RC_EMPTY_CODE;
}

u16 pair_colon_from_emark(FETREC *f, u16 best) {
  GetMinMaxValue(f, 2);
  const int h1 = H1(f[0]), h2 = H1(f[1]);
  return h1 <= 19 || (h1 <= 34 && h1 < 2 * h2) ? ':' : best;
}

u16 pair_colon_from_a1(FETREC *f, u16 best) {
  GetMinMaxValue(f, 2);
  const int h1 = H1(f[0]), h2 = H1(f[1]);
  return h2 <= 19 || (h2 <= 39 && h2 < 2 * h1) ? ':' : best;
}

u16 pair_brokenbar_from_a1(FETREC *f) {
  GetMinMaxValue(f, 2);
  return 5 * H1(f[0]) < 3 * H1(f[1]) ? 161 : 166;
}

u16 pair_brokenbar_from_emark(FETREC *f) {
  GetMinMaxValue(f, 2);
  return 5 * H1(f[1]) < 3 * H1(f[0]) ? '!' : 166;
}

u16 pair_invquestion_from_semicolon(const FETREC *f) {
  const PT8 *p = f[1].pts;
  return tavRecClockwiseB(p[6], p[8], p[10]) <= -46 ? 191 : ';';
}

u16 pair_colon_from_semicolon(FETREC *f) {
  GetMinMaxValue(f, 2);
  return H1(f[1]) <= 39 && IsStraightLineY(f[0].pts, 1) && IsStraightLineY(f[1].pts, 1) &&
                 Abs(ChordSlope(f[0]) - ChordSlope(f[1])) <= 39
             ? ':'
             : ';';
}

u16 pair_semicolor_from_a1(const FETREC *f, u16 best) { return IsStraightLineY(f[1].pts, 1) ? best : ';'; }

u16 pair_semicolon_from_colon(FETREC *f, u16 best) {
  GetMinMaxValue(f, 2);
  const int h1 = H1(f[0]), h2 = H1(f[1]);
  if (IsStraightLineY(f[1].pts, 1) && f[1].pts[11].x >= f[1].maxX - 1) return ':';
  if (h2 > 35 || (h2 > 15 && 3 * h1 < 2 * h2)) return ';';
  return best;
}

u16 confirm_symbol_slash(const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  const int a = tavGetXDistSlope(P16(p[11]), P16(p[0]));
  if (!(IsStraightLineY(p, 3) && IsStraightLineX(p, 3)))
    for (int k = 0; k <= 10; ++k)
      if (Abs(tavGetXDistSlope(P16(p[k]), P16(p[k + 1])) - a) > 100) return RC_EMPTY_CODE;
  return Abs(a) > 140 || Abs(a) <= 34 ? RC_EMPTY_CODE : best;
}

u16 pair_tilde_caret_from_hyphen(const FETREC *f) {
  const PT8 *p = f->pts;
  int dist = 0;
  unsigned char L = 0, R = 0;
  GetMaxDistSlope(p, 0, 11, &p[0], 90, 0, &dist, &L);
  GetMaxDistSlope(p, 0, 11, &p[0], 90, 1, &dist, &R);
  const int i1 = L < R ? L : R, i2 = L < R ? R : L;
  // A wave: a bulge to one side up to P8, then one to the other side.
  for (int side : {0, 1}) {
    int m = 0, m2 = 0;
    if (!Found(p, i1, 8, side, &m)) continue;
    const int d2 = Bulge(p, m, i2, 1 - side, &m2);
    const int d1 = d2 > 0 ? Bulge(p, i1, m2, side) : 0;
    if (d1 > 3 && d2 > 3 && d1 + d2 > 15) return '~';
  }
  const int d = L > R ? Bulge(p, R, L, 0) : Bulge(p, L, R, 1);
  return d > 20 ? '^' : '-';
}

u16 confirm_resampledBrackets(const RCMODE *rc, const INKC *ink, FETREC *fet) {
  // Resampled into scratch of its own: the classifier's converted ink
  // stays as the other tests read it.
  static CVTDATA resampled;
  if (rc == nullptr || ink == nullptr || fet == nullptr || !ResampleInk(rc, ink, &resampled, 24)) return 0;
  const RCPOINT *q = resampled.stroke[0].points;
  GetMinMaxValue4OneStroke(fet, 0);
  const int t = fet->topIndex, b = fet->bottomIndex;
  int c[3] = {0, 0, 0}, reversals = 0, lastDx = 0, s = 0, e = 0;
  for (int i = 1; i <= 21; ++i) {
    const int dx = q[i + 1].x - q[i].x, dy = q[i + 1].y - q[i].y;
    if (2 * t < i && i < 2 * b && reversals < 3 && ((dx <= -2 && lastDx > 0) || (dx >= 2 && lastDx < 0)))
      c[reversals++] = i;
    if (dx != 0) lastDx = dx;
    if (s == 0 && dy > 2 * Abs(dx)) s = i;
    else if (s != 0 && e == 0 && i > s && 2 * dy < Abs(dx)) e = i;
  }
  const auto square = [](int v) { return v * v; };
  if (s != 0 && e != 0 && e >= 14 && s + 2 < e && s <= 7 &&
      (c[1] == 0 || c[2] == 0 || (Abs(q[s].y - q[s - 1].y) <= 6 && Abs(q[e + 1].y - q[e].y) <= 6))) {
    const int slope = tavGetXDistSlope(q[s], q[e]);
    auto o = [&](int k) { return tavGetXDist16(slope, q[s], q[k < 0 ? 0 : k > 23 ? 23 : k]) / 100; };
    int sum = 0, g = s;
    for (int k = s; k <= e - 1; ++k) {
      sum += square(o(k));
      if (Abs(o(k)) > Abs(o(g))) g = k;
    }
    const int var = sum / (e - s - 1);
    const int A = square(o(g)), t1 = A - square(o(g - 2)), t2 = A - square(o(g + 2));
    const int m = s < 2 ? 0 : Abs(newGetThreePtAngle(q[0], q[s], q[s + 3]));
    const bool brace = (In(var, 5, 9) && 3 * var < t1 && 3 * var < t2) || (In(var, 10, 19) && 2 * var < t1 && 2 * var < t2) ||
                       (In(var, 20, 49) && (3 * var < t1 || 3 * var < t2)) ||
                       (In(var, 50, 99) && (2 * var < t1 || 2 * var < t2));
    if (brace) return '{';
    if ((var <= 29 && In(m, 40, 120)) || (var <= 49 && m > 84 && m <= 105)) return '[';
  }
  if (c[0] == 0) return '(';
  if (c[1] == 0 && c[0] > 5 && c[0] <= 18) {
    const int u = Abs(newGetThreePtAngle(q[c[0] - 2], q[c[0]], q[c[0] + 2]));
    const int w = Abs(newGetThreePtAngle(q[0], q[c[0]], q[23]));
    if (u <= 69) return '(';
    if (In(u, 70, 169) && In(w, 70, 169)) return '<';
  }
  return Abs(q[c[1]].x - q[c[0]].x) < 6 && Abs(q[c[1]].x - q[c[2]].x) < 6 ? 0 : '{';
}

u16 pair_verticalbar_from_brackets(FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  if (Bulge(p, 0, 11, 0) + Bulge(p, 0, 11, 1) > 6) return best;
  GetMinMaxValue4OneStroke(f, 0);
  const int d = newGetTwoPtAngleB(p[f->topIndex], p[f->bottomIndex]);
  return In(d, 71, 109) || In(d, 251, 289) ? '|' : best;
}

u16 pair_comma_from_confused_char(const INKC *ink, u16 best) {
  if (ink == nullptr || ink->nPoints < 1) return best;
  const int count = ink->nPoints < INKC_MAX_POINTS ? ink->nPoints : INKC_MAX_POINTS;
  int lo = ink->points[0].y, hi = lo;
  for (int k = 1; k < count; ++k) {
    if (ink->points[k].y < lo) lo = ink->points[k].y;
    if (ink->points[k].y > hi) hi = ink->points[k].y;
  }
  return hi - lo <= 30 ? ',' : best;
}

namespace {

// The bracket rows: a bracket as straight as a bar becomes the vertical
// bar, and the resampled shape turns round, square and curly brackets
// into one another.
void BracketRow(const RCMODE *rc, const INKC *ink, FETREC *fet, int attr) {
  u16 &best = _ucMinModels[0];
  const u16 b = best;
  if ((b == '(' || b == ')') && InCands('|', nullptr) && pair_verticalbar_from_brackets(fet, b) == '|') {
    best = '|';
    return;
  }
  const u16 v = confirm_resampledBrackets(rc, ink, fet);
  switch (b) {
    case '(':
      if (v == '[' && (attr & 0x08)) best = '[';
      else if (v == '{' && (attr & 0x04)) best = '{';
      break;
    case ')':
    case '/':
      if (v == '[' && (attr & 0x08)) best = ']';
      else if (v == '{' && (attr & 0x04)) best = '}';
      else if (pair_comma_from_confused_char(ink, b) != b && _unMinDist[0] > 200) _unMinDist[0] -= 200;
      break;
    case '<':
      if ((attr & 0x08) && v == '{') best = '{';
      break;
    case '[':
      if ((attr & 0x04) && v == '(') best = '(';
      break;
    case ']':
    case '}':
      if (v == '(' && (attr & 0x08)) best = ')';
      else if (b == ']' && v == '{' && (attr & 0x04)) best = '}';
      break;
    case '{':
      if ((attr & 0x04) && (v == '(' || v == '[')) best = v;
      break;
    default:
      break;
  }
}

}  // namespace

// The symbol rows. The hyphen, colon and semicolon rows lower top-1 on
// held-out real ink with today's models: they run only when
// kPairSymbolsLossy is cleared.
int PairRec4GeneralSpec(const RCMODE *rc, const INKC *ink, FETREC *fet, int n, int attr) {
  u16 &best = _ucMinModels[0];
  const bool lossy = !(_uPairPassesOff & kPairSymbolsLossy);
  switch (best) {
    case '!':
      if (n == 2) {
        best = pair_colon_from_emark(fet, best);
        if (best == ':') best = pair_semicolon_from_colon(fet, best);
        if ((attr & 0x01) && best == '!' && InCands(166, nullptr)) best = pair_brokenbar_from_emark(fet);
      }
      return 1;
    case '#':
      if (n == 4) {
        best = confirm_symbol_sharp(fet);
        if (best != '#') return 1;
      }
      SetBestDistance(16);
      return 1;
    case '-':
      if ((attr & 0x01) && lossy) best = pair_tilde_caret_from_hyphen(fet);
      return 1;
    case ':':
      if (n == 2 && (attr & 0x01) && lossy) best = pair_semicolon_from_colon(fet, best);
      return 1;
    case ';':
      if (n == 2 && lossy) {
        if (attr & 0x01) best = pair_colon_from_semicolon(fet);
        if (attr & 0x02) best = pair_invquestion_from_semicolon(fet);
      }
      return 1;
    case '?':
      if (n == 2) best = confirm_symbol_question(fet);
      return 1;
    case '\\':
      if (n == 1) {
        best = confirm_symbol_slash(fet, best);
        if (best == RC_EMPTY_CODE) SetBestDistance(5000);
      }
      return 1;
    case '*':
      return 1;
    case '/':
      if (n == 1 && !(rc != nullptr && (rc->recogMode & 0x4000))) BracketRow(rc, ink, fet, attr);
      return 1;
    case '(':
    case ')':
    case '}':
    case ']':
      if (n == 1) BracketRow(rc, ink, fet, attr);
      return 1;
    case '<':
    case '[':
    case '{':
      if (n == 1 && (attr & (best == '<' ? 0x08 : 0x04))) BracketRow(rc, ink, fet, attr);
      return 1;
    case 161:
      if (n == 2) {
        if (attr & 0x01) {
          best = pair_semicolor_from_a1(fet, best);
          if (best == 161) best = pair_colon_from_a1(fet, best);
        }
        if ((attr & 0x02) && pair_invquestion_from_semicolon(fet) == 191) best = 191;
        if ((attr & 0x04) && best == 161 && InCands(166, nullptr)) best = pair_brokenbar_from_a1(fet);
      }
      return 1;
    case 166:
      if (n == 2 && (attr & 0x01) && InCands('!', nullptr)) best = pair_brokenbar_from_emark(fet);
      return 1;
    case 191:
      if (n == 2 && pair_invquestion_from_semicolon(fet) != 191) best = _ucMinModels[1];
      return 1;
    default:
      return 0;
  }
}

namespace {

// The signed area values of the points from .. to - 1 against the chord
// a -> b, summed in 16 bits.
i16 AreaSum(const PT8 *p, int from, int to, PT8 a, PT8 b) {
  i16 s = 0;
  for (int k = from; k < to; ++k)
    s = static_cast<i16>(s + (b.x * a.y - a.x * b.y + (a.x - b.x) * p[k].y + (b.y - a.y) * p[k].x));
  return s;
}

// The first leftmost of P4..P7: the point of a left bracket.
int BracketPoint(const PT8 *p) {
  int j = 4;
  for (int k = 5; k <= 7; ++k)
    if (p[k].x < p[j].x) j = k;
  return j;
}

}  // namespace

void pair_c_C_smallLB(const FETREC *f) {
  const PT8 *p = f->pts;
  const int j = BracketPoint(p);
  const i16 s1 = AreaSum(p, 1, j, p[0], p[j]);
  if (s1 >= 0) return;
  const i16 s2 = AreaSum(p, j + 1, 11, p[j], p[11]);
  if (s2 >= 0) return;
  if (static_cast<i16>(s1 + s2) <= -8001) _ucMinModels[0] = 'c';
}

namespace {

// The measures of a one-stroke left square bracket: s, the first step
// heading down; e, the first later step heading right (0 when none up to
// P10); m, the mean turn between them; and whether the vertical lies in
// the stroke's left half.
struct SquareLB {
  int s = -1, e = 0, m = 0;
  bool left = false;
  bool Shaped() const { return s > 0 && s <= 4 && e > 6 && e <= 10 && m < 26; }
};

SquareLB MeasureSquareLB(FETREC *f) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  SquareLB q;
  for (int k = 0; k <= 10 && q.s < 0; ++k) {
    const int d = newGetTwoPtAngleB(p[k], p[k + 1]);
    if (d >= 251 && d <= 289) q.s = k;
  }
  for (int k = q.s + 1; q.s >= 0 && k <= 10 && q.e == 0; ++k) {
    const int d = newGetTwoPtAngleB(p[k], p[k + 1]);
    if (d < 50 || d > 330) q.e = k;
  }
  if (q.s >= 0 && q.e > q.s + 1) {
    int sum = 0;
    for (int k = q.s + 1; k < q.e; ++k) {
      const int t = newGetThreePtAngleB(p[q.s], p[k], p[q.e]);
      if (Abs(t) <= 90) sum += t;
    }
    q.m = sum / (q.e - q.s);
  }
  const int right = q.s >= 0 && p[q.s].x > p[q.e].x ? p[q.s].x : p[q.e].x;
  q.left = f->maxX - right >= right - f->minX;
  return q;
}

// The first point of from + 1 .. to - 1 where x turns: a local leftmost
// (wantMin) or rightmost, a run of equal x counting as its last point;
// -1 when there is none.
int XTurn(const PT8 *p, int from, int to, int wantMin) {
  int at = -1, d = 0;
  return GetPeakIdxSlope(p, from, to, &p[0], 90, !wantMin, &d, &at) ? at : -1;
}

// Whether x turns three times: first among P2..P5 (a leftmost when
// firstMin), then the other way up to P10, then back: the waists and
// the middle point of a curly bracket.
bool ThreeXTurns(const PT8 *p, int firstMin) {
  const int a = XTurn(p, 1, 6, firstMin);
  const int b = a < 0 ? -1 : XTurn(p, a, 11, !firstMin);
  return b >= 0 && XTurn(p, b, 11, firstMin) >= 0;
}

}  // namespace

void pair_SquareLB_from_c(FETREC *f) {
  const SquareLB q = MeasureSquareLB(f);
  if (q.Shaped() && q.left) return;
  _ucMinModels[0] = 'c';
}

u16 pair_SquareLB_from_LoundLB(FETREC *f) {
  const SquareLB q = MeasureSquareLB(f);
  return q.Shaped() && q.left ? '[' : '(';
}

void LoundRB_from_CenterRB(const FETREC *f) { _ucMinModels[0] = ThreeXTurns(f->pts, 1) ? '}' : ')'; }

void LoundLB_from_CenterLB(const FETREC *f) { _ucMinModels[0] = ThreeXTurns(f->pts, 0) ? '{' : '('; }

u16 pair_c_C_LoundLB(const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  const int b = BracketPoint(p);
  const int d = p[0].x - p[b].x;
  if (d < 40 && p[1].y > p[0].y) return '(';
  if (d > 60 && p[1].y < p[0].y) return 'c';
  return best;
}

u16 pair_smallB_from_LoundLB(const FETREC *f) {
  const PT8 *p = f->pts;
  const int b = BracketPoint(p);
  if (newGetThreePtAngleB(p[0], p[b], p[11]) >= 96) return '<';
  // Both arms of a parenthesis bow outward, to the negative side of their
  // chords: both by more than 135, or one of them by more than 200.
  int side1 = 0, side2 = 0;
  const int v1 = EPAIR_GetMiddlePoint(p, 0, b, &side1), v2 = EPAIR_GetMiddlePoint(p, b, 11, &side2);
  if (side1 != 0 && side2 != 0 && ((v1 > 135 && v2 > 135) || v1 > 200 || v2 > 200)) return '(';
  return '<';
}

u16 pair_1_from_RoundBracket(const RCMODE *rc, const FETREC *f, u16 best) {
  const PT8 *p = f->pts;
  int T = 0, L = 4;
  for (int k = 1; k <= 4; ++k)
    if (p[k].y < p[T].y) T = k;
  for (int k = 5; k <= 9; ++k)
    if (p[k].x < p[L].x) L = k;
  const int dy = p[11].y - p[T].y;
  const int slope = (p[11].x - p[T].x) * 100 / (dy == 0 ? 1 : dy);
  const int off = tavGetXDist(slope, p[T], p[L]) / 100;
  if (off < -10 || off > 10) return best;
  if (rc->recogMode & (0x100 | 0x4000)) return '1';
  if (rc->recogMode & 0x2000000) return 'l';
  return best;
}

int PairRec4GeneralNumSym(RCMODE *rc, const INKC *, FETREC *fet, int, int attr) {
  u16 &best = _ucMinModels[0];
  if (best != '(' && best != ')') return 0;
  if (attr & 0x02) best = pair_1_from_RoundBracket(rc, fet, best);
  return 1;
}
