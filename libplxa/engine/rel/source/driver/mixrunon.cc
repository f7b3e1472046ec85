// The mixed run-on recognizer: blocks and words of the line, the
// segmentation matrix read by every enabled recognizer, and the one-run
// recognition with its classifier passes.
#include "driver/mixrunon.h"

#include "classifier/codeclass.h"
#include "classifier/tavclass.h"
#include "driver/charpost.h"
#include "driver/crange.h"
#include "driver/memtool.h"
#include "driver/mixpair.h"
#include "driver/tlibc.h"
#include "hangul/hancode.h"
#include "hangul/hangul.h"
#include "hangul/hanrec.h"

namespace {

constexpr int kMaxRunStrokes = 16;
// Runs whose best distance reaches this value leave their cell empty, so no path can use them.
constexpr int kCellLimit = 105;
constexpr u32 kClassBits = 0x40 | 0x80 | 0x100 | 0x200 | 0x2000000;
constexpr u32 kJamoBits = 0x1 | 0x10000000;
constexpr u32 kSyllableBits = 0x30;

// Readings offered for a dot besides the full stop.
constexpr u16 _dotCodeCands[] = {0x2c, 0x27, 0x60, 0};
// Codes that look the same across classes.
constexpr u16 _multiRangeSameCodes[] = {'0', 'O', 'o', 0};
// Symbols a comma, grave accent or apostrophe is often read as.
constexpr u16 kCommaList[] = {0x2f, 0x29, 0x7d, 0x3e, 0x27, 0x60, 0x5c, 0};
constexpr u16 kGraveList[] = {0x5c, 0};
constexpr u16 kApostropheList[] = {0x2f, 0x29, 0x28, 0x7b, 0x7d, 0x3c, 0x3e, 0x2c, 0};
// First candidates of thin shapes that a piece of a larger character
// often reads as.
constexpr u16 kThinCodes[] = {0x27, 0x28, 0x29, 0x2f, 0x31, 0x49, 0x5c, 0x60, 0x6c, 0x7b, 0x7c, 0x7d, 0};



int Width(const RCRECT &b) { return b.right - b.left; }
int Height(const RCRECT &b) { return b.bottom - b.top; }


bool IsSyllable(u16 c) { return c >= 0xAC00 && c <= 0xD7A3; }

MCELL &Cell(MCELL *m, int r, int c, int N) { return m[r * N + c]; }

// The line's blocks: a stroke that starts left of the block's right edge
// (less a margin) and above its bottom (plus a margin) joins the block.
BLOCK *MakeBlocks(const RCMODE *mode, const RCINK *ink, const RCRECT *boxes, int S) {
  const int n = ink->nStrokes;
  if (n <= 0 || n >= RC_MAX_STROKES) return nullptr;
  int t = S / 4;
  // Together with the line above this is S / 4 rounded, halves going up. S = 30 gives t = 8 and d
  // = 5: a stroke joins when it starts more than 5 left of the block's right edge and less than 8
  // below its bottom.
  if (S % 4 == 2 || S % 4 == 3) ++t;
  const int d = 7 * t / 10;
  BLOCK head{};
  BLOCK *last = &head;
  RCRECT block = boxes[0];
  int first = 0;
  auto close = [&](int end) {
    const i16 tl[2] = {block.top, block.left};
    const i16 rb[2] = {block.right, block.bottom};
    BLOCK *b = WORD_InsertBlock(last, tl, rb, 0, first, end);
    if (b == nullptr) return false;
    last = b;
    return true;
  };
  for (int i = 1; i < n; ++i) {
    const RCRECT &B = boxes[i];
    if (B.left < block.right - d && B.top < block.bottom + t) {
      // The stroke belongs to the block whatever the merge test says; the
      // box must cover it.
      if (!WORD_MakeRect(mode, &block, &B, S, 0)) WORD_UniteRect(&block, B);
      continue;
    }
    if (!close(i)) {
      WORD_FreeBlock(head.next);
      return nullptr;
    }
    block = B;
    first = i;
  }
  if (!close(n)) {
    WORD_FreeBlock(head.next);
    return nullptr;
  }
  return head.next;
}

// The cell penalties of a run that touches or overlaps its neighbours.
void ConnectionPenalty(const CFORM *form, int s, int e, int Q, RCRESULT *res) {
  const int n = WORD_CandCount(res);
  for (int i = 0; i < n && res->cand[i].dist < 60; ++i) {
    if (IsSyllable(res->cand[i].code)) continue;
    int p = 0;
    if (WORD_IsConnectedBlk(form, s, e, Q / 10, 0, 16)) p += 5;
    if (WORD_InCodeList(kThinCodes, res->cand[0].code) && WORD_IsConnectedBlk(form, s, e, Q / 5, 1, 6)) p += 5;
    if (WORD_IsConnectedBlk(form, s, e, -(Q / 5), 0, 16)) p += 10;
    if (p) tavAddResScore(res, p);
    return;
  }
  if (WORD_IsConnectedBlk(form, s, e, -(Q / 5), 0, 16)) tavAddResScore(res, 5);
}

// Fills the cells with s <= e, each with the reading of blocks s to e taken as one character. The
// caller owns the matrix and the results in it. The shared _udInkC and _cvtData serve as working
// space, so two lines can't be segmented at the same time.
MCELL *CharacterSegmentation(RCMODE *mode, const RCINK *ink, const CFORM *form, int Q) {
  RCMODE copy = *mode;
  // The cells keep as many candidates as fit, whatever the caller asked for, because the later
  // revision draws its alternatives from them.
  copy.nCand = RC_MAX_CANDS;
  const int N = form->count;
  MCELL *matrix = WORD_AllocMatrix(N);
  if (matrix == nullptr) return nullptr;
  TLIB_memset(&_udInkC, 0, sizeof(_udInkC));
  TLIB_memset(&_cvtData, 0, sizeof(_cvtData));
  _pcvtData = &_cvtData;

  for (int s = 0; s < N; ++s) {
    for (int e = s; e < N; ++e) {
      const int first = form->bounds[s], end = form->bounds[e + 1];
      if (end - first > kMaxRunStrokes || !Ink2InkC2(ink, first, end, &_udInkC)) continue;
      RCRESULT *res = static_cast<RCRESULT *>(tavExtMalloc(sizeof(RCRESULT)));
      if (res == nullptr) {
        // The form stays out of this temporary word, so freeing it releases the matrix and the
        // results so far while the form remains with the caller.
        MATRIXLST word{static_cast<i16>(N), nullptr, matrix};
        WORD_FreeMATRIXLST(&word, 1);
        return nullptr;
      }
      if (!MIXMAIN_RecognizeOneChar(&copy, ink, form, s, e, &_udInkC, res, Q) || WORD_CandCount(res) == 0) {
        tavExtFree(res);
        continue;
      }
      // The amount is what the head lacks to 39, so a head of 30 is given 9. It comes before the
      // connection penalties, which therefore still count for a very good match.
      if (res->cand[0].dist < 39) tavAddResScore(res, 39 - res->cand[0].dist);
      ConnectionPenalty(form, s, e, Q, res);
      if (WORD_CandCount(res) == 0 || res->cand[0].dist >= kCellLimit) {
        tavExtFree(res);
        continue;
      }
      MCELL &cell = Cell(matrix, s, e, N);
      cell.result = res;
      cell.distance = res->cand[0].dist;
    }
    // The extra step leaves row s + 1 unfilled, so no character can start there. The question can
    // only be asked now, since the cells ending at block s are complete once row s is done.
    if (WORD_SkipUnreachedRow(matrix, s, N)) ++s;
  }
  WORD_CalcCharAccDist(matrix, N);
  return matrix;
}

// One pass of the classifier with the class bits replaced by `cls`.
int ClassPass(const RCMODE *mode, const INKC *inkC, u32 cls, RCRESULT *out) {
  RCMODE copy = *mode;
  copy.recogMode = (copy.recogMode & ~kClassBits) | cls;
  tavInitResult(out);
  tavRecognizeAlnum(&copy, inkC, out);
  return WORD_CandCount(out) > 0;
}

}  // namespace

void MIXMAIN_InitResult(RCRESULT *result) {
  result->count = 0;
  for (RCCAND &c : result->cand) c = RCCAND{0, RC_WORST_DIST, 0, RCRECT{0, 0, 0, 0}};
}

int MIXMAIN_IsDot(int, int strokes, const RCRECT *box) {
  return strokes == 1 && Height(*box) <= 7 && Width(*box) < 8 ? 1 : 0;
}

// Has to run before the digit pass is merged, while '5' is still judged against digits alone and
// the 200 can't touch the candidates of other passes.
void AddNumberPenaltyByCase(const RCMODE *mode, const INKC *inkC, RCRESULT *result) {
  if (WORD_CandCount(result) > 0 && result->cand[0].code == '5' && inkC->nStrokes == 1 && (mode->recogMode & 0xc0))
    tavAddResScore(result, 200);
}

// Makes sure key is offered next to the first candidate that is in list. Nothing happens if the
// mode excludes key or key already ranks ahead of that candidate.
void MIXMAIN_AddEqCands(const RCMODE *mode, RCRESULT *result, u16 key, const u16 *list) {
  if (!IsSameMode(mode, key)) return;
  const int n = WORD_CandCount(result);
  for (int i = 0; i < n; ++i) {
    const u16 c = result->cand[i].code;
    if (c == key) return;
    if (!WORD_InCodeList(list, c)) continue;
    const RCCAND K = result->cand[i];
    int at = -1;
    for (int k = i + 1; k < n; ++k)
      if (result->cand[k].code == key) at = k;
    if (at >= 0) {
      // A key that ranks lower is raised to its look-alike's distance; one that is absent enters
      // 50 behind it. With ')' at 42, a comma at 60 moves to 42, while a missing comma comes in at
      // 92.
      result->cand[at].dist = K.dist;
    } else {
      const int wanted = mode->nCand < 1 ? 1 : mode->nCand > RC_MAX_CANDS ? RC_MAX_CANDS : mode->nCand;
      int slot = n;
      if (n >= wanted || n >= RC_MAX_CANDS) slot = n - 1;
      else result->count = static_cast<i16>(n + 1);
      const int d = K.dist + 50;
      result->cand[slot] = RCCAND{key, static_cast<i16>(d > RC_WORST_DIST ? RC_WORST_DIST : d), 0, K.box};
    }
    tavSortCandidate(result->cand, WORD_CandCount(result));
    return;
  }
}

// Runs one pass per class group and merges them. Of the last three groups only one is read: 0x80
// goes before 0x40, and that before 0x3. Shapes at least four times as wide as high skip the first
// two passes.
int MIXMAIN_RecognizeAlnum(RCMODE *mode, const INKC *inkC, RCRESULT *result, const RCRECT *box,
                           int size) {
  const u32 mix = mode->mixMode;
  const bool narrow = Width(*box) < 4 * Height(*box);
  RCRESULT pass;
  if ((mix & 0x18) && narrow && ClassPass(mode, inkC, 0x40 | 0x80, &pass)) mergeTavResult(result, &pass);
  if ((mix & 0x20) && narrow && ClassPass(mode, inkC, 0x100, &pass)) {
    AddNumberPenaltyByCase(mode, inkC, &pass);
    mergeTavResult(result, &pass);
  }
  if (mix & 0x80) {
    if (ClassPass(mode, inkC, 0x200, &pass)) {
      if (size > 7) {
        const int h = Height(pass.cand[0].box);
        // At size 30, ink 16 or more high counts as too tall for a double quote. A single stroke
        // up to 20 high may also be a comma, grave accent or apostrophe.
        if (size < 2 * h)
          for (int i = 0; i < WORD_CandCount(&pass); ++i)
            if (pass.cand[i].code == 0x22) pass.cand[i].dist = static_cast<i16>(pass.cand[i].dist + 400);
        if (inkC->nStrokes == 1 && 2 * size >= 3 * h) {
          MIXMAIN_AddEqCands(mode, &pass, 0x2c, kCommaList);
          MIXMAIN_AddEqCands(mode, &pass, 0x60, kGraveList);
          MIXMAIN_AddEqCands(mode, &pass, 0x27, kApostropheList);
        }
      }
      tavSortCandidate(pass.cand, WORD_CandCount(&pass));
      mergeTavResult(result, &pass);
    }
  } else if (mix & 0x40) {
    if (ClassPass(mode, inkC, 0x2000000, &pass)) mergeTavResult(result, &pass);
  } else if (mix & 0x3) {
    if (ClassPass(mode, inkC, 0, &pass)) mergeTavResult(result, &pass);
  }

  const int n = WORD_CandCount(result);
  if (n == 0) return 0;
  for (int i = 0; i < n; ++i) {
    if (!WORD_InCodeList(_multiRangeSameCodes, result->cand[i].code)) continue;
    bool changed = false;
    for (int k = i + 1; k < n; ++k) {
      if (WORD_InCodeList(_multiRangeSameCodes, result->cand[k].code) && result->cand[k].dist != result->cand[i].dist) {
        // '0', 'O' and 'o' can't be told apart by shape, so all take the distance of the best of
        // them. With O at 40 and 0 at 48 both become 40, and the choice is left to the class and
        // dictionary scores of the revision.
        result->cand[k].dist = result->cand[i].dist;
        changed = true;
      }
    }
    if (changed) tavSortCandidate(result->cand, n);
    break;
  }
  return 1;
}

// A mixed mode keeps its classes in mixMode: symbols (0x80, 0x40) and
// digits (0x20) answer a dot as a full stop, letters alone do not.
static bool DotIsFullStop(const RCMODE *mode) {
  return (mode->mixMode & 0xe0) || FullStopInMode(mode->recogMode);
}

// A dot is answered at once. Anything else goes to the alphanumeric, syllable and single-jamo
// recognizers as the mode and stroke count allow, and their merged candidates go through one pair
// test. Returns 0 when nothing was read.
int MIXMAIN_RecognizeOneChar(RCMODE *wordMode, const RCINK *ink, const CFORM *form, int start,
                             int end, INKC *inkC, RCRESULT *result, int size) {
  MIXMAIN_InitResult(result);
  RCRECT B;
  GetBoundRect(&B, form, start, end);
  const int first = form->bounds[start], last = form->bounds[end + 1];
  const int strokes = last - first;

  if (strokes == 1 && Height(B) <= 7 && Width(B) <= 7 && DotIsFullStop(wordMode)) {
    result->count = 1;
    result->cand[0] = RCCAND{'.', 40, 0, B};
    const bool tiny = Height(B) <= 3 && Width(B) < 4;
    if (!tiny && wordMode->nCand >= 2) {
      int d = 40;
      for (const u16 *c = _dotCodeCands; *c != 0 && result->count < wordMode->nCand; ++c) {
        if (!IsSameMode(wordMode, *c)) continue;
        // Only codes the mode allows move the distance on, so the alternatives stand at 43, 46 and
        // 49 without holes. A dot at most 3 high and wide is a full stop and nothing else.
        d += 3;
        result->cand[result->count++] = RCCAND{*c, static_cast<i16>(d), 0, B};
      }
    }
    return 1;
  }
  if (!Ink2InkC2(ink, first, last, inkC)) return 0;

  const u32 m = wordMode->recogMode;
  HANGULDETAIL detail{};
  JASOINK sampling{};
  bool haveDetail = false;
  if (strokes <= 6 && (wordMode->mixMode & 0x3fb)) {
    RCRESULT alnum;
    MIXMAIN_InitResult(&alnum);
    if (MIXMAIN_RecognizeAlnum(wordMode, inkC, &alnum, &B, size) && WORD_CandCount(&alnum) > 0) {
      CRANGE_ConvertDistance(&alnum, strokes < 6 ? strokes : 6);
      mergeTavResult(result, &alnum);
    }
  }
  if ((m & kSyllableBits) && Height(B) < 4 * Width(B) && Width(B) < 4 * Height(B)) {
    RCMODE copy = *wordMode;
    // The syllable codes compared below are Unicode, so this pass must answer in Unicode even if
    // the caller wants another code; MIXRUNON_Recognize converts at the very end.
    copy.recogMode = (copy.recogMode & ~kJamoBits) | RC_MODE_UNICODE;
    RCRESULT han;
    tavInitResult(&han);
    if (tavRecognizeHangul(&copy, inkC, &han, &detail) && WORD_CandCount(&han) > 0) {
      // The sampling is the recognizers' shared record: keep a copy for
      // the pair tests, which run after the single-jamo reading.
      if (detail.sampling != nullptr) {
        sampling = *detail.sampling;
        // detail now points into this call's own copy, so it can be handed on only while this
        // function is running.
        detail.sampling = &sampling;
        haveDetail = true;
      }
      if ((m & 0x100) && strokes == 1) {
        const u16 c = han.cand[0].code;
        const int p = c == 0xAD6C ? 5 : (c == 0xADF8 || c == 0xB2C8) ? 20 : c == 0xC73C ? 10 : 0;
        if (p) tavAddResScore(&han, p);
      }
      const int ratio = (Width(B) + 1) * 100 / (Height(B) + 1);
      // Flat ink is an unlikely syllable. A ratio of 180 costs 7, 200 costs 20 / 4 + 7 = 12, 231
      // costs 19, and from 232 on it is 20.
      if (ratio >= 180) tavAddResScore(&han, ratio >= 232 ? 20 : (ratio - 180) / 4 + 7);
      for (int i = 0; i < WORD_CandCount(&han); ++i) han.cand[i].box = B;
      mergeTavResult(result, &han);
    }
  }
  if ((m & kJamoBits) && strokes <= 8) {
    RCMODE copy = *wordMode;
    copy.recogMode &= ~kSyllableBits;
    RCRESULT jamo;
    tavInitResult(&jamo);
    if (tavRecognizeHangulJasoIn(&copy, ink, first, last, inkC, &jamo) && WORD_CandCount(&jamo) > 0) {
      CRANGE_ConvertDistance(&jamo, 0);
      mergeTavResult(result, &jamo);
    }
  }
  if (WORD_CandCount(result) == 0) return 0;
  // The ink is built again from the strokes so that the pair tests don't depend on what the
  // recognizers above left in inkC. If that fails, the merged order stands.
  if (Ink2InkC2(ink, first, last, inkC)) MIXPAIR_PairwiseRecognize(wordMode, inkC, result, haveDetail ? &detail : nullptr);
  // The path search measures size, pitch and stacking on the head's box, so every candidate must
  // carry the box of the whole run, whichever one ends up first.
  for (int i = 0; i < WORD_CandCount(result); ++i) result->cand[i].box = B;
  return 1;
}

// Tells whether the whole ink reads well as one syllable, with a distance under 80 and a width
// under twice the height. MIXRUNON_Recognize then doesn't compute a gap to split words by. It
// overwrites the shared _udInkC.
int IsGoodOneHangul(RCMODE *mode, const RCINK *ink) {
  if (!Ink2InkC(&_udInkC, ink)) return 0;
  const u32 saved = mode->recogMode;
  mode->recogMode &= ~kJamoBits;
  RCRESULT r;
  tavInitResult(&r);
  const int ok = tavRecognizeHangul(mode, &_udInkC, &r, nullptr);
  // The jamo bits were cleared in the caller's own mode, so they are put back before any of the
  // returns below.
  mode->recogMode = saved;
  if (!ok || WORD_CandCount(&r) == 0 || r.cand[0].dist >= 80) return 0;
  RCRECT box{32767, 32767, 0, 0};
  for (int i = 0; i < ink->nPoints; ++i) {
    const RCPOINT &p = ink->points[i];
    WORD_UniteRect(&box, RCRECT{p.y, p.x, p.x, p.y});
  }
  return Width(box) < 2 * Height(box) ? 1 : 0;
}

void WORD_ChangeHangulCode(const RCMODE *mode, RCRESULT *results, int count) {
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < WORD_CandCount(&results[k]); ++i)
      results[k].cand[i].code = CODE_UnicodeCodeChange(results[k].cand[i].code, mode->recogMode);
}

// Also used on a context that is only partly built: the zero fill after its allocation leaves
// tables not yet made as null. The segment rings must be freed before the table that holds their
// heads.
void MIXRUNON_FreeRContext(RCONTEXT *context) {
  if (context == nullptr) return;
  WORD_FreeBlock(context->blocks);
  WORD_FreeMATRIXLST(context->words, context->wordCount);
  for (int w = 0; w < MIX_MAX_WORDS; ++w)
    if (context->paths[w] != nullptr) MIXPATH_FreePathTable(context->paths[w], MIX_MAX_PATHS);
  // Each kind of table is one allocation, held by its first word.
  tavExtFree(context->paths[0]);
  tavExtFree(context->strings[0]);
  tavExtFree(context);
}

int MIXRUNON_Recognize(RCMODE *mode, RCINK *ink, RCRESULT *results, int maxResults) {
  if (mode == nullptr || ink == nullptr || results == nullptr || maxResults <= 0) return 0;
  RCONTEXT *ctx = static_cast<RCONTEXT *>(tavExtMalloc(sizeof(RCONTEXT)));
  if (ctx == nullptr) return 0;
  TLIB_memset(ctx, 0, sizeof(RCONTEXT));
  i16 W = 0, H = 0;
  WORD_CharSizeEstimation(ctx->boxes, ink, &W, &H);

  const u32 mix = mode->mixMode;
  // Copies the classes of mixMode into recogMode, which the later steps test. The bits stay set in
  // the caller's mode after the return.
  if (mix & 0x10) mode->recogMode |= 0x40;
  if (mix & 0x8) mode->recogMode |= 0x80;
  if (mix & 0x20) mode->recogMode |= 0x100;
  if (mix & 0x40) mode->recogMode |= 0x2000000;
  if (mix & 0x80) mode->recogMode |= 0x200;
  if (mix & 0x100) mode->recogMode |= 0x4000000;
  if (mix & 0x200) mode->recogMode |= 0x80000000u;

  const int S = W > H ? W : H;
  ctx->blocks = MakeBlocks(mode, ink, ctx->boxes, S);
  if (ctx->blocks == nullptr) {
    MIXRUNON_FreeRContext(ctx);
    return 0;
  }
  const int h = WORD_AverageHeight(ctx->blocks, H);
  const int w = WORD_AverageWidth(ctx->blocks, W);
  // Weighted towards the larger side: an average height of 30 and width of 24 give (24 + 60) / 3 =
  // 28.
  const int Q = ((h < w ? h : w) + 2 * (h > w ? h : w)) / 3;
  int gap = WORD_NO_GAP;
  if (mode->recogMode & 0x400000) {
    if (!((mode->recogMode & kSyllableBits) && IsGoodOneHangul(mode, ink)))
      gap = WORD_AverageHorizontalGap(ctx->blocks, Q);
    if ((mode->recogMode & 0x200) && gap < 15) gap = 15;
  }

  for (BLOCK *block = ctx->blocks; block != nullptr && ctx->wordCount < MIX_MAX_WORDS;) {
    int n = 0;
    BLOCK *next = WORD_GetNextBlockSegment(mode, block, &n, gap, Q);
    CFORM *form = WORD_Blklist2cForm(block, n);
    if (form == nullptr) break;
    // The word is counted and takes over the form before segmentation, so the context frees the
    // form even when no matrix comes back. MIXPATH_Matrix2Res passes over such a word, and its
    // empty string ends the line there.
    MATRIXLST &word = ctx->words[ctx->wordCount++];
    word.count = static_cast<i16>(n);
    word.form = form;
    word.matrix = CharacterSegmentation(mode, ink, form, Q);
    block = next;
  }

  int count = 0;
  const int wanted = mode->nCand > RC_MAX_CANDS ? RC_MAX_CANDS : mode->nCand;
  if (wanted >= 1 && ctx->wordCount > 0) {
    PATHCAND *paths = static_cast<PATHCAND *>(tavExtMalloc(sizeof(PATHCAND) * MIX_MAX_PATHS * ctx->wordCount));
    MULTIRES *strings = static_cast<MULTIRES *>(tavExtMalloc(sizeof(MULTIRES) * wanted * ctx->wordCount));
    if (paths != nullptr && strings != nullptr) {
      // The zeros matter: a null path tells MIXPATH_ResizePathSeg to start a ring, and a string of
      // length 0 marks a word without a reading.
      TLIB_memset(paths, 0, sizeof(PATHCAND) * MIX_MAX_PATHS * ctx->wordCount);
      TLIB_memset(strings, 0, sizeof(MULTIRES) * wanted * ctx->wordCount);
      for (int k = 0; k < ctx->wordCount; ++k) {
        ctx->paths[k] = paths + k * MIX_MAX_PATHS;
        ctx->strings[k] = strings + k * wanted;
      }
      count = MIXPATH_Matrix2Res(ctx, mode, ctx->wordCount, results, maxResults);
    } else {
      // The context doesn't hold either table yet, so MIXRUNON_FreeRContext couldn't release the
      // one that was allocated.
      tavExtFree(paths);
      tavExtFree(strings);
    }
  }
  // Done last, because the search, the syllable table and the revision compare Unicode codes. The
  // results hold copies of codes and boxes and outlive the context freed next.
  if (!(mode->recogMode & RC_MODE_UNICODE)) WORD_ChangeHangulCode(mode, results, count);
  MIXRUNON_FreeRContext(ctx);
  return count;
}
