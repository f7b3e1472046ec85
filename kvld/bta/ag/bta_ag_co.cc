#include "bta/ag/bta_ag_co.h"

#include "platform/log/kvl_trace.h"

namespace {
const tBTA_AG_CO_HOOKS* g_hooks = nullptr;
}

void bta_ag_co_set_hooks(const tBTA_AG_CO_HOOKS* p_hooks) { g_hooks = p_hooks; }

void bta_ag_co_init() {
  if (g_hooks && g_hooks->init) g_hooks->init();
}
void bta_ag_co_data_open(UINT16 handle, UINT8 service_id) {
  APPL_TRACE_DEBUG("bta_ag_co_data_open handle:%d service:%d", handle, service_id);
  if (g_hooks && g_hooks->data_open) g_hooks->data_open(handle, service_id);
}
void bta_ag_co_data_close(UINT16 handle) {
  APPL_TRACE_DEBUG("bta_ag_co_data_close handle:%d", handle);
  if (g_hooks && g_hooks->data_close) g_hooks->data_close(handle);
}
void bta_ag_co_tx_write(UINT16 handle, const UINT8* p_data, UINT16 len) {
  if (g_hooks && g_hooks->tx_write) g_hooks->tx_write(handle, p_data, len);
  else APPL_TRACE_DEBUG("bta_ag_co_tx_write handle:%d len:%d dropped", handle, len);
}
void bta_ag_co_audio_state(UINT16 handle, UINT8 app_id, UINT8 state) {
  APPL_TRACE_DEBUG("bta_ag_co_audio_state handle:%d app:%d state:%d", handle, app_id, state);
  if (g_hooks && g_hooks->audio_state) g_hooks->audio_state(handle, app_id, state);
}
