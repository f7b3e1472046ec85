// The N-best path search over a word's segmentation matrix, and the copy
// of each word's best path into the caller's character positions.
#pragma once

#include "driver/rcdef.h"
#include "driver/wordtool.h"
#include "hangul/pathrec.h"

inline constexpr int WORD_MAX_WORDS = 20;
inline constexpr int WORD_MAX_PATHS = 10;
inline constexpr int WORD_QUEUE_LIMIT = 99;

// One partial path of the search queue, sorted by cost / length.
struct CANDSTR {
  i16 nextStart;
  i16 cost;
  i16 length;
  BSEGMENT *path;  // handle on the last character, owned
  CANDSTR *next;
};

extern MATRIXLST _udMList[WORD_MAX_WORDS];
extern int _nWordCount;
extern BSEGMENT **_pudBSegment[WORD_MAX_WORDS];
extern PATHCAND _udPaths[WORD_MAX_PATHS];
extern i16 _udRecParam[2];
extern i16 _nError;

// Frees the line's block list, its words and their path arrays.
void WORD_FreeLine(BLOCK **blocks);
int WORD_MATRIX2RCRESULT(RCMODE *mode, MATRIXLST *words, int wordCount, RCRESULT *results,
                         int maxResults);
BSEGMENT **WORD_FindNthPath(RCMODE *mode, MCELL *matrix, CFORM *form, int blockCount, int nBest);
// The scores of a path array of n paths, in the order of its paths.
i32 *WORD_PathScores(BSEGMENT **array, int n);
int WORD_BSEGMENT2RCRESULT(BSEGMENT **paths, int nBest, RCRESULT *results, int *resultCount,
                           int maxResults);
CANDSTR *WORD_NextExpansion(CANDSTR *queue, MCELL *matrix, int start, int cost, int length,
                            BSEGMENT *path, int blockCount);
CANDSTR *WORD_InsertionSort(CANDSTR *queue, CANDSTR *entry);
int WORD_GetNCLinCANDSTR(const CANDSTR *entry);
BSEGMENT *WORD_InsertBSEGMENT(BSEGMENT *last, int start, int end, RCRESULT *result);
BSEGMENT *WORD_CopyBSEGMENT(BSEGMENT *handle);
BSEGMENT *WORD_MakeBSEGMENTlist(MCELL *matrix, BSEGMENT *unused, int endBlock, int grade,
                                int blockCount);
int WORD_FreeCANDSTR(CANDSTR *queue);
int CalcJasoEmoPath(RCMODE *mode, const CANDSTR *entry, int score, int pathIndex);
int CheckEmoticonSet(int ignored, const u16 *codes, int length);

// Base-line post-processing of a path: reorders its characters' lists so
// that the same-shape codes that agree with the word's line come first;
// 0 when it could not run.
int ARPOST_BaseLinePostProcess(RCMODE *mode, PATHCAND *path, CFORM *form);
struct BASEPOS;
int ARPOST_HasPosAmbiguity(const PATHCAND *p, const BASEPOS *variants, int V);
int ARPOST_HasSizeAmbiguity(const PATHCAND *p, const BASEPOS *variants, int V);
