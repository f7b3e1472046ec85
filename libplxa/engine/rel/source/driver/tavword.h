// The Hangul sentence recognizer and the word-by-word recognizer of
// multi-line ink.
#pragma once

#include "driver/rcdef.h"
#include "driver/wordtool.h"

// The ink reduced to its turning points (first point, turning points,
// inserted middle points, last point of every stroke).
extern RCINK _udTavWdata;

void WORD_Preprocessing(const RCINK *src, RCINK *dst);
// A line of Hangul written as one ink; the number of results written (0
// when the ink gives no block).
int tavRecognizeSentenceIn(RCMODE *mode, RCINK *ink, RCRESULT *results, int maxResults);
// One word read as Latin and as Hangul; the better reading's positions.
int MIX_WordRecognition(RCMODE *rc, RCINK *ink, RCRESULT *out, int max);
// Multi-line ink read line by line and word by word; the positions used.
int RecognizeByWord(RCMODE *rc, RCINK *ink, RCRESULT *out, int max);
