// The A2DP source glue with a stand-in stack task and a collecting
// application task: the held OPEN, the codec call-outs' choices and
// refusals, the encoder configuration figures, media packets and their
// timestamps, the pacing grid in virtual time, and the key injection as
// the uinput stand-in records it.
#include "adaptation/btapp/btapp_av.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bta/av/bta_av_co.h"
#include "bta/av/bta_av_int.h"
#include "platform/android/device_root.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

const BD_ADDR kSink = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};
const UINT8 kSbcCfg[10] = {6, 0, 0, 0x21, 0x15, 2, 53};

std::mutex g_mu;
std::deque<BT_HDR*> g_mail;

// Task 2: keeps the glue's mail for the test thread to hand on.
void appl_task(UINT32) {
  for (;;) {
    UINT16 e = GKI_wait(0xFFFF, 0);
    if (e & GKI_SHUTDOWN_EVT) return;
    while (auto* p = static_cast<BT_HDR*>(GKI_read_mbox(TASK_MBOX_0))) {
      std::lock_guard<std::mutex> l(g_mu);
      g_mail.push_back(p);
    }
  }
}

class BtappAv : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    ASSERT_EQ(0, GKI_create_task(appl_task, APPL_TASK, "APPL", nullptr, 0));
    kvl_dev_root_reload();
    root_.write("data/.keep", "");
    appl_trace_level = 5;
    btui_av_init();
    btapp_rc_init();
  }
  void TearDown() override {
    for (BT_HDR* p : take_mail()) GKI_freebuf(p);
    in_stack_task([] {
      btu_stop_timer(&tle);
      btu_stop_timer(&tle_av_open_on_rc);
      if (BT_HDR* p = btui_av_cb.p_pending_evt.exchange(nullptr)) GKI_freebuf(p);
      btui_av_cb.p_pending_evt = nullptr;
      btui_codec_close(0);
      btui_av_flush_tx_q();
    });
    appl_trace_level = 2;
    hci_test::StackFixture::TearDown();
  }
  std::vector<BT_HDR*> take_mail(size_t at_least = 0) {
    kvl_test::wait_for([&] {
      std::lock_guard<std::mutex> l(g_mu);
      return g_mail.size() >= at_least;
    });
    std::lock_guard<std::mutex> l(g_mu);
    std::vector<BT_HDR*> v(g_mail.begin(), g_mail.end());
    g_mail.clear();
    return v;
  }
  // Mail events in order, each handed to the glue's handler and freed.
  std::vector<int> deliver(size_t at_least) {
    std::vector<int> out;
    for (BT_HDR* p : take_mail(at_least)) {
      out.push_back(p->layer_specific);
      if (BTAPP_AvHandleEvents(p)) GKI_freebuf(p);
    }
    return out;
  }
  void av(tBTA_AV_EVT e, tBTA_AV d) {
    in_stack_task([&] { btui_av_callback(e, &d); });
  }
  static tBTA_AV open_ok() {
    tBTA_AV d{};
    std::memcpy(d.open.bd_addr, kSink, 6);
    d.open.status = 0;
    return d;
  }
  // One 10 ms tick of the stack task's quick timers, then the mail that
  // came; with due, a deferred key step's mail is awaited.
  void tick(bool due = false) {
    in_stack_task([] { process_quick_timer_evt(&btu_cb.quick_timer_queue); });
    deliver(due ? 1 : 0);
  }
  // The mail of an open answered as failed: one OPEN with the failure
  // status, to the sink asked for.
  void expect_failed_open() {
    std::vector<BT_HDR*> mail = take_mail(1);
    EXPECT_EQ(1u, mail.size());
    if (!mail.empty()) {
      EXPECT_EQ(BTA_AV_OPEN_EVT, mail[0]->layer_specific);
      const tBTA_AV* o = reinterpret_cast<const tBTA_AV*>(mail[0] + 1);
      EXPECT_EQ(BTA_AV_FAIL, o->open.status);
      EXPECT_EQ(0, std::memcmp(kSink, o->open.bd_addr, 6));
    }
    for (BT_HDR* p : mail) GKI_freebuf(p);
  }
  // The stream registered at last: no open was left to carry out.
  void expect_registration_carries_nothing_out() {
    tBTA_AV r{};
    r.registr.chnl = BTA_AV_CHNL_AUDIO;
    r.registr.hndl = 0x41;
    av(BTA_AV_REGISTER_EVT, r);
    EXPECT_FALSE(log.contains("carrying out the held open"));
    EXPECT_TRUE(take_mail().empty());
  }
  // The uinput stand-in in the device root, remote control 1 open.
  void rc_open_first() {
    root_.write("dev/uinput", "");
    ASSERT_EQ(0, btapp_rc_init());
    tBTA_AV o{};
    o.rc_open.rc_handle = 1;
    std::memcpy(o.rc_open.peer_addr, kSink, 6);
    btapp_rc_handler(BTA_AV_RC_OPEN_EVT, &o);
  }
  // The codec initialised and opened on the SBC configuration.
  void open_sbc_codec() {
    in_stack_task([] {
      UINT8 type, info[10], np, pi[4];
      ASSERT_TRUE(bta_av_co_audio_init(&type, info, &np, pi, 0));
      bta_av_co_audio_open(1, 0, kSbcCfg, 672);
    });
  }
  // The media packets the stack task fetches now: the frames of each.
  std::vector<UINT8> fetch_packets() {
    std::vector<UINT8> frames;
    in_stack_task([&] {
      UINT32 len = 0, ts = 0;
      while (BT_HDR* p = bta_av_co_audio_src_data_path(0, &len, &ts)) {
        frames.push_back(reinterpret_cast<UINT8*>(p + 1)[p->offset] & 0x0F);
        GKI_freebuf(p);
      }
    });
    return frames;
  }
  kvl_test::TempDeviceRoot root_;
};

TEST_F(BtappAv, HeldOpenIsPostedOnceWhateverForcesIt) {
  // Open then start: the start forces the OPEN out ahead of itself.
  av(BTA_AV_OPEN_EVT, open_ok());
  EXPECT_NE(nullptr, btui_av_cb.p_pending_evt.load());
  EXPECT_TRUE(tle.in_use);
  EXPECT_EQ(BTUI_AV_STATE_OPEN, btui_av_cb.state);
  EXPECT_TRUE(take_mail().empty());
  tBTA_AV s{};
  av(BTA_AV_START_EVT, s);
  // A close right after, before the application task ran: the OPEN is
  // not posted a second time (it was posted once and is no longer held).
  av(BTA_AV_CLOSE_EVT, tBTA_AV{});
  EXPECT_EQ(nullptr, btui_av_cb.p_pending_evt.load());
  EXPECT_FALSE(tle.in_use);
  EXPECT_EQ((std::vector<int>{BTA_AV_OPEN_EVT, BTA_AV_START_EVT, BTA_AV_CLOSE_EVT}), deliver(3));
  // The timer firing after all that finds nothing to post.
  in_stack_task([] { btapp_av_connect_notify_tmr(&tle); });
  EXPECT_TRUE(log.contains("btapp_av_connect_notify_tmr(): no pending event!"));
  EXPECT_TRUE(take_mail().empty());

  // Open then close: the OPEN first, then the CLOSE; the timer posts it
  // when nothing forces it.
  av(BTA_AV_OPEN_EVT, open_ok());
  av(BTA_AV_CLOSE_EVT, tBTA_AV{});
  EXPECT_EQ((std::vector<int>{BTA_AV_OPEN_EVT, BTA_AV_CLOSE_EVT}), deliver(2));
  av(BTA_AV_OPEN_EVT, open_ok());
  in_stack_task([] { btapp_av_connect_notify_tmr(&tle); });
  EXPECT_EQ((std::vector<int>{BTA_AV_OPEN_EVT}), deliver(1));
  // A failed open is posted at once and holds nothing.
  tBTA_AV f = open_ok();
  f.open.status = 2;
  av(BTA_AV_OPEN_EVT, f);
  EXPECT_EQ(nullptr, btui_av_cb.p_pending_evt.load());
  EXPECT_EQ((std::vector<int>{BTA_AV_OPEN_EVT}), deliver(1));
}

TEST_F(BtappAv, AnOpenBeforeTheStreamIsRegisteredWaitsForTheRegistration) {
  // Asked for after the enable, before the register event: held, nothing
  // posted.
  av(BTA_AV_ENABLE_EVT, tBTA_AV{});
  tDTUN_METHOD_CALL call{DTUN_METHOD_AM_AV_OPEN, std::span<const uint8_t>(kSink, 6)};
  auto carried = [&] {
    int n = 0;
    for (const auto& l : log.lines()) n += l.text.find("carrying out the held open") != std::string::npos;
    return n;
  };
  in_stack_task([&] { btapp_av_dtun_open(call); });
  EXPECT_TRUE(log.contains("open held"));
  tBTA_AV r{};
  r.registr.chnl = BTA_AV_CHNL_AUDIO;
  r.registr.hndl = 0x41;
  // Registered: carried out once, with the handle.
  av(BTA_AV_REGISTER_EVT, r);
  EXPECT_EQ(0x41, btui_av_cb.hndl);
  EXPECT_EQ(1, carried());
  av(BTA_AV_REGISTER_EVT, r);
  EXPECT_EQ(1, carried());
  EXPECT_TRUE(take_mail().empty());

  // A registration that fails answers a held open as a failed open, to
  // the address asked for, holding nothing.
  btui_av_init();
  in_stack_task([&] { btapp_av_dtun_open(call); });
  r.registr.status = BTA_AV_FAIL_RESOURCES;
  av(BTA_AV_REGISTER_EVT, r);
  expect_failed_open();
  EXPECT_EQ(nullptr, btui_av_cb.p_pending_evt.load());
  av(BTA_AV_REGISTER_EVT, r);
  EXPECT_TRUE(take_mail().empty());
  // No registration is to come after it: a later open fails at once.
  in_stack_task([&] { btapp_av_dtun_open(call); });
  expect_failed_open();
  EXPECT_TRUE(log.contains("A2DP is not enabled, the open fails"));
}

TEST_F(BtappAv, ADisconnectAskedAfterAHeldOpenDropsItAndAnswersItAsFailed) {
  // Both asked for on the client interface's thread, in this order,
  // after the enable and before the stream is registered: the open never
  // goes out, and the client that asked for it hears that it failed.
  av(BTA_AV_ENABLE_EVT, tBTA_AV{});
  tDTUN_METHOD_CALL open{DTUN_METHOD_AM_AV_OPEN, std::span<const uint8_t>(kSink, 6)};
  tDTUN_METHOD_CALL disc{DTUN_METHOD_AM_AV_DISC, std::span<const uint8_t>(kSink, 6)};
  btapp_av_dtun_open(open);
  btapp_av_dtun_disc(disc);
  in_stack_task([] {});
  EXPECT_TRUE(log.contains("open held"));
  EXPECT_TRUE(log.contains("the held open is dropped"));
  EXPECT_EQ(BTUI_AV_STATE_DISCONNECTING, btui_av_cb.state);
  expect_failed_open();
  expect_registration_carries_nothing_out();
}

// Without A2DP enabled no registration is to come: an open fails at once,
// as a failed open, to the address asked for. One held after the enable
// fails when A2DP is disabled before the registration came, and after the
// disable opens fail at once again. Nothing is carried out or held.
TEST_F(BtappAv, AnOpenWithoutA2dpEnabledIsAnsweredAsFailed) {
  tDTUN_METHOD_CALL call{DTUN_METHOD_AM_AV_OPEN, std::span<const uint8_t>(kSink, 6)};
  auto failed_open = [&](const char* what) {
    SCOPED_TRACE(what);
    expect_failed_open();
  };
  btapp_av_enable(0);  // whatever an earlier test left
  in_stack_task([] {});
  EXPECT_TRUE(take_mail().empty());
  in_stack_task([&] { btapp_av_dtun_open(call); });
  failed_open("never enabled");
  EXPECT_FALSE(log.contains("open held"));

  av(BTA_AV_ENABLE_EVT, tBTA_AV{});
  in_stack_task([&] { btapp_av_dtun_open(call); });
  EXPECT_TRUE(log.contains("open held"));
  EXPECT_TRUE(take_mail().empty());
  btapp_av_enable(0);
  failed_open("disabled while held");
  in_stack_task([&] { btapp_av_dtun_open(call); });
  failed_open("after the disable");
  expect_registration_carries_nothing_out();
  EXPECT_EQ(nullptr, btui_av_cb.p_pending_evt.load());
}

// The application task enables A2DP and the framework asks for an open at
// once: the open reaches the stack task before the enable's event does. It
// is held, not failed, and carried out once the stream is registered.
TEST_F(BtappAv, AnOpenAskedRightAfterTheEnableIsHeldForTheRegistration) {
  tDTUN_METHOD_CALL call{DTUN_METHOD_AM_AV_OPEN, std::span<const uint8_t>(kSink, 6)};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> holding;
  std::thread asker([&] {
    btu_hcif_post_from_this_thread();
    // The stack task is kept busy until both asks are queued behind it.
    btu_post_to_stack_task([released, &holding] {
      holding.set_value();
      released.wait();
    });
    holding.get_future().wait();
    btapp_av_enable(1);
    btapp_av_dtun_open(call);
  });
  asker.join();
  release.set_value();
  in_stack_task([] {});
  EXPECT_FALSE(log.contains("A2DP is not enabled, the open fails"));
  EXPECT_TRUE(log.contains("open held"));
  EXPECT_TRUE(take_mail().empty());
  tBTA_AV r{};
  r.registr.chnl = BTA_AV_CHNL_AUDIO;
  r.registr.hndl = 0x41;
  av(BTA_AV_REGISTER_EVT, r);
  EXPECT_TRUE(log.contains("carrying out the held open"));
  btapp_av_enable(0);
  in_stack_task([] {});
}

TEST_F(BtappAv, ListeningSocketOnDescriptorZeroIsClosedAtClose) {
  // Descriptor 0 is a valid descriptor: a socket that got it is closed.
  const int saved = dup(0);
  close(0);
  av(BTA_AV_OPEN_EVT, open_ok());
  const int got = btui_av_cb.listen_fd;
  av(BTA_AV_CLOSE_EVT, tBTA_AV{});
  deliver(2);
  const int after = fcntl(0, F_GETFD);
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(0, got);
  EXPECT_EQ(-1, btui_av_cb.listen_fd.load());
  EXPECT_EQ(-1, after);
}

TEST_F(BtappAv, CodecFiguresFollowTheConfiguredBitpool) {
  // 8 subbands, 16 blocks, joint stereo, 44.1 kHz.
  EXPECT_EQ(212, btui_codec_bitrate({}, 32, 2, 8, 16, 44100));
  EXPECT_EQ(327, btui_codec_bitrate({}, 53, 2, 8, 16, 44100));
  EXPECT_EQ(7, btui_codec_fr_per_pkt(672, SBC_JOINT_STEREO, 2, 8, 16, 32));
  EXPECT_EQ(15, btui_codec_fr_per_pkt(4080, SBC_JOINT_STEREO, 2, 8, 4, 2));
  EXPECT_EQ(1, btui_codec_fr_per_pkt(40, SBC_JOINT_STEREO, 2, 8, 16, 53));
  in_stack_task([] {
    UINT8 type, info[10], np, pi[4];
    ASSERT_TRUE(bta_av_co_audio_init(&type, info, &np, pi, 0));
    btui_av_cb.local_codec_info[6] = 53;
    bta_av_co_audio_open(1, 0, kSbcCfg, 5000);
  });
  EXPECT_EQ(4080, btui_av_cb.mtu);
  EXPECT_EQ(229, btui_av_cb.encoder.u16BitRate);  // 327 kbit/s is above the cap
  EXPECT_GE(btui_av_cb.encoder.s16BitPool, 2);
  EXPECT_LE(btui_av_cb.encoder.s16BitPool, 53);
  EXPECT_EQ(512, btui_av_cb.bytes_per_fr);
}

TEST_F(BtappAv, GetconfigTakesTheFirstSbcEndpointAndSetconfigRefusals) {
  in_stack_task([] {
    UINT8 type, info[10], np, pi[4];
    ASSERT_TRUE(bta_av_co_audio_init(&type, info, &np, pi, 0));
    bta_av_co_audio_disc_res(1, 2, 2, kSink);
    UINT8 m12[10] = {6, 0, 1, 0x34, 0x02, 0x88, 0};
    UINT8 idx = 0, prot = 9;
    EXPECT_EQ(A2D_FAIL, bta_av_co_audio_getconfig(1, 1, m12, &idx, 1, &prot, nullptr));
    EXPECT_EQ(0, prot);
    UINT8 sbc[10] = {6, 0, 0, 0xFF, 0xFF, 2, 64};
    idx = 1;
    EXPECT_EQ(A2D_SUCCESS, bta_av_co_audio_getconfig(1, 0, sbc, &idx, 2, &prot, nullptr));
    EXPECT_EQ(1, btui_av_cb.sep_info_idx);
    // One configuration inside the local capability: bitpool 2 to 53.
    EXPECT_EQ(0x21, sbc[3]);
    EXPECT_EQ(0x15, sbc[4]);
    EXPECT_EQ(2, sbc[5]);
    EXPECT_EQ(53, sbc[6]);
    EXPECT_EQ(0, std::memcmp(sbc, btui_av_cb.cur_codec_info, 7));
  });
  // Refused proposals leave the configuration in use as it was.
  UINT8 before[10];
  std::memcpy(before, btui_av_cb.cur_codec_info, 10);
  struct Row {
    UINT8 info[10];
    UINT8 num_protect;
    const char* answer;
  } rows[] = {
      {{6, 0, 0, 0x11, 0x15, 2, 53}, 0, "err 0xc4 category 7"},  // 48 kHz: not in the capability
      {{6, 0, 0, 0x21, 0x15, 2, 53}, 1, "err 0xe0 category 4"},  // content protection
      {{6, 0, 1, 0x34, 0x02, 0x88, 0}, 0, "err 0xa category 0"}, // not SBC
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    log.clear();
    in_stack_task([&] { bta_av_co_audio_setconfig(1, r.info[2], r.info, 3, kSink, r.num_protect, nullptr); });
    EXPECT_TRUE(log.contains(std::string("bta_av_co_audio_setconfig answer: ") + r.answer));
    EXPECT_EQ(0, std::memcmp(before, btui_av_cb.cur_codec_info, 10));
  }
  log.clear();
  in_stack_task([] { bta_av_co_audio_setconfig(1, 0, kSbcCfg, 3, kSink, 0, nullptr); });
  EXPECT_TRUE(log.contains("bta_av_co_audio_setconfig answer: err 0x0 category 0"));
  EXPECT_EQ(0, std::memcmp(kSbcCfg, btui_av_cb.cur_codec_info, 7));
}

TEST_F(BtappAv, OneBufferGivesPacketsOfSevenSevenSixWithTimestamps) {
  in_stack_task([] {
    UINT8 type, info[10], np, pi[4];
    ASSERT_TRUE(bta_av_co_audio_init(&type, info, &np, pi, 0));
    UINT8 cfg[10] = {6, 0, 0, 0x21, 0x15, 2, 32};
    btui_av_cb.local_codec_info[6] = 32;
    bta_av_co_audio_open(1, 0, cfg, 672);
  });
  ASSERT_EQ(7, btui_av_cb.fr_per_pkt);
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  std::vector<int16_t> pcm(BTUI_AV_PCM_BUF_LEN / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(8000 * ((i / 2) % 50 < 25 ? 1 : -1));
  ASSERT_EQ(ssize_t(BTUI_AV_PCM_BUF_LEN), write(sv[1], pcm.data(), BTUI_AV_PCM_BUF_LEN));
  in_stack_task([&] {
    btui_codec_start(0);
    btui_av_cb.pcm_fd = sv[0];
  });
  btui_av_read_step();
  btui_av_encode_step();
  std::vector<UINT32> frames, stamps;
  in_stack_task([&] {
    UINT32 len, ts;
    while (BT_HDR* p = bta_av_co_audio_src_data_path(0, &len, &ts)) {
      const UINT8* d = reinterpret_cast<UINT8*>(p + 1) + p->offset;
      frames.push_back(d[0] & 0x0F);
      EXPECT_EQ(SBC_SYNC_WORD, d[1]);
      EXPECT_EQ(len, p->len);
      stamps.push_back(ts);
      GKI_freebuf(p);
    }
  });
  EXPECT_EQ((std::vector<UINT32>{7, 7, 6}), frames);
  EXPECT_EQ((std::vector<UINT32>{0, 7 * 128, 14 * 128}), stamps);
  in_stack_task([] { btui_codec_stop(0); });
  close(sv[1]);
}

TEST_F(BtappAv, PacingGridHasNoDriftOverSixtySecondsAndCatchesUpOnce) {
  const int64_t P = BTUI_WAV_TICK_NS;
  const int64_t t0 = 1000000000LL;
  int64_t r = 0, now = t0;
  int bufs = 0;
  int64_t sleep = btui_wav_next_sleep(&r, now, &bufs);
  const int ticks = int(60000000000LL / P);
  for (int k = 1; k <= ticks; ++k) {
    now += sleep + (k % 7) * 100000;  // wake-ups up to 0.6 ms late
    sleep = btui_wav_next_sleep(&r, now, &bufs);
    ASSERT_EQ(1, bufs) << k;
  }
  EXPECT_EQ(t0 + int64_t(ticks) * P, r);
  EXPECT_EQ(t0 + int64_t(ticks + 1) * P, now + sleep);
  // A pause of a second: one late tick reads two buffers, back on the grid.
  now += sleep + 1000000000LL;
  sleep = btui_wav_next_sleep(&r, now, &bufs);
  EXPECT_EQ(2, bufs);
  EXPECT_EQ(0, (now + sleep - t0) % P);
}

TEST_F(BtappAv, ScoClosedRecentlyAcrossSecondBoundaries) {
  struct {
    int64_t cs, cns, s, ns;
    bool recent;
  } rows[] = {
      {10, 100000000, 10, 400000000, true},  {10, 100000000, 10, 700000000, false},
      {10, 900000000, 11, 200000000, true},  {10, 900000000, 11, 500000000, false},
      {10, 0, 10, 500000000, true},          {10, 500000000, 10, 400000000, false},
  };
  for (auto& r : rows) EXPECT_EQ(r.recent, btui_sco_closed_recently(r.cs, r.cns, r.s, r.ns)) << r.cs << "." << r.cns;
}

TEST_F(BtappAv, KeysReachTheInputDeviceWithTheHandsetsOwnRelease) {
  ASSERT_NO_FATAL_FAILURE(rc_open_first());
  ASSERT_GE(btapp_rc_uinput_fd(), 0);
  std::string ioctls = root_.read("dev/uinput.ioctl");
  EXPECT_EQ(0u, ioctls.find("UI_SET_EVBIT 1\nUI_SET_EVBIT 2\nUI_SET_EVBIT 0\nUI_SET_KEYBIT 200\n"));
  EXPECT_NE(std::string::npos, ioctls.find("UI_SET_KEYBIT 510\nUI_DEV_CREATE\n"));
  const size_t ev = sizeof(long) * 2 + 8;
  auto events = [&] {
    std::string d = root_.read("dev/uinput");
    std::vector<std::string> out;
    for (size_t at = 1116; at + ev <= d.size(); at += ev) {
      kvl::ByteReader r(reinterpret_cast<const uint8_t*>(d.data()) + at + ev - 8, 8);
      UINT16 t = r.u16le(), c = r.u16le();
      UINT32 v = r.u32le();
      if (t == 1) out.push_back(std::to_string(c) + (v ? "+" : "-"));
    }
    return out;
  };
  EXPECT_EQ(1116u, root_.read("dev/uinput").size());
  auto key = [&](UINT8 id, UINT8 st) {
    tBTA_AV k{};
    k.remote_cmd.rc_handle = 1;
    k.remote_cmd.rc_id = id;
    k.remote_cmd.key_state = st;
    btapp_rc_handler(BTA_AV_REMOTE_CMD_EVT, &k);
  };
  key(0x44, 0);  // PLAY pressed
  EXPECT_EQ((std::vector<std::string>{"200+"}), events());
  tick();
  tick();
  EXPECT_EQ((std::vector<std::string>{"200+"}), events());
  tick(true);  // 30 ms: the handset's release
  EXPECT_EQ((std::vector<std::string>{"200+", "200-"}), events());
  key(0x44, 1);  // the remote's own release is dropped
  key(0x45, 0);  // STOP passes as sent
  key(0x45, 1);
  key(0x41, 0);  // volume up is not a key here
  EXPECT_EQ((std::vector<std::string>{"200+", "200-", "166+", "166-"}), events());

  // A second connection keeps the device; the last close destroys it.
  tBTA_AV o{};
  o.rc_open.rc_handle = 2;
  btapp_rc_handler(BTA_AV_RC_OPEN_EVT, &o);
  tBTA_AV c{};
  c.rc_close.rc_handle = 1;
  btapp_rc_handler(BTA_AV_RC_CLOSE_EVT, &c);
  EXPECT_GE(btapp_rc_uinput_fd(), 0);
  c.rc_close.rc_handle = 2;
  btapp_rc_handler(BTA_AV_RC_CLOSE_EVT, &c);
  EXPECT_EQ(-1, btapp_rc_uinput_fd());
  EXPECT_NE(std::string::npos, root_.read("dev/uinput.ioctl").find("UI_DEV_DESTROY\n"));
}

TEST_F(BtappAv, PlayDuringAnIncomingOpenIsReplayedAfterTheOpen) {
  ASSERT_NO_FATAL_FAILURE(rc_open_first());
  btui_av_cb.state = BTUI_AV_STATE_OPENING;
  tBTA_AV k{};
  k.remote_cmd.rc_handle = 1;
  k.remote_cmd.rc_id = 0x44;
  btapp_rc_handler(BTA_AV_REMOTE_CMD_EVT, &k);
  k.remote_cmd.key_state = 1;
  btapp_rc_handler(BTA_AV_REMOTE_CMD_EVT, &k);
  EXPECT_EQ(1116u, root_.read("dev/uinput").size());  // nothing injected yet
  btui_av_cb.state = BTUI_AV_STATE_OPEN;
  btapp_rc_check_handle_pending_play(kSink, TRUE);
  const size_t ev = sizeof(long) * 2 + 8;
  for (int t = 1; t < 20; ++t) tick();
  EXPECT_EQ(1116u, root_.read("dev/uinput").size());
  tick(true);  // 200 ms after the open: the press
  EXPECT_EQ(1116u + 2 * ev, root_.read("dev/uinput").size());
  tick();
  tick();
  tick(true);  // 30 ms later the handset's release
  EXPECT_EQ(1116u + 4 * ev, root_.read("dev/uinput").size());
  for (int t = 24; t < 30; ++t) tick();
  tick(true);  // 100 ms after the press the replayed release, dropped
  EXPECT_EQ(1116u + 4 * ev, root_.read("dev/uinput").size());
  tBTA_AV c{};
  c.rc_close.rc_handle = 1;
  btapp_rc_handler(BTA_AV_RC_CLOSE_EVT, &c);
}

TEST_F(BtappAv, VendorCommandsAndProtectionRequestsAreNotAccepted) {
  UINT8 data[3] = {1, 2, 3};
  tBTA_AV v{};
  v.vendor_cmd.rc_handle = 2;
  v.vendor_cmd.label = 5;
  v.vendor_cmd.len = 3;
  v.vendor_cmd.p_data = data;
  v.vendor_cmd.company_id = 0x1958;
  tBTA_AV p{};
  p.protect_req.p_data = data;
  p.protect_req.len = 3;
  in_stack_task([&] {
    btui_av_callback(BTA_AV_VENDOR_CMD_EVT, &v);
    btui_av_callback(BTA_AV_PROTECT_REQ_EVT, &p);
    auto* vr = static_cast<tBTA_AV_API_VENDOR*>(GKI_read_mbox(BTU_BTA_MBOX));
    ASSERT_NE(nullptr, vr);
    EXPECT_EQ(BTA_AV_API_VENDOR_RSP_EVT, vr->hdr.event);
    EXPECT_EQ(AVRC_RSP_NOT_IMPL, vr->msg.ctype);
    EXPECT_EQ(5, vr->label);
    EXPECT_EQ(0x1958u, vr->msg.company_id);
    EXPECT_EQ(3, vr->msg.vendor_len);  // the operands of the command, as AV/C answers "not implemented"
    GKI_freebuf(vr);
    auto* pr = static_cast<tBTA_AV_API_PROTECT_RSP*>(GKI_read_mbox(BTU_BTA_MBOX));
    ASSERT_NE(nullptr, pr);
    EXPECT_EQ(BTA_AV_API_PROTECT_RSP_EVT, pr->hdr.event);
    EXPECT_EQ(0x19, pr->error_code);  // an unsupported command: no protection is offered
    EXPECT_EQ(0, pr->len);
    GKI_freebuf(pr);
  });
}

TEST_F(BtappAv, ShortBufferIsHeldAndTheTimestampRestartsAtOpen) {
  auto open = [this] {
    open_sbc_codec();
  };
  open();
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  std::vector<uint8_t> pcm(BTUI_AV_PCM_BUF_LEN, 0x11);
  in_stack_task([&] {
    btui_codec_start(0);
    btui_av_cb.pcm_fd = sv[0];
  });
  // 6000 bytes and then nothing for a whole poll: no packet this tick.
  ASSERT_EQ(6000, write(sv[1], pcm.data(), 6000));
  btui_av_read_step();
  btui_av_encode_step();
  EXPECT_TRUE(GKI_queue_is_empty(&btui_av_cb.outq));
  EXPECT_TRUE(log.contains("underrun"));
  // A whole buffer more fills the one held and makes packets; their
  // timestamps start at 0.
  ASSERT_EQ(ssize_t(pcm.size()), write(sv[1], pcm.data(), pcm.size()));
  btui_av_read_step();
  btui_av_encode_step();
  UINT32 len = 0, ts = 1;
  in_stack_task([&] {
    while (BT_HDR* p = bta_av_co_audio_src_data_path(0, &len, &ts)) GKI_freebuf(p);
  });
  EXPECT_GT(btui_av_cb.media_timestamp, 0u);
  in_stack_task([] { btui_codec_stop(0); });
  close(sv[1]);
  // The next open starts the stream's clock again.
  open();
  EXPECT_EQ(0u, btui_av_cb.media_timestamp);
}

// Every byte the client writes is sent, however it comes: parts of a
// buffer with a poll's silence between them are held until the buffer is
// full, and what is left when the client closes goes out as the last
// buffer (its last frame made whole with silence) before the stream is
// suspended. Counted in PCM sample frames: written, rounded up to a whole
// SBC frame (128), against those the packets carry.
TEST_F(BtappAv, EveryByteWrittenIsSentThroughUnderrunsAndTheClientsClose) {
  struct Case {
    const char* what;
    std::vector<size_t> chunks;  // each written, then a read and an encode
  };
  const Case cases[] = {
      {"parts of a buffer across polls, then a part left", {6000, 4240, 3000}},
      {"less than a frame, then the close", {100}},
      {"whole buffers, the last in two parts", {10240, 5120, 5120}},
      {"a part, a buffer and a half", {512, 15360}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    open_sbc_codec();
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    in_stack_task([&] {
      btui_av_cb.state = BTUI_AV_STATE_STARTED;
      btui_codec_start(0);
      btui_av_cb.pcm_fd = sv[0];
    });
    size_t written = 0, sent = 0, packets = 0;
    auto fetch = [&] {
      for (UINT8 f : fetch_packets()) {
        sent += size_t(f) * 128;
        ++packets;
      }
    };
    std::vector<uint8_t> pcm(15360, 0x21);
    for (size_t n : k.chunks) {
      ASSERT_EQ(ssize_t(n), write(sv[1], pcm.data(), n));
      written += n;
      btui_av_read_step();
      btui_av_encode_step();
      fetch();
    }
    close(sv[1]);
    btui_av_read_step();
    btui_av_encode_step();
    if (written % BTUI_AV_PCM_BUF_LEN != 0) {
      EXPECT_TRUE(btui_av_cb.started) << "stopped before the last packets were fetched";
    }
    fetch();
    btui_av_read_step();
    btui_av_encode_step();
    const size_t frames = written / 4;
    EXPECT_EQ((frames + 127) / 128 * 128, sent) << packets << " packets";
    EXPECT_FALSE(btui_av_cb.started) << "the client went: the codec stops";
    EXPECT_EQ(-1, btui_av_cb.pcm_fd.load());
    EXPECT_EQ(BTUI_AV_STATE_SUSPENDING, btui_av_cb.state.load()) << "and the stream is suspended";
    EXPECT_TRUE(log.contains("A2dp socket closed, SUSPEND remote device"));
  }
}

// The glue's pacing timer calls: stopped, the encoder takes nothing of
// what was read; started again with the clock tick it had, the buffers
// go out as packets; a second stop is only logged.
TEST_F(BtappAv, PacingTimerStopsTheEncoderAndStartsWithItsClockTick) {
  open_sbc_codec();
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  std::vector<uint8_t> pcm(2 * BTUI_AV_PCM_BUF_LEN, 0x21);
  ASSERT_EQ(ssize_t(pcm.size()), write(sv[1], pcm.data(), pcm.size()));
  in_stack_task([&] {
    btui_wav_set_clk_tick(1234);
    btui_av_cb.state = BTUI_AV_STATE_STARTED;
    btui_codec_start(0);
    btui_av_cb.pcm_fd = sv[0];
  });
  btui_av_stop_timer();
  EXPECT_FALSE(btui_av_cb.timer_running);
  btui_av_read_step();
  btui_av_encode_step();
  EXPECT_EQ(0u, fetch_packets().size()) << "encoded while the timer was stopped";
  btui_av_start_timer();
  EXPECT_TRUE(btui_av_cb.timer_running);
  EXPECT_EQ(1234u, btui_wav_get_clk_tick());
  btui_av_read_step();
  btui_av_encode_step();
  EXPECT_GT(fetch_packets().size(), 0u) << "nothing encoded once the timer ran again";
  log.clear();
  btui_av_stop_timer();
  EXPECT_FALSE(log.contains("btui_wav_stop_timer: Timer is already stopped!"));
  btui_av_stop_timer();
  EXPECT_TRUE(log.contains("btui_wav_stop_timer: Timer is already stopped!"));
  in_stack_task([] { btui_codec_stop(0); });
  close(sv[1]);
}

// The codec's start does not wait for the pacing's first tick: with the
// reader and encoder tasks running and no pacing thread at all, the
// reader takes two buffers of the client's audio at once and the encoder
// makes them packets; the third buffer written stays in the socket.
TEST_F(BtappAv, CodecStartReadsTwoBuffersAndWakesTheEncoderBeforeAnyTick) {
  open_sbc_codec();
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  std::vector<uint8_t> pcm(3 * BTUI_AV_PCM_BUF_LEN, 0x21);
  ASSERT_EQ(ssize_t(pcm.size()), write(sv[1], pcm.data(), pcm.size()));
  ASSERT_EQ(0, GKI_create_task(sbc_encode_task, SBC_TASK, "SBC", nullptr, 0));
  ASSERT_EQ(0, GKI_create_task(av_src_read_task, AVR_TASK, "AVR", nullptr, 0));
  in_stack_task([&] {
    btui_av_cb.state = BTUI_AV_STATE_STARTED;
    btui_av_cb.pcm_fd = sv[0];
    btui_codec_start(0);
  });
  size_t frames = 0;
  EXPECT_TRUE(kvl_test::wait_for([&] {
    for (UINT8 f : fetch_packets()) frames += f;
    return frames >= 2 * 20;
  })) << frames << " frames encoded";
  EXPECT_EQ(2u * 20, frames) << "frames of the buffers read at the start";
  int left = -1;
  ASSERT_EQ(0, ioctl(sv[0], FIONREAD, &left));
  EXPECT_EQ(int(BTUI_AV_PCM_BUF_LEN), left) << "PCM left in the socket";
  EXPECT_TRUE(btui_av_cb.timer_running);
  // Pacing stops (the stream is stopped, the codec still started): a read
  // asked for before the stop takes nothing of what the client wrote.
  in_stack_task([] { btui_wav_stop_timer(); });
  btui_av_read_step();
  ASSERT_EQ(0, ioctl(sv[0], FIONREAD, &left));
  EXPECT_EQ(int(BTUI_AV_PCM_BUF_LEN), left) << "PCM read after pacing stopped";
  in_stack_task([] { btui_codec_stop(0); });
  close(sv[1]);
}

TEST_F(BtappAv, ClientConnectingDuringAVoiceCallIsDrainedUntilScoEnds) {
  in_stack_task([] {
    UINT8 type, info[10], np, pi[4];
    ASSERT_TRUE(bta_av_co_audio_init(&type, info, &np, pi, 0));
    bta_av_co_audio_open(1, 0, kSbcCfg, 672);
    btui_a2dp_init();
  });
  ASSERT_GE(btui_av_cb.listen_fd.load(), 0);
  btui_av_cb.state = BTUI_AV_STATE_OPEN;
  kvl_av_sco_status(1);
  btui_av_create_pacing_thread();
  int fd = socket(AF_LOCAL, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_LOCAL;
  std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", btui_av_pcm_path());
  ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
  ASSERT_TRUE(kvl_test::wait_for([] { return btui_av_cb.pcm_fd >= 0 && btui_av_cb.timer_running; }));
  EXPECT_TRUE(log.contains("Timer-tick: Suspended"));
  // Each tick reads and throws away; no start is asked for. (The first
  // read after pacing last stopped takes nothing.)
  std::vector<uint8_t> pcm(BTUI_AV_PCM_BUF_LEN, 0x22);
  ASSERT_EQ(ssize_t(pcm.size()), write(fd, pcm.data(), pcm.size()));
  btui_av_read_step();
  btui_av_read_step();
  btui_av_encode_step();
  EXPECT_TRUE(log.contains("stop drain socket"));
  EXPECT_FALSE(log.contains("### AV START ###"));
  // The call ends: the next tick asks for the start.
  kvl_av_sco_status(0);
  btui_av_encode_step();
  EXPECT_TRUE(log.contains("SBC_ENCODE_TASK: Clearing Draining"));
  EXPECT_TRUE(log.contains("### AV START ###"));
  close(fd);
}

TEST_F(BtappAv, StartReconfiguresFirstOnlyForAChangedRangeAndSuspendsUnlessMaker18) {
  struct {
    UINT16 mfr;
    UINT8 cur_max;
    int reconfig;  // -1 none, else the suspend flag asked for
  } rows[] = {{10, 53, 1}, {18, 53, 0}, {10, 32, -1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mfr);
    in_stack_task([&] {
      btui_av_cb.codec_type = 1;
      btui_av_cb.mfr = r.mfr;
      btui_av_cb.cur_cie = tA2D_SBC_PARAMS{A2D_SBC_IE_SAMP_FREQ_44, 1, 0x10, 4, 1, r.cur_max, 2};
      btui_av_cb.last_cie = tA2D_SBC_PARAMS{A2D_SBC_IE_SAMP_FREQ_44, 1, 0x10, 4, 1, 32, 2};
      btapp_av_start_play();
      auto* first = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX));
      ASSERT_NE(nullptr, first);
      if (r.reconfig >= 0) {
        ASSERT_EQ(BTA_AV_API_RECONFIG_EVT, first->event);
        EXPECT_EQ(r.reconfig, reinterpret_cast<tBTA_AV_API_RCFG*>(first)->suspend);
        GKI_freebuf(first);
        first = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX));
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(53, btui_av_cb.last_cie.max_bitpool) << "agreed now";
      }
      EXPECT_EQ(BTA_AV_API_START_EVT, first->event);
      GKI_freebuf(first);
    });
  }
}

TEST_F(BtappAv, VideoCallOutsOfferNothingAndLogTheirReports) {
  // No video endpoint: init offers none, getconfig takes nothing and sets
  // nothing, the data path gives no packet; the two reports only log.
  UINT8 codec_type = 0x77, num_protect = 9, sep_idx = 0x55;
  UINT8 info[10] = {0xAA}, protect[4] = {0xBB};
  EXPECT_EQ(FALSE, bta_av_co_video_init(&codec_type, info, &num_protect, protect, 0));
  EXPECT_EQ(0, bta_av_co_video_getconfig(1, 0, info, &sep_idx, 3, &num_protect, protect));
  UINT32 len = 123, ts = 456;
  EXPECT_EQ(nullptr, bta_av_co_video_src_data_path(0, &len, &ts));
  EXPECT_EQ(0x77, codec_type);
  EXPECT_EQ(9, num_protect);
  EXPECT_EQ(0x55, sep_idx);
  EXPECT_EQ(0xAA, info[0]);
  EXPECT_EQ(123u, len);
  EXPECT_EQ(456u, ts);
  bta_av_co_video_disc_res(1, 2, 1, kSink);
  bta_av_co_video_setconfig(1, 0, info, 3, kSink, 0, protect);
  bta_av_co_video_open(1, 0, info, 672);
  bta_av_co_video_start(1, 0);
  bta_av_co_video_stop(1, 0);
  bta_av_co_video_close(1, 0, 672);
  bta_av_co_video_report_conn(TRUE, 2);
  bta_av_co_video_report_rr(7);
  bta_av_co_video_delay(0x41, 0x1234);
  auto count = [&](const std::string& t) {
    int n = 0;
    for (const auto& l : log.lines()) n += l.text.find(t) != std::string::npos;
    return n;
  };
  EXPECT_EQ(1, count("bta_av_co_video_report_rr: 7"));
  EXPECT_EQ(1, count("bta_av_co_video_delay handle: x41, delay:0x1234"));
  EXPECT_EQ(2, count("bta_av_co_video_"));  // the other call-outs say nothing
}

}  // namespace
