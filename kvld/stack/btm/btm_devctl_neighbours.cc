// Recording stand-ins of the device-manager parts and L2CAP calls that the
// local-device work makes, until those parts land (each deletes its lines).
#include "stack/btm/btm_devctl_neighbours.h"
#include "stack/btm/btm_int.h"

#include "stack/btu/stack_call_record.h"

void btm_sec_init(UINT8 sec_mode) {
  btm_cb.sec.security_mode = sec_mode;
  stack_call_record("btm_sec_init " + rec_u(sec_mode));
}
void btm_amp_init() { stack_call_record("btm_amp_init"); }
void btm_sec_dev_reset() { stack_call_record("btm_sec_dev_reset"); }
UINT8 BTM_SetPinType(UINT8 pin_type, const UINT8*, UINT8 pin_code_len) {
  stack_call_record("BTM_SetPinType " + rec_u(pin_type) + " " + rec_u(pin_code_len));
  return 0;
}
void l2cu_device_reset() { stack_call_record("l2cu_device_reset"); }
void l2c_link_processs_num_bufs(UINT16 num) { stack_call_record("l2c_link_processs_num_bufs " + rec_u(num)); }
void l2cu_set_non_flushable_pbf(BOOLEAN s) { stack_call_record("l2cu_set_non_flushable_pbf " + rec_u(s)); }
