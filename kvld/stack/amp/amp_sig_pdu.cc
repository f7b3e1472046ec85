// A2MP messages: header, readers, builders and the controller-list check.
#include "stack/amp/amp_sig_pdu.h"

#include <algorithm>
#include <array>

#include "platform/gki/gki.h"
#include "platform/util/byte_stream.h"

// The fields of hdr are written before the check, so code, id and len may hold values even when
// the result is false; only hdr.data waits for success. That span is a view into frame, so the
// frame's buffer must outlive it. Bytes 06 01 01 00 02 pass: len is 1 and one byte remains.
bool amp_sig_read_hdr(std::span<const UINT8> frame, tAMP_SIG_HDR& hdr) {
  kvl::ByteReader r(frame);
  hdr.code = r.u8();
  hdr.id = r.u8();
  hdr.len = r.u16le();
  if (!r.ok() || r.remaining() != hdr.len) return false;
  hdr.data = r.take(hdr.len);
  return true;
}

namespace {

// The extended feature mask at the reader: every word with bit 15 set has a
// successor.  False when the data ends inside the mask.
bool read_ext_feat_mask(kvl::ByteReader& r, tAMP_DISCOVER& out) {
  out.mask_words = 0;
  out.ext_feat = 0;
  // Each turn takes two bytes or fails, so the loop ends however many words carry the bit.
  for (;;) {
    UINT16 w = r.u16le();
    if (!r.ok()) return false;
    if (out.mask_words == 0) out.ext_feat = w;
    // Stopping at 255 keeps the UINT8 from wrapping to 0, which would make a later word overwrite
    // ext_feat.
    if (out.mask_words < 255) ++out.mask_words;
    if (!(w & AMP_EXT_FEAT_MORE)) return true;
  }
}

tAMP_DSCV_CHECK parse_discover(std::span<const UINT8> data, tAMP_DISCOVER& out, bool rsp) {
  out = {};
  kvl::ByteReader r(data);
  out.mtu = r.u16le();
  // The first mask word must be there too, so a missing mask is a length error and only one that
  // runs on past the data is a mask error.
  if (!r.ok() || !r.has(2)) return AMP_DSCV_BAD_LEN;
  if (out.mtu < AMP_A2MP_MTU) return AMP_DSCV_SMALL_MTU;
  if (!read_ext_feat_mask(r, out)) return AMP_DSCV_BAD_MASK;
  // Nothing may follow the mask in a request, so leftover bytes mean that it ended too early.
  if (!rsp) return r.remaining() == 0 ? AMP_DSCV_OK : AMP_DSCV_BAD_MASK;
  out.ctrlr_list = r.take(r.remaining());
  return AMP_DSCV_OK;
}

// A message whose data is exactly n bytes.
bool exact(std::span<const UINT8> data, size_t n) { return data.size() == n; }

}  // namespace

tAMP_DSCV_CHECK amp_sig_parse_discover_req(std::span<const UINT8> data, tAMP_DISCOVER& out) {
  if (data.size() < 4 || (data.size() & 1)) {
    out = {};
    return AMP_DSCV_BAD_LEN;
  }
  return parse_discover(data, out, false);
}

// Seven bytes pass the length test, but a longer mask can still eat into the list: 8 bytes with
// two mask words leave a 2-byte list and AMP_DSCV_OK. amp_num_entries_in_ctrlr_list then turns
// that list down, as 2 is no multiple of 3.
tAMP_DSCV_CHECK amp_sig_parse_discover_rsp(std::span<const UINT8> data, tAMP_DISCOVER& out) {
  // MTU, at least one mask word and the BR/EDR entry.
  if (data.size() <= 6) {
    out = {};
    return AMP_DSCV_BAD_LEN;
  }
  return parse_discover(data, out, true);
}

bool amp_sig_parse_cmd_reject(std::span<const UINT8> data, UINT16& reason) {
  reason = 0;
  if (!exact(data, 2)) return false;
  kvl::ByteReader r(data);
  reason = r.u16le();
  return r.ok();
}

bool amp_sig_parse_ctrl_id(std::span<const UINT8> data, UINT8& ctrl_id) {
  ctrl_id = 0;
  if (!exact(data, 1)) return false;
  ctrl_id = data[0];
  return true;
}

// The status is not judged here: a response reporting failure also reads as true with its other
// fields filled in, so callers look at status before using them.
bool amp_sig_parse_get_info_rsp(std::span<const UINT8> data, tAMP_GET_INFO_RSP& out) {
  out = {};
  if (!exact(data, AMP_GET_INFO_RSP_LEN)) return false;
  kvl::ByteReader r(data);
  out.ctrl_id = r.u8();
  out.status = r.u8();
  out.total_bw = r.u32le();
  out.max_guar_bw = r.u32le();
  out.min_latency = r.u32le();
  out.pal_cap = r.u16le();
  out.max_assoc_len = r.u16le();
  return r.ok();
}

// No upper limit is put on the assoc here, whereas amp_sig_build_id_pair_assoc refuses one above
// AMP_MAX_ASSOC_LEN.
bool amp_sig_parse_id_pair_assoc(std::span<const UINT8> data, tAMP_ID_PAIR_ASSOC& out) {
  out = {};
  kvl::ByteReader r(data);
  out.first = r.u8();
  out.second = r.u8();
  if (!r.ok()) return false;
  out.assoc = r.take(r.remaining());
  return true;
}

bool amp_sig_parse_phys_link_req(std::span<const UINT8> data, tAMP_PHYS_LINK_MSG& out) {
  out = {};
  if (!exact(data, 2)) return false;
  out.sender_id = data[0];
  out.receiver_id = data[1];
  return true;
}

bool amp_sig_parse_phys_link_rsp(std::span<const UINT8> data, tAMP_PHYS_LINK_MSG& out) {
  out = {};
  if (!exact(data, 3)) return false;
  out.sender_id = data[0];
  out.receiver_id = data[1];
  out.status = data[2];
  return true;
}

BT_HDR* amp_sig_build(UINT8 code, UINT8 id, std::span<const UINT8> data) {
  // Keeps the whole allocation within 16 bits; otherwise the casts below would cut the size and
  // the buffer would be too small for its message.
  if (data.size() > 0xFFFF - BT_HDR_SIZE - AMP_SIG_BUF_OFFSET - AMP_SIG_HDR_LEN) return nullptr;
  const UINT16 total = UINT16(AMP_SIG_HDR_LEN + data.size());
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + AMP_SIG_BUF_OFFSET + total)));
  if (!p) return nullptr;
  p->event = 0;
  p->layer_specific = 0;
  p->offset = AMP_SIG_BUF_OFFSET;
  p->len = total;
  kvl::ByteWriter w(reinterpret_cast<UINT8*>(p + 1) + AMP_SIG_BUF_OFFSET, total);
  w.u8(code).u8(id).u16le(UINT16(data.size())).bytes(data.data(), data.size());
  return p;
}

BT_HDR* amp_sig_build_cmd_reject(UINT8 id, UINT16 reason) {
  std::array<UINT8, 2> d{};
  kvl::ByteWriter(d).u16le(reason);
  return amp_sig_build(AMP_CMD_REJECT, id, d);
}

// Writes whole entries only: with a local controller counted, 6 bytes of room give 6, 5 give 3,
// and 2 give 0.
UINT16 amp_sig_write_local_ctrlr_list(std::span<UINT8> out) {
  kvl::ByteWriter w(out);
  w.u8(0).u8(0).u8(1);  // the BR/EDR controller
  if (!w.ok()) return 0;
  if (amp_cb.lcs_num != 0 && w.remaining() >= AMP_CTRLR_ENTRY_LEN)
    w.u8(amp_lc.lc_id).u8(amp_lc.info.ctrlr_type).u8(amp_lc.info.amp_status);
  return UINT16(w.size());
}

namespace {

// Room for the data of a message sent to a peer: the smaller MTU less the
// header, and never more than the largest list there is.
size_t list_room(UINT16 own_mtu, UINT16 peer_mtu, size_t used) {
  size_t mtu = std::min(own_mtu, peer_mtu);
  // The comparison comes first because the unsigned subtraction would wrap for a tiny MTU. With
  // MTUs of 48 and 672 and 4 bytes used, 40 are left and the cap makes that 9; an MTU of 10 leaves
  // 2, too few for an entry.
  size_t room = mtu > AMP_SIG_HDR_LEN + used ? mtu - AMP_SIG_HDR_LEN - used : 0;
  return std::min(room, size_t(AMP_CTRLR_ENTRY_LEN * AMP_MAX_CTRLR_ENTRIES));
}

}  // namespace

BT_HDR* amp_sig_build_discover(UINT8 code, UINT8 id, UINT16 own_mtu, UINT16 peer_mtu, const UINT16* p_mask,
                               UINT8 count) {
  if ((code != AMP_DISCOVER_REQ && code != AMP_DISCOVER_RSP) || !p_mask || count == 0 ||
      count > AMP_MAX_EXT_FEAT_WORDS)
    return nullptr;
  std::array<UINT8, 2 + 2 * AMP_MAX_EXT_FEAT_WORDS + AMP_CTRLR_ENTRY_LEN * AMP_MAX_CTRLR_ENTRIES> d{};
  kvl::ByteWriter w(d);
  w.u16le(own_mtu);
  for (UINT8 i = 0; i < count; ++i) {
    // The continuation bit is ours to set, whatever the caller's words hold.
    UINT16 word = UINT16(p_mask[i] & ~AMP_EXT_FEAT_MORE);
    // Two words 0x0001 and 0x0000 go out as 0x8001 and 0x0000.
    if (i + 1 < count) word |= AMP_EXT_FEAT_MORE;
    w.u16le(word);
  }
  size_t len = w.size();
  if (code == AMP_DISCOVER_RSP) {
    // At most 18 bytes are used by now and the room is at most 9, so the subspan stays inside the
    // 27 bytes of d.
    size_t room = list_room(own_mtu, peer_mtu, len);
    len += amp_sig_write_local_ctrlr_list(std::span<UINT8>(d).subspan(len, room));
  }
  return amp_sig_build(code, id, std::span<const UINT8>(d.data(), len));
}

BT_HDR* amp_sig_build_change_notify(UINT8 id, UINT16 peer_mtu) {
  std::array<UINT8, AMP_CTRLR_ENTRY_LEN * AMP_MAX_CTRLR_ENTRIES> d{};
  // When the room is below one entry the length is 0 and the notify is still built, with no data.
  UINT16 len = amp_sig_write_local_ctrlr_list(std::span<UINT8>(d).first(list_room(amp_cb.a2mp_mtu, peer_mtu, 0)));
  return amp_sig_build(AMP_CHANGE_NOTIFY, id, std::span<const UINT8>(d.data(), len));
}

BT_HDR* amp_sig_build_get_info_rsp(UINT8 id, UINT8 lc_id, UINT8 status, const tAMP_CTRLR_INFO* p_info) {
  if (status == 0 && !p_info) return nullptr;
  std::array<UINT8, AMP_GET_INFO_RSP_LEN> d{};
  kvl::ByteWriter w(d);
  w.u8(lc_id).u8(status);
  // The length stays 18 whatever the status, which amp_sig_parse_get_info_rsp insists on.
  if (status == 0)  // otherwise the information fields stay 0
    w.u32le(p_info->total_bw)
        .u32le(p_info->max_guar_bw)
        .u32le(p_info->min_latency)
        .u16le(p_info->pal_cap)
        .u16le(p_info->max_assoc_len);
  return amp_sig_build(AMP_GET_INFO_RSP, id, d);
}

BT_HDR* amp_sig_build_id_pair_assoc(UINT8 code, UINT8 id, UINT8 first, UINT8 second, UINT16 len,
                                    const UINT8* p_assoc) {
  if (len && !p_assoc) return nullptr;
  if (len > AMP_MAX_ASSOC_LEN) return nullptr;
  std::array<UINT8, 2 + AMP_MAX_ASSOC_LEN> d{};
  kvl::ByteWriter w(d);
  w.u8(first).u8(second).bytes(p_assoc, len);
  return amp_sig_build(code, id, std::span<const UINT8>(d.data(), w.size()));
}

UINT8 amp_num_entries_in_ctrlr_list(UINT8* p_list, UINT16 size) {
  if (!p_list) return 0;
  if (size == 0 || size % AMP_CTRLR_ENTRY_LEN) {  // an empty list has no entry 0 either
    AMP_TRACE_ERROR("AMP    wrong data size 0x%02x. It has to be multiple of 0x%02x", size, AMP_CTRLR_ENTRY_LEN);
    return 0;
  }
  // Up to 21845 entries fit in size, so the count needs 16 bits until it is capped at the end.
  UINT16 n = UINT16(size / AMP_CTRLR_ENTRY_LEN);
  auto entry = [p_list](UINT16 i) { return p_list + AMP_CTRLR_ENTRY_LEN * i; };
  if (p_list[0] != 0 || p_list[1] != 0 || p_list[2] != 1) {
    AMP_TRACE_ERROR("AMP    entry[0] is not right: id 0x%02x / type 0x%02x/ status 0x%02x", p_list[0], p_list[1],
                    p_list[2]);
    return 0;
  }
  // Runs before bad entries are removed, so a repeated id rejects the list even if one of the two
  // would have been dropped.
  for (UINT16 i = 0; i < n; ++i)
    for (UINT16 j = UINT16(i + 1); j < n; ++j)
      if (entry(i)[0] == entry(j)[0]) {
        AMP_TRACE_ERROR("AMP    ctrlr ID 0x%02x is found in Controller List more than once", entry(i)[0]);
        return 0;
      }
  // Walks from the end so that the entry moved into a gap has already been checked; entry 0 was
  // checked above and is never moved. With ids 0, 1, 2, 3 and only 1 bad, 3 is copied over 1 and
  // the list becomes 0, 3, 2 with n = 3, so the order can change.
  for (UINT16 i = UINT16(n - 1); i >= 1; --i) {
    UINT8* e = entry(i);
    bool bad = false;
    if (e[2] > AMP_STATUS_MAX) {
      AMP_TRACE_WARNING("AMP    ctrlr with ctrlr ID 0x%02x has invalid AMP status (0x%02x).", e[0], e[2]);
      bad = true;
    } else if (e[1] > AMP_CTRLR_TYPE_MAX) {
      AMP_TRACE_WARNING("AMP    ctrlr with ctrlr ID 0x%02x has invalid type (0x%02x).", e[0], e[1]);
      bad = true;
    }
    if (bad) {
      const UINT8* last = entry(UINT16(n - 1));
      std::copy(last, last + AMP_CTRLR_ENTRY_LEN, e);
      --n;
    }
  }
  // Capped after the removal, so bad entries do not use up the three places.
  if (n > AMP_MAX_CTRLR_ENTRIES) {
    AMP_TRACE_WARNING("AMP    Too many controllers: 0x%02x, will work with 0x%02x", n, AMP_MAX_CTRLR_ENTRIES);
    return AMP_MAX_CTRLR_ENTRIES;
  }
  return UINT8(n);
}
