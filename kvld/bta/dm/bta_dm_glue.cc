#include "bta/dm/bta_dm_glue.h"

#include "bta/sys/bta_sys.h"
#include "platform/appl/qse_appl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/stack_call_record.h"

namespace {

bool enabled = false;

void post(UINT16 event) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + 4));
  if (p == nullptr) return;
  *p = BT_HDR{event, 0, 0, 0};
  bta_sys_sendmsg(p);
}

void bta_dm_reset_cback(void*) {}

BOOLEAN bta_dm_hdl_event(BT_HDR* p_msg) {
  switch (p_msg->event) {
    case BTA_DM_API_ENABLE_EVT:
      enabled = false;
      BTM_DeviceReset(bta_dm_reset_cback);
      break;
    case BTA_DM_API_DISABLE_EVT:
      enabled = false;
      break;
    default:
      stack_call_record("bta_dm " + rec_u(p_msg->event));
      break;
  }
  return TRUE;
}

const tBTA_SYS_REG bta_dm_reg = {bta_dm_hdl_event, nullptr};

}  // namespace

void bta_dm_glue_register() { bta_sys_register(BTA_ID_DM, &bta_dm_reg); }

// The device manager's status: the first "up" after an enable is
// Bluetooth enabled.
void bta_dm_glue_dev_status(UINT8 status) {
  APPL_TRACE_EVENT("bta_dm: device status %d", status);
  if (status != BTM_DEV_STATUS_UP || enabled) return;
  enabled = true;
  qse_start_lpm_amp(1, 1);
  GKI_send_event(APPL_TASK, QSE_APPL_DM_ENABLED_EVT);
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
