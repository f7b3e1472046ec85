// The audio gateway's one synchronous audio link: listening, set-up with
// eSCO first and an SCO retry, release and transfer between the two
// control blocks.
#include <cstring>

#include "bta/ag/bta_ag_co.h"
#include "bta/ag/bta_ag_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "platform/log/kvl_trace.h"

namespace {

// Defaults for when no client set is stored. create_sco and conn_rsp each copy this and then set
// packet_types themselves, so a change of packet types here alone does not reach a link.
const tBTM_ESCO_PARAMS bta_ag_esco_params = {8000, 8000, 10, 0x0060, 0x033F, 1};

tBTA_AG_SCO_CB& sco() { return bta_ag_cb.sco; }

// Turns a stack callback into a message to the module, so the state machine is not run from inside
// that callback. The message carries the block's index instead of its pointer.
void post(tBTA_AG_SCB* p_scb, UINT16 event) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;
  *p = BT_HDR{event, 0, 0, bta_ag_scb_to_idx(p_scb)};
  bta_sys_sendmsg(p);
}

// Starts an outgoing link when is_orig is TRUE, otherwise puts the block into listening for its
// peer. The block must hold no index on entry, so a caller that wants to turn a listen into an
// outgoing link has to call remove_sco first.
void create_sco(tBTA_AG_SCB* p_scb, BOOLEAN is_orig) {
  if (p_scb->sco_idx != BTM_INVALID_SCO_INDEX) {
    APPL_TRACE_WARNING("bta_ag_create_sco: Index 0x%04x Already In Use!", p_scb->sco_idx);
    return;
  }
  tBTM_ESCO_PARAMS params;
  if (sco().param_updated) {
    params = sco().params;
  } else {
    params = bta_ag_esco_params;
    // The configured types always gain 0x0300: a configuration of 0x003F, for example, goes out as
    // 0x033F. A client's own set is used unchanged.
    params.packet_types = UINT16(p_bta_ag_cfg->sco_pkt_types | 0x0300);
  }
  if (is_orig) {
    // eSCO needs a hands-free peer newer than 0x0104, so 0x0105 qualifies and 0x0104 does not. A
    // block whose retry flag is set has just failed with eSCO and takes the SCO branch.
    if (p_scb->conn_service == BTA_AG_HFP && p_scb->peer_version > 0x0104 && !p_scb->retry_with_sco_only) {
      BTM_SetEScoMode(BTM_LINK_TYPE_ESCO, &params);
      // Arms the retry that bta_ag_sco_conn_close performs if this attempt fails. 0x033F passes
      // the first test (0x0038 remains) and 0x03C7 the second (0x03C0 remains); 0x0307 passes
      // neither, so its failure is reported at once.
      if ((params.packet_types & 0x0038) || (params.packet_types & 0xFFC0) == 0x03C0) {
        p_scb->retry_with_sco_only = TRUE;
        APPL_TRACE_API("Setting retry_with_sco_only to TRUE");
      }
    } else {
      if (p_scb->retry_with_sco_only) APPL_TRACE_API("retrying with SCO only");
      // Cleared before the second attempt, so that a failure of plain SCO is reported instead of
      // starting a third.
      p_scb->retry_with_sco_only = FALSE;
      BTM_SetEScoMode(BTM_LINK_TYPE_SCO, &params);
    }
    sco().p_curr_scb = p_scb;
    bta_sys_sco_use(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
    bta_ag_co_audio_state(bta_ag_scb_to_idx(p_scb), p_scb->app_id, BTA_AG_CO_AUD_STATE_SETUP);
    // The index is still invalid here, as the check at the top guarantees. If BTM_CreateSco does
    // not start, cur_idx therefore stays invalid rather than naming an earlier link.
    sco().cur_idx = p_scb->sco_idx;
  } else {
    p_scb->retry_with_sco_only = FALSE;
  }
  tBTM_STATUS status = BTM_CreateSco(p_scb->peer_addr, is_orig, params.packet_types, &p_scb->sco_idx,
                                     bta_ag_sco_conn_cback, bta_ag_sco_disc_cback);
  // With the index now filled in, an outgoing link becomes the active one, while a listening one
  // registers for the peer's requests, which arrive in bta_ag_esco_connreq_cback.
  if (status == BTM_CMD_STARTED) {
    if (is_orig)
      sco().cur_idx = p_scb->sco_idx;
    else
      BTM_RegForEScoEvts(p_scb->sco_idx, bta_ag_esco_connreq_cback);
  }
  APPL_TRACE_API("ag create sco: orig %d, inx 0x%04x, status 0x%x, pkt types 0x%04x", is_orig, p_scb->sco_idx,
                 status, params.packet_types);
}

// TRUE means a release is under way and a disconnect callback is still to come. FALSE covers both
// nothing to remove and a link that went away at once, so callers must not wait for a close event
// after it. With only_active, a block that is merely listening keeps its index.
BOOLEAN remove_sco(tBTA_AG_SCB* p_scb, BOOLEAN only_active) {
  if (p_scb == nullptr || p_scb->sco_idx == BTM_INVALID_SCO_INDEX) return FALSE;
  if (only_active && p_scb->sco_idx != sco().cur_idx) return FALSE;
  tBTM_STATUS status = BTM_RemoveSco(p_scb->sco_idx);
  APPL_TRACE_DEBUG("ag remove sco: inx 0x%04x, status:0x%x", p_scb->sco_idx, status);
  if (status == BTM_CMD_STARTED) {
    // The block being released becomes the current one, because bta_ag_sco_disc_cback looks there
    // for the owner of the closed link.
    sco().p_curr_scb = p_scb;
    return TRUE;
  }
  if (status == BTM_SUCCESS || status == BTM_UNKNOWN_ADDR) p_scb->sco_idx = BTM_INVALID_SCO_INDEX;
  return FALSE;
}

// Answers a peer's request according to the shared state, so callers must call it before they move
// to the opening state; from there the request would be refused with 0x0F.
void conn_rsp(tBTA_AG_SCB* p_scb, const tBTM_ESCO_CONN_REQ_EVT_DATA* p_data) {
  UINT8 state = sco().state;
  if (state == BTA_AG_SCO_LISTEN_ST || state == BTA_AG_SCO_OPEN_XFER_ST || state == BTA_AG_SCO_CLOSE_XFER_ST) {
    tBTM_ESCO_PARAMS resp;
    if (sco().param_updated) {
      resp = sco().params;
    } else {
      resp = bta_ag_esco_params;
      resp.packet_types = p_data->link_type == BTM_LINK_TYPE_SCO ? 0x03C7 : 0x033F;
    }
    bta_sys_sco_use(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
    bta_ag_co_audio_state(bta_ag_scb_to_idx(p_scb), p_scb->app_id, BTA_AG_CO_AUD_STATE_SETUP);
    BTM_EScoConnRsp(p_data->sco_inx, 0, &resp);
  } else {
    BTM_EScoConnRsp(p_data->sco_inx, 0x0F, nullptr);
  }
}

bool other_open(tBTA_AG_SCB* p_scb) { return bta_ag_other_scb_open(p_scb); }

// Indexed by the state value, so the order must follow the state constants.
const char* const st_names[] = {"BTA_AG_SCO_SHUTDOWN_ST", "BTA_AG_SCO_LISTEN_ST",    "BTA_AG_SCO_OPENING_ST",
                                "BTA_AG_SCO_OPEN_CL_ST",  "BTA_AG_SCO_OPEN_XFER_ST", "BTA_AG_SCO_OPEN_ST",
                                "BTA_AG_SCO_CLOSING_ST",  "BTA_AG_SCO_CLOSE_OP_ST",  "BTA_AG_SCO_CLOSE_XFER_ST",
                                "BTA_AG_SCO_SHUTTING_ST"};

void ignored(UINT8 event) {
  UINT8 shown = (sco().state == BTA_AG_SCO_LISTEN_ST && event == BTA_AG_SCO_CLOSE_E) ? 3 : event;
  APPL_TRACE_WARNING("%s: Ignoring event %d", st_names[sco().state], shown);
}

// The current block already owns the link in progress; the other one may still start listening
// beside it.
void listen_other(tBTA_AG_SCB* p_scb) {
  if (p_scb != sco().p_curr_scb) create_sco(p_scb, FALSE);
}

// One state serves all blocks, since there is one active link; p_scb is the block the event
// concerns and need not be the current one. The plain round is listen, opening, open, closing and
// back to listen. The mixed states remember a request that came while a set-up or release was
// running, and act on it when CONN_OPEN or CONN_CLOSE arrives.
void bta_ag_sco_event(tBTA_AG_SCB* p_scb, UINT8 event) {
  tBTA_AG_SCO_CB& c = sco();
  APPL_TRACE_EVENT("BTA ag sco evt (hdl 0x%04x): State %d, Event %d", bta_ag_scb_to_idx(p_scb), c.state, event);
  switch (c.state) {
    case BTA_AG_SCO_SHUTDOWN_ST:
      if (event == BTA_AG_SCO_LISTEN_E) {
        create_sco(p_scb, FALSE);
        c.state = BTA_AG_SCO_LISTEN_ST;
      } else {
        ignored(event);
      }
      break;
    case BTA_AG_SCO_LISTEN_ST:
      switch (event) {
        case BTA_AG_SCO_LISTEN_E:
          create_sco(p_scb, FALSE);
          break;
        case BTA_AG_SCO_OPEN_E:
          // The listening index has to go first, or create_sco would refuse the outgoing link as
          // already in use.
          remove_sco(p_scb, FALSE);
          create_sco(p_scb, TRUE);
          c.state = BTA_AG_SCO_OPENING_ST;
          break;
        case BTA_AG_SCO_SHUTDOWN_E:
          remove_sco(p_scb, FALSE);
          if (p_scb == c.p_curr_scb) c.p_curr_scb = nullptr;
          // The machine stays in listen as long as another block is open.
          if (!other_open(p_scb)) c.state = BTA_AG_SCO_SHUTDOWN_ST;
          break;
        case BTA_AG_SCO_CONN_CLOSE_E:
          create_sco(p_scb, FALSE);
          c.state = BTA_AG_SCO_LISTEN_ST;
          break;
        default:
          ignored(event);
      }
      break;
    case BTA_AG_SCO_OPENING_ST:
      switch (event) {
        case BTA_AG_SCO_LISTEN_E:
          listen_other(p_scb);
          break;
        case BTA_AG_SCO_XFER_E:
          // The running set-up is not cancelled. The new block waits in p_xfer_scb until that link
          // has either come up and been released, or failed.
          c.p_xfer_scb = p_scb;
          c.state = BTA_AG_SCO_CLOSE_XFER_ST;
          break;
        case BTA_AG_SCO_CLOSE_E:
          // Nothing is released yet: the link is removed once CONN_OPEN reports it up.
          c.state = BTA_AG_SCO_OPEN_CL_ST;
          break;
        case BTA_AG_SCO_SHUTDOWN_E:
          if (p_scb != c.p_curr_scb)
            remove_sco(p_scb, FALSE);
          else
            c.state = p_scb->sco_idx == BTM_INVALID_SCO_INDEX ? BTA_AG_SCO_SHUTDOWN_ST : BTA_AG_SCO_SHUTTING_ST;
          break;
        case BTA_AG_SCO_CONN_OPEN_E:
          c.state = BTA_AG_SCO_OPEN_ST;
          break;
        case BTA_AG_SCO_CONN_CLOSE_E:
          create_sco(p_scb, FALSE);
          c.state = BTA_AG_SCO_LISTEN_ST;
          break;
        default:
          ignored(event);
      }
      break;
    case BTA_AG_SCO_OPEN_CL_ST:
      switch (event) {
        case BTA_AG_SCO_OPEN_E:
          // The set-up is still running, so opening again just withdraws the pending close.
          c.state = BTA_AG_SCO_OPENING_ST;
          break;
        case BTA_AG_SCO_XFER_E:
          c.p_xfer_scb = p_scb;
          c.state = BTA_AG_SCO_CLOSE_XFER_ST;
          break;
        case BTA_AG_SCO_SHUTDOWN_E:
          if (p_scb == c.p_curr_scb)
            c.state = BTA_AG_SCO_SHUTTING_ST;
          else
            remove_sco(p_scb, FALSE);
          break;
        case BTA_AG_SCO_CONN_OPEN_E:
          remove_sco(p_scb, TRUE);
          c.state = BTA_AG_SCO_CLOSING_ST;
          break;
        case BTA_AG_SCO_CONN_CLOSE_E:
          c.state = BTA_AG_SCO_LISTEN_ST;
          break;
        default:
          ignored(event);
      }
      break;
    case BTA_AG_SCO_OPEN_XFER_ST:
      switch (event) {
        case BTA_AG_SCO_CLOSE_E:
          remove_sco(p_scb, TRUE);
          c.state = BTA_AG_SCO_CLOSING_ST;
          break;
        case BTA_AG_SCO_SHUTDOWN_E:
          remove_sco(p_scb, FALSE);
          c.state = BTA_AG_SCO_SHUTTING_ST;
          break;
        case BTA_AG_SCO_CONN_CLOSE_E:
          // The old block listens again, then the peer request saved by bta_ag_esco_connreq_cback
          // is answered. conn_rsp must run while the state is still OPEN_XFER, which is one of the
          // states it accepts in.
          create_sco(p_scb, FALSE);
          if (c.p_xfer_scb) {
            conn_rsp(c.p_xfer_scb, &c.conn_data);
            c.state = BTA_AG_SCO_OPENING_ST;
            c.cur_idx = c.p_xfer_scb->sco_idx;
            c.p_curr_scb = c.p_xfer_scb;
            c.p_xfer_scb = nullptr;
          } else {
            c.state = BTA_AG_SCO_LISTEN_ST;
          }
          break;
        default:
          ignored(event);
      }
      break;
    case BTA_AG_SCO_OPEN_ST:
      switch (event) {
        case BTA_AG_SCO_LISTEN_E:
          listen_other(p_scb);
          break;
        case BTA_AG_SCO_XFER_E:
          // The current link is released first; the requesting block's link is created when
          // CONN_CLOSE arrives.
          remove_sco(c.p_curr_scb, TRUE);
          c.p_xfer_scb = p_scb;
          c.state = BTA_AG_SCO_CLOSE_XFER_ST;
          break;
        case BTA_AG_SCO_CLOSE_E:
          // A close from a block that does not own the active link starts no release and leaves
          // the state open.
          if (remove_sco(p_scb, TRUE)) c.state = BTA_AG_SCO_CLOSING_ST;
          break;
        case BTA_AG_SCO_SHUTDOWN_E:
          remove_sco(p_scb, FALSE);
          if (p_scb == c.p_curr_scb) c.state = BTA_AG_SCO_SHUTTING_ST;
          break;
        case BTA_AG_SCO_CONN_CLOSE_E:
          create_sco(p_scb, FALSE);
          c.state = BTA_AG_SCO_LISTEN_ST;
          break;
        default:
          ignored(event);
      }
      break;
    case BTA_AG_SCO_CLOSING_ST:
      switch (event) {
        case BTA_AG_SCO_LISTEN_E:
          listen_other(p_scb);
          break;
        case BTA_AG_SCO_OPEN_E:
          // A new link cannot start until the old one is gone, so the wish is kept in the state
          // and carried out on CONN_CLOSE.
          c.state = BTA_AG_SCO_CLOSE_OP_ST;
          break;
        case BTA_AG_SCO_XFER_E:
          c.p_xfer_scb = p_scb;
          c.state = BTA_AG_SCO_CLOSE_XFER_ST;
          break;
        case BTA_AG_SCO_SHUTDOWN_E:
          if (p_scb == c.p_curr_scb)
            c.state = BTA_AG_SCO_SHUTTING_ST;
          else
            remove_sco(p_scb, FALSE);
          break;
        case BTA_AG_SCO_CONN_CLOSE_E:
          create_sco(p_scb, FALSE);
          c.state = BTA_AG_SCO_LISTEN_ST;
          break;
        default:
          ignored(event);
      }
      break;
    case BTA_AG_SCO_CLOSE_OP_ST:
      switch (event) {
        case BTA_AG_SCO_LISTEN_E:
          listen_other(p_scb);
          break;
        case BTA_AG_SCO_CLOSE_E:
          c.state = BTA_AG_SCO_CLOSING_ST;
          break;
        case BTA_AG_SCO_SHUTDOWN_E:
          c.state = BTA_AG_SCO_SHUTTING_ST;
          break;
        case BTA_AG_SCO_CONN_CLOSE_E:
          create_sco(p_scb, TRUE);
          c.state = BTA_AG_SCO_OPENING_ST;
          break;
        default:
          ignored(event);
      }
      break;
    case BTA_AG_SCO_CLOSE_XFER_ST:
      switch (event) {
        case BTA_AG_SCO_CLOSE_E:
          c.p_xfer_scb = nullptr;
          c.state = BTA_AG_SCO_CLOSING_ST;
          break;
        case BTA_AG_SCO_SHUTDOWN_E:
          c.p_xfer_scb = nullptr;
          c.state = BTA_AG_SCO_SHUTTING_ST;
          break;
        case BTA_AG_SCO_CONN_OPEN_E:
          // The set-up that was running when the transfer was asked for has finished; its link is
          // released at once and CONN_CLOSE continues the transfer.
          remove_sco(p_scb, TRUE);
          break;
        case BTA_AG_SCO_CONN_CLOSE_E:
          // The old block goes back to listening, the new one gives up its listening index and
          // originates. create_sco makes the new block current, so the later callbacks find it.
          create_sco(p_scb, FALSE);
          if (c.p_xfer_scb) {
            tBTA_AG_SCB* x = c.p_xfer_scb;
            remove_sco(x, FALSE);
            create_sco(x, TRUE);
          }
          c.state = BTA_AG_SCO_OPENING_ST;
          c.p_xfer_scb = nullptr;
          break;
        default:
          ignored(event);
      }
      break;
    case BTA_AG_SCO_SHUTTING_ST:
      switch (event) {
        case BTA_AG_SCO_LISTEN_E:
          listen_other(p_scb);
          break;
        case BTA_AG_SCO_CONN_OPEN_E:
          remove_sco(p_scb, TRUE);
          break;
        // A second shutdown request ends the wait just as the close itself does.
        case BTA_AG_SCO_SHUTDOWN_E:
        case BTA_AG_SCO_CONN_CLOSE_E:
          c.state = other_open(p_scb) ? BTA_AG_SCO_LISTEN_ST : BTA_AG_SCO_SHUTDOWN_ST;
          // bta_ag_sco_conn_close has already cleared the current block and the index before its
          // event gets here, so this clean-up matters for a repeated shutdown.
          if (p_scb == c.p_curr_scb) {
            p_scb->sco_idx = BTM_INVALID_SCO_INDEX;
            c.p_curr_scb = nullptr;
          }
          break;
        default:
          ignored(event);
      }
      break;
    default:
      break;
  }
}

}  // namespace

void bta_ag_sco_listen(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) { bta_ag_sco_event(p_scb, BTA_AG_SCO_LISTEN_E); }

void bta_ag_sco_open(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  tBTA_AG_SCB* cur = sco().p_curr_scb;
  // A transfer is needed when a different block in use is current. After a normal close p_curr_scb
  // is null, so the other block then gets a plain open.
  bta_ag_sco_event(p_scb, (cur && cur != p_scb && cur->in_use) ? BTA_AG_SCO_XFER_E : BTA_AG_SCO_OPEN_E);
}

void bta_ag_sco_close(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  APPL_TRACE_DEBUG("bta_ag_sco_close: sco_inx = %d", p_scb->sco_idx);
  if (p_scb->sco_idx != BTM_INVALID_SCO_INDEX) bta_ag_sco_event(p_scb, BTA_AG_SCO_CLOSE_E);
}

void bta_ag_sco_shutdown(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) { bta_ag_sco_event(p_scb, BTA_AG_SCO_SHUTDOWN_E); }

void bta_ag_sco_conn_open(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  // The state moves first, so bta_ag_sco_is_open already answers TRUE when the client receives the
  // open report.
  bta_ag_sco_event(p_scb, BTA_AG_SCO_CONN_OPEN_E);
  bta_sys_sco_open(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
  bta_ag_co_audio_state(bta_ag_scb_to_idx(p_scb), p_scb->app_id, BTA_AG_CO_AUD_STATE_ON);
  tBTA_AG data{};
  data.hdr.handle = bta_ag_scb_to_idx(p_scb);
  data.hdr.app_id = p_scb->app_id;
  bta_ag_report(BTA_AG_AUDIO_OPEN_EVT, &data);
  // Left set, this flag would make a later normal close start a new outgoing link instead of being
  // reported.
  p_scb->retry_with_sco_only = FALSE;
}

// Handles both the end of an open link and a set-up that failed. After a failed eSCO attempt it
// originates again with plain SCO, without running the state machine or telling the client;
// otherwise it reports the close.
void bta_ag_sco_conn_close(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  sco().p_curr_scb = nullptr;
  // Must precede create_sco here and in the state machine, which refuses a block that still holds
  // an index.
  p_scb->sco_idx = BTM_INVALID_SCO_INDEX;
  if (p_scb->retry_with_sco_only) {
    create_sco(p_scb, TRUE);
  } else {
    // p_xfer_scb has to be read before the CONN_CLOSE event, which clears it as it carries out the
    // transfer.
    bta_ag_co_audio_state(bta_ag_scb_to_idx(p_scb), p_scb->app_id,
                          sco().p_xfer_scb ? BTA_AG_CO_AUD_STATE_OFF_XFER : BTA_AG_CO_AUD_STATE_OFF);
    bta_ag_sco_event(p_scb, BTA_AG_SCO_CONN_CLOSE_E);
    bta_sys_sco_close(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
    // The link counts as needed while a call or call set-up exists. When a call is being ended,
    // its indicators may still be set because they go out after the audio closes, so post_sco
    // decides instead.
    if ((p_scb->call_ind == 0 && p_scb->callsetup_ind == 0) || p_scb->post_sco == BTA_AG_POST_SCO_CALL_END)
      bta_sys_sco_unuse(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
    tBTA_AG data{};
    data.hdr.handle = bta_ag_scb_to_idx(p_scb);
    data.hdr.app_id = p_scb->app_id;
    bta_ag_report(BTA_AG_AUDIO_CLOSE_EVT, &data);
  }
  p_scb->retry_with_sco_only = FALSE;
}

BOOLEAN bta_ag_sco_is_open(tBTA_AG_SCB* p_scb) {
  // The state is shared, so it says nothing about a given block unless that block is also the
  // current one.
  return sco().state == BTA_AG_SCO_OPEN_ST && sco().p_curr_scb == p_scb;
}

BOOLEAN bta_ag_sco_is_opening(tBTA_AG_SCB* p_scb) {
  return sco().state == BTA_AG_SCO_OPENING_ST && sco().p_curr_scb == p_scb;
}

// Stores a copy, so the caller's structure need not outlive the call. TRUE with a null pointer
// resets to the defaults, like FALSE. The choice is read at the next set-up or accepted request.
void bta_ag_set_esco_param(BOOLEAN set_reset, const tBTM_ESCO_PARAMS* param) {
  if (set_reset && param) {
    sco().param_updated = TRUE;
    sco().params = *param;
    APPL_TRACE_DEBUG("bta_ag_set_esco_param : Setting ESCO parameters");
  } else {
    sco().param_updated = FALSE;
    APPL_TRACE_DEBUG("bta_ag_set_esco_param : Resetting ESCO parameters to default");
  }
}

void bta_ag_sco_conn_cback(UINT16 sco_idx) {
  tBTA_AG_SCB* p_scb = sco().p_curr_scb;
  if (p_scb == nullptr || !p_scb->in_use) {
    p_scb = nullptr;
    const UINT8* addr = BTM_ReadScoBdAddr(sco_idx);
    // The lookup gives a number counted from 1, with 0 for no match, hence h - 1 for the array. A
    // block found this way must also have its service-level connection.
    if (UINT16 h = addr ? bta_ag_idx_by_bdaddr(addr) : 0) {
      tBTA_AG_SCB* s = &bta_ag_cb.scb[h - 1];
      if (s->svc_conn) p_scb = s;
    }
  }
  if (p_scb) {
    post(p_scb, BTA_AG_SCO_OPEN_EVT);
  } else {
    // No block can own the link, so it is dropped and the machine returns to shutdown.
    sco().state = BTA_AG_SCO_SHUTDOWN_ST;
    sco().p_curr_scb = nullptr;
    BTM_RemoveSco(sco_idx);
  }
}

void bta_ag_sco_disc_cback(UINT16 sco_idx) {
  tBTA_AG_SCB* p_scb = sco().p_curr_scb;
  if (p_scb && p_scb->in_use) {
    // Closing some other link, such as a listening one, must not end the current audio: with the
    // current block on index 0, a callback for index 1 is ignored. An already cleared index is
    // accepted.
    if (p_scb->sco_idx == sco_idx || p_scb->sco_idx == BTM_INVALID_SCO_INDEX) post(p_scb, BTA_AG_SCO_CLOSE_EVT);
    return;
  }
  APPL_TRACE_DEBUG("no scb for ag_sco_disc_cback");
  if (p_scb) {
    // The current block has been freed, so no message is posted for it and the shared state is
    // reset right here.
    p_scb->sco_idx = BTM_INVALID_SCO_INDEX;
    sco().p_curr_scb = nullptr;
    sco().state = BTA_AG_SCO_SHUTDOWN_ST;
  }
}

void bta_ag_esco_connreq_cback(UINT8 event, tBTM_ESCO_EVT_DATA* p_data) {
  if (event == BTM_ESCO_CHG_EVT) {
    APPL_TRACE_EVENT("eSCO change event (inx %d): rtrans %d, rxlen %d, txlen %d, txint %d", p_data->chg_evt.sco_inx,
                     p_data->chg_evt.retrans_window, p_data->chg_evt.rx_pkt_len, p_data->chg_evt.tx_pkt_len,
                     p_data->chg_evt.tx_interval);
    return;
  }
  if (event != BTM_ESCO_CONN_REQ_EVT) return;
  UINT16 sco_inx = p_data->conn_evt.sco_inx;
  const UINT8* addr = BTM_ReadScoBdAddr(sco_inx);
  UINT16 h = addr ? bta_ag_idx_by_bdaddr(addr) : 0;
  tBTA_AG_SCB* p_scb = h ? &bta_ag_cb.scb[h - 1] : nullptr;
  if (p_scb == nullptr || !p_scb->svc_conn) {
    APPL_TRACE_WARNING("no scb for bta_ag_esco_connreq_cback or no resources");
    // Audio is refused until the service-level connection is complete; status 0x0D goes back to
    // the peer.
    BTM_EScoConnRsp(sco_inx, 0x0D, nullptr);
    return;
  }
  // Recorded before any answer, because the transfer path later copies it into cur_idx.
  p_scb->sco_idx = sco_inx;
  tBTA_AG_SCO_CB& c = sco();
  if (c.p_curr_scb && c.p_curr_scb->in_use && p_scb != c.p_curr_scb) {
    APPL_TRACE_EVENT("bta_ag_esco_connreq_cback: Begin XFER");
    c.p_xfer_scb = p_scb;
    // The request is copied because its answer waits until the old link has closed, long after
    // this callback has returned.
    c.conn_data = p_data->conn_evt;
    c.state = BTA_AG_SCO_OPEN_XFER_ST;
    // If no release started, no CONN_CLOSE will come to finish the transfer. The state is set back
    // to listen so that conn_rsp accepts the request immediately.
    if (!remove_sco(c.p_curr_scb, TRUE)) {
      APPL_TRACE_EVENT("bta_ag_esco_connreq_cback: Nothing to remove so accept Conn Request (sco_inx 0x%04x)",
                       sco_inx);
      c.state = BTA_AG_SCO_LISTEN_ST;
      c.p_xfer_scb = nullptr;
      conn_rsp(p_scb, &p_data->conn_evt);
    }
  } else {
    APPL_TRACE_EVENT("bta_ag_esco_connreq_cback: Accept Conn Request (sco_inx 0x%04x)", sco_inx);
    // Answered before the state changes: a request that crosses our own set-up still finds the
    // opening state and is refused with 0x0F.
    conn_rsp(p_scb, &p_data->conn_evt);
    c.state = BTA_AG_SCO_OPENING_ST;
    c.cur_idx = sco_inx;
    c.p_curr_scb = p_scb;
  }
}
