// Stroke features: the pre-class word and the 12 normalised points of
// each stroke.
#pragma once

#include "classifier/geometry.h"
#include "classifier/inkc.h"

struct FETREC {
  u16 preClass;
  u16 length;  // 24: the coordinate bytes that follow
  PT8 pts[CVT_SAMPLES];
  unsigned char minX, minY, maxX, maxY;  // filled on demand
  unsigned char scratch[2];
  unsigned char topIndex, bottomIndex;
  unsigned char spare[2];
};
static_assert(sizeof(FETREC) == 38);

extern FETREC _udFet[CVT_MAX_STROKES];
extern FETREC *_pFet;

// Direction class 0..3 of the chord, quadrants 0..3 of the end points and
// the class of the downward movements.
int GetDirS2E(const FETREC *f);
int GetPositionCode(int x, int y);
int NumDownStroke(const FETREC *f);
u16 GetPreClass(const FETREC *f);
int GetFeature(CVTDATA *cvt, FETREC *features);

// Box of feature points for the body normalisation.
struct FETBOX {
  int minX, minY, maxX, maxY;
};
void FetSizeNormalize(const FETBOX *box, PT8 *point);
void CalcPositionPreclass(FETREC *f);
// The features without strokes from..to (an accent), renormalised; 0 when
// nothing is left or an argument is out of range.
int ExtractBodyFet(const FETREC *features, int count, FETREC *out, int from, int to);
