#include "driver/tavline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "classifier/inkc.h"
#include "driver/memtool.h"
#include "driver/testink.h"
#include "driver/wordtool.h"

namespace {

using namespace plxatest;

// A line of letters: one ascender from top, the others from the
// x-height, four strokes 30 apart.
void Line(std::vector<Stroke> *out, int top) {
  out->push_back(Stem(10, top, top + 40));
  for (int k = 1; k < 4; ++k) out->push_back(Stem(10 + 30 * k, top + 15, top + 40));
}

std::vector<int> Parts(int n, const int *split) {
  return split == nullptr ? std::vector<int>{} : std::vector<int>(split, split + n + 1);
}

struct Boxes {
  RCRECT b[99];
  explicit Boxes(const RCINK &ink) {
    i16 w, h;
    WORD_CharSizeEstimation(b, &ink, &w, &h);
  }
};

TEST(Lines, MedianHelpers) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<int> v(1 + rng() % 40);
    for (int &x : v) x = static_cast<int>(rng() % 20) - 5;
    std::vector<int> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    quicksort(v.data(), 0, static_cast<int>(v.size()) - 1);
    EXPECT_EQ(v, sorted);
  }
  // median sorts n + 1 values and takes the one at n / 2.
  int five[] = {9, 1, 7, 3, 5};
  EXPECT_EQ(median(five, 4), 5);
  int three[] = {9, 1, 7, 3};
  EXPECT_EQ(median(three, 2), 7);
  EXPECT_EQ(three[3], 3);  // not sorted
  // Over 10 values, elements 1 to 5 change and no other.
  const int src[10] = {0, 10, 0, 10, 0, 10, 0, 10, 0, 10};
  int dst[10];
  std::fill(dst, dst + 10, -1);
  median_filter_buff(dst, src, 10, 5);
  const int want[10] = {-1, 0, 10, 0, 10, 0, -1, -1, -1, -1};
  EXPECT_EQ(std::vector<int>(dst, dst + 10), std::vector<int>(want, want + 10));
}

TEST(Lines, LinesOfAMultiLineInk) {
  RCMODE lines{};
  lines.recogMode = 0x800000;
  RCMODE single{};
  struct Case {
    int count;     // lines written
    int gap;       // from one line's top to the next
    const RCMODE *rc;
    int size;
    std::vector<int> split;
  } cases[] = {
      {2, 100, &lines, 10, {0, 4, 8}},
      {3, 100, &lines, 10, {0, 4, 8, 12}},
      {2, 100, &single, 10, {0, 8}},   // lines not asked for
      {2, 100, &lines, 100, {0, 8}},   // fewer bins (71) than the size
      {2, 42, &lines, 10, {0, 4, 8}},  // bands 17 apart
      {2, 20, &lines, 10, {0, 8}},     // one band over the other
      {2, 34, &lines, 10, {0, 8}},     // a gap of two bins below the threshold
      {2, 35, &lines, 10, {0, 4, 8}},  // three
  };
  for (const Case &c : cases) {
    std::vector<Stroke> strokes;
    for (int k = 0; k < c.count; ++k) Line(&strokes, c.gap * k);
    RCINK ink = Ink(strokes);
    Boxes boxes(ink);
    int *split = nullptr;
    int n = GetLineSeparate(c.rc, &ink, boxes.b, &split, c.size);
    EXPECT_EQ(Parts(n, split), c.split) << c.count << " lines " << c.gap << " apart, size " << c.size;
    tavExtFree(split);
  }
}

TEST(Lines, WordsOfALine) {
  std::vector<Stroke> strokes;
  for (int cx : {10, 35, 60, 160, 185, 210}) strokes.push_back(Ring(cx, 30, 10));
  RCINK ink = Ink(strokes);
  Boxes boxes(ink);
  struct Case {
    int first, end, size;
    std::vector<int> split;
  } cases[] = {
      {0, 6, 20, {0, 3, 6}},   // a gap of 80 against letters 5 apart
      {0, 6, 200, {0, 6}},     // the gap is less than 0.7 of half the size
      {1, 5, 20, {1, 3, 5}},   // part of the line
      {3, 6, 20, {3, 6}},      // one word
  };
  for (const Case &c : cases) {
    int *split = nullptr;
    int n = GetSpaceSeparate(&ink, c.first, c.end, boxes.b, c.size, &split);
    EXPECT_EQ(Parts(n, split), c.split) << c.first << ".." << c.end << " size " << c.size;
    tavExtFree(split);
  }
  int *split = nullptr;
  EXPECT_EQ(GetSpaceSeparate(&ink, 4, 4, boxes.b, 20, &split), 0);
  EXPECT_EQ(split, nullptr);
}

TEST(Lines, SeparateInk) {
  RCINK ink = Ink({Stem(0, 0, 10), Stem(20, 0, 20), Stem(40, 5, 15)});
  RCINK part;
  ASSERT_EQ(SeparateInkIndex(&part, &ink, 1, 3), 1);
  EXPECT_EQ(part.nStrokes, 2);
  EXPECT_EQ(part.strokeStart[0], 0);
  EXPECT_EQ(part.strokeStart[1], 5);
  EXPECT_EQ(part.nPoints, 8);
  EXPECT_EQ(part.strokeStart[2], 8);
  EXPECT_EQ(part.points[0].x, 20);
  EXPECT_EQ(part.points[5].x, 40);
  EXPECT_EQ(SeparateInkIndex(&part, &ink, 2, 2), 0);
  EXPECT_EQ(SeparateInkIndex(&part, &ink, 1, 4), 0);
}

TEST(Lines, ArrangementOfAWord) {
  auto results = [](const std::vector<RCRECT> &boxes) {
    std::vector<RCRESULT> r(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      tavInitResult(&r[i]);
      r[i].count = 1;
      r[i].cand[0].code = 'a';
      r[i].cand[0].box = boxes[i];
    }
    return r;
  };
  // Boxes as top, left, right, bottom.
  struct Case {
    std::vector<RCRECT> boxes;
    int state;
  } cases[] = {
      {{{0, 0, 20, 30}}, 1},
      {{{0, 0, 20, 30}, {0, 23, 40, 30}}, 1},    // apart by 3
      {{{0, 0, 20, 30}, {0, 20, 40, 30}}, 5},    // touching
      {{{0, 0, 20, 30}, {0, 10, 40, 30}}, 0},    // overlap 10 > 0.4 x 20
      {{{0, 0, 20, 10}, {50, 30, 50, 60}}, 0},   // one high above the other
  };
  for (const Case &c : cases) {
    std::vector<RCRESULT> r = results(c.boxes);
    EXPECT_EQ(tavGetArrangeState(r.data(), static_cast<int>(r.size())), c.state) << c.boxes.size();
  }
  EXPECT_EQ(tavGetArrangeState(nullptr, 0), 0);
}

}  // namespace

namespace {

INKC Inkc(const std::vector<plxatest::Stroke> &strokes) {
  RCINK ink = plxatest::Ink(strokes);
  INKC c;
  Ink2InkC(&c, &ink);
  return c;
}

TEST(InkRoutines, DotsAdjacentStrokesAndEdits) {
  using plxatest::Dot;
  using plxatest::Stem;
  // A stem, a dot over it, a stem starting where the first one ended, a
  // dot.
  INKC ink = Inkc({Stem(10, 20, 60), Dot(10, 5), Stem(12, 60, 80), Dot(40, 40)});
  ASSERT_EQ(ink.nStrokes, 4);
  INKC one;
  ASSERT_EQ(GetNthInkData(&ink, &one, 2), 1);
  EXPECT_EQ(one.nStrokes, 1);
  EXPECT_EQ(one.nPoints, 5);
  EXPECT_EQ(one.points[0].x, 12);
  EXPECT_EQ(GetNthInkData(&ink, &one, 4), 0);

  int list[INKC_MAX_STROKES];
  ASSERT_EQ(GetIndexOfDotStrokes(&ink, list, 7), 2);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 3);
  // A stroke starting 2 from where the one before ended.
  INKC chain = Inkc({Stem(10, 20, 60), Stem(12, 60, 80), Stem(60, 0, 20)});
  ASSERT_EQ(GetIndexOfAdjStrokes(&chain, list, 5), 1);
  EXPECT_EQ(list[0], 1);
  ConnectNthStrokeToPreStroke(&chain, list, 1);
  EXPECT_EQ(chain.nStrokes, 2);
  EXPECT_EQ(chain.strokeStart[1], 14);  // 9 + 5 points in the first stroke
  EXPECT_EQ(chain.strokeStart[2], chain.nPoints);

  const int dots[2] = {1, 3};
  RemoveNthStrokeFromInk(&ink, dots, 2);
  EXPECT_EQ(ink.nStrokes, 2);
  EXPECT_EQ(ink.nPoints, 9 + 5);
  EXPECT_EQ(ink.strokeStart[1], 9);
  EXPECT_EQ(ink.points[9].x, 12);
}

}  // namespace
