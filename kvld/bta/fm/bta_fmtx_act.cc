// The FM transmitter's operations: each action turns a request into
// register writes and reads, decides when its transaction is complete and
// reports the result through the completion table.
#include <algorithm>
#include <cstring>

#include "bta/fm/bta_fmtx_int.h"
#include "platform/log/kvl_trace.h"

namespace {

void post_cmpl() { bta_fmtx_post_msg(BTA_FMTX_INT_CMPL_EVT, nullptr); }

UINT16 low(const tBTA_FMTX_CB* p_cb) { return BTA_FMTX_LOW_BOUND[p_cb->region]; }
UINT16 high(const tBTA_FMTX_CB* p_cb) { return BTA_FMTX_HIGH_BOUND[p_cb->region]; }

void report(tBTA_FMTX_CB* p_cb, UINT8 evt, tBTA_FMTX_CBACK_DATA* d) {
  if (p_cb->p_cback) p_cb->p_cback(evt, d);
}

// ---- the completion table, by kind
void bta_fmtx_status_cback(tBTA_FMTX_CB* p_cb, UINT8 kind) {
  tBTA_FMTX_CBACK_DATA d{};
  d.status = p_cb->status;
  report(p_cb, kind, &d);
}
void bta_fmtx_event_cback(tBTA_FMTX_CB* p_cb, UINT8) {
  tBTA_FMTX_MSG m{};
  m.u8a = p_cb->status;  // the disable's result travels with its event
  bta_fmtx_post_msg(p_cb->next_evt, &m);
}
void bta_fmtx_pwr_cback(tBTA_FMTX_CB* p_cb, UINT8 kind) {
  tBTA_FMTX_CBACK_DATA d{};
  d.status = p_cb->status;
  d.value = UINT8(p_cb->pa & 1);
  report(p_cb, kind, &d);
}
void bta_fmtx_set_freq_cback(tBTA_FMTX_CB* p_cb, UINT8 kind) {
  tBTA_FMTX_CBACK_DATA d{};
  d.status = p_cb->status;
  d.freq = p_cb->freq;
  report(p_cb, kind, &d);
}
void bta_fmtx_cfg_cback(tBTA_FMTX_CB* p_cb, UINT8 kind) {
  UINT8 sub = UINT8((p_cb->op >> 4) & 7);
  APPL_TRACE_DEBUG("cfg callback: cfg_type = %s status = %d",
                   kind == BTA_FMTX_CFG_EVT ? bta_fmtx_dbg_cfg_code(sub) : bta_fmtx_dbg_rds_upd_code(sub),
                   p_cb->status);
  tBTA_FMTX_CBACK_DATA d{};
  d.status = p_cb->status;
  d.value = sub;
  report(p_cb, kind, &d);
}
void bta_fmtx_intf_cback(tBTA_FMTX_CB* p_cb, UINT8 kind) {
  tBTA_FMTX_CBACK_DATA d{};
  d.status = p_cb->status;
  d.value = p_cb->rssi;
  d.audio = p_cb->audio;
  report(p_cb, kind, &d);
}
void bta_fmtx_bchnl_cback(tBTA_FMTX_CB* p_cb, UINT8 kind) {
  tBTA_FMTX_CBACK_DATA d{};
  d.status = p_cb->status;
  if (p_cb->scan_refused) {  // a second request: the running scan goes on untouched
    p_cb->scan_refused = FALSE;
    report(p_cb, kind, &d);
    return;
  }
  UINT8 s = bta_fmtx_spacing(p_cb);
  if (p_cb->scan_end + s > high(p_cb)) {
    p_cb->scan_active = FALSE;
    // Only the entries a channel filled are reported.
    UINT16 n = 0;
    while (n < p_cb->chnl_list.size() && p_cb->chnl_list[n].freq != 0) ++n;
    d.chnl_count = n;
    d.p_chnl_list = n ? p_cb->chnl_list.data() : nullptr;
    report(p_cb, kind, &d);
    p_cb->chnl_list.clear();
    bta_fmtx_vnd_cmd_write_1b(0xAB, 1);
    bta_fmtx_vnd_cmd_write_1b(0x72, p_cb->pa);
  } else if (p_cb->status != 0) {
    p_cb->scan_active = FALSE;
    report(p_cb, kind, &d);
    p_cb->chnl_list.clear();
    bta_fmtx_vnd_cmd_write_1b(0xAB, 1);
  } else {
    p_cb->scan_start = UINT16(p_cb->scan_end + s);
    bta_sys_start_timer(&p_cb->scan_timer, BTA_FMTX_INT_SCAN_EVT, p_bta_fmtx_cfg->scan_delay);
  }
}

typedef void (*tBTA_FMTX_CMPL)(tBTA_FMTX_CB*, UINT8);
const tBTA_FMTX_CMPL bta_fmtx_act_cmpl[] = {
    bta_fmtx_status_cback, bta_fmtx_event_cback, bta_fmtx_pwr_cback,    bta_fmtx_set_freq_cback,
    bta_fmtx_cfg_cback,    bta_fmtx_status_cback, bta_fmtx_intf_cback,  bta_fmtx_bchnl_cback,
    bta_fmtx_cfg_cback,    bta_fmtx_cfg_cback,    bta_fmtx_status_cback, bta_fmtx_status_cback,
};

// ---- RDS pieces
void write_rds_type(tBTA_FMTX_CB* p_cb) { bta_fmtx_vnd_cmd_write_1b(0xA6, p_cb->rds_type); }

void bta_fmtx_rds_cfg_rt(tBTA_FMTX_CB* p_cb, const tBTA_FMTX_RDS_RT& rt) {
  if (rt.len == 0) {
    bta_fmtx_vnd_cmd_write_1b(0xB1, 2);
    return;
  }
  p_cb->rds_type = UINT8((p_cb->rds_type & 0xFC) | 2 | (rt.flag != 0));
  write_rds_type(p_cb);
  bta_fmtx_vnd_cmd_write_1b(0xAF, 1);
  bta_fmtx_vnd_cmd_write_mb(0x80, std::min<UINT8>(rt.len, sizeof(rt.text)), rt.text);
}

void bta_fmtx_rds_cfg_ps(tBTA_FMTX_CB* p_cb, const UINT8* text, UINT8 len, UINT8 flag, UINT8 scroll,
                         UINT8 disp_mode, UINT8 disp_size) {
  p_cb->rds_type = UINT8((p_cb->rds_type & 0xFC) | (flag != 0));
  write_rds_type(p_cb);
  bta_fmtx_vnd_cmd_write_1b(0xAD, scroll);
  p_cb->rds_mode = UINT8((p_cb->rds_mode & 0xC3) | ((disp_mode & 0x0F) << 2));
  bta_fmtx_vnd_cmd_write_1b(0xD2, disp_mode);
  bta_fmtx_vnd_cmd_write_1b(0xAA, p_cb->rds_mode);
  bta_fmtx_vnd_cmd_write_1b(0xA9, disp_size);
  bta_fmtx_vnd_cmd_write_mb(0x80, std::min<UINT8>(len, 16), text);
}

// RDS alternative-frequency codes: code n is 87.5 MHz + n x 100 kHz, so
// 1 is 87.6 MHz and 204 is 107.9 MHz; other frequencies have no code.
void bta_fmtx_rds_cfg_af(tBTA_FMTX_CB* p_cb, UINT16 freq) {
  if (freq < low(p_cb) || freq > high(p_cb) || freq < 8760 || freq > 10790) {
    APPL_TRACE_DEBUG("bta_fmtx_rds_cfg_af: %d has no code in this band, nothing written", freq);
    return;
  }
  p_cb->rds_type &= 0xFC;
  write_rds_type(p_cb);
  bta_fmtx_vnd_cmd_write_1b(0xA8, UINT8((freq - 8750) / 10));
}

void bta_fmtx_rds_cfg_pi(tBTA_FMTX_CB*, UINT16 pi) { bta_fmtx_vnd_cmd_write_2b(0xA4, pi); }
void bta_fmtx_rds_cfg_pty(tBTA_FMTX_CB* p_cb, UINT8 pty) {
  p_cb->rds_type = UINT8((p_cb->rds_type & 0x83) | ((pty & 0x1F) << 2));
  write_rds_type(p_cb);
}

}  // namespace

// ---------------------------------------------------------------- completion

// A completion posted before the running transaction issued its own
// commands (the flag read of an interrupt that starts it) ends nothing:
// only a count back at 0 does.
BTA_FMTX_ACT(bta_fmtx_vsc_cmpl) {
  (void)p_data;
  if ((p_cb->op & BTA_FMTX_OP_ISSUED) && p_cb->cmd_count == 0) post_cmpl();
}

BTA_FMTX_ACT(bta_fmtx_int_cmpl) {
  (void)p_data;
  if (p_cb->op < 0x80 || p_cb->op == BTA_FMTX_OP_NONE) return;
  UINT8 kind = UINT8(p_cb->op & 0x7F) & 0x0F;
  p_cb->op &= 0x7F;
  if (kind < sizeof(bta_fmtx_act_cmpl) / sizeof(bta_fmtx_act_cmpl[0])) bta_fmtx_act_cmpl[kind](p_cb, kind);
  p_cb->op = BTA_FMTX_OP_NONE;
  p_cb->status = 0;
}

// ---------------------------------------------------------------- enable, disable

BTA_FMTX_ACT(bta_fmtx_enable_cont) {
  (void)p_data;
  p_cb->ctrl = UINT8(p_cb->region * 64 + 5);
  bta_fmtx_vnd_cmd_write_1b(0xA3, p_cb->ctrl);
  p_cb->bw = 2;
  bta_fmtx_vnd_cmd_write_1b(0x6D, 2);
  p_cb->chnl = 0;
  bta_fmtx_vnd_cmd_write_1b(0xD4, 0xFF);
  bta_fmtx_vnd_cmd_write_1b(0xD3, 0x1C);
  p_cb->pa = 0x14;
  bta_fmtx_vnd_cmd_write_1b(0x72, 0x14);
  bta_fmtx_vnd_cmd_write_1b(0x63, 0);
  bta_fmtx_co_enable(UINT8((p_cb->ctrl >> 2) & 3));
  if (const UINT8* t = p_bta_fmtx_cfg->p_tuning) {
    bta_fmtx_vnd_cmd_write_1b(0x7D, t[1]);
    bta_fmtx_vnd_cmd_write_1b(0x7E, t[0]);
    bta_fmtx_vnd_cmd_write_1b(0x7B, t[3]);
    bta_fmtx_vnd_cmd_write_1b(0x7C, t[2]);
    bta_fmtx_vnd_cmd_write_1b(0xD5, t[4]);
  }
  bta_fmtx_mark_issued(p_cb);
}

BTA_FMTX_ACT(bta_fmtx_disable) {
  (void)p_data;
  for (TIMER_LIST_ENT* t : {&p_cb->flag_timer, &p_cb->notif_timer, &p_cb->scan_timer}) bta_sys_stop_timer(t);
  p_cb->scan_active = FALSE;
  p_cb->next_evt = BTA_FMTX_INT_DISABLE;
  p_cb->op = BTA_FMTX_DISABLE_EVT;
  bta_fmtx_vnd_cmd_write_1b(0x63, 1);
  bta_fmtx_vnd_cmd_write_1b(0x72, 0);
  bta_fmtx_vnd_cmd_write_1b(0xA3, 0);
  bta_fmtx_co_disable();
  bta_fmtx_mark_issued(p_cb);
}

// ---------------------------------------------------------------- power, mute, frequency

BTA_FMTX_ACT(bta_fmtx_power) {
  p_cb->pa = UINT8((p_cb->pa & 0xFE) | (p_data->u8a == 1 ? 1 : 0));
  bta_fmtx_vnd_cmd_write_1b(0x72, p_cb->pa);
  p_cb->op = 0x80 | BTA_FMTX_POWER_EVT;
}

BTA_FMTX_ACT(bta_fmtx_mute_act) {
  p_cb->op = 0x80 | BTA_FMTX_MUTE_EVT;
  bta_fmtx_vnd_cmd_write_1b(0x63, p_data->u8a);
}

BTA_FMTX_ACT(bta_fmtx_set_freq) {
  p_cb->op = BTA_FMTX_SET_FREQ_EVT;
  UINT8 s = bta_fmtx_spacing(p_cb);
  UINT16 f = p_data->u16;
  if (f >= low(p_cb) && f <= high(p_cb) && (f - low(p_cb)) % s == 0) {
    p_cb->chnl = UINT16((f - bta_fmtx_chnl_base(p_cb)) / s);
    APPL_TRACE_DEBUG("freq= %d bw = %d low_bound = %d chnl setting = %d", f, s, low(p_cb), p_cb->chnl);
    bta_fmtx_set_mask(BTA_FMTX_IRQ_TUNE, FALSE, BTA_FMTX_FLAG_TOUT_EVT, BTA_FMTX_FLAG_TIMEOUT);
    bta_fmtx_vnd_cmd_write_2b(0x6B, p_cb->chnl);
    return;
  }
  APPL_TRACE_ERROR("Frequency(%d) out of range or does not match bandwidth setting", f);
  APPL_TRACE_DEBUG("region = %d tune_freq = %d", p_cb->region, f);
  APPL_TRACE_DEBUG("low = %d high = %d", low(p_cb), high(p_cb));
  p_cb->status = BTA_FMTX_ERR_FREQ;
  bta_fmtx_mark_issued(p_cb);
  post_cmpl();
}

BTA_FMTX_ACT(bta_fmtx_proc_intp) {
  (void)p_data;
  if (p_cb->op & BTA_FMTX_OP_ISSUED) return;  // nothing waits for an interrupt
  bta_fmtx_mark_issued(p_cb);
  BOOLEAN read = FALSE;
  if ((p_cb->op & 0x0F) == BTA_FMTX_SET_FREQ_EVT) {
    bta_fmtx_vnd_cmd_read(0x6B, 2);
    read = TRUE;
  }
  if (p_cb->notif == 2) {
    bta_fmtx_set_mask(BTA_FMTX_IRQ_AUDIO, TRUE, 0, 0);
    return;
  }
  if (!read) bta_fmtx_vsc_cmpl(p_cb, p_data);
}

BTA_FMTX_ACT(bta_fmtx_flag_tout) {
  bta_sys_stop_timer(&p_cb->flag_timer);
  p_cb->irq_wait = 0;
  p_cb->status = BTA_FMTX_ERR_TOUT;
  bta_fmtx_proc_intp(p_cb, p_data);
}

// ---------------------------------------------------------------- configuration

BTA_FMTX_ACT(bta_fmtx_do_cfg) {
  UINT8 type = p_data->u8a, v = p_data->u8b;
  if (type > BTA_FMTX_CFG_TP_AUD_PATH) {
    p_cb->op = 0x80 | BTA_FMTX_CFG_EVT;
    APPL_TRACE_DEBUG("unknown configuration type.");
    p_cb->status = BTA_FMTX_FAIL;
    post_cmpl();
    return;
  }
  p_cb->op = UINT8(BTA_FMTX_CFG_EVT + 16 * type);
  switch (type) {
    case BTA_FMTX_CFG_TP_PWR:
      p_cb->pa = UINT8(v | (p_cb->pa & 1));
      bta_fmtx_vnd_cmd_write_1b(0x72, p_cb->pa);
      bta_fmtx_mark_issued(p_cb);
      break;
    case BTA_FMTX_CFG_TP_AUD_MODE:
    case BTA_FMTX_CFG_TP_REG:
    case BTA_FMTX_CFG_TP_PREEMP:
      if (type == BTA_FMTX_CFG_TP_AUD_MODE) p_cb->aud_mode = v;
      if (type == BTA_FMTX_CFG_TP_PREEMP) p_cb->preemph = v;
      if (type == BTA_FMTX_CFG_TP_REG) {
        if (v > 2) {  // no band table for it
          p_cb->status = BTA_FMTX_FAIL;
          bta_fmtx_mark_issued(p_cb);
          post_cmpl();
          return;
        }
        p_cb->region = v;
      }
      bta_fmtx_vnd_cmd_read(0xA3, 1);
      break;
    case BTA_FMTX_CFG_TP_VOL:
      bta_fmtx_vnd_cmd_write_1b(0x74, v);
      bta_fmtx_mark_issued(p_cb);
      break;
    case BTA_FMTX_CFG_TP_BW:
      p_cb->bw = p_cb->region == 0 || v > 2 ? 2 : v;
      bta_fmtx_vnd_cmd_write_1b(0x6D, p_cb->bw);
      bta_fmtx_mark_issued(p_cb);
      break;
    case BTA_FMTX_CFG_TP_AUD_PATH:
      p_cb->ctrl = UINT8((p_cb->ctrl & 0xF3) | ((v & 3) << 2));
      bta_fmtx_vnd_cmd_write_1b(0xA3, p_cb->ctrl);
      bta_fmtx_co_aud_path(v);
      bta_fmtx_mark_issued(p_cb);
      break;
  }
}

// ---------------------------------------------------------------- interference and audio

BTA_FMTX_ACT(bta_fmtx_get_intf) {
  BOOLEAN request = p_data != nullptr && p_data->hdr.event == BTA_FMTX_API_INTF_EVT;
  bta_sys_stop_timer(&p_cb->notif_timer);
  if (p_data != nullptr && p_data->hdr.event == BTA_FMTX_NOTF_TOUT_EVT) {
    // A measurement due while a transaction runs waits for the next
    // period; the running transaction is left alone.
    if (p_cb->notif & 1)
      bta_sys_start_timer(&p_cb->notif_timer, BTA_FMTX_NOTF_TOUT_EVT, p_bta_fmtx_cfg->notif_period);
    return;
  }
  BOOLEAN armed = FALSE;
  if (request) {
    p_cb->op = BTA_FMTX_INTF_EVT;
    p_cb->notif = p_data->u8a;
    p_cb->audio = 0xFF;
    p_cb->rssi = 0;
    if (p_cb->notif & 2) {
      bta_fmtx_vnd_cmd_write_1b(0xD7, 0x20);
      armed = TRUE;
    }
  }
  bta_fmtx_mark_issued(p_cb);
  if (p_cb->notif & 1) {
    bta_sys_start_timer(&p_cb->notif_timer, BTA_FMTX_NOTF_TOUT_EVT, p_bta_fmtx_cfg->notif_period);
  } else if (p_cb->notif & 2) {
    bta_fmtx_set_mask(BTA_FMTX_IRQ_AUDIO, TRUE, 0, 0);
    return;
  }
  if (request && !armed) post_cmpl();
}

BTA_FMTX_ACT(bta_fmtx_intf_notif) {
  (void)p_data;
  p_cb->op = BTA_FMTX_INTF_EVT;
  APPL_TRACE_DEBUG("RSSI scan start = %d end = %d", p_cb->freq, p_cb->freq);
  bta_fmtx_set_mask(BTA_FMTX_IRQ_SCAN, FALSE, BTA_FMTX_FLAG_TOUT_EVT, BTA_FMTX_FLAG_TIMEOUT);
  bta_fmtx_vnd_cmd_write_2b(0x77, p_cb->freq);
  bta_fmtx_vnd_cmd_write_2b(0x79, p_cb->freq);
}

BTA_FMTX_ACT(bta_fmtx_read_rssi) {
  (void)p_data;
  UINT8 kind = UINT8(p_cb->op & 0x0F);
  // Only a measurement or a scan that waits for its interrupt reads results.
  if ((p_cb->op & BTA_FMTX_OP_ISSUED) || (kind != BTA_FMTX_INTF_EVT && kind != BTA_FMTX_BCHNL_EVT)) {
    APPL_TRACE_DEBUG("bta_fmtx_read_rssi: scan interrupt for no scan (op 0x%02x)", p_cb->op);
    return;
  }
  if (kind == BTA_FMTX_INTF_EVT) {
    bta_fmtx_vnd_cmd_read(0x77, 1);
    if (p_cb->notif & 2) bta_fmtx_vnd_cmd_read(0xD7, 2);
    bta_fmtx_get_intf(p_cb, nullptr);
  } else {
    APPL_TRACE_DEBUG("#### bta_fmtx_read_rssi, switch to RX context while scanning");
    bta_fmtx_vnd_cmd_write_1b(0xAB, 0);
    bta_fmtx_vnd_cmd_read(0xFF, 242);
    if (p_cb->notif == 2) bta_fmtx_set_mask(BTA_FMTX_IRQ_AUDIO, TRUE, 0, 0);
  }
  bta_fmtx_mark_issued(p_cb);
}

BTA_FMTX_ACT(bta_fmtx_aud_detect) {
  (void)p_data;
  p_cb->op = BTA_FMTX_INTF_EVT;
  bta_fmtx_vnd_cmd_read(0xD7, 2);
  bta_fmtx_set_mask(BTA_FMTX_IRQ_AUDIO, TRUE, 0, 0);
}

// ---------------------------------------------------------------- best-channel scan

BTA_FMTX_ACT(bta_fmtx_sch_chnl) {
  p_cb->op = BTA_FMTX_BCHNL_EVT;
  UINT8 s = bta_fmtx_spacing(p_cb);
  if (p_data->hdr.event == BTA_FMTX_API_BCHNL_EVT) {
    if (p_cb->scan_active) {
      APPL_TRACE_ERROR("Best Channel Search Active, Second Attempt Failed.");
      p_cb->status = BTA_FMTX_ERR_STATE;
      p_cb->scan_refused = TRUE;
      bta_fmtx_mark_issued(p_cb);
      post_cmpl();
      return;
    }
    p_cb->chnl_list.assign(p_data->u8a, tBTA_FMTX_CHNL{0, 0});
    p_cb->chnl_count = p_data->u8a;
    p_cb->scan_start = low(p_cb);
    p_cb->scan_chunk = p_data->u8b ? 14 : 242;
    p_cb->scan_end = UINT16(std::min<int>(p_cb->scan_start + s * p_cb->scan_chunk, high(p_cb)));
  } else {
    if (!p_cb->scan_active) {  // the scan was ended meanwhile (disable)
      bta_fmtx_mark_issued(p_cb);
      p_cb->op = BTA_FMTX_OP_NONE;
      post_cmpl();
      return;
    }
    if (p_cb->scan_end >= high(p_cb) || p_cb->scan_start > high(p_cb)) {
      p_cb->op = 0x80 | BTA_FMTX_BCHNL_EVT;
      post_cmpl();
      return;
    }
    p_cb->scan_end = UINT16(std::min<int>(p_cb->scan_start + p_cb->scan_chunk * s, high(p_cb)));
  }
  p_cb->scan_active = TRUE;
  APPL_TRACE_DEBUG("RSSI scan start = %d end = %d", p_cb->scan_start, p_cb->scan_end);
  if (p_cb->scan_end != p_cb->scan_start) bta_fmtx_vnd_cmd_write_1b(0xAB, 1);
  bta_fmtx_set_mask(BTA_FMTX_IRQ_SCAN, FALSE, BTA_FMTX_FLAG_TOUT_EVT, BTA_FMTX_FLAG_TIMEOUT);
  bta_fmtx_vnd_cmd_write_2b(0x77, p_cb->scan_start);
  bta_fmtx_vnd_cmd_write_2b(0x79, p_cb->scan_end);
}

BTA_FMTX_ACT(bta_fmtx_scan_timer) {
  (void)p_data;
  bta_sys_start_timer(&p_cb->scan_timer, BTA_FMTX_INT_SCAN_EVT, p_bta_fmtx_cfg->scan_delay);
}

BTA_FMTX_ACT(bta_fmtx_abort) {
  (void)p_data;
  p_cb->scan_end = high(p_cb);
}

// ---------------------------------------------------------------- RDS

BTA_FMTX_ACT(bta_fmtx_rds_init) {
  UINT8 mode = p_data->u8a;
  p_cb->rds_mode = mode;
  p_cb->op = UINT8(BTA_FMTX_RDS_INIT_EVT + 16 * (mode & 7));
  UINT8 commit = 2;
  if (mode == 1) {
    if (p_data->has_data) {
      const tBTA_FMTX_RDS_PARAMS& r = p_data->d.rds;
      bta_fmtx_rds_cfg_pi(p_cb, r.pi);
      bta_fmtx_rds_cfg_pty(p_cb, r.pty);
      bta_fmtx_rds_cfg_ps(p_cb, r.ps, r.ps_len, r.flag, r.scroll_rate, r.disp_mode, r.disp_size);
    } else {
      bta_fmtx_rds_cfg_pi(p_cb, p_bta_fmtx_cfg->rds_pi);
      bta_fmtx_rds_cfg_pty(p_cb, p_bta_fmtx_cfg->rds_pty);
    }
    commit = 1;
  } else if (mode == 2) {
    commit = 1;
  } else if (mode != 0) {
    APPL_TRACE_ERROR("Unknown RDS mode is being requested");
    p_cb->status = BTA_FMTX_FAIL;
    bta_fmtx_mark_issued(p_cb);
    commit = 1;
  }
  bta_fmtx_co_rds_init(UINT8(mode & 3));
  bta_fmtx_vnd_cmd_write_1b(0xAA, p_cb->rds_mode);
  bta_fmtx_set_mask(BTA_FMTX_IRQ_RDS, FALSE, BTA_FMTX_FLAG_TOUT_EVT, BTA_FMTX_FLAG_TIMEOUT);
  bta_fmtx_vnd_cmd_write_1b(0xB1, commit);
}

BTA_FMTX_ACT(bta_fmtx_rds_upd) {
  UINT8 type = p_data->u8a;
  if ((p_cb->rds_mode & 3) != 1 || type > BTA_FMTX_RDST_PTY || !p_data->has_data) {
    p_cb->op = 0x80 | BTA_FMTX_RDS_UPD_EVT;
    p_cb->status = BTA_FMTX_FAIL;
    post_cmpl();
    return;
  }
  p_cb->op = UINT8(BTA_FMTX_RDS_UPD_EVT + 16 * type);
  const tBTA_FMTX_RDS_UPD& u = p_data->d.upd;
  switch (type) {
    case BTA_FMTX_RDST_RT: bta_fmtx_rds_cfg_rt(p_cb, u.rt); break;
    case BTA_FMTX_RDST_PS:
      bta_fmtx_rds_cfg_ps(p_cb, u.ps.text, u.ps.len, u.ps.flag, u.ps.scroll_rate, u.ps.disp_mode, u.ps.disp_size);
      break;
    case BTA_FMTX_RDST_AF: bta_fmtx_rds_cfg_af(p_cb, u.af); break;
    case BTA_FMTX_RDST_PI: bta_fmtx_rds_cfg_pi(p_cb, u.pi); break;
    case BTA_FMTX_RDST_RPTOR: bta_fmtx_vnd_cmd_write_1b(0xB0, u.rptor); break;
    case BTA_FMTX_RDST_PTY: bta_fmtx_rds_cfg_pty(p_cb, u.pty); break;
  }
  bta_fmtx_vnd_cmd_write_1b(0xB1, UINT8(p_cb->rds_mode & 3));
  bta_fmtx_mark_issued(p_cb);
}

// Raw groups go in blocks, the last block first: the final bytes, then
// the ones before them, down to the start of the data.
BTA_FMTX_ACT(bta_fmtx_raw_data) {
  p_cb->op = BTA_FMTX_RDS_CMPL_EVT;
  if ((p_cb->rds_mode & 3) != 2) {
    APPL_TRACE_ERROR("update RDS raw data in wrong mode");
    p_cb->status = BTA_FMTX_FAIL;
    bta_fmtx_mark_issued(p_cb);
    post_cmpl();
    return;
  }
  constexpr UINT16 kBlock = 253;  // the most one register command carries
  UINT16 left = p_data->u16;
  const UINT8* raw = p_data->raw();
  while (left > 0) {
    UINT16 n = std::min(left, kBlock);
    left = UINT16(left - n);
    bta_fmtx_vnd_cmd_write_mb(0x80, UINT8(n), raw + left);
  }
  bta_fmtx_set_mask(BTA_FMTX_IRQ_RDS, FALSE, BTA_FMTX_FLAG_TOUT_EVT, BTA_FMTX_FLAG_TIMEOUT);
  bta_fmtx_vnd_cmd_write_1b(0xB1, 1);
}

// ---------------------------------------------------------------- chirp

BTA_FMTX_ACT(bta_fmtx_chirp) {
  p_cb->op = BTA_FMTX_CHIRP_EVT;
  UINT8 flag = 0, type = p_data->u8a;
  if (p_data->has_data) {
    for (UINT8 i = 0; i < 8; ++i) bta_fmtx_vnd_cmd_write_2b(UINT8(0x4F + 2 * i), p_data->d.tone[i]);
    flag = 4;
  }
  if (type == 2) bta_fmtx_vnd_cmd_write_1b(0xD7, 0x20);
  bta_fmtx_vnd_cmd_write_1b(0x75, UINT8(flag | type));
  bta_fmtx_mark_issued(p_cb);
}

// ---------------------------------------------------------------- call-outs

UINT8 bta_fmtx_co_enable(UINT8) { return 0; }
UINT8 bta_fmtx_co_disable() { return 0; }
UINT8 bta_fmtx_co_aud_path(UINT8) { return 0; }
UINT8 bta_fmtx_co_rds_init(UINT8) { return 0; }
