/*
 * Splits the strokes of connected writing into letters by dynamic programming and returns the best
 * word with alternatives for each letter. For every stroke taken as a letter's end,
 * RUNON_WordRecognition tries runs of one to six strokes, has RUNON_MatchLetter read each into
 * _curRes, and lets RUNON_PathMergingDP append the readings to the paths that end just before the
 * run. A row keeps the ranked paths ending at one stroke, and only the most recent rows are held.
 * Rows, _curRes and the conversion data are globals, so only one word can be recognized at a time.
 */
#include "driver/runon.h"

#include <cstring>

#include "classifier/codeclass.h"
#include "classifier/feature.h"
#include "classifier/tavclass.h"
#include "driver/charpost.h"
#include "driver/memtool.h"
#include "driver/runonink.h"
#include "driver/tavpen.h"
#include "hangul/hangul.h"
#include "wrapper/plxa_main.h"

RUNONRES _enres[RUNON_ROWS * RUNON_ROW_SIZE];
// Sorting a row and sliding the window of rows exchange these pointers; the records in _enres stay
// where they are.
RUNONRES *_pRes[RUNON_ROWS * RUNON_ROW_SIZE];
RUNONRES **_ppRes[RUNON_ROWS];
RUNONRES ***_pppRes = nullptr;
RUNONRES _curRes[RUNON_ROW_SIZE];

namespace {

// 1 while a connected-writing recognition runs: only then do the dot test
// and the mark rules read the rows, which otherwise hold another word.
int _bRunOnRows = 0;

int Clamp(int n) { return n < 0 ? 0 : n > RUNON_ROW_SIZE ? RUNON_ROW_SIZE : n; }

// An empty path still has length 1, as word[0] holds code 5. Test word[0], not the length, to find
// out whether a path is used.
void EmptyPath(RUNONRES *p) {
  p->word[0] = RC_EMPTY_CODE;
  p->word[1] = 0;
  std::memset(p->strokes, 0, sizeof p->strokes);
  p->ch = RC_EMPTY_CODE;
  p->dist = RUNON_EMPTY_PATH;
  p->top = p->bottom = 0;
  p->context = 0;
}

void FillEmptyLetters(RUNONRES *cands, int from, int n) {
  for (int k = from; k < n; ++k) {
    cands[k].ch = RC_EMPTY_CODE;
    cands[k].dist = RC_WORST_DIST;
  }
}

// The dot test with the rows of the running recognition.
int RunOnIsDot(const RCMODE *mode, const INKC *inkC, const RCINK *ink, int start, int end) {
  if (end != start + 1 || !FullStopInMode(mode->recogMode) || !IsDotSize(inkC, 7)) return 0;
  if (start == 0 || (mode->recogMode & RC_MODE_SYMBOL) || !_bRunOnRows) return 1;
  // Row of the path that ends just before this stroke. Up to stroke 6 the row number equals the
  // stroke number; from 7 on the window has slid, the current stroke is in row 6 and its
  // predecessor in row 5.
  const RUNONRES *P = RUNON_Row(start > 6 ? 5 : start - 1, 0);
  int len = RUNON_PathLength(P);
  // Stroke count of the best path's last letter, so that first becomes the stroke where that
  // letter begins. An empty path counts as one stroke.
  int n = len > 0 && P->word[0] != RC_EMPTY_CODE ? P->strokes[len - 1] : 1;
  int first = start - n;
  if (first < 0 || (mode->recogMode & 0x20)) first = 0;
  INKC *prev = static_cast<INKC *>(tavExtMalloc(sizeof(INKC)));
  if (prev == nullptr) return 0;
  int dot = 0;
  if (WORD_CopyInkToRecdata(ink, prev, first, start)) {
    const RCRECT A = RUNON_InkBox(prev), B = RUNON_InkBox(inkC);
    const int dh = (A.bottom - A.top) - (B.bottom - B.top), dt = A.top - B.top;
    // After a period, a second one must match it in height and top within 6 units. After another
    // letter it is enough that the letter's top lies above the dot's bottom, y growing downwards.
    if (len > 0 && P->word[len - 1] == 46 && dh <= 6 && dh >= -6 && dt <= 6 && dt >= -6) dot = 1;
    else dot = A.top < B.bottom ? 1 : 0;
  }
  tavExtFree(prev);
  return dot;
}

}  // namespace

int RUNON_PathLength(const RUNONRES *p) {
  int n = 0;
  while (n < 19 && p->word[n] != 0) ++n;
  return n;
}

// Puts all pointers back in their plain order, which the sorting, sliding and final row swap of
// the preceding word have changed. Run it before the rows are emptied.
int RUNON_AllocResult() {
  for (int k = 0; k < RUNON_ROWS * RUNON_ROW_SIZE; ++k) _pRes[k] = &_enres[k];
  for (int r = 0; r < RUNON_ROWS; ++r) _ppRes[r] = &_pRes[r * RUNON_ROW_SIZE];
  _pppRes = _ppRes;
  return 1;
}

void RUNON_InitResult(int first, int last) {
  for (int r = first; r < last; ++r)
    for (int k = 0; k < RUNON_ROW_SIZE; ++k) EmptyPath(RUNON_Row(r, k));
}

// Slides the window by one stroke once all rows are in use: the oldest row drops out and its
// records, emptied, serve as the new last row. Call it once per end stroke, before anything is
// merged.
void RUNON_ResetResultBuffer(int l) {
  if (l < RUNON_ROWS) return;
  RUNONRES **first = _ppRes[0];
  for (int r = 0; r + 1 < RUNON_ROWS; ++r) _ppRes[r] = _ppRes[r + 1];
  _ppRes[RUNON_ROWS - 1] = first;
  RUNON_InitResult(RUNON_ROWS - 1, RUNON_ROWS);
}

// Nothing to release: the rows lie in static arrays.
void RUNON_FreeResult() {}

int RUNON_GetMaxHeight(const RCINK *ink) {
  if (ink == nullptr || ink->nStrokes <= 0 || ink->nPoints <= 0) return 0;
  int lo = 32767, hi = -32768;
  for (int i = 0; i < ink->nPoints; ++i) {
    if (ink->points[i].y < lo) lo = ink->points[i].y;
    if (ink->points[i].y > hi) hi = ink->points[i].y;
  }
  // Both end rows count, so y from 10 to 40 gives a height of 31.
  return hi - lo + 1;
}

RCRECT RUNON_StrokesBox(const RCINK *ink, int first, int end) {
  RCRECT r;
  if (first < 0) first = 0;
  if (end > ink->nStrokes) end = ink->nStrokes;
  if (first >= end) {
    PREP_GetBoundingRectangle(ink->points, 0, 0, &r);
    return r;
  }
  // The end of the last stroke is read from strokeStart[nStrokes], so that entry must be filled
  // and nStrokes must stay below RC_MAX_STROKES.
  PREP_GetBoundingRectangle(ink->points, ink->strokeStart[first], ink->strokeStart[end], &r);
  return r;
}

void RUNON_MatchLetter(RCMODE *mode, INKC *inkC, RUNONRES *cands, const RCINK *ink, int start, int end) {
  const int n = Clamp(mode->nCand);
  if (RunOnIsDot(mode, inkC, ink, start, end)) {
    RCRECT box = RUNON_InkBox(inkC);
    // The caller reads _pcvtData->box right after this call, and this branch skips the recognizer,
    // so the box is stored here.
    RUNON_SetCurrentBound(&box, _pcvtData);
    if (n > 0) {
      cands[0].ch = 46;
      cands[0].dist = 99;
    }
    FillEmptyLetters(cands, 1, n);
    return;
  }
  RCRESULT res;
  tavInitResult(&res);
  if (!tavRecognizeAlnumSup(mode, inkC, &res)) {
    FillEmptyLetters(cands, 0, n);
    return;
  }
  ConfirmUpperLowerCode(mode, inkC, &res, nullptr);
  for (int k = 0; k < n; ++k) {
    if (k < res.count) {
      cands[k].ch = res.cand[k].code;
      cands[k].dist = res.cand[k].dist;
    } else {
      cands[k].ch = RC_EMPTY_CODE;
      cands[k].dist = RC_WORST_DIST;
    }
  }
}

namespace {

// Selects the stricter height rule in RUNON_GetAccumDist. Umlauts such as 196, 214 and 220 are not
// in the table and fall under the ordinary rule.
bool Accented(u16 c) {
  // Grave, acute, circumflex, tilde and ring letters of Latin-1 and
  // Latin Extended-A.
  static constexpr u16 kAccented[] = {
      192, 193, 194, 195, 197, 200, 201, 202, 204, 205, 206, 209, 210, 211, 212, 213, 217, 218,
      219, 221, 224, 225, 226, 227, 229, 232, 233, 234, 236, 237, 238, 241, 242, 243, 244, 245,
      249, 250, 251, 253, 262, 263, 264, 265, 284, 285, 292, 293, 296, 297, 308, 309, 313, 314,
      323, 324, 340, 341, 346, 347, 348, 349, 360, 361, 366, 367, 372, 373, 374, 375, 377, 378};
  for (u16 a : kAccented)
    if (a == c) return true;
  return false;
}

}  // namespace

// Returns the whole path's distance once letter j, made of strokes l - m to l, is appended to path
// p, and hands back the new context state. A run starting at stroke 0 has no predecessor and costs
// just its own distance.
i32 RUNON_GetAccumDist(const RCMODE *mode, u16 *context, int l, int m, int j, int p, int r) {
  const RUNONRES &c = _curRes[j];
  if (c.dist > 24999) return RUNON_FORBIDDEN;
  const int s = l - m + 1;
  if (m == l) {
    *context = static_cast<u16>(RUNON_CheckContext(0, c.ch, s));
    return c.dist;
  }
  const RUNONRES *P = RUNON_Row(r - m - 1, p);
  const i32 state = RUNON_CheckContext(P->context, c.ch, s);
  *context = static_cast<u16>(state == RUNON_FORBIDDEN ? 0 : state);
  i32 add = state == RUNON_FORBIDDEN ? RUNON_FORBIDDEN : c.dist;
  // Adds 750 when the new letter's bottom is too high against the previous letter. With that
  // letter spanning 100 to 200, the penalty applies to a bottom above 120, or above 150 if the
  // letter is accented. The bounds come from slot 0 because all candidates of a run share one ink.
  if (!(mode->euroLang2 & 0x3ff) && !(mode->recogMode & 0x2000200)) {
    const int len = RUNON_PathLength(P);
    const u16 last = len > 0 ? P->word[len - 1] : 0;
    const int bottom = _curRes[0].bottom;
    if (Accented(last)) {
      if (P->top + P->bottom > 2 * bottom) add += 750;
    } else if (5 * bottom < P->bottom + 4 * P->top) {
      add += 750;
    }
  }
  return add + P->dist;
}

void RUNON_SelectBestCand(const RCMODE *mode, i32 d, u16 context, int l, int m, int j, int p, int r) {
  const int n = Clamp(mode->nCand);
  if (n <= 0) return;
  RUNONRES *L = RUNON_Row(r, n - 1);
  // The last slot holds the row's worst path, so it is the one to overwrite. On a tie the earlier
  // path stays. Extending an empty path costs at least RUNON_EMPTY_PATH as long as letter
  // distances are not negative, so it never gets in here.
  if (!(d < L->dist)) return;
  L->dist = d;
  L->top = _curRes[0].top;
  L->bottom = _curRes[0].bottom;
  L->context = context;
  L->ch = RC_EMPTY_CODE;
  if (m == l) {
    std::memset(L->strokes, 0, sizeof L->strokes);
    L->word[0] = _curRes[j].ch;
    L->word[1] = 0;
    L->strokes[0] = static_cast<int8_t>(m + 1);
  } else {
    // The predecessor is always in an earlier row, so overwriting L cannot damage it.
    const RUNONRES *P = RUNON_Row(r - m - 1, p);
    std::memcpy(L->word, P->word, sizeof L->word);
    std::memcpy(L->strokes, P->strokes, sizeof L->strokes);
    const int len = RUNON_PathLength(P);
    if (len <= 18) {
      L->word[len] = _curRes[j].ch;
      L->strokes[len] = static_cast<int8_t>(m + 1);
      L->word[len + 1] = 0;
    }
  }
  RUNONRES **row = _pppRes[r];
  // The rest of the row is already sorted, so moving the new path forward restores the order.
  for (int k = n - 1; k > 0 && row[k]->dist < row[k - 1]->dist; --k) {
    RUNONRES *t = row[k];
    row[k] = row[k - 1];
    row[k - 1] = t;
  }
}

void RUNON_PathMergingDP(const RCMODE *mode, int l, int m, int r) {
  const int n = Clamp(mode->nCand);
  for (int j = 0; j < n; ++j) {
    if (_curRes[j].dist > 4999) continue;
    for (int p = 0; p < n; ++p) {
      // Without a predecessor every p would give the same one-letter path, filling the row with
      // duplicates.
      if (m == l && p > 0) break;
      u16 context = 0;
      i32 d = RUNON_GetAccumDist(mode, &context, l, m, j, p, r);
      if (d == RUNON_FORBIDDEN) continue;
      RUNON_SelectBestCand(mode, d, context, l, m, j, p, r);
    }
  }
}

int RUNON_WordRecognition(RCMODE *mode, RCINK *ink, RCRESULT *out, int maxOut) {
  if (mode == nullptr || ink == nullptr || out == nullptr) return 0;
  _bAlnumWordRec = 1;
  struct Done {
    ~Done() {
      _bAlnumWordRec = 0;
      _bRunOnRows = 0;
    }
  } done;
  const u32 rm = mode->recogMode;
  // Letters or digits together with symbols are accepted only when bit 0x4000 is set.
  if ((rm & 0x1c0) && (rm & RC_MODE_SYMBOL) && !(rm & 0x4000)) return 0;
  if (ink->nStrokes <= 0 || ink->nStrokes >= RC_MAX_STROKES) return 0;
  if (mode->nCand > RUNON_ROW_SIZE) mode->nCand = RUNON_ROW_SIZE;
  if (mode->nCand < 0) mode->nCand = 1;
  const int nCand = mode->nCand;
  RUNON_AllocResult();
  RUNON_InitResult(0, RUNON_ROWS);
  _pcvtData = &_cvtData;
  _bRunOnRows = 1;

  if (FullStopInMode(rm) && Ink2InkC(&_udInkC, ink) && IsDotSize(&_udInkC, 7)) {
    tavInitResult(&out[0]);
    out[0].count = 1;
    out[0].cand[0].code = 46;
    out[0].cand[0].dist = 99;
    ConfirmSymbolByLocation(mode, &out[0], ink);
    return 1;
  }

  RUNONSTATE st{};
  st.prevCode = RC_SPACE_CODE;
  st.curCode = st.prevSingle = RC_EMPTY_CODE;
  const bool euro = (mode->euroLang2 & 0x3ff) || (mode->euroLang1 & 0x7fbf7fff);
  st.height = euro && (rm & 0xc0) ? RUNON_GetMaxHeight(ink) : 0;

  const int S = ink->nStrokes;
  for (int l = 0; l < S; ++l) {
    RUNON_ResetResultBuffer(l);
    // With at most six strokes to a letter, the predecessor row - m - 1 never falls below 0: at
    // row 6 and m = 5 it is row 0.
    const int row = l < 6 ? l : 6;
    const int top = l < 5 ? l : 5;
    for (int m = 0; m <= top; ++m) {
      if (m == 0 && st.flags[l]) {
        if (m == l) {
          st.prevBox = st.curBox;
          st.prevSingle = st.curCode;
        }
        continue;
      }
      // A stroke that cannot be read alone fails the word; a longer run
      // too large for the classifier ink is only left out, with the
      // still longer ones of this end stroke.
      if (!WORD_CopyInkToRecdata(ink, &_udInkC, l - m, l + 1)) {
        if (m == 0) return 0;
        // Leaving the loop early skips the hand-over below, so the single-stroke reading is passed
        // on to the next end stroke here.
        st.prevBox = st.curBox;
        st.prevSingle = st.curCode;
        break;
      }
      RUNON_MatchLetter(mode, &_udInkC, _curRes, ink, l - m, l + 1);
      const CVTBOX &b = _pcvtData->box;
      if (m == 0) {
        st.curBox = RCRECT{b.minY, b.minX, b.maxX, b.maxY};
        st.curCode = _curRes[0].ch;
      }
      if ((rm & 0x1c0) && mode->euroLang1 == 0 && mode->euroLang2 == 0)
        RUNON_AlnumDistRegulation(l, m, mode, &_udInkC, &st);
      if (rm & 0x2000200) RUNON_SymbolDistRegulation(l, m, mode, row, &_udInkC, ink, st.prevCode);
      if (mode->euroLang1 & 0x7fbf7fff) RUNON_LatinDistRegulation(l, m, mode, ink, st.height, st.prevCode);
      if ((mode->euroLang2 & 0x3fb) && (rm & 0xc0)) RUNON_CyrillicDistRegulation(l, m, mode, ink, st.height);
      if ((mode->euroLang2 & 0x4) && (rm & 0xc0)) RUNON_GreekDistRegulation(l, m, mode, ink, st.height);
      if ((mode->euroLang2 & 0x3ff) && (rm & 0xc0)) RUNON_ConfirmUmlautChar(ink, mode, l, m, st.flags);
      st.prevCode = _curRes[0].ch;
      if (m == l || m == 5) {
        st.prevBox = st.curBox;
        st.prevSingle = st.curCode;
      }
      // Lifts a very good top distance to 99, the value a dot gets, and pushes followers up where
      // the order would break: 40, 70, 200 becomes 99, 134, 200.
      if (nCand > 0 && _curRes[0].dist <= 64) {
        _curRes[0].dist = 99;
        for (int k = 0; k + 1 < RUNON_ROW_SIZE; ++k) {
          if (_curRes[k].dist <= _curRes[k + 1].dist) break;
          _curRes[k + 1].dist = _curRes[k].dist + 35;
        }
      }
      _curRes[0].top = b.minY;
      _curRes[0].bottom = b.maxY;
      RUNON_PathMergingDP(mode, l, m, row);
    }
  }

  // Brings the last stroke's row to row 0, where the results are read: row 2 for three strokes,
  // row 6 for ten.
  const int last = S - 1 < 6 ? S - 1 : 6;
  RUNONRES **t = _ppRes[0];
  _ppRes[0] = _ppRes[last];
  _ppRes[last] = t;
  RUNON_PostProcessing(mode, ink);

  const RUNONRES *best = RUNON_Row(0, 0);
  if (nCand <= 0 || best->word[0] == RC_EMPTY_CODE) {
    out[0].count = 0;
    out[0].cand[0].code = RC_EMPTY_CODE;
    return 0;
  }
  RUNONRES *first = RUNON_Row(0, 0);
  const int len = RUNON_PathLength(first);
  int written = 0;
  for (int i = 0; i < len && i < maxOut; ++i) {
    RCRESULT &o = out[i];
    tavInitResult(&o);
    o.count = static_cast<i16>(nCand);
    for (int k = 0; k < nCand; ++k) {
      const RUNONRES *p = RUNON_Row(0, k);
      o.cand[k].code = p->word[i];
      // A long word's sum can pass 32767: it is kept at the largest
      // distance a candidate holds rather than wrapped into a small one.
      o.cand[k].dist = static_cast<i16>(p->dist > 32767 ? 32767 : p->dist);
    }
    int from, to;
    if (i == 0) {
      from = 0;
      to = first->strokes[0];
    } else {
      // Turns stroke counts into end positions in place: 2, 1, 3 becomes 2, 3, 6, so the third
      // letter covers strokes 3 to 5. With fewer than 100 strokes the sums fit int8_t.
      first->strokes[i] = static_cast<int8_t>(first->strokes[i] + first->strokes[i - 1]);
      from = first->strokes[i - 1];
      to = first->strokes[i];
    }
    if (WORD_CopyInkToRecdata(ink, &_udInkC, from, to)) {
      RUNON_MatchLetter(mode, &_udInkC, _curRes, ink, from, to);
      o.cand[0].box = RUNON_StrokesBox(ink, from, to);
      // Reading the letter's strokes again replaces the path distance with the letter's own and
      // supplies alternatives. The code chosen by the word search stays in slot 0 and is skipped
      // among the alternatives.
      if (_curRes[0].ch != RC_EMPTY_CODE) {
        o.cand[0].dist = static_cast<i16>(_curRes[0].dist);
        int slot = 1;
        for (int j = 0; j < nCand && slot < RC_MAX_CANDS; ++j) {
          if (_curRes[j].ch == RC_EMPTY_CODE) break;
          if (_curRes[j].ch == o.cand[0].code) continue;
          o.cand[slot].code = _curRes[j].ch;
          o.cand[slot].dist = static_cast<i16>(_curRes[j].dist);
          ++slot;
        }
      }
    }
    o.count = RC_MAX_CANDS;
    ++written;
  }
  // A count of 0 marks the end of the word when there is room for it.
  if (written < maxOut) out[written].count = 0;
  if (FullStopInMode(rm) && written == 1 && IsDotPostConfirm(&_udInkC, out[0].cand[0].dist)) {
    tavInitResult(&out[0]);
    out[0].count = 1;
    out[0].cand[0].code = 46;
    out[0].cand[0].dist = 99;
  }
  return written;
}
