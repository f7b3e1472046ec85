// Stand-ins of the layers above L2CAP that the stack task dispatches
// messages and timers to, and of the module framework's entry points.
// Each records its call (stack_call_record.h); a message handed over is
// freed where its layer would own it. Each layer that lands deletes its
// lines here.
#include "platform/log/kvl_trace.h"
#include "stack/btu/btu_neighbours.h"
#include "stack/btu/stack_call_record.h"

#include <string>

void bip_proc_btu_event(BT_HDR* p_msg) { stack_call_record("bip_proc_btu_event " + rec_u(p_msg->event)); }
