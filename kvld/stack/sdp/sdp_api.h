// What the device manager uses of SDP: the local record database and the
// client's service search into a discovery database.
#pragma once

#include "platform/gki/bt_types.h"
#include "stack/btm/btm_int.h"

#define SDP_MAX_RECORDS 20
#define SDP_DB_FULL 0xFFF4
#define UUID_DESC_TYPE 3
#define TEXT_STR_DESC_TYPE 4
#define UUID_PROTOCOL_L2CAP 0x0100
#define UUID_PROTOCOL_RFCOMM 0x0003
#define ATTR_ID_SERVICE_CLASS_ID_LIST 0x0001
#define ATTR_ID_BROWSE_GROUP_LIST 0x0005
#define ATTR_ID_SERVICE_NAME 0x0100
#define UUID_SERVCLASS_PUBLIC_BROWSE_GROUP 0x1002
#define SDP_MAX_LIST_ELEMS 3

struct tSDP_PROTOCOL_ELEM {
  UINT16 protocol_uuid;
  UINT16 num_params;
  UINT16 params[2];
};

// A discovered record of the discovery database.
struct tSDP_DISC_REC;
struct tSDP_DISC_DATABASE;
typedef void(tSDP_DISC_CMPL_CB)(UINT16 result);

UINT32 SDP_CreateRecord();
BOOLEAN SDP_DeleteRecord(UINT32 handle);
BOOLEAN SDP_AddProtocolList(UINT32 handle, UINT16 num_elem, const tSDP_PROTOCOL_ELEM* p_elem_list);
BOOLEAN SDP_AddSequence(UINT32 handle, UINT16 attr_id, UINT16 num_elem, const UINT8* type, const UINT8* len,
                        UINT8* const* p_val);
BOOLEAN SDP_AddAttribute(UINT32 handle, UINT16 attr_id, UINT8 attr_type, UINT32 attr_len, const UINT8* p_val);
BOOLEAN SDP_AddUuidSequence(UINT32 handle, UINT16 attr_id, UINT16 num_uuids, const UINT16* p_uuids);
BOOLEAN SDP_InitDiscoveryDb(tSDP_DISC_DATABASE* p_db, UINT32 len, UINT16 num_uuid, const tSDP_UUID_VALUE* p_uuid_list,
                            UINT16 num_attr, const UINT16* p_attr_list);
BOOLEAN SDP_ServiceSearchRequest(const UINT8* p_bd_addr, tSDP_DISC_DATABASE* p_db, tSDP_DISC_CMPL_CB* p_cb);
tSDP_DISC_REC* SDP_FindServiceInDb(tSDP_DISC_DATABASE* p_db, UINT16 service_uuid, tSDP_DISC_REC* p_start_rec);
tSDP_DISC_REC* SDP_FindAttributeInDb(tSDP_DISC_DATABASE* p_db, UINT16 attr_id, tSDP_DISC_REC* p_start_rec);
