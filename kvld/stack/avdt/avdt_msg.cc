// AVDTP signalling messages: configuration elements, command, response
// and reject parameters, fragmentation and reassembly.
#include "stack/avdt/avdt_msg.h"

#include <algorithm>

namespace {

// Length bounds and error codes of received elements, by category.
constexpr std::array<uint8_t, AVDT_CAT_MAX_CUR + 1> avdt_msg_ie_len_min = {0, 0, 0, 3, 2, 1, 1, 2, 0};
constexpr std::array<uint8_t, AVDT_CAT_MAX_CUR + 1> avdt_msg_ie_len_max = {0, 0, 0, 3, 255, 1, 7, 255, 0};
constexpr std::array<uint8_t, AVDT_CAT_MAX_CUR + 1> avdt_msg_ie_err = {
    0, AVDT_ERR_MEDIA_TRANS, AVDT_ERR_LENGTH, AVDT_ERR_RECOV_FMT, AVDT_ERR_CP_FMT,
    AVDT_ERR_ROHC_FMT, AVDT_ERR_MUX_FMT, AVDT_ERR_INVALID_IE, AVDT_ERR_INVALID_IE};

constexpr uint16_t kGetcapKeep = AVDT_PSC_TRANS | AVDT_PSC_REPORT | AVDT_PSC_MUX;  // 0x46
constexpr uint16_t kAllcapKeep = AVDT_PSC_TRANS | AVDT_PSC_REPORT | AVDT_PSC_RECOV |
                                 AVDT_PSC_HDRCMP | AVDT_PSC_MUX | AVDT_PSC_DELAY_RPT;  // 0x16E
constexpr uint16_t kSetcfgAllowed = AVDT_PSC_TRANS | AVDT_PSC_REPORT | AVDT_PSC_MUX |
                                    AVDT_PSC_DELAY_RPT;

uint8_t hdr_byte(uint8_t label, uint8_t pkt_type, uint8_t msg_type) {
  return uint8_t(((label & 0x0F) << 4) | ((pkt_type & 3) << 2) | (msg_type & 3));
}

// The first category bit of mask that is not allowed, for the reject's
// error parameter.
uint8_t first_cat(uint16_t mask) {
  for (uint8_t c = 1; c <= AVDT_CAT_MAX_CUR; ++c)
    if (mask & (1u << c)) return c;
  return AVDT_CAT_CODEC;
}

}  // namespace

void avdt_msg_bld_cfg(kvl::ByteWriter& w, const tAVDT_STREAM_CFG& cfg) {
  if (cfg.psc_mask & AVDT_PSC_TRANS) w.u8(AVDT_CAT_TRANS).u8(0);
  if (cfg.psc_mask & AVDT_PSC_REPORT) w.u8(AVDT_CAT_REPORT).u8(0);
  if (cfg.num_codec) {
    w.u8(AVDT_CAT_CODEC);
    w.bytes(cfg.codec_info.data(), size_t(cfg.codec_info[0]) + 1);
  }
  if (cfg.num_protect) {
    w.u8(AVDT_CAT_PROTECT);
    size_t n = std::min<size_t>(size_t(cfg.protect_info[0]) + 1, AVDT_PROTECT_SIZE);
    w.u8(uint8_t(n - 1));
    w.bytes(cfg.protect_info.data() + 1, n - 1);
  }
  if (cfg.psc_mask & AVDT_PSC_MUX) {
    uint8_t len = (cfg.psc_mask & AVDT_PSC_RECOV) ? 7 : (cfg.psc_mask & AVDT_PSC_REPORT) ? 5 : 3;
    w.u8(AVDT_CAT_MUX).u8(len).u8(cfg.mux_mask & 0x80 ? 0x80 : 0);
    w.u8(uint8_t(cfg.mux_tsid_media << 3)).u8(uint8_t(cfg.mux_tcid_media << 3));
    if (len >= 5) w.u8(uint8_t(cfg.mux_tsid_report << 3)).u8(uint8_t(cfg.mux_tcid_report << 3));
    if (len == 7) w.u8(uint8_t(cfg.mux_tsid_recov << 3)).u8(uint8_t(cfg.mux_tcid_recov << 3));
  }
  if (cfg.psc_mask & AVDT_PSC_DELAY_RPT) w.u8(AVDT_CAT_DELAY_RPT).u8(0);
}

uint8_t avdt_msg_prs_cfg(tAVDT_STREAM_CFG* cfg, const uint8_t* data, size_t len,
                         uint8_t* cat_out, uint8_t sig) {
  uint8_t cat = 0;
  if (cat_out) *cat_out = 0;
  if (!cfg) return AVDT_ERR_BAD_STATE;
  cfg->num_codec = 0;
  cfg->num_protect = 0;
  cfg->psc_mask = 0;
  cfg->mux_mask = 0;
  size_t protect_used = 0;
  kvl::ByteReader r(data, len);
  uint8_t err = 0;
  while (err == 0 && r.remaining() > 0) {
    if (r.remaining() < 2) {
      err = AVDT_ERR_PAYLOAD;
      break;
    }
    cat = r.u8();
    uint8_t elem_len = r.u8();
    if (cat < 1 || cat > AVDT_CAT_MAX_CUR) {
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
        cfg->psc_mask &= uint16_t(~(1u << cat));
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
        bool recov = cfg->psc_mask & AVDT_PSC_RECOV, report = cfg->psc_mask & AVDT_PSC_REPORT;
        uint8_t want = recov ? 7 : report ? 5 : 3;
        if (elem_len != want) {
          err = AVDT_ERR_MUX_FMT;
          break;
        }
        cfg->mux_mask = c[0] & 0x80;
        uint8_t* ids[] = {&cfg->mux_tsid_media,  &cfg->mux_tcid_media, &cfg->mux_tsid_report,
                          &cfg->mux_tcid_report, &cfg->mux_tsid_recov, &cfg->mux_tcid_recov};
        for (size_t i = 1; i < c.size(); ++i) *ids[i - 1] = c[i] >> 3;
        break;
      }
      case AVDT_CAT_CODEC:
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
      w.u8(uint8_t(m.hdr.seid << 2)).u8(uint8_t(m.int_seid << 2));
      if (m.p_cfg) avdt_msg_bld_cfg(w, *m.p_cfg);
      break;
    case AVDT_SIG_RECONFIG:
      w.u8(uint8_t(m.hdr.seid << 2));
      if (m.p_cfg) {
        tAVDT_STREAM_CFG c = *m.p_cfg;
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
        w.u8(uint8_t((e.seid << 2) | ((e.in_use & 1) << 1)));
        w.u8(uint8_t((e.media_type << 4) | ((e.tsep & 1) << 3)));
      }
      break;
    case AVDT_SIG_GETCAP:
      if (m.p_cfg) {
        tAVDT_STREAM_CFG c = *m.p_cfg;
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
  m->hdr.err_param = cat;
  if (err) return err;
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
  if (m->int_seid < 1 || m->int_seid > 62 || !known(m->hdr.seid)) return AVDT_ERR_SEID;
  return prs_cfg_checked(m, p + 2, len - 2, AVDT_SIG_SETCONFIG, kSetcfgAllowed);
}

uint8_t avdt_msg_prs_reconfig_cmd(tAVDT_SIG_MSG* m, const uint8_t* p, size_t len,
                                  const tAVDT_SEID_CHECK& known) {
  if (len < 1) return AVDT_ERR_LENGTH;
  m->hdr.seid = p[0] >> 2;
  if (!known(m->hdr.seid)) return AVDT_ERR_SEID;
  return prs_cfg_checked(m, p + 1, len - 1, AVDT_SIG_RECONFIG, 0);
}

uint8_t avdt_msg_prs_security_cmd(tAVDT_SIG_MSG* m, const uint8_t* p, size_t len,
                                  const tAVDT_SEID_CHECK& known) {
  if (len < 1) return AVDT_ERR_LENGTH;
  m->hdr.seid = p[0] >> 2;
  if (!known(m->hdr.seid)) return AVDT_ERR_SEID;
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

std::vector<std::vector<uint8_t>> avdt_msg_fragment(uint8_t label, uint8_t msg_type,
                                                    uint8_t sig,
                                                    std::span<const uint8_t> params,
                                                    uint16_t mtu) {
  std::vector<std::vector<uint8_t>> out;
  size_t L = params.size(), M = mtu;
  if (M < 4) return out;  // no packet can carry anything
  if (L + 2 <= M) {
    std::vector<uint8_t> pkt{hdr_byte(label, AVDT_PKT_TYPE_SINGLE, msg_type), uint8_t(sig & 0x3F)};
    pkt.insert(pkt.end(), params.begin(), params.end());
    out.push_back(std::move(pkt));
    return out;
  }
  size_t rest = L - (M - 3), ncont = 0;
  while (rest >= M) {
    rest -= M - 1;
    ++ncont;
  }
  uint8_t npkts = uint8_t(ncont + 2);
  size_t at = 0;
  std::vector<uint8_t> start{hdr_byte(label, AVDT_PKT_TYPE_START, msg_type), npkts,
                             uint8_t(sig & 0x3F)};
  start.insert(start.end(), params.begin(), params.begin() + long(M - 3));
  at = M - 3;
  out.push_back(std::move(start));
  for (size_t i = 0; i < ncont; ++i) {
    std::vector<uint8_t> cont{hdr_byte(label, AVDT_PKT_TYPE_CONT, msg_type)};
    cont.insert(cont.end(), params.begin() + long(at), params.begin() + long(at + M - 1));
    at += M - 1;
    out.push_back(std::move(cont));
  }
  std::vector<uint8_t> end{hdr_byte(label, AVDT_PKT_TYPE_END, msg_type)};
  end.insert(end.end(), params.begin() + long(at), params.end());
  out.push_back(std::move(end));
  return out;
}

std::optional<std::vector<uint8_t>> tAVDT_ASMBL::add(std::span<const uint8_t> pkt) {
  if (pkt.empty()) return std::nullopt;
  uint8_t type = (pkt[0] >> 2) & 3;
  if (pkt.size() < avdt_msg_pkt_type_len[type]) return std::nullopt;  // bad length
  switch (type) {
    case AVDT_PKT_TYPE_SINGLE:
      msg_.reset();
      return std::vector<uint8_t>(pkt.begin(), pkt.end());
    case AVDT_PKT_TYPE_START: {
      // The header takes the place of the number of packets, so the whole
      // message reads like a single packet.
      std::vector<uint8_t> m{uint8_t(pkt[0] & ~0x0C)};
      m.insert(m.end(), pkt.begin() + 2, pkt.end());
      msg_ = std::move(m);
      return std::nullopt;
    }
    default: {
      if (!msg_) return std::nullopt;  // out of order
      if (msg_->size() + pkt.size() - 1 > AVDT_MSG_MAX) {
        msg_.reset();
        return std::nullopt;
      }
      msg_->insert(msg_->end(), pkt.begin() + 1, pkt.end());
      if (type == AVDT_PKT_TYPE_CONT) return std::nullopt;
      std::optional<std::vector<uint8_t>> done = std::move(msg_);
      msg_.reset();
      return done;
    }
  }
}

std::optional<tAVDT_MSG_VIEW> avdt_msg_view(std::span<const uint8_t> msg) {
  if (msg.size() < 2) return std::nullopt;
  tAVDT_MSG_VIEW v;
  v.label = msg[0] >> 4;
  v.msg_type = msg[0] & 3;
  v.sig = msg[1] & 0x3F;
  v.params = msg.subspan(2);
  return v;
}
