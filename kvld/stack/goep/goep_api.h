// The object-exchange services' shared helpers: the service record of an
// OBEX server over RFCOMM or L2CAP, the RFCOMM security of a service,
// messages and file call-in answers posted to the stack task, and a name
// for each status.
#pragma once

#include "platform/gki/bt_types.h"

#define GOEP_SUCCESS 0
#define GOEP_ERROR 1
#define GOEP_RESOURCES 2
#define GOEP_INVALID_PARAM 3
typedef UINT8 tGOEP_STATUS;

#define GOEP_TRACE_LAYER 0x10
#define GOEP_ATTR_ID_L2CAP_PSM 0x0200
#define GOEP_UUID_PROTOCOL_OBEX 0x0008
#define GOEP_MAX_SEC_NAME_LEN 21

struct tGOEP_CB {
  UINT8 trace_level;
};
extern tGOEP_CB goep_cb;

void GOEP_Init();
UINT8 GOEP_SetTraceLevel(UINT8 level);

tGOEP_STATUS GOEP_Register(const char* p_name, UINT32* p_sdp_handle, UINT8 scn, UINT8 num_srv_class,
                           const UINT16* p_service_class_uuids, UINT16 profile_id, UINT16 version);
tGOEP_STATUS GOEP_Register2(const char* p_name, UINT32* p_sdp_handle, UINT16 psm, UINT8 num_srv_class,
                            const UINT16* p_service_class_uuids, UINT16 profile_id, UINT16 version);
tGOEP_STATUS GOEP_AddProtoLists(UINT32 sdp_handle, UINT8 scn);
BOOLEAN GOEP_SetSecurityLevel(BOOLEAN is_originator, const char* p_name, UINT8 service_id, UINT16 sec_level,
                              UINT8 scn);

void GOEP_SendMsg(void* p_msg);
void GOEP_FreeBuf(void** pp_buf);
void GOEP_OpenRsp(UINT32 fd, UINT16 status, UINT32 file_size, UINT16 event);
void GOEP_ReadRsp(UINT32 fd, UINT16 status, UINT16 bytes_read, UINT16 event);
void GOEP_WriteRsp(UINT32 fd, UINT16 status, UINT16 event);
void GOEP_DirentryRsp(UINT16 status, UINT16 event);

const char* GOEP_ErrorName(tGOEP_STATUS status);
