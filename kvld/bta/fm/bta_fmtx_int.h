// The FM transmitter module's inside: its events, the request message,
// the control block, the configuration, register access and the actions
// of its state machine. Everything here runs in the stack task.
#pragma once

#include <array>
#include <vector>

#include "bta/fm/bta_fmtx_api.h"
#include "bta/sys/bta_sys.h"

enum : UINT16 {
  BTA_FMTX_API_ENABLE_EVT = 0x2000,
  BTA_FMTX_API_DISABLE_EVT,
  BTA_FMTX_API_PWR_EVT,
  BTA_FMTX_API_SET_FREQ_EVT,
  BTA_FMTX_API_CFG_EVT,
  BTA_FMTX_API_MUTE_EVT,
  BTA_FMTX_API_INTF_EVT,
  BTA_FMTX_API_BCHNL_EVT,
  BTA_FMTX_API_RDS_INIT_EVT,
  BTA_FMTX_API_RDS_UPD_EVT,
  BTA_FMTX_API_RDS_RAW_EVT,
  BTA_FMTX_API_ABORT_EVT,
  BTA_FMTX_API_CHIRP_EVT,
  BTA_FMTX_INT_ENABLE_EVT,
  BTA_FMTX_VSC_CMPL_EVT,
  BTA_FMTX_INT_CMPL_EVT,
  BTA_FMTX_INT_DISABLE,
  BTA_FMTX_FLAG_TOUT_EVT,
  BTA_FMTX_INTP_EVT,
  BTA_FMTX_NOTF_TOUT_EVT,
  BTA_FMTX_ENABLE_TOUT_EVT,
  BTA_FMTX_SCAN_INTP_EVT,
  BTA_FMTX_INT_SCAN_EVT,
  BTA_FMTX_AUD_INTP_EVT,
  BTA_FMTX_TXN_TOUT_EVT,  // the transaction timer: register work that never finished
  BTA_FMTX_NUM_EVT = BTA_FMTX_TXN_TOUT_EVT - BTA_FMTX_API_ENABLE_EVT + 1,
};

enum : UINT8 {
  BTA_FMTX_IDLE_ST,
  BTA_FMTX_ACTIVE_ST,
  BTA_FMTX_TXPG_ST,
  BTA_FMTX_QUEUE_ST,
  BTA_FMTX_NUM_ST,
};

// Every request has this one shape; raw RDS data follows the message in
// the same buffer (u16 bytes). A queued request is copied whole, payload
// included, so nothing points into a buffer that was freed.
struct tBTA_FMTX_MSG {
  BT_HDR hdr;
  UINT8 u8a;   // on, type, mute, flags, count, mode; the status of an internal disable
  UINT8 u8b;   // configuration value, fast flag
  UINT16 u16;  // frequency; raw data length
  tBTA_FMTX_CBACK* p_cback;
  BOOLEAN has_data;  // RDS parameters, update data or tone table present
  union {
    tBTA_FMTX_RDS_PARAMS rds;
    tBTA_FMTX_RDS_UPD upd;
    UINT16 tone[8];
  } d;
  UINT8* raw() { return reinterpret_cast<UINT8*>(this + 1); }
};

struct tBTA_FMTX_CFG {
  INT32 enable_delay;   // ms from the controller being ready to the register set-up
  INT32 notif_period;   // ms between interference measurements
  INT32 scan_delay;     // ms between two chunks of a best-channel scan
  UINT8 region;
  const UINT8* p_tuning;  // 5 bytes written at enable, or nullptr
  UINT16 rds_pi;
  UINT8 rds_pty;
  INT32 txn_timeout;    // ms a transaction may take before it is ended with an error
};
extern const tBTA_FMTX_CFG bta_fmtx_cfg;
extern const tBTA_FMTX_CFG* p_bta_fmtx_cfg;

extern const UINT16 BTA_FMTX_LOW_BOUND[3];
extern const UINT16 BTA_FMTX_HIGH_BOUND[3];
extern const UINT8 BTA_FMTX_BW[3];

struct tBTA_FMTX_CB {
  TIMER_LIST_ENT flag_timer, notif_timer, scan_timer;
  TIMER_LIST_ENT txn_timer;
  std::vector<UINT8> queued;  // the queued request, whole (empty: none)
  tBTA_FMTX_CBACK* p_cback;
  std::vector<tBTA_FMTX_CHNL> chnl_list;  // the best-channel list
  UINT16 freq;
  UINT16 next_evt;
  UINT16 chnl;
  UINT16 scan_start, scan_end;
  BOOLEAN scan_active;
  BOOLEAN scan_refused;  // the completion reports a refused second scan, not the running one
  UINT16 scan_chunk;
  UINT8 state, bw, rds_mode;
  BOOLEAN enabled;
  UINT8 status, cmd_count, op;
  UINT16 irq_wait;  // the interrupt flags the transaction waits for, 0 when none
  UINT8 region, preemph, aud_mode, ctrl, pa, rssi, irq_flags, chnl_count, rds_type, notif, audio;
};
extern tBTA_FMTX_CB bta_fmtx_cb;
extern tBTA_FMTX_CB* bta_fmtx_init_fm_cb;

#define BTA_FMTX_OP_ISSUED 0x80
#define BTA_FMTX_OP_NONE 0xFF

// Interrupt-flag bits.
#define BTA_FMTX_IRQ_TUNE 0x0008
#define BTA_FMTX_IRQ_AUDIO 0x0010
#define BTA_FMTX_IRQ_SCAN 0x0020
#define BTA_FMTX_IRQ_RDS 0x0100

#define BTA_FMTX_FLAG_TIMEOUT 10000

BOOLEAN bta_fmtx_hdl_event(BT_HDR* p_msg);
void bta_fmtx_sm_execute(tBTA_FMTX_CB* p_cb, UINT16 event, tBTA_FMTX_MSG* p_data);
const char* bta_fmtx_state_name(UINT8 st);
const char* bta_fmtx_evt_name(UINT16 evt);
void bta_fmtx_post_msg(UINT16 event, const tBTA_FMTX_MSG* p_msg);
void bta_fmtx_sys_hw_cback(UINT8 event);

// Register access.
void bta_fmtx_snd_vendor_cmd(UINT8 reg, const UINT8* data, UINT8 access, UINT8 length);
void bta_fmtx_vnd_cmd_write_1b(UINT8 reg, UINT8 value);
void bta_fmtx_vnd_cmd_write_2b(UINT8 reg, UINT16 value);
void bta_fmtx_vnd_cmd_write_mb(UINT8 reg, UINT8 length, const UINT8* data);
void bta_fmtx_vnd_cmd_read(UINT8 reg, UINT8 count);
void bta_fmtx_set_mask(UINT16 mask, BOOLEAN no_wait, UINT16 event, INT32 timeout);
void bta_fmtx_i2c_cback(void* p);
void bta_fmtx_check_reg_param(UINT8 reg, const UINT8* p_data, UINT16 len, BOOLEAN* p_posted);
void bta_fmtx_rcv_intrp_cback(UINT8 len, UINT8* p);
const char* bta_fmtx_dbg_reg_code(UINT8 reg);
const char* bta_fmtx_dbg_cfg_code(UINT8 type);
const char* bta_fmtx_dbg_rds_upd_code(UINT8 type);
UINT8 bta_fmtx_spacing(const tBTA_FMTX_CB* p_cb);
UINT16 bta_fmtx_chnl_base(const tBTA_FMTX_CB* p_cb);
inline void bta_fmtx_mark_issued(tBTA_FMTX_CB* p_cb) { p_cb->op |= BTA_FMTX_OP_ISSUED; }

// Actions.
#define BTA_FMTX_ACT(name) void name(tBTA_FMTX_CB* p_cb, tBTA_FMTX_MSG* p_data)
typedef void (*tBTA_FMTX_ACTION)(tBTA_FMTX_CB* p_cb, tBTA_FMTX_MSG* p_data);
BTA_FMTX_ACT(bta_fmtx_api_enable);
BTA_FMTX_ACT(bta_fmtx_enable);
BTA_FMTX_ACT(bta_fmtx_disable);
BTA_FMTX_ACT(bta_fmtx_vsc_cmpl);
BTA_FMTX_ACT(bta_fmtx_int_cmpl);
BTA_FMTX_ACT(bta_fmtx_disable_cmpl);
BTA_FMTX_ACT(bta_fmtx_q_evt);
BTA_FMTX_ACT(bta_fmtx_flag_tout);
BTA_FMTX_ACT(bta_fmtx_proc_intp);
BTA_FMTX_ACT(bta_fmtx_set_freq);
BTA_FMTX_ACT(bta_fmtx_do_cfg);
BTA_FMTX_ACT(bta_fmtx_rds_init);
BTA_FMTX_ACT(bta_fmtx_rds_upd);
BTA_FMTX_ACT(bta_fmtx_mute_act);
BTA_FMTX_ACT(bta_fmtx_sch_chnl);
BTA_FMTX_ACT(bta_fmtx_power);
BTA_FMTX_ACT(bta_fmtx_get_intf);
BTA_FMTX_ACT(bta_fmtx_raw_data);
BTA_FMTX_ACT(bta_fmtx_enable_cont);
BTA_FMTX_ACT(bta_fmtx_next_inq);
BTA_FMTX_ACT(bta_fmtx_intf_notif);
BTA_FMTX_ACT(bta_fmtx_read_rssi);
BTA_FMTX_ACT(bta_fmtx_scan_timer);
BTA_FMTX_ACT(bta_fmtx_abort);
BTA_FMTX_ACT(bta_fmtx_chirp);
BTA_FMTX_ACT(bta_fmtx_aud_detect);
BTA_FMTX_ACT(bta_fmtx_api_ignored);
BTA_FMTX_ACT(bta_fmtx_txn_tout);
