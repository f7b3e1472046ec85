// FM receiver and transmitter glue: their start and stop, their mail
// handler and the vendor-event callbacks they will register.
#pragma once

#include "platform/gki/gki.h"

void btapp_fm_init();
void btapp_fmtx_init();
void btapp_fm_disable();
void btapp_fmtx_disable();
UINT8 BTAPP_FmHandleEvents(BT_HDR* p_msg);
void bta_fm_rcv_intrp_cback(UINT8 len, UINT8* p);
void bta_fmtx_rcv_intrp_cback(UINT8 len, UINT8* p);
