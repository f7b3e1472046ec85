// The security manager of kvld on a simulated controller, pairing over
// the simulated air with peers the simulator plays: every command the
// stack sends goes to the controller's pty as H4, every event the
// controller answers goes through the HCI event dispatcher, and the test
// plays the application layer through tBTM_SEC_CALLBACKS.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstring>
#include <deque>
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
    "[remote]\naddress = 02:0F:0F:00:00:06\nname = Headset\nssp = 1\nio_capability = 3\n"
    "[remote]\naddress = 02:10:10:00:00:07\nname = Slow\nssp = 1\nbehaviour = ignore\n"
    "[remote]\naddress = 02:11:11:00:00:08\nname = Speaker\nssp = 1\nio_capability = 3\n";
const BD_ADDR kSpeaker = {0x02, 0x11, 0x11, 0x00, 0x00, 0x08};
const BD_ADDR kSlow = {0x02, 0x10, 0x10, 0x00, 0x00, 0x07};
// The second host, on controller 1, and the stack's own address.
const BD_ADDR kPeerHost = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x02};
const kvlsim::Bytes kUsWire = {0x01, 0x00, 0x00, 0x56, 0x4B, 0x02};

struct App {
  std::vector<std::string> events;
  std::vector<UINT8> key;
  UINT8 key_type = 0xFF;
  UINT32 num_val = 0;
  int just_works = -1;
  UINT32 passkey = 0;
  int io_cap = -1;  // the IO capability the application answers with, -1 keeps the local one
  UINT8 oob = BTM_OOB_NONE;  // whether it holds the peer's OOB data
  UINT8 oob_c[16] = {}, oob_r[16] = {};  // the local OOB data last read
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
void cb_bond_cancel(tBTM_STATUS st) { g_app->events.push_back("bond_cancel " + std::to_string(st)); }
UINT8 cb_sp(tBTM_SP_EVT evt, tBTM_SP_EVT_DATA* p) {
  std::string line = "sp " + std::to_string(evt);
  if (evt == BTM_SP_IO_REQ_EVT) {
    if (g_app->io_cap >= 0) p->io_req.io_cap = UINT8(g_app->io_cap);
    p->io_req.oob_data = g_app->oob;
    line += " orig " + std::to_string(p->io_req.is_orig);
  }
  if (evt == BTM_SP_CFM_REQ_EVT) {
    g_app->num_val = p->cfm_req.num_val;
    g_app->just_works = p->cfm_req.just_works;
  }
  if (evt == BTM_SP_KEY_NOTIF_EVT) g_app->passkey = p->key_notif.passkey;
  if (evt == BTM_SP_COMPLT_EVT) line += " " + std::to_string(p->complt.status);
  if (evt == BTM_SP_LOC_OOB_EVT) {
    line += " " + std::to_string(p->loc_oob.status);
    std::memcpy(g_app->oob_c, p->loc_oob.c, 16);
    std::memcpy(g_app->oob_r, p->loc_oob.r, 16);
  }
  g_app->events.push_back(line);
  return 0;
}
const tBTM_SEC_CALLBACKS kCallbacks = {nullptr, cb_pin, cb_key, nullptr, cb_auth, nullptr, cb_bond_cancel, cb_sp};

// One packet once the port has bytes within wait_ms: a packet that has
// begun is read whole, however slowly it arrives.
bool read_packet(kvlsim::HostPort& port, kvlsim::Bytes* pkt, int wait_ms) {
  pollfd pfd{port.fd(), POLLIN, 0};
  if (poll(&pfd, 1, wait_ms) <= 0) return false;
  return port.ReadPacket(pkt, 5000);
}

kvlsim::Bytes reversed(const UINT8* p, size_t n) { return kvlsim::Bytes(std::reverse_iterator(p + n), std::reverse_iterator(p)); }
kvlsim::Bytes cat(kvlsim::Bytes a, const kvlsim::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// How the second host answers its controller when the test lets it.
struct PeerHost {
  bool accept = true;  // takes pages
  UINT8 io_cap = BTM_IO_CAP_IO, oob = 0, auth = 0;
  bool confirm = true;
  kvlsim::Bytes oob_wire;  // C then R as its Remote OOB Data Request Reply carries them
  kvlsim::Bytes key;       // its last new key, as the event carries it
  UINT8 key_type = 0xFF;
  UINT8 sp_status = 0xFF;  // its last Simple Pairing Complete
};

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
    if (sim_) {
      EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
      sim_->Stop();
    }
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
      if (read_packet(port_, &pkt, read_peer() ? 0 : 5) && pkt.size() > 1 && pkt[0] == 0x04)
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

  // A second host, played by the test with raw HCI on controller 1: its
  // events are read while the stack runs, kept, and (once peer_auto_ is
  // set) answered as host_ says.
  bool read_peer() {
    if (peer_.fd() < 0) return false;
    kvlsim::Bytes pkt;
    bool any = false;
    while (read_packet(peer_, &pkt, 0)) {
      if (pkt.size() < 3 || pkt[0] != 0x04) continue;
      any = true;
      kvlsim::Bytes prm(pkt.begin() + 3, pkt.end());
      // Command Complete and Command Status give the credits back.
      if (pkt[1] == 0x0E && !prm.empty()) peer_credits_ = prm[0];
      if (pkt[1] == 0x0F && prm.size() > 1) peer_credits_ = prm[1];
      peer_events_.push_back({pkt[1], prm, false});
      if (peer_auto_) answer_peer(pkt[1], prm);
      flush_peer();
    }
    return any;
  }
  // The second host keeps its controller's command credits as a host must:
  // a command waits until an answer it has read gives a credit.
  bool flush_peer() {
    bool ok = true;
    while (peer_credits_ > 0 && !peer_queue_.empty()) {
      const auto& [op, params] = peer_queue_.front();
      ok = peer_.Command(op, params) && ok;
      --peer_credits_;
      peer_queue_.pop_front();
    }
    return ok;
  }
  void answer_peer(UINT8 code, const kvlsim::Bytes& prm) {
    kvlsim::Bytes addr(prm.begin(), prm.begin() + std::min<size_t>(6, prm.size()));
    switch (code) {
      case 0x04:  // Connection Request
        if (host_.accept) peer_send(0x0409, cat(addr, {0x01}));
        break;
      case 0x17:  // Link Key Request: it keeps no keys
        peer_send(0x040C, addr);
        break;
      case 0x31:  // IO Capability Request
        peer_send(0x042B, cat(addr, {host_.io_cap, host_.oob, host_.auth}));
        break;
      case 0x33:  // User Confirmation Request
        peer_send(host_.confirm ? 0x042C : 0x042D, addr);
        break;
      case 0x35:  // Remote OOB Data Request
        if (host_.oob_wire.size() == 32)
          peer_send(0x0430, cat(addr, host_.oob_wire));
        else
          peer_send(0x0433, addr);
        break;
      case 0x36:
        if (!prm.empty()) host_.sp_status = prm[0];
        break;
      case 0x18:  // Link Key Notification
        if (prm.size() >= 23) {
          host_.key.assign(prm.begin() + 6, prm.begin() + 22);
          host_.key_type = prm[22];
        }
        break;
      default:
        break;
    }
  }
  // Waits for the next event of this code not yet taken.
  bool peer_event(UINT8 code, kvlsim::Bytes* params, int ms = 10000) {
    auto find = [&]() -> PeerEvent* {
      for (auto& e : peer_events_)
        if (!e.taken && e.code == code) return &e;
      return nullptr;
    };
    if (!pump([&] { return find() != nullptr; }, ms)) return false;
    PeerEvent* e = find();
    e->taken = true;
    if (params) *params = e->params;
    return true;
  }
  bool peer_send(UINT16 opcode, const kvlsim::Bytes& params) {
    peer_queue_.emplace_back(opcode, params);
    return flush_peer();
  }
  // Sends a command of the second host and waits for its Command Complete.
  bool peer_complete(UINT16 opcode, const kvlsim::Bytes& params, kvlsim::Bytes* ret) {
    if (!peer_send(opcode, params)) return false;
    auto find = [&]() -> PeerEvent* {
      for (auto& e : peer_events_)
        if (!e.taken && e.code == 0x0E && e.params.size() >= 3 && (e.params[1] | e.params[2] << 8) == opcode)
          return &e;
      return nullptr;
    };
    if (!pump([&] { return find() != nullptr; })) return false;
    PeerEvent* e = find();
    e->taken = true;
    ret->assign(e->params.begin() + 3, e->params.end());
    return true;
  }
  // The second host with simple pairing on and its pages scanned, the
  // stack's side taking pages too.
  void start_peer_host(bool auto_answer) {
    ASSERT_TRUE(sim_->SetPower(true, 1));
    ASSERT_TRUE(peer_.Open(sim_->pty(1)));
    kvlsim::Bytes r;
    ASSERT_TRUE(peer_complete(0x0C03, {}, &r));  // reset
    ASSERT_TRUE(peer_complete(0x0C56, kvlsim::Bytes{0x01}, &r));  // simple pairing mode
    ASSERT_TRUE(peer_complete(0x0C1A, kvlsim::Bytes{0x02}, &r));  // page scan
    btsnd_hcic_write_scan_enable(2);
    ASSERT_TRUE(settle());
    peer_auto_ = auto_answer;
  }
  // The other host pages the stack and asks its controller to authenticate.
  void peer_authenticates() {
    ASSERT_TRUE(peer_send(0x0405, cat(kUsWire, {0x18, 0xCC, 0x01, 0x00, 0x00, 0x00, 0x01})));
    kvlsim::Bytes r;
    ASSERT_TRUE(peer_event(0x03, &r));
    ASSERT_EQ(0, r[0]);
    ASSERT_TRUE(peer_send(0x0411, {r[1], r[2]}));
  }
  // The key_type a controller's `links` line shows for its one link.
  std::string link_key_type(int controller) {
    std::string l = sim_->Command("links", controller);
    size_t at = l.find("key_type=");
    return at == std::string::npos ? "none" : l.substr(at + 9, l.find_first_of(", \n", at + 9) - at - 9);
  }
  std::string events() { return testing::PrintToString(app_.events); }
  // Seconds pass for the stack's timers (the fixture's stack task runs
  // none): the bonding's link is let go, and the link is gone on both
  // controllers.
  bool link_goes(tBTM_SEC_DEV_REC* p) {
    for (int i = 0; i < 5; ++i) btu_process_one_sec_tick();
    return pump([&] { return p->hci_handle == HCI_INVALID_HANDLE && link_handles() == "ok"; });
  }
  // The end of a bonding with the second host as both controllers and
  // both hosts see it: the same key of type 5 on both sides, or none;
  // then the bonding's link goes and nothing of the pairing is left.
  void bonding_with_peer_host_ended(UINT8 status) {
    ASSERT_TRUE(pump([&] { return host_.sp_status == status; })) << int(host_.sp_status);
    tBTM_SEC_DEV_REC* p = btm_find_dev(kPeerHost);
    ASSERT_NE(nullptr, p);
    if (status == 0) {
      ASSERT_TRUE(saw("key 02 5")) << events();
      ASSERT_TRUE(pump([&] { return host_.key_type == 5; }));
      EXPECT_EQ(reversed(app_.key.data(), 16), host_.key);
      EXPECT_TRUE(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
      EXPECT_EQ("5", link_key_type(0));
      EXPECT_EQ("5", link_key_type(1));
    } else {
      EXPECT_EQ(0xFF, host_.key_type);
      EXPECT_FALSE(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
    }
    ASSERT_TRUE(link_goes(p)) << link_handles();
    expect_no_pairing_left();
  }
  // Nothing of a pairing is left in the security manager.
  void expect_no_pairing_left() {
    EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
    EXPECT_EQ(0, btm_cb.sec.pairing_flags);
    static const BD_ADDR none = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(none, btm_cb.sec.pairing_bda, BD_ADDR_LEN));
    EXPECT_EQ(0u, btu_remaining_time(&btm_cb.sec.pairing_tle));
  }
  bool sim_saw_command(const std::string& hex_prefix) { return sim_commands().find(hex_prefix) != std::string::npos; }
  size_t sim_count(const std::string& hex_prefix) { return kvl_test::count_of(sim_commands(), hex_prefix); }

  struct PeerEvent {
    UINT8 code;
    kvlsim::Bytes params;
    bool taken;
  };
  kvl_test::TempDeviceRoot root_;
  kvlsim::HostPort peer_;
  std::vector<PeerEvent> peer_events_;
  bool peer_auto_ = false;
  int peer_credits_ = 1;
  std::deque<std::pair<UINT16, kvlsim::Bytes>> peer_queue_;  // commands waiting for a credit
  PeerHost host_;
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
  ASSERT_TRUE(peer_complete(0x0C03, {}, &r));  // reset
  btsnd_hcic_write_scan_enable(2);               // the stack's side takes pages
  ASSERT_TRUE(settle());
  const kvlsim::Bytes us = kUsWire;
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

// ---- With the second host: both controllers must agree ----

// The stack shows a passkey, the other host types it (or a wrong one).
TEST_F(SecOnAirTest, PasskeyNotificationTheOtherHostEnters) {
  struct Case {
    const char* name;
    UINT32 delta;  // added to the shown passkey by the other host's user
    UINT8 status;  // of the pairing on both sides
  };
  for (const Case& c : {Case{"right", 0, 0}, Case{"wrong", 1, 5}}) {
    SCOPED_TRACE(c.name);
    if (peer_.fd() < 0) start_peer_host(true);
    host_ = PeerHost{};
    host_.io_cap = BTM_IO_CAP_IN;  // a keyboard
    app_ = App{};
    app_.io_cap = BTM_IO_CAP_OUT;  // a display
    ASSERT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeerHost, 0, nullptr, nullptr));
    ASSERT_TRUE(saw("sp 3")) << events();
    EXPECT_EQ(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE, btm_cb.sec.pairing_state);
    EXPECT_LE(app_.passkey, 999999u);
    ASSERT_TRUE(peer_event(0x34, nullptr));  // the other host is asked for it
    UINT32 typed = (app_.passkey + c.delta) % 1000000;
    ASSERT_TRUE(peer_send(0x042E, cat(kUsWire, {UINT8(typed), UINT8(typed >> 8), UINT8(typed >> 16), 0})));
    ASSERT_TRUE(saw("sp 8 " + std::to_string(c.status ? BTM_ERR_PROCESSING : BTM_SUCCESS))) << events();
    ASSERT_TRUE(saw("auth 02 " + std::to_string(c.status))) << events();
    bonding_with_peer_host_ended(c.status);
  }
}

// The other host starts simple pairing on a link it made: the stack's
// user answers as responder.
TEST_F(SecOnAirTest, SimplePairingStartedByTheOtherHost) {
  struct Case {
    const char* name;
    UINT8 peer_io, peer_auth;
    int just_works;       // as the stack's user is told
    UINT8 our_auth;       // the stack's IO Capability Request Reply
    const char* key_type;  // on both controllers
  };
  const std::vector<Case> cases = {
      // Answering with no service in progress, the stack asks for no
      // protection of its own unless the peer asks for general bonding
      // with it.
      {"numeric comparison", BTM_IO_CAP_IO, 0x03, 0, 0x00, "5"},
      {"just works", BTM_IO_CAP_NONE, 0x02, 1, 0x00, "4"},
  };
  start_peer_host(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.io_cap = c.peer_io;
    host_.auth = c.peer_auth;
    app_ = App{};
    peer_authenticates();
    ASSERT_TRUE(saw("sp 2")) << events();
    EXPECT_EQ(BTM_PAIR_STATE_WAIT_NUM_CONFIRM, btm_cb.sec.pairing_state);
    BTM_ConfirmReqReply(BTM_SUCCESS, kPeerHost);
    ASSERT_TRUE(saw("sp 8 0")) << events();
    kvlsim::Bytes r;
    ASSERT_TRUE(peer_event(0x06, &r));  // the other host's Authentication Complete
    EXPECT_EQ(0, r[0]);
    ASSERT_TRUE(pump([&] { return host_.key_type != 0xFF; }));
    // The peer's IO capabilities came first, then the stack answered as
    // the responder; the new key is reported once the pairing is done.
    ASSERT_TRUE(saw(std::string("key 02 ") + c.key_type)) << events();
    EXPECT_EQ(c.just_works, app_.just_works);
    EXPECT_EQ((std::vector<std::string>{"sp 1", "sp 0 orig 0", "sp 2", "sp 8 0", "auth 02 0",
                                        std::string("key 02 ") + c.key_type}),
              app_.events);
    char reply[32];
    snprintf(reply, sizeof(reply), "2b0409%s0100%02x", kvlsim::ToHex(reversed(kPeerHost, 6)).c_str(), c.our_auth);
    EXPECT_TRUE(sim_saw_command(reply)) << sim_commands();
    EXPECT_EQ(c.key_type, link_key_type(0));
    EXPECT_EQ(c.key_type, link_key_type(1));
    tBTM_SEC_DEV_REC* p = btm_find_dev(kPeerHost);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
    EXPECT_EQ(std::stoi(c.key_type), p->link_key_type);
    EXPECT_EQ(0, std::memcmp(p->link_key, reversed(host_.key.data(), 16).data(), 16));
    EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
    // Down again for the next case.
    ASSERT_TRUE(peer_send(0x0406, {UINT8(p->hci_handle), UINT8(p->hci_handle >> 8), 0x13}));
    ASSERT_TRUE(pump([&] { return p->hci_handle == HCI_INVALID_HANDLE; }));
    host_.key_type = 0xFF;
  }
}

// Out of band: one side reads its controller's local OOB data and hands
// it to the other, which gives it to its controller when asked.
TEST_F(SecOnAirTest, OutOfBandDataGivenEitherWay) {
  struct Case {
    const char* name;
    bool stack_holds, peer_holds;  // whose host holds the other side's data
    bool stale;                    // data of an earlier read
    UINT8 status;                  // of the pairing on both sides
  };
  const std::vector<Case> cases = {
      {"the stack holds the other host's data", true, false, false, 0},
      {"the other host holds the stack's data", false, true, false, 0},
      {"the other host holds stale data", false, true, true, 5},
  };
  start_peer_host(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = PeerHost{};
    app_ = App{};
    kvlsim::Bytes their_oob;  // the other host's C and R as its controller gave them
    if (c.stack_holds) {
      ASSERT_TRUE(peer_complete(0x0C57, {}, &their_oob));
      ASSERT_EQ(33u, their_oob.size());
      ASSERT_EQ(0, their_oob[0]);
      app_.oob = BTM_OOB_PRESENT;
    }
    if (c.peer_holds) {
      ASSERT_EQ(BTM_SUCCESS, BTM_ReadLocalOobData());
      ASSERT_TRUE(saw("sp 6 0")) << events();
      host_.oob_wire = cat(reversed(app_.oob_c, 16), reversed(app_.oob_r, 16));
      if (c.stale) {  // the controller makes new values at each read
        app_.events.clear();
        ASSERT_EQ(BTM_SUCCESS, BTM_ReadLocalOobData());
        ASSERT_TRUE(saw("sp 6 0"));
        EXPECT_NE(host_.oob_wire, cat(reversed(app_.oob_c, 16), reversed(app_.oob_r, 16)));
      }
      host_.oob = 1;
    }
    ASSERT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeerHost, 0, nullptr, nullptr));
    if (c.stack_holds) {
      ASSERT_TRUE(saw("sp 7")) << events();
      EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_OOB_RSP, btm_cb.sec.pairing_state);
      kvlsim::Bytes cr(their_oob.begin() + 1, their_oob.end());
      kvlsim::Bytes c_rec = reversed(cr.data(), 16), r_rec = reversed(cr.data() + 16, 16);
      BTM_RemoteOobDataReply(BTM_SUCCESS, kPeerHost, c_rec.data(), r_rec.data());
    }
    ASSERT_TRUE(saw("auth 02 " + std::to_string(c.status))) << events();
    EXPECT_EQ(c.stack_holds, testing::PrintToString(app_.events).find("\"sp 7\"") != std::string::npos);
    bonding_with_peer_host_ended(c.status);
  }
}

// A bonding cancelled while the user is asked for a PIN, while the peer
// is paged, and while the user is asked to confirm a number.
TEST_F(SecOnAirTest, BondingCancelledLeavesNothingBehind) {
  struct Case {
    const char* name;
    const BD_ADDR* dev;
    std::string reached;  // the application event, or "" for the page
    tBTM_STATUS result;   // of BTM_SecBondCancel
    std::vector<std::string> after;
  };
  const std::string slow_page = "05040d" + kvlsim::ToHex(reversed(kSlow, 6));
  const std::vector<Case> cases = {
      {"waiting for the PIN", &kLegacy, "pin 03 Kit", BTM_SUCCESS, {"bond_cancel 0"}},
      {"during the page", &kSlow, "", BTM_CMD_STARTED, {"bond_cancel 0"}},
      {"waiting for the confirmation", &kSsp, "sp 2", BTM_CMD_STARTED, {"auth 04 22"}},  // local host ended the link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_ = App{};
    ASSERT_EQ(BTM_CMD_STARTED, BTM_SecBond(*c.dev, 0, nullptr, nullptr));
    if (c.reached.empty())
      ASSERT_TRUE(pump([&] { return sim_saw_command(slow_page); })) << sim_commands();
    else
      ASSERT_TRUE(saw(c.reached)) << events();
    app_.events.clear();
    EXPECT_EQ(c.result, BTM_SecBondCancel(*c.dev));
    ASSERT_TRUE(pump([&] { return app_.events.size() >= c.after.size(); })) << events();
    settle();
    EXPECT_EQ(c.after, app_.events);
    expect_no_pairing_left();
    tBTM_SEC_DEV_REC* p = btm_find_dev(*c.dev);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(HCI_INVALID_HANDLE, p->hci_handle);
    EXPECT_EQ(0, p->security_required);
    EXPECT_EQ(BTM_SEC_STATE_IDLE, p->sec_state);
    EXPECT_FALSE(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
    EXPECT_EQ(nullptr, l2cu_find_lcb_by_bd_addr(*c.dev));
    EXPECT_EQ("ok", link_handles());
  }
  // Nothing was paged while the PIN was asked.
  EXPECT_FALSE(sim_saw_command("05040d" + kvlsim::ToHex(reversed(kLegacy, 6))));
}

// A stored key the peer no longer has: the authentication fails with a
// missing key, is retried once by pairing anew, and the request ends with
// the retry's result.
TEST_F(SecOnAirTest, AnAuthenticationFailureIsRetriedOnce) {
  struct Case {
    const char* name;
    const BD_ADDR* dev;
    tBTM_STATUS answer;  // the user's to the new pairing
    std::string access;
  };
  const std::vector<Case> cases = {
      {"the new pairing is accepted", &kHeadset, BTM_SUCCESS, "06 0"},
      {"the new pairing is refused", &kSpeaker, BTM_NOT_AUTHORIZED, "08 " + std::to_string(BTM_ERR_PROCESSING)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_ = App{};
    g_access.clear();
    sim_->Command("commands clear");
    const LINK_KEY old_key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(BTM_SecAddDevice(*c.dev, nullptr, "Old", nullptr, nullptr, old_key, BTM_LKEY_TYPE_UNAUTH_COMB,
                                 BTM_IO_CAP_NONE));
    tBTM_SEC_DEV_REC* p = btm_find_dev(*c.dev);
    p->sm4 = BTM_SM4_TRUE;
    btsnd_hcic_create_conn(*c.dev, 0xCC18, 1, 0, 0, 1);
    ASSERT_TRUE(pump([&] { return p->hci_handle != HCI_INVALID_HANDLE; }));
    settle();
    ASSERT_EQ(BTM_CMD_STARTED, BTM_SetEncryption(*c.dev, access_cb, nullptr));
    ASSERT_TRUE(saw("sp 2")) << events();  // the key was refused: pairing anew
    EXPECT_EQ(2u, sim_count(" 1104")) << sim_commands();  // Authentication Requested twice
    BTM_ConfirmReqReply(c.answer, *c.dev);
    ASSERT_TRUE(pump([&] { return !g_access.empty(); })) << events();
    settle();
    EXPECT_EQ(std::vector<std::string>{c.access}, g_access);
    EXPECT_EQ(2u, sim_count(" 1104")) << sim_commands();  // and not a third time
    EXPECT_EQ(c.answer == BTM_SUCCESS, (p->sec_flags & BTM_SEC_ENCRYPTED) != 0);
    EXPECT_EQ(c.answer == BTM_SUCCESS, (p->sec_flags & BTM_SEC_LINK_KEY_KNOWN) != 0);
    if (c.answer == BTM_SUCCESS) {
      EXPECT_NE(0, std::memcmp(p->link_key, old_key, 16));
    }
    EXPECT_EQ(0, p->sm4 & BTM_SM4_RETRY);
  }
}

// The controller reports a collision of link manager transactions: the
// authentication is asked again two seconds later and goes through, with
// a new pairing or, the second time, the key that pairing left.
TEST_F(SecOnAirTest, AnLmpCollisionIsRetriedTwoSecondsLater) {
  struct Case {
    const char* status;
    bool pairs;
  };
  for (const Case& c : {Case{"23", true}, Case{"2a", false}}) {
    SCOPED_TRACE(c.status);
    app_ = App{};
    g_access.clear();
    sim_->Command("commands clear");
    tBTM_SEC_DEV_REC* p = btm_find_or_alloc_dev(kHeadset);
    btsnd_hcic_create_conn(kHeadset, 0xCC18, 1, 0, 0, 1);
    ASSERT_TRUE(pump([&] { return p->hci_handle != HCI_INVALID_HANDLE; }));
    settle();
    ASSERT_TRUE(sim_->Ok(std::string("link-fault 0411 ") + c.status));
    ASSERT_EQ(BTM_CMD_STARTED, BTM_SetEncryption(kHeadset, access_cb, nullptr));
    ASSERT_TRUE(pump([&] { return btm_cb.sec.p_collided_dev_rec == p; }));
    settle();
    EXPECT_EQ(1u, sim_count(" 1104"));
    btu_process_one_sec_tick();
    settle();
    EXPECT_EQ(1u, sim_count(" 1104"));  // not yet
    btu_process_one_sec_tick();
    if (c.pairs) {
      ASSERT_TRUE(saw("sp 2")) << events();
      BTM_ConfirmReqReply(BTM_SUCCESS, kHeadset);
    }
    ASSERT_TRUE(pump([&] { return !g_access.empty(); })) << events();
    EXPECT_EQ(2u, sim_count(" 1104"));
    EXPECT_EQ(!c.pairs, sim_saw_command(" 0b04")) << sim_commands();  // Link Key Request Reply
    EXPECT_EQ(std::vector<std::string>{"06 0"}, g_access);
    EXPECT_TRUE(p->sec_flags & BTM_SEC_ENCRYPTED);
    btm_cb.sec.p_collided_dev_rec = nullptr;
    btsnd_hcic_disconnect(p->hci_handle, 0x13);  // down again for the next case
    ASSERT_TRUE(pump([&] { return p->hci_handle == HCI_INVALID_HANDLE; }));
  }
}

}  // namespace
