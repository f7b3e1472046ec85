/*
 * Settles look-alike accented Latin letters by re-measuring the strokes and overwriting the best
 * candidate, _ucMinModels[0], in place. Small tests look at the 12 points of one accent stroke and
 * answer with an accent constant or a letter code, and the pass functions turn such an answer into
 * a letter and check it against the selected languages. Because the passes read and write the same
 * global, a later step sees what an earlier one chose. Stroke boxes come from _pcvtData, whose
 * indexes run parallel to the FETREC array. The thorn functions differ: they return their choice
 * and leave storing it to the caller. Heights are compared with y growing downwards, so a smaller
 * y is higher.
 */
#include "classifier/pairwise_latin.h"

#include <cstddef>

#include "classifier/accent.h"
#include "classifier/codeclass.h"
#include "classifier/geometry.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"
#include "wrapper/plxa_main.h"

namespace {

int Abs(int v) { return v < 0 ? -v : v; }
bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The dieresis and double-acute forms of O, o, U and u.
struct DOUBLEACCENT {
  int base;
  u16 dieresis, doubleAcute;
};
// Looked up by base code; the kBaseNone row ends the search, so new rows go before it.
constexpr DOUBLEACCENT _latinDoubleAccent[] = {
    {14, 0x00D6, 0x0150}, {15, 0x00F6, 0x0151}, {22, 0x00DC, 0x0170}, {23, 0x00FC, 0x0171}, {kBaseNone, 0, 0},
};

int MinY(const PT8 *p) {
  int v = p[0].y;
  for (int k = 1; k < 12; ++k)
    if (p[k].y < v) v = p[k].y;
  return v;
}
int MaxY(const PT8 *p) {
  int v = p[0].y;
  for (int k = 1; k < 12; ++k)
    if (p[k].y > v) v = p[k].y;
  return v;
}

// Three consecutive points at one height.
bool ThreeLevel(const PT8 *p) {
  for (int k = 0; k + 2 < 12; ++k)
    if (p[k].y == p[k + 1].y && p[k + 1].y == p[k + 2].y) return true;
  return false;
}

// The first k of 3..8 where the y steps (y[k+2] - y[k]) and (y[k] -
// y[k-2]) have opposite signs; 0 when none.
int YStepChange(const PT8 *p) {
  // With k in 3..8 the points read are P1..P10, so the two end points have no say. A level step
  // makes the product 0 and does not count. With y 20, 12, 18 at P1, P3, P5 the product is 6 * -8,
  // below 0, and the answer is 3.
  for (int k = 3; k <= 8; ++k)
    if ((p[k + 2].y - p[k].y) * (p[k].y - p[k - 2].y) < 0) return k;
  return 0;
}

// Whether the y steps change sign at some point of P3..P8, a level step
// taking the sign of the next step that is not level.
bool YTurnsBetween3And8(const PT8 *p) {
  auto stepSign = [&](int k) {  // sign of P(k) -> P(k + 1), level judged on what follows
    for (int j = k; j <= 10; ++j) {
      const int d = p[j + 1].y - p[j].y;
      if (d != 0) return d > 0 ? 1 : -1;
    }
    // The stroke stays level to its end, so there is no later direction to compare and no turn is
    // counted.
    return 0;
  };
  for (int k = 3; k <= 8; ++k) {
    const int before = p[k].y - p[k - 1].y, after = stepSign(k);
    // A level step into P(k) is skipped because stepSign already looked past it from the point
    // where the level run began. For y 9, 7, 7, 10 at P2..P5 the turn is found at k = 3: -2
    // before, then the level step takes the sign of +3.
    if (before != 0 && after != 0 && (before > 0) != (after > 0)) return true;
  }
  return false;
}

// |y11 - y0| * 100 / |x11 - x0| above 40, the ends apart in x.
bool Steep(const PT8 *p) {
  const int dx = Abs(p[11].x - p[0].x);
  // The dx test comes first to keep the division defined. The quotient is truncated: ends 10 apart
  // in x need a y difference of 5, since 4 gives exactly 40.
  return dx != 0 && Abs(p[11].y - p[0].y) * 100 / dx > 40;
}

bool Lang(const RCMODE *rc, u16 c) { return MatchingEuroLang(rc, c) != 0; }

using AccentTest = int (*)(const FETREC *, int);

// The letter with B's base and the accent k replaces B when the selected
// languages use it and the test on the accent stroke answers k.
void Try(const RCMODE *rc, const FETREC *f, int a, int k, AccentTest test) {
  // The code is derived from the current best, not from the letter the pass started with, so
  // consecutive tries build on each other. A 0 means there is no such letter, and the stroke test
  // is then not run.
  const u16 v = GetCorrespondCode(k, _ucMinModels[0]);
  if (v != 0 && Lang(rc, v) && test(f, a) == k) _ucMinModels[0] = v;
}

// Rows that are a plain sequence of such tries.
struct TRYSTEP {
  int accent;
  AccentTest test;
};
template <size_t N>
void TryAll(const RCMODE *rc, const FETREC *f, int a, const TRYSTEP (&steps)[N]) {
  // There is no early exit: when several tests agree, the last row that succeeds decides, so the
  // row order matters.
  for (const TRYSTEP &t : steps) Try(rc, f, a, t.accent, t.test);
}

// Reads the best as it stands now, which lets a row ask whether one of its earlier tries took
// effect.
bool Has(int accent) { return GetAccentType(_ucMinModels[0]) == accent; }

}  // namespace

// Trims a hook from each end, takes the chord between the remaining ends as the direction, and
// finds the point farthest from that chord. That point gives the bulge, the side the stroke bends
// to and the corner. The hooks must go first, as they would turn the chord and be taken for the
// bend.
ACCENTINFO GetAccentShapeInfo(const FETREC *stroke) {
  const PT8 *p = stroke->pts;
  int s = 0, e = 11;
  FindStartHookByAng(p, 1, &s, 115);
  FindEndHookByAng(p, 10, &e, 115);
  ACCENTINFO info{};
  info.direction = GetTwoPtAnglePreciseB(p[s], p[e]);
  int m = s;
  for (int k = s + 1; k <= e - 1; ++k) {
    const int d = Abs(GetPtLineDist(info.direction, &p[s], &p[k]));
    // Strictly greater, so the first of several equally far points is the corner; with no point
    // off the chord, m stays at s and bulge at 0.
    if (d > info.bulge) {
      info.bulge = d;
      m = k;
    }
  }
  // A result of 0, no turn at all, is counted as clockwise.
  info.clockwise = tavRecClockwiseB(p[s], p[m], p[e]) >= 0;
  // The corner is measured as the angle between the chords to both ends,
  // so a straight stroke has 180.
  info.corner = 180 - Abs(newGetThreePtAngleB(p[s], p[m], p[e]));
  return info;
}

int GetFeatureMaxSize(const FETREC *stroke) {
  const PT8 *p = stroke->pts;
  int minX = p[0].x, maxX = minX, minY = p[0].y, maxY = minY;
  for (int k = 1; k < 12; ++k) {
    if (p[k].x < minX) minX = p[k].x;
    if (p[k].x > maxX) maxX = p[k].x;
    if (p[k].y < minY) minY = p[k].y;
    if (p[k].y > maxY) maxY = p[k].y;
  }
  // Both ends are counted, so the size is at least 1 even when all points coincide, and a bulge of
  // 0 then still passes a test such as 5 * bulge < size.
  const int w = maxX - minX + 1, h = maxY - minY + 1;
  return w > h ? w : h;
}

namespace {
// The greatest height among the strokes other than s1 and s2.
int OtherHeight(const CVTDATA *cvt, int s1, int s2) {
  // Stays 0 when there is no other stroke, which leaves the callers with a limit of 0.
  int h = 0;
  for (int s = 0; s < cvt->nStrokes && s < CVT_MAX_STROKES; ++s)
    if (s != s1 && s != s2 && cvt->stroke[s].box.height > h) h = cvt->stroke[s].box.height;
  return h;
}
bool StrokeIn(const CVTDATA *cvt, int s) { return cvt != nullptr && s >= 0 && s < cvt->nStrokes && s < CVT_MAX_STROKES; }
}  // namespace

// Passing s twice leaves out just that stroke. If the tallest other stroke is 52 high the limit is
// 10, so size 9 is a dot and 10 is not; sizes up to 2 are dots whatever the letter's height.
int IsDotAccentSize(const CVTDATA *cvt, int s) {
  if (!StrokeIn(cvt, s)) return 0;
  const int size = cvt->stroke[s].box.size;
  return size <= 2 || size < OtherHeight(cvt, s, s) / 5;
}

int IsTwoDotAccentSize(const CVTDATA *cvt, int s1, int s2) {
  if (!StrokeIn(cvt, s1) || !StrokeIn(cvt, s2)) return 0;
  // Unlike the single dot, the limit itself is included and there is no fixed minimum: beside a
  // height of 52, two marks of size 10 pass.
  const int limit = OtherHeight(cvt, s1, s2) / 5;
  return cvt->stroke[s1].box.size <= limit && cvt->stroke[s2].box.size <= limit;
}

// Returns 0 for a base that has no row, which callers must treat as no replacement.
u16 GetDoubleAccentCode(int base, bool doubleAcute) {
  for (const DOUBLEACCENT &r : _latinDoubleAccent) {
    if (r.base == kBaseNone) break;
    if (r.base == base) return doubleAcute ? r.doubleAcute : r.dieresis;
  }
  return 0;
}

int pair_acute_from_caron(const FETREC *f, int a) {
  const ACCENTINFO i = GetAccentShapeInfo(&f[a]);
  const int S = GetFeatureMaxSize(&f[a]), D = i.direction;
  // A nearly flat stroke is judged by its direction alone, with one range for each way of drawing
  // it. With size 30 a bulge of 5 is flat (25 < 30), while 6 is a bend and goes on to the side
  // tests.
  if (5 * i.bulge < S) return In(D, 20, 89) || In(D, 200, 270) ? kAccentAcute : kAccentCaron;
  if (i.clockwise) return D <= 224 || D > 320 ? kAccentCaron : kAccentAcute;
  return D < 46 || D > 134 ? kAccentCaron : kAccentAcute;
}

int pair_macron_from_acute(const FETREC *f, int a) {
  const ACCENTINFO i = GetAccentShapeInfo(&f[a]);
  const int S = GetFeatureMaxSize(&f[a]), D = i.direction;
  // The last two conditions form one range across 0 degrees, 335 to 30, the counterpart of 150 to
  // 210 for a stroke drawn the other way.
  return 5 * i.bulge < S && (In(D, 150, 210) || D <= 30 || D > 334) ? kAccentMacron : kAccentAcute;
}

int pair_caron_from_acute(const FETREC *f, int a) {
  const ACCENTINFO i = GetAccentShapeInfo(&f[a]);
  const int S = GetFeatureMaxSize(&f[a]), D = i.direction, b = i.bulge;
  // A shallow bend counts as straight, with a stricter limit for directions up to 16. At size 30
  // and bulge 8, direction 20 gives an acute (30 >= 24), but direction 10 goes on to the side test
  // because 30 < 48.
  if (i.corner > 174 || (S >= 3 * b && (D > 16 || S >= 6 * b))) return kAccentAcute;
  // Drawing the same bend from its other end reverses both the chord and the turning side, so the
  // expected side depends on the direction.
  return (In(D, 91, 269) ? i.clockwise : !i.clockwise) ? kAccentCaron : kAccentAcute;
}

int pair_acute_from_circumflex(const FETREC *f, int a) {
  const ACCENTINFO i = GetAccentShapeInfo(&f[a]);
  const int S = GetFeatureMaxSize(&f[a]), D = i.direction;
  bool circumflex;
  // Flat strokes are a circumflex unless they slope like an acute; bent ones are judged by side
  // and direction together.
  if (S >= 4 * i.bulge) circumflex = !In(D, 210, 269) && !In(D, 45, 89);
  else circumflex = i.clockwise ? (D <= 224 || D > 320) : (D < 45 || D > 135);
  return circumflex ? kAccentCircumflex : kAccentAcute;
}

int pair_circumflex_from_acute(const FETREC *f, int a) {
  const ACCENTINFO i = GetAccentShapeInfo(&f[a]);
  const int S = GetFeatureMaxSize(&f[a]), D = i.direction;
  if (S >= 3 * i.bulge || (i.clockwise ? In(D, 45, 320) : (D < 136 || D > 224))) return kAccentAcute;
  return kAccentCircumflex;
}

int pair_macron_from_caron(const FETREC *f, int a) {
  const PT8 *p = f[a].pts;
  const int E = MaxY(p) - MinY(p);
  // A long level run excuses some height: an extent of 7 is a macron with three level points in a
  // row and a caron without. At 5 or less without such a run, a change of y direction decides.
  if (E <= 9 && ThreeLevel(p)) return kAccentMacron;
  if (E > 5) return kAccentCaron;
  return YStepChange(p) != 0 ? kAccentCaron : kAccentMacron;
}

int pair_caron_from_circumflex(const FETREC *f, int a) {
  // A stroke that looks like a macron keeps the circumflex here; choosing the macron is left to
  // the separate try made before this one.
  if (pair_macron_from_caron(f, a) != kAccentCaron) return kAccentCircumflex;
  const PT8 *p = f[a].pts;
  const int k = YStepChange(p);
  // The turning point must lie lower than P1, as at the bottom of a v: P1 at y 10 and a turn at 16
  // give a caron.
  return k != 0 && p[k].y > p[1].y ? kAccentCaron : kAccentCircumflex;
}

int pair_ring_from_caron(const FETREC *f, int a) {
  const PT8 *p = f[a].pts;
  return IsRingShape(f, a) && Abs(p[0].x - p[11].x) <= 7 ? kAccentRing : kAccentCaron;
}

int pair_tilde_from_caron(const FETREC *f, int a) {
  if (!IsTildeShape(f, a)) return kAccentCaron;
  const PT8 *p = f[a].pts;
  int T = 10;
  for (int k = 1; k <= 10; ++k) {
    const int d = p[k + 1].y - p[k].y;
    // T is the first point from which the stroke heads down, and a level step counts if the next
    // one goes down. For y 20, 17, 15, 15, 18 at P1..P5, T is 3. If the stroke goes down at once,
    // T is 1 and the x comparison below fails, which leaves the caron.
    if (d > 0 || (d == 0 && k + 2 <= 11 && p[k + 2].y > p[k + 1].y)) {
      T = k;
      break;
    }
  }
  return p[T].x > p[1].x && p[T].y <= p[1].y ? kAccentTilde : kAccentCaron;
}

int pair_tilde_from_macron(const FETREC *f, int a) {
  if (!IsTildeShape(f, a)) return kAccentMacron;
  const PT8 *p = f[a].pts;
  return MaxY(p) - MinY(p) <= 8 || ThreeLevel(p) ? kAccentMacron : kAccentTilde;
}

int pair_circumflex_from_macron(const FETREC *f, int a) {
  if (!IsCircumflexShape(f, a)) return kAccentMacron;
  const PT8 *p = f[a].pts;
  const int E = MaxY(p) - MinY(p);
  if ((E <= 10 && ThreeLevel(p)) || E <= 5) return kAccentMacron;
  // Height alone is not enough for a circumflex: the stroke must also turn in its middle part,
  // otherwise it is taken as a slanted macron.
  return YTurnsBetween3And8(p) ? kAccentCircumflex : kAccentMacron;
}

int pair_circumflex_from_ring(const FETREC *f, int a) {
  const PT8 *p = f[a].pts;
  // Ends more than 16 apart in x mean an open stroke. The answer may then be a macron, which a try
  // for the circumflex treats as a refusal, so the ring stays.
  if (IsCircumflexShape(f, a) && Abs(p[11].x - p[0].x) > 16) return pair_circumflex_from_macron(f, a);
  return kAccentRing;
}

int pair_acute_from_macron(const FETREC *f, int a) {
  if (!IsAcuteShape(f, a)) return kAccentMacron;
  return Steep(f[a].pts) ? kAccentAcute : kAccentMacron;
}

int pair_acute_from_grave(const FETREC *f, int a) {
  if (pair_acute_from_macron(f, a) != kAccentAcute) return kAccentGrave;
  const PT8 *p = f[a].pts;
  // Both cases describe the same slope, from lower left to upper right, drawn from either end.
  const bool down = p[11].x < p[0].x && p[0].y < p[11].y, up = p[0].x < p[11].x && p[11].y < p[0].y;
  return down || up ? kAccentAcute : kAccentGrave;
}

int pair_grave_from_macron(const FETREC *f, int a) {
  if (!IsGraveShape(f, a)) return kAccentMacron;
  return Steep(f[a].pts) ? kAccentGrave : kAccentMacron;
}

void LatinDieresisAccentPair(const FETREC *f, const RCMODE *rc) {
  // Two marks and at least one stroke for the letter are needed.
  if (_pcvtData == nullptr || _pcvtData->nStrokes < 3) return;
  int s1 = 0, s2 = 0;
  // GetTopTwoStrokeIdx fills the records' extremes; work on a copy.
  FETREC copy[CVT_MAX_STROKES];
  for (int s = 0; s < _pcvtData->nStrokes && s < CVT_MAX_STROKES; ++s) copy[s] = f[s];
  if (!GetTopTwoStrokeIdx(copy, &s1, &s2)) return;
  const u16 best = _ucMinModels[0];
  const int base = GetBaseCode(best);
  u16 v;
  // Small marks give the dieresis, from the table or else by the general lookup. Larger marks give
  // a double acute, which exists here for the table's four bases alone; other letters keep their
  // code.
  if (IsTwoDotAccentSize(_pcvtData, s1, s2)) {
    v = GetDoubleAccentCode(base, false);
    if (v == 0) v = GetCorrespondCode(kAccentDieresis, best);
  } else {
    v = GetDoubleAccentCode(base, true);
  }
  if (v != 0 && tavIsValidEuroAlpha(rc, v)) _ucMinModels[0] = v;
}

// Only the ring and macron rows are run by default: the others lower
// top-1 on the font-made Latin-1 or Latin Extended-A sets with today's
// models, and run only when kPairLatinLossy is cleared.
void Latin1_LatinEx_AccentPairWise(const INKC *, const FETREC *f, const RCMODE *rc) {
  if (f == nullptr || rc == nullptr || _pcvtData == nullptr) return;
  const int n = _pcvtData->nStrokes;
  // One stroke leaves no separate accent to measure.
  if (n < 2 || n > CVT_MAX_STROKES) return;
  const bool lossy = !(_uPairPassesOff & kPairLatinLossy);
  // These letters carry two marks, while everything below works on a single accent stroke, so they
  // leave here either way.
  if (IsDieresisChar(_ucMinModels[0])) {
    if (lossy) LatinDieresisAccentPair(f, rc);
    return;
  }
  const int type = GetAccentType(_ucMinModels[0]);
  if (!lossy && type != kAccentRing && type != kAccentMacron) return;
  const int a = GetTopStrokeIdx(f);
  // Tested before the shapes, since a tiny mark has too few distinct positions for its direction
  // or bend to mean much.
  if (lossy && IsDotAccentSize(_pcvtData, a)) {
    const u16 v = GetCorrespondCode(kAccentDot, _ucMinModels[0]);
    if (v != 0 && Lang(rc, v)) {
      _ucMinModels[0] = v;
      return;
    }
  }
  switch (type) {
    case kAccentGrave:
      Try(rc, f, a, kAccentAcute, pair_acute_from_grave);
      // Skipped once the acute has won, but the three tries after it still run and may replace the
      // acute.
      if (!Has(kAccentAcute)) Try(rc, f, a, kAccentMacron, pair_grave_from_macron);
      Try(rc, f, a, kAccentCircumflex, pair_circumflex_from_macron);
      Try(rc, f, a, kAccentTilde, pair_tilde_from_macron);
      Try(rc, f, a, kAccentCaron, pair_caron_from_acute);
      break;
    case kAccentAcute: {
      const u16 v = GetCorrespondCode(kAccentCaron, _ucMinModels[0]);
      // Written out instead of using Try because a caron ends the row; the macron and circumflex
      // tries would otherwise be able to replace it.
      if (v != 0 && Lang(rc, v) && pair_caron_from_acute(f, a) == kAccentCaron) {
        _ucMinModels[0] = v;
        break;
      }
      Try(rc, f, a, kAccentMacron, pair_macron_from_acute);
      Try(rc, f, a, kAccentCircumflex, pair_circumflex_from_acute);
      break;
    }
    case kAccentCircumflex: {
      Try(rc, f, a, kAccentGrave, pair_grave_from_macron);
      Try(rc, f, a, kAccentAcute, pair_acute_from_circumflex);
      if (!Has(kAccentGrave) && !Has(kAccentAcute)) {
        // The same test serves both ways: asked for the macron, its macron answer replaces the
        // circumflex. The caron is tried only if the circumflex survived.
        Try(rc, f, a, kAccentMacron, pair_circumflex_from_macron);
        if (Has(kAccentCircumflex)) Try(rc, f, a, kAccentCaron, pair_caron_from_circumflex);
      }
      Try(rc, f, a, kAccentTilde, pair_tilde_from_macron);
      const u16 v = GetCorrespondCode(kAccentDot, _ucMinModels[0]);
      // The dot is a last resort, for a mark that is still a circumflex after the tries above but
      // fails the stricter circumflex test.
      if (Has(kAccentCircumflex) && v != 0 && Lang(rc, v) && pair_circumflex_from_acute(f, a) != kAccentCircumflex)
        _ucMinModels[0] = v;
      break;
    }
    case kAccentTilde:
      Try(rc, f, a, kAccentCircumflex, pair_circumflex_from_macron);
      break;
    case kAccentRing: {
      static constexpr TRYSTEP kRing[] = {{kAccentGrave, pair_grave_from_macron},
                                          {kAccentAcute, pair_acute_from_macron},
                                          {kAccentCircumflex, pair_circumflex_from_ring}};
      TryAll(rc, f, a, kRing);
      break;
    }
    case kAccentMacron: {
      static constexpr TRYSTEP kMacron[] = {{kAccentGrave, pair_grave_from_macron},
                                            {kAccentAcute, pair_acute_from_macron},
                                            {kAccentCircumflex, pair_circumflex_from_macron},
                                            {kAccentTilde, pair_tilde_from_macron}};
      TryAll(rc, f, a, kMacron);
      break;
    }
    case kAccentCaron:
      Try(rc, f, a, kAccentGrave, pair_grave_from_macron);
      Try(rc, f, a, kAccentAcute, pair_acute_from_caron);
      Try(rc, f, a, kAccentCircumflex, pair_circumflex_from_macron);
      Try(rc, f, a, kAccentTilde, pair_tilde_from_caron);
      // The guards keep an acute from being replaced by a ring, and a grave or acute by a macron;
      // the circumflex and tilde tries before them have no such guard.
      if (!Has(kAccentAcute)) Try(rc, f, a, kAccentRing, pair_ring_from_caron);
      if (!Has(kAccentGrave) && !Has(kAccentAcute)) Try(rc, f, a, kAccentMacron, pair_macron_from_caron);
      break;
    case kAccentDot: {
      static constexpr TRYSTEP kDot[] = {{kAccentAcute, pair_acute_from_caron},
                                         {kAccentGrave, pair_grave_from_macron},
                                         {kAccentCircumflex, pair_circumflex_from_macron},
                                         {kAccentCaron, pair_caron_from_acute}};
      TryAll(rc, f, a, kDot);
      break;
    }
    default:
      break;
  }
}

// Tells where the accent lies relative to the letter's stem: 1 beside it, 2 above it, 3 when the
// stem direction is outside 236..300 and no judgement is made. The letter is taken to be the other
// of two strokes.
int GetAccentPosition(const FETREC *f, int a) {
  const PT8 *L = f[a == 0 ? 1 : 0].pts;
  int s = 0;
  FindStartHookByAng(L, 1, &s, 85);
  int dist = 0;
  unsigned char t = 0, u = 0;
  GetMaxDistSlope(L, s, 6 < s ? s : 6, &L[0], 0, 1, &dist, &t);
  // Starts from t, the stem start found by the call above, so the two calls cannot be swapped.
  GetMaxDistSlope(L, t, 11, &L[2], 120, 1, &dist, &u);
  const int g = GetTwoPtAnglePreciseB(L[t], L[u]);
  if (!In(g, 236, 300)) return 3;
  const PT8 *q = f[a].pts;
  int low = 0;
  for (int k = 1; k < 12; ++k)
    if (q[k].y > q[low].y) low = k;
  // The accent's lowest point is measured against the stem line and against a line across it
  // through the stem's start. It is beside the stem when the first distance is positive and more
  // than 1.3 times the second: with e1 = 20, e2 = 15 gives 1 (195 < 200) and 16 gives 2.
  const int e1 = GetPtLineDist(g, &L[t], &q[low]), e2 = GetPtLineDist(g - 90, &L[t], &q[low]);
  return e1 > 0 && 13 * e2 < 10 * e1 ? 1 : 2;
}

namespace {
// The caron form when the accent stroke is a caron or sits beside the
// stem; the acute form when it sits above; 0 to keep.
u16 CaronOrAcute(const FETREC *f, int a, u16 caron, u16 acute) {
  if (pair_caron_from_acute(f, a) == kAccentCaron) return caron;
  switch (GetAccentPosition(f, a)) {
    case 1:
      return caron;
    case 2:
      return acute;
    default:
      return 0;
  }
}
}  // namespace

u16 pair_013a_from_013e(const FETREC *f, int a) { return CaronOrAcute(f, a, 0x013E, 0x013A); }
u16 pair_0139_from_013d(const FETREC *f, int a) { return CaronOrAcute(f, a, 0x013D, 0x0139); }

u16 pair_ed_from_13a_1(const CVTDATA *cvt, int a, const RCRECT &area) {
  const CVTBOX &accent = cvt->stroke[a].box, &letter = cvt->stroke[a == 0 ? 1 : 0].box;
  // G is the gap between accent and letter and is negative when they overlap, which makes the
  // first test below pass.
  const int H = letter.height, G = letter.minY - accent.maxY;
  const int areaHeight = area.bottom - area.top;
  // The long letter must be at least twice the gap and fill a third of the writing area; areas up
  // to 15 high skip the second test. With H = 20 and G = 8, an area of 50 gives 0x013A and one of
  // 70 gives 0x00ED.
  return H >= 2 * G && (areaHeight <= 15 || 3 * H >= areaHeight) ? 0x013A : 0x00ED;
}

void LatinSizeSensitivePair(const RCMODE *rc, const FETREC *f) {
  const u16 best = _ucMinModels[0];
  // Exactly two strokes, because the test takes the one that is not the accent as the whole
  // letter.
  if ((best != 0x00ED && best != 0x013A) || _pcvtData == nullptr || _pcvtData->nStrokes != 2) return;
  const u16 v = pair_ed_from_13a_1(_pcvtData, GetTopStrokeIdx(f), _rtWritingArea);
  if (v != best && tavIsValidEuroAlpha(rc, v)) _ucMinModels[0] = v;
}

void LatinExAPairWiseRecognition(const RCMODE *rc, const INKC *, const FETREC *f) {
  if (_pcvtData == nullptr || _pcvtData->nStrokes != 2) return;
  const u16 best = _ucMinModels[0];
  const int a = GetTopStrokeIdx(f);
  u16 v = 0;
  // Both letters of a pair go through the same test, so it can change an acute into a caron as
  // well as the reverse.
  if (best == 0x0139 || best == 0x013D) v = pair_0139_from_013d(f, a);
  else if (best == 0x013A || best == 0x013E) v = pair_013a_from_013e(f, a);
  if (v != 0 && tavIsValidEuroAlpha(rc, v)) _ucMinModels[0] = v;
}

namespace {

// Reads the stored extremes, so the GetMinMaxValue calls in the functions below must come first.
int Height(const FETREC &f) { return f.maxY - f.minY; }

// The y of the point where a stroke first falls again after having
// risen (over P2..P9), 0 when it never does.
int FirstTopAfterRise(const PT8 *p) {
  bool rose = false;
  for (int k = 2; k <= 9; ++k) {
    if (p[k].y < p[k - 1].y) rose = true;
    else if (rose && p[k].y > p[k - 1].y) return p[k - 1].y;
  }
  return 0;
}

}  // namespace

u16 pair_p_from_thorn_1(FETREC *f, u16 keep) {
  GetMinMaxValue4OneStroke(f, 0);
  // The top must lie in the upper quarter of the stroke. For a stroke from y 10 to 90, a top at 25
  // gives p (60 < 80), while 30 keeps the letter.
  return 4 * (FirstTopAfterRise(f->pts) - f->minY) < Height(*f) ? 'p' : keep;
}

u16 pair_b_from_thorn_1(FETREC *f, u16 keep) {
  GetMinMaxValue4OneStroke(f, 0);
  const PT8 *p = f->pts;
  // Walks back over a tail that rises to the end of the stroke, no further than P7, so that the
  // low point before the tail is measured and not the raised end.
  int k = 11;
  while (k > 7 && p[k].y < p[k - 1].y) --k;
  return 4 * (f->maxY - p[k].y) < Height(*f) ? 'b' : keep;
}

u16 pair_D_from_thorn_1(FETREC *f, u16 keep) {
  GetMinMaxValue4OneStroke(f, 0);
  const int h = Height(*f);
  return (5 * (FirstTopAfterRise(f->pts) - f->minY) < h && 5 * (f->maxY - f->pts[11].y) < h) ? 'D' : keep;
}

bool confirm_thorn_circle_2(FETREC *f) {
  GetMinMaxValue(f, 2);
  const FETREC &a = f[0], &b = f[1];
  const int h = Height(b);
  // The second stroke must sit strictly inside the first one's vertical span, be under two thirds
  // of its height and nearly close on itself, its ends within a fifth of its own height on both
  // axes.
  return b.minY > a.minY && b.maxY < a.maxY && 3 * h < 2 * Height(a) && 5 * Abs(b.pts[11].x - b.pts[0].x) <= h &&
         5 * Abs(b.pts[11].y - b.pts[0].y) <= h;
}

u16 pair_D_P_from_thorn_2(FETREC *f, u16 keep) {
  GetMinMaxValue(f, 2);
  const FETREC &a = f[0], &b = f[1];
  const int h = Height(a), above = a.maxY - b.pts[11].y;
  // The letter is kept when the second stroke starts and ends more than a sixth of the height away
  // from the first one's top and bottom. With height 60, distances of 11 and 12 keep it; a start
  // distance of 10 gives D, or p if the end is 16 above the bottom.
  if (6 * above > h && 6 * (b.pts[0].y - a.minY) > h) return keep;
  return 4 * above > h ? 'p' : 'D';
}

// The bits of attr choose which rivals are tested: 0x01 for D, 0x02 for b, 0x04 for p. With two
// strokes, 0x01 or 0x04 takes precedence over 0x02, whose failed circle check hands the place to
// the second candidate.
u16 Thorn_Pairwise(u16 best, int n, int attr, FETREC *f) {
  if (n == 2) {
    if (attr & 0x05) return pair_D_P_from_thorn_2(f, best);
    if ((attr & 0x02) && !confirm_thorn_circle_2(f)) return _ucMinModels[1];
    return best;
  }
  if (n != 1) return best;
  u16 v = best;
  // Each test receives the previous result as the letter to keep, so a later match overrides an
  // earlier one and a miss leaves it alone.
  if (attr & 0x01) v = pair_D_from_thorn_1(f, v);
  if (attr & 0x02) v = pair_b_from_thorn_1(f, v);
  if (attr & 0x04) v = pair_p_from_thorn_1(f, v);
  return v;
}
