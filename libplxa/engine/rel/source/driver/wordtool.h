// Word segmentation toolbox: the block list of a word's ink, its
// statistics, the merging and connectivity tests of blocks, the
// segmentation matrix with its accumulated-distance pass, and the release
// of these structures. The word recognizers share it.
#pragma once

#include "driver/rcdef.h"
#include "hangul/pathrec.h"

inline constexpr i16 WORD_EMPTY_CELL = 30000;
inline constexpr i16 WORD_NO_GAP = 32767;

// One basic block: a run of strokes [first, end) and its box, in writing
// order.
struct BLOCK {
  i16 first;
  i16 end;
  RCRECT box;
  i32 kind;  // a tag set by the block's creator
  BLOCK *next;
};

// The block layout of one word: count blocks, block b covering strokes
// bounds[b] to bounds[b + 1] - 1.
struct CFORM {
  i16 count;
  i16 *bounds;    // count + 1 entries, owned
  RCRECT *boxes;  // count entries, owned
};

// One cell of a word's segmentation matrix of (N + 1) x N cells; cell
// (r, c) is element r * N + c.
struct MCELL {
  RCRESULT *result;  // owned by the matrix; null when none
  i16 distance;
  i16 grade;
};

// One word of a line.
struct MATRIXLST {
  i16 count;      // blocks
  CFORM *form;    // owned
  MCELL *matrix;  // owned, null when none was built
};

// Matrix access.
int WORD_GetCLinMCELL(MCELL *matrix, int r, int c, int W, int raw, int *out);
int WORD_GetRowNthgrade(const MCELL *matrix, int c, int n, int W);
int WORD_GetNblk(const MCELL *matrix, int c, int n, int W);
int WORD_FillUnknown(MCELL *matrix, int r, int W);
void WORD_CalcCharAccDist(MCELL *matrix, int W);
// A cleared matrix of (N + 1) x N cells, each without result at
// distance 30000; null when memory runs out.
MCELL *WORD_AllocMatrix(int N);
// When no character ends at block s (no cell of column s has a result),
// row s + 1 is filled with no result and 1 returned: that row is not
// read. Else 0.
int WORD_SkipUnreachedRow(MCELL *matrix, int s, int N);

// The candidates of a list, 0 to 20.
inline int WORD_CandCount(const RCRESULT *r) {
  return r->count < 0 ? 0 : r->count > RC_MAX_CANDS ? RC_MAX_CANDS : r->count;
}
// Widens a to cover b.
inline void WORD_UniteRect(RCRECT *a, const RCRECT &b) {
  if (b.top < a->top) a->top = b.top;
  if (b.left < a->left) a->left = b.left;
  if (b.right > a->right) a->right = b.right;
  if (b.bottom > a->bottom) a->bottom = b.bottom;
}
// Whether code is in a 0-ended list.
inline bool WORD_InCodeList(const u16 *list, u16 code) {
  for (; *list != 0; ++list)
    if (*list == code) return true;
  return false;
}

// Blocks and boxes.
BLOCK *WORD_InsertBlock(BLOCK *after, const i16 topLeft[2], const i16 rightBottom[2], int value,
                        int first, int end);
int WORD_MakeRect(const RCMODE *rc, RCRECT *rect, const RCRECT *box, int width, int keep);
void GetBoundRect(RCRECT *out, const CFORM *form, int a, int b);
int WORD_IsConnectedBlk(const CFORM *form, int a, int b, int gap, int type, int limit);
int WORD_AverageWidth(const BLOCK *list, int w);
int WORD_AverageHeight(const BLOCK *list, int h);
int WORD_AverageHorizontalGap(const BLOCK *list, int h);
BLOCK *WORD_GetNextBlockSegment(const RCMODE *rc, BLOCK *block, int *count, int gap, int w);
CFORM *WORD_Blklist2cForm(const BLOCK *list, int n);
// Fills boxes[0..98]: one per stroke, the rest cleared; the largest
// stroke width and height.
void WORD_CharSizeEstimation(RCRECT *boxes, const RCINK *ink, i16 *w, i16 *h);
void WORD_DivideDistance(RCRESULT *list, int n);
void WORD_K_Means(i16 centers[2], const i16 *values, int n);
int WORD_IsDifferent(const i16 a[2], const i16 b[2]);
int tav_compare(const void *a, const void *b);

// Release.
int WORD_FreeBlock(BLOCK *list);
int WORD_FreeBSEGMENT(BSEGMENT *segment);
int WORD_FreeBSEGMENTlst(BSEGMENT **lists, int n);
int WORD_FreeCFORM(CFORM *form);
int WORD_FreeMATRIXLST(MATRIXLST *words, int n);

// Box helpers of the block rules.
int WORD_GetRectWidth(const RCRECT *box);
int WORD_GetRectHeight(const RCRECT *box);
void WORD_BlockRelation(const RCRECT *A, const RCRECT *B, int *type, int *ox, int *oy, int *dx,
                        int *dy);
int WORD_WidthOverlapPenalty(const RCRECT *A, const RCRECT *B, RCRESULT *res, int percent,
                             int penalty);
int WORD_AttachBlk(const RCRECT *A, const RCRECT *B, RCRESULT *res, int t, int penalty);
int WORD_AttachBlk_WIDE(const RCRECT *A, const RCRECT *B, RCRESULT *res, int t, int penalty);
