// AVRCP's service record: target (0x110C) or controller (0x110E).
#include <cstring>
#include <utility>

#include "stack/avrc/avrc_api.h"
#include "stack/sdp/sdp_api.h"

// Fills an SDP record that the caller has already created with the attributes of an AVRCP target
// or controller, one after another, and folds the results into one status.
#define AVRC_ATTR_SUPPORTED_FEATURES 0x0311
#define AVRC_UUID_PROTOCOL_AVCTP 0x0017
#define AVRC_AVCTP_PSM 0x0017
#define AVRC_AVCTP_VERSION 0x0100
#define AVRC_REV_1_0 0x0100

UINT16 AVRC_AddRecord(UINT16 service_uuid, const char* p_service_name, const char* p_provider_name, UINT16 categories,
                      UINT32 sdp_handle) {
  if (service_uuid != UUID_SERVCLASS_AV_REM_CTRL_TARGET && service_uuid != UUID_SERVCLASS_AV_REMOTE_CONTROL)
    return AVRC_BAD_PARAM;
  bool ok = SDP_AddServiceClassIdList(sdp_handle, 1, &service_uuid);
  tSDP_PROTO_ELEMENT proto[2] = {};
  proto[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  proto[0].param_count = 1;
  proto[0].params[0] = AVRC_AVCTP_PSM;
  proto[1].proto_uuid = AVRC_UUID_PROTOCOL_AVCTP;
  proto[1].param_count = 1;
  proto[1].params[0] = AVRC_AVCTP_VERSION;
  // The call stands left of && so that it runs even after an earlier step has failed; attributes
  // already added stay in the record when the result is AVRC_FAIL.
  ok = SDP_AddProtocolList(sdp_handle, 2, proto) && ok;
  ok = SDP_AddProfileDescriptorList(sdp_handle, UUID_SERVCLASS_AV_REMOTE_CONTROL, AVRC_REV_1_0) && ok;
  // Written high byte first, as SDP wants it: categories 0x0102 gives the bytes 01 02.
  UINT8 f[2] = {UINT8(categories >> 8), UINT8(categories)};
  ok = SDP_AddAttribute(sdp_handle, AVRC_ATTR_SUPPORTED_FEATURES, UINT_DESC_TYPE, 2, f) && ok;
  // A null text leaves its attribute out. The stored length counts the NUL, so "Target" takes 7
  // bytes.
  for (auto [id, text] : {std::pair{UINT16(ATTR_ID_SERVICE_NAME), p_service_name}, std::pair{UINT16(0x0102), p_provider_name}})
    if (text != nullptr)
      ok = SDP_AddAttribute(sdp_handle, id, TEXT_STR_DESC_TYPE, UINT32(std::strlen(text) + 1),
                            reinterpret_cast<const UINT8*>(text)) && ok;
  UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  ok = SDP_AddUuidSequence(sdp_handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse) && ok;
  return ok ? AVRC_SUCCESS : AVRC_FAIL;
}
