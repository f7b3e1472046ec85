// Placeholder: the trace levels of protocol layers that are not built
// yet. Each layer that lands brings its own setter and deletes its line
// here (and this file once empty).
#include "platform/log/kvl_trace.h"
#include "platform/log/layer_trace_setters.h"

namespace {
UINT8 keep(UINT8& level, UINT8 new_level) {
  if (new_level != BT_TRACE_LEVEL_QUERY) level = new_level;
  return level;
}
UINT8
      bip_level = BT_TRACE_LEVEL_DEFAULT;
}  // namespace

UINT8 BIP_SetTraceLevel(UINT8 l) { return keep(bip_level, l); }
