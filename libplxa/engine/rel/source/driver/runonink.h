// Ink services of the run-on recognizers: a stroke run copied into the
// classifier ink, the lone-dot test and the run box of the classifier's
// stroke data.
#pragma once

#include "classifier/inkc.h"
#include "driver/rcdef.h"

// 1 while a run-on word recognition runs.
extern int _bAlnumWordRec;

// Copies strokes [start, end) into inkC; 0 when the run has no points,
// more than 499 points or more than 21 strokes.
int WORD_CopyInkToRecdata(const RCINK *ink, INKC *inkC, int start, int end);
// 1 when the run [start, end) already copied into inkC is a single
// dot-sized stroke to read as a full stop.
int IsDot(const RCMODE *mode, const INKC *inkC, const RCINK *ink, int start, int end);
// Stores box as the whole-run box of the stroke data.
void RUNON_SetCurrentBound(const RCRECT *box, CVTDATA *cvt);
// The bounding box of the points of an INKC.
RCRECT RUNON_InkBox(const INKC *inkC);
// Point i of a stroke of the classifier's stroke data, its 0..100
// coordinates scaled back into the stroke's box.
int PosX(const CVTSTROKE *stroke, int i);
int PosY(const CVTSTROKE *stroke, int i);
