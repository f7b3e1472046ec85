// What the driver calls of the Hangul and mixed recognizers.
#pragma once

#include "classifier/inkc.h"
#include "driver/crange.h"
#include "driver/rcdef.h"

// Bounding rectangle of points start..end - 1; top, left 32767 and
// right, bottom 0 when start is not below end.
void PREP_GetBoundingRectangle(const RCPOINT *points, int start, int end, RCRECT *out);
int tavRecognizeHangul(RCMODE *rc, const INKC *ink, RCRESULT *res, void *extra);
int tavRecognizeHangulJasoIn(RCMODE *rc, const RCINK *ink, int first, int end, INKC *work,
                             RCRESULT *res);
void SimiarMixPairwise(RCMODE *rc, const INKC *ink, RCRESULT *res);
