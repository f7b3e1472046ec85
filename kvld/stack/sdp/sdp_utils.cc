// SDP's shared encoding routines: data element headers, UUID comparison,
// the request lists a server parses and a client writes, one local
// attribute serialised whole or from a running offset, error responses,
// and the connection blocks.
#include <algorithm>
#include <cstring>

#include "platform/log/trace_gates.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/sdp/sdp_int.h"

namespace {

// Bytes 0 to 3 are the place of a short UUID's value; the last 12 are shared by all UUIDs that
// have a short form.
const UINT8 sdp_base_uuid[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

// These types carry an explicit length even when the value is 1, 2, 4, 8 or 16 bytes long, so
// sdpu_elem_hdr_len and sdpu_write_elem_hdr must ask this before trying a fixed size index.
bool is_variable_type(UINT8 type) {
  return type == TEXT_STR_DESC_TYPE || type == DATA_ELE_SEQ_DESC_TYPE || type == DATA_ELE_ALT_DESC_TYPE ||
         type == URL_DESC_TYPE;
}

// Fixed size index of a value length; -1 when the length has none.
int fixed_size_index(UINT32 len) {
  switch (len) {
    case 1: return SIZE_ONE_BYTE;
    case 2: return SIZE_TWO_BYTES;
    case 4: return SIZE_FOUR_BYTES;
    case 8: return SIZE_EIGHT_BYTES;
    case 16: return SIZE_SIXTEEN_BYTES;
    default: return -1;
  }
}

// Size of a sequence header's length field by its size index; 0 when the
// index takes no explicit length.
UINT32 explicit_len_bytes(UINT8 size_index) {
  return size_index == SIZE_IN_NEXT_BYTE ? 1 : size_index == SIZE_IN_NEXT_WORD ? 2 : size_index == SIZE_IN_NEXT_LONG ? 4 : 0;
}

}  // namespace

// ---- connection blocks ----

tSDP_CONN_BLOCK* sdpu_find_ccb_by_cid(UINT16 cid) {
  // The phase has to be tested as well: sdpu_release_ccb leaves l2cap_cid in place, so an idle
  // block may still hold the channel number of a closed connection.
  for (tSDP_CONN_BLOCK& c : sdp_cb.ccb)
    if (c.conn_phase != SDP_STATE_IDLE && c.l2cap_cid == cid) return &c;
  return nullptr;
}

tSDP_CONN_BLOCK* sdpu_find_ccb_by_db(const tSDP_DISC_DATABASE* p_db) {
  // A block without a database would otherwise match a null argument.
  if (p_db == nullptr) return nullptr;
  for (tSDP_CONN_BLOCK& c : sdp_cb.ccb)
    if (c.conn_phase != SDP_STATE_IDLE && c.p_db == p_db) return &c;
  return nullptr;
}

// A block counts as taken only while its phase differs from SDP_STATE_IDLE. No phase is set here
// beyond what the reset gives, so the caller must set one before the find routines can return the
// block. Null means that all blocks are in use.
tSDP_CONN_BLOCK* sdpu_allocate_ccb() {
  for (tSDP_CONN_BLOCK& c : sdp_cb.ccb)
    if (c.conn_phase == SDP_STATE_IDLE) {
      // Clears the continuation position and list length of the previous connection. It also
      // overwrites rsp_list without freeing it, which relies on sdpu_release_ccb having returned
      // that buffer.
      c = tSDP_CONN_BLOCK{};
      // Must follow the reset, which would wipe it. It ties the timer to this block.
      c.guard_timer.param = TIMER_PARAM_TYPE(&c);
      return &c;
    }
  return nullptr;
}

void sdpu_release_ccb(tSDP_CONN_BLOCK* p_ccb) {
  btu_stop_timer(&p_ccb->guard_timer);
  p_ccb->conn_phase = SDP_STATE_IDLE;
  p_ccb->search_attr_mode = FALSE;
  if (p_ccb->rsp_list != nullptr) {
    SDP_TRACE_DEBUG("releasing SDP rsp_list");
    GKI_freebuf(p_ccb->rsp_list);
    // Cleared so that a second release doesn't free the buffer again.
    p_ccb->rsp_list = nullptr;
  }
}

// ---- data elements ----

const UINT8* sdpu_get_len_from_type(const UINT8* p, const UINT8* p_end, UINT8 type, UINT32* p_len) {
  // The caller has already consumed the header byte, passed as type; p is just behind it. The
  // result points at the value. Type 0x35 followed by 0x0A gives length 10 and p + 1. Whether the
  // value itself fits is not checked here, so callers compare the length with what remains.
  UINT8 size_index = type & 7;
  *p_len = 0;
  switch (size_index) {
    case SIZE_ONE_BYTE: *p_len = 1; return p;
    case SIZE_TWO_BYTES: *p_len = 2; return p;
    case SIZE_FOUR_BYTES: *p_len = 4; return p;
    case SIZE_EIGHT_BYTES: *p_len = 8; return p;
    case SIZE_SIXTEEN_BYTES: *p_len = 16; return p;
    default: break;
  }
  UINT32 n = explicit_len_bytes(size_index);
  // Only the length field is bounded here, and a null p_end turns even that off. On a null return
  // the length stays 0.
  if (p_end != nullptr && (p > p_end || UINT32(p_end - p) < n)) return nullptr;
  kvl::ByteReader r(p, n);
  if (n == 1) *p_len = r.u8();
  if (n == 2) *p_len = r.u16be();
  if (n == 4) *p_len = r.u32be() & 0xFFFF;  // of a 4-byte length only the low 16 bits count
  return p + n;
}

// Any 16-bit or 32-bit UUID written out in 16 bytes passes, since the first four bytes are
// ignored. The argument must have all 16 bytes.
BOOLEAN sdpu_is_base_uuid(const UINT8* p_uuid) {
  return std::memcmp(p_uuid + 4, sdp_base_uuid + 4, 12) == 0 ? TRUE : FALSE;
}

// Both values are in big-endian byte order. Different lengths are compared by widening the shorter
// one, so 11 01 equals 00 00 11 01 and also its 16-byte form. Any length other than 2, 4 or 16
// never matches.
BOOLEAN sdpu_compare_uuid_arrays(const UINT8* p1, UINT32 len1, const UINT8* p2, UINT16 len2) {
  if (len1 != 2 && len1 != 4 && len1 != 16) return FALSE;
  if (len2 != 2 && len2 != 4 && len2 != 16) return FALSE;
  if (len1 == len2) return std::memcmp(p1, p2, len1) == 0 ? TRUE : FALSE;
  if (len1 > len2) {
    // Pointers and lengths must be swapped together, so that p1 is the shorter value from here on.
    std::swap(p1, p2);
    UINT32 t = len1;
    len1 = len2;
    len2 = UINT16(t);
  }
  // Now len1 < len2.
  if (len1 == 2 && len2 == 4) return (p2[0] == 0 && p2[1] == 0 && p2[2] == p1[0] && p2[3] == p1[1]) ? TRUE : FALSE;
  // Only a 16-byte p2 is left at this point. A two-byte value goes to bytes 2 and 3, behind two
  // zero bytes, and a four-byte value fills bytes 0 to 3.
  UINT8 full[16];
  std::memcpy(full, sdp_base_uuid, 16);
  if (len1 == 2)
    std::memcpy(full + 2, p1, 2);
  else
    std::memcpy(full, p1, 4);
  return std::memcmp(full, p2, 16) == 0 ? TRUE : FALSE;
}

// Nothing is widened here, unlike in sdpu_compare_uuid_arrays: a 16-bit UUID and its own 128-bit
// form are unequal.
BOOLEAN sdpu_compare_bt_uuids(const tSDP_UUID_VALUE* a, const tSDP_UUID_VALUE* b) {
  if (a->len != b->len) return FALSE;
  if (a->len == 2) return a->uu.uuid16 == b->uu.uuid16 ? TRUE : FALSE;
  if (a->len == 4) return a->uu.uuid32 == b->uu.uuid32 ? TRUE : FALSE;
  if (a->len == 16) return std::memcmp(a->uu.uuid128, b->uu.uuid128, 16) == 0 ? TRUE : FALSE;
  return FALSE;
}

BOOLEAN sdpu_compare_uuid_with_attr(const tSDP_UUID_VALUE* u, const tSDP_DISC_ATTRIBUTE* attr) {
  // The length is extracted from the combined length and type field, and as in
  // sdpu_compare_bt_uuids it must match exactly.
  UINT16 len = SDP_DISC_ATTR_LEN(attr->attr_len_type);
  if (len != u->len) return FALSE;
  if (len == 2) return u->uu.uuid16 == attr->attr_val.u16 ? TRUE : FALSE;
  if (len == 4) return u->uu.uuid32 == attr->attr_val.u32 ? TRUE : FALSE;
  if (len == 16) return std::memcmp(u->uu.uuid128, sdp_disc_attr_bytes(attr), 16) == 0 ? TRUE : FALSE;
  return FALSE;
}

// Returns the position behind the sequence, where the next request field starts, or null when it
// is malformed. For 35 03 19 11 01 it stores one UUID of two bytes and returns p + 5. An empty
// sequence succeeds with count 0, so callers test the count too. After a null return the list may
// hold the entries read before the failure.
const UINT8* sdpu_extract_uid_seq(const UINT8* p, UINT16 param_len, tSDP_UUID_LIST* p_seq) {
  p_seq->count = 0;
  if (param_len < 1) return nullptr;
  const UINT8* p_lim = p + param_len;
  UINT8 descr = *p++;
  if ((descr >> 3) != DATA_ELE_SEQ_DESC_TYPE) return nullptr;
  UINT32 seq_len = 0;
  switch (descr & 7) {
    case SIZE_TWO_BYTES: seq_len = 2; break;
    case SIZE_FOUR_BYTES: seq_len = 4; break;
    case SIZE_SIXTEEN_BYTES: seq_len = 16; break;
    case SIZE_IN_NEXT_BYTE:
    case SIZE_IN_NEXT_WORD:
    case SIZE_IN_NEXT_LONG: {
      UINT32 n = explicit_len_bytes(descr & 7);
      if (UINT32(p_lim - p) < n) return nullptr;
      kvl::ByteReader r(p, n);
      // Unmasked, a length such as 0x00010003 is refused by the checks below instead of passing as
      // 3.
      seq_len = n == 1 ? r.u8() : n == 2 ? r.u16be() : r.u32be();  // the 4-byte length read whole
      p += n;
      break;
    }
    default: return nullptr;
  }
  // The header byte is part of param_len, so a sequence that fits is always shorter than it.
  if (seq_len >= param_len) return nullptr;
  if (seq_len > UINT32(p_lim - p)) return nullptr;  // never past the received parameters
  const UINT8* p_seq_end = p + seq_len;
  while (p < p_seq_end) {
    UINT8 d = *p++;
    if ((d >> 3) != UUID_DESC_TYPE) return nullptr;
    UINT32 uuid_len = 0;
    switch (d & 7) {
      case SIZE_TWO_BYTES: uuid_len = 2; break;
      case SIZE_FOUR_BYTES: uuid_len = 4; break;
      case SIZE_SIXTEEN_BYTES: uuid_len = 16; break;
      case SIZE_IN_NEXT_BYTE:
      case SIZE_IN_NEXT_WORD:
      case SIZE_IN_NEXT_LONG: {
        UINT32 n = explicit_len_bytes(d & 7);
        if (UINT32(p_seq_end - p) < n) return nullptr;
        kvl::ByteReader r(p, n);
        uuid_len = n == 1 ? r.u8() : n == 2 ? r.u16be() : r.u32be();
        p += n;
        // An explicit length is accepted if it names a real UUID size: 1D 02 11 01 reads the same
        // as 19 11 01.
        if (uuid_len != 2 && uuid_len != 4 && uuid_len != 16) return nullptr;
        break;
      }
      default: return nullptr;
    }
    if (uuid_len > UINT32(p_seq_end - p)) return nullptr;
    // One UUID too many fails the whole list; it isn't cut to the first ones.
    if (p_seq->count >= SDP_MAX_UUIDS_IN_PATTERN) return nullptr;
    tSDP_UUID_ENTRY& e = p_seq->entry[p_seq->count++];
    e.len = UINT16(uuid_len);
    // The bytes stay in the order received, which is the order sdpu_compare_uuid_arrays expects.
    std::memcpy(e.value, p, uuid_len);
    p += uuid_len;
  }
  return p == p_seq_end ? p : nullptr;
}

// A non-null result alone doesn't mean that a list was read. A wrong outer header or a length
// beyond the parameters returns a position with count 0, while other errors return null, so
// callers must check both, as read_attr_params does.
const UINT8* sdpu_extract_attr_seq(const UINT8* p, UINT16 param_len, tSDP_ATTR_RANGE_LIST* p_seq) {
  p_seq->count = 0;
  if (param_len < 1) return p;
  const UINT8* p_lim = p + param_len;
  UINT8 descr = *p++;
  if ((descr >> 3) != DATA_ELE_SEQ_DESC_TYPE || explicit_len_bytes(descr & 7) == 0) return p;
  UINT32 list_len = 0;
  p = sdpu_get_len_from_type(p, p_lim, descr, &list_len);
  if (p == nullptr) return nullptr;
  if (list_len > param_len) return p;
  if (list_len > UINT32(p_lim - p)) return p;  // never past the received parameters
  const UINT8* p_end = p + list_len;
  while (p < p_end) {
    UINT8 d = *p++;
    if ((d >> 3) != UINT_DESC_TYPE) return p;
    UINT32 len = 0;
    switch (d & 7) {
      case SIZE_TWO_BYTES: len = 2; break;
      case SIZE_FOUR_BYTES: len = 4; break;
      case SIZE_IN_NEXT_BYTE:
      case SIZE_IN_NEXT_WORD:
      case SIZE_IN_NEXT_LONG:
        // Bounded by the end of the list and not of the parameters, so an element can't take its
        // length from the field that follows the list.
        p = sdpu_get_len_from_type(p, p_end, d, &len);
        if (p == nullptr || (len != 2 && len != 4)) return nullptr;
        break;
      default: return nullptr;
    }
    if (len > UINT32(p_end - p)) return nullptr;
    if (p_seq->count >= SDP_MAX_ATTR_RANGES) return nullptr;
    kvl::ByteReader r(p, len);
    // Entries are kept as they come, neither sorted nor merged. An attribute covered by two of
    // them is counted and built twice by the server.
    tSDP_ATTR_RANGE& e = p_seq->entry[p_seq->count++];
    // Two bytes name a single attribute: 09 01 00 gives 0x0100 to 0x0100. Four bytes are a range:
    // 0A 00 00 FF FF gives 0x0000 to 0xFFFF. A range whose start lies above its end is stored too,
    // but selects nothing.
    if (len == 2) {
      e.start = e.end = r.u16be();
    } else {
      e.start = r.u16be();
      e.end = r.u16be();
    }
    p += len;
  }
  return p;
}

UINT8* sdpu_build_attrib_seq(UINT8* p_out, const UINT16* p_attr, UINT16 num_attrs) {
  // No list means all attributes, requested as one range. The caller needs 7 bytes of room for it,
  // otherwise up to 3 + 3 * num_attrs.
  if (p_attr == nullptr || num_attrs == 0) {
    static const UINT8 full_range[] = {0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(p_out, full_range, sizeof(full_range));
    return p_out + sizeof(full_range);
  }
  // Each id takes three bytes, its header and the 16-bit value. So 85 ids make 255 bytes and still
  // fit a one-byte length, while 86 make 258 and need two.
  UINT32 bytes = 3u * num_attrs;
  kvl::ByteWriter w(p_out, 3 + bytes);
  if (bytes < 256)
    w.u8(0x35).u8(UINT8(bytes));
  else
    w.u8(0x36).u16be(UINT16(bytes));
  for (UINT16 i = 0; i < num_attrs; ++i) w.u8(0x09).u16be(p_attr[i]);
  return p_out + w.size();
}

// Must agree with sdpu_write_elem_hdr in every case, because the server writes list lengths from
// these sizes before the attributes themselves. A 2-byte integer takes 1, a 3-byte integer 2 and a
// text of 300 bytes 3.
UINT32 sdpu_elem_hdr_len(UINT8 type, UINT32 len) {
  if (type == NULL_DESC_TYPE) return 1;
  if (is_variable_type(type)) return len <= 0xFF ? 2 : len <= 0xFFFF ? 3 : 5;
  if (fixed_size_index(len) >= 0) return 1;
  return len <= 0xFF ? 2 : len <= 0xFFFF ? 3 : 5;
}

// The type goes into the upper five bits and the size index into the lower three: a 2-byte integer
// gives 0x09, a text of 20 bytes 0x25 0x14. Returns the place for the value.
UINT8* sdpu_write_elem_hdr(UINT8* p_out, UINT8 type, UINT32 len) {
  UINT8 base = UINT8(type << 3);
  if (type == NULL_DESC_TYPE) {
    *p_out++ = 0;
    return p_out;
  }
  if (!is_variable_type(type)) {
    int idx = fixed_size_index(len);
    if (idx >= 0) {
      *p_out++ = UINT8(base | idx);
      return p_out;
    }
  }
  kvl::ByteWriter w(p_out, 5);
  if (len <= 0xFF)
    w.u8(base | SIZE_IN_NEXT_BYTE).u8(UINT8(len));
  else if (len <= 0xFFFF)
    w.u8(base | SIZE_IN_NEXT_WORD).u16be(UINT16(len));
  else
    w.u8(base | SIZE_IN_NEXT_LONG).u32be(len);
  return p_out + w.size();
}

UINT16 sdpu_get_attrib_entry_len(const tSDP_LOCAL_ATTRIBUTE* p_attr) {
  // The leading 3 is the attribute id as an element, 0x09 and two bytes. A text of 20 bytes makes
  // 3 + 2 + 20 = 25.
  return UINT16(3 + sdpu_elem_hdr_len(p_attr->type, p_attr->len) + p_attr->len);
}

// Writes exactly sdpu_get_attrib_entry_len bytes, for which the caller must have room, and returns
// the position behind them.
UINT8* sdpu_build_attrib_entry(UINT8* p_out, const tSDP_LOCAL_RECORD* p_rec, const tSDP_LOCAL_ATTRIBUTE* p_attr) {
  kvl::ByteWriter(p_out, 3).u8(0x09).u16be(p_attr->id);
  p_out = sdpu_write_elem_hdr(p_out + 3, p_attr->type, p_attr->len);
  if (p_attr->len) std::memcpy(p_out, sdp_attr_value(p_rec, p_attr), p_attr->len);
  return p_out + p_attr->len;
}

UINT8* sdpu_build_partial_attrib_entry(UINT8* p_out, const tSDP_LOCAL_RECORD* p_rec,
                                       const tSDP_LOCAL_ATTRIBUTE* p_attr, UINT16 len, UINT16* offset) {
  // The scratch area holds a whole serialised attribute: id, the longest
  // header and a full pad.
  UINT8 scratch[3 + 5 + SDP_MAX_PAD_LEN];
  // The entry is rebuilt on every call and only *offset carries over, so the attribute must not
  // change between calls. With an entry of 25 bytes and len 10, successive calls copy 10, 10 and 5
  // bytes, and a fourth copies none.
  UINT16 entry_len = sdpu_get_attrib_entry_len(p_attr);
  sdpu_build_attrib_entry(scratch, p_rec, p_attr);
  // Has to come before the subtraction, which would otherwise go below zero and wrap in 16 bits.
  if (*offset >= entry_len) return p_out;
  UINT16 n = std::min<UINT16>(UINT16(entry_len - *offset), len);
  std::memcpy(p_out, scratch + *offset, n);
  *offset = UINT16(*offset + n);
  return p_out + n;
}

// The length stays 0 until the caller has written its PDU and set it. Null means no buffer was to
// be had; the senders then log it and give no answer.
BT_HDR* sdpu_get_pdu_buf() {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_4));
  if (p == nullptr) return nullptr;
  p->offset = SDP_DATA_BUF_OFFSET;
  p->len = 0;
  p->event = 0;
  p->layer_specific = 0;
  return p;
}

void sdpu_send_pdu(tSDP_CONN_BLOCK* p_ccb, BT_HDR* p_buf, BOOLEAN partial) {
  // Traced first, while the buffer is still ours; after the write, callers neither use nor free
  // it. The partial flag affects only the trace.
  DispSdp(p_buf, FALSE, partial);
  L2CA_DataWrite(p_ccb->l2cap_cid, p_buf);
}

// Sends the request's transaction number back with the code. The continuation position stays as it
// was.
void sdpu_build_n_send_error(tSDP_CONN_BLOCK* p_ccb, UINT16 trans_num, UINT16 error_code, const char* p_error_text) {
  SDP_TRACE_WARNING("SDP - sdpu_build_n_send_error  code: 0x%x  CID: 0x%x", error_code, p_ccb->l2cap_cid);
  BT_HDR* p = sdpu_get_pdu_buf();
  if (p == nullptr) {
    SDP_TRACE_ERROR("SDP - no buf for err msg");
    return;
  }
  size_t text_len = p_error_text ? std::strlen(p_error_text) : 0;
  // The cap also bounds the buffer space used: a text of 300 characters is cut to 200, giving a
  // parameter length of 202. The terminator isn't sent.
  text_len = std::min<size_t>(text_len, 200);
  kvl::ByteWriter w(bt_hdr_data(p), SDP_PDU_HDR_LEN + 2 + text_len);
  w.u8(SDP_PDU_ERROR_RESPONSE).u16be(trans_num).u16be(UINT16(2 + text_len)).u16be(error_code);
  if (text_len) w.bytes(reinterpret_cast<const UINT8*>(p_error_text), text_len);
  p->len = UINT16(w.size());
  sdpu_send_pdu(p_ccb, p, FALSE);
}

// Sorts the ids in ascending order in place, at most the first SDP_MAX_ATTR_FILTERS of them.
void sdpu_sort_attr_list(UINT16 num_attr, tSDP_DISC_DATABASE* p_db) {
  UINT16 n = std::min<UINT16>(num_attr, SDP_MAX_ATTR_FILTERS);
  UINT16 i = 0;
  while (n > 1 && i + 1 < n) {
    // Each swap restarts the scan: 3 1 2 becomes 1 3 2, then 1 2 3, and a scan without a swap ends
    // the loop. The comparison must stay strict, or two equal ids would be swapped forever.
    if (p_db->attr_id_list[i] > p_db->attr_id_list[i + 1]) {
      std::swap(p_db->attr_id_list[i], p_db->attr_id_list[i + 1]);
      i = 0;
    } else {
      ++i;
    }
  }
}
