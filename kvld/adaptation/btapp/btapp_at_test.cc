// The AT command parser as a table of lines and what each answers, plus
// the relay of the telephony client's results to the two connections.
#include "adaptation/btapp/btapp_at.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/properties.h"
#include "platform/testing/kvl_test_util.h"

namespace {

struct Sent {
  UINT16 handle;
  std::string text;
  bool operator==(const Sent&) const = default;
};
std::vector<Sent> g_sent;
void record(UINT16 h, const char* p, UINT16 n) { g_sent.push_back({h, std::string(p, n)}); }

class BtappAt : public ::testing::Test {
 protected:
  void SetUp() override {
    btapp_at_set_writer(record);
    g_sent.clear();
    btapp_ag_dualhf_cb = {0, 0, BTAPP_AG_NO_ACTIVE, {}};
    btapp_at_conn[0] = {7, 0, 6};
    btapp_at_conn[1] = {0, 0, 0};
    property_set("service.zntv.bt.3way_support", "");
  }
  void TearDown() override { btapp_at_set_writer(nullptr); }
  kvl_test::TempDeviceRoot root_;  // the settings it writes stay in the test's own root
  tBTAPP_AT_CONTEXT parse(const std::string& line, bool from_hf = true, UINT8 idx = 0) {
    tBTAPP_AT_CONTEXT c{};
    c.handled = 0xEE;
    c.from_hf = from_hf;
    c.conn_idx = idx;
    c.ag_handle = btapp_at_conn[idx].ag_handle;
    btapp_at_parse(&c, line.data(), UINT16(line.size()));
    return c;
  }
};

struct Case {
  const char* line;
  UINT8 features;  // the unit's features before the line
  std::vector<std::string> answers;
  int handled;
  int slc;
};

TEST_F(BtappAt, HandsFreeCommandsAsATable) {
  const Case cases[] = {
      {"AT+CMER=3,0,0,1\r", 0, {"\r\nOK\r\n"}, 1, 1},
      {"AT+CMER=3,0,0,1\r", 0x02, {"\r\nOK\r\n"}, 1, 0},  // three-way: the CHLD test completes it
      {"AT+CMER=3,0,0,2\r", 0, {"\r\nCME ERROR: 4\r\n"}, 1, 0},
      {"AT+CMER=3,0\r", 0, {"\r\nERROR\r\n"}, 1, 0},
      {"AT+CMER=1,0,0,1\r", 0, {}, 1, 0},
      {"AT+BRSF=16\r", 0, {"\r\n+BRSF: 99\r\n", "\r\nOK\r\n"}, 1, 0},
      {"AT+BRSF=32768\r", 0, {"\r\nERROR\r\n"}, 1, 0},
      {"AT+CLIP=2\r", 0, {"\r\nERROR\r\n"}, 1, 0},
      {"AT+CLIP=1\r", 0, {"\r\nOK\r\n"}, 1, 0},
      {"AT+CMEE=x\r", 0, {"\r\nERROR\r\n"}, 1, 0},
      {"AT+CMEE?\r", 0, {}, 0, 0},           // a lone question mark: dropped
      {"at+chld=?\r", 0, {"\r\n+CHLD: (0,1,2,3)\r\n", "\r\nOK\r\n"}, 1, 1},
      {"AT+CHLD=1\r", 0, {}, 0, 0},          // set form not allowed
      {"AT+CHUP\r", 0, {}, 0, 0},
      {"ATA\r", 0, {}, 0, 0},                // left to the caller
      {"ATD*99#;\r", 0, {}, 0, 0},
      {"AT+CKPD=200\r", 0, {}, 1, 0},        // no call: becomes the active connection only
      {"AT+XYZ=1\r", 0, {}, 0, 0},
      {"xxAyAT+CLIP=1\r", 0, {"\r\nOK\r\n"}, 1, 0},  // 'A' not followed by 'T' is skipped
      {"AT+CLIP=1", 0, {}, 0, 0},            // no carriage return
      {"", 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_sent.clear();
    btapp_ag_dualhf_cb.conn[0] = {0, 0, 0, c.features};
    const tBTAPP_AT_CONTEXT ctx = parse(c.line);
    std::vector<std::string> got;
    for (const Sent& s : g_sent) {
      EXPECT_EQ(7, s.handle);
      got.push_back(s.text);
    }
    EXPECT_EQ(c.answers, got);
    EXPECT_EQ(c.handled, ctx.handled);
    EXPECT_EQ(c.slc, ctx.slc);
  }
}

TEST_F(BtappAt, StoredValuesAndLineLimits) {
  parse("AT+BRSF=16\r");
  EXPECT_EQ(16, btapp_ag_dualhf_cb.conn[0].features);
  parse("AT+BRSF=511\r");
  EXPECT_EQ(0xFF, btapp_ag_dualhf_cb.conn[0].features);
  parse("AT+CMEE=1\r");
  parse("AT+CLIP=1\r");
  parse("AT+CMER=3,0,0,1\r");
  EXPECT_EQ((tBTAPP_AG_DUALHF_CONN{1, 1, 1, 0xFF}), btapp_ag_dualhf_cb.conn[0]);
  // 510 characters then CR are read; at 511 the line is dropped.
  const std::string text510 = "+CLIP=" + std::string(503, '0') + "1";
  ASSERT_EQ(510u, text510.size());
  EXPECT_EQ(1, parse("AT" + text510 + "\r").handled);
  EXPECT_EQ(0, parse("AT0" + text510 + "\r").handled);
  EXPECT_EQ(0, parse("AT+CLIP=0" + text510 + "\r").handled);
  // With the 3-way property set to anything but "true" the CHLD list is
  // shorter and the service level is not complete.
  property_set("service.zntv.bt.3way_support", "false");
  g_sent.clear();
  EXPECT_EQ(0, parse("AT+CHLD=?\r").slc);
  EXPECT_EQ((std::vector<Sent>{{7, "\r\n+CHLD: (0,1,2)\r\n"}, {7, "\r\nOK\r\n"}}), g_sent);
}

TEST_F(BtappAt, ResultsRelayedToTheConnections) {
  btapp_at_conn[1] = {9, 0, 5};
  // Connection 0: a three-way hands-free unit with caller id; 1: a headset.
  btapp_ag_dualhf_cb.conn[0] = {0, 1, 1, BTAPP_AT_HF_3WAY};
  btapp_ag_dualhf_cb.conn[1] = {0, 0, 1, 0};
  const std::string ring = "\r\nRING\r\n\r\n+CLIP: \"123\",129\r\n";
  EXPECT_EQ(1, parse(ring, false).handled);
  EXPECT_EQ((std::vector<Sent>{{7, ring}, {9, "\r\nRING\r\n"}}), g_sent);

  g_sent.clear();
  parse("\r\n+CIEV: 2,1\r\n", false);
  EXPECT_EQ(1, btapp_ag_dualhf_cb.call_active);
  EXPECT_EQ((std::vector<Sent>{{7, "\r\n+CIEV: 2,1\r\n"}, {9, "\r\n+CIEV: 2,1\r\n"}}), g_sent);

  // During a call a waiting call goes whole to the three-way unit; the
  // other gets only the held-call indicator when the result carries it.
  g_sent.clear();
  const std::string waiting = "\r\n+CCWA: \"555\",129\r\n\r\n+CIEV: 4,1\r\n";
  parse(waiting, false);
  EXPECT_EQ((std::vector<Sent>{{7, waiting}, {9, "\r\n+CIEV: 4,1\r\n"}}), g_sent);
  g_sent.clear();
  parse("\r\n+CCWA: \"555\",129\r\n", false);
  EXPECT_EQ((std::vector<Sent>{{7, "\r\n+CCWA: \"555\",129\r\n"}}), g_sent);

  // The keypad command from the unit without audio moves the call to it.
  btapp_at_conn[0].audio_up = 1;
  g_sent.clear();
  const tBTAPP_AT_CONTEXT k = parse("AT+CKPD=200\r", true, 1);
  EXPECT_EQ(1, k.keypad);
  EXPECT_EQ(9, btapp_ag_dualhf_cb.active_conn);
  EXPECT_EQ((std::vector<Sent>{{9, "\r\nOK\r\n"}}), g_sent);

  g_sent.clear();
  parse("\r\n+CIEV: 2,0\r\n", false);
  EXPECT_EQ(0, btapp_ag_dualhf_cb.call_active);
  EXPECT_EQ(BTAPP_AG_NO_ACTIVE, btapp_ag_dualhf_cb.active_conn);

  // Volume to the headset, and to a hands-free unit only with remote volume.
  g_sent.clear();
  parse("\r\n+VGS: 9\r\n", false);
  EXPECT_EQ((std::vector<Sent>{{9, "\r\n+VGS: 9\r\n"}}), g_sent);
  btapp_ag_dualhf_cb.conn[0].features |= BTAPP_AT_HF_RVOL;
  g_sent.clear();
  parse("\r\n+VGS: 9\r\n", false);
  EXPECT_EQ(2u, g_sent.size());
  // A dial from connection 0 makes it the active one, unhandled.
  EXPECT_EQ(0, parse("ATD123;\r").handled);
  EXPECT_EQ(7, btapp_ag_dualhf_cb.active_conn);
}

}  // namespace
