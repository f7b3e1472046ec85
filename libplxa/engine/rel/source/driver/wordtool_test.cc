#include "driver/wordtool.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/memtool.h"
#include "driver/tlibc.h"
#include "driver/wordpath.h"

namespace {

RCRECT Box(int left, int top, int right, int bottom) {
  return RCRECT{static_cast<i16>(top), static_cast<i16>(left), static_cast<i16>(right),
                static_cast<i16>(bottom)};
}

// A block list of the given boxes, one stroke each.
struct Blocks {
  BLOCK *head = nullptr;
  explicit Blocks(const std::vector<RCRECT> &boxes) {
    BLOCK *last = nullptr;
    for (size_t k = 0; k < boxes.size(); ++k) {
      const i16 tl[2] = {boxes[k].top, boxes[k].left};
      const i16 rb[2] = {boxes[k].right, boxes[k].bottom};
      BLOCK *b = WORD_InsertBlock(last, tl, rb, 0, static_cast<int>(k), static_cast<int>(k) + 1);
      if (head == nullptr) head = b;
      last = b;
    }
  }
  ~Blocks() { WORD_FreeBlock(head); }
};

// A word's matrix built by hand: cells (r, c) -> (code, distance); cells
// not given hold no result. The matrix owns its results, as the
// recognizers' matrices do.
struct Matrix {
  int W;
  MATRIXLST word{};
  Matrix(int w, const std::vector<std::vector<int>> &cells) : W(w) {
    word.count = static_cast<i16>(w);
    word.matrix = static_cast<MCELL *>(tavExtMalloc(sizeof(MCELL) * (w * w + w)));
    TLIB_memset(word.matrix, 0, sizeof(MCELL) * (w * w + w));
    for (int r = 0; r < w; ++r) WORD_FillUnknown(word.matrix, r, w);
    std::vector<RCRECT> boxes;
    for (int k = 0; k < w; ++k) boxes.push_back(Box(10 * k, 0, 10 * k + 8, 20));
    Blocks b(boxes);
    word.form = WORD_Blklist2cForm(b.head, w);
    for (const auto &c : cells) {
      RCRESULT *res = static_cast<RCRESULT *>(tavExtMalloc(sizeof(RCRESULT)));
      tavInitResult(res);
      if (c[2] >= 0) {
        res->count = 1;
        res->cand[0].code = static_cast<u16>(c[3]);
        res->cand[0].dist = static_cast<i16>(c[2]);
      }
      MCELL &cell = word.matrix[c[0] * w + c[1]];
      cell.result = res;
      cell.distance = static_cast<i16>(c[2] >= 0 ? c[2] : WORD_EMPTY_CELL);
    }
  }
  ~Matrix() { WORD_FreeMATRIXLST(&word, 1); }
  MCELL &At(int r, int c) { return word.matrix[r * W + c]; }
};

std::vector<u16> PathCodes(BSEGMENT *first) {
  std::vector<u16> v;
  BSEGMENT *s = first;
  do {
    v.push_back(s->result->cand[0].code);
    s = s->next;
  } while (s != nullptr && s != first);
  return v;
}

RCMODE Mode(u32 m) {
  RCMODE rc{};
  rc.recogMode = m;
  rc.nCand = 5;
  return rc;
}

TEST(WordToolbox, MakeRectRefusals) {
  const RCMODE split = Mode(0x800000), plain = Mode(0);
  struct Case {
    const RCMODE *rc;
    RCRECT rect, box;
    int width, keep, merged;
  } cases[] = {
      {&plain, Box(0, 0, 10, 30), Box(12, 0, 20, 30), 0, 0, 1},     // a neighbour joins
      {&plain, Box(0, 0, 40, 10), Box(40, 0, 60, 10), 0, 0, 0},     // 3 x 10 < 60: too flat
      {&plain, Box(50, 0, 60, 40), Box(0, 0, 10, 40), 0, 0, 1},     // 60 - 0 = 60 > 3 x 40? no
      {&plain, Box(50, 0, 60, 15), Box(0, 0, 10, 40), 0, 0, 0},     // 60 > 3 x 15
      {&split, Box(50, 0, 60, 40), Box(20, 0, 30, 40), 20, 0, 0},   // 40 > 1.5 x 20, box on the left
      {&split, Box(50, 0, 60, 40), Box(20, 0, 30, 40), 20, 1, 1},   // kept
      {&split, Box(50, 0, 60, 40), Box(40, 0, 45, 40), 20, 0, 1},   // 20 is not above 30
  };
  for (const Case &c : cases) {
    RCRECT r = c.rect;
    EXPECT_EQ(WORD_MakeRect(c.rc, &r, &c.box, c.width, c.keep), c.merged)
        << c.rect.left << "-" << c.rect.right << " with " << c.box.left << "-" << c.box.right;
    if (c.merged) {
      EXPECT_EQ(r.left, std::min(c.rect.left, c.box.left));
      EXPECT_EQ(r.right, std::max(c.rect.right, c.box.right));
    } else {
      EXPECT_EQ(r.left, c.rect.left);
      EXPECT_EQ(r.right, c.rect.right);
    }
  }
}

TEST(WordToolbox, BlockStatistics) {
  EXPECT_EQ(WORD_AverageWidth(nullptr, 5), 0);
  {
    Blocks b({Box(0, 0, 3, 10), Box(5, 0, 7, 10)});
    EXPECT_EQ(WORD_AverageWidth(b.head, 6), 6);  // none reaches 6
    EXPECT_EQ(WORD_AverageWidth(b.head, 3), 3);
    // Heights 10: tallest 10 (h 9), mean of those over 4.5 is 10.
    EXPECT_EQ(WORD_AverageHeight(b.head, 9), 10);
    EXPECT_EQ(WORD_AverageHeight(b.head, 30), 2 * 30 / 3);  // none over 15
  }
  // A hundred wide blocks: the sum of widths is beyond 16 bits.
  std::vector<RCRECT> wide(100, Box(0, 0, 400, 10));
  Blocks b(wide);
  EXPECT_EQ(WORD_AverageWidth(b.head, 10), 400);
}

TEST(WordToolbox, GapThreshold) {
  struct Case {
    std::vector<RCRECT> boxes;
    int h, threshold;
  } cases[] = {
      // Overlapping or touching blocks only: no gap, no split.
      {{Box(0, 0, 10, 10), Box(8, 0, 20, 10), Box(20, 0, 30, 10)}, 60, WORD_NO_GAP},
      // Largest gap below h / 3.
      {{Box(0, 0, 10, 10), Box(15, 0, 20, 10)}, 60, WORD_NO_GAP},
      // Gaps 1 (the first entry), 5, 6, 4 and 60: the centres settle at 4
      // and 60, the first gap near 60 is 60, above 40: 59.
      {{Box(0, 0, 10, 10), Box(15, 0, 20, 10), Box(26, 0, 30, 10), Box(34, 0, 40, 10),
        Box(100, 0, 110, 10)},
       60, 59},
      // Gaps 1, 3, 30 capped nowhere: 30 is nearer the second centre but
      // below 2 h / 3 = 40: 40.
      {{Box(0, 0, 10, 10), Box(13, 0, 20, 10), Box(50, 0, 60, 10)}, 60, 40},
  };
  for (const Case &c : cases) {
    Blocks b(c.boxes);
    EXPECT_EQ(WORD_AverageHorizontalGap(b.head, c.h), c.threshold) << c.boxes.size() << " blocks";
  }
  EXPECT_EQ(WORD_AverageHorizontalGap(nullptr, 60), 0);
}

TEST(WordToolbox, KMeansTiesGoToTheSecondCentre) {
  const i16 values[] = {0, 5, 10};
  i16 centers[2] = {0, 10};
  WORD_K_Means(centers, values, 3);
  // 5 lies as near 0 as 10: it joins 10, whose mean becomes 7.
  EXPECT_EQ(centers[0], 0);
  EXPECT_EQ(centers[1], 7);
}

TEST(WordToolbox, NextBlockSegment) {
  RCMODE rc = Mode(0);
  Blocks b({Box(0, 0, 10, 10), Box(12, 0, 20, 10), Box(60, 0, 70, 10), Box(72, 0, 80, 10)});
  int n = 0;
  BLOCK *next = WORD_GetNextBlockSegment(&rc, b.head, &n, 20, 10);
  EXPECT_EQ(n, 2);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->box.left, 60);
  EXPECT_EQ(WORD_GetNextBlockSegment(&rc, next, &n, 20, 10), nullptr);
  EXPECT_EQ(n, 2);
  // Right to left (mixMode 0x4): the same gap, mirrored.
  rc.mixMode = 0x4;
  Blocks rtl({Box(72, 0, 80, 10), Box(60, 0, 70, 10), Box(0, 0, 10, 10)});
  next = WORD_GetNextBlockSegment(&rc, rtl.head, &n, 20, 10);
  EXPECT_EQ(n, 2);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->box.left, 0);
  // Sixty touching blocks: at most fifty pass.
  rc.mixMode = 0;
  std::vector<RCRECT> row;
  for (int k = 0; k < 60; ++k) row.push_back(Box(10 * k, 0, 10 * k + 9, 10));
  Blocks many(row);
  next = WORD_GetNextBlockSegment(&rc, many.head, &n, 20, 10);
  EXPECT_EQ(n, 50);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->box.left, 500);
}

TEST(WordToolbox, ConnectedBlocks) {
  Blocks b({Box(0, 0, 10, 10), Box(14, 0, 20, 10), Box(40, 0, 50, 10), Box(42, 2, 44, 4)});
  CFORM *f = WORD_Blklist2cForm(b.head, 4);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->count, 4);
  EXPECT_EQ(f->bounds[4], 4);
  EXPECT_EQ(WORD_IsConnectedBlk(f, 0, 3, 100, 0, 6), 0);  // the whole word
  EXPECT_EQ(WORD_IsConnectedBlk(f, 1, 1, 3, 0, 6), 1);    // gap 14 - 10 - 1 = 3
  EXPECT_EQ(WORD_IsConnectedBlk(f, 1, 1, 2, 0, 6), 0);
  EXPECT_EQ(WORD_IsConnectedBlk(f, 3, 3, -100, 0, 6), 1);  // contained in block 2
  // With a stroke limit of 1 no neighbour is within reach.
  EXPECT_EQ(WORD_IsConnectedBlk(f, 1, 1, 3, 0, 1), 0);
  // Type 1 passes over the left neighbour, type 2 over the right one.
  EXPECT_EQ(WORD_IsConnectedBlk(f, 1, 1, 3, 1, 6), 0);
  WORD_FreeCFORM(f);
}

TEST(WordToolbox, BlockRelations) {
  struct Case {
    RCRECT A, B;
    int type;
  } cases[] = {
      {Box(0, 0, 10, 10), Box(20, 0, 30, 10), 2},      // side by side
      {Box(0, 0, 10, 10), Box(5, 20, 15, 30), 1},      // one above the other
      {Box(0, 0, 10, 10), Box(5, 5, 15, 15), 3},       // overlapping
      {Box(2, 2, 8, 8), Box(0, 0, 10, 10), 0xc3},      // B holds A
      {Box(2, 0, 8, 10), Box(0, 2, 10, 8), 0x63},      // B wider, A taller
      {Box(0, 2, 10, 8), Box(2, 0, 8, 10), 0x93},      // A wider, B taller
      {Box(0, 0, 10, 10), Box(2, 2, 8, 8), 0x33},      // A holds B
  };
  for (const Case &c : cases) {
    int type, ox, oy, dx, dy;
    WORD_BlockRelation(&c.A, &c.B, &type, &ox, &oy, &dx, &dy);
    EXPECT_EQ(type, c.type) << c.B.left << "," << c.B.top;
  }
  RCRESULT r;
  tavInitResult(&r);
  r.count = 2;
  r.cand[0] = RCCAND{'c', 100, 0, {}};
  r.cand[1] = RCCAND{'e', 200, 0, {}};
  // A gap of 3 (ox = -3): a tolerance of -4 penalises, -2 does not.
  const RCRECT A = Box(0, 0, 10, 10), B = Box(14, 0, 20, 10);
  EXPECT_EQ(WORD_AttachBlk(&A, &B, &r, -2, 5000), 0);
  EXPECT_EQ(WORD_AttachBlk(&A, &B, &r, -4, 300), 1);
  EXPECT_EQ(r.cand[0].dist, 400);
  EXPECT_EQ(r.cand[1].dist, 500);
  EXPECT_EQ(WORD_AttachBlk(&A, &B, &r, -4, 5000), 1);
  EXPECT_EQ(r.cand[0].dist, 5000);
  EXPECT_EQ(r.cand[1].dist, 500);
}

TEST(WordToolbox, DivideDistanceMovesTheWholeList) {
  RCRESULT r;
  tavInitResult(&r);
  r.count = 2;
  r.cand[0] = RCCAND{'d', 900, 0, {}};
  r.cand[1] = RCCAND{'a', 1000, 0, {}};
  WORD_DivideDistance(&r, 3);
  EXPECT_EQ(r.cand[0].dist, 300);
  EXPECT_EQ(r.cand[1].dist, 400);
}

// Three blocks: (0,0) 10, (0,1) 50, (0,2) 90, (1,1) 20, (1,2) 30, (2,2) 15.
// Worked by hand: the best reading ends with (2,2) at 15 + 30 = 45 over
// three characters (150 in tenths) before (1,2) at 40 over two (200) and
// (0,2) at 90 over one (900).
TEST(WordMatrix, ThreeBlockAccumulation) {
  Matrix m(3, {{0, 0, 10, 'a'}, {0, 1, 50, 'b'}, {0, 2, 90, 'c'}, {1, 1, 20, 'd'}, {1, 2, 30, 'e'},
               {2, 2, 15, 'f'}});
  WORD_CalcCharAccDist(m.word.matrix, 3);
  struct Cell {
    int r, c, distance, grade;
  } upper[] = {{0, 0, 10, 1}, {0, 1, 50, 1}, {0, 2, 90, 1}, {1, 1, 30, 2}, {1, 2, 40, 2}, {2, 2, 45, 3}};
  for (const Cell &c : upper) {
    EXPECT_EQ(m.At(c.r, c.c).distance, c.distance) << c.r << "," << c.c;
    EXPECT_EQ(m.At(c.r, c.c).grade, c.grade) << c.r << "," << c.c;
  }
  // The rankings of start blocks: block 2 ends best after a start at 2,
  // then 1, then 0 (written where 2 stood); block 1 after 1, then 0.
  EXPECT_EQ(WORD_GetRowNthgrade(m.word.matrix, 2, 1, 3), 2);
  EXPECT_EQ(WORD_GetRowNthgrade(m.word.matrix, 2, 2, 3), 1);
  EXPECT_EQ(WORD_GetRowNthgrade(m.word.matrix, 2, 3, 3), 0);
  EXPECT_EQ(WORD_GetRowNthgrade(m.word.matrix, 1, 1, 3), 1);
  EXPECT_EQ(WORD_GetRowNthgrade(m.word.matrix, 1, 2, 3), 0);
  EXPECT_EQ(WORD_GetRowNthgrade(m.word.matrix, 0, 1, 3), 0);
  int v = 0;
  EXPECT_EQ(WORD_GetCLinMCELL(m.word.matrix, 2, 2, 3, 0, &v), 150);
  EXPECT_EQ(v, 150);
  EXPECT_EQ(WORD_GetCLinMCELL(m.word.matrix, 2, 2, 3, 1, &v), 45);

  BSEGMENT *path = WORD_MakeBSEGMENTlist(m.word.matrix, nullptr, 2, 1, 3);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(PathCodes(path), (std::vector<u16>{'a', 'd', 'f'}));
  WORD_FreeBSEGMENT(path);

  RCMODE rc = Mode(0);
  BSEGMENT **paths = WORD_FindNthPath(&rc, m.word.matrix, m.word.form, 3, 7);
  ASSERT_NE(paths, nullptr);
  EXPECT_EQ(PathCodes(paths[0]), (std::vector<u16>{'a', 'd', 'f'}));
  WORD_FreeBSEGMENTlst(paths, 7);
}

TEST(WordMatrix, EmptyCellsDoNotWrapSixteenBits) {
  Matrix m(3, {});
  WORD_CalcCharAccDist(m.word.matrix, 3);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r <= c; ++r) EXPECT_GE(m.At(r, c).distance, WORD_EMPTY_CELL) << r << "," << c;
  // Nothing to expand: the search falls back to the ranking's path, whose
  // characters have no result, and the line has no position.
  RCMODE rc = Mode(0);
  _udMList[0] = m.word;
  RCRESULT out[4];
  EXPECT_EQ(WORD_MATRIX2RCRESULT(&rc, _udMList, 1, out, 4), 0);
  ASSERT_NE(_pudBSegment[0], nullptr);
  EXPECT_NE(_pudBSegment[0][0], nullptr);
  WORD_FreeBSEGMENTlst(_pudBSegment[0], 7);
  _pudBSegment[0] = nullptr;
  _udMList[0] = MATRIXLST{};
}

TEST(WordPathSearch, OneBlockWord) {
  Matrix m(1, {{0, 0, 120, 'x'}});
  WORD_CalcCharAccDist(m.word.matrix, 1);
  RCMODE rc = Mode(0);
  BSEGMENT **paths = WORD_FindNthPath(&rc, m.word.matrix, m.word.form, 1, 7);
  ASSERT_NE(paths, nullptr);
  EXPECT_EQ(PathCodes(paths[0]), (std::vector<u16>{'x'}));
  EXPECT_EQ(paths[1], nullptr);
  WORD_FreeBSEGMENTlst(paths, 7);
  EXPECT_EQ(WORD_FindNthPath(&rc, nullptr, m.word.form, 1, 7), nullptr);
}

// A shorter reading close behind the best one takes its place: three
// characters at 4 each score 40; two (7 and 4, or 8 and 4) score 55 or 60.
TEST(WordPathSearch, ShorterReadingWinsANearTie) {
  struct Case {
    int merged;
    std::vector<u16> first;
  } cases[] = {{7, {'m', 'c'}}, {8, {'a', 'b', 'c'}}};
  for (const Case &c : cases) {
    Matrix m(3, {{0, 0, 4, 'a'}, {1, 1, 4, 'b'}, {2, 2, 4, 'c'}, {0, 1, c.merged, 'm'}});
    WORD_CalcCharAccDist(m.word.matrix, 3);
    RCMODE rc = Mode(0);
    BSEGMENT **paths = WORD_FindNthPath(&rc, m.word.matrix, m.word.form, 3, 7);
    ASSERT_NE(paths, nullptr);
    EXPECT_EQ(PathCodes(paths[0]), c.first) << "merged at " << c.merged;
    ASSERT_NE(paths[1], nullptr);
    WORD_FreeBSEGMENTlst(paths, 7);
  }
}

CANDSTR *Entry(int cost, int length, u16 tag) {
  CANDSTR *e = static_cast<CANDSTR *>(tavExtMalloc(sizeof(CANDSTR)));
  *e = CANDSTR{static_cast<i16>(tag), static_cast<i16>(cost), static_cast<i16>(length), nullptr, nullptr};
  return e;
}

std::vector<int> Tags(const CANDSTR *q) {
  std::vector<int> v;
  for (; q != nullptr; q = q->next) v.push_back(q->nextStart);
  return v;
}

TEST(WordPathSearch, QueueKeepsArrivalOrderAndIsCut) {
  CANDSTR *q = nullptr;
  q = WORD_InsertionSort(q, Entry(10, 2, 1));  // key 5
  q = WORD_InsertionSort(q, Entry(15, 3, 2));  // key 5
  q = WORD_InsertionSort(q, Entry(8, 2, 3));   // key 4: first
  q = WORD_InsertionSort(q, Entry(5, 1, 4));   // key 5: after 1 and 2
  q = WORD_InsertionSort(q, Entry(7, 0, 5));   // length 0 counts 1: key 7
  EXPECT_EQ(Tags(q), (std::vector<int>{3, 1, 2, 4, 5}));
  WORD_FreeCANDSTR(q);

  q = nullptr;
  for (int k = 0; k < 100; ++k) q = WORD_InsertionSort(q, Entry(k, 1, static_cast<u16>(k)));
  EXPECT_EQ(Tags(q).size(), 100u);
  // Not below the 100th key: the entry and the 100th are dropped.
  q = WORD_InsertionSort(q, Entry(99, 1, 1000));
  std::vector<int> t = Tags(q);
  ASSERT_EQ(t.size(), 99u);
  EXPECT_EQ(t.back(), 98);
  // Below the 100th place's key but not the 99th's: it lands 100th.
  q = WORD_InsertionSort(q, Entry(98, 1, 2000));
  t = Tags(q);
  ASSERT_EQ(t.size(), 100u);
  EXPECT_EQ(t.back(), 2000);
  WORD_FreeCANDSTR(q);
}

TEST(WordPathSearch, JamoPathPenalty) {
  RCRESULT codes[3];
  const u16 text[3] = {0x3131, 0xAC00, 0x3131};
  BSEGMENT *last = nullptr;
  for (int k = 0; k < 3; ++k) {
    tavInitResult(&codes[k]);
    codes[k].count = 1;
    codes[k].cand[0].code = text[k];
    last = WORD_InsertBSEGMENT(last, k, k, &codes[k]);
  }
  CANDSTR e{3, 0, 3, last, nullptr};
  RCMODE rc = Mode(0x10000030);
  // Two lone consonants: x 279 / 200 twice.
  EXPECT_EQ(CalcJasoEmoPath(&rc, &e, 100, 0), 100 * 279 / 200 * 279 / 200);
  // Above the lowest penalised score of this search: last place.
  EXPECT_EQ(CalcJasoEmoPath(&rc, &e, 200, 1), 32767);
  // A new search starts over.
  EXPECT_EQ(CalcJasoEmoPath(&rc, &e, 200, 0), 200 * 279 / 200 * 279 / 200);
  codes[0].cand[0].code = 0xAC00;
  codes[2].cand[0].code = 0xAC01;
  EXPECT_EQ(CalcJasoEmoPath(&rc, &e, 77, 1), 77);  // syllables only
  WORD_FreeBSEGMENT(last);
}

TEST(WordPathSearch, WordsAndSpacesIntoPositions) {
  // Three words of 2, 1 and 3 characters, each read on its diagonal.
  Matrix a(2, {{0, 0, 10, 'a'}, {1, 1, 10, 'b'}});
  Matrix b(1, {{0, 0, 10, 'c'}});
  Matrix c(3, {{0, 0, 10, 'd'}, {1, 1, 10, 'e'}, {2, 2, 10, 'f'}});
  for (Matrix *m : {&a, &b, &c}) WORD_CalcCharAccDist(m->word.matrix, m->W);
  MATRIXLST words[3] = {a.word, b.word, c.word};
  struct Case {
    u32 mode;
    int max;
    std::vector<u16> codes;
  } cases[] = {
      {0x400000, 20, {'a', 'b', ' ', 'c', ' ', 'd', 'e', 'f'}},
      {0x400000, 4, {'a', 'b', ' ', 'c'}},
      {0, 20, {'a', 'b', 'c', 'd', 'e', 'f'}},
  };
  for (const Case &k : cases) {
    RCMODE rc = Mode(k.mode);
    RCRESULT out[20];
    TLIB_memset(out, 0, sizeof(out));
    int n = WORD_MATRIX2RCRESULT(&rc, words, 3, out, k.max);
    std::vector<u16> got;
    for (int i = 0; i < n; ++i) got.push_back(out[i].cand[0].code);
    EXPECT_EQ(got, k.codes) << "max " << k.max;
    if (k.mode) {
      EXPECT_EQ(out[2].count, 1);
      EXPECT_EQ(out[2].cand[0].box.left, out[1].cand[0].box.right + 1);
    }
    for (int w = 0; w < 3; ++w) {
      WORD_FreeBSEGMENTlst(_pudBSegment[w], 7);
      _pudBSegment[w] = nullptr;
    }
  }
}

TEST(WordPathSearch, AnEmptyCharacterEmptiesTheLine) {
  Matrix a(1, {{0, 0, 10, 'a'}});
  Matrix b(2, {{0, 0, 10, 'b'}, {1, 1, -1, 0}});  // (1,1): a result without candidates
  for (Matrix *m : {&a, &b}) WORD_CalcCharAccDist(m->word.matrix, m->W);
  MATRIXLST words[2] = {a.word, b.word};
  RCMODE rc = Mode(0x400000);
  RCRESULT out[8];
  EXPECT_EQ(WORD_MATRIX2RCRESULT(&rc, words, 2, out, 8), 0);
  for (int w = 0; w < 2; ++w) {
    WORD_FreeBSEGMENTlst(_pudBSegment[w], 7);
    _pudBSegment[w] = nullptr;
  }
}

TEST(WordPathSearch, SegmentListsCopyAndFree) {
  RCRESULT r;
  tavInitResult(&r);
  EXPECT_EQ(WORD_FreeBSEGMENT(nullptr), 0);
  EXPECT_EQ(WORD_FreeBSEGMENTlst(nullptr, 7), 0);
  BSEGMENT *one = WORD_InsertBSEGMENT(nullptr, 0, 0, &r);
  ASSERT_EQ(one->next, one);
  BSEGMENT *two = WORD_InsertBSEGMENT(one, 1, 2, &r);
  EXPECT_EQ(two->next, one);
  BSEGMENT *copy = WORD_CopyBSEGMENT(two);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->startBlock, 1);
  EXPECT_EQ(copy->next->startBlock, 0);
  EXPECT_EQ(copy->next->next, copy);
  EXPECT_EQ(WORD_FreeBSEGMENT(copy), 1);
  EXPECT_EQ(WORD_FreeBSEGMENT(one), 1);
  EXPECT_EQ(WORD_CopyBSEGMENT(nullptr), nullptr);
}

TEST(WordPathSearch, Emoticons) {
  const u16 smile[] = {'(', '^', '^', ')'};
  const u16 jamo[] = {0x3160, '.', 0x3160};
  EXPECT_EQ(CheckEmoticonSet(0, smile, 4), 1);
  EXPECT_EQ(CheckEmoticonSet(0, jamo, 3), 16);
  EXPECT_EQ(CheckEmoticonSet(0, smile, 3), -1);
}

}  // namespace

namespace {

// A path over hand-made lists: one character per block, the boxes given.
struct Path {
  std::vector<RCRESULT> lists;
  BSEGMENT *last = nullptr;
  CFORM *form = nullptr;
  PATHCAND p{};
  Path(const std::vector<std::vector<u16>> &codes, const std::vector<RCRECT> &boxes) : lists(codes.size()) {
    for (size_t k = 0; k < codes.size(); ++k) {
      tavInitResult(&lists[k]);
      lists[k].count = static_cast<i16>(codes[k].size());
      for (size_t i = 0; i < codes[k].size(); ++i)
        lists[k].cand[i] = RCCAND{codes[k][i], static_cast<i16>(100 + 10 * i), 0, boxes[k]};
    }
    for (size_t k = 0; k < codes.size(); ++k)
      last = WORD_InsertBSEGMENT(last, static_cast<int>(k), static_cast<int>(k), &lists[k]);
    Blocks b(boxes);
    form = WORD_Blklist2cForm(b.head, static_cast<int>(boxes.size()));
    p = PATHCAND{last->next, static_cast<i16>(codes.size()), 0, 0};
  }
  ~Path() {
    WORD_FreeBSEGMENT(last);
    WORD_FreeCFORM(form);
  }
};

TEST(BaseLine, NothingToDoOrTooLong) {
  RCMODE rc = Mode(0xc0);
  std::vector<std::vector<u16>> codes(21, std::vector<u16>{'o', 'O'});
  std::vector<RCRECT> boxes;
  for (int k = 0; k < 21; ++k) boxes.push_back(Box(20 * k, 50, 20 * k + 15, 100));
  Path longer(codes, boxes);
  EXPECT_EQ(ARPOST_BaseLinePostProcess(&rc, &longer.p, longer.form), 0);
  EXPECT_EQ(longer.lists[0].cand[0].code, 'o');
  // Codes without a same-shape code: nothing changes.
  Path plain({{'k', 'h'}, {'4', 'y'}}, {Box(0, 0, 20, 100), Box(30, 50, 60, 100)});
  EXPECT_EQ(ARPOST_BaseLinePostProcess(&rc, &plain.p, plain.form), 1);
  EXPECT_EQ(plain.lists[0].cand[0].code, 'k');
  EXPECT_EQ(plain.lists[0].cand[0].dist, 100);
  EXPECT_EQ(plain.lists[1].cand[0].code, '4');
  EXPECT_EQ(plain.lists[1].cand[1].dist, 110);
}

// A tall stem and a ring half its height on one line: the ring is the
// small o, whatever the classifier put first.
TEST(BaseLine, SmallRingBesideATallStem) {
  RCMODE rc = Mode(0xc0);
  Path word({{'l', 'I'}, {'O', 'Q'}, {'l', 'I'}}, {Box(0, 0, 6, 100), Box(20, 52, 60, 100), Box(70, 0, 76, 100)});
  EXPECT_EQ(ARPOST_BaseLinePostProcess(&rc, &word.p, word.form), 1);
  EXPECT_EQ(word.lists[1].cand[0].code, 'o');
  EXPECT_EQ(word.lists[1].cand[0].dist, 100);  // the old first distance
  EXPECT_EQ(word.lists[0].cand[0].code, 'l');
  // The same ring as tall as the stems is the capital.
  Path tall({{'l', 'I'}, {'o', 'Q'}, {'l', 'I'}}, {Box(0, 0, 6, 100), Box(10, 0, 90, 100), Box(100, 0, 106, 100)});
  EXPECT_EQ(ARPOST_BaseLinePostProcess(&rc, &tall.p, tall.form), 1);
  EXPECT_EQ(tall.lists[1].cand[0].code, 'O');
}

}  // namespace
