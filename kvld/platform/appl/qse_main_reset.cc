// Controller bring-up between the HCI reset and the rest of the device
// manager's sequence: working UART speed, patch file chosen by the
// controller's name and downloaded, speed again (the patched controller
// restarts at 115200 baud), device address, then BTM_ContinueReset.
// Every step is started from the completion of the one before, in the
// stack task. A watchdog keeps a lost completion from holding the
// bring-up for good.
// Directory entries and file sizes of the device root in full, also on
// the 32-bit target (readdir and fstat would refuse 64-bit values).
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "bta/prm/bta_prm_api.h"
#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/appl/qse_appl.h"
#include "platform/log/kvl_trace.h"
#include "platform/upio/upio.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcilp.h"
#include "stack/hci/hcisu.h"

#define MAIN_TAG "KVL-SERVER"
#define MAIN_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, MAIN_TAG, __VA_ARGS__)
#define MAIN_LOGI(...) __android_log_print(ANDROID_LOG_INFO, MAIN_TAG, __VA_ARGS__)
#define MAIN_LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, MAIN_TAG, __VA_ARGS__)

const UINT32 baud_to_userial_idx_tbl[16] = {300,    600,    1200,    2400,    9600,    19200,   57600,   115200,
                                            230400, 460800, 921600, 1000000, 1500000, 2000000, 3000000, 4000000};

namespace {

const char kPatchDir[] = "/system/bin/";
const char kDefaultPatch[] = "/system/bin/patchfile.hcd";
constexpr UINT32 kClock48M = 48000000;
constexpr UINT32 k3M = 3000000;
constexpr UINT16 kUartClockOpcode = 0xFC45;
constexpr UINT16 kWriteBdaOpcode = 0xFC01;
constexpr UINT32 kRecfgUartSpeed = 0x0100;
// Longer than the command flow's 8-second answer time-out, so that a
// silent controller's made-up completion comes first.
constexpr UINT32 kWatchdogSecs = 12;

tGKI_TIMER_ENTRY chain_watchdog;
void (*chain_step_on_timeout)(UINT8) = nullptr;
// The host UART's baud index as the chain last set it.
UINT8 host_baud = HCIUTIL_BAUD_115200;

void watchdog_expired(tGKI_TIMER_ENTRY*) {
  void (*step)(UINT8) = chain_step_on_timeout;
  chain_step_on_timeout = nullptr;
  btu_deregister_timer(&chain_watchdog);
  MAIN_LOGE("controller bring-up: no answer to the last step, going on without it");
  if (step) step(1);
}

// Arms the watchdog for the step that calls on_fail(1) if nothing answers.
void arm(void (*on_fail)(UINT8)) {
  chain_step_on_timeout = on_fail;
  btu_register_timer(&chain_watchdog, BTU_TTYPE_USER_FUNC, kWatchdogSecs, watchdog_expired);
}

void disarm() {
  chain_step_on_timeout = nullptr;
  btu_deregister_timer(&chain_watchdog);
}

void set_host_baud(UINT8 idx) {
  host_baud = idx;
  hciutil_set_host_baud(idx);
}

// A speed change that failed leaves the two sides possibly at different
// speeds: both go back to 115200 (the controller by a power cycle, which
// brings it up in its reset state), later bring-ups stay there, and the
// device manager starts over with a reset.
void speed_lost() {
  MAIN_LOGE("UART speed change failed: host and controller back to 115200, reset");
  qse_appl_cfg.reconfig_baud = 0;
  set_host_baud(HCIUTIL_BAUD_115200);
  // Off long enough for the controller to lose its state, then the same
  // settling time as at start-up.
  UPIO_Set(UPIO_GENERAL, HCILP_BT_POWER_GPIO, UPIO_OFF);
  GKI_delay(200);
  UPIO_Set(UPIO_GENERAL, HCILP_BT_POWER_GPIO, UPIO_ON);
  GKI_delay(200);
  btu_hcif_forget_resets();  // the power cycle lost whatever was on its way
  BTM_DeviceReset(btm_cb.devcb.p_reset_cmpl_cb);
}

}  // namespace

BOOLEAN qse_main_line_suspect() {
  if (host_baud == HCIUTIL_BAUD_115200) return FALSE;  // nothing to fall back to
  MAIN_LOGE("controller silent at baud index %d: assuming it lost the speed", int(host_baud));
  speed_lost();
  return TRUE;
}

namespace {

// The address write is outstanding: its completion (or the watchdog in
// its place, never both) continues the reset.
bool bda_pending = false;

void (*pending_baud_cback)(UINT8) = nullptr;
UINT8 pending_baud_idx = HCIUTIL_BAUD_115200;

void reconfig_done(UINT8 status) {
  disarm();
  void (*cb)(UINT8) = pending_baud_cback;
  pending_baud_cback = nullptr;
  if (status != 0) {
    speed_lost();
    return;
  }
  host_baud = pending_baud_idx;
  if (cb) cb(0);
}

void continue_reset() {
  disarm();
  BTM_ContinueReset();
}

}  // namespace

void qse_main_post_reset_init() {
  if (qse_appl_cb.appl_module_state != QSE_APPL_MODULE_STATE_NONE) {
    BTM_ContinueReset();
    return;
  }
  qse_main_reconfigure_baud(qse_main_baud_reconfig_cback_1);
}

void qse_main_reconfigure_baud(void (*cback)(UINT8 status)) {
  UINT32 baud = qse_appl_cfg.reconfig_baud;
  if (baud == 0) {
    if (cback) cback(0);
    return;
  }
  int idx = -1;
  for (int i = 0; i < 16; ++i)
    if (baud_to_userial_idx_tbl[i] == baud) idx = i;
  // A speed the host UART cannot take would leave the two sides apart.
  if (idx < 0 || !hciutil_uart_takes_baud(UINT8(idx))) {
    MAIN_LOGE("Unsupported baud rate: %i", int(baud));
    qse_appl_cfg.reconfig_baud = 0;
    if (cback) cback(0);
    return;
  }
  UINT32 clock = qse_appl_cfg.uart_clock_rate;
  MAIN_LOGD("Reconfiguring HCI transport: baud=%i, clock_rate=%i", int(baud), int(clock));
  if (baud > k3M) {
    clock = kClock48M;
    MAIN_LOGD("Reconfiguring HCI transport New Changes : baud=%i, clock_rate=%i", int(baud), int(clock));
    MAIN_LOGD("Change UART controller's clock source to 48MHz for supporting baud-rate over 3Mbps ");
    UINT8 one = 1;
    BTM_VendorSpecificCommand(kUartClockOpcode, 1, &one, nullptr);
  }
  UINT8 block[HCISU_PARAM_BLOCK_LEN] = {};
  kvl::ByteWriter w(block, sizeof(block));
  w.u8(UINT8(idx)).fill(0, 3).u32le(clock);
  pending_baud_cback = cback;
  pending_baud_idx = UINT8(idx);
  arm(reconfig_done);
  qse_hcisu_reconfig(kRecfgUartSpeed, block, reconfig_done);
}

void qse_main_baud_reconfig_cback_1(UINT8) {
  arm([](UINT8) { qse_main_rln_cplt(nullptr); });
  if (BTM_ReadLocalDeviceNameFromController(qse_main_rln_cplt) != BTM_CMD_STARTED) qse_main_rln_cplt(nullptr);
}

BOOLEAN qse_main_fexists(const char* path) {
  int fd = open(kvl_dev_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FALSE;
  close(fd);
  return TRUE;
}

BOOLEAN qse_main_findpatch(const char* prefix) {
  std::string dir = kvl_dev_path(kPatchDir);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    MAIN_LOGE("Could not open %s", kPatchDir);
    return FALSE;
  }
  size_t plen = strlen(prefix);
  BOOLEAN found = FALSE;
  while (struct dirent* e = readdir(d)) {
    size_t n = strlen(e->d_name);
    if (n < 4 || strncmp(e->d_name, prefix, plen) != 0 || strcmp(e->d_name + n - 4, ".hcd") != 0) continue;
    MAIN_LOGI("Found patchfile: %s/%s", kPatchDir, e->d_name);
    if (n > 112) {
      MAIN_LOGE("Invalid patchfile name (too long). Using default patchfile...");
      break;
    }
    std::string path = std::string(kPatchDir) + e->d_name;
    std::memcpy(qse_appl_cfg.patchfile, path.c_str(), path.size() + 1);
    found = TRUE;
    break;
  }
  closedir(d);
  return found;
}

void qse_main_rln_cplt(void* p_name) {
  static const char fn[] = "qse_main_rln_cplt";
  disarm();
  const char* name = static_cast<const char*>(p_name);
  if (qse_appl_cfg.patchfile[0]) {
    MAIN_LOGI("%s: patchfile over-ride %s", fn, qse_appl_cfg.patchfile);
  } else if (name == nullptr || name[0] == 0) {
    MAIN_LOGE("Unable to determine chip id.  Using default patchfile...");
  } else if (!qse_main_findpatch(name)) {
    MAIN_LOGI("%s: Could not open %s%s*.hcd. Using default patchfile...", fn, kPatchDir, name);
  }
  if (qse_appl_cfg.patchfile[0] == 0)
    snprintf(qse_appl_cfg.patchfile, sizeof(qse_appl_cfg.patchfile), "%s", kDefaultPatch);
  if (qse_main_fexists(qse_appl_cfg.patchfile)) {
    MAIN_LOGI("%s: Downloading patchfile %s", fn, qse_appl_cfg.patchfile);
    BTA_PatchRam(qse_main_patchram_cback, qse_appl_cfg.patchfile, 20, qse_appl_cfg.patch_addr);
  } else {
    MAIN_LOGI("%s: Unable to open patchfile. Skipping patchfile download.", fn);
    MAIN_LOGI("%s: status=%i", "qse_main_patchram_cback", 1);
    qse_main_baud_reconfig_cback_2(1);
  }
}

void qse_main_patchram_cback(UINT8 status) {
  MAIN_LOGI("%s: status=%i", "qse_main_patchram_cback", status);
  if (status != 0) {
    qse_main_baud_reconfig_cback_2(1);
    return;
  }
  // The patched controller restarts at 115200 baud.
  if (qse_appl_cfg.reconfig_baud) set_host_baud(HCIUTIL_BAUD_115200);
  qse_main_reconfigure_baud(qse_main_baud_reconfig_cback_2);
}

void qse_main_baud_reconfig_cback_2(UINT8) {
  const UINT8* a = qse_appl_cfg.local_bd_addr;
  static const BD_ADDR zero = {};
  if (std::memcmp(a, zero, BD_ADDR_LEN) == 0) {
    continue_reset();
    return;
  }
  MAIN_LOGI("Setting local bd addr to %02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  UINT8 rev[BD_ADDR_LEN];
  kvl::ByteWriter(rev, sizeof(rev)).bytes_reversed(a, BD_ADDR_LEN);
  bda_pending = true;
  arm([](UINT8) { qse_main_write_bda_cback(nullptr); });
  if (BTM_VendorSpecificCommand(kWriteBdaOpcode, BD_ADDR_LEN, rev, qse_main_write_bda_cback) != BTM_CMD_STARTED)
    qse_main_write_bda_cback(nullptr);
}

void qse_main_write_bda_cback(void*) {
  if (!bda_pending) return;
  bda_pending = false;
  continue_reset();
}
