// The security manager of kvld on a simulated controller, pairing over
// the simulated air with peers the simulator plays: every command the
// stack sends goes to the controller's pty as H4, every event the
// controller answers goes through the HCI event dispatcher, and the test
// plays the application layer through tBTM_SEC_CALLBACKS.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcimsgs.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/l2cap/l2c_int.h"

namespace {

// Peers played by the simulator (addresses most significant byte first).
const BD_ADDR kLegacy = {0x02, 0x0C, 0x0C, 0x00, 0x00, 0x03};
const BD_ADDR kSsp = {0x02, 0x0D, 0x0D, 0x00, 0x00, 0x04};
const BD_ADDR kKeyboard = {0x02, 0x0E, 0x0E, 0x00, 0x00, 0x05};
const BD_ADDR kHeadset = {0x02, 0x0F, 0x0F, 0x00, 0x00, 0x06};
const char* kScenario =
    "[controller]\naddress = 02:4B:56:00:00:01\n"
    "[controller]\naddress = 02:4B:56:00:00:02\n"
    "[remote]\naddress = 02:0C:0C:00:00:03\nname = Kit\nclass = 24 04 20\nssp = 0\npin = 4321\n"
    "[remote]\naddress = 02:0D:0D:00:00:04\nname = Phone\nssp = 1\nio_capability = 1\n"
    "[remote]\naddress = 02:0E:0E:00:00:05\nname = Keys\nssp = 1\nio_capability = 2\npasskey = 123456\n"
    "[remote]\naddress = 02:0F:0F:00:00:06\nname = Headset\nssp = 1\nio_capability = 3\n";

struct App {
  std::vector<std::string> events;
  std::vector<UINT8> key;
  UINT8 key_type = 0xFF;
  UINT32 num_val = 0;
  UINT32 passkey = 0;
  int io_cap = -1;  // the IO capability the application answers with, -1 keeps the local one
};
App* g_app = nullptr;

std::string tail(const UINT8* a) {
  char b[8];
  snprintf(b, sizeof(b), "%02x", a[5]);
  return b;
}
UINT8 cb_pin(const BD_ADDR a, const DEV_CLASS, const char* name) {
  g_app->events.push_back("pin " + tail(a) + " " + name);
  return 0;
}
UINT8 cb_key(const BD_ADDR a, const DEV_CLASS, const char*, const UINT8* key, UINT8 type) {
  g_app->events.push_back("key " + tail(a) + " " + std::to_string(type));
  g_app->key.assign(key, key + 16);
  g_app->key_type = type;
  return 0;
}
UINT8 cb_auth(const BD_ADDR a, const DEV_CLASS, const char*, int result) {
  g_app->events.push_back("auth " + tail(a) + " " + std::to_string(result));
  return 0;
}
UINT8 cb_sp(tBTM_SP_EVT evt, tBTM_SP_EVT_DATA* p) {
  std::string line = "sp " + std::to_string(evt);
  if (evt == BTM_SP_IO_REQ_EVT && g_app->io_cap >= 0) p->io_req.io_cap = UINT8(g_app->io_cap);
  if (evt == BTM_SP_CFM_REQ_EVT) g_app->num_val = p->cfm_req.num_val;
  if (evt == BTM_SP_KEY_NOTIF_EVT) g_app->passkey = p->key_notif.passkey;
  if (evt == BTM_SP_COMPLT_EVT) line += " " + std::to_string(p->complt.status);
  g_app->events.push_back(line);
  return 0;
}
const tBTM_SEC_CALLBACKS kCallbacks = {nullptr, cb_pin, cb_key, nullptr, cb_auth, nullptr, nullptr, cb_sp};

std::vector<std::string> g_access;
void access_cb(const BD_ADDR a, void*, tBTM_STATUS res) { g_access.push_back(tail(a) + " " + std::to_string(res)); }

class SecOnAirTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    root_.write("scenario", kScenario);
    kvlsim::SimOptions o;
    o.work_dir = root_.path();
    o.scenario = root_.path() + "/scenario";
    o.controllers.resize(2);
    o.controllers[0].root = root_.path();
    root_.write("peer/.keep", "");
    o.controllers[1].root = root_.path() + "/peer";
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    ASSERT_TRUE(sim_->SetPower(true));
    ASSERT_TRUE(port_.Open(sim_->pty(0)));

    btm_init();
    l2c_init();  // L2CAP pages for the bondings and takes the links
    btm_cb.devcb.state = BTM_DEV_STATE_READY;
    btm_cb.devcb.local_version.hci_version = 4;
    const UINT8 features[8] = {0xFF, 0xFE, 0x8F, 0xFE, 0x9B, 0xFF, 0x59, 0x83};  // the controller's own
    std::memcpy(btm_cb.devcb.local_features, features, 8);
    app_ = App{};
    g_app = &app_;
    g_access.clear();
    BTM_SecRegister(&kCallbacks);
    btsnd_hcic_reset(0);
    btm_sec_dev_reset();  // simple pairing on, its events unmasked
    ASSERT_TRUE(settle());
  }
  void TearDown() override {
    btu_stop_timer(&btm_cb.sec.pairing_tle);
    btu_stop_timer(&btm_cb.sec.sec_collision_tle);
    g_app = nullptr;
    if (sim_) sim_->Stop();
    hci_test::StackFixture::TearDown();
  }

  // Carries commands to the controller and events back until cond holds.
  bool pump(const std::function<bool()>& cond, int ms = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      for (auto& p : take_sent()) {
        std::vector<UINT8> h4 = {UINT8((p.event & 0xFF00) == 0x2100 ? 0x02 : 0x01)};
        h4.insert(h4.end(), p.bytes.begin(), p.bytes.end());
        port_.Write(h4);
      }
      kvlsim::Bytes pkt;
      if (port_.ReadPacket(&pkt, 5) && pkt.size() > 1 && pkt[0] == 0x04)
        feed_event(0, std::vector<UINT8>(pkt.begin() + 1, pkt.end()));
      if (cond()) return true;
    }
    return false;
  }
  // Until every command sent has been answered.
  bool settle() {
    return pump([&] { return btu_cb.hci_cmd_cb[0].cmd_cmpl_q.count == 0 && btu_cb.hci_cmd_cb[0].cmd_xmit_q.count == 0; });
  }
  bool saw(const std::string& e) {
    return pump([&] {
      for (auto& x : app_.events)
        if (x == e) return true;
      return false;
    });
  }
  // Commands the controller received, as hex text ("0d04 17 ...").
  std::string sim_commands() { return sim_->Command("commands"); }
  std::string link_handles() { return sim_->Command("links"); }

  // A second host, played by the test with raw HCI on controller 1: it
  // waits for one of its events while the stack keeps running.
  bool peer_event(UINT8 code, kvlsim::Bytes* params, int ms = 10000) {
    bool got = false;
    pump([&] {
      kvlsim::Bytes pkt;
      while (!got && peer_.ReadPacket(&pkt, 2))
        if (pkt.size() > 2 && pkt[0] == 0x04 && pkt[1] == code) {
          params->assign(pkt.begin() + 3, pkt.end());
          got = true;
        }
      return got;
    }, ms);
    return got;
  }
  bool peer_send(UINT16 opcode, const kvlsim::Bytes& params) { return peer_.Command(opcode, params); }

  kvl_test::TempDeviceRoot root_;
  kvlsim::HostPort peer_;
  std::unique_ptr<kvlsim::SimProcess> sim_;
  kvlsim::HostPort port_;
  App app_;
};

TEST_F(SecOnAirTest, LegacyBondingWithAPinThenTheKeyServesTheNextConnection) {
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SecBond(kLegacy, 0, nullptr, nullptr));
  ASSERT_TRUE(saw("pin 03 Kit"));  // the name came first, the peer is legacy
  const UINT8 pin[4] = {'4', '3', '2', '1'};
  BTM_PINCodeReply(kLegacy, BTM_SUCCESS, 4, pin, nullptr);
  ASSERT_TRUE(saw("auth 03 0")) << testing::PrintToString(app_.events);
  ASSERT_TRUE(saw("key 03 0"));
  tBTM_SEC_DEV_REC* p = btm_find_dev(kLegacy);
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
  EXPECT_TRUE(p->sec_flags & BTM_SEC_LINK_KEY_AUTHED);
  EXPECT_EQ(0, std::memcmp(p->link_key, app_.key.data(), 16));
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);

  // Down and up again: encryption asks for authentication, which the
  // stored key answers without a pairing.
  UINT16 handle = p->hci_handle;
  ASSERT_NE(HCI_INVALID_HANDLE, handle);
  btsnd_hcic_disconnect(handle, 0x13);
  ASSERT_TRUE(pump([&] { return p->hci_handle == HCI_INVALID_HANDLE; }));
  app_.events.clear();
  btsnd_hcic_create_conn(kLegacy, 0xCC18, 1, 0, 0, 1);
  ASSERT_TRUE(pump([&] { return p->hci_handle != HCI_INVALID_HANDLE; }));
  settle();
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SetEncryption(kLegacy, access_cb, nullptr));
  ASSERT_TRUE(pump([&] { return !g_access.empty(); }));
  EXPECT_EQ((std::vector<std::string>{"03 0"}), g_access);
  EXPECT_TRUE(app_.events.empty()) << testing::PrintToString(app_.events);  // no PIN asked
  EXPECT_TRUE(p->sec_flags & BTM_SEC_ENCRYPTED);
  // The controller heard the PIN once and the key on the second link.
  std::string cmds = sim_commands();
  EXPECT_NE(std::string::npos, cmds.find("0d04")) << cmds;  // PIN Code Request Reply
  EXPECT_NE(std::string::npos, cmds.find("0b04")) << cmds;  // Link Key Request Reply
}

TEST_F(SecOnAirTest, SimplePairingWithNumericComparisonGivesAnAuthenticatedKey) {
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SecBond(kSsp, 0, nullptr, nullptr));
  ASSERT_TRUE(saw("sp 2")) << testing::PrintToString(app_.events);
  EXPECT_LE(app_.num_val, 999999u);
  BTM_ConfirmReqReply(BTM_SUCCESS, kSsp);
  ASSERT_TRUE(saw("sp 8 0")) << testing::PrintToString(app_.events);
  ASSERT_TRUE(saw("auth 04 0")) << testing::PrintToString(app_.events);
  EXPECT_EQ(BTM_LKEY_TYPE_AUTH_COMB, app_.key_type);
  tBTM_SEC_DEV_REC* p = btm_find_dev(kSsp);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(BTM_SM4_TRUE, p->sm4 & BTM_SM4_TRUE);
  EXPECT_TRUE(btm_sec_is_ssp_link_key_created(kSsp));
  EXPECT_TRUE(p->sec_flags & BTM_SEC_LINK_KEY_AUTHED);
}

TEST_F(SecOnAirTest, ARejectedComparisonEndsTheBondingWithAFailure) {
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SecBond(kSsp, 0, nullptr, nullptr));
  ASSERT_TRUE(saw("sp 2"));
  BTM_ConfirmReqReply(BTM_NOT_AUTHORIZED, kSsp);
  ASSERT_TRUE(pump([&] {
    for (auto& e : app_.events)
      if (e.rfind("auth 04 ", 0) == 0) return true;
    return false;
  })) << testing::PrintToString(app_.events);
  EXPECT_EQ(std::string::npos, testing::PrintToString(app_.events).find("auth 04 0\""));
  EXPECT_FALSE(btm_find_dev(kSsp)->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
}

TEST_F(SecOnAirTest, JustWorksWithoutASimplePairingCallbackIsNotTakenForAConfirmedPairing) {
  tBTM_SEC_CALLBACKS cbs = kCallbacks;
  cbs.p_sp_callback = nullptr;
  BTM_SecRegister(&cbs);
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SecBond(kHeadset, 0, nullptr, nullptr));
  ASSERT_TRUE(saw("auth 06 0")) << testing::PrintToString(app_.events);
  EXPECT_EQ(BTM_LKEY_TYPE_UNAUTH_COMB, app_.key_type);
  tBTM_SEC_DEV_REC* p = btm_find_dev(kHeadset);
  EXPECT_TRUE(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
  EXPECT_FALSE(p->sec_flags & BTM_SEC_LINK_KEY_AUTHED);
}

TEST_F(SecOnAirTest, PasskeyEntryOnBothKeyboards) {
  app_.io_cap = BTM_IO_CAP_IN;
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SecBond(kKeyboard, 0, nullptr, nullptr));
  ASSERT_TRUE(saw("sp 4")) << testing::PrintToString(app_.events);
  EXPECT_EQ(BTM_PAIR_STATE_KEY_ENTRY, btm_cb.sec.pairing_state);
  BTM_PasskeyReqReply(BTM_SUCCESS, kKeyboard, 123456);
  ASSERT_TRUE(saw("auth 05 0")) << testing::PrintToString(app_.events);
  EXPECT_EQ(BTM_LKEY_TYPE_AUTH_COMB, app_.key_type);
}

TEST_F(SecOnAirTest, APasskeyThatDoesNotMatchFailsTheAuthentication) {
  app_.io_cap = BTM_IO_CAP_IN;
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SecBond(kKeyboard, 0, nullptr, nullptr));
  ASSERT_TRUE(saw("sp 4"));
  BTM_PasskeyReqReply(BTM_SUCCESS, kKeyboard, 654321);
  ASSERT_TRUE(saw("auth 05 5")) << testing::PrintToString(app_.events);
  EXPECT_FALSE(btm_find_dev(kKeyboard)->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
}

TEST_F(SecOnAirTest, LegacyPairingStartedByAnotherHostGivesTheSameKeyOnBothSides) {
  ASSERT_TRUE(sim_->SetPower(true, 1));
  ASSERT_TRUE(peer_.Open(sim_->pty(1)));
  kvlsim::Bytes r;
  ASSERT_TRUE(peer_.Complete(0x0C03, {}, &r));  // reset
  btsnd_hcic_write_scan_enable(2);               // the stack's side takes pages
  ASSERT_TRUE(settle());
  const kvlsim::Bytes us = {0x01, 0x00, 0x00, 0x56, 0x4B, 0x02};  // on the wire
  const BD_ADDR kPeerHost = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x02};
  kvlsim::Bytes cc = us;
  cc.insert(cc.end(), {0x18, 0xCC, 0x01, 0x00, 0x00, 0x00, 0x01});
  ASSERT_TRUE(peer_send(0x0405, cc));
  ASSERT_TRUE(peer_event(0x03, &r));
  ASSERT_EQ(0, r[0]);
  kvlsim::Bytes handle = {r[1], r[2]};
  ASSERT_TRUE(peer_send(0x0411, handle));  // the other host asks for authentication
  ASSERT_TRUE(peer_event(0x17, &r));       // no key there
  ASSERT_TRUE(peer_send(0x040C, us));
  ASSERT_TRUE(peer_event(0x16, &r));
  kvlsim::Bytes pin_reply = us;
  pin_reply.insert(pin_reply.end(), {4, '2', '4', '6', '8', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(peer_send(0x040D, pin_reply));
  ASSERT_TRUE(saw("pin 02 ZTV7310")) << testing::PrintToString(app_.events);  // the stack's user is asked
  const UINT8 pin[4] = {'2', '4', '6', '8'};
  BTM_PINCodeReply(kPeerHost, BTM_SUCCESS, 4, pin, nullptr);
  ASSERT_TRUE(peer_event(0x18, &r));  // the other host's new key
  ASSERT_GE(r.size(), 23u);
  ASSERT_TRUE(saw("key 02 0")) << testing::PrintToString(app_.events);
  std::vector<UINT8> peer_key(r.rbegin() + 1, r.rbegin() + 17);  // wire order reversed
  EXPECT_EQ(peer_key, app_.key);
  tBTM_SEC_DEV_REC* p = btm_find_dev(kPeerHost);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, std::memcmp(p->link_key, peer_key.data(), 16));
  EXPECT_TRUE(p->sec_flags & BTM_SEC_LINK_KEY_AUTHED);
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
}

}  // namespace
