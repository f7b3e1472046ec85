// The SIM access server on RFCOMM between two joined links of one stack:
// a raw client port plays the car kit, byte for byte. Connecting across
// split frames, CONNECT_RESP then STATUS_IND, an APDU round trip,
// DISCONNECT_RESP and the 2-s close, refusals of bad input, a full port
// queue, and the protection the server demands of the client's link. The
// parser alone takes the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "stack/rfcomm/port_int.h"
#include "stack/sap/sap_int.h"
#include "platform/testing/kvl_test_util.h"
#include "trace/testing/tshark_test_util.h"

namespace {

using l2c_test::Bytes;

const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};
const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};
constexpr UINT16 kHA = 0x0010, kHB = 0x0020;
constexpr UINT8 kScn = 8;

struct AppEvt {
  UINT8 event;
  UINT32 value;
  Bytes apdu;
};
std::vector<AppEvt> g_app;
void on_app(UINT8 event, tSAP_EVT_DATA* d) {
  AppEvt e{event, 0, {}};
  if (event == SAP_CONNECT_REQ_EVT) e.value = d->max_msg_size;
  if (event == SAP_TRANSFER_APDU_REQ_EVT && d->p_apdu) {
    e.apdu.assign(bt_hdr_data(d->p_apdu), bt_hdr_data(d->p_apdu) + d->p_apdu->len);
    GKI_freebuf(d->p_apdu);
  }
  g_app.push_back(e);
}
std::vector<UINT32> g_client_conn;
void on_client_conn(UINT32 code, UINT16) { g_client_conn.push_back(code); }

Bytes connect_req(UINT16 max) { return {0x00, 0x01, 0, 0, 0x00, 0x00, 0x00, 0x02, UINT8(max >> 8), UINT8(max), 0, 0}; }

class SapTest : public l2c_test::L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    g_app.clear();
    g_client_conn.clear();
    RFCOMM_Init();
    SAP_Init();
    ASSERT_NE(nullptr, connected_link(kA, kHA));
    ASSERT_NE(nullptr, connected_link(kB, kHB));
    take_acl();
    join(kHA, kHB);
    air_filter = [this](const l2c_test::AclOut& o, size_t) {
      Bytes b = o.bytes;  // as link B's host sees the air
      UINT16 h = UINT16((b[0] | (b[1] << 8)) & 0xF000) | kHB;
      b[0] = UINT8(h);
      b[1] = UINT8(h >> 8);
      cap_.push_back({o.handle == kHA, b});
      return kDeliver;
    };
    // RFCOMM's channel both ways, the client's server channel outgoing.
    BTM_SetSecurityLevel(FALSE, "RFC", 20, 0, RFCOMM_PSM, 0, 0);
    BTM_SetSecurityLevel(TRUE, "RFC", 20, 0, RFCOMM_PSM, 0, 0);
    BTM_SetSecurityLevel(TRUE, "SAPC", 21, 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, kScn);
    for (const UINT8* a : {kA, kB}) protect(a, BTM_LKEY_TYPE_AUTH_COMB, 0);
    tSAP_START_PARAMS p{on_app, 300, kScn, 0, "SIM Access"};
    ASSERT_EQ(SAP_SUCCESS, SAP_StartServer(&p));
  }
  void TearDown() override {
    if (sap_cb.enabled) SAP_StopServer();
    drive();
    for (tPORT& p : rfc_port) {
      if (!p.in_use) continue;
      rfc_port_timer_stop(&p);
      while (void* b = GKI_dequeue(&p.rx.queue)) GKI_freebuf(b);
      while (void* b = GKI_dequeue(&p.tx.queue)) GKI_freebuf(b);
      p = tPORT{};
    }
    for (tRFC_MCB& m : rfc_cb.rfc_mcb) rfc_release_multiplexer_channel(&m);
    SAP_Init();
    L2capFixture::TearDown();
  }
  // The device's link: authenticated and encrypted with a key of this type.
  static void protect(const BD_ADDR a, UINT8 key_type, UINT8 pin_len) {
    tBTM_SEC_DEV_REC* d = btm_find_dev(a);
    ASSERT_NE(nullptr, d);
    d->sec_flags |= BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED | BTM_SEC_LINK_KEY_KNOWN | BTM_SEC_LINK_KEY_AUTHED;
    d->link_key_type = key_type;
    d->key_pin_len = pin_len;
  }
  // Moves frames across the air and hands the port events posted to the
  // stack task to the server, until both are quiet.
  void drive() {
    for (int round = 0; round < 200; ++round) {
      pump();
      in_stack_task([] {});  // the stand-in stack task has read its mailboxes
      auto msgs = take_received();
      if (msgs.empty()) break;
      for (const auto& m : msgs) {
        if (m.event != BT_EVT_TO_BTU_SAP_MSG) continue;
        auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + m.bytes.size())));
        p->event = m.event;
        p->offset = 0;
        p->len = UINT16(m.bytes.size());
        std::memcpy(bt_hdr_data(p), m.bytes.data(), m.bytes.size());
        sap_proc_btu_event(p);
        GKI_freebuf(p);
      }
    }
  }
  // The car kit's port, connected to the server.
  void connect_client() {
    ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(0x112D, kScn, FALSE, 300, kB, &client_, on_client_conn));
    drive();
    ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_client_conn);
  }
  void send(const Bytes& b) {
    UINT16 took = 0;
    ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(client_, b.data(), UINT16(b.size()), &took));
    ASSERT_EQ(b.size(), took);
    drive();
  }
  Bytes read_all() {
    Bytes out;
    UINT8 buf[512];
    for (;;) {
      UINT16 n = 0;
      if (PORT_ReadData(client_, buf, sizeof buf, &n) != PORT_RES_SUCCESS || n == 0) break;
      out.insert(out.end(), buf, buf + n);
      drive();
    }
    return out;
  }
  // Connected and active, the client's CONNECT_RESP and STATUS_IND read.
  void activate() {
    connect_client();
    send(connect_req(0x0100));
    SAP_ConnectRsp(SAP_CONN_OK, 0, 1);
    drive();
    read_all();
    g_app.clear();
  }
  static std::vector<UINT8> events(const std::vector<AppEvt>& v) {
    std::vector<UINT8> out;
    for (const auto& e : v) out.push_back(e.event);
    return out;
  }
  // Every SAP message the server sent (the server channel's frames read
  // as SAP) decodes in tshark, none malformed; of the client's frames
  // client_bad may not (tshark does not join a message split over frames,
  // nor read the bad input the test sends on purpose). Returns the rows.
  std::string check_capture(size_t min_msgs, long client_bad) {
    if (!kvl::test::have_tshark()) return "";
    kvl_test::TempDeviceRoot dir;
    const std::string f = dir.path() + "/sap.btsnoop";
    l2c_test::write_acl_btsnoop(f, cap_);
    const std::string opts = "tshark -r '" + f + "' -d btrfcomm.dlci==" + std::to_string(kScn * 2) + ",btsap ";
    std::string msgs = kvl::test::run(opts + "-Y 'btsap && frame.p2p_dir == 1' -T fields -e btsap.msg_id 2>/dev/null");
    EXPECT_GE(size_t(std::count(msgs.begin(), msgs.end(), '\n')), min_msgs) << msgs;
    EXPECT_EQ("", kvl::test::run(opts + "-Y '_ws.malformed && frame.p2p_dir == 1' "
                                        "-T fields -e frame.number 2>/dev/null"));
    std::string bad = kvl::test::run(opts + "-Y '_ws.malformed && frame.p2p_dir == 0' -T fields -e frame.number 2>/dev/null");
    if (client_bad >= 0) {
      EXPECT_EQ(client_bad, std::count(bad.begin(), bad.end(), '\n')) << bad;
    }
    return msgs;
  }
  std::vector<std::pair<bool, Bytes>> cap_;
  UINT16 client_ = 0;
};

TEST_F(SapTest, ConnectApduAndDisconnectRoundTrip) {
  connect_client();
  EXPECT_EQ(std::vector<UINT8>{SAP_RFCOMM_OPEN_EVT}, events(g_app));
  // CONNECT_REQ in two frames.
  Bytes req = connect_req(0x0100);
  send(Bytes(req.begin(), req.begin() + 5));
  EXPECT_EQ(1u, g_app.size());
  send(Bytes(req.begin() + 5, req.end()));
  ASSERT_EQ(2u, g_app.size());
  EXPECT_EQ(SAP_CONNECT_REQ_EVT, g_app[1].event);
  EXPECT_EQ(0x0100u, g_app[1].value);
  SAP_ConnectRsp(SAP_CONN_OK, 0, 1);
  drive();
  EXPECT_EQ((Bytes{0x01, 0x01, 0, 0, 0x01, 0x00, 0x00, 0x01, 0x00, 0, 0, 0,   // CONNECT_RESP OK
                   0x11, 0x01, 0, 0, 0x08, 0x00, 0x00, 0x01, 0x01, 0, 0, 0}),  // STATUS_IND card reset
            read_all());
  // An APDU and its answer.
  send({0x05, 0x01, 0, 0, 0x04, 0x00, 0x00, 0x07, 0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00, 0});  // SELECT MF
  ASSERT_EQ(3u, g_app.size());
  EXPECT_EQ(SAP_TRANSFER_APDU_REQ_EVT, g_app[2].event);
  EXPECT_EQ((Bytes{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}), g_app[2].apdu);
  BT_HDR* rsp = SAP_GetMsgBuf(2);
  ASSERT_NE(nullptr, rsp);
  bt_hdr_data(rsp)[0] = 0x90;
  bt_hdr_data(rsp)[1] = 0x00;
  SAP_TransferApduRsp(SAP_RESULT_OK, rsp);
  drive();
  EXPECT_EQ((Bytes{0x06, 0x02, 0, 0, 0x02, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0x05, 0x00, 0x00, 0x02, 0x90, 0x00, 0, 0}),
            read_all());
  // DISCONNECT_RESP, after which no response goes out and the server
  // closes the connection 2 s later.
  send({0x02, 0x00, 0, 0});
  ASSERT_EQ(4u, g_app.size());
  EXPECT_EQ(SAP_DISCONNECT_REQ_EVT, g_app[3].event);
  SAP_DisconnectRsp();
  drive();
  EXPECT_EQ((Bytes{0x03, 0x00, 0, 0}), read_all());
  send({0x07, 0x00, 0, 0});  // TRANSFER_ATR_REQ: dropped while disconnecting
  SAP_TransferAtrRsp(SAP_RESULT_NO_REASON, nullptr);
  drive();
  EXPECT_EQ(Bytes{}, read_all());
  advance_seconds(1);
  drive();
  EXPECT_EQ(1u, g_client_conn.size());
  advance_seconds(1);
  drive();
  EXPECT_EQ(2u, g_client_conn.size());  // the client's port closed
  EXPECT_EQ(SAP_RFCOMM_CLOSE_EVT, g_app.back().event);
  // CONNECT_RESP, STATUS_IND, TRANSFER_APDU_RESP, DISCONNECT_RESP; only the
  // first half of the split CONNECT_REQ does not decode alone.
  EXPECT_EQ("0x01\n0x11\n0x06\n0x03\n", check_capture(4, 1));
}

TEST_F(SapTest, BadInputIsAnsweredAndNeverReachesTheApplication) {
  connect_client();
  g_app.clear();
  const Bytes err = {0x12, 0x00, 0, 0};
  struct Case {
    const char* what;
    Bytes in;
    Bytes out;
  } const cases[] = {
      {"APDU before connect", {0x05, 0x01, 0, 0, 0x04, 0x00, 0x00, 0x01, 0xA0, 0, 0, 0},
       {0x06, 0x01, 0, 0, 0x02, 0x00, 0x00, 0x01, 0x01, 0, 0, 0}},
      {"CONNECT_REQ with two parameters",
       {0x00, 0x02, 0, 0, 0x00, 0, 0, 2, 0x01, 0x00, 0, 0, 0x00, 0, 0, 2, 0x01, 0x00, 0, 0}, err},
      {"unknown parameter id, the rest of the frame skipped",
       {0x00, 0x01, 0, 0, 0x09, 0, 0, 2, 0x01, 0x00, 0, 0, 0x02, 0x00, 0, 0}, err},
      {"parameter of 60 KB", {0x05, 0x01, 0, 0, 0x04, 0x00, 0xEA, 0x60, 0xA0, 0xA4}, err},
      {"three parameters", {0x05, 0x03, 0, 0}, err},
      {"a response id from the client", {0x01, 0x00, 0, 0}, err},
      {"fixed value too long", {0x00, 0x01, 0, 0, 0x00, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}, err},
      // MaxMsgSize has two octets: a length of 0, 1 or 3 (padded as the
      // format wants) is refused, not read as a number.
      {"MaxMsgSize of length 0", {0x00, 0x01, 0, 0, 0x00, 0, 0, 0}, err},
      {"MaxMsgSize of length 1", {0x00, 0x01, 0, 0, 0x00, 0, 0, 1, 0x01, 0, 0, 0}, err},
      {"MaxMsgSize of length 3", {0x00, 0x01, 0, 0, 0x00, 0, 0, 3, 0x01, 0x00, 0x00, 0}, err},
  };
  for (const Case& c : cases) {
    send(c.in);
    EXPECT_EQ(c.out, read_all()) << c.what;
    EXPECT_TRUE(g_app.empty()) << c.what;
    EXPECT_EQ(SAP_STATE_IDLE, sap_cb.state) << c.what;
  }
  // Two messages in one frame are both taken.
  Bytes two = connect_req(0x0200);
  two.insert(two.end(), {0x02, 0x00, 0, 0});
  send(two);
  EXPECT_EQ((std::vector<UINT8>{SAP_CONNECT_REQ_EVT, SAP_DISCONNECT_REQ_EVT}), events(g_app));
  check_capture(7, -1);
}

TEST_F(SapTest, AFullPortQueueNeverCutsAMessage) {
  activate();
  // Indications of 3000-byte APDUs while the client reads nothing.
  for (int i = 0; i < 12; ++i) {
    BT_HDR* b = SAP_GetMsgBuf(3000);
    ASSERT_NE(nullptr, b);
    for (int k = 0; k < 3000; ++k) bt_hdr_data(b)[k] = UINT8(i + k);
    SAP_TransferApduReq(b);
    pump();
  }
  EXPECT_GT(sap_cb.tx_q.count, 0u);  // the port could not take them all
  Bytes got = read_all();
  // Whole messages only, in order.
  size_t pos = 0;
  int n = 0;
  while (pos + 16 <= got.size()) {
    ASSERT_EQ(0x05, got[pos]) << "message " << n;
    ASSERT_EQ(0x0B, got[pos + 6]);
    ASSERT_EQ(0xB8, got[pos + 7]);
    for (int k = 0; k < 3000; k += 499) ASSERT_EQ(UINT8(n + k), got[pos + 8 + k]) << n;
    pos += 8 + 3000;
    ++n;
  }
  EXPECT_EQ(got.size(), pos);
  EXPECT_GE(n, 9);
  EXPECT_EQ(0u, sap_cb.tx_q.count);
}

TEST_F(SapTest, SimNeedsAProtectedLinkWhateverLevelIsAsked) {
  for (const tBTM_SEC_SERV_REC& r : btm_cb.sec.sec_serv_rec) {
    if (!(r.security_flags & BTM_SEC_IN_USE) || r.service_id != SAP_SERVICE_ID) continue;
    const UINT16 need = BTM_SEC_IN_AUTHENTICATE | BTM_SEC_IN_ENCRYPT | BTM_SEC_IN_MITM;
    EXPECT_EQ(need, r.security_flags & need);
  }
  struct Case {
    UINT8 key_type, pin_len;
    bool opens;
  } const cases[] = {{BTM_LKEY_TYPE_COMBINATION, 4, false},
                     {BTM_LKEY_TYPE_UNAUTH_COMB, 0, false},
                     {BTM_LKEY_TYPE_COMBINATION, 16, true},
                     {BTM_LKEY_TYPE_AUTH_COMB, 0, true}};
  for (const Case& c : cases) {
    g_app.clear();
    g_client_conn.clear();
    protect(kA, c.key_type, c.pin_len);
    ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(0x112D, kScn, FALSE, 300, kB, &client_, on_client_conn));
    drive();
    EXPECT_EQ(c.opens, !g_app.empty() && g_app[0].event == SAP_RFCOMM_OPEN_EVT) << int(c.key_type);
    RFCOMM_RemoveConnection(client_);
    drive();
  }
}

// The parser alone: limits are checked before a buffer is taken, and a
// message may arrive one octet at a time.
TEST(SapParser, LengthsBeyondTheLimitTakeNoBuffer) {
  GKI_init();
  sap_cb.trace_level = 0;
  tSAP_PARSER p{};
  UINT16 before = GKI_poolfreecount(GKI_POOL_ID_4);
  const Bytes big = {0x05, 0x01, 0, 0, 0x04, 0x00, 0xEA, 0x60, 0xA0};
  UINT8 st = 0;
  EXPECT_EQ(8, sap_util_parse_msg(&p, big.data(), UINT16(big.size()), 300, &st));
  EXPECT_EQ(SAP_PARSE_FAILED, st);
  EXPECT_EQ(before, GKI_poolfreecount(GKI_POOL_ID_4));
  sap_util_reset_parser(&p);
  const Bytes apdu = {0x05, 0x01, 0, 0, 0x04, 0x00, 0x00, 0x03, 0xA0, 0xB0, 0xC0, 0x00};
  for (size_t i = 0; i < apdu.size(); ++i) {
    EXPECT_EQ(1, sap_util_parse_msg(&p, &apdu[i], 1, 300, &st));
    EXPECT_EQ(i + 1 == apdu.size() ? SAP_PARSE_DONE : SAP_PARSE_MORE, st) << i;
  }
  ASSERT_NE(nullptr, p.msg.params[0].p_buf);
  EXPECT_EQ((Bytes{0xA0, 0xB0, 0xC0}),
            Bytes(bt_hdr_data(p.msg.params[0].p_buf), bt_hdr_data(p.msg.params[0].p_buf) + 3));
  sap_util_reset_parser(&p);
  for (UINT8 pool = 0; pool < GKI_NUM_TOTAL_BUF_POOLS; ++pool)
    EXPECT_EQ(GKI_poolcount(pool), GKI_poolfreecount(pool)) << int(pool);
}

}  // namespace
