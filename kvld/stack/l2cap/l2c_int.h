// L2CAP's control blocks and the functions its modules share.
#pragma once

#include <array>
#include <mutex>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/l2cap/l2c_api.h"

// ---- trace ----
#define L2CAP_TRACE_LAYER 4
#define L2CAP_TRACE(sev, ...)                                         \
  do {                                                                \
    if (BT_TRACE_ENABLED(l2cb.trace_level, (sev)))                    \
      LogMsg(TRACE_WORD(L2CAP_TRACE_LAYER, 0, (sev)), __VA_ARGS__);   \
  } while (0)
#define L2CAP_TRACE_ERROR(...) L2CAP_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define L2CAP_TRACE_WARNING(...) L2CAP_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define L2CAP_TRACE_API(...) L2CAP_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define L2CAP_TRACE_EVENT(...) L2CAP_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define L2CAP_TRACE_DEBUG(...) L2CAP_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// ---- sizes ----
#define MAX_L2CAP_LINKS 4
#define MAX_L2CAP_CHANNELS 10
#define MAX_L2CAP_CLIENTS 11
// A peer's connection requests are refused once its link holds this many
// channels, or when they would take the last free block: a local connect
// always finds one.
#define L2CAP_MAX_PEER_CCBS_PER_LINK (MAX_L2CAP_CHANNELS - 2)
#define L2CAP_CCBS_KEPT_FOR_LOCAL 1
#define L2CAP_BASE_APPL_CID 0x0040
#define L2CAP_SIGNALLING_CID 0x0001
#define L2CAP_A2MP_CID 0x0003
#define L2CAP_CONNECTIONLESS_CID 0x0002

#define L2CAP_PKT_OVERHEAD 4         // L2CAP header
#define L2CAP_CMD_OVERHEAD 4         // command header
#define HCI_DATA_PREAMBLE_SIZE 4     // ACL header
#define L2CAP_SEND_CMD_OFFSET 0
#define L2CAP_MIN_OFFSET 13          // ACL + L2CAP header + control + SDU length + 1
#define L2CAP_FCR_OVERHEAD 2
#define L2CAP_FCS_LEN 2
#define L2CAP_SDU_LEN_OVERHEAD 2
#define L2CAP_MAX_RX_JOINED 1696     // joined packets stay below this
#define L2CAP_CMD_POOL_ID GKI_POOL_ID_2
#define L2CAP_FCR_SEG_OFFSET 17

#define L2CAP_PKT_START 2
#define L2CAP_PKT_CONTINUE 1
#define L2CAP_PKT_TYPE_SHIFT 12
#define L2CAP_FLUSHABLE_PB 0x2000
#define L2CAP_AMP_PB 0x3000  // every packet on an AMP logical link

// Signalling command codes.
#define L2CAP_CMD_REJECT 0x01
#define L2CAP_CMD_CONN_REQ 0x02
#define L2CAP_CMD_CONN_RSP 0x03
#define L2CAP_CMD_CONFIG_REQ 0x04
#define L2CAP_CMD_CONFIG_RSP 0x05
#define L2CAP_CMD_DISC_REQ 0x06
#define L2CAP_CMD_DISC_RSP 0x07
#define L2CAP_CMD_ECHO_REQ 0x08
#define L2CAP_CMD_ECHO_RSP 0x09
#define L2CAP_CMD_INFO_REQ 0x0A
#define L2CAP_CMD_INFO_RSP 0x0B
#define L2CAP_CMD_AMP_CONN_REQ 0x0C
#define L2CAP_CMD_AMP_CONN_RSP 0x0D
#define L2CAP_CMD_AMP_MOVE_REQ 0x0E
#define L2CAP_CMD_AMP_MOVE_RSP 0x0F
#define L2CAP_CMD_AMP_MOVE_CFM 0x10
#define L2CAP_CMD_AMP_MOVE_CFM_RSP 0x11

#define L2CAP_CMD_REJ_NOT_UNDERSTOOD 0
#define L2CAP_CMD_REJ_MTU_EXCEEDED 1
#define L2CAP_CMD_REJ_INVALID_CID 2

// Configuration options.
#define L2CAP_CFG_TYPE_MTU 0x01
#define L2CAP_CFG_TYPE_FLUSH_TOUT 0x02
#define L2CAP_CFG_TYPE_QOS 0x03
#define L2CAP_CFG_TYPE_FCR 0x04
#define L2CAP_CFG_TYPE_FCS 0x05
#define L2CAP_CFG_TYPE_EXT_FLOW 0x06
#define L2CAP_CFG_OPTION_OVERHEAD 2
#define L2CAP_CFG_MTU_OPTION_LEN 2
#define L2CAP_CFG_FLUSH_OPTION_LEN 2
#define L2CAP_CFG_QOS_OPTION_LEN 22
#define L2CAP_CFG_FCR_OPTION_LEN 9
#define L2CAP_CFG_FCS_OPTION_LEN 1
#define L2CAP_CFG_EXT_FLOW_OPTION_LEN 16
#define L2CAP_CFG_HINT_BIT 0x80

// Information types and our answers.
#define L2CAP_CONNLESS_MTU_INFO_TYPE 1
#define L2CAP_EXTENDED_FEATURES_INFO_TYPE 2
#define L2CAP_FIXED_CHANNELS_INFO_TYPE 3
#define L2CAP_INFO_RESP_RESULT_SUCCESS 0
#define L2CAP_INFO_RESP_RESULT_NOT_SUPPORTED 1
#define L2CAP_EXTFEA_ENH_RETRANS 0x00000008
#define L2CAP_EXTFEA_STREAM_MODE 0x00000010
#define L2CAP_EXTFEA_NO_CRC 0x00000020
#define L2CAP_EXTFEA_FIXED_CHNLS 0x00000080
#define L2CAP_EXTFEA_SUPPORTED_MASK 0x000000B8
#define L2CAP_FIXED_CHNL_ARRAY_SIZE 8
#define L2CAP_FIXED_CHNL_SIG_BIT 0x02

// ERTM control field.
#define L2CAP_FCR_SEQ_MODULO 0x3F
#define L2CAP_FCR_S_FRAME_BIT 0x0001
#define L2CAP_FCR_TX_SEQ_BITS 0x007E
#define L2CAP_FCR_TX_SEQ_BITS_SHIFT 1
#define L2CAP_FCR_P_BIT 0x0010
#define L2CAP_FCR_F_BIT 0x0080
#define L2CAP_FCR_REQ_SEQ_BITS 0x3F00
#define L2CAP_FCR_REQ_SEQ_BITS_SHIFT 8
#define L2CAP_FCR_SAR_BITS 0xC000
#define L2CAP_FCR_SAR_BITS_SHIFT 14
#define L2CAP_FCR_SUP_BITS 0x000C
#define L2CAP_FCR_SUP_SHIFT 2
#define L2CAP_FCR_UNSEG_SDU 0
#define L2CAP_FCR_START_SDU 1
#define L2CAP_FCR_END_SDU 2
#define L2CAP_FCR_CONTINUATION_SDU 3
#define L2CAP_FCR_SUP_RR 0
#define L2CAP_FCR_SUP_REJ 1
#define L2CAP_FCR_SUP_RNR 2
#define L2CAP_FCR_SUP_SREJ 3
#define L2CAP_CFG_FCS_OUR 0x01
#define L2CAP_CFG_FCS_PEER 0x02
#define L2CAP_BYPASS_FCS (L2CAP_CFG_FCS_OUR | L2CAP_CFG_FCS_PEER)
#define L2CAP_DEFAULT_ERM_MPS 1480
#define L2CAP_MPS_OVER_BR_EDR 1679
#define L2CAP_BR_EDR_RTRANS_TOUT 2000
#define L2CAP_BR_EDR_MON_TOUT 12000
#define L2CAP_FCR_ACK_TOUT_TICKS 20
#define L2CAP_FCR_POLL_RESP_TICKS 100
#define L2CAP_FCR_MAX_POOL_UTIL 90
#define L2CAP_FCR_MAX_TX_WIN_SZ 63

// ---- channel events and states ----
enum {
  L2CEVT_LP_CONNECT_CFM = 0,
  L2CEVT_LP_CONNECT_CFM_NEG = 1,
  L2CEVT_LP_CONNECT_IND = 2,
  L2CEVT_LP_DISCONNECT_IND = 3,
  L2CEVT_LP_QOS_CFM = 4,
  L2CEVT_LP_QOS_CFM_NEG = 5,
  L2CEVT_LP_QOS_VIOLATION_IND = 6,
  L2CEVT_SEC_COMP = 7,
  L2CEVT_SEC_COMP_NEG = 8,
  L2CEVT_L2CAP_CONNECT_REQ = 10,
  L2CEVT_L2CAP_CONNECT_RSP = 11,
  L2CEVT_L2CAP_CONNECT_RSP_PND = 12,
  L2CEVT_L2CAP_CONNECT_RSP_NEG = 13,
  L2CEVT_L2CAP_CONFIG_REQ = 14,
  L2CEVT_L2CAP_CONFIG_RSP = 15,
  L2CEVT_L2CAP_CONFIG_RSP_NEG = 16,
  L2CEVT_L2CAP_DISCONNECT_REQ = 17,
  L2CEVT_L2CAP_DISCONNECT_RSP = 18,
  L2CEVT_L2CAP_INFO_RSP = 19,
  L2CEVT_L2CAP_DATA = 20,
  L2CEVT_L2CA_CONNECT_REQ = 21,
  L2CEVT_L2CA_CONNECT_RSP = 22,
  L2CEVT_L2CA_CONNECT_RSP_NEG = 23,
  L2CEVT_L2CA_CONFIG_REQ = 24,
  L2CEVT_L2CA_CONFIG_RSP = 25,
  L2CEVT_L2CA_CONFIG_RSP_NEG = 26,
  L2CEVT_L2CA_DISCONNECT_REQ = 27,
  L2CEVT_L2CA_DISCONNECT_RSP = 28,
  L2CEVT_L2CA_DATA_READ = 29,
  L2CEVT_L2CA_DATA_WRITE = 30,
  L2CEVT_TIMEOUT = 32,
  L2CEVT_SEC_RE_SEND_CMD = 33,
  L2CEVT_AMP_MOVE_REQ = 34,  // p_data: tL2C_AMP_MOVE_REQ
  L2CEVT_AMP_MOVE_RSP = 35,
  L2CEVT_AMP_MOVE_CFM = 36,
  L2CEVT_AMP_MOVE_CFM_RSP = 37,
  L2CEVT_ACK_TIMEOUT = 38,
};

enum {
  CST_CLOSED = 0,
  CST_ORIG_W4_SEC_COMP,
  CST_TERM_W4_SEC_COMP,
  CST_W4_L2CAP_CONNECT_RSP,
  CST_W4_L2CA_CONNECT_RSP,
  CST_CONFIG,
  CST_OPEN,
  CST_W4_L2CAP_DISCONNECT_RSP,
  CST_W4_L2CA_DISCONNECT_RSP,
  CST_AMP_MOVING,
};

enum {
  LST_DISCONNECTED = 0,
  LST_CONNECT_HOLDING,
  LST_CONNECTING_WAIT_SWITCH,
  LST_CONNECTING,
  LST_CONNECTED,
  LST_DISCONNECTING,
};

#define L2CAP_CHNL_CONNECT_TOUT 60
#define L2CAP_CHNL_CONNECT_TOUT_EXT 120
#define L2CAP_CHNL_CFG_TIMEOUT 30
#define L2CAP_CHNL_DISCONNECT_TOUT 10
#define L2CAP_DELAY_CHECK_SM4 2
#define L2CAP_LINK_CONNECT_TOUT 60
// Crossed pages that made two links: the wait for the peer to end one.
#define L2CAP_CROSSING_TOUT 10
#define L2CAP_ECHO_RSP_TOUT 30
#define L2CAP_LINK_FLOW_CONTROL_TOUT 2
#define L2CAP_LINK_DISCONNECT_TOUT 30
#define L2CAP_LINK_STARTUP_TOUT 60
#define L2CAP_WAIT_INFO_RSP_TOUT 3
#define L2CAP_BONDING_TIMEOUT 3
#define L2CAP_LINK_ROLE_SWITCH_TOUT 10
#define L2CAP_PIN_TIMEOUT 120
#define L2CAP_DEFAULT_IDLE_TIMEOUT 4
#define BT_1SEC_TIMEOUT 1

#define CFG_DONE_MASK 0x01  // peer's request accepted
#define IB_CFG_DONE 0x01
#define OB_CFG_DONE 0x02
#define RECONFIG_FLAG 0x04

#define CCB_FLAG_NO_RETRY 0x01
#define CCB_FLAG_SENT_PENDING 0x02

// The connection information that goes with channel events.
struct tL2C_CONN_INFO {
  BD_ADDR bd_addr;
  UINT8 status;
  UINT16 psm;
  UINT16 l2cap_result;
  UINT16 l2cap_status;
  UINT16 remote_cid;
};

struct tL2C_FCRB {
  UINT8 next_tx_seq;
  UINT8 last_rx_ack;
  UINT8 next_seq_expected;
  UINT8 last_ack_sent;
  UINT8 num_tries;
  UINT8 max_held_acks;
  BOOLEAN remote_busy;
  BOOLEAN local_busy;
  BOOLEAN rej_sent;
  BOOLEAN srej_sent;
  BOOLEAN wait_ack;
  BOOLEAN rej_after_srej;
  BOOLEAN send_f_rsp;
  // Our side turned its flow on again while its own poll was out: the
  // peer still takes us as busy until the RR with P=1 sent once the wait
  // ends.
  BOOLEAN rr_owed;
  UINT16 rx_sdu_len;
  BT_HDR* p_rx_sdu;
  tGKI_BUF_QUEUE waiting_for_ack_q;
  tGKI_BUF_QUEUE srej_rcv_hold_q;
  tGKI_BUF_QUEUE retrans_q;
  tGKI_TIMER_ENTRY ack_timer;
  tGKI_TIMER_ENTRY mon_retrans_timer;
};

struct tL2C_RCB {
  BOOLEAN in_use;
  UINT16 psm;
  UINT16 real_psm;
  tL2CAP_APPL_INFO api;
};

struct tL2C_LCB;
struct tL2C_AMP_LLCB;

// A peer's Move Channel Request as passed to its channel.
struct tL2C_AMP_MOVE_REQ {
  UINT8 id;
  UINT8 dest_ctrl_id;
};

struct tL2C_CCB {
  BOOLEAN in_use;
  UINT8 chnl_state;
  tL2C_CCB* p_next_ccb;
  tL2C_CCB* p_prev_ccb;
  tL2C_LCB* p_lcb;
  UINT16 local_cid;
  UINT16 remote_cid;
  tGKI_TIMER_ENTRY timer_entry;
  tL2C_RCB* p_rcb;
  UINT8 config_done;
  UINT8 local_id;
  UINT8 remote_id;
  // The peer's Move Channel Request this side answers: its identifier is
  // kept until the final (not pending) Move Channel Response goes out, so a
  // request crossing that answer cannot change it.
  UINT8 move_rsp_id;
  BOOLEAN move_rsp_owed;
  UINT8 flags;
  tL2CAP_CHNL_CFG our_cfg;
  UINT16 peer_cfg_bits;
  tL2CAP_CHNL_CFG peer_cfg;
  tGKI_BUF_QUEUE xmit_hold_q;
  BOOLEAN cong_sent;
  UINT16 buff_quota;
  UINT8 ccb_priority;
  UINT8 tx_data_rate;
  UINT8 rx_data_rate;
  tL2CAP_ERTM_PARAMS ertm_info;
  tL2C_FCRB fcrb;
  UINT16 tx_mps;
  UINT16 max_rx_mtu;
  UINT8 fcr_cfg_tries;
  BOOLEAN fcr_cfg_rejected_once;
  BOOLEAN out_cfg_fcr_present;
  UINT8 fcs_bits;
  BOOLEAN is_flushable;
  tL2C_AMP_LLCB* p_llcb;  // the AMP logical link carrying the channel; none on BR/EDR
  UINT8 rem_ctrlr_id;
  UINT16 fixed_chnl_idle_tout;
};

struct tL2C_CCB_Q {
  tL2C_CCB* p_first_ccb;
  tL2C_CCB* p_last_ccb;
};

struct tL2C_RR_SERV {
  tL2C_CCB* p_serve_ccb;
  tL2C_CCB* p_first_ccb;
  UINT8 num_ccb;
  UINT8 quota;
};
#define L2CAP_NUM_CHNL_PRIORITY 3

struct tL2C_LCB {
  BOOLEAN in_use;
  UINT8 link_state;
  tGKI_TIMER_ENTRY timer_entry;
  UINT16 handle;
  tL2C_CCB_Q ccb_queue;
  tL2C_CCB* p_pending_ccb;
  tGKI_TIMER_ENTRY info_timer_entry;
  BD_ADDR remote_bd_addr;
  UINT8 link_role;
  UINT8 id;
  tL2CA_ECHO_RSP_CB* p_echo_rsp_cb;
  UINT16 idle_timeout;
  BOOLEAN is_bonding;
  UINT16 link_flush_tout;
  UINT16 link_xmit_quota;
  UINT16 sent_not_acked;
  BOOLEAN partial_segment_being_sent;
  BOOLEAN w4_info_rsp;
  UINT8 info_rx_bits;
  UINT32 peer_ext_fea;
  tGKI_BUF_QUEUE link_xmit_data_q;
  UINT8 peer_chnl_mask[L2CAP_FIXED_CHNL_ARRAY_SIZE];
  BT_HDR* p_rcv_acl;
  UINT8 acl_priority;
  tL2C_AMP_LLCB* p_llcb_list;  // the AMP logical links to this peer
  tL2C_CCB* p_fixed_ccbs[L2CAP_NUM_FIXED_CHNLS];
  tL2C_RR_SERV rr_serv[L2CAP_NUM_CHNL_PRIORITY];
  UINT8 rr_pri;
  // Crossed pages: our page was out when the peer's was accepted, so two
  // Connection Completes are due; the links up that the side with the
  // lesser address holds back until it knows which one stays.
  UINT8 crossing_due;
  UINT8 crossing_held;
  UINT16 crossing_handle[2];
  UINT8 crossing_enc[2];
};

// The local AMP controller's data-block accounting.
struct tL2C_AMP_CTRL {
  UINT8 amp_id;
  UINT8 block_size_valid;
  UINT8 wait_block_size;  // the controller asked for its block size to be read again
  UINT16 max_acl_len;
  UINT16 block_len;
  UINT16 num_blocks;
  UINT16 blocks_unacked;
};

// One AMP logical link and the channels it carries.
struct tL2C_AMP_LLCB {
  BOOLEAN in_use;
  UINT16 ll_handle;
  tL2C_AMP_CTRL* p_amp;
  tL2C_CCB_Q ccb_queue;
  tL2C_LCB* p_lcb;
  tL2C_AMP_LLCB* p_next;
  tL2C_AMP_LLCB* p_prev;
  tGKI_BUF_QUEUE xmit_q;
  UINT16 weight;
  UINT16 block_quota;
  UINT16 blocks_unacked;
  // Its disconnection has completed or was asked of the controller:
  // nothing more is sent on it.
  BOOLEAN gone;
};

#define L2CAP_NUM_AMP_LLCBS 8
#define L2CAP_AMP_CTRL_ID 1

struct tL2C_CB {
  UINT8 trace_level;
  UINT16 ctrl_xmit_window;
  UINT16 round_robin_quota;
  UINT16 round_robin_unacked;
  BOOLEAN check_round_robin;
  BOOLEAN cong_cback_context;
  tL2C_LCB lcb_pool[MAX_L2CAP_LINKS];
  tL2C_CCB ccb_pool[MAX_L2CAP_CHANNELS];
  tL2C_RCB rcb_pool[MAX_L2CAP_CLIENTS];
  tL2C_CCB* p_free_ccb_first;
  tL2C_CCB* p_free_ccb_last;
  UINT8 desire_role;
  BOOLEAN disallow_switch;
  UINT16 num_ctrl_acl_bufs;
  UINT16 idle_timeout;
  tGKI_BUF_QUEUE rcv_hold_q;
  tGKI_TIMER_ENTRY rcv_hold_timer;
  UINT16 num_active_links;
  UINT16 non_flush_pb_flags;
  BOOLEAN amp_registered;
  tL2CAP_AMP_CBACKS amp_cbacks;
  std::array<tL2C_AMP_LLCB, L2CAP_NUM_AMP_LLCBS> amp_llcb_pool;
  tL2C_AMP_CTRL amp_ctrl;
  tL2CAP_FIXED_CHNL_REG fixed_reg[L2CAP_NUM_FIXED_CHNLS];
  UINT16 last_dyn_psm;
};

extern tL2C_CB l2cb;

// The lock of the state the HCI task's fragment joiner shares with the
// stack task (each LCB's in_use, handle, p_rcv_acl, the current link and
// the buffer the HCI task is reading into, which a release hands back to
// it rather than freeing).
std::mutex& l2c_rcv_acl_lock();

// The sender of ACL buffers to the transport; tests and the fuzz target
// put a fake lower layer here.
typedef BOOLEAN(tL2C_LOWER_SEND)(BT_HDR* p_msg, UINT16 event);
extern tL2C_LOWER_SEND* l2c_lower_send;

// ---- l2c_main.cc ----
void l2c_init();
void l2c_rcv_acl_data(BT_HDR* p_msg);
void l2c_process_held_packets(BOOLEAN timed_out);
void l2c_process_timeout(tGKI_TIMER_ENTRY* p_tle);
UINT8 l2c_data_write(UINT16 cid, BT_HDR* p_data, UINT16 flags);
void process_l2cap_cmd(tL2C_LCB* p_lcb, UINT8* p, UINT16 pkt_len);

// ---- l2c_csm.cc ----
void l2c_csm_execute(tL2C_CCB* p_ccb, UINT16 event, void* p_data);
void l2c_enqueue_peer_data(tL2C_CCB* p_ccb, BT_HDR* p_buf);
// Whether the channel's state keeps a user's write (queued or sent) rather
// than dropping it.
BOOLEAN l2c_csm_takes_data_write(const tL2C_CCB* p_ccb);
const char* l2c_csm_get_event_name(UINT16 event);
const char* l2c_csm_get_state_name(UINT8 state);

// ---- l2c_utils.cc: blocks ----
tL2C_LCB* l2cu_allocate_lcb(const BD_ADDR p_bd_addr, BOOLEAN is_bonding);
void l2cu_release_lcb(tL2C_LCB* p_lcb);
tL2C_LCB* l2cu_find_lcb_by_bd_addr(const BD_ADDR p_bd_addr);
tL2C_LCB* l2cu_find_lcb_by_handle(UINT16 handle);
tL2C_LCB* l2cu_find_lcb_by_state(UINT8 state);
tL2C_CCB* l2cu_allocate_ccb(tL2C_LCB* p_lcb, UINT16 cid);
void l2cu_release_ccb(tL2C_CCB* p_ccb);
// Whether a peer's connection request on this link may take a channel block.
BOOLEAN l2cu_link_may_take_peer_ccb(const tL2C_LCB* p_lcb);
tL2C_CCB* l2cu_find_ccb_by_cid(tL2C_LCB* p_lcb, UINT16 local_cid);
tL2C_CCB* l2cu_find_ccb_by_remote_cid(tL2C_LCB* p_lcb, UINT16 remote_cid);
tL2C_RCB* l2cu_allocate_rcb(UINT16 psm);
void l2cu_release_rcb(tL2C_RCB* p_rcb);
tL2C_RCB* l2cu_find_rcb_by_psm(UINT16 psm);
UINT8 l2cu_get_num_hi_priority();
BOOLEAN l2cu_lcb_disconnecting();
UINT8 l2cu_get_conn_role(tL2C_LCB* p_this_lcb);
void l2cu_adj_id(tL2C_LCB* p_lcb, UINT8 adj_mask);
void l2cu_set_non_flushable_pbf(BOOLEAN supported);
BOOLEAN l2cu_initialize_fixed_ccb(tL2C_LCB* p_lcb, UINT16 fixed_cid, const tL2CAP_FCR_SETTINGS* p_fcr);
void l2cu_process_fixed_chnl_resp(tL2C_LCB* p_lcb);
BOOLEAN l2cu_create_conn(tL2C_LCB* p_lcb);
BOOLEAN l2cu_create_conn_after_switch(tL2C_LCB* p_lcb);
void l2cu_no_dynamic_ccbs(tL2C_LCB* p_lcb);
BOOLEAN l2cu_start_post_bond_timer(UINT16 handle);
void l2cu_update_lcb_4_bonding(const BD_ADDR p_bd_addr, BOOLEAN is_bonding);
// The security manager's dedicated bonding link.
BOOLEAN l2cu_allocate_lcb_for_bonding(const BD_ADDR bda);
BOOLEAN l2cu_create_conn_for_bonding(const BD_ADDR bda);
void l2cu_release_lcb_of(const BD_ADDR bda);
void l2cu_device_reset();
BOOLEAN l2cu_set_acl_priority(const BD_ADDR bd_addr, UINT8 priority, BOOLEAN reset_after_rs);
void l2cu_resubmit_pending_sec_req(const BD_ADDR p_bda);
void l2cu_disconnect_chnl(tL2C_CCB* p_ccb);

// ---- l2c_utils.cc: PDU writers ----
BT_HDR* l2cu_build_header(tL2C_LCB* p_lcb, UINT16 len, UINT8 cmd, UINT8 id);
void l2cu_send_peer_cmd_reject(tL2C_LCB* p_lcb, UINT16 reason, UINT8 rem_id, UINT16 p1, UINT16 p2);
void l2cu_send_peer_connect_req(tL2C_CCB* p_ccb);
void l2cu_send_peer_connect_rsp(tL2C_CCB* p_ccb, UINT16 result, UINT16 status);
void l2cu_reject_connection(tL2C_LCB* p_lcb, UINT16 remote_cid, UINT8 rem_id, UINT16 result, UINT8 code);
void l2cu_send_peer_config_req(tL2C_CCB* p_ccb, const tL2CAP_CHNL_CFG* p_cfg);
void l2cu_send_peer_config_rsp(tL2C_CCB* p_ccb, const tL2CAP_CHNL_CFG* p_cfg);
void l2cu_send_peer_config_rej(tL2C_CCB* p_ccb, const UINT8* p_data, UINT16 data_len, UINT16 rej_len);
void l2cu_send_peer_disc_req(tL2C_CCB* p_ccb);
void l2cu_send_peer_disc_rsp(tL2C_LCB* p_lcb, UINT8 remote_id, UINT16 local_cid, UINT16 remote_cid);
void l2cu_send_peer_echo_req(tL2C_LCB* p_lcb, const UINT8* p_data, UINT16 data_len);
void l2cu_send_peer_echo_rsp(tL2C_LCB* p_lcb, UINT8 id, const UINT8* p_data, UINT16 data_len);
void l2cu_send_peer_info_req(tL2C_LCB* p_lcb, UINT16 info_type);
void l2cu_send_peer_info_rsp(tL2C_LCB* p_lcb, UINT8 remote_id, UINT16 info_type);
void l2cu_send_peer_move_req(tL2C_CCB* p_ccb, UINT8 dest_ctrl_id);
void l2cu_send_peer_move_rsp(tL2C_CCB* p_ccb, UINT16 result);
// Answers a peer's Move Channel Request (identifier id) at once with a
// refusal; no answer is owed afterwards, and an owed one keeps its identifier.
void l2cu_refuse_peer_move_req(tL2C_CCB* p_ccb, UINT8 id, UINT16 result);
void l2cu_send_peer_move_cfm(tL2C_CCB* p_ccb, UINT16 result);
void l2cu_send_peer_move_cfm_rsp(tL2C_CCB* p_ccb, UINT8 id);
// Writes the options of a configuration; returns their length.
UINT16 l2cu_write_cfg_options(UINT8* p, UINT16 room, const tL2CAP_CHNL_CFG* p_cfg, BOOLEAN is_rsp,
                              const tL2CAP_CHNL_CFG* p_our_timeouts);
UINT16 l2cu_cfg_options_len(const tL2CAP_CHNL_CFG* p_cfg, BOOLEAN is_rsp);

// Reads the options of a configuration request or response into p_cfg.
// Returns FALSE when the options must be refused (unknown option without
// hint, or a known option whose length is wrong or runs past the end);
// *p_rej_len counts the bytes of unknown options to send back.
BOOLEAN l2cu_parse_cfg_options(const UINT8* p, UINT16 len, tL2CAP_CHNL_CFG* p_cfg, UINT16* p_rej_len,
                               BOOLEAN is_rsp);

// ---- l2c_utils.cc: configuration ----
UINT8 l2cu_process_peer_cfg_req(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg);
void l2cu_process_peer_cfg_rsp(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg);
void l2cu_process_our_cfg_req(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg);
void l2cu_process_our_cfg_rsp(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg);
void l2cu_adjust_out_mps(tL2C_CCB* p_ccb);

// ---- l2c_utils.cc: channel lists and transmit selection ----
void l2cu_enqueue_ccb(tL2C_CCB* p_ccb);
void l2cu_dequeue_ccb(tL2C_CCB* p_ccb);
void l2cu_change_pri_ccb(tL2C_CCB* p_ccb, UINT8 priority);
BT_HDR* l2cu_get_next_buffer_to_send(tL2C_LCB* p_lcb);
void l2cu_set_acl_hci_header(BT_HDR* p_buf, tL2C_CCB* p_ccb);
void l2cu_check_channel_congestion(tL2C_CCB* p_ccb);

// ---- l2c_link.cc ----
BOOLEAN l2c_link_hci_conn_req(const BD_ADDR bd_addr);
void l2c_link_hci_conn_comp(UINT8 status, UINT16 handle, const UINT8* p_bda);
BOOLEAN l2c_link_hci_disc_comp(UINT16 handle, UINT8 reason);
void l2c_link_hci_qos_violation(UINT16 handle);
void l2c_link_role_changed(const UINT8* bd_addr, UINT8 new_role, UINT8 hci_status);
void l2c_link_sec_comp(const BD_ADDR p_bda, void* p_ref_data, UINT8 status);
void l2c_pin_code_request(const BD_ADDR bd_addr);
void l2c_link_timeout(tL2C_LCB* p_lcb);
void l2c_info_timeout(tL2C_LCB* p_lcb);
void l2c_link_processs_num_bufs(UINT16 num_lm_acl_bufs);
void l2c_link_process_num_completed_pkts(UINT8* p);
void l2c_link_adjust_allocation();
void l2c_link_adjust_chnl_allocation();
void l2c_link_check_send_pkts(tL2C_LCB* p_lcb, tL2C_CCB* p_ccb, BT_HDR* p_buf);
// Whether frames wait to go on the link (on its own queue or one of its
// fixed channels) although the controller has room for them: the link's
// power mode holds them back (park, or a mode change under way).
BOOLEAN l2c_link_held_by_power_mode(tL2C_LCB* p_lcb);
void l2c_link_segments_xmitted(BT_HDR* p_msg);
BT_HDR* l2cap_link_chk_pkt_start(BT_HDR* p_cur_buf);
BOOLEAN l2cap_link_chk_pkt_end();
void l2c_link_forget_rcv(tL2C_LCB* p_lcb);  // under the lock, at release

// ---- l2c_fcr.cc ----
UINT16 l2c_fcr_updcrc(UINT16 icrc, const UINT8* icp, UINT16 icnt);
UINT16 l2c_fcr_tx_get_fcs(BT_HDR* p_buf);
UINT16 l2c_fcr_rx_get_fcs(BT_HDR* p_buf);
void l2c_fcr_start_timer(tL2C_CCB* p_ccb);
void l2c_fcr_stop_timer(tL2C_CCB* p_ccb);
void l2c_fcr_cleanup(tL2C_CCB* p_ccb);
void l2c_fcr_proc_pdu(tL2C_CCB* p_ccb, BT_HDR* p_buf);
void l2c_fcr_proc_tout(tL2C_CCB* p_ccb);
void l2c_fcr_proc_ack_tout(tL2C_CCB* p_ccb);
void l2c_fcr_send_S_frame(tL2C_CCB* p_ccb, UINT16 function_code, UINT16 pf_bit);
BT_HDR* l2c_fcr_clone_buf(BT_HDR* p_buf, UINT16 new_offset, UINT16 no_of_bytes, UINT8 pool);
BOOLEAN l2c_fcr_is_flow_controlled(tL2C_CCB* p_ccb);
BT_HDR* l2c_fcr_get_next_xmit_sdu_seg(tL2C_CCB* p_ccb, UINT16 max_packet_length);
UINT8 l2c_fcr_chk_chan_modes(tL2C_CCB* p_ccb);
BOOLEAN l2c_fcr_adj_our_req_options(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg);
void l2c_fcr_adj_monitor_retran_timeout(tL2C_CCB* p_ccb);
void l2c_fcr_adj_our_rsp_options(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg);
BOOLEAN l2c_fcr_renegotiate_chan(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg);
UINT8 l2c_fcr_process_peer_cfg_req(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg);

// ---- the AMP manager's ----
UINT16 AMP_GetMaxPacketSize(const BD_ADDR bd_addr, UINT16 lcid);

// ---- l2c_amp.cc ----
tL2C_AMP_CTRL* l2c_amp_find_ctrl(UINT8 amp_id);
tL2C_AMP_LLCB* l2c_amp_find_llcb(UINT8 amp_id, UINT16 ll_handle);
void l2c_amp_check_send_pkts(tL2C_AMP_LLCB* p_llcb, tL2C_CCB* p_ccb, BT_HDR* p_buf);
void l2c_amp_link_adjust_allocation(UINT8 amp_id);
void l2c_amp_release_llcb(tL2C_AMP_LLCB* p_llcb);
// The number of data blocks an ACL packet of len bytes (its header
// included) takes; 0 when the block length is not known.
UINT16 l2c_amp_blocks_for(UINT16 len, UINT16 block_len);
// Starts sending on a channel's own path: its logical link or its link.
void l2c_chnl_check_send_pkts(tL2C_CCB* p_ccb, BT_HDR* p_buf);
