#include "platform/log/kvl_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/android/android_log.h"
#include "platform/log/layer_trace_setters.h"
#include "platform/testing/kvl_test_util.h"

namespace {

TEST(LogMsg, PriorityFollowsTheSeverityByte) {
  kvl_test::LogCapture log;
  const struct {
    UINT32 type;
    int prio;
  } cases[] = {{0x0000, ANDROID_LOG_ERROR}, {0x0501, ANDROID_LOG_WARN}, {0x0002, ANDROID_LOG_INFO},
               {0x0003, ANDROID_LOG_INFO},  {0x0504, ANDROID_LOG_DEBUG}, {0x0007, ANDROID_LOG_ERROR}};
  for (const auto& c : cases) {
    log.clear();
    LogMsg(c.type, "msg %d", 7);
    auto lines = log.lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(c.prio, lines[0].prio) << c.type;
    EXPECT_EQ("", lines[0].tag);
    EXPECT_EQ("msg 7", lines[0].text);
  }
}

TEST(LogMsg, LongMessagesAreCut) {
  kvl_test::LogCapture log;
  std::string big(2000, 'a');
  LogMsg(0, "%s", big.c_str());
  ScrLog(0, "%s", big.c_str());
  auto lines = log.lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(1011u, lines[0].text.size());
  EXPECT_LE(lines[1].text.size(), 1023u);
  EXPECT_EQ(' ', lines[1].text[12]);  // "hh:mm:ss.mmm "
  EXPECT_EQ(':', lines[1].text[2]);
}

TEST(LogMsg, HexDumpLines) {
  kvl_test::LogCapture log;
  const UINT8 data[18] = {'A', 'B', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x7F};
  EXPECT_EQ(data, scru_dump_hex(data, "title", 18));
  auto lines = log.lines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("title", lines[0].text);
  EXPECT_EQ("      00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ", lines[1].text);
  EXPECT_EQ("0000: 41 42 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d AB..............", lines[2].text);
  EXPECT_EQ("0010: 0e 7f " + std::string(14 * 3, ' ') + "..", lines[3].text);
  for (const auto& l : lines) EXPECT_EQ(ANDROID_LOG_DEBUG, l.prio);
  log.clear();
  scru_dump_hex(data, "", 0);
  EXPECT_TRUE(log.lines().empty());
}

TEST(TraceLevels, MessagesAppearOnlyWhenTheLevelExceedsTheSeverity) {
  kvl_test::LogCapture log;
  UINT8 saved = BTAPP_SetTraceLevel(BT_TRACE_LEVEL_QUERY);
  BTAPP_SetTraceLevel(4);
  APPL_TRACE_DEBUG("hidden");
  APPL_TRACE_EVENT("event shown");
  BTAPP_SetTraceLevel(5);
  APPL_TRACE_DEBUG("debug shown");
  BTAPP_SetTraceLevel(0);
  APPL_TRACE_ERROR("error hidden");
  BTAPP_SetTraceLevel(saved);
  auto lines = log.lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("event shown", lines[0].text);
  EXPECT_EQ(ANDROID_LOG_INFO, lines[0].prio);
  EXPECT_EQ("debug shown", lines[1].text);
  EXPECT_EQ(ANDROID_LOG_DEBUG, lines[1].prio);
}

TEST(TraceLevels, SysSetTraceLevelGoesThroughTheMap) {
  EXPECT_EQ(23u, bttrc_map_size);
  UINT8 saved_appl = BTAPP_SetTraceLevel(BT_TRACE_LEVEL_QUERY);
  UINT8 saved_gap = GAP_SetTraceLevel(BT_TRACE_LEVEL_QUERY);

  tBTA_SYS_TRACE_LEVEL proto[] = {{62, 1}, {0, 0}};
  BTA_SysSetTraceLevel(proto);
  EXPECT_EQ(QSE_TARGET_MODE_TRACE, qse_target_mode);
  EXPECT_EQ(3u, qse_proto_trace_mask);
  tBTA_SYS_TRACE_LEVEL proto_all[] = {{62, 4}, {0, 0}};
  BTA_SysSetTraceLevel(proto_all);
  EXPECT_EQ(0xFFFFFFFDu, qse_proto_trace_mask);
  tBTA_SYS_TRACE_LEVEL proto_off[] = {{62, 0}, {0, 0}};
  BTA_SysSetTraceLevel(proto_off);
  EXPECT_EQ(QSE_TARGET_MODE_OFF, qse_target_mode);

  // Id 24 lies in no row (the next row starts at 28); id 8 has no setter.
  tBTA_SYS_TRACE_LEVEL none[] = {{24, 5}, {8, 5}, {0, 0}};
  BTA_SysSetTraceLevel(none);
  EXPECT_EQ(5, none[0].level);
  EXPECT_EQ(saved_gap, GAP_SetTraceLevel(BT_TRACE_LEVEL_QUERY));

  BTAPP_SetTraceLevel(3);
  tBTA_SYS_TRACE_LEVEL query[] = {{45, 255}, {28, 4}, {0, 0}};
  BTA_SysSetTraceLevel(query);
  EXPECT_EQ(3, query[0].level);
  EXPECT_EQ(4, query[1].level);
  EXPECT_EQ(4, GAP_SetTraceLevel(BT_TRACE_LEVEL_QUERY));

  EXPECT_EQ(&bttrc_set_level_map[12], bttrc_find_row("TRC_BTM"));
  EXPECT_EQ(nullptr, bttrc_find_row("TRC_NOPE"));
  BTAPP_SetTraceLevel(saved_appl);
  GAP_SetTraceLevel(saved_gap);
}

}  // namespace
