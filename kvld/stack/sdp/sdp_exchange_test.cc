// SDP's server and client on L2CAP: each against a peer the test plays on
// a plain channel (exact PDUs both ways), and the client against the
// server across the two links; the connection's limits and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/testing/kvl_test_util.h"
#include "stack/sdp/testing/sdp_test_util.h"

using namespace sdp_test;

namespace {

// Collects each status the callback delivers. Tests compare the whole vector, so a callback that
// comes twice or not at all fails as surely as a wrong status. It is global and outlives a test,
// so it has to be cleared before each use.
std::vector<UINT16> g_status;
void on_done(UINT16 s) { g_status.push_back(s); }

class SdpServerTest : public SdpFixture {
 protected:
  // n records of service class 0x1101.
  void records(int n) {
    // The first record gets handle 0x10000 and the following ones count up from there, which the
    // expected PDUs below rely on.
    for (int i = 0; i < n; ++i) {
      UINT32 h = SDP_CreateRecord();
      UINT16 c = 0x1101;
      SDP_AddServiceClassIdList(h, 1, &c);
    }
  }
  // A service search request for UUID 0x1101 with transaction id 7. cont is the whole continuation
  // field, length byte first, so {0} starts a new search.
  static Bytes search(UINT16 max, const Bytes& cont) {
    Bytes p = {0x35, 0x03, 0x19, 0x11, 0x01, UINT8(max >> 8), UINT8(max)};
    p.insert(p.end(), cont.begin(), cont.end());
    return sdp_pdu(0x02, 7, p);
  }
};

TEST_F(SdpServerTest, ServiceSearchIsSplitByThePeersMtu) {
  records(12);
  // 48 is the peer's MTU, chosen so that the answer fills it exactly: 5 header bytes, 4 for the
  // two counts, 9 handles of 4 bytes and 3 for the continuation.
  block(false, 48);
  auto rsp = feed_sdp(search(20, {0}));
  ASSERT_EQ(1u, rsp.size());
  // The parameter length 0x2B is 4 + 36 + 3 = 43. The total stays 12 in both answers, while the
  // second count is the number of handles in this one.
  Bytes want = {0x03, 0x00, 0x07, 0x00, 0x2B, 0x00, 0x0C, 0x00, 0x09};
  for (UINT32 h = 0x10000; h < 0x10009; ++h) want.insert(want.end(), {0, UINT8(h >> 16), 0, UINT8(h)});
  // The continuation state is the index of the next handle, 9, in two bytes.
  want.insert(want.end(), {0x02, 0x00, 0x09});
  EXPECT_EQ(want, rsp[0]);
  EXPECT_LE(rsp[0].size(), 48u);
  rsp = feed_sdp(search(20, {0x02, 0x00, 0x09}));
  ASSERT_EQ(1u, rsp.size());
  // The three handles left give 4 + 12 + 1 = 17 = 0x11 parameter bytes, the last one being the
  // empty continuation.
  want = {0x03, 0x00, 0x07, 0x00, 0x11, 0x00, 0x0C, 0x00, 0x03};
  for (UINT32 h = 0x10009; h < 0x1000C; ++h) want.insert(want.end(), {0, UINT8(h >> 16), 0, UINT8(h)});
  want.push_back(0x00);
  EXPECT_EQ(want, rsp[0]);
  // A fresh search starts again at the first handle.
  rsp = feed_sdp(search(20, {0}));
  ASSERT_EQ(1u, rsp.size());
  // Bytes 9 to 12 are the first handle, behind the 5-byte header and the two counts.
  EXPECT_EQ((Bytes{0x00, 0x01, 0x00, 0x00}), Bytes(rsp[0].begin() + 9, rsp[0].begin() + 13));
  // A maximum of 0 answers no handles.
  EXPECT_EQ((std::vector<Bytes>{{0x03, 0x00, 0x07, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}}),
            feed_sdp(search(0, {0})));
}

TEST_F(SdpServerTest, RequestsItCannotTakeGetTheirErrorCodes) {
  records(12);
  block(false, 48);
  // Leaves a split search behind whose valid continuation is 00 09; the first two cases miss it by
  // value and by length.
  feed_sdp(search(20, {0}));
  // Each case breaks one rule. The twelve records end at handle 0x1000B, so 0x00050000 names none.
  // The length case announces 0x20 parameter bytes and carries one. The last case relies on no
  // attribute answer having been given before it, which holds because the attribute requests ahead
  // of it are all refused.
  struct Case {
    const char* what;
    Bytes req;
    UINT16 code;
  } const cases[] = {
      {"continuation one higher than sent", search(20, {0x02, 0x00, 0x0A}), 0x0005},
      {"continuation of three bytes", search(20, {0x03, 0x00, 0x00, 0x09}), 0x0005},
      {"unknown PDU", sdp_pdu(0x09, 7, {0x00}), 0x0003},
      {"parameters beyond the data", {0x02, 0x00, 0x07, 0x00, 0x20, 0x35}, 0x0004},
      {"empty search pattern", sdp_pdu(0x02, 7, {0x35, 0x00, 0x00, 0x05, 0x00}), 0x0003},
      {"record handle cut short", sdp_pdu(0x04, 7, {0x00, 0x01, 0x00}), 0x0002},
      {"no such record", sdp_pdu(0x04, 7, {0x00, 0x05, 0x00, 0x00, 0x00, 0x40, 0x35, 0x03, 0x09, 0x00, 0x00, 0x00}),
       0x0002},
      {"attribute list of a UUID",
       sdp_pdu(0x04, 7, {0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x35, 0x03, 0x19, 0x00, 0x00, 0x00}), 0x0003},
      // An answer needs 7 bytes at the least: a smaller maximum is malformed.
      {"maximum byte count 6", sdp_pdu(0x04, 7, {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x35, 0x03, 0x09, 0x00, 0x00, 0x00}),
       0x0003},
      {"maximum byte count 0",
       sdp_pdu(0x06, 7, {0x35, 0x03, 0x19, 0x11, 0x01, 0x00, 0x00, 0x35, 0x03, 0x09, 0x00, 0x00, 0x00}), 0x0003},
      {"continuation before any attribute answer",
       sdp_pdu(0x04, 7, {0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x35, 0x03, 0x09, 0x00, 0x00, 0x02, 0x00, 0x00}),
       0x0005},
  };
  for (const Case& c : cases) {
    auto rsp = feed_sdp(c.req);
    ASSERT_EQ(1u, rsp.size()) << c.what;
    // The error response repeats the request's transaction id and has two parameter bytes, the
    // code in big-endian order.
    EXPECT_EQ((Bytes{0x01, c.req[1], c.req[2], 0x00, 0x02, UINT8(c.code >> 8), UINT8(c.code)}), rsp[0]) << c.what;
  }
}

// A 30-byte attribute with room for 10 bytes per answer goes in parts
// that rejoin into the unsplit list.
TEST_F(SdpServerTest, LongAttributeIsSplitAndRejoinsByteForByte) {
  UINT32 h = SDP_CreateRecord();
  UINT8 text[25];
  for (int i = 0; i < 25; ++i) text[i] = UINT8('a' + i);
  ASSERT_TRUE(SDP_AddAttribute(h, 0x0100, TEXT_STR_DESC_TYPE, 25, text));  // 3 + 2 + 25 = 30 bytes
  block(false, 48);
  Bytes joined, cont = {0};
  // The list is 2 + 30 = 32 bytes, so at 10 bytes per answer it takes at least four parts. The
  // bound of 10 only keeps a server that never finishes from looping for ever.
  for (int part = 0; part < 10; ++part) {
    // Asks handle 0x10000 for at most 10 bytes of attribute 0x0100.
    Bytes p = {0x00, 0x01, 0x00, 0x00, 0x00, 10, 0x35, 0x03, 0x09, 0x01, 0x00};
    p.insert(p.end(), cont.begin(), cont.end());
    // Each part uses a new transaction id, so the continuation has to carry over from one
    // transaction to the next.
    auto rsp = feed_sdp(sdp_pdu(0x04, UINT16(part), p));
    ASSERT_EQ(1u, rsp.size());
    const Bytes& r = rsp[0];
    ASSERT_EQ(0x05, r[0]);
    UINT16 n = UINT16((r[5] << 8) | r[6]);
    EXPECT_LE(n, 10);
    joined.insert(joined.end(), r.begin() + 7, r.begin() + 7 + n);
    // What follows the list bytes is the continuation field, and it goes back unchanged in the
    // next request.
    cont.assign(r.begin() + 7 + n, r.end());
    if (cont == Bytes{0}) break;
  }
  // One outer sequence of 30 bytes, even though it was sent in pieces: the id takes 3 bytes, the
  // text header 2 and the text 25.
  Bytes want = {0x35, 30, 0x09, 0x01, 0x00, 0x25, 25};
  want.insert(want.end(), text, text + 25);
  EXPECT_EQ(want, joined);
}

TEST_F(SdpServerTest, SearchAttributeAnswers) {
  UINT32 h = SDP_CreateRecord();
  UINT16 c = 0x1101;
  SDP_AddServiceClassIdList(h, 1, &c);
  const UINT8 v[2] = {0xBE, 0xEF};
  // 0xFFFF is the highest possible attribute id, so a range that ends there has no id behind it at
  // which to stop.
  SDP_AddAttribute(h, 0xFFFF, UINT_DESC_TYPE, 2, v);
  UINT32 g = SDP_CreateRecord();
  SDP_AddServiceClassIdList(g, 1, &c);
  block(false, 256);
  // No match: an empty list.
  EXPECT_EQ((std::vector<Bytes>{{0x07, 0x00, 0x01, 0x00, 0x05, 0x00, 0x02, 0x35, 0x00, 0x00}}),
            feed_sdp(sdp_pdu(0x06, 1, {0x35, 0x03, 0x19, 0x12, 0x34, 0x01, 0x00, 0x35, 0x05, 0x0A, 0x00, 0x00,
                                       0xFF, 0xFF, 0x00})));
  // A range ending at 0xFFFF takes attribute 0xFFFF once and ends; the
  // second record holds nothing of 0x0100-0xFFFF and adds nothing.
  auto rsp = feed_sdp(sdp_pdu(0x06, 2, {0x35, 0x03, 0x19, 0x11, 0x01, 0x01, 0x00, 0x35, 0x05, 0x0A, 0x01, 0x00,
                                        0xFF, 0xFF, 0x00}));
  ASSERT_EQ(1u, rsp.size());
  // The record's sequence is 3 + 6 = 9 bytes, which the outer header states; with that header the
  // list is 11 = 0x0B, and with the count and the continuation the parameters are 14 = 0x0E.
  EXPECT_EQ((Bytes{0x07, 0x00, 0x02, 0x00, 0x0E, 0x00, 0x0B, 0x35, 0x09, 0x36, 0x00, 0x06, 0x09, 0xFF, 0xFF, 0x09,
                   0xBE, 0xEF, 0x00}),
            rsp[0]);
}

TEST_F(SdpServerTest, AnAttributeAnswerStaysWithinTheByteCountAndTheMtu) {
  UINT8 text[200] = {};
  for (int i = 0; i < 3; ++i) {
    UINT32 h = SDP_CreateRecord();
    UINT16 c = 0x1101;
    SDP_AddServiceClassIdList(h, 1, &c);
    SDP_AddAttribute(h, 0x0100, TEXT_STR_DESC_TYPE, 200, text);
  }
  block(false, 100);
  Bytes cont = {0};
  size_t total = 0;
  // An empty cont marks the end, set below when the peer's field is a single zero. Each answer has
  // at most 100 - 5 - 2 - 1 = 92 list bytes, so the 675 expected need at least 8 parts, well under
  // the bound of 20.
  for (int part = 0; part < 20 && cont != Bytes{}; ++part) {
    // The byte count is the highest possible, 0xFFFF, which leaves the MTU as the limit that
    // applies.
    Bytes p = {0x35, 0x03, 0x19, 0x11, 0x01, 0xFF, 0xFF, 0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF};
    p.insert(p.end(), cont.begin(), cont.end());
    auto rsp = feed_sdp(sdp_pdu(0x06, 3, p));
    ASSERT_EQ(1u, rsp.size());
    EXPECT_LE(rsp[0].size(), 100u);
    UINT16 n = UINT16((rsp[0][5] << 8) | rsp[0][6]);
    total += n;
    cont.assign(rsp[0].begin() + 7 + n, rsp[0].end());
    if (cont == Bytes{0}) cont.clear();
  }
  EXPECT_TRUE(cont.empty());
  // The outer header takes 3 bytes. Each record takes 3 for its header, 8 for its handle
  // attribute, 8 for the class list and 3 + 2 + 200 for the text, 224 in all: 3 + 3 * 224 = 675.
  EXPECT_EQ(3u + 3 * (3 + 8 + 8 + 3 + 2 + 200), total);
}

TEST_F(SdpServerTest, TinyPeerMtuIsRefusedAndEveryBlockBusyAnswersNoResources) {
  // The block is put into the configuring state by hand, and the channel id 0x0777 is made up; it
  // only has to be the same in the block and in the calls.
  tSDP_CONN_BLOCK* c = sdpu_allocate_ccb();
  c->conn_phase = SDP_STATE_CFG_SETUP;
  c->l2cap_cid = 0x0777;
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = 20;
  sdp_config_ind(0x0777, &cfg);
  EXPECT_EQ(L2CAP_CFG_UNACCEPTABLE_PARAMS, cfg.result);
  EXPECT_EQ(SDP_MIN_PEER_MTU, cfg.mtu);
  // The peer's side must not count as configured after a refusal, since the peer is expected to
  // propose again, as it does next on the same block.
  EXPECT_EQ(0, c->con_flags & SDP_FLAGS_HIS_CFG_DONE);
  cfg = tL2CAP_CHNL_CFG{};
  cfg.mtu_present = TRUE;
  cfg.mtu = 672;
  sdp_config_ind(0x0777, &cfg);
  EXPECT_EQ(L2CAP_CFG_OK, cfg.result);
  // An MTU above 256 is accepted, but SDP uses no more than 256 of it.
  EXPECT_EQ(256, c->peer_mtu);
  sdpu_release_ccb(c);

  // Every block busy: the connect indication is answered with "no resources".
  for (tSDP_CONN_BLOCK& b : sdp_cb.ccb) b.conn_phase = SDP_STATE_CONNECTED;
  bool no_resources = false;
  air_filter = [&](const l2c_test::AclOut& a, size_t) {
    const Bytes& b = a.bytes;
    // Picks the L2CAP connection response out of the ACL traffic: channel 0x0001 at bytes 6 and 7,
    // command code 0x03 at byte 8, and the result at 16 and 17, where 4 means no resources.
    if (b.size() >= 18 && b[6] == 0x01 && b[7] == 0 && b[8] == 0x03 && b[16] == 0x04 && b[17] == 0) no_resources = true;
    // The filter only watches; each packet still goes on to its receiver.
    return kDeliver;
  };
  kvl_test::LogCapture log;
  ASSERT_NE(0, L2CA_ConnectReq(SDP_PSM, kB));
  pump();
  EXPECT_TRUE(no_resources);
  // The test opened this channel itself, so SDP has no block for the confirmation that comes back.
  EXPECT_TRUE(log.contains("SDP - Rcvd conn cnf for unknown CID"));
  // No connection stands behind the busy marks, so they are taken back by hand.
  for (tSDP_CONN_BLOCK& b : sdp_cb.ccb) b.conn_phase = SDP_STATE_IDLE;
}

TEST_F(SdpServerTest, ConnectionBlocksThroughConfigurationFailureAndTimeout) {
  // The peer's MTU as SDP uses it; a retransmission mode is refused with basic.
  struct Mtu {
    bool present;
    // want is the MTU the block should end up with: 672 is cut to 256, 48 is kept, and a missing
    // option gives 256.
    UINT16 mtu, want;
  } const mtus[] = {{true, 672, 256}, {true, 48, 48}, {false, 0, 256}};
  for (const Mtu& m : mtus) {
    tSDP_CONN_BLOCK* c = sdpu_allocate_ccb();
    c->conn_phase = SDP_STATE_CFG_SETUP;
    c->l2cap_cid = 0x0777;
    tL2CAP_CHNL_CFG cfg{};
    cfg.mtu_present = m.present ? TRUE : FALSE;
    cfg.mtu = m.mtu;
    sdp_config_ind(0x0777, &cfg);
    EXPECT_EQ(m.want, c->peer_mtu);
    cfg = tL2CAP_CHNL_CFG{};
    cfg.fcr_present = TRUE;
    cfg.fcr.mode = L2CAP_FCR_ERTM_MODE;
    // Cleared because the first configuration may have set flags; only then does the zero below
    // show that the refused one set none.
    c->con_flags = 0;
    sdp_config_ind(0x0777, &cfg);
    EXPECT_EQ(L2CAP_CFG_UNACCEPTABLE_PARAMS, cfg.result);
    EXPECT_EQ(L2CAP_FCR_BASIC_MODE, cfg.fcr.mode);
    EXPECT_EQ(0, c->con_flags);
    sdpu_release_ccb(c);
  }
  // A failed connection maps its reason.
  struct Fail {
    UINT16 reason, status;
  } const fails[] = {{0x05, SDP_STATUS_SECURITY_FAILED}, {0x0F, SDP_STATUS_REJECTED}, {0x04, SDP_STATUS_CONN_FAILED}};
  for (const Fail& f : fails) {
    g_status.clear();
    tSDP_CONN_BLOCK* c = sdpu_allocate_ccb();
    c->conn_phase = SDP_STATE_CONN_SETUP;
    c->l2cap_cid = 0x0778;
    // Without a callback in the block there would be no status to compare.
    c->p_cb = on_done;
    sdp_connect_cfm(0x0778, f.reason);
    EXPECT_EQ((std::vector<UINT16>{f.status}), g_status) << f.reason;
    // The block has to be free again after the failure, or the next round would use up another
    // one.
    EXPECT_EQ(SDP_STATE_IDLE, c->conn_phase);
  }
  // Data while configuring is dropped; the timer ends a connection once.
  kvl_test::LogCapture log;
  tSDP_CONN_BLOCK* c = block(false, 256);
  // Puts the connected block back into configuration, so that a valid request meets the wrong
  // state.
  c->conn_phase = SDP_STATE_CFG_SETUP;
  EXPECT_TRUE(feed_sdp(search(20, {0})).empty());
  EXPECT_TRUE(log.contains("SDP - Ignored L2CAP data while in state: 2"));
  g_status.clear();
  c->p_cb = on_done;
  // Called directly in place of waiting for the timer to run out.
  sdp_conn_timeout(c);
  EXPECT_EQ((std::vector<UINT16>{SDP_STATUS_CONN_FAILED}), g_status);
  EXPECT_EQ(SDP_STATE_IDLE, c->conn_phase);
  // With four exchanges running a fifth fails at once.
  for (tSDP_CONN_BLOCK& b : sdp_cb.ccb) b.conn_phase = SDP_STATE_CONNECTED;
  alignas(8) static UINT8 mem[500];
  auto* db = reinterpret_cast<tSDP_DISC_DATABASE*>(mem);
  // Succeeds here so that the refusal below can only come from the lack of a free connection
  // block, not from the database.
  ASSERT_TRUE(SDP_InitDiscoveryDb(db, sizeof mem, 0, nullptr, 0, nullptr));
  EXPECT_FALSE(SDP_ServiceSearchRequest(kB, db, on_done));
  for (tSDP_CONN_BLOCK& b : sdp_cb.ccb) b.conn_phase = SDP_STATE_IDLE;
}

class SdpClientTest : public SdpFixture {
 protected:
  void SetUp() override {
    SdpFixture::SetUp();
    g_status.clear();
  }
  // Starts an exchange without a real connection: it sets the fields start_discovery would set and
  // calls sdp_disc_connected, which sends the first request. A smaller db_len makes the client see
  // less room than db_mem has.
  tSDP_CONN_BLOCK* start(bool search_attr, UINT32 db_len = sizeof(db_mem)) {
    tSDP_UUID_VALUE u{};
    u.len = 2;
    u.uu.uuid16 = 0x1101;
    EXPECT_TRUE(SDP_InitDiscoveryDb(db(), db_len, 1, &u, 0, nullptr));
    tSDP_CONN_BLOCK* c = block(true, 256);
    c->p_db = db();
    c->p_cb = on_done;
    c->search_attr_mode = search_attr ? TRUE : FALSE;
    sdp_disc_connected(c);
    c_ = c;
    return c;
  }
  // The peer's answer, with the transaction id of the request outstanding.
  std::vector<Bytes> feed_sdp(Bytes b) {
    if (c_ != nullptr && b.size() >= 3) {
      const UINT16 t = UINT16(c_->tid - 1);
      b[1] = UINT8(t >> 8);
      b[2] = UINT8(t);
    }
    return SdpFixture::feed_sdp(b);
  }
  tSDP_CONN_BLOCK* c_ = nullptr;
  // The connection's end as L2CAP reports it once the disconnection is done.
  void disconnected() { sdp_disconnect_cfm(cid_, 0); }
  tSDP_DISC_DATABASE* db() { return reinterpret_cast<tSDP_DISC_DATABASE*>(db_mem); }
  // total is separate from the number of handles, so a test can announce one figure and carry
  // another.
  static Bytes search_rsp(UINT16 total, const std::vector<UINT32>& handles, const Bytes& cont) {
    Bytes p = {UINT8(total >> 8), UINT8(total), UINT8(handles.size() >> 8), UINT8(handles.size())};
    for (UINT32 h : handles) p.insert(p.end(), {UINT8(h >> 24), UINT8(h >> 16), UINT8(h >> 8), UINT8(h)});
    p.insert(p.end(), cont.begin(), cont.end());
    return sdp_pdu(0x03, 0, p);
  }
  static Bytes attr_rsp(UINT8 id, const Bytes& list, const Bytes& cont) {
    Bytes p = {UINT8(list.size() >> 8), UINT8(list.size())};
    p.insert(p.end(), list.begin(), list.end());
    p.insert(p.end(), cont.begin(), cont.end());
    return sdp_pdu(id, 0, p);
  }
  // Aligned because the client places nodes with pointers in it at offsets rounded from its start.
  alignas(8) UINT8 db_mem[4000];
};

TEST_F(SdpClientTest, ThirtyHandlesOfferedTwentyOneFetched) {
  start(false);
  auto req = sent();
  ASSERT_EQ(1u, req.size());
  // 0x15 asks for at most 21 handles. The parameters are 5 + 2 + 1 = 8 bytes, and the first
  // transaction id is 0.
  EXPECT_EQ((Bytes{0x02, 0x00, 0x00, 0x00, 0x08, 0x35, 0x03, 0x19, 0x11, 0x01, 0x00, 0x15, 0x00}), req[0]);
  std::vector<UINT32> handles;
  for (UINT32 i = 0; i < 30; ++i) handles.push_back(0x10000 + i);
  // The peer ignores that maximum and sends all 30 handles in one answer; the client has to find
  // the continuation behind the handles it does not keep.
  req = feed_sdp(search_rsp(30, handles, {0}));
  int fetched = 0;
  // Each answer brings on the request for the next handle. The loop ends when no further attribute
  // request is sent.
  while (req.size() == 1 && req[0][0] == 0x04) {
    EXPECT_EQ((Bytes{0x00, 0x01, 0x00, UINT8(fetched)}), Bytes(req[0].begin() + 5, req[0].begin() + 9));
    ++fetched;
    // A record with nothing but its handle, attribute 0x0000. fetched has already been counted up,
    // hence the - 1.
    req = feed_sdp(attr_rsp(0x05, {0x35, 0x08, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, UINT8(fetched - 1)}, {0}));
  }
  EXPECT_EQ(21, fetched);
  disconnected();
  EXPECT_EQ((std::vector<UINT16>{SDP_SUCCESS}), g_status);
  int recs = 0;
  for (tSDP_DISC_REC* r = db()->first_rec; r; r = r->next_rec) ++recs;
  EXPECT_EQ(21, recs);
}

// Counts the peer gives are bounded by its PDU.
TEST_F(SdpClientTest, CountsBeyondThePduEndTheExchange) {
  // Each answer trips a different check. Five handles are announced where 9 bytes hold two. The 18
  // bytes of 0x11 are a length of 17 with all 17 bytes present, so only the limit of 16 can refuse
  // it, while 05 01 is within the limit but runs past the PDU. In the unfinished list, 35 05 is
  // followed by two bytes.
  struct Case {
    const char* what;
    bool search_attr;
    Bytes rsp;
    UINT16 status;
  } const cases[] = {
      {"five handles announced, two carried", false,
       sdp_pdu(0x03, 0, {0x00, 0x05, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00}),
       SDP_INVALID_PDU_SIZE},
      {"byte count past the PDU", true, sdp_pdu(0x07, 0, {0x01, 0x00, 0x35, 0x00, 0x00}), SDP_INVALID_PDU_SIZE},
      {"continuation longer than 16", true, attr_rsp(0x07, {0x35}, Bytes(18, 0x11)), SDP_INVALID_CONT_STATE},
      {"continuation past the PDU", true, attr_rsp(0x07, {0x35}, {0x05, 0x01}), SDP_INVALID_CONT_STATE},
      {"list not ending with the bytes", true, attr_rsp(0x07, {0x35, 0x05, 0x35, 0x00}, {0}),
       SDP_INVALID_CONT_STATE},
      {"no handles", false, search_rsp(0, {}, {0}), SDP_STATUS_NO_MATCH},
      {"an error response", false, sdp_pdu(0x01, 0, {0x00, 0x03}), SDP_STATUS_GENERIC_ERROR},
      {"a list that is no sequence", true, attr_rsp(0x07, {0x09, 0x00, 0x01}, {0}), SDP_STATUS_DB_FULL},
      {"header only", true, {0x07, 0x00}, SDP_STATUS_GENERIC_ERROR},
  };
  for (const Case& c : cases) {
    g_status.clear();
    // Each round starts with a wiped database and a new request; disconnected() ended the round
    // before.
    start(c.search_attr);
    sent();
    feed_sdp(c.rsp);
    disconnected();
    EXPECT_EQ((std::vector<UINT16>{c.status}), g_status) << c.what;
  }
}

// An answer whose transaction id is not that of the request outstanding
// is dropped: nothing is read from it, nothing sent, the exchange goes on
// with the right answer.
TEST_F(SdpClientTest, AnAnswerToAnotherTransactionIsIgnored) {
  tSDP_CONN_BLOCK* c = start(false);
  auto first = sent();
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ(0x02, first[0][0]) << "the search request";
  const UINT16 outstanding = UINT16(c->tid - 1);
  // The next id, the one before (an earlier request's), one far off.
  for (UINT16 off : {UINT16(1), UINT16(0xFFFF), UINT16(0x8000)}) {
    SCOPED_TRACE(off);
    // The cast wraps as the client's counter does: adding 0xFFFF gives the id one before, which
    // for the first request, id 0, is 0xFFFF.
    const UINT16 other = UINT16(outstanding + off);
    Bytes wrong = search_rsp(1, {0x10000}, {0});
    wrong[1] = UINT8(other >> 8);
    wrong[2] = UINT8(other);
    kvl_test::LogCapture log;
    // Goes to the fixture's version, since the one in this class would replace the wrong id with
    // the right one.
    EXPECT_TRUE(SdpFixture::feed_sdp(wrong).empty());
    EXPECT_TRUE(g_status.empty());
    // The phase shows that the handle in the wrong answer was not taken: reading it would have
    // moved the client on to fetching attributes.
    EXPECT_EQ(SDP_DISC_WAIT_HANDLES, c->disc_phase);
    EXPECT_TRUE(log.contains("ignored"));
  }
  // The right answer is read: the record's attributes are asked for.
  auto req = feed_sdp(search_rsp(1, {0x10000}, {0}));
  ASSERT_EQ(1u, req.size());
  EXPECT_EQ(0x04, req[0][0]);
  feed_sdp(attr_rsp(0x05, {0x35, 0x08, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00}, {0}));
  disconnected();
  EXPECT_EQ((std::vector<UINT16>{SDP_SUCCESS}), g_status);
}

TEST_F(SdpClientTest, ATinyDatabaseIsFullAndKeepsWhatItStored) {
  // The 200 bytes include the database header; only the rest is room for records and attributes.
  start(true, 200);
  sent();
  Bytes rec = {0x35, 0x16, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x09, 0x01, 0x00,
               0x25, 0x0B, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'};
  Bytes list = {0x35, UINT8(rec.size() * 4)};
  for (int i = 0; i < 4; ++i) list.insert(list.end(), rec.begin(), rec.end());
  feed_sdp(attr_rsp(0x07, list, {0}));
  disconnected();
  EXPECT_EQ((std::vector<UINT16>{SDP_STATUS_DB_FULL}), g_status);
  ASSERT_NE(nullptr, db()->first_rec);
  // The record was linked before its attributes were read, so it can be found although the
  // exchange failed.
  tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(db()->first_rec, 0x0000);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0x10000u, a->attr_val.u32);
}

TEST_F(SdpClientTest, CancelGivesOneCallback) {
  start(true);
  sent();
  EXPECT_TRUE(SDP_CancelServiceSearch(db()));
  // The second call finds the exchange already being cancelled and returns TRUE without starting
  // another disconnection.
  EXPECT_TRUE(SDP_CancelServiceSearch(db()));
  feed_sdp(attr_rsp(0x07, {0x35, 0x00}, {0}));  // an answer on its way is dropped
  disconnected();
  // The second report finds nothing left to end, so it must not bring a second callback.
  disconnected();
  EXPECT_EQ((std::vector<UINT16>{SDP_STATUS_CANCELLED}), g_status);
  // No connection refers to the database any more, so there is nothing to cancel.
  EXPECT_FALSE(SDP_CancelServiceSearch(db()));
}

// A peer that splits the list into three is asked with its continuation
// states; the readers find what the list holds.
TEST_F(SdpClientTest, SplitListIsJoinedOnceAndTheReadersFindItsParts) {
  start(true);
  sent();
  const Bytes rec = {
      0x35, 0x54,                                                          //
      0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01,                      // class 0x1101
      0x09, 0x00, 0x03, 0x1A, 0x00, 0x00, 0x11, 0x0A,                      // 32-bit UUID below 0x10000
      0x09, 0x00, 0x04, 0x35, 0x0D, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x19, 0x35, 0x03, 0x19, 0x00, 0x19,
      0x09, 0x00, 0x09, 0x35, 0x05, 0x35, 0x03, 0x19, 0x11, 0x0A,          // profile without a version
      0x09, 0x02, 0x00, 0x1C, 0x12, 0x34, 0x11, 0x0A, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B,
      0x34, 0xFB,                                                          // 128-bit on the base: 32-bit
      0x09, 0x02, 0x01, 0x1C, 0x00, 0x00, 0x11, 0x0A, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B,
      0x34, 0xFB};                                                         // 128-bit on the base: 16-bit
  Bytes list = {0x35, UINT8(rec.size())};
  list.insert(list.end(), rec.begin(), rec.end());
  // The list is 88 bytes and goes in parts of 29, 29 and 30. The cuts fall inside the protocol
  // list and inside the first 128-bit UUID, so no part could be read on its own.
  size_t third = list.size() / 3;
  auto req = feed_sdp(attr_rsp(0x07, Bytes(list.begin(), list.begin() + third), {0x02, 0xAA, 0x01}));
  ASSERT_EQ(1u, req.size());
  // The peer's state is opaque to the client: the same bytes, length included, end the next
  // request.
  EXPECT_EQ((Bytes{0x02, 0xAA, 0x01}), Bytes(req[0].end() - 3, req[0].end()));
  req = feed_sdp(attr_rsp(0x07, Bytes(list.begin() + third, list.begin() + 2 * third), {0x03, 1, 2, 3}));
  ASSERT_EQ(1u, req.size());
  EXPECT_EQ((Bytes{0x03, 1, 2, 3}), Bytes(req[0].end() - 4, req[0].end()));
  // No request may follow the last part.
  EXPECT_TRUE(feed_sdp(attr_rsp(0x07, Bytes(list.begin() + 2 * third, list.end()), {0})).empty());
  disconnected();
  ASSERT_EQ((std::vector<UINT16>{SDP_SUCCESS}), g_status);
  tSDP_DISC_REC* r = SDP_FindServiceInDb(db(), 0x1101, nullptr);
  ASSERT_NE(nullptr, r);
  // One record only: the parts were parsed once, after joining, and not each time one came in.
  EXPECT_EQ(nullptr, r->next_rec);
  tSDP_PROTO_ELEMENT e{};
  ASSERT_TRUE(SDP_FindProtocolListElemInRec(r, 0x0100, &e));
  EXPECT_EQ(1, e.param_count);
  EXPECT_EQ(0x0019, e.params[0]);
  ASSERT_TRUE(SDP_FindProtocolListElemInRec(r, 0x0019, &e));
  // e still held one parameter from the call before, so this also shows that a match resets the
  // element.
  EXPECT_EQ(0, e.param_count);
  UINT16 version = 0;
  // The entry 0x110A is there but has no version behind it.
  EXPECT_FALSE(SDP_FindProfileVersionInRec(r, 0x110A, &version));
  tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(r, 0x0003);
  EXPECT_EQ((UUID_DESC_TYPE << 12) | 2, a->attr_len_type);
  EXPECT_EQ(0x110A, a->attr_val.u16);
  a = SDP_FindAttributeInRec(r, 0x0200);
  EXPECT_EQ((UUID_DESC_TYPE << 12) | 4, a->attr_len_type);
  EXPECT_EQ(0x1234110Au, a->attr_val.u32);
  a = SDP_FindAttributeInRec(r, 0x0201);
  EXPECT_EQ((UUID_DESC_TYPE << 12) | 2, a->attr_len_type);
  EXPECT_EQ(0x110A, a->attr_val.u16);
  EXPECT_EQ(r, SDP_FindAttributeInDb(db(), 0x0201, nullptr));
  // The search goes on behind r, the only record, and finds nothing.
  EXPECT_EQ(nullptr, SDP_FindAttributeInDb(db(), 0x0201, r));
}

// In the additional protocol descriptor lists, a protocol descriptor list
// id marks the list after it: the two become one node holding the list
// under that id. Elsewhere the same integer is a plain value.
TEST_F(SdpClientTest, AProtocolListIdInTheAdditionalListsHoldsTheListAfterIt) {
  start(true);
  sent();
  const Bytes rec = {
      0x35, 0x2E,                                                                    //
      0x09, 0x00, 0x0D, 0x35, 0x1F,                                                  // additional lists
      0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x05,  // L2CAP, RFCOMM 5
      0x09, 0x00, 0x04,                                                              // the id, then its list
      0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x07,  // L2CAP, RFCOMM 7
      0x09, 0x02, 0x00, 0x35, 0x05, 0x09, 0x00, 0x04, 0x08, 0x01};                  // elsewhere: plain values
  Bytes list = {0x35, UINT8(rec.size())};
  list.insert(list.end(), rec.begin(), rec.end());
  EXPECT_TRUE(feed_sdp(attr_rsp(0x07, list, {0})).empty());
  disconnected();
  ASSERT_EQ((std::vector<UINT16>{SDP_SUCCESS}), g_status);
  tSDP_DISC_REC* r = db()->first_rec;
  ASSERT_NE(nullptr, r);
  tSDP_PROTO_ELEMENT e{};
  // The first of the lists, the one without an id in front, gives RFCOMM channel 5.
  ASSERT_TRUE(SDP_FindAddProtoListsElemInRec(r, UUID_PROTOCOL_RFCOMM, &e));
  EXPECT_EQ(1, e.param_count);
  EXPECT_EQ(5, e.params[0]);

  const tSDP_DISC_ATTRIBUTE* lists = SDP_FindAttributeInRec(r, ATTR_ID_ADDITION_PROTO_DESC_LISTS);
  ASSERT_NE(nullptr, lists);
  const tSDP_DISC_ATTRIBUTE* first = lists->attr_val.sub_list;
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(0, first->attr_id);
  const tSDP_DISC_ATTRIBUTE* marked = first->next_attr;
  ASSERT_NE(nullptr, marked);
  EXPECT_EQ(nullptr, marked->next_attr);  // the list is not stored twice
  EXPECT_EQ(0, marked->attr_id);
  // 14 is the marked list's 12 bytes plus its 2-byte header; the held list itself counts 12.
  EXPECT_EQ((DATA_ELE_SEQ_DESC_TYPE << 12) | 14, marked->attr_len_type);
  const tSDP_DISC_ATTRIBUTE* held = marked->attr_val.sub_list;
  ASSERT_NE(nullptr, held);
  EXPECT_EQ(nullptr, held->next_attr);
  EXPECT_EQ(ATTR_ID_PROTOCOL_DESC_LIST, held->attr_id);
  EXPECT_EQ((DATA_ELE_SEQ_DESC_TYPE << 12) | 12, held->attr_len_type);
  const tSDP_DISC_ATTRIBUTE* rfcomm = held->attr_val.sub_list->next_attr;
  ASSERT_NE(nullptr, rfcomm);
  EXPECT_EQ(0x0003, rfcomm->attr_val.sub_list->attr_val.u16);
  EXPECT_EQ(7, rfcomm->attr_val.sub_list->next_attr->attr_val.u8);

  const tSDP_DISC_ATTRIBUTE* plain = SDP_FindAttributeInRec(r, 0x0200)->attr_val.sub_list;
  EXPECT_EQ((UINT_DESC_TYPE << 12) | 2, plain->attr_len_type);
  EXPECT_EQ(0x0004, plain->attr_val.u16);
  ASSERT_NE(nullptr, plain->next_attr);
  EXPECT_EQ(1, plain->next_attr->attr_val.u8);
}

// Levels of stored nodes below and with a, counting a itself.
int stored_depth(const tSDP_DISC_ATTRIBUTE* a) {
  const UINT8 type = UINT8(a->attr_len_type >> 12);
  int below = 0;
  if (type == DATA_ELE_SEQ_DESC_TYPE || type == DATA_ELE_ALT_DESC_TYPE)
    for (const tSDP_DISC_ATTRIBUTE* m = a->attr_val.sub_list; m; m = m->next_attr) below = std::max(below, stored_depth(m));
  return 1 + below;
}

// A peer's value nested deeper than the client keeps is cut at the same
// depth whichever way it nests: sequences in sequences, or protocol list
// ids in the additional lists, each of which holds the element after it
// one level deeper. What follows the cut is still read.
TEST_F(SdpClientTest, NestingIsBoundedInEveryList) {
  Bytes seqs = {0x08, 0x01};
  for (int i = 0; i < 12; ++i) {
    // Wraps from the inside out. The size is taken before the insertion, so each header states
    // exactly what it encloses; 12 rounds turn 2 bytes into 26.
    seqs.insert(seqs.begin(), {0x35, UINT8(seqs.size())});
  }
  Bytes ids;
  // Each id holds the element after it, so 40 in a row would nest 40 deep while their bytes stay
  // flat: 40 * 3 + 2 = 122, which fits a one-byte length.
  for (int i = 0; i < 40; ++i) ids.insert(ids.end(), {0x09, 0x00, 0x04});
  ids.insert(ids.end(), {0x35, 0x00});
  ids.insert(ids.begin(), {0x35, UINT8(ids.size())});
  struct Case {
    const char* what;
    UINT16 attr;
    Bytes value;
  } const cases[] = {
      {"sequences in sequences", 0x0200, seqs},
      {"protocol list ids in the additional lists", ATTR_ID_ADDITION_PROTO_DESC_LISTS, ids},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_status.clear();
    start(true);
    sent();
    Bytes rec = {0x09, UINT8(c.attr >> 8), UINT8(c.attr)};
    rec.insert(rec.end(), c.value.begin(), c.value.end());
    rec.insert(rec.end(), {0x09, 0x03, 0x00, 0x08, 0x2A});  // an attribute after it
    rec.insert(rec.begin(), {0x35, UINT8(rec.size())});
    Bytes list = {0x36, UINT8(rec.size() >> 8), UINT8(rec.size())};
    list.insert(list.end(), rec.begin(), rec.end());
    kvl_test::LogCapture log;
    feed_sdp(attr_rsp(0x07, list, {0}));
    disconnected();
    ASSERT_EQ((std::vector<UINT16>{SDP_SUCCESS}), g_status);
    ASSERT_NE(nullptr, db()->first_rec);
    const tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(db()->first_rec, c.attr);
    ASSERT_NE(nullptr, a);
    // The attribute's value at level 0, nothing kept below level 5.
    EXPECT_LE(stored_depth(a), 6);
    // Sequences at levels 0 to 4 are stored and the one at level 5 is dropped, which makes 5
    // levels; a plain value at level 5 would make 6. The lower bound shows that the cut does not
    // come too early.
    EXPECT_GE(stored_depth(a), 5);
    EXPECT_TRUE(log.contains("SDP - attr nesting too deep"));
    const tSDP_DISC_ATTRIBUTE* after = SDP_FindAttributeInRec(db()->first_rec, 0x0300);
    // The attribute behind the nested value is found, so the cut skipped the right number of
    // bytes.
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(0x2A, after->attr_val.u8);
  }
}

TEST_F(SdpClientTest, InitDiscoveryDbChecksAndSortsItsFilters) {
  tSDP_UUID_VALUE u[4] = {};
  UINT16 ids[16] = {9, 1, 4};
  // The pointers and the size are valid here and in the next call, so only the count can be
  // refused.
  EXPECT_FALSE(SDP_InitDiscoveryDb(db(), sizeof db_mem, 4, u, 0, nullptr));
  EXPECT_FALSE(SDP_InitDiscoveryDb(db(), sizeof db_mem, 1, u, 16, ids));
  // 8 bytes cannot hold the database header.
  EXPECT_FALSE(SDP_InitDiscoveryDb(db(), 8, 1, u, 0, nullptr));
  ASSERT_TRUE(SDP_InitDiscoveryDb(db(), sizeof db_mem, 1, u, 3, ids));
  EXPECT_EQ(1, db()->attr_id_list[0]);
  EXPECT_EQ(4, db()->attr_id_list[1]);
  EXPECT_EQ(9, db()->attr_id_list[2]);
}

// Our client against our server across the two links.
TEST_F(SdpClientTest, ClientAndServerAcrossTheAir) {
  for (int i = 0; i < 5; ++i) {
    UINT32 h = SDP_CreateRecord();
    // The third record has another class, so a search for 0x1101 should give four of the five.
    UINT16 c = UINT16(i == 2 ? 0x1105 : 0x1101);
    SDP_AddServiceClassIdList(h, 1, &c);
    tSDP_PROTO_ELEMENT p[2] = {{UUID_PROTOCOL_L2CAP, 0, {0, 0}}, {UUID_PROTOCOL_RFCOMM, 1, {UINT16(i + 1), 0}}};
    SDP_AddProtocolList(h, 2, p);
    // Each name takes 3 + 2 + 60 = 65 bytes in a list, so the four matching records come to more
    // than 256 bytes, and the combined answer has to be split and rejoined.
    UINT8 name[60];
    std::memset(name, 'n', sizeof name);
    SDP_AddAttribute(h, 0x0100, TEXT_STR_DESC_TYPE, sizeof name, name);
  }
  for (bool search_attr : {false, true}) {
    g_status.clear();
    tSDP_UUID_VALUE u{};
    u.len = 2;
    u.uu.uuid16 = 0x1101;
    // Run again for each mode, because it wipes the records the previous mode stored.
    ASSERT_TRUE(SDP_InitDiscoveryDb(db(), sizeof db_mem, 1, &u, 0, nullptr));
    ASSERT_TRUE(search_attr ? SDP_ServiceSearchAttributeRequest(kB, db(), on_done)
                            : SDP_ServiceSearchRequest(kB, db(), on_done));
    pump();
    ASSERT_EQ((std::vector<UINT16>{SDP_SUCCESS}), g_status) << search_attr;
    int n = 0;
    // Passing r back in moves the search on to the next match.
    for (tSDP_DISC_REC* r = SDP_FindServiceInDb(db(), 0x1101, nullptr); r; r = SDP_FindServiceInDb(db(), 0x1101, r)) {
      tSDP_PROTO_ELEMENT e{};
      ASSERT_TRUE(SDP_FindProtocolListElemInRec(r, UUID_PROTOCOL_RFCOMM, &e));
      // Channels are i + 1 and the third record is left out, so the matches carry 1, 2, 4 and 5: n
      // = 2 expects 4.
      EXPECT_EQ(n < 2 ? n + 1 : n + 2, e.params[0]);
      EXPECT_EQ(60, SDP_DISC_ATTR_LEN(SDP_FindAttributeInRec(r, 0x0100)->attr_len_type));
      ++n;
    }
    EXPECT_EQ(4, n);
    EXPECT_EQ(nullptr, SDP_FindServiceInDb(db(), 0x1105, nullptr));
  }
}

}  // namespace
