// Recognition driver: which recognizers run on an ink, in which order,
// and the candidate-list operations they share.
#pragma once

#include "driver/rcdef.h"

extern u32 _nOrgRecMode;

// Recognises one character; 1 when it produced a result (which may hold
// no candidate), 0 when nothing.
int tavRecognizeOneChar(RCMODE *rc, RCINK *ink, RCRESULT *res);
// Recognises a word or sentence into up to min(max, 20) positions;
// returns their number (0 when nothing was recognised).
int tavRecognizeSentence(RCMODE *rc, RCINK *ink, RCRESULT *out, int max);

// Refuses an ink of no or too many strokes or points, clamps nCand to
// 1..20 and closes the last stroke at nPoints; 0 when refused.
int tavCheckInk(RCMODE *rc, RCINK *ink);
int tavGetConfidenceLevel(int dist, int scale);
int tavGetDotSizeCode();
// Puts code first, n being the wanted number of candidates; every
// position keeps its distance.
void MakeFirstCand(RCRESULT *list, u16 code, int n);
void RemoveOneCand(RCRESULT *list, int i);
int RemoveDupCands(RCRESULT *list);
int SetOneCharMixedMode(RCMODE *rc);

// The classifier over an INKC; 1 when its list has a candidate.
int tavRecognizeAlnumSup(RCMODE *rc, const struct INKC *inkc, RCRESULT *res);
int tavRecognizeHangulJaso(RCMODE *rc, RCINK *ink, RCRESULT *res);
int tavSetDBFile();
int tavSetRamBuff(void *buffer, int size);
// Merges src into dst by confidence levels (not on the recognition path).
void MergeRecogResults(int max, RCRESULT *dst, RCRESULT *src, int flag);
