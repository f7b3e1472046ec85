/*
 * Checks that decoder blocks stay whole when two threads log at once, that the log lock can be
 * taken again by its holder, and that the line builder stops at its buffer's end. The first test
 * records each packet's block alone, then matches the mixed log against those two references.
 */
#include <gtest/gtest.h>

#include <thread>

#include "trace/trace_api.h"
#include "trace/trace_frame.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::Packet;
using Lines = std::vector<std::string>;

TEST(TraceFrame, BlocksFromTwoThreadsNeverInterleave) {
  Packet cmd(hex("05 04 0d 01 02 03 04 05 06 18 cc 01 00 00 00 01"));
  Packet evt(hex("22 0f 01 01 02 03 04 05 06 01 00 0c 02 5a 00 00 c4"));
  Lines cmd_block, evt_block;
  {
    LogCapture log;
    RPC_DispHciCmd(cmd.hdr());
    cmd_block = log.texts();
    log.clear();
    RPC_DispHciEvt(evt.hdr());
    evt_block = log.texts();
  }
  // Besides showing that there are several lines to interleave, non-empty blocks guarantee that
  // each match below moves pos forward, so the loop ends.
  ASSERT_GT(cmd_block.size(), 5u);
  ASSERT_GT(evt_block.size(), 5u);

  constexpr int kRounds = 200;
  LogCapture log;
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) RPC_DispHciCmd(cmd.hdr());
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) RPC_DispHciEvt(evt.hdr());
  });
  a.join();
  b.join();

  // The lines must read as whole blocks, one after the other.
  Lines lines = log.texts();
  size_t pos = 0, cmds = 0, evts = 0;
  auto block_at = [&](const Lines& block) {
    // Without this check a block cut off at the end of the log would make std::equal read past
    // lines.
    if (pos + block.size() > lines.size()) return false;
    return std::equal(block.begin(), block.end(), lines.begin() + long(pos));
  };
  while (pos < lines.size()) {
    if (block_at(cmd_block)) {
      pos += cmd_block.size();
      ++cmds;
    } else if (block_at(evt_block)) {
      pos += evt_block.size();
      ++evts;
    } else {
      FAIL() << "interleaved block at line " << pos << ": " << lines[pos];
    }
  }
  EXPECT_EQ(cmds, size_t(kRounds));
  EXPECT_EQ(evts, size_t(kRounds));
}

TEST(TraceFrame, LogLockIsRecursive) {
  BtDispLogLock outer;
  LogCapture log;
  Packet cmd(hex("03 0c 00"));
  RPC_DispHciCmd(cmd.hdr());  // takes the lock again in the same thread
  EXPECT_EQ(log.texts().size(), 3u);
}

TEST(TraceFrame, TraceWordAndLineBuilder) {
  EXPECT_EQ(kvl_trace_word(7, 15), 0x0007020Fu);
  TraceLine line;
  // 600 pairs ask for 1200 characters, more than the 1024-byte buffer, which holds 1023 and the
  // terminator.
  for (int i = 0; i < 600; ++i) line.add("%02x", i & 0xFF);
  EXPECT_EQ(line.size(), 1023u) << "cut at the buffer, never past it";
  line.add_str("more");
  line.add_char('x');
  EXPECT_EQ(line.size(), 1023u);
}

}  // namespace
