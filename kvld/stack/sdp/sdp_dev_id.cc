// Device ID records (service class 0x1200): the local records in the
// local database with the one primary record, the discovery and reading
// of a peer's records, and the vendor extension on the primary record.
//
// The vendor extension's attribute 0x8002 once carried a PIN code, which
// any device in range could read without pairing. It is published only
// when the setting "service.zntv.bt.di_ext_value" gives a value meant to
// be public; its value never reaches the log.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/cfg/kvl_cfg.h"
#include "platform/util/byte_stream.h"
#include "stack/sdp/sdp_int.h"

// Both settings are read at each use and no copy is kept here.
#define KVL_CFG_PROP_DI_VENDOR "service.zntv.bt.di_vendor_id"
#define KVL_CFG_PROP_DI_EXT_VALUE "service.zntv.bt.di_ext_value"
// 0xFFFF: the company identifier kept for devices without an assigned one.
#define KVL_DI_DEFAULT_VENDOR "0xFFFF"

namespace {

// Reads the setting as a number in C notation (base 0), so "0x1234" and "4660" mean the same and a
// leading 0 means octal.
UINT16 default_vendor_id() {
  char v[KVL_CFG_PROP_VALUE_MAX] = "";
  kvl_cfg_get_property(KVL_CFG_PROP_DI_VENDOR, v, KVL_DI_DEFAULT_VENDOR);
  char* end = nullptr;
  unsigned long n = std::strtoul(v, &end, 0);
  // The whole text must be a number. A value over 0xFFFF falls back as well, since the cast would
  // otherwise turn 0x10000 into vendor 0.
  if (end == v || *end != 0 || n > 0xFFFF) n = 0xFFFF;
  return UINT16(n);
}

// Data elements are big-endian whatever the host's order: 0x0103 is stored as 01 03. An existing
// value for the id is replaced.
bool add_u16(UINT32 handle, UINT16 id, UINT16 v) {
  UINT8 b[2];
  kvl::ByteWriter(b, 2).u16be(v);
  return SDP_AddAttribute(handle, id, UINT_DESC_TYPE, 2, b);
}

// A string field: stored with its terminator when set; false when it
// does not fit in a field.
bool add_string(UINT32 handle, UINT16 id, UINT8 type, const char* s) {
  // An unset field adds no attribute and counts as success, so that the chain in
  // SDP_SetLocalDiRecord goes on.
  if (s[0] == 0) return true;
  // strnlen never reads past the field. Reaching the limit means the field has no terminator, and
  // the string is refused rather than cut.
  size_t len = strnlen(s, SDP_MAX_ATTR_STR);
  if (len >= SDP_MAX_ATTR_STR) return false;
  // "abc" is stored as 4 bytes, terminator included.
  return SDP_AddAttribute(handle, id, type, UINT32(len + 1), reinterpret_cast<const UINT8*>(s));
}

// Returns 0 for a missing or too short attribute, which the caller can't tell from a stored 0.
UINT16 local_u16(const tSDP_LOCAL_RECORD* r, UINT16 id) {
  const tSDP_LOCAL_ATTRIBUTE* a = sdp_db_find_attr_in_rec(r, id, id);
  if (a == nullptr || a->len < 2) return 0;
  return kvl::ByteReader(sdp_attr_value(r, a), 2).u16be();
}

// out must have SDP_MAX_ATTR_STR bytes and be zeroed beforehand: a missing attribute leaves it
// untouched, and a value stored without its terminator is ended by the zeros already there.
void local_string(const tSDP_LOCAL_RECORD* r, UINT16 id, char* out) {
  const tSDP_LOCAL_ATTRIBUTE* a = sdp_db_find_attr_in_rec(r, id, id);
  if (a == nullptr) return;
  size_t n = std::min<size_t>(a->len, SDP_MAX_ATTR_STR);
  std::memcpy(out, sdp_attr_value(r, a), n);
  out[SDP_MAX_ATTR_STR - 1] = 0;
}

// The length comes from the peer, so it is capped one below the field size and the terminator is
// written here, whether or not the peer sent one.
void disc_string(tSDP_DISC_REC* r, UINT16 id, char* out) {
  tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(r, id);
  if (a == nullptr) return;
  size_t n = std::min<size_t>(SDP_DISC_ATTR_LEN(a->attr_len_type), SDP_MAX_ATTR_STR - 1);
  std::memcpy(out, sdp_disc_attr_bytes(a), n);
  out[n] = 0;
}

// A value the peer sent as a single byte is widened. When the attribute is missing, out keeps its
// value and the result is false.
bool disc_u16(tSDP_DISC_REC* r, UINT16 id, UINT16* out) {
  tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(r, id);
  if (a == nullptr) return false;
  *out = SDP_DISC_ATTR_LEN(a->attr_len_type) == 2 ? a->attr_val.u16 : a->attr_val.u8;
  return true;
}

}  // namespace

// Creates a Device ID record, or rewrites the primary one if it exists. A second call with
// primary_record set therefore returns the same handle, while each non-primary call takes a new
// record.
UINT16 SDP_SetLocalDiRecord(const tSDP_DEVICE_ID_INFO* p_info, UINT32* p_handle) {
  // Cleared before any check, so every failure leaves the caller with handle 0.
  if (p_handle) *p_handle = 0;
  if (p_info == nullptr || p_handle == nullptr) return SDP_ILLEGAL_PARAMETER;
  UINT32 handle = 0;
  if (p_info->primary_record && sdp_cb.di_primary_handle != 0) handle = sdp_cb.di_primary_handle;
  if (handle == 0) handle = SDP_CreateRecord();
  if (handle == 0) return SDP_DI_REG_FAILED;

  UINT16 service = UUID_SERVCLASS_PNP_INFORMATION;
  UINT8 primary = p_info->primary_record ? 1 : 0;
  // The chain stops at the first attribute that can't be added.
  bool ok = SDP_AddServiceClassIdList(handle, 1, &service) &&
            add_u16(handle, ATTR_ID_SPECIFICATION_ID, BLUETOOTH_DI_SPECIFICATION) &&
            add_string(handle, ATTR_ID_CLIENT_EXE_URL, URL_DESC_TYPE, p_info->client_executable_url) &&
            add_string(handle, ATTR_ID_SERVICE_DESCRIPTION, TEXT_STR_DESC_TYPE, p_info->service_description) &&
            add_string(handle, ATTR_ID_DOCUMENTATION_URL, URL_DESC_TYPE, p_info->documentation_url) &&
            add_u16(handle, ATTR_ID_VENDOR_ID, p_info->vendor) && add_u16(handle, ATTR_ID_PRODUCT_ID, p_info->product) &&
            add_u16(handle, ATTR_ID_PRODUCT_VERSION, p_info->version) &&
            SDP_AddAttribute(handle, ATTR_ID_PRIMARY_RECORD, BOOLEAN_DESC_TYPE, 1, &primary) &&
            add_u16(handle, ATTR_ID_VENDOR_ID_SOURCE, p_info->vendor_id_source);
  if (!ok) {
    // No half-filled record stays visible to peers. This holds for a reused primary record too: it
    // is deleted, not restored to its former values.
    SDP_DeleteRecord(handle);
    return SDP_DI_COMPLETE_FAILED;
  }
  // Set only once all attributes are in.
  if (p_info->primary_record) sdp_cb.di_primary_handle = handle;
  *p_handle = handle;
  return SDP_SUCCESS;
}

UINT16 SDP_GetLocalDiRecord(tSDP_DEVICE_ID_READ* p_out, UINT32* p_handle) {
  if (p_out == nullptr || p_handle == nullptr) return SDP_ILLEGAL_PARAMETER;
  *p_out = tSDP_DEVICE_ID_READ{};
  // Handle 0 asks for the primary record, and the caller gets the handle actually read. If there
  // is none it stays 0 and the lookup is skipped.
  if (*p_handle == 0) *p_handle = sdp_cb.di_primary_handle;
  const tSDP_LOCAL_RECORD* r = *p_handle ? sdp_db_find_record(*p_handle) : nullptr;
  if (r == nullptr) {
    *p_handle = 0;
    return SDP_NO_DI_RECORD_FOUND;
  }
  // Missing attributes are no error here: the numbers read as 0 and the strings stay empty from
  // the reset above. SDP_GetDiRecord does report them.
  p_out->spec_id = local_u16(r, ATTR_ID_SPECIFICATION_ID);
  p_out->rec.vendor = local_u16(r, ATTR_ID_VENDOR_ID);
  p_out->rec.product = local_u16(r, ATTR_ID_PRODUCT_ID);
  p_out->rec.version = local_u16(r, ATTR_ID_PRODUCT_VERSION);
  p_out->rec.vendor_id_source = local_u16(r, ATTR_ID_VENDOR_ID_SOURCE);
  const tSDP_LOCAL_ATTRIBUTE* a = sdp_db_find_attr_in_rec(r, ATTR_ID_PRIMARY_RECORD, ATTR_ID_PRIMARY_RECORD);
  if (a != nullptr && a->len >= 1) p_out->rec.primary_record = sdp_attr_value(r, a)[0] ? TRUE : FALSE;
  local_string(r, ATTR_ID_CLIENT_EXE_URL, p_out->rec.client_executable_url);
  local_string(r, ATTR_ID_SERVICE_DESCRIPTION, p_out->rec.service_description);
  local_string(r, ATTR_ID_DOCUMENTATION_URL, p_out->rec.documentation_url);
  return SDP_SUCCESS;
}

// Success means only that the search was started; its outcome arrives through p_cb. p_db must stay
// valid until then, since the results are written into it.
UINT16 SDP_DiDiscover(const BD_ADDR remote_device, tSDP_DISC_DATABASE* p_db, UINT32 len, tSDP_DISC_CMPL_CB* p_cb) {
  tSDP_UUID_VALUE uuid{};
  uuid.len = 2;
  uuid.uu.uuid16 = UUID_SERVCLASS_PNP_INFORMATION;
  // One UUID limits the search to Device ID records; no attribute list is given.
  if (!SDP_InitDiscoveryDb(p_db, len, 1, &uuid, 0, nullptr)) return SDP_DI_DISC_FAILED;
  if (!SDP_ServiceSearchRequest(remote_device, p_db, p_cb)) return SDP_DI_DISC_FAILED;
  return SDP_SUCCESS;
}

UINT8 SDP_GetNumDiRecords(tSDP_DISC_DATABASE* p_db) {
  UINT8 n = 0;
  for (tSDP_DISC_REC* r = SDP_FindServiceInDb(p_db, UUID_SERVCLASS_PNP_INFORMATION, nullptr); r != nullptr;
       r = SDP_FindServiceInDb(p_db, UUID_SERVCLASS_PNP_INFORMATION, r))
    ++n;
  return n;
}

// index counts from 1, in the order SDP_GetNumDiRecords meets the records. Index 2 takes two find
// calls, each going on from the last hit. p_out is left as it was when there is no such record.
UINT16 SDP_GetDiRecord(UINT8 index, tSDP_DEVICE_ID_READ* p_out, tSDP_DISC_DATABASE* p_db) {
  if (p_out == nullptr || index == 0) return SDP_NO_DI_RECORD_FOUND;
  tSDP_DISC_REC* r = nullptr;
  for (UINT8 i = 0; i < index; ++i) {
    r = SDP_FindServiceInDb(p_db, UUID_SERVCLASS_PNP_INFORMATION, r);
    if (r == nullptr) return SDP_NO_DI_RECORD_FOUND;
  }
  *p_out = tSDP_DEVICE_ID_READ{};
  disc_string(r, ATTR_ID_CLIENT_EXE_URL, p_out->rec.client_executable_url);
  disc_string(r, ATTR_ID_SERVICE_DESCRIPTION, p_out->rec.service_description);
  disc_string(r, ATTR_ID_DOCUMENTATION_URL, p_out->rec.documentation_url);
  bool all = disc_u16(r, ATTR_ID_SPECIFICATION_ID, &p_out->spec_id);
  // The read stands before "&& all" on purpose: the other way round, one missing attribute would
  // skip all later reads. As it is, the caller gets every field that exists, even with
  // SDP_ERR_ATTR_NOT_PRESENT. Missing strings don't affect the result.
  all = disc_u16(r, ATTR_ID_VENDOR_ID, &p_out->rec.vendor) && all;
  all = disc_u16(r, ATTR_ID_PRODUCT_ID, &p_out->rec.product) && all;
  all = disc_u16(r, ATTR_ID_PRODUCT_VERSION, &p_out->rec.version) && all;
  tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(r, ATTR_ID_PRIMARY_RECORD);
  if (a != nullptr)
    p_out->rec.primary_record = a->attr_val.u8 ? TRUE : FALSE;
  else
    all = false;
  all = disc_u16(r, ATTR_ID_VENDOR_ID_SOURCE, &p_out->rec.vendor_id_source) && all;
  return all ? SDP_SUCCESS : SDP_ERR_ATTR_NOT_PRESENT;
}

// Makes sure a primary record exists and adds the vendor attributes to it. A primary record
// registered earlier keeps its vendor and product.
BOOLEAN VKT_ExtCreateRecord() {
  if (sdp_cb.di_primary_handle == 0) {
    tSDP_DEVICE_ID_INFO info{};
    info.vendor = default_vendor_id();
    info.vendor_id_source = DI_VENDOR_ID_SOURCE_BTSIG;
    info.primary_record = TRUE;
    UINT32 handle = 0;
    if (SDP_SetLocalDiRecord(&info, &handle) != SDP_SUCCESS) return FALSE;
  }
  // SDP_SetLocalDiRecord has stored the new handle here, so both paths go on from the same place.
  UINT32 h = sdp_cb.di_primary_handle;
  UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  // Adding replaces by id, so a second run leaves the record with the same attributes.
  SDP_AddUuidSequence(h, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse);
  add_u16(h, ATTR_ID_EXT_VENDOR_VERSION, 0x0001);
  return TRUE;
}

// Needs the primary record, so VKT_ExtCreateRecord or another primary registration has to come
// first.
BOOLEAN VKT_ExtAddPinCode() {
  if (sdp_cb.di_primary_handle == 0) return FALSE;
  char v[KVL_CFG_PROP_VALUE_MAX] = "";
  kvl_cfg_get_property(KVL_CFG_PROP_DI_EXT_VALUE, v, "");
  char* end = nullptr;
  unsigned long n = std::strtoul(v, &end, 0);
  // The default is the empty string, so an unset property ends here, as does text with anything
  // after the number. The upper limit matters where unsigned long has 64 bits.
  if (v[0] == 0 || end == v || *end != 0 || n > 0xFFFFFFFFul) {
    // Names the attribute only; the rejected text stays out of the log.
    SDP_TRACE_API("VKT_ExtAddPinCode: no public value set, attribute 0x%04x not published", ATTR_ID_EXT_PIN_CODE);
    return FALSE;
  }
  UINT8 b[4];
  // 0x5A5B5C5D is stored as 5A 5B 5C 5D.
  kvl::ByteWriter(b, 4).u32be(UINT32(n));
  return SDP_AddAttribute(sdp_cb.di_primary_handle, ATTR_ID_EXT_PIN_CODE, UINT_DESC_TYPE, 4, b);
}

// Registers a primary record with fixed product and version numbers and text as its description.
// If a primary record exists, its values are overwritten. Returns the handle, or 0 on failure.
UINT32 vkt_sdp_show_ext(UINT32, const char* text) {
  tSDP_DEVICE_ID_INFO info{};
  info.vendor = default_vendor_id();
  info.vendor_id_source = DI_VENDOR_ID_SOURCE_BTSIG;
  info.product = 0x1234;
  info.version = 0x0001;
  info.primary_record = TRUE;
  if (text != nullptr) {
    // Cut to one below the field size, because add_string would refuse a full field and the whole
    // registration would fail.
    size_t n = strnlen(text, SDP_MAX_ATTR_STR - 1);
    std::memcpy(info.service_description, text, n);
    info.service_description[n] = 0;
  }
  UINT32 handle = 0;
  if (SDP_SetLocalDiRecord(&info, &handle) != SDP_SUCCESS) return 0;
  return handle;
}
