// The JV module in one stack without a peer: enable, the PSM rules, the
// security-id and channel limits of server sockets, the record table,
// and what disable gives back. Sockets between two stacks, discovery
// and the result reads are tested end to end (tests/peer_jv_e2e_test.cc).
#include "bta/jv/bta_jv_int.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/amp/amp_int.h"
#include "stack/btm/btm_api.h"
#include "stack/btu/btu.h"
#include "stack/gap/gap_api.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/rfcomm/port_int.h"
#include "stack/sdp/sdp_int.h"

namespace {

std::vector<std::string> g_events;

void dm_cback(tBTA_JV_EVT event, tBTA_JV* p) {
  std::string s = "dm " + std::to_string(event);
  if (event == BTA_JV_GET_SCN_EVT) s += " " + std::to_string(p->scn);
  if (event == BTA_JV_CREATE_RECORD_EVT || event == BTA_JV_UPDATE_RECORD_EVT)
    s += " " + std::to_string(p->create_rec.status) + " " + std::to_string(p->create_rec.handle);
  if (event == BTA_JV_ENABLE_EVT) s += " " + std::to_string(p->status);
  g_events.push_back(s);
}
void other_cback(tBTA_JV_EVT event, tBTA_JV*) { g_events.push_back("other " + std::to_string(event)); }
void rfc_cback(tBTA_JV_EVT event, tBTA_JV* p) {
  if (event == BTA_JV_RFCOMM_START_EVT)
    g_events.push_back("start " + std::to_string(p->rfc_start.status) + " " + std::to_string(p->rfc_start.handle) +
                       " " + std::to_string(p->rfc_start.sec_id));
  else
    g_events.push_back("rfc " + std::to_string(event));
}

int sdp_records() {
  int n = 0;
  for (UINT32 h = 0x10000; h < 0x10000 + 64; ++h) n += sdp_db_find_record(h) != nullptr;
  return n;
}

class BtaJv : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    g_events.clear();
    in_stack_task([] {
      btu_hcif_flush_cmd_queue();
      btm_init();
      l2c_init();
      amp_init();
      sdp_init();
      RFCOMM_Init();
      GAP_Init();
      bta_sys_init();
    });
    run([] { ASSERT_EQ(BTA_JV_SUCCESS, BTA_JvEnable(dm_cback)); });
    ASSERT_EQ((std::vector<std::string>{"dm 0 0"}), take());
  }
  void TearDown() override {
    run([] { BTA_JvDisable(); });
    hci_test::StackFixture::TearDown();
  }
  void run(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) bta_sys_event(p);
    });
  }
  static std::vector<std::string> take() {
    std::vector<std::string> e;
    e.swap(g_events);
    return e;
  }
  // Channels from the module, as its GET_SCN events report them.
  std::vector<int> get_scns(int n) {
    run([n] {
      for (int i = 0; i < n; ++i) BTA_JvGetSCN();
    });
    std::vector<int> out;
    for (const std::string& e : take()) out.push_back(std::stoi(e.substr(5)));
    return out;
  }
};

TEST_F(BtaJv, EnableTwiceChangesNothing) {
  run([] {
    EXPECT_EQ(BTA_JV_FAILURE, BTA_JvEnable(other_cback));
    EXPECT_EQ(BTA_JV_FAILURE, BTA_JvEnable(nullptr));
    EXPECT_TRUE(BTA_JvIsEnable());
    BTA_JvGetSCN();
  });
  std::vector<std::string> e = take();
  ASSERT_EQ(1u, e.size());
  EXPECT_EQ("dm 6", e[0].substr(0, 4)) << "events still go to the first callback";
}

TEST_F(BtaJv, PsmRules) {
  struct Case {
    UINT16 psm;
    UINT8 module;  // registered first (0: none)
    bool ok;
  };
  const Case cases[] = {
      {0x0001, 0, false}, {0x0003, 0, false}, {0x0002, 0, false}, {0x0100, 0, false}, {0x0101, 0, false},
      {0x1001, 0, true},  {0x1003, 0, true},  {0x0009, 0, true},  {0x001B, 0, true},  {0x0021, 0, true},
      {0x0019, 0, true},  {0x0019, 18, false}, {0x0017, 19, false}, {0x0019, 23, true}, {0x0011, 23, false},
      {0x0013, 20, false}, {0x000F, 14, false}, {0x000F, 18, true},  {0x0005, 9, false}, {0x0007, 21, false},
      {0x1001, 18, true},
  };
  static const tBTA_SYS_REG idle = {[](BT_HDR*) -> BOOLEAN { return TRUE; }, nullptr};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.psm << " module " << int(c.module));
    run([&] {
      for (UINT8 id : {9, 14, 18, 19, 20, 21, 23}) bta_sys_deregister(id);
      if (c.module) bta_sys_register(c.module, &idle);
      EXPECT_EQ(c.ok, bool(bta_jv_check_psm(c.psm)));
    });
  }
}

// Thirteen server sockets take security ids 52 to 64; a fourteenth
// start fails and holds nothing; a stopped server's id is taken again.
TEST_F(BtaJv, SecurityIdsLimitServerSockets) {
  std::vector<int> scn = get_scns(14);
  ASSERT_EQ(14u, scn.size());
  run([&] {
    for (int s : scn) BTA_JvRfcommStartServer(0, 0, UINT8(s), 1, rfc_cback);
  });
  std::vector<std::string> e = take();
  ASSERT_EQ(14u, e.size());
  for (int i = 0; i < 13; ++i) EXPECT_EQ("start 0 " + std::to_string(i + 1) + " " + std::to_string(52 + i), e[i]);
  EXPECT_EQ("start 1 0 0", e[13]);
  run([&] { EXPECT_EQ(0, bta_jv_alloc_sec_id()) << "all thirteen in use"; });
  run([&] { BTA_JvRfcommStopServer(UINT8(scn[4])); });
  EXPECT_EQ((std::vector<std::string>{"rfc 26"}), take());
  run([&] { BTA_JvRfcommStartServer(0, 0, UINT8(scn[13]), 1, rfc_cback); });
  EXPECT_EQ((std::vector<std::string>{"start 0 5 56"}), take());
}

// A server opens only on a channel the module allocated; freeing a
// channel the module did not allocate changes nothing.
TEST_F(BtaJv, ServersOnlyOnTheModulesChannels) {
  UINT8 foreign = 0;
  run([&] { foreign = BTM_AllocateSCN(); });
  ASSERT_NE(0, foreign);
  run([&] {
    BTA_JvRfcommStartServer(0, 0, foreign, 1, rfc_cback);
    BTA_JvRfcommStartServer(0, 0, 0, 1, rfc_cback);
    BTA_JvRfcommStartServer(0, 0, 31, 1, rfc_cback);
    BTA_JvFreeSCN(foreign);
  });
  EXPECT_EQ((std::vector<std::string>{"start 1 0 0", "start 1 0 0", "start 1 0 0"}), take());
  run([&] { EXPECT_FALSE(BTM_TryAllocateSCN(foreign)) << "still the other owner's"; });
  std::vector<int> mine = get_scns(1);
  ASSERT_EQ(1u, mine.size());
  run([&] { BTA_JvRfcommStartServer(0, 0, UINT8(mine[0]), 3, rfc_cback); });
  EXPECT_EQ((std::vector<std::string>{"start 0 1 52"}), take());
  run([&] { EXPECT_EQ(2, bta_jv_cb.rfc_cb[0].max_sess); });
  // L2CAP: a PSM not handed out is refused; one handed out is taken.
  UINT16 psm = 0;
  run([&] { psm = BTA_JvGetPSM(); });
  static std::vector<std::string> l2c;
  l2c.clear();
  auto l2c_cback = [](tBTA_JV_EVT ev, tBTA_JV* p) {
    l2c.push_back(std::to_string(ev) + " " + std::to_string(p->l2c_start.status));
  };
  run([&] {
    BTA_JvL2capStartServer(0, 0, UINT16(psm + 2), 672, l2c_cback);
    BTA_JvL2capStartServer(0, 0, psm, 672, l2c_cback);
  });
  EXPECT_EQ((std::vector<std::string>{"18 1", "18 0"}), l2c);
}

// Twenty records fill the table; the next is refused with nothing left
// in SDP; a malformed value is refused the same way; a deleted record's
// slot is taken again.
TEST_F(BtaJv, RecordTable) {
  const UINT16 ids[] = {0x0001, 0x0100};
  const UINT8 cls[] = {0x35, 0x03, 0x19, 0x11, 0x01};
  const UINT8 name[] = {0x25, 0x02, 'j', 'v'};
  const UINT8* vals[] = {cls, name};
  const UINT32 sizes[] = {sizeof cls, sizeof name};
  run([&] {
    for (int i = 0; i < 21; ++i) BTA_JvCreateRecord(ids, vals, sizes, 2);
  });
  std::vector<std::string> e = take();
  ASSERT_EQ(21u, e.size());
  for (int i = 0; i < 20; ++i) EXPECT_EQ("dm 11 0 " + std::to_string(i + 1), e[i]);
  EXPECT_EQ("dm 11 1 0", e[20]);
  EXPECT_EQ(20, sdp_records());
  run([&] { BTA_JvDeleteRecord(7); });
  EXPECT_EQ(19, sdp_records());
  const UINT8 cut[] = {0x35, 0x09, 0x19, 0x11};  // says 9 bytes, holds 2
  const UINT8* bad_vals[] = {cls, cut};
  const UINT32 bad_sizes[] = {sizeof cls, sizeof cut};
  run([&] {
    BTA_JvCreateRecord(ids, bad_vals, bad_sizes, 2);
    BTA_JvUpdateRecord(1, ids, bad_vals, bad_sizes, 2);
    BTA_JvCreateRecord(ids, vals, sizes, 2);
  });
  EXPECT_EQ((std::vector<std::string>{"dm 11 1 0", "dm 12 1 1", "dm 11 0 7"}), take());
  EXPECT_EQ(20, sdp_records());
  // The request carries its own copy: the caller's arrays may go at once.
  std::vector<UINT8> tmp(cls, cls + sizeof cls);
  const UINT8* tmp_vals[] = {tmp.data()};
  const UINT32 tmp_sizes[] = {UINT32(tmp.size())};
  run([&] {
    BTA_JvDeleteRecord(3);
    BTA_JvCreateRecord(ids, tmp_vals, tmp_sizes, 1);
    tmp.assign(tmp.size(), 0xFF);
  });
  EXPECT_EQ((std::vector<std::string>{"dm 11 0 3"}), take());
  INT32 len = 64;
  UINT8 raw[64];
  // 35 <len>, the record handle (09 0000 0a <4 bytes>), then the class list.
  run([&] { EXPECT_EQ(1, BTA_JvReadRecord(3, raw, &len)); });
  EXPECT_EQ(std::string("\x09\x00\x01\x35\x03\x19\x11\x01", 8),
            std::string(reinterpret_cast<char*>(raw) + 1 + 2 + 8, 8));
}

// Disable deletes the module's records, frees its channels and sockets
// and their security ids.
TEST_F(BtaJv, DisableGivesEverythingBack) {
  std::vector<int> scn = get_scns(2);
  const UINT16 ids[] = {0x0100};
  const UINT8 name[] = {0x25, 0x01, 'x'};
  const UINT8* vals[] = {name};
  const UINT32 sizes[] = {sizeof name};
  run([&] {
    BTA_JvCreateRecord(ids, vals, sizes, 1);
    BTA_JvRfcommStartServer(0, 0, UINT8(scn[0]), 2, rfc_cback);
  });
  take();
  EXPECT_EQ(1, sdp_records());
  run([] { BTA_JvDisable(); });
  EXPECT_EQ(0, sdp_records());
  EXPECT_FALSE(BTA_JvIsEnable());
  run([&] {
    for (int s : scn) EXPECT_TRUE(BTM_TryAllocateSCN(UINT8(s))) << s;
    EXPECT_EQ(52, bta_jv_alloc_sec_id());
    EXPECT_EQ(0u, bta_jv_cb.rfc_cb[0].handle);
    UINT16 port = 0;
    EXPECT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(60, UINT8(scn[0]), TRUE, 990, bd_addr_any, &port, nullptr))
        << "the channel's server port is gone";
  });
  EXPECT_TRUE(take().empty()) << "no callback after disable";
  run([] { ASSERT_EQ(BTA_JV_SUCCESS, BTA_JvEnable(dm_cback)); });
  take();
}

// The last inquiry's results, counted up to 40 and read by index; an
// earlier inquiry's entries are not among them.
TEST_F(BtaJv, PreknownDevices) {
  run([] {
    UINT8 a[6] = {0};
    EXPECT_EQ(-1, BTA_JvGetPreknownDevice(nullptr, 0)) << "no inquiry results";
    tBTM_INQUIRY_VAR_ST& v = btm_cb.btm_inq_vars;
    v.inq_counter = 5;
    for (int i = 0; i < 4; ++i) {
      tINQ_DB_ENT& e = v.inq_db[i];
      e.in_use = TRUE;
      e.inq_count = i == 1 ? 3 : 4;  // entry 1 is from an earlier inquiry
      std::memset(e.inq_info.results.remote_bd_addr, 0x10 + i, BD_ADDR_LEN);
    }
    EXPECT_EQ(3, BTA_JvGetPreknownDevice(nullptr, 0));
    EXPECT_EQ(0, BTA_JvGetPreknownDevice(a, 2));
    EXPECT_EQ(0x13, a[0]) << "the third result";
    EXPECT_EQ(0, BTA_JvGetPreknownDevice(a, 0));
    EXPECT_EQ(0x10, a[5]);
    EXPECT_EQ(-1, BTA_JvGetPreknownDevice(a, 3));
    EXPECT_EQ(-1, BTA_JvGetPreknownDevice(a, 40));
    for (int i = 0; i < BTM_INQ_DB_SIZE && i < 45; ++i) {
      v.inq_db[i].in_use = TRUE;
      v.inq_db[i].inq_count = 4;
    }
    EXPECT_EQ(BTM_INQ_DB_SIZE < 40 ? BTM_INQ_DB_SIZE : 40, BTA_JvGetPreknownDevice(nullptr, 0));
    for (tINQ_DB_ENT& e : v.inq_db) e.in_use = FALSE;
  });
}

// Device settings through the module: the service class is ORed into
// the class of device without its low five bits, discoverability and the
// local address are reported to the module callback.
TEST_F(BtaJv, DeviceSettings) {
  static std::vector<std::string> ev;
  ev.clear();
  auto cb = [](tBTA_JV_EVT e, tBTA_JV* p) {
    std::string s = std::to_string(e);
    if (e == BTA_JV_SET_DISCOVER_EVT)
      s += " " + std::to_string(p->set_discover.status) + " " + std::to_string(p->set_discover.disc_mode);
    if (e == BTA_JV_LOCAL_ADDR_EVT) s += " " + std::to_string(p->bd_addr[0]) + " " + std::to_string(p->bd_addr[5]);
    if (e == BTA_JV_LOCAL_NAME_EVT) s += std::string(" ") + p->p_name;
    ev.push_back(s);
  };
  run([&] {
    BTA_JvDisable();
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) bta_sys_event(p);
    ASSERT_EQ(BTA_JV_SUCCESS, BTA_JvEnable(cb));
    btm_cb.devcb.state = BTM_DEV_STATE_READY;
    const UINT8 addr[6] = {0x02, 0, 0, 0, 0, 0x42};
    bdcpy(btm_cb.devcb.local_addr, addr);
    std::strcpy(btm_cb.local_name, "kvl phone");
    const DEV_CLASS dc = {0x00, 0x02, 0x0C};
    BTM_SetDeviceClass(dc);
  });
  run([&] {
    BTA_JvSetServiceClass(0x005A5F00);  // service bits 0x5A5F: 0x5A40 kept
    BTA_JvSetDiscoverability(BTM_GENERAL_DISCOVERABLE);
    BTA_JvSetDiscoverability(7);
    BTA_JvGetLocalDeviceAddr();
    BTA_JvGetLocalDeviceName();
  });
  const UINT8* c = BTA_JvGetDeviceClass();
  // Service bits 0x5A40 sit in bits 23-13 of the class: byte 0 0x5A, byte 1's top three bits
  // (0x20, limited discoverability, is the device manager's own and left out here).
  EXPECT_EQ(0x5A, c[0]);
  EXPECT_EQ(0x40 | 0x02, c[1]);
  EXPECT_EQ(0x0C, c[2]);
  EXPECT_EQ((std::vector<std::string>{"0", "1 0 " + std::to_string(BTM_GENERAL_DISCOVERABLE),
                                      "1 1 " + std::to_string(BTM_GENERAL_DISCOVERABLE), "2 2 66", "3 kvl phone"}),
            ev);
}

// The client interface's server thread reserves channels for its sockets
// while the stack task's profiles take and give back theirs: no channel
// is held by both at once, and the server thread gets every channel the
// stack task does not hold.
TEST_F(BtaJv, ChannelsReservedOffTheStackTaskAreNeverHandedOutTwice) {
  std::array<std::atomic<int>, BTM_MAX_SCN + 1> holder{};  // 0 free, 1 the stack task, 2 the server thread
  std::atomic<int> twice{0};
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> stop{false}, running{false};
    std::thread profiles([&] {
      in_stack_task([&] {
        while (!stop) {
          running = true;
          const UINT8 scn = BTM_AllocateSCN();
          if (scn == 0) continue;
          if (holder[scn].exchange(1) != 0) ++twice;
          holder[scn] = 0;
          BTM_FreeSCN(scn);
        }
      });
    });
    EXPECT_TRUE(kvl_test::wait_for([&] { return running.load(); }));
    std::vector<UINT8> reserved;
    for (int i = 0; i < 200 && reserved.size() < 28; ++i) {
      BOOLEAN dynamic = FALSE;
      const UINT8 scn = BTA_JvReserveSCN(0, &dynamic);
      if (scn == 0) continue;
      if (holder[scn].exchange(2) != 0) ++twice;
      reserved.push_back(scn);
    }
    stop = true;
    profiles.join();
    EXPECT_EQ(28u, reserved.size()) << "round " << round;
    for (UINT8 scn : reserved) holder[scn] = 0;
    run([&] {
      for (UINT8 scn : reserved) BTA_JvFreeSCN(scn);
    });
  }
  EXPECT_EQ(0, twice.load());
  run([] { EXPECT_EQ(2, BTM_AllocateSCN()) << "every channel given back"; });
}

}  // namespace
