// The SIM access server module on the SAP engine over RFCOMM between two
// joined links of one stack: a raw port plays the car kit, byte for
// byte; the module runs in the framework; the platform's call-outs are
// recorded and answered through the call-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bta/sap/bta_sc_api.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_int.h"
#include "stack/sdp/sdp_api.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "stack/rfcomm/port_int.h"
#include "stack/sap/sap_int.h"

namespace {

using l2c_test::Bytes;
using Strings = std::vector<std::string>;
const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};
const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};
constexpr UINT16 kHA = 0x0010, kHB = 0x0020;

Strings g_ev;
Strings g_co;
void client(tBTA_SC_EVT event, tBTA_SC* p) {
  std::string s = std::to_string(event);
  if (event == BTA_SC_ENABLE_EVT && p) s += " st" + std::to_string(p->enable.status);
  g_ev.push_back(s);
}
void co_event(const char* name) { g_co.push_back(name); }
void co_apdu(const UINT8* p, UINT16 len, UINT16 max) {
  char b[8];
  std::string s = "apdu";
  for (UINT16 i = 0; i < len; ++i) {
    std::snprintf(b, sizeof b, " %02x", p[i]);
    s += b;
  }
  g_co.push_back(s + " max " + std::to_string(max));
}
const tBTA_SC_CO_HOOKS kHooks = {co_event, co_apdu};
std::vector<UINT32> g_conn;
void on_conn(UINT32 code, UINT16) { g_conn.push_back(code); }

Bytes connect_req(UINT16 max) { return {0x00, 0x01, 0, 0, 0x00, 0x00, 0x00, 0x02, UINT8(max >> 8), UINT8(max), 0, 0}; }
// A message with one byte-valued parameter.
Bytes msg1(UINT8 id, UINT8 param, UINT8 value) { return {id, 0x01, 0, 0, param, 0x00, 0x00, 0x01, value, 0, 0, 0}; }

class BtaSc : public l2c_test::L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    g_ev.clear();
    g_co.clear();
    g_conn.clear();
    bta_sc_co_set_hooks(&kHooks);
    in_stack_task([] {
      RFCOMM_Init();
      SAP_Init();
      sdp_init();
      bta_sys_init();
    });
    ASSERT_NE(nullptr, connected_link(kA, kHA));
    ASSERT_NE(nullptr, connected_link(kB, kHB));
    take_acl();
    join(kHA, kHB);
    in_stack_task([] {
      BTM_SetSecurityLevel(FALSE, "RFC", 20, 0, RFCOMM_PSM, 0, 0);
      BTM_SetSecurityLevel(TRUE, "RFC", 20, 0, RFCOMM_PSM, 0, 0);
      for (UINT8 scn = 1; scn < 10; ++scn)
        BTM_SetSecurityLevel(TRUE, "SAPC", UINT8(20 + scn), 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, scn);
      // The server asks for a protected link: both ends have one.
      for (const UINT8* a : {kA, kB}) {
        tBTM_SEC_DEV_REC* d = btm_find_dev(a);
        d->sec_flags |= BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED | BTM_SEC_LINK_KEY_KNOWN | BTM_SEC_LINK_KEY_AUTHED;
        d->link_key_type = BTM_LKEY_TYPE_AUTH_COMB;
      }
    });
  }
  void TearDown() override {
    drive([] { BTA_ScDisable(); });  // the module's state outlives a test
    in_stack_task([] {
      if (sap_cb.enabled) SAP_StopServer();
    });
    drive();
    in_stack_task([] {
      for (tPORT& p : rfc_port) {
        if (!p.in_use) continue;
        rfc_port_timer_stop(&p);
        while (void* b = GKI_dequeue(&p.rx.queue)) GKI_freebuf(b);
        while (void* b = GKI_dequeue(&p.tx.queue)) GKI_freebuf(b);
        p = tPORT{};
      }
      for (tRFC_MCB& m : rfc_cb.rfc_mcb) rfc_release_multiplexer_channel(&m);
      SAP_Init();
    });
    bta_sc_co_set_hooks(nullptr);
    L2capFixture::TearDown();
  }
  // The air, the module's messages and the SAP engine's port events until quiet.
  void drive(const std::function<void()>& fn = [] {}) {
    std::vector<hci_test::SentPacket> sap_msgs;
    for (int round = 0; round < 300; ++round) {
      bool any = false;
      in_stack_task([&] {
        if (round == 0) fn();
        for (const auto& m : sap_msgs) {
          auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + m.bytes.size())));
          *p = BT_HDR{m.event, UINT16(m.bytes.size()), 0, 0};
          std::memcpy(bt_hdr_data(p), m.bytes.data(), m.bytes.size());
          sap_proc_btu_event(p);
          GKI_freebuf(p);
        }
        for (int i = 0; i < 100; ++i) {
          bool moved = pump() != 0;
          while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
            bta_sys_event(p);
            moved = true;
          }
          if (!moved) break;
          any = true;
        }
      });
      sap_msgs.clear();
      for (auto& m : take_received())
        if (m.event == BT_EVT_TO_BTU_SAP_MSG) sap_msgs.push_back(m);
      if (!any && sap_msgs.empty() && round > 0) return;
    }
    ADD_FAILURE() << "messages do not stop";
  }
  static UINT8 server_scn() {
    for (const tPORT& p : rfc_port)
      if (p.in_use && p.is_server) return p.scn;
    return 0;
  }
  void enable(UINT16 min = 0x0100, UINT16 max = 0x0200, UINT8 reader_id = 0, UINT16 flags = 0) {
    drive([&] { BTA_ScEnable(0, "SIM Access", reader_id, flags, min, max, client); });
  }
  // The car kit connects its port to the server.
  void connect_client() {
    UINT8 scn = server_scn();
    ASSERT_NE(0, scn);
    drive([&] { ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(0x112D, scn, FALSE, 300, kB, &port_, on_conn)); });
    ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_conn);
  }
  Bytes say(const Bytes& b) {
    drive([&] {
      UINT16 took = 0;
      ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(port_, b.data(), UINT16(b.size()), &took));
    });
    return read_all();
  }
  Bytes read_all() {
    Bytes out;
    for (;;) {
      UINT8 buf[512];
      UINT16 n = 0;
      in_stack_task([&] { PORT_ReadData(port_, buf, sizeof buf, &n); });
      if (n == 0) break;
      out.insert(out.end(), buf, buf + n);
      drive();
    }
    return out;
  }
  Strings take_co() {
    Strings s = g_co;
    g_co.clear();
    return s;
  }
  // Connected with the card reset and usable.
  void active() {
    enable();
    connect_client();
    say(connect_req(0x0180));
    drive([] { bta_sc_ci_sim_reset(0); });
    read_all();
    g_ev.clear();
    g_co.clear();
  }
  UINT16 port_ = 0;
};

TEST_F(BtaSc, MessageSizesOutsideTheLimitsAreAnsweredWithTheLimit) {
  enable(0x0100, 0x0200);
  EXPECT_EQ((Strings{"0 st0"}), g_ev);
  connect_client();
  EXPECT_EQ((Strings{"0 st0", "1"}), g_ev);
  EXPECT_EQ((Strings{"bta_sc_co_sim_open"}), take_co());
  struct Case {
    UINT16 asked;
    Bytes answer;
  } const cases[] = {
      // CONNECT_RESP: connection status, then MaxMsgSize the server can take.
      {0x00FF, {0x01, 0x02, 0, 0, 0x01, 0, 0, 1, 0x03, 0, 0, 0, 0x00, 0, 0, 2, 0x01, 0x00, 0, 0}},
      {0x0201, {0x01, 0x02, 0, 0, 0x01, 0, 0, 1, 0x02, 0, 0, 0, 0x00, 0, 0, 2, 0x02, 0x00, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer, say(connect_req(c.asked))) << c.asked;
    EXPECT_TRUE(take_co().empty());
  }
  // Within the limits the answer waits for the SIM reset; result 2 (a call
  // is ongoing) answers status 4 with the card not accessible.
  EXPECT_EQ(Bytes{}, say(connect_req(0x0180)));
  EXPECT_EQ((Strings{"bta_sc_co_sim_reset"}), take_co());
  drive([] { bta_sc_ci_sim_reset(2); });
  EXPECT_EQ((Bytes{0x01, 0x01, 0, 0, 0x01, 0, 0, 1, 0x04, 0, 0, 0}), read_all());
}

TEST_F(BtaSc, CardOperationsFollowTheCardStatus) {
  active();
  // The card is on (reset): power on is refused as already on, no call-out.
  EXPECT_EQ(msg1(0x0C, 0x02, 5), say({0x0B, 0x00, 0, 0}));
  EXPECT_TRUE(take_co().empty());
  // Reader status: reader id 0, no flags, card on.
  EXPECT_EQ((Bytes{0x10, 0x02, 0, 0, 0x02, 0, 0, 1, 0x00, 0, 0, 0, 0x07, 0, 0, 1, 0xD0, 0, 0, 0}),
            say({0x0F, 0x00, 0, 0}));
  // Reset goes to the platform and its result back.
  EXPECT_EQ(Bytes{}, say({0x0D, 0x00, 0, 0}));
  EXPECT_EQ((Strings{"bta_sc_co_sim_reset"}), take_co());
  drive([] { bta_sc_ci_sim_reset(0); });
  EXPECT_EQ(msg1(0x0E, 0x02, 0), read_all());
  // Power off, then the card is inserted and off: APDU and ATR refused
  // with "already off" (3), power on goes to the platform.
  EXPECT_EQ(Bytes{}, say({0x09, 0x00, 0, 0}));
  EXPECT_EQ((Strings{"bta_sc_co_sim_off"}), take_co());
  drive([] { bta_sc_ci_sim_off(0); });
  EXPECT_EQ(msg1(0x0A, 0x02, 0), read_all());
  EXPECT_EQ(msg1(0x06, 0x02, 3), say({0x05, 0x01, 0, 0, 0x04, 0x00, 0x00, 0x02, 0xA0, 0xB0, 0, 0}));
  EXPECT_EQ(msg1(0x08, 0x02, 3), say({0x07, 0x00, 0, 0}));
  EXPECT_EQ(Bytes{}, say({0x0B, 0x00, 0, 0}));
  EXPECT_EQ((Strings{"bta_sc_co_sim_on"}), take_co());
  drive([] { bta_sc_ci_sim_on(0); });
  EXPECT_EQ(msg1(0x0C, 0x02, 0), read_all());
  // A card status beyond the table is stored and sent as 0.
  drive([] { BTA_ScCardStatus(7); });
  EXPECT_EQ(msg1(0x11, 0x08, 0), read_all());
  EXPECT_EQ(msg1(0x0C, 0x02, 1), say({0x0B, 0x00, 0, 0}));  // unknown error: "no reason"
  // Reader status 1 makes the card not accessible.
  drive([] { BTA_ScReaderStatus(1); });
  EXPECT_EQ(msg1(0x11, 0x08, 2), read_all());
}

TEST_F(BtaSc, ApduAnswersReleaseTheHeldRequest) {
  active();
  const Bytes select = {0x05, 0x01, 0, 0, 0x04, 0x00, 0x00, 0x07, 0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00, 0};
  EXPECT_EQ(Bytes{}, say(select));
  EXPECT_EQ((Strings{"apdu a0 a4 00 00 02 3f 00 max 384"}), take_co());
  drive([] {
    const UINT8 ok[] = {0x90, 0x00};
    bta_sc_ci_apdu(0, ok, 2);
  });
  EXPECT_EQ((Bytes{0x06, 0x02, 0, 0, 0x02, 0, 0, 1, 0x00, 0, 0, 0, 0x05, 0, 0, 2, 0x90, 0x00, 0, 0}), read_all());
  // Status 10: the held request is released and the car kit hears of the
  // failure; nothing goes out as a request of the server.
  // What the exchange above still has on its way to the controller is
  // freed first: both counts are taken with the tasks quiet.
  drain_tasks();
  int free_before = 0;
  in_stack_task([&] { free_before = GKI_poolfreecount(2) + GKI_poolfreecount(1) + GKI_poolfreecount(0); });
  EXPECT_EQ(Bytes{}, say(select));
  take_co();
  drive([] {
    const UINT8 rsp[] = {0x61, 0x10};
    bta_sc_ci_apdu(10, rsp, 2);
  });
  EXPECT_EQ(msg1(0x06, 0x02, 1), read_all());
  drain_tasks();
  int free_after = 0;
  in_stack_task([&] { free_after = GKI_poolfreecount(2) + GKI_poolfreecount(1) + GKI_poolfreecount(0); });
  EXPECT_EQ(free_before, free_after);
  // Another error status answers with that status and no APDU.
  EXPECT_EQ(Bytes{}, say(select));
  take_co();
  drive([] { bta_sc_ci_apdu(2, nullptr, 0); });
  EXPECT_EQ(msg1(0x06, 0x02, 2), read_all());
}

TEST_F(BtaSc, AServerThatCannotStartIsReportedAndNotLeftEnabled) {
  // The SAP server runs already (another user): the start fails.
  in_stack_task([] {
    tSAP_START_PARAMS p{[](UINT8, tSAP_EVT_DATA*) {}, 127, 9, 0, "other"};
    ASSERT_EQ(SAP_SUCCESS, SAP_StartServer(&p));
  });
  enable();
  EXPECT_EQ((Strings{"0 st" + std::to_string(SAP_ERR_ALREADY_STARTED)}), g_ev);
  g_ev.clear();
  // Disabling does nothing more; once the other server stops, enabling works.
  drive([] { BTA_ScDisable(); });
  EXPECT_TRUE(g_ev.empty());
  in_stack_task([] { SAP_StopServer(); });
  drive();
  enable();
  EXPECT_EQ((Strings{"0 st0"}), g_ev);
  drive([] { BTA_ScDisable(); });
  EXPECT_EQ((Strings{"0 st0", "3"}), g_ev);
}

}  // namespace
