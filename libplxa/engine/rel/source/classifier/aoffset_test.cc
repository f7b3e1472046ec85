#include "classifier/aoffset.h"

#include <gtest/gtest.h>

#include <vector>

#include "classifier/lineoffset.h"

namespace {

TEST(Offset, ClassesOfCodes) {
  struct Case {
    u16 code;
    int cls;
  } cases[] = {{'a', 1}, {'g', 2}, {'A', 0}, {'7', 0}, {0xC0, 5}, {'j', 3}, {'t', 4},
               {'0', 6}, {'+', 8}, {',', 9}, {'.', 10}, {'_', 11}, {'~', 12}, {'-', 13},
               {'^', 14}, {'\'', 15}, {0xE7, 2}, {0x131, 1}, {0x3C9, 1}, {0x3AE, 3},
               {0x444, 3}, {0x419, 5}, {0x20AC, 0}};
  for (const Case &c : cases) EXPECT_EQ(AOFFSET_GetOffsetOfCode(c.code), c.cls) << c.code;
}

// Each class on one box: top 100, left 10, right 50, bottom 139 (H 40,
// D 39, W 40).
TEST(Offset, BasePositionOfEachClass) {
  const RCRECT box = {100, 10, 50, 139};
  struct Case {
    u16 code;
    int cls, base, height;
  } cases[] = {
      {'A', 0, 139, 40},     {'a', 1, 139, 80},    {'g', 2, 119, 40},
      {'j', 3, 126, 26},     {'t', 4, 139, 50},    {0xC0, 5, 139, 26},
      {'0', 6, 149, 50},     {'+', 8, 159, 80},    {',', 9, 119, 120},
      {'.', 10, 119, 1},     {'_', 11, 119, 60},   {'~', 12, 179, 60},
      {'-', 13, 179, 60},    {'^', 14, 197, 97},   {'\'', 15, 200, 100},
  };
  for (const Case &c : cases) {
    BASEPOS pos{};
    ASSERT_EQ(AOFFSET_GetBasePosition(c.code, &box, &pos), 1);
    EXPECT_EQ(pos.offsetClass, c.cls) << c.code;
    EXPECT_EQ(pos.centerX, 30);
    EXPECT_EQ(pos.baseY, c.base) << c.code;
    EXPECT_EQ(pos.height, c.height) << c.code;
  }
  BASEPOS pos{};
  EXPECT_EQ(AOFFSET_GetBasePosition(0, &box, &pos), 0);
  // A comma of height 5 gives a line of 21; of height 10, 30.
  RCRECT comma = {100, 10, 12, 104};
  AOFFSET_GetBasePosition(',', &comma, &pos);
  EXPECT_EQ(pos.height, 21);
  comma.bottom = 109;
  AOFFSET_GetBasePosition(',', &comma, &pos);
  EXPECT_EQ(pos.height, 30);
}

TEST(Offset, SameShapeCodes) {
  RCMODE small{};
  small.recogMode = 0x80;
  RCRESULT cands;
  tavInitResult(&cands);
  cands.count = 3;
  cands.cand[0] = RCCAND{'9', 10, 0, {}};
  cands.cand[1] = RCCAND{'q', 300, 0, {}};
  cands.cand[2] = RCCAND{'g', 900, 0, {}};
  EXPECT_EQ(AOFFSET_GetFirstSameShapeCode(&small, '9', &cands), 'q');
  EXPECT_EQ(AOFFSET_GetNextSameShapeCode(&small, '9', &cands), 'g');
  EXPECT_EQ(AOFFSET_GetNextSameShapeCode(&small, '9', &cands), 0);
  EXPECT_EQ(AOFFSET_GetNextSameShapeCode(&small, '9', &cands), 0);  // closed
  EXPECT_EQ(AOFFSET_GetNumSameShapeCode(&small, '9', &cands), 1);   // q and g: class 2
  cands.cand[2].dist = 1001;  // g too far down the list
  EXPECT_EQ(AOFFSET_GetNumSameShapeCode(&small, '9', &cands), 1);
  EXPECT_EQ(AOFFSET_GetFirstSameShapeCode(&small, 'O', &cands), 'o');
  EXPECT_EQ(AOFFSET_GetFirstSameShapeCode(&small, 0x20AC, &cands), 0);

  // Only small letters, no language: o -> O is not allowed.
  RCRECT box = {10, 10, 40, 40};
  EXPECT_EQ(AOFFSET_GetShiftMethod(&small, &cands, 'o', 'O', 40, 50, &box), 2);
  // Symbols with the apostrophe among the candidates: a short mark high
  // on the line is an apostrophe (method 16, result 1).
  RCMODE symbols{};
  symbols.recogMode = 0x200;
  RCRESULT marks;
  tavInitResult(&marks);
  marks.count = 2;
  marks.cand[0] = RCCAND{',', 10, 0, {}};
  marks.cand[1] = RCCAND{'\'', 20, 0, {}};
  RCRECT high = {0, 10, 12, 8};  // D 8, bottom 8 <= 50 - 20
  EXPECT_EQ(AOFFSET_GetShiftMethod(&symbols, &marks, ',', '\'', 40, 50, &high), 1);
  RCRECT low = {40, 10, 12, 48};
  EXPECT_EQ(AOFFSET_GetShiftMethod(&symbols, &marks, ',', '\'', 40, 50, &low), 2);
  marks.count = 1;  // the apostrophe is not a candidate
  EXPECT_EQ(AOFFSET_GetShiftMethod(&symbols, &marks, ',', '\'', 40, 50, &high), 2);
  // Capitals: c -> C (method 0) for a box reaching the line's top.
  RCMODE both{};
  both.recogMode = 0xc0;
  RCRECT tall = {11, 0, 30, 50};  // line 50, height 40: Yt 11
  EXPECT_EQ(AOFFSET_GetShiftMethod(&both, &cands, 'c', 'C', 40, 50, &tall), 0);
  RCRECT shortBox = {35, 0, 30, 50};
  EXPECT_EQ(AOFFSET_GetShiftMethod(&both, &cands, 'c', 'C', 40, 50, &shortBox), 2);
}

TEST(LineOffset, Formulas) {
  EXPECT_EQ(tavGetXDist(50, PT8{10, 10}, PT8{20, 30}), 0);
  EXPECT_EQ(tavGetXDist(200, PT8{10, 10}, PT8{20, 30}), 32767);
  EXPECT_EQ(tavGetXDist(-200, PT8{10, 10}, PT8{20, 30}), 32767);
  EXPECT_EQ(tavGetXDist(199, PT8{0, 0}, PT8{0, 1}), -199);
  EXPECT_EQ(tavGetYDist(0, PT8{0, 50}, PT8{10, 20}), 3000);
  EXPECT_EQ(tavGetXDist16(0, RCPOINT{0, 0}, RCPOINT{1000, 0}), 32767);  // clamped
  EXPECT_EQ(tavGetYDist16(100, RCPOINT{0, 0}, RCPOINT{-1000, 0}), -32768);
  EXPECT_EQ(tavGetXDistSlope(RCPOINT{0, 0}, RCPOINT{10, 20}), 50);
  EXPECT_EQ(tavGetXDistSlope(RCPOINT{0, 5}, RCPOINT{10, 5}), 0);
  EXPECT_EQ(tavGetYDistSlope(RCPOINT{0, 0}, RCPOINT{20, 10}), 50);
}

}  // namespace
