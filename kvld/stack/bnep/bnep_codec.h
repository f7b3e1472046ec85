// BNEP packet codec: the packet header of the five packet types, the
// extension headers, the control messages and the protocol and multicast
// filters. Everything here works on byte spans through ByteReader and
// ByteWriter; the connection blocks use it to read and build what crosses
// the L2CAP channel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"  // tSDP_UUID_VALUE

namespace kvl::bnep {

inline constexpr uint16_t BNEP_PSM = 0x0F;
inline constexpr uint16_t BNEP_MTU_SIZE = 1691;

// Packet types (byte 0, bits 6-0; bit 7 = extension headers follow).
inline constexpr uint8_t BNEP_FRAME_GENERAL_ETHERNET = 0;
inline constexpr uint8_t BNEP_FRAME_CONTROL = 1;
inline constexpr uint8_t BNEP_FRAME_COMPRESSED_ETHERNET = 2;
inline constexpr uint8_t BNEP_FRAME_COMPRESSED_ETHERNET_SRC_ONLY = 3;
inline constexpr uint8_t BNEP_FRAME_COMPRESSED_ETHERNET_DEST_ONLY = 4;
inline constexpr uint8_t BNEP_EXTENSION_FLAG = 0x80;
inline constexpr uint8_t BNEP_TYPE_MASK = 0x7F;

// Header bytes after byte 0, by packet type.
inline constexpr std::array<uint8_t, 5> bnep_frame_hdr_sizes = {14, 1, 2, 8, 8};

// Control types.
inline constexpr uint8_t BNEP_CONTROL_COMMAND_NOT_UNDERSTOOD = 0x00;
inline constexpr uint8_t BNEP_SETUP_CONNECTION_REQUEST_MSG = 0x01;
inline constexpr uint8_t BNEP_SETUP_CONNECTION_RESPONSE_MSG = 0x02;
inline constexpr uint8_t BNEP_FILTER_NET_TYPE_SET_MSG = 0x03;
inline constexpr uint8_t BNEP_FILTER_NET_TYPE_RESPONSE_MSG = 0x04;
inline constexpr uint8_t BNEP_FILTER_MULTI_ADDR_SET_MSG = 0x05;
inline constexpr uint8_t BNEP_FILTER_MULTI_ADDR_RESPONSE_MSG = 0x06;
inline constexpr uint8_t BNEP_EXTENSION_FILTER_CONTROL = 0x00;

// Setup response codes.
inline constexpr uint16_t BNEP_SETUP_CONN_OK = 0;
inline constexpr uint16_t BNEP_SETUP_INVALID_DEST_UUID = 1;
inline constexpr uint16_t BNEP_SETUP_INVALID_SRC_UUID = 2;
inline constexpr uint16_t BNEP_SETUP_INVALID_UUID_SIZE = 3;
inline constexpr uint16_t BNEP_SETUP_CONN_NOT_ALLOWED = 4;

// Filter response codes this device sends.
inline constexpr uint16_t BNEP_FILTER_CRL_OK = 0;
inline constexpr uint16_t BNEP_FILTER_CRL_BAD_RANGE = 2;
inline constexpr uint16_t BNEP_FILTER_CRL_MAX_REACHED = 3;

inline constexpr uint16_t BNEP_MAX_PROT_FILTERS = 5;
inline constexpr uint16_t BNEP_MAX_MULTI_FILTERS = 5;
// Peer multicast filter count meaning "every multicast address excluded".
inline constexpr uint16_t BNEP_NO_MULTICAST = 0xFFFF;
inline constexpr uint16_t BNEP_802_1Q_PROTOCOL = 0x8100;

using Addr = std::array<uint8_t, 6>;

// A parsed BNEP packet header (byte 0 and the header of its type).
struct tBNEP_FRAME_HDR {
  uint8_t type = 0;
  bool ext = false;
  bool has_dst = false;
  bool has_src = false;
  Addr dst{};
  Addr src{};
  uint16_t protocol = 0;
  size_t hdr_len = 0;  // byte 0 plus the type's header (control: 2)
};

enum class tBNEP_HDR_RESULT { OK, TOO_LONG, TOO_SHORT, UNKNOWN_TYPE };

// Reads byte 0 and, for types 0-4, the header. A packet longer than the
// MTU or not longer than its type's header is refused; so is a type above 4.
tBNEP_HDR_RESULT bnep_parse_frame_hdr(std::span<const uint8_t> pkt, tBNEP_FRAME_HDR& out);

// The packet type for an Ethernet frame from the omitted addresses.
uint8_t bnepu_hdr_type(bool src_omitted, bool dst_omitted);
// Bytes of byte 0 plus the header for Ethernet type t (3, 9, 9 or 15).
size_t bnepu_hdr_len(uint8_t type);
// Writes byte 0 and the header of Ethernet type t.
void bnepu_write_hdr(ByteWriter& w, uint8_t type, bool ext, const Addr& dst, const Addr& src, uint16_t protocol);

// One extension header.
struct tBNEP_EXT_HDR {
  uint8_t type = 0;  // bits 6-0 of its byte 0
  bool more = false;  // another extension follows
  std::span<const uint8_t> payload;
};
// Reads one extension header; false when it does not fit.
bool bnep_read_ext_hdr(ByteReader& r, tBNEP_EXT_HDR& out);
// Total bytes of a chain of extension headers at the front of data, or 0
// when the chain does not fit in data.
size_t bnep_ext_chain_len(std::span<const uint8_t> data);

// A parsed control message.
struct tBNEP_CTRL_MSG {
  uint8_t ctrl_type = 0;
  uint8_t not_understood_type = 0;    // 0x00
  uint8_t uuid_size = 0;              // 0x01
  std::span<const uint8_t> dst_uuid;  // 0x01
  std::span<const uint8_t> src_uuid;  // 0x01
  uint16_t code = 0;                  // 0x02, 0x04, 0x06
  std::span<const uint8_t> list;      // 0x03, 0x05
};

enum class tBNEP_CTRL_RESULT {
  OK,            // a known message, consumed
  BAD_LENGTH,    // processing of the packet stops
  UNKNOWN_TYPE,  // answer "command not understood" with ctrl_type
};

// Reads one control message. In an extension the reader stands after the
// extension type byte: the extension length and the control type are read
// first, the message must fit in the extension, and the whole extension
// is consumed (an unknown control type skips the rest of it).
// Outside one the reader stands on the control type.
tBNEP_CTRL_RESULT bnep_parse_control(ByteReader& r, bool is_ext, tBNEP_CTRL_MSG& out);

// Control message builders (byte 0 = 0x01 included). Each returns the
// length written, 0 when out is too small.
size_t bnep_build_conn_req(std::span<uint8_t> out, uint8_t uuid_size, std::span<const uint8_t> dst_uuid,
                           std::span<const uint8_t> src_uuid);
size_t bnep_build_code_msg(std::span<uint8_t> out, uint8_t ctrl_type, uint16_t code);
size_t bnep_build_not_understood(std::span<uint8_t> out, uint8_t ctrl_type);

// The UUIDs of a setup request: the destination service becomes the local
// service UUID, the source service the remote one (sizes 2 and 4 read
// big-endian, 16 copied as sent). Any other size gives response code 3
// and leaves both untouched; otherwise 0.
uint16_t bnep_read_setup_uuids(const tBNEP_CTRL_MSG& req, tSDP_UUID_VALUE& local, tSDP_UUID_VALUE& remote);
// Writes a UUID as a setup request carries it; false for a length other
// than 2, 4 or 16.
bool bnep_write_uuid(ByteWriter& w, const tSDP_UUID_VALUE& u);
// The 16-bit form of a service UUID: the value of a 16-bit UUID, the low
// 16 bits of a 32-bit one, bytes 2-3 of a 128-bit one.
uint16_t bnep_get_uuid32(const tSDP_UUID_VALUE& u);

struct tBNEP_PROT_FILTERS {
  uint16_t count = 0;
  std::array<uint16_t, BNEP_MAX_PROT_FILTERS> start{};
  std::array<uint16_t, BNEP_MAX_PROT_FILTERS> end{};
};
struct tBNEP_MULTI_FILTERS {
  uint16_t count = 0;  // or BNEP_NO_MULTICAST for the peer's
  std::array<Addr, BNEP_MAX_MULTI_FILTERS> start{};
  std::array<Addr, BNEP_MAX_MULTI_FILTERS> end{};
};

size_t bnep_build_prot_filters(std::span<uint8_t> out, const tBNEP_PROT_FILTERS& f);
size_t bnep_build_multi_filters(std::span<uint8_t> out, const tBNEP_MULTI_FILTERS& f);

// Checks a peer's filter list; on response code 0 the filters are stored
// in f, otherwise f is left as it was.
uint16_t bnepu_process_peer_filter_list(std::span<const uint8_t> list, tBNEP_PROT_FILTERS& f);
uint16_t bnepu_process_peer_multicast_list(std::span<const uint8_t> list, tBNEP_MULTI_FILTERS& f);

// 0 when the peer's filters let an own frame pass, 16 when they exclude
// it. data is the payload with any extension headers in front.
uint8_t bnep_is_packet_allowed(const tBNEP_PROT_FILTERS& pf, const tBNEP_MULTI_FILTERS& mf, const Addr& dst,
                               uint16_t protocol, bool ext, std::span<const uint8_t> data);

}  // namespace kvl::bnep
