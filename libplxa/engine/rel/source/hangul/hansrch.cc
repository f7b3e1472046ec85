// Vowel search: the sampled ink cut into runs of horizontal and vertical
// segments, chained by a vowel automaton and tested for position and shape
// against the ink before (initial) and after (final) the vowel.
#include <cstring>

#include "hangul/hanrec.h"
#include "hangul/hanvowel.h"

// Finds places in the sampled ink where a vowel may stand and stores each as a hypothesis.
// SRCH_PutHVSegment builds the run table, SRCH_ExpandHVSegment adds shortened variants of bent
// verticals, and SRCH_SearchVowel grows a tree of run chains from each run, steered by
// SRCH_GetNextState. Evaluate turns a tree node into a root-first chain and tries its vowel
// readings through SRCH_VerifyPutVowel, which checks position and shape before storing. The
// helpers read the current ink and chain from file-level pointers, so these have to be set before
// a helper is called.
HVSEGMENT _udHVsegment[MAX_HVSEGMENT];
int _cHVsegment;
JUNGCAND _udJungCand[MAX_JUNGCAND];
int _cJungCand;
// Holds the chain tree level by level; a parent sits before its children, and links are positions
// in this array.
static HVSEGMENT _udSegStack[MAX_SEGSTACK];
// The chain under test, copied out of the tree with its root first. Five entries match the longest
// chain the search can build, a root plus four levels.
static HVSEGMENT _udStrokeStack[5];

namespace {

// A plain pointer to the caller's record, set by the functions that use the coordinate helpers.
const JASOINK *S;  // the sampled ink of the current search

int X(int p) { return S->points[p].x; }
int Y(int p) { return S->points[p].y; }
int Min(int a, int b) { return a < b ? a : b; }
int Max(int a, int b) { return a > b ? a : b; }

// Scans for the first stroke that ends beyond p. With starts {0, 5, 9}, point 4 gives stroke 0 and
// point 5 gives stroke 1; a point past the end falls into the last stroke.
int StrokeOf(int p) {
  for (int s = 0; s < S->nStrokes; ++s)
    if (p < S->strokeStart[s + 1]) return s;
  return S->nStrokes - 1;
}
int StrokeFirst(int s) { return S->strokeStart[s]; }
int StrokeLast(int s) { return S->strokeStart[s + 1] - 1; }
bool IsStrokeStart(int p) { return p == StrokeFirst(StrokeOf(p)); }
bool IsStrokeEnd(int p) { return p == StrokeLast(StrokeOf(p)); }

// These four tests use absolute positions in the normalised frame, with y growing downwards. A
// start at (19, 35) passes here; one at (18, 10) does not, because both limits are strict.
bool SRCH_CheckIIStart(int p) { return Y(p) < 36 && X(p) > 18; }
bool SRCH_CheckLongVertEnd(int p) { return X(p) > 17 && Y(p) > 9; }
bool SRCH_CheckLongHorizStart(int p) { return X(p) < 36 && Y(p) > 12; }
bool SRCH_CheckLongHorizEnd(int p) { return X(p) > 24 && Y(p) > 12; }

bool PutRun(int first, int end, int stroke, int type) {
  if (_cHVsegment >= MAX_HVSEGMENT - 1) return false;
  HVSEGMENT &h = _udHVsegment[_cHVsegment];
  h = HVSEGMENT{static_cast<signed char>(first), static_cast<signed char>(end),
                static_cast<signed char>(stroke), -1, static_cast<signed char>(_cHVsegment), 0,
                static_cast<i16>(type)};
  ++_cHVsegment;
  return true;
}

}  // namespace

int SRCH_PutHVSegment(const JASOINK *sampled) {
  S = sampled;
  _cHVsegment = 0;
  for (int s = 0; s < sampled->nStrokes; ++s) {
    int a = sampled->strokeStart[s], b = sampled->strokeStart[s + 1];
    int k = a;
    // A segment needs two points, so the last point of a stroke starts none, and a one-point
    // stroke gives no run.
    while (k < b - 1) {
      int t = sampled->segType[k];
      if (t == 1 || t == 2) {
        // Extends the run while the type holds. Types 1, 1, 2 on points 0 to 3 give a horizontal
        // run 0 to 2 and a vertical run 2 to 3.
        int e = k;
        while (e < b - 1 && sampled->segType[e] == t) ++e;
        if (!PutRun(k, e, s, t)) return 0;
        k = e;
      } else if (t == 3) {
        // An ambiguous segment is entered twice, horizontal first. Both entries have the same
        // first point, by which the search avoids chaining one to the other.
        if (!PutRun(k, k + 1, s, 1) || !PutRun(k, k + 1, s, 2)) return 0;
        ++k;
      } else {
        ++k;
      }
    }
  }
  return 1;
}

void SRCH_ExpandHVSegment(const JASOINK *sampled) {
  S = sampled;
  for (int i = 0; i < _cHVsegment - 1 && _cHVsegment < MAX_HVSEGMENT - 1; ++i) {
    HVSEGMENT h = _udHVsegment[i];
    // Splitting is tried on vertical runs of more than four segments that end low in the frame and
    // have at least two points after them.
    if (h.state != 2 || h.end - h.first <= 4 || Y(h.end) <= 54 || sampled->nPoints - h.end <= 2) continue;
    int found = -1;
    // Searches backwards for the bend nearest the end. The bounds keep the four points k - 1 to k
    // + 2 inside the run.
    for (int k = h.end - 2; k >= h.first + 1; --k) {
      RCPOINT a{static_cast<i16>(X(k - 1)), static_cast<i16>(Y(k - 1))};
      RCPOINT b{static_cast<i16>(X(k)), static_cast<i16>(Y(k))};
      RCPOINT c{static_cast<i16>(X(k + 1)), static_cast<i16>(Y(k + 1))};
      RCPOINT d{static_cast<i16>(X(k + 2)), static_cast<i16>(Y(k + 2))};
      int in = PAIR_TwoPtAngle(a, b, 2), out = PAIR_TwoPtAngle(b, c, 2), next = PAIR_TwoPtAngle(c, d, 2);
      // The direction must differ from the incoming one in both following segments, so a single
      // uneven segment is not taken for a bend.
      if (in - out > 24 && in - next > 24) {
        found = k;
        break;
      }
    }
    if (found < 0) continue;
    // Moves entry i along with the rest, so the full run remains at i + 1 and the copy at i can be
    // shortened to the bend. The search relies on this order of short before full.
    std::memmove(&_udHVsegment[i + 1], &_udHVsegment[i], (_cHVsegment - i) * sizeof(HVSEGMENT));
    ++_cHVsegment;
    _udHVsegment[i].end = static_cast<signed char>(found);
    // The insertion shifted the later runs, and index has to equal the position in the table.
    for (int j = 0; j < _cHVsegment; ++j) _udHVsegment[j].index = static_cast<signed char>(j);
    // Steps over the full run, which would otherwise be split again at the same bend.
    ++i;
  }
}

// Automaton over run types, 1 horizontal and anything else vertical. For example, horizontal,
// horizontal, vertical goes V_EU, 1, V_YEO. Numeric states are intermediate shapes; 3, 512, 544,
// 768 and 800 have several readings, listed in Evaluate, while 1 and 2 have none.
int SRCH_GetNextState(int state, int type) {
  bool h = type == 1;
  switch (state) {
    case 0: return h ? V_EU : V_II;
    case V_EU: return h ? 1 : 768;
    case V_II: return h ? 512 : 2;
    case 1: return h ? 0 : V_YEO;
    case 2: return h ? V_YO : 0;
    case 3: return h ? V_YA : V_WEO;
    case 512: return h ? V_YA : 544;
    case 544: return h ? V_WA : 0;
    case 768: return h ? 3 : 800;
    case V_YA: return h ? 0 : V_YAE;
    case V_YEO: return h ? 0 : V_YE;
    case V_WA: return h ? 0 : V_WAE;
    case V_WEO: return h ? 0 : V_WE;
    default: return 0;
  }
}

namespace {

const RCMODE *RC;
// Valid for the duration of one SRCH_VerifyPutVowel call, together with N.
const HVSEGMENT *C;  // chain, root first
int N;

int Sx(int k) { return X(C[k].first); }
int Sy(int k) { return Y(C[k].first); }
int Ex(int k) { return X(C[k].end); }
int Ey(int k) { return Y(C[k].end); }

RCRECT Box(int from, int to) {  // points from..to - 1
  RCRECT b;
  PREP_GetBoundingRectangleB(S->points, from, to, &b);
  return b;
}

// Counts the strokes left to the initial and the final, adding one where the vowel is cut out of a
// shared stroke. A vowel starting inside stroke 2 leaves strokes 0, 1 and the head of 2, so three.
// A vowel that reaches the last point leaves no final.
bool SRCH_CheckJasoStrokeNumber(const JUNGCAND &h) {
  int cho = h.firstStroke + (IsStrokeStart(h.firstPoint) ? 0 : 1);
  int jong = S->nStrokes - 1 - h.lastStroke + (IsStrokeEnd(h.lastPoint) ? 0 : 1);
  if (h.lastPoint >= S->nPoints - 1) jong = 0;
  return cho <= 8 && jong <= 7;
}

int SRCH_AddShapeConfirmPenalty(int vowel, bool hasF, const RCRECT &F) {
  // The last node carries the total of skipped segments for the whole chain.
  int p = 6 * C[N - 1].skipped;
  if (vowel == V_UU && N >= 2) {
    int lastEnd = C[N - 1].end;
    int ls = C[N - 1].stroke;
    // Takes the point where the ink goes on after the vowel: the next stroke's start if the run
    // ends within one point of its stroke's end, else the run's own end.
    int e = (lastEnd >= StrokeLast(ls) - 1 && ls + 1 < S->nStrokes) ? StrokeFirst(ls + 1) : lastEnd;
    if (C[1].end == StrokeLast(C[1].stroke)) {
      if (2 * Y(e) < Ey(1) + Sy(1) && hasF && 2 * Sx(1) < F.left + F.right) p += 12;
    } else if (Ey(1) - Sy(1) < 6 && Ey(1) - Sy(1) < Sx(1) - Ex(1) && Sx(1) < (Ex(0) + Sx(0)) / 2) {
      p += 12;
    }
  }
  return p;
}

bool SRCH_VerifyChoJungPosition(int vowel, const RCRECT &B, const RCRECT &J) {
  int s = C[0].first;
  int st = StrokeFirst(C[0].stroke);
  // When the initial is one stroke with just two turning points, that line has to run right and
  // down. This reads the global _udPrepData, which therefore must describe the same ink as the
  // sampled record.
  if (s == StrokeFirst(1) && S->nStrokes > 1 && _udPrepData.nStrokes > 0 &&
      _udPrepData.strokeStart[1] - _udPrepData.strokeStart[0] == 2) {
    PT8 a = _udPrepData.points[0], b = _udPrepData.points[1];
    if (!(b.x - a.x >= 1 && b.y - a.y >= 1)) return false;
  }
  // Twice the centre of the initial; comparing doubled values avoids losing the half in integer
  // division.
  int midX2 = B.left + B.right;
  switch (vowel) {
    case V_OO: case V_WA: case V_WAE: case V_OE: case V_YO:
      if (B.right < J.left) return false;
      if (vowel != V_YO && C[0].end - C[0].first > 1 && N > 1 && X(s) < Sx(1) && 2 * Sy(1) < Ey(0) + Y(s))
        return false;
      if (s - st > 2 && C[0].end - C[0].first < 2 && Ey(0) < B.bottom && Y(s) < (B.top + B.bottom) / 2)
        return false;
      break;
    default: break;
  }
  // Shared test for ㅏ, ㅑ and ㅣ, where node is the vertical run. It must lie right of the initial's
  // centre. A chain of nWant runs has an extra horizontal before the vertical, as in three runs
  // for ㅏ; that one is accepted only as the joined start of a stroke, at or above the initial's
  // top.
  auto aaLike = [&](int node, int nWant) {
    if (node < 0 || !(Y(s) < B.bottom)) return false;
    if (2 * Min(Sx(node), Ex(node)) < midX2) return false;
    if (N == nWant && !(s == st && C[0].end - s >= 2 && N > 1 && C[1].first == C[0].end && Y(s) <= B.top))
      return false;
    return true;
  };
  switch (vowel) {
    case V_AA: return aaLike(N - 2, 3);
    case V_YA: return aaLike(N - 3, 4);
    case V_II: return aaLike(N - 1, 2);
    case V_AE: case V_YAE: return Y(s) < B.bottom && Min(Ex(0), X(s)) >= midX2 / 2;
    case V_EO: case V_E:
      if (Y(s) > B.bottom && 2 * X(s) < midX2) return false;
      return N > 1 && Sx(1) >= midX2 / 2 && 4 * Sy(1) <= 3 * B.bottom + B.top;
    case V_YEO: case V_YE: return Y(s) <= B.bottom || 2 * X(s) >= midX2;
    case V_OO:
      if (s != st && C[0].end - s == 1 && Ey(0) <= B.bottom) return false;
      return Y(s) >= B.top && Min(Ex(0), X(s)) <= B.right + 2;
    case V_YO: return X(s) <= B.right || Ex(0) <= B.right;
    case V_UU: case V_YU: return B.top + B.bottom <= 2 * Y(s);
    // The line may end up to 5 above the initial's bottom, but the vowel box must start at or
    // below the initial's middle. For an initial from 10 to 30, the lower end needs y of 25 or
    // more and the box a top of 20 or more.
    case V_EU: return Max(Ey(0), Y(s)) + 5 >= B.bottom && B.top + B.bottom <= 2 * J.top;
    case V_EUI: return N > 1 && B.right >= J.left && Y(s) + 1 >= B.bottom && Sy(1) <= B.bottom;
    case V_WI:
      // The second vertical must start at least a quarter of the way from the horizontal's mean
      // height up to the initial's top. With heights 40 and 8, 3 * 40 + 8 = 128 allows a start at
      // y 32 or above.
      return N > 2 && 3 * ((Ey(0) + Y(s)) / 2) + B.top >= 4 * Sy(2) &&
             (C[0].end == C[1].first || B.top + B.bottom <= 2 * Sy(1));
    default: return true;
  }
}

bool SRCH_VerifyJungJongPosition(int vowel, const RCRECT &J, const RCRECT &F) {
  int le = C[N - 1].end, ls = C[N - 1].stroke;
  // Finds where the final begins: at the run's end if more than two points of its stroke remain,
  // otherwise at the next stroke if there is one.
  int e = le < StrokeLast(ls) - 2 ? le : (ls + 1 < S->nStrokes ? StrokeFirst(ls + 1) : le);
  // A final reduced to a single segment is accepted only if it runs right and down.
  if (e == S->nPoints - 2) {
    if (!(X(e + 1) - X(e) > 0 && Y(e + 1) - Y(e) > 0)) return false;
  }
  if (F.left >= J.right && F.top + 2 < J.bottom) return false;
  if (vowel == V_EU) return J.top <= F.top + 3;
  // Keeps the final from starting too high: with the vowel's bottom at 60, its top must be at 36
  // or lower in the frame.
  if (!(5 * F.top >= 3 * J.bottom)) return false;
  switch (vowel) {
    case V_OO: case V_OE: case V_YO: return F.top >= J.top + 2 && J.bottom < F.bottom;
    case V_UU: case V_WEO: case V_WE: case V_WI: case V_YU: return F.top >= J.top + 2;
    default: return true;
  }
}

// Checks the chain's own geometry, mostly against fixed frame limits; the initial's box matters
// for V_EO alone. V_AA and V_YA count runs from the end, because their chains may carry an extra
// leading horizontal.
bool SRCH_VerifyPosition(int vowel, const RCRECT &B) {
  int L = N - 1;
  // Tests that run k exists. It has to come first in the conditions below, since short-circuiting
  // is what keeps Sx, Ex and the others from reading beyond the chain.
  auto need = [&](int k) { return N > k; };
  switch (vowel) {
    case V_AA:
      return need(1) && SRCH_CheckIIStart(C[N - 2].first) && Ex(L) > 36 && Sx(L) > 24 &&
             Min(Sx(N - 2), Ex(N - 2)) < Ex(L);
    case V_AE:
      return need(2) && SRCH_CheckIIStart(C[0].first) && SRCH_CheckLongVertEnd(C[L].end) && Min(Ex(0), Sx(0)) <= Sx(2) &&
             Sy(2) < 36 && Sx(1) > 24;
    case V_YA:
      return need(2) && SRCH_CheckIIStart(C[N - 3].first) && Ex(L) > 36 && Sx(L) > 18 && Sy(N - 2) <= Ey(N - 3) &&
             Ey(N - 2) <= Sy(L) && Ex(N - 3) < Ex(L);
    case V_YAE:
      return need(3) && SRCH_CheckIIStart(C[0].first) && SRCH_CheckLongVertEnd(C[L].end) && Sx(1) > 17 && Sx(2) > 17 &&
             Ex(0) <= Sx(3) && Sy(1) <= Ey(0) && Sy(2) <= Ey(0) + 2 && Ey(1) <= Sy(2);
    case V_EO:
      if (!need(1)) return false;
      if (C[0].stroke == C[1].stroke && C[0].end - C[0].first < 3) {
        if (Sx(0) - Ex(0) <= 4 * (Sy(0) - Ey(0)) && Sy(0) + 5 < B.top) return false;
        // A one-segment arm joined to its vertical must not start far above the initial. With the
        // initial's top at 30, a start at y 19 is rejected and one at 20 passes this line.
        if (C[0].end - C[0].first == 1 && Sy(0) + 10 < B.top) return false;
      }
      return Sx(0) < 65 && SRCH_CheckLongVertEnd(C[L].end) && Sx(0) <= Sx(1) && Sy(1) <= Ey(0) + 2 && Sy(1) < 36;
    case V_E:
      return need(2) && Sx(0) < 65 && SRCH_CheckLongVertEnd(C[L].end) && Sy(1) <= Ey(0) && Ex(0) <= Sx(2) + 2 &&
             Sx(1) <= Sx(2);
    case V_YEO:
      return need(2) && Sx(0) < 65 && SRCH_CheckLongVertEnd(C[L].end) && Sy(2) <= Ey(1) && Ey(0) < Sy(1) && Sy(2) < 36;
    case V_YE:
      return need(3) && Sx(0) < 65 && SRCH_CheckLongVertEnd(C[L].end) && SRCH_CheckLongVertEnd(C[N - 2].end) && Sy(3) < 37 &&
             Ey(0) < Sy(1) && Sy(2) <= Ey(1) && Sx(2) <= Sx(3);
    case V_OO: return need(1) && SRCH_CheckLongHorizEnd(C[1].end) && Sx(1) <= Ex(0) + 2 && Sx(1) < 49;
    case V_WA:
      return need(3) && Ex(L) > 36 && Sy(2) <= Ey(1) + 2 && Sx(1) < 36 && Sx(3) > 24 && Sy(1) > 18;
    case V_WAE:
      return need(3) && SRCH_CheckLongVertEnd(C[L].end) && Sx(3) > 24 && Min(Sx(2), Ex(2)) <= Sx(3) + 8 &&
             Sy(2) <= Ey(1) && Sx(1) <= Ex(0);
    case V_OE:
      return need(2) && SRCH_CheckLongVertEnd(C[L].end) && Sy(2) <= Ey(1) && Ex(0) <= Ex(1) && Sx(1) < 36 &&
             C[1].end - C[1].first > 1 && Sy(2) < Ey(0) && Sy(1) > 18;
    case V_YO:
      return need(2) && SRCH_CheckLongHorizEnd(C[L].end) && Min(Sx(0), Ex(0)) < Max(Sx(1), Ex(1)) && Sx(2) < 54;
    case V_UU:
      return need(1) && SRCH_CheckLongHorizStart(C[0].first) && Ey(1) > 24 && Sx(1) <= Ex(0) + 2 &&
             2 * Ey(0) <= Ey(1) + Sy(1) && Sy(1) > 12;
    case V_WEO:
      return need(3) && SRCH_CheckLongHorizStart(C[0].first) && SRCH_CheckLongVertEnd(C[L].end) && Sy(3) <= Ey(2) &&
             Min(Sy(0), Ey(0)) <= (Ey(1) + Sy(1)) / 2 && Min(Ex(1), Sx(1)) <= (Ex(2) + Sx(2)) / 2;
    case V_WE:
      return need(4) && SRCH_CheckLongHorizStart(C[0].first) && SRCH_CheckLongVertEnd(C[L].end) && Sy(3) < Ey(1) &&
             Sy(4) < Ey(1) && Sx(3) <= Sx(4) && Min(Sx(1), Ex(1)) < (Ex(2) + Sx(2)) / 2;
    case V_WI:
      return need(2) && SRCH_CheckLongHorizStart(C[0].first) && SRCH_CheckLongVertEnd(C[L].end) && Sy(2) + 2 < Ey(0) &&
             Ey(0) < Ey(1) && Sy(1) > 12;
    case V_YU:
      return need(2) && SRCH_CheckLongHorizStart(C[0].first) && Ey(2) > 24 && Sy(1) > 12 && Sy(2) > 12 &&
             Ey(0) < Ey(1) && Min(Sx(1), Ex(1)) < Sx(2);
    case V_EU:
      return SRCH_CheckLongHorizStart(C[0].first) && Ex(0) > 24 && Ex(0) - Sx(0) > 24 && Ey(0) > 9;
    case V_EUI:
      return need(1) && SRCH_CheckLongHorizStart(C[0].first) && SRCH_CheckLongVertEnd(C[1].end) && Sy(1) < 37 && Sy(1) <= Ey(0);
    case V_II: return SRCH_CheckIIStart(C[L].first) && SRCH_CheckLongVertEnd(C[L].end);
    default: return false;
  }
}

// Stores a copy, so the caller may go on changing h; returns false without storing when the table
// is full.
bool Keep(JUNGCAND &h) {
  if (_cJungCand >= MAX_JUNGCAND) return false;
  _udJungCand[_cJungCand++] = h;
  return true;
}

// Adds a second reading for ㅓ-like vowels whose first run begins within the initial's width and
// reaches at least 5 beyond it. The run is split near the initial's right edge, and its first part
// goes to the initial.
void SRCH_AddKEO_BEOSegment(const JUNGCAND &h, const RCRECT &B) {
  int s0 = C[0].first, e0 = C[0].end;
  if (C[0].stroke == 0 || e0 - s0 <= 1) return;
  if (!(X(s0 + 1) <= B.right && B.right + 5 <= X(e0))) return;
  int best = -1, bd = 1000;
  // Considers inner points only, so both parts keep a segment. With the edge at 30 and inner x
  // values 22, 29 and 36, the distances are 8, 1 and 6 and the second point wins; a tie keeps the
  // earlier one.
  for (int p = s0 + 1; p < e0; ++p) {
    int d = X(p) > B.right ? X(p) - B.right : B.right - X(p);
    if (d < bd) {
      bd = d;
      best = p;
    }
  }
  if (best < 0) return;
  JUNGCAND c = h;
  // The split point belongs to both jamo. The first run's start moves with it so that the stored
  // segments agree with firstPoint.
  c.choLast = static_cast<signed char>(best);
  c.firstPoint = static_cast<signed char>(best);
  c.segStart[0] = static_cast<i16>(best);
  c.jungCode = static_cast<u16>(c.jungCode | 0x1);
  if (SRCH_CheckJasoStrokeNumber(c)) Keep(c);
}

// Leaves choLast and jongFirst at zero, so the caller has to set them afterwards.
void Fill(JUNGCAND &h, int vowel, int first, int last, int dist) {
  std::memset(&h, 0, sizeof h);
  h.firstPoint = static_cast<signed char>(first);
  h.lastPoint = static_cast<signed char>(last);
  h.firstStroke = static_cast<signed char>(StrokeOf(first));
  h.lastStroke = static_cast<signed char>(StrokeOf(last));
  h.jungCode = static_cast<u16>(vowel);
  h.jungDist = static_cast<i16>(dist);
  h.nSeg = static_cast<i16>(N);
  for (int k = 0; k < N && k < 5; ++k) {
    h.segStart[k] = C[k].first;
    h.segEnd[k] = C[k].end;
  }
  for (auto &c : h.cho) c = JASOCAND{0, 0, HAN_NOMATCH};
  for (auto &c : h.jong) c = JASOCAND{0, 0, HAN_NOMATCH};
}

bool IsEoGroup(int v) { return v == V_EO || v == V_E || v == V_YEO || v == V_YE; }

}  // namespace

int SRCH_VerifyPutVowel(const RCMODE *rc, const HVSEGMENT *chain, int n, const JASOINK *sampled,
                        int vowel) {
  S = sampled;
  RC = rc;
  C = chain;
  N = n;
  if (_cJungCand >= MAX_JUNGCAND) return 0;
  JUNGCAND h;
  // With this mode bit, the vowel is stored without position tests and with no final. If the
  // stroke count does not fit, the normal checks below still follow.
  if (rc != nullptr && (rc->recogMode & 0x10000000)) {
    RCRECT none{-1, 0, 0, 0};
    Fill(h, vowel, chain[0].first, chain[n - 1].end, SRCH_AddShapeConfirmPenalty(vowel, false, none));
    h.choLast = static_cast<signed char>(h.firstPoint - 1);
    h.jongFirst = static_cast<signed char>(sampled->nPoints);
    if (SRCH_CheckJasoStrokeNumber(h)) {
      Keep(h);
      return 1;
    }
  }
  // At least three sampled points must come before the vowel to form an initial.
  if (chain[0].first < 3) return 0;
  int ls = chain[n - 1].stroke;
  // Loose single points at either end of the vowel's strokes are taken into it. For a stroke over
  // points 10 to 18 and a run from 11 to 17, v0 becomes 10 and v1 becomes 18.
  int v1 = chain[n - 1].end == StrokeLast(ls) - 1 ? StrokeLast(ls) : chain[n - 1].end;
  int rs = chain[0].stroke;
  int v0 = chain[0].first == StrokeFirst(rs) + 1 ? StrokeFirst(rs) : chain[0].first;
  // If the vowel starts inside a stroke, v0 also ends the initial, so its box has to include that
  // point.
  RCRECT B = Box(0, IsStrokeStart(v0) ? v0 : v0 + 1);
  if (B.right - B.left <= 3 || B.bottom - B.top <= 3) return 2;
  RCRECT J = Box(v0, v1 + 1);
  if (!SRCH_VerifyChoJungPosition(vowel, B, J)) return 1;
  RCRECT F{-1, 0, 0, 0};
  // A final needs at least three points after the chain. With 40 points, a chain ending at 36
  // leaves 37 to 39 for one; a chain ending at 37 takes the remaining points into the vowel.
  bool hasF = chain[n - 1].end < sampled->nPoints - 1 - 2;
  if (hasF) {
    F = Box(IsStrokeEnd(v1) ? v1 + 1 : v1, sampled->nPoints);
    if (!SRCH_VerifyJungJongPosition(vowel, J, F)) return 2;
  } else {
    v1 = sampled->nPoints - 1;
  }
  if (SRCH_VerifyPosition(vowel, B)) {
    int d = SRCH_AddShapeConfirmPenalty(vowel, hasF, F);
    int bw = B.right - B.left, bh = B.bottom - B.top;
    // An initial more than five times as long in one direction as in the other is kept but costs
    // 12; the same holds for the final below.
    if (bw * 5 < bh || bh * 5 < bw) d += 12;
    int fw = F.right - F.left, fh = F.bottom - F.top;
    if (hasF && (fw * 5 < fh || fh * 5 < fw)) d += 12;
    int choLast, jongFirst;
    if (IsStrokeStart(v0)) {
      // Two leading segments with no direction are given to the vowel instead of being split off
      // as the tail of an initial. Otherwise the jamo share v0. The end of the vowel is handled
      // the same way.
      choLast = v0 - 1;
    } else if (v0 == StrokeFirst(rs) + 2 && sampled->segType[StrokeFirst(rs)] == 0 &&
               sampled->segType[StrokeFirst(rs) + 1] == 0) {
      v0 = StrokeFirst(rs);
      choLast = v0 - 1;
    } else {
      choLast = v0;
    }
    int vs = StrokeOf(v1);
    if (IsStrokeEnd(v1)) {
      jongFirst = v1 + 1;
    } else if (v1 == StrokeLast(vs) - 2 && sampled->segType[v1] == 0 && sampled->segType[v1 + 1] == 0) {
      v1 = StrokeLast(vs);
      jongFirst = v1 + 1;
    } else {
      jongFirst = v1;
    }
    Fill(h, vowel, v0, v1, d);
    h.choLast = static_cast<signed char>(choLast);
    h.jongFirst = static_cast<signed char>(jongFirst);
    // The order matters: the stroke count is tested before storing, and the split variant is added
    // only after the main hypothesis was stored.
    if (SRCH_CheckJasoStrokeNumber(h) && Keep(h) && IsEoGroup(vowel)) SRCH_AddKEO_BEOSegment(h, B);
  }
  return 1;
}

namespace {

int Evaluate(const RCMODE *rc, const HVSEGMENT *tree, int node, const JASOINK *sampled) {
  HVSEGMENT chain[5];
  int n = 0;
  // Parent links lead from the node back to its root, so the chain comes out reversed and is
  // turned round before use.
  for (int k = node; k >= 0 && n < 5; k = tree[k].parent) chain[n++] = tree[k];
  for (int i = 0; i < n / 2; ++i) {
    HVSEGMENT t = chain[i];
    chain[i] = chain[n - 1 - i];
    chain[n - 1 - i] = t;
  }
  std::memcpy(_udStrokeStack, chain, sizeof(HVSEGMENT) * n);
  int st = tree[node].state;
  // Each row is a state followed by its possible vowels, ended by a zero. States not listed are
  // themselves vowel codes.
  static const int kReadings[][4] = {
      {3, V_AA, 0, 0}, {512, V_AA, V_OO, 0}, {544, V_AE, V_OE, 0}, {768, V_EO, V_EUI, V_UU}, {800, V_E, V_WI, V_YU}};
  for (const auto &r : kReadings) {
    if (r[0] != st) continue;
    int res = 1;
    for (int i = 1; i < 4 && r[i] != 0; ++i) {
      res = SRCH_VerifyPutVowel(rc, _udStrokeStack, n, sampled, r[i]);
      // A 2 depends on the initial or final rather than on the chain's own shape, so the remaining
      // readings of this state are not tried.
      if (res == 2) return 2;
    }
    // A horizontal and a vertical may also be a plain ㅣ with a leading stroke; the outcome does
    // not change the result returned.
    if (st == 768) SRCH_VerifyPutVowel(rc, _udStrokeStack, n, sampled, V_II);
    return res;
  }
  return SRCH_VerifyPutVowel(rc, _udStrokeStack, n, sampled, st);
}

}  // namespace

int SRCH_MakeVowelStack(const RCMODE *rc, const HVSEGMENT *tree, int node, const JASOINK *sampled) {
  return Evaluate(rc, tree, node, sampled);
}

// Returns 0 when the run table or the tree stack is full, and 1 otherwise, even if no hypothesis
// was found. Hypotheses stored before such a stop remain in the table.
int SRCH_SearchVowel(const RCMODE *rc, const JASOINK *sampled) {
  _cJungCand = 0;
  S = sampled;
  if (!SRCH_PutHVSegment(sampled)) return 0;
  SRCH_ExpandHVSegment(sampled);
  for (int i = 0; i < _cHVsegment; ++i) {
    int nodes = 0;
    HVSEGMENT root = _udHVsegment[i];
    root.parent = -1;
    root.skipped = 0;
    root.state = static_cast<i16>(root.state == 1 ? V_EU : V_II);
    _udSegStack[nodes++] = root;
    int r = SRCH_VerifyPutVowel(rc, &_udSegStack[0], 1, sampled, root.state);
    if (r == 0) continue;
    // A shortened vertical is tested alone as ㅣ but grows no tree, since the full run with the
    // same start follows as the next root.
    if (_udHVsegment[i].state == 2 && i + 1 < _cHVsegment && _udHVsegment[i + 1].state == 2 &&
        _udHVsegment[i + 1].first == _udHVsegment[i].first)
      continue;
    // The tree grows breadth first: nodes from levelStart up to levelEnd are extended while their
    // children are appended behind them, so levelEnd stays fixed during a pass.
    int levelStart = 0, levelEnd = 1;
    for (int level = 1; level < 5; ++level) {
      for (int nd = levelStart; nd < levelEnd; ++nd) {
        HVSEGMENT cur = _udSegStack[nd];
        int passed = 0;
        // Looks at up to three later runs and stops once more than three segments have been
        // passed, so small strokes between the vowel's parts can be skipped.
        for (int m = cur.index + 1; m <= cur.index + 3 && m < _cHVsegment && passed <= 3; ++m) {
          const HVSEGMENT &run = _udHVsegment[m];
          // Skips the other reading of the same ink: the twin of an ambiguous segment, or the full
          // version of a shortened vertical.
          if (run.first == _udHVsegment[cur.index].first) continue;
          // Runs are stored in stroke order, so once one lies two strokes ahead the later ones do
          // too.
          if (run.stroke > cur.stroke + 1) break;
          int state = SRCH_GetNextState(cur.state, run.state);
          // Counted before this run's own length is added: after a rejected run of two segments
          // the next one carries 2 more, which costs 12 in the penalty.
          int skipped = cur.skipped + passed;
          passed += run.end - run.first;
          if (state == 0) continue;
          if (nodes >= MAX_SEGSTACK - 1) return 0;
          HVSEGMENT nn = run;
          nn.parent = static_cast<signed char>(nd);
          nn.skipped = static_cast<signed char>(skipped);
          nn.state = static_cast<i16>(state);
          int me = nodes;
          _udSegStack[nodes++] = nn;
          if (state > 2) SRCH_MakeVowelStack(rc, _udSegStack, me, sampled);
          // A shortened vertical was just tried; its full version reuses the same node with a
          // later end. It is tested again, and any children then continue from the full run.
          if (m + 1 < _cHVsegment && _udHVsegment[m + 1].first == run.first &&
              _udHVsegment[m + 1].state == run.state) {
            _udSegStack[me].end = _udHVsegment[m + 1].end;
            if (state > 2) SRCH_MakeVowelStack(rc, _udSegStack, me, sampled);
            ++m;
          }
        }
      }
      levelStart = levelEnd;
      levelEnd = nodes;
      if (levelStart == levelEnd) break;
    }
  }
  return 1;
}
