#include "driver/tavjaso.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

using Cands = std::vector<std::pair<u16, int>>;
using Strokes = std::vector<std::vector<RCPOINT>>;

RCRECT Box(int left, int top, int right, int bottom) {
  return RCRECT{static_cast<i16>(top), static_cast<i16>(left), static_cast<i16>(right), static_cast<i16>(bottom)};
}

RCRESULT List(const Cands &cands, RCRECT box = Box(0, 0, 100, 100)) {
  RCRESULT r;
  tavInitResult(&r);
  for (const auto &c : cands) r.cand[r.count++] = RCCAND{c.first, static_cast<i16>(c.second), 0, box};
  return r;
}

INKC Inkc(const Strokes &strokes) {
  INKC ink{};
  for (const auto &s : strokes) {
    for (const RCPOINT &p : s) ink.points[ink.nPoints++] = p;
    ink.strokeStart[++ink.nStrokes] = ink.nPoints;
  }
  return ink;
}

RCMODE Mode(u32 mix = 0) {
  RCMODE rc{};
  rc.recogMode = 0x1 | 0x28;
  rc.mixMode = mix;
  rc.nCand = 20;
  return rc;
}

// A word's matrix of hand-made cells.
struct Matrix {
  int N;
  std::vector<MCELL> m;
  std::deque<RCRESULT> results;
  explicit Matrix(int n) : N(n), m(static_cast<size_t>(n) * n + n, MCELL{nullptr, WORD_EMPTY_CELL, 0}) {}
  void Put(int r, int c, const Cands &cands, RCRECT box) {
    results.push_back(List(cands, box));
    m[r * N + c] = MCELL{&results.back(), static_cast<i16>(cands[0].second), 0};
  }
  int Cell(int r, int c) const { return m[r * N + c].distance; }
  const RCCAND &First(int r, int c) const { return m[r * N + c].result->cand[0]; }
};

// A double giyeok over a word of n blocks, its halves giyeok (the left one
// the first block, the right one the rest) at distance 30, after the
// multi-block pass.
Matrix DoubleGiyeok(int n, int leftRight, int rightLeft, int D) {
  Matrix m(n);
  m.Put(0, 0, {{0x3131, 30}}, Box(0, 0, leftRight, 100));
  m.Put(1, n - 1, {{0x3131, 30}}, Box(rightLeft, 0, 100, 100));
  m.Put(0, n - 1, {{0x3132, D}}, Box(0, 0, 100, 100));
  const RCMODE rc = Mode();
  WORD_MixJasoEmoProcess(&rc, m.m.data(), n);
  return m;
}

// A syllable and a jamo reading of one run merged into one result: the
// closeness rule, the run's size against the character size, the
// look-alike exchanges, the rejections and the pair rules.
TEST(JamoOrSyllable, FindBestCand) {
  const u16 GA = 0xAC00, NA = 0xB098, NEO = 0xB108, GO = 0xACE0, GEUNG = 0xAE0D;
  const u16 MIEUM = 0x3141, RIEUL = 0x3139, NIEUN = 0x3134, A = 0x314F, SIOS = 0x3145, TIEUT = 0x314C,
            HIEUH = 0x314E, GIYEOK = 0x3131;
  const Strokes zigzag = {{{0, 0}, {50, 25}, {50, 50}, {50, 75}, {100, 100}}};
  struct Row {
    const char *what;
    Cands S, J;
    RCRECT box;
    Strokes strokes;
    u16 code;  // 0: no candidate
    int dist;
  } rows[] = {
      {"a list without a syllable first, the jamo twice as close", {{'A', 100}}, {{MIEUM, 40}}, Box(0, 0, 100, 100), zigzag, MIEUM, 40},
      {"a list without a syllable first, the jamo not so close", {{'A', 70}}, {{MIEUM, 40}}, Box(0, 0, 100, 100), zigzag, 'A', 70},
      {"a jamo closer by the ratio", {{GA, 60}}, {{MIEUM, 40}}, Box(0, 0, 100, 100), zigzag, MIEUM, 40},
      {"a jamo closer but not by the ratio", {{GA, 45}}, {{MIEUM, 40}}, Box(0, 0, 100, 100), zigzag, GA, 45},
      {"a run small against the character is a jamo", {{GA, 10}}, {{MIEUM, 90}}, Box(0, 0, 20, 20), zigzag, MIEUM, 90},
      {"a low-ending two-stroke a is a siot", {}, {{A, 40}, {SIOS, 60}}, Box(0, 0, 100, 100),
       {{{10, 0}, {10, 100}}, {{10, 50}, {40, 90}}}, SIOS, 50},
      {"the siot too far to take", {}, {{A, 40}, {SIOS, 80}}, Box(0, 0, 100, 100),
       {{{10, 0}, {10, 100}}, {{10, 50}, {40, 90}}}, A, 50},
      {"a short-ended tieut without yeo is rejected", {{GA, 100}}, {{TIEUT, 40}, {MIEUM, 50}}, Box(0, 0, 100, 100),
       {{{0, 0}, {100, 0}}, {{0, 90}, {30, 90}}}, 0, 0},
      {"na keeps against a near rieul", {{NA, 50}}, {{RIEUL, 40}}, Box(0, 0, 100, 100), zigzag, NA, 50},
      {"na gives way to a much nearer rieul", {{NA, 80}}, {{RIEUL, 40}}, Box(0, 0, 100, 100), zigzag, RIEUL, 40},
      {"geung near a hieuh is the hieuh", {{GEUNG, 60}}, {{HIEUH, 55}}, Box(0, 0, 100, 100), zigzag, HIEUH, 55},
      {"a flat nieun under a syllable reading is rejected", {{GA, 60}}, {{NIEUN, 40}}, Box(0, 0, 100, 50), zigzag, GA, 60},
      {"mieum whose second stroke starts low stays neo", {{NEO, 60}}, {{MIEUM, 40}}, Box(0, 0, 100, 100),
       {{{0, 0}, {0, 100}}, {{50, 20}, {80, 20}}}, NEO, 60},
      {"go with a narrow last stroke costs a tenth more", {{GO, 60}}, {{MIEUM, 80}}, Box(0, 0, 100, 100),
       {{{50, 0}, {50, 100}}}, GO, 66},
      {"no syllable and a jamo too far gives nothing", {}, {{GIYEOK, 130}}, Box(0, 0, 100, 100), zigzag, 0, 0},
  };
  for (const Row &r : rows) {
    const RCRESULT S = List(r.S), J = List(r.J);
    const INKC ink = Inkc(r.strokes);
    Matrix m(1);
    RCRESULT out;
    tavInitResult(&out);
    FindBestCand(&S, &J, JASORUN{0, 0, 1, 100, r.box, &ink, m.m.data()}, &out);
    if (r.code == 0) {
      EXPECT_EQ(WORD_CandCount(&out), 0) << r.what;
      continue;
    }
    ASSERT_GT(WORD_CandCount(&out), 0) << r.what;
    EXPECT_EQ(out.cand[0].code, r.code) << r.what;
    EXPECT_EQ(out.cand[0].dist, r.dist) << r.what;
  }
  // Empty and degenerate strokes: no crash, the decision still made.
  const RCRESULT S = List({{GA, 45}}), J = List({{A, 40}, {SIOS, 41}});
  INKC none{};
  Matrix m(1);
  RCRESULT out;
  FindBestCand(&S, &J, JASORUN{0, 0, 1, 100, Box(0, 0, 0, 0), &none, m.m.data()}, &out);
  EXPECT_LE(WORD_CandCount(&out), 2);
}

// Two-block runs against their halves: apart they cost the sum; close and
// both halves good, the run is lowered (and the left half alone loses
// when the run reads well), but a lowered distance does not replace an
// old one above 70.
TEST(JamoOrSyllable, TwoBlockRuns) {
  struct Row {
    int leftRight, rightLeft, D;
    int run, left;
  } rows[] = {
      {20, 80, 20, 60, 30},  // halves 60 apart in a run 100 wide
      {60, 40, 40, 24, 60},  // overlapping, the run valid: left half doubled
      {60, 40, 60, 24, 30},
      {60, 40, 80, 80, 30},  // old distance above 70 kept
      {60, 40, 10, 10, 30},  // far below the halves' sum: kept
  };
  for (const Row &r : rows) {
    const Matrix m = DoubleGiyeok(2, r.leftRight, r.rightLeft, r.D);
    EXPECT_EQ(m.Cell(0, 1), r.run) << r.D;
    EXPECT_EQ(m.First(0, 1).dist, r.run) << r.D;
    EXPECT_EQ(m.Cell(0, 0), r.left) << r.D;
    EXPECT_EQ(m.First(0, 0).dist, r.left) << r.D;
  }
}

// Three-, four- and five-block runs.
TEST(JamoOrSyllable, LongerRuns) {
  const u16 GIYEOK = 0x3131, GA = 0xAC00, NA = 0xB098, DA = 0xB2E4;
  // A double consonant over three blocks: apart it costs its parts; close,
  // it is lowered, unless its old distance was no valid reading.
  struct Row {
    int leftRight, rightLeft, D, want;
  } rows[] = {{20, 70, 20, 60}, {60, 40, 50, 17}, {60, 40, 100, 100}};
  for (const Row &r : rows) {
    const Matrix m = DoubleGiyeok(3, r.leftRight, r.rightLeft, r.D);
    EXPECT_EQ(m.Cell(0, 2), r.want) << r.D;
  }
  // With the second emoticon bit, a small giyeok ending the word becomes
  // a comma: exchanged with its comma candidate, or written over.
  for (bool single : {false, true}) {
    Matrix m(4);
    m.Put(0, 3, {{GA, 40}}, Box(0, 0, 100, 100));
    m.Put(0, 1, {{GA, 30}}, Box(0, 0, 50, 100));
    m.Put(2, 3, {{GA, 30}}, Box(50, 0, 100, 100));
    if (single) m.Put(3, 3, {{GIYEOK, 20}}, Box(90, 80, 100, 95));
    else m.Put(3, 3, {{GIYEOK, 20}, {',', 25}}, Box(90, 80, 100, 95));
    const RCMODE rc = Mode(0x2);
    WORD_MixJasoEmoProcess(&rc, m.m.data(), 4);
    EXPECT_EQ(m.First(3, 3).code, ',');
    EXPECT_EQ(m.Cell(3, 3), single ? 20 : 25);
    EXPECT_EQ(m.Cell(0, 3), 40);
    const RCMODE plain = Mode();
    Matrix n(4);
    n.Put(3, 3, {{GIYEOK, 20}}, Box(90, 80, 100, 95));
    WORD_MixJasoEmoProcess(&plain, n.m.data(), 4);
    EXPECT_EQ(n.First(3, 3).code, GIYEOK);
  }
  // A five-block syllable whose best split starts with a short syllable:
  // that syllable's first distance doubles, its cell distance stays.
  for (int height : {20, 40}) {
    Matrix m(5);
    m.Put(0, 4, {{GA, 30}}, Box(0, 0, 100, 90));
    m.Put(0, 0, {{NA, 20}}, Box(0, 0, 20, height));
    m.Put(1, 4, {{DA, 20}}, Box(20, 0, 100, 90));
    const RCMODE rc = Mode();
    WORD_MixJasoEmoProcess(&rc, m.m.data(), 5);
    EXPECT_EQ(m.First(0, 0).dist, height == 20 ? 40 : 20);
    EXPECT_EQ(m.Cell(0, 0), 20);
  }
}

// Which symbols an emoticon block can hold, and the choice between an
// emoticon reading and a jamo reading.
TEST(JamoOrSyllable, EmoticonBlocks) {
  struct Row {
    u32 mix;
    u16 code;
    int type, flag, want;
  } rows[] = {
      {0x3, 'a', 4, 0, 0}, {0x3, 'a', 1, 0, 1},  {0x1, '>', 1, 1, 0}, {0x1, '>', 1, 0, 1},
      {0x2, '(', 1, 1, 1}, {0x1, '*', 3, 0, 1},  {0x2, '*', 3, 0, 0}, {0x1, ';', 2, 0, 1},
      {0x1, ';', 3, 0, 0}, {0x2, '?', 2, 0, 1},  {0x1, '?', 2, 0, 0}, {0x2, ':', 3, 0, 0},
  };
  for (const Row &r : rows) {
    const RCMODE rc = Mode(r.mix);
    EXPECT_EQ(CheckValidEmoBlock(&rc, r.code, r.type, r.flag), r.want) << r.mix << " " << r.code << " " << r.type;
  }
  const RCMODE rc = Mode(0x3);
  const RCRESULT emo = List({{'>', 10}, {':', 20}}), far = List({{0x3145, 30}}), near = List({{0x3145, 15}});
  RCRESULT out;
  ASSERT_EQ(ChooseEmoHangulJaso(&rc, &emo, &far, 2, 1, &out), 1);
  EXPECT_EQ(out.cand[0].code, ':');
  EXPECT_EQ(WORD_CandCount(&out), 1);
  ASSERT_EQ(ChooseEmoHangulJaso(&rc, &emo, &near, 2, 1, &out), 1);
  EXPECT_EQ(out.cand[0].code, 0x3145);
  const RCRESULT empty = List({});
  EXPECT_EQ(ChooseEmoHangulJaso(&rc, &emo, &empty, 4, 0, &out), 0);
}

}  // namespace
