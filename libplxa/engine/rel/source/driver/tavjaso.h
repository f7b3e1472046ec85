// Single jamo against syllables in the Hangul sentence recognizer: the
// merging of the two readings of one run of blocks, the distance
// adjustment of multi-block runs against their parts, and the emoticon
// block checks.
#pragma once

#include "classifier/inkc.h"
#include "driver/rcdef.h"
#include "driver/wordtool.h"

// The distance a candidate must stay below (rank 70) or at (rank 96) to
// count as valid; 0 for other ranks.
int GetValidDistByRank(const RCMODE *mode, u16 code, int rank);
int IsDoubleConsonant(u16 code);

// The run of blocks s .. e of a word of N blocks and character size Q:
// its box, its strokes copied into ink, and the word's matrix (the cells
// of single blocks up to s are read).
struct JASORUN {
  int s, e, N, Q;
  RCRECT box;
  const INKC *ink;
  const MCELL *matrix;
};

// The run's one result from its syllable reading S and its jamo reading
// J (either may be empty); out may be empty when the jamo reading wins
// and is rejected.
void FindBestCand(const RCRESULT *S, const RCRESULT *J, const JASORUN &run, RCRESULT *out);

// With single jamo and syllables both asked, multi-block runs of the
// word's matrix (N blocks) are weighed against their parts.
void WORD_MixJasoEmoProcess(const RCMODE *mode, MCELL *matrix, int N);

// Whether a symbol can stand in an emoticon block of the given type
// (1 to 4).
int CheckValidEmoBlock(const RCMODE *mode, u16 code, int type, int flag);
// The emoticon-symbol reading (its candidates the block cannot hold left
// out) or the jamo reading of a block run, whichever is closer; out gets
// it and 1 is returned, 0 when neither has a candidate.
int ChooseEmoHangulJaso(const RCMODE *mode, const RCRESULT *emo, const RCRESULT *jamo, int type, int flag,
                        RCRESULT *out);
