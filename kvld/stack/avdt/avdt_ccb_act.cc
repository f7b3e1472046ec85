// The actions of AVDTP's signalling channel state machine: the command
// queue with one command outstanding, responses and rejects, the channel
// procedures (DISCOVER, GET (ALL) CAPABILITIES, START and SUSPEND of one to
// three streams), opening, idling, closing and reconnection.
#include <cstring>

#include "stack/avdt/avdt_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"

namespace {

// A channel counts as in use while an allocated stream still points at it; avdt_ccb_chk_close
// relies on this to decide whether idling may begin.
bool avdt_ccb_in_use(const tAVDT_SIG_BLOCK* p_ccb) {
  for (const auto& s : avdt_cb.scb)
    if (s.allocated && s.p_ccb == p_ccb) return true;
  return false;
}

void free_rsp_q(tAVDT_SIG_BLOCK* p_ccb) {
  while (!GKI_queue_is_empty(&p_ccb->rsp_q)) GKI_freebuf(GKI_dequeue(&p_ccb->rsp_q));
}

// Drops what belongs to the link as it was: the half-sent message, the partly received one and the
// waiting responses. The command queue and p_curr_cmd are left alone, because callers must report
// those as failed and not merely free them.
void free_msgs(tAVDT_SIG_BLOCK* p_ccb) {
  p_ccb->cong = false;
  p_ccb->ret_count = 0;
  if (p_ccb->p_curr_msg) GKI_freebuf(p_ccb->p_curr_msg);
  p_ccb->p_curr_msg = nullptr;
  p_ccb->p_rx_msg.clear();
  free_rsp_q(p_ccb);
}

// Each stream listed in a START or SUSPEND answer (or in a refused
// request) gets ok_evt when the error code is 0, else rej_evt.
void to_streams(const uint8_t* hdls, uint8_t n, const tAVDT_SIG_MSG& msg, uint8_t ok_evt, uint8_t rej_evt) {
  for (uint8_t i = 0; i < n; ++i) {
    tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(hdls[i]);
    if (!p_scb) continue;
    // Each stream gets its own copy of the message, so a handler that changes it does not affect
    // the next stream.
    tAVDT_SCB_EVT e;
    e.msg = msg;
    avdt_scb_event(p_scb, msg.hdr.err_code == 0 ? ok_evt : rej_evt, &e);
  }
}

// Checks the whole list before anything is sent, so one stream in the wrong state stops the
// command for all of them. The refusal then reaches the streams as if the peer had rejected it.
void snd_start_suspend_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data, uint8_t check, uint8_t sig,
                           uint8_t rej_evt) {
  tAVDT_SIG_MSG& msg = p_data->msg;
  uint8_t hdls[AVDT_NUM_SEPS];
  uint8_t n = std::min<uint8_t>(msg.num_seps, AVDT_NUM_SEPS);
  // The local handles are saved before avdt_scb_peer_seid_list is given the message to change.
  // They also go along with the command, so that its answer can be traced back to local streams.
  std::memcpy(hdls, msg.seid_list.data(), n);
  uint8_t err_code = 0;
  uint8_t bad = avdt_scb_verify(p_ccb, check, hdls, n, &err_code);
  if (bad == 0) {
    avdt_scb_peer_seid_list(&msg);
    avdt_msg_send_cmd(p_ccb, hdls, n, sig, msg);
    return;
  }
  // Nothing is sent: every listed stream is told.
  msg.hdr.err_code = err_code;
  msg.hdr.err_param = bad;
  // The same event is passed for both outcomes, so the streams hear of a refusal whatever err_code
  // holds.
  to_streams(hdls, n, msg, rej_evt, rej_evt);
}

// One unfit stream refuses the peer's whole command: the reject carries that stream in err_param,
// and rsp_evt, which leads to the acceptance, is not raised.
void hdl_start_suspend_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data, uint8_t check, uint8_t sig,
                           uint8_t rsp_evt) {
  tAVDT_SIG_MSG& msg = p_data->msg;
  uint8_t err_code = 0;
  uint8_t bad = avdt_scb_verify(p_ccb, check, msg.seid_list.data(), msg.num_seps, &err_code);
  if (bad) {
    msg.hdr.err_code = err_code;
    msg.hdr.err_param = bad;
    avdt_msg_send_rej(p_ccb, sig, msg);
    return;
  }
  avdt_ccb_event(p_ccb, rsp_evt, p_data);
}

void hdl_start_suspend_rsp(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data, uint8_t ok_evt, uint8_t rej_evt) {
  uint8_t hdls[AVDT_NUM_SEPS];
  // The streams are read back from the outstanding command, not from the answer, so this must run
  // before avdt_ccb_free_cmd or avdt_ccb_cmd_fail releases p_curr_cmd.
  uint8_t n = avdt_msg_cmd_hdls(p_ccb->p_curr_cmd, hdls);
  to_streams(hdls, n, p_data->msg, ok_evt, rej_evt);
}

// Ends the procedure before its callback is run, so the callback may start the next DISCOVER or
// GET CAPABILITIES at once without being turned away by proc_busy.
tAVDT_EVT_CBACK take_proc_cback(tAVDT_SIG_BLOCK* p_ccb) {
  p_ccb->proc_busy = false;
  return p_ccb->proc_cback;
}

}  // namespace

void avdt_ccb_chan_open(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) {
  // The outgoing service is named before the connection request, so that security applies to the
  // right service.
  BTM_SetOutService(p_ccb->peer_addr, AVDT_SEC_SERVICE, 0);
  avdt_ad_open_req(AVDT_CHAN_SIG, p_ccb, nullptr, AVDT_INT);
}

void avdt_ccb_chan_close(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) {
  avdt_ad_close_req(AVDT_CHAN_SIG, p_ccb, nullptr);
}

void avdt_ccb_chk_close(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) {
  if (!avdt_ccb_in_use(p_ccb))
    btu_start_timer(&p_ccb->timer_entry, BTU_TTYPE_AVDT_CCB_IDLE, avdt_cb.rcb.idle_tout);
}

void avdt_ccb_hdl_discover_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  // The list lives on this stack frame; p_sep_info is valid only while the event below is being
  // handled and must not be kept.
  std::array<tAVDT_SEP_ENTRY, AVDT_NUM_SEPS> seps{};
  uint8_t n = 0;
  for (const auto& s : avdt_cb.scb)
    if (s.allocated) seps[n++] = {uint8_t(s.in_use), avdt_scb_to_hdl(&s), s.cs.media_type, s.cs.tsep};
  p_data->msg.p_sep_info = seps.data();
  p_data->msg.num_seps = n;
  avdt_ccb_event(p_ccb, AVDT_CCB_API_DISCOVER_RSP_EVT, p_data);
}

void avdt_ccb_hdl_discover_rsp(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  tAVDT_EVT_CBACK cb = take_proc_cback(p_ccb);
  // After a reject the caller's array holds no result, so the callback is given a count of zero.
  if (p_data->msg.hdr.err_code) p_data->msg.num_seps = 0;
  if (cb) cb(0, p_ccb->peer_addr, AVDT_DISCOVER_DONE_EVT, &p_data->msg);
}

void avdt_ccb_hdl_getcap_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(p_data->msg.hdr.seid);
  if (!p_scb) return;
  // This points at the stream's own capabilities, not at a copy, so handlers of the response must
  // not modify them.
  p_data->msg.p_cfg = &p_scb->cs.cfg;
  avdt_ccb_event(p_ccb, AVDT_CCB_API_GETCAP_RSP_EVT, p_data);
}

void avdt_ccb_hdl_getcap_rsp(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  tAVDT_EVT_CBACK cb = take_proc_cback(p_ccb);
  if (cb) cb(0, p_ccb->peer_addr, AVDT_GETCAP_DONE_EVT, &p_data->msg);
}

void avdt_ccb_hdl_start_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  hdl_start_suspend_cmd(p_ccb, p_data, AVDT_VERIFY_START, AVDT_SIG_START, AVDT_CCB_API_START_RSP_EVT);
}

void avdt_ccb_hdl_start_rsp(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  hdl_start_suspend_rsp(p_ccb, p_data, AVDT_SCB_MSG_START_RSP_EVT, AVDT_SCB_MSG_START_REJ_EVT);
}

void avdt_ccb_hdl_suspend_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  hdl_start_suspend_cmd(p_ccb, p_data, AVDT_VERIFY_SUSPEND, AVDT_SIG_SUSPEND, AVDT_CCB_API_SUSPEND_RSP_EVT);
}

void avdt_ccb_hdl_suspend_rsp(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  hdl_start_suspend_rsp(p_ccb, p_data, AVDT_SCB_MSG_SUSPEND_RSP_EVT, AVDT_SCB_MSG_SUSPEND_REJ_EVT);
}

void avdt_ccb_snd_discover_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  // One procedure runs at a time, since there is a single set of proc fields. A request made
  // meanwhile is dropped without its callback being called.
  if (p_ccb->proc_busy) return;
  p_ccb->proc_cback = p_data->p_cback;
  p_ccb->p_proc_seps = p_data->p_sep_info;
  p_ccb->proc_param = p_data->num_seps;
  p_ccb->proc_busy = true;
  avdt_msg_send_cmd(p_ccb, nullptr, 0, AVDT_SIG_DISCOVER, p_data->msg);
}

void avdt_ccb_snd_discover_rsp(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  avdt_msg_send_rsp(p_ccb, AVDT_SIG_DISCOVER, p_data->msg);
}

void avdt_ccb_snd_getcap_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  if (p_ccb->proc_busy) return;
  p_ccb->proc_cback = p_data->p_cback;
  p_ccb->p_proc_cfg = p_data->p_cfg;
  p_ccb->proc_busy = true;
  // getcap_sig selects between GET CAPABILITIES and GET ALL CAPABILITIES; both share this path and
  // the same completion event.
  avdt_msg_send_cmd(p_ccb, nullptr, 0, p_data->getcap_sig, p_data->msg);
}

void avdt_ccb_snd_getcap_rsp(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  // The answer must carry the signal of the command, which may be either of the two capability
  // requests, so it is taken from the header.
  avdt_msg_send_rsp(p_ccb, p_data->msg.hdr.sig_id, p_data->msg);
}

void avdt_ccb_snd_start_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  snd_start_suspend_cmd(p_ccb, p_data, AVDT_VERIFY_OPEN, AVDT_SIG_START, AVDT_SCB_MSG_START_REJ_EVT);
}

void avdt_ccb_snd_start_rsp(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  // The peer's answer is handed over before the streams are told, so whatever they send in
  // reaction comes after it.
  avdt_msg_send_rsp(p_ccb, AVDT_SIG_START, p_data->msg);
  to_streams(p_data->msg.seid_list.data(), p_data->msg.num_seps, p_data->msg, AVDT_SCB_MSG_START_CMD_EVT,
             AVDT_SCB_MSG_START_CMD_EVT);
}

void avdt_ccb_snd_suspend_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  snd_start_suspend_cmd(p_ccb, p_data, AVDT_VERIFY_STREAMING, AVDT_SIG_SUSPEND, AVDT_SCB_MSG_SUSPEND_REJ_EVT);
}

void avdt_ccb_snd_suspend_rsp(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  avdt_msg_send_rsp(p_ccb, AVDT_SIG_SUSPEND, p_data->msg);
  to_streams(p_data->msg.seid_list.data(), p_data->msg.num_seps, p_data->msg, AVDT_SCB_MSG_SUSPEND_CMD_EVT,
             AVDT_SCB_MSG_SUSPEND_CMD_EVT);
}

// Fails all commands with the channel-closed error, then tells the attached streams. With one
// command outstanding and two queued, avdt_ccb_cmd_fail handles three commands in the order they
// were issued.
void avdt_ccb_clear_cmds(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) {
  free_msgs(p_ccb);
  tAVDT_CCB_EVT e;
  e.msg.hdr.err_code = AVDT_ERR_BAD_STATE_CLOSED;
  avdt_ccb_cmd_fail(p_ccb, &e);
  while (!GKI_queue_is_empty(&p_ccb->cmd_q)) {
    // avdt_ccb_cmd_fail works on p_curr_cmd, so each queued command is made the current one first,
    // although it was never sent.
    p_ccb->p_curr_cmd = static_cast<BT_HDR*>(GKI_dequeue(&p_ccb->cmd_q));
    avdt_ccb_cmd_fail(p_ccb, &e);
  }
  for (auto& s : avdt_cb.scb)
    if (s.allocated && s.p_ccb == p_ccb) avdt_scb_event(&s, AVDT_SCB_CC_CLOSE_EVT, nullptr);
}

// Turns a command that will get no answer into the event a reject would have caused, so requesters
// need one failure path. Without an outstanding command it does nothing.
void avdt_ccb_cmd_fail(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  BT_HDR* p_cmd = p_ccb->p_curr_cmd;
  if (!p_cmd) return;
  const uint8_t sig = uint8_t(p_cmd->event);
  tAVDT_SIG_MSG msg;
  msg.hdr.err_code = p_data->msg.hdr.err_code;
  msg.hdr.err_param = 0;
  msg.hdr.ccb_idx = avdt_ccb_to_idx(p_ccb);
  msg.hdr.sig_id = sig;
  // The transaction label sits in the upper four bits: a layer_specific of 0x50 gives label 5.
  msg.hdr.label = uint8_t(p_cmd->layer_specific >> 4);
  // The table is indexed from signal 1, hence the range check. An entry of 0 means that nobody is
  // told and the command is just freed.
  uint8_t evt = sig >= 1 && sig <= AVDT_SIG_MAX ? avdt_msg_rej_2_evt[sig - 1] : 0;
  // The marker bit tells channel events from stream events and is removed before the event is
  // raised.
  if (evt & AVDT_CCB_MKR) {
    tAVDT_CCB_EVT e;
    e.msg = msg;
    avdt_ccb_event(p_ccb, evt & ~AVDT_CCB_MKR, &e);
  } else if (evt) {
    uint8_t hdls[AVDT_NUM_SEPS];
    // A stream event goes to the first handle stored with the command. The command is still
    // current here, because handlers read their handles from it.
    if (avdt_msg_cmd_hdls(p_cmd, hdls))
      if (tAVDT_STREAM_BLOCK* p_scb = avdt_scb_by_hdl(hdls[0])) {
        tAVDT_SCB_EVT e;
        e.msg = msg;
        avdt_scb_event(p_scb, evt, &e);
      }
  }
  // Only the command that failed is freed: the event may have queued others.
  if (p_ccb->p_curr_cmd == p_cmd) p_ccb->p_curr_cmd = nullptr;
  GKI_freebuf(p_cmd);
}

void avdt_ccb_free_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) {
  if (p_ccb->p_curr_cmd) GKI_freebuf(p_ccb->p_curr_cmd);
  p_ccb->p_curr_cmd = nullptr;
}

void avdt_ccb_cong_state(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) { p_ccb->cong = p_data->llcong; }

// Counts expiries of the retransmission timer. With a maximum of 3, the first two send the command
// again and the third fails it and lets the next one go.
void avdt_ccb_ret_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  if (++p_ccb->ret_count >= AVDT_RET_MAX) {
    p_ccb->ret_count = 0;
    avdt_ccb_cmd_fail(p_ccb, p_data);
    avdt_ccb_snd_cmd(p_ccb, nullptr);
    return;
  }
  // A copy is sent so that the stored command survives for another attempt. Under congestion or
  // with a message half sent, the resend is skipped but the timer still restarts.
  if (!p_ccb->cong && !p_ccb->p_curr_msg && p_ccb->p_curr_cmd)
    if (BT_HDR* p = avdt_msg_copy(p_ccb->p_curr_cmd)) avdt_msg_send(p_ccb, p);
  btu_start_timer(&p_ccb->timer_entry, BTU_TTYPE_AVDT_CCB_RET, avdt_cb.rcb.ret_tout);
}

void avdt_ccb_snd_cmd(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) {
  // A new command must wait for congestion to end, for a half-sent message to finish and for the
  // previous command to be answered.
  if (p_ccb->cong || p_ccb->p_curr_msg || p_ccb->p_curr_cmd) return;
  auto* p = static_cast<BT_HDR*>(GKI_dequeue(&p_ccb->cmd_q));
  if (!p) return;
  // The copy is kept for retransmission and for finding the streams later; the original buffer is
  // given to the send.
  p_ccb->p_curr_cmd = avdt_msg_copy(p);
  if (!p_ccb->p_curr_cmd) {
    GKI_freebuf(p);  // no buffer for the copy: the command is discarded
    return;
  }
  avdt_msg_send(p_ccb, p);
}

// Sends in fixed order: the rest of the current message, then responses, then one command.
// Fragments of different messages are thus not mixed. A true result from avdt_msg_send ends the
// pass.
void avdt_ccb_snd_msg(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) {
  if (p_ccb->cong) return;
  if (p_ccb->p_curr_msg && avdt_msg_send(p_ccb, nullptr)) return;
  while (!p_ccb->p_curr_msg && !GKI_queue_is_empty(&p_ccb->rsp_q))
    if (avdt_msg_send(p_ccb, static_cast<BT_HDR*>(GKI_dequeue(&p_ccb->rsp_q)))) return;
  avdt_ccb_snd_cmd(p_ccb, nullptr);
}

void avdt_ccb_set_reconn(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) { p_ccb->reconn = true; }

void avdt_ccb_clr_reconn(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) { p_ccb->reconn = false; }

// With reconn set, the closed channel keeps its block, its streams and its queued commands; only
// the outstanding command fails, as its answer can no longer arrive. The open event then starts a
// new connection.
void avdt_ccb_chk_reconn(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  if (!p_ccb->reconn) {
    avdt_ccb_ll_closed(p_ccb, p_data);
    return;
  }
  // Cleared first, so that a later close is treated as a real one unless reconnection is asked for
  // again.
  p_ccb->reconn = false;
  free_msgs(p_ccb);
  tAVDT_CCB_EVT e;
  e.msg.hdr.err_code = AVDT_ERR_BAD_STATE_CLOSED;
  avdt_ccb_cmd_fail(p_ccb, &e);
  avdt_ccb_event(p_ccb, AVDT_CCB_UL_OPEN_EVT, nullptr);
}

void avdt_ccb_chk_timer(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) {
  // The one timer entry also serves retransmission, so it is stopped only when it is counting idle
  // time.
  if (p_ccb->timer_entry.event == BTU_TTYPE_AVDT_CCB_IDLE) btu_stop_timer(&p_ccb->timer_entry);
}

void avdt_ccb_set_conn(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  p_ccb->p_conn_cback = p_data->p_cback;
  BTM_SetSecurityLevel(TRUE, "", AVDT_SEC_SERVICE, p_data->sec_mask, AVDT_PSM, AVDT_MX_PROTO, 0);
}

void avdt_ccb_set_disconn(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  // Without a new callback, the one given at connection time still gets the disconnect event.
  if (p_data->p_cback) p_ccb->p_conn_cback = p_data->p_cback;
}

void avdt_ccb_do_disconn(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  // Commands and streams are failed before the close is requested, while the block is still
  // complete.
  avdt_ccb_clear_cmds(p_ccb, p_data);
  avdt_ccb_chan_close(p_ccb, p_data);
}

void avdt_ccb_ll_closed(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  avdt_ccb_clear_cmds(p_ccb, p_data);
  BD_ADDR bd;
  // The address and callback are taken out before the block is released, because the disconnect
  // event is sent after that, when the block can already be allocated again.
  std::memcpy(bd, p_ccb->peer_addr, BD_ADDR_LEN);
  tAVDT_EVT_CBACK cb = p_ccb->p_conn_cback ? p_ccb->p_conn_cback : avdt_cb.p_conn_cback;
  avdt_ccb_dealloc(p_ccb, nullptr);
  tAVDT_SIG_MSG msg;
  if (cb) cb(0, bd, AVDT_DISCONNECT_IND_EVT, &msg);
}

void avdt_ccb_ll_opened(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data) {
  p_ccb->ll_opened = true;
  // A channel that was not opened with a callback of its own reports to the one given at
  // registration.
  if (!p_ccb->p_conn_cback) p_ccb->p_conn_cback = avdt_cb.p_conn_cback;
  p_data->msg.hdr.ccb_idx = avdt_ccb_to_idx(p_ccb);
  if (p_ccb->p_conn_cback) p_ccb->p_conn_cback(0, p_ccb->peer_addr, AVDT_CONNECT_IND_EVT, &p_data->msg);
}
