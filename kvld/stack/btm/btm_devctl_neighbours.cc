// Recording stand-ins of the AMP calls that the local-device work
// makes, until those parts land (each deletes its lines).
#include "stack/btm/btm_devctl_neighbours.h"
#include "stack/btm/btm_int.h"

#include "stack/btu/stack_call_record.h"

void btm_amp_init() { stack_call_record("btm_amp_init"); }
