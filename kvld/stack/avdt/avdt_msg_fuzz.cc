// Fuzz target: received signalling packets through reassembly and every
// command, response and reject parser; the same bytes as a media packet
// and as a reporting packet. First byte: the MTU a message is re-cut to.
#include <cstddef>
#include <cstdint>
#include <span>

#include "stack/avdt/avdt_api.h"
#include "stack/avdt/avdt_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const bool quiet = (AVDT_SetTraceLevel(0), true);  // reassembly's warnings
  (void)quiet;
  uint16_t mtu = uint16_t(4 + data[0]);
  std::span<const uint8_t> in(data + 1, size - 1);
  const tAVDT_SEID_CHECK known = [](uint8_t seid) { return seid == 1 || seid == 2; };

  // Packets: {length byte, bytes}.
  tAVDT_ASMBL asmbl;
  size_t at = 0;
  while (at < in.size()) {
    size_t n = std::min<size_t>(in[at], in.size() - at - 1);
    auto pkt = in.subspan(at + 1, n);
    at += 1 + n;
    auto msg = asmbl.add(pkt);
    if (!msg) continue;
    auto v = avdt_msg_view(*msg);
    if (!v) continue;
    tAVDT_STREAM_CFG cfg;
    std::array<tAVDT_SEP_ENTRY, 3> seps{};
    tAVDT_SIG_MSG m;
    m.p_cfg = &cfg;
    m.p_sep_info = seps.data();
    m.num_seps = uint8_t(seps.size());
    if (v->msg_type == AVDT_MSG_TYPE_CMD)
      avdt_msg_prs_cmd(v->sig, &m, v->params.data(), v->params.size(), known);
    else if (v->msg_type == AVDT_MSG_TYPE_RSP)
      avdt_msg_prs_rsp(v->sig, &m, v->params.data(), v->params.size());
    else
      avdt_msg_prs_rej(v->sig, &m, v->params.data(), v->params.size());
    // What was parsed, built again and cut to the MTU.
    std::array<uint8_t, 1024> out{};
    kvl::ByteWriter w(out.data(), out.size());
    avdt_msg_bld_cfg(w, cfg);
    if (w.ok()) avdt_msg_fragment(v->label, v->msg_type, v->sig, {out.data(), w.size()}, mtu);
  }

  tAVDT_MEDIA_PKT media;
  if (avdt_prs_rtp(in, &media) && media.payload_off + media.payload_len > in.size())
    __builtin_trap();
  avdt_prs_reports(in, [&](const tAVDT_REPORT_DATA& d) {
    if (d.cname && (d.cname < in.data() || d.cname + d.cname_len > in.data() + in.size()))
      __builtin_trap();
  });
  return 0;
}
