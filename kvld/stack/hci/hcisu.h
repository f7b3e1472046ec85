// The HCI transport task (task 0): its transport interface, the control
// requests other tasks post to its mailbox 2, and the send path of every
// layer.
#pragma once

#include "platform/gki/gki.h"
#include "stack/hci/hcilp_entry.h"

// Completion of a transport control: 0 success, 1 failure.
typedef void(tHCISU_CBACK)(UINT8 status);

#define HCISU_PARAM_BLOCK_LEN 14

struct tHCISU_CONFIG {
  UINT8 port;
  UINT8 baud;
  UINT16 fmt;
  UINT32 flags;
};

typedef void(tHCISU_INIT)(UINT8 rcv_task, UINT8 sig_task, UINT16 evt);
typedef BOOLEAN(tHCISU_OPEN)(const tHCISU_CONFIG* p_cfg);
typedef void(tHCISU_CLOSE)();
typedef BOOLEAN(tHCISU_SEND)(BT_HDR* p_msg);
typedef UINT32(tHCISU_HANDLE_EVENT)(UINT16 event);
typedef void(tHCISU_RECFG)(UINT32 opt, UINT8* p_param, tHCISU_CBACK* p_cback);

struct tHCISU_INTERFACE {
  tHCISU_INIT* init;
  tHCISU_OPEN* open;
  tHCISU_CLOSE* close;
  tHCISU_SEND* send;
  tHCISU_HANDLE_EVENT* handle_event;
  tHCISU_RECFG* recfg;
};

extern const tHCISU_INTERFACE* p_hcisu_if;
extern const tHCISU_CONFIG* p_hcisu_cfg;
extern const tHCISU_INTERFACE hcisu_h4;
extern const tHCISU_CONFIG qse_hcisu_h4_cfg;
extern tGKI_TIMER_LIST hcisu_quick_timer_queue;

// Control requests of mailbox 2.
#define HCISU_EVT_RECFG 0x5001
#define HCISU_EVT_UPDATE_BAUD 0x5002
#define HCISU_EVT_LP_ENABLE 0x5003
#define HCISU_EVT_LP_DISABLE 0x5004
#define HCISU_EVT_LP_APP_SLEEPING 0x5005
#define HCISU_EVT_LP_ALLOW_BT_SLEEP 0x5006
#define HCISU_EVT_LP_WAKEUP_HOST 0x5007
#define HCISU_EVT_START_TIMER 0x500A
#define HCISU_EVT_RESYNC 0x500B  // a command timed out: the receiver drops a packet it is inside
#define HCISU_EVT_USERIAL_OP 0x5080
#define HCISU_EVT_CLASS 0x5000

#define HCISU_MBOX 2
#define HCISU_DATA_EVT 0x0100  // the UART has data
#define HCISU_TIMER 2
#define HCISU_USERIAL_OP_CLOSE 1

void qse_hcisu_use_h4();
void qse_hcisu_task(UINT32 param);

// Each posts one request to the HCI task; without a free buffer nothing
// happens.
void qse_hcisu_reconfig(UINT32 opt, const UINT8* p_param, tHCISU_CBACK* p_cback);
void qse_hcisu_update_baud_rate(UINT8 baud, UINT32 clock_rate, tHCISU_CBACK* p_cback);
void qse_hcisu_lp_enable(const UINT8* p_param, tHCISU_CBACK* p_cback);
void qse_hcisu_lp_disable(tHCISU_CBACK* p_cback);
void qse_hcisu_lp_app_sleeping();
void qse_hcisu_lp_allow_bt_device_sleep();
void qse_hcisu_lp_wakeup_host();
void qse_hcisu_userial_oper(tHCISU_CBACK* p_cback, UINT8 port, UINT8 op, UINT8 option);
void qse_hcisu_reset_slip(UINT8 value);
void qse_hcisu_lp_h4ibss_evt(UINT8 value);

// The send path of every layer: event's high byte is the packet class
// (0x20 command, 0x21 ACL, 0x22 SCO, 0x2C LM diagnostic), its low byte
// the controller id. The transport owns the buffer from the call on.
BOOLEAN qse_hcisu_send(BT_HDR* p_msg, UINT16 event);

void qse_hcisu_start_quick_timer(tGKI_TIMER_ENTRY* p_tle, UINT16 type, UINT32 timeout_ticks);
void qse_hcisu_stop_quick_timer(tGKI_TIMER_ENTRY* p_tle);

// The AMP transport's send (controller ids other than 0).
void hcisu_amp_send(UINT8 controller_id, BT_HDR* p_msg);
// Contact with the AMP driver lost, and restored.
void hcisu_amp_error();
void hcisu_amp_dev_present();

// H4 transport operations.
void hcisu_h4_init(UINT8 rcv_task, UINT8 sig_task, UINT16 evt);
BOOLEAN hcisu_h4_open(const tHCISU_CONFIG* p_cfg);
void hcisu_h4_close();
BOOLEAN hcisu_h4_send(BT_HDR* p_msg);
UINT32 hcisu_h4_handle_event(UINT16 event);
void hcisu_h4_recfg(UINT32 opt, UINT8* p_param, tHCISU_CBACK* p_cback);
void hcisu_h4_serial_cback(UINT8 port, UINT8 evt);
void hcisu_write_byte(UINT8 byte);
// Runs the receiver over what the UART holds; returns the bytes read.
UINT16 hcisu_h4_receive_msg();
// Asks the HCI task to resynchronise its receiver (posts 0x500B).
void qse_hcisu_resync();
// The receiver drops the packet it is inside and hunts for the next
// plausible packet start; counted and logged.
void hcisu_h4_resync(const char* why);
// Resynchronisations and the bytes they dropped, since the transport's init.
UINT32 hcisu_h4_resync_count();
UINT32 hcisu_h4_dropped_bytes();
