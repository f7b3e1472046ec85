// Offsets of a point from a straight line through another point with a
// slope in hundredths; 32767 for slopes steeper than 199.
#pragma once

#include "classifier/geometry.h"

// (b.x - a.x) * 100 - (b.y - a.y) * slope: 8-bit points truncate to 16
// bits, 16-bit points clamp.
int tavGetXDist(int slope, PT8 a, PT8 b);
int tavGetXDist16(int slope, RCPOINT a, RCPOINT b);
// (a.y - b.y) * 100 + (b.x - a.x) * slope.
int tavGetYDist(int slope, PT8 a, PT8 b);
int tavGetYDist16(int slope, RCPOINT a, RCPOINT b);
int tavGetXDistSlope(RCPOINT a, RCPOINT b);
int tavGetYDistSlope(RCPOINT a, RCPOINT b);
