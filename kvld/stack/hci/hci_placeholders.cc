// Stand-in of the AMP transport until it lands; it records its call
// (stack_call_record.h).
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcisu.h"

#include <string>

void hcisu_amp_send(UINT8 controller_id, BT_HDR* p_msg) {
  stack_call_record("hcisu_amp_send " + rec_u(controller_id) + " " + rec_u(p_msg->event));
  GKI_freebuf(p_msg);
}
