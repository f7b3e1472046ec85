// BNEP connections between two links of one L2CAP joined by a simulated
// air: this one BNEP is originator on one link and acceptor on the other.
// The set-up retries and the acceptor's wait on the one-second timers,
// the configuration the peer offers, the bad input table of control
// messages and frames, filters set before the connection is up, a
// refused role change, the write limits and the header types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack/bnep/bnep_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/testing/l2c_test_util.h"

using namespace l2c_test;
using kvl::bnep::bnep_get_uuid32;

namespace {

// The links to kA and kB are joined, so what is sent to kB arrives on the other link as coming
// from kA. A connection opened to kB therefore has its acceptor in the block for kA.
const BD_ADDR kA = {0x02, 0, 0, 0, 0, 0x0A};
const BD_ADDR kB = {0x02, 0, 0, 0, 0, 0x0B};
const BD_ADDR kLocal = {0x02, 0, 0, 0, 0, 0x01};
const UINT16 kHA = 0x0010, kHB = 0x0020;

// A setup request (0x1116 from 0x1115) with a protocol filter set
// 0x0800-0x0806 in a control extension.
const std::vector<UINT8> kSetupWithFilterSet = {0x81, 0x01, 0x02, 0x11, 0x16, 0x11, 0x15, 0x00,
                                                0x07, 0x03, 0x00, 0x04, 0x08, 0x00, 0x08, 0x06};

// The BNEP callbacks are plain functions without a context argument, so they log to globals. SetUp
// resets these, or one test's events and answers would leak into the next.
std::vector<std::string> g_events;
bool g_answer = true;  // the connection indication is answered at once
tBNEP_RESULT g_answer_with = BNEP_SUCCESS;

std::string hex(const UINT8* p, size_t n) {
  std::string s;
  // Two hex digits and the terminator need 3 bytes.
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

void on_conn_ind(UINT16 h, const BD_ADDR, const tSDP_UUID_VALUE* remote, const tSDP_UUID_VALUE* local,
                 BOOLEAN rc) {
  // The UUIDs are logged in decimal, remote before local: 0x1115 appears as 4373, 0x1116 as 4374
  // and 0x1117 as 4375. Logging comes before the answer, because BNEP_ConnectResp can call
  // on_state before it returns and the events would then be in the wrong order.
  g_events.push_back("ind " + std::to_string(h) + " " + std::to_string(bnep_get_uuid32(*remote)) + " " +
                     std::to_string(bnep_get_uuid32(*local)) + " " + std::to_string(rc));
  if (g_answer) BNEP_ConnectResp(h, g_answer_with);
}
void on_state(UINT16 h, const BD_ADDR, tBNEP_RESULT r, BOOLEAN rc) {
  g_events.push_back("state " + std::to_string(h) + " " + std::to_string(r) + " " + std::to_string(rc));
}
void on_data(UINT16 h, const UINT8* src, const UINT8* dst, UINT16 proto, UINT8* p, UINT16 len, BOOLEAN ext) {
  char b[16];
  std::snprintf(b, sizeof b, "%04x", proto);
  // Payload bytes are logged from p for len bytes. When ext is 1 they begin with the extension
  // headers that BNEP did not consume itself.
  g_events.push_back("data " + std::to_string(h) + " " + hex(src, 6) + " " + hex(dst, 6) + " " + b + " " +
                     std::to_string(ext) + " " + hex(p, len));
}
void on_filt(UINT16 h, BOOLEAN ind, tBNEP_RESULT r, UINT16 len, UINT8*) {
  g_events.push_back("filt " + std::to_string(h) + " " + std::to_string(ind) + " " + std::to_string(r) + " " +
                     std::to_string(len));
}
void on_mfilt(UINT16 h, BOOLEAN ind, tBNEP_RESULT r, UINT16 len, UINT8*) {
  g_events.push_back("mfilt " + std::to_string(h) + " " + std::to_string(ind) + " " + std::to_string(r) + " " +
                     std::to_string(len));
}

tSDP_UUID_VALUE u16(UINT16 v) {
  tSDP_UUID_VALUE u{};
  u.len = 2;
  u.uu.uuid16 = v;
  return u;
}

class BnepConnTest : public L2capFixture {
 protected:
  // Order matters here: BNEP is initialised and registered before the links exist, and the traffic
  // of bringing them up is discarded before they are joined and recording starts.
  void SetUp() override {
    L2capFixture::SetUp();
    BNEP_Init();
    g_events.clear();
    g_answer = true;
    g_answer_with = BNEP_SUCCESS;
    UINT8 id = 40;
    // The three service UUIDs the tests use are registered for both directions, since this one
    // stack is originator and acceptor at once.
    for (UINT16 uuid : {0x1115, 0x1116, 0x1117}) {
      for (BOOLEAN orig : {TRUE, FALSE})
        BTM_SetSecurityLevel(orig, "", id, 0, kvl::bnep::BNEP_PSM, BTM_SEC_PROTO_BNEP, uuid);
      ++id;
    }
    tBNEP_REGISTER reg{on_conn_ind, on_state, on_data, nullptr, nullptr, on_filt, on_mfilt};
    ASSERT_EQ(BNEP_SUCCESS, BNEP_Register(&reg));
    // The local address is put in by hand. BNEP needs it to leave out its own source address when
    // sending and to fill in the destination of a received frame that carries none.
    std::memcpy(bnep_cb.my_bda, kLocal, BD_ADDR_LEN);
    bnep_cb.got_my_bd_addr = TRUE;
    ASSERT_NE(nullptr, connected_link(kA, kHA));
    ASSERT_NE(nullptr, connected_link(kB, kHB));
    take_acl();
    join(kHA, kHB);
    // Sees the traffic of both links, so bnep_sent mixes the originator's and the acceptor's
    // packets in the order sent. Tests that install another filter lose this recording unless they
    // do it themselves.
    air_filter = [this](const AclOut& p, size_t) {
      // ACL header 4, L2CAP header 4; dynamic channels only.
      if (p.bytes.size() > 8 && (p.bytes[6] | p.bytes[7] << 8) >= 0x40)
        bnep_sent.push_back(hex(p.bytes.data() + 8, p.bytes.size() - 8));
      return kDeliver;
    };
  }
  void TearDown() override {
    // Runs over the whole handle range, so a test may end with connections in any state. The pump
    // after it lets the disconnects finish while BNEP is still registered.
    for (UINT16 h = 1; h <= BNEP_MAX_CONNECTIONS; ++h) BNEP_Disconnect(h);
    pump();
    BNEP_Deregister();
    BNEP_Init();  // takes the local-address timer off the list
    btu_stop_timer(&bnep_cb.bnep_tle);
    L2capFixture::TearDown();
  }
  // The originator's block (peer kB) and the acceptor's (peer kA), connected.
  void open(tBNEP_CONN** orig, tBNEP_CONN** acp, UINT16 local = 0x1115, UINT16 remote = 0x1116) {
    // local and remote are seen from the originator. The acceptor holds the same pair the other
    // way round.
    tSDP_UUID_VALUE l = u16(local), r = u16(remote);
    UINT16 h = 0;
    ASSERT_EQ(BNEP_SUCCESS, BNEP_Connect(kB, &l, &r, &h));
    // The acceptor's block does not exist until the request has crossed the air, so it can be
    // looked up only after pumping.
    pump();
    *orig = bnepu_bcb_by_handle(h);
    *acp = bnepu_find_bcb_by_bd_addr(kA);
    ASSERT_NE(nullptr, *acp);
    // With g_answer off the two blocks are left in the middle of the set-up. Both pointers are set
    // all the same, which the timeout tests depend on.
    if (g_answer) {
      ASSERT_EQ(BNEP_STATE_CONNECTED, (*orig)->con_state);
      ASSERT_EQ(BNEP_STATE_CONNECTED, (*acp)->con_state);
    }
  }
  // A packet handed to a block's receive path as L2CAP would.
  void rx(tBNEP_CONN* p_bcb, const std::vector<UINT8>& pkt) {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 8 + pkt.size())));
    ASSERT_NE(nullptr, p);
    // The packet starts 8 bytes into the buffer, the same 8 that were added to the size above.
    // bt_hdr_data finds it through this offset, so it must be set before the copy.
    p->offset = 8;
    p->len = UINT16(pkt.size());
    p->layer_specific = 0;
    std::memcpy(bt_hdr_data(p), pkt.data(), pkt.size());
    // Enters BNEP directly and does not pass the air filter, so the injected packet never shows up
    // in bnep_sent. The buffer is BNEP's from here on and must not be used again.
    bnep_data_ind(p_bcb->l2cap_cid, p);
    pump();
  }
  std::vector<std::string> take_sent() {
    // Packets still queued must cross the air before the list is taken.
    pump();
    std::vector<std::string> s;
    s.swap(bnep_sent);
    return s;
  }
  std::vector<std::string> take_events() {
    std::vector<std::string> e;
    // Unlike take_sent this does not pump, so it returns only what has been called back so far.
    // Tests that expect the peer's events have to pump first.
    e.swap(g_events);
    return e;
  }
  // A connection whose originator's setup request is lost: the acceptor's
  // block waits for a request, which the test then gives it.
  void acceptor_waiting(tBNEP_CONN** acp) {
    tSDP_UUID_VALUE l = u16(0x1115), r = u16(0x1116);
    UINT16 h = 0;
    // Bytes 0 to 7 are the ACL and L2CAP headers, so 8 and 9 are the BNEP packet type and control
    // type; 01 01 is a setup request. The filter stays in place after the helper returns, so
    // resent requests are lost too.
    air_filter = [](const AclOut& p, size_t) {
      return (p.bytes.size() > 9 && p.bytes[8] == 0x01 && p.bytes[9] == 0x01) ? kDrop : kDeliver;
    };
    ASSERT_EQ(BNEP_SUCCESS, BNEP_Connect(kB, &l, &r, &h));
    pump();
    *acp = bnepu_find_bcb_by_bd_addr(kA);
    ASSERT_NE(nullptr, *acp);
  }
  std::vector<std::string> bnep_sent;
};

using Strings = std::vector<std::string>;

TEST_F(BnepConnTest, OpensWithOneSetupExchangeAndTheHeaderTypesFollowTheAddresses) {
  tBNEP_CONN *o, *a;
  ASSERT_NO_FATAL_FAILURE(open(&o, &a));
  // The request carries the destination UUID 0x1116 before the source 0x1115, and the answer
  // carries code 0000.
  EXPECT_EQ((Strings{"010102" "1116" "1115", "01020000"}), take_sent());
  // The acceptor reports its state first because it is connected as soon as it answers. The
  // originator has to wait for that answer to arrive.
  EXPECT_EQ((Strings{"ind " + std::to_string(a->handle) + " 4373 4374 0", "state " + std::to_string(a->handle) + " 0 0",
                     "state " + std::to_string(o->handle) + " 0 0"}),
            take_events());
  EXPECT_EQ(1691, o->rem_mtu_size);
  const BD_ADDR kBridged = {0x02, 0, 0, 0, 0, 0x99};
  const UINT8 body[] = {0xAA, 0xBB};
  // An address is left out when it is the one the link already implies: kB as destination, and
  // kLocal or a null pointer as source. The receiver fills the gaps from its own link, so an
  // omitted source reads as kA and an omitted destination as kLocal. With both present the
  // destination goes first.
  struct Case {
    const UINT8* dst;
    const UINT8* src;
    std::string sent;      // the BNEP packet
    std::string received;  // as the acceptor hands it up: src, dst
  } cases[] = {
      {kB, nullptr, "020800aabb", "02000000000a 020000000001"},
      {kB, kLocal, "020800aabb", "02000000000a 020000000001"},
      {kB, kBridged, "030200000000990800aabb", "020000000099 020000000001"},
      {kBridged, nullptr, "040200000000990800aabb", "02000000000a 020000000099"},
      {kBridged, kBridged, "0002000000009902000000009908" "00aabb", "020000000099 020000000099"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    ASSERT_EQ(BNEP_SUCCESS, BNEP_Write(o->handle, c.dst, body, 2, 0x0800, c.src, FALSE));
    EXPECT_EQ(Strings{c.sent}, take_sent());
    EXPECT_EQ(Strings{"data " + std::to_string(a->handle) + " " + c.received + " 0800 0 aabb"}, take_events());
  }
}

TEST_F(BnepConnTest, SetupIsResentAt20_40And60SecondsAndGivenUpAt80) {
  g_answer = false;  // the acceptor's upper layer never answers
  tBNEP_CONN *o, *a;
  ASSERT_NO_FATAL_FAILURE(open(&o, &a));
  // Kept aside because the expected event names the handle after the block has gone idle.
  const UINT16 ho = o->handle;
  auto requests = [this] {
    size_t n = 0;
    // A position of 0 means the packet starts with 0101, so other packets are not counted.
    for (const std::string& s : take_sent()) n += s.rfind("0101", 0) == 0;
    return n;
  };
  EXPECT_EQ(1u, requests());
  const int at[] = {20, 40, 60};
  int now = 0;
  for (int t : at) {
    // Stops one second short of the expected time. For t = 40 and now = 20 this is 19 seconds with
    // no request, then 1 more brings it, which rules out both an early and a late timer.
    advance_seconds(t - 1 - now);
    EXPECT_EQ(0u, requests()) << t;
    advance_seconds(1);
    EXPECT_EQ(1u, requests()) << t;
    now = t;
  }
  // Clears what the set-up logged, including the indication, so that the silence up to 79 seconds
  // can be checked.
  take_events();
  advance_seconds(19);
  EXPECT_TRUE(take_events().empty());
  advance_seconds(1);
  EXPECT_EQ(Strings{"state " + std::to_string(ho) + " 5 0"}, take_events());
  EXPECT_EQ(BNEP_STATE_IDLE, o->con_state);
  EXPECT_EQ(BNEP_STATE_IDLE, a->con_state);  // the acceptor is told by L2CAP, without a callback
}

TEST_F(BnepConnTest, AnAcceptorWhoseUpperLayerNeverAnswersIsDroppedAt200Seconds) {
  g_answer = false;
  tBNEP_CONN *o, *a;
  ASSERT_NO_FATAL_FAILURE(open(&o, &a));
  // Left running, the originator's timer would give up at 80 seconds and close the channel, and
  // the acceptor's own limit would never be reached.
  btu_stop_timer(&o->conn_tle);  // only the acceptor's wait runs
  const UINT16 ho = o->handle;
  take_events();
  advance_seconds(199);
  EXPECT_EQ(BNEP_STATE_CONN_SETUP, a->con_state);
  advance_seconds(1);
  EXPECT_EQ(BNEP_STATE_IDLE, a->con_state);
  // Only the originator hears of it (the channel closed under it).
  EXPECT_EQ(Strings{"state " + std::to_string(ho) + " 5 0"}, take_events());
}

TEST_F(BnepConnTest, ThePeersConfigurationMustOfferTheBnepMtu) {
  // The block is taken straight from the allocator, with no L2CAP channel behind it, so the
  // configuration callback can be called with made-up offers.
  tBNEP_CONN* b = bnepu_allocate_bcb(kB);
  ASSERT_NE(nullptr, b);
  b->con_state = BNEP_STATE_CFG_SETUP;
  b->l2cap_cid = 0x0777;  // no such channel: answers go nowhere
  struct Case {
    bool mtu_present;
    UINT16 mtu;
    UINT16 result, answer_mtu;
    bool answer_has_mtu;
    UINT8 flags;
  } cases[] = {
      {false, 0, L2CAP_CFG_UNACCEPTABLE_PARAMS, 1691, true, 0},
      {true, 672, L2CAP_CFG_UNACCEPTABLE_PARAMS, 1691, true, 0},
      {true, 1690, L2CAP_CFG_UNACCEPTABLE_PARAMS, 1691, true, 0},
      {true, 2000, L2CAP_CFG_OK, 2000, false, BNEP_FLAGS_HIS_CFG_DONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mtu);
    // Cleared for each row, so a set flag can only come from the offer being tried.
    b->con_flags = 0;
    tL2CAP_CHNL_CFG cfg{};
    cfg.mtu_present = c.mtu_present;
    cfg.mtu = c.mtu;
    cfg.flush_to_present = TRUE;
    // Goes through the callback that BNEP registered with L2CAP, the same way a real offer would
    // arrive. The answer is written into cfg in place, which is why the same structure is checked
    // afterwards.
    bnep_cb.reg_info.pL2CA_ConfigInd_Cb(b->l2cap_cid, &cfg);
    EXPECT_EQ(c.result, cfg.result);
    EXPECT_EQ(c.answer_has_mtu, bool(cfg.mtu_present));
    // A refusal names the MTU that would be accepted, 1691. 1690 is refused and so marks the edge.
    // An accepted offer of 2000 is left as it was, only without mtu_present.
    EXPECT_EQ(c.answer_mtu, cfg.mtu);
    EXPECT_FALSE(cfg.flush_to_present);
    EXPECT_EQ(c.flags, b->con_flags);
  }
  // The peer offered 2000, but the block holds to BNEP's own 1691: a larger offer does not raise
  // what may be sent.
  EXPECT_EQ(1691, b->rem_mtu_size);
  bnepu_release_bcb(b);
}

TEST_F(BnepConnTest, BadInputIsAnsweredOrDroppedAndNothingElseChanges) {
  tBNEP_CONN *o, *a;
  ASSERT_NO_FATAL_FAILURE(open(&o, &a));
  take_sent();
  take_events();
  const std::string ha = std::to_string(a->handle);
  // The rows fall into two groups: a control message that is whole but unacceptable gets an
  // answer, and one whose length does not add up is dropped silently. In the second row the
  // unknown control extension is answered and taken out, so the frame's payload 55 still arrives
  // with ext 0.
  struct Case {
    const char* what;
    std::vector<UINT8> pkt;
    Strings answer;  // what the acceptor sends back
    Strings events;
  } cases[] = {
      {"unknown control type", {0x01, 0x07}, {"010007"}, {}},
      {"unknown control type in an extension of a frame",
       {0x82, 0x08, 0x00, 0x00, 0x02, 0x09, 0xEE, 0x55},
       {"010009"},
       {"data " + ha + " 02000000000a 020000000001 0800 0 55"}},
      {"setup request with UUID size 8", {0x01, 0x01, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8},
       {"01020003"}, {}},
      {"setup request shorter than its UUIDs", {0x01, 0x01, 0x02, 0x11, 0x16, 0x11}, {}, {}},
      {"protocol filter set of 6 ranges", {0x01, 0x03, 0x00, 0x18, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0,
                                           8, 0, 8, 0, 8, 0, 8, 0},
       {"01040003"}, {}},
      {"protocol filter list of 10 bytes", {0x01, 0x03, 0x00, 0x0A, 8, 0, 8, 6, 0, 0, 0, 0, 0, 0}, {"01040002"}, {}},
      {"protocol range start above end", {0x01, 0x03, 0x00, 0x04, 0x08, 0x06, 0x08, 0x00}, {"01040002"}, {}},
      {"filter list longer than the packet", {0x01, 0x03, 0x00, 0x08, 0x08, 0x00}, {}, {}},
      {"multicast set of 72 bytes",
       [] {
         std::vector<UINT8> p = {0x01, 0x05, 0x00, 72};
         // 72 bytes are six ranges of 12, one over the limit, hence code 3. Sixfold equal bytes
         // keep the ranges in order, so the count is the only objection.
         p.resize(4 + 72, 0x11);
         return p;
       }(),
       {"01060003"}, {}},
      {"multicast list of 13 bytes", [] {
         std::vector<UINT8> p = {0x01, 0x05, 0x00, 13};
         // 13 bytes is no multiple of 12, hence code 2 and not 3.
         p.resize(4 + 13, 0x01);
         return p;
       }(),
       {"01060002"}, {}},
      {"malformed control extension drops the frame", {0x82, 0x08, 0x00, 0x00, 0x05, 0x03, 0x00}, {}, {}},
      {"extension chain past the packet drops the frame", {0x82, 0x08, 0x00, 0x80, 0x01, 0x00, 0x00, 0x09}, {}, {}},
      {"frame of type 5", {0x05, 0x00, 0x00, 0x00}, {}, {}},
      {"frame no longer than its header", {0x02, 0x08}, {}, {}},
      {"filter response nobody asked for", {0x01, 0x04, 0x00, 0x00}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one connection, so a row that changed its state or filters would spoil the
    // rows after it. The checks below catch that at the row that caused it.
    rx(a, c.pkt);
    EXPECT_EQ(c.answer, take_sent());
    EXPECT_EQ(c.events, take_events());
    EXPECT_EQ(0, a->rcvd_prot_filters.count);
    EXPECT_EQ(0, a->rcvd_mcast_filters.count);
    EXPECT_EQ(BNEP_STATE_CONNECTED, a->con_state);
  }
  // A packet over the MTU is dropped.
  std::vector<UINT8> big(1692, 0);
  // Byte 0 names a valid frame type, so the size of 1692, one over the limit, is the only reason
  // to drop it.
  big[0] = 0x02;
  rx(a, big);
  EXPECT_TRUE(take_events().empty());
  // A good frame still arrives.
  rx(a, {0x02, 0x08, 0x00, 0x42});
  EXPECT_EQ(Strings{"data " + ha + " 02000000000a 020000000001 0800 0 42"}, take_events());
}

TEST_F(BnepConnTest, ControlExtensionsAreProcessedAndOthersKeptInFrontOfThePayload) {
  tBNEP_CONN *o, *a;
  ASSERT_NO_FATAL_FAILURE(open(&o, &a));
  take_sent();
  take_events();
  const std::string ha = std::to_string(a->handle);
  // A filter set in a control extension, then an extension of type 1.
  rx(a, {0x82, 0x08, 0x00, 0x80, 0x07, 0x03, 0x00, 0x04, 0x08, 0x00, 0x08, 0x06, 0x01, 0x02, 0xCC, 0xDD, 0x77});
  // Only the filter set is answered. The extension of type 1 is not BNEP's to process and produces
  // no packet.
  EXPECT_EQ(Strings{"01040000"}, take_sent());
  // The control extension is gone, while the type 1 extension stays in front of the payload with
  // its type and length: 01 02 cc dd, then 77. That is why ext is 1. The filter event comes first
  // because extensions are handled before the frame is passed up.
  EXPECT_EQ((Strings{"filt " + ha + " 1 0 4", "data " + ha + " 02000000000a 020000000001 0800 1 0102ccdd77"}),
            take_events());
  EXPECT_EQ(1, a->rcvd_prot_filters.count);
  // An empty set clears them.
  rx(a, {0x01, 0x03, 0x00, 0x00});
  EXPECT_EQ(Strings{"01040000"}, take_sent());
  EXPECT_EQ(0, a->rcvd_prot_filters.count);
  // Data before the connection is up is dropped, control packets are not.
  a->con_state = BNEP_STATE_SEC_CHECKING;
  // The state and the completed flag are both changed by hand, which puts a working connection
  // back to the point before set-up.
  a->con_flags &= ~BNEP_FLAGS_CONN_COMPLETED;
  take_events();
  rx(a, {0x02, 0x08, 0x00, 0x42});
  rx(a, {0x82, 0x08, 0x00, 0x00, 0x01, 0x08, 0x42});  // still answered: not understood
  // This covers both frames: the second one's extension is processed, but its payload 42 is
  // dropped like the first frame.
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(Strings{"010008"}, take_sent());
}

TEST_F(BnepConnTest, FiltersThatCameWithTheSetupTakeEffectOnlyOnceAnswered) {
  g_answer = false;
  tBNEP_CONN* a = nullptr;
  ASSERT_NO_FATAL_FAILURE(acceptor_waiting(&a));
  ASSERT_EQ(BNEP_STATE_SEC_CHECKING, a->con_state);
  // 0x81 is a control packet with the extension flag. After the UUIDs come extension type 00 and
  // length 07, which covers a filter set holding one range.
  rx(a, kSetupWithFilterSet);
  ASSERT_EQ(BNEP_STATE_CONN_SETUP, a->con_state);
  // The filter set has been received but must not act on a connection that may yet be refused. It
  // is parked in p_pending_data until the upper layer decides.
  EXPECT_EQ(0, a->rcvd_prot_filters.count);
  ASSERT_NE(nullptr, a->p_pending_data);
  take_events();
  ASSERT_EQ(BNEP_SUCCESS, BNEP_ConnectResp(a->handle, BNEP_SUCCESS));
  EXPECT_EQ(1, a->rcvd_prot_filters.count);
  EXPECT_EQ(nullptr, a->p_pending_data);
  // The state is reported before the filters, so the upper layer knows the connection is up when
  // it hears of them. take_events does not pump, so both events come out of BNEP_ConnectResp
  // itself.
  EXPECT_EQ((Strings{"state " + std::to_string(a->handle) + " 0 0", "filt " + std::to_string(a->handle) + " 1 0 4"}),
            take_events());
  // A second answer is out of place.
  EXPECT_EQ(BNEP_WRONG_STATE, BNEP_ConnectResp(a->handle, BNEP_SUCCESS));
  // No connection has handle 9, so the handle is refused before the state matters.
  EXPECT_EQ(BNEP_WRONG_HANDLE, BNEP_ConnectResp(9, BNEP_SUCCESS));
}

// An upper layer that answers from inside the indication (as PAN does):
// the extension headers are kept before the request is processed, so the
// answer that comes at once still finds them.
TEST_F(BnepConnTest, FiltersWithASetupAnsweredAtOnceAreNotLost) {
  tBNEP_CONN* a = nullptr;
  ASSERT_NO_FATAL_FAILURE(acceptor_waiting(&a));
  // g_answer is still on, so BNEP_ConnectResp runs inside the indication, while this packet is
  // still being processed.
  rx(a, kSetupWithFilterSet);
  EXPECT_EQ(BNEP_STATE_CONNECTED, a->con_state);
  EXPECT_EQ(1, a->rcvd_prot_filters.count);
  EXPECT_EQ(nullptr, a->p_pending_data);
}

TEST_F(BnepConnTest, ARefusedRoleChangeKeepsTheConnectionWithItsOldUuids) {
  tBNEP_CONN *o, *a;
  ASSERT_NO_FATAL_FAILURE(open(&o, &a));
  take_events();
  // Set only after open, so the first connection is accepted and the role change on top of it is
  // refused.
  g_answer_with = BNEP_CONN_FAILED_DST_UUID;
  tSDP_UUID_VALUE l = u16(0x1117), r = u16(0x1115);
  UINT16 h = 0;
  ASSERT_EQ(BNEP_SUCCESS, BNEP_Connect(kB, &l, &r, &h));
  // Connecting again to a peer already connected reuses its block, so the handle is the old one
  // and no second connection appears.
  EXPECT_EQ(o->handle, h);
  pump();
  // The last field is 1, which marks a role change. The acceptor sees the indication with 0x1117
  // as remote and 0x1115 as local, but gets no state event for its own refusal; only the
  // originator is told, with result 8.
  EXPECT_EQ((Strings{"ind " + std::to_string(a->handle) + " 4375 4373 1",
                     "state " + std::to_string(o->handle) + " 8 1"}),
            take_events());
  for (tBNEP_CONN* b : {o, a}) EXPECT_EQ(BNEP_STATE_CONNECTED, b->con_state);
  // src is a block's own role and dst the peer's, so the two blocks hold the same pair mirrored.
  // Both must be back at the first connection's values, although each had been through the new
  // request.
  EXPECT_EQ(0x1115, o->src_uuid.uu.uuid16);
  EXPECT_EQ(0x1116, o->dst_uuid.uu.uuid16);
  EXPECT_EQ(0x1116, a->src_uuid.uu.uuid16);
  EXPECT_EQ(0x1115, a->dst_uuid.uu.uuid16);
  // An accepted one takes the new UUIDs on both sides.
  g_answer_with = BNEP_SUCCESS;
  ASSERT_EQ(BNEP_SUCCESS, BNEP_Connect(kB, &l, &r, &h));
  pump();
  EXPECT_EQ(0x1117, o->src_uuid.uu.uuid16);
  EXPECT_EQ(0x1115, a->src_uuid.uu.uuid16);
}

TEST_F(BnepConnTest, TheApiRefusesWhatItCannotSend) {
  tSDP_UUID_VALUE l = u16(0x1115), r128{}, r32{};
  r128.len = 16;
  r32.len = 4;
  r32.uu.uuid32 = 0x1116;
  UINT16 h = 0;
  EXPECT_EQ(BNEP_CONN_FAILED_UUID_SIZE, BNEP_Connect(kB, &l, &r128, &h));
  // r32 names the same service as a 16-bit 0x1116 would. The lengths must be equal all the same,
  // because the request has a single size byte for both UUIDs.
  EXPECT_EQ(BNEP_CONN_FAILED_UUID_SIZE, BNEP_Connect(kB, &l, &r32, &h));
  tSDP_UUID_VALUE l8{}, r8{};
  // Here the lengths agree, so it is the size 8 itself that is refused.
  l8.len = r8.len = 8;
  EXPECT_EQ(BNEP_CONN_FAILED_UUID_SIZE, BNEP_Connect(kB, &l8, &r8, &h));
  tBNEP_CONN *o, *a;
  ASSERT_NO_FATAL_FAILURE(open(&o, &a));
  // One byte more than BNEP's 1691. The later writes send shorter parts of the same buffer.
  std::vector<UINT8> data(1692, 0x5A);
  EXPECT_EQ(BNEP_MTU_EXCEDED, BNEP_Write(o->handle, kB, data.data(), 1692, 0x0800, nullptr, FALSE));
  // 1691 bytes fit BNEP's limit but not the channel once the header is on.
  EXPECT_EQ(BNEP_MTU_EXCEDED, BNEP_Write(o->handle, kB, data.data(), 1691, 0x0800, nullptr, FALSE));
  EXPECT_EQ(BNEP_SUCCESS, BNEP_Write(o->handle, kB, data.data(), 1500, 0x0800, nullptr, FALSE));
  EXPECT_EQ(BNEP_WRONG_HANDLE, BNEP_Write(0, kB, data.data(), 10, 0x0800, nullptr, FALSE));
  EXPECT_EQ(BNEP_WRONG_HANDLE, BNEP_Write(7, kB, data.data(), 10, 0x0800, nullptr, FALSE));
  // While L2CAP is congested 20 packets wait; the next is refused.
  bnep_congestion_ind(o->l2cap_cid, TRUE);
  for (int i = 0; i < BNEP_MAX_XMITQ_DEPTH; ++i)
    ASSERT_EQ(BNEP_SUCCESS, BNEP_Write(o->handle, kB, data.data(), 10, 0x0800, nullptr, FALSE)) << i;
  EXPECT_EQ(BNEP_Q_SIZE_EXCEEDED, BNEP_Write(o->handle, kB, data.data(), 10, 0x0800, nullptr, FALSE));
  auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
  // Leaves room in front of the payload, so that the header can be written there without a copy.
  p->offset = BNEP_MINIMUM_OFFSET;
  p->len = 10;
  EXPECT_EQ(BNEP_Q_SIZE_EXCEEDED, BNEP_WriteBuf(o->handle, kB, p, 0x0800, nullptr, FALSE));  // freed
  // Discards the 1500-byte frame sent earlier, so the counts below cover the queued packets alone.
  take_sent();
  take_events();
  bnep_congestion_ind(o->l2cap_cid, FALSE);
  // Lifting the congestion must empty the queue in one go; nothing else in this test would prompt
  // a further send.
  EXPECT_EQ(size_t(BNEP_MAX_XMITQ_DEPTH), take_sent().size());
  EXPECT_EQ(0, o->xmit_q.count);
  EXPECT_EQ(size_t(BNEP_MAX_XMITQ_DEPTH), take_events().size());
  // Filters: too many, missing arrays.
  const UINT16 s[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(BNEP_TOO_MANY_FILTERS, BNEP_SetProtocolFilters(o->handle, 6, s, s));
  EXPECT_EQ(BNEP_SET_FILTER_FAIL, BNEP_SetProtocolFilters(o->handle, 1, nullptr, s));
  // A count of 0 needs no arrays, so the null pointers are not what is refused here; the handle
  // is.
  EXPECT_EQ(BNEP_WRONG_HANDLE, BNEP_SetMulticastFilters(8, 0, nullptr, nullptr));
}

TEST_F(BnepConnTest, AnUnansweredFilterSetIsResentThreeTimesThenTheConnectionDropped) {
  tBNEP_CONN *o, *a;
  ASSERT_NO_FATAL_FAILURE(open(&o, &a));
  const UINT16 ho = o->handle;
  // The peer's answers are lost.
  air_filter = [this](const AclOut& p, size_t) {
    // 01 04 is the filter response. Dropping it leaves the originator waiting although the
    // acceptor has taken the filters.
    if (p.bytes.size() > 9 && p.bytes[8] == 0x01 && p.bytes[9] == 0x04) return kDrop;
    if (p.bytes.size() > 9 && p.bytes[8] == 0x01 && p.bytes[9] == 0x03) bnep_sent.push_back("set");
    return kDeliver;
  };
  bnep_sent.clear();
  take_events();
  const UINT16 s[1] = {0x0800}, e[1] = {0x0806};
  // The acceptor can't tell a repeat from a new set, so it applies and reports each copy it
  // receives.
  const Strings peer_took = {"filt " + std::to_string(a->handle) + " 1 0 4"};
  ASSERT_EQ(BNEP_SUCCESS, BNEP_SetProtocolFilters(ho, 1, s, e));
  // take_sent comes before take_events because it pumps, and the acceptor's event exists only
  // after the set has crossed.
  EXPECT_EQ(Strings{"set"}, take_sent());
  EXPECT_EQ(peer_took, take_events());
  for (int i = 0; i < 3; ++i) {
    // 9 seconds of silence and a resend in the tenth, three times over: with the first one, the
    // set goes out at 0, 10, 20 and 30 seconds.
    advance_seconds(9);
    EXPECT_TRUE(take_sent().empty()) << i;
    advance_seconds(1);
    EXPECT_EQ(Strings{"set"}, take_sent()) << i;
    EXPECT_EQ(peer_took, take_events()) << i;
  }
  // The last copy gets its full 10 seconds as well, so the connection goes down at 40. The
  // originator reports result 12, and the acceptor, whose channel is closed under it, reports 1.
  advance_seconds(10);
  EXPECT_EQ((Strings{"state " + std::to_string(ho) + " 12 0", "state " + std::to_string(a->handle) + " 1 0"}),
            take_events());
  EXPECT_EQ(BNEP_STATE_IDLE, o->con_state);
}

}  // namespace
