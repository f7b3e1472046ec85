// GOEP's records in the local database (their attributes and bytes), the
// parameter checks, a refused attribute leaving no record behind, the
// security name cut, the status names, and the messages and file call-in
// answers the stack task receives.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/goep/goep_api.h"
#include "stack/hci/testing/hci_test_util.h"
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
  // A name too long for the record is cut to what is left of it, so the
  // profile list behind it is refused: reported, and no record is left.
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

// Each attribute the database refuses fails the registration and deletes
// the record. The record's value area takes SDP_MAX_PAD_LEN - 1 bytes, 4 of
// them the record handle; the service class list and the name are sized to
// leave just too little room for the attribute under test. (The 2-byte PSM
// cannot be refused alone: with 16-bit classes the area before it holds
// 14 + 3n bytes, never 348 or 349.)
TEST_F(GoepTest, EachRefusedAttributeFailsAndLeavesNoRecord) {
  struct Case {
    const char* what;
    bool l2cap;
    size_t classes;
    size_t name_len;
    UINT16 version;
  };
  const std::vector<Case> cases = {
      // 4 + 3 + 17 + 318 = 342 used: the 8-byte profile list does not fit,
      // the 3-byte browse list behind it would.
      {"profile list refused alone", false, 1, 317, 0x0102},
      // 4 + 3 + 10 + 2 + 327 = 346 used.
      {"profile list refused alone, L2CAP", true, 1, 326, 0x0102},
      // 4 + 3 * 110 + 17 = 351 bytes: the protocol list does not fit.
      {"protocol list refused", false, 110, 0, 0x0102},
      // 4 + 3 * 111 + 10 + 2 = 349: the browse list does not fit.
      {"browse list refused, L2CAP", true, 111, 0, 0},
      {"service class list too long", false, 134, 0, 0x0102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sdp_cb = tSDP_CB{};
    const std::vector<UINT16> cls(c.classes, 0x1106);
    const std::string name(c.name_len, 'n');
    UINT32 h = 0;
    tGOEP_STATUS s = c.l2cap ? GOEP_Register2(name.c_str(), &h, 0x1001, UINT8(cls.size()), cls.data(), 0x1106, c.version)
                             : GOEP_Register(name.c_str(), &h, 5, UINT8(cls.size()), cls.data(), 0x1106, c.version);
    EXPECT_EQ(GOEP_ERROR, s);
    EXPECT_NE(0u, h);
    EXPECT_EQ(nullptr, sdp_db_find_record(h));
  }
  // 4 + 3 + 17 + 314 + 8 + 3 = 349: a record that just fits is kept whole.
  sdp_cb = tSDP_CB{};
  const UINT16 one[] = {0x1106};
  UINT32 h = 0;
  EXPECT_EQ(GOEP_SUCCESS, GOEP_Register(std::string(313, 'n').c_str(), &h, 5, 1, one, 0x1106, 0x0102));
  EXPECT_EQ((Bytes{0x35, 0x06, 0x19, 0x11, 0x06, 0x09, 0x01, 0x02}), attr(h, 0x0009));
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

// Messages and answers as the stand-in stack task finds them in its
// mailbox 0. The answers go to a class with a handler that keeps their
// raw bytes, header included.
std::mutex g_mu;
std::vector<Bytes> g_answers;

void keep_answer(BT_HDR* p) {
  const UINT8* b = reinterpret_cast<const UINT8*>(p);
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_answers.emplace_back(b, b + GKI_get_buf_size(p));
  }
  GKI_freebuf(p);
}

class GoepMsgTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    {
      std::lock_guard<std::mutex> g(g_mu);
      g_answers.clear();
    }
    btu_register_event_range(0x7100, keep_answer);
  }
  void TearDown() override {
    btu_deregister_event_range(0x7100);
    hci_test::StackFixture::TearDown();
  }
  std::vector<Bytes> wait_answers(size_t n) {
    kvl_test::wait_for([&] {
      std::lock_guard<std::mutex> g(g_mu);
      return g_answers.size() >= n;
    });
    std::lock_guard<std::mutex> g(g_mu);
    return g_answers;
  }
};

TEST_F(GoepMsgTest, SendMsgReachesTheStackTask) {
  GOEP_SendMsg(nullptr);
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE + 8));
  ASSERT_NE(nullptr, p);
  *p = BT_HDR{0x6F05, 3, 2, 0};
  const UINT8 body[] = {0xEE, 0xEE, 0x0A, 0x0B, 0x0C};
  std::memcpy(p + 1, body, sizeof body);
  GOEP_SendMsg(p);
  ASSERT_TRUE(wait_received(1));
  const std::vector<hci_test::SentPacket> got = take_received();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0x6F05, got[0].event);
  EXPECT_EQ((Bytes{0x0A, 0x0B, 0x0C}), got[0].bytes);

  // A held packet goes back to its pool and the holder is cleared.
  void* held = GKI_getbuf(10);
  ASSERT_NE(nullptr, held);
  drain_tasks();  // the stand-in stack task frees the message it recorded
  const UINT16 free_before = GKI_poolfreecount(0);
  GOEP_FreeBuf(&held);
  EXPECT_EQ(nullptr, held);
  EXPECT_EQ(free_before + 1, GKI_poolfreecount(0));
  GOEP_FreeBuf(&held);
  GOEP_FreeBuf(nullptr);
  EXPECT_EQ(free_before + 1, GKI_poolfreecount(0));
}

// Each answer's bytes: the header (event, then len, offset and
// layer_specific all 0) and the fields little-endian at their aligned
// offsets, the gaps zero.
TEST_F(GoepMsgTest, FileAnswersHaveTheirLayout) {
  GOEP_OpenRsp(0x11223344, 0x5566, 0x8899AABB, 0x7101);
  GOEP_ReadRsp(0x11223344, 0x5566, 0xCCDD, 0x7102);
  GOEP_WriteRsp(0x11223344, 0x5566, 0x7103);
  GOEP_DirentryRsp(0x5566, 0x7104);
  GOEP_OpenRsp(0xFFFFFFFF, 0x0000, 0xFFFFFFFF, 0x7105);  // failed open, size unknown
  const std::vector<Bytes> want = {
      hci_test::hex("01 71 00 00 00 00 00 00  44 33 22 11  66 55  00 00  bb aa 99 88"),
      hci_test::hex("02 71 00 00 00 00 00 00  44 33 22 11  66 55  dd cc"),
      hci_test::hex("03 71 00 00 00 00 00 00  44 33 22 11  66 55  00 00"),
      hci_test::hex("04 71 00 00 00 00 00 00  66 55"),
      hci_test::hex("05 71 00 00 00 00 00 00  ff ff ff ff  00 00  00 00  ff ff ff ff"),
  };
  const std::vector<Bytes> got = wait_answers(want.size());
  ASSERT_EQ(want.size(), got.size());
  const size_t sizes[] = {20, 16, 16, 10, 20};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(sizes[i], want[i].size());
    ASSERT_GE(got[i].size(), want[i].size());
    EXPECT_EQ(hci_test::to_hex(want[i]), hci_test::to_hex(Bytes(got[i].begin(), got[i].begin() + want[i].size())));
  }
  EXPECT_TRUE(take_received().empty());
}

}  // namespace
