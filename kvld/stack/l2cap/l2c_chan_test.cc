// Channels end to end between two links of one L2CAP joined by a
// simulated air: connection, configuration both ways, data both ways in
// basic, enhanced-retransmission and streaming modes under loss,
// duplication, reordering, corruption and flow control, disconnection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "stack/btu/btu.h"
#include "stack/l2cap/testing/l2c_test_util.h"

using namespace l2c_test;

namespace {

const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};
const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};
const UINT16 kHA = 0x0010, kHB = 0x0020;
const UINT16 kPsm = 0x1001;

Bytes pattern(size_t n, UINT8 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = UINT8(seed + i * 7 + (i >> 8));
  return b;
}

bool is_iframe(const AclOut& a) {
  if (a.bytes.size() < 10) return false;
  UINT16 cid = UINT16(a.bytes[6] | (a.bytes[7] << 8));
  return cid >= 0x40 && !(a.bytes[8] & 1);
}

UINT8 sframe_type(const AclOut& a) {  // 0xFF when not an S-frame of a channel
  if (a.bytes.size() < 10) return 0xFF;
  UINT16 cid = UINT16(a.bytes[6] | (a.bytes[7] << 8));
  if (cid < 0x40 || !(a.bytes[8] & 1)) return 0xFF;
  return UINT8((a.bytes[8] >> 2) & 3);
}

class ChanTest : public L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    cb = upper_cbacks(0);
    ASSERT_EQ(kPsm, L2CA_Register(kPsm, &cb));
    ASSERT_NE(nullptr, connected_link(kA, kHA));
    ASSERT_NE(nullptr, connected_link(kB, kHB));
    take_acl();
    join(kHA, kHB);
    // Watch what crosses the air.
    air_filter = [this](const AclOut& a, size_t) {
      UINT8 t = sframe_type(a);
      if (t != 0xFF) sframes.push_back(t);
      if (is_iframe(a)) {
        size_t k = iframes++;
        if (impair) return impair(a, k);
      }
      return kDeliver;
    };
  }

  void use_mode(UINT8 mode, UINT8 allowed, UINT16 mtu, UINT8 rx_pool = 3, UINT8 max_transmit = 20) {
    UpperRecorder& u = upper(0);
    u.auto_cfg_req = TRUE;
    u.cfg_req = tL2CAP_CHNL_CFG{};
    u.cfg_req.mtu_present = TRUE;
    u.cfg_req.mtu = mtu;
    if (mode != L2CAP_FCR_BASIC_MODE) {
      u.cfg_req.fcr_present = TRUE;
      u.cfg_req.fcr = {mode, 10, max_transmit, 0, 0, 0, 1000};
    }
    u.use_ertm = TRUE;
    u.ertm = {mode, allowed, rx_pool, 0xFF, 0xFF, 0xFF};
  }

  // Opens a channel from link A to link B; returns A's CID, B's in *p_b.
  UINT16 open(UINT16* p_b) {
    UpperRecorder& u = upper(0);
    UINT16 a = L2CA_ErtmConnectReq(kPsm, kB, u.use_ertm ? &u.ertm : nullptr);
    // The peer B is reached over link A: the channel lives on A's link...
    EXPECT_NE(0, a);
    pump();
    tL2C_CCB* p_a = l2cu_find_ccb_by_cid(nullptr, a);
    EXPECT_NE(nullptr, p_a);
    if (!p_a) return 0;
    *p_b = p_a->remote_cid;
    return a;
  }

  // The SDU in a buffer with the headers' room in front, none behind.
  UINT8 send(UINT16 cid, const Bytes& sdu) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sdu.size() + BT_HDR_SIZE + L2CAP_MIN_OFFSET)));
    EXPECT_NE(nullptr, p);
    p->offset = L2CAP_MIN_OFFSET;
    p->len = UINT16(sdu.size());
    p->event = 0;
    p->layer_specific = 0;
    std::memcpy(bt_hdr_data(p), sdu.data(), sdu.size());
    return L2CA_DataWrite(cid, p);
  }

  // An ERTM channel (the peer's maximum transmissions 3) whose peer hears
  // nothing more from it once open; watch sees each packet it loses.
  UINT16 open_to_deaf_peer(std::function<void(const AclOut&)> watch) {
    use_mode(L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 4000, 3, 3);
    UINT16 b = 0;
    UINT16 a = open(&b);
    if (!ccb(a)) return 0;
    const UINT16 ha = ccb(a)->p_lcb->handle;
    air_filter = [ha, watch](const AclOut& o, size_t) {
      if (o.handle != ha) return kDeliver;
      watch(o);
      return kDrop;
    };
    return a;
  }

  // An ERTM frame (control field onwards, without FCS) to our channel cid,
  // arriving on the link that channel lives on, with its FCS.
  void frame_to(UINT16 cid, const Bytes& body) {
    Bytes f = {UINT8(body.size() + 2), UINT8((body.size() + 2) >> 8), UINT8(cid), UINT8(cid >> 8)};
    f.insert(f.end(), body.begin(), body.end());
    UINT16 fcs = l2c_fcr_updcrc(0, f.data(), UINT16(f.size()));
    Bytes payload = body;
    payload.push_back(UINT8(fcs));
    payload.push_back(UINT8(fcs >> 8));
    feed(acl(ccb(cid)->p_lcb->handle, cid, payload));
  }

  // An ERTM channel a to b whose receiver b flows off at once; a then
  // writes five SDUs of 100 bytes (pattern seeds 0 to 4), held back.
  void open_to_busy_receiver(UINT16* p_a, UINT16* p_b) {
    use_mode(L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 4000);
    *p_a = open(p_b);
    ASSERT_TRUE(L2CA_FlowControl(*p_b, FALSE));
    pump();
    ASSERT_TRUE(ccb(*p_a)->fcrb.remote_busy);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(L2CAP_DW_SUCCESS, send(*p_a, pattern(100, UINT8(i))));
  }
  // Four SDUs of 100 bytes each way on the channel a-b (a's pattern
  // seeds 0 to 3, b's 0x80 to 0x83); the air loses each side's second
  // I-frame and its first SREJ, so each has an SREJ outstanding while its
  // own frames wait for acknowledgement. What else crosses goes through
  // more (the SREJs lost are not shown).
  void both_ways_losing_a_frame_and_its_srej(UINT16 a, UINT16 b, std::function<Action(const AclOut&)> more) {
    auto iframes_of = std::make_shared<std::map<UINT16, size_t>>();
    auto srejs_of = std::make_shared<std::map<UINT16, size_t>>();
    air_filter = [iframes_of, srejs_of, more](const AclOut& o, size_t) {
      if (is_iframe(o) && (*iframes_of)[o.handle]++ == 1) return kDrop;
      if (sframe_type(o) == L2CAP_FCR_SUP_SREJ && (*srejs_of)[o.handle]++ == 0) return kDrop;
      return more(o);
    };
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(L2CAP_DW_SUCCESS, send(a, pattern(100, UINT8(i))));
      ASSERT_EQ(L2CAP_DW_SUCCESS, send(b, pattern(100, UINT8(0x80 + i))));
    }
    pump();
    ASSERT_TRUE(ccb(a)->fcrb.srej_sent);
    ASSERT_TRUE(ccb(b)->fcrb.srej_sent);
    ASSERT_EQ(2u, srejs_of->size());  // each side sent an SREJ, and lost it
  }
  std::vector<Bytes>& rx(UINT16 cid) { return upper(0).rx[cid]; }
  tL2C_CCB* ccb(UINT16 cid) { return l2cu_find_ccb_by_cid(nullptr, cid); }

  tL2CAP_APPL_INFO cb;
  std::function<Action(const AclOut&, size_t)> impair;
  size_t iframes = 0;
  std::vector<UINT8> sframes;
};

// The links here are A (handle 0x10) and B (0x20), joined by the air; a
// channel opened "to B" runs on link B's block and its peer is the
// channel L2CAP answers on link A.
TEST_F(ChanTest, BasicChannelConnectsConfiguresCarriesDataAndDisconnects) {
  use_mode(L2CAP_FCR_BASIC_MODE, L2CAP_FCR_CHAN_OPT_BASIC, 1000);
  UINT16 b = 0;
  UINT16 a = open(&b);
  ASSERT_NE(0, b);
  EXPECT_EQ(CST_OPEN, ccb(a)->chnl_state);
  EXPECT_EQ(CST_OPEN, ccb(b)->chnl_state);
  EXPECT_EQ(0x07, ccb(a)->config_done);
  EXPECT_EQ(1000, ccb(a)->peer_cfg.mtu);
  for (size_t n : {1, 17, 672, 1000}) {
    EXPECT_EQ(L2CAP_DW_SUCCESS, send(a, pattern(n, 1)));
    EXPECT_EQ(L2CAP_DW_SUCCESS, send(b, pattern(n, 2)));
  }
  pump();
  ASSERT_EQ(4u, rx(b).size());
  ASSERT_EQ(4u, rx(a).size());
  EXPECT_EQ(pattern(1000, 1), rx(b)[3]);
  EXPECT_EQ(pattern(1000, 2), rx(a)[3]);
  // One byte above the peer's MTU is refused and freed.
  EXPECT_EQ(L2CAP_DW_FAILED, send(a, pattern(1001, 3)));

  upper(0).events.clear();
  ASSERT_TRUE(L2CA_DisconnectReq(a));
  pump();
  EXPECT_EQ((std::vector<std::string>{"disc_ind " + std::to_string(b) + " 1", "disc_cfm " + std::to_string(a) + " 0"}),
            upper(0).events);
  EXPECT_EQ(nullptr, ccb(a));
  EXPECT_EQ(nullptr, ccb(b));
}

TEST_F(ChanTest, CrossingDisconnectionsBothComplete) {
  use_mode(L2CAP_FCR_BASIC_MODE, L2CAP_FCR_CHAN_OPT_BASIC, 672);
  UINT16 b = 0;
  UINT16 a = open(&b);
  upper(0).events.clear();
  upper(0).auto_disc_rsp = FALSE;
  ASSERT_TRUE(L2CA_DisconnectReq(a));
  ASSERT_TRUE(L2CA_DisconnectReq(b));
  pump();
  EXPECT_EQ((std::vector<std::string>{"disc_cfm " + std::to_string(b) + " 0", "disc_cfm " + std::to_string(a) + " 0"}),
            upper(0).events);
  EXPECT_EQ(nullptr, ccb(a));
  EXPECT_EQ(nullptr, ccb(b));
}

TEST_F(ChanTest, LinkGoesIdleAfterTheLastChannelUnlessBonding) {
  use_mode(L2CAP_FCR_BASIC_MODE, L2CAP_FCR_CHAN_OPT_BASIC, 672);
  UINT16 b = 0;
  UINT16 a = open(&b);
  tL2C_LCB* p_lb = ccb(a)->p_lcb;
  p_lb->is_bonding = TRUE;
  ASSERT_TRUE(L2CA_DisconnectReq(a));
  pump();
  auto disconnects = [this] {
    std::vector<std::string> out;
    for (auto& p : take_sent())
      if (p.bytes.size() >= 6 && p.bytes[0] == 0x06 && p.bytes[1] == 0x04) out.push_back(hci_test::to_hex(p.bytes));
    return out;
  };
  ASSERT_TRUE(disconnects().empty());
  advance_seconds(5);
  tL2C_LCB* p_la = l2cu_find_lcb_by_handle(kHA);
  ASSERT_NE(nullptr, p_la);
  // Only the link that is not bonding is disconnected by the device
  // manager (reason 0x13).
  std::vector<std::string> sent_disc;
  ASSERT_TRUE(kvl_test::wait_for([&] {
    auto more = disconnects();
    sent_disc.insert(sent_disc.end(), more.begin(), more.end());
    return !sent_disc.empty();
  }));
  EXPECT_EQ((std::vector<std::string>{"06 04 03 10 00 13"}), sent_disc);
  EXPECT_EQ(LST_DISCONNECTING, p_la->link_state);
  EXPECT_EQ(LST_CONNECTED, p_lb->link_state);
}

struct ErtmCase {
  const char* name;
  std::function<L2capFixture::Action(const AclOut&, size_t)> impair;
  size_t expect_srej;  // SREJ and REJ frames that cross the air
  size_t expect_rej;
};

// Under an air that drops, reorders, duplicates and corrupts I-frames,
// every SDU arrives exactly once and in order; one loss is answered with
// SREJ, several with REJ, a lost last frame by the poll alone.
TEST_F(ChanTest, EnhancedRetransmissionDeliversEverySduOnceAndInOrder) {
  using A = L2capFixture::Action;
  const std::vector<ErtmCase> cases = {
      {"clean", nullptr, 0, 0},
      {"one frame lost", [](const AclOut&, size_t k) { return k == 3 ? A::kDrop : A::kDeliver; }, 1, 0},
      {"three frames lost", [](const AclOut&, size_t k) { return k >= 3 && k <= 5 ? A::kDrop : A::kDeliver; }, 0,
       1},
      {"duplicated", [](const AclOut&, size_t k) { return k % 3 == 1 ? A::kDuplicate : A::kDeliver; }, 0, 0},
      // Frame 3 behind frame 4: an SREJ asks for it, the late original fills
      // the gap and the retransmitted copy is dropped as a duplicate.
      {"reordered", [](const AclOut&, size_t k) { return k == 3 ? A::kHold : A::kDeliver; }, 1, 0},
      {"bad FCS", [](const AclOut&, size_t k) { return k == 4 ? A::kCorrupt : A::kDeliver; }, 1, 0},
      // The last of the 34 frames: no later frame shows the gap, so neither
      // SREJ nor REJ; the retransmission timer's poll recovers it.
      {"last frame lost", [](const AclOut&, size_t k) { return k == 33 ? A::kDrop : A::kDeliver; }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_uppers();
    use_mode(L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 4000);
    UINT16 b = 0;
    UINT16 a = open(&b);
    ASSERT_EQ(L2CAP_FCR_ERTM_MODE, L2CA_GetChnlFcrMode(a));
    ASSERT_EQ(L2CAP_FCR_ERTM_MODE, L2CA_GetChnlFcrMode(b));
    iframes = 0;
    sframes.clear();
    impair = c.impair;
    const std::vector<size_t> sizes = {1, 999, 1000, 1001, 2500, 4000, 10, 3333};
    size_t sent = 0;
    for (size_t round = 0; round < 2; ++round)
      for (size_t n : sizes) {
        ASSERT_NE(L2CAP_DW_FAILED, send(a, pattern(n, UINT8(sent++))));
        pump();
      }
    advance_quick(1500);  // retransmission and monitor timers recover the tail
    impair = nullptr;
    ASSERT_EQ(sent, rx(b).size());
    for (size_t i = 0; i < sent; ++i) EXPECT_EQ(pattern(sizes[i % sizes.size()], UINT8(i)), rx(b)[i]) << i;
    size_t srej = 0, rej = 0;
    for (UINT8 t : sframes) {
      if (t == L2CAP_FCR_SUP_SREJ) srej++;
      if (t == L2CAP_FCR_SUP_REJ) rej++;
    }
    EXPECT_EQ(c.expect_srej, srej);
    EXPECT_EQ(c.expect_rej, rej);
    EXPECT_TRUE(ccb(a)->fcrb.waiting_for_ack_q.count == 0);
    ASSERT_TRUE(L2CA_DisconnectReq(a));
    pump();
  }
}

// Up to 49 131 bytes, the most a buffer of the largest pool holds behind
// the headers' room: such a buffer has no room behind the SDU, so its last
// piece goes out in a copy that takes the FCS.
TEST_F(ChanTest, LargeSdusAreSegmentedAndReassembledBothWays) {
  use_mode(L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 49133, GKI_POOL_ID_4);
  UINT16 b = 0;
  UINT16 a = open(&b);
  ASSERT_EQ(L2CAP_FCR_ERTM_MODE, L2CA_GetChnlFcrMode(a));
  for (size_t n : {1, 1000, 1001, 20000, 49131}) {
    ASSERT_NE(L2CAP_DW_FAILED, send(a, pattern(n, 5)));
    pump();
    ASSERT_NE(L2CAP_DW_FAILED, send(b, pattern(n, 6)));
    pump();
    advance_quick(30);
    ASSERT_FALSE(rx(b).empty());
    EXPECT_EQ(pattern(n, 5), rx(b).back()) << n;
    ASSERT_FALSE(rx(a).empty());
    EXPECT_EQ(pattern(n, 6), rx(a).back()) << n;
  }
  EXPECT_EQ(5u, rx(a).size());
  EXPECT_EQ(5u, rx(b).size());
}

// Data both ways, and each side loses a frame of the other's and then its
// own SREJ for it: each has an SREJ outstanding while its own frames wait
// for acknowledgement. The retransmission timer still polls, and the
// answer to the poll brings the lost frames again on both sides.
TEST_F(ChanTest, LostSrejsOnBothSidesAreRecoveredByThePoll) {
  use_mode(L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 4000);
  UINT16 b = 0;
  UINT16 a = open(&b);
  ASSERT_EQ(L2CAP_FCR_ERTM_MODE, L2CA_GetChnlFcrMode(a));
  std::map<UINT16, std::vector<bool>> polls_of;  // by the sending link
  ASSERT_NO_FATAL_FAILURE(both_ways_losing_a_frame_and_its_srej(a, b, [&](const AclOut& o) {
    if (sframe_type(o) != 0xFF) polls_of[o.handle].push_back((o.bytes[8] & L2CAP_FCR_P_BIT) != 0);
    return kDeliver;
  }));
  advance_quick(1500);
  ASSERT_EQ(4u, rx(b).size());
  ASSERT_EQ(4u, rx(a).size());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pattern(100, UINT8(i)), rx(b)[size_t(i)]);
    EXPECT_EQ(pattern(100, UINT8(0x80 + i)), rx(a)[size_t(i)]);
  }
  EXPECT_EQ(2u, polls_of.size());
  for (const auto& [handle, polls] : polls_of)
    EXPECT_NE(polls.end(), std::find(polls.begin(), polls.end(), true)) << "no poll on link " << handle;
  EXPECT_EQ(0u, ccb(a)->fcrb.waiting_for_ack_q.count);
  EXPECT_EQ(0u, ccb(b)->fcrb.waiting_for_ack_q.count);
}

// A receiver that flows off answers with RNR; nothing is lost and the
// data follows once it turns the flow on again.
TEST_F(ChanTest, ReceiverNotReadyHoldsTheSenderBack) {
  UINT16 a = 0, b = 0;
  ASSERT_NO_FATAL_FAILURE(open_to_busy_receiver(&a, &b));
  pump();
  EXPECT_TRUE(rx(b).empty());
  ASSERT_TRUE(L2CA_FlowControl(b, TRUE));
  pump();
  advance_quick(300);
  ASSERT_EQ(5u, rx(b).size());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pattern(100, UINT8(i)), rx(b)[size_t(i)]);
  EXPECT_FALSE(L2CA_FlowControl(0x4A, TRUE));
}

// The receiver turns its flow on again while its own poll (sent as RNR)
// waits for an answer: no S-frame may go out then, so the peer still takes
// it as busy, with no timer of its own running. Once the answer ends the
// wait the receiver polls with RR, and the held data follows.
TEST_F(ChanTest, AReceiverReadyAgainWhileItsPollWaitsTellsThePeerOnceTheWaitEnds) {
  UINT16 a = 0, b = 0;
  ASSERT_NO_FATAL_FAILURE(open_to_busy_receiver(&a, &b));
  // a hears b but b hears nothing of a: b's SDU goes unacknowledged and
  // b's retransmission timer polls, with RNR since it is busy.
  const UINT16 ha = ccb(a)->p_lcb->handle;
  air_filter = [ha](const AclOut& o, size_t) { return o.handle == ha ? kDrop : kDeliver; };
  ASSERT_EQ(L2CAP_DW_SUCCESS, send(b, pattern(60, 0x40)));
  pump();
  advance_quick(250);
  ASSERT_TRUE(ccb(b)->fcrb.wait_ack);
  ASSERT_TRUE(ccb(a)->fcrb.remote_busy);
  ASSERT_TRUE(L2CA_FlowControl(b, TRUE));
  air_filter = [](const AclOut&, size_t) { return kDeliver; };
  // a's answer to the poll reaches b at last: RR, F=1, acknowledging b's
  // SDU.
  frame_to(b, {0x81, 0x01});
  pump();
  EXPECT_FALSE(ccb(a)->fcrb.remote_busy) << "the peer was never told the receiver is ready";
  advance_quick(3000);  // 30 s: long past every timer
  ASSERT_EQ(5u, rx(b).size());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pattern(100, UINT8(i)), rx(b)[size_t(i)]);
  ASSERT_EQ(1u, rx(a).size());
  EXPECT_EQ(0u, ccb(a)->fcrb.waiting_for_ack_q.count);
}

// A peer that never answers: with its maximum of 3 transmissions, the
// retransmission timer's expiry and the next two monitor expiries each
// poll; the fourth expiry disconnects the channel.
TEST_F(ChanTest, MaximumTransmissionsDisconnect) {
  int now = 0;
  std::vector<int> polls, disc;
  UINT16 a = open_to_deaf_peer([&](const AclOut& o) {
    if (sframe_type(o) != 0xFF && (o.bytes[8] & L2CAP_FCR_P_BIT)) polls.push_back(now);
    if (o.bytes.size() >= 9 && o.bytes[6] == 1 && o.bytes[8] == L2CAP_CMD_DISC_REQ) disc.push_back(now);
  });
  ASSERT_NE(0, a);
  upper(0).events.clear();
  send(a, pattern(50, 1));
  pump();
  for (; now < 4500 && disc.empty(); ++now) advance_quick(1);
  // Retransmission timeout 2 s, then the monitor timeout of 12 s each.
  EXPECT_EQ((std::vector<int>{199, 1399, 2599}), polls);
  EXPECT_EQ((std::vector<int>{3799}), disc);
  EXPECT_EQ(nullptr, ccb(a));
  EXPECT_EQ((std::vector<std::string>{"disc_ind " + std::to_string(a) + " 0"}), upper(0).events);
  char want[64];
  std::snprintf(want, sizeof(want), "L2CAP - disconnect_chnl CID: 0x%04x", a);
  EXPECT_TRUE(log.contains(want));
}

// Each end of an ERTM channel on BR/EDR retransmits after 2 s and polls
// every 12 s, also the end that answered the peer's configuration request
// before it sent its own (whose request carries no timeouts).
TEST_F(ChanTest, RetransmissionAndMonitorTimeoutsHoldWhicheverRequestGoesFirst) {
  for (bool initiator_first : {true, false}) {
    for (bool from_initiator : {true, false}) {
      SCOPED_TRACE(std::string(initiator_first ? "initiator" : "acceptor") + " requests first, " +
                   (from_initiator ? "initiator" : "acceptor") + " sends");
      reset_uppers();
      use_mode(L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 4000, 3, 3);
      UpperRecorder& u = upper(0);
      u.auto_cfg_req = FALSE;
      const UINT16 a = L2CA_ErtmConnectReq(kPsm, kB, &u.ertm);
      pump();
      ASSERT_NE(nullptr, ccb(a));
      const UINT16 b = ccb(a)->remote_cid;
      for (UINT16 cid : initiator_first ? std::vector<UINT16>{a, b} : std::vector<UINT16>{b, a}) {
        tL2CAP_CHNL_CFG cfg = u.cfg_req;
        ASSERT_TRUE(L2CA_ConfigReq(cid, &cfg));
        pump();
      }
      ASSERT_EQ(CST_OPEN, ccb(a)->chnl_state);
      ASSERT_EQ(CST_OPEN, ccb(b)->chnl_state);
      const UINT16 sender = from_initiator ? a : b;
      const UINT16 h = ccb(sender)->p_lcb->handle;
      int now = 0;
      std::vector<int> polls;
      air_filter = [&](const AclOut& o, size_t) {
        if (o.handle != h) return kDeliver;
        if (sframe_type(o) != 0xFF && (o.bytes[8] & L2CAP_FCR_P_BIT)) polls.push_back(now);
        return kDrop;
      };
      send(sender, pattern(50, 1));
      pump();
      for (; now < 1500; ++now) advance_quick(1);
      EXPECT_EQ((std::vector<int>{199, 1399}), polls);
      air_filter = nullptr;
      EXPECT_TRUE(L2CA_DisconnectReq(sender));
      pump();
    }
  }
}

// A peer that keeps polling while never answering our poll cannot hold
// the channel open, and its polls cost none of our tries: each is
// answered, and our own monitor timer, brought forward to a second by
// the first, is never put back by the next. Our polls (the retransmission
// timer's, then the monitor's) count against its maximum of 3, and the
// monitor expiry after the third disconnects.
TEST_F(ChanTest, APeerPollingForeverIsDisconnectedAtItsMaximum) {
  int now = 0;
  std::vector<int> our_polls, finals, disc;
  UINT16 a = open_to_deaf_peer([&](const AclOut& o) {
    if (sframe_type(o) != 0xFF && (o.bytes[8] & L2CAP_FCR_P_BIT)) our_polls.push_back(now);
    if (sframe_type(o) != 0xFF && (o.bytes[8] & L2CAP_FCR_F_BIT)) finals.push_back(now);
    if (o.bytes.size() >= 9 && o.bytes[6] == 1 && o.bytes[8] == L2CAP_CMD_DISC_REQ) disc.push_back(now);
  });
  ASSERT_NE(0, a);
  send(a, pattern(50, 1));
  pump();
  for (; now < 200; ++now) advance_quick(1);  // the retransmission timer polls: we wait for F
  ASSERT_NE(nullptr, ccb(a));
  ASSERT_TRUE(ccb(a)->fcrb.wait_ack);
  // The peer polls every 30 ms (RR, P=1, ReqSeq 0: acknowledging nothing).
  std::vector<int> peer_polls;
  for (; now < 1000 && ccb(a); ++now) {
    if (now % 3 == 0) {
      peer_polls.push_back(now);
      frame_to(a, {0x11, 0x00});
      pump();
    }
    advance_quick(1);
  }
  EXPECT_EQ(nullptr, ccb(a));
  // Each of ours a second after the first poll of the peer that follows
  // it (at 201, 303, 405).
  EXPECT_EQ((std::vector<int>{199, 300, 402}), our_polls);
  EXPECT_EQ((std::vector<int>{504}), disc);
  EXPECT_EQ(peer_polls, finals) << "every poll of the peer is answered at once";
  EXPECT_GT(peer_polls.size(), 3u);
}

// The acceptor of a move sends no I-frame until the initiator's poll that
// follows the move. Here its own poll, sent on the old leg for a lost
// frame, is still unanswered: the initiator's poll comes while it waits
// for F, and the answer to its own poll comes on an I-frame (the peer owed
// F while it was moving). Whether that frame acknowledges the lost frame
// or not, the acceptor sends again: the unacknowledged frame and the SDU
// written after the move both go out, and nothing is lost.
TEST_F(ChanTest, MoveAcceptorWaitingForFSendsOnceTheInitiatorHasPolled) {
  struct Case {
    const char* name;
    UINT8 req_seq;                  // of the peer's I-frame with F=1
    std::vector<UINT8> want_tx;     // TxSeq of the I-frames then sent
  };
  const std::vector<Case> cases = {
      {"lost frame acknowledged", 1, {1}},
      {"lost frame not acknowledged", 0, {0, 1}},
  };
  // The move is answered by hand, not by an AMP manager.
  const tL2CAP_AMP_CBACKS amp_cbacks = l2cb.amp_cbacks;
  l2cb.amp_cbacks = {};
  l2cb.amp_registered = TRUE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_uppers();
    use_mode(L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 4000);
    UINT16 b = 0;
    UINT16 a = open(&b);
    ASSERT_NE(nullptr, ccb(a));
    // The peer is played by hand: nothing a sends reaches b.
    const UINT16 ha = ccb(a)->p_lcb->handle;
    std::vector<UINT8> tx;
    air_filter = [&](const AclOut& o, size_t) {
      if (o.handle != ha) return kDeliver;
      if (is_iframe(o)) tx.push_back(UINT8((o.bytes[8] >> 1) & 0x3F));
      return kDrop;
    };
    ASSERT_EQ(L2CAP_DW_SUCCESS, send(a, pattern(100, 1)));
    pump();
    advance_quick(200);  // the retransmission timer polls for the lost frame
    ASSERT_TRUE(ccb(a)->fcrb.wait_ack);
    // The peer moves the channel: request, our final answer, its confirmation.
    const UINT8 icid[] = {UINT8(b), UINT8(b >> 8)};
    feed(acl(ha, 1, sig(L2CAP_CMD_AMP_MOVE_REQ, 0x41, Bytes{icid[0], icid[1], 1})));
    ASSERT_EQ(CST_AMP_MOVING, ccb(a)->chnl_state);
    ASSERT_TRUE(L2CA_AmpMoveChanRsp(a, 0));
    feed(acl(ha, 1, sig(L2CAP_CMD_AMP_MOVE_CFM, 0x42, Bytes{icid[0], icid[1], 0, 0})));
    ASSERT_EQ(CST_OPEN, ccb(a)->chnl_state);
    frame_to(a, {0x11, 0x00});  // the initiator's poll: RR, P=1, ReqSeq 0
    ASSERT_EQ(L2CAP_DW_SUCCESS, send(a, pattern(200, 2)));
    pump();
    tx.clear();
    // The peer's SDU on an I-frame with F=1: TxSeq 0, ReqSeq as the case says.
    Bytes i_frame = {0x80, c.req_seq};
    const Bytes data = pattern(50, 3);
    i_frame.insert(i_frame.end(), data.begin(), data.end());
    frame_to(a, i_frame);
    advance_quick(50);
    ASSERT_EQ(1u, rx(a).size());
    EXPECT_EQ(data, rx(a)[0]);
    EXPECT_EQ(c.want_tx, tx);
    EXPECT_FALSE(ccb(a)->fcrb.remote_busy);
    air_filter = nullptr;
    ASSERT_TRUE(L2CA_DisconnectReq(a));
    pump();
  }
  l2cb.amp_registered = FALSE;
  l2cb.amp_cbacks = amp_cbacks;
}

// Our poll waits for its F while the peer, waiting for the F of its own
// poll, polls us too: with data both ways and a loss each way, each side
// answers the other's poll meanwhile. Our answer asks again for the frame
// we miss (SREJ F=1, or RR F=1 after a REJ), and the peer sends it with
// F=0, since the F it owed went on its answer. Whatever order the peer's
// poll, our poll's answer and the frames come in, the frames are taken
// while we wait, their ReqSeq acknowledges our frame, and the wait ends
// only with the F.
TEST_F(ChanTest, FramesThatComeWhileOurPollWaitsAreTaken) {
  enum Step { kPeerPolls, kPeerAcks, kAskedFrames, kAskedFramesWithF, kFinal };
  struct Case {
    const char* name;
    std::vector<UINT8> lost;     // of the peer's frames 1 to 3
    std::vector<Step> steps;     // the peer's, after our poll
    UINT8 answer;                // our answer to the peer's poll
    UINT8 answer_req_seq;
    bool still_waiting;          // no F came
    std::vector<UINT8> want_tx;  // TxSeq of our I-frames sent after the steps
  };
  const std::vector<Case> cases = {
      {"SREJ F=1 answers the peer's poll, then the asked frame",
       {1}, {kPeerPolls, kAskedFrames}, L2CAP_FCR_SUP_SREJ, 1, true, {}},
      {"the asked frame, then the peer's poll", {1}, {kAskedFrames, kPeerPolls}, L2CAP_FCR_SUP_RR, 4, true, {}},
      {"the peer's poll, the asked frame, then our poll's answer",
       {1}, {kPeerPolls, kAskedFrames, kFinal}, L2CAP_FCR_SUP_SREJ, 1, false, {}},
      {"our poll's answer, then the asked frame", {1}, {kFinal, kAskedFrames}, 0xFF, 0, false, {0}},
      {"the asked frame carries the F", {1}, {kPeerPolls, kAskedFramesWithF}, L2CAP_FCR_SUP_SREJ, 1, false, {}},
      {"REJ: RR F=1 answers the peer's poll, then the frames again",
       {1, 2}, {kPeerPolls, kAskedFrames}, L2CAP_FCR_SUP_RR, 1, true, {}},
      {"REJ: the frames again, then the peer's poll", {1, 2}, {kAskedFrames, kPeerPolls}, L2CAP_FCR_SUP_RR, 4, true, {}},
      {"an RR without F acknowledges our frame, then the peer's poll and the asked frame",
       {1}, {kPeerAcks, kPeerPolls, kAskedFrames}, L2CAP_FCR_SUP_SREJ, 1, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_uppers();
    use_mode(L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 4000, 3, 3);
    UINT16 b = 0;
    UINT16 a = open(&b);
    ASSERT_NE(nullptr, ccb(a));
    // The peer is played by hand: nothing a sends reaches b.
    const UINT16 ha = ccb(a)->p_lcb->handle;
    std::vector<UINT16> s_sent;  // a's S-frames' control fields
    std::vector<UINT8> tx;       // a's I-frames' TxSeq
    air_filter = [&](const AclOut& o, size_t) {
      if (o.handle != ha) return kDeliver;
      if (is_iframe(o)) tx.push_back(UINT8((o.bytes[8] >> 1) & 0x3F));
      if (sframe_type(o) != 0xFF) s_sent.push_back(UINT16(o.bytes[8] | o.bytes[9] << 8));
      return kDrop;
    };
    auto peer_iframe = [&](UINT8 tx_seq, bool f, UINT8 req_seq) {
      Bytes body = {UINT8(tx_seq << 1 | (f ? 0x80 : 0)), req_seq};
      const Bytes d = pattern(40, UINT8(0x10 + tx_seq));
      body.insert(body.end(), d.begin(), d.end());
      frame_to(a, body);
      pump();
    };
    ASSERT_EQ(L2CAP_DW_SUCCESS, send(a, pattern(100, 1)));  // our frame 0, lost
    pump();
    // The peer's frames 0 to 3, some lost: a asks for them by SREJ or REJ
    // (lost too).
    for (UINT8 k = 0; k <= 3; ++k)
      if (std::find(c.lost.begin(), c.lost.end(), k) == c.lost.end()) peer_iframe(k, false, 0);
    ASSERT_EQ(c.lost.size() == 1, ccb(a)->fcrb.srej_sent);
    ASSERT_EQ(c.lost.size() > 1, ccb(a)->fcrb.rej_sent);
    advance_quick(200);  // our retransmission timer polls for frame 0
    ASSERT_TRUE(ccb(a)->fcrb.wait_ack);
    ASSERT_EQ(1, ccb(a)->fcrb.num_tries);
    s_sent.clear();
    tx.clear();
    UINT8 peer_req = 0;  // what the peer's frames acknowledge of ours
    for (Step s : c.steps) {
      switch (s) {
        case kPeerPolls:  // RR, P=1
          frame_to(a, {0x11, peer_req});
          pump();
          break;
        case kPeerAcks:  // RR, ReqSeq 1: it acknowledges our frame 0 at once
          frame_to(a, {0x01, 0x01});
          pump();
          peer_req = 1;
          EXPECT_EQ(0u, ccb(a)->fcrb.waiting_for_ack_q.count);
          break;
        case kAskedFrames:  // ReqSeq 1: they acknowledge our frame 0
        case kAskedFramesWithF:
          for (size_t i = 0; i < c.lost.size(); ++i) peer_iframe(c.lost[i], s == kAskedFramesWithF && i == 0, 1);
          if (c.lost.size() > 1) peer_iframe(3, false, 1);  // after a REJ all from the first lost come again
          peer_req = 1;
          break;
        case kFinal:  // RR, F=1: the answer to our poll
          frame_to(a, {0x81, peer_req});
          pump();
          break;
      }
    }
    ASSERT_NE(nullptr, ccb(a)) << "no try was used up";
    // Every SDU of the peer's once, in order.
    ASSERT_EQ(4u, rx(a).size());
    for (UINT8 k = 0; k <= 3; ++k) EXPECT_EQ(pattern(40, UINT8(0x10 + k)), rx(a)[k]) << int(k);
    EXPECT_EQ(4, ccb(a)->fcrb.next_seq_expected);
    EXPECT_FALSE(ccb(a)->fcrb.srej_sent);
    EXPECT_FALSE(ccb(a)->fcrb.rej_sent);
    EXPECT_EQ(c.still_waiting, bool(ccb(a)->fcrb.wait_ack));
    // Our answer to the peer's poll: F=1, no P, asking for what was missed
    // at the time.
    std::vector<UINT16> finals;
    for (UINT16 ctl : s_sent)
      if (ctl & L2CAP_FCR_F_BIT) finals.push_back(ctl);
    if (c.answer == 0xFF) {
      EXPECT_TRUE(finals.empty());
    } else {
      ASSERT_EQ(1u, finals.size());
      EXPECT_EQ(c.answer, (finals[0] >> 2) & 3);
      EXPECT_EQ(c.answer_req_seq, finals[0] >> 8);
      EXPECT_FALSE(finals[0] & L2CAP_FCR_P_BIT);
    }
    // Frames taken are acknowledged (in the answer, an RR, or on the timer).
    advance_quick(30);
    EXPECT_EQ(4, ccb(a)->fcrb.last_ack_sent);
    // The frames' ReqSeq 1 acknowledged our frame 0: it is sent again
    // only when an F came before them.
    EXPECT_EQ(c.want_tx, tx);
    EXPECT_EQ(0u, ccb(a)->fcrb.waiting_for_ack_q.count);
    air_filter = nullptr;
    ASSERT_TRUE(L2CA_DisconnectReq(a));
    pump();
  }
}

// The same between two sides of this stack: data both ways, each side
// loses a frame of the other's and its SREJ for it, and both
// retransmission timers poll at once; a's poll is lost. b's poll reaches
// a while a waits, a answers SREJ F=1, which ends b's wait, and b sends
// the frame a asked for with F=0: a takes it at once, still waiting, and
// both streams then complete without using up the tries.
TEST_F(ChanTest, BothSidesWaitingForFTakeTheFramesTheyAskedFor) {
  use_mode(L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 4000, 3, 3);
  UINT16 b = 0;
  UINT16 a = open(&b);
  ASSERT_EQ(L2CAP_FCR_ERTM_MODE, L2CA_GetChnlFcrMode(a));
  const UINT16 ha = ccb(a)->p_lcb->handle;
  std::map<UINT16, size_t> polls_of;  // by the sending link
  std::vector<UINT16> a_finals;
  ASSERT_NO_FATAL_FAILURE(both_ways_losing_a_frame_and_its_srej(a, b, [&](const AclOut& o) {
    if (sframe_type(o) == 0xFF) return kDeliver;
    if (o.handle == ha && (o.bytes[8] & L2CAP_FCR_F_BIT)) a_finals.push_back(UINT16(o.bytes[8] | o.bytes[9] << 8));
    if ((o.bytes[8] & L2CAP_FCR_P_BIT) && polls_of[o.handle]++ == 0 && o.handle == ha) return kDrop;
    return kDeliver;
  }));
  ASSERT_EQ(1u, rx(a).size());  // frames 2 and 3 held for 1
  while (polls_of.size() < 2) advance_quick(1);
  // Both polled in one tick: b's poll found a waiting for F.
  ASSERT_EQ(1u, a_finals.size());
  EXPECT_EQ(L2CAP_FCR_SUP_SREJ, (a_finals[0] >> 2) & 3);
  EXPECT_EQ(1, a_finals[0] >> 8);
  EXPECT_TRUE(ccb(a)->fcrb.wait_ack);
  ASSERT_EQ(4u, rx(a).size()) << "the frame a asked for came while it waited and was dropped";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pattern(100, UINT8(0x80 + i)), rx(a)[size_t(i)]);
  advance_quick(1500);
  ASSERT_NE(nullptr, ccb(a));
  ASSERT_NE(nullptr, ccb(b));
  ASSERT_EQ(4u, rx(b).size());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pattern(100, UINT8(i)), rx(b)[size_t(i)]);
  EXPECT_EQ(4u, rx(a).size());
  for (UINT16 cid : {a, b}) {
    EXPECT_FALSE(ccb(cid)->fcrb.wait_ack);
    EXPECT_EQ(0u, ccb(cid)->fcrb.waiting_for_ack_q.count);
  }
}

// In basic mode an SDU above the MTU we announced is dropped, not given to
// the user.
TEST_F(ChanTest, BasicModeSduAboveOurMtuIsDropped) {
  use_mode(L2CAP_FCR_BASIC_MODE, L2CAP_FCR_CHAN_OPT_BASIC, 1000);
  UINT16 b = 0;
  UINT16 a = open(&b);
  ASSERT_NE(0, a);
  const UINT16 hb = ccb(b)->p_lcb->handle;
  feed(acl(hb, b, pattern(1001, 1)));
  EXPECT_TRUE(rx(b).empty());
  EXPECT_TRUE(log.contains("larger than our MTU: 1000, dropped"));
  feed(acl(hb, b, pattern(1000, 2)));
  ASSERT_EQ(1u, rx(b).size());
  EXPECT_EQ(pattern(1000, 2), rx(b)[0]);
}

// The peer reconfigures an open channel: writes meanwhile are held, not
// dropped; the stack sends its own configuration request, so both
// directions complete and the channel opens again and carries them.
TEST_F(ChanTest, PeerReconfigurationKeepsWritesAndCompletesBothDirections) {
  for (UINT8 mode : {L2CAP_FCR_BASIC_MODE, L2CAP_FCR_ERTM_MODE}) {
    SCOPED_TRACE(int(mode));
    reset_uppers();
    use_mode(mode, mode == L2CAP_FCR_BASIC_MODE ? L2CAP_FCR_CHAN_OPT_BASIC : L2CAP_FCR_CHAN_OPT_ERTM, 1000);
    UINT16 b = 0;
    UINT16 a = open(&b);
    ASSERT_NE(nullptr, ccb(a));
    ASSERT_EQ(CST_OPEN, ccb(a)->chnl_state);
    // The peer's request: MTU 900 (and the mode, for ERTM).
    const Bytes req = mode == L2CAP_FCR_ERTM_MODE
                          ? Bytes{UINT8(a), UINT8(a >> 8), 0, 0, L2CAP_CFG_TYPE_MTU, 2, 0x84, 0x03,
                                  L2CAP_CFG_TYPE_FCR, 9, 3, 10, 20, 0, 0, 0, 0, 0xE8, 0x03}
                          : Bytes{UINT8(a), UINT8(a >> 8), 0, 0, L2CAP_CFG_TYPE_MTU, 2, 0x84, 0x03};
    feed(acl(ccb(a)->p_lcb->handle, 1, sig(L2CAP_CMD_CONFIG_REQ, 0x77, req)));
    ASSERT_EQ(CST_CONFIG, ccb(a)->chnl_state);
    EXPECT_EQ(L2CAP_DW_SUCCESS, send(a, pattern(300, 7)));
    EXPECT_EQ(L2CAP_DW_SUCCESS, send(a, pattern(800, 8)));
    pump();
    advance_quick(30);
    EXPECT_EQ(CST_OPEN, ccb(a)->chnl_state);
    EXPECT_EQ(CST_OPEN, ccb(b)->chnl_state);
    EXPECT_EQ(0x07, ccb(a)->config_done);
    EXPECT_EQ(0x07, ccb(b)->config_done);
    ASSERT_EQ(2u, rx(b).size());
    EXPECT_EQ(pattern(300, 7), rx(b)[0]);
    EXPECT_EQ(pattern(800, 8), rx(b)[1]);
    // No configuration time-out ends it later.
    advance_seconds(31);
    ASSERT_NE(nullptr, ccb(a));
    EXPECT_EQ(CST_OPEN, ccb(a)->chnl_state);
    ASSERT_TRUE(L2CA_DisconnectReq(a));
    pump();
  }
}

// A write that no state could carry is refused, never reported as sent.
TEST_F(ChanTest, WritesTheChannelCannotCarryAreRefused) {
  use_mode(L2CAP_FCR_BASIC_MODE, L2CAP_FCR_CHAN_OPT_BASIC, 1000);
  upper(0).auto_cfg_req = FALSE;
  UINT16 a = L2CA_ConnectReq(kPsm, kB);
  ASSERT_NE(0, a);
  EXPECT_EQ(L2CAP_DW_FAILED, send(a, pattern(10, 1)));  // the connection request is out
  pump();
  ASSERT_EQ(CST_CONFIG, ccb(a)->chnl_state);
  EXPECT_EQ(L2CAP_DW_FAILED, send(a, pattern(10, 2)));  // our configuration not accepted yet
  EXPECT_TRUE(log.contains("cannot send in state: CONFIG"));
}

TEST_F(ChanTest, StreamingDeliversInOrderAndDropsWhatIsLost) {
  use_mode(L2CAP_FCR_STREAM_MODE, L2CAP_FCR_CHAN_OPT_STREAM, 4000);
  UINT16 b = 0;
  UINT16 a = open(&b);
  ASSERT_EQ(L2CAP_FCR_STREAM_MODE, L2CA_GetChnlFcrMode(a));
  // The second SDU's first segment is lost: that SDU is dropped whole.
  impair = [](const AclOut&, size_t k) { return k == 2 ? L2capFixture::kDrop : L2capFixture::kDeliver; };
  for (int i = 0; i < 4; ++i) {
    send(a, pattern(1500, UINT8(i)));
    pump();
  }
  ASSERT_EQ(3u, rx(b).size());
  EXPECT_EQ(pattern(1500, 0), rx(b)[0]);
  EXPECT_EQ(pattern(1500, 2), rx(b)[1]);
  EXPECT_EQ(pattern(1500, 3), rx(b)[2]);
  // No S-frame ever crosses in streaming mode; one that arrives is dropped.
  EXPECT_TRUE(sframes.empty());
  tL2C_CCB* p_b = ccb(b);
  // An RR with a good frame check sequence.
  Bytes f = {0x04, 0x00, UINT8(b), UINT8(b >> 8), 0x01, 0x01};
  UINT16 fcs = l2c_fcr_updcrc(0, f.data(), UINT16(f.size()));
  Bytes s = {0x01, 0x01, UINT8(fcs), UINT8(fcs >> 8)};
  feed(acl(p_b->p_lcb == l2cu_find_lcb_by_handle(kHA) ? kHA : kHB, b, s));
  EXPECT_TRUE(log.contains("BAD S-frame in streaming mode"));
}

// A writer that queues a long run of SDUs at once, before the controller
// has taken any, while other users hold much of the ACL pool: the pool is
// nearly all in use. Streaming mode keeps no copies waiting for an
// acknowledgement, so sending is what frees buffers; the queue must drain
// whole rather than wait for room only its own sending makes.
TEST_F(ChanTest, StreamingDrainsItsQueueWhenTheAclPoolIsNearlyFull) {
  use_mode(L2CAP_FCR_STREAM_MODE, L2CAP_FCR_CHAN_OPT_STREAM, 4000, GKI_POOL_ID_4);
  UINT16 b = 0;
  UINT16 a = open(&b);
  ASSERT_EQ(L2CAP_FCR_STREAM_MODE, L2CA_GetChnlFcrMode(a));
  std::vector<void*> held;
  while (GKI_poolutilization(HCI_ACL_POOL_ID) < 50) held.push_back(GKI_getpoolbuf(HCI_ACL_POOL_ID));
  int written = 0;
  while (GKI_poolutilization(HCI_ACL_POOL_ID) <= L2CAP_FCR_MAX_POOL_UTIL) {
    UINT8 r = send(a, pattern(1000, UINT8(written++)));
    ASSERT_NE(L2CAP_DW_FAILED, r);
    if (r == L2CAP_DW_CONGESTED) break;
  }
  for (int round = 0; round < 20 && rx(b).size() < size_t(written); ++round) pump();
  for (void* p : held) GKI_freebuf(p);
  ASSERT_EQ(size_t(written), rx(b).size());
  for (int i = 0; i < written; ++i) EXPECT_EQ(pattern(1000, UINT8(i)), rx(b)[size_t(i)]) << i;
  EXPECT_TRUE(GKI_queue_is_empty(&ccb(a)->xmit_hold_q));
}

// Frames that break the rules of enhanced retransmission: each is refused
// as the standard says, nothing is read past the frame, and the channel
// is disconnected where the sequence can no longer be trusted.
TEST_F(ChanTest, EnhancedRetransmissionRefusesBadFrames) {
  struct Case {
    const char* name;
    Bytes frame;       // control field onwards, without FCS
    bool disconnects;
    const char* log;
  };
  const Case cases[] = {
      {"ReqSeq beyond the frames sent", {0x01, 0x05}, true, "L2CAP eRTM Frame BAD Req_Seq"},
      {"SDU larger than the MTU", {0x00, 0x40, 0xA1, 0x0F, 1, 2, 3}, true, "SAR - SDU len: 4001  larger than MTU: 4000"},
      {"continuation without start", {0x00, 0xC0, 1, 2, 3}, true, "SAR - got unexpected cont or end SDU"},
      {"start too short", {0x00, 0x40, 0x01}, true, "SAR start packet too short: 1"},
      {"end overrunning its SDU", {}, true, "SAR - SDU len exceeded"},
      {"frame shorter than its control field", {0x00}, false, "Len too short"},
      {"S-frame with a payload", {0x01, 0x00, 0xEE}, false, "Incorrect S-frame Length (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_uppers();
    log.clear();
    use_mode(L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 4000);
    UINT16 b = 0;
    UINT16 a = open(&b);
    ASSERT_NE(nullptr, ccb(b));
    auto frame_to_b = [&](const Bytes& body) { frame_to(b, body); };
    if (std::string(c.name) == "end overrunning its SDU") {
      frame_to_b({0x00, 0x40, 0x05, 0x00, 1, 2, 3});  // start of a 5-byte SDU, TxSeq 0
      frame_to_b({0x02, 0x80, 4, 5, 6});              // end, TxSeq 1: 6 bytes
    } else {
      frame_to_b(c.frame);
    }
    pump();
    EXPECT_EQ(c.disconnects, ccb(b) == nullptr);
    EXPECT_TRUE(log.contains(c.log)) << c.log;
    if (ccb(a)) {
      ASSERT_TRUE(L2CA_DisconnectReq(a));
      pump();
    }
  }
}

struct ModeCase {
  const char* name;
  UINT8 mode, allowed;            // the side that connects
  UINT8 peer_mode, peer_allowed;  // the side that accepts
  UINT32 peer_features;           // what the links report of the peer
  UINT8 expect;                   // working mode, or 0xFF: no channel
};

// Mode negotiation: our preference against the peer's, what the peer
// supports, refusals and the renegotiation that follows.
TEST_F(ChanTest, ModeNegotiation) {
  const UINT8 E = L2CAP_FCR_ERTM_MODE, S = L2CAP_FCR_STREAM_MODE, B = L2CAP_FCR_BASIC_MODE;
  const UINT8 oE = L2CAP_FCR_CHAN_OPT_ERTM, oS = L2CAP_FCR_CHAN_OPT_STREAM, oB = L2CAP_FCR_CHAN_OPT_BASIC;
  const ModeCase cases[] = {
      {"ERTM both", E, oE, E, oE, 0xB8, E},
      {"streaming both", S, oS, S, oS, 0xB8, S},
      {"ERTM preferred, peer basic only", E, UINT8(oE | oB), B, oB, 0x00, B},
      {"ERTM preferred, the peer's service basic only", E, UINT8(oE | oB), B, oB, 0xB8, B},
      {"the peer prefers ERTM, our service basic only", B, oB, E, UINT8(oE | oB), 0xB8, B},
      {"ERTM only, peer without ERTM", E, oE, B, oB, 0x00, 0xFF},
      {"streaming preferred, peer without streaming", S, UINT8(oS | oE), E, oE, 0x88, E},
      {"streaming refused by the peer, renegotiated to ERTM", S, UINT8(oS | oE), E, oE, 0xB8, E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_uppers();
    for (auto& l : l2cb.lcb_pool)
      if (l.in_use) l.peer_ext_fea = c.peer_features;
    use_mode(c.mode, c.allowed, 1000);
    UpperRecorder& u = upper(0);
    tL2CAP_ERTM_PARAMS mine = u.ertm;
    u.ertm = {c.peer_mode, c.peer_allowed, 0xFF, 0xFF, 0xFF, 0xFF};
    UINT16 a = L2CA_ErtmConnectReq(kPsm, kB, &mine);
    ASSERT_NE(0, a);
    pump();
    tL2C_CCB* p_a = ccb(a);
    if (c.expect == 0xFF) {
      EXPECT_EQ(nullptr, p_a);
      ASSERT_FALSE(u.events.empty());
      EXPECT_EQ("connect_cfm " + std::to_string(a) + " 255", u.events.front());
      continue;
    }
    ASSERT_NE(nullptr, p_a);
    EXPECT_EQ(CST_OPEN, p_a->chnl_state);
    EXPECT_EQ(c.expect, L2CA_GetChnlFcrMode(a));
    UINT16 b = p_a->remote_cid;
    EXPECT_EQ(c.expect, L2CA_GetChnlFcrMode(b));
    ASSERT_TRUE(L2CA_DisconnectReq(a));
    pump();
  }
}

// Channel priorities: a high-priority channel is served before a low one
// on the same link.
TEST_F(ChanTest, HighPriorityChannelIsServedFirst) {
  use_mode(L2CAP_FCR_BASIC_MODE, L2CAP_FCR_CHAN_OPT_BASIC, 672);
  UINT16 b1 = 0, b2 = 0;
  UINT16 a1 = open(&b1);
  UINT16 a2 = open(&b2);
  ASSERT_TRUE(L2CA_SetTxPriority(a2, L2CAP_CHNL_PRIORITY_HIGH));
  // The controller has no buffer free while both queue.
  auto_complete = false;
  l2cb.ctrl_xmit_window = 0;
  send(a1, pattern(10, 1));
  send(a2, pattern(10, 2));
  take_acl();
  l2cb.ctrl_xmit_window = 1;
  l2c_link_check_send_pkts(ccb(a1)->p_lcb, nullptr, nullptr);
  auto out = take_acl();
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(b2, UINT16(out[0].bytes[6] | (out[0].bytes[7] << 8)));
  EXPECT_FALSE(L2CA_SetTxPriority(0x4A, 0));
}

}  // namespace
