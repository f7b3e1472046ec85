/*
 * Measures and groups the stroke blocks of a word, scores its possible segmentations and adjusts
 * candidate distances by box position. A BLOCK chain feeds the averages, the gap threshold and the
 * segment cut; WORD_Blklist2cForm copies it into arrays that WORD_IsConnectedBlk indexes by block.
 * Matrix cell (r, c) with r <= c is one character made of blocks r to c, while cells below the
 * diagonal hold ranked start blocks in their grade. WORD_CalcCharAccDist writes those rankings, so
 * results and distances must be set before it and WORD_GetRowNthgrade used after it.
 */
#include "driver/wordtool.h"

#include "classifier/tavclass.h"
#include "driver/memtool.h"
#include "driver/tlibc.h"

namespace {

constexpr int kMaxBoxes = 99;
constexpr int kMaxSegmentBlocks = 50;

int Min(int a, int b) { return a < b ? a : b; }
int Max(int a, int b) { return a > b ? a : b; }
int Abs(int a) { return a < 0 ? -a : a; }
i16 Sat16(int v) { return static_cast<i16>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

MCELL &Cell(MCELL *m, int r, int c, int W) { return m[r * W + c]; }
const MCELL &Cell(const MCELL *m, int r, int c, int W) { return m[r * W + c]; }

void Unite(RCRECT *into, const RCRECT &b) {
  if (b.top < into->top) into->top = b.top;
  if (b.left < into->left) into->left = b.left;
  if (b.right > into->right) into->right = b.right;
  if (b.bottom > into->bottom) into->bottom = b.bottom;
}

// The penalty of the block rules: 5000 rules the first candidate out,
// any other value moves the whole list.
void ApplyPenalty(RCRESULT *res, int penalty) {
  // A null list is accepted, so WORD_AttachBlk can be called for its return value alone.
  if (res == nullptr) return;
  if (penalty == RC_WORST_DIST) res->cand[0].dist = RC_WORST_DIST;
  else tavAddResScore(res, penalty);
}

}  // namespace

int WORD_GetCLinMCELL(MCELL *matrix, int r, int c, int W, int raw, int *out) {
  MCELL &cell = Cell(matrix, r, c, W);
  // This writes to the matrix even on a plain read; a grade of 0 would make the division below
  // undefined.
  if (cell.grade == 0) cell.grade = 1;
  // Tenths of distance per character make readings of different length comparable: 70 over 4
  // characters gives 175, 50 over 2 gives 250.
  int v = raw ? cell.distance : 10 * cell.distance / cell.grade;
  if (out != nullptr) *out = v;
  return v;
}

// Gives the start block ranked n-th for a character ending at block c, n running from 1 to c + 1.
// With W = 3, c = 2 and n = 1 it reads cell (1, 0).
int WORD_GetRowNthgrade(const MCELL *matrix, int c, int n, int W) {
  return Cell(matrix, W - c - 1 + n, W - c - 1, W).grade;
}

// Number of characters in the reading whose last character ends at c and has the n-th ranked
// start.
int WORD_GetNblk(const MCELL *matrix, int c, int n, int W) {
  return Cell(matrix, WORD_GetRowNthgrade(matrix, c, n, W), c, W).grade;
}

// Drops the characters that start at block r. Cells left of the diagonal are spared because they
// hold rankings, and grades stay as they were.
int WORD_FillUnknown(MCELL *matrix, int r, int W) {
  for (int c = r; c < W; ++c) {
    MCELL &cell = Cell(matrix, r, c, W);
    tavExtFree(cell.result);
    cell.result = nullptr;
    cell.distance = WORD_EMPTY_CELL;
  }
  return 1;
}

MCELL *WORD_AllocMatrix(int N) {
  // The extra row is for the rankings, whose last entry lies in row N for every end block.
  const size_t cells = static_cast<size_t>(N) * N + N;
  MCELL *matrix = static_cast<MCELL *>(tavExtMalloc(sizeof(MCELL) * cells));
  if (matrix == nullptr) return nullptr;
  TLIB_memset(matrix, 0, sizeof(MCELL) * cells);
  for (size_t k = 0; k < cells; ++k) matrix[k].distance = WORD_EMPTY_CELL;
  return matrix;
}

int WORD_SkipUnreachedRow(MCELL *matrix, int s, int N) {
  for (int r = 0; r <= s; ++r)
    if (Cell(matrix, r, s, N).result != nullptr) return 0;
  if (s + 1 >= N) return 0;
  WORD_FillUnknown(matrix, s + 1, N);
  return 1;
}

// Replaces each character's own distance by the total of the best reading that ends with it, and
// its grade by the number of characters read. It adds in place, so run it once per matrix, with
// grades at 0 beforehand. End blocks go in ascending order because column i reads the finished
// totals of the columns before it.
void WORD_CalcCharAccDist(MCELL *matrix, int W) {
  if (matrix == nullptr || W < 1) return;
  for (int i = 0; i < W; ++i) {
    const int a = W - i;
    const int k = a - 1;
    // The ranking for end block i starts as 0, 1, ..., i.
    for (int r = a; r <= W; ++r) Cell(matrix, r, k, W).grade = static_cast<i16>(r - a);
    Cell(matrix, 0, i, W).grade = 1;
    int best = 0;
    for (int j = 0; j < i; ++j) {
      // A character starting at j + 1 continues the best reading that ends at block j.
      int e = WORD_GetRowNthgrade(matrix, j, 1, W);
      const MCELL &prev = Cell(matrix, e, j, W);
      MCELL &cell = Cell(matrix, j + 1, i, W);
      // Two empty cells (30000 each) do not fit 16 bits: the sum saturates.
      cell.distance = Sat16(cell.distance + prev.distance);
      cell.grade = Sat16(prev.grade + cell.grade + 1);
      // The strict comparison keeps the earlier start block on a tie.
      if (WORD_GetCLinMCELL(matrix, j + 1, i, W, 0, nullptr) <
          WORD_GetCLinMCELL(matrix, best, i, W, 0, nullptr))
        best = j + 1;
    }
    // Swaps the best start into first place; the 0 that stood there moves to its old place. The
    // other starts are not sorted by score.
    Cell(matrix, a, k, W).grade = static_cast<i16>(best);
    Cell(matrix, best + a, k, W).grade = 0;
  }
}

BLOCK *WORD_InsertBlock(BLOCK *after, const i16 topLeft[2], const i16 rightBottom[2], int value,
                        int first, int end) {
  BLOCK *b = static_cast<BLOCK *>(tavExtMalloc(sizeof(BLOCK)));
  if (b == nullptr) return nullptr;
  b->first = static_cast<i16>(first);
  b->end = static_cast<i16>(end);
  // RCRECT runs top, left, right, bottom, so topLeft is (y, x) but rightBottom is (x, y).
  b->box = RCRECT{topLeft[0], topLeft[1], rightBottom[0], rightBottom[1]};
  b->kind = value;
  b->next = nullptr;
  if (after != nullptr) {
    b->next = after->next;
    after->next = b;
  }
  return b;
}

// Merges box into rect and returns 1, or returns 0 and leaves rect untouched.
int WORD_MakeRect(const RCMODE *rc, RCRECT *rect, const RCRECT *box, int width, int keep) {
  // In this mode a box wholly to the left may not stretch the span beyond 1.5 widths: a width of
  // 20 allows 30.
  if ((rc->recogMode & 0x800000) && width != 0 && box->right < rect->left && keep == 0 &&
      2 * (rect->right - box->left) > 3 * width)
    return 0;
  RCRECT u = *rect;
  Unite(&u, *box);
  if ((u.bottom - u.top) * 3 < u.right - u.left) return 0;
  if (rect->right - box->left > 3 * Max(rect->right - rect->left, rect->bottom - rect->top)) return 0;
  *rect = u;
  return 1;
}

// Starts from an inverted rectangle, which is what the caller gets back if a > b.
void GetBoundRect(RCRECT *out, const CFORM *form, int a, int b) {
  *out = RCRECT{32767, 32767, 0, 0};
  for (int k = a; k <= b; ++k) Unite(out, form->boxes[k]);
}

// Tells whether a block outside a..b lies within gap columns of the group's box, looking only at
// neighbours within the stroke limit.
int WORD_IsConnectedBlk(const CFORM *form, int a, int b, int gap, int type, int limit) {
  const int n = form->count;
  if (a == 0 && b == n - 1) return 0;
  RCRECT u;
  GetBoundRect(&u, form, a, b);
  int lo = a;
  while (lo - 1 >= 0 && form->bounds[b] - form->bounds[lo - 1] + 1 <= limit) --lo;
  // The bound hi + 1 < n also keeps bounds[hi + 2] within its count + 1 entries.
  int hi = b;
  while (hi + 1 < n && form->bounds[hi + 2] - form->bounds[b + 1] + 1 <= limit) ++hi;
  for (int k = lo; k <= hi; ++k) {
    if (k >= a && k <= b) continue;
    const RCRECT &nb = form->boxes[k];
    if (type == 1 && nb.left < u.left && nb.right < u.right) continue;
    if (type == 2 && nb.left > u.left && nb.right > u.right) continue;
    // Counts the empty columns between the boxes; when they overlap it is minus the shared
    // columns.
    int distance = Max(u.left, nb.left) - Min(u.right, nb.right) - 1;
    if (distance <= gap) return 1;
    // The overlap equals the narrower width, so one box lies within the other's columns. This
    // connects them even when gap is very negative: 42..44 against 40..50 gives -3, with width 3.
    if (distance < 0 && -distance == Min(WORD_GetRectWidth(&u), WORD_GetRectWidth(&nb))) return 1;
  }
  return 0;
}

int WORD_AverageWidth(const BLOCK *list, int w) {
  if (list == nullptr) return 0;
  int sum = 0, n = 0;
  for (const BLOCK *b = list; b != nullptr; b = b->next) {
    int width = b->box.right - b->box.left;
    if (width >= w) {
      sum += width;
      ++n;
    }
  }
  return n == 0 ? w : sum / n;
}

// Averages the tallest height, at least h, with the mean of the heights above h / 2. For h = 30
// and heights 10, 20 and 40 that is (40 + 30) / 2 = 35.
int WORD_AverageHeight(const BLOCK *list, int h) {
  int tallest = h, sum = 0, n = 0;
  for (const BLOCK *b = list; b != nullptr; b = b->next) {
    int height = b->box.bottom - b->box.top;
    tallest = Max(tallest, height);
    if (2 * height > h) {
      sum += height;
      ++n;
    }
  }
  if (n == 0) return 2 * h / 3;
  return (tallest + sum / n) / 2;
}

// Splits the values between two centres; centers brings in the starting points and takes the
// result. Means are truncated to integers.
void WORD_K_Means(i16 centers[2], const i16 *values, int n) {
  // Each round moves a centre to a member mean; the assignment settles in
  // far fewer rounds than values, the bound only guards odd inputs.
  for (int round = 0; round < n + 2; ++round) {
    int sum[2] = {0, 0}, count[2] = {0, 0};
    for (int i = 0; i < n; ++i) {
      int side = Abs(values[i] - centers[0]) < Abs(values[i] - centers[1]) ? 0 : 1;
      sum[side] += values[i];
      ++count[side];
    }
    bool changed = false;
    for (int s = 0; s < 2; ++s) {
      // A centre without members stays put, which also avoids a division by zero.
      if (count[s] == 0) continue;
      i16 mean = static_cast<i16>(sum[s] / count[s]);
      if (mean != centers[s]) changed = true;
      centers[s] = mean;
    }
    if (!changed) return;
  }
}

// Finds the block distance above which a line should be split, or WORD_NO_GAP when the gaps show
// no clear split. With h = 30 and gaps 4 and 50, the list 1, 4, 30 settles at centres 2 and 30 and
// yields 29.
int WORD_AverageHorizontalGap(const BLOCK *list, int h) {
  if (list == nullptr) return 0;
  int n = 1;
  for (const BLOCK *b = list; b != nullptr; b = b->next) ++n;
  i16 *gaps = static_cast<i16 *>(tavExtMalloc(sizeof(i16) * n));
  if (gaps == nullptr) return WORD_NO_GAP;
  int count = 0;
  // The seed gap of 1 gives the small cluster a member even if there is just one real gap.
  gaps[count++] = 1;
  // This start value keeps the first block from producing a gap.
  int prevRight = 32767, largest = 0;
  for (const BLOCK *b = list; b != nullptr; b = b->next) {
    if (b->box.left > prevRight) {
      int g = b->box.left - prevRight;
      gaps[count++] = static_cast<i16>(g);
      largest = Max(largest, g);
    }
    prevRight = b->box.right;
  }
  int threshold = WORD_NO_GAP;
  if (count > 1 && largest >= h / 3) {
    TLIB_qsort(gaps, count, sizeof(i16), tav_compare);
    // Capping at h after the sort keeps the order and stops one huge gap from pulling the second
    // centre away.
    for (int i = 0; i < count; ++i)
      if (gaps[i] > h) gaps[i] = static_cast<i16>(h);
    i16 centers[2] = {gaps[0], gaps[count - 1]};
    WORD_K_Means(centers, gaps, count);
    for (int i = 0; i < count; ++i) {
      if (Abs(gaps[i] - centers[1]) < Abs(gaps[i] - centers[0])) {
        // One less than the gap, so that a "distance > threshold" test still splits there; never
        // below 2 h / 3.
        threshold = gaps[i] > 2 * h / 3 ? gaps[i] - 1 : 2 * h / 3;
        break;
      }
    }
  }
  tavExtFree(gaps);
  return threshold;
}

// Returns the first block of the next segment, or null at the end of the list, with this segment's
// length in count. Each block is compared only with the one before it.
BLOCK *WORD_GetNextBlockSegment(const RCMODE *rc, BLOCK *block, int *count, int gap, int w) {
  *count = 1;
  if (block == nullptr) return nullptr;
  const bool mirrored = (rc->mixMode & 0x4) != 0;
  BLOCK *prev = block;
  BLOCK *cur = block->next;
  while (cur != nullptr) {
    const RCRECT &p = prev->box;
    const RCRECT &c = cur->box;
    if (!mirrored) {
      if (c.left - p.right > gap) break;
      // A jump back to the left also ends the segment once it spans more than 1.5 w.
      if (c.right < p.left && 2 * (p.right - c.left) > 3 * w) break;
    } else {
      if (p.left - c.right > gap) break;
      if (c.left < p.right && 2 * (p.left - c.right) > 3 * w) break;
    }
    if (*count >= kMaxSegmentBlocks) break;
    ++*count;
    prev = cur;
    cur = cur->next;
  }
  return cur;
}

CFORM *WORD_Blklist2cForm(const BLOCK *list, int n) {
  if (n < 1) return nullptr;
  CFORM *form = static_cast<CFORM *>(tavExtMalloc(sizeof(CFORM)));
  if (form == nullptr) return nullptr;
  form->bounds = static_cast<i16 *>(tavExtMalloc(sizeof(i16) * (n + 1)));
  form->boxes = static_cast<RCRECT *>(tavExtMalloc(sizeof(RCRECT) * n));
  // Both pointers are assigned before this test, so WORD_FreeCFORM never reads an unset one.
  if (form->bounds == nullptr || form->boxes == nullptr) {
    WORD_FreeCFORM(form);
    return nullptr;
  }
  int k = 0;
  for (const BLOCK *b = list; b != nullptr && k < n; b = b->next, ++k) {
    form->bounds[k] = b->first;
    // The next block's first overwrites this end, so only the last block's end remains; the runs
    // must therefore adjoin.
    form->bounds[k + 1] = b->end;
    form->boxes[k] = b->box;
  }
  form->count = static_cast<i16>(k);
  return form;
}

void WORD_CharSizeEstimation(RCRECT *boxes, const RCINK *ink, i16 *w, i16 *h) {
  TLIB_memset(boxes, 0, sizeof(RCRECT) * kMaxBoxes);
  int wMax = 0, hMax = 0;
  for (int s = 0; s < ink->nStrokes && s < kMaxBoxes; ++s) {
    RCRECT r{32767, 32767, 0, 0};
    for (int p = ink->strokeStart[s]; p < ink->strokeStart[s + 1] && p < RC_MAX_POINTS; ++p) {
      const RCPOINT &pt = ink->points[p];
      if (pt.y < r.top) r.top = pt.y;
      if (pt.x < r.left) r.left = pt.x;
      if (pt.x > r.right) r.right = pt.x;
      if (pt.y > r.bottom) r.bottom = pt.y;
    }
    boxes[s] = r;
    // A stroke without points keeps its inverted box and does not count towards the maxima.
    if (r.right >= r.left) wMax = Max(wMax, r.right - r.left);
    if (r.bottom >= r.top) hMax = Max(hMax, r.bottom - r.top);
  }
  *w = static_cast<i16>(wMax);
  *h = static_cast<i16>(hMax);
}

void WORD_DivideDistance(RCRESULT *list, int n) {
  if (list == nullptr || n <= 0 || list->count <= 0) return;
  int d = list->cand[0].dist;
  // One shift for the whole list preserves the differences: 800 and 1000 with n = 4 become 200 and
  // 400.
  tavAddResScore(list, d / n - d);
}

int WORD_IsDifferent(const i16 a[2], const i16 b[2]) { return a[0] != b[0] || a[1] != b[1] ? 1 : 0; }

int tav_compare(const void *a, const void *b) {
  i16 x = *static_cast<const i16 *>(a);
  i16 y = *static_cast<const i16 *>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

int WORD_FreeBlock(BLOCK *list) {
  while (list != nullptr) {
    BLOCK *next = list->next;
    tavExtFree(list);
    list = next;
  }
  return 1;
}

// Accepts a ring, entered at any node, or a chain ending in null. The results the segments point
// to are not freed, as the matrix owns them.
int WORD_FreeBSEGMENT(BSEGMENT *segment) {
  if (segment == nullptr) return 0;
  BSEGMENT *s = segment;
  do {
    BSEGMENT *next = s->next;
    tavExtFree(s);
    s = next;
  } while (s != nullptr && s != segment);
  return 1;
}

int WORD_FreeBSEGMENTlst(BSEGMENT **lists, int n) {
  if (lists == nullptr) return 0;
  // Stops at the first null, so the lists must be packed at the front of the array.
  for (int i = 0; i < n && lists[i] != nullptr; ++i) WORD_FreeBSEGMENT(lists[i]);
  tavExtFree(lists);
  return 1;
}

int WORD_FreeCFORM(CFORM *form) {
  if (form == nullptr) return 0;
  tavExtFree(form->bounds);
  tavExtFree(form->boxes);
  tavExtFree(form);
  return 1;
}

int WORD_FreeMATRIXLST(MATRIXLST *words, int n) {
  if (words == nullptr) return 0;
  for (int w = 0; w < n; ++w) {
    MATRIXLST &word = words[w];
    if (word.matrix != nullptr) {
      const int W = word.count;
      // Results live on and above the diagonal, and must go before the matrix that points to them.
      for (int c = 0; c < W; ++c)
        for (int r = 0; r <= c; ++r) tavExtFree(Cell(word.matrix, r, c, W).result);
      WORD_FreeCFORM(word.form);
      tavExtFree(word.matrix);
    } else {
      WORD_FreeCFORM(word.form);
    }
    // Clearing the entry makes a second call harmless for it, but copies of the struct keep the
    // old pointers. The words array itself stays with the caller.
    word = MATRIXLST{0, nullptr, nullptr};
  }
  return 1;
}

int WORD_GetRectWidth(const RCRECT *box) { return box->right - box->left + 1; }
int WORD_GetRectHeight(const RCRECT *box) { return box->bottom - box->top + 1; }

// ox and oy are the shared columns and rows, negative across a gap; dx and dy lead from A's centre
// to B's.
void WORD_BlockRelation(const RCRECT *A, const RCRECT *B, int *type, int *ox, int *oy, int *dx,
                        int *dy) {
  *ox = Min(A->right, B->right) - Max(A->left, B->left) + 1;
  *oy = Min(A->bottom, B->bottom) - Max(A->top, B->top) + 1;
  *dx = (B->left + B->right) / 2 - (A->left + A->right) / 2;
  *dy = (B->top + B->bottom) / 2 - (A->top + A->bottom) / 2;
  // Bit 0 means the boxes meet in x, bit 1 in y. Merely adjoining boxes count too: right 10 and
  // left 11 give ox = 0.
  int t = 0;
  if (*ox >= 0) {
    t = 1;
    if (*oy >= 0) {
      t = 3;
      const bool bHoldsAy = B->top <= A->top && B->bottom >= A->bottom;
      const bool aHoldsBy = A->top <= B->top && A->bottom >= B->bottom;
      // Added to 3: 0x40 when B is wider on both sides, 0x10 when A is, 0x80 when B spans A's
      // height, 0x20 when A spans B's. A shared left or right edge leaves plain 3.
      if (B->left < A->left && B->right > A->right) t = bHoldsAy ? 0xc3 : aHoldsBy ? 0x63 : 0x43;
      else if (A->left < B->left && A->right > B->right) t = aHoldsBy ? 0x33 : bHoldsAy ? 0x93 : 0x13;
    }
  } else if (*oy >= 0) {
    t = 2;
  }
  *type = t;
}

// Penalises boxes that meet in x or whose ox is above t. A negative t therefore tolerates a gap: t
// = -5 still catches ox = -3 but not -8.
int WORD_AttachBlk(const RCRECT *A, const RCRECT *B, RCRESULT *res, int t, int penalty) {
  int type, ox, oy, dx, dy;
  WORD_BlockRelation(A, B, &type, &ox, &oy, &dx, &dy);
  if (!(type & 1) && t >= ox) return 0;
  ApplyPenalty(res, penalty);
  return 1;
}

int WORD_AttachBlk_WIDE(const RCRECT *A, const RCRECT *B, RCRESULT *res, int t, int penalty) {
  int type, ox, oy, dx, dy;
  WORD_BlockRelation(A, B, &type, &ox, &oy, &dx, &dy);
  if (!(type & 1) && t >= ox) {
    // Between t and 1.5 t a mild penalty applies: for t = -4, ox of -4 and -5 add 50, while -6 and
    // below are left alone.
    if (3 * t >= 2 * ox) return 0;
    tavAddResScore(res, 50);
    return 1;
  }
  ApplyPenalty(res, penalty);
  return 1;
}

int WORD_WidthOverlapPenalty(const RCRECT *A, const RCRECT *B, RCRESULT *res, int percent,
                             int penalty) {
  int type, ox, oy, dx, dy;
  WORD_BlockRelation(A, B, &type, &ox, &oy, &dx, &dy);
  int wa = WORD_GetRectWidth(A), wb = WORD_GetRectWidth(B);
  if (wa <= 0 || wb <= 0) return 0;
  // The larger share belongs to the narrower box: 8 shared columns of widths 40 and 10 give 20 and
  // 80, so a percent of 79 penalises and 80 does not.
  if (percent >= Max(ox * 100 / wa, ox * 100 / wb)) return 0;
  ApplyPenalty(res, penalty);
  return 1;
}
