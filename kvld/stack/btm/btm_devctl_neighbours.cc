// Recording stand-ins of the device-manager parts and L2CAP calls that the
// local-device work makes, until those parts land (each deletes its lines).
#include "stack/btm/btm_devctl_neighbours.h"

#include "stack/btu/stack_call_record.h"

void btm_inq_db_init() { stack_call_record("btm_inq_db_init"); }
void btm_acl_init() { stack_call_record("btm_acl_init"); }
void btm_sec_init(UINT8 sec_mode) { stack_call_record("btm_sec_init " + rec_u(sec_mode)); }
void btm_sco_init() { stack_call_record("btm_sco_init"); }
void btm_amp_init() { stack_call_record("btm_amp_init"); }
void btm_inq_db_reset() { stack_call_record("btm_inq_db_reset"); }
void btm_discovery_db_reset() { stack_call_record("btm_discovery_db_reset"); }
void btm_acl_report_all_down(UINT8 reason) { stack_call_record("btm_acl_report_all_down " + rec_u(reason)); }
void btm_sec_reset_all_states() { stack_call_record("btm_sec_reset_all_states"); }
void btm_inq_restore_scan_defaults() { stack_call_record("btm_inq_restore_scan_defaults"); }
void btm_pm_reset() { stack_call_record("btm_pm_reset"); }
void btm_sec_dev_reset() { stack_call_record("btm_sec_dev_reset"); }
void btm_fail_link_requests(UINT8 status) { stack_call_record("btm_fail_link_requests " + rec_u(status)); }
UINT8 BTM_SetInquiryMode(UINT8 mode) {
  stack_call_record("BTM_SetInquiryMode " + rec_u(mode));
  return 0;
}
UINT8 BTM_SetPinType(UINT8 pin_type, const UINT8*, UINT8 pin_code_len) {
  stack_call_record("BTM_SetPinType " + rec_u(pin_type) + " " + rec_u(pin_code_len));
  return 0;
}
void btm_set_default_link_policy_bits(UINT16 set_mask, UINT16 clear_mask) {
  stack_call_record("btm_set_default_link_policy_bits " + rec_u(set_mask) + " " + rec_u(clear_mask));
}
void btm_sco_set_esco_supported(BOOLEAN supported) {
  stack_call_record("btm_sco_set_esco_supported " + rec_u(supported));
}
void l2cu_device_reset() { stack_call_record("l2cu_device_reset"); }
void l2c_link_processs_num_bufs(UINT16 num) { stack_call_record("l2c_link_processs_num_bufs " + rec_u(num)); }
void l2cu_set_non_flushable_pbf(BOOLEAN s) { stack_call_record("l2cu_set_non_flushable_pbf " + rec_u(s)); }
