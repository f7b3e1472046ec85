// A2DP's control block and the source or sink service record.
#include <cstring>

#include "stack/a2d/a2d_api.h"
#include "platform/log/kvl_trace.h"
#include "stack/sdp/sdp_api.h"

#define A2D_TRACE(sev, ...)                                   \
  do {                                                        \
    if (BT_TRACE_ENABLED(a2d_cb.trace_level, (sev)))          \
      LogMsg(TRACE_WORD(0x21, 0, (sev)), __VA_ARGS__);        \
  } while (0)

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

namespace {

// A text attribute: pointer and length (the low 12 bits of its length and type).
void a2d_text(tSDP_DISC_REC* p_rec, uint16_t attr, const char** pp, uint16_t* p_len) {
  tSDP_DISC_ATTRIBUTE* p_attr = SDP_FindAttributeInRec(p_rec, attr);
  if (!p_attr) return;
  *pp = reinterpret_cast<const char*>(sdp_disc_attr_bytes(p_attr));
  *p_len = SDP_DISC_ATTR_LEN(p_attr->attr_len_type);
}

}  // namespace

uint8_t A2D_FindService(uint16_t service_uuid, const BD_ADDR bd_addr, const tA2D_SDP_DB_PARAMS* p_db,
                        tA2D_FIND_CBACK p_cback) {
  A2D_TRACE(TRACE_TYPE_API, "A2D_FindService uuid: %x", service_uuid);
  if ((service_uuid != A2D_UUID_AUDIO_SOURCE && service_uuid != A2D_UUID_AUDIO_SINK) || !p_db || !p_db->p_db ||
      !p_cback || !bd_addr)
    return A2D_INVALID_PARAMS;
  if (a2d_cb.service_uuid) return A2D_BUSY;
  static constexpr uint16_t a2d_attr_list[] = {ATTR_ID_SERVICE_CLASS_ID_LIST, ATTR_ID_BT_PROFILE_DESC_LIST,
                                               A2D_ATTR_SUPPORTED_FEATURES,   ATTR_ID_SERVICE_NAME,
                                               ATTR_ID_PROTOCOL_DESC_LIST,    0x0102 /* provider name */};
  const uint16_t* attrs = p_db->p_attrs;
  uint16_t num_attr = p_db->num_attr;
  if (!attrs || num_attr == 0) {
    attrs = a2d_attr_list;
    num_attr = uint16_t(sizeof(a2d_attr_list) / sizeof(a2d_attr_list[0]));
  }
  tSDP_UUID_VALUE uuid{};
  uuid.len = 2;
  uuid.uu.uuid16 = service_uuid;
  if (!SDP_InitDiscoveryDb(p_db->p_db, p_db->db_len, 1, &uuid, num_attr, attrs)) return A2D_FAIL;
  a2d_cb.service_uuid = service_uuid;
  a2d_cb.p_cback = p_cback;
  a2d_cb.p_db = p_db->p_db;
  if (!SDP_ServiceSearchAttributeRequest(bd_addr, p_db->p_db, a2d_sdp_cback)) {
    a2d_cb.service_uuid = 0;
    return A2D_FAIL;
  }
  return A2D_SUCCESS;
}

void a2d_sdp_cback(uint16_t status) {
  A2D_TRACE(TRACE_TYPE_API, "a2d_sdp_cback status: %d", status);
  tA2D_SERVICE service;
  bool found = false;
  tSDP_DISC_REC* p_rec = status == SDP_SUCCESS && a2d_cb.p_db ? SDP_FindServiceInDb(a2d_cb.p_db, a2d_cb.service_uuid, nullptr)
                                                              : nullptr;
  if (p_rec) {
    found = true;
    a2d_text(p_rec, ATTR_ID_SERVICE_NAME, &service.p_service_name, &service.service_len);
    a2d_text(p_rec, 0x0102, &service.p_provider_name, &service.provider_len);
    if (tSDP_DISC_ATTRIBUTE* p_attr = SDP_FindAttributeInRec(p_rec, A2D_ATTR_SUPPORTED_FEATURES))
      service.features = p_attr->attr_val.u16;
    tSDP_PROTO_ELEMENT elem{};
    if (SDP_FindProtocolListElemInRec(p_rec, A2D_UUID_PROTOCOL_AVDTP, &elem)) {
      service.avdt_version = elem.params[0];
      A2D_TRACE(TRACE_TYPE_DEBUG, "avdt_version: 0x%x", service.avdt_version);
    }
  }
  // The search is over before the callback, which may start another.
  tA2D_FIND_CBACK cb = a2d_cb.p_cback;
  a2d_cb.service_uuid = 0;
  a2d_cb.p_cback = nullptr;
  a2d_cb.p_db = nullptr;
  if (cb) cb(found, &service);
}
