// The UART low-power protocol (Sleep Mode and the BT_WAKE line around
// every transmission) and the UART speed change (Update UART Baud Rate).
#include "stack/hci/hcilp.h"

#include <cstring>

#include "platform/log/kvl_trace.h"
#include "platform/upio/upio.h"
#include "platform/userial/userial.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcisu.h"

tHCILP_CB hcilp_cb;
tHCIUTIL_BAUD_CB hciutil_baud_cb;

// The arguments are evaluated only when debug tracing is on, so they must not have side effects
// the code depends on.
#define HCILP_TRACE(...)                                                  \
  do {                                                                    \
    if (BT_TRACE_ENABLED(btu_cb.trace_level, TRACE_TYPE_DEBUG))           \
      LogMsg(TRACE_WORD(7, 0, TRACE_TYPE_DEBUG), __VA_ARGS__);            \
  } while (0)

namespace {

const UINT8 kDefaultParams[HCILP_PARAM_LEN] = {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};

// In the other sleep modes the code below leaves the BT_WAKE line alone.
bool host_drives_bt_wake() {
  UINT8 m = hcilp_cb.params[HCILP_IDX_SLEEP_MODE];
  return m == 1 || m == 2 || m == 7;
}

// A nonzero polarity means that 1 wakes and 0 allows sleep; zero swaps the two.
UINT8 wake_value() { return hcilp_cb.params[HCILP_IDX_BT_WAKE_POLARITY] ? 1 : 0; }
UINT8 sleep_value() { return hcilp_cb.params[HCILP_IDX_BT_WAKE_POLARITY] ? 0 : 1; }

void set_bt_wake(UINT8 level) { UPIO_Set(UPIO_GENERAL, HCILP_BT_WAKE_GPIO, level); }

void start_idle_timer() {
  hcilp_cb.sleep_state = HCILP_ST_IDLE_TIMER;
  qse_hcisu_start_quick_timer(&hcilp_cb.idle_timer, BTU_TTYPE_HCILP, hcilp_idle_ticks());
}

// The timer list is read under the kernel lock: the stack task stops the
// timer too (when Sleep Mode is turned off).
void stop_idle_timer() { qse_hcisu_stop_quick_timer(&hcilp_cb.idle_timer); }

// Sends Sleep Mode with the given sleep-mode byte and stored bytes 2-10.
void send_sleep_mode(UINT8 mode) {
  UINT8 p[HCILP_SLEEP_MODE_PARAM_LEN];
  std::memcpy(p, &hcilp_cb.params[1], sizeof(p));
  // Only the outgoing copy gets the new mode. Turning the protocol off with 0 thus leaves the
  // stored mode in place for a later HCILP_Enable without parameters.
  p[0] = mode;
  tBTM_STATUS st = BTM_VendorSpecificCommand(HCI_ZTV_SLEEP_MODE, sizeof(p), p, hcilp_vs_cback);
  if (st == BTM_NO_RESOURCES) {
    // Nothing was sent: the caller hears of it instead of waiting for good.
    tHCILP_CBACK* cb = hcilp_cb.p_cback;
    // Cleared before the call, so that the callback can start a new request and its own callback
    // is not wiped out.
    hcilp_cb.p_cback = nullptr;
    if (cb) cb(1);
  }
}

// A missing or empty completion counts as a failure, not as status 0.
UINT8 cmpl_status(void* p_vsc_cmpl) {
  auto* p = static_cast<tBTM_VSC_CMPL*>(p_vsc_cmpl);
  return (p && p->param_len > 0 && p->p_param_buf) ? p->p_param_buf[0] : HCI_ERR_UNSPECIFIED;
}

}  // namespace

// One threshold unit is 2.5 ticks, rounded down: 1 gives 2 ticks, 2 gives 5. The largest byte
// value does not overflow the product.
UINT32 hcilp_idle_ticks() { return (UINT32(hcilp_cb.params[HCILP_IDX_IDLE_THRESHOLD]) * 20480u) / 8192u; }

void HCILP_Init(UINT8 port) {
  HCILP_TRACE("HCILP_Init() port = %d", port);
  hcilp_cb.enabled = 0;
  hcilp_cb.requested = 0;
  hcilp_cb.tx_done = 0;
  hcilp_cb.sleep_state = HCILP_ST_AWAKE;
  hcilp_cb.p_cback = nullptr;
  hcilp_cb.p_cback2 = nullptr;
  std::memcpy(hcilp_cb.params, kDefaultParams, sizeof(kDefaultParams));
  hcilp_cb.unused_50 = 50;
  GKI_init_timer_list_entry(&hcilp_cb.idle_timer);
}

// p_param must hold HCILP_PARAM_LEN bytes; null keeps the stored parameters. Only requested
// changes here: enabled follows in hcilp_vs_cback, so the wake line is not driven before the
// controller has answered.
void HCILP_Enable(UINT8* p_param, tHCILP_CBACK* p_cback) {
  if (p_param) std::memcpy(hcilp_cb.params, p_param, HCILP_PARAM_LEN);
  hcilp_cb.requested = hcilp_cb.params[HCILP_IDX_SLEEP_MODE] != 0;
  HCILP_TRACE("HCILP_Enable sleep_mode = %d", hcilp_cb.params[HCILP_IDX_SLEEP_MODE]);
  // Stored before sending, because send_sleep_mode reports a lack of resources through it at once.
  hcilp_cb.p_cback = p_cback;
  send_sleep_mode(hcilp_cb.params[HCILP_IDX_SLEEP_MODE]);
}

void HCILP_Disable(tHCILP_CBACK* p_cback) {
  HCILP_TRACE("HCILP_Disable");
  hcilp_cb.p_cback = p_cback;
  hcilp_cb.requested = 0;
  send_sleep_mode(0);
}

void hcilp_vs_cback(void* p_vsc_cmpl) {
  if (cmpl_status(p_vsc_cmpl) != 0 && hcilp_cb.p_cback) {
    tHCILP_CBACK* cb = hcilp_cb.p_cback;
    hcilp_cb.p_cback = nullptr;
    cb(1);
  }
  hcilp_cb.enabled = hcilp_cb.requested;
  if (!hcilp_cb.enabled) stop_idle_timer();
  HCILP_TRACE("HCIS: hciu_lp - hcilp_vs_cback");
  if (hcilp_cb.p_cback) {
    tHCILP_CBACK* cb = hcilp_cb.p_cback;
    hcilp_cb.p_cback = nullptr;
    cb(0);
  }
}

// Acts only from the awake state, so repeated calls do not restart a running idle timer. If
// transmission is not done, the wish is remembered and HCILP_IsTxDoneCplted starts the timer
// later.
void HCILP_AllowBTDeviceSleep() {
  if (!hcilp_cb.enabled || !host_drives_bt_wake() || hcilp_cb.sleep_state != HCILP_ST_AWAKE) return;
  if (hcilp_cb.tx_done)
    start_idle_timer();
  else
    hcilp_cb.sleep_state = HCILP_ST_SLEEP_WANTED;
}

void HCILP_IsTxDoneCplted(BOOLEAN done) {
  hcilp_cb.tx_done = done ? 1 : 0;
  if (hcilp_cb.sleep_state == HCILP_ST_SLEEP_WANTED && done) start_idle_timer();
}

void hcilp_do_allow_dev_sleep() {
  HCILP_TRACE("hcilp_do_allow_dev_sleep");
  // HCILP_WakeupBTDevice clears tx_done, so an expiry that arrives after a new wakeup does not put
  // the line to its sleep level.
  if (hcilp_cb.enabled && hcilp_cb.tx_done) {
    set_bt_wake(sleep_value());
    hcilp_cb.sleep_state = HCILP_ST_ASLEEP;
  }
}

void HCILP_WakeupBTDevice() {
  if (hcilp_cb.enabled && host_drives_bt_wake()) {
    set_bt_wake(wake_value());
    stop_idle_timer();
  }
  // State and flag are reset even when the protocol is off, so enabling it later does not start
  // from an old sleep state.
  hcilp_cb.sleep_state = HCILP_ST_AWAKE;
  hcilp_cb.tx_done = 0;
}

// Sets the line at once, without consulting tx_done or the idle timer, and leaves sleep_state as
// it was.
void HCILP_AppSleeping() {
  if (hcilp_cb.enabled && host_drives_bt_wake()) set_bt_wake(sleep_value());
}

void HCILP_WakeupHost() {}

BOOLEAN HCILP_IsEnabled() { return hcilp_cb.enabled; }

// The answer comes from the level of the HOST_WAKE input, not from sleep_state.
BOOLEAN HCILP_IsSleepState() {
  if (!hcilp_cb.enabled || !host_drives_bt_wake()) return FALSE;
  UINT8 host_wake = UPIO_Read(UPIO_GENERAL, HCILP_HOST_WAKE_GPIO);
  return hcilp_cb.params[HCILP_IDX_BT_WAKE_POLARITY] ? host_wake == 0 : host_wake == 1;
}

BOOLEAN hciutil_uart_takes_baud(UINT8 baud) {
  // 300, 2400 and 1500000 have a line speed but no tty speed here.
  if (USERIAL_GetLineSpeed(baud) == 0) return FALSE;
  return baud != USERIAL_BAUD_300 && baud != USERIAL_BAUD_2400 && baud != USERIAL_BAUD_1_5M;
}

BOOLEAN hciutil_set_host_baud(UINT8 baud) {
  // The ioctl's outcome is read back through userial_rate_ok, so the two calls must stay in this
  // order.
  USERIAL_Ioctl(USERIAL_PORT_1, USERIAL_OP_BAUD_WR, &baud);
  return userial_rate_ok();
}

// The command goes out at the old speed, and the host changes its own only in
// hciutil_vs_baudrate_cback, after the controller has accepted. When this returns FALSE, p_cback
// is not called.
BOOLEAN HCIUTIL_UpdateBaudRate(UINT8 baud, UINT32, tHCILP_CBACK* p_cback) {
  UINT32 speed = USERIAL_GetLineSpeed(baud);
  // A speed the host UART cannot take is never offered to the controller:
  // the two would lose each other.
  if (speed == 0 || !hciutil_uart_takes_baud(baud)) return FALSE;
  // Kept for the completion callback, which needs the baud code to set the host side.
  hciutil_baud_cb.baud = baud;
  hciutil_baud_cb.p_cback = p_cback;
  UINT8 p[HCIUTIL_BAUD_PARAM_LEN];
  // Two zero bytes, then the speed in little-endian order: 115200 is sent as 00 c2 01 00.
  kvl::ByteWriter(p, sizeof(p)).u8(0).u8(0).u32le(speed);
  tBTM_STATUS st = BTM_VendorSpecificCommand(HCI_ZTV_UPDATE_BAUD_RATE, sizeof(p), p, hciutil_vs_baudrate_cback);
  if (st == BTM_NO_RESOURCES) {
    hciutil_baud_cb.p_cback = nullptr;
    return FALSE;
  }
  return TRUE;
}

void hciutil_vs_baudrate_cback(void* p_vsc_cmpl) {
  tHCILP_CBACK* cb = hciutil_baud_cb.p_cback;
  hciutil_baud_cb.p_cback = nullptr;
  // After a refusal the host tty is not touched and stays at the speed it had.
  if (cmpl_status(p_vsc_cmpl) != 0) {
    if (cb) cb(1);
    return;
  }
  HCILP_TRACE("hciutil_vs_baudrate_cback baudrate %d", hciutil_baud_cb.baud);
  // The controller has switched: a host tty that cannot follow is a
  // failed change, never a success.
  if (!hciutil_set_host_baud(hciutil_baud_cb.baud)) {
    if (cb) cb(1);
    return;
  }
  if (cb) cb(0);
}
