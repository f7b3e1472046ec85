// Placeholders of the Hangul and mixed recognizers until they are built:
// they recognise nothing.
#include "hangul/hangul.h"

void PREP_GetBoundingRectangle(const RCPOINT *points, int start, int end, RCRECT *out) {
  *out = RCRECT{32767, 32767, 0, 0};
  for (int i = start; i < end; ++i) {
    if (points[i].y < out->top) out->top = points[i].y;
    if (points[i].x < out->left) out->left = points[i].x;
    if (points[i].x > out->right) out->right = points[i].x;
    if (points[i].y > out->bottom) out->bottom = points[i].y;
  }
}

int tavRecognizeHangul(RCMODE *, const INKC *, RCRESULT *, void *) { return 0; }

int tavRecognizeHangulJasoIn(RCMODE *, const RCINK *, int, int, INKC *, RCRESULT *) { return 0; }

void SimiarMixPairwise(RCMODE *, const INKC *, RCRESULT *) {}
