/*
 * Turns received BNEP packets into header and control structures, builds the outgoing ones, and
 * decides whether a peer's filters let a frame pass. A received packet goes through the frame
 * header parser first; its hdr_len tells the caller where the control message, extension headers
 * or payload start. Parsed control messages hold spans into the packet rather than copies, so the
 * packet buffer must outlive them. Filter lists and setup UUIDs come out of the control parser
 * unchecked and are validated by separate functions that yield the response code for the peer. No
 * state is kept here; filter sets belong to the caller.
 */
#include "stack/bnep/bnep_codec.h"

#include <algorithm>

namespace kvl::bnep {

namespace {
Addr read_addr(ByteReader& r) {
  Addr a{};
  r.bytes(a.data(), a.size());
  return a;
}
void write_addr(ByteWriter& w, const Addr& a) {
  for (uint8_t b : a) w.u8(b);
}
}  // namespace

// Clears out first, so a refused packet never shows addresses or flags from an earlier one. On
// UNKNOWN_TYPE the type and ext fields are already filled in.
tBNEP_HDR_RESULT bnep_parse_frame_hdr(std::span<const uint8_t> pkt, tBNEP_FRAME_HDR& out) {
  out = tBNEP_FRAME_HDR{};
  if (pkt.size() > BNEP_MTU_SIZE) return tBNEP_HDR_RESULT::TOO_LONG;
  if (pkt.empty()) return tBNEP_HDR_RESULT::TOO_SHORT;
  out.type = pkt[0] & BNEP_TYPE_MASK;
  out.ext = (pkt[0] & BNEP_EXTENSION_FLAG) != 0;
  // Must come before the size table is indexed: the type has 7 bits, but the table has only five
  // entries.
  if (out.type >= bnep_frame_hdr_sizes.size()) return tBNEP_HDR_RESULT::UNKNOWN_TYPE;
  // Byte 0 and the whole header must be there, and for Ethernet types
  // something after them; a control packet needs its control type.
  if (pkt.size() <= bnep_frame_hdr_sizes[out.type]) return tBNEP_HDR_RESULT::TOO_SHORT;
  // The reads below need no length checks of their own. A general Ethernet packet, for example,
  // has at least 16 bytes here, and its header takes 1 + 6 + 6 + 2 = 15.
  ByteReader r(pkt.subspan(1));
  switch (out.type) {
    case BNEP_FRAME_GENERAL_ETHERNET:
      out.dst = read_addr(r);
      out.src = read_addr(r);
      out.has_dst = out.has_src = true;
      break;
    case BNEP_FRAME_COMPRESSED_ETHERNET_SRC_ONLY:
      out.src = read_addr(r);
      out.has_src = true;
      break;
    case BNEP_FRAME_COMPRESSED_ETHERNET_DEST_ONLY:
      out.dst = read_addr(r);
      out.has_dst = true;
      break;
    default:
      break;
  }
  if (out.type == BNEP_FRAME_CONTROL) {
    out.hdr_len = 1;  // the control message starts with its type
  } else {
    out.protocol = r.u16be();
    out.hdr_len = 1 + size_t(bnep_frame_hdr_sizes[out.type]);
  }
  return tBNEP_HDR_RESULT::OK;
}

// The SRC_ONLY and DEST_ONLY types are named after the address they still carry, so omitting the
// destination selects SRC_ONLY.
uint8_t bnepu_hdr_type(bool src_omitted, bool dst_omitted) {
  if (src_omitted && dst_omitted) return BNEP_FRAME_COMPRESSED_ETHERNET;
  if (dst_omitted) return BNEP_FRAME_COMPRESSED_ETHERNET_SRC_ONLY;
  if (src_omitted) return BNEP_FRAME_COMPRESSED_ETHERNET_DEST_ONLY;
  return BNEP_FRAME_GENERAL_ETHERNET;
}

// Gives 0 for a type outside the table. For a control packet it gives 2, counting the control
// type, whereas the parser sets hdr_len to 1 so that the control type is still to be read.
size_t bnepu_hdr_len(uint8_t type) {
  return type < bnep_frame_hdr_sizes.size() ? 1 + size_t(bnep_frame_hdr_sizes[type]) : 0;
}

// Meant for Ethernet types only, since the protocol is written whatever the type. The destination
// goes before the source, the order in which the parser reads them.
void bnepu_write_hdr(ByteWriter& w, uint8_t type, bool ext, const Addr& dst, const Addr& src, uint16_t protocol) {
  w.u8(uint8_t(type | (ext ? BNEP_EXTENSION_FLAG : 0)));
  if (type == BNEP_FRAME_GENERAL_ETHERNET || type == BNEP_FRAME_COMPRESSED_ETHERNET_DEST_ONLY) write_addr(w, dst);
  if (type == BNEP_FRAME_GENERAL_ETHERNET || type == BNEP_FRAME_COMPRESSED_ETHERNET_SRC_ONLY) write_addr(w, src);
  w.u16be(protocol);
}

// When the payload does not fit, the reader has already moved past the two header bytes, so the
// caller cannot retry from the same position.
bool bnep_read_ext_hdr(ByteReader& r, tBNEP_EXT_HDR& out) {
  if (!r.has(2)) return false;
  uint8_t b0 = r.u8();
  uint8_t len = r.u8();
  if (!r.has(len)) return false;
  out.type = b0 & BNEP_TYPE_MASK;
  out.more = (b0 & BNEP_EXTENSION_FLAG) != 0;
  out.payload = r.take(len);
  return true;
}

// Call it only when the frame's extension flag is set, because at least one header is expected.
// Bytes 80 01 AA 00 02 BB CC give 3 + 4 = 7, and whatever follows is payload. A header takes at
// least 2 bytes, so 0 can only mean failure and the loop always ends.
size_t bnep_ext_chain_len(std::span<const uint8_t> data) {
  ByteReader r(data);
  tBNEP_EXT_HDR e;
  do {
    if (!bnep_read_ext_hdr(r, e)) return 0;
  } while (e.more);
  return data.size() - r.remaining();
}

namespace {
tBNEP_CTRL_RESULT parse_message(ByteReader& r, tBNEP_CTRL_MSG& out) {
  if (!r.has(1)) return tBNEP_CTRL_RESULT::BAD_LENGTH;
  out.ctrl_type = r.u8();
  switch (out.ctrl_type) {
    case BNEP_CONTROL_COMMAND_NOT_UNDERSTOOD:
      if (!r.has(1)) return tBNEP_CTRL_RESULT::BAD_LENGTH;
      out.not_understood_type = r.u8();
      return tBNEP_CTRL_RESULT::OK;
    case BNEP_SETUP_CONNECTION_REQUEST_MSG: {
      if (!r.has(1)) return tBNEP_CTRL_RESULT::BAD_LENGTH;
      out.uuid_size = r.u8();
      // Only the fit is checked here. An odd size such as 3 still parses as OK, which lets
      // bnep_read_setup_uuids answer it with a response code.
      if (!r.has(2 * size_t(out.uuid_size))) return tBNEP_CTRL_RESULT::BAD_LENGTH;
      out.dst_uuid = r.take(out.uuid_size);
      out.src_uuid = r.take(out.uuid_size);
      return tBNEP_CTRL_RESULT::OK;
    }
    case BNEP_SETUP_CONNECTION_RESPONSE_MSG:
    case BNEP_FILTER_NET_TYPE_RESPONSE_MSG:
    case BNEP_FILTER_MULTI_ADDR_RESPONSE_MSG:
      if (!r.has(2)) return tBNEP_CTRL_RESULT::BAD_LENGTH;
      out.code = r.u16be();
      return tBNEP_CTRL_RESULT::OK;
    case BNEP_FILTER_NET_TYPE_SET_MSG:
    case BNEP_FILTER_MULTI_ADDR_SET_MSG: {
      if (!r.has(2)) return tBNEP_CTRL_RESULT::BAD_LENGTH;
      uint16_t len = r.u16be();
      if (!r.has(len)) return tBNEP_CTRL_RESULT::BAD_LENGTH;
      out.list = r.take(len);
      return tBNEP_CTRL_RESULT::OK;
    }
    default:
      return tBNEP_CTRL_RESULT::UNKNOWN_TYPE;
  }
}
}  // namespace

tBNEP_CTRL_RESULT bnep_parse_control(ByteReader& r, bool is_ext, tBNEP_CTRL_MSG& out) {
  out = tBNEP_CTRL_MSG{};
  if (!is_ext) return parse_message(r, out);
  // The extension length counts the control type and its message; the
  // message is read within it and the whole extension is consumed.
  if (!r.has(1)) return tBNEP_CTRL_RESULT::BAD_LENGTH;
  uint8_t ext_len = r.u8();
  if (!r.has(ext_len)) return tBNEP_CTRL_RESULT::BAD_LENGTH;
  // A second reader confines the message to its extension, while r already stands after it,
  // whatever the message turns out to be. With an extension length of 5, a filter message claiming
  // a 4-byte list needs 1 + 2 + 4 = 7 bytes and gives BAD_LENGTH, even if the packet goes on.
  ByteReader er(r.take(ext_len));
  return parse_message(er, out);
}

namespace {
bool read_uuid(std::span<const uint8_t> b, tSDP_UUID_VALUE& u) {
  ByteReader r(b);
  u = tSDP_UUID_VALUE{};
  u.len = uint16_t(b.size());
  if (b.size() == 2) {
    u.uu.uuid16 = r.u16be();
  } else if (b.size() == 4) {
    u.uu.uuid32 = r.u32be();
  } else if (b.size() == 16) {
    r.bytes(u.uu.uuid128, 16);
  } else {
    return false;
  }
  return true;
}
}  // namespace

uint16_t bnep_read_setup_uuids(const tBNEP_CTRL_MSG& req, tSDP_UUID_VALUE& local, tSDP_UUID_VALUE& remote) {
  // Both UUIDs are read into temporaries because read_uuid changes its output even when it fails;
  // local and remote are assigned only once both are valid.
  tSDP_UUID_VALUE l, rm;
  if (req.dst_uuid.size() != req.uuid_size || req.src_uuid.size() != req.uuid_size || !read_uuid(req.dst_uuid, l) ||
      !read_uuid(req.src_uuid, rm))
    return BNEP_SETUP_INVALID_UUID_SIZE;
  local = l;
  remote = rm;
  return BNEP_SETUP_CONN_OK;
}

bool bnep_write_uuid(ByteWriter& w, const tSDP_UUID_VALUE& u) {
  switch (u.len) {
    case 2:
      w.u16be(u.uu.uuid16);
      return true;
    case 4:
      w.u32be(u.uu.uuid32);
      return true;
    case 16:
      for (uint8_t b : u.uu.uuid128) w.u8(b);
      return true;
    default:
      return false;
  }
}

// For a 128-bit UUID starting 00 00 11 16, bytes 2 and 3 give 0x1116. Any other length gives 0.
uint16_t bnep_get_uuid32(const tSDP_UUID_VALUE& u) {
  if (u.len == 2) return u.uu.uuid16;
  if (u.len == 4) return uint16_t(u.uu.uuid32 & 0xFFFF);
  if (u.len == 16) return uint16_t((u.uu.uuid128[2] << 8) | u.uu.uuid128[3]);
  return 0;
}

size_t bnep_build_conn_req(std::span<uint8_t> out, uint8_t uuid_size, std::span<const uint8_t> dst_uuid,
                           std::span<const uint8_t> src_uuid) {
  if (dst_uuid.size() != uuid_size || src_uuid.size() != uuid_size) return 0;
  ByteWriter w(out);
  w.u8(BNEP_FRAME_CONTROL).u8(BNEP_SETUP_CONNECTION_REQUEST_MSG).u8(uuid_size);
  for (uint8_t b : dst_uuid) w.u8(b);
  for (uint8_t b : src_uuid) w.u8(b);
  // Overflow is tested once, after the last write, so on a return of 0 the buffer may hold part of
  // a message.
  return w.ok() ? w.size() : 0;
}

size_t bnep_build_code_msg(std::span<uint8_t> out, uint8_t ctrl_type, uint16_t code) {
  ByteWriter w(out);
  w.u8(BNEP_FRAME_CONTROL).u8(ctrl_type).u16be(code);
  return w.ok() ? w.size() : 0;
}

size_t bnep_build_not_understood(std::span<uint8_t> out, uint8_t ctrl_type) {
  ByteWriter w(out);
  w.u8(BNEP_FRAME_CONTROL).u8(BNEP_CONTROL_COMMAND_NOT_UNDERSTOOD).u8(ctrl_type);
  return w.ok() ? w.size() : 0;
}

size_t bnep_build_prot_filters(std::span<uint8_t> out, const tBNEP_PROT_FILTERS& f) {
  if (f.count > BNEP_MAX_PROT_FILTERS) return 0;
  ByteWriter w(out);
  // The length field counts list bytes, not ranges: two ranges give 8. A count of 0 builds a valid
  // message with an empty list.
  w.u8(BNEP_FRAME_CONTROL).u8(BNEP_FILTER_NET_TYPE_SET_MSG).u16be(uint16_t(4 * f.count));
  for (uint16_t i = 0; i < f.count; ++i) w.u16be(f.start[i]).u16be(f.end[i]);
  return w.ok() ? w.size() : 0;
}

size_t bnep_build_multi_filters(std::span<uint8_t> out, const tBNEP_MULTI_FILTERS& f) {
  // Also turns away BNEP_NO_MULTICAST, which is a marker and not a number of ranges.
  if (f.count > BNEP_MAX_MULTI_FILTERS) return 0;
  ByteWriter w(out);
  w.u8(BNEP_FRAME_CONTROL).u8(BNEP_FILTER_MULTI_ADDR_SET_MSG).u16be(uint16_t(12 * f.count));
  for (uint16_t i = 0; i < f.count; ++i) {
    write_addr(w, f.start[i]);
    write_addr(w, f.end[i]);
  }
  return w.ok() ? w.size() : 0;
}

uint16_t bnepu_process_peer_filter_list(std::span<const uint8_t> list, tBNEP_PROT_FILTERS& f) {
  if (list.size() % 4 != 0) return BNEP_FILTER_CRL_BAD_RANGE;
  if (list.size() / 4 > BNEP_MAX_PROT_FILTERS) return BNEP_FILTER_CRL_MAX_REACHED;
  // Ranges are collected in a copy, so a bad one late in the list leaves the filters in force
  // untouched. An empty list is accepted and stores count 0, which bnep_is_packet_allowed takes as
  // no protocol filter.
  tBNEP_PROT_FILTERS n{};
  ByteReader r(list);
  for (n.count = 0; n.count < list.size() / 4; ++n.count) {
    n.start[n.count] = r.u16be();
    n.end[n.count] = r.u16be();
    if (n.start[n.count] > n.end[n.count]) return BNEP_FILTER_CRL_BAD_RANGE;
  }
  f = n;
  return BNEP_FILTER_CRL_OK;
}

uint16_t bnepu_process_peer_multicast_list(std::span<const uint8_t> list, tBNEP_MULTI_FILTERS& f) {
  if (list.size() % 12 != 0) return BNEP_FILTER_CRL_BAD_RANGE;
  if (list.size() > 12 * size_t(BNEP_MAX_MULTI_FILTERS)) return BNEP_FILTER_CRL_MAX_REACHED;
  tBNEP_MULTI_FILTERS n{};
  ByteReader r(list);
  const size_t ranges = list.size() / 12;
  for (size_t i = 0; i < ranges; ++i) {
    n.start[i] = read_addr(r);
    n.end[i] = read_addr(r);
    // Arrays compare byte by byte from the first, which matches the numeric order of addresses
    // kept as sent.
    if (n.start[i] > n.end[i]) return BNEP_FILTER_CRL_BAD_RANGE;
  }
  n.count = uint16_t(ranges);
  // One all-zero range anywhere in the list overrides the others. This has to follow the
  // assignment of the real count, which would otherwise overwrite the marker.
  for (size_t i = 0; i < ranges; ++i) {
    if (n.start[i] == Addr{} && n.end[i] == Addr{}) {
      n.count = BNEP_NO_MULTICAST;
      break;
    }
  }
  f = n;
  return BNEP_FILTER_CRL_OK;
}

// A frame must pass both filter sets, and a set with count 0 lets everything through. The payload
// is looked at only for a tagged frame while protocol filters are set.
uint8_t bnep_is_packet_allowed(const tBNEP_PROT_FILTERS& pf, const tBNEP_MULTI_FILTERS& mf, const Addr& dst,
                               uint16_t protocol, bool ext, std::span<const uint8_t> data) {
  constexpr uint8_t kExcluded = 16;
  if (pf.count > 0) {
    uint16_t proto = protocol;
    if (protocol == BNEP_802_1Q_PROTOCOL) {
      size_t at = 0;
      if (ext) {
        // The tag comes after the extension headers, so their length is skipped first. With a
        // 7-byte chain the inner type is in bytes 9 and 10, and data needs at least 11 bytes.
        at = bnep_ext_chain_len(data);
        if (at == 0) return kExcluded;
      }
      // The inner type follows the tag's 2-byte control field; a frame too
      // short to hold it is not sent.
      if (data.size() < at + 4) return kExcluded;
      proto = uint16_t((data[at + 2] << 8) | data[at + 3]);
    }
    bool found = false;
    for (uint16_t i = 0; i < pf.count && i < BNEP_MAX_PROT_FILTERS; ++i)
      if (pf.start[i] <= proto && proto <= pf.end[i]) found = true;
    if (!found) return kExcluded;
  }
  // The low bit of the first byte marks a group address. Broadcast has it too, so it passes only
  // if a range covers it.
  if ((dst[0] & 0x01) && mf.count > 0) {
    // Tested before the loop, which would otherwise take the marker for a count and compare
    // against the stored ranges.
    if (mf.count == BNEP_NO_MULTICAST) return kExcluded;
    bool found = false;
    for (uint16_t i = 0; i < mf.count && i < BNEP_MAX_MULTI_FILTERS; ++i)
      if (mf.start[i] <= dst && dst <= mf.end[i]) found = true;
    if (!found) return kExcluded;
  }
  return 0;
}

}  // namespace kvl::bnep
