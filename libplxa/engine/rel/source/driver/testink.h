// Synthetic inks for the word recognizers' tests: strokes as point lists,
// stems, rings and dots.
#pragma once

#include <cmath>
#include <vector>

#include "driver/rcdef.h"

namespace plxatest {

using Stroke = std::vector<RCPOINT>;

// The strokes as an engine ink (at most 99, the room the record has).
inline RCINK Ink(const std::vector<Stroke> &strokes) {
  RCINK ink{};
  int n = 0;
  for (const Stroke &s : strokes) {
    if (ink.nStrokes == RC_MAX_STROKES - 1) break;
    ink.strokeStart[ink.nStrokes++] = static_cast<i16>(n);
    for (const RCPOINT &p : s) ink.points[n++] = p;
  }
  ink.strokeStart[ink.nStrokes] = static_cast<i16>(n);
  ink.nPoints = static_cast<i16>(n);
  return ink;
}

// A vertical stroke, a point every 5 units.
inline Stroke Stem(int x, int top, int bottom) {
  Stroke s;
  for (int y = top; y <= bottom; y += 5) s.push_back({static_cast<i16>(x), static_cast<i16>(y)});
  return s;
}

// A circle of 25 points, from the top, anticlockwise.
inline Stroke Ring(int cx, int cy, int r) {
  Stroke s;
  for (int k = 0; k <= 24; ++k) {
    double a = -M_PI / 2 - 2 * M_PI * k / 24;
    s.push_back({static_cast<i16>(std::lround(cx + r * std::cos(a))),
                 static_cast<i16>(std::lround(cy + r * std::sin(a)))});
  }
  return s;
}

inline Stroke Dot(int x, int y) {
  return {{static_cast<i16>(x), static_cast<i16>(y)}, {static_cast<i16>(x + 2), static_cast<i16>(y + 1)}};
}

}  // namespace plxatest
