// AVCTP's control channel over a real L2CAP channel between two simulated
// links: while L2CAP reports congestion every packet waits in the link's
// queue, fragments included; when it is over they leave in the order they
// were sent, and the connection hears of congestion on, then off; the
// channel congested again by the draining itself. And an
// incoming control channel from a peer whose link is still opening.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack/avct/avct_int.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/sdp/testing/sdp_test_util.h"

namespace {

using sdp_test::Bytes;
using sdp_test::kB;

std::vector<int> g_events;
void ctrl(UINT8, UINT8 event, UINT16, BD_ADDR*) { g_events.push_back(event); }
void on_msg(UINT8, UINT8, UINT8, BT_HDR* p) { GKI_freebuf(p); }

// SDP's fixture for its plain L2CAP channel: AVCTP's link is put on its
// end cid_, and what AVCTP writes arrives at tcid_.
class AvctCong : public sdp_test::SdpFixture {
 protected:
  void SetUp() override {
    SdpFixture::SetUp();
    g_events.clear();
    AVCT_Register(48, 335, 0);
    tAVCT_LCB* l = avct_lcb_alloc(kB);
    ASSERT_NE(nullptr, l);
    l->state = AVCT_LCB_OPEN_ST;
    l->ch_state = AVCT_CH_OPEN;
    l->ch_lcid = cid_;
    l->peer_mtu = 48;
    tAVCT_CC cc{ctrl, on_msg, 0x110E, AVCT_ACP, AVCT_TARGET};
    ASSERT_EQ(AVCT_SUCCESS, AVCT_CreateConn(&handle_, &cc, kB));
    avct_cb.ccb[handle_].p_lcb = l;
    lcb_ = l;
  }
  void TearDown() override {
    for (tAVCT_CCB& c : avct_cb.ccb) c = tAVCT_CCB{};
    avct_lcb_dealloc(lcb_, nullptr);
    SdpFixture::TearDown();
  }
  void send(UINT8 label, size_t len, UINT16 channel = AVCT_DATA_CTRL, UINT16 want = AVCT_SUCCESS) {
    auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(1));
    ASSERT_NE(nullptr, p);
    p->offset = AVCT_MSG_OFFSET;
    p->len = UINT16(len);
    p->layer_specific = channel;
    std::memset(bt_hdr_data(p), label, len);
    ASSERT_EQ(want, AVCT_MsgReq(handle_, label, AVCT_CMD, p));
  }
  // The AVCTP header of each packet: its first byte, and the number of
  // packets from a start packet.
  static std::vector<std::string> heads(const std::vector<Bytes>& pkts) {
    std::vector<std::string> out;
    for (const Bytes& b : pkts) {
      std::string s = std::to_string(b[0] >> 4) + "/" + std::to_string((b[0] >> 2) & 3);
      if (((b[0] >> 2) & 3) == 1) s += "/" + std::to_string(b[1]);
      out.push_back(s + ":" + std::to_string(b.size()));
    }
    return out;
  }

  UINT8 handle_ = 0;
  tAVCT_LCB* lcb_ = nullptr;
};

TEST_F(AvctCong, QueuedWhileCongestedAndSentInOrderAfter) {
  avct_l2c_appl.pL2CA_CongestionStatus_Cb(cid_, TRUE);
  EXPECT_EQ((std::vector<int>{AVCT_CONG_IND_EVT}), g_events);
  send(1, 100);  // start, continue, end at MTU 48
  send(2, 10);
  send(3, 46);  // start, end
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(6u, lcb_->tx_q.count);
  avct_l2c_appl.pL2CA_CongestionStatus_Cb(cid_, FALSE);
  EXPECT_EQ((std::vector<std::string>{"1/1/3:48", "1/2:48", "1/3:10", "2/0:13", "3/1/2:48", "3/3:3"}),
            heads(sent()));
  EXPECT_EQ(0u, lcb_->tx_q.count);
  EXPECT_EQ((std::vector<int>{AVCT_CONG_IND_EVT, AVCT_UNCONG_IND_EVT}), g_events);
  // Not congested: straight out; a browsing message is refused and freed,
  // never put on the control channel.
  drain_tasks();
  const UINT16 free_before = GKI_poolfreecount(1);
  send(5, 3, AVCT_DATA_BROWSE, AVCT_BAD_HANDLE);
  drain_tasks();
  EXPECT_EQ(free_before, GKI_poolfreecount(1));
  send(4, 3);
  EXPECT_EQ((std::vector<std::string>{"4/0:6"}), heads(sent()));
}

// A message longer than the peer's MTU leaves in fragments, each in a
// buffer of its own. At MTUs where a fragment fills its pool's buffers to
// the byte, the fragment must still fit: every buffer comes back intact to
// its pool and the peer gets the message's bytes.
TEST_F(AvctCong, FragmentsFitTheirBuffersAtEveryPoolBoundary) {
  struct Row {
    UINT16 mtu;
    UINT8 pool;  // of the message
  } rows[] = {{265, 1}, {264, 1}, {266, 1}, {637, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mtu);
    lcb_->peer_mtu = r.mtu;
    drain_tasks();  // the set-up's commands are freed by the HCI task meanwhile
    const UINT16 free1 = GKI_poolfreecount(1), free2 = GKI_poolfreecount(2);
    auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(r.pool));
    ASSERT_NE(nullptr, p);
    p->offset = AVCT_MSG_OFFSET;
    p->len = UINT16(GKI_get_pool_bufsize(r.pool) - BT_HDR_SIZE - AVCT_MSG_OFFSET);
    ASSERT_GT(p->len, r.mtu - 3);
    Bytes msg(p->len);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = UINT8(i * 7 + 1);
    std::memcpy(bt_hdr_data(p), msg.data(), msg.size());
    ASSERT_EQ(AVCT_SUCCESS, AVCT_MsgReq(handle_, 9, AVCT_CMD, p));
    Bytes got;
    for (const Bytes& b : sent()) {
      ASSERT_LE(b.size(), r.mtu);
      const UINT8 type = (b[0] >> 2) & 3;
      size_t hdr = type == 1 ? 4 : type == 0 ? 3 : 1;
      got.insert(got.end(), b.begin() + long(hdr), b.end());
    }
    EXPECT_EQ(msg, got);
    drain_tasks();
    EXPECT_EQ(free1, GKI_poolfreecount(1));
    EXPECT_EQ(free2, GKI_poolfreecount(2));
  }
}

// L2CAP itself congests the channel: AVCTP's registration owns it, the
// controller takes nothing (window 0) and L2CAP holds at most two packets.
// The third write congests it; later messages wait in AVCTP's queue. When
// two packets leave, L2CAP reports the end of congestion and AVCTP drains
// its queue until a write congests the channel again: the connection hears
// 4 (again) and then 5, the rest stays queued, and when the channel clears
// for good everything has gone out once, in the order sent.
TEST_F(AvctCong, CongestedAgainWhileDraining) {
  tL2C_CCB* ccb = l2cu_find_ccb_by_cid(nullptr, cid_);
  ASSERT_NE(nullptr, ccb);
  tL2C_RCB* const fixture_rcb = ccb->p_rcb;
  ccb->p_rcb = l2cu_find_rcb_by_psm(AVCT_PSM);
  ASSERT_NE(nullptr, ccb->p_rcb);
  ccb->buff_quota = 2;
  const UINT16 window = l2cb.ctrl_xmit_window;
  l2cb.ctrl_xmit_window = 0;
  for (UINT8 label = 1; label <= 6; ++label) send(label, 10);
  EXPECT_EQ((std::vector<int>{AVCT_CONG_IND_EVT}), g_events);
  EXPECT_TRUE(lcb_->cong);
  EXPECT_EQ(3u, ccb->xmit_hold_q.count);
  EXPECT_EQ(3u, lcb_->tx_q.count);

  // Two packets leave: one in L2CAP's hold queue, under half the quota.
  l2cb.ctrl_xmit_window = 2;
  l2c_link_check_send_pkts(ccb->p_lcb, nullptr, nullptr);
  EXPECT_EQ((std::vector<int>{AVCT_CONG_IND_EVT, AVCT_CONG_IND_EVT, AVCT_UNCONG_IND_EVT}), g_events);
  EXPECT_TRUE(lcb_->cong);
  EXPECT_EQ(1u, lcb_->tx_q.count);  // packet 6 waits for the next report
  EXPECT_EQ(3u, ccb->xmit_hold_q.count);

  g_events.clear();
  l2cb.ctrl_xmit_window = window;
  std::vector<Bytes> out = sent();  // the air takes everything
  EXPECT_EQ((std::vector<std::string>{"1/0:13", "2/0:13", "3/0:13", "4/0:13", "5/0:13", "6/0:13"}), heads(out));
  EXPECT_EQ((std::vector<int>{AVCT_UNCONG_IND_EVT}), g_events);
  EXPECT_FALSE(lcb_->cong);
  EXPECT_EQ(0u, lcb_->tx_q.count);
  ccb->p_rcb = fixture_rcb;
}

// The peer opens its own control channel while ours (kOurs) is still
// opening: a connection that lets an incoming channel take over (0x04)
// makes ours the conflict channel and the peer's the link's channel; our
// channel's success is then disconnected, its failure only forgotten.
// Without 0x04, or once the channel is open, the peer's is refused.
TEST_F(AvctCong, ConflictingIncomingChannel) {
  constexpr UINT16 kOurs = 0x0077, kPeers = 0x0078;
  struct Case {
    const char* what;
    UINT8 control, ch_state;
    UINT16 cfm_result;
    bool taken;
  } cases[] = {
      {"takes over, ours succeeds", AVCT_TARGET | AVCT_PASSIVE, AVCT_CH_CONN, L2CAP_CONN_OK, true},
      {"takes over, ours fails", AVCT_TARGET | AVCT_PASSIVE, AVCT_CH_CONN, L2CAP_CONN_NO_RESOURCES, true},
      {"no take-over bit", AVCT_TARGET, AVCT_CH_CONN, L2CAP_CONN_OK, false},
      {"channel already open", AVCT_TARGET | AVCT_PASSIVE, AVCT_CH_OPEN, L2CAP_CONN_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_events.clear();
    avct_cb.ccb[handle_].cc.control = c.control;
    lcb_->state = c.ch_state == AVCT_CH_OPEN ? AVCT_LCB_OPEN_ST : AVCT_LCB_OPENING_ST;
    lcb_->ch_state = c.ch_state;
    lcb_->ch_lcid = kOurs;
    lcb_->ch_flags = 0;
    lcb_->conflict_lcid = 0;
    avct_l2c_appl.pL2CA_ConnectInd_Cb(kB, kPeers, AVCT_PSM, 9);
    EXPECT_EQ(c.taken ? kPeers : kOurs, lcb_->ch_lcid);
    EXPECT_EQ(c.taken ? kOurs : 0, lcb_->conflict_lcid);
    EXPECT_EQ(c.taken ? AVCT_CH_CFG : c.ch_state, lcb_->ch_state);
    if (!c.taken) continue;
    // Our channel's confirmation finds the link by its conflict id and
    // leaves the peer's channel in place.
    avct_l2c_appl.pL2CA_ConnectCfm_Cb(kOurs, c.cfm_result);
    EXPECT_EQ(0, lcb_->conflict_lcid);
    EXPECT_EQ(kPeers, lcb_->ch_lcid);
    EXPECT_EQ(AVCT_CH_CFG, lcb_->ch_state);
    EXPECT_EQ(AVCT_LCB_OPENING_ST, lcb_->state);
    EXPECT_TRUE(g_events.empty());
  }
}

}  // namespace
