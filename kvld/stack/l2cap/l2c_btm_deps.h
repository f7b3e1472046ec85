// What L2CAP uses of the device manager: link bookkeeping, security
// access by PSM, power modes and role switches, all from the device
// manager's own code; the few look-ups it has no entry point for are in
// l2c_btm_lookups.cc over its records.
#pragma once

#include "platform/gki/gki.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btm/btm_sec_int.h"

#define BTM_ROLE_MASTER 0
#define BTM_ROLE_SLAVE 1

typedef tBTM_SEC_CBACK tBTM_SEC_CALLBACK;

// True when the local LMP features allow a role switch.
BOOLEAN btm_local_supports_role_switch();
// Page-scan parameters of the peer from the inquiry database and device
// record: repetition mode, scan mode, clock offset.
void btm_get_page_params(const BD_ADDR bda, UINT8* p_psrm, UINT8* p_psm, UINT16* p_clock_offset);
