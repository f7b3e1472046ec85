// A2DP's control block and the source or sink service record.
#include <cstring>

#include "stack/a2d/a2d_api.h"
#include "stack/sdp/sdp_api.h"

tA2D_CB a2d_cb;

void A2D_Init() {
  a2d_cb = tA2D_CB{};
  a2d_cb.trace_level = 2;
  a2d_cb.avdt_sdp_ver = 0x0102;
}

void a2d_set_avdt_sdp_ver(uint16_t ver) { a2d_cb.avdt_sdp_ver = ver; }

uint8_t A2D_SetTraceLevel(uint8_t level) {
  if (level != 0xFF) a2d_cb.trace_level = level;
  return a2d_cb.trace_level;
}

uint8_t A2D_AddRecord(uint16_t service_uuid, const char* service_name, const char* provider_text,
                      uint16_t features, uint32_t sdp_handle) {
  if ((service_uuid != A2D_UUID_AUDIO_SOURCE && service_uuid != A2D_UUID_AUDIO_SINK) || sdp_handle == 0)
    return A2D_INVALID_PARAMS;
  bool ok = SDP_AddServiceClassIdList(sdp_handle, 1, &service_uuid);
  tSDP_PROTO_ELEMENT proto[2] = {};
  proto[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  proto[0].param_count = 1;
  proto[0].params[0] = 0x0019;  // AVDTP's PSM
  proto[1].proto_uuid = A2D_UUID_PROTOCOL_AVDTP;
  proto[1].param_count = 1;
  proto[1].params[0] = a2d_cb.avdt_sdp_ver;
  ok = SDP_AddProtocolList(sdp_handle, 2, proto) && ok;
  ok = SDP_AddProfileDescriptorList(sdp_handle, A2D_UUID_ADV_AUDIO_DISTRIBUTION, 0x0102) && ok;
  if (features != 0) {
    uint8_t f[2] = {uint8_t(features >> 8), uint8_t(features)};
    ok = SDP_AddAttribute(sdp_handle, A2D_ATTR_SUPPORTED_FEATURES, UINT_DESC_TYPE, 2, f) && ok;
  }
  if (provider_text)
    ok = SDP_AddAttribute(sdp_handle, 0x0102, TEXT_STR_DESC_TYPE, uint32_t(std::strlen(provider_text) + 1),
                          reinterpret_cast<const uint8_t*>(provider_text)) && ok;
  if (service_name)
    ok = SDP_AddAttribute(sdp_handle, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, uint32_t(std::strlen(service_name) + 1),
                          reinterpret_cast<const uint8_t*>(service_name)) && ok;
  uint16_t browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  ok = SDP_AddUuidSequence(sdp_handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse) && ok;
  return ok ? A2D_SUCCESS : A2D_FAIL;
}
