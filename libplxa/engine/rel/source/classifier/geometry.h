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
// Sharpest turn above 75 degrees at points from + 1 .. to - 1 of pts;
// the angle (0 when none, index from + 1) and dist(point from, index).
int newGetMaxAngle(int from, int to, const RCPOINT *pts, int *dist, int *index);
