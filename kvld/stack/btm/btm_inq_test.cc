/*
 * Feeds literal HCI event bytes into the inquiry, scan-visibility and remote-name code and checks
 * two outputs: the HCI commands it sends and the callbacks it makes. The callbacks take no context
 * argument, so they record into the global g, which SetUp clears before each test. event()
 * delivers one event written as hex text, and cmds() hands over the commands sent since it was
 * last called, so each count covers just the steps in between. A typical test starts an operation,
 * plays the controller's answers in order, then compares commands, g and btm_cb.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stack/btm/testing/btm_test_util.h"

using btm_test::Addr;
using btm_test::wire;

namespace {

// Copies of what the callbacks received. Whole records are copied rather than pointed to, so a
// test can examine them after the callback has returned.
struct Seen {
  std::vector<std::string> results;  // "addr rssi eir?"
  std::vector<std::string> changes;  // "+addr" / "-addr"
  int complete = 0;
  tBTM_INQUIRY_CMPL cmpl{};
  tBTM_REMOTE_DEV_NAME name{};
  int names = 0;
} g;

// Names a device by the last address byte alone, so the devices of one test must differ there;
// Addr(1) shows up as "01".
std::string last_byte(const UINT8* a) {
  char b[8];
  std::snprintf(b, sizeof(b), "%02x", a[5]);
  return b;
}

// Gives "01 -60", or "02 -60 eir" when extended data came along. The eir pointer is tested for
// null and not kept.
void on_result(tBTM_INQ_RESULTS* r, UINT8* eir) {
  g.results.push_back(last_byte(r->remote_bd_addr) + " " + std::to_string(r->rssi) + (eir ? " eir" : ""));
}
// The change callback passes an untyped pointer to a tBTM_INQ_INFO. It is read for removals too,
// so the entry must still hold its address when its removal is announced.
void on_change(void* p, BOOLEAN added) {
  auto* info = static_cast<tBTM_INQ_INFO*>(p);
  g.changes.push_back((added ? "+" : "-") + last_byte(info->results.remote_bd_addr));
}
void on_complete(void* p) {
  g.complete++;
  g.cmpl = *static_cast<tBTM_INQUIRY_CMPL*>(p);
}
void on_name(void* p) {
  g.names++;
  g.name = *static_cast<tBTM_REMOTE_DEV_NAME*>(p);
}

class InqTest : public btm_test::BtmFixture {
 protected:
  void SetUp() override {
    BtmFixture::SetUp();
    g = Seen{};
    // A fatal failure here makes gtest skip the test body, so no test runs without the change
    // callback.
    ASSERT_EQ(BTM_SUCCESS, BTM_InquiryRegisterForChanges(on_change));
  }
  // Starts an inquiry without filter and answers the filter command.
  void start(UINT8 max_resps = 0, BOOLEAN report_dup = FALSE) {
    // Duration 8 is 8 x 1.28 s = 10.24 s, and max_resps 0 sets no limit. The record is a local
    // that is gone once start() returns, while the inquiry goes on.
    tBTM_INQ_PARMS p{BTM_GENERAL_INQUIRY, 8, max_resps, report_dup, 0, {}};
    ASSERT_EQ(BTM_CMD_STARTED, BTM_StartInquiry(&p, on_result, on_complete));
    // Command Complete for opcode 0x0C05 (Set Event Filter, low byte first) with status 0. Without
    // it the Inquiry command is not sent.
    event("0e 04 05 05 0c 00");
    auto c = cmds();
    // The pair is the filter command and Inquiry. Taking them here means later cmds() calls in a
    // test start from an empty list.
    ASSERT_EQ(2u, c.size());
    EXPECT_EQ(0x0401, c[1].opcode);
  }
  // One Inquiry Result with RSSI for device ..:n.
  void rssi_result(UINT8 n, INT8 rssi) {
    char b[64];
    // Length 0x0f is 1 count byte plus 14 for the response: address 6, scan fields 2, class 3,
    // clock offset 2, RSSI 1. The cast to UINT8 keeps a negative RSSI to two digits: -60 prints as
    // c4, not ffffffc4.
    std::snprintf(b, sizeof(b), "22 0f 01 %s 01 00 0c 02 5a 34 12 %02x", wire(Addr(n)).c_str(), UINT8(rssi));
    event(b);
  }
};

TEST_F(InqTest, FilteredInquiryClearsSetsThenInquires) {
  // The six condition bytes are a class of device (00 02 00) followed by its mask (00 1f 00).
  tBTM_INQ_PARMS p{BTM_LIMITED_INQUIRY, 5, 0, FALSE, BTM_FILTER_COND_DEVICE_CLASS, {0x00, 0x02, 0x00, 0x00, 0x1F, 0x00}};
  ASSERT_EQ(BTM_CMD_STARTED, BTM_StartInquiry(&p, on_result, on_complete));
  EXPECT_EQ(0, p.filter_cond_type);  // the caller's copy is overwritten
  EXPECT_EQ(BTM_BUSY, BTM_StartInquiry(&p, on_result, on_complete));
  // One completion per filter command: the first answers the clear and releases the set, the
  // second answers the set and releases Inquiry.
  event("0e 04 05 05 0c 00");
  event("0e 04 05 05 0c 00");
  auto c = cmds();
  ASSERT_EQ(3u, c.size());
  EXPECT_EQ(0x0C05, c[0].opcode);
  EXPECT_EQ("01 00", c[0].params);
  EXPECT_EQ(0x0C05, c[1].opcode);
  // Eight bytes as hex text take 8 x 2 digits plus 7 spaces = 23 characters; anything after them
  // is not compared.
  EXPECT_EQ("01 01 00 02 00 00 1f 00", c[1].params.substr(0, 23));
  EXPECT_EQ(0x0401, c[2].opcode);
  EXPECT_EQ("00 8b 9e 05 00", c[2].params);  // limited access code
  EXPECT_EQ(BTM_LIMITED_INQUIRY_ACTIVE, BTM_IsInquiryActive());
}

// The two bad records are tried while the device is still ready, so they fail for their own
// values. Only then is the state lowered, so that the valid record fails for the state alone.
TEST_F(InqTest, InvalidStartsChangeNothing) {
  tBTM_INQ_PARMS bad_mode{2, 5, 0, FALSE, 0, {}};
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_StartInquiry(&bad_mode, on_result, on_complete));
  tBTM_INQ_PARMS bad_filter{0, 5, 0, FALSE, 3, {}};
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_StartInquiry(&bad_filter, on_result, on_complete));
  btm_cb.devcb.state = 4;
  tBTM_INQ_PARMS ok{0, 5, 0, FALSE, 0, {}};
  EXPECT_EQ(BTM_WRONG_MODE, BTM_StartInquiry(&ok, on_result, on_complete));
  EXPECT_EQ(0, BTM_IsInquiryActive());
  EXPECT_TRUE(cmds().empty());
}

// The stored RSSI acts as a threshold: -70 after -60 is dropped, -50 replaces it. An update is
// announced with added TRUE as well, hence "+01" twice.
TEST_F(InqTest, DuplicatesMergedAndBetterRssiReportedAgain) {
  start(0, TRUE);
  rssi_result(1, -60);
  rssi_result(1, -70);  // worse: dropped
  rssi_result(1, -50);  // better: updated and reported again
  rssi_result(2, -40);
  EXPECT_EQ((std::vector<std::string>{"01 -60", "01 -50", "02 -40"}), g.results);
  EXPECT_EQ((std::vector<std::string>{"+01", "+01", "+02"}), g.changes);
  EXPECT_EQ(-50, BTM_InqDbRead(Addr(1))->results.rssi);
  // The wire bytes 34 12 give 0x1234, and bit 15 is set on storing to mark the offset as valid:
  // 0x9234.
  EXPECT_EQ(0x9234, BTM_InqDbRead(Addr(1))->results.clock_offset);
  // The class arrives low byte first (0c 02 5a) and is stored the other way round, so 5a comes
  // first.
  EXPECT_EQ(0x5A, BTM_InqDbRead(Addr(1))->results.dev_class[0]);
  event("01 01 00");
  EXPECT_EQ(1, g.complete);
  EXPECT_EQ(BTM_SUCCESS, g.cmpl.status);
  // Counts devices, not reports: three results were passed on, but from two addresses.
  EXPECT_EQ(2, g.cmpl.num_resp);
  // Sorted by signal strength.
  EXPECT_EQ(Addr(2).a[5], btm_cb.btm_inq_vars.inq_db[0].inq_info.results.remote_bd_addr[5]);
  EXPECT_EQ(2, BTM_ReadNumInqDbEntries());
  EXPECT_NE(nullptr, BTM_InqFirstResult());
}

TEST_F(InqTest, MaximumResponsesCancelTheInquiry) {
  start(2);
  // One event with three responses: the third is dropped.
  std::string e = "22 2b 03";
  // Length 0x2b is 43: one count byte plus three responses of 14 bytes.
  for (UINT8 n = 1; n <= 3; ++n) e += " " + wire(Addr(n)) + " 01 00 0c 02 5a 34 12 c4";
  event(e);
  EXPECT_EQ(2u, g.results.size());
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0402, c[0].opcode);  // Inquiry Cancel
  event("0e 04 05 02 04 00");      // its completion ends the inquiry
  // The completion callback comes with the answer to the cancel, not with the cancel itself.
  EXPECT_EQ(1, g.complete);
  EXPECT_EQ(0, BTM_IsInquiryActive());
}

TEST_F(InqTest, FullDatabaseReplacesTheOldestResponse) {
  start();
  for (UINT8 n = 0; n < BTM_INQ_DB_SIZE; ++n) rssi_result(n, -50);
  // Gives the 40 entries distinct times, 100 to 139, so that the choice does not hang on how fast
  // the loop ran. Slot 7 then gets 5 and becomes the oldest.
  for (int i = 0; i < BTM_INQ_DB_SIZE; ++i) btm_cb.btm_inq_vars.inq_db[i].time_of_resp = UINT32(100 + i);
  btm_cb.btm_inq_vars.inq_db[7].time_of_resp = 5;
  g.changes.clear();
  rssi_result(0x80, -50);
  // The removal is announced before the addition. "-07" also relies on slot 7 holding device 7, as
  // the slots were filled in order.
  EXPECT_EQ((std::vector<std::string>{"-07", "+80"}), g.changes);
  EXPECT_EQ(nullptr, BTM_InqDbRead(Addr(7)));
  EXPECT_EQ(BTM_INQ_DB_SIZE, BTM_ReadNumInqDbEntries());
}

TEST_F(InqTest, StandardAndExtendedResultsAreParsed) {
  start();
  // The standard event has three scan bytes (01 02 03) and no RSSI, which is why 127 is reported
  // for this device.
  event("02 0f 01 " + wire(Addr(1)) + " 01 02 03 0c 02 5a 34 12");
  tBTM_INQ_INFO* p = BTM_InqDbRead(Addr(1));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(BTM_INQ_RSSI_UNKNOWN, p->results.rssi);
  EXPECT_EQ(3, p->results.page_scan_mode);
  // Extended result: a complete 16-bit list with A2DP sink and handsfree.
  std::string eir = "07 03 0b 11 1e 11 01 12";
  // Length 0xff is 255: 1 count byte, 14 fixed bytes and the 240-byte EIR block, which the loop
  // pads with zeros.
  std::string e = "2f ff 01 " + wire(Addr(2)) + " 01 00 0c 02 5a 34 12 c4 " + eir;
  for (int i = 8; i < 240; ++i) e += " 00";
  event(e);
  p = BTM_InqDbRead(Addr(2));
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(p->results.eir_complete_list);
  EXPECT_TRUE(BTM_HasEirService(p->results.eir_uuid, 0x110B));
  EXPECT_TRUE(BTM_HasEirService(p->results.eir_uuid, 0x111E));
  // The list is marked complete, so a service missing from it is a definite "not found" rather
  // than "unknown".
  EXPECT_EQ(BTM_EIR_NOT_FOUND, BTM_HasInquiryEirService(&p->results, 0x1105));
  EXPECT_EQ((std::vector<std::string>{"01 127", "02 -60 eir"}), g.results);
  // A truncated extended result (EIR cut short by the event) is read only
  // as far as it goes.
  event("2f 12 01 " + wire(Addr(3)) + " 01 00 0c 02 5a 34 12 c4 05 03 0b");
  // The EIR field claims 5 bytes and 2 follow. The fixed part is whole, so the device is still
  // stored.
  EXPECT_NE(nullptr, BTM_InqDbRead(Addr(3)));
  // A response cut inside its fixed part is dropped.
  event("22 08 01 " + wire(Addr(4)) + " 01");
  EXPECT_EQ(nullptr, BTM_InqDbRead(Addr(4)));
}

// The refused rows break one of these: duration 1 to 48, min above duration, max above min, mode 0
// or 1. The accepted row comes last because the rest of the test runs on the inquiry it starts,
// which also shows that the refusals left nothing active.
TEST_F(InqTest, PeriodicInquiry) {
  struct Case {
    UINT8 mode, dur;
    UINT16 max, min;
    tBTM_STATUS want;
  } const cases[] = {
      {0, 0, 20, 10, BTM_ILLEGAL_VALUE},  {0, 49, 60, 50, BTM_ILLEGAL_VALUE}, {0, 10, 20, 10, BTM_ILLEGAL_VALUE},
      {0, 1, 20, 1, BTM_ILLEGAL_VALUE},   {0, 4, 10, 10, BTM_ILLEGAL_VALUE},  {2, 4, 20, 10, BTM_ILLEGAL_VALUE},
      {0, 4, 20, 0xFFFF, BTM_ILLEGAL_VALUE}, {1, 4, 20, 10, BTM_CMD_STARTED},
  };
  for (const auto& c : cases) {
    tBTM_INQ_PARMS p{c.mode, c.dur, 3, FALSE, 0, {}};
    // The int cast prints the duration as a number; a UINT8 would be streamed as a character.
    EXPECT_EQ(c.want, BTM_SetPeriodicInquiryMode(&p, c.max, c.min, on_result)) << int(c.dur);
  }
  EXPECT_EQ(BTM_LIMITED_INQUIRY_ACTIVE | BTM_PERIODIC_INQUIRY_ACTIVE, BTM_IsInquiryActive());
  event("0e 04 05 05 0c 00");
  auto c = cmds();
  ASSERT_EQ(2u, c.size());
  EXPECT_EQ(0x0403, c[1].opcode);
  // Low byte first: max 0x0014 = 20, min 0x000a = 10, limited access code, duration 4, 3
  // responses.
  EXPECT_EQ("14 00 0a 00 00 8b 9e 04 03", c[1].params);
  rssi_result(1, -50);
  event("01 01 00");  // each period's completion keeps it going
  EXPECT_EQ(0, g.complete);
  EXPECT_NE(0, BTM_IsInquiryActive());
  // Same device, same RSSI and report_dup FALSE, yet it is reported, because duplicates are judged
  // within one period.
  rssi_result(1, -50);  // heard again in the next period
  EXPECT_EQ(2u, g.results.size());
  EXPECT_EQ(BTM_SUCCESS, BTM_CancelInquiry());  // a single cancel leaves it alone
  EXPECT_NE(0, BTM_IsInquiryActive());
  EXPECT_EQ(BTM_SUCCESS, BTM_CancelPeriodicInquiry());
  EXPECT_EQ(0, BTM_IsInquiryActive());
  c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0404, c[0].opcode);
}

TEST_F(InqTest, CancelDuringTheFilterStepIgnoresItsCompletion) {
  tBTM_INQ_PARMS p{0, 5, 0, FALSE, 0, {}};
  ASSERT_EQ(BTM_CMD_STARTED, BTM_StartInquiry(&p, on_result, on_complete));
  EXPECT_EQ(BTM_SUCCESS, BTM_CancelInquiry());
  event("0e 04 05 05 0c 00");  // the cancelled filter's completion starts nothing
  auto c = cmds();
  // Neither Inquiry nor Inquiry Cancel was sent: the controller had no inquiry to stop at that
  // point, and the completion callback stays silent.
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0C05, c[0].opcode);
  EXPECT_EQ(0, g.complete);
  EXPECT_EQ(0, BTM_IsInquiryActive());
}

TEST_F(InqTest, VisibilityCommands) {
  btm_inq_restore_scan_defaults();
  // Zero for window and interval selects the defaults.
  ASSERT_EQ(BTM_SUCCESS, BTM_SetConnectability(BTM_CONNECTABLE, 0, 0));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());  // window and interval unchanged: only Write Scan Enable
  EXPECT_EQ(0x0C1A, c[0].opcode);
  // Scan enable bits: 01 is inquiry scan, 02 page scan. Connectable alone gives 02, discoverable
  // as well gives 03.
  EXPECT_EQ("02", c[0].params);
  ASSERT_EQ(BTM_SUCCESS, BTM_SetDiscoverability(BTM_LIMITED_DISCOVERABLE, 0, 0));
  c = cmds();
  ASSERT_EQ(4u, c.size());
  EXPECT_EQ(0x0C3A, c[0].opcode);
  EXPECT_EQ("02 00 8b 9e 33 8b 9e", c[0].params);
  EXPECT_EQ(0x0C1E, c[1].opcode);  // interval 0x0800 differs from the stored 0x1000
  EXPECT_EQ("00 08 12 00", c[1].params);
  EXPECT_EQ(0x0C1A, c[2].opcode);
  EXPECT_EQ("03", c[2].params);
  EXPECT_EQ(0x0C24, c[3].opcode);  // class with the limited-discoverable bit
  EXPECT_EQ("00 20 00", c[3].params);
  UINT16 w, i;
  EXPECT_EQ(BTM_LIMITED_DISCOVERABLE, BTM_ReadDiscoverability(&w, &i));
  EXPECT_EQ(0x0012, w);
  EXPECT_EQ(0x0800, i);
  // These values equal the stored ones, so the scan activity command drops out and three commands
  // remain instead of four.
  ASSERT_EQ(BTM_SUCCESS, BTM_SetDiscoverability(BTM_GENERAL_DISCOVERABLE, 0x0012, 0x0800));
  c = cmds();
  ASSERT_EQ(3u, c.size());
  EXPECT_EQ("01 33 8b 9e", c[0].params);
  EXPECT_EQ("00 00 00", c[2].params);  // limited bit cleared again

  // Each refusal has one cause: interval below window, mode above 2, window 0x0010 too small,
  // interval above 0x1000.
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_SetConnectability(BTM_CONNECTABLE, 0x0012, 0x0011));
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_SetDiscoverability(3, 0, 0));
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_SetDiscoverability(BTM_GENERAL_DISCOVERABLE, 0x0010, 0x0800));
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_SetDiscoverability(BTM_GENERAL_DISCOVERABLE, 0x0012, 0x1001));
  EXPECT_TRUE(cmds().empty());
  btm_cb.devcb.state = 2;
  EXPECT_EQ(BTM_DEV_RESET, BTM_SetConnectability(BTM_CONNECTABLE, 0, 0));
}

TEST_F(InqTest, ScanTypesInquiryModeAndTransmitPower) {
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_SetPageScanType(2));
  EXPECT_EQ(BTM_SUCCESS, BTM_SetPageScanType(1));
  EXPECT_EQ(BTM_SUCCESS, BTM_SetPageScanType(1));  // stored: nothing sent
  // Feature byte 3 holds the bits for interlaced inquiry scan and RSSI with inquiry results.
  // Extended inquiry has its bit in another byte, so mode 2 is still accepted below.
  btm_cb.devcb.local_features[3] = 0;
  EXPECT_EQ(BTM_MODE_UNSUPPORTED, BTM_SetInquiryScanType(1));
  EXPECT_EQ(BTM_MODE_UNSUPPORTED, BTM_SetInquiryMode(1));
  EXPECT_EQ(BTM_SUCCESS, BTM_SetInquiryMode(2));
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_SetInquiryMode(3));
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_WriteInquiryTxPower(21));
  EXPECT_EQ(BTM_SUCCESS, BTM_WriteInquiryTxPower(-70));
  auto c = cmds();
  ASSERT_EQ(3u, c.size());
  EXPECT_EQ(0x0C47, c[0].opcode);
  EXPECT_EQ("01", c[0].params);
  EXPECT_EQ(0x0C45, c[1].opcode);
  EXPECT_EQ("02", c[1].params);
  EXPECT_EQ(0x0C59, c[2].opcode);
  // -70 as one two's-complement byte: 256 - 70 = 186 = 0xba.
  EXPECT_EQ("ba", c[2].params);
}

TEST_F(InqTest, RemoteNameOf248BytesIsTerminated) {
  ASSERT_EQ(BTM_CMD_STARTED, BTM_ReadRemoteDeviceName(Addr(1), on_name));
  EXPECT_EQ(BTM_BUSY, BTM_ReadRemoteDeviceName(Addr(1), on_name));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0419, c[0].opcode);
  EXPECT_EQ(wire(Addr(1)) + " 01 00 00 00", c[0].params);
  // Remote Name Request Complete with a full 248-byte name, no NUL.
  std::string e = "07 ff 00 " + wire(Addr(1));
  // 1 status byte, 6 address bytes and 248 name bytes fill the event's 255 bytes, leaving no room
  // for a terminator.
  for (int i = 0; i < 248; ++i) e += " 41";
  event(e);
  EXPECT_EQ(1, g.names);
  EXPECT_EQ(BTM_SUCCESS, g.name.status);
  EXPECT_EQ(248, g.name.length);
  EXPECT_EQ(248u, std::strlen(g.name.remote_bd_name));
  // A name with its terminator: the length stops there.
  ASSERT_EQ(BTM_CMD_STARTED, BTM_ReadRemoteDeviceName(Addr(1), on_name));
  e = "07 ff 00 " + wire(Addr(1)) + " 4b 56 4c 00";
  // Filler after the terminator, which must not count towards the length or show in the name.
  for (int i = 4; i < 248; ++i) e += " 58";
  event(e);
  EXPECT_STREQ("KVL", g.name.remote_bd_name);
  EXPECT_EQ(3, g.name.length);
}

TEST_F(InqTest, RemoteNameFailuresAndGuardTimer) {
  ASSERT_EQ(BTM_CMD_STARTED, BTM_ReadRemoteDeviceName(Addr(1), on_name));
  event("07 07 04 " + wire(Addr(2)));  // another peer's answer: ignored
  EXPECT_EQ(0, g.names);
  event("07 07 04 " + wire(Addr(1)));  // page time-out
  EXPECT_EQ(1, g.names);
  EXPECT_EQ(BTM_FAILED, g.name.status);
  EXPECT_EQ(0, g.name.length);
  EXPECT_EQ(BTM_WRONG_MODE, BTM_CancelRemoteDeviceName());
  ASSERT_EQ(BTM_CMD_STARTED, BTM_ReadRemoteDeviceName(Addr(1), on_name));
  // Only asks the controller to cancel. The request stays open until its completion or the guard
  // timer, so on_name has not run again yet.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_CancelRemoteDeviceName());
  // Calls the timer's handler directly instead of waiting. It must report the failure and clear
  // remname_active, or later requests would find the module busy.
  btm_inq_rmt_name_failed();  // the 40-second guard ran out
  EXPECT_EQ(2, g.names);
  EXPECT_EQ(BTM_FAILED, g.name.status);
  EXPECT_FALSE(btm_cb.btm_inq_vars.remname_active);
  auto c = cmds();
  ASSERT_EQ(3u, c.size());
  EXPECT_EQ(0x041A, c[2].opcode);
}

}  // namespace
