// The receiver's pieces that need no controller: the register ring's
// capacity, the RDS read's end marker and the call-outs' pieces, the
// noise-floor estimate, AF filtering, jump decisions, margins and the
// ranking of failed candidates.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <mutex>
#include <vector>

#include "bta/fm/bta_fm_int.h"
#include "platform/qse_main.h"
#include "stack/btu/btu.h"
#include "platform/testing/kvl_test_util.h"

namespace {

using Bytes = std::vector<UINT8>;

std::mutex g_mu;
std::vector<Bytes> g_pieces;  // RDS pieces the application task received
constexpr UINT16 kMarker = 0xFFFE;  // never an event of the receiver's
std::atomic<bool> g_marker_read{false};

void appl_task(UINT32) {
  for (;;) {
    UINT16 evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) return;
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(TASK_MBOX_0))) {
      if (p->event == kMarker) {
        GKI_freebuf(p);
        g_marker_read = true;
        continue;
      }
      const UINT8* d = reinterpret_cast<const UINT8*>(p + 1);
      if (p->event == 0x021F && p->layer_specific == 32) {
        UINT16 n = UINT16(d[0] | d[1] << 8);
        std::lock_guard<std::mutex> g(g_mu);
        g_pieces.emplace_back(d + 2, d + 2 + n);
      }
      GKI_freebuf(p);
    }
  }
}

std::vector<UINT16> g_posted;  // events the receiver posted to itself

// The stack task only takes what the receiver posts to itself.
void stack_task(UINT32) {
  for (;;) {
    UINT16 evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) return;
    for (UINT8 m = 0; m < NUM_TASK_MBOX; ++m)
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(m))) {
        {
          std::lock_guard<std::mutex> g(g_mu);
          g_posted.push_back(p->event);
        }
        GKI_freebuf(p);
      }
  }
}

std::vector<std::pair<UINT8, tBTA_FM_CBACK_DATA>> g_reports;
void fm_cback(UINT8 event, tBTA_FM_CBACK_DATA* p) { g_reports.emplace_back(event, *p); }

class FmUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    QSE_Init();
    g_pieces.clear();
    g_posted.clear();
    g_reports.clear();
    bta_fm_cb = tBTA_FM_CB{};
    ASSERT_EQ(0, GKI_create_task(appl_task, APPL_TASK, "APPL", nullptr, 0));
    ASSERT_EQ(0, GKI_create_task(stack_task, BTU_TASK, "BTU", nullptr, 0));
  }
  void TearDown() override { GKI_shutdown(); }
  // Every piece sent so far: the pieces are sent from the caller's thread,
  // so a marker sent after them is read behind them.
  std::vector<Bytes> pieces_so_far() {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
    EXPECT_NE(nullptr, p);
    if (p == nullptr) return {};
    *p = BT_HDR{kMarker, 0, 0, 0};
    g_marker_read = false;
    GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
    EXPECT_TRUE(kvl_test::wait_for([] { return g_marker_read.load(); })) << "the stand-in application task stopped";
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<Bytes> r;
    r.swap(g_pieces);
    return r;
  }
};

TEST_F(FmUnit, TheRingKeepsFifteenCommandsAndRefusesTheSixteenth) {
  for (int i = 0; i < BTA_FM_VCMD_MAX; ++i) EXPECT_TRUE(bta_fm_vcmd_enq(UINT8(i), UINT32(i), 0x10)) << i;
  EXPECT_FALSE(bta_fm_vcmd_enq(0x20, 0, 0x10));
  EXPECT_FALSE(bta_fm_vcmd_empty());
  // The oldest is still the first one queued.
  EXPECT_EQ(0, bta_fm_cb.vcmd_q[bta_fm_cb.vcmd_head].reg);
  EXPECT_EQ(14, bta_fm_cb.vcmd_q[(bta_fm_cb.vcmd_head + 14) % BTA_FM_VCMD_MAX].reg);
}

TEST_F(FmUnit, RdsDataEndsAtTheMarkerAndGoesOutInPiecesOf24) {
  // The marker at offset 9 hands exactly 9 bytes on.
  Bytes reply = {0, 0x80, 1};
  Bytes data(240, 0x11);
  data[9] = 0x7C;
  data[10] = data[11] = 0xFF;
  reply.insert(reply.end(), data.begin(), data.end());
  bta_fm_cb.pending_evt = BTA_FM_RDS_UPD_EVT;
  bta_fm_check_reg_param(0x80, reply.data(), UINT16(reply.size()));
  auto p = pieces_so_far();
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(9u, p[0].size());
  // During a search the data is not RDS to decode.
  bta_fm_cb.pending_evt = BTA_FM_SEARCH_EVT;
  bta_fm_check_reg_param(0x80, reply.data(), UINT16(reply.size()));
  EXPECT_TRUE(pieces_so_far().empty());
  struct {
    UINT16 size;
    std::vector<size_t> lens;
  } cases[] = {{48, {24, 24}}, {49, {24, 24, 1}}, {23, {23}}, {0, {}}};
  Bytes src(60);
  for (size_t i = 0; i < src.size(); ++i) src[i] = UINT8(i);
  for (auto& c : cases) {
    SCOPED_TRACE(c.size);
    bta_fm_co_rds_data(src.data(), c.size);
    auto got = pieces_so_far();
    std::vector<size_t> lens;
    for (auto& g : got) lens.push_back(g.size());
    EXPECT_EQ(c.lens, lens);
    if (got.size() == 3) {
      EXPECT_EQ(48, got[2][0]);
    }
  }
}

TEST_F(FmUnit, NoiseFloorTakesTheWeakPlateausAndHoles) {
  auto dbm = [](int v) { return UINT8(int8_t(v)); };
  struct {
    const char* what;
    std::vector<int> samples;
    UINT8 want;
  } cases[] = {
      {"flat: nothing taken", std::vector<int>(60, -95), 93},
      {"a dip to -98 between -90s", {-90, -98, -90, -98, -90, -98, -90}, 98},
      {"strong signals only", {-40, -60, -40, -60, -40}, 93},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b;
    for (int v : c.samples) b.push_back(dbm(v));
    EXPECT_EQ(c.want, bta_fm_start_nfe(b.data(), UINT16(b.size())));
  }
  // Fewer than 50 samples in a read change nothing.
  bta_fm_cb.nfloor = 93;
  bta_fm_cb.pending_evt = BTA_FM_NFL_EVT;
  Bytes reply = {0, 0xFF, 1};
  for (int i = 0; i < 49; ++i) reply.push_back(i % 2 ? dbm(-98) : dbm(-90));
  reply.push_back(0);
  bta_fm_check_reg_param(0xFF, reply.data(), UINT16(reply.size()));
  EXPECT_EQ(93, bta_fm_cb.nfloor);
}

TEST_F(FmUnit, AfFiltersUseRssiUntilTheFirstSnrAndCountBadSamples) {
  tBTA_FM_CB& cb = bta_fm_cb;
  tBTA_FM_AF_PARAM af{};
  af.pi_code = 0x1234;
  af.af_list.num_af = 3;
  af.af_list.af_type[0] = 1;
  af.af_list.af_type[1] = 2;  // LF: never tried
  af.af_list.af_type[2] = 1;
  af.af_list.af_freq[0] = 9000;
  af.af_list.af_freq[1] = 300;
  af.af_list.af_freq[2] = 9110;
  af.rssi_thresh = 80;
  BTA_FMclearMargin();
  bta_fm_af_switch(&cb, TRUE, &af);
  EXPECT_EQ(2, cb.af_num);
  EXPECT_EQ(9110, cb.af_freq[1]);
  EXPECT_EQ(8, cb.af_snr_thresh);
  EXPECT_EQ(5, cb.snr_tolerance);
  // RSSI of 95 (weaker than 80): the tenth bad sample asks for a jump.
  int first = 0;
  for (int i = 1; i <= 12 && !first; ++i)
    if (bta_fm_af_jump_decision(&cb, 95, 0)) first = i;
  EXPECT_EQ(10, first);
  EXPECT_FALSE(cb.snr_valid);
  // Once an SNR is reported the SNR filter decides, from then on, and
  // the fifth bad sample asks (the default tolerance).
  cb.below_cnt = 0;
  first = 0;
  for (int i = 1; i <= 8 && !first; ++i)
    if (bta_fm_af_jump_decision(&cb, 40, INT8(i == 1 ? 1 : 0))) first = i;
  EXPECT_TRUE(cb.snr_valid);
  EXPECT_EQ(5, first);
  // During the margin nothing is decided, however bad the signal.
  BTA_FmsetMargin(10, 10, 180);
  af_margin = 1;
  af_margin_counter = 10;
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(bta_fm_af_jump_decision(&cb, 120, 0)) << i;
  EXPECT_EQ(1, af_margin);
}

TEST_F(FmUnit, FailedCandidatesMoveBackByFailureCode) {
  tBTA_FM_CB& cb = bta_fm_cb;
  auto load = [&] {
    cb.af_num = cb.af_left = 5;
    for (UINT16 i = 0; i < 5; ++i) cb.af_freq[i] = UINT16(9000 + i);
    cb.last_rssi_idx = cb.last_oshi_idx = 0;
  };
  auto order = [&] { return std::vector<UINT16>(cb.af_freq, cb.af_freq + 5); };
  // Code 1 (weak): to the back of the untried part.
  load();
  cb.af_status = 1;
  bta_fm_rank_af_list(&cb);
  EXPECT_EQ((std::vector<UINT16>{9001, 9002, 9003, 9004, 9000}), order());
  EXPECT_EQ(4, cb.af_left);
  // Then code 2 (PI differs): at the weak one's place, which moves up.
  cb.af_status = 2;
  bta_fm_rank_af_list(&cb);
  EXPECT_EQ((std::vector<UINT16>{9002, 9003, 9004, 9000, 9001}), order());
  EXPECT_EQ(3, cb.last_rssi_idx);
  // Another code goes to the very end.
  load();
  cb.af_status = 7;
  bta_fm_rank_af_list(&cb);
  EXPECT_EQ((std::vector<UINT16>{9001, 9002, 9003, 9004, 9000}), order());
  // The hold-off after failed cycles: first, then every later one.
  BTA_FmsetMargin(10, 10, 180);
  BTA_FMclearMargin();
  cb.af_num = cb.af_left = 1;
  cb.af_freq[0] = UINT16((cb.cur_freq + 64000) / 10);  // only the current frequency
  tBTA_FM_MSG m{};
  bta_fm_find_af(&cb, &m);
  EXPECT_EQ(BTA_FM_ERR_BAD_PARAM, cb.status);
  EXPECT_EQ(10, af_margin_counter);
  cb.af_left = 1;
  cb.af_freq[0] = UINT16((cb.cur_freq + 64000) / 10);
  bta_fm_find_af(&cb, &m);
  EXPECT_EQ(180, af_margin_counter);
  BTA_FMclearMargin();
  EXPECT_EQ(10, af_margin_counter);
}

TEST_F(FmUnit, TheStateTableQueuesRefusesAndIgnores) {
  struct Case {
    UINT8 state;
    UINT16 event;
    UINT8 next;
    int report_status;  // -1: no report
    bool queued;
  } cases[] = {
      {BTA_FM_IDLE_ST, BTA_FM_API_DISABLE_EVT, BTA_FM_IDLE_ST, -1, false},     // before enable: ignored
      {BTA_FM_IDLE_ST, BTA_FM_API_TFREQ_EVT, BTA_FM_IDLE_ST, -1, false},
      {BTA_FM_ACTIVE_ST, BTA_FM_API_ENABLE_EVT, BTA_FM_ACTIVE_ST, BTA_FM_ERR_BUSY, false},  // second enable
      {BTA_FM_BUSY_ST, BTA_FM_API_TFREQ_EVT, BTA_FM_QUEUE_ST, -1, true},
      {BTA_FM_MAINT_ST, BTA_FM_API_RDS_TYPE_EVT, BTA_FM_QUEUE_ST, -1, true},
      {BTA_FM_QUEUE_ST, BTA_FM_API_TFREQ_EVT, BTA_FM_QUEUE_ST, BTA_FM_ERR_BUSY, false},
      {BTA_FM_SEARCH_ST, BTA_FM_API_MUTE_EVT, BTA_FM_SEARCH_ST, -1, true},
      {BTA_FM_SEARCH_ST, BTA_FM_API_VOLUME_EVT, BTA_FM_SEARCH_ST, BTA_FM_ERR_BUSY, false},
      {BTA_FM_JUMP_ST, BTA_FM_API_SET_REG_EVT, BTA_FM_JUMP_ST, -1, true},
      {BTA_FM_SEARCH_ST, BTA_FM_AUD_PAUSE_EVT, BTA_FM_SEARCH_ST, -1, false},  // not for this state
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.event));
    bta_fm_cb = tBTA_FM_CB{};
    g_reports.clear();
    bta_fm_cb.state = c.state;
    bta_fm_cb.enabled = c.state != BTA_FM_IDLE_ST;
    bta_fm_cb.p_cback = fm_cback;
    bta_fm_cb.cur_freq = 34100;
    bta_fm_cb.pending_evt = 0xFF;
    tBTA_FM_MSG m{};
    m.hdr.event = c.event;
    m.u16a = 9650;
    bta_fm_sm_execute(&bta_fm_cb, c.event, &m);
    EXPECT_EQ(c.next, bta_fm_cb.state);
    EXPECT_EQ(c.queued, bta_fm_cb.queued != 0);
    if (c.report_status < 0) {
      EXPECT_TRUE(g_reports.empty());
    } else {
      ASSERT_EQ(1u, g_reports.size());
      EXPECT_EQ(c.report_status, g_reports[0].second.status);
      // A refused tune carries its own frequency, others the current one.
      EXPECT_EQ(c.event == BTA_FM_API_TFREQ_EVT ? 9650 : 9810, g_reports[0].second.u16);
    }
  }
  // A queued request is never replaced: the second one is refused.
  bta_fm_cb = tBTA_FM_CB{};
  g_reports.clear();
  bta_fm_cb.state = BTA_FM_JUMP_ST;
  bta_fm_cb.enabled = 1;
  bta_fm_cb.p_cback = fm_cback;
  bta_fm_cb.pending_evt = 0xFF;
  tBTA_FM_MSG a{}, b{};
  a.hdr.event = BTA_FM_API_TFREQ_EVT;
  a.u16a = 9000;
  b.hdr.event = BTA_FM_API_TFREQ_EVT;
  b.u16a = 9100;
  bta_fm_sm_execute(&bta_fm_cb, a.hdr.event, &a);
  bta_fm_sm_execute(&bta_fm_cb, b.hdr.event, &b);
  EXPECT_EQ(9000, bta_fm_cb.queued_msg.u16a);
  ASSERT_EQ(1u, g_reports.size());
  EXPECT_EQ(BTA_FM_ERR_BUSY, g_reports[0].second.status);
  EXPECT_EQ(9100, g_reports[0].second.u16);
}

TEST_F(FmUnit, InterruptsDuringATuneAreDroppedBeforeAnyMessage) {
  UINT8 evt[] = {0x08};
  bta_fm_cb.op_flags = BTA_FM_OP_TUNING;
  bta_fm_rcv_intrp_cback(1, evt);
  UINT8 other[] = {0x10};
  bta_fm_cb.op_flags = 0;
  bta_fm_rcv_intrp_cback(1, other);  // not the FM receiver's
  bta_fm_rcv_intrp_cback(1, evt);
  ASSERT_TRUE(kvl_test::wait_for([] {
    std::lock_guard<std::mutex> g(g_mu);
    return !g_posted.empty();
  }));
  std::lock_guard<std::mutex> g(g_mu);
  EXPECT_EQ(std::vector<UINT16>{BTA_FM_VSE_EVT}, g_posted);
}

}  // namespace
