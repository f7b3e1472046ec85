// PAN's service records and security registrations, and its connection
// blocks.
#include <cstring>

#include "stack/bnep/bnep_codec.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/pan/pan_int.h"
#include "stack/sdp/sdp_api.h"

namespace {

#define ATTR_ID_SERVICE_AVAILABILITY 0x0008
#define ATTR_ID_SECURITY_DESCRIPTION 0x030A
#define ATTR_ID_NET_ACCESS_TYPE 0x030B
#define ATTR_ID_MAX_NET_ACCESS_RATE 0x030C
#define UUID_PROTOCOL_BNEP 0x000F
#define BNEP_PROTO_ID_FOR_SEC 5

// The protocol descriptor list as a data element sequence of 24 bytes
// (its own 2-byte header first): L2CAP with PSM 0x000F, then BNEP
// version 1.0 with the network packet types IPv4 and ARP.
const UINT8 pan_proto_elem_data[] = {
    0x35, 0x18,                                      // sequence of 24 bytes
    0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x0F,  // L2CAP, PSM 0x000F
    0x35, 0x0E, 0x19, 0x00, 0x0F, 0x09, 0x01, 0x00,  // BNEP, version 0x0100
    0x35, 0x06, 0x09, 0x08, 0x00, 0x09, 0x08, 0x06,  // types 0x0800, 0x0806
};

}  // namespace

UINT8 pan_role_of_uuid(UINT16 uuid) {
  switch (uuid) {
    case UUID_SERVCLASS_PANU:
      return PAN_ROLE_CLIENT;
    case UUID_SERVCLASS_GN:
      return PAN_ROLE_GN_SERVER;
    case UUID_SERVCLASS_NAP:
      return PAN_ROLE_NAP_SERVER;
    default:
      return 0;
  }
}

UINT32 pan_register_with_sdp(UINT16 uuid, UINT8 sec_mask, const char* p_name, const char* p_desc) {
  const UINT32 sdp_handle = SDP_CreateRecord();
  if (sdp_handle == 0) {
    PAN_TRACE_ERROR("PAN_SetRole - could not create SDP record");
    return 0;
  }
  SDP_AddServiceClassIdList(sdp_handle, 1, &uuid);
  SDP_AddAttribute(sdp_handle, ATTR_ID_PROTOCOL_DESC_LIST, DATA_ELE_SEQ_DESC_TYPE, sizeof pan_proto_elem_data - 2,
                   pan_proto_elem_data + 2);
  const UINT8 availability = 0xFF;
  SDP_AddAttribute(sdp_handle, ATTR_ID_SERVICE_AVAILABILITY, UINT_DESC_TYPE, 1, &availability);
  SDP_AddLanguageBaseAttrIDList(sdp_handle, 0x656E, 106, 0x0100);
  SDP_AddProfileDescriptorList(sdp_handle, uuid, 0x0100);
  // Text lengths include the terminating zero and are cut to 8 bits.
  SDP_AddAttribute(sdp_handle, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT8(std::strlen(p_name) + 1),
                   reinterpret_cast<const UINT8*>(p_name));
  SDP_AddAttribute(sdp_handle, ATTR_ID_SERVICE_DESCRIPTION, TEXT_STR_DESC_TYPE, UINT8(std::strlen(p_desc) + 1),
                   reinterpret_cast<const UINT8*>(p_desc));
  const UINT8 security[2] = {0x00, UINT8(sec_mask ? 0x01 : 0x00)};
  SDP_AddAttribute(sdp_handle, ATTR_ID_SECURITY_DESCRIPTION, UINT_DESC_TYPE, 2, security);
  if (uuid == UUID_SERVCLASS_NAP) {
    const UINT8 access_type[2] = {0x00, 0x05};
    SDP_AddAttribute(sdp_handle, ATTR_ID_NET_ACCESS_TYPE, UINT_DESC_TYPE, 2, access_type);
    const UINT8 rate[4] = {0x00, 0x13, 0x12, 0xD0};  // 1,250,000
    SDP_AddAttribute(sdp_handle, ATTR_ID_MAX_NET_ACCESS_RATE, UINT_DESC_TYPE, 4, rate);
  }
  const UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  SDP_AddUuidSequence(sdp_handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse);

  UINT8 service_id = BTM_SEC_SERVICE_BNEP_PANU;
  if (uuid == UUID_SERVCLASS_GN) service_id = BTM_SEC_SERVICE_BNEP_GN;
  if (uuid == UUID_SERVCLASS_NAP) service_id = BTM_SEC_SERVICE_BNEP_NAP;
  const bool ok =
      BTM_SetSecurityLevel(TRUE, p_name, service_id, sec_mask, kvl::bnep::BNEP_PSM, BNEP_PROTO_ID_FOR_SEC, uuid) &&
      BTM_SetSecurityLevel(FALSE, p_name, service_id, sec_mask, kvl::bnep::BNEP_PSM, BNEP_PROTO_ID_FOR_SEC, uuid);
  if (!ok) {
    if (uuid == UUID_SERVCLASS_PANU) PAN_TRACE_ERROR("PAN Security Registration failed for PANU");
    if (uuid == UUID_SERVCLASS_GN) PAN_TRACE_ERROR("PAN Security Registration failed for GN");
    if (uuid == UUID_SERVCLASS_NAP) PAN_TRACE_ERROR("PAN Security Registration failed for NAP");
  }
  return sdp_handle;
}

tPAN_CONN* pan_allocate_pcb(const BD_ADDR p_bda, UINT16 handle) {
  for (const tPAN_CONN& c : pan_cb.pcb)
    if (c.con_state != PAN_STATE_IDLE && (c.handle == handle || std::memcmp(c.rem_bda, p_bda, BD_ADDR_LEN) == 0))
      return nullptr;
  for (tPAN_CONN& c : pan_cb.pcb) {
    if (c.con_state != PAN_STATE_IDLE) continue;
    c = tPAN_CONN{};
    c.handle = handle;
    std::memcpy(c.rem_bda, p_bda, BD_ADDR_LEN);
    return &c;
  }
  return nullptr;
}

tPAN_CONN* pan_get_pcb_by_handle(UINT16 handle) {
  for (tPAN_CONN& c : pan_cb.pcb)
    if (c.con_state != PAN_STATE_IDLE && c.handle == handle) return &c;
  return nullptr;
}

tPAN_CONN* pan_get_pcb_by_addr(const BD_ADDR p_bda) {
  for (tPAN_CONN& c : pan_cb.pcb)
    if (c.con_state != PAN_STATE_IDLE && std::memcmp(c.rem_bda, p_bda, BD_ADDR_LEN) == 0) return &c;
  return nullptr;
}

void pan_close_all_connections() {
  for (tPAN_CONN& c : pan_cb.pcb) {
    if (c.con_state == PAN_STATE_IDLE) continue;
    BNEP_Disconnect(c.handle);
    c.con_state = PAN_STATE_IDLE;
  }
  pan_cb.active_role = PAN_ROLE_INACTIVE;
  pan_cb.num_conns = 0;
}

void pan_release_pcb(tPAN_CONN* p_pcb) { *p_pcb = tPAN_CONN{}; }

void pan_dump_status() {
  PAN_TRACE_DEBUG("PAN role %x, active role %d, num_conns %d", pan_cb.role, pan_cb.active_role, pan_cb.num_conns);
  for (size_t i = 0; i < PAN_MAX_CONNECTIONS; ++i) {
    const tPAN_CONN& c = pan_cb.pcb[i];
    const UINT8* r = c.rem_bda;
    PAN_TRACE_DEBUG("%d state %d, handle %d, src 0x%x, dst 0x%x, BD %x.%x.%x.%x.%x.%x", int(i), c.con_state, c.handle,
                    c.src_uuid, c.dst_uuid, r[0], r[1], r[2], r[3], r[4], r[5]);
  }
}
