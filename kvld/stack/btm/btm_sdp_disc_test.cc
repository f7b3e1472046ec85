#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stack/btm/testing/btm_test_util.h"
#include "stack/sdp/sdp_int.h"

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
    sdp_init();
    g_done = 0;
    g_status = -1;
  }
  void TearDown() override {
    for (tSDP_CONN_BLOCK& c : sdp_cb.ccb)
      if (c.conn_phase != SDP_STATE_IDLE) sdpu_release_ccb(&c);
    BtmFixture::TearDown();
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
  // The peers SDP opened a client connection to since the last call; the
  // connection blocks are given back.
  std::vector<std::string> searches() {
    std::vector<std::string> out;
    for (tSDP_CONN_BLOCK& c : sdp_cb.ccb)
      if (c.conn_phase != SDP_STATE_IDLE && (c.con_flags & SDP_FLAGS_IS_ORIG)) {
        char b[64];
        std::snprintf(b, sizeof b, "SDP_ServiceSearchRequest %02x:%02x:%02x:%02x:%02x:%02x", c.peer_bd[0],
                      c.peer_bd[1], c.peer_bd[2], c.peer_bd[3], c.peer_bd[4], c.peer_bd[5]);
        out.push_back(b);
        sdpu_release_ccb(&c);
      }
    return out;
  }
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
  // A search that cannot start (every SDP connection block busy) leaves
  // the discovery idle, callback not called.
  want(0x1105);
  for (tSDP_CONN_BLOCK& c : sdp_cb.ccb) c.conn_phase = SDP_STATE_CONNECTED;
  EXPECT_EQ(BTM_ERR_PROCESSING, BTM_StartDiscovery(on_done, Addr(5)));
  EXPECT_EQ(2, g_done);
  for (tSDP_CONN_BLOCK& c : sdp_cb.ccb) c.conn_phase = SDP_STATE_IDLE;
  EXPECT_EQ(BTM_CMD_STARTED, BTM_StartDiscovery(on_done, Addr(5)));
  btm_discovery_db_reset();  // a reset ends it with a null status
  EXPECT_EQ(-2, g_status);
  btm_clr_inq_db(nullptr);
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_StartDiscovery(on_done, nullptr));
}

TEST_F(DiscTest, SerialPortRecord) {
  const UINT8 uuid[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                          0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  UINT32 h = BTM_AddSDPRecord(uuid, "COM", 3);
  ASSERT_EQ(0x10000u, h);
  // The record as the server serialises it: handle, class (one 128-bit
  // UUID), protocols L2CAP and RFCOMM channel 3, browse group, name.
  UINT8 out[200];
  INT32 len = sizeof out;
  INT32 at = SDP_ReadRecord(h, out, &len);
  ASSERT_EQ(1, at);
  const std::vector<UINT8> want_rec = {
      0x35, 0x40, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00,                    // handle
      0x09, 0x00, 0x01, 0x35, 0x11, 0x1C, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10,  // class
      0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB,                          //
      0x09, 0x00, 0x04, 0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00,                    // protocols
      0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x03,                                      //
      0x09, 0x00, 0x05, 0x35, 0x03, 0x19, 0x10, 0x02,                                // browse group
      0x09, 0x01, 0x00, 0x25, 0x04, 'C', 'O', 'M', 0x00};                            // name
  EXPECT_EQ(want_rec, std::vector<UINT8>(out + at, out + at + len));
  EXPECT_EQ(TRUE, BTM_DelSDPRecord(h));
  EXPECT_EQ(0xFFFFFFFFu, BTM_DelSDPRecord(0xFFFFFFFFu));
  // A record the database cannot take gives the invalid handle.
  for (int i = 0; i < SDP_MAX_RECORDS; ++i) SDP_CreateRecord();
  EXPECT_EQ(0xFFFFFFFFu, BTM_AddSDPRecord(uuid, "COM", 3));
}

}  // namespace
