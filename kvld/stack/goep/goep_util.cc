#include "stack/goep/goep_api.h"

#include <cstring>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/log/layer_trace_setters.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/sdp/sdp_api.h"

#define GOEP_TRACE(sev, ...)                                         \
  do {                                                               \
    if (BT_TRACE_ENABLED(goep_cb.trace_level, (sev)))                \
      LogMsg(TRACE_WORD(GOEP_TRACE_LAYER, 0, (sev)), __VA_ARGS__);   \
  } while (0)

tGOEP_CB goep_cb;

namespace {

constexpr UINT16 kRfcommPsm = 3;

// The record's attributes in their order; any refusal deletes the record.
tGOEP_STATUS goep_build(const char* p_name, UINT32 handle, UINT8 num_srv_class, const UINT16* p_uuids,
                        const tSDP_PROTO_ELEMENT* protos, UINT16 num_protos, const UINT16* p_psm, UINT16 profile_id,
                        UINT16 version) {
  BOOLEAN ok = SDP_AddServiceClassIdList(handle, num_srv_class, p_uuids);
  ok = ok && SDP_AddProtocolList(handle, num_protos, protos);
  if (ok && p_psm) {
    UINT8 be[2];
    kvl::ByteWriter w(be, sizeof be);
    w.u16be(*p_psm);
    ok = SDP_AddAttribute(handle, GOEP_ATTR_ID_L2CAP_PSM, UINT_DESC_TYPE, 2, be);
  }
  if (ok && p_name && p_name[0])
    ok = SDP_AddAttribute(handle, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT32(std::strlen(p_name) + 1),
                          reinterpret_cast<const UINT8*>(p_name));
  if (ok && version) ok = SDP_AddProfileDescriptorList(handle, profile_id, version);
  const UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  ok = ok && SDP_AddUuidSequence(handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse);
  if (ok) return GOEP_SUCCESS;
  SDP_DeleteRecord(handle);
  GOEP_TRACE(TRACE_TYPE_DEBUG, "GOEP_Register status: %d", GOEP_ERROR);
  return GOEP_ERROR;
}

// A call-in answer: the header, then the fields at their aligned offsets.
void goep_post(UINT16 size, UINT16 event, void (*fill)(kvl::ByteWriter&, const void*), const void* arg) {
  UINT8* p = static_cast<UINT8*>(GKI_getbuf(size));
  if (!p) return;
  BT_HDR* hdr = reinterpret_cast<BT_HDR*>(p);
  *hdr = BT_HDR{event, 0, 0, 0};
  std::memset(p + BT_HDR_SIZE, 0, size - BT_HDR_SIZE);
  kvl::ByteWriter w(p + BT_HDR_SIZE, size - BT_HDR_SIZE);
  fill(w, arg);
  GKI_send_msg(BTU_TASK, TASK_MBOX_0, p);
}

}  // namespace

void GOEP_Init() { goep_cb.trace_level = 2; }

UINT8 GOEP_SetTraceLevel(UINT8 level) {
  if (level != BT_TRACE_LEVEL_QUERY) goep_cb.trace_level = level;
  return goep_cb.trace_level;
}

tGOEP_STATUS GOEP_Register(const char* p_name, UINT32* p_sdp_handle, UINT8 scn, UINT8 num_srv_class,
                           const UINT16* p_service_class_uuids, UINT16 profile_id, UINT16 version) {
  if (!p_sdp_handle || scn == 0) return GOEP_INVALID_PARAM;
  UINT32 h = SDP_CreateRecord();
  *p_sdp_handle = h;
  GOEP_TRACE(TRACE_TYPE_API, "GOEP:  Register with SDP:  scn %d, record:0x%08x", scn, h);
  if (!h) return GOEP_RESOURCES;
  tSDP_PROTO_ELEMENT protos[3] = {};
  protos[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  protos[1].proto_uuid = UUID_PROTOCOL_RFCOMM;
  protos[1].param_count = 1;
  protos[1].params[0] = scn;
  protos[2].proto_uuid = GOEP_UUID_PROTOCOL_OBEX;
  return goep_build(p_name, h, num_srv_class, p_service_class_uuids, protos, 3, nullptr, profile_id, version);
}

tGOEP_STATUS GOEP_Register2(const char* p_name, UINT32* p_sdp_handle, UINT16 psm, UINT8 num_srv_class,
                            const UINT16* p_service_class_uuids, UINT16 profile_id, UINT16 version) {
  if (!p_sdp_handle || (psm & 0x0101) != 0x0001) return GOEP_INVALID_PARAM;
  UINT32 h = SDP_CreateRecord();
  *p_sdp_handle = h;
  GOEP_TRACE(TRACE_TYPE_API, "GOEP:  Register with SDP(2):  psm 0x%x, record:0x%08x", psm, h);
  if (!h) return GOEP_RESOURCES;
  tSDP_PROTO_ELEMENT protos[2] = {};
  protos[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  protos[1].proto_uuid = GOEP_UUID_PROTOCOL_OBEX;
  return goep_build(p_name, h, num_srv_class, p_service_class_uuids, protos, 2, &psm, profile_id, version);
}

tGOEP_STATUS GOEP_AddProtoLists(UINT32 sdp_handle, UINT8 scn) {
  if (!sdp_handle || !scn) return GOEP_INVALID_PARAM;
  tSDP_PROTO_LIST_ELEM list = {};
  list.list_count = 3;
  list.list[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  list.list[1].proto_uuid = UUID_PROTOCOL_RFCOMM;
  list.list[1].param_count = 1;
  list.list[1].params[0] = scn;
  list.list[2].proto_uuid = GOEP_UUID_PROTOCOL_OBEX;
  return SDP_AddAdditionProtoLists(sdp_handle, 1, &list) ? GOEP_SUCCESS : GOEP_ERROR;
}

BOOLEAN GOEP_SetSecurityLevel(BOOLEAN is_originator, const char* p_name, UINT8 service_id, UINT16 sec_level,
                              UINT8 scn) {
  char name[GOEP_MAX_SEC_NAME_LEN + 1] = {};
  if (p_name) std::strncpy(name, p_name, GOEP_MAX_SEC_NAME_LEN);
  return BTM_SetSecurityLevel(is_originator, name, service_id, sec_level, kRfcommPsm, BTM_SEC_PROTO_RFCOMM, scn);
}

void GOEP_SendMsg(void* p_msg) {
  if (p_msg) GKI_send_msg(BTU_TASK, TASK_MBOX_0, p_msg);
}

void GOEP_FreeBuf(void** pp_buf) {
  if (pp_buf && *pp_buf) {
    GKI_freebuf(*pp_buf);
    *pp_buf = nullptr;
  }
}

namespace {
struct FileRsp {
  UINT32 fd;
  UINT16 status;
  UINT32 size;
};
}  // namespace

void GOEP_OpenRsp(UINT32 fd, UINT16 status, UINT32 file_size, UINT16 event) {
  const FileRsp a{fd, status, file_size};
  goep_post(20, event, [](kvl::ByteWriter& w, const void* v) {
    const FileRsp* r = static_cast<const FileRsp*>(v);
    w.u32le(r->fd), w.u16le(r->status), w.u16le(0), w.u32le(r->size);
  }, &a);
}

void GOEP_ReadRsp(UINT32 fd, UINT16 status, UINT16 bytes_read, UINT16 event) {
  const FileRsp a{fd, status, bytes_read};
  goep_post(16, event, [](kvl::ByteWriter& w, const void* v) {
    const FileRsp* r = static_cast<const FileRsp*>(v);
    w.u32le(r->fd), w.u16le(r->status), w.u16le(static_cast<UINT16>(r->size));
  }, &a);
}

void GOEP_WriteRsp(UINT32 fd, UINT16 status, UINT16 event) {
  const FileRsp a{fd, status, 0};
  goep_post(16, event, [](kvl::ByteWriter& w, const void* v) {
    const FileRsp* r = static_cast<const FileRsp*>(v);
    w.u32le(r->fd), w.u16le(r->status);
  }, &a);
}

void GOEP_DirentryRsp(UINT16 status, UINT16 event) {
  goep_post(10, event, [](kvl::ByteWriter& w, const void* v) { w.u16le(*static_cast<const UINT16*>(v)); }, &status);
}

const char* GOEP_ErrorName(tGOEP_STATUS status) {
  switch (status) {
    case GOEP_SUCCESS: return "GOEP_SUCCESS (0x00)";
    case GOEP_ERROR: return "GOEP_ERROR (0x01)";
    case GOEP_RESOURCES: return "GOEP_RESOURCES (0x02)";
    case GOEP_INVALID_PARAM: return "GOEP_INVALID_PARAM (0x03)";
    default: return "UNKNOWN GOEP ERROR";
  }
}
