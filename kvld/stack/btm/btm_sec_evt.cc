// Connection security events: the filter of incoming connection requests,
// the per-link security state set up at Connection Complete, connection
// failures turned into authentication results of a pairing, a bonding
// link kept up until the bonding ends, and the reset at disconnection.
#include <cstring>

#include "stack/btm/btm_hci_entry.h"
#include "stack/btm/btm_sec_int.h"
#include "stack/hci/hcimsgs.h"

namespace {

// Both halves are needed: the stored pairing address means something only while a pairing state
// other than idle holds.
bool pairing_with(const BD_ADDR bda) {
  return btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && btm_sec_is_pairing_addr(bda);
}

// With no callback registered the result is dropped. status holds an HCI status here, or the
// disconnection reason when btm_sec_disconnected calls: reason 0x13 reaches the application as 19.
void auth_complete_cb(tBTM_SEC_DEV_REC* p_dev, int status) {
  if (btm_cb.sec.api.p_auth_complete_callback)
    btm_cb.sec.api.p_auth_complete_callback(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name, status);
}

// The same 0x0F comes back as the status of the Connection Complete event, where btm_sec_connected
// looks for it.
void reject_conn(const BD_ADDR bda) { btsnd_hcic_reject_conn(bda, 0x0F); }

}  // namespace

void BTM_SetPairableMode(BOOLEAN allow_pairing, BOOLEAN connect_only_paired) {
  BTM_TRACE_API("BTM_SetPairableMode()  allow_pairing: %u   connect_only_paired: %u", allow_pairing,
                connect_only_paired);
  btm_cb.sec.pairing_disabled = allow_pairing ? FALSE : TRUE;
  btm_cb.sec.connect_only_paired = connect_only_paired;
}

void BTM_SecSetConnectFilterCallback(tBTM_FILTER_CB* p_callback) { btm_cb.sec.p_conn_filter_cb = p_callback; }

// The checks run from the cheapest refusal to the acceptance, and each refusal returns at once, so
// a request gets one reject at most.
void btm_sec_conn_req(const BD_ADDR bda, const DEV_CLASS dc) {
  if (!BTM_IsDeviceUp()) {
    BTM_TRACE_EVENT("Security Manager: connect request when device not ready");
    reject_conn(bda);
    return;
  }
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bda);
  // A stored key alone does not make a paired device: BTM_SEC_LINK_KEY_AUTHED is asked for, so a
  // key that was accepted without confirmation still leads to a rejection.
  if (btm_cb.sec.connect_only_paired && (p_dev == nullptr || !(p_dev->sec_flags & BTM_SEC_LINK_KEY_AUTHED))) {
    BTM_TRACE_EVENT("Security Manager: connect request from non-paired device");
    reject_conn(bda);
    return;
  }
  if (btm_cb.sec.p_conn_filter_cb && !btm_cb.sec.p_conn_filter_cb(bda, dc)) {
    BTM_TRACE_EVENT("Security Manager: connect request did not pass filter");
    reject_conn(bda);
    return;
  }
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD) &&
      btm_sec_is_pairing_addr(bda)) {
    BTM_TRACE_EVENT("Security Manager: reject connect request from bonding device");
    // Set before the rejection goes out, so that the failed Connection Complete it causes can be
    // told from a failure of our own page and answered with a retry.
    btm_cb.sec.pairing_flags |= BTM_PAIR_FLAGS_REJECTED_CONNECT;
    reject_conn(bda);
    return;
  }
  // Asked before L2CAP accepts, since an accepted link without a record would have nowhere to keep
  // its security state.
  if (!btm_sec_dev_rec_available(bda)) {
    BTM_TRACE_WARNING("Security Manager: connect request with no device record free");
    btsnd_hcic_reject_conn(bda, 0x0D);  // limited resources
    return;
  }
  std::memcpy(btm_cb.connecting_bda, bda, BD_ADDR_LEN);
  std::memcpy(btm_cb.connecting_dc, dc, DEV_CLASS_LEN);
  // The mark is left only when L2CAP took the request; btm_sec_connected reads and clears it to
  // recognise an incoming connection.
  if (l2c_link_hci_conn_req(bda))
    if (tBTM_SEC_DEV_REC* p_new = btm_find_or_alloc_dev(bda)) p_new->sm4 |= BTM_SM4_CONN_PEND;
}

void btm_sec_connected(const BD_ADDR bda, UINT16 handle, UINT8 status, UINT8 enc_mode) {
  btm_acl_resubmit_page();
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bda);
  if (p_dev) {
    BTM_TRACE_EVENT("Security Manager: btm_sec_connected in state: %s  handle:%d status:%d enc_mode:%d  bda:%x "
                    "RName:%s",
                    btm_pair_state_descr(btm_cb.sec.pairing_state), handle, status, enc_mode,
                    unsigned((bda[2] << 24) + (bda[3] << 16) + (bda[4] << 8) + bda[5]), p_dev->sec_bd_name);
    p_dev->timestamp = btm_cb.sec.dev_rec_count++;
  } else {
    BTM_TRACE_EVENT("Security Manager: btm_sec_connected in state: %s  handle:%d status:%d enc_mode:%d  bda:%x ",
                    btm_pair_state_descr(btm_cb.sec.pairing_state), handle, status, enc_mode,
                    unsigned((bda[2] << 24) + (bda[3] << 16) + (bda[4] << 8) + bda[5]));
    // A failed connection to an unknown device has no request or pairing to end; only a successful
    // one is worth a new record.
    if (status != 0) return;
    p_dev = btm_sec_alloc_dev(bda);
    if (p_dev == nullptr) {
      // No record to keep its security in: the link is not kept.
      BTM_TRACE_ERROR("Security Manager: btm_sec_connected no device record, handle:0x%x disconnected", handle);
      btsnd_hcic_disconnect(handle, 0x14);
      return;
    }
  }
  bool we_bond = pairing_with(bda) && (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD);
  if (p_dev->sm4 & BTM_SM4_CONN_PEND) {
    p_dev->sm4 &= ~BTM_SM4_CONN_PEND;
    if (we_bond) {
      // An incoming link that came up during our own bonding is handed to it. One that failed
      // before a PIN was asked for is followed by our own page, after reading the name if that is
      // still unknown.
      if (status == 0 || btm_cb.sec.pairing_state != BTM_PAIR_STATE_WAIT_PIN_REQ) {
        l2cu_update_lcb_4_bonding(bda, TRUE);
      } else {
        BTM_TRACE_WARNING("Security Manager: btm_sec_connected: incoming connection failed without asking PIN");
        if (!(p_dev->sec_flags & BTM_SEC_NAME_KNOWN)) {
          btm_sec_change_pairing_state(BTM_PAIR_STATE_GET_REM_NAME);
          BTM_ReadRemoteDeviceName(bda, nullptr);
        } else {
          btm_cb.sec.p_collided_dev_rec = p_dev;
          // A timer of 0 seconds moves the new page out of this event's handling into the timer's,
          // which finds the device in p_collided_dev_rec.
          btm_sec_start_timer(&btm_cb.sec.sec_collision_tle, 0, btm_sec_connect_after_reject_timeout);
        }
        return;
      }
    }
  }
  if (pairing_with(bda)) {
    // Status and flag must both match: 0x0F without the flag is not the echo of our rejection and
    // goes on to the failure handling below.
    if (status == 0x0F && (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_REJECTED_CONNECT)) {
      BTM_TRACE_WARNING("Security Manager: btm_sec_connected: Rcvd HCI_Connection_Complete");
      btm_cb.sec.pairing_flags &= ~BTM_PAIR_FLAGS_REJECTED_CONNECT;
      // While the local PIN is still awaited, no page is started from here.
      if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_WAIT_LOCAL_PIN) {
        btm_cb.sec.p_collided_dev_rec = p_dev;
        btm_sec_start_timer(&btm_cb.sec.sec_collision_tle, 0, btm_sec_connect_after_reject_timeout);
      }
      return;
    }
    if (status == 0x0B) {
      BTM_TRACE_WARNING("Security Manager: btm_sec_connected: Wait for incoming connection");
      return;
    }
  }
  btm_restore_mode();

  if (status == 0) {
    // These belong to one link, so a new link starts with nothing refused and no key size carried
    // over.
    p_dev->link_refused = FALSE;
    p_dev->enc_key_size = 0;
    p_dev->enc_key_size_pending = FALSE;
    if (pairing_with(bda) && (p_dev->sec_flags & BTM_SEC_LINK_KEY_KNOWN)) {
      // The legacy bonding completed inside the connection set-up.
      p_dev->hci_handle = handle;
      if (p_dev->link_key_not_sent) btm_sec_report_link_key(p_dev);
      p_dev->security_required &= ~BTM_SEC_OUT_AUTHENTICATE;
      auth_complete_cb(p_dev, 0);
      // Read before the change to idle, which clears pairing_flags; afterwards the bonding link
      // could not be recognised and L2CAP would not be told.
      bool started = btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD;
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
      if (started) l2cu_update_lcb_4_bonding(bda, TRUE);
      return;
    }
    p_dev->hci_handle = handle;
    if (tACL_CONN* p_acl = btm_bda_to_acl(bda)) {
      btm_set_packet_types(p_acl, btm_cb.devcb.supported_pkt_types);
      if (btm_cb.btm_def_link_policy) {
        UINT16 policy = btm_cb.btm_def_link_policy;
        BTM_SetLinkPolicy(bda, &policy);
      }
      BTM_SetLinkSuperTout(bda, btm_cb.btm_def_link_super_tout);
    }
    btm_acl_created(bda, p_dev->dev_class, p_dev->sec_bd_name, handle, 1);
    // Authentication, encryption and authorisation were earned on an earlier link and go; what is
    // known of the device itself stays.
    p_dev->sec_flags &= (BTM_SEC_NAME_KNOWN | BTM_SEC_LINK_KEY_KNOWN | BTM_SEC_LINK_KEY_AUTHED | BTM_SEC_IN_USE);
    if (btm_cb.sec.security_mode == BTM_SEC_MODE_LINK) p_dev->sec_flags |= BTM_SEC_AUTHENTICATED;
    BTM_TRACE_DEBUG("is_originator:%d ", p_dev->is_originator);
    if (enc_mode) {
      // Encrypted during the set-up: it counts once its key size is read,
      // and the security procedure goes on from there.
      p_dev->sec_flags |= BTM_SEC_AUTHENTICATED;
      p_dev->sec_state = BTM_SEC_STATE_ENCRYPTING;
      btm_sec_read_enc_key_size(p_dev);
      return;
    }
    // An incoming link with a known name has nothing to do until a service asks. Otherwise the
    // procedure starts now, first of all to fetch the name.
    if ((p_dev->sec_flags & BTM_SEC_NAME_KNOWN) && !p_dev->is_originator) return;
    tBTM_STATUS rc = btm_sec_execute_procedure(p_dev);
    if (rc != BTM_CMD_STARTED) btm_sec_dev_rec_cback_event(p_dev, rc);
    return;
  }

  if (pairing_with(bda)) {
    p_dev->security_required &= ~BTM_SEC_OUT_AUTHENTICATE;
    p_dev->sec_flags &= ~(BTM_SEC_LINK_KEY_KNOWN | BTM_SEC_LINK_KEY_AUTHED);
    BTM_TRACE_DEBUG("security_required:%x ", p_dev->security_required);
    // Idle comes before the callback, so an application that starts a new bonding from it does not
    // find this one still running.
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
    auth_complete_cb(p_dev, status);
  } else {
    // Without a pairing, these statuses still cost the device its stored key, and the application
    // is told. Any other status only ends the waiting request below.
    switch (status) {
      case 0x05:
      case 0x06:
      case 0x0E:
      case 0x17:
      case 0x18:
      case 0x25:
      case 0x26:
      case 0x29:
        p_dev->sec_flags &= ~BTM_SEC_LINK_KEY_KNOWN;
        p_dev->security_required &= ~BTM_SEC_OUT_AUTHENTICATE;
        auth_complete_cb(p_dev, status);
        break;
      default:
        break;
    }
  }
  // Four statuses count as a time-out: 0x04 ends the waiting request with BTM_DEVICE_TIMEOUT,
  // while 0x05 ends it with BTM_ERR_PROCESSING.
  bool timeout = status == 0x04 || status == 0x08 || status == 0x1F || status == 0x22;
  btm_sec_dev_rec_cback_event(p_dev, timeout ? BTM_DEVICE_TIMEOUT : BTM_ERR_PROCESSING);
}

tBTM_STATUS btm_sec_disconnect(UINT16 handle, UINT8 reason) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev_by_handle(handle);
  if (p_dev == nullptr) {
    btsnd_hcic_disconnect(handle, reason);
    return BTM_SUCCESS;
  }
  if (pairing_with(p_dev->bd_addr) && (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD)) {
    // The link is kept for the bonding. The flag records that a disconnection was asked for, and
    // BTM_BUSY tells the caller that none was sent.
    btm_cb.sec.pairing_flags |= BTM_PAIR_FLAGS_DISC_WHEN_DONE;
    return BTM_BUSY;
  }
  return btm_sec_send_hci_disconnect(p_dev, reason);
}

tBTM_STATUS btm_sec_send_hci_disconnect(tBTM_SEC_DEV_REC* p_dev, UINT8 reason) {
  BTM_TRACE_EVENT("btm_sec_send_hci_disconnect:  handle:0x%x, reason=0x%x", p_dev->hci_handle, reason);
  // A second request while one is under way sends no second command. The state is set before
  // sending and put back if the command cannot go out, or later calls would wait for an event that
  // never comes.
  if (p_dev->sec_state == BTM_SEC_STATE_DISCONNECTING) return BTM_CMD_STARTED;
  UINT8 old = p_dev->sec_state;
  p_dev->sec_state = BTM_SEC_STATE_DISCONNECTING;
  if (!btsnd_hcic_disconnect(p_dev->hci_handle, reason)) {
    p_dev->sec_state = old;
    return BTM_NO_RESOURCES;
  }
  return BTM_CMD_STARTED;
}

void btm_sec_disc_failed(UINT16 handle) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev_by_handle(handle);
  if (p_dev != nullptr && p_dev->sec_state == BTM_SEC_STATE_DISCONNECTING) p_dev->sec_state = BTM_SEC_STATE_IDLE;
}

void btm_sec_disconnected(UINT16 handle, UINT8 reason) {
  btm_acl_set_discing(FALSE);
  btm_acl_resubmit_page();
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev_by_handle(handle);
  if (p_dev == nullptr) return;
  // Keeps what is known of simple-pairing support and drops the marks outside that mask, which
  // belonged to the lost link.
  p_dev->sm4 &= BTM_SM4_TRUE;
  BTM_TRACE_EVENT("btm_sec_disconnected() sec_req:x%x  State: %s   reason:%d bda:%04x%08x RName:%s",
                  p_dev->security_required, btm_pair_state_descr(btm_cb.sec.pairing_state), reason,
                  unsigned((p_dev->bd_addr[0] << 8) + p_dev->bd_addr[1]),
                  unsigned((p_dev->bd_addr[2] << 24) + (p_dev->bd_addr[3] << 16) + (p_dev->bd_addr[4] << 8) +
                           p_dev->bd_addr[5]),
                  p_dev->sec_bd_name);
  if (pairing_with(p_dev->bd_addr)) {
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
    auth_complete_cb(p_dev, reason);
  }
  // The waiting request is forgotten without being called; a pairing, by contrast, has been
  // reported just above.
  p_dev->p_callback = nullptr;
  p_dev->sec_flags &= (BTM_SEC_NAME_KNOWN | BTM_SEC_LINK_KEY_KNOWN | BTM_SEC_LINK_KEY_AUTHED | BTM_SEC_IN_USE);
  p_dev->security_required = 0;
  p_dev->hci_handle = HCI_INVALID_HANDLE;
  p_dev->sec_state = BTM_SEC_STATE_IDLE;
  p_dev->link_refused = FALSE;
  p_dev->enc_key_size = 0;
  p_dev->enc_key_size_pending = FALSE;
  // An authentication the link took with it no longer holds another
  // peer's exchange.
  btm_sec_serve_held_io();
}

void btm_sec_connect_after_reject_timeout(tGKI_TIMER_ENTRY* p_tle) {
  BTM_TRACE_EVENT("btm_sec_connect_after_reject_timeout()");
  tBTM_SEC_DEV_REC* p_dev = btm_cb.sec.p_collided_dev_rec;
  // Cleared before the new attempt, so that a collision met during it can store its own record.
  btm_cb.sec.p_collided_dev_rec = nullptr;
  p_tle->param = 0;
  if (p_dev == nullptr) return;
  if (btm_sec_dd_create_conn(p_dev) != BTM_CMD_STARTED) {
    BTM_TRACE_WARNING("Security Manager: btm_sec_connect_after_reject_timeout: failed to start connection");
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
    auth_complete_cb(p_dev, 7);
  }
}
