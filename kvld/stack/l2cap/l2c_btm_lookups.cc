// Look-ups of the device manager's records that L2CAP needs and the
// device manager has no entry point for.
#include "stack/l2cap/l2c_btm_deps.h"

BOOLEAN btm_local_supports_role_switch() {
  // LMP feature byte 0, bit 5: role switch.
  return BOOLEAN((btm_cb.devcb.local_features[0] & 0x20) != 0);
}

void btm_get_page_params(const BD_ADDR bda, UINT8* p_psrm, UINT8* p_psm, UINT16* p_clock_offset) {
  // Without an inquiry result: R1, mandatory scan mode, the clock offset the
  // device record last saw (if any).
  *p_psrm = 1;
  *p_psm = 0;
  *p_clock_offset = 0;
  if (const tBTM_INQ_INFO* p_inq = BTM_InqDbRead(bda)) {
    *p_psrm = p_inq->results.page_scan_rep_mode;
    *p_psm = p_inq->results.page_scan_mode;
    *p_clock_offset = p_inq->results.clock_offset | 0x8000;  // valid
    return;
  }
  if (const tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bda)) *p_clock_offset = p_dev->clock_offset;
}
