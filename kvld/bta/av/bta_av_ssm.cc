// The A/V stream state machine: one instance per registered stream.
#include "bta/av/bta_av_int.h"
#include "platform/log/kvl_trace.h"

namespace {
// Action indexes into the stream's action table.
enum : UINT8 {
  // These values index bta_av_a2d_action, so both lists must keep the same order. N has to stay
  // last: it is the number of actions as well as the mark for none.
  DO_DISC, CLEANUP, FREE_SDB, CONFIG_IND, DISCONNECT_REQ, SECURITY_REQ, SECURITY_RSP, SETCONFIG_RSP, ST_RC_TIMER,
  STR_OPENED, SECURITY_IND, SECURITY_CFM, DO_CLOSE, CONNECT_REQ, SDP_FAILED, DISC_RESULTS, DISC_RES_ACP, OPEN_FAILED,
  GETCAP_RESULTS, SETCONFIG_REJ, DISCOVER_REQ, CONN_FAILED, DO_START, STR_STOPPED, RECONFIG, DATA_PATH, START_OK,
  START_FAILED, STR_CLOSED, CLR_CONG, SUSPEND_CFM, RCFG_STR_OK, RCFG_FAILED, RCFG_CONNECT, RCFG_DISCNTD,
  SUSPEND_CONT, RCFG_CFM, RCFG_OPEN, SECURITY_REJ, OPEN_RC, CHK_2ND_START, SAVE_CAPS, SET_USE_RC, CCO_CLOSE,
  SWITCH_ROLE, ROLE_RES, DELAY_CO, OPEN_AT_INC, N  // N: no action
};
// Short names that keep the tables readable. A row left out at the end of a table would still
// compile and be filled with zeros, and zero is DO_DISC, not N, so each table needs its full set
// of rows.
constexpr UINT8 I = BTA_AV_INIT_SST, INC = BTA_AV_INCOMING_SST, OPG = BTA_AV_OPENING_SST, OP = BTA_AV_OPEN_SST,
                RC = BTA_AV_RCFG_SST, CL = BTA_AV_CLOSING_SST;
using Row = std::array<UINT8, 3>;  // first action, second action, next state
using Table = std::array<Row, BTA_AV_NUM_SSM_EVTS>;

// Rows in event order, from API_OPEN (0x1209) to ACP_CONNECT (0x122A).
constexpr Table bta_av_sst_init = {{
    {DO_DISC, N, OPG}, {CLEANUP, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I},
    {N, N, I}, {N, N, I}, {N, N, I}, {FREE_SDB, N, I}, {FREE_SDB, N, I}, {N, N, I}, {N, N, I}, {N, N, I},
    {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {SETCONFIG_REJ, N, I}, {N, N, I},
    {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I}, {N, N, I},
    {N, N, INC},
}};
// The peer is setting up the stream. An API_OPEN runs OPEN_AT_INC without leaving the state, and
// only the STR_OPENED row leads to OP. The row that runs CONFIG_IND here runs SETCONFIG_REJ in the
// init table, which is why bta_av_ssm_execute may change the state before the lookup.
constexpr Table bta_av_sst_incoming = {{
    {OPEN_AT_INC, N, INC}, {CCO_CLOSE, DISCONNECT_REQ, CL}, {N, N, INC}, {N, N, INC}, {N, N, INC},
    {SECURITY_REQ, N, INC}, {SECURITY_RSP, N, INC}, {N, N, INC}, {N, N, INC}, {SETCONFIG_RSP, ST_RC_TIMER, INC},
    {SETCONFIG_RSP, CLEANUP, I}, {FREE_SDB, N, INC}, {FREE_SDB, N, INC}, {DISC_RES_ACP, N, INC}, {N, N, INC},
    {SAVE_CAPS, N, INC}, {N, N, INC}, {STR_OPENED, N, OP}, {N, N, INC}, {N, N, INC}, {N, N, INC},
    {CCO_CLOSE, CLEANUP, I}, {CONFIG_IND, N, INC}, {SECURITY_IND, N, INC}, {SECURITY_CFM, N, INC}, {N, N, INC},
    {N, N, INC}, {N, N, INC}, {N, N, INC}, {N, N, INC}, {CCO_CLOSE, CLEANUP, I}, {N, N, INC}, {DELAY_CO, N, INC},
    {N, N, INC},
}};
// Our own open is under way. The CONFIG_IND row moves to INC, so a peer's configuration turns the
// open into an incoming one. The OPEN_FAILED rows go to CL and not to I, while SDP_FAILED and
// CONN_FAILED go straight to I.
constexpr Table bta_av_sst_opening = {{
    {N, N, OPG}, {DO_CLOSE, N, CL}, {N, N, OPG}, {N, N, OPG}, {N, N, OPG}, {SECURITY_REQ, N, OPG},
    {SECURITY_RSP, N, OPG}, {N, N, OPG}, {N, N, OPG}, {N, N, OPG}, {N, N, OPG}, {CONNECT_REQ, N, OPG},
    {SDP_FAILED, N, I}, {DISC_RESULTS, N, OPG}, {OPEN_FAILED, N, CL}, {GETCAP_RESULTS, N, OPG},
    {OPEN_FAILED, N, CL}, {ST_RC_TIMER, STR_OPENED, OP}, {OPEN_FAILED, N, CL}, {N, N, OPG}, {N, N, OPG},
    {N, N, OPG}, {CONFIG_IND, N, INC}, {SECURITY_IND, N, OPG}, {SECURITY_CFM, N, OPG}, {N, N, OPG}, {N, N, OPG},
    {N, N, OPG}, {SWITCH_ROLE, N, OPG}, {DISCOVER_REQ, N, OPG}, {CONN_FAILED, N, I}, {N, N, OPG},
    {DELAY_CO, N, OPG}, {N, N, OPG},
}};
// A further API_OPEN does nothing here, and a new configuration from the peer is refused through
// SETCONFIG_REJ. The stream leaves this state by DO_CLOSE, by RECONFIG or by one of the two
// STR_CLOSED rows.
constexpr Table bta_av_sst_open = {{
    {N, N, OP}, {DO_CLOSE, N, CL}, {DO_START, N, OP}, {STR_STOPPED, N, OP}, {RECONFIG, N, RC},
    {SECURITY_REQ, N, OP}, {SECURITY_RSP, N, OP}, {SET_USE_RC, OPEN_RC, OP}, {DATA_PATH, N, OP}, {N, N, OP},
    {N, N, OP}, {FREE_SDB, N, OP}, {FREE_SDB, N, OP}, {N, N, OP}, {N, N, OP}, {SAVE_CAPS, N, OP}, {N, N, OP},
    {N, N, OP}, {N, N, OP}, {START_OK, N, OP}, {START_FAILED, N, OP}, {STR_CLOSED, N, I}, {SETCONFIG_REJ, N, OP},
    {SECURITY_IND, N, OP}, {SECURITY_CFM, N, OP}, {CLR_CONG, DATA_PATH, OP}, {SUSPEND_CFM, N, OP}, {N, N, OP},
    {OPEN_RC, CHK_2ND_START, OP}, {N, N, OP}, {STR_CLOSED, N, I}, {ROLE_RES, N, OP}, {DELAY_CO, N, OP},
    {N, N, OP},
}};
// The two rows that run STR_CLOSED in the open table run RCFG_CONNECT and RCFG_DISCNTD here and
// stay in RC, so those events do not end a stream that is being reconfigured. Only RCFG_STR_OK
// returns to OP; RCFG_FAILED stays in RC.
constexpr Table bta_av_sst_rcfg = {{
    {N, N, RC}, {DISCONNECT_REQ, N, CL}, {N, N, RC}, {N, N, RC}, {N, N, RC}, {N, N, RC}, {N, N, RC},
    {N, N, RC}, {N, N, RC}, {N, N, RC}, {N, N, RC}, {FREE_SDB, N, RC}, {FREE_SDB, N, RC}, {DISC_RESULTS, N, RC},
    {STR_CLOSED, N, I}, {GETCAP_RESULTS, N, RC}, {STR_CLOSED, N, I}, {RCFG_STR_OK, N, OP}, {RCFG_FAILED, N, RC},
    {N, N, RC}, {N, N, RC}, {RCFG_CONNECT, N, RC}, {SETCONFIG_REJ, N, RC}, {N, N, RC}, {N, N, RC}, {N, N, RC},
    {SUSPEND_CONT, N, RC}, {RCFG_CFM, N, RC}, {N, N, RC}, {RCFG_OPEN, N, RC}, {RCFG_DISCNTD, N, RC}, {N, N, RC},
    {DELAY_CO, N, RC}, {N, N, RC},
}};
// The row that reports STR_OPENED in the opening table runs DO_CLOSE here, so a stream that opens
// after its close was asked for is closed again. Both ends of a record search run SDP_FAILED and
// go to I, apart from the case that bta_av_ssm_execute takes out beforehand.
constexpr Table bta_av_sst_closing = {{
    {N, N, CL}, {DISCONNECT_REQ, N, CL}, {N, N, CL}, {N, N, CL}, {N, N, CL}, {N, N, CL}, {N, N, CL},
    {N, N, CL}, {N, N, CL}, {N, N, CL}, {N, N, CL}, {SDP_FAILED, N, I}, {SDP_FAILED, N, I}, {N, N, CL},
    {N, N, CL}, {N, N, CL}, {N, N, CL}, {DO_CLOSE, N, CL}, {DISCONNECT_REQ, N, CL}, {N, N, CL}, {N, N, CL},
    {DISCONNECT_REQ, N, CL}, {SETCONFIG_REJ, N, CL}, {SECURITY_REJ, N, CL}, {N, N, CL}, {N, N, CL}, {N, N, CL},
    {N, N, CL}, {N, N, CL}, {N, N, CL}, {STR_CLOSED, N, I}, {N, N, CL}, {N, N, CL}, {N, N, CL},
}};
// Indexed by the stream's state, so each table must sit at the position given by its BTA_AV_*_SST
// value.
constexpr std::array<const Table*, 6> bta_av_sst_tbl = {&bta_av_sst_init,    &bta_av_sst_incoming,
                                                        &bta_av_sst_opening, &bta_av_sst_open,
                                                        &bta_av_sst_rcfg,    &bta_av_sst_closing};
}  // namespace

// Must follow the order of the action enum entry by entry. A swapped pair would compile and run
// the wrong action for every row that names either.
const tBTA_AV_ACT bta_av_a2d_action[] = {
    bta_av_do_disc_a2d,    bta_av_cleanup,        bta_av_free_sdb,      bta_av_config_ind,
    bta_av_disconnect_req, bta_av_security_req,   bta_av_security_rsp,  bta_av_setconfig_rsp,
    bta_av_st_rc_timer,    bta_av_str_opened,     bta_av_security_ind,  bta_av_security_cfm,
    bta_av_do_close,       bta_av_connect_req,    bta_av_sdp_failed,    bta_av_disc_results,
    bta_av_disc_res_as_acp, bta_av_open_failed,   bta_av_getcap_results, bta_av_setconfig_rej,
    bta_av_discover_req,   bta_av_conn_failed,    bta_av_do_start,      bta_av_str_stopped,
    bta_av_reconfig,       bta_av_data_path,      bta_av_start_ok,      bta_av_start_failed,
    bta_av_str_closed,     bta_av_clr_cong,       bta_av_suspend_cfm,   bta_av_rcfg_str_ok,
    bta_av_rcfg_failed,    bta_av_rcfg_connect,   bta_av_rcfg_discntd,  bta_av_suspend_cont,
    bta_av_rcfg_cfm,       bta_av_rcfg_open,      bta_av_security_rej,  bta_av_open_rc,
    bta_av_chk_2nd_start,  bta_av_save_caps,      bta_av_set_use_rc,    bta_av_cco_close,
    bta_av_switch_role,    bta_av_role_res,       bta_av_delay_co,      bta_av_open_at_inc,
};
// Catches a missing or extra entry, but not a wrong order.
static_assert(sizeof(bta_av_a2d_action) / sizeof(bta_av_a2d_action[0]) == N);

// Runs one event on one stream: find the row by state and event, enter the next state, then run up
// to two actions. A null stream, an event outside the machine's range or a state without a table
// is dropped with no change.
void bta_av_ssm_execute(tBTA_AV_SCB* p_scb, UINT16 event, tBTA_AV_DATA* p_data) {
  if (p_scb == nullptr) {
    APPL_TRACE_EVENT("AV channel not registered");
    return;
  }
  if (event < BTA_AV_FIRST_SSM_EVT || event > BTA_AV_LAST_SSM_EVT || p_scb->state >= bta_av_sst_tbl.size()) return;
  // A peer's configuration reaches the endpoint it addressed; a stream
  // that the signalling connection had marked incoming gives way.
  if (event == BTA_AV_STR_CONFIG_IND_EVT && p_scb->state == BTA_AV_INIT_SST) {
    // Only the first other incoming stream gives way, and it returns to INIT without running an
    // action. If there is none, p_scb stays in INIT and its own row applies. Unregistered slots
    // are null and are passed over.
    for (tBTA_AV_SCB* p_other : bta_av_cb.p_scb) {
      if (p_other != nullptr && p_other != p_scb && p_other->state == BTA_AV_INCOMING_SST) {
        p_other->state = BTA_AV_INIT_SST;
        p_scb->state = BTA_AV_INCOMING_SST;
        break;
      }
    }
  }
  // The end of our open's search of the peer's record, on a closing
  // stream that was configured meanwhile (the peer's own set-up took it
  // over and it opened as acceptor), belongs to no open any more: it only
  // frees the database. Taken as the open's failure, it would report a
  // failed open, drop the stream to INIT and lose the close that AVDTP is
  // still to answer.
  if ((event == BTA_AV_SDP_DISC_OK_EVT || event == BTA_AV_SDP_DISC_FAIL_EVT) &&
      p_scb->state == BTA_AV_CLOSING_SST && (p_scb->cur_psc_mask != 0 || (p_scb->role & BTA_AV_ROLE_AD_ACP))) {
    APPL_TRACE_EVENT("AV Sevent=0x%x state=%d: search of an open the peer's set-up took over", event, p_scb->state);
    bta_av_free_sdb(p_scb, p_data);
    return;
  }
  APPL_TRACE_EVENT("AV Sevent=0x%x state=%d", event, p_scb->state);
  const Row& row = (*bta_av_sst_tbl[p_scb->state])[event - BTA_AV_FIRST_SSM_EVT];
  // Set before the actions run, so they see the new state, an event they raise on this stream is
  // looked up in it, and a state that an action sets itself is not overwritten afterwards.
  p_scb->state = row[2];
  if (row[0] != N) {
    // The table comes from the stream, so whatever p_act_tbl points to must be laid out in the
    // enum's order.
    p_scb->p_act_tbl[row[0]](p_scb, p_data);
    // A second action runs only after a first, so a row must not put N before an action. It comes
    // from the row already chosen, even if the first action changed the state, and the first must
    // leave p_scb valid.
    if (row[1] != N) p_scb->p_act_tbl[row[1]](p_scb, p_data);
  }
}

// This query and the two below answer false for a null stream, so callers need no check of their
// own.
BOOLEAN bta_av_is_rcfg_sst(const tBTA_AV_SCB* p_scb) { return p_scb != nullptr && p_scb->state == BTA_AV_RCFG_SST; }
BOOLEAN bta_av_is_scb_opening(const tBTA_AV_SCB* p_scb) {
  return p_scb != nullptr && p_scb->state == BTA_AV_OPENING_SST;
}
BOOLEAN bta_av_is_scb_incoming(const tBTA_AV_SCB* p_scb) {
  return p_scb != nullptr && p_scb->state == BTA_AV_INCOMING_SST;
}
// Forces the state without a table lookup: no action runs, so nothing the stream holds is released
// here.
void bta_av_set_scb_sst_init(tBTA_AV_SCB* p_scb) {
  if (p_scb != nullptr) p_scb->state = BTA_AV_INIT_SST;
}
