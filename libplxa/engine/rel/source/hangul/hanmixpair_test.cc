// The look-alike tests between syllables and Latin letters, on lists as
// the one-character recognition merges them and on drawn strokes.
#include "hangul/hanmixpair.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "hangul/hancode.h"
#include "hangul/hangul.h"

namespace {

constexpr u16 kNi = 0xB2C8, kDi = 0xB514, kGeu = 0xADF8, kOh = 0xC624, kGa = 0xAC00;

RCMODE Mode(u32 recogMode = 0x38) {
  RCMODE rc{};
  rc.nCand = 5;
  rc.recogMode = recogMode;
  return rc;
}

struct Cand {
  u16 code;
  int dist;
};

RCRESULT List(std::initializer_list<Cand> cands) {
  RCRESULT res;
  tavInitResult(&res);
  for (const Cand &c : cands) res.cand[res.count++] = RCCAND{c.code, static_cast<i16>(c.dist), 0, RCRECT{}};
  return res;
}

INKC Ink(const std::vector<std::vector<RCPOINT>> &strokes) {
  INKC ink{};
  for (const auto &s : strokes) {
    ink.strokeStart[ink.nStrokes++] = ink.nPoints;
    for (const RCPOINT &p : s) ink.points[ink.nPoints++] = p;
  }
  ink.strokeStart[ink.nStrokes] = ink.nPoints;
  return ink;
}

// A u: down, round, up, and a short tail down.
const std::vector<RCPOINT> kU = {{0, 0},     {0, 100},  {25, 200}, {50, 250}, {75, 200},
                                 {100, 100}, {100, 0},  {100, 100}, {105, 250}};
// Two strokes crossing: an x.
const std::vector<std::vector<RCPOINT>> kX = {{{0, 0}, {25, 25}, {50, 50}}, {{50, 0}, {25, 25}, {0, 50}}};

TEST(MixedLookAlike, Helpers) {
  EXPECT_EQ(CODE_Unicode2Ksa(kNi), 0x9380);
  EXPECT_EQ(CODE_Unicode2Ksa(kDi), 0x9F80);
  EXPECT_EQ(CODE_Unicode2Ksa(kGeu), 0x8740);
  EXPECT_EQ(get_10slope_in_2points({0, 0}, {10, 25}), 25);
  EXPECT_EQ(get_10slope_in_2points({4, 0}, {4, 25}), 32767);
  EXPECT_EQ(get_10slope_in_2points({0, 0}, {-10, 5}), -5);
  EXPECT_EQ(get_xdiff_from_line(20, {0, 0}, {10, 10}), 5);  // the line is at x 5 there
  EXPECT_EQ(get_xdiff_from_line(32767, {4, 0}, {1, 9}), -3);
  EXPECT_EQ(get_xdiff_from_line(0, {4, 0}, {1, 9}), 9);
  RCRESULT res = List({{kGeu, 50}, {'Z', 55}, {'e', 60}});
  EXPECT_EQ(is_include_code(&res, 'Z'), 1);
  EXPECT_EQ(is_include_code(&res, 'z'), 0);
  EXPECT_EQ(is_include_confuse(&res, kGeu, 'z'), 1);
  EXPECT_EQ(is_include_confuse(&res, kGeu, 'E'), 1);
  EXPECT_EQ(is_include_confuse(&res, kGeu, 'q'), 0);
  EXPECT_EQ(is_include_confuse(&res, kNi, 'z'), 0);
}

TEST(MixedLookAlike, OnlyCloseListsOfSyllablesAndLettersAreTested) {
  RCMODE rc = Mode();
  struct Case {
    RCRESULT list;
    int tested;
  } cases[] = {
      {List({{kNi, 41}, {'u', 50}}), 1},
      {List({{kNi, 70}, {'u', 75}}), 1},
      {List({{kNi, 40}, {'u', 45}}), 0},
      {List({{kNi, 71}, {'u', 75}}), 0},
      {List({{kNi, 50}, {'7', 55}, {kGa, 60}}), 0},       // syllables and digits only
      {List({{'u', 50}, {'n', 55}}), 0},                  // letters only
      {List({{kNi, 50}, {0, 55}, {'u', 60}}), 0},         // the list ends at code 0
      {List({{kNi, 50}, {'7', 52}, {'1', 53}, {'2', 54}, {'3', 55}, {'u', 56}}), 0},  // past the wanted 5
  };
  for (const Case &c : cases) EXPECT_EQ(FindSimialMixed(&rc, &c.list), c.tested) << c.list.cand[0].dist;
}

TEST(MixedLookAlike, NiOrU) {
  RCMODE rc = Mode();
  INKC u = Ink({kU});
  // 10 apart: the vote elects u and it is put first.
  RCRESULT close = List({{kNi, 50}, {'u', 60}, {'n', 65}});
  SimiarMixPairwise(&rc, &u, &close);
  EXPECT_EQ(close.cand[0].code, 'u');
  EXPECT_EQ(close.cand[1].code, kNi);
  EXPECT_EQ(close.cand[0].dist, 50);  // distances stay
  // 20 apart: elected, but not exchanged.
  RCRESULT far = List({{kNi, 50}, {'u', 70}});
  SimiarMixPairwise(&rc, &u, &far);
  EXPECT_EQ(far.cand[0].code, kNi);
  // A capital U among the candidates is taken as u.
  RCRESULT capital = List({{kNi, 50}, {'n', 55}, {'U', 58}});
  SimiarMixPairwise(&rc, &u, &capital);
  EXPECT_EQ(capital.cand[0].code, 'U');
  EXPECT_EQ(capital.cand[2].code, kNi);
}

TEST(MixedLookAlike, TwoStrokes) {
  RCMODE rc = Mode();
  INKC x = Ink(kX);
  RCRESULT k = List({{'k', 50}, {'x', 55}, {kGa, 60}});
  SimiarMixPairwise(&rc, &x, &k);
  EXPECT_EQ(k.cand[0].code, 'x');
  // No x among the candidates: nothing changes.
  RCRESULT noX = List({{'k', 50}, {kGa, 55}, {'h', 60}});
  SimiarMixPairwise(&rc, &x, &noX);
  EXPECT_EQ(noX.cand[0].code, 'k');
  // Side by side and of different widths: no decision.
  INKC apart = Ink({{{0, 0}, {10, 50}}, {{40, 0}, {80, 50}}});
  RCRESULT k2 = List({{'k', 50}, {'x', 55}, {kGa, 60}});
  SimiarMixPairwise(&rc, &apart, &k2);
  EXPECT_EQ(k2.cand[0].code, 'k');
  // 오 or Q by where the second stroke starts.
  const std::vector<RCPOINT> ring = {{50, 0}, {0, 50}, {50, 100}, {100, 50}, {50, 0}};
  INKC q = Ink({ring, {{60, 30}, {110, 130}}});
  RCRESULT oh = List({{kOh, 50}, {'Q', 60}});
  SimiarMixPairwise(&rc, &q, &oh);
  EXPECT_EQ(oh.cand[0].code, 'Q');
  INKC o = Ink({ring, {{50, 100}, {50, 120}, {0, 120}, {100, 120}}});
  RCRESULT stays = List({{kOh, 50}, {'Q', 60}});
  SimiarMixPairwise(&rc, &o, &stays);
  EXPECT_EQ(stays.cand[0].code, kOh);
}

TEST(MixedLookAlike, OneStrokeSyllables) {
  RCMODE rc = Mode();
  // 디 read back: the stroke comes back left to its start's height.
  INKC di = Ink({{{40, 0}, {0, 0}, {0, 50}, {45, 50}, {50, 25}, {40, 2}}});
  RCRESULT a = List({{'a', 50}, {kDi, 55}});
  rc.nCand = 5;
  // The first code must be 디 for its test: here it is a, so only the
  // letter's tests run (none for a) and nothing changes.
  SimiarMixPairwise(&rc, &di, &a);
  EXPECT_EQ(a.cand[0].code, 'a');
  // 디 first, the stroke never coming back to its start: the best
  // reading that is no syllable leads.
  INKC hook = Ink({{{0, 0}, {20, 0}, {40, 0}, {40, 50}, {20, 60}, {30, 80}}});
  RCRESULT diFirst = List({{kDi, 50}, {kGa, 52}, {'a', 55}});
  SimiarMixPairwise(&rc, &hook, &diFirst);
  EXPECT_EQ(diFirst.cand[0].code, 'a');
  RCRESULT diKept = List({{kDi, 50}, {kGa, 52}, {'a', 55}});
  SimiarMixPairwise(&rc, &di, &diKept);
  EXPECT_EQ(diKept.cand[0].code, kDi);
  // 그 with e, by the points after the first rightward turn against the
  // line from the first point to it: left of it reads e, right of it 그.
  struct Turn {
    std::vector<RCPOINT> stroke;
    u16 first;
  } turns[] = {
      {{{0, 0}, {100, 0}, {50, 50}, {60, 100}}, 'e'},
      {{{0, 50}, {100, 50}, {100, 20}, {50, 0}, {0, 20}, {0, 60}, {50, 100}, {100, 90}}, kGeu},
  };
  for (const Turn &t : turns) {
    INKC ink = Ink({t.stroke});
    RCRESULT geu = List({{kGeu, 50}, {'e', 55}, {'c', 60}});
    SimiarMixPairwise(&rc, &ink, &geu);
    EXPECT_EQ(geu.cand[0].code, t.first);
  }
  // 그 with z: a straight run through the last leftward step reads 그, a
  // corner there z.
  struct Step {
    std::vector<RCPOINT> stroke;
    u16 first;
  } steps[] = {
      {{{0, 0}, {100, 0}, {75, 50}, {50, 100}, {25, 150}, {0, 200}}, kGeu},
      {{{0, 0}, {100, 0}, {50, 50}, {0, 100}, {50, 100}, {100, 100}}, 'z'},
  };
  for (const Step &t : steps) {
    INKC ink = Ink({t.stroke});
    RCRESULT geu = List({{kGeu, 50}, {'z', 55}, {'e', 60}});
    SimiarMixPairwise(&rc, &ink, &geu);
    EXPECT_EQ(geu.cand[0].code, t.first);
  }
}

// Without bit 0x8 the syllables are compared by the engine's code, and
// a syllable the vote elects is delivered in the output encoding.
TEST(MixedLookAlike, InternalCodes) {
  RCMODE rc = Mode(0x30);
  INKC u = Ink({kU});
  const u16 ni = CODE_Unicode2Ksa(kNi);
  RCRESULT close = List({{ni, 50}, {'u', 60}});
  SimiarMixPairwise(&rc, &u, &close);
  EXPECT_EQ(close.cand[0].code, 'u');
  // In Unicode mode the engine's code is no 니: nothing is tested.
  RCMODE unicode = Mode();
  RCRESULT other = List({{ni, 50}, {'u', 60}});
  SimiarMixPairwise(&unicode, &u, &other);
  EXPECT_EQ(other.cand[0].code, ni);
}

}  // namespace
