// AVDTP media and reporting packets: the RTP header of outgoing media,
// the payload of received media, and received reports.
#include "stack/avdt/avdt_msg.h"

// Writes the fixed 12 bytes. 0x80 means RTP version 2 with no padding, extension or CSRC entries;
// m_pt holds the marker bit and payload type together.
void avdt_bld_rtp_hdr(kvl::ByteWriter& w, uint8_t m_pt, uint16_t seq, uint32_t time_stamp,
                      uint32_t ssrc) {
  w.u8(0x80).u8(m_pt).u16be(seq).u32be(time_stamp).u32be(ssrc);
}

// Returns the payload as an offset and length within pkt. The fixed fields of out may already be
// written when false is returned.
bool avdt_prs_rtp(std::span<const uint8_t> pkt, tAVDT_MEDIA_PKT* out) {
  kvl::ByteReader r(pkt);
  uint8_t b0 = r.u8();
  out->m_pt = r.u8();
  out->seq = r.u16be();
  out->time_stamp = r.u32be();
  out->ssrc = r.u32be();
  if (!r.ok()) return false;
  // Each CSRC entry adds 4 bytes, and an extension adds 4 plus its length in words. With b0 = 0x92
  // and an extension length of 1, the header is 12 + 8 + 4 + 4 = 28 bytes.
  size_t hdr = 12 + 4 * size_t(b0 & 0x0F);
  if (b0 & 0x10) {
    if (pkt.size() < hdr + 4) return false;
    kvl::ByteReader x(pkt.subspan(hdr + 2, 2));
    hdr += 4 + 4 * size_t(x.u16be());
  }
  // With the padding bit set, the last byte counts the padding: a 100-byte packet with a 28-byte
  // header and 4 bytes of padding leaves 68.
  size_t pad = (b0 & 0x20) ? pkt.back() : 0;
  if (pkt.size() < hdr || pkt.size() < hdr + pad) return false;
  out->payload_off = hdr;
  out->payload_len = pkt.size() - hdr - pad;
  return true;
}

// Returns how many reports reached cback, so the count stays 0 without a callback.
size_t avdt_prs_reports(std::span<const uint8_t> pkt,
                        const std::function<void(const tAVDT_REPORT_DATA&)>& cback) {
  size_t passed = 0;
  kvl::ByteReader r(pkt);
  while (r.remaining() >= 8) {
    kvl::ByteReader rep(r.cur(), r.remaining());
    rep.u8();
    tAVDT_REPORT_DATA d;
    d.type = rep.u8();
    rep.u16be();  // length
    rep.u32be();  // SSRC
    bool pass = true;
    switch (d.type) {
      case 200:
        d.ntp_sec = rep.u32be();
        d.ntp_frac = rep.u32be();
        d.rtp_time = rep.u32be();
        d.pkt_count = rep.u32be();
        d.octet_count = rep.u32be();
        break;
      case 201:
        d.frag_lost = rep.u8();
        d.packet_lost = rep.u8() << 16;
        d.packet_lost |= rep.u16be();
        d.seq_num_rcvd = rep.u32be();
        d.jitter = rep.u32be();
        d.lsr = rep.u32be();
        d.dlsr = rep.u32be();
        break;
      case 202: {
        uint8_t item = rep.u8();
        d.cname_len = rep.u8();
        // cname points into pkt and is not a copy, so it must not outlive the packet.
        d.cname = rep.cur();
        rep.skip(d.cname_len);
        pass = item == 1;
        break;
      }
      default:
        return passed;  // unknown report type: nothing after it can be read
    }
    if (!rep.ok()) return passed;  // the report's fields run past the packet
    if (pass && cback) {
      cback(d);
      ++passed;
    }
    r.skip(rep.pos());
  }
  return passed;
}
