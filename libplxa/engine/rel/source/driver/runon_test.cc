#include "driver/runon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "classifier/feature.h"
#include "driver/charpost.h"
#include "driver/runonink.h"
#include "driver/testink.h"
#include "driver/tavpen.h"
#include "tools/inkfile.h"
#include "wrapper/plxa_api.h"

namespace {

using namespace plxatest;

RCMODE Mode(u32 m, int nCand = 5) {
  RCMODE rc{};
  rc.recogMode = m;
  rc.nCand = static_cast<i16>(nCand);
  return rc;
}

RUNONRES Path(const std::u16string &word, int strokesEach = 1) {
  RUNONRES p{};
  for (size_t k = 0; k < word.size() && k < 19; ++k) {
    p.word[k] = word[k];
    p.strokes[k] = static_cast<int8_t>(strokesEach);
  }
  return p;
}

std::u16string Word(const RUNONRES &p) { return std::u16string(p.word, p.word + RUNON_PathLength(&p)); }

void SetLetters(std::initializer_list<std::pair<u16, int>> list) {
  int k = 0;
  for (auto [c, d] : list) _curRes[k].ch = c, _curRes[k++].dist = d;
  for (; k < RUNON_ROW_SIZE; ++k) _curRes[k].ch = RC_EMPTY_CODE, _curRes[k].dist = RC_WORST_DIST;
}

TEST(ConnectedWriting, ContextAutomaton) {
  struct Case {
    int state;
    u16 code;
    int s;
    i32 next;
  } cases[] = {
      {0, 'a', 1, 1},      {0, 'A', 1, 2},       {0, '3', 1, 3},       {0, 'c', 1, 4},
      {0, 'n', 1, 5},      {0, 'o', 1, 6},       {1, 'H', 2, 60000},   // upper after lower-only
      {1, '4', 2, 7},      {7, 'a', 3, 60000},   {2, 'e', 2, 8},       {8, 'E', 3, 60000},
      {1, 'n', 2, 1},      // n later in a word is a lower-case letter
      {1, '0', 2, 7},      // so is 0 a digit
      {0, '0', 1, 6},      {9, 'z', 3, 9},       {5, '.', 2, 5},       {12, RC_EMPTY_CODE, 2, 12},
      {26, 'a', 2, 60000}, {23, 'k', 4, 25},     {25, 'x', 5, 25},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RUNON_CheckContext(c.state, c.code, c.s), c.next)
        << "state " << c.state << " code " << static_cast<char>(c.code) << " s " << c.s;
}

TEST(ConnectedWriting, CasePatternOfAWord) {
  struct Case {
    std::u16string word;
    int pattern, split;
  } cases[] = {
      {u"Hello", 8, 0},  // capitalised beats all lower
      {u"heLLo", 1, 0},
      {u"so", 1, 0},     // all scores equal, an s: lower case
      {u"zo", 3, 0},     // all equal, no s: digits
      {u"ab34", 7, 2},   // lower, then digits
      {u"AB34", 10, 2},
      {u"34ab", 14, 2},
      {u"34AB", 15, 2},
      {u"HELP", 2, 0},
  };
  for (const Case &c : cases) {
    RUNONRES p = Path(c.word);
    int split[16] = {};
    EXPECT_EQ(RUNON_GetPostPssInfo(split, &p, static_cast<int>(c.word.size())), c.pattern)
        << std::string(c.word.begin(), c.word.end());
    if (c.split) {
      EXPECT_EQ(split[c.pattern], c.split);
    }
  }
}

TEST(ConnectedWriting, ConversionMaps) {
  struct Case {
    void (*into)(RUNONRES *, int, int);
    std::u16string in, out;
    int strokes;
  } cases[] = {
      {RUNON_IntoLower, u"1Z26BG7N89CDFHJ", u"lzzbbbnnqqcdfhj", 1},
      {RUNON_IntoLower, u"KMOPSTUVWXY", u"kmopstuvwxy", 1},
      {RUNON_IntoLower, u"\u00c9\u00d7\u0100qa", u"\u00e9\u00d7\u0101qa", 1},
      {RUNON_IntoUpper, u"1il2z6o7ngsabcf", u"IIIZZOONNSSABCF", 1},
      {RUNON_IntoUpper, u"hjkmptuvwxyd", u"HJKMPTUVWXYd", 1},
      {RUNON_IntoUpper, u"\u00e9\u00ff\u00f7\u0101", u"\u00c9\u0178\u00f7\u0100", 1},
      {RUNON_IntoDigit, u"LlOoSsZzaegqbnx", u"1100552299996 7x", 1},
      {RUNON_IntoDigit, u"Zz", u"Zz", 2},  // a two-stroke z is no 2
  };
  for (Case c : cases) {
    ASSERT_LE(c.in.size(), 19u);
    if (c.out.find(u' ') != std::u16string::npos) c.out.erase(c.out.find(u' '), 1);
    RUNONRES p = Path(c.in, c.strokes);
    c.into(&p, 0, static_cast<int>(c.in.size()));
    EXPECT_EQ(Word(p), c.out) << std::string(c.in.begin(), c.in.end());
  }
  RUNONRES p = Path(u"ABC");
  RUNON_IntoLower(&p, 1, 2);  // only the range given
  EXPECT_EQ(Word(p), u"AbC");
}

class Rows : public ::testing::Test {
 protected:
  void SetUp() override {
    RUNON_AllocResult();
    RUNON_InitResult(0, RUNON_ROWS);
  }
};

// Equal distances keep the path that entered first; a forbidden
// transition never enters a row; a run from stroke 0 starts its own path.
TEST_F(Rows, PathMerging) {
  RCMODE rc = Mode(0xc0, 3);
  SetLetters({{'a', 100}, {'b', 100}, {'c', 50}, {'d', 5000}});
  _curRes[0].top = _curRes[0].bottom = 0;
  RUNON_PathMergingDP(&rc, 0, 0, 0);
  EXPECT_EQ(Word(*RUNON_Row(0, 0)), u"c");
  EXPECT_EQ(Word(*RUNON_Row(0, 1)), u"a");
  EXPECT_EQ(Word(*RUNON_Row(0, 2)), u"b");
  EXPECT_EQ(RUNON_Row(0, 1)->context, 1);

  SetLetters({{'H', 10}});
  RUNON_PathMergingDP(&rc, 1, 0, 1);
  EXPECT_EQ(Word(*RUNON_Row(1, 0)), u"cH");  // a, b are lower-case only
  EXPECT_EQ(RUNON_Row(1, 0)->dist, 60);
  EXPECT_EQ(RUNON_Row(1, 0)->strokes[1], 1);
  EXPECT_EQ(RUNON_Row(1, 1)->dist, RUNON_EMPTY_PATH);

  SetLetters({{'k', 70}});  // strokes 0 and 1 as one character
  RUNON_PathMergingDP(&rc, 1, 1, 1);
  EXPECT_EQ(Word(*RUNON_Row(1, 0)), u"cH");
  EXPECT_EQ(Word(*RUNON_Row(1, 1)), u"k");
  EXPECT_EQ(RUNON_Row(1, 1)->strokes[0], 2);

  // A lower character far above the previous one costs 750.
  RUNON_Row(1, 0)->top = 100;
  RUNON_Row(1, 0)->bottom = 200;
  SetLetters({{'o', 10}});
  _curRes[0].bottom = 50;
  RUNON_PathMergingDP(&rc, 2, 0, 2);
  EXPECT_EQ(Word(*RUNON_Row(2, 0)), u"ko");  // k's box is 0..0: no penalty
  EXPECT_EQ(RUNON_Row(2, 0)->dist, 70 + 10);
  EXPECT_EQ(Word(*RUNON_Row(2, 1)), u"cHo");
  EXPECT_EQ(RUNON_Row(2, 1)->dist, 60 + 10 + 750);
}

TEST_F(Rows, WindowSlidesFromTheSeventhStroke) {
  RUNONRES **before[RUNON_ROWS];
  for (int r = 0; r < RUNON_ROWS; ++r) before[r] = _ppRes[r];
  RUNON_ResetResultBuffer(6);
  for (int r = 0; r < RUNON_ROWS; ++r) EXPECT_EQ(_ppRes[r], before[r]);
  RUNON_Row(0, 0)->dist = 7;
  RUNON_ResetResultBuffer(7);
  for (int r = 0; r + 1 < RUNON_ROWS; ++r) EXPECT_EQ(_ppRes[r], before[r + 1]);
  EXPECT_EQ(_ppRes[6], before[0]);
  EXPECT_EQ(RUNON_Row(6, 0)->dist, RUNON_EMPTY_PATH);  // emptied
}

TEST(ConnectedWriting, OverlapRate) {
  struct Case {
    int a1, b1, a2, b2, rate;
  } cases[] = {
      {0, 9, 5, 14, 50}, {0, 9, 10, 19, 0}, {0, 9, 2, 5, 100}, {0, 9, 9, 30, 10},
      {0, 999, 500, 1499, 50},      // o 500: both divided by 10
      {0, 9999, 5000, 14999, 50},   // o over 3270: by 100
  };
  for (const Case &c : cases) EXPECT_EQ(RUNON_GetOverlapRate(c.a1, c.b1, c.a2, c.b2), c.rate);
}

// Two strokes that each read as 0, stacked and overlapping in x by more
// than half, are an 8.
TEST(ConnectedWriting, StackedZerosAreAnEight) {
  RCMODE rc = Mode(0x1c0);
  struct Case {
    u16 prevCode, prevSingle;
    RCRECT top, bottom;
    bool eight;
  } cases[] = {
      {'0', '0', {0, 0, 40, 40}, {50, 5, 45, 90}, true},
      {'9', '0', {0, 0, 40, 40}, {50, 5, 45, 90}, true},
      {'0', '0', {0, 0, 40, 40}, {0, 30, 70, 40}, false},  // side by side
      {'1', '0', {0, 0, 40, 40}, {50, 5, 45, 90}, false},
      {'0', '6', {0, 0, 40, 40}, {50, 5, 45, 90}, false},
  };
  for (const Case &c : cases) {
    RUNONSTATE st{};
    st.prevCode = c.prevCode;
    st.prevSingle = c.prevSingle;
    st.prevBox = c.top;
    st.curBox = c.bottom;
    SetLetters({{'o', 400}, {'c', 500}});
    RUNON_AlnumDistRegulation(1, 1, &rc, nullptr, &st);
    EXPECT_EQ(_curRes[0].ch, c.eight ? '8' : 'o');
    EXPECT_EQ(_curRes[0].dist, c.eight ? 32 : 400);
    SetLetters({{'o', 400}});
    RUNON_AlnumDistRegulation(1, 0, &rc, nullptr, &st);  // one stroke: no rule
    EXPECT_EQ(_curRes[0].ch, 'o');
  }
}

TEST(ConnectedWriting, PenaltiesStopAtTheFirstEmptyCandidate) {
  RCMODE rc = Mode(0xc0, 4);
  SetLetters({{'a', 100}, {'o', 200}, {RC_EMPTY_CODE, 5000}, {'e', 300}});
  RUNON_AddPanaltyScore(&rc, 300);
  EXPECT_EQ(_curRes[0].dist, 400);
  EXPECT_EQ(_curRes[1].dist, 500);
  EXPECT_EQ(_curRes[3].dist, 300);
}

TEST(ConnectedWriting, MarkSetsAndCedillas) {
  EXPECT_EQ(RUNON_GetMaxUmlautNum(1110), 2);  // і
  EXPECT_EQ(RUNON_GetMaxUmlautNum(953), 3);   // ι
  EXPECT_EQ(RUNON_GetMaxUmlautNum(913), 1);   // Α, left side only
  EXPECT_EQ(RUNON_GetMaxUmlautNum('a'), 0);
  EXPECT_EQ(RUNON_IsUmlautChar(1111), 1);     // ї
  RCMODE french{};
  french.euroLang1 = 0x1;  // French
  RCMODE none{};
  none.euroLang2 = 0x4;
  EXPECT_EQ(RUNON_HasLatinCedilla(&french, 'c'), 1);
  EXPECT_EQ(RUNON_HasLatinCedilla(&french, 'C'), 1);
  EXPECT_EQ(RUNON_HasLatinCedilla(&french, 'x'), 0);
  EXPECT_EQ(RUNON_HasLatinCedilla(&none, 'c'), 0);  // ç not of the languages
}

TEST(ConnectedWriting, StraightStrokes) {
  struct Case {
    Stroke s;
    int straight;
  } cases[] = {
      {{{0, 0}, {5, 40}}, 1},                       // two points
      {Stem(0, 0, 40), 1},
      {{{0, 0}, {0, 10}, {0, 5}, {0, 30}}, 0},      // a step of 5 back up
      {{{0, 0}, {0, 10}, {0, 8}, {0, 30}}, 1},      // back by 2 only
      {{{0, 40}, {0, 30}, {0, 35}, {0, 0}}, 0},     // going up, a step down
  };
  for (const Case &c : cases) {
    RCINK ink = Ink({c.s});
    EXPECT_EQ(RUNON_IsStraightLineX(&ink, 0), c.straight) << c.s.size();
  }
}

// Dots above a letter that takes them: those written before it leave
// the paths that read them alone.
TEST_F(Rows, UmlautCancelsPathsOfItsMarks) {
  RCMODE rc = Mode(0xc0, 3);
  RUNONRES *r0 = RUNON_Row(0, 0), *r1 = RUNON_Row(0, 1);
  *r0 = Path(u".");
  r0->dist = 99;
  *r1 = Path(u"kl");
  r1->strokes[0] = 0;
  r1->strokes[1] = 2;  // its last character took 2 strokes
  r1->dist = 500;
  RUNON_CancelUmlautResult(&rc, 1, 0);
  EXPECT_EQ(Word(*RUNON_Row(0, 0)), u"kl");
  EXPECT_EQ(RUNON_Row(0, 2)->dist, RUNON_EMPTY_PATH);
  RUNON_CancelUmlautResult(&rc, 9, 0);  // stroke 0 has left the window
  EXPECT_EQ(Word(*RUNON_Row(0, 0)), u"kl");

  // і (1110) of one stem with a dot over it, a dot written before.
  RCINK ink = Ink({Dot(100, 50), Stem(100, 80, 160), Dot(101, 52)});
  SetLetters({{1110, 300}});
  u16 flags[99] = {};
  RUNON_ConfirmUmlautChar(&ink, &rc, 1, 0, flags);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[2], 1);
  EXPECT_EQ(flags[1], 0);
}

class WordInk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PLXACreate(), 0);
    ASSERT_EQ(PLXASetWritingArea(0, 0, 999, 299, 40), 0);
  }
  void TearDown() override { PLXAClose(); }
};

TEST_F(WordInk, InkThatCannotBeRead) {
  std::vector<RCRESULT> out(20);
  RCMODE declined = Mode(0xc0 | 0x200);
  RCINK ink = Ink({Stem(100, 100, 200), Ring(300, 170, 30)});
  out[0].count = 77;
  EXPECT_EQ(RUNON_WordRecognition(&declined, &ink, out.data(), 20), 0);
  EXPECT_EQ(out[0].count, 77);  // untouched

  RCMODE rc = Mode(0xc0 | 0x2000000);
  Stroke longRun;
  for (int k = 0; k < 520; ++k) longRun.push_back({static_cast<i16>(k % 300), static_cast<i16>(k / 3)});
  RCINK big = Ink({longRun});
  EXPECT_EQ(RUNON_WordRecognition(&rc, &big, out.data(), 20), 0);
  EXPECT_EQ(out[0].count, 77);

  // Two strokes of 260 points: too many together, each read alone.
  Stroke half;
  for (int k = 0; k < 260; ++k) half.push_back({static_cast<i16>(100 + k / 20), static_cast<i16>(100 + k / 2)});
  Stroke other = half;
  for (RCPOINT &p : other) p.x = static_cast<i16>(p.x + 200);
  RCINK two = Ink({half, other});
  EXPECT_EQ(RUNON_WordRecognition(&rc, &two, out.data(), 20), 2);

  RCMODE none = Mode(0xc0 | 0x2000000, 0);
  EXPECT_EQ(RUNON_WordRecognition(&none, &ink, out.data(), 20), 0);
  EXPECT_EQ(out[0].count, 0);
  EXPECT_EQ(out[0].cand[0].code, RC_EMPTY_CODE);

  RCINK empty{};
  EXPECT_EQ(RUNON_WordRecognition(&rc, &empty, out.data(), 20), 0);
}

TEST_F(WordInk, ALoneDotAndCandidateCounts) {
  std::vector<RCRESULT> out(20);
  RCMODE rc = Mode(0xc0 | 0x2000000);
  RCINK dot = Ink({Dot(400, 150)});
  ASSERT_EQ(RUNON_WordRecognition(&rc, &dot, out.data(), 20), 1);
  EXPECT_EQ(out[0].count, 1);
  EXPECT_EQ(out[0].cand[0].code, 46);
  EXPECT_EQ(out[0].cand[0].dist, 99);

  RCMODE many = Mode(0xc0 | 0x2000000, 25);
  RCINK ink = Ink({Stem(100, 100, 200), Ring(300, 170, 30), Stem(400, 100, 200)});
  int n = RUNON_WordRecognition(&many, &ink, out.data(), 20);
  EXPECT_EQ(many.nCand, 20);
  ASSERT_GE(n, 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(out[i].count, 20);
    EXPECT_NE(out[i].cand[0].code, RC_EMPTY_CODE);
  }
  EXPECT_EQ(out[n < 20 ? n : 19].count, n < 20 ? 0 : 20);
}

// Eight strokes: the window slides twice and the word still covers every
// stroke, each character's box inside the ink.
TEST_F(WordInk, EightStrokes) {
  std::vector<Stroke> strokes;
  for (int k = 0; k < 8; ++k) strokes.push_back(k % 2 ? Ring(60 + 70 * k, 170, 25) : Stem(60 + 70 * k, 120, 200));
  RCINK ink = Ink(strokes);
  RCMODE rc = Mode(0xc0 | 0x2000000);
  std::vector<RCRESULT> out(20);
  int n = RUNON_WordRecognition(&rc, &ink, out.data(), 20);
  ASSERT_GE(n, 2);
  EXPECT_LE(out[0].cand[0].box.left, 60);
  EXPECT_GE(out[n - 1].cand[0].box.right, 60 + 70 * 7 + 20);
  for (int i = 1; i < n; ++i) EXPECT_GT(out[i].cand[0].box.left, out[i - 1].cand[0].box.left);
}

// The sentence driver hands a line of symbols to this recognizer
// (before, it answered nothing).
TEST_F(WordInk, ThroughTheSentenceDriver) {
  RCMODE rc = Mode(0x8 | 0x200);
  RCINK ink = Ink({Stem(100, 100, 200), Stem(300, 100, 200)});
  std::vector<RCRESULT> out(20);
  for (RCRESULT &r : out) tavInitResult(&r);
  int n = tavRecognizeSentence(&rc, &ink, out.data(), 20);
  ASSERT_GE(n, 1);
  for (int i = 0; i < n; ++i) EXPECT_NE(out[i].cand[0].code, RC_EMPTY_CODE);
}

}  // namespace

namespace {

// Punctuation told apart by size and height: each case a word's ink, the
// run under test (its last stroke l and m strokes before it), the
// classifier's first two codes and what the rules leave first.
TEST_F(WordInk, SymbolsBySizeAndPosition) {
  const Stroke tall = Stem(100, 100, 200);
  struct Case {
    const char *what;
    std::vector<Stroke> strokes;
    int l, m;
    u32 mode;
    u16 code;
    int dist;
    i16 lastTop, lastBottom;  // the box of the run tried before
    u16 code0;
    int dist0;
    u16 code1;
  } cases[] = {
      {"low apostrophe", {tall, Stem(150, 195, 205)}, 1, 0, 0x208, 39, 300, 0, 0, 44, 300, 39},
      {"high apostrophe", {tall, Stem(150, 100, 110)}, 1, 0, 0x208, 39, 300, 0, 0, 39, 300, 'l'},
      {"high bar", {tall, Stem(150, 100, 110)}, 1, 0, 0x208, '|', 300, 0, 0, 39, 300, '|'},
      {"low hyphen", {tall, {{130, 199}, {150, 200}, {170, 201}}}, 1, 0, 0x208, '-', 300, 0, 0, 95, 300, '-'},
      {"middle hyphen", {tall, {{130, 149}, {150, 150}, {170, 151}}}, 1, 0, 0x208, '-', 300, 0, 0, '-', 300, 'l'},
      {"hyphen above", {tall, {{130, 100}, {170, 101}}}, 1, 0, 0x20000c8, '-', 300, 0, 0, '-', 500, 'l'},
      {"whole quote, high", {Stem(100, 20, 40), Stem(110, 20, 40)}, 1, 1, 0x208, 34, 600, 20, 50, 34, 32, 'l'},
      {"whole quote, low", {Stem(100, 200, 230), Stem(110, 200, 230)}, 1, 1, 0x208, 34, 600, 200, 230, 34, 856, 'l'},
      {"degree beside a letter", {tall, Ring(150, 180, 8)}, 1, 0, 0x208, 176, 300, 0, 0, 176, 1068, 'l'},
      {"degree high", {tall, Ring(150, 100, 8)}, 1, 0, 0x208, 176, 300, 0, 0, 176, 300, 'l'},
  };
  for (const Case &c : cases) {
    RCINK ink = Ink(c.strokes);
    RCMODE rc = Mode(c.mode);
    RUNON_AllocResult();
    RUNON_InitResult(0, RUNON_ROWS);
    ASSERT_TRUE(WORD_CopyInkToRecdata(&ink, &_udInkC, c.l - c.m, c.l + 1));
    SetLetters({{c.code, c.dist}, {'l', c.dist + 100}});
    _curRes[0].top = c.lastTop;
    _curRes[0].bottom = c.lastBottom;
    RUNON_SymbolDistRegulation(c.l, c.m, &rc, c.l < 6 ? c.l : 6, &_udInkC, &ink, RC_SPACE_CODE);
    EXPECT_EQ(_curRes[0].ch, c.code0) << c.what;
    EXPECT_EQ(_curRes[0].dist, c.dist0) << c.what;
    EXPECT_EQ(_curRes[1].ch, c.code1) << c.what;
  }
}

// The look-alikes leave the classifier's list wherever they stand; the
// attribute words move with their codes and the places freed at the end
// hold the empty code.
TEST(ConnectedWriting, RemoveCandsFromTheClassifierList) {
  static constexpr u16 kSet[] = {44, 96, 39};
  struct Case {
    std::u16string codes, left;  // all 20 places; \5 is the empty code
  } cases[] = {
      {u"'l,I0123456789ABCDEF", u"lI0123456789ABCDEF\5\5"},
      {u"l`I'0123456789ABCDEF", u"lI0123456789ABCDEF\5\5"},
      {u",0123456789ABCDEFGH'", u"0123456789ABCDEFGH\5\5"},
      {u"lI|0123456789ABCDEFG", u"lI|0123456789ABCDEFG"},
      {u",`'\5\5\5\5\5\5\5\5\5\5\5\5\5\5\5\5\5", std::u16string(20, u'\5')},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(c.codes.size(), static_cast<size_t>(RC_MAX_CANDS));
    u16 codes[RC_MAX_CANDS], attributes[RC_MAX_CANDS];
    for (int k = 0; k < RC_MAX_CANDS; ++k) codes[k] = c.codes[k], attributes[k] = static_cast<u16>(0x100 + k);
    RemoveCands(codes, attributes, kSet, 3);
    EXPECT_EQ(std::u16string(codes, codes + RC_MAX_CANDS), c.left);
    // Each kept code still has the attribute word it came with.
    for (int k = 0; k < RC_MAX_CANDS; ++k) {
      if (codes[k] == RC_EMPTY_CODE) continue;
      const size_t from = c.codes.find(codes[k]);
      EXPECT_EQ(attributes[k], 0x100 + static_cast<int>(from)) << "place " << k;
    }
  }
}

// A letter-high stroke that the classifier reads as a comma or an
// apostrophe first is read as the classifier's next code in the case
// asked for: in small letters with symbols an l stays an l (the
// classifier's list has I before it, which small letters read l). Real
// words of held-out writers, placed in a 1200 x 300 line as the word
// benchmark places them.
TEST_F(WordInk, LetterHighLookAlikesInSmallLetters) {
  const char *dir = std::getenv("PLXA_TOOLSDATA");
  std::vector<plxa::InkSample> samples;
  std::string error;
  ASSERT_TRUE(plxa::ReadInkFile(std::string(dir ? dir : ".") + "/word_subset.ink", &samples, &error)) << error;
  ASSERT_EQ(PLXASetWritingArea(0, 0, 1199, 299, 40), 0);
  struct Case {
    const char *id, *read;  // read: the reading, or nullptr for any without a comma or apostrophe
  } cases[] = {{"w3-invalid", "invalid"}, {"w28-bless", nullptr}, {"w53-gravel", nullptr}, {"w17-soils", nullptr}};
  for (const Case &c : cases) {
    const plxa::InkSample *s = nullptr;
    for (const plxa::InkSample &x : samples)
      if (x.id == c.id) s = &x;
    ASSERT_NE(s, nullptr) << c.id;
    const plxa::InkBox b = plxa::SampleBox(*s);
    ASSERT_LT(b.right - b.left, 1196);
    ASSERT_LT(b.bottom - b.top, 296);
    const long dx = (1199 - (b.right - b.left)) / 2 - b.left, dy = (299 - (b.bottom - b.top)) / 2 - b.top;
    std::vector<Stroke> strokes;
    for (const auto &st : s->strokes) {
      Stroke moved;
      for (const RCPOINT &p : st) moved.push_back({static_cast<i16>(p.x + dx), static_cast<i16>(p.y + dy)});
      strokes.push_back(moved);
    }
    RCINK ink = Ink(strokes);
    const u32 asked = RC_MODE_UNICODE | RC_MODE_LOWER;
    _nOrgRecMode = asked;
    RCMODE rc = Mode(asked | RC_MODE_UPPER | RC_MODE_SYMBOL | 0x4000);
    std::vector<RCRESULT> out(20);
    for (RCRESULT &r : out) tavInitResult(&r);
    const int n = RUNON_WordRecognition(&rc, &ink, out.data(), 20);
    rc.recogMode = asked;
    RUNON_ChangeCodeByRecMode(&rc, out.data(), n);
    std::string text;
    for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(out[i].cand[0].code));
    if (c.read != nullptr) {
      EXPECT_EQ(text, c.read) << c.id;
    }
    EXPECT_EQ(text.find_first_of(",'"), std::string::npos) << c.id << " read " << text;
  }
}

// Two apostrophes and then a two-stroke double quote: the quote, low in
// the word (100 more), is still confirmed.
TEST_F(WordInk, QuoteAfterTwoApostrophes) {
  RCINK ink = Ink({Stem(100, 200, 230), Stem(110, 200, 230), Stem(300, 100, 200)});
  RCMODE rc = Mode(0x208);
  RUNON_AllocResult();
  RUNON_InitResult(0, RUNON_ROWS);
  *RUNON_Row(1, 0) = Path(u"''");
  ASSERT_TRUE(WORD_CopyInkToRecdata(&ink, &_udInkC, 0, 2));
  SetLetters({{34, 550}});
  RUNON_SymbolDistRegulation(1, 1, &rc, 1, &_udInkC, &ink, 39);
  EXPECT_EQ(_curRes[0].dist, 32);
}

}  // namespace

namespace {

TEST(ConnectedWriting, ShaBetweenItsNeighbours) {
  struct Case {
    u16 a, b, code, attribute;
    int ok;
  } cases[] = {
      {1080, 1089, 1064, 0x100, 0},  // и before, с at its end: refused with 0x100
      {1089, 1080, 1064, 0x100, 1},
      {1080, 1089, 1096, 0x200, 1},
      {1089, 1080, 1096, 0x200, 0},
      {1080, 1089, 1064, 0, 1},
      {5, 5, 1046, 0x100, 1},        // only Ш and ш are judged
  };
  for (const Case &c : cases) EXPECT_EQ(RUNON_CyrillicIsCompositable(c.a, c.b, c.code, c.attribute), c.ok);
}

// A two-stroke Є: its short stroke under three tenths of the tall one
// divides every distance by 3; at three tenths they drop by half the
// excess over 198; a connected Greek run drops to 70 a stroke.
TEST_F(Rows, CyrillicAndGreekTwoStrokeRuns) {
  struct Case {
    u16 code;
    int shortHeight;
    bool cyrillic;
    int first, second;
  } cases[] = {
      {1028, 20, true, 200, 233}, {1028, 30, true, 399, 499}, {1028, 60, true, 600, 700},
      {945, 20, false, 600, 700},  // α needs 550 or less
      {1028, 20, false, 140, 240},  // 80 x 2 + 470 for others
  };
  RCMODE rc = Mode(0xc0, 2);
  for (const Case &c : cases) {
    RCINK ink = Ink({Stem(100, 100, 200), Stem(104, 100, 100 + c.shortHeight)});
    _pcvtData = &_cvtData;
    _cvtData.stroke[0].box = CVTBOX{100, 100, 100, 200, 100, 150, 100, 1, 100};
    _cvtData.stroke[1].box =
        CVTBOX{104, 100, 104, static_cast<i16>(100 + c.shortHeight), 104, 0, 0, 1, static_cast<i16>(c.shortHeight)};
    SetLetters({{c.code, 600}, {1069, 700}});
    if (c.cyrillic) RUNON_CyrillicDistRegulation(1, 1, &rc, &ink, 200);
    else RUNON_GreekDistRegulation(1, 1, &rc, &ink, 200);
    EXPECT_EQ(_curRes[0].dist, c.first) << c.code << " " << c.shortHeight;
    EXPECT_EQ(_curRes[1].dist, c.second);
  }
}

}  // namespace

namespace {

// European Latin: a lone stroke far smaller than the word is no letter
// (600 more); a k whose first stroke ends an l of the best path, and
// whose other strokes are no c, gets 300 more.
TEST_F(Rows, EuropeanLatinRules) {
  RCMODE rc = Mode(0xc0, 2);
  rc.euroLang1 = 0x1;
  _pcvtData = &_cvtData;
  RCINK ink = Ink({Ring(100, 100, 10)});
  struct Case {
    int h, size;
    u16 code;
    int added;
  } cases[] = {{200, 20, 'o', 600}, {200, 20, '.', 0}, {150, 20, 'o', 0}};
  for (const Case &c : cases) {
    _cvtData.box.size = static_cast<i16>(c.size);
    SetLetters({{c.code, 400}, {'a', 500}});
    RUNON_LatinDistRegulation(0, 0, &rc, &ink, c.h, RC_SPACE_CODE);
    EXPECT_EQ(_curRes[0].dist, 400 + c.added) << c.h << " " << static_cast<char>(c.code);
    EXPECT_EQ(_curRes[1].dist, 500 + c.added);
  }
  *RUNON_Row(1, 0) = Path(u"al");
  for (u16 prev : {u16('x'), u16('c')}) {
    SetLetters({{'k', 400}});
    RUNON_ConfirmLatinComposition(2, 1, &rc, prev);
    EXPECT_EQ(_curRes[0].dist, prev == 'c' ? 400 : 700);
  }
}

}  // namespace

namespace {

// The f/l-against-H test on the first stroke's samples and the scaling of
// a stroke's normalised points back into its box.
TEST(ConnectedWriting, StrokeSampleHelpers) {
  struct Row {
    int first, lowest;
    u16 want;
  } rows[] = {{40, 40, 'H'}, {40, 30, 'H'}, {41, 30, 'f'}, {90, 20, 'f'}};
  for (const Row &r : rows) {
    FETREC f[2]{};
    for (int i = 0; i < CVT_SAMPLES; ++i) f[0].pts[i] = PT8{static_cast<unsigned char>(r.first), 0};
    f[0].pts[2].x = static_cast<unsigned char>(r.lowest);
    f[0].pts[5].x = 0;  // beyond the first four samples
    EXPECT_EQ(RUNON_Pair_fl_from_H(f), r.want) << r.first << " " << r.lowest;
  }

  CVTSTROKE s{};
  s.points[0] = RCPOINT{50, 25};
  s.points[1] = RCPOINT{100, 0};
  s.box.centerX = 200;
  s.box.centerY = 100;
  s.box.width = 50;
  s.box.height = 80;  // the larger side scales both axes
  EXPECT_EQ(PosX(&s, 0), 200);
  EXPECT_EQ(PosY(&s, 0), 80);
  EXPECT_EQ(PosX(&s, 1), 240);
  EXPECT_EQ(PosY(&s, 1), 60);
  s.box.width = 0;  // a point stroke: a side of 1
  s.box.height = -3;
  EXPECT_EQ(PosX(&s, 1), 201);
  EXPECT_EQ(PosY(&s, 0), 100);
}

}  // namespace
