// Feature strokes for the look-alike tests' unit tests: twelve given
// points, a straight line from one point to another, accent strokes.
#pragma once

#include <utility>
#include <vector>

#include "classifier/feature.h"
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"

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

// A row of a threshold table: the strokes, the test run on them and the
// code it must answer.
struct PairRow {
  const char *what;
  std::vector<FETREC> f;
  u16 (*run)(std::vector<FETREC> &f);
  u16 want;
};

// A stroke with one point moved.
inline FETREC With(FETREC f, int k, int x, int y) {
  f.pts[k] = PT8{static_cast<unsigned char>(x), static_cast<unsigned char>(y)};
  return f;
}

// Accent strokes: a tilde (up, down, up) and a ring closing at x = endX,
// one unit left of its start by default.
inline FETREC AccentTilde() {
  return Stroke({{10, 50}, {15, 40}, {20, 35}, {25, 30}, {30, 40}, {35, 45}, {40, 50}, {45, 45}, {50, 40},
                 {55, 35}, {60, 32}, {65, 30}});
}
inline FETREC AccentRing(int endX = 49) {
  return Stroke({{50, 10}, {60, 12}, {65, 20}, {66, 28}, {60, 36}, {50, 38}, {40, 36}, {34, 28}, {35, 20},
                 {40, 12}, {46, 9}, {endX, 10}});
}

// Keeps the converted ink the passes read and the pass switches for the
// length of a test.
struct SavedPassState {
  CVTDATA *cvt = _pcvtData;
  u32 off = _uPairPassesOff;
  ~SavedPassState() {
    _pcvtData = cvt;
    _uPairPassesOff = off;
  }
};

// A model list for the look-alike passes: best with attribute attr at
// distance 100, then filler (attribute 0x40 + index, distance 200 +
// index).
inline void FillModels(u16 best, u16 attr, u16 filler) {
  for (int i = 0; i < RC_MAX_CANDS; ++i) {
    _ucMinModels[i] = filler;
    _unMinDist[i] = static_cast<u16>(200 + i);
    _cModelInfo[i] = static_cast<u16>(0x40 + i);
  }
  _ucMinModels[0] = best;
  _unMinDist[0] = 100;
  _cModelInfo[0] = attr;
}

}  // namespace plxa_test
