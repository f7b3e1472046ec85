// AVRCP's target and controller records read by an independent SDP parser
// used as a black box (the system's libbluetooth): each parses whole with
// its class, L2CAP's PSM 0x17 and AVCTP 1.0 in the protocol list, the
// profile version, the supported categories, the names and the public
// browse group.
#include <gtest/gtest.h>

#include <string>

#include "stack/sdp/testing/sdp_blackbox.h"

#include "stack/avrc/avrc_api.h"
#include "stack/sdp/sdp_int.h"

namespace {

TEST(AvrcRecordBlackbox, TargetAndControllerRecordsParseWithTheirAttributes) {
  sdp_cb = tSDP_CB{};
  AVRC_Init();
  struct Case {
    uint16_t uuid;
    const char *name, *provider;
    uint16_t categories;
  } cases[] = {
      {0x110C, "AV Remote Control Target", "Quendil", 0x0102},
      {0x110E, "AV Remote Control", nullptr, 0x0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    const UINT32 h = SDP_CreateRecord();
    ASSERT_EQ(AVRC_SUCCESS, AVRC_AddRecord(c.uuid, c.name, c.provider, c.categories, h));
    sdp_record_t* rec = sdp_blackbox::parse(h);
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(c.uuid, sdp_blackbox::only_class(rec));
    sdp_list_t* protos = nullptr;
    ASSERT_EQ(0, sdp_get_access_protos(rec, &protos));
    EXPECT_EQ(0x17, sdp_get_proto_port(protos, L2CAP_UUID));
    sdp_data_t* avctp = sdp_get_proto_desc(protos, AVCTP_UUID);
    ASSERT_NE(nullptr, avctp);
    EXPECT_EQ(0x0100, avctp->val.uint16);
    sdp_blackbox::free_protos(protos);
    const sdp_blackbox::Profile pd = sdp_blackbox::only_profile(rec);
    EXPECT_EQ(0x110E, pd.uuid);
    EXPECT_EQ(0x0100, pd.version);
    sdp_data_t* d = sdp_data_get(rec, SDP_ATTR_SUPPORTED_FEATURES);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(c.categories, d->val.uint16);
    d = sdp_data_get(rec, SDP_ATTR_SVCNAME_PRIMARY);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(c.name, std::string(d->val.str));
    d = sdp_data_get(rec, SDP_ATTR_PROVNAME_PRIMARY);
    if (c.provider) {
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(c.provider, std::string(d->val.str));
    } else {
      EXPECT_EQ(nullptr, d);
    }
    sdp_list_t* groups = nullptr;
    ASSERT_EQ(0, sdp_get_browse_groups(rec, &groups));
    ASSERT_EQ(1, sdp_list_len(groups));
    EXPECT_EQ(0x1002, static_cast<uuid_t*>(groups->data)->value.uuid16);
    sdp_list_free(groups, free);
    sdp_record_free(rec);
  }
}

}  // namespace
