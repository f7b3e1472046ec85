// AVDTP's control block: two signalling channel blocks, three stream
// blocks and the adaptation to L2CAP; their state machines, actions and
// helpers. Everything runs in the stack task.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/avdt/avdt_api.h"
#include "stack/l2cap/l2c_api.h"

#define AVDT_TRACE_LAYER 0x20
#define AVDT_TRACE(sev, ...)                                       \
  do {                                                             \
    if (BT_TRACE_ENABLED(avdt_cb.trace_level, (sev)))              \
      LogMsg(TRACE_WORD(AVDT_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
#define AVDT_TRACE_ERROR(...) AVDT_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define AVDT_TRACE_WARNING(...) AVDT_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define AVDT_TRACE_API(...) AVDT_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define AVDT_TRACE_EVENT(...) AVDT_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define AVDT_TRACE_DEBUG(...) AVDT_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

inline constexpr size_t AVDT_NUM_LINKS = 2;
inline constexpr size_t AVDT_NUM_TC_TBL = 6;
inline constexpr size_t AVDT_NUM_RT_TBL = 7;  // TCIDs 0..6
inline constexpr uint16_t AVDT_LCID_FIRST = 0x40;
inline constexpr size_t AVDT_NUM_LCID = 10;  // 0x40..0x49
// Outgoing messages keep their parameters from here on, so the packet
// header and L2CAP's headers fit in front.
inline constexpr uint16_t AVDT_MSG_OFFSET = 21;
// The transport-channel timer, in seconds.
inline constexpr uint32_t AVDT_SCB_TC_DISC_TOUT = 10;
// Maximum transmissions of a command: with 1 no command is sent twice.
inline constexpr uint8_t AVDT_RET_MAX = 1;
inline constexpr uint16_t AVDT_SEC_SERVICE = 37;  // security service of the signalling channel
inline constexpr uint16_t AVDT_SEC_SERVICE_MEDIA = 38;
inline constexpr uint32_t AVDT_MX_PROTO = 7;

// Transport channel types.
inline constexpr uint8_t AVDT_CHAN_SIG = 0;
inline constexpr uint8_t AVDT_CHAN_MEDIA = 1;
inline constexpr uint8_t AVDT_CHAN_REPORT = 2;

// Roles of the adaptation's open requests.
inline constexpr uint8_t AVDT_INT = 0;
inline constexpr uint8_t AVDT_ACP = 1;

// Transport channel states.
inline constexpr uint8_t AVDT_AD_ST_UNUSED = 0;
inline constexpr uint8_t AVDT_AD_ST_ACP = 2;
inline constexpr uint8_t AVDT_AD_ST_CONN = 4;
inline constexpr uint8_t AVDT_AD_ST_CFG = 5;
inline constexpr uint8_t AVDT_AD_ST_OPEN = 6;
inline constexpr uint8_t AVDT_AD_ST_SEC_INT = 7;
inline constexpr uint8_t AVDT_AD_ST_SEC_ACP = 8;

// Configuration flags of a transport channel.
inline constexpr uint8_t AVDT_L2C_CFG_IND_DONE = 0x01;
inline constexpr uint8_t AVDT_L2C_CFG_CFM_DONE = 0x02;
inline constexpr uint8_t AVDT_L2C_CFG_CONN_INT = 0x04;
inline constexpr uint8_t AVDT_L2C_CFG_CONN_ACP = 0x08;

// Roles of a stream.
inline constexpr uint8_t AVDT_CLOSE_ACP = 0;
inline constexpr uint8_t AVDT_CLOSE_INT = 1;
inline constexpr uint8_t AVDT_OPEN_ACP = 2;
inline constexpr uint8_t AVDT_OPEN_INT = 3;

// Channel states.
enum : uint8_t { CCB_IDLE_ST, CCB_OPENING_ST, CCB_OPEN_ST, CCB_CLOSING_ST, AVDT_CCB_NUM_STATES };

// Channel events (traced without the prefix).
enum : uint8_t {
  AVDT_CCB_API_DISCOVER_REQ_EVT,
  AVDT_CCB_API_GETCAP_REQ_EVT,
  AVDT_CCB_API_START_REQ_EVT,
  AVDT_CCB_API_SUSPEND_REQ_EVT,
  AVDT_CCB_API_DISCOVER_RSP_EVT,
  AVDT_CCB_API_GETCAP_RSP_EVT,
  AVDT_CCB_API_START_RSP_EVT,
  AVDT_CCB_API_SUSPEND_RSP_EVT,
  AVDT_CCB_API_CONNECT_REQ_EVT,
  AVDT_CCB_API_DISCONNECT_REQ_EVT,
  AVDT_CCB_MSG_DISCOVER_CMD_EVT,
  AVDT_CCB_MSG_GETCAP_CMD_EVT,
  AVDT_CCB_MSG_START_CMD_EVT,
  AVDT_CCB_MSG_SUSPEND_CMD_EVT,
  AVDT_CCB_MSG_DISCOVER_RSP_EVT,
  AVDT_CCB_MSG_GETCAP_RSP_EVT,
  AVDT_CCB_MSG_START_RSP_EVT,
  AVDT_CCB_MSG_SUSPEND_RSP_EVT,
  AVDT_CCB_RCVRSP_EVT,
  AVDT_CCB_SENDMSG_EVT,
  AVDT_CCB_RET_TOUT_EVT,
  AVDT_CCB_RSP_TOUT_EVT,
  AVDT_CCB_IDLE_TOUT_EVT,
  AVDT_CCB_UL_OPEN_EVT,
  AVDT_CCB_UL_CLOSE_EVT,
  AVDT_CCB_LL_OPEN_EVT,
  AVDT_CCB_LL_CLOSE_EVT,
  AVDT_CCB_LL_CONG_EVT,
  AVDT_CCB_NUM_EVENTS
};

// Stream states.
enum : uint8_t {
  SCB_IDLE_ST,
  SCB_CONF_ST,
  SCB_OPENING_ST,
  SCB_OPEN_ST,
  SCB_STREAM_ST,
  SCB_CLOSING_ST,
  AVDT_SCB_NUM_STATES
};

// Stream events (traced without the prefix).
enum : uint8_t {
  AVDT_SCB_API_REMOVE_EVT,
  AVDT_SCB_API_WRITE_REQ_EVT,
  AVDT_SCB_API_GETCONFIG_REQ_EVT,
  AVDT_SCB_API_DELAY_RPT_REQ,
  AVDT_SCB_API_SETCONFIG_REQ_EVT,
  AVDT_SCB_API_OPEN_REQ_EVT,
  AVDT_SCB_API_CLOSE_REQ_EVT,
  AVDT_SCB_API_RECONFIG_REQ_EVT,
  AVDT_SCB_API_SECURITY_REQ_EVT,
  AVDT_SCB_API_ABORT_REQ_EVT,
  AVDT_SCB_API_GETCONFIG_RSP_EVT,
  AVDT_SCB_API_SETCONFIG_RSP_EVT,
  AVDT_SCB_API_SETCONFIG_REJ_EVT,
  AVDT_SCB_API_OPEN_RSP_EVT,
  AVDT_SCB_API_CLOSE_RSP_EVT,
  AVDT_SCB_API_RECONFIG_RSP_EVT,
  AVDT_SCB_API_SECURITY_RSP_EVT,
  AVDT_SCB_API_ABORT_RSP_EVT,
  AVDT_SCB_MSG_SETCONFIG_CMD_EVT,
  AVDT_SCB_MSG_GETCONFIG_CMD_EVT,
  AVDT_SCB_MSG_OPEN_CMD_EVT,
  AVDT_SCB_MSG_START_CMD_EVT,
  AVDT_SCB_MSG_SUSPEND_CMD_EVT,
  AVDT_SCB_MSG_CLOSE_CMD_EVT,
  AVDT_SCB_MSG_ABORT_CMD_EVT,
  AVDT_SCB_MSG_RECONFIG_CMD_EVT,
  AVDT_SCB_MSG_SECURITY_CMD_EVT,
  AVDT_SCB_MSG_DELAY_RPT_CMD_EVT,
  AVDT_SCB_MSG_DELAY_RPT_RSP_EVT,
  AVDT_SCB_MSG_SETCONFIG_RSP_EVT,
  AVDT_SCB_MSG_GETCONFIG_RSP_EVT,
  AVDT_SCB_MSG_OPEN_RSP_EVT,
  AVDT_SCB_MSG_START_RSP_EVT,
  AVDT_SCB_MSG_SUSPEND_RSP_EVT,
  AVDT_SCB_MSG_CLOSE_RSP_EVT,
  AVDT_SCB_MSG_ABORT_RSP_EVT,
  AVDT_SCB_MSG_RECONFIG_RSP_EVT,
  AVDT_SCB_MSG_SECURITY_RSP_EVT,
  AVDT_SCB_MSG_SETCONFIG_REJ_EVT,
  AVDT_SCB_MSG_OPEN_REJ_EVT,
  AVDT_SCB_MSG_START_REJ_EVT,
  AVDT_SCB_MSG_SUSPEND_REJ_EVT,
  AVDT_SCB_TC_TOUT_EVT,
  AVDT_SCB_TC_OPEN_EVT,
  AVDT_SCB_TC_CLOSE_EVT,
  AVDT_SCB_TC_CONG_EVT,
  AVDT_SCB_TC_DATA_EVT,
  AVDT_SCB_CC_CLOSE_EVT,
  AVDT_SCB_NUM_EVENTS
};

// A value of the signal-to-event tables with this bit set is a channel event.
inline constexpr uint8_t AVDT_CCB_MKR = 0x80;

struct tAVDT_SIG_BLOCK;
struct tAVDT_STREAM_BLOCK;

// Event data of the channel state machine.
struct tAVDT_CCB_EVT {
  tAVDT_SIG_MSG msg;  // received messages, answers, START/SUSPEND lists, time-outs (err_code)
  // API_DISCOVER_REQ_EVT
  tAVDT_SEP_ENTRY* p_sep_info = nullptr;
  uint8_t num_seps = 0;
  // API_GETCAP_REQ_EVT
  tAVDT_STREAM_CFG* p_cfg = nullptr;
  uint8_t getcap_sig = AVDT_SIG_GETCAP;
  // API_DISCOVER_REQ_EVT, API_GETCAP_REQ_EVT, API_CONNECT_REQ_EVT, API_DISCONNECT_REQ_EVT
  tAVDT_EVT_CBACK p_cback = nullptr;
  uint8_t sec_mask = 0;
  // LL_CONG_EVT
  bool llcong = false;
};

// Event data of the stream state machine.
struct tAVDT_SCB_EVT {
  tAVDT_SIG_MSG msg;  // received messages and answers
  tAVDT_STREAM_CFG cfg;  // SET_CONFIGURATION/RECONFIGURE received, or requested
  // API_WRITE_REQ_EVT
  BT_HDR* p_buf = nullptr;
  uint32_t time_stamp = 0;
  uint8_t m_pt = 0;
  tGKI_BUF_QUEUE* p_frag_q = nullptr;  // fragmented write: the first fragments
  const uint8_t* p_data = nullptr;     // fragmented write: the data not yet prepared
  uint32_t data_len = 0;
  // TC_DATA_EVT
  BT_HDR* p_pkt = nullptr;
  // TC_OPEN_EVT, TC_CLOSE_EVT
  uint8_t tc_type = 0;
  uint8_t tc_state = 0;
  uint8_t tcid = 0;
  uint16_t peer_mtu = 0;
  uint16_t lcid = 0;
  // TC_CONG_EVT
  bool llcong = false;
  // API_SETCONFIG_REQ_EVT
  uint8_t ccb_idx = 0;
};

struct tAVDT_SIG_BLOCK {
  BD_ADDR peer_addr{};
  tGKI_TIMER_ENTRY timer_entry{};  // retransmission, response or idle timer
  tGKI_BUF_QUEUE cmd_q{};
  tGKI_BUF_QUEUE rsp_q{};
  tAVDT_EVT_CBACK proc_cback = nullptr;
  tAVDT_EVT_CBACK p_conn_cback = nullptr;
  // The caller's SEP array or capability record for the procedure in progress.
  tAVDT_SEP_ENTRY* p_proc_seps = nullptr;
  tAVDT_STREAM_CFG* p_proc_cfg = nullptr;
  BT_HDR* p_curr_cmd = nullptr;  // copy of the outstanding command
  BT_HDR* p_curr_msg = nullptr;  // the message not yet wholly sent
  tAVDT_ASMBL p_rx_msg;          // the fragmented message being received
  bool allocated = false;
  uint8_t state = CCB_IDLE_ST;
  bool ll_opened = false;
  bool proc_busy = false;
  uint8_t proc_param = 0;  // the SEP array's capacity
  bool cong = false;
  uint8_t label = 0;
  bool reconn = false;
  uint8_t ret_count = 0;
};

struct tAVDT_STREAM_BLOCK {
  tAVDT_STREAM_REG cs;  // the registration
  tAVDT_STREAM_CFG curr_cfg;
  tAVDT_STREAM_CFG req_cfg;
  tGKI_TIMER_ENTRY timer_entry{};  // the transport-channel timer
  BT_HDR* p_pkt = nullptr;         // the media packet waiting to be sent
  tAVDT_SIG_BLOCK* p_ccb = nullptr;
  uint16_t media_seq = 0;
  bool allocated = false;
  bool in_use = false;
  uint8_t role = AVDT_CLOSE_ACP;
  bool remove = false;
  uint8_t state = SCB_IDLE_ST;
  uint8_t peer_seid = 0;
  uint8_t curr_evt = 0;
  bool cong = false;
  uint8_t close_code = 0;
  // Outgoing fragments of a multiplexed stream and incoming reassembly.
  tGKI_BUF_QUEUE frag_q{};
  uint32_t frag_off = 0;
  uint32_t frag_org_len = 0;
  const uint8_t* p_next_frag = nullptr;
  uint32_t frag_time_stamp = 0;
  uint8_t frag_m_pt = 0;
  uint8_t* p_media_buf = nullptr;
  uint32_t media_buf_len = 0;
};

struct tAVDT_RT_ENTRY {
  uint16_t lcid = 0;
  uint8_t scb_hdl = 0;
};

struct tAVDT_TC_ENTRY {
  uint16_t peer_mtu = L2CAP_DEFAULT_MTU;
  uint16_t my_mtu = 0;
  uint16_t my_flush_to = 0;
  uint16_t lcid = 0;
  uint8_t tcid = 0;
  uint8_t ccb_idx = 0;
  uint8_t state = AVDT_AD_ST_UNUSED;
  uint8_t cfg_flags = 0;
  uint8_t id = 0;
};

struct tAVDT_AD {
  std::array<std::array<tAVDT_RT_ENTRY, AVDT_NUM_RT_TBL>, AVDT_NUM_LINKS> rt_tbl{};
  std::array<tAVDT_TC_ENTRY, AVDT_NUM_TC_TBL> tc_tbl{};
  std::array<uint8_t, AVDT_NUM_LCID> lcid_tbl{};
};

struct tAVDT_CB {
  tAVDT_REG_SETTINGS rcb;
  tAVDT_EVT_CBACK p_conn_cback = nullptr;
  std::array<tAVDT_SIG_BLOCK, AVDT_NUM_LINKS> ccb;
  std::array<tAVDT_STREAM_BLOCK, AVDT_NUM_SEPS> scb;
  tAVDT_AD ad;
  uint8_t trace_level = BT_TRACE_LEVEL_WARNING;
  bool registered = false;
};
extern tAVDT_CB avdt_cb;

// ---- channel blocks (avdt_ccb, avdt_ccb_act) ----
void avdt_ccb_init();
void avdt_ccb_event(tAVDT_SIG_BLOCK* p_ccb, uint8_t event, tAVDT_CCB_EVT* p_data);
tAVDT_SIG_BLOCK* avdt_ccb_by_bd(const BD_ADDR bd_addr);
tAVDT_SIG_BLOCK* avdt_ccb_alloc(const BD_ADDR bd_addr);
void avdt_ccb_dealloc(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data);
uint8_t avdt_ccb_to_idx(const tAVDT_SIG_BLOCK* p_ccb);
tAVDT_SIG_BLOCK* avdt_ccb_by_idx(uint8_t idx);

using tAVDT_CCB_ACTION = void (*)(tAVDT_SIG_BLOCK* p_ccb, tAVDT_CCB_EVT* p_data);
void avdt_ccb_chan_open(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_chan_close(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_chk_close(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_hdl_discover_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_hdl_discover_rsp(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_hdl_getcap_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_hdl_getcap_rsp(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_hdl_start_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_hdl_start_rsp(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_hdl_suspend_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_hdl_suspend_rsp(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_snd_discover_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_snd_discover_rsp(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_snd_getcap_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_snd_getcap_rsp(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_snd_start_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_snd_start_rsp(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_snd_suspend_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_snd_suspend_rsp(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_clear_cmds(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_cmd_fail(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_free_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_cong_state(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_ret_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_snd_cmd(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_snd_msg(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_set_reconn(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_clr_reconn(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_chk_reconn(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_chk_timer(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_set_conn(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_set_disconn(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_do_disconn(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_ll_closed(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);
void avdt_ccb_ll_opened(tAVDT_SIG_BLOCK*, tAVDT_CCB_EVT*);

// ---- stream blocks (avdt_scb, avdt_scb_act) ----
void avdt_scb_init();
void avdt_scb_event(tAVDT_STREAM_BLOCK* p_scb, uint8_t event, tAVDT_SCB_EVT* p_data);
tAVDT_STREAM_BLOCK* avdt_scb_alloc(const tAVDT_STREAM_REG* p_cs);
void avdt_scb_dealloc(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data);
uint8_t avdt_scb_to_hdl(const tAVDT_STREAM_BLOCK* p_scb);
tAVDT_STREAM_BLOCK* avdt_scb_by_hdl(uint8_t hdl);
// 0 when every listed stream passes check (0, 3: open; 1, 2: streaming;
// 2 also: SUSPEND supported), else the first failing handle with err_code.
uint8_t avdt_scb_verify(tAVDT_SIG_BLOCK* p_ccb, uint8_t check, const uint8_t* p_seid, uint16_t num_seid,
                        uint8_t* p_err_code);
inline constexpr uint8_t AVDT_VERIFY_OPEN = 0;
inline constexpr uint8_t AVDT_VERIFY_STREAMING = 1;
inline constexpr uint8_t AVDT_VERIFY_SUSPEND = 2;
inline constexpr uint8_t AVDT_VERIFY_START = 3;
void avdt_scb_peer_seid_list(tAVDT_SIG_MSG* p_msg);
// Fragments of a multiplexed write prepared from data, at most max_frags
// buffers; returns the bytes prepared.
uint32_t avdt_scb_queue_frags(tAVDT_STREAM_BLOCK* p_scb, const uint8_t** pp_data, uint32_t* p_data_len,
                              tGKI_BUF_QUEUE* pq, bool first);

using tAVDT_SCB_ACTION = void (*)(tAVDT_STREAM_BLOCK* p_scb, tAVDT_SCB_EVT* p_data);
void avdt_scb_hdl_abort_cmd(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_abort_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_close_cmd(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_close_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_getconfig_cmd(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_getconfig_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_open_cmd(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_open_rej(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_open_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_pkt(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_drop_pkt(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_reconfig_cmd(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_reconfig_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_security_cmd(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_security_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_setconfig_cmd(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_setconfig_rej(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_setconfig_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_start_cmd(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_start_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_suspend_cmd(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_suspend_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_tc_close(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_tc_close_sto(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_tc_open(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_tc_open_sto(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_delay_rpt_req(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_delay_rpt_cmd(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_delay_rpt_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_hdl_write_req(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_abort_req(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_abort_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_close_req(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_stream_close(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_close_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_getconfig_req(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_getconfig_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_open_req(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_open_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_reconfig_req(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_reconfig_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_security_req(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_security_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_setconfig_req(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_setconfig_rej(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_setconfig_rsp(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_snd_tc_close(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_cb_err(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_cong_state(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_rej_state(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_rej_in_use(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_rej_not_in_use(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_set_remove(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_free_pkt(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_clr_pkt(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_chk_snd_pkt(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_tc_timer(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);
void avdt_scb_clr_vars(tAVDT_STREAM_BLOCK*, tAVDT_SCB_EVT*);

// ---- signalling messages (avdt_msg) ----
extern const std::array<uint8_t, AVDT_SIG_MAX> avdt_msg_cmd_2_evt;
extern const std::array<uint8_t, AVDT_SIG_MAX> avdt_msg_rsp_2_evt;
extern const std::array<uint8_t, AVDT_SIG_MAX> avdt_msg_rej_2_evt;
void avdt_msg_send_cmd(tAVDT_SIG_BLOCK* p_ccb, const uint8_t* p_hdls, uint8_t num_hdls, uint8_t sig_id,
                       const tAVDT_SIG_MSG& params);
void avdt_msg_send_rsp(tAVDT_SIG_BLOCK* p_ccb, uint8_t sig_id, const tAVDT_SIG_MSG& params);
void avdt_msg_send_rej(tAVDT_SIG_BLOCK* p_ccb, uint8_t sig_id, const tAVDT_SIG_MSG& params);
void avdt_msg_send_grej(tAVDT_SIG_BLOCK* p_ccb, uint8_t sig_id, const tAVDT_SIG_MSG& params);
// Non-zero when it stopped (congested, or no buffer) with the message in progress.
bool avdt_msg_send(tAVDT_SIG_BLOCK* p_ccb, BT_HDR* p_msg);
void avdt_msg_ind(tAVDT_SIG_BLOCK* p_ccb, BT_HDR* p_buf);
// The local handles a command buffer keeps in front of its parameters.
uint8_t avdt_msg_cmd_hdls(const BT_HDR* p_cmd, uint8_t* p_hdls);
BT_HDR* avdt_msg_copy(const BT_HDR* p_buf);

// ---- adaptation (avdt_ad, avdt_l2c) ----
void avdt_ad_init();
uint8_t avdt_ad_type_to_tcid(uint8_t type, const tAVDT_STREAM_BLOCK* p_scb);
tAVDT_TC_ENTRY* avdt_ad_tc_tbl_by_type(uint8_t type, const tAVDT_SIG_BLOCK* p_ccb,
                                       const tAVDT_STREAM_BLOCK* p_scb);
tAVDT_TC_ENTRY* avdt_ad_tc_tbl_by_lcid(uint16_t lcid);
tAVDT_TC_ENTRY* avdt_ad_tc_tbl_by_st(uint8_t type, const tAVDT_SIG_BLOCK* p_ccb, uint8_t state);
tAVDT_TC_ENTRY* avdt_ad_tc_tbl_alloc(const tAVDT_SIG_BLOCK* p_ccb);
uint8_t avdt_ad_tc_tbl_to_idx(const tAVDT_TC_ENTRY* p_tbl);
void avdt_ad_tc_close_ind(tAVDT_TC_ENTRY* p_tbl, uint16_t reason);
void avdt_ad_tc_open_ind(tAVDT_TC_ENTRY* p_tbl);
void avdt_ad_tc_cong_ind(tAVDT_TC_ENTRY* p_tbl, bool is_congested);
void avdt_ad_tc_data_ind(tAVDT_TC_ENTRY* p_tbl, BT_HDR* p_buf);
uint8_t avdt_ad_write_req(uint8_t type, tAVDT_SIG_BLOCK* p_ccb, tAVDT_STREAM_BLOCK* p_scb, BT_HDR* p_buf);
void avdt_ad_open_req(uint8_t type, tAVDT_SIG_BLOCK* p_ccb, tAVDT_STREAM_BLOCK* p_scb, uint8_t role);
void avdt_ad_close_req(uint8_t type, tAVDT_SIG_BLOCK* p_ccb, tAVDT_STREAM_BLOCK* p_scb);
void avdt_ad_set_lcid(tAVDT_TC_ENTRY* p_tbl, uint16_t lcid);
void avdt_l2c_send_cfg(tAVDT_TC_ENTRY* p_tbl);
extern const tL2CAP_APPL_INFO avdt_l2c_appl;
