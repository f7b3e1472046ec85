// AVDTP decoder: signalling headers with the parameters of commands,
// responses and rejects (the service capabilities with the A2DP codec
// elements taken apart by the A2DP parsers), media packets (adaptation
// layer, RTP header, the start of the payload) and reporting packets
// (RTCP sender and receiver reports, source descriptions). Every read is
// checked against the packet; a fixed field the packet cuts prints the
// bad-length line (signalling) or the bad-packet line (media, reports).
#include <algorithm>
#include <cstdio>

#include "platform/log/kvl_trace.h"
#include "stack/a2d/a2d_api.h"
#include "trace/trace_api.h"
#include "trace/trace_frame.h"

namespace {

constexpr UINT8 kAvdtTraceLayer = 32;
// Cap on the octets dumped from a media payload or a continuation fragment; a longer one shows its
// first 32.
constexpr size_t kPayloadShown = 32;
// Trace word behind tw(). RPC_DispAvdtMsg sets it for each packet and bad_media() changes its low
// byte, so it is shared state to be written while the display lock is held.
UINT32 avdtp_trace_mask = kvl_trace_word(kAvdtTraceLayer, 5);
// Line buffer for the multiplexing identifiers. The loop that fills it adds a piece while fewer
// than 120 characters are in use, and the longest piece, "TSID-recovery:x1f, ", has 19, so 140
// also holds the terminator.
char avdt_disp_msg_buf[140];

UINT32 tw() { return avdtp_trace_mask; }

const char* avdtp_sig_str(unsigned s) {
  static const char* const names[14] = {"N/A",    "DISCOVER", "GETCAP",   "SETCONFIG", "GETCONFIG",
                                        "RECONFIG", "OPEN",   "START",    "CLOSE",     "SUSPEND",
                                        "ABORT",  "SECURITY", "GET_ALLCAP", "DELAY_RPT"};
  return s < 14 ? names[s] : "N/A";
}
// This table and the next are indexed by two-bit header fields without a range check, so both need
// four entries in value order.
const char* const avdtp_msg_type_str[4] = {"CMD", "GRJ", "RSP", "REJ"};
const char* const avdtp_pkt_type_str[4] = {"SINGLE", "START", "CONT", "END"};

const char* avdtp_err_str(unsigned e) {
  switch (e) {
    case 0x01: return "HEADER";
    case 0x07: return "CONNECT";
    case 0x08: return "TIMEOUT";
    case 0x11: return "LENGTH";
    case 0x12: return "SEID";
    case 0x13: return "IN_USE";
    case 0x14: return "NOT_IN_USE";
    case 0x17: return "CATEGORY";
    case 0x18: return "PAYLOAD";
    case 0x19: return "NSC";
    case 0x1A: return "INVALID_CAP";
    case 0x22: return "RECOV_TYPE";
    case 0x23: return "MEDIA_TRANS";
    case 0x25: return "RECOV_FMT";
    case 0x26: return "ROHC_FMT";
    case 0x27: return "CP_FMT";
    case 0x28: return "MUX_FMT";
    case 0x29: return "UNSUP_CFG";
    case 0x31: return "BAD_STATE";
    case 0x65: return "REPORT_FMT";
    case 0x80: return "SERVICE";
    case 0x81: return "RESOURCE";
    case 0xC1: return "INVALID_MCT";
    case 0xC2: return "UNSUP_MCT";
    case 0xC3: return "INVALID_LEVEL";
    case 0xC4: return "UNSUP_LEVEL";
    case 0xE0: return "INVALID_CP";
    case 0xE1: return "INVALID_FORMAT";
    default: return "unknown";
  }
}

const char* avdtp_srv_cat_str(unsigned c) {
  static const char* const names[9] = {"UNKNOWN",         "MEDIA TRANS", "REPORTING",
                                       "RECOVERY",        "CONTENT PROTECT", "HEADER CMP",
                                       "MULTIPLEXING",    "MEDIA CODEC", "DELAY_RPT"};
  return c < 9 ? names[c] : "UNKNOWN";
}
const char* avdtp_media_type_str(unsigned m) {
  static const char* const names[3] = {"AUDIO", "VIDEO", "MULTI"};
  return m < 3 ? names[m] : "unknown";
}
// Codec numbers are looked up for the audio media type alone; a video element with codec 9 prints
// as unknown(9).
const char* avdtp_codec_type_str(unsigned media, unsigned codec) {
  if (media != A2D_MEDIA_TYPE_AUDIO) return "unknown";
  switch (codec) {
    case 0: return "SBC";
    case 1: return "MPEG-1, 2 AUDIO";
    case 2: return "MPEG-2, 4 AAC";
    case 4: return "ATRAC";
    default: return "unknown";
  }
}
const char* const avdtp_id_str[6] = {"TSID-media",    "TCID", "TSID-report",
                                     "TCID",          "TSID-recovery", "TCID"};

void dump(const UINT8* p, const char* title, size_t n) { scru_dump_hex(p, title, int(n)); }

void bad_length(size_t n) { ScrLog(tw(), "Bad message length %d", int(n)); }

// Walks a list of elements, each a category octet, a length octet (LOSC) and that many octets of
// content. At the top of the loop p stands on a category and rem, at least 2, counts the octets
// left, so both element header octets can be read.
void disp_avdtp_service_capabilities(const UINT8* p, size_t length) {
  int rem = int(length & 0xFF);
  ScrLog(tw(), "Service Category: total len:%d", rem);
  if (rem < 2) {
    if (rem == 1) ScrLog(tw(), "service category: leftover len:%d", rem);
    return;
  }
  bool audio_seen = false;
  for (;;) {
    const unsigned cat = p[0], losc = p[1];
    ScrLog(tw(), "Service Category: %s(%d), LOSC: %d, len:%d", avdtp_srv_cat_str(cat), int(cat), int(losc), rem);
    // The content must fit in the rem - 2 octets after the element header. With rem 5 and LOSC 9
    // the test is 9 >= 4, so the three octets present are dumped and the walk ends, as the next
    // element can't be located.
    if (int(losc) >= rem - 1) {
      ScrLog(tw(), "Not enough data for losc");
      if (rem != 2) dump(p + 2, "data", size_t(rem - 2));
      return;
    }
    const UINT8* v = p + 2;
    switch (cat) {
      case 3: dump(v, "Recovery Capabilities", losc); break;
      case 4: dump(v, "Content Protection Capabilities", losc); break;
      case 5: dump(v, "Header Compression Capabilities", losc); break;
      case 6: {
        // The fragmentation bit is read from v[0] next, so an empty element has to leave here.
        if (losc == 0) {
          ScrLog(tw(), "Multiplexing Capabilities: BAD losc");
          break;
        }
        int n = std::snprintf(avdt_disp_msg_buf, sizeof avdt_disp_msg_buf, "%s",
                              (v[0] & 0x80) ? "ok frag, " : "no frag, ");
        // i starts past the fragmentation octet while id counts names from 0. Content 80 08 10
        // gives "ok frag, TSID-media:x1, TCID:x2, ", each value being the top five bits of its
        // octet. The test on id keeps the lookup inside its six names.
        for (unsigned i = 1, id = 0; i < losc && n < 120 && id < 6; ++i, ++id)
          n += std::snprintf(avdt_disp_msg_buf + n, sizeof avdt_disp_msg_buf - size_t(n), "%s:x%x, ",
                             avdtp_id_str[id], unsigned(v[i] >> 3));
        ScrLog(tw(), "%s", avdt_disp_msg_buf);
        dump(v, "Multiplexing Capabilities", losc);
        break;
      }
      case 7: {
        if (losc < 2) {
          dump(v, "codec info", losc);
          break;
        }
        const unsigned media = v[0] >> 4, codec = v[1];
        ScrLog(tw(), "Media Type: %s(%d)", avdtp_media_type_str(media), int(media));
        ScrLog(tw(), "Codec Type: %s(%d)", avdtp_codec_type_str(media, codec), int(codec));
        if (media == A2D_MEDIA_TYPE_AUDIO) {
          audio_seen = true;
          const UINT8* info = p + 1;  // the element starts at its length octet
          // The length octet is counted in: an SBC element with LOSC 6 is passed to its parser as
          // 7 octets.
          const UINT16 info_len = UINT16(losc + 1);
          if (codec == A2D_MEDIA_CT_SBC) {
            tA2D_SBC_PARAMS s;
            // If the parser refuses the element, the media and codec lines above are all it
            // prints. The walk still goes on, because it steps by LOSC and not by what the parser
            // used.
            if (A2D_ParsSbcInfo(&s, info, info_len, true) == A2D_SUCCESS) {
              ScrLog(tw(), "SBC Info samp_freq:%x, ch_mode:%x, block_len:%x, num_subbands:%x,", s.samp_freq,
                   s.ch_mode, s.block_len, s.num_subbands);
              ScrLog(tw(), "alloc_mthd:%x, min_bitpool:%x, max_bitpool:%x", s.alloc_mthd, s.min_bitpool,
                   s.max_bitpool);
            }
          } else if (codec == A2D_MEDIA_CT_M12) {
            tA2D_M12_PARAMS m;
            if (A2D_ParsM12Info(&m, info, info_len, true) == A2D_SUCCESS)
              ScrLog(tw(), "MPEG-1, 2 Audio Info layer:%x, crc:%x, ch_mode:%x, mpf;%d samp_freq:%x, vbr:%x, "
                   "bitrate:%x",
                   m.layer, unsigned(m.crc), m.ch_mode, int(m.mpf), m.samp_freq, unsigned(m.vbr),
                   m.bitrate);
          } else if (codec == A2D_MEDIA_CT_M24) {
            tA2D_M24_PARAMS a;
            if (A2D_ParsM24Info(&a, info, info_len, true) == A2D_SUCCESS)
              ScrLog(tw(), "MPEG-2, 4 AAC Info obj_type:%x, samp_freq:%x, chnl:%x, vbr:%x, bitrate:%x",
                   a.obj_type, a.samp_freq, a.chnl, unsigned(a.vbr), unsigned(a.bitrate));
          } else {
            dump(v, "unsupported codec type", losc);
          }
        } else if (!audio_seen) {
          // A non-audio codec is dumped only while no audio codec has come earlier in the list;
          // after one, it gets just its two type lines.
          dump(v, "codec info", losc);
        }
        break;
      }
      default: break;
    }
    // A 10-octet list with LOSC 0 and then LOSC 6 takes rem from 10 to 8 to 0 and ends without a
    // leftover line.
    rem = rem - int(losc) - 2;
    if (rem < 2) {
      if (rem == 1) ScrLog(tw(), "service category: leftover len:%d", rem);
      return;
    }
    p = v + losc;
  }
}

// The identifier sits in the upper six bits: octet 0x04 is SEID 1, 0x08 is SEID 2.
unsigned seid(UINT8 o) { return o >> 2; }

// p and len cover what follows the signal identifier. A cut command prints the fields that did
// arrive before the bad-length line, and signals without a case, DISCOVER among them, print
// nothing here.
void disp_avdtp_cmd_msg(const UINT8* p, size_t len, unsigned sig) {
  switch (sig) {
    case 3:
      if (len < 1) return bad_length(len);
      if (len < 2) {
        ScrLog(tw(), "ACP SEID:0x%x", seid(p[0]));
        return bad_length(len);
      }
      ScrLog(tw(), "ACP SEID:0x%x, INT SEID:0x%x", seid(p[0]), seid(p[1]));
      disp_avdtp_service_capabilities(p + 2, len - 2);
      return;
    case 5:
      if (len < 1) return bad_length(len);
      ScrLog(tw(), "ACP SEID:0x%x", seid(p[0]));
      disp_avdtp_service_capabilities(p + 1, len - 1);
      return;
    case 7:
    case 9:
      // One octet for each stream; an empty list prints nothing, not even the bad-length line.
      for (size_t i = 0; i < len; ++i) ScrLog(tw(), "ACP SEID[%d]: seid:0x%x", int(i), seid(p[i]));
      return;
    case 11:
      if (len < 1) return bad_length(len);
      ScrLog(tw(), "ACP SEID:0x%x", seid(p[0]));
      dump(p + 1, "CP data", len - 1);
      return;
    case 13:
      if (len < 1) return bad_length(len);
      ScrLog(tw(), "ACP SEID:0x%x", seid(p[0]));
      // Three octets are expected. A longer command still shows its delay before the bad-length
      // line, a shorter one doesn't; 01 f4 prints as 0x01f4.
      if (len >= 3) ScrLog(tw(), "delay: 0x%02x%02x", p[1], p[2]);
      if (len != 3) bad_length(len);
      return;
    case 2:
    case 4:
    case 6:
    case 8:
    case 10:
    case 12:
      if (len < 1) return bad_length(len);
      ScrLog(tw(), "ACP SEID:0x%x", seid(p[0]));
      return;
    default: return;
  }
}

void disp_avdtp_rsp_msg(const UINT8* p, size_t len, unsigned sig) {
  switch (sig) {
    case 1:
      // Each endpoint takes two octets, and the i + 1 test passes over an odd last one. The pair
      // 04 08 reads as id 1, not in use, audio, tsep 1.
      for (size_t i = 0; i + 1 < len; i += 2)
        ScrLog(tw(), "SEP[%d]: id:0x%x, used:%d, media type:%s[%d], tsep:%d", int(i / 2 + 1), seid(p[i]),
             (p[i] >> 1) & 1, avdtp_media_type_str(p[i + 1] >> 4), p[i + 1] >> 4, (p[i + 1] >> 3) & 1);
      return;
    case 2:
    case 4:
    case 12: disp_avdtp_service_capabilities(p, len); return;
    case 11: dump(p, "CP data", len); return;
    default: return;
  }
}

// The cases are grouped by what precedes the error code: nothing, the SEID of a stream, or a
// service category. In a SETCONFIG reject, 07 29 prints MEDIA CODEC and UNSUP_CFG.
void disp_avdtp_rej_msg(const UINT8* p, size_t len, unsigned sig) {
  switch (sig) {
    case 1:
    case 2:
    case 4:
    case 6:
    case 8:
    case 11:
    case 12:
    case 13:
      if (len < 1) return bad_length(len);
      ScrLog(tw(), "error: %s", avdtp_err_str(p[0]));
      return;
    case 7:
    case 9:
      if (len < 2) return bad_length(len);
      ScrLog(tw(), "ACP SEID:0x%x, error: %s", seid(p[0]), avdtp_err_str(p[1]));
      return;
    case 3:
    case 5:
      if (len < 2) return bad_length(len);
      ScrLog(tw(), "service: %s(%d), error: %s", avdtp_srv_cat_str(p[0]), p[0], avdtp_err_str(p[1]));
      return;
    default: return;
  }
}

// Fills the slot of message type 1, so that any two-bit message type can be called through the
// table below.
void disp_avdtp_rfd_msg(const UINT8*, size_t, unsigned) {}

void (*const disp_avdtp_msg[4])(const UINT8*, size_t, unsigned) = {disp_avdtp_cmd_msg, disp_avdtp_rfd_msg, disp_avdtp_rsp_msg, disp_avdtp_rej_msg};

void disp_avdt_control_pkt(const UINT8* p, const char* dir, size_t len) {
  if (len == 0) return bad_length(len);
  // 0x32 splits into label 3, packet type 0 (SINGLE) and message type 2 (RSP).
  const unsigned label = p[0] >> 4, pkt = (p[0] >> 2) & 3, msg = p[0] & 3;
  switch (pkt) {
    case 0:
      if (len < 2) return bad_length(len);
      ScrLog(tw(), "AVDTP %s CTRL msg - label: 0x%02x, %s(%d) pkt, %s(%d) msg, %s(%d) signal id", dir, label,
           avdtp_pkt_type_str[0], 0, avdtp_msg_type_str[msg], int(msg), avdtp_sig_str(p[1]), p[1]);
      disp_avdtp_msg[msg](p + 2, (len - 2) & 0xFF, p[1]);
      return;
    case 1:
      // A START packet carries the packet count before the signal identifier, which moves that to
      // p[2]. Its parameters are one part of a longer message, so they are dumped and not decoded.
      if (len < 3) return bad_length(len);
      ScrLog(tw(), "AVDTP %s CTRL msg - label: 0x%02x %s(%d) pkt, %s(%d) msg, %s(%d) signal, nosp:%d", dir, label,
           avdtp_pkt_type_str[1], 1, avdtp_msg_type_str[msg], int(msg), avdtp_sig_str(p[2]), p[2], p[1]);
      dump(p + 3, "start packet", len - 3);
      return;
    // CONT and END packets hold no signal identifier, so nothing here tells how to take their
    // octets apart.
    default:
      ScrLog(tw(), "AVDTP %s CTRL msg - label: 0x%02x %s(%d) pkt, %s(%d) msg", dir, label, avdtp_pkt_type_str[pkt],
           int(pkt), avdtp_msg_type_str[msg], int(msg));
      dump(p + 1, "partial packet", len - 1);
      return;
  }
}

// Puts 1 in the low byte of the trace word, so this line goes out under another type than the
// packet's earlier lines. The word isn't restored here: decoding stops after this call and the
// next packet sets it anew.
void bad_media() {
  avdtp_trace_mask = (avdtp_trace_mask & ~0xFFu) | 1;
  ScrLog(tw(), "Got bad media packet");
}

// The adaptation-layer header at p; false when the packet ends inside it
// or when it starts a continuation fragment (whose dump it prints).
bool al_header(const UINT8* p, size_t len, size_t& pos, const char* title, const char* cont_title) {
  // p[0] is read below without a test, so len must be at least 1; both callers check that first.
  dump(p, title, std::min<size_t>(3, len));
  unsigned tsid = p[0] >> 3;
  const unsigned cont = (p[0] >> 2) & 1, form = p[0] & 3;
  pos = 1;
  if (tsid == 0) {
    if (len < 2) return bad_media(), false;
    tsid = p[pos++];
  }
  // Without a length field the rest of the packet counts: an 18-octet packet that starts with 0x08
  // gives 17, printed as 0x11.
  unsigned al_len = unsigned(len - std::min(len, pos));
  // Form 1 carries a 16-bit length; forms 2 and 3 carry one octet, to which form 3 adds 256 and so
  // reaches 256 to 511.
  const size_t width = form == 1 ? 2 : form == 0 ? 0 : 1;
  if (len < pos + width) return bad_media(), false;
  if (form == 1)
    al_len = unsigned(p[pos]) << 8 | p[pos + 1];
  else if (form == 2)
    al_len = p[pos];
  else if (form == 3)
    al_len = p[pos] + 256u;
  pos += width;
  // The length is printed but bounds nothing: 0e 05 followed by three octets prints 0x5 and dumps
  // three.
  ScrLog(tw(), "    - tsid:%d, cont:%d, len: 0x%x", int(tsid), int(cont), al_len);
  if (cont) {
    dump(p + pos, cont_title, std::min(kPayloadShown, len - pos));
    return false;
  }
  return true;
}

// The caller must have checked four octets. The casts keep a first octet of 0x80 or more from
// being shifted into the sign bit of an int.
UINT32 be32(const UINT8* p) { return UINT32(p[0]) << 24 | UINT32(p[1]) << 16 | UINT32(p[2]) << 8 | p[3]; }

void disp_avdt_media_pkt(const UINT8* p, const char* dir, size_t len) {
  char title[64];
  size_t pos = 0;
  if (len == 0) return bad_media();
  // Exactly 0x80 (version 2, no padding, extension or CSRC) is taken as a bare RTP header. Any
  // other first octet goes to al_header(), which moves pos past the adaptation layer.
  if (p[0] == 0x80) {
    ScrLog(tw(), "AVDTP  %s Media pkt - NO AL hdr", dir);
  } else {
    std::snprintf(title, sizeof title, "AVDTP  %s Media pkt - AL hdr", dir);
    if (!al_header(p, len, pos, title, "media payload (cont)")) return;
  }
  const UINT8* r = p + pos;
  if (len < pos + 12) return bad_media();
  const unsigned pad = (r[0] >> 5) & 1, ext = (r[0] >> 4) & 1, cc = r[0] & 0x0F;
  ScrLog(tw(), "    - ver:%d pad:%d extention:%d CSRC count:%d m_pt:0x%02x, marker:%x", r[0] >> 6, int(pad),
       int(ext), int(cc), r[1], unsigned(r[1] >> 7));
  ScrLog(tw(), "    - seq:0x%04x timestamp:0x%08x SSRC:0x%08x", unsigned(r[2] << 8 | r[3]), unsigned(be32(r + 4)),
       unsigned(be32(r + 8)));
  pos += 12;
  if (cc) {
    if (len < pos + 4 * cc) return bad_media();
    dump(p + pos, "CSRC", 4 * cc);
    pos += 4 * cc;
  }
  if (ext) {
    if (len < pos + 4) return bad_media();
    // The field counts 32-bit words after the four-octet extension header, and the added 1 is that
    // header: a count of 2 gives 12 octets.
    const size_t n = (size_t(p[pos + 2] << 8 | p[pos + 3]) + 1) * 4;
    if (len < pos + n) return bad_media();
    dump(p + pos, "extention", n);
    pos += n;
  }
  const size_t pad_len = pad ? p[len - 1] : 0;
  // Logged before the check so that the failing numbers can be seen: offset 13 and pad_len 9 need
  // 22 octets where len is 15. The check must stay ahead of the dump, whose unsigned subtraction
  // would wrap.
  ScrLog(tw(), "    - offset:%d, len:%d, pad_len:%d", int(pos), int(len), int(pad_len));
  if (len < pos || len < pos + pad_len) return bad_media();
  dump(p + pos, "media payload", std::min(kPayloadShown, len - pos - pad_len));
}

void disp_avdt_report_pkt(const UINT8* p, const char* dir, size_t len) {
  size_t pos = 0;
  if (len == 0) return bad_media();
  if (len >= 2 && (p[0] >> 4) == 8 && p[1] >= 200 && p[1] <= 202) {
    ScrLog(tw(), "AVDTP  %s Report pkt - NO AL hdr", dir);
  } else {
    char title[64];
    std::snprintf(title, sizeof title, "AVDTP  %s Report pkt - AL hdr", dir);
    if (!al_header(p, len, pos, title, "report payload (cont)")) return;
  }
  const UINT8* r = p + pos;
  // Can't wrap, since al_header() returns true only with pos inside the packet.
  const size_t n = len - pos;
  if (n < 8) return bad_media();
  const unsigned count = r[0] & 0x1F, type = r[1];
  const UINT32 ssrc = be32(r + 4);
  switch (type) {
    case 200: {
      if (n < 28) return bad_media();
      // The upper 16 bits are enough for milliseconds: 0x80000000 gives 32768 * 1000 / 65536 =
      // 500, and the product stays within 32 bits.
      const UINT32 frac = be32(r + 12);
      ScrLog(tw(), " - SR SSRC=0x%08x rc=%d NTP=%u.%03d", unsigned(ssrc), int(count), unsigned(be32(r + 8)),
           int((frac >> 16) * 1000 / 65536));
      ScrLog(tw(), " -    RTP=0x%08x pkts=%u octets=%u", unsigned(be32(r + 16)), unsigned(be32(r + 20)),
           unsigned(be32(r + 24)));
      return;
    }
    case 201: {
      if (n < 32) return bad_media();
      // Steps over the reported source's SSRC at r + 8. The 32 octets checked are the 8-octet
      // header and one 24-octet block, so one block is printed whatever the count says.
      const UINT8* b = r + 12;
      ScrLog(tw(), " - RR SSRC=0x%08x rc=%d frag=%u pkt=%d", unsigned(ssrc), int(count), unsigned(b[0]),
           int(b[1] << 16 | b[2] << 8 | b[3]));
      ScrLog(tw(), " -    seq=0x%04x jitter=0x%08x lsr=0x%08x dlsr=0x%08x", unsigned(be32(b + 4)),
           unsigned(be32(b + 8)), unsigned(be32(b + 12)), unsigned(be32(b + 16)));
      return;
    }
    case 202: {
      if (n < 10) return bad_media();
      const unsigned item = r[8];
      // The stated length is one octet, at most 255, so text has room for the terminator. The log
      // line prints the stated length even when the packet holds less.
      const size_t ilen = std::min<size_t>(r[9], n - 10);
      char text[256];
      for (size_t i = 0; i < ilen; ++i) text[i] = (r[10 + i] >= 0x20 && r[10 + i] < 0x7F) ? char(r[10 + i]) : '.';
      text[ilen] = 0;
      if (item == 1)
        ScrLog(tw(), " - SDES SSRC=0x%08x sc=%d cname len=%d %s", unsigned(ssrc), int(count), int(r[9]), text);
      else
        ScrLog(tw(), " - SDES SSRC=0x%08x sc=%d %d len=%d %s", unsigned(ssrc), int(count), int(item), int(r[9]), text);
      return;
    }
    // Reached only behind an adaptation header, because the test for a bare report admits just
    // types 200 to 202.
    default: ScrLog(tw(), "Bad Report pkt - packet type: %d", int(type)); return;
  }
}

}  // namespace

void RPC_DispAvdtMsg(const BT_HDR* p_buf, BOOLEAN received) {
  if (!p_buf) return;
  BtDispLogLock lock;
  // Comes after the lock, as the trace word is shared by all calls.
  avdtp_trace_mask = kvl_trace_word(kAvdtTraceLayer, received ? 6 : 5);
  // The packet starts offset octets after the end of the BT_HDR structure, hence p_buf + 1.
  const UINT8* p = reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset;
  const size_t len = p_buf->len;
  const char* dir = received ? "RECV" : "SENT";
  switch (p_buf->layer_specific) {
    case 0: disp_avdt_control_pkt(p, dir, len); break;
    case 1: disp_avdt_media_pkt(p, dir, len); break;
    case 2: disp_avdt_report_pkt(p, dir, len); break;
    default:
      ScrLog(tw(), "AVDTP %s - unsupported packet (ls:%d)", dir, int(p_buf->layer_specific));
      dump(p, "unsupported packet", len);
      break;
  }
}
