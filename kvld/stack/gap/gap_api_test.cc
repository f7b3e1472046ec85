// GAP device services on the device manager: the inquiry and periodic
// inquiry checks, the two information blocks, the class of device, the
// walk over inquiry results, the search for an address by name over the
// inquiry database, and service discovery passed through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack/btm/testing/btm_test_util.h"
#include "stack/gap/gap_int.h"
#include "stack/sdp/sdp_int.h"

using btm_test::Addr;

namespace {

std::vector<UINT16> g_events;
tGAP_FINDADDR_RESULTS g_found{};
int g_disc_status = -1;  // the status a discovery completed with
void on_gap(UINT16 event, void* p) {
  g_events.push_back(event);
  if (event == GAP_EVT_DISCOVERY_COMPLETE) g_disc_status = *static_cast<UINT16*>(p);
  if (event == GAP_EVT_FIND_ADDR_COMPLETE) g_found = *static_cast<tGAP_FINDADDR_RESULTS*>(p);
}

class GapApiTest : public btm_test::BtmFixture {
 protected:
  void SetUp() override {
    BtmFixture::SetUp();
    GAP_Init();
    g_events.clear();
    g_found = {};
    g_disc_status = -1;
  }
  void peer(UINT8 n) {
    tINQ_DB_ENT& e = btm_cb.btm_inq_vars.inq_db[n];
    e.in_use = TRUE;
    e.inq_count = btm_cb.btm_inq_vars.inq_counter - 1;
    std::memcpy(e.inq_info.results.remote_bd_addr, Addr(n).a, 6);
  }
  // The controller runs the inquiry: the event filter set, the inquiry
  // started and complete.
  void inquiry_done() {
    event("0e 04 01 05 0c 00");
    event("0f 04 00 01 01 04");
    event("01 01 00");
  }
  // A Remote Name Request Complete for the peer.
  void name_event(const UINT8* bda, const std::string& name) {
    std::string hex = "07 ff 00 " + btm_test::wire(bda);
    for (size_t i = 0; i < 248; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, " %02x", i < name.size() ? UINT8(name[i]) : 0);
      hex += b;
    }
    event(hex);
  }
};

TEST_F(GapApiTest, InquiryParameterChecks) {
  struct Case {
    UINT8 mode, duration;
    UINT16 want;
  } const cases[] = {{0, 0, GAP_ERR_ILL_INQ_TIME}, {0, 49, GAP_ERR_ILL_INQ_TIME}, {2, 10, GAP_ERR_ILL_MODE}};
  for (const Case& c : cases) {
    tBTM_INQ_PARMS p{};
    p.mode = c.mode;
    p.duration = c.duration;
    EXPECT_EQ(c.want, GAP_StartInquiry(&p, 0, on_gap)) << int(c.mode) << " " << int(c.duration);
  }
  struct Periodic {
    UINT8 duration;
    UINT16 min, max, want;
  } const periodic[] = {
      {10, 10, 20, GAP_ERR_ILL_INQ_TIME},  // the duration must be below the shorter delay
      {1, 1, 20, GAP_ERR_ILL_INQ_TIME},    {1, 5, 5, GAP_ERR_ILL_INQ_TIME},
      {1, 0xFFFF, 0xFFFF, GAP_ERR_ILL_INQ_TIME}, {0, 5, 10, GAP_ERR_ILL_INQ_TIME},
  };
  for (const Periodic& c : periodic) {
    tBTM_INQ_PARMS p{};
    p.duration = c.duration;
    EXPECT_EQ(c.want, GAP_StartPeriodicInquiry(&p, c.min, c.max, 0)) << int(c.duration) << " " << c.min;
  }
  // Two asynchronous operations hold both blocks: a third has none.
  tBTM_INQ_PARMS p{};
  p.duration = 4;
  EXPECT_EQ(GAP_CMD_INITIATED, GAP_StartInquiry(&p, 0, on_gap));
  EXPECT_EQ(GAP_CMD_INITIATED, GAP_GetRemoteDeviceName(Addr(1), on_gap));
  EXPECT_EQ(GAP_ERR_NO_CTRL_BLK, GAP_GetRemoteDeviceName(Addr(2), on_gap));
  EXPECT_EQ(GAP_SUCCESS, GAP_CancelInquiry());
  EXPECT_EQ(GAP_ERR_NO_CTRL_BLK, GAP_CancelInquiry());
}

TEST_F(GapApiTest, DeviceClassCommands) {
  const DEV_CLASS start = {0x02, 0x01, 0x0C};  // service bits 0x0200, major 1, minor 0x0C
  ASSERT_EQ(BTM_SUCCESS, BTM_SetDeviceClass(start));
  tGAP_COD cod{};
  ASSERT_EQ(GAP_SUCCESS, GAP_ReadDeviceClass(&cod));
  EXPECT_EQ(0x0200, cod.service);
  EXPECT_EQ(0x01, cod.major);
  EXPECT_EQ(0x0C, cod.minor);
  tGAP_COD add{0x0020 | 0x001F, 0x05, 0x10};
  EXPECT_EQ(GAP_SUCCESS, GAP_SetDeviceClass(&add, GAP_SET_COD_SERVICE_CLASS));
  EXPECT_EQ(0x0020, add.service);  // the low bits of the caller's field are cleared
  ASSERT_EQ(GAP_SUCCESS, GAP_ReadDeviceClass(&cod));
  EXPECT_EQ(0x0220, cod.service);
  EXPECT_EQ(0x01, cod.major);
  EXPECT_EQ(0x0C, cod.minor);
  tGAP_COD clr{0x0200, 0, 0};
  EXPECT_EQ(GAP_SUCCESS, GAP_SetDeviceClass(&clr, GAP_CLR_COD_SERVICE_CLASS));
  ASSERT_EQ(GAP_SUCCESS, GAP_ReadDeviceClass(&cod));
  EXPECT_EQ(0x0020, cod.service);
  tGAP_COD mm{0, 0x02, 0x04};
  EXPECT_EQ(GAP_SUCCESS, GAP_SetDeviceClass(&mm, GAP_SET_COD_MAJOR_MINOR));
  ASSERT_EQ(GAP_SUCCESS, GAP_ReadDeviceClass(&cod));
  EXPECT_EQ(0x0020, cod.service);
  EXPECT_EQ(0x02, cod.major);
  EXPECT_EQ(0x04, cod.minor);
  EXPECT_EQ(GAP_ERR_ILL_PARM, GAP_SetDeviceClass(&mm, 3));
  EXPECT_EQ(GAP_ERR_ILL_MODE, GAP_SetPairableMode(2, FALSE));
  EXPECT_EQ(GAP_ERR_NOT_SUPPORTED, GAP_ReadLocalDeviceInfo());
}

TEST_F(GapApiTest, InquiryResultsWalkStartsOverAfterTheLast) {
  peer(0);
  peer(3);
  tBTM_INQ_RESULTS r{};
  ASSERT_EQ(GAP_SUCCESS, GAP_GetFirstInquiryResult(&r));
  EXPECT_EQ(0, std::memcmp(r.remote_bd_addr, Addr(0).a, 6));
  ASSERT_EQ(GAP_SUCCESS, GAP_GetNextInquiryResult(&r));
  EXPECT_EQ(0, std::memcmp(r.remote_bd_addr, Addr(3).a, 6));
  EXPECT_EQ(GAP_EOINQDB, GAP_GetNextInquiryResult(&r));
  EXPECT_EQ(0, r.remote_bd_addr[5]);  // cleared
  ASSERT_EQ(GAP_SUCCESS, GAP_GetNextInquiryResult(&r));
  EXPECT_EQ(0, std::memcmp(r.remote_bd_addr, Addr(0).a, 6));
}

TEST_F(GapApiTest, FindAddressByNameAsksEachDeviceOfTheInquiry) {
  tBTM_INQ_PARMS p{};
  p.duration = 4;
  ASSERT_EQ(GAP_CMD_INITIATED, GAP_FindAddrByName("Car", &p, on_gap, nullptr));
  EXPECT_EQ(GAP_ERR_BUSY, GAP_FindAddrByName("Bus", &p, on_gap, nullptr));
  peer(0);
  peer(1);
  inquiry_done();
  name_event(Addr(0), "Bus stop");
  EXPECT_TRUE(g_events.empty());
  name_event(Addr(1), "Carina");
  ASSERT_EQ((std::vector<UINT16>{GAP_EVT_FIND_ADDR_COMPLETE}), g_events);
  EXPECT_EQ(GAP_SUCCESS, g_found.status);
  EXPECT_EQ(0, std::memcmp(g_found.bd_addr, Addr(1).a, 6));
  // No device of that name: the end of the database.
  g_events.clear();
  ASSERT_EQ(GAP_CMD_INITIATED, GAP_FindAddrByName("Train", &p, on_gap, nullptr));
  inquiry_done();
  name_event(Addr(0), "Bus stop");
  name_event(Addr(1), "Tra");
  ASSERT_EQ((std::vector<UINT16>{GAP_EVT_FIND_ADDR_COMPLETE}), g_events);
  EXPECT_EQ(GAP_EOINQDB, g_found.status);
}

// Service discovery goes to the device manager as given and comes back
// as GAP's event with the device manager's status; the information block
// is held only while a discovery runs.
TEST_F(GapApiTest, DiscoveryPassesThroughTheDeviceManager) {
  sdp_init();
  tSDP_UUID_VALUE uuids[4] = {};
  for (int i = 0; i < 4; ++i) {
    uuids[i].len = 2;
    uuids[i].uu.uuid16 = UINT16(0x1101 + i);
  }
  const UINT16 attrs[2] = {0x0004, 0x0001};
  GAP_SetDiscoveryParams(4, uuids, 2, attrs);  // the device manager keeps three
  EXPECT_EQ(3, btm_cb.btm_disc_vars.num_uuid);
  EXPECT_EQ(0x1103, btm_cb.btm_disc_vars.uuid_filter[2].uu.uuid16);
  EXPECT_EQ(2, btm_cb.btm_disc_vars.num_attr);
  EXPECT_EQ(0x0001, btm_cb.btm_disc_vars.attr_list[1]);

  // No device known: the device manager's result, converted; no block kept.
  EXPECT_EQ(GAP_BAD_BD_ADDR, GAP_StartDiscovery(on_gap));
  EXPECT_FALSE(gap_cb.blk[0].in_use);

  peer(1);
  for (UINT16 sdp_status : {UINT16(SDP_SUCCESS), UINT16(SDP_STATUS_CONN_FAILED)}) {
    SCOPED_TRACE(sdp_status);
    g_events.clear();
    ASSERT_EQ(GAP_CMD_INITIATED, GAP_StartDiscovery(on_gap));
    EXPECT_TRUE(gap_cb.blk[0].in_use);
    EXPECT_EQ(GAP_EVT_DISCOVERY_COMPLETE, gap_cb.blk[0].event);
    EXPECT_EQ(GAP_ERR_BUSY, GAP_StartDiscovery(on_gap));  // one discovery at a time
    EXPECT_FALSE(gap_cb.blk[1].in_use);
    for (tSDP_CONN_BLOCK& c : sdp_cb.ccb)
      if (c.conn_phase != SDP_STATE_IDLE) sdpu_release_ccb(&c);
    btm_disc_compl_cb(sdp_status);
    EXPECT_EQ(std::vector<UINT16>{GAP_EVT_DISCOVERY_COMPLETE}, g_events);
    EXPECT_EQ(sdp_status, g_disc_status);
    EXPECT_FALSE(gap_cb.blk[0].in_use);
  }
}

}  // namespace
