// Channels on the local AMP controller: the block size the controller
// reports, how its data blocks are shared between logical links, and
// sending paced by blocks and completed-data-blocks events.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "stack/btu/btu.h"
#include "stack/hci/testing/fake_amp_driver.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/l2cap/testing/l2c_test_util.h"

using hci_test::hex;
using l2c_test::Bytes;

namespace {

const BD_ADDR kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr UINT16 kHandle = 0x0041;
constexpr UINT8 kAmp = 1;

struct AmpOut {
  UINT16 event;
  UINT16 hdr;  // handle and packet-boundary bits
  UINT16 len;  // whole ACL packet
};
std::vector<AmpOut> g_amp_sent;

BOOLEAN amp_capture(BT_HDR* p_msg, UINT16 event) {
  const UINT8* p = bt_hdr_data(p_msg);
  g_amp_sent.push_back({event, UINT16(p[0] | (p[1] << 8)), p_msg->len});
  GKI_freebuf(p_msg);
  return TRUE;
}

// The AMP manager's transmit flow specs, by logical-link handle.
std::map<UINT16, tHCI_EXT_FLOW_SPEC> g_specs;
BOOLEAN get_spec(UINT8, UINT16 handle, tHCI_EXT_FLOW_SPEC* p_spec) {
  auto it = g_specs.find(handle);
  if (it == g_specs.end()) return FALSE;
  *p_spec = it->second;
  return TRUE;
}

tHCI_EXT_FLOW_SPEC spec(UINT8 stype, UINT32 latency = 0xFFFFFFFF) {
  tHCI_EXT_FLOW_SPEC s{};
  s.stype = stype;
  s.access_latency = latency;
  return s;
}

class AmpChannelTest : public l2c_test::L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    g_amp_sent.clear();
    g_specs.clear();
    tL2CAP_AMP_CBACKS cb{};
    cb.pL2CA_AmpGetTxExtFlowSpec_Cb = get_spec;
    l2cb.amp_cbacks = cb;
    EXPECT_TRUE(L2CA_AmpAddLc(kAmp));
    btu_cb.hci_cmd_cb[kAmp].cmd_window = 10;
    p_lcb_ = connected_link(kPeer, kHandle);
    take_acl();
    take_sent();
    l2c_lower_send = amp_capture;
  }

  // An open basic-mode channel on the link with the peer's MPS and data rate.
  tL2C_CCB* channel(UINT16 mps, UINT8 rate = 1, UINT16 mtu = 672) {
    tL2C_CCB* p_ccb = l2cu_allocate_ccb(p_lcb_, 0);
    EXPECT_NE(nullptr, p_ccb);
    p_ccb->chnl_state = CST_OPEN;
    p_ccb->remote_cid = 0x0040;
    p_ccb->peer_cfg.fcr.mps = mps;
    p_ccb->peer_cfg.mtu = mtu;
    p_ccb->tx_data_rate = rate;
    return p_ccb;
  }

  // Read Data Block Size completes on the AMP controller.
  void block_size(UINT16 max_acl, UINT16 block_len, UINT16 blocks, UINT8 status = 0) {
    Bytes ret = {status, UINT8(max_acl), UINT8(max_acl >> 8), UINT8(block_len), UINT8(block_len >> 8), UINT8(blocks),
                 UINT8(blocks >> 8)};
    feed_event(kAmp, cmd_complete(1, 0x100A, ret));
  }

  // Number Of Completed Data Blocks from the AMP controller.
  void completed(UINT16 total, const std::vector<std::pair<UINT16, UINT16>>& handle_blocks) {
    Bytes e = {0x48, 0, UINT8(total), UINT8(total >> 8), UINT8(handle_blocks.size())};
    for (auto [h, n] : handle_blocks) e.insert(e.end(), {UINT8(h), UINT8(h >> 8), 1, 0, UINT8(n), UINT8(n >> 8)});
    e[1] = UINT8(e.size() - 2);
    feed_event(kAmp, e);
  }

  // Queues a basic-mode SDU whose ACL packet is acl_len bytes long.
  void queue(tL2C_CCB* p_ccb, UINT16 acl_len) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(HCI_ACL_POOL_ID));
    ASSERT_NE(nullptr, p);
    p->offset = HCI_DATA_PREAMBLE_SIZE;
    p->len = UINT16(acl_len - HCI_DATA_PREAMBLE_SIZE);
    p->layer_specific = 0;
    std::memset(bt_hdr_data(p), 0, p->len);
    GKI_enqueue(&p_ccb->xmit_hold_q, p);
  }

  // Commands handed to the AMP transport since the last call.
  size_t amp_cmds() {
    return driver_.take_commands();
  }

  kvl_test::FakeAmpDriver driver_;

  tL2C_LCB* p_lcb_ = nullptr;
};

TEST_F(AmpChannelTest, BlockSizeReportedIsNormalised) {
  struct Case {
    UINT16 max_acl, block_len, blocks;
    UINT8 status;
    UINT16 want_max, want_len;
    UINT8 want_valid;
  } cases[] = {
      {1500, 1500, 10, 0, 1484, 1484, 1},  // 1500 is taken as 1484
      {2000, 400, 20, 0, 1691, 400, 1},    // longer than 1691: 1691
      {1691, 1691, 5, 0, 1691, 1691, 1},
      {1000, 0, 20, 0, 1000, 0, 0},        // block length 0: the size stays unknown
  };
  for (const Case& c : cases) {
    l2cb.amp_ctrl.block_size_valid = 0;
    block_size(c.max_acl, c.block_len, c.blocks, c.status);
    EXPECT_EQ(c.want_max, l2cb.amp_ctrl.max_acl_len) << c.max_acl;
    EXPECT_EQ(c.want_len, l2cb.amp_ctrl.block_len) << c.block_len;
    EXPECT_EQ(c.blocks, l2cb.amp_ctrl.num_blocks);
    EXPECT_EQ(c.want_valid, l2cb.amp_ctrl.block_size_valid) << c.block_len;
  }
  // A failed read changes nothing.
  block_size(1691, 800, 3, 0x01);
  EXPECT_EQ(0, l2cb.amp_ctrl.block_size_valid);
  EXPECT_EQ(0, l2cb.amp_ctrl.block_len);
  EXPECT_EQ(20, l2cb.amp_ctrl.num_blocks);
}

TEST_F(AmpChannelTest, BlocksAreSharedByFlowSpec) {
  struct Link {
    UINT16 handle;
    tHCI_EXT_FLOW_SPEC spec;
    bool has_spec;
    UINT16 mps;
    UINT8 rate;
    UINT16 mtu;
  };
  struct Case {
    const char* what;
    UINT16 block_len, blocks;
    std::vector<Link> links;
    std::vector<UINT16> quotas;
  } cases[] = {
      {"one best-effort link takes the spare", 400, 20, {{1, spec(1), true, 1000, 1, 672}}, {20}},
      {"spare shared by weight 3 : 6",
       400,
       15,
       {{1, spec(1), true, 1000, 1, 672}, {2, spec(1), true, 1000, 2, 672}},
       {3 + 3, 3 + 6}},
      {"guaranteed with a finite latency: one SDU", 400, 9, {{1, spec(2, 100), true, 1000, 0, 2500}}, {9}},
      {"guaranteed, latency 0xFFFFFFFF: one PDU", 400, 3, {{1, spec(2), true, 1000, 0, 2500}}, {3}},
      {"no traffic and no spec give 0",
       400,
       20,
       {{1, spec(0), true, 1000, 1, 672}, {2, spec(1), false, 1000, 1, 672}},
       {0, 0}},
      {"block length 0 shares nothing", 0, 20, {{1, spec(1), true, 1000, 1, 672}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_specs.clear();
    l2cb.amp_ctrl.block_len = c.block_len;
    l2cb.amp_ctrl.num_blocks = c.blocks;
    std::vector<tL2C_CCB*> ccbs;
    for (const Link& l : c.links) {
      if (l.has_spec) g_specs[l.handle] = l.spec;
      tL2C_CCB* p = channel(l.mps, l.rate, l.mtu);
      ccbs.push_back(p);
      ASSERT_TRUE(L2CA_AmpAssignment(p->local_cid, kAmp, l.handle));
    }
    for (size_t i = 0; i < c.links.size(); ++i) {
      tL2C_AMP_LLCB* p_llcb = l2c_amp_find_llcb(kAmp, c.links[i].handle);
      ASSERT_NE(nullptr, p_llcb);
      EXPECT_EQ(c.quotas[i], p_llcb->block_quota) << "link " << i;
    }
    for (tL2C_CCB* p : ccbs) l2cu_release_ccb(p);
    for (const Link& l : c.links) L2CA_AmpRemoveChannel(kAmp, l.handle);
  }
}

TEST_F(AmpChannelTest, SendingWaitsForBlocks) {
  g_specs[7] = spec(1);
  tL2C_CCB* p_ccb = channel(1000);
  // Before the block size is known nothing goes out, and nothing divides by 0.
  ASSERT_TRUE(L2CA_AmpAssignment(p_ccb->local_cid, kAmp, 7));
  tL2C_AMP_LLCB* p_llcb = p_ccb->p_llcb;
  ASSERT_NE(nullptr, p_llcb);
  EXPECT_EQ(nullptr, p_lcb_->ccb_queue.p_first_ccb);  // the channel left its link's list
  queue(p_ccb, 1004);
  queue(p_ccb, 1004);
  l2c_amp_check_send_pkts(p_llcb, nullptr, nullptr);
  EXPECT_TRUE(g_amp_sent.empty());

  // 5 blocks of 400: a 1004-byte packet takes 3; the second waits.
  block_size(1691, 400, 5);
  ASSERT_EQ(1u, g_amp_sent.size());
  EXPECT_EQ(0x2101, g_amp_sent[0].event);
  EXPECT_EQ(0x3007, g_amp_sent[0].hdr);
  EXPECT_EQ(1004, g_amp_sent[0].len);
  EXPECT_EQ(3, l2cb.amp_ctrl.blocks_unacked);
  EXPECT_EQ(3, p_llcb->blocks_unacked);
  EXPECT_EQ(5, p_llcb->block_quota);

  // One block back leaves 3 free: the second packet goes.
  completed(5, {{7, 1}});
  ASSERT_EQ(2u, g_amp_sent.size());
  EXPECT_EQ(5, l2cb.amp_ctrl.blocks_unacked);

  // More completed than outstanding never goes below 0; an unknown
  // handle is counted against nothing when no handle-0 link exists.
  completed(5, {{7, 9}, {0x55, 2}});
  EXPECT_EQ(0, l2cb.amp_ctrl.blocks_unacked);
  EXPECT_EQ(0, p_llcb->blocks_unacked);
  amp_cmds();

  // Total 0: sending pauses and the size is read again.
  completed(0, {});
  EXPECT_EQ(1u, amp_cmds());  // Read Data Block Size
  queue(p_ccb, 100);
  l2c_amp_check_send_pkts(p_llcb, nullptr, nullptr);
  EXPECT_EQ(2u, g_amp_sent.size());
  completed(0, {});
  EXPECT_EQ(0u, amp_cmds());  // asked once
  block_size(1691, 400, 5);
  EXPECT_EQ(3u, g_amp_sent.size());
  EXPECT_EQ(1, l2cb.amp_ctrl.blocks_unacked);

  // A re-read answered with block length 0, or failing (whatever length
  // it carries), leaves sending paused with every block free; the
  // controller's next total 0 reads the size again, and a valid one lets
  // the waiting packet go.
  for (UINT8 status : {0x00, 0x01}) {
    completed(0, {{7, 9}});
    EXPECT_EQ(1u, amp_cmds()) << int(status);
    queue(p_ccb, 100);
    block_size(1691, status ? 400 : 0, 5, status);
    l2c_amp_check_send_pkts(p_llcb, nullptr, nullptr);
    EXPECT_EQ(3u + status, g_amp_sent.size()) << int(status);
    completed(0, {});
    EXPECT_EQ(1u, amp_cmds()) << int(status);  // read again
    block_size(1691, 400, 5);
    EXPECT_EQ(4u + status, g_amp_sent.size()) << int(status);
  }
}

TEST_F(AmpChannelTest, LogicalLinksComeAndGo) {
  g_specs[3] = spec(1);
  block_size(1691, 400, 20);
  tL2C_CCB* a = channel(1000);
  tL2C_CCB* b = channel(1000);
  ASSERT_TRUE(L2CA_AmpAssignment(a->local_cid, kAmp, 3));
  ASSERT_TRUE(L2CA_AmpAssignment(b->local_cid, kAmp, 3));
  tL2C_AMP_LLCB* p_llcb = a->p_llcb;
  ASSERT_EQ(p_llcb, b->p_llcb);
  EXPECT_EQ(p_llcb, p_lcb_->p_llcb_list);
  // Already on a logical link: left there.
  EXPECT_TRUE(L2CA_AmpAssignment(a->local_cid, kAmp, 4));
  EXPECT_EQ(p_llcb, a->p_llcb);
  // Unknown controller or CID.
  EXPECT_FALSE(L2CA_AmpAssignment(0x7F, kAmp, 3));
  tL2C_CCB* c = channel(1000);
  EXPECT_TRUE(L2CA_AmpAssignment(c->local_cid, 2, 3));
  EXPECT_EQ(nullptr, c->p_llcb);
  EXPECT_TRUE(L2CA_AmpAssignment(c->local_cid, 0, 0));  // BR/EDR to BR/EDR: logged only

  // Back to BR/EDR one by one: the logical link goes with its last channel.
  EXPECT_TRUE(L2CA_AmpAssignment(a->local_cid, 0, 0));
  EXPECT_EQ(nullptr, a->p_llcb);
  EXPECT_TRUE(p_llcb->in_use);
  EXPECT_TRUE(L2CA_AmpAssignment(b->local_cid, 0, 0));
  EXPECT_FALSE(p_llcb->in_use);
  EXPECT_EQ(nullptr, p_lcb_->p_llcb_list);
  int on_link = 0;
  for (tL2C_CCB* p = p_lcb_->ccb_queue.p_first_ccb; p; p = p->p_next_ccb) ++on_link;
  EXPECT_EQ(3, on_link);

  // Removing a logical link puts its channels back and frees its queue;
  // a second removal finds nothing.
  ASSERT_TRUE(L2CA_AmpAssignment(a->local_cid, kAmp, 3));
  queue(a, 100);
  l2c_amp_check_send_pkts(a->p_llcb, a, static_cast<BT_HDR*>(GKI_dequeue(&a->xmit_hold_q)));
  EXPECT_TRUE(L2CA_AmpRemoveChannel(kAmp, 3));
  EXPECT_FALSE(L2CA_AmpRemoveChannel(kAmp, 3));
  EXPECT_EQ(nullptr, a->p_llcb);

  // Releasing the link releases its logical links.
  ASSERT_TRUE(L2CA_AmpAssignment(b->local_cid, kAmp, 5));
  tL2C_AMP_LLCB* p5 = b->p_llcb;
  l2cu_release_lcb(p_lcb_);
  EXPECT_FALSE(p5->in_use);
}

// A logical link whose end has completed, or was asked of the
// controller, carries nothing more: neither a frame handed for it nor what
// its channel holds once blocks come back. Its channel stays on it until
// it moves off (back on the link's list, its data still held); a new
// logical link the controller gives the same handle gets a record of its
// own; the other links of the controller go on.
TEST_F(AmpChannelTest, NothingIsSentOnALogicalLinkOnceItIsGone) {
  g_specs[7] = spec(1);
  g_specs[8] = spec(1);
  block_size(1691, 400, 20);
  tL2C_CCB* a = channel(1000);
  tL2C_CCB* b = channel(1000);
  ASSERT_TRUE(L2CA_AmpAssignment(a->local_cid, kAmp, 7));
  ASSERT_TRUE(L2CA_AmpAssignment(b->local_cid, kAmp, 8));
  tL2C_AMP_LLCB* gone = a->p_llcb;
  queue(a, 1004);
  l2c_amp_check_send_pkts(gone, nullptr, nullptr);
  ASSERT_EQ(1u, g_amp_sent.size());

  L2CA_AmpLogicalLinkGone(kAmp, 7);
  EXPECT_TRUE(gone->gone);
  EXPECT_FALSE(b->p_llcb->gone);
  queue(a, 1004);
  BT_HDR* s_frame = static_cast<BT_HDR*>(GKI_getpoolbuf(HCI_ACL_POOL_ID));
  ASSERT_NE(nullptr, s_frame);
  s_frame->offset = HCI_DATA_PREAMBLE_SIZE;
  s_frame->len = 8;
  l2c_chnl_check_send_pkts(a, s_frame);
  completed(20, {{7, 3}});
  EXPECT_EQ(1u, g_amp_sent.size());
  EXPECT_EQ(1, a->xmit_hold_q.count);  // held for the leg it moves to
  // The other link still sends.
  queue(b, 100);
  l2c_amp_check_send_pkts(b->p_llcb, nullptr, nullptr);
  ASSERT_EQ(2u, g_amp_sent.size());
  EXPECT_EQ(0x3008, g_amp_sent[1].hdr);

  // The controller hands out handle 7 again: a channel put on it gets a
  // record of its own that sends.
  tL2C_CCB* c = channel(1000);
  ASSERT_TRUE(L2CA_AmpAssignment(c->local_cid, kAmp, 7));
  ASSERT_NE(gone, c->p_llcb);
  queue(c, 100);
  l2c_amp_check_send_pkts(c->p_llcb, nullptr, nullptr);
  ASSERT_EQ(3u, g_amp_sent.size());
  EXPECT_EQ(0x3007, g_amp_sent[2].hdr);

  // Every link of the controller at once (its physical link or the
  // controller went); the channel on the ended one moves off it.
  L2CA_AmpLogicalLinkGone(kAmp, L2CAP_AMP_ALL_LINKS);
  EXPECT_TRUE(b->p_llcb->gone);
  EXPECT_TRUE(c->p_llcb->gone);
  ASSERT_TRUE(L2CA_AmpAssignment(a->local_cid, 0, 0));
  EXPECT_EQ(nullptr, a->p_llcb);
  EXPECT_FALSE(gone->in_use);
  EXPECT_EQ(1, a->xmit_hold_q.count);
}

TEST_F(AmpChannelTest, ReservedCids) {
  tL2CAP_ERTM_PARAMS e{};
  e.preferred_mode = L2CAP_FCR_ERTM_MODE;
  e.allowed_modes = L2CAP_FCR_CHAN_OPT_ERTM;
  UINT16 cid = L2CA_ReserveCID(&e);
  ASSERT_NE(0, cid);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  ASSERT_NE(nullptr, p_ccb);
  EXPECT_EQ(nullptr, p_ccb->p_lcb);
  tL2CAP_ERTM_PARAMS out{};
  L2CA_UnreserveCID(cid, &out);
  EXPECT_EQ(L2CAP_FCR_ERTM_MODE, out.preferred_mode);
  EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid));
  // A block on a link only copies its parameters out.
  tL2C_CCB* linked = channel(100);
  linked->ertm_info.allowed_modes = 0x19;
  L2CA_UnreserveCID(linked->local_cid, &out);
  EXPECT_EQ(0x19, out.allowed_modes);
  EXPECT_TRUE(linked->in_use);
  L2CA_UnreserveCID(0x7F, nullptr);
  // Every block but the linked one is free again.
  std::vector<UINT16> cids;
  while (UINT16 c = L2CA_ReserveCID(nullptr)) cids.push_back(c);
  EXPECT_EQ(size_t(MAX_L2CAP_CHANNELS - 1), cids.size());
  for (UINT16 c : cids) L2CA_UnreserveCID(c, nullptr);
}

}  // namespace
