// Decoders not written yet: they print nothing. Each is removed from
// here when its real decoder lands.
#include "trace/trace_api.h"

void RPC_DispObxMsg(const BT_HDR*, UINT8) {}
