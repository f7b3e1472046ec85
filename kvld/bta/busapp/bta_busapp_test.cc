// The picture-sharing service: the application hash against the lookup2
// values of an independent implementation (npm hash-jenkins, run as a
// black box to make the table) and its published example; the EIR check
// table (element lengths, company id, truncated elements); the
// find-and-connect message's limits; the registration rules; and, with
// the service listening on a whole stack, what a pushed object meets:
// names that could leave the folder refused, any other push held for the
// client's answer; and, after a peer on the rig's other link has proved
// the same application over the GAP channel, the push links' two timers
// driven tick by tick: a share whose peer never connects its client ends
// at the 120 s timer, a disconnect closes the server 5 s after the client
// unless the peer closes first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bta/busapp/bta_busapp_api.h"
#include "bta/busapp/bta_busapp_int.h"
#include "bta/dm/bta_dm_int.h"
#include "bta/op/bta_op_api.h"
#include "bta/op/bta_opc_api.h"
#include "bta/op/bta_ops_int.h"
#include "bta/sys/bta_sys.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/gap/gap_api.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "stack/obex/obx_api.h"
#include "stack/rfcomm/port_int.h"
#include "stack/sdp/sdp_api.h"

namespace {

using Bytes = std::vector<UINT8>;

TEST(BtaBusAppHash, Lookup2AgainstAnIndependentImplementation) {
  // hash-jenkins 1.0.1's README: lookup2("hello world") is 447289830.
  const std::string hw = "hello world";
  EXPECT_EQ(447289830u, bta_busapp_calculate_hash(0, reinterpret_cast<const UINT8*>(hw.data()), 11));
  const struct {
    Bytes key;
    UINT32 h0, h1, hs;  // initial values 0, 1, 0x5A4E5456
  } cases[] = {
      {{'a'}, 0x29eec818, 0x75f1faad, 0x89de65d2},
      {Bytes(hw.begin(), hw.end()), 0x1aa919e6, 0xe9036607, 0x681c50b8},
      {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}, 0x0b1b3ea5, 0xdcf533f6, 0x174fc9f8},
      {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'}, 0x3122b031, 0x9cf6da4e, 0x90c71a9f},
      {{'F', 'o', 'u', 'r', ' ', 's', 'c', 'o', 'r', 'e', ' ', 'a', 'n', 'd', ' ', 's', 'e', 'v', 'e', 'n', ' ', 'y',
        'e', 'a', 'r', 's', ' ', 'a', 'g', 'o'},
       0x50f2424b, 0x89deae7e, 0xc51eb0ff},
      // Key bytes are unsigned.
      {{255, 128, 127, 0, 254, 129, 16, 32, 153, 170, 187, 204, 221, 238, 240}, 0x3dad1b77, 0x4f95095a, 0x62ad9362},
  };
  for (const auto& c : cases) {
    const UINT32 n = UINT32(c.key.size());
    EXPECT_EQ(c.h0, bta_busapp_calculate_hash(0, c.key.data(), n)) << n;
    EXPECT_EQ(c.h1, bta_busapp_calculate_hash(1, c.key.data(), n)) << n;
    EXPECT_EQ(c.hs, bta_busapp_calculate_hash(0x5A4E5456, c.key.data(), n)) << n;
  }
  // The service's hash: the name widened to 16 bits a character, from the
  // setting's initial value; no name gives the initial value itself.
  ASSERT_EQ(0x5A4E5456u, bta_busapp_hash_initval);
  EXPECT_EQ(0x321e9255u, bta_busapp_get_hash("com.zentrova.btvesk"));
  EXPECT_EQ(0x5A4E5456u, bta_busapp_get_hash(nullptr));
  // Only the first 64 characters count.
  EXPECT_EQ(bta_busapp_get_hash(std::string(64, 'q').c_str()), bta_busapp_get_hash(std::string(90, 'q').c_str()));
}

TEST(BtaBusAppEir, TheCheckTable) {
  const UINT32 h = 0x11223344;
  const UINT8 cid0 = UINT8(bta_dm_eir_company_id), cid1 = UINT8(bta_dm_eir_company_id >> 8);
  const struct {
    const char* what;
    Bytes e;
    BOOLEAN found;
  } cases[] = {
      {"exactly 8 bytes", {cid0, cid1, 0, 4, 0x44, 0x33, 0x22, 0x11}, TRUE},
      {"7 bytes never", {cid0, cid1, 0, 4, 0x44, 0x33, 0x22}, FALSE},
      {"another company", {UINT8(cid0 ^ 1), cid1, 0, 4, 0x44, 0x33, 0x22, 0x11}, FALSE},
      {"after another element", {cid0, cid1, 1, 2, 9, 9, 0, 4, 0x44, 0x33, 0x22, 0x11}, TRUE},
      {"another hash", {cid0, cid1, 0, 4, 0x45, 0x33, 0x22, 0x11}, FALSE},
      {"type 0 of another length", {cid0, cid1, 0, 5, 0x44, 0x33, 0x22, 0x11, 0}, FALSE},
      // Truncated: the element claims more than remains; its value is
      // never read (the bytes past it would match).
      {"a hash element cut short", {cid0, cid1, 1, 1, 7, 0, 4, 0x44, 0x33}, FALSE},
      {"an element running past the end", {cid0, cid1, 1, 200, 0, 4, 0x44, 0x33, 0x22, 0x11}, FALSE},
      {"a lone type byte at the end", {cid0, cid1, 1, 2, 9, 9, 7}, FALSE},
  };
  for (const auto& c : cases) {
    // Copied to exactly its length, so a read past it shows under ASan.
    std::vector<UINT8> v(c.e);
    EXPECT_EQ(c.found, bta_busapp_search_zntv_aware(v.data(), UINT8(v.size()), h)) << c.what;
  }
  // The truncated hash element with the element's true end in a longer
  // buffer holding the hash right behind: the given length decides.
  Bytes longer = {cid0, cid1, 1, 2, 9, 9, 0, 4, 0x44, 0x33, 0x22, 0x11};
  EXPECT_FALSE(bta_busapp_search_zntv_aware(longer.data(), 9, h));
}

TEST(BtaBusAppMsg, BuildAndParseLimits) {
  const UINT32 h = 0xA1B2C3D4;
  UINT8 m[80];
  EXPECT_EQ(10, bta_busapp_build_fc_msg(m, 0x06, h, nullptr, 0));
  EXPECT_EQ((Bytes{0x06, 0, 7, 0x06, 0, 4, 0xA1, 0xB2, 0xC3, 0xD4}), Bytes(m, m + 10));
  UINT8 app[100];
  for (int i = 0; i < 100; ++i) app[i] = UINT8(i);
  EXPECT_EQ(77, bta_busapp_build_fc_msg(m, 0x80, h, app, 100));  // the data is cut to 64
  EXPECT_EQ((Bytes{0x80, 0, 74}), Bytes(m, m + 3));
  EXPECT_EQ((Bytes{0x07, 0, 64, 0, 1}), Bytes(m + 10, m + 15));

  BOOLEAN counts;
  const UINT8* p_app;
  UINT16 n;
  Bytes ok = {0x06, 0, 7, 0x06, 0, 4, 0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_TRUE(bta_busapp_parse_fc_msg(ok.data(), 10, 0x06, h, &counts, &p_app, &n));
  EXPECT_TRUE(counts);
  EXPECT_EQ(nullptr, p_app);
  EXPECT_FALSE(bta_busapp_parse_fc_msg(ok.data(), 9, 0x06, h, &counts, &p_app, &n));  // 9 bytes: ignored
  EXPECT_FALSE(counts);
  EXPECT_FALSE(bta_busapp_parse_fc_msg(ok.data(), 10, 0x80, h, &counts, &p_app, &n));  // not the expected type
  EXPECT_FALSE(counts);
  Bytes len5 = ok;
  len5[5] = 5;
  EXPECT_FALSE(bta_busapp_parse_fc_msg(len5.data(), 10, 0x06, h, &counts, &p_app, &n));  // item length 5 fails
  EXPECT_TRUE(counts);
  EXPECT_FALSE(bta_busapp_parse_fc_msg(ok.data(), 10, 0x06, h + 1, &counts, &p_app, &n));
  // Application data claiming 100 bytes: reported with 64, and never more
  // than arrived; reported even when the hash does not match.
  Bytes big = {0x06, 0, 110, 0x06, 0, 4, 0xA1, 0xB2, 0xC3, 0xD5, 0x07, 0, 100};
  big.resize(13 + 64, 0x5A);
  EXPECT_FALSE(bta_busapp_parse_fc_msg(big.data(), UINT16(big.size()), 0x06, h, &counts, &p_app, &n));
  EXPECT_EQ(64, n);
  EXPECT_EQ(big.data() + 13, p_app);
  EXPECT_FALSE(bta_busapp_parse_fc_msg(big.data(), 20, 0x06, h, &counts, &p_app, &n));
  EXPECT_EQ(7, n);
}

// ---- the service on a whole stack ----

std::vector<std::string> g_ev;
std::vector<std::string> g_ops_rsp;  // the push server's access answers
std::vector<std::string> g_closes;   // "opc", "ops": the service's close requests
constexpr UINT16 kOpcCloseEvt = (BTA_ID_OPC << 8) | 2;  // the push client's close request
void cback(UINT8 event, tBTA_BUSAPP* p) {
  std::string s = std::to_string(event);
  if (event == BTA_BUSAPP_ACCESS_EVT) s += std::string(" ") + p->access.p_name + " " + p->access.p_path;
  g_ev.push_back(s);
}

class BtaBusApp : public l2c_test::L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    g_ev.clear();
    g_ops_rsp.clear();
    g_closes.clear();
    in_stack_task([] {
      RFCOMM_Init();
      OBX_Init();
      sdp_init();
      GAP_Init();
      bta_sys_init();
    });
  }
  void TearDown() override {
    run([] { BTA_BusAppDeregister(31); });
    L2capFixture::TearDown();
  }
  void run(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      // The air and the messages, until both are quiet.
      for (bool any = true; any;) {
        any = pump() > 0;
        while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
          any = true;
          // The service's close requests to the push modules are noted. The
          // server's is not run (the tests report its link's close); the
          // client's is, for the client that is still looking for the peer.
          if (p->event == kOpcCloseEvt) g_closes.push_back("opc");
          if (p->event == BTA_OPS_API_CLOSE_EVT) {
            g_closes.push_back("ops");
            GKI_freebuf(p);
            continue;
          }
          if (p->event == BTA_OPS_API_ACCESSRSP_EVT) {
            auto* a = reinterpret_cast<tBTA_OPS_API_ACCESSRSP*>(p);
            g_ops_rsp.push_back(std::to_string(a->access) + " " + (a->p_name ? a->p_name : "-"));
          }
          bta_sys_event(p);
        }
      }
    });
  }
  // The push server's callback while the service holds it.
  tBTA_OPS_CBACK* ops_cback() {
    UINT8 sec, srm, app;
    tBTA_OP_FMT_MASK f;
    char name[BTA_OPS_SERVICE_NAME_LEN + 1];
    tBTA_OPS_CBACK* cb = nullptr;
    in_stack_task([&] { bta_ops_get_config(&sec, &f, name, &cb, &srm, &app); });
    return cb;
  }
};

TEST_F(BtaBusApp, RegistrationRulesAndAppData) {
  UINT8 r1 = 9, r2 = 9, r3 = 9;
  const std::string longname(80, 'n');
  run([&] {
    r1 = BTA_BusAppRegister(31, cback, longname.c_str(), "/sdcard/share", 0);
    r2 = BTA_BusAppRegister(31, cback, "x", "/p", 0);
    r3 = BTA_BusAppRegister(32, nullptr, "x", "/p", 0);
  });
  EXPECT_EQ(BTA_BUSAPP_OK, r1);
  EXPECT_EQ(BTA_BUSAPP_REFUSED, r2);
  EXPECT_EQ(BTA_BUSAPP_REFUSED, r3);
  UINT8 d[65] = {};
  EXPECT_EQ(BTA_BUSAPP_REFUSED, BTA_BusAppSetAppInfo(31, d, 65));
  EXPECT_EQ(BTA_BUSAPP_REFUSED, BTA_BusAppSetAppInfo(30, d, 4));
  EXPECT_EQ(BTA_BUSAPP_OK, BTA_BusAppSetAppInfo(31, d, 64));
  EXPECT_EQ(BTA_BUSAPP_REFUSED, BTA_BusAppConnect(30, d));
  EXPECT_EQ(1, bta_busapp_state());
}

void other_ops(tBTA_OPS_EVT, tBTA_OPS*) {}

TEST_F(BtaBusApp, PushesFromThePeerGoThroughTheClient) {
  // The push server listens for another user first: the service borrows it.
  run([] { BTA_OpsEnable(0, 0x3F, "OBEX Object Push", other_ops, 0, 4); });
  ASSERT_TRUE(bta_ops_is_listen_state());
  UINT8 r = 9;
  run([&] {
    r = BTA_BusAppRegister(31, cback, "com.zentrova.btvesk", "/sdcard/share", 0);
    BTA_BusAppEnableServer(31);
  });
  ASSERT_EQ(BTA_BUSAPP_OK, r);
  ASSERT_EQ(3, bta_busapp_state());  // listening
  EXPECT_EQ((std::vector<std::string>{"0"}), g_ev);  // the server is ready
  tBTA_OPS_CBACK* cb = ops_cback();
  ASSERT_NE(nullptr, cb);
  g_ev.clear();
  const BD_ADDR peer = {0xB0, 0, 0, 0, 0, 2};
  auto access = [&](const char* name, tBTA_OP_OPER oper) {
    run([&] {
      tBTA_OPS d{};
      d.access.p_name = name;
      d.access.oper = oper;
      d.access.size = 1000;
      std::memcpy(d.access.bd_addr, peer, 6);
      cb(BTA_OPS_ACCESS_EVT, &d);
    });
  };
  // Names that could leave the folder, and pulls, are refused at once.
  for (const char* bad : {"../x", "..", "a/b.jpg", "a\\b.jpg", "", "."}) access(bad, BTA_OP_OPER_PUSH);
  access("card.vcf", BTA_OP_OPER_PULL);
  EXPECT_EQ(7u, g_ops_rsp.size());
  for (const std::string& s : g_ops_rsp) EXPECT_EQ("1 ", s);
  EXPECT_TRUE(g_ev.empty());
  g_ops_rsp.clear();
  // A plain name waits for the client, with the path it would get.
  access("beach.jpg", BTA_OP_OPER_PUSH);
  EXPECT_EQ((std::vector<std::string>{"15 beach.jpg /sdcard/share/beach.jpg"}), g_ev);
  EXPECT_TRUE(g_ops_rsp.empty());
  run([] { BTA_BusAppAccessRsp(31, 0); });
  EXPECT_EQ((std::vector<std::string>{"0 /sdcard/share/beach.jpg"}), g_ops_rsp);
  // A refusal by the client.
  g_ops_rsp.clear();
  access("other.jpg", BTA_OP_OPER_PUSH);
  run([] { BTA_BusAppAccessRsp(31, 1); });
  EXPECT_EQ((std::vector<std::string>{"1 /sdcard/share/other.jpg"}), g_ops_rsp);
  // A name that only begins with a dot is a plain name.
  g_ops_rsp.clear();
  g_ev.clear();
  access(".hidden.jpg", BTA_OP_OPER_PUSH);
  EXPECT_EQ((std::vector<std::string>{"15 .hidden.jpg /sdcard/share/.hidden.jpg"}), g_ev);
  run([] { BTA_BusAppAccessRsp(31, 0); });
  EXPECT_EQ((std::vector<std::string>{"0 /sdcard/share/.hidden.jpg"}), g_ops_rsp);
  // Disabling the server gives the push server back to its user, with its
  // settings.
  run([] { BTA_BusAppDisableServer(31); });
  EXPECT_EQ(1, bta_busapp_state());
  EXPECT_EQ(&other_ops, ops_cback());
  EXPECT_TRUE(bta_ops_is_listen_state());
  run([] { BTA_OpsDisable(); });
}

// ---- the push links' timers ----

// A share brought up as far as the push links: a peer on the other link
// of the rig opens the service's GAP channel and proves the same
// application; the service answers with its own proof, starts its push
// client towards the peer (whose service search the rig's air drops) and
// waits for the links with its 120 s timer. The links' opens and closes
// are then reported through the service's own callbacks of the push
// modules; time passes in kernel ticks, with the framework's timer update
// once a second as the stack task runs it.
const BD_ADDR kPeerA = {0xA0, 0, 0, 0, 0, 1};
const BD_ADDR kPeerB = {0xB0, 0, 0, 0, 0, 2};
std::vector<std::string> g_peer_gap;  // the peer's GAP events
void peer_gap_cback(UINT16, UINT16 event) { g_peer_gap.push_back(std::to_string(event)); }

class BtaBusAppShare : public BtaBusApp {
 protected:
  void SetUp() override {
    BtaBusApp::SetUp();
    ASSERT_NE(nullptr, connected_link(kPeerA, 0x0010));
    ASSERT_NE(nullptr, connected_link(kPeerB, 0x0020));
    take_acl();
    join(0x0010, 0x0020);
    // Connection requests for the service discovery protocol are lost.
    air_filter = [](const l2c_test::AclOut& o, size_t) {
      const Bytes& b = o.bytes;
      const bool sdp_conn = b.size() >= 14 && b[6] == 0x01 && b[7] == 0x00 && b[8] == 0x02 && b[12] == 0x01 &&
                            b[13] == 0x00;
      return sdp_conn ? kDrop : kDeliver;
    };
    UINT8 r = 9;
    run([&] { r = BTA_BusAppRegister(31, cback, "com.zentrova.btvesk", "/sdcard/share", 0); });
    ASSERT_EQ(BTA_BUSAPP_OK, r);
  }
  void TearDown() override {
    run([this] {
      if (peer_ != GAP_INVALID_HANDLE) GAP_ConnClose(peer_);
    });
    BtaBusApp::TearDown();
  }
  void share() {
    g_closes.clear();
    g_peer_gap.clear();
    run([this] {
      if (peer_ != GAP_INVALID_HANDLE) GAP_ConnClose(peer_);
      peer_ = GAP_INVALID_HANDLE;
      BTA_BusAppActiveConnect(31, 2);
    });
    ASSERT_EQ(ST_ACTIVE_SEARCH, bta_busapp_state());
    ASSERT_EQ(MOD_ENABLED, bta_busapp_cb.opc_state);
    ASSERT_EQ(MOD_ENABLED, bta_busapp_cb.ops_state);
    opc_ = opc_cback();
    ops_ = ops_cback();
    ASSERT_NE(nullptr, opc_);
    ASSERT_NE(nullptr, ops_);
    g_ev.clear();
    // The rig's links do not pair: the channel goes without the
    // authentication the service asks for.
    run([this] {
      BTM_SetSecurityLevel(FALSE, "BUS", 51, 0, 0x5AE1, 0, 0);
      peer_ = GAP_ConnOpen("peer", 52, FALSE, kPeerB, 0x5AE1, nullptr, 0, 0, peer_gap_cback);
    });
    ASSERT_NE(GAP_INVALID_HANDLE, peer_);
    ASSERT_EQ(ST_HASH_EX, bta_busapp_state());
    ASSERT_EQ((std::vector<std::string>{std::to_string(BTA_BUSAPP_CONNECTING_EVT)}), g_ev);
    UINT8 m[80];
    const UINT16 n = bta_busapp_build_fc_msg(m, 0x06, bta_busapp_get_hash("com.zentrova.btvesk"), nullptr, 0);
    UINT16 written = 0;
    run([&] { ASSERT_EQ(GAP_SUCCESS, GAP_ConnWriteData(peer_, m, n, &written)); });
    ASSERT_EQ(ST_W4_CONN, bta_busapp_state());
    UINT8 answer[80];
    UINT16 got = 0;
    run([&] { ASSERT_EQ(GAP_SUCCESS, GAP_ConnReadData(peer_, answer, sizeof answer, &got)); });
    ASSERT_GE(got, 10);
    EXPECT_EQ(0x80, answer[0]) << "the service's own proof";
    EXPECT_EQ(0, std::memcmp(m + 3, answer + 3, 7));
    EXPECT_EQ(MOD_CONNECTING, bta_busapp_cb.opc_state) << "the client goes to the peer";
    EXPECT_EQ(0, std::memcmp(kPeerA, bta_busapp_cb.peer_addr, BD_ADDR_LEN));
    ASSERT_TRUE(bta_busapp_cb.timer.in_use);
    ASSERT_EQ(EVT_TOUT_CONNECT_OPS, bta_busapp_cb.timer.event);
    g_ev.clear();
  }
  tBTA_OPC_CBACK* opc_cback() {
    UINT8 sec, srm, app;
    BOOLEAN single;
    tBTA_OPC_CBACK* cb = nullptr;
    in_stack_task([&] { bta_opc_get_config(&sec, &single, &cb, &srm, &app); });
    return cb;
  }
  void opc(tBTA_OPC_EVT e) {
    run([&] {
      tBTA_OPC d{};
      opc_(e, &d);
    });
  }
  void ops(tBTA_OPS_EVT e) {
    run([&] {
      tBTA_OPS d{};
      ops_(e, &d);
    });
  }
  // The client was never let reach the peer (its service search gets no
  // answer on the rig's air); asked to close, it closes once that search
  // gives up, and tells the service itself.
  void client_closes() {
    for (int i = 0; i < 130 && bta_busapp_cb.opc_state == MOD_CLOSING; ++i) run([this] { advance_seconds(1); });
    ASSERT_GE(MOD_ENABLED, bta_busapp_cb.opc_state);
  }
  void pass_seconds(int secs) {
    for (int s = 0; s < secs; ++s) {
      for (int t = 0; t < GKI_TICKS_PER_SEC; ++t) GKI_timer_update(1);
      run([] { bta_sys_timer_update(); });
    }
  }
  // The service has ended the share and given both modules back.
  void ended() {
    EXPECT_EQ((std::vector<std::string>{std::to_string(BTA_BUSAPP_DISCONNECTED_EVT)}), g_ev);
    EXPECT_EQ(ST_REGISTERED, bta_busapp_state());
    EXPECT_EQ(MOD_UNUSED, bta_busapp_cb.opc_state);
    EXPECT_EQ(MOD_UNUSED, bta_busapp_cb.ops_state);
    EXPECT_FALSE(bta_busapp_cb.timer.in_use);
  }
  tBTA_OPC_CBACK* opc_ = nullptr;
  tBTA_OPS_CBACK* ops_ = nullptr;
  UINT16 peer_ = GAP_INVALID_HANDLE;
};

// A peer that only listens (no client of its own) takes our client, and
// its share is complete; ours waits for a client that never comes. The
// wait ends at the 120 s timer: the client closes, the server (never
// connected) is left alone, and the share ends once.
TEST_F(BtaBusAppShare, AWaitForThePeersClientEndsAtTheConnectTimer) {
  ASSERT_NO_FATAL_FAILURE(share());
  opc(BTA_OPC_OPEN_EVT);
  EXPECT_EQ(ST_W4_CONN, bta_busapp_state());
  EXPECT_TRUE(g_ev.empty()) << "not connected with one link";
  pass_seconds(119);
  EXPECT_EQ(ST_W4_CONN, bta_busapp_state());
  EXPECT_TRUE(g_closes.empty());
  pass_seconds(1);
  EXPECT_EQ((std::vector<std::string>{"opc"}), g_closes);
  EXPECT_TRUE(g_ev.empty());
  ASSERT_NO_FATAL_FAILURE(client_closes());
  ended();
}

// Disconnect with both links up: the client closes at once, the server 5 s
// later so that the peer can finish what it sends, unless the peer closes
// its client first (as a peer running this service does when our client
// goes); either way one disconnected event follows the second close, and
// a second share starts afresh.
TEST_F(BtaBusAppShare, DisconnectClosesTheServerFiveSecondsAfterTheClient) {
  const struct {
    const char* what;
    int peer_closes_after;  // seconds after the disconnect; 0: never
  } cases[] = {{"the peer keeps its client", 0}, {"the peer closes its client after 2 s", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(share());
    opc(BTA_OPC_OPEN_EVT);
    ops(BTA_OPS_OPEN_EVT);
    ASSERT_EQ((std::vector<std::string>{std::to_string(BTA_BUSAPP_CONNECTED_EVT)}), g_ev);
    ASSERT_EQ(ST_CONNECTED, bta_busapp_state());
    EXPECT_FALSE(bta_busapp_cb.timer.in_use) << "the connect timer stops once both links are up";
    g_ev.clear();
    run([] { BTA_BusAppDisconnect(31); });
    EXPECT_EQ((std::vector<std::string>{"opc"}), g_closes);
    ASSERT_NO_FATAL_FAILURE(client_closes());
    EXPECT_EQ(ST_CONNECTED, bta_busapp_state());
    EXPECT_TRUE(g_ev.empty()) << "the server is still up";
    if (c.peer_closes_after) {
      pass_seconds(c.peer_closes_after);
      ops(BTA_OPS_CLOSE_EVT);
      ended();
      pass_seconds(5);
      EXPECT_EQ((std::vector<std::string>{"opc"}), g_closes) << "the stopped timer closes nothing";
    } else {
      pass_seconds(4);
      EXPECT_EQ((std::vector<std::string>{"opc"}), g_closes);
      pass_seconds(1);
      EXPECT_EQ((std::vector<std::string>{"opc", "ops"}), g_closes);
      EXPECT_TRUE(g_ev.empty());
      ops(BTA_OPS_CLOSE_EVT);
      ended();
    }
    g_ev.clear();
  }
}

}  // namespace
