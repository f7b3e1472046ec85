// The least of the application layer's module framework: modules
// register a handler by id, messages of the stack task's mailbox 2 go to
// the module named by their event's high byte.
#pragma once

#include "platform/gki/gki.h"

#define BTA_ID_SYS 0
#define BTA_ID_DM 1
#define BTA_ID_DM_SEARCH 2
#define BTA_ID_AG 5
#define BTA_ID_AV 18
#define BTA_ID_FM 31
#define BTA_ID_FMTX 32
#define BTA_ID_GPS 34
#define BTA_ID_PRM 35
#define BTA_ID_MAX 39
#define BTA_SYS_EVT_LIMIT 0x2700
// Period of the timer service and the stack task's kernel timer it uses.
#define BTA_SYS_TIMER_PERIOD 1000
#define BTA_SYS_TIMER TIMER_1

// true when the message may be freed.
typedef BOOLEAN(tBTA_SYS_EVT_HDLR)(BT_HDR* p_msg);
typedef void(tBTA_SYS_DISABLE)();
struct tBTA_SYS_REG {
  tBTA_SYS_EVT_HDLR* evt_hdlr;
  tBTA_SYS_DISABLE* disable;
};

void bta_sys_init();
// Sets the application layer's trace level (appl_trace_level).
void bta_sys_set_trace_level(UINT8 level);
void bta_sys_event(BT_HDR* p_msg);

// Timer service of one-second resolution: timeouts in milliseconds
// expire at the first one-second tick at or after they are due. On
// expiry the entry's callback is called, or, without one, a message of
// event type is posted (nothing for type 0). All in the stack task.
void bta_sys_start_timer(TIMER_LIST_ENT* p_tle, UINT16 type, INT32 timeout);
void bta_sys_stop_timer(TIMER_LIST_ENT* p_tle);
// Each expiry of the stack task's kernel timer 1.
void bta_sys_timer_update();
// Timers stay stopped from here on.
void bta_sys_disable_timers();
// Registration runs under the kernel's scheduler lock of the caller.
void bta_sys_register(UINT8 id, const tBTA_SYS_REG* p_reg);
// Clears the registered flag only: messages still reach the module, but
// bta_sys_disable no longer calls its disable function.
void bta_sys_deregister(UINT8 id);
BOOLEAN bta_sys_is_register(UINT8 id);

// Shared-hardware users.
#define BTA_SYS_HW_BLUETOOTH 1
#define BTA_SYS_HW_FMRX 2
#define BTA_SYS_HW_FMTX 3
#define BTA_SYS_HW_GPS 4
#define BTA_SYS_MAX_HW_MODULES 6
typedef UINT16 tBTA_SYS_HW_MODULE;

// The hardware state machine (module 0).
#define BTA_SYS_HW_OFF 0
#define BTA_SYS_HW_STARTING 1
#define BTA_SYS_HW_ON 2
#define BTA_SYS_HW_STOPPING 3
#define BTA_SYS_API_ENABLE_EVT 0x0000
#define BTA_SYS_EVT_ENABLED_EVT 0x0001
#define BTA_SYS_EVT_STACK_ENABLED_EVT 0x0002
#define BTA_SYS_API_DISABLE_EVT 0x0003
#define BTA_SYS_EVT_DISABLED_EVT 0x0004
#define BTA_SYS_ERROR_EVT 0x0005
#define BTA_SYS_MAX_EVT 6
struct tBTA_SYS_HW_MSG {
  BT_HDR hdr;
  tBTA_SYS_HW_MODULE hw_module;
};
#define BTA_SYS_HW_OFF_EVT 0
#define BTA_SYS_HW_ON_EVT 1
typedef void(tBTA_SYS_HW_CBACK)(UINT8 event);

BOOLEAN bta_sys_sm_execute(BT_HDR* p_msg);
void bta_sys_hw_register(tBTA_SYS_HW_MODULE module, tBTA_SYS_HW_CBACK* p_cback);
void bta_sys_hw_unregister(tBTA_SYS_HW_MODULE module);
// Posts BTA_SYS_API_ENABLE_EVT / BTA_SYS_API_DISABLE_EVT for a user;
// FALSE when no buffer is free (nothing posted).
BOOLEAN bta_sys_hw_post(UINT16 event, tBTA_SYS_HW_MODULE module);
// Platform call-outs and their call-ins.
void bta_sys_hw_co_enable(tBTA_SYS_HW_MODULE module);
void bta_sys_hw_co_disable(tBTA_SYS_HW_MODULE module);
void bta_sys_hw_ci_enabled(tBTA_SYS_HW_MODULE module);
void bta_sys_hw_ci_disabled(tBTA_SYS_HW_MODULE module);
// For tests and logs: the machine's state and its active-module mask.
UINT8 bta_sys_hw_state();
UINT32 bta_sys_hw_active_mask();
// Calls the disable function of every registered module of the hardware
// module: Bluetooth ids 1 to 30, FM receiver 31, FM transmitter 32, GPS 34.
void bta_sys_disable(tBTA_SYS_HW_MODULE module);
// Posts a message to the stack task's mailbox 2.
void bta_sys_sendmsg(void* p_msg);
void bta_sys_hw_btm_cback(UINT8 status);

extern const BD_ADDR bd_addr_any;   // FF:FF:FF:FF:FF:FF
extern const BD_ADDR bd_addr_null;  // 00:00:00:00:00:00
// 0 when equal, -1 otherwise (no ordering).
int bdcmp(const BD_ADDR a, const BD_ADDR b);
int bdcmpany(const BD_ADDR a);
void bdsetany(BD_ADDR a);
void bdcpy(BD_ADDR dst, const BD_ADDR src);
