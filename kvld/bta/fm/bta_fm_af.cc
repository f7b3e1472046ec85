// Alternative-frequency following: filtered signal quality and block
// error rate decide when to try the station's alternatives, which the
// chip's AF jump checks by PI; failed candidates are ranked by failure
// code and a hold-off (the margin) follows each attempt.
#include "bta/fm/bta_fm_int.h"
#include "platform/log/kvl_trace.h"

// Poll samples and RDS blocks are smoothed into running averages, and a jump is wanted once one of
// them stays poor. An attempt then starts in bta_fm_find_af, which takes the head of the list,
// passes through bta_fm_af_jump and ends in bta_fm_jump_cmpl, which moves that head back and
// either asks for the next candidate or finishes. The list and progress bits live in the control
// block, while the hold-off is kept in these globals. The first af_left entries are the ones still
// untried in this round.
INT32 AF_MARGIN_CNT = 10, AF_MARGIN_CNT_1ST_FAIL = 10, AF_MARGIN_CNT_2ND_FAIL = 180;
UINT8 af_margin = 0, af_margin_disable_inAFFailure = 0;
INT32 af_margin_counter = 0, af_fail_counter = 0;

namespace {
void clear_af_block(tBTA_FM_CB* p_cb) {
  p_cb->af_status = 0;
  p_cb->pi_code = 0;
  p_cb->af_num = p_cb->af_left = p_cb->last_oshi_idx = p_cb->last_rssi_idx = 0;
  for (auto& t : p_cb->af_type) t = 0;
  for (auto& f : p_cb->af_freq) f = 0;
  p_cb->filtered_rssi = p_cb->filtered_snr = p_cb->filtered_ber = 0;
  p_cb->snr_valid = p_cb->af_rssi_thresh = p_cb->af_snr_thresh = p_cb->below_cnt = p_cb->af_cmpl = 0;
  p_cb->snr_tolerance = 0;
}
}  // namespace

void BTA_FmsetMargin(INT32 margin_cnt, INT32 first_fail, INT32 second_fail) {
  APPL_TRACE_DEBUG("margin_success %d, margin_1st_fail %d, mrgin_2nd_fail %d", margin_cnt, first_fail, second_fail);
  AF_MARGIN_CNT = af_margin_counter = margin_cnt;
  AF_MARGIN_CNT_1ST_FAIL = first_fail;
  AF_MARGIN_CNT_2ND_FAIL = second_fail;
  // Only when both failure counts are 0 is the hold-off dropped after an attempt; one non-zero
  // count keeps it.
  af_margin_disable_inAFFailure = first_fail == 0 && second_fail == 0;
  APPL_TRACE_DEBUG(af_margin_disable_inAFFailure ? "bta fm disable AF margin in case of AF failure"
                                                 : "bta fm enable AF margin in case of AF failure");
}

void BTA_FMclearMargin() {
  af_margin = 0;
  af_margin_counter = AF_MARGIN_CNT;
  af_fail_counter = 0;
}

void bta_fm_af_switch(tBTA_FM_CB* p_cb, BOOLEAN on, const tBTA_FM_AF_PARAM* p_af) {
  p_cb->pending_evt |= 0x80;
  if (!on || p_af == nullptr) {
    APPL_TRACE_DEBUG("turn off AF timer");
    p_cb->flags &= UINT8(~BTA_FM_FLAG_AF);
    bta_sys_stop_timer(&p_cb->af_timer);
    // With the AF bit already cleared, polling goes on only if the flags are exactly audio data
    // plus tuned.
    if (p_cb->flags != (BTA_FM_FLAG_AUD_DATA | BTA_FM_FLAG_TUNED)) bta_sys_stop_timer(&p_cb->poll_timer);
    return;
  }
  APPL_TRACE_DEBUG("turn ON AF timer");
  APPL_TRACE_DEBUG("AF num = %d ", p_af->af_list.num_af);
  bta_sys_stop_timer(&p_cb->af_timer);
  clear_af_block(p_cb);
  UINT16 n = 0;
  for (UINT16 i = 0; i < BTA_FM_AF_MAX && i < p_af->af_list.num_af; ++i) {
    // Entries of other types are dropped and the rest packed from index 0, so af_num may be
    // smaller than num_af.
    if (p_af->af_list.af_type[i] != 1) continue;
    p_cb->af_freq[n] = p_af->af_list.af_freq[i];
    p_cb->af_type[n] = 1;
    ++n;
  }
  p_cb->af_rssi_thresh = p_af->rssi_thresh ? p_af->rssi_thresh : p_cb->rssi_thresh;
  p_cb->af_snr_thresh = p_af->snr_thresh ? p_af->snr_thresh : 8;
  p_cb->snr_tolerance = p_af->snr_tolerance ? p_af->snr_tolerance : 5;
  APPL_TRACE_DEBUG("AF snr_threshold %d, snr_tolerance %d", p_cb->af_snr_thresh, p_cb->snr_tolerance);
  p_cb->pi_code = p_af->pi_code;
  p_cb->af_num = p_cb->af_left = n;
  p_cb->filtered_rssi = 0;
  // This is half the limit tested in bta_fm_af_ber_jump, so about 36 bad blocks in a row are
  // needed before it asks for a jump.
  p_cb->filtered_ber = 2457600;
  p_cb->flags |= BTA_FM_FLAG_AF;
  if (!p_cb->poll_timer.in_use) bta_fm_update_maint(p_cb, FALSE);
}

BOOLEAN bta_fm_filter_signal(tBTA_FM_CB* p_cb, UINT8 rssi, INT8 snr) {
  APPL_TRACE_ERROR("snr_valid %d, snr %d", p_cb->snr_valid, snr);
  // The first non-zero SNR switches to the SNR filter, and snr_valid keeps it there even when
  // later samples read 0.
  if (p_cb->snr_valid || snr != 0) {
    UINT32 thresh = UINT32(p_cb->af_snr_thresh) * 100;
    if (p_cb->filtered_snr == 0) p_cb->filtered_snr = thresh;
    UINT32 cur = snr < 0 ? 0 : UINT32(snr) * 100;
    // Old and new weigh the same. With a threshold of 8 the filter starts at 800; a sample of 4
    // gives 600, which is poor, and a following 10 gives 800, which is not.
    p_cb->filtered_snr = (p_cb->filtered_snr + cur) / 2;
    p_cb->snr_valid = 1;
    APPL_TRACE_DEBUG("Filtered SNR = %d thresh = %d ! cur_snr = %d", p_cb->filtered_snr, thresh, snr);
    return p_cb->filtered_snr < thresh;
  }
  UINT32 thresh = UINT32(p_cb->af_rssi_thresh) * 100;
  if (p_cb->filtered_rssi == 0) p_cb->filtered_rssi = thresh;
  p_cb->filtered_rssi = (15 * p_cb->filtered_rssi + 100 * UINT32(rssi)) / 16;
  APPL_TRACE_DEBUG("Filtered RSSI = %d thresh = %d ! cur_rssi = %d", p_cb->filtered_rssi, thresh, rssi);
  // The comparison is the reverse of the SNR one: a larger RSSI value counts as worse. With a
  // threshold of 105, a sample of 121 gives (15 * 10500 + 12100) / 16 = 10600, above 10500, so
  // TRUE.
  return p_cb->filtered_rssi > thresh;
}

BOOLEAN bta_fm_af_jump_decision(tBTA_FM_CB* p_cb, UINT8 rssi, INT8 snr) {
  APPL_TRACE_ERROR("bta_fm_af_jump_decision current CH's rssi %d, snr %d", rssi, snr);
  if (af_margin) {
    // Each call during the hold-off uses up one count. With 10, nine calls return FALSE without
    // touching the filters and the tenth clears the margin and judges its sample.
    if (--af_margin_counter > 0) {
      APPL_TRACE_DEBUG("11 af_margin_counter is %d", af_margin_counter);
      return FALSE;
    }
    APPL_TRACE_DEBUG("22 af_margin_counter is %d", af_margin_counter);
    af_margin = 0;
    af_margin_counter = AF_MARGIN_CNT;
  } else {
    APPL_TRACE_DEBUG("af_margin is not set");
  }
  if (!bta_fm_filter_signal(p_cb, rssi, snr)) {
    APPL_TRACE_DEBUG("clean up RSSI timer %d", p_cb->below_cnt);
    p_cb->below_cnt = 0;
    return FALSE;
  }
  ++p_cb->below_cnt;
  APPL_TRACE_DEBUG("[%d] below threshold filtered RSSI samples", p_cb->below_cnt);
  // Poor samples must be consecutive, since one good result resets below_cnt. SNR needs
  // snr_tolerance of them; ten are enough in either mode.
  return (p_cb->snr_valid && p_cb->below_cnt >= p_cb->snr_tolerance) || p_cb->below_cnt > 9;
}

BOOLEAN bta_fm_af_ber_jump(tBTA_FM_CB* p_cb, const UINT8* p_blks, UINT16 len) {
  if (af_margin) {
    APPL_TRACE_DEBUG("bta_fm_af_ber_jump return FALSE, need to wait till margin is FLASE");
    return FALSE;
  }
  for (UINT16 at = 0; at + 3 <= len; at = UINT16(at + 3)) {
    // Blocks are three bytes each, and an incomplete tail is ignored. A null buffer counts every
    // block in len as bad, so missing data also raises the error rate.
    UINT32 e = (p_blks == nullptr || (p_blks[at] & 0x0C)) ? 8192000 : 0;
    p_cb->filtered_ber = UINT32((63ull * p_cb->filtered_ber + e) / 64);
    APPL_TRACE_DEBUG("err = %d scale_filtered_ber = %d", e, p_cb->filtered_ber / 8192);
  }
  return p_cb->filtered_ber > 4915200;
}

// Moves the head back to index k and closes the gap, leaving the order untried, code 1, code 2,
// other codes. From A B C D E, A failing with 1 gives B C D E A, B with 2 gives C D E A B, and C
// with 1 gives D E A C B. An index of 0 means that group has no place yet.
void bta_fm_rank_af_list(tBTA_FM_CB* p_cb) {
  if (p_cb->af_num == 0) return;
  UINT16 k;
  if (p_cb->af_status == 1) {
    k = p_cb->last_rssi_idx;
    if (k == 0) k = p_cb->last_rssi_idx = UINT16(p_cb->af_left ? p_cb->af_left - 1 : 0);
  } else if (p_cb->af_status == 2) {
    k = p_cb->last_oshi_idx;
    if (k == 0) {
      k = p_cb->last_rssi_idx < p_cb->af_left ? UINT16(p_cb->af_left ? p_cb->af_left - 1 : 0) : p_cb->last_rssi_idx;
      p_cb->last_oshi_idx = k;
    }
    // An entry placed behind the code 1 group shifts that group one place forward, so its
    // insertion index must follow.
    if (p_cb->last_rssi_idx) --p_cb->last_rssi_idx;
  } else {
    k = UINT16(p_cb->af_num - 1);
    if (p_cb->last_rssi_idx) --p_cb->last_rssi_idx;
    if (p_cb->last_oshi_idx) --p_cb->last_oshi_idx;
  }
  if (k >= BTA_FM_AF_MAX) k = BTA_FM_AF_MAX - 1;
  APPL_TRACE_DEBUG("last unsorted = %d", k);
  UINT16 f = p_cb->af_freq[0];
  UINT8 t = p_cb->af_type[0];
  for (UINT16 i = 0; i < k; ++i) {
    p_cb->af_freq[i] = p_cb->af_freq[i + 1];
    p_cb->af_type[i] = p_cb->af_type[i + 1];
  }
  p_cb->af_freq[k] = f;
  p_cb->af_type[k] = t;
  if (p_cb->af_left) --p_cb->af_left;
}

void bta_fm_af_w4_pause(tBTA_FM_CB* p_cb, UINT16 pi_code) {
  APPL_TRACE_DEBUG("__________ bta_fm_af_w4_pause");
  p_cb->op_flags |= BTA_FM_OP_TUNING;
  bta_fm_vnd_cmd_write_2b(0x1A, pi_code, 0);
  bta_fm_vnd_cmd_write_2b(0x1C, 0xFFFF, 0);
  APPL_TRACE_DEBUG("bta_fm_af_w4_pause rssi_thresh %d, cur snr %d", p_cb->af_rssi_thresh, p_cb->snr);
  bta_fm_vnd_cmd_write_1b(0x07, p_cb->af_rssi_thresh, BTA_FM_CTL_CHECK);
  bta_fm_vnd_cmd_write_1b(0x08, p_cb->snr ? UINT8(p_cb->snr) : 8, 0);
  bta_fm_vnd_cmd_write_1b(0x04, 3, 0);
  bta_fm_set_mask(0x10, 0, BTA_FM_AUD_PAUSE_EVT, 100);
  // The hold-off begins with the attempt itself, whatever its result, and also silences
  // bta_fm_af_ber_jump.
  af_margin = 1;
  bta_fm_post_msg(BTA_FM_AUD_PAUSE_EVT, nullptr);
}

BTA_FM_ACT(bta_fm_find_af) {
  (void)p_data;
  p_cb->pending_evt = BTA_FM_AF_JMP_EVT;
  APPL_TRACE_DEBUG("af list number in the fm stack %d", p_cb->af_left);
  // Nothing has been tried in this round, so the insertion points of the previous round no longer
  // apply.
  if (p_cb->af_left == p_cb->af_num) p_cb->last_oshi_idx = p_cb->last_rssi_idx = 0;
  // cur_freq is in kHz above 64 MHz and the list in 10 kHz units: 37500 becomes 10150, that is
  // 101.5 MHz. bta_fm_af_jump converts back the same way.
  UINT16 cur10 = UINT16((p_cb->cur_freq + 64000) / 10);
  while (p_cb->af_left) {
    APPL_TRACE_DEBUG("af_type = %d freq = %d", p_cb->af_type[0], p_cb->af_freq[0]);
    if (p_cb->af_freq[0] == cur10) {
      APPL_TRACE_DEBUG("bta_fm_find_af ===> find duplicate frequency");
      // Ranking also lowers af_left, which is what lets this loop end.
      bta_fm_rank_af_list(p_cb);
      continue;
    }
    APPL_TRACE_ERROR("AF attempt to freq [0] = %d pi_code = [%04x]", p_cb->af_freq[0], p_cb->pi_code);
    p_cb->status = 0;
    bta_fm_af_w4_pause(p_cb, p_cb->pi_code);
    // af_muted keeps the bit from being written again for later candidates. aud_ctrl itself stays
    // unchanged, so the completion can restore the register from it.
    if (!p_cb->af_muted) {
      bta_fm_vnd_cmd_write_2b(0x05, UINT16(p_cb->aud_ctrl | 2), 0);
      p_cb->af_muted = 1;
    }
    return;
  }
  p_cb->status = BTA_FM_ERR_BAD_PARAM;
  p_cb->af_cmpl = 1;
  p_cb->pending_evt |= 0x80;
  bta_fm_post_cmpl();
  if (!af_margin_disable_inAFFailure) {
    ++af_fail_counter;
    // The first exhausted list loads the short count and later ones the long one, until
    // BTA_FMclearMargin resets af_fail_counter.
    af_margin_counter = af_fail_counter == 1 ? AF_MARGIN_CNT_1ST_FAIL : AF_MARGIN_CNT_2ND_FAIL;
    APPL_TRACE_DEBUG("af_fail_counter %d, af_margin_counter %d", af_fail_counter, af_margin_counter);
  }
}

BTA_FM_ACT(bta_fm_af_jump) {
  (void)p_data;
  if (p_cb->af_status == 16) {
    APPL_TRACE_DEBUG("AF jump aborted");
    return;
  }
  if (p_cb->af_cmpl & 0x40) return;  // the jump of this attempt is already under way
  p_cb->op_flags |= BTA_FM_OP_TUNING;
  bta_sys_stop_timer(&p_cb->op_timer);
  bta_fm_vnd_cmd_write_2b(0x0C, UINT16(p_cb->af_freq[0] * 10 - 64000), 0);
  bta_fm_set_mask(3, 0, BTA_FM_RDS_FLAG_TOUT_EVT, 15000);
  bta_fm_vnd_cmd_write_1b(0x09, 3, BTA_FM_CTL_CHECK);
  p_cb->af_cmpl |= 0x40;
}

BTA_FM_ACT(bta_fm_jump_cmpl) {
  APPL_TRACE_DEBUG("bta_fm_jump_cmpl status = %d cmpl= %02x", p_cb->status, p_cb->af_cmpl);
  // Second pass, after the closing register commands: the result is reported and af_left refilled,
  // so the next round starts with the list as ranked.
  if (p_cb->af_cmpl & 0x80) {
    p_cb->af_left = p_cb->af_num;
    p_cb->af_status = 0;
    p_cb->af_cmpl = 0;
    bta_fm_int_cmpl(p_cb, p_data);
    bta_fm_post_msg(BTA_FM_AF_JUMP_CMPL_EVT, nullptr);
    bta_fm_vnd_cmd_write_2b(0x05, UINT16(p_cb->aud_ctrl & ~2), 0);
    p_cb->af_muted = 0;
    return;
  }
  p_cb->below_cnt = 0;
  if (p_cb->af_left) bta_fm_rank_af_list(p_cb);
  p_cb->pending_evt &= 0x7F;
  // The filter call stands last because it feeds the sample into the average; it must run only
  // when another attempt is otherwise possible.
  if (p_cb->status > 1 && p_cb->af_cmpl == 0 && p_cb->af_left &&
      bta_fm_filter_signal(p_cb, p_cb->rssi, p_cb->snr)) {
    bta_fm_post_msg(BTA_FM_AF_NEXT_ATMP_EVT, nullptr);
    return;
  }
  APPL_TRACE_ERROR("bta_fm_jump_cmpl do not try next AF ");
  // Marks the closing phase, so the next call takes the branch at the top instead of ranking
  // again.
  p_cb->af_cmpl |= 0x80;
  p_cb->flags |= BTA_FM_FLAG_TUNED;
  bta_fm_update_maint(p_cb, TRUE);
  bta_fm_vnd_cmd_write_2b(0x1C, 0, BTA_FM_CTL_LAST);
  bta_fm_vnd_cmd_write_2b(0x05, UINT16(p_cb->aud_ctrl & ~2), 0);
  p_cb->af_muted = 0;
  if (af_margin_disable_inAFFailure) af_margin = 0;
}

BTA_FM_ACT(bta_fm_af_abort) {
  (void)p_data;
  APPL_TRACE_DEBUG("---- bta_fm_af_abort");
  if (!(p_cb->af_cmpl & 0x20)) {
    APPL_TRACE_DEBUG("---- kill audio pause timer");
    bta_sys_stop_timer(&p_cb->op_timer);
  }
  // These bits must be read before af_cmpl is overwritten below. Register 0x09 is written only if
  // bta_fm_af_jump has not yet started the jump.
  if (!(p_cb->af_cmpl & 0x40)) bta_fm_vnd_cmd_write_1b(0x09, 0, BTA_FM_CTL_CHECK | BTA_FM_CTL_LAST);
  p_cb->status = BTA_FM_SCAN_ABORT;
  p_cb->af_cmpl = 1;
  // Makes a late bta_fm_af_jump return without starting; the final pass of bta_fm_jump_cmpl clears
  // it.
  p_cb->af_status = 16;
}
