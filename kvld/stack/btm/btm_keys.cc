// Link keys and authentication results: the controller's link key
// requests and notifications, Authentication Complete with its collision
// and retry handling, the remote name result as the security manager
// sees it, and Master Link Key Complete.
#include <cstring>

#include "stack/btm/btm_sec_int.h"
#include "stack/hci/hcimsgs.h"

namespace {

void auth_complete_cb(tBTM_SEC_DEV_REC* p_dev, int status) {
  if (btm_cb.sec.api.p_auth_complete_callback)
    btm_cb.sec.api.p_auth_complete_callback(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name, status);
}

bool we_bond_with(const BD_ADDR bda) {
  return btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD) &&
         btm_sec_is_pairing_addr(bda);
}

// Unit keys and debug combination keys give no protection worth a bond.
bool insecure_key_type(UINT8 type) {
  return type == BTM_LKEY_TYPE_LOCAL_UNIT || type == BTM_LKEY_TYPE_REMOTE_UNIT || type == BTM_LKEY_TYPE_DEBUG_COMB;
}

}  // namespace

BOOLEAN btm_sec_is_ssp_link_key_created(const BD_ADDR bd_addr) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bd_addr);
  if (p_dev == nullptr || !(p_dev->sec_flags & BTM_SEC_LINK_KEY_KNOWN)) return FALSE;
  return p_dev->link_key_type == BTM_LKEY_TYPE_UNAUTH_COMB || p_dev->link_key_type == BTM_LKEY_TYPE_AUTH_COMB ||
         (p_dev->link_key_type == BTM_LKEY_TYPE_DEBUG_COMB && btm_cb.sec.allow_insecure_keys);
}

// Reports a stored key: AMP keys derived anew, the application told.
void btm_sec_report_link_key(tBTM_SEC_DEV_REC* p_dev) {
  p_dev->link_key_not_sent = FALSE;
  btm_sec_clear_amp_keys(p_dev);
  amp_sec_get_new_gamp(p_dev->bd_addr, p_dev->link_key, nullptr);
  if (btm_cb.sec.api.p_link_key_callback)
    btm_cb.sec.api.p_link_key_callback(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name, p_dev->link_key,
                                       p_dev->link_key_type);
}

void btm_sec_link_key_request(const BD_ADDR p_bda) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(p_bda);
  BTM_TRACE_EVENT("btm_sec_link_key_request()  BDA: %02x:%02x:%02x:%02x:%02x:%02x", p_bda[0], p_bda[1], p_bda[2],
                  p_bda[3], p_bda[4], p_bda[5]);
  if (p_dev == nullptr) {
    btsnd_hcic_link_key_neg_reply(p_bda);
    return;
  }
  BTM_TRACE_EVENT("btm_sec_link_key_request() : sec_flags=0x%x", p_dev->sec_flags);
  if (p_dev->sec_flags & BTM_SEC_LINK_KEY_KNOWN) {
    btsnd_hcic_link_key_req_reply(p_bda, p_dev->link_key);
    return;
  }
  l2c_pin_code_request(p_bda);
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && btm_sec_is_pairing_addr(p_bda)) {
    btsnd_hcic_link_key_neg_reply(p_bda);
    return;
  }
  if (btm_cb.sec.api.p_link_key_req_callback &&
      btm_cb.sec.api.p_link_key_req_callback(p_bda, p_dev->link_key) == BTM_SUCCESS) {
    BTM_TRACE_EVENT("btm_sec_link_key_request() : p_link_key_req_callback");
    btsnd_hcic_link_key_req_reply(p_bda, p_dev->link_key);
    return;
  }
  btsnd_hcic_link_key_neg_reply(p_bda);
}

void btm_sec_link_key_notification(const BD_ADDR p_bda, const LINK_KEY p_link_key, UINT8 key_type) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(p_bda);
  BTM_TRACE_EVENT("btm_sec_link_key_notification()  BDA:%04x%08x, TYPE: %d", unsigned((p_bda[0] << 8) + p_bda[1]),
                  unsigned((p_bda[2] << 24) + (p_bda[3] << 16) + (p_bda[4] << 8) + p_bda[5]), key_type);
  if (p_dev == nullptr) return;  // nowhere to keep it: the peer pairs again next time
  btm_restore_mode();

  if (insecure_key_type(key_type) && !btm_cb.sec.allow_insecure_keys) {
    // The key serves this link only: it is neither kept as a bond nor
    // handed to the application.
    bool public_key = key_type == BTM_LKEY_TYPE_DEBUG_COMB && !btm_cb.sec.sp_debug_mode;
    if (public_key)
      BTM_TRACE_WARNING("btm_sec_link_key_notification() peer %02x:%02x:%02x:%02x:%02x:%02x offered a debug key in "
                        "a normal pairing",
                        p_bda[0], p_bda[1], p_bda[2], p_bda[3], p_bda[4], p_bda[5]);
    BTM_TRACE_WARNING("btm_sec_link_key_notification() key of type %d not kept as a bond", key_type);
    p_dev->sec_flags &= ~(BTM_SEC_LINK_KEY_KNOWN | BTM_SEC_LINK_KEY_AUTHED);
    std::memset(p_dev->link_key, 0, LINK_KEY_LEN);
    p_dev->link_key_not_sent = FALSE;
    // A debug key is public: the pairing failed and its link is not used.
    bool pairing = btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && btm_sec_is_pairing_addr(p_bda);
    if (public_key && (pairing || p_dev->hci_handle != HCI_INVALID_HANDLE)) {
      btm_sec_refuse_link(p_dev);
      return;
    }
    if (btm_sec_is_pairing_addr(p_bda) && (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_PEER_STARTED_DD))
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
    return;
  }

  p_dev->sec_flags |= BTM_SEC_LINK_KEY_KNOWN;
  if (btm_get_hci_version() == 0) p_dev->link_key_type = BTM_LKEY_TYPE_IGNORE;
  if (key_type != BTM_LKEY_TYPE_CHANGED_COMB) {
    p_dev->link_key_type = key_type;
    p_dev->key_pin_len = key_type == BTM_LKEY_TYPE_COMBINATION ? btm_cb.sec.pin_len_replied : 0;
    btm_cb.sec.pin_len_replied = 0;
  }
  std::memcpy(p_dev->link_key, p_link_key, LINK_KEY_LEN);

  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && btm_sec_is_pairing_addr(p_bda) &&
      !(btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD))
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);

  if (!(p_dev->sec_flags & BTM_SEC_NAME_KNOWN) && (p_dev->dev_class[1] & 0x1F) != 5) {
    BTM_TRACE_EVENT("btm_sec_link_key_notification()  Delayed BDA: %08x%04x Type:%d",
                    unsigned((p_bda[0] << 24) + (p_bda[1] << 16) + (p_bda[2] << 8) + p_bda[3]),
                    unsigned((p_bda[4] << 8) + p_bda[5]), key_type);
    p_dev->link_key_not_sent = TRUE;
    if (we_bond_with(p_bda)) btsnd_hcic_rmt_name_req(p_bda, 1, 0, 0);
    BTM_TRACE_EVENT("rmt_io_caps:%d, sec_flags:x%x, dev_class[1]:x%02x", p_dev->rmt_io_caps, p_dev->sec_flags,
                    p_dev->dev_class[1]);
    return;
  }
  if (!(p_dev->security_required & BTM_SEC_OUT_AUTHENTICATE)) auth_complete_cb(p_dev, 0);
  btm_sec_report_link_key(p_dev);
}

void btm_sec_auth_complete(UINT16 handle, UINT8 status) {
  // A refused Authentication Requested carries no handle: it belongs to the
  // record whose authentication is in progress, whose request must hear it.
  tBTM_SEC_DEV_REC* p_dev = handle == HCI_INVALID_HANDLE
                                ? btm_sec_find_dev_by_sec_state(BTM_SEC_STATE_AUTHENTICATING)
                                : btm_find_dev_by_handle(handle);
  if (p_dev)
    BTM_TRACE_EVENT("Security Manager: auth_complete PairState: %s  handle:%u  status:%d  dev->sec_state: %u  "
                    "Bda:%08x, RName:%s",
                    btm_pair_state_descr(btm_cb.sec.pairing_state), handle, status, p_dev->sec_state,
                    unsigned((p_dev->bd_addr[2] << 24) + (p_dev->bd_addr[3] << 16) + (p_dev->bd_addr[4] << 8) +
                             p_dev->bd_addr[5]),
                    p_dev->sec_bd_name);
  else
    BTM_TRACE_EVENT("Security Manager: auth_complete PairState: %s  handle:%u  status:%d",
                    btm_pair_state_descr(btm_cb.sec.pairing_state), handle, status);
  if (status == 0x23 || status == 0x2A) {
    btm_sec_collision(handle);
    return;
  }
  btm_cb.sec.collision_start_time = 0;
  btm_restore_mode();
  if (p_dev == nullptr) return;
  bool was_pairing = btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE;
  bool we_started = (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD) != 0;
  bool bonded_dev = was_pairing && we_started && btm_sec_is_pairing_addr(p_dev->bd_addr);
  bool post_bond_timer_started = false;
  if (bonded_dev && !(btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_DISC_WHEN_DONE)) {
    p_dev->security_required &= ~BTM_SEC_OUT_AUTHENTICATE;
    l2cu_start_post_bond_timer(p_dev->hci_handle);
    post_bond_timer_started = true;
  }
  bool was_retry = (p_dev->sm4 & BTM_SM4_RETRY) != 0;
  p_dev->sm4 &= ~BTM_SM4_RETRY;
  if (was_pairing) btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);

  if (p_dev->sec_state != BTM_SEC_STATE_AUTHENTICATING) {
    if (status != 0 && was_pairing) auth_complete_cb(p_dev, status);
    return;
  }
  if (status == 0x0C && (p_dev->sec_flags & (BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED)) ==
                            (BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED))
    status = 0;
  if (was_pairing) auth_complete_cb(p_dev, status);
  p_dev->sec_state = BTM_SEC_STATE_IDLE;
  // The pairing went idle above while this authentication still counted
  // as under way: an exchange another peer holds for it goes on now.
  btm_sec_serve_held_io();

  if (bonded_dev) {
    p_dev->security_required &= ~BTM_SEC_OUT_AUTHENTICATE;
    if (status != 0) {
      btm_sec_send_hci_disconnect(p_dev, 0x13);
    } else if (!post_bond_timer_started) {
      l2cu_start_post_bond_timer(p_dev->hci_handle);
    }
    return;
  }
  if (status == 0) {
    p_dev->sec_flags |= BTM_SEC_AUTHENTICATED;
    tBTM_STATUS rc = btm_sec_execute_procedure(p_dev);
    if (rc != BTM_CMD_STARTED) btm_sec_dev_rec_cback_event(p_dev, rc);
    return;
  }
  if (!was_retry) {
    if (status == 0x23) {
      p_dev->sm4 |= BTM_SM4_RETRY;
      BTM_TRACE_DEBUG("Collision retry sm4:x%x sec_flags:0x%x", p_dev->sm4, p_dev->sec_flags);
    } else if (status == 0x06 && (p_dev->sm4 & BTM_SM4_TRUE) == BTM_SM4_TRUE) {
      p_dev->sm4 |= BTM_SM4_RETRY;
      p_dev->sec_flags &= ~BTM_SEC_LINK_KEY_KNOWN;
      BTM_TRACE_DEBUG("Retry for missing key sm4:x%x sec_flags:0x%x", p_dev->sm4, p_dev->sec_flags);
    }
    if (p_dev->sm4 & BTM_SM4_RETRY) {
      tBTM_STATUS rc = btm_sec_execute_procedure(p_dev);
      if (rc != BTM_CMD_STARTED) btm_sec_dev_rec_cback_event(p_dev, rc);
      return;
    }
  }
  btm_sec_dev_rec_cback_event(p_dev, BTM_ERR_PROCESSING);
}

void btm_sec_rmt_name_request_complete(const UINT8* p_bd_addr, const UINT8* p_bd_name, UINT16 name_len,
                                       UINT8 status) {
  BTM_TRACE_EVENT("btm_sec_rmt_name_request_complete");
  static const char empty[1] = {0};
  // The name as it arrived: at most what the event holds, ended by a zero
  // or there, never more than the longest name.
  char rem_name[BTM_MAX_REM_BD_NAME_LEN + 1] = {};
  if (p_bd_name != nullptr) {
    size_t n = name_len < BTM_MAX_REM_BD_NAME_LEN ? name_len : BTM_MAX_REM_BD_NAME_LEN;
    std::memcpy(rem_name, p_bd_name, strnlen(reinterpret_cast<const char*>(p_bd_name), n));
  }
  tBTM_SEC_DEV_REC* p_dev = nullptr;
  if (p_bd_addr == nullptr) {
    if (!BTM_IsAclConnectionUp(btm_cb.connecting_bda)) btm_acl_resubmit_page();
    p_dev = btm_sec_find_dev_by_sec_state(BTM_SEC_STATE_GETTING_NAME);
    if (p_dev) p_bd_addr = p_dev->bd_addr;
  } else {
    if (!BTM_IsAclConnectionUp(p_bd_addr)) btm_acl_resubmit_page();
    p_dev = btm_find_dev(p_bd_addr);
  }
  if (p_dev == nullptr) {
    BTM_TRACE_EVENT("Security Manager: rmt_name_complete PairState: %s  RemName: %s  status: %d",
                    btm_pair_state_descr(btm_cb.sec.pairing_state), rem_name, status);
    if (p_bd_addr) {
      static const DEV_CLASS none = {0, 0, 0};
      for (auto* cb : btm_cb.sec.p_rmt_name_callback)
        if (cb) cb(p_bd_addr, none, empty);
    }
    return;
  }
  BTM_TRACE_EVENT("Security Manager: rmt_name_complete PairState: %s  RemName: %s  status: %d State:%d  "
                  "p_dev_rec: 0x%08x ",
                  btm_pair_state_descr(btm_cb.sec.pairing_state), rem_name, status, p_dev->sec_state, 1u);
  UINT8 old_sec_state = p_dev->sec_state;
  if (status == 0) {
    static_assert(sizeof(p_dev->sec_bd_name) == sizeof(rem_name));
    std::memcpy(p_dev->sec_bd_name, rem_name, sizeof(rem_name));
    p_dev->sec_flags |= BTM_SEC_NAME_KNOWN;
    BTM_TRACE_EVENT("setting BTM_SEC_NAME_KNOWN sec_flags:0x%x", p_dev->sec_flags);
  } else {
    p_dev->sec_bd_name[0] = 0;
  }
  if (p_dev->sec_state == BTM_SEC_STATE_GETTING_NAME) p_dev->sec_state = BTM_SEC_STATE_IDLE;
  for (auto* cb : btm_cb.sec.p_rmt_name_callback)
    if (cb) cb(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name);

  bool for_pairing_addr = btm_sec_is_pairing_addr(p_dev->bd_addr);
  if (btm_cb.sec.pairing_state == BTM_PAIR_STATE_WAIT_LOCAL_PIN && for_pairing_addr) {
    BTM_TRACE_EVENT("btm_sec_rmt_name_request_complete() delayed pin now being requested flags:0x%x, "
                    "(p_pin_callback=0x%p)",
                    btm_cb.sec.pairing_flags, reinterpret_cast<void*>(btm_cb.sec.api.p_pin_callback));
    if (!(btm_cb.sec.pairing_flags & (BTM_PAIR_FLAGS_WE_STARTED_DD | BTM_PAIR_FLAGS_PIN_REQD)) &&
        btm_cb.sec.api.p_pin_callback) {
      BTM_TRACE_EVENT("btm_sec_rmt_name_request_complete() calling pin_callback");
      btm_cb.sec.pairing_flags |= BTM_PAIR_FLAGS_PIN_REQD;
      btm_cb.sec.api.p_pin_callback(p_dev->bd_addr, p_dev->dev_class, rem_name);
    }
    btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_LOCAL_PIN);
    return;
  }
  if (btm_cb.sec.pairing_state == BTM_PAIR_STATE_GET_REM_NAME) {
    if (!for_pairing_addr) {
      BTM_TRACE_WARNING("btm_sec_rmt_name_request_complete: wrong BDA, retry with pairing BDA");
      BTM_ReadRemoteDeviceName(btm_cb.sec.pairing_bda, nullptr);
      return;
    }
    BTM_TRACE_EVENT("btm_sec_rmt_name_request_complete() continue bonding sm4: 0x%04x, status:0x%x", p_dev->sm4,
                    status);
    if (status != 0) {
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      auth_complete_cb(p_dev, status);
      return;
    }
    if (!(p_dev->sm4 & (BTM_SM4_KNOWN | 0x01))) p_dev->sm4 |= BTM_SM4_KNOWN;
    if ((p_dev->sm4 & BTM_SM4_TRUE) == BTM_SM4_KNOWN && btm_sec_check_prefetch_pin(p_dev)) return;
    if (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_REJECTED_CONNECT) {
      BTM_TRACE_WARNING("btm_sec_rmt_name_request_complete: waiting HCI_Connection_Complete after rejecting "
                        "connection");
      return;
    }
    if (btm_sec_dd_create_conn(p_dev) != BTM_CMD_STARTED) {
      BTM_TRACE_WARNING("btm_sec_rmt_name_request_complete: failed to start connection");
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      auth_complete_cb(p_dev, 7);
    }
    return;
  }
  if (p_dev->link_key_not_sent) {
    if (p_dev->hci_handle == HCI_INVALID_HANDLE) return;
    btm_sec_report_link_key(p_dev);
    if (!(p_dev->security_required & BTM_SEC_OUT_AUTHENTICATE)) auth_complete_cb(p_dev, 0);
  }
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && for_pairing_addr &&
      (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD) && (p_dev->sec_flags & BTM_SEC_AUTHENTICATED)) {
    BTM_TRACE_WARNING("btm_sec_rmt_name_request_complete (none/ce)");
    p_dev->security_required &= ~BTM_SEC_OUT_AUTHENTICATE;
    l2cu_start_post_bond_timer(p_dev->hci_handle);
    return;
  }
  if (old_sec_state != BTM_SEC_STATE_GETTING_NAME) return;
  if (status != 0) {
    btm_sec_dev_rec_cback_event(p_dev, BTM_ERR_PROCESSING);
    return;
  }
  if (p_dev->sm4 & BTM_SM4_REQ_PEND) {
    BTM_TRACE_EVENT("waiting for remote features!!");
    return;
  }
  tBTM_STATUS rc = btm_sec_execute_procedure(p_dev);
  if (rc != BTM_CMD_STARTED) btm_sec_dev_rec_cback_event(p_dev, rc);
}

void btm_sec_mkey_comp_event(UINT16 handle, UINT8 status, UINT8 key_flg) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev_by_handle(handle);
  BTM_TRACE_EVENT("Security Manager: mkey comp status:%d State:%d", status, btm_cb.sec.pairing_state);
  static const BD_ADDR bd_addr_any = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (btm_cb.sec.mkey_cback) btm_cb.sec.mkey_cback(p_dev ? p_dev->bd_addr : bd_addr_any, status, key_flg);
}

void BTM_SetMasterKeyCompCback(tBTM_MKEY_CALLBACK* p_mkey_cback) { btm_cb.sec.mkey_cback = p_mkey_cback; }

tBTM_STATUS BTM_SecUseMasterLinkKey(BOOLEAN use_master_key) {
  return btsnd_hcic_master_link_key(use_master_key) ? BTM_SUCCESS : BTM_NO_RESOURCES;
}
