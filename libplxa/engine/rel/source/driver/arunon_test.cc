#include "driver/arunon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/memtool.h"
#include "driver/testink.h"
#include "driver/runonink.h"
#include "driver/tavpen.h"
#include "driver/tlibc.h"
#include "driver/wordpath.h"
#include "classifier/tavclass.h"
#include "tools/inkfile.h"
#include "wrapper/plxa_api.h"
#include "wrapper/plxa_main.h"
#include "wrapper/plxa_velka.h"

namespace {

using namespace plxatest;

RCRECT Box(int left, int top, int right, int bottom) {
  return RCRECT{static_cast<i16>(top), static_cast<i16>(left), static_cast<i16>(right),
                static_cast<i16>(bottom)};
}

// A word layout of one-stroke blocks with the given boxes.
CFORM *Form(const std::vector<RCRECT> &boxes) {
  BLOCK head{};
  BLOCK *last = &head;
  for (size_t k = 0; k < boxes.size(); ++k) {
    const i16 tl[2] = {boxes[k].top, boxes[k].left};
    const i16 rb[2] = {boxes[k].right, boxes[k].bottom};
    last = WORD_InsertBlock(last, tl, rb, 0, static_cast<int>(k), static_cast<int>(k) + 1);
  }
  CFORM *f = WORD_Blklist2cForm(head.next, static_cast<int>(boxes.size()));
  WORD_FreeBlock(head.next);
  return f;
}

RCRESULT One(u16 code, int dist) {
  RCRESULT r;
  tavInitResult(&r);
  r.count = 2;
  r.cand[0] = RCCAND{code, static_cast<i16>(dist), 0, {}};
  r.cand[1] = RCCAND{'x', static_cast<i16>(dist + 100), 0, {}};
  return r;
}

class RunOn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PLXACreate(), 0);
    ASSERT_EQ(PLXASetWritingArea(0, 0, 999, 299, 40), 0);
  }
  void TearDown() override { PLXAClose(); }
  static RCMODE Mode(u32 m) {
    RCMODE rc{};
    rc.recogMode = m;
    rc.nCand = 10;
    return rc;
  }
  // The first code and distance of each cell of the segmentation matrix
  // of a two-stroke ink (-1 where a cell has no result).
  static std::vector<std::pair<u16, int>> TwoStrokeCells(RCINK ink, RCMODE rc) {
    i16 w, h;
    WORD_CharSizeEstimation(_udRectBound, &ink, &w, &h);
    int n = 0;
    BLOCK *blocks = ARUNON_BlockSegment(nullptr, &ink, &n);
    CFORM *form = WORD_Blklist2cForm(blocks, n);
    MATRIXLST word{2, form, ARUNON_CharacterSegmentation(&rc, &ink, form, 60)};
    std::vector<std::pair<u16, int>> cells;
    for (int k = 0; k < 4; ++k) {
      const RCRESULT *r = word.matrix != nullptr ? word.matrix[k].result : nullptr;
      cells.push_back({r != nullptr ? r->cand[0].code : 0, r != nullptr ? r->cand[0].dist : -1});
    }
    WORD_FreeMATRIXLST(&word, 1);
    WORD_FreeBlock(blocks);
    return cells;
  }
  // Recognises ink as ARUNON_WordRecognition does and returns the first
  // codes of the positions.
  static std::vector<u16> Read(u32 mode, RCINK ink, int maxOut = 20) {
    RCMODE rc = Mode(mode), search = rc;
    std::vector<RCRESULT> out(maxOut);
    for (RCRESULT &r : out) tavInitResult(&r);
    int n = ARUNON_WordRecognition(&rc, &search, &ink, out.data(), maxOut);
    std::vector<u16> codes;
    for (int i = 0; i < n; ++i) codes.push_back(out[i].cand[0].code);
    return codes;
  }
};

TEST_F(RunOn, DigitRules) {
  // Character size 50: b / 2 = 25, b / 5 = 10, b / 10 = 5, b / 7 = 7.
  struct Case {
    u16 code;
    std::vector<RCRECT> boxes;
    int i, added;
  } cases[] = {
      {'0', {Box(0, 0, 40, 40), Box(10, 0, 50, 40)}, 1, 600},   // overlap 31
      {'0', {Box(0, 0, 40, 40), Box(30, 0, 70, 40)}, 1, 300},   // overlap 11
      {'0', {Box(0, 0, 40, 40), Box(45, 0, 85, 40)}, 1, 0},     // apart
      {'1', {Box(0, 0, 40, 40), Box(45, 0, 50, 40)}, 1, 300},   // gap 4
      {'1', {Box(0, 0, 40, 40), Box(47, 0, 50, 40)}, 1, 0},     // gap 6
      {'2', {Box(0, 0, 40, 40), Box(30, 0, 70, 40)}, 1, 0},     // its left neighbour is passed over
      {'2', {Box(0, 0, 40, 40), Box(20, 0, 60, 40)}, 0, 150},   // its right neighbour counts
      {'7', {Box(0, 0, 40, 40), Box(45, 0, 85, 40)}, 1, 300},   // left neighbour, gap 4
      {'7', {Box(0, 0, 40, 40), Box(45, 0, 85, 40)}, 0, 0},     // its right neighbour is passed over
      {'4', {Box(0, 0, 40, 40), Box(10, 0, 50, 40)}, 1, 0},
  };
  for (const Case &c : cases) {
    CFORM *f = Form(c.boxes);
    RCRESULT r = One(c.code, 100);
    ARUNON_NumSymDistRegulation(f, 50, c.i, c.i, &r);
    EXPECT_EQ(r.cand[0].dist, 100 + c.added) << static_cast<char>(c.code) << " block " << c.i << " of "
                                             << c.boxes[1].left;
    EXPECT_EQ(r.cand[1].dist, 200 + c.added);
    WORD_FreeCFORM(f);
  }
}

// An l followed by a stroke read as c, the two together reading as d: the
// lone c is ruled out while the d is good (under 700), wherever its box.
TEST_F(RunOn, LetterFollowedByItsOtherPart) {
  struct Case {
    int merged;
    int expected;
  } cases[] = {{600, 5000}, {699, 5000}, {700, 150}};
  for (const Case &c : cases) {
    CFORM *f = Form({Box(0, 0, 10, 60), Box(200, 30, 230, 60)});
    MCELL matrix[2 * 2 + 2] = {};
    RCRESULT l = One('l', 100), d = One('d', c.merged);
    matrix[0] = MCELL{&l, 100, 0};
    matrix[1] = MCELL{&d, static_cast<i16>(c.merged), 0};
    RCRESULT res = One('c', 150);
    EXPECT_EQ(ARUNON_LatinDistRegulation(f, 1, 1, &res, matrix), c.expected == 5000 ? 1 : 0);
    EXPECT_EQ(res.cand[0].dist, c.expected) << "d at " << c.merged;
    WORD_FreeCFORM(f);
  }
}

TEST_F(RunOn, ContainsCodeStopsAtZero) {
  const u16 codes[] = {'a', 0, 'b'};
  EXPECT_EQ(ARUNON_IsContainCh(codes, 3, 'a'), 1);
  EXPECT_EQ(ARUNON_IsContainCh(codes, 3, 'b'), 0);
}

// A dot beside a stem is a full stop at 200, 500 when it touches the stem,
// where the mode answers one.
TEST_F(RunOn, FullStopCells) {
  struct Case {
    int dotX, dist;
  } cases[] = {{103, 500}, {160, 200}};
  for (const Case &c : cases) {
    RCINK ink = Ink({Stem(100, 0, 100), Dot(c.dotX, 98)});
    i16 w, h;
    WORD_CharSizeEstimation(_udRectBound, &ink, &w, &h);
    int n = 0;
    BLOCK *blocks = ARUNON_BlockSegment(nullptr, &ink, &n);
    ASSERT_EQ(n, 2);
    CFORM *form = WORD_Blklist2cForm(blocks, n);
    RCMODE rc = Mode(0x108);  // digits: a dot is a full stop there
    MATRIXLST word{2, form, ARUNON_CharacterSegmentation(&rc, &ink, form, 60)};
    ASSERT_NE(word.matrix, nullptr);
    const MCELL &dot = word.matrix[1 * 2 + 1];
    ASSERT_NE(dot.result, nullptr);
    EXPECT_EQ(dot.result->cand[0].code, '.');
    EXPECT_EQ(dot.result->cand[0].dist, c.dist) << "dot at " << c.dotX;
    WORD_FreeMATRIXLST(&word, 1);
    // Letters alone answer no full stop: the dot is read as a letter or
    // not at all.
    form = WORD_Blklist2cForm(blocks, n);
    RCMODE letters = Mode(0xc8);
    MATRIXLST lettersOnly{2, form, ARUNON_CharacterSegmentation(&letters, &ink, form, 60)};
    ASSERT_NE(lettersOnly.matrix, nullptr);
    const MCELL &cell = lettersOnly.matrix[1 * 2 + 1];
    if (cell.result != nullptr) {
      for (int i = 0; i < cell.result->count; ++i) EXPECT_NE(cell.result->cand[i].code, '.') << "dot at " << c.dotX;
    }
    WORD_FreeMATRIXLST(&lettersOnly, 1);
    WORD_FreeBlock(blocks);
  }
}

// A short stroke over its neighbour's top is a mark rather than a
// letter of its own: its letter readings go 600 back.
TEST_F(RunOn, MarkOverANeighbour) {
  auto markCell = [](int x, int top) {
    return TwoStrokeCells(Ink({Stem(x, top, top + 15), Ring(130, 130, 30)}), Mode(0xc8))[0];
  };
  auto above = markCell(130, 75);   // over the ring's top
  auto beside = markCell(20, 75);   // as high, far to the left
  ASSERT_NE(beside.second, -1);
  EXPECT_EQ(above.first, beside.first);
  EXPECT_EQ(above.second, std::min(beside.second + 600, 5000));
}

// A short stroke under a c is a cedilla only where the languages have ç:
// then it goes 600 back.
TEST_F(RunOn, CedillaUnderItsLetter) {
  auto markCell = [](u32 euroLang1) {
    Stroke c;
    for (int k = 0; k <= 20; ++k) {
      double a = M_PI / 4 + 1.5 * M_PI * k / 20;
      c.push_back({static_cast<i16>(std::lround(130 + 30 * std::cos(a))),
                   static_cast<i16>(std::lround(130 - 30 * std::sin(a)))});
    }
    RCMODE rc = Mode(0xc8);
    rc.euroLang1 = euroLang1;
    auto cells = TwoStrokeCells(Ink({c, Stem(128, 166, 181)}), rc);
    return std::pair<u16, int>{cells[0].first, cells[3].second};
  };
  auto french = markCell(0x1), plain = markCell(0);
  ASSERT_TRUE(french.first == 'c' || french.first == 'C') << french.first;
  ASSERT_NE(plain.second, -1);
  EXPECT_EQ(french.second, std::min(plain.second + 600, 5000));
}

TEST_F(RunOn, WordsSplitAtGapsUpToTwenty) {
  std::vector<Stroke> strokes;
  for (int k = 0; k < 25; ++k) strokes.push_back(Stem(20 + 60 * k, 100, 200));
  RCINK ink = Ink(strokes);
  std::vector<u16> split = Read(0xc8 | 0x400000, ink, 60);
  // 20 words of one letter and the spaces between them; the rest is
  // left out.
  ASSERT_EQ(split.size(), 39u);
  for (size_t i = 0; i < split.size(); ++i) EXPECT_EQ(split[i] == ' ', i % 2 == 1) << i;
  // Without word splitting the line is one word: no space, at most the
  // positions asked for.
  std::vector<u16> one = Read(0xc8, ink, 20);
  EXPECT_FALSE(one.empty());
  EXPECT_LE(one.size(), 20u);
  for (u16 c : one) EXPECT_NE(c, ' ');
}

TEST_F(RunOn, SegmentedWordsAreWhatThePathSearchReads) {
  std::vector<Stroke> strokes;
  for (int k = 0; k < 25; ++k) strokes.push_back(Stem(20 + 60 * k, 100, 200));
  RCINK ink = Ink(strokes);
  RCMODE rc = Mode(0xc8 | 0x400000), search = rc;
  ASSERT_EQ(ARUNON_SegmentWords(&rc, &ink), 1);
  // One block a word, 20 words at most, each with its matrix.
  ASSERT_EQ(_nWordCount, 20);
  for (int w = 0; w < _nWordCount; ++w) {
    EXPECT_EQ(_udMList[w].count, 1) << w;
    ASSERT_NE(_udMList[w].matrix, nullptr) << w;
    EXPECT_NE(_udMList[w].matrix[0].result, nullptr) << w;
  }
  std::vector<RCRESULT> out(60);
  for (RCRESULT &r : out) tavInitResult(&r);
  const int n = WORD_MATRIX2RCRESULT(&search, _udMList, _nWordCount, out.data(), 60);
  WORD_FreeLine(&_pudBasicBlock);
  EXPECT_EQ(_pudBasicBlock, nullptr);
  std::vector<u16> codes;
  for (int i = 0; i < n; ++i) codes.push_back(out[i].cand[0].code);
  EXPECT_EQ(codes, Read(0xc8 | 0x400000, ink, 60));
}

TEST_F(RunOn, InkThatCannotBeRead) {
  // 100 strokes: no block list.
  RCINK ink = Ink(std::vector<Stroke>(99, Dot(10, 10)));
  ink.nStrokes = RC_MAX_STROKES;
  int n = 0;
  EXPECT_EQ(ARUNON_BlockSegment(nullptr, &ink, &n), nullptr);
  RCMODE rc = Mode(0xc8);
  EXPECT_EQ(ARUNON_SegmentWords(&rc, &ink), 0);
  EXPECT_EQ(_nWordCount, 0);
  EXPECT_TRUE(Read(0xc8, ink).empty());
  // A stroke of 600 points: no run of it can be classified.
  Stroke longStroke;
  for (int k = 0; k < 600; ++k) longStroke.push_back({static_cast<i16>(k % 200), static_cast<i16>(k / 3)});
  RCINK big = Ink({longStroke});
  INKC c;
  EXPECT_EQ(WORD_CopyInkToRecdata(&big, &c, 0, 1), 0);
  EXPECT_TRUE(Read(0xc8, big).empty());
  // 499 points still go.
  longStroke.resize(499);
  RCINK fits = Ink({longStroke});
  EXPECT_EQ(WORD_CopyInkToRecdata(&fits, &c, 0, 1), 1);
  EXPECT_EQ(WORD_CopyInkToRecdata(&fits, &c, 0, 0), 0);
  EXPECT_EQ(_bAlnumWordRec, 0);
}

// The sentence driver on the same kinds of ink.
class Sentence : public RunOn {
 protected:
  static int Recognize(u32 mode, RCINK ink, std::vector<RCRESULT> *out, int nCand = 10) {
    RCMODE rc = Mode(mode);
    rc.nCand = static_cast<i16>(nCand);
    out->assign(20, RCRESULT{});
    for (RCRESULT &r : *out) tavInitResult(&r);
    int n = tavRecognizeSentence(&rc, &ink, out->data(), 20);
    lastCand = rc.nCand;
    return n;
  }
  static inline int lastCand = 0;
};

TEST_F(Sentence, RefusesInkItCannotTake) {
  std::vector<RCRESULT> out;
  RCINK empty{};
  EXPECT_EQ(Recognize(0xc8, empty, &out), 0);
  RCINK many = Ink(std::vector<Stroke>(99, Dot(5, 5)));
  EXPECT_GT(Recognize(0x108, many, &out), 0);  // digits: 99 full stops
  many.nStrokes = RC_MAX_STROKES;
  EXPECT_EQ(Recognize(0x108, many, &out), 0);
  RCINK ink = Ink({Stem(100, 0, 100)});
  RCMODE rc = Mode(0xc8);
  EXPECT_EQ(tavRecognizeSentence(&rc, &ink, out.data(), 0), 0);
  EXPECT_EQ(tavRecognizeSentence(nullptr, &ink, out.data(), 20), 0);
  EXPECT_EQ(tavRecognizeSentence(&rc, &ink, nullptr, 20), 0);
  // A last stroke that starts past the points, and strokes out of order.
  RCINK two = Ink({Stem(100, 0, 100), Stem(150, 0, 100)});
  two.nPoints = 10;
  EXPECT_EQ(Recognize(0xc8, two, &out), 0);
  two = Ink({Stem(100, 0, 100), Stem(150, 0, 100), Stem(200, 0, 100)});
  two.strokeStart[1] = 50;
  EXPECT_EQ(Recognize(0xc8, two, &out), 0);
}

TEST_F(Sentence, CandidateCountsAreClamped) {
  std::vector<RCRESULT> out;
  RCINK ink = Ink({Stem(100, 100, 200), Ring(300, 170, 30)});
  EXPECT_GT(Recognize(0xc8, ink, &out, 25), 0);
  EXPECT_EQ(lastCand, 20);
  EXPECT_GT(Recognize(0xc8, ink, &out, -3), 0);
  EXPECT_EQ(lastCand, 1);
  EXPECT_GT(Recognize(0xc8, ink, &out, 0), 0);
  EXPECT_EQ(lastCand, 0);
}

// Where the mode answers one (digits here); letters alone answer none.
TEST_F(Sentence, ALoneDotIsAFullStop) {
  std::vector<RCRESULT> out;
  ASSERT_EQ(Recognize(0x108, Ink({Dot(500, 280)}), &out), 1);
  EXPECT_EQ(out[0].cand[0].code, '.');
  const int n = Recognize(0xc8, Ink({Dot(500, 280)}), &out);
  for (int p = 0; p < n; ++p)
    for (int i = 0; i < out[p].count; ++i) EXPECT_NE(out[p].cand[i].code, '.') << p << "," << i;
}

TEST_F(Sentence, TheAskedCaseAndTheUserSet) {
  std::vector<RCRESULT> out;
  RCINK ink = Ink({Stem(100, 100, 200), Ring(300, 170, 30)});
  ASSERT_EQ(Recognize(0x48, ink, &out), 2);  // capitals
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < out[p].count; ++i)
      EXPECT_FALSE(out[p].cand[i].code >= 'a' && out[p].cand[i].code <= 'z') << p << "," << i;
  // A full stop, then a ring: with a user set of digits only, the full
  // stop's position goes.
  RCINK dotFirst = Ink({Dot(200, 198), Ring(300, 170, 30)});
  ASSERT_EQ(Recognize(0x108, dotFirst, &out), 2);  // digits
  EXPECT_EQ(out[0].cand[0].code, '.');
  const u16 second = out[1].cand[0].code;
  ASSERT_EQ(MSetUserCharSet(&second, 1), 0);
  ASSERT_EQ(Recognize(0x108, dotFirst, &out), 1);
  EXPECT_EQ(out[0].cand[0].code, second);
  MFreeUserCharSet();
}

// With gestures asked for, a gesture ink is one position of the
// gesture's code, or code 0 when the ink is too short to be one.
TEST_F(Sentence, Gestures) {
  const char *dir = std::getenv("PLXA_TOOLSDATA");
  std::vector<plxa::InkSample> samples;
  std::string error;
  ASSERT_TRUE(plxa::ReadInkFile(std::string(dir ? dir : ".") + "/bench_subset.ink", &samples, &error)) << error;
  int seen = 0, tiny = 0;
  for (const plxa::InkSample &g : samples) {
    if (g.model != "gesture" || seen == 8) continue;
    for (int scale : {1, 0}) {
      std::vector<Stroke> strokes;
      for (const auto &st : g.strokes) {
        Stroke out;
        // Scale 0: the same stroke shrunk into 10 x 10.
        for (const RCPOINT &p : st)
          out.push_back({static_cast<i16>(100 + (scale ? p.x : p.x / 30)), static_cast<i16>(50 + (scale ? p.y : p.y / 30))});
        strokes.push_back(out);
      }
      RCINK ink = Ink(strokes);
      std::vector<RCRESULT> out;
      const int n = Recognize(RC_MODE_GESTURE | 0x8, ink, &out);
      // What the gesture recognizer makes of the ink on its own.
      RCMODE rc = Mode(RC_MODE_GESTURE | 0x8);
      INKC c;
      ASSERT_EQ(Ink2InkC(&c, &ink), 1);
      const u16 gesture = tavRecognizeGesture(&rc, &c, nullptr);
      if (gesture == 0) continue;
      ASSERT_EQ(n, 1) << g.id;
      EXPECT_EQ(out[0].count, 1);
      EXPECT_EQ(out[0].cand[0].code, scale ? gesture : 0) << g.id << " scale " << scale;
      EXPECT_EQ(out[0].cand[0].dist, 0);
      if (scale) ++seen;
      else ++tiny;
    }
  }
  EXPECT_GE(seen, 4);
  EXPECT_GE(tiny, 2);
}

// Through the API a word comes back as its string.
TEST_F(Sentence, WordThroughTheApi) {
  PLXAMODE mode{0, 0x8};
  int ptype = 1, cands = 3;
  ASSERT_EQ(PLXASetAttribute(&ptype, &mode, 1, &cands), 0);
  RCINK ink = Ink({Stem(100, 100, 200), Ring(300, 170, 30)});
  std::vector<int16_t> buf;
  for (int s = 0; s < ink.nStrokes; ++s) {
    for (int p = ink.strokeStart[s]; p < ink.strokeStart[s + 1]; ++p) {
      buf.push_back(ink.points[p].x);
      buf.push_back(ink.points[p].y);
    }
    buf.push_back(-1);
    buf.push_back(0);
  }
  ASSERT_EQ(PLXASetInkBuff(buf.data(), static_cast<int>(buf.size() / 2)), 0);
  uint16_t *result = nullptr;
  ASSERT_EQ(PLXARecognize(&result), 0);
  ASSERT_NE(result, nullptr);
  EXPECT_GE(cands, 1);
  EXPECT_NE(result[0], 0);
  EXPECT_NE(result[1], 0);
  EXPECT_EQ(result[2], 0);
  EXPECT_EQ(result[1], 'o');
}

}  // namespace
