/*
 * Corrects the accent of the best recognition candidate by looking at the stroke drawn as its
 * accent. Code tests and lookup tables split an accented code into base letter and accent and join
 * them again, while the shape tests classify a stroke from its feature points, whose y grows
 * downward. CheckAccentShape ties these together: it takes the first shape that matches, brings
 * the matching letter forward, and then decides whether an i base is really a plain dotted i. The
 * candidate list _ucMinModels is shared state with the best code in entry 0, so the order of
 * exchanges matters.
 */
#include "classifier/accent.h"

#include <initializer_list>

#include "classifier/codeclass.h"
#include "classifier/inkc.h"
#include "classifier/tavclass.h"
#include "driver/runonink.h"

// Columns follow the accent type values and rows the base letter numbers, so reordering either
// breaks every lookup. A 0 means the pair has no code here. The dot column of i holds 105, the
// plain letter.
const u16 _ucAccentTable[kBaseLetters][kAccentTypes] = {
    {192, 193, 194, 195, 196, 197, 256, 258, 0},  // A
    {224, 225, 226, 227, 228, 229, 257, 259, 0},  // a
    {0, 262, 0, 0, 0, 0, 0, 268, 0},              // C
    {0, 263, 0, 0, 0, 0, 0, 269, 0},              // c
    {200, 201, 202, 0, 203, 0, 274, 282, 278},    // E
    {232, 233, 234, 0, 235, 0, 275, 283, 279},    // e
    {0, 0, 284, 0, 0, 0, 0, 286, 0},              // G
    {0, 291, 285, 0, 0, 0, 0, 287, 289},          // g
    {204, 205, 206, 0, 207, 0, 298, 0, 304},      // I
    {236, 237, 238, 0, 239, 0, 299, 0, 105},      // i
    {0, 313, 0, 0, 0, 0, 0, 317, 0},              // L
    {0, 314, 0, 0, 0, 0, 0, 318, 0},              // l
    {0, 323, 0, 209, 0, 0, 0, 327, 0},            // N
    {0, 324, 0, 241, 0, 0, 0, 328, 0},            // n
    {210, 211, 212, 213, 214, 0, 0, 0, 0},        // O
    {242, 243, 244, 245, 246, 0, 0, 0, 0},        // o
    {0, 340, 0, 0, 0, 0, 0, 344, 0},              // R
    {0, 341, 0, 0, 0, 0, 0, 345, 0},              // r
    {0, 346, 0, 0, 0, 0, 0, 352, 0},              // S
    {0, 347, 0, 0, 0, 0, 0, 353, 0},              // s
    {0, 0, 0, 0, 0, 0, 0, 356, 0},                // T
    {0, 0, 0, 0, 0, 0, 0, 357, 0},                // t
    {217, 218, 219, 0, 220, 366, 362, 0, 0},      // U
    {249, 250, 251, 0, 252, 367, 363, 0, 0},      // u
    {0, 221, 0, 0, 159, 0, 0, 0, 0},              // Y
    {0, 253, 0, 0, 255, 0, 0, 0, 0},              // y
    {0, 377, 0, 0, 0, 0, 0, 381, 379},            // Z
    {0, 378, 0, 0, 0, 0, 0, 382, 380},            // z
};

// Row a lists the eight accents other than a, in the order GetPossibleSimilarAccent tries them.
const signed char _cSimilarAccent[kAccentTypes][8] = {
    {8, 1, 6, 3, 7, 2, 5, 4}, {8, 0, 6, 3, 7, 2, 5, 4}, {5, 3, 6, 8, 0, 7, 1, 4},
    {6, 2, 7, 8, 0, 5, 1, 4}, {3, 2, 7, 5, 6, 8, 0, 1}, {7, 2, 3, 6, 1, 8, 0, 4},
    {3, 2, 0, 7, 8, 1, 5, 4}, {5, 6, 3, 8, 0, 2, 1, 4}, {6, 1, 0, 7, 2, 5, 3, 4},
};

namespace {

int OneOf(u16 code, std::initializer_list<u16> codes) {
  for (u16 c : codes)
    if (c == code) return 1;
  return 0;
}

// Base letters of the accented codes: a code, or a run of codes, and its
// base.
struct BaseRun {
  u16 first, last;
  unsigned char base;
};
// The runs do not overlap, so their order does not affect the result. Some codes here are not in
// _ucAccentTable: 336 has base 14, yet that row yields 214 for a dieresis.
constexpr BaseRun kBaseRuns[] = {
    {192, 197, 0},  {256, 256, 0},  {258, 258, 0},  {224, 229, 1},  {257, 257, 1},  {259, 259, 1},
    {262, 262, 2},  {268, 268, 2},  {263, 263, 3},  {269, 269, 3},  {200, 203, 4},  {274, 274, 4},
    {278, 278, 4},  {282, 282, 4},  {232, 235, 5},  {275, 275, 5},  {279, 279, 5},  {283, 283, 5},
    {284, 284, 6},  {286, 286, 6},  {285, 285, 7},  {289, 289, 7},  {291, 291, 7},  {204, 207, 8},
    {298, 298, 8},  {236, 239, 9},  {299, 299, 9},  {313, 313, 10}, {317, 317, 10}, {314, 314, 11},
    {318, 318, 11}, {209, 209, 12}, {323, 323, 12}, {327, 327, 12}, {241, 241, 13}, {324, 324, 13},
    {328, 328, 13}, {210, 214, 14}, {336, 336, 14}, {242, 246, 15}, {337, 337, 15}, {340, 340, 16},
    {344, 344, 16}, {341, 341, 17}, {345, 345, 17}, {346, 346, 18}, {352, 352, 18}, {347, 347, 19},
    {353, 353, 19}, {356, 356, 20}, {357, 357, 21}, {217, 220, 22}, {362, 362, 22}, {366, 366, 22},
    {368, 368, 22}, {249, 252, 23}, {363, 363, 23}, {367, 367, 23}, {369, 369, 23}, {159, 159, 24},
    {221, 221, 24}, {376, 376, 24}, {253, 253, 25}, {255, 255, 25}, {377, 377, 26}, {379, 379, 26},
    {381, 381, 26}, {378, 378, 27}, {380, 380, 27}, {382, 382, 27},
};

// Exchanges the best code with the first of entries 1..19 holding code,
// the search ending at the empty code; whether it was found.
bool SwapWithBest(u16 code) {
  // Starting at 1 means a code that is already best is not searched for; unless it is listed
  // again, the answer is false and the list stays as it was.
  for (int j = 1; j < RC_MAX_CANDS; ++j) {
    if (_ucMinModels[j] == RC_EMPTY_CODE) return false;
    if (_ucMinModels[j] == code) {
      _ucMinModels[j] = _ucMinModels[0];
      _ucMinModels[0] = code;
      return true;
    }
  }
  return false;
}

// The points of a stroke a shape test reads: its point-count word k and
// n = k / 2 points, at least one and at most the 12 a record holds.
struct Shape {
  const PT8 *p;
  int k, n;
};
// Keeps the raw k beside the clamped n because the tests set some limits on k itself: k = 24 gives
// n = 12, and k = 1 still gives n = 1.
Shape ShapeOf(const FETREC *f, int s) {
  const int k = f[s].length;
  int n = k / 2;
  if (n < 1) n = 1;
  if (n > CVT_SAMPLES) n = CVT_SAMPLES;
  return Shape{f[s].pts, k, n};
}

// Bounds the index only; whether stroke s was actually written is for the caller to know.
bool Usable(const FETREC *f, int s) { return f != nullptr && s >= 0 && s < CVT_MAX_STROKES; }

}  // namespace

int IsGraveChar(u16 c) { return OneOf(c, {192, 200, 204, 210, 217, 224, 232, 236, 242, 249}); }
int IsAcuteChar(u16 c) {
  return OneOf(c, {193, 201, 205, 211, 218, 221, 225, 233, 237, 243, 250, 253, 262,
                   263, 291, 313, 314, 323, 324, 340, 341, 346, 347, 377, 378});
}
int IsCircumflexChar(u16 c) { return OneOf(c, {194, 202, 206, 212, 219, 226, 234, 238, 244, 251, 284, 285}); }
int IsTildeChar(u16 c) { return OneOf(c, {195, 209, 213, 227, 241, 245}); }
// ÿ (255) is a dieresis letter like its capital: without it a ÿ would
// have its two dots read as a single accent stroke.
int IsDieresisChar(u16 c) {
  return OneOf(c, {159, 196, 203, 207, 214, 220, 228, 235, 239, 246, 252, 255, 336, 337, 368, 369, 376});
}
int IsRingChar(u16 c) { return OneOf(c, {197, 229, 366, 367}); }
int IsMacronChar(u16 c) { return OneOf(c, {256, 257, 274, 275, 298, 299, 362, 363}); }
int IsCaronChar(u16 c) {
  return OneOf(c, {258, 259, 268, 269, 270, 271, 282, 283, 286, 287, 317,
                   318, 327, 328, 344, 345, 352, 353, 356, 357, 381, 382});
}
int IsDotChar(u16 c) { return OneOf(c, {278, 279, 289, 379, 380}); }

// No code is in two of these sets, so the order of the tests does not change the answer.
int GetAccentType(u16 c) {
  if (IsGraveChar(c)) return kAccentGrave;
  if (IsAcuteChar(c)) return kAccentAcute;
  if (IsCircumflexChar(c)) return kAccentCircumflex;
  if (IsTildeChar(c)) return kAccentTilde;
  if (IsRingChar(c)) return kAccentRing;
  if (IsDieresisChar(c)) return kAccentDieresis;
  if (IsMacronChar(c)) return kAccentMacron;
  if (IsCaronChar(c)) return kAccentCaron;
  if (IsDotChar(c)) return kAccentDot;
  return kAccentNone;
}

// Unaccented letters have no run either: 'i' gives kBaseNone, not kBaseSmallI, so callers must
// test for the plain letter separately.
int GetBaseCode(u16 c) {
  for (const BaseRun &r : kBaseRuns)
    if (c >= r.first && c <= r.last) return r.base;
  return kBaseNone;
}

u16 GetCorrespondCode(int accent, u16 code) {
  const int base = GetBaseCode(code);
  // kBaseNone is 29, above the 28 table rows, so this check also stops codes without a base before
  // they index the table.
  if (base >= kBaseLetters || accent < 0 || accent >= kAccentTypes) return 0;
  return _ucAccentTable[base][accent];
}

// Overwrites the best entry instead of exchanging it, so the old best is lost unless it is listed
// elsewhere.
int SwapResultByBase(const RCMODE *rc, int base, int accent) {
  if (base < 0 || base >= kBaseLetters || accent < 0 || accent >= kAccentTypes) return 0;
  const u16 c = _ucAccentTable[base][accent];
  if (c == 0 || !MatchingEuroLang(rc, c)) return 0;
  _ucMinModels[0] = c;
  return 1;
}

// Returns an accent type, not a code, and since 0 is the grave, failure has to be -1. For e (base
// 5) with a circumflex it skips ring and tilde, whose entries are 0, and returns 6 if 275 is valid
// in this mode.
int GetPossibleSimilarAccent(const RCMODE *rc, int base, int accent) {
  if (base < 0 || base >= kBaseLetters || accent < 0 || accent >= kAccentTypes) return -1;
  for (signed char p : _cSimilarAccent[accent]) {
    const u16 c = _ucAccentTable[base][p];
    if (c != 0 && tavIsValidEuroAlpha(rc, c, _bAlnumWordRec)) return p;
  }
  return -1;
}

// Unlike SwapWithBest, this puts code first even when it is not listed, in which case the old best
// drops out. The search covers the whole list and does not end at an empty code.
void SwapResultByValue(u16 code) {
  for (int j = 0; j < RC_MAX_CANDS; ++j)
    if (_ucMinModels[j] == code) {
      _ucMinModels[j] = _ucMinModels[0];
      break;
    }
  _ucMinModels[0] = code;
}

// Only reorders: when the letter with the wanted accent is not among the candidates, the best
// stays.
void SwapResult(int accent) {
  const u16 c = GetCorrespondCode(accent, _ucMinModels[0]);
  if (c != 0) SwapWithBest(c);
}

int IsGraveShape(const FETREC *f, int s) {
  if (!Usable(f, s)) return 0;
  const Shape g = ShapeOf(f, s);
  const PT8 *p = g.p;
  // Fewer than five points are too few to judge and count as a grave.
  if (g.k < 10) return 1;
  if (p[3].x < p[2].x || p[3].y < p[2].y) return 0;
  // Every step from P2 to P10 must go neither left nor up; the steps at both ends of the stroke
  // are not looked at.
  for (int j = 3; j <= 9; ++j)
    if (p[j + 1].x < p[j].x || p[j + 1].y < p[j].y) return 0;
  return 1;
}

int IsAcuteShape(const FETREC *f, int s) {
  if (!Usable(f, s)) return 0;
  const Shape g = ShapeOf(f, s);
  const PT8 *p = g.p;
  if (g.k < 8) return 1;
  // Despite the name, both conditions must hold: not to the right and not upward.
  auto leftOrDown = [&](int j) { return p[j + 1].x <= p[j].x && p[j + 1].y >= p[j].y; };
  int run = 0;  // the first run of such steps from P1
  while (run < 9 && leftOrDown(1 + run)) ++run;
  if (run == 9) return 1;
  const int c = run < 1 ? 1 : run;
  // A run that breaks off early is tolerated, a longer broken one is not. With k = 24 the limit is
  // 4, so a first upward step at P5 to P6 passes and one at P6 to P7 fails. After a tolerated
  // break only rightward steps are refused.
  if (c > g.k / 6) return 0;
  for (int j = c; j + 1 <= g.n - 2; ++j)
    if (p[j + 1].x > p[j].x) return 0;
  return 1;
}

int IsCircumflexShape(const FETREC *f, int s) {
  if (!Usable(f, s)) return 0;
  const Shape g = ShapeOf(f, s);
  const PT8 *p = g.p;
  int a = 1;
  if (g.k >= 8 && p[2].y <= p[1].y) {
    a = 2;
    while (a < g.n - 2 && p[a + 1].y <= p[a].y) ++a;
  }
  // The apex a must lie in the middle half of the stroke: for 12 points, P3 to P9.
  if (a < g.n / 4 || a > 3 * g.n / 4) return 0;
  for (int j = a + 1; j + 1 <= g.n - 2; ++j)
    if (p[j + 1].y < p[j].y) return 0;
  return 1;
}

int IsTildeShape(const FETREC *f, int s) {
  if (!Usable(f, s)) return 0;
  const Shape g = ShapeOf(f, s);
  const PT8 *p = g.p;
  if (g.k <= 7 || p[2].y > p[1].y) return 0;
  // Follows the stroke up to its crest i, then down to its trough c. A stroke that does not turn
  // up again before its last point leaves c at n - 1 and is refused, which is what separates a
  // tilde from a caret.
  int i = 2;
  while (i < g.n - 2 && p[i + 1].y <= p[i].y) ++i;
  if (p[0].x >= p[i].x) return 0;
  int c = i + 1;
  while (c < g.n - 1 && p[c + 1].y >= p[c].y) ++c;
  if (c >= g.n - 1) return 0;
  return p[g.n - 1].x >= p[c].x && p[i].y < p[c].y;
}

int IsRingShape(const FETREC *f, int s) {
  if (!Usable(f, s)) return 0;
  const Shape g = ShapeOf(f, s);
  const PT8 *p = g.p;
  // An end level with or left of the start is enough for a ring. A plain leftward stroke passes
  // too, so this test has to come after the others in CheckAccentShape.
  if (p[0].x >= p[g.n - 1].x) return 1;
  if (g.k <= 9 || p[3].y < p[2].y) return 0;
  int i = 3;
  while (i < g.n - 2 && p[i + 1].y >= p[i].y) ++i;
  // The first fall must end between P4 and P(k / 4 + 1), which is P7 for k = 24.
  return i >= 4 && i <= g.k / 4 + 1;
}

int ConfirmLower_i() {
  const u16 best = _ucMinModels[0];
  if (best != 'i' && !(GetBaseCode(best) == kBaseSmallI && !IsDieresisChar(best))) return 0;
  // Without the raw ink there is no dot to measure.
  const INKC *ink = _pOrgInkData;
  if (ink == nullptr) return 0;
  // Stroke 1 covers the points from strokeStart[1] up to, not including, strokeStart[2]. Ink
  // without a second stroke skips the measurement and is confirmed.
  if (ink->nStrokes >= 2 && ink->strokeStart[1] < ink->strokeStart[2]) {
    const int from = ink->strokeStart[1], to = ink->strokeStart[2];
    if (from < 0 || to > ink->nPoints || to > INKC_MAX_POINTS) return 0;
    int minX = ink->points[from].x, maxX = minX, minY = ink->points[from].y, maxY = minY;
    for (int k = from + 1; k < to; ++k) {
      const RCPOINT q = ink->points[k];
      if (q.x < minX) minX = q.x;
      if (q.x > maxX) maxX = q.x;
      if (q.y < minY) minY = q.y;
      if (q.y > maxY) maxY = q.y;
    }
    if (maxX - minX > 10 || maxY - minY > 6) return 0;
  }
  // The result is 1 even when no 'i' is found to exchange, so a caller cannot infer from it that
  // the best is now 'i'.
  if (best != 'i') SwapWithBest('i');
  return 1;
}

// Answers 0 only when the second stroke's features were measured and found too large for a dot;
// missing data counts as a plain i. It may already have changed the best through ConfirmLower_i.
int ConfirmEuropeanLower_i(const FETREC *f) {
  const INKC *ink = _pOrgInkData;
  if (ink != nullptr && ink->nStrokes >= 1 && ink->nPoints >= 1 && ink->nPoints <= INKC_MAX_POINTS) {
    const int end1 = ink->strokeStart[1] - 1;
    if (end1 >= 0 && end1 < ink->nPoints && ink->points[end1].y < ink->points[ink->nPoints - 1].y) return 1;
  }
  if (ConfirmLower_i() != 0) return 1;
  if (f == nullptr || f[0].length <= 1) return 1;
  // A plain i when there is no second stroke to be an accent.
  if (_pcvtData == nullptr || _pcvtData->nStrokes < 2) return 1;
  int n = f[0].length / 2;
  if (n > CVT_SAMPLES) n = CVT_SAMPLES;
  const PT8 *p = f[1].pts;
  int minX = p[0].x, maxX = minX, minY = p[0].y, maxY = minY;
  for (int k = 1; k < n; ++k) {
    if (p[k].x < minX) minX = p[k].x;
    if (p[k].x > maxX) maxX = p[k].x;
    if (p[k].y < minY) minY = p[k].y;
    if (p[k].y > maxY) maxY = p[k].y;
  }
  if (maxX == minX) return 1;
  // Both limits allow an extent of 13, in feature units rather than those of the raw ink.
  return maxX - minX <= 13 && maxY - minY < 14 ? 1 : 0;
}

void CheckAccentShape(const FETREC *f, int s) {
  const u16 best = _ucMinModels[0];
  if (IsDieresisChar(best)) return;
  int accent = kAccentNone;
  // The order decides between shapes that overlap: a stroke with k below 10 always ends here as a
  // grave, whatever the later tests would say.
  if (IsGraveShape(f, s)) accent = kAccentGrave;
  else if (IsAcuteShape(f, s)) accent = kAccentAcute;
  else if (IsCircumflexShape(f, s)) accent = kAccentCircumflex;
  else if (IsTildeShape(f, s)) accent = kAccentTilde;
  else if (IsRingShape(f, s)) accent = kAccentRing;
  if (accent == kAccentNone) return;
  const bool carries = accent == kAccentGrave        ? IsGraveChar(best)
                       : accent == kAccentAcute      ? IsAcuteChar(best)
                       : accent == kAccentCircumflex ? IsCircumflexChar(best)
                       : accent == kAccentTilde      ? IsTildeChar(best)
                                                     : IsRingChar(best);
  if (!carries) SwapResult(accent);
  if (accent == kAccentTilde || accent == kAccentRing) return;
  // For the list 237, 'a', 236, 'i' and a grave stroke, 236 comes first, then a small enough dot
  // puts 'i' in its place. SwapResultByValue is needed for lists without an 'i', where
  // ConfirmLower_i confirms but changes nothing.
  if (GetBaseCode(_ucMinModels[0]) == kBaseSmallI && ConfirmEuropeanLower_i(f) == 1) SwapResultByValue('i');
}
