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

// The ink of the sample written at (x, y) of a 300 x 300 pad, as the
// API's buffer takes it.
std::vector<int16_t> InkAt(const plxa::InkSample &s, int x, int y) {
  std::vector<int16_t> buf;
  for (const auto &stroke : s.strokes) {
    for (const RCPOINT &p : stroke) {
      buf.push_back(static_cast<int16_t>(x + p.x));
      buf.push_back(static_cast<int16_t>(y + p.y));
    }
    buf.push_back(-1);
    buf.push_back(0);
  }
  return buf;
}

// The first answers (at most 5) to the sample written at (x, y): the
// candidates of a character, or (ptype 1) the first reading of a line.
std::vector<uint16_t> Answers(const plxa::InkSample &s, std::vector<PLXAMODE> modes, int x, int y,
                              int ptype = 0) {
  int cands = 5;
  EXPECT_EQ(PLXASetAttribute(&ptype, modes.data(), static_cast<int>(modes.size()), &cands), 0);
  std::vector<int16_t> buf = InkAt(s, x, y);
  PLXAInkClear();
  EXPECT_EQ(PLXASetInkBuff(buf.data(), static_cast<int>(buf.size() / 2)), 0);
  uint16_t *result = nullptr;
  std::vector<uint16_t> got;
  if (PLXARecognize(&result) != 0 || result == nullptr) return got;
  if (ptype == 1) {
    for (int i = 0; i < 20 && result[i] != 0; ++i) got.push_back(result[i]);
    return got;
  }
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
  PLXAClose();
}

// A lone dot is a full stop only where the mode has symbols or digits (a
// decimal point): letters alone answer a letter, on a single character
// and in a line alike.
TEST(DotRule, OnlyModesWithSymbolsAnswerFullStops) {
  ASSERT_EQ(PLXACreate(), 0);
  ASSERT_EQ(PLXASetWritingArea(0, 0, 299, 299, 40), 0);
  plxa::InkSample tap, point;
  tap.strokes = {{RCPOINT{0, 0}, RCPOINT{2, 1}}};
  point.strokes = {{RCPOINT{0, 0}}};
  // A bar and, after it, a dot beside its top: an i-dot written late.
  plxa::InkSample line;
  line.strokes = {{RCPOINT{0, 0}, RCPOINT{0, 20}, RCPOINT{0, 40}, RCPOINT{0, 60}}, {RCPOINT{14, -2}, RCPOINT{15, 0}}};
  const PLXAMODE small{0, 0x8}, capitals{0, 0x4}, digits{130, 0}, symbols{132, 0};
  struct Case {
    const char *name;
    const plxa::InkSample *ink;
    std::vector<PLXAMODE> modes;
    int ptype;
    bool fullStop;  // the first answer is a full stop
  } cases[] = {
      {"tap, small letters", &tap, {small}, 0, false},
      {"one point, small letters", &point, {small}, 0, false},
      {"tap, capitals", &tap, {capitals}, 0, false},
      {"tap, digits", &tap, {digits}, 0, true},
      {"tap, small letters and symbols", &tap, {small, symbols}, 0, true},
      {"one point, symbols", &point, {symbols}, 0, true},
      {"tap in a line, small letters", &tap, {small}, 1, false},
      {"tap in a line, letters and symbols", &tap, {small, symbols}, 1, true},
      {"bar and dot in a line, small letters", &line, {small}, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Low on the pad, where a dot is a full stop, not a middle dot.
    std::vector<uint16_t> got = Answers(*c.ink, c.modes, 140, 240, c.ptype);
    // A character always gets an answer; a line of nothing but a dot may
    // have none in a mode of letters.
    if (c.ptype == 1 && !c.fullStop && got.empty()) continue;
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0] == '.', c.fullStop);
    if (!c.fullStop) {
      for (uint16_t code : got) EXPECT_NE(code, '.');
    }
  }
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
