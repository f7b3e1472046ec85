// The device manager's API: each asynchronous function posts one message
// to the stack task (nothing when no buffer is free); the synchronous ones
// run in the caller's task.
#include <algorithm>
#include <cstring>

#include "bta/dm/bta_dm_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/amp/amp_api.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/stack_call_record.h"

namespace {
template <typename T>
T* msg(UINT16 event) {
  return static_cast<T*>(bta_dm_msg(event, sizeof(T)));
}
void post_empty(UINT16 event) {
  if (auto* p = msg<BT_HDR>(event)) bta_sys_sendmsg(p);
}
template <typename T>
void post_addr(UINT16 event, const BD_ADDR bd_addr) {
  if (auto* p = msg<T>(event)) {
    bdcpy(p->bd_addr, bd_addr);
    bta_sys_sendmsg(p);
  }
}
}  // namespace

tBTA_STATUS BTA_EnableBluetooth(tBTA_DM_SEC_CBACK* p_cback) {
  if (bta_dm_cb.disabling) return BTA_FAILURE;
  GKI_sched_lock();
  // A second enable keeps the running device manager; it is answered as
  // already started.
  if (!bta_dm_cb.is_bta_dm_active) bta_dm_clear_cb();
  bta_sys_register(BTA_ID_DM, &bta_dm_reg);
  bta_sys_register(BTA_ID_DM_SEARCH, &bta_dm_search_reg);
  bta_sys_eir_register(bta_dm_eir_update_uuid);
  GKI_sched_unlock();
  auto* p = msg<tBTA_DM_API_ENABLE>(BTA_DM_API_ENABLE_EVT);
  if (p == nullptr) return BTA_FAILURE;
  p->p_sec_cback = p_cback;
  bta_sys_sendmsg(p);
  return BTA_SUCCESS;
}

tBTA_STATUS BTA_DisableBluetooth() {
  auto* p = msg<BT_HDR>(BTA_DM_API_DISABLE_EVT);
  if (p == nullptr) return BTA_FAILURE;
  bta_sys_sendmsg(p);
  return BTA_SUCCESS;
}

void BTA_DmSetDeviceName(const char* p_name) {
  auto* p = msg<tBTA_DM_API_SET_NAME>(BTA_DM_API_SET_NAME_EVT);
  if (p == nullptr) return;
  // At most 247 characters and the terminator.
  if (p_name != nullptr) std::memcpy(p->name, p_name, strnlen(p_name, BTA_DM_NAME_LEN - 1));
  bta_sys_sendmsg(p);
}

void BTA_DmSetVisibility(UINT8 disc_mode, UINT8 conn_mode) {
  stack_call_record("BTA_DmSetVisibility " + rec_u(disc_mode) + " " + rec_u(conn_mode));
  auto* p = msg<tBTA_DM_API_SET_VISIBILITY>(BTA_DM_API_SET_VISIBILITY_EVT);
  if (p == nullptr) return;
  p->disc_mode = disc_mode;
  p->conn_mode = conn_mode;
  bta_sys_sendmsg(p);
}

void BTA_DmSetAfhChannels(UINT8 first, UINT8 last) {
  auto* p = msg<tBTA_DM_API_SET_AFH_CHANNELS>(BTA_DM_API_SET_AFH_CHANNELS_EVT);
  if (p == nullptr) return;
  p->first = first;
  p->last = last;
  bta_sys_sendmsg(p);
}

void BTA_DmRegWifiChanNotif(tBTM_WIFI_CHAN_CB* p_cback, UINT8 flag) {
  auto* p = msg<tBTA_DM_API_REG_WIFI_CHAN_NOTIF>(BTA_API_DM_REG_WIFI_CHAN_NOTIF_EVT);
  if (p == nullptr) return;
  p->flag = flag;
  p->p_cback = p_cback;
  bta_sys_sendmsg(p);
}

void BTA_DmSignalStrength(UINT8 mask, UINT16 period, BOOLEAN start) {
  auto* p = msg<tBTA_DM_API_SIG_STRENGTH>(BTA_DM_API_SIG_STRENGTH_EVT);
  if (p == nullptr) return;
  p->mask = mask;
  p->period = period;
  p->start = start;
  bta_sys_sendmsg(p);
}

void BTA_DmWriteInqTxPower(INT8 tx_power) {
  auto* p = msg<tBTA_DM_API_TX_INQPWR>(BTA_DM_API_TX_INQPWR_EVT);
  if (p == nullptr) return;
  p->tx_power = tx_power;
  bta_sys_sendmsg(p);
}

void BTA_DmAddDevice(const BD_ADDR bd_addr, const UINT8* dev_class, const UINT8* link_key,
                     tBTA_SVC_MASK trusted_mask, BOOLEAN is_trusted, UINT8 key_type, UINT8 io_cap) {
  auto* p = msg<tBTA_DM_API_ADD_DEVICE>(BTA_DM_API_ADD_DEVICE_EVT);
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  p->tm = trusted_mask;
  p->is_trusted = is_trusted;
  p->io_cap = io_cap;
  if (link_key) {
    p->link_key_known = TRUE;
    p->key_type = key_type;
    std::memcpy(p->link_key, link_key, sizeof p->link_key);
  }
  if (dev_class) {
    p->dc_known = TRUE;
    std::memcpy(p->dc, dev_class, DEV_CLASS_LEN);
  }
  bta_sys_sendmsg(p);
}

void BTA_DmBond(const BD_ADDR bd_addr) { post_addr<tBTA_DM_API_BOND>(BTA_DM_API_BOND_EVT, bd_addr); }
void BTA_DmBondCancel(const BD_ADDR bd_addr) { post_addr<tBTA_DM_API_BOND>(BTA_DM_API_BOND_CANCEL_EVT, bd_addr); }

void BTA_DmPinReply(const BD_ADDR bd_addr, BOOLEAN accept, UINT8 pin_len, const UINT8* p_pin) {
  if (accept && (pin_len > sizeof(tBTA_DM_API_PIN_REPLY::p_pin) || pin_len == 0 || p_pin == nullptr)) {
    APPL_TRACE_ERROR("BTA_DmPinReply: PIN length %d refused", pin_len);
    return;
  }
  auto* p = msg<tBTA_DM_API_PIN_REPLY>(BTA_DM_API_PIN_REPLY_EVT);
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  p->accept = accept;
  if (accept) {
    p->pin_len = pin_len;
    std::memcpy(p->p_pin, p_pin, pin_len);
  }
  bta_sys_sendmsg(p);
}

void BTA_DmLinkPolicy(const BD_ADDR bd_addr, UINT16 policy, BOOLEAN set) {
  auto* p = msg<tBTA_DM_API_LINK_POLICY>(BTA_DM_API_LINK_POLICY_EVT);
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  p->policy_mask = policy;
  p->set = set;
  bta_sys_sendmsg(p);
}

void BTA_DmAuthorizeReply(const BD_ADDR bd_addr, tBTA_SERVICE_ID service, UINT8 response) {
  auto* p = msg<tBTA_DM_API_AUTH_REPLY>(BTA_DM_API_AUTH_REPLY_EVT);
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  p->service = service;
  p->response = response;
  bta_sys_sendmsg(p);
}

void BTA_DmConfirm(const BD_ADDR bd_addr, BOOLEAN accept) {
  auto* p = msg<tBTA_DM_API_CONFIRM>(BTA_DM_API_CONFIRM_EVT);
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  p->accept = accept;
  bta_sys_sendmsg(p);
}

void BTA_DmPasskeyCancel(const BD_ADDR bd_addr) {
  post_addr<tBTA_DM_API_BOND>(BTA_DM_API_PASKY_CANCEL_EVT, bd_addr);
}
void BTA_DmLocalOob() { post_empty(BTA_DM_API_LOC_OOB_EVT); }

void BTA_DmAddAmpKey(const BD_ADDR bd_addr, const UINT8* p_key, UINT8 key_type) {
  auto* p = msg<tBTA_DM_API_ADD_AMPKEY>(BTA_DM_API_ADD_AMPKEY_EVT);
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  std::memcpy(p->key, p_key, sizeof p->key);
  p->key_type = key_type;
  bta_sys_sendmsg(p);
}

namespace {
void post_eir_uuid(const tBT_UUID* p_uuid, BOOLEAN is_add) {
  auto* p = msg<tBTA_DM_API_UPDATE_EIR_UUID>(BTA_DM_API_UPDATE_EIR_UUID_EVT);
  if (p == nullptr) return;
  p->is_add = is_add;
  p->uuid = *p_uuid;
  bta_sys_sendmsg(p);
}
}  // namespace
void BTA_DmEirAddUUID(const tBT_UUID* p_uuid) { post_eir_uuid(p_uuid, TRUE); }
void BTA_DmEirRemoveUUID(const tBT_UUID* p_uuid) { post_eir_uuid(p_uuid, FALSE); }

tBTA_STATUS BTA_EnableTestMode() {
  auto* p = msg<BT_HDR>(BTA_DM_API_ENABLE_TEST_MODE_EVT);
  if (p == nullptr) return BTA_FAILURE;
  bta_sys_sendmsg(p);
  return BTA_SUCCESS;
}
void BTA_DisableTestMode() { post_empty(BTA_DM_API_DISABLE_TEST_MODE_EVT); }

void bta_dm_ci_io_req(const BD_ADDR bd_addr, UINT8 io_cap, UINT8 oob_data, BOOLEAN mitm_required) {
  auto* p = msg<tBTA_DM_CI_IO_REQ>(BTA_DM_CI_IO_REQ_EVT);
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  p->io_cap = io_cap;
  p->oob_data = oob_data;
  p->auth_req = mitm_required;
  bta_sys_sendmsg(p);
}

void bta_dm_ci_rmt_oob(BOOLEAN accept, const BD_ADDR bd_addr, const UINT8* hash_c, const UINT8* rand_r) {
  auto* p = msg<tBTA_DM_CI_RMT_OOB>(BTA_DM_CI_RMT_OOB_EVT);
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  if (hash_c) std::memcpy(p->c, hash_c, sizeof p->c);
  if (rand_r) std::memcpy(p->r, rand_r, sizeof p->r);
  p->accept = accept;
  bta_sys_sendmsg(p);
}

// ---- synchronous ----
tBTA_STATUS BTA_DmRemoveDevice(const BD_ADDR bd_addr) {
  GKI_sched_lock();
  BOOLEAN up = BTM_IsAclConnectionUp(bd_addr);
  if (!up) BTM_SecDeleteDevice(bd_addr);
  GKI_sched_unlock();
  return up ? BTA_FAILURE : BTA_SUCCESS;
}

BOOLEAN BTA_DmIsDeviceUp() {
  GKI_sched_lock();
  BOOLEAN up = BTM_IsDeviceUp();
  GKI_sched_unlock();
  return up;
}

BOOLEAN BTA_DmIsMaster(const BD_ADDR bd_addr) {
  UINT8 role = 0xFF;
  BTM_GetRole(bd_addr, &role);
  APPL_TRACE_EVENT("BTA_DmIsMaster role:x%x", role);
  return role == HCI_ROLE_MASTER;
}

tBTA_STATUS BTA_DmGetCachedRemoteName(const BD_ADDR bd_addr, UINT8** pp_cached_name) {
  char* name = BTM_SecReadDevName(bd_addr);
  if (name != nullptr && name[0] != 0) {
    *pp_cached_name = reinterpret_cast<UINT8*>(name);
    return BTA_SUCCESS;
  }
  *pp_cached_name = nullptr;
  return BTA_FAILURE;
}

namespace {
// The client's AMP status callback, reached through the AMP manager's.
tBTA_DM_AMP_CBACK* bta_dm_amp_client_cback = nullptr;
void bta_dm_amp_status_cback(UINT8 event, tAMP_STATUS_DATA* p_data) {
  if (tBTA_DM_AMP_CBACK* cb = bta_dm_amp_client_cback) cb(event, p_data);
}
}  // namespace

void BTA_DmRegAmpStatusNotif(tBTA_DM_AMP_CBACK* p_cback, BOOLEAN is_register, UINT8 mask) {
  stack_call_record("BTA_DmRegAmpStatusNotif " + rec_u(is_register) + " " + rec_u(mask));
  GKI_sched_lock();
  UINT8 r = AMP_RegisterForStatusNotif(p_cback ? bta_dm_amp_status_cback : nullptr, is_register, mask);
  if (r == 0) bta_dm_amp_client_cback = is_register ? p_cback : nullptr;
  GKI_sched_unlock();
  if (r != 0) APPL_TRACE_ERROR("BTA_DmRegAmpStatusNotif() failed with AMP error: %d", r);
}

BOOLEAN BTA_DmUseSsr(const BD_ADDR bd_addr) {
  const tBTA_DM_PEER_DEVICE* p = bta_dm_find_peer_device(bd_addr);
  return p != nullptr && (p->info & BTA_DM_DI_USE_SSR) ? TRUE : FALSE;
}

UINT8 BTA_DmSwitchStack(UINT8 x) { return x; }
