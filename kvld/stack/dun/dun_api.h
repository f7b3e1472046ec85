// Dial-up networking, fax and serial-port services over RFCOMM: their
// SDP records, finding one on a peer, and opening, listening for and
// closing their connections.
#pragma once

#include "stack/rfcomm/port_api.h"
#include "stack/sdp/sdp_api.h"

#define DUN_SUCCESS 0
#define DUN_FAIL 1

#define DUN_FEA_AUDIO 0x0001
#define DUN_FEA_FAX_CLASS1 0x0002
#define DUN_FEA_FAX_CLASS2_0 0x0004
#define DUN_FEA_FAX_CLASS2 0x0008

typedef void(tDUN_FIND_CBACK)(BOOLEAN found, UINT8 scn, const char* p_name, UINT16 name_len, UINT16 features);

void DUN_Init();
UINT8 DUN_SetTraceLevel(UINT8 new_level);
UINT8 DUN_AddRecord(UINT16 service_uuid, const char* p_service_name, UINT8 scn, UINT16 features,
                    UINT32 sdp_handle);
UINT8 DUN_FindService(UINT16 service_uuid, const BD_ADDR bd_addr, tSDP_DISC_DATABASE* p_db, UINT32 db_len,
                      tDUN_FIND_CBACK* p_cback);
UINT8 DUN_Connect(UINT16 service_uuid, const BD_ADDR bd_addr, UINT8 scn, UINT16 mtu, UINT8 security,
                  UINT16* p_handle, tPORT_CONN_CBACK* p_cback);
UINT8 DUN_Listen(UINT16 service_uuid, const char* p_service_name, UINT8 scn, UINT16 mtu, UINT8 security,
                 UINT16* p_handle, tPORT_CONN_CBACK* p_cback);
UINT8 DUN_Close(UINT16 handle);
UINT8 DUN_Shutdown(UINT16 handle);
