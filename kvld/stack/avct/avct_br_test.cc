// AVCTP's browsing channel driven through its L2CAP callbacks on channel
// ids L2CAP does not know (what AVCTP writes is refused and freed): the
// MTU rules of the peer's configuration, the browsing connect indication,
// the receive path, a message waiting for the channel to open, the API's
// refusals, and removal closing both channels in either order. Every
// buffer is back in its pool afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/kvl_boot_deps.h"
#include "stack/avct/avct_int.h"
#include "stack/btm/btm_int.h"
#include "stack/l2cap/l2c_int.h"

namespace {

constexpr UINT16 kCtrl = 0x0040, kBr = 0x0041;
const BD_ADDR kPeer = {0x02, 0x4B, 0x56, 0, 0, 0x0B};
const BD_ADDR kOther = {0x02, 0x4B, 0x56, 0, 0, 0x0C};
std::vector<std::string> g_log;

void ctrl(UINT8 h, UINT8 event, UINT16 result, BD_ADDR*) {
  g_log.push_back("ev " + std::to_string(h) + " " + std::to_string(event) + " " + std::to_string(result));
}
void on_msg(UINT8 h, UINT8 label, UINT8 cr, BT_HDR* p) {
  g_log.push_back("msg " + std::to_string(h) + " " + std::to_string(label) + "/" + std::to_string(cr) + "/" +
                  std::to_string(p->len) + " ch " + std::to_string(p->layer_specific));
  GKI_freebuf(p);
}

class AvctBr : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GKI_init();
    QSE_Init();
    btm_init();
    l2c_init();
  }
  void SetUp() override {
    AVCT_Register(48, 400, 0);
    g_log.clear();
    lcb_ = avct_lcb_alloc(kPeer);
    ASSERT_NE(nullptr, lcb_);
    lcb_->state = AVCT_LCB_OPEN_ST;
    lcb_->ch_state = AVCT_CH_OPEN;
    lcb_->ch_lcid = kCtrl;
    lcb_->peer_mtu = 48;
    bcb_ = avct_bcb_by_lcb(lcb_);
    tAVCT_CC cc{ctrl, on_msg, 0x110E, AVCT_ACP, AVCT_TARGET};
    ASSERT_EQ(AVCT_SUCCESS, AVCT_CreateConn(&h_, &cc, kPeer));
    avct_cb.ccb[h_].p_lcb = lcb_;
  }
  void TearDown() override {
    for (tAVCT_CCB& c : avct_cb.ccb) c = tAVCT_CCB{};
    for (tAVCT_BCB& b : avct_cb.bcb)
      if (b.allocated || b.p_tx_msg) avct_bcb_dealloc(&b, nullptr);
    for (tAVCT_LCB& l : avct_cb.lcb)
      if (l.allocated) avct_lcb_dealloc(&l, nullptr);
    for (UINT8 pool = 0; pool < GKI_NUM_TOTAL_BUF_POOLS; ++pool)
      EXPECT_EQ(GKI_poolcount(pool), GKI_poolfreecount(pool)) << "pool " << int(pool);
  }
  // The browsing block configuring: our request confirmed, the peer's not yet.
  void Configuring() {
    bcb_->allocated = lcb_->allocated;
    bcb_->ch_lcid = kBr;
    bcb_->ch_state = AVCT_CH_CFG;
    bcb_->ch_flags = AVCT_L2C_CFG_CFM_DONE;
  }
  void PeerCfg(bool mtu_present, UINT16 mtu) {
    tL2CAP_CHNL_CFG cfg{};
    cfg.mtu_present = mtu_present;
    cfg.mtu = mtu;
    cfg.fcr_present = TRUE;
    cfg.fcr = avct_l2c_br_fcr_opts_def;
    avct_l2c_br_appl.pL2CA_ConfigInd_Cb(kBr, &cfg);
  }
  void Open() {
    Configuring();
    PeerCfg(true, 400);
    ASSERT_EQ(AVCT_LCB_OPEN_ST, bcb_->state);
  }
  BT_HDR* Msg(size_t len, UINT16 channel = AVCT_DATA_BROWSE) {
    auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(2));
    p->offset = AVCT_MSG_OFFSET;
    p->len = UINT16(len);
    p->layer_specific = channel;
    std::memset(bt_hdr_data(p), 0x5A, len);
    return p;
  }
  void Rx(const std::vector<UINT8>& pkt) {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(pkt.size() + BT_HDR_SIZE + 8)));
    p->offset = 8;
    p->len = UINT16(pkt.size());
    p->layer_specific = 0;
    std::memcpy(bt_hdr_data(p), pkt.data(), pkt.size());
    avct_l2c_br_appl.pL2CA_DataInd_Cb(kBr, p);
  }
  tAVCT_LCB* lcb_ = nullptr;
  tAVCT_BCB* bcb_ = nullptr;
  UINT8 h_ = 0;
};

// The peer MTU of the browsing channel: above 4089 it is held to 4089,
// without the option it is 672, below 335 the configuration is refused and
// the channel stays configuring. An acceptor on the peer's control link is
// bound when it opens (event 7).
TEST_F(AvctBr, PeerConfigurationMtuRules) {
  struct Case {
    bool present;
    UINT16 mtu, want_mtu;
    bool opens;
  } cases[] = {{true, 5000, 4089, true}, {true, 4090, 4089, true}, {true, 4089, 4089, true},
               {true, 400, 400, true},   {true, 335, 335, true},   {false, 0, 672, true},
               {true, 334, 334, false},  {true, 48, 48, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mtu);
    g_log.clear();
    *bcb_ = tAVCT_BCB{};
    avct_cb.ccb[h_].p_bcb = nullptr;
    Configuring();
    PeerCfg(c.present, c.mtu);
    EXPECT_EQ(c.want_mtu, bcb_->peer_mtu);
    EXPECT_EQ(c.opens ? AVCT_CH_OPEN : AVCT_CH_CFG, bcb_->ch_state);
    EXPECT_EQ(c.opens ? AVCT_LCB_OPEN_ST : AVCT_LCB_IDLE_ST, bcb_->state);
    EXPECT_EQ(c.opens ? std::vector<std::string>{"ev 0 7 0"} : std::vector<std::string>{}, g_log);
    EXPECT_EQ(c.opens ? c.want_mtu : AVCT_MIN_BROWSE_MTU, AVCT_GetBrowseMtu(h_));
  }
}

TEST_F(AvctBr, ConnectIndicationNeedsTheControlLinkAndAFreeBlock) {
  // A peer with no control link: refused, nothing taken.
  avct_l2c_br_appl.pL2CA_ConnectInd_Cb(kOther, kBr, AVCT_BR_PSM, 3);
  for (const tAVCT_BCB& b : avct_cb.bcb) EXPECT_EQ(0, b.allocated);
  // The peer of our control link: taken for that link, configuring.
  avct_l2c_br_appl.pL2CA_ConnectInd_Cb(kPeer, kBr, AVCT_BR_PSM, 4);
  EXPECT_EQ(lcb_->allocated, bcb_->allocated);
  EXPECT_EQ(kBr, bcb_->ch_lcid);
  EXPECT_EQ(AVCT_CH_CFG, bcb_->ch_state);
  // A second one while the block is in use: refused, the first kept.
  avct_l2c_br_appl.pL2CA_ConnectInd_Cb(kPeer, kBr + 1, AVCT_BR_PSM, 5);
  EXPECT_EQ(kBr, bcb_->ch_lcid);
}

TEST_F(AvctBr, ReceivePathTakesSinglePacketsOnly) {
  Open();
  g_log.clear();
  Rx({0x30, 0x11, 0x0E, 0x71, 0x00, 0x00});  // single, label 3
  Rx({0x44, 2, 0x11, 0x0E, 1});              // start: fragmentation not allowed
  Rx({0x48, 1});                             // continue
  Rx({0x51, 0x11, 0x0E});                    // IPID in a command
  Rx({0x60, 0x11});                          // shorter than its header
  Rx({0x72, 0x11, 0x0E, 9});                 // response, label 7
  Rx({0x80, 0x12, 0x34, 1});                 // unknown PID: answered and freed
  EXPECT_EQ((std::vector<std::string>{"msg 0 3/0/3 ch 2", "msg 0 7/2/1 ch 2"}), g_log);
}

// A browsing message while the channel is opening waits in the block; a
// second replaces it; it goes when the channel opens.
TEST_F(AvctBr, MessageWaitsForTheChannelAndTheLastOneWins) {
  ASSERT_EQ(AVCT_SUCCESS, AVCT_CreateBrowse(h_, AVCT_ACP));
  bcb_->state = AVCT_LCB_OPENING_ST;
  Configuring();
  const UINT16 free2 = GKI_poolfreecount(2);
  ASSERT_EQ(AVCT_SUCCESS, AVCT_MsgReq(h_, 1, AVCT_CMD, Msg(10)));
  ASSERT_EQ(AVCT_SUCCESS, AVCT_MsgReq(h_, 2, AVCT_CMD, Msg(20)));
  EXPECT_EQ(free2 - 1, GKI_poolfreecount(2));
  ASSERT_NE(nullptr, bcb_->p_tx_msg);
  EXPECT_EQ(20, bcb_->p_tx_msg->len);
  EXPECT_EQ(0x0002, bcb_->p_tx_msg->layer_specific);  // label 2, C/R 0
  PeerCfg(true, 400);
  EXPECT_EQ(AVCT_LCB_OPEN_ST, bcb_->state);
  EXPECT_EQ(nullptr, bcb_->p_tx_msg);
  EXPECT_EQ(free2, GKI_poolfreecount(2));  // sent (and refused by L2CAP, which freed it)
  EXPECT_EQ((std::vector<std::string>{"ev 0 6 0"}), g_log);
}

TEST_F(AvctBr, ApiRefusals) {
  EXPECT_EQ(AVCT_BAD_HANDLE, AVCT_CreateBrowse(2, AVCT_INT));
  EXPECT_EQ(AVCT_BAD_HANDLE, AVCT_RemoveBrowse(2));
  EXPECT_EQ(AVCT_MIN_BROWSE_MTU, AVCT_GetBrowseMtu(2));
  EXPECT_EQ(AVCT_MIN_BROWSE_MTU, AVCT_GetBrowseMtu(h_));
  // A browsing message from a connection that neither has nor wants browsing.
  const UINT16 free2 = GKI_poolfreecount(2);
  EXPECT_EQ(AVCT_BAD_HANDLE, AVCT_MsgReq(h_, 1, AVCT_CMD, Msg(4)));
  EXPECT_EQ(free2, GKI_poolfreecount(2));
  // An initiator with no control link.
  tAVCT_CC cc{ctrl, on_msg, 0x1234, AVCT_ACP, AVCT_TARGET};
  UINT8 h2 = 0;
  ASSERT_EQ(AVCT_SUCCESS, AVCT_CreateConn(&h2, &cc, kOther));
  EXPECT_EQ(AVCT_NOT_OPEN, AVCT_CreateBrowse(h2, AVCT_INT));
  // Too long for the peer's MTU of 400: dropped, not sent.
  Open();
  EXPECT_EQ(AVCT_SUCCESS, AVCT_MsgReq(h_, 1, AVCT_CMD, Msg(398)));
  EXPECT_EQ(free2, GKI_poolfreecount(2));
}

// Removing the last connection (an acceptor) closes both channels; it
// hears 8 when the browsing channel has closed and 2 when the control
// channel has. Released when the control channel closed first; when the
// browsing channel did, it stays in use, unbound, until removed again.
TEST_F(AvctBr, RemovalClosesBothChannelsInEitherOrder) {
  for (bool browsing_first : {true, false}) {
    SCOPED_TRACE(browsing_first ? "browsing closes first" : "control closes first");
    Open();
    g_log.clear();
    ASSERT_EQ(AVCT_SUCCESS, AVCT_RemoveConn(h_));
    EXPECT_EQ(AVCT_LCB_CLOSING_ST, bcb_->state);
    EXPECT_EQ(AVCT_LCB_CLOSING_ST, lcb_->state);
    EXPECT_EQ(h_ + 1, bcb_->ch_close);
    auto close_br = [&] { avct_l2c_br_appl.pL2CA_DisconnectCfm_Cb(kBr, 0); };
    auto close_ctrl = [&] { avct_l2c_appl.pL2CA_DisconnectCfm_Cb(kCtrl, 0); };
    if (browsing_first) {
      close_br();
      EXPECT_EQ(AVCT_ALOC_LCB, avct_cb.ccb[h_].allocated & AVCT_ALOC_LCB);
      close_ctrl();
      EXPECT_EQ((std::vector<std::string>{"ev 0 8 0", "ev 0 2 0"}), g_log);
    } else {
      close_ctrl();
      EXPECT_EQ(AVCT_ALOC_LCB, avct_cb.ccb[h_].allocated & AVCT_ALOC_LCB);
      close_br();
      EXPECT_EQ((std::vector<std::string>{"ev 0 2 0", "ev 0 8 0"}), g_log);
    }
    if (browsing_first) {
      EXPECT_EQ(AVCT_ALOC_LCB, avct_cb.ccb[h_].allocated);
      EXPECT_EQ(nullptr, avct_cb.ccb[h_].p_lcb);
      EXPECT_EQ(nullptr, avct_cb.ccb[h_].p_bcb);
      EXPECT_EQ(AVCT_SUCCESS, AVCT_RemoveConn(h_));
    }
    EXPECT_EQ(0, avct_cb.ccb[h_].allocated);
    EXPECT_EQ(0, bcb_->allocated);
    EXPECT_EQ(0, lcb_->allocated);
    // The next round: a fresh link and connection.
    lcb_ = avct_lcb_alloc(kPeer);
    lcb_->state = AVCT_LCB_OPEN_ST;
    lcb_->ch_state = AVCT_CH_OPEN;
    lcb_->ch_lcid = kCtrl;
    bcb_ = avct_bcb_by_lcb(lcb_);
    tAVCT_CC cc{ctrl, on_msg, 0x110E, AVCT_ACP, AVCT_TARGET};
    ASSERT_EQ(AVCT_SUCCESS, AVCT_CreateConn(&h_, &cc, kPeer));
    avct_cb.ccb[h_].p_lcb = lcb_;
  }
}

// The peer closes the control channel, then the browsing channel. The
// initiator is released at once (told 8, then 3); the acceptor is told 3,
// then 9, and stays in use for the next link.
TEST_F(AvctBr, PeerClosingBothChannelsReleasesTheInitiatorOnly) {
  Open();
  tAVCT_CC cc{ctrl, on_msg, 0x1234, AVCT_INT, AVCT_CONTROL};
  UINT8 h2 = 0;
  ASSERT_EQ(AVCT_SUCCESS, AVCT_CreateConn(&h2, &cc, kPeer));  // binds to the open link
  ASSERT_EQ(AVCT_SUCCESS, AVCT_CreateBrowse(h2, AVCT_INT));   // and to the open browsing channel
  g_log.clear();
  avct_l2c_appl.pL2CA_DisconnectInd_Cb(kCtrl, FALSE);
  EXPECT_EQ((std::vector<std::string>{"ev 0 3 0", "ev 1 8 0", "ev 1 3 0"}), g_log);
  EXPECT_EQ(0, avct_cb.ccb[h2].allocated);
  EXPECT_EQ(AVCT_LCB_OPEN_ST, bcb_->state);
  g_log.clear();
  avct_l2c_br_appl.pL2CA_DisconnectInd_Cb(kBr, FALSE);
  EXPECT_EQ((std::vector<std::string>{"ev 0 9 0"}), g_log);
  EXPECT_EQ(AVCT_ALOC_LCB, avct_cb.ccb[h_].allocated);
  EXPECT_EQ(nullptr, avct_cb.ccb[h_].p_bcb);
  EXPECT_EQ(0, bcb_->allocated);
}

}  // namespace
