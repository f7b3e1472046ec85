#include "driver/charpost.h"

#include <gtest/gtest.h>

#include <vector>

#include "classifier/inkc.h"
#include "driver/tavpen.h"
#include "wrapper/plxa_api.h"
#include "wrapper/plxa_main.h"
#include "wrapper/plxa_velka.h"

namespace {

RCRESULT List(std::vector<u16> codes) {
  RCRESULT r;
  tavInitResult(&r);
  r.count = static_cast<i16>(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    r.cand[i].code = codes[i];
    r.cand[i].dist = static_cast<i16>(100 + 10 * i);
  }
  return r;
}

std::vector<u16> Codes(const RCRESULT &r) {
  std::vector<u16> v;
  for (int i = 0; i < r.count; ++i) v.push_back(r.cand[i].code);
  return v;
}

// An ink of one stroke over the box (left, top) - (right, bottom).
RCINK BoxInk(int left, int top, int right, int bottom) {
  RCINK ink{};
  ink.nStrokes = 1;
  ink.nPoints = 2;
  ink.strokeStart[1] = 2;
  ink.points[0] = {static_cast<i16>(left), static_cast<i16>(top)};
  ink.points[1] = {static_cast<i16>(right), static_cast<i16>(bottom)};
  return ink;
}

INKC Inkc(const RCINK &ink) {
  INKC c;
  Ink2InkC(&c, &ink);
  return c;
}

class PostProcessing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PLXACreate(), 0);
    ASSERT_EQ(PLXASetWritingArea(0, 0, 99, 99, 40), 0);  // 100 high
    MFreeUserCharSet();
  }
  void TearDown() override { PLXAClose(); }
  RCMODE Mode(u32 m) {
    RCMODE rc{};
    rc.recogMode = m;
    rc.nCand = 10;
    _nOrgRecMode = m;
    return rc;
  }
};

TEST_F(PostProcessing, SymbolsByPosition) {
  RCMODE rc = Mode(0x2c8);
  struct Case {
    u16 first;
    RCINK ink;
    u16 want;  // the new first code
  } cases[] = {
      {',', BoxInk(40, 10, 44, 20), 0x27},   // small, in the upper half
      {',', BoxInk(40, 80, 44, 90), ','},    // small and low: stays
      {'(', BoxInk(40, 10, 44, 20), 0x27},
      {'-', BoxInk(20, 80, 60, 82), '_'},    // in the bottom third
      {'-', BoxInk(20, 50, 60, 52), '-'},
      {0x60, BoxInk(40, 0, 44, 70), 0x5C},   // a tall grave accent
      {0x5C, BoxInk(40, 10, 44, 20), 0x60},
  };
  for (const Case &c : cases) {
    RCRESULT r = List({c.first, 'x'});
    ConfirmSymbolByLocation(&rc, &r, &c.ink);
    EXPECT_EQ(r.cand[0].code, c.want) << static_cast<char>(c.first);
    EXPECT_EQ(r.cand[0].dist, 100);  // the ladder of distances stays
  }
  // A tall comma makes the second candidate first.
  RCRESULT r = List({',', ';'});
  RCINK tall = BoxInk(40, 20, 44, 90);
  ConfirmSymbolByLocation(&rc, &r, &tall);
  EXPECT_EQ(Codes(r), (std::vector<u16>{';', ','}));
  // A comma-sized mark without symbol bits stays.
  RCMODE letters = Mode(0xc8);
  r = List({',', 'x'});
  RCINK high = BoxInk(40, 10, 44, 20);
  ConfirmSymbolByLocation(&letters, &r, &high);
  EXPECT_EQ(r.cand[0].code, ',');
  // A writing area 14 high turns every position rule off.
  ASSERT_EQ(PLXASetWritingArea(0, 0, 99, 13, 40), 0);
  r = List({',', 'x'});
  RCINK tiny = BoxInk(40, 1, 41, 2);
  ConfirmSymbolByLocation(&rc, &r, &tiny);
  EXPECT_EQ(r.cand[0].code, ',');
}

TEST_F(PostProcessing, CaseBySizeAndMode) {
  RCMODE both = Mode(0xc8);
  both.euroLang1 = 0x1;
  RCRESULT r = List({'o', '0'});
  INKC tall = Inkc(BoxInk(10, 10, 60, 59));  // 50 high of 100, rate 40
  ConfirmCharBySize(&both, &tall, &r);
  EXPECT_EQ(r.cand[0].code, 'O');
  r = List({'O', '0'});
  INKC shortBox = Inkc(BoxInk(10, 60, 40, 80));
  ConfirmCharBySize(&both, &shortBox, &r);
  EXPECT_EQ(r.cand[0].code, 'o');
  r = List({'a'});  // not a same-shape letter
  ConfirmCharBySize(&both, &tall, &r);
  EXPECT_EQ(r.cand[0].code, 'a');

  // Exactly lower case asked: A, b, C become a, b, c.
  RCMODE lower = Mode(0x88);
  r = List({'A', 'b', 'C'});
  INKC mid = Inkc(BoxInk(10, 10, 40, 30));
  EXPECT_EQ(ConfirmUpperLowerCode(&lower, &mid, &r, nullptr), 3);
  EXPECT_EQ(Codes(r), (std::vector<u16>{'a', 'b', 'c'}));
  // Language 29 with upper case: i becomes the dotted capital.
  RCMODE turkish = Mode(0x48);
  turkish.euroLang1 = 0x10000000;
  r = List({'i', 0x131});
  ChangeCodeByRecogMode(&r, &turkish);
  EXPECT_EQ(Codes(r), (std::vector<u16>{0x130, 'I'}));
  RCMODE upper = Mode(0x48);
  r = List({'i'});
  ChangeCodeByRecogMode(&r, &upper);
  EXPECT_EQ(r.cand[0].code, 'I');
  // A plain bar (one stroke): the small l read among capitals is I, not
  // L; the capital I read among small letters is l, not i. Other letters,
  // and inks of more strokes (an i with its dot, an I with serifs), take
  // their other case.
  RCMODE upperOnly = Mode(0x48);
  _nOrgRecMode = upperOnly.recogMode;
  r = List({'l', 'i', 'k'});
  ConfirmUpperLowerCode(&upperOnly, &mid, &r, nullptr);
  EXPECT_EQ(Codes(r), (std::vector<u16>{'I', 'K'}));
  _nOrgRecMode = lower.recogMode;
  r = List({'I', 'L', 'i', 'K'});
  ConfirmUpperLowerCode(&lower, &mid, &r, nullptr);
  EXPECT_EQ(Codes(r), (std::vector<u16>{'l', 'i', 'k'}));
  INKC two = mid;
  two.nStrokes = 2;
  r = List({'I', 'l'});
  ReadBarInCase(&r, 0x80, &two);
  EXPECT_EQ(Codes(r), (std::vector<u16>{'I', 'l'}));
  ReadBarInCase(&r, 0xc0, &mid);  // both cases: the size and shape decide
  EXPECT_EQ(Codes(r), (std::vector<u16>{'I', 'l'}));
  ReadBarInCase(&r, 0x40, &mid);
  EXPECT_EQ(Codes(r), (std::vector<u16>{'I', 'I'}));
  ReadBarInCase(&r, 0x80, nullptr);
  // Both cases: the capital of a same-shape letter is put right after it.
  _nOrgRecMode = both.recogMode;
  r = List({'s', 'x', 'S'});
  ConfirmUpperLowerCode(&both, &mid, &r, nullptr);
  EXPECT_EQ(Codes(r), (std::vector<u16>{'s', 'S', 'x'}));
  EXPECT_EQ(r.cand[1].dist, r.cand[0].dist);
}

// A case turned by size, the capital put after its small letter and the
// asked case never bring in a code of a class the user's set restricts;
// the classes it holds no code of stay open.
TEST_F(PostProcessing, CaseTurnsKeepToTheUserSet) {
  INKC shortBox = Inkc(BoxInk(10, 60, 40, 80));
  INKC tall = Inkc(BoxInk(10, 10, 60, 59));
  struct Case {
    std::vector<u16> set;
    u32 mode;            // also the application's mode
    u32 lang1;
    const INKC *ink;
    std::vector<u16> in, want;
  } cases[] = {
      // Digits 1 and 2 and the small a: a short W stays W (capitals are
      // open), where without the set it is w.
      {{'1', '2', 'a'}, 0x1c8, 0x1, &shortBox, {'W', 'M', 'a'}, {'W', 'M', 'a'}},
      {{}, 0x1c8, 0x1, &shortBox, {'W', 'M', 'a'}, {'w', 'W', 'M', 'a'}},
      // A tall s with only the capital A allowed: no S, before or after.
      {{'A', '1'}, 0x1c8, 0x1, &tall, {'s', 'x'}, {'s', 'x'}},
      {{'A', '1'}, 0x1c8, 0x1, &shortBox, {'s', 'x'}, {'s', 'x'}},
      {{'S', '1'}, 0x1c8, 0x1, &shortBox, {'s', 'x'}, {'s', 'S', 'x'}},
      // Small letters asked, only a allowed: capitals the classifier
      // kept turn small and go unless they are a.
      {{'a'}, 0x88, 0x1, &shortBox, {'W', 'A', 'x'}, {'a'}},
      {{}, 0x88, 0x1, &shortBox, {'W', 'A', 'x'}, {'w', 'a', 'x'}},
      // Turkish: a tall dotless i is l only when the set lets l in.
      {{'a'}, 0x88, 0x10000000, &tall, {0x131, 'a'}, {0x131, 'a'}},
      {{'a', 'l'}, 0x88, 0x10000000, &tall, {0x131, 'a'}, {'l', 0x131, 'a'}},
  };
  for (const Case &c : cases) {
    if (c.set.empty()) MFreeUserCharSet();
    else ASSERT_EQ(MSetUserCharSet(c.set.data(), static_cast<int>(c.set.size())), 0);
    RCMODE rc = Mode(c.mode);
    rc.euroLang1 = c.lang1;
    RCRESULT r = List(c.in);
    ConfirmUpperLowerCode(&rc, c.ink, &r, nullptr);
    EXPECT_EQ(Codes(r), c.want) << "set of " << c.set.size() << ", first " << c.in[0];
  }
  MFreeUserCharSet();
}

TEST_F(PostProcessing, SuperscriptsDotsAndSizes) {
  RCMODE rc = Mode(0x308);
  RCRESULT r = List({'2', 0x00B2, 'z'});
  INKC high = Inkc(BoxInk(10, 5, 30, 30));
  CHAR_NumPostProcessing(&rc, &high, nullptr, &r);
  EXPECT_EQ(r.cand[0].code, 0x00B2);
  EXPECT_EQ(r.cand[1].code, '2');
  r = List({0x00B2, '2'});
  INKC low = Inkc(BoxInk(10, 60, 30, 90));
  CHAR_NumPostProcessing(&rc, &low, nullptr, &r);
  EXPECT_EQ(r.cand[0].code, '2');

  INKC tap = Inkc(BoxInk(10, 10, 12, 11));
  EXPECT_EQ(IsDotSize(&tap, 7), 1);
  EXPECT_EQ(IsTooShort(&tap, &rc), 1);
  EXPECT_EQ(IsDotPostConfirm(&tap, 101), 1);
  EXPECT_EQ(IsDotPostConfirm(&tap, 100), 0);
  INKC stroke = Inkc(BoxInk(10, 10, 30, 12));
  EXPECT_EQ(IsDotSize(&stroke, 7), 0);
  EXPECT_EQ(IsTooShort(&stroke, &rc), 0);
  RCRECT area{0, 0, 99, 99}, box{0, 0, 10, 39};
  EXPECT_EQ(tavIsUpperSize('o', &area, &box, 40), 1);
  box.bottom = 38;
  EXPECT_EQ(tavIsUpperSize('o', &area, &box, 40), 0);
  EXPECT_EQ(tavIsUpperSize(0xFE, &area, &box, 40), 1);  // thorn is inverted
}

TEST_F(PostProcessing, OneCharacterDotRule) {
  // A single tap with digits and no user set: a full stop at 99, on the
  // merged scale 35.
  RCMODE rc = Mode(0x108);
  RCINK tap = BoxInk(50, 50, 50, 50);
  RCRESULT res;
  EXPECT_EQ(tavRecognizeOneChar(&rc, &tap, &res), 1);
  ASSERT_EQ(res.count, 1);
  EXPECT_EQ(res.cand[0].code, 46);
  EXPECT_EQ(res.cand[0].dist, 35);
  // A user set without the full stop: a result with no candidate.
  const u16 set[] = {'1', '2'};
  ASSERT_EQ(MSetUserCharSet(set, 2), 0);
  RCMODE again = Mode(0x108);
  EXPECT_EQ(tavRecognizeOneChar(&again, &tap, &res), 1);
  EXPECT_EQ(res.count, 0);
  MFreeUserCharSet();
  // Refused inks.
  RCINK empty{};
  EXPECT_EQ(tavRecognizeOneChar(&rc, &empty, &res), 0);
  EXPECT_EQ(tavRecognizeOneChar(nullptr, &tap, &res), 0);
  RCMODE none = Mode(0);
  RCINK line = BoxInk(10, 10, 90, 90);
  EXPECT_EQ(tavRecognizeOneChar(&none, &line, &res), 0);
}

TEST_F(PostProcessing, SentencePositions) {
  // With a user set of digits only, a sentence 1, a, 2 keeps 1, 2.
  RCRESULT pos[3] = {List({'1'}), List({'a'}), List({'2'})};
  RCMODE rc = Mode(0x1c8);
  EXPECT_EQ(RemoveMismatchCandidateInUserSet(&rc, pos, 3), 3);  // no set: all stay
  const u16 digits[] = {'1', '2', '3'};
  ASSERT_EQ(MSetUserCharSet(digits, 3), 0);
  EXPECT_EQ(RemoveMismatchCandidateInUserSet(&rc, pos, 3), 2);
  EXPECT_EQ(pos[0].cand[0].code, '1');
  EXPECT_EQ(pos[1].cand[0].code, '2');
  EXPECT_EQ(pos[2].count, 0);
  EXPECT_EQ(pos[2].cand[0].code, RC_EMPTY_CODE);
  MFreeUserCharSet();
  RCRESULT dots[3] = {List({'.'}), List({'x'}), List({'.'})};
  int n = 3;
  RemoveDotsFromResult(nullptr, dots, &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(dots[0].cand[0].code, 'x');
  RCRESULT words[2] = {List({'a', 'B'}), List({0xE9})};
  RCMODE upper = Mode(0x48);
  RUNON_ChangeCodeByRecMode(&upper, words, 2);
  EXPECT_EQ(Codes(words[0]), (std::vector<u16>{'A', 'B'}));
  EXPECT_EQ(words[1].cand[0].code, 0xC9);
}

TEST_F(PostProcessing, MergeByConfidence) {
  RCRESULT dst = List({'a', 'b'});  // distances 100, 110 -> levels on 448
  dst.cand[0].dist = 20;   // level 1
  dst.cand[1].dist = 1100; // level 100
  RCRESULT src = List({'x', 'y'});
  src.cand[0].dist = 65;  // level 50 on 32
  src.cand[1].dist = 99;  // level 99
  MergeRecogResults(3, &dst, &src, 0);
  EXPECT_EQ(Codes(dst), (std::vector<u16>{'a', 'x', 'y'}));
  EXPECT_EQ(dst.cand[1].dist, 50);
}

}  // namespace
