// H4 framing: one packet-type byte, then the HCI packet. Sends packets
// (cutting ACL packets to the controller's buffer size) and frames the
// received byte stream into packet buffers for the stack task.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "platform/util/repeat_limit.h"
#include "platform/userial/userial.h"
#include "stack/btu/btu.h"
#include "platform/log/trace_gates.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcisu.h"
#include "stack/l2cap/l2c_hci_entry.h"

const tHCISU_INTERFACE hcisu_h4 = {hcisu_h4_init,         hcisu_h4_open,        hcisu_h4_close,
                                   hcisu_h4_send,         hcisu_h4_handle_event, hcisu_h4_recfg};

namespace {

#define H4_TYPE_COMMAND 1
#define H4_TYPE_ACL_DATA 2
#define H4_TYPE_SCO_DATA 3
#define H4_TYPE_EVENT 4
#define H4_TYPE_LM_DIAG 7
#define H4_LM_DIAG_LEN 63
#define H4_LM_DIAG_BUF_LEN 71
// The highest event code of the HCI standard; above it only the vendor
// codes 0xEF and 0xFF are events.
#define H4_LAST_EVENT_CODE 0x57

enum : UINT8 {
  H4_RCV_TYPE = 0,
  H4_RCV_HEADER = 1,
  H4_RCV_HEADER_NO_BUF = 2,
  H4_RCV_PAYLOAD = 3,
  H4_RCV_SKIP = 4,
};
#define H4_OPEN 2

const UINT16 hcisu_msg_evt_table[] = {BT_EVT_TO_BTU_HCIT_ERR, BT_EVT_TO_BTU_HCI_ACL, BT_EVT_TO_BTU_HCI_SCO,
                                      BT_EVT_TO_BTU_HCI_EVT};
const UINT8 hcisu_preamble_table[] = {3, 4, 3, 2};

struct tHCISU_H4_CB {
  BT_HDR* p_rcv_msg;
  UINT16 rcv_len;
  UINT16 rx_evt;
  UINT8 rcv_msg_type;
  UINT8 prev_byte;
  UINT8 rcv_state;
  UINT8 port;
  UINT8 init_state;
  UINT8 rcv_task;
  UINT8 sig_task;
  UINT32 flags;
  // Resynchronisation: how often, the bytes dropped in all, and whether
  // the receiver is hunting for a packet start (bytes dropped since).
  UINT32 resyncs;
  UINT32 dropped;
  bool hunting;
  UINT32 hunt_dropped;
  // A transport that could not be opened or has ended is opened again
  // from the task's wait time-out, with a back-off.
  tHCISU_CONFIG cfg;
  bool have_cfg;
  UINT32 backoff_ms;
  std::chrono::steady_clock::time_point next_open;
};
tHCISU_H4_CB hcisu_h4_cb;

#define H4_ERROR(...)                                                                         \
  do {                                                                                        \
    if (btu_cb.trace_level != 0) LogMsg(TRACE_WORD(7, 0, TRACE_TYPE_ERROR), __VA_ARGS__);     \
  } while (0)

void h4_deliver() {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  BT_HDR* p = cb.p_rcv_msg;
  switch (cb.rcv_msg_type) {
    case H4_TYPE_ACL_DATA:
      DispHciAclData(p, TRUE);
      DispL2CCmd(p, TRUE);
      break;
    case H4_TYPE_EVENT:
      DispHciEvt(p);
      break;
    case H4_TYPE_SCO_DATA:
      DispHciScoData(p, TRUE);
      break;
    default:
      break;
  }
  cb.p_rcv_msg = nullptr;
  if (cb.hunting) {
    cb.hunting = false;
    H4_ERROR("HCIS: receiver back in step after dropping %u bytes (resynchronisation %u)", unsigned(cb.hunt_dropped),
             unsigned(cb.resyncs));
  }
  GKI_send_msg(cb.rcv_task, BTU_HCI_RCV_MBOX, p);
}

UINT8 h4_pool_of(UINT8 type) {
  return type == H4_TYPE_EVENT ? HCI_CMD_POOL_ID : type == H4_TYPE_ACL_DATA ? HCI_ACL_POOL_ID : HCI_SCO_POOL_ID;
}

bool h4_fits(BT_HDR* p, UINT16 more) { return BT_HDR_SIZE + p->offset + p->len + size_t(more) <= GKI_get_buf_size(p); }

// A header no controller sends: an event code that is none, answers too
// short for their fixed fields, an ACL or SCO packet longer than any
// buffer of the stack. What follows it is not skipped by its length (a
// garbled length would swallow the packets behind it): the receiver
// hunts for the next packet start instead.
bool h4_header_impossible(UINT16 payload_len) {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  switch (cb.rcv_msg_type) {
    case H4_TYPE_EVENT: {
      UINT8 code = cb.rcv_state == H4_RCV_HEADER ? bt_hdr_data(cb.p_rcv_msg)[0] : cb.prev_byte;
      if (code == 0 || (code > H4_LAST_EVENT_CODE && code != HCI_VENDOR_SPECIFIC_EVT && code != HCI_VENDOR_SPECIFIC_EVT_EF)) return true;
      if (code == HCI_COMMAND_COMPLETE_EVT) return payload_len < 3;
      if (code == HCI_COMMAND_STATUS_EVT) return payload_len != 4;
      return false;
    }
    case H4_TYPE_ACL_DATA:
      return size_t(BT_HDR_SIZE) + 4 + payload_len > GKI_get_pool_bufsize(HCI_ACL_POOL_ID);
    default:
      return false;
  }
}

// At the last header byte: the payload length is known.
void h4_header_done(UINT16 payload_len) {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  if (h4_header_impossible(payload_len)) {
    if (cb.rcv_msg_type == H4_TYPE_ACL_DATA) H4_ERROR("HCIS: Invalid length for incoming HCI message.");
    char why[64];
    snprintf(why, sizeof why, "impossible header (type %u, length %u)", cb.rcv_msg_type, unsigned(payload_len));
    hcisu_h4_resync(why);
    return;
  }
  cb.rcv_len = payload_len;
  if (cb.rcv_state == H4_RCV_HEADER_NO_BUF) {
    cb.rcv_state = payload_len ? H4_RCV_SKIP : H4_RCV_TYPE;
    return;
  }
  BT_HDR* p = cb.p_rcv_msg;
  if (cb.rcv_msg_type == H4_TYPE_ACL_DATA) {
    // Too long for its buffer: dropped here, before L2CAP's reassembly
    // could keep the buffer as a link's first fragment.
    if (!h4_fits(p, payload_len)) {
      GKI_freebuf(p);
      cb.p_rcv_msg = nullptr;
      H4_ERROR("HCIS: Invalid length for incoming HCI message.");
      cb.rcv_state = payload_len ? H4_RCV_SKIP : H4_RCV_TYPE;
      return;
    }
    p = l2cap_link_chk_pkt_start(p);
    cb.p_rcv_msg = p;
    if (p == nullptr) {
      cb.rcv_state = payload_len ? H4_RCV_SKIP : H4_RCV_TYPE;
      return;
    }
    if (!h4_fits(p, payload_len)) {
      // L2CAP holds this buffer for its link: skip the payload, never free it.
      cb.p_rcv_msg = nullptr;
      H4_ERROR("HCIS: Invalid length for incoming HCI message.");
      cb.rcv_state = payload_len ? H4_RCV_SKIP : H4_RCV_TYPE;
      return;
    }
  } else if (!h4_fits(p, payload_len)) {
    GKI_freebuf(p);
    cb.p_rcv_msg = nullptr;
    H4_ERROR("HCIS: Invalid length for incoming HCI message.");
    cb.rcv_state = payload_len ? H4_RCV_SKIP : H4_RCV_TYPE;
    return;
  }
  if (payload_len == 0) {
    if (cb.rcv_msg_type != H4_TYPE_ACL_DATA || l2cap_link_chk_pkt_end()) h4_deliver();
    else cb.p_rcv_msg = nullptr;
    cb.rcv_state = H4_RCV_TYPE;
  } else {
    cb.rcv_state = H4_RCV_PAYLOAD;
  }
}

void h4_payload_done() {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  cb.rcv_state = H4_RCV_TYPE;
  if (cb.rcv_msg_type == H4_TYPE_LM_DIAG) {
    DispLMDiagEvent(cb.p_rcv_msg);
    GKI_freebuf(cb.p_rcv_msg);
    cb.p_rcv_msg = nullptr;
    return;
  }
  if (cb.rcv_msg_type == H4_TYPE_ACL_DATA && !l2cap_link_chk_pkt_end()) {
    cb.p_rcv_msg = nullptr;  // L2CAP keeps it for the next fragment
    return;
  }
  h4_deliver();
}

#define H4_REOPEN_FIRST_MS 1000
#define H4_REOPEN_MAX_MS 30000
#define HCIT_LOST 1
#define HCIT_BACK 0

// Tells the stack task that the controller's transport is gone (the
// device manager reports the controller absent) or back (it brings the
// controller up again).
void h4_report_transport(UINT16 what) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
  if (p == nullptr) return;
  *p = BT_HDR{BT_EVT_TO_BTU_HCIT_ERR, 0, 0, what};
  GKI_send_msg(hcisu_h4_cb.rcv_task, BTU_HCI_RCV_MBOX, p);
}

void h4_schedule_reopen(bool first) {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  cb.backoff_ms = first ? H4_REOPEN_FIRST_MS : std::min<UINT32>(cb.backoff_ms * 2, H4_REOPEN_MAX_MS);
  cb.next_open = std::chrono::steady_clock::now() + std::chrono::milliseconds(cb.backoff_ms);
}

bool h4_open_port() {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  tUSERIAL_OPEN_CFG ucfg{};
  ucfg.fmt = cb.cfg.fmt;
  ucfg.baud = cb.cfg.baud;
  ucfg.fc = UINT8(cb.cfg.flags & 1);
  if (!USERIAL_Open(cb.cfg.port, &ucfg, hcisu_h4_serial_cback)) return false;
  cb.init_state = H4_OPEN;
  return true;
}

// The line has ended: closed, the packet being received given up, the
// stack told, and a new open scheduled.
void h4_transport_lost() {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  H4_ERROR("HCIS: the transport to the controller is lost; opening it again");
  USERIAL_Close(cb.port);
  cb.init_state = 0;
  if (cb.p_rcv_msg && (cb.rcv_msg_type != H4_TYPE_ACL_DATA || cb.rcv_state == H4_RCV_HEADER))
    GKI_freebuf(cb.p_rcv_msg);
  cb.p_rcv_msg = nullptr;
  cb.rcv_state = H4_RCV_TYPE;
  cb.hunting = false;
  h4_report_transport(HCIT_LOST);
  h4_schedule_reopen(true);
}

// Ticks (10 ms) until the next open attempt, at least 1.
UINT32 h4_ticks_to_reopen() {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(hcisu_h4_cb.next_open -
                                                                    std::chrono::steady_clock::now())
                  .count();
  return left <= 10 ? 1 : UINT32((left + 9) / 10);
}

}  // namespace

void hcisu_h4_init(UINT8 rcv_task, UINT8 sig_task, UINT16 evt) {
  hcisu_h4_cb = tHCISU_H4_CB{};
  hcisu_h4_cb.rcv_task = rcv_task;
  hcisu_h4_cb.sig_task = sig_task;
  hcisu_h4_cb.rx_evt = evt;
  hcisu_h4_cb.rcv_state = H4_RCV_TYPE;
  hcisu_h4_cb.init_state = 0;
}

BOOLEAN hcisu_h4_open(const tHCISU_CONFIG* p_cfg) {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  cb.port = p_cfg->port;
  cb.flags = p_cfg->flags;
  cb.cfg = *p_cfg;
  cb.have_cfg = true;
  if (!h4_open_port()) {
    // Tried again from the task's wait time-out; meanwhile nothing is
    // written and the controller counts as absent.
    H4_ERROR("HCIS: unable to open the UART port %d", p_cfg->port);
    h4_report_transport(HCIT_LOST);
    h4_schedule_reopen(true);
    return FALSE;
  }
  return TRUE;
}

void hcisu_h4_close() {}

BOOLEAN hcisu_h4_send(BT_HDR* p_msg) {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  if (cb.init_state != H4_OPEN) {
    GKI_freebuf(p_msg);  // no transport: nothing to write to
    return TRUE;
  }
  HCILP_WakeupBTDevice();
  UINT8 type;
  switch (p_msg->event) {
    case BT_EVT_TO_LM_HCI_CMD: type = H4_TYPE_COMMAND; break;
    case BT_EVT_TO_LM_HCI_ACL: type = H4_TYPE_ACL_DATA; break;
    case BT_EVT_TO_LM_HCI_SCO: type = H4_TYPE_SCO_DATA; break;
    case BT_EVT_TO_LM_DIAG: type = H4_TYPE_LM_DIAG; break;
    default: type = 0; break;
  }

  if (type == H4_TYPE_ACL_DATA && p_msg->len > btu_cb.hcit_acl_pkt_size) {
    UINT16 pkt_size = btu_cb.hcit_acl_pkt_size;
    // Before the controller reports its size, a packet carries what fits.
    UINT16 data_size = btu_cb.hcit_acl_data_size ? btu_cb.hcit_acl_data_size : UINT16(pkt_size - 4);
    // Each piece after the first carries the handle with the continuation
    // flag and its own length.
    const UINT16 cont_handle = UINT16((kvl::ByteReader(bt_hdr_data(p_msg), 2).u16le() & ~0x3000) | 0x1000);
    while (p_msg->len > pkt_size) {
      UINT8* p = bt_hdr_data(p_msg);
      UINT16 ls = p_msg->layer_specific;  // the type byte may overlay it
      p[-1] = H4_TYPE_ACL_DATA;
      USERIAL_Write(cb.port, p - 1, UINT16(pkt_size + 1));
      p_msg->layer_specific = ls;

      p_msg->offset = UINT16(p_msg->offset + data_size);
      p_msg->len = UINT16(p_msg->len - data_size);
      UINT16 rest = UINT16(p_msg->len - 4);
      UINT16 frag = rest > data_size ? data_size : rest;
      kvl::ByteWriter(bt_hdr_data(p_msg), 4).u16le(cont_handle).u16le(frag);

      if (p_msg->layer_specific != 0 && --p_msg->layer_specific == 0) {
        p_msg->event = BT_EVT_TO_BTU_L2C_SEG_XMIT;
        GKI_send_msg(cb.rcv_task, BTU_HCI_RCV_MBOX, p_msg);
        return TRUE;
      }
    }
  }

  UINT8* p = bt_hdr_data(p_msg);
  p[-1] = type;
  USERIAL_Write(cb.port, p - 1, UINT16(p_msg->len + 1));
  GKI_freebuf(p_msg);
  HCILP_IsTxDoneCplted(TRUE);
  return TRUE;
}

UINT32 hcisu_h4_handle_event(UINT16 /*event*/) {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  if (cb.init_state == H4_OPEN) {
    while (hcisu_h4_receive_msg() != 0) {
    }
    if (USERIAL_IsUp()) return 0;
    h4_transport_lost();
    return h4_ticks_to_reopen();
  }
  if (!cb.have_cfg) return 0;  // never opened: nothing to retry
  if (std::chrono::steady_clock::now() < cb.next_open) return h4_ticks_to_reopen();
  if (!h4_open_port()) {
    h4_schedule_reopen(false);
    KVL_LOG_LIMITED(H4_ERROR, "HCIS: the UART port %d still cannot be opened; next try in %u ms", cb.cfg.port,
                    unsigned(cb.backoff_ms));
    return h4_ticks_to_reopen();
  }
  H4_ERROR("HCIS: the transport to the controller is open again");
  h4_report_transport(HCIT_BACK);
  return 0;
}

void hcisu_h4_recfg(UINT32 opt, UINT8* p_param, tHCISU_CBACK* p_cback) {
  switch (opt) {
    case 0:
      if (p_param == nullptr) {
        HCILP_Enable(nullptr, p_cback);
      } else if (p_param[1] == 0) {
        HCILP_Disable(p_cback);
      } else {
        p_param[0] = hcisu_h4_cb.port;
        HCILP_Enable(p_param, p_cback);
      }
      break;
    case 0x0100: {
      if (p_param == nullptr) {
        if (p_cback) p_cback(1);
        break;
      }
      // The block: baud code, three spare bytes, the UART clock.
      kvl::ByteReader r(p_param, HCISU_PARAM_BLOCK_LEN);
      const UINT8 baud = r.u8();
      r.skip(3);
      const UINT32 clock = r.u32le();
      // A speed change that could not be started is a failure.
      if (!HCIUTIL_UpdateBaudRate(baud, clock, p_cback) && p_cback) p_cback(1);
      break;
    }
    default:
      if (p_cback) p_cback(0);
      break;
  }
}

void hcisu_h4_serial_cback(UINT8 /*port*/, UINT8 evt) {
  if (evt == USERIAL_RX_READY_EVT)
    GKI_send_event(hcisu_h4_cb.sig_task, hcisu_h4_cb.rx_evt);
  else if (evt == USERIAL_ERR_RX_STOPPED_EVT) {
    H4_ERROR("HCIS: the UART stopped delivering data");
    GKI_send_event(hcisu_h4_cb.sig_task, hcisu_h4_cb.rx_evt);  // the task finds the line ended
  }
}

void hcisu_write_byte(UINT8 byte) { USERIAL_Write(hcisu_h4_cb.port, &byte, 1); }

void hcisu_h4_resync(const char* why) {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  UINT32 partial = 0;
  if (cb.rcv_state != H4_RCV_TYPE) {
    // The bytes of the packet given up, its type byte included.
    partial = 1 + hcisu_preamble_table[cb.rcv_msg_type >= 1 && cb.rcv_msg_type <= 4 ? cb.rcv_msg_type - 1 : 0];
    if (cb.p_rcv_msg) {
      partial = 1 + cb.p_rcv_msg->len;
      // An ACL buffer past its header may be one L2CAP keeps for its link.
      if (cb.rcv_msg_type != H4_TYPE_ACL_DATA || cb.rcv_state == H4_RCV_HEADER) GKI_freebuf(cb.p_rcv_msg);
      cb.p_rcv_msg = nullptr;
    }
  } else if (!cb.hunting) {
    return;  // between packets: nothing to drop
  }
  cb.rcv_state = H4_RCV_TYPE;
  cb.resyncs++;
  cb.dropped += partial;
  cb.hunting = true;
  cb.hunt_dropped = partial;
  KVL_LOG_LIMITED(H4_ERROR, "HCIS: resynchronising the receiver after %s (%u so far)", why, unsigned(cb.resyncs));
}

UINT32 hcisu_h4_resync_count() { return hcisu_h4_cb.resyncs; }
UINT32 hcisu_h4_dropped_bytes() { return hcisu_h4_cb.dropped; }

UINT16 hcisu_h4_receive_msg() {
  tHCISU_H4_CB& cb = hcisu_h4_cb;
  UINT16 count = 0;
  UINT8 byte;
  while (USERIAL_Read(cb.port, &byte, 1) == 1) {
    ++count;
    switch (cb.rcv_state) {
      case H4_RCV_TYPE:
        if (byte == H4_TYPE_EVENT || byte == H4_TYPE_ACL_DATA || byte == H4_TYPE_SCO_DATA) {
          cb.rcv_msg_type = byte;
          cb.rcv_len = hcisu_preamble_table[byte - 1];
          cb.p_rcv_msg = static_cast<BT_HDR*>(GKI_getpoolbuf(h4_pool_of(byte)));
          if (cb.p_rcv_msg) {
            cb.p_rcv_msg->event = hcisu_msg_evt_table[byte - 1];
            cb.p_rcv_msg->offset = 0;
            cb.p_rcv_msg->len = 0;
            cb.p_rcv_msg->layer_specific = 0;
            cb.rcv_state = H4_RCV_HEADER;
          } else {
            KVL_LOG_LIMITED(H4_ERROR, "HCIS: Unable to allocate buffer for incoming HCI message.");
            cb.rcv_state = H4_RCV_HEADER_NO_BUF;
          }
        } else if (byte == H4_TYPE_LM_DIAG) {
          cb.rcv_msg_type = byte;
          cb.rcv_len = H4_LM_DIAG_LEN;
          cb.p_rcv_msg = static_cast<BT_HDR*>(GKI_getbuf(H4_LM_DIAG_BUF_LEN));
          if (cb.p_rcv_msg) {
            cb.p_rcv_msg->event = 0;
            cb.p_rcv_msg->len = 0;
            cb.p_rcv_msg->offset = 0;
            cb.p_rcv_msg->layer_specific = 0;
            cb.rcv_state = H4_RCV_PAYLOAD;
          } else {
            cb.rcv_state = H4_RCV_SKIP;  // its 63 bytes are still consumed
          }
        } else {
          if (cb.hunting) {
            cb.hunt_dropped++;
            cb.dropped++;
          }
          KVL_LOG_LIMITED(H4_ERROR, "[hcis] Unknown HCI message type drop this byte 0x%x", byte);
        }
        break;

      case H4_RCV_HEADER:
      case H4_RCV_HEADER_NO_BUF:
        if (cb.rcv_state == H4_RCV_HEADER) {
          BT_HDR* p = cb.p_rcv_msg;
          bt_hdr_data(p)[p->len++] = byte;
        }
        if (--cb.rcv_len != 0) {
          cb.prev_byte = byte;
          break;
        }
        if (cb.rcv_msg_type == H4_TYPE_ACL_DATA) {
          // The ACL length is the last two header bytes: the saved one
          // and this one (a header without a buffer is kept nowhere else).
          const UINT8 len_field[2] = {cb.prev_byte, byte};
          h4_header_done(kvl::ByteReader(len_field, sizeof len_field).u16le());
        } else {
          h4_header_done(byte);
        }
        break;

      case H4_RCV_PAYLOAD: {
        BT_HDR* p = cb.p_rcv_msg;
        UINT8* d = bt_hdr_data(p);
        d[p->len++] = byte;
        --cb.rcv_len;
        if (cb.rcv_len != 0) {
          UINT16 n = USERIAL_Read(cb.port, d + p->len, cb.rcv_len);
          p->len = UINT16(p->len + n);
          count = UINT16(count + n);
          cb.rcv_len = UINT16(cb.rcv_len - n);
        }
        if (cb.rcv_len == 0) h4_payload_done();
        break;
      }

      case H4_RCV_SKIP:
        if (--cb.rcv_len == 0) cb.rcv_state = H4_RCV_TYPE;
        break;

      default:
        cb.rcv_state = H4_RCV_TYPE;
        break;
    }
  }
  return count;
}
