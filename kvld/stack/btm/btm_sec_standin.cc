// Until the device records, ACL links, inquiry and bring-up of the device
// manager and L2CAP land: the device-record table the security manager
// works on, and recording stand-ins (stack_call_record.h) of what it
// calls in the other parts. Each owner that lands deletes its lines.
#include <cstring>

#include "stack/btm/btm_sec_int.h"
#include "stack/btm/btm_sec_standin.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcimsgs.h"

#include <string>

tBTM_SEC_STANDIN btm_sec_standin;

// Device records.

tBTM_SEC_DEV_REC* btm_find_dev(const BD_ADDR bd_addr) {
  if (bd_addr == nullptr) return nullptr;
  for (auto& d : btm_sec_cb.sec_dev_rec)
    if ((d.sec_flags & BTM_SEC_IN_USE_FLAG) && !std::memcmp(d.bd_addr, bd_addr, BD_ADDR_LEN)) return &d;
  return nullptr;
}

tBTM_SEC_DEV_REC* btm_find_dev_by_handle(UINT16 handle) {
  for (auto& d : btm_sec_cb.sec_dev_rec)
    if ((d.sec_flags & BTM_SEC_IN_USE_FLAG) && d.hci_handle == handle) return &d;
  return nullptr;
}

tBTM_SEC_DEV_REC* btm_sec_find_dev_by_sec_state(UINT8 state) {
  for (auto& d : btm_sec_cb.sec_dev_rec)
    if ((d.sec_flags & BTM_SEC_IN_USE_FLAG) && d.sec_state == state) return &d;
  return nullptr;
}

tBTM_SEC_DEV_REC* btm_sec_alloc_dev(const BD_ADDR bd_addr) {
  tBTM_SEC_DEV_REC* p = nullptr;
  for (auto& d : btm_sec_cb.sec_dev_rec)
    if (!(d.sec_flags & BTM_SEC_IN_USE_FLAG)) {
      p = &d;
      break;
    }
  auto busy = [](const tBTM_SEC_DEV_REC& d) { return d.hci_handle != HCI_INVALID_HANDLE || d.p_callback; };
  for (int pass = 0; p == nullptr && pass < 2; ++pass)
    for (auto& d : btm_sec_cb.sec_dev_rec) {
      if (busy(d) || (pass == 0 && (d.sec_flags & BTM_SEC_LINK_KEY_KNOWN))) continue;
      if (p == nullptr || d.timestamp < p->timestamp) p = &d;
    }
  if (p == nullptr) p = &btm_sec_cb.sec_dev_rec[0];
  std::memset(p, 0, sizeof(*p));
  p->sec_flags = BTM_SEC_IN_USE_FLAG;
  DEV_CLASS dc;
  const UINT8* conn = btm_connecting_bda(dc);
  if (btm_inq_class_of(bd_addr, dc) || (conn && !std::memcmp(conn, bd_addr, BD_ADDR_LEN)))
    std::memcpy(p->dev_class, dc, DEV_CLASS_LEN);
  std::memcpy(p->bd_addr, bd_addr, BD_ADDR_LEN);
  p->hci_handle = HCI_INVALID_HANDLE;
  p->timestamp = btm_sec_cb.dev_rec_count++;
  return p;
}

tBTM_SEC_DEV_REC* btm_find_or_alloc_dev(const BD_ADDR bd_addr) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  BTM_TRACE_EVENT("btm_find_or_alloc_dev() found");
  return p ? p : btm_sec_alloc_dev(bd_addr);
}

BOOLEAN btm_sec_are_all_trusted(const UINT32* p_mask) {
  for (int i = 0; i < BTM_SEC_SERVICE_ARRAY_SIZE; ++i)
    if (p_mask[i] != 0xFFFFFFFFu) return FALSE;
  return TRUE;
}

void btm_sec_clear_amp_keys(tBTM_SEC_DEV_REC* p_dev) {
  BTM_TRACE_DEBUG("btm_sec_clear_amp_keys: Clearing AMP Keys");
  std::memset(p_dev->amp_keys[1], 0, BTM_AMP_KEY_LEN);
  std::memset(p_dev->amp_keys[2], 0, BTM_AMP_KEY_LEN);
}

void btm_sec_reset_all_states() {
  for (auto& d : btm_sec_cb.sec_dev_rec) d.sec_state = BTM_SEC_STATE_IDLE;
}

// Local device (bring-up).

BOOLEAN btm_dev_is_up() { return btm_sec_standin.dev_up; }
BOOLEAN btm_dev_is_up_past_reset() { return btm_sec_standin.dev_up; }
const UINT8* btm_local_features() { return btm_sec_standin.local_features; }
UINT8 btm_local_hci_version() { return btm_sec_standin.hci_version; }
const UINT8* btm_local_bd_addr() { return btm_sec_standin.local_bd_addr; }
const UINT8* btm_local_dev_class() { return btm_sec_standin.local_dev_class; }
const char* btm_local_name() { return btm_sec_standin.local_name; }

tBTM_STATUS BTM_DeleteStoredLinkKey(const BD_ADDR bd_addr, tBTM_CMPL_CB*) {
  stack_call_record("BTM_DeleteStoredLinkKey " + rec_addr(bd_addr));
  return tBTM_STATUS(stack_call_result("BTM_DeleteStoredLinkKey", BTM_SUCCESS));
}

// ACL links and paging.

const UINT8* btm_connecting_bda(DEV_CLASS dc_out) {
  std::memcpy(dc_out, btm_sec_standin.connecting_dc, DEV_CLASS_LEN);
  return btm_sec_standin.connecting_bda;
}

void btm_set_connecting_bda(const BD_ADDR bda, const DEV_CLASS dc) {
  std::memcpy(btm_sec_standin.connecting_bda, bda, BD_ADDR_LEN);
  std::memcpy(btm_sec_standin.connecting_dc, dc, DEV_CLASS_LEN);
}

void btm_acl_resubmit_page() { stack_call_record("btm_acl_resubmit_page"); }

void btm_acl_created(const BD_ADDR bda, const DEV_CLASS, const UINT8*, UINT16 hci_handle, UINT8 link_role) {
  stack_call_record("btm_acl_created " + rec_addr(bda) + " " + rec_u(hci_handle) + " " + rec_u(link_role));
}

BOOLEAN btm_acl_link_exists(const BD_ADDR bda) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bda);
  return p && p->hci_handle != HCI_INVALID_HANDLE;
}

void btm_acl_set_packet_types_default(const BD_ADDR bda) {
  stack_call_record("btm_acl_set_packet_types_default " + rec_addr(bda));
}

void btm_acl_update_busy_level(UINT8 event) { stack_call_record("btm_acl_update_busy_level " + rec_u(event)); }

void btm_acl_set_disc_reason(UINT8 reason) { btm_sec_standin.disc_reason = reason; }

tBTM_STATUS BTM_ReadRemoteDeviceName(const BD_ADDR remote_bda, tBTM_CMPL_CB*) {
  stack_call_record("BTM_ReadRemoteDeviceName " + rec_addr(remote_bda));
  return tBTM_STATUS(stack_call_result("BTM_ReadRemoteDeviceName", BTM_CMD_STARTED));
}

tBTM_STATUS btm_initiate_rem_name(const BD_ADDR remote_bda, UINT8 origin, UINT32, tBTM_CMPL_CB*) {
  stack_call_record("btm_initiate_rem_name " + rec_addr(remote_bda) + " " + rec_u(origin));
  return tBTM_STATUS(stack_call_result("btm_initiate_rem_name", BTM_CMD_STARTED));
}

// Inquiry.

void btm_inq_clear_ssp() {}
void btm_inq_stop_on_ssp() { stack_call_record("btm_inq_stop_on_ssp"); }
BOOLEAN btm_inq_class_of(const BD_ADDR, DEV_CLASS) { return FALSE; }

// L2CAP.

BOOLEAN btm_sec_l2cap_link_hci_conn_req(const BD_ADDR bda) {
  stack_call_record("l2c_link_hci_conn_req " + rec_addr(bda));
  return BOOLEAN(stack_call_result("l2c_link_hci_conn_req", 1));
}

BOOLEAN l2cu_allocate_lcb_for_bonding(const BD_ADDR bda) {
  stack_call_record("l2cu_allocate_lcb " + rec_addr(bda) + " 1");
  return BOOLEAN(stack_call_result("l2cu_allocate_lcb", 1));
}

BOOLEAN l2cu_create_conn_for_bonding(const BD_ADDR bda) {
  stack_call_record("l2cu_create_conn " + rec_addr(bda));
  return BOOLEAN(stack_call_result("l2cu_create_conn", 1));
}

void l2cu_release_lcb_of(const BD_ADDR bda) { stack_call_record("l2cu_release_lcb " + rec_addr(bda)); }

void l2cu_update_lcb_4_bonding(const BD_ADDR bda, BOOLEAN is_bonding) {
  stack_call_record("l2cu_update_lcb_4_bonding " + rec_addr(bda) + " " + rec_u(is_bonding));
}

void l2cu_resubmit_pending_sec_req(const BD_ADDR bda) {
  stack_call_record("l2cu_resubmit_pending_sec_req " + rec_addr(bda));
}

void l2cu_start_post_bond_timer(UINT16 handle) { stack_call_record("l2cu_start_post_bond_timer " + rec_u(handle)); }

// AMP manager: the key itself is never recorded.
void amp_sec_get_new_gamp(const BD_ADDR bda, const UINT8*, UINT8*) {
  stack_call_record("amp_sec_get_new_gamp " + rec_addr(bda));
}
