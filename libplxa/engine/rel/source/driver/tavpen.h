// Recognition driver entry points the front calls.
#pragma once

#include "driver/rcdef.h"

// Recognises one character; 1 when it produced a result, 0 when nothing.
int tavRecognizeOneChar(RCMODE *rc, RCINK *ink, RCRESULT *res);
// Recognises a word or sentence into up to min(max, 20) positions;
// returns their number (0 when nothing was recognised).
int tavRecognizeSentence(RCMODE *rc, RCINK *ink, RCRESULT *out, int max);
