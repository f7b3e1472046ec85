// The device manager's local-device work: controller reset and the
// bring-up stages with their timer and retries, the hand-over to the
// daemon's start-up between reset and bring-up, local name, address,
// version, features and class, vendor-specific commands and events
// (with the GPS data that arrives in them) and the device-status report.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/log/kvl_trace.h"
#include "platform/uipc/uipc.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_devctl.h"
#include "stack/btm/btm_devctl_neighbours.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcimsgs.h"

// Takes the controller from reset to ready and keeps the local settings in btm_cb.devcb.
// BTM_DeviceReset sends the reset, btm_reset_complete hands over to the daemon, and
// BTM_ContinueReset starts three stages: buffer sizes, version with address, features. A stage's
// completion handler checks the state, stores the answer and starts the next stage, while
// btm_dev_timeout repeats a stage left unanswered. The features handler sets the ready state,
// derives the packet types and calls the reset callback. Name and stored-key requests keep their
// callback in devcb until the answer, which also blocks a second one meanwhile.
tBTM_CB btm_cb;

// The do/while makes the macro one statement, usable in an if without braces. The arguments are
// evaluated just when the level is traced, so they must have no side effects.
#define BTM_TRACE(sev, ...)                                            \
  do {                                                                 \
    if (BT_TRACE_ENABLED(btm_cb.trace_level, (sev)))                   \
      LogMsg(TRACE_WORD(8, 0, (sev)), __VA_ARGS__);                    \
  } while (0)

// The timer's param tells btm_dev_timeout which timer ran out, since the reset and name timers
// share one timer type.
#define BTM_RESET_TIMER_PARAM 1
#define BTM_RLN_TIMER_PARAM 2
#define BTM_RLINKP_TIMER_PARAM 4
#define BTM_HOST_ACL_LEN 1691
#define BTM_HOST_SCO_LEN 255
#define BTM_HOST_ACL_NUM 20
#define BTM_HOST_SCO_NUM 10
#define HCI_ZTV_READ_FEATURES 0xFC6E
#define HCI_ZTV_READ_SCO_PCM 0xFC1D
#define HCI_ZTV_READ_CFG_VER 0xFC79

namespace {

tBTM_DEVCB& dev() { return btm_cb.devcb; }
// The HCI Reset of controller 0 is on its way and unanswered.
bool reset_outstanding = false;
// HCI Resets in a row whose 4 seconds passed without an answer.
UINT8 resets_unanswered = 0;
// A bring-up has been asked for (BTM_DeviceReset) since start-up.
bool bringup_asked = false;
// The HCI transport reported the controller's line lost: a bring-up asked
// for meanwhile waits until it is back.
bool transport_absent = false;
// Major device class 0x1F, uncategorized, with no service bits set.
const DEV_CLASS kDefaultClass = {0x00, 0x1F, 0x00};

void start_reset_timer(UINT32 secs) { btu_start_timer(&dev().reset_timer, BTU_TTYPE_BTM_DEV_CTL, secs); }

// Starts the whole sequence from the beginning with a full retry count. Queued commands are
// flushed first, as they were meant for the controller's state before the reset. The flag is set
// before sending so that btm_reset_complete accepts the answer.
void send_reset() {
  dev().retry_count = BTM_DEV_RETRIES;
  dev().state = BTM_DEV_STATE_WAIT_RESET_CMPLT;
  btu_hcif_flush_cmd_queue();
  start_reset_timer(BTM_DEV_RESET_TIMEOUT);
  reset_outstanding = true;
  btsnd_hcic_reset(HCI_BREDR_CONTROLLER_ID);
}

// Each stage begins here: false when its attempts are used up and the
// whole sequence starts over with a new reset.
bool stage_attempt() {
  // Works on the count before the decrement: from 5 a stage is sent at 5, 4, 3 and 2, and the
  // fifth call, finding 1, resets instead. With 3 seconds for each attempt, a silent controller is
  // reset after about 12 seconds.
  UINT8 was = dev().retry_count;
  if (dev().retry_count) dev().retry_count--;
  if (was <= 1) {
    send_reset();
    return false;
  }
  start_reset_timer(BTM_DEV_STAGE_TIMEOUT);
  return true;
}

void btm_get_hci_buf_size() {
  if (stage_attempt()) btsnd_hcic_read_buffer_size();
}

// The address is asked for along with the version, but just the version answer moves the bring-up
// on; a repeated stage sends both again.
void btm_get_local_version() {
  if (!stage_attempt()) return;
  btsnd_hcic_read_local_ver(HCI_BREDR_CONTROLLER_ID);
  btsnd_hcic_read_bd_addr();
  btm_pm_reset();
}

void btm_vsc_zntv_features_complete(void* p);

// Starts two things: the chain of vendor queries, each sent from the completion of the one before,
// and the standard feature read, whose answer ends the bring-up.
void btm_get_local_features() {
  if (!stage_attempt()) return;
  BTM_VendorSpecificCommand(HCI_ZTV_READ_FEATURES, 0, nullptr, btm_vsc_zntv_features_complete);
  btsnd_hcic_read_local_features();
}

// A usable vendor answer belongs to the expected command and has at least one byte, the status,
// which must be 0. Callers still check the length for what follows the status.
bool vsc_ok(const tBTM_VSC_CMPL* p, UINT16 opcode) {
  return p && p->opcode == opcode && p->param_len != 0 && p->p_param_buf && p->p_param_buf[0] == 0;
}

// Last of the vendor queries. A failed answer is just logged and no_inc_ssp keeps its value, so
// the bring-up does not depend on it.
void btm_vsc_cfg_ver_info_complete(void* pv) {
  auto* p = static_cast<tBTM_VSC_CMPL*>(pv);
  if (vsc_ok(p, HCI_ZTV_READ_CFG_VER)) {
    if (p->param_len > 1 && p->p_param_buf[1] == '-') btm_cb.btm_inq_vars.no_inc_ssp = 1;
    BTM_TRACE(TRACE_TYPE_API, "btm_vsc_cfg_ver_info_complete 0x%02x no_inc_ssp:%d",
              p->param_len > 1 ? p->p_param_buf[1] : 0, btm_cb.btm_inq_vars.no_inc_ssp);
  } else {
    BTM_TRACE(TRACE_TYPE_ERROR, "Error reading VERBOSE_CFG_VER_INFO");
  }
  BTM_TRACE(TRACE_TYPE_DEBUG, "no_inc_ssp=%d", btm_cb.btm_inq_vars.no_inc_ssp);
}

void btm_vsc_sco_pcm_param_complete(void* pv) {
  auto* p = static_cast<tBTM_VSC_CMPL*>(pv);
  btu_stop_timer(&dev().reset_timer);
  // Six bytes are needed: the status and the five values traced.
  if (vsc_ok(p, HCI_ZTV_READ_SCO_PCM) && p->param_len >= 6) {
    const UINT8* b = p->p_param_buf;
    BTM_TRACE(TRACE_TYPE_API, "btm_vsc_sco_pcm_param_complete x%02x%02x%02x%02x%02x ", b[1], b[2], b[3], b[4], b[5]);
  } else {
    BTM_TRACE(TRACE_TYPE_ERROR, "Error reading SCO PCM param");
  }
  start_reset_timer(BTM_DEV_STAGE_TIMEOUT);
  BTM_VendorSpecificCommand(HCI_ZTV_READ_CFG_VER, 0, nullptr, btm_vsc_cfg_ver_info_complete);
}

void btm_vsc_zntv_features_complete(void* pv) {
  auto* p = static_cast<tBTM_VSC_CMPL*>(pv);
  if (vsc_ok(p, HCI_ZTV_READ_FEATURES)) {
    // f points at the stored array itself, so the two traces show its content before and after the
    // update.
    const UINT8* f = dev().zntv_features;
    BTM_TRACE(TRACE_TYPE_API, "btm_vsc_zntv_features_complete x%02x%02x%02x%02x ", f[0], f[1], f[2], f[3]);
    kvl::ByteReader r(p->p_param_buf + 1, p->param_len - 1u);
    r.bytes(dev().zntv_features, 8);
    BTM_TRACE(TRACE_TYPE_API, "btm_vsc_zntv_features_complete x%02x%02x%02x%02x ", f[0], f[1], f[2], f[3]);
  }
  // Sent whether or not the answer was usable; a controller that refuses one vendor query is still
  // asked the next. The timer restarts to allow for the extra command.
  start_reset_timer(BTM_DEV_STAGE_TIMEOUT);
  BTM_VendorSpecificCommand(HCI_ZTV_READ_SCO_PCM, 0, nullptr, btm_vsc_sco_pcm_param_complete);
}

// Tells waiting callers that their answers will not come: the name request gets null, link
// requests get BTM_DEV_RESET. The callback is cleared before it is called, so it may place a new
// request.
void fail_outstanding_requests() {
  tBTM_CMPL_CB* p_rln = dev().p_rln_cmpl_cb;
  dev().p_rln_cmpl_cb = nullptr;
  if (p_rln) {
    btu_stop_timer(&dev().rln_timer);
    p_rln(nullptr);
  }
  btm_fail_link_requests(BTM_DEV_RESET);
}

bool bit(const UINT8* f, int byte, int b) { return (f[byte] >> b) & 1; }

// Turns the feature bits into HCI packet-type masks and the default link policy. In both masks the
// EDR bits are inverted: a set bit means the packet type must not be used, so a missing feature
// sets bits.
void derive_packet_types() {
  const UINT8* f = dev().local_features;
  // One-slot packets are always there; the features add 3-slot (0x0C00) and 5-slot (0xC000) ones,
  // giving 0xCC18 with both. From HCI version 3 on, a controller without EDR gets 0x3306 added and
  // ends at 0xFF1E; one with all rates and lengths stays at 0xCC18.
  UINT16 acl = 0x0018;
  if (bit(f, 0, 0)) acl = 0x0C18;
  if (bit(f, 0, 1)) acl |= 0xC000;
  if (dev().local_version.hci_version > 2) {
    bool edr2 = bit(f, 3, 1), edr3 = bit(f, 3, 2);
    if (!edr2) acl |= 0x1102;
    if (!edr3) acl |= 0x2204;
    if (edr2 || edr3) {
      if (!bit(f, 4, 7)) acl |= 0x0300;
      if (!bit(f, 5, 0)) acl |= 0x3000;
    }
  }
  dev().supported_pkt_types = acl;
  BTM_TRACE(TRACE_TYPE_DEBUG, "Local supported ACL packet types: 0x%04x", acl);

  // The low three bits are HV1 to HV3, the next three EV3 to EV5. HV2 and HV3 count just when SCO
  // itself is supported.
  UINT16 sco = 0;
  if (bit(f, 1, 3)) {
    sco = 0x0001;
    if (bit(f, 1, 4)) sco |= 0x0002;
    if (bit(f, 1, 5)) sco |= 0x0004;
  }
  if (bit(f, 3, 7)) sco |= 0x0008;
  if (bit(f, 4, 0)) sco |= 0x0010;
  if (bit(f, 4, 1)) sco |= 0x0020;
  bool esco = (sco & 0x0038) != 0;
  btm_sco_set_esco_supported(esco);
  // Excludes the EDR eSCO types the controller lacks: per missing rate both packet lengths, or
  // just the 3-slot one when the rate is there. With all six basic types and no EDR eSCO, 0x003F
  // becomes 0x03FF; with both rates but no 3-slot packets, 0x033F.
  if (esco) {
    if (!bit(f, 5, 5))
      sco |= 0x0140;
    else if (!bit(f, 5, 7))
      sco |= 0x0100;
    if (!bit(f, 5, 6))
      sco |= 0x0280;
    else if (!bit(f, 5, 7))
      sco |= 0x0200;
  }
  dev().supported_sco_pkt_types = sco;
  BTM_TRACE(TRACE_TYPE_DEBUG, "Local supported SCO packet types: 0x%04x", sco);

  // Role switch, hold, sniff and park, in this order. Each policy bit lands in exactly one of the
  // masks, so an unsupported mode is taken out of the defaults as well.
  UINT16 set = 0, clear = 0;
  (bit(f, 0, 5) ? set : clear) |= 0x0001;
  (bit(f, 0, 6) ? set : clear) |= 0x0002;
  (bit(f, 0, 7) ? set : clear) |= 0x0004;
  (bit(f, 1, 0) ? set : clear) |= 0x0008;
  btm_set_default_link_policy_bits(set, clear);
}

}  // namespace

BOOLEAN btm_is_resetting(UINT8 controller_id) {
  return controller_id == HCI_BREDR_CONTROLLER_ID && reset_outstanding;
}

// The wipe of btm_cb has to come first, since the calls after it fill parts of it. The trace level
// is set again for the same reason, and reset_outstanding separately because it lies outside
// btm_cb.
void btm_init() {
  btm_cb = tBTM_CB{};
  reset_outstanding = false;
  btm_cb.trace_level = BT_TRACE_LEVEL_WARNING;
  btm_inq_db_init();
  btm_acl_init();
  btm_sec_init(BTM_SEC_MODE_SP);
  btm_sco_init();
  btm_dev_init();
  btm_amp_init();
}

// Prepares state and timers but sends nothing; the controller is first reset when BTM_DeviceReset
// is called.
void btm_dev_init() {
  bringup_asked = false;
  resets_unanswered = 0;
  transport_absent = false;
  btm_cb.local_name[0] = 0;
  // 0xFF stands for no disabled channel range; btm_read_local_features_complete tests for it.
  btm_cb.first_disabled_channel = 0xFF;
  btm_cb.last_disabled_channel = 0xFF;
  // Provisional masks until derive_packet_types replaces them: ACL packets of 1, 3 and 5 slots,
  // HV1 to HV3 and EV3 to EV5.
  dev().supported_pkt_types = 0xCC18;
  dev().supported_sco_pkt_types = 0x003F;
  GKI_init_timer_list_entry(&dev().reset_timer);
  GKI_init_timer_list_entry(&dev().rln_timer);
  GKI_init_timer_list_entry(&dev().rlinkp_timer);
  dev().reset_timer.param = BTM_RESET_TIMER_PARAM;
  dev().rln_timer.param = BTM_RLN_TIMER_PARAM;
  dev().rlinkp_timer.param = BTM_RLINKP_TIMER_PARAM;
  BTM_TRACE(TRACE_TYPE_DEBUG, "BTM_AUTOMATIC_HCI_RESET is FALSE, so skip btm reset for now");
}

// While a reset with a callback is pending, a call with a different callback is refused, and that
// callback gets BTM_ILLEGAL_VALUE at once. The same callback may call again and restarts the
// sequence. A finished bring-up calls back with null instead of a status.
UINT8 BTM_DeviceReset(tBTM_CMPL_CB* p_cb) {
  if (dev().p_reset_cmpl_cb && dev().p_reset_cmpl_cb != p_cb) {
    UINT8 st = BTM_ILLEGAL_VALUE;
    if (p_cb) p_cb(&st);
    return BTM_ILLEGAL_VALUE;
  }
  btm_acl_device_down();
  btm_inq_db_reset();
  btm_discovery_db_reset();
  fail_outstanding_requests();
  dev().p_reset_cmpl_cb = p_cb;
  bringup_asked = true;
  // Nothing is sent without a transport. The stored callback and bringup_asked let
  // btm_dev_transport_back start the reset later.
  if (transport_absent) {
    dev().state = BTM_DEV_STATE_WAIT_RESET_CMPLT;
    return BTM_CMD_STARTED;  // started once the transport is back
  }
  send_reset();
  return BTM_CMD_STARTED;
}

// An answer that no reset is waiting for is ignored, so a late or repeated one cannot restart the
// set-up. The timer is stopped at the hand-over, and the bring-up goes on when BTM_ContinueReset
// is called.
void btm_reset_complete() {
  BTM_TRACE(TRACE_TYPE_DEBUG, "btm_reset_complete");
  if (dev().state != BTM_DEV_STATE_WAIT_RESET_CMPLT || !reset_outstanding) return;
  reset_outstanding = false;
  resets_unanswered = 0;
  l2cu_device_reset();
  btm_sec_reset_all_states();
  btm_inq_restore_scan_defaults();
  btu_stop_timer(&dev().reset_timer);
  qse_main_post_reset_init();
}

// The state must be raised before the calls below: BTM_SetDeviceClass and BTM_SetLocalDeviceName
// return BTM_DEV_RESET in a lower state.
void BTM_ContinueReset() {
  dev().retry_count = BTM_DEV_RETRIES;
  dev().state = BTM_DEV_STATE_WAIT_AFTER_RESET;
  btm_get_hci_buf_size();
  BTM_SetDeviceClass(kDefaultClass);
  // Sends the kept name to the controller again after the reset. If none has been set yet, the
  // empty string is refused and no command goes out.
  BTM_SetLocalDeviceName(btm_cb.local_name);
  BTM_SetPinType(btm_cb.pin_type, btm_cb.pin_code, btm_cb.pin_code_len);
  // Runs at each bring-up; the registration finds the callback already in its table and does not
  // add it twice.
  BTM_RegisterForVSEvents(btm_gps_vse_cback, TRUE);
  UIPC_Open(UIPC_CH_ID_GPS, btu_uipc_rx_cback);
}

// The state check drops an answer that arrives after the bring-up has moved on. All fields are
// read first and r.ok() is tested once, so a short event is treated like a failed status.
void btm_read_hci_buf_size_complete(UINT8* p, UINT16 evt_len) {
  if (dev().state != BTM_DEV_STATE_WAIT_AFTER_RESET) return;
  kvl::ByteReader r(p, evt_len);
  UINT8 status = r.u8();
  UINT16 acl_len = r.u16le();
  r.u8();  // SCO data packet length
  UINT16 acl_num = r.u16le();
  if (status != 0 || !r.ok()) {
    // Without the controller's sizes no ACL data can go out: asked again
    // as for a lost answer (and the reset follows the last attempt).
    BTM_TRACE(TRACE_TYPE_ERROR, "btm_read_hci_buf_size_complete: status 0x%02x, %u bytes: asked again", status,
              unsigned(evt_len));
    // Uses up an attempt like a time-out does, so a controller that keeps refusing is reset in the
    // end instead of being asked forever.
    btm_get_hci_buf_size();
    return;
  }
  btu_cb.hcit_acl_data_size = acl_len;
  // Adds the 4-byte HCI ACL header: 1021 data bytes make a packet of 1025.
  btu_cb.hcit_acl_pkt_size = UINT16(acl_len + 4);
  l2c_link_processs_num_bufs(acl_num);
  btsnd_hcic_set_host_buf_size(BTM_HOST_ACL_LEN, BTM_HOST_SCO_LEN, BTM_HOST_ACL_NUM, BTM_HOST_SCO_NUM);
  // Each stage has its own budget of attempts. The new state is set before the next command is
  // sent, because that command's completion handler checks it.
  dev().retry_count = BTM_DEV_RETRIES;
  dev().state = BTM_DEV_STATE_1;
  btm_get_local_version();
}

// HCI sends addresses lowest byte first, hence the reversal. Reading into a local copy keeps the
// old address when the event is too short.
void btm_read_local_addr_complete(UINT8* p, UINT16 evt_len) {
  kvl::ByteReader r(p, evt_len);
  if (r.u8() == 0) {
    BD_ADDR a;
    if (r.bytes_reversed(a, BD_ADDR_LEN)) std::memcpy(dev().local_addr, a, BD_ADDR_LEN);
  }
}

// Fills a local record and stores it once the status and length are good, so a broken answer
// leaves the earlier version in place.
void btm_read_local_version_complete(UINT8* p, UINT16 evt_len) {
  if (dev().state != BTM_DEV_STATE_1) return;
  kvl::ByteReader r(p, evt_len);
  UINT8 status = r.u8();
  tBTM_VERSION_INFO v;
  v.hci_version = r.u8();
  v.hci_revision = r.u16le();
  v.lmp_version = r.u8();
  v.manufacturer = r.u16le();
  v.lmp_subversion = r.u16le();
  if (status != 0 || !r.ok()) {
    BTM_TRACE(TRACE_TYPE_ERROR, "btm_read_local_version_complete: status 0x%02x, %u bytes: asked again", status,
              unsigned(evt_len));
    btm_get_local_version();
    return;
  }
  dev().local_version = v;
  dev().retry_count = BTM_DEV_RETRIES;
  dev().state = BTM_DEV_STATE_2;
  btm_get_local_features();
}

// Ends the bring-up. The feature bytes and the ready state must be in place before the steps
// below, which read them or refuse to work without them.
void btm_read_local_features_complete(UINT8* p, UINT16 evt_len) {
  if (dev().state != BTM_DEV_STATE_2) return;
  kvl::ByteReader r(p, evt_len);
  UINT8 status = r.u8();
  UINT8 f[8];
  if (status != 0 || !r.bytes(f, 8)) {
    // The device would never come up: the stage is repeated as for a lost
    // answer, the reset callback kept for the attempt that succeeds.
    BTM_TRACE(TRACE_TYPE_ERROR, "btm_read_local_features_complete: status 0x%02x, %u bytes: asked again", status,
              unsigned(evt_len));
    btm_get_local_features();
    return;
  }
  // Taken out first: while the callback stays stored, BTM_DeviceReset refuses a different one,
  // which the status report or the callback itself might bring.
  tBTM_CMPL_CB* p_cb = dev().p_reset_cmpl_cb;
  dev().p_reset_cmpl_cb = nullptr;
  btu_stop_timer(&dev().reset_timer);
  dev().state = BTM_DEV_STATE_READY;
  std::memcpy(dev().local_features, f, 8);
  derive_packet_types();
  btm_sec_dev_reset();
  // The controller lost the disabled channel range in the reset. The stored range is cleared
  // before the call because BTM_SetAfhChannels returns early when the range has not changed.
  if (btm_cb.last_disabled_channel != 0xFF) {
    UINT8 first = btm_cb.first_disabled_channel, last = btm_cb.last_disabled_channel;
    btm_cb.first_disabled_channel = btm_cb.last_disabled_channel = 0xFF;
    BTM_SetAfhChannels(first, last);
  }
  // Mode 2 is inquiry with extended responses, mode 1 inquiry with RSSI; with neither feature the
  // mode is not set here.
  if (bit(f, 3, 6)) BTM_SetInquiryMode(bit(f, 6, 0) ? 2 : 1);
  l2cu_set_non_flushable_pbf(FALSE);
  btsnd_hcic_write_pagescan_type(1);
  btsnd_hcic_write_inqscan_type(1);
  btm_report_device_status(BTM_DEV_STATUS_UP);
  // Comes last, so the caller finds the device up and its settings sent.
  if (p_cb) p_cb(nullptr);
}

// A name request that timed out ends with a null result; its late answer then finds no callback
// and is dropped. Other timers than the name and reset ones are ignored here.
void btm_dev_timeout(tGKI_TIMER_ENTRY* p_tle) {
  if (p_tle->param == BTM_RLN_TIMER_PARAM) {
    tBTM_CMPL_CB* p_cb = dev().p_rln_cmpl_cb;
    dev().p_rln_cmpl_cb = nullptr;
    if (p_cb) p_cb(nullptr);
    return;
  }
  if (p_tle->param != BTM_RESET_TIMER_PARAM) return;
  BTM_TRACE(TRACE_TYPE_WARNING, "btm_dev_timeout( timeout_reason: x%x )::devcb.state: %d", unsigned(p_tle->param),
            dev().state);
  switch (dev().state) {
    // The first silent reset counts 1 and is sent again after 4 seconds; the second counts 2 and
    // start-up is asked about the line speed. If it does not fall back, the reset is repeated and
    // start-up is asked again at the next time-out.
    case BTM_DEV_STATE_WAIT_RESET_CMPLT:
      // A reset is never answered by a made-up completion: two unanswered
      // in a row make the line suspect (the controller may run at another
      // speed), and start-up falls back to 115200 with a reset of its own.
      if (++resets_unanswered >= 2 && qse_main_line_suspect()) {
        resets_unanswered = 0;
        break;
      }
      btu_hcif_forget_resets();  // its answer is not coming
      send_reset();
      break;
    case BTM_DEV_STATE_WAIT_AFTER_RESET:
      btm_get_hci_buf_size();
      break;
    case BTM_DEV_STATE_1:
      btm_get_local_version();
      break;
    case BTM_DEV_STATE_2:
      // Read Local Supported Features unanswered after the vendor queries.
      btm_get_local_features();
      break;
    // The vendor completions restart the timer without looking at the state, so it can run out
    // once the device is ready; there is nothing to repeat then.
    default:
      break;
  }
}

// Lowers the state first, so that requests made from the callbacks below meet a device that is
// down. The reset callback is not called but kept: btm_dev_transport_back passes it to a new
// reset.
void btm_dev_absent() {
  dev().state = BTM_DEV_STATE_WAIT_RESET_CMPLT;
  reset_outstanding = false;
  // Nothing more goes to a controller that is not there.
  transport_absent = true;
  btu_hcif_flush_cmd_queue();
  btu_hcif_forget_resets();
  btm_inq_db_reset();
  btm_discovery_db_reset();
  fail_outstanding_requests();
  btm_inq_db_reset();
  btm_report_device_status(BTM_DEV_STATUS_DOWN);
  btu_stop_timer(&dev().reset_timer);
}

// Clears the flag before BTM_DeviceReset, which would otherwise just wait again. Passing the
// stored callback back gets past the check for a second caller.
void btm_dev_transport_back() {
  transport_absent = false;
  if (!bringup_asked) return;  // the first enable brings the controller up
  BTM_DeviceReset(dev().p_reset_cmpl_cb);
}

BOOLEAN BTM_IsDeviceUp() { return dev().state == BTM_DEV_STATE_READY; }

// There is one listener. The previous one is returned, so a new listener can pass reports on to it
// or put it back later.
tBTM_DEV_STATUS_CB* BTM_RegisterForDeviceStatusNotif(tBTM_DEV_STATUS_CB* p_cb) {
  tBTM_DEV_STATUS_CB* old = dev().p_dev_status_cb;
  dev().p_dev_status_cb = p_cb;
  return old;
}

void btm_report_device_status(UINT8 status) {
  if (dev().p_dev_status_cb) dev().p_dev_status_cb(status);
}

// The value 0xFF changes nothing and just reads the current level.
UINT8 BTM_SetTraceLevel(UINT8 new_level) {
  if (new_level != 0xFF) btm_cb.trace_level = new_level;
  return btm_cb.trace_level;
}

// ---- Local information ----

tBTM_STATUS BTM_ReadLocalDeviceName(char** p_name) {
  *p_name = btm_cb.local_name;
  return BTM_SUCCESS;
}

// An empty name, one that is too long or a device in reset is turned down before anything is
// stored. BTM_CMD_STARTED means the command was queued, not that the controller has taken the
// name.
tBTM_STATUS BTM_SetLocalDeviceName(const char* p_name) {
  if (p_name == nullptr || p_name[0] == 0) return BTM_ILLEGAL_VALUE;
  // Counts at most one character past the limit: 248 characters pass, 249 or more are refused
  // without reading the string to its end.
  size_t n = strnlen(p_name, BTM_MAX_LOC_BD_NAME_LEN + 1);
  if (n > BTM_MAX_LOC_BD_NAME_LEN) return BTM_ILLEGAL_VALUE;
  if (dev().state < BTM_DEV_STATE_WAIT_AFTER_RESET) return BTM_DEV_RESET;
  // BTM_ContinueReset passes the stored buffer itself, and memcpy must not be given overlapping
  // areas.
  if (p_name != btm_cb.local_name) {
    std::memcpy(btm_cb.local_name, p_name, n);
    btm_cb.local_name[n] = 0;
  }
  return btsnd_hcic_change_name(btm_cb.local_name) ? BTM_CMD_STARTED : BTM_NO_RESOURCES;
}

// The callback is stored after the command has been queued, so a failed send leaves no request
// that would block the next one. The result arrives through btm_read_local_name_complete, or as
// null after 3 seconds.
tBTM_STATUS BTM_ReadLocalDeviceNameFromController(tBTM_CMPL_CB* p_rln_cmpl_cback) {
  if (dev().p_rln_cmpl_cb) return BTM_NO_RESOURCES;
  if (!btsnd_hcic_read_name()) return BTM_NO_RESOURCES;
  dev().p_rln_cmpl_cb = p_rln_cmpl_cback;
  btu_start_timer(&dev().rln_timer, BTU_TTYPE_BTM_DEV_CTL, BTM_DEV_REPLY_TIMEOUT);
  return BTM_CMD_STARTED;
}

void btm_read_local_name_complete(UINT8* p, UINT16 evt_len) {
  btu_stop_timer(&dev().rln_timer);
  tBTM_CMPL_CB* p_cb = dev().p_rln_cmpl_cb;
  dev().p_rln_cmpl_cb = nullptr;
  if (p_cb == nullptr) return;
  if (evt_len == 0 || p[0] != 0) {
    p_cb(nullptr);
    return;
  }
  // The controller's name fills up to 248 bytes and is unterminated when
  // full: hand on a terminated copy.
  char name[BTM_MAX_LOC_BD_NAME_LEN + 1] = {};
  size_t n = evt_len - 1u;
  if (n > BTM_MAX_LOC_BD_NAME_LEN) n = BTM_MAX_LOC_BD_NAME_LEN;
  std::memcpy(name, p + 1, n);
  BTM_TRACE(TRACE_TYPE_ERROR, "BTM: btm_read_local_name_complete: local name is [%s]", name);
  p_cb(name);
}

void BTM_GetLocalDeviceAddr(BD_ADDR bd_addr) { std::memcpy(bd_addr, dev().local_addr, BD_ADDR_LEN); }

// Sends no command: the callback runs before the function returns and gets a pointer to the stored
// address.
tBTM_STATUS BTM_ReadLocalDeviceAddr(tBTM_CMPL_CB* p_cb) {
  if (p_cb) p_cb(dev().local_addr);
  return BTM_SUCCESS;
}

// The version counts as known from the features stage on, since btm_read_local_version_complete
// stores it just before entering that state.
tBTM_STATUS BTM_ReadLocalVersion(tBTM_VERSION_INFO* p_vers) {
  if (dev().state < BTM_DEV_STATE_2) return BTM_DEV_RESET;
  *p_vers = dev().local_version;
  return BTM_SUCCESS;
}

UINT8 btm_get_hci_version() { return dev().local_version.hci_version; }
UINT8* BTM_ReadLocalFeatures() { return dev().local_features; }
UINT8* BTM_ReadZntvFeatures() { return dev().zntv_features; }
UINT8* BTM_ReadDeviceClass() { return dev().dev_class; }

// Packs three features into one byte: 1 for CVSD, 2 for A-law, 4 for u-law. A controller with all
// three gives 7.
UINT8 btm_get_voice_coding_support() {
  const UINT8* f = dev().local_features;
  return UINT8((bit(f, 2, 0) ? 1 : 0) | (bit(f, 1, 7) ? 2 : 0) | (bit(f, 1, 6) ? 4 : 0));
}

tBTM_STATUS BTM_SetDeviceClass(const DEV_CLASS dev_class) {
  if (std::memcmp(dev_class, dev().dev_class, DEV_CLASS_LEN) == 0) return BTM_SUCCESS;
  std::memcpy(dev().dev_class, dev_class, DEV_CLASS_LEN);
  if (dev().state < BTM_DEV_STATE_WAIT_AFTER_RESET) return BTM_DEV_RESET;
  return btsnd_hcic_write_dev_class(dev_class) ? BTM_SUCCESS : BTM_NO_RESOURCES;
}

// Any one of the three AFH features checked is enough. The range is kept in btm_cb because it has
// to be sent again after each reset.
tBTM_STATUS BTM_SetAfhChannels(UINT8 first, UINT8 last) {
  BTM_TRACE(TRACE_TYPE_API, "BTM_SetAfhChannels first: %d (%d) last: %d (%d)", first,
            btm_cb.first_disabled_channel, last, btm_cb.last_disabled_channel);
  const UINT8* f = dev().local_features;
  if (!bit(f, 5, 3) && !bit(f, 4, 4) && !bit(f, 5, 4)) return BTM_MODE_UNSUPPORTED;
  if (!BTM_IsDeviceUp()) return BTM_WRONG_MODE;
  if (first == btm_cb.first_disabled_channel && last == btm_cb.last_disabled_channel) return BTM_SUCCESS;
  // Stored after the command is queued; otherwise a repeat after a failure would look unchanged
  // and return success without sending.
  if (!btsnd_hcic_set_afh_channels(first, last)) return BTM_NO_RESOURCES;
  btm_cb.first_disabled_channel = first;
  btm_cb.last_disabled_channel = last;
  return BTM_SUCCESS;
}

// ---- Vendor-specific commands and events ----

tBTM_STATUS BTM_VendorSpecificCommand(UINT16 opcode, UINT8 param_len, const UINT8* p_param_buf, tBTM_CMPL_CB* p_cb) {
  BTM_TRACE(TRACE_TYPE_DEBUG, "BTM: BTM_VendorSpecificCommand: Opcode: 0x%04X, ParamLen: %i.", opcode, param_len);
  void* p_buf = GKI_getbuf(UINT16(BT_HDR_SIZE + param_len + 15));
  if (p_buf == nullptr) return BTM_NO_RESOURCES;
  btsnd_hcic_vendor_spec_cmd(p_buf, opcode, param_len, p_param_buf, p_cb);
  // Without a callback, success just means the command was handed on; its outcome is not reported
  // to the caller.
  return p_cb ? BTM_CMD_STARTED : BTM_SUCCESS;
}

void btm_vsc_complete(UINT8* p, UINT16 opcode, UINT16 evt_len, tBTM_CMPL_CB* p_vsc_cplt_cback) {
  // The record is on the stack and points into the event, so it is valid during the callback only.
  // The first parameter byte is the command's status.
  tBTM_VSC_CMPL rec{opcode, evt_len, p};
  if (p_vsc_cplt_cback) p_vsc_cplt_cback(&rec);
}

// The whole table is searched before a slot is used, because the callback may sit behind a free
// slot and would otherwise be entered twice and called twice per event. Removing a callback that
// is not there counts as success.
tBTM_STATUS BTM_RegisterForVSEvents(tBTM_VS_EVT_CB* p_cb, BOOLEAN is_register) {
  int free_slot = -1;
  for (int i = 0; i < BTM_MAX_VSE_CALLBACKS; ++i) {
    if (dev().p_vend_spec_cb[i] == p_cb) {
      if (!is_register) dev().p_vend_spec_cb[i] = nullptr;
      return BTM_SUCCESS;
    }
    if (dev().p_vend_spec_cb[i] == nullptr) free_slot = i;
  }
  if (!is_register) return BTM_SUCCESS;
  if (free_slot < 0) {
    BTM_TRACE(TRACE_TYPE_ERROR, "BTM_RegisterForVSEvents: too many callbacks registered");
    return BTM_NO_RESOURCES;
  }
  dev().p_vend_spec_cb[free_slot] = p_cb;
  return BTM_SUCCESS;
}

// Each registered callback gets each event and has to pick out its own, as btm_gps_vse_cback does
// by the first byte.
void btm_vendor_specific_evt(UINT8* p, UINT8 evt_len) {
  BTM_TRACE(TRACE_TYPE_DEBUG, "BTM Event: Vendor Specific event from controller");
  for (tBTM_VS_EVT_CB* cb : dev().p_vend_spec_cb)
    if (cb) cb(evt_len, p);
}

void btm_gps_vse_cback(UINT8 len, UINT8* p) {
  if (len < 3 || p[0] != 0x10) return;
  BTM_TRACE(TRACE_TYPE_DEBUG, "btm_gps_vse_cback: len %d [0x%x;0x%x]", len, 0x10, p[1]);
  // Drops the leading 0x10 and forwards the rest: an event of 5 bytes gives 4 bytes starting at
  // p[1].
  UIPC_Send(UIPC_CH_ID_GPS, 0, p + 1, UINT16(len - 1));
}

// ---- The controller's stored link keys ----

namespace {

// Takes the one outstanding stored-key request's callback.
tBTM_CMPL_CB* take_stored_key_cb() {
  // Cleared before the caller invokes it, so the callback may place the next stored-key request
  // without getting BTM_BUSY.
  tBTM_CMPL_CB* p_cb = dev().p_stored_link_key_cmpl_cb;
  dev().p_stored_link_key_cmpl_cb = nullptr;
  return p_cb;
}

// Stores the callback and sends; a command that could not be queued
// leaves no request outstanding.
tBTM_STATUS stored_key_request(bool sent) {
  // The callers store the callback before they send, so the completion finds it; a failed send has
  // to take it out again or later requests would get BTM_BUSY.
  if (!sent) {
    dev().p_stored_link_key_cmpl_cb = nullptr;
    return BTM_NO_RESOURCES;
  }
  return BTM_SUCCESS;
}

// Passed along with the all flag when the caller gave no address.
const BD_ADDR kNoAddr = {};

}  // namespace

// A null address reads all keys. The keys come in btm_return_link_keys_evt events and the counts
// in the read's completion, both through this one callback.
tBTM_STATUS BTM_ReadStoredLinkKey(const UINT8* bd_addr, tBTM_CMPL_CB* p_cb) {
  if (dev().p_stored_link_key_cmpl_cb) return BTM_BUSY;
  bool all = bd_addr == nullptr;
  BTM_TRACE(TRACE_TYPE_API, "BTM: BTM_ReadStoredLinkKey: Read_All: %s", all ? "TRUE" : "FALSE");
  dev().p_stored_link_key_cmpl_cb = p_cb;
  return stored_key_request(btsnd_hcic_read_stored_key(all ? kNoAddr : bd_addr, all));
}

tBTM_STATUS BTM_WriteStoredLinkKey(UINT8 num_keys, const BD_ADDR* bd_addr, const LINK_KEY* link_key,
                                   tBTM_CMPL_CB* p_cb) {
  if (dev().p_stored_link_key_cmpl_cb) return BTM_BUSY;
  BTM_TRACE(TRACE_TYPE_API, "BTM: BTM_WriteStoredLinkKey: num_keys: %d", num_keys);
  // Keys past the limit of one command are left out; the completion's num_keys tells how many were
  // written.
  if (num_keys > HCI_MAX_STORED_KEYS_PER_CMD) num_keys = HCI_MAX_STORED_KEYS_PER_CMD;
  dev().p_stored_link_key_cmpl_cb = p_cb;
  return stored_key_request(btsnd_hcic_write_stored_key(num_keys, bd_addr, link_key));
}

// A null address deletes all stored keys, so a caller that means one device must be sure it has an
// address.
tBTM_STATUS BTM_DeleteStoredLinkKey(const UINT8* bd_addr, tBTM_CMPL_CB* p_cb) {
  if (dev().p_stored_link_key_cmpl_cb) return BTM_BUSY;
  bool all = bd_addr == nullptr;
  BTM_TRACE(TRACE_TYPE_API, "BTM: BTM_DeleteStoredLinkKey: delete_all_flag: %s", all ? "TRUE" : "FALSE");
  dev().p_stored_link_key_cmpl_cb = p_cb;
  return stored_key_request(btsnd_hcic_delete_stored_key(all ? kNoAddr : bd_addr, all));
}

// The completions read what the controller returned; a short answer (a
// made-up time-out completion holds the status alone) counts the rest as 0.
void btm_read_stored_link_key_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_stored_link_key_complete ") + rec_p(p));
  tBTM_CMPL_CB* p_cb = take_stored_key_cb();
  // The status, then two 16-bit counts, low byte first: 00 10 00 02 00 means room for 16 keys and
  // 2 read. After a failed status the counts stay 0. The result is on the stack and ends with the
  // callback.
  kvl::ByteReader r(p, 5);
  tBTM_READ_STORED_LINK_KEY_COMPLETE res{BTM_CB_EVT_READ_STORED_LINK_KEYS, r.u8(), 0, 0};
  if (res.status == 0) {
    res.max_keys = r.u16le();
    res.read_keys = r.u16le();
  }
  if (p_cb) p_cb(&res);
}

void btm_write_stored_link_key_complete(UINT8* p) {
  stack_call_record(std::string("btm_write_stored_link_key_complete ") + rec_p(p));
  tBTM_CMPL_CB* p_cb = take_stored_key_cb();
  kvl::ByteReader r(p, 2);
  tBTM_WRITE_STORED_LINK_KEY_COMPLETE res{BTM_CB_EVT_WRITE_STORED_LINK_KEYS, r.u8(), 0};
  if (res.status == 0) res.num_keys = r.u8();
  if (p_cb) p_cb(&res);
}

void btm_delete_stored_link_key_complete(UINT8* p) {
  stack_call_record(std::string("btm_delete_stored_link_key_complete ") + rec_p(p));
  tBTM_CMPL_CB* p_cb = take_stored_key_cb();
  kvl::ByteReader r(p, 3);
  tBTM_DELETE_STORED_LINK_KEY_COMPLETE res{BTM_CB_EVT_DELETE_STORED_LINK_KEYS, r.u8(), 0};
  // This count has 16 bits, unlike the single byte in the write's answer.
  if (res.status == 0) res.num_keys = r.u16le();
  if (p_cb) p_cb(&res);
}

void btm_return_link_keys_evt(UINT8* p) {
  stack_call_record(std::string("btm_return_link_keys_evt ") + rec_p(p));
  tBTM_CMPL_CB* p_cb = dev().p_stored_link_key_cmpl_cb;
  if (p_cb == nullptr) return;
  // The dispatcher has cut the key count to what the event holds. The
  // event carries every address, then every key; the record holds each
  // key's address and key together, in memory order.
  UINT8 n = p[1];
  constexpr size_t kEntry = BD_ADDR_LEN + LINK_KEY_LEN;
  UINT8 wire[255];
  // The event is rearranged in its own buffer, where writing an entry would overwrite addresses
  // and keys not yet moved; hence the copy.
  std::memcpy(wire, p + 2, n * kEntry);
  for (UINT8 i = 0; i < n; ++i) {
    // With two keys the copy holds addresses at 0 and 6 and keys at 12 and 28. Entry 1 starts 22
    // bytes into the record area and takes its address from 6 and its key from 28, each with its
    // bytes reversed.
    UINT8* e = p + 2 + i * kEntry;
    kvl::ByteReader(wire + i * BD_ADDR_LEN, BD_ADDR_LEN).bytes_reversed(e, BD_ADDR_LEN);
    kvl::ByteReader(wire + n * BD_ADDR_LEN + i * LINK_KEY_LEN, LINK_KEY_LEN).bytes_reversed(e + BD_ADDR_LEN, LINK_KEY_LEN);
  }
  p_cb(p);  // stays registered: more events or the read result follow
}

// ---- Controller settings ----

namespace {

#define BTM_FILTER_CONNECTION_SETUP 0x02
#define BTM_FILTER_COND_ALL_DEVICES 0x00
#define BTM_AUTO_ACCEPT_NO_ROLE_SWITCH 0x02
// In slots of 0.625 ms: a window of 18 slots is 11.25 ms, an interval of 2048 slots is 1.28 s.
#define BTM_TEST_MODE_SCAN_WINDOW 0x12
#define BTM_TEST_MODE_SCAN_INTERVAL 0x800
#define BTM_VOICE_SETTING_MASK 0x03FF

// Success means the command was queued; the controller's own status is not seen by the caller.
tBTM_STATUS queued(bool sent) { return sent ? BTM_SUCCESS : BTM_NO_RESOURCES; }

}  // namespace

// Before test mode is switched on, the device must accept connections by itself and be connectable
// and discoverable, so that a tester can find and reach it. The first failing step ends the
// sequence, and the steps before it stay in effect.
tBTM_STATUS BTM_EnableTestMode() {
  BTM_TRACE(TRACE_TYPE_API, "BTM: BTM_EnableTestMode");
  const UINT8 auto_accept = BTM_AUTO_ACCEPT_NO_ROLE_SWITCH;
  if (!btsnd_hcic_set_event_filter(BTM_FILTER_CONNECTION_SETUP, BTM_FILTER_COND_ALL_DEVICES, &auto_accept, 1))
    return BTM_NO_RESOURCES;
  if (BTM_SetConnectability(BTM_CONNECTABLE, BTM_TEST_MODE_SCAN_WINDOW, BTM_TEST_MODE_SCAN_INTERVAL) != BTM_SUCCESS)
    return BTM_NO_RESOURCES;
  if (BTM_SetDiscoverability(BTM_GENERAL_DISCOVERABLE, BTM_TEST_MODE_SCAN_WINDOW, BTM_TEST_MODE_SCAN_INTERVAL) !=
      BTM_SUCCESS)
    return BTM_NO_RESOURCES;
  // An empty mask turns off the maskable events. It comes after the filter and scan settings and
  // right before test mode.
  const UINT8 no_events[8] = {};
  if (!btsnd_hcic_set_event_mask(HCI_BREDR_CONTROLLER_ID, no_events)) return BTM_NO_RESOURCES;
  return queued(btsnd_hcic_enable_test_mode());
}

tBTM_STATUS BTM_WriteVoiceSettings(UINT16 settings) {
  BTM_TRACE(TRACE_TYPE_API, "BTM: BTM_WriteVoiceSettings: Settings: 0x%04x.", settings);
  // The voice setting has 10 bits; higher ones are cut off, so 0xF060 is sent as 0x0060.
  return queued(btsnd_hcic_write_voice_settings(UINT16(settings & BTM_VOICE_SETTING_MASK)));
}

// The timeout is in slots of 0.625 ms and is sent unchanged: 0x2000 is 5.12 s.
tBTM_STATUS BTM_WritePageTimeout(UINT16 timeout) {
  BTM_TRACE(TRACE_TYPE_API, "BTM: BTM_WritePageTimeout: Timeout: %d.", timeout);
  return queued(btsnd_hcic_write_page_tout(timeout));
}

// The feature bytes are filled at the end of a bring-up, so the check tells something about the
// controller only after that.
tBTM_STATUS BTM_SetAfhChannelAssessment(UINT8 mode) {
  // The controller must be an AFH-capable slave (features byte 4 bit 3).
  if (!bit(dev().local_features, 4, 3)) return BTM_MODE_UNSUPPORTED;
  return queued(btsnd_hcic_write_afh_channel_assessment_mode(mode));
}
