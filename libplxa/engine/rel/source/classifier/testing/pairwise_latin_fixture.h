// The state the Latin pass's tests run it on: the converted ink it reads
// (kept and restored with the pass switches) and a mode record with every
// European language selected.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "classifier/testing/feature_fixture.h"

namespace plxa_test {

// A row of a letter test's table: the strokes, the test and its verdict;
// One and Keep wrap a test of the records alone and one given a default
// ('x') to keep.
struct LatinRow {
  const char *what;
  std::vector<FETREC> f;
  std::function<u16(const FETREC *)> run;
  u16 want;
};
inline std::function<u16(const FETREC *)> One(u16 (*t)(const FETREC *)) {
  return [t](const FETREC *f) { return t(f); };
}
inline std::function<u16(const FETREC *)> Keep(u16 (*t)(const FETREC *, u16)) {
  return [t](const FETREC *f) { return t(f, 'x'); };
}

class LatinPassBase : public ::testing::Test {
 protected:
  void SetUp() override {
    _pcvtData = &cvt_;
    all_.recogMode = 0xc0;
    all_.euroLang1 = 0x7fbf7fff;
    all_.euroLang2 = 0x3ffc00;
  }
  SavedPassState saved_;
  CVTDATA cvt_{};
  RCMODE all_{};
};

}  // namespace plxa_test
