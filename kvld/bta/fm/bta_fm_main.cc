// The FM receiver's API (each call posts one request to the stack task),
// its state machine and the one-message request queue.
#include <cstring>

#include "bta/fm/bta_fm_int.h"
#include "platform/log/kvl_trace.h"

// Turns API calls into fixed-size messages and runs them through a table-driven state machine. An
// API function fills a message, bta_sys_sendmsg delivers it, and bta_fm_hdl_event passes it to
// bta_fm_sm_execute, which finds the action and the next state by event and current state. While
// one operation runs, a further request may be stored in the single queue slot or answered with a
// busy status through the client callback. Once the running operation is over, bta_fm_next_inq
// posts the stored request again. State, queue slot and callback live together in bta_fm_cb, which
// an enable rebuilds from its defaults.
tBTA_FM_CFG bta_fm_cfg = {
    {{{23500, 44000, 0x40, 200},
      {23500, 44000, 0x00, 100},
      {12000, 26000, 0x00, 100},
      {1800, 44000, 0x40, 100},
      {12000, 44000, 0x40, 100}}},
    1000,   // poll_interval
    0,      // rds_read_timeout
    300,    // enable_delay
    8,      // rds_waterline
    30,     // max_preset
    0x4103, // the older chip without scan-step and search-boundary registers
    0x4104, // the older chip without the search-boundary register
    10000,  // reply_timeout: beyond the HCI layer's own command timeout
};
// The defaults are live settings, not constants: BTA_FmSetSignalNotifSetting writes a new poll
// interval through this pointer.
tBTA_FM_CFG* p_bta_fm_cfg = &bta_fm_cfg;
tBTA_FM_CB bta_fm_cb;
tBTA_FM_CB* bta_fm_init_fm_cb = nullptr;

namespace {

const tBTA_SYS_REG bta_fm_reg = {bta_fm_hdl_event, nullptr};

// Clears the whole request, so a field the caller leaves alone reads as zero or null in the
// action. When no buffer is to be had it returns null, and the callers then drop the request
// without telling the client.
tBTA_FM_MSG* new_msg(UINT16 event) {
  auto* p = static_cast<tBTA_FM_MSG*>(GKI_getbuf(sizeof(tBTA_FM_MSG)));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(*p));
  p->hdr.event = event;
  return p;
}

void post_u16(UINT16 event, UINT16 v) {
  if (tBTA_FM_MSG* p = new_msg(event)) {
    p->u16a = v;
    bta_sys_sendmsg(p);
  }
}

// Copies the condition itself, not its address, because the message is handled later, when the
// caller's structure may be gone. has_cond tells a missing condition from one whose fields are all
// zero.
void copy_cond(tBTA_FM_MSG* p, const tBTA_FM_RDS_COND* c) {
  p->has_cond = c != nullptr;
  if (c) p->cond = *c;
}

constexpr tBTA_FM_ACTION kNone = nullptr;
// Must differ from every real state number, since bta_fm_sm_execute compares the next state with
// it before storing anything.
constexpr UINT8 kIgn = 0xFF;
// A null action with a valid next state would still change the state; only kIgn in next makes an
// event leave no trace.
struct tBTA_FM_ST_ENTRY {
  tBTA_FM_ACTION action;
  UINT8 next;
};
// For each event (low byte of its code) and state: the action and the
// next state; kIgn means the state ignores the event.
const tBTA_FM_ST_ENTRY bta_fm_st_tbl[BTA_FM_NUM_EVT][BTA_FM_NUM_ST] = {
    /* 0x00 */ {{bta_fm_api_enable, BTA_FM_ACTIVE_ST}, {bta_fm_notify, BTA_FM_ACTIVE_ST}, {bta_fm_notify, BTA_FM_BUSY_ST}, {bta_fm_notify, BTA_FM_MAINT_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x01 */ {{kNone, kIgn}, {bta_fm_disable, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_q_evt, BTA_FM_SEARCH_ST}},
    /* 0x02 */ {{kNone, kIgn}, {bta_fm_read_rds, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x03 */ {{kNone, kIgn}, {bta_fm_scan_freq, BTA_FM_SEARCH_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x04 */ {{kNone, kIgn}, {bta_fm_tune_freq, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x05 */ {{kNone, kIgn}, {bta_fm_set_aud_mode, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x06 */ {{kNone, kIgn}, {bta_fm_mute_aud, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_q_evt, BTA_FM_SEARCH_ST}},
    /* 0x07 */ {{kNone, kIgn}, {bta_fm_set_step, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x08 */ {{kNone, kIgn}, {bta_fm_set_rds_mode, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x09 */ {{kNone, kIgn}, {bta_fm_set_audio_path, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x0A */ {{kNone, kIgn}, {bta_fm_live_update, BTA_FM_ACTIVE_ST}, {bta_fm_live_update, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_live_update, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_live_update, BTA_FM_SEARCH_ST}},
    /* 0x0B */ {{kNone, kIgn}, {bta_fm_set_deemphasis, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x0C */ {{kNone, kIgn}, {bta_fm_set_region, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x0D */ {{kNone, kIgn}, {bta_fm_do_nfe, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x0E */ {{kNone, kIgn}, {bta_fm_chg_rds_type, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x0F */ {{kNone, kIgn}, {bta_fm_cfg_blend_mute, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x10 */ {{kNone, kIgn}, {bta_volume_ctrl, BTA_FM_BUSY_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x11 */ {{kNone, kIgn}, {bta_fm_scan_freq, BTA_FM_SEARCH_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_notify, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_JUMP_ST}, {bta_fm_notify, BTA_FM_SEARCH_ST}},
    /* 0x12 */ {{kNone, kIgn}, {bta_fm_enable, BTA_FM_BUSY_ST}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}},
    /* 0x13 */ {{kNone, kIgn}, {kNone, kIgn}, {bta_fm_vsc_cmpl, BTA_FM_BUSY_ST}, {bta_fm_vsc_cmpl, BTA_FM_MAINT_ST}, {bta_fm_vsc_cmpl, BTA_FM_QUEUE_ST}, {bta_fm_vsc_cmpl, BTA_FM_JUMP_ST}, {bta_fm_vsc_cmpl, BTA_FM_SEARCH_ST}},
    /* 0x14 */ {{kNone, kIgn}, {bta_fm_disable_cmpl, BTA_FM_IDLE_ST}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}},
    /* 0x15 */ {{kNone, kIgn}, {kNone, kIgn}, {bta_fm_int_cmpl, BTA_FM_ACTIVE_ST}, {bta_fm_int_cmpl, BTA_FM_ACTIVE_ST}, {bta_fm_next_inq, BTA_FM_ACTIVE_ST}, {bta_fm_jump_cmpl, BTA_FM_JUMP_ST}, {bta_fm_int_cmpl, BTA_FM_SEARCH_ST}},
    /* 0x16 */ {{kNone, kIgn}, {kNone, kIgn}, {bta_fm_flag_tout, BTA_FM_BUSY_ST}, {bta_fm_flag_tout, BTA_FM_MAINT_ST}, {bta_fm_flag_tout, BTA_FM_QUEUE_ST}, {bta_fm_flag_tout, BTA_FM_JUMP_ST}, {bta_fm_flag_tout, BTA_FM_SEARCH_ST}},
    /* 0x17 */ {{kNone, kIgn}, {bta_fm_update_aud_data, BTA_FM_MAINT_ST}, {bta_fm_live_update, BTA_FM_BUSY_ST}, {bta_fm_live_update, BTA_FM_MAINT_ST}, {bta_fm_live_update, BTA_FM_QUEUE_ST}, {kNone, kIgn}, {kNone, kIgn}},
    /* 0x18 */ {{kNone, kIgn}, {bta_fm_read_rds, BTA_FM_MAINT_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {bta_fm_restart_rds_read_timer, BTA_FM_QUEUE_ST}, {kNone, kIgn}, {kNone, kIgn}},
    /* 0x19 */ {{kNone, kIgn}, {kNone, kIgn}, {bta_fm_cur_freq, BTA_FM_BUSY_ST}, {kNone, kIgn}, {bta_fm_cur_freq, BTA_FM_QUEUE_ST}, {bta_fm_cur_freq, BTA_FM_JUMP_ST}, {bta_fm_cur_freq, BTA_FM_SEARCH_ST}},
    /* 0x1A */ {{kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {bta_fm_scan_freq, BTA_FM_SEARCH_ST}},
    /* 0x1B */ {{kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {bta_fm_check_rds, BTA_FM_SEARCH_ST}},
    /* 0x1C */ {{kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {bta_fm_next_inq, BTA_FM_ACTIVE_ST}},
    /* 0x1D */ {{kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {bta_fm_af_abort, BTA_FM_JUMP_ST}, {bta_fm_abort, BTA_FM_SEARCH_ST}},
    /* 0x1E */ {{kNone, kIgn}, {bta_fm_find_af, BTA_FM_JUMP_ST}, {kNone, kIgn}, {bta_fm_q_evt, BTA_FM_QUEUE_ST}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}},
    /* 0x1F */ {{kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {bta_fm_af_jump, BTA_FM_JUMP_ST}, {kNone, kIgn}},
    /* 0x20 */ {{kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {bta_fm_find_af, BTA_FM_JUMP_ST}, {kNone, kIgn}},
    /* 0x21 */ {{kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {kNone, kIgn}, {bta_fm_next_inq, BTA_FM_ACTIVE_ST}, {kNone, kIgn}},
    /* 0x22 */ {{kNone, kIgn}, {kNone, kIgn}, {bta_fm_init_delay, BTA_FM_BUSY_ST}, {kNone, kIgn}, {bta_fm_init_delay, BTA_FM_QUEUE_ST}, {bta_fm_cur_freq, BTA_FM_JUMP_ST}, {kNone, kIgn}},
    /* 0x23 */ {{kNone, kIgn}, {bta_fm_proc_vse, BTA_FM_ACTIVE_ST}, {bta_fm_proc_vse, BTA_FM_BUSY_ST}, {bta_fm_proc_vse, BTA_FM_MAINT_ST}, {bta_fm_proc_vse, BTA_FM_QUEUE_ST}, {bta_fm_proc_vse, BTA_FM_JUMP_ST}, {bta_fm_proc_vse, BTA_FM_SEARCH_ST}},
    /* 0x24 */ {{kNone, kIgn}, {bta_fm_proc_vsc, BTA_FM_ACTIVE_ST}, {bta_fm_proc_vsc, BTA_FM_BUSY_ST}, {bta_fm_proc_vsc, BTA_FM_MAINT_ST}, {bta_fm_proc_vsc, BTA_FM_QUEUE_ST}, {bta_fm_proc_vsc, BTA_FM_JUMP_ST}, {bta_fm_proc_vsc, BTA_FM_SEARCH_ST}},
    /* 0x25 */ {{kNone, kIgn}, {kNone, kIgn}, {bta_fm_reply_tout, BTA_FM_BUSY_ST}, {bta_fm_reply_tout, BTA_FM_MAINT_ST}, {bta_fm_reply_tout, BTA_FM_QUEUE_ST}, {bta_fm_reply_tout, BTA_FM_JUMP_ST}, {bta_fm_reply_tout, BTA_FM_SEARCH_ST}},

};

// The order has to match the state numbers, which are also the column order of bta_fm_st_tbl.
const char* const kStateNames[] = {"IDLE", "ACTIVE", "BUSY", "MAINT", "QUEUE", "JUMP", "SEARCH"};

}  // namespace

const char* bta_fm_state_name(UINT8 st) { return st < BTA_FM_NUM_ST ? kStateNames[st] : "unknown FM state code"; }

// Looks up one cell and applies it. For example, a tune request in ACTIVE runs bta_fm_tune_freq
// and goes to BUSY; the same request in BUSY is handed to bta_fm_q_evt and goes to QUEUE; in QUEUE
// it is answered by bta_fm_notify and the state stays. Actions may call this function again, as
// bta_fm_api_enable does.
void bta_fm_sm_execute(tBTA_FM_CB* p_cb, UINT16 event, tBTA_FM_MSG* p_data) {
  UINT8 e = UINT8(event & 0xFF);
  UINT8 s = p_cb->state;
  // Both indexes are checked before the table is read, so an unknown event code or a state out of
  // range does nothing.
  if (e >= BTA_FM_NUM_EVT || s >= BTA_FM_NUM_ST) return;
  const tBTA_FM_ST_ENTRY& ent = bta_fm_st_tbl[e][s];
  APPL_TRACE_DEBUG("BTA FM FSM Debug: In State: %s - Event: 0x%04x", bta_fm_state_name(s), event);
  // This test has to come before the state is stored: kIgn written as a state would fail the range
  // check above for each later event, and the machine would stand still.
  if (ent.next == kIgn) return;
  // The next state is stored before the action runs, so that the action, or an event it executes
  // from inside, can move the machine on. Stored afterwards, it would overwrite the BUSY state
  // that the nested enable event sets during an enable.
  p_cb->state = ent.next;
  if (ent.action) ent.action(p_cb, p_data);
  // Compares with the state on entry, so a change made by a nested event shows up in this line as
  // well.
  if (p_cb->state != s)
    APPL_TRACE_DEBUG("BTA_FM State Change: [%s] -> [%s] after Event [0x%04x]", bta_fm_state_name(s),
                     bta_fm_state_name(p_cb->state), event);
}

BOOLEAN bta_fm_hdl_event(BT_HDR* p_msg) {
  // Timer expiries arrive as a bare header: the actions see a whole,
  // zeroed request either way.
  if (GKI_get_buf_size(p_msg) < sizeof(tBTA_FM_MSG)) {
    tBTA_FM_MSG m{};
    // Only the header is copied, because a buffer this small has no room for the rest of a
    // request; casting it would make the actions read past its end.
    m.hdr = *p_msg;
    bta_fm_sm_execute(&bta_fm_cb, p_msg->event, &m);
  } else {
    bta_fm_sm_execute(&bta_fm_cb, p_msg->event, reinterpret_cast<tBTA_FM_MSG*>(p_msg));
  }
  // In BTA, TRUE lets the dispatcher free the buffer after this return. An action that needs the
  // request later must therefore copy it, as bta_fm_q_evt does.
  return TRUE;
}

// Sends a copy of the given request, so the caller keeps its own and may reuse it at once;
// bta_fm_next_inq relies on this for the queue slot. A null p_msg gives a zeroed request that
// carries just the event.
void bta_fm_post_msg(UINT16 event, const tBTA_FM_MSG* p_msg) {
  auto* p = static_cast<tBTA_FM_MSG*>(GKI_getbuf(sizeof(tBTA_FM_MSG)));
  if (p == nullptr) return;
  if (p_msg)
    *p = *p_msg;
  else
    std::memset(p, 0, sizeof(*p));
  // Set after the copy, which brings along the event code of the source message.
  p->hdr.event = event;
  bta_sys_sendmsg(p);
}

// The completion goes through the message queue instead of being executed here, so the action that
// calls this finishes before the state machine sees the event.
void bta_fm_post_cmpl() { bta_fm_post_msg(BTA_FM_INT_CMPL_EVT, nullptr); }

// ---------------------------------------------------------------- API

void BTA_FmEnable(UINT8 func_mask, tBTA_FM_CBACK* p_cback, UINT8 app_id) {
  GKI_sched_lock();
  // The handler is registered before the enable request is posted, as the request needs it to
  // reach the state machine.
  bta_sys_register(BTA_ID_FM, &bta_fm_reg);
  GKI_sched_unlock();
  APPL_TRACE_API("BTA_FmEnable(0x%X)", func_mask);
  if (tBTA_FM_MSG* p = new_msg(BTA_FM_API_ENABLE_EVT)) {
    // The slots are a private agreement with bta_fm_api_enable, which reads the application id
    // from b[0] and the function mask from b[1]; change both places together.
    p->b[0] = app_id;
    p->p_cback = p_cback;
    p->b[1] = func_mask;
    bta_sys_sendmsg(p);
  }
}

// In ACTIVE the disable action runs at once. In BUSY, MAINT, QUEUE, JUMP and SEARCH the request
// goes to bta_fm_q_evt, which takes it even while a search is being aborted, provided the queue
// slot is free.
void BTA_FmDisable() {
  bta_sys_deregister(BTA_ID_FM);
  if (tBTA_FM_MSG* p = new_msg(BTA_FM_API_DISABLE_EVT)) bta_sys_sendmsg(p);
  BTA_FMclearMargin();
}

void BTA_FmReadRDS() {
  if (tBTA_FM_MSG* p = new_msg(BTA_FM_API_READ_RDS_EVT)) bta_sys_sendmsg(p);
}

void BTA_FmSearchFreq(UINT8 scn_mode, UINT8 rssi_thresh, const tBTA_FM_RDS_COND* p_rds_cond) {
  APPL_TRACE_API("BTA_FmSearchFreq scn_mode(%d), rssi_thresh(%d)", scn_mode, rssi_thresh);
  if (tBTA_FM_MSG* p = new_msg(BTA_FM_API_SFREQ_EVT)) {
    // Here b[0] is the scan mode and b[1] the threshold, while BTA_FmComboSearch puts the
    // threshold in b[0]. Both requests end in bta_fm_scan_freq, so the event code decides how the
    // bytes are to be read.
    p->b[0] = scn_mode;
    p->b[1] = rssi_thresh;
    copy_cond(p, p_rds_cond);
    bta_sys_sendmsg(p);
  }
  BTA_FMclearMargin();
}

void BTA_FmTuneFreq(UINT16 freq) {
  APPL_TRACE_API("BTA_FmTuneFreq freq(%d)", freq);
  post_u16(BTA_FM_API_TFREQ_EVT, freq);
  BTA_FMclearMargin();
}

void BTA_FmSetAudioMode(UINT8 audio_mode) { post_u16(BTA_FM_API_AUD_MODE_EVT, audio_mode); }
// Along with disable, this is a request that a running search queues; other settings, such as
// region or volume, are refused with busy in that state.
void BTA_FmMute(BOOLEAN turn_on) { post_u16(BTA_FM_API_MUTE_EVT, turn_on ? 1 : 0); }
void BTA_FmSetScanStep(UINT8 step) { post_u16(BTA_FM_API_SCANSTEP_EVT, step); }

void BTA_FmSetRDSMode(BOOLEAN rds_on, BOOLEAN af_on, const tBTA_FM_AF_PARAM* p_af) {
  APPL_TRACE_API("BTA_FmSetRDSMode rds_on(%d), af_on(%d)", rds_on, af_on);
  if (tBTA_FM_MSG* p = new_msg(BTA_FM_API_RDS_MODE_EVT)) {
    p->b[0] = rds_on;
    p->b[1] = af_on;
    // Without AF parameters the message keeps the zeroes from new_msg.
    if (p_af) p->af = *p_af;
    bta_sys_sendmsg(p);
  }
}

void BTA_FmConfigAudioPath(UINT8 audio_path) { post_u16(BTA_FM_API_AUD_PATH_EVT, audio_path); }
// Handled by bta_fm_live_update even in BUSY, QUEUE and SEARCH, without waiting for the running
// operation; in MAINT and JUMP it is queued.
void BTA_FmReadAudioQuality(BOOLEAN turn_on) { post_u16(BTA_FM_API_AUD_DATA_EVT, turn_on ? 1 : 0); }
void BTA_FmConfigDeemphasis(UINT8 time_const) { post_u16(BTA_FM_API_DEEMPHA_EVT, time_const); }
void BTA_FmSetRegion(UINT8 region) { post_u16(BTA_FM_API_SET_REG_EVT, region); }
void BTA_FmEstNoiseFloor(UINT8 level) { post_u16(BTA_FM_API_NFE_EVT, level); }
void BTA_FmSetRdsRbds(UINT8 rds_rbds) { post_u16(BTA_FM_API_RDS_TYPE_EVT, rds_rbds); }

// p_params must point to at least 8 bytes; those at odd positions are logged as signed values. The
// result 1 means that the pointer was accepted, not that the settings have been applied.
UINT8 BTA_FmConfigBlendSoftMuteParams(const UINT8* p_params) {
  if (p_params == nullptr) return 0;
  APPL_TRACE_API("BTA_FmConfigBlendSoftMuteParams");
  APPL_TRACE_API("%d,%d,%d,%d", p_params[0], INT8(p_params[1]), p_params[2], INT8(p_params[3]));
  APPL_TRACE_API("%d,%d,%d,%d", p_params[4], INT8(p_params[5]), p_params[6], INT8(p_params[7]));
  if (tBTA_FM_MSG* p = new_msg(BTA_FM_API_BLEND_MUTE_EVT)) {
    std::memcpy(p->blend, p_params, 8);
    bta_sys_sendmsg(p);
  }
  return 1;
}

void BTA_FmVolumeControl(UINT16 vol) {
  APPL_TRACE_API("BTA_FmVolumeControl vol:%d)", vol);
  post_u16(BTA_FM_API_VOLUME_EVT, vol);
}

void BTA_FmComboSearch(UINT16 s_freq, UINT16 e_freq, UINT8 rssi, UINT8 dir, UINT8 scn_method,
                       BOOLEAN multi_ch, const tBTA_FM_RDS_COND* p_rds_cond) {
  APPL_TRACE_API("BTA_FmComboSearch s_freq(%d), e_freq(%d), rssi(%d), dir(%d), scn_method(%d), multi_ch(%d)",
                 s_freq, e_freq, rssi, dir, scn_method, multi_ch);
  if (tBTA_FM_MSG* p = new_msg(BTA_FM_API_COMBO_SFREQ_EVT)) {
    p->u16a = s_freq;
    p->u16b = e_freq;
    p->b[0] = rssi;
    p->b[1] = dir;
    p->b[2] = scn_method;
    p->b[3] = multi_ch;
    copy_cond(p, p_rds_cond);
    bta_sys_sendmsg(p);
  }
  BTA_FMclearMargin();
}

// The state table heeds this in SEARCH and in JUMP, where it stops the frequency jump; in the
// other states it is ignored, so a late abort does no harm.
void BTA_FmSearchAbort() {
  if (tBTA_FM_MSG* p = new_msg(BTA_FM_API_ABORT_EVT)) bta_sys_sendmsg(p);
}

// Changes the configuration directly and posts no request. Zero and negative intervals are
// refused, and the old interval then stays.
UINT8 BTA_FmSetSignalNotifSetting(INT32 poll_interval) {
  APPL_TRACE_API("BTA_FmSetSignalNotifSetting poll_interval(%d)", poll_interval);
  if (poll_interval <= 0) return BTA_FM_ERR_BAD_PARAM;
  p_bta_fm_cfg->poll_interval = poll_interval;
  return BTA_FM_OK;
}

// Writes the control block directly and posts no request. An enable that takes effect later
// rebuilds that block, so criteria have to be set after it.
UINT8 BTA_FmSetSchCriteria(UINT8 type, const UINT8* p_value) {
  UINT8 status = BTA_FM_OK;
  // The byte is taken as signed: 0xFB is -5 and passes, 31 passes, 32 is refused. A refused value
  // of type 1 falls through to the error branch.
  if (p_value != nullptr && type == 1 && INT8(*p_value) < 32) {
    bta_fm_cb.snr_crit = INT8(*p_value);
  } else if (p_value != nullptr && type == 2) {
    bta_fm_cb.cos_crit = *p_value;
    // A flag of its own marks the criterion as set, because any byte, 0 included, is accepted as
    // the value.
    bta_fm_cb.cos_set = 1;
  } else {
    APPL_TRACE_ERROR("Illegal Search Criteria type : 0x%02x snr = %d", type, p_value ? *p_value : 255);
    status = BTA_FM_ERR_BAD_PARAM;
  }
  APPL_TRACE_API("BTA_FmSetSchCriteria: status(%d) criteria_type(%d), SNR/COS(%d)", status, type,
                 p_value ? *p_value : 255);
  return status;
}

// ---------------------------------------------------------------- queue

BTA_FM_ACT(bta_fm_api_enable) {
  if (p_cb->enabled) return;
  *p_cb = tBTA_FM_CB{};
  // The reset above has also wiped the state that bta_fm_sm_execute had just stored. It must be
  // ACTIVE again before the nested event below, which the table ignores in the other states.
  p_cb->state = BTA_FM_ACTIVE_ST;
  p_cb->enabled = 1;
  if (p_data->p_cback) p_cb->p_cback = p_data->p_cback;
  // A zero mask or application id leaves the default of a fresh control block in place.
  if (p_data->b[1]) p_cb->func_mask = p_data->b[1];
  if (p_data->b[0]) p_cb->app_id = p_data->b[0];
  bta_fm_sm_execute(p_cb, BTA_FM_INT_ENABLE_EVT, p_data);
}

// One request waits while another runs. A queued request is never replaced
// silently: a second one is refused with busy, and a queued disable stays.
BTA_FM_ACT(bta_fm_q_evt) {
  if (p_cb->queued) {
    APPL_TRACE_ERROR("queue event: in progress of aborting -pending_evt:%d, sch_abort:%d", p_cb->pending_evt,
                     p_cb->sch_abort);
    bta_fm_notify(p_cb, p_data);
    return;
  }
  // While a search is being aborted, a disable is the one request that may still take the slot.
  if (p_cb->sch_abort && p_data->hdr.event != BTA_FM_API_DISABLE_EVT) {
    APPL_TRACE_ERROR("queue event: in progress of aborting -pending_evt:%d, sch_abort:%d", p_cb->pending_evt,
                     p_cb->sch_abort);
    bta_fm_notify(p_cb, p_data);
    return;
  }
  // The request is stored before an abort is started below, so that whatever ends the operation
  // finds it waiting.
  p_cb->queued_msg = *p_data;
  p_cb->queued = 1;
  // The top bit of pending_evt is masked off, so the comparisons hold whether or not it is set.
  UINT8 op = UINT8(p_cb->pending_evt & 0x7F);
  // A disable does not wait for a search to run its course but aborts it. A frequency jump gives
  // way to any queued request: a tune in JUMP is stored here, the jump is aborted, and
  // bta_fm_next_inq later posts the tune.
  if (op == BTA_FM_SEARCH_EVT && p_data->hdr.event == BTA_FM_API_DISABLE_EVT && !p_cb->sch_abort)
    bta_fm_abort(p_cb, p_data);
  else if (op == BTA_FM_AF_JMP_EVT)
    bta_fm_af_abort(p_cb, p_data);
}

BTA_FM_ACT(bta_fm_next_inq) {
  // Unless a frequency jump is pending, the running operation is first closed the normal way.
  if ((p_cb->pending_evt & 0x7F) != BTA_FM_AF_JMP_EVT) bta_fm_int_cmpl(p_cb, p_data);
  if (!p_cb->queued) return;
  // The table has already moved the machine to ACTIVE, where the request can start. It is posted,
  // not executed here, and it is dropped if the receiver is no longer enabled.
  if (p_cb->enabled) bta_fm_post_msg(p_cb->queued_msg.hdr.event, &p_cb->queued_msg);
  p_cb->queued = 0;
}

BTA_FM_ACT(bta_fm_notify) {
  // Internal events have codes above the last API request and get no answer, since no client call
  // waits for them.
  if (p_cb->p_cback == nullptr || p_data == nullptr || p_data->hdr.event > BTA_FM_API_COMBO_SFREQ_EVT) return;
  // The low byte of the request doubles as the callback event, so the two numberings must stay in
  // step. The combined search is the exception and is answered as a completed search.
  UINT8 evt = UINT8(p_data->hdr.event & 0xFF);
  if (p_data->hdr.event == BTA_FM_API_COMBO_SFREQ_EVT) evt = BTA_FM_SEARCH_CMPL_EVT;
  tBTA_FM_CBACK_DATA d{};
  d.status = BTA_FM_ERR_BUSY;
  // A refused tune echoes the frequency asked for. Otherwise the current one is reported: cur_freq
  // counts kHz above 64 MHz, so 23500 gives (23500 + 64000) / 10 = 8750, which is 87.50 MHz in
  // steps of 10 kHz. The sum is formed in int and does not overflow 16 bits.
  d.u16 = p_data->hdr.event == BTA_FM_API_TFREQ_EVT ? p_data->u16a : UINT16((p_cb->cur_freq + 64000) / 10);
  p_cb->p_cback(evt, &d);
}
