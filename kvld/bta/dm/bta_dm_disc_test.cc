// The device manager's discoveries that query SDP, against this stack's
// own SDP server across a simulated air: a UUID discovery reports the
// peer's RFCOMM channel in its result, and a Device-ID discovery counts
// the peer's Device-ID records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bta/dm/bta_dm_int.h"
#include "bta/sys/bta_sys_int.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/sdp/testing/sdp_test_util.h"

using namespace sdp_test;

namespace {

using Strings = std::vector<std::string>;

Strings g_found;
tBTA_DM_DI_DISC_CMPL g_di{};
void on_search(tBTA_DM_SEARCH_EVT event, tBTA_DM_SEARCH* p) {
  std::string s = std::to_string(event);
  if (event == BTA_DM_DISC_RES_EVT) {
    char m[12];
    std::snprintf(m, sizeof m, "%08x", unsigned(p->disc_res.services));
    s += std::string(" '") + p->disc_res.bd_name + "' " + m + " " + std::to_string(p->disc_res.result);
    if (p->disc_res.p_raw_data) GKI_freebuf(p->disc_res.p_raw_data);
  }
  if (event == BTA_DM_DI_DISC_CMPL_EVT) {
    g_di = p->di_disc;
    s += " " + std::to_string(p->di_disc.num_record) + " " + std::to_string(p->di_disc.result);
  }
  g_found.push_back(s);
}

class BtaDmDisc : public SdpFixture {
 protected:
  void SetUp() override {
    SdpFixture::SetUp();
    g_found.clear();
    g_di = {};
    in_stack_task([] {
      bta_sys_init();
      bta_sys_register(BTA_ID_DM_SEARCH, &bta_dm_search_reg);
    });
    bta_dm_search_cb = tBTA_DM_SEARCH_CB{};
  }
  void TearDown() override {
    bta_sys_stop_timer(&bta_dm_search_cb.search_timer);
    SdpFixture::TearDown();
  }
  // Runs fn, the messages it posts to the device manager and what the
  // air carries, until both are quiet.
  void run(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      for (int i = 0; i < 100; ++i) {
        bool any = pump() != 0;
        while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
          bta_sys_event(p);
          any = true;
        }
        if (!any) break;
      }
    });
  }
  // The peer's name as the controller reports it.
  void name_complete(const std::string& name) {
    std::vector<UINT8> e = {0x07, 255, 0, kB[5], kB[4], kB[3], kB[2], kB[1], kB[0]};
    std::vector<UINT8> n(248, 0);
    std::copy(name.begin(), name.end(), n.begin());
    e.insert(e.end(), n.begin(), n.end());
    run([&] { feed_event(0, e); });
  }
  Strings found() {
    Strings s = g_found;
    g_found.clear();
    return s;
  }
  // A serial-port record on RFCOMM channel scn.
  static void spp_record(UINT16 uuid, UINT16 scn) {
    UINT32 h = SDP_CreateRecord();
    SDP_AddServiceClassIdList(h, 1, &uuid);
    tSDP_PROTO_ELEMENT p[2] = {{UUID_PROTOCOL_L2CAP, 0, {0, 0}}, {UUID_PROTOCOL_RFCOMM, 1, {scn, 0}}};
    SDP_AddProtocolList(h, 2, p);
  }
};

TEST_F(BtaDmDisc, AUuidDiscoveryCarriesThePeersRfcommChannelAndAMissingServiceNone) {
  spp_record(0x1101, 3);
  spp_record(0x1112, 9);
  struct Case {
    UINT16 uuid;
    const char* name;
    const char* result;  // the discovery result's services and result field
  } const cases[] = {
      {0x1112, "gw", "10000000 12"},  // channel 9 + 3
      {0x1101, "gw", "10000000 6"},   // channel 3 + 3
      {0x1108, "gw", "00000000 0"},   // no such record: no channel, not the last one's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    tBT_UUID u{};
    u.len = 2;
    u.uu.uuid16 = c.uuid;
    run([&] { BTA_DmDiscoverUUID(kB, &u, on_search, TRUE); });
    EXPECT_EQ(BTA_DM_DISCOVER_ACTIVE, bta_dm_search_cb.state);
    EXPECT_TRUE(found().empty()) << "the name is read first";
    name_complete(c.name);
    EXPECT_EQ((Strings{std::string("2 '") + c.name + "' " + c.result, "3"}), found());
    EXPECT_EQ(BTA_DM_SEARCH_IDLE, bta_dm_search_cb.state);
    EXPECT_EQ(nullptr, bta_dm_search_cb.p_sdp_db) << "the query's database is freed";
  }
}

TEST_F(BtaDmDisc, DeviceIdDiscoveryCountsThePeersRecordsAndReadsThePrimaryOne) {
  tSDP_DEVICE_ID_INFO di{};
  di.vendor = 0x1234;
  di.vendor_id_source = 1;
  di.product = 0x0202;
  di.version = 0x0303;
  di.primary_record = TRUE;
  UINT32 h = 0;
  ASSERT_EQ(SDP_SUCCESS, SDP_SetLocalDiRecord(&di, &h));
  di.vendor = 0x5678;
  di.primary_record = FALSE;
  ASSERT_EQ(SDP_SUCCESS, SDP_SetLocalDiRecord(&di, &h));
  alignas(8) static UINT8 mem[3000];
  auto* db = reinterpret_cast<tSDP_DISC_DATABASE*>(mem);
  run([&] { BTA_DmDiDiscover(kB, db, sizeof mem, on_search); });
  EXPECT_EQ((Strings{"4 2 0"}), found());
  EXPECT_EQ(0, bdcmp(g_di.bd_addr, kB));
  EXPECT_EQ(BTA_DM_SEARCH_IDLE, bta_dm_search_cb.state);
  EXPECT_EQ(nullptr, bta_dm_search_cb.p_di_work);
  tSDP_DEVICE_ID_READ r{};
  ASSERT_EQ(SDP_SUCCESS, SDP_GetDiRecord(1, &r, db));
  EXPECT_EQ(0x1234, r.rec.vendor);
  EXPECT_TRUE(r.rec.primary_record);
  // A peer with no Device-ID record: SDP finds no match, a failure.
  SDP_DeleteRecord(sdp_cb.di_primary_handle);
  for (UINT32 rec = 0x10000; rec < 0x10010; ++rec) SDP_DeleteRecord(rec);
  run([&] { BTA_DmDiDiscover(kB, db, sizeof mem, on_search); });
  EXPECT_EQ((Strings{"4 0 1"}), found());
  // The query cannot start (no database room): answered as a failure.
  run([&] { BTA_DmDiDiscover(kB, db, 4, on_search); });
  EXPECT_EQ((Strings{"4 0 1"}), found());
  EXPECT_EQ(BTA_DM_SEARCH_IDLE, bta_dm_search_cb.state);
}

}  // namespace
