// What the daemon's start-up and stop call in the subsystems around the
// platform: the drivers, the HCI and stack tasks, the application task,
// the protocol layers' init routines and the adaptation layer. Each
// subsystem defines these with exactly these signatures.
#pragma once

#include "platform/gki/bt_types.h"

// Drivers: power line, timers, UART, local IPC.
void UPIO_Init(void* p_cfg);
void UTIMER_Init(void* p_cfg);
void USERIAL_Init(void* p_cfg);
void UIPC_Init(void* p_init_info);
void UIPC_Close(UINT8 ch_id);

// Stack task: control-block defaults before the tasks exist, and its entry.
void QSE_Init();
void btu_task(UINT32 param);

// HCI transport task; qse_hcisu_use_h4 points p_hcisu_cfg at
// qse_hcisu_h4_cfg and p_hcisu_if at hcisu_h4 before the task starts.
void qse_hcisu_use_h4();
void qse_hcisu_task(UINT32 param);
typedef void (*tHCISU_LP_CBACK)(UINT8 status);
void qse_hcisu_lp_disable(tHCISU_LP_CBACK p_cback);

// 802.11 AMP transport.
void HCISU_AmpShutdown(UINT8 ctrl_id);

// Device manager: open ACL links; all of them disconnected with a reason
// (the stack task sends the commands; from a thread that is no task, once
// it has called btu_hcif_post_from_this_thread).
UINT16 BTM_GetNumAclLinks();
void btm_remove_all_acl(UINT8 reason);
void btu_hcif_post_from_this_thread();

// Application task.
void QSE_appl_task(UINT32 param);

// Adaptation layer: the A2DP encoder and audio reader, the phonebook
// worker, and the client interface server's stop.
void sbc_encode_task(UINT32 param);
void av_src_read_task(UINT32 param);
void pbs_sql_task(UINT32 param);
int KVL_IF_ServerShutdown();

// Protocol layers and application modules run once by QSE_InitStack.
void RFCOMM_Init();
void DUN_Init();
void OBX_Init();
void BIP_Init();
void BTA_BicInit();
void GOEP_Init();
void BPP_Init();
void BNEP_Init();
void PAN_Init();
void A2D_Init();
void AVRC_Init();
void GAP_Init();
void SAP_Init();
void HID_HostInit();
