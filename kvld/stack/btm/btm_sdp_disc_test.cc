#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack/btm/testing/btm_test_util.h"
#include "stack/btu/stack_call_record.h"

using btm_test::Addr;

namespace {

int g_done = 0;
int g_status = -1;
void on_done(void* p) {
  g_done++;
  g_status = p ? *static_cast<UINT16*>(p) : -2;
}

class DiscTest : public btm_test::BtmFixture {
 protected:
  void SetUp() override {
    BtmFixture::SetUp();
    g_done = 0;
    g_status = -1;
  }
  // An inquiry database entry; with services, a complete 16-bit list.
  void peer(UINT8 n, std::vector<UINT16> services) {
    tINQ_DB_ENT& e = btm_cb.btm_inq_vars.inq_db[n];
    e.in_use = TRUE;
    std::memcpy(e.inq_info.results.remote_bd_addr, Addr(n).a, 6);
    e.inq_info.results.eir_complete_list = !services.empty();
    for (UINT16 u : services) BTM_AddEirService(e.inq_info.results.eir_uuid, u);
  }
  void want(UINT16 uuid) {
    tSDP_UUID_VALUE u{};
    u.len = 2;
    u.uu.uuid16 = uuid;
    BTM_SetDiscoveryParams(1, &u, 0, nullptr);
  }
  std::vector<std::string> searches() { return calls("SDP_ServiceSearchRequest"); }
};

TEST_F(DiscTest, ParametersAreCut) {
  tSDP_UUID_VALUE u[5] = {};
  UINT16 attrs[20] = {};
  BTM_SetDiscoveryParams(5, u, 20, attrs);
  EXPECT_EQ(3, btm_cb.btm_disc_vars.num_uuid);
  EXPECT_EQ(15, btm_cb.btm_disc_vars.num_attr);
}

TEST_F(DiscTest, PeersWhoseEirLacksTheServiceAreSkipped) {
  want(0x1105);
  peer(0, {0x110B});          // complete list without OPP: skipped
  peer(1, {});                // no EIR: searched
  peer(2, {0x1105, 0x110B});  // has it: searched
  stack_call_take();
  EXPECT_EQ(BTM_CMD_STARTED, BTM_StartDiscovery(on_done, Addr(0)));
  EXPECT_EQ(1, g_done);  // done at once
  EXPECT_EQ(0, g_status);
  EXPECT_TRUE(searches().empty());

  EXPECT_EQ(BTM_CMD_STARTED, BTM_StartDiscovery(on_done, nullptr));
  EXPECT_EQ(BTM_BUSY, BTM_StartDiscovery(on_done, nullptr));
  EXPECT_EQ((std::vector<std::string>{"SDP_ServiceSearchRequest 11:22:33:44:55:01"}), searches());
  btm_disc_compl_cb(0);
  EXPECT_EQ((std::vector<std::string>{"SDP_ServiceSearchRequest 11:22:33:44:55:02"}), searches());
  btm_disc_compl_cb(0);
  EXPECT_EQ(2, g_done);
  EXPECT_EQ(0, g_status);
}

TEST_F(DiscTest, AFullDatabaseEndsTheWalkAndFailuresAreReported) {
  want(0x1105);
  peer(0, {});
  peer(1, {});
  EXPECT_EQ(BTM_CMD_STARTED, BTM_StartDiscovery(on_done, nullptr));
  btm_disc_compl_cb(0xFFF4);
  EXPECT_EQ(1, g_done);
  EXPECT_EQ(0xFFF4, g_status);
  EXPECT_EQ(1u, searches().size());
  // No UUIDs wanted: every peer is passed over.
  BTM_SetDiscoveryParams(0, nullptr, 0, nullptr);
  EXPECT_EQ(BTM_CMD_STARTED, BTM_StartDiscovery(on_done, nullptr));
  EXPECT_EQ(2, g_done);
  // A search that cannot start leaves the discovery idle, callback not called.
  want(0x1105);
  stack_call_set_result("SDP_ServiceSearchRequest", 0);
  EXPECT_EQ(BTM_ERR_PROCESSING, BTM_StartDiscovery(on_done, Addr(5)));
  EXPECT_EQ(2, g_done);
  stack_call_set_result("SDP_ServiceSearchRequest", 1);
  EXPECT_EQ(BTM_CMD_STARTED, BTM_StartDiscovery(on_done, Addr(5)));
  btm_discovery_db_reset();  // a reset ends it with a null status
  EXPECT_EQ(-2, g_status);
  btm_clr_inq_db(nullptr);
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_StartDiscovery(on_done, nullptr));
}

TEST_F(DiscTest, SerialPortRecord) {
  const UINT8 uuid[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                          0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  stack_call_take();
  UINT32 h = BTM_AddSDPRecord(uuid, "COM", 3);
  ASSERT_NE(0xFFFFFFFFu, h);
  auto c = calls("SDP_");
  ASSERT_EQ(5u, c.size());
  EXPECT_NE(std::string::npos, c[1].find("100 3:3"));
  EXPECT_NE(std::string::npos, c[2].find(" 1 3/10/0000110100001000800000805f9b34fb"));
  EXPECT_NE(std::string::npos, c[3].find(" 100 4 4 COM"));
  EXPECT_NE(std::string::npos, c[4].find(" 5 1002"));
  EXPECT_EQ(TRUE, BTM_DelSDPRecord(h));
  EXPECT_EQ(0xFFFFFFFFu, BTM_DelSDPRecord(0xFFFFFFFFu));
  stack_call_set_result("SDP_AddAttribute", 0);
  EXPECT_EQ(0xFFFFFFFFu, BTM_AddSDPRecord(uuid, "COM", 3));
}

}  // namespace
