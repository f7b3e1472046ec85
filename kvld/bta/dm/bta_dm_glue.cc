#include "bta/dm/bta_dm_glue.h"

#include "bta/dm/bta_dm_int.h"
#include "platform/appl/qse_appl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btu/stack_call_record.h"

namespace {
// The application task is told once per enable.
BOOLEAN btapp_dm_reported = FALSE;

// No user answers here: every question is refused, so that the stack ends
// the pairing rather than waiting.
void btapp_dm_sec_cback(tBTA_DM_SEC_EVT event, tBTA_DM_SEC* p_data) {
  APPL_TRACE_EVENT("btapp_dm_sec_cback event:%d", event);
  switch (event) {
    case BTA_DM_ENABLE_EVT:
      if (p_data->enable.status != BTA_SUCCESS || btapp_dm_reported) break;
      btapp_dm_reported = TRUE;
      qse_start_lpm_amp(1, 1);
      GKI_send_event(APPL_TASK, QSE_APPL_DM_ENABLED_EVT);
      break;
    case BTA_DM_DISABLE_EVT:
      btapp_dm_reported = FALSE;
      break;
    case BTA_DM_PIN_REQ_EVT:
      BTA_DmPinReply(p_data->pin_req.bd_addr, FALSE, 0, nullptr);
      break;
    case BTA_DM_AUTHORIZE_EVT:
      BTA_DmAuthorizeReply(p_data->authorize.bd_addr, p_data->authorize.service, BTA_DM_AUTH_FAIL);
      break;
    case BTA_DM_SP_CFM_REQ_EVT:
      BTA_DmConfirm(p_data->cfm_req.bd_addr, FALSE);
      break;
    default:
      break;
  }
}
}  // namespace

void bta_dm_glue_register() {
  btapp_dm_reported = FALSE;
  bta_dm_cb = tBTA_DM_CB{};  // start-up: the timer service's list is new
  bta_dm_stack_released = FALSE;
  bta_sys_register(BTA_ID_DM, &bta_dm_reg);
  bta_sys_register(BTA_ID_DM_SEARCH, &bta_dm_search_reg);
}

void btapp_startup() { stack_call_record("btapp_startup"); }
void btapp_dm_init() { stack_call_record("btapp_dm_init"); }
void btapp_dm_enable_bt() {
  stack_call_record("btapp_dm_enable_bt");
  BTA_EnableBluetooth(btapp_dm_sec_cback);
}
void btapp_dm_disable_bt() {
  stack_call_record("btapp_dm_disable_bt");
  BTA_DisableBluetooth();
}

// ---- platform call-outs ----
// The stack's proposal stands: no IO capability, OOB or upgrade setting of
// the platform's own yet.
void bta_dm_co_io_req(const BD_ADDR, UINT8* p_io_cap, UINT8* p_oob_data, UINT8* p_auth_req, BOOLEAN) {
  APPL_TRACE_EVENT("bta_dm_co_io_req io_cap:%d oob:%d auth_req:%d", *p_io_cap, *p_oob_data, *p_auth_req);
}
void bta_dm_co_io_rsp(const BD_ADDR, UINT8 io_cap, UINT8 oob_data, UINT8 auth_req) {
  APPL_TRACE_EVENT("bta_dm_co_io_rsp io_cap:%d oob:%d auth_req:%d", io_cap, oob_data, auth_req);
}
void bta_dm_co_loc_oob(BOOLEAN valid, const UINT8*, const UINT8*) {
  APPL_TRACE_EVENT("bta_dm_co_loc_oob valid:%d", valid);
}
// No OOB data is stored for any peer.
void bta_dm_co_rmt_oob(const BD_ADDR bd_addr) { bta_dm_ci_rmt_oob(FALSE, bd_addr, nullptr, nullptr); }
void bta_dm_co_lk_upgrade(const BD_ADDR, BOOLEAN* p_upgrade) {
  APPL_TRACE_EVENT("bta_dm_co_lk_upgrade upgrade:%d", *p_upgrade);
}
void bta_dm_co_amp_state_changed(UINT8 id, const BD_ADDR, BOOLEAN on_amp) {
  APPL_TRACE_EVENT("bta_dm_co_amp_state_changed id:%d on_amp:%d", id, on_amp);
}
