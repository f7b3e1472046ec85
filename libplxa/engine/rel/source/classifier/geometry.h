// Integer geometry of the recognizers: distances, directions in 5-degree
// steps and turning angles, by tangent and cosine tables. Directions are
// 0..359 degrees, 0 to the right, 90 up (y grows downward).
#pragma once

#include "driver/rcdef.h"

struct PT8 {
  unsigned char x;
  unsigned char y;
};

extern const u16 _nTan[18];
extern const signed char _cCos[18];

int newGetTanAng(int ratio);
int newGetPointDist(RCPOINT p, RCPOINT q);
int newGetPointDistB(PT8 p, PT8 q);
int newGetTwoPtAngle(RCPOINT p, RCPOINT q);
int newGetTwoPtAngleB(PT8 p, PT8 q);
int newGetThreePtAngle(RCPOINT p, RCPOINT q, RCPOINT r);
int newGetThreePtAngleB(PT8 p, PT8 q, PT8 r);
// The point at distance t from q toward p.
void newFindInnerPoint(RCPOINT p, RCPOINT q, RCPOINT *out, int t);
// Copies one point; nothing happens when either is null.
void newCopyPoint(const RCPOINT *from, RCPOINT *to);
// Sharpest turn above 75 degrees at points from + 1 .. to - 1 of pts;
// the angle (0 when none, index from + 1) and dist(point from, index).
int newGetMaxAngle(int from, int to, const RCPOINT *pts, int *dist, int *index);

extern const unsigned char _nTanValue[46];
extern const unsigned char _nCosValue[46];

// 1-degree angle (0..45) of a slope 100 * |dy / dx| <= 100.
int GetTanAngPrecise(int ratio);
int GetTwoPtAnglePreciseB(PT8 p, PT8 q);
// An angle folded onto its distance from the nearest axis (0..45).
int DegToTblIdx(int angle);
// The slope used for line distances; 0 when out is missing or angle >= 360.
int DegToSlope(int angle, int *slope);
// Distance of q from the line through p in the given direction.
int GetPtLineDist(int angle, const PT8 *p, const PT8 *q);
int GetMaxDistSlope(const PT8 *pts, int from, int to, const PT8 *ref, int angle, int wantMax,
                    int *dist, unsigned char *index);
int GetMaxDistSlope16(const RCPOINT *pts, int from, int to, const RCPOINT *ref, int angle,
                      int wantMax, int *dist, i16 *index);
int GetPeakIdxSlope(const PT8 *pts, int from, int to, const PT8 *ref, int angle, int wantMax,
                    int *dist, int *index);
// Where a 12-point stroke's start (end) hook bends by at least `minimum`.
int FindStartHookByAng(const PT8 *pts, int last, int *index, int minimum);
int FindEndHookByAng(const PT8 *pts, int first, int *index, int minimum);
// No vertical (IsStraightLineX) or horizontal (IsStraightLineY) reversal
// of more than the tolerance between points 1 and 10.
int IsStraightLineX(const PT8 *pts, int tolerance);
int IsStraightLineY(const PT8 *pts, int tolerance);
