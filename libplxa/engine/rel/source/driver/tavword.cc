// The Hangul sentence recognizer (strokes reduced to their turning
// points, blocks, words, the syllable segmentation matrix and its path
// search) and the word-by-word recognizer of multi-line ink with its
// Latin-against-Hangul word decision.
#include "driver/tavword.h"

#include "classifier/inkc.h"
#include "driver/arunon.h"
#include "driver/memtool.h"
#include "driver/mixrunon.h"
#include "driver/runon.h"
#include "driver/runonink.h"
#include "driver/tavline.h"
#include "driver/tavjaso.h"
#include "driver/tavpen.h"
#include "driver/tlibc.h"
#include "driver/wordpath.h"
#include "hangul/hangul.h"
#include "hangul/hanrec.h"

// The ink reduced to its turning points. Strokes keep their numbers, so splits found on it apply
// to the original ink too.
RCINK _udTavWdata;

namespace {

constexpr int kMaxBlockStrokes = 16;
constexpr int kMaxTurns = 500;
constexpr u32 kJamoBits = 0x1 | 0x10000000;
constexpr u32 kSyllableBits = 0x30;

int Abs(int v) { return v < 0 ? -v : v; }
int Sign(int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
int Width(const RCRECT &b) { return b.right - b.left; }
int Height(const RCRECT &b) { return b.bottom - b.top; }


// Row r is the first block of a run and column c its last.
MCELL &Cell(MCELL *m, int r, int c, int N) { return m[r * N + c]; }

struct TURN {
  int index;
  int type;  // 0 start, 1 x reversal, 2 y reversal
};

// The turning points of points F..E.
int TurningPoints(const RCPOINT *p, int F, int E, TURN *t) {
  int n = 0;
  // The start and the end are entered whatever the shape, so even a one-point stroke gives two
  // entries.
  t[n++] = TURN{F, 0};
  if (E > F) {
    // The last nonzero direction on each axis; a pause on one axis does not clear it, so a
    // reversal after a straight piece is still seen.
    int xd = Sign(p[F + 1].x - p[F].x), yd = Sign(p[F + 1].y - p[F].y);
    for (int P = F + 1; P < E; ++P) {
      if (p[P + 1].x == p[P].x && p[P + 1].y == p[P].y) continue;
      const int dx = Sign(p[P + 1].x - p[P].x), dy = Sign(p[P + 1].y - p[P].y);
      if (dx != 0 && xd != 0 && dx != xd) {
        const TURN &last = t[n - 1];
        // A reversal this close to the previous turn is a wiggle, and both are dropped unless the
        // previous one is the start. For x running 0, 10, 8, 20 with a limit of 4, the turn at 10
        // is entered, then removed at 8.
        if (last.type != 2 && Abs(p[last.index].x - p[P].x) <= _cMinWLength) {
          if (last.type == 1) --n;
        } else if (n < kMaxTurns - 1) {
          t[n++] = TURN{P, 1};
        }
      }
      if (dx != 0) xd = dx;
      if (dy != 0 && yd != 0 && dy != yd) {
        const TURN &last = t[n - 1];
        if (last.type != 1 && Abs(p[last.index].y - p[P].y) <= _cMinHLength) {
          if (last.type == 2) --n;
        } else if (n < kMaxTurns - 1) {
          t[n++] = TURN{P, 2};
        }
      }
      if (dy != 0) yd = dy;
    }
  }
  // A turn within 4 of the end on both axes gives way to the end itself.
  if (n > 1 && Abs(p[t[n - 1].index].x - p[E].x) <= 4 && Abs(p[t[n - 1].index].y - p[E].y) <= 4) --n;
  t[n++] = TURN{E, 0};
  return n;
}

bool Far(RCPOINT a, RCPOINT b) { return Abs(a.x - b.x) > 4 || Abs(a.y - b.y) > 4; }

// Block boxes and containment.
int WORD_DecideHV(const RCRECT &b) {
  const int w = b.right - b.left + 1, h = b.bottom - b.top + 1;
  // 1 is flat, 2 is tall and 0 neither. A box 20 wide and 5 high is flat, as 50 < 60.
  if (h * 10 < w * 3) return 1;
  if (w * 10 < h * 3) return 2;
  return 0;
}

// Tells whether box belongs to block although it does not reach far enough into it from the right.
// The tests run in order, so a box starting below the block can be accepted before the tall shapes
// are refused.
int WORD_Contain(const RCMODE *mode, const RCRECT &block, int kind, const RCRECT &box) {
  const int w = Width(box), h = Height(box);
  if ((mode->mixMode & 0x3) && h < 8 && w <= 7) return 0;
  if (box.top >= block.bottom && (box.left < block.left || box.right < block.right)) return 1;
  if ((kind == 2 && box.top < block.bottom - Height(block) / 4) ||
      (h > 0 && WORD_DecideHV(box) == 2 && box.top + h / 4 < block.bottom))
    return 0;
  if (box.left < block.left || box.right < block.right) return 1;
  // The overlap must exceed 0.7 of the narrower width. For a block from 0 to 20, a box from 5 to
  // 25 passes (150 > 140) and one from 10 to 30 does not. A zero width counts as 7.
  int m = Width(block) < w ? Width(block) : w;
  if (m == 0) m = 7;
  return (block.right - box.left) * 10 > 7 * m ? 1 : 0;
}

BLOCK *WORD_BlockSegment(RCMODE *mode, const RCINK *ink, int t, int S, int *count) {
  *count = 0;
  const int n = ink->nStrokes;
  if (n <= 0 || n >= RC_MAX_STROKES) return nullptr;
  // These boxes must already be filled for this ink by WORD_CharSizeEstimation.
  const RCRECT *boxes = _udRectBound;
  // A dummy head on the stack, so the first block is linked like the others; the list proper
  // starts at head.next and goes to the caller.
  BLOCK head{};
  BLOCK *last = &head;
  RCRECT block = boxes[0];
  int first = 0, flag = 0;
  auto close = [&](int end) {
    const i16 tl[2] = {block.top, block.left};
    const i16 rb[2] = {block.right, block.bottom};
    BLOCK *b = WORD_InsertBlock(last, tl, rb, WORD_DecideHV(block), first, end);
    if (b == nullptr) return false;
    last = b;
    ++*count;
    return true;
  };
  auto overlaps = [&](const RCRECT &B) {
    return block.right - t >= B.left || WORD_Contain(mode, block, WORD_DecideHV(block), B);
  };
  auto restart = [&](int i) {
    if (!close(i)) return false;
    block = boxes[i];
    first = i;
    return true;
  };
  for (int i = 1; i < n; ++i) {
    const RCRECT &B = boxes[i];
    bool ok = true;
    if (overlaps(B)) {
      // The union is tried on a copy, so a refusal leaves the block as it was to be closed. The
      // stroke count test keeps a block to 16 strokes.
      RCRECT merged = block;
      if (!WORD_MakeRect(mode, &merged, &B, S, flag) || i - first >= kMaxBlockStrokes) ok = restart(i);
      else block = merged;
    } else if (boxes[i - 1].top < B.bottom) {
      // The stroke misses the block, but a later one may touch it, as when a distant part of a
      // character is written first. The strokes from i up to that one then join together.
      int found = -1;
      for (int k = i + 1; k < n && k - first < kMaxBlockStrokes; ++k) {
        // In multi-line mode a jump left of more than 1.5 * S suggests a new line and ends the
        // search, unless the strokes so far span less than 3 * S and the ink passes as one Hangul
        // character. The flag then stays set for later unions.
        if ((mode->recogMode & 0x800000) && boxes[k].right < boxes[k - 1].left &&
            2 * (boxes[k - 1].left - boxes[k].left) > 3 * S) {
          if (boxes[k - 1].right - boxes[0].left >= 3 * S) break;
          flag = IsGoodOneHangul(mode, ink);
          if (!flag) break;
        }
        if (overlaps(boxes[k])) {
          found = k;
          break;
        }
      }
      if (found < 0) {
        ok = restart(i);
      } else {
        RCRECT merged = block;
        bool all = true;
        // One refused union rejects the whole group, and the block is closed before stroke i.
        for (int k = i; k <= found && all; ++k) all = WORD_MakeRect(mode, &merged, &boxes[k], S, flag) != 0;
        if (all) {
          block = merged;
          i = found;
        } else {
          ok = restart(i);
        }
      }
    } else {
      ok = restart(i);
    }
    if (!ok) {
      WORD_FreeBlock(head.next);
      *count = 0;
      return nullptr;
    }
  }
  if (!close(n)) {
    WORD_FreeBlock(head.next);
    *count = 0;
    return nullptr;
  }
  return head.next;
}

// Decides whether A and B are parts of one character, judging by the block G that follows them.
bool ThreeBlockCheck(const BLOCK *A, const BLOCK *B, const BLOCK *G, int H, int Q) {
  const RCRECT *boxes = _udRectBound;
  const RCRECT &a = A->box, &b = B->box, &g = G->box;
  if (B->kind == 1 && G->kind != 2 && boxes[A->end - 1].top < boxes[B->first].bottom && b.right <= g.left + 1)
    return true;
  // D stands for the upper part of G: its first stroke, joined with the second when the first is a
  // long flat bar.
  RCRECT D = boxes[G->first];
  if (Width(D) > 4 * Height(D) && G->end - G->first >= 2) WORD_UniteRect(&D, boxes[G->first + 1]);
  // B is low and G begins above it. The gap before B must be under 0.3 * Q, for example under 18
  // when Q is 60, and smaller than B's height plus the gap after it.
  if (Height(b) <= H / 4 && D.bottom < b.top)
    return b.left - a.right < Height(b) + (g.left - b.right) && b.bottom - Q / 3 < D.top &&
           10 * (b.left - a.right) < 3 * Q;
  return a.bottom - Height(a) / 2 < b.top && D.bottom < b.top && 10 * (b.left - a.right) < 3 * Q;
}

bool TwoBlockCheck(const BLOCK *A, const BLOCK *B, int i, bool edge, int H, int W) {
  const RCRECT &a = A->box, &b = B->box;
  // An undersized block at either end of the word joins its neighbour; under a third of the
  // average in one direction is enough. Elsewhere B must lie wholly below A.
  if (i == 0 && edge && (3 * Height(a) < H || 3 * Width(a) < W)) return true;
  if (i > 0 && edge && (3 * Height(b) < H || 3 * Width(b) < W)) return true;
  return a.bottom < b.top;
}

// Strokes of neighbouring blocks are consecutive, so moving the end is enough. B is freed, and
// pointers to it must not be used afterwards.
void Absorb(BLOCK *A, const RCRECT &box, int kind) {
  BLOCK *B = A->next;
  A->box = box;
  A->end = B->end;
  A->next = B->next;
  A->kind = kind;
  tavExtFree(B);
}

// Joins blocks that are parts of one character and returns how many went, which the caller
// subtracts from n. The list runs on into the next word, so both passes count their steps to stay
// within the n blocks of this one.
int WORD_MergeBasicBlock(const RCMODE *mode, BLOCK *first, int n, int H, int W, int Q) {
  if ((mode->mixMode & 0x3) || (mode->recogMode & kJamoBits)) return 0;
  int merges = 0;
  BLOCK *A = first;
  for (int step = 0; step < n - 2 && A != nullptr; ++step) {
    BLOCK *B = A->next;
    if (B == nullptr || B->next == nullptr) break;
    RCRECT u = A->box;
    if (WORD_MakeRect(mode, &u, &B->box, 0, 0) && ThreeBlockCheck(A, B, B->next, H, Q)) {
      // A stays in place after a join, so it can absorb the following block as well.
      Absorb(A, u, 12);
      ++merges;
    } else {
      A = B;
    }
  }
  const int r = n - merges;
  A = first;
  for (int i = 0; i <= r - 2 && A != nullptr && A->next != nullptr; ++i) {
    BLOCK *B = A->next;
    RCRECT u = A->box;
    if (WORD_MakeRect(mode, &u, &B->box, Q, 0) && TwoBlockCheck(A, B, i, i == 0 || i == r - 2, H, W)) {
      Absorb(A, u, 0);
      ++merges;
    } else {
      A = B;
    }
  }
  return merges;
}

// Compatibility jamo that occur only as final consonants. Doubled consonants such as 0x3132 are
// left out, since they can also begin a syllable.
bool FinalOnlyCluster(u16 c) {
  return c == 0x3133 || c == 0x3135 || c == 0x3136 || (c >= 0x313A && c <= 0x3140) || c == 0x3144;
}


MCELL *WORD_CharacterSegmentation(RCMODE *mode, const RCINK *ink, const CFORM *form, int Q) {
  // Works on a copy with Unicode output forced, which the test in FinalOnlyCluster relies on; the
  // caller's mode is untouched.
  RCMODE copy = *mode;
  copy.nCand = RC_MAX_CANDS;
  copy.recogMode |= RC_MODE_UNICODE;
  const int N = form->count;
  MCELL *matrix = WORD_AllocMatrix(N);
  if (matrix == nullptr) return nullptr;
  TLIB_memset(&_udInkC, 0, sizeof(_udInkC));
  const bool jamo = (copy.recogMode & kJamoBits) != 0, syllable = (copy.recogMode & kSyllableBits) != 0;

  for (int s = 0; s < N; ++s) {
    for (int e = s; e < N; ++e) {
      const int first = form->bounds[s], end = form->bounds[e + 1];
      // A run of more than 16 strokes gets no reading, and its cell stays as allocated.
      if (end - first > kMaxBlockStrokes || !WORD_CopyInkToRecdata(ink, &_udInkC, first, end)) continue;
      RCRECT box;
      GetBoundRect(&box, form, s, e);
      RCRESULT *R = static_cast<RCRESULT *>(tavExtMalloc(sizeof(RCRESULT)));
      if (R == nullptr) {
        // Wraps the matrix so that the ordinary release routine also frees the results stored so
        // far.
        MATRIXLST word{static_cast<i16>(N), nullptr, matrix};
        WORD_FreeMATRIXLST(&word, 1);
        return nullptr;
      }
      tavInitResult(R);
      if (e - s + 1 <= 4 && jamo) {
        // A cluster that can only end a syllable is no reading on its own, so it is discarded like
        // a failure.
        if (!tavRecognizeHangulJasoIn(&copy, ink, first, end, &_udInkC, R) || WORD_CandCount(R) == 0 ||
            FinalOnlyCluster(R->cand[0].code))
          tavInitResult(R);
      }
      if (syllable) {
        // J keeps the jamo reading while R is reused for the syllable reading.
        RCRESULT J = *R;
        tavInitResult(R);
        RCMODE han = copy;
        han.recogMode &= ~kJamoBits;
        // The ink is copied again because the jamo recognizer was handed the same buffer.
        if (!WORD_CopyInkToRecdata(ink, &_udInkC, first, end) || !tavRecognizeHangul(&han, &_udInkC, R, nullptr))
          tavInitResult(R);
        if (jamo && (WORD_CandCount(&J) > 0 || WORD_CandCount(R) > 0)) {
          // R is both a source and the output of the choice, so the syllable reading is copied
          // first.
          const RCRESULT S = *R;
          FindBestCand(&S, &J, JASORUN{s, e, N, Q, box, &_udInkC, matrix}, R);
        }
      }
      if (WORD_CandCount(R) == 0) {
        tavExtFree(R);
        continue;
      }
      R->cand[0].box = box;
      MCELL &cell = Cell(matrix, s, e, N);
      // The cell takes over the result; empty ones were freed above.
      cell.result = R;
      cell.distance = R->cand[0].dist;
    }
    if (WORD_SkipUnreachedRow(matrix, s, N)) ++s;
  }
  if (jamo && syllable) WORD_MixJasoEmoProcess(&copy, matrix, N);
  WORD_CalcCharAccDist(matrix, N);
  return matrix;
}

// The results of the connected-writing or Hangul reading of a word: the
// level of their mean first distance.
int MeanLevel(const RCRESULT *r, int n, int scale) {
  // n must be above 0 because of the division; MIX_WordRecognition tests both counts before
  // calling.
  i16 sum = 0;
  for (int p = 0; p < n; ++p) sum = static_cast<i16>(sum + r[p].cand[0].dist);
  return tavGetConfidenceLevel(sum / n, scale);
}

void Gap(RCRESULT *r) {
  tavInitResult(r);
  r->count = 1;
  r->cand[0].code = RC_SPACE_CODE;
  r->cand[0].dist = 0;
}

}  // namespace

// Keeps the ends and turning points of each stroke, plus at most one middle point on a longer
// piece. A one-point stroke comes out as two points, so the output can run ahead of the input and
// dst must be a different ink from src.
void WORD_Preprocessing(const RCINK *src, RCINK *dst) {
  _cMinWLength = 4;
  _cMinHLength = 4;
  static TURN turns[kMaxTurns];
  dst->nStrokes = src->nStrokes;
  int out = 0;
  dst->strokeStart[0] = 0;
  for (int s = 0; s < src->nStrokes && s < RC_MAX_STROKES - 1; ++s) {
    const int F = src->strokeStart[s], E = src->strokeStart[s + 1] - 1;
    const RCPOINT *p = src->points;
    const int begin = out;
    if (E >= F) {
      const int n = TurningPoints(p, F, E, turns);
      dst->points[out++] = p[turns[0].index];
      int u = turns[0].index;
      bool middle = false;
      for (int k = 1; k < n;) {
        const int v = turns[k].index;
        if (!Far(p[v], dst->points[out - 1])) {
          ++k;
          continue;
        }
        // The turn itself is taken when a middle point has just been placed or fewer than two
        // points lie between.
        if (middle || v - u < 3 || (p[v].x == p[u].x && p[v].y == p[u].y)) {
          dst->points[out++] = p[v];
          u = v;
          middle = false;
          ++k;
          continue;
        }
        const int m = PREP_GetMiddlePoint(p, u, v);
        if (m == 0 || !Far(p[m], p[u])) {
          dst->points[out++] = p[v];
          u = v;
          middle = false;
          ++k;
        } else {
          // k is not advanced, so the same turn is looked at again with middle set.
          dst->points[out++] = p[m];
          u = m;
          middle = true;
        }
      }
      // The stroke ends exactly where it was drawn, and any stroke with points keeps at least two.
      if (out - begin == 1) dst->points[out++] = p[E];
      else dst->points[out - 1] = p[E];
    }
    dst->strokeStart[s + 1] = static_cast<i16>(out);
  }
  dst->nPoints = static_cast<i16>(out);
}

int tavRecognizeSentenceIn(RCMODE *mode, RCINK *ink, RCRESULT *results, int maxResults) {
  _nWordCount = 0;
  if (mode == nullptr || ink == nullptr || results == nullptr || ink->nStrokes <= 0 ||
      ink->nStrokes >= RC_MAX_STROKES)
    return 0;
  // Blocks are cut from the reduced ink, while the recognizers further down read the original
  // strokes by the same numbers.
  WORD_Preprocessing(ink, &_udTavWdata);
  i16 W = 0, H = 0;
  WORD_CharSizeEstimation(_udRectBound, &_udTavWdata, &W, &H);
  const int S = W > H ? W : H;
  // A quarter of the character size, rounded with halves going up: 9 gives 2 and 10 gives 3.
  int t = S / 4;
  if (S % 4 == 2 || S % 4 == 3) ++t;
  int blocks = 0;
  _pudBasicBlock = WORD_BlockSegment(mode, ink, t, S, &blocks);
  if (_pudBasicBlock == nullptr) return 0;
  const int h = WORD_AverageHeight(_pudBasicBlock, H);
  const int w = WORD_AverageWidth(_pudBasicBlock, W);
  // A mean that counts the larger side twice: 30 and 60 give 50.
  const int Q = ((h < w ? h : w) + 2 * (h > w ? h : w)) / 3;
  int gap = WORD_NO_GAP;
  if ((mode->recogMode & 0x400000) && !IsGoodOneHangul(mode, ink)) gap = WORD_AverageHorizontalGap(_pudBasicBlock, Q);

  for (BLOCK *block = _pudBasicBlock; block != nullptr && _nWordCount < WORD_MAX_WORDS;) {
    int n = 0;
    BLOCK *next = WORD_GetNextBlockSegment(mode, block, &n, gap, Q);
    // Merging frees blocks of this word only, so next, fetched before it, stays usable.
    const int m = WORD_MergeBasicBlock(mode, block, n, h, w, Q);
    CFORM *form = WORD_Blklist2cForm(block, n - m);
    if (form == nullptr) break;
    MATRIXLST &word = _udMList[_nWordCount++];
    word.count = static_cast<i16>(n - m);
    word.form = form;
    word.matrix = (mode->mixMode & 0x3) ? nullptr : WORD_CharacterSegmentation(mode, ink, form, Q);
    block = next;
  }

  const int count = WORD_MATRIX2RCRESULT(mode, _udMList, _nWordCount, results, maxResults);
  WORD_FreeLine(&_pudBasicBlock);
  if (!(mode->recogMode & RC_MODE_UNICODE)) WORD_ChangeHangulCode(mode, results, maxResults);
  return count;
}

int MIX_WordRecognition(RCMODE *rc, RCINK *ink, RCRESULT *out, int max) {
  if (max < 0) return 0;
  RCRESULT *latin = static_cast<RCRESULT *>(tavExtMalloc(sizeof(RCRESULT) * WORD_MAX_WORDS));
  RCRESULT *hangul = static_cast<RCRESULT *>(tavExtMalloc(sizeof(RCRESULT) * WORD_MAX_WORDS));
  if (latin == nullptr || hangul == nullptr) {
    tavExtFree(latin);
    tavExtFree(hangul);
    return 0;
  }
  TLIB_memset(latin, 0, sizeof(RCRESULT) * WORD_MAX_WORDS);
  TLIB_memset(hangul, 0, sizeof(RCRESULT) * WORD_MAX_WORDS);
  const u32 saved = rc->recogMode;
  // Each reading runs with the other script's bits cleared in the caller's mode, which is put back
  // right after both.
  rc->recogMode = saved & ~kSyllableBits;
  const int nL = RUNON_WordRecognition(rc, ink, latin, WORD_MAX_WORDS);
  rc->recogMode = saved & ~0xc0u;
  const int nH = tavRecognizeSentenceIn(rc, ink, hangul, WORD_MAX_WORDS);
  rc->recogMode = saved;
  // Levels grow with the distance; the decision below weighs how good
  // each reading is, so it runs on 101 - level.
  int L = nL > 0 ? 101 - MeanLevel(latin, nL, 448) : 0;
  const int H = nH > 0 ? 101 - MeanLevel(hangul, nH, 32) : 0;
  // The layout of the Latin boxes counts only when the readings are within 20 of each other and
  // not both above 80. State 5, touching boxes, changes nothing.
  if (nL > 0 && nH > 0 && !(L > 80 && H > 80) && H - L >= -20 && H - L <= 20) {
    const int state = tavGetArrangeState(latin, nL);
    if (state == 1) L += 5;
    else if (state == 0) L -= 20;
  }
  // A good Hangul reading wins a near tie. With L 76 and H 74 in state 5 Hangul is kept, but in
  // state 1 L rises to 81, the lead is 7 and Latin wins.
  const bool keepHangul = nH > 0 && (nL <= 0 || L < H || (H > 70 && L - H < 5));
  const RCRESULT *kept = keepHangul ? hangul : latin;
  int n = keepHangul ? nH : nL;
  if (n > max) n = max;
  for (int p = 0; p < n; ++p) out[p] = kept[p];
  tavExtFree(latin);
  tavExtFree(hangul);
  return n;
}

int RecognizeByWord(RCMODE *rc, RCINK *ink, RCRESULT *out, int max) {
  if (rc == nullptr || ink == nullptr || out == nullptr || max <= 0 || ink->nStrokes <= 0 ||
      ink->nStrokes >= RC_MAX_STROKES)
    return 0;
  WORD_Preprocessing(ink, &_udTavWdata);
  i16 w = 0, h = 0;
  WORD_CharSizeEstimation(_udRectBound, &_udTavWdata, &w, &h);
  const int size = (w + h) / 2;
  int *lines = nullptr;
  int nLines = GetLineSeparate(rc, &_udTavWdata, _udRectBound, &lines, size);
  if (nLines <= 0 || lines == nullptr) {
    tavExtFree(lines);
    return 0;
  }
  // Two lines may be the upper and lower parts of one syllable. When the first line is short, the
  // whole ink is tried as one character, and a distance below 112 joins the lines.
  if (nLines == 2 && (rc->recogMode & kSyllableBits) && lines[1] >= 1 &&
      _udRectBound[lines[1] - 1].right < _udRectBound[0].left + 3 * size && Ink2InkC(&_udInkC, ink)) {
    RCMODE han = *rc;
    han.recogMode &= ~0x10000001u;
    RCRESULT r;
    tavInitResult(&r);
    if (tavRecognizeHangul(&han, &_udInkC, &r, nullptr) && WORD_CandCount(&r) > 0 && r.cand[0].dist < 112) {
      lines[1] = ink->nStrokes;
      nLines = 1;
    }
  }

  RCINK *word = static_cast<RCINK *>(tavExtMalloc(sizeof(RCINK)));
  if (word == nullptr) {
    tavExtFree(lines);
    return 0;
  }
  int used = 0;
  for (int l = 0; l < nLines && used < max; ++l) {
    if (lines[l] >= lines[l + 1]) continue;  // a line of no strokes
    int *words = nullptr;
    int nWords = 1;
    // Without the word-splitting bit 0x400000, the whole line is handled as one word.
    int single[2] = {lines[l], lines[l + 1]};
    if (rc->recogMode & 0x400000) {
      nWords = GetSpaceSeparate(&_udTavWdata, lines[l], lines[l + 1], _udRectBound, size, &words);
      if (nWords <= 0 || words == nullptr) {
        tavExtFree(words);
        continue;
      }
    }
    const int *split = words != nullptr ? words : single;
    for (int k = 0; k < nWords && used < max; ++k) {
      if (!SeparateInkIndex(word, ink, split[k], split[k + 1])) continue;
      int n;
      if ((rc->recogMode & kSyllableBits) && (rc->recogMode & 0xc0)) n = MIX_WordRecognition(rc, word, out + used, max - used);
      else n = RUNON_WordRecognition(rc, word, out + used, max - used);
      if (n > 0) used += n;
      // A space goes between words even if the word before it gave no result, but not after the
      // last word of a line.
      if (k + 1 < nWords && used <= 18 && used < max) Gap(&out[used++]);
    }
    tavExtFree(words);
    if ((rc->recogMode & 0x800000) && l + 1 < nLines && l <= 18 && used < max) Gap(&out[used++]);
    // MIX_WordRecognition may have replaced the reduced ink with that of a single word, and the
    // next line's split needs the whole ink again.
    WORD_Preprocessing(ink, &_udTavWdata);
  }
  tavExtFree(word);
  tavExtFree(lines);
  return used;
}
