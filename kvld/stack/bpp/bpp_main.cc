// The printing engine's start-up and trace level.
#include "platform/log/kvl_trace.h"
#include "platform/log/layer_trace_setters.h"
#include "stack/bpp/bpp_soap.h"

namespace {
UINT8 bpp_trace_level = 2;
}

void BPP_Init() { bpp_trace_level = 2; }

UINT8 BPP_SetTraceLevel(UINT8 level) {
  if (level != BT_TRACE_LEVEL_QUERY) bpp_trace_level = level;
  return bpp_trace_level;
}

UINT8 bpp_get_trace_level() { return bpp_trace_level; }
