// Symbol rules of the connected-writing recognizer: punctuation that
// shares its shape with another (comma and apostrophe, hyphen and
// underscore, full stop and middle dot) is told apart by its size and
// height in the word and in the writing area.
#include "classifier/codeclass.h"
#include "classifier/feature.h"
#include "classifier/inkc.h"
#include "classifier/pairgeom.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"
#include "driver/charpost.h"
#include "driver/runon.h"
#include "wrapper/plxa_main.h"

namespace {

// Y grows downward here, so top is the smaller value and bottom the larger.
struct Extent {
  int top, bottom;
};

// Overwrites the distance of the first candidate only; its code and the other places stay as they
// are.
void Confirm() { _curRes[0].dist = RUNON_CONFIRMED; }

// Y range of the points of strokes first up to, but not including, end. The stroke range is
// clamped to the ink, and an empty range gives 0 and 0.
Extent YExtent(const RCINK *ink, int first, int end) {
  if (first < 0) first = 0;
  if (end > ink->nStrokes) end = ink->nStrokes;
  Extent e{32767, -32768};
  // The check of first < end appears twice so that an empty range reads no stroke start at all.
  for (int i = first < end ? ink->strokeStart[first] : 0; first < end && i < ink->strokeStart[end]; ++i) {
    if (ink->points[i].y < e.top) e.top = ink->points[i].y;
    if (ink->points[i].y > e.bottom) e.bottom = ink->points[i].y;
  }
  // Without any point the start values are still crossed (32767 over -32768), which is how the
  // empty case is recognized.
  if (e.top > e.bottom) e.top = e.bottom = 0;
  return e;
}

// The last two characters of the best path found so far ending at the
// current stroke (0 where the path is shorter).
void LastTwo(int row, u16 *a, u16 *b) {
  const RUNONRES *P = RUNON_Row(row, 0);
  const int n = P->word[0] == RC_EMPTY_CODE ? 0 : RUNON_PathLength(P);
  *b = n >= 1 ? P->word[n - 1] : 0;
  *a = n >= 2 ? P->word[n - 2] : 0;
}

// Counts both edge rows, so a flat run has height 1. It is the yardstick for the stroke gaps in
// RUNON_SymbolDistRegulation.
int RunHeight() { return _pcvtData->box.maxY - _pcvtData->box.minY + 1; }

// The classifier's reading of the run once the comma, grave accent and
// apostrophe are out of its own list: its symbol pair test decides among
// what is left (0 when nothing is). That list holds the codes before
// the case asked is applied (I where small letters read l), so the code
// goes through the same case conversion as the run's letter list.
u16 WithoutLookAlikes(const RCMODE *mode, const INKC *inkC, int n) {
  static constexpr u16 kLookAlikes[] = {44, 96, 39};
  // Edits the global candidate list in place, so it has to come before the pair test and the read
  // of its first entry.
  RemoveCands(_ucMinModels, _cModelInfo, kLookAlikes, 3);
  PairRec4GeneralSpec(mode, inkC, _pFet, n, _cModelInfo[0]);
  const u16 N = _ucMinModels[0];
  if (N == 0 || N == RC_EMPTY_CODE) return 0;
  // The case conversion takes a mode it may write to, so it gets a copy and a result holding just
  // this one code.
  RCMODE asked = *mode;
  RCRESULT read;
  tavInitResult(&read);
  read.count = 1;
  read.cand[0].code = N;
  ConfirmUpperLowerCode(&asked, inkC, &read, nullptr);
  return read.count > 0 ? read.cand[0].code : 0;
}

}  // namespace

// The run is the n strokes that end with stroke l: l = 4 and n = 2 means strokes 3 and 4. Index 0
// of each output is the top, index 1 the bottom.
void GetRectInfo(int l, int n, const RCINK *ink, int all[2], int run[2]) {
  const Extent a = YExtent(ink, 0, ink->nStrokes), r = YExtent(ink, l - n + 1, l + 1);
  all[0] = a.top, all[1] = a.bottom, run[0] = r.top, run[1] = r.bottom;
}

int IsExtremeHighPos(int l, int n, const RCINK *ink) {
  int all[2], run[2];
  GetRectInfo(l, n, ink, all, run);
  // The whole run must lie in the top fifth of the ink. With ink from 0 to 100 the limit is 20: a
  // run bottom of 19 passes, 20 does not.
  return run[1] < (4 * all[0] + all[1]) / 5 ? 1 : 0;
}

int IsUnderBarPos(int l, int n, const RCINK *ink) {
  int all[2], run[2];
  GetRectInfo(l, n, ink, all, run);
  const RCRECT &A = _rtWritingArea;
  const int H = all[1] - all[0];
  // A flat stroke low in the ink: with ink from 0 to 100 its top must be below 60 and its height
  // from 1 to 19. A run that is all of the ink starts at the ink's own top and cannot pass here.
  if (H * 3 < (run[0] - all[0]) * 5 && run[0] < run[1] && H > 10 && (run[1] - run[0]) * 5 < H) return 1;
  // Decides for a stroke written alone: in an area from 0 to 100 the ink must start below 80.
  return (A.bottom - A.top) * 4 < (all[0] - A.top) * 5 ? 1 : 0;
}

int IsHighPos(int l, int n, const RCINK *ink) {
  int all[2], run[2];
  GetRectInfo(l, n, ink, all, run);
  const RCRECT &A = _rtWritingArea;
  // Either the run ends above the middle of the ink, or all the ink ends above the middle of the
  // writing area. The second test is what lets a lone symbol count as high.
  return run[1] < (all[0] + all[1]) / 2 || all[1] < (A.top + A.bottom) / 2 ? 1 : 0;
}

int IsMidPos(int l, int n, const RCINK *ink) {
  int all[2], run[2];
  GetRectInfo(l, n, ink, all, run);
  const RCRECT &A = _rtWritingArea;
  // Strictly inside the middle third: with ink from 0 to 90, the run top must be over 30 and its
  // bottom under 60. The next test does the same for the whole ink in the writing area.
  if (run[1] < (all[0] + 2 * all[1]) / 3 && (all[1] + 2 * all[0]) / 3 < run[0]) return 1;
  return all[1] < (A.top + 2 * A.bottom) / 3 && (A.bottom + 2 * A.top) / 3 < all[0] ? 1 : 0;
}

int IsLowPos(int l, int n, const RCINK *ink) {
  int all[2], run[2];
  GetRectInfo(l, n, ink, all, run);
  const RCRECT &A = _rtWritingArea;
  // Not the opposite of IsHighPos: a run low in the ink is both low and high when all the ink sits
  // in the upper half of the area. The order in which callers ask therefore matters.
  return (all[0] + all[1]) / 2 < run[0] || (A.top + A.bottom) / 2 < all[0] ? 1 : 0;
}

// Size class of the run by height: 0 small, 1 medium, 2 large, 3 when the run is all of the ink
// and has nothing to be compared with. A double quote (34) is exempt from 3 and is still measured
// against the area.
int GetSizeType(int l, int n, const RCINK *ink) {
  if (n >= ink->nStrokes && l - n + 1 <= 0 && _curRes[0].ch != 34) return 3;
  int all[2], run[2];
  GetRectInfo(l, n, ink, all, run);
  const int f = run[1] - run[0], H = all[1] - all[0];
  const int A = _rtWritingArea.bottom - _rtWritingArea.top;
  // With ink height 100 and area height 200, a run height up to 39 gives 0, 40 to 65 gives 1, and
  // 66 or more gives 2. In low ink the area limits take over.
  if (f < 2 * H / 5 || f < A / 10) return 0;
  if (f < 2 * H / 3 || f < A / 7) return 1;
  return 2;
}

int Get2strokeGap(const RCINK *ink, int i, int j) {
  // An index out of range reads as very far apart, so the closeness tests of the callers fail.
  if (i < 0 || j < 0 || i > ink->nStrokes || j > ink->nStrokes) return 32767;
  if (i == j) return 0;
  const RCRECT a = RUNON_StrokesBox(ink, i, i + 1), b = RUNON_StrokesBox(ink, j, j + 1);
  // Later left edge minus earlier right edge: spans 10..20 and 25..30 give 4, while 10..20 and
  // 15..30 give -6. Overlap is thus negative and counts as close.
  return (a.left > b.left ? a.left : b.left) - (a.right < b.right ? a.right : b.right) - 1;
}

void RemoveCands(u16 *codes, u16 *attributes, const u16 *set, int k) {
  auto listed = [&](u16 c) {
    for (int i = 0; i < k; ++i)
      if (set[i] == c) return true;
    return false;
  };
  // Compacts both arrays in step and keeps the order. The write index never passes the read index,
  // so working in place loses nothing.
  int kept = 0;
  for (int i = 0; i < RC_MAX_CANDS; ++i) {
    if (listed(codes[i])) continue;
    codes[kept] = codes[i];
    attributes[kept++] = attributes[i];
  }
  // Refills the freed tail, so that no stale code remains behind the kept ones.
  for (; kept < RC_MAX_CANDS; ++kept) codes[kept] = RC_EMPTY_CODE, attributes[kept] = 0;
}

int GetIdxOfCands(u16 code, int count) {
  for (int k = 0; k < count && k < RUNON_ROW_SIZE; ++k)
    if (_curRes[k].ch == code) return k;
  return -1;
}

// Puts code N first: exchanged with its place when listed, else every
// code moves one place down. Distances stay with their places.
void RUNON_PlaceCode(u16 N) {
  // 0 stands for no replacement. Past this test N is not in first place, so a found index is above
  // 0.
  if (N == 0 || N == _curRes[0].ch) return;
  const int j = GetIdxOfCands(N, RUNON_ROW_SIZE);
  if (j > 0) {
    _curRes[j].ch = _curRes[0].ch;
    _curRes[0].ch = N;
    return;
  }
  // Runs from the back so that each code is copied before it is overwritten; the last one drops
  // out. A, B, C with a new D becomes D, A, B, whereas a listed C would give C, B, A.
  for (int k = RUNON_ROW_SIZE - 1; k > 0; --k) _curRes[k].ch = _curRes[k - 1].ch;
  _curRes[0].ch = N;
}

// Judges the first candidate by size and position. A case either changes its distance directly or
// picks another code in N, which is put in first place at the end.
void RUNON_Confirm_SymbolSizePos(int l, int n, const RCMODE *mode, int row, const INKC *inkC,
                                 const RCINK *ink) {
  const u16 c = _curRes[0].ch;
  const bool symbols = (mode->recogMode & RC_MODE_SYMBOL) != 0;
  u16 N = c;
  const int size = GetSizeType(l, n, ink);
  switch (c) {
    case 34: {
      const RCRECT &area = _rtWritingArea;
      const int A = area.bottom - area.top;
      if (n == ink->nStrokes && _curRes[0].dist < 700) {
        const int T = _curRes[0].top, B = _curRes[0].bottom;
        // The quote is all of the ink, so only the area can judge it: in an area from 0 to 200 its
        // top must be above 100 and its height under 50.
        if (A < 2 * (area.bottom - T) && 4 * (B - T) < A) Confirm();
        else RUNON_AddPanaltyScore(mode, 256);
      } else if (IsHighPos(l, n, ink) && size == 0) {
        u16 a, b;
        LastTwo(row, &a, &b);
        // The best path reading these strokes as two apostrophes backs the double quote; without
        // that the distance is only halved.
        if (b == 39 && a == 39) Confirm();
        else _curRes[0].dist /= 2;
      } else if (size == 2) {
        RUNON_AddPanaltyScore(mode, 200);
      } else if (IsLowPos(l, n, ink)) {
        RUNON_AddPanaltyScore(mode, 100);
      }
      break;
    }
    case 39:
      if (size == 0) {
        if (IsLowPos(l, n, ink)) N = 44;
      } else if (size <= 2) {
        // Too tall for an apostrophe, so the next best reading is asked for. Size 3 is left out: a
        // lone stroke keeps its code.
        N = WithoutLookAlikes(mode, inkC, n);
      }
      break;
    case '(': case ')': case ',': case '/': case '<': case '>': case 'I': case '[': case ']':
    case 'l': case '{': case '|': case '}':
      if (size == 0) {
        // High is asked before low, so in symbol mode a small run that counts as both becomes an
        // apostrophe.
        if (symbols && IsHighPos(l, n, ink)) N = 39;
        else if (IsLowPos(l, n, ink)) N = 44;
      } else if (size <= 2 && c == ',' && symbols) {
        N = WithoutLookAlikes(mode, inkC, n);
      }
      break;
    case '-':
      if (symbols) {
        if (IsUnderBarPos(l, n, ink)) N = 95;
      } else if (IsExtremeHighPos(l, n, ink)) {
        RUNON_AddPanaltyScore(mode, 200);
      }
      break;
    case '.':
      // The middle dot goes first because a run in the middle also counts as high when all the ink
      // lies in the upper half of the area.
      if (IsSameMode(mode, 183) && IsMidPos(l, n, ink)) N = 183;
      else if (IsHighPos(l, n, ink) && size == 0) N = 39;
      break;
    case ':':
    case ';': {
      u16 a, b;
      LastTwo(row, &a, &b);
      const bool after = (b == '>' || b == ',' || b == '/' || b == ')' || b == '.' || b == '}') &&
                         (a == 96 || a == 39 || a == '~' || a == '-');
      if (!after && b == 'l' && GetSizeType(l, 1, ink) != 0) {
        N = 'i';
      } else if (n == 2) {
        GetMinMaxValue(_pFet, 2);
        const FETREC &s0 = _pFet[0], &s1 = _pFet[1];
        const int lo = s0.minX > s1.minX ? s0.minX : s1.minX, hi = s0.maxX < s1.maxX ? s0.maxX : s1.maxX;
        // Two dots one above the other: at most 20 apart sideways, overlap included, with the
        // second starting more than 30 below the first.
        if (lo - hi <= 20 && _curRes[0].dist < 800 && s1.pts[0].y > s0.pts[0].y + 30) Confirm();
      }
      break;
    }
    case 92:
      if (symbols && IsHighPos(l, n, ink) && size == 0) N = 96;
      break;
    case 96:
      // Medium size and a lone stroke (3) leave the grave accent as it is.
      if (size == 0) {
        if (IsLowPos(l, n, ink)) N = 44;
      } else if (size == 2) {
        N = 92;
      }
      break;
    case 176:
      if (IsSameMode(mode, 12290) && IsLowPos(l, n, ink)) N = 12290;
      else if (ink->nStrokes > 1 && !IsHighPos(l, n, ink)) RUNON_AddPanaltyScore(mode, 768);
      break;
    default: break;
  }
  // N can be 0 when WithoutLookAlikes finds nothing, and the row then stays unchanged. A new code
  // takes over the distance of first place.
  if (N != 0 && N != RC_EMPTY_CODE) RUNON_PlaceCode(N);
}

// Adjusts the first candidate of a run of m + 1 strokes ending at stroke l. The stroke count
// decides which test applies, and the result is always 1.
int RUNON_SymbolDistRegulation(int l, int m, const RCMODE *mode, int row, const INKC *inkC,
                               const RCINK *ink, u16 prevCode) {
  const u16 c = _curRes[0].ch;
  const int n = m + 1;
  const i32 d = _curRes[0].dist;
  auto Overlap = [&](int k) { RUNON_OverlapedCharRegulation(mode, inkC, k); };
  switch (c) {
    case '!': case '?': case 161: case 166: case 191:
      // Mark and dot must be close sideways: for a run 100 high the gap may be at most 19.
      if (m == 1 && d < 500 && 5 * Get2strokeGap(ink, l, l - 1) < RunHeight()) Confirm();
      break;
    case '#': case 165:
      if (m == 3) Overlap(4);
      break;
    case '$': case '+': case 162: case 163: case 167: case 171: case 187: case 8361:
      if (m == 1 || (m == 2 && c == 8361)) Overlap(n);
      break;
    case '%': case '*': case 164: case 174:
      if (m == 2) Overlap(3);
      // Written in five strokes, the first must lie close to one of the last two.
      if (c == 164 && m == 4 &&
          (5 * Get2strokeGap(ink, l - 4, l - 1) < RunHeight() || 5 * Get2strokeGap(ink, l - 4, l - 2) < RunHeight()))
        Confirm();
      break;
    case '=':
      if (m != 1) break;
      if (mode->recogMode & RC_MODE_SYMBOL) {
        GetMinMaxValue(_pFet, 2);
        const FETREC &s0 = _pFet[0], &s1 = _pFet[1];
        const int w0 = s0.maxX - s0.minX + 1;
        if (w0 == 0) break;
        const int o = (s0.maxX < s1.maxX ? s0.maxX : s1.maxX) - (s0.minX > s1.minX ? s0.minX : s1.minX) + 1;
        // The bars must share at least half the width of the first. Bars 0..99 and 60..159 share
        // 40 columns, and 100 > 80 brings the penalty.
        if (w0 > 2 * o) RUNON_AddPanaltyScore(mode, 300);
        else if (d < 880) Confirm();
      } else if (mode->recogMode & 0x2004000) {
        Overlap(2);
      }
      break;
    case '[': case ']':
      if (m == 1) Overlap(2);
      else if (m == 0) RUNON_Confirm_SymbolSizePos(l, n, mode, row, inkC, ink);
      break;
    case 34: case 39: case '(': case ')': case ',': case '-': case '.': case '/': case ':': case ';':
    case '<': case '>': case 'I': case 92: case 96: case 'l': case '{': case '|': case '}': case 176:
      RUNON_Confirm_SymbolSizePos(l, n, mode, row, inkC, ink);
      break;
    case 8230:
      if (IsSameMode(mode, 183) && (IsMidPos(l, n, ink) || IsHighPos(l, n, ink))) RUNON_AddPanaltyScore(mode, 200);
      break;
    case 8364:
      if (m == 2 && prevCode == '=') {
        // The span of the first stroke is compared with the joint span of the two later ones,
        // which the path already reads as an equals sign.
        const CVTBOX &s0 = _pcvtData->stroke[0].box, &s1 = _pcvtData->stroke[1].box, &s2 = _pcvtData->stroke[2].box;
        const int left = s1.minX < s2.minX ? s1.minX : s2.minX, right = s1.maxX > s2.maxX ? s1.maxX : s2.maxX;
        if (RUNON_GetOverlapRate(s0.minX, s0.maxX, left, right) > 50) Confirm();
      }
      break;
    default: break;
  }
  u16 a, b;
  LastTwo(row, &a, &b);
  // Runs after the switch and reads the row again, so it sees a replaced code and a raised
  // distance: a quote penalized to 700 or more is not confirmed.
  if (a == 39 && b == 39 && _curRes[0].ch == 34 && _curRes[0].dist < 700) Confirm();
  return 1;
}
