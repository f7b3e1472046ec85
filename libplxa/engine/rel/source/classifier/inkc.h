// The classifier's ink record, the converted-ink record its features are
// computed on, and the conversion, resampling and normalisation.
#pragma once

#include "driver/rcdef.h"

inline constexpr int INKC_MAX_STROKES = 21;
inline constexpr int INKC_MAX_POINTS = 500;
inline constexpr int CVT_MAX_STROKES = 6;
inline constexpr int CVT_MAX_POINTS = 498;
inline constexpr int CVT_SAMPLES = 12;
inline constexpr int CVT_MAX_SAMPLES = 24;

struct INKC {
  i16 nStrokes;
  i16 nPoints;
  i16 strokeStart[INKC_MAX_STROKES + 1];
  RCPOINT points[INKC_MAX_POINTS];
};

// Box fields in ink coordinates.
struct CVTBOX {
  i16 minX, minY, maxX, maxY;
  i16 centerX, centerY;
  i16 size, width, height;
};

struct CVTSTROKE {
  u16 nPoints;
  u16 spare;
  RCPOINT points[INKC_MAX_POINTS];  // relative to the ink's smallest x, y
  i16 sampleIndex[CVT_SAMPLES];     // input point of each resampled point
  CVTBOX box;
};

struct CVTDATA {
  unsigned char nStrokes;
  unsigned char spare;
  CVTSTROKE stroke[CVT_MAX_STROKES];
  CVTBOX box;  // the whole ink
};

extern INKC _udInkC;
// The resamplers' scratch: segment lengths and running arc lengths in
// tenths, and the output points.
extern u16 _unPtDist[INKC_MAX_POINTS];
extern int32_t _unSumDist[INKC_MAX_POINTS];
extern RCPOINT _ptNew[CVT_MAX_SAMPLES];
extern CVTDATA _cvtData;
extern CVTDATA *_pcvtData;

int Ink2InkC(INKC *out, const RCINK *in);
int Ink2InkC2(const RCINK *in, int first, int end, INKC *out);
// Strokes with no point are left out of the converted ink.
// In letter modes without symbols an ink made only of dots is refused (0).
int Ink2engData(const RCMODE *rc, const INKC *ink, CVTDATA *cvt);
// The same conversion taking an ink of dots too, for a reading that must
// answer whatever was written.
int Ink2engDataAll(const RCMODE *rc, const INKC *ink, CVTDATA *cvt);
// Every stroke box and the whole-ink box again from the stored points (in
// the points' own coordinates); 0, changing nothing, when the record has
// no stroke or a stroke has no point.
int newSetDataBound(CVTDATA *cvt);
int newSimplyLine(CVTDATA *cvt, int n);
int newPreprocessing(CVTDATA *cvt);
void SizeNormalize(const CVTDATA *cvt, RCPOINT *point);

// Resamples every stroke to n (up to 24) points into out[stroke].
int CustomSimplyLine(CVTDATA *cvt, int n, RCPOINT (*out)[CVT_MAX_SAMPLES]);
// Converts, resamples every stroke to n points and normalises them in
// place; 0 when n > 24 or the conversion fails.
int ResampleInk(const RCMODE *rc, const INKC *ink, CVTDATA *cvt, int n);
