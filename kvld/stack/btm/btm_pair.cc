// Pairing state machine, bonding and PIN pairing: one pairing at a time
// with one peer, its 35-second timer, bonding and its cancel, legacy PIN
// requests and replies, and the registration of the application's
// security callbacks.
#include <cstring>

#include "stack/btm/btm_sec_int.h"
#include "platform/qse_main.h"
#include "stack/hci/hcimsgs.h"

namespace {

bool is_keyboard(const DEV_CLASS dc) { return (dc[1] & 0x1F) == 5 && (dc[2] & 0x40); }
bool is_carkit(const DEV_CLASS dc) {
  UINT8 minor = UINT8(dc[2] & 0xFC);
  return (dc[1] & 0x1F) == 4 && (minor == 0x08 || minor == 0x20);
}
bool legacy_peer(const tBTM_SEC_DEV_REC* p) { return (p->sm4 & BTM_SM4_TRUE) == BTM_SM4_KNOWN; }

void pin_reply(const BD_ADDR bda, UINT8 len, const UINT8* pin) {
  btm_cb.sec.pin_len_replied = len;
  btsnd_hcic_pin_code_req_reply(bda, len, pin);
}

void auth_complete_cb(const BD_ADDR bda, const DEV_CLASS dc, const char* name, int status) {
  if (btm_cb.sec.api.p_auth_complete_callback) btm_cb.sec.api.p_auth_complete_callback(bda, dc, name, status);
}

// A PIN for a bonding this side started, asked of the user before its
// link is paged (the controller has not asked for it).
bool pin_before_bonding_link(const tBTM_SEC_DEV_REC* p_dev) {
  return (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD) && p_dev->hci_handle == HCI_INVALID_HANDLE &&
         !btm_cb.sec.security_mode_changed;
}

void bond_cancel_cb(tBTM_STATUS st) {
  if (btm_cb.sec.api.p_bond_cancel_cmpl_callback) btm_cb.sec.api.p_bond_cancel_cmpl_callback(st);
}

void write_auth_enable_for_bonding(const BD_ADDR bda) {
  btm_cb.sec.security_mode_changed = TRUE;
  if (!qse_main_auth_write_exception(bda)) btsnd_hcic_write_auth_enable(1);
}

}  // namespace

BOOLEAN btm_sec_is_pairing_addr(const BD_ADDR bda) {
  return std::memcmp(btm_cb.sec.pairing_bda, bda, BD_ADDR_LEN) == 0;
}

void btm_sec_set_disc_reason(UINT8 reason) { btm_cb.acl_disc_reason = reason; }

const char* btm_pair_state_descr(UINT8 state) {
  static const char* const names[] = {"IDLE",           "GET_REM_NAME",       "WAIT_PIN_REQ",
                                      "WAIT_LOCAL_PIN", "WAIT_NUM_CONFIRM",   "KEY_ENTRY",
                                      "WAIT_LOCAL_OOB_RSP", "WAIT_LOCAL_IOCAPS", "INCOMING_SSP",
                                      "WAIT_AUTH_COMPLETE", "WAIT_DISCONNECT"};
  return state < sizeof(names) / sizeof(names[0]) ? names[state] : "???";
}

void btm_restore_mode() {
  if (btm_cb.sec.security_mode_changed) {
    btm_cb.sec.security_mode_changed = FALSE;
    UINT8 v = btm_cb.sec.security_mode == BTM_SEC_MODE_LINK ? 1 : 0;
    BTM_TRACE_DEBUG("btm_restore_mode: Authen Enable -> %d", v);
    btsnd_hcic_write_auth_enable(v);
  }
  if (btm_cb.sec.pin_type_changed) {
    btm_cb.sec.pin_type_changed = FALSE;
    btsnd_hcic_write_pin_type(btm_cb.pin_type);
  }
}

void btm_sec_change_pairing_state(UINT8 new_state) {
  UINT8 old_state = btm_cb.sec.pairing_state;
  BTM_TRACE_EVENT("btm_sec_change_pairing_state  Old: %s", btm_pair_state_descr(old_state));
  BTM_TRACE_EVENT("btm_sec_change_pairing_state  New: %s pairing_flags:0x%x", btm_pair_state_descr(new_state),
                  btm_cb.sec.pairing_flags);
  btm_cb.sec.pairing_state = new_state;
  if (new_state == BTM_PAIR_STATE_IDLE) {
    btu_stop_timer(&btm_cb.sec.pairing_tle);
    btm_cb.sec.pairing_flags = 0;
    btm_cb.sec.bond_pin_code_len = 0;
    BD_ADDR bda;
    std::memcpy(bda, btm_cb.sec.pairing_bda, BD_ADDR_LEN);
    l2cu_update_lcb_4_bonding(bda, FALSE);
    btm_restore_mode();
    std::memset(btm_cb.sec.pairing_bda, 0xFF, BD_ADDR_LEN);
    btm_sec_check_pending_reqs();
    btm_inq_clear_ssp();
  } else {
    if (old_state == BTM_PAIR_STATE_IDLE) l2cu_update_lcb_4_bonding(btm_cb.sec.pairing_bda, TRUE);
    btm_sec_start_timer(&btm_cb.sec.pairing_tle, BTM_SEC_TIMEOUT_VALUE, btm_sec_pairing_timeout);
  }
}

BOOLEAN BTM_SecRegister(const tBTM_SEC_CALLBACKS* p_cb_info) {
  BTM_TRACE_EVENT("BTM_Sec: application registered");
  if (p_cb_info)
    btm_cb.sec.api = *p_cb_info;
  else
    btm_cb.sec.api = tBTM_SEC_CALLBACKS{};
  BTM_TRACE_EVENT("BTM_Sec: application registered");
  return TRUE;
}

BOOLEAN BTM_SecRegisterLinkKeyNotificationCallback(tBTM_LINK_KEY_CALLBACK* p_callback) {
  btm_cb.sec.api.p_link_key_callback = p_callback;
  return TRUE;
}

namespace {
// The first of the two remote-name slots holding `from` takes `to`.
BOOLEAN swap_rmt_name_slot(tBTM_RMT_NAME_CALLBACK* from, tBTM_RMT_NAME_CALLBACK* to) {
  for (auto& slot : btm_cb.sec.p_rmt_name_callback)
    if (slot == from) {
      slot = to;
      return TRUE;
    }
  return FALSE;
}
}  // namespace

BOOLEAN BTM_SecAddRmtNameNotifyCallback(tBTM_RMT_NAME_CALLBACK* p_callback) {
  return swap_rmt_name_slot(nullptr, p_callback);
}

BOOLEAN BTM_SecDeleteRmtNameNotifyCallback(tBTM_RMT_NAME_CALLBACK* p_callback) {
  return p_callback != nullptr && swap_rmt_name_slot(p_callback, nullptr);
}

tBTM_STATUS BTM_SecBond(const BD_ADDR bd_addr, UINT8 pin_len, const UINT8* p_pin, const UINT32* trusted_mask) {
  BTM_TRACE_API("BTM_SecBond BDA: %02x:%02x:%02x:%02x:%02x:%02x", bd_addr[0], bd_addr[1], bd_addr[2], bd_addr[3],
                bd_addr[4], bd_addr[5]);
  BTM_TRACE_API("BTM_SecBond: PinLen:%d pin[0]=0x%s, pin[1]=0x%s", pin_len, btm_sec_mask(2), btm_sec_mask(2));
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE) {
    BTM_TRACE_ERROR("BTM_SecBond: already busy in state: %s", btm_pair_state_descr(btm_cb.sec.pairing_state));
    return BTM_WRONG_MODE;
  }
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(bd_addr);
  if (p_dev == nullptr) return BTM_NO_RESOURCES;
  bool link = p_dev->hci_handle != HCI_INVALID_HANDLE;
  if (link && (p_dev->sec_flags & BTM_SEC_AUTHENTICATED)) {
    BTM_TRACE_WARNING("BTM_SecBond -> Already Paired");
    return BTM_SUCCESS;
  }
  if (BTM_DeleteStoredLinkKey(bd_addr, nullptr) != BTM_SUCCESS) return BTM_NO_RESOURCES;
  if (p_pin && pin_len >= 1 && pin_len <= BTM_PIN_CODE_LEN) {
    btm_cb.sec.bond_pin_code_len = pin_len;
    std::memcpy(btm_cb.sec.pin_code, p_pin, pin_len);
  }
  std::memcpy(btm_cb.sec.pairing_bda, bd_addr, BD_ADDR_LEN);
  btm_cb.sec.pairing_flags = BTM_PAIR_FLAGS_WE_STARTED_DD;
  p_dev->security_required = BTM_SEC_OUT_AUTHENTICATE;
  p_dev->is_originator = TRUE;
  if (trusted_mask) std::memcpy(p_dev->trusted_mask, trusted_mask, sizeof(p_dev->trusted_mask));
  p_dev->sec_flags &= (BTM_SEC_AUTHORIZED | BTM_SEC_NAME_KNOWN | BTM_SEC_IN_USE);

  bool local_ssp = btm_sec_local_ssp_supported();
  if (!local_ssp && is_keyboard(p_dev->dev_class) && btm_cb.pin_type != BTM_PIN_TYPE_FIXED) {
    btm_cb.sec.pin_type_changed = TRUE;
    btsnd_hcic_write_pin_type(BTM_PIN_TYPE_FIXED);
  }
  BTM_TRACE_EVENT("BTM_SecBond: Local device supports SSP=%d", local_ssp);
  BTM_TRACE_EVENT("  remote_features=%02x-%02x-%02x-%02x", p_dev->features[0], p_dev->features[1], p_dev->features[2],
                  p_dev->features[3]);
  BTM_TRACE_EVENT("                  %02x-%02x-%02x-%02x", p_dev->features[4], p_dev->features[5], p_dev->features[6],
                  p_dev->features[7]);
  BTM_TRACE_EVENT("BTM_SecBond: Remote sm4: 0x%x  HCI Handle: 0x%04x", p_dev->sm4, p_dev->hci_handle);

  if (link) {
    p_dev->sec_state = BTM_SEC_STATE_AUTHENTICATING;
    if (!btsnd_hcic_auth_request(p_dev->hci_handle)) {
      p_dev->sec_state = BTM_SEC_STATE_IDLE;
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      return BTM_NO_RESOURCES;
    }
    btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_PIN_REQ);
    l2cu_update_lcb_4_bonding(bd_addr, TRUE);
    return BTM_CMD_STARTED;
  }
  BTM_TRACE_DEBUG("sec mode: %d sm4:x%x", btm_cb.sec.security_mode, p_dev->sm4);
  if ((!local_ssp || legacy_peer(p_dev)) && btm_sec_check_prefetch_pin(p_dev)) return BTM_CMD_STARTED;
  if (btm_cb.sec.security_mode == BTM_SEC_MODE_SP && !(p_dev->sm4 & (BTM_SM4_KNOWN | 0x01))) {
    if (p_dev->sm4 & BTM_SM4_CONN_PEND) {
      btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_PIN_REQ);
    } else {
      btm_sec_change_pairing_state(BTM_PAIR_STATE_GET_REM_NAME);
      BTM_ReadRemoteDeviceName(bd_addr, nullptr);
    }
    BTM_TRACE_DEBUG("State:%s sm4: 0x%x sec_state:%d", btm_pair_state_descr(btm_cb.sec.pairing_state), p_dev->sm4,
                    p_dev->sec_state);
    return BTM_CMD_STARTED;
  }
  tBTM_STATUS rc = btm_sec_dd_create_conn(p_dev);
  if (rc != BTM_CMD_STARTED) btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  return rc;
}

tBTM_STATUS btm_sec_dd_create_conn(tBTM_SEC_DEV_REC* p_dev) {
  const UINT8* a = p_dev->bd_addr;
  if (!l2cu_allocate_lcb_for_bonding(a)) {
    BTM_TRACE_WARNING("Security Manager: failed allocate LCB [%02x%02x%02x%02x%02x%02x]", a[0], a[1], a[2], a[3],
                      a[4], a[5]);
    return BTM_NO_RESOURCES;
  }
  btm_cb.sec.pairing_flags |= BTM_PAIR_FLAGS_DISC_WHEN_DONE;
  if (!l2cu_create_conn_for_bonding(a)) {
    BTM_TRACE_WARNING("Security Manager: failed create  [%02x%02x%02x%02x%02x%02x]", a[0], a[1], a[2], a[3], a[4],
                      a[5]);
    l2cu_release_lcb_of(a);
    return BTM_NO_RESOURCES;
  }
  btm_acl_update_busy_level(2);
  BTM_TRACE_DEBUG("Security Manager: btm_sec_dd_create_conn [%02x%02x%02x%02x%02x%02x]", a[0], a[1], a[2], a[3],
                  a[4], a[5]);
  btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_PIN_REQ);
  return BTM_CMD_STARTED;
}

BOOLEAN btm_sec_check_prefetch_pin(tBTM_SEC_DEV_REC* p_dev) {
  if (is_carkit(p_dev->dev_class)) {
    BTM_TRACE_EVENT("btm_sec_check_prefetch_pin: Skipping pre-fetch PIN for carkit COD Major: 0x%02x Minor: 0x%02x",
                    p_dev->dev_class[1] & 0x1F, p_dev->dev_class[2] & 0xFC);
    if (!btm_cb.sec.security_mode_changed) write_auth_enable_for_bonding(p_dev->bd_addr);
    return FALSE;
  }
  btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_LOCAL_PIN);
  if (btm_cb.sec.bond_pin_code_len) {
    BTM_PINCodeReply(p_dev->bd_addr, BTM_SUCCESS, btm_cb.sec.bond_pin_code_len, btm_cb.sec.pin_code, p_dev->trusted_mask);
  } else if (btm_cb.sec.api.p_pin_callback && !(btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_PIN_REQD)) {
    BTM_TRACE_DEBUG("btm_sec_check_prefetch_pin: PIN code callback called");
    if (!BTM_IsAclConnectionUp(p_dev->bd_addr)) btm_cb.sec.pairing_flags |= BTM_PAIR_FLAGS_PIN_REQD;
    btm_cb.sec.api.p_pin_callback(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name);
  }
  return TRUE;
}

void btm_sec_pin_code_request(const BD_ADDR p_bda) {
  BTM_TRACE_EVENT("btm_sec_pin_code_request()  State: %s, BDA:%04x%08x", btm_pair_state_descr(btm_cb.sec.pairing_state),
                  unsigned((p_bda[0] << 8) + p_bda[1]),
                  unsigned((p_bda[2] << 24) + (p_bda[3] << 16) + (p_bda[4] << 8) + p_bda[5]));
  UINT8 st = btm_cb.sec.pairing_state;
  bool is_pair_addr = btm_sec_is_pairing_addr(p_bda);
  if (st == BTM_PAIR_STATE_WAIT_AUTH_COMPLETE && is_pair_addr) {
    if (btm_cb.sec.pin_code_len_saved)
      pin_reply(p_bda, btm_cb.sec.pin_code_len_saved, btm_cb.sec.pin_code);
    else
      btsnd_hcic_pin_code_neg_reply(p_bda);
    return;
  }
  if (st != BTM_PAIR_STATE_IDLE && !(st == BTM_PAIR_STATE_WAIT_PIN_REQ && is_pair_addr)) {
    BTM_TRACE_WARNING("btm_sec_pin_code_request() rejected - state: %s", btm_pair_state_descr(st));
    BTM_TRACE_EVENT("btm_sec_pin_code_request from remote dev. for local initiated pairing");
    if (is_pair_addr && btm_cb.sec.pin_code_len_saved) {
      btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE);
      pin_reply(p_bda, btm_cb.sec.pin_code_len_saved, btm_cb.sec.pin_code);
    } else {
      btsnd_hcic_pin_code_neg_reply(p_bda);
    }
    return;
  }
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(p_bda);
  if (p_dev == nullptr) {
    btsnd_hcic_pin_code_neg_reply(p_bda);
    return;
  }
  p_dev->sm4 = BTM_SM4_KNOWN;
  if (st == BTM_PAIR_STATE_IDLE) {
    std::memcpy(btm_cb.sec.pairing_bda, p_bda, BD_ADDR_LEN);
    btm_cb.sec.pairing_flags = BTM_PAIR_FLAGS_PEER_STARTED_DD;
    std::memset(p_dev->trusted_mask, 0, sizeof(p_dev->trusted_mask));
  }
  if (!btm_cb.sec.pairing_disabled && btm_cb.pin_type == BTM_PIN_TYPE_FIXED) {
    BTM_TRACE_EVENT("btm_sec_pin_code_request fixed pin replying");
    btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE);
    pin_reply(p_bda, btm_cb.pin_code_len, btm_cb.pin_code);
    return;
  }
  const UINT8* cdc = btm_cb.connecting_dc;
  if (!std::memcmp(btm_cb.connecting_bda, p_bda, BD_ADDR_LEN) && (cdc[0] | cdc[1] | cdc[2]))
    std::memcpy(p_dev->dev_class, cdc, DEV_CLASS_LEN);
  if (btm_cb.sec.bond_pin_code_len) {
    BTM_TRACE_EVENT("btm_sec_pin_code_request bonding sending reply");
    pin_reply(p_bda, btm_cb.sec.bond_pin_code_len, btm_cb.sec.pin_code);
    btm_cb.sec.pin_code_len_saved = btm_cb.sec.bond_pin_code_len;
    btm_cb.sec.bond_pin_code_len = 0;
    btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE);
    return;
  }
  bool incoming_keyboard = !p_dev->is_originator && is_keyboard(p_dev->dev_class);
  if (!btm_cb.sec.pairing_disabled && btm_cb.sec.api.p_pin_callback && !incoming_keyboard) {
    btm_cb.sec.pin_code_len_saved = 0;
    btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_LOCAL_PIN);
    std::memcpy(btm_cb.connecting_bda, p_dev->bd_addr, BD_ADDR_LEN);
    std::memcpy(btm_cb.connecting_dc, p_dev->dev_class, DEV_CLASS_LEN);
    if (!(p_dev->sec_flags & BTM_SEC_NAME_KNOWN)) {
      BTM_TRACE_EVENT("btm_sec_pin_code_request going for remote name");
      if (btsnd_hcic_rmt_name_req(p_bda, 1, 0, 0)) return;
      p_dev->sec_flags |= BTM_SEC_NAME_KNOWN;
      p_dev->sec_bd_name[0] = 'f';
      p_dev->sec_bd_name[1] = '0';
      p_dev->sec_bd_name[2] = 0;
      BTM_TRACE_ERROR("can not send rmt_name_req?? fake a name and call callback");
    } else {
      BTM_TRACE_EVENT("btm_sec_pin_code_request going for callback");
    }
    btm_cb.sec.pairing_flags |= BTM_PAIR_FLAGS_PIN_REQD;
    btm_cb.sec.api.p_pin_callback(p_bda, p_dev->dev_class, p_dev->sec_bd_name);
    return;
  }
  BTM_TRACE_WARNING("btm_sec_pin_code_request(): Pairing disabled:%d; PIN callback:%x, Dev Rec:%x!",
                    btm_cb.sec.pairing_disabled, btm_cb.sec.api.p_pin_callback ? 1u : 0u, 1u);
  btsnd_hcic_pin_code_neg_reply(p_bda);
  // Refused before it began: no pairing is left behind.
  if (btm_cb.sec.pairing_state == BTM_PAIR_STATE_IDLE) {
    std::memset(btm_cb.sec.pairing_bda, 0xFF, BD_ADDR_LEN);
    btm_cb.sec.pairing_flags = 0;
  }
}

void BTM_PINCodeReply(const BD_ADDR bd_addr, UINT8 res, UINT8 pin_len, const UINT8* p_pin,
                      const UINT32* trusted_mask) {
  BTM_TRACE_API("BTM_PINCodeReply(): PairState: %s   PairFlags: 0x%02x  PinLen:%d  Result:%d",
                btm_pair_state_descr(btm_cb.sec.pairing_state), btm_cb.sec.pairing_flags, pin_len, res);
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_WAIT_LOCAL_PIN) {
    BTM_TRACE_WARNING("BTM_PINCodeReply() - Wrong State: %d", btm_cb.sec.pairing_state);
    return;
  }
  if (!btm_sec_is_pairing_addr(bd_addr)) {
    BTM_TRACE_ERROR("BTM_PINCodeReply() - Wrong BD Addr");
    return;
  }
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bd_addr);
  if (p_dev == nullptr) {
    BTM_TRACE_ERROR("BTM_PINCodeReply() - no dev CB");
    return;
  }
  if (res != BTM_SUCCESS || p_pin == nullptr || pin_len < 1 || pin_len > BTM_PIN_CODE_LEN) {
    if (!(btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_PEER_STARTED_DD)) p_dev->security_required = 0;
    if (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_PEER_STARTED_DD || !pin_before_bonding_link(p_dev)) {
      // The controller asked: it is refused, and its authentication
      // complete ends the pairing.
      btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE);
      btm_sec_set_disc_reason(0x0E);
      btsnd_hcic_pin_code_neg_reply(bd_addr);
    } else {
      // Nothing was paged yet: the bonding ends here, failed.
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      auth_complete_cb(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name, HCI_ERR_AUTH_FAILURE);
    }
    return;
  }
  if (trusted_mask && trusted_mask != p_dev->trusted_mask)
    std::memcpy(p_dev->trusted_mask, trusted_mask, sizeof(p_dev->trusted_mask));
  p_dev->sec_flags |= BTM_SEC_LINK_KEY_AUTHED;

  if (pin_before_bonding_link(p_dev)) {
    if (p_pin != btm_cb.sec.pin_code) std::memcpy(btm_cb.sec.pin_code, p_pin, pin_len);
    btm_cb.sec.bond_pin_code_len = pin_len;
    write_auth_enable_for_bonding(bd_addr);
    btm_sec_set_disc_reason(0xFF);
    if (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_REJECTED_CONNECT) {
      BTM_TRACE_WARNING("BTM_PINCodeReply(): waiting HCI_Connection_Complete after rejected incoming connection");
      btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_PIN_REQ);
    } else if (p_dev->sm4 & BTM_SM4_CONN_PEND) {
      BTM_TRACE_WARNING("BTM_PINCodeReply(): link is connecting so wait pin code request from peer");
      btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_PIN_REQ);
    } else if (btm_sec_dd_create_conn(p_dev) != BTM_CMD_STARTED) {
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      p_dev->sec_flags &= ~BTM_SEC_LINK_KEY_AUTHED;
      auth_complete_cb(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name, 5);
    }
    return;
  }
  btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE);
  btm_sec_set_disc_reason(0);
  BTM_TRACE_EVENT("BTM_PINCodeReply(): Saving pin_len: %d btm_cb.pin_code_len: %d", pin_len,
                  btm_cb.sec.bond_pin_code_len);
  if (btm_cb.sec.bond_pin_code_len == 0 && p_pin != btm_cb.sec.pin_code) std::memcpy(btm_cb.sec.pin_code, p_pin, pin_len);
  btm_cb.sec.pin_code_len_saved = pin_len;
  pin_reply(bd_addr, pin_len, p_pin);
}

UINT8 BTM_SetPinType(UINT8 pin_type, const UINT8* pin_code, UINT8 pin_code_len) {
  if (pin_code_len > BTM_PIN_CODE_LEN) pin_code_len = BTM_PIN_CODE_LEN;
  BTM_TRACE_API("BTM_SetPinType: pin type %d [variable-0, fixed-1], code %s, length %d", pin_type,
                btm_sec_mask(pin_code_len), pin_code_len);
  if (pin_type != btm_cb.pin_type && (btm_cb.devcb.state > 1)) btsnd_hcic_write_pin_type(pin_type);
  btm_cb.pin_type = pin_type;
  btm_cb.pin_code_len = pin_code_len;
  if (pin_code && pin_code != btm_cb.pin_code && pin_code_len) std::memcpy(btm_cb.pin_code, pin_code, pin_code_len);
  return BTM_SUCCESS;
}

tBTM_STATUS BTM_SecBondCancel(const BD_ADDR bd_addr) {
  BTM_TRACE_API("BTM_SecBondCancel()  State: %s flags:0x%x", btm_pair_state_descr(btm_cb.sec.pairing_state),
                btm_cb.sec.pairing_flags);
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bd_addr);
  if (p_dev == nullptr || !btm_sec_is_pairing_addr(bd_addr)) return BTM_UNKNOWN_ADDR;
  BTM_TRACE_DEBUG("hci_handle:0x%x sec_state:%d", p_dev->hci_handle, p_dev->sec_state);
  bool we_started = btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD;
  if (btm_cb.sec.pairing_state == BTM_PAIR_STATE_WAIT_LOCAL_PIN && we_started) {
    p_dev->security_required = 0;
    // The controller already asked for the PIN: it is refused, or the
    // controller would wait for an answer nobody gives any more.
    if (!pin_before_bonding_link(p_dev)) btsnd_hcic_pin_code_neg_reply(bd_addr);
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
    bond_cancel_cb(BTM_SUCCESS);
    return BTM_SUCCESS;
  }
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && we_started) {
    if (p_dev->hci_handle == HCI_INVALID_HANDLE) {
      if (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_DISC_WHEN_DONE)
        return btsnd_hcic_create_conn_cancel(bd_addr) ? BTM_CMD_STARTED : BTM_NO_RESOURCES;
      return BTM_NOT_AUTHORIZED;
    }
    if (p_dev->sec_state == BTM_SEC_STATE_DISCONNECTING) return BTM_CMD_STARTED;
    if (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_DISC_WHEN_DONE) return btm_sec_send_hci_disconnect(p_dev, 0x13);
    l2cu_update_lcb_4_bonding(bd_addr, FALSE);
    return BTM_NOT_AUTHORIZED;
  }
  return BTM_WRONG_MODE;
}

void btm_create_conn_cancel_complete(UINT8* p) {
  UINT8 status = p ? p[0] : HCI_ERR_UNSPECIFIED;
  BTM_TRACE_EVENT("btm_create_conn_cancel_complete(): in State: %s  status:%d",
                  btm_pair_state_descr(btm_cb.sec.pairing_state), status);
  if (status != 0) {
    bond_cancel_cb(BTM_ERR_PROCESSING);
    return;
  }
  bool we_started = btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD;
  if ((btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_DISC_WHEN_DONE) ||
      (btm_cb.sec.pairing_state == BTM_PAIR_STATE_WAIT_LOCAL_PIN && we_started)) {
    if (tBTM_SEC_DEV_REC* p_dev = btm_find_dev(btm_cb.sec.pairing_bda)) p_dev->security_required = 0;
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
    bond_cancel_cb(BTM_SUCCESS);
  }
}

void btm_sec_pairing_timeout(tGKI_TIMER_ENTRY* p_tle) {
  p_tle->param = 0;
  BTM_TRACE_EVENT("btm_sec_pairing_timeout()  State: %s   Flags: %u", btm_pair_state_descr(btm_cb.sec.pairing_state),
                  btm_cb.sec.pairing_flags);
  BD_ADDR bda;
  std::memcpy(bda, btm_cb.sec.pairing_bda, BD_ADDR_LEN);
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bda);
  switch (btm_cb.sec.pairing_state) {
    case BTM_PAIR_STATE_WAIT_PIN_REQ:
      if (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_DISC_WHEN_DONE) {
        if (p_dev) p_dev->security_required = 0;
        btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
        bond_cancel_cb(BTM_SUCCESS);
      }
      break;
    case BTM_PAIR_STATE_WAIT_LOCAL_PIN: {
      btsnd_hcic_pin_code_neg_reply(bda);
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      static const DEV_CLASS none = {0, 0, 0};
      static const char empty[1] = {0};
      if (p_dev)
        auth_complete_cb(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name, 8);
      else
        auth_complete_cb(bda, none, empty, 8);
      break;
    }
    case BTM_PAIR_STATE_WAIT_NUM_CONFIRM:
      btsnd_hcic_user_conf_reply(bda, FALSE);
      break;
    case BTM_PAIR_STATE_KEY_ENTRY:
      btsnd_hcic_user_passkey_neg_reply(bda);
      break;
    case BTM_PAIR_STATE_WAIT_LOCAL_OOB_RSP:
      btsnd_hcic_rem_oob_neg_reply(bda);
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      break;
    case BTM_PAIR_STATE_WAIT_LOCAL_IOCAPS:
      btsnd_hcic_io_cap_req_reply(bda, btm_cb.devcb.loc_io_caps, BTM_OOB_NONE, 3);
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      break;
    case BTM_PAIR_STATE_WAIT_DISCONNECT:
      if (p_dev) {
        btm_sec_send_hci_disconnect(p_dev, 0x05);
      } else {
        BTM_TRACE_ERROR("btm_sec_pairing_timeout() BTM_PAIR_STATE_WAIT_DISCONNECT unknown BDA: %08x%04x",
                        unsigned((bda[0] << 24) + (bda[1] << 16) + (bda[2] << 8) + bda[3]),
                        unsigned((bda[4] << 8) + bda[5]));
      }
      // The pairing ends in both cases: nothing else would end it.
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      break;
    default:
      BTM_TRACE_WARNING("btm_sec_pairing_timeout() not processed state: %s",
                        btm_pair_state_descr(btm_cb.sec.pairing_state));
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      break;
  }
}
