// Distance rules of the connected-writing recognizer: how the strokes of
// a run meet (crossing, end to start, side by side, stacked), strokes that
// reach their neighbours, and the marks (umlauts, cedillas) a letter
// takes. They act on the letter list _curRes of the run under test.
#include <cstddef>
#include <initializer_list>

#include "classifier/codeclass.h"
#include "classifier/feature.h"
#include "classifier/geometry.h"
#include "classifier/inkc.h"
#include "classifier/tavclass.h"
#include "driver/runon.h"
#include "hangul/hangul.h"

namespace {

// Overwrites the distance of the first candidate alone. The rest of the list keeps its distances
// and its order.
void Confirm() { _curRes[0].dist = RUNON_CONFIRMED; }

int Nc(const RCMODE *mode) {
  return mode->nCand < 0 ? 0 : mode->nCand > RUNON_ROW_SIZE ? RUNON_ROW_SIZE : mode->nCand;
}

// x extents of strokes of the run from the classifier stroke data.
int StrokeRate(int a, int b) {
  const CVTBOX &A = _pcvtData->stroke[a].box, &B = _pcvtData->stroke[b].box;
  return RUNON_GetOverlapRate(A.minX, A.maxX, B.minX, B.maxX);
}

bool OneOf(u16 c, std::initializer_list<u16> set) {
  for (u16 s : set)
    if (s == c) return true;
  return false;
}

// Stroke k of the run as a point range of inkC.
const RCPOINT *First(const INKC *ink, int k) { return &ink->points[ink->strokeStart[k]]; }
// The last point lies just before the start of the next stroke, so the stroke must have at least
// one point.
const RCPOINT *Last(const INKC *ink, int k) { return &ink->points[ink->strokeStart[k + 1] - 1]; }

// Tests three strokes for the build of a k by their 12 samples: the second must not run downward,
// must begin near the first stroke or left of its nearest sample, and the third must leave the
// second at the right slant.
bool RUNON_Confirm_3stk_k() {
  const FETREC &s0 = _pFet[0], &s1 = _pFet[1], &s2 = _pFet[2];
  if (s1.pts[0].y < s1.pts[11].y) return false;
  int k = 0, best = 1 << 30;
  for (int i = 0; i < CVT_SAMPLES; ++i) {
    int d = newGetPointDistB(s1.pts[0], s0.pts[i]);
    if (d < best) best = d, k = i;
  }
  // A start to the right of the first stroke is accepted just when the nearest sample is at
  // distance 4 or less.
  if (s1.pts[0].x > s0.pts[k].x && best > 4) return false;
  const int b = newGetTwoPtAngleB(s1.pts[0], s1.pts[11]);
  const int e = newGetTwoPtAngleB(s2.pts[0], s2.pts[11]);
  int highest = 255;
  for (int i = 0; i <= 10; ++i)
    if (s1.pts[i].y < highest) highest = s1.pts[i].y;
  return s2.pts[0].y > highest && e >= 290 && e <= 340 && b >= 1 && b <= 89;
}

// Walks the second stroke to its first step to the right and measures the bend there. That bend
// alone decides: 150 or -150 degrees confirms, 120 does not, and later bends are not looked at.
void RUNON_Confirm2Stk_k() {
  const FETREC &s1 = _pFet[1];
  for (int i = 2; i < CVT_SAMPLES; ++i) {
    if (s1.pts[i].x > s1.pts[i - 1].x) {
      int a = newGetThreePtAngleB(s1.pts[i - 2], s1.pts[i - 1], s1.pts[i]);
      if (a < 0) a = -a;
      if (a >= 131 && a <= 180) Confirm();
      return;
    }
  }
}

void RUNON_Confirm_2_3Stk_G() {
  const FETREC &s0 = _pFet[0], &s1 = _pFet[1];
  // Takes the left end of the second stroke, whichever way it was drawn.
  const PT8 end = s1.pts[0].x > s1.pts[11].x ? s1.pts[11] : s1.pts[0];
  int maxX = 0;
  for (const PT8 &p : s0.pts)
    if (p.x > maxX) maxX = p.x;
  const int y0 = s0.pts[0].y, y11 = s0.pts[11].y;
  const int lo = y0 < y11 ? y0 : y11, hi = y0 < y11 ? y11 : y0;
  // The end may lie at most 4 beyond the rightmost sample of the first stroke and must be lower
  // than a quarter of the way between that stroke's ends. With ends at y 20 and 80 the limit is
  // (80 + 60) / 4 = 35.
  if (end.x - maxX <= 4 && end.y > (hi + 3 * lo) / 4) Confirm();
}

// Two round strokes, each read as 0 or 9, one above the other make an 8. The code is set here as
// well as the distance, so the classifier's own first answer is replaced.
void StackTest(const RUNONSTATE *st, int n) {
  if (n != 2) return;
  if (!OneOf(st->prevCode, {'0', '9'}) || !OneOf(st->prevSingle, {'0', '9'})) return;
  if (RUNON_IsOverlapVertical(&st->prevBox, &st->curBox)) {
    _curRes[0].ch = '8';
    Confirm();
  }
}

}  // namespace

// Adds the same amount to each candidate up to the first empty code. The order inside the run
// stays, and just its standing against other ways to divide the strokes changes.
void RUNON_AddPanaltyScore(const RCMODE *mode, int v) {
  const int n = Nc(mode);
  for (int k = 0; k < n && _curRes[k].ch != RC_EMPTY_CODE; ++k) _curRes[k].dist += v;
}

// Shared length of two inclusive ranges as a percentage of the shorter one. 10 to 29 and 20 to 59
// share 10 of 20, which gives 50; a range lying inside the other gives 100.
int RUNON_GetOverlapRate(int a1, int b1, int a2, int b2) {
  int o = (b1 < b2 ? b1 : b2) - (a1 > a2 ? a1 : a2) + 1;
  if (o <= 0) return 0;
  int l1 = b1 - a1 + 1, l2 = b2 - a2 + 1;
  int s = l1 < l2 ? l1 : l2;
  if (o >= s) return 100;
  // Both lengths are scaled down so that o * 100 stays below 32768 for 16-bit extents. 400 of 800
  // becomes 40 of 80 and still gives 50.
  if (o > 3270) o /= 100, s /= 100;
  else if (o >= 328) o /= 10, s /= 10;
  return s > 0 ? o * 100 / s : 100;
}

// Tells whether a stroke outside the run, among the six before or the six after it, lies within t
// horizontally. Vertical distance plays no part.
int RUNON_HasExternalConnection(int l, int m, const RCINK *ink, int t) {
  const RCRECT run = RUNON_StrokesBox(ink, l - m, l + 1);
  auto near = [&](int s) {
    const RCRECT b = RUNON_StrokesBox(ink, s, s + 1);
    // The gap is negative when the two boxes overlap, so overlapping strokes count as connected
    // for a t of 0 too.
    const int gap = (b.left > run.left ? b.left : run.left) - (b.right < run.right ? b.right : run.right);
    return gap - 1 <= t;
  };
  for (int s = l - m - 1; s >= 0 && s >= l - m - 6; --s)
    if (near(s)) return 1;
  for (int s = l + 1; s < ink->nStrokes && s <= l + 6; ++s)
    if (near(s)) return 1;
  return 0;
}

// A start that swings left by more than 10 within the first four samples is the hook of an f.
// Starting at 50 and reaching 35 gives f, reaching 42 gives H.
u16 RUNON_Pair_fl_from_H(const FETREC *features) {
  const PT8 *p = features[0].pts;
  int left = p[0].x;
  for (int i = 1; i <= 3; ++i)
    if (p[i].x < left) left = p[i].x;
  return p[0].x - left <= 10 ? 'H' : 'f';
}

// Needs more than half of the narrower width in common, then A must end above the first third of B
// or begin below its last third. For B from 100 to 190 that is a bottom under 130 or a top over
// 160.
int RUNON_IsOverlapVertical(const RCRECT *A, const RCRECT *B) {
  if (RUNON_GetOverlapRate(A->left, A->right, B->left, B->right) <= 50) return 0;
  const int third = (B->bottom - B->top) / 3;
  return A->bottom < B->top + third || A->top > B->bottom - third ? 1 : 0;
}

// Confirms a letter whose last two strokes overlap enough in x. T is the overlap the letter needs
// in the general test, and the second switch gives some letters looser distance limits at their
// own overlaps.
void RUNON_OverlapedCharRegulation(const RCMODE *mode, const INKC *inkC, int n) {
  (void)mode;
  (void)inkC;
  if (n < 2) return;
  const u16 c = _curRes[0].ch;
  int g = StrokeRate(n - 2, n - 1);
  int T = 50;
  if (c == 't') T = 33;
  else if (c == 'y' || c == 'K' || c == 'k') T = 75;
  else if (c == 'Q') T = 25;
  else if (c == 'i' || c == 'j' || c == 'J') T = 40;
  else if (c == 171 || c == 187) T = 20;
  bool crossed = true;
  // A three-stroke K skips the overlap test when its distance is 1024 or more, or when the shape
  // test has already confirmed it. If the shape test fails below 1024, the overlap rule with T =
  // 75 still applies.
  if ((c == 'K' || c == 'k') && n == 3) {
    if (_curRes[0].dist >= 1024) crossed = false;
    else if (RUNON_Confirm_3stk_k()) Confirm(), crossed = false;
  }
  if (crossed && _curRes[0].dist < 880 && g > T) Confirm();
  const i32 d = _curRes[0].dist;
  switch (c) {
    case 164:  // ¤
      if (g > 80 && d < 2048) Confirm();
      break;
    case 174:  // ®
      if (g == 100 || (g > 80 && d < 1536)) Confirm();
      break;
    case '%':
      // The last two strokes need not be the ones that overlap, so the best rate of the three
      // pairs is used.
      if (n >= 3) {
        int g1 = StrokeRate(n - 3, n - 2), g2 = StrokeRate(n - 3, n - 1);
        if (g1 > g) g = g1;
        if (g2 > g) g = g2;
      }
      if (g > 90 ? d < 1536 : d < 880) Confirm();
      break;
    case 't':
    case 'g':
      if (g > 90 && d < 1024) Confirm();
      break;
    case '4':
      if (d < 1280 && g > T) Confirm();
      break;
    case '5':
      // T is 50 here, so an overlap above 40 is enough below a distance of 1280, and one above 85
      // is enough up to 1791.
      if ((g > T * 4 / 5 && d < 1280) || (g > 85 && d < 1792)) Confirm();
      break;
    case '8':
      // Overlap alone confirms an 8, whatever its distance.
      if (g > 85) Confirm();
      break;
    default: break;
  }
}

// Confirms when the last stroke begins, at its leftmost point, no more than 5 to the right of the
// previous stroke's rightmost point. Overlapping strokes give a negative difference and pass too.
void RUNON_EndLinkedCharRegulation(const RCMODE *mode, const INKC *inkC, int n) {
  (void)mode;
  if (n < 2) return;
  const u16 c = _curRes[0].ch;
  if ((c == 'K' || c == 'k') && n == 2) RUNON_Confirm2Stk_k();
  int a = 10000, b = 0;
  for (int i = inkC->strokeStart[n - 1]; i < inkC->strokeStart[n]; ++i)
    if (inkC->points[i].x < a) a = inkC->points[i].x;
  for (int i = inkC->strokeStart[n - 2]; i < inkC->strokeStart[n - 1]; ++i)
    if (inkC->points[i].x > b) b = inkC->points[i].x;
  if (_curRes[0].dist < 848 && a - b <= 5) Confirm();
}

// Compares the last two strokes at the height where the left one ends. The letter is confirmed if
// the right one is met there, or if the left one overshoots by a small part of the width.
void RUNON_SideLinkedCharRegulation(const INKC *inkC, int n) {
  if (n < 2) return;
  const int p = n - 2, q = n - 1;
  // Sides are decided by the first points, not by drawing order.
  const bool lastLeft = First(inkC, q)->x < First(inkC, p)->x;
  const int A = lastLeft ? q : p, B = lastLeft ? p : q;
  const int y = Last(inkC, A)->y;
  int j = 0;
  for (int i = inkC->strokeStart[B]; i < inkC->strokeStart[B + 1]; ++i) {
    int dy = inkC->points[i].y - y;
    if (dy <= 9 && dy >= -9) {
      j = i;
      break;
    }
  }
  int w = -10000;
  if (A < B) {
    int lo = 32767, hi = -32768;
    for (int i = inkC->strokeStart[A]; i < inkC->strokeStart[B + 1]; ++i) {
      if (inkC->points[i].x < lo) lo = inkC->points[i].x;
      if (inkC->points[i].x > hi) hi = inkC->points[i].x;
    }
    // The width is measured only when the left stroke was drawn first. Otherwise w stays negative
    // and the ratio test below cannot succeed.
    w = hi - lo;
  }
  if (_curRes[0].dist >= 848) return;
  const int diff = Last(inkC, A)->x - inkC->points[j].x;
  if (diff < 1) Confirm();
  else if (w / diff > 4) Confirm();
}

// Chooses the joining rules for the best candidate by its letter and by the number of strokes, m +
// 1. The rules read and change the first entry of _curRes, so the list must already belong to this
// run.
void RUNON_AlnumDistRegulation(int l, int m, const RCMODE *mode, const INKC *inkC, const RUNONSTATE *st) {
  (void)l;
  const int n = m + 1;
  const u16 c = _curRes[0].ch;
  const u16 prev = st->prevCode;
  auto Overlap = [&](int k) { RUNON_OverlapedCharRegulation(mode, inkC, k); };
  auto End = [&](int k) { RUNON_EndLinkedCharRegulation(mode, inkC, k); };
  switch (c) {
    case '1':
      if (n == 2 || n == 3) Overlap(n);
      StackTest(st, n);
      break;
    case '4': case '8': case '9': case 'g': case 't': case 'y':
      if (n == 2) Overlap(2), StackTest(st, n);
      break;
    case '7':
      if (n == 2) End(2), StackTest(st, n);
      break;
    case 'A': case 'E': case 'F': case 'I': case 'J': case 'Q': case 'T': case 'X': case 'Z':
    case 'f': case 'i': case 'j': case 'x': case 'z':
      if (n == 2 || n == 3) Overlap(n);
      if (n == 2) {
        // The end rule is tied to the previous code here, as for G, K, d and w: it runs when that
        // code is a letter the first part of the shape can be mistaken for.
        if (c == 'x' && OneOf(prev, {'L', 'l', 'c', 'C'})) End(2);
        StackTest(st, n);
      }
      break;
    case 'D': case 'R':
      if (n == 2) End(2), StackTest(st, n);
      else if (n == 3) Overlap(3);
      break;
    case 'G':
      if (n == 2 || n == 3) {
        if (OneOf(prev, {'f', 'T', 'J'})) RUNON_Confirm_2_3Stk_G();
        Overlap(n);
      }
      StackTest(st, n);
      break;
    case 'H':
      // Three strokes are judged by how the last two meet; other counts get the stacking test,
      // which acts on two.
      if (n == 3) RUNON_SideLinkedCharRegulation(inkC, 3);
      else StackTest(st, n);
      break;
    case 'K': case 'k':
      if (n == 2) {
        if (OneOf(prev, {'c', 'C'})) End(2);
        StackTest(st, n);
      } else if (n == 3) {
        Overlap(3);
      }
      break;
    case 'M': case 'W':
      if (n >= 2 && n <= 4) End(n);
      StackTest(st, n);
      break;
    case 'N':
      if (n == 2 || n == 3) End(n);
      StackTest(st, n);
      break;
    case 'd':
      if (n == 2) {
        if (OneOf(prev, {'I', 'l'})) End(2);
        StackTest(st, n);
      }
      break;
    case 'w':
      if (n == 2) {
        if (prev == 'v') End(2);
        StackTest(st, n);
      } else if (n == 4) {
        End(4);
      }
      break;
    default:
      StackTest(st, n);
      break;
  }
}

// Adjusts Latin candidates. Runs of several strokes go to the k check, while a single stroke is
// penalised if it is tiny, looks like a mark of the previous letter, or is a bar close to its
// neighbours. At most one of these penalties is added.
void RUNON_LatinDistRegulation(int l, int m, const RCMODE *mode, const RCINK *ink, int h, u16 prevCode) {
  if (_curRes[0].dist > 4999) return;
  if (m >= 1) {
    RUNON_ConfirmLatinComposition(l, m, mode, prevCode);
    return;
  }
  const u16 c = _curRes[0].ch;
  // With h at 160, a letter whose box is 20 or smaller is penalised.
  if (h >= 8 * _pcvtData->box.size && (IsUpperAlpha(c) || IsLowerAlpha(c) || IsEuropeanAlphabet(c))) {
    RUNON_AddPanaltyScore(mode, 600);
    return;
  }
  if (RUNON_IsLatinCedilla(mode, l, m, ink)) RUNON_AddPanaltyScore(mode, 600);
  else if (OneOf(c, {'I', 'L', 'l', 302, 305, 316}) && RUNON_HasExternalConnection(l, 0, ink, h / 20))
    RUNON_AddPanaltyScore(mode, 300);
}

// Marks.

namespace {

constexpr u16 kTopSide[] = {921, 927, 933, 945, 949, 951, 953, 959, 965, 969,
                            1030, 1045, 1048, 1050, 1059, 1077, 1080, 1082, 1091, 1110};
constexpr u16 kLeftSide[] = {913, 917, 919, 921, 927, 933, 937, 949, 953, 959};
constexpr u16 kMarked[] = {902, 904, 905, 906, 908, 910, 911, 912, 938, 939, 940, 941, 942, 943, 944,
                           970, 971, 972, 973, 974, 1025, 1031, 1036, 1038, 1049, 1081, 1105, 1111,
                           1116, 1118};
// Pairs of a base letter and its marked form. The zero pair ends the search in
// RUNON_HasLatinCedilla and must stay last.
constexpr u16 _latinCedilla[][2] = {
    {'C', 199}, {'c', 231}, {'A', 260}, {'a', 261}, {'E', 280}, {'e', 281}, {'G', 290}, {'I', 302},
    {'i', 303}, {'K', 310}, {'k', 311}, {'L', 315}, {'l', 316}, {'N', 325}, {'n', 326}, {'R', 342},
    {'r', 343}, {'S', 350}, {'s', 351}, {'T', 354}, {'t', 355}, {'U', 370}, {'u', 371}, {0, 0}};

template <size_t N>
bool In(const u16 (&set)[N], u16 c) {
  for (u16 s : set)
    if (s == c) return true;
  return false;
}

}  // namespace

int RUNON_HasTopSideUmlaut(u16 c) { return In(kTopSide, c) ? 1 : 0; }
int RUNON_HasLeftSideUmlaut(u16 c) { return In(kLeftSide, c) ? 1 : 0; }
int RUNON_IsUmlautChar(u16 c) { return In(kMarked, c) ? 1 : 0; }

// The number of neighbouring strokes on each side that may be marks of the letter. It bounds the
// search in RUNON_ConfirmUmlautChar, and 0 ends that search at once.
int RUNON_GetMaxUmlautNum(u16 c) {
  if (!RUNON_HasTopSideUmlaut(c) && !RUNON_HasLeftSideUmlaut(c)) return 0;
  if (OneOf(c, {921, 933, 1030, 1045, 1077, 1110})) return 2;
  if (c == 953 || c == 965) return 3;
  return 1;
}

int RUNON_IsTopSideUmlaut(const RCINK *ink, int s, const RCRECT *box) {
  const RCRECT b = RUNON_StrokesBox(ink, s, s + 1);
  const RCPOINT from{static_cast<i16>((box->left + box->right) / 2), static_cast<i16>((box->top + box->bottom) / 2)};
  const RCPOINT to{static_cast<i16>((b.left + b.right) / 2), static_cast<i16>((b.top + b.bottom) / 2)};
  // The angle runs from the centre of the letter to the centre of the stroke, and up to 30 degrees
  // either side of 90 is accepted.
  const int a = newGetTwoPtAngle(from, to);
  return a >= 60 && a <= 120 ? 1 : 0;
}

// Checks that the stroke keeps one vertical direction, the one from its first to its last point.
// Steps of up to 3 against it are ignored as jitter.
int RUNON_IsStraightLineX(const RCINK *ink, int s) {
  const int first = ink->strokeStart[s], end = ink->strokeStart[s + 1];
  if (end - first <= 2) return 1;
  const int D = ink->points[end - 1].y - ink->points[first].y;
  for (int i = first + 1; i + 1 < end; ++i) {
    const int step = ink->points[i + 1].y - ink->points[i].y;
    if (step > 3 || step < -3) {
      // When both ends are level D is 0, so a larger step either way fails through one of the two
      // tests.
      if (D <= 0 && step > 0) return 0;
      if (D >= 0 && step < 0) return 0;
    }
  }
  return 1;
}

int RUNON_IsLeftSideUmlaut(const RCINK *ink, int s, const RCRECT *box) {
  const RCRECT b = RUNON_StrokesBox(ink, s, s + 1);
  const int H = box->bottom - box->top;
  // The mark must end no further right than the letter and no lower than its middle. The zero test
  // on H guards the divisions below.
  if (!(b.right <= box->right && b.bottom <= (box->top + box->bottom) / 2 && H != 0)) return 0;
  // Sizes are in tenths of the letter height. For a height of 50, a mark 10 high and 5 wide gives
  // 2 and 1 and is accepted as a dot; a larger one under 6 must also be straight.
  const int hr = 10 * (b.bottom - b.top + 1) / H, wr = 10 * (b.right - b.left + 1) / H;
  if (wr >= 6 || hr >= 6) return 0;
  if (wr <= 2 && hr <= 3) return 1;
  return RUNON_IsStraightLineX(ink, s);
}

// Removes from the row of stroke s the paths that end in a one-stroke character, since that stroke
// is now taken as a mark.
void RUNON_CancelUmlautResult(const RCMODE *mode, int l, int s) {
  // Rows hold the latest strokes, with stroke l in row 6 once l is 6 or more. For l = 8 and s = 7
  // the row is 5; a negative row means the stroke is no longer held.
  const int row = (l < 6 ? l : 6) - (l - s);
  if (row < 0) return;
  int n = Nc(mode);
  RUNONRES **r = _pppRes[row];
  // k advances only past a kept path, because a removal moves the next path into the same place.
  for (int k = 0; k < n;) {
    const int len = RUNON_PathLength(r[k]);
    if (r[k]->word[0] != RC_EMPTY_CODE && len > 0 && r[k]->strokes[len - 1] == 1) {
      RUNONRES *gone = r[k];
      for (int i = k; i + 1 < n; ++i) r[i] = r[i + 1];
      // The record is moved behind the remaining ones and emptied instead of dropped, so the row
      // keeps all its pointers and each stays unique.
      r[n - 1] = gone;
      gone->word[0] = RC_EMPTY_CODE;
      gone->word[1] = 0;
      gone->dist = RUNON_EMPTY_PATH;
      gone->context = 0;
      --n;
    } else {
      ++k;
    }
  }
}

// Flags the strokes beside the run that are marks of its letter. It needs at least one stroke
// outside the run and a letter that takes marks.
void RUNON_ConfirmUmlautChar(const RCINK *ink, const RCMODE *mode, int l, int m, u16 *flags) {
  if (!(l < ink->nStrokes - 1 || l - m > 0)) return;
  const u16 c = _curRes[0].ch;
  const int N = RUNON_GetMaxUmlautNum(c);
  if (N == 0) return;
  const RCRECT box = RUNON_StrokesBox(ink, l - m, l + 1);
  using Test = int (*)(const RCINK *, int, const RCRECT *);
  auto step = [&](Test test) {
    for (int s = l - m - 1; s >= 0 && s >= l - m - N; --s) {
      if (!flags[s] && test(ink, s, &box)) {
        // Strokes before the run already have paths in the table, and these must go. Those after
        // the run are just flagged.
        RUNON_CancelUmlautResult(mode, l, s);
        flags[s] = 1;
      }
    }
    for (int s = l + 1; s <= l + N && s < ink->nStrokes; ++s)
      if (!flags[s] && test(ink, s, &box)) flags[s] = 1;
  };
  // The top test goes first, and a stroke it flags is skipped by the side test.
  if (RUNON_HasTopSideUmlaut(c)) step(RUNON_IsTopSideUmlaut);
  if (RUNON_HasLeftSideUmlaut(c)) step(RUNON_IsLeftSideUmlaut);
}

// Finds the character that ends just before stroke l - m in the best path reaching stroke l - 1.
// Returns 0 and leaves the outputs alone if no character ends there.
int RUNON_GetPrevRecogedInfo(int l, int m, u16 *code, int *strokes) {
  if (l < 1 || m < 0) return 0;
  const RUNONRES *P = RUNON_Row((l < 6 ? l : 6) - 1, 0);
  const int target = l - m;
  int sum = 0;
  for (int k = 0; k < 19 && P->word[k] != 0; ++k) {
    sum += P->strokes[k];
    // Counts are added up until they reach the target. With l = 5, m = 0 and strokes 2 and 3, the
    // sum reaches 5 at the second character, which is returned with 3 strokes.
    if (sum == target) {
      if (P->word[k] == 0 || target - P->strokes[k] < 0) return 0;
      *code = P->word[k];
      *strokes = P->strokes[k];
      return 1;
    }
    // A character that spans the boundary means the path does not divide the strokes at this
    // place.
    if (sum > target) return 0;
  }
  return 0;
}

// The letter must have a marked form and the mode must accept that form.
int RUNON_HasLatinCedilla(const RCMODE *mode, u16 code) {
  for (int k = 0; _latinCedilla[k][0] != 0; ++k)
    if (_latinCedilla[k][0] == code) return tavIsValidEuroAlpha(mode, _latinCedilla[k][1]) ? 1 : 0;
  return 0;
}

int RUNON_IsLatinCedilla(const RCMODE *mode, int l, int m, const RCINK *ink) {
  if (m != 0 || l < 1) return 0;
  u16 c = 0;
  int k = 0;
  if (!RUNON_GetPrevRecogedInfo(l, 0, &c, &k) || !RUNON_HasLatinCedilla(mode, c)) return 0;
  const RCRECT A = RUNON_StrokesBox(ink, l - k, l), B = RUNON_StrokesBox(ink, l, l + 1);
  const int gap = (A.left > B.left ? A.left : B.left) - (A.right < B.right ? A.right : B.right);
  // The stroke must start below two thirds of the letter's height and lie close to it in x. For a
  // letter from 100 to 160 the top must be past 140 and the gap at most 13.
  return 3 * B.top > A.top + 2 * A.bottom && 5 * (gap - 1) < A.bottom - A.top + 1 ? 1 : 0;
}

void RUNON_ConfirmLatinComposition(int l, int m, const RCMODE *mode, u16 prevCode) {
  if (m < 1 || _curRes[0].ch != 'k') return;
  u16 c = 0;
  int k = 0;
  if (!RUNON_GetPrevRecogedInfo(l, m - 1, &c, &k)) return;
  if ((c == 'I' || c == 'l') && prevCode != 'c' && prevCode != 'C') RUNON_AddPanaltyScore(mode, 300);
}

// Cyrillic and Greek.

namespace {

// Every distance of the list (as far as the penalties go) through f.
template <class F>
void EachDistance(const RCMODE *mode, F f) {
  const int n = Nc(mode);
  for (int k = 0; k < n && _curRes[k].ch != RC_EMPTY_CODE; ++k) _curRes[k].dist = f(_curRes[k].dist);
}

// Whether the run's strokes hang together: from its first stroke, a
// stroke joins when its gap to one already joined, minus 1, is at most t.
bool ConnectedRun(const RCINK *ink, int first, int n, int t) {
  bool in[6] = {true, false, false, false, false, false};
  RCRECT box[6];
  for (int k = 0; k < n && k < 6; ++k) box[k] = RUNON_StrokesBox(ink, first + k, first + k + 1);
  int joined = 1;
  // Repeats until a pass adds nothing, since a stroke can join through one that was itself added
  // later. A run of more than six strokes cannot count as connected, because only six are looked
  // at.
  for (bool grew = true; grew;) {
    grew = false;
    for (int k = 0; k < n && k < 6; ++k) {
      if (in[k]) continue;
      for (int j = 0; j < n && j < 6; ++j) {
        if (!in[j]) continue;
        const int gap = (box[k].left > box[j].left ? box[k].left : box[j].left) -
                        (box[k].right < box[j].right ? box[k].right : box[j].right);
        if (gap - 1 <= t) {
          in[k] = grew = true;
          ++joined;
          break;
        }
      }
    }
  }
  return joined == n;
}

// Lowers the best distance to 70 per stroke and the others by the same amount, so their
// differences stay. For three strokes, 500 and 560 become 210 and 270; a best distance already at
// or below 210 is left alone.
void DropToFloor(const RCMODE *mode, int n) {
  const i32 v = _curRes[0].dist - 70 * n;
  if (v > 0) EachDistance(mode, [v](i32 d) { return d - v; });
}

u16 LastOfBest(int row) {
  if (row < 0) return RC_EMPTY_CODE;
  const RUNONRES *P = RUNON_Row(row, 0);
  const int n = RUNON_PathLength(P);
  return n > 0 ? P->word[n - 1] : RC_EMPTY_CODE;
}

// A row applies to one letter with the given number of strokes. low and high are limits, in
// tenths, on the ratio of the shorter stroke to the taller one, and code 5 ends the table.
struct DECISION {
  u16 code;
  int strokes, kind, low, high;
};
constexpr DECISION CyrilDecisionInfo[] = {
    {1026, 2, 1, 2, 3}, {1028, 2, 1, 2, 3}, {1035, 2, 1, 2, 3}, {1069, 2, 1, 2, 3}, {1101, 2, 1, 2, 3},
    {1106, 2, 1, 2, 3}, {1108, 2, 1, 2, 3}, {1115, 2, 1, 2, 3}, {1041, 2, 1, 4, 5}, {5, 0, 0, 0, 0}};

}  // namespace

// Tests the two letters that can also be read as a pair of neighbours. Bit 0x100 accepts one order
// of the pair, bit 0x200 the reverse, and with neither bit set, as for other codes, the answer is
// yes.
int RUNON_CyrillicIsCompositable(u16 a, u16 b, u16 code, u16 attribute) {
  if (code != 1064 && code != 1096) return 1;
  const bool aS = a == 1089 || a == 1057, aI = a == 1080 || a == 1048;
  const bool bS = b == 1089 || b == 1057, bI = b == 1080 || b == 1048;
  if (attribute & 0x100) return aS && bI ? 1 : 0;
  if (attribute & 0x200) return aI && bS ? 1 : 0;
  return 1;
}

// Adjusts Cyrillic candidates. A single stroke can only be penalised, while a run of several is
// first checked against the readings of its parts and for outside strokes, then rewarded by stroke
// proportions or by holding together.
void RUNON_CyrillicDistRegulation(int l, int m, const RCMODE *mode, const RCINK *ink, int h) {
  const u16 c = _curRes[0].ch;
  if (c < 1025 || c > 1257) return;
  const int n = m + 1, t = h / 20;
  if (n == 1) {
    if (OneOf(c, {1030, 1057, 1089, 1110}) && RUNON_HasExternalConnection(l, 0, ink, t))
      RUNON_AddPanaltyScore(mode, 400);
    return;
  }
  if (RUNON_IsUmlautChar(c)) return;
  const int row = l < 6 ? l : 6;
  if (!RUNON_CyrillicIsCompositable(LastOfBest(row - 1), LastOfBest(row), c, _cModelInfo[0])) {
    // Lifts the best distance to 1500 and the rest by the same amount; a distance of 900 means a
    // penalty of 600. A list already there stays.
    const i32 raise = 1500 - _curRes[0].dist;
    if (raise > 0) RUNON_AddPanaltyScore(mode, raise);
    return;
  }
  if (RUNON_HasExternalConnection(l, m, ink, t)) return;
  const DECISION *row2 = nullptr;
  for (const DECISION &d : CyrilDecisionInfo) {
    if (d.code == 5) break;
    if (d.code == c && (d.strokes == n || d.strokes == 0)) {
      row2 = &d;
      break;
    }
  }
  const i32 d = _curRes[0].dist;
  if (row2 != nullptr) {
    if (row2->kind != 1 || n != 2) return;
    const CVTBOX &s0 = _pcvtData->stroke[0].box, &s1 = _pcvtData->stroke[1].box;
    const int h0 = s0.maxY - s0.minY + 1, h1 = s1.maxY - s1.minY + 1;
    const int big = h0 > h1 ? h0 : h1, small = h0 > h1 ? h1 : h0;
    if (big == 0) return;
    // Heights of 40 and 9 give 2, so with a low limit of 2 the distances are cut to a third.
    // Heights of 40 and 13 give 3, which falls in the milder case.
    const int r = 10 * small / big;
    if (r <= row2->low) {
      EachDistance(mode, [](i32 v) { return v / 3; });
    } else if (r <= row2->high) {
      // Moves the best distance halfway to 198 and the others by the same step: 598 gives a w of
      // 200 and becomes 398.
      const i32 w = (d - 198) / 2;
      if (w >= 0) EachDistance(mode, [w](i32 v) { return v - w; });
    }
    // Letters in the table are judged by proportion alone and do not reach the connection test.
    return;
  }
  // More strokes allow a larger distance: 630 for two and 710 for three. Some letters have a fixed
  // limit instead.
  int limit = 80 * n + 470;
  if (OneOf(c, {1046, 1061, 1072, 1078, 1093})) limit = 450;
  else if (c == 1052 || c == 1084) limit = 500;
  if (d > limit) return;
  // Letters given a smaller gap here need their strokes closer together before the distance is
  // lowered.
  int gap = h / 5;
  if (OneOf(c, {1040, 1046, 1072, 1078})) gap = h / 10;
  else if (c == 1064 || c == 1096) gap = 0;
  if (ConnectedRun(ink, l - m, n, gap)) DropToFloor(mode, n);
}

// Follows the Cyrillic scheme without the table and the part check: one-stroke letters near a
// neighbour are penalised, and separate, connected runs within the limit drop to 70 per stroke.
void RUNON_GreekDistRegulation(int l, int m, const RCMODE *mode, const RCINK *ink, int h) {
  const u16 c = _curRes[0].ch;
  const int n = m + 1, t = h / 20;
  if (n == 1) {
    if (OneOf(c, {921, 927, 950, 953, 958, 959}) && RUNON_HasExternalConnection(l, 0, ink, t))
      RUNON_AddPanaltyScore(mode, OneOf(c, {921, 950, 953, 958}) ? 300 : 400);
    return;
  }
  if (RUNON_IsUmlautChar(c) || RUNON_HasExternalConnection(l, m, ink, t)) return;
  // 960 has its own limit of 800 for three strokes; with two it uses the general 630.
  const int limit = c == 945 ? 550 : c == 960 && n == 3 ? 800 : 80 * n + 470;
  if (_curRes[0].dist > limit) return;
  const int gap = c == 919 || c == 945 ? h / 10 : h / 5;
  if (ConnectedRun(ink, l - m, n, gap)) DropToFloor(mode, n);
}
