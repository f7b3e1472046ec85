// AMP link keys: the generic AMP key (type 0) derived from a BR/EDR link
// key, and the dedicated keys of 802.11 (type 1) and ECMA (type 2)
// controllers derived from it.
#pragma once

#include "platform/gki/bt_types.h"

#define AMP_KEY_LEN 32
#define AMP_KEY_TYPE_GAMP 0
#define AMP_KEY_TYPE_802_11 1
#define AMP_KEY_TYPE_ECMA 2
#define AMP_KEY_TYPE_NONE 255  // the link cannot be secured

// HMAC-SHA-256 of the key identifier under the 32-byte key, both in the
// stored order (each reversed around the HMAC).
void amp_sec_hmac(const char* key_id, const UINT8* p_key, UINT8* p_out);
// The generic AMP key from W (32 bytes), stored in the device record.
void amp_sec_calc_gamp(const BD_ADDR bd_addr, const UINT8* p_key, UINT8* p_out);
// A new BR/EDR link key: a new generic AMP key, and the AMP link to the
// device (whose key came from the old one) ended.
void amp_sec_get_new_gamp(const BD_ADDR bd_addr, const UINT8* p_link_key, UINT8* p_out);
// The dedicated key for a controller type from the generic key: its type
// and the length the controller takes (32 for 802.11, 16 otherwise).
BOOLEAN amp_sec_dedicated_key(UINT8 ctrlr_type, const UINT8* p_gamp, UINT8* p_out, UINT8* p_key_type,
                              UINT8* p_key_len);
// Ends the AMP physical link to the device, if there is one.
void amp_disconn_rcs_on_rh_starts(const BD_ADDR bd_addr);
