// The FM client glue between a frame recorder and injector on the client
// side and a stand-in stack task that records the receiver's requests:
// the request table, the enable sequence with its end and what follows
// it, the radiotext throttle, audio quality during a search, and AF lists;
// then behind the real client interface server, with the test client's
// noise-floor command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/kvl_test.h"
#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/fm/bta_fm.h"
#include "bta/fm/bta_fm_int.h"
#include "bta/fm/bta_fm_rds.h"
#include "adaptation/btapp/btapp_fm.h"
#include "adaptation/btapp/btapp_fm_int.h"
#include "bta/sys/bta_sys.h"
#include "platform/android/properties.h"
#include "platform/appl/qse_appl.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"

namespace {

using Bytes = std::vector<UINT8>;
constexpr UINT16 kRunEvt = 0x0200;

std::mutex g_mu;
std::vector<tBTA_FM_MSG> g_requests;  // what the API posted to the stack task
std::vector<std::pair<UINT16, Bytes>> g_frames;  // what the glue sent to the client
std::function<void()> g_fn;
std::atomic<bool> g_fn_done{false};

void stack_task(UINT32) {
  for (;;) {
    UINT16 evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) return;
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
      if ((p->event & 0xFF00) == 0x1F00 && GKI_get_buf_size(p) >= sizeof(tBTA_FM_MSG)) {
        std::lock_guard<std::mutex> g(g_mu);
        g_requests.push_back(*reinterpret_cast<tBTA_FM_MSG*>(p));
      }
      GKI_freebuf(p);
    }
    for (UINT8 m : {0, 1, 3})
      while (void* p = GKI_read_mbox(m)) GKI_freebuf(p);
    if (evt & TIMER_1_EVT_MASK) bta_sys_timer_update();
    if (evt & kRunEvt) {
      g_fn();
      g_fn_done = true;
    }
  }
}

void appl_task(UINT32) {
  for (;;) {
    UINT16 evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) return;
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(TASK_MBOX_0))) btapp_dispatch_mail(p);
  }
}

int rec_send(UINT32, UINT16 id, const UINT8* p, UINT16 len) {
  std::lock_guard<std::mutex> g(g_mu);
  g_frames.emplace_back(id, Bytes(p, p + len));
  return 0;
}
std::atomic<int> g_tst_result{1};
int rec_tst(UINT32, UINT32) { return g_tst_result; }
const tBTAPP_FM_CLIENT_IF kRecorder = {rec_send, rec_tst, nullptr};

class FmGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    QSE_Init();
    property_set("service.zntv.fm.scan_step", "0");
    // btapp_fm_init starts the client interface server: on sockets of
    // this test's own.
    static int n = 0;
    base_ = "kvlfm." + std::to_string(getpid()) + "." + std::to_string(++n);
    setenv("KVLIF_SOCKET_BASE", base_.c_str(), 1);
    g_requests.clear();
    g_frames.clear();
    ASSERT_EQ(0, GKI_create_task(stack_task, BTU_TASK, "BTU", nullptr, 0));
    ASSERT_EQ(0, GKI_create_task(appl_task, APPL_TASK, "APPL", nullptr, 0));
    in_stack([] { bta_sys_init(); });
    btapp_fm_set_client_if(&kRecorder);
    btapp_fm_init();
  }
  void TearDown() override {
    btapp_fm_set_client_if(nullptr);
    KVL_IF_UnregisterSubSystem(SUB_FM);
    // A short test may end before the server thread is listening, when a
    // shutdown is refused: it is asked again until the server is up.
    EXPECT_TRUE(kvl_test::wait_for([] { return KVL_IF_ServerShutdown() == 0; }));
    GKI_shutdown();
  }
  static void in_stack(const std::function<void()>& fn) {
    g_fn = fn;
    g_fn_done = false;
    GKI_send_event(BTU_TASK, kRunEvt);
    ASSERT_TRUE(kvl_test::wait_for([] { return g_fn_done.load(); }));
  }
  // One second of kernel ticks, and the framework's timer update.
  static void tick_second() {
    GKI_timer_update(100);
    in_stack([] { bta_sys_timer_update(); });
  }
  static void inject(UINT16 id, const Bytes& payload) {
    btapp_fm_on_rx_ctrl(7, id, payload.data(), UINT16(payload.size()));
  }
  // Waits until v holds n entries and takes them all.
  template <typename T>
  static std::vector<T> take(std::vector<T>& v, size_t n, std::chrono::milliseconds wait) {
    kvl_test::wait_for(
        [&] {
          std::lock_guard<std::mutex> g(g_mu);
          return v.size() >= n;
        },
        wait);
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<T> r;
    r.swap(v);
    return r;
  }
  std::vector<tBTA_FM_MSG> requests(size_t n, std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    return take(g_requests, n, wait);
  }
  std::vector<std::pair<UINT16, Bytes>> frames(size_t n, std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    return take(g_frames, n, wait);
  }
  // The requests posted so far, read behind a marker: a de-emphasis
  // request, given the way the calls before it came (injected, or on the
  // client socket fd), goes through the application task to the stack
  // task's mailbox as every client request does, so once it has come,
  // every request before it has come too, and every result the
  // application task had to send has been sent. The marker is not
  // returned.
  std::vector<tBTA_FM_MSG> requests_so_far(int fd = -1) {
    const Bytes marker{1, 0, 0, 0};
    if (fd < 0)
      inject(KVLIF_FM_CONFIGURE_DEEMPHASIS, marker);
    else
      EXPECT_TRUE(kvlif::send_frame(fd, KVLIF_FM_CONFIGURE_DEEMPHASIS, SUB_FM, marker));
    EXPECT_TRUE(kvl_test::wait_for([] {
      std::lock_guard<std::mutex> g(g_mu);
      return std::any_of(g_requests.begin(), g_requests.end(),
                         [](const tBTA_FM_MSG& m) { return m.hdr.event == BTA_FM_API_DEEMPHA_EVT; });
    })) << "the marker request never reached the stack task";
    auto r = take(g_requests, 0, std::chrono::milliseconds(0));
    EXPECT_TRUE(!r.empty() && r.back().hdr.event == BTA_FM_API_DEEMPHA_EVT) << "a request came after the marker";
    if (!r.empty()) r.pop_back();
    return r;
  }
  // The receiver reporting to the glue's callback, in the stack task.
  void report(tBTA_FM_CBACK* cb, UINT8 event, UINT8 status, UINT8 value = 0, UINT16 u16 = 0) {
    in_stack([&] {
      tBTA_FM_CBACK_DATA d{};
      d.status = status;
      d.value = value;
      d.u16 = u16;
      cb(event, &d);
    });
  }
  // Runs the enable sequence to its end; returns the receiver callback.
  tBTA_FM_CBACK* enable() {
    inject(KVLIF_FM_ENABLE, {0x10});
    auto r = requests(1);
    EXPECT_EQ(1u, r.size());
    if (r.empty()) return nullptr;
    EXPECT_EQ(BTA_FM_API_ENABLE_EVT, r[0].hdr.event);
    EXPECT_EQ(0x10, r[0].b[1]);
    tBTA_FM_CBACK* cb = r[0].p_cback;
    report(cb, BTA_FM_ENABLE_EVT, 0);
    // The blend parameters follow once the glue's wait has run out.
    EXPECT_TRUE(requests_so_far().empty());
    tick_second();
    r = requests(1);
    EXPECT_EQ(1u, r.size());
    if (r.empty()) return cb;
    EXPECT_EQ(BTA_FM_API_BLEND_MUTE_EVT, r[0].hdr.event);
    EXPECT_EQ((Bytes{50, 35, 200, 171, 10, 30, 9, 175}), Bytes(r[0].blend, r[0].blend + 8));
    report(cb, BTA_FM_CFG_BLEND_MUTE_EVT, 0);
    r = requests(1);
    EXPECT_EQ(1u, r.size());
    if (r.empty()) return cb;
    EXPECT_EQ(BTA_FM_API_SCANSTEP_EVT, r[0].hdr.event);
    report(cb, BTA_FM_SCAN_STEP_EVT, 0);
    r = requests(1);
    EXPECT_EQ(1u, r.size());
    if (r.empty()) return cb;
    EXPECT_EQ(BTA_FM_API_AUD_PATH_EVT, r[0].hdr.event);
    EXPECT_EQ(2, r[0].u16a);
    EXPECT_TRUE(requests_so_far().empty());
    EXPECT_TRUE(frames(0, std::chrono::milliseconds(0)).empty()) << "no enable result before the path is set";
    report(cb, BTA_FM_AUD_PATH_EVT, 0, 2);
    auto f = frames(1);
    EXPECT_EQ(1u, f.size());
    if (!f.empty()) {
      EXPECT_EQ(std::make_pair(UINT16(KVLIF_FM_ENABLE), Bytes{0, 0, 0, 0}), f[0]);
    }
    return cb;
  }
  std::string base_;
  kvl_test::TempDeviceRoot root_;  // the settings it writes stay in the test's own root
};

TEST_F(FmGlue, EachClientRequestBecomesItsReceiverRequest) {
  struct Case {
    UINT16 id;
    Bytes payload;
    UINT16 event;
    UINT16 u16a;
  } cases[] = {
      {KVLIF_FM_TUNE, {0x4A, 0x26, 0, 0}, BTA_FM_API_TFREQ_EVT, 9802},
      {KVLIF_FM_MUTE, {1, 0, 0, 0}, BTA_FM_API_MUTE_EVT, 1},
      {KVLIF_FM_SET_RDS_RBDS, {1, 0, 0, 0}, BTA_FM_API_RDS_TYPE_EVT, 1},
      {KVLIF_FM_AUDIO_MODE, {2, 0, 0, 0}, BTA_FM_API_AUD_MODE_EVT, 2},
      {KVLIF_FM_SCAN_STEP, {16, 0, 0, 0}, BTA_FM_API_SCANSTEP_EVT, 16},
      {KVLIF_FM_SET_REGION, {3, 0, 0, 0}, BTA_FM_API_SET_REG_EVT, 3},
      {KVLIF_FM_CONFIGURE_DEEMPHASIS, {1, 0, 0, 0}, BTA_FM_API_DEEMPHA_EVT, 1},
      {KVLIF_FM_ESTIMATE_NFL, {2, 0, 0, 0}, BTA_FM_API_NFE_EVT, 2},
      {KVLIF_FM_GET_AUDIO_QUALITY, {1, 0, 0, 0}, BTA_FM_API_AUD_DATA_EVT, 1},
      {KVLIF_FM_SET_VOLUME, {0x80, 0}, BTA_FM_API_VOLUME_EVT, 128},
      {KVLIF_FM_AUDIO_PATH, {1, 0, 0, 0}, BTA_FM_API_AUD_PATH_EVT, 2},  // paths 1 to 3 become 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    inject(c.id, c.payload);
    auto r = requests(1);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(c.event, r[0].hdr.event);
    EXPECT_EQ(c.u16a, r[0].u16a);
  }
  // A search: mode, threshold and condition from bytes 0, 4, 8 and 12.
  inject(KVLIF_FM_SEARCH, {128, 0, 0, 0, 70, 0, 0, 0, 1, 0, 0, 0, 9});
  auto r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(BTA_FM_API_SFREQ_EVT, r[0].hdr.event);
  EXPECT_EQ(128, r[0].b[0]);
  EXPECT_EQ(70, r[0].b[1]);
  EXPECT_TRUE(r[0].has_cond);
  EXPECT_EQ(1, r[0].cond.cond_type);
  EXPECT_EQ(9, r[0].cond.cond_val);
  // Payloads too short for their request, and unknown requests, reach nothing.
  inject(KVLIF_FM_TUNE, {0x4A});
  inject(KVLIF_FM_SEARCH, Bytes(12, 0));
  inject(KVLIF_FM_MUTE, {});
  inject(0x1199, {1, 2, 3, 4});
  EXPECT_TRUE(requests_so_far().empty());
  // Disable takes the audio path away first.
  inject(KVLIF_FM_DISABLE, {});
  r = requests(2);
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ(BTA_FM_API_AUD_PATH_EVT, r[0].hdr.event);
  EXPECT_EQ(0, r[0].u16a);
  EXPECT_EQ(BTA_FM_API_DISABLE_EVT, r[1].hdr.event);
}

TEST_F(FmGlue, TheDirectEntryPointsEachPostTheirReceiverRequest) {
  static const UINT8 kBlend[8] = {40, 20, UINT8(-60), UINT8(-80), 10, 30, 9, UINT8(-81)};
  struct Case {
    void (*call)();
    UINT16 event;
    UINT16 u16a;
  } cases[] = {
      {[] { btapp_fm_mute_audio(1); }, BTA_FM_API_MUTE_EVT, 1},
      {[] { btapp_fm_set_rds(1); }, BTA_FM_API_RDS_TYPE_EVT, 1},
      {[] { btapp_fm_set_audio_mode(2); }, BTA_FM_API_AUD_MODE_EVT, 2},
      {[] { btapp_fm_set_scan_step(16); }, BTA_FM_API_SCANSTEP_EVT, 16},
      {[] { btapp_fm_set_region(3); }, BTA_FM_API_SET_REG_EVT, 3},
      {[] { btapp_fm_set_deemphasis(1); }, BTA_FM_API_DEEMPHA_EVT, 1},
      {[] { btapp_fm_get_nfe(2); }, BTA_FM_API_NFE_EVT, 2},
      {[] { btapp_fm_rssi_notification(1); }, BTA_FM_API_AUD_DATA_EVT, 1},
      {[] { btapp_fm_read_rds(); }, BTA_FM_API_READ_RDS_EVT, 0},
      {[] { btapp_fm_abort(); }, BTA_FM_API_ABORT_EVT, 0},
      {[] { btapp_fm_tune_freq(9810); }, BTA_FM_API_TFREQ_EVT, 9810},
      {[] { btapp_fm_cfg_blend_mute(kBlend); }, BTA_FM_API_BLEND_MUTE_EVT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    c.call();
    auto r = requests(1);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(c.event, r[0].hdr.event);
    if (c.event == BTA_FM_API_BLEND_MUTE_EVT)
      EXPECT_EQ(Bytes(kBlend, kBlend + 8), Bytes(r[0].blend, r[0].blend + 8));
    else
      EXPECT_EQ(c.u16a, r[0].u16a);
  }
}

TEST_F(FmGlue, EnableEndsWithThePathResultAndLaterPathResultsAreReportedAsPaths) {
  tBTA_FM_CBACK* cb = enable();
  ASSERT_NE(nullptr, cb);
  // The path in force asked for again is answered at once, as a path
  // result (not as the enable's), without a request.
  inject(KVLIF_FM_AUDIO_PATH, {2, 0, 0, 0});
  auto f = frames(1);
  ASSERT_EQ(1u, f.size());
  EXPECT_EQ(KVLIF_FM_AUDIO_PATH, f[0].first);
  EXPECT_TRUE(requests_so_far().empty());
  // Another path is a request, and its result a path result too.
  inject(KVLIF_FM_AUDIO_PATH, {0, 0, 0, 0});
  auto r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(0, r[0].u16a);
  report(cb, BTA_FM_AUD_PATH_EVT, 0, 0);
  f = frames(1);
  ASSERT_EQ(1u, f.size());
  EXPECT_EQ(std::make_pair(UINT16(KVLIF_FM_AUDIO_PATH), Bytes{0, 0, 0, 0, 0, 0, 0, 0}), f[0]);
  // Other results: tune, volume (status 6 goes as 0), noise floor to the
  // FM client when the test client does not take it.
  report(cb, BTA_FM_TUNE_EVT, 0, 50, 9810);
  report(cb, BTA_FM_VOLUME_EVT, 6, 0, 200);
  report(cb, BTA_FM_NFL_EVT, 0, 91);
  f = frames(3);
  ASSERT_EQ(3u, f.size());
  EXPECT_EQ(std::make_pair(UINT16(KVLIF_FM_TUNE), Bytes{0, 0, 0, 0, 50, 0, 0, 0, 0x52, 0x26, 0, 0}), f[0]);
  EXPECT_EQ(std::make_pair(UINT16(KVLIF_FM_SET_VOLUME_EVT), Bytes{0, 0, 0, 0, 200, 0, 0, 0}), f[1]);
  EXPECT_EQ(std::make_pair(UINT16(KVLIF_FM_ESTIMATE_NFL), Bytes{91, 0, 0, 0}), f[2]);
}

TEST_F(FmGlue, AnInvalidScanStepSettingStillAnswersTheEnable) {
  property_set("service.zntv.fm.scan_step", "5");
  inject(KVLIF_FM_ENABLE, {0x10});
  auto r = requests(1);
  ASSERT_EQ(1u, r.size());
  tBTA_FM_CBACK* cb = r[0].p_cback;
  report(cb, BTA_FM_ENABLE_EVT, 0);
  tick_second();
  ASSERT_EQ(1u, requests(1).size());
  report(cb, BTA_FM_CFG_BLEND_MUTE_EVT, 0);
  auto f = frames(1);
  ASSERT_EQ(1u, f.size());
  EXPECT_EQ(std::make_pair(UINT16(KVLIF_FM_ENABLE), Bytes{BTA_FM_ERR_BAD_PARAM, 0, 0, 0}), f[0]);
  EXPECT_TRUE(requests_so_far().empty()) << "no scan step is set";
  property_set("service.zntv.fm.scan_step", "0");
}

TEST_F(FmGlue, RadiotextGoesOutEveryTenthTimeAndQualityWaitsForTheSearch) {
  tBTA_FM_CBACK* cb = enable();
  ASSERT_NE(nullptr, cb);
  char rt[65] = "Now playing";
  tBTA_RDS_EVT_DATA d{};
  d.p_text = rt;
  d.grp_type = 0x2A;
  for (int i = 0; i < 20; ++i) btapp_fm_rdsp_cback(BTA_RDS_RT_EVT, &d, 1);
  auto f = frames(2);
  ASSERT_EQ(2u, f.size());
  EXPECT_EQ(KVLIF_FM_RDS_UPDATE, f[0].first);
  ASSERT_EQ(77u, f[0].second.size());
  EXPECT_EQ(9, f[0].second[4]);
  EXPECT_EQ(0x2A, f[0].second[8]);
  EXPECT_EQ("Now playing", std::string(reinterpret_cast<const char*>(&f[0].second[12])));
  // Audio quality is dropped while a search runs, and sent after it.
  inject(KVLIF_FM_SEARCH, {128, 0, 0, 0, 70, 0, 0, 0, 0, 0, 0, 0, 0});
  requests(1);
  report(cb, BTA_FM_AUD_DATA_EVT, 0, 60);
  report(cb, BTA_FM_SEARCH_CMPL_EVT, 0, 60, 9810);
  report(cb, BTA_FM_AUD_DATA_EVT, 0, 61);
  f = frames(2);
  ASSERT_EQ(2u, f.size());
  EXPECT_EQ(KVLIF_FM_SEARCH_CMPL_EVT, f[0].first);
  EXPECT_EQ(KVLIF_FM_GET_AUDIO_QUALITY, f[1].first);
  EXPECT_EQ(61, f[1].second[4]);
}

TEST_F(FmGlue, TunesSearchesAndAChangeOfRdsOnRestartTheRadiotextDisplayCounters) {
  tBTA_FM_CBACK* cb = enable();
  ASSERT_NE(nullptr, cb);
  UINT8 rds_on = 0;
  struct Case {
    const char* name;
    std::function<void()> run;
    size_t requests, frames;
    bool clears;
  } cases[] = {
      {"client tune", [] { inject(KVLIF_FM_TUNE, {0x4A, 0x26}); }, 1, 0, true},
      {"direct tune", [] { btapp_fm_tune_freq(9810); }, 1, 0, true},
      {"direct search", [] { btapp_fm_search_freq(128, 0); }, 1, 0, true},
      {"RDS turned on", [&] { report(cb, BTA_FM_RDS_MODE_EVT, 0, rds_on = 1); }, 0, 1, true},
      {"RDS left on", [&] { report(cb, BTA_FM_RDS_MODE_EVT, 0, rds_on); }, 0, 1, false},
      {"RDS turned off", [&] { report(cb, BTA_FM_RDS_MODE_EVT, 0, rds_on = 0); }, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    btui_rds_cb = tBTUI_RDS_CB{{1, 2, 3, 4}};
    c.run();
    EXPECT_EQ(c.requests, requests(c.requests).size());
    EXPECT_EQ(c.frames, frames(c.frames).size());
    const Bytes want = c.clears ? Bytes{0, 0, 0, 0} : Bytes{1, 2, 3, 4};
    EXPECT_EQ(want, Bytes(btui_rds_cb.rt_disp_cnt, btui_rds_cb.rt_disp_cnt + 4));
  }
  // The radiotext throttle counts on across a change of RDS on: the tenth
  // update goes out however the ten fall around it.
  char rt[65] = "News";
  tBTA_RDS_EVT_DATA d{};
  d.p_text = rt;
  for (int i = 0; i < 5; ++i) btapp_fm_rdsp_cback(BTA_RDS_RT_EVT, &d, 1);
  report(cb, BTA_FM_RDS_MODE_EVT, 0, 1);
  for (int i = 0; i < 5; ++i) btapp_fm_rdsp_cback(BTA_RDS_RT_EVT, &d, 1);
  auto f = frames(2);
  ASSERT_EQ(2u, f.size());
  EXPECT_EQ(KVLIF_FM_SET_RDS_MODE, f[0].first);
  EXPECT_EQ(KVLIF_FM_RDS_UPDATE, f[1].first);
}

TEST_F(FmGlue, FullScansClearTheStationListAndTheOverrideSearchesWithThresholdZero) {
  tBTA_FM_CBACK* cb = enable();
  ASSERT_NE(nullptr, cb);
  report(cb, BTA_FM_TUNE_EVT, 0, 50, 9810);
  frames(1);
  static const tBTA_FM_RDS_COND kCond{1, 10};
  struct Case {
    const char* name;
    std::function<void()> run;
    UINT8 override_on;
    UINT16 event;
    UINT8 rssi;
    bool clears;
  } cases[] = {
      {"seek", [] { EXPECT_EQ(0, btapp_fm_search_freq(128, 0)); }, 0, BTA_FM_API_SFREQ_EVT, 85, false},
      {"seek, override", [] { EXPECT_EQ(0, btapp_fm_search_freq(128, 0)); }, 1, BTA_FM_API_SFREQ_EVT, 0, false},
      {"list scan, override", [] { EXPECT_EQ(0, btapp_fm_search_freq(129, 0)); }, 1, BTA_FM_API_SFREQ_EVT, 0, true},
      {"stop scan", [] { EXPECT_EQ(0, btapp_fm_search_freq(130, 0)); }, 0, BTA_FM_API_SFREQ_EVT, 85, true},
      // A combined search keeps the audio mode's threshold.
      {"combined stop scan, override", [] { EXPECT_EQ(0, btapp_fm_search_freq(130, 1)); }, 1,
       BTA_FM_API_COMBO_SFREQ_EVT, 85, true},
      {"RDS stop scan", [] { EXPECT_EQ(2008, btapp_fm_rds_search(130, &kCond)); }, 0, BTA_FM_API_SFREQ_EVT, 85, true},
      {"RDS list scan, override", [] { EXPECT_EQ(2008, btapp_fm_rds_search(129, &kCond)); }, 1, BTA_FM_API_SFREQ_EVT,
       0, false},
      {"RDS seek, override", [] { EXPECT_EQ(2008, btapp_fm_rds_search(128, &kCond)); }, 1, BTA_FM_API_SFREQ_EVT, 0,
       false},
      // The client's own search takes the threshold it gives.
      {"client stop scan, override", [] { inject(KVLIF_FM_SEARCH, {130, 0, 0, 0, 70, 0, 0, 0, 0, 0, 0, 0, 0}); }, 1,
       BTA_FM_API_SFREQ_EVT, 70, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    btui_fm_cb.sch_list[0] = 8810;
    btui_fm_cb.sch_list[14] = 10790;
    btui_fm_cb.sch_list_num = 15;
    btui_fm_cb.sch_thresh_override = c.override_on;
    c.run();
    auto r = requests(1);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(c.event, r[0].hdr.event);
    EXPECT_EQ(c.rssi, c.event == BTA_FM_API_COMBO_SFREQ_EVT ? r[0].b[0] : r[0].b[1]);
    const std::vector<UINT16> want = c.clears ? std::vector<UINT16>{0, 0, 0} : std::vector<UINT16>{8810, 10790, 15};
    EXPECT_EQ(want, (std::vector<UINT16>{btui_fm_cb.sch_list[0], btui_fm_cb.sch_list[14], btui_fm_cb.sch_list_num}));
  }
  // The receiver's disable result clears the override with the rest.
  btui_fm_cb.sch_thresh_override = 1;
  report(cb, BTA_FM_DISABLE_EVT, 0);
  tick_second();
  ASSERT_EQ(1u, frames(1).size());
  EXPECT_EQ(0, btui_fm_cb.sch_thresh_override);
}

TEST_F(FmGlue, TheConfigurationBlockGivesTheGluesSearchesTheirThresholdsAndCriteria) {
  tBTA_FM_CBACK* cb = enable();
  ASSERT_NE(nullptr, cb);
  report(cb, BTA_FM_TUNE_EVT, 0, 50, 9810);
  frames(1);
  // With the block's FM entries off: the glue's thresholds, no criteria.
  bta_fm_cb.cos_set = 0;
  EXPECT_EQ(0, btapp_fm_search_freq(128, 0));
  auto r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ((std::vector<UINT8>{128, 85}), (std::vector<UINT8>{r[0].b[0], r[0].b[1]}));
  EXPECT_EQ(0, bta_fm_cb.cos_set);
  // On: 60 for audio mode 1, 75 for the others, SNR 12 and COS 5 given
  // before each search.
  btui_cfg.fm_cfg_enabled = 1;
  btui_cfg.fm_rssi_thresh_mode1 = 60;
  btui_cfg.fm_rssi_thresh = 75;
  btui_cfg.fm_sch_crit_enabled = 1;
  btui_cfg.fm_snr_crit = 12;
  btui_cfg.fm_cos_crit = 5;
  btapp_fm_init();
  struct Case {
    UINT8 aud_mode, mode, combo;
    UINT16 event;
    std::vector<UINT8> b;  // search: mode, rssi; combined: rssi, direction, method, multi-channel
    UINT16 start;
  } cases[] = {
      {0, 128, 0, BTA_FM_API_SFREQ_EVT, {128, 75}, 0},
      {1, 0, 0, BTA_FM_API_SFREQ_EVT, {0, 60}, 0},
      {1, 130, 1, BTA_FM_API_COMBO_SFREQ_EVT, {60, 0x80, 0, 1}, 9810},  // at the current frequency
      {1, 129, 1, BTA_FM_API_COMBO_SFREQ_EVT, {60, 0x80, 1, 1}, 9810},
      {2, 0, 1, BTA_FM_API_COMBO_SFREQ_EVT, {75, 0, 0, 0}, 9800},  // 100 kHz down
      {2, 128, 1, BTA_FM_API_COMBO_SFREQ_EVT, {75, 0x80, 0, 0}, 9820},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.combo));
    report(cb, BTA_FM_AUD_MODE_EVT, 0, c.aud_mode);
    frames(1);
    bta_fm_cb.snr_crit = 32;
    bta_fm_cb.cos_set = 0;
    EXPECT_EQ(0, btapp_fm_search_freq(c.mode, c.combo));
    EXPECT_EQ(12, bta_fm_cb.snr_crit);
    EXPECT_EQ(1, bta_fm_cb.cos_set);
    EXPECT_EQ(5, bta_fm_cb.cos_crit);
    r = requests(1);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(c.event, r[0].hdr.event);
    EXPECT_EQ(c.b, std::vector<UINT8>(r[0].b, r[0].b + c.b.size()));
    if (c.start) {
      EXPECT_EQ((std::vector<UINT16>{c.start, c.start}), (std::vector<UINT16>{r[0].u16a, r[0].u16b}));
    }
    EXPECT_FALSE(r[0].has_cond);
  }
  // An SNR criterion of 32 or more is refused: the search still goes.
  btui_cfg.fm_snr_crit = 40;
  bta_fm_cb.snr_crit = 32;
  EXPECT_EQ(0, btapp_fm_search_freq(128, 0));
  EXPECT_EQ(32, bta_fm_cb.snr_crit);
  EXPECT_EQ(1u, requests(1).size());
  // The RDS search takes the threshold and the condition.
  tBTA_FM_RDS_COND cond{1, 10};
  EXPECT_EQ(2008, btapp_fm_rds_search(130, &cond));
  r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ((std::vector<UINT8>{130, 75}), (std::vector<UINT8>{r[0].b[0], r[0].b[1]}));
  EXPECT_TRUE(r[0].has_cond);
  EXPECT_EQ((std::vector<UINT8>{1, 10}), (std::vector<UINT8>{r[0].cond.cond_type, r[0].cond.cond_val}));
  // Back to the glue's own thresholds for the tests after this one.
  btui_cfg.fm_rssi_thresh_mode1 = 70;
  btui_cfg.fm_rssi_thresh = 85;
  btapp_fm_init();
  btui_cfg.fm_cfg_enabled = btui_cfg.fm_sch_crit_enabled = 0;
}

TEST_F(FmGlue, AnAfListFromTheDecoderTurnsAfFollowingOnWithIt) {
  tBTA_FM_CBACK* cb = enable();
  ASSERT_NE(nullptr, cb);
  inject(KVLIF_FM_SET_RDS_MODE, {1, 1});
  auto r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(BTA_FM_API_RDS_MODE_EVT, r[0].hdr.event);
  EXPECT_EQ(1, r[0].b[0]);
  EXPECT_EQ(0, r[0].b[1]) << "AF stays off until a list arrives";
  tBTA_FM_AF_LIST list{};
  list.num_af = 2;
  list.af_type[0] = list.af_type[1] = 1;
  list.af_freq[0] = 8890;
  list.af_freq[1] = 9110;
  tBTA_RDS_EVT_DATA d{};
  d.p_af = &list;
  btapp_fm_rdsp_cback(BTA_RDS_AF_EVT, &d, 1);
  r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(1, r[0].b[1]);
  EXPECT_EQ(2, r[0].af.af_list.num_af);
  EXPECT_EQ(9110, r[0].af.af_list.af_freq[1]);
  EXPECT_EQ(120, r[0].af.rssi_thresh);
  // The PI then completes the record.
  tBTA_RDS_EVT_DATA pi{};
  pi.pi = 0x1234;
  btapp_fm_rdsp_cback(BTA_RDS_PI_EVT, &pi, 1);
  r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(0x1234, r[0].af.pi_code);
}

// Behind the real server: the FM client's frames in and out, the noise
// floor to whichever client asked for it, and the registration's end.
class FmGlueServer : public FmGlue {
 protected:
  void SetUp() override {
    FmGlue::SetUp();
    cb_ = enable();  // through the recorder, from a clean glue state
    ASSERT_NE(nullptr, cb_);
    btapp_fm_set_client_if(nullptr);
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_ifs_state() == 2; }));
    ASSERT_EQ(0, KVL_TestmodeInit(0));
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
    FmGlue::TearDown();
  }
  int attach(uint16_t sub, int want = KVLIF_STATUS_DONE) {
    int fd = -1;
    EXPECT_EQ(want, kvlif::register_sub(base_, sub, &fd));
    fds_.push_back(fd);
    return fd;
  }
  std::vector<int> fds_;
  tBTA_FM_CBACK* cb_ = nullptr;
};

TEST_F(FmGlueServer, RequestsAndResultsTravelTheClientInterface) {
  int fm = attach(SUB_FM);
  attach(SUB_FM, KVLIF_STATUS_BUSY);  // one FM client at a time
  tBTA_FM_CBACK* cb = cb_;
  // A tune whose result comes back as its frame.
  ASSERT_TRUE(kvlif::send_frame(fm, KVLIF_FM_TUNE, SUB_FM, Bytes{0x4A, 0x26, 0, 0}));
  auto r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(BTA_FM_API_TFREQ_EVT, r[0].hdr.event);
  EXPECT_EQ(9802, r[0].u16a);
  // A short payload reaches nothing.
  ASSERT_TRUE(kvlif::send_frame(fm, KVLIF_FM_TUNE, SUB_FM, Bytes{0x4A}));
  EXPECT_TRUE(requests_so_far(fm).empty());
  report(cb, BTA_FM_TUNE_EVT, 0, 50, 9802);
  auto f = kvlif::read_frame(fm);
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_FM_TUNE, f->id);
  EXPECT_EQ(SUB_FM, f->sub);
  EXPECT_EQ((Bytes{0, 0, 0, 0, 50, 0, 0, 0, 0x4A, 0x26, 0, 0}), f->payload);

  // The FM client's noise-floor request is answered to the FM client.
  ASSERT_TRUE(kvlif::send_frame(fm, KVLIF_FM_ESTIMATE_NFL, SUB_FM, Bytes{1, 0, 0, 0}));
  r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(BTA_FM_API_NFE_EVT, r[0].hdr.event);
  report(cb, BTA_FM_NFL_EVT, 0, 91);
  f = kvlif::read_frame(fm);
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_FM_ESTIMATE_NFL, f->id);
  EXPECT_EQ((Bytes{91, 0, 0, 0}), f->payload);

  // The test client's noise-floor command is answered to the test client
  // alone, as its command response.
  int tst = attach(SUB_TEST);
  Bytes cmd(7);
  kvl::ByteWriter(cmd.data(), cmd.size()).u32le(uint32_t(KVL_NFL_CMD) << 24).u16le(1).u8(2);
  ASSERT_TRUE(kvlif::send_frame(tst, KVLIF_TST_SEND_TST_CMD, SUB_TEST, cmd));
  r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(BTA_FM_API_NFE_EVT, r[0].hdr.event);
  EXPECT_EQ(2, r[0].u16a);
  report(cb, BTA_FM_NFL_EVT, 0, 93);
  f = kvlif::read_frame(tst);
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_TST_SEND_TST_CMD_RSP, f->id);
  EXPECT_EQ((Bytes{0, 0, 0, KVL_NFL_CMD, 1, 0, 93}), f->payload);
  // The next one is the FM client's again, and the first frame it hears:
  // both results go to it the same way, so one that went there first
  // would be read here.
  report(cb, BTA_FM_NFL_EVT, 0, 92);
  f = kvlif::read_frame(fm);
  ASSERT_TRUE(f);
  EXPECT_EQ((Bytes{92, 0, 0, 0}), f->payload) << "the FM client heard the test client's answer";

  // Disable ends the registration and closes the FM client.
  btapp_fm_disable();
  EXPECT_TRUE(kvlif::closed_by_peer(fm));
  int again = -1;
  EXPECT_NE(KVLIF_STATUS_DONE, kvlif::register_sub(base_, SUB_FM, &again));
  fds_.push_back(again);
}

}  // namespace
