// The FM receiver's glue in the application task: its start and stop and
// its mail handler. RDS pieces (operation 32) are freed here until the
// RDS decoder takes them.
#include "bta/fm/bta_fm.h"
#include "bta/fm/bta_fm_api.h"

#include "platform/log/kvl_trace.h"
#include "stack/btu/stack_call_record.h"

void btapp_fm_init() {
  stack_call_record("btapp_fm_init");
}

void btapp_fm_disable() {
  stack_call_record("btapp_fm_disable");
}

UINT8 BTAPP_FmHandleEvents(BT_HDR* p_msg) {
  stack_call_record("BTAPP_FmHandleEvents");
  if (p_msg->layer_specific == 32) {
    GKI_freebuf(p_msg);
    return 0;
  }
  APPL_TRACE_WARNING("BTAPP_FmHandleEvents( layer_specific: 0x%x ) NOT handled!", p_msg->layer_specific);
  return 1;
}
