#include "hangul/hangul.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "driver/tavpen.h"
#include "hangul/hancode.h"
#include "hangul/hanrec.h"
#include "hangul/hanvowel.h"
#include "hansynth.h"
#include "wrapper/plxa_velka.h"

namespace {

using Strokes = std::vector<std::vector<RCPOINT>>;

template <typename Ink>
Ink MakeAnyInk(const Strokes &strokes) {
  Ink ink{};
  for (const auto &s : strokes) {
    ink.strokeStart[ink.nStrokes++] = ink.nPoints;
    for (RCPOINT p : s) ink.points[ink.nPoints++] = p;
  }
  ink.strokeStart[ink.nStrokes] = ink.nPoints;
  return ink;
}

INKC MakeInk(const Strokes &strokes) { return MakeAnyInk<INKC>(strokes); }
RCINK MakeRcInk(const Strokes &strokes) { return MakeAnyInk<RCINK>(strokes); }

// A straight stroke of n + 1 points.
std::vector<RCPOINT> Line(int x0, int y0, int x1, int y1, int n = 10) {
  std::vector<RCPOINT> v;
  for (int i = 0; i <= n; ++i)
    v.push_back(RCPOINT{static_cast<i16>(x0 + (x1 - x0) * i / n), static_cast<i16>(y0 + (y1 - y0) * i / n)});
  return v;
}

INKC Written(u16 ksa, hansynth::Style style = hansynth::Style::kTrain, uint64_t seed = 4) {
  hansynth::Writer w = hansynth::MakeWriter(style, seed);
  hansynth::Syllable s;
  EXPECT_TRUE(hansynth::WriteSyllable(ksa, w, &s));
  INKC ink{};
  EXPECT_TRUE(Ink2InkC(&ink, &s.ink));
  return ink;
}

u16 Ksa(u16 unicode) { return CODE_Unicode2Ksa(unicode); }

TEST(HangulCode, PartExamples) {
  EXPECT_EQ(Ksa(0xAC00), 0x8000 | 1 << 10 | 2 << 5);
  EXPECT_EQ(CODE_Ksa2Unicode(Ksa(0xAC00)), 0xAC00);
  EXPECT_EQ(CODE_Ksa2Ksc(Ksa(0xAC00), 0), 0xB0A1);
  EXPECT_EQ(CODE_Ksa2Kssm(Ksa(0xAC00)), 0x8861);
  EXPECT_EQ(CODE_Ksa2Ksc(Ksa(0xD79D), 0), 0xC8FE);  // 힝, the last of KS X 1001
  EXPECT_EQ(CODE_Ksa2Ksc(Ksa(0xD7A3), 0), KSC_NONE);
  EXPECT_EQ(CODE_Ksa2Ksc(Ksa(0xB060), 0), KSC_NONE);  // 끠
  EXPECT_EQ(CODE_Ksa2Unicode(Ksa(0xB060)), 0xB060);
  EXPECT_EQ(Ksa(0x3133), 0x8003);  // ㄳ: a final
  EXPECT_EQ(Ksa(0x3131), 0x8400);  // ㄱ: an initial
  EXPECT_EQ(Ksa(0x0041), KSA_NONE);
  EXPECT_EQ(CODE_UnicodeCodeChange(0x0041, 0), 0x0041);
  EXPECT_EQ(CODE_UnicodeCodeChange(0xAC00, 0x8), 0xAC00);
  EXPECT_EQ(CODE_UnicodeCodeChange(0xAC00, 0x4), 0x8861);
  EXPECT_EQ(CODE_UnicodeCodeChange(0xAC00, 0), 0xB0A1);
  for (u16 k : {static_cast<u16>(0x8000), static_cast<u16>(0x8421), Ksa(0xD7A3), static_cast<u16>(0x8003)})
    EXPECT_EQ(CODE_Ksa2Ksc(k, 0x10), k);
  EXPECT_EQ(CODE_KsaCodeChange(Ksa(0xAC00), 0x8 | 0x4), 0xAC00);
  EXPECT_EQ(CODE_KsaCodeChange(Ksa(0xAC00), 0x4), 0x8861);
}

TEST(HangulCode, KsX1001RoundTripAndFallback) {
  std::vector<bool> inKsc(11172, false);
  for (int n = 0; n < 2350; ++n) {
    u16 ksa = uKSC_KSA[n];
    ASSERT_EQ(CODE_Ksa2Ksc(ksa, 0), (0xB0 + n / 94) << 8 | (0xA1 + n % 94)) << n;
    u16 u = CODE_Ksa2Unicode(ksa);
    ASSERT_GE(u, 0xAC00);
    ASSERT_EQ(CODE_Unicode2Ksa(u), ksa);
    inKsc[u - 0xAC00] = true;
    if (n > 0) {
      ASSERT_LT(uKSC_KSA[n - 1], ksa);
    }
  }
  int others = 0;
  for (int u = 0xAC00; u <= 0xD7A3; ++u) {
    u16 ksa = CODE_Unicode2Ksa(static_cast<u16>(u));
    ASSERT_EQ(CODE_Ksa2Unicode(ksa), u);
    if (!inKsc[u - 0xAC00]) {
      ASSERT_EQ(CODE_Ksa2Ksc(ksa, 0), KSC_NONE) << std::hex << u;
      ++others;
    }
  }
  EXPECT_EQ(others, 11172 - 2350);
}

TEST(HangulCode, JamoCases) {
  // A vowel alone, a consonant alone (its final field ignored), a final.
  EXPECT_EQ(CODE_Ksa2Ksc(0x8000 | V_AA, 0), 0xA4BF);
  EXPECT_EQ(CODE_Ksa2Ksc(0x8000 | V_II, 0), 0xA4D3);
  EXPECT_EQ(CODE_Ksa2Ksc(0x8000, 0), KSC_NONE);
  EXPECT_EQ(CODE_Ksa2Ksc(0x8000 | C_GIYUK | 3, 0), 0xA4A1);
  EXPECT_EQ(CODE_Ksa2Ksc(0x8000 | C_HIUT, 0), 0xA4BE);
  EXPECT_EQ(CODE_Ksa2Unicode(0x8000 | C_GIYUK), 0x3131);
  EXPECT_EQ(CODE_Ksa2Unicode(0x8000 | V_EU), 0x3161);
  EXPECT_EQ(CODE_Ksa2Unicode(0x8003), 0x3133);
  // KSSM: a lone consonant moves to the final field but for ㄸ ㅃ ㅉ.
  EXPECT_EQ(ConvertKSA_Consonant_ForKSSM(0x8000 | C_GIYUK), 0x8001);
  EXPECT_EQ(CODE_Ksa2Kssm(0x8001), 0x8442);  // fill, fill, ㄱ
  EXPECT_EQ(CODE_UnicodeCodeChange(0x3131, 0x4), 0x8841);  // ㄱ, fill, fill
  for (u16 c : {C_DD, C_BB, C_JJ}) EXPECT_EQ(ConvertKSA_Consonant_ForKSSM(0x8000 | c), 0x8000 | c);
  EXPECT_EQ(CODE_Ksa2Kssm(0x8000 | V_AA), 0x8461);
}

TEST(HangulCode, JamoMatrixFollowsKsX1001) {
  signed char m[32][32] = {};
  for (auto &r : m) r[0] = 1;
  for (auto &v : m[0]) v = 1;
  for (u16 k : uKSC_KSA) m[KsaJung(k)][KsaJong(k)] = 1;
  EXPECT_EQ(std::memcmp(m, _cJJMatrix, sizeof m), 0);
  EXPECT_EQ(_cJJMatrix[V_EUI >> 5][4], 1);   // 늰 has ㅢ with ㄴ
  EXPECT_EQ(_cJJMatrix[V_EUI >> 5][1], 0);   // no ㅢ with ㄱ in KS X 1001
}

TEST(HangulGeometry, AnglesAndRoots) {
  EXPECT_EQ(HMATCH_FowlerAngle(0, 0, 0, 0, 360), 0);
  EXPECT_EQ(HMATCH_FowlerAngle(0, 0, 10, 10, 360), 45);
  EXPECT_EQ(HMATCH_FowlerAngle(0, 0, 10, -1, 360), 355);
  EXPECT_EQ(HMATCH_FowlerAngle(0, 0, -10, 0, 360), 180);
  EXPECT_EQ(HMATCH_FowlerAngle(0, 0, 0, 10, 360), 90);
  EXPECT_EQ(HMATCH_FowlerAngle(0, 0, 0, -10, 360), 270);
  struct { u32 n, r; } roots[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {0xFFFE0000u, 65534},
                                  {0xFFFE0001u, 65535}, {0xFFFFFFFFu, 65535}};
  for (auto c : roots) EXPECT_EQ(MATCH_Sqrt(c.n), c.r) << c.n;
  EXPECT_EQ(PAIR_TwoPtAngle({0, 0}, {5, 5}, 3), 270);
  EXPECT_EQ(PAIR_TwoPtAngle({0, 10}, {0, 0}, 2), 90);
  EXPECT_EQ(PAIR_TwoPtAngle({0, 0}, {0, 10}, 1), 270);
  EXPECT_EQ(PAIR_TwoPtAngle({0, 0}, {10, 0}, 2), 0);
  EXPECT_EQ(PAIR_ThreePtAngle({0, 0}, {0, 0}, {5, 5}), 0);
  EXPECT_EQ(PAIR_ThreePtAngle({0, 0}, {10, 0}, {10, 0}), 0);
  EXPECT_EQ(PAIR_ThreePtAngle({0, 10}, {10, 10}, {10, 0}), 90);  // right then up: counter-clockwise
  // Pen-up moves: similar moves cost their length difference, crossing
  // ones twice their lengths.
  int a[4] = {0, 0, 10, 0}, b[4] = {0, 0, 16, 0}, c[4] = {0, 0, 0, 10};
  EXPECT_EQ(MATCH_LigarturePenalty(a, b), 2);
  EXPECT_EQ(MATCH_LigarturePenalty(a, c), 2 * 20 / 3);
}

TEST(HangulPrep, FrameAndMinimumMoves) {
  RCMODE vowelMode{};
  vowelMode.recogMode = 0x10000000;
  INKC i = MakeInk({Line(100, 100, 104, 159)});
  EXPECT_EQ(PREP_NormalizeCharacter(&vowelMode, i.points, 1, 0, i.nPoints), 0);
  RCRECT b;
  PREP_GetBoundingRectangle(i.points, 0, i.nPoints, &b);
  EXPECT_LT(b.right - b.left, 10);  // keeps its aspect, not stretched to 72
  EXPECT_EQ(b.bottom, 59 * 72 / 72);
  RCMODE syl{};
  INKC w40 = MakeInk({Line(0, 0, 39, 39)});
  PREP_NormalizeCharacter(&syl, w40.points, 1, 0, w40.nPoints);
  EXPECT_EQ(_cMinWLength, 7);
  INKC w100 = MakeInk({Line(0, 0, 99, 99)});
  EXPECT_EQ(PREP_NormalizeCharacter(&syl, w100.points, 1, 0, w100.nPoints), 100);
  EXPECT_EQ(_cMinWLength, 4);
  RCRECT none;
  PREP_GetBoundingRectangle(w100.points, 3, 3, &none);
  EXPECT_EQ(none.top, 32767);
  EXPECT_EQ(none.right, 0);
}

TEST(HangulPrep, TwoPointSegmentTypes) {
  struct Case {
    PT8 a, b;
    int type;
  } cases[] = {{{10, 10}, {30, 25}, 3}, {{50, 10}, {70, 25}, 1}, {{10, 10}, {40, 15}, 1}, {{10, 10}, {12, 40}, 2}};
  for (auto c : cases) {
    PT8 p[2] = {c.a, c.b};
    signed char st[2] = {0, 2}, t[2] = {9, 9};
    PREP_SetSegmentType(p, st, 1, t);
    EXPECT_EQ(t[0], c.type);
    EXPECT_EQ(t[1], 0);
  }
  // Longer strokes: leftward and upward moves are neither H nor V.
  PT8 p[4] = {{10, 10}, {40, 12}, {42, 40}, {20, 41}};
  signed char st[2] = {0, 4}, t[4];
  PREP_SetSegmentType(p, st, 1, t);
  EXPECT_EQ(t[0], 1);
  EXPECT_EQ(t[1], 2);
  EXPECT_EQ(t[2], 0);
}

TEST(HangulPrep, HooksAndTurningPoints) {
  // A hook doubling back by a third of the body at a sharp angle.
  PT8 start[3] = {{23, 20}, {20, 10}, {20, 50}};
  EXPECT_TRUE(PREP_RemoveStartHook(start));
  PT8 straight[3] = {{20, 0}, {20, 10}, {20, 40}};
  EXPECT_FALSE(PREP_RemoveStartHook(straight));
  // Repeated positions are never turning points.
  INKC rep = MakeInk({{{0, 0}, {10, 0}, {10, 0}, {10, 0}, {20, 0}}});
  EXPECT_EQ(PREP_CheckXYTurn(rep.points, 0, 4), 2);
  INKC zig = MakeInk({{{0, 0}, {20, 20}, {40, 0}, {60, 20}, {80, 0}}});
  EXPECT_EQ(PREP_CheckXYTurn(zig.points, 0, 4), 5);
}

TEST(HangulPrep, LimitsFailTheRecognition) {
  RCMODE rc{};
  rc.nCand = 10;
  rc.recogMode = 0x28;
  RCRESULT res;
  // One stroke of more than 100 y turns.
  std::vector<RCPOINT> zig;
  for (int i = 0; i < 240; ++i) zig.push_back(RCPOINT{static_cast<i16>(i * 3), static_cast<i16>((i % 2) * 60)});
  INKC turns = MakeInk({zig});
  EXPECT_EQ(tavRecognizeHangul(&rc, &turns, &res, nullptr), 0);
  EXPECT_EQ(res.count, 0);
  // Turning points past 100 in all.
  Strokes many;
  for (int s = 0; s < 20; ++s) {
    std::vector<RCPOINT> st;
    for (int k = 0; k < 8; ++k) st.push_back(RCPOINT{static_cast<i16>(s * 4 + (k % 2) * 400), static_cast<i16>(k * 40)});
    many.push_back(st);
  }
  INKC points = MakeInk(many);
  INKC copy = points;
  EXPECT_EQ(PREP_Preprocessing(&rc, &copy), 0);
  EXPECT_EQ(tavRecognizeHangul(&rc, &points, &res, nullptr), 0);
  // More strokes than the record holds.
  Strokes s21;
  for (int s = 0; s < 21; ++s) s21.push_back(Line(s * 10, 0, s * 10 + 5, 50, 3));
  INKC i21 = MakeInk(s21);
  INKC c21 = i21;
  EXPECT_EQ(PREP_Preprocessing(&rc, &c21), 1);
  i21.nStrokes = 22;
  EXPECT_EQ(tavRecognizeHangul(&rc, &i21, &res, nullptr), 0);
  // Degenerate strokes: single points and strokes that never move.
  INKC dots = MakeInk({{{50, 50}}, {{50, 50}, {50, 50}, {50, 50}}, {{10, 10}}});
  EXPECT_EQ(tavRecognizeHangul(&rc, &dots, &res, nullptr), 0);
  INKC empty{};
  EXPECT_EQ(tavRecognizeHangul(&rc, &empty, &res, nullptr), 0);
}

// A sampled ink built point by point: strokes of given points, with the
// segment types of the preprocessing.
JASOINK Sampled(const std::vector<std::vector<PT8>> &strokes) {
  JASOINK s{};
  for (const auto &st : strokes) {
    s.strokeStart[s.nStrokes++] = s.nPoints;
    for (PT8 p : st) {
      s.inkIndex[s.nPoints] = s.nPoints;
      s.points[s.nPoints++] = p;
    }
  }
  s.strokeStart[s.nStrokes] = s.nPoints;
  PREP_SetSegmentType(s.points, s.strokeStart, s.nStrokes, s.segType);
  return s;
}

bool HasVowel(int v) {
  for (int i = 0; i < _cJungCand; ++i)
    if ((_udJungCand[i].jungCode & 0x3E0) == v) return true;
  return false;
}

TEST(HangulVowelSearch, VerticalStrokePointTests) {
  RCMODE rc{};
  std::vector<PT8> initial = {{5, 10}, {15, 10}, {25, 10}, {25, 20}, {24, 30}};
  struct Case {
    PT8 from, to;
    bool ii;
  } cases[] = {{{40, 2}, {40, 70}, true},    // starts above 36, right of 18, ends low
               {{40, 38}, {40, 70}, false},  // starts too low
               {{10, 2}, {10, 70}, false}};  // starts left of 18
  for (auto c : cases) {
    std::vector<PT8> v;
    for (int k = 0; k <= 6; ++k)
      v.push_back(PT8{static_cast<unsigned char>(c.from.x + (c.to.x - c.from.x) * k / 6),
                      static_cast<unsigned char>(c.from.y + (c.to.y - c.from.y) * k / 6)});
    JASOINK s = Sampled({initial, v});
    _udPrepData = s;
    ASSERT_EQ(SRCH_SearchVowel(&rc, &s), 1);
    EXPECT_EQ(HasVowel(V_II), c.ii) << int(c.from.x) << "," << int(c.from.y);
  }
}

TEST(HangulVowelSearch, ReadingsOfWrittenVowels) {
  RCMODE rc{};
  rc.recogMode = 0x28;
  struct Case {
    u16 unicode;
    int vowel;
  } cases[] = {{0xAC70, V_EO}, {0xAC00, V_AA}, {0xACE0, V_OO}, {0xAD6C, V_UU}, {0xADF8, V_EU}, {0xAE30, V_II},
               {0xAD6D, V_UU}, {0xAC1C, V_AE}, {0xACFC, V_WA}, {0xADC0, V_WI}};
  for (auto c : cases) {
    INKC ink = Written(Ksa(c.unicode));
    ASSERT_EQ(PREP_Preprocessing(&rc, &ink), 1);
    ASSERT_EQ(PREP_SameIntervalSampling(&ink, &_udPrepData, &_udSampling), 1);
    ASSERT_EQ(SRCH_SearchVowel(&rc, &_udSampling), 1);
    EXPECT_TRUE(HasVowel(c.vowel)) << std::hex << c.unicode;
    EXPECT_LE(_cJungCand, MAX_JUNGCAND);
  }
}

TEST(HangulVowelSearch, JoinedBarGivesRestrictedSplitCopy) {
  RCMODE rc{};
  // ㅋ whose middle bar runs on into ㅓ's bar, then ㅓ's vertical.
  std::vector<PT8> k = {{2, 10}, {12, 10}, {22, 10}, {30, 10}, {30, 20}, {29, 30}, {28, 40}};
  std::vector<PT8> bar = {{3, 30}, {13, 30}, {23, 30}, {33, 30}, {43, 30}, {52, 30}};
  std::vector<PT8> vert = {{56, 2}, {56, 14}, {56, 26}, {56, 38}, {56, 50}, {56, 62}, {56, 70}};
  JASOINK s = Sampled({k, bar, vert});
  _udPrepData = s;
  ASSERT_EQ(SRCH_SearchVowel(&rc, &s), 1);
  bool split = false;
  for (int i = 0; i < _cJungCand; ++i) {
    const JUNGCAND &h = _udJungCand[i];
    if ((h.jungCode & 0x3E0) == V_EO && (h.jungCode & 0xF)) {
      split = true;
      EXPECT_GT(h.firstPoint, s.strokeStart[1]);
      EXPECT_EQ(h.choLast, h.firstPoint);
    }
  }
  EXPECT_TRUE(split);
  // The flag restricts the initial to ㅂ, ㅋ and ㅃ.
  EXPECT_FALSE(MATCH_SkipModel(&rc, KIND_INITIAL, V_EO | 1, C_KIUK));
  EXPECT_TRUE(MATCH_SkipModel(&rc, KIND_INITIAL, V_EO | 1, C_GIYUK));
  EXPECT_TRUE(MATCH_SkipModel(&rc, KIND_INITIAL, V_EO, 3 << 10));  // ㄳ never starts
}

TEST(HangulVowelSearch, RunListOverflowEndsTheSearch) {
  RCMODE rc{};
  std::vector<std::vector<PT8>> strokes;
  for (int s = 0; s < 20; ++s) {
    unsigned char x = static_cast<unsigned char>(s * 3);
    strokes.push_back({{x, 0}, {static_cast<unsigned char>(x + 10), 1}, {static_cast<unsigned char>(x + 10), 12},
                       {static_cast<unsigned char>(x + 20), 13}});
  }
  JASOINK s = Sampled(strokes);
  EXPECT_EQ(SRCH_PutHVSegment(&s), 0);
  EXPECT_EQ(SRCH_SearchVowel(&rc, &s), 0);
}

// The search tree of one root holds at most 79 nodes. Every run can
// have three children (the next three runs, when the first two are one
// segment long), so runs of one segment each, kept apart by leftward steps
// (no run), reach it: a bar (ㅡ) with three downs after it makes three
// nodes in state 768; the next three rights give each of those up to three
// state-3 children (nine nodes at that level with the three 800 leaves);
// a state-3 node takes a right (ㅑ) or a down (ㅝ), 18 nodes; and both of
// those take only downs: six more downs give 51. H V V V H H H then six V
// are 82 nodes, five V 81, both past the limit; with four V they are 77
// and the search ends normally.
TEST(HangulVowelSearch, NodeLimitEndsTheSearch) {
  auto ink = [](const char *runs) {
    std::vector<PT8> p = {{40, 20}, {40, 19}, {40, 18}, {40, 17}};  // a dot of a stem: no run
    for (const char *r = runs; *r != 0; ++r) {
      PT8 q = p.back();
      p.push_back(*r == 'H' ? PT8{static_cast<unsigned char>(q.x + 4), q.y} : PT8{q.x, static_cast<unsigned char>(q.y + 4)});
      p.push_back(PT8{static_cast<unsigned char>(p.back().x - 1), p.back().y});  // a step left
    }
    return Sampled({p});
  };
  RCMODE rc{};
  JASOINK full = ink("HVVVHHHVVVVVV");
  ASSERT_EQ(SRCH_PutHVSegment(&full), 1);
  ASSERT_EQ(_cHVsegment, 13);
  struct Row {
    const char *runs;
    int nodes, want;
  } rows[] = {{"HVVVHHHVVVVVV", 82, 0}, {"HVVVHHHVVVVV", 81, 0}, {"HVVVHHHVVVV", 77, 1}};
  for (const Row &r : rows) {
    JASOINK s = ink(r.runs);
    EXPECT_EQ(SRCH_SearchVowel(&rc, &s), r.want) << r.runs << ": " << r.nodes << " nodes";
  }
}

TEST(HangulVowelSearch, Automaton) {
  EXPECT_EQ(SRCH_GetNextState(0, 1), V_EU);
  EXPECT_EQ(SRCH_GetNextState(0, 2), V_II);
  EXPECT_EQ(SRCH_GetNextState(V_EU, 2), 768);
  EXPECT_EQ(SRCH_GetNextState(768, 1), 3);
  EXPECT_EQ(SRCH_GetNextState(3, 2), V_WEO);
  EXPECT_EQ(SRCH_GetNextState(V_WEO, 2), V_WE);
  EXPECT_EQ(SRCH_GetNextState(512, 2), 544);
  EXPECT_EQ(SRCH_GetNextState(544, 1), V_WA);
  EXPECT_EQ(SRCH_GetNextState(1, 1), 0);
  EXPECT_EQ(SRCH_GetNextState(V_WE, 1), 0);
}

// The two records the store's format names, in a fixture store.
const unsigned char kFixtureModels[] = {
    17, 0, 0, 0x00, 0x10, 0, 0, 0, 4, 4, 0, 0, 1, 34, 27, 41, 26,    // ㄴ, class 0
    19, 0, 0, 0x80, 0x03, 1, 0, 0, 5, 3, 4, 1, 0, 0, 9, 3, 41, 5, 35,  // ㅣ, class 384
};

struct FixtureStore {
  CLASSHEADER header[HAN_CLASSES] = {};
  JAMOSTORE saved = _udJamoStore;
  FixtureStore() {
    header[0] = {1, 17, 0};
    for (int c = 1; c <= 384; ++c) header[c].offset = 17;
    header[384] = {1, 19, 17};
    for (int c = 385; c < HAN_CLASSES; ++c) header[c].offset = 36;
    _udJamoStore = JAMOSTORE{header, kFixtureModels, sizeof kFixtureModels};
  }
  ~FixtureStore() { _udJamoStore = saved; }
};

JASOFEATURE Feature(int kind, const std::vector<std::vector<int>> &strokes) {
  JASOFEATURE f{};
  f.kind = static_cast<signed char>(kind);
  for (const auto &s : strokes) {
    f.strokeStart[f.nStrokes++] = f.nPoints;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      f.points[f.nPoints][0] = static_cast<signed char>(s[i]);
      f.points[f.nPoints][1] = static_cast<signed char>(s[i + 1]);
      ++f.nPoints;
    }
  }
  f.strokeStart[f.nStrokes] = f.nPoints;
  return f;
}

TEST(HangulMatch, FixtureStoreRecordsAndValidator) {
  FixtureStore fx;
  char why[160] = "";
  EXPECT_EQ(HAN_ValidateStore(&_udJamoStore, why, sizeof why), 1) << why;
  RCMODE rc{};
  JASOFEATURE n = Feature(KIND_INITIAL, {{4, 0, 0, 1, 34, 27, 41, 26}});
  unsigned char xy[8] = {4, 0, 0, 1, 34, 27, 41, 26};
  EXPECT_EQ(CLAS_ClassOfPoints(KIND_INITIAL, 1, xy, 4), 0);
  MATCH_ModelMatching(&rc, 0, &n, 0);
  JASOCAND c;
  ASSERT_EQ(MATCH_GetBestMatch(&c, 1), 1);
  EXPECT_EQ(c.code, C_NIUN);
  EXPECT_EQ(c.dist, 0 + _cSmoothVal[KIND_INITIAL][4]);
  EXPECT_EQ(MATCH_GetBestMatch(&c, 1), 0);
  EXPECT_EQ(c.dist, HAN_NOMATCH);
  // The vowel model is compared only under its own hint.
  JASOFEATURE ii = Feature(KIND_VERT_VOWEL, {{3, 4, 1, 0, 0, 9, 3, 41, 5, 35}});
  MATCH_ModelMatching(&rc, 384, &ii, V_AA);
  EXPECT_EQ(MATCH_GetBestMatch(&c, 1), 0);
  MATCH_ModelMatching(&rc, 384, &ii, V_II);
  ASSERT_EQ(MATCH_GetBestMatch(&c, 1), 1);
  EXPECT_EQ(c.code, V_II);
  // A jamo stroke of 11 points against the 4-point model is not compared.
  JASOFEATURE longer = Feature(KIND_INITIAL, {{4, 0, 3, 1, 2, 3, 1, 6, 0, 9, 3, 12, 10, 15, 20, 20, 30, 24, 35, 26, 41, 26}});
  ASSERT_EQ(longer.nPoints, 11);
  MATCH_ModelMatching(&rc, 0, &longer, 0);
  EXPECT_EQ(MATCH_GetBestMatch(&c, 1), 0);
  // A broken header is found.
  fx.header[5].offset = 3;
  EXPECT_EQ(HAN_ValidateStore(&_udJamoStore, why, sizeof why), 0);
}

TEST(HangulMatch, EqualScoresPreferMorePoints) {
  MATCH_ClearList();
  const unsigned char a[] = {17, 1, 0, 0x00, 0x10, 0, 0, 0, 4, 4, 0, 0, 1, 34, 27, 41, 26};
  const unsigned char b[] = {19, 2, 0, 0x00, 0x10, 1, 0, 0, 5, 4, 0, 0, 1, 20, 14, 34, 27, 41, 26};
  MATCH_PutMatchResult(a, 50, 1);
  MATCH_PutMatchResult(b, 50, 1);
  MATCH_PutMatchResult(a, 50, 1);
  JASOCAND c;
  ASSERT_EQ(MATCH_GetBestMatch(&c, 1), 1);
  EXPECT_EQ(c.info, 2);
  EXPECT_EQ(MATCH_GetBestMatch(&c, 1), 0);
}

TEST(HangulMatch, ClassesAndFinalFilter) {
  unsigned char zig[10] = {0, 0, 20, 20, 0, 40, 20, 60, 0, 70};  // x turns 3, y turns 0
  EXPECT_EQ(CLAS_ClassOfPoints(KIND_INITIAL, 2, zig, 5), 48 + 3 * 6 + 0);
  EXPECT_EQ(CLAS_ClassOfPoints(KIND_FINAL, 8, zig, 5), 7 * 48 + 18);
  EXPECT_EQ(CLAS_ClassOfPoints(KIND_INITIAL, 9, zig, 5), -1);
  EXPECT_EQ(CLAS_ClassOfPoints(KIND_VERT_VOWEL, 1, zig, 5), 384);
  EXPECT_EQ(CLAS_ClassOfPoints(KIND_COMP_VOWEL, 5, zig, 5), 398);
  EXPECT_EQ(CLAS_ClassOfPoints(KIND_HORZ_VOWEL, 6, zig, 5), -1);
  EXPECT_EQ(CLAS_GetJungsungType(V_EO), KIND_VERT_VOWEL);
  EXPECT_EQ(CLAS_GetJungsungType(V_YU), KIND_HORZ_VOWEL);
  EXPECT_EQ(CLAS_GetJungsungType(V_EUI), KIND_COMP_VOWEL);
  // Small moves do not count as turns.
  unsigned char wobble[8] = {0, 0, 3, 0, 1, 0, 4, 0};
  EXPECT_EQ(CLAS_GetTurnCount(wobble, 0, 4), 0);
  RCMODE rc{};
  EXPECT_TRUE(MATCH_SkipModel(&rc, KIND_FINAL, V_EUI, C_GIYUK));
  EXPECT_FALSE(MATCH_SkipModel(&rc, KIND_FINAL, V_EUI, C_NIUN));
  rc.recogMode = 0x10;
  EXPECT_FALSE(MATCH_SkipModel(&rc, KIND_FINAL, V_EUI, C_GIYUK));
}

TEST(HangulStore, CompiledStoreIsConsistent) {
  char why[160] = "";
  EXPECT_EQ(HAN_ValidateStore(&_udJamoStore, why, sizeof why), 1) << why;
}

TEST(HangulRecognizer, WrittenSyllables) {
  RCMODE rc{};
  rc.nCand = 25;
  rc.recogMode = 0x28;
  RCRESULT res;
  tavInitResult(&res);
  INKC ink = Written(Ksa(0xD55C));  // 한
  HANGULDETAIL detail{};
  ASSERT_EQ(tavRecognizeHangul(&rc, &ink, &res, &detail), 1);
  EXPECT_EQ(rc.nCand, 20);
  EXPECT_EQ(res.cand[0].code, 0xD55C);
  EXPECT_LE(res.count, 20);
  RCRECT box;
  PREP_GetBoundingRectangle(ink.points, 0, ink.nPoints, &box);
  for (int i = 0; i < res.count; ++i) {
    EXPECT_EQ(std::memcmp(&res.cand[i].box, &box, sizeof box), 0);
    EXPECT_GE(res.cand[i].code, 0xAC00);
    if (i > 0) {
      EXPECT_LE(res.cand[i - 1].dist, res.cand[i].dist);
    }
    for (int k = 0; k < i; ++k) EXPECT_NE(res.cand[k].code, res.cand[i].code);
  }
  EXPECT_EQ(detail.sampling, &_udSampling);
  EXPECT_EQ(detail.best.jungCode & 0x3E0, V_AA);
  // Initial candidates are shared by hypotheses with the same initial part.
  for (int i = 0; i < _cJungCand; ++i)
    for (int k = i + 1; k < _cJungCand; ++k) {
      const JUNGCAND &a = _udJungCand[i], &b = _udJungCand[k];
      if (a.choLast == b.choLast && a.choW != 0 && b.choW != 0 && !(a.jungCode & 0xF) && !(b.jungCode & 0xF) &&
          a.firstStroke == b.firstStroke && a.cho[0].code == b.cho[0].code) {
        EXPECT_EQ(a.choW, b.choW);
      }
    }
  // KSSM and KS X 1001 output.
  rc.recogMode = 0x24;
  ink = Written(Ksa(0xAC00));
  ASSERT_EQ(tavRecognizeHangul(&rc, &ink, &res, nullptr), 1);
  EXPECT_EQ(res.cand[0].code, 0x8861);
  rc.recogMode = 0x20;
  ink = Written(Ksa(0xAC00));
  ASSERT_EQ(tavRecognizeHangul(&rc, &ink, &res, nullptr), 1);
  EXPECT_EQ(res.cand[0].code, 0xB0A1);
}

TEST(HangulRecognizer, CombinationsOutsideKsX1001NeedTheAllSyllablesBit) {
  RCMODE rc{};
  rc.nCand = 20;
  rc.recogMode = 0x28;
  RCRESULT res;
  INKC ink = Written(Ksa(0xB060));  // 끠
  INKC copy = ink;
  tavRecognizeHangul(&rc, &ink, &res, nullptr);
  for (int i = 0; i < res.count; ++i) EXPECT_NE(res.cand[i].code, 0xB060);
  rc.recogMode = 0x38;
  ASSERT_EQ(tavRecognizeHangul(&rc, &copy, &res, nullptr), 1);
  bool found = false;
  for (int i = 0; i < res.count; ++i) found = found || res.cand[i].code == 0xB060;
  EXPECT_TRUE(found);
}

TEST(HangulRecognizer, JamoAndTheirLimits) {
  RCMODE rc{};
  rc.nCand = 10;
  rc.recogMode = 0x1 | 0x10000000 | 0x8;
  INKC work;
  RCRESULT res;
  hansynth::Writer w = hansynth::MakeWriter(hansynth::Style::kTrain, 5);
  RCINK ink;
  ASSERT_TRUE(hansynth::WriteJamo(C_GIYUK, w, &ink));
  ASSERT_EQ(tavRecognizeHangulJasoIn(&rc, &ink, 0, ink.nStrokes, &work, &res), 1);
  EXPECT_EQ(res.cand[0].code, 0x3131);
  EXPECT_LE(res.count, 10);
  ASSERT_TRUE(hansynth::WriteJamo(V_YA, w, &ink));
  ASSERT_EQ(tavRecognizeHangulJasoIn(&rc, &ink, 0, ink.nStrokes, &work, &res), 1);
  EXPECT_EQ(res.cand[0].code, 0x3151);
  // KSSM: ㄱ alone is a final-only code, ㄸ an initial-only one.
  rc.recogMode = 0x1 | 0x4;
  ASSERT_TRUE(hansynth::WriteJamo(C_GIYUK, w, &ink));
  ASSERT_EQ(tavRecognizeHangulJasoIn(&rc, &ink, 0, ink.nStrokes, &work, &res), 1);
  bool finalGiyuk = false;
  for (int i = 0; i < res.count; ++i) {
    u16 c = res.cand[i].code;
    finalGiyuk = finalGiyuk || c == 0x8442;
    if (c != CODE_UnicodeCodeChange(0x3138, 0x4) && c != CODE_UnicodeCodeChange(0x3143, 0x4) &&
        c != CODE_UnicodeCodeChange(0x3149, 0x4)) {
      EXPECT_EQ(c & 0xFFE0, 0x8440) << std::hex << c;  // fill, fill, a final
    }
  }
  EXPECT_TRUE(finalGiyuk);
  ASSERT_TRUE(hansynth::WriteJamo(C_DD, w, &ink));
  ASSERT_EQ(tavRecognizeHangulJasoIn(&rc, &ink, 0, ink.nStrokes, &work, &res), 1);
  EXPECT_EQ(res.cand[0].code, CODE_UnicodeCodeChange(0x3138, 0x4));
  // Nine strokes are no consonant, six no vowel.
  Strokes nine, six;
  for (int s = 0; s < 9; ++s) nine.push_back(Line(s * 20, 0, s * 20 + 10, 80));
  for (int s = 0; s < 6; ++s) six.push_back(Line(s * 20, 0, s * 20 + 10, 80));
  RCINK i9 = MakeRcInk(nine), i6 = MakeRcInk(six);
  EXPECT_EQ(tavRecognizeJasoConsonant(&rc, &i9, 0, 9, &work, &res), 0);
  rc.recogMode = 0x10000000 | 0x8;
  EXPECT_EQ(tavRecognizeJasoVowel(&rc, &i6, 0, 6, &work, &res), 0);
  EXPECT_EQ(tavRecognizeHangulJasoIn(&rc, &i6, 0, 6, &work, &res), 0);
  EXPECT_EQ(tavRecognizeHangulJasoIn(&rc, &i6, 3, 3, &work, &res), 0);
}

TEST(HangulRecognizer, CandidateListUpkeep) {
  RCRESULT r;
  tavInitResult(&r);
  RCCAND a{1, 50, 0, {}}, b{2, 40, 0, {}}, a2{1, 30, 0, {}}, c{3, 35, 0, {}}, d{4, 99, 0, {}};
  tavAddCandToResult(&r, &a, 2);
  tavAddCandToResult(&r, &b, 2);
  EXPECT_EQ(r.cand[0].code, 2);
  tavAddCandToResult(&r, &a2, 2);
  EXPECT_EQ(r.cand[0].code, 1);
  EXPECT_EQ(r.cand[0].dist, 30);
  tavAddCandToResult(&r, &c, 2);  // replaces the worse last one
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.cand[1].code, 3);
  tavAddCandToResult(&r, &d, 2);
  EXPECT_EQ(r.cand[1].code, 3);
  u16 codes[5] = {0, 7, 0, 9, 3};
  int n = 5;
  EXPECT_EQ(RecResFilter(codes, &n), 1);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(codes[0], 7);
  EXPECT_EQ(codes[2], 3);
  n = 0;
  EXPECT_EQ(RecResFilter(codes, &n), 0);
}

}  // namespace

namespace {

JUNGCAND Hypothesis(int vowel, int firstStroke, int lastStroke, int v0, int v1, int c1, int f0) {
  JUNGCAND h{};
  h.jungCode = static_cast<u16>(vowel);
  h.firstStroke = static_cast<signed char>(firstStroke);
  h.lastStroke = static_cast<signed char>(lastStroke);
  h.firstPoint = static_cast<signed char>(v0);
  h.lastPoint = static_cast<signed char>(v1);
  h.choLast = static_cast<signed char>(c1);
  h.jongFirst = static_cast<signed char>(f0);
  for (auto &c : h.cho) c = JASOCAND{0, 0, HAN_NOMATCH};
  for (auto &c : h.jong) c = JASOCAND{0, 0, HAN_NOMATCH};
  return h;
}

TEST(HangulLigature, CutPointsMoveAlongJoinedStrokes) {
  // An initial stroke, then one stroke that runs down six segments into
  // ㅗ's bar and on to the right.
  std::vector<PT8> initial = {{10, 5}, {20, 5}, {30, 5}, {30, 15}};
  std::vector<PT8> joined = {{36, 4}, {36, 8}, {36, 12}, {36, 16}, {36, 20}, {36, 24}, {36, 28},
                             {46, 29}, {56, 30}, {66, 31}};
  _udSampling = Sampled({initial, joined});
  int v0 = 4;  // the run's first point
  JUNGCAND h = Hypothesis(V_OO | 0x1, 1, 1, v0, 13, v0, 14);
  LIGAT_RemoveLigarture(&h);
  EXPECT_EQ(h.firstPoint, v0 + 6 - 3);  // three segments before the run's end
  EXPECT_EQ(h.jungCode, V_OO | 0x1);   // the flags come back
  // A vowel that begins and ends at stroke boundaries is not touched by
  // the recognizer: it is aligned and never reaches these checks; the
  // checks themselves change nothing when no point is shared.
  JUNGCAND a = Hypothesis(V_OO, 1, 1, 4, 13, 3, 14);
  JUNGCAND before = a;
  LIGAT_RemoveLigarture(&a);
  EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
}

TEST(HangulLigature, HighVowelEndInTheLastStrokeKeepsItsCut) {
  // ㅣ in the syllable's last stroke, ending high (5 y < 288) with the
  // next step going up, the ink ending above it.
  std::vector<PT8> initial = {{5, 10}, {15, 10}, {25, 10}, {25, 20}};
  std::vector<PT8> last = {{40, 2}, {40, 20}, {40, 40}, {40, 50}, {45, 40}, {50, 30}};
  _udSampling = Sampled({initial, last});
  JUNGCAND h = Hypothesis(V_II, 1, 1, 4, 7, 3, 7);
  JUNGCAND before = h;
  LIGAT_RemoveLigarture(&h);
  EXPECT_EQ(h.lastPoint, before.lastPoint);
  EXPECT_EQ(h.jongFirst, before.jongFirst);
}

TEST(HangulOverlap, PenaltiesStartAtThreeAndCapTheFirstInitial) {
  // Initial box against ㅏ's box: overlaps of 2 add nothing, 3 adds 3.
  _udSampling = Sampled({{{5, 10}, {20, 10}, {20, 30}}, {{30, 2}, {30, 70}}, {{32, 36}, {50, 36}}});
  for (int over : {2, 3}) {
    JUNGCAND h = Hypothesis(V_AA, 1, 2, 3, 6, 2, 7);
    h.nSeg = 2;
    h.segStart[0] = 3;
    h.segEnd[0] = 4;
    h.segStart[1] = 5;
    h.segEnd[1] = 6;
    h.cho[0] = JASOCAND{C_GIYUK, 0, 40};
    h.cho[1] = JASOCAND{C_NIUN, 0, 50};
    h.jungDist = 10;
    RCRECT I{10, 5, static_cast<i16>(30 + over), 30}, J{2, 30, 50, 70};
    PAIR_CheckCJOverlap(&_udSampling, &h, 2, I, J);
    EXPECT_EQ(h.jungDist, over >= 3 ? 10 + over : 10);
    EXPECT_EQ(h.cho[0].dist, over >= 3 ? 40 + over : 40);  // ㄱ may not reach into ㅏ
    EXPECT_EQ(h.cho[1].dist, 50);                          // ㄴ may
    // Without initial candidates only the vowel is penalised.
    JUNGCAND none = h;
    none.cho[0] = none.cho[1] = JASOCAND{0, 0, HAN_NOMATCH};
    none.jungDist = 10;
    PAIR_CheckCJOverlap(&_udSampling, &none, 0, I, J);
    EXPECT_EQ(none.jungDist, over >= 3 ? 10 + over : 10);
  }
  // The first initial never ends above 300.
  JASOINK rec = Sampled({{{5, 10}, {40, 10}, {40, 40}}, {{30, 2}, {30, 70}}, {{32, 36}, {50, 36}}});
  JUNGCAND h = Hypothesis(V_AA, 1, 2, 3, 6, 2, 7);
  h.recFirstStroke = 1;
  h.recEndStroke = 3;
  h.cho[0] = JASOCAND{C_GIYUK, 0, 295};
  h.cho[1] = JASOCAND{C_KIUK, 0, 295};
  _udSampling = rec;
  PAIR_ConfirmJungAccordCho(&rec, &h);
  EXPECT_EQ(h.cho[0].dist, HAN_NOMATCH);
  EXPECT_GT(h.cho[1].dist, HAN_NOMATCH);
}

TEST(HangulOverlap, FinalBelowTheVowel) {
  JASOINK rec = Sampled({{{5, 5}, {20, 5}}, {{40, 2}, {40, 40}}, {{10, 36}, {40, 36}, {40, 60}}});
  _udSampling = rec;
  JUNGCAND h = Hypothesis(V_II, 1, 1, 2, 3, 1, 4);
  h.recFirstStroke = 1;
  h.recEndStroke = 2;
  h.jong[0] = JASOCAND{C_GIYUK, 0, 40};
  h.jong[1] = JASOCAND{C_NIUN, 0, 40};
  PAIR_ConfirmJongAccordJung(&rec, &h);
  // The final's top is 4 above the vowel's bottom: d = 2, no penalty.
  EXPECT_EQ(h.jong[0].dist, 40);
  RCRECT F{20, 10, 40, 60}, J{2, 40, 40, 40};
  PAIR_CheckJJOverlap(&rec, &h, 2, F, J);
  EXPECT_EQ(h.jong[0].dist, 50);  // d = 10
  EXPECT_EQ(h.jong[1].dist, 44);  // ㄴ: d - 6
}

}  // namespace


namespace {

TEST(HangulPairRules, CandidateUpkeep) {
  // The winner new to the list goes to the subject's place with its
  // distance; the others move down; the loser gets 20 once.
  JASOCAND list[4] = {{C_GIYUK, 1, 40}, {C_KIUK, 2, 60}, {0, 0, HAN_NOMATCH}, {0, 0, HAN_NOMATCH}};
  int count = 2;
  bool pen[4] = {};
  u16 loser = C_GIYUK;
  PAIR_MakeGoodCand(list, &count, 0, C_NIUN, &loser, 1, pen);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(list[0].code, C_NIUN);
  EXPECT_EQ(list[0].dist, 40);
  EXPECT_EQ(list[0].info, 0);
  EXPECT_EQ(list[1].code, C_GIYUK);
  EXPECT_EQ(list[1].dist, 60);
  EXPECT_EQ(list[2].code, C_KIUK);
  PAIR_MakeGoodCand(list, &count, 0, C_NIUN, &loser, 1, pen);  // already marked: once per call
  EXPECT_EQ(list[1].dist, 60);
  // A winner found lower keeps its model info and takes the subject's
  // distance.
  JASOCAND l2[4] = {{C_GIYUK, 1, 40}, {C_KIUK, 2, 60}, {C_NIUN, 3, 70}, {0, 0, HAN_NOMATCH}};
  count = 3;
  bool p2[4] = {};
  PAIR_MakeGoodCand(l2, &count, 0, C_NIUN, nullptr, 0, p2);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(l2[0].code, C_NIUN);
  EXPECT_EQ(l2[0].info, 3);
  EXPECT_EQ(l2[0].dist, 40);
  EXPECT_EQ(l2[1].code, C_GIYUK);
  EXPECT_EQ(l2[2].code, C_KIUK);
}

JASOFEATURE Consonant(const std::vector<std::vector<int>> &strokes) {
  JASOFEATURE f = Feature(KIND_INITIAL, strokes);
  PT8 p[FEAT_MAX_POINTS];
  for (int i = 0; i < f.nPoints; ++i)
    p[i] = PT8{static_cast<unsigned char>(f.points[i][0]), static_cast<unsigned char>(f.points[i][1])};
  PREP_SetSegmentType(p, f.strokeStart, f.nStrokes, f.segType);
  return f;
}

TEST(HangulPairRules, GiyukNiunAndSiotJiut) {
  JASOFEATURE giyuk = Consonant({{2, 2, 20, 2, 40, 2, 40, 15, 40, 28}});
  JASOFEATURE niun = Consonant({{2, 2, 2, 15, 2, 28, 20, 28, 40, 28}});
  EXPECT_EQ(PAIR_DistinctGiyuk_Niun(&giyuk, C_NIUN), C_GIYUK | 0x40);
  EXPECT_EQ(PAIR_DistinctGiyuk_Niun(&niun, C_GIYUK), C_NIUN | 0x40);
  JASOFEATURE two = Consonant({{2, 2, 40, 28}});
  EXPECT_EQ(PAIR_DistinctGiyuk_Niun(&two, C_GIYUK), C_GIYUK);  // two points: the code as given
  JASOFEATURE flat = Consonant({{2, 2, 20, 4, 40, 6}});
  EXPECT_EQ(PAIR_DistinctGiyuk_Niun(&flat, C_GIYUK), C_NIUN);  // straight, flatter than steep
  JASOFEATURE siot = Consonant({{20, 2, 14, 14, 8, 26}, {14, 14, 40, 28}});
  JASOFEATURE jiut = Consonant({{2, 2, 20, 2, 40, 2, 8, 26}, {20, 14, 40, 28}});
  EXPECT_EQ(PAIR_DistinctSiot_Jiut(&siot, C_JIUT), C_SIOT | 0x40);
  EXPECT_EQ(PAIR_DistinctSiot_Jiut(&jiut, C_SIOT), C_JIUT | 0x40);
  // The rule set: only one valid candidate, a winner new to the list
  // comes first with the old best distance.
  JASOCAND list[4] = {{C_NIUN, 0, 50}, {C_GIYUK, 0, 120}, {0, 0, HAN_NOMATCH}, {0, 0, HAN_NOMATCH}};
  PAIR_ConsonantRules(nullptr, &_udPrepData, &giyuk, list, 0);
  EXPECT_EQ(list[0].code, C_GIYUK);
  EXPECT_EQ(list[0].dist, 50);
  EXPECT_EQ(list[1].code, C_NIUN);
  EXPECT_EQ(list[1].dist, 50 + 20);  // moved down with its distance, then penalised
  // A second candidate 36 or more above the first is not a subject.
  JASOCAND far[4] = {{C_KIUK, 0, 50}, {C_NIUN, 0, 86}, {C_GIYUK, 0, 90}, {0, 0, HAN_NOMATCH}};
  PAIR_ConsonantRules(nullptr, &_udPrepData, &niun, far, 0);
  EXPECT_EQ(far[0].code, C_KIUK);
  EXPECT_EQ(far[1].code, C_NIUN);
  EXPECT_EQ(far[1].dist, 86);
}

TEST(HangulPairRules, DoubleGiyukAgainstJiut) {
  // ㄲ: two ㄱ side by side; ㅈ: a ㄱ-like stroke, then a short stroke of
  // two points.
  JASOFEATURE gg = Consonant({{2, 2, 10, 2, 18, 2, 17, 28}, {24, 2, 32, 2, 40, 2, 39, 28}});
  JASOFEATURE jiut = Consonant({{2, 2, 20, 2, 40, 2, 4, 28}, {22, 14, 40, 28}});
  EXPECT_EQ(PAIR_DistinctGG1Jiut2(&gg, C_JIUT), C_GG | 0x40);
  EXPECT_EQ(PAIR_DistinctGG1Jiut2(&jiut, C_GG), C_JIUT | 0x40);
  JASOINK rec = Sampled({{{2, 2}, {20, 2}, {40, 2}, {4, 28}}, {{22, 14}, {40, 28}}});
  EXPECT_EQ(PAIR_DistinctJiut1GG2(&rec, 0), C_JIUT | 0x40);
}

TEST(HangulPairRules, DigutRiul) {
  // Two rightward runs after the top-right corner: the letter asked about.
  JASOINK zig = Sampled({{{5, 5}, {35, 5}, {35, 15}, {5, 20}, {40, 25}, {5, 35}, {40, 45}}});
  EXPECT_EQ(PAIR_DistinctDigut_Riul(&zig, 0, C_RIUL), 2);
  EXPECT_EQ(PAIR_DistinctDigut_Riul(&zig, 0, C_DIGUT), 1);
  EXPECT_EQ(PAIR_newDistinctDigut_Riul(&zig, 0, C_DIGUT), C_RIUL | 0x40);
  JASOINK two = Sampled({{{5, 5}, {35, 5}}});
  EXPECT_EQ(PAIR_DistinctDigut_Riul(&two, 0, C_RIUL), 0);
  EXPECT_EQ(PAIR_newDistinctDigut_Riul(&two, 0, C_DIGUT), C_DIGUT);
  // The angle at a corner: a sharp corner whose next points stay level.
  INKC ink = MakeInk({{{0, 10}, {10, 10}, {20, 10}, {30, 10}, {26, 12}, {22, 13}, {18, 14}}});
  _pudNormal = &ink;
  EXPECT_EQ(PAIR_BetweenAngle(0, 0), 0);   // the first point is no corner
  EXPECT_EQ(PAIR_BetweenAngle(0, 1), 0);   // nothing before it to measure from
  EXPECT_NE(PAIR_BetweenAngle(0, 3), 0);
  _pudNormal = nullptr;
  EXPECT_EQ(PAIR_BetweenAngle(0, 3), 0);
}

TEST(HangulPairRules, VowelShapes) {
  // The tests read the points in order, whatever the strokes.
  JASOINK eo1 = Sampled({{{2, 30}, {12, 30}, {22, 30}, {26, 2}, {26, 20}, {26, 40}, {26, 60}}});
  JASOINK uu1 = Sampled({{{2, 10}, {20, 10}, {40, 10}, {60, 10}, {30, 14}, {30, 24}, {30, 34}}});
  EXPECT_EQ(PAIR_DistinctEO_UU(&eo1, V_UU), V_EO);
  EXPECT_EQ(PAIR_DistinctEO_UU(&uu1, V_EO), V_UU);
  INKC flat = MakeInk({Line(0, 10, 60, 20)}), steep = MakeInk({Line(10, 0, 14, 60)});
  EXPECT_EQ(PAIR_DistinctEU_II(&flat), 1);
  EXPECT_EQ(PAIR_DistinctEU_II(&steep), 2);
}

}  // namespace

namespace {

TEST(HangulRecognizer, UserVowelSetLimitsVowelJamo) {
  RCMODE rc{};
  rc.nCand = 10;
  rc.recogMode = 0x10000000 | 0x8 | 0x20;
  INKC work;
  RCRESULT res;
  hansynth::Writer w = hansynth::MakeWriter(hansynth::Style::kTrain, 6);
  RCINK ink;
  ASSERT_TRUE(hansynth::WriteJamo(V_YA, w, &ink));
  const u16 onlyO[1] = {0x3157};
  ASSERT_EQ(MSetUserVowelCharSet(onlyO, 1), 0);
  EXPECT_EQ(tavRecognizeJasoVowel(&rc, &ink, 0, ink.nStrokes, &work, &res), 0);
  const u16 withYa[2] = {0x3157, 0x3151};
  ASSERT_EQ(MSetUserVowelCharSet(withYa, 2), 0);
  ASSERT_EQ(tavRecognizeJasoVowel(&rc, &ink, 0, ink.nStrokes, &work, &res), 1);
  EXPECT_EQ(res.cand[0].code, 0x8000 | V_YA);
  MFreeUserVowelCharSet();
}

}  // namespace

namespace {

// Random inks of every shape the engine ink allows: no crash, no reads
// out of bounds (the sanitizers watch), results well formed.
TEST(HangulRecognizer, RandomInksAreSafe) {
  hansynth::Rng r(12345);
  for (int round = 0; round < 400; ++round) {
    Strokes strokes;
    int ns = 1 + r.Int(round % 3 == 0 ? 21 : 6);
    int total = 0;
    for (int s = 0; s < ns; ++s) {
      std::vector<RCPOINT> st;
      int np = 1 + r.Int(round % 5 == 0 ? 60 : 12);
      if (total + np > 480) np = 1;
      int scale = 1 + r.Int(round % 7 == 0 ? 3 : 400);
      for (int p = 0; p < np; ++p)
        st.push_back(RCPOINT{static_cast<i16>(r.Int(scale)), static_cast<i16>(r.Int(scale))});
      total += np;
      strokes.push_back(st);
    }
    INKC ink = MakeInk(strokes);
    RCMODE rc{};
    rc.nCand = static_cast<i16>(1 + r.Int(25));
    rc.recogMode = 0x28 | (round % 2 ? 0x10u : 0u);
    rc.mixMode = round % 4 == 0 ? 0x8 : 0;
    RCRESULT res;
    tavInitResult(&res);
    if (tavRecognizeHangul(&rc, &ink, &res, nullptr)) {
      ASSERT_GE(res.count, 1);
      ASSERT_LE(res.count, rc.nCand);
      for (int i = 1; i < res.count; ++i) ASSERT_LE(res.cand[i - 1].dist, res.cand[i].dist);
    } else {
      ASSERT_EQ(res.count, 0);
    }
    RCINK rink = MakeRcInk(strokes);
    RCMODE jr{};
    jr.nCand = 10;
    jr.recogMode = 0x1 | 0x10000000 | 0x8;
    INKC work;
    int ok = tavRecognizeHangulJasoIn(&jr, &rink, 0, rink.nStrokes, &work, &res);
    if (ok) {
      ASSERT_GE(res.count, 1);
      ASSERT_LE(res.count, 10);
    }
  }
}

}  // namespace

namespace {

RCRESULT Cands(std::initializer_list<std::pair<u16, int>> list, u16 flags = 0) {
  RCRESULT r;
  tavInitResult(&r);
  for (auto [code, dist] : list) {
    RCCAND &c = r.cand[r.count++];
    c.code = static_cast<u16>(code | 0x8000);
    c.dist = static_cast<i16>(dist);
    c.flags = flags;
  }
  return r;
}

RCRECT OwnBox(const JASOINK &s) {
  RCRECT b;
  PREP_GetBoundingRectangleB(s.points, 0, s.nPoints, &b);
  return b;
}

// Two-stroke ㅅ: a first stroke running straight down (above 260 degrees)
// or a second stroke rising to the right are no ㅅ; every candidate then
// rises by 100 minus the best distance, and only while the best is under
// 100.
TEST(HangulPairRules, Confirm_2stk_SIOT) {
  struct Row {
    std::vector<PT8> first, second;
    int best, raised;
  } rows[] = {
      {{{20, 0}, {18, 40}}, {{18, 20}, {40, 40}}, 40, 60},   // 270: straight down
      {{{20, 0}, {18, 40}}, {{18, 20}, {40, 40}}, 99, 1},
      {{{20, 0}, {18, 40}}, {{18, 20}, {40, 40}}, 100, 0},  // best no longer under 100
      {{{20, 0}, {15, 30}}, {{18, 20}, {40, 40}}, 40, 0},   // 260: the second stroke decides, falls: ㅅ
      {{{20, 0}, {15, 30}}, {{20, 30}, {40, 20}}, 40, 60},  // 260, second stroke rises: 205 > 170
      {{{20, 0}, {15, 30}}, {{20, 30}, {40, 20}}, 100, 0},
      {{{20, 0}, {10, 14}}, {{20, 30}, {40, 20}}, 40, 60},  // 235: still the second stroke
      {{{20, 0}, {0, 20}}, {{20, 30}, {40, 20}}, 40, 0},    // 225: below 235, nothing
  };
  for (const Row &r : rows) {
    JASOINK s = Sampled({r.first, r.second});
    RCRESULT res = Cands({{C_SIOT, r.best}, {C_JIUT, r.best + 30}});
    Confirm_2stk_SIOT(&s, &res);
    EXPECT_EQ(res.cand[0].dist, r.best + r.raised) << r.first[1].x << "," << r.first[1].y << " best " << r.best;
    EXPECT_EQ(res.cand[1].dist, r.best + 30 + r.raised);
  }
}

TEST(HangulPairRules, JiutAgainstYu) {
  // Three strokes: a 40-long bar, then two strokes whose starts lie
  // f = 100 dx / 40 apart; f > 5 is ㅠ, -16 < f <= 5 needs the two strokes'
  // directions within 56 degrees.
  struct Row {
    int dx;
    bool parallel;
    int want;
  } rows[] = {
      {3, false, V_YU},     // f = 7
      {2, false, C_JIUT},   // f = 5, directions 80 apart
      {2, true, V_YU},      // f = 5, directions 45 apart
      {-6, true, V_YU},     // f = -15
      {-7, true, C_JIUT},   // f = -17
  };
  for (const Row &r : rows) {
    std::vector<PT8> third = r.parallel ? std::vector<PT8>{{PT8{static_cast<unsigned char>(30 + r.dx), 20}, {10, 40}}}
                                        : std::vector<PT8>{{PT8{static_cast<unsigned char>(30 + r.dx), 20}, {50, 25}}};
    JASOINK s = Sampled({{{10, 10}, {50, 10}}, {{30, 20}, {30, 40}}, third});
    EXPECT_EQ(PAIR_DistinctJIUT_YU(&s, V_YU), r.want) << r.dx << " " << r.parallel;
  }
  JASOINK zero = Sampled({{{10, 10}, {10, 10}}, {{30, 20}, {30, 40}}, {{33, 20}, {30, 40}}});
  EXPECT_EQ(PAIR_DistinctJIUT_YU(&zero, V_YU), V_YU);  // a bar of no length: the code given
  JASOINK four = Sampled({{{10, 10}}, {{20, 10}}, {{30, 10}}, {{40, 10}}});
  EXPECT_EQ(PAIR_DistinctJIUT_YU(&four, C_JIUT), C_JIUT);
}

TEST(HangulPairRules, PiupAgainstYu) {
  // The third stroke's bulge d against the first stroke's length b (40):
  // 3b >= 5d reads the direction from the third stroke's end to its bulge.
  JASOINK straight = Sampled({{{10, 10}, {50, 10}}, {{20, 10}, {20, 40}}, {{40, 10}, {40, 40}}});
  EXPECT_EQ(PAIR_DistinctPIUP_YU(&straight, C_PIUP), V_YU);  // no bulge at all
  struct Row {
    PT8 mid;
    int want;
  } rows[] = {
      {{15, 25}, C_PIUP},  // d = 25: 3b = 120 < 5d = 125
      {{16, 25}, 0},       // d = 24: 3b = 5d, the direction 150: the code given
      {{20, 35}, C_PIUP},  // direction 165
      {{30, 20}, V_YU},    // direction 115
  };
  for (const Row &r : rows) {
    JASOINK s = Sampled({{{10, 10}, {50, 10}}, {{20, 10}, {20, 40}}, {{40, 10}, r.mid, {40, 40}}});
    EXPECT_EQ(PAIR_DistinctPIUP_YU(&s, 0), r.want) << int(r.mid.x);
  }
}

TEST(HangulPairRules, TurnsOfOO_EU_II) {
  struct Row {
    std::vector<PT8> pts;
    int want;
  } rows[] = {
      {{{10, 10}, {10, 30}, {10, 50}}, 2},                      // no turn
      {{{10, 10}, {30, 10}, {10, 12}}, 2},                      // x turns back once
      {{{10, 10}, {30, 10}, {10, 12}, {30, 14}}, 1},            // twice
      {{{10, 10}, {10, 30}, {12, 10}, {14, 30}}, 1},            // y twice
      {{{10, 10}, {10, 10}, {30, 10}, {30, 10}, {10, 12}}, 2},  // still steps add no turn
  };
  for (const Row &r : rows) {
    JASOINK s = Sampled({r.pts});
    EXPECT_EQ(PAIR_DistinctOO_EU_II(&s), r.want) << r.pts.size();
  }
  JASOINK none{};
  EXPECT_EQ(PAIR_DistinctOO_EU_II(&none), 2);
}

}  // namespace

namespace {

TEST(HangulPairRules, Digut_Riul2) {
  // A one-stroke ㄹ's middle bar lies far below the top bar under the
  // probe; a ㄷ drawn with a back stroke close under the bar does not.
  struct Row {
    std::vector<PT8> pts;
    int want;
  } rows[] = {
      {{{5, 5}, {40, 5}, {40, 20}, {5, 20}, {5, 35}, {40, 35}}, C_RIUL},
      {{{5, 5}, {40, 5}, {5, 10}, {5, 40}, {40, 40}}, C_DIGUT},     // probe gap 2 of d 35: 20h < 3d
      {{{5, 5}, {40, 5}, {30, 40}, {30, 50}, {40, 50}}, C_RIUL},    // steep: 5 dx < d
      {{{5, 5}, {5, 5}, {5, 5}}, C_RIUL},                           // no corner at all
  };
  for (const Row &r : rows) {
    JASOINK s = Sampled({r.pts});
    EXPECT_EQ(PAIR_DistinctDigut_Riul2(&s, 0x1234), r.want) << r.pts.size();
  }
  JASOINK two = Sampled({{{5, 5}, {40, 5}}});
  EXPECT_EQ(PAIR_DistinctDigut_Riul2(&two, C_DIGUT), C_DIGUT);
}

TEST(HangulPairRules, Riul_Tiut) {
  // The first stroke's left bulge b against the box height H: 10b >= 3H
  // is ㄹ at once.
  auto ink = [](int bulge) {
    return Sampled({{{10, 10}, {static_cast<unsigned char>(10 + bulge), 30}, {10, 50}}, {{10, 30}, {40, 30}, {40, 60}}});
  };
  for (int b : {15, 16}) {
    JASOINK s = ink(b);
    RCRECT box = OwnBox(s);
    int H = box.bottom - box.top + 1;
    int got = PAIR_DistinctRiul_Tiut(&s, box, C_TIUT);
    if (10 * b >= 3 * H) EXPECT_EQ(got, C_RIUL) << b;
    else EXPECT_NE(got, 0) << b;
  }
}

// The single-consonant rules run by the best candidate's code, stroke
// count and model-info bit 0; a verdict promotes only a candidate that
// is in the list.
TEST(HangulPairRules, JasoConsonantRules) {
  RCMODE rc{};
  rc.nCand = 10;
  JASOINK riul = Sampled({{{5, 5}, {40, 5}, {40, 20}, {5, 20}, {5, 35}, {40, 35}}});
  INKC one = MakeInk({Line(5, 5, 40, 35)}), two = MakeInk({Line(5, 5, 40, 35), Line(5, 5, 40, 35)});
  struct Row {
    u16 best, other;
    u16 flags;
    const INKC *ink;
    u16 want;
  } rows[] = {
      {C_DIGUT, C_RIUL, 0, &one, C_RIUL},   // one stroke: the ㄷ/ㄹ test
      {C_DIGUT, C_KIUK, 0, &one, C_DIGUT},  // ㄹ not among the candidates
      {C_DIGUT, C_RIUL, 0, &two, C_DIGUT},  // two strokes and no bit 0: nothing runs
  };
  for (const Row &r : rows) {
    _udSampling = riul;
    RCRESULT res = Cands({{r.best, 40}, {r.other, 60}}, r.flags);
    PAIR_JasoConsonantRules(&rc, &res, r.ink, OwnBox(riul));
    EXPECT_EQ(res.cand[0].code & 0x7FFF, r.want) << std::hex << r.best << " " << r.other;
  }
  // Two-stroke ㅅ with bit 0 only: the straight first stroke raises both.
  JASOINK down = Sampled({{{20, 0}, {18, 40}}, {{18, 20}, {40, 40}}});
  for (u16 flags : {0, 1}) {
    _udSampling = down;
    RCRESULT res = Cands({{C_SIOT, 40}, {C_JIUT, 70}}, flags);
    PAIR_JasoConsonantRules(&rc, &res, &two, OwnBox(down));
    EXPECT_EQ(res.cand[0].dist, flags ? 100 : 40);
  }
}

}  // namespace

namespace {

// A consonant feature over a normalised ink of the same points: feature
// point k is ink point k.
struct FeatureOverInk {
  INKC ink{};
  JASOFEATURE f{};
  explicit FeatureOverInk(const std::vector<std::vector<int>> &strokes) {
    f = Consonant(strokes);
    Strokes s;
    for (const auto &st : strokes) {
      std::vector<RCPOINT> v;
      for (size_t i = 0; i + 1 < st.size(); i += 2) v.push_back(RCPOINT{static_cast<i16>(st[i]), static_cast<i16>(st[i + 1])});
      s.push_back(v);
    }
    ink = MakeInk(s);
    for (int k = 0; k < f.nPoints; ++k) f.inkIndex[k] = static_cast<i16>(k);
    _pudNormal = &ink;
  }
  ~FeatureOverInk() { _pudNormal = nullptr; }
  const JASOFEATURE *use() {
    _pudNormal = &ink;
    return &f;
  }
};

// Two-stroke ㄹ and ㅌ: a first stroke with no corner is ㅌ; one whose
// corner bulges by more than a third of its chord is ㄹ at once.
TEST(HangulPairRules, PairRIUL_TIUT) {
  struct Row {
    int hook;
    int want;
  } rows[] = {
      {0, C_TIUT | 0x40},   // a straight bar: no bulge
      {11, 0x1234},         // chord 31, bulge 10: on to the second stroke, too short to read
      {12, C_RIUL | 0x40},  // chord 32, bulge 11: 32 < 33
  };
  for (const Row &r : rows) {
    FeatureOverInk x({{10, 10, 25, 10, 40, 10, 40, 10 + r.hook}, {10, 30, 40, 30}});
    EXPECT_EQ(PAIR_PairRIUL_TIUT(x.use(), 0x1234), r.want) << r.hook;
  }
  FeatureOverInk riul({{10, 10, 25, 10, 40, 10, 40, 40}, {10, 30, 25, 30, 40, 30, 40, 45, 40, 60}});
  FeatureOverInk tiut({{10, 10, 25, 10, 40, 10}, {10, 30, 25, 30, 40, 30}, {10, 30, 10, 45, 10, 60, 25, 60, 40, 60}});
  EXPECT_EQ(PAIR_PairRIUL_TIUT(riul.use(), C_TIUT), C_RIUL | 0x40);
  EXPECT_EQ(PAIR_PairRIUL_TIUT(tiut.use(), C_RIUL), C_TIUT | 0x40);
  FeatureOverInk three({{10, 10, 40, 10}, {10, 30}});
  EXPECT_EQ(PAIR_PairRIUL_TIUT(three.use(), C_RIUL), C_RIUL);  // three points only
  _pudNormal = nullptr;
  EXPECT_EQ(PAIR_PairRIUL_TIUT(&riul.f, C_TIUT), C_TIUT);  // no ink to read
}

// The rows of the consonant rules that model-info bits 0 and 1 switch on.
TEST(HangulPairRules, ConsonantRulesByModelInfo) {
  FeatureOverInk riul({{10, 10, 25, 10, 40, 10, 40, 40}, {10, 30, 25, 30, 40, 30, 40, 45, 40, 60}});
  FeatureOverInk mium({{10, 10, 10, 25, 10, 40}, {10, 10, 25, 10, 40, 10, 40, 25, 40, 40}, {10, 40, 25, 40, 40, 40}});
  // ㅂ in two strokes: the box in one, then the middle bar.
  FeatureOverInk biup({{10, 10, 10, 25, 10, 40, 25, 40, 40, 40, 40, 25, 40, 10}, {10, 25, 25, 25, 40, 25}});
  EXPECT_EQ(PAIR_PairMIUM_BIUP_1(biup.use(), C_MIUM), C_BIUP | 0x40);
  EXPECT_EQ(PAIR_PairMIUM_BIUP_1(mium.use(), C_BIUP), C_MIUM | 0x40);
  EXPECT_EQ(PAIR_PairMIUM_BIUP_2(mium.use(), C_BIUP), C_MIUM | 0x40);
  FeatureOverInk one({{10, 10, 10, 25, 10, 40, 25, 40}});
  EXPECT_EQ(PAIR_PairMIUM_BIUP_2(one.use(), C_BIUP), C_BIUP);  // one stroke: the code given
  struct Row {
    const JASOFEATURE *f;
    const INKC *ink;
    u16 first, second, info;
    u16 want0, want1;
    int dist1;
  } rows[] = {
      {&riul.f, &riul.ink, C_TIUT, C_RIUL, 1, C_RIUL, C_TIUT, 60},  // bit 0: the ㄹ/ㅌ test, ㅌ penalised
      {&riul.f, &riul.ink, C_TIUT, C_RIUL, 0, C_TIUT, C_RIUL, 60},  // no bit: nothing runs
      {&riul.f, &riul.ink, C_TIUT, C_RIUL, 2, C_TIUT, C_RIUL, 60},  // bit 1 alone is no ㄹ/ㅌ switch
      {&biup.f, &biup.ink, C_MIUM, C_BIUP, 1, C_BIUP, C_MIUM, 60},  // bit 0: the first ㅁ/ㅂ test
      {&biup.f, &biup.ink, C_MIUM, C_BIUP, 3, C_BIUP, C_MIUM, 60},  // the first test moved ㅁ: no second
      {&biup.f, &biup.ink, C_MIUM, C_BIUP, 2, C_MIUM, C_BIUP, 80},  // bit 1 alone: the second test keeps ㅁ
      {&biup.f, &biup.ink, C_MIUM, C_BIUP, 0, C_MIUM, C_BIUP, 60},
  };
  for (const Row &r : rows) {
    _pudNormal = const_cast<INKC *>(r.ink);
    JASOCAND list[4] = {{r.first, r.info, 40}, {r.second, 0, 60}, {0, 0, HAN_NOMATCH}, {0, 0, HAN_NOMATCH}};
    PAIR_ConsonantRules(r.ink, &_udPrepData, r.f, list, 0);
    EXPECT_EQ(list[0].code, r.want0) << std::hex << r.first << " info " << r.info;
    EXPECT_EQ(list[0].dist, 40);
    EXPECT_EQ(list[1].code, r.want1);
    EXPECT_EQ(list[1].dist, r.dist1);
  }
}

}  // namespace

namespace {

// A ㄹ of several strokes by the first training writer who writes one so,
// read as a consonant jamo into *res (the recognizer's preprocessing is
// left in _udPrepData).
void ReadMultiStrokeRiul(RCINK *ink, RCMODE *rc, INKC *work, RCRESULT *res) {
  *ink = RCINK{};
  for (uint64_t seed = 1; seed < 40 && ink->nStrokes < 2; ++seed) {
    hansynth::Writer w = hansynth::MakeWriter(hansynth::Style::kTrain, seed);
    ASSERT_TRUE(hansynth::WriteJamo(C_RIUL, w, ink));
  }
  ASSERT_GT(ink->nStrokes, 1);
  *rc = RCMODE{};
  rc->nCand = 10;
  rc->recogMode = 0x1;
  ASSERT_EQ(tavRecognizeJasoConsonant(rc, ink, 0, ink->nStrokes, work, res), 1);
}

// Model-info bit 0 reaches the single-consonant rules from the store: a
// three-stroke ㄹ whose nearest model is a ㅌ carrying bit 0 is read as
// ㄹ; the same ㅌ model without the bit keeps ㅌ first.
TEST(HangulPairRules, ModelInfoBitFromTheStore) {
  RCINK ink;
  RCMODE rc;
  INKC work;
  RCRESULT res;
  ReadMultiStrokeRiul(&ink, &rc, &work, &res);
  if (HasFatalFailure()) return;
  JASOFEATURE f;
  int cls = CLAS_PreClassification(&_udPrepData, 0, _udPrepData.nStrokes, KIND_INITIAL, 0, &f);
  ASSERT_GE(cls, 0);
  // Two records of the ink's own points: ㅌ exact, ㄹ a little off.
  auto store = [&](u16 tiutInfo) {
    std::vector<unsigned char> m;
    for (int r = 0; r < 2; ++r) {
      u16 code = r == 0 ? C_TIUT : C_RIUL, info = r == 0 ? tiutInfo : 0;
      m.push_back(static_cast<unsigned char>(8 + f.nStrokes + 2 * f.nPoints));
      for (u16 v : {info, code, static_cast<u16>(r)}) {
        m.push_back(static_cast<unsigned char>(v & 0xFF));
        m.push_back(static_cast<unsigned char>(v >> 8));
      }
      for (int s = 0; s <= f.nStrokes; ++s) m.push_back(static_cast<unsigned char>(f.strokeStart[s]));
      for (int k = 0; k < f.nPoints; ++k) {
        m.push_back(static_cast<unsigned char>(f.points[k][0] + (r == 1 && k == 0 ? 3 : 0)));
        m.push_back(static_cast<unsigned char>(f.points[k][1]));
      }
    }
    return m;
  };
  std::vector<CLASSHEADER> header(HAN_CLASSES);
  JAMOSTORE saved = _udJamoStore;
  for (u16 info : {1, 0}) {
    std::vector<unsigned char> m = store(info);
    for (int c = 0; c < HAN_CLASSES; ++c)
      header[c] = c == cls ? CLASSHEADER{2, static_cast<u16>(m.size()), 0}
                           : CLASSHEADER{0, 0, static_cast<u32>(c < cls ? 0 : m.size())};
    _udJamoStore = JAMOSTORE{header.data(), m.data(), static_cast<u32>(m.size())};
    char why[160] = "";
    EXPECT_EQ(HAN_ValidateStore(&_udJamoStore, why, sizeof why), 1) << why;
    ASSERT_EQ(tavRecognizeJasoConsonant(&rc, &ink, 0, ink.nStrokes, &work, &res), 1);
    ASSERT_GE(res.count, 2);
    EXPECT_EQ(res.cand[0].code & 0x7FFF, info ? C_RIUL : C_TIUT);
  }
  _udJamoStore = saved;
}

// The compiled-in store carries the variant mark (model-info bit 0) on the
// records whose best reading has a look-alike test switched on by it: ㄹ
// and ㅌ of several strokes, ㅅ of one or two, ㅣ, ㅓ and ㅡ of one. No
// record carries bit 1, nor marks ㅁ, ㅂ or ㄱ.
TEST(HangulPairRules, ModelInfoAsTheStoreCarriesIt) {
  struct Seen {
    int marked = 0, plain = 0;
  };
  std::map<std::pair<int, int>, Seen> seen;  // (code, strokes)
  const JAMOSTORE &st = _udJamoStore;
  for (u32 at = 0; at < st.size;) {
    const unsigned char *r = st.models + at;
    const int len = r[0];
    ASSERT_GT(len, 8);
    const u16 info = static_cast<u16>(r[1] | r[2] << 8), code = static_cast<u16>(r[3] | r[4] << 8);
    int n = 0;
    for (int k = 1; k <= 8 && n == 0; ++k)
      if (8 + k + 2 * r[7 + k] == len) n = k;
    ASSERT_GT(n, 0) << std::hex << code;
    EXPECT_EQ(info & 0x2, 0) << std::hex << code;
    Seen &s = seen[{code, n}];
    (info & 0x1 ? s.marked : s.plain) += 1;
    at += static_cast<u32>(len);
  }
  auto marked = [&](int code, int n) {
    auto it = seen.find({code, n});
    return it != seen.end() && it->second.marked > 0 && it->second.plain == 0;
  };
  auto unmarked = [&](int code) {
    for (const auto &[key, s] : seen)
      if (key.first == code && s.marked > 0) return false;
    return true;
  };
  for (int code : {C_RIUL, C_TIUT}) {
    bool several = false;
    for (int n = 2; n <= 6; ++n)
      if (seen.count({code, n})) {
        several = true;
        EXPECT_TRUE(marked(code, n)) << std::hex << code << " " << n;
      }
    EXPECT_TRUE(several) << std::hex << code;
  }
  EXPECT_TRUE(marked(C_SIOT, 2));
  EXPECT_TRUE(marked(V_II, 1));
  EXPECT_TRUE(marked(V_EU, 1));
  for (int code : {C_MIUM, C_BIUP, C_GIYUK, C_NIUN}) EXPECT_TRUE(unmarked(code)) << std::hex << code;
  // A written ㄹ of several strokes, read with the compiled-in models:
  // its best ㄹ or ㅌ candidate carries the mark, so the ㄹ/ㅌ test runs.
  RCINK ink;
  RCMODE rc;
  INKC work;
  RCRESULT res;
  ReadMultiStrokeRiul(&ink, &rc, &work, &res);
  if (HasFatalFailure()) return;
  EXPECT_EQ(res.cand[0].code & 0x7FFF, C_RIUL);
  EXPECT_EQ(res.cand[0].flags & 0x1, 1);
}

}  // namespace
