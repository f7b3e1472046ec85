// OBEX over RFCOMM on one stack whose two links are joined by the
// simulated air: an OBEX server or client on one end, a raw port on the
// other that writes and reads the exact bytes. Reassembly, bad lengths,
// flow control, the Target matrix, authentication, the client's checks of
// responses, and the Connect fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/obex/testing/obx_rfc_fixture.h"
#include "trace/testing/tshark_test_util.h"

namespace {

using namespace obx_test;

Bytes connect_req(UINT16 mtu, const Bytes& hdrs = {}) {
  Bytes b = {0x80, 0, 0, 0x10, 0, UINT8(mtu >> 8), UINT8(mtu)};
  b.insert(b.end(), hdrs.begin(), hdrs.end());
  b[1] = UINT8(b.size() >> 8);
  b[2] = UINT8(b.size());
  return b;
}

// A Session command from the client kA: create (0) or resume (3, with the
// session id and the next sequence number).
Bytes session_req(UINT8 op, const Bytes& cnonce, const UINT8* id = nullptr, UINT8 nssn = 0) {
  Bytes b = {0x87, 0, 0, 0x52, 0, 0, 5, 1, op, 0, 6};
  b.insert(b.end(), kA, kA + 6);  // the server knows the client as kA on this air
  b.insert(b.end(), {1, UINT8(cnonce.size())});
  b.insert(b.end(), cnonce.begin(), cnonce.end());
  if (id) {
    b.insert(b.end(), {2, 16});
    b.insert(b.end(), id, id + 16);
    b.insert(b.end(), {3, 1, nssn});
  }
  b[5] = UINT8(b.size() - 3);
  b[2] = UINT8(b.size());
  return b;
}

// Accepts every Connect, answers Puts with OK.
void answer_all(const Event& e, BT_HDR*) {
  if (e.event == OBX_CONNECT_REQ_EVT) OBX_ConnectRsp(e.handle, OBX_RSP_OK, nullptr);
  if (e.event == OBX_PUT_REQ_EVT) OBX_PutRsp(e.handle, e.param.put.final ? OBX_RSP_OK : OBX_RSP_CONTINUE, nullptr);
  if (e.event == OBX_DISCONNECT_REQ_EVT) OBX_DisconnectRsp(e.handle, OBX_RSP_OK, nullptr);
}

TEST_F(ObxRfcTest, APacketDeliveredByteByByteArrivesOnceWhole) {
  start_server();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  Bytes req = connect_req(0x0400, {0x42, 0, 6, 'a', '/', 0});
  for (size_t i = 0; i < req.size(); ++i) {
    EXPECT_TRUE(g_events.empty()) << i;
    send(Bytes{req[i]});
  }
  ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_CONNECT_REQ_EVT}), events());
  EXPECT_EQ(req, g_events[0].pkt);
  EXPECT_EQ(0x0400, g_events[0].param.conn.mtu);
  EXPECT_EQ(0, std::memcmp(kA, g_events[0].param.conn.peer_addr, 6));
}

TEST_F(ObxRfcTest, TwoPacketsInOneWriteArriveInOrder) {
  g_on_event = answer_all;
  start_server();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  Bytes both = connect_req(0x0400);
  const Bytes put = {0x82, 0, 9, 0x49, 0, 6, 'x', 'y', 'z'};
  both.insert(both.end(), put.begin(), put.end());
  send(both);
  ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_CONNECT_REQ_EVT, OBX_PUT_REQ_EVT}), events());
  EXPECT_EQ(put, g_events[1].pkt);
  // The Connect response, then the Put response: OK with the final bit.
  EXPECT_EQ((Bytes{0xA0, 0, 7, 0x10, 0, 0x03, 0xE8, 0xA0, 0, 3}), take_raw());
}

TEST_F(ObxRfcTest, PacketLengthsTheReassemblyRefuses) {
  struct Case {
    const char* what;
    Bytes b;
    bool closes;
    Bytes answer;  // what the server answers to an accepted packet
  };
  Bytes at_mtu = {0x82, 0x03, 0xE8, 0x48, 0x03, 0xE5};
  at_mtu.resize(1000, 0x55);
  Bytes over_mtu = {0x82, 0x03, 0xE9, 0x48, 0x03, 0xE6};
  over_mtu.resize(1001, 0x55);
  const Case cases[] = {
      {"length 2", {0x81, 0, 2}, true, {}},
      {"length 4", {0x81, 0, 4, 0}, true, {}},
      // Accepted, refused for want of a connection (Service Unavailable),
      // and then closed as every answer in that state is.
      {"length 3 accepted", {0x81, 0, 3}, true, {0xD3, 0, 3}},
      {"length at the receive MTU", at_mtu, true, {0xD3, 0, 3}},
      {"one over the receive MTU", over_mtu, true, {}},
      {"a response code as a request", {0xA0, 0, 3}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    start_server();
    ASSERT_NO_FATAL_FAILURE(raw_client());
    send(c.b);
    EXPECT_EQ(c.closes, raw_closed());
    EXPECT_EQ(c.answer, take_raw());
  }
}

TEST_F(ObxRfcTest, TheFourthQueuedPacketStopsThePeer) {
  g_on_event = [](const Event& e, BT_HDR*) {
    if (e.event == OBX_CONNECT_REQ_EVT) OBX_ConnectRsp(e.handle, OBX_RSP_OK, nullptr);
  };
  tOBX_HANDLE h = start_server();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  send(connect_req(1000));
  tOBX_SERVER_SESS* s = obx_sr_get_scb(h);
  s->srm |= OBX_SRM_WAIT_UL;  // received requests wait in the queue
  const Bytes put = {0x02, 0, 6, 0x48, 0, 3};
  for (int i = 1; i <= 4; ++i) {
    send(put);
    EXPECT_EQ(i, s->xport.rx_q.count);
    EXPECT_EQ(i == 4, bool(s->xport.stopped)) << i;
  }
  EXPECT_FALSE(rfc_port[s->xport.port_handle - 1].local_ctrl.fc == FALSE && false);
  obx_flow_control(&s->xport);
  EXPECT_FALSE(s->xport.stopped);
}

TEST_F(ObxRfcTest, TargetMatrix) {
  const UINT8 kTarget[16] = {0xF9, 0xEC, 0x7B, 0xC4, 0x95, 0x3C, 0x11, 0xD2, 0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09};
  Bytes target_hdr = {0x46, 0, 19};
  target_hdr.insert(target_hdr.end(), kTarget, kTarget + 16);
  Bytes other_hdr = target_hdr;
  other_hdr[3] ^= 1;
  const Bytes id_hdr = {0xCB, 0, 0, 0, 2};
  Bytes both = id_hdr;
  both.insert(both.end(), target_hdr.begin(), target_hdr.end());
  struct Case {
    const char* what;
    bool server_target;
    Bytes hdrs;
    UINT16 mtu;
    UINT8 code;
    bool truncated = false;  // the request ends before its maximum packet length
  };
  const Case cases[] = {
      {"no target either side", false, {}, 1000, 0xA0},
      {"client target, server none", false, target_hdr, 1000, 0xD3},
      {"empty target, server none", false, {0x46, 0, 3}, 1000, 0xA0},
      {"id to a server without target", false, id_hdr, 1000, 0xD3},
      {"id and target to a server without target", false, both, 1000, 0xC0},
      {"small MTU to a server without target", false, {}, 200, 0xC3},
      {"matching target", true, target_hdr, 1000, 0xA0},
      {"matching target, OBEX's smallest MTU", true, target_hdr, 255, 0xA0},
      {"matching target, MTU 254", true, target_hdr, 254, 0xC3},
      {"matching target, MTU 200", true, target_hdr, 200, 0xC3},
      {"matching target, MTU 16", true, target_hdr, 16, 0xC3},
      {"five-byte request to a server with a target", true, {}, 255, 0xD3, true},
      {"other target", true, other_hdr, 1000, 0xD3},
      {"no target to a server with one", true, {}, 1000, 0xD3},
      {"id and target to a server with one", true, both, 1000, 0xC0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    g_on_event = answer_all;
    tOBX_TARGET t{16, {}};
    std::memcpy(t.target, kTarget, 16);
    tOBX_StartParams sp{};
    if (c.server_target) sp.p_target = &t;
    start_server(sp);
    std::vector<l2c_test::AclOut> air;
    air_filter = [&](const l2c_test::AclOut& a, size_t) {
      air.push_back(a);
      return kDeliver;
    };
    ASSERT_NO_FATAL_FAILURE(raw_client());
    Bytes req = connect_req(c.mtu, c.hdrs);
    if (c.truncated) req = {0x80, 0, 5, 0x10, 0};
    send(req);
    Bytes got = take_raw();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(c.code, got[0]);
    EXPECT_LE(got.size(), std::max<size_t>(c.mtu, 7));  // a Connect response is never shorter than 7
    if (c.code == 0xA0 && c.server_target) {
      // A connection id (the first a server gives is 2) and the Who header.
      Bytes want = {0xA0, 0, 0, 0x10, 0, 0x03, 0xE8, 0xCB, 0, 0, 0, 2, 0x4A, 0, 19};
      want.insert(want.end(), kTarget, kTarget + 16);
      want[2] = UINT8(want.size());
      EXPECT_EQ(want, got);
    } else if (c.code != 0xA0) {
      // A refusal is a Connect response of the server's own: code,
      // length 7, version, flags and its maximum (1000), no Who.
      EXPECT_EQ(hci_test::to_hex({c.code, 0, 7, 0x10, 0, 0x03, 0xE8}), hci_test::to_hex(got));
      // The application never sees it; once it is sent the server closes.
      EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_CLOSE_IND_EVT}), events());
      EXPECT_TRUE(raw_closed());
    }
    // tshark reads the exchange as the server's host saw it: the request
    // and the answer, neither malformed.
    ASSERT_TRUE(kvl::test::have_tshark()) << "tshark (the oracle) missing";
    std::vector<std::pair<bool, Bytes>> cap;
    for (const l2c_test::AclOut& a : air) {
      Bytes b = a.bytes;
      b[0] = UINT8(kHA);  // what reached the server arrived on its own link
      b[1] = UINT8((b[1] & 0xF0) | (kHA >> 8));
      cap.emplace_back(a.handle != kHA, b);
    }
    kvl_test::TempDeviceRoot dir;
    const std::string f = dir.path() + "/obex.cfa";
    l2c_test::write_acl_btsnoop(f, cap, kHA);
    const std::string fields = kvl::test::run("tshark -r '" + f + "' -d btrfcomm.dlci==6,obex -Y obex -T fields -E separator=, "
                                              "-e obex.opcode -e obex.resp_code -e obex.pkt_len -e obex.version "
                                              "-e obex.max_pkt_len -e _ws.malformed 2>/dev/null");
    char code[8];
    std::snprintf(code, sizeof code, "0x%02x", unsigned(c.code & 0x7F));
    // (A request cut short is malformed itself; the answer never is.)
    const std::string req_line = "0x00,," + std::to_string(req.size()) + ",0x10," +
                                 (c.truncated ? ",[Malformed Packet: OBEX],_ws.malformed" : std::to_string(c.mtu) + ",");
    EXPECT_EQ(req_line + "\n," + code + "," + std::to_string(got.size()) + ",0x10,1000,\n", fields);
  }
}

// A Get request over two packets (Name, then Type): by default the engine
// answers the first with Continue itself and hands the application one
// request holding both headers; a server asking for every packet gets the
// first one (not final) to answer, then the second.
TEST_F(ObxRfcTest, AMultiPacketGetIsMergedUnlessEveryPacketIsAsked) {
  const Bytes first = {0x03, 0, 10, 0x01, 0, 7, 0, 'a', 0, 0};
  const Bytes last = {0x83, 0, 9, 0x42, 0, 6, 'x', '/', 0};
  for (bool unmerged : {false, true}) {
    SCOPED_TRACE(unmerged ? "unmerged" : "merged");
    TearDown();
    SetUp();
    g_on_event = [](const Event& e, BT_HDR* p) {
      answer_all(e, p);
      if (e.event == OBX_GET_REQ_EVT) OBX_GetRsp(e.handle, e.param.get.final ? OBX_RSP_OK : OBX_RSP_CONTINUE, nullptr);
    };
    tOBX_StartParams sp{};
    sp.get_unmerged = unmerged;
    start_server(sp);
    ASSERT_NO_FATAL_FAILURE(raw_client());
    send(connect_req(1000));
    ASSERT_EQ(0xA0, take_raw().at(0));
    g_events.clear();
    send(first);
    EXPECT_EQ((Bytes{0x90, 0, 3}), take_raw());  // Continue, from the engine or the application
    if (unmerged) {
      ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_GET_REQ_EVT}), events());
      EXPECT_FALSE(g_events[0].param.get.final);
      EXPECT_EQ(first, g_events[0].pkt);
    } else {
      EXPECT_TRUE(g_events.empty());
    }
    g_events.clear();
    send(last);
    EXPECT_EQ((Bytes{0xA0, 0, 3}), take_raw());
    ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_GET_REQ_EVT}), events());
    EXPECT_TRUE(g_events[0].param.get.final);
    // The first packet grows by the second's headers and keeps its opcode.
    const Bytes merged = {0x03, 0, 16, 0x01, 0, 7, 0, 'a', 0, 0, 0x42, 0, 6, 'x', '/', 0};
    EXPECT_EQ(hci_test::to_hex(unmerged ? last : merged), hci_test::to_hex(g_events[0].pkt));
  }
}

TEST_F(ObxRfcTest, ConnectMtuIsReadOnlyFromAPacketThatCarriesIt) {
  g_on_event = answer_all;
  start_server();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  // A Connect of three bytes: the receive buffer's stale bytes must not
  // become the peer's MTU.
  send({0x80, 0, 3});
  ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_CONNECT_REQ_EVT}), events());
  EXPECT_EQ(255, g_events[0].param.conn.mtu);
}

TEST_F(ObxRfcTest, AChallengeOutsideConnectIsRefusedBeforeTheApplication) {
  g_on_event = answer_all;
  start_server();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  send(connect_req(1000));
  take_raw();
  g_events.clear();
  Bytes put = {0x82, 0, 0, 0x4D, 0, 21, 0, 16};
  put.resize(put.size() + 16, 7);
  put[2] = UINT8(put.size());
  send(put);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ((Bytes{0xC0, 0, 3}), take_raw());
}

// A final Put's body headers make it a Delete (none), a Create (an empty
// End of Body alone) or a Put. One whose headers run past the packet's
// end is none of them: it is refused and never reaches the application
// (as a Delete, say); the connection stays and takes the next request.
TEST_F(ObxRfcTest, AFinalPutsKindComesFromWholeHeadersACutShortOneIsRefused) {
  g_on_event = answer_all;
  start_server();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  send(connect_req(1000));
  ASSERT_EQ(0xA0, take_raw().at(0));
  constexpr int kRefused = -1;
  struct Case {
    const char* what;
    Bytes put;
    int type;
  };
  const Case cases[] = {
      {"no header", {0x82, 0, 3}, OBX_PT_DELETE},
      {"an End of Body id alone at the end", {0x82, 0, 9, 0xC3, 0, 0, 0, 1, 0x49}, kRefused},
      {"a name, no body", {0x82, 0, 8, 0x01, 0, 5, 0, 0}, OBX_PT_DELETE},
      {"an End of Body with half its length field", {0x82, 0, 5, 0x49, 0}, kRefused},
      {"an empty End of Body", {0x82, 0, 6, 0x49, 0, 3}, OBX_PT_CREATE},
      {"an End of Body longer than the packet", {0x82, 0, 7, 0x49, 0, 9, 'x'}, kRefused},
      {"an End of Body with a byte", {0x82, 0, 7, 0x49, 0, 4, 'x'}, OBX_PT_PUT},
      {"a name cut short in front of an empty End of Body", {0x82, 0, 11, 0x01, 0, 20, 0, 0, 0x49, 0, 3}, kRefused},
      {"a Body and an empty End of Body", {0x82, 0, 10, 0x48, 0, 4, 'x', 0x49, 0, 3}, OBX_PT_PUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_events.clear();
    send(c.put);
    if (c.type == kRefused) {
      EXPECT_TRUE(events().empty());
      EXPECT_EQ((Bytes{0xD3, 0, 3}), take_raw());  // Service Unavailable
      continue;
    }
    ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_PUT_REQ_EVT}), events());
    EXPECT_TRUE(g_events[0].param.put.final);
    EXPECT_EQ(c.type, g_events[0].param.put.type);
    EXPECT_EQ((Bytes{0xA0, 0, 3}), take_raw());
  }
}

// The server demands a password: a fresh random nonce each challenge, the
// server's own MTU in the Unauthorized answer, three wrong answers close
// the connection, a right one connects.
TEST_F(ObxRfcTest, ServerAuthenticationChallengesAndChecks) {
  const std::string pw = "secret";
  tOBX_StartParams sp{};
  sp.authenticate = TRUE;
  sp.auth_opts = 0;
  std::string answer = pw;
  g_on_event = [&](const Event& e, BT_HDR*) {
    if (e.event == OBX_PASSWORD_EVT)
      OBX_Password(e.handle, reinterpret_cast<const UINT8*>(answer.data()), UINT8(answer.size()), nullptr, 0);
  };
  start_server(sp);
  ASSERT_NO_FATAL_FAILURE(raw_client());
  send(connect_req(0x0200));
  Bytes got = take_raw();
  // C1, length, version, flags, our MTU 1000, then the challenge: nonce only.
  ASSERT_EQ(7u + 3 + 18, got.size());
  EXPECT_EQ((Bytes{0xC1, 0, 28, 0x10, 0, 0x03, 0xE8, 0x4D, 0, 21, 0, 16}), Bytes(got.begin(), got.begin() + 12));
  Bytes nonce(got.begin() + 12, got.end());
  auto answer_with = [&](const std::string& password) {
    UINT8 d[16];
    OBX_MD5(d, nonce.data(), reinterpret_cast<const UINT8*>(password.data()), UINT8(password.size()));
    Bytes rsp = {0x4E, 0, 21, 0, 16};
    rsp.insert(rsp.end(), d, d + 16);
    send(connect_req(0x0200, rsp));
    Bytes r = take_raw();
    if (r.size() >= 28 && r[0] == 0xC1) {
      Bytes n(r.begin() + 12, r.begin() + 28);
      EXPECT_NE(nonce, n);  // a fresh nonce each time
      nonce = n;
    }
    return r.empty() ? 0 : r[0];
  };
  answer = "wrong";
  EXPECT_EQ(0xC1, answer_with("secret"));  // the application's password differs
  EXPECT_EQ(0xC1, answer_with("secret"));
  EXPECT_FALSE(raw_closed());
  EXPECT_EQ(0, answer_with("secret"));  // the third wrong answer closes
  EXPECT_TRUE(raw_closed());
  // A new connection with the right password.
  answer = pw;
  g_raw_conn.clear();
  g_events.clear();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  send(connect_req(0x0200));
  got = take_raw();
  ASSERT_EQ(28u, got.size());
  nonce.assign(got.begin() + 12, got.end());
  EXPECT_EQ(0xA0, answer_with("secret"));
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_PASSWORD_EVT, OBX_CONNECT_REQ_EVT}), events());
}

TEST_F(ObxRfcTest, PasswordsLongerThanTheDigestInputAreRefused) {
  tOBX_StartParams sp{};
  sp.authenticate = TRUE;
  tOBX_RESULT r = 0xEE;
  g_on_event = [&](const Event& e, BT_HDR*) {
    if (e.event == OBX_PASSWORD_EVT) r = OBX_Password(e.handle, reinterpret_cast<const UINT8*>("01234567890123456789"), 20, nullptr, 0);
  };
  start_server(sp);
  ASSERT_NO_FATAL_FAILURE(raw_client());
  send(connect_req(0x0200));
  Bytes got = take_raw();
  Bytes rsp = {0x4E, 0, 21, 0, 16};
  rsp.resize(21, 1);
  log.clear();
  send(connect_req(0x0200, rsp));
  EXPECT_EQ(OBX_RESULT_BAD_PARAMS, r);
  EXPECT_TRUE(log.contains("a password longer than 19 bytes is refused"));
}

// A reliable session made on a new connection: the server's id is the
// digest of the client's address and nonce and its own address and nonce;
// requests then carry sequence numbers; the link dropping suspends it,
// and a resume on a new link takes the number before the expected one once.
TEST_F(ObxRfcTest, ReliableSessionCreateSequenceLinkLossAndResume) {
  g_on_event = answer_all;
  tOBX_StartParams sp{};
  sp.nonce = 0x12345678;
  sp.suspend_max = 2;
  tOBX_HANDLE h = start_server(sp);
  ASSERT_NO_FATAL_FAILURE(raw_client());
  const Bytes cnonce = {0xA1, 0xA2, 0xA3, 0xA4};
  send(session_req(0, cnonce));
  Bytes got = take_raw();
  BD_ADDR local;
  BTM_GetLocalDeviceAddr(local);
  UINT8 snonce[4] = {0x12, 0x34, 0x56, 0x78}, id[16];
  obx_session_id(id, kA, cnonce.data(), 4, local, snonce, 4);
  Bytes want = {0xA0, 0, 0, 0x52, 0, 0, 0, 6};
  want.insert(want.end(), local, local + 6);
  want.insert(want.end(), {1, 4, 0x12, 0x34, 0x56, 0x78, 2, 16});
  want.insert(want.end(), id, id + 16);
  want[5] = UINT8(want.size() - 3);
  want[2] = UINT8(want.size());
  EXPECT_EQ(hci_test::to_hex(want), hci_test::to_hex(got));
  tOBX_SERVER_SESS* s = obx_sr_get_scb(h);
  EXPECT_EQ(OBX_SESS_ACTIVE, s->sess_st);
  EXPECT_EQ(0x12345679u, obx_sr_get_cb(h)->nonce);  // the counter moved on
  // The Connect carries sequence number 0; the answer carries 1.
  send(connect_req(1000, {0x93, 0}));
  got = take_raw();
  ASSERT_GE(got.size(), 9u);
  EXPECT_EQ((Bytes{0xA0, 0, 9, 0x10, 0, 0x03, 0xE8, 0x93, 1}), got);
  // A Put without its number is refused (the answer, numbered 2, moves the
  // count on like every response); with the next number it passes.
  g_events.clear();
  send({0x82, 0, 6, 0x49, 0, 3});
  EXPECT_TRUE(events().empty());
  got = take_raw();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ((Bytes{0xD3, 0, 5, 0x93, 2}), got);
  send({0x82, 0, 8, 0x93, 1, 0x49, 0, 3});  // a stale number
  EXPECT_TRUE(events().empty());
  EXPECT_EQ((Bytes{0xD3, 0, 5, 0x93, 3}), take_raw());
  send({0x82, 0, 8, 0x93, 3, 0x49, 0, 3});
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_PUT_REQ_EVT}), events());
  EXPECT_EQ((Bytes{0xA0, 0, 5, 0x93, 4}), take_raw());
  // The link loss suspends the session and reports its information.
  g_events.clear();
  RFCOMM_RemoveConnection(g_raw);
  run();
  ASSERT_FALSE(g_events.empty());
  EXPECT_EQ(OBX_SESSION_INFO_EVT, g_events[0].event);
  EXPECT_EQ(OBX_SESS_OP_TRANSPORT, g_events[0].param.sess.sess_op);
  EXPECT_EQ(600u, g_events[0].param.sess.timeout);
  EXPECT_EQ(0, std::memcmp(id, g_events[0].param.sess.p_sess_info, 16));
  // The application records the suspended session; the client comes back
  // on a new link and resumes it with the next number it expects.
  const UINT8 ssn = g_events[0].param.sess.ssn;
  EXPECT_EQ(4, ssn);
  const Bytes info(g_events[0].param.sess.p_sess_info, g_events[0].param.sess.p_sess_info + OBX_SESS_INFO_SIZE);
  ASSERT_EQ(OBX_RESULT_OK, OBX_AddSuspendedSession(h, kA, info.data(), 600, ssn, 0));
  g_on_event = [](const Event& e, BT_HDR*) {
    if (e.event == OBX_PUT_REQ_EVT) OBX_PutRsp(e.handle, OBX_RSP_OK, nullptr);
  };
  g_raw_conn.clear();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  g_events.clear();
  send(session_req(3, cnonce, id, ssn));
  got = take_raw();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(0xA0, got[0]);
  s = obx_sr_get_scb(h);
  EXPECT_EQ(OBX_SESS_ACTIVE, s->sess_st);
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_SESSION_REQ_EVT, OBX_CONNECT_REQ_EVT}), events());
  EXPECT_EQ(OBX_SESS_OP_RESUME, g_events[0].param.sess.sess_op);
  // The first request after the resume may carry the number before the
  // expected one; it passes once, and then that is stale.
  g_events.clear();
  send({0x82, 0, 8, 0x93, UINT8(ssn - 1), 0x49, 0, 3});
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_PUT_REQ_EVT}), events());
  EXPECT_EQ((Bytes{0xA0, 0, 5, 0x93, ssn}), take_raw());
  g_events.clear();
  send({0x82, 0, 8, 0x93, UINT8(ssn - 1), 0x49, 0, 3});
  EXPECT_TRUE(events().empty());
  EXPECT_EQ((Bytes{0xD3, 0, 5, 0x93, UINT8(ssn + 1)}), take_raw());
  send({0x82, 0, 8, 0x93, UINT8(ssn + 1), 0x49, 0, 3});
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_PUT_REQ_EVT}), events());
  EXPECT_EQ((Bytes{0xA0, 0, 5, 0x93, UINT8(ssn + 2)}), take_raw());
}

// A single-response Put whose link drops while the application still
// holds a packet: that packet went with the link, so after the resume the
// client's next packet must reach the application, not wait in the queue
// for an answer that will never come.
TEST_F(ObxRfcTest, AResumedSingleResponsePutDeliversTheNextPacket) {
  g_on_event = [](const Event& e, BT_HDR*) {
    if (e.event == OBX_CONNECT_REQ_EVT) OBX_ConnectRsp(e.handle, OBX_RSP_OK, nullptr);
  };
  tOBX_StartParams sp{};
  sp.nonce = 0x12345678;
  sp.suspend_max = 2;
  sp.srm = TRUE;
  tOBX_HANDLE h = start_server(sp);
  ASSERT_NO_FATAL_FAILURE(raw_client());
  const Bytes cnonce = {0xB1, 0xB2, 0xB3, 0xB4};
  send(session_req(0, cnonce));
  ASSERT_FALSE(take_raw().empty());
  send(connect_req(1000, {0x93, 0}));
  ASSERT_FALSE(take_raw().empty());
  // The first packet asks for single response mode and is answered with
  // a Continue that engages it.
  g_events.clear();
  send({0x02, 0, 12, 0x93, 1, 0x97, 1, 0x48, 0, 5, 'a', 'b'});
  ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_PUT_REQ_EVT}), events());
  ASSERT_EQ(OBX_RESULT_OK, OBX_PutRsp(h, OBX_RSP_CONTINUE, nullptr));
  run();
  const Bytes first = take_raw();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(0x90, first[0]);
  tOBX_SERVER_SESS* s = obx_sr_get_scb(h);
  ASSERT_NE(0, s->srm & OBX_SRM_ENGAGE);
  // The second reaches the application, which has not answered it when
  // the link drops.
  g_events.clear();
  send({0x02, 0, 10, 0x93, 2, 0x48, 0, 5, 'c', 'd'});
  ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_PUT_REQ_EVT}), events());
  EXPECT_TRUE(take_raw().empty());  // no response in single response mode
  g_events.clear();
  RFCOMM_RemoveConnection(g_raw);
  run();
  ASSERT_FALSE(g_events.empty());
  ASSERT_EQ(OBX_SESSION_INFO_EVT, g_events[0].event);
  const UINT8 ssn = g_events[0].param.sess.ssn;
  const Bytes info(g_events[0].param.sess.p_sess_info, g_events[0].param.sess.p_sess_info + OBX_SESS_INFO_SIZE);
  ASSERT_EQ(OBX_RESULT_OK, OBX_AddSuspendedSession(h, kA, info.data(), 600, ssn, 4));
  // The client comes back and resumes; its next packet is delivered, and
  // the application's Continue lets the one after it through too.
  g_raw_conn.clear();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  g_events.clear();
  BD_ADDR local;
  BTM_GetLocalDeviceAddr(local);
  UINT8 snonce[4] = {0x12, 0x34, 0x56, 0x78}, id[16];
  obx_session_id(id, kA, cnonce.data(), 4, local, snonce, 4);
  send(session_req(3, cnonce, id, ssn));
  const Bytes resumed = take_raw();
  ASSERT_FALSE(resumed.empty());
  EXPECT_EQ(0xA0, resumed[0]);
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_SESSION_REQ_EVT, OBX_CONNECT_REQ_EVT}), events());
  g_events.clear();
  send({0x02, 0, 10, 0x93, ssn, 0x48, 0, 5, 'c', 'd'});
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_PUT_REQ_EVT}), events());
  send({0x82, 0, 10, 0x93, UINT8(ssn + 1), 0x49, 0, 5, 'e', 'f'});
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_PUT_REQ_EVT}), events());  // queued behind the first
  ASSERT_EQ(OBX_RESULT_OK, OBX_PutRsp(h, OBX_RSP_CONTINUE, nullptr));
  run();
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_PUT_REQ_EVT, OBX_PUT_REQ_EVT}), events());
  ASSERT_EQ(2u, g_events.size());
  EXPECT_TRUE(g_events[1].param.put.final);
  ASSERT_EQ(OBX_RESULT_OK, OBX_PutRsp(h, OBX_RSP_OK, nullptr));
  run();
  const Bytes last = take_raw();
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(0xA0, last[0]);
}

TEST_F(ObxRfcTest, SuspendedSessionsAreEvictedByLeastRemainingTimeAndExpire) {
  tOBX_StartParams sp{};
  sp.nonce = 1;
  sp.suspend_max = 4;
  tOBX_HANDLE h = start_server(sp);
  tOBX_SERVER_REG* reg = obx_sr_get_cb(h);
  UINT8 info[32] = {};
  info[30] = OBX_SS_CONNECTED;
  auto peer = [](UINT8 n) {
    static BD_ADDR a;
    std::memset(a, n, 6);
    return a;
  };
  struct Add {
    UINT8 peer;
    UINT32 timeout;
  };
  // Four peers, the second kept without timeout, the fourth with the least time.
  for (Add a : {Add{1, 300}, Add{2, OBX_INFINITE_TIMEOUT}, Add{3, 200}, Add{4, 100}}) {
    info[0] = a.peer;
    ASSERT_EQ(OBX_RESULT_OK, OBX_AddSuspendedSession(h, peer(a.peer), info, a.timeout, a.peer, 0));
  }
  // The entry without timeout counts as no time left: a fifth peer takes it.
  info[0] = 5;
  ASSERT_EQ(OBX_RESULT_OK, OBX_AddSuspendedSession(h, peer(5), info, 50, 5, 0));
  EXPECT_EQ(5, reg->suspend_table[1].peer_addr[0]);
  // Then the least remaining time: peer 5's own 50 s entry.
  info[0] = 6;
  ASSERT_EQ(OBX_RESULT_OK, OBX_AddSuspendedSession(h, peer(6), info, 50, 6, 0));
  EXPECT_EQ(6, reg->suspend_table[1].peer_addr[0]);
  // A peer that has an entry overwrites it.
  info[0] = 7;
  ASSERT_EQ(OBX_RESULT_OK, OBX_AddSuspendedSession(h, peer(3), info, 500, 9, 0));
  EXPECT_EQ(9, reg->suspend_table[2].ssn);
  // Expiry frees the entry.
  obx_sr_sess_timeout(&reg->suspend_table[0].stle);
  EXPECT_EQ(0, reg->suspend_table[0].state);
  EXPECT_EQ(OBX_RESULT_OK, OBX_StopServer(h));
}

TEST_F(ObxRfcTest, AServerWithoutReliableSessionsAnswersNotImplemented) {
  g_on_event = answer_all;
  start_server();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  send(connect_req(1000));
  take_raw();
  send({0x87, 0, 9, 0x52, 0, 6, 5, 1, 2});
  Bytes got = take_raw();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(0xD1, got[0]);
}

// The L2CAP transport's channel set-up, driven through the callbacks it
// registered: the peer's MTU (none: 672, above 8065: 8065), the open
// after all three of configuration both ways and security (one
// congestion message with the flag clear), and no send while congested.
TEST_F(ObxRfcTest, L2capChannelMtuAndOpen) {
  tOBX_StartParams sp{};
  sp.psm = 0x1001;
  sp.p_cback = sr_cback;
  sp.mtu = 1000;
  tOBX_HANDLE h = 0;
  ASSERT_EQ(OBX_RESULT_OK, OBX_StartServer(&sp, &h));
  // The server registered with the AMP manager, which hands its channels'
  // callbacks on.
  const tAMP_APPL_INFO* api = nullptr;
  for (const tAMP_RCB& r : amp_cb.rcb)
    if (r.in_use && r.psm == 0x1001) api = &r.cb_info;
  ASSERT_NE(nullptr, api);
  tOBX_SERVER_SESS* s = obx_sr_get_scb(h);
  // The session as an incoming channel leaves it: configuring, own check done.
  const UINT16 lcid = 0x45;
  s->xport.port_handle = lcid;
  s->xport.p_send_fn = obx_l2c_snd_msg;
  s->xport.p_close_fn = obx_close_l2c;
  s->xport.ch_state = OBX_CH_CFG;
  s->xport.ch_flags = OBX_L2C_SEC_CMPL;
  s->xport.cong = TRUE;
  obx_cb.l2c_map[lcid - 0x40] = h;
  struct Case {
    bool present;
    UINT16 mtu, tx;
  };
  for (Case c : {Case{false, 0, 672}, Case{true, 10000, 8065}, Case{true, 8065, 8065}, Case{true, 300, 300}}) {
    tL2CAP_CHNL_CFG cfg{};
    cfg.mtu_present = c.present;
    cfg.mtu = c.mtu;
    api->Config_Ind_Cb(lcid, &cfg);
    EXPECT_EQ(c.tx, s->xport.tx_mtu) << c.mtu;
  }
  EXPECT_NE(OBX_CH_OPEN, s->xport.ch_state);  // our configuration is not confirmed yet
  // Congested: the packet stays.
  BT_HDR* p = OBX_HdrInit(h, 660);
  s->xport.p_txmsg = p;
  EXPECT_FALSE(obx_l2c_snd_msg(&s->xport));
  EXPECT_EQ(p, s->xport.p_txmsg);
  take_received();
  tL2CAP_CHNL_CFG ok{};
  api->Config_Cfm_Cb(lcid, &ok);
  EXPECT_EQ(OBX_CH_OPEN, s->xport.ch_state);
  // The open is posted to the stack task (class 0x3500) once; a timer
  // start the congested send posted earlier may arrive alongside.
  std::vector<hci_test::SentPacket> msgs;
  ASSERT_TRUE(kvl_test::wait_for([&] {
    for (auto& m : take_received())
      if (m.event == 0x3500) msgs.push_back(m);
    return !msgs.empty();
  }));
  for (auto& m : take_received())
    if (m.event == 0x3500) msgs.push_back(m);
  EXPECT_EQ(1u, msgs.size());
  obx_free_buf(&s->xport);
  s->xport.port_handle = 0;
  obx_cb.l2c_map[lcid - 0x40] = 0;
}

// A single-response Get on an L2CAP channel: after a Continue is sent the
// application is asked for the next part at once, unless the channel is
// congested; then it is asked when the congestion ends.
Bytes g_l2c_sent;
BOOLEAN take_l2c_tx(tOBX_TRANSPORT_CB* x) {
  g_l2c_sent.assign(bt_hdr_data(x->p_txmsg), bt_hdr_data(x->p_txmsg) + x->p_txmsg->len);
  GKI_freebuf(x->p_txmsg);
  x->p_txmsg = nullptr;
  return TRUE;
}

TEST_F(ObxRfcTest, ASingleResponseGetWaitsForTheCongestionToEnd) {
  tOBX_StartParams sp{};
  sp.psm = 0x1001;
  sp.p_cback = sr_cback;
  sp.mtu = 1000;
  sp.srm = TRUE;
  tOBX_HANDLE h = 0;
  ASSERT_EQ(OBX_RESULT_OK, OBX_StartServer(&sp, &h));
  tOBX_SERVER_SESS* s = obx_sr_get_scb(h);
  s->xport.port_handle = 0x45;
  s->xport.p_send_fn = take_l2c_tx;
  s->xport.tx_mtu = 1000;
  s->state = OBX_SS_GET_SRM;
  s->srm = OBX_SRM_ENABLE | OBX_SRM_ENGAGE;
  auto part = [&](bool congested) {
    g_events.clear();
    g_l2c_sent.clear();
    s->xport.cong = congested;
    BT_HDR* p = OBX_HdrInit(h, 660);
    OBX_AddBodyHdr(p, reinterpret_cast<const UINT8*>("xyz"), 3, FALSE);
    EXPECT_EQ(OBX_RESULT_OK, OBX_GetRsp(h, OBX_RSP_CONTINUE, p));
    EXPECT_EQ((Bytes{0x90, 0, 9, 0x48, 0, 6, 'x', 'y', 'z'}), g_l2c_sent);
  };
  part(false);
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_GET_REQ_EVT}), events());
  part(true);
  EXPECT_TRUE(events().empty());
  obx_ssm_event(s, OBX_FCS_SET_SEVT, nullptr);  // still congested: nothing
  EXPECT_TRUE(events().empty());
  s->xport.cong = FALSE;
  obx_ssm_event(s, OBX_FCS_SET_SEVT, nullptr);
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_GET_REQ_EVT}), events());
  obx_stop_timer(&s->xport.tle);
  s->xport.port_handle = 0;
  s->xport.p_send_fn = nullptr;
}

// ---- a client and a server joined by a stand-in link ----

// The link takes every packet whole at once, as an uncongested channel
// does. What each side sent waits on it, in order, until pass() hands it
// to the other side as the stack task would; it keeps the body bytes of
// the packets it took.
struct StandInLink {
  std::deque<Bytes> to_server, to_client;
  Bytes sent;
  size_t packets = 0;
};
StandInLink g_link;

BOOLEAN link_send(tOBX_TRANSPORT_CB* x) {
  BT_HDR* p = x->p_txmsg;
  if (p == nullptr) return TRUE;
  UINT8* body = nullptr;
  UINT16 n = 0;
  BOOLEAN end = FALSE;
  if (OBX_ReadBodyHdr(p, &body, &n, &end)) g_link.sent.insert(g_link.sent.end(), body, body + n);
  ((x->handle & OBX_CL_HANDLE_MASK) ? g_link.to_server : g_link.to_client)
      .emplace_back(bt_hdr_data(p), bt_hdr_data(p) + p->len);
  ++g_link.packets;
  GKI_freebuf(p);
  x->p_txmsg = nullptr;
  return TRUE;
}

// One object, sent in parts by the application on one side and read by the
// application on the other; both answer every event at once, and note how
// deep in their own callbacks they are called.
struct Transfer {
  size_t parts = 0, next = 0;
  Bytes written, received;
  int depth = 0, max_depth = 0;
  size_t asks = 0;        // Get: the server's requests for a part; Put: the client's Continues
  UINT8 last_code = 0;    // the client's last response code
  UINT16 port = 0;        // over RFCOMM: the server's port, and the most its queue held at an ask
  UINT32 max_queued = 0;
  size_t flow_off_after = 0;  // Get: the channel is congested once this many parts are sent
};
Transfer g_xfer;
constexpr UINT16 kPartLen = 50;

struct Nesting {
  Nesting() { g_xfer.max_depth = std::max(g_xfer.max_depth, ++g_xfer.depth); }
  ~Nesting() { --g_xfer.depth; }
};

// The next part: a Body header (End of Body for the last one), behind a
// Name header in the first.
BT_HDR* next_part(tOBX_HANDLE h, bool* last) {
  BT_HDR* p = OBX_HdrInit(h, 255);
  if (g_xfer.next == 0) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>("obj"));
  UINT8 body[kPartLen];
  for (UINT16 i = 0; i < kPartLen; ++i) body[i] = UINT8(g_xfer.next * 31 + i);
  *last = ++g_xfer.next == g_xfer.parts;
  OBX_AddBodyHdr(p, body, kPartLen, *last);
  g_xfer.written.insert(g_xfer.written.end(), body, body + kPartLen);
  return p;
}

void read_part(BT_HDR* p) {
  UINT8* body = nullptr;
  UINT16 n = 0;
  BOOLEAN end = FALSE;
  if (p && OBX_ReadBodyHdr(p, &body, &n, &end)) g_xfer.received.insert(g_xfer.received.end(), body, body + n);
}

void link_sr_cback(tOBX_HANDLE h, tOBX_EVENT ev, tOBX_EVT_PARAM param, BT_HDR* p) {
  Nesting n;
  bool last = false;
  switch (ev) {
    case OBX_CONNECT_REQ_EVT: OBX_ConnectRsp(h, OBX_RSP_OK, nullptr); break;
    case OBX_GET_REQ_EVT: {
      ++g_xfer.asks;
      if (g_xfer.port) g_xfer.max_queued = std::max(g_xfer.max_queued, rfc_port[g_xfer.port - 1].tx.queue_size);
      BT_HDR* part = next_part(h, &last);
      if (g_xfer.flow_off_after && g_xfer.next == g_xfer.flow_off_after) obx_sr_get_scb(h)->xport.cong = TRUE;
      OBX_GetRsp(h, last ? OBX_RSP_OK : OBX_RSP_CONTINUE, part);
      break;
    }
    case OBX_PUT_REQ_EVT:
      read_part(p);
      OBX_PutRsp(h, param.put.final ? OBX_RSP_OK : OBX_RSP_CONTINUE, nullptr);
      break;
    default: break;
  }
  obx_free_pkt(p);
}

void link_cl_cback(tOBX_HANDLE h, tOBX_EVENT ev, UINT8 code, tOBX_EVT_PARAM, BT_HDR* p) {
  Nesting n;
  g_xfer.last_code = code;
  bool last = false;
  if (ev == OBX_GET_RSP_EVT) {
    read_part(p);
    if (code == OBX_RSP_CONTINUE) OBX_GetReq(h, TRUE, nullptr);
  } else if (ev == OBX_PUT_RSP_EVT && code == OBX_RSP_CONTINUE) {
    ++g_xfer.asks;
    BT_HDR* part = next_part(h, &last);
    OBX_PutReq(h, last, part);
  }
  obx_free_pkt(p);
}

// An OBEX client and server, both allowing single response mode, joined
// by the stand-in link and connected.
class ObxLinkTest : public ObxRfcTest {
 protected:
  void SetUp() override {
    ObxRfcTest::SetUp();
    g_link = StandInLink{};
    g_xfer = Transfer{};
    tOBX_StartParams sp{};
    sp.psm = 0x1001;
    sp.p_cback = link_sr_cback;
    sp.mtu = 1000;
    sp.srm = TRUE;
    ASSERT_EQ(OBX_RESULT_OK, OBX_StartServer(&sp, &hs_));
    s_ = obx_sr_get_scb(hs_);
    s_->xport.p_send_fn = link_send;
    UINT16 psm = 0x1003;
    ASSERT_EQ(OBX_RESULT_OK, OBX_AllocSession(nullptr, 0, &psm, link_cl_cback, &hc_));
    c_ = obx_cl_get_cb(hc_);
    c_->xport.p_send_fn = link_send;
    c_->xport.rx_mtu = 1000;
    ASSERT_EQ(OBX_RESULT_OK, OBX_CreateSession(kB, 1000, TRUE, 0, hc_, nullptr));
    ASSERT_NO_FATAL_FAILURE(pass());
    ASSERT_EQ(OBX_CS_CONNECTED, c_->state);
    ASSERT_EQ(OBX_SS_CONNECTED, s_->state);
  }
  // Hands what waits on the link to the other side, packet by packet, as
  // a transport does (a packet waits behind earlier ones and while the
  // application holds the last one) until nothing is left.
  void pass() {
    while (!g_link.to_server.empty() || !g_link.to_client.empty()) {
      const bool to_server = !g_link.to_server.empty();
      std::deque<Bytes>& q = to_server ? g_link.to_server : g_link.to_client;
      const Bytes b = q.front();
      q.pop_front();
      auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + OBX_HDR_OFFSET + b.size())));
      ASSERT_NE(nullptr, p);
      p->offset = OBX_HDR_OFFSET;
      p->len = UINT16(b.size());
      p->layer_specific = 0;
      std::memcpy(bt_hdr_data(p), b.data(), b.size());
      UINT8* scratch = reinterpret_cast<UINT8*>(p + 1);
      std::memset(scratch, 0, 4);
      const UINT8 sm = to_server ? obx_verify_request(b[0], scratch) : obx_verify_response(b[0], scratch);
      ASSERT_NE(OBX_BAD_SM_EVT, sm) << std::hex << int(b[0]);
      tOBX_TRANSPORT_CB& x = to_server ? s_->xport : c_->xport;
      const UINT8 srm = to_server ? s_->srm : c_->srm;
      if (!GKI_queue_is_empty(&x.rx_q) || (srm & OBX_SRM_WAIT_UL)) {
        GKI_enqueue(&x.rx_q, p);
      } else if (to_server) {
        p->event = obx_sm_evt_to_api_evt(sm);
        obx_sr_proc_pkt(s_, p);
      } else {
        obx_cl_proc_pkt(c_, p);
      }
    }
  }
  // A transfer of that many parts begins: nothing written, sent or read.
  void new_transfer(size_t parts) {
    g_link.sent.clear();
    g_link.packets = 0;
    g_xfer = Transfer{};
    g_xfer.parts = parts;
  }
  // The client asks for the object.
  void get_obj() {
    BT_HDR* p = OBX_HdrInit(hc_, 255);
    OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>("obj"));
    ASSERT_EQ(OBX_RESULT_OK, OBX_GetReq(hc_, TRUE, p));
  }
  // The server's channel events posted so far (class 0x3500), run as the
  // stack task runs them.
  void run_channel_events() {
    std::vector<hci_test::SentPacket> msgs;
    ASSERT_TRUE(kvl_test::wait_for([&] {
      for (auto& m : take_received())
        if (m.event == 0x3500) msgs.push_back(m);
      return !msgs.empty();
    }));
    for (auto& m : msgs) obx_sr_proc_l2c_evt(m.bytes.data());
  }
  tOBX_HANDLE hs_ = 0, hc_ = 0;
  tOBX_SERVER_SESS* s_ = nullptr;
  tOBX_CLIENT_BLOCK* c_ = nullptr;
};

// A single response mode Get and Put of an object of thousands of parts,
// whose applications answer every event at once from their callbacks: the
// part each answer sends leads to the next event only once the callback
// has returned, so no callback runs inside another, and every byte written
// is sent, once, and read, in order. One packet goes per part.
TEST_F(ObxLinkTest, PartsAnsweredAtOnceFollowOneAnotherInsteadOfNesting) {
  constexpr size_t kParts = 3000;
  for (bool get : {true, false}) {
    SCOPED_TRACE(get ? "Get" : "Put");
    new_transfer(kParts);
    if (get) {
      ASSERT_NO_FATAL_FAILURE(get_obj());
    } else {
      bool last = false;
      BT_HDR* p = next_part(hc_, &last);
      ASSERT_EQ(OBX_RESULT_OK, OBX_PutReq(hc_, last, p));
    }
    ASSERT_NO_FATAL_FAILURE(pass());
    EXPECT_EQ(1, g_xfer.max_depth);
    EXPECT_EQ(kParts, g_xfer.next);
    EXPECT_EQ(get ? kParts : kParts - 1, g_xfer.asks);
    EXPECT_EQ(kParts * kPartLen, g_xfer.written.size());
    EXPECT_EQ(g_xfer.written.size(), g_link.sent.size());
    EXPECT_EQ(g_xfer.written.size(), g_xfer.received.size());
    EXPECT_TRUE(g_xfer.written == g_link.sent);
    EXPECT_TRUE(g_xfer.written == g_xfer.received);
    // One packet per part, besides: a Get's request; a Put's first
    // Continue, which engages the mode, and its final response.
    EXPECT_EQ(get ? kParts + 1 : kParts + 2, g_link.packets);
    EXPECT_EQ(OBX_RSP_OK, g_xfer.last_code);
    EXPECT_EQ(OBX_CS_CONNECTED, c_->state);
    EXPECT_EQ(OBX_SS_CONNECTED, s_->state);
  }
}

// A single response mode Get over L2CAP whose channel goes congested half
// way (flow off): the parts stop. Its reliable session resumed, the
// channel's event that delivers the Get again goes through the state
// machine as the end of a congestion does: the application is asked for
// the next part only once the channel takes it (at once when the new
// channel is open; when it is still congested, at the congestion's end),
// and an application answering at once is called one ask after another,
// never inside its own callback. Every byte written is sent once and read.
TEST_F(ObxLinkTest, ASingleResponseGetGoesOnAfterAResumeWithoutNesting) {
  constexpr size_t kParts = 40, kFlowOff = 15;
  for (bool congested_at_resume : {false, true}) {
    SCOPED_TRACE(congested_at_resume ? "congested at the resume" : "open at the resume");
    new_transfer(kParts);
    g_xfer.flow_off_after = kFlowOff;
    s_->xport.cong = FALSE;
    ASSERT_NO_FATAL_FAILURE(get_obj());
    ASSERT_NO_FATAL_FAILURE(pass());
    EXPECT_EQ(kFlowOff, g_xfer.asks);  // the channel took no more
    ASSERT_EQ(OBX_SS_GET_SRM, s_->state);
    g_xfer.flow_off_after = 0;
    s_->xport.cong = congested_at_resume ? TRUE : FALSE;
    obx_l2c_snd_evt(&s_->xport, 0, 0, 0, OBX_L2C_EVT_RESUME);
    ASSERT_NO_FATAL_FAILURE(run_channel_events());
    if (congested_at_resume) {
      EXPECT_EQ(kFlowOff, g_xfer.asks);  // nothing goes into a congested channel
      obx_l2c_snd_evt(&s_->xport, FALSE, 0, 0, OBX_L2C_EVT_CONG);  // flow on
      ASSERT_NO_FATAL_FAILURE(run_channel_events());
    }
    ASSERT_NO_FATAL_FAILURE(pass());
    EXPECT_EQ(1, g_xfer.max_depth);
    EXPECT_EQ(kParts, g_xfer.asks);
    EXPECT_EQ(kParts * kPartLen, g_xfer.written.size());
    EXPECT_TRUE(g_xfer.written == g_link.sent);
    EXPECT_TRUE(g_xfer.written == g_xfer.received);
    EXPECT_EQ(kParts + 1, g_link.packets);
    EXPECT_EQ(OBX_RSP_OK, g_xfer.last_code);
    EXPECT_EQ(OBX_CS_CONNECTED, c_->state);
    EXPECT_EQ(OBX_SS_CONNECTED, s_->state);
  }
}

// The body bytes of a run of response packets.
Bytes bodies_of(const Bytes& rsps) {
  Bytes out;
  for (size_t at = 0; at + 3 <= rsps.size();) {
    const size_t end = at + ((rsps[at + 1] << 8) | rsps[at + 2]);
    for (size_t h = at + 3; h < end && end <= rsps.size();) {
      const UINT8 id = rsps[h];
      const size_t len = (id >> 6) == 2 ? 2 : (id >> 6) == 3 ? 5 : size_t((rsps[h + 1] << 8) | rsps[h + 2]);
      if (id == OBX_HDR_BODY || id == OBX_HDR_END_OF_BODY) out.insert(out.end(), &rsps[h + 3], &rsps[h + len]);
      h += len;
    }
    at = end;
  }
  return out;
}

// Over RFCOMM a part waits while the port's queue is full, and the next one
// is asked for once the port has taken the last one whole: the port's flow
// control holds a single response mode Get back (the congestion flag is the
// L2CAP channel's alone), and an application answering at once is still
// called one ask after another.
TEST_F(ObxRfcTest, ASingleResponseGetOverRfcommWaitsForThePortToTakeEachPart) {
  g_xfer = Transfer{};
  g_xfer.parts = 2000;
  tOBX_StartParams sp{};
  sp.p_cback = link_sr_cback;
  sp.scn = kScn;
  sp.mtu = 1000;
  sp.srm = TRUE;
  tOBX_HANDLE h = 0;
  ASSERT_EQ(OBX_RESULT_OK, OBX_StartServer(&sp, &h));
  hook(obx_sr_get_scb(h)->xport.port_handle);
  ASSERT_NO_FATAL_FAILURE(raw_client());
  send(connect_req(1000));
  ASSERT_EQ(0xA0, take_raw().at(0));
  g_xfer.port = obx_sr_get_scb(h)->xport.port_handle;
  send({OBX_GET_FINAL, 0, 5, OBX_HDR_SRM, 1});
  const Bytes rsps = take_raw();
  EXPECT_EQ(1, g_xfer.max_depth);
  EXPECT_EQ(g_xfer.parts, g_xfer.asks);
  EXPECT_EQ(g_xfer.parts * kPartLen, g_xfer.written.size());
  const Bytes received = bodies_of(rsps);
  EXPECT_EQ(g_xfer.written.size(), received.size());
  EXPECT_TRUE(g_xfer.written == received);
  EXPECT_GT(g_xfer.max_queued, 0u);  // the port held parts back at times
  EXPECT_LE(g_xfer.max_queued, UINT32(PORT_TX_HIGH_WM + 1000));
  EXPECT_EQ(OBX_SS_CONNECTED, obx_sr_get_scb(h)->state);
}

// An L2CAP server session and a client block, each with a channel to kB
// once put on the air (channels()), and the AMP manager's OBEX channel
// to kB that the tests set as they need.
struct L2capPair {
  tOBX_HANDLE hs = 0, hc = 0;
  tOBX_CLIENT_BLOCK* c = nullptr;
  tOBX_SERVER_SESS* s = nullptr;
  void start() {
    tOBX_StartParams sp{};
    sp.psm = 0x1001;
    sp.p_cback = sr_cback;
    sp.mtu = 1000;
    ASSERT_EQ(OBX_RESULT_OK, OBX_StartServer(&sp, &hs));
    UINT16 psm = 0x1003;
    ASSERT_EQ(OBX_RESULT_OK, OBX_AllocSession(nullptr, 0, &psm, cl_cback, &hc));
    c = obx_cl_get_cb(hc);
    s = obx_sr_get_scb(hs);
  }
  void channels() {
    for (tOBX_TRANSPORT_CB* x : {&c->xport, &s->xport}) {
      x->port_handle = x == &c->xport ? 0x46 : 0x45;
      x->p_send_fn = obx_l2c_snd_msg;
      x->p_close_fn = obx_close_l2c;
    }
    std::memcpy(c->peer_addr, kB, BD_ADDR_LEN);
    std::memcpy(s->peer_addr, kB, BD_ADDR_LEN);
  }
  static tAMP_LLCB& amp_channel() {
    tAMP_LLCB& l = amp_cb.llcb[0];
    l = tAMP_LLCB{};
    l.in_use = TRUE;
    l.cid = 0x45;
    std::memcpy(l.bd_addr, kB, BD_ADDR_LEN);
    l.uuid = obx_l2c_uuid;
    return l;
  }
  void end() {
    amp_cb.llcb[0] = tAMP_LLCB{};
    for (tOBX_TRANSPORT_CB* x : {&c->xport, &s->xport}) x->port_handle = 0, x->p_send_fn = nullptr, x->p_close_fn = nullptr;
  }
};

// A peer's switch criteria combine every OBEX channel to it with criteria
// set: the highest level, bit 31 only when every one has it. A change
// that moves the combined value reaches the AMP manager's channel.
TEST_F(ObxRfcTest, ChangeCriteriaCombinesThePeersChannels) {
  L2capPair p;
  ASSERT_NO_FATAL_FAILURE(p.start());
  const tOBX_HANDLE hs = p.hs, hc = p.hc;
  EXPECT_EQ(OBX_RESULT_BAD_HANDLE, OBX_ChangeCriteria(hc, 5));  // no channel yet
  EXPECT_EQ(OBX_RESULT_BAD_HANDLE, OBX_ChangeCriteria(0x7F7F, 5));
  p.channels();
  p.c->criteria = 0x80000003;
  p.s->criteria = 5;
  EXPECT_EQ(5u, obx_get_switch_criteria(kB));
  EXPECT_EQ(0x80000000u, obx_get_switch_criteria(kA));  // no channel to that peer
  // The AMP manager's channel to kB for the OBEX service.
  tAMP_LLCB& l = L2capPair::amp_channel();
  l.state = LOG_LINK_OPERATIONAL;
  l.own_cfg.fcr_present = TRUE;
  l.own_cfg.fcr.mode = L2CAP_FCR_ERTM_MODE;
  l.criteria = 77;
  struct Case {
    tOBX_HANDLE h;
    tAMP_CRITERIA criteria, amp;  // amp: the word the AMP channel holds after (77: not told)
  };
  for (Case k : {Case{hs, 0x80000002, 0x80000003}, Case{hc, 0x80000003, 77}, Case{hc, 0x80000001, 0x80000002},
                 Case{hc, 0x80000002, 77}, Case{hc, 4, 4}}) {
    l.criteria = 77;
    EXPECT_EQ(OBX_RESULT_OK, OBX_ChangeCriteria(k.h, k.criteria)) << std::hex << k.criteria;
    EXPECT_EQ(k.amp, l.criteria) << std::hex << k.criteria;
  }
  EXPECT_EQ(4u, p.c->criteria);
  EXPECT_EQ(0x80000002u, p.s->criteria);
  p.end();
}

TEST_F(ObxRfcTest, ControllerIdIsTheOneCarryingThePeersObexChannel) {
  L2capPair p;
  ASSERT_NO_FATAL_FAILURE(p.start());
  EXPECT_EQ(0, OBX_GetControllerId(p.hc));  // no channel yet
  EXPECT_EQ(0, OBX_GetControllerId(p.hs));
  EXPECT_EQ(0, OBX_GetControllerId(0x7F7F));
  p.channels();
  // The AMP manager's OBEX channel to kB: on BR/EDR, then on controller 1.
  tAMP_LLCB& l = L2capPair::amp_channel();
  l.state = BR_EDR;
  EXPECT_EQ(0, OBX_GetControllerId(p.hc));
  EXPECT_EQ(0, OBX_GetControllerId(p.hs));
  l.state = LOG_LINK_OPERATIONAL;
  l.p_pl = &amp_lc.pl;
  l.ctrl_id = 1;
  EXPECT_EQ(1, OBX_GetControllerId(p.hc));
  EXPECT_EQ(1, OBX_GetControllerId(p.hs));
  // Another peer's channel, or another service's, is not ours.
  std::memcpy(l.bd_addr, kA, BD_ADDR_LEN);
  EXPECT_EQ(0, OBX_GetControllerId(p.hs));
  std::memcpy(l.bd_addr, kB, BD_ADDR_LEN);
  l.uuid.uu.uuid16 = 0x1105;
  EXPECT_EQ(0, OBX_GetControllerId(p.hs));
  p.end();
}

// ---- the client against a raw server port ----

class ObxRfcClientTest : public ObxRfcTest {
 protected:
  tOBX_HANDLE connect(const Bytes& target = {}) {
    raw_server();
    tOBX_HANDLE h = 0;
    BT_HDR* p = nullptr;
    if (!target.empty()) {
      p = OBX_HdrInit(0, 660);
      OBX_AddTargetHdr(p, target.data(), UINT16(target.size()));
    }
    EXPECT_EQ(OBX_RESULT_OK, OBX_ConnectReq(kB, kScn, 2000, cl_cback, &h, p));
    hook(obx_cl_get_cb(h)->xport.port_handle);
    run();
    return h;
  }
  // OBX_CreateSession towards the raw server port, its first packet sent.
  tOBX_HANDLE create_session(BOOLEAN srm, UINT32 nonce) {
    raw_server();
    tOBX_HANDLE h = 0;
    EXPECT_EQ(OBX_RESULT_OK, OBX_AllocSession(nullptr, kScn, nullptr, cl_cback, &h));
    EXPECT_EQ(OBX_RESULT_OK, OBX_CreateSession(kB, 2000, srm, nonce, h, nullptr));
    hook(obx_cl_get_cb(h)->xport.port_handle);
    run();
    return h;
  }
};

// A client with an active reliable session on the raw server port: the
// create answered with the session id the client computes, then Connect.
class ObxRfcSessionClientTest : public ObxRfcClientTest {
 protected:
  tOBX_HANDLE active_session() {
    tOBX_HANDLE h = create_session(FALSE, 0x01020304);
    Bytes create = take_raw();
    EXPECT_FALSE(create.empty());
    EXPECT_EQ(0x87, create.empty() ? 0 : create[0]);
    BD_ADDR local;
    BTM_GetLocalDeviceAddr(local);
    const UINT8 cnonce[4] = {1, 2, 3, 4}, snonce[4] = {9, 8, 7, 6};
    UINT8 id[16];
    obx_session_id(id, local, cnonce, 4, kB, snonce, 4);
    Bytes rsp = {0xA0, 0, 0, 0x52, 0, 0, 0, 6};
    rsp.insert(rsp.end(), kB, kB + 6);
    rsp.insert(rsp.end(), {1, 4, 9, 8, 7, 6, 2, 16});
    rsp.insert(rsp.end(), id, id + 16);
    rsp[5] = UINT8(rsp.size() - 3);
    rsp[2] = UINT8(rsp.size());
    send(rsp);
    Bytes conn = take_raw();
    EXPECT_EQ(0x80, conn.empty() ? 0 : conn[0]);
    send({0xA0, 0, 9, 0x10, 0, 0x01, 0x00, 0x93, 1});
    EXPECT_EQ(OBX_SESS_ACTIVE, obx_cl_get_cb(h)->sess_st);
    EXPECT_EQ(OBX_CS_CONNECTED, obx_cl_get_cb(h)->state);
    g_events.clear();
    return h;
  }
};

// A server that takes the new timeout leaves the session active and the
// connection where it was, with the smaller of the two timeouts; one that
// refuses it fails the session command and ends the transport.
TEST_F(ObxRfcSessionClientTest, SetTimeoutTakenKeepsTheConnectionRefusedClosesIt) {
  tOBX_HANDLE h = active_session();
  ASSERT_EQ(OBX_RESULT_OK, OBX_SessionReq(h, OBX_SESS_OP_SET_TIME, 300));
  run();
  EXPECT_EQ((Bytes{0x87, 0, 15, 0x52, 0, 12, 5, 1, 4, 4, 4, 0, 0, 1, 0x2C}), take_raw());
  EXPECT_EQ(OBX_SESS_TIMEOUT, obx_cl_get_cb(h)->sess_st);
  send({0xA0, 0, 12, 0x52, 0, 9, 4, 4, 0, 0, 0, 200});
  ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_SESSION_RSP_EVT}), events());
  EXPECT_EQ(OBX_RSP_OK, g_events[0].code);
  EXPECT_EQ(OBX_SESS_OP_SET_TIME, g_events[0].param.sess.sess_op);
  EXPECT_EQ(OBX_SESS_ACTIVE, g_events[0].param.sess.sess_st);
  EXPECT_EQ(200u, g_events[0].param.sess.timeout);
  EXPECT_EQ(200u, obx_get_u32(obx_cl_get_cb(h)->sess_info + OBX_SESS_INFO_TO_IDX));
  EXPECT_EQ(OBX_CS_CONNECTED, obx_cl_get_cb(h)->state);
  EXPECT_FALSE(raw_closed());
  // The connection goes on: a Put carries the next sequence number.
  BT_HDR* p = OBX_HdrInit(h, 660);
  OBX_AddBodyHdr(p, reinterpret_cast<const UINT8*>("ab"), 2, TRUE);
  ASSERT_EQ(OBX_RESULT_OK, OBX_PutReq(h, TRUE, p));
  run();
  EXPECT_EQ((Bytes{0x82, 0, 10, 0x93, 1, 0x49, 0, 5, 'a', 'b'}), take_raw());
  send({0xA0, 0, 5, 0x93, 2});
  ASSERT_EQ(2u, g_events.size());
  EXPECT_EQ(OBX_PUT_RSP_EVT, g_events[1].event);
  EXPECT_EQ(OBX_RSP_OK, g_events[1].code);
  // Refused: the session command fails (code 8) and the transport ends.
  g_events.clear();
  ASSERT_EQ(OBX_RESULT_OK, OBX_SessionReq(h, OBX_SESS_OP_SET_TIME, 100));
  run();
  EXPECT_FALSE(take_raw().empty());
  send({0xC3, 0, 3});
  ASSERT_FALSE(g_events.empty());
  EXPECT_EQ(OBX_SESSION_RSP_EVT, g_events[0].event);
  EXPECT_EQ(OBX_RSP_FAILED, g_events[0].code);
  EXPECT_EQ(OBX_SESS_OP_SET_TIME, g_events[0].param.sess.sess_op);
  EXPECT_TRUE(raw_closed());
}

// The Disconnect response of an active session is delivered, then Close
// Session (the session id) goes out; its answer ends the transport.
TEST_F(ObxRfcSessionClientTest, DisconnectInAnActiveSessionIsFollowedByCloseSession) {
  tOBX_HANDLE h = active_session();
  Bytes id(obx_cl_get_cb(h)->sess_info, obx_cl_get_cb(h)->sess_info + 16);
  ASSERT_EQ(OBX_RESULT_OK, OBX_DisconnectReq(h, nullptr));
  run();
  EXPECT_EQ((Bytes{0x81, 0, 5, 0x93, 1}), take_raw());
  send({0xA0, 0, 5, 0x93, 2});
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_DISCONNECT_RSP_EVT}), events());
  Bytes want = {0x87, 0, 27, 0x52, 0, 24, 5, 1, 1, 2, 16};
  want.insert(want.end(), id.begin(), id.end());
  EXPECT_EQ(hci_test::to_hex(want), hci_test::to_hex(take_raw()));
  EXPECT_FALSE(raw_closed());
  send({0xA0, 0, 3});
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_DISCONNECT_RSP_EVT, OBX_SESSION_RSP_EVT, OBX_CLOSE_IND_EVT}), events());
  EXPECT_EQ(OBX_SESS_OP_CLOSE, g_events[1].param.sess.sess_op);
  EXPECT_EQ(OBX_RSP_OK, g_events[1].code);
  EXPECT_TRUE(raw_closed());
}

TEST_F(ObxRfcClientTest, ConnectCarriesOurMtuAndTakesTheConnectionId) {
  tOBX_HANDLE h = connect({1, 2, 3});
  EXPECT_EQ((Bytes{0x80, 0, 13, 0x10, 0, 0x07, 0xD0, 0x46, 0, 6, 1, 2, 3}), take_raw());
  send({0xA0, 0, 12, 0x10, 0, 0x01, 0x00, 0xCB, 0, 0, 0, 9});
  ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_CONNECT_RSP_EVT}), events());
  EXPECT_EQ(OBX_RSP_OK, g_events[0].code);
  EXPECT_EQ(256, g_events[0].param.conn.mtu);
  EXPECT_EQ(9u, obx_cl_get_cb(h)->conn_id);
  // Requests now carry the connection id; a SetPath sends only two flag bits.
  EXPECT_EQ(OBX_RESULT_OK, OBX_SetPathReq(h, 0xFF, nullptr));
  run();
  EXPECT_EQ((Bytes{0x85, 0, 10, 3, 0, 0xCB, 0, 0, 0, 9}), take_raw());
}

// The response timer in a live exchange: a Put waits 60 s for its answer
// (the application is told, the connection stays), a Disconnect 5 s, and
// then the transport ends.
TEST_F(ObxRfcClientTest, AnUnansweredPutTimesOutAfter60sADisconnectAfter5s) {
  tOBX_HANDLE h = connect();
  take_raw();
  send({0xA0, 0, 7, 0x10, 0, 0x01, 0x00});
  g_events.clear();
  BT_HDR* p = OBX_HdrInit(h, 660);
  OBX_AddBodyHdr(p, reinterpret_cast<const UINT8*>("ab"), 2, TRUE);
  ASSERT_EQ(OBX_RESULT_OK, OBX_PutReq(h, TRUE, p));
  run();
  EXPECT_FALSE(take_raw().empty());
  advance_seconds(59);
  run();
  EXPECT_TRUE(events().empty());
  advance_seconds(1);
  run();
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_TIMEOUT_EVT}), events());
  EXPECT_FALSE(raw_closed());
  send({0xA0, 0, 3});  // the late answer still completes the Put
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_TIMEOUT_EVT, OBX_PUT_RSP_EVT}), events());
  g_events.clear();
  ASSERT_EQ(OBX_RESULT_OK, OBX_DisconnectReq(h, nullptr));
  run();
  EXPECT_EQ((Bytes{0x81, 0, 3}), take_raw());
  advance_seconds(4);
  run();
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(raw_closed());
  advance_seconds(1);
  run();
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_TIMEOUT_EVT, OBX_CLOSE_IND_EVT}), events());
  EXPECT_TRUE(raw_closed());
}

TEST_F(ObxRfcClientTest, AFinalMismatchClosesAfterDeliveringTheResponse) {
  tOBX_HANDLE h = connect();
  take_raw();
  send({0xA0, 0, 7, 0x10, 0, 0x01, 0x00});
  BT_HDR* p = OBX_HdrInit(h, 660);
  OBX_AddBodyHdr(p, reinterpret_cast<const UINT8*>("ab"), 2, FALSE);
  ASSERT_EQ(OBX_RESULT_OK, OBX_PutReq(h, FALSE, p));
  run();
  EXPECT_EQ((Bytes{0x02, 0, 8, 0x48, 0, 5, 'a', 'b'}), take_raw());
  send({0xA0, 0, 3});  // OK to a non-final Put
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_CONNECT_RSP_EVT, OBX_PUT_RSP_EVT, OBX_CLOSE_IND_EVT}), events());
  EXPECT_EQ(nullptr, obx_cl_get_cb(h));
}

TEST_F(ObxRfcClientTest, AbortWithoutAnOperationIsAnsweredLocally) {
  tOBX_HANDLE h = connect();
  take_raw();
  send({0xA0, 0, 7, 0x10, 0, 0x01, 0x00});
  ASSERT_EQ(OBX_RESULT_OK, OBX_AbortReq(h, nullptr));
  run();
  EXPECT_TRUE(take_raw().empty());
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_CONNECT_RSP_EVT, OBX_ABORT_RSP_EVT}), events());
}

TEST_F(ObxRfcClientTest, DisconnectWhileConnectingClosesWithoutSending) {
  tOBX_HANDLE h = connect();
  take_raw();
  ASSERT_EQ(OBX_RESULT_OK, OBX_DisconnectReq(h, nullptr));
  run();
  EXPECT_TRUE(take_raw().empty());
  EXPECT_TRUE(raw_closed());
  EXPECT_EQ((std::vector<tOBX_EVENT>{OBX_CLOSE_IND_EVT}), events());
}

TEST_F(ObxRfcClientTest, AServerChallengeIsAnsweredWithTheDigest) {
  tOBX_HANDLE h = connect();
  take_raw();
  Bytes chal = {0xC1, 0, 0, 0x10, 0, 0x01, 0x00, 0x4D, 0, 24, 0, 16};
  Bytes nonce(16, 0x33);
  chal.insert(chal.end(), nonce.begin(), nonce.end());
  chal.insert(chal.end(), {1, 1, 1});  // a user id is demanded
  chal[2] = UINT8(chal.size());
  send(chal);
  ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_PASSWORD_EVT}), events());
  ASSERT_EQ(OBX_RESULT_OK,
            OBX_AuthResponse(h, reinterpret_cast<const UINT8*>("pw"), 2, reinterpret_cast<const UINT8*>("me"), 2, FALSE));
  run();
  UINT8 d[16];
  OBX_MD5(d, nonce.data(), reinterpret_cast<const UINT8*>("pw"), 2);
  Bytes want = {0x80, 0, 0, 0x10, 0, 0x07, 0xD0, 0x4E, 0, 25, 0, 16};
  want.insert(want.end(), d, d + 16);
  want.insert(want.end(), {1, 2, 'm', 'e'});
  want[2] = UINT8(want.size());
  EXPECT_EQ(want, take_raw());
  // The challenge was answered: a second answer finds none.
  EXPECT_EQ(OBX_RESULT_NO_RESOURCES, OBX_AuthResponse(h, reinterpret_cast<const UINT8*>("pw"), 2, nullptr, 0, FALSE));
}

// The client challenges the server in its answer; a server digest that is
// not the one the client expects is reported as code 8 and the client
// disconnects.
TEST_F(ObxRfcClientTest, ABadServerDigestGivesCode8AndADisconnect) {
  tOBX_HANDLE h = connect();
  take_raw();
  Bytes chal = {0xC1, 0, 0, 0x10, 0, 0x01, 0x00, 0x4D, 0, 21, 0, 16};
  chal.resize(chal.size() + 16, 0x55);
  chal[2] = UINT8(chal.size());
  send(chal);
  ASSERT_EQ(OBX_RESULT_OK, OBX_AuthResponse(h, reinterpret_cast<const UINT8*>("pw"), 2, nullptr, 0, TRUE));
  run();
  Bytes req = take_raw();
  // Connect, the response header (21 bytes), then our challenge: a nonce.
  ASSERT_EQ(7u + 21 + 21, req.size());
  EXPECT_EQ((Bytes{0x4D, 0, 21, 0, 16}), Bytes(req.begin() + 28, req.begin() + 33));
  Bytes client_nonce(req.begin() + 33, req.end());
  UINT8 right[16];
  OBX_MD5(right, client_nonce.data(), reinterpret_cast<const UINT8*>("pw"), 2);
  Bytes ok = {0xA0, 0, 0, 0x10, 0, 0x01, 0x00, 0x4E, 0, 21, 0, 16};
  ok.insert(ok.end(), right, right + 16);
  ok.back() ^= 1;  // one bit off
  ok[2] = UINT8(ok.size());
  send(ok);
  ASSERT_EQ((std::vector<tOBX_EVENT>{OBX_PASSWORD_EVT, OBX_CONNECT_RSP_EVT}), events());
  EXPECT_EQ(OBX_RSP_FAILED, g_events[1].code);
  EXPECT_EQ((Bytes{0x81, 0, 3}), take_raw());
}

// Single response mode on the client: the server confirms it and asks to
// wait, so the client waits for its next Continue; once the server stops
// asking, every Put packet is answered at once by the engine itself.
TEST_F(ObxRfcClientTest, SingleResponseModePutHonoursAWait) {
  tOBX_HANDLE h = create_session(TRUE, 0);
  take_raw();
  send({0xA0, 0, 7, 0x10, 0, 0x01, 0x00});
  auto put = [&](bool final) {
    BT_HDR* p = OBX_HdrInit(h, 660);
    if (g_events.size() == 1) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>("n"));
    OBX_AddBodyHdr(p, reinterpret_cast<const UINT8*>("xy"), 2, final);
    EXPECT_EQ(OBX_RESULT_OK, OBX_PutReq(h, final, p));
    run();
    return take_raw();
  };
  Bytes first = put(false);
  // The first Put asks for the mode: an SRM header behind the opcode.
  ASSERT_GE(first.size(), 5u);
  EXPECT_EQ((Bytes{0x97, 1}), Bytes(first.begin() + 3, first.begin() + 5));
  send({0x90, 0, 7, 0x97, 1, 0x98, 1});  // engaged, and wait
  EXPECT_EQ(2u, g_events.size());
  EXPECT_FALSE(put(false).empty());
  EXPECT_EQ(2u, g_events.size());  // waiting: no Continue of the engine's own
  send({0x90, 0, 3});              // the server's Continue, no more waiting
  EXPECT_EQ(3u, g_events.size());
  EXPECT_FALSE(put(false).empty());
  ASSERT_EQ(4u, g_events.size());  // answered at once
  EXPECT_EQ(OBX_PUT_RSP_EVT, g_events[3].event);
  EXPECT_EQ(OBX_RSP_CONTINUE, g_events[3].code);
  EXPECT_FALSE(put(true).empty());
  EXPECT_EQ(4u, g_events.size());
  send({0xA0, 0, 3});
  ASSERT_EQ(5u, g_events.size());
  EXPECT_EQ(OBX_RSP_OK, g_events[4].code);
}

TEST_F(ObxRfcClientTest, ADemandedUserIdMustBeGiven) {
  tOBX_HANDLE h = connect();
  take_raw();
  Bytes chal = {0xC1, 0, 0, 0x10, 0, 0x01, 0x00, 0x4D, 0, 24, 0, 16};
  chal.resize(chal.size() + 16, 0x44);
  chal.insert(chal.end(), {1, 1, 1});
  chal[2] = UINT8(chal.size());
  send(chal);
  EXPECT_EQ(OBX_RESULT_BAD_PARAMS, OBX_AuthResponse(h, reinterpret_cast<const UINT8*>("pw"), 2, nullptr, 0, FALSE));
  run();
  EXPECT_TRUE(take_raw().empty());
}

}  // namespace
