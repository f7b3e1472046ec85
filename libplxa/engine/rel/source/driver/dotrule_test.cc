// The dot rule on real ink: small one-stroke letters and commas are
// answered as what they are; only what matches no character well, or a
// tap, becomes a full stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/inkfile.h"
#include "wrapper/plxa_api.h"

namespace {

std::vector<plxa::InkSample> Samples() {
  const char *dir = std::getenv("PLXA_TESTDATA");
  std::ifstream in(std::string(dir ? dir : ".") + "/small_letters.ink");
  std::vector<plxa::InkSample> out;
  plxa::InkSample s;
  long line = 0;
  std::string error;
  while (plxa::ReadInkSample(in, &s, &line, &error) == plxa::InkRead::kSample) out.push_back(s);
  EXPECT_TRUE(error.empty()) << error;
  return out;
}

// The first answers (at most 5) to the sample written at (x, y) of a
// 300 x 300 pad.
std::vector<uint16_t> Answers(const plxa::InkSample &s, std::vector<PLXAMODE> modes, int x, int y) {
  int ptype = 0, cands = 5;
  EXPECT_EQ(PLXASetAttribute(&ptype, modes.data(), static_cast<int>(modes.size()), &cands), 0);
  std::vector<int16_t> buf;
  for (const auto &stroke : s.strokes) {
    for (const RCPOINT &p : stroke) {
      buf.push_back(static_cast<int16_t>(x + p.x));
      buf.push_back(static_cast<int16_t>(y + p.y));
    }
    buf.push_back(-1);
    buf.push_back(0);
  }
  PLXAInkClear();
  EXPECT_EQ(PLXASetInkBuff(buf.data(), static_cast<int>(buf.size() / 2)), 0);
  uint16_t *result = nullptr;
  std::vector<uint16_t> got;
  if (PLXARecognize(&result) != 0 || result == nullptr) return got;
  for (int i = 0; i < cands; ++i) got.push_back(result[2 * i]);
  return got;
}

TEST(DotRule, SmallRealLettersAreNotFullStops) {
  std::vector<plxa::InkSample> samples = Samples();
  ASSERT_EQ(samples.size(), 23u);
  ASSERT_EQ(PLXACreate(), 0);
  ASSERT_EQ(PLXASetWritingArea(0, 0, 299, 299, 40), 0);
  int letters = 0, commas = 0, asWritten = 0;
  for (const plxa::InkSample &s : samples) {
    SCOPED_TRACE(s.id);
    if (s.code >= 'a' && s.code <= 'z') {
      // 15 to 19 units high, both sides under 20: the size of a dot.
      std::vector<uint16_t> got = Answers(s, {{0, 0x8}}, 140, 140);
      ASSERT_GT(got.size(), 1u);
      EXPECT_NE(got[0], '.');
      asWritten += got[0] == s.code;
      ++letters;
    } else if (s.code == ',') {
      std::vector<uint16_t> got = Answers(s, {{132, 0}}, 140, 240);  // low on the pad
      ASSERT_FALSE(got.empty());
      EXPECT_NE(got[0], '.');
      ++commas;
    }
  }
  EXPECT_EQ(letters, 20);
  EXPECT_EQ(commas, 3);
  // Most are still read as themselves.
  EXPECT_GE(asWritten, 12);
  // A tap is a full stop still.
  plxa::InkSample tap;
  tap.strokes = {{RCPOINT{0, 0}, RCPOINT{2, 1}}};
  std::vector<uint16_t> got = Answers(tap, {{0, 0x8}}, 140, 240);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], '.');
  PLXAClose();
}

// Whatever is written as one character gets an answer in every mode:
// inks the classifier takes for no letter (all strokes dots, a flat line)
// get their nearest codes.
TEST(DotRule, EveryCharacterIsAnswered) {
  ASSERT_EQ(PLXACreate(), 0);
  ASSERT_EQ(PLXASetWritingArea(0, 0, 299, 299, 40), 0);
  plxa::InkSample dots, flat, star;
  // An i of three strokes of one or two points.
  dots.strokes = {{RCPOINT{0, 20}, RCPOINT{1, 22}}, {RCPOINT{0, 40}}, {RCPOINT{1, 0}, RCPOINT{0, 1}}};
  // A written i that came out as a flat stroke of three points (held-out
  // real ink, scaled).
  flat.strokes = {{RCPOINT{100, 0}, RCPOINT{50, 4}, RCPOINT{0, 7}}};
  // An asterisk of five short strokes (read where symbols are asked: no
  // letter or digit has as many strokes).
  star.strokes = {{RCPOINT{10, 0}, RCPOINT{10, 20}}, {RCPOINT{0, 5}, RCPOINT{20, 15}}, {RCPOINT{20, 5}, RCPOINT{0, 15}},
                  {RCPOINT{3, 2}, RCPOINT{17, 18}}, {RCPOINT{17, 2}, RCPOINT{3, 18}}};
  const PLXAMODE small{0, 0x8}, capitals{0, 0x4}, digits{130, 0}, symbols{132, 0};
  const std::vector<std::vector<PLXAMODE>> modes = {{small}, {capitals}, {small, capitals}, {digits}, {symbols},
                                                    {small, digits, symbols}};
  for (const plxa::InkSample *ink : {&dots, &flat, &star}) {
    for (const std::vector<PLXAMODE> &m : modes) {
      if (ink == &star && m.back().lang != symbols.lang) continue;
      SCOPED_TRACE(testing::Message() << "ink " << (ink == &dots ? "dots" : ink == &flat ? "flat" : "star")
                                      << ", modes " << m.size() << " first " << m[0].lang << "/" << m[0].type);
      std::vector<uint16_t> got = Answers(*ink, m, 140, 140);
      EXPECT_TRUE(!got.empty() && got[0] != 0) << "no answer";
    }
  }
  PLXAClose();
}

}  // namespace
