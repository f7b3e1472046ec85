// Device-manager service discovery: SDP service searches on one peer or,
// one after another, on every peer of the inquiry database, skipping
// peers whose EIR already shows none of the wanted services, and the
// minimal SDP record of a serial-port style service.
#include <cstring>

#include "stack/btm/btm_int.h"
#include "stack/sdp/sdp_api.h"

// In BTM_DISC_ALL, p_cur_ir is the cursor of the walk and btm_disc_compl_cb moves it on. In
// BTM_DISC_ONE the first completion ends the discovery.
#define BTM_DISC_IDLE 0
#define BTM_DISC_ALL 1
#define BTM_DISC_ONE 2
#define BTM_INVALID_SDP_HANDLE 0xFFFFFFFFu

namespace {

tBTM_DISCOVERY_VAR& disc() { return btm_cb.btm_disc_vars; }
tSDP_DISC_DATABASE* db() { return reinterpret_cast<tSDP_DISC_DATABASE*>(disc().disc_db); }

// True when the peer may hold one of the wanted services.
bool peer_needs_search(const tBTM_INQ_INFO* p) {
  // EIR can rule out 16-bit UUIDs only, so a longer UUID always leads to a search, as does any
  // answer other than BTM_EIR_NOT_FOUND. For a filter of 0x1105, a peer whose complete list holds
  // just 0x110B is skipped. With num_uuid 0 the loop does not run and no peer needs a search.
  for (UINT16 i = 0; i < disc().num_uuid; ++i) {
    const tSDP_UUID_VALUE& u = disc().uuid_filter[i];
    if (u.len == 2 && BTM_HasInquiryEirService(&p->results, u.uu.uuid16) == BTM_EIR_NOT_FOUND) continue;
    return true;
  }
  return false;
}

bool lookup_one(const UINT8* bda) {
  tBTM_INQ_INFO* p = BTM_InqDbRead(bda);
  // A peer missing from the inquiry database has no EIR to judge by, so it is searched.
  return p == nullptr || peer_needs_search(p);
}

// From the current peer on: the first that needs a search becomes current.
bool lookup_from(tBTM_INQ_INFO* p) {
  for (; p != nullptr; p = BTM_InqDbNext(p))
    if (peer_needs_search(p)) {
      disc().p_cur_ir = p;
      return true;
    }
  disc().p_cur_ir = nullptr;
  return false;
}

// The callback is taken out and the state set to idle before the call, so the callback may start
// another discovery without getting BTM_BUSY. p_status is null when a reset ends the discovery.
void end_discovery(UINT16* p_status) {
  tBTM_CMPL_CB* cb = disc().p_disc_cmpl_cb;
  disc().p_disc_cmpl_cb = nullptr;
  disc().disc_state = BTM_DISC_IDLE;
  if (cb) cb(p_status);
}

// The default filter is the public browse group with no attribute list, used until
// BTM_SetDiscoveryParams replaces it.
void set_defaults() {
  disc().num_uuid = 1;
  std::memset(disc().uuid_filter, 0, sizeof(disc().uuid_filter));
  disc().uuid_filter[0].len = 2;
  disc().uuid_filter[0].uu.uuid16 = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  disc().num_attr = 0;
  disc().p_disc_db = disc().disc_db;
  SDP_InitDiscoveryDb(db(), BTM_SDP_DB_SIZE, 1, disc().uuid_filter, 0, nullptr);
}

}  // namespace

void btm_discovery_db_init() { set_defaults(); }

// Ends a running discovery first, so its caller still gets a callback, then drops the caller's
// filter.
void btm_discovery_db_reset() {
  if (disc().disc_state != BTM_DISC_IDLE) end_discovery(nullptr);
  set_defaults();
}

void btm_discovery_timeout() {}

void BTM_SetDiscoveryParams(UINT16 num_uuid, const tSDP_UUID_VALUE* p_uuid_list, UINT16 num_attr,
                            const UINT16* p_attr_list) {
  // Longer lists are cut, not refused: 5 UUIDs become 3 and 20 attributes 15. A count of zero
  // skips the copy, so its list may be null.
  if (num_uuid > BTM_MAX_DISC_UUIDS) num_uuid = BTM_MAX_DISC_UUIDS;
  if (num_attr > BTM_MAX_DISC_ATTRS) num_attr = BTM_MAX_DISC_ATTRS;
  if (num_uuid) std::memcpy(disc().uuid_filter, p_uuid_list, num_uuid * sizeof(tSDP_UUID_VALUE));
  if (num_attr) std::memcpy(disc().attr_list, p_attr_list, num_attr * sizeof(UINT16));
  disc().num_uuid = num_uuid;
  disc().num_attr = num_attr;
}

tBTM_STATUS BTM_StartDiscovery(tBTM_CMPL_CB* p_cmpl_cb, const UINT8* p_rem_addr) {
  // Static because the callback gets a pointer to it, which must stay valid after this function
  // returns.
  static UINT16 done_status = 0;
  if (disc().disc_state != BTM_DISC_IDLE) return BTM_BUSY;
  const UINT8* target;
  if (p_rem_addr) {
    disc().disc_state = BTM_DISC_ONE;
    disc().p_disc_cmpl_cb = p_cmpl_cb;
    // Nothing to search: the callback runs with status 0 before this function returns, and the
    // result is still BTM_CMD_STARTED.
    if (!lookup_one(p_rem_addr)) {
      done_status = 0;
      end_discovery(&done_status);
      return BTM_CMD_STARTED;
    }
    target = p_rem_addr;
  } else {
    tBTM_INQ_INFO* first = BTM_InqDbFirst();
    // Checked before any state is set, so an empty inquiry database leaves the discovery idle and
    // the callback unused.
    if (first == nullptr) return BTM_UNKNOWN_ADDR;
    disc().disc_state = BTM_DISC_ALL;
    disc().p_disc_cmpl_cb = p_cmpl_cb;
    if (!lookup_from(first) && !lookup_from(BTM_InqDbFirst())) {
      done_status = 0;
      end_discovery(&done_status);
      return BTM_CMD_STARTED;
    }
    target = disc().p_cur_ir->results.remote_bd_addr;
  }
  // Done once per discovery. In a walk over all peers the later searches add to the same database.
  SDP_InitDiscoveryDb(db(), BTM_SDP_DB_SIZE, disc().num_uuid, disc().uuid_filter, disc().num_attr,
                      disc().attr_list);
  if (!SDP_ServiceSearchRequest(target, db(), btm_disc_compl_cb)) {
    // The caller learns of this failure from the return value alone; the callback is dropped
    // uncalled.
    disc().disc_state = BTM_DISC_IDLE;
    disc().p_disc_cmpl_cb = nullptr;
    return BTM_ERR_PROCESSING;
  }
  return BTM_CMD_STARTED;
}

void btm_disc_compl_cb(UINT16 status) {
  static UINT16 last_status;
  last_status = status;
  // The order of the conditions matters: lookup_from moves the cursor, and the search then uses
  // it. A full database ends the walk, since further peers could add nothing. If no peer is left
  // or the next search cannot start, the discovery ends with the status of the search that just
  // finished.
  if (disc().disc_state == BTM_DISC_ALL && status != SDP_DB_FULL && disc().p_cur_ir != nullptr &&
      lookup_from(BTM_InqDbNext(disc().p_cur_ir)) &&
      SDP_ServiceSearchRequest(disc().p_cur_ir->results.remote_bd_addr, db(), btm_disc_compl_cb))
    return;
  end_discovery(&last_status);
}

void* BTM_FindService(UINT16 uuid16, void* p_start_rec) {
  // The record found lies inside the discovery database, so the next BTM_StartDiscovery makes it
  // stale.
  return SDP_FindServiceInDb(db(), uuid16, static_cast<tSDP_DISC_REC*>(p_start_rec));
}

void* BTM_FindAttribute(UINT16 attr_id, void* p_start_rec) {
  return SDP_FindAttributeInDb(db(), attr_id, static_cast<tSDP_DISC_REC*>(p_start_rec));
}

UINT32 BTM_AddSDPRecord(const UINT8* uuid128, const char* service_name, UINT8 scn) {
  UINT32 handle = SDP_CreateRecord();
  if (handle == 0) return BTM_INVALID_SDP_HANDLE;
  tSDP_PROTO_ELEMENT proto[2] = {};
  proto[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  proto[1].proto_uuid = UUID_PROTOCOL_RFCOMM;
  proto[1].param_count = 1;
  // The RFCOMM server channel is the one protocol parameter; L2CAP gets none.
  proto[1].params[0] = scn;
  if (!SDP_AddProtocolList(handle, 2, proto)) return BTM_INVALID_SDP_HANDLE;
  UINT8 uuid[16];
  // SDP_AddSequence takes pointers to non-const bytes, so the caller's constant UUID is copied
  // first.
  std::memcpy(uuid, uuid128, sizeof(uuid));
  UINT8 type = UUID_DESC_TYPE, len = 16;
  UINT8* val = uuid;
  if (!SDP_AddSequence(handle, ATTR_ID_SERVICE_CLASS_ID_LIST, 1, &type, &len, &val)) return BTM_INVALID_SDP_HANDLE;
  // The length counts the closing zero: "COM" is stored as 4 bytes.
  if (!SDP_AddAttribute(handle, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT32(std::strlen(service_name) + 1),
                        reinterpret_cast<const UINT8*>(service_name)))
    return BTM_INVALID_SDP_HANDLE;
  UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  if (!SDP_AddUuidSequence(handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse)) return BTM_INVALID_SDP_HANDLE;
  return handle;
}

UINT32 BTM_DelSDPRecord(UINT32 handle) {
  // The invalid handle comes straight back, so the result of a failed BTM_AddSDPRecord can be
  // passed in without reaching SDP.
  if (handle == BTM_INVALID_SDP_HANDLE) return handle;
  return SDP_DeleteRecord(handle);
}
