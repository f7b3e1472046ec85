// Device control: stage retries, packet types from the features, the
// local name and class rules and the vendor-event slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack/btm/btm_api.h"
#include "stack/btm/btm_devctl.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/cmd_capture.h"

namespace {

class DevCtl : public ::testing::Test {
 protected:
  void SetUp() override { btm_init(); }
  void TearDown() override { btu_stop_timer(&btm_cb.devcb.reset_timer); }
  kvl_test::CmdCapture cap;
};

TEST_F(DevCtl, UnansweredStageIsSentFourTimesThenTheControllerIsReset) {
  btm_cb.devcb.state = BTM_DEV_STATE_WAIT_AFTER_RESET;
  btm_cb.devcb.retry_count = BTM_DEV_RETRIES;
  std::string seen;
  for (int i = 0; i < 5; ++i) {
    btm_dev_timeout(&btm_cb.devcb.reset_timer);
    for (auto& c : cap.take()) seen += c.hex() + " ";
  }
  // The reset itself bypasses the held credits (a reset always goes out).
  EXPECT_EQ("051000 051000 051000 051000 ", seen);
  EXPECT_EQ(BTM_DEV_STATE_WAIT_RESET_CMPLT, btm_cb.devcb.state);
  EXPECT_TRUE(btm_is_resetting(0));
}

TEST_F(DevCtl, PacketTypesFollowTheFeatures) {
  struct Case {
    UINT8 features[8];
    UINT8 hci_version;
    UINT16 acl;
  };
  const Case cases[] = {
      {{0x02, 0, 0, 0, 0, 0, 0, 0}, 2, 0xC018},  // 5-slot without 3-slot
      {{0x03, 0, 0, 0, 0, 0, 0, 0}, 2, 0xCC18},
      {{0x03, 0, 0, 0x06, 0x80, 0x01, 0, 0}, 3, 0xCC18},  // EDR 2 and 3 Mbps, 3- and 5-slot EDR
      {{0x00, 0, 0, 0, 0, 0, 0, 0}, 3, 0x331E},
  };
  for (const auto& c : cases) {
    btm_cb.devcb.state = BTM_DEV_STATE_2;
    btm_cb.devcb.local_version.hci_version = c.hci_version;
    UINT8 p[9] = {0};
    std::memcpy(p + 1, c.features, 8);
    btm_read_local_features_complete(p, sizeof(p));
    EXPECT_EQ(c.acl, btm_cb.devcb.supported_pkt_types);
    EXPECT_TRUE(BTM_IsDeviceUp());
    cap.take();
  }
}

TEST_F(DevCtl, LocalNameAndClassRules) {
  std::string n249(249, 'a'), n248(248, 'b');
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_SetLocalDeviceName(n249.c_str()));
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_SetLocalDeviceName(""));
  EXPECT_EQ(BTM_DEV_RESET, BTM_SetLocalDeviceName("x")) << "not before bring-up";
  btm_cb.devcb.state = BTM_DEV_STATE_WAIT_AFTER_RESET;
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SetLocalDeviceName(n248.c_str()));
  auto c = cap.take();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0C13, c[0].opcode);
  const DEV_CLASS same = {0, 0, 0};
  EXPECT_EQ(BTM_SUCCESS, BTM_SetDeviceClass(same));
  EXPECT_TRUE(cap.take().empty());
}

void vs1(UINT8, UINT8*) {}
void vs2(UINT8, UINT8*) {}
void vs3(UINT8, UINT8*) {}
void vs4(UINT8, UINT8*) {}

TEST_F(DevCtl, ThreeVendorEventSlots) {
  EXPECT_EQ(BTM_SUCCESS, BTM_RegisterForVSEvents(vs1, TRUE));
  EXPECT_EQ(BTM_SUCCESS, BTM_RegisterForVSEvents(vs2, TRUE));
  EXPECT_EQ(BTM_SUCCESS, BTM_RegisterForVSEvents(vs3, TRUE));
  EXPECT_EQ(BTM_NO_RESOURCES, BTM_RegisterForVSEvents(vs4, TRUE));
  EXPECT_EQ(BTM_SUCCESS, BTM_RegisterForVSEvents(vs2, TRUE));
  EXPECT_EQ(BTM_SUCCESS, BTM_RegisterForVSEvents(vs2, FALSE));
  EXPECT_EQ(BTM_SUCCESS, BTM_RegisterForVSEvents(vs4, TRUE));
}

}  // namespace

namespace {

std::vector<UINT8> g_record;
void keep_record(void* p) {
  const UINT8* b = static_cast<const UINT8*>(p);
  g_record.assign(b, b + 2 + 22 * b[1]);
}

TEST_F(DevCtl, ReturnedKeysArePairedWithTheirAddressesInMemoryOrder) {
  ASSERT_EQ(BTM_SUCCESS, BTM_ReadStoredLinkKey(nullptr, keep_record));
  // The event as the standard lays it out: both addresses, then both keys,
  // each least significant byte first; the record's first byte is its event.
  std::vector<UINT8> ev = {1, 2};
  for (int a = 0; a < 2; ++a)
    for (int j = 5; j >= 0; --j) ev.push_back(UINT8(0x10 * (a + 1) + j));
  for (int k = 0; k < 2; ++k)
    for (int j = 15; j >= 0; --j) ev.push_back(UINT8(0xA0 + 0x10 * k + j));
  btm_return_link_keys_evt(ev.data());
  ASSERT_EQ(2u + 44u, g_record.size());
  for (int i = 0; i < 2; ++i) {
    const UINT8* e = g_record.data() + 2 + 22 * i;
    for (int j = 0; j < 6; ++j) EXPECT_EQ(0x10 * (i + 1) + j, e[j]) << i;
    for (int j = 0; j < 16; ++j) EXPECT_EQ(0xA0 + 0x10 * i + j, e[6 + j]) << i;
  }
  // Still registered for the read result, which ends the request.
  UINT8 done[] = {0, 16, 0, 2, 0};
  btm_read_stored_link_key_complete(done);
  EXPECT_EQ(BTM_CB_EVT_READ_STORED_LINK_KEYS, g_record[0]);
  EXPECT_EQ(nullptr, btm_cb.devcb.p_stored_link_key_cmpl_cb);
}

}  // namespace
