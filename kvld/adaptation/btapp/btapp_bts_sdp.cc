// Service records of the server sockets Java applications open: serial
// port, file transfer, phonebook and object push, each on the socket's
// real RFCOMM server channel; and the device-manager method that
// publishes one for the framework.
#include <cstdio>
#include <cstring>

#include "adaptation/btapp/btapp_bts.h"
#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/btapp_dm_sdp.h"
#include "adaptation/kvl-if/server/kvl_ifs_trace.h"
#include "bta/dm/bta_dm_api.h"
#include "bta/ft/bta_ft_api.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"
#include "stack/sdp/sdp_api.h"

namespace {

constexpr UINT16 kObexProto = 0x0008;

bool add_protocols(UINT32 h, UINT8 scn, bool obex) {
  tSDP_PROTO_ELEMENT e[3] = {};
  e[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  e[1].proto_uuid = UUID_PROTOCOL_RFCOMM;
  e[1].param_count = 1;
  e[1].params[0] = scn;
  e[2].proto_uuid = kObexProto;
  return SDP_AddProtocolList(h, obex ? 3 : 2, e);
}

bool add_name(UINT32 h, const char* name) {
  return SDP_AddAttribute(h, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT32(std::strlen(name) + 1),
                          reinterpret_cast<const UINT8*>(name));
}

bool add_browse(UINT32 h) {
  UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  return SDP_AddUuidSequence(h, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse);
}

void set_object_transfer_bit() {
  tBTA_UTL_COD cod{};
  cod.service = 0x1000;
  utl_set_device_class(&cod, BTA_UTL_SET_COD_SERVICE_CLASS);
}

// The phonebook server's configuration bytes its record carries:
// supported features (download and browsing) and repositories (local).
struct tBTS_PBS_SDP_CFG {
  UINT8 features;
  UINT8 repositories;
};
const tBTS_PBS_SDP_CFG bts_pbs_sdp_cfg = {0x03, 0x01};

}  // namespace

UINT32 bts_register_sdp_spp(UINT8 scn, const char* name) {
  UINT32 h = SDP_CreateRecord();
  if (!h) return 0x205;
  if (!add_protocols(h, scn, false)) return 0x208;
  UINT16 cls = 0x1101;
  if (!SDP_AddServiceClassIdList(h, 1, &cls)) return 0x207;
  if (!add_name(h, name)) return 0x206;
  if (!add_browse(h)) return 0x207;
  return 0;
}

UINT32 sdp_register_ftp_server(UINT8 scn, const char* name) {
  KVLIF_TRACE_AS("sdp_register_ftp_server", "scn %d, service name %s", scn, name);
  UINT32 h = SDP_CreateRecord();
  if (!h) {
    KVLIF_ERROR_AS("sdp_register_ftp_server", "FTS SDP: Unable to register FTP Service");
    return 0;
  }
  UINT16 cls = 0x1106;
  if (!SDP_AddServiceClassIdList(h, 1, &cls) || !add_protocols(h, scn, true)) {
    SDP_DeleteRecord(h);
    KVLIF_ERROR_AS("sdp_register_ftp_server", "bta_fts_sdp_register FAILED");
    return 0;
  }
  if (*name) add_name(h, name);
  SDP_AddProfileDescriptorList(h, 0x1106, 0x0100);
  add_browse(h);
  bta_sys_add_uuid(0x1106);
  KVLIF_ERROR_AS("sdp_register_ftp_server", "FTS:  SDP Registered (handle 0x%08x)", unsigned(h));
  return h;
}

UINT32 bts_register_sdp_ftp(UINT8 scn, const char* name) {
  KVLIF_TRACE_AS("bts_register_sdp_ftp", "scn %d, service name %s", scn, name);
  set_object_transfer_bit();
  return sdp_register_ftp_server(scn, name);
}

UINT32 bts_register_sdp_pbs(UINT8 scn, const char* name) {
  UINT32 h = SDP_CreateRecord();
  if (!h) {
    KVLIF_ERROR_AS("bts_register_sdp_pbs", "PBS SDP: Unable to register PBS Service");
    return 0;
  }
  UINT16 cls = 0x112F;
  if (!SDP_AddServiceClassIdList(h, 1, &cls) || !add_protocols(h, scn, true)) {
    SDP_DeleteRecord(h);
    APPL_TRACE_ERROR("bta_pbs_sdp_register FAILED");
    return 0;
  }
  if (*name) add_name(h, name);
  SDP_AddProfileDescriptorList(h, 0x1130, 0x0101);
  UINT8 features = bts_pbs_sdp_cfg.features;
  UINT8 repositories = bts_pbs_sdp_cfg.repositories;
  SDP_AddAttribute(h, 0x0311, UINT_DESC_TYPE, 1, &features);
  SDP_AddAttribute(h, 0x0314, UINT_DESC_TYPE, 1, &repositories);
  add_browse(h);
  bta_sys_add_uuid(0x112F);
  APPL_TRACE_DEBUG("PBS:  SDP Registered (handle 0x%08x)", unsigned(h));
  return h;
}

UINT32 bts_register_sdp_ops(UINT8 scn, const char* name) {
  UINT32 h = SDP_CreateRecord();
  UINT16 cls = 0x1105;
  bool ok = SDP_AddServiceClassIdList(h, 1, &cls);
  ok = add_protocols(h, scn, true) && ok;
  if (ok) {
    add_name(h, name);
    SDP_AddProfileDescriptorList(h, 0x1105, 0x0100);
  }
  ok = add_browse(h) && ok;
  UINT8 formats[7] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF};
  UINT8 types[7], lens[7];
  UINT8* vals[7];
  for (int i = 0; i < 7; ++i) {
    types[i] = UINT_DESC_TYPE;
    lens[i] = 1;
    vals[i] = &formats[i];
  }
  ok = SDP_AddSequence(h, 0x0303, 7, types, lens, vals) && ok;
  set_object_transfer_bit();
  bta_sys_add_uuid(0x1105);
  return ok ? h : 0;
}

// Parameters: [0..1] the socket's channel key, [2..5] the framework's
// expected handle, [6..21] the class UUID (bytes 8-9 its short form),
// [22..] the service name.
void btapp_dm_AddSDPRecord(const tDTUN_METHOD_CALL& c) {
  kvl::ByteReader r(c.params);
  UINT16 key = r.u16le();
  UINT32 expected = r.u32le();
  UINT8 uuid[16];
  r.bytes(uuid, sizeof(uuid));
  // The name up to its terminator or the end of the parameters.
  char name[256] = {};
  size_t n = 0;
  while (r.remaining() && n + 1 < sizeof(name)) {
    char ch = char(r.u8());
    if (!ch) break;
    name[n++] = ch;
  }
  UINT16 short_form = UINT16((uuid[2] << 8) | uuid[3]);
  int scn = btapp_bts_convert_rc_chan_to_scn(key);
  APPL_TRACE_EVENT("%s, name %s, channel %d, exp hdl %d, uuid %04x, local scn %d", "btapp_dm_AddSDPRecord", name, key,
                   int(expected), short_form, scn);
  if (scn == -1) {
    APPL_TRACE_ERROR("rc chan lookup failed");
    return;
  }
  UINT32 h;
  switch (short_form) {
    case 0x1105:
      // An object push server gets an object push record.
      h = bts_register_sdp_ops(UINT8(scn), name);
      break;
    case 0x1130:
      h = bts_register_sdp_pbs(UINT8(scn), name);
      APPL_TRACE_EVENT("%s SDP registered for SCN=%d with handle 0x%08X", "btapp_dm_AddSDPRecord", scn, unsigned(h));
      break;
    case 0x1106:
      APPL_TRACE_EVENT("Stopping kvld ftp serivce when 3-party registering ftp service");
      BTA_FtsDisable();
      h = BTM_AddSDPRecord(uuid, name, UINT8(scn));
      break;
    default: h = BTM_AddSDPRecord(uuid, name, UINT8(scn)); break;
  }
  uint8_t p[8];
  kvl::ByteWriter(p, sizeof(p)).u32le(expected).u32le(h);
  dtun_server_send_signal(DTUN_SIG_DM_SDP_REC_HANDLE, p);
}
