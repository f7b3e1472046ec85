// The A/V stream actions: set-up in both directions with the codec
// call-outs, streaming, reconfiguration, content protection and closing.
#include <algorithm>
#include <cstring>

#include "bta/ar/bta_ar_api.h"
#include "bta/av/bta_av_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/l2cap/l2c_api.h"

namespace {
// bta_av_do_start compares this with the role that BTM_GetRole fills in.
constexpr UINT8 kRoleMaster = 0;

// AVDTP callback event -> module event, for success and for failure.
constexpr UINT16 bta_av_stream_evt_ok[] = {
    BTA_AV_STR_DISC_OK_EVT,      BTA_AV_STR_GETCAP_OK_EVT,    BTA_AV_STR_OPEN_OK_EVT,     BTA_AV_STR_OPEN_OK_EVT,
    BTA_AV_STR_CONFIG_IND_EVT,   BTA_AV_STR_START_OK_EVT,     BTA_AV_STR_START_OK_EVT,    BTA_AV_STR_SUSPEND_CFM_EVT,
    BTA_AV_STR_SUSPEND_CFM_EVT,  BTA_AV_STR_CLOSE_EVT,        BTA_AV_STR_CLOSE_EVT,       BTA_AV_STR_RECONFIG_CFM_EVT,
    0,                           BTA_AV_STR_SECURITY_CFM_EVT, BTA_AV_STR_SECURITY_IND_EVT, BTA_AV_STR_WRITE_CFM_EVT,
    BTA_AV_AVDT_CONNECT_EVT,     BTA_AV_AVDT_DISCONNECT_EVT,  BTA_AV_AVDT_RPT_CONN_EVT,   BTA_AV_AVDT_RPT_CONN_EVT,
    BTA_AV_AVDT_DELAY_RPT_EVT,   0,
};
// Both tables are indexed by the AVDTP event number, so they must keep the same length and order;
// the range check in bta_av_proc_stream_evt measures only the success table. An entry of 0 means
// that no message reaches the state machine. Where both tables hold the same event, as for the
// suspend confirmation, a failure shows only in the err_code that travels with the message.
constexpr UINT16 bta_av_stream_evt_fail[] = {
    BTA_AV_STR_DISC_FAIL_EVT,    BTA_AV_STR_GETCAP_FAIL_EVT,  BTA_AV_STR_OPEN_FAIL_EVT,   BTA_AV_STR_OPEN_OK_EVT,
    BTA_AV_STR_CONFIG_IND_EVT,   BTA_AV_STR_START_FAIL_EVT,   BTA_AV_STR_START_OK_EVT,    BTA_AV_STR_SUSPEND_CFM_EVT,
    BTA_AV_STR_SUSPEND_CFM_EVT,  BTA_AV_STR_CLOSE_EVT,        BTA_AV_STR_CLOSE_EVT,       BTA_AV_STR_RECONFIG_CFM_EVT,
    0,                           BTA_AV_STR_SECURITY_CFM_EVT, BTA_AV_STR_SECURITY_IND_EVT, BTA_AV_STR_WRITE_CFM_EVT,
    BTA_AV_AVDT_CONNECT_EVT,     BTA_AV_AVDT_DISCONNECT_EVT,  BTA_AV_AVDT_RPT_CONN_EVT,   BTA_AV_AVDT_RPT_CONN_EVT,
    BTA_AV_AVDT_DELAY_RPT_EVT,   0,
};

// The callback runs inside this call and gets a pointer to the caller's stack variable, so the
// event is valid only until it returns. With no callback registered the event is dropped.
void report(tBTA_AV_EVT event, tBTA_AV* p) {
  if (bta_av_cb.p_cback != nullptr) bta_av_cb.p_cback(event, p);
}

// Runs the event through the state machine at once, nested in the current action, unlike
// bta_sys_sendmsg, which queues it. Code after such a call has to allow for whatever the nested
// event did to the stream.
void run_evt(tBTA_AV_SCB* p_scb, UINT16 event, tBTA_AV_DATA* p_data = nullptr) {
  bta_av_ssm_execute(p_scb, event, p_data);
}

// A suspend done without asking the peer.
void report_suspended(tBTA_AV_SCB* p_scb) {
  // No AVDT_SuspendReq went out, so no confirmation will arrive to raise this event. The initiator
  // is TRUE because the pause was asked for on this side.
  tBTA_AV av{};
  av.suspend.chnl = p_scb->chnl;
  av.suspend.hndl = p_scb->hndl;
  av.suspend.initiator = TRUE;
  av.suspend.status = BTA_AV_SUCCESS;
  report(BTA_AV_SUSPEND_EVT, &av);
}

// Stop with a request {suspend, flush}, or without one.
void stop(tBTA_AV_SCB* p_scb, bool with_req, BOOLEAN suspend = FALSE, BOOLEAN flush = FALSE) {
  // A null request makes bta_av_str_stopped report BTA_AV_STOP_EVT, while a request with suspend
  // set takes its suspend branches and ends in a suspend event instead.
  if (!with_req) {
    bta_av_str_stopped(p_scb, nullptr);
    return;
  }
  tBTA_AV_API_STOP s{};
  s.suspend = suspend;
  s.flush = flush;
  // The request can live on the stack because bta_av_str_stopped reads its two flags, through the
  // api_stop member, before it returns.
  bta_av_str_stopped(p_scb, reinterpret_cast<tBTA_AV_DATA*>(&s));
}

// The two flags record what this peer has refused: a rejected reconfiguration clears recfg_sup and
// a rejected suspend clears suspend_sup. They survive a reconnection to the same address and go
// back to TRUE only for a different one, so the comparison must come before the new address is
// copied in.
void save_addr(tBTA_AV_SCB* p_scb, const BD_ADDR addr) {
  if (bdcmp(p_scb->peer_addr, addr) != 0) {
    APPL_TRACE_DEBUG("reset flags");
    p_scb->recfg_sup = TRUE;
    p_scb->suspend_sup = TRUE;
  }
  APPL_TRACE_DEBUG("bta_av_save_addr r:%d, s:%d", p_scb->recfg_sup, p_scb->suspend_sup);
  bdcpy(p_scb->peer_addr, addr);
}

// Picks the local endpoint whose codec type is the stream's.
void adjust_seps_idx(tBTA_AV_SCB* p_scb) {
  APPL_TRACE_DEBUG("bta_av_adjust_seps_idx codec_type: %d", p_scb->codec_type);
  // The first match wins. A handle of 0 marks a slot without an endpoint. If nothing matches,
  // sep_idx and avdt_handle keep their earlier values. Callers must set codec_type first, since it
  // is the search key.
  for (UINT8 i = 0; i < BTA_AV_NUM_STRS; i++) {
    APPL_TRACE_DEBUG("av_handle: %d codec_type: %d", p_scb->seps[i].av_handle, p_scb->seps[i].codec_type);
    if (p_scb->seps[i].av_handle != 0 && p_scb->seps[i].codec_type == p_scb->codec_type) {
      p_scb->sep_idx = i;
      p_scb->avdt_handle = p_scb->seps[i].av_handle;
      return;
    }
  }
}

void free_cap(tBTA_AV_SCB* p_scb) {
  // The buffer holds the peer's capabilities during set-up and the wanted configuration during a
  // reconfiguration. Nulling the pointer allows repeated calls and makes next_getcap and
  // bta_av_reconfig allocate afresh.
  if (p_scb->p_cap != nullptr) {
    GKI_freebuf(p_scb->p_cap);
    p_scb->p_cap = nullptr;
  }
}
// The module's hndl names the stream whose sink search runs, until the
// search reports. A clean-up before that (a close guard, a deregistration,
// the peer's disconnection) cancels the search first: SDP would go on
// writing the peer's answer into the freed database. Its end then finds
// no stream and reports nothing.
void free_disc_db(tBTA_AV_SCB* p_scb) {
  if (p_scb->p_disc_db == nullptr) return;
  if (bta_av_cb.hndl == p_scb->hndl) {
    // Cleared before the cancel, so that a callback made from within it already finds no stream.
    bta_av_cb.hndl = 0;
    SDP_CancelServiceSearch(p_scb->p_disc_db);
  }
  GKI_freebuf(p_scb->p_disc_db);
  p_scb->p_disc_db = nullptr;
}

void policy_after_stop(tBTA_AV_SCB* p_scb) {
  // Sniff mode is always given back. The role switch is given back unless the master feature is on
  // and the number of open audio streams is other than 1: with the feature on and two streams
  // open, only sniff is allowed again.
  UINT8 policy = BTA_AV_POLICY_SNIFF;
  if (!(bta_av_cb.features & BTA_AV_FEAT_MASTER) || bta_av_cb.audio_open_cnt == 1) policy |= BTA_AV_POLICY_SWITCH;
  bta_sys_set_policy(BTA_ID_AV, policy, p_scb->peer_addr);
}

// When co_started: the stream change, the codec's stop and no flush timeout.
void stop_codec(tBTA_AV_SCB* p_scb) {
  // This guard makes repeated stops harmless: after our own suspend has stopped the codec, the
  // confirmation calls this again and nothing happens.
  if (!p_scb->co_started) return;
  bta_av_stream_chg(p_scb, FALSE);
  p_scb->co_started = 0;
  p_scb->p_cos->stop(p_scb->hndl, p_scb->codec_type);
  L2CA_SetFlushTimeout(p_scb->peer_addr, 0xFFFF);
}

// The capability loop: the next unused sink of the stream's media type.
void next_getcap(tBTA_AV_SCB* p_scb) {
  // The search resumes at sep_info_idx, which callers advance past an endpoint they have dealt
  // with. With three entries, a source, a sink in use and a free sink of the right media type, a
  // start at 0 stops at 2. Running off the end raises the get-capabilities failure below.
  for (UINT8 i = p_scb->sep_info_idx; i < std::min<UINT8>(p_scb->num_seps, BTA_AV_NUM_SEPS); i++) {
    const tAVDT_SEP_ENTRY& s = p_scb->sep_info[i];
    if (s.in_use || s.tsep != AVDT_TSEP_SNK || s.media_type != p_scb->media_type) continue;
    p_scb->sep_info_idx = i;
    // One buffer serves the whole loop. It must stay allocated after this method returns, because
    // the answer is written into it and read when the result event arrives.
    if (p_scb->p_cap == nullptr) {
      p_scb->p_cap = static_cast<tAVDT_STREAM_CFG*>(GKI_getbuf(sizeof(tAVDT_STREAM_CFG)));
      if (p_scb->p_cap == nullptr) break;
    }
    *p_scb->p_cap = tAVDT_STREAM_CFG{};
    // Get All Capabilities came with AVDTP 1.3, so version 0x0103 uses it, while 0x0102 and the
    // unknown version 0 use the older request.
    const auto req = p_scb->avdt_version > 0x0102 ? AVDT_GetAllCapReq : AVDT_GetCapReq;
    req(p_scb->peer_addr, s.seid, p_scb->p_cap, bta_av_dt_cback[p_scb->hdi]);
    return;
  }
  run_evt(p_scb, BTA_AV_STR_GETCAP_FAIL_EVT);
}

// Counts the usable sinks of a discovery and starts the capability loop.
void disc_results(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data, bool as_acp) {
  // The table has 20 entries whatever count the peer's answer gives.
  p_scb->num_seps = std::min<UINT8>(p_data->str_msg.msg.num_seps, BTA_AV_NUM_SEPS);
  UINT8 count = 0;
  for (UINT8 i = 0; i < p_scb->num_seps; i++) {
    tAVDT_SEP_ENTRY& s = p_scb->sep_info[i];
    // As acceptor, matching sinks count as free even when the peer reports them in use, since the
    // endpoint it has just configured with us may be one of them.
    if (as_acp && s.tsep == AVDT_TSEP_SNK && s.media_type == p_scb->media_type) s.in_use = 0;
    if (!s.in_use && s.tsep == AVDT_TSEP_SNK && s.media_type == p_scb->media_type) count++;
  }
  p_scb->p_cos->disc_res(p_scb->hndl, p_scb->num_seps, count, p_data->str_msg.bd_addr);
  // bta_av_rcfg_open reads this later: 0 makes it run a discovery before it reopens the stream.
  p_scb->num_disc_snks = count;
  // An empty answer fails as a discovery. An answer with endpoints but no usable sink goes on to
  // next_getcap, finds no candidate and fails there as a get-capabilities error.
  if (p_scb->num_seps == 0) {
    run_evt(p_scb, BTA_AV_STR_DISC_FAIL_EVT);
    return;
  }
  p_scb->sep_info_idx = 0;
  next_getcap(p_scb);
}
}  // namespace

// The callback's arguments carry no stream index, so there is one function per index to supply it.
// Requests choose theirs through bta_av_dt_cback[p_scb->hdi].
void bta_av_stream0_cback(uint8_t handle, const uint8_t* bd_addr, uint8_t event, const tAVDT_SIG_MSG* p_data) {
  APPL_TRACE_EVENT("bta_av_stream0_cback avdt_handle: %d event=0x%x", handle, event);
  bta_av_proc_stream_evt(handle, bd_addr, event, p_data, 0);
}
void bta_av_stream1_cback(uint8_t handle, const uint8_t* bd_addr, uint8_t event, const tAVDT_SIG_MSG* p_data) {
  APPL_TRACE_EVENT("bta_av_stream1_cback avdt_handle: %d event=0x%x", handle, event);
  bta_av_proc_stream_evt(handle, bd_addr, event, p_data, 1);
}

void bta_av_proc_stream_evt(UINT8 handle, const UINT8* bd_addr, UINT8 event, const tAVDT_SIG_MSG* p_data,
                            int index) {
  // Turns an AVDTP callback into a queued message for the stream's state machine. Everything the
  // handlers need later is copied into the message, because the caller's pointers are only good
  // for the length of this call.
  tBTA_AV_SCB* p_scb = bta_av_cb.p_scb[index];
  UINT16 sec_len = 0;
  // Only a successful security confirmation or a security indication carries bytes that are
  // copied, and at most BTA_AV_SECURITY_MAX_LEN of them. For other events the length stays 0 and
  // the message has no data pointer.
  if (p_data != nullptr && p_data->p_data != nullptr &&
      ((event == AVDT_SECURITY_DONE_EVT && p_data->hdr.err_code == 0) || event == AVDT_SECURITY_IND_EVT))
    sec_len = std::min<UINT16>(p_data->data_len, BTA_AV_SECURITY_MAX_LEN);
  if (p_scb != nullptr && event < sizeof(bta_av_stream_evt_ok) / sizeof(bta_av_stream_evt_ok[0])) {
    // The security bytes sit directly behind the message in the same buffer, so freeing the
    // message frees them too.
    auto* p = static_cast<tBTA_AV_STR_MSG*>(GKI_getbuf(static_cast<UINT16>(sizeof(tBTA_AV_STR_MSG) + sec_len)));
    if (p != nullptr) {
      std::memset(static_cast<void*>(p), 0, sizeof(*p));
      p->cfg = tAVDT_STREAM_CFG{};
      p->msg = tAVDT_SIG_MSG{};
      if (bd_addr != nullptr) {
        bdcpy(p->bd_addr, bd_addr);
        APPL_TRACE_DEBUG("  bd_addr:%02x-%02x-%02x-%02x-%02x-%02x", bd_addr[0], bd_addr[1], bd_addr[2], bd_addr[3],
                         bd_addr[4], bd_addr[5]);
      }
      if (p_data != nullptr) {
        p->msg = *p_data;
        if (event == AVDT_CONFIG_IND_EVT && p_data->p_cfg != nullptr) {
          p->cfg = *p_data->p_cfg;
          // The plain copy of msg still points at the caller's configuration, so it is redirected
          // to the copy inside this message.
          p->msg.p_cfg = &p->cfg;
        }
        // bta_av_suspend_cfm takes a non-zero err_code for a refused suspend and clears
        // suspend_sup. A suspend that the peer itself asked for must not be mistaken for that.
        if (event == AVDT_SUSPEND_IND_EVT) p->msg.hdr.err_code = 0;
        // The copied pointer refers to the caller's memory, so it is dropped here and set again
        // only if bytes were copied behind the message.
        p->msg.p_data = nullptr;
        p->msg.data_len = 0;
        if (sec_len > 0) {
          auto* p_copy = reinterpret_cast<UINT8*>(p + 1);
          std::memcpy(p_copy, p_data->p_data, sec_len);
          p->msg.p_data = p_copy;
          p->msg.data_len = sec_len;
        }
        p->hdr.event = p_data->hdr.err_code == 0 ? bta_av_stream_evt_ok[event] : bta_av_stream_evt_fail[event];
      } else {
        p->hdr.event = bta_av_stream_evt_ok[event];
      }
      // Lets bta_av_suspend_cfm tell the application who paused: TRUE for the answer to our
      // request, FALSE for the peer's own suspend.
      p->initiator = event == AVDT_SUSPEND_DONE_EVT;
      p->hdr.layer_specific = p_scb->hndl;
      p->handle = handle;
      p->avdt_event = event;
      // Sending hands the buffer over; with no event to send it has to be freed here.
      if (p->hdr.event != 0) {
        APPL_TRACE_DEBUG("hndl:x%x", p_scb->hndl);
        bta_sys_sendmsg(p);
      } else {
        GKI_freebuf(p);
      }
    }
  }
  // The connection callback sees every event with the original data, even when there is no stream
  // at this index, the event is outside the table or no buffer was available.
  bta_av_conn_cback(handle, bd_addr, event, p_data);
}

void bta_av_a2d_sdp_cback(bool found, tA2D_SERVICE* p_service) {
  const tBTA_AV_HNDL hndl = bta_av_cb.hndl;
  bta_av_cb.hndl = 0;  // the search is over
  if (hndl == 0) return;  // cancelled by its stream's clean-up
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(*p));
  p->event = found ? BTA_AV_SDP_DISC_OK_EVT : BTA_AV_SDP_DISC_FAIL_EVT;
  p->layer_specific = hndl;
  // Stored before the message is queued, so the version is known when next_getcap chooses its
  // request. A failed search, or one without a service record, leaves 0.
  if (tBTA_AV_SCB* p_scb = bta_av_hndl_to_scb(hndl))
    p_scb->avdt_version = (found && p_service != nullptr) ? p_service->avdt_version : 0;
  bta_sys_sendmsg(p);
}

void bta_av_do_disc_a2d(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  // Entry for a fresh open and for one that bta_av_switch_role takes up again. The link role is
  // settled first, then SDP looks for the peer's audio sink. Each way out either parks the open in
  // the wait bits, fails it or leaves a search running.
  p_scb->open_api = p_data->api_open;
  APPL_TRACE_DEBUG("bta_av_do_disc_a2d use_rc: %d rs:%d, oc:%d", p_data->api_open.use_rc,
                   p_data->api_open.switch_res, bta_av_cb.audio_open_cnt);
  bool ok_continue = false;
  switch (p_data->api_open.switch_res) {
    case BTA_AV_RS_NONE:
      // When a role switch is needed or the role does not fit, the whole request is parked in
      // q_open. The tag lets bta_av_switch_role recognise it and run it again when the switch has
      // ended.
      if (!bta_av_switch_if_needed(p_scb) && bta_av_link_role_ok(p_scb, 2)) {
        ok_continue = true;
      } else {
        p_scb->q_open = p_data->api_open;
        p_scb->q_tag = BTA_AV_Q_TAG_OPEN;
        p_scb->wait |= BTA_AV_WAIT_ROLE_SW_RES_OPEN;
      }
      break;
    case BTA_AV_RS_OK:
      if (bta_av_link_role_ok(p_scb, 2))
        ok_continue = true;
      else
        p_scb->wait |= BTA_AV_WAIT_ROLE_SW_RES_OPEN;
      break;
    case BTA_AV_RS_FAIL:
      // Set before the failure event, because bta_av_sdp_failed fills in BTA_AV_FAIL_SDP only when
      // no reason is recorded yet.
      p_scb->open_status = BTA_AV_FAIL_ROLE;
      run_evt(p_scb, BTA_AV_SDP_DISC_FAIL_EVT);
      break;
    // This takes in BTA_AV_RS_DONE, which bta_av_switch_role passes once it has checked the role
    // itself, so the role is not tested twice.
    default:
      ok_continue = true;
      break;
  }
  APPL_TRACE_DEBUG("ok_continue: %d wait:x%x, q_tag: %d", ok_continue, p_scb->wait, p_scb->q_tag);
  if (!ok_continue) return;
  p_scb->wait &= ~BTA_AV_WAIT_ROLE_SW_BITS;
  // bta_av_st_rc_timer left this bit instead of starting the timer while a role switch was
  // pending. The wait is over, so the timer starts now.
  if (p_scb->wait & BTA_AV_WAIT_CHECK_RC) {
    p_scb->wait &= ~BTA_AV_WAIT_CHECK_RC;
    bta_av_start_str_timer(p_scb, BTA_AV_AVRC_TIMER_EVT, BTA_AV_RC_TIMER_VAL);
  }
  if (bta_av_cb.features & BTA_AV_FEAT_MASTER) {
    L2CA_SetDesireRole(0x40);
    if (bta_av_cb.audio_open_cnt == 1) bta_sys_clear_default_policy(BTA_ID_AV, BTA_AV_POLICY_SWITCH);
  }
  // The steps below use the stored peer address, so it must be saved before them.
  save_addr(p_scb, p_data->api_open.bd_addr);
  p_scb->sec_mask = p_data->api_open.sec_mask;
  p_scb->use_rc = p_data->api_open.use_rc;
  bta_sys_app_open(BTA_ID_AV, p_scb->app_id, p_scb->peer_addr);
  if (p_scb->p_disc_db == nullptr)
    p_scb->p_disc_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(BTA_AV_DISC_BUF_SIZE));
  static const uint16_t attrs[] = {0x0001, 0x0004, 0x0009};
  tA2D_SDP_DB_PARAMS q;
  q.db_len = BTA_AV_DISC_BUF_SIZE;
  q.num_attr = 3;
  q.p_db = p_scb->p_disc_db;
  q.p_attrs = attrs;
  if (p_scb->p_disc_db != nullptr &&
      A2D_FindService(A2D_UUID_AUDIO_SINK, p_scb->peer_addr, &q, bta_av_a2d_sdp_cback) == A2D_SUCCESS) {
    // Marks the search as this stream's. The callback uses it to find the stream, and free_disc_db
    // uses it to know that a search has to be cancelled before the database is freed.
    bta_av_cb.hndl = p_scb->hndl;
    return;
  }
  // The search never started, so no callback will come. The failure is queued in its place and
  // reaches the stream after this action has returned.
  p_scb->avdt_version = 0;
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(*p));
  p->event = BTA_AV_SDP_DISC_FAIL_EVT;
  p->layer_specific = p_scb->hndl;
  bta_sys_sendmsg(p);
}

void bta_av_free_sdb(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) { free_disc_db(p_scb); }

void bta_av_connect_req(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  // The search has served its purpose, so its database goes first, even when the connect request
  // below is held back.
  free_disc_db(p_scb);
  // While BTA_AV_COLL_INC_TMR is set, no outgoing connection is requested; bta_av_open_at_inc
  // likewise only records an open during that time.
  if (p_scb->coll_mask & BTA_AV_COLL_INC_TMR) {
    APPL_TRACE_DEBUG("bta_av_connect_req: coll_mask = 0x%2X", p_scb->coll_mask);
    return;
  }
  AVDT_ConnectReq(p_scb->peer_addr, p_scb->sec_mask, bta_av_dt_cback[p_scb->hdi]);
}

void bta_av_sdp_failed(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  // Keeps an earlier, more exact reason such as BTA_AV_FAIL_ROLE. The status must be non-zero
  // before bta_av_str_closed runs, as that is what makes it report a failed open rather than a
  // close.
  if (p_scb->open_status == 0) p_scb->open_status = BTA_AV_FAIL_SDP;
  free_disc_db(p_scb);
  bta_av_str_closed(p_scb, p_data);
}

void bta_av_discover_req(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  // The answer is written straight into sep_info, so the table's size goes along as the limit.
  AVDT_DiscoverReq(p_scb->peer_addr, p_scb->sep_info, BTA_AV_NUM_SEPS, bta_av_dt_cback[p_scb->hdi]);
}

void bta_av_disc_results(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) { disc_results(p_scb, p_data, false); }
void bta_av_disc_res_as_acp(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) { disc_results(p_scb, p_data, true); }

void bta_av_getcap_results(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  // Handles the capabilities of one endpoint: the codec call-out either accepts it and the stream
  // is opened, or the loop moves to the next sink. Without a buffer there is nothing to judge and
  // the set-up fails.
  if (p_scb->p_cap == nullptr) {
    run_evt(p_scb, BTA_AV_STR_GETCAP_FAIL_EVT);
    return;
  }
  // The candidate is built in a copy, so an endpoint that is turned down leaves the stream's
  // configuration as it was for the next one.
  tAVDT_STREAM_CFG cfg = p_scb->cfg;
  cfg.num_codec = 1;
  cfg.num_protect = p_scb->p_cap->num_protect;
  cfg.codec_info = p_scb->p_cap->codec_info;
  cfg.protect_info = p_scb->p_cap->protect_info;
  // The media type is the high half of byte 1 and the codec type is byte 2 of the codec
  // information: a byte 1 of 0x10 gives media type 1.
  const UINT8 media_type = static_cast<UINT8>(p_scb->p_cap->codec_info[1] >> 4);
  APPL_TRACE_DEBUG("num_codec %d", p_scb->p_cap->num_codec);
  APPL_TRACE_DEBUG("media type x%x, x%x", media_type, p_scb->media_type);
  APPL_TRACE_DEBUG("mux x%x, x%x", cfg.mux_mask, p_scb->p_cap->mux_mask);
  // Read before getcfg, which receives a pointer to sep_info_idx and may change it. The open
  // request below must name the endpoint whose capabilities were judged.
  const UINT8 seid = p_scb->sep_info[p_scb->sep_info_idx].seid;
  if (p_scb->p_cap->num_codec != 0 && media_type == p_scb->media_type &&
      p_scb->p_cos->getcfg(p_scb->hndl, p_scb->p_cap->codec_info[2], cfg.codec_info.data(), &p_scb->sep_info_idx,
                           seid, &cfg.num_protect, cfg.protect_info.data()) == 0) {
    // Only what both sides support is kept: local bits 0110 with peer bits 0011 leave 0010. The
    // service mask is narrowed in the same way below.
    cfg.mux_mask &= p_scb->p_cap->mux_mask;
    APPL_TRACE_DEBUG("mux_mask used x%x", cfg.mux_mask);
    p_scb->codec_type = cfg.codec_info[2];
    // Needs the codec type from the line before and sets the avdt_handle that the open request
    // uses.
    adjust_seps_idx(p_scb);
    p_scb->cur_psc_mask = cfg.psc_mask & p_scb->p_cap->psc_mask;
    cfg.psc_mask = p_scb->cur_psc_mask;
    p_scb->cfg = cfg;
    AVDT_OpenReq(p_scb->avdt_handle, p_scb->peer_addr, seid, &p_scb->cfg);
    // During a reconfiguration the buffer is kept, because bta_av_rcfg_open may still need it and
    // bta_av_rcfg_str_ok frees it.
    if (!bta_av_is_rcfg_sst(p_scb)) free_cap(p_scb);
    return;
  }
  // The endpoint did not fit, so the search moves past it; otherwise next_getcap would ask for the
  // same one again.
  p_scb->sep_info_idx++;
  next_getcap(p_scb);
}

void bta_av_save_caps(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  APPL_TRACE_DEBUG("bta_av_save_caps num_seps:%d sep_info_idx:%d wait:x%x", p_scb->num_seps, p_scb->sep_info_idx,
                   p_scb->wait);
  // On the accepting side the stream is already configured, so the call-out is only shown each
  // endpoint's capabilities and its result is not used.
  if (p_scb->p_cap != nullptr && p_scb->sep_info_idx < BTA_AV_NUM_SEPS) {
    // The call-out gets a copy to write into, which leaves p_cap as the peer sent it.
    tAVDT_STREAM_CFG cap = *p_scb->p_cap;
    p_scb->p_cos->getcfg(p_scb->hndl, cap.codec_info[2], cap.codec_info.data(), &p_scb->sep_info_idx,
                         p_scb->sep_info[p_scb->sep_info_idx].seid, &cap.num_protect, cap.protect_info.data());
  }
  p_scb->sep_info_idx++;
  if (p_scb->sep_info_idx >= p_scb->num_seps) {
    // Saved before the bits are cleared, since it tells whether a start arrived during the loop.
    // With two endpoints the index goes from 0 to 1 and asks again, then from 1 to 2 and finishes;
    // a start held back by bta_av_start_ok is then resumed.
    const UINT8 old_wait = p_scb->wait;
    p_scb->wait &= ~(BTA_AV_WAIT_ACP_CAPS_ON | BTA_AV_WAIT_ACP_CAPS_STARTED);
    p_scb->sep_info_idx = 0;
    if (old_wait & BTA_AV_WAIT_ACP_CAPS_STARTED) bta_av_start_ok(p_scb, nullptr);
  } else {
    next_getcap(p_scb);
  }
}

void bta_av_config_ind(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  tBTA_AV_STR_MSG& m = p_data->str_msg;
  const tAVDT_STREAM_CFG& prop = m.cfg;
  // bta_av_setconfig_rsp needs this label to answer the right request once the codec call-out has
  // decided.
  p_scb->avdt_label = m.msg.hdr.label;
  p_scb->cfg.codec_info = prop.codec_info;
  p_scb->codec_type = prop.codec_info[2];
  save_addr(p_scb, m.bd_addr);
  // The peer has set up the stream, so a pending collision wait is dropped together with its
  // marks.
  p_scb->coll_mask = 0;
  bta_sys_stop_timer(&bta_av_cb.acp_sig_tmr);
  const UINT16 local = p_scb->cfg.psc_mask;
  // Merging the peer's mask into ours changes nothing as long as the peer asks for no service we
  // lack. With local 0x05, a proposal of 0x01 merges to 0x05 and passes, while 0x02 merges to 0x07
  // and is refused. Only the low eight bits are compared.
  const UINT16 merged = static_cast<UINT8>(prop.psc_mask | local);
  if (prop.num_codec != 0 &&
      (merged == static_cast<UINT8>(local) || merged == static_cast<UINT8>(local & ~AVDT_PSC_DELAY_RPT))) {
    // Entry 0 stands for the endpoint the peer is using, as if it had been discovered.
    // bta_av_setconfig_rsp adds further endpoints from entry 1 on.
    tAVDT_SEP_ENTRY& s = p_scb->sep_info[0];
    s.in_use = 0;
    s.seid = m.msg.int_seid;
    s.media_type = p_scb->media_type;
    s.tsep = AVDT_TSEP_SNK;
    p_scb->role |= BTA_AV_ROLE_AD_ACP;
    p_scb->num_seps = 1;
    p_scb->sep_info_idx = 0;
    p_scb->cur_psc_mask = prop.psc_mask;
    APPL_TRACE_DEBUG("bta_av_config_ind: SEID: %d use_rc: %d cur_psc_mask:0x%x", s.seid, p_scb->use_rc,
                     p_scb->cur_psc_mask);
    p_scb->p_cos->setcfg(p_scb->hndl, p_scb->codec_type, prop.codec_info.data(), s.seid, p_scb->peer_addr,
                         prop.num_protect, prop.protect_info.data());
  } else {
    // The refusal takes the form of a negative answer from the codec call-out, so the state
    // machine needs no separate path for it.
    tBTA_AV_CI_SETCONFIG ci{};
    ci.hdr.event = BTA_AV_CI_SETCONFIG_FAIL_EVT;
    ci.hdr.layer_specific = p_scb->hndl;
    ci.err_code = AVDT_ERR_UNSUP_CFG;
    run_evt(p_scb, BTA_AV_CI_SETCONFIG_FAIL_EVT, reinterpret_cast<tBTA_AV_DATA*>(&ci));
  }
}

void bta_av_setconfig_rsp(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  const tBTA_AV_CI_SETCONFIG& ci = p_data->ci_setconfig;
  // bta_av_config_ind stored the codec type; the matching local handle has to be found before the
  // response is sent on it.
  adjust_seps_idx(p_scb);
  APPL_TRACE_DEBUG("bta_av_setconfig_rsp: sep_idx: %d cur_psc_mask:0x%x", p_scb->sep_idx, p_scb->cur_psc_mask);
  AVDT_ConfigRsp(p_scb->avdt_handle, p_scb->avdt_label, ci.err_code, ci.category);
  bta_sys_stop_timer(&bta_av_cb.sig_tmr);
  if (ci.err_code != 0) return;
  // Assigned, not added, so earlier wait bits are gone. Until the peer's capabilities have all
  // been read, bta_av_start_ok holds back a start because of this bit.
  p_scb->wait = BTA_AV_WAIT_ACP_CAPS_ON;
  if (ci.recfg_needed) p_scb->role |= BTA_AV_ROLE_SUSPEND_OPT;
  // The peer's endpoint and as many of the further SEIDs as the table holds.
  const UINT8 num = static_cast<UINT8>(std::min<int>(ci.num_seid + 1, BTA_AV_NUM_SEPS));
  APPL_TRACE_DEBUG("bta_av_setconfig_rsp recfg_needed:%d role:x%x num:%d", ci.recfg_needed, p_scb->role, num);
  p_scb->num_seps = num;
  // Delay reporting belongs to AVDTP 1.3, so a peer that configured it speaks at least that
  // version. next_getcap then uses Get All Capabilities.
  if (p_scb->cur_psc_mask & AVDT_PSC_DELAY_RPT) p_scb->avdt_version = 0x0103;
  // With SBC, or with SEIDs named by the call-out, the endpoints are already known and the
  // capability loop can start. Otherwise the peer is asked for its endpoints first.
  if (p_scb->codec_type == A2D_MEDIA_CT_SBC || num > 1) {
    p_scb->p_cos->disc_res(p_scb->hndl, num, num, p_scb->peer_addr);
    for (UINT8 i = 1; i < num; i++) {
      tAVDT_SEP_ENTRY& s = p_scb->sep_info[i];
      s.in_use = 0;
      s.tsep = AVDT_TSEP_SNK;
      s.media_type = p_scb->media_type;
      // Entry 0 is the peer's own endpoint, so the list is shifted by one: p_seid[0] goes to entry
      // 1.
      s.seid = ci.p_seid[i - 1];
      APPL_TRACE_DEBUG("sep_info[%d] SEID: %d", i, s.seid);
    }
    next_getcap(p_scb);
  } else {
    bta_av_discover_req(p_scb, nullptr);
  }
}

void bta_av_setconfig_rej(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  APPL_TRACE_DEBUG("bta_av_setconfig_rej");
  // The handle and label come from the refused request, not from the stream, whose own values stay
  // untouched.
  AVDT_ConfigRsp(p_data->str_msg.handle, p_data->str_msg.msg.hdr.label, AVDT_ERR_BAD_STATE, 0);
  tBTA_AV av{};
  // The address is that of the refused request, which may differ from the stream's peer.
  bdcpy(av.reject.bd_addr, p_data->str_msg.bd_addr);
  av.reject.hndl = p_scb->hndl;
  report(BTA_AV_REJECT_EVT, &av);
}

void bta_av_open_at_inc(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  p_scb->open_api = p_data->api_open;
  // The open is only noted while an incoming connection may still win. Its parameters are already
  // kept in open_api.
  if (p_scb->coll_mask & BTA_AV_COLL_INC_TMR) {
    p_scb->coll_mask |= BTA_AV_COLL_API_CALLED;
    return;
  }
  p_scb->coll_mask = 0;
  // The stream goes back to its initial state before the saved open is queued, so that the request
  // is handled there like a fresh one.
  bta_av_set_scb_sst_init(p_scb);
  auto* p = static_cast<tBTA_AV_API_OPEN*>(GKI_getbuf(sizeof(tBTA_AV_API_OPEN)));
  if (p == nullptr) return;
  *p = p_scb->open_api;
  bta_sys_sendmsg(p);
}

void bta_av_str_opened(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  const UINT16 peer_mtu = p_data->str_msg.msg.open_peer_mtu;
  if (peer_mtu <= BTA_AV_MEDIA_HDR_LEN) {
    // No room for a media packet: the stream is closed as a failed open
    // rather than handing the codec an MTU of 0 or a wrapped one.
    APPL_TRACE_ERROR("bta_av_str_opened peer mtu %d too small", peer_mtu);
    p_scb->open_status = BTA_AV_FAIL_STREAM;
    // The closing action is called directly and not through a state transition, so the state is
    // set by hand. The reason stored above turns the later close into a failed-open event.
    p_scb->state = BTA_AV_CLOSING_SST;
    bta_av_do_close(p_scb, nullptr);
    return;
  }
  tBTA_AV_CONN_CHG chg{};
  chg.hdr.layer_specific = p_scb->hndl;
  bdcpy(chg.peer_addr, p_scb->peer_addr);
  chg.is_up = TRUE;
  bta_av_conn_chg(reinterpret_cast<tBTA_AV_DATA*>(&chg));
  p_scb->l2c_cid = AVDT_GetL2CapChannel(p_scb->avdt_handle);
  // Blocks bta_av_data_path until bta_av_start_ok opens the way.
  p_scb->cong = TRUE;
  p_scb->stream_mtu = static_cast<UINT16>(peer_mtu - BTA_AV_MEDIA_HDR_LEN);
  UINT16 mtu = bta_av_chk_mtu(p_scb, p_scb->stream_mtu);
  // The checked value counts only if it is non-zero and no larger than the stream's own. With a
  // stream MTU of 660, results of 0 and 900 both give 660, and 500 gives 500.
  if (mtu == 0 || mtu > p_scb->stream_mtu) mtu = p_scb->stream_mtu;
  APPL_TRACE_DEBUG("bta_av_str_opened l2c_cid: 0x%x stream_mtu: %d mtu: %d", p_scb->l2c_cid, p_scb->stream_mtu, mtu);
  L2CA_SetTxPriority(p_scb->l2c_cid, 1);
  L2CA_SetChnlFlushability(p_scb->l2c_cid, TRUE);
  bta_sys_conn_open(BTA_ID_AV, p_scb->app_id, p_scb->peer_addr);
  p_scb->q_open = tBTA_AV_API_OPEN{};
  // Each open begins with an empty packet queue and no count of buffers from an earlier stream.
  GKI_init_q(&p_scb->a2d_list);
  p_scb->l2c_bufs = 0;
  p_scb->p_cos->open(p_scb->hndl, p_scb->codec_type, p_scb->cfg.codec_info.data(), mtu);
  tBTA_AV av{};
  av.open.chnl = p_scb->chnl;
  av.open.hndl = p_scb->hndl;
  bdcpy(av.open.bd_addr, p_scb->peer_addr);
  av.open.status = BTA_AV_SUCCESS;
  av.open.starting = bta_av_chk_start(p_scb);
  const UINT8* p_feat = BTM_ReadRemoteFeatures(p_scb->peer_addr);
  // The features may not be known; both EDR flags then stay clear.
  if (p_feat != nullptr) {
    if (p_feat[3] & 0x02) av.open.edr |= BTA_AV_EDR_2MBPS;
    if (p_feat[3] & 0x04) av.open.edr |= BTA_AV_EDR_3MBPS;
  }
  bta_ar_avdt_conn(BTA_ID_AV, p_scb->peer_addr);
  report(BTA_AV_OPEN_EVT, &av);
  // Runs after the open event, so the application learns that the stream is open before it hears
  // of a start. The event's starting flag has announced it.
  if (av.open.starting) run_evt(p_scb, BTA_AV_AP_START_EVT);
}

void bta_av_open_failed(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  // The reason is only stored here. The codec is closed and the signalling link dropped; the
  // application hears of the failure when bta_av_str_closed turns the stored status into an open
  // event.
  p_scb->open_status = BTA_AV_FAIL_STREAM;
  bta_av_cco_close(p_scb, p_data);
  AVDT_DisconnectReq(p_scb->peer_addr, bta_av_dt_cback[p_scb->hdi]);
}

void bta_av_conn_failed(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  p_scb->open_status = BTA_AV_FAIL_STREAM;
  bta_av_str_closed(p_scb, p_data);
}

void bta_av_cco_close(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  p_scb->p_cos->close(p_scb->hndl, p_scb->codec_type, bta_av_chk_mtu(p_scb, BTA_AV_CHK_MTU_DEFAULT));
}

void bta_av_switch_role(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  APPL_TRACE_DEBUG("bta_av_switch_role wait:x%x", p_scb->wait);
  if (p_scb->wait & BTA_AV_WAIT_ROLE_SW_RES_START) p_scb->wait |= BTA_AV_WAIT_ROLE_SW_RETRY;
  p_scb->wait &= ~(BTA_AV_WAIT_ROLE_SW_RES_OPEN | BTA_AV_WAIT_ROLE_SW_RES_START);
  UINT8 switch_res = BTA_AV_RS_FAIL;
  // A parked open is checked once more, because the role may still not fit; it then goes on
  // waiting. With any other tag the result stays BTA_AV_RS_FAIL, and bta_av_do_disc_a2d ends the
  // open with a role failure.
  if (p_scb->q_tag == BTA_AV_Q_TAG_OPEN) {
    if (bta_av_switch_if_needed(p_scb) || !bta_av_link_role_ok(p_scb, 2)) {
      p_scb->wait |= BTA_AV_WAIT_ROLE_SW_RES_OPEN;
      return;
    }
    switch_res = BTA_AV_RS_DONE;
  }
  // rs_idx holds the stream's index plus one, so 0 can mean none: the stream with hdi 0 is
  // recorded as 1.
  if (bta_av_cb.rs_idx == p_scb->hdi + 1) bta_av_cb.rs_idx = 0;
  p_scb->q_tag = 0;
  p_scb->wait &= ~BTA_AV_WAIT_ROLE_SW_RETRY;
  p_scb->q_open.switch_res = switch_res;
  // The request is passed as a copy, so the stream's q_open can be rewritten while
  // bta_av_do_disc_a2d still reads it.
  tBTA_AV_API_OPEN open = p_scb->q_open;
  bta_av_do_disc_a2d(p_scb, reinterpret_cast<tBTA_AV_DATA*>(&open));
}

void bta_av_st_rc_timer(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  APPL_TRACE_DEBUG("bta_av_st_rc_timer rc_handle:%d, use_rc: %d", p_scb->rc_handle, p_scb->use_rc);
  // The timer matters only when no remote control connection exists and either the application
  // wants one or the peer set up the stream.
  if (p_scb->rc_handle != BTA_AV_RC_HANDLE_NONE || !(p_scb->use_rc || (p_scb->role & BTA_AV_ROLE_AD_ACP))) return;
  // A pending role switch comes first. The bit makes bta_av_do_disc_a2d start the timer later.
  if (p_scb->wait & BTA_AV_WAIT_ROLE_SW_BITS)
    p_scb->wait |= BTA_AV_WAIT_CHECK_RC;
  else
    bta_av_start_str_timer(p_scb, BTA_AV_AVRC_TIMER_EVT, BTA_AV_RC_TIMER_VAL);
}

void bta_av_delay_co(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  p_scb->p_cos->delay(p_scb->hndl, p_data->str_msg.msg.delay);
}

// ---- Streaming ----

void bta_av_do_start(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  APPL_TRACE_DEBUG("bta_av_do_start sco_occupied:%d, role:x%x, started:%d", bta_av_cb.sco_occupied, p_scb->role,
                   p_scb->started);
  // While SCO is in use the start fails locally and the peer is not asked.
  if (bta_av_cb.sco_occupied) {
    bta_av_start_failed(p_scb, p_data);
    return;
  }
  // Sniff mode is forbidden for the time of streaming. The role switch is forbidden as well only
  // when we are known to be master, so that we stay so; if the role cannot be read, it remains
  // allowed.
  UINT8 policy = BTA_AV_POLICY_SNIFF;
  UINT8 role = 1;
  if (BTM_GetRole(p_scb->peer_addr, &role) == BTM_SUCCESS && role == kRoleMaster) policy |= BTA_AV_POLICY_SWITCH;
  bta_sys_clear_policy(BTA_ID_AV, policy, p_scb->peer_addr);
  // A start asked for after a pause: the latest request wins.
  p_scb->suspend_pend = FALSE;
  // A stream that is already started, or whose start is with the peer, gets no second AVDTP
  // request.
  if (p_scb->started || (p_scb->role & BTA_AV_ROLE_START_INT)) {
    bta_av_start_ok(p_scb, nullptr);
  } else {
    // Marks the start as ours before the request leaves. bta_av_start_ok reports it as the
    // initiator, and bta_av_str_stopped uses it to tell a start in progress from an idle stream.
    p_scb->role |= BTA_AV_ROLE_START_INT;
    bta_sys_busy(BTA_ID_AV, bta_av_cb.audio_open_cnt, p_scb->peer_addr);
    AVDT_StartReq(&p_scb->avdt_handle, 1);
  }
  APPL_TRACE_DEBUG("role:x%x", p_scb->role);
}

void bta_av_start_ok(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  // Read first, because the bit is cleared further down while the event still needs it. This
  // method can run more than once for a start: wait bits make it return early, and bta_av_role_res
  // or bta_av_save_caps calls it again when they are cleared.
  const BOOLEAN initiator = (p_scb->role & BTA_AV_ROLE_START_INT) ? TRUE : FALSE;
  p_scb->sco_suspend = FALSE;
  // bta_av_role_res passes the outcome of the role switch in hdr.offset. Callers without a message
  // count as having no outcome.
  UINT16 rs_res = p_data != nullptr ? p_data->hdr.offset : 0;
  if (p_scb->wait & BTA_AV_WAIT_ROLE_SW_FAILED) {
    p_scb->wait &= ~BTA_AV_WAIT_ROLE_SW_FAILED;
    rs_res = BTA_AV_RS_FAIL;
  }
  // Set even if the start is held back below, because at the AVDTP level the stream has started
  // and a later pause must go to the peer.
  p_scb->started = TRUE;
  if (rs_res != 0) {
    p_scb->wait &= ~BTA_AV_WAIT_ROLE_SW_BITS;
    if (rs_res == BTA_AV_RS_FAIL) {
      bta_sys_idle(BTA_ID_AV, bta_av_cb.audio_open_cnt, p_scb->peer_addr);
      tBTA_AV av{};
      av.start.chnl = p_scb->chnl;
      av.start.hndl = p_scb->hndl;
      av.start.status = BTA_AV_FAIL_ROLE;
      av.start.initiator = initiator;
      report(BTA_AV_START_EVT, &av);
      return;
    }
  }
  // The tag is what lets bta_av_role_res take up this start when the role change is reported.
  if (!bta_av_link_role_ok(p_scb, 1)) p_scb->q_tag = BTA_AV_Q_TAG_START;
  if (p_scb->wait & (BTA_AV_WAIT_ROLE_SW_RES_OPEN | BTA_AV_WAIT_ROLE_SW_RES_START)) {
    p_scb->wait |= BTA_AV_WAIT_ROLE_SW_STARTED;
    p_scb->q_tag = BTA_AV_Q_TAG_START;
  }
  if (p_scb->wait & BTA_AV_WAIT_ACP_CAPS_ON) p_scb->wait |= BTA_AV_WAIT_ACP_CAPS_STARTED;
  // Any remaining bit keeps the codec from starting, whatever the reason for the wait.
  if (p_scb->wait) {
    APPL_TRACE_DEBUG("wait:x%x q_tag:%d- not started", p_scb->wait, p_scb->q_tag);
    return;
  }
  bta_sys_conn_open(BTA_ID_AV, p_scb->app_id, p_scb->peer_addr);
  bta_sys_busy(BTA_ID_AV, bta_av_cb.audio_open_cnt, p_scb->peer_addr);
  UINT16 flush_to = p_bta_av_cfg->video_flush_to;
  if (p_scb->chnl == BTA_AV_CHNL_AUDIO) {
    p_scb->co_started = bta_av_cb.audio_open_cnt;
    // The table has one timeout per number of open audio streams: counts 0 and 1 use entry 0, and
    // count 2 uses entry 1.
    flush_to = p_bta_av_cfg->p_audio_flush_to[std::max<int>(bta_av_cb.audio_open_cnt, 1) - 1];
  }
  L2CA_SetFlushTimeout(p_scb->peer_addr, flush_to);
  p_scb->cong = FALSE;
  BOOLEAN suspend = FALSE;
  if (initiator) p_scb->role &= ~BTA_AV_ROLE_START_INT;
  // The peer started a stream that it also set up, and the codec call-out asked for a
  // reconfiguration. The stream is paused at once so that it can be reconfigured before audio
  // flows.
  if (!initiator && (p_scb->role & BTA_AV_ROLE_AD_ACP) && (p_scb->role & BTA_AV_ROLE_SUSPEND_OPT)) {
    suspend = TRUE;
  } else if (p_scb->suspend_pend) {
    // The user paused while our start was with the peer.
    suspend = TRUE;
  } else {
    p_scb->q_tag = BTA_AV_Q_TAG_STREAM;
    bta_av_stream_chg(p_scb, TRUE);
  }
  p_scb->role &= ~(BTA_AV_ROLE_AD_ACP | BTA_AV_ROLE_SUSPEND_OPT);
  p_scb->suspend_pend = FALSE;
  p_scb->p_cos->start(p_scb->hndl, p_scb->codec_type);
  p_scb->co_started = TRUE;
  APPL_TRACE_DEBUG("bta_av_start_ok suspending: %d, role:x%x", suspend, p_scb->role);
  tBTA_AV av{};
  av.start.chnl = p_scb->chnl;
  av.start.hndl = p_scb->hndl;
  av.start.status = BTA_AV_SUCCESS;
  av.start.initiator = initiator;
  av.start.suspending = suspend;
  report(BTA_AV_START_EVT, &av);
  if (suspend) {
    // Tells bta_av_suspend_cfm that the block set on the next line came from this pause and has to
    // be lifted.
    p_scb->role |= BTA_AV_ROLE_SUSPEND;
    p_scb->cong = TRUE;
    p_scb->p_cos->stop(p_scb->hndl, p_scb->codec_type);
    // Cleared before the stop, so stop_codec finds nothing to do. The codec would otherwise be
    // stopped twice, and a stream change to off would be signalled though none to on was.
    p_scb->co_started = 0;
    stop(p_scb, true, TRUE, FALSE);
  }
}

void bta_av_start_failed(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  // A stream that is already running keeps running and reports no failure; only a start from rest
  // does.
  if (!p_scb->started && !p_scb->co_started) {
    bta_sys_idle(BTA_ID_AV, bta_av_cb.audio_open_cnt, p_scb->peer_addr);
    tBTA_AV av{};
    av.start.chnl = p_scb->chnl;
    av.start.hndl = p_scb->hndl;
    av.start.status = BTA_AV_FAIL;
    av.start.initiator = TRUE;
    report(BTA_AV_START_EVT, &av);
  }
  bta_sys_set_policy(BTA_ID_AV, BTA_AV_POLICY_SNIFF | BTA_AV_POLICY_SWITCH, p_scb->peer_addr);
  p_scb->sco_suspend = FALSE;
  // Our start is over; a pause that waited for it is done as well.
  p_scb->role &= ~BTA_AV_ROLE_START_INT;
  if (p_scb->suspend_pend) {
    p_scb->suspend_pend = FALSE;
    report_suspended(p_scb);
  }
}

void bta_av_chk_2nd_start(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  if (p_scb->chnl != BTA_AV_CHNL_AUDIO || bta_av_cb.audio_open_cnt <= 1 || (p_scb->role & BTA_AV_ROLE_SUSPEND_OPT))
    return;
  // The new stream is started once, however many others are already running.
  bool new_started = false;
  for (tBTA_AV_SCB* p : bta_av_cb.p_scb) {
    if (p == nullptr || p->chnl != BTA_AV_CHNL_AUDIO || !p->co_started) continue;
    if (!new_started) {
      new_started = true;
      run_evt(p_scb, BTA_AV_AP_START_EVT);
    }
    // The flush timeout depends on how many audio streams are open. A running stream whose
    // recorded count differs gets the one for the current count, for example entry 1 with two
    // streams open.
    if (p->co_started != bta_av_cb.audio_open_cnt) {
      p->co_started = bta_av_cb.audio_open_cnt;
      L2CA_SetFlushTimeout(p->peer_addr, p_bta_av_cfg->p_audio_flush_to[bta_av_cb.audio_open_cnt - 1]);
    }
  }
}

void bta_av_role_res(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  APPL_TRACE_DEBUG("bta_av_role_res q_tag:%d, wait:x%x, role:x%x", p_scb->q_tag, p_scb->wait, p_scb->role);
  // Only a start held back for its role is handled here; a parked open is taken up by
  // bta_av_switch_role.
  if (p_scb->q_tag != BTA_AV_Q_TAG_START) return;
  if (p_scb->wait & BTA_AV_WAIT_ROLE_SW_STARTED) {
    const BOOLEAN initiator = (p_scb->role & BTA_AV_ROLE_START_INT) ? TRUE : FALSE;
    p_scb->role &= ~BTA_AV_ROLE_START_INT;
    p_scb->wait &= ~BTA_AV_WAIT_ROLE_SW_BITS;
    // A failed switch ends the start with a role error. On success the held start is run again,
    // with the outcome placed in hdr.offset where bta_av_start_ok looks for it.
    if (p_data->role_res.hci_status != 0) {
      bta_sys_idle(BTA_ID_AV, bta_av_cb.audio_open_cnt, p_scb->peer_addr);
      tBTA_AV av{};
      av.start.chnl = p_scb->chnl;
      av.start.hndl = p_scb->hndl;
      av.start.status = BTA_AV_FAIL_ROLE;
      av.start.initiator = initiator;
      report(BTA_AV_START_EVT, &av);
    } else {
      p_data->hdr.offset = BTA_AV_RS_OK;
      bta_av_start_ok(p_scb, p_data);
    }
  } else if (p_scb->wait & BTA_AV_WAIT_ROLE_SW_RES_START) {
    p_scb->wait |= BTA_AV_WAIT_ROLE_SW_FAILED;
  }
  APPL_TRACE_DEBUG("wait:x%x, role:x%x", p_scb->wait, p_scb->role);
}

void bta_av_data_path(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  if (p_scb->cong) return;
  // Called with 0, the flush only reports how many buffers are waiting. The count is capped before
  // it is narrowed: 300 becomes 255, where a plain cast would give 44 and look like a short queue.
  p_scb->l2c_bufs = static_cast<UINT8>(std::min<UINT16>(L2CA_FlushChannel(p_scb->l2c_cid, 0), 0xFF));
  // Held-back packets go out before new ones are fetched, which keeps the audio in order. At most
  // one packet is sent per call.
  BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_dequeue(&p_scb->a2d_list));
  bool is_new = false;
  UINT32 timestamp = 0;
  if (p_buf != nullptr) {
    // The timestamp was stored in front of the payload when the packet was first fetched, as the
    // codec call-out is not asked again for a queued packet.
    std::memcpy(&timestamp, p_buf + 1, sizeof(timestamp));
  } else {
    UINT32 len = 0;
    p_buf = p_scb->p_cos->data(p_scb->codec_type, &len, &timestamp);
    if (p_buf == nullptr) return;
    // The timestamp rides in the room in front of the payload.
    if (p_buf->offset >= sizeof(timestamp)) std::memcpy(p_buf + 1, &timestamp, sizeof(timestamp));
    bta_av_dup_audio_buf(p_scb, p_buf);
    is_new = true;
  }
  if (p_scb->l2c_bufs < BTA_AV_QUEUE_DATA_CHK_NUM) {
    AVDT_WriteReq(p_scb->avdt_handle, p_buf, timestamp, static_cast<UINT8>(0x60 | p_scb->codec_type));
    // Blocks further packets until bta_av_clr_cong lifts it.
    p_scb->cong = TRUE;
  } else if (is_new) {
    GKI_enqueue(&p_scb->a2d_list, p_buf);
  } else if (p_scb->a2d_list.count < BTA_AV_REQUEUE_MAX) {
    // A packet taken from the queue goes back to its head, so it stays ahead of younger ones; a
    // new packet joins at the tail. Once BTA_AV_REQUEUE_MAX others are waiting, it is dropped
    // instead and the codec side is told.
    GKI_enqueue_head(&p_scb->a2d_list, p_buf);
  } else {
    bta_av_co_audio_drop(p_scb->hndl);
    GKI_freebuf(p_buf);
  }
}

void bta_av_clr_cong(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  // Once the codec has stopped, a late write confirmation must not open the data path again.
  if (p_scb->co_started) p_scb->cong = FALSE;
}

void bta_av_str_stopped(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  APPL_TRACE_DEBUG("bta_av_str_stopped:audio_open_cnt=%d", bta_av_cb.audio_open_cnt);
  // Shared by stop, suspend and close. The local side is always stopped first: codec, then packet
  // queue, then L2CAP if a flush was asked for. The request then decides whether the peer gets a
  // suspend and which event is reported.
  bta_sys_idle(BTA_ID_AV, bta_av_cb.audio_open_cnt, p_scb->peer_addr);
  policy_after_stop(p_scb);
  stop_codec(p_scb);
  // The codec is stopped before its queued packets are freed.
  if (p_scb->chnl == BTA_AV_CHNL_AUDIO) bta_av_free_buf_queue(&p_scb->a2d_list);
  if (p_data != nullptr && p_data->api_stop.flush) L2CA_FlushChannel(p_scb->l2c_cid, 0xFFFF);
  tBTA_AV av{};
  av.suspend.chnl = p_scb->chnl;
  av.suspend.hndl = p_scb->hndl;
  if (p_data != nullptr && p_data->api_stop.suspend) {
    APPL_TRACE_DEBUG("suspending: %d, sup:%d", p_scb->started, p_scb->suspend_sup);
    if (p_scb->started && p_scb->suspend_sup) {
      p_scb->l2c_bufs = 0;
      p_scb->started = FALSE;
      AVDT_SuspendReq(&p_scb->avdt_handle, 1);
    } else if (!p_scb->started && (p_scb->role & BTA_AV_ROLE_START_INT)) {
      // Our start is with the peer: the stream is suspended once it has
      // started (bta_av_start_ok), or the pause is done when it fails.
      APPL_TRACE_DEBUG("suspend once started");
      p_scb->suspend_pend = TRUE;
    } else {
      // Reached when nothing is started or when this peer has refused a suspend before. The peer
      // is not asked, so the application gets its answer here.
      report_suspended(p_scb);
    }
    // A suspend never adds a stop event: its report comes now, on the confirmation, or when the
    // pending start ends.
    return;
  }
  report(BTA_AV_STOP_EVT, &av);
}

void bta_av_suspend_cfm(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  APPL_TRACE_DEBUG("bta_av_suspend_cfm:audio_open_cnt=%d", bta_av_cb.audio_open_cnt);
  tBTA_AV av{};
  av.suspend.chnl = p_scb->chnl;
  av.suspend.hndl = p_scb->hndl;
  av.suspend.status = BTA_AV_SUCCESS;
  if (p_data->str_msg.msg.hdr.err_code != 0) {
    // Remembered for this peer: later pauses send no request, and bta_av_reconfig takes the close
    // and reopen way.
    p_scb->suspend_sup = FALSE;
    av.suspend.status = BTA_AV_FAIL;
  } else {
    p_scb->started = FALSE;
  }
  if (p_scb->role & BTA_AV_ROLE_SUSPEND) {
    p_scb->role &= ~BTA_AV_ROLE_SUSPEND;
    p_scb->cong = FALSE;
  }
  bta_sys_idle(BTA_ID_AV, bta_av_cb.audio_open_cnt, p_scb->peer_addr);
  policy_after_stop(p_scb);
  // Needed when the peer paused the stream. After our own pause the codec has already stopped and
  // this does nothing.
  stop_codec(p_scb);
  av.suspend.initiator = p_data->str_msg.initiator;
  report(BTA_AV_SUSPEND_EVT, &av);
}

// ---- Reconfiguration ----

void bta_av_reconfig(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  const tBTA_AV_API_RCFG& r = p_data->api_reconfig;
  APPL_TRACE_DEBUG("bta_av_reconfig r:%d, s:%d idx: %d (o:%d)", p_scb->recfg_sup, p_scb->suspend_sup,
                   r.sep_info_idx, p_scb->sep_info_idx);
  // A new reconfiguration begins with a fresh count of attempts.
  p_scb->num_recfg = 0;
  if (p_scb->p_cap == nullptr) p_scb->p_cap = static_cast<tAVDT_STREAM_CFG*>(GKI_getbuf(sizeof(tAVDT_STREAM_CFG)));
  if (p_scb->p_cap == nullptr) {
    tBTA_AV av{};
    av.reconfig.chnl = p_scb->chnl;
    av.reconfig.hndl = p_scb->hndl;
    av.reconfig.status = BTA_AV_FAIL_RESOURCES;
    report(BTA_AV_RECONFIG_EVT, &av);
    // Nothing was changed: the stream stays open.
    p_scb->state = BTA_AV_OPEN_SST;
    return;
  }
  bta_sys_stop_timer(&p_scb->timer);
  *p_scb->p_cap = p_scb->cfg;
  // p_cap starts as the current configuration and is overlaid with the requested codec and
  // protection data. The length is cut to the array's size before the copy. The stream's own cfg
  // stays as it is until the change goes ahead.
  p_scb->p_cap->num_protect = std::min<UINT8>(r.num_protect, BTA_AV_PROTECT_LEN);
  std::memcpy(p_scb->p_cap->codec_info.data(), r.codec_info, BTA_AV_CODEC_INFO_LEN);
  if (p_scb->p_cap->num_protect > 0)
    std::memcpy(p_scb->p_cap->protect_info.data(), r.p_protect_info, p_scb->p_cap->num_protect);
  p_scb->rcfg_idx = r.sep_info_idx;
  p_scb->p_cap->psc_mask = p_scb->cur_psc_mask;
  // The stream can be changed in place only for the same endpoint, with a suspend permitted by the
  // caller and none of this refused by the peer before. Otherwise it is closed and opened again
  // with the new configuration.
  if (p_scb->rcfg_idx == p_scb->sep_info_idx && r.suspend && p_scb->recfg_sup && p_scb->suspend_sup) {
    if (p_scb->started) {
      // A running stream must be suspended first; bta_av_suspend_cont sends the reconfiguration
      // after the confirmation.
      stop(p_scb, true, TRUE, FALSE);
    } else {
      APPL_TRACE_DEBUG("Reconfig");
      AVDT_ReconfigReq(p_scb->avdt_handle, p_scb->p_cap);
    }
  } else {
    APPL_TRACE_DEBUG("close/open num_protect: %d", p_scb->p_cap->num_protect);
    if (p_scb->started) stop(p_scb, false);
    p_scb->started = FALSE;
    L2CA_FlushChannel(p_scb->l2c_cid, 0xFFFF);
    AVDT_CloseReq(p_scb->avdt_handle);
  }
}

void bta_av_suspend_cont(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  const UINT8 err = p_data->str_msg.msg.hdr.err_code;
  p_scb->started = FALSE;
  p_scb->cong = FALSE;
  // Accepted: the configuration kept in p_cap goes out now. If the stream has meanwhile closed,
  // the change is reported as failed and the set-up is ended. Any other refusal falls back to
  // closing.
  if (err == 0) {
    APPL_TRACE_DEBUG("bta_av_suspend_cont calling AVDT_ReconfigReq");
    if (p_scb->p_cap != nullptr) {
      p_scb->p_cap->psc_mask = p_scb->cur_psc_mask;
      AVDT_ReconfigReq(p_scb->avdt_handle, p_scb->p_cap);
    }
  } else if (err == AVDT_ERR_BAD_STATE_CLOSED) {
    tBTA_AV av{};
    av.reconfig.chnl = p_scb->chnl;
    av.reconfig.hndl = p_scb->hndl;
    av.reconfig.status = BTA_AV_FAIL;
    report(BTA_AV_RECONFIG_EVT, &av);
    run_evt(p_scb, BTA_AV_STR_DISC_FAIL_EVT);
  } else {
    APPL_TRACE_ERROR("suspend rejected, try close");
    // The next reconfiguration with this peer goes straight to close and reopen.
    p_scb->suspend_sup = FALSE;
    L2CA_FlushChannel(p_scb->l2c_cid, 0xFFFF);
    AVDT_CloseReq(p_scb->avdt_handle);
  }
}

void bta_av_rcfg_cfm(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  if (p_data->str_msg.msg.hdr.err_code == 0) {
    // An accepted change runs on as if the stream had just been opened, with the same message.
    run_evt(p_scb, BTA_AV_STR_OPEN_OK_EVT, p_data);
    return;
  }
  APPL_TRACE_ERROR("reconfig rejected, try close");
  p_scb->recfg_sup = FALSE;
  L2CA_FlushChannel(p_scb->l2c_cid, 0xFFFF);
  AVDT_CloseReq(p_scb->avdt_handle);
}

void bta_av_rcfg_str_ok(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  // After a close and reopen the media channel is a new one, so its id is read again.
  p_scb->l2c_cid = AVDT_GetL2CapChannel(p_scb->avdt_handle);
  APPL_TRACE_DEBUG("bta_av_rcfg_str_ok: l2c_cid: %d", p_scb->l2c_cid);
  bta_av_st_rc_timer(p_scb, p_data);
  free_cap(p_scb);
  p_scb->role &= ~(BTA_AV_ROLE_AD_ACP | BTA_AV_ROLE_SUSPEND_OPT);
  tBTA_AV av{};
  av.reconfig.chnl = p_scb->chnl;
  av.reconfig.hndl = p_scb->hndl;
  av.reconfig.status = BTA_AV_SUCCESS;
  report(BTA_AV_RECONFIG_EVT, &av);
}

void bta_av_rcfg_failed(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  APPL_TRACE_DEBUG("bta_av_rcfg_failed num_recfg: %d, conn_lcb:0x%x", p_scb->num_recfg, bta_av_cb.conn_lcb);
  // The steps of a reconfiguration share this counter, which bounds the retries. Past
  // BTA_AV_MAX_RCFG the codec is closed, the failure reported and the stream closed; up to it
  // another attempt is made.
  if (p_scb->num_recfg > BTA_AV_MAX_RCFG) {
    bta_av_cco_close(p_scb, p_data);
    tBTA_AV av{};
    av.reconfig.chnl = p_scb->chnl;
    av.reconfig.hndl = p_scb->hndl;
    av.reconfig.status = BTA_AV_FAIL_STREAM;
    report(BTA_AV_RECONFIG_EVT, &av);
    run_evt(p_scb, BTA_AV_API_CLOSE_EVT);
    return;
  }
  p_scb->num_recfg++;
  // With a signalling link still up it is dropped first; without one a new connection is requested
  // directly.
  if (bta_av_cb.conn_lcb)
    AVDT_DisconnectReq(p_scb->peer_addr, bta_av_dt_cback[p_scb->hdi]);
  else
    bta_av_connect_req(p_scb, nullptr);
}

void bta_av_rcfg_connect(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  p_scb->cong = FALSE;
  p_scb->num_recfg++;
  APPL_TRACE_DEBUG("bta_av_rcfg_connect num_recfg: %d", p_scb->num_recfg);
  if (p_scb->num_recfg > BTA_AV_MAX_RCFG)
    bta_av_rcfg_failed(p_scb, p_data);
  else
    AVDT_ConnectReq(p_scb->peer_addr, p_scb->sec_mask, bta_av_dt_cback[p_scb->hdi]);
}

void bta_av_rcfg_discntd(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  APPL_TRACE_DEBUG("bta_av_rcfg_discntd num_recfg: %d", p_scb->num_recfg);
  p_scb->num_recfg++;
  if (p_scb->num_recfg > BTA_AV_MAX_RCFG) {
    tBTA_AV av{};
    av.reconfig.chnl = p_scb->chnl;
    av.reconfig.hndl = p_scb->hndl;
    av.reconfig.status = BTA_AV_FAIL_STREAM;
    report(BTA_AV_RECONFIG_EVT, &av);
    run_evt(p_scb, BTA_AV_STR_DISC_FAIL_EVT);
  } else {
    AVDT_ConnectReq(p_scb->peer_addr, p_scb->sec_mask, bta_av_dt_cback[p_scb->hdi]);
  }
}

void bta_av_rcfg_open(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  APPL_TRACE_DEBUG("bta_av_rcfg_open, num_disc_snks = %d", p_scb->num_disc_snks);
  // Without a discovered sink, as when the peer set up the stream, or without the wanted
  // configuration, the endpoints must be discovered first.
  if (p_scb->num_disc_snks == 0 || p_scb->p_cap == nullptr) {
    p_scb->p_cos->stop(p_scb->hndl, p_scb->codec_type);
    AVDT_DiscoverReq(p_scb->peer_addr, p_scb->sep_info, BTA_AV_NUM_SEPS, bta_av_dt_cback[p_scb->hdi]);
    return;
  }
  p_scb->codec_type = p_scb->p_cap->codec_info[2];
  p_scb->cfg.codec_info = p_scb->p_cap->codec_info;
  // The new codec may belong to another local endpoint, so the handle is looked up again before
  // the open request uses it.
  adjust_seps_idx(p_scb);
  // The index came from the application's request and is limited to the table: with 20 entries, 20
  // or more becomes 19.
  p_scb->sep_info_idx = std::min<UINT8>(p_scb->rcfg_idx, BTA_AV_NUM_SEPS - 1);
  AVDT_OpenReq(p_scb->avdt_handle, p_scb->peer_addr, p_scb->sep_info[p_scb->sep_info_idx].seid, p_scb->p_cap);
}

// ---- Content protection ----

void bta_av_security_req(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  if (bta_av_cb.features & BTA_AV_FEAT_PROTECT)
    AVDT_SecurityReq(p_scb->avdt_handle, p_data->api_protect_req.p_data, p_data->api_protect_req.len);
}

// Answers with the label that bta_av_security_ind saved. Without the protection feature the peer
// is told that it is not supported.
void bta_av_security_rsp(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  if (bta_av_cb.features & BTA_AV_FEAT_PROTECT)
    AVDT_SecurityRsp(p_scb->avdt_handle, p_scb->avdt_label, p_data->api_protect_rsp.error_code,
                     p_data->api_protect_rsp.p_data, p_data->api_protect_rsp.len);
  else
    AVDT_SecurityRsp(p_scb->avdt_handle, p_scb->avdt_label, AVDT_ERR_NSC, nullptr, 0);
}

void bta_av_security_ind(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  // Kept because the application answers later, through bta_av_security_rsp, and the response must
  // carry the label of this request.
  p_scb->avdt_label = p_data->str_msg.msg.hdr.label;
  if (bta_av_cb.features & BTA_AV_FEAT_PROTECT) {
    tBTA_AV av{};
    av.protect_req.chnl = p_scb->chnl;
    av.protect_req.hndl = p_scb->hndl;
    // Points into the queued message that bta_av_proc_stream_evt filled; no copy is made for the
    // application.
    av.protect_req.p_data = const_cast<UINT8*>(p_data->str_msg.msg.p_data);
    av.protect_req.len = p_data->str_msg.msg.data_len;
    report(BTA_AV_PROTECT_REQ_EVT, &av);
  } else {
    AVDT_SecurityRsp(p_scb->avdt_handle, p_scb->avdt_label, AVDT_ERR_NSC, nullptr, 0);
  }
}

void bta_av_security_cfm(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  if (!(bta_av_cb.features & BTA_AV_FEAT_PROTECT)) return;
  tBTA_AV av{};
  av.protect_rsp.chnl = p_scb->chnl;
  av.protect_rsp.hndl = p_scb->hndl;
  av.protect_rsp.p_data = const_cast<UINT8*>(p_data->str_msg.msg.p_data);
  av.protect_rsp.len = p_data->str_msg.msg.data_len;
  // Passed on as it came: bta_av_proc_stream_evt copies no data for a failed confirmation, so the
  // length is then 0.
  av.protect_rsp.err_code = p_data->str_msg.msg.hdr.err_code;
  report(BTA_AV_PROTECT_RSP_EVT, &av);
}

void bta_av_security_rej(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  AVDT_SecurityRsp(p_scb->avdt_handle, p_scb->avdt_label, AVDT_ERR_BAD_STATE, nullptr, 0);
}

// ---- Closing ----

void bta_av_do_close(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  // A running codec is stopped first, which also reports the stop event ahead of the close.
  if (p_scb->co_started) stop(p_scb, false);
  bta_sys_stop_timer(&bta_av_cb.sig_tmr);
  p_scb->started = FALSE;
  L2CA_FlushChannel(p_scb->l2c_cid, 0xFFFF);
  AVDT_CloseReq(p_scb->avdt_handle);
  // If the peer does not answer the close request, the timer raises the close event so that the
  // stream does not wait for ever.
  bta_av_start_str_timer(p_scb, BTA_AV_API_CLOSE_EVT, BTA_AV_CLOSE_REQ_TIME_VAL);
}

void bta_av_disconnect_req(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  APPL_TRACE_DEBUG("bta_av_disconnect_req conn_lcb: 0x%x", bta_av_cb.conn_lcb);
  bta_sys_stop_timer(&bta_av_cb.sig_tmr);
  bta_sys_stop_timer(&p_scb->timer);
  // Without a link no disconnection will be reported by the stack, so the event is raised here to
  // finish the closing.
  if (bta_av_cb.conn_lcb == 0) {
    run_evt(p_scb, BTA_AV_AVDT_DISCONNECT_EVT);
    return;
  }
  if (tBTA_AV_RCB* p_rcb = bta_av_get_rcb_by_shdl(static_cast<UINT8>(p_scb->hdi + 1))) bta_av_del_rc(p_rcb);
  AVDT_DisconnectReq(p_scb->peer_addr, bta_av_dt_cback[p_scb->hdi]);
}

void bta_av_str_closed(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data) {
  policy_after_stop(p_scb);
  if (bta_av_cb.audio_open_cnt < 2) L2CA_SetDesireRole(0x80);
  tBTA_AV av{};
  // A recorded status means the stream never opened: the application gets the failed open it is
  // waiting for and no close event. The event is filled in before bta_av_cleanup, which clears the
  // status and may free the stream.
  if (p_scb->open_status != 0) {
    av.open.chnl = p_scb->chnl;
    av.open.hndl = p_scb->hndl;
    bdcpy(av.open.bd_addr, p_scb->peer_addr);
    av.open.status = p_scb->open_status;
    p_scb->open_status = 0;
    bta_sys_conn_close(BTA_ID_AV, p_scb->app_id, p_scb->peer_addr);
    bta_av_cleanup(p_scb, p_data);
    report(BTA_AV_OPEN_EVT, &av);
    return;
  }
  // The codec sees its stop before its close, and the application gets the stop event before the
  // close event.
  if (p_scb->co_started) stop(p_scb, false);
  p_scb->p_cos->close(p_scb->hndl, p_scb->codec_type, bta_av_chk_mtu(p_scb, BTA_AV_CHK_MTU_DEFAULT));
  bta_sys_conn_close(BTA_ID_AV, p_scb->app_id, p_scb->peer_addr);
  av.close.chnl = p_scb->chnl;
  av.close.hndl = p_scb->hndl;
  // The clean-up may free the stream block (deregistration).
  bta_av_cleanup(p_scb, p_data);
  report(BTA_AV_CLOSE_EVT, &av);
}

void bta_av_cleanup(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  APPL_TRACE_DEBUG("bta_av_cleanup");
  free_cap(p_scb);
  // Also cancels a search that is still running for this stream.
  free_disc_db(p_scb);
  p_scb->cur_psc_mask = 0;
  p_scb->avdt_version = 0;
  p_scb->open_status = 0;
  p_scb->started = FALSE;
  p_scb->cong = FALSE;
  p_scb->role = 0;
  p_scb->wait = 0;
  p_scb->suspend_pend = FALSE;
  p_scb->num_disc_snks = 0;
  bta_sys_stop_timer(&p_scb->timer);
  if (p_scb->deregistring) {
    for (tBTA_AV_SEP& sep : p_scb->seps) {
      // The endpoints are removed only when the stream is being deregistered; otherwise they stay
      // for the next connection.
      if (sep.av_handle != 0) AVDT_RemoveStream(sep.av_handle);
      sep.av_handle = 0;
    }
    BT_HDR hdr{};
    hdr.layer_specific = p_scb->hndl;
    bta_av_dereg_comp(reinterpret_cast<tBTA_AV_DATA*>(&hdr));
    // The stream block may be gone after bta_av_dereg_comp, so nothing below may touch it.
    return;
  }
  tBTA_AV_CONN_CHG chg{};
  chg.hdr.layer_specific = p_scb->hndl;
  bdcpy(chg.peer_addr, p_scb->peer_addr);
  // The counterpart to the change that bta_av_str_opened reports with is_up TRUE.
  chg.is_up = FALSE;
  bta_av_conn_chg(reinterpret_cast<tBTA_AV_DATA*>(&chg));
}

// Makes bta_av_st_rc_timer start its timer for this stream even if the open did not ask for remote
// control.
void bta_av_set_use_rc(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) { p_scb->use_rc = TRUE; }
