#include "bta/dm/bta_dm_glue.h"

#include "bta/sys/bta_sys.h"
#include "platform/appl/qse_appl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/stack_call_record.h"

namespace {

// The enable and disable of the device manager: Bluetooth is claimed and
// released as hardware module 1 of the framework's hardware machine.
struct tBTA_DM_CB {
  BOOLEAN is_bta_dm_active = FALSE;  // enabled flag
  BOOLEAN disabling = FALSE;
  BOOLEAN reported = FALSE;  // the application task was told once
  TIMER_LIST_ENT disable_timer{};
};
tBTA_DM_CB bta_dm_cb;

void post(UINT16 event) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + 4));
  if (p == nullptr) return;
  *p = BT_HDR{event, 0, 0, 0};
  bta_sys_sendmsg(p);
}

void bta_dm_sys_hw_cback(UINT8 event) {
  tBTA_DM_CB& cb = bta_dm_cb;
  if (event == BTA_SYS_HW_ON_EVT) {
    bta_sys_hw_unregister(BTA_SYS_HW_BLUETOOTH);
    cb.is_bta_dm_active = TRUE;
    APPL_TRACE_EVENT("bta_dm: Bluetooth on");
    if (cb.reported) return;
    cb.reported = TRUE;
    qse_start_lpm_amp(1, 1);
    GKI_send_event(APPL_TASK, QSE_APPL_DM_ENABLED_EVT);
  } else if (event == BTA_SYS_HW_OFF_EVT) {
    bta_sys_hw_unregister(BTA_SYS_HW_BLUETOOTH);
    cb.is_bta_dm_active = FALSE;
    APPL_TRACE_EVENT("bta_dm: Bluetooth off");
  } else {
    APPL_TRACE_DEBUG(" --- ignored event");
  }
}

void bta_dm_enable() {
  tBTA_DM_CB& cb = bta_dm_cb;
  if (cb.is_bta_dm_active) {
    APPL_TRACE_WARNING("bta_dm_enable - device already started by another application");
    return;
  }
  if (cb.disabling) {
    APPL_TRACE_WARNING("bta_dm_enable - refused while disabling");
    return;
  }
  bta_sys_hw_register(BTA_SYS_HW_BLUETOOTH, bta_dm_sys_hw_cback);
  cb.is_bta_dm_active = TRUE;
  bta_sys_hw_post(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_BLUETOOTH);
}

// One second after the last link went down: the hardware is released.
void bta_dm_disable_conn_down_timer_cback(TIMER_LIST_ENT*) {
  bta_sys_hw_register(BTA_SYS_HW_BLUETOOTH, bta_dm_sys_hw_cback);
  bta_sys_hw_post(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  bta_dm_cb.disabling = FALSE;
}

// Links were up five seconds ago. When none is left the hardware is
// released here as well, so that the machine does not count Bluetooth as
// a user for ever; otherwise it looks again a second later.
void bta_dm_disable_timer_cback(TIMER_LIST_ENT* p_tle) {
  if (BTM_GetNumAclLinks() != 0) {
    APPL_TRACE_WARNING("bta_dm_disable_timer_cback: %d links still up", BTM_GetNumAclLinks());
    bta_sys_start_timer(&bta_dm_cb.disable_timer, 0, 1000);
    return;
  }
  bta_dm_disable_conn_down_timer_cback(p_tle);
}

void bta_dm_disable() {
  tBTA_DM_CB& cb = bta_dm_cb;
  if (!cb.is_bta_dm_active || cb.disabling) return;
  bta_sys_disable(BTA_SYS_HW_BLUETOOTH);
  cb.disabling = TRUE;
  if (BTM_GetNumAclLinks() != 0) {
    cb.disable_timer.p_cback = bta_dm_disable_timer_cback;
    bta_sys_start_timer(&cb.disable_timer, 0, 5000);
  } else {
    cb.disable_timer.p_cback = bta_dm_disable_conn_down_timer_cback;
    bta_sys_start_timer(&cb.disable_timer, 0, 1000);
  }
}

BOOLEAN bta_dm_hdl_event(BT_HDR* p_msg) {
  switch (p_msg->event) {
    case BTA_DM_API_ENABLE_EVT:
      bta_dm_enable();
      break;
    case BTA_DM_API_DISABLE_EVT:
      bta_dm_disable();
      break;
    default:
      stack_call_record("bta_dm " + rec_u(p_msg->event));
      break;
  }
  return TRUE;
}

const tBTA_SYS_REG bta_dm_reg = {bta_dm_hdl_event, nullptr};

}  // namespace

void bta_dm_glue_register() {
  bta_dm_cb = tBTA_DM_CB{};
  GKI_init_timer_list_entry(&bta_dm_cb.disable_timer);
  bta_sys_register(BTA_ID_DM, &bta_dm_reg);
}

void BTA_DmSetVisibility(UINT8 disc_mode, UINT8 conn_mode) {
  stack_call_record("BTA_DmSetVisibility " + rec_u(disc_mode) + " " + rec_u(conn_mode));
  post(BTA_DM_API_SET_VISIBILITY_EVT);
}

void BTA_DmRegAmpStatusNotif(tBTA_DM_AMP_CBACK*, BOOLEAN is_register, UINT8 mask) {
  stack_call_record("BTA_DmRegAmpStatusNotif " + rec_u(is_register) + " " + rec_u(mask));
}

void btapp_startup() { stack_call_record("btapp_startup"); }
void btapp_dm_init() { stack_call_record("btapp_dm_init"); }
void btapp_dm_enable_bt() {
  stack_call_record("btapp_dm_enable_bt");
  post(BTA_DM_API_ENABLE_EVT);
}
void btapp_dm_disable_bt() {
  stack_call_record("btapp_dm_disable_bt");
  post(BTA_DM_API_DISABLE_EVT);
}
