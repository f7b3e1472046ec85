// The DM command sub-system SUB_DM for an engineering client: controller
// memory read and write by vendor command 0xFC0A and the security mode;
// and the DTUN method that switches test mode or sets a trace level.
#pragma once

#include <cstdint>

#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"

#define BTAPP_DM_CMD_PEEK_POKE 63
#define BTAPP_DM_SUB_PEEK_POKE 10
#define BTAPP_DM_CMD_SEC_MODE 0x1000
// Access type and address ahead of the data.
#define BTAPP_DM_PEEK_POKE_HDR 9
// The vendor command carries at most 255 parameter bytes: 5 and the data.
#define BTAPP_DM_PEEK_POKE_DATA_MAX 250

void btapp_dm_cmd_init();
void btapp_dm_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void super_peek_poke_cback(void* p_cmpl);
void btapp_dm_SetTestMode(const tDTUN_METHOD_CALL& call);
