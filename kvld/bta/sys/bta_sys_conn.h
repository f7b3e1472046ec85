// The connection-status hub: modules report what happens on their
// connections; each report goes to whichever callbacks are registered
// (the device manager's role, power and link-policy handlers and its EIR
// updater, the A/V module's SCO and role-change handlers). A report with
// no callback is dropped. Plain calls in the stack task.
#pragma once

#include "platform/gki/gki.h"

#define BTA_SYS_CONN_OPEN 0
#define BTA_SYS_CONN_CLOSE 1
#define BTA_SYS_APP_OPEN 2
#define BTA_SYS_APP_CLOSE 3
#define BTA_SYS_SCO_OPEN 4
#define BTA_SYS_SCO_CLOSE 5
#define BTA_SYS_CONN_IDLE 6
#define BTA_SYS_CONN_BUSY 7
#define BTA_SYS_CONN_AMP 8
#define BTA_SYS_PLCY_SET 16
#define BTA_SYS_PLCY_CLR 17
#define BTA_SYS_PLCY_DEF_SET 18
#define BTA_SYS_PLCY_DEF_CLR 19
#define BTA_SYS_ROLE_CHANGE 20
typedef UINT8 tBTA_SYS_CONN_STATUS;

// peer_addr may be null (default-policy requests).
typedef void(tBTA_SYS_CONN_CBACK)(tBTA_SYS_CONN_STATUS status, UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
typedef void(tBTA_SYS_EIR_CBACK)(UINT16 uuid16, BOOLEAN adding);

void bta_sys_rm_register(tBTA_SYS_CONN_CBACK* p_cback);
void bta_sys_pm_register(tBTA_SYS_CONN_CBACK* p_cback);
void bta_sys_policy_register(tBTA_SYS_CONN_CBACK* p_cback);
void bta_sys_sco_register(tBTA_SYS_CONN_CBACK* p_cback);
void bta_sys_role_chg_register(tBTA_SYS_CONN_CBACK* p_cback);
void bta_sys_eir_register(tBTA_SYS_EIR_CBACK* p_cback);

void bta_sys_conn_open(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_conn_close(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_app_open(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_app_close(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_sco_open(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_sco_close(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_sco_use(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_sco_unuse(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_idle(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_busy(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_amp(UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_sys_set_policy(UINT8 id, UINT8 policy, const BD_ADDR peer_addr);
void bta_sys_clear_policy(UINT8 id, UINT8 policy, const BD_ADDR peer_addr);
void bta_sys_set_default_policy(UINT8 id, UINT8 policy);
void bta_sys_clear_default_policy(UINT8 id, UINT8 policy);
void bta_sys_notify_role_chg(const BD_ADDR peer_addr, UINT8 new_role, UINT8 hci_status);
void bta_sys_add_uuid(UINT16 uuid16);
void bta_sys_remove_uuid(UINT16 uuid16);
