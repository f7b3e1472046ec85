// The A/V module's internal events, messages, control blocks and actions.
#pragma once

#include <array>

#include "bta/av/bta_av_api.h"
#include "bta/av/bta_av_co.h"
#include "bta/sys/bta_sys.h"
#include "stack/avdt/avdt_api.h"
#include "stack/sdp/sdp_api.h"

// Main state machine events.
enum : UINT16 {
  // The numeric order matters: bta_av_hdl_event picks a handler by range, then a table is indexed
  // with the distance from the first event of that range. 0x1200 to 0x1208 index the nine rows of
  // bta_av_st_init and bta_av_st_open, so an event added or moved here needs the same change in
  // both tables.
  BTA_AV_API_DISABLE_EVT = 0x1200,
  BTA_AV_API_REMOTE_CMD_EVT,
  BTA_AV_API_VENDOR_CMD_EVT,
  BTA_AV_API_VENDOR_RSP_EVT,
  BTA_AV_API_META_RSP_EVT,
  BTA_AV_API_RC_CLOSE_EVT,
  BTA_AV_AVRC_OPEN_EVT,
  BTA_AV_AVRC_MSG_EVT,
  BTA_AV_AVRC_NONE_EVT,
  // Stream state machine events.
  BTA_AV_API_OPEN_EVT,  // 0x1209
  BTA_AV_API_CLOSE_EVT,
  BTA_AV_AP_START_EVT,
  BTA_AV_AP_STOP_EVT,
  BTA_AV_API_RECONFIG_EVT,
  BTA_AV_API_PROTECT_REQ_EVT,
  BTA_AV_API_PROTECT_RSP_EVT,
  BTA_AV_API_RC_OPEN_EVT,
  BTA_AV_SRC_DATA_READY_EVT,
  BTA_AV_CI_SETCONFIG_OK_EVT,
  BTA_AV_CI_SETCONFIG_FAIL_EVT,
  BTA_AV_SDP_DISC_OK_EVT,
  BTA_AV_SDP_DISC_FAIL_EVT,
  BTA_AV_STR_DISC_OK_EVT,  // 0x1216
  BTA_AV_STR_DISC_FAIL_EVT,
  BTA_AV_STR_GETCAP_OK_EVT,
  BTA_AV_STR_GETCAP_FAIL_EVT,
  BTA_AV_STR_OPEN_OK_EVT,
  BTA_AV_STR_OPEN_FAIL_EVT,
  BTA_AV_STR_START_OK_EVT,
  BTA_AV_STR_START_FAIL_EVT,
  BTA_AV_STR_CLOSE_EVT,
  BTA_AV_STR_CONFIG_IND_EVT,
  BTA_AV_STR_SECURITY_IND_EVT,
  BTA_AV_STR_SECURITY_CFM_EVT,
  BTA_AV_STR_WRITE_CFM_EVT,
  BTA_AV_STR_SUSPEND_CFM_EVT,
  BTA_AV_STR_RECONFIG_CFM_EVT,
  // Doubles as the wake-up of a stream that waits for a role switch: bta_av_switch_if_needed arms
  // the stream's timer with this event when the switch could not be started.
  BTA_AV_AVRC_TIMER_EVT,
  BTA_AV_AVDT_CONNECT_EVT,
  BTA_AV_AVDT_DISCONNECT_EVT,
  BTA_AV_ROLE_CHANGE_EVT,
  BTA_AV_AVDT_DELAY_RPT_EVT,
  BTA_AV_ACP_CONNECT_EVT,  // 0x122A
  // Events without a state machine.
  BTA_AV_API_ENABLE_EVT,  // 0x122B
  BTA_AV_API_REGISTER_EVT,
  BTA_AV_API_DEREGISTER_EVT,
  BTA_AV_API_DISCONNECT_EVT,
  // Here layer_specific holds a channel, not a stream handle; bta_av_ci_data passes the event on
  // to the streams of that channel.
  BTA_AV_CI_SRC_DATA_READY_EVT,
  BTA_AV_SIG_CHG_EVT,
  BTA_AV_SIG_TIMER_EVT,
  BTA_AV_SDP_AVRC_DISC_EVT,
  BTA_AV_AVRC_CLOSE_EVT,
  BTA_AV_CONN_CHG_EVT,
  BTA_AV_DEREG_COMP_EVT,
  BTA_AV_AVDT_RPT_CONN_EVT,
  // bta_av_api_to_ssm turns START and STOP into stream events by subtracting one fixed distance,
  // 0x1237 - 0x120B = 0x2C, so STOP becomes 0x1238 - 0x2C = 0x120C. The pair must stay adjacent
  // and in the same order as BTA_AV_AP_START_EVT and BTA_AV_AP_STOP_EVT.
  BTA_AV_API_START_EVT,
  BTA_AV_API_STOP_EVT,  // 0x1238
};
#define BTA_AV_FIRST_SSM_EVT BTA_AV_API_OPEN_EVT
#define BTA_AV_LAST_SSM_EVT BTA_AV_ACP_CONNECT_EVT
#define BTA_AV_FIRST_NSM_EVT BTA_AV_API_ENABLE_EVT
#define BTA_AV_LAST_EVT BTA_AV_API_STOP_EVT
// Both ends count: 0x122A - 0x1209 + 1 = 34 events.
#define BTA_AV_NUM_SSM_EVTS (BTA_AV_LAST_SSM_EVT - BTA_AV_FIRST_SSM_EVT + 1)

// Stream states.
enum : UINT8 { BTA_AV_INIT_SST, BTA_AV_INCOMING_SST, BTA_AV_OPENING_SST, BTA_AV_OPEN_SST, BTA_AV_RCFG_SST,
               // BTA_AV_INIT_SST has the value 0, so the zero fill of a new block in
               // bta_av_api_register already puts the stream in its initial state. Keep it first.
               BTA_AV_CLOSING_SST };
// Main states.
enum : UINT8 { BTA_AV_INIT_ST, BTA_AV_OPEN_ST };

#define BTA_AV_NUM_SEPS 20
#define BTA_AV_DISC_BUF_SIZE 1000
#define BTA_AV_SERVICE_NAME_LEN 35
#define BTA_AV_PROTECT_LEN 90
#define BTA_AV_SECURITY_MAX_LEN 400
#define BTA_AV_RC_DISC_BUF_SIZE 1000
#define BTA_AV_MAX_RCFG 6
#define BTA_AV_QUEUE_DATA_CHK_NUM 5
#define BTA_AV_REQUEUE_MAX 3
#define BTA_AV_CLOSE_REQ_TIME_VAL 4000
#define BTA_AV_RC_TIMER_VAL 3500
#define BTA_AV_SIG_TIME_VAL 8000
#define BTA_AV_ACP_SIG_TIME_VAL 2000
// Milliseconds, as bta_av_start_str_timer takes them: a stream waits one second before it goes on
// after a role switch that did not start.
#define BTA_AV_RS_TIME_VAL 1000
#define BTA_AV_MEDIA_HDR_LEN 12
// The starting value of bta_av_chk_mtu and so the largest MTU it returns; another open audio
// stream can only lower it.
#define BTA_AV_CHK_MTU_DEFAULT 668
#define BTA_AV_RC_DISC_SEARCHING_RC 0xC0
#define BTA_AV_RC_ROLE_INT 0
#define BTA_AV_RC_ROLE_ACP 1
#define BTA_AV_RC_LIDX_ACP 3
#define BTA_AV_RC_STS_ACP 0x10
#define BTA_AV_RC_STS_OPEN 0x20

// Role flags of a stream.
#define BTA_AV_ROLE_AD_ACP 0x01
#define BTA_AV_ROLE_START_INT 0x10
#define BTA_AV_ROLE_SUSPEND 0x20
#define BTA_AV_ROLE_SUSPEND_OPT 0x40
// Wait flags.
#define BTA_AV_WAIT_ACP_CAPS_ON 0x01
#define BTA_AV_WAIT_ACP_CAPS_STARTED 0x02
#define BTA_AV_WAIT_ROLE_SW_RES_OPEN 0x04
// Set by bta_av_link_role_ok when it asks for the master role and holds the start back until the
// result arrives.
#define BTA_AV_WAIT_ROLE_SW_RES_START 0x08
#define BTA_AV_WAIT_ROLE_SW_STARTED 0x10
#define BTA_AV_WAIT_ROLE_SW_RETRY 0x20
#define BTA_AV_WAIT_CHECK_RC 0x40
#define BTA_AV_WAIT_ROLE_SW_FAILED 0x80
// The union of 0x04, 0x08, 0x10 and 0x20. BTA_AV_WAIT_ROLE_SW_FAILED (0x80) lies outside it, so
// clearing or testing these bits leaves a recorded failure alone.
#define BTA_AV_WAIT_ROLE_SW_BITS 0x3C
// q_tag.
#define BTA_AV_Q_TAG_OPEN 1
#define BTA_AV_Q_TAG_START 2
#define BTA_AV_Q_TAG_STREAM 3
// switch_res.
#define BTA_AV_RS_NONE 0
// Also used when the link is already gone, because then no switch is left to wait for.
#define BTA_AV_RS_OK 1
#define BTA_AV_RS_FAIL 2
#define BTA_AV_RS_DONE 3
// coll_mask.
#define BTA_AV_COLL_INC_TMR 0x01
#define BTA_AV_COLL_API_CALLED 0x02
// Link policy bits.
#define BTA_AV_POLICY_SWITCH 0x01
// These are the HCI link policy bits: role switch is bit 0 and sniff mode is bit 2.
#define BTA_AV_POLICY_SNIFF 0x04

// Messages.
struct tBTA_AV_API_ENABLE {
  // Each message struct begins with its BT_HDR. bta_av_hdl_event receives only a BT_HDR pointer
  // and casts it to tBTA_AV_DATA, so a member placed before the header would break the dispatch.
  BT_HDR hdr;
  tBTA_AV_CBACK* p_cback;
  tBTA_AV_FEAT features;
  UINT8 sec_mask;
};
struct tBTA_AV_API_REG {
  // An array in spite of its prefix, with one extra byte for the terminator. An empty name makes
  // bta_av_api_register pass a null name to the SDP record.
  BT_HDR hdr;
  char p_service_name[BTA_AV_SERVICE_NAME_LEN + 1];
  UINT8 app_id;
};
struct tBTA_AV_API_OPEN {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  BOOLEAN use_rc;
  UINT8 sec_mask;
  // One of the BTA_AV_RS_ values. bta_av_sys_rs_cback fills it in on the copy of a held open that
  // it sends again, so the open action can tell a first attempt from a repeat.
  UINT8 switch_res;
};
struct tBTA_AV_API_STOP {
  BT_HDR hdr;
  // TRUE asks for a suspend rather than a full stop; the SCO callback sets it so that the stream
  // can be started again when the call ends.
  BOOLEAN suspend;
  BOOLEAN flush;
};
struct tBTA_AV_API_DISCNT {
  BT_HDR hdr;
  BD_ADDR bd_addr;
};
struct tBTA_AV_API_PROTECT_REQ {
  BT_HDR hdr;
  UINT8* p_data;
  UINT16 len;
};
struct tBTA_AV_API_PROTECT_RSP {
  BT_HDR hdr;
  UINT8* p_data;
  UINT16 len;
  UINT8 error_code;
};
struct tBTA_AV_API_REMOTE_CMD {
  BT_HDR hdr;
  tAVRC_PASS_MSG msg;
  UINT8 label;
};
struct tBTA_AV_API_VENDOR {
  BT_HDR hdr;
  tAVRC_VENDOR_MSG msg;
  UINT8 label;
};
struct tBTA_AV_API_META_RSP {
  BT_HDR hdr;
  BOOLEAN is_rsp;
  UINT8 label;
  UINT8 code;
  // In the main INIT state the event runs bta_av_rc_free_rsp instead of bta_av_rc_meta_rsp, so
  // this packet is dealt with in both states.
  BT_HDR* p_pkt;
};
struct tBTA_AV_API_RCFG {
  BT_HDR hdr;
  UINT8 codec_info[BTA_AV_CODEC_INFO_LEN];
  UINT8* p_protect_info;
  UINT8 num_protect;
  BOOLEAN suspend;
  UINT8 sep_info_idx;
};
struct tBTA_AV_CI_SETCONFIG {
  BT_HDR hdr;
  UINT8 err_code;
  UINT8 category;
  UINT8 num_seid;
  // Can be null: bta_av_co_audio_setconfig answers with a count of 0 and no list.
  UINT8* p_seid;
  BOOLEAN recfg_needed;
};
// A stream event from AVDTP (security data copied behind it).
struct tBTA_AV_STR_MSG {
  BT_HDR hdr;
  tAVDT_STREAM_CFG cfg;
  tAVDT_SIG_MSG msg;
  BD_ADDR bd_addr;
  UINT8 handle;
  UINT8 avdt_event;
  BOOLEAN initiator;
};
struct tBTA_AV_RC_MSG {
  BT_HDR hdr;
  UINT8 handle;
  UINT8 label;
  UINT8 opcode;
  tAVRC_MSG msg;
};
struct tBTA_AV_RC_CONN_CHG {
  BT_HDR hdr;
  UINT8 handle;
  BD_ADDR peer_addr;
};
struct tBTA_AV_CONN_CHG {
  BT_HDR hdr;
  BD_ADDR peer_addr;
  BOOLEAN is_up;
};
struct tBTA_AV_ROLE_RES {
  BT_HDR hdr;
  // 0 is master and 1 is slave, as in HCI.
  UINT8 new_role;
  // 0 for a completed switch, otherwise the HCI error code.
  UINT8 hci_status;
};
struct tBTA_AV_SIG_CHG {
  BT_HDR hdr;  // layer_specific: AVDTP event; offset: role byte (1 = the peer connected)
  BD_ADDR peer_addr;
};

// Overlays the messages on their common header. A message is often smaller than the union:
// bta_av_timer_cback sends a bare BT_HDR, and bta_av_sco_chg_cback passes a tBTA_AV_API_STOP from
// its stack. An action may therefore read only the member that belongs to its event, and must not
// copy the whole union.
union tBTA_AV_DATA {
  BT_HDR hdr;
  tBTA_AV_API_ENABLE api_enable;
  tBTA_AV_API_REG api_reg;
  tBTA_AV_API_OPEN api_open;
  tBTA_AV_API_STOP api_stop;
  tBTA_AV_API_DISCNT api_discnt;
  tBTA_AV_API_PROTECT_REQ api_protect_req;
  tBTA_AV_API_PROTECT_RSP api_protect_rsp;
  tBTA_AV_API_REMOTE_CMD api_remote_cmd;
  tBTA_AV_API_VENDOR api_vendor;
  tBTA_AV_API_META_RSP api_meta_rsp;
  tBTA_AV_API_RCFG api_reconfig;
  tBTA_AV_CI_SETCONFIG ci_setconfig;
  tBTA_AV_STR_MSG str_msg;
  tBTA_AV_RC_MSG rc_msg;
  tBTA_AV_RC_CONN_CHG rc_conn_chg;
  tBTA_AV_CONN_CHG conn_chg;
  tBTA_AV_ROLE_RES role_res;
  tBTA_AV_SIG_CHG sig_chg;
};

struct tBTA_AV_SEP {
  // Written by AVDT_CreateStream during registration.
  UINT8 av_handle;
  UINT8 codec_type;
};

struct tBTA_AV_SCB;
// p_data can be null: the restart after a SCO link has ended runs BTA_AV_AP_START_EVT without a
// message.
typedef void (*tBTA_AV_ACT)(tBTA_AV_SCB* p_scb, tBTA_AV_DATA* p_data);

// The codec call-out table.
struct tBTA_AV_CO_FUNCTS {
  // The member types are taken from the call-outs' own declarations, so a changed signature shows
  // up when bta_av_a2d_cos is compiled. That table is filled by position, however, and start and
  // stop have the same type: swapping those two would compile without complaint.
  decltype(&bta_av_co_audio_init) init;
  decltype(&bta_av_co_audio_disc_res) disc_res;
  decltype(&bta_av_co_audio_getconfig) getcfg;
  decltype(&bta_av_co_audio_setconfig) setcfg;
  decltype(&bta_av_co_audio_open) open;
  decltype(&bta_av_co_audio_close) close;
  decltype(&bta_av_co_audio_start) start;
  decltype(&bta_av_co_audio_stop) stop;
  decltype(&bta_av_co_audio_src_data_path) data;
  decltype(&bta_av_co_audio_delay) delay;
};

struct tBTA_AV_SCB {
  // Set to bta_av_a2d_action for an audio stream. For video, registration only checks that the
  // configuration supplies a table.
  const tBTA_AV_ACT* p_act_tbl;
  const tBTA_AV_CO_FUNCTS* p_cos;
  tSDP_DISC_DATABASE* p_disc_db;
  // Filled from index 0 until the codec call-out refuses an index or an endpoint cannot be
  // created; entries after that stay zero.
  tBTA_AV_SEP seps[BTA_AV_NUM_STRS];
  tAVDT_STREAM_CFG* p_cap;
  // Open waiting for a role switch (q_tag 1) or the audio queue (q_tag 3).
  tBTA_AV_API_OPEN q_open;
  // Copies of another stream's audio packets, queued by bta_av_dup_audio_buf and kept to at most
  // audio_mqs entries. The queue owns its buffers, so emptying it has to free them, as
  // bta_av_free_buf_queue does.
  BUFFER_Q a2d_list;
  tAVDT_SEP_ENTRY sep_info[BTA_AV_NUM_SEPS];
  tAVDT_STREAM_CFG cfg;
  // bta_av_timer_cback recognises the stream by the address of this entry, so the block must stay
  // where it is while the timer runs.
  TIMER_LIST_ENT timer;
  BD_ADDR peer_addr;
  UINT16 l2c_cid;
  UINT16 stream_mtu;
  UINT16 avdt_version;
  UINT8 sec_mask;
  UINT8 codec_type;
  UINT8 media_type;
  BOOLEAN cong;
  tBTA_AV_STATUS open_status;
  tBTA_AV_CHNL chnl;
  // The channel value combined with hdi + 1. bta_av_hndl_to_scb masks the channel off again;
  // because the slot part starts at 1, a handle whose low part is 0 matches no stream.
  tBTA_AV_HNDL hndl;
  UINT16 cur_psc_mask;
  UINT8 avdt_handle;
  // The slot in bta_av_cb.p_scb, 0 or 1. It also gives the stream's bit, 1 << hdi, in conn_audio,
  // conn_video, reg_audio and reg_video.
  UINT8 hdi;
  UINT8 num_seps;
  UINT8 num_disc_snks;
  UINT8 sep_info_idx;
  UINT8 sep_idx;
  UINT8 rcfg_idx;
  UINT8 state;
  UINT8 avdt_label;
  UINT8 app_id;
  UINT8 num_recfg;
  UINT8 role;
  UINT8 l2c_bufs;
  UINT8 rc_handle;
  BOOLEAN use_rc;
  BOOLEAN started;
  // More than a flag: 0 means not started, and for a running stream it holds the count of open
  // audio streams its flush timeout was last set for. bta_av_chk_start compares it with
  // audio_open_cnt to avoid setting the same timeout twice.
  UINT8 co_started;
  BOOLEAN recfg_sup;
  BOOLEAN suspend_sup;
  // Set before the close event runs, so that the actions closing the stream can tell a
  // deregistration from an ordinary close.
  BOOLEAN deregistring;
  // Marks a stream that was suspended because of a SCO link. Only streams with this mark are
  // started again when SCO ends, so one that was idle before the call stays idle.
  BOOLEAN sco_suspend;
  BOOLEAN suspend_pend;  // a suspend asked for while our start was with the peer
  UINT8 coll_mask;
  tBTA_AV_API_OPEN open_api;
  UINT8 wait;
  UINT8 q_tag;
};

struct tBTA_AV_RCB {
  UINT8 status;
  // BTA_AV_RC_HANDLE_NONE while the entry is free; bta_av_api_enable sets this explicitly after
  // clearing the block.
  UINT8 handle;
  UINT8 shdl;
  UINT8 lidx;
  tBTA_AV_FEAT peer_features;
};

struct tBTA_AV_LCB {
  BD_ADDR addr;
  UINT8 conn_msk;
  UINT8 lidx;
};

struct tBTA_AV_CB {
  // A null entry is a free slot. Code that walks this array has to allow for gaps, since slot 0
  // can be empty while slot 1 is in use.
  tBTA_AV_SCB* p_scb[BTA_AV_NUM_STRS];
  tSDP_DISC_DATABASE* p_disc_db;
  tBTA_AV_CBACK* p_cback;
  tBTA_AV_RCB rcb[BTA_AV_NUM_RCB];
  tBTA_AV_LCB lcb[BTA_AV_NUM_LINKS + 1];
  TIMER_LIST_ENT sig_tmr;
  TIMER_LIST_ENT acp_sig_tmr;
  UINT32 sdp_a2d_handle;
  UINT32 sdp_vdp_handle;
  tBTA_AV_FEAT features;
  UINT8 sec_mask;
  tBTA_AV_HNDL hndl;
  BOOLEAN disabling;
  UINT8 disc;
  UINT8 state;
  // One bit per connected audio stream, at the position given by hdi. With both streams connected
  // it is 0x03.
  UINT8 conn_audio;
  UINT8 conn_video;
  UINT8 conn_lcb;
  UINT8 audio_open_cnt;
  // A bit mask like conn_audio. While it is 0, the next audio registration also creates the A2DP
  // source record.
  UINT8 reg_audio;
  UINT8 reg_video;
  UINT8 rc_acp_handle;
  UINT8 rc_acp_idx;
  // The slot plus one of the stream whose open waits for a role switch on another link, or 0 if
  // none waits. A waiting stream in slot 1 is stored as 2.
  UINT8 rs_idx;
  BOOLEAN sco_occupied;
  UINT8 audio_streams;
  UINT8 video_streams;
};

struct tBTA_AV_CFG {
  UINT32 company_id;
  UINT16 avrc_mtu;
  UINT16 avrc_br_mtu;
  UINT16 avrc_ct_cat;
  UINT16 avrc_tg_cat;
  UINT16 sig_mtu;
  UINT16 audio_mtu;
  // Indexed with the number of open audio streams minus one, so it needs an entry for each count
  // that can occur, 1 to BTA_AV_NUM_STRS.
  const UINT16* p_audio_flush_to;
  UINT16 audio_mqs;
  UINT16 video_mtu;
  UINT16 video_flush_to;
  UINT8 avrc_group;
  UINT8 num_co_ids;
  UINT8 num_evt_ids;
  UINT8 rc_pass_rsp;
  const UINT32* p_meta_co_ids;
  const UINT8* p_meta_evt_ids;
  // Video registration is refused unless both this and p_reg are set.
  const tBTA_AV_ACT* p_act_tbl;
  void* p_reg;
};

extern tBTA_AV_CB bta_av_cb;
extern const tBTA_AV_CFG* p_bta_av_cfg;
extern const UINT16* p_bta_av_rc_id;
extern const UINT16* p_bta_av_rc_id_ac;
extern const tBTA_AV_ACT bta_av_a2d_action[];
extern const tBTA_AV_CO_FUNCTS bta_av_a2d_cos;
extern const tBTA_SYS_REG bta_av_reg;
extern const tAVDT_EVT_CBACK bta_av_dt_cback[BTA_AV_NUM_STRS];

// Main.
BOOLEAN bta_av_hdl_event(BT_HDR* p_msg);
tBTA_AV_SCB* bta_av_hndl_to_scb(UINT16 handle);
void bta_av_sm_execute(tBTA_AV_CB* p_cb, UINT16 event, tBTA_AV_DATA* p_data);
void bta_av_ssm_execute(tBTA_AV_SCB* p_scb, UINT16 event, tBTA_AV_DATA* p_data);
BOOLEAN bta_av_is_rcfg_sst(const tBTA_AV_SCB* p_scb);
BOOLEAN bta_av_is_scb_opening(const tBTA_AV_SCB* p_scb);
BOOLEAN bta_av_is_scb_incoming(const tBTA_AV_SCB* p_scb);
// Used to make a stream that is held in OPENING accept its repeated open.
void bta_av_set_scb_sst_init(tBTA_AV_SCB* p_scb);
void bta_av_api_deregister(tBTA_AV_DATA* p_data);
void bta_av_conn_cback(UINT8 handle, const UINT8* bd_addr, UINT8 event, const tAVDT_SIG_MSG* p_data);
UINT16 bta_av_chk_mtu(tBTA_AV_SCB* p_scb, UINT16 mtu);
BOOLEAN bta_av_chk_start(tBTA_AV_SCB* p_scb);
BOOLEAN bta_av_link_role_ok(tBTA_AV_SCB* p_scb, UINT8 bits);
BOOLEAN bta_av_switch_if_needed(tBTA_AV_SCB* p_scb);
void bta_av_restore_switch();
void bta_av_dup_audio_buf(tBTA_AV_SCB* p_scb, BT_HDR* p_buf);
void bta_av_timer_cback(TIMER_LIST_ENT* p_tle);
void bta_av_sys_rs_cback(UINT8 status, UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_av_sco_chg_cback(UINT8 status, UINT8 id, UINT8 app_id, const BD_ADDR peer_addr);
void bta_av_a2dp_report_cback(uint8_t handle, uint8_t type, const tAVDT_REPORT_DATA* p_data);
UINT16 bta_av_get_queue_sz(UINT8 index);
// The stream's own timer, posting event for the stream after ms.
void bta_av_start_str_timer(tBTA_AV_SCB* p_scb, UINT16 event, INT32 ms);
void bta_av_free_buf_queue(BUFFER_Q* p_q);

// Stream callbacks.
void bta_av_stream0_cback(uint8_t handle, const uint8_t* bd_addr, uint8_t event, const tAVDT_SIG_MSG* p_data);
void bta_av_stream1_cback(uint8_t handle, const uint8_t* bd_addr, uint8_t event, const tAVDT_SIG_MSG* p_data);
void bta_av_proc_stream_evt(UINT8 handle, const UINT8* bd_addr, UINT8 event, const tAVDT_SIG_MSG* p_data,
                            int index);
void bta_av_a2d_sdp_cback(bool found, tA2D_SERVICE* p_service);

// Non-state-machine handlers and remote control.
void bta_av_rc_opened(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data);
void bta_av_rc_remote_cmd(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data);
void bta_av_rc_vendor_cmd(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data);
void bta_av_rc_vendor_rsp(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data);
void bta_av_rc_meta_rsp(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data);
void bta_av_rc_free_rsp(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data);
void bta_av_rc_free_msg(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data);
void bta_av_rc_msg(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data);
void bta_av_rc_close(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data);
void bta_av_disable(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data);
void bta_av_rc_disc_done(tBTA_AV_DATA* p_data);
void bta_av_rc_closed(tBTA_AV_DATA* p_data);
void bta_av_sig_chg(tBTA_AV_DATA* p_data);
void bta_av_sig_timer(tBTA_AV_DATA* p_data);
void bta_av_api_disconnect(tBTA_AV_DATA* p_data);
void bta_av_conn_chg(tBTA_AV_DATA* p_data);
void bta_av_dereg_comp(tBTA_AV_DATA* p_data);
// Registration calls this for the acceptor role with stream handle 0, since at that point no
// stream has a peer yet.
UINT8 bta_av_rc_create(tBTA_AV_CB* p_cb, UINT8 role, UINT8 shdl, UINT8 lidx);
tBTA_AV_RCB* bta_av_get_rcb_by_shdl(UINT8 shdl);
tBTA_AV_LCB* bta_av_find_lcb(const BD_ADDR addr, UINT8 op);
void bta_av_del_rc(tBTA_AV_RCB* p_rcb);
void bta_av_rc_disc(UINT8 disc);
tBTA_AV_FEAT bta_av_check_peer_features(UINT16 service_uuid);
void bta_av_stream_chg(tBTA_AV_SCB* p_scb, BOOLEAN started);
// Answers a metadata command: rejects it, sets the status (the second
// byte of the response p_rsp) to 0 and returns 0.
UINT8 bta_av_proc_meta_cmd(UINT8* p_rsp);
void bta_av_acp_sig_timer_cback(TIMER_LIST_ENT* p_tle);
#define BTA_AV_LCB_FREE 0
#define BTA_AV_LCB_FIND 1

// Stream actions.
void bta_av_do_disc_a2d(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_cleanup(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_free_sdb(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_config_ind(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_disconnect_req(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_security_req(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_security_rsp(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_setconfig_rsp(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_st_rc_timer(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_str_opened(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_security_ind(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_security_cfm(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_do_close(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_connect_req(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_sdp_failed(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_disc_results(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_disc_res_as_acp(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_open_failed(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_getcap_results(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_setconfig_rej(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_discover_req(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_conn_failed(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_do_start(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_str_stopped(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_reconfig(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_data_path(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_start_ok(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_start_failed(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_str_closed(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_clr_cong(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_suspend_cfm(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_rcfg_str_ok(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_rcfg_failed(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_rcfg_connect(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_rcfg_discntd(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_suspend_cont(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_rcfg_cfm(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_rcfg_open(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_security_rej(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_open_rc(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_chk_2nd_start(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_save_caps(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_set_use_rc(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_cco_close(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_switch_role(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_role_res(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_delay_co(tBTA_AV_SCB*, tBTA_AV_DATA*);
void bta_av_open_at_inc(tBTA_AV_SCB*, tBTA_AV_DATA*);
