// Fuzz target: one received BNEP packet through the header reader, the
// control-message reader (the control packet and every control extension),
// the filter-set checks and the filters applied to the packet's own
// payload. An Ethernet header that reads back is rebuilt and must give the
// same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stack/bnep/bnep_codec.h"

using namespace kvl::bnep;

namespace {
tBNEP_PROT_FILTERS g_pf;
tBNEP_MULTI_FILTERS g_mf;

bool handle_control(kvl::ByteReader& r, bool is_ext) {
  tBNEP_CTRL_MSG m;
  tBNEP_CTRL_RESULT res = bnep_parse_control(r, is_ext, m);
  if (res == tBNEP_CTRL_RESULT::BAD_LENGTH) return false;
  if (res == tBNEP_CTRL_RESULT::OK) {
    if (m.ctrl_type == BNEP_FILTER_NET_TYPE_SET_MSG) bnepu_process_peer_filter_list(m.list, g_pf);
    if (m.ctrl_type == BNEP_FILTER_MULTI_ADDR_SET_MSG) bnepu_process_peer_multicast_list(m.list, g_mf);
    if (m.ctrl_type == BNEP_SETUP_CONNECTION_REQUEST_MSG) {
      if (m.dst_uuid.size() != m.uuid_size || m.src_uuid.size() != m.uuid_size) abort();
      tSDP_UUID_VALUE local{}, remote{};
      if (bnep_read_setup_uuids(m, local, remote) == BNEP_SETUP_CONN_OK &&
          (local.len != m.uuid_size || remote.len != m.uuid_size))
        abort();
      (void)bnep_get_uuid32(local);
    }
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_pf = {};
  g_mf = {};
  std::span<const uint8_t> pkt(data, size);
  tBNEP_FRAME_HDR h;
  if (bnep_parse_frame_hdr(pkt, h) != tBNEP_HDR_RESULT::OK) return 0;
  if (h.hdr_len > size) abort();
  kvl::ByteReader r(pkt.subspan(h.hdr_len));
  if (h.type == BNEP_FRAME_CONTROL) {
    if (!handle_control(r, false)) return 0;
  } else {
    uint8_t built[16];
    kvl::ByteWriter w(built, sizeof built);
    bnepu_write_hdr(w, h.type, h.ext, h.dst, h.src, h.protocol);
    if (!w.ok() || w.size() != h.hdr_len || std::memcmp(built, data, h.hdr_len) != 0) abort();
  }
  // Extension headers: control extensions are processed up to the first
  // of another type.
  const size_t ext_at = r.pos();
  bool ext = h.ext;
  while (ext && r.remaining() > 0) {
    uint8_t b0 = r.u8();
    if ((b0 & BNEP_TYPE_MASK) != BNEP_EXTENSION_FILTER_CONTROL) break;
    if (!handle_control(r, true)) return 0;
    ext = (b0 & BNEP_EXTENSION_FLAG) != 0;
  }
  auto rest = pkt.subspan(h.hdr_len + ext_at);
  size_t chain = h.ext ? bnep_ext_chain_len(rest) : 0;
  if (chain > rest.size()) abort();
  Addr dst = h.has_dst ? h.dst : Addr{0x01};
  (void)bnep_is_packet_allowed(g_pf, g_mf, dst, h.protocol, h.ext, rest);
  (void)bnep_is_packet_allowed(g_pf, g_mf, dst, BNEP_802_1Q_PROTOCOL, h.ext, rest);
  return 0;
}
