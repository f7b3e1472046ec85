// What the local-device work of the device manager needs of the other
// parts of the device manager and of L2CAP.
#pragma once

#include "platform/gki/gki.h"

void btm_inq_db_init();
void btm_acl_init();
void btm_sec_init(UINT8 sec_mode);
void btm_sco_init();
void btm_amp_init();
void btm_inq_db_reset();
void btm_discovery_db_reset();
void btm_sec_reset_all_states();               // device records back to idle
void btm_inq_restore_scan_defaults();
void btm_pm_reset();
void btm_sec_dev_reset();
void btm_fail_link_requests(UINT8 status);     // link-policy and RSSI callbacks
UINT8 BTM_SetInquiryMode(UINT8 mode);
UINT8 BTM_SetPinType(UINT8 pin_type, const UINT8* pin_code, UINT8 pin_code_len);
void btm_set_default_link_policy_bits(UINT16 set_mask, UINT16 clear_mask);
void btm_sco_set_esco_supported(BOOLEAN supported);

void l2cu_device_reset();
void l2c_link_processs_num_bufs(UINT16 num_lm_acl_bufs);
void l2cu_set_non_flushable_pbf(BOOLEAN is_supported);
