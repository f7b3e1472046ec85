// The per-profile glue of the adaptation layer that the application task
// starts, stops and hands mail to.
#pragma once

#include "platform/gki/gki.h"

void btapp_dg_init();
void btapp_dg_disable();
void btapp_ag_enable();
void btapp_ag_disable();
void btapp_opc_init();
void BTA_OpcDisable();
void btapp_ops_init();
void BTA_OpsDisable();
void btapp_fts_init();
void btapp_fts_disable();
void btapp_pr_init();
void BTA_PrDisable();
void btapp_sc_init();
void btapp_sc_disable();
void btapp_av_enable(BOOLEAN enable);
void btapp_hh_init();
void btapp_hh_disable();
void btapp_pbs_init();
void btapp_pbs_disable();
void btapp_bts_init();
void btapp_mse_init();
void btapp_mse_disable();
void btapp_vesk_init();
int KVL_TestmodeInit(int mode);

UINT8 BTAPP_DmHandleEvents(BT_HDR* p_msg);
UINT8 BTAPP_AgHandleEvents(BT_HDR* p_msg);
UINT8 BTAPP_OpcHandleEvents(BT_HDR* p_msg);
UINT8 BTAPP_OpsHandleEvents(BT_HDR* p_msg);
UINT8 BTAPP_FtsHandleEvents(BT_HDR* p_msg);
UINT8 BTAPP_AvHandleEvents(BT_HDR* p_msg);
UINT8 BTAPP_BusappHandleEvents(BT_HDR* p_msg);
UINT8 KVL_TstHandleTestModeEvent(BT_HDR* p_msg, void* p_test_mode);
UINT8 QSE_TstHandleHciCbackEvent(BT_HDR* p_msg);
// Opens the 802.11 AMP transport; non-zero when open.
UINT8 HCISU_AmpInit();
