// AVDTP's signalling channel blocks: the channel state machine, its
// tables and the blocks' allocation and lookups.
#include <cstring>

#include "stack/avdt/avdt_int.h"
#include "stack/btu/btu.h"

namespace {

const char* const avdt_ccb_st_str[] = {"CCB_IDLE_ST", "CCB_OPENING_ST", "CCB_OPEN_ST", "CCB_CLOSING_ST"};
// Indexed by event number. The four transition tables below follow the same order, so a new event
// needs an entry here and a row in each of them at the same position.
const char* const avdt_ccb_evt_str[] = {
    "API_DISCOVER_REQ_EVT", "API_GETCAP_REQ_EVT",  "API_START_REQ_EVT",      "API_SUSPEND_REQ_EVT",
    "API_DISCOVER_RSP_EVT", "API_GETCAP_RSP_EVT",  "API_START_RSP_EVT",      "API_SUSPEND_RSP_EVT",
    "API_CONNECT_REQ_EVT",  "API_DISCONNECT_REQ_EVT", "MSG_DISCOVER_CMD_EVT", "MSG_GETCAP_CMD_EVT",
    "MSG_START_CMD_EVT",    "MSG_SUSPEND_CMD_EVT", "MSG_DISCOVER_RSP_EVT",   "MSG_GETCAP_RSP_EVT",
    "MSG_START_RSP_EVT",    "MSG_SUSPEND_RSP_EVT", "RCVRSP_EVT",             "SENDMSG_EVT",
    "RET_TOUT_EVT",         "RSP_TOUT_EVT",        "IDLE_TOUT_EVT",          "UL_OPEN_EVT",
    "UL_CLOSE_EVT",         "LL_OPEN_EVT",         "LL_CLOSE_EVT",           "LL_CONG_EVT"};
// Compares the number of names with the number of events; it cannot notice two names that have
// changed places.
static_assert(sizeof(avdt_ccb_evt_str) / sizeof(avdt_ccb_evt_str[0]) == AVDT_CCB_NUM_EVENTS);

// Action numbers: positions in avdt_ccb_action; AVDT_CCB_IGNORE is none.
enum : uint8_t {
// Counting starts at 0 and AVDT_CCB_IGNORE comes last, so its value equals the number of real
// actions, 36 here. A new action goes in front of it, and its function at the same position in
// avdt_ccb_action.
AVDT_CCB_CHAN_OPEN,
  AVDT_CCB_CHAN_CLOSE,
  AVDT_CCB_CHK_CLOSE,
  AVDT_CCB_HDL_DISCOVER_CMD,
  AVDT_CCB_HDL_DISCOVER_RSP,
  AVDT_CCB_HDL_GETCAP_CMD,
  AVDT_CCB_HDL_GETCAP_RSP,
  AVDT_CCB_HDL_START_CMD,
  AVDT_CCB_HDL_START_RSP,
  AVDT_CCB_HDL_SUSPEND_CMD,
  AVDT_CCB_HDL_SUSPEND_RSP,
  AVDT_CCB_SND_DISCOVER_CMD,
  AVDT_CCB_SND_DISCOVER_RSP,
  AVDT_CCB_SND_GETCAP_CMD,
  AVDT_CCB_SND_GETCAP_RSP,
  AVDT_CCB_SND_START_CMD,
  AVDT_CCB_SND_START_RSP,
  AVDT_CCB_SND_SUSPEND_CMD,
  AVDT_CCB_SND_SUSPEND_RSP,
  AVDT_CCB_CLEAR_CMDS,
  AVDT_CCB_CMD_FAIL,
  AVDT_CCB_FREE_CMD,
  AVDT_CCB_CONG_STATE,
  AVDT_CCB_RET_CMD,
  AVDT_CCB_SND_CMD,
  AVDT_CCB_SND_MSG,
  AVDT_CCB_SET_RECONN,
  AVDT_CCB_CLR_RECONN,
  AVDT_CCB_CHK_RECONN,
  AVDT_CCB_CHK_TIMER,
  AVDT_CCB_SET_CONN,
  AVDT_CCB_SET_DISCONN,
  AVDT_CCB_DO_DISCONN,
  AVDT_CCB_LL_CLOSED,
  AVDT_CCB_LL_OPENED,
  AVDT_CCB_DEALLOC,
  AVDT_CCB_IGNORE
};

// The transition tables hold one-byte positions into this array instead of function pointers. The
// order must match the enum above entry by entry: position 0 is avdt_ccb_chan_open, position 35
// avdt_ccb_dealloc.
const tAVDT_CCB_ACTION avdt_ccb_action[] = {
    avdt_ccb_chan_open,        avdt_ccb_chan_close,       avdt_ccb_chk_close,       avdt_ccb_hdl_discover_cmd,
    avdt_ccb_hdl_discover_rsp, avdt_ccb_hdl_getcap_cmd,   avdt_ccb_hdl_getcap_rsp,  avdt_ccb_hdl_start_cmd,
    avdt_ccb_hdl_start_rsp,    avdt_ccb_hdl_suspend_cmd,  avdt_ccb_hdl_suspend_rsp, avdt_ccb_snd_discover_cmd,
    avdt_ccb_snd_discover_rsp, avdt_ccb_snd_getcap_cmd,   avdt_ccb_snd_getcap_rsp,  avdt_ccb_snd_start_cmd,
    avdt_ccb_snd_start_rsp,    avdt_ccb_snd_suspend_cmd,  avdt_ccb_snd_suspend_rsp, avdt_ccb_clear_cmds,
    avdt_ccb_cmd_fail,         avdt_ccb_free_cmd,         avdt_ccb_cong_state,      avdt_ccb_ret_cmd,
    avdt_ccb_snd_cmd,          avdt_ccb_snd_msg,          avdt_ccb_set_reconn,      avdt_ccb_clr_reconn,
    avdt_ccb_chk_reconn,       avdt_ccb_chk_timer,        avdt_ccb_set_conn,        avdt_ccb_set_disconn,
    avdt_ccb_do_disconn,       avdt_ccb_ll_closed,        avdt_ccb_ll_opened,       avdt_ccb_dealloc};
// Stops the build when an action is added to only one of the two lists. Entries in the wrong order
// still pass, and the tables would then run the wrong functions.
static_assert(sizeof(avdt_ccb_action) / sizeof(avdt_ccb_action[0]) == AVDT_CCB_IGNORE);

// One row per event: first action, second action, next state.
struct tAVDT_CCB_ROW {
  // act1 runs before act2, and next is already the block's state when either of them runs.
  uint8_t act1, act2, next;
};
// Short name that keeps the rows narrow; N in an action column means nothing is run there.
constexpr uint8_t N = AVDT_CCB_IGNORE;
// With no channel, a DISCOVER, GET CAPABILITIES or connect request does its own part first and
// then starts the channel, moving to CCB_OPENING_ST. LL_OPEN_EVT leads straight to CCB_OPEN_ST,
// which covers a channel that comes up without a request from here. Commands from the peer are
// dropped, while the response events still reach their handlers.
const tAVDT_CCB_ROW avdt_ccb_st_idle[AVDT_CCB_NUM_EVENTS] = {
    {AVDT_CCB_SND_DISCOVER_CMD, AVDT_CCB_CHAN_OPEN, CCB_OPENING_ST},  // API_DISCOVER_REQ_EVT
    {AVDT_CCB_SND_GETCAP_CMD, AVDT_CCB_CHAN_OPEN, CCB_OPENING_ST},  // API_GETCAP_REQ_EVT
    {N, N, CCB_IDLE_ST},  // API_START_REQ_EVT
    {N, N, CCB_IDLE_ST},  // API_SUSPEND_REQ_EVT
    {N, N, CCB_IDLE_ST},  // API_DISCOVER_RSP_EVT
    {N, N, CCB_IDLE_ST},  // API_GETCAP_RSP_EVT
    {N, N, CCB_IDLE_ST},  // API_START_RSP_EVT
    {N, N, CCB_IDLE_ST},  // API_SUSPEND_RSP_EVT
    {AVDT_CCB_SET_CONN, AVDT_CCB_CHAN_OPEN, CCB_OPENING_ST},  // API_CONNECT_REQ_EVT
    {N, N, CCB_IDLE_ST},  // API_DISCONNECT_REQ_EVT
    {N, N, CCB_IDLE_ST},  // MSG_DISCOVER_CMD_EVT
    {N, N, CCB_IDLE_ST},  // MSG_GETCAP_CMD_EVT
    {N, N, CCB_IDLE_ST},  // MSG_START_CMD_EVT
    {N, N, CCB_IDLE_ST},  // MSG_SUSPEND_CMD_EVT
    {AVDT_CCB_HDL_DISCOVER_RSP, N, CCB_IDLE_ST},  // MSG_DISCOVER_RSP_EVT
    {AVDT_CCB_HDL_GETCAP_RSP, N, CCB_IDLE_ST},  // MSG_GETCAP_RSP_EVT
    {AVDT_CCB_HDL_START_RSP, N, CCB_IDLE_ST},  // MSG_START_RSP_EVT
    {AVDT_CCB_HDL_SUSPEND_RSP, N, CCB_IDLE_ST},  // MSG_SUSPEND_RSP_EVT
    {N, N, CCB_IDLE_ST},  // RCVRSP_EVT
    {N, N, CCB_IDLE_ST},  // SENDMSG_EVT
    {N, N, CCB_IDLE_ST},  // RET_TOUT_EVT
    {N, N, CCB_IDLE_ST},  // RSP_TOUT_EVT
    {N, N, CCB_IDLE_ST},  // IDLE_TOUT_EVT
    {AVDT_CCB_CHAN_OPEN, N, CCB_OPENING_ST},  // UL_OPEN_EVT
    {N, N, CCB_IDLE_ST},  // UL_CLOSE_EVT
    {AVDT_CCB_LL_OPENED, N, CCB_OPEN_ST},  // LL_OPEN_EVT
    {AVDT_CCB_LL_CLOSED, N, CCB_IDLE_ST},  // LL_CLOSE_EVT
    {N, N, CCB_IDLE_ST},  // LL_CONG_EVT
};
// Requests made here run no AVDT_CCB_SND_CMD, so their commands wait for LL_OPEN_EVT, whose row
// runs it and then AVDT_CCB_LL_OPENED. A further UL_OPEN_EVT needs no action because the channel
// is already on its way up.
const tAVDT_CCB_ROW avdt_ccb_st_opening[AVDT_CCB_NUM_EVENTS] = {
    {AVDT_CCB_SND_DISCOVER_CMD, N, CCB_OPENING_ST},  // API_DISCOVER_REQ_EVT
    {AVDT_CCB_SND_GETCAP_CMD, N, CCB_OPENING_ST},  // API_GETCAP_REQ_EVT
    {N, N, CCB_OPENING_ST},  // API_START_REQ_EVT
    {N, N, CCB_OPENING_ST},  // API_SUSPEND_REQ_EVT
    {N, N, CCB_OPENING_ST},  // API_DISCOVER_RSP_EVT
    {N, N, CCB_OPENING_ST},  // API_GETCAP_RSP_EVT
    {N, N, CCB_OPENING_ST},  // API_START_RSP_EVT
    {N, N, CCB_OPENING_ST},  // API_SUSPEND_RSP_EVT
    {AVDT_CCB_SET_CONN, N, CCB_OPENING_ST},  // API_CONNECT_REQ_EVT
    {AVDT_CCB_SET_DISCONN, AVDT_CCB_DO_DISCONN, CCB_CLOSING_ST},  // API_DISCONNECT_REQ_EVT
    {N, N, CCB_OPENING_ST},  // MSG_DISCOVER_CMD_EVT
    {N, N, CCB_OPENING_ST},  // MSG_GETCAP_CMD_EVT
    {N, N, CCB_OPENING_ST},  // MSG_START_CMD_EVT
    {N, N, CCB_OPENING_ST},  // MSG_SUSPEND_CMD_EVT
    {N, N, CCB_OPENING_ST},  // MSG_DISCOVER_RSP_EVT
    {N, N, CCB_OPENING_ST},  // MSG_GETCAP_RSP_EVT
    {N, N, CCB_OPENING_ST},  // MSG_START_RSP_EVT
    {N, N, CCB_OPENING_ST},  // MSG_SUSPEND_RSP_EVT
    {N, N, CCB_OPENING_ST},  // RCVRSP_EVT
    {N, N, CCB_OPENING_ST},  // SENDMSG_EVT
    {N, N, CCB_OPENING_ST},  // RET_TOUT_EVT
    {N, N, CCB_OPENING_ST},  // RSP_TOUT_EVT
    {N, N, CCB_OPENING_ST},  // IDLE_TOUT_EVT
    {N, N, CCB_OPENING_ST},  // UL_OPEN_EVT
    {AVDT_CCB_CLEAR_CMDS, AVDT_CCB_CHAN_CLOSE, CCB_CLOSING_ST},  // UL_CLOSE_EVT
    {AVDT_CCB_SND_CMD, AVDT_CCB_LL_OPENED, CCB_OPEN_ST},  // LL_OPEN_EVT
    {AVDT_CCB_LL_CLOSED, N, CCB_IDLE_ST},  // LL_CLOSE_EVT
    {AVDT_CCB_CONG_STATE, N, CCB_OPENING_ST},  // LL_CONG_EVT
};
// Requests and answers are paired with AVDT_CCB_SND_CMD, so each new entry also gives the command
// queue a chance to move. RCVRSP_EVT and RSP_TOUT_EVT first finish the current command and then
// try the next, which keeps one command outstanding at a time. For DISCOVER and GET CAPABILITIES
// answers the close check comes before the handler. On LL_CONG_EVT the congestion state is updated
// before AVDT_CCB_SND_MSG tries to send.
const tAVDT_CCB_ROW avdt_ccb_st_open[AVDT_CCB_NUM_EVENTS] = {
    {AVDT_CCB_SND_DISCOVER_CMD, AVDT_CCB_SND_CMD, CCB_OPEN_ST},  // API_DISCOVER_REQ_EVT
    {AVDT_CCB_SND_GETCAP_CMD, AVDT_CCB_SND_CMD, CCB_OPEN_ST},  // API_GETCAP_REQ_EVT
    {AVDT_CCB_SND_START_CMD, AVDT_CCB_SND_CMD, CCB_OPEN_ST},  // API_START_REQ_EVT
    {AVDT_CCB_SND_SUSPEND_CMD, AVDT_CCB_SND_CMD, CCB_OPEN_ST},  // API_SUSPEND_REQ_EVT
    {AVDT_CCB_SND_DISCOVER_RSP, AVDT_CCB_SND_CMD, CCB_OPEN_ST},  // API_DISCOVER_RSP_EVT
    {AVDT_CCB_SND_GETCAP_RSP, AVDT_CCB_SND_CMD, CCB_OPEN_ST},  // API_GETCAP_RSP_EVT
    {AVDT_CCB_SND_START_RSP, AVDT_CCB_SND_CMD, CCB_OPEN_ST},  // API_START_RSP_EVT
    {AVDT_CCB_SND_SUSPEND_RSP, AVDT_CCB_SND_CMD, CCB_OPEN_ST},  // API_SUSPEND_RSP_EVT
    {AVDT_CCB_SET_CONN, AVDT_CCB_LL_OPENED, CCB_OPEN_ST},  // API_CONNECT_REQ_EVT
    {AVDT_CCB_SET_DISCONN, AVDT_CCB_DO_DISCONN, CCB_CLOSING_ST},  // API_DISCONNECT_REQ_EVT
    {AVDT_CCB_HDL_DISCOVER_CMD, N, CCB_OPEN_ST},  // MSG_DISCOVER_CMD_EVT
    {AVDT_CCB_HDL_GETCAP_CMD, N, CCB_OPEN_ST},  // MSG_GETCAP_CMD_EVT
    {AVDT_CCB_HDL_START_CMD, N, CCB_OPEN_ST},  // MSG_START_CMD_EVT
    {AVDT_CCB_HDL_SUSPEND_CMD, N, CCB_OPEN_ST},  // MSG_SUSPEND_CMD_EVT
    {AVDT_CCB_CHK_CLOSE, AVDT_CCB_HDL_DISCOVER_RSP, CCB_OPEN_ST},  // MSG_DISCOVER_RSP_EVT
    {AVDT_CCB_CHK_CLOSE, AVDT_CCB_HDL_GETCAP_RSP, CCB_OPEN_ST},  // MSG_GETCAP_RSP_EVT
    {AVDT_CCB_HDL_START_RSP, N, CCB_OPEN_ST},  // MSG_START_RSP_EVT
    {AVDT_CCB_HDL_SUSPEND_RSP, N, CCB_OPEN_ST},  // MSG_SUSPEND_RSP_EVT
    {AVDT_CCB_FREE_CMD, AVDT_CCB_SND_CMD, CCB_OPEN_ST},  // RCVRSP_EVT
    {AVDT_CCB_SND_MSG, N, CCB_OPEN_ST},  // SENDMSG_EVT
    {AVDT_CCB_RET_CMD, N, CCB_OPEN_ST},  // RET_TOUT_EVT
    {AVDT_CCB_CMD_FAIL, AVDT_CCB_SND_CMD, CCB_OPEN_ST},  // RSP_TOUT_EVT
    {AVDT_CCB_CLEAR_CMDS, AVDT_CCB_CHAN_CLOSE, CCB_CLOSING_ST},  // IDLE_TOUT_EVT
    {AVDT_CCB_CHK_TIMER, N, CCB_OPEN_ST},  // UL_OPEN_EVT
    {AVDT_CCB_CHK_CLOSE, N, CCB_OPEN_ST},  // UL_CLOSE_EVT
    {N, N, CCB_OPEN_ST},  // LL_OPEN_EVT
    {AVDT_CCB_LL_CLOSED, N, CCB_IDLE_ST},  // LL_CLOSE_EVT
    {AVDT_CCB_CONG_STATE, AVDT_CCB_SND_MSG, CCB_OPEN_ST},  // LL_CONG_EVT
};
// The old channel is still going down, so nothing is sent. New requests and UL_OPEN_EVT set the
// reconnect mark, while a disconnect request or UL_CLOSE_EVT clears it, so the latest of them
// decides. LL_CLOSE_EVT then runs AVDT_CCB_CHK_RECONN with the block already in CCB_IDLE_ST.
const tAVDT_CCB_ROW avdt_ccb_st_closing[AVDT_CCB_NUM_EVENTS] = {
    {AVDT_CCB_SET_RECONN, AVDT_CCB_SND_DISCOVER_CMD, CCB_CLOSING_ST},  // API_DISCOVER_REQ_EVT
    {AVDT_CCB_SET_RECONN, AVDT_CCB_SND_GETCAP_CMD, CCB_CLOSING_ST},  // API_GETCAP_REQ_EVT
    {N, N, CCB_CLOSING_ST},  // API_START_REQ_EVT
    {N, N, CCB_CLOSING_ST},  // API_SUSPEND_REQ_EVT
    {N, N, CCB_CLOSING_ST},  // API_DISCOVER_RSP_EVT
    {N, N, CCB_CLOSING_ST},  // API_GETCAP_RSP_EVT
    {N, N, CCB_CLOSING_ST},  // API_START_RSP_EVT
    {N, N, CCB_CLOSING_ST},  // API_SUSPEND_RSP_EVT
    {AVDT_CCB_SET_RECONN, AVDT_CCB_SET_CONN, CCB_CLOSING_ST},  // API_CONNECT_REQ_EVT
    {AVDT_CCB_CLR_RECONN, AVDT_CCB_SET_DISCONN, CCB_CLOSING_ST},  // API_DISCONNECT_REQ_EVT
    {N, N, CCB_CLOSING_ST},  // MSG_DISCOVER_CMD_EVT
    {N, N, CCB_CLOSING_ST},  // MSG_GETCAP_CMD_EVT
    {N, N, CCB_CLOSING_ST},  // MSG_START_CMD_EVT
    {N, N, CCB_CLOSING_ST},  // MSG_SUSPEND_CMD_EVT
    {AVDT_CCB_HDL_DISCOVER_RSP, N, CCB_CLOSING_ST},  // MSG_DISCOVER_RSP_EVT
    {AVDT_CCB_HDL_GETCAP_RSP, N, CCB_CLOSING_ST},  // MSG_GETCAP_RSP_EVT
    {AVDT_CCB_HDL_START_RSP, N, CCB_CLOSING_ST},  // MSG_START_RSP_EVT
    {AVDT_CCB_HDL_SUSPEND_RSP, N, CCB_CLOSING_ST},  // MSG_SUSPEND_RSP_EVT
    {N, N, CCB_CLOSING_ST},  // RCVRSP_EVT
    {N, N, CCB_CLOSING_ST},  // SENDMSG_EVT
    {N, N, CCB_CLOSING_ST},  // RET_TOUT_EVT
    {N, N, CCB_CLOSING_ST},  // RSP_TOUT_EVT
    {N, N, CCB_CLOSING_ST},  // IDLE_TOUT_EVT
    {AVDT_CCB_SET_RECONN, N, CCB_CLOSING_ST},  // UL_OPEN_EVT
    {AVDT_CCB_CLR_RECONN, N, CCB_CLOSING_ST},  // UL_CLOSE_EVT
    {N, N, CCB_CLOSING_ST},  // LL_OPEN_EVT
    {AVDT_CCB_CHK_RECONN, N, CCB_IDLE_ST},  // LL_CLOSE_EVT
    {N, N, CCB_CLOSING_ST},  // LL_CONG_EVT
};

// Indexed by the state value, in the same order as avdt_ccb_st_str.
const tAVDT_CCB_ROW* const avdt_ccb_st_tbl[] = {avdt_ccb_st_idle, avdt_ccb_st_opening, avdt_ccb_st_open,
                                              avdt_ccb_st_closing};

}  // namespace

// The single instance of the layer's state. Besides the channel blocks it holds the stream blocks,
// the transport channel table and the trace level, so the layer's other sources work on it too.
tAVDT_CB avdt_cb;

// Brings every block, used or not, to its default values with an idle timer entry. The command and
// answer queues are set up later, in avdt_ccb_alloc.
void avdt_ccb_init() {
  for (auto& c : avdt_cb.ccb) {
    // Must come before the block is overwritten: a running entry is linked into the timer list,
    // and wiping it in place would break that list.
    btu_stop_timer(&c.timer_entry);
    c = tAVDT_SIG_BLOCK{};
    GKI_init_timer_list_entry(&c.timer_entry);
  }
}

// Looks up the row for the current state and event, stores the next state, then runs up to two
// actions with the same data. Example: RSP_TOUT_EVT in CCB_OPEN_ST keeps the state,
// AVDT_CCB_CMD_FAIL fails the waiting DISCOVER with the error in the record, and AVDT_CCB_SND_CMD
// sends the queued SET CONFIGURATION.
void avdt_ccb_event(tAVDT_SIG_BLOCK* p_ccb, uint8_t event, tAVDT_CCB_EVT* p_data) {
  // Both values index arrays below, the trace names included, so the check has to come before the
  // trace.
  if (event >= AVDT_CCB_NUM_EVENTS || p_ccb->state >= AVDT_CCB_NUM_STATES) return;
  AVDT_TRACE_EVENT("CCB ccb=%d event=%s state=%s", avdt_ccb_to_idx(p_ccb), avdt_ccb_evt_str[event],
                   avdt_ccb_st_str[p_ccb->state]);
  const tAVDT_CCB_ROW& row = avdt_ccb_st_tbl[p_ccb->state][event];
  // Stored before the actions because an action may raise another event on this block; that nested
  // event must be looked up in the new state. Storing it afterwards would overwrite whatever state
  // the nested event had reached.
  p_ccb->state = row.next;
  // Stands in for a null p_data so that actions can read the record without a check. It lives only
  // until this call returns, so an action must not keep its address.
  tAVDT_CCB_EVT empty;
  if (!p_data) p_data = &empty;
  if (row.act1 != AVDT_CCB_IGNORE) avdt_ccb_action[row.act1](p_ccb, p_data);
  // Still the row chosen on entry: the second action runs even if the first raised an event that
  // moved the block to another state.
  if (row.act2 != AVDT_CCB_IGNORE) avdt_ccb_action[row.act2](p_ccb, p_data);
}

// Finds the block in use for a peer, or returns null when there is none. Free blocks are skipped
// whatever address they contain.
tAVDT_SIG_BLOCK* avdt_ccb_by_bd(const BD_ADDR bd_addr) {
  for (auto& c : avdt_cb.ccb)
    if (c.allocated && std::memcmp(c.peer_addr, bd_addr, BD_ADDR_LEN) == 0) return &c;
  AVDT_TRACE_DEBUG("No ccb for addr %02x-%02x-%02x-%02x-%02x-%02x", bd_addr[0], bd_addr[1], bd_addr[2],
                   bd_addr[3], bd_addr[4], bd_addr[5]);
  return nullptr;
}

// Takes the first free block and makes it ready for the peer. It does not look for a block that
// already has this address, so callers try avdt_ccb_by_bd first; with two such blocks the lookup
// would find only the one at the lower index.
tAVDT_SIG_BLOCK* avdt_ccb_alloc(const BD_ADDR bd_addr) {
  for (auto& c : avdt_cb.ccb) {
    if (c.allocated) continue;
    // Clears what the last user left, and must precede the lines below, whose settings it would
    // otherwise wipe out.
    c = tAVDT_SIG_BLOCK{};
    c.allocated = true;
    std::memcpy(c.peer_addr, bd_addr, BD_ADDR_LEN);
    GKI_init_q(&c.cmd_q);
    GKI_init_q(&c.rsp_q);
    GKI_init_timer_list_entry(&c.timer_entry);
    // Lets the timer's expiry lead back to this block. The address stays valid because blocks live
    // in a fixed place in avdt_cb. It is set after the entry's initialisation, which therefore
    // cannot overwrite it.
    c.timer_entry.param = reinterpret_cast<TIMER_PARAM_TYPE>(&c);
    AVDT_TRACE_DEBUG("avdt_ccb_alloc %d", avdt_ccb_to_idx(&c));
    return &c;
  }
  // Reached when all the blocks are in use; the caller gets null and must handle it.
  AVDT_TRACE_WARNING("Out of ccbs");
  return nullptr;
}

// Returns the buffers the block owns to their pools and marks it free. The unused second parameter
// gives it the signature of a state machine action; direct callers may pass null. Afterwards a
// kept pointer shows a free block, or another peer's once it is allocated again.
void avdt_ccb_dealloc(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT*) {
  AVDT_TRACE_DEBUG("avdt_ccb_dealloc %d", avdt_ccb_to_idx(p_ccb));
  // The timer's param points at this block, so an expiry after this point would act on a free
  // block or on its next user.
  btu_stop_timer(&p_ccb->timer_entry);
  while (!GKI_queue_is_empty(&p_ccb->cmd_q)) GKI_freebuf(GKI_dequeue(&p_ccb->cmd_q));
  while (!GKI_queue_is_empty(&p_ccb->rsp_q)) GKI_freebuf(GKI_dequeue(&p_ccb->rsp_q));
  // The command awaiting its answer and the message being sent have already left the queues, so
  // draining those does not free them.
  if (p_ccb->p_curr_cmd) GKI_freebuf(p_ccb->p_curr_cmd);
  if (p_ccb->p_curr_msg) GKI_freebuf(p_ccb->p_curr_msg);
  *p_ccb = tAVDT_SIG_BLOCK{};
  // Leaves the entry in a state in which avdt_ccb_init can stop it again.
  GKI_init_timer_list_entry(&p_ccb->timer_entry);
}

// Pointer subtraction counts blocks, not bytes: the second block gives 1. The pointer must refer
// to an element of avdt_cb.ccb. avdt_ccb_by_idx is the reverse.
uint8_t avdt_ccb_to_idx(const tAVDT_SIG_BLOCK* p_ccb) { return uint8_t(p_ccb - avdt_cb.ccb.data()); }

// Unlike avdt_ccb_by_bd this returns a block even when it is free, so a caller that needs a live
// channel checks allocated itself.
tAVDT_SIG_BLOCK* avdt_ccb_by_idx(uint8_t idx) {
  // The last valid index is AVDT_NUM_LINKS - 1; anything above gives null instead of an address
  // past the array.
  if (idx >= AVDT_NUM_LINKS) {
    AVDT_TRACE_WARNING("No ccb for idx %d", idx);
    return nullptr;
  }
  return &avdt_cb.ccb[idx];
}
