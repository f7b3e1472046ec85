// Low-power sleep protocol and UART speed change entry points that the
// HCI task and the H4 transport call.
#pragma once

#include "platform/gki/bt_types.h"

typedef void(tHCILP_CBACK)(UINT8 status);  // 0 success, 1 failure

// p_param: 14-byte parameter block, or nullptr.
void HCILP_Enable(UINT8* p_param, tHCILP_CBACK* p_cback);
void HCILP_Disable(tHCILP_CBACK* p_cback);
void HCILP_AppSleeping();
void HCILP_AllowBTDeviceSleep();
void HCILP_WakeupHost();
void HCILP_WakeupBTDevice();
void HCILP_IsTxDoneCplted(BOOLEAN done);
void hcilp_do_allow_dev_sleep();
// FALSE when the change could not be started.
BOOLEAN HCIUTIL_UpdateBaudRate(UINT8 baud, UINT32 clock_rate, tHCILP_CBACK* p_cback);
