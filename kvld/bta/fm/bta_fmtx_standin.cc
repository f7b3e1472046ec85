// Stand-ins of the FM transmitter glue: they only record that they were
// started and stopped.
#include "bta/fm/bta_fm.h"

#include "stack/btu/stack_call_record.h"

void bta_fmtx_rcv_intrp_cback(UINT8, UINT8*) {}

void btapp_fmtx_init() {
  stack_call_record("btapp_fmtx_init");
}
void btapp_fmtx_disable() {
  stack_call_record("btapp_fmtx_disable");
}
