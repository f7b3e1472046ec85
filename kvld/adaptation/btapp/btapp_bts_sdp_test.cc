// The service records of Java server sockets, attribute by attribute as
// the local database holds them: classes, protocol lists with the
// socket's channel and OBEX, names only where given, profile versions,
// the phonebook's configuration bytes and the object push formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adaptation/btapp/btapp_bts.h"
#include "platform/gki/gki.h"
#include "stack/sdp/sdp_api.h"
#include "stack/sdp/sdp_int.h"

namespace {

using Bytes = std::vector<UINT8>;

// The value of attribute id in record h as the database holds it (a
// sequence without its own header); "none" when it is missing.
std::string attr(UINT32 h, UINT16 id) {
  const tSDP_LOCAL_RECORD* rec = sdp_db_find_record(h);
  if (!rec) return "no record";
  const tSDP_LOCAL_ATTRIBUTE* a = sdp_db_find_attr_in_rec(rec, id, id);
  if (!a) return "none";
  const UINT8* v = sdp_attr_value(rec, a);
  std::string s;
  char b[4];
  for (UINT32 i = 0; i < a->len; ++i) {
    std::snprintf(b, sizeof b, "%02x", v[i]);
    s += b;
  }
  return s;
}

class BtsSdp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GKI_init(); }
  void SetUp() override { sdp_init(); }
};

TEST_F(BtsSdp, EachBuilderMakesItsRecordOnTheSocketsChannel) {
  struct Case {
    const char* what;
    UINT32 (*build)(UINT8, const char*);
    const char* name;
    const char* cls;
    const char* protocols;
    const char* name_attr;
    const char* profile;
  } cases[] = {
      // L2CAP, RFCOMM channel 9, OBEX.
      {"ftp", bts_register_sdp_ftp, "", "191106", "3503190100350519000308093503190008", "none",
       "3506191106090100"},
      {"ftp named", bts_register_sdp_ftp, "Files", "191106", "3503190100350519000308093503190008",
       "46696c657300", "3506191106090100"},
      {"pbs", bts_register_sdp_pbs, "Book", "19112f", "3503190100350519000308093503190008", "426f6f6b00",
       "3506191130090101"},
      {"ops", bts_register_sdp_ops, "Push", "191105", "3503190100350519000308093503190008", "5075736800",
       "3506191105090100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UINT32 h = c.build(9, c.name);
    ASSERT_NE(0u, h);
    EXPECT_EQ(c.cls, attr(h, ATTR_ID_SERVICE_CLASS_ID_LIST));
    EXPECT_EQ(c.protocols, attr(h, ATTR_ID_PROTOCOL_DESC_LIST));
    EXPECT_EQ(c.name_attr, attr(h, ATTR_ID_SERVICE_NAME));
    EXPECT_EQ(c.profile, attr(h, ATTR_ID_BT_PROFILE_DESC_LIST));
    EXPECT_EQ("191002", attr(h, ATTR_ID_BROWSE_GROUP_LIST));
  }
}

TEST_F(BtsSdp, ServiceSpecificAttributes) {
  UINT32 pbs = bts_register_sdp_pbs(3, "Book");
  EXPECT_EQ("03", attr(pbs, 0x0311)) << "download and browsing";
  EXPECT_EQ("01", attr(pbs, 0x0314)) << "the local phonebook";
  UINT32 ops = bts_register_sdp_ops(4, "Push");
  EXPECT_EQ("08010802080308040805080608ff", attr(ops, 0x0303));
}

TEST_F(BtsSdp, TheSerialPortBuilderAnswersZeroAndLeavesItsRecord) {
  EXPECT_EQ(0u, bts_register_sdp_spp(5, "COM"));
  // The first record of the emptied database.
  UINT32 h = 0x10000;
  EXPECT_EQ("191101", attr(h, ATTR_ID_SERVICE_CLASS_ID_LIST));
  EXPECT_EQ("350319010035051900030805", attr(h, ATTR_ID_PROTOCOL_DESC_LIST));
  EXPECT_EQ("434f4d00", attr(h, ATTR_ID_SERVICE_NAME));
  EXPECT_EQ("none", attr(h, ATTR_ID_BT_PROFILE_DESC_LIST));
}

}  // namespace
