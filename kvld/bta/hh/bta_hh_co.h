// The HID call-outs of the host module (the adaptation layer's HID glue;
// stand-ins that drop the reports are built in).
#pragma once

#include "platform/gki/gki.h"

void bta_hh_co_open(UINT8 dev_handle, UINT8 sub_class, UINT16 attr_mask, UINT8 app_id);
void bta_hh_co_data(UINT8 dev_handle, const UINT8* p_rpt, UINT16 len, UINT8 mode, UINT8 sub_class, UINT8 ctry_code,
                    UINT8 app_id);
void bta_hh_co_close(UINT8 dev_handle, UINT8 app_id);
