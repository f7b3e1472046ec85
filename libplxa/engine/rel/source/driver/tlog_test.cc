#include "driver/tlog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TLOG_SOURCE("driver/tlog_test");

namespace {

std::vector<std::string> g_lines;
void Collect(const char *line) { g_lines.push_back(line); }

class TLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TLogClear();
    g_lines.clear();
  }
  void TearDown() override { TLogClear(); }
};

u32 Word(const unsigned char *p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

TEST_F(TLogTest, NothingIsWrittenAboveTheSetLevel) {
  TLogSetCallback(Collect);
  TLogCode("f", 1, "fn", TLOG_LEVEL_E, 4);  // level 0 until set
  EXPECT_TRUE(g_lines.empty());
  TLogSetLevel(TLOG_LEVEL_E);
  TLOG_I("info %d", 1);
  EXPECT_TRUE(g_lines.empty());
  TLOG_E("err %d", 2);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(TLogSetLevel(9), 9);  // ignored
  EXPECT_EQ(TLogGetLevel(), TLOG_LEVEL_E);
  // Null callback leaves the old one.
  TLogSetCallback(nullptr);
  TLOG_E("again");
  EXPECT_EQ(g_lines.size(), 2u);
}

TEST_F(TLogTest, LineFormatAndCodes) {
  TLogSetCallback(Collect);
  TLogSetLevel(TLOG_LEVEL_D);
  TLogSetLineInfo("wrapper/plxa_main", 42, "PLXAInkClear", TLOG_LEVEL_I);
  TLog("Clear %s\n", "now");
  EXPECT_EQ(TLogCode("wrapper/plxa_velka", 7, "RecognizeSentence", TLOG_LEVEL_E, 0x10000003),
            0x10000003);
  TLogCode("x", 1, "f", TLOG_LEVEL_W, 6);
  TLogCode("x", 1, "f", TLOG_LEVEL_D, 11);
  TLogPrintf("\t0x%04x, ", 0x61);
  const std::vector<std::string> want = {
      "[I] wrapper/plxa_main(42) PLXAInkClear: Clear now\n",
      "[E] wrapper/plxa_velka(7) RecognizeSentence: Out of memory\n",
      "[W] x(1) f: Invalid arguments\n",
      "[D] x(1) f: Unknown error\n",
      "\t0x61, ",
  };
  EXPECT_EQ(g_lines, want);
  EXPECT_STREQ(TLogGetCodeMessage(2), "Null Pointer\n");
  EXPECT_STREQ(TLogGetCodeMessage(0x10000004), "Out of range\n");
}

TEST_F(TLogTest, LinesAreCutAt256Bytes) {
  TLogSetCallback(Collect);
  TLogSetLevel(TLOG_LEVEL_I);
  // Many short values: the line ends at the last whole value that fits.
  std::string format;
  for (int i = 0; i < 60; ++i) format += "%d,";
  TLogSetLineInfo("f", 1, "fn", TLOG_LEVEL_I);
  std::vector<int> v(60, 12345);
  TLogPrintf(format.c_str(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
             v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22],
             v[23], v[24], v[25], v[26], v[27], v[28], v[29], v[30], v[31], v[32], v[33], v[34],
             v[35], v[36], v[37], v[38], v[39], v[40], v[41], v[42], v[43], v[44], v[45], v[46],
             v[47], v[48], v[49], v[50], v[51], v[52], v[53], v[54], v[55], v[56], v[57], v[58],
             v[59]);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_LE(g_lines[0].size(), 255u);
  EXPECT_GE(g_lines[0].size(), 250u);
  // A message argument too long to fit is left out whole.
  std::string longText(300, 'q');
  TLOG_I("%s", longText.c_str());
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[1].rfind("[I] driver/tlog_test(", 0), 0u);
  EXPECT_EQ(g_lines[1].find('q'), std::string::npos);
}

TEST_F(TLogTest, RingBufferHeaderAndWrap) {
  unsigned char small[255];
  TLogSetBuffer(small, sizeof(small));
  EXPECT_EQ(g_info.ring, nullptr);

  // 256 bytes of ring and guard bytes on both sides.
  std::vector<unsigned char> mem(256 + 32, 0xee);
  unsigned char *ring = mem.data() + 16;
  TLogSetBuffer(ring, 256);
  EXPECT_EQ(Word(ring), 0u);
  EXPECT_EQ(Word(ring + 4), 244u);
  EXPECT_EQ(Word(ring + 8), 1u);
  TLogSetLevel(TLOG_LEVEL_I);

  // A 30-byte line at position 230: 14 bytes at the end, 16 at the start.
  u32 pos = 230;
  std::memcpy(ring, &pos, 4);
  std::string line = "abcdefghijklmnopqrstuvwxyz0123";
  ASSERT_EQ(line.size(), 30u);
  TLogSetLineInfo("f", 1, "fn", TLOG_LEVEL_I);
  TLogPrintf("%s", line.c_str());
  EXPECT_EQ(Word(ring), 16u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ring + 12 + 230), 14), line.substr(0, 14));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ring + 12), 16), line.substr(14));

  // Exactly the room left: the position reaches the end, the next line
  // starts again at 0.
  pos = 240;
  std::memcpy(ring, &pos, 4);
  TLogPrintf("wxyz");
  EXPECT_EQ(Word(ring), 244u);
  TLogPrintf("AB");
  EXPECT_EQ(Word(ring), 2u);
  EXPECT_EQ(ring[12], 'A');

  // A line longer than the data area keeps its head; nothing lands
  // outside the ring.
  std::string wide(250, 'w');
  pos = 100;
  std::memcpy(ring, &pos, 4);
  TLogPrintf("%s", wide.c_str());
  EXPECT_LE(Word(ring), 244u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(mem[i], 0xee);
    EXPECT_EQ(mem[16 + 256 + i], 0xee);
  }
}

}  // namespace
