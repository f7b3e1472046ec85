// The device manager's registration with the stack's power manager, which
// it uses to bring links back to active mode.
#include "bta/dm/bta_dm_int.h"
#include "platform/log/kvl_trace.h"

namespace {
void bta_dm_pm_btm_cback(const UINT8* bd_addr, UINT8 status, UINT16 value, UINT8 hci_status) {
  auto* p = static_cast<tBTA_DM_PM_BTM_STATUS*>(bta_dm_msg(BTA_DM_PM_BTM_STATUS_EVT, sizeof(tBTA_DM_PM_BTM_STATUS)));
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  p->status = status;
  p->value = value;
  p->hci_status = hci_status;
  bta_sys_sendmsg(p);
}
}  // namespace

void bta_dm_init_pm() {
  if (BTM_PmRegister(BTM_PM_REG_SET | BTM_PM_REG_NOTIF, &bta_dm_cb.pm_id, bta_dm_pm_btm_cback) != BTM_SUCCESS)
    bta_dm_cb.pm_id = 0xFF;
}

void bta_dm_disable_pm() {
  if (bta_dm_cb.pm_id != 0xFF) BTM_PmRegister(BTM_PM_DEREG, &bta_dm_cb.pm_id, nullptr);
  bta_dm_cb.pm_id = 0xFF;
  for (UINT8 i = 0; i < BTA_DM_NUM_PM_TIMER; ++i) {
    tBTA_PM_TIMER& t = bta_dm_cb.pm_timer[i];
    if (!t.in_use) continue;
    APPL_TRACE_WARNING("stop dm_pm_timer:%d", i);
    bta_sys_stop_timer(&t.timer);
    t.in_use = FALSE;
  }
}

void bta_dm_pm_active(const BD_ADDR peer_addr) {
  tBTM_PM_PWR_MD pm{};
  pm.mode = BTM_PM_MD_ACTIVE;
  BTM_SetPowerMode(bta_dm_cb.pm_id, peer_addr, &pm);
}

void bta_dm_pm_btm_status(tBTA_DM_MSG* p_data) {
  APPL_TRACE_DEBUG("bta_dm_pm_btm_status:%d", p_data->pm_status.status);
}

void bta_dm_pm_timer(tBTA_DM_MSG*) { APPL_TRACE_WARNING("proc dm_pm_timer expires"); }
