// Placeholder: the adaptation layer's task 5 (phonebook worker), until
// its glue exists. Tasks 3 and 4 are the A2DP audio path's.
#include "platform/kvl_boot_deps.h"
#include "platform/placeholders/placeholder_task.h"

void pbs_sql_task(UINT32) { placeholder_task_loop("PBS"); }
