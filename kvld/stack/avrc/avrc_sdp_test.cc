// AVRCP's service records byte for byte, and discovery of a peer's record
// through our SDP client and server across the simulated air: the default
// attribute list, one search at a time, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stack/avrc/avrc_api.h"
#include "stack/sdp/testing/sdp_test_util.h"

namespace {

using sdp_test::Bytes;
using sdp_test::kB;
using sdp_test::local_attr;

// Checks the records that AVRC_AddRecord builds against literal bytes, then searches for them
// through AVRC_FindService. The searches run only while pump() carries the simulated traffic, so a
// test can look at the state between the start of a search and its end. Completion reaches the
// tests through on_found, which appends each status to a list that SetUp empties; the length of
// the list tells how many searches have finished.
std::vector<UINT16> g_status;
void on_found(UINT16 status) { g_status.push_back(status); }

// Builds the stored form of a text attribute: the type byte, the characters, then the NUL left
// over from the zero fill. "AB" becomes the type, 41, 42, 00, which is why the size is length + 2.
Bytes text(const std::string& s) {
  Bytes b(s.size() + 2, 0);
  b[0] = TEXT_STR_DESC_TYPE;
  std::copy(s.begin(), s.end(), b.begin() + 1);
  return b;
}

class AvrcSdp : public sdp_test::SdpFixture {
 protected:
  void SetUp() override {
    SdpFixture::SetUp();
    AVRC_Init();
    g_status.clear();
  }
  tSDP_DISC_DATABASE* db() { return reinterpret_cast<tSDP_DISC_DATABASE*>(db_mem); }
  // Raw storage that db() casts to a discovery database, hence the explicit alignment. The found
  // records lie in it too, so pointers into it hold until the next search reuses it.
  alignas(8) UINT8 db_mem[3000];
};

TEST_F(AvrcSdp, TargetAndControllerRecordsByteForByte) {
  // Two inner sequences of six bytes each (35 06), both a 16-bit UUID (19) followed by a 16-bit
  // number (09): L2CAP 0x0100 with PSM 0x0017, then AVCTP 0x0017 with version 0x0100.
  const Bytes proto = {DATA_ELE_SEQ_DESC_TYPE, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x17,
                       0x35, 0x06, 0x19, 0x00, 0x17, 0x09, 0x01, 0x00};
  // Both cases expect this one profile entry: 0x110E with version 0x0100, also in the target's
  // record.
  const Bytes profile = {DATA_ELE_SEQ_DESC_TYPE, 0x35, 0x06, 0x19, 0x11, 0x0E, 0x09, 0x01, 0x00};
  const Bytes browse = {DATA_ELE_SEQ_DESC_TYPE, 0x19, 0x10, 0x02};
  struct Case {
    UINT16 uuid;
    const char *name, *provider;
    UINT16 categories;
  } cases[] = {
      {UUID_SERVCLASS_AV_REM_CTRL_TARGET, "AV Remote Control Target", "Quendil", 0x0102},
      {UUID_SERVCLASS_AV_REMOTE_CONTROL, nullptr, nullptr, 0x0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    const UINT32 h = SDP_CreateRecord();
    ASSERT_NE(0u, h);
    ASSERT_EQ(AVRC_SUCCESS, AVRC_AddRecord(c.uuid, c.name, c.provider, c.categories, h));
    // The high byte can be the literal 0x11 because both classes, 0x110C and 0x110E, share it.
    EXPECT_EQ((Bytes{DATA_ELE_SEQ_DESC_TYPE, 0x19, 0x11, UINT8(c.uuid)}), local_attr(h, ATTR_ID_SERVICE_CLASS_ID_LIST));
    EXPECT_EQ(proto, local_attr(h, ATTR_ID_PROTOCOL_DESC_LIST));
    EXPECT_EQ(profile, local_attr(h, ATTR_ID_BT_PROFILE_DESC_LIST));
    EXPECT_EQ((Bytes{UINT_DESC_TYPE, UINT8(c.categories >> 8), UINT8(c.categories)}),
              local_attr(h, ATTR_ID_SUPPORTED_FEATURES));
    // An attribute that was never added reads back as empty bytes, which is what a null name must
    // give.
    EXPECT_EQ(c.name ? text(c.name) : Bytes{}, local_attr(h, ATTR_ID_SERVICE_NAME));
    EXPECT_EQ(c.provider ? text(c.provider) : Bytes{}, local_attr(h, ATTR_ID_PROVIDER_NAME));
    EXPECT_EQ(browse, local_attr(h, ATTR_ID_BROWSE_GROUP_LIST));
  }
}

TEST_F(AvrcSdp, AddRecordRefusesOtherClassesAndReportsAFailedStep) {
  const UINT32 h = SDP_CreateRecord();
  EXPECT_EQ(AVRC_BAD_PARAM, AVRC_AddRecord(0x1108, "x", nullptr, 1, h));
  // The class is checked before the first attribute is written, so a refused call leaves the
  // record untouched.
  EXPECT_TRUE(local_attr(h, ATTR_ID_SERVICE_CLASS_ID_LIST).empty());
  // A record handle the database does not know: every step fails.
  EXPECT_EQ(AVRC_FAIL, AVRC_AddRecord(UUID_SERVCLASS_AV_REM_CTRL_TARGET, "x", "y", 1, h + 7));
}

TEST_F(AvrcSdp, FindServiceRefusesBadParametersAndASecondSearch) {
  tAVRC_SDP_DB_PARAMS p{sizeof db_mem, db(), 0, nullptr};
  tAVRC_SDP_DB_PARAMS no_db{sizeof db_mem, nullptr, 0, nullptr};
  EXPECT_EQ(AVRC_BAD_PARAM, AVRC_FindService(0x1108, kB, &p, on_found));
  EXPECT_EQ(AVRC_BAD_PARAM, AVRC_FindService(UUID_SERVCLASS_AV_REM_CTRL_TARGET, kB, nullptr, on_found));
  EXPECT_EQ(AVRC_BAD_PARAM, AVRC_FindService(UUID_SERVCLASS_AV_REM_CTRL_TARGET, kB, &no_db, on_found));
  EXPECT_EQ(AVRC_BAD_PARAM, AVRC_FindService(UUID_SERVCLASS_AV_REM_CTRL_TARGET, kB, &p, nullptr));
  // A database too small to initialise fails and leaves no search running.
  tAVRC_SDP_DB_PARAMS tiny{8, db(), 0, nullptr};
  EXPECT_EQ(AVRC_FAIL, AVRC_FindService(UUID_SERVCLASS_AV_REM_CTRL_TARGET, kB, &tiny, on_found));
  // No connection block for the search: not started, and no search counts
  // as running afterwards.
  for (tSDP_CONN_BLOCK& c : sdp_cb.ccb) c.conn_phase = SDP_STATE_CONNECTED;
  EXPECT_EQ(AVRC_FAIL, AVRC_FindService(UUID_SERVCLASS_AV_REM_CTRL_TARGET, kB, &p, on_found));
  for (tSDP_CONN_BLOCK& c : sdp_cb.ccb) c.conn_phase = SDP_STATE_IDLE;
  // Starting now also shows that none of the refusals above left a search marked as running.
  ASSERT_EQ(AVRC_SUCCESS, AVRC_FindService(UUID_SERVCLASS_AV_REM_CTRL_TARGET, kB, &p, on_found));
  // Nothing has been pumped yet, so the first search is still open and the second one is turned
  // away.
  EXPECT_EQ(AVRC_NO_RESOURCES, AVRC_FindService(UUID_SERVCLASS_AV_REMOTE_CONTROL, kB, &p, on_found));
  pump();
  ASSERT_EQ(1u, g_status.size());
  // This test adds no AVRCP record, so the search ends with its callback called and nothing in the
  // database.
  EXPECT_EQ(nullptr, SDP_FindServiceInDb(db(), UUID_SERVCLASS_AV_REM_CTRL_TARGET, nullptr));
  // The slot is free again once the callback has run.
  EXPECT_EQ(AVRC_SUCCESS, AVRC_FindService(UUID_SERVCLASS_AV_REMOTE_CONTROL, kB, &p, on_found));
  pump();
  EXPECT_EQ(2u, g_status.size());
}

TEST_F(AvrcSdp, FindServiceReadsThePeersRecordWithTheDefaultAttributes) {
  const UINT32 tg = SDP_CreateRecord(), ct = SDP_CreateRecord();
  ASSERT_EQ(AVRC_SUCCESS, AVRC_AddRecord(UUID_SERVCLASS_AV_REM_CTRL_TARGET, "Target", "Quendil", 0x0003, tg));
  ASSERT_EQ(AVRC_SUCCESS, AVRC_AddRecord(UUID_SERVCLASS_AV_REMOTE_CONTROL, "Controller", nullptr, 0x0001, ct));
  struct Case {
    UINT16 uuid, other, categories;
    const char* name;
    bool other_found;
  } cases[] = {
      {UUID_SERVCLASS_AV_REM_CTRL_TARGET, UUID_SERVCLASS_AV_REMOTE_CONTROL, 0x0003, "Target", false},
      // The target's profile descriptor names 0x110E, so a search for the
      // controller class brings the target record too.
      {UUID_SERVCLASS_AV_REMOTE_CONTROL, UUID_SERVCLASS_AV_REM_CTRL_TARGET, 0x0001, "Controller", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    // on_found appends, so without this the second case would see two statuses where it expects
    // one.
    g_status.clear();
    tAVRC_SDP_DB_PARAMS p{sizeof db_mem, db(), 0, nullptr};
    ASSERT_EQ(AVRC_SUCCESS, AVRC_FindService(c.uuid, kB, &p, on_found));
    // p went in with no attributes and a null list; the call fills the default list into the
    // caller's own structure.
    ASSERT_EQ(AVRC_NUM_ATTR, p.num_attr);
    EXPECT_EQ((std::vector<UINT16>{0x0001, 0x0004, 0x0009, 0x0100, 0x0311, 0x0102}),
              std::vector<UINT16>(p.p_attrs, p.p_attrs + p.num_attr));
    pump();
    ASSERT_EQ((std::vector<UINT16>{SDP_SUCCESS}), g_status);
    tSDP_DISC_REC* r = SDP_FindServiceInDb(db(), c.uuid, nullptr);
    ASSERT_NE(nullptr, r);
    // Continuing from the record just found yields nothing, so the class matched exactly one
    // record.
    EXPECT_EQ(nullptr, SDP_FindServiceInDb(db(), c.uuid, r));
    EXPECT_EQ(c.other_found, SDP_FindServiceInDb(db(), c.other, nullptr) != nullptr);
    tSDP_PROTO_ELEMENT e{};
    ASSERT_TRUE(SDP_FindProtocolListElemInRec(r, UUID_PROTOCOL_L2CAP, &e));
    EXPECT_EQ(AVCT_PSM, e.params[0]);
    ASSERT_TRUE(SDP_FindProtocolListElemInRec(r, UUID_PROTOCOL_AVCTP, &e));
    EXPECT_EQ(0x0100, e.params[0]);
    UINT16 version = 0;
    ASSERT_TRUE(SDP_FindProfileVersionInRec(r, UUID_SERVCLASS_AV_REMOTE_CONTROL, &version));
    EXPECT_EQ(0x0100, version);
    tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(r, ATTR_ID_SUPPORTED_FEATURES);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(c.categories, a->attr_val.u16);
    a = SDP_FindAttributeInRec(r, ATTR_ID_SERVICE_NAME);
    ASSERT_NE(nullptr, a);
    // The value can be compared as a C string because the record stores the terminating NUL.
    EXPECT_EQ(std::string(c.name), reinterpret_cast<const char*>(sdp_disc_attr_bytes(a)));
    // The browse group list was not asked for.
    EXPECT_EQ(nullptr, SDP_FindAttributeInRec(r, ATTR_ID_BROWSE_GROUP_LIST));
  }
}

}  // namespace
