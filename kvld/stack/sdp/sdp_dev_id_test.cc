// Device ID records: one primary record, the string limit, the readers'
// index rules, and the vendor extension, whose value attribute 0x8002 is
// published only from a public setting and never shown in the log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testing/kvl_test_util.h"
#include "stack/sdp/testing/sdp_test_util.h"

using namespace sdp_test;

namespace {

std::vector<UINT16> g_status;
void on_done(UINT16 s) { g_status.push_back(s); }

tSDP_DEVICE_ID_INFO info(UINT16 vendor, bool primary) {
  tSDP_DEVICE_ID_INFO i{};
  i.vendor = vendor;
  i.vendor_id_source = 1;
  i.product = 0x0202;
  i.version = 0x0303;
  i.primary_record = primary ? TRUE : FALSE;
  return i;
}

class SdpDevIdTest : public SdpFixture {};

TEST_F(SdpDevIdTest, OnePrimaryRecordAndTheStringLimit) {
  UINT32 h1 = 0, h2 = 0;
  tSDP_DEVICE_ID_INFO tmp{};
  ASSERT_EQ(SDP_SUCCESS, SDP_SetLocalDiRecord(&(tmp = info(0x1111, true)), &h1));
  ASSERT_EQ(SDP_SUCCESS, SDP_SetLocalDiRecord(&(tmp = info(0x2222, true)), &h2));
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(1, sdp_cb.server_db.rec_count);
  tSDP_DEVICE_ID_READ r{};
  UINT32 h = 0;
  ASSERT_EQ(SDP_SUCCESS, SDP_GetLocalDiRecord(&r, &h));
  EXPECT_EQ(h1, h);
  EXPECT_EQ(0x2222, r.rec.vendor);
  EXPECT_EQ(BLUETOOTH_DI_SPECIFICATION, r.spec_id);
  EXPECT_TRUE(r.rec.primary_record);
  // Non-primary records are new each time.
  ASSERT_EQ(SDP_SUCCESS, SDP_SetLocalDiRecord(&(tmp = info(0x3333, false)), &h));
  ASSERT_EQ(SDP_SUCCESS, SDP_SetLocalDiRecord(&(tmp = info(0x3333, false)), &h));
  EXPECT_EQ(3, sdp_cb.server_db.rec_count);
  // 99 characters fit; 100 fail and leave no record.
  tSDP_DEVICE_ID_INFO d = info(0x4444, false);
  std::memset(d.service_description, 'x', 99);
  ASSERT_EQ(SDP_SUCCESS, SDP_SetLocalDiRecord(&d, &h));
  EXPECT_EQ(4, sdp_cb.server_db.rec_count);
  std::memset(d.service_description, 'x', 100);
  EXPECT_EQ(SDP_DI_COMPLETE_FAILED, SDP_SetLocalDiRecord(&d, &h));
  EXPECT_EQ(0u, h);
  EXPECT_EQ(4, sdp_cb.server_db.rec_count);
  EXPECT_EQ(SDP_ILLEGAL_PARAMETER, SDP_SetLocalDiRecord(nullptr, &h));
  // Without a primary record the reader finds none.
  SDP_DeleteRecord(h1);
  h = 0;
  EXPECT_EQ(SDP_NO_DI_RECORD_FOUND, SDP_GetLocalDiRecord(&r, &h));
  EXPECT_EQ(0u, h);
}

TEST_F(SdpDevIdTest, VendorExtensionPublishesNoPinAndMasksItsValue) {
  kvl_test::TempDeviceRoot root;
  kvl_test::LogCapture log;
  sdp_cb.trace_level = 5;
  EXPECT_FALSE(VKT_ExtAddPinCode());  // no primary record
  ASSERT_TRUE(VKT_ExtCreateRecord());
  UINT32 h = sdp_cb.di_primary_handle;
  ASSERT_NE(0u, h);
  EXPECT_TRUE(sdp_cb.di_vendor_flag);
  const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
  EXPECT_NE(nullptr, sdp_db_find_attr_in_rec(r, ATTR_ID_BROWSE_GROUP_LIST, ATTR_ID_BROWSE_GROUP_LIST));
  EXPECT_NE(nullptr, sdp_db_find_attr_in_rec(r, 0x8001, 0x8001));
  // No setting: the value attribute is not published.
  EXPECT_FALSE(VKT_ExtAddPinCode());
  EXPECT_EQ(nullptr, sdp_db_find_attr_in_rec(r, ATTR_ID_EXT_PIN_CODE, ATTR_ID_EXT_PIN_CODE));
  // A public value from the setting is published; the log never shows it.
  root.write("data/property/service.zntv.bt.di_ext_value", "0x5A5B5C5D");
  EXPECT_TRUE(VKT_ExtAddPinCode());
  const tSDP_LOCAL_ATTRIBUTE* a = sdp_db_find_attr_in_rec(r, ATTR_ID_EXT_PIN_CODE, ATTR_ID_EXT_PIN_CODE);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ((Bytes{0x5A, 0x5B, 0x5C, 0x5D}), Bytes(sdp_attr_value(r, a), sdp_attr_value(r, a) + 4));
  for (const auto& l : log.lines()) EXPECT_EQ(std::string::npos, l.text.find("5A5B5C5D")) << l.text;
  // A second run on the primary record adds nothing new.
  ASSERT_TRUE(VKT_ExtCreateRecord());
  EXPECT_EQ(1, sdp_cb.server_db.rec_count);
  // Deleting the primary clears the handle and the flag.
  SDP_DeleteRecord(h);
  EXPECT_EQ(0u, sdp_cb.di_primary_handle);
  EXPECT_FALSE(sdp_cb.di_vendor_flag);
  EXPECT_NE(0u, vkt_sdp_show_ext(0, "a handset"));
}

// The peer's records through our client and server across the air.
TEST_F(SdpDevIdTest, DiscoveredRecordsAndTheIndexRules) {
  UINT32 h = 0;
  tSDP_DEVICE_ID_INFO d = info(0x1234, true);
  std::strcpy(d.documentation_url, "http://x");
  ASSERT_EQ(SDP_SUCCESS, SDP_SetLocalDiRecord(&d, &h));
  alignas(8) static UINT8 mem[3000];
  auto* db = reinterpret_cast<tSDP_DISC_DATABASE*>(mem);
  g_status.clear();
  ASSERT_EQ(SDP_SUCCESS, SDP_DiDiscover(kB, db, sizeof mem, on_done));
  pump();
  ASSERT_EQ((std::vector<UINT16>{SDP_SUCCESS}), g_status);
  EXPECT_EQ(1, SDP_GetNumDiRecords(db));
  tSDP_DEVICE_ID_READ r{};
  EXPECT_EQ(SDP_NO_DI_RECORD_FOUND, SDP_GetDiRecord(0, &r, db));
  EXPECT_EQ(SDP_NO_DI_RECORD_FOUND, SDP_GetDiRecord(2, &r, db));
  ASSERT_EQ(SDP_SUCCESS, SDP_GetDiRecord(1, &r, db));
  EXPECT_EQ(0x1234, r.rec.vendor);
  EXPECT_EQ(0x0202, r.rec.product);
  EXPECT_EQ(0x0303, r.rec.version);
  EXPECT_TRUE(r.rec.primary_record);
  EXPECT_EQ(std::string("http://x"), std::string(r.rec.documentation_url, std::strlen("http://x")));
  // An attribute missing from the record.
  SDP_DeleteAttribute(h, ATTR_ID_PRODUCT_VERSION);
  g_status.clear();
  ASSERT_EQ(SDP_SUCCESS, SDP_DiDiscover(kB, db, sizeof mem, on_done));
  pump();
  ASSERT_EQ((std::vector<UINT16>{SDP_SUCCESS}), g_status);
  EXPECT_EQ(SDP_ERR_ATTR_NOT_PRESENT, SDP_GetDiRecord(1, &r, db));
  EXPECT_EQ(0x1234, r.rec.vendor);
}

}  // namespace
