// The connection-status hub's six callback slots and its reports.
#include "bta/sys/bta_sys_conn.h"

#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_int.h"
#include "stack/btm/btm_int.h"

namespace {

// Hands connection, SCO, policy, role and UUID reports straight to callbacks held in one file-wide
// set of slots. A register function overwrites its slot, so the latest callback wins and a null
// one empties it. A report runs its callbacks before it returns; nothing is queued or locked. The
// null test sits in call(), or is written out where the signature differs or a link count is
// fetched.
struct tBTA_SYS_CONN_SLOTS {
  tBTA_SYS_CONN_CBACK* prm_cb = nullptr;  // role manager
  tBTA_SYS_CONN_CBACK* ppm_cb = nullptr;  // power manager
  tBTA_SYS_CONN_CBACK* p_policy_cb = nullptr;
  tBTA_SYS_CONN_CBACK* p_sco_cb = nullptr;
  tBTA_SYS_CONN_CBACK* p_role_cb = nullptr;
  tBTA_SYS_EIR_CBACK* eir_cb = nullptr;
};
tBTA_SYS_CONN_SLOTS slots;

void call(tBTA_SYS_CONN_CBACK* cb, tBTA_SYS_CONN_STATUS st, UINT8 id, UINT8 app_id, const BD_ADDR peer) {
  if (cb != nullptr) cb(st, id, app_id, peer);
}
// Reports that reach the role manager and then the power manager.
void rm_pm(tBTA_SYS_CONN_STATUS st, UINT8 id, UINT8 app_id, const BD_ADDR peer) {
  // The role manager's callback returns before the power manager hears of the same event, so the
  // second can rely on what the first did.
  call(slots.prm_cb, st, id, app_id, peer);
  call(slots.ppm_cb, st, id, app_id, peer);
}

}  // namespace

// Empties all the slots at once, so registrations have to come after it; an earlier one is lost.
void bta_sys_conn_init() { slots = tBTA_SYS_CONN_SLOTS{}; }

void bta_sys_rm_register(tBTA_SYS_CONN_CBACK* p_cback) { slots.prm_cb = p_cback; }
void bta_sys_pm_register(tBTA_SYS_CONN_CBACK* p_cback) { slots.ppm_cb = p_cback; }
void bta_sys_policy_register(tBTA_SYS_CONN_CBACK* p_cback) { slots.p_policy_cb = p_cback; }
void bta_sys_sco_register(tBTA_SYS_CONN_CBACK* p_cback) { slots.p_sco_cb = p_cback; }
void bta_sys_role_chg_register(tBTA_SYS_CONN_CBACK* p_cback) { slots.p_role_cb = p_cback; }
void bta_sys_eir_register(tBTA_SYS_EIR_CBACK* p_cback) { slots.eir_cb = p_cback; }

void bta_sys_conn_open(UINT8 id, UINT8 app_id, const BD_ADDR peer) { rm_pm(BTA_SYS_CONN_OPEN, id, app_id, peer); }
void bta_sys_conn_close(UINT8 id, UINT8 app_id, const BD_ADDR peer) { rm_pm(BTA_SYS_CONN_CLOSE, id, app_id, peer); }
void bta_sys_app_open(UINT8 id, UINT8 app_id, const BD_ADDR peer) { call(slots.ppm_cb, BTA_SYS_APP_OPEN, id, app_id, peer); }
void bta_sys_app_close(UINT8 id, UINT8 app_id, const BD_ADDR peer) {
  call(slots.ppm_cb, BTA_SYS_APP_CLOSE, id, app_id, peer);
}

// The audio gateway's own SCO links reach the A/V module only through
// bta_sys_sco_use / bta_sys_sco_unuse.
void bta_sys_sco_open(UINT8 id, UINT8 app_id, const BD_ADDR peer) {
  // In the SCO slot the id position carries a link count, not a module: an open from module 23
  // arrives there as 1 and at the power manager as 23.
  if (id != BTA_ID_AG) call(slots.p_sco_cb, BTA_SYS_SCO_OPEN, 1, app_id, peer);
  call(slots.ppm_cb, BTA_SYS_SCO_OPEN, id, app_id, peer);
}
void bta_sys_sco_close(UINT8 id, UINT8 app_id, const BD_ADDR peer) {
  // The count is fetched only when a callback is there to take it; as an argument to call() it
  // would be worked out before the null test.
  if (id != BTA_ID_AG && slots.p_sco_cb != nullptr) slots.p_sco_cb(BTA_SYS_SCO_CLOSE, BTM_GetNumScoLinks(), app_id, peer);
  call(slots.ppm_cb, BTA_SYS_SCO_CLOSE, id, app_id, peer);
}
void bta_sys_sco_use(UINT8, UINT8 app_id, const BD_ADDR peer) { call(slots.p_sco_cb, BTA_SYS_SCO_OPEN, 1, app_id, peer); }
void bta_sys_sco_unuse(UINT8, UINT8 app_id, const BD_ADDR peer) {
  if (slots.p_sco_cb != nullptr) slots.p_sco_cb(BTA_SYS_SCO_CLOSE, BTM_GetNumScoLinks(), app_id, peer);
}

void bta_sys_idle(UINT8 id, UINT8 app_id, const BD_ADDR peer) { rm_pm(BTA_SYS_CONN_IDLE, id, app_id, peer); }
void bta_sys_busy(UINT8 id, UINT8 app_id, const BD_ADDR peer) { rm_pm(BTA_SYS_CONN_BUSY, id, app_id, peer); }
void bta_sys_amp(UINT8 id, UINT8 app_id, const BD_ADDR peer) { call(slots.ppm_cb, BTA_SYS_CONN_AMP, id, app_id, peer); }

void bta_sys_set_policy(UINT8 id, UINT8 policy, const BD_ADDR peer) {
  // The policy value travels in the callback's app_id position.
  call(slots.p_policy_cb, BTA_SYS_PLCY_SET, id, policy, peer);
}
void bta_sys_clear_policy(UINT8 id, UINT8 policy, const BD_ADDR peer) {
  call(slots.p_policy_cb, BTA_SYS_PLCY_CLR, id, policy, peer);
}
void bta_sys_set_default_policy(UINT8 id, UINT8 policy) {
  // A default policy belongs to no peer, so the callback must not read an address for this status.
  call(slots.p_policy_cb, BTA_SYS_PLCY_DEF_SET, id, policy, nullptr);
}
void bta_sys_clear_default_policy(UINT8 id, UINT8 policy) {
  call(slots.p_policy_cb, BTA_SYS_PLCY_DEF_CLR, id, policy, nullptr);
}
void bta_sys_notify_role_chg(const BD_ADDR peer, UINT8 new_role, UINT8 hci_status) {
  // Both values reuse the id and app_id positions: role 1 with status 0x13 arrives as id 1, app_id
  // 19.
  call(slots.p_role_cb, BTA_SYS_ROLE_CHANGE, new_role, hci_status, peer);
}
void bta_sys_add_uuid(UINT16 uuid16) {
  if (slots.eir_cb != nullptr) slots.eir_cb(uuid16, TRUE);
}
void bta_sys_remove_uuid(UINT16 uuid16) {
  if (slots.eir_cb != nullptr) slots.eir_cb(uuid16, FALSE);
}
