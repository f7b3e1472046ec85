// AVDTP's interface in one process, on a signalling channel that is open
// towards a peer but reaches no L2CAP channel (what the layer sends is
// freed): the results of the requests, and the refusals the state tables
// give before anything is sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stack/avdt/avdt_int.h"
#include "stack/sdp/sdp_fuzz_common.h"

namespace {

const BD_ADDR kPeer = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};
std::vector<std::string> g_events;

void cback(uint8_t handle, const uint8_t*, uint8_t event, const tAVDT_SIG_MSG* m) {
  g_events.push_back(std::to_string(handle) + ":" + std::to_string(event) + ":" +
                     std::to_string(m ? m->hdr.err_code : 0) + ":" + std::to_string(m ? m->hdr.err_param : 0));
}

tAVDT_STREAM_REG sbc_reg(uint8_t tsep) {
  tAVDT_STREAM_REG r;
  const uint8_t e[] = {6, 0, 0, 0xFF, 0xFF, 2, 53};
  std::copy(std::begin(e), std::end(e), r.cfg.codec_info.begin());
  r.cfg.num_codec = 1;
  r.cfg.psc_mask = AVDT_PSC_TRANS;
  r.p_ctrl_cback = cback;
  r.tsep = tsep;
  return r;
}

class AvdtApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sdp_fuzz::start(); }
  void SetUp() override {
    g_events.clear();
    tAVDT_REG_SETTINGS s;
    AVDT_Register(&s, cback);
    avdt_cb.trace_level = 0;
    // The peer's signalling channel is open.
    tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_alloc(kPeer);
    tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_alloc(p_ccb);
    p_tbl->state = AVDT_AD_ST_CFG;
    p_tbl->cfg_flags = AVDT_L2C_CFG_IND_DONE | AVDT_L2C_CFG_CFM_DONE;
    avdt_ad_tc_open_ind(p_tbl);
    ASSERT_EQ(CCB_OPEN_ST, p_ccb->state);
    g_events.clear();
  }
  void TearDown() override {
    for (auto& t : avdt_cb.ad.tc_tbl)
      if (t.state != AVDT_AD_ST_UNUSED) avdt_ad_tc_close_ind(&t, 0);
    for (auto& sc : avdt_cb.scb)
      if (sc.allocated) avdt_scb_dealloc(&sc, nullptr);
    sdp_fuzz::finish();  // every buffer back in its pool
  }
  uint8_t Create(uint8_t tsep) {
    tAVDT_STREAM_REG r = sbc_reg(tsep);
    uint8_t h = 0;
    EXPECT_EQ(AVDT_SUCCESS, AVDT_CreateStream(&h, &r));
    return h;
  }
  tAVDT_SIG_BLOCK* Ccb() { return avdt_ccb_by_bd(kPeer); }
};

TEST_F(AvdtApi, RequestsAreCheckedBeforeAnythingIsSent) {
  tAVDT_STREAM_CFG caps;
  tAVDT_SEP_ENTRY seps[3];
  tAVDT_STREAM_REG bad = sbc_reg(AVDT_TSEP_SRC);
  bad.cfg.psc_mask |= AVDT_PSC_RECOV;
  tAVDT_STREAM_REG no_cback = sbc_reg(AVDT_TSEP_SRC);
  no_cback.p_ctrl_cback = nullptr;
  uint8_t h = 0;
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
    uint16_t want;
  };
  const std::vector<Case> cases = {
      {"recovery in the endpoint's mask", [&] { return AVDT_CreateStream(&h, &bad); }, AVDT_BAD_PARAMS},
      {"no control callback", [&] { return AVDT_CreateStream(&h, &no_cback); }, AVDT_BAD_PARAMS},
      {"capabilities of SEID 0", [&] { return AVDT_GetCapReq(kPeer, 0, &caps, cback); }, AVDT_BAD_PARAMS},
      {"capabilities of SEID 63", [&] { return AVDT_GetAllCapReq(kPeer, 63, &caps, cback); }, AVDT_BAD_PARAMS},
      {"open towards SEID 0", [&] { return AVDT_OpenReq(1, kPeer, 0, &caps); }, AVDT_BAD_PARAMS},
      {"open of an unknown stream", [&] { return AVDT_OpenReq(3, kPeer, 1, &caps); }, AVDT_BAD_HANDLE},
      {"configuration answer with no SET CONFIGURATION", [&] { return AVDT_ConfigRsp(1, 0, 0, 0); },
       AVDT_BAD_HANDLE},
      {"START of four streams", [&] { uint8_t hs[4] = {1, 2, 1, 2}; return AVDT_StartReq(hs, 4); },
       AVDT_BAD_PARAMS},
      {"START of a stream with no channel", [&] { uint8_t hs[1] = {1}; return AVDT_StartReq(hs, 1); },
       AVDT_BAD_HANDLE},
      {"receiver report from a source", [&] { tAVDT_REPORT_DATA r; return AVDT_SendReport(1, 201, &r); },
       AVDT_BAD_PARAMS},
      {"report on a stream with no channel", [&] { tAVDT_REPORT_DATA r; return AVDT_SendReport(2, 202, &r); },
       AVDT_BAD_PARAMS},
      {"media buffer with no media callback", [&] { static uint8_t b[8]; return AVDT_SetMediaBuf(1, b, 8); },
       AVDT_NO_RESOURCES},
      {"fragmented write of 0xFFF4 bytes", [&] { static uint8_t b[1]; return AVDT_WriteDataReq(1, b, 0xFFF4, 0, 0, 0); },
       AVDT_BAD_PARAMS},
      {"fragmented write of an unconfigured stream", [&] { static uint8_t b[1]; return AVDT_WriteDataReq(1, b, 1, 0, 0, 0); },
       AVDT_ERR_BAD_STATE_RESULT},
      {"disconnect from a peer with no channel", [&] { const BD_ADDR o = {1}; return AVDT_DisconnectReq(o); },
       AVDT_BAD_PARAMS},
      {"connect while the channel is open", [&] { return AVDT_ConnectReq(kPeer, 0, cback); }, AVDT_SUCCESS},
  };
  EXPECT_EQ(1, Create(AVDT_TSEP_SRC));
  EXPECT_EQ(2, Create(AVDT_TSEP_SNK));
  for (const Case& c : cases) {
    const uint8_t label = Ccb()->label;
    EXPECT_EQ(c.want, c.call()) << c.what;
    EXPECT_EQ(label, Ccb()->label) << c.what << ": no command was sent";
  }
  // A third endpoint is the last one.
  EXPECT_EQ(3, Create(AVDT_TSEP_SRC));
  tAVDT_STREAM_REG r = sbc_reg(AVDT_TSEP_SRC);
  EXPECT_EQ(AVDT_NO_RESOURCES, AVDT_CreateStream(&h, &r));
  // One DISCOVER or GET CAPABILITIES at a time on a channel.
  EXPECT_EQ(AVDT_SUCCESS, AVDT_DiscoverReq(kPeer, seps, 3, cback));
  EXPECT_EQ(AVDT_BUSY, AVDT_DiscoverReq(kPeer, seps, 3, cback));
  EXPECT_EQ(AVDT_BUSY, AVDT_GetCapReq(kPeer, 1, &caps, cback));
}

// Requests a stream's state refuses are answered at once with 0x31 and
// the event of the request; a START naming an open and an idle stream
// tells both and sends nothing.
TEST_F(AvdtApi, RequestsTheStateRefusesAreAnsweredWithBadState) {
  ASSERT_EQ(1, Create(AVDT_TSEP_SRC));
  ASSERT_EQ(2, Create(AVDT_TSEP_SRC));
  tAVDT_STREAM_CFG cfg = sbc_reg(AVDT_TSEP_SRC).cfg;
  EXPECT_EQ(AVDT_SUCCESS, AVDT_ReconfigReq(1, &cfg));
  EXPECT_EQ(AVDT_SUCCESS, AVDT_SecurityReq(1, nullptr, 0));
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE + AVDT_MEDIA_OFFSET + 4));
  p->offset = AVDT_MEDIA_OFFSET;
  p->len = 4;
  EXPECT_EQ(AVDT_SUCCESS, AVDT_WriteReq(1, p, 0, 0x60));
  const std::vector<std::string> idle = {"1:11:49:0", "1:13:49:0", "1:15:49:0"};
  EXPECT_EQ(idle, g_events);

  // Stream 1 configured and opened by hand on the channel; 2 is idle.
  tAVDT_STREAM_BLOCK* s1 = avdt_scb_by_hdl(1);
  s1->p_ccb = Ccb();
  s1->in_use = true;
  s1->state = SCB_OPEN_ST;
  s1->peer_seid = 4;
  g_events.clear();
  const uint8_t label = Ccb()->label;
  uint8_t hs[2] = {1, 2};
  s1->p_ccb = Ccb();
  avdt_scb_by_hdl(2)->p_ccb = Ccb();  // the last one must have a channel
  EXPECT_EQ(AVDT_SUCCESS, AVDT_StartReq(hs, 2));
  const std::vector<std::string> start = {"1:5:49:2", "2:5:49:2"};
  EXPECT_EQ(start, g_events);
  EXPECT_EQ(label, Ccb()->label);
  avdt_scb_by_hdl(2)->p_ccb = nullptr;
  // Both open: the START goes out with the peer's SEIDs.
  avdt_scb_by_hdl(2)->p_ccb = Ccb();
  avdt_scb_by_hdl(2)->state = SCB_OPEN_ST;
  g_events.clear();
  EXPECT_EQ(AVDT_SUCCESS, AVDT_StartReq(hs, 2));
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ((label + 1) & 0x0F, Ccb()->label);
}

// A stream configured with one peer takes no command from another: a
// CLOSE, GET CONFIGURATION or DELAY REPORT from a second peer's channel
// leaves it as it is; the same CLOSE from its own peer closes it.
TEST_F(AvdtApi, AStreamTakesCommandsOnlyFromItsOwnPeer) {
  ASSERT_EQ(1, Create(AVDT_TSEP_SNK));
  tAVDT_STREAM_BLOCK* s1 = avdt_scb_by_hdl(1);
  s1->p_ccb = Ccb();
  s1->in_use = true;
  s1->state = SCB_OPEN_ST;
  s1->peer_seid = 2;
  const BD_ADDR other = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0C};
  tAVDT_SIG_BLOCK* p_other = avdt_ccb_alloc(other);
  ASSERT_NE(nullptr, p_other);
  auto deliver = [](tAVDT_SIG_BLOCK* c, std::vector<uint8_t> bytes) {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 8 + bytes.size())));
    p->offset = 8;
    p->len = UINT16(bytes.size());
    std::copy(bytes.begin(), bytes.end(), bt_hdr_data(p));
    avdt_msg_ind(c, p);
  };
  g_events.clear();
  for (const std::vector<uint8_t>& cmd : {std::vector<uint8_t>{0x00, 0x08, 0x04}, {0x10, 0x04, 0x04},
                                          {0x20, 0x0D, 0x04, 0x01, 0x00}, {0x30, 0x0A, 0x04}}) {
    deliver(p_other, cmd);
    EXPECT_EQ(SCB_OPEN_ST, s1->state) << int(cmd[1]);
  }
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(Ccb(), s1->p_ccb);
  deliver(Ccb(), {0x40, 0x08, 0x04});
  EXPECT_EQ(SCB_CLOSING_ST, s1->state);
  avdt_ccb_dealloc(p_other, nullptr);
}

// Commands wait while the signalling channel is congested and go, one at
// a time, once it drains; each waits for its answer (or its failure).
TEST_F(AvdtApi, CommandsWaitForACongestedChannelAndGoOneAtATime) {
  tAVDT_TC_ENTRY* p_sig = avdt_ad_tc_tbl_by_type(AVDT_CHAN_SIG, Ccb(), nullptr);
  ASSERT_NE(nullptr, p_sig);
  avdt_ad_tc_cong_ind(p_sig, true);
  tAVDT_SEP_ENTRY seps[3];
  ASSERT_EQ(AVDT_SUCCESS, AVDT_DiscoverReq(kPeer, seps, 3, cback));
  ASSERT_EQ(1, Create(AVDT_TSEP_SRC));
  tAVDT_STREAM_CFG cfg = sbc_reg(AVDT_TSEP_SRC).cfg;
  ASSERT_EQ(AVDT_SUCCESS, AVDT_OpenReq(1, kPeer, 2, &cfg));
  EXPECT_EQ(nullptr, Ccb()->p_curr_cmd);
  EXPECT_EQ(2u, Ccb()->cmd_q.count);
  avdt_ad_tc_cong_ind(p_sig, false);
  ASSERT_NE(nullptr, Ccb()->p_curr_cmd);
  EXPECT_EQ(AVDT_SIG_DISCOVER, Ccb()->p_curr_cmd->event);
  EXPECT_EQ(1u, Ccb()->cmd_q.count);
  // No answer in time: DISCOVER fails with 8 and SET CONFIGURATION goes.
  g_events.clear();
  tAVDT_CCB_EVT e;
  e.msg.hdr.err_code = AVDT_ERR_TIMEOUT;
  avdt_ccb_event(Ccb(), AVDT_CCB_RSP_TOUT_EVT, &e);
  EXPECT_EQ(std::vector<std::string>{"0:0:8:0"}, g_events);
  ASSERT_NE(nullptr, Ccb()->p_curr_cmd);
  EXPECT_EQ(AVDT_SIG_SETCONFIG, Ccb()->p_curr_cmd->event);
  EXPECT_EQ(0u, Ccb()->cmd_q.count);
}

// The channel's idle timer, started when an answer leaves it with no
// stream, stops when the peer configures a stream on it (else it would
// close the channel under the stream, 10 s on) and starts again when that
// configuration is refused.
TEST_F(AvdtApi, APeersConfigurationStopsTheChannelsIdleTimer) {
  ASSERT_EQ(1, Create(AVDT_TSEP_SNK));
  auto deliver = [](std::vector<uint8_t> bytes) {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 8 + bytes.size())));
    p->offset = 8;
    p->len = UINT16(bytes.size());
    std::copy(bytes.begin(), bytes.end(), bt_hdr_data(p));
    avdt_msg_ind(avdt_ccb_by_bd(kPeer), p);
  };
  auto idle_running = [&] {
    return Ccb()->timer_entry.in_use && Ccb()->timer_entry.event == BTU_TTYPE_AVDT_CCB_IDLE;
  };
  tAVDT_SEP_ENTRY seps[3];
  const uint8_t label = Ccb()->label;
  ASSERT_EQ(AVDT_SUCCESS, AVDT_DiscoverReq(kPeer, seps, 3, cback));
  deliver({uint8_t(label << 4 | 0x02), 0x01, 0x04, 0x00});
  ASSERT_TRUE(idle_running());
  g_events.clear();
  deliver({0x80, 0x03, 0x04, 0x08, 0x01, 0x00, 0x07, 0x06, 0x00, 0x00, 0x21, 0x15, 0x02, 0x35});
  ASSERT_EQ(1u, g_events.size());
  ASSERT_EQ(0u, g_events[0].rfind("1:4:0:", 0)) << g_events[0];  // AVDT_CONFIG_IND_EVT
  EXPECT_FALSE(Ccb()->timer_entry.in_use);
  EXPECT_EQ(AVDT_SUCCESS, AVDT_ConfigRsp(1, 8, AVDT_ERR_UNSUP_CFG, AVDT_CAT_CODEC));
  EXPECT_TRUE(idle_running());
}

}  // namespace
