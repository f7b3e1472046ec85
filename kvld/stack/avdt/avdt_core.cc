// AVDTP's signalling channels, streams and transport channels on L2CAP:
// one channel block per peer (two), three stream blocks, commands sent
// one at a time with a transaction label, and the stream's media channel
// opened after OPEN and closed by CLOSE.
#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "platform/gki/gki.h"
#include "stack/avdt/avdt_api.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/btu/btu_neighbours.h"
#include "stack/l2cap/l2c_int.h"

namespace {

// A channel goes from idle to opening on a connection request in either direction, and to open
// once both sides are configured. Closing is entered while its commands are being failed.
enum : uint8_t { CCB_IDLE_ST, CCB_OPENING_ST, CCB_OPEN_ST, CCB_CLOSING_ST };
// The usual path is idle, configured, opening (waiting for the media channel), open, streaming.
// SUSPEND leads from streaming back to open, and CLOSE leads through closing to idle.
enum : uint8_t { SCB_IDLE_ST, SCB_CONF_ST, SCB_OPENING_ST, SCB_OPEN_ST, SCB_STREAM_ST, SCB_CLOSING_ST };

// A command ready to send. The parameters are encoded when it is queued, so later changes to the
// stream do not alter it, and the label is what its answer is matched by.
struct tAVDT_CMD {
  uint8_t sig = 0;
  uint8_t label = 0;
  std::vector<uint8_t> params;
  std::vector<uint8_t> handles;  // local streams the answer goes to
};

// State of the signalling channel to one peer. Commands wait in cmd_q until the channel is open
// and p_curr_cmd is empty. The proc fields belong to the one DISCOVER or capability request that
// may be running.
struct tAVDT_SIG_BLOCK {
  bool allocated = false;
  BD_ADDR peer_addr{};
  uint8_t state = CCB_IDLE_ST;
  uint16_t lcid = 0;
  // The channel is usable only after both have become true: cfg_in for the peer's configuration
  // request, cfg_out for the confirmation of ours.
  bool cfg_in = false, cfg_out = false;
  // 48 is L2CAP's smallest MTU and stands until the peer's configuration gives its own value.
  uint16_t peer_mtu = 48;
  uint8_t label = 0;
  std::deque<tAVDT_CMD> cmd_q;
  std::optional<tAVDT_CMD> p_curr_cmd;
  tAVDT_ASMBL asmbl;
  tAVDT_EVT_CBACK proc_cback = nullptr;
  // The caller's array, filled in when the answer arrives, so it must stay valid until the
  // callback. The same holds for proc_cfg.
  tAVDT_SEP_ENTRY* proc_seps = nullptr;
  uint8_t proc_param = 0;
  tAVDT_STREAM_CFG* proc_cfg = nullptr;
  bool proc_busy = false;
  tGKI_TIMER_ENTRY timer{};  // retransmission, response or idle timer
  uint8_t ret_count = 0;
};

// One local stream endpoint. The registration in reg outlives connections; the other fields
// describe the current connection and are mostly reset when it ends.
struct tAVDT_STREAM_BLOCK {
  bool allocated = false;
  tAVDT_STREAM_REG reg;
  // req_cfg is what was asked for and curr_cfg what is in force. As initiator, the stream copies
  // one to the other only when the peer accepts.
  tAVDT_STREAM_CFG curr_cfg, req_cfg;
  uint8_t state = SCB_IDLE_ST;
  // Index of the signalling channel in avdt_cb.ccb, or -1 while the stream is not attached to a
  // peer.
  int ccb = -1;
  uint8_t peer_seid = 0;
  uint8_t role = 0;  // 3 initiator opening, 2 acceptor opening, 1 initiator closing
  // Label of the peer's SET CONFIGURATION, which AVDT_ConfigRsp must repeat so that the delayed
  // answer fits the command.
  uint8_t cfg_label = 0;
  uint16_t media_lcid = 0;
  bool media_cfg_in = false, media_cfg_out = false;
  uint16_t media_peer_mtu = 0;
  uint16_t media_seq = 0;
  bool cong = false;
  // At most one packet waits here while the media channel is congested; the stream owns it.
  BT_HDR* p_pkt = nullptr;
};

struct tAVDT_CB {
  tAVDT_REG_SETTINGS rcb;
  tAVDT_EVT_CBACK conn_cback = nullptr;
  std::array<tAVDT_SIG_BLOCK, 2> ccb;
  std::array<tAVDT_STREAM_BLOCK, AVDT_NUM_SEPS> scb;
  bool registered = false;
};
tAVDT_CB avdt_cb;

tAVDT_SIG_BLOCK* avdt_ccb_by_bd(const BD_ADDR bd) {
  for (auto& c : avdt_cb.ccb)
    if (c.allocated && std::memcmp(c.peer_addr, bd, BD_ADDR_LEN) == 0) return &c;
  return nullptr;
}
// Returns the block to its initial values. The timer entry lives inside the block, so it is
// stopped before the overwrite and initialised again afterwards.
void avdt_ccb_dealloc(tAVDT_SIG_BLOCK* c) {
  btu_stop_timer(&c->timer);
  *c = tAVDT_SIG_BLOCK{};
  GKI_init_timer_list_entry(&c->timer);
}
tAVDT_SIG_BLOCK* avdt_ccb_alloc(const BD_ADDR bd) {
  for (auto& c : avdt_cb.ccb)
    if (!c.allocated) {
      // Puts the free block, its timer entry included, into the initial state before it is taken.
      avdt_ccb_dealloc(&c);
      c.allocated = true;
      std::memcpy(c.peer_addr, bd, BD_ADDR_LEN);
      return &c;
    }
  return nullptr;
}
int avdt_ccb_to_idx(const tAVDT_SIG_BLOCK* c) { return int(c - avdt_cb.ccb.data()); }
// Handles start at 1, so handle 1 is scb[0] and 0 is never valid. Null is returned for a number
// out of range and for a stream not created.
tAVDT_STREAM_BLOCK* avdt_scb_by_hdl(uint8_t h) {
  if (h < 1 || h > AVDT_NUM_SEPS || !avdt_cb.scb[h - 1].allocated) return nullptr;
  return &avdt_cb.scb[h - 1];
}
uint8_t avdt_scb_to_hdl(const tAVDT_STREAM_BLOCK* s) { return uint8_t(s - avdt_cb.scb.data() + 1); }

// Reports to the stream's control callback. The peer address is null when the stream is detached
// or with_bd is false, and a missing message is replaced by an empty one.
void scb_event(tAVDT_STREAM_BLOCK* s, uint8_t event, const tAVDT_SIG_MSG* msg, bool with_bd = true) {
  tAVDT_SIG_MSG empty;
  const uint8_t* bd = (with_bd && s->ccb >= 0) ? avdt_cb.ccb[size_t(s->ccb)].peer_addr : nullptr;
  if (s->reg.p_ctrl_cback) s->reg.p_ctrl_cback(avdt_scb_to_hdl(s), bd, event, msg ? msg : &empty);
}

// ---- sending ----
void avdt_msg_send(tAVDT_SIG_BLOCK* c, uint8_t label, uint8_t msg_type, uint8_t sig,
                   const std::vector<uint8_t>& params) {
  // The message is cut to fit the peer's MTU and each piece gets its own buffer, with room in
  // front for the L2CAP headers. If no buffer is left, the remaining pieces are not sent.
  for (const auto& pkt : avdt_msg_fragment(label, msg_type, sig, params, c->peer_mtu)) {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + L2CAP_MIN_OFFSET + pkt.size())));
    if (!p) return;
    p->offset = L2CAP_MIN_OFFSET;
    p->len = UINT16(pkt.size());
    p->event = sig;
    p->layer_specific = 0;
    std::memcpy(bt_hdr_data(p), pkt.data(), pkt.size());
    L2CA_DataWrite(c->lcid, p);
  }
}

// Runs an encoder over a buffer of the maximum message size and trims the result to what was
// written. If it did not fit, the result is empty, not cut short.
template <typename Build>
std::vector<uint8_t> build(Build b) {
  std::vector<uint8_t> out(AVDT_MSG_MAX);
  kvl::ByteWriter w(out.data(), out.size());
  b(w);
  out.resize(w.ok() ? w.size() : 0);
  return out;
}

void avdt_ccb_snd_cmd(tAVDT_SIG_BLOCK* c) {
  // Before the channel is open this leaves the command queued; maybe_open calls again once
  // configuration is done. With a command outstanding, its answer or failure triggers the next
  // call.
  if (c->state != CCB_OPEN_ST || c->p_curr_cmd || c->cmd_q.empty()) return;
  c->p_curr_cmd = std::move(c->cmd_q.front());
  c->cmd_q.pop_front();
  uint8_t sig = c->p_curr_cmd->sig;
  avdt_msg_send(c, c->p_curr_cmd->label, AVDT_MSG_TYPE_CMD, sig, c->p_curr_cmd->params);
  // The command is supervised from its last packet on.
  c->timer.param = reinterpret_cast<uintptr_t>(c);
  // The kind of timer depends on the signal. A delay report gets none. DISCOVER, GET CAPABILITIES
  // and security control wait sig_tout for a response, as does every other command if ret_tout is
  // 0; otherwise the rest use ret_tout.
  if (sig == AVDT_SIG_DELAY_RPT)
    btu_stop_timer(&c->timer);
  else if (sig == AVDT_SIG_DISCOVER || sig == AVDT_SIG_GETCAP || sig == AVDT_SIG_SECURITY ||
           avdt_cb.rcb.ret_tout == 0)
    btu_start_timer(&c->timer, BTU_TTYPE_AVDT_CCB_RSP, avdt_cb.rcb.sig_tout);
  else
    btu_start_timer(&c->timer, BTU_TTYPE_AVDT_CCB_RET, avdt_cb.rcb.ret_tout);
}

void avdt_msg_send_cmd(tAVDT_SIG_BLOCK* c, std::vector<uint8_t> handles, uint8_t sig,
                       const tAVDT_SIG_MSG& params) {
  tAVDT_CMD cmd;
  cmd.sig = sig;
  cmd.label = c->label;
  // Labels are four bits wide, so 15 is followed by 0. Only one command is outstanding at a time,
  // so a reused number cannot be confused with a pending one.
  c->label = (c->label + 1) & 0x0F;
  cmd.handles = std::move(handles);
  cmd.params = build([&](kvl::ByteWriter& w) { avdt_msg_bld_cmd(w, sig, params); });
  if (!c->p_curr_cmd) btu_stop_timer(&c->timer);  // the idle timer
  c->cmd_q.push_back(std::move(cmd));
  avdt_ccb_snd_cmd(c);
}

void avdt_msg_send_rsp(tAVDT_SIG_BLOCK* c, uint8_t label, uint8_t sig, const tAVDT_SIG_MSG& m) {
  avdt_msg_send(c, label, AVDT_MSG_TYPE_RSP, sig,
                build([&](kvl::ByteWriter& w) { avdt_msg_bld_rsp(w, sig, m); }));
}
void avdt_msg_send_rej(tAVDT_SIG_BLOCK* c, uint8_t label, uint8_t sig, const tAVDT_SIG_MSG& m) {
  avdt_msg_send(c, label, AVDT_MSG_TYPE_REJ, sig,
                build([&](kvl::ByteWriter& w) { avdt_msg_bld_rej(w, sig, m); }));
}

// Starts a connection from idle only, so calling it for a channel that is opening or open is
// harmless.
void avdt_chan_open(tAVDT_SIG_BLOCK* c) {
  if (c->state != CCB_IDLE_ST) return;
  c->state = CCB_OPENING_ST;
  c->lcid = L2CA_ConnectReq(AVDT_PSM, c->peer_addr);
  // An lcid of 0 means that L2CAP took no request. The block is freed here, which ccb_for detects
  // through its allocated flag.
  if (c->lcid == 0) avdt_ccb_dealloc(c);
}

void send_config(uint16_t lcid, uint16_t mtu) {
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = mtu;
  L2CA_ConfigReq(lcid, &cfg);
}

void avdt_ccb_chk_idle(tAVDT_SIG_BLOCK* c);

// ---- streams ----
void avdt_scb_hdl_tc_close(tAVDT_STREAM_BLOCK* s, uint8_t close_code) {
  // Only the side that asked for the close gets the done event; a close by the peer, an abort or a
  // lost link is reported as an indication.
  uint8_t event = s->role == 1 ? AVDT_CLOSE_DONE_EVT : AVDT_CLOSE_IND_EVT;
  tAVDT_SIG_MSG m;
  m.hdr.err_code = close_code;
  // A detached stream has -1 here, which is reported as index 0.
  m.hdr.ccb_idx = uint8_t(std::max(s->ccb, 0));
  if (s->p_pkt) GKI_freebuf(s->p_pkt);
  s->p_pkt = nullptr;
  int ccb = s->ccb;
  // The event goes out before the stream is detached, because scb_event takes the peer's address
  // from s->ccb.
  scb_event(s, event, &m);
  s->state = SCB_IDLE_ST;
  s->media_lcid = 0;
  s->media_cfg_in = s->media_cfg_out = false;
  s->peer_seid = 0;
  s->ccb = -1;
  s->role = 0;
  s->media_seq = 0;
  s->cong = false;
  // This may have been the last stream on the channel, so idling is considered after the
  // detachment; earlier, the stream itself would have kept the channel in use.
  if (ccb >= 0) avdt_ccb_chk_idle(&avdt_cb.ccb[size_t(ccb)]);
}

void avdt_scb_tc_opened(tAVDT_STREAM_BLOCK* s) {
  s->state = SCB_OPEN_ST;
  tAVDT_SIG_MSG m;
  m.hdr.ccb_idx = uint8_t(s->ccb);
  // The role tells the initiator (3) from the acceptor (2). It is cleared afterwards, so that a
  // later close by the peer is not taken for our own.
  scb_event(s, s->role == 3 ? AVDT_OPEN_DONE_EVT : AVDT_OPEN_IND_EVT, &m);
  s->role = 0;
}

// Blocks without a channel hold lcid 0, so 0 must not match; otherwise it would find the first
// unconnected stream. The same applies to ccb_by_lcid.
tAVDT_STREAM_BLOCK* scb_by_media(uint16_t lcid) {
  for (auto& s : avdt_cb.scb)
    if (s.allocated && s.media_lcid == lcid && lcid != 0) return &s;
  return nullptr;
}
tAVDT_SIG_BLOCK* ccb_by_lcid(uint16_t lcid) {
  for (auto& c : avdt_cb.ccb)
    if (c.allocated && c.lcid == lcid && lcid != 0) return &c;
  return nullptr;
}

void avdt_ll_closed(uint16_t lcid);

// ---- received messages ----
void avdt_hdl_cmd(tAVDT_SIG_BLOCK* c, const tAVDT_MSG_VIEW& v) {
  tAVDT_STREAM_CFG cfg;
  tAVDT_SIG_MSG m;
  m.p_cfg = &cfg;
  m.hdr.label = v.label;
  m.hdr.sig_id = v.sig;
  m.hdr.ccb_idx = uint8_t(avdt_ccb_to_idx(c));
  if (v.sig < 1 || v.sig > AVDT_SIG_MAX) {
    avdt_msg_send(c, v.label, AVDT_MSG_TYPE_GRJ, v.sig, {});
    return;
  }
  // Lets the parser test the stream numbers in a command against the streams that exist here.
  const tAVDT_SEID_CHECK known = [](uint8_t seid) { return avdt_scb_by_hdl(seid) != nullptr; };
  uint8_t err = avdt_msg_prs_cmd(v.sig, &m, v.params.data(), v.params.size(), known);
  if (err) {
    if (v.sig == AVDT_SIG_ABORT) return;  // never answered
    m.hdr.err_code = err;
    // Only these four signals keep the parser's error parameter in their reject; for the others it
    // is cleared.
    if (v.sig != AVDT_SIG_SETCONFIG && v.sig != AVDT_SIG_RECONFIG && v.sig != AVDT_SIG_START &&
        v.sig != AVDT_SIG_SUSPEND)
      m.hdr.err_param = 0;
    avdt_msg_send_rej(c, v.label, v.sig, m);
    return;
  }
  tAVDT_STREAM_BLOCK* s = avdt_scb_by_hdl(m.hdr.seid);
  auto reject = [&](uint8_t code, uint8_t param) {
    m.hdr.err_code = code;
    m.hdr.err_param = param;
    avdt_msg_send_rej(c, v.label, v.sig, m);
  };
  switch (v.sig) {
    case AVDT_SIG_DISCOVER: {
      std::array<tAVDT_SEP_ENTRY, AVDT_NUM_SEPS> seps{};
      uint8_t n = 0;
      // Any state other than idle is listed as in use, so a peer sees a stream as taken from its
      // configuration on.
      for (auto& sc : avdt_cb.scb)
        if (sc.allocated)
          seps[n++] = {uint8_t(sc.state != SCB_IDLE_ST), avdt_scb_to_hdl(&sc), sc.reg.media_type,
                       sc.reg.tsep};
      m.p_sep_info = seps.data();
      m.num_seps = n;
      avdt_msg_send_rsp(c, v.label, v.sig, m);
      break;
    }
    case AVDT_SIG_GETCAP:
    case AVDT_SIG_GET_ALLCAP:
      m.p_cfg = &s->reg.cfg;
      avdt_msg_send_rsp(c, v.label, v.sig, m);
      break;
    case AVDT_SIG_SETCONFIG:
      if (s->state != SCB_IDLE_ST) return reject(AVDT_ERR_IN_USE, 0);
      // The codec type must match the registered one. The other codec settings are left for the
      // application to judge when it gets the event.
      if (cfg.codec_info[2] != s->reg.cfg.codec_info[2]) return reject(AVDT_ERR_UNSUP_CFG, 0);
      s->req_cfg = cfg;
      // As acceptor, the stream holds the configuration as current at once, so GET CONFIGURATION
      // can answer from it before the application has responded.
      s->curr_cfg = cfg;
      s->peer_seid = m.int_seid;
      s->ccb = avdt_ccb_to_idx(c);
      s->cfg_label = v.label;
      s->state = SCB_CONF_ST;
      m.p_cfg = &s->req_cfg;
      scb_event(s, AVDT_CONFIG_IND_EVT, &m);
      break;
    case AVDT_SIG_GETCONFIG:
      if (s->state == SCB_IDLE_ST) return reject(AVDT_ERR_BAD_STATE, 0);
      m.p_cfg = &s->curr_cfg;
      avdt_msg_send_rsp(c, v.label, v.sig, m);
      break;
    case AVDT_SIG_OPEN:
      if (s->state != SCB_CONF_ST) return reject(AVDT_ERR_BAD_STATE, 0);
      s->state = SCB_OPENING_ST;
      // The peer now opens the media channel; avdt_l2c_connect_ind looks for a stream in this
      // state to attach it to.
      s->role = 2;
      avdt_msg_send_rsp(c, v.label, v.sig, m);
      break;
    case AVDT_SIG_START:
    case AVDT_SIG_SUSPEND: {
      uint8_t need = v.sig == AVDT_SIG_START ? SCB_OPEN_ST : SCB_STREAM_ST;
      // All streams are checked before one is changed, so a reject leaves every state as it was.
      // If stream 1 is open and stream 2 only configured, START is refused naming 2, and stream 1
      // stays open.
      for (uint8_t i = 0; i < m.num_seps; ++i) {
        tAVDT_STREAM_BLOCK* x = avdt_scb_by_hdl(m.seid_list[i]);
        if (x->state != need || x->ccb != avdt_ccb_to_idx(c)) return reject(AVDT_ERR_BAD_STATE, m.seid_list[i]);
        if (v.sig == AVDT_SIG_SUSPEND && (x->reg.nsc_mask & 0x01)) return reject(AVDT_ERR_NSC, m.seid_list[i]);
      }
      // The response is handed to L2CAP before the callbacks run, so commands they issue follow
      // it.
      avdt_msg_send_rsp(c, v.label, v.sig, m);
      for (uint8_t i = 0; i < m.num_seps; ++i) {
        tAVDT_STREAM_BLOCK* x = avdt_scb_by_hdl(m.seid_list[i]);
        x->state = v.sig == AVDT_SIG_START ? SCB_STREAM_ST : SCB_OPEN_ST;
        scb_event(x, v.sig == AVDT_SIG_START ? AVDT_START_IND_EVT : AVDT_SUSPEND_IND_EVT, nullptr);
      }
      break;
    }
    case AVDT_SIG_CLOSE:
      if (s->state != SCB_OPEN_ST && s->state != SCB_STREAM_ST) return reject(AVDT_ERR_BAD_STATE, 0);
      // The stream is not detached yet: that happens when the peer takes the media channel down
      // and avdt_ll_closed finds this stream.
      s->state = SCB_CLOSING_ST;
      avdt_msg_send_rsp(c, v.label, v.sig, m);
      break;
    case AVDT_SIG_ABORT:
      avdt_msg_send_rsp(c, v.label, v.sig, m);
      // With a media channel, the clean-up waits for its disconnection. Without one no such event
      // would come, so the stream is closed directly.
      if (s->media_lcid) L2CA_DisconnectReq(s->media_lcid);
      else if (s->state != SCB_IDLE_ST) avdt_scb_hdl_tc_close(s, 0);
      break;
    case AVDT_SIG_DELAY_RPT:
      if (s->ccb < 0) return reject(AVDT_ERR_NOT_IN_USE, 0);
      scb_event(s, AVDT_DELAY_REPORT_EVT, &m);
      avdt_msg_send_rsp(c, v.label, v.sig, m);
      break;
    default:  // reconfigure and security control are not offered
      reject(AVDT_ERR_NSC, v.sig == AVDT_SIG_RECONFIG ? AVDT_CAT_CODEC : 0);
      break;
  }
}

// The answer to a command, or its failure, to whoever asked.
void avdt_deliver(tAVDT_SIG_BLOCK* c, uint8_t sig, tAVDT_SIG_MSG& m, const std::vector<uint8_t>& handles) {
  bool ok = m.hdr.err_code == 0;
  switch (sig) {
    case AVDT_SIG_DISCOVER:
    case AVDT_SIG_GETCAP:
    case AVDT_SIG_GET_ALLCAP: {
      // Cleared before the callback, so that it may start the next request on this channel.
      c->proc_busy = false;
      tAVDT_EVT_CBACK cb = c->proc_cback;
      if (cb) cb(0, c->peer_addr, sig == AVDT_SIG_DISCOVER ? AVDT_DISCOVER_DONE_EVT : AVDT_GETCAP_DONE_EVT, &m);
      avdt_ccb_chk_idle(c);
      break;
    }
    case AVDT_SIG_SETCONFIG:
    case AVDT_SIG_OPEN: {
      tAVDT_STREAM_BLOCK* s = handles.empty() ? nullptr : avdt_scb_by_hdl(handles[0]);
      if (!s) break;
      if (!ok) {
        // A refused configuration or OPEN detaches the stream and makes it available again. The
        // event therefore carries no peer address, but it does carry the error.
        s->state = SCB_IDLE_ST;
        s->ccb = -1;
        s->peer_seid = 0;
        scb_event(s, AVDT_OPEN_DONE_EVT, &m, false);
        break;
      }
      if (sig == AVDT_SIG_SETCONFIG) {
        s->curr_cfg = s->req_cfg;
        s->state = SCB_CONF_ST;
        tAVDT_SIG_MSG o;
        o.hdr.seid = s->peer_seid;
        // OPEN follows an accepted configuration without the application taking part. Its handle
        // is stored with the command, so the answer comes back to this stream.
        avdt_msg_send_cmd(c, {avdt_scb_to_hdl(s)}, AVDT_SIG_OPEN, o);
      } else {
        s->state = SCB_OPENING_ST;
        s->role = 3;
        // The initiator opens the media channel, to the same PSM as signalling. The stream becomes
        // open only when that channel is configured.
        s->media_lcid = L2CA_ConnectReq(AVDT_PSM, c->peer_addr);
      }
      break;
    }
    case AVDT_SIG_START:
    case AVDT_SIG_SUSPEND:
      for (uint8_t h : handles) {
        tAVDT_STREAM_BLOCK* s = avdt_scb_by_hdl(h);
        if (!s) continue;
        // On failure the state stays as it was, and the event carries the error to each stream
        // named in the command.
        if (ok) s->state = sig == AVDT_SIG_START ? SCB_STREAM_ST : SCB_OPEN_ST;
        scb_event(s, sig == AVDT_SIG_START ? AVDT_START_DONE_EVT : AVDT_SUSPEND_DONE_EVT, &m);
      }
      break;
    case AVDT_SIG_CLOSE: {
      tAVDT_STREAM_BLOCK* s = handles.empty() ? nullptr : avdt_scb_by_hdl(handles[0]);
      // The error code is not consulted: the media channel is taken down even if the peer refused
      // CLOSE or did not answer.
      if (s && s->media_lcid) L2CA_DisconnectReq(s->media_lcid);
      break;
    }
    default:
      break;
  }
}

// Fails the outstanding command with err (7 channel closed, 8 no answer
// in time).
void avdt_ccb_cmd_fail(tAVDT_SIG_BLOCK* c, uint8_t err) {
  if (!c->p_curr_cmd) return;
  // The command is moved out and the slot emptied before delivery, because delivery may put a new
  // command into it.
  tAVDT_CMD cmd = std::move(*c->p_curr_cmd);
  c->p_curr_cmd.reset();
  btu_stop_timer(&c->timer);
  tAVDT_SIG_MSG m;
  m.hdr.err_code = err;
  m.hdr.sig_id = cmd.sig;
  m.hdr.label = cmd.label;
  m.hdr.ccb_idx = uint8_t(avdt_ccb_to_idx(c));
  m.p_sep_info = c->proc_seps;
  // No endpoints were received, so the count is zero whatever the size of the caller's array.
  m.num_seps = 0;
  avdt_deliver(c, cmd.sig, m, cmd.handles);
}

void avdt_hdl_rsp(tAVDT_SIG_BLOCK* c, const tAVDT_MSG_VIEW& v) {
  // An answer with nothing outstanding, such as one arriving after the time-out, is ignored.
  if (!c->p_curr_cmd) return;
  tAVDT_CMD& cmd = *c->p_curr_cmd;
  uint8_t sig = v.sig;
  tAVDT_SIG_MSG m;
  if (v.msg_type == AVDT_MSG_TYPE_REJ && v.params.empty()) {
    sig = cmd.sig;  // a reject without an error code
    m.hdr.err_code = AVDT_ERR_NSC;
  }
  // Both signal and label must match. If label 3 is awaited, a late answer to label 2 changes
  // nothing and the timer keeps running.
  if (sig != cmd.sig || v.label != cmd.label) return;  // not the command in progress
  m.hdr.label = v.label;
  m.hdr.sig_id = sig;
  m.hdr.ccb_idx = uint8_t(avdt_ccb_to_idx(c));
  tAVDT_STREAM_CFG scratch;
  if (sig == AVDT_SIG_DISCOVER) {
    m.p_sep_info = c->proc_seps;
    // For DISCOVER the count goes in as the size of the caller's array, the limit for the entries
    // to store.
    m.num_seps = c->proc_param;
  }
  // Capabilities are parsed straight into the caller's structure. Other answers use a local one,
  // so they cannot overwrite it.
  m.p_cfg = (sig == AVDT_SIG_GETCAP || sig == AVDT_SIG_GET_ALLCAP) && c->proc_cfg ? c->proc_cfg : &scratch;
  if (v.msg_type == AVDT_MSG_TYPE_RSP) {
    // A malformed response does not end the command, which is then left to a valid answer or to
    // its timer.
    if (avdt_msg_prs_rsp(sig, &m, v.params.data(), v.params.size())) return;  // stays outstanding
  } else if (!v.params.empty()) {
    avdt_msg_prs_rej(sig, &m, v.params.data(), v.params.size());
    // A reject must not look like success, so a zero error code is replaced.
    if (m.hdr.err_code == 0) m.hdr.err_code = AVDT_ERR_NSC;
  }
  // Copied because cmd refers into p_curr_cmd and is gone after the reset.
  std::vector<uint8_t> handles = cmd.handles;
  c->p_curr_cmd.reset();
  btu_stop_timer(&c->timer);
  c->ret_count = 0;
  avdt_deliver(c, sig, m, handles);
  // Delivery may already have sent a follow-up such as OPEN; in that case this call finds a
  // command outstanding and does nothing.
  avdt_ccb_snd_cmd(c);
}

void avdt_msg_ind(tAVDT_SIG_BLOCK* c, BT_HDR* p) {
  std::span<const uint8_t> pkt(bt_hdr_data(p), p->len);
  // A fragmented message yields nothing until it is complete. pkt looks into the buffer freed on
  // the next line and must not be used after that.
  auto msg = c->asmbl.add(pkt);
  GKI_freebuf(p);
  if (!msg) return;
  auto v = avdt_msg_view(*msg);
  // A general reject is dropped here, so the command it concerns ends through its timer.
  if (!v || v->msg_type == AVDT_MSG_TYPE_GRJ) return;
  if (v->msg_type == AVDT_MSG_TYPE_CMD)
    avdt_hdl_cmd(c, *v);
  else
    avdt_hdl_rsp(c, *v);
}

// Media is passed on only while streaming. The data callback receives the buffer itself; in every
// other case it is freed here.
void avdt_scb_hdl_pkt(tAVDT_STREAM_BLOCK* s, BT_HDR* p) {
  tAVDT_MEDIA_PKT m;
  if (s->state != SCB_STREAM_ST || !avdt_prs_rtp({bt_hdr_data(p), p->len}, &m) || !s->reg.p_data_cback) {
    GKI_freebuf(p);
    return;
  }
  // The buffer is narrowed to the payload without copying. With a plain 12-byte RTP header, a
  // packet of 612 bytes moves its offset by 12 and keeps 600.
  p->offset = UINT16(p->offset + m.payload_off);
  p->len = UINT16(m.payload_len);
  // The RTP sequence number travels in layer_specific, where the callback can read it to notice
  // lost packets.
  p->layer_specific = m.seq;
  s->reg.p_data_cback(avdt_scb_to_hdl(s), p, m.time_stamp, m.m_pt);
}

void avdt_scb_chk_snd_pkt(tAVDT_STREAM_BLOCK* s) {
  if (s->cong || !s->p_pkt) return;
  BT_HDR* p = s->p_pkt;
  // The slot is emptied first, because L2CAP takes the buffer over and the callback below may
  // already write the next packet.
  s->p_pkt = nullptr;
  UINT8 r = L2CA_DataWrite(s->media_lcid, p);
  // A congested result still means that this packet was accepted; it holds back the next one until
  // L2CAP reports the end of congestion.
  if (r == L2CAP_DW_CONGESTED) s->cong = true;
  tAVDT_SIG_MSG m;
  m.hdr.err_code = r == L2CAP_DW_FAILED ? AVDT_ERR_BAD_STATE : 0;
  scb_event(s, AVDT_WRITE_DONE_EVT, &m, false);
}

// ---- L2CAP callbacks ----
void avdt_l2c_connect_ind(const BD_ADDR bd, UINT16 lcid, UINT16, UINT8 id) {
  tAVDT_SIG_BLOCK* c = avdt_ccb_by_bd(bd);
  tAVDT_STREAM_BLOCK* media = nullptr;
  // The same PSM carries both kinds of channel. When the peer already has a signalling channel, a
  // new connection must be the media channel of a stream waiting after OPEN; without such a stream
  // it is refused.
  if (c && c->lcid) {
    for (auto& s : avdt_cb.scb)
      if (s.allocated && s.state == SCB_OPENING_ST && s.ccb == avdt_ccb_to_idx(c) && !s.media_lcid) media = &s;
    if (!media) {
      L2CA_ConnectRsp(bd, id, lcid, L2CAP_CONN_NO_RESOURCES, 0);
      return;
    }
    media->media_lcid = lcid;
    L2CA_ConnectRsp(bd, id, lcid, L2CAP_CONN_OK, 0);
    send_config(lcid, media->reg.mtu);
    return;
  }
  if (!c) c = avdt_ccb_alloc(bd);
  if (!c) {
    L2CA_ConnectRsp(bd, id, lcid, L2CAP_CONN_NO_RESOURCES, 0);
    return;
  }
  c->lcid = lcid;
  c->state = CCB_OPENING_ST;
  L2CA_ConnectRsp(bd, id, lcid, L2CAP_CONN_OK, 0);
  send_config(lcid, avdt_cb.rcb.ctrl_mtu);
}

void avdt_l2c_connect_cfm(UINT16 lcid, UINT16 result) {
  // Pending is not an outcome; another confirmation follows with the final result.
  if (result == L2CAP_CONN_PENDING) return;
  if (ccb_by_lcid(lcid)) {
    if (result != L2CAP_CONN_OK) {
      avdt_ll_closed(lcid);
      return;
    }
    send_config(lcid, avdt_cb.rcb.ctrl_mtu);
  } else if (tAVDT_STREAM_BLOCK* s = scb_by_media(lcid)) {
    if (result != L2CAP_CONN_OK) {
      // The channel never came up, so its number is forgotten before the stream is closed and
      // detached.
      s->media_lcid = 0;
      avdt_scb_hdl_tc_close(s, 0);
      return;
    }
    send_config(lcid, s->reg.mtu);
  }
}

// Called after each half of the configuration, in whichever order they come; the call that finds
// both halves done opens the channel.
void maybe_open(UINT16 lcid) {
  if (tAVDT_SIG_BLOCK* c = ccb_by_lcid(lcid)) {
    // The check for the open state keeps a later reconfiguration from reporting the connection
    // twice.
    if (!c->cfg_in || !c->cfg_out || c->state == CCB_OPEN_ST) return;
    c->state = CCB_OPEN_ST;
    if (avdt_cb.conn_cback) {
      tAVDT_SIG_MSG m;
      avdt_cb.conn_cback(0, c->peer_addr, AVDT_CONNECT_IND_EVT, &m);
    }
    // Sends the first command that was queued while the channel was being set up.
    avdt_ccb_snd_cmd(c);
  } else if (tAVDT_STREAM_BLOCK* s = scb_by_media(lcid)) {
    if (s->media_cfg_in && s->media_cfg_out && s->state == SCB_OPENING_ST) avdt_scb_tc_opened(s);
  }
}

void avdt_l2c_config_ind(UINT16 lcid, tL2CAP_CHNL_CFG* cfg) {
  // A request without an MTU option means L2CAP's default applies.
  uint16_t mtu = cfg->mtu_present ? cfg->mtu : L2CAP_DEFAULT_MTU;
  cfg->result = L2CAP_CFG_OK;
  L2CA_ConfigRsp(lcid, cfg);
  if (tAVDT_SIG_BLOCK* c = ccb_by_lcid(lcid)) {
    c->peer_mtu = mtu;
    c->cfg_in = true;
  } else if (tAVDT_STREAM_BLOCK* s = scb_by_media(lcid)) {
    s->media_peer_mtu = mtu;
    s->media_cfg_in = true;
  }
  maybe_open(lcid);
}

void avdt_l2c_config_cfm(UINT16 lcid, tL2CAP_CHNL_CFG* cfg) {
  if (cfg->result != L2CAP_CFG_OK) {
    // The blocks are not touched here; they are cleaned up when the disconnection is confirmed and
    // avdt_ll_closed runs.
    L2CA_DisconnectReq(lcid);
    return;
  }
  if (tAVDT_SIG_BLOCK* c = ccb_by_lcid(lcid))
    c->cfg_out = true;
  else if (tAVDT_STREAM_BLOCK* s = scb_by_media(lcid))
    s->media_cfg_out = true;
  maybe_open(lcid);
}

// Common end of both kinds of channel. Losing signalling also ends every stream attached to it,
// while losing a media channel ends just its own stream.
void avdt_ll_closed(uint16_t lcid) {
  if (tAVDT_SIG_BLOCK* c = ccb_by_lcid(lcid)) {
    int idx = avdt_ccb_to_idx(c);
    BD_ADDR bd;
    // The address is needed for the last event, after avdt_ccb_dealloc has cleared the block.
    std::memcpy(bd, c->peer_addr, BD_ADDR_LEN);
    // The outstanding command and then every queued one fail: the channel closed.
    btu_stop_timer(&c->timer);
    // Leaving the open state keeps commands issued by the failure callbacks from being sent on the
    // dead channel; they join the queue, and the loop below fails them too.
    c->state = CCB_CLOSING_ST;
    avdt_ccb_cmd_fail(c, AVDT_ERR_BAD_STATE_CLOSED);
    while (!c->cmd_q.empty()) {
      c->p_curr_cmd = std::move(c->cmd_q.front());
      c->cmd_q.pop_front();
      avdt_ccb_cmd_fail(c, AVDT_ERR_BAD_STATE_CLOSED);
    }
    for (auto& s : avdt_cb.scb)
      if (s.allocated && s.ccb == idx) {
        if (s.media_lcid) L2CA_DisconnectReq(s.media_lcid);
        // This clears media_lcid, so the later confirmation of the disconnect finds no stream and
        // does not report the close a second time.
        avdt_scb_hdl_tc_close(&s, AVDT_ERR_BAD_STATE_CLOSED);
      }
    avdt_ccb_dealloc(c);
    tAVDT_SIG_MSG m;
    if (avdt_cb.conn_cback) avdt_cb.conn_cback(0, bd, AVDT_DISCONNECT_IND_EVT, &m);
  } else if (tAVDT_STREAM_BLOCK* s = scb_by_media(lcid)) {
    avdt_scb_hdl_tc_close(s, 0);
  }
}

void avdt_l2c_disconnect_ind(UINT16 lcid, BOOLEAN ack) {
  // Only a disconnection that asks for an acknowledgement is answered; the clean-up is the same
  // either way.
  if (ack) L2CA_DisconnectRsp(lcid);
  avdt_ll_closed(lcid);
}
void avdt_l2c_disconnect_cfm(UINT16 lcid, UINT16) { avdt_ll_closed(lcid); }

void avdt_l2c_data_ind(UINT16 lcid, BT_HDR* p) {
  if (tAVDT_SIG_BLOCK* c = ccb_by_lcid(lcid))
    avdt_msg_ind(c, p);
  else if (tAVDT_STREAM_BLOCK* s = scb_by_media(lcid))
    avdt_scb_hdl_pkt(s, p);
  else
    GKI_freebuf(p);
}

void avdt_l2c_congestion(UINT16 lcid, BOOLEAN congested) {
  if (tAVDT_STREAM_BLOCK* s = scb_by_media(lcid)) {
    s->cong = congested;
    // The end of congestion releases the packet that was waiting, if there is one.
    if (!congested) avdt_scb_chk_snd_pkt(s);
  }
}

const tL2CAP_APPL_INFO avdt_l2c_appl = {avdt_l2c_connect_ind, avdt_l2c_connect_cfm, nullptr,
                                        avdt_l2c_config_ind,  avdt_l2c_config_cfm,  avdt_l2c_disconnect_ind,
                                        avdt_l2c_disconnect_cfm, nullptr,          avdt_l2c_data_ind,
                                        avdt_l2c_congestion,  nullptr};

// Finds or creates the peer's channel and starts connecting if it is idle. A returned channel may
// still be opening, in which case commands wait in its queue. Null means that both blocks are
// taken or that L2CAP refused.
tAVDT_SIG_BLOCK* ccb_for(const BD_ADDR bd) {
  tAVDT_SIG_BLOCK* c = avdt_ccb_by_bd(bd);
  if (!c) c = avdt_ccb_alloc(bd);
  if (c) avdt_chan_open(c);
  return c && c->allocated ? c : nullptr;
}

// A channel that no stream uses and that has nothing to send closes after
// the idle time-out.
void avdt_ccb_chk_idle(tAVDT_SIG_BLOCK* c) {
  if (!c->allocated || c->state != CCB_OPEN_ST || c->p_curr_cmd || !c->cmd_q.empty()) return;
  // A stream counts from the moment it is attached, so one that is merely configured also keeps
  // the channel open.
  for (auto& s : avdt_cb.scb)
    if (s.allocated && s.ccb == avdt_ccb_to_idx(c)) return;
  c->timer.param = reinterpret_cast<uintptr_t>(c);
  btu_start_timer(&c->timer, BTU_TTYPE_AVDT_CCB_IDLE, avdt_cb.rcb.idle_tout);
}

// Maximum transmissions of a command: with 1 no command is ever sent twice.
constexpr uint8_t AVDT_RET_MAX = 1;

}  // namespace

void avdt_process_timeout(tGKI_TIMER_ENTRY* p_tle) {
  if (!p_tle || p_tle->param == 0) return;
  tAVDT_SIG_BLOCK* c = nullptr;
  // The block is found by the address of its timer entry and not through param, so an entry that
  // belongs to no allocated channel is ignored.
  for (auto& x : avdt_cb.ccb)
    if (x.allocated && &x.timer == p_tle) c = &x;
  if (!c) return;  // a stream's transport timer or a stale entry
  switch (p_tle->event) {
    case BTU_TTYPE_AVDT_CCB_RET:
      // The count goes from 0 to 1 and meets the maximum of 1, so the first expiry already fails
      // the command.
      if (++c->ret_count >= AVDT_RET_MAX) {
        c->ret_count = 0;
        avdt_ccb_cmd_fail(c, AVDT_ERR_TIMEOUT);
        avdt_ccb_snd_cmd(c);
        avdt_ccb_chk_idle(c);
      }
      break;
    case BTU_TTYPE_AVDT_CCB_RSP:
      avdt_ccb_cmd_fail(c, AVDT_ERR_TIMEOUT);
      avdt_ccb_snd_cmd(c);
      // Has no effect if the line before has sent another command, since the channel is then busy.
      avdt_ccb_chk_idle(c);
      break;
    case BTU_TTYPE_AVDT_CCB_IDLE:
      // The block stays allocated until L2CAP reports the disconnection, which runs the normal
      // clean-up.
      if (c->lcid) L2CA_DisconnectReq(c->lcid);
      break;
    default:
      break;
  }
}

// L2CAP and security registration happen once, but each call resets all channels and streams, so
// streams must be created again after it.
void AVDT_Register(const tAVDT_REG_SETTINGS* settings, tAVDT_EVT_CBACK conn_cback) {
  if (!avdt_cb.registered) {
    L2CA_Register(AVDT_PSM, &avdt_l2c_appl);
    BTM_SetSecurityLevel(TRUE, "", 37, settings ? settings->sec_mask : 0, AVDT_PSM, 0, 0);
    BTM_SetSecurityLevel(FALSE, "", 37, settings ? settings->sec_mask : 0, AVDT_PSM, 0, 0);
  }
  // The entries are inside the structure about to be overwritten, so running timers are taken off
  // the list first.
  for (auto& c : avdt_cb.ccb) btu_stop_timer(&c.timer);
  avdt_cb = tAVDT_CB{};
  for (auto& c : avdt_cb.ccb) GKI_init_timer_list_entry(&c.timer);
  avdt_cb.registered = true;
  if (settings) avdt_cb.rcb = *settings;
  avdt_cb.conn_cback = conn_cback;
}

void AVDT_Deregister() {
  if (avdt_cb.registered) L2CA_Deregister(AVDT_PSM);
  for (auto& c : avdt_cb.ccb) btu_stop_timer(&c.timer);
  avdt_cb = tAVDT_CB{};
  for (auto& c : avdt_cb.ccb) GKI_init_timer_list_entry(&c.timer);
}

uint16_t AVDT_CreateStream(uint8_t* handle, const tAVDT_STREAM_REG* reg) {
  // Each endpoint needs a control callback. Of the low sixteen capability bits, only those in
  // 0x0146 may be set, the complement of this mask.
  if (!handle || !reg || !reg->p_ctrl_cback || (reg->cfg.psc_mask & 0xFEB9)) return AVDT_BAD_PARAMS;
  for (auto& s : avdt_cb.scb)
    if (!s.allocated) {
      s = tAVDT_STREAM_BLOCK{};
      s.allocated = true;
      s.reg = *reg;
      *handle = avdt_scb_to_hdl(&s);
      return AVDT_SUCCESS;
    }
  return AVDT_NO_RESOURCES;
}

uint16_t AVDT_DiscoverReq(const BD_ADDR bd, tAVDT_SEP_ENTRY* seps, uint8_t max, tAVDT_EVT_CBACK cback) {
  tAVDT_SIG_BLOCK* c = avdt_ccb_by_bd(bd);
  // Checked before ccb_for, so that a busy channel is reported as such. With no procedure running,
  // the request goes on and may open the connection.
  if (c && c->proc_busy) return AVDT_BUSY;
  if (!(c = ccb_for(bd))) return AVDT_NO_RESOURCES;
  c->proc_busy = true;
  c->proc_cback = cback;
  c->proc_seps = seps;
  c->proc_param = max;
  // The command is queued if the channel is still opening, so success means accepted; the result
  // comes through cback.
  avdt_msg_send_cmd(c, {}, AVDT_SIG_DISCOVER, tAVDT_SIG_MSG{});
  return AVDT_SUCCESS;
}

static uint16_t getcap(const BD_ADDR bd, uint8_t seid, tAVDT_STREAM_CFG* cfg, tAVDT_EVT_CBACK cback,
                       uint8_t sig) {
  // Stream numbers run from 1 to 62 in AVDTP; 0 and 63 are refused before a channel is touched.
  if (seid < 1 || seid > 62) return AVDT_BAD_PARAMS;
  tAVDT_SIG_BLOCK* c = avdt_ccb_by_bd(bd);
  if (c && c->proc_busy) return AVDT_BUSY;
  if (!(c = ccb_for(bd))) return AVDT_NO_RESOURCES;
  c->proc_busy = true;
  c->proc_cback = cback;
  c->proc_cfg = cfg;
  tAVDT_SIG_MSG m;
  m.hdr.seid = seid;
  avdt_msg_send_cmd(c, {}, sig, m);
  return AVDT_SUCCESS;
}
uint16_t AVDT_GetCapReq(const BD_ADDR bd, uint8_t seid, tAVDT_STREAM_CFG* cfg, tAVDT_EVT_CBACK cback) {
  return getcap(bd, seid, cfg, cback, AVDT_SIG_GETCAP);
}
uint16_t AVDT_GetAllCapReq(const BD_ADDR bd, uint8_t seid, tAVDT_STREAM_CFG* cfg, tAVDT_EVT_CBACK cback) {
  return getcap(bd, seid, cfg, cback, AVDT_SIG_GET_ALLCAP);
}

// Starts the initiator's sequence: SET CONFIGURATION here, then OPEN and the media channel from
// avdt_deliver as each answer arrives. The outcome is reported by the open event.
uint16_t AVDT_OpenReq(uint8_t handle, const BD_ADDR bd, uint8_t seid, const tAVDT_STREAM_CFG* cfg) {
  if (seid < 1 || seid > 62 || !cfg) return AVDT_BAD_PARAMS;
  tAVDT_STREAM_BLOCK* s = avdt_scb_by_hdl(handle);
  if (!s) return AVDT_BAD_HANDLE;
  if (s->state != SCB_IDLE_ST) return AVDT_BAD_HANDLE;
  tAVDT_SIG_BLOCK* c = ccb_for(bd);
  if (!c) return AVDT_NO_RESOURCES;
  s->ccb = avdt_ccb_to_idx(c);
  s->peer_seid = seid;
  // The configuration is copied into the stream, so the caller's structure is not needed after the
  // call.
  s->req_cfg = *cfg;
  s->state = SCB_CONF_ST;
  tAVDT_SIG_MSG m;
  m.hdr.seid = seid;
  // The peer is told our handle as the number of this stream, and avdt_scb_by_hdl resolves that
  // number in its commands.
  m.int_seid = handle;
  m.p_cfg = &s->req_cfg;
  avdt_msg_send_cmd(c, {handle}, AVDT_SIG_SETCONFIG, m);
  return AVDT_SUCCESS;
}

uint16_t AVDT_ConfigRsp(uint8_t handle, uint8_t label, uint8_t err_code, uint8_t category) {
  tAVDT_STREAM_BLOCK* s = avdt_scb_by_hdl(handle);
  // The label ties the answer to the configuration indicated last; an answer with another label is
  // refused.
  if (!s || s->state != SCB_CONF_ST || s->ccb < 0 || label != s->cfg_label) return AVDT_BAD_HANDLE;
  tAVDT_SIG_BLOCK* c = &avdt_cb.ccb[size_t(s->ccb)];
  tAVDT_SIG_MSG m;
  if (err_code) {
    m.hdr.err_code = err_code;
    m.hdr.err_param = category;
    avdt_msg_send_rej(c, label, AVDT_SIG_SETCONFIG, m);
    // After a refusal the stream is idle and detached again, ready for another configuration
    // attempt by either side.
    s->state = SCB_IDLE_ST;
    s->ccb = -1;
    s->peer_seid = 0;
  } else {
    avdt_msg_send_rsp(c, label, AVDT_SIG_SETCONFIG, m);
  }
  return AVDT_SUCCESS;
}

static uint16_t start_suspend(const uint8_t* handles, uint8_t count, uint8_t sig) {
  if (!handles || count < 1 || count > AVDT_NUM_SEPS) return AVDT_BAD_PARAMS;
  tAVDT_SIG_MSG m;
  std::vector<uint8_t> local;
  int ccb = -1;
  // The first pass refuses an unknown or detached handle without any event. It also lets the
  // second pass use the blocks without testing for null.
  for (uint8_t i = 0; i < count; ++i) {
    tAVDT_STREAM_BLOCK* s = avdt_scb_by_hdl(handles[i]);
    if (!s || s->ccb < 0) return AVDT_BAD_HANDLE;
    ccb = s->ccb;
  }
  uint8_t need = sig == AVDT_SIG_START ? SCB_OPEN_ST : SCB_STREAM_ST;
  for (uint8_t i = 0; i < count; ++i) {
    tAVDT_STREAM_BLOCK* s = avdt_scb_by_hdl(handles[i]);
    // The channel of the last handle is the reference. With handles 1 and 2 on different peers,
    // handle 1 already differs, and both streams get the error event while the call returns
    // success.
    if (s->state != need || s->ccb != ccb) {
      // Nothing is sent: every named stream is told.
      tAVDT_SIG_MSG rej;
      rej.hdr.err_code = AVDT_ERR_BAD_STATE;
      rej.hdr.err_param = handles[i];
      for (uint8_t k = 0; k < count; ++k)
        scb_event(avdt_scb_by_hdl(handles[k]), sig == AVDT_SIG_START ? AVDT_START_DONE_EVT : AVDT_SUSPEND_DONE_EVT,
                  &rej);
      return AVDT_SUCCESS;
    }
    // The command names the peer's streams, while local keeps our handles, to which avdt_deliver
    // hands the result.
    m.seid_list[i] = s->peer_seid;
    local.push_back(handles[i]);
  }
  m.num_seps = count;
  avdt_msg_send_cmd(&avdt_cb.ccb[size_t(ccb)], local, sig, m);
  return AVDT_SUCCESS;
}
uint16_t AVDT_StartReq(const uint8_t* handles, uint8_t count) {
  return start_suspend(handles, count, AVDT_SIG_START);
}
uint16_t AVDT_SuspendReq(const uint8_t* handles, uint8_t count) {
  return start_suspend(handles, count, AVDT_SIG_SUSPEND);
}

uint16_t AVDT_CloseReq(uint8_t handle) {
  tAVDT_STREAM_BLOCK* s = avdt_scb_by_hdl(handle);
  if (!s || s->ccb < 0) return AVDT_BAD_HANDLE;
  if (s->state != SCB_OPEN_ST && s->state != SCB_STREAM_ST) return AVDT_BAD_HANDLE;
  s->state = SCB_CLOSING_ST;
  // Marks this side as the one that asked, which makes avdt_scb_hdl_tc_close report the done
  // event.
  s->role = 1;
  // A packet still waiting for congestion to end is dropped, not sent after CLOSE.
  if (s->p_pkt) GKI_freebuf(s->p_pkt);
  s->p_pkt = nullptr;
  tAVDT_SIG_MSG m;
  m.hdr.seid = s->peer_seid;
  avdt_msg_send_cmd(&avdt_cb.ccb[size_t(s->ccb)], {handle}, AVDT_SIG_CLOSE, m);
  return AVDT_SUCCESS;
}

uint16_t AVDT_WriteReq(uint8_t handle, BT_HDR* buf, uint32_t time_stamp, uint8_t m_pt) {
  tAVDT_STREAM_BLOCK* s = avdt_scb_by_hdl(handle);
  if (!buf) return AVDT_BAD_PARAMS;
  // The buffer belongs to this function from the call on and is freed on failure. It needs free
  // room in front of the payload for the headers.
  if (!s || s->state != SCB_STREAM_ST || buf->offset < AVDT_MEDIA_OFFSET) {
    GKI_freebuf(buf);
    if (s) {
      // With a known handle the failure is reported through the write event and not through the
      // return value.
      tAVDT_SIG_MSG m;
      m.hdr.err_code = AVDT_ERR_BAD_STATE;
      scb_event(s, AVDT_WRITE_DONE_EVT, &m, false);
    }
    return s ? AVDT_SUCCESS : AVDT_BAD_HANDLE;
  }
  // A packet is still here only under congestion. Its sequence number has been used already, so
  // the receiver sees a gap.
  if (s->p_pkt) GKI_freebuf(s->p_pkt);  // the older packet gives way
  // Makes room for the 12-byte RTP header in front of the payload: 600 bytes of media become a
  // packet of 612, without copying.
  buf->offset = UINT16(buf->offset - 12);
  buf->len = UINT16(buf->len + 12);
  kvl::ByteWriter w(bt_hdr_data(buf), 12);
  uint32_t ssrc = uint32_t(s->reg.cfg.codec_info[1] | s->reg.cfg.codec_info[2]);
  // The sequence number is 16 bits wide and returns to 0 after 65535; it starts from 0 again when
  // the stream is closed.
  avdt_bld_rtp_hdr(w, m_pt, s->media_seq++, time_stamp, ssrc);
  buf->layer_specific = 1;
  s->p_pkt = buf;
  avdt_scb_chk_snd_pkt(s);
  return AVDT_SUCCESS;
}

uint16_t AVDT_DisconnectReq(const BD_ADDR bd) {
  tAVDT_SIG_BLOCK* c = avdt_ccb_by_bd(bd);
  if (!c) return AVDT_BAD_PARAMS;
  // Asks only for the disconnection; failing the commands and closing the streams follow in
  // avdt_ll_closed.
  if (c->lcid) L2CA_DisconnectReq(c->lcid);
  return AVDT_SUCCESS;
}

const tAVDT_STREAM_CFG* AVDT_GetCurrentConfig(uint8_t handle) {
  tAVDT_STREAM_BLOCK* s = avdt_scb_by_hdl(handle);
  // Points into the stream block, so the contents change with the next configuration. The result
  // is null for an invalid handle.
  return s ? &s->curr_cfg : nullptr;
}
