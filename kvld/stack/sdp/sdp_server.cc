// The SDP server: answers a peer's service search, service attribute and
// service search attribute requests from the local database, splitting
// long answers with a two-byte continuation state, and everything else
// with an error response.
//
// An attribute answer is the attribute list the request selects, built
// whole into the connection's scratch buffer for every request (fresh or
// continued) and sent from the continuation position on; the position is
// the number of list bytes already sent. So a split attribute rejoins
// byte for byte, a range ending at 0xFFFF ends with the attribute list,
// and no answer runs past the peer's byte count or MTU.
#include <algorithm>
#include <cstring>

#include "platform/log/trace_gates.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/sdp/sdp_int.h"

namespace {

// The longest list an answer can select: every record whole, with its
// header, behind the outer header.
constexpr UINT32 kMaxRecordListLen = 3 + SDP_MAX_REC_ATTR * (3 + 3) + SDP_MAX_PAD_LEN;
constexpr UINT32 kMaxFullListLen = 3 + SDP_MAX_RECORDS * (3 + kMaxRecordListLen);

// Reads the continuation field at p (p_end bounds it). Returns false with
// *err set when it is malformed or names another position than cont_pos;
// *fresh is TRUE for an empty field.
bool read_continuation(tSDP_CONN_BLOCK* p_ccb, const UINT8* p, const UINT8* p_end, bool* fresh, UINT16* err) {
  if (p >= p_end) {
    *err = SDP_INVALID_REQ_SYNTAX;
    return false;
  }
  kvl::ByteReader r(p, size_t(p_end - p));
  UINT8 len = r.u8();
  if (len == 0) {
    *fresh = true;
    return true;
  }
  *fresh = false;
  UINT16 v = r.u16be();
  if (len != 2 || !r.ok() || v != p_ccb->cont_pos) {
    *err = SDP_INVALID_CONT_STATE;
    return false;
  }
  return true;
}

// Serialises the record's attributes that the list selects at p (room for
// them is the caller's); returns the bytes written.
UINT32 build_record_attrs(UINT8* p, const tSDP_LOCAL_RECORD* r, const tSDP_ATTR_RANGE_LIST* list) {
  UINT8* start = p;
  for (UINT16 e = 0; e < list->count; ++e)
    for (UINT16 i = 0; i < r->attr_count; ++i) {
      const tSDP_LOCAL_ATTRIBUTE& a = r->attribute[i];
      if (a.id >= list->entry[e].start && a.id <= list->entry[e].end) p = sdpu_build_attrib_entry(p, r, &a);
    }
  return UINT32(p - start);
}

// Writes the header of a list of len bytes: two bytes (35 len) while the
// list with a three-byte header stays within 255 bytes, else three (36
// and the 16-bit length). Returns its length.
UINT32 write_list_hdr(UINT8* p, UINT32 len) {
  if (len + 3 <= 255) {
    p[0] = 0x35;
    p[1] = UINT8(len);
    return 2;
  }
  kvl::ByteWriter(p, 3).u8(0x36).u16be(UINT16(len));
  return 3;
}

bool get_scratch(tSDP_CONN_BLOCK* p_ccb) {
  if (p_ccb->rsp_list == nullptr) p_ccb->rsp_list = static_cast<UINT8*>(GKI_getbuf(UINT16(kMaxFullListLen)));
  return p_ccb->rsp_list != nullptr;
}

// Sends one attribute answer (PDU 0x05 or 0x07) from the list in the
// scratch buffer: up to max_list_len bytes from cont_pos on.
void send_list_part(tSDP_CONN_BLOCK* p_ccb, UINT8 pdu_id, UINT16 tid, UINT16 max_list_len) {
  BT_HDR* p_buf = sdpu_get_pdu_buf();
  if (p_buf == nullptr) {
    SDP_TRACE_ERROR("SDP - no buf for search rsp");
    return;
  }
  UINT16 n = std::min<UINT16>(max_list_len, UINT16(p_ccb->list_len - p_ccb->cont_pos));
  const UINT8* part = p_ccb->rsp_list + p_ccb->cont_pos;
  p_ccb->cont_pos = UINT16(p_ccb->cont_pos + n);
  bool more = p_ccb->cont_pos < p_ccb->list_len;
  UINT16 param_len = UINT16(2 + n + (more ? 3 : 1));
  kvl::ByteWriter w(bt_hdr_data(p_buf), size_t(SDP_PDU_HDR_LEN + param_len));
  w.u8(pdu_id).u16be(tid).u16be(param_len).u16be(n).bytes(part, n);
  if (more)
    w.u8(2).u16be(p_ccb->cont_pos);
  else
    w.u8(0);
  p_buf->len = UINT16(w.size());
  sdpu_send_pdu(p_ccb, p_buf, more ? TRUE : FALSE);
}

// The byte count a request may take per answer on this channel.
UINT16 clamp_max_list_len(const tSDP_CONN_BLOCK* p_ccb, UINT16 requested) {
  UINT16 mtu = std::max<UINT16>(p_ccb->peer_mtu, SDP_MIN_PEER_MTU);
  if (requested >= mtu - 9) return UINT16(mtu - 10);
  return requested;
}

void process_service_search(tSDP_CONN_BLOCK* p_ccb, UINT16 tid, UINT16 param_len, const UINT8* p, const UINT8* p_end) {
  tSDP_UUID_LIST uids;
  const UINT8* q = sdpu_extract_uid_seq(p, param_len, &uids);
  if (q == nullptr || uids.count == 0) {
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_REQ_SYNTAX, nullptr);
    return;
  }
  if (p_end - q < 2) {
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_REQ_SYNTAX, nullptr);
    return;
  }
  UINT16 max_replies = std::min<UINT16>(UINT16((q[0] << 8) | q[1]), SDP_MAX_SERVER_HANDLES);
  q += 2;
  UINT32 handles[SDP_MAX_SERVER_HANDLES];
  UINT16 total = 0;
  for (const tSDP_LOCAL_RECORD* r = sdp_db_service_search(nullptr, &uids); r != nullptr && total < max_replies;
       r = sdp_db_service_search(r, &uids))
    handles[total++] = r->rec_handle;

  bool fresh = true;
  UINT16 err = 0;
  if (!read_continuation(p_ccb, q, p_end, &fresh, &err)) {
    sdpu_build_n_send_error(p_ccb, tid, err, nullptr);
    return;
  }
  if (fresh) p_ccb->cont_pos = 0;
  if (p_ccb->cont_pos > total) {  // the database changed under the continuation
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_CONT_STATE, nullptr);
    return;
  }
  UINT16 mtu = std::max<UINT16>(p_ccb->peer_mtu, SDP_MIN_PEER_MTU);
  UINT16 fit = UINT16((mtu - 12) / 4);
  UINT16 start = p_ccb->cont_pos;
  UINT16 left = UINT16(total - start);
  UINT16 cur = std::min(left, fit);
  bool more = left > fit;
  if (more) p_ccb->cont_pos = UINT16(p_ccb->cont_pos + cur);

  BT_HDR* p_buf = sdpu_get_pdu_buf();
  if (p_buf == nullptr) {
    SDP_TRACE_ERROR("SDP - no buf for search rsp");
    return;
  }
  UINT16 rsp_param_len = UINT16(4 + 4 * cur + (more ? 3 : 1));
  kvl::ByteWriter w(bt_hdr_data(p_buf), size_t(SDP_PDU_HDR_LEN + rsp_param_len));
  w.u8(SDP_PDU_SERVICE_SEARCH_RSP).u16be(tid).u16be(rsp_param_len).u16be(total).u16be(cur);
  for (UINT16 i = 0; i < cur; ++i) w.u32be(handles[start + i]);
  if (more)
    w.u8(2).u16be(p_ccb->cont_pos);
  else
    w.u8(0);
  p_buf->len = UINT16(w.size());
  sdpu_send_pdu(p_ccb, p_buf, more ? TRUE : FALSE);
}

// Reads the maximum byte count and the attribute list of an attribute
// request at *pp; false with an error answered when they are malformed.
bool read_attr_params(tSDP_CONN_BLOCK* p_ccb, UINT16 tid, const UINT8** pp, const UINT8* p_end, UINT16* max_list_len,
                      tSDP_ATTR_RANGE_LIST* list) {
  const UINT8* p = *pp;
  if (p_end - p < 2) {
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_REQ_SYNTAX, nullptr);
    return false;
  }
  const UINT16 requested = UINT16((p[0] << 8) | p[1]);
  // Below 7 bytes no answer could carry even an empty list with its
  // continuation: the request is malformed.
  if (requested < SDP_MIN_ATTR_BYTE_COUNT) {
    SDP_TRACE_WARNING("SDP - maximum attribute byte count %u refused", requested);
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_REQ_SYNTAX, nullptr);
    return false;
  }
  *max_list_len = clamp_max_list_len(p_ccb, requested);
  p += 2;
  p = sdpu_extract_attr_seq(p, UINT16(p_end - p), list);
  if (p == nullptr || list->count == 0 || p > p_end) {
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_REQ_SYNTAX, nullptr);
    return false;
  }
  *pp = p;
  return true;
}

// The continuation field of an attribute request; on a fresh request the
// scratch buffer is taken. False when the request was answered already
// (with an error) or must go unanswered.
bool start_attr_answer(tSDP_CONN_BLOCK* p_ccb, UINT16 tid, const UINT8* p, const UINT8* p_end) {
  bool fresh = true;
  UINT16 err = 0;
  if (!read_continuation(p_ccb, p, p_end, &fresh, &err)) {
    sdpu_build_n_send_error(p_ccb, tid, err, nullptr);
    return false;
  }
  if (!fresh) {
    if (p_ccb->rsp_list == nullptr) {
      sdpu_build_n_send_error(p_ccb, tid, SDP_NO_RESOURCES, nullptr);
      return false;
    }
    return true;
  }
  if (!get_scratch(p_ccb)) {
    SDP_TRACE_ERROR("SDP - no scratch buf for search rsp");
    return false;
  }
  p_ccb->cont_pos = 0;
  return true;
}

void process_service_attr_req(tSDP_CONN_BLOCK* p_ccb, UINT16 tid, UINT16 param_len, const UINT8* p,
                              const UINT8* p_end) {
  if (param_len < 4) {
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_SERV_REC_HDL, nullptr);
    return;
  }
  UINT32 handle = kvl::ByteReader(p, 4).u32be();
  p += 4;
  UINT16 max_list_len = 0;
  tSDP_ATTR_RANGE_LIST list;
  if (!read_attr_params(p_ccb, tid, &p, p_end, &max_list_len, &list)) return;
  const tSDP_LOCAL_RECORD* r = sdp_db_find_record(handle);
  if (r == nullptr) {
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_SERV_REC_HDL, nullptr);
    return;
  }
  if (!start_attr_answer(p_ccb, tid, p, p_end)) return;
  UINT32 attrs_len = sdpu_get_attrib_seq_len(r, &list);
  if (attrs_len + 3 > kMaxFullListLen) {  // ranges that select the same attributes many times
    sdpu_build_n_send_error(p_ccb, tid, SDP_NO_RESOURCES, nullptr);
    return;
  }
  UINT32 hdr = write_list_hdr(p_ccb->rsp_list, attrs_len);
  UINT32 n = build_record_attrs(p_ccb->rsp_list + hdr, r, &list);
  p_ccb->list_len = UINT16(hdr + n);
  if (p_ccb->cont_pos > p_ccb->list_len) {
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_CONT_STATE, nullptr);
    return;
  }
  send_list_part(p_ccb, SDP_PDU_SERVICE_ATTR_RSP, tid, max_list_len);
}

void process_service_search_attr_req(tSDP_CONN_BLOCK* p_ccb, UINT16 tid, UINT16 param_len, const UINT8* p,
                                     const UINT8* p_end) {
  tSDP_UUID_LIST uids;
  p = sdpu_extract_uid_seq(p, param_len, &uids);
  if (p == nullptr || uids.count == 0) {
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_REQ_SYNTAX, nullptr);
    return;
  }
  UINT16 max_list_len = 0;
  tSDP_ATTR_RANGE_LIST list;
  if (!read_attr_params(p_ccb, tid, &p, p_end, &max_list_len, &list)) return;
  if (!start_attr_answer(p_ccb, tid, p, p_end)) return;

  UINT32 inner = sdpu_get_list_len(&uids, &list);
  if (inner + 3 > kMaxFullListLen) {  // ranges that select the same attributes many times
    sdpu_build_n_send_error(p_ccb, tid, SDP_NO_RESOURCES, nullptr);
    return;
  }
  UINT8* out = p_ccb->rsp_list;
  UINT32 at = write_list_hdr(out, inner);
  for (const tSDP_LOCAL_RECORD* r = sdp_db_service_search(nullptr, &uids); r != nullptr;
       r = sdp_db_service_search(r, &uids)) {
    UINT32 len = sdpu_get_attrib_seq_len(r, &list);
    if (len == 0) continue;
    kvl::ByteWriter(out + at, 3).u8(0x36).u16be(UINT16(len));
    at += 3;
    at += build_record_attrs(out + at, r, &list);
  }
  p_ccb->list_len = UINT16(at);
  if (p_ccb->cont_pos > p_ccb->list_len) {
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_CONT_STATE, nullptr);
    return;
  }
  send_list_part(p_ccb, SDP_PDU_SERVICE_SEARCH_ATTR_RSP, tid, max_list_len);
}

}  // namespace

UINT32 sdpu_get_attrib_seq_len(const tSDP_LOCAL_RECORD* p_rec, const tSDP_ATTR_RANGE_LIST* attr_seq) {
  UINT32 len = 0;
  for (UINT16 e = 0; e < attr_seq->count; ++e)
    for (UINT16 i = 0; i < p_rec->attr_count; ++i) {
      const tSDP_LOCAL_ATTRIBUTE& a = p_rec->attribute[i];
      if (a.id >= attr_seq->entry[e].start && a.id <= attr_seq->entry[e].end) len += sdpu_get_attrib_entry_len(&a);
    }
  return len;
}

UINT32 sdpu_get_list_len(const tSDP_UUID_LIST* uid_seq, const tSDP_ATTR_RANGE_LIST* attr_seq) {
  UINT32 total = 0;
  for (const tSDP_LOCAL_RECORD* r = sdp_db_service_search(nullptr, uid_seq); r != nullptr;
       r = sdp_db_service_search(r, uid_seq)) {
    UINT32 len = sdpu_get_attrib_seq_len(r, attr_seq);
    if (len > 0) total += len + 3u;
  }
  return total;
}

void sdp_server_handle_client_req(tSDP_CONN_BLOCK* p_ccb, BT_HDR* p_msg) {
  DispSdp(p_msg, TRUE, FALSE);
  btu_start_timer(&p_ccb->guard_timer, BTU_TTYPE_SDP, SDP_INACT_TIMEOUT);
  const UINT8* p = bt_hdr_data(p_msg);
  kvl::ByteReader r(p, p_msg->len);
  UINT8 pdu_id = r.u8();
  UINT16 tid = r.u16be();
  UINT16 param_len = r.u16be();
  if (!r.ok() || param_len > r.remaining()) {
    sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_PDU_SIZE, nullptr);
    return;
  }
  const UINT8* params = p + SDP_PDU_HDR_LEN;
  const UINT8* p_end = params + param_len;
  switch (pdu_id) {
    case SDP_PDU_SERVICE_SEARCH_REQ: process_service_search(p_ccb, tid, param_len, params, p_end); break;
    case SDP_PDU_SERVICE_ATTR_REQ: process_service_attr_req(p_ccb, tid, param_len, params, p_end); break;
    case SDP_PDU_SERVICE_SEARCH_ATTR_REQ: process_service_search_attr_req(p_ccb, tid, param_len, params, p_end); break;
    default:
      sdpu_build_n_send_error(p_ccb, tid, SDP_INVALID_REQ_SYNTAX, nullptr);
      SDP_TRACE_WARNING("SDP - server got unknown PDU: 0x%x", pdu_id);
      break;
  }
}
