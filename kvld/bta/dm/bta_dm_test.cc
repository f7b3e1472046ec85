// The device manager in the module rig: the framework and the real stack
// device manager in the stand-in stack task, virtual time, the commands
// sent to the controller's stand-in and a recording client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bta/dm/bta_dm_int.h"
#include "bta/sys/bta_sys_int.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/amp/amp_int.h"
#include "stack/l2cap/l2c_int.h"

namespace {

using Strings = std::vector<std::string>;

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (auto& x : v) s += x + " | ";
  return s;
}

std::string hexs(const UINT8* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

Strings g_events;
tBTA_DM_SEC g_last{};
void client(tBTA_DM_SEC_EVT event, tBTA_DM_SEC* p) {
  std::string s = std::to_string(event);
  if (p) g_last = *p;
  switch (event) {
    case BTA_DM_ENABLE_EVT:
      s += " " + hexs(p->enable.bd_addr, 6) + " " + std::to_string(p->enable.status);
      break;
    case BTA_DM_PIN_REQ_EVT:
      s += " " + hexs(p->pin_req.bd_addr, 6) + " '" + p->pin_req.bd_name + "' " + hexs(p->pin_req.dev_class, 3);
      break;
    case BTA_DM_AUTH_CMPL_EVT:
      s += " " + hexs(p->auth_cmpl.bd_addr, 6) + " '" + p->auth_cmpl.bd_name + "' key " +
           std::to_string(p->auth_cmpl.key_present) + " type " + std::to_string(p->auth_cmpl.key_type) + " ok " +
           std::to_string(p->auth_cmpl.success) + " reason " + std::to_string(p->auth_cmpl.fail_reason);
      break;
    case BTA_DM_AUTHORIZE_EVT:
      s += " " + hexs(p->authorize.bd_addr, 6) + " service " + std::to_string(p->authorize.service);
      break;
    case BTA_DM_LINK_UP_EVT:
      s += " " + hexs(p->link_up.bd_addr, 6);
      break;
    case BTA_DM_LINK_DOWN_EVT:
      s += " " + hexs(p->link_down.bd_addr, 6) + " " + std::to_string(p->link_down.status);
      break;
    case BTA_DM_SP_CFM_REQ_EVT:
    case BTA_DM_SP_KEY_NOTIF_EVT:
    case BTA_DM_SP_RMT_OOB_EVT:
      s += " " + hexs(p->cfm_req.bd_addr, 6) + " '" + p->cfm_req.bd_name + "' " + hexs(p->cfm_req.dev_class, 3) +
           " " + std::to_string(p->cfm_req.num_val) + " jw " + std::to_string(p->cfm_req.just_works);
      break;
    case BTA_DM_SP_KEYPRESS_EVT:
      s += " " + std::to_string(p->key_press.notif_type);
      break;
    case BTA_DM_ROLE_CHG_EVT:
      s += " " + hexs(p->role_chg.bd_addr, 6) + " " + std::to_string(p->role_chg.new_role);
      break;
    case BTA_DM_AMP_KEY_EVT:
      s += " " + hexs(p->amp_key.bd_addr, 6) + " type " + std::to_string(p->amp_key.key_type);
      break;
    case BTA_DM_BOND_CANCEL_CMPL_EVT:
      s += " " + std::to_string(p->bond_cancel_cmpl.result);
      break;
    default:
      break;
  }
  g_events.push_back(s);
}
Strings g_second;
void second_client(tBTA_DM_SEC_EVT event, tBTA_DM_SEC* p) {
  g_second.push_back(std::to_string(event) + " " + hexs(p->enable.bd_addr, 6) + " " +
                     std::to_string(p->enable.status));
}

const BD_ADDR kLocal = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const BD_ADDR kPeer = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
const BD_ADDR kPeer2 = {0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

class BtaDm : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    g_events.clear();
    g_second.clear();
    in_stack_task([] {
      btu_hcif_flush_cmd_queue();
      btm_init();
      l2c_init();
      bta_sys_init();
      btm_cb.devcb.state = BTM_DEV_STATE_READY;
      btm_cb.devcb.local_features[6] |= 0x01;  // EIR
      bdcpy(btm_cb.devcb.local_addr, kLocal);
      std::strcpy(btm_cb.local_name, "kvl phone");
      btu_cb.hci_cmd_cb[0].cmd_window = 200;
      bta_sys_hw_force(BTA_SYS_HW_ON, 0);
    });
    packets();
  }
  void run(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) bta_sys_event(p);
    });
  }
  // One second of the timer service's tick.
  void second() {
    GKI_timer_update(100);
    run([] { bta_sys_timer_update(); });
  }
  void enable() {
    run([] { ASSERT_EQ(BTA_SUCCESS, BTA_EnableBluetooth(client)); });
  }
  // Every packet sent since the last call: a NOP marks the end of them.
  std::vector<hci_test::SentPacket> packets() {
    in_stack_task([] { btsnd_hcic_nop(); });
    std::vector<hci_test::SentPacket> out;
    for (;;) {
      if (!wait_sent(1)) {
        ADD_FAILURE() << "marker not seen";
        break;
      }
      bool done = false;
      for (auto& p : take_sent()) {
        if (done) continue;
        if (p.bytes.size() == 3 && p.bytes[0] == 0 && p.bytes[1] == 0) {
          done = true;
          continue;
        }
        out.push_back(p);
      }
      if (done) break;
    }
    btu_cb.hci_cmd_cb[0].cmd_window = 200;
    return out;
  }
  // The commands sent as "opcode params", oldest first; taken.
  Strings commands() {
    Strings out;
    for (auto& p : packets()) {
      if (p.bytes.size() < 3) continue;
      UINT16 op = UINT16(p.bytes[0] | (p.bytes[1] << 8));
      char b[8];
      std::snprintf(b, sizeof b, "%04x", op);
      out.push_back(std::string(b) + " " + hexs(p.bytes.data() + 3, p.bytes.size() - 3));
    }
    return out;
  }
  Strings events() {
    Strings e = g_events;
    g_events.clear();
    return e;
  }
  // The EIR blocks written, each cut after its closing 0.
  std::vector<std::vector<UINT8>> eirs() {
    std::vector<std::vector<UINT8>> out;
    for (auto& p : packets()) {
      if (p.bytes.size() < 4 || p.bytes[0] != 0x52 || p.bytes[1] != 0x0C) continue;
      out.emplace_back(p.bytes.begin() + 4, p.bytes.end());
    }
    return out;
  }
  // A link comes up or goes down as the stack's busy-level callback says.
  void link(const BD_ADDR a, bool up, UINT16 handle = 0, UINT8 role = HCI_ROLE_MASTER) {
    run([&] {
      if (up) {
        btm_acl_created(a, nullptr, nullptr, handle, role);
        btm_establish_continue(btm_bda_to_acl(a));
      } else {
        btm_acl_removed(a);
      }
    });
  }
  // The Disconnect commands sent, as "handle reason".
  Strings disconnects() {
    Strings out;
    for (auto& c : commands())
      if (c.rfind("0406 ", 0) == 0) out.push_back(c.substr(5));
    return out;
  }
};

TEST_F(BtaDm, EnableSetsTheStackUpReportsTheAddressAndWritesTheEirOnceAtTheFirstTick) {
  enable();
  EXPECT_EQ((Strings{"0 001122334455 0"}), events());
  // Class of device 40 02 0c (reversed on the wire) and page time-out 0x2000.
  EXPECT_EQ((Strings{"0c24 0c0240", "0c18 0020"}), commands());
  EXPECT_EQ(0x1F40, btm_cb.btm_def_link_super_tout);
  EXPECT_EQ(0x000F, btm_cb.btm_def_link_policy);
  EXPECT_EQ(bta_security.p_pin_callback, btm_cb.sec.api.p_pin_callback);
  // A service registered during the first second changes the mask only.
  run([] { bta_sys_add_uuid(0x1105); });
  EXPECT_TRUE(eirs().empty());
  second();
  auto e = eirs();
  ASSERT_EQ(1u, e.size());
  // Name, then 0x1200 and 0x1105 (the stack's list order), then the empty
  // 32- and 128-bit lists and the closing 0.
  const std::vector<UINT8> want = {10, 0x09, 'k', 'v', 'l', ' ', 'p', 'h', 'o', 'n', 'e', 5, 0x03};
  ASSERT_GE(e[0].size(), want.size() + 9);
  EXPECT_EQ(want, std::vector<UINT8>(e[0].begin(), e[0].begin() + 13));
  std::vector<UINT16> uuids = {UINT16(e[0][13] | (e[0][14] << 8)), UINT16(e[0][15] | (e[0][16] << 8))};
  std::sort(uuids.begin(), uuids.end());
  EXPECT_EQ((std::vector<UINT16>{0x1105, 0x1200}), uuids);
  EXPECT_EQ((std::vector<UINT8>{1, 0x05, 1, 0x07, 0}), std::vector<UINT8>(e[0].begin() + 17, e[0].begin() + 22));
  second();
  EXPECT_TRUE(eirs().empty());
  // A second enable answers its own callback with status 1 and keeps the first client.
  run([] { BTA_EnableBluetooth(second_client); });
  EXPECT_EQ((Strings{"0 000000000000 1"}), g_second);
  run([] { bta_dm_cb.p_sec_cback(BTA_DM_BUSY_LEVEL_EVT, nullptr); });
  EXPECT_EQ((Strings{"8"}), events());
}

TEST_F(BtaDm, DisableWithoutLinksEndsOneSecondLaterAndAnEnableMeanwhileIsRefused) {
  enable();
  events();
  commands();
  run([] { BTA_DisableBluetooth(); });
  EXPECT_TRUE(bta_dm_cb.disabling);
  run([] { EXPECT_EQ(BTA_FAILURE, BTA_EnableBluetooth(client)); });
  EXPECT_TRUE(events().empty());
  second();
  EXPECT_EQ((Strings{"1"}), events());
  EXPECT_FALSE(bta_dm_cb.disabling);
  EXPECT_FALSE(bta_dm_cb.is_bta_dm_active);
  EXPECT_EQ(BTA_SYS_HW_OFF, bta_sys_hw_state());
  EXPECT_EQ(nullptr, bta_dm_cb.p_sec_cback);
}

TEST_F(BtaDm, DisableWithLinksDropsThemAfterFiveSecondsAndEndsASecondAfterTheLast) {
  enable();
  link(kPeer, true, 0x0040);
  link(kPeer2, true, 0x0041);
  // Each link up, then the busy level it changed.
  EXPECT_EQ((Strings{"0 001122334455 0", "5 0a0b0c0d0e0f", "8", "5 1a1b1c1d1e1f", "8"}), events());
  commands();
  run([] { BTA_DisableBluetooth(); });
  EXPECT_EQ(2, BTM_GetNumAclLinks());
  for (int s = 0; s < 4; ++s) second();
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(disconnects().empty());
  second();  // 5 s: each peer's link is dropped, reason 0x13
  EXPECT_EQ((Strings{"400013", "410013"}), disconnects());
  link(kPeer, false);
  EXPECT_TRUE(bta_dm_cb.disabling);
  link(kPeer2, false);
  Strings ev = events();
  ASSERT_EQ(4u, ev.size());
  EXPECT_EQ("6 0a0b0c0d0e0f", ev[0].substr(0, 14));
  EXPECT_EQ("6 1a1b1c1d1e1f", ev[2].substr(0, 14));
  second();  // one second after the last link went down
  EXPECT_EQ((Strings{"1"}), events());
  EXPECT_EQ(BTA_SYS_HW_OFF, bta_sys_hw_state());
}

TEST_F(BtaDm, SignalStrengthIsReadOnceOrEveryPeriodUntilStoppedAndANameRewritesTheEir) {
  enable();
  second();
  link(kPeer, true, 0x0040);
  commands();
  events();
  // The reads sent; each is answered (RSSI -10), which reports it.
  auto rssi_reads = [&] {
    int n = 0;
    for (auto& c : commands()) n += c.rfind("1405 4000", 0) == 0;
    for (int i = 0; i < n; ++i)
      in_stack_task([&] { feed_event(0, cmd_complete(200, 0x1405, {0x00, 0x40, 0x00, 0xF6})); });
    EXPECT_EQ(size_t(n), events().size());
    return n;
  };
  run([] { BTA_DmSignalStrength(BTA_DM_SIG_STRENGTH_RSSI, 0, TRUE); });
  EXPECT_EQ(1, rssi_reads());
  for (int s = 0; s < 4; ++s) second();
  EXPECT_EQ(0, rssi_reads());
  run([] { BTA_DmSignalStrength(BTA_DM_SIG_STRENGTH_RSSI, 3, TRUE); });
  EXPECT_EQ(1, rssi_reads());
  std::vector<int> per_second;
  for (int s = 0; s < 6; ++s) {
    second();
    per_second.push_back(rssi_reads());
  }
  EXPECT_EQ((std::vector<int>{0, 0, 1, 0, 0, 1}), per_second);
  run([] { BTA_DmSignalStrength(0, 0, FALSE); });
  for (int s = 0; s < 4; ++s) second();
  EXPECT_EQ(0, rssi_reads());
  EXPECT_EQ(BTA_DM_SIG_STRENGTH_RSSI, g_last.sig_strength.mask);
  EXPECT_EQ(-10, g_last.sig_strength.rssi_value);
  // A new name: written to the controller, and the EIR carries it.
  run([] { BTA_DmSetDeviceName("kit"); });
  Strings c = commands();
  ASSERT_FALSE(c.empty());
  EXPECT_EQ("0c13 6b6974", c[0].substr(0, 11));
  bool eir = false;
  for (auto& x : c) eir |= x.rfind("0c52 0104096b6974", 0) == 0;
  EXPECT_TRUE(eir);
}

TEST_F(BtaDm, AConsoleTakingTheStackCallbacksOverKeepsThemAcrossALaterOn) {
  enable();
  events();
  run([] { bta_dm_release_stack_cbacks(); });
  EXPECT_EQ(nullptr, btm_cb.p_bl_changed_cb);
  second();
  EXPECT_TRUE(eirs().empty()) << "the console writes the EIR";
  // The console's own callbacks, then the controller is back after an error.
  static const tBTM_SEC_CALLBACKS console{};
  run([] {
    BTM_SecRegister(&console);
    bta_dm_sys_hw_cback(BTA_SYS_HW_ON_EVT);
  });
  EXPECT_EQ(nullptr, btm_cb.p_bl_changed_cb);
  EXPECT_EQ(nullptr, btm_cb.sec.api.p_pin_callback);
  EXPECT_EQ(0, btm_cb.pm_reg_db[0].mask | btm_cb.pm_reg_db[1].mask);
  EXPECT_EQ((Strings{"0 001122334455 0"}), events());  // the client is still told
  second();
  EXPECT_TRUE(eirs().empty());
  // Visibility is the console's too.
  run([] { BTA_DmSetVisibility(0, 0); });
  for (auto& c : commands()) EXPECT_NE("0c1a", c.substr(0, 4)) << c;
}

TEST_F(BtaDm, MainMachineMessagesOutOfTheTableOrTooShortAreDropped) {
  enable();
  events();
  commands();
  run([] {
    for (UINT16 ev : {UINT16(0x011B), UINT16(0x01FF)}) {
      auto* p = static_cast<BT_HDR*>(bta_dm_msg(ev, sizeof(BT_HDR) + 16));
      bta_sys_event(p);
    }
    // A visibility request with no parameters.
    auto* p = static_cast<BT_HDR*>(bta_dm_msg(BTA_DM_API_SET_VISIBILITY_EVT, sizeof(BT_HDR)));
    bta_sys_event(p);
  });
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(events().empty());
  run([] { BTA_DmSetVisibility(2, 1); });
  Strings c = commands();
  EXPECT_FALSE(c.empty());
}

// ---- extended inquiry response ----

std::vector<UINT8> name_el(UINT8 type, const std::string& name) {
  std::vector<UINT8> v;
  v.reserve(name.size() + 2);
  v.push_back(UINT8(name.size() + 1));
  v.push_back(type);
  for (char c : name) v.push_back(UINT8(c));
  return v;
}
std::vector<UINT8> cat(std::initializer_list<std::vector<UINT8>> parts) {
  std::vector<UINT8> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}
// The stack's 16-bit UUIDs in its list order, the first n of them.
std::vector<UINT8> stack_uuids(int n) {
  UINT32 all[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  std::vector<UINT8> v(2 * BTM_EIR_MAX_SERVICES);
  UINT8* p = v.data();
  UINT8 got = 0;
  BTM_GetEirSupportedServices(all, &p, UINT8(n), &got);
  v.resize(2 * got);
  return v;
}

class BtaDmEir : public BtaDm {
 protected:
  void SetUp() override {
    BtaDm::SetUp();
    appl_trace_level = 5;
    enable();
    second();  // the application-ready tick
    packets();
    events();
    log.clear();
  }
  void TearDown() override {
    appl_trace_level = 2;
    BtaDm::TearDown();
  }
  // Rebuilds the EIR with these services and this name; the block written,
  // trailing zeros cut.
  std::vector<UINT8> build(const std::string& name, int services, const std::vector<tBT_UUID>& custom = {}) {
    run([&] {
      std::strcpy(btm_cb.local_name, name.c_str());
      bta_dm_cb.eir_uuid[0] = bta_dm_cb.eir_uuid[1] = 0;
      for (int b = 0; b < services; ++b) bta_dm_cb.eir_uuid[b / 32] |= UINT32{1} << (b % 32);
      for (auto& u : custom) bta_dm_cb.custom_uuid[&u - custom.data()] = u;
      bta_dm_set_eir(nullptr);
    });
    auto e = eirs();
    EXPECT_EQ(1u, e.size());
    if (e.empty()) return {};
    while (e[0].size() > 1 && e[0].back() == 0 && e[0][e[0].size() - 2] == 0) e[0].pop_back();
    return e[0];
  }
};

tBT_UUID u16(UINT16 v) {
  tBT_UUID u{};
  u.len = 2;
  u.uu.uuid16 = v;
  return u;
}
tBT_UUID u32(UINT32 v) {
  tBT_UUID u{};
  u.len = 4;
  u.uu.uuid32 = v;
  return u;
}
tBT_UUID u128(UINT8 first) {
  tBT_UUID u{};
  u.len = 16;
  for (int i = 0; i < 16; ++i) u.uu.uuid128[i] = UINT8(first + i);
  return u;
}

TEST_F(BtaDmEir, BlocksAsBuilt) {
  const std::string n10 = "abcdefghij";
  const std::string n60(60, 'n'), n128(128, 'm'), n130(130, 'x');
  const std::vector<UINT8> empty32 = {1, 0x05}, empty128 = {1, 0x07}, end = {0};
  struct Case {
    const char* what;
    std::string name;
    int services;
    std::vector<tBT_UUID> custom;
    std::vector<UINT8> want;
  } cases[] = {
      {"short name, no service", n10, 0, {}, cat({name_el(0x09, n10), {1, 0x03}, empty32, empty128, end})},
      {"no name", "", 0, {}, cat({{1, 0x09}, {1, 0x03}, empty32, empty128, end})},
      {"60 characters and every service: whole", n60, 46, {},
       cat({name_el(0x09, n60), {93, 0x03}, stack_uuids(46), empty32, empty128, end})},
      {"130 characters and every service: shortened to 50", n130, 46, {},
       cat({name_el(0x08, n130.substr(0, 50)), {93, 0x03}, stack_uuids(46), empty32, empty128, end})},
      {"130 characters and no service: whole", n130, 0, {},
       cat({name_el(0x09, n130), {1, 0x03}, empty32, empty128, end})},
      {"custom 16-bit after the services, when they fit", n10, 2, {u16(0xABCD)},
       cat({name_el(0x09, n10), {7, 0x03}, stack_uuids(2), {0xCD, 0xAB}, empty32, empty128, end})},
      {"a custom 16-bit UUID that does not fit makes the list incomplete", n128, 46, {u16(0xABCD)},
       cat({name_el(0x09, n128), {93, 0x02}, stack_uuids(46), end})},  // no room left: the cleared block's 0
      {"32- and 128-bit custom UUIDs, least significant byte first", n10, 0, {u32(0x11223344), u128(0x01)},
       cat({name_el(0x09, n10), {1, 0x03}, {5, 0x05, 0x44, 0x33, 0x22, 0x11},
            {17, 0x07, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, end})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    run([] {
      for (auto& u : bta_dm_cb.custom_uuid) u = tBT_UUID{};
    });
    std::vector<UINT8> got = build(c.name, c.services, c.custom);
    EXPECT_EQ(c.want, got);
    EXPECT_LE(got.size(), 240u);
  }
  EXPECT_TRUE(log.contains("BTA EIR: local name is shortened"));
  EXPECT_TRUE(log.contains("BTA EIR: UUID 16-bit list is truncated"));
}

TEST_F(BtaDmEir, CustomUuidsTakeEightSlotsOnceEach) {
  auto post = [&](const tBT_UUID& u, bool add) {
    run([&] { add ? BTA_DmEirAddUUID(&u) : BTA_DmEirRemoveUUID(&u); });
    return eirs().size();
  };
  for (UINT16 i = 0; i < 8; ++i) EXPECT_EQ(1u, post(u16(UINT16(0xA000 + i)), true));
  EXPECT_EQ(0u, post(u16(0xA000), true));
  EXPECT_TRUE(log.contains("UUID is already added for EIR"));
  EXPECT_EQ(0u, post(u32(0x12345678), true));
  EXPECT_TRUE(log.contains("No space to add UUID for EIR"));
  EXPECT_EQ(0u, post(u16(0xBEEF), false));
  EXPECT_TRUE(log.contains("UUID is not found for EIR"));
  EXPECT_EQ(1u, post(u16(0xA003), false));
  EXPECT_EQ(1u, post(u32(0x12345678), true));
  EXPECT_EQ(4, bta_dm_cb.custom_uuid[3].len);
  tBT_UUID bad{};
  bad.len = 3;
  EXPECT_EQ(0u, post(bad, true));
}

TEST_F(BtaDmEir, MakerElementsFollowTheCompanyIdentifierUpToTheirLimit) {
  const UINT8 data[100] = {1, 2, 3};
  bta_dm_eir_company_id = 0xFFFF;
  std::vector<UINT8> e;
  run([&] { EXPECT_TRUE(bta_dm_eir_add_zntv_spec(0x21, 3, data)); });
  e = eirs().at(0);
  // After the name and the three empty UUID lists: {8, 0xFF, ff ff, 21 03 01 02 03}.
  const std::vector<UINT8> want = {8, 0xFF, 0xFF, 0xFF, 0x21, 3, 1, 2, 3, 0};
  size_t at = 11 + 4 + 2 + 2;  // after {10,09,"kvl phone"},{3,03,1200},{1,05},{1,07}
  ASSERT_GE(e.size(), at + want.size());
  EXPECT_EQ(want, std::vector<UINT8>(e.begin() + long(at), e.begin() + long(at + want.size())));
  // 5 + 2 x 102 = 209; one more of 30 bytes would make 239, above 237.
  run([&] { EXPECT_TRUE(bta_dm_eir_add_zntv_spec(0x22, 100, data)); });
  run([&] { EXPECT_TRUE(bta_dm_eir_add_zntv_spec(0x23, 100, data)); });
  eirs();
  run([&] { EXPECT_FALSE(bta_dm_eir_add_zntv_spec(0x24, 30, data)); });
  EXPECT_TRUE(log.contains("bta_dm_eir_add_zntv_spec(): Too much data"));
  EXPECT_EQ(209, bta_dm_cb.p_zntv_spec[0]);
  run([&] {
    EXPECT_FALSE(bta_dm_eir_remove_zntv_spec(0x22, 3, data));  // length differs
    EXPECT_TRUE(bta_dm_eir_remove_zntv_spec(0x22, 100, data));
    EXPECT_TRUE(bta_dm_eir_remove_zntv_spec(0x21, 3, data));
    EXPECT_EQ(102, bta_dm_cb.p_zntv_spec[0]);
    EXPECT_EQ(0x23, bta_dm_cb.p_zntv_spec[1]);
    EXPECT_TRUE(bta_dm_eir_remove_zntv_spec(0x23, 100, data));
    EXPECT_EQ(nullptr, bta_dm_cb.p_zntv_spec);
    EXPECT_FALSE(bta_dm_eir_remove_zntv_spec(0x23, 100, data));
  });
  EXPECT_TRUE(log.contains("bta_dm_eir_remove_zntv_spec(): Not found"));
  EXPECT_TRUE(log.contains("bta_dm_eir_remove_zntv_spec(): No ZNTV Aware data"));
  auto all = eirs();
  ASSERT_EQ(3u, all.size());
  UINT8 len = 0;
  EXPECT_EQ(nullptr, BTM_CheckEirData(all.back().data(), 0xFF, &len));
}

TEST_F(BtaDmEir, DeviceIdRecordsAndEirQueries) {
  // The primary record was entered at enable; two more fit, a fourth does not.
  EXPECT_EQ(1, bta_dm_di_cb.di_num);
  tSDP_DEVICE_ID_INFO info{};
  info.vendor = 0x1234;
  info.vendor_id_source = 1;
  UINT32 h = 0;
  run([&] {
    EXPECT_EQ(BTA_SUCCESS, BTA_DmSetLocalDiRecord(&info, &h));
    EXPECT_EQ(BTA_SUCCESS, BTA_DmSetLocalDiRecord(&info, &h));
    EXPECT_EQ(BTA_FAILURE, BTA_DmSetLocalDiRecord(&info, &h));
  });
  EXPECT_EQ(3, bta_dm_di_cb.di_num);
  EXPECT_NE(0u, bta_dm_di_cb.di_handle[2]);
  tSDP_DEVICE_ID_READ rd{};
  UINT32 rh = bta_dm_di_cb.di_handle[1];
  EXPECT_EQ(BTA_SUCCESS, BTA_DmGetLocalDiRecord(&rd, &rh));
  EXPECT_EQ(0x1234, rd.rec.vendor);
  // Services from EIR data: object push and HID, added to what was set.
  UINT8 eir[] = {5, 0x03, 0x05, 0x11, 0x24, 0x11, 0};
  tBTA_SVC_MASK mask = 1u << 3;
  BTA_GetEirService(eir, &mask);
  EXPECT_EQ((1u << 3) | (1u << 7) | (1u << 20), mask);
  UINT8 len = 0;
  EXPECT_EQ(eir + 2, BTA_CheckEirData(eir, 0x03, &len));
  EXPECT_EQ(4, len);
}

// ---- security and pairing ----

std::vector<UINT8> addr_le(const BD_ADDR a) { return {a[5], a[4], a[3], a[2], a[1], a[0]}; }

class BtaDmSec : public BtaDm {
 protected:
  void SetUp() override {
    BtaDm::SetUp();
    enable();
    second();
    packets();
    events();
  }
  void controller(UINT8 code, std::vector<UINT8> params) {
    std::vector<UINT8> e = {code, UINT8(params.size())};
    e.insert(e.end(), params.begin(), params.end());
    in_stack_task([&] {
      feed_event(0, e);
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) bta_sys_event(p);
    });
  }
  void name_complete(const BD_ADDR a, const std::string& name) {
    std::vector<UINT8> p = {0};
    auto le = addr_le(a);
    p.insert(p.end(), le.begin(), le.end());
    std::vector<UINT8> n(248, 0);
    std::copy(name.begin(), name.end(), n.begin());
    p.insert(p.end(), n.begin(), n.end());
    controller(0x07, p);
  }
  // Commands with this opcode, as their parameters.
  Strings with(const std::string& op) {
    Strings out;
    for (auto& c : commands())
      if (c.rfind(op + " ", 0) == 0) out.push_back(c.substr(5));
    return out;
  }
};

TEST_F(BtaDmSec, PinRequestReadsAnUnknownNameFirstAndItsReplyIsBoundedByThePinField) {
  // Unknown peer: the name is read first, then the request carries it.
  controller(0x16, addr_le(kPeer));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ((Strings{"0f0e0d0c0b0a" + std::string("01") + "000000"}).size(), with("0419").size());
  name_complete(kPeer, "car kit");
  EXPECT_EQ((Strings{"2 0a0b0c0d0e0f 'car kit' 000000"}), events());
  // A PIN longer than the field is refused before anything is posted.
  const UINT8 pin[17] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6', '7'};
  run([&] { BTA_DmPinReply(kPeer, TRUE, 17, pin); });
  EXPECT_TRUE(commands().empty());
  // A message carrying a length above 16 is answered negatively.
  run([] {
    auto* p = static_cast<tBTA_DM_API_PIN_REPLY*>(bta_dm_msg(BTA_DM_API_PIN_REPLY_EVT, sizeof(tBTA_DM_API_PIN_REPLY)));
    bdcpy(p->bd_addr, kPeer);
    p->accept = TRUE;
    p->pin_len = 200;
    bta_sys_event(&p->hdr);
  });
  EXPECT_EQ((Strings{"0f0e0d0c0b0a"}), with("040e"));
}

TEST_F(BtaDmSec, PinRequestForAKnownNameIsReportedAtOnceAndAFourDigitPinGoesOut) {
  run([] {
    BTM_SecAddDevice(kPeer, nullptr, "car kit", nullptr, nullptr, nullptr, 0, 0);
    btm_find_dev(kPeer)->sec_flags |= BTM_SEC_NAME_KNOWN;
  });
  controller(0x16, addr_le(kPeer));
  EXPECT_EQ((Strings{"2 0a0b0c0d0e0f 'car kit' 000000"}), events());
  EXPECT_TRUE(with("0419").empty());
  const UINT8 pin[4] = {'1', '2', '3', '4'};
  run([&] { BTA_DmPinReply(kPeer, TRUE, 4, pin); });
  Strings r = with("040d");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("0f0e0d0c0b0a0431323334", r[0].substr(0, 22));
}

TEST_F(BtaDmSec, RequestsWithAnEmptyNameWaitForTheNameRead) {
  const DEV_CLASS dc = {0x5A, 0x02, 0x0C};
  UINT8 got = 0;
  run([&] { got = bta_security.p_pin_callback(kPeer2, dc, ""); });
  EXPECT_EQ(1, got);
  EXPECT_EQ(1u, with("0419").size());
  EXPECT_TRUE(events().empty());
  name_complete(kPeer2, "headset");
  EXPECT_EQ((Strings{"2 1a1b1c1d1e1f 'headset' 5a020c"}), events());
  // A passkey notification keeps its passkey through the name read.
  run([&] {
    tBTM_SP_EVT_DATA d{};
    bdcpy(d.key_notif.bd_addr, kPeer2);
    std::memcpy(d.key_notif.dev_class, dc, 3);
    d.key_notif.passkey = 4321;
    got = bta_security.p_sp_callback(BTM_SP_KEY_NOTIF_EVT, &d);
  });
  EXPECT_EQ(1, got);
  name_complete(kPeer2, "headset");
  EXPECT_EQ((Strings{"11 1a1b1c1d1e1f 'headset' 5a020c 4321 jw 0"}), events());
}

TEST_F(BtaDmSec, ABondCancelledWhileThePeersNameIsReadRaisesNoPrompt) {
  const DEV_CLASS dc = {0x5A, 0x02, 0x0C};
  // A PIN request the stack has no name for: the name is read first.
  run([&] { bta_security.p_pin_callback(kPeer2, dc, ""); });
  ASSERT_EQ(1u, with("0419").size());
  run([] { BTA_DmBondCancel(kPeer2); });
  events();  // what the stack answers to the cancel itself
  name_complete(kPeer2, "headset");
  EXPECT_EQ((Strings{}), events()) << "the cancelled bond's PIN prompt";
  // The next request for the peer is read and raised as before.
  run([&] { bta_security.p_pin_callback(kPeer2, dc, ""); });
  EXPECT_EQ(1u, with("0419").size());
  name_complete(kPeer2, "headset");
  EXPECT_EQ((Strings{"2 1a1b1c1d1e1f 'headset' 5a020c"}), events());
}

TEST_F(BtaDmSec, StackCallbacksAsClientEventsAndAnswers) {
  run([] { BTM_SecAddDevice(kPeer, nullptr, "phone", nullptr, nullptr, nullptr, 0, 0); });
  const DEV_CLASS dc = {0x5A, 0x02, 0x0C};
  UINT8 key[32] = {};
  struct Row {
    const char* what;
    std::function<UINT8()> call;
    UINT8 answer;
    Strings events;
  };
  auto sp = [](tBTM_SP_EVT e, std::function<void(tBTM_SP_EVT_DATA&)> fill) {
    return [=] {
      tBTM_SP_EVT_DATA d{};
      fill(d);
      return bta_security.p_sp_callback(e, &d);
    };
  };
  std::vector<Row> rows = {
      {"PIN, name known", [&] { return bta_security.p_pin_callback(kPeer, dc, "phone"); }, 1,
       {"2 0a0b0c0d0e0f 'phone' 5a020c"}},
      {"authorise: stack id 6 is object push (7)",
       [&] { return bta_security.p_authorize_callback(kPeer, dc, "phone", "", 6, FALSE); }, 1,
       {"4 0a0b0c0d0e0f service 7"}},
      {"authorise: stack id 37 is the first row holding it (18)",
       [&] { return bta_security.p_authorize_callback(kPeer, dc, "phone", "", 37, FALSE); }, 1,
       {"4 0a0b0c0d0e0f service 18"}},
      {"authorise: a dynamic id passes untranslated",
       [&] { return bta_security.p_authorize_callback(kPeer, dc, "phone", "", 55, FALSE); }, 1,
       {"4 0a0b0c0d0e0f service 55"}},
      {"authorise: an unknown id is refused",
       [&] { return bta_security.p_authorize_callback(kPeer, dc, "phone", "", 50, FALSE); }, 11, {}},
      {"confirmation request", sp(BTM_SP_CFM_REQ_EVT, [&](tBTM_SP_EVT_DATA& d) {
         bdcpy(d.cfm_req.bd_addr, kPeer);
         std::memcpy(d.cfm_req.dev_class, dc, 3);
         std::strcpy(d.cfm_req.bd_name, "phone");
         d.cfm_req.num_val = 123456;
         d.cfm_req.just_works = TRUE;
       }), 1, {"10 0a0b0c0d0e0f 'phone' 5a020c 123456 jw 1"}},
      {"passkey notification", sp(BTM_SP_KEY_NOTIF_EVT, [&](tBTM_SP_EVT_DATA& d) {
         bdcpy(d.key_notif.bd_addr, kPeer);
         std::memcpy(d.key_notif.dev_class, dc, 3);
         std::strcpy(d.key_notif.bd_name, "phone");
         d.key_notif.passkey = 999999;
       }), 1, {"11 0a0b0c0d0e0f 'phone' 5a020c 999999 jw 0"}},
      {"passkey request is refused", sp(BTM_SP_KEY_REQ_EVT, [&](tBTM_SP_EVT_DATA& d) {
         bdcpy(d.key_req.bd_addr, kPeer);
       }), 11, {}},
      {"keypress", sp(BTM_SP_KEYPRESS_EVT, [&](tBTM_SP_EVT_DATA& d) {
         bdcpy(d.key_press.bd_addr, kPeer);
         d.key_press.notif_type = 2;
       }), 1, {"13 2"}},
      {"simple pairing complete", sp(BTM_SP_COMPLT_EVT, [](tBTM_SP_EVT_DATA&) {}), 1, {}},
      {"unknown simple-pairing event", sp(42, [](tBTM_SP_EVT_DATA&) {}), 11, {}},
      {"new link key", [&] { return bta_security.p_link_key_callback(kPeer, dc, "phone", key, 4); }, 1,
       {"3 0a0b0c0d0e0f 'phone' key 1 type 4 ok 1 reason 0"}},
      {"new AMP key", [&] { return bta_security.p_link_key_callback(kPeer, dc, "phone", key, 0x80); }, 1,
       {"15 0a0b0c0d0e0f type 128"}},
      {"authentication failed", [&] { return bta_security.p_auth_complete_callback(kPeer, dc, "phone", 5); }, 0,
       {"3 0a0b0c0d0e0f 'phone' key 0 type 0 ok 0 reason 5"}},
      {"authentication succeeded: the link key reported it",
       [&] { return bta_security.p_auth_complete_callback(kPeer, dc, "phone", 0); }, 0, {}},
      {"link key request", [&] { return bta_security.p_link_key_req_callback(kPeer, key); }, 11, {}},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    UINT8 got = 0xEE;
    run([&] { got = r.call(); });
    EXPECT_EQ(r.answer, got);
    EXPECT_EQ(r.events, events());
  }
  // Without a client every question is refused so that the stack ends it.
  bta_dm_cb.p_sec_cback = nullptr;
  for (size_t i : {size_t(0), size_t(1), size_t(5), size_t(6), size_t(8)}) {
    SCOPED_TRACE(rows[i].what);
    UINT8 got = 0;
    run([&] { got = rows[i].call(); });
    EXPECT_EQ(11, got);
  }
  for (tBTM_SP_EVT e = 0; e <= BTM_SP_UPGRADE_EVT; ++e) {
    UINT8 got = 0;
    run([&] {
      tBTM_SP_EVT_DATA d{};
      got = bta_security.p_sp_callback(e, &d);
    });
    EXPECT_EQ(11, got) << int(e);
  }
}

TEST_F(BtaDmSec, IoCapabilityRequestAndTheJustWorksOverride) {
  for (bool override_jw : {false, true}) {
    SCOPED_TRACE(override_jw);
    run([&] { override_jw ? bta_dm_set_just_works() : bta_dm_reset_just_works(); });
    tBTM_SP_EVT_DATA d{};
    bdcpy(d.io_req.bd_addr, kPeer);
    d.io_req.io_cap = BTM_IO_CAP_IO;
    d.io_req.auth_req = BTM_AUTH_SPGB_YES;
    UINT8 got = 0;
    run([&] { got = bta_security.p_sp_callback(BTM_SP_IO_REQ_EVT, &d); });
    EXPECT_EQ(1, got);
    EXPECT_EQ(BTM_IO_CAP_IO, d.io_req.io_cap);
    EXPECT_EQ(override_jw ? 0 : BTM_AUTH_SPGB_YES, d.io_req.auth_req);
  }
  // The platform's answer through the call-in: MITM gives 3, else 2.
  EXPECT_TRUE(events().empty());
}

TEST_F(BtaDmSec, TrustedMaskArithmeticAndBondingABondedPeer) {
  const UINT8 key[16] = {1};
  run([&] { BTM_SecAddDevice(kPeer, nullptr, "phone", nullptr, nullptr, key, 0, 0); });
  struct Case {
    UINT8 service, response;
    UINT32 word0, word1;
  } cases[] = {
      {7, BTA_DM_AUTH_TEMP, 0, 0},                 // accepted once: nothing trusted
      {7, BTA_DM_AUTH_PERM, 1u << 6, 0},           // object push: stack id 6
      {25, BTA_DM_AUTH_PERM, 1u << 6, 1u << 12},   // message access: stack id 44
      {27, BTA_DM_AUTH_PERM, 1u << 6, 1u << 12},   // no stack id: nothing added
  };
  for (auto& c : cases) {
    SCOPED_TRACE(int(c.service));
    run([&] { BTA_DmAuthorizeReply(kPeer, c.service, c.response); });
    const UINT32* m = BTM_ReadTrustedMask(kPeer);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(c.word0, m[0]);
    EXPECT_EQ(c.word1, m[1]);
  }
  // Added devices: the service mask becomes stack ids (HID 20 -> 32, SIM access 17 -> 40).
  run([&] { BTA_DmAddDevice(kPeer2, nullptr, key, (1u << 20) | (1u << 17), TRUE, 0, 0); });
  const UINT32* m2 = BTM_ReadTrustedMask(kPeer2);
  ASSERT_NE(nullptr, m2);
  EXPECT_EQ(0u, m2[0]);
  EXPECT_EQ((1u << 0) | (1u << 8), m2[1]);
  // Bonding a peer already authenticated on its link reports success at once, without a key.
  link(kPeer, true, 0x0040);
  events();
  btm_find_dev(kPeer)->sec_flags |= BTM_SEC_AUTHENTICATED;
  btm_find_dev(kPeer)->hci_handle = 0x0040;
  run([&] { BTA_DmBond(kPeer); });
  Strings ev = events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ("3 0a0b0c0d0e0f 'phone' key 0 type 0 ok 1 reason 0", ev[0]);
  // Removing a connected peer is refused and keeps its keys.
  EXPECT_EQ(BTA_FAILURE, BTA_DmRemoveDevice(kPeer));
  EXPECT_NE(nullptr, BTM_ReadTrustedMask(kPeer));
  EXPECT_EQ(BTA_SUCCESS, BTA_DmRemoveDevice(kPeer2));
  EXPECT_EQ(nullptr, BTM_ReadTrustedMask(kPeer2));
}

// ---- links, roles and link policy ----

class BtaDmLinks : public BtaDm {
 protected:
  void SetUp() override {
    BtaDm::SetUp();
    btm_cb.devcb.local_features[0] |= 0x20;  // role switch
    enable();
    second();
    packets();
    events();
  }
  // The peers asked to become master ("0f0e0d0c0b0a" wire order), taken.
  Strings switches() {
    Strings out;
    for (auto& c : commands())
      if (c.rfind("080b ", 0) == 0) out.push_back(c.substr(5, 12));
    return out;
  }
  void role_change(const BD_ADDR a, UINT8 role, UINT8 status) {
    run([&] {
      tBTM_BL_EVENT_DATA e{};
      e.event = BTM_BL_ROLE_CHG_EVT;
      e.p_bda = a;
      e.new_role = role;
      e.hci_status = status;
      btm_cb.p_bl_changed_cb(&e);
    });
  }
};

const char* kPeerWire = "0f0e0d0c0b0a";
const char* kPeer2Wire = "1f1e1d1c1b1a";

TEST_F(BtaDmLinks, RolesAskedForAsLinksAndReportsArrive) {
  // One peer with no preference: nothing asked; new links come as slave.
  link(kPeer, true, 0x0040, HCI_ROLE_SLAVE);
  EXPECT_TRUE(switches().empty());
  EXPECT_EQ(HCI_ROLE_SLAVE, l2cb.desire_role);
  // A PAN user (application 1) wants master only: asked even alone, and
  // new connections are wanted as master.
  run([] { bta_sys_conn_open(14, 1, kPeer); });
  EXPECT_EQ(BTA_DM_ROLE_MASTER_ONLY, bta_dm_find_peer_device(kPeer)->pref_role);
  EXPECT_EQ((Strings{kPeerWire}), switches());
  EXPECT_EQ(HCI_ROLE_MASTER, l2cb.desire_role);
  // A second link: both are asked to become master (the first one's switch
  // is still under way, so the stack sends only the second's).
  link(kPeer2, true, 0x0041, HCI_ROLE_SLAVE);
  EXPECT_EQ((Strings{kPeer2Wire}), switches());
  // A lower preference never lowers the kept one.
  run([] { bta_sys_conn_open(BTA_ID_AV, 3, kPeer); });
  EXPECT_EQ(BTA_DM_ROLE_MASTER_ONLY, bta_dm_find_peer_device(kPeer)->pref_role);
  // Link down of an unknown address changes nothing but is still reported.
  const BD_ADDR other = {9, 9, 9, 9, 9, 9};
  run([&] {
    tBTM_BL_EVENT_DATA e{};
    e.event = BTM_BL_DISCN_EVT;
    e.p_bda = other;
    btm_cb.p_bl_changed_cb(&e);
  });
  EXPECT_EQ(2, bta_dm_cb.device_list.count);
  Strings ev = events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ("6 090909090909", ev.back().substr(0, 14));
}

TEST_F(BtaDmLinks, AnAvPeerMadeSlaveIsSwitchedBackAndVetoed) {
  link(kPeer, true, 0x0040);
  link(kPeer2, true, 0x0041);
  events();
  switches();
  run([] { bta_sys_busy(BTA_ID_AV, 1, kPeer); });
  EXPECT_EQ(1, bta_dm_cb.cur_av_count);
  EXPECT_TRUE(bta_dm_find_peer_device(kPeer)->info & BTA_DM_DI_AV_ACTIVE);
  commands();
  run([] { btm_bda_to_acl(kPeer)->link_role = HCI_ROLE_SLAVE; });
  role_change(kPeer, HCI_ROLE_SLAVE, 0);
  Strings c = commands();
  EXPECT_NE(c.end(), std::find_if(c.begin(), c.end(), [](const std::string& x) { return x.rfind("080b 0f0e0d0c0b0a00", 0) == 0; }));
  EXPECT_EQ(0, bta_dm_find_peer_device(kPeer)->link_policy & HCI_ENABLE_MASTER_SLAVE_SWITCH);
  EXPECT_EQ((Strings{"14 0a0b0c0d0e0f 1"}), events());
  // Idle clears the flag and the stream count.
  run([] { bta_sys_idle(BTA_ID_AV, 0, kPeer); });
  EXPECT_EQ(0, bta_dm_cb.cur_av_count);
  EXPECT_FALSE(bta_dm_find_peer_device(kPeer)->info & BTA_DM_DI_AV_ACTIVE);
}

TEST_F(BtaDmLinks, RoleSwitchVetoesAndAmpThresholds) {
  struct Step {
    bool set;
    UINT8 id;
    bool switch_allowed;
  } steps[] = {{false, 18, false}, {false, 23, false}, {true, 18, false}, {true, 23, true}};
  for (auto& st : steps) {
    run([&] { st.set ? bta_sys_set_default_policy(st.id, 0x01) : bta_sys_clear_default_policy(st.id, 0x01); });
    EXPECT_EQ(st.switch_allowed, (btm_cb.btm_def_link_policy & 0x01) != 0) << int(st.id) << st.set;
  }
  // Index 3 (one link at most, no stream, no SCO) at weight 50.
  run([] {
    BTA_DmSetASWeight(50);
    bta_dm_cb.cur_as_index = 0xFF;
    bta_dm_update_as_threshold();
  });
  EXPECT_EQ(532000u, amp_cb.threshold_on_br_edr);
  EXPECT_EQ(190000u, amp_cb.threshold_on_amp);
  EXPECT_FALSE(BTA_DmNeedAmp(949999));
  EXPECT_TRUE(BTA_DmNeedAmp(950000));
  link(kPeer, true, 0x0040);
  link(kPeer2, true, 0x0041);
  EXPECT_EQ(BTA_DM_AS_IDX_MULTI_ACL, bta_dm_cb.cur_as_index);
  EXPECT_EQ(224000u, amp_cb.threshold_on_br_edr);
  EXPECT_TRUE(BTA_DmNeedAmp(400000));
  EXPECT_FALSE(BTA_DmUseSsr(kPeer));
  const BD_ADDR none = {1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(BTA_DmUseSsr(none));
}

// ---- power management ----

class BtaDmPm : public BtaDmLinks {
 protected:
  void SetUp() override {
    BtaDmLinks::SetUp();
    btm_cb.devcb.local_features[0] |= 0xC0;  // hold, sniff
    btm_cb.devcb.local_features[1] |= 0x01;  // park
  }
  // The power-mode and policy commands, each "second: opcode params".
  Strings timeline(int seconds) {
    Strings out;
    for (int t = 1; t <= seconds; ++t) {
      second();
      for (auto& c : now()) out.push_back(std::to_string(t) + ": " + c);
    }
    return out;
  }
  // The power-mode and policy commands sent; the controller's stand-in
  // answers each mode request with a successful Command Status.
  Strings now() {
    Strings out;
    for (auto& c : commands()) {
      bool mode = c.rfind("0803", 0) == 0 || c.rfind("0804", 0) == 0 || c.rfind("0805", 0) == 0;
      if (mode || c.rfind("080d", 0) == 0) out.push_back(c);
      if (mode) {
        UINT16 op = UINT16(std::stoi(c.substr(0, 4), nullptr, 16));
        in_stack_task([&] { feed_event(0, cmd_status(0, 1, op)); });
      }
    }
    btu_cb.hci_cmd_cb[0].cmd_window = 200;
    return out;
  }
  // The controller reports a mode change on the link.
  void mode_change(UINT16 handle, UINT8 mode, UINT8 status = 0) {
    in_stack_task([&] {
      feed_event(0, {0x14, 6, status, UINT8(handle), UINT8(handle >> 8), mode, 0x20, 0x03});
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) bta_sys_event(p);
    });
  }
};

// Sniff set 0 on handle 0x0040: max 800, min 400, 4 attempts, time-out 1.
const char* kSniff0 = "0803 400020039001040001 00";

TEST_F(BtaDmPm, AudioGatewayLinkSniffsAfterFiveSecondsAndScoKeepsItActiveOnHoldOnly) {
  link(kPeer, true, 0x0040);
  now();
  run([] { bta_sys_conn_open(BTA_ID_AG, 1, kPeer); });
  EXPECT_TRUE(now().empty());
  EXPECT_EQ((Strings{"5: 0803 40002003900104000100"}), timeline(6));
  mode_change(0x0040, BTM_PM_MD_SNIFF);
  EXPECT_TRUE(bta_dm_find_peer_device(kPeer)->info & BTA_DM_DI_INT_SNIFF);
  // SCO open: hold only, and active at once.
  run([] { bta_sys_sco_open(BTA_ID_AG, 1, kPeer); });
  EXPECT_EQ((Strings{"080d 40000200", "0804 4000"}), now());
  mode_change(0x0040, BTM_PM_MD_ACTIVE);
  EXPECT_TRUE(timeline(6).empty());
  // SCO close: the policy comes back, and sniff again 5 s later.
  run([] { bta_sys_sco_close(BTA_ID_AG, 1, kPeer); });
  EXPECT_EQ((Strings{"080d 40000f00"}), now());
  EXPECT_EQ((Strings{"5: 0803 40002003900104000100"}), timeline(5));
  (void)kSniff0;
}

TEST_F(BtaDmPm, ObjectPushIdleSniffsAfterSevenSecondsBusyIsActiveAndARefusedSniffIsNotTriedAgain) {
  link(kPeer, true, 0x0040);
  now();
  run([] { bta_sys_conn_open(7, 0, kPeer); });
  EXPECT_TRUE(now().empty());  // already active
  run([] { bta_sys_idle(7, 0, kPeer); });
  EXPECT_EQ((Strings{"080d 40000f00"}), now());  // idle gives the default policy back
  Strings t = timeline(8);
  ASSERT_EQ(1u, t.size()) << join(t);
  EXPECT_EQ("7: 0803 40002003900104000100", t[0].substr(0, 29));
  mode_change(0x0040, BTM_PM_MD_SNIFF);
  run([] { bta_sys_busy(7, 0, kPeer); });
  Strings n = now();
  EXPECT_NE(n.end(), std::find(n.begin(), n.end(), "0804 4000"));
  // The peer refuses the next sniff: the link stays active from then on.
  mode_change(0x0040, BTM_PM_MD_ACTIVE);
  run([] { bta_sys_idle(7, 0, kPeer); });
  now();
  Strings attempt = timeline(7);
  ASSERT_EQ(1u, attempt.size()) << join(attempt);
  mode_change(0x0040, BTM_PM_MD_ACTIVE, 0x24);
  EXPECT_TRUE(bta_dm_find_peer_device(kPeer)->pm_mode_failed & BTA_DM_PM_SNIFF)
      << int(bta_dm_find_peer_device(kPeer)->pm_mode_attempted) << " " << int(bta_dm_find_peer_device(kPeer)->pm_mode_failed);
  run([] { bta_sys_idle(7, 0, kPeer); });
  now();
  Strings after = timeline(8);
  EXPECT_TRUE(after.empty()) << join(after);
}

TEST_F(BtaDmPm, HidLinkWithScoUpGoesActiveWithoutSniffUntilTheScoCloses) {
  link(kPeer, true, 0x0040);
  link(kPeer2, true, 0x0041);
  run([] {
    bta_sys_conn_open(BTA_ID_AG, 1, kPeer);
    bta_sys_sco_open(BTA_ID_AG, 1, kPeer);
  });
  now();
  run([] { bta_sys_conn_open(23, 0, kPeer2); });
  EXPECT_EQ(0x0B, bta_dm_find_peer_device(kPeer2)->link_policy);
  Strings n = now();
  EXPECT_NE(n.end(), std::find(n.begin(), n.end(), "080d 41000b00"));
  run([] { bta_sys_sco_close(BTA_ID_AG, 1, kPeer); });
  EXPECT_EQ(0x0F, bta_dm_find_peer_device(kPeer2)->link_policy);
  EXPECT_EQ((Strings{"080d 40000f00", "080d 41000f00"}), now());
  // The HID link's own policy: sniff set 2 (max 180, min 150) after 7 s;
  // the audio gateway's link sniffs at 5 s.
  Strings t = timeline(8);
  ASSERT_EQ(2u, t.size()) << join(t);
  EXPECT_EQ("5: 0803 4000", t[0].substr(0, 12));
  EXPECT_EQ("7: 0803 4100b4009600", t[1].substr(0, 20));
}

TEST_F(BtaDmPm, AFourthWaitingPeerGetsNoTimerAndNoPreferenceLeavesTheTable) {
  const BD_ADDR p3 = {3, 3, 3, 3, 3, 3}, p4 = {4, 4, 4, 4, 4, 4};
  link(kPeer, true, 0x0040);
  link(kPeer2, true, 0x0041);
  link(p3, true, 0x0042);
  link(p4, true, 0x0043);
  now();
  run([&] {
    for (const UINT8* a : {kPeer, kPeer2, p3, p4}) bta_sys_conn_open(BTA_ID_AG, 1, a);
  });
  EXPECT_TRUE(log.contains("bta_dm_act dm_pm_timer no more"));
  // The three timers expire at 5 s; the stack sends one mode request at a
  // time, each after the previous one's status.
  Strings t = timeline(9);
  EXPECT_EQ(3u, t.size()) << join(t);
  for (auto& l : t) EXPECT_NE("4300", l.substr(8, 4)) << l;
  if (t.size() == 3) {
    EXPECT_EQ("5: 0803 4000", t[0].substr(0, 12));
    EXPECT_EQ("4100", t[1].substr(8, 4));
    EXPECT_EQ("4200", t[2].substr(8, 4));
  }
  EXPECT_EQ(4, bta_dm_conn_srvcs.count);
  run([] { bta_sys_conn_close(BTA_ID_AG, 1, kPeer); });
  EXPECT_EQ(3, bta_dm_conn_srvcs.count);
  // Data gateway idle has no action: nothing changes.
  run([] { bta_sys_idle(4, 0, kPeer); });
  EXPECT_EQ(3, bta_dm_conn_srvcs.count);
  EXPECT_EQ((Strings{"080d 40000f00"}), now());  // only the idle report's policy
  Strings t2 = timeline(6);
  EXPECT_TRUE(t2.empty()) << join(t2);
}

// ---- search and discovery ----

Strings g_search;
void search_cback(tBTA_DM_SEARCH_EVT event, tBTA_DM_SEARCH* p) {
  std::string s = std::to_string(event);
  if (event == BTA_DM_INQ_RES_EVT) s += " " + hexs(p->inq_res.bd_addr, 6);
  if (event == BTA_DM_INQ_CMPL_EVT) s += " " + std::to_string(p->inq_cmpl.num_resps);
  if (event == BTA_DM_DISC_RES_EVT) {
    char m[12];
    std::snprintf(m, sizeof m, "%08x", unsigned(p->disc_res.services));
    s += " " + hexs(p->disc_res.bd_addr, 6) + " '" + p->disc_res.bd_name + "' " + m + " " +
         std::to_string(p->disc_res.result);
    if (p->disc_res.p_raw_data) GKI_freebuf(p->disc_res.p_raw_data);
  }
  g_search.push_back(s);
}

class BtaDmSearch : public BtaDmSec {
 protected:
  void SetUp() override {
    BtaDmSec::SetUp();
    g_search.clear();
  }
  Strings searched() {
    Strings s = g_search;
    g_search.clear();
    return s;
  }
  // One extended inquiry result with this EIR block (none: zeros).
  void found(const BD_ADDR a, std::vector<UINT8> eir = {}) {
    std::vector<UINT8> p = {1};
    auto le = addr_le(a);
    p.insert(p.end(), le.begin(), le.end());
    p.insert(p.end(), {1, 0, 0x0C, 0x02, 0x5A, 0x00, 0x00, 0xC4});
    eir.resize(240);
    p.insert(p.end(), eir.begin(), eir.end());
    controller(0x2F, p);
  }
  void inquiry_done() { controller(0x01, {0}); }
  void search(tBTA_SVC_MASK services) {
    run([&] {
      tBTM_INQ_PARMS parms{};
      parms.mode = BTM_GENERAL_INQUIRY;
      parms.duration = 2;
      BTA_DmSearch(&parms, services, search_cback);
    });
    // The inquiry follows the event filter's completion.
    for (auto& c : commands())
      if (c.rfind("0c05", 0) == 0) in_stack_task([&] { feed_event(0, cmd_complete(200, 0x0C05)); });
  }
};

const BD_ADDR kPeer3 = {0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F};

TEST_F(BtaDmSearch, ASearchForNoServiceReportsEveryDeviceWithItsName) {
  search(0);
  EXPECT_EQ(1u, with("0401").size());  // the inquiry
  for (const UINT8* a : {kPeer, kPeer2, kPeer3}) found(a);
  inquiry_done();
  // Names are read one device at a time, each reported with its name.
  EXPECT_EQ(1u, with("0419").size());
  name_complete(kPeer, "one");
  EXPECT_EQ(1u, with("0419").size());
  name_complete(kPeer2, "two");
  name_complete(kPeer3, "three");
  EXPECT_EQ((Strings{"0 0a0b0c0d0e0f", "0 1a1b1c1d1e1f", "0 2a2b2c2d2e2f", "1 3",
                     "2 0a0b0c0d0e0f 'one' 00000000 0", "2 1a1b1c1d1e1f 'two' 00000000 0",
                     "2 2a2b2c2d2e2f 'three' 00000000 0", "3"}),
            searched());
  EXPECT_EQ(BTA_DM_SEARCH_IDLE, bta_dm_search_cb.state);
}

TEST_F(BtaDmSearch, ACompleteEirDecidesWithoutSdpAndTheDevicesLackingTheServiceAreNotReported) {
  const std::vector<UINT8> with_hs = {3, 0x03, 0x08, 0x11, 4, 0x09, 'h', 's', 't'};
  const std::vector<UINT8> without = {3, 0x03, 0x0B, 0x11, 4, 0x09, 's', 'n', 'k'};
  search(1u << 5);  // headset, 0x1108
  found(kPeer, with_hs);
  found(kPeer2, without);
  inquiry_done();
  name_complete(kPeer, "hst");
  name_complete(kPeer2, "snk");
  EXPECT_TRUE(with("0405").empty()) << "no link paged for SDP";
  EXPECT_EQ((Strings{"0 0a0b0c0d0e0f", "0 1a1b1c1d1e1f", "1 2", "2 0a0b0c0d0e0f 'hst' 00000020 0", "3"}),
            searched());
}

TEST_F(BtaDmSearch, CancelsInEachStateAndASearchQueuedMeanwhileRunsAfter) {
  // During the inquiry: the inquiry is cancelled.
  search(0);
  found(kPeer);
  run([] { BTA_DmSearchCancel(); });
  EXPECT_EQ(1u, with("0402").size());  // Inquiry Cancel
  EXPECT_EQ((Strings{"0 0a0b0c0d0e0f", "5"}), searched());
  EXPECT_EQ(BTA_DM_SEARCH_IDLE, bta_dm_search_cb.state);
  // Idle: answered at once to the last search's callback.
  run([] { BTA_DmSearchCancel(); });
  EXPECT_EQ((Strings{"5"}), searched());
  // During the names of a search with no services: the name request is cancelled.
  search(0);
  found(kPeer);
  inquiry_done();
  EXPECT_EQ(1u, with("0419").size());
  run([] { BTA_DmSearchCancel(); });
  EXPECT_EQ(1u, with("041a").size());  // Remote Name Request Cancel
  EXPECT_EQ(BTA_DM_SEARCH_CANCELLING, bta_dm_search_cb.state);
  search(0);  // held until the cancel ends
  EXPECT_TRUE(with("0401").empty());
  name_complete(kPeer, "");
  Strings ev = searched();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ("5", ev.back());
  EXPECT_EQ(1u, with("0c05").size()) << "the queued search started";
  EXPECT_EQ(BTA_DM_SEARCH_ACTIVE, bta_dm_search_cb.state);
  in_stack_task([&] { feed_event(0, cmd_complete(200, 0x0C05)); });
  inquiry_done();
  EXPECT_EQ((Strings{"1 0", "3"}), searched());
  EXPECT_EQ(BTA_DM_SEARCH_IDLE, bta_dm_search_cb.state);
  // During a discovery: only the cancel's event; the discovery goes on.
  run([] { BTA_DmDiscover(kPeer2, 0, search_cback, FALSE); });
  run([] { BTA_DmSearchCancel(); });
  EXPECT_EQ((Strings{"5"}), searched());
  EXPECT_EQ(BTA_DM_DISCOVER_ACTIVE, bta_dm_search_cb.state);
}

TEST_F(BtaDmSearch, ADisableEndsTheSearchBeforeBluetoothGoesOff) {
  struct Case {
    const char* name;
    bool names;       // disabled while the first name is read (else during the inquiry)
    const char* cancel;  // the command that stops the search
  } const cases[] = {{"inquiry", false, "0402"}, {"names", true, "041a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {  // each case from a fresh enable
      TearDown();
      SetUp();
    }
    search(0);
    found(kPeer);
    found(kPeer2);
    if (c.names) {
      inquiry_done();
      ASSERT_EQ(1u, with("0419").size());
    }
    searched();
    run([] { BTA_DisableBluetooth(); });
    EXPECT_EQ(1u, with(c.cancel).size());
    EXPECT_EQ((Strings{"5"}), searched()) << "the search ends with the disable";
    EXPECT_EQ(BTA_DM_SEARCH_IDLE, bta_dm_search_cb.state);
    // What the controller still reports finds the search over.
    if (!c.names) inquiry_done();
    name_complete(kPeer, "one");
    EXPECT_TRUE(with("0419").empty()) << "a name asked for after the disable";
    second();
    EXPECT_EQ((Strings{}), searched());
    EXPECT_EQ(BTA_SYS_HW_OFF, bta_sys_hw_state());
  }
}

}  // namespace
