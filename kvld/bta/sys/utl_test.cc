/*
 * Checks the string helpers from tables of inputs and results, then the device-address helpers,
 * and the class-of-device editor against captured commands. The class tests share a fixture that
 * initialises the device manager and puts it in a state in which it can send. Each edit starts
 * from a known stored class, and both the stored bytes and the command sent are compared
 * afterwards.
 */
#include "bta/sys/utl.h"

#include "bta/sys/bta_sys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stack/btm/btm_api.h"
#include "stack/btm/btm_devctl.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/cmd_capture.h"

namespace {

// 32767 and 32768 lie on either side of the limit. Blanks are skipped only before the first digit,
// so "1 2" fails.
TEST(Utl, StringToInteger) {
  const struct {
    const char* s;
    INT16 v;
  } cases[] = {
      {"  123", 123}, {"32767", 32767}, {"32768", -1}, {"12a", -1}, {"", -1},   {"   ", -1},
      {"0", 0},       {"007", 7},       {"-1", -1},    {"1 2", -1}, {"99999999999", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v, utl_str2int(c.s)) << '"' << c.s << '"';
}

TEST(Utl, CaseInsensitiveCompare) {
  // The bracket and the brace differ by 0x20 just as the two cases of a letter do, yet must not
  // match: only a to z are folded.
  const struct {
    const char* s;
    const char* t;
    int r;
  } cases[] = {
      {"AT+CIND", "at+cind=?", 0}, {"ATD", "at", 1}, {"ATA", "atd", -1}, {"AT", "AT", 0},
      {"", "x", 0},                {"A", "", 1},     {"AT+", "At+", 0},  {"[", "{", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.r, utl_strucmp(c.s, c.t)) << c.s << " / " << c.t;
}

TEST(Utl, IntegerToText) {
  const struct {
    UINT16 i;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {1000, "1000"}, {65535, "65535"}};
  for (const auto& c : cases) {
    char buf[6];
    // With x in every byte, a short number left without its terminator would fail the comparison.
    std::memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(std::strlen(c.text), utl_itoa(c.i, buf)) << c.i;
    EXPECT_STREQ(c.text, buf);
  }
}

// A to C count as dial characters in upper case only. The empty string passes both tests because
// no character in it fails.
TEST(Utl, DigitAndDialStrings) {
  const struct {
    const char* s;
    BOOLEAN intstr;
    BOOLEAN dialstr;
  } cases[] = {
      {"", TRUE, TRUE},          {"0123;", TRUE, TRUE}, {"+4930*#;", FALSE, TRUE}, {"ABC", FALSE, TRUE},
      {"abc", FALSE, FALSE},     {"D", FALSE, FALSE},   {"12 3", FALSE, FALSE},    {"1,2", FALSE, FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.intstr, utl_isintstr(c.s)) << c.s;
    EXPECT_EQ(c.dialstr, utl_isdialstr(c.s)) << c.s;
  }
}

TEST(Utl, DeviceAddresses) {
  BD_ADDR a = {1, 2, 3, 4, 5, 6}, b = {1, 2, 3, 4, 5, 7};
  EXPECT_EQ(-1, bdcmp(a, b));
  EXPECT_EQ(-1, bdcmp(b, a));  // no ordering
  bdcpy(b, a);
  EXPECT_EQ(0, bdcmp(a, b));
  EXPECT_EQ(-1, bdcmpany(a));
  bdsetany(a);
  EXPECT_EQ(0, bdcmpany(a));
  EXPECT_EQ(-1, bdcmp(bd_addr_null, bd_addr_any));
  const BD_ADDR zero = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, bdcmp(zero, bd_addr_null));
}

class DeviceClass : public ::testing::Test {
 protected:
  void SetUp() override {
    btm_init();
    btm_cb.devcb.state = BTM_DEV_STATE_WAIT_AFTER_RESET;
  }
  // The timer lives in the global btm_cb and so outlasts the fixture.
  void TearDown() override { btu_stop_timer(&btm_cb.devcb.reset_timer); }
  static std::string cls() {
    const UINT8* c = BTM_ReadDeviceClass();
    char t[7];
    std::snprintf(t, sizeof(t), "%02x%02x%02x", c[0], c[1], c[2]);
    return t;
  }
  // Writes through the pointer to the stored class, so the start value is set without sending a
  // command.
  void set(const UINT8 (&c)[3]) {
    DEV_CLASS d = {c[0], c[1], c[2]};
    std::memcpy(BTM_ReadDeviceClass(), d, 3);
  }
  kvl_test::CmdCapture cap;
};

TEST_F(DeviceClass, EachCommandEditsItsFieldsAndWritesTheClass) {
  // Start: service 0x5a20 (byte 0 0x5a, top bits of byte 1 0x20), major
  // 0x02, minor 0x0c. Given: service 0x0123 (bits 4-0 dropped: 0x0120),
  // major 0x25 (0x05 kept), minor 0x0f (0x0c kept).
  const tBTA_UTL_COD given = {0x0f, 0x25, 0x0123};
  // Clearing, as an example: 0x5a20 without the bits of 0x0120 is 0x5a00, and the major 0x02
  // stays, which gives 5a 02 0c.
  const struct {
    UINT8 cmd;
    const char* after;
  } cases[] = {
      {BTA_UTL_SET_COD_MAJOR_MINOR, "5a250c"},
      {BTA_UTL_SET_COD_SERVICE_CLASS, "5b220c"},
      {BTA_UTL_CLR_COD_SERVICE_CLASS, "5a020c"},
      {BTA_UTL_SET_COD_ALL, "5b250c"},
      {BTA_UTL_INIT_COD, "01250c"},
  };
  for (const auto& c : cases) {
    set({0x5a, 0x22, 0x0c});
    // Drops earlier commands, so that exactly one can be expected from the edit.
    cap.take();
    EXPECT_TRUE(utl_set_device_class(&given, c.cmd)) << int(c.cmd);
    EXPECT_EQ(c.after, cls()) << int(c.cmd);
    auto sent = cap.take();
    ASSERT_EQ(1u, sent.size()) << int(c.cmd);
    // Write Class of Device, the class little-endian.
    std::string want = std::string("240c03") + c.after[4] + c.after[5] + c.after[2] + c.after[3] + c.after[0] + c.after[1];
    // 240c is opcode 0x0C24 with its low byte first and 03 the parameter length; class 5a250c then
    // follows as 0c255a.
    EXPECT_EQ(want, sent[0].hex()) << int(c.cmd);
  }
}

TEST_F(DeviceClass, AnUnknownCommandWritesNothing) {
  // All usable bits of each field are set, so a stray edit would show in the class.
  const tBTA_UTL_COD given = {0xfc, 0x1f, 0xffe0};
  // Commands are compared as whole values and not as bits: 3 is 0x01 and 0x02 together and is
  // still unknown.
  for (UINT8 cmd : {0, 3, 5, 9, 0xff}) {
    set({0x5a, 0x22, 0x0c});
    EXPECT_FALSE(utl_set_device_class(&given, cmd)) << int(cmd);
    EXPECT_EQ("5a220c", cls());
    EXPECT_TRUE(cap.take().empty());
  }
}

TEST_F(DeviceClass, AClassTheDeviceManagerCannotSendYetIsNotReportedAccepted) {
  btm_cb.devcb.state = BTM_DEV_STATE_WAIT_RESET_CMPLT;
  set({0x5a, 0x22, 0x0c});
  const tBTA_UTL_COD given = {0x0f, 0x25, 0x0123};
  EXPECT_FALSE(utl_set_device_class(&given, BTA_UTL_SET_COD_MAJOR_MINOR));
}

// The fixture's kernel gives the buffer.
TEST_F(DeviceClass, FreebufReleasesAndClears) {
  void* p = GKI_getbuf(16);
  ASSERT_NE(nullptr, p);
  utl_freebuf(&p);
  EXPECT_EQ(nullptr, p);
  utl_freebuf(&p);  // nothing held: nothing done
  EXPECT_EQ(nullptr, p);
}

}  // namespace
