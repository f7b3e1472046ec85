// Recording stand-ins of the AMP and L2CAP calls that the local-device work
// makes, until those parts land (each deletes its lines).
#include "stack/btm/btm_devctl_neighbours.h"
#include "stack/btm/btm_int.h"

#include "stack/btu/stack_call_record.h"

void btm_amp_init() { stack_call_record("btm_amp_init"); }
void l2cu_device_reset() { stack_call_record("l2cu_device_reset"); }
void l2c_link_processs_num_bufs(UINT16 num) { stack_call_record("l2c_link_processs_num_bufs " + rec_u(num)); }
void l2cu_set_non_flushable_pbf(BOOLEAN s) { stack_call_record("l2cu_set_non_flushable_pbf " + rec_u(s)); }
