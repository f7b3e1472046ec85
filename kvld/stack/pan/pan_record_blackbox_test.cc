// PAN's three service records read by an independent SDP parser used as a
// black box (the system's libbluetooth): each parses whole with its class,
// L2CAP's PSM 0x0F, BNEP in the protocol list, the profile version, the
// name and description, the security description and, for the NAP, the
// network access type and rate.
#include <gtest/gtest.h>

#include <string>

// The system headers first: their names clash with ours if they come after.
#include "stack/sdp/testing/sdp_blackbox.h"

#include "stack/pan/testing/pan_fixture.h"

namespace {

class PanRecordBlackbox : public PanFixture {};

TEST_F(PanRecordBlackbox, EachRoleRecordParsesWithItsAttributes) {
  const UINT8 levels[3] = {0, 1, 1};
  ASSERT_EQ(PAN_SUCCESS, PAN_SetRole(PAN_ROLE_CLIENT | PAN_ROLE_GN_SERVER | PAN_ROLE_NAP_SERVER, levels, nullptr,
                                     nullptr, nullptr));
  struct Case {
    UINT32 handle;
    uint16_t uuid;
    const char *name, *desc;
    uint16_t security;
  } cases[] = {
      {pan_cb.pan_user_sdp_handle, 0x1115, "PAN User Service", "Laptop's PANU", 0},
      {pan_cb.pan_gn_sdp_handle, 0x1117, "Group Network Service", "Quendil GN", 1},
      {pan_cb.pan_nap_sdp_handle, 0x1116, "Network Access Point Service", "Public NAP", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdp_record_t* rec = sdp_blackbox::parse(c.handle);
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(c.uuid, sdp_blackbox::only_class(rec));
    sdp_list_t* protos = nullptr;
    ASSERT_EQ(0, sdp_get_access_protos(rec, &protos));
    EXPECT_EQ(0x0F, sdp_get_proto_port(protos, L2CAP_UUID));
    EXPECT_NE(nullptr, sdp_get_proto_desc(protos, BNEP_UUID));
    sdp_blackbox::free_protos(protos);
    const sdp_blackbox::Profile pd = sdp_blackbox::only_profile(rec);
    EXPECT_EQ(c.uuid, pd.uuid);
    EXPECT_EQ(0x0100, pd.version);
    sdp_data_t* d = sdp_data_get(rec, SDP_ATTR_SVCNAME_PRIMARY);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(c.name, std::string(d->val.str));
    d = sdp_data_get(rec, SDP_ATTR_SVCDESC_PRIMARY);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(c.desc, std::string(d->val.str));
    d = sdp_data_get(rec, SDP_ATTR_SECURITY_DESC);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(c.security, d->val.uint16);
    d = sdp_data_get(rec, SDP_ATTR_NET_ACCESS_TYPE);
    if (c.uuid == 0x1116) {
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(5, d->val.uint16);
      d = sdp_data_get(rec, SDP_ATTR_MAX_NET_ACCESSRATE);
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(1250000u, d->val.uint32);
    } else {
      EXPECT_EQ(nullptr, d);
    }
    sdp_record_free(rec);
  }
}

}  // namespace
