// Lines and words of a multi-line ink: the horizontal and vertical ink
// profiles that split strokes into lines and a line into words, the
// arrangement of a recognised word, and the sorting and median helpers.
#pragma once

#include "driver/rcdef.h"

// Splits the strokes into lines: *lines gets an allocated array (the
// caller frees it with tavExtFree) of the first stroke of each line and
// the end stroke; returns the number of lines (0 on memory failure).
int GetLineSeparate(const RCMODE *rc, const RCINK *ink, const RCRECT *boxes, int **lines, int size);
// Splits strokes first to end - 1 into words, as above.
int GetSpaceSeparate(const RCINK *ink, int first, int end, const RCRECT *boxes, int size, int **words);
// Copies strokes first to end - 1 of src into dst; 0 when first is not
// below end (or the range is outside src), else 1.
int SeparateInkIndex(RCINK *dst, const RCINK *src, int first, int end);
// 0, 1 or 5: how the first candidates' boxes of n positions lie.
int tavGetArrangeState(const RCRESULT *results, int n);

void quicksort(int *values, int lo, int hi);
int median(int *values, int n);
void median_filter_buff(int *dst, const int *src, int count, int window);

// Ink routines on the classifier ink, outside the recognition path. The
// lists hold stroke indices in ascending order.
struct INKC;
// Stroke n of src as a one-stroke ink; 1 when it has points.
int GetNthInkData(const INKC *src, INKC *dst, int n);
// The strokes that pass IsDotSize with side; their number (0 on memory
// failure).
int GetIndexOfDotStrokes(const INKC *ink, int *list, int side);
// The strokes whose first point lies closer than d to the previous
// stroke's last point; their number.
int GetIndexOfAdjStrokes(const INKC *ink, int *list, int d);
// Deletes the k listed strokes with their points; 0.
int RemoveNthStrokeFromInk(INKC *ink, const int *list, int k);
// Joins each listed stroke to the one before it; 0.
int ConnectNthStrokeToPreStroke(INKC *ink, const int *list, int k);
