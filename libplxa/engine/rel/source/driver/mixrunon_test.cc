#include "driver/mixrunon.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classifier/inkc.h"
#include "classifier/tavclass.h"
#include "driver/crange.h"
#include "driver/memtool.h"
#include "driver/mixpair.h"
#include "driver/testink.h"
#include "driver/tlibc.h"
#include "driver/tavpen.h"
#include "driver/arunon.h"
#include "driver/tavline.h"
#include "driver/tavword.h"
#include "hangul/hancode.h"
#include "hangul/hangul.h"
#include "hangul/hanrec.h"
#include "hansynth.h"
#include "tools/inkfile.h"
#include "wrapper/plxa_api.h"

namespace {

using plxatest::Ink;
using plxatest::Stroke;

RCRECT Box(int left, int top, int right, int bottom) {
  return RCRECT{static_cast<i16>(top), static_cast<i16>(left), static_cast<i16>(right),
                static_cast<i16>(bottom)};
}

RCRESULT List(const std::vector<std::pair<u16, int>> &cands, RCRECT box = Box(0, 0, 20, 40)) {
  RCRESULT r;
  MIXMAIN_InitResult(&r);
  for (const auto &c : cands) r.cand[r.count++] = RCCAND{c.first, static_cast<i16>(c.second), 0, box};
  return r;
}

RCMODE Mode(u32 recog, u32 mix, int cands = 10) {
  RCMODE rc{};
  rc.recogMode = recog;
  rc.mixMode = mix;
  rc.nCand = static_cast<i16>(cands);
  return rc;
}

std::vector<plxa::InkSample> Samples(const std::string &file) {
  const char *dir = std::getenv("PLXA_TOOLSDATA");
  std::vector<plxa::InkSample> samples;
  std::string error;
  EXPECT_TRUE(plxa::ReadInkFile(std::string(dir ? dir : ".") + "/" + file, &samples, &error)) << error;
  return samples;
}

// Strokes scaled to the given height, their box's left top at (x, y).
std::vector<Stroke> Place(const std::vector<std::vector<RCPOINT>> &strokes, int x, int y, int height) {
  int l = 32767, t = 32767, b = -32767;
  for (const auto &s : strokes)
    for (const RCPOINT &p : s) {
      l = std::min<int>(l, p.x);
      t = std::min<int>(t, p.y);
      b = std::max<int>(b, p.y);
    }
  const int h = std::max(1, b - t);
  std::vector<Stroke> out;
  for (const auto &s : strokes) {
    Stroke o;
    for (const RCPOINT &p : s)
      o.push_back({static_cast<i16>(x + (p.x - l) * height / h), static_cast<i16>(y + (p.y - t) * height / h)});
    out.push_back(o);
  }
  return out;
}

int Right(const std::vector<Stroke> &strokes) {
  int r = 0;
  for (const auto &s : strokes)
    for (const RCPOINT &p : s) r = std::max<int>(r, p.x);
  return r;
}

class Mixed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PLXACreate(), 0);
    ASSERT_EQ(PLXASetWritingArea(0, 0, 1199, 299, 40), 0);
  }
  void TearDown() override { PLXAClose(); }
};

// A dot is a full stop with the other dot readings the mode allows, 3
// apart; a tiny dot or a single wanted candidate gives the full stop
// alone.
TEST_F(Mixed, DotReadings) {
  struct Case {
    int size;
    int cands;
    std::vector<std::pair<u16, int>> want;
  } cases[] = {
      {5, 10, {{'.', 40}, {',', 43}, {'\'', 46}, {'`', 49}}},
      {5, 3, {{'.', 40}, {',', 43}, {'\'', 46}}},
      {5, 1, {{'.', 40}}},
      {3, 10, {{'.', 40}}},
  };
  for (const Case &c : cases) {
    Stroke dot;
    for (int k = 0; k <= c.size; ++k) dot.push_back({static_cast<i16>(100 + k), static_cast<i16>(100 + k)});
    RCINK ink = Ink({dot});
    BLOCK *b = WORD_InsertBlock(nullptr, std::array<i16, 2>{100, 100}.data(),
                                std::array<i16, 2>{static_cast<i16>(100 + c.size), static_cast<i16>(100 + c.size)}.data(), 0, 0, 1);
    CFORM *form = WORD_Blklist2cForm(b, 1);
    RCMODE rc = Mode(0x288, 0x88, c.cands);
    RCRESULT res;
    ASSERT_EQ(MIXMAIN_RecognizeOneChar(&rc, &ink, form, 0, 0, &_udInkC, &res, 60), 1);
    ASSERT_EQ(res.count, static_cast<int>(c.want.size())) << c.size << " " << c.cands;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(res.cand[i].code, c.want[i].first);
      EXPECT_EQ(res.cand[i].dist, c.want[i].second);
    }
    WORD_FreeCFORM(form);
    WORD_FreeBlock(b);
  }
}

TEST_F(Mixed, CandidateAdjustments) {
  INKC one{}, two{};
  one.nStrokes = 1;
  two.nStrokes = 2;
  // A one-stroke 5 with a case bit goes 200 back.
  struct Five {
    u32 recog;
    const INKC *ink;
    int want;
  } fives[] = {{0x180, &one, 250}, {0x140, &one, 250}, {0x100, &one, 50}, {0x180, &two, 50}};
  for (const Five &f : fives) {
    RCRESULT r = List({{'5', 50}, {'s', 60}});
    RCMODE rc = Mode(f.recog, 0);
    AddNumberPenaltyByCase(&rc, f.ink, &r);
    EXPECT_EQ(r.cand[0].dist, f.want) << std::hex << f.recog;
  }

  // Equal candidates: the key takes the standing of the first listed code.
  const u16 list[] = {'/', ')', 0};
  RCMODE sym = Mode(0x208, 0x80, 4);
  struct Eq {
    std::vector<std::pair<u16, int>> in;
    std::vector<std::pair<u16, int>> want;
  } eqs[] = {
      {{{',', 30}, {'/', 40}}, {{',', 30}, {'/', 40}}},                           // key first: unchanged
      {{{'/', 30}, {'-', 40}, {',', 90}}, {{'/', 30}, {',', 30}, {'-', 40}}},     // key later: K's distance
      {{{')', 30}, {'-', 40}}, {{')', 30}, {'-', 40}, {',', 80}}},                // key added at +50
      {{{')', 30}, {'-', 40}, {'a', 50}, {'b', 60}}, {{')', 30}, {'-', 40}, {'a', 50}, {',', 80}}},  // full: last replaced
      {{{'a', 30}, {'b', 40}}, {{'a', 30}, {'b', 40}}},                           // no listed code
  };
  for (const Eq &e : eqs) {
    RCRESULT r = List(e.in);
    MIXMAIN_AddEqCands(&sym, &r, ',', list);
    ASSERT_EQ(r.count, static_cast<int>(e.want.size()));
    for (size_t i = 0; i < e.want.size(); ++i) {
      EXPECT_EQ(r.cand[i].code, e.want[i].first) << i;
      EXPECT_EQ(r.cand[i].dist, e.want[i].second) << i;
    }
  }
  // A mode without the key changes nothing.
  RCMODE letters = Mode(0x88, 0x8, 4);
  RCRESULT r = List({{'/', 30}});
  MIXMAIN_AddEqCands(&letters, &r, ',', list);
  EXPECT_EQ(r.count, 1);

  // A ring read with letters and digits: 0, O and o stand level.
  RCINK ring = Ink({plxatest::Ring(300, 150, 40)});
  INKC c{};
  ASSERT_EQ(Ink2InkC(&c, &ring), 1);
  _pcvtData = &_cvtData;
  RCMODE mixed = Mode(0x1c8, 0x38, 20);
  RCRESULT res;
  MIXMAIN_InitResult(&res);
  RCRECT box = Box(260, 110, 340, 190);
  ASSERT_EQ(MIXMAIN_RecognizeAlnum(&mixed, &c, &res, &box, 80), 1);
  int seen = 0, level = -1;
  for (int i = 0; i < res.count; ++i) {
    const u16 k = res.cand[i].code;
    if (k != '0' && k != 'O' && k != 'o') continue;
    if (level < 0) level = res.cand[i].dist;
    EXPECT_EQ(res.cand[i].dist, level) << static_cast<char>(k);
    ++seen;
  }
  EXPECT_GE(seen, 2);
}

TEST_F(Mixed, PathPenalties) {
  // Size: a run far smaller than the reading's tallest character.
  RCRESULT small = List({{'a', 40}, {'.', 52}}, Box(0, 90, 8, 98));
  EXPECT_EQ(MIXPATH_GetSizePenalty(&small, 20), 0);
  const int sp = MIXPATH_GetSizePenalty(&small, 100);
  EXPECT_GE(sp, 0);
  EXPECT_LE(sp, 20);
  // Pitch: a thin character followed by one that starts inside it pays;
  // one a width away does not.
  RCRESULT l = List({{'l', 40}}, Box(100, 0, 110, 100));
  RCRESULT close = List({{'o', 40}}, Box(102, 40, 150, 100));
  RCRESULT apart = List({{'o', 40}}, Box(160, 40, 210, 100));
  EXPECT_EQ(MIXPATH_GetPitchType(&l), 0);
  EXPECT_EQ(MIXPATH_GetPitchType(&close), 3);
  EXPECT_EQ(MIXPATH_PairPenalty(&l, &apart, 100), 0);
  RCRESULT b = List({{'b', 40}}, Box(100, 0, 150, 100));
  EXPECT_EQ(MIXPATH_PairPenalty(&b, &close, 100), 10 + 10);  // both advances short
  // Stacking: a tall stroke just right of an open syllable with ㅏ.
  RCRESULT ga = List({{0xAC00, 40}}, Box(100, 0, 200, 100));
  RCRESULT bar = List({{'1', 40}}, Box(202, 0, 212, 100));
  RCRESULT far = List({{'1', 40}}, Box(240, 0, 250, 100));
  RCRESULT han = List({{0xD55C, 40}}, Box(100, 0, 200, 100));  // 한 has a final
  EXPECT_EQ(MIXPATH_PairPenalty(&ga, &bar, 100), 15);
  EXPECT_EQ(MIXPATH_PairPenalty(&ga, &far, 100), 0);
  EXPECT_EQ(MIXPATH_PairPenalty(&han, &bar, 100), 0);
  EXPECT_EQ(MIXPATH_GetPitchType(&ga), 4);
}

// A path table of readings given as (codes, score), each character its
// own result.
struct Table {
  PATHCAND T[MIX_MAX_PATHS]{};
  std::vector<RCRESULT *> results;
  Table(const std::vector<std::pair<std::vector<std::pair<u16, int>>, int>> &rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      MIXPATH_ResizePathSeg(&T[i], static_cast<int>(rows[i].first.size()));
      BSEGMENT *s = T[i].path;
      int k = 0;
      for (const auto &c : rows[i].first) {
        RCRESULT *r = static_cast<RCRESULT *>(tavExtMalloc(sizeof(RCRESULT)));
        *r = List({c});
        results.push_back(r);
        s->result = r;
        s->startBlock = s->endBlock = static_cast<i16>(k++);
        s = s->next;
      }
      T[i].score = static_cast<i16>(rows[i].second);
    }
  }
  ~Table() {
    MIXPATH_FreePathTable(T, MIX_MAX_PATHS);
    for (RCRESULT *r : results) tavExtFree(r);
  }
};

TEST_F(Mixed, SyllableOverLookAlikePieces) {
  Table t({{{{'7', 60}, {'t', 56}}, 580}, {{{0xAC00, 60}}, 600}});
  EXPECT_EQ(MIXPATH_SyllablePreference(t.T, 2), 1);
  EXPECT_EQ(t.T[0].path->result->cand[0].code, 0xAC00);
  EXPECT_EQ(t.T[0].score, 575);
  EXPECT_EQ(t.T[0].path->result->cand[0].dist, 60 * 575 / 600);
  // Pieces outside the groups, or a syllable far behind, change nothing.
  Table other({{{{'a', 60}, {'t', 56}}, 580}, {{{0xAC00, 60}}, 600}});
  EXPECT_EQ(MIXPATH_SyllablePreference(other.T, 2), 0);
  Table behind({{{{'7', 60}, {'t', 56}}, 580}, {{{0xAC00, 60}}, 700}});
  EXPECT_EQ(MIXPATH_SyllablePreference(behind.T, 2), 0);
}

// The revision: a digit, 'x', digit pays no class change; with another
// letter between digits it does.
TEST_F(Mixed, RevisionClassPenalties) {
  RCMODE rc = Mode(0x3c8, 0x38, 5);
  Table times({{{{'2', 40}, {'x', 40}, {'3', 40}}, 400}});
  int k = 1;
  ASSERT_EQ(MIXREV_PostWordComposition(&rc, times.T, &k), 1);
  ASSERT_EQ(k, 1);
  EXPECT_EQ(times.T[0].score, 400);
  Table letter({{{{'2', 40}, {'a', 40}, {'3', 40}}, 400}});
  k = 1;
  ASSERT_EQ(MIXREV_PostWordComposition(&rc, letter.T, &k), 1);
  EXPECT_EQ(letter.T[0].score, 400 + CRANGE_GetRangePenalty(1, 2) + CRANGE_GetRangePenalty(2, 1));
  EXPECT_GT(letter.T[0].score, 400);
}

// Line results: slot 0 takes every word's best string, each later slot
// advances the word whose next string costs least.
TEST_F(Mixed, LineSlots) {
  MULTIRES strings[2][4]{};
  auto set = [](MULTIRES &m, const char *s, int score) {
    m.length = static_cast<i16>(std::strlen(s));
    for (int i = 0; i < m.length; ++i) {
      m.codes[i] = static_cast<u16>(s[i]);
      m.boxes[i] = Box(10 * i, 0, 10 * i + 8, 20);
    }
    m.score = static_cast<i16>(score);
  };
  set(strings[0][0], "ab", 300);
  set(strings[0][1], "ob", 340);
  set(strings[0][2], "ah", 400);
  set(strings[1][0], "cd", 310);
  set(strings[1][1], "ed", 330);
  MULTIRES *rows[2] = {strings[0], strings[1]};
  int choice[2] = {0, 0};
  RCRESULT out[6];
  for (RCRESULT &r : out) MIXMAIN_InitResult(&r);
  EXPECT_EQ(MIXPATH_ConvertMultiResToCharRes(rows, 2, choice, out, 6, 0), 5);
  const char *want = "ab cd";
  for (int p = 0; p < 5; ++p) EXPECT_EQ(out[p].cand[0].code, want[p]);
  EXPECT_EQ(out[0].cand[0].dist, 30);
  EXPECT_EQ(out[2].cand[0].box.left, 19);  // the space after the word's last box
  EXPECT_EQ(out[5].cand[0].code, 0);
  // Room for three positions: the second word is cut and no space
  // follows the last.
  EXPECT_EQ(MIXPATH_ConvertMultiResToCharRes(rows, 2, choice, out, 3, 1), 3);
  EXPECT_EQ(out[2].cand[1].code, ' ');
}

// A context of hand-built words: each word's cells (start, end, code,
// distance), block k at x = 40 k.
RCONTEXT *Context(const std::vector<std::pair<int, std::vector<std::vector<int>>>> &words, int wanted) {
  RCONTEXT *ctx = static_cast<RCONTEXT *>(tavExtMalloc(sizeof(RCONTEXT)));
  TLIB_memset(ctx, 0, sizeof(RCONTEXT));
  ctx->wordCount = static_cast<int>(words.size());
  PATHCAND *paths = static_cast<PATHCAND *>(tavExtMalloc(sizeof(PATHCAND) * MIX_MAX_PATHS * words.size()));
  MULTIRES *strings = static_cast<MULTIRES *>(tavExtMalloc(sizeof(MULTIRES) * wanted * words.size()));
  TLIB_memset(paths, 0, sizeof(PATHCAND) * MIX_MAX_PATHS * words.size());
  TLIB_memset(strings, 0, sizeof(MULTIRES) * wanted * words.size());
  for (size_t w = 0; w < words.size(); ++w) {
    const int N = words[w].first;
    ctx->paths[w] = paths + w * MIX_MAX_PATHS;
    ctx->strings[w] = strings + w * wanted;
    BLOCK head{};
    BLOCK *last = &head;
    for (int k = 0; k < N; ++k) {
      const i16 tl[2] = {0, static_cast<i16>(40 * k + 400 * w)};
      const i16 rb[2] = {static_cast<i16>(40 * k + 400 * w + 20), 40};
      last = WORD_InsertBlock(last, tl, rb, 0, k, k + 1);
    }
    MATRIXLST &word = ctx->words[w];
    word.count = static_cast<i16>(N);
    word.form = WORD_Blklist2cForm(head.next, N);
    WORD_FreeBlock(head.next);
    word.matrix = static_cast<MCELL *>(tavExtMalloc(sizeof(MCELL) * (N * N + N)));
    TLIB_memset(word.matrix, 0, sizeof(MCELL) * (N * N + N));
    for (int c = 0; c < N * N + N; ++c) word.matrix[c].distance = WORD_EMPTY_CELL;
    for (const auto &c : words[w].second) {
      RCRECT box;
      GetBoundRect(&box, word.form, c[0], c[1]);
      RCRESULT *r = static_cast<RCRESULT *>(tavExtMalloc(sizeof(RCRESULT)));
      *r = List({{static_cast<u16>(c[2]), c[3]}}, box);
      word.matrix[c[0] * N + c[1]] = MCELL{r, static_cast<i16>(c[3]), 0};
    }
    WORD_CalcCharAccDist(word.matrix, N);
  }
  return ctx;
}

TEST_F(Mixed, WordReadingsMakeTheLineSlots) {
  RCMODE rc = Mode(0x88, 0x8, 4);
  std::vector<RCRESULT> out(20);
  for (RCRESULT &r : out) MIXMAIN_InitResult(&r);
  // Word 1 reads "ab" (cost 80 over two) or "w" (45 alone); word 2 "c".
  RCONTEXT *ctx = Context({{2, {{0, 0, 'a', 40}, {1, 1, 'b', 40}, {0, 1, 'w', 45}}}, {1, {{0, 0, 'c', 50}}}}, 4);
  ASSERT_EQ(MIXPATH_Matrix2Res(ctx, &rc, 2, out.data(), 20), 4);
  const char *slot0 = "ab c", *slot1 = "w c";
  for (int p = 0; p < 4; ++p) EXPECT_EQ(out[p].cand[0].code, slot0[p]) << p;
  for (int p = 0; p < 3; ++p) EXPECT_EQ(out[p].cand[1].code, slot1[p]) << p;
  EXPECT_EQ(out[3].cand[1].code, 0);
  EXPECT_EQ(out[0].cand[0].dist, 40);
  EXPECT_EQ(out[0].cand[1].dist, 45);
  for (const RCRESULT &r : out) EXPECT_EQ(r.count, 2);  // word 1 had two readings, word 2 one
  MIXRUNON_FreeRContext(ctx);

  // A word without an acceptable cell ends the line.
  for (RCRESULT &r : out) MIXMAIN_InitResult(&r);
  ctx = Context({{1, {{0, 0, 'a', 40}}}, {2, {}}, {1, {{0, 0, 'c', 50}}}}, 4);
  ASSERT_EQ(MIXPATH_Matrix2Res(ctx, &rc, 3, out.data(), 20), 1);
  EXPECT_EQ(out[0].cand[0].code, 'a');
  EXPECT_EQ(out[1].cand[0].code, 0);
  MIXRUNON_FreeRContext(ctx);
}

// "가a1" written on one line (the syllable from the Hangul writer, the
// letter and the digit from held-out writers of the real pen data), read
// with syllables, small letters and digits: three positions of the three
// classes.
TEST_F(Mixed, SyllableLetterDigit) {
  hansynth::Writer w = hansynth::MakeWriter(hansynth::Style::kTrain, 4);
  hansynth::Syllable ga;
  ASSERT_TRUE(hansynth::WriteSyllable(CODE_Unicode2Ksa(0xAC00), w, &ga));
  std::vector<std::vector<RCPOINT>> gaStrokes;
  for (int s = 0; s < ga.ink.nStrokes; ++s)
    gaStrokes.emplace_back(ga.ink.points + ga.ink.strokeStart[s], ga.ink.points + ga.ink.strokeStart[s + 1]);

  const std::vector<plxa::InkSample> samples = Samples("bench_subset.ink");
  std::vector<const plxa::InkSample *> as, ones;
  for (const plxa::InkSample &s : samples) {
    if (s.model != "alnum") continue;
    if (s.code == 'a' && as.size() < 5) as.push_back(&s);
    if (s.code == '1' && ones.size() < 5) ones.push_back(&s);
  }
  ASSERT_EQ(as.size(), 5u);
  ASSERT_EQ(ones.size(), 5u);
  // A lone stem is as much 'l', 'I' or a dotless 'i' as '1', and the
  // class change after the letter costs the digit more: the stem reads
  // as a thin letter or the digit, and the digit is among the line's
  // readings at least once.
  int three = 0, syllable = 0, letter = 0, digit = 0;
  for (size_t k = 0; k < as.size(); ++k) {
    std::vector<Stroke> line = Place(gaStrokes, 100, 100, 100);
    std::vector<Stroke> a = Place(as[k]->strokes, Right(line) + 25, 145, 55);
    line.insert(line.end(), a.begin(), a.end());
    std::vector<Stroke> one = Place(ones[k]->strokes, Right(line) + 25, 100, 100);
    line.insert(line.end(), one.begin(), one.end());
    RCINK ink = Ink(line);
    for (int cands : {1, 5}) {
      RCMODE rc = Mode(0x1a8 | 0x20, 0, cands);
      std::vector<RCRESULT> out(20);
      for (RCRESULT &r : out) tavInitResult(&r);
      const int n = tavRecognizeSentence(&rc, &ink, out.data(), 20);
      ASSERT_GE(n, 3);
      for (int p = 0; p < 20; ++p) EXPECT_EQ(out[p].count, out[0].count);
      if (cands == 1) {
        EXPECT_EQ(out[0].count, 1);
        three += n == 3;
        if (n != 3) continue;
        syllable += CRANGE_GetCodeRange(out[0].cand[0].code) == 0;
        letter += out[1].cand[0].code == 'a';
        const u16 c = out[2].cand[0].code;
        EXPECT_TRUE(c == '1' || c == 'l' || c == 'I' || c == 'i') << std::hex << c;
      } else {
        bool seen = false;
        for (int i = 0; i < out[2].count; ++i) seen = seen || out[2].cand[i].code == '1';

        digit += seen;
      }
    }
  }
  EXPECT_GE(three, 3);
  EXPECT_GE(syllable, 3);
  EXPECT_GE(letter, 3);
  EXPECT_GE(digit, 1);
}

// Words of held-out writers written on one line with wide gaps, read in
// small letters with symbols and a space between words: the line splits
// at the gaps, one space each, every position's box lies in its word's
// span, and a few words read right.
TEST_F(Mixed, SentenceSplitsIntoWords) {
  const std::vector<plxa::InkSample> words = Samples("word_subset.ink");
  ASSERT_GE(words.size(), 12u);
  int split = 0, read = 0;
  for (size_t k = 0; k + 2 < 12; k += 3) {
    std::vector<Stroke> line;
    std::vector<std::pair<int, int>> spans;
    std::string text;
    for (size_t w = k; w < k + 3; ++w) {
      const int left = line.empty() ? 20 : Right(line) + 120;
      std::vector<Stroke> ws = Place(words[w].strokes, left, 100, 60);
      spans.push_back({left, Right(ws)});
      line.insert(line.end(), ws.begin(), ws.end());
      text += (text.empty() ? "" : " ") + words[w].id.substr(words[w].id.find('-') + 1);
    }
    RCINK ink = Ink(line);
    if (ink.nStrokes >= RC_MAX_STROKES - 1) continue;
    RCMODE rc = Mode(0x288 | 0x400000, 0, 1);
    std::vector<RCRESULT> out(20);
    for (RCRESULT &r : out) tavInitResult(&r);
    const int n = tavRecognizeSentence(&rc, &ink, out.data(), 20);
    ASSERT_GT(n, 0);
    std::string got;
    int word = 0;
    for (int p = 0; p < n; ++p) {
      const RCCAND &c = out[p].cand[0];
      got.push_back(c.code < 0x80 ? static_cast<char>(c.code) : '?');
      if (c.code == ' ') {
        ++word;
        continue;
      }
      ASSERT_LT(word, 3) << got;
      EXPECT_GE(c.box.left, spans[word].first - 1) << got;
      EXPECT_LE(c.box.right, spans[word].second + 1) << got;
    }
    split += word == 2;
    // Words read right, at their place.
    size_t a = 0, b = 0;
    while (a <= text.size() && b <= got.size()) {
      size_t ea = text.find(' ', a), eb = got.find(' ', b);
      if (ea == std::string::npos) ea = text.size();
      if (eb == std::string::npos) eb = got.size();
      read += text.substr(a, ea - a) == got.substr(b, eb - b);
      a = ea + 1;
      b = eb + 1;
    }
  }
  EXPECT_EQ(split, 4);
  EXPECT_GE(read, 2);  // 3 of the 12 today
}

// Twelve feature points from (x0, y0) to (x1, y1), bowed by `bow` to
// the right of the direction of writing at the middle.
FETREC Bow(int x0, int y0, int x1, int y1, int bow) {
  FETREC f{};
  const double dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
  for (int k = 0; k < 12; ++k) {
    const double t = k / 11.0, o = bow * std::sin(M_PI * t);
    f.pts[k] = PT8{static_cast<unsigned char>(std::lround(x0 + dx * t - dy / len * o)),
                   static_cast<unsigned char>(std::lround(y0 + dy * t + dx / len * o))};
  }
  return f;
}

TEST_F(Mixed, ShapePenalties) {
  struct Case {
    const char *what;
    u16 code;
    u32 mix;
    std::vector<FETREC> strokes;
    int penalty;
    u16 flags = 0x40;
  } cases[] = {
      {"straight 1", '1', 0x88, {Bow(50, 0, 50, 99, 0)}, 0},
      {"slanted 1", '1', 0x88, {Bow(20, 0, 80, 99, 0)}, 400},
      {"bowed 1", '1', 0x88, {Bow(50, 0, 50, 99, 30)}, 200},
      {"bowed 1 bowed the other way", '1', 0x88, {Bow(50, 0, 50, 99, -30)}, 200},
      {"1 without symbols", '1', 0x28, {Bow(20, 0, 80, 99, 0)}, 0},
      {"1 without the model bit", '1', 0x88, {Bow(20, 0, 80, 99, 0)}, 0, 0},
      {"straight l", 'l', 0x28, {Bow(50, 0, 50, 99, 0)}, 0},
      {"bowed l", 'l', 0x28, {Bow(50, 0, 50, 99, 35)}, 200},
      {"x of two straight strokes", 'x', 0x08, {Bow(20, 0, 80, 99, 0), Bow(80, 0, 20, 99, 0)}, 400},
      {"+ with level upper ends", '+', 0x20, {Bow(0, 50, 99, 50, 0), Bow(50, 50, 50, 99, 0)}, 200},
      {"flat 3", '3', 0x08, {Bow(0, 0, 99, 99, 0)}, 200},
      {"H of three straight strokes", 'H', 0, {Bow(0, 0, 0, 99, 0), Bow(0, 50, 99, 50, 0), Bow(99, 0, 99, 99, 0)}, 0},
      {"H of three bowed strokes", 'H', 0, {Bow(0, 0, 0, 99, 40), Bow(0, 50, 99, 50, 0), Bow(99, 0, 99, 99, 40)}, 800},
      {"G with its model bit", 'G', 0x20, {Bow(50, 0, 50, 99, 0)}, 200, 0x44},
  };
  for (const Case &c : cases) {
    INKC ink{};
    ink.nStrokes = static_cast<i16>(c.strokes.size());
    FETREC f[3]{};
    for (size_t k = 0; k < c.strokes.size(); ++k) f[k] = c.strokes[k];
    RCRESULT r = List({{c.code, 100}, {'z', 150}});
    r.cand[0].flags = c.flags;
    RCMODE rc = Mode(0x8, c.mix);
    MIXPAIR_AddShapePenalty(&rc, &ink, nullptr, f, &r);
    EXPECT_EQ(r.cand[0].dist - 100, c.penalty) << c.what;
    EXPECT_EQ(r.cand[1].dist - 150, c.penalty) << c.what;
  }
  // The x test passes a second stroke that bows far enough one way.
  int passed = 0;
  for (int bow : {-30, 30}) {
    INKC ink{};
    ink.nStrokes = 2;
    FETREC f[2] = {Bow(20, 0, 80, 99, 0), Bow(80, 0, 20, 99, bow)};
    RCRESULT r = List({{'x', 100}});
    r.cand[0].flags = 0x40;
    RCMODE rc = Mode(0x8, 0x08);
    MIXPAIR_AddShapePenalty(&rc, &ink, nullptr, f, &r);
    passed += r.cand[0].dist == 100;
  }
  EXPECT_EQ(passed, 1);
}

std::vector<Stroke> Syllable(u16 unicode, int x, int y, int height, uint64_t seed = 4) {
  hansynth::Writer w = hansynth::MakeWriter(hansynth::Style::kTrain, seed);
  hansynth::Syllable syl;
  EXPECT_TRUE(hansynth::WriteSyllable(CODE_Unicode2Ksa(unicode), w, &syl));
  std::vector<std::vector<RCPOINT>> strokes;
  for (int s = 0; s < syl.ink.nStrokes; ++s)
    strokes.emplace_back(syl.ink.points + syl.ink.strokeStart[s], syl.ink.points + syl.ink.strokeStart[s + 1]);
  return Place(strokes, x, y, height);
}

std::vector<Stroke> Written(const std::vector<u16> &text, int x, int y, int height, uint64_t seed = 4) {
  std::vector<Stroke> line;
  for (u16 c : text) {
    std::vector<Stroke> s = Syllable(c, line.empty() ? x : Right(line) + height / 5, y, height, seed++);
    line.insert(line.end(), s.begin(), s.end());
  }
  return line;
}

std::string Codes(const std::vector<RCRESULT> &out, int n) {
  std::string t;
  char buf[16];
  for (int p = 0; p < n; ++p) {
    std::snprintf(buf, sizeof buf, "%x/%d ", out[p].cand[0].code, out[p].cand[0].dist);
    t += buf;
  }
  return t;
}

// Strokes reduced to their first point, turning points, middle points
// and last point.
TEST_F(Mixed, StrokeReduction) {
  auto line = [](int x0, int y0, int x1, int y1, int n) {
    Stroke s;
    for (int k = 0; k <= n; ++k) s.push_back({static_cast<i16>(x0 + (x1 - x0) * k / n), static_cast<i16>(y0 + (y1 - y0) * k / n)});
    return s;
  };
  auto join = [](Stroke a, const Stroke &b) {
    a.insert(a.end(), b.begin() + 1, b.end());
    return a;
  };
  struct Case {
    const char *what;
    Stroke stroke;
    std::vector<RCPOINT> want;
  } cases[] = {
      {"straight", line(0, 0, 0, 100, 20), {{0, 0}, {0, 100}}},
      {"corner", join(line(0, 0, 0, 100, 20), line(0, 100, 80, 100, 16)), {{0, 0}, {0, 100}, {80, 100}}},
      {"V", join(line(0, 0, 40, 100, 20), line(40, 100, 80, 0, 20)), {{0, 0}, {40, 100}, {80, 0}}},
      {"small wiggle", join(line(0, 0, 3, 50, 10), line(3, 50, 0, 100, 10)), {{0, 0}, {0, 100}}},
      {"one point", {{7, 9}}, {{7, 9}, {7, 9}}},
  };
  for (const Case &c : cases) {
    RCINK ink = Ink({line(500, 0, 600, 0, 10), c.stroke});
    RCINK out{};
    WORD_Preprocessing(&ink, &out);
    ASSERT_EQ(out.nStrokes, 2);
    EXPECT_EQ(out.strokeStart[1], 2) << c.what;
    ASSERT_EQ(out.strokeStart[2] - out.strokeStart[1], static_cast<int>(c.want.size())) << c.what;
    EXPECT_EQ(out.nPoints, out.strokeStart[2]);
    for (size_t k = 0; k < c.want.size(); ++k) {
      EXPECT_EQ(out.points[out.strokeStart[1] + k].x, c.want[k].x) << c.what << " " << k;
      EXPECT_EQ(out.points[out.strokeStart[1] + k].y, c.want[k].y) << c.what << " " << k;
    }
  }
}

// Hangul lines written by the syllable writer, through the sentence
// driver: one result a syllable, a space at a wide gap, and the
// codes in the output encoding asked for.
TEST_F(Mixed, HangulSentences) {
  struct Case {
    std::vector<std::vector<u16>> words;
    u32 mode;
    std::vector<u16> want;
  } cases[] = {
      {{{0xD55C}}, 0x28, {0xD55C}},
      {{{0xD55C, 0xAE00}}, 0x28, {0xD55C, 0xAE00}},
      {{{0xAC00, 0xB098, 0xB2E4}}, 0x28, {0xAC00, 0xB098, 0xB2E4}},
      {{{0xD55C, 0xAE00}, {0xAC00, 0xB098}}, 0x28 | 0x400000, {0xD55C, 0xAE00, ' ', 0xAC00, 0xB098}},
      {{{0xD55C, 0xAE00}, {0xAC00, 0xB098}}, 0x28, {0xD55C, 0xAE00, 0xAC00, 0xB098}},
      {{{0xD55C, 0xAE00}}, 0x20, {CODE_UnicodeCodeChange(0xD55C, 0x20), CODE_UnicodeCodeChange(0xAE00, 0x20)}},
  };
  for (const Case &c : cases) {
    std::vector<Stroke> line;
    for (const auto &w : c.words) {
      std::vector<Stroke> ws = Written(w, line.empty() ? 100 : Right(line) + 200, 100, 100);
      line.insert(line.end(), ws.begin(), ws.end());
    }
    RCINK ink = Ink(line);
    RCMODE rc = Mode(c.mode, 0, 5);
    std::vector<RCRESULT> out(20);
    for (RCRESULT &r : out) tavInitResult(&r);
    const int n = tavRecognizeSentence(&rc, &ink, out.data(), 20);
    ASSERT_EQ(n, static_cast<int>(c.want.size())) << Codes(out, n);
    for (int p = 0; p < n; ++p) EXPECT_EQ(out[p].cand[0].code, c.want[p]) << p << ": " << Codes(out, n);
  }
  RCINK empty{};
  RCMODE rc = Mode(0x28, 0, 5);
  std::vector<RCRESULT> out(20);
  EXPECT_EQ(tavRecognizeSentenceIn(&rc, &empty, out.data(), 20), 0);
}

// Word by word, with syllables and small letters: each word is read
// both ways and the better reading kept.
TEST_F(Mixed, WordByWord) {
  const std::vector<plxa::InkSample> words = Samples("word_subset.ink");
  std::vector<RCRESULT> out(20);
  int read = 0;
  for (int k : {1, 7, 8, 10}) {
    for (int twoLines : {0, 1}) {
      // Below, a word without i or j dots: a dot's line reaches above
      // the line start the profile finds, and the line split drops it.
      if (twoLines && k != 10) continue;
      std::vector<Stroke> line = Written({0xD55C, 0xAE00}, 100, 20, 80);
      std::vector<Stroke> latin = twoLines ? Place(words[k].strokes, 100, 400, 60)
                                           : Place(words[k].strokes, Right(line) + 150, 40, 60);
      line.insert(line.end(), latin.begin(), latin.end());
      RCINK ink = Ink(line);
      RCMODE rc = Mode(0xa8 | (twoLines ? 0x800000 : 0x400000), 0, 5);
      for (RCRESULT &r : out) tavInitResult(&r);
      const int n = RecognizeByWord(&rc, &ink, out.data(), 20);
      ASSERT_GE(n, 4) << Codes(out, n);
      EXPECT_EQ(out[0].cand[0].code, 0xD55C);
      EXPECT_EQ(out[1].cand[0].code, 0xAE00);
      EXPECT_EQ(out[2].cand[0].code, ' ');
      std::string text;
      for (int p = 3; p < n; ++p) {
        EXPECT_LT(out[p].cand[0].code, 0x80) << Codes(out, n);
        text.push_back(static_cast<char>(out[p].cand[0].code));
      }
      read += text == words[k].id.substr(words[k].id.find('-') + 1);
    }
  }
  EXPECT_GE(read, 1);  // marking and swain today
  // One word each way through the decision.
  RCINK han = Ink(Written({0xAC00, 0xB098}, 100, 100, 100));
  RCMODE rc = Mode(0xa8, 0, 5);
  ASSERT_EQ(MIX_WordRecognition(&rc, &han, out.data(), 20), 2);
  EXPECT_EQ(out[0].cand[0].code, 0xAC00);
  EXPECT_EQ(rc.recogMode, 0xa8u);
  RCINK word = Ink(Place(words[7].strokes, 100, 100, 60));
  const int n = MIX_WordRecognition(&rc, &word, out.data(), 20);
  ASSERT_GT(n, 0);
  for (int p = 0; p < n; ++p) EXPECT_LT(out[p].cand[0].code, 0x80);
  EXPECT_EQ(MIX_WordRecognition(&rc, &word, out.data(), 2), 2);
  EXPECT_EQ(MIX_WordRecognition(&rc, &word, out.data(), -1), 0);
}

// Inks the line recognizers must refuse or survive: no strokes, 99
// strokes, a stroke of 2500 points, candidate counts 0 and 25.
TEST_F(Mixed, BadInput) {
  std::vector<RCRESULT> out(20);
  struct Mode2 {
    u32 recog;
  } modes[] = {{0x288}, {0x1a8 | 0x20}, {0x28}};
  std::vector<Stroke> dots;
  for (int k = 0; k < 99; ++k) dots.push_back(plxatest::Dot(20 + 12 * (k % 90), 100 + 40 * (k / 90)));
  std::vector<Stroke> stems;
  for (int k = 0; k < 99; ++k) stems.push_back(plxatest::Stem(20 + 12 * k, 100, 150));
  Stroke longStroke;
  for (int k = 0; k < 2500; ++k)
    longStroke.push_back({static_cast<i16>(100 + (k % 200)), static_cast<i16>(100 + (k / 200) * 5)});
  for (const Mode2 &m : modes) {
    for (int cands : {0, 25}) {
      RCMODE rc = Mode(m.recog, 0, cands);
      RCINK empty{};
      EXPECT_EQ(tavRecognizeSentence(&rc, &empty, out.data(), 20), 0);
      for (const std::vector<Stroke> *ink : {&dots, &stems}) {
        RCINK many = Ink(*ink);
        rc = Mode(m.recog, 0, cands);
        for (RCRESULT &r : out) tavInitResult(&r);
        const int n = tavRecognizeSentence(&rc, &many, out.data(), 20);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 20);
        EXPECT_LE(rc.nCand, 20);
        for (int p = 0; p < n; ++p) EXPECT_LE(out[p].count, 20);
      }
      RCINK one = Ink({longStroke});
      rc = Mode(m.recog, 0, cands);
      const int n = tavRecognizeSentence(&rc, &one, out.data(), 20);
      EXPECT_GE(n, 0);
      EXPECT_LE(n, 20);
    }
    // 100 strokes are refused by the recognizers themselves.
    RCINK full = Ink(dots);
    full.nStrokes = RC_MAX_STROKES;
    RCMODE rc = Mode(m.recog, 0, 5);
    SetOneCharMixedMode(&rc);
    EXPECT_EQ(MIXRUNON_Recognize(&rc, &full, out.data(), 20), 0);
    EXPECT_EQ(tavRecognizeSentenceIn(&rc, &full, out.data(), 20), 0);
    EXPECT_EQ(RecognizeByWord(&rc, &full, out.data(), 20), 0);
  }
}

// Symbols against jamo of the same shape, on one stroke.
TEST_F(Mixed, SymbolJamoPairs) {
  auto curve = [](auto f) {
    Stroke s;
    for (int k = 0; k <= 40; ++k) {
      double x, y;
      f(k / 40.0, &x, &y);
      s.push_back({static_cast<i16>(std::lround(x)), static_cast<i16>(std::lround(y))});
    }
    return s;
  };
  const Stroke wave = curve([](double t, double *x, double *y) { *x = 100 + 200 * t; *y = 200 - 30 * std::sin(2 * M_PI * t); });
  const Stroke arc = curve([](double t, double *x, double *y) { *x = 100 + 200 * t; *y = 200 - 40 * std::sin(M_PI * t); });
  const Stroke bar = curve([](double t, double *x, double *y) { *x = 100 + 200 * t; *y = 200; });
  const Stroke paren = curve([](double t, double *x, double *y) { *x = 200 - 60 * std::sin(M_PI * t); *y = 100 + 200 * t; });
  const Stroke ell = curve([](double t, double *x, double *y) {
    *x = t < 0.5 ? 100 : 100 + 300 * (t - 0.5);
    *y = t < 0.5 ? 100 + 400 * t : 300;
  });
  struct Case {
    const char *what;
    std::vector<Stroke> strokes;
    std::vector<std::pair<u16, int>> list;
    u16 first;
  } cases[] = {
      {"a wave is a tilde", {wave}, {{0x3161, 40}, {'~', 45}}, '~'},
      {"a bar is the vowel", {bar}, {{'~', 40}, {0x3161, 45}}, 0x3161},
      {"one arc is the vowel", {arc}, {{'~', 40}, {0x3161, 45}}, 0x3161},
      {"a round stroke is a bracket", {paren}, {{0x3134, 40}, {'(', 45}}, '('},
      {"a corner is the consonant", {ell}, {{0x3134, 40}, {'(', 45}}, 0x3134},
      {"syllables alone run no test", {wave}, {{0xAC00, 40}, {0xB098, 45}}, 0xAC00},
      {"a symbol without a jamo runs no test", {bar}, {{'~', 40}, {'a', 45}}, '~'},
      {"two strokes run no stroke test", {wave, bar}, {{0x3161, 40}, {'~', 45}}, 0x3161},
  };
  for (const Case &c : cases) {
    RCINK ink = Ink(c.strokes);
    INKC inkC{};
    ASSERT_EQ(Ink2InkC(&inkC, &ink), 1);
    RCRESULT r = List(c.list);
    RCMODE rc = Mode(0x228, 0x80, 5);
    MIXPAIR_PairwiseRecognize(&rc, &inkC, &r);
    EXPECT_EQ(r.cand[0].code, c.first) << c.what;
    EXPECT_EQ(r.count, static_cast<int>(c.list.size())) << c.what;
  }
  u16 table[5];
  int present = 0;
  RCMODE rc = Mode(0x228, 0x80, 5);
  RCRESULT r = List({{0xAC00, 40}, {'(', 45}, {0x3134, 50}, {'a', 55}, {0xAC01, 60}});
  EXPECT_EQ(MIXPAIR_UpdateCandidateRange(&rc, &r, table, &present), 2);
  EXPECT_EQ(present, 4);
  EXPECT_EQ(table[0], '(');
  EXPECT_EQ(table[1], 0x3134);
  EXPECT_EQ(table[2], 0xAC00);
  EXPECT_EQ(table[3], 'a');
}

// Jamo against syllables: a written syllable read first as its jamo
// look-alike is put back in front by the test of that pair.
TEST_F(Mixed, JamoSyllablePairs) {
  struct Case {
    u16 syllable;
    u16 jamo;
    int back;  // of six writers, one below what the tests give back today
  } cases[] = {{0xADFC, 0x3139, 4}, {0xB85C, 0x3139, 1}, {0xB7EC, 0x313A, 2}, {0xB2A5, 0x314E, 5}, {0xAE0D, 0x314E, 4}};
  for (const Case &c : cases) {
    int tried = 0, kept = 0, back = 0;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      RCINK ink = Ink(Syllable(c.syllable, 100, 100, 100, seed));
      INKC inkC{};
      ASSERT_EQ(Ink2InkC(&inkC, &ink), 1);
      RCMODE rc = Mode(0x39, 0, 5);
      RCRESULT han;
      tavInitResult(&han);
      HANGULDETAIL detail{};
      if (!tavRecognizeHangul(&rc, &inkC, &han, &detail) || han.cand[0].code != c.syllable) continue;
      ++tried;
      // The syllable first: the jamo does not take its place.
      RCRESULT r = List({{c.syllable, 40}, {c.jamo, 45}});
      MIXPAIR_PairwiseRecognize(&rc, &inkC, &r, &detail);
      kept += r.cand[0].code == c.syllable;
      // The jamo first: the syllable comes back.
      r = List({{c.jamo, 40}, {c.syllable, 45}});
      MIXPAIR_PairwiseRecognize(&rc, &inkC, &r, &detail);
      back += r.cand[0].code == c.syllable;
      EXPECT_EQ(r.count, 2);
    }
    EXPECT_GE(tried, 4) << std::hex << c.syllable;
    EXPECT_EQ(kept, tried) << std::hex << c.syllable;
    EXPECT_GE(back, c.back) << std::hex << c.syllable;
  }
}

}  // namespace

namespace {

// Written lines with single jamo and syllables both asked.
// A writer's ink scaled by 100 / its syllable size, moved right by x.
std::vector<Stroke> Scaled(const RCINK &ink, double size, int x, int y) {
  std::vector<Stroke> out;
  int left = 32767;
  for (int p = 0; p < ink.nPoints; ++p) left = std::min<int>(left, ink.points[p].x);
  for (int s = 0; s < ink.nStrokes; ++s) {
    Stroke o;
    for (int p = ink.strokeStart[s]; p < ink.strokeStart[s + 1]; ++p)
      o.push_back({static_cast<i16>(x + (ink.points[p].x - left) * 100 / size),
                   static_cast<i16>(y + ink.points[p].y * 100 / size)});
    out.push_back(o);
  }
  return out;
}

// Two lone siot after a syllable, 30 apart: each run is read both
// ways, and the pair of blocks standing apart costs its halves rather
// than reading as one double siot; written syllables stay syllables.
TEST_F(Mixed, JamoAndSyllableLines) {
  const u16 SIOS = 0x3145;
  u16 siot = 0;
  for (u16 c : hansynth::ConsonantCodes())
    if (CODE_Ksa2Unicode(static_cast<u16>(c | 0x8000)) == SIOS) siot = c;
  ASSERT_NE(siot, 0);
  for (int seed : {4, 5, 6}) {
    hansynth::Writer w = hansynth::MakeWriter(hansynth::Style::kTrain, seed);
    hansynth::Syllable syl;
    ASSERT_TRUE(hansynth::WriteSyllable(CODE_Unicode2Ksa(0xAC00), w, &syl));
    std::vector<Stroke> line = Scaled(syl.ink, w.size, 100, 100);
    for (int k = 0; k < 2; ++k) {
      RCINK jamo{};
      ASSERT_TRUE(hansynth::WriteJamo(siot, w, &jamo));
      std::vector<Stroke> jm = Scaled(jamo, w.size, Right(line) + 30, 100);
      line.insert(line.end(), jm.begin(), jm.end());
    }
    RCINK ink = Ink(line);
    RCMODE rc = Mode(0x1 | 0x28 | 0x8, 0, 5);
    std::vector<RCRESULT> out(20);
    for (RCRESULT &r : out) tavInitResult(&r);
    const int n = tavRecognizeSentenceIn(&rc, &ink, out.data(), 20);
    ASSERT_EQ(n, 3) << seed << ": " << Codes(out, n);
    EXPECT_EQ(out[0].cand[0].code, 0xAC00);
    EXPECT_EQ(out[1].cand[0].code, SIOS) << Codes(out, n);
    EXPECT_EQ(out[2].cand[0].code, SIOS) << Codes(out, n);
  }
  for (const std::vector<u16> &text : std::vector<std::vector<u16>>{{0xD55C, 0xAE00}, {0xAC00, 0xB098, 0xB2E4}}) {
    RCINK ink = Ink(Written(text, 100, 100, 100));
    RCMODE rc = Mode(0x1 | 0x28 | 0x8, 0, 5);
    std::vector<RCRESULT> out(20);
    const int n = tavRecognizeSentenceIn(&rc, &ink, out.data(), 20);
    ASSERT_EQ(n, static_cast<int>(text.size())) << Codes(out, n);
    for (int p = 0; p < n; ++p) EXPECT_EQ(out[p].cand[0].code, text[p]) << Codes(out, n);
  }
}

}  // namespace
