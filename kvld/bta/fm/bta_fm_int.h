// The FM receiver module's inside: its events, request messages, control
// block, configuration, the register-command ring and the actions of its
// state machine. Everything here runs in the stack task.
#pragma once

#include <array>

#include "bta/fm/bta_fm_api.h"
#include "bta/sys/bta_sys.h"

enum : UINT16 {
  BTA_FM_API_ENABLE_EVT = 0x1F00,
  BTA_FM_API_DISABLE_EVT,
  BTA_FM_API_READ_RDS_EVT,
  BTA_FM_API_SFREQ_EVT,
  BTA_FM_API_TFREQ_EVT,
  BTA_FM_API_AUD_MODE_EVT,
  BTA_FM_API_MUTE_EVT,
  BTA_FM_API_SCANSTEP_EVT,
  BTA_FM_API_RDS_MODE_EVT,
  BTA_FM_API_AUD_PATH_EVT,
  BTA_FM_API_AUD_DATA_EVT,
  BTA_FM_API_DEEMPHA_EVT,
  BTA_FM_API_SET_REG_EVT,
  BTA_FM_API_NFE_EVT,
  BTA_FM_API_RDS_TYPE_EVT,
  BTA_FM_API_BLEND_MUTE_EVT,
  BTA_FM_API_VOLUME_EVT,
  BTA_FM_API_COMBO_SFREQ_EVT,
  BTA_FM_INT_ENABLE_EVT,
  BTA_FM_VSC_CMPL_EVT,
  BTA_FM_INT_DISABLE_EVT,
  BTA_FM_INT_CMPL_EVT,
  BTA_FM_RDS_FLAG_TOUT_EVT,
  BTA_FM_UPD_TOUT_EVT,
  BTA_FM_RDS_READ_TOUT_EVT,
  BTA_FM_INTRP_EVT,
  BTA_FM_RDS_CHK_TOUT_EVT,
  BTA_FM_RDS_SCAN_EVT,
  BTA_FM_SCAN_CMPL,
  BTA_FM_API_ABORT_EVT,
  BTA_FM_INT_AF_JUMP_EVT,
  BTA_FM_AUD_PAUSE_EVT,
  BTA_FM_AF_NEXT_ATMP_EVT,
  BTA_FM_AF_JUMP_CMPL_EVT,
  BTA_FM_ENABLE_TOUT_EVT,
  BTA_FM_VSE_EVT,
  BTA_FM_VSC_EVT,
  BTA_FM_OP_TOUT_EVT,  // the transaction timer of an operation whose replies stopped
  BTA_FM_NUM_EVT = BTA_FM_OP_TOUT_EVT - BTA_FM_API_ENABLE_EVT + 1,
};

enum : UINT8 {
  BTA_FM_IDLE_ST,
  BTA_FM_ACTIVE_ST,
  BTA_FM_BUSY_ST,
  BTA_FM_MAINT_ST,
  BTA_FM_QUEUE_ST,
  BTA_FM_JUMP_ST,
  BTA_FM_SEARCH_ST,
  BTA_FM_NUM_ST,
};

// Every request message has this one shape, so a queued copy is the whole
// request by value (a search condition included: no pointer into itself).
struct tBTA_FM_MSG {
  BT_HDR hdr;
  UINT16 u16a;  // frequency, start frequency, volume, step, mode, path, region ...
  UINT16 u16b;  // end frequency of a combo search
  UINT8 b[6];   // enable: app_id, func_mask; search: mode/rssi/dir/method/multi_ch; rds mode: rds_on, af_on
  tBTA_FM_CBACK* p_cback;
  BOOLEAN has_cond;
  tBTA_FM_RDS_COND cond;
  tBTA_FM_AF_PARAM af;
  UINT8 blend[8];
  // A register reply: its parameters copied.
  UINT16 vsc_len;
  UINT8 vsc[64];
};

struct tBTA_FM_REGION_CFG {
  UINT16 low, high;  // kHz above 64 MHz
  UINT8 deemphasis;
  UINT8 step;  // kHz
};
struct tBTA_FM_CFG {
  std::array<tBTA_FM_REGION_CFG, 5> region;
  INT32 poll_interval;
  INT32 rds_read_timeout;
  INT32 enable_delay;
  UINT8 rds_waterline;
  UINT8 max_preset;
  // LMP subversions of the older chips: the first lacks the search
  // boundary and scan step registers, the second the search boundary.
  UINT16 old_chip_no_step;
  UINT16 old_chip_no_boundary;
  // Time an operation may wait for one register reply before it fails.
  INT32 reply_timeout;
};
extern tBTA_FM_CFG bta_fm_cfg;
extern tBTA_FM_CFG* p_bta_fm_cfg;

// One register command of the ring.
struct tBTA_FM_VCMD {
  UINT32 data;
  UINT8 reg;
  UINT8 ctl;  // bit 0 read, bit 3 check, bits 4-6 length, bit 7 last
};
#define BTA_FM_VCMD_MAX 15
#define BTA_FM_CTL_READ 0x01
#define BTA_FM_CTL_CHECK 0x08
#define BTA_FM_CTL_LAST 0x80

struct tBTA_FM_CB {
  // AF following.
  UINT8 af_status;
  UINT16 pi_code;
  UINT16 af_num;
  UINT8 af_type[26];
  UINT16 af_freq[BTA_FM_AF_MAX];
  UINT16 af_left;
  UINT16 last_oshi_idx, last_rssi_idx;
  UINT32 filtered_rssi, filtered_snr;
  UINT8 snr_valid, af_rssi_thresh, af_snr_thresh, below_cnt, af_cmpl, snr_tolerance;
  UINT32 filtered_ber;
  TIMER_LIST_ENT af_timer;

  UINT8 blend_mute[8];
  UINT16 cur_freq;
  UINT8 func_mask;
  tBTA_FM_CBACK* p_cback;
  UINT8 state, status, app_id;
  UINT8 pending_evt;
  UINT8 rssi, pcm_reg;
  UINT16 aud_ctrl;
  UINT8 flags;
  UINT8 enabled;
  UINT16 chip_ver;
  UINT8 op_flags;
  UINT8 region;
  UINT16 intr_mask;
  UINT8 rds_mode;
  UINT8 rds_sch, rds_sch_type, rds_sch_value;
  UINT8 sch_mode, sch_method, sch_abort, scan_step, step_state;
  UINT16 pass_start;
  UINT16 dual_freq[2];
  UINT16 sch_freq;
  UINT8 sch_status, sch_rssi;
  UINT16 sch_offset_freq;
  UINT8 combo_sch;
  UINT16 combo_start, combo_end;
  UINT8 multi_ch;
  UINT8 rssi_thresh;
  INT8 snr_crit;
  UINT8 cos_crit, cos_set, nfloor;
  INT8 snr;
  // The register-command ring: count tells a full ring from an empty one,
  // so all 15 commands of one operation are kept.
  std::array<tBTA_FM_VCMD, BTA_FM_VCMD_MAX> vcmd_q;
  UINT8 vcmd_tail, vcmd_head, vcmd_next, vcmd_count, vcmd_sent;
  tBTA_FM_MSG queued_msg;
  UINT8 queued;
  UINT8 aud_mode, aud_stereo, aud_path;
  UINT16 volume;
  TIMER_LIST_ENT op_timer, poll_timer, rds_timer, reply_timer;
  UINT8 af_muted;
};
extern tBTA_FM_CB bta_fm_cb;
extern tBTA_FM_CB* bta_fm_init_fm_cb;

// op_flags
#define BTA_FM_OP_FLAGS_READ 0x01
#define BTA_FM_OP_TUNING 0x02
#define BTA_FM_OP_SCH_OUT 0x04
// flags
#define BTA_FM_FLAG_AUD_DATA 0x01
#define BTA_FM_FLAG_AF 0x02
#define BTA_FM_FLAG_TUNED 0x10

BOOLEAN bta_fm_hdl_event(BT_HDR* p_msg);
void bta_fm_sm_execute(tBTA_FM_CB* p_cb, UINT16 event, tBTA_FM_MSG* p_data);
const char* bta_fm_state_name(UINT8 st);
void bta_fm_post_msg(UINT16 event, const tBTA_FM_MSG* p_msg);
void bta_fm_post_cmpl();

// Register commands and the transport.
void bta_fm_vnd_cmd_write_1b(UINT8 reg, UINT8 value, UINT8 ctl_flags);
void bta_fm_vnd_cmd_write_2b(UINT8 reg, UINT16 value, UINT8 ctl_flags);
void bta_fm_vnd_cmd_read(UINT8 reg, UINT8 ctl_flags, UINT8 count);
void bta_fm_write_search_boundary(UINT16 high, UINT16 low, UINT8 ctl_flags);
BOOLEAN bta_fm_vcmd_enq(UINT8 reg, UINT32 data, UINT8 ctl);
BOOLEAN bta_fm_vcmd_empty();
BOOLEAN bta_fm_vcmd_no_pending();
void bta_fm_set_mask(UINT16 mask, UINT8 ctl_flags, UINT16 timer_event, INT32 timeout);
void bta_fm_get_chipversion();
const char* bta_fm_dbg_reg_code(UINT8 reg);
UINT8 bta_fm_cal_thresh(UINT8 rssi, UINT8 nfloor, UINT8 aud_mode);
void bta_fm_rcv_intrp_cback(UINT8 len, UINT8* p);
void bta_fm_check_intp_evt(UINT16 flags);
void bta_fm_check_reg_param(UINT8 reg, const UINT8* p_reply, UINT16 length);
BOOLEAN bta_fm_old_chip();
BOOLEAN bta_fm_no_step_chip();

// Actions.
typedef void (*tBTA_FM_ACTION)(tBTA_FM_CB* p_cb, tBTA_FM_MSG* p_data);
#define BTA_FM_ACT(name) void name(tBTA_FM_CB* p_cb, tBTA_FM_MSG* p_data)
BTA_FM_ACT(bta_fm_enable);
BTA_FM_ACT(bta_fm_disable);
BTA_FM_ACT(bta_fm_scan_freq);
BTA_FM_ACT(bta_fm_tune_freq);
BTA_FM_ACT(bta_fm_abort);
BTA_FM_ACT(bta_fm_read_rds);
BTA_FM_ACT(bta_fm_vsc_cmpl);
BTA_FM_ACT(bta_fm_disable_cmpl);
BTA_FM_ACT(bta_fm_set_rds_mode);
BTA_FM_ACT(bta_fm_set_aud_mode);
BTA_FM_ACT(bta_fm_set_audio_path);
BTA_FM_ACT(bta_fm_update_aud_data);
BTA_FM_ACT(bta_fm_flag_tout);
BTA_FM_ACT(bta_fm_live_update);
BTA_FM_ACT(bta_fm_int_cmpl);
BTA_FM_ACT(bta_fm_set_deemphasis);
BTA_FM_ACT(bta_fm_q_evt);
BTA_FM_ACT(bta_fm_next_inq);
BTA_FM_ACT(bta_fm_cur_freq);
BTA_FM_ACT(bta_fm_check_rds);
BTA_FM_ACT(bta_fm_mute_aud);
BTA_FM_ACT(bta_fm_find_af);
BTA_FM_ACT(bta_fm_af_jump);
BTA_FM_ACT(bta_fm_jump_cmpl);
BTA_FM_ACT(bta_fm_af_abort);
BTA_FM_ACT(bta_fm_set_step);
BTA_FM_ACT(bta_fm_api_enable);
BTA_FM_ACT(bta_fm_init_delay);
BTA_FM_ACT(bta_fm_set_region);
BTA_FM_ACT(bta_fm_do_nfe);
BTA_FM_ACT(bta_fm_chg_rds_type);
BTA_FM_ACT(bta_fm_proc_vse);
BTA_FM_ACT(bta_fm_proc_vsc);
BTA_FM_ACT(bta_fm_cfg_blend_mute);
BTA_FM_ACT(bta_volume_ctrl);
BTA_FM_ACT(bta_fm_notify);
BTA_FM_ACT(bta_fm_restart_rds_read_timer);
BTA_FM_ACT(bta_fm_reply_tout);

void bta_fm_rds_on(tBTA_FM_CB* p_cb, BOOLEAN on);
void bta_fm_update_maint(tBTA_FM_CB* p_cb, BOOLEAN rewrite_mask);
void bta_fm_sch_tune_op(tBTA_FM_CB* p_cb, UINT8 cmd, UINT16 freq);
void bta_fm_decode_station(tBTA_FM_CB* p_cb, const UINT8* p, UINT16 len);
UINT8 bta_fm_start_nfe(const UINT8* p_samples, UINT16 count);
void bta_fm_proc_sch_evt(tBTA_FM_CB* p_cb);
void bta_fm_reset_af_filters(tBTA_FM_CB* p_cb);

// AF following.
void bta_fm_af_switch(tBTA_FM_CB* p_cb, BOOLEAN on, const tBTA_FM_AF_PARAM* p_af);
BOOLEAN bta_fm_af_jump_decision(tBTA_FM_CB* p_cb, UINT8 rssi, INT8 snr);
BOOLEAN bta_fm_filter_signal(tBTA_FM_CB* p_cb, UINT8 rssi, INT8 snr);
BOOLEAN bta_fm_af_ber_jump(tBTA_FM_CB* p_cb, const UINT8* p_blks, UINT16 len);
void bta_fm_rank_af_list(tBTA_FM_CB* p_cb);
void bta_fm_af_w4_pause(tBTA_FM_CB* p_cb, UINT16 pi_code);
extern INT32 AF_MARGIN_CNT, AF_MARGIN_CNT_1ST_FAIL, AF_MARGIN_CNT_2ND_FAIL;
extern UINT8 af_margin, af_margin_disable_inAFFailure;
extern INT32 af_margin_counter, af_fail_counter;

// Call-outs (the RDS decoder lives in the application task).
UINT8 bta_fm_co_rds_data(const UINT8* p_data, UINT16 size);
UINT8 bta_fm_co_init(UINT8 rbds);
UINT8 bta_fm_co_close();
UINT8 bta_fm_co_reset_rds_engine();
