#include "bta/dm/bta_dm_glue.h"

#include "bta/dm/bta_dm_int.h"
#include "platform/appl/qse_appl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btu/stack_call_record.h"

void bta_dm_glue_register() {
  bta_dm_cb = tBTA_DM_CB{};  // start-up: the timer service's list is new
  bta_dm_stack_released = FALSE;
  bta_sys_register(BTA_ID_DM, &bta_dm_reg);
  bta_sys_register(BTA_ID_DM_SEARCH, &bta_dm_search_reg);
}

