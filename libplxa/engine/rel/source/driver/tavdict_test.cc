/*
 * Checks the dictionary from its compiled bytes up to the public calls, and with it a counter and
 * a word tree of the driver. Most dictionary tests turn a UTF-8 list into a buffer through W and
 * Build, attach it with TDF_SetMemory and TDF_ReadDict, and only then search. Others search the
 * shared _systemDict, so what they find depends on the last load. The corruption test hands
 * damaged buffers to the fuzz entry and relies on it coming back, not on a returned value.
 */
#include "driver/tavdict.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "driver/tavdict_fuzz.h"
#include "driver/tlibc.h"
#include "driver/ttstree.h"
#include "driver/wordrev.h"
#include "tools/tdf_builder.h"
#include "wrapper/plxa_api.h"
#include "wrapper/plxa_main.h"

namespace {

using Word = std::vector<uint16_t>;

// Decodes to 16-bit codes and adds the closing 0 that marks the end of a word for the searches. A
// text that does not decode marks the test as failed, but the run goes on, since EXPECT does not
// stop it.
Word W(const std::string &utf8) {
  Word w;
  EXPECT_TRUE(plxa::DecodeUtf8(utf8, &w)) << utf8;
  w.push_back(0);
  return w;
}

const char *const kWords[] = {
    "a", "I", "café", "cafe", "naïve", "résumé", "resume", "zebra", "Zürich", "straße",
    "ab", "abc", "abcdefghij", "Łódź", "œuvre", "éa", "ea",
};

std::vector<unsigned char> Build(const std::vector<std::string> &list) {
  std::vector<Word> words;
  for (const std::string &s : list) {
    Word w = W(s);
    // BuildTdf takes bare codes, so the terminator from W comes off; left in, it would count as a
    // letter and make café a word of five.
    w.pop_back();
    words.push_back(w);
  }
  return plxa::BuildTdf(words);
}

std::vector<std::string> Latin() { return {std::begin(kWords), std::end(kWords)}; }

TEST(TdfDict, EveryWordOfTheListIsFoundAndNonWordsAreNot) {
  for (const std::vector<std::string> &list :
       {Latin(), std::vector<std::string>{"мир", "слово", "λόγος", "hello", "ℕ"}}) {
    std::vector<unsigned char> buf = Build(list);
    TDFDICT dict;
    ASSERT_EQ(TDF_SetMemory(&dict, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(TDF_ReadDict(&dict, buf.data(), static_cast<int>(buf.size())), 0);
    ASSERT_EQ(TDF_IsValidDict(&dict), 1);
    for (const std::string &s : list) EXPECT_EQ(TDF_SearchData(&dict, W(s).data()), 1) << s;
    for (const char *s : {"b", "caf", "cafés", "cafè", "abcd", "zebras", "abcdefghijk", "Ab"})
      EXPECT_EQ(TDF_SearchData(&dict, W(s).data()), 0) << s;
    const u16 empty[] = {0};
    EXPECT_EQ(TDF_SearchData(&dict, empty), 0);
  }
}

TEST(TdfDict, LayoutOfACompiledList) {
  std::vector<unsigned char> buf = Build({"cafe", "café", "ab", "x"});
  // Header, N 4, width 1, O[0..4], then x; ab; cafe café (plain e first).
  const std::vector<unsigned char> want = {
      'Q', 'O', 'X', 'F', 1, 1, 4, 0,  // magic, version, width, N, extra
      0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 11, 0, 0, 0,
      'x', 'a', 'b', 'c', 'a', 'f', 'e', 'c', 'a', 'f', 0xe9,
  };
  EXPECT_EQ(buf, want);
  TDFDICT dict;
  TDF_SetMemory(&dict, nullptr, 0, 0, 0);
  ASSERT_EQ(TDF_ReadDict(&dict, buf.data(), static_cast<int>(buf.size())), 0);
  // The offsets 3 and 11 bound the eight letters of length 4, which makes two records. Length 3
  // begins and ends at 3, so it has none.
  EXPECT_EQ(TDF_GetRecordNum(&dict, 4), 2);
  EXPECT_EQ(TDF_GetRecordNum(&dict, 3), 0);
  EXPECT_EQ(TDF_GetRecordNum(&dict, 0), 0);
  EXPECT_EQ(TDF_GetCurMaxWordLen(&dict), 4);
  // Longer words than N are answered without a search.
  EXPECT_EQ(TDF_SearchData(&dict, W("cafes").data()), 0);
}

TEST(TdfDict, BaseLetterSearch) {
  std::vector<unsigned char> buf = Build({"café", "naïve", "Łódź", "œuvre", "straße"});
  TDFDICT dict;
  TDF_SetMemory(&dict, nullptr, 0, 0, 0);
  ASSERT_EQ(TDF_ReadDict(&dict, buf.data(), static_cast<int>(buf.size())), 0);
  struct Case {
    const char *asked;
    const char *found;  // null: not found
  } cases[] = {
      {"cafe", "café"}, {"café", "café"}, {"naive", "naïve"}, {"Lodz", "Łódź"},
      {"oeuvre", nullptr},   // œ has no base letter
      {"strasse", nullptr},  // nor ß
      {"cafes", nullptr},
  };
  for (const Case &c : cases) {
    u16 out[11];
    int got = TDF_SearchDataApprox(&dict, W(c.asked).data(), out, 11);
    EXPECT_EQ(got, c.found ? 1 : 0) << c.asked;
    // out is compared only after an answer of 1. The copy takes in the terminator, to match what W
    // returns.
    if (c.found && got) {
      EXPECT_EQ(Word(out, out + TLIB_wcslen(out) + 1), W(c.found)) << c.asked;
    }
  }
  // café needs four codes and a terminator, one more than this buffer holds.
  u16 small[4];
  EXPECT_EQ(TDF_SearchDataApprox(&dict, W("cafe").data(), small, 4), 0);  // no room
  EXPECT_EQ(tavGetLatinBaseCode(0x00C6), 0x00C6);  // Æ keeps its code
  EXPECT_EQ(tavGetLatinBaseCode(0x0110), 'D');     // Đ
  EXPECT_EQ(tavGetLatinBaseCode(0x017E), 'z');     // ž
  EXPECT_EQ(tavGetLatinBaseCode(0x017F), 0x017F);  // outside the table
}

TEST(TdfDict, ThroughTheApiAndTheDriverServices) {
  std::vector<unsigned char> buf = Build({"café", "tea"});
  ASSERT_EQ(PLXACreate(), 0);
  ASSERT_EQ(PLXALoadDict(buf.data(), nullptr), 0);
  // This call answers 0 for a word that is in the dictionary, where TDF_SearchData answers 1.
  EXPECT_EQ(PLXACheckWordInDict(W("tea").data()), 0);
  EXPECT_EQ(PLXACheckWordInDict(W("cafe").data()), 0x10000001);
  EXPECT_EQ(GetDictMaxWordLen(), 4);
  RCMODE rc{};
  Word cafe = W("cafe");
  EXPECT_EQ(tavCheckWordInDictApprox(&rc, cafe.data(), 4), 0);  // no European language
  rc.euroLang1 = 0x1;
  EXPECT_EQ(tavCheckWordInDictApprox(&rc, cafe.data(), 4), 1);
  // The accented word has replaced the typed one in the caller's buffer; both have four codes, so
  // the length stays right.
  EXPECT_EQ(cafe, W("café"));
  PLXAClose();
  EXPECT_EQ(GetDictMaxWordLen(), 0);
  EXPECT_EQ(tavCheckWordInDict(&rc, W("tea").data()), 0);
}

// Every corruption of a good buffer answers "not found" or a real answer,
// and never reads outside the buffer (each copy is its exact size).
TEST(TdfDict, CorruptBuffersStayInside) {
  const std::vector<unsigned char> good = Build(Latin());
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<unsigned char> b(good.begin(), good.begin() + cut);
    TDF_FuzzOne(b.data(), b.size());
    TDFDICT dict;
    TDF_SetMemory(&dict, nullptr, 0, 0, 0);
    // Each proper prefix has to be refused by one of the two checks, down to the empty one at cut
    // 0.
    if (TDF_ReadDict(&dict, b.data(), static_cast<int>(b.size())) == 0 && TDF_IsValidDict(&dict))
      ADD_FAILURE() << "a dictionary cut at " << cut << " was taken";
  }
  for (size_t at = 0; at < good.size(); ++at) {
    for (unsigned char v : {0x00, 0x01, 0x0b, 0x7f, 0x80, 0xff}) {
      std::vector<unsigned char> b = good;
      b[at] = v;
      TDF_FuzzOne(b.data(), b.size());
    }
  }
  // Width 0 with no extra byte: record size 0 is refused.
  std::vector<unsigned char> zero = {'Q', 'O', 'X', 'F', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TDFDICT dict;
  TDF_SetMemory(&dict, nullptr, 0, 0, 0);
  // Reading accepts this buffer and only validation refuses it, so a caller needs both steps
  // before searching.
  ASSERT_EQ(TDF_ReadDict(&dict, zero.data(), static_cast<int>(zero.size())), 0);
  EXPECT_EQ(TDF_IsValidDict(&dict), 0);
  EXPECT_EQ(tavLoadMainDict(zero.data(), static_cast<int>(zero.size())), 0);
  // Offsets pointing past the buffer are refused with a known length.
  std::vector<unsigned char> far = {'Q', 'O', 'X', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0xff, 0, 0, 0, 'a'};
  // The second offset says 255 while a single byte of letters follows the table.
  EXPECT_EQ(TDF_ReadDict(&dict, far.data(), static_cast<int>(far.size())), 1);
  EXPECT_EQ(TDF_SetMemory(nullptr, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(TDF_SetMemory(&dict, nullptr, 0, 3, 0), 1);
}

TEST(TdfCompiler, WordListFileToDictionary) {
  std::string dir = ::testing::TempDir();
  const std::string stem = dir + "/plxa_words_" + std::to_string(getpid());  // runs may share the folder
  std::string list = stem + ".txt", out = stem + ".tdf";
  {
    // The inner scope closes the stream, so the whole list is on disk before CompileWordList opens
    // it.
    std::ofstream f(list, std::ios::binary);
    f << "\xef\xbb\xbf" << "hello\r\n\nwörld\nhello\nelevenchars\n\xff\xfe\nok\n";
  }
  std::string err;
  ASSERT_TRUE(plxa::CompileWordList(list, out, &err));
  EXPECT_NE(err.find(":5: longer than 10"), std::string::npos) << err;
  EXPECT_NE(err.find(":6: not UTF-8"), std::string::npos) << err;
  std::ifstream f(out, std::ios::binary);
  std::vector<unsigned char> buf((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(tavLoadMainDict(buf.data(), static_cast<int>(buf.size())), 1);
  for (const char *s : {"hello", "wörld", "ok"}) EXPECT_EQ(TDF_SearchData(&_systemDict, W(s).data()), 1);
  EXPECT_EQ(TDF_SearchData(&_systemDict, W("world").data()), 0);
  // hello and wörld are the two records of length 5.
  EXPECT_EQ(TDF_GetRecordNum(&_systemDict, 5), 2);  // the repeated hello once
  EXPECT_FALSE(plxa::CompileWordList(dir + "/no/such/list", out, &err));
  std::remove(list.c_str());
  std::remove(out.c_str());
}

TEST(WordRev, MixedRadixCounter) {
  int digits[2] = {0, 0};
  const int limits[2] = {1, 2};
  std::vector<int> seen;
  for (int i = 0; i < 7; ++i) {
    seen.push_back(digits[0] * 10 + digits[1]);
    WORDREV_GetNextMixCase(digits, limits, 2);
  }
  // The limits are the largest digits allowed, not the bases, and the last digit moves fastest.
  // Limits 1 and 2 give 2 * 3 = 6 states, so the seventh entry is 0 again.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 10, 11, 12, 0}));
}

TEST(Ttst, InsertSearchAndFullPool) {
  TTSTREE *tree = TTST_Create(12);
  ASSERT_NE(tree, nullptr);
  Word cat = W("cat"), car = W("car"), ca = W("ca"), dog = W("dog"), horse = W("horse");
  // Stored or already there: the word's terminator node either way.
  const void *catEnd = TTST_Insert(tree, cat.data(), 3);  // 4 nodes
  ASSERT_NE(catEnd, nullptr);
  EXPECT_EQ(static_cast<const TTSTNODE *>(catEnd)->code, 0);
  const void *carEnd = TTST_Insert(tree, car.data(), 3);  // 2 more
  ASSERT_NE(carEnd, nullptr);
  EXPECT_NE(carEnd, catEnd);
  EXPECT_EQ(TTST_Insert(tree, cat.data(), 3), catEnd);
  EXPECT_EQ(TTST_Search(tree, cat.data()), 1);
  EXPECT_EQ(TTST_Search(tree, car.data()), 1);
  EXPECT_EQ(TTST_Search(tree, ca.data()), 0);  // a prefix of stored words
  // cat took four nodes and car two, since car shares c and a. Of the 12 nodes 5 are left, not 6,
  // so one is not available for words.
  EXPECT_EQ(tree->free, 5);
  EXPECT_NE(TTST_Insert(tree, dog.data(), 3), nullptr);  // 4 of the 5 left
  EXPECT_EQ(TTST_Search(tree, dog.data()), 1);
  // 6 codes and a terminator do not fit in 1: the tree is full for good.
  EXPECT_EQ(TTST_Insert(tree, horse.data(), 5), nullptr);
  EXPECT_EQ(tree->full, 1);
  EXPECT_EQ(TTST_Search(tree, horse.data()), 0);
  // ca would need only a terminator below the stored c and a, yet the full flag set by horse
  // refuses it.
  EXPECT_EQ(TTST_Insert(tree, ca.data(), 2), nullptr);  // full: refused, nothing stored
  EXPECT_EQ(TTST_Search(tree, ca.data()), 0);
  TTST_Close(tree);
  EXPECT_EQ(TTST_Create(1), nullptr);
}

}  // namespace
