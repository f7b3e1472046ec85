// Fuzz target: arbitrary responses into the SDP client's parser, then the
// readers over what it stored. Input: one byte of set-up (bits 0-1 the
// phase: search, attribute, search attribute; bits 2-7 the database size
// in 64-byte steps above 256), then PDUs.
#include "stack/sdp/sdp_fuzz_common.h"

namespace {
alignas(8) UINT8 g_db[256 + 63 * 64];
void on_done(UINT16) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sdp_fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto* db = reinterpret_cast<tSDP_DISC_DATABASE*>(g_db);
  tSDP_UUID_VALUE u{};
  u.len = 2;
  u.uu.uuid16 = 0x1101;
  UINT16 ids[2] = {0x0004, 0x0001};
  SDP_InitDiscoveryDb(db, 256 + 64u * (data[0] >> 2), 1, &u, 2, ids);
  tSDP_CONN_BLOCK* c = sdp_fuzz::block(true, 256);
  c->p_db = db;
  c->p_cb = on_done;
  static const UINT8 phases[4] = {SDP_DISC_WAIT_HANDLES, SDP_DISC_WAIT_ATTR, SDP_DISC_WAIT_SEARCH_ATTR,
                                  SDP_DISC_WAIT_SEARCH_ATTR};
  c->disc_phase = phases[data[0] & 3];
  if (c->disc_phase == SDP_DISC_WAIT_ATTR) {
    c->handle_count = 3;
    c->handles[0] = 0x10000;
  }
  sdp_fuzz::for_each_pdu(data, size, 1, [&](BT_HDR* p) { sdp_disc_server_rsp(c, p); });
  for (tSDP_DISC_REC* r = db->first_rec; r != nullptr; r = r->next_rec) {
    tSDP_PROTO_ELEMENT e{};
    SDP_FindProtocolListElemInRec(r, UUID_PROTOCOL_RFCOMM, &e);
    SDP_FindAddProtoListsElemInRec(r, UUID_PROTOCOL_L2CAP, &e);
    UINT16 v = 0;
    SDP_FindProfileVersionInRec(r, 0x1101, &v);
  }
  SDP_FindServiceUUIDInDb(db, &u, nullptr);
  tSDP_DEVICE_ID_READ di{};
  for (UINT8 i = 1; i <= SDP_GetNumDiRecords(db); ++i) SDP_GetDiRecord(i, &di, db);
  sdp_fuzz::finish();
  return 0;
}
