/*
 * Checks the dictionary revision on hand-made paths against a four-word dictionary. The fixture
 * builds and loads it through the application interface before each test, and Path takes the place
 * of the search by linking characters into a ring and scoring them by their mean distance. The
 * tests read both the path table and the candidates, as the revision changes both in place.
 */
#include "driver/wordrev.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hangul/pathrec.h"
#include "tools/tdf_builder.h"
#include "wrapper/plxa_api.h"
#include "wrapper/plxa_main.h"

namespace {

// One path of characters, each with its candidates (code, distance).
struct Path {
  // segs points into results and into itself, so a copied Path would still refer to the first one.
  // Both vectors get their full size up front, which keeps those pointers valid.
  std::vector<RCRESULT> results;
  std::vector<BSEGMENT> segs;
  Path(std::vector<std::vector<std::pair<u16, i16>>> chars) : results(chars.size()), segs(chars.size()) {
    for (size_t i = 0; i < chars.size(); ++i) {
      tavInitResult(&results[i]);
      results[i].count = static_cast<i16>(chars[i].size());
      for (size_t k = 0; k < chars[i].size(); ++k) {
        results[i].cand[k].code = chars[i][k].first;
        results[i].cand[k].dist = chars[i][k].second;
      }
    }
    for (size_t i = 0; i < segs.size(); ++i)
      segs[i] = BSEGMENT{0, 0, 0, &results[i], &segs[(i + 1) % segs.size()]};
  }
  PATHCAND Entry() {
    int sum = 0;
    for (const RCRESULT &r : results) sum += r.cand[0].dist;
    // Tenfold mean of the first distances, rounded down, as in the revision: 200, 210 and 220 give
    // 2100.
    return PATHCAND{&segs[0], static_cast<i16>(segs.size()), static_cast<i16>(10 * sum / static_cast<int>(segs.size())), 0};
  }
  std::u16string Firsts() const {
    std::u16string s;
    for (const RCRESULT &r : results) s += static_cast<char16_t>(r.cand[0].code);
    return s;
  }
};

class WordRevision : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::vector<uint16_t>> words;
    for (const char *w : {"the", "tea", "caf\xc3\xa9", "computer"}) {
      std::vector<uint16_t> codes;
      ASSERT_TRUE(plxa::DecodeUtf8(w, &codes));
      words.push_back(codes);
    }
    dict_ = plxa::BuildTdf(words);
    ASSERT_EQ(PLXACreate(), 0);
    ASSERT_EQ(PLXALoadDict(dict_.data(), nullptr), 0);
    // The 0xc0 bits and a nonzero euroLang1 are what WORD_CheckWordApproxInDict asks for before it
    // looks anything up.
    rc_.recogMode = 0xc8;
    rc_.euroLang1 = 0x1;
  }
  void TearDown() override { PLXAClose(); }
  std::vector<unsigned char> dict_;
  RCMODE rc_{};
};

TEST_F(WordRevision, AnAlternativeMakesADictionaryWord) {
  Path p({{{'t', 200}}, {{'h', 200}}, {{'a', 200}, {'e', 250}}});
  PATHCAND table[1] = {p.Entry()};
  ASSERT_EQ(table[0].score, 2000);
  // 2000 is above 1100, so alternatives are tried; 250 lies within 90 of 200, and 6500 / 3 gives
  // 2166, under the limit of 2900.
  EXPECT_EQ(WORD_CheckWordRevision(&rc_, table, 1), 1);
  EXPECT_EQ(p.Firsts(), u"the");
  EXPECT_EQ(p.results[2].cand[0].dist, 250);
  EXPECT_EQ(p.results[2].cand[1].code, 'a');
  EXPECT_EQ(table[0].score, 2166);
}

TEST_F(WordRevision, ADictionaryPathMovesFirst) {
  Path bad({{{'x', 200}}, {{'y', 200}}, {{'z', 200}}});
  Path good({{{'t', 200}}, {{'e', 210}}, {{'a', 220}}});
  PATHCAND table[2] = {bad.Entry(), good.Entry()};
  // The good path starts at 2100, behind 2000 but under the limit of 2900, and is a word without
  // any change.
  EXPECT_EQ(WORD_CheckWordRevision(&rc_, table, 2), 1);
  EXPECT_EQ(table[0].path, &good.segs[0]);
  EXPECT_EQ(table[1].path, &bad.segs[0]);
  EXPECT_EQ(good.Firsts(), u"tea");
  // Switched off: nothing.
  _bRevision = 0;
  PATHCAND again[2] = {bad.Entry(), good.Entry()};
  EXPECT_EQ(WORD_CheckWordRevision(&rc_, again, 2), 0);
  // The switch is a global, so it is set back for the tests that follow.
  _bRevision = 1;
}

TEST_F(WordRevision, ScoresOfLongPathsDoNotWrap) {
  // Eight distances of 5000 sum to 40000: taken in 16 bits the sum turns
  // negative and the worst path would beat the best one.
  std::vector<std::vector<std::pair<u16, i16>>> best, worst;
  for (char c : std::string("xyzxyzxy")) best.push_back({{static_cast<u16>(c), 3000}});
  for (char c : std::string("computer")) worst.push_back({{static_cast<u16>(c), 5000}});
  Path b(best), w(worst);
  // 30000 is set by hand to get past the first check against the limit of 30900; the score worked
  // out from the distances is 50000 and is refused.
  PATHCAND table[2] = {b.Entry(), PATHCAND{&w.segs[0], 8, 30000, 0}};
  ASSERT_EQ(table[0].score, 30000);
  EXPECT_EQ(WORD_CheckWordRevision(&rc_, table, 2), 0);
  EXPECT_EQ(table[0].path, &b.segs[0]);
  EXPECT_EQ(table[1].score, 30000);
}

TEST_F(WordRevision, GoodPathsGetTheDictionarySpelling) {
  Path p({{{'c', 30}}, {{'a', 30}}, {{'f', 30}}, {{'e', 30}}});
  PATHCAND table[1] = {p.Entry()};
  // A score of 300 is below 1100, so only the spelling lookup runs.
  EXPECT_EQ(WORD_CheckWordRevision(&rc_, table, 1), 1);
  EXPECT_EQ(p.Firsts(), u"caf\u00e9");
  // One code is never revised; nor without a European language.
  Path one({{{'c', 30}}});
  EXPECT_EQ(WORD_CheckWordApproxInDict(&rc_, &one.segs[0], 1, 10), 0);
  RCMODE noLang = rc_;
  noLang.euroLang1 = 0;
  Path q({{{'c', 30}}, {{'a', 30}}, {{'f', 30}}, {{'e', 30}}});
  EXPECT_EQ(WORD_CheckWordApproxInDict(&noLang, &q.segs[0], 4, 10), 0);
}

}  // namespace
