// Call-outs of the audio gateway, implemented by the adaptation layer.
#pragma once

#include "platform/gki/gki.h"

#define BTA_AG_CO_AUD_STATE_OFF 0
#define BTA_AG_CO_AUD_STATE_OFF_XFER 1
#define BTA_AG_CO_AUD_STATE_ON 2
#define BTA_AG_CO_AUD_STATE_SETUP 3

void bta_ag_co_init();
void bta_ag_co_data_open(UINT16 handle, UINT8 service_id);
void bta_ag_co_data_close(UINT16 handle);
void bta_ag_co_tx_write(UINT16 handle, const UINT8* p_data, UINT16 len);
void bta_ag_co_audio_state(UINT16 handle, UINT8 app_id, UINT8 state);

// Where the adaptation layer's glue (or a test) takes the call-outs; with
// no hooks set they are logged and dropped.
struct tBTA_AG_CO_HOOKS {
  void (*init)();
  void (*data_open)(UINT16 handle, UINT8 service_id);
  void (*data_close)(UINT16 handle);
  void (*tx_write)(UINT16 handle, const UINT8* p_data, UINT16 len);
  void (*audio_state)(UINT16 handle, UINT8 app_id, UINT8 state);
};
void bta_ag_co_set_hooks(const tBTA_AG_CO_HOOKS* p_hooks);
