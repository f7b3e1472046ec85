// The SDP client: prepares a discovery database, runs a service search
// (then one attribute request per record found) or a service search
// attribute exchange to one peer, joins split answers, and stores the
// records and attributes it gets in the caller's memory block.
//
// Every count the peer gives is bounded by the bytes its PDU carries and
// by the room this side has: handles by the handle array, byte counts by
// the PDU and the join buffer, element lengths by their enclosing
// sequence.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/log/trace_gates.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/sdp/sdp_int.h"

namespace {

// The stricter of the two node alignments. Records and attributes are carved one after another
// from a single block, so each size is rounded up to this value and whichever type comes next
// still starts aligned.
constexpr size_t kAlign = alignof(tSDP_DISC_ATTRIBUTE) > alignof(tSDP_DISC_RECORD) ? alignof(tSDP_DISC_ATTRIBUTE)
                                                                                     : alignof(tSDP_DISC_RECORD);
// Rounds n up to a multiple of a, which must not be zero: round_up(13, 8) is (13 + 7) / 8 * 8 =
// 16, and an exact multiple stays as it is.
constexpr size_t round_up(size_t n, size_t a) { return (n + a - 1) / a * a; }
constexpr size_t kRecSpace = round_up(sizeof(tSDP_DISC_RECORD), kAlign);
constexpr size_t kDbHdrSpace = round_up(sizeof(tSDP_DISC_DATABASE), kAlign);
// An attribute's own value is level 0, so sequences at levels 0 to 4 are opened and one met at
// level 5 is skipped. This also bounds the recursion of add_attr, whose depth the peer's data
// would otherwise set.
constexpr int kMaxNesting = 5;

// Room an attribute node takes for a value of len bytes: the fixed part
// and the value padded to 4 bytes, at least the value union.
size_t attr_space(UINT32 len) {
  // A short value still gets the whole union, since add_attr writes u8, u16, u32 or sub_list into
  // it. A longer one is padded: 10 bytes take round_up(10, 4) = 12.
  size_t v = std::max(sizeof(tSDP_DISC_ATVAL), round_up(len, 4));
  return round_up(offsetof(tSDP_DISC_ATTRIBUTE, attr_val) + v, kAlign);
}

// Takes n bytes off the front of the free part of the caller's block. free_at and db_free move
// together, so db_free stays the distance from free_at to the end of the block. A request that
// does not fit changes nothing. Callers pass sizes rounded to kAlign, which keeps free_at aligned.
void* carve(tSDP_DISC_DATABASE* db, size_t n) {
  if (db->db_free < n) return nullptr;
  void* p = db->free_at;
  db->free_at += n;
  db->db_free -= UINT32(n);
  return p;
}

// ---- requests ----

UINT8* write_pattern(UINT8* p, const tSDP_DISC_DATABASE* db) {
  // The one-byte sequence length is filled in after the loop, when the size is known: the single
  // UUID 0x1101 gives 35 03 19 11 01. One byte is enough because SDP_InitDiscoveryDb limits the
  // number of UUIDs and each takes at most 17 bytes.
  UINT8* p_len = p + 1;
  *p = 0x35;
  p += 2;
  for (UINT16 i = 0; i < db->uuid_count; ++i) {
    const tSDP_UUID_VALUE& u = db->uuid_list[i];
    if (u.len == 2) {
      kvl::ByteWriter(p, 3).u8(0x19).u16be(u.uu.uuid16);
      p += 3;
    } else if (u.len == 4) {
      kvl::ByteWriter(p, 5).u8(0x1A).u32be(u.uu.uuid32);
      p += 5;
    } else {
      *p++ = 0x1C;
      // Goes out in the order it is held, while the shorter forms are turned into big-endian.
      std::memcpy(p, u.uu.uuid128, 16);
      p += 16;
    }
  }
  *p_len = UINT8(p - p_len - 1);
  return p;
}

// Ends a request with its continuation field. The length byte is copied along with the state,
// hence the + 1: the field 02 00 09 adds three bytes. The length is not checked here, so a p_cont
// that is not null must have passed read_cont first.
UINT8* write_continuation(UINT8* p, const UINT8* p_cont) {
  if (p_cont == nullptr || p_cont[0] == 0) {
    *p++ = 0;
    return p;
  }
  std::memcpy(p, p_cont, size_t(p_cont[0]) + 1);
  return p + p_cont[0] + 1;
}

// Builds and sends the request of the current phase; p_cont is a
// continuation field as the peer sent it (length byte first) or null.
void send_request(tSDP_CONN_BLOCK* p_ccb, const UINT8* p_cont) {
  BT_HDR* p_buf = sdpu_get_pdu_buf();
  if (p_buf == nullptr) {
    sdp_disconnect(p_ccb, SDP_NO_RESOURCES);
    return;
  }
  UINT8* start = bt_hdr_data(p_buf);
  UINT8* p = start + SDP_PDU_HDR_LEN;
  UINT8 pdu_id = 0;
  const tSDP_DISC_DATABASE* db = p_ccb->p_db;
  // The phase alone picks the kind of request, so callers set it before they come here.
  if (p_ccb->disc_phase == SDP_DISC_WAIT_HANDLES) {
    pdu_id = SDP_PDU_SERVICE_SEARCH_REQ;
    p = write_pattern(p, db);
    kvl::ByteWriter(p, 2).u16be(sdp_cb.handles_max);
    p += 2;
  } else {
    if (p_ccb->disc_phase == SDP_DISC_WAIT_ATTR) {
      pdu_id = SDP_PDU_SERVICE_ATTR_REQ;
      // handle_index has to be below handle_count: process_complete_list compares the two before
      // it asks for the next record, and process_search_rsp gets here only with at least one
      // handle.
      kvl::ByteWriter(p, 4).u32be(p_ccb->handles[p_ccb->handle_index]);
      p += 4;
    } else {
      pdu_id = SDP_PDU_SERVICE_SEARCH_ATTR_REQ;
      p = write_pattern(p, db);
    }
    kvl::ByteWriter(p, 2).u16be(sdp_cb.max_attr_list_size);
    p += 2;
    p = sdpu_build_attrib_seq(p, db->attr_id_count ? db->attr_id_list : nullptr, db->attr_id_count);
  }
  // p_cont may point into the message just received, so it is copied while that message is still
  // held.
  p = write_continuation(p, p_cont);
  UINT16 param_len = UINT16(p - start - SDP_PDU_HDR_LEN);
  // The header goes in last because its length is known only now. With one 16-bit UUID a search
  // request has 5 + 2 + 1 = 8 parameter bytes behind the 5-byte header.
  kvl::ByteWriter(start, SDP_PDU_HDR_LEN).u8(pdu_id).u16be(p_ccb->tid).u16be(param_len);
  // From here on the outstanding request is tid - 1, which sdp_disc_server_rsp compares each
  // answer with. A continuation request gets a new id as well.
  p_ccb->tid++;
  p_buf->len = UINT16(p - start);
  sdpu_send_pdu(p_ccb, p_buf, FALSE);
  // The timer covers the wait for one answer, not the whole exchange; sdp_disc_server_rsp stops it
  // when the answer comes.
  btu_start_timer(&p_ccb->guard_timer, BTU_TTYPE_SDP, SDP_INACT_TIMEOUT);
}

// ---- storing what was found ----

void append_node(tSDP_DISC_ATTRIBUTE** pp_first, tSDP_DISC_ATTRIBUTE* node) {
  while (*pp_first != nullptr) pp_first = &(*pp_first)->next_attr;
  *pp_first = node;
}

// The end of the element at p (bounded by p_end) as it is stored: a nil or
// reserved type has no data. Null when it is malformed.
const UINT8* skip_element(const UINT8* p, const UINT8* p_end) {
  if (p >= p_end) return nullptr;
  const UINT8 d = *p++;
  const UINT8 type = d >> 3;
  UINT32 len = 0;
  p = sdpu_get_len_from_type(p, p_end, d, &len);
  // Types without data end right behind their header, whatever length was read. A null p from a
  // length field that could not be read passes through here too.
  if (p == nullptr || type == NULL_DESC_TYPE || type > URL_DESC_TYPE) return p;
  return len <= UINT32(p_end - p) ? p + len : nullptr;
}

// Stores the element at p (bounded by p_end) as an attribute node under
// *pp_list. Returns the pointer behind the element, or null when it is
// malformed or the database has no room. in_add_lists: the element lies
// in the additional protocol descriptor lists attribute.
const UINT8* add_attr(const UINT8* p, const UINT8* p_end, tSDP_DISC_DATABASE* db, UINT16 attr_id,
                      tSDP_DISC_ATTRIBUTE** pp_list, int nest_level, bool in_add_lists) {
  if (p >= p_end) return nullptr;
  UINT8 d = *p++;
  UINT8 type = d >> 3;
  UINT32 len = 0;
  p = sdpu_get_len_from_type(p, p_end, d, &len);
  if (p == nullptr) return nullptr;
  // A nil or reserved element takes no value bytes from the list, so its length is not held
  // against p_end. For all other types the check below keeps every later read of len bytes inside
  // the enclosing sequence.
  bool no_data = type == NULL_DESC_TYPE || type > URL_DESC_TYPE;
  if (!no_data && len > UINT32(p_end - p)) {
    SDP_TRACE_WARNING("SDP - Bad len in attr_rsp %d", len);
    return nullptr;
  }
  UINT16 len12 = UINT16(len & 0x0FFF);
  // Room for the whole value is checked before anything is carved, so an element that cannot fit
  // uses up no space.
  if (attr_space(len12) > db->db_free) return nullptr;

  // A UUID or boolean of an odd length is dropped without being an error: nothing has been carved
  // yet, and the non-null return lets the caller read on with the next element.
  if (type == UUID_DESC_TYPE && len != 2 && len != 4 && len != 16) {
    SDP_TRACE_WARNING("SDP - bad len in UUID attr: %d", len);
    return p + len;
  }
  if (type == BOOLEAN_DESC_TYPE && len != 1) {
    SDP_TRACE_WARNING("SDP - bad len in boolean attr: %d", len);
    return p + len;
  }
  bool is_seq = type == DATA_ELE_SEQ_DESC_TYPE || type == DATA_ELE_ALT_DESC_TYPE;
  size_t space = is_seq || no_data ? attr_space(0) : attr_space(len12);
  auto* node = static_cast<tSDP_DISC_ATTRIBUTE*>(carve(db, space));
  if (node == nullptr) return nullptr;
  std::memset(static_cast<void*>(node), 0, space);
  node->attr_id = attr_id;
  // The type sits in the top 4 bits and the length in the 12 below: the header byte 0x09 is type 1
  // with 2 bytes, which gives 0x1002.
  node->attr_len_type = UINT16((UINT16(type) << 12) | len12);
  kvl::ByteReader r(p, len);
  if (in_add_lists && type == UINT_DESC_TYPE && len == 2 &&
      kvl::ByteReader(p, len).u16be() == ATTR_ID_PROTOCOL_DESC_LIST) {
    // A protocol descriptor list id there marks the list that follows it:
    // the list becomes the single member of this node, under that id, one
    // level deeper, within the bound every nesting has.
    const UINT8* list = p + len;
    if (nest_level >= kMaxNesting) {
      SDP_TRACE_ERROR("SDP - attr nesting too deep");
      return skip_element(list, p_end);  // the node's room stays used; it is not linked
    }
    // Set before the recursive call, so that the node reads as an empty sequence even when nothing
    // of the list behind it can be stored.
    node->attr_len_type = UINT16(DATA_ELE_SEQ_DESC_TYPE << 12);
    const UINT8* q = add_attr(list, p_end, db, ATTR_ID_PROTOCOL_DESC_LIST, &node->attr_val.sub_list, nest_level + 1,
                              true);
    // The length counts the held list's own header: a list 35 0C with its 12 bytes makes this node
    // 14 long and the held one 12.
    if (q != nullptr) node->attr_len_type = UINT16((DATA_ELE_SEQ_DESC_TYPE << 12) | ((q - list) & 0x0FFF));
    // Linked on failure as well, so that the part of the list already stored can be reached.
    append_node(pp_list, node);
    return q;
  }
  switch (type) {
    case UINT_DESC_TYPE:
    case TWO_COMP_INT_DESC_TYPE:
      // Values of 1, 2 and 4 bytes are converted to integers. Other lengths, such as 8 or 16, are
      // copied in the peer's byte order.
      if (len == 1)
        node->attr_val.u8 = r.u8();
      else if (len == 2)
        node->attr_val.u16 = r.u16be();
      else if (len == 4)
        node->attr_val.u32 = r.u32be();
      else if (len12)
        std::memcpy(sdp_disc_attr_bytes(node), p, len12);
      break;
    case UUID_DESC_TYPE:
      if (len == 2) {
        node->attr_val.u16 = r.u16be();
      } else if (len == 4) {
        UINT32 v = r.u32be();
        // UUIDs are kept in their shortest form and the length in attr_len_type is changed to
        // match, since is_uuid16 accepts only 2-byte nodes. 00 00 11 0A becomes the 16-bit 0x110A;
        // from 0x10000 up the value stays 32 bits wide.
        if (v < 0x10000) {
          node->attr_val.u16 = UINT16(v);
          node->attr_len_type = UINT16((UUID_DESC_TYPE << 12) | 2);
        } else {
          node->attr_val.u32 = v;
        }
      } else if (sdpu_is_base_uuid(p)) {
        // On the base UUID only the first four bytes vary: 00 00 11 0A shortens to 16 bits, 12 34
        // 11 0A to 32. A UUID off the base is kept whole below.
        if (p[0] == 0 && p[1] == 0) {
          node->attr_val.u16 = UINT16((p[2] << 8) | p[3]);
          node->attr_len_type = UINT16((UUID_DESC_TYPE << 12) | 2);
        } else {
          node->attr_val.u32 = kvl::ByteReader(p, 4).u32be();
          node->attr_len_type = UINT16((UUID_DESC_TYPE << 12) | 4);
        }
      } else {
        std::memcpy(sdp_disc_attr_bytes(node), p, 16);
      }
      break;
    case BOOLEAN_DESC_TYPE: node->attr_val.u8 = r.u8(); break;
    case TEXT_STR_DESC_TYPE:
    case URL_DESC_TYPE:
      if (len12) std::memcpy(sdp_disc_attr_bytes(node), p, len12);
      break;
    case DATA_ELE_SEQ_DESC_TYPE:
    case DATA_ELE_ALT_DESC_TYPE:
      // Too deep is not an error: the pointer behind the whole sequence is returned, so the
      // elements after it are still read.
      if (nest_level >= kMaxNesting) {
        SDP_TRACE_ERROR("SDP - attr nesting too deep");
        return p + len;  // the node's room stays used; it is not linked
      }
      {
        const UINT8* q = p;
        const UINT8* q_end = p + len;
        while (q < q_end) {
          // Members have no attribute id of their own and get 0. They are bounded by this
          // sequence's end, not by the outer one, and inherit in_add_lists so that a list id is
          // recognised at each level there.
          q = add_attr(q, q_end, db, 0, &node->attr_val.sub_list, nest_level + 1, in_add_lists);
          if (q == nullptr) {
            append_node(pp_list, node);  // what was stored stays readable
            return nullptr;
          }
        }
      }
      break;
    default: break;  // nil and reserved types: length kept, no value
  }
  append_node(pp_list, node);
  return no_data ? p : p + len;
}

// Stores one record's attribute list (a sequence of id, value pairs).
bool save_attr_seq(tSDP_CONN_BLOCK* p_ccb, const UINT8* p, const UINT8* p_end, const UINT8** pp_next) {
  tSDP_DISC_DATABASE* db = p_ccb->p_db;
  if (p >= p_end || (*p >> 3) != DATA_ELE_SEQ_DESC_TYPE) {
    SDP_TRACE_WARNING("SDP - Wrong type: 0x%02x in attr_rsp", p < p_end ? *p : 0);
    return false;
  }
  UINT8 d = *p++;
  UINT32 seq_len = 0;
  p = sdpu_get_len_from_type(p, p_end, d, &seq_len);
  if (p == nullptr || seq_len > UINT32(p_end - p)) {
    SDP_TRACE_WARNING("SDP - Bad len in attr_rsp %d", seq_len);
    return false;
  }
  const UINT8* seq_end = p + seq_len;
  // The end comes from the sequence header, so the caller can step to the next record without
  // relying on where the attribute loop stopped.
  if (pp_next) *pp_next = seq_end;
  auto* rec = static_cast<tSDP_DISC_RECORD*>(carve(db, kRecSpace));
  if (rec == nullptr) {
    SDP_TRACE_WARNING("SDP - DB full");
    return false;
  }
  std::memset(static_cast<void*>(rec), 0, kRecSpace);
  std::memcpy(rec->peer_bd, p_ccb->peer_bd, BD_ADDR_LEN);
  // The record is linked at the tail before its attributes are read. Records therefore keep the
  // peer's order, and a failure further down leaves this one in the database with the attributes
  // stored so far.
  tSDP_DISC_RECORD** pp = &db->first_rec;
  while (*pp != nullptr) pp = &(*pp)->next_rec;
  *pp = rec;
  while (p < seq_end) {
    UINT8 id_d = *p++;
    // An attribute id has to be a two-byte unsigned integer, header byte 0x09, with both bytes
    // inside the sequence.
    if (id_d != ((UINT_DESC_TYPE << 3) | SIZE_TWO_BYTES) || seq_end - p < 2) {
      SDP_TRACE_WARNING("SDP - Bad type: 0x%02x or len: %d in attr_rsp", id_d, int(seq_end - p));
      return false;
    }
    UINT16 id = UINT16((p[0] << 8) | p[1]);
    p += 2;
    p = add_attr(p, seq_end, db, id, &rec->first_attr, 0, id == ATTR_ID_ADDITION_PROTO_DESC_LISTS);
    // Null stands for a malformed value as well as for a full database; the callers report both
    // with the same status.
    if (p == nullptr) {
      SDP_TRACE_WARNING("SDP - DB full");
      return false;
    }
  }
  return true;
}

// All or nothing: a list larger than the remaining room is left out whole. The raw_fill test keeps
// the subtraction from wrapping. SDP_InitDiscoveryDb clears raw_data, so nothing is copied unless
// the buffer is set after that call.
void copy_raw(tSDP_DISC_DATABASE* db, const UINT8* p, UINT32 n) {
  if (db->raw_data == nullptr || db->raw_fill > db->raw_bytes || n > db->raw_bytes - db->raw_fill) return;
  std::memcpy(db->raw_data + db->raw_fill, p, n);
  db->raw_fill += n;
}

// A whole attribute list has been joined in rsp_list.
void process_complete_list(tSDP_CONN_BLOCK* p_ccb, bool joined) {
  const UINT8* p = p_ccb->rsp_list;
  const UINT8* p_end = p + p_ccb->list_len;
  if (joined) DispSdpFullList(p_ccb->rsp_list, p_ccb->list_len, TRUE);
  copy_raw(p_ccb->p_db, p, p_ccb->list_len);
  // In this phase the list is one record's attributes and the next handle follows. Otherwise it is
  // a sequence of such records and the exchange ends with it.
  if (p_ccb->disc_phase == SDP_DISC_WAIT_ATTR) {
    SDP_TRACE_WARNING("process_service_attr_rsp");
    if (!save_attr_seq(p_ccb, p, p_end, nullptr)) {
      sdp_disconnect(p_ccb, SDP_STATUS_DB_FULL);
      return;
    }
    // Empties the join buffer for the next record; rsp_list itself is kept and reused.
    p_ccb->list_len = 0;
    p_ccb->handle_index++;
    if (p_ccb->handle_index < p_ccb->handle_count)
      send_request(p_ccb, nullptr);
    else
      sdp_disconnect(p_ccb, SDP_SUCCESS);
    return;
  }
  SDP_TRACE_WARNING("process_service_search_attr_rsp");
  if (p >= p_end || (*p >> 3) != DATA_ELE_SEQ_DESC_TYPE) {
    SDP_TRACE_WARNING("SDP - Wrong type: 0x%02x in attr_rsp", p < p_end ? *p : 0);
    sdp_disconnect(p_ccb, SDP_STATUS_DB_FULL);
    return;
  }
  UINT8 d = *p++;
  UINT32 seq_len = 0;
  p = sdpu_get_len_from_type(p, p_end, d, &seq_len);
  // The outer sequence has to end exactly with the joined bytes. 35 05 followed by two bytes
  // announces 5 where 2 are there, so the parts do not make up one list.
  if (p == nullptr || seq_len != UINT32(p_end - p)) {
    sdp_disconnect(p_ccb, SDP_INVALID_CONT_STATE);
    return;
  }
  while (p < p_end) {
    const UINT8* next = nullptr;
    if (!save_attr_seq(p_ccb, p, p_end, &next)) {
      sdp_disconnect(p_ccb, SDP_STATUS_DB_FULL);
      return;
    }
    p = next;
  }
  sdp_disconnect(p_ccb, SDP_SUCCESS);
}

// Reads the continuation field at p; false (the exchange ended) when it
// is longer than 16 bytes or runs past the PDU.
bool read_cont(tSDP_CONN_BLOCK* p_ccb, const UINT8* p, const UINT8* p_end) {
  // p_end - p - 1 is the room behind the length byte: 05 01 claims five bytes where one is left
  // and is refused. After a true result the caller may read *p and pass p to send_request.
  if (p >= p_end || *p > SDP_MAX_CONTINUATION_LEN || *p > p_end - p - 1) {
    sdp_disconnect(p_ccb, SDP_INVALID_CONT_STATE);
    return false;
  }
  return true;
}

// Gathers handles over one or more answers, then turns to fetching attributes. With a maximum of
// 21 and 30 handles offered, it stores 21 but steps over all 30, because the continuation field
// lies behind them.
void process_search_rsp(tSDP_CONN_BLOCK* p_ccb, const UINT8* p, const UINT8* p_end) {
  if (p_end - p < 4) {
    sdp_disconnect(p_ccb, SDP_STATUS_GENERIC_ERROR);
    return;
  }
  p += 2;  // the total: the handles themselves count
  UINT16 cur = UINT16((p[0] << 8) | p[1]);
  p += 2;
  // The division drops the continuation byte behind the handles: 9 bytes hold 2 handles, so an
  // announced 5 is refused.
  UINT16 in_pdu = UINT16((p_end - p) / 4);
  if (cur > in_pdu) {
    sdp_disconnect(p_ccb, SDP_INVALID_PDU_SIZE);
    return;
  }
  UINT16 room = UINT16(std::min<UINT16>(sdp_cb.handles_max, SDP_MAX_DISC_SERVER_RECS) - p_ccb->handle_count);
  UINT16 keep = std::min(cur, room);
  for (UINT16 i = 0; i < keep; ++i)
    p_ccb->handles[p_ccb->handle_count + i] = kvl::ByteReader(p + 4 * i, 4).u32be();
  p_ccb->handle_count = UINT16(p_ccb->handle_count + keep);
  p += 4 * cur;
  // Tests the running total, so an empty later answer does not discard handles already held.
  if (p_ccb->handle_count == 0) {
    SDP_TRACE_WARNING("SDP - Rcvd ServiceSearchRsp, no matches");
    sdp_disconnect(p_ccb, SDP_STATUS_NO_MATCH);
    return;
  }
  if (!read_cont(p_ccb, p, p_end)) return;
  // More is asked for only if every handle in this answer was kept. Once one was dropped the array
  // is full and the peer's continuation is left unused.
  if (*p != 0 && keep == cur) {
    send_request(p_ccb, p);
    return;
  }
  // Every handle there is room for is known: fetch their attributes.
  p_ccb->disc_phase = SDP_DISC_WAIT_ATTR;
  p_ccb->handle_index = 0;
  send_request(p_ccb, nullptr);
}

// Adds one part to the join buffer, for both attribute phases. Nothing is parsed until the peer
// sends an empty continuation, because a split can fall in the middle of an element.
void process_attr_rsp(tSDP_CONN_BLOCK* p_ccb, const UINT8* p, const UINT8* p_end) {
  if (p_end - p < 2) {
    sdp_disconnect(p_ccb, SDP_INVALID_PDU_SIZE);
    return;
  }
  UINT16 count = UINT16((p[0] << 8) | p[1]);
  p += 2;
  if (count > p_end - p - 1) {  // a byte count the PDU does not carry
    sdp_disconnect(p_ccb, SDP_INVALID_PDU_SIZE);
    return;
  }
  if (p_ccb->rsp_list == nullptr) {
    p_ccb->rsp_list = static_cast<UINT8*>(GKI_getbuf(SDP_MAX_LIST_BYTE_COUNT));
    if (p_ccb->rsp_list == nullptr) {
      SDP_TRACE_ERROR("SDP - no gki buf to save rsp");
      sdp_disconnect(p_ccb, SDP_NO_RESOURCES);
      return;
    }
  }
  // Checked before the copy, and summed in 32 bits so that the total cannot wrap past the limit.
  if (UINT32(p_ccb->list_len) + count > SDP_MAX_LIST_BYTE_COUNT) {
    sdp_disconnect(p_ccb, SDP_INVALID_PDU_SIZE);
    return;
  }
  // True from the second part on, so it has to be read before list_len grows.
  bool joined = p_ccb->list_len > 0;
  std::memcpy(p_ccb->rsp_list + p_ccb->list_len, p, count);
  p_ccb->list_len = UINT16(p_ccb->list_len + count);
  p += count;
  if (!read_cont(p_ccb, p, p_end)) return;
  if (*p != 0) {
    send_request(p_ccb, p);
    return;
  }
  process_complete_list(p_ccb, joined);
}

// Readers: the first member of a sequence attribute, or null.
const tSDP_DISC_ATTRIBUTE* members(const tSDP_DISC_ATTRIBUTE* a) {
  if (a == nullptr || SDP_DISC_ATTR_TYPE(a->attr_len_type) != DATA_ELE_SEQ_DESC_TYPE) return nullptr;
  return a->attr_val.sub_list;
}
bool is_uuid16(const tSDP_DISC_ATTRIBUTE* a, UINT16 uuid) {
  return SDP_DISC_ATTR_TYPE(a->attr_len_type) == UUID_DESC_TYPE && SDP_DISC_ATTR_LEN(a->attr_len_type) == 2 &&
         a->attr_val.u16 == uuid;
}
bool is_seq(const tSDP_DISC_ATTRIBUTE* a) { return SDP_DISC_ATTR_TYPE(a->attr_len_type) == DATA_ELE_SEQ_DESC_TYPE; }

// In a protocol descriptor list (a sequence of sequences): the protocol
// and its parameters.
bool find_proto_in_list(const tSDP_DISC_ATTRIBUTE* list, UINT16 layer_uuid, tSDP_PROTO_ELEMENT* p_elem) {
  for (const tSDP_DISC_ATTRIBUTE* s = members(list); s != nullptr && is_seq(s); s = s->next_attr) {
    const tSDP_DISC_ATTRIBUTE* m = s->attr_val.sub_list;
    for (; m != nullptr; m = m->next_attr)
      if (is_uuid16(m, layer_uuid)) break;
    if (m == nullptr) continue;
    *p_elem = tSDP_PROTO_ELEMENT{};
    p_elem->proto_uuid = layer_uuid;
    // The parameters are the unsigned integers directly behind the UUID; another type or a full
    // params array ends them. The sequence { 0x0003, 5 } gives one parameter, 5.
    for (const tSDP_DISC_ATTRIBUTE* q = m->next_attr;
         q != nullptr && SDP_DISC_ATTR_TYPE(q->attr_len_type) == UINT_DESC_TYPE &&
         p_elem->param_count < SDP_MAX_PROTOCOL_PARAMS;
         q = q->next_attr)
      p_elem->params[p_elem->param_count++] =
          SDP_DISC_ATTR_LEN(q->attr_len_type) == 2 ? q->attr_val.u16 : sdp_disc_attr_bytes(q)[0];
    return true;
  }
  return false;
}

}  // namespace

// Turns the caller's block into an empty database: the header, then room for nodes. Offsets are
// rounded from the start of the block, so the block itself has to be aligned for the nodes. It
// must not be moved afterwards, since it holds pointers into itself. A second call wipes earlier
// results.
BOOLEAN SDP_InitDiscoveryDb(tSDP_DISC_DATABASE* p_db, UINT32 len, UINT16 num_uuid, const tSDP_UUID_VALUE* p_uuid_list,
                            UINT16 num_attr, const UINT16* p_attr_list) {
  if (p_db == nullptr || len < kDbHdrSpace || num_uuid > SDP_MAX_UUID_FILTERS || num_attr > SDP_MAX_ATTR_FILTERS ||
      (num_uuid && p_uuid_list == nullptr) || (num_attr && p_attr_list == nullptr)) {
    SDP_TRACE_ERROR("SDP_InitDiscoveryDb Illegal param: p_db 0x%x, len %d, num_uuid %d, num_attr %d",
                    unsigned(reinterpret_cast<uintptr_t>(p_db)), len, num_uuid, num_attr);
    return FALSE;
  }
  std::memset(static_cast<void*>(p_db), 0, len);
  p_db->db_bytes = p_db->db_free = UINT32(len - kDbHdrSpace);
  p_db->free_at = reinterpret_cast<UINT8*>(p_db) + kDbHdrSpace;
  p_db->uuid_count = num_uuid;
  for (UINT16 i = 0; i < num_uuid; ++i) p_db->uuid_list[i] = p_uuid_list[i];
  p_db->attr_id_count = num_attr;
  for (UINT16 i = 0; i < num_attr; ++i) p_db->attr_id_list[i] = p_attr_list[i];
  // The ids end up in ascending order: {9, 1, 4} becomes {1, 4, 9}.
  sdpu_sort_attr_list(num_attr, p_db);
  return TRUE;
}

// Opens the connection and hangs the request on its block; the first PDU goes out in
// sdp_disc_connected. The database pointer is kept, so the memory has to outlive the exchange. On
// FALSE p_cb has not been stored.
static BOOLEAN start_discovery(const UINT8* p_bd_addr, tSDP_DISC_DATABASE* p_db, tSDP_DISC_CMPL_CB* p_cb,
                               bool search_attr) {
  if (p_bd_addr == nullptr || p_db == nullptr) return FALSE;
  tSDP_CONN_BLOCK* p_ccb = sdp_conn_originate(p_bd_addr);
  if (p_ccb == nullptr) return FALSE;
  p_ccb->disc_phase = SDP_DISC_WAIT_CONN;
  p_ccb->p_db = p_db;
  p_ccb->p_cb = p_cb;
  p_ccb->search_attr_mode = search_attr ? TRUE : FALSE;
  return TRUE;
}

BOOLEAN SDP_ServiceSearchRequest(const UINT8* p_bd_addr, tSDP_DISC_DATABASE* p_db, tSDP_DISC_CMPL_CB* p_cb) {
  return start_discovery(p_bd_addr, p_db, p_cb, false);
}

BOOLEAN SDP_ServiceSearchAttributeRequest(const UINT8* p_bd_addr, tSDP_DISC_DATABASE* p_db, tSDP_DISC_CMPL_CB* p_cb) {
  return start_discovery(p_bd_addr, p_db, p_cb, true);
}

// Finds the exchange by its database. The phase changes before the disconnection starts, so
// answers still arriving are dropped, and a repeated call returns TRUE without disconnecting
// again.
BOOLEAN SDP_CancelServiceSearch(tSDP_DISC_DATABASE* p_db) {
  tSDP_CONN_BLOCK* p_ccb = sdpu_find_ccb_by_db(p_db);
  if (p_ccb == nullptr) return FALSE;
  if (p_ccb->disc_phase != SDP_DISC_WAIT_CANCEL) {
    p_ccb->disc_phase = SDP_DISC_WAIT_CANCEL;
    sdp_disconnect(p_ccb, SDP_STATUS_CANCELLED);
  }
  return TRUE;
}

void sdp_disc_connected(tSDP_CONN_BLOCK* p_ccb) {
  if (p_ccb->search_attr_mode) {
    p_ccb->disc_phase = SDP_DISC_WAIT_SEARCH_ATTR;
  } else {
    // Answers add to this count, so it has to start at zero.
    p_ccb->handle_count = 0;
    p_ccb->disc_phase = SDP_DISC_WAIT_HANDLES;
  }
  send_request(p_ccb, nullptr);
}

// The order of checks matters. An answer with another transaction id is dropped before the guard
// timer is stopped, so it does not end the wait; a header too short to hold an id is an error. The
// casts keep the comparison in 16 bits: with tid at 0 the outstanding id is 0xFFFF.
void sdp_disc_server_rsp(tSDP_CONN_BLOCK* p_ccb, BT_HDR* p_msg) {
  DispSdp(p_msg, TRUE, p_ccb->list_len > 0 ? TRUE : FALSE);
  const UINT8* p = bt_hdr_data(p_msg);
  kvl::ByteReader r(p, p_msg->len);
  UINT8 pdu_id = r.u8();
  UINT16 tid = r.u16be();
  UINT16 param_len = r.u16be();
  // An answer to another request than the one outstanding (the last one
  // sent) is not ours to read: it is dropped and the answer waited for.
  if (r.ok() && tid != UINT16(p_ccb->tid - 1) && p_ccb->disc_phase != SDP_DISC_WAIT_CANCEL) {
    SDP_TRACE_WARNING("SDP - answer with transaction id 0x%04x ignored (waiting for 0x%04x)", tid,
                      UINT16(p_ccb->tid - 1));
    return;
  }
  btu_stop_timer(&p_ccb->guard_timer);
  if (p_ccb->disc_phase == SDP_DISC_WAIT_CANCEL) return;  // the disconnection is on its way
  if (!r.ok()) {
    SDP_TRACE_WARNING("SDP - Unexp. PDU: %d in state: %d", pdu_id, p_ccb->disc_phase);
    sdp_disconnect(p_ccb, SDP_STATUS_GENERIC_ERROR);
    return;
  }
  const UINT8* params = p + SDP_PDU_HDR_LEN;
  // The smaller of the announced and the received length counts: surplus bytes are ignored, and a
  // length beyond the message is not followed.
  const UINT8* p_end = params + std::min<size_t>(param_len, r.remaining());
  // The kind of answer has to fit the phase. An error response fits none and ends the exchange.
  if (pdu_id == SDP_PDU_SERVICE_SEARCH_RSP && p_ccb->disc_phase == SDP_DISC_WAIT_HANDLES) {
    process_search_rsp(p_ccb, params, p_end);
  } else if ((pdu_id == SDP_PDU_SERVICE_ATTR_RSP && p_ccb->disc_phase == SDP_DISC_WAIT_ATTR) ||
             (pdu_id == SDP_PDU_SERVICE_SEARCH_ATTR_RSP && p_ccb->disc_phase == SDP_DISC_WAIT_SEARCH_ATTR)) {
    process_attr_rsp(p_ccb, params, p_end);
  } else {
    SDP_TRACE_WARNING("SDP - Unexp. PDU: %d in state: %d", pdu_id, p_ccb->disc_phase);
    sdp_disconnect(p_ccb, SDP_STATUS_GENERIC_ERROR);
  }
}

// ---- readers ----

tSDP_DISC_ATTRIBUTE* SDP_FindAttributeInRec(tSDP_DISC_REC* p_rec, UINT16 attr_id) {
  if (p_rec == nullptr) return nullptr;
  for (tSDP_DISC_ATTRIBUTE* a = p_rec->first_attr; a != nullptr; a = a->next_attr)
    if (a->attr_id == attr_id) return a;
  return nullptr;
}

// Passing the record found last as p_start_rec continues behind it; null starts at the first
// record.
tSDP_DISC_REC* SDP_FindAttributeInDb(tSDP_DISC_DATABASE* p_db, UINT16 attr_id, tSDP_DISC_REC* p_start_rec) {
  if (p_db == nullptr) return nullptr;
  for (tSDP_DISC_REC* r = p_start_rec ? p_start_rec->next_rec : p_db->first_rec; r != nullptr; r = r->next_rec)
    if (SDP_FindAttributeInRec(r, attr_id) != nullptr) return r;
  return nullptr;
}

template <typename Match>
static tSDP_DISC_REC* find_service(tSDP_DISC_DATABASE* p_db, tSDP_DISC_REC* p_start_rec, Match match) {
  if (p_db == nullptr) return nullptr;
  for (tSDP_DISC_REC* r = p_start_rec ? p_start_rec->next_rec : p_db->first_rec; r != nullptr; r = r->next_rec) {
    const tSDP_DISC_ATTRIBUTE* list = SDP_FindAttributeInRec(r, ATTR_ID_SERVICE_CLASS_ID_LIST);
    // A class id list decides alone: if it is there without a match, the record is passed over.
    // The service id is consulted only when there is no such sequence.
    if (list != nullptr && is_seq(list)) {
      for (const tSDP_DISC_ATTRIBUTE* m = list->attr_val.sub_list; m != nullptr; m = m->next_attr)
        if (SDP_DISC_ATTR_TYPE(m->attr_len_type) == UUID_DESC_TYPE && match(m)) return r;
      continue;
    }
    const tSDP_DISC_ATTRIBUTE* id = SDP_FindAttributeInRec(r, ATTR_ID_SERVICE_ID);
    if (id != nullptr && SDP_DISC_ATTR_TYPE(id->attr_len_type) == UUID_DESC_TYPE && match(id)) return r;
  }
  return nullptr;
}

tSDP_DISC_REC* SDP_FindServiceInDb(tSDP_DISC_DATABASE* p_db, UINT16 service_uuid, tSDP_DISC_REC* p_start_rec) {
  return find_service(p_db, p_start_rec, [&](const tSDP_DISC_ATTRIBUTE* a) { return is_uuid16(a, service_uuid); });
}

tSDP_DISC_REC* SDP_FindServiceUUIDInDb(tSDP_DISC_DATABASE* p_db, const tSDP_UUID_VALUE* p_uuid,
                                       tSDP_DISC_REC* p_start_rec) {
  if (p_uuid == nullptr) return nullptr;
  return find_service(p_db, p_start_rec,
                      [&](const tSDP_DISC_ATTRIBUTE* a) { return sdpu_compare_uuid_with_attr(p_uuid, a) != FALSE; });
}

// Searches only the first protocol descriptor list of the record. p_elem is written on a match
// alone.
BOOLEAN SDP_FindProtocolListElemInRec(tSDP_DISC_REC* p_rec, UINT16 layer_uuid, tSDP_PROTO_ELEMENT* p_elem) {
  if (p_rec == nullptr || p_elem == nullptr) return FALSE;
  for (const tSDP_DISC_ATTRIBUTE* a = p_rec->first_attr; a != nullptr; a = a->next_attr)
    if (a->attr_id == ATTR_ID_PROTOCOL_DESC_LIST && is_seq(a))
      return find_proto_in_list(a, layer_uuid, p_elem) ? TRUE : FALSE;
  return FALSE;
}

// Works one level deeper than SDP_FindProtocolListElemInRec: each member is itself a protocol
// descriptor list, and the first list with a match wins.
BOOLEAN SDP_FindAddProtoListsElemInRec(tSDP_DISC_REC* p_rec, UINT16 layer_uuid, tSDP_PROTO_ELEMENT* p_elem) {
  if (p_rec == nullptr || p_elem == nullptr) return FALSE;
  for (const tSDP_DISC_ATTRIBUTE* a = p_rec->first_attr; a != nullptr; a = a->next_attr) {
    if (a->attr_id != ATTR_ID_ADDITION_PROTO_DESC_LISTS || !is_seq(a)) continue;
    for (const tSDP_DISC_ATTRIBUTE* l = a->attr_val.sub_list; l != nullptr; l = l->next_attr)
      if (is_seq(l) && find_proto_in_list(l, layer_uuid, p_elem)) return TRUE;
    return FALSE;
  }
  return FALSE;
}

// Expects each profile entry as { UUID, version }, with the UUID first and a 16-bit version right
// behind it.
BOOLEAN SDP_FindProfileVersionInRec(tSDP_DISC_REC* p_rec, UINT16 profile_uuid, UINT16* p_version) {
  if (p_rec == nullptr || p_version == nullptr) return FALSE;
  for (const tSDP_DISC_ATTRIBUTE* a = p_rec->first_attr; a != nullptr; a = a->next_attr) {
    if (a->attr_id != ATTR_ID_BT_PROFILE_DESC_LIST || !is_seq(a)) continue;
    for (const tSDP_DISC_ATTRIBUTE* s = a->attr_val.sub_list; s != nullptr; s = s->next_attr) {
      if (!is_seq(s)) continue;
      const tSDP_DISC_ATTRIBUTE* m = s->attr_val.sub_list;
      if (m == nullptr || !is_uuid16(m, profile_uuid)) continue;
      const tSDP_DISC_ATTRIBUTE* v = m->next_attr;
      if (v != nullptr && SDP_DISC_ATTR_TYPE(v->attr_len_type) == UINT_DESC_TYPE &&
          SDP_DISC_ATTR_LEN(v->attr_len_type) == 2) {
        *p_version = v->attr_val.u16;
        return TRUE;
      }
      // The profile is there without a usable version: later entries are not tried and *p_version
      // keeps its value.
      return FALSE;
    }
    return FALSE;
  }
  return FALSE;
}
