// Dial-up networking, fax and serial-port profile layer.
#include "stack/dun/dun_api.h"

#include <cstring>

#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/rfcomm/port_int.h"

#define DUN_TRACE_LAYER 0x0F
#define DUN_TRACE_API(...)                                                        \
  do {                                                                            \
    if (BT_TRACE_ENABLED(dun_cb.trace_level, TRACE_TYPE_API))                     \
      LogMsg(TRACE_WORD(DUN_TRACE_LAYER, 0, TRACE_TYPE_API), __VA_ARGS__);        \
  } while (0)

#define UUID_SERVCLASS_SERIAL_PORT 0x1101
#define ATTR_ID_AUDIO_FEEDBACK_SUPPORT 0x0305
#define ATTR_ID_FAX_CLASS_1_SUPPORT 0x0302
#define ATTR_ID_FAX_CLASS_2_0_SUPPORT 0x0303
#define ATTR_ID_FAX_SUPPORT 0x0304

namespace {

struct tDUN_CB {
  tDUN_FIND_CBACK* p_cback;
  tSDP_DISC_DATABASE* p_db;
  UINT16 service_uuid;
  UINT8 trace_level;
};
tDUN_CB dun_cb;

struct FeatureAttr {
  UINT16 attr;
  UINT16 bit;
  bool fax_only;
};
constexpr FeatureAttr kFeatures[] = {{ATTR_ID_AUDIO_FEEDBACK_SUPPORT, DUN_FEA_AUDIO, false},
                                     {ATTR_ID_FAX_CLASS_1_SUPPORT, DUN_FEA_FAX_CLASS1, true},
                                     {ATTR_ID_FAX_CLASS_2_0_SUPPORT, DUN_FEA_FAX_CLASS2_0, true},
                                     {ATTR_ID_FAX_SUPPORT, DUN_FEA_FAX_CLASS2, true}};

UINT8 service_id(UINT16 uuid) {
  if (uuid == UUID_SERVCLASS_DIALUP_NETWORKING) return 3;
  if (uuid == UUID_SERVCLASS_FAX) return 11;
  return 1;
}

void dun_sdp_cback(UINT16 status) {
  DUN_TRACE_API("dun_sdp_cback status: %d", status);
  if (dun_cb.p_cback == nullptr) return;
  bool found = false;
  UINT8 scn = 0;
  const char* name = "";
  UINT16 name_len = 0, features = 0;
  if (status == SDP_SUCCESS) {
    for (tSDP_DISC_REC* r = SDP_FindServiceInDb(dun_cb.p_db, dun_cb.service_uuid, nullptr); r;
         r = SDP_FindServiceInDb(dun_cb.p_db, dun_cb.service_uuid, r)) {
      tSDP_PROTO_ELEMENT e{};
      if (!SDP_FindProtocolListElemInRec(r, UUID_PROTOCOL_RFCOMM, &e)) continue;
      found = true;
      scn = UINT8(e.params[0]);
      if (tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(r, ATTR_ID_SERVICE_NAME)) {
        name = reinterpret_cast<const char*>(sdp_disc_attr_bytes(a));
        name_len = SDP_DISC_ATTR_LEN(a->attr_len_type);
      }
      for (const FeatureAttr& f : kFeatures) {
        tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(r, f.attr);
        if (a != nullptr && sdp_disc_attr_bytes(a)[0] != 0) features |= f.bit;
      }
      break;
    }
  }
  dun_cb.p_cback(found, scn, name, name_len, features);
}

}  // namespace

void DUN_Init() {
  dun_cb = tDUN_CB{};
  dun_cb.trace_level = BT_TRACE_LEVEL_DEFAULT;
}

UINT8 DUN_SetTraceLevel(UINT8 new_level) {
  if (new_level != BT_TRACE_LEVEL_QUERY) dun_cb.trace_level = new_level;
  return dun_cb.trace_level;
}

UINT8 DUN_AddRecord(UINT16 service_uuid, const char* p_service_name, UINT8 scn, UINT16 features,
                    UINT32 sdp_handle) {
  DUN_TRACE_API("DUN_AddRecord uuid: %x", service_uuid);
  bool ok = true;
  tSDP_PROTO_ELEMENT p[2] = {{UUID_PROTOCOL_L2CAP, 0, {0, 0}}, {UUID_PROTOCOL_RFCOMM, 1, {scn, 0}}};
  ok &= SDP_AddProtocolList(sdp_handle, 2, p) != FALSE;
  ok &= SDP_AddServiceClassIdList(sdp_handle, 1, &service_uuid) != FALSE;
  if (p_service_name != nullptr)
    ok &= SDP_AddAttribute(sdp_handle, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT32(std::strlen(p_service_name) + 1),
                           reinterpret_cast<const UINT8*>(p_service_name)) != FALSE;
  bool fax = service_uuid == UUID_SERVCLASS_FAX;
  if (service_uuid == UUID_SERVCLASS_DIALUP_NETWORKING || fax) {
    for (const FeatureAttr& f : kFeatures) {
      if (f.fax_only && !fax) continue;
      UINT8 v = (features & f.bit) ? 1 : 0;
      ok &= SDP_AddAttribute(sdp_handle, f.attr, BOOLEAN_DESC_TYPE, 1, &v) != FALSE;
    }
  }
  UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  ok &= SDP_AddUuidSequence(sdp_handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse) != FALSE;
  if (service_uuid != UUID_SERVCLASS_SERIAL_PORT)
    ok &= SDP_AddProfileDescriptorList(sdp_handle, service_uuid, 0x0100) != FALSE;
  return ok ? DUN_SUCCESS : DUN_FAIL;
}

UINT8 DUN_FindService(UINT16 service_uuid, const BD_ADDR bd_addr, tSDP_DISC_DATABASE* p_db, UINT32 db_len,
                      tDUN_FIND_CBACK* p_cback) {
  DUN_TRACE_API("DUN_FindService uuid: %x", service_uuid);
  tSDP_UUID_VALUE u{};
  u.len = 2;
  u.uu.uuid16 = service_uuid;
  UINT16 attrs[7] = {ATTR_ID_SERVICE_CLASS_ID_LIST, ATTR_ID_PROTOCOL_DESC_LIST, ATTR_ID_SERVICE_NAME,
                     ATTR_ID_AUDIO_FEEDBACK_SUPPORT, ATTR_ID_FAX_CLASS_1_SUPPORT, ATTR_ID_FAX_CLASS_2_0_SUPPORT,
                     ATTR_ID_FAX_SUPPORT};
  UINT16 n = service_uuid == UUID_SERVCLASS_FAX ? 7 : 4;
  if (!SDP_InitDiscoveryDb(p_db, db_len, 1, &u, n, attrs)) return DUN_FAIL;
  dun_cb.p_cback = p_cback;
  dun_cb.p_db = p_db;
  dun_cb.service_uuid = service_uuid;
  return SDP_ServiceSearchAttributeRequest(bd_addr, p_db, dun_sdp_cback) ? DUN_SUCCESS : DUN_FAIL;
}

UINT8 DUN_Connect(UINT16 service_uuid, const BD_ADDR bd_addr, UINT8 scn, UINT16 mtu, UINT8 security,
                  UINT16* p_handle, tPORT_CONN_CBACK* p_cback) {
  DUN_TRACE_API("DUN_Connect uuid: %x", service_uuid);
  if (!BTM_SetSecurityLevel(TRUE, "", service_id(service_uuid), security, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, scn))
    return DUN_FAIL;
  return RFCOMM_CreateConnection(service_uuid, scn, FALSE, mtu, bd_addr, p_handle, p_cback) == PORT_RES_SUCCESS
             ? DUN_SUCCESS
             : DUN_FAIL;
}

UINT8 DUN_Listen(UINT16 service_uuid, const char* p_service_name, UINT8 scn, UINT16 mtu, UINT8 security,
                 UINT16* p_handle, tPORT_CONN_CBACK* p_cback) {
  DUN_TRACE_API("DUN_Listen uuid: %x", service_uuid);
  if (!BTM_SetSecurityLevel(FALSE, p_service_name ? p_service_name : "", service_id(service_uuid), security,
                            RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, scn))
    return DUN_FAIL;
  static const BD_ADDR any = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return RFCOMM_CreateConnection(service_uuid, scn, TRUE, mtu, any, p_handle, p_cback) == PORT_RES_SUCCESS
             ? DUN_SUCCESS
             : DUN_FAIL;
}

UINT8 DUN_Close(UINT16 handle) {
  DUN_TRACE_API("DUN_close");
  return RFCOMM_RemoveConnection(handle) == PORT_RES_SUCCESS ? DUN_SUCCESS : DUN_FAIL;
}

UINT8 DUN_Shutdown(UINT16 handle) {
  DUN_TRACE_API("DUN_Shutdown");
  return RFCOMM_RemoveServer(handle) == PORT_RES_SUCCESS ? DUN_SUCCESS : DUN_FAIL;
}
