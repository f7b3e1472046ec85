// Stand-ins of the low-power protocol, the UART speed change and the AMP
// transport until they land; each records its call (stack_call_record.h).
// Completion callbacks are answered at once with success, as a transport
// without a low-power mode does.
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcilp_entry.h"
#include "stack/hci/hcisu.h"

#include <string>

void HCILP_Enable(UINT8* p_param, tHCILP_CBACK* p_cback) {
  stack_call_record("HCILP_Enable " + rec_p(p_param));
  if (p_cback) p_cback(0);
}
void HCILP_Disable(tHCILP_CBACK* p_cback) {
  stack_call_record("HCILP_Disable");
  if (p_cback) p_cback(0);
}
void HCILP_AppSleeping() { stack_call_record("HCILP_AppSleeping"); }
void HCILP_AllowBTDeviceSleep() { stack_call_record("HCILP_AllowBTDeviceSleep"); }
void HCILP_WakeupHost() { stack_call_record("HCILP_WakeupHost"); }
void HCILP_WakeupBTDevice() {}
void HCILP_IsTxDoneCplted(BOOLEAN) {}
void hcilp_do_allow_dev_sleep() { stack_call_record("hcilp_do_allow_dev_sleep"); }
BOOLEAN HCIUTIL_UpdateBaudRate(UINT8 baud, UINT32 clock_rate, tHCILP_CBACK* p_cback) {
  stack_call_record("HCIUTIL_UpdateBaudRate " + rec_u(baud) + " " + rec_u(clock_rate));
  int ok = stack_call_result("HCIUTIL_UpdateBaudRate", 1);
  if (ok && p_cback) p_cback(0);
  return BOOLEAN(ok);
}

void hcisu_amp_send(UINT8 controller_id, BT_HDR* p_msg) {
  stack_call_record("hcisu_amp_send " + rec_u(controller_id) + " " + rec_u(p_msg->event));
  GKI_freebuf(p_msg);
}
