/*
 * Maps pin-style set and read calls onto rfkill files in sysfs for Bluetooth power, and onto
 * either an rfkill file or the UART driver for BT_WAKE. UPIO_Init powers the controller on, which
 * also finds the Bluetooth rfkill entry, and only then picks the BT_WAKE route, so it must run
 * before BT_WAKE is used. UPIO_Set and UPIO_Read dispatch on the pin to helpers that share the
 * found index and path. A helper's failure (-1) is only logged by UPIO_Set and becomes a plain 0
 * or 1 in UPIO_Read.
 */
#include "platform/upio/upio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/android/properties.h"
#include "platform/userial/userial.h"

#define LOG_TAG "UPIO"
#define UPIOD(...) __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, __VA_ARGS__)

int lpm_through_rfkill = 0;

namespace {

// Index of the Bluetooth entry, -1 until init_rfkill finds it. Once set, the search is not
// repeated until upio_reset.
int rfkill_id = -1;
std::string rfkill_state_path;
const char kBtWakeRfkill[] = "/sys/class/rfkill/rfkill1/state";
int bt_emul_enable = 0;

bool prop_is_one(const char* key) {
  char v[PROPERTY_VALUE_MAX];
  property_get(key, v, "0");
  return strcmp(v, "1") == 0;
}

bool is_rfkill_disabled() {
  char v[PROPERTY_VALUE_MAX];
  property_get("ro.rfkilldisabled", v, "0");
  UPIOD("UPIO: is_rfkill_disabled ? [%s]\n", v);
  return strcmp(v, "1") == 0;
}

bool is_emulator_context(const char* tag) {
  bool emu = prop_is_one("ro.kernel.qemu");
  UPIOD("UPIO: [%s] is_emulator_context : %s\n", tag, emu ? "true" : "false");
  return emu;
}

// Tries rfkill0, rfkill1 and so on until a type file reads bluetooth, then keeps that index and
// its state path. The first index that cannot be opened ends the search with -1, so with only
// entries 0 and 2 present, entry 2 is not reached. The disabled case returns 0 with the id
// unchanged, which is why callers test the id again.
int init_rfkill() {
  if (is_rfkill_disabled()) return 0;
  for (int i = 0;; ++i) {
    char rel[64];
    snprintf(rel, sizeof(rel), "/sys/class/rfkill/rfkill%d/type", i);
    std::string path = kvl_dev_path(rel);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      UPIOD("UPIO init_rfkill : open(%s) failed: %s (%d)\n", path.c_str(), strerror(errno), errno);
      return -1;
    }
    char buf[16];
    ssize_t n = read(fd, buf, sizeof(buf));
    close(fd);
    // With its newline, bluetooth gives 10 bytes; at least 9 must have been read, or memcmp would
    // look at bytes of buf that were never filled.
    if (n > 8 && memcmp(buf, "bluetooth", 9) == 0) {
      rfkill_id = i;
      snprintf(rel, sizeof(rel), "/sys/class/rfkill/rfkill%d/state", i);
      rfkill_state_path = kvl_dev_path(rel);
      return 0;
    }
  }
}

int write_one(const std::string& path, bool on, const char* open_fmt, const char* write_fmt) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    UPIOD(open_fmt, path.c_str(), strerror(errno), errno);
    return -1;
  }
  char c = on ? '1' : '0';
  ssize_t n = write(fd, &c, 1);
  // close may change errno, so the write's error is kept first for the log.
  int err = errno;
  close(fd);
  if (n != 1) {
    UPIOD(write_fmt, path.c_str(), strerror(err), err);
    return -1;
  }
  return 0;
}

// First character of a file: '\0' and -1 on failure.
int read_first(const std::string& path, char* out, const char* open_fmt, const char* read_fmt) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    UPIOD(open_fmt, path.c_str(), strerror(errno), errno);
    return -1;
  }
  ssize_t n = read(fd, out, 1);
  int err = errno;
  close(fd);
  if (n != 1) {
    UPIOD(read_fmt, path.c_str(), strerror(err), err);
    return -1;
  }
  return 0;
}

// An emulator only flips a flag, and with rfkill disabled the call reports success without
// writing. Otherwise the switch is looked up on first use.
int set_bluetooth_power(bool on) {
  if (is_emulator_context("set_bluetooth_power")) {
    if (int(on) != bt_emul_enable) {
      UPIOD("UPIO: set_bluetooth_power [emul] %d\n", int(on));
      bt_emul_enable = on;
    }
    return 0;
  }
  if (is_rfkill_disabled()) return 0;
  if (rfkill_id < 0 && init_rfkill() < 0) return -1;
  if (rfkill_id < 0) return -1;
  return write_one(rfkill_state_path, on, "UPIO - set_bluetooth_power : open(%s) for write failed: %s (%d)",
                   "UPIO - set_bluetooth_power : write(%s) failed: %s (%d)");
}

// Gives 1 for on, 0 for off, and -1 when the state cannot be read or is another character. With
// rfkill disabled the power counts as on.
int check_bluetooth_power() {
  if (is_rfkill_disabled()) return 1;
  if (rfkill_id < 0 && init_rfkill() < 0) return -1;
  if (rfkill_id < 0) return -1;
  char c;
  if (read_first(rfkill_state_path, &c, "UPIO - check_bluetooth_power : open(%s) failed: %s (%d)",
                 "UPIO - check_bluetooth_power : read(%s) failed: %s (%d)") < 0)
    return -1;
  return c == '0' ? 0 : c == '1' ? 1 : -1;
}

// The BT_WAKE file must never be the power switch itself.
bool bt_wake_file_usable() {
  std::string path = kvl_dev_path(kBtWakeRfkill);
  return rfkill_id != 1 && path != rfkill_state_path;
}

int set_bt_wake_state(bool wake) {
  UPIOD("UPIO - set_bt_wake_state on [%d] , rfkill state = [%c]\n", int(wake), wake ? '1' : '0');
  // The UART route reports 0 whatever happens, as USERIAL_Ioctl returns nothing.
  if (!lpm_through_rfkill) {
    USERIAL_Ioctl(USERIAL_PORT_1, wake ? USERIAL_OP_ASSERT_BT_WAKE : USERIAL_OP_DEASSERT_BT_WAKE, nullptr);
    return 0;
  }
  if (!bt_wake_file_usable()) return -1;
  return write_one(kvl_dev_path(kBtWakeRfkill), wake, "UPIO: open(%s) for write failed: %s (%d)",
                   "UPIO: write(%s) failed: %s (%d)");
}

int get_bt_wake_state() {
  if (!lpm_through_rfkill) {
    // Must be a UINT16: USERIAL_Ioctl copies exactly that size into it.
    UINT16 st = 0;
    USERIAL_Ioctl(USERIAL_PORT_1, USERIAL_OP_GET_BT_WAKE_STATE, &st);
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "##### get_bt_wake_state () %d ####\n", st);
    return st;
  }
  char c;
  if (read_first(kvl_dev_path(kBtWakeRfkill), &c, "UPIO - get_bt_wake_state : open(%s) failed: %s (%d)",
                 "UPIO - get_bt_wake_state : read(%s) failed: %s (%d)") < 0)
    return -1;
  return c == '1' ? 1 : 0;
}

}  // namespace

void upio_reset() {
  rfkill_id = -1;
  rfkill_state_path.clear();
  bt_emul_enable = 0;
  lpm_through_rfkill = 0;
}

void UPIO_Init(void* /*p_cfg*/) {
  // Powering on first also runs init_rfkill, which sets the index and path that
  // bt_wake_file_usable compares below. In the other order, a Bluetooth entry at rfkill1 would not
  // be known yet and would be taken for the BT_WAKE file.
  UPIO_Set(UPIO_GENERAL, HCILP_BT_POWER_GPIO, UPIO_ON);
  std::string path = kvl_dev_path(kBtWakeRfkill);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  lpm_through_rfkill = 0;
  if (fd >= 0) {
    close(fd);
    // rfkill1 may be the Bluetooth power switch itself: BT_WAKE then goes
    // through the UART driver, never through the power switch.
    lpm_through_rfkill = bt_wake_file_usable() ? 1 : 0;
  }
  __android_log_print(ANDROID_LOG_INFO, nullptr, "#### : lpm_through_rfkill = %d", lpm_through_rfkill);
}

void UPIO_Set(UINT8 type, UINT8 pio, UINT8 state) {
  UPIOD("UPIO_Set: type: [%d] , pio: [%d], state [%d] \n", type, pio, state);
  if (type != UPIO_GENERAL) return;
  switch (pio) {
    case HCILP_BT_POWER_GPIO: {
      UPIOD("UPIO_Set: HCILP_BT_POWER_GPIO set to state [%d]\n", state);
      int rc = set_bluetooth_power(state != 0);
      UPIOD("UPIO_Set: Set BT Power to state [%d] , rc = [%d] \n", state, rc);
      break;
    }
    case HCILP_BT_WAKE_GPIO: {
      UPIOD("UPIO_Set: HCILP_BT_WAKE_GPIO set to state [%d]\n", state);
      // BT_WAKE is active low at this interface: state 0 asserts it, so the rfkill file gets '1',
      // and state 1 writes '0'.
      bool wake = state == 0;
      int rc = set_bt_wake_state(wake);
      UPIOD("UPIO_Set: Set HCILP_BT_WAKE_GPIO state [%d] , rfkill state = [%d], rc = [%d] \n", state, int(wake), rc);
      break;
    }
    case HCILP_HOST_WAKE_GPIO:
      UPIOD("UPIO_Set: HCILP_HOST_WAKE_GPIO \n");
      break;
    default:
      break;
  }
}

UINT8 UPIO_Read(UINT8 type, UINT8 pio) {
  if (type != UPIO_GENERAL) return 0;
  switch (pio) {
    case HCILP_BT_POWER_GPIO: {
      UPIOD("UPIO_Read: HCILP_BT_POWER_GPIO \n");
      __android_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "bt_is_enabled");
      int rc = is_emulator_context("bt_is_enabled") ? bt_emul_enable : check_bluetooth_power();
      // Only a definite 1 counts as on; a failed check (-1) reads as off.
      UINT8 ret = rc == 1 ? 1 : 0;
      UPIOD("UPIO_Read: HCILP_BT_POWER_GPIO rc [%d], ret [%d]\n", rc, ret);
      return ret;
    }
    case HCILP_BT_WAKE_GPIO: {
      UPIOD("UPIO_Read: HCILP_BT_WAKE_GPIO \n");
      int rc = get_bt_wake_state();
      // Turned back to the pin level: asserted (1) reads as 0. A failed read (-1) gives 1, the
      // same as deasserted.
      UINT8 ret = rc == 1 ? 0 : 1;
      UPIOD("UPIO_Read: HCILP_BT_WAKE_GPIO rc [%d], ret [%d]\n", rc, ret);
      return ret;
    }
    case HCILP_HOST_WAKE_GPIO:
      UPIOD("UPIO_Read: HCILP_HOST_WAKE_GPIO \n");
      return 0;
    default:
      return 0;
  }
}

void UPIO_Config(UINT8 type, UINT8 pio) {
  if (type != UPIO_GENERAL) return;
  if (pio == HCILP_BT_POWER_GPIO) UPIOD("UPIO_Config: HCILP_BT_POWER_GPIO \n");
  if (pio == HCILP_BT_WAKE_GPIO) UPIOD("UPIO_Config: HCILP_BT_WAKE_GPIO \n");
  if (pio == HCILP_HOST_WAKE_GPIO) UPIOD("UPIO_Config: HCILP_HOST_WAKE_GPIO \n");
}
