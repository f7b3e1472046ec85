// The wake line's verdict on host bytes depends only on where each level
// falls in the byte stream, never on whether the controller read the tty
// or the side channel first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wake_line.h"

namespace {

using kvlsim::WakeLine;

// What the host did, in its order: write n bytes, or move the line.
struct Step {
  enum Kind { kWrite, kLevel, kOpen, kClose } kind;
  int value;  // bytes written, or the level
};
Step W(int n) { return {Step::kWrite, n}; }
Step L(int level) { return {Step::kLevel, level}; }

// The side channel's datagrams and the tty's bytes a host script makes.
struct Made {
  struct Datagram {
    Step::Kind kind;
    int level;
    uint64_t count;
  };
  std::vector<Datagram> datagrams;
  uint64_t bytes = 0;
  uint64_t faults = 0;  // bytes written at the sleep value (wake value 1)
};

Made make(const std::vector<Step>& script) {
  Made m;
  int level = 1;
  uint64_t count = 0;
  for (const Step& s : script) {
    switch (s.kind) {
      case Step::kWrite:
        m.bytes += uint64_t(s.value);
        count += uint64_t(s.value);
        if (level != 1) m.faults += uint64_t(s.value);
        break;
      case Step::kLevel:
        level = s.value;
        m.datagrams.push_back({Step::kLevel, level, count});
        break;
      case Step::kOpen:
        count = 0;
        m.datagrams.push_back({Step::kOpen, 0, 0});
        break;
      case Step::kClose:
        m.datagrams.push_back({Step::kClose, 0, count});
        break;
    }
  }
  return m;
}

// Reads the bytes in the given chunks with the datagrams delivered before
// chunk number at[i] (at[i] == chunks: after the last); returns the faults
// counted, net of corrections.
int64_t replay(const Made& m, const std::vector<uint64_t>& chunks, const std::vector<size_t>& at, int* level) {
  WakeLine w(nullptr);
  const WakeLine::Judge j{true, 1};
  int64_t faults = 0;
  size_t d = 0;
  auto deliver = [&](size_t before_chunk) {
    for (; d < m.datagrams.size() && at[d] <= before_chunk; ++d) {
      const auto& g = m.datagrams[d];
      if (g.kind == Step::kLevel) faults += w.level_at(g.level, g.count);
      if (g.kind == Step::kOpen) w.open();
      if (g.kind == Step::kClose) w.close(g.count);
    }
  };
  for (size_t c = 0; c < chunks.size(); ++c) {
    deliver(c);
    faults += int64_t(w.bytes(chunks[c], j));
  }
  deliver(chunks.size());
  *level = w.level();
  return faults;
}

// Every way of cutting the stream at up to two places, and every order of
// the datagrams among the reads that keeps their own order.
void check_every_order(const std::vector<Step>& script) {
  const Made m = make(script);
  int want_level = 1;
  for (const Step& s : script)
    if (s.kind == Step::kLevel) want_level = s.value;
  std::vector<std::vector<uint64_t>> cuts;
  for (uint64_t a = 0; a <= m.bytes; ++a)
    for (uint64_t b = a; b <= m.bytes; ++b) cuts.push_back({a, b - a, m.bytes - b});
  int orders = 0;
  for (const auto& chunks : cuts) {
    // Datagram i goes before chunk at[i]; positions never decrease.
    std::vector<size_t> at(m.datagrams.size(), 0);
    for (;;) {
      int level = -1;
      int64_t faults = replay(m, chunks, at, &level);
      ++orders;
      std::string where;
      for (size_t x : at) where += std::to_string(x) + " ";
      ASSERT_EQ(int64_t(m.faults), faults) << "chunks " << chunks[0] << "/" << chunks[1] << "/" << chunks[2]
                                           << ", datagrams before chunks " << where;
      ASSERT_EQ(want_level, level) << where;
      // Next non-decreasing sequence.
      size_t i = at.size();
      while (i > 0 && at[i - 1] == chunks.size()) --i;
      if (i == 0) break;
      ++at[i - 1];
      for (size_t k = i; k < at.size(); ++k) at[k] = at[i - 1];
    }
  }
  EXPECT_GT(orders, 100);
}

TEST(WakeLineTest, AHostThatWaitsForTheLineIsNeverCaughtWhateverTheReadOrder) {
  // Awake, asleep with nothing written, awake again.
  check_every_order({L(1), W(6), L(0), L(1), W(3)});
  check_every_order({L(1), W(4), L(0), L(1), W(2), L(0), L(1), W(3)});
}

TEST(WakeLineTest, BytesWrittenAsleepAreCaughtWhateverTheReadOrder) {
  check_every_order({L(1), W(5), L(0), W(3), L(1), W(2)});
  check_every_order({W(2), L(0), W(1), L(1), W(2), L(0), W(4)});
}

TEST(WakeLineTest, AReopenedLineCountsFromTheCloseOfTheLastOne) {
  // The first line's last bytes are still unread when the second opens.
  check_every_order({{Step::kOpen, 0}, L(1), W(4), L(0), {Step::kClose, 0}, {Step::kOpen, 0}, L(1), W(3)});
  check_every_order({{Step::kOpen, 0}, L(1), W(4), L(0), {Step::kClose, 0}, {Step::kOpen, 0}, W(2), L(1), W(1)});
}

TEST(WakeLineTest, BytesTheHostsTtyDroppedAreGivenUpAndTheCountRealigned) {
  int levels = 0;
  WakeLine w([&](int) { ++levels; });
  const WakeLine::Judge j{true, 1};
  w.open();
  EXPECT_EQ(0, w.level_at(1, 0));
  // Ten bytes written, four of them flushed away before the controller
  // read them; then the line goes to sleep after byte ten.
  EXPECT_EQ(0u, w.bytes(6, j));
  EXPECT_EQ(0, w.level_at(0, 10));
  EXPECT_TRUE(w.pending());
  EXPECT_EQ(1, w.level());
  w.realign();
  EXPECT_FALSE(w.pending());
  EXPECT_EQ(0, w.level());
  // The later levels land where the stream really is: awake at ten, three
  // bytes, asleep at thirteen, and two bytes written asleep are caught.
  EXPECT_EQ(0, w.level_at(1, 10));
  EXPECT_EQ(1, w.level());
  EXPECT_EQ(0u, w.bytes(3, j));
  EXPECT_EQ(0, w.level_at(0, 13));
  EXPECT_EQ(0, w.level());
  EXPECT_EQ(2u, w.bytes(2, j));
  EXPECT_EQ(4, levels);
}

TEST(WakeLineTest, OnlyASleepModeTheHostDrivesMakesFaults) {
  WakeLine w(nullptr);
  EXPECT_EQ(0, w.level_at(0, 0));
  EXPECT_EQ(0u, w.bytes(5, WakeLine::Judge{false, 1}));
  EXPECT_EQ(5u, w.bytes(5, WakeLine::Judge{true, 1}));
  // Polarity: the deasserted line is the wake value.
  EXPECT_EQ(0u, w.bytes(5, WakeLine::Judge{true, 0}));
  // A late level judges again what came after it, each part under the
  // sleep mode and polarity it arrived in.
  EXPECT_EQ(0, w.level_at(1, 5));  // 5 fewer at polarity 1, 5 more at polarity 0
  EXPECT_EQ(-5, w.level_at(0, 10));
}

}  // namespace
