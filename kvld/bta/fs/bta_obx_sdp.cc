/*
 * Finds a peer's OBEX service through SDP and reports how to reach it. bta_obx_sdp_search starts a
 * query into the caller's database, which has to stay valid until bta_obx_sdp_post has read it
 * through bta_obx_sdp_find and posted the L2CAP PSM or RFCOMM channel. bta_obx_set_cl_security
 * takes the same either-or choice of transport, and bta_obx_sdp_add_psm puts a PSM into a record
 * of our own.
 */
#include "bta/fs/bta_obx_sdp.h"

#include <cstring>

#include "bta/sys/bta_sys.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/goep/goep_api.h"
#include "stack/btm/btm_sec_api.h"

BOOLEAN bta_obx_sdp_add_psm(UINT32 sdp_handle, UINT16 psm) {
  UINT8 value[2];
  kvl::ByteWriter(value, sizeof value).u16be(psm);
  return SDP_AddAttribute(sdp_handle, GOEP_ATTR_ID_L2CAP_PSM, UINT_DESC_TYPE, sizeof value, value);
}

void bta_obx_sdp_post(UINT16 result, tSDP_DISC_DATABASE* p_db, UINT16 uuid, UINT16 ok_evt, UINT16 fail_evt,
                      BOOLEAN one_zero_lacks) {
  auto* p = static_cast<tBTA_OBX_SDP_MSG*>(GKI_getbuf(sizeof(tBTA_OBX_SDP_MSG)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(*p));
  // Failure is the default: the event changes only when a record is found, and a failure message
  // carries zero PSM, channel and version.
  p->hdr.event = fail_evt;
  tBTA_OBX_SDP_FOUND f;
  if ((result == 0 || result == 0xFFF4) && bta_obx_sdp_find(p_db, uuid, &f)) {
    // A record with a PSM and a stated version 0x0100 is posted as 0x0102 when one_zero_lacks is
    // set, and as 0x0100 otherwise. Without a PSM the version is left alone.
    if (f.psm && (one_zero_lacks ? f.version == 0x0100 : !f.has_version)) {
      APPL_TRACE_ERROR("Lacking mandatory attribute/version");
      f.version = 0x0102;
    }
    p->hdr.event = ok_evt;
    p->psm = f.psm;
    p->scn = f.scn;
    p->version = f.version;
  }
  bta_sys_sendmsg(p);
}

BOOLEAN bta_obx_sdp_search(const BD_ADDR bd_addr, tSDP_DISC_DATABASE* p_db, UINT32 db_len, UINT16 uuid,
                           tSDP_DISC_CMPL_CB* p_cback) {
  tSDP_UUID_VALUE u{};
  u.len = 2;
  u.uu.uuid16 = uuid;
  // The last three feed bta_obx_sdp_find: RFCOMM channel, version and PSM (0x0200). SDP wants the
  // IDs in ascending order.
  const UINT16 attrs[] = {ATTR_ID_SERVICE_CLASS_ID_LIST, ATTR_ID_PROTOCOL_DESC_LIST, ATTR_ID_BT_PROFILE_DESC_LIST,
                          0x0200};
  SDP_InitDiscoveryDb(p_db, db_len, 1, &u, 4, attrs);
  return SDP_ServiceSearchAttributeRequest(bd_addr, p_db, p_cback);
}

void bta_obx_set_cl_security(const char* p_name, UINT8 service_id, UINT8 sec_mask, BOOLEAN l2cap, UINT16 psm,
                             UINT8 scn) {
  if (l2cap)
    BTM_SetSecurityLevel(TRUE, p_name, service_id, sec_mask, psm, 0, 0);
  else
    BTM_SetSecurityLevel(TRUE, p_name, service_id, sec_mask, 0x0003, BTM_SEC_PROTO_RFCOMM, scn);
}

BOOLEAN bta_obx_sdp_find(tSDP_DISC_DATABASE* p_db, UINT16 uuid, tBTA_OBX_SDP_FOUND* p_found) {
  std::memset(p_found, 0, sizeof(*p_found));
  if (p_db == nullptr) return FALSE;
  for (tSDP_DISC_REC* r = SDP_FindServiceInDb(p_db, uuid, nullptr); r; r = SDP_FindServiceInDb(p_db, uuid, r)) {
    UINT16 version = 0x0100;
    const BOOLEAN has_version = SDP_FindProfileVersionInRec(r, uuid, &version);
    tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(r, 0x0200);
    UINT16 psm = 0;
    // A valid PSM is odd and has the lowest bit of its high byte clear: 0x1001 passes, 0x1002 and
    // 0x1101 do not. Type and length are tested before the value is read as 16 bits.
    if (a && SDP_DISC_ATTR_TYPE(a->attr_len_type) == UINT_DESC_TYPE && SDP_DISC_ATTR_LEN(a->attr_len_type) == 2 &&
        (a->attr_val.u16 & 0x0001) && !(a->attr_val.u16 & 0x0100))
      psm = a->attr_val.u16;
    tSDP_PROTO_ELEMENT pe;
    const BOOLEAN rfcomm = !psm && SDP_FindProtocolListElemInRec(r, UUID_PROTOCOL_RFCOMM, &pe) && pe.param_count > 0;
    // A PSM wins over RFCOMM, and a record offering neither is passed over for the next one.
    if (psm || rfcomm) {
      p_found->psm = psm;
      p_found->scn = rfcomm ? UINT8(pe.params[0]) : 0;
      p_found->version = version;
      p_found->has_version = has_version;
      return TRUE;
    }
  }
  return FALSE;
}
