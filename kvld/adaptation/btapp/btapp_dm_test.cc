// The device-manager glue with the client interface server in this
// process and a DTUN client on its socket: the signals that mail from the
// stack task turns into, the holding of a bonding's completion until its
// link is up, the connect filter, and the device database.
#include "adaptation/btapp/btapp_dm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "platform/android/properties.h"
#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "adaptation/btapp/btapp_dm_cmd.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/l2cap/l2c_int.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

const BD_ADDR kPeer = {0x00, 0x1b, 0xdc, 0x01, 0x02, 0x03};

// A mail as the security callback hands it over.
template <typename T>
void mail(UINT16 event, const T& data) {
  std::vector<uint8_t> buf(sizeof(BT_HDR) + sizeof(T));
  auto* h = reinterpret_cast<BT_HDR*>(buf.data());
  *h = BT_HDR{BTAPP_DM_MAIL_SEC, UINT16(sizeof(T)), 0, event};
  memcpy(h + 1, &data, sizeof(T));
  EXPECT_EQ(1, BTAPP_DmHandleEvents(h));
}

struct Signal {
  uint16_t id = 0;
  Bytes params;
};

class BtappDm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GKI_init(); }
  void SetUp() override {
    setenv("KVLIF_SOCKET_BASE", ("kvlt.dm." + std::to_string(getpid())).c_str(), 1);
    btapp_startup();
    btapp_dm_init();
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_ifs_state() == 2; }));
    ASSERT_EQ(0, kvlif::register_sub(kvlif_default_base(), SUB_DTUN, &fd_));
  }
  void TearDown() override {
    close(fd_);
    KVL_IF_ServerShutdown();
    dtun_server_reset_for_test();
    btapp_dm_filter_reset();
  }
  Signal next(int timeout_ms = 2000) {
    auto f = kvlif::read_frame(fd_, timeout_ms);
    Signal s;
    if (!f || f->id != KVLIF_DTUN_SIGNAL_EVT || f->payload.size() < 4) return s;
    kvl::ByteReader r(f->payload);
    s.id = r.u16le();
    uint16_t n = r.u16le();
    EXPECT_EQ(n, r.remaining());
    s.params.assign(f->payload.begin() + 4, f->payload.end());
    return s;
  }
  bool nothing_more() { return !kvlif::read_frame(fd_, 150); }
  void method(uint16_t id, const Bytes& params) {
    Bytes rec(4);
    kvl::ByteWriter(rec).u16le(id).u16le(uint16_t(params.size()));
    rec.insert(rec.end(), params.begin(), params.end());
    ASSERT_TRUE(kvlif::send_frame(fd_, KVLIF_DTUN_METHOD_CALL, SUB_DTUN, rec));
  }
  tBTA_DM_AUTH_CMPL auth(bool ok, UINT8 reason = 0) {
    tBTA_DM_AUTH_CMPL a{};
    memcpy(a.bd_addr, kPeer, 6);
    a.success = ok;
    a.fail_reason = reason;
    a.key_present = ok;
    a.key_type = 4;
    for (int i = 0; i < 16; ++i) a.key[i] = UINT8(0xa0 + i);
    return a;
  }
  Bytes peer() { return Bytes(kPeer, kPeer + 6); }

  kvl_test::TempDeviceRoot root_;
  int fd_ = -1;
};

TEST_F(BtappDm, ABondingsCompletionWaitsForItsLinkAndComesRightAfterIt) {
  btapp_dm_cb.bond_pending = 1;  // as a bonding request leaves it
  memcpy(btapp_dm_cb.bond_bda, kPeer, 6);
  mail(BTA_DM_AUTH_CMPL_EVT, auth(true));
  EXPECT_TRUE(nothing_more()) << "completion sent before the link was up";
  tBTA_DM_LINK_UP up{};
  memcpy(up.bd_addr, kPeer, 6);
  mail(BTA_DM_LINK_UP_EVT, up);
  Signal s = next();
  EXPECT_EQ(DTUN_SIG_DM_LINK_UP, s.id);
  EXPECT_EQ(peer(), s.params);
  s = next();
  ASSERT_EQ(DTUN_SIG_DM_AUTH_COMP, s.id);
  ASSERT_EQ(25u, s.params.size());
  EXPECT_EQ(0, s.params[0]);
  EXPECT_EQ(1, s.params[1]);
  EXPECT_EQ(4, s.params[2]);
  EXPECT_EQ(peer(), Bytes(s.params.begin() + 3, s.params.begin() + 9));
  EXPECT_EQ(0xa0, s.params[9]);
  EXPECT_EQ(0, btapp_dm_cb.bond_pending);
  // With the link up, a later completion goes at once.
  btapp_dm_cb.bond_pending = 1;
  mail(BTA_DM_AUTH_CMPL_EVT, auth(true));
  EXPECT_EQ(DTUN_SIG_DM_AUTH_COMP, next().id);
}

TEST_F(BtappDm, FailedAuthenticationsAreReportedAtOnceWithTheirStatus) {
  struct Case {
    UINT8 reason;
    UINT8 status;
  } cases[] = {{0x05, 0x05}, {0x0B, 0x08}, {0x06, 0x06}, {0x00, 0x05}};
  for (const Case& c : cases) {
    btapp_dm_cb.bond_pending = 1;
    mail(BTA_DM_AUTH_CMPL_EVT, auth(false, c.reason));
    Signal s = next();
    ASSERT_EQ(DTUN_SIG_DM_AUTH_COMP, s.id) << int(c.reason);
    EXPECT_EQ(c.status, s.params[0]) << int(c.reason);
    EXPECT_EQ(0, s.params[1]);
    EXPECT_EQ(Bytes(16, 0), Bytes(s.params.begin() + 9, s.params.end())) << "no key on failure";
  }
}

TEST_F(BtappDm, LinksArePassedOnAndAnEighthIsNotRecorded) {
  for (UINT8 i = 0; i < 8; ++i) {
    tBTA_DM_LINK_UP up{};
    memcpy(up.bd_addr, kPeer, 6);
    up.bd_addr[5] = i;
    mail(BTA_DM_LINK_UP_EVT, up);
    EXPECT_EQ(DTUN_SIG_DM_LINK_UP, next().id) << int(i);
  }
  int used = 0;
  for (const tBTAPP_LINK_UP& l : btapp_dm_cb.links) used += l.link_up;
  EXPECT_EQ(BTAPP_DM_MAX_LINKS, used);
  tBTA_DM_LINK_DOWN down{};
  memcpy(down.bd_addr, kPeer, 6);
  down.bd_addr[5] = 7;
  down.status = 0x13;
  mail(BTA_DM_LINK_DOWN_EVT, down);
  Signal s = next();
  EXPECT_EQ(DTUN_SIG_DM_LINK_DOWN, s.id);
  EXPECT_EQ(0x13, s.params.at(6));
  // A mail shorter than its event's data is dropped.
  std::vector<uint8_t> buf(sizeof(BT_HDR) + 2);
  auto* h = reinterpret_cast<BT_HDR*>(buf.data());
  *h = BT_HDR{BTAPP_DM_MAIL_SEC, 2, 0, BTA_DM_LINK_DOWN_EVT};
  BTAPP_DmHandleEvents(h);
  EXPECT_TRUE(nothing_more());
}

TEST_F(BtappDm, PairingRequestsBecomeTheirSignals) {
  tBTA_DM_PIN_REQ pin{};
  memcpy(pin.bd_addr, kPeer, 6);
  strcpy(pin.bd_name, "Headset");
  pin.dev_class[0] = 0x24;
  pin.dev_class[1] = 0x04;
  pin.dev_class[2] = 0x04;
  mail(BTA_DM_PIN_REQ_EVT, pin);
  Signal s = next();
  EXPECT_EQ(DTUN_SIG_DM_RMT_NAME, s.id);
  EXPECT_EQ(6u + BTA_DM_NAME_LEN, s.params.size());
  EXPECT_EQ(0, memcmp(s.params.data() + 6, "Headset\0", 8));
  s = next();
  EXPECT_EQ(DTUN_SIG_DM_PIN_REQ, s.id);
  Bytes want = peer();
  for (uint8_t b : {0x04, 0x04, 0x24, 0x00}) want.push_back(b);  // class as u32, first byte in bits 16-23
  EXPECT_EQ(want, s.params);

  tBTA_DM_SEC ev{};
  memcpy(ev.cfm_req.bd_addr, kPeer, 6);
  memcpy(ev.cfm_req.dev_class, pin.dev_class, 3);
  strcpy(ev.cfm_req.bd_name, "Headset");
  ev.cfm_req.num_val = 123456;
  ev.cfm_req.loc_auth_req = 5;
  ev.cfm_req.rmt_auth_req = 3;
  btui_security_cback(BTA_DM_SP_CFM_REQ_EVT, &ev);  // stores the request and mails it
  EXPECT_EQ(1, btapp_dm_cb.cfm_pending);
  mail(BTA_DM_SP_CFM_REQ_EVT, ev.cfm_req);  // the mail as the application task takes it
  EXPECT_EQ(DTUN_SIG_DM_RMT_NAME, next().id);
  s = next();
  ASSERT_EQ(DTUN_SIG_DM_SSP_CFM_REQ, s.id);
  ASSERT_EQ(20u, s.params.size());
  kvl::ByteReader r(s.params.data() + 6, 14);
  EXPECT_EQ(0x240404u, r.u32le());
  EXPECT_EQ(123456u, r.u32le());
  EXPECT_EQ(0u, r.u32le());
  EXPECT_EQ(5, r.u8());
  EXPECT_EQ(3, r.u8());

  ev.key_notif.num_val = 654321;
  btui_security_cback(BTA_DM_SP_KEY_NOTIF_EVT, &ev);
  s = next();
  ASSERT_EQ(DTUN_SIG_DM_SSP_KEY_NOTIF, s.id);
  ASSERT_EQ(14u, s.params.size());
  kvl::ByteReader k(s.params.data() + 6, 8);
  EXPECT_EQ(0x240404u, k.u32le());
  EXPECT_EQ(654321u, k.u32le());
}

TEST_F(BtappDm, APinRefusalAnswersWithALinkDownASecondLaterWithoutHoldingTheServer) {
  auto t0 = std::chrono::steady_clock::now();
  method(DTUN_METHOD_DM_PIN_NEG_REPLY, peer());
  // The server thread serves on meanwhile.
  method(DTUN_METHOD_DM_GET_LOCAL_INFO, {});
  Signal s = next();
  EXPECT_EQ(DTUN_SIG_DM_LOCAL_INFO, s.id);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 700ms);
  s = next(3000);
  ASSERT_EQ(DTUN_SIG_DM_LINK_DOWN, s.id);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 950ms);
  Bytes want = peer();
  want.push_back(0x05);
  EXPECT_EQ(want, s.params);
}

TEST_F(BtappDm, APointingDeviceBondedWithoutPairingGetsThePlaceholderKeyFromItsSetting) {
  property_set("service.zntv.bt.hid_lk", "0123456789abcdef");
  memcpy(btapp_dm_cb.bond_bda, kPeer, 6);
  tBTM_REMOTE_DEV_NAME n{};
  n.status = BTM_SUCCESS;
  strcpy(reinterpret_cast<char*>(n.remote_bd_name), "Mouse");
  // The name callback of the pointing-device bonding.
  btapp_dm_hid_name_cback_for_test(&n);
  EXPECT_EQ(DTUN_SIG_DM_RMT_NAME, next().id);
  Signal s = next();
  ASSERT_EQ(DTUN_SIG_DM_AUTH_COMP, s.id);
  EXPECT_EQ(0, s.params[0]);
  EXPECT_EQ(1, s.params[1]);
  EXPECT_EQ(0, s.params[2]);
  EXPECT_EQ(0, memcmp(s.params.data() + 9, "0123456789abcdef", 16));
  n.status = 1;
  btapp_dm_hid_name_cback_for_test(&n);
  s = next();
  EXPECT_EQ(0x04, s.params.at(0));
}

TEST_F(BtappDm, TheConnectFilterBlocksGrowsAndLearnsClasses) {
  auto block = [&](UINT8 last, UINT8 on) {
    Bytes p = peer();
    p[5] = last;
    p.push_back(on);
    method(DTUN_METHOD_DM_BLOCK_DEV, p);
  };
  block(1, 1);
  block(1, 1);
  ASSERT_TRUE(kvl_test::wait_for([] { return btapp_dm_filter_count() == 1; }));
  EXPECT_EQ(size_t(BTAPP_DM_FILTER_GROW), btapp_dm_filter_capacity());
  BD_ADDR a;
  memcpy(a, kPeer, 6);
  a[5] = 1;
  const DEV_CLASS c1 = {0x24, 0x04, 0x04}, c2 = {0x00, 0x05, 0x80}, none = {0, 0, 0};
  EXPECT_FALSE(connect_filter_callback(a, c1));
  block(1, 0);
  ASSERT_TRUE(kvl_test::wait_for([&] {
    UINT8 b = 1;
    DEV_CLASS dc;
    return btapp_dm_filter_entry(a, &b, dc) && b == 0;
  }));
  EXPECT_TRUE(connect_filter_callback(a, none));
  EXPECT_TRUE(connect_filter_callback(a, c1));
  EXPECT_TRUE(connect_filter_callback(a, c2));
  UINT8 b;
  DEV_CLASS dc;
  ASSERT_TRUE(btapp_dm_filter_entry(a, &b, dc));
  EXPECT_EQ(0, memcmp(dc, c1, 3)) << "the first class seen stays";
  // Addresses sharing their first bytes are told apart.
  BD_ADDR other;
  memcpy(other, a, 6);
  other[5] = 2;
  EXPECT_TRUE(connect_filter_callback(other, c1));
  // While the stack task filters connections, the list grows past 32.
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    BD_ADDR x;
    memcpy(x, kPeer, 6);
    while (!stop) {
      for (UINT8 i = 0; i < 40; ++i) {
        x[5] = UINT8(100 + i);
        connect_filter_callback(x, c2);
      }
    }
  });
  for (UINT8 i = 0; i < 40; ++i) block(UINT8(100 + i), 1);
  ASSERT_TRUE(kvl_test::wait_for([] { return btapp_dm_filter_count() == 41; }));
  stop = true;
  reader.join();
  EXPECT_EQ(size_t(2 * BTAPP_DM_FILTER_GROW), btapp_dm_filter_capacity());
  BD_ADDR x;
  memcpy(x, kPeer, 6);
  x[5] = 139;
  EXPECT_FALSE(connect_filter_callback(x, c2));
  // A block request without its flag byte is dropped: the next request,
  // taken after it, adds only its own device.
  method(DTUN_METHOD_DM_BLOCK_DEV, peer());
  block(200, 1);
  x[5] = 200;
  ASSERT_TRUE(kvl_test::wait_for([&] { return btapp_dm_filter_entry(x, &b, dc); }));
  EXPECT_EQ(42u, btapp_dm_filter_count());
}

// The framework's visibility wish and the profiles' start, in either
// order: a mode asked for while Bluetooth comes on is what the start
// leaves; once the profiles stop the wish is forgotten, and the next start
// hides the handset again.
TEST_F(BtappDm, AVisibilityTheFrameworkAskedForOutlastsTheProfilesStart) {
  std::vector<std::string> calls;
  auto visibility = [&] {
    for (const std::string& l : stack_call_take())
      if (l.rfind("BTA_DmSetVisibility", 0) == 0) calls.push_back(l.substr(20));
    return calls;
  };
  visibility();
  calls.clear();
  btapp_dm_profiles_visibility(1);  // nothing asked yet: hidden
  method(DTUN_METHOD_DM_SET_MODE, {2});
  ASSERT_TRUE(kvl_test::wait_for([&] { return visibility().size() == 2; }));
  btapp_dm_profiles_visibility(1);  // a start after the wish
  method(DTUN_METHOD_DM_SET_MODE, {7});  // no mode: changes nothing and keeps the wish
  method(DTUN_METHOD_DM_SET_MODE, {1});
  ASSERT_TRUE(kvl_test::wait_for([&] { return visibility().size() == 4; }));
  btapp_dm_profiles_visibility(1);
  btapp_dm_profiles_visibility(0);  // the profiles stop
  btapp_dm_profiles_visibility(1);
  EXPECT_EQ((std::vector<std::string>{"0 0", "2 1", "2 1", "0 1", "0 1", "0 0", "0 0"}), visibility());
}

// A stand-in stack task, held until let go: then it serves the calls
// other threads handed it, counting them. While held it takes what is
// posted to it without running it, counting it, and keeps reading the
// watched link's idle time, as L2CAP's link timer does.
std::atomic<bool> g_stack_held{true};
std::atomic<int> g_stack_calls{0};
std::atomic<int> g_stack_held_msgs{0};
std::atomic<const tL2C_LCB*> g_watched_link{nullptr};
std::atomic<int> g_idle_seen{0};
void held_stack_task(UINT32) {
  std::vector<BT_HDR*> held;
  for (;;) {
    UINT16 evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) break;
    while (g_stack_held) {
      if (const tL2C_LCB* l = g_watched_link) g_idle_seen = l->idle_timeout;
      while (auto* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
        held.push_back(p);
        ++g_stack_held_msgs;
      }
      std::this_thread::sleep_for(1ms);
    }
    while (auto* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) held.push_back(p);
    for (BT_HDR* p : held) {
      if (btu_run_posted_call(p))
        ++g_stack_calls;
      else
        GKI_freebuf(p);
    }
    held.clear();
  }
  for (BT_HDR* p : held) GKI_freebuf(p);
}

// What a client's request changes of the device manager (the security
// mode of a DM command, the connect filter of a block method) changes in
// the stack task, not on the server thread that reads the request: while
// the stack task is held nothing has changed; let go, it has.
TEST_F(BtappDm, ClientRequestsChangeTheDeviceManagerInTheStackTask) {
  char uids[PROPERTY_VALUE_MAX];
  property_get("service.zntv.bt.kvlif_uids", uids, "0,1002");
  property_set("service.zntv.bt.kvlif_uids", std::to_string(getuid()).c_str());
  btm_cb.sec.security_mode = 1;
  btm_cb.sec.p_conn_filter_cb = nullptr;
  g_stack_held = true;
  g_stack_calls = 0;
  g_stack_held_msgs = 0;
  ASSERT_EQ(0, GKI_create_task(held_stack_task, BTU_TASK, "BTU", nullptr, 0));
  // The stand-in and the setting end with the test, even one that failed half-way.
  struct Restore {
    const char* uids;
    ~Restore() {
      g_stack_held = false;
      GKI_shutdown();
      property_set("service.zntv.bt.kvlif_uids", uids);
    }
  } restore{uids};
  int dm_fd = -1;
  ASSERT_EQ(0, kvlif::register_sub(kvlif_default_base(), SUB_DM, &dm_fd));
  Bytes cmd(8);
  kvl::ByteWriter(cmd).u32le(4).u16le(BTAPP_DM_CMD_SEC_MODE).u16le(2);
  ASSERT_TRUE(kvlif::send_frame(dm_fd, KVLIF_DM_CMD, SUB_DM, cmd));
  Bytes p = peer();
  p.push_back(1);
  method(DTUN_METHOD_DM_BLOCK_DEV, p);
  // Read once the server thread has handed a call over: it waits in that
  // call until the stack task has run it, so whatever it changed on its
  // own before is changed by now. A request it carried out itself hands
  // no call over, and the stack task, let go, runs fewer than two.
  ASSERT_TRUE(kvl_test::wait_for([] { return g_stack_held_msgs == 1; })) << "nothing handed to the stack task";
  EXPECT_EQ(1, btm_cb.sec.security_mode) << "changed on the server thread";
  EXPECT_EQ(nullptr, btm_cb.sec.p_conn_filter_cb) << "installed on the server thread";
  EXPECT_EQ(0, g_stack_calls.load());
  g_stack_held = false;
  // Read once the stack task has run both: it writes nothing more then.
  ASSERT_TRUE(kvl_test::wait_for([] { return g_stack_calls == 2; }));
  EXPECT_EQ(2, btm_cb.sec.security_mode);
  EXPECT_NE(nullptr, btm_cb.sec.p_conn_filter_cb);
  EXPECT_EQ(1u, btapp_dm_filter_count());
  const DEV_CLASS none = {0, 0, 0};
  EXPECT_FALSE(connect_filter_callback(kPeer, none)) << "the peer is blocked";
  close(dm_fd);
}

// The application task's disable sets the links' idle time in the stack
// task, before the disable it posts: while the stack task is held the link
// keeps its time; let go, the stack task has set it.
std::atomic<bool> g_appl_disabled{false};
TEST_F(BtappDm, TheDisablesIdleTimeChangesInTheStackTask) {
  tL2C_LCB& link = l2cb.lcb_pool[0];
  link.in_use = TRUE;
  link.link_state = LST_CONNECTED;
  link.idle_timeout = 5;
  g_stack_held = true;
  g_stack_calls = 0;
  g_appl_disabled = false;
  g_watched_link = &link;
  ASSERT_EQ(0, GKI_create_task(held_stack_task, BTU_TASK, "BTU", nullptr, 0));
  struct Restore {
    tL2C_LCB& link;
    ~Restore() {
      g_stack_held = false;
      GKI_shutdown();
      g_watched_link = nullptr;
      link.in_use = FALSE;
    }
  } restore{link};
  // The stack task, woken, has looked at the link before the disable.
  g_idle_seen = 0;
  GKI_send_event(BTU_TASK, EVENT_MASK(8));
  ASSERT_TRUE(kvl_test::wait_for([] { return g_idle_seen == 5; }));
  ASSERT_EQ(0, GKI_create_task(
                   [](UINT32) {
                     btapp_dm_disable_bt();
                     g_appl_disabled = true;
                     while (!(GKI_wait(0xFFFF, 0) & GKI_SHUTDOWN_EVT)) {
                     }
                   },
                   APPL_TASK, "APPL", nullptr, 0));
  ASSERT_TRUE(kvl_test::wait_for([] { return g_appl_disabled.load(); }));
  EXPECT_EQ(5, link.idle_timeout) << "changed on the application task";
  g_stack_held = false;
  ASSERT_TRUE(kvl_test::wait_for([] { return g_stack_calls == 1; }));
  EXPECT_EQ(0, link.idle_timeout);
}

TEST(DeviceDb, StoreOverwriteLimitAndGapClosing) {
  btui_init_device_db();
  EXPECT_STREQ("ZNTV Bluetooth", btui_device_db.local_device_name);
  BD_ADDR a = {1, 2, 3, 4, 5, 0};
  EXPECT_EQ(nullptr, btui_get_dev_name(a));
  for (UINT8 i = 0; i < BTUI_MAX_DEVICES; ++i) {
    tBTUI_DEV_RECORD r{};
    memcpy(r.bd_addr, a, 6);
    r.bd_addr[5] = i;
    snprintf(r.name, sizeof(r.name), "dev%d", i);
    ASSERT_EQ(1, btui_store_device(&r)) << int(i);
  }
  tBTUI_DEV_RECORD extra{};
  memcpy(extra.bd_addr, a, 6);
  extra.bd_addr[5] = 99;
  EXPECT_EQ(0, btui_store_device(&extra)) << "a 26th device";
  EXPECT_EQ(nullptr, btui_alloc_device_record(extra.bd_addr));
  // The same address overwrites its slot.
  tBTUI_DEV_RECORD again{};
  memcpy(again.bd_addr, a, 6);
  again.bd_addr[5] = 3;
  strcpy(again.name, "renamed");
  EXPECT_EQ(1, btui_store_device(&again));
  EXPECT_STREQ("renamed", btui_device_db.device[3].name);
  // A short name is preferred; without either name, none.
  btapp_dm_rename_device(&btui_device_db.device[3], "mine");
  EXPECT_STREQ("mine", btui_get_dev_name(again.bd_addr));
  // Removing slot 0 moves every other up and clears the last.
  BD_ADDR first;
  memcpy(first, a, 6);
  btui_delete_device(first);
  EXPECT_EQ(1, btui_device_db.device[0].bd_addr[5]);
  EXPECT_EQ(24, btui_device_db.device[23].bd_addr[5]);
  EXPECT_EQ(0, btui_device_db.device[24].in_use);
  tBTUI_DEV_RECORD list[2 * BTUI_MAX_DEVICES];
  UINT8 n = 0;
  EXPECT_EQ(9, btapp_dm_db_get_device_list(0, list, &n, FALSE));
  EXPECT_EQ(24, n);
  EXPECT_EQ(8, btapp_dm_db_get_device_list(0, list, &n, TRUE));
  btui_init_device_db();
  EXPECT_EQ(8, btapp_dm_db_get_device_list(0, list, &n, FALSE));
  tBTUI_DEV_RECORD blank{};
  memcpy(blank.bd_addr, a, 6);
  btui_store_device(&blank);
  EXPECT_EQ(nullptr, btui_get_dev_name(a));
}

// The local user's authorisation answer: "from now on" trusts the asking
// device for the service, making its record from the request's name when
// it has none; the other answers leave the database alone.
TEST(DeviceDb, AnAuthorisationFromNowOnTrustsTheService) {
  struct Case {
    UINT8 response;
    bool known;  // a record before
    UINT32 mask_before;
    bool trusted;
    UINT32 mask_after;
  } cases[] = {{0, false, 0, true, 0x8}, {0, true, 0x2, true, 0xA}, {1, false, 0, false, 0}, {9, true, 0x2, false, 0x2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.response));
    btui_init_device_db();
    if (c.known) {
      tBTUI_DEV_RECORD r{};
      memcpy(r.bd_addr, kPeer, 6);
      r.trusted_mask = c.mask_before;
      ASSERT_EQ(1, btui_store_device(&r));
    }
    memcpy(btui_cb.auth_bdaddr, kPeer, 6);
    strcpy(btui_cb.auth_name, "Car kit");
    btui_cb.auth_service = 3;
    btui_cb.auth_pending = 1;
    btapp_dm_authorize_resp(c.response);
    EXPECT_EQ(0, btui_cb.auth_pending);
    const tBTUI_DEV_RECORD* r = btui_get_device_record(kPeer);
    ASSERT_EQ(c.known || c.trusted, r != nullptr);
    if (!r) continue;
    EXPECT_EQ(c.trusted, r->is_trusted == 1);
    EXPECT_EQ(c.mask_after, r->trusted_mask);
    if (!c.known) {
      EXPECT_STREQ("Car kit", r->name);
    }
  }
}

// Forgetting a device moves the records behind it: the current record
// still names the device it named, and none once that device went.
TEST(DeviceDb, TheCurrentRecordFollowsItsDeviceWhenAnotherIsForgotten) {
  btui_init_device_db();
  BD_ADDR a[3] = {{1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 2}, {1, 0, 0, 0, 0, 3}};
  for (const BD_ADDR& x : a) ASSERT_NE(nullptr, btui_alloc_device_record(x));
  btui_cb.p_selected_rem_device = btui_get_device_record(a[2]);
  EXPECT_TRUE(btapp_dm_forget_device(a[0]));
  ASSERT_NE(nullptr, btui_cb.p_selected_rem_device);
  EXPECT_EQ(0, memcmp(a[2], btui_cb.p_selected_rem_device->bd_addr, 6));
  EXPECT_EQ(1, btapp_dm_add_device());
  EXPECT_EQ(1, btapp_dm_delete_device());
  EXPECT_EQ(nullptr, btui_cb.p_selected_rem_device);
  EXPECT_EQ(nullptr, btui_get_device_record(a[2]));
  EXPECT_NE(nullptr, btui_get_device_record(a[1]));
  // Without a current record nothing is done.
  EXPECT_EQ(0, btapp_dm_add_device());
  EXPECT_EQ(0, btapp_dm_delete_device());
  EXPECT_EQ(0, btapp_dm_stored_device_unbond());
}

}  // namespace

#include "adaptation/btapp/btapp_conf.h"
#include "stack/sdp/sdp_api.h"

namespace {

const char* did(const char* key) {
  for (const tDID_CONF_PAIR& p : did_conf_pairs)
    if (!strcmp(p.name, key)) return p.value;
  return "";
}

TEST(DeviceIdConf, SectionsKeysSeparatorsAndComments) {
  kvl_test::TempDeviceRoot root;
  root.write("etc/bluetooth/did.conf",
             "# the phone's records\n"
             "[DID]\n"
             "recordNumber = 1\n"
             "primaryRecord=TRUE   # a comment\n"
             "vendorId \"0x000A\"\n"
             "\tproductId\t0x1234\n"
             "serviceDescription=Phone\n"
             "\n"
             "[DID]\n"
             "recordNumber 2\n"
             "vendorId 012\n"
             "[DID]\n"
             "recordNumber 3\n"
             "colour blue\n");
  struct Case {
    unsigned k;
    int found;
    const char* key;
    const char* value;
  } cases[] = {
      {1, 1, "vendorId", "0x000A"}, {1, 1, "primaryRecord", "TRUE"}, {1, 1, "productId", "0x1234"},
      {1, 1, "serviceDescription", "Phone"}, {2, 1, "vendorId", "012"}, {2, 1, "productId", ""},
      {3, 0, "recordNumber", ""},  // an unknown key rejects its section
      {4, 0, "recordNumber", ""},
  };
  for (const Case& c : cases) {
    for (tDID_CONF_PAIR& p : did_conf_pairs) p.value[0] = '\0';
    EXPECT_EQ(c.found, kvl_cfg_parse_conf_file(c.k)) << c.k;
    if (c.found) {
      EXPECT_STREQ(c.value, did(c.key)) << c.k << " " << c.key;
    }
  }
}

TEST(DeviceIdConf, ValidSectionsBecomeLocalRecords) {
  kvl_test::TempDeviceRoot root;
  sdp_init();
  root.write("etc/bluetooth/did.conf",
             "[DID]\nrecordNumber 1\nprimaryRecord 1\nvendorId 0x000A\nproductId 0x1234\nversion 0x0100\n"
             "documentationURL http://x.example/doc\n"
             "[DID]\nrecordNumber 2\nvendorIdSource 3\nvendorId 5\n"   // bad source
             "[DID]\nrecordNumber 7\nvendorId 5\n");                   // bad number
  btapp_conf_set_local_did();
  tSDP_DEVICE_ID_READ r{};
  UINT32 handle = 0;
  ASSERT_EQ(SDP_SUCCESS, SDP_GetLocalDiRecord(&r, &handle));
  EXPECT_EQ(0x000A, r.rec.vendor);
  EXPECT_EQ(1, r.rec.vendor_id_source);
  EXPECT_EQ(0x1234, r.rec.product);
  EXPECT_EQ(0x0100, r.rec.version);
  EXPECT_TRUE(r.rec.primary_record);
  EXPECT_STREQ("http://x.example/doc", r.rec.documentation_url);
}

}  // namespace
