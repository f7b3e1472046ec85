// OBEX packets and headers: building a packet header by header, reading
// the headers of a received one in place, and the UTF-8/UTF-16 and
// Latin-1 conversions of names.
#include <cstring>
#include <vector>

#include "stack/obex/obx_int.h"

// The valid response codes without the final bit, 0-terminated.
const UINT8 obx_rsp_code[] = {
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x40, 0x41, 0x42, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x60,
    0x61, 0x00};

// Where the first header lies, by packet event - 1.
const UINT8 obx_hdr_start_offset[] = {7, 3, 3, 3, 3, 5, 3, 3, 7, 3, 3, 3, 3, 3, 3, 3};

namespace {

// p + 1 steps over the whole BT_HDR, so offset counts from the first byte behind the struct.
// Lowering offset makes room in front of the data without moving it.
UINT8* pkt_start(BT_HDR* p) { return reinterpret_cast<UINT8*>(p + 1) + p->offset; }
// One past the last used byte. While a packet is built, layer_specific counts the free bytes from
// here on.
UINT8* pkt_end(BT_HDR* p) { return pkt_start(p) + p->len; }

// The packet length field of the n bytes at p; 0 when they do not hold one.
UINT16 read_pkt_len(const UINT8* p, UINT16 n) {
  // The length is big-endian in bytes 1 and 2, so fewer than three bytes give 0; 0x90 0x00 0x08
  // gives 8.
  kvl::ByteReader r(p, n);
  r.skip(1);  // opcode or response code
  const UINT16 l = r.u16be();
  return r.ok() ? l : 0;
}

// Writes one header into the packet's free space through fill(w) and
// counts it; leaves the packet's length and free space as they were when
// the header does not fit whole.
template <typename Fill>
BOOLEAN add_hdr(BT_HDR* p_pkt, Fill fill) {
  // The writer is bounded by the free space. Only the two counters below make a header part of the
  // packet, so a fill that ran out of room needs no undoing.
  kvl::ByteWriter w(pkt_end(p_pkt), p_pkt->layer_specific);
  fill(w);
  if (!w.ok()) return FALSE;
  // Both counters move by the same amount: a five-byte header in a fresh packet with 5 free leaves
  // len 5 and free space 0.
  p_pkt->len = UINT16(p_pkt->len + w.size());
  p_pkt->layer_specific = UINT16(p_pkt->layer_specific - w.size());
  return TRUE;
}

// The first header with the id (at or after p_start when given) that the
// walk reaches.
bool find_hdr(tOBX_HDR_WALK& walk, UINT8 id, tOBX_HDR* p_hdr, const UINT8* p_start = nullptr) {
  // The walk goes on behind the header it returned last, so a second call with the same walk finds
  // the next match. Headers passed over are written to *p_hdr too; its content counts only after
  // true.
  while (walk.next(p_hdr))
    if (p_hdr->id == id && (p_start == nullptr || p_hdr->p >= p_start)) return true;
  return false;
}

// The first header with the id in the packet.
bool find_hdr(BT_HDR* p_pkt, UINT8 id, tOBX_HDR* p_hdr) {
  tOBX_HDR_WALK walk(p_pkt);
  return find_hdr(walk, id, p_hdr);
}

}  // namespace

// event - 1 indexes the 16 entries of obx_hdr_start_offset, so 16 is the highest event it covers.
// With a higher event, a null packet or nothing behind the fixed fields, the constructor returns
// before the reader gets a range.
tOBX_HDR_WALK::tOBX_HDR_WALK(BT_HDR* p_pkt) {
  if (p_pkt == nullptr || p_pkt->event > 16) return;
  // A packet being built (event 0) is all headers; a received one has
  // its headers behind the fields its event has.
  const UINT8 start = p_pkt->event == 0 ? 0 : obx_hdr_start_offset[p_pkt->event - 1];
  // A packet being built has no length field yet, so its len counts. A received one is walked no
  // further than its own length field says, which keeps trailing bytes from being read as headers.
  const UINT16 len = p_pkt->event == 0 ? p_pkt->len : obx_pkt_wire_len(p_pkt);
  // Keeps len - start from wrapping below zero: a 3-byte packet whose headers would start at 3 has
  // none.
  if (len <= start) return;
  base_ = pkt_start(p_pkt) + start;
  r_ = kvl::ByteReader(base_, UINT16(len - start));
}

// Returns one header per call and checks that it lies whole inside the range before the caller
// sees it, so the readers below can take its value without further bounds checks.
bool tOBX_HDR_WALK::next(tOBX_HDR* p_hdr) {
  if (stopped_ || !more()) return false;
  const size_t at = r_.pos();
  const UINT8 id = r_.u8();
  // The id's top two bits pick the form. Below 0x80 a two-byte length follows that counts the id
  // and itself; 0x80 to 0xBF take 2 bytes in all, the rest 5. For 0x4A 0 5 9 8, len is 5, 3 bytes
  // are read and 2 skipped.
  const UINT16 len = id < 0x80 ? r_.u16be() : id < 0xC0 ? 2 : 5;
  const size_t read = r_.pos() - at;
  // A length field below 3 would make len - read wrap. After a bad length the start of the next
  // header is unknown, so the walk stops for good instead of resuming at a guess.
  if (!r_.ok() || len < read || !r_.skip(len - read)) {
    stopped_ = true;
    return false;
  }
  *p_hdr = tOBX_HDR{base_ + at, id, len};
  return true;
}

// The smaller of the length field and the bytes really held: a field of 0x1000 in a 7-byte packet
// gives 7, a field of 6 in a 10-byte packet gives 6.
UINT16 obx_pkt_wire_len(const BT_HDR* p_pkt) {
  if (p_pkt->len < 3) return p_pkt->len;
  const UINT16 l = read_pkt_len(bt_hdr_data(p_pkt), p_pkt->len);
  return l < p_pkt->len ? l : p_pkt->len;
}

// Unlike obx_pkt_wire_len this is the field as it stands, so it may exceed p_pkt->len; it is 0
// when fewer than three bytes are there.
UINT16 obx_read_pkt_len(const BT_HDR* p_pkt) { return read_pkt_len(bt_hdr_data(p_pkt), p_pkt->len); }

// A missing or zero value counts as OBX_MIN_MTU and one above OBX_MAX_MTU is clipped. A nonzero
// value below the minimum is returned unchanged.
UINT16 obx_read_conn_mtu(const UINT8* p_data, UINT16 len) {
  kvl::ByteReader r(p_data, len);
  r.skip(5);  // code, length, version, flags
  UINT16 mtu = r.u16be();
  if (!r.ok() || mtu == 0) mtu = OBX_MIN_MTU;
  return mtu > OBX_MAX_MTU ? UINT16(OBX_MAX_MTU) : mtu;
}

// The direction depends on what the caller passes in: a nonzero *p_rsp_code is written into the
// packet, a zero one is replaced by the packet's first byte. It must therefore be set before the
// call.
void obx_access_rsp_code(BT_HDR* p_pkt, UINT8* p_rsp_code) {
  UINT8* p = pkt_start(p_pkt);
  if (*p_rsp_code)
    *p = *p_rsp_code;
  else
    *p_rsp_code = *p;
}

// Stores the whole length, code and length field included. It has to run after the last change of
// len, since adding a header does not update the field.
void obx_adjust_packet_len(BT_HDR* p_pkt) {
  kvl::ByteWriter(pkt_start(p_pkt), p_pkt->len).skip(1).u16be(p_pkt->len);  // behind the code
}

// The engine's bytes go into the room a fresh packet keeps in front of
// its headers, outside the free header space callers fill.
BOOLEAN obx_prepend(BT_HDR* p_pkt, const UINT8* p_data, UINT16 len) {
  // The start moves back over the reserved gap while the headers stay where they are. Without
  // enough gap nothing is changed.
  if (p_pkt->offset < len) return FALSE;
  p_pkt->offset = UINT16(p_pkt->offset - len);
  std::memcpy(pkt_start(p_pkt), p_data, len);
  p_pkt->len = UINT16(p_pkt->len + len);
  // The free space shrinks by the same bytes and is clamped at 0, as the subtraction would wrap: 5
  // free and 8 prepended give 0.
  p_pkt->layer_specific = p_pkt->layer_specific > len ? UINT16(p_pkt->layer_specific - len) : 0;
  return TRUE;
}

// Takes over p_pkt: on failure it has been freed and nullptr comes back, so callers go on with the
// result and not with the pointer they passed. Without a packet it makes one that holds just the
// front.
BT_HDR* tOBX_PKT_FRONT::prepend(tOBX_HANDLE handle, BT_HDR* p_pkt) const {
  if (p_pkt == nullptr) {
    p_pkt = OBX_HdrInit(handle, OBX_MIN_MTU);
    if (p_pkt == nullptr) return nullptr;
  }
  if (!w_.ok() || !obx_prepend(p_pkt, buf_, UINT16(w_.size()))) {
    GKI_freebuf(p_pkt);
    return nullptr;
  }
  // Comes last because len includes the front only now: code, length and a connection id before no
  // headers give 3 + 5 = 8.
  obx_adjust_packet_len(p_pkt);
  return p_pkt;
}

BT_HDR* obx_dup_pkt(BT_HDR* p_pkt) {
  // The gap in front is copied along with the data, so offset stays valid in the copy and bytes
  // can still be prepended to it.
  UINT32 size = BT_HDR_SIZE + p_pkt->offset + p_pkt->len;
  BT_HDR* p_new = static_cast<BT_HDR*>(size > OBX_LRG_DATA_POOL_SIZE - 1 ? GKI_getpoolbuf(OBX_LRG_DATA_POOL_ID)
                                                                          : GKI_getbuf(OBX_LRG_DATA_POOL_SIZE));
  if (p_new == nullptr) return nullptr;
  UINT16 new_size = GKI_get_buf_size(p_new);
  // Checked against the buffer really handed out, before the copy writes into it.
  if (new_size < size) {
    GKI_freebuf(p_new);
    return nullptr;
  }
  std::memcpy(p_new, p_pkt, size);
  UINT32 left = new_size - size;
  // The free space came over from the source packet; it may not claim more than the new buffer has
  // behind the data.
  if (p_new->layer_specific > left) p_new->layer_specific = UINT16(left);
  return p_new;
}

// The code gets the final bit, and a connection id header follows if the session has one. The
// event is stamped last because OBX_HdrInit leaves it 0, which would mark the packet as still
// being built.
BT_HDR* obx_build_dummy_rsp(tOBX_SERVER_SESS* p_scb, UINT8 rsp_code) {
  BT_HDR* p_pkt = OBX_HdrInit(p_scb->xport.handle, GKI_BUF2_SIZE);
  if (p_pkt == nullptr) return nullptr;
  tOBX_PKT_FRONT front(UINT8(rsp_code | OBX_FINAL));
  if (p_scb->conn_id) front.conn_id(p_scb->conn_id);
  p_pkt = front.prepend(p_scb->xport.handle, p_pkt);
  if (p_pkt) p_pkt->event = OBX_PUT_RSP_EVT;
  return p_pkt;
}

UINT8 obx_api_evt_to_disp_type(UINT8 api_evt) { return api_evt <= OBX_ACTION_RSP_EVT ? api_evt : 0; }

// The position in the map is the state machine's event number, so the order of the entries
// matters. Its entries are one byte wide, which lets sizeof serve as their count; numbers beyond
// it give 0.
UINT8 obx_sm_evt_to_api_evt(UINT8 sm_evt) {
  static const UINT8 map[] = {OBX_CONNECT_REQ_EVT, OBX_SESSION_REQ_EVT, OBX_DISCONNECT_REQ_EVT, OBX_PUT_REQ_EVT,
                              OBX_GET_REQ_EVT,     OBX_SETPATH_REQ_EVT, OBX_ACTION_REQ_EVT,     OBX_ABORT_REQ_EVT};
  return sm_evt < sizeof map ? map[sm_evt] : 0;
}

// ---- building ----

BT_HDR* OBX_HdrInit(tOBX_HANDLE handle, UINT16 size) {
  UINT16 mtu = OBX_HandleToMtu(handle);
  // size includes the BT_HDR. A smaller size counts as no payload instead of wrapping around.
  UINT32 want = size > BT_HDR_SIZE ? size - BT_HDR_SIZE : 0;
  UINT32 pkt_size = (mtu < want ? mtu : want) + BT_HDR_SIZE + OBX_HDR_OFFSET;
  OBX_TRACE_DEBUG("OBX_HdrInit: checking req_size %d, pkt_size:%d, max:%d, offset:%d", size, int(pkt_size),
                  OBX_LRG_DATA_POOL_SIZE, OBX_HDR_OFFSET);
  BT_HDR* p_pkt;
  if (pkt_size > OBX_LRG_DATA_POOL_SIZE - 1) {
    p_pkt = static_cast<BT_HDR*>(GKI_getpoolbuf(OBX_LRG_DATA_POOL_ID));
    // When the large pool is empty, a second attempt goes through GKI_getbuf before giving up.
    if (p_pkt == nullptr) {
      OBX_TRACE_DEBUG("Out of Large buffers. Trying pkt_size:%d", OBX_LRG_DATA_POOL_SIZE);
      p_pkt = static_cast<BT_HDR*>(GKI_getbuf(OBX_LRG_DATA_POOL_SIZE));
    }
  } else {
    p_pkt = static_cast<BT_HDR*>(GKI_getbuf(UINT16(pkt_size)));
  }
  if (p_pkt == nullptr) {
    OBX_TRACE_ERROR("OBX_HdrInit: No buffers for size (%d)", int(pkt_size));
    return nullptr;
  }
  UINT16 gki_size = GKI_get_buf_size(p_pkt);
  UINT16 buf_size = UINT16(gki_size - BT_HDR_SIZE);
  // The space follows the buffer received, which may be larger than asked for, and is clipped to
  // the MTU. With an MTU of 255, a request for 200 still gets 255 - 35 = 220 free bytes.
  if (buf_size > mtu) buf_size = mtu;
  p_pkt->offset = OBX_HDR_OFFSET;
  p_pkt->len = 0;
  p_pkt->event = 0;
  // 35 bytes stay free for what the engine puts in front of the
  // application's headers; a packet smaller than that has no room left.
  p_pkt->layer_specific = buf_size > 35 ? UINT16(buf_size - 35) : 0;
  OBX_TRACE_DEBUG("OBX_HdrInit: req_size %d, pkt_size = %d, gki_size %d, buf_size %d", size, int(pkt_size),
                  gki_size, buf_size);
  OBX_TRACE_DEBUG("buf size: %d, ls:%d", buf_size, p_pkt->layer_specific);
  return p_pkt;
}

// The id range is the one tOBX_HDR_WALK::next reads as two bytes; an id outside it would be read
// back with another length.
BOOLEAN OBX_Add1ByteHdr(BT_HDR* p_pkt, UINT8 id, UINT8 data) {
  if (p_pkt == nullptr || id < 0x80 || id > 0xBF) return FALSE;
  return add_hdr(p_pkt, [&](kvl::ByteWriter& w) { w.u8(id).u8(data); });
}

BOOLEAN OBX_Add4ByteHdr(BT_HDR* p_pkt, UINT8 id, UINT32 data) {
  if (p_pkt == nullptr || id < 0xC0) return FALSE;
  return add_hdr(p_pkt, [&](kvl::ByteWriter& w) { w.u8(id).u32be(data); });
}

// The value may already lie where it goes (written in place behind the
// header's first three bytes, given as p_data or as nullptr): the
// writer's copy allows that.
BOOLEAN OBX_AddByteStrHdr(BT_HDR* p_pkt, UINT8 id, const UINT8* p_data, UINT16 len) {
  // The length field counts its own three bytes. The sum is made in 32 bits so that it cannot
  // wrap; the longest value is 65532 bytes.
  if (p_pkt == nullptr || id < 0x40 || id > 0x7F || UINT32(len) + 3 > 0xFFFF) return FALSE;
  return add_hdr(p_pkt, [&](kvl::ByteWriter& w) {
    w.u8(id).u16be(UINT16(len + 3));
    if (p_data)
      w.bytes(p_data, len);
    else
      w.skip(len);  // written in place
  });
}

// len counts 16-bit units, and a terminating 0 is sent only if the caller counts it in. With len 0
// the header is just its three bytes.
BOOLEAN OBX_AddUnicodeHdr(BT_HDR* p_pkt, UINT8 id, const UINT16* p_data, UINT16 len) {
  if (p_pkt == nullptr || id > 0x3F || (len && p_data == nullptr)) return FALSE;
  const UINT32 size = UINT32(len) * 2 + 3;
  if (size > 0xFFFF) return FALSE;
  return add_hdr(p_pkt, [&](kvl::ByteWriter& w) {
    w.u8(id).u16be(UINT16(size));
    for (UINT16 i = 0; i < len; ++i) w.u16be(p_data[i]);
  });
}

BOOLEAN OBX_AddTriplet(BT_HDR* p_pkt, UINT8 id, const tOBX_TRIPLET* p_triplet, UINT8 num) {
  if (p_pkt == nullptr || id < 0x40 || id > 0x7F || (num && p_triplet == nullptr)) return FALSE;
  UINT32 size = 3;
  // The length field precedes the triplets, so the size is summed first, with two bytes for each
  // tag and length: two triplets of one value byte give 3 + 3 + 3 = 9.
  for (UINT8 i = 0; i < num; ++i) size += p_triplet[i].len + 2u;
  if (size > 0xFFFF) return FALSE;
  return add_hdr(p_pkt, [&](kvl::ByteWriter& w) {
    w.u8(id).u16be(UINT16(size));
    for (UINT8 i = 0; i < num; ++i)
      w.u8(p_triplet[i].tag).u8(p_triplet[i].len).bytes(p_triplet[i].p_array, p_triplet[i].len);
  });
}

// Only hands out the place for a value; the packet is unchanged until the header is added. Another
// header added in between would be written over the value. On failure *p_len is 0.
UINT8* OBX_AddByteStrStart(BT_HDR* p_pkt, UINT16* p_len) {
  if (p_pkt == nullptr || p_len == nullptr || p_pkt->layer_specific < 3) {
    if (p_len) *p_len = 0;
    return nullptr;
  }
  UINT16 free_space = p_pkt->layer_specific;
  // Three bytes are kept for id and length. With 100 free, 0 and anything from 98 up become 97,
  // and 97 stays.
  if (*p_len == 0 || *p_len >= free_space - 2) *p_len = UINT16(free_space - 3);
  return pkt_end(p_pkt) + 3;
}

UINT8* OBX_AddBodyStart(BT_HDR* p_pkt, UINT16* p_len) { return OBX_AddByteStrStart(p_pkt, p_len); }

// The body was written in place behind the header's first three bytes.
void OBX_AddBodyEnd(BT_HDR* p_pkt, UINT8* /*p*/, UINT16 len, BOOLEAN end) {
  // len must stay within what OBX_AddBodyStart returned. A longer body does not fit, and the
  // packet is then left without it.
  if (p_pkt == nullptr) return;
  add_hdr(p_pkt, [&](kvl::ByteWriter& w) {
    w.u8(end ? OBX_HDR_END_OF_BODY : OBX_HDR_BODY).u16be(UINT16(len + 3));
    w.skip(len);
  });
}

BOOLEAN OBX_AddBodyHdr(BT_HDR* p_pkt, const UINT8* p_body, UINT16 len, BOOLEAN end) {
  return OBX_AddByteStrHdr(p_pkt, end ? OBX_HDR_END_OF_BODY : OBX_HDR_BODY, p_body, len);
}

BOOLEAN OBX_AddWhoHdr(BT_HDR* p_pkt, const UINT8* p_data, UINT16 len) {
  return OBX_AddByteStrHdr(p_pkt, OBX_HDR_WHO, p_data, len);
}

BOOLEAN OBX_AddAppParamHdr(BT_HDR* p_pkt, const tOBX_TRIPLET* p_triplet, UINT8 num) {
  return OBX_AddTriplet(p_pkt, OBX_HDR_APP_PARAMS, p_triplet, num);
}

BOOLEAN OBX_AddLengthHdr(BT_HDR* p_pkt, UINT32 len) { return OBX_Add4ByteHdr(p_pkt, OBX_HDR_LENGTH, len); }

// Four bytes: 0, then the user's, the group's and the others' bits.
BOOLEAN OBX_AddPermissionHdr(BT_HDR* p_pkt, UINT8 user, UINT8 group, UINT8 other) {
  if (p_pkt == nullptr) return FALSE;
  return add_hdr(p_pkt, [&](kvl::ByteWriter& w) { w.u8(OBX_HDR_PERMISSIONS).u8(0).u8(user).u8(group).u8(other); });
}

BOOLEAN OBX_AddTypeHdr(BT_HDR* p_pkt, const char* p_type) {
  if (p_type == nullptr) return FALSE;
  // The terminating 0 is sent as part of the value: "x/y" gives four value bytes and a header of
  // 7.
  size_t n = std::strlen(p_type) + 1;
  if (n > 0xFFF0) return FALSE;
  return OBX_AddByteStrHdr(p_pkt, OBX_HDR_TYPE, reinterpret_cast<const UINT8*>(p_type), UINT16(n));
}

BOOLEAN OBX_AddTargetHdr(BT_HDR* p_pkt, const UINT8* p_target, UINT16 len) {
  if (p_pkt == nullptr) return FALSE;
  // Only a two-byte session sequence number may stand in front. The engine's own bytes count in
  // len too, so Target must be added before they are prepended.
  bool first = p_pkt->len == 0 || (p_pkt->len == 2 && pkt_start(p_pkt)[0] == OBX_HDR_SESSION_SEQ_NUM);
  if (!first) {
    OBX_TRACE_ERROR("Target header must be the first:%d", p_pkt->len);
    return FALSE;
  }
  return OBX_AddByteStrHdr(p_pkt, OBX_HDR_TARGET, p_target, len);
}

namespace {

BOOLEAN add_utf8(BT_HDR* p_pkt, UINT8 id, const UINT8* p_text, bool empty_allowed) {
  // Null and empty text differ: a null name gives a header of three bytes, while an empty string
  // still carries its terminating unit and gives five.
  if (p_text == nullptr) {
    if (!empty_allowed) return FALSE;
    return OBX_AddUnicodeHdr(p_pkt, id, nullptr, 0);
  }
  size_t n = std::strlen(reinterpret_cast<const char*>(p_text)) + 1;
  // UTF-8 text has at least as many bytes as UTF-16 units, so n units are enough. The limit keeps
  // the header within its length field: 0x7FF0 units take 65507 bytes.
  if (n > 0x7FF0) return FALSE;
  std::vector<UINT16> units(n);
  UINT16 count = utfc_8_to_16(units.data(), UINT16(n), p_text);
  return OBX_AddUnicodeHdr(p_pkt, id, units.data(), count);
}

BOOLEAN read_utf8(BT_HDR* p_pkt, UINT8 id, UINT8* p_text, UINT16 size) {
  if (p_text == nullptr || size == 0) return FALSE;
  // Set before the search, so the caller has an empty string even when the header is absent.
  p_text[0] = 0;
  std::vector<UINT16> units(size_t(size) + 1);
  UINT16 count = size;
  BOOLEAN found = OBX_ReadUnicodeHdr(p_pkt, id, units.data(), &count);
  if (found) utfc_16_to_8(p_text, size, units.data(), count);
  return found;
}

}  // namespace

BOOLEAN OBX_AddUtf8NameHdr(BT_HDR* p_pkt, const UINT8* p_name) { return add_utf8(p_pkt, OBX_HDR_NAME, p_name, true); }
BOOLEAN OBX_AddUtf8DescrHdr(BT_HDR* p_pkt, const UINT8* p_descr) {
  return add_utf8(p_pkt, OBX_HDR_DESCRIPTION, p_descr, false);
}
BOOLEAN OBX_AddUtf8DestNameHdr(BT_HDR* p_pkt, const UINT8* p_name) {
  return add_utf8(p_pkt, OBX_HDR_DEST_NAME, p_name, false);
}

// ---- reading ----

UINT8* OBX_CheckHdr(BT_HDR* p_pkt, UINT8 id) {
  tOBX_HDR h;
  return find_hdr(p_pkt, id, &h) ? h.p : nullptr;
}

// A header that starts exactly at p_start matches. To get past one already found, p_start must
// point beyond its first byte.
UINT8* OBX_CheckNext(BT_HDR* p_pkt, UINT8* p_start, UINT8 id) {
  tOBX_HDR_WALK walk(p_pkt);
  tOBX_HDR h;
  const bool found = find_hdr(walk, id, &h, p_start);
  OBX_TRACE_DEBUG("OBX_CheckNext: remain: %d len:%d", found ? int(walk.left() + h.len) : 0, p_pkt ? p_pkt->len : 0);
  return found ? h.p : nullptr;
}

// The length on the wire, id and length field included: a Name of two units gives 7. 0xFFFF means
// absent.
UINT16 OBX_ReadHdrLen(BT_HDR* p_pkt, UINT8 id) {
  tOBX_HDR h;
  return find_hdr(p_pkt, id, &h) ? h.len : 0xFFFF;
}

// A header that does not lie wholly inside the packet ends the count, but
// counts.
UINT8 OBX_ReadNumHdrs(BT_HDR* p_pkt, UINT8* p_num_body) {
  UINT8 num = 0, bodies = 0;
  tOBX_HDR_WALK walk(p_pkt);
  tOBX_HDR h;
  while (walk.more()) {
    // The id is peeked at before next() checks the header, which is how a broken one still gets
    // counted.
    const UINT8 id = walk.next_id();
    ++num;
    if (id == OBX_HDR_BODY || id == OBX_HDR_END_OF_BODY) ++bodies;
    if (!walk.next(&h)) break;
  }
  if (p_num_body) *p_num_body = bodies;
  return num;
}

BOOLEAN OBX_Read1ByteHdr(BT_HDR* p_pkt, UINT8 id, UINT8* p_data) {
  if (id < 0x80 || id > 0xBF) return FALSE;
  tOBX_HDR h;
  if (!find_hdr(p_pkt, id, &h)) return FALSE;
  *p_data = h.value().u8();
  return TRUE;
}

BOOLEAN OBX_Read4ByteHdr(BT_HDR* p_pkt, UINT8 id, UINT32* p_data) {
  if (id < 0xC0) return FALSE;
  tOBX_HDR h;
  if (!find_hdr(p_pkt, id, &h)) return FALSE;
  *p_data = h.value().u32be();
  return TRUE;
}

BOOLEAN OBX_ReadByteStrHdr(BT_HDR* p_pkt, UINT8 id, UINT8** p_data, UINT16* p_len, UINT8 next) {
  *p_len = 0;
  if (next == 0xFF || id < 0x40 || id > 0x7F) return FALSE;
  tOBX_HDR_WALK walk(p_pkt);
  tOBX_HDR h;
  // Only headers directly behind the first match count: with Targets of 7, then 8 9, then nothing,
  // next 1 yields 8 9 and next 2 an empty value. A different header in between ends the run.
  if (!find_hdr(walk, id, &h)) return FALSE;
  // The next-th of the headers with the id that follow one another.
  for (; next > 0; --next)
    if (!walk.next(&h) || h.id != id) return FALSE;
  *p_data = h.value_at();
  *p_len = UINT16(h.value().remaining());
  return TRUE;
}

// The text of every header with the id, in order, as far as it fits.
BOOLEAN OBX_ReadUnicodeHdr(BT_HDR* p_pkt, UINT8 id, UINT16* p_data, UINT16* p_len) {
  // *p_len goes in as the capacity in units and comes out as the number copied. No terminator is
  // added, and an odd last byte of a value is ignored.
  const UINT16 capacity = *p_len;
  *p_len = 0;
  if (id > 0x3F) return FALSE;
  tOBX_HDR_WALK walk(p_pkt);
  tOBX_HDR h;
  if (!find_hdr(walk, id, &h)) return FALSE;
  UINT16 copied = 0;
  do {
    kvl::ByteReader v = h.value();
    while (copied < capacity && v.has(2)) p_data[copied++] = v.u16be();
  } while (copied < capacity && find_hdr(walk, id, &h));
  *p_len = copied;
  return TRUE;
}

BOOLEAN OBX_ReadTriplet(BT_HDR* p_pkt, UINT8 id, tOBX_TRIPLET* p_triplet, UINT8* p_num) {
  const UINT8 capacity = *p_num;
  *p_num = 0;
  if (id < 0x40 || id > 0x7F) return FALSE;
  tOBX_HDR h;
  if (!find_hdr(p_pkt, id, &h)) return FALSE;
  kvl::ByteReader v = h.value();
  UINT8 count = 0;
  // Triplets beyond the capacity are dropped and the result is still TRUE, as it is when the count
  // is 0. The values are not copied; p_array points into the packet.
  while (count < capacity && v.has(2)) {
    const UINT8 tag = v.u8();
    const UINT8 len = v.u8();
    UINT8* p_value = h.value_at() + v.pos();
    // A triplet whose value runs past its header ends the list.
    if (!v.skip(len)) break;
    p_triplet[count] = tOBX_TRIPLET{tag, len, p_value};
    OBX_TRACE_DEBUG("OBX_ReadTriplet: count: %d, tag: %x, len: %d", count, tag, len);
    ++count;
  }
  *p_num = count;
  return TRUE;
}

BOOLEAN OBX_ReadBodyHdr(BT_HDR* p_pkt, UINT8** p_body, UINT16* p_len, BOOLEAN* p_end) {
  *p_end = FALSE;
  // A Body header wins when both kinds are present, so *p_end becomes TRUE only for a packet
  // without one.
  if (OBX_ReadByteStrHdr(p_pkt, OBX_HDR_BODY, p_body, p_len, 0)) return TRUE;
  if (OBX_ReadByteStrHdr(p_pkt, OBX_HDR_END_OF_BODY, p_body, p_len, 0)) {
    *p_end = TRUE;
    return TRUE;
  }
  return FALSE;
}

BOOLEAN OBX_ReadWhoHdr(BT_HDR* p_pkt, UINT8** p_data, UINT16* p_len) {
  return OBX_ReadByteStrHdr(p_pkt, OBX_HDR_WHO, p_data, p_len, 0);
}
BOOLEAN OBX_ReadTargetHdr(BT_HDR* p_pkt, UINT8** p_data, UINT16* p_len, UINT8 next) {
  return OBX_ReadByteStrHdr(p_pkt, OBX_HDR_TARGET, p_data, p_len, next);
}
BOOLEAN OBX_ReadTypeHdr(BT_HDR* p_pkt, UINT8** p_type, UINT16* p_len) {
  return OBX_ReadByteStrHdr(p_pkt, OBX_HDR_TYPE, p_type, p_len, 0);
}
BOOLEAN OBX_ReadLengthHdr(BT_HDR* p_pkt, UINT32* p_len) { return OBX_Read4ByteHdr(p_pkt, OBX_HDR_LENGTH, p_len); }

BOOLEAN OBX_ReadPermissionHdr(BT_HDR* p_pkt, UINT8* p_user, UINT8* p_group, UINT8* p_other) {
  tOBX_HDR h;
  if (!find_hdr(p_pkt, OBX_HDR_PERMISSIONS, &h)) return FALSE;
  kvl::ByteReader v = h.value();
  v.skip(1);
  *p_user = v.u8();
  *p_group = v.u8();
  *p_other = v.u8();
  return TRUE;
}

BOOLEAN OBX_ReadActionIdHdr(BT_HDR* p_pkt, UINT8* p_action) {
  UINT8 v;
  // Goes through a local so that *p_action keeps its old value when the id is out of range.
  if (!OBX_Read1ByteHdr(p_pkt, OBX_HDR_ACTION_ID, &v) || v > OBX_ACT_PERMISSION) return FALSE;
  *p_action = v;
  return TRUE;
}

BOOLEAN OBX_ReadAppParamHdr(BT_HDR* p_pkt, UINT8* p_tag, UINT8** p_app_param, UINT8* p_len, UINT8 next) {
  tOBX_TRIPLET trip[3];
  UINT8 num = 3;
  // Only the first three triplets are read, so next can be 0 to 2.
  if (!OBX_ReadTriplet(p_pkt, OBX_HDR_APP_PARAMS, trip, &num) || next >= num) return FALSE;
  *p_tag = trip[next].tag;
  *p_app_param = trip[next].p_array;
  *p_len = trip[next].len;
  OBX_TRACE_DEBUG("OBX_ReadAppParamHdr: next: %d, tag: %x, len: %d", next, *p_tag, *p_len);
  return TRUE;
}

BOOLEAN OBX_ReadUtf8NameHdr(BT_HDR* p_pkt, UINT8* p_name, UINT16 max_len) {
  return read_utf8(p_pkt, OBX_HDR_NAME, p_name, max_len);
}
BOOLEAN OBX_ReadUtf8DescrHdr(BT_HDR* p_pkt, UINT8* p_descr, UINT16 max_len) {
  return read_utf8(p_pkt, OBX_HDR_DESCRIPTION, p_descr, max_len);
}
BOOLEAN OBX_ReadUtf8DestNameHdr(BT_HDR* p_pkt, UINT8* p_name, UINT16 max_len) {
  return read_utf8(p_pkt, OBX_HDR_DEST_NAME, p_name, max_len);
}

// ---- text ----

namespace {
const UINT8 utfc_8_seq_len[16] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 4};
const UINT32 utfc_8_offset[5] = {0, 0, 0x3080, 0xE2080, 0x3C82080};
const UINT8 utfc_8_first_byte[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
}  // namespace

UINT16 utfc_8_to_16(UINT16* p_ucs2, UINT16 ucs2_len, const UINT8* p_utf8) {
  if (ucs2_len == 0 || p_ucs2 == nullptr) return 0;
  UINT16 n = 0;
  // One unit is set aside for the terminator, which therefore fits wherever the loop stops.
  const UINT16 room_units = UINT16(ucs2_len - 1);
  const UINT8* p = p_utf8;
  while (p && *p) {
    UINT8 seq = utfc_8_seq_len[*p >> 4];
    if (seq == 0) {  // a stray continuation byte
      ++p;
      continue;
    }
    bool cut = false;
    for (UINT8 i = 1; i < seq; ++i)
      if (p[i] == 0) cut = true;
    if (cut) break;
    UINT32 cp = 0;
    // The marker bits are added in along with the data and taken off in one subtraction: C3 A9
    // gives 0x30C0 + 0xA9 = 0x3169, less 0x3080 is 0xE9.
    for (UINT8 i = 0; i < seq; ++i) cp = (cp << 6) + p[i];
    cp -= utfc_8_offset[seq];
    p += seq;
    if (cp > 0xFFFF) {
      if (cp >= 0x10FFFF) continue;
      // A pair goes in whole or not at all. U+1F600 leaves 0xF600 after the subtraction, which
      // splits into 0xD83D and 0xDE00.
      if (room_units - n < 2) break;
      p_ucs2[n++] = UINT16(((cp - 0x10000) >> 10) + 0xD800);
      p_ucs2[n++] = UINT16(((cp - 0x10000) & 0x3FF) + 0xDC00);
    } else {
      // Surrogate values encoded on their own, such as ED A0 80, are dropped and the text goes on
      // behind them.
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      if (room_units - n < 1) break;
      // C0 80 decodes to 0, which would read as the terminator, so the text ends here.
      if (cp == 0) break;
      p_ucs2[n++] = UINT16(cp);
    }
  }
  p_ucs2[n++] = 0;
  return n;
}

// Returns the bytes written without the terminator, whereas utfc_8_to_16 counts it.
UINT16 utfc_16_to_8(UINT8* p_utf8, UINT16 utf8_len, const UINT16* p_ucs2, UINT16 ucs2_len) {
  if (utf8_len == 0 || p_utf8 == nullptr) return 0;
  UINT16 n = 0;
  UINT16 i = 0;
  while (i < ucs2_len) {
    UINT32 cp = p_ucs2[i++];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i >= ucs2_len) break;
      UINT32 low = p_ucs2[i++];
      // Both units are consumed: 0xD800 followed by 'x' drops the 'x' as well.
      if (low < 0xDC00 || low > 0xDFFF) continue;
      cp = ((cp - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
    }
    if (cp == 0) break;
    UINT8 len = cp <= 0x7F ? 1 : cp <= 0x7FF ? 2 : cp <= 0xFFFF ? 3 : 4;
    // A sequence is not split, and one byte stays free for the 0. With size 4, 'a' and U+20AC need
    // 1 + 3 bytes plus the terminator, so only 'a' is kept.
    if (n + len > utf8_len - 1) break;
    // Filled from the last byte back, six bits at a time; what is left joins the lead marker.
    // 0x20AC gives AC, then 82, then E2.
    for (int k = len - 1; k > 0; --k) {
      p_utf8[n + k] = UINT8(0x80 | (cp & 0x3F));
      cp >>= 6;
    }
    p_utf8[n] = UINT8(cp | utfc_8_first_byte[len]);
    n = UINT16(n + len);
  }
  p_utf8[n] = 0;
  return n;
}

UINT16 OBX_CharToWchar(UINT16* w_str, const char* a_str, UINT16 w_size) {
  if (w_str == nullptr || a_str == nullptr || w_size == 0) return 0;
  UINT16 n = 0;
  while (n + 1 < w_size && a_str[n]) {
    // The cast keeps a signed char from being sign-extended: 0xE9 must become 0x00E9, not 0xFFE9.
    w_str[n] = UINT8(a_str[n]);
    ++n;
  }
  w_str[n++] = 0;
  return n;
}

void OBX_WcharToChar(char* a_str, const UINT16* w_str, UINT16 a_size) {
  if (w_str == nullptr || a_str == nullptr || a_size == 0) return;
  UINT16 n = 0;
  while (n + 1 < a_size && w_str[n]) {
    // One unit that Latin-1 cannot hold empties the whole result, so callers don't get a shortened
    // name.
    if (w_str[n] > 0xFF) {
      a_str[0] = 0;
      return;
    }
    a_str[n] = char(w_str[n]);
    ++n;
  }
  a_str[n] = 0;
}
