// Entry points of the layers above the device manager and L2CAP that the
// stack task dispatches messages and timers to.
#pragma once

#include "platform/gki/gki.h"
#include "platform/qse_main.h"

// Start-up of the protocol layers and of the application layer.
void amp_init();
void sdp_init();
void bta_sys_init();
void bta_sys_event(BT_HDR* p_msg);
void bta_sys_timer_update();

// Messages of mailbox 0 (the message body follows the BT_HDR).
void obx_cl_proc_evt(void* p_evt);
void obx_sr_proc_evt(void* p_evt);
void obx_cl_proc_l2c_evt(void* p_evt);
void obx_sr_proc_l2c_evt(void* p_evt);
void sap_proc_btu_event(BT_HDR* p_msg);
void bpp_pr_proc_event(BT_HDR* p_msg);
void bpp_snd_proc_event(BT_HDR* p_msg);
void bip_proc_btu_event(BT_HDR* p_msg);

// Timer handlers.
void sdp_conn_timeout(void* p_ccb);
void rfcomm_process_timeout(tGKI_TIMER_ENTRY* p_tle);
void bnep_process_timeout(tGKI_TIMER_ENTRY* p_tle);
void obx_cl_timeout(tGKI_TIMER_ENTRY* p_tle);
void obx_sr_timeout(tGKI_TIMER_ENTRY* p_tle);
void obx_sr_sess_timeout(tGKI_TIMER_ENTRY* p_tle);
void avdt_process_timeout(tGKI_TIMER_ENTRY* p_tle);
void hidh_proc_repage_timeout(tGKI_TIMER_ENTRY* p_tle);
void sap_process_timeout();
void amp_manager_timeout(tGKI_TIMER_ENTRY* p_tle);
