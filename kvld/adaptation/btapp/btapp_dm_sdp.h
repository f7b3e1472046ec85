// Local service records registered by the framework (btapp_dm_sdp.cc).
#pragma once

#include "adaptation/btapp/btapp_dm.h"

void btapp_sdp_hex_dump(const char* title, const UINT8* p, UINT32 n, BOOLEAN first_line_only);
void btapp_dm_add_remove_eir(UINT32 handle, BOOLEAN add);
void btapp_dm_sdp_add_record(const tDTUN_METHOD_CALL& c);
void btapp_dm_sdp_remove_record(const tDTUN_METHOD_CALL& c);
void btapp_dm_DelSDPRecord(const tDTUN_METHOD_CALL& c);
// An RFCOMM record for a Java server socket (btapp_bts_sdp.cc).
void btapp_dm_AddSDPRecord(const tDTUN_METHOD_CALL& c);
