// The FM transmitter's API (each call posts one request to the stack
// task), its state machine with the one-deep request queue, enable and
// disable with the shared controller, and the transaction timer.
#include <cstring>

#include "bta/fm/bta_fmtx_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_api.h"

const tBTA_FMTX_CFG bta_fmtx_cfg = {
    2000,     // enable_delay
    5000,     // notif_period
    1000,     // scan_delay
    0,        // region
    nullptr,  // p_tuning: none configured
    0x0001,   // rds_pi
    0,        // rds_pty
    12000,    // txn_timeout: beyond the 10 s interrupt wait
};
const tBTA_FMTX_CFG* p_bta_fmtx_cfg = &bta_fmtx_cfg;

const UINT16 BTA_FMTX_LOW_BOUND[3] = {8810, 7600, 8750};
const UINT16 BTA_FMTX_HIGH_BOUND[3] = {10790, 9000, 10800};
const UINT8 BTA_FMTX_BW[3] = {5, 10, 20};

tBTA_FMTX_CB bta_fmtx_cb;
tBTA_FMTX_CB* bta_fmtx_init_fm_cb = nullptr;

namespace {

const tBTA_SYS_REG bta_fmtx_reg = {bta_fmtx_hdl_event, nullptr};
// The client's callback, kept over the control block's reset so that an
// enable without one (the framework's recovery) reports to the same client.
tBTA_FMTX_CBACK* g_last_cback = nullptr;

size_t msg_size(const tBTA_FMTX_MSG* p) {
  return sizeof(tBTA_FMTX_MSG) + (p->hdr.event == BTA_FMTX_API_RDS_RAW_EVT ? p->u16 : 0);
}

tBTA_FMTX_MSG* new_msg(UINT16 event, UINT16 extra = 0) {
  auto* p = static_cast<tBTA_FMTX_MSG*>(GKI_getbuf(UINT16(sizeof(tBTA_FMTX_MSG) + extra)));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(*p));
  p->hdr.event = event;
  return p;
}

void post_u8(UINT16 event, UINT8 a, UINT8 b = 0) {
  if (tBTA_FMTX_MSG* p = new_msg(event)) {
    p->u8a = a;
    p->u8b = b;
    bta_sys_sendmsg(p);
  }
}

// Actions by number: 0 to 25 as the state table names them, 26 answers
// "ignored", 27 the transaction timer; kDrop means no local event.
constexpr UINT8 IGN = 26, TXN = 27, kDrop = 0xFF;
const tBTA_FMTX_ACTION bta_fmtx_action[] = {
    bta_fmtx_api_enable, bta_fmtx_enable,   bta_fmtx_disable,      bta_fmtx_vsc_cmpl,     bta_fmtx_int_cmpl,
    bta_fmtx_disable_cmpl, bta_fmtx_q_evt,  bta_fmtx_flag_tout,    bta_fmtx_proc_intp,    bta_fmtx_set_freq,
    bta_fmtx_do_cfg,     bta_fmtx_rds_init, bta_fmtx_rds_upd,      bta_fmtx_mute_act,     bta_fmtx_sch_chnl,
    bta_fmtx_power,      bta_fmtx_get_intf, bta_fmtx_raw_data,     bta_fmtx_enable_cont,  bta_fmtx_next_inq,
    bta_fmtx_intf_notif, bta_fmtx_read_rssi, bta_fmtx_scan_timer,  bta_fmtx_abort,        bta_fmtx_chirp,
    bta_fmtx_aud_detect, bta_fmtx_api_ignored, bta_fmtx_txn_tout,
};
enum : UINT8 {
  API_ENABLE, ENABLE, DISABLE, VSC_CMPL, INT_CMPL, DISABLE_CMPL, Q_EVT, FLAG_TOUT, PROC_INTP, SET_FREQ,
  DO_CFG, RDS_INIT, RDS_UPD, MUTE_ACT, SCH_CHNL, POWER, GET_INTF, RAW_DATA, ENABLE_CONT, NEXT_INQ,
  INTF_NOTIF, READ_RSSI, SCAN_TIMER, ABORT, CHIRP, AUD_DETECT,
};
struct tBTA_FMTX_ST_ENTRY {
  UINT8 action;
  UINT8 next;
};
constexpr UINT8 I = BTA_FMTX_IDLE_ST, A = BTA_FMTX_ACTIVE_ST, T = BTA_FMTX_TXPG_ST, Q = BTA_FMTX_QUEUE_ST;
constexpr tBTA_FMTX_ST_ENTRY D = {kDrop, 0};
// For each event (low byte of its code): IDLE, ACTIVE, TXPG, QUEUE. A
// request that cannot be held (chirp, raw data in QUEUE) is answered as
// ignored rather than dropped, so the client always hears of it.
const tBTA_FMTX_ST_ENTRY bta_fmtx_st_tbl[BTA_FMTX_NUM_EVT][BTA_FMTX_NUM_ST] = {
    /* API_ENABLE   */ {{API_ENABLE, A}, D, {IGN, T}, {IGN, Q}},
    /* API_DISABLE  */ {D, {DISABLE, T}, {Q_EVT, Q}, {IGN, Q}},
    /* API_PWR      */ {D, {POWER, T}, {IGN, T}, {IGN, Q}},
    /* API_SET_FREQ */ {D, {SET_FREQ, T}, {Q_EVT, Q}, {IGN, Q}},
    /* API_CFG      */ {D, {DO_CFG, T}, {IGN, T}, {IGN, Q}},
    /* API_MUTE     */ {D, {MUTE_ACT, T}, {IGN, T}, {IGN, Q}},
    /* API_INTF     */ {D, {GET_INTF, T}, {Q_EVT, Q}, {IGN, Q}},
    /* API_BCHNL    */ {D, {SCH_CHNL, T}, {Q_EVT, Q}, {IGN, Q}},
    /* API_RDS_INIT */ {D, {RDS_INIT, T}, {Q_EVT, Q}, {IGN, Q}},
    /* API_RDS_UPD  */ {D, {RDS_UPD, T}, {IGN, T}, {IGN, Q}},
    /* API_RDS_RAW  */ {D, {RAW_DATA, T}, {Q_EVT, Q}, {IGN, Q}},
    /* API_ABORT    */ {D, {ABORT, A}, {ABORT, T}, {ABORT, Q}},
    /* API_CHIRP    */ {D, {CHIRP, T}, {IGN, T}, {IGN, Q}},
    /* INT_ENABLE   */ {D, {ENABLE, T}, D, D},
    /* VSC_CMPL     */ {D, D, {VSC_CMPL, T}, {VSC_CMPL, Q}},
    /* INT_CMPL     */ {D, D, {INT_CMPL, A}, {NEXT_INQ, A}},
    /* INT_DISABLE  */ {D, {DISABLE_CMPL, I}, D, D},
    /* FLAG_TOUT    */ {D, D, {FLAG_TOUT, T}, {FLAG_TOUT, Q}},
    /* INTP         */ {D, D, {PROC_INTP, T}, {PROC_INTP, Q}},
    /* NOTF_TOUT    */ {D, {INTF_NOTIF, T}, {Q_EVT, Q}, {GET_INTF, Q}},
    /* ENABLE_TOUT  */ {D, D, {ENABLE_CONT, T}, D},
    /* SCAN_INTP    */ {D, D, {READ_RSSI, T}, {READ_RSSI, Q}},
    /* INT_SCAN     */ {D, {SCH_CHNL, T}, {Q_EVT, Q}, {SCAN_TIMER, Q}},
    /* AUD_INTP     */ {D, {AUD_DETECT, T}, D, D},
    /* TXN_TOUT     */ {D, D, {TXN, T}, {TXN, Q}},
};

const char* const kStateNames[] = {"BTA_FMTX_IDLE_ST", "BTA_FMTX_ACTIVE_ST", "BTA_FMTX_TXPG_ST",
                                   "BTA_FMTX_QUEUE_ST"};
const char* const kEvtNames[] = {
    "BTA_FMTX_API_ENABLE_EVT", "BTA_FMTX_API_DISABLE_EVT", "BTA_FMTX_API_PWR_EVT", "BTA_FMTX_API_SET_FREQ_EVT",
    "BTA_FMTX_API_CFG_EVT", "BTA_FMTX_API_MUTE_EVT", "BTA_FMTX_API_INTF_EVT", "BTA_FMTX_API_BCHNL_EVT",
    "BTA_FMTX_API_RDS_INIT_EVT", "BTA_FMTX_API_RDS_UPD_EVT", "BTA_FMTX_API_RDS_RAW_EVT", "BTA_FMTX_API_ABORT_EVT",
    nullptr, "BTA_FMTX_INT_ENABLE_EVT", "BTA_FMTX_VSC_CMPL_EVT", "BTA_FMTX_INT_CMPL_EVT", "BTA_FMTX_INT_DISABLE",
    "BTA_FMTX_FLAG_TOUT_EVT", "BTA_FMTX_INTP_EVT", "BTA_FMTX_NOTF_TOUT_EVT", "BTA_FMTX_ENABLE_TOUT_EVT",
    "BTA_FMTX_SCAN_INTP_EVT", "BTA_FMTX_INT_SCAN_EVT", nullptr, "BTA_FMTX_TXN_TOUT_EVT",
};

}  // namespace

const char* bta_fmtx_state_name(UINT8 st) {
  return st < BTA_FMTX_NUM_ST ? kStateNames[st] : "unknown FM state code";
}
const char* bta_fmtx_evt_name(UINT16 evt) {
  UINT16 i = UINT16(evt - BTA_FMTX_API_ENABLE_EVT);
  if (i >= BTA_FMTX_NUM_EVT || kEvtNames[i] == nullptr) return "unknown FM event code";
  return kEvtNames[i];
}

void bta_fmtx_sm_execute(tBTA_FMTX_CB* p_cb, UINT16 event, tBTA_FMTX_MSG* p_data) {
  UINT8 e = UINT8(event & 0xFF), s = p_cb->state;
  APPL_TRACE_DEBUG("BTA_FM Event Handler: State 0x%02x [%s], Event [%s]", s, bta_fmtx_state_name(s),
                   bta_fmtx_evt_name(event));
  if (e >= BTA_FMTX_NUM_EVT || s >= BTA_FMTX_NUM_ST) return;
  const tBTA_FMTX_ST_ENTRY& ent = bta_fmtx_st_tbl[e][s];
  if (ent.action == kDrop) return;
  APPL_TRACE_DEBUG("BTA FM FSM Debug: In State: %s - Event: %s - Local Event #%d\n", bta_fmtx_state_name(s),
                   bta_fmtx_evt_name(event), e + 1);
  p_cb->state = ent.next;
  // One transaction at a time, each on the transaction timer: it starts
  // when the module leaves ACTIVE for a transaction and stops when the
  // module is back in ACTIVE or IDLE. Enable starts it once the
  // controller is ready, however long powering it up takes.
  BOOLEAN busy_before = s == BTA_FMTX_TXPG_ST || s == BTA_FMTX_QUEUE_ST;
  if (!busy_before && ent.next == BTA_FMTX_TXPG_ST && event != BTA_FMTX_INT_ENABLE_EVT)
    bta_sys_start_timer(&p_cb->txn_timer, BTA_FMTX_TXN_TOUT_EVT, p_bta_fmtx_cfg->txn_timeout);
  bta_fmtx_action[ent.action](p_cb, p_data);
  if ((p_cb->state == BTA_FMTX_ACTIVE_ST || p_cb->state == BTA_FMTX_IDLE_ST) && p_cb->txn_timer.in_use)
    bta_sys_stop_timer(&p_cb->txn_timer);
  if (p_cb->state != s)
    APPL_TRACE_DEBUG("BTA_FM State Change: [%s] -> [%s] after Event [%s]", bta_fmtx_state_name(s),
                     bta_fmtx_state_name(p_cb->state), bta_fmtx_evt_name(event));
}

BOOLEAN bta_fmtx_hdl_event(BT_HDR* p_msg) {
  // Timer expiries arrive as a bare header: the actions see a whole,
  // zeroed request either way.
  if (GKI_get_buf_size(p_msg) < sizeof(tBTA_FMTX_MSG)) {
    tBTA_FMTX_MSG m{};
    m.hdr = *p_msg;
    bta_fmtx_sm_execute(&bta_fmtx_cb, p_msg->event, &m);
  } else {
    auto* m = reinterpret_cast<tBTA_FMTX_MSG*>(p_msg);
    // Raw data longer than its buffer is not read past the buffer.
    if (m->hdr.event == BTA_FMTX_API_RDS_RAW_EVT && GKI_get_buf_size(p_msg) < msg_size(m)) {
      APPL_TRACE_ERROR("bta_fmtx_hdl_event: RDS raw data of %d bytes in a short buffer", m->u16);
      return TRUE;
    }
    bta_fmtx_sm_execute(&bta_fmtx_cb, p_msg->event, m);
  }
  return TRUE;
}

void bta_fmtx_post_msg(UINT16 event, const tBTA_FMTX_MSG* p_msg) {
  size_t n = p_msg ? msg_size(p_msg) : sizeof(tBTA_FMTX_MSG);
  auto* p = static_cast<tBTA_FMTX_MSG*>(GKI_getbuf(UINT16(n)));
  if (p == nullptr) return;
  if (p_msg)
    std::memcpy(static_cast<void*>(p), p_msg, n);
  else
    std::memset(static_cast<void*>(p), 0, n);
  p->hdr.event = event;
  bta_sys_sendmsg(p);
}

// ---------------------------------------------------------------- API

void BTA_FmtxEnable(tBTA_FMTX_CBACK* p_cback) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_FMTX, &bta_fmtx_reg);
  GKI_sched_unlock();
  if (tBTA_FMTX_MSG* p = new_msg(BTA_FMTX_API_ENABLE_EVT)) {
    p->p_cback = p_cback;
    bta_sys_sendmsg(p);
  }
}
void BTA_FmtxDisable() { post_u8(BTA_FMTX_API_DISABLE_EVT, 0); }
void BTA_FmtxPower(UINT8 on) { post_u8(BTA_FMTX_API_PWR_EVT, on); }
void BTA_FmtxSetFreq(UINT16 freq) {
  if (tBTA_FMTX_MSG* p = new_msg(BTA_FMTX_API_SET_FREQ_EVT)) {
    p->u16 = freq;
    bta_sys_sendmsg(p);
  }
}
void BTA_FmtxConfig(UINT8 type, UINT8 value) { post_u8(BTA_FMTX_API_CFG_EVT, type, value); }
void BTA_FmtxMute(UINT8 mute) { post_u8(BTA_FMTX_API_MUTE_EVT, mute); }
void BTA_FmtxGetIntfNotif(UINT8 flags) { post_u8(BTA_FMTX_API_INTF_EVT, flags); }
void BTA_FmtxBestChnls(UINT8 count, UINT8 fast) { post_u8(BTA_FMTX_API_BCHNL_EVT, count, fast); }
void BTA_FmtxAbortChnlScan() { post_u8(BTA_FMTX_API_ABORT_EVT, 0); }

void BTA_FmtxRdsInit(UINT8 mode, const tBTA_FMTX_RDS_PARAMS* p_params) {
  if (tBTA_FMTX_MSG* p = new_msg(BTA_FMTX_API_RDS_INIT_EVT)) {
    p->u8a = mode;
    p->has_data = p_params != nullptr;
    if (p_params) p->d.rds = *p_params;
    bta_sys_sendmsg(p);
  }
}

void BTA_FmtxRdsAutoUpdate(UINT8 type, const tBTA_FMTX_RDS_UPD* p_data) {
  if (tBTA_FMTX_MSG* p = new_msg(BTA_FMTX_API_RDS_UPD_EVT)) {
    p->u8a = type;
    p->has_data = p_data != nullptr;
    if (p_data) p->d.upd = *p_data;
    bta_sys_sendmsg(p);
  }
}

void BTA_FmtxRdsRawData(UINT16 len, const UINT8* p_data) {
  if (p_data == nullptr) len = 0;
  tBTA_FMTX_MSG* p = sizeof(tBTA_FMTX_MSG) + size_t(len) <= 0xFFFF ? new_msg(BTA_FMTX_API_RDS_RAW_EVT, len) : nullptr;
  if (p == nullptr) {
    APPL_TRACE_ERROR("Can not allocate GKI buffer for RDS data len: %d", len);
    return;
  }
  p->u16 = len;
  p->has_data = len != 0;
  if (len) std::memcpy(p->raw(), p_data, len);
  bta_sys_sendmsg(p);
}

void BTA_FmtxAudioChirp(UINT8 type, const UINT16* p_tone) {
  if (tBTA_FMTX_MSG* p = new_msg(BTA_FMTX_API_CHIRP_EVT)) {
    p->u8a = type;
    p->has_data = p_tone != nullptr;
    if (p_tone) std::memcpy(p->d.tone, p_tone, sizeof(p->d.tone));
    bta_sys_sendmsg(p);
  }
}

// ---------------------------------------------------------------- actions

BTA_FMTX_ACT(bta_fmtx_api_enable) {
  APPL_TRACE_DEBUG("++bta_fmtx_api_enable() p_cb->enabled: %d", p_cb->enabled);
  if (p_cb->enabled) return;
  tBTA_FMTX_CBACK* cb = p_data->p_cback ? p_data->p_cback : g_last_cback;
  *p_cb = tBTA_FMTX_CB{};
  p_cb->state = BTA_FMTX_ACTIVE_ST;
  p_cb->enabled = TRUE;
  p_cb->op = BTA_FMTX_OP_NONE;
  p_cb->p_cback = g_last_cback = cb;
  bta_fmtx_sm_execute(p_cb, BTA_FMTX_INT_ENABLE_EVT, p_data);
}

BTA_FMTX_ACT(bta_fmtx_enable) {
  (void)p_data;
  if (bta_fmtx_init_fm_cb != nullptr) {
    APPL_TRACE_ERROR(" bta_fmtx_enable: ERROR, bta_fm_init_fm_cb is already used");
    return;
  }
  bta_fmtx_init_fm_cb = p_cb;
  BTM_RegisterForVSEvents(bta_fmtx_rcv_intrp_cback, TRUE);
  p_cb->op = BTA_FMTX_ENABLE_EVT;
  p_cb->region = p_bta_fmtx_cfg->region;
  bta_sys_hw_register(BTA_SYS_HW_FMTX, bta_fmtx_sys_hw_cback);
  bta_sys_hw_post(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_FMTX);
}

void bta_fmtx_sys_hw_cback(UINT8 event) {
  APPL_TRACE_DEBUG(" bta_dm_sys_hw_cback with event: %i", event);
  if (event != BTA_SYS_HW_ON_EVT) {
    APPL_TRACE_DEBUG(" --- ignored event");
    return;
  }
  APPL_TRACE_DEBUG(" bta_fm_sys_hw_cback: chip is ready");
  bta_sys_hw_unregister(BTA_SYS_HW_FMTX);
  tBTA_FMTX_CB* p_cb = bta_fmtx_init_fm_cb;
  bta_fmtx_init_fm_cb = nullptr;
  if (p_cb == nullptr) {
    APPL_TRACE_ERROR(" bta_fmtx_enable_cback: ERROR, no bta_fm_init_fm_cb ");
    return;
  }
  bta_fmtx_vnd_cmd_write_1b(0xAB, 1);
  bta_sys_start_timer(&p_cb->flag_timer, BTA_FMTX_ENABLE_TOUT_EVT, p_bta_fmtx_cfg->enable_delay);
  bta_sys_start_timer(&p_cb->txn_timer, BTA_FMTX_TXN_TOUT_EVT,
                      p_bta_fmtx_cfg->enable_delay + p_bta_fmtx_cfg->txn_timeout);
}

BTA_FMTX_ACT(bta_fmtx_disable_cmpl) {
  for (TIMER_LIST_ENT* t : {&p_cb->flag_timer, &p_cb->notif_timer, &p_cb->scan_timer, &p_cb->txn_timer})
    bta_sys_stop_timer(t);
  tBTA_FMTX_CBACK_DATA d{};
  d.status = p_data->u8a;  // the disable transaction's own result
  tBTA_FMTX_CBACK* cb = p_cb->p_cback;
  BTM_RegisterForVSEvents(bta_fmtx_rcv_intrp_cback, FALSE);
  if (cb) cb(BTA_FMTX_DISABLE_EVT, &d);
  bta_sys_hw_register(BTA_SYS_HW_FMTX, bta_fmtx_sys_hw_cback);
  bta_sys_hw_post(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_FMTX);
  *p_cb = tBTA_FMTX_CB{};
  p_cb->state = BTA_FMTX_IDLE_ST;
}

BTA_FMTX_ACT(bta_fmtx_q_evt) {
  const auto* b = reinterpret_cast<const UINT8*>(p_data);
  p_cb->queued.assign(b, b + msg_size(p_data));
}

BTA_FMTX_ACT(bta_fmtx_next_inq) {
  bta_fmtx_int_cmpl(p_cb, p_data);
  if (p_cb->queued.empty()) return;
  auto* q = reinterpret_cast<tBTA_FMTX_MSG*>(p_cb->queued.data());
  bta_fmtx_post_msg(q->hdr.event, q);
  p_cb->queued.clear();
}

BTA_FMTX_ACT(bta_fmtx_api_ignored) {
  // The callback event is the request's number, except for the chirp,
  // whose request comes after the abort's (which has no event).
  UINT8 evt = p_data->hdr.event == BTA_FMTX_API_CHIRP_EVT ? UINT8(BTA_FMTX_CHIRP_EVT) : UINT8(p_data->hdr.event & 0xFF);
  APPL_TRACE_DEBUG("bta_fmtx_api_ignored: %s in %s", bta_fmtx_evt_name(p_data->hdr.event),
                   bta_fmtx_state_name(p_cb->state));
  if (p_cb->p_cback == nullptr || p_data->hdr.event > BTA_FMTX_API_CHIRP_EVT) return;
  tBTA_FMTX_CBACK_DATA d{};
  d.status = BTA_FMTX_ERR_STATE;
  p_cb->p_cback(evt, &d);
}

// Register work that never finished (a completion or an interrupt that
// was lost and nothing else ended the wait): the transaction ends with
// an error and the module takes the next request.
BTA_FMTX_ACT(bta_fmtx_txn_tout) {
  (void)p_data;
  APPL_TRACE_ERROR("bta_fmtx_txn_tout: transaction 0x%02x did not finish, %d register commands outstanding",
                   p_cb->op, p_cb->cmd_count);
  bta_sys_stop_timer(&p_cb->flag_timer);
  p_cb->irq_wait = 0;
  p_cb->cmd_count = 0;
  if (p_cb->status < BTA_FMTX_ERR_REG) p_cb->status = BTA_FMTX_ERR_REG;
  bta_fmtx_mark_issued(p_cb);
  bta_fmtx_post_msg(BTA_FMTX_INT_CMPL_EVT, nullptr);
}
