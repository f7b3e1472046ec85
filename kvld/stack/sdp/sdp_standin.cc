// Recording stand-in of SDP: the local record database keeps only which
// handles exist (at most 20) and records every attribute call; a service
// search records its peer and keeps the completion callback, whose answer
// a test gives; the discovery database never holds records.
#include <array>
#include <cstdio>
#include <string>

#include "stack/btu/stack_call_record.h"
#include "stack/sdp/sdp_api.h"

namespace {
// A zero entry is a free slot, so 0 never stands for a record here.
std::array<UINT32, SDP_MAX_RECORDS> g_records{};
// Deleting a record doesn't lower this counter. Creating, deleting and creating again on an empty
// database gives 0x10000 and then 0x10001, both in the first slot, so a stale handle doesn't match
// the newer record.
UINT32 g_next_handle = 0x10000;

bool known(UINT32 h) {
  // Without the zero test, handle 0 would match a free slot and count as known.
  for (UINT32 r : g_records)
    if (r != 0 && r == h) return true;
  return false;
}

std::string addr_text(const UINT8* a) {
  // Six pairs of hex digits and five colons make 17 characters, and the terminator is the 18th.
  char b[18];
  std::snprintf(b, sizeof(b), "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  return b;
}
}  // namespace

// Takes the first free slot. With all slots in use it returns 0 and uses up no handle number.
UINT32 SDP_CreateRecord() {
  for (UINT32& r : g_records)
    if (r == 0) {
      r = g_next_handle++;
      stack_call_record("SDP_CreateRecord " + rec_u(r));
      return r;
    }
  stack_call_record("SDP_CreateRecord full");
  return 0;
}

BOOLEAN SDP_DeleteRecord(UINT32 handle) {
  // Recorded before the lookup, so deleting an unknown handle shows up too, although it returns
  // FALSE.
  stack_call_record("SDP_DeleteRecord " + rec_u(handle));
  for (UINT32& r : g_records)
    if (r != 0 && r == handle) {
      r = 0;
      return TRUE;
    }
  return FALSE;
}

BOOLEAN SDP_AddProtocolList(UINT32 handle, UINT16 num_elem, const tSDP_PROTOCOL_ELEM* p) {
  std::string s = "SDP_AddProtocolList " + rec_u(handle);
  for (UINT16 i = 0; i < num_elem; ++i) {
    s.append(" ").append(rec_u(p[i].protocol_uuid));
    // At most two parameters are written, whatever num_params says, each behind a colon after its
    // protocol's UUID.
    for (UINT16 k = 0; k < p[i].num_params && k < 2; ++k) s.append(":").append(rec_u(p[i].params[k]));
  }
  stack_call_record(s);
  // The call is recorded by now, even for an unknown handle. The && asks stack_call_result only
  // when the handle is known.
  return BOOLEAN(known(handle) && stack_call_result("SDP_AddProtocolList", 1));
}

BOOLEAN SDP_AddSequence(UINT32 handle, UINT16 attr_id, UINT16 num_elem, const UINT8* type, const UINT8* len,
                        UINT8* const* p_val) {
  std::string s = "SDP_AddSequence " + rec_u(handle) + " " + rec_u(attr_id);
  for (UINT16 i = 0; i < num_elem; ++i) {
    s.append(" ").append(rec_u(type[i])).append("/").append(rec_u(len[i])).append("/");
    // Each value byte becomes two hex digits: 0x11 0x01 is recorded as 1101, after the type and
    // length.
    for (UINT8 k = 0; k < len[i]; ++k) {
      char b[3];
      std::snprintf(b, sizeof(b), "%02x", p_val[i][k]);
      s += b;
    }
  }
  stack_call_record(s);
  return BOOLEAN(known(handle) && stack_call_result("SDP_AddSequence", 1));
}

BOOLEAN SDP_AddAttribute(UINT32 handle, UINT16 attr_id, UINT8 attr_type, UINT32 attr_len, const UINT8* p_val) {
  // The value is recorded as text without its last byte: attr_len 5 yields four characters. Length
  // 0 is tested first because 0 - 1 would wrap to a huge unsigned count.
  std::string v(reinterpret_cast<const char*>(p_val), attr_len ? attr_len - 1 : 0);
  stack_call_record("SDP_AddAttribute " + rec_u(handle) + " " + rec_u(attr_id) + " " + rec_u(attr_type) + " " +
                    rec_u(attr_len) + " " + v);
  return BOOLEAN(known(handle) && stack_call_result("SDP_AddAttribute", 1));
}

BOOLEAN SDP_AddUuidSequence(UINT32 handle, UINT16 attr_id, UINT16 num_uuids, const UINT16* p_uuids) {
  std::string s = "SDP_AddUuidSequence " + rec_u(handle) + " " + rec_u(attr_id);
  for (UINT16 i = 0; i < num_uuids; ++i) s.append(" ").append(rec_u(p_uuids[i]));
  stack_call_record(s);
  return BOOLEAN(known(handle) && stack_call_result("SDP_AddUuidSequence", 1));
}

BOOLEAN SDP_InitDiscoveryDb(tSDP_DISC_DATABASE* p_db, UINT32 len, UINT16 num_uuid, const tSDP_UUID_VALUE*,
                            UINT16 num_attr, const UINT16*) {
  stack_call_record("SDP_InitDiscoveryDb " + rec_u(len) + " " + rec_u(num_uuid) + " " + rec_u(num_attr));
  // The smallest accepted length is 124. The database itself is left unwritten.
  return BOOLEAN(p_db != nullptr && len > 123 && num_uuid <= 3 && num_attr <= 15);
}

BOOLEAN SDP_ServiceSearchRequest(const UINT8* p_bd_addr, tSDP_DISC_DATABASE*, tSDP_DISC_CMPL_CB*) {
  // Reads six address bytes, so p_bd_addr must point to a full address.
  stack_call_record("SDP_ServiceSearchRequest " + addr_text(p_bd_addr));
  return BOOLEAN(stack_call_result("SDP_ServiceSearchRequest", 1));
}

tSDP_DISC_REC* SDP_FindServiceInDb(tSDP_DISC_DATABASE*, UINT16 service_uuid, tSDP_DISC_REC*) {
  stack_call_record("SDP_FindServiceInDb " + rec_u(service_uuid));
  // No lookup finds a service, so callers always take their not-found path.
  return nullptr;
}

tSDP_DISC_REC* SDP_FindAttributeInDb(tSDP_DISC_DATABASE*, UINT16 attr_id, tSDP_DISC_REC*) {
  stack_call_record("SDP_FindAttributeInDb " + rec_u(attr_id));
  return nullptr;
}
