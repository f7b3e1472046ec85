// The FM transmitter's register access: commands in vendor command 0xFC82,
// the count of commands not yet acknowledged, the interpretation of every
// register read, the interrupt path and the interrupt mask.
#include <cstring>

#include "bta/fm/bta_fmtx_int.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_int.h"

namespace {

constexpr UINT16 kOpcode = 0xFC82;
// An HCI command carries at most 255 parameter bytes: the register, the
// access and at most 253 data bytes.
constexpr UINT8 kMaxData = 253;

void insert_channel(tBTA_FMTX_CB* p_cb, UINT16 freq, UINT8 rssi) {
  auto& l = p_cb->chnl_list;
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i].rssi < rssi) {
      for (size_t j = l.size() - 1; j > i; --j) l[j] = l[j - 1];
      l[i] = tBTA_FMTX_CHNL{freq, rssi};
      return;
    }
  }
}

}  // namespace

UINT8 bta_fmtx_spacing(const tBTA_FMTX_CB* p_cb) {
  UINT8 bw = p_cb->region == 0 || p_cb->bw > 2 ? 2 : p_cb->bw;
  return BTA_FMTX_BW[bw];
}

// Channel 0 of the controller: 87.50 MHz in region 0, else the band's
// low bound.
UINT16 bta_fmtx_chnl_base(const tBTA_FMTX_CB* p_cb) {
  return p_cb->region == 0 ? 8750 : BTA_FMTX_LOW_BOUND[p_cb->region > 2 ? 0 : p_cb->region];
}

void bta_fmtx_snd_vendor_cmd(UINT8 reg, const UINT8* data, UINT8 access, UINT8 length) {
  if (length > kMaxData) length = kMaxData;
  UINT8 buf[2 + kMaxData];
  kvl::ByteWriter w(buf, sizeof(buf));
  w.u8(reg).u8(access).bytes(data, length);
  ++bta_fmtx_cb.cmd_count;
  APPL_TRACE_DEBUG("%s i2c = [%s] length =%d", access ? "read" : "write", bta_fmtx_dbg_reg_code(reg), length);
  if (BTM_VendorSpecificCommand(kOpcode, UINT8(w.size()), buf, bta_fmtx_i2c_cback) != BTM_CMD_STARTED) {
    // Never sent, so never acknowledged: counted as a failed command now.
    APPL_TRACE_ERROR("bta_fmtx_snd_vendor_cmd: command for [%s] not sent", bta_fmtx_dbg_reg_code(reg));
    UINT8 failed[3] = {0x1F, reg, access};
    tBTM_VSC_CMPL c{kOpcode, 3, failed};
    bta_fmtx_i2c_cback(&c);
  }
}

void bta_fmtx_vnd_cmd_write_1b(UINT8 reg, UINT8 value) { bta_fmtx_snd_vendor_cmd(reg, &value, 0, 1); }
void bta_fmtx_vnd_cmd_write_2b(UINT8 reg, UINT16 value) {
  UINT8 b[2] = {UINT8(value), UINT8(value >> 8)};
  bta_fmtx_snd_vendor_cmd(reg, b, 0, 2);
}
void bta_fmtx_vnd_cmd_write_mb(UINT8 reg, UINT8 length, const UINT8* data) {
  bta_fmtx_snd_vendor_cmd(reg, data, 0, length);
}
void bta_fmtx_vnd_cmd_read(UINT8 reg, UINT8 count) { bta_fmtx_snd_vendor_cmd(reg, &count, 1, 1); }

void bta_fmtx_set_mask(UINT16 mask, BOOLEAN no_wait, UINT16 event, INT32 timeout) {
  tBTA_FMTX_CB* p_cb = &bta_fmtx_cb;
  p_cb->irq_flags |= 1;
  bta_fmtx_vnd_cmd_read(0xBF, 2);
  bta_fmtx_vnd_cmd_write_2b(0xBB, mask);
  if (no_wait) {
    bta_fmtx_mark_issued(p_cb);
  } else {
    p_cb->irq_wait = UINT16(mask & (BTA_FMTX_IRQ_TUNE | BTA_FMTX_IRQ_SCAN | BTA_FMTX_IRQ_RDS));
    bta_sys_start_timer(&p_cb->flag_timer, event, timeout);
  }
}

void bta_fmtx_i2c_cback(void* pv) {
  tBTA_FMTX_CB* p_cb = &bta_fmtx_cb;
  const auto* c = static_cast<const tBTM_VSC_CMPL*>(pv);
  if (p_cb->cmd_count) --p_cb->cmd_count;
  kvl::ByteReader r(c->p_param_buf, c->param_len);
  UINT8 status = r.u8(), reg = r.u8(), access = r.u8();
  if (!r.ok()) status = status ? status : 0x1F;  // a reply too short to name its register
  APPL_TRACE_DEBUG("bta_fmtx_i2c_cback  OpCode: 0x%02x  Data Len: %d  Data: 0x%02x 0x%02x 0x%02x", c->opcode,
                   c->param_len, status, reg, access);
  APPL_TRACE_DEBUG("bta_fmtx_i2c_cback  cmd counter = %d", p_cb->cmd_count);
  BOOLEAN posted = FALSE;
  if (status != 0) {
    APPL_TRACE_ERROR("VSC error code: %d", status);
    APPL_TRACE_DEBUG("bta_fmtx_i2c_cback:: status = %02x i2c = %02x read? %d", status, reg, access);
    if (p_cb->status < BTA_FMTX_ERR_REG) p_cb->status = BTA_FMTX_ERR_REG;
    // A failed flag read after set_mask must not leave the "only clear"
    // mark for the interrupt's own read.
    if (reg == 0xBF) p_cb->irq_flags &= UINT8(~1);
  } else if (access == 1) {
    bta_fmtx_check_reg_param(reg, c->p_param_buf, c->param_len, &posted);
  }
  if (!posted && p_cb->cmd_count == 0) bta_fmtx_post_msg(BTA_FMTX_VSC_CMPL_EVT, nullptr);
}

void bta_fmtx_check_reg_param(UINT8 reg, const UINT8* p, UINT16 len, BOOLEAN* p_posted) {
  tBTA_FMTX_CB* p_cb = &bta_fmtx_cb;
  if (len < 3) return;
  const UINT8* d = p + 3;
  UINT16 n = UINT16(len - 3);
  kvl::ByteReader r(d, n);
  switch (reg) {
    case 0x6B: {
      UINT16 ch = r.u16le();
      if (!r.ok()) break;
      p_cb->chnl = ch;
      // The same base and spacing the channel was computed with, so the
      // frequency reported is the one tuned.
      p_cb->freq = UINT16(bta_fmtx_chnl_base(p_cb) + bta_fmtx_spacing(p_cb) * ch);
      APPL_TRACE_DEBUG("channel setting = %d freq = %d", p_cb->chnl, p_cb->freq);
      break;
    }
    case 0x77:
    case 0xD0: {
      UINT8 v = r.u8();
      if (!r.ok()) break;
      p_cb->rssi = UINT8(-128 - (v & 0x7F));
      APPL_TRACE_DEBUG("I2C_FMTX_SCAN_START:: RSSI = 0x%02x (2-compl), p_cb->rssi = %d", v, p_cb->rssi);
      break;
    }
    case 0xA3: {
      UINT8 v = r.u8();
      if (!r.ok()) break;
      // The old value keeps its audio-path and other low bits; region,
      // pre-emphasis and audio mode come from the control block.
      p_cb->ctrl = UINT8(p_cb->aud_mode | p_cb->preemph | (p_cb->region << 6) | (v & 0x0D));
      bta_fmtx_vnd_cmd_write_1b(0xA3, p_cb->ctrl);
      bta_fmtx_mark_issued(p_cb);
      break;
    }
    case 0xBF: {
      UINT16 f = r.u16le();
      if (p_cb->irq_flags & 1) {
        p_cb->irq_flags &= UINT8(~1);
        break;
      }
      if (!r.ok()) break;
      // Audio detection is reported on its own; a tuning, scan or RDS flag
      // ends only the wait of a transaction that waits for it, so a flag
      // left over from an earlier commit or scan starts nothing.
      if (f & BTA_FMTX_IRQ_AUDIO) bta_fmtx_post_msg(BTA_FMTX_AUD_INTP_EVT, nullptr);
      UINT16 hit = UINT16(f & p_cb->irq_wait);
      if (hit) {
        p_cb->irq_wait = 0;
        bta_fmtx_post_msg((hit & BTA_FMTX_IRQ_SCAN) ? BTA_FMTX_SCAN_INTP_EVT : BTA_FMTX_INTP_EVT, nullptr);
        *p_posted = TRUE;
      }
      break;
    }
    case 0xD7: {
      UINT8 v = r.u8();
      if (r.ok()) p_cb->audio = UINT8(v & 3);
      break;
    }
    case 0xFF: {
      UINT8 s = bta_fmtx_spacing(p_cb);
      for (UINT16 i = 0; i < n && d[i] != 0; ++i) {
        UINT16 f = UINT16(p_cb->scan_start + s * i);
        if (f > p_cb->scan_end) break;  // beyond the chunk scanned
        insert_channel(p_cb, f, UINT8(-128 - (d[i] & 0x7F)));
      }
      for (size_t i = 0; i < p_cb->chnl_list.size(); ++i)
        APPL_TRACE_DEBUG("chanl[%d] freq = %d rssi = -%d", int(i), p_cb->chnl_list[i].freq, p_cb->chnl_list[i].rssi);
      break;
    }
    default: APPL_TRACE_DEBUG("no checking for i2c [0x%02x]", reg); break;
  }
}

void bta_fmtx_rcv_intrp_cback(UINT8 len, UINT8* p) {
  if (len == 0 || p == nullptr || p[0] != 0x08) return;
  APPL_TRACE_DEBUG("****************bta_fmtx_rcv_intrp_cback: len = %d ", len);
  bta_sys_stop_timer(&bta_fmtx_cb.flag_timer);
  bta_fmtx_vnd_cmd_read(0xBF, 2);
}

const char* bta_fmtx_dbg_reg_code(UINT8 reg) {
  switch (reg) {
    case 0x63: return "I2C_FMTX_REG_MUTE (0x63)";
    case 0x6B: return "I2C_FMTX_REG_CHNL_SET (0x6b)";
    case 0x6D: return "I2C_FMTX_REG_CHNL_BW_SET (0x6d)";
    case 0x70: return "I2C_FMTX_REG_REF_SET (0x70)";
    case 0x71: return "I2C_FMTX_REG_LOCK_GET (0x71)";
    case 0x72: return "I2C_FMTX_REG_PA_CTRL (0x72)";
    case 0x74: return "I2C_FMTX_REG_DEV_SET (0x74)";
    case 0x77: return "I2C_FMTX_SCAN_START (0x77)";
    case 0x79: return "I2C_FMTX_SCAN_END (0x79)";
    case 0x80: return "I2C_FMTX_REG_RDS_DATA (0x80)";
    case 0x97: return "I2C_FMTX_REG_MPX_LMT (0x97)";
    case 0xA3: return "I2C_FMTX_REG_CTRL_SET (0xa3)";
    case 0xA4: return "I2C_FMTX_REG_PI_SET (0xa4)";
    case 0xA6: return "I2C_FMTX_REG_RDS_TYPE (0xa6)";
    case 0xA8: return "I2C_FMTX_REG_AF (0xa8)";
    case 0xA9: return "I2C_FMTX_REG_DISP_SIZE (0xa9)";
    case 0xAA: return "I2C_FMTX_REG_RDS_MODE (0xaa)";
    case 0xAB: return "I2C_FM_REG_PAGE_CXT (0xab)";
    case 0xAD: return "I2C_FMTX_REG_SCRL_RATE (0xad)";
    case 0xAF: return "I2C_FMTX_REG_TOGL_AB (0xaf)";
    case 0xB0: return "I2C_FMTX_REG_RDS_RPTR (0xb0)";
    case 0xB1: return "I2C_FMTX_REG_RDS_COMIT (0xb1)";
    case 0xBB: return "I2C_FMTX_REG_IRQ_MASK (0xbb)";
    case 0xBF: return "I2C_FMTX_REG_IRQ_FLAG (0xbf)";
    case 0xC9: return "I2C_FMTX_REG_RDS_WLINE (0xc9)";
    case 0xFF: return "I2C_FM_REG_PRESET_STA";
    default:
      APPL_TRACE_ERROR("bta_fmtx_dbg_reg_code : unknown i2c addr %x", reg);
      return "??? Unknown register ???";
  }
}

const char* bta_fmtx_dbg_cfg_code(UINT8 type) {
  static const char* const k[] = {"BTA_FMTX_CFG_TP_PWR ", "BTA_FMTX_CFG_TP_AUD_MODE", "BTA_FMTX_CFG_TP_VOL",
                                  "BTA_FMTX_CFG_TP_REG ", "BTA_FMTX_CFG_TP_BW ", "BTA_FMTX_CFG_TP_PREEMP"};
  return type < 6 ? k[type] : "Unknow CFG sub code";
}

const char* bta_fmtx_dbg_rds_upd_code(UINT8 type) {
  static const char* const k[] = {"BTA_FMTX_RDST_RT ", "BTA_FMTX_RDST_PS", "BTA_FMTX_RDST_AF",
                                  "BTA_FMTX_RDST_PI ", "BTA_FMTX_RDST_RPTOR ", "BTA_FMTX_RDST_PTY"};
  return type < 6 ? k[type] : "Unknow RDS Update sub code";
}
