// The A/V protocol registration multiplexer: AVDTP, AVCTP and the AVRCP
// records are registered once for the A/V roles that want them (module
// 18, the A/V source, and 19, a second A/V role), and released when the
// last role leaves.
#pragma once

#include "platform/gki/gki.h"
#include "stack/avdt/avdt_api.h"

// One above AVDTP's last callback event: the other role connected AVDTP.
#define BTA_AR_AVDT_CONN_EVT 22

void bta_ar_init();
void bta_ar_reg_avdt(const tAVDT_REG_SETTINGS* p_reg, tAVDT_EVT_CBACK p_cback, UINT8 sys_id);
void bta_ar_dereg_avdt(UINT8 sys_id);
void bta_ar_avdt_conn(UINT8 sys_id, const BD_ADDR bd_addr);
void bta_ar_reg_avct(UINT16 mtu, UINT16 mtu_br, UINT8 sec_mask, UINT8 sys_id);
void bta_ar_dereg_avct(UINT8 sys_id);
void bta_ar_reg_avrc(UINT16 service_uuid, const char* p_service_name, const char* p_provider_name, UINT16 categories,
                     UINT8 sys_id);
void bta_ar_dereg_avrc(UINT16 service_uuid, UINT8 sys_id);
