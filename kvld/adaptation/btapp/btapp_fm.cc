// The FM receiver's client glue. Client requests arrive on the client
// interface's thread and become operations of the application task
// (event 0x021F, the operation in layer_specific); the receiver's results
// (stack task) and the RDS decoder's (application task) become operations
// too, which the application task sends to the client.
#include "adaptation/btapp/btapp_fm.h"

#include <atomic>
#include <cstring>

#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/kvl_test.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/fm/bta_fm.h"
#include "bta/fm/bta_fm_api.h"
#include "bta/fm/bta_fm_int.h"
#include "bta/fm/bta_fm_rds.h"
#include "adaptation/btapp/btapp_fm_int.h"
#include "platform/cfg/kvl_cfg.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/stack_call_record.h"

// Mostly the receiver's state as last requested or reported: the client's requests set rds_on and
// af_on, the result callback cur_freq, aud_mode, mute and scan_step. stage tracks the enable
// sequence.
tBTUI_FM_CB btui_fm_cb{};
tBTUI_RDS_CB btui_rds_cb{};

namespace {

constexpr UINT16 kApplFmEvt = 0x021F;
// Steps of the enable sequence, each entered by one result and left by the next: the wait's end
// sets Blend, the blend result Step, the scan step result Path, the path result Done. The same
// events at another stage are not taken as part of the enable.
constexpr UINT8 kStageBlend = 240, kStageStep = 241, kStagePath = 242, kStageDone = 243;

// Values below 14 are requests to carry out; OP_R_ values are results on their way to the client.
// OP_RDS_DATA is neither: it brings raw RDS bytes for the decoder.
enum : UINT16 {
  OP_TUNE = 0, OP_MUTE, OP_SEARCH, OP_RDS_MODE, OP_RDS_TYPE, OP_AUD_MODE, OP_AUD_PATH, OP_SCAN_STEP,
  OP_REGION, OP_DEEMPH, OP_NFL, OP_AUD_QUALITY, OP_SIGNAL_NOTIF, OP_VOLUME,
  OP_R_ENABLE = 14, OP_R_DISABLE, OP_R_AF_JMP, OP_R_TUNE, OP_R_SEARCH_CMPL, OP_R_SEARCH, OP_R_AUD_MODE,
  OP_R_RDS_UPD, OP_R_AUD_QUALITY, OP_R_AUD_PATH, OP_R_RDS_MODE, OP_R_DEEMPH, OP_R_MUTE, OP_R_SCAN_STEP,
  OP_R_REGION, OP_R_NFL, OP_R_RDS_TYPE, OP_RDS_DATA = 32, OP_R_VOLUME = 33,
};

// One fixed size for all operations. The 260 parameter bytes just hold the largest, OP_RDS_DATA: a
// two-byte length and up to 258 bytes of data.
struct tBTAPP_FM_OP {
  BT_HDR hdr;
  UINT8 p[260];
};

int server_send(UINT32 handle, UINT16 id, const UINT8* p, UINT16 len) {
  return KVL_IF_CtrlSend(int(handle), SUB_FM, id, p, len);
}
int server_tst_rsp(UINT32 handle, UINT32 nfl) { return KVL_TstFmCmdRsp(handle, nfl); }
const tBTAPP_FM_CLIENT_IF kServer = {server_send, server_tst_rsp, nullptr};
// Never null: btapp_fm_set_client_if puts kServer in place of a null pointer, so ctrl_send is
// called without a check. Users load it once into a local, so that a test and the call after it
// see the same table.
std::atomic<const tBTAPP_FM_CLIENT_IF*> g_if{&kServer};
// Where results go. It starts as the handle from registration and is replaced by that of each
// request that arrives, so results follow the latest requester.
std::atomic<UINT32> kvl_if_fm_handle{0};
// The audio path in force: 0 when off, 2 from the enable sequence on. OP_AUD_PATH compares against
// it to leave out a change that would change nothing.
UINT8 btapp_fm_plat_cb = 0;
tBTA_FM_AF_LIST btapp_fm_af_list{};
// Set once the AF margin has been sent, so that repeated mode changes don't send it again; the
// disable result clears it for the next enable.
UINT8 af_margin_flag = 0;
// Set when a client's tune or search arrives and cleared by its result or an abort. In between,
// audio quality reports are held back. Atomic, as the interface thread sets it and the result
// callback reads it.
std::atomic<UINT8> search_in_porgress{0};
UINT8 pending_search = 0;
// The path exactly as the client sent it. The path result returns this value, because
// btapp_fm_plat_cb has paths 1 to 3 folded into 2.
UINT32 save_audio_path = 0;
UINT32 scroll_cnt = 0;
// Search thresholds indexed by audio mode. btapp_fm_init can replace entry 1 by one setting and
// the other three together by another.
UINT8 rssi_thresh_audio[4] = {85, 70, 85, 85};
// In the order btapp_fm_cfg_blend_mute traces them: start and stop SNR, start and stop RSSI, start
// mute, stop attenuation, mute rate, snr_40. The RSSI entries and the last are signed values kept
// in unsigned bytes, so -56 is stored as 200.
UINT8 blend_softmute_cfg[8] = {43, 20, UINT8(-56), UINT8(-85), 10, 30, 9, UINT8(-81)};
constexpr INT32 FM_AF_MARGIN_CNT = 10;
// Shared by the wait after enable and the wait after disable; p_cback decides which one it is and
// so must be set before the timer starts.
TIMER_LIST_ENT g_wait_timer;

// Zeroes stage too. A caller that needs the stage afterwards has to save it, as btapp_fm_disable
// does, or set it after this call, as after_enable_wait does.
void clear_state() {
  btui_fm_cb = tBTUI_FM_CB{};
  btui_rds_cb = tBTUI_RDS_CB{};
  btui_fm_cb.volume = 256;
}

void clear_rt_disp_cnt() { btui_rds_cb = tBTUI_RDS_CB{}; }

// Posts an operation with its parameters (each 4 bytes little-endian
// unless the writer is given other widths).
template <typename Fill>
void post_op(UINT16 op, Fill fill) {
  // Without a free buffer the operation is dropped and the caller isn't told.
  auto* m = static_cast<tBTAPP_FM_OP*>(GKI_getbuf(sizeof(tBTAPP_FM_OP)));
  if (m == nullptr) return;
  // Bytes that fill doesn't write must read as 0, since the handler takes fixed lengths and
  // offsets whatever was written.
  std::memset(m, 0, sizeof(*m));
  m->hdr = BT_HDR{kApplFmEvt, 260, 0, op};
  kvl::ByteWriter w(m->p, sizeof(m->p));
  fill(w);
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, m);
}

// A failed delivery is logged and not repeated.
void send(UINT16 id, const UINT8* p, UINT16 len) {
  const tBTAPP_FM_CLIENT_IF* c = g_if;
  if (c->ctrl_send(kvl_if_fm_handle, id, p, len) != 0)
    APPL_TRACE_WARNING("BTAPP_FM: result 0x%04x not delivered to the client", id);
}

// A result for the client: fields copied from the operation's parameters.
void send_result(UINT16 id, const tBTAPP_FM_OP* m, UINT16 len) { send(id, m->p, len); }

void btui_fm_cback(UINT8 event, tBTA_FM_CBACK_DATA* p);

// The PI code and alternate frequencies belong to the station being left. They are cleared before
// btapp_fm_set_rds_mode, which reads them, so that with AF on the receiver is given an empty list
// and PI 0 in place of the old station's.
void clear_af_info() {
  APPL_TRACE_DEBUG("BTAPP_FM: clear_af_info");
  btui_fm_cb.af_avail = 0;
  btui_fm_cb.pi = 0;
  btapp_fm_af_list = tBTA_FM_AF_LIST{};
  if (btui_fm_cb.af_on) btapp_fm_set_rds_mode(btui_fm_cb.rds_on, 1);
}

// Lays out a 77-byte update: status 0, item and value at 4 bytes each, then 65 text bytes. Text
// shorter than 65 is filled up with zeros, and a null text gives zeros throughout; n must not
// exceed what text holds.
void rds_update(UINT8 item, UINT32 value, const char* text, UINT16 n) {
  post_op(OP_R_RDS_UPD, [&](kvl::ByteWriter& w) {
    w.u32le(0).u32le(item).u32le(value);
    for (UINT16 i = 0; i < 65; ++i) w.u8(i < n && text ? UINT8(text[i]) : 0);
  });
}

}  // namespace

// Takes the RDS decoder's events. Programme type and texts go to the client as updates; the PI
// code and the AF list stay here and, with AF on, are passed to the receiver through the RDS mode.
void btapp_fm_rdsp_cback(UINT8 event, const tBTA_RDS_EVT_DATA* p, UINT8) {
  const tBTAPP_FM_CLIENT_IF* c = g_if;
  if (c->rds_evt) c->rds_evt(event, p);
  switch (event) {
    case BTA_RDS_REG_EVT: APPL_TRACE_DEBUG("Client register status: %d", p->result); break;
    case BTA_RDS_PI_EVT:
      APPL_TRACE_DEBUG("BTA_RDS_PI_EVT received");
      // The AF list can come before the PI code, and the mode was then set with PI 0. The first PI
      // code after it sets the mode again; it is stored before the call because
      // btapp_fm_set_rds_mode reads it from btui_fm_cb.
      if (btui_fm_cb.pi == 0 && btui_fm_cb.af_avail && btui_fm_cb.af_on) {
        btui_fm_cb.pi = p->pi;
        btapp_fm_set_rds_mode(1, 1);
      }
      btui_fm_cb.pi = p->pi;
      APPL_TRACE_DEBUG("BTA_RDS_PI_EVT pi_code: %d", p->pi);
      break;
    case BTA_RDS_TPY_EVT: rds_update(2, p->pty, p->p_name, 9); break;
    case BTA_RDS_TP_EVT: APPL_TRACE_DEBUG("BTA_RDS_TP_EVT received"); break;
    case BTA_RDS_AF_EVT:
      APPL_TRACE_DEBUG("BTA_RDS_AF_EVT received, num_af = %d", p->p_af->num_af);
      if (btui_fm_cb.af_on) {
        // List and af_avail must both be in place before the mode is set, since
        // btapp_fm_set_rds_mode takes them from here and not as arguments.
        btapp_fm_af_list = *p->p_af;
        btui_fm_cb.af_avail = 1;
        APPL_TRACE_DEBUG("BTA_RDS_AF_EVT received : call btapp_fm_set_rds_mode(TRUE, TRUE)");
        btapp_fm_set_rds_mode(1, 1);
      }
      break;
    case BTA_RDS_PS_EVT: rds_update(7, 0, p->p_text, 8); break;
    case BTA_RDS_TPYN_EVT: rds_update(8, 0, p->p_text, 8); break;
    case BTA_RDS_RT_EVT:
      // Radiotext scrolls: only every tenth update goes to the client.
      if (scroll_cnt < 9) {
        // Nine updates raise the count from 0 to 9; the tenth finds 9, is sent and starts again
        // from 0.
        ++scroll_cnt;
        APPL_TRACE_DEBUG("DO NOT UPDATE BTAPP_RDS_UPDATE_FOR_RF_EVT");
        break;
      }
      APPL_TRACE_DEBUG("BTAPP_RDS_UPDATE_FOR_RF_EVT");
      scroll_cnt = 0;
      rds_update(9, p->grp_type, p->p_text, 65);
      break;
    default: APPL_TRACE_DEBUG("RDS register status: %d", event); break;
  }
}

namespace {

// Starts the configuration part of the enable once the wait is over. The stage is set after
// clear_state, which would wipe it. The client's answer comes later, when the path result ends the
// sequence.
void after_enable_wait(TIMER_LIST_ENT*) {
  clear_state();
  KVL_CfgGetFmBlndmuteIfNeeded(blend_softmute_cfg);
  BTA_FmConfigBlendSoftMuteParams(blend_softmute_cfg);
  btui_fm_cb.stage = kStageBlend;
}

// The client hears of the disable after this wait, with status 0 whatever status the disable event
// carried.
void after_disable_wait(TIMER_LIST_ENT*) {
  clear_state();
  post_op(OP_R_DISABLE, [&](kvl::ByteWriter& w) { w.u32le(0); });
}

// The receiver's results, in the stack task.
void btui_fm_cback(UINT8 event, tBTA_FM_CBACK_DATA* p) {
  APPL_TRACE_DEBUG("BTAPP_FM: btui_fm_cback: %i", event);
  UINT32 st = p->status;
  switch (event) {
    case BTA_FM_ENABLE_EVT:
      if (st != BTA_FM_OK) {
        // A failed enable is answered at once; neither the wait nor the sequence is started.
        post_op(OP_R_ENABLE, [&](kvl::ByteWriter& w) { w.u32le(st); });
        break;
      }
      // The chip is given a while before the enable sequence goes on, on
      // a timer of the stack task rather than a sleep.
      g_wait_timer.p_cback = after_enable_wait;
      bta_sys_start_timer(&g_wait_timer, 0, 150);
      break;
    case BTA_FM_CFG_BLEND_MUTE_EVT:
      APPL_TRACE_DEBUG("BTAPP_FM: BTA_FM_CFG_BLEND_MUTE_EVT %s", st ? "Failed" : "Succeed");
      // Outside the enable sequence, as after btapp_fm_cfg_blend_mute, this result is traced and
      // goes no further. Inside it, a failed status is traced too but doesn't stop the sequence.
      if (btui_fm_cb.stage == kStageBlend) {
        btui_fm_cb.stage = kStageStep;
        UINT8 step = KVL_CfgGetFmScanStep();
        APPL_TRACE_DEBUG("BTAPP_FM: FM scan step is %d", step);
        // 0 and 16 are the two step values accepted; another value ends the enable with an error
        // before the audio path is set.
        if (step != 0 && step != 16) {
          APPL_TRACE_ERROR("BTAPP_FM: FM scan step fails since step size(%d) is wrong", step);
          // The client still hears how its enable ended.
          post_op(OP_R_ENABLE, [&](kvl::ByteWriter& w) { w.u32le(BTA_FM_ERR_BAD_PARAM); });
          break;
        }
        BTA_FmSetScanStep(step);
      }
      break;
    case BTA_FM_SCAN_STEP_EVT:
      // During the enable this result means the next step can be taken; otherwise it answers a
      // scan step request and is passed on.
      if (btui_fm_cb.stage == kStageStep) {
        APPL_TRACE_DEBUG("BTAPP_FM: set BTA_FM_AUDIO_I2S");
        btapp_fm_plat_cb = 2;  // the path in force from here on
        BTA_FmConfigAudioPath(2);
        btui_fm_cb.stage = kStagePath;
      } else {
        btui_fm_cb.scan_step = p->value;
        post_op(OP_R_SCAN_STEP, [&](kvl::ByteWriter& w) { w.u32le(p->value); });
      }
      break;
    case BTA_FM_AUD_PATH_EVT:
      APPL_TRACE_DEBUG("BTAPP_FM BTA_FM_AUD_PATH_EVT, audio_path: %d, status: %d, btapp_audio_path: %d", p->value,
                       st, btapp_fm_plat_cb);
      if (btui_fm_cb.stage == kStagePath) {
        // The end of the enable sequence; later path results are path results.
        btui_fm_cb.stage = kStageDone;
        post_op(OP_R_ENABLE, [&](kvl::ByteWriter& w) { w.u32le(st); });
      } else {
        post_op(OP_R_AUD_PATH, [&](kvl::ByteWriter& w) { w.u32le(st).u32le(save_audio_path); });
      }
      break;
    case BTA_FM_DISABLE_EVT:
      // The AF margin has to be sent again after the next enable.
      af_margin_flag = 0;
      btui_fm_cb.af_avail = 0;
      g_wait_timer.p_cback = after_disable_wait;
      bta_sys_start_timer(&g_wait_timer, 0, 300);
      break;
    case BTA_FM_RDS_UPD_EVT:
      // Carries a status alone: item and value are 0, and so is the text, which post_op has
      // zeroed.
      post_op(OP_R_RDS_UPD, [&](kvl::ByteWriter& w) { w.u32le(st).u32le(0).u32le(0); });
      break;
    case BTA_FM_TUNE_EVT:
    case BTA_FM_SEARCH_CMPL_EVT:
      APPL_TRACE_DEBUG("BTAPP_FM: BTA_FM_TUNE_EVT: status = %d, freq = %d, rssi = %d", st, p->u16, p->value);
      // Tune and completed search end alike: quality reports may pass again, the old station's AF
      // data is dropped, and RDS decoding starts afresh if RDS is on.
      search_in_porgress = 0;
      clear_af_info();
      if (btui_fm_cb.rds_on) bta_fm_co_reset_rds_engine();
      btui_fm_cb.cur_freq = p->u16;
      // Twelve bytes: status, RSSI, frequency. BTA_FM_SEARCH_EVT below sends RSSI and frequency
      // without a status, in 8.
      post_op(event == BTA_FM_TUNE_EVT ? OP_R_TUNE : OP_R_SEARCH_CMPL,
              [&](kvl::ByteWriter& w) { w.u32le(st).u32le(p->value).u32le(p->u16); });
      break;
    case BTA_FM_SEARCH_EVT:
      APPL_TRACE_DEBUG("BTAPP_FM: BTA_FM_SEARCH_EVT: rssi = %d, freq = %d, cos = %d, snr = %d", p->value, p->u16,
                       p->cos, p->snr);
      search_in_porgress = 0;
      clear_af_info();
      btui_fm_cb.cur_freq = p->u16;
      post_op(OP_R_SEARCH, [&](kvl::ByteWriter& w) { w.u32le(p->value).u32le(p->u16); });
      break;
    case BTA_FM_AF_JMP_EVT:
      // Unlike a tune, the jump keeps the PI code and AF list, since an alternate frequency
      // carries the same programme. In this result the frequency comes before p->value, the
      // reverse of the tune result.
      btui_fm_cb.cur_freq = p->u16;
      post_op(OP_R_AF_JMP, [&](kvl::ByteWriter& w) { w.u32le(st).u32le(p->u16).u32le(p->value); });
      break;
    case BTA_FM_AUD_MODE_EVT:
      btui_fm_cb.aud_mode = p->value;
      post_op(OP_R_AUD_MODE, [&](kvl::ByteWriter& w) { w.u32le(st).u32le(p->value); });
      break;
    case BTA_FM_MUTE_AUD_EVT:
      btui_fm_cb.mute = p->value;
      post_op(OP_R_MUTE, [&](kvl::ByteWriter& w) { w.u32le(st).u8(p->value); });
      break;
    case BTA_FM_RDS_MODE_EVT:
      APPL_TRACE_DEBUG("BTAPP_FM: BTA_FM_RDS_MODE_EVT (status=%d) RDS=%s, AF=%s", st, p->value ? "TRUE" : "FALSE",
                       p->third ? "TRUE" : "FALSE");
      // A client's request has already stored its wish in rds_on, so this differs when the
      // receiver reports something other than what was asked.
      if (p->value != btui_fm_cb.rds_on) {
        btui_fm_cb.rds_on = p->value;
        clear_rt_disp_cnt();
      }
      // Six bytes: the status and two single-byte flags. The AF flag is the stored wish, not the
      // event's p->third.
      post_op(OP_R_RDS_MODE, [&](kvl::ByteWriter& w) { w.u32le(st).u8(btui_fm_cb.rds_on).u8(btui_fm_cb.af_on); });
      break;
    case BTA_FM_AUD_DATA_EVT:
      if (search_in_porgress) break;  // quality reports would interleave with the search's
      post_op(OP_R_AUD_QUALITY, [&](kvl::ByteWriter& w) { w.u32le(st).u32le(p->value).u32le(p->third); });
      break;
    case BTA_FM_SET_DEEMPH_EVT:
      post_op(OP_R_DEEMPH, [&](kvl::ByteWriter& w) { w.u32le(st).u32le(p->value); });
      break;
    case BTA_FM_SET_REGION_EVT:
      post_op(OP_R_REGION, [&](kvl::ByteWriter& w) { w.u32le(st).u32le(p->value); });
      break;
    case BTA_FM_RDS_TYPE_EVT:
      post_op(OP_R_RDS_TYPE, [&](kvl::ByteWriter& w) { w.u32le(st).u32le(p->value); });
      break;
    case BTA_FM_NFL_EVT:
      APPL_TRACE_DEBUG("BTAPP_FM: BTA_FM_NFL_EVT: rssi = %d", p->value);
      post_op(OP_R_NFL, [&](kvl::ByteWriter& w) { w.u32le(p->value); });
      break;
    case BTA_FM_VOLUME_EVT:
      // Status 6 reaches the client as 0; other statuses pass unchanged.
      post_op(OP_R_VOLUME, [&](kvl::ByteWriter& w) { w.u32le(st == 6 ? 0 : st).u32le(p->u16); });
      break;
    default:
      APPL_TRACE_ERROR("BTAPP_FM: DEFAULT EVENT RECEIVED (%d)", event);
      break;
  }
}

// Frequencies count in steps of 10 kHz, so the limits are 87.5 and 108.0 MHz: 8745 becomes 8750
// and 10805 becomes 10800.
UINT16 bounded(UINT16 f) { return f < 8750 ? 8750 : f > 10800 ? 10800 : f; }

// The mask keeps the index within the four entries: mode 5 would use entry 1.
UINT8 search_rssi() { return rssi_thresh_audio[btui_fm_cb.aud_mode & 3]; }

// The direct entry points' threshold: the audio mode's, or 0 while the
// override is set.
UINT8 direct_search_rssi() { return btui_fm_cb.sch_thresh_override ? 0 : search_rssi(); }

// A full scan starts a new station list.
void clear_sch_list() {
  std::memset(btui_fm_cb.sch_list, 0, sizeof(btui_fm_cb.sch_list));
  btui_fm_cb.sch_list_num = 0;
}

// A combined search from the current frequency around the whole band to
// it again: seek down starts 100 kHz below it, other seeks 100 kHz above
// it, the scans at it and go on after each station.
void combo_search(UINT8 mode, const tBTA_FM_RDS_COND* pc) {
  // From 101.1 MHz, a cur_freq of 10110, mode 0 starts at 10100, modes 129 and 130 at 10110 and
  // other modes at 10120. Start and end passed to BTA are the same, which makes the search go
  // round the band.
  UINT16 cur = btui_fm_cb.cur_freq;
  UINT16 start;
  UINT8 dir = 0x80, multi = 0;
  if (mode == 0) {
    // With cur_freq at 0, as clear_state leaves it, this wraps to 65526 and bounded turns it into
    // 10800, the top of the band. Upwards, 10 becomes 8750, the bottom.
    start = UINT16(cur - 10);
    dir = 0;
  } else if (mode == 129 || mode == 130) {
    start = cur;
    multi = 1;
  } else {
    start = UINT16(cur + 10);
  }
  start = bounded(start);
  BTA_FmComboSearch(start, start, search_rssi(), dir, mode == 129, multi, pc);
}

// p holds mode, RSSI threshold, RDS condition type and condition value, one byte each, as the
// KVLIF_FM_SEARCH request packed them.
void do_search(const UINT8* p) {
  INT8 snr = KVL_CfgGetFmSnrThresh();
  // An SNR threshold above 31 leaves the search criterion as it is. If setting it fails, that is
  // logged and the search still runs.
  if (snr <= 31) {
    UINT8 v = UINT8(snr);
    if (BTA_FmSetSchCriteria(1, &v) != 0) APPL_TRACE_ERROR("write SNR criteria failed");
  }
  UINT8 mode = p[0], rssi = p[1];
  tBTA_FM_RDS_COND cond{p[2], p[3]};
  // Type and value both 0 mean a search without an RDS condition, passed as a null pointer.
  const tBTA_FM_RDS_COND* pc = (cond.cond_type || cond.cond_val) ? &cond : nullptr;
  // Bit 2 asks for a combined search and is removed to get the plain mode: 133 becomes 129. The
  // client's RSSI threshold is then not used; combo_search takes the audio mode's.
  if (mode & 4) {
    combo_search(UINT8(mode & ~4), pc);
  } else {
    BTA_FmSearchFreq(mode, rssi, pc);
  }
}

}  // namespace

// Stores the pointer and not a copy, so the table must outlive its use. Null goes back to the
// server.
void btapp_fm_set_client_if(const tBTAPP_FM_CLIENT_IF* p_if) { g_if = p_if ? p_if : &kServer; }

namespace {

// The control callback of SUB_FM (client interface thread). The server's
// own attach and detach notices are no requests.
void kvlif_fm_ctrl_cb(int handle, uint16_t id, const uint8_t* p, uint16_t len) {
  if (id == KVLIF_SUBSYSTEM_ATTACHED || id == KVLIF_SUBSYSTEM_DETACHED) {
    APPL_TRACE_DEBUG("BTAPP_FM: client %s", id == KVLIF_SUBSYSTEM_ATTACHED ? "attached" : "detached");
    return;
  }
  btapp_fm_on_rx_ctrl(UINT32(handle), id, p, len);
}

}  // namespace

// Passes on the wish without storing it; rds_on and af_on in btui_fm_cb are set elsewhere. With AF
// on, the receiver also gets the current PI code, AF list and thresholds, so this is called again
// whenever one of the first two changes.
void btapp_fm_set_rds_mode(BOOLEAN rds_on, BOOLEAN af_on) {
  APPL_TRACE_DEBUG("BTAPP_FM: btapp_fm_set_rds_mode rds_on %i af_on %i ", rds_on, af_on);
  if (af_on) {
    tBTA_FM_AF_PARAM rec{};
    rec.pi_code = btui_fm_cb.pi;
    rec.af_list = btapp_fm_af_list;
    rec.rssi_thresh = 120;
    rec.snr_thresh = UINT8(KVL_CfgGetFmAfSnrThresh());
    rec.snr_tolerance = KVL_CfgGetFmAfSnrTolerance();
    if (!af_margin_flag) {
      BTA_FmsetMargin(FM_AF_MARGIN_CNT, 10, 180);
      af_margin_flag = 1;
    }
    BTA_FmSetRDSMode(rds_on, btui_fm_cb.af_avail, &rec);
  } else {
    BTA_FmSetRDSMode(rds_on, btui_fm_cb.af_avail, nullptr);
  }
}

void btapp_fm_tune_freq(UINT16 freq) {
  clear_rt_disp_cnt();
  APPL_TRACE_DEBUG("BTAPP_FM:btapp_fm_tune_freq");
  BTA_FmTuneFreq(freq);
}

// A criterion that can't be set is logged and the search goes ahead. The threshold override counts
// for the plain search alone, as combo_search uses the audio mode's threshold. The return value is
// 0 in every case; how the search ends is reported through btui_fm_cback.
int btapp_fm_search_freq(UINT8 mode, UINT8 combo) {
  if (btui_cfg.fm_sch_crit_enabled) {
    UINT8 snr = btui_cfg.fm_snr_crit, cos = btui_cfg.fm_cos_crit;
    if (BTA_FmSetSchCriteria(1, &snr) != 0) APPL_TRACE_ERROR("write SNR criteria failed");
    if (BTA_FmSetSchCriteria(2, &cos) != 0) APPL_TRACE_ERROR("write COS criteria failed");
  }
  if (mode == 129 || mode == 130) clear_sch_list();
  if (combo == 1)
    combo_search(mode, nullptr);
  else
    BTA_FmSearchFreq(mode, direct_search_rssi(), nullptr);
  clear_rt_disp_cnt();
  return 0;
}

// Starts a new station list for mode 130 but, unlike btapp_fm_search_freq, not for 129. The return
// value is fixed and says nothing of how the search went.
int btapp_fm_rds_search(UINT8 mode, const tBTA_FM_RDS_COND* p_cond) {
  if (mode == 130) clear_sch_list();
  BTA_FmSearchFreq(mode, direct_search_rssi(), p_cond);
  return 2008;
}

void btapp_fm_mute_audio(BOOLEAN mute) { BTA_FmMute(mute); }
void btapp_fm_set_rds(UINT8 rds_rbds) { BTA_FmSetRdsRbds(rds_rbds); }
void btapp_fm_set_audio_mode(UINT8 mode) { BTA_FmSetAudioMode(mode); }
void btapp_fm_set_scan_step(UINT8 step) { BTA_FmSetScanStep(step); }
void btapp_fm_set_region(UINT8 region) { BTA_FmSetRegion(region); }
void btapp_fm_set_deemphasis(UINT8 time_const) { BTA_FmConfigDeemphasis(time_const); }
void btapp_fm_get_nfe(UINT8 level) { BTA_FmEstNoiseFloor(level); }
void btapp_fm_rssi_notification(BOOLEAN on) { BTA_FmReadAudioQuality(on); }
void btapp_fm_read_rds() { BTA_FmReadRDS(); }
void btapp_fm_abort() { BTA_FmSearchAbort(); }

void btapp_fm_cfg_blend_mute(const UINT8 v[8]) {
  APPL_TRACE_DEBUG("start_snr = %d stop_snr = %d start_rssi = %d stop_rssi = %d", v[0], v[1], INT8(v[2]), INT8(v[3]));
  APPL_TRACE_DEBUG("start_mute = %d stop_atten = %d mute_rate = %d snr_40 = %d", v[4], v[5], v[6], INT8(v[7]));
  BTA_FmConfigBlendSoftMuteParams(v);
}

// Checks the length, then either calls BTA directly (enable, disable, search abort) or copies the
// needed payload bytes into an operation for the application task.
void btapp_fm_on_rx_ctrl(UINT32 handle, UINT16 id, const UINT8* payload, UINT16 len) {
  kvl_if_fm_handle = handle;
  // The shortest payload each request needs; a shorter one is refused.
  UINT16 need = 0;
  switch (id) {
    case KVLIF_FM_DISABLE: case KVLIF_FM_SEARCH_ABORT: need = 0; break;
    case KVLIF_FM_TUNE: case KVLIF_FM_SET_VOLUME: case KVLIF_FM_SET_RDS_MODE: need = 2; break;
    // The last byte read is payload[12], hence 13.
    case KVLIF_FM_SEARCH: need = 13; break;
    case KVLIF_FM_AUDIO_PATH: case KVLIF_FM_CONFIGURE_SIGNAL_NOTIFICATION: need = 4; break;
    default: need = 1; break;
  }
  // A null payload is accepted for the requests that need no bytes, as their cases don't touch it.
  // Unknown IDs fall under the default of 1, so an empty one is refused here already.
  if (len < need || (need && payload == nullptr)) {
    APPL_TRACE_ERROR("BTAPP_FM: btapp_fm_on_rx_ctrl: payload of %d bytes too short for ID=%d", len, id);
    return;
  }
  auto op1 = [&](UINT16 op) { post_op(op, [&](kvl::ByteWriter& w) { w.u8(payload[0]); }); };
  switch (id) {
    case KVLIF_FM_ENABLE:
      APPL_TRACE_DEBUG("BTAPP_FM: BTA_FmEnable");
      btui_fm_cb.stage = 0;
      BTA_FmEnable(payload[0], btui_fm_cback, 1);
      break;
    case KVLIF_FM_DISABLE:
      APPL_TRACE_DEBUG("BTAPP_FM: BTA_FmDisable");
      // Turns the path off before the receiver. clear_state also puts the stage back to 0, so that
      // a path result coming after it isn't taken for the end of an enable.
      btapp_fm_plat_cb = 0;
      BTA_FmConfigAudioPath(0);
      clear_state();
      BTA_FmDisable();
      break;
    case KVLIF_FM_TUNE:
      clear_rt_disp_cnt();
      // Set here and not when the operation runs, so quality reports are held back while the tune
      // is still queued.
      search_in_porgress = 1;
      post_op(OP_TUNE, [&](kvl::ByteWriter& w) { w.u8(payload[0]).u8(payload[1]); });
      break;
    case KVLIF_FM_MUTE: op1(OP_MUTE); break;
    case KVLIF_FM_SEARCH:
      search_in_porgress = 1;
      // Takes the first byte of each of four 4-byte fields: mode, RSSI threshold, RDS condition
      // type and value.
      post_op(OP_SEARCH, [&](kvl::ByteWriter& w) { w.u8(payload[0]).u8(payload[4]).u8(payload[8]).u8(payload[12]); });
      break;
    case KVLIF_FM_SEARCH_ABORT:
      search_in_porgress = 0;
      pending_search = 1;
      BTA_FmSearchAbort();
      break;
    case KVLIF_FM_SET_RDS_MODE:
      // Stored before the operation runs, because the decoder's events and the result callback
      // consult these flags.
      btui_fm_cb.rds_on = payload[0];
      btui_fm_cb.af_on = payload[1];
      post_op(OP_RDS_MODE, [&](kvl::ByteWriter& w) { w.u8(payload[0]).u8(payload[1]); });
      break;
    case KVLIF_FM_SET_RDS_RBDS: op1(OP_RDS_TYPE); break;
    case KVLIF_FM_AUDIO_MODE: op1(OP_AUD_MODE); break;
    case KVLIF_FM_AUDIO_PATH:
      // The whole little-endian value is kept for the answer, while the operation carries its low
      // byte: a request for path 3 is carried out as 2 and answered as 3.
      save_audio_path = UINT32(payload[0] | payload[1] << 8 | payload[2] << 16 | UINT32(payload[3]) << 24);
      APPL_TRACE_DEBUG("BTAPP_FM: KVLIF_FM_AUDIO_PATH::audio_path: %d", save_audio_path);
      op1(OP_AUD_PATH);
      break;
    case KVLIF_FM_SCAN_STEP: op1(OP_SCAN_STEP); break;
    case KVLIF_FM_SET_REGION: op1(OP_REGION); break;
    case KVLIF_FM_CONFIGURE_DEEMPHASIS: op1(OP_DEEMPH); break;
    case KVLIF_FM_ESTIMATE_NFL: op1(OP_NFL); break;
    case KVLIF_FM_GET_AUDIO_QUALITY: op1(OP_AUD_QUALITY); break;
    case KVLIF_FM_CONFIGURE_SIGNAL_NOTIFICATION:
      post_op(OP_SIGNAL_NOTIF, [&](kvl::ByteWriter& w) { w.bytes(payload, 4); });
      break;
    case KVLIF_FM_SET_VOLUME:
      APPL_TRACE_DEBUG("BTAPP_FM: KVLIF_FM_SET_VOLUME: %d", payload[0] | payload[1] << 8);
      post_op(OP_VOLUME, [&](kvl::ByteWriter& w) { w.u8(payload[0]).u8(payload[1]); });
      break;
    default:
      APPL_TRACE_ERROR("BTAPP_FM: btapp_fm_on_rx_ctrl: UNKNOWN COMMAND (ID=%d) RECEIVED!", id);
      break;
  }
}

void btapp_fm_init() {
  stack_call_record("btapp_fm_init");
  int r = KVL_IF_ServerInit();
  APPL_TRACE_DEBUG("BTAPP_FM: Initialized IFS (res = %d)", r);
  btui_fm_cb.volume = 256;
  if (btui_cfg.fm_cfg_enabled) {
    // A setting of 0 keeps the built-in threshold.
    if (btui_cfg.fm_rssi_thresh_mode1) rssi_thresh_audio[1] = btui_cfg.fm_rssi_thresh_mode1;
    if (btui_cfg.fm_rssi_thresh)
      rssi_thresh_audio[0] = rssi_thresh_audio[2] = rssi_thresh_audio[3] = btui_cfg.fm_rssi_thresh;
  }
  int h = -1;
  r = KVL_IF_RegisterSubSystem(&h, SUB_FM, nullptr, kvlif_fm_ctrl_cb);
  if (r == KVL_IF_SUCCESS) kvl_if_fm_handle = UINT32(h);
  APPL_TRACE_DEBUG("BTAPP_FM: Registered IFS (res = %d)", r);
}

void btapp_fm_disable() {
  stack_call_record("btapp_fm_disable");
  // clear_state would reset the stage, so it is carried across it, unlike in the client's own
  // disable request.
  UINT8 stage = btui_fm_cb.stage;
  clear_state();
  btui_fm_cb.stage = stage;
  BTA_FmDisable();
  KVL_IF_UnregisterSubSystem(SUB_FM);
}

// Carries out one operation in the application task. Returns 1 when the message is left to the
// caller and 0 when it was freed here, as for OP_RDS_DATA; a caller must not touch it after a 0.
UINT8 BTAPP_FmHandleEvents(BT_HDR* p_msg) {
  stack_call_record("BTAPP_FmHandleEvents");
  // The cases below read far into p, so a buffer too small for the full structure is turned away.
  // The buffer's real size is tested, not the length in its header.
  if (GKI_get_buf_size(p_msg) < sizeof(tBTAPP_FM_OP)) {
    APPL_TRACE_WARNING("BTAPP_FmHandleEvents( layer_specific: 0x%x ) NOT handled!", p_msg->layer_specific);
    return 1;
  }
  auto* m = reinterpret_cast<tBTAPP_FM_OP*>(p_msg);
  const UINT8* p = m->p;
  // Used by tune and volume: bytes 0x7E 0x27 give 0x277E, which is 10110 or 101.1 MHz.
  UINT16 u16 = UINT16(p[0] | p[1] << 8);
  switch (p_msg->layer_specific) {
    case OP_TUNE: BTA_FmTuneFreq(u16); break;
    case OP_MUTE: BTA_FmMute(p[0]); break;
    case OP_SEARCH: do_search(p); break;
    case OP_RDS_MODE: btapp_fm_set_rds_mode(p[0], p[1]); break;
    case OP_RDS_TYPE: BTA_FmSetRdsRbds(p[0]); break;
    case OP_AUD_MODE: BTA_FmSetAudioMode(p[0]); break;
    case OP_AUD_PATH: {
      UINT8 path = p[0];
      if (path > 3) {
        APPL_TRACE_WARNING("BTUI_FM_SET_AUDIO_PATH_CMD:: unsupported path: %d!", path);
      } else if (path >= 1) {
        // Paths 1 to 3 all become 2; 0 stays off.
        path = 2;
      }
      // Nothing is sent to the receiver for an unsupported path or the one in force, so no result
      // would come back. One is made here, with status 0 from the zeroed record, and the client
      // still gets its answer.
      if (path > 3 || path == btapp_fm_plat_cb) {
        tBTA_FM_CBACK_DATA d{};
        d.value = btapp_fm_plat_cb;
        btui_fm_cback(BTA_FM_AUD_PATH_EVT, &d);
      } else {
        btapp_fm_plat_cb = path;
        BTA_FmConfigAudioPath(path);
      }
      break;
    }
    case OP_SCAN_STEP: BTA_FmSetScanStep(p[0]); break;
    case OP_REGION: BTA_FmSetRegion(p[0]); break;
    case OP_DEEMPH: BTA_FmConfigDeemphasis(p[0]); break;
    case OP_NFL: BTA_FmEstNoiseFloor(p[0]); break;
    case OP_AUD_QUALITY: BTA_FmReadAudioQuality(p[0]); break;
    case OP_SIGNAL_NOTIF: BTA_FmSetSignalNotifSetting(INT32(p[0] | p[1] << 8 | p[2] << 16 | UINT32(p[3]) << 24)); break;
    case OP_VOLUME:
      APPL_TRACE_DEBUG("btapp_fm_volume_control(volume: %d) on current_bta_path: %d", u16, btapp_fm_plat_cb);
      BTA_FmVolumeControl(u16);
      break;
    // The lengths from here on must match what the post_op calls wrote: 4 bytes for each u32le and
    // 1 for each u8. A field added there needs its length changed here, or the client gets a cut
    // result.
    case OP_R_ENABLE: send_result(KVLIF_FM_ENABLE, m, 4); break;
    case OP_R_DISABLE: send_result(KVLIF_FM_DISABLE, m, 4); break;
    case OP_R_AF_JMP: send_result(KVLIF_FM_AF_JMP_EVT, m, 12); break;
    case OP_R_TUNE: send_result(KVLIF_FM_TUNE, m, 12); break;
    case OP_R_SEARCH_CMPL: send_result(KVLIF_FM_SEARCH_CMPL_EVT, m, 12); break;
    case OP_R_SEARCH: send_result(KVLIF_FM_SEARCH, m, 8); break;
    case OP_R_AUD_MODE: send_result(KVLIF_FM_AUDIO_MODE, m, 8); break;
    case OP_R_RDS_UPD: send_result(KVLIF_FM_RDS_UPDATE, m, 77); break;
    case OP_R_AUD_QUALITY: send_result(KVLIF_FM_GET_AUDIO_QUALITY, m, 12); break;
    case OP_R_AUD_PATH: send_result(KVLIF_FM_AUDIO_PATH, m, 8); break;
    case OP_R_RDS_MODE: send_result(KVLIF_FM_SET_RDS_MODE, m, 6); break;
    case OP_R_DEEMPH: send_result(KVLIF_FM_CONFIGURE_DEEMPHASIS, m, 8); break;
    case OP_R_MUTE: send_result(KVLIF_FM_MUTE, m, 5); break;
    case OP_R_SCAN_STEP: send_result(KVLIF_FM_SCAN_STEP, m, 4); break;
    case OP_R_REGION: send_result(KVLIF_FM_SET_REGION, m, 8); break;
    case OP_R_NFL: {
      UINT32 nfl = UINT32(p[0] | p[1] << 8 | p[2] << 16 | UINT32(p[3]) << 24);
      APPL_TRACE_DEBUG("BTAPP_FM: BTUI_FM_SET_NFL_EVT > rssi = %d", nfl);
      const tBTAPP_FM_CLIENT_IF* c = g_if;
      // The noise floor goes out as a test command response first; if there is no such function or
      // it fails, it is sent as an ordinary SUB_FM result.
      if (!c->tst_fm_cmd_rsp || c->tst_fm_cmd_rsp(kvl_if_fm_handle, nfl) != 0) {
        APPL_TRACE_ERROR("BTAPP_FM: BTUI_FM_SET_NFL_EVT > an error occurred we try again on SUB_FM");
        send_result(KVLIF_FM_ESTIMATE_NFL, m, 4);
      }
      break;
    }
    case OP_R_RDS_TYPE: send_result(KVLIF_FM_SET_RDS_RBDS, m, 8); break;
    case OP_R_VOLUME: send_result(KVLIF_FM_SET_VOLUME_EVT, m, 8); break;
    case OP_RDS_DATA: {
      UINT16 n = UINT16(p[0] | p[1] << 8);
      // After the two length bytes p has room for 258; a greater length would read past it and
      // isn't decoded. The buffer is freed either way.
      if (n <= 258) BTA_FmRDSDecode(1, p + 2, n);
      GKI_freebuf(p_msg);
      return 0;
    }
    default:
      APPL_TRACE_WARNING("BTAPP_FmHandleEvents( layer_specific: 0x%x ) NOT handled!", p_msg->layer_specific);
      break;
  }
  return 1;
}
