// Test mode: the SUB_TEST control callback (server thread), the request
// mail and its handler, the test-mode state machine, entering and leaving
// test mode and the application layer's modules, the TX/RX test requests,
// the command requests and the noise-floor answer (application task).
#include "adaptation/btapp/kvl_test.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/fm/bta_fm_api.h"
#include "platform/android/properties.h"
#include "platform/appl/qse_appl.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_appl_cfg.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_devctl.h"
#include "stack/btu/stack_call_record.h"

tKVL_TEST_MODE_CB kvl_test_mode_cb;
uint8_t kvl_isCmdFromTst;
uint8_t btapp_dm_testmode_cb;

const uint8_t kvl_state_to_mode_map[KVL_TST_NUM_STATES] = {0x00, 0x01, 0x11, 0x21, 0x31, 0x41};
const uint8_t kvl_mode_to_state_map[KVL_TST_NUM_STATES] = {0, 1, 2, 3, 4, 5};

namespace {

constexpr uint32_t kModeGet = 0xFFFFFFFFu;
constexpr uint32_t kFailed = 0xFFFFFFFFu;

// The replies that wait for the end of a reset: the mode word of each
// SET_TESTMODE request that started one (or came while one ran).
struct tPENDING_SET {
  bool used = false;
  uint32_t mode = 0;
};
std::array<tPENDING_SET, 4> pending_set;

uint8_t mode_of_state(uint8_t st) { return st < KVL_TST_NUM_STATES ? kvl_state_to_mode_map[st] : 0; }

void reply_u32(uint16_t id, uint32_t v) {
  uint8_t p[4];
  kvl::ByteWriter(p, sizeof(p)).u32le(v);
  kvl_tst_send(id, p);
}
void reply_txrx(uint32_t mode, uint32_t status) {
  uint8_t p[8];
  kvl::ByteWriter(p, sizeof(p)).u32le(mode).u32le(status);
  kvl_tst_send(KVLIF_TST_TX_RX_TEST_RSP, p);
}

void hold_set_reply(uint32_t mode) {
  for (tPENDING_SET& s : pending_set)
    if (!s.used) {
      s = {true, mode};
      return;
    }
  // More requests than slots while one reset runs: the oldest is answered
  // as failed to make room.
  reply_u32(KVLIF_TST_SET_TESTMODE_RSP, kFailed);
  for (size_t i = 1; i < pending_set.size(); ++i) pending_set[i - 1] = pending_set[i];
  pending_set.back() = {true, mode};
}

// The application layer's modules with the FM modules (31 and 32).
void extended_mask(UINT32 mask[2]) {
  mask[0] = qse_appl_cfg.appl_module_mask[0] | QSE_APPL_BASE_MASK0;
  mask[1] = qse_appl_cfg.appl_module_mask[1] | QSE_APPL_BASE_MASK1;
}
void disable_appl() {
  btapp_HCILP_Enable(0, nullptr);
  UINT32 mask[2];
  extended_mask(mask);
  BTAPP_disable_bta(mask);
  kvl_test_mode_cb.appl_disabled = 1;
}
void reenable_appl() {
  if (kvl_test_mode_cb.appl_disabled != 1) return;
  if (qse_appl_cfg.lpm_enable == 1) btapp_HCILP_Enable(1, nullptr);
  UINT32 mask[2];
  extended_mask(mask);
  kvl_test_mode_cb.appl_disabled = 0;
  BTAPP_enable_bta(mask);
}

// Leaving a test state: the reset has completed.
void qse_testmode_cback(const uint8_t rec[2], tKVL_TEST_MODE_CB* p_cb) {
  if (rec[0] != KVL_TST_STATE_IDLE) {
    APPL_TRACE_WARNING("qse_testmode_cback(test_st: %d, status: %d) NOT HANDLED", rec[0], rec[1]);
    return;
  }
  if (rec[1] != 0) return;
  btapp_dm_testmode_cb = 0;
  p_cb->state = KVL_TST_STATE_OFF;
  reenable_appl();
}

uint8_t kvl_enable_dut() {
  switch (kvl_test_mode_cb.state) {
    case KVL_TST_STATE_IDLE:
      kvl_test_mode_cb.state = KVL_TST_STATE_DUT;
      if (BTM_EnableTestMode() != BTM_SUCCESS) {
        APPL_TRACE_ERROR("kvl_enable_dut(): Failed to enable DUT!!!");
        kvl_test_mode_cb.state = KVL_TST_STATE_IDLE;
        reenable_appl();
        return KVL_TST_FAILED;
      }
      return KVL_TST_DONE;
    case KVL_TST_STATE_DUT:
      return KVL_TST_DONE;
    default:
      APPL_TRACE_WARNING("kvl_enable_dut(exit current testmode state: x%x )", kvl_test_mode_cb.state);
      reenable_appl();
      return KVL_TST_FAILED;
  }
}

void kvl_tst_set_testmode(uint32_t mode, uint8_t& f) {
  if (mode == 0 || mode == 1) {
    uint8_t r = KVL_EnableDisableTestMode(uint8_t(mode));
    if ((r == KVL_TST_DONE || r == KVL_TST_ALREADY) && mode == 1) {
      f = 1;
      reply_u32(KVLIF_TST_SET_TESTMODE_RSP, 1);
    } else if (r == KVL_TST_STARTED) {
      hold_set_reply(mode);  // answered when the reset ends
    } else {
      f = 0;
      reply_u32(KVLIF_TST_SET_TESTMODE_RSP, 0);
    }
    return;
  }
  if (mode == 0x11) {
    if (f == 0) {
      reply_u32(KVLIF_TST_SET_TESTMODE_RSP, 0);
      return;
    }
    uint8_t r = KVL_SetTestmodeState(KVL_TST_STATE_DUT, nullptr);
    if (r == KVL_TST_DONE)
      reply_u32(KVLIF_TST_SET_TESTMODE_RSP, 0x11);
    else if (r != KVL_TST_STARTED)
      reply_u32(KVLIF_TST_SET_TESTMODE_RSP, mode_of_state(kvl_test_mode_cb.state));
    return;
  }
  if (mode == kModeGet) {
    reply_u32(KVLIF_TST_GET_TST_STATE_RSP, f == 1 ? 1 : 0);
    return;
  }
  if ((mode >> 16) == 0xFFFF) {
    tBTA_SYS_TRACE_LEVEL rec[2] = {{uint8_t(mode >> 8), uint8_t(mode)}, {0, 0}};
    APPL_TRACE_ERROR("SET_TRACE_LEVEL layer_id: x%02x, x%02x", rec[0].trace_id, rec[0].level);
    BTA_SysSetTraceLevel(rec);
    reply_u32(KVLIF_TST_SET_TESTMODE_RSP, 0xFFFF0000u | uint32_t(rec[0].trace_id) << 8 | rec[0].level);
    return;
  }
  APPL_TRACE_WARNING("KVL_TstHandleTestModeEvent( mode: x%x ) not supported", unsigned(mode));
}

void kvl_tst_tx_rx_test(const uint8_t* d, uint16_t len, uint8_t f) {
  if (len < KVL_TST_TXRX_MAIL_LEN) return;
  // The request image back from the mail: the address was stored reversed.
  kvl::ByteReader r(d, len);
  uint32_t mode = r.u32le();
  tKVL_TST_TXRX_REQ req{};
  kvl::ByteWriter(req.data(), 4).u32le(mode);
  req[4] = r.u8();
  for (int i = 10; i >= 5; --i) req[size_t(i)] = r.u8();
  r.skip(1);
  r.bytes(req.data() + 11, 12);
  if (f == 0) {
    reply_txrx(mode, kFailed);
    return;
  }
  // A code whose entry lies beyond the table is refused (it would read
  // past it).
  uint32_t idx = (mode >> 4) + 1;
  if ((mode >> 4) >= KVL_TST_NUM_STATES - 1) {
    APPL_TRACE_WARNING("kvl_tst_tx_rx_test(): mode x%x beyond the table", unsigned(mode));
    reply_txrx(mode, kFailed);
    return;
  }
  uint8_t target = kvl_mode_to_state_map[idx];
  if (kvl_test_mode_cb.appl_disabled == 0) disable_appl();
  // From a test state the way to idle is a reset, which ends the test the
  // request would find running too: the request is refused like one in
  // another test state (the command would otherwise go out beside the reset
  // and the state end idle while the controller runs the test).
  uint8_t res = KVL_SetTestmodeState(KVL_TST_STATE_IDLE, nullptr) == KVL_TST_STARTED
                    ? uint8_t(KVL_TST_REFUSED)
                    : KVL_SetTestmodeState(target, nullptr);
  if (res != KVL_TST_DONE && res != KVL_TST_ALREADY) {
    APPL_TRACE_WARNING("kvl_tst_tx_rx_test(): failed to set idle state new state: %d, testmode_res: %d", target, res);
    if (res == KVL_TST_FAILED) reply_txrx(mode, kFailed);
    return;
  }
  uint8_t cr;
  switch (target) {
    case KVL_TST_STATE_TX: cr = QSE_TxTest(req, &kvl_test_mode_cb, false); break;
    case KVL_TST_STATE_RX: cr = QSE_RxTest(req, &kvl_test_mode_cb, false); break;
    case KVL_TST_STATE_CARRIER: cr = QSE_SetTxCarrierFrequency(req, &kvl_test_mode_cb, false); break;
    default:
      APPL_TRACE_WARNING("kvl_tst_tx_rx_test() unknown tst_state: x%x", target);
      reply_txrx(mode, kFailed);
      return;
  }
  if (cr == KVL_TST_DONE)
    reply_txrx(mode, 0);
  else if (cr == KVL_TST_FAILED)
    reply_txrx(mode, kFailed);
}

void reply_cmd(uint32_t word, std::span<const uint8_t> rest) {
  uint8_t p[8];
  kvl::ByteWriter w(p, sizeof(p));
  w.u32le(word).u16le(uint16_t(rest.size())).bytes(rest.data(), rest.size());
  kvl_tst_send(KVLIF_TST_SEND_TST_CMD_RSP, std::span<const uint8_t>(p, w.size()));
}

void KVL_HandleApiCommands(const uint8_t* d, uint16_t len) {
  kvl::ByteReader r(d, len);
  uint32_t word = r.u32le();
  uint16_t n = r.u16le();
  if (!r.ok() || n > r.remaining()) return;
  const uint8_t* data = d + 6;
  APPL_TRACE_API("KVL_HandleApiCommands( cmd: x%x, len: %d )", unsigned(word), n);
  uint8_t channel = uint8_t(word >> 24);
  switch (channel) {
    case KVL_SNOOP_CMD: {
      uint8_t letter = n ? data[0] : 0;
      uint8_t rest[2] = {letter, uint8_t(KVL_SnoopCmd(data, n) == 0 ? 0 : 1)};
      reply_cmd(uint32_t(KVL_SNOOP_CMD) << 24, rest);
      return;
    }
    case KVL_NFL_CMD:
      if (n < 1) return;
      kvl_isCmdFromTst = 1;
      BTA_FmEstNoiseFloor(data[0]);
      return;
    case KVL_STACK_HCI_CMD: {
      uint8_t st = KVL_StackHciCmd(word, data, n) == 0 ? 0 : 1;
      reply_cmd(word, {&st, 1});
      return;
    }
    default:
      APPL_TRACE_WARNING("KVL_HandleApiCommands( cmd: x%x ): unknown channel: x%x", unsigned(word), channel);
      return;
  }
}

// Posts one request mail of the given data.
bool post_mail(uint16_t msg_id, std::span<const uint8_t> data) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + data.size())));
  if (!p) return false;
  *p = BT_HDR{KVL_TST_MAIL_REQ, UINT16(data.size()), 0, msg_id};
  if (!data.empty()) memcpy(p + 1, data.data(), data.size());
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
  return true;
}

}  // namespace

int kvl_tst_send(uint16_t msg_id, std::span<const uint8_t> payload) {
  return KVL_IF_CtrlSend(kvl_test_mode_cb.handle, SUB_TEST, msg_id, payload.data(), uint16_t(payload.size()));
}

int KVL_TestmodeInit(int) {
  stack_call_record("KVL_TestmodeInit 0");
  if (kvl_test_mode_cb.handle != -1) return 0;
  btapp_dm_testmode_cb = 0;
  kvl_test_mode_cb.state = KVL_TST_STATE_OFF;
  kvl_test_mode_cb.pending_cb = nullptr;
  int r = KVL_IF_ServerInit();
  APPL_TRACE_DEBUG("%s IFS init result = %d", "KVL_TestmodeInit", r);
  int h = -1;
  r = KVL_IF_RegisterSubSystem(&h, SUB_TEST, nullptr, kvl_testmode_rx_ctrl);
  APPL_TRACE_API("KVL_IF_RegisterSubSystem result = %d tst_handle = %d", r, h);
  if (r != KVL_IF_SUCCESS && r != KVL_IF_ALREADY_STARTED) return -1;
  kvl_test_mode_cb.handle = SUB_TEST;
  return 0;
}

void kvl_testmode_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  APPL_TRACE_API("kvl_testmode_rx_ctrl(handle: %d, id: x%x)", handle, msg_id);
  bool sent = true;
  switch (msg_id) {
    case KVLIF_TST_SET_TESTMODE:
    case KVLIF_TST_GET_TST_STATE: {
      if (len < 4) return;
      kvl::ByteReader r(p, len);
      uint8_t m[4];
      kvl::ByteWriter(m, 4).u32le(r.u32le());
      sent = post_mail(msg_id, m);
      break;
    }
    case KVLIF_TST_TX_RX_TEST: {
      if (len < KVL_TST_TXRX_REQ_LEN) return;
      uint8_t m[KVL_TST_TXRX_MAIL_LEN];
      kvl::ByteWriter w(m, sizeof(m));
      w.bytes(p, 4).u8(p[4]);
      for (int i = 10; i >= 5; --i) w.u8(p[i]);
      w.u8(0).bytes(p + 11, 12);
      sent = post_mail(msg_id, m);
      break;
    }
    case KVLIF_TST_SEND_TST_CMD:
      if (KVL_SendKvldCmd(msg_id, 0, p, len) < 0)
        APPL_TRACE_WARNING("kvl_testmode_rx_ctrl()::KVL_SendKvldCmd() failed ");
      return;
    default:
      APPL_TRACE_WARNING("kvl_testmode_rx_ctrl(handle: %d, UNKNOWN: id: x%x)", handle, msg_id);
      return;
  }
  if (!sent) APPL_TRACE_WARNING("kvl_testmode_rx_ctrl(id: x%x): OUT OF GKI BUFFERS", msg_id);
}

int KVL_SendKvldCmd(uint16_t msg_id, int ret_channel, const uint8_t* p, uint16_t len) {
  APPL_TRACE_DEBUG("KVL_SendKvldCmd( id: x%x, ret_channel: %d )", msg_id, ret_channel);
  kvl::ByteReader r(p, len);
  uint32_t word = r.u32le();
  uint16_t n = r.u16le();
  if (!r.ok()) return -1;
  // The data that came, cut to what the mail holds.
  n = uint16_t(std::min<size_t>({size_t(n), r.remaining(), size_t(KVL_TST_CMD_DATA_MAX)}));
  BT_HDR* m = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + n + 14)));
  if (!m) {
    APPL_TRACE_WARNING("KVL_SendKvldCmd() NO GKI buffers available for buf_len: %d", n + 14);
    return -1;
  }
  *m = BT_HDR{KVL_TST_MAIL_REQ, UINT16(n + 14), 0, msg_id};
  uint8_t* d = reinterpret_cast<uint8_t*>(m + 1);
  memset(d, 0, size_t(n) + 14);
  kvl::ByteWriter(d, size_t(n) + 14).u32le(word).u16le(n).bytes(p + 6, n);
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, m);
  return 1;
}

UINT8 KVL_TstHandleTestModeEvent(BT_HDR* p_msg, void* p_test_mode) {
  uint8_t& f = p_test_mode ? *static_cast<uint8_t*>(p_test_mode) : btapp_dm_testmode_cb;
  const uint8_t* d = reinterpret_cast<const uint8_t*>(p_msg + 1);
  kvl::ByteReader r(d, p_msg->len);
  switch (p_msg->layer_specific) {
    case KVLIF_TST_SET_TESTMODE: {
      uint32_t mode = r.u32le();
      if (r.ok()) kvl_tst_set_testmode(mode, f);
      break;
    }
    case KVLIF_TST_GET_TST_STATE:
      // Only reads the state, whatever word came with it.
      reply_u32(KVLIF_TST_GET_TST_STATE_RSP, f == 1 ? 1 : 0);
      break;
    case KVLIF_TST_TX_RX_TEST: kvl_tst_tx_rx_test(d, p_msg->len, f); break;
    case KVLIF_TST_SEND_TST_CMD: KVL_HandleApiCommands(d, p_msg->len); break;
    default:
      APPL_TRACE_WARNING("KVL_TstHandleTestModeEvent(layer: x%x NOT HANDLED)", p_msg->layer_specific);
      break;
  }
  return 1;
}

uint8_t KVL_GetTestmodeState() { return kvl_test_mode_cb.state; }

uint8_t KVL_SetTestmodeState(uint8_t new_state, tKVL_TST_CBACK p_cb) {
  tKVL_TEST_MODE_CB& cb = kvl_test_mode_cb;
  APPL_TRACE_API("KVL_SetTestmodeState( mode_state: %d) in test_mode_st: %d", new_state, cb.state);
  uint8_t res;
  switch (new_state) {
    case KVL_TST_STATE_IDLE:
      if (cb.state == KVL_TST_STATE_IDLE) {
        res = KVL_TST_ALREADY;
      } else if (cb.state == KVL_TST_STATE_OFF) {
        cb.state = KVL_TST_STATE_IDLE;
        res = KVL_TST_DONE;
      } else {
        if (cb.state == KVL_TST_STATE_RX) qse_rx_test_cback_remove();
        cb.pending_cb = p_cb;
        QSE_ResetAfterPOR(0);
        res = KVL_TST_STARTED;
      }
      break;
    case KVL_TST_STATE_DUT:
      if (cb.appl_disabled == 0) disable_appl();
      res = kvl_enable_dut();
      break;
    case KVL_TST_STATE_CARRIER:
    case KVL_TST_STATE_TX:
    case KVL_TST_STATE_RX:
      if (cb.appl_disabled == 0) disable_appl();
      if (cb.state == KVL_TST_STATE_IDLE) {
        cb.state = new_state;
        res = KVL_TST_DONE;
      } else if (cb.state == new_state) {
        res = KVL_TST_ALREADY;
      } else {
        res = KVL_TST_REFUSED;
      }
      break;
    default:
      APPL_TRACE_WARNING("KVL_SetTestmodeState(mode_state: %d): unhandled testmode!", new_state);
      res = KVL_TST_FAILED;
      break;
  }
  APPL_TRACE_API(" new state: %d, result: %d", cb.state, res);
  return res;
}

uint8_t KVL_EnableDisableTestMode(uint8_t m) {
  tKVL_TEST_MODE_CB& cb = kvl_test_mode_cb;
  APPL_TRACE_WARNING("KVL_EnableDisableTestMode( mode_st: x%x requested): current kvl_test_st: x%x", m, cb.state);
  if (m == 1) {
    uint8_t r = KVL_SetTestmodeState(KVL_TST_STATE_IDLE, nullptr);
    if (r != KVL_TST_DONE && r != KVL_TST_ALREADY)
      APPL_TRACE_WARNING("KVL_EnableDisableTestMode(): failed to reset to testmode idle state");
    return r;
  }
  if (cb.state == KVL_TST_STATE_OFF || cb.state == KVL_TST_STATE_IDLE) {
    reenable_appl();
    cb.state = KVL_TST_STATE_OFF;
    btapp_dm_testmode_cb = 0;
    return KVL_TST_DONE;
  }
  uint8_t r = KVL_SetTestmodeState(KVL_TST_STATE_IDLE, qse_testmode_cback);
  if (r > KVL_TST_STARTED) APPL_TRACE_WARNING("KVL_EnableDisableTestMode(): failed to reset to testmode global testmode");
  return r;
}

void kvl_tst_reset_finished(bool up) {
  for (tPENDING_SET& s : pending_set) {
    if (!s.used) continue;
    s.used = false;
    if (!up) {
      reply_u32(KVLIF_TST_SET_TESTMODE_RSP, kFailed);
    } else if (s.mode == 1) {
      btapp_dm_testmode_cb = 1;
      reply_u32(KVLIF_TST_SET_TESTMODE_RSP, 1);
    } else {
      reply_u32(KVLIF_TST_SET_TESTMODE_RSP, 0);
    }
  }
}

int KVL_TstFmCmdRsp(uint32_t fm_handle, uint32_t value) {
  APPL_TRACE_DEBUG("KVL_TEST: KVL_TstFmRsp [kvl_isCmdFromTst = %d]", kvl_isCmdFromTst);
  int res = 0;
  if (kvl_isCmdFromTst) {
    uint8_t rest = uint8_t(value);
    uint8_t p[7];
    kvl::ByteWriter(p, sizeof(p)).u32le(uint32_t(KVL_NFL_CMD) << 24).u16le(1).u8(rest);
    if (kvl_tst_send(KVLIF_TST_SEND_TST_CMD_RSP, p) != KVL_IF_SUCCESS) {
      APPL_TRACE_ERROR("KVL_TstFmRsp(): KVL_IF_CtrlSend(KVLIF_TST_SEND_TST_CMD_RSP) failed");
      res = KVL_TST_FAILED;
    }
  } else {
    uint8_t p[4];
    kvl::ByteWriter(p, sizeof(p)).u32le(value);
    if (KVL_IF_CtrlSend(int(fm_handle), SUB_FM, KVLIF_FM_ESTIMATE_NFL, p, sizeof(p)) != KVL_IF_SUCCESS) {
      APPL_TRACE_ERROR("KVL_TstFmRsp(): KVL_IF_CtrlSend(KVLIF_FM_ESTIMATE_NFL) failed");
      res = KVL_TST_FAILED;
    }
  }
  kvl_isCmdFromTst = 0;
  return res;
}
