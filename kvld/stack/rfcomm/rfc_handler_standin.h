// Stand-ins of the multiplexer-command handlers (see the .cc).
#pragma once

#include "stack/rfcomm/rfc_int.h"

struct RfcHandlerCall {
  const char* name;
  tRFC_MCB* p_mcb;
  BOOLEAN is_command;
  unsigned count;
};
extern RfcHandlerCall rfc_last_handler_call;
