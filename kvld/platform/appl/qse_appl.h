// The daemon's application task (task 2), the controller bring-up
// callbacks of start-up, and the records they read.
#pragma once

#include "platform/gki/gki.h"

#include "platform/cfg/kvl_cfg.h"
#include "platform/qse_main.h"

#define QSE_APPL_MODULE_STATE_NONE 0
#define QSE_APPL_MODULE_STATE_BASE 1
#define QSE_APPL_MODULE_STATE_ALL 2

// ---- Application task ----
#define QSE_APPL_MBOX_EVT 0x0001
#define QSE_APPL_STARTUP_EVT 0x0100
#define QSE_APPL_SHUTDOWN_EVT 0x0200
#define QSE_APPL_DM_ENABLED_EVT 0x1000
#define QSE_APPL_MAX_MODULE_ID 38
#define QSE_APPL_BASE_MASK0 0x80000000u  // id 31, FM receiver
#define QSE_APPL_BASE_MASK1 0x00000001u  // id 32, FM transmitter

void QSE_appl_task(UINT32 param);
int BTAPP_enable_bta(const UINT32 mask[2]);
int BTAPP_disable_bta(const UINT32 mask[2]);
void BTAPP_dtun_set_server_state(UINT8 state);
void qse_start_lpm_amp(UINT8 lpm, UINT8 amp);
int btapp_HCILP_Enable(UINT8 mode, void (*p_cback)(UINT8 status));
void btapp_dm_amp_status_cback(UINT8 event, void* p_status);
int BTAPP_BtNiceChange(UINT8 id, UINT8 change);
int btapp_platform_btamp_busy_change(UINT8 change);
// Dispatches one mail of mailbox 0 (frees it unless its handler kept it).
void btapp_dispatch_mail(BT_HDR* p_msg);

// ---- Controller bring-up callbacks ----
extern const UINT32 baud_to_userial_idx_tbl[16];
void qse_main_reconfigure_baud(void (*cback)(UINT8 status));
void qse_main_baud_reconfig_cback_1(UINT8 status);
void qse_main_rln_cplt(void* p_name);
void qse_main_patchram_cback(UINT8 status);
void qse_main_baud_reconfig_cback_2(UINT8 status);
void qse_main_write_bda_cback(void* p);
BOOLEAN qse_main_findpatch(const char* prefix);
BOOLEAN qse_main_fexists(const char* path);
