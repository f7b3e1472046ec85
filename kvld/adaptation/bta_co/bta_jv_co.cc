// The JV module's data call-out. The Java socket layer takes its data
// through the data-indication events, never through this call-out, so
// data of a socket that asked for it is counted and dropped.
#include "bta/jv/bta_jv_api.h"
#include "platform/log/kvl_trace.h"

void bta_jv_co_rfc_data(UINT32 handle, const UINT8*, UINT16 len) {
  APPL_TRACE_DEBUG("bta_jv_co_rfc_data handle:0x%x len:%d (not taken)", unsigned(handle), len);
}
