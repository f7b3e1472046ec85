// Stand-ins of the device manager's services that L2CAP calls. Each
// records its call (stack_call_record.h) and answers what a test set
// (stack_call_set_result); the defaults grant security, know of no SCO
// links and report the active power mode. The device manager deletes
// the ones it implements.
#include "stack/btu/stack_call_record.h"
#include "stack/l2cap/l2c_btm_deps.h"

#include <string>

UINT8 btm_sec_l2cap_access_req(const BD_ADDR bd_addr, UINT16 psm, UINT16 handle, BOOLEAN is_originator,
                               tBTM_SEC_CALLBACK* p_callback, void* p_ref_data) {
  stack_call_record("btm_sec_l2cap_access_req " + rec_addr(bd_addr) + " " + rec_u(psm) + " " + rec_u(handle) +
                    " " + rec_u(is_originator));
  // A result other than "started" is also given to the callback at once,
  // as the device manager does.
  UINT8 rc = UINT8(stack_call_result("btm_sec_l2cap_access_req", BTM_SUCCESS));
  if (rc != BTM_CMD_STARTED && p_callback) p_callback(bd_addr, p_ref_data, rc);
  return rc;
}
void btm_sec_abort_access_req(const BD_ADDR bd_addr) {
  stack_call_record("btm_sec_abort_access_req " + rec_addr(bd_addr));
}
UINT8 btm_sec_disconnect(UINT16 handle, UINT8 reason) {
  stack_call_record("btm_sec_disconnect " + rec_u(handle) + " " + rec_u(reason));
  return UINT8(stack_call_result("btm_sec_disconnect", BTM_CMD_STARTED));
}
void btm_sec_clr_service_by_psm(UINT16 psm) { stack_call_record("btm_sec_clr_service_by_psm " + rec_u(psm)); }
void btm_acl_created(const BD_ADDR bda, const UINT8*, const UINT8*, UINT16 hci_handle, UINT8 link_role) {
  stack_call_record("btm_acl_created " + rec_addr(bda) + " " + rec_u(hci_handle) + " " + rec_u(link_role));
}
void btm_acl_removed(const BD_ADDR bda) { stack_call_record("btm_acl_removed " + rec_addr(bda)); }
void btm_acl_update_busy_level(UINT8 event) { stack_call_record("btm_acl_update_busy_level " + rec_u(event)); }
UINT8 BTM_SwitchRole(const BD_ADDR bda, UINT8 new_role, void*) {
  stack_call_record("BTM_SwitchRole " + rec_addr(bda) + " " + rec_u(new_role));
  return UINT8(stack_call_result("BTM_SwitchRole", BTM_MODE_UNSUPPORTED));
}
BOOLEAN btm_dev_support_switch(const BD_ADDR) { return BOOLEAN(stack_call_result("btm_dev_support_switch", 0)); }
BOOLEAN btm_is_sco_active_by_bdaddr(const BD_ADDR) {
  return BOOLEAN(stack_call_result("btm_is_sco_active_by_bdaddr", 0));
}
void btm_remove_sco_links(const BD_ADDR) {}
void btm_sco_acl_removed(const BD_ADDR) {}
void btm_set_last_disc_reason(UINT8) {}
BOOLEAN btm_local_supports_role_switch() { return BOOLEAN(stack_call_result("btm_local_supports_role_switch", 0)); }
void btm_get_page_params(const BD_ADDR, UINT8* p_psrm, UINT8* p_psm, UINT16* p_clock_offset) {
  *p_psrm = 1;
  *p_psm = 0;
  *p_clock_offset = 0;
}
UINT8 BTM_ReadPowerMode(const BD_ADDR, UINT8* p_mode) {
  *p_mode = UINT8(stack_call_result("BTM_ReadPowerMode.mode", BTM_PM_MD_ACTIVE));
  return BTM_SUCCESS;
}
UINT8 BTM_SetPowerMode(UINT8, const BD_ADDR, const tBTM_PM_PWR_MD*) { return BTM_CMD_STARTED; }
