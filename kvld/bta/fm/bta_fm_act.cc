// The FM receiver's actions: enable and disable, settings, signal and RDS
// reads, tuning, seek and scan, the noise floor, and the report of each
// operation once its register commands have drained.
#include <cstring>

#include "bta/fm/bta_fm_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_api.h"

namespace {

// Frequencies in the control block and in this table are kHz above 64 MHz, so 37700 stands for
// 101.7 MHz. The modulo bounds the index to the five entries whatever region holds.
const tBTA_FM_REGION_CFG& band(const tBTA_FM_CB* p_cb) { return p_bta_fm_cfg->region[p_cb->region % 5]; }

// An operation that writes nothing completes at once.
void complete_now(tBTA_FM_CB* p_cb) {
  // Bit 0x80 is what bta_fm_int_cmpl takes as drained, so the caller must have put its event in
  // pending_evt first. With the bit missing, the completion handler returns and the operation
  // stays open.
  p_cb->pending_evt |= 0x80;
  bta_fm_post_cmpl();
}

// Builds the value for register 0x01. Region 2 adds the low bit, so mode 1 gives 12 in other
// regions and 13 in region 2; a mode above 3 is coded like mode 3.
UINT8 aud_mode_code(UINT8 mode, UINT8 region) {
  static const UINT8 kCode[] = {2, 12, 8, 10};
  UINT8 c = mode <= 3 ? kCode[mode] : 10;
  return UINT8(c | (region == 2 ? 1 : 0));
}

// Band and boundary writes of a region change or of enable.
void write_region(tBTA_FM_CB* p_cb, UINT8 last) {
  // The last flag goes on the final write of whichever branch runs, so the operation ends once and
  // after every register is set. bta_fm_init_delay passes 0 because more commands follow;
  // bta_fm_set_region passes BTA_FM_CTL_LAST.
  UINT8 fm_ctrl = UINT8(2 | (p_cb->region == 2 ? 1 : 0));
  if (bta_fm_old_chip()) {
    bta_fm_vnd_cmd_write_1b(0x01, fm_ctrl, UINT8(BTA_FM_CTL_CHECK | last));
  } else if (p_cb->region >= 3) {
    bta_fm_write_search_boundary(band(p_cb).high, band(p_cb).low, UINT8(BTA_FM_CTL_CHECK | last));
  } else {
    bta_fm_write_search_boundary(0, 0, BTA_FM_CTL_CHECK);
    bta_fm_vnd_cmd_write_1b(0x01, fm_ctrl, UINT8(BTA_FM_CTL_CHECK | last));
  }
}

// Runs when the controller is up and takes the start over from bta_fm_enable. The callback
// receives just an event, so the control block comes through bta_fm_init_fm_cb, with the global
// block as fallback.
void bta_fm_sys_hw_cback(UINT8 event) {
  if (event != BTA_SYS_HW_ON_EVT) {
    APPL_TRACE_DEBUG(" --- ignored event");
    return;
  }
  APPL_TRACE_DEBUG(" bta_fm_sys_hw_cback: chip is ready");
  // The registration serves one power-up; bta_fm_disable_cmpl registers again before it posts the
  // disable, and the event that is not an ON is then dropped above.
  bta_sys_hw_unregister(BTA_SYS_HW_FMRX);
  tBTA_FM_CB* p_cb = bta_fm_init_fm_cb;
  if (p_cb == nullptr) {
    APPL_TRACE_WARNING(" bta_fm_enable_cback: warning, no bta_fm_init_fm_cb ");
    p_cb = &bta_fm_cb;
  }
  bta_fm_init_fm_cb = nullptr;
  APPL_TRACE_DEBUG("Device ready, go on with FM RX initialization");
  bta_fm_get_chipversion();
  UINT8 sys = (p_cb->func_mask & (BTA_FM_RDS_BIT | BTA_FM_RBDS_BIT)) ? 3 : 1;
  APPL_TRACE_DEBUG("bta_fm_enable. FM_RDS_SYS = %02x", sys);
  bta_fm_vnd_cmd_write_1b(0x00, sys, 0);
  // With a delay configured the rest of the setup waits for op_timer. Without one it runs here,
  // and the null message is harmless because bta_fm_init_delay does not read it.
  if (p_bta_fm_cfg->enable_delay) {
    APPL_TRACE_DEBUG("bta_fm_enable. start timer [%d] milli second", p_bta_fm_cfg->enable_delay);
    bta_sys_start_timer(&p_cb->op_timer, BTA_FM_ENABLE_TOUT_EVT, p_bta_fm_cfg->enable_delay);
  } else {
    bta_fm_init_delay(p_cb, nullptr);
  }
}

// Ends the mute that scan_init_param put on the chip for the search. That mute was never stored in
// aud_ctrl, so writing aud_ctrl back restores the client's own setting.
void unmute_after_search(tBTA_FM_CB* p_cb, UINT8 ctl) {
  BOOLEAN q_mute = p_cb->queued && p_cb->queued_msg.hdr.event == BTA_FM_API_MUTE_EVT && p_cb->queued_msg.u16a;
  // Audio stays muted if the client had muted it or if a mute request is waiting in the queue,
  // which avoids a burst of sound between the two. No command is written then, so a caller that
  // asked for the last one needs complete_now, or the search would not finish.
  if ((p_cb->aud_ctrl & 2) || q_mute) {
    if (ctl & BTA_FM_CTL_LAST) {
      APPL_TRACE_DEBUG("really finish");
      complete_now(p_cb);
    }
    return;
  }
  APPL_TRACE_DEBUG("return audio ctrl %d", p_cb->aud_ctrl);
  bta_fm_vnd_cmd_write_2b(0x05, p_cb->aud_ctrl, ctl);
}

BOOLEAN in_band(const tBTA_FM_CB* p_cb, UINT16 f) { return f >= band(p_cb).low && f <= band(p_cb).high; }

// Combo search range: between start and end when the end lies ahead,
// else outside them (the search wraps past a band edge).
BOOLEAN combo_in_range(const tBTA_FM_CB* p_cb, UINT16 f) {
  int d = (p_cb->sch_mode & 0x80) ? 1 : -1;
  UINT16 lo = p_cb->combo_start < p_cb->combo_end ? p_cb->combo_start : p_cb->combo_end;
  UINT16 hi = p_cb->combo_start < p_cb->combo_end ? p_cb->combo_end : p_cb->combo_start;
  // Searching up from 30000 to 40000, the range is strictly between them. Up from 40000 to 30000
  // the search wraps, so 30000 and below or 40000 and above count. With start equal to end the
  // second test holds for every frequency.
  if ((int(p_cb->combo_end) - int(p_cb->combo_start)) * d > 0) return f > lo && f < hi;
  return f <= lo || f >= hi;
}

// Tells whether the end frequency is still ahead. Before the search has wrapped (bit 0x10 of
// combo_sch) the answer is TRUE anyway; after it, going up to 30000, 29900 passes and 30000 does
// not.
BOOLEAN bta_fm_pass_efreq(const tBTA_FM_CB* p_cb, UINT16 f) {
  int d = (p_cb->sch_mode & 0x80) ? 1 : -1;
  return d * (int(p_cb->combo_end) - int(f)) > 0 || !(p_cb->combo_sch & 0x10);
}

void report(tBTA_FM_CB* p_cb, UINT8 evt, tBTA_FM_CBACK_DATA* d) {
  if (p_cb->p_cback) p_cb->p_cback(evt, d);
}

// The 50 kHz emulation of a chip that steps by 100 kHz only: a seek runs
// twice, first from 50 kHz off the start, then from 100 kHz off it; the
// first pass's stop is kept and the nearer of the two is the result. A
// scan walks both grids at once, each step continuing the grid that lies
// behind (dual_freq holds where each stands), and reports its stops in
// band order by holding each back until the next one is known.
BOOLEAN emu_pass(const tBTA_FM_CB* p_cb, UINT8 pass) {
  // step_state is 16 in the first pass and 17 in the second: bta_fm_set_step stores 16,
  // bta_fm_proc_sch_evt sets the low bit between the passes and the search completion clears it
  // again.
  return p_cb->step_state >= 16 && p_cb->step_state <= 31 && (p_cb->step_state & 0x0F) == (pass == 2 ? 1 : 0);
}
BOOLEAN emulating(const tBTA_FM_CB* p_cb) { return p_cb->step_state >= 16 && p_cb->step_state <= 31; }
// Bit 0x80 of sch_mode is the direction, up when set. A seek has no other bits, so the idle value
// 0xFF matches neither this test nor scan_mode.
BOOLEAN seek_mode(const tBTA_FM_CB* p_cb) { return p_cb->sch_mode == 0 || p_cb->sch_mode == 128; }
// A scan of the whole band (not a combined search, whose mode 129 is
// direction up with the chip's list).
BOOLEAN scan_mode(const tBTA_FM_CB* p_cb) {
  return !(p_cb->combo_sch & 1) && (p_cb->sch_mode == 129 || p_cb->sch_mode == 130);
}
// The kept stop of the first pass lies before the current one in the
// search direction and was a station.
BOOLEAN kept_stop_better(const tBTA_FM_CB* p_cb) {
  if (!emu_pass(p_cb, 2) || !seek_mode(p_cb) || p_cb->sch_freq == 0 || p_cb->sch_status != 0) return FALSE;
  // Seeking up, a kept stop at 30050 beats a current one at 30100, being the first that the search
  // would have met.
  return (p_cb->sch_mode & 0x80) ? p_cb->sch_freq < p_cb->cur_freq : p_cb->sch_freq > p_cb->cur_freq;
}

// Closes a search: either the receiver stays where it stopped, or it is tuned to a better or
// fallback frequency first. In both cases bta_fm_int_cmpl reports under BTA_FM_SEARCH_CMPL_EVT,
// which also makes bta_fm_abort ignore the operation from here on.
void bta_fm_sch_cmpl_act(tBTA_FM_CB* p_cb) {
  p_cb->pending_evt = BTA_FM_SEARCH_CMPL_EVT;
  // Undoes what scan_init_param set up for an RDS condition: the match mask is cleared, buffered
  // data is read out and the configured waterline replaces the one used for searching.
  if (p_cb->rds_sch) {
    bta_fm_vnd_cmd_write_2b(0x18, 0, 0);
    bta_fm_vnd_cmd_read(0x80, 0, 240);
    bta_fm_vnd_cmd_write_1b(0x14, p_bta_fm_cfg->rds_waterline, 0);
  }
  const tBTA_FM_REGION_CFG& b = band(p_cb);
  BOOLEAN edge = p_cb->cur_freq == b.low || p_cb->cur_freq == b.high;
  BOOLEAN offset_ok = p_cb->sch_offset_freq < 1800 || p_cb->sch_offset_freq > 11000 || p_cb->status;
  // Staying put needs a frequency inside the band, no better stop from the first pass and no
  // corrected frequency to move to. A failed search may also stay if it stands on a band edge or
  // was a combined one.
  if (in_band(p_cb, p_cb->cur_freq) && (p_cb->status != BTA_FM_SCAN_FAIL || edge || (p_cb->combo_sch & 1)) &&
      !kept_stop_better(p_cb) && offset_ok) {
    if (p_cb->status == 0) {
      p_cb->flags |= BTA_FM_FLAG_TUNED;
      bta_fm_update_maint(p_cb, TRUE);
    }
    unmute_after_search(p_cb, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
    return;
  }
  // The flags are 0 here because the tune below still has to run; the operation then ends with the
  // last read in bta_fm_cur_freq.
  unmute_after_search(p_cb, 0);
  UINT16 target;
  // The order of choice is the kept stop, then the frequency corrected by bta_fm_decode_station,
  // then the band edge the search was heading for, such as the top edge for an upward one.
  if (p_cb->sch_freq && in_band(p_cb, p_cb->sch_freq))
    target = p_cb->sch_freq;
  else if (p_cb->sch_offset_freq >= 1800 && p_cb->sch_offset_freq <= 11000)
    target = p_cb->sch_offset_freq;
  else
    target = (p_cb->sch_mode & 0x80) ? b.high : b.low;
  APPL_TRACE_DEBUG("Tune back sch_freq = %d cur_freq = %d", p_cb->sch_freq, p_cb->cur_freq);
  p_cb->cur_freq = target;
  bta_fm_sch_tune_op(p_cb, 1, target);
}

}  // namespace

// Called when the receiver has settled on another frequency, so that figures smoothed on the old
// station do not weigh on decisions about the new one.
void bta_fm_reset_af_filters(tBTA_FM_CB* p_cb) {
  p_cb->filtered_ber = 2457600;
  p_cb->filtered_rssi = 0;
  p_cb->filtered_snr = 0;
}

// ---------------------------------------------------------------- enable

BTA_FM_ACT(bta_fm_enable) {
  (void)p_data;
  APPL_TRACE_DEBUG(" bta_fm_enable");
  // Has to be stored before the enable is posted, since bta_fm_sys_hw_cback picks the control
  // block up from here.
  bta_fm_init_fm_cb = p_cb;
  p_cb->rssi_thresh = 85;
  // 32 means no SNR limit: scan_init_param writes the criterion to the chip just for values below
  // 32.
  p_cb->snr_crit = 32;
  p_cb->region = UINT8(p_cb->func_mask & BTA_FM_REGION_MASK);
  if (p_cb->region > 4) p_cb->region = 0;
  // 0xFF marks that no search is running. The search completion puts the same value back.
  p_cb->sch_mode = 0xFF;
  // bta_fm_init_delay sets no event of its own, so this 0 is what is pending while the setup
  // commands drain.
  p_cb->pending_evt = 0;
  p_cb->cur_freq = band(p_cb).low;
  p_cb->volume = 256;
  p_cb->nfloor = 93;
  bta_sys_hw_register(BTA_SYS_HW_FMRX, bta_fm_sys_hw_cback);
  bta_sys_hw_post(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_FMRX);
}

// Second half of the start, run once the chip has had its delay. It sets the RDS kind, the region
// and the audio control, and the audio write carries the last flag, so new setup commands belong
// before it.
BTA_FM_ACT(bta_fm_init_delay) {
  (void)p_data;
  APPL_TRACE_DEBUG("bta_fm_init_delay");
  bta_sys_stop_timer(&p_cb->op_timer);
  BOOLEAN rbds = p_cb->func_mask & BTA_FM_RBDS_BIT;
  bta_fm_vnd_cmd_write_1b(0x02, rbds ? 3 : 2, 0);
  APPL_TRACE_DEBUG("bta_fm_enable. RDS_MODE =%s",
                   rbds ? "RBDS" : (p_cb->func_mask & BTA_FM_RDS_BIT) ? "RDS" : "None");
  p_cb->aud_mode = 0;
  write_region(p_cb, 0);
  bta_fm_vnd_cmd_read(0x4D, 0, 1);
  p_cb->aud_path = 0;
  // In 0x0D the mute bit 0x02 is clear and the soft mute bit 0x01 is set, so audio starts unmuted
  // with soft mute on.
  p_cb->aud_ctrl = UINT16(band(p_cb).deemphasis | 0x0D);
  bta_fm_vnd_cmd_write_2b(0x05, p_cb->aud_ctrl, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
  BTM_RegisterForVSEvents(bta_fm_rcv_intrp_cback, TRUE);
}

// Mutes the audio before register 0x00 turns the receiver off. The teardown of the control block
// waits in bta_fm_disable_cmpl until these writes have drained.
BTA_FM_ACT(bta_fm_disable) {
  (void)p_data;
  p_cb->pending_evt = BTA_FM_DISABLE_EVT;
  if (p_cb->pcm_reg & 0x80) {
    p_cb->pcm_reg &= 0x7F;
    bta_fm_vnd_cmd_write_1b(0x4D, p_cb->pcm_reg, 0);
  }
  p_cb->aud_ctrl = 2;
  bta_fm_vnd_cmd_write_2b(0x05, 2, BTA_FM_CTL_CHECK);
  bta_fm_vnd_cmd_write_1b(0x00, 0, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
  p_cb->aud_path = 0;
}

BTA_FM_ACT(bta_fm_disable_cmpl) {
  (void)p_data;
  // All timers must stop before the block is overwritten below, because each timer entry lives
  // inside it.
  for (TIMER_LIST_ENT* t : {&p_cb->poll_timer, &p_cb->op_timer, &p_cb->rds_timer, &p_cb->af_timer, &p_cb->reply_timer})
    bta_sys_stop_timer(t);
  tBTA_FM_CBACK_DATA d{};
  // Status and callback are copied out first, as the reset of the block erases both.
  d.status = p_cb->status;
  tBTA_FM_CBACK* cb = p_cb->p_cback;
  BTM_RegisterForVSEvents(bta_fm_rcv_intrp_cback, FALSE);
  bta_sys_hw_register(BTA_SYS_HW_FMRX, bta_fm_sys_hw_cback);
  bta_sys_hw_post(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_FMRX);
  *p_cb = tBTA_FM_CB{};
  p_cb->state = BTA_FM_IDLE_ST;
  // Called last, so the client finds the module idle with nothing left to be overwritten.
  if (cb) cb(BTA_FM_DISABLE_EVT, &d);
}

// ---------------------------------------------------------------- settings

BTA_FM_ACT(bta_fm_set_aud_mode) {
  p_cb->pending_evt = BTA_FM_AUD_MODE_EVT;
  UINT8 mode = UINT8(p_data->u16a);
  if (mode == p_cb->aud_mode) return complete_now(p_cb);
  p_cb->aud_mode = mode;
  bta_fm_vnd_cmd_write_1b(0x01, aud_mode_code(mode, p_cb->region), BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
}

BTA_FM_ACT(bta_fm_mute_aud) {
  p_cb->pending_evt = BTA_FM_MUTE_AUD_EVT;
  // The new state goes into aud_ctrl before the write. A search that ends later reads bit 2 there
  // to decide whether it may unmute.
  p_cb->aud_ctrl = UINT16(p_data->u16a ? (p_cb->aud_ctrl | 2) : (p_cb->aud_ctrl & ~2));
  bta_fm_vnd_cmd_write_2b(0x05, p_cb->aud_ctrl, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
}

BTA_FM_ACT(bta_fm_set_audio_path) {
  p_cb->pending_evt = BTA_FM_AUD_PATH_EVT;
  UINT8 path = UINT8(p_data->u16a);
  APPL_TRACE_DEBUG("set audio path: 0x%02x  p_cb->pcm_reg= 0x%02x", path, p_cb->pcm_reg);
  // Comparing with the stored path saves a write, but the operation still has to be completed, or
  // the client would get no answer.
  if (path == p_cb->aud_path) return complete_now(p_cb);
  UINT8 bits = path;
  if (path & 4) {
    if (!(p_cb->pcm_reg & 0x80)) {
      p_cb->pcm_reg |= 0x80;
      bta_fm_vnd_cmd_write_1b(0x4D, p_cb->pcm_reg, BTA_FM_CTL_CHECK);
      bits |= 2;
    }
  } else if (p_cb->pcm_reg & 0x80) {
    p_cb->pcm_reg &= 0x7F;
    bta_fm_vnd_cmd_write_1b(0x4D, p_cb->pcm_reg, BTA_FM_CTL_CHECK);
  }
  // Path bit 1 becomes register bit 0x10 and path bit 2 becomes 0x20, so path 3 sets 0x30. Mute,
  // soft mute and de-emphasis in the same register keep their values.
  p_cb->aud_ctrl = UINT16((p_cb->aud_ctrl & ~0x30) | ((bits & 2) ? 0x20 : 0) | ((bits & 1) ? 0x10 : 0));
  bta_fm_vnd_cmd_write_2b(0x05, p_cb->aud_ctrl, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
  p_cb->aud_path = path;
}

BTA_FM_ACT(bta_fm_set_deemphasis) {
  p_cb->pending_evt = BTA_FM_SET_DEEMPH_EVT;
  UINT8 req = UINT8(p_data->u16a);
  // The request is compared with the register bit itself, so 0 and 0x40 are the values that can
  // skip the write. Another nonzero value sets the bit as well and writes it again.
  if (req == (p_cb->aud_ctrl & 0x40)) return complete_now(p_cb);
  p_cb->aud_ctrl = UINT16(req ? (p_cb->aud_ctrl | 0x40) : (p_cb->aud_ctrl & ~0x40));
  bta_fm_vnd_cmd_write_2b(0x05, p_cb->aud_ctrl, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
}

BTA_FM_ACT(bta_fm_set_region) {
  p_cb->pending_evt = BTA_FM_SET_REGION_EVT;
  UINT8 region = UINT8(p_data->u16a);
  if (region == p_cb->region) return complete_now(p_cb);
  if (p_data->u16a > 4) {
    p_cb->status = BTA_FM_ERR_BAD_PARAM;
    return complete_now(p_cb);
  }
  // Stored before the call because write_region and band() both work from p_cb->region.
  p_cb->region = region;
  write_region(p_cb, BTA_FM_CTL_LAST);
}

BTA_FM_ACT(bta_fm_chg_rds_type) {
  p_cb->pending_evt = BTA_FM_RDS_TYPE_EVT;
  if (p_data->u16a == 0 && (p_cb->func_mask & BTA_FM_RBDS_BIT)) {
    // The mask keeps the top two bits and drops the rest, so one RDS kind replaces the other. The
    // region in use is held in p_cb->region and is not affected.
    p_cb->func_mask = UINT8((p_cb->func_mask & 0xC0) | BTA_FM_RDS_BIT);
    bta_fm_vnd_cmd_write_1b(0x02, 2, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
  } else if (p_data->u16a == 1 && (p_cb->func_mask & BTA_FM_RDS_BIT)) {
    p_cb->func_mask = UINT8((p_cb->func_mask & 0xC0) | BTA_FM_RBDS_BIT);
    bta_fm_vnd_cmd_write_1b(0x02, 3, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
  } else {
    complete_now(p_cb);
  }
}

BTA_FM_ACT(bta_volume_ctrl) {
  p_cb->pending_evt = BTA_FM_VOLUME_EVT;
  // The scale runs from 0 to 256 inclusive; a larger value is refused before anything reaches the
  // chip.
  if (p_data->u16a > 256) {
    APPL_TRACE_ERROR("Illegal parameter value for Volume Control.");
    p_cb->status = BTA_FM_ERR_BAD_PARAM;
    return complete_now(p_cb);
  }
  // The requested volume is not stored here. The value is read back to end the operation, and the
  // completion reports p_cb->volume.
  bta_fm_vnd_cmd_write_2b(0xF8, p_data->u16a, 0);
  bta_fm_vnd_cmd_read(0xF8, BTA_FM_CTL_LAST, 2);
}

BTA_FM_ACT(bta_fm_cfg_blend_mute) {
  p_cb->pending_evt = BTA_FM_CFG_BLEND_MUTE_EVT;
  UINT8 v[8];
  // Works on a copy, so that the 255 which stands for soft mute off can become 0 and pass the
  // range check without changing the message.
  std::memcpy(v, p_data->blend, 8);
  APPL_TRACE_ERROR("bta_fm_cfg_blend_mute:start_mute 0x%x", v[4]);
  BOOLEAN off = v[4] == 255;
  if (off) v[4] = 0;
  // The check comes before any write, so a refused request leaves both the chip and the stored
  // settings as they were.
  if (v[0] >= 64 || v[1] >= 64 || v[4] >= 64 || v[6] >= 64) {
    p_cb->status = BTA_FM_ERR_BAD_PARAM;
    APPL_TRACE_ERROR("Illegal parameter value for Blend/soft mute configurations.");
    return complete_now(p_cb);
  }
  if (off) {
    APPL_TRACE_DEBUG("disable soft mute if start_mute is 255(0xFF)");
    p_cb->aud_ctrl &= UINT16(~1);
    bta_fm_vnd_cmd_write_2b(0x05, p_cb->aud_ctrl, BTA_FM_CTL_CHECK);
  }
  std::memcpy(p_cb->blend_mute, v, 8);
  bta_fm_vnd_cmd_write_2b(0xF9, 0, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
}

// Switches RDS reception and ends the caller's operation with its mask write. Stopping the timer
// first means neither branch can leave an old read timeout running.
void bta_fm_rds_on(tBTA_FM_CB* p_cb, BOOLEAN on) {
  bta_sys_stop_timer(&p_cb->rds_timer);
  if (on) {
    APPL_TRACE_DEBUG("turn %s RDS", "on");
    bta_fm_co_init((p_cb->func_mask & BTA_FM_RBDS_BIT) ? 1 : 0);
    bta_fm_vnd_cmd_write_1b(0x14, p_bta_fm_cfg->rds_waterline, 0);
    // Reading the buffer out before the RDS interrupt bit 0x200 is enabled keeps data from before
    // the switch from being taken for new.
    bta_fm_vnd_cmd_read(0x80, 0, 240);
    p_cb->intr_mask |= 0x200;
    if (p_bta_fm_cfg->rds_read_timeout > 0)
      bta_sys_start_timer(&p_cb->rds_timer, BTA_FM_RDS_READ_TOUT_EVT, p_bta_fm_cfg->rds_read_timeout);
  } else {
    APPL_TRACE_DEBUG("turn off RDS timer");
    bta_fm_co_close();
    p_cb->intr_mask &= UINT16(~0x200);
  }
  bta_fm_set_mask(p_cb->intr_mask, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST, 0, 0);
}

BTA_FM_ACT(bta_fm_set_rds_mode) {
  p_cb->pending_evt = BTA_FM_RDS_MODE_EVT;
  if (!(p_cb->func_mask & (BTA_FM_RDS_BIT | BTA_FM_RBDS_BIT))) {
    p_cb->status = BTA_FM_ERR_RDS_DISABLED;
    return complete_now(p_cb);
  }
  // Bit 0 is RDS and bit 0x10 is the switching to alternative frequencies (AF), so a request for
  // both gives 0x11.
  UINT8 mode = UINT8((p_data->b[0] ? 1 : 0) | (p_data->b[1] ? 0x10 : 0));
  APPL_TRACE_DEBUG("requested RDS mode = %02x old mode =%02x", mode, p_cb->rds_mode);
  BOOLEAN wrote = FALSE;
  // A request with AF on goes through even when the mode is unchanged, because its AF parameters
  // may differ.
  if (mode != p_cb->rds_mode || p_data->b[1]) {
    bta_fm_af_switch(p_cb, p_data->b[1] != 0, &p_data->af);
    if ((mode ^ p_cb->rds_mode) & 1) {
      p_cb->rds_mode = mode;
      bta_fm_rds_on(p_cb, mode & 1);
      // The register writes from bta_fm_rds_on are still outstanding, so the completion bit must
      // not be set yet. When RDS itself did not change there are no such writes, and complete_now
      // ends the operation below.
      p_cb->pending_evt &= 0x7F;
      wrote = TRUE;
    }
  }
  p_cb->rds_mode = mode;
  if (!wrote) complete_now(p_cb);
}

// ---------------------------------------------------------------- reads

BTA_FM_ACT(bta_fm_read_rds) {
  p_cb->pending_evt = BTA_FM_RDS_UPD_EVT;
  // A client's read ends with the data itself. A read started by another event also writes the
  // interrupt mask again, and that write ends it.
  if (p_data->hdr.event == BTA_FM_API_READ_RDS_EVT) {
    bta_fm_vnd_cmd_read(0x80, BTA_FM_CTL_LAST, 240);
  } else {
    bta_fm_vnd_cmd_read(0x80, 0, 240);
    bta_fm_set_mask(p_cb->intr_mask, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST, 0, 0);
  }
}

BTA_FM_ACT(bta_fm_restart_rds_read_timer) {
  (void)p_data;
  if ((p_cb->rds_mode & 1) && p_bta_fm_cfg->rds_read_timeout > 0)
    bta_sys_start_timer(&p_cb->rds_timer, BTA_FM_RDS_READ_TOUT_EVT, p_bta_fm_cfg->rds_read_timeout);
}

BTA_FM_ACT(bta_fm_update_aud_data) {
  (void)p_data;
  p_cb->pending_evt = BTA_FM_AUD_DATA_EVT;
  bta_fm_vnd_cmd_read(0x0F, 0, 1);
  // The second read is made just when AF or live updates are on. Completion then runs live_update
  // on the refreshed values.
  if (p_cb->flags & (BTA_FM_FLAG_AF | BTA_FM_FLAG_AUD_DATA)) bta_fm_vnd_cmd_read(0xDF, 0, 1);
  bta_fm_set_mask(p_cb->intr_mask, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST, 0, 0);
}

namespace {
// Works through the latest signal values: first whether to try another frequency, then the next
// poll, then the client's report.
void live_update(tBTA_FM_CB* p_cb) {
  if (p_cb->flags & BTA_FM_FLAG_AF) {
    APPL_TRACE_DEBUG("AF on: update Audio data: RSSI_n = %d thresh = %d !", p_cb->rssi, p_cb->af_rssi_thresh);
    // A jump also needs a known PI code. It is posted as an event instead of run here, so the
    // current operation can finish first.
    if (bta_fm_af_jump_decision(p_cb, p_cb->rssi, p_cb->snr) && p_cb->pi_code) {
      APPL_TRACE_DEBUG("Start Jump Attempt");
      bta_sys_stop_timer(&p_cb->af_timer);
      bta_fm_post_msg(BTA_FM_INT_AF_JUMP_EVT, nullptr);
    }
  }
  bta_fm_update_maint(p_cb, FALSE);
  if (p_cb->rssi && (p_cb->flags & BTA_FM_FLAG_AUD_DATA)) {
    tBTA_FM_CBACK_DATA d{};
    d.status = p_cb->status;
    d.value = p_cb->rssi;
    // Bit 4 is added when the audio mode is 0, so the client can tell the stereo state of that
    // mode from the same state in a fixed one.
    d.third = UINT8(p_cb->aud_stereo | (p_cb->aud_mode == 0 ? 4 : 0));
    d.fourth = UINT8(p_cb->snr);
    report(p_cb, BTA_FM_AUD_DATA_EVT, &d);
  }
}
}  // namespace

BTA_FM_ACT(bta_fm_live_update) {
  // The flag changes on the client's request alone; other events that come here just use it. When
  // it is switched off and AF is off too, live_update leaves the poll timer stopped.
  if (p_data->hdr.event == BTA_FM_API_AUD_DATA_EVT)
    p_cb->flags = UINT8(p_data->u16a ? (p_cb->flags | BTA_FM_FLAG_AUD_DATA) : (p_cb->flags & ~BTA_FM_FLAG_AUD_DATA));
  live_update(p_cb);
}

// Keeps the periodic signal poll going, one timer run per call. Nothing happens while the tuned
// flag is clear, which keeps polling out of a running tune or search.
void bta_fm_update_maint(tBTA_FM_CB* p_cb, BOOLEAN rewrite_mask) {
  if (!(p_cb->flags & BTA_FM_FLAG_TUNED)) return;
  // bta_fm_sch_tune_op waits with an interrupt mask of its own, so callers pass TRUE once a tune
  // has ended to get the normal mask back.
  if (rewrite_mask) bta_fm_vnd_cmd_write_2b(0x10, p_cb->intr_mask, 0);
  bta_sys_stop_timer(&p_cb->poll_timer);
  if ((p_cb->flags & (BTA_FM_FLAG_AUD_DATA | BTA_FM_FLAG_AF)) && p_bta_fm_cfg->poll_interval > 0)
    bta_sys_start_timer(&p_cb->poll_timer, BTA_FM_UPD_TOUT_EVT, p_bta_fm_cfg->poll_interval);
}

// ---------------------------------------------------------------- report

namespace {
// The station decision: whether the frequency just read is reported.
void bta_fm_chnl_cback(tBTA_FM_CB* p_cb, UINT8 evt) {
  tBTA_FM_CBACK_DATA d{};
  d.status = p_cb->status;
  d.value = p_cb->rssi;
  // Converts to the client's unit of 10 kHz: 37700 gives 101700 / 10 = 10170, for 101.70 MHz.
  d.u16 = UINT16((p_cb->cur_freq + 64000) / 10);
  if (evt == BTA_FM_AF_JMP_EVT) {
    if (p_cb->status <= 1) report(p_cb, evt, &d);
    return;
  }
  // A tune is reported whatever its status; the choices below concern search stops. In region 3
  // these come from the chip's list, which bta_fm_decode_station reports.
  if (evt != BTA_FM_SEARCH_EVT) return report(p_cb, evt, &d);
  if (p_cb->region == 3) return;
  auto keep = [p_cb] {
    p_cb->sch_status = p_cb->status;
    p_cb->sch_freq = p_cb->cur_freq;
    p_cb->sch_rssi = p_cb->rssi;
  };
  auto report_kept = [p_cb] {
    tBTA_FM_CBACK_DATA k{};
    k.value = p_cb->sch_rssi;
    k.u16 = UINT16((p_cb->sch_freq + 64000) / 10);
    report(p_cb, BTA_FM_SEARCH_EVT, &k);
  };
  BOOLEAN rep;
  if (p_cb->combo_sch & 1) {
    // With bit 0 of the mode set the stations were already reported from the list, so reporting
    // here would give them twice.
    rep = !(p_cb->sch_mode & 1) && p_cb->status == 0 && combo_in_range(p_cb, p_cb->cur_freq) &&
          bta_fm_pass_efreq(p_cb, p_cb->cur_freq);
  } else if (scan_mode(p_cb)) {
    if (p_cb->sch_freq) {
      // A stop held back is reported once the next one lies beyond it.
      if (p_cb->sch_freq < p_cb->cur_freq && p_cb->sch_status == 0) {
        // Traced: a first stop at 30100 is held; 30050 from the other grid is not beyond it and is
        // reported at once; 30250 then releases 30100 and is held in turn.
        report_kept();
        keep();
        return;
      }
      rep = p_cb->status == 0;
    } else if (p_cb->sch_mode == 130 && emulating(p_cb)) {
      keep();
      return;
    } else {
      rep = p_cb->sch_mode == 130 && p_cb->status == 0;
    }
  } else if (emu_pass(p_cb, 1) && seek_mode(p_cb)) {
    keep();  // first pass: the stop is kept, not reported
    return;
  } else if (kept_stop_better(p_cb)) {
    // The second pass may have failed although the first found a station, so the status is cleared
    // and the search ends as a success. bta_fm_sch_cmpl_act makes the same test and tunes back to
    // the kept stop.
    p_cb->status = 0;
    return report_kept();
  } else {
    rep = p_cb->status == 0;
  }
  if (!rep) return;
  tBTA_FM_CBACK_DATA s{};
  s.value = p_cb->rssi;
  s.u16 = d.u16;
  report(p_cb, BTA_FM_SEARCH_EVT, &s);
}
}  // namespace

BTA_FM_ACT(bta_fm_int_cmpl) {
  (void)p_data;
  // Commands may drain while nothing is finished: below 0x80 the operation is still open, and 0xFF
  // means none is pending.
  if (p_cb->pending_evt < 0x80 || p_cb->pending_evt == 0xFF) return;
  p_cb->pending_evt &= 0x7F;
  UINT8 evt = p_cb->pending_evt;
  tBTA_FM_CBACK_DATA d{};
  d.status = p_cb->status;
  switch (evt) {
    // The teardown erases the control block, so it runs from its own event and not from inside
    // this handler.
    case BTA_FM_DISABLE_EVT: bta_fm_post_msg(BTA_FM_INT_DISABLE_EVT, nullptr); return;
    case BTA_FM_RDS_UPD_EVT:
      // With the RDS interrupt on, reading is continuous and just the timeout is started again.
      // With it off, this was a single read and the client gets its result.
      if (p_cb->intr_mask & 0x200) {
        if ((p_cb->rds_mode & 1) && p_bta_fm_cfg->rds_read_timeout > 0)
          bta_sys_start_timer(&p_cb->rds_timer, BTA_FM_RDS_READ_TOUT_EVT, p_bta_fm_cfg->rds_read_timeout);
      } else {
        report(p_cb, BTA_FM_RDS_UPD_EVT, &d);
      }
      break;
    case BTA_FM_TUNE_EVT:
      bta_sys_stop_timer(&p_cb->af_timer);
      // A tune requested by the client leaves the station that the alternative frequencies
      // belonged to, so AF switching ends with it.
      bta_fm_af_switch(p_cb, FALSE, nullptr);
      if (p_cb->status == 0) bta_fm_reset_af_filters(p_cb);
      bta_fm_chnl_cback(p_cb, evt);
      break;
    case BTA_FM_SEARCH_EVT:
      bta_fm_chnl_cback(p_cb, evt);
      // A search step is not the end. bta_fm_proc_sch_evt starts the next step or closes the
      // search, so the cleanup after the switch is skipped.
      p_cb->pending_evt = BTA_FM_SEARCH_EVT;
      bta_fm_proc_sch_evt(p_cb);
      return;
    case BTA_FM_SEARCH_CMPL_EVT: {
      if (p_cb->status == 0) bta_fm_reset_af_filters(p_cb);
      UINT8 st = p_cb->status;
      UINT8 m = p_cb->sch_mode;
      // A whole-band scan normally ends by running past the top with a failure status, which
      // counts as success for the client. An abort replaces the result on the next line.
      if ((m == 129 || m == 130) && st != 4) st = 0;
      if (p_cb->sch_abort) st = BTA_FM_SCAN_ABORT;
      d.status = st;
      d.value = p_cb->rssi;
      d.u16 = UINT16((p_cb->cur_freq + 64000) / 10);
      // 17 goes back to 16, so the next emulated search begins with its first pass.
      p_cb->step_state &= UINT8(~1);
      p_cb->sch_mode = 0xFF;
      p_cb->sch_rssi = p_cb->rds_sch = p_cb->sch_abort = p_cb->combo_sch = 0;
      p_cb->dual_freq[0] = p_cb->dual_freq[1] = 0;
      p_cb->sch_freq = 0;
      p_cb->status = 0;
      p_cb->pending_evt = 0xFF;
      bta_fm_post_msg(BTA_FM_SCAN_CMPL, nullptr);
      // The result was collected in d before the fields were reset, so the client's callback runs
      // with the search state already idle.
      report(p_cb, BTA_FM_SEARCH_CMPL_EVT, &d);
      return;
    }
    case BTA_FM_AF_JMP_EVT:
      bta_fm_reset_af_filters(p_cb);
      bta_fm_chnl_cback(p_cb, evt);
      break;
    case BTA_FM_AUD_DATA_EVT: live_update(p_cb); break;
    default:
      switch (evt) {
        case BTA_FM_AUD_MODE_EVT: d.value = p_cb->aud_mode; break;
        case BTA_FM_MUTE_AUD_EVT: d.value = (p_cb->aud_ctrl & 2) ? 1 : 0; break;
        case BTA_FM_SCAN_STEP_EVT: d.value = p_cb->scan_step; break;
        case BTA_FM_RDS_MODE_EVT:
          d.value = p_cb->rds_mode & 1;
          d.third = (p_cb->rds_mode & 0x10) ? 1 : 0;
          break;
        case BTA_FM_AUD_PATH_EVT: d.value = p_cb->aud_path; break;
        case BTA_FM_SET_DEEMPH_EVT: d.value = UINT8(p_cb->aud_ctrl & 0x40); break;
        case BTA_FM_SET_REGION_EVT: d.value = p_cb->region; break;
        case BTA_FM_NFL_EVT: d.value = p_cb->nfloor; break;
        case BTA_FM_RDS_TYPE_EVT: d.value = (p_cb->func_mask & BTA_FM_RBDS_BIT) ? 1 : 0; break;
        case BTA_FM_VOLUME_EVT: d.u16 = p_cb->volume; break;
        default: break;
      }
      p_cb->status = 0;
      p_cb->pending_evt = 0xFF;
      report(p_cb, evt, &d);
      return;
  }
  p_cb->status = 0;
  p_cb->pending_evt = 0xFF;
}

// ---------------------------------------------------------------- tuning

void bta_fm_sch_tune_op(tBTA_FM_CB* p_cb, UINT8 cmd, UINT16 freq) {
  p_cb->op_flags |= BTA_FM_OP_SCH_OUT;
  bta_fm_vnd_cmd_write_2b(0x0A, freq, 0);
  bta_fm_set_mask(3, 0, BTA_FM_RDS_FLAG_TOUT_EVT, 15000);
  bta_fm_vnd_cmd_write_1b(0x09, cmd, BTA_FM_CTL_CHECK);
}

BTA_FM_ACT(bta_fm_tune_freq) {
  p_cb->pending_evt = BTA_FM_TUNE_EVT;
  UINT16 f10 = p_data->u16a;
  // The client's 10170 becomes 101700 - 64000 = 37700. The product is 32 bits wide because it can
  // exceed 65535, and the test for 6400 stops smaller values from wrapping below zero.
  UINT32 conv = f10 >= 6400 ? UINT32(f10) * 10 - 64000 : 0;
  if (f10 < 6400 || conv < band(p_cb).low || conv > band(p_cb).high) {
    APPL_TRACE_ERROR("Frequency(%d) Converted: %u  out of range", f10, conv);
    APPL_TRACE_ERROR("low = %d high = %d", band(p_cb).low, band(p_cb).high);
    p_cb->status = BTA_FM_ERR_OUT_OF_BAND;
    return complete_now(p_cb);
  }
  p_cb->cur_freq = UINT16(conv);
  // Clearing the flag keeps bta_fm_update_maint from rewriting the mask and polling before the new
  // frequency is confirmed.
  p_cb->flags &= UINT8(~BTA_FM_FLAG_TUNED);
  p_cb->op_flags |= BTA_FM_OP_TUNING;
  bta_fm_sch_tune_op(p_cb, 1, p_cb->cur_freq);
}

BTA_FM_ACT(bta_fm_flag_tout) {
  bta_sys_stop_timer(&p_cb->op_timer);
  // The frequency is still read back after a timeout, but the error status keeps the receiver from
  // being marked as tuned.
  p_cb->status = BTA_FM_ERR_TIMEOUT;
  p_cb->op_flags &= UINT8(~(BTA_FM_OP_TUNING | BTA_FM_OP_SCH_OUT));
  bta_fm_cur_freq(p_cb, p_data);
}

// Runs when the chip has stopped and collects the result: list or sample data first where the
// operation has any, then the frequency, whose read carries the last flag and completes the step.
BTA_FM_ACT(bta_fm_cur_freq) {
  (void)p_data;
  UINT8 op = UINT8(p_cb->pending_evt & 0x7F);
  bta_sys_stop_timer(&p_cb->op_timer);
  if (op == BTA_FM_NFL_EVT) {
    bta_fm_vnd_cmd_read(0xFF, 0, 200);
  } else if (op == BTA_FM_SEARCH_EVT && ((p_cb->sch_mode & 1) || p_cb->region == 3)) {
    // Up to five bytes per station, so 20 presets read 100 bytes. The cap of 240 holds 48 records,
    // the same limit that the decoder and scan_init_param use.
    bta_fm_vnd_cmd_read(0xFF, 0, UINT8(p_bta_fm_cfg->max_preset * 5 > 240 ? 240 : p_bta_fm_cfg->max_preset * 5));
  }
  if (op == BTA_FM_AF_JMP_EVT) {
    if (p_cb->status) {
      // The first failure of a jump sets bit 0x20, starts a short timer and returns with the
      // operation open. If it fails again with the bit set, the flags are cleared and the
      // operation is allowed to end.
      if (!(p_cb->af_cmpl & 0x20)) {
        bta_sys_start_timer(&p_cb->op_timer, BTA_FM_ENABLE_TOUT_EVT, 100);
        p_cb->af_cmpl |= 0x20;
        return;
      }
      p_cb->af_cmpl &= UINT8(~0x60);
      bta_fm_vnd_cmd_read(0x90, 0, 1);
    } else {
      p_cb->flags |= BTA_FM_FLAG_TUNED;
      bta_fm_update_maint(p_cb, TRUE);
    }
  } else if (op != BTA_FM_SEARCH_EVT && p_cb->status == 0) {
    p_cb->flags |= BTA_FM_FLAG_TUNED;
    bta_fm_update_maint(p_cb, TRUE);
  }
  bta_fm_vnd_cmd_read(0x0F, 0, 1);
  bta_fm_vnd_cmd_read(0x0A, BTA_FM_CTL_LAST, 2);
}

// ---------------------------------------------------------------- search

namespace {
// Takes a search request apart, writes the criteria to the chip and returns the start frequency.
// It does not start the search: bta_fm_scan_freq does that after checking the start.
UINT16 scan_init_param(tBTA_FM_CB* p_cb, const tBTA_FM_MSG* p) {
  p_cb->status = 0;
  p_cb->pending_evt = BTA_FM_SEARCH_EVT;
  APPL_TRACE_DEBUG("bta_fm_scan_init_param: region = %02x", p_cb->region);
  const tBTA_FM_REGION_CFG& b = band(p_cb);
  BOOLEAN flag = p_cb->region == 3;
  UINT8 preset = flag;
  UINT16 start;
  if (p->hdr.event == BTA_FM_API_COMBO_SFREQ_EVT) {
    p_cb->combo_sch = 1;
    p_cb->combo_start = UINT16(p->u16a * 10 - 64000);
    p_cb->combo_end = UINT16(p->u16b * 10 - 64000);
    p_cb->multi_ch = p->b[3];
    // Direction and list bit share one byte, so an upward combined search with the list is 129,
    // the same as a plain list scan. That is why scan_mode tests combo_sch as well.
    p_cb->sch_mode = UINT8((p->b[1] & 0x80) | (p->b[2] & 1));
    p_cb->rssi_thresh = bta_fm_cal_thresh(p->b[0], p_cb->nfloor, p_cb->aud_mode);
    flag = flag || (p->b[2] & 1);
    start = p_cb->combo_start;
    if (p->b[2] & 1) preset = p_cb->multi_ch ? p_bta_fm_cfg->max_preset : 1;
  } else {
    // The second pass of a 50 kHz emulation starts 100 kHz off the first
    // pass's start, with the threshold that pass used.
    BOOLEAN second = emu_pass(p_cb, 2);
    UINT16 from = second ? p_cb->pass_start : p_cb->cur_freq;
    // From 30000 upwards the first pass starts at 30050 and the second at 30000 + 100 = 30100, so
    // between them they visit both grids.
    UINT16 offset = emu_pass(p_cb, 1) ? 50 : 100;
    p_cb->pass_start = from;
    p_cb->sch_mode = p->b[0];
    if (!second) p_cb->rssi_thresh = bta_fm_cal_thresh(p->b[1], p_cb->nfloor, p_cb->aud_mode);
    APPL_TRACE_DEBUG("bta_fm_scan_init_param: RSSI threshold = %d", p_cb->rssi_thresh);
    if (p_cb->sch_mode & 0x0F) {
      start = b.low;
      if (emu_pass(p_cb, 1)) {
        // The scan starts at the low edge on the first grid. The other grid is noted 50 below the
        // edge, so its first step of 100 lands 50 above it.
        p_cb->dual_freq[0] = b.low;
        p_cb->dual_freq[1] = UINT16(b.low - 50);
      }
      if (p_cb->sch_mode == 129) {
        // 48 records of five bytes fill the largest read of 240. The cap is stored in the shared
        // configuration, so it stays in force for later searches.
        if (p_bta_fm_cfg->max_preset > 48) p_bta_fm_cfg->max_preset = 48;
        flag = TRUE;
        preset = p_bta_fm_cfg->max_preset;
        if (emulating(p_cb)) preset = UINT8(preset / 2);  // each grid lists half
      }
    } else {
      // Starting off the current frequency keeps a seek from stopping at once on the station
      // already tuned.
      start = p_cb->sch_mode ? UINT16(from + offset) : UINT16(from - offset);
    }
  }
  if (p->has_cond) {
    p_cb->rds_sch = 1;
    p_cb->rds_sch_type = p->cond.cond_type;
    p_cb->rds_sch_value = p->cond.cond_val;
    if (p->cond.cond_type == 0) {
      bta_fm_vnd_cmd_write_1b(0x14, 1, 0);
    } else if (p->cond.cond_type == 1) {
      // The mask 0x3E0 covers bits 5 to 9, so the wanted value is shifted up by five: 10 becomes
      // 320. Condition type 2 tests bit 10 alone and ignores the value.
      bta_fm_vnd_cmd_write_2b(0x16, UINT16(p->cond.cond_val * 32), 0);
      bta_fm_vnd_cmd_write_2b(0x18, 0x3E0, 0);
    } else if (p->cond.cond_type == 2) {
      bta_fm_vnd_cmd_write_2b(0x16, 0x400, 0);
      bta_fm_vnd_cmd_write_2b(0x18, 0x400, 0);
    } else {
      p_cb->rds_sch = 0;
    }
  } else if (!emu_pass(p_cb, 2)) {
    // The second pass is started with an empty message, so it keeps the condition of the first.
    // Any other request without a condition drops the old one.
    p_cb->rds_sch = 0;
  }
  // The mute goes to the chip but not into aud_ctrl, which leaves unmute_after_search a setting to
  // return to.
  bta_fm_vnd_cmd_write_2b(0x05, UINT16(p_cb->aud_ctrl | 2), 0);
  // The method register takes the flag, then 3 (records with SNR) when set.
  bta_fm_vnd_cmd_write_1b(0xFC, flag ? 1 : 0, 0);
  if (flag) bta_fm_vnd_cmd_write_1b(0xFC, 3, 0);
  bta_fm_vnd_cmd_read(0xFC, 0, 1);
  if (p_cb->snr_crit < 32) bta_fm_vnd_cmd_write_1b(0x08, UINT8(p_cb->snr_crit), 0);
  if (p_cb->cos_set) bta_fm_vnd_cmd_write_1b(0xDE, p_cb->cos_crit, 0);
  bta_fm_vnd_cmd_write_2b(0x05, UINT16(p_cb->aud_ctrl | 2), 0);
  bta_fm_vnd_cmd_write_1b(0xFE, preset, BTA_FM_CTL_CHECK);
  // Threshold and direction share the register: 85 going up is 85 | 0x80 = 213. The threshold must
  // stay below 128, or its top bit would turn a downward search upward.
  bta_fm_vnd_cmd_write_1b(0x07, UINT8(p_cb->rssi_thresh | (p_cb->sch_mode & 0xF0)), BTA_FM_CTL_CHECK);
  return start;
}
}  // namespace

// Starts one chip search step. A request sets the search up first; a null message, as passed by
// bta_fm_proc_sch_evt, continues from cur_freq.
BTA_FM_ACT(bta_fm_scan_freq) {
  const tBTA_FM_REGION_CFG& b = band(p_cb);
  BOOLEAN request = p_data && (p_data->hdr.event == BTA_FM_API_SFREQ_EVT || p_data->hdr.event == BTA_FM_API_COMBO_SFREQ_EVT);
  UINT16 g = request ? scan_init_param(p_cb, p_data) : 0;
  if (p_cb->region == 3) g = UINT16(g - g % 100);
  UINT16 step = p_cb->scan_step == 16 ? 50 : 100;
  BOOLEAN up = p_cb->sch_mode & 0x80;
  if (!request && (p_cb->combo_sch & 1)) {
    int m = p_cb->cur_freq;
    int next = up ? m + step : m - step;
    if (p_cb->rds_sch || (combo_in_range(p_cb, UINT16(next)) && p_cb->multi_ch)) m = next;
    p_cb->cur_freq = UINT16(m);
    if (m <= b.low) {
      p_cb->cur_freq = b.high;
      // Bit 0x10 records that the search wrapped past a band edge. From then on bta_fm_pass_efreq
      // checks the end frequency; without the bit it lets everything through.
      p_cb->combo_sch |= 0x10;
    } else if (m >= b.high) {
      p_cb->cur_freq = b.low;
      p_cb->combo_sch |= 0x10;
    }
    g = p_cb->cur_freq;
  } else if (!request) {
    UINT16 r = p_cb->cur_freq;
    if (p_cb->region == 3) r = UINT16(r - r % 100);
    if (emulating(p_cb) && scan_mode(p_cb)) {
      // An offset not divisible by 100 belongs to the 50 kHz grid. The step continues whichever
      // grid is behind: with 30100 and 30050 noted, it takes 30050 and the next search starts at
      // 30150.
      if (p_cb->cur_freq % 100) {
        p_cb->dual_freq[1] = p_cb->cur_freq;
        r = p_cb->cur_freq < p_cb->dual_freq[0] ? p_cb->cur_freq : p_cb->dual_freq[0];
      } else {
        p_cb->dual_freq[0] = p_cb->cur_freq;
        r = p_cb->dual_freq[1] < p_cb->cur_freq ? p_cb->dual_freq[1] : p_cb->cur_freq;
      }
    }
    g = up ? UINT16(r + 100) : UINT16(r - 100);
  }
  if (!(p_cb->combo_sch & 1)) {
    if (p_cb->sch_mode <= 128 && (g < b.low || g > b.high)) {
      UINT16 in = emu_pass(p_cb, 2) ? 50 : 0;  // the second pass keeps its own grid
      g = up ? UINT16(b.low + in) : UINT16(b.high - in);
    } else if ((p_cb->sch_mode == 129 || p_cb->sch_mode == 130) && g > b.high) {
      // Running past the top is how a scan ends. The failure status set here is turned into
      // success when the completion is reported.
      p_cb->status = BTA_FM_SCAN_FAIL;
      bta_fm_sch_cmpl_act(p_cb);
      return;
    }
  }
  if (g == 0) {
    p_cb->status = BTA_FM_SCAN_FAIL;
    bta_fm_sch_cmpl_act(p_cb);
    return;
  }
  APPL_TRACE_DEBUG("bta_fm_scan_freq() from freq [%d] ", g);
  // Each chip search step has its own result: a failed step before a
  // wrap must not make the station found after it a failure.
  if (!p_cb->sch_abort) p_cb->status = 0;
  p_cb->flags &= UINT8(~BTA_FM_FLAG_TUNED);
  p_cb->op_flags |= BTA_FM_OP_TUNING;
  // A poll during the search would mix its own register reads with the search commands.
  bta_sys_stop_timer(&p_cb->poll_timer);
  bta_fm_sch_tune_op(p_cb, 2, g);
}

// Decides after each step whether the search goes on. Calls to bta_fm_scan_freq keep it open,
// while bta_fm_sch_cmpl_act closes it.
void bta_fm_proc_sch_evt(tBTA_FM_CB* p_cb) {
  if (p_cb->combo_sch & 1) {
    BOOLEAN in = combo_in_range(p_cb, p_cb->cur_freq);
    APPL_TRACE_DEBUG("bta_fm_proc_sch_evt in_range = %d p_cb->combo_sch= %02x", in, p_cb->combo_sch);
    // A combined search goes on while it is in range, either because the step failed before any
    // wrap or because several stations are wanted and the end is still ahead.
    BOOLEAN go = in && ((p_cb->status == BTA_FM_SCAN_FAIL && !(p_cb->combo_sch & 0x10)) ||
                        (p_cb->multi_ch && bta_fm_pass_efreq(p_cb, p_cb->cur_freq)));
    if (go && !p_cb->sch_abort) return bta_fm_scan_freq(p_cb, nullptr);
    APPL_TRACE_DEBUG("search finished");
    return bta_fm_sch_cmpl_act(p_cb);
  }
  BOOLEAN first = emu_pass(p_cb, 1);
  if ((p_cb->status == 0 || p_cb->status == 1) && (p_cb->sch_mode & 0x0F) && !p_cb->sch_abort)
    return bta_fm_scan_freq(p_cb, nullptr);
  if (first && (p_cb->sch_mode & 0x0F) && !p_cb->sch_abort) {
    // The first grid of an emulated scan came to the band's end: the
    // scan goes on with the other one, and the next failure ends it.
    p_cb->step_state |= 1;
    return bta_fm_scan_freq(p_cb, nullptr);
  }
  if (first && seek_mode(p_cb) && !p_cb->sch_abort) {
    APPL_TRACE_ERROR("FM Dual scan starts! ");
    // A seek runs its second pass even if the first found a station, since the other grid may hold
    // a nearer one. The bit must be set before the call, because scan_init_param picks start and
    // threshold by pass.
    p_cb->step_state |= 1;
    tBTA_FM_MSG again{};
    again.hdr.event = BTA_FM_API_SFREQ_EVT;
    again.b[0] = p_cb->sch_mode;
    return bta_fm_scan_freq(p_cb, &again);
  }
  bta_fm_sch_cmpl_act(p_cb);
}

BTA_FM_ACT(bta_fm_check_rds) {
  (void)p_data;
  APPL_TRACE_DEBUG("check RDS match on the current channel");
  bta_fm_vnd_cmd_write_1b(0x00, 3, 0);
  bta_fm_vnd_cmd_read(0x0A, 0, 2);
  // Condition type 0 waits for any RDS data (0x200), the others for a match (0x800). The wait is
  // limited to 700, so a channel without RDS does not hold up the search.
  bta_fm_set_mask(p_cb->rds_sch_type ? 0x800 : 0x200, 0, BTA_FM_RDS_CHK_TOUT_EVT, 700);
}

BTA_FM_ACT(bta_fm_abort) {
  (void)p_data;
  APPL_TRACE_DEBUG("bta_fm_abort pending_evt is %d", p_cb->pending_evt);
  // An abort is accepted during search steps alone; a tune, or a search already closing, runs to
  // its end.
  if ((p_cb->pending_evt & 0x7F) != BTA_FM_SEARCH_EVT) {
    APPL_TRACE_DEBUG("bta_fm_abort do nothing here");
    return;
  }
  p_cb->sch_abort = 1;
  p_cb->status = BTA_FM_SCAN_ABORT;
  bta_fm_vnd_cmd_write_1b(0x09, 0,
                          UINT8(BTA_FM_CTL_CHECK | ((p_cb->op_flags & BTA_FM_OP_SCH_OUT) ? 0 : BTA_FM_CTL_LAST)));
  APPL_TRACE_DEBUG("bta_fm_abort");
}

BTA_FM_ACT(bta_fm_set_step) {
  p_cb->pending_evt = BTA_FM_SCAN_STEP_EVT;
  p_cb->scan_step = UINT8(p_data->u16a);
  if (bta_fm_no_step_chip()) {
    // On a chip without a step register, the value 16 is what turns the two-pass emulation on.
    // With the register present, the step is written and step_state stays 0.
    p_cb->step_state = p_cb->scan_step;
    return complete_now(p_cb);
  }
  bta_fm_vnd_cmd_write_2b(0xFD, p_cb->scan_step == 16 ? 50 : 100, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
  p_cb->step_state = 0;
}

BTA_FM_ACT(bta_fm_do_nfe) {
  const tBTA_FM_REGION_CFG& b = band(p_cb);
  // 1 starts in the middle of the band, 0 at 500 kHz below the top and other values at the bottom.
  // For a band of 23500 to 44000 the middle is 23500 + 10250 = 33750.
  UINT16 f = p_data->u16a == 1 ? UINT16(b.low + (b.high - b.low) / 2) : p_data->u16a == 0 ? UINT16(b.high - 500) : b.low;
  APPL_TRACE_DEBUG("NLE starting from frequency = %d", f);
  p_cb->pending_evt = BTA_FM_NFL_EVT;
  bta_fm_vnd_cmd_write_1b(0xFC, 2, 0);
  bta_fm_vnd_cmd_write_1b(0xFE, 0, BTA_FM_CTL_CHECK);
  // 178 is 0x80 | 50, an upward search with threshold 50. bta_fm_cur_freq then reads 200 bytes for
  // this event in place of a station list.
  bta_fm_vnd_cmd_write_1b(0x07, 178, BTA_FM_CTL_CHECK);
  bta_fm_sch_tune_op(p_cb, 2, f);
}

// Estimates the noise floor from signal samples along the band. Values are magnitudes, so larger
// is weaker, and the quiet spots between stations appear as peaks or flat tops. Their average is
// the result; 80, 95, 80 has one peak and gives 95.
UINT8 bta_fm_start_nfe(const UINT8* p_samples, UINT16 count) {
  // Marks a missing neighbour. Real values lie between 100 and 12800, so it cannot be mistaken for
  // a sample.
  const INT32 kNone = 0x55555555;
  INT32 last = kNone, older = kNone, sum = 0, n = 0;
  BOOLEAN plateau = FALSE, hole = FALSE;
  auto abs32 = [](INT32 v) { return v < 0 ? -v : v; };
  for (UINT16 i = 0; i < count; ++i) {
    // Turns a negative byte into its magnitude: 0xA3 is -93, its low seven bits are 35, and 128 -
    // 35 = 93. The factor of 100 below keeps fractions in the average.
    INT32 sample = 128 - (p_samples[i] & 0x7F);
    INT32 nw = sample * 100;
    APPL_TRACE_DEBUG("calculate noise floor for rssi[%d] = %d ", i, sample);
    INT32 candidate = 0;
    hole = FALSE;
    if (last != kNone && older != kNone) {
      // The middle one of three samples is judged. A plateau opens when it rises by more than 3
      // over the one before and the next stays within 3 of it; a hole is higher than both
      // neighbours by more than 3.
      if (abs32(nw - last) < 300 && older < last - 300) plateau = TRUE;
      if (abs32(older - last) < 300 && nw < last - 300) {
        if (plateau) candidate = last;
        plateau = FALSE;
        hole = FALSE;
      }
      if (older < last - 300 && nw < last - 300) {
        plateau = FALSE;
        hole = TRUE;
      }
      if (plateau || hole) candidate = last;
    }
    APPL_TRACE_DEBUG("RSSI = %d plateau = %s hole = %s", sample, plateau ? "TRUE" : "FALSE", hole ? "TRUE" : "FALSE");
    older = last;
    last = nw;
    // A candidate needs a magnitude of at least 80 and may lie no more than 9.99 below the average
    // so far, which keeps weak stations out of the noise figure.
    if (candidate >= 8000 && (n == 0 || candidate >= sum / n - 999)) {
      sum += candidate;
      ++n;
      APPL_TRACE_ERROR("taking RSSI sample [%d] = %d", n, candidate);
    }
  }
  // Without a usable candidate the result is 93, the same value bta_fm_enable starts with.
  if (n == 0) return 93;
  APPL_TRACE_DEBUG("finding sample# = %d noise floor = %d [%d]", n, sum / n / 100, sum);
  return UINT8(sum / n / 100);
}

void bta_fm_decode_station(tBTA_FM_CB* p_cb, const UINT8* p, UINT16 len) {
  // Method 3 adds an SNR byte to each record. Reading with the wrong size would shift every record
  // after the first.
  UINT16 rec = p_cb->sch_method == 3 ? 5 : 4;
  int taken = 0;
  for (UINT16 at = 0; at + rec <= len && taken < 48; at = UINT16(at + rec)) {
    BOOLEAN zero = TRUE;
    for (UINT16 i = 0; i < rec; ++i) zero = zero && p[at + i] == 0;
    // A record of zeros marks the end of the list, as the buffer is read at a fixed length whether
    // or not it is full.
    if (zero) break;
    UINT16 f = UINT16(p[at] | (p[at + 1] << 8));
    UINT8 rssi = UINT8(128 - (p[at + 2] & 0x7F));
    INT8 cos = INT8(p[at + 3]);
    UINT8 snr = rec == 5 ? p[at + 4] : 0;
    if (f <= 11000) {
      // The offset is signed, so 0xF6 takes 10 off. The value of the last such station is
      // remembered, and bta_fm_sch_cmpl_act may tune to it; a station above 11000 clears it again.
      f = UINT16(f + cos);
      APPL_TRACE_DEBUG("Ajust FM channel for 10KHz slot freq = %d COS = [%d]", f, cos);
      p_cb->sch_offset_freq = f;
    } else {
      p_cb->sch_offset_freq = 0;
    }
    // The chip's list can run beyond the requested end, so a wrapped combined search stops at the
    // first station past it. An end on a band edge needs no such cut.
    if ((p_cb->combo_sch & 1) && p_cb->combo_end != band(p_cb).low && p_cb->combo_end != band(p_cb).high &&
        !bta_fm_pass_efreq(p_cb, f))
      break;
    ++taken;
    APPL_TRACE_DEBUG("scan found channel[%d] = %d rssi = [%d] snr = [%d]", taken, f, rssi, snr);
    tBTA_FM_CBACK_DATA d{};
    d.value = rssi;
    d.u16 = UINT16((f + 64000) / 10);
    d.cos = cos;
    d.snr = snr;
    report(p_cb, BTA_FM_SEARCH_EVT, &d);
  }
  // An empty list counts as a failed step, which lets bta_fm_proc_sch_evt end the scan or move it
  // on.
  if (taken == 0) p_cb->status = BTA_FM_SCAN_FAIL;
}
