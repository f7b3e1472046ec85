// GOEP's records in the local database (their attributes and bytes), the
// parameter checks, a refused attribute leaving no record behind, the
// security name cut, and the status names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gki/gki.h"
#include "stack/btm/btm_int.h"
#include "stack/goep/goep_api.h"
#include "stack/sdp/sdp_int.h"

namespace {

using Bytes = std::vector<UINT8>;

Bytes attr(UINT32 h, UINT16 id) {
  const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
  const tSDP_LOCAL_ATTRIBUTE* a = r ? sdp_db_find_attr_in_rec(r, id, id) : nullptr;
  if (!a) return {};
  return Bytes(r->value_pad + a->value_at, r->value_pad + a->value_at + a->len);
}

std::vector<UINT16> ids(UINT32 h) {
  std::vector<UINT16> v;
  const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
  for (UINT16 i = 0; r && i < r->attr_count; ++i) v.push_back(r->attribute[i].id);
  return v;
}

class GoepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdp_cb = tSDP_CB{};
    GOEP_Init();
  }
};

TEST_F(GoepTest, RecordsHoldTheirAttributes) {
  const UINT16 cls[] = {0x1106};
  struct Case {
    const char* what;
    bool l2cap;
    const char* name;
    UINT16 chan;  // server channel or PSM
    UINT16 version;
    std::vector<UINT16> ids;
    Bytes proto;
  };
  // Values as the database holds them: without their outer header.
  const Bytes rfc = {0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x05,
                     0x35, 0x03, 0x19, 0x00, 0x08};
  const Bytes l2c = {0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x03, 0x19, 0x00, 0x08};
  const std::vector<Case> cases = {
      {"RFCOMM, name, version", false, "FTP", 5, 0x0102, {0x0000, 0x0001, 0x0004, 0x0005, 0x0009, 0x0100}, rfc},
      {"RFCOMM, no name, no version", false, "", 5, 0, {0x0000, 0x0001, 0x0004, 0x0005}, rfc},
      {"L2CAP, PSM 0x1001", true, "FTP", 0x1001, 0x0102, {0x0000, 0x0001, 0x0004, 0x0005, 0x0009, 0x0100, 0x0200}, l2c},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sdp_cb = tSDP_CB{};
    UINT32 h = 0;
    tGOEP_STATUS s = c.l2cap ? GOEP_Register2(c.name, &h, c.chan, 1, cls, 0x1106, c.version)
                             : GOEP_Register(c.name, &h, UINT8(c.chan), 1, cls, 0x1106, c.version);
    ASSERT_EQ(GOEP_SUCCESS, s);
    ASSERT_NE(0u, h);
    EXPECT_EQ(c.ids, ids(h));
    EXPECT_EQ(c.proto, attr(h, 0x0004));
    EXPECT_EQ((Bytes{0x19, 0x11, 0x06}), attr(h, 0x0001));
    EXPECT_EQ((Bytes{0x19, 0x10, 0x02}), attr(h, 0x0005));
    if (c.name[0]) {
      EXPECT_EQ((Bytes{'F', 'T', 'P', 0}), attr(h, 0x0100));
    }
    if (c.l2cap) {
      EXPECT_EQ((Bytes{0x10, 0x01}), attr(h, 0x0200));
    }
  }
}

TEST_F(GoepTest, BadParametersAndRefusedAttributes) {
  const UINT16 cls[] = {0x1106};
  UINT32 h = 0;
  EXPECT_EQ(GOEP_INVALID_PARAM, GOEP_Register("x", &h, 0, 1, cls, 0x1106, 0x0100));
  EXPECT_EQ(GOEP_INVALID_PARAM, GOEP_Register("x", nullptr, 3, 1, cls, 0x1106, 0x0100));
  for (UINT16 psm : {UINT16(0x1000), UINT16(0x0101)}) EXPECT_EQ(GOEP_INVALID_PARAM, GOEP_Register2("x", &h, psm, 1, cls, 0, 0));
  EXPECT_EQ(0u, ids(0x10000).size());
  // A name the database refuses is reported and leaves no record behind.
  const std::string huge(SDP_MAX_ATTR_LEN + 10, 'n');
  EXPECT_EQ(GOEP_ERROR, GOEP_Register(huge.c_str(), &h, 3, 1, cls, 0x1106, 0x0100));
  EXPECT_EQ(nullptr, sdp_db_find_record(h));
  EXPECT_EQ(GOEP_INVALID_PARAM, GOEP_AddProtoLists(0, 3));
  ASSERT_EQ(GOEP_SUCCESS, GOEP_Register("x", &h, 3, 1, cls, 0x1106, 0x0100));
  EXPECT_EQ(GOEP_SUCCESS, GOEP_AddProtoLists(h, 7));
  EXPECT_EQ((Bytes{0x35, 0x11, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x07,
                   0x35, 0x03, 0x19, 0x00, 0x08}),
            attr(h, 0x000D));
}

TEST_F(GoepTest, SecurityNameIsCutAndStatusNames) {
  btm_cb.sec = tBTM_SEC_CB{};
  const std::string name30(30, 'a');
  ASSERT_TRUE(GOEP_SetSecurityLevel(FALSE, (name30 + "").c_str(), 40, 0, 9));
  ASSERT_TRUE(GOEP_SetSecurityLevel(TRUE, nullptr, 41, 0, 10));
  bool seen = false;
  for (const tBTM_SEC_SERV_REC& r : btm_cb.sec.sec_serv_rec)
    if (r.service_id == 40) {
      seen = true;
      EXPECT_EQ(std::string(21, 'a'), std::string(r.term_service_name));
      EXPECT_EQ(3u, r.psm);
      EXPECT_EQ(9u, r.term_mx_chan_id);
    }
  EXPECT_TRUE(seen);
  const std::vector<std::pair<UINT8, std::string>> names = {{0, "GOEP_SUCCESS (0x00)"},
                                                            {1, "GOEP_ERROR (0x01)"},
                                                            {2, "GOEP_RESOURCES (0x02)"},
                                                            {3, "GOEP_INVALID_PARAM (0x03)"},
                                                            {7, "UNKNOWN GOEP ERROR"}};
  for (const auto& [s, n] : names) EXPECT_EQ(n, GOEP_ErrorName(s));
  void* p = GKI_getbuf(10);
  GOEP_FreeBuf(&p);
  EXPECT_EQ(nullptr, p);
  GOEP_FreeBuf(&p);
}

}  // namespace
