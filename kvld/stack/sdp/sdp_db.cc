// The local service record database: fixed capacity inside sdp_cb, records
// in creation order, attributes sorted by id with their values back to
// back in the record's pad, the list builders, the record reader and the
// service search the server runs.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/sdp/sdp_int.h"

namespace {

// Values that may carry a secret are never shown in the log.
bool is_masked_attr(UINT16 id) { return id == ATTR_ID_EXT_PIN_CODE; }

// Logs one SDP_AddAttribute call before anything is checked, so refused calls show up too. A null
// value is logged as an empty text.
void log_add(UINT32 handle, UINT16 id, UINT8 type, UINT32 len, const UINT8* p_val) {
  if (!BT_TRACE_ENABLED(sdp_cb.trace_level, TRACE_TYPE_DEBUG)) return;
  // Room for 200 value bytes at two hex digits each, plus the terminator; longer values are cut in
  // the log only.
  char text[2 * 200 + 1] = "";
  // Tested before the type, so the value stays hidden whatever type it is added with.
  if (p_val != nullptr && is_masked_attr(id)) {
    std::snprintf(text, sizeof text, "****");
  } else if (p_val != nullptr && type == BOOLEAN_DESC_TYPE && len >= 1) {
    SDP_TRACE_DEBUG("SDP_AddAttribute: handle:%X, id:%04X, type:%d, len:%d, p_val:%p, *p_val:%d", handle, id, type,
                    len, static_cast<const void*>(p_val), p_val[0]);
    return;
  } else if (p_val != nullptr && (type == TEXT_STR_DESC_TYPE || type == URL_DESC_TYPE)) {
    size_t n = std::min<size_t>(len, 200);
    size_t k = 0;
    // Stops at a zero byte, since the text is printed as a C string.
    for (; k < n && p_val[k] != 0; ++k) text[k] = char(p_val[k]);
    text[k] = 0;
  } else if (p_val != nullptr) {
    size_t n = std::min<size_t>(len, 200);
    for (size_t k = 0; k < n; ++k) std::snprintf(text + 2 * k, 3, "%02X", p_val[k]);
  }
  SDP_TRACE_DEBUG("SDP_AddAttribute: handle:%X, id:%04X, type:%d, len:%d, p_val:%p, *p_val:%s", handle, id, type, len,
                  static_cast<const void*>(p_val), text);
}

// Looks for the UUID in the elements of a sequence value, opening nested
// sequences down to three levels below the attribute's own elements.
bool find_uuid_in_seq(const UINT8* p, UINT32 seq_len, const UINT8* p_uuid, UINT16 uuid_len, int nest_level) {
  // p always points at a descriptor byte here, because the caller passes the elements without the
  // header of the sequence around them.
  const UINT8* p_end = p + seq_len;
  while (p < p_end) {
    UINT8 d = *p++;
    UINT32 len = 0;
    p = sdpu_get_len_from_type(p, p_end, d, &len);
    // A length that cannot be read or runs past the end stops the search of this sequence. When it
    // is a nested one, the caller goes on with the element after it.
    if (p == nullptr || len > UINT32(p_end - p)) return false;
    UINT8 type = d >> 3;
    if (type == UUID_DESC_TYPE) {
      if (sdpu_compare_uuid_arrays(p, len, p_uuid, uuid_len)) return true;
    } else if (type == DATA_ELE_SEQ_DESC_TYPE) {
      if (nest_level < 3 && find_uuid_in_seq(p, len, p_uuid, uuid_len, nest_level + 1)) return true;
    }
    // Steps over the whole element, including a nested sequence that was searched without a match
    // or was too deep to open.
    p += len;
  }
  return false;
}

// Appends one protocol descriptor to w as a sequence.
void write_proto_elem(kvl::ByteWriter& w, const tSDP_PROTO_ELEMENT& e) {
  // Keeps the loop inside the params array.
  UINT16 params = std::min<UINT16>(e.param_count, SDP_MAX_PROTOCOL_PARAMS);
  bool rfcomm = e.proto_uuid == UUID_PROTOCOL_RFCOMM;
  // The length is 3 bytes for the UUID plus 2 per RFCOMM parameter or 3 per parameter of another
  // protocol. RFCOMM with channel 5 gives 35 05 19 00 03 08 05.
  w.u8(0x35).u8(UINT8(3 + params * (rfcomm ? 2 : 3))).u8(0x19).u16be(e.proto_uuid);
  for (UINT16 k = 0; k < params; ++k) {
    if (rfcomm)
      w.u8(0x08).u8(UINT8(e.params[k]));
    else
      w.u8(0x09).u16be(e.params[k]);
  }
}

// Byte count of what write_proto_elem writes for n elements, needed because the length goes out
// before them. Both must use the same sizes: L2CAP without parameters (5) and RFCOMM with one (7)
// make 12.
UINT32 proto_list_len(UINT16 n, const tSDP_PROTO_ELEMENT* p) {
  UINT32 len = 0;
  for (UINT16 i = 0; i < n; ++i) {
    UINT16 params = std::min<UINT16>(p[i].param_count, SDP_MAX_PROTOCOL_PARAMS);
    len += 2 + 3 + params * (p[i].proto_uuid == UUID_PROTOCOL_RFCOMM ? 2 : 3);
  }
  return len;
}

// Size index of an element of SDP_AddSequence; -1 when it takes a length byte.
int fixed_size_index_for_seq(UINT8 len) {
  switch (len) {
    case 1: return SIZE_ONE_BYTE;
    case 2: return SIZE_TWO_BYTES;
    case 4: return SIZE_FOUR_BYTES;
    case 8: return SIZE_EIGHT_BYTES;
    case 16: return SIZE_SIXTEEN_BYTES;
    default: return -1;
  }
}

}  // namespace

// Returns 0 when the database is full, which is why no record ever has handle 0.
UINT32 SDP_CreateRecord() {
  tSDP_LOCAL_DB& db = sdp_cb.server_db;
  if (db.rec_count >= SDP_MAX_RECORDS) return 0;
  tSDP_LOCAL_RECORD& r = db.record[db.rec_count];
  r = tSDP_LOCAL_RECORD{};
  // One above the last record's handle, which keeps handles unique and rising with position. The
  // handle of a deleted last record is used again; one deleted from the middle is not while later
  // records remain.
  r.rec_handle = db.rec_count == 0 ? 0x10000 : db.record[db.rec_count - 1].rec_handle + 1;
  // Must come before SDP_AddAttribute, which looks the record up by handle among the first
  // rec_count entries.
  db.rec_count++;
  UINT8 v[4];
  kvl::ByteWriter(v, 4).u32be(r.rec_handle);
  SDP_AddAttribute(r.rec_handle, ATTR_ID_SERVICE_RECORD_HDL, UINT_DESC_TYPE, 4, v);
  return r.rec_handle;
}

BOOLEAN SDP_DeleteRecord(UINT32 handle) {
  tSDP_LOCAL_DB& db = sdp_cb.server_db;
  // Handle 0 means all records. With an empty database the call succeeds for any handle.
  if (handle == 0 || db.rec_count == 0) {
    db.rec_count = 0;
    sdp_cb.di_primary_handle = 0;
    sdp_cb.di_vendor_flag = FALSE;
    return TRUE;
  }
  for (UINT16 i = 0; i < db.rec_count; ++i) {
    if (db.record[i].rec_handle != handle) continue;
    // Closes the gap and keeps creation order. Later records move down one place, so a
    // tSDP_LOCAL_RECORD pointer taken earlier may now show a different record.
    for (UINT16 k = i; k + 1 < db.rec_count; ++k) db.record[k] = db.record[k + 1];
    db.rec_count--;
    if (handle == sdp_cb.di_primary_handle) {
      sdp_cb.di_primary_handle = 0;
      sdp_cb.di_vendor_flag = FALSE;
    }
    return TRUE;
  }
  return FALSE;
}

tSDP_LOCAL_RECORD* sdp_db_find_record(UINT32 handle) {
  tSDP_LOCAL_DB& db = sdp_cb.server_db;
  for (UINT16 i = 0; i < db.rec_count; ++i)
    if (db.record[i].rec_handle == handle) return &db.record[i];
  return nullptr;
}

// Both ends of the range are included. Since attributes are sorted by id, the first hit is the
// lowest id in the range; a caller can go on by searching again from that id plus one.
const tSDP_LOCAL_ATTRIBUTE* sdp_db_find_attr_in_rec(const tSDP_LOCAL_RECORD* p_rec, UINT16 start_attr,
                                                    UINT16 end_attr) {
  for (UINT16 i = 0; i < p_rec->attr_count; ++i) {
    const tSDP_LOCAL_ATTRIBUTE& a = p_rec->attribute[i];
    if (a.id >= start_attr && a.id <= end_attr) return &a;
  }
  return nullptr;
}

BOOLEAN SDP_AddAttribute(UINT32 handle, UINT16 attr_id, UINT8 attr_type, UINT32 attr_len, const UINT8* p_val) {
  log_add(handle, attr_id, attr_type, attr_len, p_val);
  tSDP_LOCAL_RECORD* r = sdp_db_find_record(handle);
  if (r == nullptr) return FALSE;
  // Adding replaces an attribute of the same id.
  for (UINT16 i = 0; i < r->attr_count; ++i)
    if (r->attribute[i].id == attr_id) {
      // Removing the old value first frees its slot and its pad bytes for the new one, so
      // replacing works even in a record that already has SDP_MAX_REC_ATTR attributes.
      SDP_DeleteAttribute(handle, attr_id);
      break;
    }
  if (r->attr_count >= SDP_MAX_REC_ATTR) return FALSE;
  UINT16 at = 0;
  while (at < r->attr_count && r->attribute[at].id < attr_id) ++at;

  UINT32 len = attr_len;
  bool refused = p_val == nullptr;
  if (!refused && len + r->pad_used > SDP_MAX_PAD_LEN - 1) {
    if (attr_type == TEXT_STR_DESC_TYPE) {
      // The cut text fills the pad to its last byte. With 300 bytes used, a text of 80 is stored
      // as its first 50.
      UINT32 cut = SDP_MAX_PAD_LEN - r->pad_used;
      SDP_TRACE_WARNING("SDP_AddAttribute: attr_len:%d too long. truncate to (%d)", attr_len, cut);
      len = cut;
      if (len == 0) refused = true;
    } else {
      refused = true;
    }
  }
  if (refused) {
    SDP_TRACE_ERROR("SDP_AddAttribute fail, length exceed maximum: ID %d: attr_len:%d ", attr_id, attr_len);
    return FALSE;
  }
  // Only the entries shift to make room in id order. The value bytes go to the end of the pad, so
  // pad order is the order of adding and value_at links the two.
  for (UINT16 k = r->attr_count; k > at; --k) r->attribute[k] = r->attribute[k - 1];
  tSDP_LOCAL_ATTRIBUTE& a = r->attribute[at];
  a.id = attr_id;
  a.type = attr_type;
  a.len = len;
  a.value_at = UINT16(r->pad_used);
  if (len > 0) {
    std::memcpy(r->value_pad + r->pad_used, p_val, len);
    r->pad_used += len;
  }
  r->attr_count++;
  // Deleting or replacing the primary Device ID record's other attributes leaves this flag alone;
  // SDP_DeleteRecord clears it with the record.
  if (handle == sdp_cb.di_primary_handle && attr_id == ATTR_ID_EXT_VENDOR_VERSION) sdp_cb.di_vendor_flag = TRUE;
  return TRUE;
}

BOOLEAN SDP_DeleteAttribute(UINT32 handle, UINT16 attr_id) {
  SDP_TRACE_API("Deleting attr_id 0x%04x for handle 0x%x", attr_id, handle);
  tSDP_LOCAL_RECORD* r = sdp_db_find_record(handle);
  if (r == nullptr) return FALSE;
  for (UINT16 i = 0; i < r->attr_count; ++i) {
    tSDP_LOCAL_ATTRIBUTE& a = r->attribute[i];
    if (a.id != attr_id) continue;
    // Copied out because a refers to an array slot, and the offsets in that array are about to
    // change.
    UINT32 len = a.len, at = a.value_at;
    if (len > 0) {
      // Values stored behind the deleted one slide down by its length. With values of 4, 6 and 8
      // bytes at 0, 4 and 10, deleting the second moves the third to 4 and pad_used from 18 to 12.
      for (UINT16 k = 0; k < r->attr_count; ++k)
        if (r->attribute[k].value_at > at) r->attribute[k].value_at = UINT16(r->attribute[k].value_at - len);
      std::memmove(r->value_pad + at, r->value_pad + at + len, r->pad_used - at - len);
      r->pad_used -= len;
    }
    for (UINT16 k = i; k + 1 < r->attr_count; ++k) r->attribute[k] = r->attribute[k + 1];
    r->attr_count--;
    return TRUE;
  }
  return FALSE;
}

// Each UUID takes 3 bytes, so 133 fit the buffer; a list that overflows it is refused as a whole.
// The record's pad sets a tighter limit afterwards.
BOOLEAN SDP_AddServiceClassIdList(UINT32 handle, UINT16 num_services, const UINT16* p_service_uuids) {
  UINT8 buf[SDP_MAX_ATTR_LEN];
  kvl::ByteWriter w(buf, sizeof buf);
  for (UINT16 i = 0; i < num_services; ++i) w.u8(0x19).u16be(p_service_uuids[i]);
  if (!w.ok()) return FALSE;
  return SDP_AddAttribute(handle, ATTR_ID_SERVICE_CLASS_ID_LIST, DATA_ELE_SEQ_DESC_TYPE, UINT32(w.size()), buf);
}

BOOLEAN SDP_AddProtocolList(UINT32 handle, UINT16 num_elem, const tSDP_PROTO_ELEMENT* p_elem_list) {
  UINT8 buf[SDP_MAX_ATTR_LEN];
  kvl::ByteWriter w(buf, sizeof buf);
  for (UINT16 i = 0; i < num_elem; ++i) write_proto_elem(w, p_elem_list[i]);
  if (!w.ok()) return FALSE;
  return SDP_AddAttribute(handle, ATTR_ID_PROTOCOL_DESC_LIST, DATA_ELE_SEQ_DESC_TYPE, UINT32(w.size()), buf);
}

BOOLEAN SDP_AddAdditionProtoLists(UINT32 handle, UINT16 num_elem, const tSDP_PROTO_LIST_ELEM* p_proto_list) {
  UINT8 buf[SDP_MAX_ATTR_LEN];
  kvl::ByteWriter w(buf, sizeof buf);
  for (UINT16 i = 0; i < num_elem; ++i) {
    UINT16 n = std::min<UINT16>(p_proto_list[i].list_count, SDP_MAX_LIST_ELEMS);
    UINT32 len = proto_list_len(n, p_proto_list[i].list);
    // One length byte is enough: at most 3 elements of at most 2 + 3 + 2 * 3 = 11 bytes make 33.
    w.u8(0x35).u8(UINT8(len));
    for (UINT16 k = 0; k < n; ++k) write_proto_elem(w, p_proto_list[i].list[k]);
  }
  if (!w.ok()) return FALSE;
  return SDP_AddAttribute(handle, ATTR_ID_ADDITION_PROTO_DESC_LISTS, DATA_ELE_SEQ_DESC_TYPE, UINT32(w.size()), buf);
}

BOOLEAN SDP_AddProfileDescriptorList(UINT32 handle, UINT16 profile_uuid, UINT16 version) {
  UINT8 buf[8];
  // One nested sequence of 6 bytes. Profile 0x1101 at version 0x0102 gives 35 06 19 11 01 09 01
  // 02. The attribute holds a single profile, and a second call replaces it.
  kvl::ByteWriter(buf, sizeof buf).u8(0x35).u8(0x06).u8(0x19).u16be(profile_uuid).u8(0x09).u16be(version);
  return SDP_AddAttribute(handle, ATTR_ID_BT_PROFILE_DESC_LIST, DATA_ELE_SEQ_DESC_TYPE, sizeof buf, buf);
}

BOOLEAN SDP_AddLanguageBaseAttrIDList(UINT32 handle, UINT16 lang, UINT16 char_enc, UINT16 base_id) {
  UINT8 buf[9];
  // The three 16-bit integers stand directly in the attribute's sequence, with no inner sequence
  // around them.
  kvl::ByteWriter(buf, sizeof buf).u8(0x09).u16be(lang).u8(0x09).u16be(char_enc).u8(0x09).u16be(base_id);
  return SDP_AddAttribute(handle, ATTR_ID_LANGUAGE_BASE_ATTR_ID_LIST, DATA_ELE_SEQ_DESC_TYPE, sizeof buf, buf);
}

BOOLEAN SDP_AddUuidSequence(UINT32 handle, UINT16 attr_id, UINT16 num_uuids, const UINT16* p_uuids) {
  UINT16 n = num_uuids;
  if (n > SDP_MAX_UUID_SEQ) {
    SDP_TRACE_WARNING("SDP_AddUuidSequence - too long, add %d uuids of %d", SDP_MAX_UUID_SEQ, num_uuids);
    n = SDP_MAX_UUID_SEQ;
  }
  UINT8 buf[SDP_MAX_UUID_SEQ * 3];
  kvl::ByteWriter w(buf, sizeof buf);
  for (UINT16 i = 0; i < n; ++i) w.u8(0x19).u16be(p_uuids[i]);
  return SDP_AddAttribute(handle, attr_id, DATA_ELE_SEQ_DESC_TYPE, UINT32(w.size()), buf);
}

// Takes raw values that are already in wire byte order and writes a header before each. It keeps
// the leading elements that fit in SDP_MAX_ATTR_SEQ_LEN and fails on length only if not even the
// first does.
BOOLEAN SDP_AddSequence(UINT32 handle, UINT16 attr_id, UINT16 num_elem, const UINT8* type, const UINT8* len,
                        UINT8* const* p_val) {
  UINT8 buf[SDP_MAX_ATTR_SEQ_LEN];
  size_t used = 0;
  UINT16 kept = 0;
  for (; kept < num_elem; ++kept) {
    UINT8 hdr[5];
    int idx = fixed_size_index_for_seq(len[kept]);
    // Sizes 1, 2, 4, 8 and 16 are told by the descriptor alone. All others, 0 included, need a
    // length byte after it.
    size_t hdr_len = idx >= 0 ? 1 : 2;
    // Whole elements only. Two texts of 60 bytes take 62 each, so the second would reach 124 and
    // is dropped.
    if (used + hdr_len + len[kept] > SDP_MAX_ATTR_SEQ_LEN) break;
    if (idx >= 0) {
      hdr[0] = UINT8((type[kept] << 3) | idx);
    } else {
      hdr[0] = UINT8((type[kept] << 3) | SIZE_IN_NEXT_BYTE);
      hdr[1] = len[kept];
    }
    std::memcpy(buf + used, hdr, hdr_len);
    used += hdr_len;
    // For a zero length p_val[kept] is not read and may be null.
    if (len[kept]) std::memcpy(buf + used, p_val[kept], len[kept]);
    used += len[kept];
  }
  if (kept < num_elem) {
    if (kept == 0) {
      SDP_TRACE_ERROR("SDP_AddSequence - too long(attribute is not added)!!");
      return FALSE;
    }
    SDP_TRACE_ERROR("SDP_AddSequence - too long, add %d elements of %d", kept, num_elem);
  }
  return SDP_AddAttribute(handle, attr_id, DATA_ELE_SEQ_DESC_TYPE, UINT32(used), buf);
}

INT32 SDP_ReadRecord(UINT32 handle, UINT8* p_data, INT32* p_data_len) {
  tSDP_LOCAL_RECORD* r = sdp_db_find_record(handle);
  if (r == nullptr || p_data == nullptr || p_data_len == nullptr || *p_data_len < 3) return -1;
  // Three bytes are kept free for the longer form of the sequence header, as the body's size is
  // not known until the entries are written.
  INT32 n = 3;
  for (UINT16 i = 0; i < r->attr_count; ++i) {
    const tSDP_LOCAL_ATTRIBUTE& a = r->attribute[i];
    INT32 entry = sdpu_get_attrib_entry_len(&a);
    // The first attribute that does not fit ends the copy; the call still succeeds with those
    // before it.
    if (INT32(a.len) + 6 > *p_data_len - n || entry > *p_data_len - n) break;
    sdpu_build_attrib_entry(p_data + n, r, &a);
    n += entry;
  }
  // A short body needs a two-byte header, placed at offset 1 so that it touches the body without
  // moving it. A 100-byte body gives n = 103, a length of 102 and a result of 1.
  if (n <= 255) {
    p_data[1] = 0x35;
    p_data[2] = UINT8(n - 3);
    *p_data_len = n - 1;
    return 1;
  }
  // A longer body uses all three bytes: 300 bytes give 36 01 2C, a length of 303 and a result of
  // 0.
  kvl::ByteWriter(p_data, 3).u8(0x36).u16be(UINT16(n - 3));
  *p_data_len = n;
  return 0;
}

// Finds the next record after p_rec, or the first if p_rec is null, that contains every UUID of
// p_seq. Passing each result back in walks through all matches.
const tSDP_LOCAL_RECORD* sdp_db_service_search(const tSDP_LOCAL_RECORD* p_rec, const tSDP_UUID_LIST* p_seq) {
  tSDP_LOCAL_DB& db = sdp_cb.server_db;
  UINT16 i = 0;
  if (p_rec != nullptr) {
    while (i < db.rec_count && &db.record[i] != p_rec) ++i;
    // p_rec is matched by address, so a pointer that is not an entry in use ends the search.
    if (i == db.rec_count) return nullptr;
    ++i;
  }
  for (; i < db.rec_count; ++i) {
    const tSDP_LOCAL_RECORD& r = db.record[i];
    // Stays true for an empty UUID list, which therefore matches any record.
    bool all = true;
    for (UINT16 u = 0; u < p_seq->count && all; ++u) {
      const tSDP_UUID_ENTRY& e = p_seq->entry[u];
      bool found = false;
      for (UINT16 k = 0; k < r.attr_count && !found; ++k) {
        const tSDP_LOCAL_ATTRIBUTE& a = r.attribute[k];
        const UINT8* v = sdp_attr_value(&r, &a);
        // A UUID counts wherever it appears in the record, not just in the class list; attributes
        // of other types are skipped.
        if (a.type == UUID_DESC_TYPE)
          found = sdpu_compare_uuid_arrays(v, a.len, e.value, e.len);
        else if (a.type == DATA_ELE_SEQ_DESC_TYPE)
          found = find_uuid_in_seq(v, a.len, e.value, e.len, 0);
      }
      all = found;
    }
    if (all) return &r;
  }
  return nullptr;
}
