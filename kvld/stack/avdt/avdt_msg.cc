// AVDTP signalling messages: configuration elements, command, response
// and reject parameters, fragmentation and reassembly.
#include "stack/avdt/avdt_msg.h"

#include <algorithm>
#include <cstring>

#include "stack/avdt/avdt_int.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_int.h"

namespace {

// Length bounds and error codes of received elements, by category.
constexpr std::array<uint8_t, AVDT_CAT_MAX_CUR + 1> avdt_msg_ie_len_min = {0, 0, 0, 3, 2, 1, 1, 2, 0};
// Both length tables and avdt_msg_ie_err are indexed by category, with slot 0 unused. Equal bounds
// mean a fixed length: category 3 must be exactly 3 bytes, and category 8 must be empty.
constexpr std::array<uint8_t, AVDT_CAT_MAX_CUR + 1> avdt_msg_ie_len_max = {0, 0, 0, 3, 255, 1, 7, 255, 0};
constexpr std::array<uint8_t, AVDT_CAT_MAX_CUR + 1> avdt_msg_ie_err = {
    0, AVDT_ERR_MEDIA_TRANS, AVDT_ERR_LENGTH, AVDT_ERR_RECOV_FMT, AVDT_ERR_CP_FMT,
    AVDT_ERR_ROHC_FMT, AVDT_ERR_MUX_FMT, AVDT_ERR_INVALID_IE, AVDT_ERR_INVALID_IE};

// The keep masks are applied to the services a peer reports in its capability and configuration
// responses. Codec and content protection have no bit in them, because the parser counts those in
// num_codec and num_protect.
constexpr uint16_t kGetcapKeep = AVDT_PSC_TRANS | AVDT_PSC_REPORT | AVDT_PSC_MUX;  // 0x46
constexpr uint16_t kAllcapKeep = AVDT_PSC_TRANS | AVDT_PSC_REPORT | AVDT_PSC_RECOV |
                                 AVDT_PSC_HDRCMP | AVDT_PSC_MUX | AVDT_PSC_DELAY_RPT;  // 0x16E
// Recovery and header compression are left out, so a SET CONFIGURATION that asks for either is
// refused.
constexpr uint16_t kSetcfgAllowed = AVDT_PSC_TRANS | AVDT_PSC_REPORT | AVDT_PSC_MUX |
                                    AVDT_PSC_DELAY_RPT;

// Packs the first byte of a packet: label in the high nibble, then two bits of packet type and two
// of message type. Label 5, packet type 1 and message type 2 give 0x50 | 0x04 | 0x02 = 0x56.
uint8_t hdr_byte(uint8_t label, uint8_t pkt_type, uint8_t msg_type) {
  return uint8_t(((label & 0x0F) << 4) | ((pkt_type & 3) << 2) | (msg_type & 3));
}

// The first category bit of mask that is not allowed, for the reject's
// error parameter.
uint8_t first_cat(uint16_t mask) {
  // The scan starts at the lowest category, so a mask of 0x28 (categories 3 and 5) yields 3.
  for (uint8_t c = 1; c <= AVDT_CAT_MAX_CUR; ++c)
    if (mask & (1u << c)) return c;
  return AVDT_CAT_CODEC;
}

}  // namespace

// Writes the elements in ascending order of need: reporting comes before multiplexing, whose
// length the receiver judges by the services already seen. Recovery and header compression get no
// element of their own.
void avdt_msg_bld_cfg(kvl::ByteWriter& w, const tAVDT_STREAM_CFG& cfg) {
  if (cfg.psc_mask & AVDT_PSC_TRANS) w.u8(AVDT_CAT_TRANS).u8(0);
  if (cfg.psc_mask & AVDT_PSC_REPORT) w.u8(AVDT_CAT_REPORT).u8(0);
  if (cfg.num_codec) {
    w.u8(AVDT_CAT_CODEC);
    w.bytes(cfg.codec_info.data(), size_t(cfg.codec_info[0]) + 1);
  }
  if (cfg.num_protect) {
    w.u8(AVDT_CAT_PROTECT);
    // Only the first element of protect_info is sent, whatever num_protect says. Its length is
    // clamped to the array, and the clamped value is also what goes into the length byte.
    size_t n = std::min<size_t>(size_t(cfg.protect_info[0]) + 1, AVDT_PROTECT_SIZE);
    w.u8(uint8_t(n - 1));
    w.bytes(cfg.protect_info.data() + 1, n - 1);
  }
  if (cfg.psc_mask & AVDT_PSC_MUX) {
    // One flag byte is followed by a TSID and TCID pair per multiplexed session: 1 + 2 bytes for
    // media alone, 5 with reporting, 7 with recovery. avdt_msg_prs_cfg applies the same rule. The
    // identifiers sit in the upper five bits of their bytes.
    uint8_t len = (cfg.psc_mask & AVDT_PSC_RECOV) ? 7 : (cfg.psc_mask & AVDT_PSC_REPORT) ? 5 : 3;
    w.u8(AVDT_CAT_MUX).u8(len).u8(cfg.mux_mask & 0x80 ? 0x80 : 0);
    w.u8(uint8_t(cfg.mux_tsid_media << 3)).u8(uint8_t(cfg.mux_tcid_media << 3));
    if (len >= 5) w.u8(uint8_t(cfg.mux_tsid_report << 3)).u8(uint8_t(cfg.mux_tcid_report << 3));
    if (len == 7) w.u8(uint8_t(cfg.mux_tsid_recov << 3)).u8(uint8_t(cfg.mux_tcid_recov << 3));
  }
  if (cfg.psc_mask & AVDT_PSC_DELAY_RPT) w.u8(AVDT_CAT_DELAY_RPT).u8(0);
}

// Parses elements until the data ends or one is in error. Returns 0 or an error code, with the
// last category read in cat_out for use as a reject parameter. cfg may be partly filled when an
// error is returned.
uint8_t avdt_msg_prs_cfg(tAVDT_STREAM_CFG* cfg, const uint8_t* data, size_t len,
                         uint8_t* cat_out, uint8_t sig) {
  uint8_t cat = 0;
  if (cat_out) *cat_out = 0;
  if (!cfg) return AVDT_ERR_BAD_STATE;
  // The counts and masks are cleared first because they are built up element by element, and cfg
  // may hold an earlier result.
  cfg->num_codec = 0;
  cfg->num_protect = 0;
  cfg->psc_mask = 0;
  cfg->mux_mask = 0;
  size_t protect_used = 0;
  kvl::ByteReader r(data, len);
  uint8_t err = 0;
  while (err == 0 && r.remaining() > 0) {
    // An element needs a category and a length byte, so a single byte left over is an error.
    if (r.remaining() < 2) {
      err = AVDT_ERR_PAYLOAD;
      break;
    }
    cat = r.u8();
    uint8_t elem_len = r.u8();
    if (cat < 1 || cat > AVDT_CAT_MAX_CUR) {
      // An unknown category is an error only in a request to configure a stream; in other messages
      // the element is skipped by its length.
      if (sig == AVDT_SIG_SETCONFIG || sig == AVDT_SIG_RECONFIG) {
        err = AVDT_ERR_CATEGORY;
        break;
      }
      if (!r.skip(elem_len)) break;  // the element runs past the message
      continue;
    }
    if (elem_len < avdt_msg_ie_len_min[cat] || elem_len > avdt_msg_ie_len_max[cat]) {
      err = avdt_msg_ie_err[cat];
      break;
    }
    // The length bounds are tested before the content is taken, so the fixed indexes used in the
    // cases below lie within c.
    std::span<const uint8_t> c = r.take(elem_len);
    if (!r.ok()) {
      err = AVDT_ERR_LENGTH;  // the element runs past the message
      break;
    }
    cfg->psc_mask |= uint16_t(1u << cat);
    switch (cat) {
      case AVDT_CAT_RECOV:
        cfg->recov_type = c[0];
        cfg->recov_mwin = c[1];
        cfg->recov_mnmp = c[2];
        if (c[0] != 1)
          err = AVDT_ERR_RECOV_TYPE;
        else if (c[1] < 1 || c[1] > 24 || c[2] < 1 || c[2] > 24)
          err = AVDT_ERR_RECOV_FMT;
        break;
      case AVDT_CAT_PROTECT:
        // Content protection is tracked by num_protect instead. Clearing the bit also keeps it
        // from counting as a disallowed service in prs_cfg_checked.
        cfg->psc_mask &= uint16_t(~(1u << cat));
        // Elements are packed one after another, each with its length byte in front. One of n
        // bytes needs n + 1, hence the limit of AVDT_PROTECT_SIZE - 1; an element that does not
        // fit is dropped without an error.
        if (protect_used + elem_len <= AVDT_PROTECT_SIZE - 1) {
          cfg->protect_info[protect_used] = elem_len;
          std::copy(c.begin(), c.end(), cfg->protect_info.begin() + long(protect_used) + 1);
          protect_used += size_t(elem_len) + 1;
          cfg->num_protect++;
        }
        break;
      case AVDT_CAT_HDRCMP:
        cfg->hdrcmp_mask = c[0];
        break;
      case AVDT_CAT_MUX: {
        // The expected length depends on the bits gathered so far, so reporting and recovery count
        // only if their elements came before this one.
        bool recov = cfg->psc_mask & AVDT_PSC_RECOV, report = cfg->psc_mask & AVDT_PSC_REPORT;
        uint8_t want = recov ? 7 : report ? 5 : 3;
        if (elem_len != want) {
          err = AVDT_ERR_MUX_FMT;
          break;
        }
        cfg->mux_mask = c[0] & 0x80;
        uint8_t* ids[] = {&cfg->mux_tsid_media,  &cfg->mux_tcid_media, &cfg->mux_tsid_report,
                          &cfg->mux_tcid_report, &cfg->mux_tsid_recov, &cfg->mux_tcid_recov};
        // c[0] is the flag byte, so c[1] goes to ids[0]. A 5-byte element fills the media and
        // reporting pairs and leaves the recovery pair untouched.
        for (size_t i = 1; i < c.size(); ++i) *ids[i - 1] = c[i] >> 3;
        break;
      }
      case AVDT_CAT_CODEC:
        // As with protection, the codec is tracked by its count and not by a service bit. A later
        // codec element replaces the content of an earlier one while num_codec keeps rising.
        cfg->psc_mask &= uint16_t(~(1u << cat));
        cfg->num_codec++;
        cfg->codec_info.fill(0);
        cfg->codec_info[0] = elem_len;
        std::copy(c.begin(), c.end(), cfg->codec_info.begin() + 1);
        break;
      default:
        break;  // media transport, reporting, delay reporting: no content
    }
  }
  if (cat_out) *cat_out = cat;
  return err;
}

// ---- commands, responses and rejects ----

void avdt_msg_bld_cmd(kvl::ByteWriter& w, uint8_t sig, const tAVDT_SIG_MSG& m) {
  switch (sig) {
    case AVDT_SIG_DISCOVER:
      break;
    case AVDT_SIG_SETCONFIG:
      // A SEID travels in the upper six bits of its byte, so SEID 5 is sent as 0x14. The
      // acceptor's stream comes first, then the initiator's own.
      w.u8(uint8_t(m.hdr.seid << 2)).u8(uint8_t(m.int_seid << 2));
      if (m.p_cfg) avdt_msg_bld_cfg(w, *m.p_cfg);
      break;
    case AVDT_SIG_RECONFIG:
      w.u8(uint8_t(m.hdr.seid << 2));
      if (m.p_cfg) {
        tAVDT_STREAM_CFG c = *m.p_cfg;
        // With the service mask cleared on a copy, avdt_msg_bld_cfg writes just the codec and
        // content protection. The caller's configuration stays as it was.
        c.psc_mask = 0;
        avdt_msg_bld_cfg(w, c);
      }
      break;
    case AVDT_SIG_START:
    case AVDT_SIG_SUSPEND:
      for (uint8_t i = 0; i < m.num_seps && i < AVDT_NUM_SEPS; ++i)
        w.u8(uint8_t(m.seid_list[i] << 2));
      break;
    case AVDT_SIG_SECURITY:
      w.u8(uint8_t(m.hdr.seid << 2));
      if (m.p_data) w.bytes(m.p_data, m.data_len);
      break;
    case AVDT_SIG_DELAY_RPT:
      w.u8(uint8_t(m.hdr.seid << 2)).u16be(m.delay);
      break;
    default:  // one SEID
      w.u8(uint8_t(m.hdr.seid << 2));
      break;
  }
}

void avdt_msg_bld_rsp(kvl::ByteWriter& w, uint8_t sig, const tAVDT_SIG_MSG& m) {
  switch (sig) {
    case AVDT_SIG_DISCOVER:
      for (uint8_t i = 0; m.p_sep_info && i < m.num_seps; ++i) {
        const tAVDT_SEP_ENTRY& e = m.p_sep_info[i];
        // For SEID 5 in use, the first byte is 0x14 | 0x02 = 0x16; media type 0 with tsep 1 makes
        // the second 0x08.
        w.u8(uint8_t((e.seid << 2) | ((e.in_use & 1) << 1)));
        w.u8(uint8_t((e.media_type << 4) | ((e.tsep & 1) << 3)));
      }
      break;
    case AVDT_SIG_GETCAP:
      if (m.p_cfg) {
        tAVDT_STREAM_CFG c = *m.p_cfg;
        // Delay reporting is removed from a GET CAPABILITIES answer but kept for GET ALL
        // CAPABILITIES and GET CONFIGURATION. The copy keeps the stream's own configuration
        // intact.
        c.psc_mask &= uint16_t(~AVDT_PSC_DELAY_RPT);
        avdt_msg_bld_cfg(w, c);
      }
      break;
    case AVDT_SIG_GET_ALLCAP:
    case AVDT_SIG_GETCONFIG:
      if (m.p_cfg) avdt_msg_bld_cfg(w, *m.p_cfg);
      break;
    case AVDT_SIG_SECURITY:
      if (m.p_data) w.bytes(m.p_data, m.data_len);
      break;
    default:
      break;
  }
}

// The parameter in front of the error code depends on the signal: a category for the configuration
// commands, a shifted SEID for START and SUSPEND, and nothing for the others. avdt_msg_prs_rej
// reads the same three layouts.
void avdt_msg_bld_rej(kvl::ByteWriter& w, uint8_t sig, const tAVDT_SIG_MSG& m) {
  if (sig == AVDT_SIG_SETCONFIG || sig == AVDT_SIG_RECONFIG)
    w.u8(m.hdr.err_param);
  else if (sig == AVDT_SIG_START || sig == AVDT_SIG_SUSPEND)
    w.u8(uint8_t(m.hdr.err_param << 2));
  w.u8(m.hdr.err_code);
}

namespace {

using tPRS_CMD = uint8_t (*)(tAVDT_SIG_MSG*, const uint8_t*, size_t, const tAVDT_SEID_CHECK&);

uint8_t avdt_msg_prs_none(tAVDT_SIG_MSG*, const uint8_t*, size_t, const tAVDT_SEID_CHECK&) {
  return 0;
}

// The elements of a SET CONFIGURATION or RECONFIGURE: a category outside
// allowed, or no codec, is refused with 0x1A naming the category.
uint8_t prs_cfg_checked(tAVDT_SIG_MSG* m, const uint8_t* p, size_t len, uint8_t sig,
                        uint16_t allowed) {
  uint8_t cat = 0;
  uint8_t err = avdt_msg_prs_cfg(m->p_cfg, p, len, &cat, sig);
  // Stored before the error is tested, so a reject of a malformed element also names the category
  // at which parsing stopped.
  m->hdr.err_param = cat;
  if (err) return err;
  // A null p_cfg does not get this far, because avdt_msg_prs_cfg has already returned
  // AVDT_ERR_BAD_STATE for it.
  if (uint16_t extra = m->p_cfg->psc_mask & uint16_t(~allowed)) {
    m->hdr.err_param = first_cat(extra);
    return AVDT_ERR_INVALID_CAP;
  }
  if (m->p_cfg->num_codec == 0) {
    m->hdr.err_param = AVDT_CAT_CODEC;
    return AVDT_ERR_INVALID_CAP;
  }
  return 0;
}

uint8_t avdt_msg_prs_single(tAVDT_SIG_MSG* m, const uint8_t* p, size_t len,
                            const tAVDT_SEID_CHECK& known) {
  if (len != 1) return AVDT_ERR_LENGTH;
  m->hdr.seid = p[0] >> 2;
  return known(m->hdr.seid) ? 0 : AVDT_ERR_SEID;
}

// Takes one SEID per byte and stops at the first unknown one, which becomes the reject's
// parameter. Entries before it are already in seid_list, so the list counts only when 0 is
// returned.
uint8_t avdt_msg_prs_multi(tAVDT_SIG_MSG* m, const uint8_t* p, size_t len,
                           const tAVDT_SEID_CHECK& known) {
  if (len < 1 || len > AVDT_NUM_SEPS) return AVDT_ERR_LENGTH;
  m->num_seps = 0;
  for (size_t i = 0; i < len; ++i) {
    uint8_t seid = p[i] >> 2;
    if (!known(seid)) {
      m->hdr.err_param = seid;
      return AVDT_ERR_SEID;
    }
    m->seid_list[i] = seid;
    m->num_seps++;
  }
  return 0;
}

uint8_t avdt_msg_prs_setconfig_cmd(tAVDT_SIG_MSG* m, const uint8_t* p, size_t len,
                                   const tAVDT_SEID_CHECK& known) {
  if (len < 2) return AVDT_ERR_LENGTH;
  m->hdr.seid = p[0] >> 2;
  m->int_seid = p[1] >> 2;
  // The peer's own SEID must lie in 1 to 62, while the SEID it addresses must be one of our
  // streams.
  if (m->int_seid < 1 || m->int_seid > 62 || !known(m->hdr.seid)) return AVDT_ERR_SEID;
  return prs_cfg_checked(m, p + 2, len - 2, AVDT_SIG_SETCONFIG, kSetcfgAllowed);
}

uint8_t avdt_msg_prs_reconfig_cmd(tAVDT_SIG_MSG* m, const uint8_t* p, size_t len,
                                  const tAVDT_SEID_CHECK& known) {
  if (len < 1) return AVDT_ERR_LENGTH;
  m->hdr.seid = p[0] >> 2;
  if (!known(m->hdr.seid)) return AVDT_ERR_SEID;
  // No service bit is allowed here, so RECONFIGURE may carry only codec and content protection
  // elements, and must carry a codec.
  return prs_cfg_checked(m, p + 1, len - 1, AVDT_SIG_RECONFIG, 0);
}

uint8_t avdt_msg_prs_security_cmd(tAVDT_SIG_MSG* m, const uint8_t* p, size_t len,
                                  const tAVDT_SEID_CHECK& known) {
  if (len < 1) return AVDT_ERR_LENGTH;
  m->hdr.seid = p[0] >> 2;
  if (!known(m->hdr.seid)) return AVDT_ERR_SEID;
  // The data is not copied: p_data points into the received message and lasts only as long as it
  // does.
  m->p_data = p + 1;
  m->data_len = uint16_t(len - 1);
  return 0;
}

uint8_t avdt_msg_prs_delay_rpt(tAVDT_SIG_MSG* m, const uint8_t* p, size_t len,
                               const tAVDT_SEID_CHECK& known) {
  if (len != 3) return AVDT_ERR_LENGTH;
  kvl::ByteReader r(p, len);
  m->hdr.seid = r.u8() >> 2;
  if (!known(m->hdr.seid)) return AVDT_ERR_SEID;
  m->delay = r.u16be();
  return 0;
}

// The order is that of the signal ids, starting at 1. avdt_msg_prs_cmd indexes it with sig - 1
// after checking the range.
constexpr std::array<tPRS_CMD, AVDT_SIG_MAX> avdt_msg_prs_cmd_tbl = {
    avdt_msg_prs_none,          // DISCOVER
    avdt_msg_prs_single,        // GET_CAPABILITIES
    avdt_msg_prs_setconfig_cmd, // SET_CONFIGURATION
    avdt_msg_prs_single,        // GET_CONFIGURATION
    avdt_msg_prs_reconfig_cmd,  // RECONFIGURE
    avdt_msg_prs_single,        // OPEN
    avdt_msg_prs_multi,         // START
    avdt_msg_prs_single,        // CLOSE
    avdt_msg_prs_multi,         // SUSPEND
    avdt_msg_prs_single,        // ABORT
    avdt_msg_prs_security_cmd,  // SECURITY_CONTROL
    avdt_msg_prs_single,        // GET_ALL_CAPABILITIES
    avdt_msg_prs_delay_rpt,     // DELAYREPORT
};

}  // namespace

uint8_t avdt_msg_prs_cmd(uint8_t sig, tAVDT_SIG_MSG* msg, const uint8_t* p, size_t len,
                         const tAVDT_SEID_CHECK& known) {
  if (sig < 1 || sig > AVDT_SIG_MAX || !msg) return AVDT_ERR_NSC;
  return avdt_msg_prs_cmd_tbl[sig - 1](msg, p, len, known);
}

uint8_t avdt_msg_prs_rsp(uint8_t sig, tAVDT_SIG_MSG* m, const uint8_t* p, size_t len) {
  switch (sig) {
    case AVDT_SIG_DISCOVER: {
      // num_seps is both input and output: the room in p_sep_info on entry, the number of entries
      // filled on return. Entries beyond the room are ignored, as is an odd trailing byte.
      uint8_t cap = m->num_seps;
      m->num_seps = 0;
      kvl::ByteReader r(p, len);
      while (r.remaining() >= 2 && m->num_seps < cap && m->p_sep_info) {
        uint8_t b0 = r.u8(), b1 = r.u8();
        tAVDT_SEP_ENTRY& e = m->p_sep_info[m->num_seps++];
        e.seid = b0 >> 2;
        e.in_use = (b0 >> 1) & 1;
        e.media_type = b1 >> 4;
        e.tsep = (b1 >> 3) & 1;
      }
      return 0;
    }
    case AVDT_SIG_GETCAP:
    case AVDT_SIG_GET_ALLCAP:
    case AVDT_SIG_GETCONFIG: {
      uint8_t cat = 0;
      uint8_t err = avdt_msg_prs_cfg(m->p_cfg, p, len, &cat, sig);
      // Services that do not belong in the answer are dropped. A GET CAPABILITIES answer with mask
      // 0x106 becomes 0x06, losing delay reporting, while the other two keep it.
      if (err == 0) m->p_cfg->psc_mask &= sig == AVDT_SIG_GETCAP ? kGetcapKeep : kAllcapKeep;
      return err;
    }
    case AVDT_SIG_SECURITY:
      m->p_data = p;
      m->data_len = uint16_t(len);
      return 0;
    default:
      return 0;
  }
}

void avdt_msg_prs_rej(uint8_t sig, tAVDT_SIG_MSG* m, const uint8_t* p, size_t len) {
  kvl::ByteReader r(p, len);
  if (sig == AVDT_SIG_SETCONFIG || sig == AVDT_SIG_RECONFIG)
    m->hdr.err_param = r.u8();
  else if (sig == AVDT_SIG_START || sig == AVDT_SIG_SUSPEND)
    m->hdr.err_param = r.u8() >> 2;
  m->hdr.err_code = r.u8();
}

// ---- fragmentation and reassembly ----

tAVDT_PKT_CUT avdt_msg_cut(uint8_t label, uint8_t msg_type, uint8_t sig, size_t total, size_t sent,
                           uint16_t mtu) {
  // Works out one packet from the total parameter length and the bytes already sent, keeping no
  // state, so the same arguments give the same cut. mtu must be at least 4, so that a start
  // packet, with its 3 header bytes, still carries something.
  tAVDT_PKT_CUT c;
  const size_t M = mtu;
  if (sent == 0 && total + 2 <= M) {
    c.hdr = {hdr_byte(label, AVDT_PKT_TYPE_SINGLE, msg_type), uint8_t(sig & 0x3F), 0};
    c.hdr_len = 2;
    c.n = total;
    c.last = true;
  } else if (sent == 0) {
    // Counts the continue packets for the start header. With 120 bytes and an mtu of 48, start
    // takes 45 and leaves 75; one continue takes 47 and the end takes 28, so the header says 3
    // packets.
    size_t rest = total - (M - 3), ncont = 0;
    while (rest >= M) {
      rest -= M - 1;
      ++ncont;
    }
    c.hdr = {hdr_byte(label, AVDT_PKT_TYPE_START, msg_type), uint8_t(ncont + 2), uint8_t(sig & 0x3F)};
    c.hdr_len = 3;
    c.n = M - 3;
  } else if (total - sent >= M) {
    // A continue packet is used while the rest does not fit behind a one-byte header. Exactly M
    // bytes left become M - 1 here and 1 in the end packet, so an end packet is not empty.
    c.hdr = {hdr_byte(label, AVDT_PKT_TYPE_CONT, msg_type), 0, 0};
    c.hdr_len = 1;
    c.n = M - 1;
  } else {
    c.hdr = {hdr_byte(label, AVDT_PKT_TYPE_END, msg_type), 0, 0};
    c.hdr_len = 1;
    c.n = total - sent;
    c.last = true;
  }
  return c;
}

std::vector<std::vector<uint8_t>> avdt_msg_fragment(uint8_t label, uint8_t msg_type,
                                                    uint8_t sig,
                                                    std::span<const uint8_t> params,
                                                    uint16_t mtu) {
  std::vector<std::vector<uint8_t>> out;
  if (mtu < 4) return out;  // no packet can carry anything
  // Empty parameters still yield one packet, a bare two-byte header. The loop ends because each
  // unfinished cut carries at least one byte.
  for (size_t sent = 0;;) {
    tAVDT_PKT_CUT c = avdt_msg_cut(label, msg_type, sig, params.size(), sent, mtu);
    std::vector<uint8_t> pkt(c.hdr.begin(), c.hdr.begin() + c.hdr_len);
    pkt.insert(pkt.end(), params.begin() + long(sent), params.begin() + long(sent + c.n));
    out.push_back(std::move(pkt));
    sent += c.n;
    if (c.last) return out;
  }
}

// Returns a whole message once its last packet arrives, and nullopt for one that is unfinished or
// dropped. msg_ holds the partial message between calls, so one object must serve one channel's
// packets in order.
std::optional<std::vector<uint8_t>> tAVDT_ASMBL::add(std::span<const uint8_t> pkt) {
  if (pkt.empty()) {
    AVDT_TRACE_WARNING("Bad length during reassembly");
    return std::nullopt;
  }
  uint8_t type = (pkt[0] >> 2) & 3;
  if (pkt.size() < avdt_msg_pkt_type_len[type]) {
    AVDT_TRACE_WARNING("Bad length during reassembly");
    return std::nullopt;
  }
  switch (type) {
    case AVDT_PKT_TYPE_SINGLE:
      if (msg_) AVDT_TRACE_WARNING("Got single during reassembly");
      // A single packet abandons whatever was being reassembled, and a start packet replaces it.
      msg_.reset();
      return std::vector<uint8_t>(pkt.begin(), pkt.end());
    case AVDT_PKT_TYPE_START: {
      // The header takes the place of the number of packets, so the whole
      // message reads like a single packet.
      if (msg_) AVDT_TRACE_WARNING("Got start during reassembly");
      // Clearing the packet type turns 0x56 into 0x52, and the copy resumes at the signal id in
      // byte 2. The announced packet count is not kept: an end packet is what completes the
      // message.
      std::vector<uint8_t> m{uint8_t(pkt[0] & ~0x0C)};
      m.insert(m.end(), pkt.begin() + 2, pkt.end());
      msg_ = std::move(m);
      return std::nullopt;
    }
    default: {
      if (!msg_) {
        AVDT_TRACE_WARNING("Pkt type=%d out of order", type);
        return std::nullopt;
      }
      // An oversized message is dropped as a whole. With msg_ empty, its remaining packets are
      // refused as out of order until a new start arrives.
      if (msg_->size() + pkt.size() - 1 > AVDT_MSG_MAX) {
        msg_.reset();
        return std::nullopt;
      }
      msg_->insert(msg_->end(), pkt.begin() + 1, pkt.end());
      if (type == AVDT_PKT_TYPE_CONT) return std::nullopt;
      std::optional<std::vector<uint8_t>> done = std::move(msg_);
      // Moving from an optional leaves it engaged, so without the reset the next continue packet
      // would be added to an emptied message.
      msg_.reset();
      return done;
    }
  }
}

// params refers to the caller's bytes, so the view must not outlive msg.
std::optional<tAVDT_MSG_VIEW> avdt_msg_view(std::span<const uint8_t> msg) {
  if (msg.size() < 2) return std::nullopt;
  tAVDT_MSG_VIEW v;
  v.label = msg[0] >> 4;
  v.msg_type = msg[0] & 3;
  v.sig = msg[1] & 0x3F;
  v.params = msg.subspan(2);
  return v;
}

// ---- the messages of a signalling channel ----

namespace {
// Marks table entries meant for the signalling channel's state machine; unmarked ones go to a
// stream. avdt_msg_ind tests the bit and strips it before raising the event.
constexpr uint8_t C = AVDT_CCB_MKR;
}  // namespace

// Signal-to-event tables, indexed by signal id minus 1.
const std::array<uint8_t, AVDT_SIG_MAX> avdt_msg_cmd_2_evt = {
    C | AVDT_CCB_MSG_DISCOVER_CMD_EVT, C | AVDT_CCB_MSG_GETCAP_CMD_EVT, AVDT_SCB_MSG_SETCONFIG_CMD_EVT,
    AVDT_SCB_MSG_GETCONFIG_CMD_EVT,    AVDT_SCB_MSG_RECONFIG_CMD_EVT,   AVDT_SCB_MSG_OPEN_CMD_EVT,
    C | AVDT_CCB_MSG_START_CMD_EVT,    AVDT_SCB_MSG_CLOSE_CMD_EVT,      C | AVDT_CCB_MSG_SUSPEND_CMD_EVT,
    AVDT_SCB_MSG_ABORT_CMD_EVT,        AVDT_SCB_MSG_SECURITY_CMD_EVT,   C | AVDT_CCB_MSG_GETCAP_CMD_EVT,
    AVDT_SCB_MSG_DELAY_RPT_CMD_EVT};
// GET ALL CAPABILITIES shares the events of GET CAPABILITIES, here and in the other two tables.
const std::array<uint8_t, AVDT_SIG_MAX> avdt_msg_rsp_2_evt = {
    C | AVDT_CCB_MSG_DISCOVER_RSP_EVT, C | AVDT_CCB_MSG_GETCAP_RSP_EVT, AVDT_SCB_MSG_SETCONFIG_RSP_EVT,
    AVDT_SCB_MSG_GETCONFIG_RSP_EVT,    AVDT_SCB_MSG_RECONFIG_RSP_EVT,   AVDT_SCB_MSG_OPEN_RSP_EVT,
    C | AVDT_CCB_MSG_START_RSP_EVT,    AVDT_SCB_MSG_CLOSE_RSP_EVT,      C | AVDT_CCB_MSG_SUSPEND_RSP_EVT,
    AVDT_SCB_MSG_ABORT_RSP_EVT,        AVDT_SCB_MSG_SECURITY_RSP_EVT,   C | AVDT_CCB_MSG_GETCAP_RSP_EVT,
    AVDT_SCB_MSG_DELAY_RPT_RSP_EVT};
// Most rejects raise the same event as a response, so the handler has to look at hdr.err_code; SET
// CONFIGURATION and OPEN have events of their own. The final 0 means a rejected delay report
// raises no stream event.
const std::array<uint8_t, AVDT_SIG_MAX> avdt_msg_rej_2_evt = {
    C | AVDT_CCB_MSG_DISCOVER_RSP_EVT, C | AVDT_CCB_MSG_GETCAP_RSP_EVT, AVDT_SCB_MSG_SETCONFIG_REJ_EVT,
    AVDT_SCB_MSG_GETCONFIG_RSP_EVT,    AVDT_SCB_MSG_RECONFIG_RSP_EVT,   AVDT_SCB_MSG_OPEN_REJ_EVT,
    C | AVDT_CCB_MSG_START_RSP_EVT,    AVDT_SCB_MSG_CLOSE_RSP_EVT,      C | AVDT_CCB_MSG_SUSPEND_RSP_EVT,
    AVDT_SCB_MSG_ABORT_RSP_EVT,        AVDT_SCB_MSG_SECURITY_RSP_EVT,   C | AVDT_CCB_MSG_GETCAP_RSP_EVT,
    0};

namespace {

// The first byte behind the BT_HDR, ahead of p->offset. avdt_msg_send_cmd keeps the local stream
// handles there.
uint8_t* buf_base(BT_HDR* p) { return reinterpret_cast<uint8_t*>(p + 1); }
const uint8_t* buf_base(const BT_HDR* p) { return reinterpret_cast<const uint8_t*>(p + 1); }

// A pool-2 message buffer with the parameters built at AVDT_MSG_OFFSET;
// null without a buffer or when the parameters do not fit.
template <typename Build>
BT_HDR* avdt_msg_bld(uint8_t sig, uint8_t label, uint8_t msg_type, Build build) {
  auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_2));
  if (!p) return nullptr;
  p->offset = AVDT_MSG_OFFSET;
  size_t size = GKI_get_buf_size(p);
  // The writer gets what is left of the pool buffer after the header and the reserved offset, or
  // nothing if the buffer is smaller than that.
  kvl::ByteWriter w(bt_hdr_data(p), size > BT_HDR_SIZE + AVDT_MSG_OFFSET ? size - BT_HDR_SIZE - AVDT_MSG_OFFSET : 0);
  build(w);
  if (!w.ok()) {
    GKI_freebuf(p);
    return nullptr;
  }
  p->len = UINT16(w.size());
  // The signal, label and message type travel in the buffer's header fields, not in its data,
  // because avdt_msg_send builds a packet header for each fragment. Label 5 with type 2 is stored
  // as 0x52.
  p->event = sig;
  p->layer_specific = UINT16(((label & 0x0F) << 4) | (msg_type & 3));
  return p;
}

void avdt_msg_queue_rsp(tAVDT_SIG_BLOCK* p_ccb, BT_HDR* p) {
  if (!p) return;  // no buffer: nothing is sent
  GKI_enqueue(&p_ccb->rsp_q, p);
  avdt_ccb_event(p_ccb, AVDT_CCB_SENDMSG_EVT, nullptr);
}

}  // namespace

// Reads back the handles stored by avdt_msg_send_cmd: a count byte, then one byte per handle.
// p_hdls needs room for AVDT_NUM_SEPS entries.
uint8_t avdt_msg_cmd_hdls(const BT_HDR* p_cmd, uint8_t* p_hdls) {
  if (!p_cmd) return 0;
  const uint8_t* base = buf_base(p_cmd);
  uint8_t n = std::min<uint8_t>(base[0], AVDT_NUM_SEPS);
  for (uint8_t i = 0; i < n; ++i) p_hdls[i] = base[1 + i];
  return n;
}

BT_HDR* avdt_msg_copy(const BT_HDR* p_buf) {
  auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_2));
  if (!p) return nullptr;
  // The copy runs from the BT_HDR through the end of the data and includes the bytes before
  // offset, so the stored stream handles go along with it.
  size_t n = BT_HDR_SIZE + size_t(p_buf->offset) + p_buf->len;
  if (n > GKI_get_buf_size(p)) {
    GKI_freebuf(p);
    return nullptr;
  }
  std::memcpy(p, p_buf, n);
  return p;
}

void avdt_msg_send_cmd(tAVDT_SIG_BLOCK* p_ccb, const uint8_t* p_hdls, uint8_t num_hdls, uint8_t sig_id,
                       const tAVDT_SIG_MSG& params) {
  BT_HDR* p = avdt_msg_bld(sig_id, p_ccb->label, AVDT_MSG_TYPE_CMD,
                           [&](kvl::ByteWriter& w) { avdt_msg_bld_cmd(w, sig_id, params); });
  if (!p) {
    AVDT_TRACE_ERROR("avdt_msg_send_cmd out of buffer!!");
    return;
  }
  // The local streams the answer goes to, kept in front of the parameters.
  uint8_t* base = buf_base(p);
  num_hdls = std::min<uint8_t>(num_hdls, AVDT_NUM_SEPS);
  base[0] = num_hdls;
  for (uint8_t i = 0; i < num_hdls; ++i) base[1 + i] = p_hdls[i];
  // The label advances only once a command has been built, and wraps from 15 to 0. Responses are
  // matched against the label kept in the command's buffer.
  p_ccb->label = (p_ccb->label + 1) & 0x0F;
  GKI_enqueue(&p_ccb->cmd_q, p);
  avdt_ccb_event(p_ccb, AVDT_CCB_SENDMSG_EVT, nullptr);
}

void avdt_msg_send_rsp(tAVDT_SIG_BLOCK* p_ccb, uint8_t sig_id, const tAVDT_SIG_MSG& params) {
  // The label comes from params and not from p_ccb->label: an answer must repeat the label of the
  // command it belongs to.
  avdt_msg_queue_rsp(p_ccb, avdt_msg_bld(sig_id, params.hdr.label, AVDT_MSG_TYPE_RSP, [&](kvl::ByteWriter& w) {
                       avdt_msg_bld_rsp(w, sig_id, params);
                     }));
}

void avdt_msg_send_rej(tAVDT_SIG_BLOCK* p_ccb, uint8_t sig_id, const tAVDT_SIG_MSG& params) {
  avdt_msg_queue_rsp(p_ccb, avdt_msg_bld(sig_id, params.hdr.label, AVDT_MSG_TYPE_REJ, [&](kvl::ByteWriter& w) {
                       avdt_msg_bld_rej(w, sig_id, params);
                     }));
}

void avdt_msg_send_grej(tAVDT_SIG_BLOCK* p_ccb, uint8_t sig_id, const tAVDT_SIG_MSG& params) {
  // A general reject has no parameters, so just the two header bytes are sent.
  avdt_msg_queue_rsp(p_ccb, avdt_msg_bld(sig_id, params.hdr.label, AVDT_MSG_TYPE_GRJ, [](kvl::ByteWriter&) {}));
}

// Returns true while part of the message is still to be sent, and false when it is finished or
// there was none. A null p_msg resumes p_curr_msg. A new message overwrites that pointer, so pass
// one only when nothing is in progress.
bool avdt_msg_send(tAVDT_SIG_BLOCK* p_ccb, BT_HDR* p_msg) {
  if (p_msg)
    p_ccb->p_curr_msg = p_msg;
  else
    p_msg = p_ccb->p_curr_msg;
  if (!p_msg) return false;
  const tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_type(AVDT_CHAN_SIG, p_ccb, nullptr);
  // The floor of 4 protects the subtractions in avdt_msg_cut, which would wrap for a smaller peer
  // MTU.
  uint16_t mtu = std::max<uint16_t>(p_tbl ? p_tbl->peer_mtu : L2CAP_DEFAULT_MTU, 4);
  const uint8_t label = uint8_t(p_msg->layer_specific >> 4), msg_type = p_msg->layer_specific & 3;
  const uint8_t sig = uint8_t(p_msg->event);
  for (;;) {
    if (p_ccb->cong) return true;  // the rest goes when the channel drains
    // Progress is kept in the buffer itself: each fragment moves offset forward and shrinks len.
    // After 45 of 120 bytes, sent is 45 and len is 75, so the total still comes to 120.
    const size_t sent = size_t(p_msg->offset) - AVDT_MSG_OFFSET;
    const tAVDT_PKT_CUT c = avdt_msg_cut(label, msg_type, sig, sent + p_msg->len, sent, mtu);
    BT_HDR* p_pkt = p_msg;
    if (c.last) {
      // The last (or only) packet is the message's own buffer.
      p_msg->offset = UINT16(p_msg->offset - c.hdr_len);
      p_msg->len = UINT16(p_msg->len + c.hdr_len);
      // The header lands directly before the remaining data. In an end packet it overwrites a
      // parameter byte that an earlier fragment has already carried.
      std::copy(c.hdr.begin(), c.hdr.begin() + c.hdr_len, bt_hdr_data(p_msg));
      p_ccb->p_curr_msg = nullptr;
    } else {
      p_pkt = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_2));
      // offset and len have not moved yet, so a later call cuts this same fragment again.
      if (!p_pkt) return true;
      p_pkt->offset = L2CAP_MIN_OFFSET;
      p_pkt->len = UINT16(c.hdr_len + c.n);
      p_pkt->event = sig;
      p_pkt->layer_specific = 0;
      uint8_t* d = bt_hdr_data(p_pkt);
      std::copy(c.hdr.begin(), c.hdr.begin() + c.hdr_len, d);
      std::memcpy(d + c.hdr_len, bt_hdr_data(p_msg), c.n);
      p_msg->offset = UINT16(p_msg->offset + c.n);
      p_msg->len = UINT16(p_msg->len - c.n);
    }
    AVDT_TRACE_DEBUG("avdt_msg_send label:%d, msg:%d, sig:%d", label, msg_type, sig);
    // Congestion does not undo this write. It stops the loop before the next fragment or, after
    // the last one, holds back the next message.
    if (avdt_ad_write_req(AVDT_CHAN_SIG, p_ccb, nullptr, p_pkt) == L2CAP_DW_CONGESTED) p_ccb->cong = true;
    if (!c.last) continue;
    // Only commands expect an answer. DISCOVER, GET CAPABILITIES and SECURITY CONTROL get the
    // response timer, and the rest get the retransmission timer. A zero ret_tout puts every
    // command on the response timer; otherwise a delay report runs without one.
    if (msg_type == AVDT_MSG_TYPE_CMD) {
      // The command is supervised from its last packet on.
      if (sig == AVDT_SIG_DISCOVER || sig == AVDT_SIG_GETCAP || sig == AVDT_SIG_SECURITY ||
          avdt_cb.rcb.ret_tout == 0)
        btu_start_timer(&p_ccb->timer_entry, BTU_TTYPE_AVDT_CCB_RSP, avdt_cb.rcb.sig_tout);
      else if (sig != AVDT_SIG_DELAY_RPT)
        btu_start_timer(&p_ccb->timer_entry, BTU_TTYPE_AVDT_CCB_RET, avdt_cb.rcb.ret_tout);
    }
    return false;
  }
}

void avdt_msg_ind(tAVDT_SIG_BLOCK* p_ccb, BT_HDR* p_buf) {
  std::optional<std::vector<uint8_t>> whole = p_ccb->p_rx_msg.add({bt_hdr_data(p_buf), p_buf->len});
  // The reassembler has copied the bytes it needs, so the buffer is released before any of the
  // early returns.
  GKI_freebuf(p_buf);
  if (!whole || whole->size() < 2) return;
  const std::vector<uint8_t>& m = *whole;
  const uint8_t label = m[0] >> 4, msg_type = m[0] & 3;
  if (msg_type == AVDT_MSG_TYPE_GRJ) {
    AVDT_TRACE_WARNING("Dropping msg msg_type=%d", msg_type);
    return;
  }
  tAVDT_SCB_EVT ev;
  tAVDT_SIG_MSG& msg = ev.msg;
  msg.hdr.label = label;
  msg.hdr.ccb_idx = avdt_ccb_to_idx(p_ccb);
  std::span<const uint8_t> params = std::span<const uint8_t>(m).subspan(2);
  uint8_t sig = m[1] & 0x3F;
  if (msg_type == AVDT_MSG_TYPE_REJ && m.size() == 2) {
    // A reject without its error code: of the command in progress.
    if (!p_ccb->p_curr_cmd) {
      AVDT_TRACE_WARNING("Cmd not found for rsp sig=%d label=%d", sig, label);
      return;
    }
    // The packet's own signal id is replaced by that of the command in progress. The label must
    // still match below.
    sig = uint8_t(p_ccb->p_curr_cmd->event);
    msg.hdr.err_code = AVDT_ERR_NSC;
  } else if (sig < 1 || sig > AVDT_SIG_MAX) {
    AVDT_TRACE_WARNING("Dropping msg sig=%d msg_type:%d", sig, msg_type);
    // Only a command gets a general reject; an answer with an unknown signal is dropped in
    // silence.
    if (msg_type == AVDT_MSG_TYPE_CMD) avdt_msg_send_grej(p_ccb, sig, msg);
    return;
  }
  msg.hdr.sig_id = sig;
  uint8_t evt = 0, scb_hdl = 0;
  if (msg_type == AVDT_MSG_TYPE_CMD) {
    msg.p_cfg = &ev.cfg;
    // A SEID of ours is the handle of the stream's control block, so a SEID is known when that
    // lookup succeeds.
    const tAVDT_SEID_CHECK known = [](uint8_t seid) { return avdt_scb_by_hdl(seid) != nullptr; };
    uint8_t err = avdt_msg_prs_cmd(sig, &msg, params.data(), params.size(), known);
    if (err) {
      AVDT_TRACE_WARNING("Parsing failed sig=%d err=0x%x", sig, err);
      if (sig != AVDT_SIG_ABORT) {  // an ABORT is never refused
        msg.hdr.err_code = err;
        avdt_msg_send_rej(p_ccb, sig, msg);
      }
      return;
    }
    evt = avdt_msg_cmd_2_evt[sig - 1];
    scb_hdl = msg.hdr.seid;
  } else {
    BT_HDR* p_cmd = p_ccb->p_curr_cmd;
    // An answer must match the outstanding command in both signal and label. A late or stray one
    // is dropped here, before it can stop the timer.
    if (!p_cmd || p_cmd->event != sig || (p_cmd->layer_specific >> 4) != label) {
      AVDT_TRACE_WARNING("Cmd not found for rsp sig=%d label=%d", sig, label);
      return;
    }
    if (msg_type == AVDT_MSG_TYPE_RSP) {
      msg.p_cfg = &ev.cfg;
      if (sig == AVDT_SIG_DISCOVER) {
        // The discovered endpoints are parsed straight into the array of the running procedure,
        // with proc_param as its capacity. Capabilities likewise go to p_proc_cfg and not to the
        // local event.
        msg.p_sep_info = p_ccb->p_proc_seps;
        msg.num_seps = p_ccb->proc_param;
      } else if (sig == AVDT_SIG_GETCAP || sig == AVDT_SIG_GET_ALLCAP) {
        msg.p_cfg = p_ccb->p_proc_cfg;
      }
      uint8_t err = avdt_msg_prs_rsp(sig, &msg, params.data(), params.size());
      if (err) {
        AVDT_TRACE_WARNING("Parsing failed sig=%d err=0x%x", sig, err);
        return;  // the command stays outstanding
      }
      evt = avdt_msg_rsp_2_evt[sig - 1];
    } else {
      // Skipped for a two-byte reject, whose error code was already filled in above.
      if (!params.empty()) avdt_msg_prs_rej(sig, &msg, params.data(), params.size());
      // A reject is never taken for success, whatever code it carries.
      if (msg.hdr.err_code == 0) msg.hdr.err_code = AVDT_ERR_NSC;
      evt = avdt_msg_rej_2_evt[sig - 1];
    }
    // Reached only by an answer that matched and parsed, so a malformed response leaves the timer
    // running.
    btu_stop_timer(&p_ccb->timer_entry);
    p_ccb->ret_count = 0;
    uint8_t hdls[AVDT_NUM_SEPS];
    // The answer goes to the first local stream recorded with the command, not to a SEID from the
    // packet.
    if (avdt_msg_cmd_hdls(p_cmd, hdls)) scb_hdl = hdls[0];
  }
  if (evt & AVDT_CCB_MKR) {
    tAVDT_CCB_EVT cev;
    // This copies the structure but not what it points to: security data still lies in the local
    // message, so a handler must not keep the pointer.
    cev.msg = msg;
    avdt_ccb_event(p_ccb, evt & ~AVDT_CCB_MKR, &cev);
  } else if (evt) {
    tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(scb_hdl);
    // SET CONFIGURATION is exempt from this check and reaches the stream's own state machine even
    // when another peer holds the stream.
    if (p_scb && msg_type == AVDT_MSG_TYPE_CMD && sig != AVDT_SIG_SETCONFIG && p_scb->p_ccb &&
        p_scb->p_ccb != p_ccb) {
      // A stream configured with one peer takes no command from another.
      AVDT_TRACE_WARNING("Stream %d is not on ccb %d: sig=%d refused", scb_hdl, avdt_ccb_to_idx(p_ccb), sig);
      if (sig != AVDT_SIG_ABORT) {
        msg.hdr.err_code = AVDT_ERR_BAD_STATE;
        msg.hdr.err_param = 0;
        avdt_msg_send_rej(p_ccb, sig, msg);
      }
      return;
    }
    if (p_scb) avdt_scb_event(p_scb, evt, &ev);
  }
  // Raised last, so the answer has been handled before the channel moves on to its next command.
  // allocated is tested because an event above may have released the block.
  if (msg_type != AVDT_MSG_TYPE_CMD && p_ccb->allocated) avdt_ccb_event(p_ccb, AVDT_CCB_RCVRSP_EVT, nullptr);
}
