// What test mode sends to the controller and what comes back: the TX
// test, RX test and TX carrier commands built from a request, the reset
// that ends a test state (with its time-out), the stack commands of the
// test client, btsnoop capture control, and the controller's answers,
// carried to the application task as mail 0x801.
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "adaptation/btapp/kvl_test.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "platform/android/properties.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "trace/trace_api.h"

#define QSE_TX_TEST_OCF 0x51
#define QSE_RX_TEST_OCF 0x52
#define QSE_CARRIER_OCF 0x14
#define QSE_RX_REPORT_ID 7

namespace {

const char* const btm_device_status_str[] = {"BTM_DEV_STATUS_UP", "BTM_DEV_STATUS_DOWN", "BTM_DEV_STATUS_CMD_TOUT"};

// ---- the reset that ends a test state ----
// The reset itself and its time-out run in the stack task, which owns the
// device manager's state; the application task only asks for them.
tGKI_TIMER_ENTRY reset_step_tle;
tGKI_TIMER_ENTRY reset_tout_tle;
tBTM_DEV_STATUS_CB* held_status_cb = nullptr;
bool notify_on_reset = false;
bool remove_rx_cb = false;
// Application task: a reset was started and has not come up yet.
bool reset_outstanding = false;

void qse_vs_rx_test_cback(UINT8 len, UINT8* p);
void qse_dev_notify_cback(UINT8 status);

void post_hci_mail(UINT16 layer, std::span<const uint8_t> data, const char* no_buf) {
  BT_HDR* m = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + 4 + data.size())));
  if (!m) {
    APPL_TRACE_WARNING("%s", no_buf);
    return;
  }
  *m = BT_HDR{KVL_TST_MAIL_HCI, UINT16(data.size()), 0, layer};
  if (!data.empty()) memcpy(m + 1, data.data(), data.size());
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, m);
}

// The seconds the reset may take before its replies are answered as
// failed (the device manager itself retries a silent reset every 4 s).
UINT32 reset_timeout_secs() {
  char v[PROPERTY_VALUE_MAX];
  property_get("service.zntv.bt.tst_reset_tout", v, "10");
  long s = strtol(v, nullptr, 10);
  return s >= 1 && s <= 600 ? UINT32(s) : 10;
}

void reset_timed_out(tGKI_TIMER_ENTRY*) { post_hci_mail(QSE_TST_RESET_TOUT, {}, "qse_reset_tout: out of GKI buffers"); }

void reset_step(tGKI_TIMER_ENTRY*) {
  if (remove_rx_cb) {
    remove_rx_cb = false;
    BTM_RegisterForVSEvents(qse_vs_rx_test_cback, FALSE);
  }
  if (notify_on_reset) {
    tBTM_DEV_STATUS_CB* prev = BTM_RegisterForDeviceStatusNotif(qse_dev_notify_cback);
    if (prev != qse_dev_notify_cback) held_status_cb = prev;
  }
  BTM_DeviceReset(nullptr);
}

// Stack task: the device status changed.
void qse_dev_notify_cback(UINT8 status) {
  if (status == BTM_DEV_STATUS_UP) {
    // The notification test mode asked for ends here: whoever held it
    // before gets it back, and the time-out stops.
    BTM_RegisterForDeviceStatusNotif(held_status_cb);
    held_status_cb = nullptr;
    btu_stop_timer(&reset_tout_tle);
  }
  post_hci_mail(QSE_TST_DEV_STATUS, {&status, 1}, "qse_dev_notify_cback: out of GKI buffers");
}

// Stack task: a test vendor command completed.
void qse_vs_tst_cmd_cback(void* p) {
  const auto* c = static_cast<const tBTM_VSC_CMPL*>(p);
  if (!c) return;
  // The RX test's reports may follow its completion at once: the callback
  // is in place before the next event is read.
  if ((c->opcode & 0x03FF) == QSE_RX_TEST_OCF) BTM_RegisterForVSEvents(qse_vs_rx_test_cback, TRUE);
  uint16_t n = c->p_param_buf ? c->param_len : 0;
  uint8_t d[4 + 255];
  n = uint16_t(std::min<size_t>(n, 255));
  kvl::ByteWriter w(d, sizeof(d));
  w.u16le(c->opcode).u16le(n).bytes(c->p_param_buf, n);
  post_hci_mail(QSE_TST_VSC_CMPL, std::span<const uint8_t>(d, w.size()), "qse_vs_tst_cmd_cback(): out of GKI buffers");
}

// Stack task: a vendor event; only the RX test's reports go on.
void qse_vs_rx_test_cback(UINT8 len, UINT8* p) {
  if (len < 1 || !p || p[0] != QSE_RX_REPORT_ID) return;
  uint8_t d[4 + 255];
  kvl::ByteWriter w(d, sizeof(d));
  w.u16le(0xFF).u16le(len).bytes(p, len);
  post_hci_mail(QSE_TST_RX_TEST_EVT, std::span<const uint8_t>(d, w.size()), "qse_vs_rx_test_cback(): out of GKI buffers");
}

uint8_t send_test_cmd(uint16_t ocf, std::span<const uint8_t> params, bool no_cmpl) {
  tBTM_STATUS r = BTM_VendorSpecificCommand(ocf, UINT8(params.size()), params.data(),
                                            no_cmpl ? nullptr : qse_vs_tst_cmd_cback);
  if (r == BTM_SUCCESS) return KVL_TST_DONE;
  if (r == BTM_CMD_STARTED) return KVL_TST_STARTED;
  return KVL_TST_FAILED;
}

}  // namespace

// ---- the three test commands ----
size_t qse_tx_test_params(const tKVL_TST_TXRX_REQ& q, std::span<uint8_t> out) {
  kvl::ByteWriter w(out.data(), out.size());
  w.bytes(q.data() + 5, 6);
  uint8_t m = q[15];
  w.u8(m);
  if (m == 1) w.u8(q[13]);
  w.u8(q[16]).u8(q[17]).u8(q[20]).u8(q[21]).u8(q[22]);
  uint8_t p = q[18];
  w.u8(p);
  if (p > 7) w.u8(q[19]);
  return w.ok() ? w.size() : 0;
}

size_t qse_rx_test_params(const tKVL_TST_TXRX_REQ& q, std::span<uint8_t> out) {
  kvl::ByteWriter w(out.data(), out.size());
  w.bytes(q.data() + 5, 6).u8(q[11]).u8(q[12]).u8(q[13]).u8(q[16]).u8(q[17]).u8(q[20]).u8(q[21]).u8(q[22]);
  return w.ok() ? w.size() : 0;
}

size_t qse_carrier_params(const tKVL_TST_TXRX_REQ& q, std::span<uint8_t> out) {
  kvl::ByteWriter w(out.data(), out.size());
  if (q[4] != 0) {
    w.u8(q[4]).u8(2);
  } else {
    uint8_t k = q[14], r = q[18];
    w.u8(0).u8(q[13]).u8(k);
    if (k != 0) w.u8(q[16]);
    w.u8(r);
    if (r > 7) w.u8(q[19]);
  }
  return w.ok() ? w.size() : 0;
}

uint8_t QSE_TxTest(const tKVL_TST_TXRX_REQ& req, tKVL_TEST_MODE_CB*, bool no_cmpl) {
  uint8_t p[16];
  size_t n = qse_tx_test_params(req, p);
  return send_test_cmd(QSE_TX_TEST_OCF, std::span<const uint8_t>(p, n), no_cmpl);
}
uint8_t QSE_RxTest(const tKVL_TST_TXRX_REQ& req, tKVL_TEST_MODE_CB*, bool no_cmpl) {
  uint8_t p[16];
  size_t n = qse_rx_test_params(req, p);
  return send_test_cmd(QSE_RX_TEST_OCF, std::span<const uint8_t>(p, n), no_cmpl);
}
uint8_t QSE_SetTxCarrierFrequency(const tKVL_TST_TXRX_REQ& req, tKVL_TEST_MODE_CB*, bool no_cmpl) {
  uint8_t p[8];
  size_t n = qse_carrier_params(req, p);
  return send_test_cmd(QSE_CARRIER_OCF, std::span<const uint8_t>(p, n), no_cmpl);
}

void QSE_ResetAfterPOR(uint8_t no_evt) {
  APPL_TRACE_DEBUG("QSE_ResetAfterPOR( no_evt: %d )", no_evt);
  notify_on_reset = no_evt == 0;
  reset_outstanding = true;
  reset_step_tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(&reset_step);
  btu_start_timer(&reset_step_tle, BTU_TTYPE_USER_FUNC, 0);
  reset_tout_tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(&reset_timed_out);
  btu_start_timer(&reset_tout_tle, BTU_TTYPE_USER_FUNC, reset_timeout_secs());
}

void qse_rx_test_cback_remove() { remove_rx_cb = true; }

// ---- stack commands and capture control ----
int KVL_SnoopCmd(const uint8_t* data, uint16_t len) {
  uint8_t id = len ? data[0] : 0;
  APPL_TRACE_DEBUG("KVL_SnoopCmd: id = %x", id);
  BOOLEAN r;
  switch (id) {
    case 'Q': r = DispBtSnoopOpen(); break;
    case 'R': r = DispBtSnoopClose(); break;
    case 'S': r = DispBtSnoopIsOpen(); break;
    default:
      APPL_TRACE_DEBUG("KVL_SnoopCmd: Invalid event");
      return -1;
  }
  return r == TRUE ? 0 : -1;
}

int KVL_StackHciCmd(uint32_t cmd, const uint8_t* data, uint16_t len) {
  uint16_t op = uint16_t(cmd);
  APPL_TRACE_API("KVL_StackHciCmd( cmd: x%x, len: %d)", unsigned(cmd), len);
  switch (op) {
    case 0x0C3F:
      if (len >= 2 && BTM_SetAfhChannels(data[0], data[1]) == BTM_SUCCESS) return 0;
      APPL_TRACE_WARNING("KVL_StackHciCmd(): SetAfhChannels failed (Range: 0-78, 255)");
      return -1;
    case 0x1804:
      if (len >= 1 && (data[0] == 4 || data[0] == 5)) {
        BTM_SetSecurityMode(data[0]);
        return 0;
      }
      APPL_TRACE_WARNING("KVL_StackHciCmd(): WriteSSPDebug failed (values: 4: off, 5: on)");
      return -1;
    default:
      APPL_TRACE_WARNING("KVL_StackHciCmd( cmd: x%x) not handled", unsigned(cmd));
      return -1;
  }
}

int KVL_SendApiRawHCIEvent(uint8_t event, uint16_t len, const uint8_t* p) {
  APPL_TRACE_EVENT("KVL_SendApiRawHCIEvent( event: x%x, len: %d, p[0]: x%x )", event, len, len && p ? p[0] : 0);
  uint16_t n = std::min<uint16_t>(len, KVL_TST_RAW_EVT_MAX);
  uint8_t d[7 + KVL_TST_RAW_EVT_MAX];
  kvl::ByteWriter w(d, sizeof(d));
  w.u32le(0x0201FFFFu).u16le(uint16_t(n + 1)).u8(event).bytes(p, n);
  if (kvl_tst_send(KVLIF_TST_SEND_TST_CMD_RSP, std::span<const uint8_t>(d, w.size())) != KVL_IF_SUCCESS) {
    APPL_TRACE_WARNING("KVL_SendApiRawHCIEvent(): KVL_IF_CtrlSend() failed");
    return -1;
  }
  return n;
}

// ---- the answers in the application task ----
UINT8 QSE_TstHandleHciCbackEvent(BT_HDR* p_msg) {
  stack_call_record("QSE_TstHandleHciCbackEvent " + rec_u(p_msg->event));
  APPL_TRACE_EVENT("QSE_TstHandleHciCbackEvent(event: x%x, layer_specific: x%x)", p_msg->event, p_msg->layer_specific);
  const uint8_t* d = reinterpret_cast<const uint8_t*>(p_msg + 1);
  kvl::ByteReader r(d, p_msg->len);
  switch (p_msg->layer_specific) {
    case QSE_TST_DEV_STATUS: {
      uint8_t st = r.u8();
      if (!r.ok()) break;
      APPL_TRACE_DEBUG("BTM Device Status: %s", st < 3 ? btm_device_status_str[st] : "");
      if (st != BTM_DEV_STATUS_UP) break;
      reset_outstanding = false;
      kvl_test_mode_cb.state = KVL_TST_STATE_IDLE;
      if (tKVL_TST_CBACK cb = kvl_test_mode_cb.pending_cb) {
        kvl_test_mode_cb.pending_cb = nullptr;
        const uint8_t rec[2] = {KVL_TST_STATE_IDLE, 0};
        cb(rec, &kvl_test_mode_cb);
      }
      kvl_tst_reset_finished(true);
      break;
    }
    case QSE_TST_RX_TEST_EVT: {
      uint16_t code = r.u16le();
      uint16_t n = r.u16le();
      if (!r.ok() || n > r.remaining()) break;
      if (KVL_SendApiRawHCIEvent(uint8_t(code), n, d + 4) < 0)
        APPL_TRACE_WARNING("QSE_TstHandleHciCbackEvent()::KVL_SendApiRawHCIEvent() FAILED");
      break;
    }
    case QSE_TST_VSC_CMPL: {
      uint16_t op = r.u16le();
      uint16_t n = r.u16le();
      if (!r.ok() || n > r.remaining()) break;
      APPL_TRACE_EVENT("QSE_TstHandleHciCbackEvent(hdr.len: %d, op_code: x%x, param_len: %d, param_buf[0]: x%x)",
                       p_msg->len, op, n, n ? d[4] : 0);
      uint32_t mode;
      switch (op) {
        case 0xFC00 | QSE_TX_TEST_OCF: mode = 0x31; break;
        case 0xFC00 | QSE_RX_TEST_OCF: mode = 0x41; break;
        case 0xFC00 | QSE_CARRIER_OCF: mode = 0x21; break;
        default:
          APPL_TRACE_WARNING("QSE_TstHandleHciCbackEvent( discarding UNKNOWN opcode: x%x", op);
          return 1;
      }
      uint8_t p[8];
      kvl::ByteWriter(p, sizeof(p)).u32le(mode).u32le(n ? d[4] : 0xFFFFFFFFu);
      kvl_tst_send(KVLIF_TST_TX_RX_TEST_RSP, p);
      break;
    }
    case QSE_TST_RESET_TOUT:
      // The controller did not come up in time: what waits for it is
      // answered as failed. A late "up" still sets the state.
      if (!reset_outstanding) break;
      APPL_TRACE_WARNING("QSE_TstHandleHciCbackEvent(): reset not complete in %u s", unsigned(reset_timeout_secs()));
      kvl_tst_reset_finished(false);
      break;
    default:
      APPL_TRACE_WARNING("QSE_TstHandleHciCbackEvent( discarding UNKNOWN layer_specific: x%x", p_msg->layer_specific);
      break;
  }
  return 1;
}
