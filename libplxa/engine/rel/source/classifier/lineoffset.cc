/*
 * Measures, in hundredths, how far b lies from a sloped line through a, with 0 for a point on the
 * line, and derives such slopes from two points.
 */
#include "classifier/lineoffset.h"

namespace {

bool TooSteep(int slope) { return slope > 199 || slope < -199; }
int Clamp16(long v) { return static_cast<int>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
// Keeps the low 16 bits instead of clamping, so 40000 becomes -25536.
int Trunc16(long v) { return static_cast<i16>(static_cast<u16>(v & 0xffff)); }

}  // namespace

int tavGetXDist(int slope, PT8 a, PT8 b) {
  if (TooSteep(slope)) return 32767;
  // With slope 50 and a at (0, 0), b at (10, 20) gives 1000 - 1000 = 0.
  return Trunc16(static_cast<long>(b.x - a.x) * 100 - static_cast<long>(b.y - a.y) * slope);
}

int tavGetXDist16(int slope, RCPOINT a, RCPOINT b) {
  if (TooSteep(slope)) return 32767;
  return Clamp16(static_cast<long>(b.x - a.x) * 100 - static_cast<long>(b.y - a.y) * slope);
}

int tavGetYDist(int slope, PT8 a, PT8 b) {
  if (TooSteep(slope)) return 32767;
  return Trunc16(static_cast<long>(a.y - b.y) * 100 + static_cast<long>(b.x - a.x) * slope);
}

int tavGetYDist16(int slope, RCPOINT a, RCPOINT b) {
  if (TooSteep(slope)) return 32767;
  return Clamp16(static_cast<long>(a.y - b.y) * 100 + static_cast<long>(b.x - a.x) * slope);
}

// Two points of equal y also give 0, which avoids dividing by zero.
int tavGetXDistSlope(RCPOINT a, RCPOINT b) {
  if (a.y == b.y) return 0;
  return (b.x - a.x) * 100 / (b.y - a.y);
}

int tavGetYDistSlope(RCPOINT a, RCPOINT b) {
  if (a.x == b.x) return 0;
  return (b.y - a.y) * 100 / (b.x - a.x);
}
