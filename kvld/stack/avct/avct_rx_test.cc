// AVCTP's receive path on one open control channel (a channel id L2CAP
// does not know, so what AVCTP answers is refused and freed): the bad
// input table, reassembly, and every buffer back in its pool afterwards.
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

constexpr UINT16 kLcid = 0x0040;
std::vector<std::string> g_got;

void ctrl(UINT8, UINT8, UINT16, BD_ADDR*) {}
void on_msg(UINT8, UINT8 label, UINT8 cr, BT_HDR* p) {
  std::string s = std::to_string(label) + "/" + std::to_string(cr) + "/" + std::to_string(p->len);
  g_got.push_back(s);
  GKI_freebuf(p);
}

class AvctRx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GKI_init();
    QSE_Init();
    btm_init();
    l2c_init();
  }
  void SetUp() override {
    AVCT_Register(48, 335, 0);
    g_got.clear();
    tAVCT_LCB* l = &avct_cb.lcb[0];
    l->allocated = 1;
    l->state = AVCT_LCB_OPEN_ST;
    l->ch_state = AVCT_CH_OPEN;
    l->ch_lcid = kLcid;
    l->peer_mtu = 48;
    tAVCT_CC cc{ctrl, on_msg, 0x110E, AVCT_ACP, AVCT_TARGET};
    UINT8 h = 0;
    ASSERT_EQ(AVCT_SUCCESS, AVCT_CreateConn(&h, &cc, l->peer_addr));
    avct_cb.ccb[h].p_lcb = l;
  }
  void TearDown() override {
    for (tAVCT_CCB& c : avct_cb.ccb) c = tAVCT_CCB{};
    avct_lcb_dealloc(&avct_cb.lcb[0], nullptr);
    for (UINT8 pool = 0; pool < GKI_NUM_TOTAL_BUF_POOLS; ++pool)
      EXPECT_EQ(GKI_poolcount(pool), GKI_poolfreecount(pool)) << "pool " << int(pool);
  }
  void Rx(const std::vector<UINT8>& pkt, UINT16 buf_size = 0) {
    UINT16 size = buf_size ? buf_size : UINT16(pkt.size() + BT_HDR_SIZE + 8);
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(size));
    ASSERT_NE(nullptr, p);
    p->offset = 8;
    p->len = UINT16(pkt.size());
    p->layer_specific = 0;
    if (!pkt.empty()) std::memcpy(bt_hdr_data(p), pkt.data(), pkt.size());
    avct_l2c_appl.pL2CA_DataInd_Cb(kLcid, p);
  }
};

TEST_F(AvctRx, BadInputIsDroppedAndGoodMessagesStillArrive) {
  struct Case {
    const char* what;
    std::vector<std::vector<UINT8>> pkts;
    std::vector<std::string> want;
  } cases[] = {
      {"IPID set in a command", {{0x31, 0x11, 0x0E, 0xAA}}, {}},
      {"continue with no start", {{0x38, 0xAA, 0xBB}}, {}},
      {"end with no start", {{0x3C, 0xAA}}, {}},
      {"single shorter than its header", {{0x30, 0x11}}, {}},
      {"start shorter than its header", {{0x34, 0x02, 0x11}}, {}},
      {"single delivered", {{0x30, 0x11, 0x0E, 1, 2}}, {"3/0/2"}},
      {"start, continue, end", {{0x44, 3, 0x11, 0x0E, 1}, {0x48, 2, 3}, {0x4C, 4}}, {"4/0/4"}},
      {"end completes without the lost continue", {{0x44, 3, 0x11, 0x0E, 1}, {0x4C, 4}}, {"4/0/2"}},
      {"single during reassembly", {{0x44, 3, 0x11, 0x0E, 1}, {0x52, 0x11, 0x0E, 9}, {0x4C, 4}}, {"5/2/1"}},
      {"response with IPID", {{0x63, 0x11, 0x0E}}, {"6/3/0"}},
      {"command for an unknown PID", {{0x50, 0x12, 0x34, 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_got.clear();
    for (const auto& p : c.pkts) Rx(p);
    EXPECT_EQ(c.want, g_got);
  }
}

TEST_F(AvctRx, ReassemblyBeyondTheStartBufferIsRefused) {
  // The start comes in a 64-byte buffer (56 bytes of data area); a
  // continue that would pass its end drops the whole message.
  Rx({0x34, 3, 0x11, 0x0E, 1, 2}, 64);
  Rx(std::vector<UINT8>(60, 0x38));
  Rx({0x3C, 7});
  EXPECT_TRUE(g_got.empty());
  EXPECT_EQ(nullptr, avct_cb.lcb[0].p_rx_msg);
}

}  // namespace
