// The device manager's side of the local 802.11 AMP controller (HCI
// controller id 1): its presence and enabling, its reset and information
// stage under their own timer with retries, the hand-over to the AMP
// manager, the AMP controller's events passed on to the AMP manager, and
// keeping adaptive frequency hopping clear of the Wi-Fi channel it uses.
#include <cstdlib>
#include <cstring>

#include "platform/log/kvl_trace.h"
#include "platform/android/properties.h"
#include "stack/amp/amp_hci.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_devctl_neighbours.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcimsgs.h"

// The do/while makes this one statement, so it can stand under an unbraced if, as in log_failure.
// The arguments are evaluated only when the level is being traced.
#define BTM_AMP_TRACE(sev, ...)                          \
  do {                                                   \
    if (BT_TRACE_ENABLED(btm_cb.trace_level, (sev)))     \
      LogMsg(TRACE_WORD(8, 0, (sev)), __VA_ARGS__);      \
  } while (0)

namespace {

// Controller ids count from 0 for BR/EDR, AMP indexes from 0 for the first AMP: id 1 is index 0.
constexpr UINT8 kAmpCtrlId = 1;
constexpr UINT32 kResetTimeoutS = 15;
constexpr UINT32 kInfoTimeoutS = 10;
constexpr UINT8 kStatusResetAgain = 0x1F;
// The AMP events, bits 0 to 13 of event mask page 2, most significant byte first.
constexpr UINT8 kEventMaskPage2[8] = {0, 0, 0, 0, 0, 0, 0x3F, 0xFF};

// There is one record for one AMP controller, so an index passed around in this file does not
// select another.
tBTM_AMP_CTRLR& amp() { return btm_cb.devcb.amp_ctrlr; }

void start_timer(UINT32 secs) {
  // btm_amp_timeout reads the index back from param.
  amp().timer_entry.param = UINT32(amp().index);
  btu_start_timer(&amp().timer_entry, BTU_TTYPE_BTM_AMP, secs);
}

void reset_controller() {
  // The timer starts before the command goes out, so a completion always has a running timer to
  // stop.
  start_timer(kResetTimeoutS);
  btsnd_hcic_reset(kAmpCtrlId);
}

// Sets the state and refills the retry count but sends nothing; callers decide on the reset
// themselves, since it is pointless for a controller that is absent or disabled.
void to_resetting() {
  amp().state = BTM_AMP_STATE_RESETTING;
  amp().retry_count = BTM_AMP_RETRIES;
}

// The maker's IEEE OUI that marks the AMP controller's Wi-Fi channel
// report: a setting, six hex digits.
void maker_oui(UINT8 out[3]) {
  char v[PROPERTY_VALUE_MAX];
  property_get("kvl.bt.maker_oui", v, "024B56");
  unsigned long n = std::strtoul(v, nullptr, 16);
  // The casts keep the low eight bits of each shift: 0x024B56 gives 02, 4B, 56.
  out[0] = UINT8(n >> 16);
  out[1] = UINT8(n >> 8);
  out[2] = UINT8(n);
}

// afh_saved guards the whole function, so the several paths that end a physical link may each call
// it and only the first has an effect. The callback's (0, 0) says that the Wi-Fi channel is no
// longer in use.
void afh_restore() {
  if (!btm_cb.devcb.afh_saved) return;
  BTM_SetAfhChannels(btm_cb.devcb.afh_saved_first, btm_cb.devcb.afh_saved_last);
  btm_cb.devcb.afh_saved = FALSE;
  if (btm_cb.devcb.p_wifi_chan_cb) btm_cb.devcb.p_wifi_chan_cb(0, 0);
}

// Events of controller 0 do not belong here.
bool from_bredr(UINT8 ctrl_id, const char* what) {
  if (ctrl_id != 0) return false;
  BTM_AMP_TRACE(TRACE_TYPE_API, "%s", what);
  return true;
}

// Only logs: the callers still pass the status on. fmt must take exactly one integer.
void log_failure(UINT8 status, const char* fmt) {
  if (status != 0) BTM_AMP_TRACE(TRACE_TYPE_ERROR, fmt, status);
}

constexpr char kCantProcess[] = "Can't process AMP Ctr Id = 0";

}  // namespace

// Marks the controller present and enabled but sends nothing; bring-up starts with
// btm_amp_dev_present.
void btm_amp_init() {
  amp().index = 0;
  amp().present = 1;
  amp().enabled = 1;
}

void btm_amp_dev_present(UINT8 index) {
  if (index != 0) return;
  // One command credit for this controller, without which the reset would stay in its queue.
  btu_cb.hci_cmd_cb[kAmpCtrlId].cmd_window = 1;
  // Recorded even while disabled, so that a later enable knows it can reset the controller.
  amp().present = 1;
  if (!amp().enabled) return;
  to_resetting();
  reset_controller();
}

void btm_amp_dev_absent(UINT8 index) {
  amp().present = 0;
  to_resetting();
  // Otherwise a timer from the interrupted bring-up would still expire for a controller that has
  // gone. The enabled flag is left alone, so plugging back in starts bring-up again.
  btu_stop_timer(&amp().timer_entry);
  AMP_Remove_LC(index);
}

BOOLEAN btm_amp_dev_enable(UINT8 index, BOOLEAN enable) {
  if (index != 0) return FALSE;
  // Compared as truth values, so any nonzero enable counts as on. Repeating the current setting
  // succeeds without a command.
  if ((amp().enabled != 0) == (enable != 0)) return TRUE;
  amp().enabled = enable ? 1 : 0;
  if (enable) {
    btu_cb.hci_cmd_cb[kAmpCtrlId].cmd_window = 1;
    to_resetting();
    // Enabling an absent controller only records the wish; btm_amp_dev_present sends the reset
    // later.
    if (amp().present) reset_controller();
  } else {
    // No timer guards this reset, as nothing waits for it: enabled is already 0, so
    // btm_amp_reset_compl returns early when the answer comes.
    btsnd_hcic_reset(kAmpCtrlId);
    to_resetting();
    btu_stop_timer(&amp().timer_entry);
    AMP_Remove_LC(0);
  }
  return TRUE;
}

// One information stage: at most four before the controller is reset again.
static void btm_amp_get_hci_local_amp_info(UINT8 index) {
  (void)index;
  // The test reads the count before it is lowered. Starting from 5, the calls that see 5, 4, 3 and
  // 2 run a stage, and the one that sees 1 resets the controller and refills the count.
  if (amp().retry_count-- == 1) {
    to_resetting();
    if (amp().present && amp().enabled) reset_controller();
    return;
  }
  // One timer covers all five commands. The local AMP information read goes last because its
  // answer is what ends the stage.
  start_timer(kInfoTimeoutS);
  btsnd_hcic_set_event_mask_page_2(kAmpCtrlId, kEventMaskPage2);
  btsnd_hcic_read_data_block_size(kAmpCtrlId);
  btsnd_hcic_write_flow_control_mode(kAmpCtrlId, 1);
  btsnd_hcic_read_logical_link_accept_timeout(kAmpCtrlId);
  btsnd_hcic_read_local_amp_info(kAmpCtrlId);
}

void btm_amp_reset_compl(UINT8 ctrl_id, UINT8 status) {
  UINT8 index = UINT8(ctrl_id - 1);
  // Stopped before the enabled check, so no timer stays behind when the controller was disabled in
  // the meantime.
  btu_stop_timer(&amp().timer_entry);
  if (!amp().enabled) return;
  if (status == kStatusResetAgain) {
    to_resetting();
    if (amp().present) reset_controller();
    return;
  }
  // Each completed reset starts with a full set of stages. The state must change before the first
  // one, because both the timeout and the information read's answer act on it.
  amp().retry_count = BTM_AMP_RETRIES;
  amp().state = BTM_AMP_STATE_READING_INFO;
  AMP_DeviceResetComplete(index);
  btm_amp_get_hci_local_amp_info(index);
}

void btm_amp_read_local_amp_info_done(UINT8 ctrl_id, UINT8* p) {
  if (ctrl_id != kAmpCtrlId) {
    BTM_AMP_TRACE(TRACE_TYPE_WARNING, "read_local_amp_info_done() Can't process AMP Ctr Id = %d", ctrl_id);
    return;
  }
  // Once the controller is ready, such a read is no longer part of bring-up, so its answer goes
  // straight to the AMP manager and the state stays.
  if (amp().state == BTM_AMP_STATE_READY) {
    amp_hcic_read_local_amp_info_resp(p, ctrl_id);
    return;
  }
  if (amp().state == BTM_AMP_STATE_READING_INFO && p && p[0] == kStatusResetAgain) {
    // 0x1F is also what the command time-out answers for a read the
    // controller never answered: as with the reset, it ends nothing, and
    // the stage goes again when its timer runs out.
    BTM_AMP_TRACE(TRACE_TYPE_WARNING, "read_local_amp_info_done() status 0x1f: the information stage goes again");
    return;
  }
  btu_stop_timer(&amp().timer_entry);
  // Set before AMP_Add_LC, so anything that call sets off already finds the controller ready. If
  // the record is refused, for example one with status 0x01, the state becomes NOT_ADDED and stays
  // so until the next reset.
  amp().state = BTM_AMP_STATE_READY;
  BTM_AMP_TRACE(TRACE_TYPE_API, "IT'S TIME TO NOTIFY AMP MANAGER THAT NEW LOCAL AMP CONTROLLER IS AVAILABLE");
  if (!AMP_Add_LC(0, p)) {
    amp().state = BTM_AMP_STATE_NOT_ADDED;
    BTM_AMP_TRACE(TRACE_TYPE_API, "COULDN'T ADD THE LOCAL AMP CONTROLLER");
  }
}

void btm_amp_read_local_amp_assoc_done(UINT8 ctrl_id, UINT8* p, UINT16 evt_len) {
  if (ctrl_id != kAmpCtrlId) {
    BTM_AMP_TRACE(TRACE_TYPE_WARNING, "Can't process AMP Ctr Id = %d", ctrl_id);
    return;
  }
  if (amp().state != BTM_AMP_STATE_READY)
    BTM_AMP_TRACE(TRACE_TYPE_API, "Rcvd AMP ASSOC from not ready device - still send it - has to go to far end.");
  amp_hcic_read_local_amp_assoc_resp(p, ctrl_id, evt_len);
}

void btm_amp_timeout(tGKI_TIMER_ENTRY* p_tle) {
  // A null entry counts as index 0.
  int index = p_tle ? int(p_tle->param) : 0;
  // The same timer serves the reset and the information stage, so the state tells which of them
  // ran out. A reset that runs out is only logged; an information stage is started again, or gives
  // way to a reset when its tries are used up.
  switch (amp().state) {
    case BTM_AMP_STATE_RESETTING:
      BTM_AMP_TRACE(TRACE_TYPE_WARNING, "btm_amp_timeout for amp[%3i] UNPLUGGED??", index);
      break;
    case BTM_AMP_STATE_READING_INFO:
      btm_amp_get_hci_local_amp_info(UINT8(index));
      break;
    default:
      BTM_AMP_TRACE(TRACE_TYPE_WARNING, "in btm_amp_timeout for amp[%3i] unexpected state: 0x%04x", index,
                    amp().state);
      break;
  }
}

// ---- events passed on to the AMP manager ----

void btm_amp_flow_spec_modify_complete_evt(UINT8* p, UINT8 ctrl_id) {
  if (from_bredr(ctrl_id, "Can't process AMP Ctr Id = 0 on rcpt of Flow Spec Modif complete")) return;
  amp_hcic_flow_spec_modify_complete(p, ctrl_id);
}

// The status handlers take the controller id first, but the AMP manager's functions take it last.
// Both are UINT8, so swapped arguments would still compile. A failure is logged and passed on all
// the same, so the AMP manager learns how its command ended.
void btm_amp_modify_logical_link_flow_spec_status_done(UINT8 ctrl_id, UINT8 status) {
  if (from_bredr(ctrl_id, "Can't process AMP Ctr Id = 0 on rcpt of Flow Spec Modif command status")) return;
  log_failure(status, "Cannot modify Flow Spec (status 0x%02x)");
  amp_hcic_flow_spec_modif_status(status, ctrl_id);
}

void btm_amp_disconnect_logical_link_complete_evt(UINT8* p, UINT8 ctrl_id) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  amp_hcic_disconnect_logical_link_complete(p, ctrl_id);
}

void btm_amp_disconnect_logical_link_status_done(UINT8 ctrl_id, UINT8 status) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  log_failure(status, "Cannot disconnect Logical Link (status 0x%02x)");
  amp_hcic_disconnect_logical_link_status(status, ctrl_id);
}

// Takes the id first like the status handlers, but passes on the command's return parameters
// instead of a bare status.
void btm_amp_logical_link_cancel_done(UINT8 ctrl_id, UINT8* p) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  amp_hcic_cancel_logical_link_complete(p, ctrl_id);
}

void btm_amp_accept_logical_link_status_done(UINT8 ctrl_id, UINT8 status) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  log_failure(status, "Cannot accept Logical Link (status 0x%02x)");
  amp_hcic_accept_logical_link_status(status, ctrl_id);
}

void btm_amp_logical_link_complete_evt(UINT8* p, UINT8 ctrl_id) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  amp_hcic_logical_link_complete(p, ctrl_id);
}

void btm_amp_create_logical_link_status_done(UINT8 ctrl_id, UINT8 status) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  log_failure(status, "Cannot create Logical Link (status 0x%02x)");
  amp_hcic_create_logical_link_status(status, ctrl_id);
}

void btm_amp_accept_phys_link_status_done(UINT8 ctrl_id, UINT8 status) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  log_failure(status, "Cannot accept Physical Link (status 0x%02x)");
  amp_hcic_accept_phys_link_status(status, ctrl_id);
}

void btm_amp_create_phys_link_status_done(UINT8 ctrl_id, UINT8 status) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  log_failure(status, "Cannot create Physical Link (status 0x%02x)");
  amp_hcic_create_phys_link_status(status, ctrl_id);
}

void btm_amp_chan_selected_evt(UINT8* p, UINT8 ctrl_id) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  amp_hcic_channel_select_event(p, ctrl_id);
}

void btm_amp_write_rem_assoc_done(UINT8 ctrl_id, UINT8* p) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  amp_hcic_write_rem_assoc_com_compl(p, ctrl_id);
}

void btm_amp_physical_link_complete_evt(UINT8* p, UINT8 ctrl_id) {
  // Comes before p is looked at, so an event from controller 0 cannot restore the AFH range.
  if (from_bredr(ctrl_id, kCantProcess)) return;
  // A link that failed gives the Wi-Fi channel up before the AMP manager hears of it.
  if (p && p[0] != 0) afh_restore();
  amp_hcic_physical_link_complete(p, ctrl_id);
}

void btm_amp_disconnect_physical_link_status_done(UINT8 ctrl_id, UINT8 status) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  log_failure(status, "Cannot disconnect Physical Link (status 0x%02x)");
  amp_hcic_disconnect_physical_link_status(status, ctrl_id);
  // Runs for any status. The completion event calls it again, finds nothing saved and changes
  // nothing.
  afh_restore();
}

void btm_amp_disconnect_physical_link_complete_evt(UINT8* p, UINT8 ctrl_id) {
  if (from_bredr(ctrl_id, kCantProcess)) return;
  amp_hcic_disconnect_physical_link_complete(p, ctrl_id);
  afh_restore();
}

// ---- the Wi-Fi channel and AFH ----

void btm_amp_vendor_specific_evt(UINT8* p, UINT8 evt_len) {
  UINT8 oui[3];
  maker_oui(oui);
  // The length is checked before any byte is read. The seven bytes are 0x06, the three OUI bytes,
  // 0x03 and the chanspec, low byte first: 06 20 is 0x2006.
  if (!p || evt_len != 7 || p[0] != 0x06 || std::memcmp(p + 1, oui, 3) != 0 || p[4] != 0x03) return;
  UINT16 chanspec = UINT16(p[5] | (p[6] << 8));
  UINT8 channel = UINT8(chanspec & 0xFF);
  // Bluetooth channel k lies at 2402 + k MHz and Wi-Fi channel c at 2407 + 5c MHz, so the centre
  // is 5c + 5: channel 6 gives 35.
  UINT8 centre = UINT8(channel * 5 + 5);
  BTM_AMP_TRACE(TRACE_TYPE_EVENT, "BTM - AMP VSE 802.11 Chanspec: 0x%04x  Channel: %u  BT_Center: %u  Prev AFH: %u to %u",
                chanspec, channel, centre, btm_cb.first_disabled_channel, btm_cb.last_disabled_channel);
  // Only the 2.4 GHz band overlaps Bluetooth. A report from another band, such as 0x1024, leaves
  // AFH alone but still reaches the callback.
  if ((chanspec >> 12) == 0x2) {
    int half = (chanspec & 0x0C00) == 0x0C00 ? 22 : 12;
    // Saved on the first report only. If 70 to 75 was set and channel 6 made it 23 to 47, saving
    // again on the next report would lose 70 to 75.
    if (!btm_cb.devcb.afh_saved) {
      btm_cb.devcb.afh_saved_first = btm_cb.first_disabled_channel;
      btm_cb.devcb.afh_saved_last = btm_cb.last_disabled_channel;
      btm_cb.devcb.afh_saved = TRUE;
    }
    // Worked out in int so that the ends can pass the limits before they are held to 0 and 78.
    // Channel 1 at 40 MHz has centre 10: 10 - 22 = -12 becomes 0, and the last is 32.
    int first = centre - half, last = centre + half;
    BTM_SetAfhChannels(UINT8(first < 0 ? 0 : first), UINT8(last > 78 ? 78 : last));
  }
  if (btm_cb.devcb.p_wifi_chan_cb) btm_cb.devcb.p_wifi_chan_cb(channel, 1);
}

// Holds one callback at a time: a second registration is refused and the first stays.
// Deregistering ignores p_cb and succeeds even when none is set. A new callback hears nothing
// until the next report or restore.
tBTM_STATUS BTM_RegForWifiChanNotif(tBTM_WIFI_CHAN_CB* p_cb, BOOLEAN is_register) {
  if (!is_register) {
    btm_cb.devcb.p_wifi_chan_cb = nullptr;
    BTM_AMP_TRACE(TRACE_TYPE_DEBUG, "Deregister callback");
    return BTM_SUCCESS;
  }
  if (btm_cb.devcb.p_wifi_chan_cb) {
    BTM_AMP_TRACE(TRACE_TYPE_ERROR, "Register callback unsuccessfully, Callback already exists");
    return BTM_BUSY;
  }
  btm_cb.devcb.p_wifi_chan_cb = p_cb;
  BTM_AMP_TRACE(TRACE_TYPE_API, "Register callback");
  return BTM_SUCCESS;
}
