// GAP connections between two links of one L2CAP joined by a simulated
// air: open both ways, writes cut by the peer's MTU, writes held while
// congested, partial reads, the limits on open connections, the PSM kept
// while a server uses it, a refused configuration that ends its channel,
// a connection from an address other than the one named, a channel in
// enhanced retransmission mode, and the client's security check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stack/btm/btm_sec_api.h"
#include "stack/gap/gap_int.h"
#include "stack/l2cap/testing/l2c_test_util.h"

using namespace l2c_test;

namespace {

const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};
const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};
const BD_ADDR kAny = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const UINT16 kHA = 0x0010, kHB = 0x0020;
const UINT16 kPsm = 0x1003;

std::vector<std::string> g_events;
void on_event(UINT16 handle, UINT16 event) {
  char b[32];
  std::snprintf(b, sizeof b, "%u 0x%04x", handle, event);
  g_events.push_back(b);
}

class GapConnTest : public L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    GAP_Init();
    g_events.clear();
    ASSERT_NE(nullptr, connected_link(kA, kHA));
    ASSERT_NE(nullptr, connected_link(kB, kHB));
    take_acl();
    join(kHA, kHB);
    cfg.mtu_present = TRUE;
    cfg.mtu = 4000;
  }
  void TearDown() override {
    for (UINT16 h = 0; h < GAP_MAX_CONNECTIONS; ++h) GAP_ConnClose(h);
    pump();
    L2capFixture::TearDown();
  }
  UINT16 server(const UINT8* peer = kAny) {
    return GAP_ConnOpen("gap test", 40, TRUE, peer, kPsm, &cfg, 0, 0, on_event);
  }
  UINT16 client() { return GAP_ConnOpen("gap test", 40, FALSE, kB, kPsm, &cfg, 0, 0, on_event); }
  // A server and a client connected; their handles.
  void open(UINT16* s, UINT16* c) {
    *s = server();
    *c = client();
    ASSERT_NE(GAP_INVALID_HANDLE, *s);
    ASSERT_NE(GAP_INVALID_HANDLE, *c);
    pump();
    ASSERT_EQ(GAP_CCB_STATE_CONNECTED, gap_cb.conn.ccb_pool[*s].conn_phase);
    ASSERT_EQ(GAP_CCB_STATE_CONNECTED, gap_cb.conn.ccb_pool[*c].conn_phase);
  }
  // The sizes of the buffers received on a handle; taken.
  std::vector<UINT16> received(UINT16 h) {
    std::vector<UINT16> out;
    BT_HDR* p = nullptr;
    while (GAP_ConnBTRead(h, &p) == GAP_SUCCESS) {
      out.push_back(p->len);
      GKI_freebuf(p);
    }
    return out;
  }
  tL2CAP_CHNL_CFG cfg{};
};

TEST_F(GapConnTest, OpensBothWaysAndWritesAreCutByThePeersMtu) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open(&s, &c));
  std::vector<std::string> opened = g_events;
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ((std::vector<std::string>{std::to_string(s) + " 0x0100", std::to_string(c) + " 0x0100"}), opened);
  EXPECT_EQ(L2CAP_MTU_SIZE, GAP_ConnGetRemMtuSize(c));  // 4000 asked: the basic-mode limit
  EXPECT_EQ(0, std::memcmp(GAP_ConnGetRemoteAddr(c), kB, BD_ADDR_LEN));
  std::vector<UINT8> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = UINT8(i * 7);
  UINT16 written = 0;
  EXPECT_EQ(GAP_SUCCESS, GAP_ConnWriteData(c, data.data(), 5000, &written));
  EXPECT_EQ(5000, written);
  pump();
  UINT32 queued = 0;
  EXPECT_EQ(GAP_SUCCESS, GAP_GetRxQueueCnt(s, &queued));
  EXPECT_EQ(5000u, queued);
  EXPECT_EQ((std::vector<UINT16>{1691, 1691, 1618}), received(s));
  // Closing one side tells the other.
  g_events.clear();
  EXPECT_EQ(GAP_SUCCESS, GAP_ConnClose(c));
  pump();
  EXPECT_EQ((std::vector<std::string>{std::to_string(s) + " 0x0101"}), g_events);
  EXPECT_EQ(GAP_ERR_BAD_HANDLE, GAP_ConnClose(c));
}

TEST_F(GapConnTest, PartialReadsKeepTheRestAndWritesWaitOutCongestion) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open(&s, &c));
  UINT16 n = 0;
  UINT8 out[32];
  EXPECT_EQ(GAP_NO_DATA_AVAIL, GAP_ConnReadData(s, out, 10, &n));
  const UINT8 four[4] = {1, 2, 3, 4}, eight[8] = {5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(GAP_SUCCESS, GAP_ConnWriteData(c, four, 4, &n));
  ASSERT_EQ(GAP_SUCCESS, GAP_ConnWriteData(c, eight, 8, &n));
  pump();
  ASSERT_EQ(GAP_SUCCESS, GAP_ConnReadData(s, out, 10, &n));
  EXPECT_EQ(10, n);
  EXPECT_EQ((std::vector<UINT8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), std::vector<UINT8>(out, out + 10));
  EXPECT_EQ(1, gap_cb.conn.ccb_pool[s].rx_queue.count);
  EXPECT_EQ(2u, gap_cb.conn.ccb_pool[s].rx_queue_size);
  ASSERT_EQ(GAP_SUCCESS, GAP_ConnReadData(s, out, 10, &n));
  EXPECT_EQ((std::vector<UINT8>{11, 12}), std::vector<UINT8>(out, out + n));

  // While congested, writes are queued; they go once it clears.
  g_events.clear();
  UINT16 cid = GAP_ConnGetL2CAPCid(c);
  gap_congestion_ind(cid, TRUE);
  ASSERT_EQ(GAP_SUCCESS, GAP_ConnWriteData(c, eight, 8, &n));
  ASSERT_EQ(GAP_SUCCESS, GAP_ConnWriteData(c, four, 4, &n));
  pump();
  EXPECT_EQ(2, gap_cb.conn.ccb_pool[c].send_queue.count);
  EXPECT_TRUE(received(s).empty());
  gap_congestion_ind(cid, FALSE);
  pump();
  EXPECT_EQ(0, gap_cb.conn.ccb_pool[c].send_queue.count);
  EXPECT_EQ((std::vector<UINT16>{8, 4}), received(s));
  EXPECT_EQ(std::to_string(c) + " 0x0103", g_events.at(0));
  EXPECT_EQ(std::to_string(c) + " 0x0104", g_events.at(1));

  // A buffer without room for the headers is refused and freed.
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(100));
  p->offset = 14;
  p->len = 4;
  EXPECT_EQ(GAP_ERR_BUF_OFFSET, GAP_ConnBTWrite(c, p));
  p = static_cast<BT_HDR*>(GKI_getbuf(100));
  p->offset = 15;
  p->len = 4;
  EXPECT_EQ(GAP_ERR_BAD_HANDLE, GAP_ConnBTWrite(7, p));
}

TEST_F(GapConnTest, LimitsOnOpenConnectionsAndThePsmsRegistration) {
  // A client needs an address: the wildcard fails before registering anything.
  EXPECT_EQ(GAP_INVALID_HANDLE, GAP_ConnOpen("x", 41, FALSE, kAny, 0x1005, &cfg, 0, 0, on_event));
  EXPECT_EQ(nullptr, l2cu_find_rcb_by_psm(0x1005));
  EXPECT_EQ(GAP_INVALID_HANDLE, GAP_ConnOpen("x", 41, FALSE, nullptr, 0x1005, &cfg, 0, 0, on_event));
  // Two servers on one PSM: the PSM stays while one is left.
  UINT16 s1 = server(), s2 = server();
  ASSERT_NE(GAP_INVALID_HANDLE, s2);
  EXPECT_EQ(GAP_SUCCESS, GAP_ConnClose(s1));
  EXPECT_NE(nullptr, l2cu_find_rcb_by_psm(kPsm));
  EXPECT_EQ(GAP_SUCCESS, GAP_ConnClose(s2));
  EXPECT_EQ(nullptr, l2cu_find_rcb_by_psm(kPsm));
  // Eight blocks.
  for (int i = 0; i < GAP_MAX_CONNECTIONS; ++i) ASSERT_NE(GAP_INVALID_HANDLE, server()) << i;
  EXPECT_EQ(GAP_INVALID_HANDLE, server());
}

// The mend: a refused configuration leaves no channel behind.
TEST_F(GapConnTest, ARefusedConfigurationDisconnectsItsChannel) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open(&s, &c));
  UINT16 cid = GAP_ConnGetL2CAPCid(c);
  ASSERT_NE(nullptr, l2cu_find_ccb_by_cid(nullptr, cid));
  g_events.clear();
  tL2CAP_CHNL_CFG refused{};
  refused.result = L2CAP_CFG_UNACCEPTABLE_PARAMS;
  gap_config_cfm(cid, &refused);
  pump();
  EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid));
  EXPECT_EQ(GAP_CCB_STATE_IDLE, gap_cb.conn.ccb_pool[c].conn_phase);
  EXPECT_EQ((std::vector<std::string>{std::to_string(c) + " 0x0101", std::to_string(s) + " 0x0101"}), g_events);
}

// A channel both sides open in enhanced retransmission mode: the mode the
// peer answered is kept, the data crosses whole, and once the channel
// runs in that mode the peer's MTU is bounded by the transmit pool's
// buffers instead of the basic-mode limit.
TEST_F(GapConnTest, EnhancedRetransmissionModeCarriesTheDataAndBoundsThePeersMtuByItsPool) {
  cfg.fcr_present = TRUE;
  cfg.fcr = {L2CAP_FCR_ERTM_MODE, 8, 3, 0, 2000, 12000, 1000};
  const UINT8 modes = L2CAP_FCR_CHAN_OPT_ERTM | L2CAP_FCR_CHAN_OPT_BASIC;
  UINT16 s = GAP_ConnOpen("gap test", 40, TRUE, kAny, kPsm, &cfg, 0, modes, on_event);
  UINT16 c = GAP_ConnOpen("gap test", 40, FALSE, kB, kPsm, &cfg, 0, modes, on_event);
  ASSERT_NE(GAP_INVALID_HANDLE, s);
  ASSERT_NE(GAP_INVALID_HANDLE, c);
  pump();
  ASSERT_EQ(GAP_CCB_STATE_CONNECTED, gap_cb.conn.ccb_pool[s].conn_phase);
  ASSERT_EQ(GAP_CCB_STATE_CONNECTED, gap_cb.conn.ccb_pool[c].conn_phase);
  EXPECT_EQ(L2CAP_FCR_ERTM_MODE, gap_cb.conn.ccb_pool[s].mode);
  EXPECT_EQ(L2CAP_FCR_ERTM_MODE, gap_cb.conn.ccb_pool[c].mode);
  tL2C_CCB* chan = l2cu_find_ccb_by_cid(nullptr, GAP_ConnGetL2CAPCid(c));
  ASSERT_NE(nullptr, chan);
  EXPECT_EQ(L2CAP_FCR_ERTM_MODE, chan->peer_cfg.fcr.mode);
  // The first configuration came while the mode was still basic.
  EXPECT_EQ(L2CAP_MTU_SIZE, GAP_ConnGetRemMtuSize(c));

  // The server asks for more than a pool buffer holds.
  cfg.mtu = 9000;
  ASSERT_EQ(GAP_SUCCESS, GAP_ConnReconfig(s, &cfg));
  pump();
  const UINT16 limit = UINT16(GKI_get_pool_bufsize(GKI_POOL_ID_3) - BT_HDR_SIZE - 23);
  EXPECT_EQ(limit, GAP_ConnGetRemMtuSize(c));

  std::vector<UINT8> data(9000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = UINT8(i * 7 + 3);
  UINT16 written = 0;
  ASSERT_EQ(GAP_SUCCESS, GAP_ConnWriteData(c, data.data(), UINT16(data.size()), &written));
  EXPECT_EQ(data.size(), written);
  pump();
  UINT32 queued = 0;
  ASSERT_EQ(GAP_SUCCESS, GAP_GetRxQueueCnt(s, &queued));
  EXPECT_EQ(data.size(), queued);
  EXPECT_EQ(3, gap_cb.conn.ccb_pool[s].rx_queue.count);  // limit, limit and the rest
  std::vector<UINT8> got(data.size() + 1);
  UINT16 n = 0;
  ASSERT_EQ(GAP_SUCCESS, GAP_ConnReadData(s, got.data(), UINT16(got.size()), &n));
  got.resize(n);
  EXPECT_EQ(data, got);
}

// A client that asks for authentication opens only once the device
// manager's check passes; a failed check ends the channel on both sides
// and tells the client's user.
TEST_F(GapConnTest, TheClientsSecurityCheckOpensOrEndsTheChannel) {
  const struct {
    UINT8 hci_status;
    UINT16 client_event;
    UINT8 client_phase;
  } cases[] = {{0x05, GAP_EVT_CONN_CLOSED, GAP_CCB_STATE_IDLE},  // authentication failure
               {0x00, GAP_EVT_CONN_OPENED, GAP_CCB_STATE_CONNECTED}};  // last: the link stays authenticated
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.hci_status));
    UINT16 s = server();
    UINT16 c = GAP_ConnOpen("gap test", 40, FALSE, kB, kPsm, &cfg, BTM_SEC_OUT_AUTHENTICATE, 0, on_event);
    ASSERT_NE(GAP_INVALID_HANDLE, c);
    pump();
    // Configured, waiting for the check.
    ASSERT_EQ(GAP_CCB_STATE_CFG_SETUP, gap_cb.conn.ccb_pool[c].conn_phase);
    ASSERT_EQ(GAP_CCB_FLAGS_IS_ORIG | GAP_CCB_FLAGS_HIS_CFG_DONE | GAP_CCB_FLAGS_MY_CFG_DONE,
              gap_cb.conn.ccb_pool[c].con_flags);
    UINT16 cid = GAP_ConnGetL2CAPCid(c);
    g_events.clear();
    feed_event(0, {0x06, 0x03, k.hci_status, UINT8(kHB), UINT8(kHB >> 8)});  // authentication complete
    pump();
    EXPECT_EQ(k.client_phase, gap_cb.conn.ccb_pool[c].conn_phase);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(std::to_string(c) + " 0x" + (k.client_event == GAP_EVT_CONN_OPENED ? "0100" : "0101"), g_events[0]);
    if (k.client_phase == GAP_CCB_STATE_IDLE) {
      EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid));
      EXPECT_EQ(GAP_CCB_STATE_IDLE, gap_cb.conn.ccb_pool[s].conn_phase);
      EXPECT_EQ((std::vector<std::string>{std::to_string(c) + " 0x0101", std::to_string(s) + " 0x0101"}), g_events);
    }
    GAP_ConnClose(c);
    GAP_ConnClose(s);
    pump();
  }
}

TEST_F(GapConnTest, AConnectionFromAnotherAddressIsDisconnected) {
  // The connection arrives over link A: a server that waits for B refuses it.
  UINT16 s = server(kB);
  UINT16 c = client();
  ASSERT_NE(GAP_INVALID_HANDLE, c);
  pump();
  EXPECT_EQ(GAP_CCB_STATE_LISTENING, gap_cb.conn.ccb_pool[s].conn_phase);
  EXPECT_EQ(GAP_CCB_STATE_IDLE, gap_cb.conn.ccb_pool[c].conn_phase);
  EXPECT_EQ((std::vector<std::string>{std::to_string(c) + " 0x0101"}), g_events);
  EXPECT_EQ(nullptr, GAP_ConnGetRemoteAddr(s));
}

}  // namespace
