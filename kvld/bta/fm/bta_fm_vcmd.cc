// The FM receiver's register commands: a ring of up to 15 commands sent
// one at a time in vendor command 0xFC15, the replies parsed into the
// control block, and the chip's interrupt flags turned into events.
#include <cstring>

#include "bta/fm/bta_fm_int.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_int.h"

namespace {

constexpr UINT16 kOpcode = 0xFC15;
// Status 31 stands for a lost reply. This code also assigns it to replies that are too short or
// name the wrong register, so every such case fails the operation the same way.
constexpr UINT8 kFlushStatus = 31;

// Ring positions wrap at BTA_FM_VCMD_MAX: with 15 slots, 14 is followed by 0.
UINT8 idx_next(UINT8 i) { return UINT8((i + 1) % BTA_FM_VCMD_MAX); }

// Copies the reply into a message of its own and posts it, so the parsing happens later in
// bta_fm_proc_vsc. If no buffer is left the reply is lost, and the reply timer ends the wait.
void bta_fm_i2c_cback(void* p) {
  const auto* c = static_cast<const tBTM_VSC_CMPL*>(p);
  auto* m = static_cast<tBTA_FM_MSG*>(GKI_getbuf(sizeof(tBTA_FM_MSG)));
  if (m == nullptr) return;
  std::memset(m, 0, sizeof(*m));
  m->hdr.event = BTA_FM_VSC_EVT;
  m->u16a = c->opcode;
  // A reply longer than the message's array is cut to fit, and vsc_len holds the cut length, so
  // readers stay inside the array.
  UINT16 n = c->param_len > sizeof(m->vsc) ? UINT16(sizeof(m->vsc)) : c->param_len;
  m->vsc_len = n;
  if (n) std::memcpy(m->vsc, c->p_param_buf, n);
  bta_sys_sendmsg(m);
}

// Sends the slot at vcmd_next; one command is outstanding until its reply.
void bta_fm_snd_vendor_cmd(tBTA_FM_CB* p_cb) {
  const tBTA_FM_VCMD& c = p_cb->vcmd_q[p_cb->vcmd_next];
  // Only vcmd_next moves here. vcmd_head stays on the sent slot until its reply, because
  // bta_fm_proc_vsc reads the register and control bits from there.
  p_cb->vcmd_next = idx_next(p_cb->vcmd_next);
  p_cb->vcmd_sent = 1;
  UINT8 buf[2 + 8];
  kvl::ByteWriter w(buf, sizeof(buf));
  BOOLEAN read = c.ctl & BTA_FM_CTL_READ;
  w.u8(c.reg).u8(read ? 1 : 0);
  if (read) {
    // For a read, the slot's data is the number of bytes wanted, not a value.
    w.u8(UINT8(c.data));
  } else if (c.reg == 0xF9) {
    for (UINT8 b : p_cb->blend_mute) w.u8(b);  // the whole block, whatever the slot holds
  } else {
    // Bits 4 to 6 of ctl give the byte count, and the value goes out low byte first: ctl 0x20 with
    // data 0x1234 sends 0x34, 0x12.
    UINT8 len = UINT8((c.ctl >> 4) & 7);
    for (UINT8 i = 0; i < len; ++i) w.u8(UINT8(c.data >> (8 * i)));
  }
  APPL_TRACE_DEBUG("%s i2c = [%s] length =%d", read ? "read" : "write", bta_fm_dbg_reg_code(c.reg),
                   int(w.size()) - 2);
  // The HCI layer answers a lost reply with status 31 on its own; this
  // timer ends the operation when the command could not be sent or its
  // reply could not be posted here.
  tBTM_STATUS st = BTM_VendorSpecificCommand(kOpcode, UINT8(w.size()), buf, bta_fm_i2c_cback);
  // Started whatever the send returned, so a command that never left still ends in
  // bta_fm_reply_tout. A lack of resources gets its own wait of 1000 instead of the configured
  // one.
  bta_sys_start_timer(&p_cb->reply_timer, BTA_FM_OP_TOUT_EVT,
                      st == BTM_NO_RESOURCES ? 1000 : p_bta_fm_cfg->reply_timeout);
}

void bta_fm_queue(UINT8 reg, UINT32 data, UINT8 ctl) {
  // Sends at once only when no reply is awaited. Otherwise the command stays in the ring and
  // bta_fm_vsc_cmpl sends it after the replies before it. A command refused by a full ring is
  // logged and dropped, and the caller is not told.
  BOOLEAN idle = bta_fm_vcmd_no_pending();
  if (!bta_fm_vcmd_enq(reg, data, ctl)) return;
  if (idle) bta_fm_snd_vendor_cmd(&bta_fm_cb);
}

// The rest of the operation is dropped and its end reported as failed.
void bta_fm_fail(tBTA_FM_CB* p_cb, UINT8* p_ctl) {
  // bta_fm_proc_vsc has already released the answered slot and cleared vcmd_sent, so this leaves
  // all three positions equal and the count at zero.
  p_cb->vcmd_tail = p_cb->vcmd_next = p_cb->vcmd_head;
  p_cb->vcmd_count = p_cb->vcmd_sent;
  // A status already at or above BTA_FM_ERR_REG is kept, so an earlier, higher code is not
  // overwritten.
  if (p_cb->status < BTA_FM_ERR_REG) p_cb->status = BTA_FM_ERR_REG;
  // Both flags make interrupt flags be ignored. The mask write that would have cleared the tuning
  // flag may be among the dropped commands, so it must be cleared here.
  p_cb->op_flags &= UINT8(~(BTA_FM_OP_FLAGS_READ | BTA_FM_OP_TUNING));
  *p_ctl |= BTA_FM_CTL_LAST;
}

}  // namespace

BOOLEAN bta_fm_old_chip() {
  return bta_fm_cb.chip_ver == p_bta_fm_cfg->old_chip_no_step || bta_fm_cb.chip_ver == p_bta_fm_cfg->old_chip_no_boundary;
}
BOOLEAN bta_fm_no_step_chip() { return bta_fm_cb.chip_ver == p_bta_fm_cfg->old_chip_no_step; }

// Only stores the command; bta_fm_queue decides about sending. The count includes the command
// awaiting its reply, so with one outstanding 14 more fit. A full ring returns FALSE and leaves
// the queued commands untouched.
BOOLEAN bta_fm_vcmd_enq(UINT8 reg, UINT32 data, UINT8 ctl) {
  tBTA_FM_CB* p_cb = &bta_fm_cb;
  if (p_cb->vcmd_count >= BTA_FM_VCMD_MAX) {
    APPL_TRACE_ERROR("bta_fm_vcmd_enq: register ring full, command for [%s] refused", bta_fm_dbg_reg_code(reg));
    return FALSE;
  }
  p_cb->vcmd_q[p_cb->vcmd_tail] = tBTA_FM_VCMD{data, reg, ctl};
  p_cb->vcmd_tail = idx_next(p_cb->vcmd_tail);
  ++p_cb->vcmd_count;
  return TRUE;
}

// True when nothing is left to send, even if one reply is still due: a count of 1 with vcmd_sent
// at 1 is empty. bta_fm_vcmd_no_pending tells whether a reply is due.
BOOLEAN bta_fm_vcmd_empty() { return bta_fm_cb.vcmd_count == bta_fm_cb.vcmd_sent; }
BOOLEAN bta_fm_vcmd_no_pending() { return bta_fm_cb.vcmd_sent == 0; }

// The 0x10 added here is the length of one byte in the control bits; the two-byte and boundary
// writes add 0x20 and 0x40 likewise.
void bta_fm_vnd_cmd_write_1b(UINT8 reg, UINT8 value, UINT8 ctl_flags) {
  bta_fm_queue(reg, value, UINT8(ctl_flags | 0x10));
}
void bta_fm_vnd_cmd_write_2b(UINT8 reg, UINT16 value, UINT8 ctl_flags) {
  bta_fm_queue(reg, value, UINT8(ctl_flags | 0x20));
}
// BTA_FM_CTL_CHECK works the other way round in this call: passing it leaves the check out. Since
// bta_fm_proc_vsc parses only checked reads, a caller that wants the value stored must not pass
// it.
void bta_fm_vnd_cmd_read(UINT8 reg, UINT8 ctl_flags, UINT8 count) {
  UINT8 ctl = 0x11;
  if (!(ctl_flags & BTA_FM_CTL_CHECK)) ctl |= BTA_FM_CTL_CHECK;
  if (ctl_flags & BTA_FM_CTL_LAST) ctl |= BTA_FM_CTL_LAST;
  bta_fm_queue(reg, count, ctl);
}
// The high limit sits in the lower half of the word and so goes out first: high 0x1234 and low
// 0x5678 are sent as 0x34, 0x12, 0x78, 0x56.
void bta_fm_write_search_boundary(UINT16 high, UINT16 low, UINT8 ctl_flags) {
  bta_fm_queue(0xFB, UINT32(high) | (UINT32(low) << 16), UINT8(ctl_flags | 0x40));
}

// Reads the flag register before writing the mask. BTA_FM_OP_FLAGS_READ makes
// bta_fm_check_intp_evt discard that one result, so flags left from earlier raise no event.
void bta_fm_set_mask(UINT16 mask, UINT8 ctl_flags, UINT16 timer_event, INT32 timeout) {
  bta_fm_cb.op_flags |= BTA_FM_OP_FLAGS_READ;
  bta_fm_vnd_cmd_read(0x12, 0, 2);
  // The check is forced on because bta_fm_proc_vsc ends the tuning state only on a checked write
  // of register 0x10.
  bta_fm_vnd_cmd_write_2b(0x10, mask, UINT8(ctl_flags | BTA_FM_CTL_CHECK));
  // With no control flags the operation goes on after this write, so a timer bounds the wait;
  // bta_fm_proc_vse stops it when an interrupt arrives.
  if (ctl_flags == 0) bta_sys_start_timer(&bta_fm_cb.op_timer, timer_event, timeout);
}

void bta_fm_get_chipversion() {
  tBTM_VERSION_INFO v{};
  BTM_ReadLocalVersion(&v);
  bta_fm_cb.chip_ver = v.lmp_subversion;
}

// A nonzero rssi is taken as it is. Otherwise the threshold comes from the noise floor: a floor of
// 93 gives 74 in audio mode 1 and 83 in the others. The numbers are dBm without the minus sign, so
// a smaller one asks for a stronger signal.
UINT8 bta_fm_cal_thresh(UINT8 rssi, UINT8 nfloor, UINT8 aud_mode) {
  if (rssi) return rssi;
  return UINT8(aud_mode == 1 ? nfloor - 19 : nfloor - 10);
}

// Only posts an event; the flags themselves are fetched later by bta_fm_proc_vse. Events whose
// first byte is not 0x08 are ignored.
void bta_fm_rcv_intrp_cback(UINT8 len, UINT8* p) {
  if (len == 0 || p == nullptr || p[0] != 0x08) return;
  if (bta_fm_cb.op_flags & BTA_FM_OP_TUNING) return;
  bta_fm_post_msg(BTA_FM_VSE_EVT, nullptr);
}

BTA_FM_ACT(bta_fm_proc_vse) {
  (void)p_data;
  bta_sys_stop_timer(&p_cb->op_timer);
  // The reply to this read reaches bta_fm_check_intp_evt, which chooses the event to raise.
  bta_fm_vnd_cmd_read(0x12, 0, 2);
}

// Handles one reply: matches it to the slot at vcmd_head, frees the slot, then stores the value or
// fails the operation, and last lets the state machine go on. The slot must be freed first, since
// both bta_fm_fail and the next send rely on vcmd_sent being 0.
BTA_FM_ACT(bta_fm_proc_vsc) {
  kvl::ByteReader r(std::span<const UINT8>(p_data->vsc, p_data->vsc_len));
  UINT8 status = r.u8(), reg = r.u8(), rw = r.u8();
  if (!r.ok()) status = kFlushStatus;  // a reply too short to name its register
  APPL_TRACE_DEBUG("bta_fm_proc_vsc  OpCode: 0x%02x  Data Len: %d  Data: 0x%02x 0x%02x 0x%02x", p_data->u16a,
                   p_data->vsc_len, status, reg, rw);
  UINT8 ctl = 0;
  UINT8 sent_reg = p_cb->vcmd_q[p_cb->vcmd_head].reg;
  if (status == kFlushStatus) {
    APPL_TRACE_ERROR("bta_fm_proc_vsc() HCI command timeout");
    if (p_cb->vcmd_sent) sent_reg = reg;
  } else if (!p_cb->vcmd_sent || reg != sent_reg) {
    // A reply nobody waits for (a doubled one), or for another register.
    APPL_TRACE_ERROR("bta_fm_proc_vsc() Not matching i2c callback");
    if (!p_cb->vcmd_sent) return;  // a stray copy: the operation goes on
    // A reply for another register uses up the outstanding command and counts as lost.
    status = kFlushStatus;
  }
  if (p_cb->vcmd_sent) {
    // The control bits are copied before the head moves on, as they decide below how the reply is
    // checked and whether the operation ends.
    ctl = p_cb->vcmd_q[p_cb->vcmd_head].ctl;
    p_cb->vcmd_head = idx_next(p_cb->vcmd_head);
    --p_cb->vcmd_count;
    p_cb->vcmd_sent = 0;
    // Left running, the timer could expire during the next command and fail it.
    bta_sys_stop_timer(&p_cb->reply_timer);
  }
  BOOLEAN is_read = ctl & BTA_FM_CTL_READ;
  // A checked reply must also echo the direction, 1 for a read and 0 for a write. Without the
  // check only the status counts.
  BOOLEAN bad = status != 0 || ((ctl & BTA_FM_CTL_CHECK) && (is_read ? rw != 1 : rw != 0));
  // A failure on register 0xFC is tolerated: nothing is stored and the remaining commands still go
  // out.
  if (bad && sent_reg != 0xFC) {
    bta_fm_fail(p_cb, &ctl);
    APPL_TRACE_ERROR("is_write ? [%d] status = [0x%02x] i2c = [0x%02x] (vs [0x%02x])", !is_read, status, reg,
                     sent_reg);
  } else if (!bad && (ctl & BTA_FM_CTL_CHECK)) {
    // The mask is written, so the tune's quiet period ends and bta_fm_rcv_intrp_cback passes
    // interrupts on again.
    if (!is_read && reg == 0x10)
      p_cb->op_flags &= UINT8(~BTA_FM_OP_TUNING);
    else if (is_read)
      bta_fm_check_reg_param(reg, p_data->vsc, p_data->vsc_len);
  } else if (!bad) {
    APPL_TRACE_DEBUG("bta_fm_proc_vsc:: got async call back");
  }
  // Bit 0x80 marks the operation's last command as answered; bta_fm_vsc_cmpl looks for it, and the
  // low seven bits still name the operation.
  if (ctl & BTA_FM_CTL_LAST) p_cb->pending_evt |= 0x80;
  bta_fm_sm_execute(p_cb, BTA_FM_VSC_CMPL_EVT, p_data);
}

// A register reply that never came: the operation fails as for a timeout.
BTA_FM_ACT(bta_fm_reply_tout) {
  // The reply may have been handled before this event was, and then there is nothing to end.
  if (!p_cb->vcmd_sent) return;
  APPL_TRACE_ERROR("bta_fm_reply_tout: no reply for [%s]", bta_fm_dbg_reg_code(p_cb->vcmd_q[p_cb->vcmd_head].reg));
  tBTA_FM_MSG m{};
  m.hdr.event = BTA_FM_VSC_EVT;
  m.u16a = 0xFC15;
  // Three bytes are enough for bta_fm_proc_vsc to read status, register and direction. Naming the
  // slot's own register keeps the exception for 0xFC working on a timeout too.
  m.vsc_len = 3;
  m.vsc[0] = kFlushStatus;
  m.vsc[1] = p_cb->vcmd_q[p_cb->vcmd_head].reg;
  (void)p_data;
  bta_fm_proc_vsc(p_cb, &m);
}

BTA_FM_ACT(bta_fm_vsc_cmpl) {
  (void)p_data;
  APPL_TRACE_DEBUG("bta_fm_vsc_cmpl() bta_fm_vcmd_empty() = %d          p_cb->pending_evt: 0x%02x",
                   bta_fm_vcmd_empty(), p_cb->pending_evt);
  // Waiting commands come first, one per reply; completion is considered only once none is left.
  if (!bta_fm_vcmd_empty()) {
    if (bta_fm_vcmd_no_pending()) bta_fm_snd_vendor_cmd(p_cb);
  } else if ((p_cb->pending_evt & 0x80) && p_cb->pending_evt != 0xFF) {
    // The value 0xFF also has bit 0x80 set but must not be reported as a finished operation, hence
    // its exclusion above.
    bta_fm_post_cmpl();
  } else if (p_cb->pending_evt == 0) {
    // The enable sequence: the chip is given a while before configuration,
    // on a timer rather than a sleep of the stack task.
    APPL_TRACE_DEBUG("bta_fm_vsc_cmpl : I2C_FM_REG_RDS_SYS event.");
    bta_sys_start_timer(&p_cb->op_timer, BTA_FM_ENABLE_TOUT_EVT, 50);
  }
}

void bta_fm_check_reg_param(UINT8 reg, const UINT8* p_reply, UINT16 length) {
  tBTA_FM_CB* p_cb = &bta_fm_cb;
  // The first three bytes are status, register and direction; the value starts at offset 3.
  if (length < 3) return;
  kvl::ByteReader r(std::span<const UINT8>(p_reply + 3, length - 3));
  UINT16 n = UINT16(length - 3);
  switch (reg) {
    case 0x0A:
      // Kept as an offset from 64000: 34100 stands for 98100, shown as 9810 in the log.
      p_cb->cur_freq = r.u16le();
      APPL_TRACE_DEBUG("I2C_FM_REG_FM_FLAG :: Current Freq = %d ", (p_cb->cur_freq + 64000) / 10);
      break;
    case 0x0F: {
      UINT8 d = r.u8();
      // Turns a negative dBm byte into its magnitude: 0xA1, which is -95, gives 128 - 33 = 95. A
      // larger number is therefore a weaker signal.
      p_cb->rssi = UINT8((128 - (d & 0x7F)) & 0xFF);
      APPL_TRACE_DEBUG("I2C_FM_REG_RSSI:: RSSI = %02x! p_cb->rssi = %d", d, p_cb->rssi);
      break;
    }
    case 0x12: {
      UINT16 f = r.u16le();
      if (r.ok()) bta_fm_check_intp_evt(f);
      break;
    }
    case 0x4D:
      p_cb->pcm_reg = r.u8();
      APPL_TRACE_DEBUG("I2C_FM_REG_PCM_ROUTE:: pcm_reg = %02x!", p_cb->pcm_reg);
      break;
    case 0x80: {
      // Without the completion bit, so the comparison holds whether or not the last command was
      // answered.
      UINT8 op = UINT8(p_cb->pending_evt & 0x7F);
      if (op == BTA_FM_SEARCH_EVT || op == BTA_FM_RDS_MODE_EVT) break;
      const UINT8* d = p_reply + 3;
      // The data is scanned in groups of three bytes up to a group 7C FF FF, so the marker counts
      // only at a multiple of three; at offset 9 it leaves 9 bytes to pass on.
      UINT16 end = 0;
      while (end + 6 <= n && !(d[end] == 0x7C && d[end + 1] == 0xFF && d[end + 2] == 0xFF)) end = UINT16(end + 3);
      if (p_cb->flags & BTA_FM_FLAG_AF) {
        if (bta_fm_af_ber_jump(p_cb, d, end)) {
          if (!p_cb->af_timer.in_use) {
            APPL_TRACE_DEBUG("start BER timer");
            // Started only when not already running, so repeated bad blocks do not push the jump
            // back. One block without the complaint stops it.
            bta_sys_start_timer(&p_cb->af_timer, BTA_FM_INT_AF_JUMP_EVT, 60000);
          }
        } else {
          bta_sys_stop_timer(&p_cb->af_timer);
        }
      }
      bta_fm_co_rds_data(d, end);
      break;
    }
    case 0x90: {
      UINT8 d = r.u8();
      // The failure code is the upper four bits, so 0x20 gives 2, the form bta_fm_rank_af_list
      // compares. A zero byte is stored as 0xFF.
      p_cb->af_status = d ? UINT8(d >> 4) : 0xFF;
      APPL_TRACE_ERROR("AF jump failure code = %02x", d);
      break;
    }
    case 0xDF: p_cb->snr = INT8(r.u8()); break;
    case 0xF8: p_cb->volume = r.u16le(); break;
    case 0xFC: p_cb->sch_method = r.u8(); break;
    case 0xFF:
      // The same register serves two uses: station data during a search, signal samples for the
      // noise floor otherwise.
      if ((p_cb->pending_evt & 0x7F) == BTA_FM_SEARCH_EVT) {
        bta_fm_decode_station(p_cb, p_reply + 3, n);
      } else {
        // Samples end at the first zero byte, and at most 200 are used. With fewer than 50 the old
        // floor and threshold stay.
        UINT16 cnt = 0;
        while (cnt < n && cnt < 200 && p_reply[3 + cnt] != 0) ++cnt;
        if (cnt >= 50) {
          UINT8 nfl = bta_fm_start_nfe(p_reply + 3, cnt);
          APPL_TRACE_DEBUG("new_nfl = %d p_cb->nfloor = %d", nfl, p_cb->nfloor);
          p_cb->nfloor = nfl;
          // The threshold follows the new floor; the 0 passed as rssi selects the derived value.
          p_cb->rssi_thresh = bta_fm_cal_thresh(0, p_cb->nfloor, p_cb->aud_mode);
        }
      }
      break;
    default: APPL_TRACE_DEBUG("no checking for i2c [0x%02x]", reg); break;
  }
}

// Raises at most one event per read: the tests run in a fixed order and the first match hides the
// rest, so an audio pause wins over a finished search.
void bta_fm_check_intp_evt(UINT16 flags) {
  tBTA_FM_CB* p_cb = &bta_fm_cb;
  // Updated before the early return, so even a discarded read refreshes the stereo state. Audio
  // mode 1 yields 1 whatever the flag says.
  p_cb->aud_stereo = (flags & 0x20) || p_cb->aud_mode == 1 ? 1 : 2;
  if (p_cb->op_flags & (BTA_FM_OP_FLAGS_READ | BTA_FM_OP_TUNING)) {
    // Covers a single read only; the tuning flag is left for the mask write to clear.
    p_cb->op_flags &= UINT8(~BTA_FM_OP_FLAGS_READ);
    return;
  }
  BOOLEAN rds_sch = p_cb->rds_sch == 1 && (p_cb->pending_evt & 0x7F) == BTA_FM_SEARCH_EVT;
  if (flags & 0x10) {
    bta_fm_post_msg(BTA_FM_AUD_PAUSE_EVT, nullptr);
  } else if (flags & 0x03) {
    p_cb->op_flags &= UINT8(~BTA_FM_OP_SCH_OUT);
    // Failure is tested first, so it wins when both low bits are set.
    if (flags & 0x02) {
      p_cb->status = BTA_FM_SCAN_FAIL;
      bta_fm_post_msg(BTA_FM_INTRP_EVT, nullptr);
    } else {
      // Later waterline interrupts lead to an RDS read only while this flag is set.
      p_cb->flags |= BTA_FM_FLAG_TUNED;
      bta_fm_post_msg(rds_sch ? BTA_FM_RDS_SCAN_EVT : BTA_FM_INTRP_EVT, nullptr);
    }
  } else if (flags & 0x800) {
    APPL_TRACE_DEBUG("B-Block match when RDS Search in progress");
    bta_fm_post_msg(BTA_FM_INTRP_EVT, nullptr);
  } else if (flags & 0x200) {
    // In an RDS search the waterline is reported as the search's interrupt. Otherwise it starts an
    // RDS read, provided a station is tuned and bit 0 of rds_mode is set; if not, it is dropped.
    if (rds_sch) {
      APPL_TRACE_DEBUG("Waterline meet when RDS Search in progress");
      bta_fm_post_msg(BTA_FM_INTRP_EVT, nullptr);
    } else if ((p_cb->flags & BTA_FM_FLAG_TUNED) && (p_cb->rds_mode & 1)) {
      APPL_TRACE_DEBUG("detect WLINE interrupt, read RDS now ");
      bta_fm_post_msg(BTA_FM_RDS_READ_TOUT_EVT, nullptr);
    }
  }
}

// Used for log text only. It returns string literals and never null, so the result can go straight
// to a %s and must not be freed.
const char* bta_fm_dbg_reg_code(UINT8 reg) {
  switch (reg) {
    case 0x00: return "I2C_FM_REG_RDS_SYS (0x00)";
    case 0x01: return "I2C_FM_REG_FM_CTRL (0x01)";
    case 0x02: return "I2C_FM_REG_RDS_CTL0 (0x02)";
    case 0x04: return "I2C_FM_REG_AUD_PAUS (0x04)";
    case 0x05: return "I2C_FM_REG_AUD_CTL0 (0x05)";
    case 0x07: return "I2C_FM_REG_SCH_CTL0 (0x07)";
    case 0x08: return "I2C_FM_SEARCH_SNR (0x08)";
    case 0x09: return "I2C_FM_REG_SCH_TUNE (0x09)";
    case 0x0A: return "I2C_FM_REG_FM_FREQ (0x0a)";
    case 0x0C: return "I2C_FM_REG_AF_FREQ0 (0x0c)";
    case 0x0F: return "I2C_FM_REG_RSSI (0x0f)";
    case 0x10: return "I2C_FM_REG_FM_RDS_MSK (0x10)";
    case 0x12: return "I2C_FM_REG_FM_RDS_FLAG (0x12)";
    case 0x14: return "I2C_FM_REG_RDS_WLINE (0x14)";
    case 0x16: return "I2C_FM_REG_BB_MAC0 (0x16)";
    case 0x18: return "I2C_FM_REG_BB_MSK0 (0x18)";
    case 0x1A: return "I2C_FM_REG_PI_MAC0 (0x1a)";
    case 0x1C: return "I2C_FM_REG_PI_MSK0 (0x1c)";
    case 0x4D: return "I2C_FM_REG_PCM_ROUTE (0x4d)";
    case 0x80: return "I2C_FM_REG_RDS_DATA (0x80)";
    case 0x90: return "I2C_FM_REG_AF_FAILURE (0x90)";
    case 0xDE: return "I2C_FM_RES_PRESCAN_QUALITY (0xde)";
    case 0xDF: return "I2C_FM_REG_SNR (0xdf)";
    case 0xF8: return "I2C_FM_REG_VOLUME_CTRL (0xf8)";
    case 0xF9: return "I2C_FM_REG_BLEND_MUTE (0xf9)";
    case 0xFB: return "I2C_FM_SEARCH_BOUNDARY (0xfb)";
    case 0xFC: return "I2C_FM_SEARCH_METHOD (0xfc)";
    case 0xFE: return "I2C_FM_REG_PRESET_MAX (0xfe)";
    case 0xFF: return "I2C_FM_REG_PRESET_STA (0xff)";
    default: return "??? Uknown register ???";
  }
}
