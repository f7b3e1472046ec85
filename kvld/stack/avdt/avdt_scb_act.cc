// The actions of AVDTP's stream state machine: configuration, open,
// start, suspend, reconfiguration, security control, delay reports, close
// and abort; the stream's transport channels; outgoing media (RTP header,
// and for multiplexed streams the adaptation-layer header and fragments)
// and incoming media and reports.
#include <algorithm>
#include <cstring>

#include "stack/avdt/avdt_int.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_int.h"

namespace {

// Fragments prepared at once, and the largest fragment buffer.
constexpr uint16_t AVDT_MAX_FRAG_COUNT = 15;
// Caps the whole GKI buffer, so avdt_scb_queue_frags subtracts BT_HDR and the headroom from it
// before deciding how much payload fits.
constexpr size_t AVDT_MAX_FRAG_BUF = 4112;
constexpr uint8_t AVDT_RTP_HDR_LEN = 12;
// One byte holding the stream id and flag bits, followed by a 16-bit big-endian length.
constexpr uint8_t AVDT_AL_HDR_LEN = 3;

// Yields null once the stream has no channel, so callbacks made after clr_conf carry no address.
const uint8_t* scb_bd(const tAVDT_STREAM_BLOCK* p_scb) { return p_scb->p_ccb ? p_scb->p_ccb->peer_addr : nullptr; }

// The application is told through this helper, except in avdt_scb_hdl_tc_close, which has to
// outlive the stream block. msg may be null, as it is for the start and suspend indications.
void cback(tAVDT_STREAM_BLOCK* p_scb, uint8_t event, const tAVDT_SIG_MSG* msg, bool with_bd = true) {
  if (p_scb->cs.p_ctrl_cback)
    p_scb->cs.p_ctrl_cback(avdt_scb_to_hdl(p_scb), with_bd ? scb_bd(p_scb) : nullptr, event, msg);
}

// Also serves for success: avdt_scb_chk_snd_pkt passes err 0 to report a finished write. No
// address is given to the callback.
void report_err(tAVDT_STREAM_BLOCK* p_scb, uint8_t event, uint8_t err) {
  tAVDT_SIG_MSG msg;
  msg.hdr.err_code = err;
  cback(p_scb, event, &msg, false);
}

// The channel a received command came on.
tAVDT_SIG_BLOCK* msg_ccb(const tAVDT_SCB_EVT* p_data) { return avdt_ccb_by_idx(p_data->msg.hdr.ccb_idx); }

// Addresses the command to the peer's stream end point and sends nothing when the stream has no
// channel. peer_seid must therefore be set before the call, as avdt_scb_snd_setconfig_req does.
void send_cmd(tAVDT_STREAM_BLOCK* p_scb, uint8_t sig, tAVDT_SIG_MSG& msg) {
  if (!p_scb->p_ccb) return;
  uint8_t hdl = avdt_scb_to_hdl(p_scb);
  msg.hdr.seid = p_scb->peer_seid;
  avdt_msg_send_cmd(p_scb->p_ccb, &hdl, 1, sig, msg);
}

// Answers on the channel the command arrived on rather than on p_scb->p_ccb, because a stream that
// is idle, or in use by another peer, has no suitable channel of its own. The signal id is taken
// from the command's own header.
void rej(tAVDT_SCB_EVT* p_data, uint8_t code) {
  tAVDT_SIG_BLOCK* p_ccb = msg_ccb(p_data);
  if (!p_ccb) return;
  p_data->msg.hdr.err_code = code;
  p_data->msg.hdr.err_param = 0;
  avdt_msg_send_rej(p_ccb, p_data->msg.hdr.sig_id, p_data->msg);
}

// Forgets the peer but leaves curr_cfg, req_cfg, role and the queued media as they are;
// avdt_scb_hdl_tc_close clears the media itself.
void clr_conf(tAVDT_STREAM_BLOCK* p_scb) {
  p_scb->in_use = false;
  p_scb->peer_seid = 0;
  p_scb->p_ccb = nullptr;
}

// Frees the buffers but not the queue head, which stays usable and empty.
void free_frag_q(tGKI_BUF_QUEUE* q) {
  while (!GKI_queue_is_empty(q)) GKI_freebuf(GKI_dequeue(q));
}

// A rejected SET CONFIGURATION or OPEN: the stream is no longer configured.
void open_failed(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  // The channel is remembered first because clr_conf drops the pointer. The channel is told after
  // the stream has been released, and the application last, so by then the stream is free for a
  // new configuration.
  tAVDT_SIG_BLOCK* p_ccb = p_scb->p_ccb;
  clr_conf(p_scb);
  if (p_ccb) avdt_ccb_event(p_ccb, AVDT_CCB_UL_CLOSE_EVT, nullptr);
  cback(p_scb, AVDT_OPEN_DONE_EVT, &p_data->msg, false);
}

// The source id is the bitwise OR of two codec bytes, for example 0x01 and 0x02 give 3. It is
// constant for a given configuration, and two streams with the same codec bytes share it.
uint32_t ssrc_of(const tAVDT_STREAM_BLOCK* p_scb) {
  return uint32_t(p_scb->cs.cfg.codec_info[1] | p_scb->cs.cfg.codec_info[2]);
}

// Returns 0 when the stream has no media channel entry, which avdt_scb_clr_pkt takes as nothing to
// flush.
uint16_t media_lcid(const tAVDT_STREAM_BLOCK* p_scb) {
  const tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_type(AVDT_CHAN_MEDIA, p_scb->p_ccb, p_scb);
  return p_tbl ? p_tbl->lcid : 0;
}

void avdt_scb_hdl_report(tAVDT_STREAM_BLOCK* p_scb, const uint8_t* p, size_t len) {
  if (!p_scb->cs.p_report_cback) return;
  const uint8_t hdl = avdt_scb_to_hdl(p_scb);
  // The parser calls the lambda for each report it finds and returns a count. The warning below is
  // limited to packets that gave no report and whose second byte is none of the three known types,
  // so an empty but known report passes quietly.
  size_t n = avdt_prs_reports({p, len}, [&](const tAVDT_REPORT_DATA& d) { p_scb->cs.p_report_cback(hdl, d.type, &d); });
  if (n == 0 && len >= 2 && p[1] != AVDT_RTCP_PT_SR && p[1] != AVDT_RTCP_PT_RR && p[1] != AVDT_RTCP_PT_SDES)
    AVDT_TRACE_WARNING("Bad Report pkt - packet type: %d", p[1]);
}

// Takes ownership of p: it is either handed to the data callback or freed here. The data callback
// is preferred, and the media callback with its copy is the fallback.
void avdt_scb_hdl_pkt_no_frag(tAVDT_STREAM_BLOCK* p_scb, BT_HDR* p) {
  tAVDT_MEDIA_PKT m;
  if (!avdt_prs_rtp({bt_hdr_data(p), p->len}, &m)) {
    AVDT_TRACE_WARNING("Got bad media packet");
    GKI_freebuf(p);
    return;
  }
  const uint8_t hdl = avdt_scb_to_hdl(p_scb);
  if (p_scb->cs.p_data_cback) {
    // Moves the start of the buffer past the RTP header so the receiver sees payload alone, and
    // reuses layer_specific to carry the sequence number. From the callback on, the buffer belongs
    // to the application, hence the return without freeing it.
    p->offset = UINT16(p->offset + m.payload_off);
    p->len = UINT16(m.payload_len);
    p->layer_specific = m.seq;
    p_scb->cs.p_data_cback(hdl, p, m.time_stamp, m.m_pt);
    return;
  }
  // The payload must be strictly shorter than the media buffer; one of equal size or larger is
  // dropped without a callback. Here the marker bit and the payload type are passed separately,
  // while the data callback gets the combined byte.
  if (p_scb->cs.p_media_cback && p_scb->p_media_buf && m.payload_len < p_scb->media_buf_len) {
    std::memcpy(p_scb->p_media_buf, bt_hdr_data(p) + m.payload_off, m.payload_len);
    p_scb->cs.p_media_cback(hdl, p_scb->p_media_buf, uint32_t(m.payload_len), m.time_stamp, m.seq, m.m_pt & 0x7F,
                            m.m_pt >> 7);
  }
  GKI_freebuf(p);
}

// A received packet of a multiplexed stream: adaptation-layer PDUs, each
// a report or a media PDU (or one of its fragments) gathered in the media
// buffer.
void avdt_scb_hdl_pkt_frag(tAVDT_STREAM_BLOCK* p_scb, BT_HDR* p) {
  const uint8_t* q = bt_hdr_data(p);
  const uint8_t* const end = q + p->len;
  const tAVDT_STREAM_CFG& cfg = p_scb->curr_cfg;
  // Abandons the packet being gathered, so that later continuation fragments are refused until a
  // new first fragment arrives.
  auto bad = [&](const char* why) {
    AVDT_TRACE_WARNING("*** Got bad media packet: %s", why);
    p_scb->frag_off = 0;
    p_scb->frag_org_len = 0;
  };
  while (q < end) {
    // Four bytes is the longest possible header: the flag byte, an extended stream id and a
    // two-byte length. Checking once here lets the header reads below go without their own bounds
    // checks.
    if (end - q < 4) {
      AVDT_TRACE_WARNING("p_end: 0x%x - p:0x%x < 4", unsigned(end - bt_hdr_data(p)), unsigned(q - bt_hdr_data(p)));
      bad("short");
      break;
    }
    const uint8_t b0 = *q++;
    // The stream id sits in the upper five bits. Zero there means that the id follows in a byte of
    // its own.
    uint8_t tsid = b0 >> 3;
    if (tsid == 0) tsid = *q++;
    const bool frag = b0 & 0x04;
    uint32_t al_len = 0;
    // The low two bits choose the length form: none, meaning the rest of the packet; two bytes,
    // high byte first; one byte; or one byte plus 256. In the last form 0x10 means 272.
    switch (b0 & 0x03) {
      case 0:
        al_len = uint32_t(end - q);
        break;
      case 1:
        al_len = uint32_t(q[0] << 8 | q[1]);
        q += 2;
        break;
      case 2:
        al_len = *q++;
        break;
      default:
        al_len = uint32_t(*q++) + 256;
        break;
    }
    if (q > end) {
      bad("length");
      break;
    }
    const uint32_t avail = uint32_t(end - q);
    // al_len counts what is left of the whole PDU, not what this packet holds, so it may exceed
    // avail when further fragments are to follow. Copying is bounded by take.
    const uint32_t take = std::min(al_len, avail);
    // A report PDU may share a packet with media. It is handed over at once and leaves the media
    // gathering state untouched.
    if ((cfg.psc_mask & AVDT_PSC_REPORT) && tsid == cfg.mux_tsid_report) {
      avdt_scb_hdl_report(p_scb, q, take);
      q += take;
      continue;
    }
    if (tsid != cfg.mux_tsid_media) {
      AVDT_TRACE_WARNING("bad tsid: %d, mux_tsid_media:%d", tsid, cfg.mux_tsid_media);
      bad("tsid");
      break;
    }
    if (!p_scb->p_media_buf || !p_scb->cs.p_media_cback) {
      AVDT_TRACE_WARNING("NULL p_media_buf or p_media_cback");
      bad("no media buffer");
      break;
    }
    // The flag bit is clear on the first or sole fragment and set on a continuation.
    if (!frag) {
      if (al_len < AVDT_RTP_HDR_LEN) {
        AVDT_TRACE_WARNING("bad al_len: %d(<12)", al_len);
        bad("al_len");
        break;
      }
      // A first fragment must reach the end of the packet: a length below avail would mean that
      // another PDU follows it, and that is refused.
      if (al_len > p_scb->media_buf_len || al_len < avail) {
        AVDT_TRACE_WARNING("bad al_len: %d(>%d)", al_len, p_scb->media_buf_len);
        bad("al_len");
        break;
      }
      // On the receiving side frag_org_len is the full size including the RTP header, and frag_off
      // the bytes gathered so far. With al_len 1012 and 612 bytes in this packet, frag_off becomes
      // 612, and the next fragment must announce exactly 400.
      p_scb->frag_org_len = al_len;
      p_scb->frag_off = 0;
    } else {
      // Zero means that no packet is in progress, because its first fragment was lost or refused.
      if (p_scb->frag_off == 0) {
        AVDT_TRACE_WARNING("frag_off=0");
        bad("continuation first");
        break;
      }
      // The announced remainder must match the bytes still awaited. A lost fragment shows up here
      // as a mismatch, and the whole packet is given up.
      if (al_len != p_scb->frag_org_len - p_scb->frag_off) {
        AVDT_TRACE_WARNING("al_len:%d != (frag_org_len:%d - frag_off:%d) %d", al_len, p_scb->frag_org_len,
                           p_scb->frag_off, p_scb->frag_org_len - p_scb->frag_off);
        bad("continuation length");
        break;
      }
    }
    // Guards the copy below: take is at most al_len, which equals frag_org_len minus frag_off in
    // both branches, so a total below media_buf_len keeps the write inside the buffer.
    if (p_scb->frag_org_len <= p_scb->frag_off || p_scb->frag_org_len >= p_scb->media_buf_len) {
      AVDT_TRACE_WARNING("common sanity frag_off:%d frag_org_len:%d media_buf_len:%d", p_scb->frag_off,
                         p_scb->frag_org_len, p_scb->media_buf_len);
      bad("sanity");
      break;
    }
    std::memcpy(p_scb->p_media_buf + p_scb->frag_off, q, take);
    p_scb->frag_off += take;
    q += take;
    if (p_scb->frag_off < p_scb->frag_org_len) continue;
    tAVDT_MEDIA_PKT m;
    // The packet is complete. Its size is saved and the gathering state reset before parsing, so
    // the next PDU starts afresh even if this one proves malformed or empty.
    const uint32_t whole = p_scb->frag_org_len;
    p_scb->frag_off = 0;
    p_scb->frag_org_len = 0;
    if (!avdt_prs_rtp({p_scb->p_media_buf, whole}, &m) || m.payload_len == 0) {
      AVDT_TRACE_WARNING("length check frag_off:%d p_media_buf:%d p_payload:%d", whole, p_scb->media_buf_len,
                         unsigned(m.payload_off));
      continue;
    }
    p_scb->cs.p_media_cback(avdt_scb_to_hdl(p_scb), p_scb->p_media_buf + m.payload_off, uint32_t(m.payload_len),
                            m.time_stamp, m.seq, m.m_pt & 0x7F, m.m_pt >> 7);
  }
  GKI_freebuf(p);
}

// The adaptation-layer header (and for the first fragment of a packet the
// RTP header) in front of each prepared fragment.
void avdt_scb_add_hdrs(tAVDT_STREAM_BLOCK* p_scb, tGKI_BUF_QUEUE* pq, bool first, uint32_t time_stamp, uint8_t m_pt) {
  // The negotiated stream id is used when set, else the one the stream was registered with.
  const uint8_t tsid = p_scb->curr_cfg.mux_tsid_media ? p_scb->curr_cfg.mux_tsid_media : p_scb->cs.cfg.mux_tsid_media;
  for (auto* p = static_cast<BT_HDR*>(GKI_getfirst(pq)); p; p = static_cast<BT_HDR*>(GKI_getnext(p))) {
    // avdt_scb_queue_frags left here the number of payload bytes from this fragment to the end of
    // the packet. It becomes the length field and is not the size of this fragment.
    const uint16_t remaining = p->layer_specific;
    if (first) {
      // The headers are written into headroom reserved by avdt_scb_queue_frags, working backwards:
      // RTP first, then the adaptation layer in front of it. The sequence number advances once per
      // media packet, however many fragments it has.
      p->offset = UINT16(p->offset - AVDT_RTP_HDR_LEN);
      p->len = UINT16(p->len + AVDT_RTP_HDR_LEN);
      kvl::ByteWriter w(bt_hdr_data(p), AVDT_RTP_HDR_LEN);
      avdt_bld_rtp_hdr(w, m_pt, p_scb->media_seq++, time_stamp, ssrc_of(p_scb));
    }
    p->offset = UINT16(p->offset - AVDT_AL_HDR_LEN);
    p->len = UINT16(p->len + AVDT_AL_HDR_LEN);
    kvl::ByteWriter w(bt_hdr_data(p), AVDT_AL_HDR_LEN);
    // The first length also counts the RTP header. For 1000 payload bytes with 600 in the first
    // fragment, the lengths are 1012 and then 400, which is what avdt_scb_hdl_pkt_frag checks for.
    // The flag values are 0x01 for a first fragment and 0x05 for a continuation, both with a
    // two-byte length.
    if (first)
      w.u8(uint8_t(tsid << 3 | 0x01)).u16be(uint16_t(remaining + AVDT_RTP_HDR_LEN));
    else
      w.u8(uint8_t(tsid << 3 | 0x05)).u16be(remaining);
    first = false;
  }
}

}  // namespace

// Copies payload into new buffers and advances the caller's pointer and remaining count by the
// amount taken, so a later call resumes where this one stopped. The buffers carry no headers until
// avdt_scb_add_hdrs runs. It may return 0 with data left, for lack of a channel, too small an MTU,
// a full channel queue or no buffer.
uint32_t avdt_scb_queue_frags(tAVDT_STREAM_BLOCK* p_scb, const uint8_t** pp_data, uint32_t* p_data_len,
                              tGKI_BUF_QUEUE* pq, bool first) {
  const tAVDT_TC_ENTRY* p_tbl = avdt_ad_tc_tbl_by_type(AVDT_CHAN_MEDIA, p_scb->p_ccb, p_scb);
  if (!p_tbl || p_tbl->peer_mtu <= 26) return 0;
  uint16_t num_frag = AVDT_MAX_FRAG_COUNT;
  if (first) {
    // A flush count of 0 discards nothing and just yields the number of buffers waiting. With 4
    // waiting, 11 new fragments may be prepared; with 15 or more, none.
    uint16_t queued = L2CA_FlushChannel(p_tbl->lcid, 0);
    num_frag = queued >= AVDT_MAX_FRAG_COUNT ? 0 : uint16_t(AVDT_MAX_FRAG_COUNT - queued);
  }
  uint32_t prepared = 0;
  bool first_frag = first;
  while (*p_data_len && num_frag) {
    const size_t hdrs = L2CAP_MIN_OFFSET + AVDT_AL_HDR_LEN + (first_frag ? AVDT_RTP_HDR_LEN : 0);
    // The first fragment gives up 12 more bytes for the RTP header. With a peer MTU of 672 the
    // room is 646 bytes, then 658 for each later fragment. The MTU check above keeps this
    // subtraction from wrapping.
    size_t room = size_t(p_tbl->peer_mtu) - (first_frag ? 26 : 14);
    room = std::min(room, AVDT_MAX_FRAG_BUF - BT_HDR_SIZE - hdrs);
    const uint32_t n = std::min<uint32_t>(*p_data_len, uint32_t(room));
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + hdrs + n)));
    // Running out of buffers is not an error here: what has been queued stands, and the caller's
    // count still shows the rest.
    if (!p) break;
    p->offset = UINT16(hdrs);
    p->len = UINT16(n);
    p->event = 0;
    p->layer_specific = UINT16(*p_data_len);  // payload bytes from this fragment on
    std::memcpy(bt_hdr_data(p), *pp_data, n);
    *pp_data += n;
    *p_data_len -= n;
    prepared += n;
    GKI_enqueue(pq, p);
    --num_frag;
    first_frag = false;
  }
  return prepared;
}

// The peer ends the stream, so the later channel close is reported as an indication. The response
// is raised as an event on the same message, without asking the application.
void avdt_scb_hdl_abort_cmd(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  p_scb->role = AVDT_CLOSE_ACP;
  avdt_scb_event(p_scb, AVDT_SCB_API_ABORT_RSP_EVT, p_data);
}

void avdt_scb_hdl_abort_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*) {}

void avdt_scb_hdl_close_cmd(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  p_scb->role = AVDT_CLOSE_ACP;
  avdt_scb_event(p_scb, AVDT_SCB_API_CLOSE_RSP_EVT, p_data);
}

// The result is kept until the channel goes down, when avdt_scb_hdl_tc_close reports and resets
// it.
void avdt_scb_hdl_close_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  p_scb->close_code = p_data->msg.hdr.err_code;
}

// Answered from the current configuration without involving the application. The message borrows a
// pointer into the stream block.
void avdt_scb_hdl_getconfig_cmd(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  p_data->msg.p_cfg = &p_scb->curr_cfg;
  avdt_scb_event(p_scb, AVDT_SCB_API_GETCONFIG_RSP_EVT, p_data);
}

void avdt_scb_hdl_getconfig_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*) {}

void avdt_scb_hdl_open_cmd(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  avdt_scb_event(p_scb, AVDT_SCB_API_OPEN_RSP_EVT, p_data);
}

void avdt_scb_hdl_open_rej(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) { open_failed(p_scb, p_data); }

// Having sent OPEN, this side also starts the media channel. The timer covers the wait and is
// stopped when the channel opens or closes.
void avdt_scb_hdl_open_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  p_scb->role = AVDT_OPEN_INT;
  avdt_ad_open_req(AVDT_CHAN_MEDIA, p_scb->p_ccb, p_scb, AVDT_INT);
  btu_start_timer(&p_scb->timer_entry, BTU_TTYPE_AVDT_SCB_TC, AVDT_SCB_TC_DISC_TOUT);
}

void avdt_scb_hdl_pkt(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  // Clearing the event's pointer takes ownership; each branch below then frees the buffer or
  // passes it on.
  BT_HDR* p = p_data->p_pkt;
  p_data->p_pkt = nullptr;
  if (!p) return;
  // Multiplexed streams are sorted by the stream id inside the packet, so the channel type in
  // layer_specific matters just for the others.
  if (p_scb->cs.cfg.psc_mask & AVDT_PSC_MUX)
    avdt_scb_hdl_pkt_frag(p_scb, p);
  else if (p->layer_specific == AVDT_CHAN_REPORT) {
    avdt_scb_hdl_report(p_scb, bt_hdr_data(p), p->len);
    GKI_freebuf(p);
  } else
    avdt_scb_hdl_pkt_no_frag(p_scb, p);
}

void avdt_scb_drop_pkt(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT* p_data) {
  AVDT_TRACE_WARNING("Dropped incoming media packet");
  if (p_data->p_pkt) GKI_freebuf(p_data->p_pkt);
  p_data->p_pkt = nullptr;
}

void avdt_scb_hdl_reconfig_cmd(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (p_scb->cs.nsc_mask & AVDT_NSC_RECONFIG) {
    rej(p_data, AVDT_ERR_NSC);
    return;
  }
  // The request is merely stored. It takes effect in avdt_scb_snd_reconfig_rsp, if the application
  // accepts.
  p_scb->req_cfg = p_data->cfg;
  p_data->msg.p_cfg = &p_scb->req_cfg;
  cback(p_scb, AVDT_RECONFIG_IND_EVT, &p_data->msg, false);
}

namespace {
// An accepted reconfiguration: the requested codec and content-protection
// elements replace the current ones.
void apply_reconfig(tAVDT_STREAM_BLOCK* p_scb) {
  // An element missing from the request keeps its current value, so a reconfiguration of the codec
  // alone leaves content protection as it was.
  if (p_scb->req_cfg.num_codec) {
    p_scb->curr_cfg.codec_info = p_scb->req_cfg.codec_info;
    p_scb->curr_cfg.num_codec = p_scb->req_cfg.num_codec;
  }
  if (p_scb->req_cfg.num_protect) {
    p_scb->curr_cfg.protect_info = p_scb->req_cfg.protect_info;
    p_scb->curr_cfg.num_protect = p_scb->req_cfg.num_protect;
  }
}
}  // namespace

void avdt_scb_hdl_reconfig_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (p_data->msg.hdr.err_code == 0) apply_reconfig(p_scb);
  // The application gets the configuration now in force, which after a refusal is the old one.
  p_data->msg.p_cfg = &p_scb->curr_cfg;
  cback(p_scb, AVDT_RECONFIG_DONE_EVT, &p_data->msg);
}

void avdt_scb_hdl_security_cmd(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (p_scb->cs.nsc_mask & AVDT_NSC_SECURITY) {
    rej(p_data, AVDT_ERR_NSC);
    return;
  }
  cback(p_scb, AVDT_SECURITY_IND_EVT, &p_data->msg, false);
}

void avdt_scb_hdl_security_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  cback(p_scb, AVDT_SECURITY_DONE_EVT, &p_data->msg);
}

void avdt_scb_hdl_setconfig_cmd(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  // Both checks come before any field is changed, so a refused command leaves an existing user of
  // the stream undisturbed.
  if (p_scb->in_use) {
    rej(p_data, AVDT_ERR_IN_USE);
    return;
  }
  // Byte 2 of the codec information is the one part compared here; the rest of the configuration
  // goes to the application through the indication.
  if (p_data->cfg.codec_info[2] != p_scb->cs.cfg.codec_info[2]) {
    rej(p_data, AVDT_ERR_UNSUP_CFG);
    return;
  }
  // The stream is claimed before the application answers. avdt_scb_snd_setconfig_rsp makes req_cfg
  // current, while avdt_scb_snd_setconfig_rej undoes the claim.
  p_scb->in_use = true;
  p_scb->p_ccb = msg_ccb(p_data);
  p_scb->peer_seid = p_data->msg.int_seid;
  p_scb->req_cfg = p_data->cfg;
  p_data->msg.p_cfg = &p_scb->req_cfg;
  // The channel now carries a stream, as after our own SET CONFIGURATION:
  // an idle timer started while it carried none must not close it.
  if (p_scb->p_ccb) avdt_ccb_event(p_scb->p_ccb, AVDT_CCB_UL_OPEN_EVT, nullptr);
  cback(p_scb, AVDT_CONFIG_IND_EVT, &p_data->msg);
}

void avdt_scb_hdl_setconfig_rej(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) { open_failed(p_scb, p_data); }

void avdt_scb_hdl_setconfig_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  // The peer's acceptance carries no configuration of its own here, so the one requested becomes
  // current.
  p_scb->curr_cfg = p_scb->req_cfg;
  // OPEN follows at once.
  avdt_scb_event(p_scb, AVDT_SCB_API_OPEN_REQ_EVT, nullptr);
}

void avdt_scb_hdl_start_cmd(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) { cback(p_scb, AVDT_START_IND_EVT, nullptr); }

void avdt_scb_hdl_start_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  cback(p_scb, AVDT_START_DONE_EVT, &p_data->msg);
}

void avdt_scb_hdl_suspend_cmd(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  cback(p_scb, AVDT_SUSPEND_IND_EVT, nullptr);
}

void avdt_scb_hdl_suspend_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  cback(p_scb, AVDT_SUSPEND_DONE_EVT, &p_data->msg);
}

void avdt_scb_hdl_tc_close(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  // The address is copied because clr_conf drops the channel pointer and the close event below may
  // end the channel itself.
  BD_ADDR bd{};
  const bool have_bd = p_scb->p_ccb != nullptr;
  if (have_bd) std::memcpy(bd, p_scb->p_ccb->peer_addr, BD_ADDR_LEN);
  tAVDT_SIG_BLOCK* p_ccb = p_scb->p_ccb;
  clr_conf(p_scb);
  p_scb->media_seq = 0;
  p_scb->cong = false;
  if (p_scb->p_pkt) GKI_freebuf(p_scb->p_pkt);
  p_scb->p_pkt = nullptr;
  free_frag_q(&p_scb->frag_q);
  p_scb->frag_off = 0;
  btu_stop_timer(&p_scb->timer_entry);
  // Applies when this side opened the stream or asked for its close. The allocated check skips a
  // channel block that has already been given back.
  if ((p_scb->role == AVDT_CLOSE_INT || p_scb->role == AVDT_OPEN_INT) && p_ccb && p_ccb->allocated)
    avdt_ccb_event(p_ccb, AVDT_CCB_UL_CLOSE_EVT, nullptr);
  // Chosen from the role before the role is reset below. A close this side asked for is reported
  // as done, one that came from the peer or from a lost link as an indication.
  const uint8_t event = p_scb->role == AVDT_CLOSE_INT ? AVDT_CLOSE_DONE_EVT : AVDT_CLOSE_IND_EVT;
  tAVDT_SIG_MSG msg;
  msg.hdr.err_code = p_scb->close_code;
  p_scb->close_code = 0;
  p_scb->role = AVDT_CLOSE_ACP;
  // Handle and callback are saved before a possible dealloc, as the block must not be read
  // afterwards. Calling the application last lets it see the stream already released.
  const uint8_t hdl = avdt_scb_to_hdl(p_scb);
  tAVDT_EVT_CBACK cb = p_scb->cs.p_ctrl_cback;
  if (p_scb->remove) avdt_scb_dealloc(p_scb, nullptr);
  if (cb) cb(hdl, have_bd ? bd : nullptr, event, &msg);
}

void avdt_scb_hdl_tc_close_sto(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (p_data->tc_type == AVDT_CHAN_MEDIA) {
    // Loss of the media channel stands in for the abort response, so the state machine moves on
    // before the stream is cleared. Loss of the report channel is merely passed to the
    // application.
    avdt_scb_event(p_scb, AVDT_SCB_MSG_ABORT_RSP_EVT, nullptr);
    avdt_scb_hdl_tc_close(p_scb, p_data);
  } else {
    cback(p_scb, AVDT_REPORT_DISCONN_EVT, &p_data->msg);
  }
}

void avdt_scb_hdl_tc_open(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  btu_stop_timer(&p_scb->timer_entry);
  // The report channel follows the media channel, and the side that opened the stream initiates it
  // too.
  if (p_scb->curr_cfg.psc_mask & AVDT_PSC_REPORT)
    avdt_ad_open_req(AVDT_CHAN_REPORT, p_scb->p_ccb, p_scb, p_scb->role == AVDT_OPEN_INT ? AVDT_INT : AVDT_ACP);
  AVDT_TRACE_DEBUG("psc_mask: cfg: 0x%x, req:0x%x, cur: 0x%x", p_scb->cs.cfg.psc_mask, p_scb->req_cfg.psc_mask,
                   p_scb->curr_cfg.psc_mask);
  tAVDT_SIG_MSG msg;
  msg.hdr.ccb_idx = p_scb->p_ccb ? avdt_ccb_to_idx(p_scb->p_ccb) : 0;
  msg.open_peer_mtu = p_data->peer_mtu;
  msg.open_lcid = p_data->lcid;
  // The same channel event completes the application's own open request or announces an open by
  // the peer, depending on the role set when OPEN was answered.
  cback(p_scb, p_scb->role == AVDT_OPEN_INT ? AVDT_OPEN_DONE_EVT : AVDT_OPEN_IND_EVT, &msg);
}

void avdt_scb_hdl_tc_open_sto(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (p_data->tc_type == AVDT_CHAN_REPORT) cback(p_scb, AVDT_REPORT_CONN_EVT, &p_data->msg);
}

void avdt_scb_snd_delay_rpt_req(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (!p_scb->p_ccb) return;
  uint8_t hdl = avdt_scb_to_hdl(p_scb);
  // Sent without send_cmd, so the header's seid must already be in the caller's message.
  avdt_msg_send_cmd(p_scb->p_ccb, &hdl, 1, AVDT_SIG_DELAY_RPT, p_data->msg);
}

void avdt_scb_hdl_delay_rpt_cmd(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (!p_scb->p_ccb) {
    rej(p_data, AVDT_ERR_NOT_IN_USE);
    return;
  }
  // The application is informed, not asked: the response goes out as soon as the callback returns.
  cback(p_scb, AVDT_DELAY_REPORT_EVT, &p_data->msg);
  avdt_msg_send_rsp(p_scb->p_ccb, AVDT_SIG_DELAY_RPT, p_data->msg);
}

void avdt_scb_hdl_delay_rpt_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  cback(p_scb, AVDT_DELAY_REPORT_DONE_EVT, &p_data->msg);
}

// Stores one media packet for avdt_scb_chk_snd_pkt to send. There is no backlog: a new write
// displaces an unsent packet, since late audio is worth less than current audio.
void avdt_scb_hdl_write_req(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (p_data->p_frag_q) {
    // Fragmented: the earlier packet's fragments give way.
    if (!GKI_queue_is_empty(&p_scb->frag_q)) {
      AVDT_TRACE_WARNING("*** Dropped media packet; congested");
      free_frag_q(&p_scb->frag_q);
    }
    avdt_scb_add_hdrs(p_scb, p_data->p_frag_q, true, p_data->time_stamp, p_data->m_pt);
    while (!GKI_queue_is_empty(p_data->p_frag_q)) GKI_enqueue(&p_scb->frag_q, GKI_dequeue(p_data->p_frag_q));
    // For sending, frag_off holds the payload bytes not yet cut into fragments, unlike its meaning
    // on reception. p_next_frag points into the caller's data, which is not copied, so that data
    // must stay valid until the write is reported done.
    p_scb->frag_off = p_data->data_len;
    p_scb->p_next_frag = p_data->p_data;
    p_scb->frag_time_stamp = p_data->time_stamp;
    p_scb->frag_m_pt = p_data->m_pt;
    return;
  }
  BT_HDR* p = p_data->p_buf;
  p_data->p_buf = nullptr;
  if (!p) return;
  if (p_scb->p_pkt) {
    AVDT_TRACE_WARNING("Dropped media packet; congested");
    GKI_freebuf(p_scb->p_pkt);
    p_scb->p_pkt = nullptr;
  }
  // The caller must leave at least 12 bytes of headroom beyond what the lower layers need. The
  // sequence number was used up even if this packet is displaced later, so the receiver sees a
  // gap.
  p->offset = UINT16(p->offset - AVDT_RTP_HDR_LEN);
  p->len = UINT16(p->len + AVDT_RTP_HDR_LEN);
  kvl::ByteWriter w(bt_hdr_data(p), AVDT_RTP_HDR_LEN);
  avdt_bld_rtp_hdr(w, p_data->m_pt, p_scb->media_seq++, p_data->time_stamp, ssrc_of(p_scb));
  p->layer_specific = AVDT_CHAN_MEDIA;
  p_scb->p_pkt = p;
}

void avdt_scb_snd_abort_req(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  // Without a channel the role stays unchanged, as no abort goes out.
  if (!p_scb->p_ccb) return;
  p_scb->role = AVDT_CLOSE_INT;
  tAVDT_SIG_MSG msg;
  send_cmd(p_scb, AVDT_SIG_ABORT, msg);
}

void avdt_scb_snd_abort_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT* p_data) {
  // Uses the channel of the command, so an abort can be answered for a stream that is not
  // configured.
  if (tAVDT_SIG_BLOCK* p_ccb = msg_ccb(p_data)) avdt_msg_send_rsp(p_ccb, AVDT_SIG_ABORT, p_data->msg);
}

void avdt_scb_snd_close_req(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  p_scb->role = AVDT_CLOSE_INT;
  tAVDT_SIG_MSG msg;
  send_cmd(p_scb, AVDT_SIG_CLOSE, msg);
}

void avdt_scb_snd_stream_close(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  AVDT_TRACE_WARNING("avdt_scb_snd_stream_close c:%d, off:%d", int(p_scb->frag_q.count), int(p_scb->frag_off));
  // Unsent media is dropped before the close request, so nothing from this stream is left to be
  // sent after it.
  free_frag_q(&p_scb->frag_q);
  p_scb->frag_off = 0;
  if (p_scb->p_pkt) GKI_freebuf(p_scb->p_pkt);
  p_scb->p_pkt = nullptr;
  avdt_scb_snd_close_req(p_scb, p_data);
}

void avdt_scb_snd_close_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (p_scb->p_ccb) avdt_msg_send_rsp(p_scb->p_ccb, AVDT_SIG_CLOSE, p_data->msg);
}

void avdt_scb_snd_getconfig_req(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  tAVDT_SIG_MSG msg;
  send_cmd(p_scb, AVDT_SIG_GETCONFIG, msg);
}

void avdt_scb_snd_getconfig_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (p_scb->p_ccb) avdt_msg_send_rsp(p_scb->p_ccb, AVDT_SIG_GETCONFIG, p_data->msg);
}

void avdt_scb_snd_open_req(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  tAVDT_SIG_MSG msg;
  send_cmd(p_scb, AVDT_SIG_OPEN, msg);
}

void avdt_scb_snd_open_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (!p_scb->p_ccb) return;
  p_scb->role = AVDT_OPEN_ACP;
  // The media channel is made ready to accept before the response leaves, because the peer may
  // connect as soon as it receives that response. The timer bounds the wait for it.
  avdt_ad_open_req(AVDT_CHAN_MEDIA, p_scb->p_ccb, p_scb, AVDT_ACP);
  avdt_msg_send_rsp(p_scb->p_ccb, AVDT_SIG_OPEN, p_data->msg);
  btu_start_timer(&p_scb->timer_entry, BTU_TTYPE_AVDT_SCB_TC, AVDT_SCB_TC_DISC_TOUT);
}

void avdt_scb_snd_reconfig_req(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  // Kept in the stream because avdt_scb_hdl_reconfig_rsp applies it when the peer accepts.
  p_scb->req_cfg = p_data->cfg;
  tAVDT_SIG_MSG msg;
  msg.p_cfg = &p_scb->req_cfg;
  send_cmd(p_scb, AVDT_SIG_RECONFIG, msg);
}

void avdt_scb_snd_reconfig_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (!p_scb->p_ccb) return;
  // A refusal returns before apply_reconfig, so the current configuration survives.
  if (p_data->msg.hdr.err_code) {
    avdt_msg_send_rej(p_scb->p_ccb, AVDT_SIG_RECONFIG, p_data->msg);
    return;
  }
  apply_reconfig(p_scb);
  avdt_msg_send_rsp(p_scb->p_ccb, AVDT_SIG_RECONFIG, p_data->msg);
}

void avdt_scb_snd_security_req(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  send_cmd(p_scb, AVDT_SIG_SECURITY, p_data->msg);
}

void avdt_scb_snd_security_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  if (!p_scb->p_ccb) return;
  if (p_data->msg.hdr.err_code)
    avdt_msg_send_rej(p_scb->p_ccb, AVDT_SIG_SECURITY, p_data->msg);
  else
    avdt_msg_send_rsp(p_scb->p_ccb, AVDT_SIG_SECURITY, p_data->msg);
}

void avdt_scb_snd_setconfig_req(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  tAVDT_SIG_BLOCK* p_ccb = avdt_ccb_by_idx(p_data->ccb_idx);
  // An unknown channel index leaves the stream unclaimed and sends nothing.
  if (!p_ccb) return;
  p_scb->in_use = true;
  p_scb->p_ccb = p_ccb;
  p_scb->peer_seid = p_data->msg.hdr.seid;
  p_scb->req_cfg = p_data->cfg;
  // The multiplexing ids come from the registered configuration and overwrite those in the
  // caller's request. The report ids are filled in just when reporting is requested too.
  if (p_scb->cs.cfg.psc_mask & AVDT_PSC_MUX) {
    p_scb->req_cfg.mux_tsid_media = p_scb->cs.cfg.mux_tsid_media;
    p_scb->req_cfg.mux_tcid_media = p_scb->cs.cfg.mux_tcid_media;
    if (p_scb->req_cfg.psc_mask & AVDT_PSC_REPORT) {
      p_scb->req_cfg.mux_tsid_report = p_scb->cs.cfg.mux_tsid_report;
      p_scb->req_cfg.mux_tcid_report = p_scb->cs.cfg.mux_tcid_report;
    }
  }
  tAVDT_SIG_MSG msg;
  msg.p_cfg = &p_scb->req_cfg;
  // Tells the peer which of our stream end points the configuration is for, while send_cmd puts
  // the peer's own id in the header.
  msg.int_seid = avdt_scb_to_hdl(p_scb);
  send_cmd(p_scb, AVDT_SIG_SETCONFIG, msg);
  avdt_ccb_event(p_ccb, AVDT_CCB_UL_OPEN_EVT, nullptr);
}

void avdt_scb_snd_setconfig_rej(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  tAVDT_SIG_BLOCK* p_ccb = p_scb->p_ccb;
  if (p_ccb) avdt_msg_send_rej(p_ccb, AVDT_SIG_SETCONFIG, p_data->msg);
  // Cleared after the rejection has gone out but before the channel is told, so that the channel
  // no longer finds this stream in use.
  clr_conf(p_scb);
  // The channel may carry no stream again: its idle timer restarts.
  if (p_ccb) avdt_ccb_event(p_ccb, AVDT_CCB_UL_CLOSE_EVT, nullptr);
}

void avdt_scb_snd_setconfig_rsp(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  p_scb->curr_cfg = p_scb->req_cfg;
  if (p_scb->p_ccb) avdt_msg_send_rsp(p_scb->p_ccb, AVDT_SIG_SETCONFIG, p_data->msg);
}

void avdt_scb_snd_tc_close(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  // The report channel goes first, while p_ccb is still set; avdt_scb_hdl_tc_close clears it once
  // the media channel is down.
  if (p_scb->curr_cfg.psc_mask & AVDT_PSC_REPORT) avdt_ad_close_req(AVDT_CHAN_REPORT, p_scb->p_ccb, p_scb);
  avdt_ad_close_req(AVDT_CHAN_MEDIA, p_scb->p_ccb, p_scb);
}

void avdt_scb_cb_err(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  uint8_t event = 0;
  // A request made in the wrong state is answered with the completion event the application is
  // waiting for, marked as failed. An early close request, for example, yields AVDT_CLOSE_DONE_EVT
  // with AVDT_ERR_BAD_STATE.
  switch (p_scb->curr_evt) {
    case AVDT_SCB_API_WRITE_REQ_EVT:
      event = AVDT_WRITE_DONE_EVT;
      break;
    case AVDT_SCB_API_SETCONFIG_REQ_EVT:
    case AVDT_SCB_API_OPEN_REQ_EVT:
      event = AVDT_OPEN_DONE_EVT;
      break;
    case AVDT_SCB_API_CLOSE_REQ_EVT:
      event = AVDT_CLOSE_DONE_EVT;
      break;
    case AVDT_SCB_API_RECONFIG_REQ_EVT:
      event = AVDT_RECONFIG_DONE_EVT;
      break;
    case AVDT_SCB_API_SECURITY_REQ_EVT:
      event = AVDT_SECURITY_DONE_EVT;
      break;
    default:
      break;
  }
  report_err(p_scb, event, AVDT_ERR_BAD_STATE);
}

void avdt_scb_cong_state(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) { p_scb->cong = p_data->llcong; }

void avdt_scb_rej_state(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT* p_data) { rej(p_data, AVDT_ERR_BAD_STATE); }

void avdt_scb_rej_in_use(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT* p_data) { rej(p_data, AVDT_ERR_IN_USE); }

void avdt_scb_rej_not_in_use(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT* p_data) { rej(p_data, AVDT_ERR_NOT_IN_USE); }

// Removal is deferred: avdt_scb_hdl_tc_close deallocates the block after the channel has gone
// down.
void avdt_scb_set_remove(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) { p_scb->remove = true; }

void avdt_scb_free_pkt(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data) {
  AVDT_TRACE_WARNING("Dropped media packet");
  // The buffers of a refused write are freed in either form, and the application still gets its
  // completion. The fragment queue head remains the caller's.
  if (p_data->p_buf) GKI_freebuf(p_data->p_buf);
  p_data->p_buf = nullptr;
  if (p_data->p_frag_q) free_frag_q(p_data->p_frag_q);
  report_err(p_scb, AVDT_WRITE_DONE_EVT, AVDT_ERR_BAD_STATE);
}

void avdt_scb_clr_pkt(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  // Discards everything already handed to L2CAP; 0xFFFF asks for all buffers. The packet or
  // fragments still held here are dropped next.
  if (uint16_t lcid = media_lcid(p_scb)) L2CA_FlushChannel(lcid, 0xFFFF);
  bool dropped = false;
  if (p_scb->p_pkt) {
    AVDT_TRACE_DEBUG("Dropped stored media packet");
    GKI_freebuf(p_scb->p_pkt);
    p_scb->p_pkt = nullptr;
    dropped = true;
  } else if (!GKI_queue_is_empty(&p_scb->frag_q) || p_scb->frag_off) {
    AVDT_TRACE_DEBUG("Dropped fragments queue");
    free_frag_q(&p_scb->frag_q);
    p_scb->frag_off = 0;
    dropped = true;
  }
  // Only a write that was given up is reported.
  if (dropped) report_err(p_scb, AVDT_WRITE_DONE_EVT, AVDT_ERR_BAD_STATE);
}

// Sends what avdt_scb_hdl_write_req stored, unless the channel is congested, in which case the
// data waits for a later call.
void avdt_scb_chk_snd_pkt(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  if (p_scb->cong) return;
  if (p_scb->p_pkt) {
    BT_HDR* p = p_scb->p_pkt;
    p_scb->p_pkt = nullptr;
    uint8_t res = avdt_ad_write_req(AVDT_CHAN_MEDIA, p_scb->p_ccb, p_scb, p);
    // Congested still means that L2CAP took this packet, so the write is reported as successful
    // and just the next one has to wait.
    if (res == L2CAP_DW_CONGESTED) p_scb->cong = true;
    // A packet L2CAP refused is reported as not sent.
    report_err(p_scb, AVDT_WRITE_DONE_EVT, res == L2CAP_DW_FAILED ? AVDT_ERR_BAD_STATE : 0);
    return;
  }
  if (GKI_queue_is_empty(&p_scb->frag_q) && p_scb->frag_off == 0) return;
  bool sent = true;
  while (!GKI_queue_is_empty(&p_scb->frag_q)) {
    auto* p = static_cast<BT_HDR*>(GKI_dequeue(&p_scb->frag_q));
    uint8_t res = avdt_ad_write_req(AVDT_CHAN_MEDIA, p_scb->p_ccb, p_scb, p);
    if (res == L2CAP_DW_FAILED) sent = false;
    // The fragment just passed on was accepted; those behind it stay queued until the congestion
    // ends.
    if (res == L2CAP_DW_CONGESTED) {
      p_scb->cong = true;
      AVDT_TRACE_DEBUG("avdt/l2c congested!!");
      break;
    }
  }
  if (p_scb->frag_off && (sent || GKI_queue_is_empty(&p_scb->frag_q))) {
    tGKI_BUF_QUEUE q;
    GKI_init_q(&q);
    // Cuts the next batch from the caller's data. With an MTU of 672, an idle channel and 20000
    // bytes, the first batch takes 9858, the second 9870 and the last 272. Passing false omits the
    // RTP header, which the packet's first fragment already carried.
    uint32_t n = avdt_scb_queue_frags(p_scb, &p_scb->p_next_frag, &p_scb->frag_off, &q, false);
    avdt_scb_add_hdrs(p_scb, &q, false, p_scb->frag_time_stamp, p_scb->frag_m_pt);
    while (!GKI_queue_is_empty(&q)) GKI_enqueue(&p_scb->frag_q, GKI_dequeue(&q));
    if (n) {
      tAVDT_SCB_EVT e;
      e.llcong = p_scb->cong;
      // Raises a congestion event with the present state instead of looping here, so the state
      // machine decides whether the new batch is sent now.
      avdt_scb_event(p_scb, AVDT_SCB_TC_CONG_EVT, &e);
      return;
    }
  }
  // A fragmented packet gets its completion when nothing is queued and nothing is left to cut.
  // Until then the caller's data is still needed.
  if (GKI_queue_is_empty(&p_scb->frag_q) && p_scb->frag_off == 0) report_err(p_scb, AVDT_WRITE_DONE_EVT, 0);
}

void avdt_scb_tc_timer(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) {
  // Uses the same timer entry as the open sequence, so avdt_scb_hdl_tc_open and
  // avdt_scb_hdl_tc_close stop this one as well.
  btu_start_timer(&p_scb->timer_entry, BTU_TTYPE_AVDT_SCB_TC, AVDT_SCB_TC_DISC_TOUT);
}

void avdt_scb_clr_vars(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT*) { clr_conf(p_scb); }
