// Small integer routines the look-alike tests measure strokes with:
// extremes, candidate lookups, turns, crossings, bulges from a chord,
// corners, quadrant tracks and an integer square root.
#pragma once

#include "classifier/feature.h"
#include "classifier/geometry.h"
#include "classifier/inkc.h"
#include "driver/rcdef.h"

void GetMinMaxValue(FETREC *fet, int count);
void GetMinMaxValue4OneStroke(FETREC *fet, int s);
void GetMinMaxValue4OneStroke2(FETREC *fet, int s, int *left, int *right, int *top, int *bottom);

int GetMinX4ManyPtsB(const PT8 *pts, int from, int to, int *index, int *value);
int GetMinY4ManyPts(const PT8 *pts, int from, int to, int *index, int *value);
int GetMaxX4ManyPts(const PT8 *pts, int from, int to, int *index, int *value);
int GetMaxY4ManyPts(const PT8 *pts, int from, int to, int *index, int *value);
int GetMinX4ManyPts(const RCPOINT *pts, int from, int to, int *index, int *value);

int GetTopStrokeIdx2(const FETREC *fet, int count);
int GetTopStrokeIdx(const FETREC *fet);
int GetBotStrokeIdx(const FETREC *fet);
int GetTopTwoStrokeIdx(FETREC *fet, int *first, int *second);
int GetShortStrokeIdx(const FETREC *fet);
int GetLongStrokeIdx(const FETREC *fet);

int InCands(u16 code, int *index);
int InCandsResult(const RCRESULT *res, u16 code, u16 *index);

u32 tavSqrtl(u32 v);
int tavGetFilteredPoint(const RCPOINT *pts, int count, int k, RCPOINT *out);
int tavGetVariance(const RCPOINT *pts, int from, int to, int *index);
int GetQuadrantInfo(int direction);

int tavRecClockwise(RCPOINT a, RCPOINT b, RCPOINT c);
int tavRecClockwiseB(PT8 a, PT8 b, PT8 c);
int tavIsInSection(PT8 a, PT8 b, PT8 c);
int tavIsCrossing(PT8 a, PT8 b, PT8 c, PT8 d);
int tavGetIntersectPt(PT8 a, PT8 b, PT8 c, PT8 d, PT8 *out);
int tavGetIntersectPt16(RCPOINT a, RCPOINT b, RCPOINT c, RCPOINT d, RCPOINT *out);
int tavIsCrossingStrokes(const FETREC *a, const FETREC *b, int mode);
int tavRectInRect(const RCRECT *box, RCRECT rect);
int tavPtInRect(const RCRECT *box, RCPOINT p);

// Side 1: the point farthest left of the chord i -> j; side 0: right.
int tavGetMaxCurvePointB(const PT8 *pts, int i, int j, int side, int *index, int *dist);
int tavGetMaxCurvePoint(const RCPOINT *pts, int i, int j, int side, int *index, int *dist);
// On resampled points: the index of the point between from and to
// farthest (wantMax) or nearest from the line through pts[0] at angle;
// and the bulge between i and j on one side, -1 when none, its point in *at.
int tavFarIdx16(const RCPOINT *pts, int from, int to, int angle, int wantMax);
int tavBulge16(const RCPOINT *pts, int i, int j, int side, int *at = nullptr);
int tavIsStraightLine(const FETREC *f, int tolerance);
int PAIR_IsCLikeShape(const PT8 *pts, int i, int j, int tolerance);
int EPAIR_GetMiddlePoint(const PT8 *pts, int i, int j, int *side);

int GetMinAngle4ManyPtsB(const PT8 *pts, int from, int to, int *index, int *angle);
int GetMinAngle4ManyPts(const RCPOINT *pts, int from, int to, int *index, int *angle);
int GetMinAngle(const PT8 *pts);
int GetTangentCnt(const PT8 *pts, int from, int to);
int GetLinkedTangentCnt(const PT8 *pts, int from, int to);
// 1 for a circular track; rotation 1 clockwise on the writing surface.
int IsCircularTrackB(const PT8 *pts, int from, int to, int *rotation, int mode);
int IsCircularTrack(const RCPOINT *pts, int from, int to, int *rotation, int mode);

// Stroke 1 of the classifier ink as the raw-ink look-alike tests read it:
// its input points, raw[k] (the input point at or after which the
// 12-point resampler placed feature point k) and the whole ink's box from
// the converted ink. ok is false when the ink or the converted ink is
// missing, the stroke has fewer than three points or an entry of the map
// lies outside the stroke; the tests then answer their default.
struct PairRawStroke {
  const RCPOINT *pts = nullptr;
  int count = 0;
  int raw[CVT_SAMPLES] = {};
  int size = 1, width = 1, height = 1;
  bool ok = false;
};
PairRawStroke GetPairRawStroke(const INKC *ink, const CVTDATA *cvt);

// The cross product of tavRecClockwise without its 16-bit clamp, for
// points in raw ink units, whose products overflow 16 bits at the sizes
// a pen writes.
long long tavRecClockwiseWide(RCPOINT a, RCPOINT b, RCPOINT c);
