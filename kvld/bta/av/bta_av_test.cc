// The A/V module on the real AVDTP, AVCTP, L2CAP and SDP of one stack,
// its codec call-outs played by the test: AVDTP's callbacks are given to
// the module as AVDTP gives them, the commands the module asks for are
// read from the signalling channel's outstanding command, and time is the
// timer service's virtual second.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "bta/ar/bta_ar_api.h"
#include "bta/av/bta_av_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/gki/gki_int.h"
#include "stack/avct/avct_api.h"
#include "stack/avdt/avdt_int.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/sdp/sdp_int.h"

namespace {

using Strings = std::vector<std::string>;
const BD_ADDR kPeer = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};
const BD_ADDR kPeer2 = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0C};
const UINT8 kSbcInfo[10] = {6, 0, 0, 0x21, 0x15, 2, 53};  // 44.1 kHz joint, 16 blocks, 8 subbands, loudness

Strings g_co;    // codec call-outs
Strings g_evts;  // client events
int g_init_seps = 1;
UINT8 g_getcfg_status = 0;
UINT16 g_open_mtu = 0;
std::vector<BT_HDR*> g_src_bufs;  // what the data-path call-out hands out
int g_drops = 0;

// While alive, a GKI buffer already given back to its pool is off limits
// to ASan, so that a late write into it is reported where it happens.
class FreedBufferFence {
 public:
  explicit FreedBufferFence(const void* p_buf) {
    void* p = const_cast<void*>(p_buf);
    if (p != nullptr && gki_buf_hdr(p)->status == BUF_STATUS_FREE) {
      p_ = p;
      size_ = GKI_get_buf_size(p);
    }
#if defined(__SANITIZE_ADDRESS__)
    if (p_ != nullptr) ASAN_POISON_MEMORY_REGION(p_, size_);
#endif
  }
  ~FreedBufferFence() {
#if defined(__SANITIZE_ADDRESS__)
    if (p_ != nullptr) ASAN_UNPOISON_MEMORY_REGION(p_, size_);
#endif
  }
  FreedBufferFence(const FreedBufferFence&) = delete;
  FreedBufferFence& operator=(const FreedBufferFence&) = delete;
  bool fenced() const { return p_ != nullptr; }

 private:
  void* p_ = nullptr;
  size_t size_ = 0;
};

std::string addr(const UINT8* a) { return std::to_string(a[5]); }

void client(tBTA_AV_EVT event, tBTA_AV* p) {
  std::string s = std::to_string(event);
  switch (event) {
    case BTA_AV_REGISTER_EVT:
      s += " h" + std::to_string(p->registr.hndl) + " s" + std::to_string(p->registr.status);
      break;
    case BTA_AV_OPEN_EVT:
      s += " h" + std::to_string(p->open.hndl) + " s" + std::to_string(p->open.status) + " edr" +
           std::to_string(p->open.edr) + " a" + addr(p->open.bd_addr);
      break;
    case BTA_AV_START_EVT:
      s += " h" + std::to_string(p->start.hndl) + " s" + std::to_string(p->start.status) + " i" +
           std::to_string(p->start.initiator) + " susp" + std::to_string(p->start.suspending);
      break;
    case BTA_AV_SUSPEND_EVT:
      s += " h" + std::to_string(p->suspend.hndl) + " s" + std::to_string(p->suspend.status) + " i" +
           std::to_string(p->suspend.initiator);
      break;
    case BTA_AV_CLOSE_EVT:
    case BTA_AV_STOP_EVT:
      s += " h" + std::to_string(p->close.hndl);
      break;
    case BTA_AV_RECONFIG_EVT:
      s += " h" + std::to_string(p->reconfig.hndl) + " s" + std::to_string(p->reconfig.status);
      break;
    case BTA_AV_PENDING_EVT:
      s += " a" + addr(p->pend.bd_addr);
      break;
    case BTA_AV_REJECT_EVT:
      s += " h" + std::to_string(p->reject.hndl);
      break;
    case BTA_AV_REMOTE_CMD_EVT:
      s += " id" + std::to_string(p->remote_cmd.rc_id) + " st" + std::to_string(p->remote_cmd.key_state);
      break;
    case BTA_AV_REMOTE_RSP_EVT:
      s += " id" + std::to_string(p->remote_rsp.rc_id) + " rsp" + std::to_string(p->remote_rsp.rsp_code);
      break;
    case BTA_AV_VENDOR_CMD_EVT:
    case BTA_AV_VENDOR_RSP_EVT:
      s += " code" + std::to_string(p->vendor_cmd.code) + " len" + std::to_string(p->vendor_cmd.len) + " " +
           std::string(reinterpret_cast<const char*>(p->vendor_cmd.p_data), p->vendor_cmd.len);
      break;
    case BTA_AV_RC_OPEN_EVT:
      s += " rc" + std::to_string(p->rc_open.rc_handle) + " f" + std::to_string(p->rc_open.peer_features) + " s" +
           std::to_string(p->rc_open.status);
      break;
    default:
      break;
  }
  g_evts.push_back(s);
}

}  // namespace

// The codec call-outs.
BOOLEAN bta_av_co_audio_init(UINT8* p_codec_type, UINT8* p_codec_info, UINT8* p_num_protect, UINT8*, UINT8 index) {
  if (index >= g_init_seps) return FALSE;
  *p_codec_type = 0;
  std::memcpy(p_codec_info, kSbcInfo, sizeof(kSbcInfo));
  *p_num_protect = 0;
  return TRUE;
}
void bta_av_co_audio_disc_res(tBTA_AV_HNDL h, UINT8 num_seps, UINT8 num_snk, const BD_ADDR) {
  g_co.push_back("disc_res " + std::to_string(h) + " " + std::to_string(num_seps) + " " + std::to_string(num_snk));
}
UINT8 bta_av_co_audio_getconfig(tBTA_AV_HNDL h, UINT8 codec_type, UINT8* p_codec_info, UINT8*, UINT8 seid, UINT8*,
                                UINT8*) {
  g_co.push_back("getcfg " + std::to_string(h) + " t" + std::to_string(codec_type) + " seid" + std::to_string(seid));
  if (g_getcfg_status == 0) std::memcpy(p_codec_info, kSbcInfo, sizeof(kSbcInfo));
  return g_getcfg_status;
}
void bta_av_co_audio_setconfig(tBTA_AV_HNDL h, UINT8 codec_type, const UINT8*, UINT8 seid, const BD_ADDR, UINT8,
                               const UINT8*) {
  g_co.push_back("setcfg " + std::to_string(h) + " t" + std::to_string(codec_type) + " seid" + std::to_string(seid));
}
void bta_av_co_audio_open(tBTA_AV_HNDL h, UINT8, const UINT8*, UINT16 mtu) {
  g_open_mtu = mtu;
  g_co.push_back("open " + std::to_string(h) + " mtu" + std::to_string(mtu));
}
void bta_av_co_audio_close(tBTA_AV_HNDL h, UINT8, UINT16) { g_co.push_back("close " + std::to_string(h)); }
void bta_av_co_audio_start(tBTA_AV_HNDL h, UINT8) { g_co.push_back("start " + std::to_string(h)); }
void bta_av_co_audio_stop(tBTA_AV_HNDL h, UINT8) { g_co.push_back("stop " + std::to_string(h)); }
BT_HDR* bta_av_co_audio_src_data_path(UINT8, UINT32* p_len, UINT32* p_ts) {
  if (g_src_bufs.empty()) return nullptr;
  BT_HDR* p = g_src_bufs.front();
  g_src_bufs.erase(g_src_bufs.begin());
  *p_len = p->len;
  *p_ts = 1000;
  return p;
}
void bta_av_co_audio_delay(tBTA_AV_HNDL h, UINT16 delay) {
  g_co.push_back("delay " + std::to_string(h) + " " + std::to_string(delay));
}
void bta_av_co_audio_drop(tBTA_AV_HNDL) { g_drops++; }
void bta_av_co_video_report_conn(BOOLEAN, UINT8) {}

namespace {

class BtaAv : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    g_co.clear();
    g_evts.clear();
    g_init_seps = 1;
    g_getcfg_status = 0;
    g_drops = 0;
    g_open_mtu = 0;
    in_stack_task([] {
      btu_hcif_flush_cmd_queue();
      btm_init();
      l2c_init();
      sdp_init();
      bta_sys_init();
      bta_ar_init();
      AVRC_Init();  // no search of an earlier test left running
      a2d_cb = tA2D_CB{};
      btm_cb.devcb.state = BTM_DEV_STATE_READY;
      appl_trace_level = 5;
    });
  }
  void TearDown() override {
    run([] {
      for (tBTA_AV_SCB*& p : bta_av_cb.p_scb)
        if (p != nullptr) {
          bta_sys_stop_timer(&p->timer);
          bta_av_free_buf_queue(&p->a2d_list);
          utl_freebuf(reinterpret_cast<void**>(&p->p_cap));
          utl_freebuf(reinterpret_cast<void**>(&p->p_disc_db));
          GKI_freebuf(p);
          p = nullptr;
        }
      utl_freebuf(reinterpret_cast<void**>(&bta_av_cb.p_disc_db));
      bta_sys_stop_timer(&bta_av_cb.sig_tmr);
      bta_sys_stop_timer(&bta_av_cb.acp_sig_tmr);
      for (auto& t : avdt_cb.ad.tc_tbl)
        if (t.state != AVDT_AD_ST_UNUSED) avdt_ad_tc_close_ind(&t, 0);
      for (auto& sc : avdt_cb.scb)
        if (sc.allocated) avdt_scb_dealloc(&sc, nullptr);
      for (BT_HDR* p : g_src_bufs) GKI_freebuf(p);
      g_src_bufs.clear();
    });
    appl_trace_level = 2;
    hci_test::StackFixture::TearDown();
  }
  void run(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) bta_sys_event(p);
    });
  }
  void seconds(int n) {
    for (int i = 0; i < n; i++) {
      GKI_timer_update(100);
      run([] { bta_sys_timer_update(); });
    }
  }
  void enable(tBTA_AV_FEAT features) {
    run([=] { BTA_AvEnable(0x13, features, client); });
  }
  void reg(int n = 1) {
    for (int i = 0; i < n; i++) run([] { BTA_AvRegister(BTA_AV_CHNL_AUDIO, "kvl audio", 5); });
  }
  static tBTA_AV_SCB* scb(int i) { return bta_av_cb.p_scb[i]; }
  // AVRCP reports kPeer connected on remote-control handle h.
  void rc_connected(UINT8 h) {
    run([&] {
      auto* p = static_cast<tBTA_AV_RC_CONN_CHG*>(GKI_getbuf(sizeof(tBTA_AV_RC_CONN_CHG)));
      std::memset(static_cast<void*>(p), 0, sizeof(*p));
      p->hdr.event = BTA_AV_AVRC_OPEN_EVT;
      p->handle = h;
      bdcpy(p->peer_addr, kPeer);
      bta_sys_sendmsg(p);
    });
  }
  // The peer's signalling channel, open (what AVDTP sends is freed).
  static tAVDT_SIG_BLOCK* open_sig(const BD_ADDR peer) {
    tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_alloc(peer);
    tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_alloc(p_ccb);
    p_tbl->state = AVDT_AD_ST_CFG;
    p_tbl->cfg_flags = AVDT_L2C_CFG_IND_DONE | AVDT_L2C_CFG_CFM_DONE;
    avdt_ad_tc_open_ind(p_tbl);
    return p_ccb;
  }
  // The outstanding command's signal id (0 none); it is taken, as if answered.
  static int take_cmd(const BD_ADDR peer) {
    tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_by_bd(peer);
    if (p_ccb == nullptr || p_ccb->p_curr_cmd == nullptr) return 0;
    const int sig = p_ccb->p_curr_cmd->event;
    GKI_freebuf(p_ccb->p_curr_cmd);
    p_ccb->p_curr_cmd = nullptr;
    p_ccb->proc_busy = false;
    avdt_ccb_event(p_ccb, AVDT_CCB_SENDMSG_EVT, nullptr);
    return sig;
  }
  // AVDTP's stream callback for stream i; AVDTP's own stream follows a
  // start and a suspend as it would.
  void avdt(int i, UINT8 event, tAVDT_SIG_MSG m = {}, const BD_ADDR peer = kPeer) {
    run([&] {
      tAVDT_STREAM_BLOCK* s = scb(i) ? avdt_scb_by_hdl(scb(i)->avdt_handle) : nullptr;
      if (s != nullptr && s->state >= SCB_OPEN_ST && m.hdr.err_code == 0) {
        if (event == AVDT_START_DONE_EVT || event == AVDT_START_IND_EVT) s->state = SCB_STREAM_ST;
        if (event == AVDT_SUSPEND_DONE_EVT || event == AVDT_SUSPEND_IND_EVT) s->state = SCB_OPEN_ST;
      }
      bta_av_dt_cback[i](scb(i) ? scb(i)->avdt_handle : 0, peer, event, &m);
    });
  }
  // The peer's answer to a discover: a source and a sink (SEID 3).
  void discover_answer(int i) {
    run([&] {
      tBTA_AV_SCB* p = scb(i);
      p->sep_info[0] = {0, 1, 0, AVDT_TSEP_SRC};
      p->sep_info[1] = {0, 3, 0, AVDT_TSEP_SNK};
    });
    tAVDT_SIG_MSG m;
    m.num_seps = 2;
    avdt(i, AVDT_DISCOVER_DONE_EVT, m);
  }
  void getcap_answer(int i) {
    run([&] {
      tAVDT_STREAM_CFG* c = scb(i)->p_cap;
      ASSERT_NE(nullptr, c);
      std::memcpy(c->codec_info.data(), kSbcInfo, sizeof(kSbcInfo));
      c->num_codec = 1;
      c->psc_mask = AVDT_PSC_TRANS | AVDT_PSC_DELAY_RPT;
    });
    avdt(i, AVDT_GETCAP_DONE_EVT);
  }
  void opened(int i, UINT8 event, UINT16 peer_mtu) {
    tAVDT_SIG_MSG m;
    m.open_peer_mtu = peer_mtu;
    avdt(i, event, m);
  }
  // The peer opened the signalling channel (the link the channel's own
  // set-up reported is taken as the peer's).
  void peer_connects(const BD_ADDR peer = kPeer) {
    tAVDT_SIG_MSG conn;
    conn.hdr.err_param = 1;
    run([&] {
      bta_av_find_lcb(peer, BTA_AV_LCB_FREE);
      bta_av_conn_cback(0, peer, AVDT_CONNECT_IND_EVT, &conn);
    });
  }
  // The peer sets stream i up (SBC, media transport) and opens it; the
  // module's capability question is answered and AVDTP's own stream is
  // made open toward the peer's SEID 5.
  void peer_setup(int i, UINT16 psc = AVDT_PSC_TRANS, BOOLEAN recfg_needed = FALSE, UINT16 peer_mtu = 895,
                  const UINT8* peer = kPeer) {
    if (scb(i)->state == BTA_AV_INIT_SST) peer_connects(peer);
    tAVDT_STREAM_CFG cfg;
    std::memcpy(cfg.codec_info.data(), kSbcInfo, sizeof(kSbcInfo));
    cfg.num_codec = 1;
    cfg.psc_mask = psc;
    tAVDT_SIG_MSG m;
    m.p_cfg = &cfg;
    m.int_seid = 5;
    m.hdr.label = 3;
    avdt(i, AVDT_CONFIG_IND_EVT, m, peer);
    const UINT8 h = static_cast<UINT8>(0x41 + i);
    run([=] { bta_av_ci_setconfig(h, 0, 0, 0, nullptr, recfg_needed); });
    run([&] { take_cmd(peer); });
    getcap_answer(i);
    run([&] {
      tAVDT_STREAM_BLOCK* s = avdt_scb_by_hdl(scb(i)->avdt_handle);
      s->p_ccb = avdt_ccb_by_bd(peer);
      s->in_use = true;
      s->state = SCB_OPEN_ST;
      s->peer_seid = 5;
    });
    tAVDT_SIG_MSG o;
    o.open_peer_mtu = peer_mtu;
    avdt(i, AVDT_OPEN_IND_EVT, o, peer);
  }
  // Stream 0 with kPeer and stream 1 with kPeer2, both set up by the peer.
  void two_open_streams() {
    enable(0);
    reg(2);
    run([] {
      open_sig(kPeer);
      open_sig(kPeer2);
    });
    peer_setup(0);
    peer_setup(1, AVDT_PSC_TRANS, FALSE, 895, kPeer2);
  }
  static int count_records(UINT16 uuid) {
    int n = 0;
    for (UINT32 h = 0x10000; h < 0x10000 + 40; ++h) {
      const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
      if (!r) continue;
      const tSDP_LOCAL_ATTRIBUTE* cls = sdp_db_find_attr_in_rec(r, 0x0001, 0x0001);
      const UINT8* v = cls ? sdp_attr_value(r, cls) : nullptr;
      n += v && cls->len >= 3 && v[1] == UINT8(uuid >> 8) && v[2] == UINT8(uuid);
    }
    return n;
  }
};

TEST_F(BtaAv, TwoAudioRegistrationsShareOneRecordAndOneAcceptor) {
  enable(BTA_AV_FEAT_RC_TARGET | BTA_AV_FEAT_RC_CONTROLLER);
  g_init_seps = 2;
  reg(3);
  run([] { BTA_AvRegister(BTA_AV_CHNL_VIDEO, "video", 6); });
  run([] { BTA_AvRegister(0x20, nullptr, 7); });
  EXPECT_EQ((Strings{"0", "1 h65 s0", "1 h66 s0", "1 h0 s4", "1 h0 s4", "1 h0 s4"}), g_evts);
  EXPECT_TRUE(log.contains("failed to alloc SCB"));
  EXPECT_TRUE(log.contains("Video streaming not supported"));
  EXPECT_TRUE(log.contains("bad channel: 32"));
  EXPECT_EQ(1, count_records(A2D_UUID_AUDIO_SOURCE));
  EXPECT_EQ(1, count_records(UUID_SERVCLASS_AV_REM_CTRL_TARGET));
  EXPECT_EQ(1, count_records(UUID_SERVCLASS_AV_REMOTE_CONTROL));
  int acceptors = 0;
  for (const tBTA_AV_RCB& r : bta_av_cb.rcb) acceptors += r.handle != BTA_AV_RC_HANDLE_NONE && (r.status & 0x10);
  EXPECT_EQ(1, acceptors);
  EXPECT_NE(0, scb(0)->seps[0].av_handle);
  EXPECT_NE(0, scb(0)->seps[1].av_handle) << "two local endpoints per stream";
  EXPECT_EQ(0x03, bta_av_cb.reg_audio);
  // A long name keeps 35 characters.
  run([] { BTA_AvDeregister(0x42); });
  run([] { BTA_AvRegister(BTA_AV_CHNL_AUDIO, "0123456789012345678901234567890123456789", 5); });
  EXPECT_EQ(1, count_records(A2D_UUID_AUDIO_SOURCE));
  // Both gone: every record is removed.
  run([] { BTA_AvDeregister(0x41); });
  run([] { BTA_AvDeregister(0x42); });
  EXPECT_EQ(0, count_records(A2D_UUID_AUDIO_SOURCE));
  EXPECT_EQ(0, count_records(UUID_SERVCLASS_AV_REMOTE_CONTROL));
  EXPECT_EQ(0, count_records(UUID_SERVCLASS_AV_REM_CTRL_TARGET));
}

TEST_F(BtaAv, OpenTowardTheSinkRunsTheWholeSetUp) {
  struct Case {
    UINT16 avdt_version;
    int getcap_sig;
    UINT16 peer_mtu;
    UINT16 codec_mtu;
  };
  // AVDTP 1.3 asks for all capabilities; the codec gets the peer's MTU
  // less the media header, at most 668.
  for (const Case& c : {Case{0x0103, AVDT_SIG_GET_ALLCAP, 600, 588}, Case{0x0102, AVDT_SIG_GETCAP, 895, 668}}) {
    SCOPED_TRACE(c.avdt_version);
    g_co.clear();
    g_evts.clear();
    enable(0);
    reg();
    run([] {
      open_sig(kPeer);
      btm_acl_created(kPeer, nullptr, nullptr, 0x0040, 0);
      btm_bda_to_acl(kPeer)->features[3] = 0x06;  // EDR 2 and 3 Mb/s
    });
    run([] { BTA_AvOpen(kPeer, 0x41, FALSE, 0x13); });
    EXPECT_EQ(BTA_AV_OPENING_SST, scb(0)->state);
    ASSERT_NE(0, a2d_cb.service_uuid) << "the sink record is searched";
    run([&] {
      a2d_cb.service_uuid = 0;
      tA2D_SERVICE svc;
      svc.avdt_version = c.avdt_version;
      bta_av_a2d_sdp_cback(true, &svc);
    });
    tAVDT_SIG_MSG conn;
    avdt(0, AVDT_CONNECT_IND_EVT, conn);
    EXPECT_EQ(AVDT_SIG_DISCOVER, take_cmd(kPeer));
    discover_answer(0);
    EXPECT_EQ((Strings{"disc_res 65 2 1"}), g_co);
    EXPECT_EQ(c.getcap_sig, take_cmd(kPeer));
    getcap_answer(0);
    EXPECT_EQ(AVDT_SIG_SETCONFIG, take_cmd(kPeer));
    opened(0, AVDT_OPEN_DONE_EVT, c.peer_mtu);
    EXPECT_EQ(BTA_AV_OPEN_SST, scb(0)->state);
    EXPECT_EQ(c.codec_mtu, g_open_mtu);
    EXPECT_EQ((Strings{"disc_res 65 2 1", "getcfg 65 t0 seid3", "open 65 mtu" + std::to_string(c.codec_mtu)}), g_co);
    EXPECT_EQ((Strings{"0", "1 h65 s0", "2 h65 s0 edr3 a11"}), g_evts);
    run([] { BTA_AvDeregister(0x41); });
    run([] { btm_acl_removed(kPeer); });
  }
}

TEST_F(BtaAv, APeerMtuWithNoRoomForMediaClosesTheStream) {
  for (UINT16 mtu : {UINT16(12), UINT16(5)}) {
    g_co.clear();
    g_evts.clear();
    enable(0);
    reg();
    run([] { open_sig(kPeer); });
    peer_setup(0, AVDT_PSC_TRANS, FALSE, mtu);
    EXPECT_EQ(BTA_AV_CLOSING_SST, scb(0)->state);
    EXPECT_EQ(0u, g_open_mtu) << "the codec is never opened";
    avdt(0, AVDT_CLOSE_DONE_EVT);
    avdt(0, AVDT_DISCONNECT_IND_EVT);
    EXPECT_EQ("2 h65 s3 edr0 a11", g_evts.back());
    run([] { BTA_AvDeregister(0x41); });
  }
}

TEST_F(BtaAv, FailedSetUpsReportTheirStatus) {
  enable(0);
  reg();
  // No sink record.
  run([] { BTA_AvOpen(kPeer, 0x41, FALSE, 0); });
  run([] {
    a2d_cb.service_uuid = 0;
    bta_av_a2d_sdp_cback(false, nullptr);
  });
  EXPECT_EQ("2 h65 s2 edr0 a11", g_evts.back());
  EXPECT_EQ(BTA_AV_INIT_SST, scb(0)->state);
  // No capability the codec takes: the open fails as a stream failure at
  // the disconnection.
  run([] { open_sig(kPeer); });
  run([] { BTA_AvOpen(kPeer, 0x41, FALSE, 0); });
  run([] {
    a2d_cb.service_uuid = 0;
    tA2D_SERVICE svc;
    svc.avdt_version = 0x0103;
    bta_av_a2d_sdp_cback(true, &svc);
  });
  avdt(0, AVDT_CONNECT_IND_EVT);
  take_cmd(kPeer);
  discover_answer(0);
  take_cmd(kPeer);
  g_getcfg_status = 1;
  getcap_answer(0);
  EXPECT_EQ(BTA_AV_CLOSING_SST, scb(0)->state);
  avdt(0, AVDT_DISCONNECT_IND_EVT);
  EXPECT_EQ(BTA_AV_INIT_SST, scb(0)->state);
  EXPECT_EQ("2 h65 s3 edr0 a11", g_evts.back());
}

TEST_F(BtaAv, PeerSetUpAcceptedRefusedAndRedirected) {
  enable(0);
  reg(2);
  run([] { open_sig(kPeer); });
  tAVDT_STREAM_CFG cfg;
  std::memcpy(cfg.codec_info.data(), kSbcInfo, sizeof(kSbcInfo));
  cfg.num_codec = 1;
  tAVDT_SIG_MSG m;
  m.p_cfg = &cfg;
  m.int_seid = 6;
  // A configuration asking for recovery is refused before the call-out.
  peer_connects();
  EXPECT_EQ(BTA_AV_INCOMING_SST, scb(0)->state);
  cfg.psc_mask = AVDT_PSC_TRANS | AVDT_PSC_RECOV;
  avdt(0, AVDT_CONFIG_IND_EVT, m);
  EXPECT_EQ(BTA_AV_INIT_SST, scb(0)->state);
  EXPECT_TRUE(g_co.empty()) << "no set-configuration call-out";
  // Stream 0 incoming from the signalling connection, the configuration
  // addressed to stream 1: they swap, and the call-in's failure ends it.
  peer_connects();
  cfg.psc_mask = AVDT_PSC_TRANS;
  avdt(1, AVDT_CONFIG_IND_EVT, m);
  EXPECT_EQ(BTA_AV_INIT_SST, scb(0)->state);
  EXPECT_EQ(BTA_AV_INCOMING_SST, scb(1)->state);
  EXPECT_EQ((Strings{"setcfg 66 t0 seid6"}), g_co);
  run([] { bta_av_ci_setconfig(0x42, 0x29, 7, 3, reinterpret_cast<const UINT8*>("\x01\x02\x03"), FALSE); });
  EXPECT_EQ(BTA_AV_INIT_SST, scb(1)->state);
  // Accepted through the call-out: the peer's endpoint is examined and the
  // stream opens.
  g_co.clear();
  peer_setup(0);
  EXPECT_EQ((Strings{"setcfg 65 t0 seid5", "disc_res 65 1 1", "getcfg 65 t0 seid5", "open 65 mtu668"}), g_co);
  EXPECT_EQ(BTA_AV_OPEN_SST, scb(0)->state);
  EXPECT_EQ(0, scb(0)->wait);
  // One to an open stream is rejected with a report.
  avdt(0, AVDT_CONFIG_IND_EVT, m);
  EXPECT_EQ("18 h65", g_evts.back());
}

TEST_F(BtaAv, SeidListsAreCutToTheEndpointTable) {
  enable(0);
  reg();
  run([] { open_sig(kPeer); });
  peer_connects();
  tAVDT_STREAM_CFG cfg;
  std::memcpy(cfg.codec_info.data(), kSbcInfo, sizeof(kSbcInfo));
  cfg.num_codec = 1;
  cfg.psc_mask = AVDT_PSC_TRANS;
  tAVDT_SIG_MSG m;
  m.p_cfg = &cfg;
  m.int_seid = 5;
  avdt(0, AVDT_CONFIG_IND_EVT, m);
  // 40 further SEIDs from the call-in; 255 endpoints in a discovery.
  std::vector<UINT8> seids(40, 9);
  run([&] { bta_av_ci_setconfig(0x41, 0, 0, 40, seids.data(), FALSE); });
  EXPECT_EQ(BTA_AV_NUM_SEPS, scb(0)->num_seps);
  EXPECT_EQ("disc_res 65 20 20", g_co.back());
  tAVDT_SIG_MSG d;
  d.num_seps = 255;
  avdt(0, AVDT_DISCOVER_DONE_EVT, d);
  EXPECT_EQ(BTA_AV_NUM_SEPS, scb(0)->num_seps);
}

TEST_F(BtaAv, TheCollisionTimerHoldsDiscoveryWhenThePeerConnectsDuringTheSearch) {
  enable(0);
  reg();
  run([] { open_sig(kPeer); });
  run([] { BTA_AvOpen(kPeer, 0x41, FALSE, 0); });
  peer_connects();
  EXPECT_EQ(BTA_AV_COLL_INC_TMR, scb(0)->coll_mask);
  EXPECT_EQ("16 a11", g_evts.back()) << "a peer without a stream is pending";
  run([] {
    a2d_cb.service_uuid = 0;
    tA2D_SERVICE svc;
    bta_av_a2d_sdp_cback(true, &svc);
  });
  EXPECT_TRUE(log.contains("bta_av_connect_req: coll_mask = 0x 1"));
  EXPECT_EQ(0, take_cmd(kPeer)) << "no connection, no discovery yet";
  seconds(3);
  EXPECT_EQ(AVDT_SIG_DISCOVER, take_cmd(kPeer));
  EXPECT_EQ(0, scb(0)->coll_mask);
}

// Our open's search of the peer's record is still running when the peer's
// own set-up overtakes it: the stream opens as acceptor. A close asked for
// then is answered with one close, whenever the search's end comes (before
// AVDTP's close answer, between it and the disconnection, after both) and
// whatever it found; the overtaken open reports nothing.
TEST_F(BtaAv, ACloseAfterThePeerOvertookOurOpenIsReportedWhenTheSearchEnds) {
  enum When { kBeforeCloseAnswer, kBeforeDisconnection, kAfterDisconnection };
  for (When when : {kBeforeCloseAnswer, kBeforeDisconnection, kAfterDisconnection})
    for (bool found : {true, false})
      for (bool started : {false, true}) {
      SCOPED_TRACE(std::to_string(when) + (found ? " found" : " not found") + (started ? ", started" : ""));
      g_evts.clear();
      in_stack_task([] {
        sdp_init();  // the searches of the cases before, ended by hand
        a2d_cb = tA2D_CB{};
      });
      enable(0);
      reg();
      run([] { open_sig(kPeer); });
      run([] { BTA_AvOpen(kPeer, 0x41, FALSE, 0); });
      ASSERT_EQ(BTA_AV_OPENING_SST, scb(0)->state);
      ASSERT_NE(0, a2d_cb.service_uuid) << "the sink record is searched";
      peer_setup(0);
      ASSERT_EQ(BTA_AV_OPEN_SST, scb(0)->state);
      if (started) {
        run([] { BTA_AvStart(); });
        EXPECT_EQ(AVDT_SIG_START, take_cmd(kPeer));
        avdt(0, AVDT_START_DONE_EVT);
      }
      const size_t opened_at = g_evts.size();
      auto search_ends = [&] {
        run([&] {
          a2d_cb.service_uuid = 0;
          tA2D_SERVICE svc;
          bta_av_a2d_sdp_cback(found, &svc);
        });
      };
      run([] { BTA_AvClose(0x41); });
      EXPECT_EQ(AVDT_SIG_CLOSE, take_cmd(kPeer));
      if (when == kBeforeCloseAnswer) search_ends();
      avdt(0, AVDT_CLOSE_DONE_EVT);
      if (when == kBeforeDisconnection) search_ends();
      avdt(0, AVDT_DISCONNECT_IND_EVT);
      if (when == kAfterDisconnection) search_ends();
      EXPECT_EQ(BTA_AV_INIT_SST, scb(0)->state);
      const Strings after(g_evts.begin() + static_cast<std::ptrdiff_t>(opened_at), g_evts.end());
      EXPECT_EQ(1, std::count(after.begin(), after.end(), "3 h65")) << "one close";
      EXPECT_EQ(0, std::count_if(after.begin(), after.end(), [](const std::string& e) { return e.rfind("2 ", 0) == 0; }))
          << "no open reported";
      EXPECT_EQ(nullptr, scb(0)->p_disc_db);
      run([] { BTA_AvDisable(); });
      seconds(5);
    }
}

TEST_F(BtaAv, APendingPeerIsReportedEveryEightSeconds) {
  enable(0);
  reg();
  run([] { open_sig(kPeer); });
  tAVDT_SIG_MSG conn;
  run([&] { bta_av_conn_cback(0, kPeer, AVDT_CONNECT_IND_EVT, &conn); });
  run([] { bta_av_sig_timer(nullptr); });
  g_evts.clear();
  seconds(8);
  EXPECT_EQ((Strings{"16 a11"}), g_evts);
  seconds(8);
  EXPECT_EQ((Strings{"16 a11", "16 a11"}), g_evts);
  // Once a stream is up the peer is no longer pending.
  peer_setup(0);
  g_evts.clear();
  seconds(9);
  for (const std::string& e : g_evts) EXPECT_NE("16 a11", e);
}

TEST_F(BtaAv, ScoSuspendsWithoutFlushAndRestartsExactlyThoseStreams) {
  two_open_streams();
  ASSERT_EQ(BTA_AV_OPEN_SST, scb(1)->state);
  // Only stream 0 streams.
  run([] { bta_av_ssm_execute(scb(0), BTA_AV_AP_START_EVT, nullptr); });
  EXPECT_EQ(AVDT_SIG_START, take_cmd(kPeer));
  avdt(0, AVDT_START_DONE_EVT);
  EXPECT_EQ("4 h65 s0 i1 susp0", g_evts.back());
  g_co.clear();
  run([] { bta_av_sco_chg_cback(BTA_SYS_SCO_OPEN, 1, 0, kPeer); });
  EXPECT_TRUE(scb(0)->sco_suspend);
  EXPECT_FALSE(scb(1)->sco_suspend) << "stream 1 was not started";
  EXPECT_EQ((Strings{"stop 65"}), g_co);
  EXPECT_EQ(AVDT_SIG_SUSPEND, take_cmd(kPeer));
  EXPECT_EQ(0, take_cmd(kPeer2));
  avdt(0, AVDT_SUSPEND_DONE_EVT);
  EXPECT_EQ("15 h65 s0 i1", g_evts.back());
  // SCO gone: exactly stream 0 starts again.
  run([] { bta_av_sco_chg_cback(BTA_SYS_SCO_CLOSE, 0, 0, kPeer); });
  EXPECT_EQ(AVDT_SIG_START, take_cmd(kPeer));
  EXPECT_EQ(0, take_cmd(kPeer2));
  avdt(0, AVDT_START_DONE_EVT);
  EXPECT_EQ("4 h65 s0 i1 susp0", g_evts.back());
  EXPECT_FALSE(scb(0)->sco_suspend);
  EXPECT_EQ(0, scb(1)->co_started);
  // A start asked for while SCO is up fails at once.
  run([] { bta_av_sco_chg_cback(BTA_SYS_SCO_OPEN, 1, 0, kPeer); });
  take_cmd(kPeer);
  avdt(0, AVDT_SUSPEND_DONE_EVT);
  g_evts.clear();
  run([] { BTA_AvStart(); });
  EXPECT_EQ((Strings{"4 h65 s1 i1 susp0", "4 h66 s1 i1 susp0"}), g_evts);
  EXPECT_EQ(0, take_cmd(kPeer));
}

TEST_F(BtaAv, PeerAskingForReconfigurationIsSuspendedAtOnce) {
  enable(0);
  reg();
  run([] { open_sig(kPeer); });
  peer_setup(0, AVDT_PSC_TRANS, TRUE);
  g_evts.clear();
  g_co.clear();
  avdt(0, AVDT_START_IND_EVT);
  EXPECT_EQ((Strings{"4 h65 s0 i0 susp1"}), g_evts);
  EXPECT_EQ((Strings{"start 65", "stop 65"}), g_co);
  EXPECT_EQ(0, scb(0)->co_started);
  EXPECT_EQ(AVDT_SIG_SUSPEND, take_cmd(kPeer));
}

TEST_F(BtaAv, TheDataPathHoldsQueuesAndDrops) {
  two_open_streams();
  // Each stream's media channel is an L2CAP channel whose held buffers the
  // test sets.
  tL2C_CCB* ch[2] = {};
  run([&] {
    for (int i = 0; i < 2; i++) {
      tL2C_LCB* p_lcb = l2cu_allocate_lcb(i == 0 ? kPeer : kPeer2, FALSE);
      ch[i] = l2cu_allocate_ccb(p_lcb, 0);
      scb(i)->l2c_cid = ch[i]->local_cid;
    }
  });
  for (int i = 0; i < 2; i++) {
    run([=] { bta_av_ssm_execute(scb(i), BTA_AV_AP_START_EVT, nullptr); });
    take_cmd(i == 0 ? kPeer : kPeer2);
    avdt(i, AVDT_START_DONE_EVT, {}, i == 0 ? kPeer : kPeer2);
  }
  ASSERT_NE(0, scb(0)->co_started);
  ASSERT_NE(0, scb(1)->co_started);
  auto media = [] {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE + AVDT_MEDIA_OFFSET + 8));
    p->offset = AVDT_MEDIA_OFFSET;
    p->len = 8;
    return p;
  };
  // Stream 1's channel holds five buffers: its copies wait in its queue,
  // each put back at the head while fewer than three wait; the fourth is
  // dropped through the call-out.
  run([&] {
    for (int i = 0; i < 5; i++) GKI_enqueue(&ch[1]->xmit_hold_q, media());
  });
  for (int n = 1; n <= 4; n++) {
    run([&] { g_src_bufs.push_back(media()); });
    run([] { bta_av_ci_src_data_ready(BTA_AV_CHNL_AUDIO); });
    EXPECT_EQ(0, scb(0)->a2d_list.count) << "stream 0 wrote buffer " << n;
    EXPECT_EQ(n < 4 ? n : 3, scb(1)->a2d_list.count) << n;
    EXPECT_EQ(n < 4 ? 0 : 1, g_drops) << n;
  }
  // A congested second stream keeps at most six copies.
  run([] { scb(1)->cong = TRUE; });
  g_drops = 0;
  for (int n = 0; n < 5; n++) {
    run([&] { g_src_bufs.push_back(media()); });
    run([] { bta_av_ci_src_data_ready(BTA_AV_CHNL_AUDIO); });
  }
  EXPECT_EQ(6, scb(1)->a2d_list.count);
  EXPECT_EQ(2, g_drops);
  // Stream 1's channel drains: its queue is written out, write by write.
  run([&] {
    while (void* p = GKI_dequeue(&ch[1]->xmit_hold_q)) GKI_freebuf(p);
    scb(1)->cong = FALSE;
  });
  run([] { bta_av_ssm_execute(scb(1), BTA_AV_SRC_DATA_READY_EVT, nullptr); });
  EXPECT_EQ(0, scb(1)->a2d_list.count);
  EXPECT_EQ(2, g_drops);
  run([&] {
    for (int i = 0; i < 2; i++) {
      bta_av_free_buf_queue(&scb(i)->a2d_list);
      l2cu_release_ccb(ch[i]);
    }
    l2cu_release_lcb_of(kPeer);
    l2cu_release_lcb_of(kPeer2);
  });
}

TEST_F(BtaAv, ReconfigurationInPlaceOrByCloseAndReopen) {
  enable(0);
  reg();
  run([] { open_sig(kPeer); });
  peer_setup(0);
  run([] { BTA_AvStart(); });
  take_cmd(kPeer);
  avdt(0, AVDT_START_DONE_EVT);
  // Same endpoint with suspend: suspend, then reconfigure in place.
  run([] { BTA_AvReconfig(0x41, TRUE, 0, kSbcInfo, 0, nullptr); });
  EXPECT_EQ(BTA_AV_RCFG_SST, scb(0)->state);
  EXPECT_EQ(AVDT_SIG_SUSPEND, take_cmd(kPeer));
  avdt(0, AVDT_SUSPEND_DONE_EVT);
  EXPECT_EQ(AVDT_SIG_RECONFIG, take_cmd(kPeer));
  avdt(0, AVDT_RECONFIG_DONE_EVT);
  EXPECT_EQ(BTA_AV_OPEN_SST, scb(0)->state);
  EXPECT_EQ("14 h65 s0", g_evts.back());
  // Without suspend: close and reopen; the seventh failed reconnection
  // gives up.
  run([] { BTA_AvReconfig(0x41, FALSE, 0, kSbcInfo, 0, nullptr); });
  EXPECT_EQ(BTA_AV_RCFG_SST, scb(0)->state);
  EXPECT_EQ(AVDT_SIG_CLOSE, take_cmd(kPeer));
  avdt(0, AVDT_CLOSE_DONE_EVT);
  EXPECT_EQ(1, scb(0)->num_recfg);
  // Every reconnection fails.
  for (int i = 0; i < 20 && scb(0)->state == BTA_AV_RCFG_SST; i++) avdt(0, AVDT_DISCONNECT_IND_EVT);
  EXPECT_TRUE(log.contains("bta_av_rcfg_discntd num_recfg: 6"));
  EXPECT_FALSE(log.contains("bta_av_rcfg_discntd num_recfg: 7"));
  EXPECT_EQ("14 h65 s3", g_evts[g_evts.size() - 2]);
  EXPECT_EQ("3 h65", g_evts.back());
  EXPECT_EQ(BTA_AV_INIT_SST, scb(0)->state);
}

TEST_F(BtaAv, TheCloseGuardForcesTheDisconnection) {
  enable(0);
  reg();
  run([] { open_sig(kPeer); });
  tAVDT_SIG_MSG conn;
  run([&] { bta_av_conn_cback(0, kPeer, AVDT_CONNECT_IND_EVT, &conn); });
  peer_setup(0);
  run([] { BTA_AvClose(0x41); });
  EXPECT_EQ(BTA_AV_CLOSING_SST, scb(0)->state);
  EXPECT_EQ(AVDT_SIG_CLOSE, take_cmd(kPeer));
  seconds(5);  // the peer never answers
  EXPECT_EQ(BTA_AV_CLOSING_SST, scb(0)->state);
  avdt(0, AVDT_DISCONNECT_IND_EVT);
  EXPECT_EQ(BTA_AV_INIT_SST, scb(0)->state);
  EXPECT_EQ("3 h65", g_evts.back());
}

TEST_F(BtaAv, ProtectionNeedsTheFeature) {
  for (tBTA_AV_FEAT f : {tBTA_AV_FEAT(0), tBTA_AV_FEAT(BTA_AV_FEAT_PROTECT)}) {
    g_evts.clear();
    enable(f);
    reg();
    run([] { open_sig(kPeer); });
    peer_setup(0);
    std::vector<UINT8> data(1000, 0x5A);
    tAVDT_SIG_MSG m;
    m.p_data = data.data();
    m.data_len = 1000;
    avdt(0, AVDT_SECURITY_IND_EVT, m);
    if (f == 0) {
      EXPECT_NE("6", g_evts.back().substr(0, 1)) << "nothing reaches the client";
    } else {
      EXPECT_EQ("6", g_evts.back());
    }
    run([] { BTA_AvDeregister(0x41); });
  }
}

TEST_F(BtaAv, PassThroughTableAndResponses) {
  enable(BTA_AV_FEAT_RC_TARGET);
  reg();
  const UINT8 h = bta_av_cb.rc_acp_handle;
  ASSERT_LT(h, BTA_AV_NUM_RCB);
  auto pass = [&](UINT8 ctype, UINT8 id) {
    run([&] {
      auto* p = static_cast<tBTA_AV_RC_MSG*>(GKI_getbuf(sizeof(tBTA_AV_RC_MSG)));
      std::memset(static_cast<void*>(p), 0, sizeof(*p));
      p->hdr.event = BTA_AV_AVRC_MSG_EVT;
      p->handle = h;
      p->opcode = AVRC_OP_PASS_THRU;
      p->msg.hdr.ctype = ctype;
      p->msg.pass.op_id = id;
      bta_sys_sendmsg(p);
    });
  };
  // The main machine opens with the first connection.
  rc_connected(h);
  EXPECT_EQ(BTA_AV_OPEN_ST, bta_av_cb.state);
  g_evts.clear();
  struct Case {
    UINT8 ctype, id;
    Strings want;
  };
  const std::vector<Case> cases = {
      {0, 0x44, {"10 id68 st0"}},  // play: accepted and reported
      {0, 0x20, {}},               // not in the table: not implemented
      {0, 0x7E, {}},               // vendor unique
      {1, 0x44, {}},               // a status command: rejected
      {8, 0x44, {"11 id68 rsp8"}}, // a not-implemented response is a response
      {9, 0x44, {"11 id68 rsp9"}},
  };
  for (const Case& c : cases) {
    g_evts.clear();
    pass(c.ctype, c.id);
    EXPECT_EQ(c.want, g_evts) << int(c.ctype) << " " << int(c.id);
  }
  // Handles beyond the table are dropped.
  run([] { BTA_AvRemoteCmd(9, 0, 0x44, 0); });
  run([] { BTA_AvCloseRc(200); });
}

TEST_F(BtaAv, VendorFramesReachTheClientOnlyWithTheFeature) {
  for (tBTA_AV_FEAT f : {tBTA_AV_FEAT(BTA_AV_FEAT_RC_TARGET), tBTA_AV_FEAT(BTA_AV_FEAT_RC_TARGET | BTA_AV_FEAT_VENDOR)}) {
    g_evts.clear();
    enable(f);
    reg();
    const UINT8 h = bta_av_cb.rc_acp_handle;
    run([&] {
      tAVRC_MSG m{};
      m.hdr.ctype = 0;
      m.vendor.company_id = 0x001958;
      UINT8 data[3] = {'a', 'b', 'c'};
      m.vendor.p_vendor_data = data;
      m.vendor.vendor_len = 3;
      bta_av_cb.state = BTA_AV_OPEN_ST;
      auto* p = static_cast<tBTA_AV_RC_MSG*>(GKI_getbuf(sizeof(tBTA_AV_RC_MSG) + 3));
      std::memset(static_cast<void*>(p), 0, sizeof(*p));
      p->hdr.event = BTA_AV_AVRC_MSG_EVT;
      p->handle = h;
      p->opcode = AVRC_OP_VENDOR;
      p->msg = m;
      std::memcpy(p + 1, data, 3);
      p->msg.vendor.p_vendor_data = reinterpret_cast<UINT8*>(p + 1);
      bta_sys_sendmsg(p);
    });
    if (f & BTA_AV_FEAT_VENDOR)
      EXPECT_EQ("12 code0 len3 abc", g_evts.back());
    else
      EXPECT_EQ("1 h65 s0", g_evts.back());
    run([] { BTA_AvDeregister(0x41); });
  }
}

TEST_F(BtaAv, AMetadataCommandIsRejected) {
  UINT8 rsp[4] = {0x20, 0x5a, 0x11, 0x22};  // a PDU id, a status, then data left alone
  UINT8 ret = 0xff;
  run([&] { ret = bta_av_proc_meta_cmd(rsp); });
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(rsp[0], 0x20);
  EXPECT_EQ(rsp[1], 0);
  EXPECT_EQ(rsp[2], 0x11);
  EXPECT_EQ(rsp[3], 0x22);
  EXPECT_TRUE(log.contains("AVRCP 1.3 Metadata not supporteed. Reject command."));
  EXPECT_TRUE(g_evts.empty());
}

TEST_F(BtaAv, AnOpenWaitsBehindAnotherLinksRoleSwitch) {
  enable(0);
  reg(2);
  // Stream 0 is open toward kPeer2, whose link has the local side slave.
  run([] {
    open_sig(kPeer2);
    btm_acl_created(kPeer2, nullptr, nullptr, 0x0041, 1);
  });
  peer_setup(0, AVDT_PSC_TRANS, FALSE, 895, kPeer2);
  ASSERT_EQ(BTA_AV_OPEN_SST, scb(0)->state);
  run([] { BTA_AvOpen(kPeer, 0x42, FALSE, 0); });
  EXPECT_EQ(BTA_AV_OPENING_SST, scb(1)->state);
  EXPECT_EQ(BTA_AV_Q_TAG_OPEN, scb(1)->q_tag) << "the open is kept";
  EXPECT_EQ(2, bta_av_cb.rs_idx);
  EXPECT_EQ(0, a2d_cb.service_uuid) << "no search yet";
  // The switch ends with "no connection": the open goes on as if it had
  // succeeded.
  run([] { bta_av_sys_rs_cback(BTA_SYS_ROLE_CHANGE, 0, 2, kPeer2); });
  EXPECT_EQ(0, bta_av_cb.rs_idx);
  EXPECT_NE(0, a2d_cb.service_uuid) << "the sink record is searched";
  EXPECT_EQ(BTA_AV_OPENING_SST, scb(1)->state);
  run([] { btm_acl_removed(kPeer2); });
}

// Disabling while the remote-control peer's record is searched: the
// search is cancelled before its database is freed (SDP would go on
// writing the peer's answer into the freed buffer), and its end reports
// nothing to the client.
TEST_F(BtaAv, DisableDuringTheRemoteControlSearchCancelsIt) {
  auto connected = [&] {
    ASSERT_LT(bta_av_cb.rc_acp_handle, BTA_AV_NUM_RCB);
    rc_connected(bta_av_cb.rc_acp_handle);
  };
  enable(BTA_AV_FEAT_RC_TARGET);
  reg();
  ASSERT_NO_FATAL_FAILURE(connected());
  const tSDP_DISC_DATABASE* db = bta_av_cb.p_disc_db;
  ASSERT_NE(nullptr, db);
  ASSERT_NE(nullptr, sdpu_find_ccb_by_db(db)) << "the peer's record is searched";
  g_evts.clear();
  run([] { BTA_AvDisable(); });
  const tSDP_CONN_BLOCK* p_ccb = sdpu_find_ccb_by_db(db);
  EXPECT_TRUE(p_ccb == nullptr || p_ccb->disc_phase == SDP_DISC_WAIT_CANCEL) << "the search still fills the freed database";
  EXPECT_EQ(nullptr, bta_av_cb.p_disc_db);
  EXPECT_EQ(0, bta_av_cb.disc);
  for (const std::string& e : g_evts) EXPECT_NE("19", e.substr(0, 2)) << "features reported after disabling";
  // Enabled again, the next connection's search starts.
  enable(BTA_AV_FEAT_RC_TARGET);
  reg();
  ASSERT_NO_FATAL_FAILURE(connected());
  EXPECT_NE(0, bta_av_cb.disc);
  EXPECT_NE(nullptr, sdpu_find_ccb_by_db(bta_av_cb.p_disc_db)) << "no second search";
}

// The stream ended while its sink record is searched, the search still
// paging the peer or connected and waiting for its answer: when the
// stream's clean-up comes first (here at the close guard), the search is
// cancelled before its database is freed (the answer would be written
// into the freed buffer), and the next open searches again.
TEST_F(BtaAv, EndingTheStreamDuringTheSinkSearchCancelsIt) {
  struct Case {
    const char* what;
    void (*end)();
    bool reenable, reregister;
  } const cases[] = {
      {"close", [] { BTA_AvClose(0x41); }, false, false},
      {"deregistration", [] { BTA_AvDeregister(0x41); }, false, true},
      {"disable", [] { BTA_AvDisable(); }, true, true},
  };
  // The peer's answer: one record of the audio sink class.
  const UINT8 kAnswer[] = {0x07, 0x00, 0x01, 0x00, 0x0F, 0x00, 0x0C, 0x35, 0x0A, 0x35, 0x08,
                           0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x0B, 0x00};
  for (const Case& c : cases)
    for (bool connected : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (connected ? ", connected" : ", paging"));
      enable(0);
      reg();
      run([] { BTA_AvOpen(kPeer, 0x41, FALSE, 0); });
      ASSERT_EQ(BTA_AV_OPENING_SST, scb(0)->state);
      const tSDP_DISC_DATABASE* db = scb(0)->p_disc_db;
      tSDP_CONN_BLOCK* p_ccb = sdpu_find_ccb_by_db(db);
      ASSERT_NE(nullptr, p_ccb) << "the sink record is searched";
      if (connected) {
        run([&] {
          p_ccb->conn_phase = SDP_STATE_CONNECTED;
          p_ccb->disc_phase = SDP_DISC_WAIT_SEARCH_ATTR;
        });
      }
      run(c.end);
      seconds(5);  // the close guard runs out before the peer answers
      ASSERT_TRUE(scb(0) == nullptr || scb(0)->state == BTA_AV_INIT_SST);
      EXPECT_TRUE(p_ccb->conn_phase == SDP_STATE_IDLE || p_ccb->disc_phase == SDP_DISC_WAIT_CANCEL)
          << "the search still fills the freed database";
      // The answer arrives, then the channel's end.
      run([&] {
        if (p_ccb->conn_phase == SDP_STATE_IDLE) return;
        FreedBufferFence fence(db);
        EXPECT_TRUE(fence.fenced()) << "the database is still held";
        auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + sizeof(kAnswer))));
        std::memset(p, 0, sizeof(BT_HDR));
        p->len = sizeof(kAnswer);
        std::memcpy(bt_hdr_data(p), kAnswer, sizeof(kAnswer));
        sdp_disc_server_rsp(p_ccb, p);
        GKI_freebuf(p);
        if (p_ccb->conn_phase != SDP_STATE_IDLE) sdp_disconnect_cfm(p_ccb->l2cap_cid, 0);
      });
      EXPECT_EQ(0, a2d_cb.service_uuid) << "the search never ended";
      // The next open searches.
      EXPECT_EQ(c.reregister, scb(0) == nullptr);
      if (c.reenable) enable(0);
      if (c.reregister) reg();
      run([] { BTA_AvOpen(kPeer, 0x41, FALSE, 0); });
      ASSERT_NE(nullptr, scb(0));
      EXPECT_NE(nullptr, sdpu_find_ccb_by_db(scb(0)->p_disc_db)) << "no second search";
      run([] { BTA_AvDisable(); });
      seconds(5);
      EXPECT_EQ(nullptr, scb(0));
    }
}

TEST_F(BtaAv, DisableTearsEverythingDown) {
  enable(BTA_AV_FEAT_RC_TARGET | BTA_AV_FEAT_RC_CONTROLLER);
  reg(2);
  run([] { BTA_AvDisable(); });
  EXPECT_EQ(nullptr, scb(0));
  EXPECT_EQ(nullptr, scb(1));
  EXPECT_EQ(0, bta_av_cb.features);
  EXPECT_EQ(0, count_records(A2D_UUID_AUDIO_SOURCE));
  EXPECT_EQ(0, count_records(UUID_SERVCLASS_AV_REM_CTRL_TARGET));
  for (const tBTA_AV_RCB& r : bta_av_cb.rcb) EXPECT_EQ(BTA_AV_RC_HANDLE_NONE, r.handle);
}

}  // namespace

TEST_F(BtaAv, APauseDuringOurStartSuspendsOnceTheStartIsOver) {
  struct Case {
    const char* name;
    UINT8 start_err;   // the peer's answer to our start
    bool resume;       // a start asked for again before the answer
    Strings evts;      // what the client hears from the answer on (empty: no suspend)
    int next_cmd;      // what goes to the peer then
  };
  const Case cases[] = {
      {"started", 0, false, {"4 h65 s0 i1 susp1"}, AVDT_SIG_SUSPEND},
      {"refused", 0x31, false, {"4 h65 s1 i1 susp0", "15 h65 s0 i1"}, 0},
      {"resumed", 0, true, {}, 0},  // the stream plays: no suspend, nor one in the making
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {  // each case on a fresh stack
      TearDown();
      SetUp();
    }
    enable(0);
    reg();
    run([] { open_sig(kPeer); });
    peer_setup(0);
    ASSERT_EQ(BTA_AV_OPEN_SST, scb(0)->state);
    g_evts.clear();
    run([] { BTA_AvStart(); });
    EXPECT_EQ(AVDT_SIG_START, take_cmd(kPeer));
    run([] { BTA_AvStop(TRUE); });
    EXPECT_EQ((Strings{}), g_evts) << "the pause is not done while the start is with the peer";
    EXPECT_EQ(0, take_cmd(kPeer));
    if (c.resume) run([] { BTA_AvStart(); });
    g_co.clear();
    tAVDT_SIG_MSG m;
    m.hdr.err_code = c.start_err;
    avdt(0, AVDT_START_DONE_EVT, m);
    if (!c.evts.empty()) {
      EXPECT_EQ(c.evts, g_evts);
    }
    for (const std::string& e : c.evts.empty() ? g_evts : Strings{}) {
      EXPECT_NE("15", e.substr(0, 2)) << "resumed, yet suspended";
      EXPECT_EQ(std::string::npos, e.find("susp1")) << e;
    }
    EXPECT_EQ(c.next_cmd, take_cmd(kPeer));
    if (c.next_cmd == AVDT_SIG_SUSPEND) {
      EXPECT_EQ((Strings{"start 65", "stop 65"}), g_co);
      EXPECT_EQ(0, scb(0)->co_started);
      g_evts.clear();
      avdt(0, AVDT_SUSPEND_DONE_EVT);
      EXPECT_EQ((Strings{"15 h65 s0 i1"}), g_evts);
      EXPECT_FALSE(scb(0)->started);
    } else if (c.start_err != 0) {
      // The refused start is over: the next start asks the peer again.
      run([] { BTA_AvStart(); });
      EXPECT_EQ(AVDT_SIG_START, take_cmd(kPeer));
      EXPECT_EQ(0, scb(0)->co_started);
    } else {
      EXPECT_NE(0, scb(0)->co_started);
    }
  }
}
