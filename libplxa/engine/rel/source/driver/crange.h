// Code classes of neighbouring characters and the mapping of the
// classifier's distances (0 to 5000) onto the Hangul recognizers' scale
// (a good syllable well under 100) before their candidates are merged.
#pragma once

#include "driver/rcdef.h"

// Classes: 0 Hangul, 1 digit, 2 Latin letter, 3 symbol, 6 anything else
// (4 and 5 are never given but have rows in the penalty table).
int CRANGE_GetCodeRange(u16 code);
// The penalty of a change from class `from` to class `to` (above 6 taken
// as 6, below 0 as 0).
extern const i16 _rangePenalty[7][7];
int CRANGE_GetRangePenalty(int from, int to);

// 16 piecewise-linear curves of four knots x0, y0, .. x3, y3.
extern const i32 _distNormTable[16][8];
// The distance mapped by the curve: y0 up to x0, y3 from x3 on, linear in
// between; -1 for an interval of no width or a curve out of range.
int CRANGE_GetNormDist(int curve, int distance);
// Maps every candidate's distance in place. 0 without change for a curve
// out of range (above 15) or no list; 0 when a mapping fails (the
// candidates before it are mapped); else 1.
int CRANGE_ConvertDistance(RCRESULT *list, int curve);
// The classifier's curve for its stroke count: 1 to 5 strokes curves 1
// to 5, anything else curve 6.
int CRANGE_ConvertAlnumDistance(RCRESULT *list, int strokes);
// Maps with the curve, then multiplies each distance in order by factor;
// the list is cut before the first candidate whose product reaches limit.
int CRANGE_ConvertDistanceByMulStroke(RCRESULT *list, int curve, int factor, int limit);
