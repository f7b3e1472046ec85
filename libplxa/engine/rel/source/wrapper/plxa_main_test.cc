#include "wrapper/plxa_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "driver/tlog.h"
#include "tools/inkfile.h"
#include "wrapper/plxa_main.h"
#include "wrapper/plxa_velka.h"

namespace {

constexpr int kNoResult = 0x10000001;

std::vector<std::string> g_lines;
void Collect(const char *line) { g_lines.push_back(line); }

class PlxaApi : public ::testing::Test {
 protected:
  void SetUp() override {
    TLogClear();
    g_lines.clear();
    ASSERT_EQ(PLXACreate(), 0);
  }
  void TearDown() override {
    PLXAClose();
    TLogClear();
  }
  // Character attributes: Latin letters and digits.
  void SetCharAttributes(int ptype = 0) {
    ptype_ = ptype;
    ASSERT_EQ(PLXASetAttribute(&ptype_, modes_, 2, &cands_), 0);
  }
  void AddStroke() {
    ASSERT_EQ(PLXAAddPoint(10, 10), 0);
    ASSERT_EQ(PLXAAddPoint(20, 20), 0);
    ASSERT_EQ(PLXAEndStroke(), 0);
  }
  // A full buffer (2599 entries, one stroke) still takes the ink end and
  // converts to one stroke of the first 2500 points.
  void ExpectFullInkRecognized() {
    int count = 0;
    EXPECT_EQ(PLXAGetInkCount(&count), 0);
    EXPECT_EQ(count, 2599);
    SetCharAttributes();
    uint16_t *result = nullptr;
    EXPECT_EQ(PLXARecognize(&result), kNoResult);
    EXPECT_EQ(_tavInk.nStrokes, 1);
    EXPECT_EQ(_tavInk.nPoints, 2500);
  }
  int ptype_ = 0;
  int cands_ = 5;
  PLXAMODE modes_[2] = {{0, 0xC}, {130, 0}};
};

TEST_F(PlxaApi, InkLimits) {
  EXPECT_EQ(PLXAEndStroke(), PLXA_ERR_EMPTY_STROKE);
  for (int i = 0; i < 2597; ++i) ASSERT_EQ(PLXAAddPoint(i % 300, i % 200), 0) << i;
  EXPECT_EQ(PLXAAddPoint(1, 1), 0);  // 2597 in use: accepted
  EXPECT_EQ(PLXAAddPoint(1, 1), PLXA_ERR_RANGE);
  EXPECT_EQ(PLXAEndStroke(), 0);  // 2598 in use: still accepted
  EXPECT_EQ(PLXAEndStroke(), PLXA_ERR_RANGE);
  ExpectFullInkRecognized();
}

TEST_F(PlxaApi, PointsAndStrokeEnds) {
  EXPECT_EQ(PLXAAddPoint(-1, 0), PLXA_ERR_RANGE);
  EXPECT_EQ(PLXAAddPoint(0, -2), PLXA_ERR_RANGE);
  // A coordinate beyond 16 bits would turn into a stroke or ink end.
  EXPECT_EQ(PLXAAddPoint(65535, 0), PLXA_ERR_RANGE);
  EXPECT_EQ(PLXAAddPoint(0, 32768), PLXA_ERR_RANGE);
  EXPECT_EQ(PLXAAddPoint(32767, 0), 0);
  EXPECT_EQ(PLXAEndStroke(), 0);
  EXPECT_EQ(PLXAEndStroke(), 0);  // twice in a row after a point
  int x = 7, y = 7;
  EXPECT_EQ(PLXAGetInkPoint(&x, &y, 0), 0);
  EXPECT_EQ(x, 32767);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(PLXAGetInkPoint(&x, &y, 2), 0);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(PLXAGetInkPoint(&x, &y, 3), PLXA_ERR_RANGE);
  EXPECT_EQ(PLXAGetInkPoint(&x, &y, -1), PLXA_ERR_RANGE);
  EXPECT_EQ(PLXAGetInkPoint(nullptr, &y, 0), PLXA_ERR_NULL);
  EXPECT_EQ(PLXAGetInkCount(nullptr), PLXA_ERR_NULL);
  EXPECT_EQ(PLXAInkClear(), 0);
  int count = 9;
  EXPECT_EQ(PLXAGetInkCount(&count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(PlxaApi, SetInkBuffStaysWithinTheBuffer) {
  std::vector<int16_t> ink(2 * 2600, 3);
  EXPECT_EQ(PLXASetInkBuff(nullptr, 1), PLXA_ERR_NULL);
  EXPECT_EQ(PLXASetInkBuff(ink.data(), 2600), PLXA_ERR_RANGE);
  EXPECT_EQ(PLXASetInkBuff(ink.data(), -1), PLXA_ERR_RANGE);
  ink[2 * 2598] = -1;
  ink[2 * 2598 + 1] = 0;
  EXPECT_EQ(PLXASetInkBuff(ink.data(), 2599), 0);
  ExpectFullInkRecognized();
}

TEST_F(PlxaApi, AttributeChecks) {
  int ptype = 0, cands = 3;
  PLXAMODE modes[1] = {{0, 0x4}};
  EXPECT_EQ(PLXASetAttribute(&ptype, modes, 0, &cands), PLXA_ERR_ARGS);
  EXPECT_EQ(PLXASetAttribute(nullptr, modes, 1, &cands), PLXA_ERR_NULL);
  EXPECT_EQ(PLXASetAttribute(&ptype, nullptr, 1, &cands), PLXA_ERR_NULL);
  EXPECT_EQ(PLXASetAttribute(&ptype, modes, 1, nullptr), PLXA_ERR_NULL);
  uint16_t *result = nullptr;
  EXPECT_EQ(PLXARecognize(&result), PLXA_ERR_NULL);  // attributes not set

  EXPECT_EQ(PLXASetAttribute(&ptype, modes, 1, &cands), 0);
  EXPECT_EQ(PLXAEngineType(), 1);
  EXPECT_EQ(_tavRC.recogMode, 0x48u);
  // nMode 0 clears the stored count of modes.
  EXPECT_EQ(PLXASetAttribute(&ptype, modes, -1, &cands), PLXA_ERR_ARGS);
  AddStroke();
  EXPECT_EQ(PLXARecognize(&result), PLXA_ERR_ARGS);

  // Engine type 4: a sentence with a type bit 0x80.
  int sentence = 1;
  PLXAMODE other[2] = {{0, 0x4}, {0, 0x80}};
  EXPECT_EQ(PLXASetAttribute(&sentence, other, 2, &cands), 0);
  EXPECT_EQ(PLXAEngineType(), 4);
  EXPECT_EQ(PLXARecognize(&result), 0);
  EXPECT_EQ(cands, 3);
  ASSERT_NE(result, nullptr);
  for (int i = 0; i < 3 * 21; ++i) EXPECT_EQ(result[i], 0) << i;
  // The same modes for characters use the velka front.
  EXPECT_EQ(PLXASetAttribute(&ptype, other, 2, &cands), 0);
  EXPECT_EQ(PLXAEngineType(), 1);
}

TEST_F(PlxaApi, ResultBufferSizeAndLifetime) {
  // A short stroke the classifier knows (11 units, straight) keeps its
  // candidates: the dot rule takes only what matches no character well.
  AddStroke();
  SetCharAttributes();
  uint16_t *first = nullptr;
  EXPECT_EQ(PLXARecognize(&first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cands_, 5);
  EXPECT_NE(first[0], 46);
  // A tap comes out as a full stop, the only candidate.
  ASSERT_EQ(PLXAInkClear(), 0);
  ASSERT_EQ(PLXAAddPoint(10, 10), 0);
  ASSERT_EQ(PLXAAddPoint(12, 11), 0);
  ASSERT_EQ(PLXAEndStroke(), 0);
  EXPECT_EQ(PLXARecognize(&first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cands_, 1);
  // 4 bytes per candidate, zero-filled past the delivered ones (ASan
  // checks the extent).
  EXPECT_EQ(first[0], 46);
  for (int i = 1; i < 5 * 2; ++i) EXPECT_EQ(first[i], 0);
  cands_ = 5;

  // Sentence: 42 bytes per candidate. Letters with digits are a mixed
  // line; the one stroke reads as one position in every string.
  ptype_ = 1;
  uint16_t *second = first;
  EXPECT_EQ(PLXARecognize(&second), 0);
  ASSERT_NE(second, nullptr);
  EXPECT_GE(cands_, 1);
  EXPECT_LE(cands_, 5);
  for (int k = 0; k < cands_; ++k) {
    EXPECT_NE(second[21 * k], 0) << k;
    EXPECT_EQ(second[21 * k + 1], 0) << k;
  }
  cands_ = 4;
  uint16_t *engine4 = nullptr;
  int sentence = 1;
  PLXAMODE other[1] = {{0, 0x80}};
  ASSERT_EQ(PLXASetAttribute(&sentence, other, 1, &cands_), 0);
  EXPECT_EQ(PLXARecognize(&engine4), 0);
  for (int i = 0; i < 4 * 21; ++i) EXPECT_EQ(engine4[i], 0);

  // Another sentence type: 6, the old buffer freed and the caller's
  // pointer to it cleared.
  sentence = 2;
  EXPECT_EQ(PLXARecognize(&engine4), PLXA_ERR_ARGS);
  EXPECT_EQ(engine4, nullptr);
  EXPECT_EQ(PLXARecognize(nullptr), PLXA_ERR_NULL);
  // An absurd count is refused before anything is allocated.
  sentence = 1;
  cands_ = 0x7fffffff;
  EXPECT_EQ(PLXARecognize(&engine4), PLXA_ERR_RANGE);
}

TEST_F(PlxaApi, WritingAreaAndSizeRate) {
  EXPECT_EQ(_sizeRate, 40);
  EXPECT_EQ(_rtWritingArea.right, 100);
  EXPECT_EQ(PLXASetWritingArea(5, 6, 300, 400, 55), 0);
  EXPECT_EQ(_sizeRate, 55);
  for (int rate : {0, 100, -3}) {
    EXPECT_EQ(PLXASetWritingArea(1, 2, 3 + rate, 4, rate), PLXA_ERR_RANGE);
    EXPECT_EQ(_rtWritingArea.right, 3 + rate);  // the rectangle is in force
    EXPECT_EQ(_sizeRate, 55);
  }
  EXPECT_EQ(PLXASetWritingArea(1, 2, 3, 4, 99), 0);
  EXPECT_EQ(_rtWritingArea.top, 2);
  EXPECT_EQ(_rtWritingArea.left, 1);
  EXPECT_EQ(_rtWritingArea.bottom, 4);
  EXPECT_EQ(_sizeRate, 99);
  // A new engine starts from the defaults.
  PLXAClose();
  PLXACreate();
  EXPECT_EQ(_sizeRate, 40);
  EXPECT_EQ(_rtWritingArea.bottom, 100);
}

TEST_F(PlxaApi, DictionaryMagic) {
  const uint16_t word[] = {'c', 'a', 't', 0};
  EXPECT_EQ(PLXACheckWordInDict(word), 0);  // no dictionary
  EXPECT_EQ(PLXALoadDict(nullptr, nullptr), PLXA_ERR_NULL);
  const unsigned char tdf[] = {'Q', 'O', 'X', 'F', 1, 2, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(PLXALoadDict(tdf, nullptr), 0);
  EXPECT_EQ(_bIsTDF, 1);
  EXPECT_EQ(_pMainDict, tdf);  // kept, not copied
  EXPECT_EQ(PLXACheckWordInDict(word), kNoResult);
  // Offsets beyond the header's own record size (O[2] = 4): refused, and
  // the dictionary loaded before stays.
  const unsigned char beyond[][20] = {
      {'Q', 'O', 'X', 'F', 1, 1, 2, 0, 0, 0, 0, 0, 100, 0, 0, 0, 4, 0, 0, 0},
      {'Q', 'O', 'X', 'F', 1, 1, 2, 0, 8, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0},
      {'Q', 'O', 'X', 'F', 1, 1, 2, 0, 0, 0, 0, 0xff, 0, 0, 0, 0, 4, 0, 0, 0},
  };
  for (const auto &bad : beyond) {
    EXPECT_EQ(PLXALoadDict(bad, nullptr), PLXA_ERR_RANGE);
    EXPECT_EQ(_pMainDict, tdf);
  }
  const unsigned char other[] = {'Q', 'O', 'X', 'G', 0, 0, 0, 0};
  EXPECT_EQ(PLXALoadDict(other, tdf), 0);
  EXPECT_EQ(_bIsTDF, 0);
  EXPECT_EQ(PLXACheckWordInDict(word), 0);
}

TEST_F(PlxaApi, LanguageModelHeaderAndSlot) {
  unsigned char model[40] = {'P', 'L', 'X', 'A'};
  model[22] = 0x05;
  model[23] = 0x01;
  int slot = -1;
  EXPECT_EQ(PLXACheckLangModel(model, &slot), 0);
  EXPECT_EQ(slot, 0x105);
  EXPECT_EQ(PLXALoadLangModel(model), 0);
  model[3] = 'a';
  model[22] = 7;
  model[23] = 0;
  slot = -1;
  EXPECT_EQ(PLXACheckLangModel(model, &slot), PLXA_ERR_LANG_MODEL);
  EXPECT_EQ(slot, 7);  // written in both cases
  EXPECT_EQ(PLXALoadLangModel(model), PLXA_ERR_LANG_MODEL);
  EXPECT_EQ(PLXALoadLangModel(nullptr), PLXA_ERR_NULL);
  EXPECT_EQ(PLXACheckLangModel(nullptr, &slot), PLXA_ERR_NULL);
}

TEST_F(PlxaApi, EveryCallOnAClosedEngine) {
  AddStroke();
  SetCharAttributes();
  ASSERT_EQ(PLXAClose(), 0);
  uint16_t *result = nullptr;
  int count = 7, x = 5, y = 5;
  const int16_t ink[] = {1, 1, -1, 0};
  const uint16_t word[] = {'a', 0};
  struct Case {
    const char *call;
    int got;
    int want;
  } cases[] = {
      {"Recognize", PLXARecognize(&result), PLXA_ERR_NOT_CREATED},
      {"AddPoint", PLXAAddPoint(1, 1), PLXA_ERR_MEMORY},
      {"EndStroke", PLXAEndStroke(), PLXA_ERR_EMPTY_STROKE},
      {"InkClear", PLXAInkClear(), PLXA_ERR_NULL},
      {"SetInkBuff", PLXASetInkBuff(ink, 2), PLXA_ERR_MEMORY},
      {"GetInkCount", PLXAGetInkCount(&count), 0},
      {"GetInkPoint", PLXAGetInkPoint(&x, &y, 0), PLXA_ERR_RANGE},
      {"CheckWordInDict", PLXACheckWordInDict(word), 0},
      {"SetWritingArea", PLXASetWritingArea(0, 0, 10, 10, 40), 0},
      {"Close", PLXAClose(), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.call;
  EXPECT_EQ(count, 0);
  EXPECT_EQ(result, nullptr);
  // Create after Close gives a fresh engine.
  EXPECT_EQ(PLXACreate(), 0);
  EXPECT_EQ(PLXAAddPoint(1, 1), 0);
  EXPECT_EQ(PLXACreate(), 0);  // a created engine keeps its ink
  EXPECT_EQ(PLXAGetInkCount(&count), 0);
  EXPECT_EQ(count, 1);
}

TEST_F(PlxaApi, KeptForInterfaceCalls) {
  uint16_t code = 'a', size = 9;
  int n = 9, data = 9, len = 9;
  int callbacks[2] = {1, 2};
  unsigned char db[4] = {};
  uint16_t values[24] = {9, 9, 1, 2, 3, 0, 4};
  uint16_t full[24];
  for (uint16_t &v : full) v = 1;
  const char *revision = nullptr;
  struct Case {
    const char *call;
    int got;
    int want;
  } cases[] = {
      {"LoadLM", PLXALoadLM(), 0},
      {"ClearUserModel", PLXAClearUserModel(), 0},
      {"RegisterUserModel", PLXARegisterUserModel(&code), 0},
      {"UnregisterUserModel", PLXAUnregisterUserModel(1), PLXA_ERR_ARGS},
      {"LoadUserModel", PLXALoadUserModel(db, 4), 0},
      {"GetUserModelSize", PLXAGetUserModelSize(&size), 0},
      {"GetUserModelSize null", PLXAGetUserModelSize(nullptr), 0},
      {"GetUserModelInkPointSize", PLXAGetUserModelInkPointSize(0, &n), 0},
      {"GetUserModelInkBuff", PLXAGetUserModelInkBuff(0, &n, &code), 0},
      {"GetResultInfo", PLXAGetResultInfo(), 0},
      {"StoreUserModel null", PLXAStoreUserModel(nullptr, &len), PLXA_ERR_NULL},
      {"SaveUADB null", PLXASaveUADB(&data, nullptr), PLXA_ERR_NULL},
      {"LoadUADB", PLXALoadUADB(db), 1},
      {"LoadUADB null", PLXALoadUADB(nullptr), PLXA_ERR_NULL},
      {"ClearUAInfo", PLXAClearUAInfo(), 0},
      {"ConfirmCand", PLXAConfirmCand(1), 1},
      {"Add3DPoint", PLXAAdd3DPoint(1, 2, 3, 4), 0},
      {"SpellCheckWord", PLXASpellCheckWord(nullptr, nullptr, 0, 0), 0},
      {"SaveUserDict", PLXASaveUserDict(nullptr, nullptr), 0},
      {"AddWordToUserDict", PLXAAddWordToUserDict(nullptr), 0},
      {"RegisterCallback", PLXARegisterCallback(callbacks), 0},
      {"RegisterCallback null", PLXARegisterCallback(nullptr), 0},
      {"GetRevision", PLXAGetRevision(&revision), 0},
      {"GetRevision null", PLXAGetRevision(nullptr), PLXA_ERR_NULL},
      {"GetResInfo", PLXAGetResInfo(0, values, &n), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.call;
  EXPECT_EQ(size, 0);
  EXPECT_STREQ(revision, "PLXA ver3.31.2058");
  EXPECT_EQ(n, 3);  // non-zero entries from the third on, up to a zero
  EXPECT_EQ(PLXAGetResInfo(0, full, &n), 0);
  EXPECT_EQ(n, 18);  // stops after the twentieth entry
  n = 77;
  EXPECT_EQ(PLXAGetResInfo(1, full, &n), 0);
  EXPECT_EQ(n, 77);
  data = len = 9;
  EXPECT_EQ(PLXAStoreUserModel(&data, &len), 0);
  EXPECT_EQ(data | len, 0);
  data = len = 9;
  EXPECT_EQ(PLXASaveUADB(&data, &len), 0);
  EXPECT_EQ(data | len, 0);
}

TEST_F(PlxaApi, ParamsAndUnistrokeState) {
  int v = 0x10001;
  EXPECT_EQ(PLXASetParam(7, &v), 0);
  EXPECT_EQ(_bIsRotate, 1);  // the 16-bit value at the parameter
  EXPECT_EQ(PLXASetParam(7, nullptr), 0);
  EXPECT_EQ(PLXASetParam(99, &v), 0);
  int state = 1234;
  // No engine type until attributes are set.
  EXPECT_EQ(PLXASetParam(27, &state), 0);
  SetCharAttributes();
  EXPECT_EQ(PLXASetParam(27, &state), 0);
  int got = 0;
  EXPECT_EQ(PLXAGetParam(27, &got), 0);
  EXPECT_EQ(got, 1234);
  EXPECT_EQ(PLXAGetParam(27, nullptr), 0x10000002);
  EXPECT_EQ(PLXAGetParam(7, &got), 0);
}

TEST_F(PlxaApi, LogThroughParamsWithPointersInFull) {
  int level = 3;
  EXPECT_EQ(PLXASetParam(9, reinterpret_cast<int *>(&Collect)), 0);
  EXPECT_EQ(PLXASetParam(8, &level), 0);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.back().find("[I] wrapper/plxa_main("), 0u);
  EXPECT_NE(g_lines.back().find(" PLXASetParam: log:3\n"), std::string::npos);

  static const unsigned char dict[8] = {'Q', 'O', 'X', 'F'};
  PLXALoadDict(dict, nullptr);
  char want[64];
  std::snprintf(want, sizeof(want), "pMain:0x%llx, pUser:0x0\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(dict)));
  bool found = false;
  for (const std::string &l : g_lines) found = found || l.find(want) != std::string::npos;
  EXPECT_TRUE(found) << want;

  // Ring buffer through id 10: its address (a machine word) and size.
  std::vector<unsigned char> ring(512);
  struct {
    void *address;
    int size;
  } param = {ring.data(), 512};
  EXPECT_EQ(PLXASetParam(10, reinterpret_cast<int *>(&param)), 0);
  PLXAInkClear();
  u32 pos;
  std::memcpy(&pos, ring.data(), 4);
  EXPECT_GT(pos, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ring.data() + 12), 4), "[I] ");
  // Errors come at level E with their message.
  g_lines.clear();
  PLXAAddPoint(-1, -1);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_NE(g_lines.back().find("[E] wrapper/plxa_main("), std::string::npos);
  EXPECT_NE(g_lines.back().find("PLXAAddPoint: Out of range\n"), std::string::npos);
  TLogClear();  // the ring's memory goes away with the test
}

TEST_F(PlxaApi, UserCharSetsFollowTheEngineType) {
  const uint16_t set[] = {'a', 0x20AC};
  int count = 0;
  // Engine type 0 before attributes: the character set call does nothing.
  EXPECT_EQ(PLXASetUserCharSet(set, 2), 0);
  EXPECT_EQ(MGetUserCharSet(&count), nullptr);
  EXPECT_EQ(PLXASetUserVowelCharSet(set, 2), 0);
  EXPECT_NE(MGetUserVowelCharSet(&count), nullptr);
  SetCharAttributes();
  EXPECT_EQ(PLXASetUserCharSet(set, 51), PLXA_ERR_RANGE);
  EXPECT_EQ(PLXASetUserCharSet(set, 2), 0);
  const uint16_t *stored = MGetUserCharSet(&count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(stored[1], 128);
  EXPECT_EQ(PLXAFreeUserCharSet(), 0);
  EXPECT_EQ(MGetUserCharSet(&count), nullptr);
  EXPECT_EQ(count, 0);
  // Close frees both sets.
  PLXASetUserCharSet(set, 1);
  PLXAClose();
  EXPECT_EQ(MGetUserCharSet(&count), nullptr);
  EXPECT_EQ(MGetUserVowelCharSet(&count), nullptr);
}

// Hostile ink, made the same way from a seed on every run: taps, strokes
// that stay on one place, wild coordinates or long scribbles over a pad of
// 300 x 300, 1 to 16 strokes, within the ink buffer.
using HostileStroke = std::vector<std::pair<int, int>>;
std::vector<HostileStroke> HostileInk(uint32_t seed) {
  uint32_t s = seed * 2654435761u + 1;
  auto in = [&s](int lo, int hi) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return lo + static_cast<int>(s % static_cast<uint32_t>(hi - lo + 1));
  };
  const int kind = in(0, 3);  // tap, one place, wild, scribble
  const int strokes = in(1, 16);
  std::vector<HostileStroke> ink;
  int budget = 2590;
  for (int k = 0; k < strokes && budget > 2; ++k) {
    int n = kind == 0 ? in(1, 2) : kind == 1 ? in(2, 60) : kind == 2 ? in(1, 40) : in(20, 400);
    if (n > budget - 1) n = budget - 1;
    int x = in(0, 299), y = in(0, 299);
    HostileStroke stroke;
    for (int i = 0; i < n; ++i) {
      if (kind == 2) {
        x = in(0, 32000);
        y = in(0, 32000);
      } else if (kind == 3) {
        x = std::clamp(x + in(-25, 25), 0, 299);
        y = std::clamp(y + in(-25, 25), 0, 299);
      }
      stroke.push_back({x, y});
    }
    budget -= n + 1;
    ink.push_back(stroke);
  }
  return ink;
}

// Every string a sentence answer delivers holds printable codes only. The
// scribbles of these seeds leave a position of the letter recognizers
// empty (its first slot the empty code 5) in one or more of the
// letters-only modes; the others are taps, places and wild coordinates.
TEST_F(PlxaApi, SentenceStringsHoldNoControlCode) {
  ASSERT_EQ(PLXASetWritingArea(0, 0, 299, 299, 40), 0);
  const uint32_t seeds[] = {1498, 2606, 2764, 2848, 4351, 10235, 0, 1, 8, 9, 11, 14};
  const PLXAMODE modes[] = {{0, 0x8}, {0, 0x4}, {0, 0xC}};
  int answered = 0;
  for (uint32_t seed : seeds) {
    const std::vector<HostileStroke> ink = HostileInk(seed);
    for (PLXAMODE mode : modes) {
      int sentence = 1;
      cands_ = 5;
      ASSERT_EQ(PLXASetAttribute(&sentence, &mode, 1, &cands_), 0);
      ASSERT_EQ(PLXAInkClear(), 0);
      for (const HostileStroke &stroke : ink) {
        for (auto [x, y] : stroke) ASSERT_EQ(PLXAAddPoint(x, y), 0);
        ASSERT_EQ(PLXAEndStroke(), 0);
      }
      uint16_t *result = nullptr;
      if (PLXARecognize(&result) != 0) continue;
      ++answered;
      for (int k = 0; k < cands_; ++k) {
        std::string codes;
        bool control = false;
        for (int i = 0; i < 21 && result[21 * k + i] != 0; ++i) {
          control |= result[21 * k + i] < 0x20;
          char hex[8];
          std::snprintf(hex, sizeof hex, " %x", result[21 * k + i]);
          codes += hex;
        }
        EXPECT_FALSE(control) << "seed " << seed << " type " << mode.type << " string " << k << ":"
                              << codes;
      }
    }
  }
  EXPECT_GE(answered, 27);
}

// The user's character set on real ink: the held-out writers' digits and
// small letters of the benchmark subset, read as letters and digits with
// the set {1, 2, a} on a pad of 300 x 300. The set restricts digits to 1
// and 2 and small letters to a and leaves capitals (and symbols) open, so
// no candidate may be another digit or small letter: the case the size
// gives a capital such as W, or the small letter asked for, must not turn
// it into one.
TEST_F(PlxaApi, UserCharSetHoldsOnRealInk) {
  const char *dir = std::getenv("PLXA_TOOLSDATA");
  std::vector<plxa::InkSample> samples;
  std::string error;
  ASSERT_TRUE(plxa::ReadInkFile(std::string(dir ? dir : ".") + "/bench_subset.ink", &samples, &error))
      << error;
  const uint16_t set[] = {'1', '2', 'a'};
  auto restricted = [](uint16_t c) {
    return (c >= '0' && c <= '9' && c != '1' && c != '2') || (c >= 'b' && c <= 'z');
  };
  const int kArea = 300;
  ASSERT_EQ(PLXASetWritingArea(0, 0, kArea - 1, kArea - 1, 40), 0);
  struct Modes {
    std::vector<PLXAMODE> modes;
    int read = 0, outside = 0;
  } runs[] = {{{{0, 0xC}, {130, 0}}}, {{{0, 0x8}}}};
  for (Modes &run : runs) {
    for (const plxa::InkSample &s : samples) {
      const bool digit = s.code >= '0' && s.code <= '9', small = s.code >= 'a' && s.code <= 'z';
      if (s.model != "alnum" || !(digit || small) || (digit && run.modes.size() == 1)) continue;
      int ptype = 0;
      cands_ = 10;
      ASSERT_EQ(PLXASetAttribute(&ptype, run.modes.data(), static_cast<int>(run.modes.size()), &cands_), 0);
      ASSERT_EQ(PLXASetUserCharSet(set, 3), 0);
      // The sample's box in the middle of the pad, as written.
      const plxa::InkBox b = plxa::SampleBox(s);
      const std::vector<int16_t> ink = plxa::ApiInk(s, 1, 1, (kArea - 1 - (b.right - b.left)) / 2,
                                                    (kArea - 1 - (b.bottom - b.top)) / 2);
      ASSERT_EQ(PLXAInkClear(), 0);
      ASSERT_EQ(PLXASetInkBuff(ink.data(), static_cast<int>(ink.size() / 2)), 0);
      uint16_t *result = nullptr;
      if (PLXARecognize(&result) != 0) continue;
      ++run.read;
      std::string list;
      bool outside = false;
      for (int i = 0; i < cands_; ++i) {
        outside |= restricted(result[2 * i]);
        list += static_cast<char>(result[2 * i] < 0x80 ? result[2 * i] : '?');
      }
      if (outside) ++run.outside;
      EXPECT_FALSE(outside) << s.id << " written " << static_cast<char>(s.code) << ", read " << list;
    }
    // Small letters only with the set: what is not an a may go unanswered.
    EXPECT_GE(run.read, run.modes.size() == 1 ? 200 : 590);
    EXPECT_EQ(run.outside, 0) << "of " << run.read << " in " << run.modes.size() << " mode(s)";
    std::printf("%zu mode(s): %d read, %d with a code the set leaves out\n", run.modes.size(), run.read, run.outside);
  }
  PLXAFreeUserCharSet();
}

}  // namespace
