// The OBEX engine's control block, its records and the functions its
// parts share: packets and headers, blocks and timers, the two
// transports, the client and server state machines, authentication,
// single response mode and reliable sessions.
#pragma once

#include <initializer_list>

#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/gap/gap_amp_deps.h"
#include "stack/obex/obx_api.h"

// ---- trace ----
#define OBX_TRACE_LAYER 0x0C
#define OBX_TRACE(sev, ...)                                       \
  do {                                                            \
    if (BT_TRACE_ENABLED(obx_cb.trace_level, (sev)))              \
      LogMsg(TRACE_WORD(OBX_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
#define OBX_TRACE_ERROR(...) OBX_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define OBX_TRACE_WARNING(...) OBX_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define OBX_TRACE_API(...) OBX_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define OBX_TRACE_EVENT(...) OBX_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define OBX_TRACE_DEBUG(...) OBX_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// ---- limits ----
#define OBX_NUM_CLIENTS 8
#define OBX_NUM_SERVERS 12
#define OBX_NUM_SR_SESSIONS 26
#define OBX_NUM_PORTS 30
#define OBX_NUM_L2C_CHANNELS 11
#define OBX_L2C_FIRST_LCID 0x40
#define OBX_RX_QUEUE_LIMIT 3
#define OBX_RSP_TIMEOUT_S 60
#define OBX_DISC_TIMEOUT_S 5
#define OBX_SESS_TIMEOUT_S 600
#define OBX_CRITERIA_NOT_SET 0xFFFFFFFFu
#define OBX_L2C_CRITERIA 0x80000005u
#define OBX_RX_BUF_SIZE 8106  // a receive buffer: the largest packet and its front
#define OBX_MAX_AUTH_FAILURES 3
#define OBX_INVALID_CONN_ID 0xFFFFFFFFu
#define OBX_UUID_OBEX 0x0008

// Transport message codes (the RFCOMM transport uses port event bits).
#define OBX_PORT_EVT_CONNECTED 0x200
#define OBX_PORT_EVT_CLOSED 0x8000
#define OBX_PORT_EVENT_MASK 0x30005
#define OBX_L2C_EVT_CONG 0
#define OBX_L2C_EVT_CLOSE 1
#define OBX_L2C_EVT_CONN_IND 2
#define OBX_L2C_EVT_DATA_IND 3
#define OBX_L2C_EVT_RESUME 4
#define OBX_L2C_EVT_MOVE_CH 5

// Scratch bytes at the start of a receive buffer's data area.
#define OBX_RX_SCRATCH_LEN 0
#define OBX_RX_SCRATCH_CODE 2
#define OBX_RX_SCRATCH_EVT 3

// ---- client state machine ----
enum {
  OBX_CS_NULL,
  OBX_CS_NOT_CONNECTED,
  OBX_CS_SESSION_REQ_SENT,
  OBX_CS_CONNECT_REQ_SENT,
  OBX_CS_UNAUTH,
  OBX_CS_CONNECTED,
  OBX_CS_DISCNT_REQ_SENT,
  OBX_CS_OP_UNAUTH,
  OBX_CS_SETPATH_REQ_SENT,
  OBX_CS_ACTION_REQ_SENT,
  OBX_CS_ABORT_REQ_SENT,
  OBX_CS_PUT_REQ_SENT,
  OBX_CS_GET_REQ_SENT,
  OBX_CS_PUT_TRANSACTION,
  OBX_CS_GET_TRANSACTION,
  OBX_CS_PUT_SRM,
  OBX_CS_GET_SRM,
  OBX_CS_PARTIAL_SENT,
  OBX_CS_MAX
};
enum {
  OBX_CONNECT_REQ_CEVT,
  OBX_SESSION_REQ_CEVT,
  OBX_DISCNT_REQ_CEVT,
  OBX_PUT_REQ_CEVT,
  OBX_GET_REQ_CEVT,
  OBX_SETPATH_REQ_CEVT,
  OBX_ACTION_REQ_CEVT,
  OBX_ABORT_REQ_CEVT,
  OBX_OK_CFM_CEVT,
  OBX_CONT_CFM_CEVT,
  OBX_FAIL_CFM_CEVT,
  OBX_PORT_CLOSE_CEVT,
  OBX_TX_EMPTY_CEVT,
  OBX_FCS_SET_CEVT,
  OBX_STATE_CEVT,
  OBX_TIMEOUT_CEVT,
  OBX_MAX_CEVT
};

// ---- server state machine ----
enum {
  OBX_SS_NULL,
  OBX_SS_NOT_CONNECTED,
  OBX_SS_SESS_INDICATED,
  OBX_SS_CONNECT_INDICATED,
  OBX_SS_WAIT_AUTH,
  OBX_SS_AUTH_INDICATED,
  OBX_SS_CONNECTED,
  OBX_SS_DISCNT_INDICATED,
  OBX_SS_SETPATH_INDICATED,
  OBX_SS_ACTION_INDICATED,
  OBX_SS_ABORT_INDICATED,
  OBX_SS_PUT_INDICATED,
  OBX_SS_GET_INDICATED,
  OBX_SS_PUT_TRANSACTION,
  OBX_SS_GET_TRANSACTION,
  OBX_SS_PUT_SRM,
  OBX_SS_GET_SRM,
  OBX_SS_PARTIAL_SENT,
  OBX_SS_WAIT_CLOSE,
  OBX_SS_MAX
};
enum {
  OBX_CONNECT_REQ_SEVT,
  OBX_SESSION_REQ_SEVT,
  OBX_DISCNT_REQ_SEVT,
  OBX_PUT_REQ_SEVT,
  OBX_GET_REQ_SEVT,
  OBX_SETPATH_REQ_SEVT,
  OBX_ACTION_REQ_SEVT,
  OBX_ABORT_REQ_SEVT,
  OBX_CONNECT_CFM_SEVT,
  OBX_SESSION_CFM_SEVT,
  OBX_DISCNT_CFM_SEVT,
  OBX_PUT_CFM_SEVT,
  OBX_GET_CFM_SEVT,
  OBX_SETPATH_CFM_SEVT,
  OBX_ACTION_CFM_SEVT,
  OBX_ABORT_CFM_SEVT,
  OBX_PORT_CLOSE_SEVT,
  OBX_FCS_SET_SEVT,
  OBX_STATE_SEVT,
  OBX_TIMEOUT_SEVT,
  OBX_BAD_REQ_SEVT,
  OBX_TX_EMPTY_SEVT,
  OBX_MAX_SEVT
};
#define OBX_BAD_SM_EVT 0xFF

// Single response mode flags.
#define OBX_SRM_ENGAGE 0x10
#define OBX_SRM_REQING 0x04
#define OBX_SRM_PARAM_AL 0x02
#define OBX_SRM_ABORT 0x08
#define OBX_SRM_NEXT 0x20
#define OBX_SRM_WAIT 0x40
#define OBX_SRM_WAIT_UL 0x80
#define OBX_SRMP_WAIT 0x40
#define OBX_SRMP_SESS_FST 0x01
#define OBX_SRMP_NONF 0x20
#define OBX_SRMP_NONF_EVT 0x80

// The application's callback for a single response mode part (the
// server's Get request or ask for the next part, the client's Put
// response): not running, running, running and another ask made from
// inside it, to be made once it returns.
#define OBX_ASK_IDLE 0
#define OBX_ASK_BUSY 1
#define OBX_ASK_AGAIN 2

// Reliable-session states.
#define OBX_SESS_NONE 0
#define OBX_SESS_ACTIVE 1
#define OBX_SESS_SUSPENDED 2
#define OBX_SESS_TIMEOUT 3
#define OBX_SESS_CREATE 4
#define OBX_SESS_SUSPEND 5
#define OBX_SESS_RESUME 6
#define OBX_SESS_CLOSE 7
#define OBX_SESS_SUSPENDING 8

// Session parameter tags.
#define OBX_TAG_SESS_PARAM_ADDR 0
#define OBX_TAG_SESS_PARAM_NONCE 1
#define OBX_TAG_SESS_PARAM_SESS_ID 2
#define OBX_TAG_SESS_PARAM_NSEQNUM 3
#define OBX_TAG_SESS_PARAM_TOUT 4
#define OBX_TAG_SESS_PARAM_SESS_OP 5
#define OBX_TAG_SESS_PARAM_OBJ_OFF 6
#define OBX_MAX_SESS_PARAM_TRIP 7

// Session information byte offsets.
#define OBX_SESS_INFO_ID_IDX 0
#define OBX_SESS_INFO_NONCE_IDX 16
#define OBX_SESS_INFO_CONN_ID_IDX 20
#define OBX_SESS_INFO_TO_IDX 24
#define OBX_SESS_INFO_MTU_IDX 28
#define OBX_SESS_INFO_ST_IDX 30
#define OBX_SESS_INFO_SRM_IDX 31
#define OBX_CL_STATE_DROP 0x80

struct tOBX_TRANSPORT_CB;
typedef BOOLEAN(tOBX_SEND_FN)(tOBX_TRANSPORT_CB* p_xcb);
typedef int(tOBX_CLOSE_FN)(UINT16 port_handle);

struct tOBX_TRANSPORT_CB {
  tOBX_HANDLE handle;
  UINT16 port_handle;  // RFCOMM port handle, or the L2CAP lcid
  UINT16 tx_mtu;
  UINT16 rx_mtu;
  tGKI_TIMER_ENTRY tle;
  tOBX_CLOSE_FN* p_close_fn;
  tOBX_SEND_FN* p_send_fn;
  BT_HDR* p_txmsg;
  tGKI_BUF_QUEUE rx_q;
  BOOLEAN stopped;
  BT_HDR* p_rxmsg;
  // L2CAP channels.
  UINT8 ch_state;
  UINT8 ch_flags;
  BOOLEAN cong;
  // The peer's L2CAP MTU from its configuration (0 before it, and on
  // RFCOMM): no SDU sent may be longer, whatever OBEX maximum it declares.
  UINT16 l2c_mtu;
  // The peer's OBEX maximum packet length (0 until its Connect or a
  // resume names it on this channel): a reconfiguration of the channel
  // never takes tx_mtu above it.
  UINT16 obex_mtu;
};
#define OBX_CH_IDLE 0
#define OBX_CH_CONN 1
#define OBX_CH_CFG 2
#define OBX_CH_OPEN 3
#define OBX_L2C_CFG_IND_DONE 0x01
#define OBX_L2C_CFG_CFM_DONE 0x02
#define OBX_L2C_SEC_CMPL 0x04
#define OBX_L2C_CONN_RQS_DONE 0x07

typedef UINT8 tOBX_SESS_INFO[OBX_SESS_INFO_SIZE];

struct tOBX_SUSPENDED {
  tGKI_TIMER_ENTRY stle;
  BD_ADDR peer_addr;
  tOBX_SESS_INFO sess_info;
  UINT32 offset;
  UINT8 state;
  UINT8 ssn;
};

// The server's authentication demand; the nonce of the last challenge is
// kept per session.
struct tOBX_SR_AUTH {
  UINT8 auth_option;
  UINT8 realm_len;
  UINT8 realm_charset;
  UINT8 realm[OBX_MAX_REALM_LEN];
};

struct tOBX_SERVER_REG {
  tOBX_SR_CBACK* p_cback;
  tOBX_TARGET target;
  tOBX_SR_AUTH* auth_rec;
  UINT8 sess[OBX_MAX_SR_SESSION];
  tOBX_SUSPENDED* suspend_table;
  UINT32 nonce;
  UINT16 psm;
  UINT8 suspend_max;
  UINT8 scn;
  UINT8 num_sess;
  BOOLEAN l2c_sec_registered;
};

struct tOBX_SERVER_SESS {
  BT_HDR* saved_conn_req;
  BT_HDR* queued_req;
  tOBX_TRANSPORT_CB xport;
  UINT32 conn_id;
  BD_ADDR peer_addr;
  tOBX_SESS_INFO sess_info;
  UINT8 state;
  UINT8 prev_state;
  UINT8 pending_state;
  tOBX_HANDLE handle;
  UINT8 api_evt;
  tOBX_EVT_PARAM param;
  UINT8 srmp;
  UINT8 srm;
  UINT8 sess_st;
  UINT8 ssn;
  tAMP_CRITERIA criteria;
  UINT8 open_op;
  // Authentication: the nonce of the last challenge this session sent and
  // the wrong answers it has had on this connection.
  UINT8 auth_nonce[OBX_NONCE_SIZE];
  BOOLEAN auth_nonce_set;
  UINT8 auth_failures;
  BD_ADDR sess_addr;  // the address that reliable sessions are identified by
  // Single response mode Get: the application's callback for a part, and
  // the parameters of an ask made from inside it.
  UINT8 get_ask;
  tOBX_EVT_PARAM get_ask_param;
};

struct tOBX_CLIENT_BLOCK {
  tOBX_CL_CBACK* p_cback;
  BT_HDR* queued_req;
  BT_HDR* p_saved_req;
  BT_HDR* auth_rec;
  tOBX_TRANSPORT_CB xport;
  UINT32 conn_id;
  UINT32 nonce;
  BD_ADDR peer_addr;
  tOBX_EVT_PARAM param;
  tOBX_SESS_INFO sess_info;
  UINT8 api_evt;
  UINT8 state;
  UINT8 pending_state;
  UINT8 prev_state;
  UINT16 psm;
  UINT8 srm;
  UINT8 srmp;
  UINT8 ssn;
  UINT8 sess_st;
  tAMP_CRITERIA criteria;
  UINT8 rsp_code;
  UINT8 final;
  UINT8 auth_phase;
  UINT8 put_ask;  // single response mode Put: the application's callback for a Continue
};
#define OBX_AUTH_PHASE_NONE 0
#define OBX_AUTH_PHASE_CHALLENGED 1
#define OBX_AUTH_PHASE_BAD_DIGEST 2

struct tOBX_CB {
  tOBX_SERVER_REG server[OBX_NUM_SERVERS];
  UINT32 last_conn_id;
  tOBX_SERVER_SESS sr_sess[OBX_NUM_SR_SESSIONS];
  tOBX_TRANSPORT_CB spare_l2c_xport;
  tOBX_CLIENT_BLOCK client[OBX_NUM_CLIENTS];
  tOBX_TRANSPORT_CB* opening_xport;
  UINT8 client_scan_start;
  tOBX_HANDLE port_map[OBX_NUM_PORTS];
  tOBX_HANDLE l2c_map[OBX_NUM_L2C_CHANNELS];
  UINT32 rsp_timeout_s;
  UINT32 sess_timeout_s;
  UINT8 trace_level;
  UINT8 client_count;
  UINT8 server_count;
  UINT8 sess_count;
  UINT8 rx_queue_limit;
};
extern tOBX_CB obx_cb;

// ---- small helpers ----
inline void obx_free_pkt(BT_HDR* p) {
  if (p) GKI_freebuf(p);
}
inline void obx_clear_param(tOBX_EVT_PARAM* p) { *p = tOBX_EVT_PARAM{}; }
// The 4-byte numbers of session parameters and of the session record,
// at p (4 bytes there).
inline void obx_put_u32(UINT8* p, UINT32 v) { kvl::ByteWriter(p, 4).u32be(v); }
inline UINT32 obx_get_u32(const UINT8* p) { return kvl::ByteReader(p, 4).u32be(); }
inline UINT16 obx_sess_info_mtu(const UINT8* p_sess_info) {
  kvl::ByteReader r(p_sess_info, OBX_SESS_INFO_SIZE);
  r.skip(OBX_SESS_INFO_MTU_IDX);
  return r.u16be();
}

// A state machine's transitions: row[event][state] is the action (0xFF
// none) and the next state (0 unchanged); unused rows ignore the event.
template <size_t kEvents, size_t kStates>
struct tOBX_SM_TABLE {
  struct Row {
    UINT8 action;
    UINT8 next;
    bool used;
  };
  Row row[kEvents][kStates]{};
  void set(UINT8 ev, std::initializer_list<UINT8> states, UINT8 act, UINT8 next) {
    for (UINT8 s : states) row[ev][s] = Row{act, next, true};
  }
  const Row* find(UINT8 ev, UINT8 state) const {
    return ev < kEvents && state < kStates && row[ev][state].used ? &row[ev][state] : nullptr;
  }
};

// ---- packets and headers ----
extern const UINT8 obx_rsp_code[];
extern const UINT8 obx_hdr_start_offset[];
void obx_access_rsp_code(BT_HDR* p_pkt, UINT8* p_rsp_code);
void obx_adjust_packet_len(BT_HDR* p_pkt);
BT_HDR* obx_dup_pkt(BT_HDR* p_pkt);
BT_HDR* obx_build_dummy_rsp(tOBX_SERVER_SESS* p_scb, UINT8 rsp_code);
UINT8 obx_api_evt_to_disp_type(UINT8 api_evt);
UINT8 obx_sm_evt_to_api_evt(UINT8 sm_evt);
// Puts `len` bytes in front of the packet's data (offset moves back),
// adds them to len and takes them from the free space; FALSE when the
// front has no room.
BOOLEAN obx_prepend(BT_HDR* p_pkt, const UINT8* p_data, UINT16 len);
// The bytes of a packet's wire length field, bounded by what it holds.
UINT16 obx_pkt_wire_len(const BT_HDR* p_pkt);
// A packet's length field as it came; 0 when the packet is too short to
// hold one.
UINT16 obx_read_pkt_len(const BT_HDR* p_pkt);

// One header lying wholly inside its packet: where it starts, its id and
// its whole length (id and length field included).
struct tOBX_HDR {
  UINT8* p;
  UINT8 id;
  UINT16 len;
  // The value: behind the length field of a text or byte-string header,
  // behind the id of a 1-byte or 4-byte one.
  UINT8* value_at() const { return p + (id < 0x80 ? 3 : 1); }
  kvl::ByteReader value() const { return kvl::ByteReader(value_at(), size_t(p + len - value_at())); }
};

// Reads a packet's headers in order through one reader over its header
// bytes (all of a packet being built, event 0; those behind the fixed
// fields of a received one, up to its length field). The walk ends at the
// end or at a header that does not lie wholly inside them.
class tOBX_HDR_WALK {
 public:
  explicit tOBX_HDR_WALK(BT_HDR* p_pkt);
  // The next header; false at the end or at one that does not fit.
  bool next(tOBX_HDR* p_hdr);
  // Whether bytes are left, and the id the next header starts with.
  bool more() const { return !stopped_ && r_.ok() && r_.remaining() > 0; }
  UINT8 next_id() const { return more() ? *r_.cur() : 0; }
  // The header bytes behind the last header read.
  size_t left() const { return r_.remaining(); }
  // Whether the walk ended at a header that does not lie wholly inside.
  bool cut_short() const { return stopped_; }

 private:
  UINT8* base_ = nullptr;
  kvl::ByteReader r_;
  bool stopped_ = false;
};
// The largest packet the peer takes, from the len bytes of a Connect
// request or response: OBEX's smallest when the packet is too short to
// say or says 0, at most our largest.
UINT16 obx_read_conn_mtu(const UINT8* p_data, UINT16 len);

// The bytes the engine puts in front of the application's headers: the
// opcode or response code and the packet length (written once the packet
// is whole), then what the exchange calls for, in the order they are
// asked for.
class tOBX_PKT_FRONT {
 public:
  explicit tOBX_PKT_FRONT(UINT8 code) { w_.u8(code).u16be(0); }
  tOBX_PKT_FRONT(const tOBX_PKT_FRONT&) = delete;
  tOBX_PKT_FRONT& operator=(const tOBX_PKT_FRONT&) = delete;
  // Version, flags and the largest packet we take (Connect and its answer).
  tOBX_PKT_FRONT& connect_fields(UINT16 rx_mtu) {
    w_.u8(OBX_VERSION).u8(0).u16be(rx_mtu);
    return *this;
  }
  tOBX_PKT_FRONT& byte(UINT8 v) {
    w_.u8(v);
    return *this;
  }
  tOBX_PKT_FRONT& ssn(UINT8 ssn) {
    w_.u8(OBX_HDR_SESSION_SEQ_NUM).u8(ssn);
    return *this;
  }
  tOBX_PKT_FRONT& conn_id(UINT32 conn_id) {
    w_.u8(OBX_HDR_CONNECTION_ID).u32be(conn_id);
    return *this;
  }
  tOBX_PKT_FRONT& srm_enable() {
    w_.u8(OBX_HDR_SRM).u8(1);
    return *this;
  }
  // The bytes in front of p_pkt's headers (a new smallest packet when there
  // is none), the length written; nullptr, p_pkt freed, when they do not fit.
  BT_HDR* prepend(tOBX_HANDLE handle, BT_HDR* p_pkt) const;

 private:
  UINT8 buf_[16];
  kvl::ByteWriter w_{buf_, sizeof buf_};
};

// ---- blocks, handles, timers ----
tOBX_CLIENT_BLOCK* obx_cl_get_cb(tOBX_HANDLE handle);
tOBX_SERVER_REG* obx_sr_get_cb(tOBX_HANDLE handle);
tOBX_SERVER_SESS* obx_sr_get_scb(tOBX_HANDLE handle);
tOBX_TRANSPORT_CB* obx_port_handle_2cb(UINT16 port_handle);
tOBX_CLIENT_BLOCK* obx_cl_alloc_cb();
void obx_cl_free_cb(tOBX_CLIENT_BLOCK* p_cb);
tOBX_HANDLE obx_sr_alloc_cb(const tOBX_StartParams* p_params);
void obx_sr_free_cb(tOBX_HANDLE handle);
void obx_sr_free_scb(tOBX_SERVER_SESS* p_scb);
UINT32 obx_sr_get_next_conn_id();
void obx_free_buf(tOBX_TRANSPORT_CB* p_xcb);
void obx_flow_control(tOBX_TRANSPORT_CB* p_xcb);
void obx_start_timer(tOBX_TRANSPORT_CB* p_xcb);
void obx_stop_timer(tGKI_TIMER_ENTRY* p_tle);
void obx_cl_timeout(tGKI_TIMER_ENTRY* p_tle);
void obx_sr_timeout(tGKI_TIMER_ENTRY* p_tle);
void obx_sr_sess_timeout(tGKI_TIMER_ENTRY* p_tle);
const char* obx_cl_get_state_name(UINT8 state);
const char* obx_cl_get_event_name(UINT8 event);
const char* obx_sr_get_state_name(UINT8 state);
const char* obx_sr_get_event_name(UINT8 event);
void obxu_dump_hex(const UINT8* p, const char* p_title, UINT16 len);
tOBX_SERVER_REG* obx_sr_reg_of(const tOBX_SERVER_SESS* p_scb);
BOOLEAN obx_is_rfc(const tOBX_TRANSPORT_CB* p_xcb);
// The transmit MTU from the peer's OBEX maximum packet length: on an
// L2CAP channel no more than the peer's L2CAP MTU, so that every packet
// fits both.
void obx_set_tx_mtu(tOBX_TRANSPORT_CB* p_xcb, UINT16 obex_mtu);
// The same from the peer's L2CAP MTU of a (re)configuration: no more than
// the OBEX maximum the peer has declared on the channel, if it has.
void obx_set_l2c_mtu(tOBX_TRANSPORT_CB* p_xcb, UINT16 l2c_mtu);
// Closes the channel under a client or server session, if it has one.
void obx_close_transport(tOBX_TRANSPORT_CB* p_xcb);

// ---- RFCOMM transport ----
tOBX_RESULT obx_open_port(tOBX_TRANSPORT_CB* p_xcb, const BD_ADDR bd_addr, UINT8 scn);
int obx_close_port(UINT16 port_handle);
BOOLEAN obx_rfc_snd_msg(tOBX_TRANSPORT_CB* p_xcb);
void obx_rfc_cback(UINT32 code, UINT16 port_handle);
void obx_rfc_mgmt_cback(UINT32 code, UINT16 port_handle);
typedef UINT8(tOBX_VERIFY_OPCODE)(UINT8 opcode, UINT8* p_scratch);
BT_HDR* obx_read_data(tOBX_TRANSPORT_CB* p_xcb, tOBX_VERIFY_OPCODE* p_verify);
void obx_sr_proc_evt(void* p_evt);
void obx_cl_proc_evt(void* p_evt);
void obx_add_port(tOBX_HANDLE handle);

// ---- L2CAP transport ----
UINT16 obx_register_l2c(tOBX_CLIENT_BLOCK* p_cl_cb, UINT16 psm);
tOBX_RESULT obx_l2c_sr_register(tOBX_SERVER_REG* p_reg);
tOBX_RESULT obx_open_l2c(tOBX_CLIENT_BLOCK* p_cl_cb, const BD_ADDR bd_addr);
// The combined criteria of every OBEX channel to a peer that has its
// criteria set: the highest level, bit 31 only when all have it.
tAMP_CRITERIA obx_get_switch_criteria(const BD_ADDR bd_addr);
int obx_close_l2c(UINT16 lcid);
BOOLEAN obx_l2c_snd_msg(tOBX_TRANSPORT_CB* p_xcb);
void obx_l2c_snd_evt(tOBX_TRANSPORT_CB* p_xcb, UINT32 p1, UINT32 p2, UINT32 p3, UINT32 code);
tOBX_TRANSPORT_CB* obx_lcid_2lcb(UINT16 lcid);
tOBX_CLIENT_BLOCK* obx_lcb_2_clcb(tOBX_TRANSPORT_CB* p_lcb);
tOBX_SERVER_SESS* obx_lcb_2_sr_sess_cb(tOBX_TRANSPORT_CB* p_lcb);
void obx_cl_proc_l2c_evt(void* p_evt);
void obx_sr_proc_l2c_evt(void* p_evt);
extern const tL2CAP_ERTM_PARAMS obx_l2c_etm_opt;
extern const tSDP_UUID_VALUE obx_l2c_uuid;

// ---- client ----
UINT8 obx_verify_response(UINT8 opcode, UINT8* p_scratch);
void obx_cl_proc_pkt(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt);
// The first response queued while the application held the last one, if
// any, taken off the queue and processed.
void obx_cl_proc_first_queued(tOBX_CLIENT_BLOCK* p_cb);
void obx_csm_event(tOBX_CLIENT_BLOCK* p_cb, UINT8 event, BT_HDR* p_pkt);
tOBX_RESULT obx_prepend_req_msg(tOBX_HANDLE handle, UINT8 event, UINT8 req_code, BT_HDR* p_pkt);
void obx_ca_connect_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt);
UINT8 obx_ca_snd_req(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt);
void obx_cl_deliver(tOBX_CLIENT_BLOCK* p_cb, UINT8 event, BT_HDR* p_pkt);
// After the Disconnect response of an active reliable session: sends the
// Close Session command; FALSE when it could not be built.
BOOLEAN obx_ca_close_sess_req(tOBX_CLIENT_BLOCK* p_cb);

// ---- server ----
UINT8 obx_verify_request(UINT8 opcode, UINT8* p_scratch);
UINT8 obx_sr_proc_pkt(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt);
void obx_ssm_event(tOBX_SERVER_SESS* p_scb, UINT8 event, BT_HDR* p_pkt);
tOBX_RESULT obx_prepend_rsp_msg(tOBX_HANDLE shandle, UINT8 event, UINT8 rsp_code, BT_HDR* p_pkt);
UINT8 obx_sa_snd_rsp(tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt);
void obx_sr_deliver(tOBX_SERVER_SESS* p_scb, UINT8 event, BT_HDR* p_pkt);

// ---- authentication ----
BT_HDR* obx_unauthorize_rsp(tOBX_SERVER_REG* p_reg, tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt);
tOBX_RESULT obx_copy_and_rm_auth_hdrs(BT_HDR* p_src, BT_HDR* p_dest, const UINT8* p_ids);
void obx_session_id(UINT8* p_sess_id, const UINT8* p_cl_addr, const UINT8* p_cl_nonce, int cl_nonce_len,
                    const UINT8* p_sr_addr, const UINT8* p_sr_nonce, int sr_nonce_len);
// 16 bytes from the system's random source; FALSE when it gives none.
BOOLEAN obx_make_nonce(UINT8* p_nonce);
void obx_md5_raw(const UINT8* p_data, size_t len, UINT8* p_digest);
// Adds a challenge with a fresh nonce to the client's request and keeps
// the digest the password gives it, which the server's answer must carry
// (obx_cl_check_server_digest). FALSE, nothing added, without a buffer or
// a nonce.
BOOLEAN obx_cl_add_challenge(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt, const UINT8* p_password, UINT8 password_len);
BOOLEAN obx_cl_check_server_digest(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt);

// ---- single response mode and reliable sessions ----
UINT8 obx_read_srm(UINT8* p_srm, BOOLEAN is_client, BT_HDR* p_pkt);
// A reliable session whose connection is made: the connection id and the
// peer's largest packet go into its information, and the event's
// parameters say it was created.
tOBX_EVT_PARAM obx_sess_connected(UINT8* p_sess_info, UINT32 conn_id, UINT16 tx_mtu, UINT8 ssn,
                                  const BD_ADDR peer_addr);
UINT8 obx_read_triplet(const tOBX_TRIPLET* p_trip, UINT8 num_trip, UINT8 tag);
UINT32 obx_read_obj_offset(const tOBX_TRIPLET* p_trip, UINT8 num_trip);
BOOLEAN obx_is_get_or_put_cont(tOBX_SERVER_SESS* p_scb, UINT8 opcode);
