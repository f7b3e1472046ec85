// The records of dial-up networking, fax and the serial port, byte for
// byte, and the security registration of a connect.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/dun/dun_api.h"
#include "stack/sdp/sdp_int.h"

namespace {

using Bytes = std::vector<UINT8>;

class DunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdp_cb = tSDP_CB{};
    sdp_cb.trace_level = 5;
    DUN_Init();
  }
  static Bytes read(UINT32 h) {
    UINT8 out[1000];
    INT32 len = sizeof out;
    INT32 at = SDP_ReadRecord(h, out, &len);
    if (at < 0) return {};
    return Bytes(out + at, out + at + len);
  }
  static std::vector<UINT16> ids(UINT32 h) {
    std::vector<UINT16> v;
    const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
    for (UINT16 i = 0; r && i < r->attr_count; ++i) v.push_back(r->attribute[i].id);
    return v;
  }
};

TEST_F(DunTest, DialUpRecordBytes) {
  UINT32 h = SDP_CreateRecord();
  ASSERT_EQ(DUN_SUCCESS, DUN_AddRecord(UUID_SERVCLASS_DIALUP_NETWORKING, "Dial-up", 2, 0x000E, h));
  const Bytes want = {
      0x35, 0x48,                                                     // the record
      0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00,                 // handle
      0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x03,                 // class: dial-up networking
      0x09, 0x00, 0x04, 0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00,     // L2CAP
      0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x02,                       // RFCOMM channel 2
      0x09, 0x00, 0x05, 0x35, 0x03, 0x19, 0x10, 0x02,                 // public browse root
      0x09, 0x00, 0x09, 0x35, 0x08, 0x35, 0x06, 0x19, 0x11, 0x03, 0x09, 0x01, 0x00,  // profile 1.0
      0x09, 0x01, 0x00, 0x25, 0x08, 'D', 'i', 'a', 'l', '-', 'u', 'p', 0x00,          // name with its zero
      0x09, 0x03, 0x05, 0x28, 0x00,                                   // audio feedback: no (bit 0 clear)
  };
  EXPECT_EQ(want, read(h));
}

TEST_F(DunTest, FaxAndSerialPortAttributes) {
  UINT32 fax = SDP_CreateRecord();
  ASSERT_EQ(DUN_SUCCESS, DUN_AddRecord(UUID_SERVCLASS_FAX, nullptr, 4, 0x000F, fax));
  EXPECT_EQ((std::vector<UINT16>{0x0000, 0x0001, 0x0004, 0x0005, 0x0009, 0x0302, 0x0303, 0x0304, 0x0305}), ids(fax));
  Bytes r = read(fax);
  // Every feature boolean is TRUE.
  size_t found = 0;
  for (size_t i = 0; i + 4 < r.size(); ++i)
    if (r[i] == 0x09 && r[i + 1] == 0x03 && r[i + 3] == 0x28 && r[i + 4] == 0x01) ++found;
  EXPECT_EQ(4u, found);
  UINT32 spp = SDP_CreateRecord();
  ASSERT_EQ(DUN_SUCCESS, DUN_AddRecord(0x1101, "COM", 1, 0x000F, spp));
  EXPECT_EQ((std::vector<UINT16>{0x0000, 0x0001, 0x0004, 0x0005, 0x0100}), ids(spp));
  // A handle that is no record: every add fails.
  EXPECT_EQ(DUN_FAIL, DUN_AddRecord(UUID_SERVCLASS_DIALUP_NETWORKING, "x", 1, 0, 0x30000));
}

TEST_F(DunTest, ConnectRegistersTheServiceIdOfItsUuid) {
  GKI_init();
  btm_init();
  struct Case {
    UINT16 uuid;
    UINT8 id;
  };
  for (const Case& c : {Case{0x1101, 1}, Case{UUID_SERVCLASS_DIALUP_NETWORKING, 3}, Case{UUID_SERVCLASS_FAX, 11}}) {
    BTM_SecClrService(0);
    const BD_ADDR peer = {1, 2, 3, 4, 5, 6};
    UINT16 h = 0;
    // Channel 31 does not exist: RFCOMM refuses after the registration.
    EXPECT_EQ(DUN_FAIL, DUN_Connect(c.uuid, peer, 31, 0, 0, &h, nullptr));
    bool found = false;
    for (const tBTM_SEC_SERV_REC& s : btm_cb.sec.sec_serv_rec)
      if ((s.security_flags & BTM_SEC_IN_USE) && s.service_id == c.id && s.psm == 3 && s.orig_mx_chan_id == 31)
        found = true;
    EXPECT_TRUE(found) << c.uuid;
  }
}

}  // namespace
