// The frame codec: builds and parses the basic-option frames (with the
// credit extension) that travel one per L2CAP payload, and the
// multiplexer commands carried in UIH frames on DLCI 0.
#include <array>
#include <cstring>

#include "platform/log/trace_gates.h"
#include "platform/util/byte_stream.h"
#include "stack/gap/gap_amp_deps.h"
#include "stack/rfcomm/rfc_int.h"

namespace {

// CRC-8 of the multiplexer framing: x^8 + x^2 + x + 1, bit-reversed (0xE0).
constexpr std::array<UINT8, 256> make_crctable() {
  std::array<UINT8, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xE0 : c >> 1;
    t[i] = UINT8(c);
  }
  return t;
}
constexpr std::array<UINT8, 256> rfc_crctable = make_crctable();
static_assert(rfc_crctable[1] == 0x91 && rfc_crctable[255] == 0xCF);

UINT8 crc_run(UINT16 len, const UINT8* p) {
  UINT8 fcs = 0xFF;
  for (UINT16 i = 0; i < len; ++i) fcs = rfc_crctable[fcs ^ p[i]];
  return fcs;
}

BT_HDR* new_frame(UINT16 offset) {
  auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(RFCOMM_CMD_POOL_ID));
  if (p == nullptr) return nullptr;
  p->offset = offset;
  p->len = 0;
  p->layer_specific = 0;
  p->event = 0;
  return p;
}

// Room of the buffer behind its header, in octets.
UINT32 buf_room(BT_HDR* p) {
  UINT16 size = GKI_get_buf_size(p);
  return size > BT_HDR_SIZE ? UINT32(size - BT_HDR_SIZE) : 0;
}

// SABME, UA, DM and DISC: address, control, length 0, FCS over three octets.
void send_ctrl_frame(tRFC_MCB* p_mcb, UINT8 dlci, UINT8 control, bool is_command) {
  BT_HDR* p = new_frame(RFCOMM_CTRL_FRAME_OFFSET);
  if (p == nullptr) return;
  UINT8* d = bt_hdr_data(p);
  kvl::ByteWriter w(d, 4);
  w.u8(rfc_addr_octet(p_mcb, dlci, is_command)).u8(control).u8(RFCOMM_EA);
  w.u8(UINT8(0xFF - crc_run(3, d)));
  p->len = 4;
  rfc_check_send_cmd(p_mcb, p);
}

// A multiplexer command: type octet, one-octet length and the value, sent on DLCI 0.
void send_mx_cmd(tRFC_MCB* p_mcb, UINT8 type, BOOLEAN is_command, std::span<const UINT8> value) {
  BT_HDR* p = new_frame(RFCOMM_CMD_OFFSET);
  if (p == nullptr) return;
  UINT8* d = bt_hdr_data(p);
  kvl::ByteWriter w(d, 2 + value.size());
  w.u8(UINT8(type | (is_command ? RFCOMM_CR_MASK : 0) | RFCOMM_EA)).u8(UINT8((value.size() << 1) | RFCOMM_EA));
  w.bytes(value.data(), value.size());
  p->len = UINT16(w.size());
  rfc_send_buf_uih(p_mcb, 0, p);
}

UINT8 dlci_octet(UINT8 dlci) { return UINT8((dlci << 2) | 0x03); }

// The DLCI octet inside RPN, MSC and RLS values: EA and bit 1 set, DLCI 2-61.
bool valid_dlci_octet(UINT8 b) {
  UINT8 dlci = b >> 2;
  return (b & 0x03) == 0x03 && dlci >= 2 && dlci <= RFCOMM_MAX_DLCI;
}

}  // namespace

UINT8 rfc_calc_fcs(UINT16 len, const UINT8* p) {
  if (len == 0) return 0;
  return UINT8(0xFF - crc_run(len, p));
}

BOOLEAN rfc_check_fcs(UINT16 len, const UINT8* p, UINT8 received_fcs) {
  UINT8 fcs = rfc_crctable[crc_run(len, p) ^ received_fcs];
  return fcs == RFCOMM_CHECK_RESIDUE;
}

void rfc_send_sabme(tRFC_MCB* p_mcb, UINT8 dlci) { send_ctrl_frame(p_mcb, dlci, RFCOMM_SABME | RFCOMM_PF, true); }
void rfc_send_ua(tRFC_MCB* p_mcb, UINT8 dlci) { send_ctrl_frame(p_mcb, dlci, RFCOMM_UA | RFCOMM_PF, false); }
void rfc_send_disc(tRFC_MCB* p_mcb, UINT8 dlci) { send_ctrl_frame(p_mcb, dlci, RFCOMM_DISC | RFCOMM_PF, true); }
void rfc_send_dm(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN pf) {
  send_ctrl_frame(p_mcb, dlci, UINT8(RFCOMM_DM | (pf ? RFCOMM_PF : 0)), false);
}

void rfc_send_credit(tRFC_MCB* p_mcb, UINT8 dlci, UINT8 credit) {
  BT_HDR* p = new_frame(RFCOMM_CTRL_FRAME_OFFSET);
  if (p == nullptr) return;
  UINT8* d = bt_hdr_data(p);
  kvl::ByteWriter w(d, 5);
  w.u8(rfc_addr_octet(p_mcb, dlci, true)).u8(RFCOMM_UIH | RFCOMM_PF).u8(RFCOMM_EA).u8(credit);
  w.u8(rfc_calc_fcs(2, d));
  p->len = 5;
  rfc_check_send_cmd(p_mcb, p);
}

bool rfc_build_uih(const tRFC_MCB* p_mcb, UINT8 dlci, BT_HDR* p_buf) {
  UINT8 credits = (dlci != 0) ? UINT8(p_buf->layer_specific & 0xFF) : 0;
  UINT16 hdr = UINT16((p_buf->len > 127 ? 4 : 3) + (credits ? 1 : 0));
  if (p_buf->offset < hdr || p_buf->len > 0x7FFF ||
      buf_room(p_buf) < UINT32(p_buf->offset) + p_buf->len + 1)
    return false;
  UINT16 info_len = p_buf->len;
  p_buf->offset = UINT16(p_buf->offset - hdr);
  UINT8* d = bt_hdr_data(p_buf);
  kvl::ByteWriter w(d, hdr);
  w.u8(rfc_addr_octet(p_mcb, dlci, true)).u8(credits ? (RFCOMM_UIH | RFCOMM_PF) : RFCOMM_UIH);
  if (info_len > 127)
    w.u8(UINT8((info_len & 0x7F) << 1)).u8(UINT8(info_len >> 7));
  else
    w.u8(UINT8((info_len << 1) | RFCOMM_EA));
  if (credits) w.u8(credits);
  d[hdr + info_len] = rfc_calc_fcs(2, d);
  p_buf->len = UINT16(info_len + hdr + 1);
  return true;
}

void rfc_send_buf_uih(tRFC_MCB* p_mcb, UINT8 dlci, BT_HDR* p_buf) {
  if (!rfc_build_uih(p_mcb, dlci, p_buf)) {
    RFCOMM_TRACE_ERROR("rfc_send_buf_uih no room DLCI:%d len:%d offset:%d", dlci, p_buf->len, p_buf->offset);
    GKI_freebuf(p_buf);
    return;
  }
  if (dlci == 0) {
    rfc_check_send_cmd(p_mcb, p_buf);
  } else {
    rfc_l2c_write(p_mcb, p_buf);
  }
}

UINT8 rfc_l2c_write(tRFC_MCB* p_mcb, BT_HDR* p_buf) {
  DispRFCOMMFrame(p_buf, FALSE);
  return AMP_DataWrite(p_mcb->lcid, p_buf);
}

void rfc_check_send_cmd(tRFC_MCB* p_mcb, BT_HDR* p_buf) {
  if (p_buf != nullptr) GKI_enqueue(&p_mcb->cmd_q, p_buf);
  while (!p_mcb->l2cap_congested) {
    auto* p = static_cast<BT_HDR*>(GKI_dequeue(&p_mcb->cmd_q));
    if (p == nullptr) break;
    if (rfc_l2c_write(p_mcb, p) == L2CAP_DW_CONGESTED) break;
  }
}

void rfc_send_pn(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN is_command, UINT16 mtu, UINT8 cl, UINT8 k) {
  UINT8 prio = is_command ? 0 : rfc_cb.rx_frame.u.pn_priority;
  // Timer T1 and retransmissions N2 are sent as 0.
  UINT8 v[RFCOMM_PN_LEN];
  kvl::ByteWriter(v, sizeof v).u8(dlci).u8(cl).u8(prio).u8(0).u16le(mtu).u8(0).u8(k);
  send_mx_cmd(p_mcb, RFCOMM_MX_PN, is_command, v);
}

void rfc_send_rpn(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN is_command, const tPORT_SERIAL_STATE* p_pars,
                  UINT16 mask) {
  if (p_pars == nullptr) {
    const UINT8 v[RFCOMM_RPN_REQ_LEN] = {dlci_octet(dlci)};
    send_mx_cmd(p_mcb, RFCOMM_MX_RPN, is_command, v);
    return;
  }
  UINT8 v[RFCOMM_RPN_LEN];
  kvl::ByteWriter(v, sizeof v)
      .u8(dlci_octet(dlci))
      .u8(p_pars->baud_rate)
      .u8(UINT8((p_pars->byte_size & 0x03) | ((p_pars->stop_bits & 1) << 2) | ((p_pars->parity & 1) << 3) |
                ((p_pars->parity_type & 0x03) << 4)))
      .u8(p_pars->fc_type)
      .u8(p_pars->xon_char)
      .u8(p_pars->xoff_char)
      .u16le(mask);
  send_mx_cmd(p_mcb, RFCOMM_MX_RPN, is_command, v);
}

void rfc_send_msc(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN is_command, const tPORT_CTRL* p_pars) {
  UINT8 sig = RFCOMM_EA;
  if (p_pars->fc) sig |= MX_MSC_FC;
  if (p_pars->modem_signal & MODEM_SIGNAL_DTRDSR) sig |= MX_MSC_RTC;
  if (p_pars->modem_signal & MODEM_SIGNAL_RTSCTS) sig |= MX_MSC_RTR;
  if (p_pars->modem_signal & MODEM_SIGNAL_RI) sig |= MX_MSC_IC;
  if (p_pars->modem_signal & MODEM_SIGNAL_DCD) sig |= MX_MSC_DV;
  const UINT8 v[RFCOMM_MSC_BREAK_LEN] = {dlci_octet(dlci), sig,
                                         UINT8((p_pars->break_signal << 4) | MX_MSC_BREAK_ON | RFCOMM_EA)};
  send_mx_cmd(p_mcb, RFCOMM_MX_MSC, is_command,
              std::span<const UINT8>(v, p_pars->break_signal ? RFCOMM_MSC_BREAK_LEN : RFCOMM_MSC_LEN));
}

void rfc_send_rls(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN is_command, UINT8 status) {
  const UINT8 v[RFCOMM_RLS_LEN] = {dlci_octet(dlci), UINT8(status | RFCOMM_EA)};
  send_mx_cmd(p_mcb, RFCOMM_MX_RLS, is_command, v);
}

void rfc_send_fcon(tRFC_MCB* p_mcb, BOOLEAN is_command) { send_mx_cmd(p_mcb, RFCOMM_MX_FCON, is_command, {}); }
void rfc_send_fcoff(tRFC_MCB* p_mcb, BOOLEAN is_command) { send_mx_cmd(p_mcb, RFCOMM_MX_FCOFF, is_command, {}); }

void rfc_send_nsc(tRFC_MCB* p_mcb) {
  const MX_FRAME& f = rfc_cb.rx_frame;
  const UINT8 v[RFCOMM_NSC_LEN] = {UINT8(f.type | (f.cr ? RFCOMM_CR_MASK : 0) | (f.ea ? RFCOMM_EA : 0))};
  send_mx_cmd(p_mcb, RFCOMM_MX_NSC, FALSE, v);
}

void rfc_send_test(tRFC_MCB* p_mcb, BOOLEAN is_command, BT_HDR* p_buf) {
  UINT16 len = p_buf->len;
  if (p_buf->offset < RFCOMM_TEST_OFFSET) {
    if (buf_room(p_buf) < UINT32(RFCOMM_TEST_OFFSET) + len + 1) {
      RFCOMM_TRACE_ERROR("rfc_send_test no room len:%d", len);
      GKI_freebuf(p_buf);
      return;
    }
    UINT8* base = reinterpret_cast<UINT8*>(p_buf + 1);
    std::memmove(base + RFCOMM_TEST_OFFSET, base + p_buf->offset, len);
    p_buf->offset = RFCOMM_TEST_OFFSET;
  }
  UINT16 n = len > 127 ? 3 : 2;
  p_buf->offset = UINT16(p_buf->offset - n);
  UINT8* d = bt_hdr_data(p_buf);
  d[0] = UINT8(RFCOMM_MX_TEST | (is_command ? RFCOMM_CR_MASK : 0) | RFCOMM_EA);
  if (len > 127) {
    d[1] = UINT8((len & 0x7F) << 1);
    d[2] = UINT8(len >> 7);
  } else {
    d[1] = UINT8((len << 1) | RFCOMM_EA);
  }
  p_buf->len = UINT16(len + n);
  p_buf->layer_specific = 0;
  rfc_send_buf_uih(p_mcb, 0, p_buf);
}

UINT8 rfc_parse_data(tRFC_MCB* p_mcb, MX_FRAME* p_frame, BT_HDR* p_buf) {
  UINT16 len = p_buf->len;
  if (len < 3) {
    RFCOMM_TRACE_ERROR("Bad Length1: %d", len);
    return RFC_EVENT_BAD_FRAME;
  }
  const UINT8* p = bt_hdr_data(p_buf);
  kvl::ByteReader r(p, len);
  UINT8 addr = r.u8();
  p_frame->cr = (addr >> 1) & 1;
  p_frame->dlci = addr >> 2;
  if (!(addr & RFCOMM_EA)) {
    RFCOMM_TRACE_ERROR("Bad Address(EA must be 1)");
    return RFC_EVENT_BAD_FRAME;
  }
  UINT8 ctrl = r.u8();
  p_frame->type = ctrl & UINT8(~RFCOMM_PF);
  p_frame->pf = (ctrl & RFCOMM_PF) ? 1 : 0;
  UINT8 l0 = r.u8();
  UINT16 length = l0 >> 1;
  if (!(l0 & RFCOMM_EA)) length = UINT16(length + (r.u8() << 7));
  p_frame->credit = 0;
  // Header plus the FCS octet must fit in the payload.
  if (!r.ok() || r.remaining() < 1) {
    RFCOMM_TRACE_ERROR("Bad Length1: %d", len);
    return RFC_EVENT_BAD_FRAME;
  }
  size_t remaining = r.remaining() - 1;
  if (p_mcb->flow == RFC_FC_CREDIT && p_frame->type == RFCOMM_UIH && p_frame->dlci != 0 && p_frame->pf) {
    if (remaining < 1) {
      RFCOMM_TRACE_ERROR("Bad Length2 %d %d", 0, length);
      return RFC_EVENT_BAD_FRAME;
    }
    p_frame->credit = r.u8();
    --remaining;
  }
  if (length != remaining) {
    RFCOMM_TRACE_ERROR("Bad Length2 %d %d", int(remaining), length);
    return RFC_EVENT_BAD_FRAME;
  }
  UINT8 fcs = p[len - 1];
  bool cmd = rfc_is_command(p_mcb, p_frame->cr);
  bool dlci_ok = rfc_valid_dlci(p_frame->dlci);
  switch (p_frame->type) {
    case RFCOMM_SABME:
      if (!cmd || !p_frame->pf || length != 0 || !dlci_ok || !rfc_check_fcs(3, p, fcs)) {
        RFCOMM_TRACE_ERROR("Bad SABME");
        return RFC_EVENT_BAD_FRAME;
      }
      return RFC_EVENT_SABME;
    case RFCOMM_UA:
      if (cmd || !p_frame->pf || length != 0 || !dlci_ok || !rfc_check_fcs(3, p, fcs)) {
        RFCOMM_TRACE_ERROR("Bad UA");
        return RFC_EVENT_BAD_FRAME;
      }
      return RFC_EVENT_UA;
    case RFCOMM_DM:
      if (cmd || length != 0 || !dlci_ok || !rfc_check_fcs(3, p, fcs)) {
        RFCOMM_TRACE_ERROR("Bad DM");
        return RFC_EVENT_BAD_FRAME;
      }
      return RFC_EVENT_DM;
    case RFCOMM_DISC:
      if (!cmd || !p_frame->pf || length != 0 || !dlci_ok || !rfc_check_fcs(3, p, fcs)) {
        RFCOMM_TRACE_ERROR("Bad DISC");
        return RFC_EVENT_BAD_FRAME;
      }
      return RFC_EVENT_DISC;
    case RFCOMM_UIH:
      if (!dlci_ok) {
        RFCOMM_TRACE_ERROR("Bad UIH - invalid DLCI");
        return RFC_EVENT_BAD_FRAME;
      }
      if (!rfc_check_fcs(2, p, fcs)) {
        RFCOMM_TRACE_ERROR("Bad UIH - FCS");
        return RFC_EVENT_BAD_FRAME;
      }
      if (!cmd) RFCOMM_TRACE_ERROR("Bad UIH - response");
      p_buf->offset = UINT16(p_buf->offset + r.pos());
      p_buf->len = length;
      return RFC_EVENT_UIH;
    default:
      return RFC_EVENT_BAD_FRAME;
  }
}

void rfc_process_mx_message(tRFC_MCB* p_mcb, BT_HDR* p_buf) {
  MX_FRAME* f = &rfc_cb.rx_frame;
  const UINT8* p = bt_hdr_data(p_buf);
  UINT16 total = p_buf->len;
  kvl::ByteReader r(p, total);
  UINT8 t = r.u8();
  f->ea = t & RFCOMM_EA;
  f->cr = (t >> 1) & 1;
  f->type = t & 0xFC;
  if (!f->ea || total == 0) {
    RFCOMM_TRACE_ERROR("Illegal MX Frame ea:%d len:%d", f->ea, total);
    GKI_freebuf(p_buf);
    return;
  }
  UINT8 l0 = r.u8();
  UINT8 length = UINT8(l0 >> 1);  // kept in 8 bits
  if (!(l0 & RFCOMM_EA)) length = UINT8(length + (r.u8() << 7));
  if (!r.ok() || length != r.remaining()) {
    RFCOMM_TRACE_ERROR("Bad MX frame");
    GKI_freebuf(p_buf);
    return;
  }
  const UINT8* v = r.cur();
  BOOLEAN is_command = f->cr;
  switch (f->type) {
    case RFCOMM_MX_PN: {
      if (length != RFCOMM_PN_LEN) break;
      kvl::ByteReader pn(v, length);
      const UINT8 dlci = pn.u8() & 0x3F;
      const UINT8 type_cl = pn.u8();
      const UINT8 prio = pn.u8();
      const UINT8 t1 = pn.u8();
      const UINT16 n1 = pn.u16le();
      const UINT8 n2 = pn.u8();
      const UINT8 k = pn.u8();
      if (dlci < 2 || dlci > RFCOMM_MAX_DLCI || n1 < RFCOMM_N1_MIN || n1 >= RFCOMM_N1_LIMIT) {
        RFCOMM_TRACE_ERROR("Bad PN frame");
        break;
      }
      f->dlci = dlci;
      f->u.pn_frame_type = type_cl & 0x0F;
      f->u.pn_conv_layer = type_cl & 0xF0;
      f->u.pn_priority = prio & 0x3F;
      f->u.pn_t1 = t1;
      f->u.pn_mtu = n1;
      f->u.pn_n2 = n2;
      f->u.pn_k = k & 0x07;
      GKI_freebuf(p_buf);
      rfc_process_pn(p_mcb, is_command, f);
      return;
    }
    case RFCOMM_MX_TEST:
      if (length == 0) break;
      f->u.test_data = v;
      f->u.test_data_len = length;
      p_buf->offset = UINT16(p_buf->offset + r.pos());
      p_buf->len = length;
      if (is_command)
        rfc_send_test(p_mcb, FALSE, p_buf);
      else
        rfc_process_test_rsp(p_mcb, p_buf);
      return;
    case RFCOMM_MX_RLS:
      if (length != RFCOMM_RLS_LEN || !valid_dlci_octet(v[0])) {
        RFCOMM_TRACE_ERROR("Bad RLS frame");
        break;
      }
      f->dlci = v[0] >> 2;
      f->u.rls_line_status = v[1] & UINT8(~RFCOMM_EA);
      GKI_freebuf(p_buf);
      rfc_process_rls(p_mcb, is_command, f);
      return;
    case RFCOMM_MX_NSC:
      if (length != RFCOMM_NSC_LEN || !f->cr) {
        if (!f->cr) {
          GKI_freebuf(p_buf);
          return;
        }
        break;
      }
      f->u.nsc_ea = v[0] & RFCOMM_EA;
      f->u.nsc_cr = (v[0] >> 1) & 1;
      f->u.nsc_type = v[0] & 0xFC;
      GKI_freebuf(p_buf);
      rfc_process_nsc(p_mcb, f);
      return;
    case RFCOMM_MX_RPN:
      if ((length != RFCOMM_RPN_LEN && length != RFCOMM_RPN_REQ_LEN) || !valid_dlci_octet(v[0])) {
        RFCOMM_TRACE_ERROR("Bad RPN frame");
        break;
      }
      f->dlci = v[0] >> 2;
      f->u.rpn_is_request = length == RFCOMM_RPN_REQ_LEN;
      f->u.rpn_param_mask = 0;
      if (length == RFCOMM_RPN_LEN) {
        kvl::ByteReader rpn(v, length);
        rpn.skip(1);  // the DLCI octet
        f->u.rpn_baud_rate = rpn.u8();
        const UINT8 format = rpn.u8();
        f->u.rpn_data_bits = format & 0x03;
        f->u.rpn_stop_bits = (format >> 2) & 1;
        f->u.rpn_parity = (format >> 3) & 1;
        f->u.rpn_parity_type = (format >> 4) & 0x03;
        f->u.rpn_fc_type = rpn.u8() & 0x3F;
        f->u.rpn_xon_char = rpn.u8();
        f->u.rpn_xoff_char = rpn.u8();
        f->u.rpn_param_mask = UINT16(rpn.u16le() & RFCOMM_RPN_PM_MASK);
      }
      GKI_freebuf(p_buf);
      rfc_process_rpn(p_mcb, is_command, f->u.rpn_is_request, f);
      return;
    case RFCOMM_MX_FCOFF:
    case RFCOMM_MX_FCON: {
      if (length != 0) break;
      UINT8 type = f->type;
      GKI_freebuf(p_buf);
      if (type == RFCOMM_MX_FCON)
        rfc_process_fcon(p_mcb, is_command);
      else
        rfc_process_fcoff(p_mcb, is_command);
      return;
    }
    case RFCOMM_MX_MSC:
      // A value shorter than the DLCI and signals octets is malformed.
      if (length < RFCOMM_MSC_LEN || !valid_dlci_octet(v[0])) {
        RFCOMM_TRACE_ERROR("Bad MSC frame");
        break;
      }
      f->dlci = v[0] >> 2;
      f->u.msc_signals = v[1];
      if (length == RFCOMM_MSC_BREAK_LEN) {
        f->u.msc_break_present = v[2] & MX_MSC_BREAK_ON;
        f->u.msc_break_duration = v[2] >> 4;
      } else {
        f->u.msc_break_present = 0;
        f->u.msc_break_duration = 0;
      }
      GKI_freebuf(p_buf);
      rfc_process_msc(p_mcb, is_command, f);
      return;
    default:
      break;
  }
  GKI_freebuf(p_buf);
  if (is_command) rfc_send_nsc(p_mcb);
}
