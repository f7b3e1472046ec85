// Run-on recognition of a line that mixes character classes (Hangul with
// Latin letters, digits or symbols, or those among themselves): every run
// of blocks is read by all the enabled recognizers on one distance scale,
// and a best-first path search with size and spacing penalties and the
// word dictionary gives each word its candidate strings.
#pragma once

#include "classifier/inkc.h"
#include "driver/rcdef.h"
#include "driver/wordtool.h"
#include "hangul/pathrec.h"

inline constexpr int MIX_MAX_WORDS = 20;
inline constexpr int MIX_MAX_PATHS = 20;
inline constexpr int MIX_MAX_CHARS = 20;

// One candidate string of a word.
struct MULTIRES {
  u16 codes[MIX_MAX_CHARS + 1];  // ended by 0
  i16 length;
  i16 score;
  RCRECT boxes[MIX_MAX_CHARS];
};

// The working record of one line.
struct RCONTEXT {
  RCRECT boxes[RC_MAX_STROKES - 1];
  BLOCK *blocks;
  int wordCount;
  MATRIXLST words[MIX_MAX_WORDS];
  PATHCAND *paths[MIX_MAX_WORDS];    // MIX_MAX_PATHS entries each, one allocation
  MULTIRES *strings[MIX_MAX_WORDS];  // wanted-count entries each, one allocation
};

// Returns the number of result positions written (0 when nothing could
// be read or memory ran out). The mixed classes of mode go back into its
// recognition bits.
int MIXRUNON_Recognize(RCMODE *mode, RCINK *ink, RCRESULT *results, int maxResults);
void MIXRUNON_FreeRContext(RCONTEXT *context);

// Blocks start .. end of a word read as one character into result; 1 with
// at least one candidate.
int MIXMAIN_RecognizeOneChar(RCMODE *wordMode, const RCINK *ink, const CFORM *form, int start,
                             int end, INKC *inkC, RCRESULT *result, int size);
int MIXMAIN_RecognizeAlnum(RCMODE *mode, const INKC *inkC, RCRESULT *result, const RCRECT *box,
                           int size);
void MIXMAIN_AddEqCands(const RCMODE *mode, RCRESULT *result, u16 key, const u16 *list);
void AddNumberPenaltyByCase(const RCMODE *mode, const INKC *inkC, RCRESULT *result);
void MIXMAIN_InitResult(RCRESULT *result);
int MIXMAIN_IsDot(int ignored, int strokes, const RCRECT *box);

// 1 when the whole ink reads as one good Hangul syllable.
int IsGoodOneHangul(RCMODE *mode, const RCINK *ink);
// Every candidate code of the first count results into the output
// encoding the mode asks for.
void WORD_ChangeHangulCode(const RCMODE *mode, RCRESULT *results, int count);

// The path search of every word of the context and the line's results.
struct MIXPOOL;
int MIXPATH_Matrix2Res(RCONTEXT *context, RCMODE *mode, int wordCount, RCRESULT *results,
                       int maxResults);
int MIXPATH_GetPitchType(const RCRESULT *result);
int MIXPATH_GetSizePenalty(const RCRESULT *result, int height);
int MIXPATH_PairPenalty(const RCRESULT *before, const RCRESULT *after, int height);
void MIXPATH_SortPathCand(PATHCAND *table, int count);
int MIXPATH_ResizePathSeg(PATHCAND *entry, int n);
int MIXPATH_MakeBSEGMENTlist(MCELL *matrix, PATHCAND *entry, int endBlock, int grade, int N);
int MIXPATH_SyllablePreference(PATHCAND *table, int count);
int MIXPATH_ConvertMultiResToCharRes(MULTIRES *const *strings, int wordCount, const int *choice,
                                     RCRESULT *results, int maxResults, int slot);
// Frees the segments of the first count entries and clears them.
void MIXPATH_FreePathTable(PATHCAND *table, int count);
int MIXREV_PostWordComposition(RCMODE *mode, PATHCAND *table, int *count);
