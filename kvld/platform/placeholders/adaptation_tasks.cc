// Placeholder: the adaptation layer's tasks 3 to 5 (A2DP encoder, audio
// source reader, phonebook worker), until their glue exists.
#include "platform/kvl_boot_deps.h"
#include "platform/placeholders/placeholder_task.h"

void sbc_encode_task(UINT32) { placeholder_task_loop("SBC"); }
void av_src_read_task(UINT32) { placeholder_task_loop("AVR"); }
void pbs_sql_task(UINT32) { placeholder_task_loop("PBS"); }
