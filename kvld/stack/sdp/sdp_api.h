// SDP's interface to the layers and modules above it: the local service
// record database the server offers, the client's discovery of a peer's
// records into a caller-supplied database with its readers, and the
// Device ID records. Everything runs in the stack task.
#pragma once

#include "platform/gki/bt_types.h"
#include "stack/btm/btm_int.h"

// ---- data element types ----
#define NULL_DESC_TYPE 0
#define UINT_DESC_TYPE 1
#define TWO_COMP_INT_DESC_TYPE 2
// The type number fills the top five bits of an element's descriptor byte, above a three-bit size
// index. A two-byte UUID is therefore 3 * 8 + 1 = 0x19, the byte the list builders write.
#define UUID_DESC_TYPE 3
#define TEXT_STR_DESC_TYPE 4
#define BOOLEAN_DESC_TYPE 5
// A local attribute of this type stores its elements only; the outer sequence header is not part
// of the value in the pad.
#define DATA_ELE_SEQ_DESC_TYPE 6
#define DATA_ELE_ALT_DESC_TYPE 7
#define URL_DESC_TYPE 8

// ---- sizes ----
#define SDP_MAX_RECORDS 20
// SDP_CreateRecord spends one of these on the handle attribute, which leaves 12 for the caller.
#define SDP_MAX_REC_ATTR 13
// Shared by all values of one record, not a limit per attribute. SDP_AddAttribute cuts a text that
// does not fit and refuses other types.
#define SDP_MAX_PAD_LEN 350
// Size of the scratch buffer in several list builders. It is larger than the pad, so a list that
// fits here can still be refused by SDP_AddAttribute.
#define SDP_MAX_ATTR_LEN 400
#define SDP_MAX_LIST_ELEMS 3
#define SDP_MAX_UUID_FILTERS 3
#define SDP_MAX_ATTR_FILTERS 15
// Also the size of the params array, which is why the builders cut param_count to it before they
// read.
#define SDP_MAX_PROTOCOL_PARAMS 2
#define SDP_MAX_DISC_SERVER_RECS 21
#define SDP_MAX_LIST_BYTE_COUNT 4096
// SDP_AddUuidSequence drops UUIDs beyond this count; at three bytes each its value takes at most
// 96 bytes.
#define SDP_MAX_UUID_SEQ 32
// Counts the element headers too, not only the value bytes.
#define SDP_MAX_ATTR_SEQ_LEN 100

// ---- completion statuses of a discovery ----
#define SDP_SUCCESS 0x0000
#define SDP_INVALID_REQ_SYNTAX 0x0003
#define SDP_INVALID_PDU_SIZE 0x0004
#define SDP_INVALID_CONT_STATE 0x0005
#define SDP_NO_RESOURCES 0x0006
// Statuses from here on lie outside the error codes the protocol itself defines; the low non-zero
// values above are such codes.
#define SDP_STATUS_NO_MATCH 0xFFF0
#define SDP_STATUS_CONN_FAILED 0xFFF1
#define SDP_STATUS_CFG_FAILED 0xFFF2
#define SDP_STATUS_GENERIC_ERROR 0xFFF3
#define SDP_STATUS_DB_FULL 0xFFF4
#define SDP_STATUS_SECURITY_FAILED 0xFFF6
#define SDP_STATUS_REJECTED 0xFFF7
#define SDP_STATUS_CANCELLED 0xFFF8
#define SDP_DB_FULL SDP_STATUS_DB_FULL

// ---- attribute ids and UUIDs the stack names ----
#define ATTR_ID_SERVICE_RECORD_HDL 0x0000
#define ATTR_ID_SERVICE_CLASS_ID_LIST 0x0001
#define ATTR_ID_SERVICE_ID 0x0003
#define ATTR_ID_PROTOCOL_DESC_LIST 0x0004
#define ATTR_ID_BROWSE_GROUP_LIST 0x0005
#define ATTR_ID_LANGUAGE_BASE_ATTR_ID_LIST 0x0006
#define ATTR_ID_BT_PROFILE_DESC_LIST 0x0009
#define ATTR_ID_DOCUMENTATION_URL 0x000A
#define ATTR_ID_CLIENT_EXE_URL 0x000B
#define ATTR_ID_ADDITION_PROTO_DESC_LISTS 0x000D
#define ATTR_ID_SERVICE_NAME 0x0100
#define ATTR_ID_SERVICE_DESCRIPTION 0x0101
#define ATTR_ID_SPECIFICATION_ID 0x0200
#define ATTR_ID_VENDOR_ID 0x0201
#define ATTR_ID_PRODUCT_ID 0x0202
#define ATTR_ID_PRODUCT_VERSION 0x0203
#define ATTR_ID_PRIMARY_RECORD 0x0204
#define ATTR_ID_VENDOR_ID_SOURCE 0x0205
// Adding this attribute to the primary Device ID record sets di_vendor_flag in sdp_cb.
#define ATTR_ID_EXT_VENDOR_VERSION 0x8001
// The log line of SDP_AddAttribute shows asterisks in place of this attribute's value.
#define ATTR_ID_EXT_PIN_CODE 0x8002

#define UUID_PROTOCOL_SDP 0x0001
#define UUID_PROTOCOL_RFCOMM 0x0003
#define UUID_PROTOCOL_L2CAP 0x0100
#define UUID_SERVCLASS_PUBLIC_BROWSE_GROUP 0x1002
#define UUID_SERVCLASS_PNP_INFORMATION 0x1200

// A protocol and its parameters (list builders and the discovery reader).
struct tSDP_PROTO_ELEMENT {
  UINT16 proto_uuid;
  UINT16 param_count;
  // For RFCOMM the builders send only the low byte of a parameter, as a one-byte integer; for
  // other protocols all 16 bits go out.
  UINT16 params[SDP_MAX_PROTOCOL_PARAMS];
};

// One additional protocol descriptor list.
struct tSDP_PROTO_LIST_ELEM {
  // The builder reads at most SDP_MAX_LIST_ELEMS entries, even if this count is higher.
  UINT16 list_count;
  tSDP_PROTO_ELEMENT list[SDP_MAX_LIST_ELEMS];
};

// ---- the discovery database (memory the caller owns) ----
struct tSDP_DISC_ATTRIBUTE;
struct tSDP_DISC_RECORD;
union tSDP_DISC_ATVAL {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT8 array[4];  // the value's first bytes; longer values go on (sdp_disc_attr_bytes)
  tSDP_DISC_ATTRIBUTE* sub_list;
};

struct tSDP_DISC_ATTRIBUTE {
  tSDP_DISC_ATTRIBUTE* next_attr;
  UINT16 attr_id;
  UINT16 attr_len_type;  // type in bits 15-12, length in bits 11-0
  // Must stay the last member: a value longer than the union runs on past the end of the struct.
  // Copying the struct by value would lose that tail.
  tSDP_DISC_ATVAL attr_val;
};
// Twelve bits hold a length of up to 4095. For example 0x3002 splits into type 3 (UUID) and length
// 2.
#define SDP_DISC_ATTR_LEN(len_type) ((len_type) & 0x0FFF)
#define SDP_DISC_ATTR_TYPE(len_type) ((len_type) >> 12)

struct tSDP_DISC_RECORD {
  tSDP_DISC_ATTRIBUTE* first_attr;
  tSDP_DISC_RECORD* next_rec;
  UINT32 read_time;
  BD_ADDR peer_bd;
};
typedef tSDP_DISC_RECORD tSDP_DISC_REC;

// Lies at the front of the caller's buffer. Records are reached through first_rec and next_rec,
// and attributes through first_attr and next_attr, so the buffer must not be moved or freed while
// a reader's result is in use.
struct tSDP_DISC_DATABASE {
  UINT32 db_bytes;
  UINT32 db_free;
  tSDP_DISC_RECORD* first_rec;
  UINT16 uuid_count;
  tSDP_UUID_VALUE uuid_list[SDP_MAX_UUID_FILTERS];
  UINT16 attr_id_count;
  UINT16 attr_id_list[SDP_MAX_ATTR_FILTERS];
  UINT8* free_at;
  UINT8* raw_data;
  UINT32 raw_bytes;
  UINT32 raw_fill;
};

// The value bytes of a discovered attribute (text, URL, long integers,
// 128-bit UUIDs): attr_len bytes from here.
inline UINT8* sdp_disc_attr_bytes(tSDP_DISC_ATTRIBUTE* p) { return reinterpret_cast<UINT8*>(&p->attr_val); }
inline const UINT8* sdp_disc_attr_bytes(const tSDP_DISC_ATTRIBUTE* p) {
  return reinterpret_cast<const UINT8*>(&p->attr_val);
}

typedef void(tSDP_DISC_CMPL_CB)(UINT16 result);

// ---- set-up ----
void sdp_init();
UINT8 SDP_SetTraceLevel(UINT8 new_level);
void SDP_SetIdleTimeout(const BD_ADDR addr, UINT16 timeout);

// ---- local database ----
UINT32 SDP_CreateRecord();
// Handle 0 deletes every record and also clears the Device ID state.
BOOLEAN SDP_DeleteRecord(UINT32 handle);
BOOLEAN SDP_AddAttribute(UINT32 handle, UINT16 attr_id, UINT8 attr_type, UINT32 attr_len, const UINT8* p_val);
BOOLEAN SDP_DeleteAttribute(UINT32 handle, UINT16 attr_id);
BOOLEAN SDP_AddServiceClassIdList(UINT32 handle, UINT16 num_services, const UINT16* p_service_uuids);
BOOLEAN SDP_AddProtocolList(UINT32 handle, UINT16 num_elem, const tSDP_PROTO_ELEMENT* p_elem_list);
BOOLEAN SDP_AddAdditionProtoLists(UINT32 handle, UINT16 num_elem, const tSDP_PROTO_LIST_ELEM* p_proto_list);
BOOLEAN SDP_AddProfileDescriptorList(UINT32 handle, UINT16 profile_uuid, UINT16 version);
BOOLEAN SDP_AddLanguageBaseAttrIDList(UINT32 handle, UINT16 lang, UINT16 char_enc, UINT16 base_id);
BOOLEAN SDP_AddUuidSequence(UINT32 handle, UINT16 attr_id, UINT16 num_uuids, const UINT16* p_uuids);
BOOLEAN SDP_AddSequence(UINT32 handle, UINT16 attr_id, UINT16 num_elem, const UINT8* type, const UINT8* len,
                        UINT8* const* p_val);
// p_data_len is the buffer size on entry and the record's length on success. The result is the
// offset in p_data at which the record starts, 0 or 1, or -1 on failure.
INT32 SDP_ReadRecord(UINT32 handle, UINT8* p_data, INT32* p_data_len);

// ---- discovery ----
BOOLEAN SDP_InitDiscoveryDb(tSDP_DISC_DATABASE* p_db, UINT32 len, UINT16 num_uuid, const tSDP_UUID_VALUE* p_uuid_list,
                            UINT16 num_attr, const UINT16* p_attr_list);
// The outcome arrives through p_cb, so p_db has to stay valid until then.
BOOLEAN SDP_ServiceSearchRequest(const UINT8* p_bd_addr, tSDP_DISC_DATABASE* p_db, tSDP_DISC_CMPL_CB* p_cb);
BOOLEAN SDP_ServiceSearchAttributeRequest(const UINT8* p_bd_addr, tSDP_DISC_DATABASE* p_db, tSDP_DISC_CMPL_CB* p_cb);
BOOLEAN SDP_CancelServiceSearch(tSDP_DISC_DATABASE* p_db);

tSDP_DISC_REC* SDP_FindAttributeInDb(tSDP_DISC_DATABASE* p_db, UINT16 attr_id, tSDP_DISC_REC* p_start_rec);
tSDP_DISC_ATTRIBUTE* SDP_FindAttributeInRec(tSDP_DISC_REC* p_rec, UINT16 attr_id);
tSDP_DISC_REC* SDP_FindServiceInDb(tSDP_DISC_DATABASE* p_db, UINT16 service_uuid, tSDP_DISC_REC* p_start_rec);
tSDP_DISC_REC* SDP_FindServiceUUIDInDb(tSDP_DISC_DATABASE* p_db, const tSDP_UUID_VALUE* p_uuid,
                                       tSDP_DISC_REC* p_start_rec);
BOOLEAN SDP_FindProtocolListElemInRec(tSDP_DISC_REC* p_rec, UINT16 layer_uuid, tSDP_PROTO_ELEMENT* p_elem);
BOOLEAN SDP_FindAddProtoListsElemInRec(tSDP_DISC_REC* p_rec, UINT16 layer_uuid, tSDP_PROTO_ELEMENT* p_elem);
BOOLEAN SDP_FindProfileVersionInRec(tSDP_DISC_REC* p_rec, UINT16 profile_uuid, UINT16* p_version);

// ---- Device ID ----
#define SDP_DI_REG_FAILED 6
// The Device ID codes are a separate set: SDP_DI_REG_FAILED has the same value as
// SDP_NO_RESOURCES, so a result can only be read knowing which call gave it.
#define SDP_DI_DISC_FAILED 8
#define SDP_NO_DI_RECORD_FOUND 9
#define SDP_ERR_ATTR_NOT_PRESENT 10
#define SDP_ILLEGAL_PARAMETER 11
#define SDP_DI_COMPLETE_FAILED 7
// Size of the arrays below, so a terminated string has at most 99 characters.
#define SDP_MAX_ATTR_STR 100
#define BLUETOOTH_DI_SPECIFICATION 0x0103
#define DI_VENDOR_ID_SOURCE_BTSIG 0x0001

struct tSDP_DEVICE_ID_INFO {
  UINT16 vendor;
  UINT16 vendor_id_source;
  UINT16 product;
  UINT16 version;
  BOOLEAN primary_record;
  char client_executable_url[SDP_MAX_ATTR_STR];
  char service_description[SDP_MAX_ATTR_STR];
  char documentation_url[SDP_MAX_ATTR_STR];
};

struct tSDP_DEVICE_ID_READ {
  // Present only when reading: SDP_SetLocalDiRecord takes a tSDP_DEVICE_ID_INFO, which has no
  // place for it.
  UINT16 spec_id;
  tSDP_DEVICE_ID_INFO rec;
};

UINT16 SDP_SetLocalDiRecord(const tSDP_DEVICE_ID_INFO* p_device_info, UINT32* p_handle);
UINT16 SDP_GetLocalDiRecord(tSDP_DEVICE_ID_READ* p_device_info, UINT32* p_handle);
UINT16 SDP_DiDiscover(const BD_ADDR remote_device, tSDP_DISC_DATABASE* p_db, UINT32 len, tSDP_DISC_CMPL_CB* p_cb);
UINT8 SDP_GetNumDiRecords(tSDP_DISC_DATABASE* p_db);
// Records are counted from 1, so indexes run from 1 to the result of SDP_GetNumDiRecords.
UINT16 SDP_GetDiRecord(UINT8 get_record_index, tSDP_DEVICE_ID_READ* p_device_info, tSDP_DISC_DATABASE* p_db);

BOOLEAN VKT_ExtCreateRecord();
BOOLEAN VKT_ExtAddPinCode();
UINT32 vkt_sdp_show_ext(UINT32 ignored, const char* text);
