// Feature strokes for the look-alike tests' unit tests: twelve given
// points, or a straight line from one point to another.
#pragma once

#include <utility>
#include <vector>

#include "classifier/feature.h"

namespace plxa_test {

using Pts = std::vector<std::pair<int, int>>;

inline FETREC Stroke(const Pts &xy) {
  FETREC f{};
  f.length = 24;
  for (int k = 0; k < 12; ++k)
    f.pts[k] = PT8{static_cast<unsigned char>(xy[k].first), static_cast<unsigned char>(xy[k].second)};
  return f;
}

inline FETREC Line(int x0, int y0, int x1, int y1) {
  Pts p;
  for (int k = 0; k < 12; ++k) p.push_back({x0 + (x1 - x0) * k / 11, y0 + (y1 - y0) * k / 11});
  return Stroke(p);
}

}  // namespace plxa_test
