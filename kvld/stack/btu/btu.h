// The stack task: its record, the protocol timer lists and the HCI
// command flow that every protocol layer uses.
#pragma once

#include <functional>

#include "platform/gki/gki.h"
#include "stack/hci/hcidefs.h"

// Mailboxes and event bits of the stack task (task ids in gki.h).
#define BTU_HCI_RCV_MBOX 0
#define BTU_BTA_MBOX 2
#define BTU_TIMER_ONE_SEC 0
#define BTU_TIMER_APPL 1
#define BTU_TIMER_QUICK 2
#define BTU_MSG_EVT 0x0001
#define BTU_BTA_MSG_EVT 0x0004
#define BTU_TIMER0_EVT 0x0010
#define BTU_TIMER1_EVT 0x0020
#define BTU_TIMER2_EVT 0x0040
#define BTU_STOP_EVT 0x8000
#define BTU_APPL_START_EVT 0x0100
#define BTU_TICKS_PER_SECOND 100

// BT_HDR event classes the stack task dispatches (high byte).
// An HCI command built in a task other than the stack task; the low byte
// is the controller id (0x16 is the GPS relay's class).
#define BT_EVT_TO_BTU_HCI_CMD_POSTED 0x1700
#define BT_EVT_TO_OBX_CL_MSG 0x3100
#define BT_EVT_TO_OBX_SR_MSG 0x3200
#define BT_EVT_TO_OBX_CL_L2C_MSG 0x3400
#define BT_EVT_TO_OBX_SR_L2C_MSG 0x3500
#define BT_EVT_TO_BTU_SAP_MSG 0x3A00
#define BT_EVT_TO_START_TIMER 0x3E00
#define BT_EVT_TO_START_QUICK_TIMER 0x3F00
#define BT_EVT_TO_BPP_PR_CMDS 0x6100
#define BT_EVT_TO_BPP_SND_CMDS 0x6200
#define BT_EVT_TO_BIP_CMDS 0x6300

// One-second timer types.
#define BTU_TTYPE_BTM_DEV_CTL 1
#define BTU_TTYPE_L2CAP_LINK 2
#define BTU_TTYPE_L2CAP_CHNL 3
#define BTU_TTYPE_L2CAP_HOLD 4
#define BTU_TTYPE_SDP 5
#define BTU_TTYPE_BTM_DISCOVERY 8
#define BTU_TTYPE_BTM_ACL 9
#define BTU_TTYPE_BTM_RMT_NAME 10
#define BTU_TTYPE_RFCOMM_MFC 11
#define BTU_TTYPE_RFCOMM_PORT 12
#define BTU_TTYPE_USER_FUNC 22
#define BTU_TTYPE_BNEP 50
#define BTU_TTYPE_OBX_CLIENT_TO 51
#define BTU_TTYPE_OBX_SERVER_TO 52
#define BTU_TTYPE_OBX_SVR_SESS_TO 53
#define BTU_TTYPE_AVDT_CCB_RET 61
#define BTU_TTYPE_AVDT_CCB_RSP 62
#define BTU_TTYPE_AVDT_CCB_IDLE 63
#define BTU_TTYPE_AVDT_SCB_TC 64
#define BTU_TTYPE_HID_HOST_REPAGE_TO 66
#define BTU_TTYPE_SAP_TO 68
#define BTU_TTYPE_HCILP 74
#define BTU_TTYPE_L2CAP_FCR_ACK 78
#define BTU_TTYPE_L2CAP_INFO 79
#define BTU_TTYPE_BTU_CMD_CMPL 80  // + controller id
#define BTU_TTYPE_BTU_CMD_RETRY 82  // + controller id, quick list: a command waits for a copy buffer
#define BTU_TTYPE_BTM_AMP 84
#define BTU_TTYPE_AMP_FIRST 86
#define BTU_TTYPE_AMP_LAST 96

#define BTU_CMD_CMPL_TIMEOUT 8  // seconds
#define BTU_MAX_REG_TIMER 2
#define BTU_MAX_REG_EVENT 6
#define BTU_MAX_CONTROLLERS 2
#define BTU_DEFAULT_ACL_PKT_SIZE 676
#define BTU_DEFAULT_TRACE_LEVEL 2

typedef void(tUSER_TIMEOUT_FUNC)(tGKI_TIMER_ENTRY* p_tle);
typedef void(tBTU_EVENT_CALLBACK)(BT_HDR* p_hdr);

struct tBTU_TIMER_REG {
  tGKI_TIMER_ENTRY* p_tle;
  tUSER_TIMEOUT_FUNC* timer_cb;
};

struct tBTU_EVENT_REG {
  UINT16 event_range;
  tBTU_EVENT_CALLBACK* event_cb;
};

// Command flow of one controller.
struct tHCI_CMD_CB {
  tGKI_BUF_QUEUE cmd_xmit_q;  // built, waiting for a credit
  tGKI_BUF_QUEUE cmd_cmpl_q;  // kept copies of sent commands, oldest first
  UINT16 cmd_window;          // command credits
  tGKI_TIMER_ENTRY cmd_cmpl_timer;
  tGKI_TIMER_ENTRY cmd_retry_timer;  // quick list: sending again once a copy buffer is free
  UINT8 resets_in_flight;            // HCI Resets sent and not answered yet
};

struct tBTU_CB {
  tBTU_TIMER_REG timer_reg[BTU_MAX_REG_TIMER];
  tBTU_EVENT_REG event_reg[BTU_MAX_REG_EVENT];
  tGKI_TIMER_LIST quick_timer_queue;
  tGKI_TIMER_LIST timer_queue;
  UINT16 hcit_acl_data_size;
  UINT16 hcit_acl_pkt_size;
  UINT8 trace_level;
  tHCI_CMD_CB hci_cmd_cb[BTU_MAX_CONTROLLERS];
};

extern tBTU_CB btu_cb;

void QSE_Init();
void btu_task(UINT32 param);
void btu_init_core();

void btu_start_timer(tGKI_TIMER_ENTRY* p_tle, UINT16 type, UINT32 timeout_sec);
void btu_stop_timer(tGKI_TIMER_ENTRY* p_tle);
UINT32 btu_remaining_time(tGKI_TIMER_ENTRY* p_tle);
void btu_start_quick_timer(tGKI_TIMER_ENTRY* p_tle, UINT16 type, UINT32 timeout_ticks);
void btu_stop_quick_timer(tGKI_TIMER_ENTRY* p_tle);
// Ticks left of a running quick timer.
UINT32 btu_remaining_quick_time(tGKI_TIMER_ENTRY* p_tle);
void btu_register_timer(tGKI_TIMER_ENTRY* p_tle, UINT16 type, UINT32 timeout_sec, tUSER_TIMEOUT_FUNC* p_cb);
void btu_deregister_timer(tGKI_TIMER_ENTRY* p_tle);
void btu_register_event_range(UINT16 range, tBTU_EVENT_CALLBACK* cb);
void btu_deregister_event_range(UINT16 range);
UINT16 BTU_AclPktSize();
void btu_uipc_rx_cback(BT_HDR* p_msg);
void btu_check_bt_sleep();

// Expires a quick timer list (the stack task's and the HCI task's).
void process_quick_timer_evt(tGKI_TIMER_LIST* p_tlq);
void btu_process_quick_timer_evt();
// Timer 0: counts the one-second list down by one and handles what expired.
void btu_process_one_sec_tick();
// Handles one expired entry of the one-second list.
void btu_process_timer_entry(tGKI_TIMER_ENTRY* p_tle);

// HCI command flow and event dispatch.
// From any task: the stack task runs the command flow; a command built in
// another task is posted to it (class BT_EVT_TO_BTU_HCI_CMD_POSTED).
void btu_hcif_send_cmd(UINT8 controller_id, BT_HDR* p_buf);
// Called once by a daemon thread that is no task (the client interface's
// server thread) and calls into the stack: the commands it builds are
// posted to the stack task like another task's. A thread that is no task
// and has not called this (a test's own thread) runs the command flow itself.
void btu_hcif_post_from_this_thread();
// TRUE on a thread that has called btu_hcif_post_from_this_thread.
bool btu_hcif_this_thread_posts();

// Work such a thread or another task does on state the stack task owns
// (the device manager's, L2CAP's, the SDP database): it runs in the stack
// task, taken from mailbox 2 in turn with the application-layer messages
// the caller posted before it. btu_run_in_stack_task returns once fn has run, so the
// caller has its answer; btu_post_to_stack_task returns at once (for a
// caller holding a lock the stack task may want). On the stack task
// itself, on a thread that is no task and does not post, while the stack
// task is not running, or with no buffer for the message, fn runs in place.
#define BT_EVT_TO_BTU_CALL 0x2F00  // above every application-layer event
void btu_run_in_stack_task(const std::function<void()>& fn);
void btu_post_to_stack_task(std::function<void()> fn);
// The stack task's look at a mailbox-2 message: TRUE when it was such a
// call, which has then run and been freed.
bool btu_run_posted_call(BT_HDR* p_msg);
// The stack task's handling of a posted command (a zero-length message only
// lets waiting commands out); owns the buffer.
void btu_hcif_send_posted_cmd(BT_HDR* p_msg);
void btu_hcif_process_event(UINT8 controller_id, BT_HDR* p_msg);
// An ACL Connection Complete, to the security manager and L2CAP.
void btu_hcif_acl_conn_comp(UINT8 status, UINT16 handle, const UINT8* p_bda, UINT8 enc_mode);
void btu_hcif_cmd_timeout(UINT8 controller_id);
void btu_hcif_flush_cmd_queue();
// The Resets sent to controller 0 are given up as lost: the next Reset's
// answer opens the command window again.
void btu_hcif_forget_resets();
void btu_hcif_send_host_rdy_for_data();

// GPS relay consolidation inside the command flow.
enum tBTU_GPS_ACTION { BTU_GPS_SEND, BTU_GPS_TRY_NEXT, BTU_GPS_WAIT };
// *pp_buf is the buffer in hand; on BTU_GPS_SEND it holds the one to send.
tBTU_GPS_ACTION btu_hcif_consolidate_gps(BT_HDR** pp_buf, tGKI_BUF_QUEUE* p_xmit_q);
