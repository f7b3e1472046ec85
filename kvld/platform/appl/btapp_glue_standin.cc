// Recording stand-ins of the adaptation layer's per-profile glue until it
// lands: each records its call (stack_call_record.h); mail handlers let
// the task free the message.
#include "platform/appl/btapp_glue.h"

#include "stack/btu/stack_call_record.h"

#define GLUE_STANDIN(fn) \
  void fn() { stack_call_record(#fn); }
#define MAIL_STANDIN(fn)                                   \
  UINT8 fn(BT_HDR* p_msg) {                                \
    stack_call_record(#fn " " + rec_u(p_msg->event));      \
    return 1;                                              \
  }

