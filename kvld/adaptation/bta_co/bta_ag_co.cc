// The audio gateway's call-outs as the adaptation layer answers them: the
// voice setting and the PCM set-up when the module is enabled, and the
// peer's AT bytes mailed to the application task.
#include <cstring>

#include "adaptation/btapp/btapp_ag.h"
#include "platform/android/android_log.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_appl_cfg.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_devctl.h"

#define CO_TAG "BTA_AG_CO: "

namespace {

constexpr UINT16 kScoPcmOpcode = 0xFC1C;
constexpr UINT16 kPcmConfigOpcode = 0xFC1E;

void log_five(const char* name, const UINT8* p) {
  __android_log_print(ANDROID_LOG_INFO, CO_TAG, "bta_ag_co_init: %s(%p) = {%d, %d, %d, %d, %d}", name,
                      static_cast<const void*>(p), p[0], p[1], p[2], p[3], p[4]);
}

void co_init() {
  __android_log_print(ANDROID_LOG_INFO, CO_TAG, "bta_ag_co_init: ag_voice_settings = %d",
                      qse_appl_cfg.voice_settings);
  BTM_WriteVoiceSettings(qse_appl_cfg.voice_settings);
  log_five("ag_vsc_sco_pcm", qse_appl_cfg.sco_pcm_params);
  BTM_VendorSpecificCommand(kScoPcmOpcode, 5, qse_appl_cfg.sco_pcm_params, nullptr);
  log_five("ag_vsc_pcm_config", qse_appl_cfg.pcm_config);
  BTM_VendorSpecificCommand(kPcmConfigOpcode, 5, qse_appl_cfg.pcm_config, nullptr);
}

void co_data_open(UINT16 handle, UINT8 service_id) {
  APPL_TRACE_DEBUG("bta_ag_co_data_open: handle %d service %d", handle, service_id);
}

void co_data_close(UINT16 handle) { APPL_TRACE_DEBUG("bta_ag_co_data_close: handle %d", handle); }

// Every piece of the peer's RFCOMM data goes to the application task as
// mail: handle, application id 0xFF, a spare byte, the count, the bytes.
void co_tx_write(UINT16 handle, const UINT8* p_data, UINT16 len) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + len + 15)));
  if (p == nullptr) {
    APPL_TRACE_WARNING("bta_ag_co_tx_write( handle: %d, len: %d ) NO GKI BUFFER!", handle, len);
    return;
  }
  *p = BT_HDR{BTAPP_AG_MAIL_EVT, UINT16(len + 7), 0, BTAPP_AG_AT_DATA_EVT};
  kvl::ByteWriter(reinterpret_cast<UINT8*>(p + 1), size_t(len) + 15)
      .u16le(handle)
      .u8(0xFF)
      .u8(0)
      .u16le(len)
      .bytes(p_data, len)
      .u8(0);
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
}

void co_audio_state(UINT16 handle, UINT8 app_id, UINT8 state) {
  static const char* const kNames[] = {"Closed", "Closed (XFERRING)", "Opened", "Setup"};
  APPL_TRACE_DEBUG("bta_ag_co_audio_state: handle %d app %d state %s", handle, app_id,
                   state < 4 ? kNames[state] : "unknown");
}

}  // namespace

const tBTA_AG_CO_HOOKS btapp_ag_co_hooks = {co_init, co_data_open, co_data_close, co_tx_write, co_audio_state};
