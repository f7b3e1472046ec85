// Links: buffer quotas, cutting packets for the controller, connection
// events, security, link loss, ping, fixed channels and the joining of
// received fragments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "stack/btu/btu.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/l2cap/l2c_btm_deps.h"
#include "stack/l2cap/testing/l2c_test_util.h"

using namespace l2c_test;

namespace {

const BD_ADDR kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const BD_ADDR kOther = {0x21, 0x22, 0x33, 0x44, 0x55, 0x66};

class LinkTest : public L2capFixture {
 protected:
  // HCI commands the stack sent with this opcode so far.
  size_t commands(UINT16 opcode) {
    for (auto& p : take_sent())
      if (p.bytes.size() >= 2 && UINT16(p.bytes[0] | (p.bytes[1] << 8)) == opcode) seen[opcode]++;
    return seen[opcode];
  }
  bool wait_commands(UINT16 opcode, size_t n) {
    return kvl_test::wait_for([&] { return commands(opcode) >= n; });
  }
  std::map<UINT16, size_t> seen;
};

struct QuotaCase {
  UINT16 bufs;
  std::vector<UINT8> priorities;  // per link
  std::vector<UINT16> quotas;
  UINT16 rr_quota;
};

TEST_F(LinkTest, BufferQuotasAreSharedBetweenLinks) {
  const QuotaCase cases[] = {
      {8, {1, 0, 0}, {4, 2, 2}, 0},
      {8, {1, 1, 0, 0}, {3, 3, 1, 1}, 0},
      {5, {0}, {5}, 0},
      {7, {0, 0}, {4, 3}, 0},
  };
  for (const auto& c : cases) {
    l2c_init();
    l2c_link_processs_num_bufs(c.bufs);
    std::vector<tL2C_LCB*> links;
    for (size_t i = 0; i < c.priorities.size(); ++i) {
      BD_ADDR a = {UINT8(i), 1, 2, 3, 4, 5};
      links.push_back(l2cu_allocate_lcb(a, FALSE));
      links.back()->acl_priority = c.priorities[i];
    }
    l2c_link_adjust_allocation();
    for (size_t i = 0; i < links.size(); ++i) EXPECT_EQ(c.quotas[i], links[i]->link_xmit_quota) << c.bufs << " " << i;
    EXPECT_EQ(c.rr_quota, l2cb.round_robin_quota);
    for (auto* l : links) l2cu_release_lcb(l);
  }
  // Two high-priority and three normal links on 8 buffers: 3 each for the
  // high ones, the normal ones share a round-robin quota of 2 (only four
  // links fit the pool, so the fifth is checked by the arithmetic).
  l2c_init();
  l2c_link_processs_num_bufs(7);
  std::vector<tL2C_LCB*> links;
  for (UINT8 i = 0; i < 4; ++i) {
    BD_ADDR a = {i, 1, 2, 3, 4, 5};
    links.push_back(l2cu_allocate_lcb(a, FALSE));
    links.back()->acl_priority = i < 2 ? 1 : 0;
  }
  links[2]->sent_not_acked = 2;
  links[2]->link_xmit_quota = 2;
  l2c_link_adjust_allocation();
  EXPECT_EQ(3, links[0]->link_xmit_quota);
  EXPECT_EQ(0, links[2]->link_xmit_quota);
  EXPECT_EQ(1, l2cb.round_robin_quota);
  EXPECT_EQ(2, l2cb.round_robin_unacked);  // what the link had outstanding moves to the round robin
  for (auto* l : links) l2cu_release_lcb(l);
}

TEST_F(LinkTest, LongPacketsAreCutWithinTheQuotaAndTheRestResumes) {
  tL2C_LCB* p_lcb = connected_link(kPeer, 0x41);
  take_acl();
  auto_complete = false;
  btu_cb.hcit_acl_data_size = 339;
  btu_cb.hcit_acl_pkt_size = 343;
  p_lcb->link_xmit_quota = 4;
  p_lcb->sent_not_acked = 1;
  l2cb.ctrl_xmit_window = 2;
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(3));
  p->offset = 8;
  p->len = 1000;
  std::memset(bt_hdr_data(p), 0, 1000);
  bt_hdr_data(p)[0] = 0x41;
  bt_hdr_data(p)[1] = 0x20;
  l2c_link_check_send_pkts(p_lcb, nullptr, p);
  auto out = take_acl();
  ASSERT_EQ(1u, out.size());
  EXPECT_TRUE(p_lcb->partial_segment_being_sent);
  EXPECT_EQ(0, l2cb.ctrl_xmit_window);
  EXPECT_EQ(3, p_lcb->sent_not_acked);
  // The transport returns the unsent rest: it goes first when sending resumes.
  BT_HDR* rest = static_cast<BT_HDR*>(GKI_getpoolbuf(3));
  rest->offset = 8;
  rest->len = 1000 - 2 * 339;
  bt_hdr_data(rest)[0] = 0x41;
  bt_hdr_data(rest)[1] = 0x10;
  l2cb.ctrl_xmit_window = 1;
  l2c_link_segments_xmitted(rest);
  EXPECT_EQ(1u, take_acl().size());
  EXPECT_EQ(4, p_lcb->sent_not_acked);
  // Completed packets lower the counts, never below zero; an unknown
  // handle only raises the window.
  UINT8 nc[9] = {2, 0x41, 0x00, 9, 0, 0x77, 0x00, 2, 0};
  l2c_link_process_num_completed_pkts(nc);
  EXPECT_EQ(0, p_lcb->sent_not_acked);
  EXPECT_EQ(8, l2cb.ctrl_xmit_window);  // bounded by the controller's total
}

// A link lost with packets in the controller: the controller frees their
// buffers without counting them completed, so the host takes them back
// at the disconnection and the next link can send.
TEST_F(LinkTest, BuffersOfALostLinkAreFreeAgain) {
  tL2C_LCB* p_lcb = connected_link(kPeer, 0x41);
  tL2C_LCB* p_other = connected_link(kOther, 0x42);
  take_acl();
  l2c_link_processs_num_bufs(8);
  p_lcb->sent_not_acked = 6;
  p_other->sent_not_acked = 1;
  l2cb.ctrl_xmit_window = 1;
  ASSERT_TRUE(l2c_link_hci_disc_comp(0x41, 0x08));
  EXPECT_EQ(7, l2cb.ctrl_xmit_window);
  // Never above the controller's total, whatever was counted.
  p_other->sent_not_acked = 5;
  ASSERT_TRUE(l2c_link_hci_disc_comp(0x42, 0x08));
  EXPECT_EQ(8, l2cb.ctrl_xmit_window);
}

TEST_F(LinkTest, ConnectionLimitWaitsForAnotherLinkToGo) {
  tL2C_LCB* p_idle = connected_link(kOther, 0x42);  // no channel: idle
  take_acl();
  tL2CAP_APPL_INFO cb = upper_cbacks(0);
  ASSERT_EQ(0x0011, L2CA_Register(0x0011, &cb));
  UINT16 cid = L2CA_ConnectReq(0x0011, kPeer);
  ASSERT_NE(0, cid);
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(kPeer);
  ASSERT_TRUE(wait_commands(0x0405, 1));  // Create Connection
  l2c_link_hci_conn_comp(0x09, 0x0043, kPeer);
  EXPECT_EQ(LST_CONNECT_HOLDING, p_lcb->link_state);
  EXPECT_EQ(HCI_INVALID_HANDLE, p_lcb->handle);
  EXPECT_TRUE(l2c_link_hci_disc_comp(p_idle->handle, 0x13));
  EXPECT_TRUE(wait_commands(0x0405, 2));  // paged again
  EXPECT_EQ(LST_CONNECTING, p_lcb->link_state);
  l2c_link_hci_conn_comp(0, 0x0043, kPeer);
  EXPECT_EQ(LST_CONNECTED, p_lcb->link_state);
}

TEST_F(LinkTest, SecurityRefusalIsReported) {
  tL2CAP_APPL_INFO cb = upper_cbacks(0);
  ASSERT_EQ(0x0011, L2CA_Register(0x0011, &cb));
  tL2C_LCB* p_lcb = connected_link(kPeer, 0x41);
  take_acl();
  // The peer's, for a PSM the device manager has no security record of:
  // refused, answered with result 3 (security block).
  btm_sec_clr_service_by_psm(0x0011);
  feed(acl(0x41, 1, sig(2, 7, {0x11, 0x00, 0x60, 0x00})));
  EXPECT_EQ((std::vector<std::string>{"03 07 08 00 40 00 60 00 03 00 00 00"}), take_sig(0x41));
  // A service that needs authentication: the device manager starts it
  // and the peer hears "pending" once while the check runs.
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "", 1, BTM_SEC_IN_AUTHENTICATE, 0x0011, 0, 0));
  feed(acl(0x41, 1, sig(2, 8, {0x11, 0x00, 0x61, 0x00})));
  auto s = take_sig(0x41);
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("03 08 08 00 ", s[0].substr(0, 12));
  EXPECT_EQ("61 00 01 00 00 00", s[0].substr(18));
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_remote_cid(p_lcb, 0x61);
  ASSERT_NE(nullptr, p_ccb);
  l2c_link_sec_comp(kPeer, p_ccb, BTM_SUCCESS);
  EXPECT_EQ(CST_CONFIG, p_ccb->chnl_state);  // the user accepted
  l2cu_release_ccb(p_ccb);
  btm_sec_abort_access_req(kPeer);  // the device manager drops its check
  // Ours: refused after the link was up, the user hears 5 and the link
  // is let go at once.
  btm_sec_clr_service_by_psm(0x0011);
  upper(0).events.clear();
  UINT16 cid = L2CA_ConnectReq(0x0011, kPeer);
  ASSERT_NE(0, cid);
  EXPECT_EQ((std::vector<std::string>{"connect_cfm " + std::to_string(cid) + " 5"}), upper(0).events);
  EXPECT_EQ(0, p_lcb->idle_timeout);
  EXPECT_EQ(LST_DISCONNECTING, p_lcb->link_state);
}

TEST_F(LinkTest, LinkLostWhileConnectingIsRetriedOnce) {
  tL2CAP_APPL_INFO cb = upper_cbacks(0);
  ASSERT_EQ(0x0011, L2CA_Register(0x0011, &cb));
  tL2C_LCB* p_lcb = connected_link(kPeer, 0x41);
  UINT16 cid = L2CA_ConnectReq(0x0011, kPeer);
  ASSERT_NE(0, cid);
  ASSERT_EQ(1u, take_sig(0x41).size());  // our connection request
  commands(0x0405);
  EXPECT_TRUE(l2c_link_hci_disc_comp(0x41, 0x13));
  EXPECT_EQ(p_lcb, l2cu_find_lcb_by_bd_addr(kPeer));  // kept and paged again
  EXPECT_TRUE(wait_commands(0x0405, 1));
  EXPECT_TRUE(upper(0).events.empty());
  l2c_link_hci_conn_comp(0, 0x44, kPeer);
  ASSERT_NE(nullptr, l2cu_find_ccb_by_cid(nullptr, cid));
  EXPECT_TRUE(l2c_link_hci_disc_comp(0x44, 0x13));
  EXPECT_EQ((std::vector<std::string>{"disc_ind " + std::to_string(cid) + " 0"}), upper(0).events);
  EXPECT_EQ(nullptr, l2cu_find_lcb_by_bd_addr(kPeer));
}

UINT16 g_ping = 0xFF;
void ping_cb(UINT16 r) { g_ping = r; }

TEST_F(LinkTest, PingIsAnsweredOrTimesOut) {
  connected_link(kPeer, 0x41);
  take_acl();
  g_ping = 0xFF;
  ASSERT_TRUE(L2CA_Ping(kPeer, ping_cb));
  EXPECT_FALSE(L2CA_Ping(kPeer, ping_cb));  // one at a time
  auto s = take_sig(0x41);
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("08", s[0].substr(0, 2));
  feed(acl(0x41, 1, sig(9, 1, {})));
  EXPECT_EQ(0, g_ping);
  ASSERT_TRUE(L2CA_Ping(kPeer, ping_cb));
  take_acl();
  advance_seconds(30);
  EXPECT_EQ(2, g_ping);
}

std::vector<std::string> g_fixed;
void fixed_conn(const BD_ADDR, BOOLEAN up, UINT16) { g_fixed.push_back(up ? "up" : "down"); }
void fixed_data(const BD_ADDR, BT_HDR* p) {
  g_fixed.push_back("data " + std::to_string(p->len));
  GKI_freebuf(p);
}

TEST_F(LinkTest, FixedChannelsFollowThePeersMask) {
  g_fixed.clear();
  tL2CAP_FIXED_CHNL_REG reg{};
  reg.pL2CA_FixedConn_Cb = fixed_conn;
  reg.pL2CA_FixedData_Cb = fixed_data;
  reg.default_idle_tout = 10;
  ASSERT_TRUE(L2CA_RegisterFixedChannel(4, &reg));
  struct Case {
    const BD_ADDR* addr;
    UINT16 handle;
    UINT8 mask0;
    std::vector<std::string> expect;
  };
  const Case cases[] = {{&kPeer, 0x41, 0x12, {"up"}}, {&kOther, 0x42, 0x02, {}}};
  for (const auto& c : cases) {
    g_fixed.clear();
    ASSERT_TRUE(l2c_link_hci_conn_req(*c.addr));
    l2c_link_hci_conn_comp(0, c.handle, *c.addr);
    tL2C_LCB* p_lcb = l2cu_find_lcb_by_handle(c.handle);
    take_sig(c.handle);
    feed(acl(c.handle, 1, sig(11, p_lcb->id, {2, 0, 0, 0, 0xB8, 0, 0, 0})));
    auto s = take_sig(c.handle);
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ("0a", s[0].substr(0, 2));  // asks for the fixed channels
    feed(acl(c.handle, 1, sig(11, p_lcb->id, {3, 0, 0, 0, c.mask0, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(c.expect, g_fixed) << int(c.mask0);
    EXPECT_EQ(c.mask0 == 0x12, L2CA_ConnectFixedChnl(4, *c.addr));
  }
  g_fixed.clear();
  feed(acl(0x41, 4, {1, 2, 3}));
  EXPECT_EQ((std::vector<std::string>{"data 3"}), g_fixed);
}

// A received ACL fragment as the HCI task holds it after the header: a
// buffer of the largest pool with the 4 header bytes.
BT_HDR* fragment(UINT16 hdr, UINT16 len) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(4));
  p->offset = 8;
  p->len = 4;
  UINT8* d = bt_hdr_data(p);
  d[0] = UINT8(hdr);
  d[1] = UINT8(hdr >> 8);
  d[2] = UINT8(len);
  d[3] = UINT8(len >> 8);
  return p;
}

// Fragments joined in the HCI task: a continuation without a start is
// skipped; the joined packet must stay below 1696 bytes.
TEST_F(LinkTest, ReceivedFragmentsAreJoined) {
  tL2C_LCB* p_lcb = connected_link(kPeer, 0x41);
  auto payload = [](BT_HDR* p, UINT16 n, int l2cap_len) {  // -1: a continuation
    UINT8* d = bt_hdr_data(p) + p->len;
    std::memset(d, 0xAB, n);
    if (l2cap_len >= 0) {
      d[0] = UINT8(l2cap_len);
      d[1] = UINT8(l2cap_len >> 8);
    }
    p->len = UINT16(p->len + n);
  };
  EXPECT_EQ(nullptr, l2cap_link_chk_pkt_start(fragment(0x1041, 10)));  // continuation first

  for (UINT16 second : {UINT16(695), UINT16(696)}) {
    BT_HDR* first = fragment(0x2041, 1000);
    ASSERT_EQ(first, l2cap_link_chk_pkt_start(first));
    payload(first, 1000, UINT16(1000 + second - 4));
    EXPECT_FALSE(l2cap_link_chk_pkt_end());  // more to come
    BT_HDR* cont = fragment(0x1041, second);
    BT_HDR* into = l2cap_link_chk_pkt_start(cont);
    if (second == 695) {
      ASSERT_EQ(first, into);
      payload(first, second, -1);
      EXPECT_TRUE(l2cap_link_chk_pkt_end());
      EXPECT_EQ(1695, bt_hdr_data(first)[2] | (bt_hdr_data(first)[3] << 8));
      GKI_freebuf(first);
    } else {
      EXPECT_EQ(nullptr, into);
      EXPECT_TRUE(log.contains("L2CAP - dropping too long pkt"));
    }
    EXPECT_EQ(nullptr, p_lcb->p_rcv_acl);
  }
  // A start replacing an unfinished packet drops it.
  BT_HDR* a = fragment(0x2041, 10);
  l2cap_link_chk_pkt_start(a);
  payload(a, 10, 100);
  EXPECT_FALSE(l2cap_link_chk_pkt_end());
  BT_HDR* b = fragment(0x2041, 4);
  ASSERT_EQ(b, l2cap_link_chk_pkt_start(b));
  payload(b, 4, 0);
  EXPECT_TRUE(l2cap_link_chk_pkt_end());
  EXPECT_TRUE(log.contains("L2CAP - dropping incomplete pkt"));
  GKI_freebuf(b);
}



// The stack task releases a link while the HCI task reads a payload into
// the buffer the joiner handed it (the link's packet being joined): that
// buffer stays the HCI task's until the joiner's end check, which drops
// it; nothing else is handed the buffer meanwhile.
TEST_F(LinkTest, LinkReleasedWhileAFragmentIsReadKeepsTheBufferForTheReader) {
  for (bool at_continuation : {false, true}) {
    SCOPED_TRACE(at_continuation ? "during a continuation" : "during the first fragment");
    tL2C_LCB* p_lcb = connected_link(kPeer, 0x41);
    ASSERT_NE(nullptr, p_lcb);
    drain_tasks();  // the stand-in HCI task frees what it was given meanwhile
    const UINT16 free_before = GKI_poolfreecount(4);
    auto read_payload = [](BT_HDR* p, UINT16 n) {
      std::memset(bt_hdr_data(p) + p->len, 0xAB, n);
      p->len = UINT16(p->len + n);
    };
    BT_HDR* into = l2cap_link_chk_pkt_start(fragment(0x2041, 100));
    ASSERT_NE(nullptr, into);
    if (at_continuation) {
      read_payload(into, 100);
      bt_hdr_data(into)[4] = 196;  // the L2CAP packet has 196 bytes: more to come
      bt_hdr_data(into)[5] = 0;
      ASSERT_FALSE(l2cap_link_chk_pkt_end());
      ASSERT_EQ(into, l2cap_link_chk_pkt_start(fragment(0x1041, 100)));
    }
    // The stack task: the link is lost and released.
    ASSERT_TRUE(l2c_link_hci_disc_comp(0x41, 0x08));
    ASSERT_EQ(nullptr, l2cu_find_lcb_by_handle(0x41));
    // Other tasks take every free buffer of that pool and fill them.
    std::vector<BT_HDR*> others;
    while (GKI_poolfreecount(4) > 0) {
      BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(4));
      ASSERT_NE(nullptr, p);
      EXPECT_NE(into, p);
      std::memset(p, 0x5A, GKI_get_buf_size(p));
      others.push_back(p);
    }
    // The HCI task goes on reading into its buffer; the end check drops it.
    read_payload(into, 100);
    EXPECT_FALSE(l2cap_link_chk_pkt_end());
    EXPECT_TRUE(log.contains("L2CAP - dropping pkt of a released link"));
    for (BT_HDR* p : others) {
      const UINT8* b = reinterpret_cast<const UINT8*>(p);
      EXPECT_TRUE(std::all_of(b, b + GKI_get_buf_size(p), [](UINT8 v) { return v == 0x5A; }));
      GKI_freebuf(p);
    }
    drain_tasks();
    EXPECT_EQ(free_before, GKI_poolfreecount(4));
    log.clear();
  }
}

// Our page to a peer crosses the peer's page to us, which we accept: two
// Connection Completes are due. The side with the greater address keeps
// the first link up and disconnects a second; the other side reports no
// link until it knows which one stays, then only that one. A failed
// completion (0x0B, connection already exists: the page that lost) ends
// nothing.
struct CrossCase {
  const char* name;
  bool greater;
  UINT8 second_status;   // 0: both pages made a link
  bool peer_ends_first;  // both up: the peer disconnects the first link (else the second)
  UINT16 kept;
};

class LinkCrossTest : public LinkTest, public ::testing::WithParamInterface<CrossCase> {
 protected:
  // ACL Connection Complete and Disconnection Complete as the controller sends them.
  void conn_comp(UINT8 status, UINT16 h) {
    std::vector<UINT8> e = {0x03, 11, status, UINT8(h), UINT8(h >> 8)};
    for (int i = BD_ADDR_LEN - 1; i >= 0; --i) e.push_back(kPeer[i]);
    e.insert(e.end(), {1, 0});
    feed_event(0, e);
  }
  void disc_comp(UINT16 h) { feed_event(0, {0x05, 4, 0, UINT8(h), UINT8(h >> 8), 0x13}); }
  // Handles of the HCI Disconnect commands sent, once there are n (each
  // command is answered, so that those queued behind it go out).
  std::vector<UINT16> disconnects(size_t n) {
    kvl_test::wait_for([&] {
      for (auto& p : take_sent()) {
        if (p.bytes.size() < 5) continue;
        UINT16 op = UINT16(p.bytes[0] | (p.bytes[1] << 8));
        seen[op]++;
        feed_event(0, cmd_status(0, 1, op));
        if (op == 0x0406) discs.push_back(UINT16(p.bytes[3] | (p.bytes[4] << 8)));
      }
      return discs.size() >= n;
    });
    return discs;
  }
  std::vector<UINT16> discs;
};

TEST_P(LinkCrossTest, OneLinkStaysAndCarriesTheChannel) {
  const CrossCase& k = GetParam();
  std::memset(btm_cb.devcb.local_addr, k.greater ? 0xF0 : 0x01, BD_ADDR_LEN);
  tL2CAP_APPL_INFO cb = upper_cbacks(0);
  ASSERT_EQ(0x0011, L2CA_Register(0x0011, &cb));
  UINT16 cid = L2CA_ConnectReq(0x0011, kPeer);
  ASSERT_NE(0, cid);
  ASSERT_TRUE(wait_commands(0x0405, 1));  // our page
  ASSERT_TRUE(l2c_link_hci_conn_req(kPeer));  // the peer's, accepted
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(kPeer);
  ASSERT_NE(nullptr, p_lcb);
  conn_comp(0, 0x41);
  EXPECT_EQ(k.greater ? LST_CONNECTED : LST_CONNECTING, p_lcb->link_state);
  conn_comp(k.second_status, k.second_status == 0 ? 0x42 : HCI_INVALID_HANDLE);
  if (k.second_status == 0 && !k.greater) {
    // Both up: nothing is said on either until the peer has ended one.
    EXPECT_EQ(LST_CONNECTING, p_lcb->link_state);
    EXPECT_TRUE(take_sig(0x41).empty());
    EXPECT_TRUE(take_sig(0x42).empty());
    EXPECT_TRUE(upper(0).events.empty());
    disc_comp(k.peer_ends_first ? 0x41 : 0x42);
  }
  EXPECT_EQ(LST_CONNECTED, p_lcb->link_state);
  EXPECT_EQ(k.kept, p_lcb->handle);
  EXPECT_EQ(p_lcb, l2cu_find_lcb_by_bd_addr(kPeer));
  const bool greater_drops = k.greater && k.second_status == 0;
  EXPECT_EQ(greater_drops ? std::vector<UINT16>{0x42} : std::vector<UINT16>{}, disconnects(greater_drops ? 1 : 0));
  if (greater_drops) disc_comp(0x42);
  // Signalling starts on the link that stays, and on no other; the
  // channel is still opening there.
  const UINT16 other = k.kept == 0x41 ? 0x42 : 0x41;
  EXPECT_TRUE(take_sig(other).empty());
  auto s = take_sig(k.kept);
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("0a", s[0].substr(0, 2));  // information request
  EXPECT_TRUE(upper(0).events.empty());
  EXPECT_NE(nullptr, l2cu_find_ccb_by_cid(p_lcb, cid));
  EXPECT_EQ(LST_CONNECTED, p_lcb->link_state);
  EXPECT_EQ(k.kept, p_lcb->handle);
}

// The peer's page arrives once our own has made the link (its page
// crossed ours and lost): it is refused at once, and the failed
// completion of that page, or of ours (0x0B), leaves the link up.
TEST_F(LinkCrossTest, APageOfALinkedPeerIsRefusedAndEndsNothing) {
  tL2C_LCB* p_lcb = connected_link(kPeer, 0x41);
  commands(0x040A);
  EXPECT_FALSE(l2c_link_hci_conn_req(kPeer));
  EXPECT_TRUE(wait_commands(0x040A, 1));  // Reject Connection Request
  for (UINT8 status : {UINT8(0x0D), UINT8(0x0B)}) {
    conn_comp(status, 0);
    EXPECT_EQ(p_lcb, l2cu_find_lcb_by_bd_addr(kPeer)) << int(status);
    EXPECT_EQ(LST_CONNECTED, p_lcb->link_state) << int(status);
    EXPECT_EQ(0x41, p_lcb->handle) << int(status);
  }
}

INSTANTIATE_TEST_SUITE_P(Crossings, LinkCrossTest,
                         ::testing::Values(CrossCase{"GreaterTwoLinks", true, 0, false, 0x41},
                                           CrossCase{"GreaterSecondPageLost", true, 0x0B, false, 0x41},
                                           CrossCase{"LesserTwoLinksPeerEndsFirst", false, 0, true, 0x42},
                                           CrossCase{"LesserTwoLinksPeerEndsSecond", false, 0, false, 0x41},
                                           CrossCase{"LesserSecondPageLost", false, 0x0B, false, 0x41}),
                         [](const ::testing::TestParamInfo<CrossCase>& i) { return std::string(i.param.name); });

}  // namespace

// The link's idle timer disconnects it, and a channel is asked for while
// the HCI Disconnect is in flight: before its Command Status, between it
// and the Disconnection Complete, or once the link is gone. The channel
// is made on a new link to the peer, paged after the Disconnection
// Complete; a Disconnection Complete with an error status leaves the link
// up and the channel is made on it.
struct ReconnectCase {
  const char* name;
  int ask_after;   // events of the disconnection seen before the request: 0, 1 (Command Status), 2 (Complete)
  UINT8 dc_status;  // of the Disconnection Complete
};

class LinkReconnectTest : public LinkTest, public ::testing::WithParamInterface<ReconnectCase> {
 protected:
  void conn_comp(UINT16 h) {
    std::vector<UINT8> e = {0x03, 11, 0, UINT8(h), UINT8(h >> 8)};
    for (int i = BD_ADDR_LEN - 1; i >= 0; --i) e.push_back(kPeer[i]);
    e.insert(e.end(), {1, 0});
    feed_event(0, e);
  }
  // The peer answers our information request on the link.
  void answer_info(UINT16 h) {
    tL2C_LCB* p_lcb = l2cu_find_lcb_by_handle(h);
    ASSERT_NE(nullptr, p_lcb);
    auto s = take_sig(h);
    ASSERT_EQ(1u, s.size());
    ASSERT_EQ("0a", s[0].substr(0, 2));
    Bytes data = le16(2);
    for (UINT8 b : {0, 0, 0, 0, 0, 0}) data.push_back(b);
    feed(acl(h, 1, sig(0x0B, UINT8(std::stoul(s[0].substr(3, 2), nullptr, 16)), data)));
  }
};

TEST_P(LinkReconnectTest, AChannelAskedForWhileTheLinkGoesIsMade) {
  const ReconnectCase& k = GetParam();
  tL2CAP_APPL_INFO cb = upper_cbacks(0);
  ASSERT_EQ(0x0011, L2CA_Register(0x0011, &cb));
  tL2C_LCB* p_lcb = connected_link(kPeer, 0x41);
  take_acl();
  commands(0x0405);
  l2c_link_timeout(p_lcb);  // idle: no channel
  ASSERT_TRUE(wait_commands(0x0406, 1));
  ASSERT_EQ(LST_DISCONNECTING, p_lcb->link_state);
  UINT16 cid = 0;
  auto ask = [&] {
    cid = L2CA_ConnectReq(0x0011, kPeer);
    ASSERT_NE(0, cid);
  };
  const std::vector<std::vector<UINT8>> events = {cmd_status(0, 1, 0x0406),
                                                  {0x05, 4, k.dc_status, 0x41, 0x00, 0x16}};
  for (int i = 0; i < 2; ++i) {
    if (k.ask_after == i) {
      ASSERT_NO_FATAL_FAILURE(ask());
    }
    feed_event(0, events[size_t(i)]);
  }
  if (k.ask_after == 2) {
    ASSERT_NO_FATAL_FAILURE(ask());
  }
  EXPECT_TRUE(upper(0).events.empty());
  UINT16 h = 0x41;
  if (k.dc_status == 0) {
    // The device manager has let the old link go; paged anew, once; the
    // channel goes on on the new link.
    EXPECT_EQ(nullptr, btm_bda_to_acl(kPeer));
    ASSERT_TRUE(wait_commands(0x0405, 1));
    drain_tasks();
    EXPECT_EQ(1u, commands(0x0405));
    h = 0x42;
    conn_comp(h);
  }
  tL2C_LCB* p_now = l2cu_find_lcb_by_bd_addr(kPeer);
  ASSERT_NE(nullptr, p_now);
  EXPECT_EQ(LST_CONNECTED, p_now->link_state);
  EXPECT_EQ(h, p_now->handle);
  if (k.dc_status == 0) {
    ASSERT_NO_FATAL_FAILURE(answer_info(h));
  }
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(p_now, cid);
  ASSERT_NE(nullptr, p_ccb);
  std::vector<std::string> s;
  ASSERT_TRUE(kvl_test::wait_for([&] {
    for (auto& x : take_sig(h)) s.push_back(x);
    return !s.empty();
  }));
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("02", s[0].substr(0, 2)) << s[0];  // our connection request
  EXPECT_EQ(CST_W4_L2CAP_CONNECT_RSP, p_ccb->chnl_state);
  EXPECT_EQ(nullptr, p_now->p_pending_ccb);
  EXPECT_TRUE(upper(0).events.empty());
}

// A Disconnection Complete with an error status on an idle link: the link
// stays up, for L2CAP and the device manager, and the disconnection is
// tried again after the poll time.
TEST_F(LinkReconnectTest, AFailedDisconnectionOfAnIdleLinkIsTriedAgain) {
  tL2C_LCB* p_lcb = connected_link(kPeer, 0x41);
  take_acl();
  l2c_link_timeout(p_lcb);
  ASSERT_TRUE(wait_commands(0x0406, 1));
  feed_event(0, cmd_status(0, 1, 0x0406));
  feed_event(0, {0x05, 4, 0x0C, 0x41, 0x00, 0x16});
  EXPECT_EQ(p_lcb, l2cu_find_lcb_by_bd_addr(kPeer));
  EXPECT_EQ(LST_CONNECTED, p_lcb->link_state);
  EXPECT_NE(nullptr, btm_bda_to_acl(kPeer));
  advance_seconds(L2CAP_LINK_FLOW_CONTROL_TOUT);
  EXPECT_TRUE(wait_commands(0x0406, 2));
  EXPECT_EQ(LST_DISCONNECTING, p_lcb->link_state);
}

INSTANTIATE_TEST_SUITE_P(Orders, LinkReconnectTest,
                         ::testing::Values(ReconnectCase{"BeforeCommandStatus", 0, 0},
                                           ReconnectCase{"BeforeComplete", 1, 0},
                                           ReconnectCase{"AfterComplete", 2, 0},
                                           ReconnectCase{"BeforeFailedComplete", 1, 0x0C},
                                           ReconnectCase{"BeforeCommandStatusFailedComplete", 0, 0x0C}),
                         [](const ::testing::TestParamInfo<ReconnectCase>& i) { return std::string(i.param.name); });
