// Module 2 of the device manager (search and discovery): registered so
// that its messages are dispatched; it answers none of them yet.
#include "bta/dm/bta_dm_int.h"
#include "platform/log/kvl_trace.h"

BOOLEAN bta_dm_search_sm_execute(BT_HDR* p_msg) {
  APPL_TRACE_WARNING("bta_dm_search_sm_execute: event:0x%x not handled", p_msg->event);
  return TRUE;
}

const tBTA_SYS_REG bta_dm_search_reg = {bta_dm_search_sm_execute, nullptr};
