// Until L2CAP and the AMP manager land: recording stand-ins
// (stack_call_record.h) of what the security manager calls in them. The
// link stand-ins accept an incoming connection and page for a bonding as
// L2CAP does, so that links come up. Each owner that lands deletes its
// lines.
#include <string>

#include "stack/btm/btm_sec_int.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcimsgs.h"

BOOLEAN l2c_link_hci_conn_req(const BD_ADDR bda) {
  stack_call_record("l2c_link_hci_conn_req " + rec_addr(bda));
  if (!stack_call_result("l2c_link_hci_conn_req", 1)) return FALSE;
  btsnd_hcic_accept_conn(bda, HCI_ROLE_SLAVE);
  return TRUE;
}

BOOLEAN l2cu_allocate_lcb_for_bonding(const BD_ADDR bda) {
  stack_call_record("l2cu_allocate_lcb " + rec_addr(bda) + " 1");
  return BOOLEAN(stack_call_result("l2cu_allocate_lcb", 1));
}

BOOLEAN l2cu_create_conn_for_bonding(const BD_ADDR bda) {
  stack_call_record("l2cu_create_conn " + rec_addr(bda));
  if (!stack_call_result("l2cu_create_conn", 1)) return FALSE;
  return btsnd_hcic_create_conn(bda, btm_cb.devcb.supported_pkt_types, 1, 0, 0, 1);
}

void l2cu_release_lcb_of(const BD_ADDR bda) { stack_call_record("l2cu_release_lcb " + rec_addr(bda)); }

void l2cu_update_lcb_4_bonding(const BD_ADDR bda, BOOLEAN is_bonding) {
  stack_call_record("l2cu_update_lcb_4_bonding " + rec_addr(bda) + " " + rec_u(is_bonding));
}

void l2cu_start_post_bond_timer(UINT16 handle) { stack_call_record("l2cu_start_post_bond_timer " + rec_u(handle)); }

// The key itself is never recorded.
void amp_sec_get_new_gamp(const BD_ADDR bda, const UINT8*, UINT8*) {
  stack_call_record("amp_sec_get_new_gamp " + rec_addr(bda));
}
