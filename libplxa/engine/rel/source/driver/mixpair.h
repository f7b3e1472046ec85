// Pair tests of one character read in a mode that mixes Hangul with
// symbols: the shapes both classes share.
#pragma once

#include "classifier/inkc.h"
#include "driver/rcdef.h"

// Classes of the list's codes: table[0] the first symbol, [1] the first
// compatibility jamo, [2] the first syllable, [3] the first Latin letter
// or digit; *count the number of classes present. Returns the first
// candidate's class (4 for any other code).
int MIXPAIR_UpdateCandidateRange(const RCMODE *rc, const RCRESULT *result, u16 table[5], int *count);
// Runs at most one test and moves its winner to the head; the class of
// the first candidate afterwards. detail, when not null, is what the
// syllable recognizer left of the same ink (its sampling and best vowel
// hypothesis) for the tests of jamo against syllables.
struct HANGULDETAIL;
int MIXPAIR_PairwiseRecognize(RCMODE *rc, const INKC *ink, RCRESULT *result,
                              const HANGULDETAIL *detail = nullptr);
// On 24 resampled points: '~' or ㅡ; ㄱ or '^' (fallback when the stroke
// has no bend).
u16 pair_TILDE_EU(const RCPOINT *q);
u16 pair_CIRCUMFLEX_GIYUK(const RCPOINT *q, u16 fallback);
