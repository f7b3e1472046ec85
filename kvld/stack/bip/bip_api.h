// The imaging engine: the four roles of basic imaging over the OBEX
// engine (the initiator IP and its referenced-objects server IS, the
// responder RP and its secondary client RS), the records that cross the
// interface, the events given to the users' callbacks and the file-system
// call-outs. Every BIP_ call copies its arguments into a pool buffer and
// posts it to the stack task; the protocol work runs there.
#pragma once

#include "platform/gki/bt_types.h"
#include "stack/gap/gap_api.h"

// ---- role types (bit 1: responder side, bit 0: server) ----
#define BIP_TYPE_IP 4
#define BIP_TYPE_IS 5
#define BIP_TYPE_RS 6
#define BIP_TYPE_RP 7

// ---- results of the calls ----
#define BIP_SUCCESS 0
#define BIP_NO_RESOURCES 3
#define BIP_INVALID_OP 4
#define BIP_CANNOT_ABORT 6

// ---- services (connected service index) ----
#define BIP_SERVICE_PUSH 1
#define BIP_SERVICE_PULL 2
#define BIP_SERVICE_ADV_PRINT 3
#define BIP_SERVICE_AUTO_ARCHIVE 4
#define BIP_SERVICE_REMOTE_CAMERA 5
#define BIP_SERVICE_REMOTE_DISPLAY 6
#define BIP_SERVICE_REF_OBJECTS 7
#define BIP_SERVICE_ARCH_OBJECTS 8
#define BIP_NUM_SERVICES 8

// ---- supported functions, features, capabilities ----
#define BIP_FN_GET_CAPS 0x1
#define BIP_FN_PUT_IMAGE 0x2
#define BIP_FN_PUT_ATTACH 0x4
#define BIP_FN_PUT_THUMB 0x8
#define BIP_FN_REMOTE_DISP 0x10
#define BIP_FN_GET_LIST 0x20
#define BIP_FN_GET_PROPS 0x40
#define BIP_FN_GET_IMAGE 0x80
#define BIP_FN_GET_THUMB 0x100
#define BIP_FN_GET_ATTACH 0x200
#define BIP_FN_DELETE 0x400
#define BIP_FN_START_PRINT 0x800
#define BIP_FN_GET_PARTIAL 0x1000
#define BIP_FN_START_ARCHIVE 0x2000
#define BIP_FN_GET_MONITOR 0x4000
#define BIP_FN_GET_STATUS 0x10000

#define BIP_FT_PUSH 0x1
#define BIP_FT_PUSH_STORE 0x2
#define BIP_FT_PUSH_PRINT 0x4
#define BIP_FT_PUSH_DISPLAY 0x8
#define BIP_FT_PULL 0x10
#define BIP_FT_ADV_PRINT 0x20
#define BIP_FT_AUTO_ARCHIVE 0x40
#define BIP_FT_REMOTE_CAMERA 0x80
#define BIP_FT_REMOTE_DISPLAY 0x100

#define BIP_CAP_GENERIC 0x1
#define BIP_CAP_CAPTURING 0x2
#define BIP_CAP_PRINTING 0x4
#define BIP_CAP_DISPLAYING 0x8

// ---- operations ----
#define BIP_OP_GET_CAPS 1
#define BIP_OP_GET_LIST 2
#define BIP_OP_GET_PROPS 3
#define BIP_OP_GET_IMAGE 4
#define BIP_OP_GET_THUMB 5
#define BIP_OP_GET_ATTACH 6
#define BIP_OP_GET_PARTIAL 7
#define BIP_OP_GET_MONITOR 8
#define BIP_OP_GET_STATUS 9
#define BIP_OP_PUT_IMAGE 0x80
#define BIP_OP_PUT_THUMB 0x81
#define BIP_OP_PUT_ATTACH 0x82
#define BIP_OP_REMOTE_DISP 0x83
#define BIP_OP_DELETE 0x84
#define BIP_OP_START_PRINT 0x85
#define BIP_OP_START_ARCHIVE 0x86
#define BIP_OP_FILE_NAME 0x87
#define BIP_OP_ABORTED 0x88  // server: an abort arrived while a call-out was outstanding

// ---- events given to the callbacks ----
#define BIP_START_EVT 0
#define BIP_CONNECT_EVT 1
#define BIP_AUTH_EVT 2
#define BIP_API_ERR_EVT 3
#define BIP_IP_API_ERR_EVT BIP_API_ERR_EVT
#define BIP_CLOSE_EVT 4
#define BIP_TIMEOUT_EVT 5
#define BIP_SDP_EVT 6       // clients
#define BIP_ABORT_IND_EVT 6 // servers
#define BIP_ABORT_EVT 7     // clients
#define BIP_OBJ_SENT_EVT 7  // servers
#define BIP_PUT_RSP_EVT 8   // clients
#define BIP_GET_CMPL_EVT 9  // clients
#define BIP_OBJ_STORED_EVT 14  // servers: the final Put data is written
#define BIP_NO_EVT 255

// ---- sizes of texts (with their NUL) ----
#define BIP_HANDLE_SIZE 8
#define BIP_NAME_SIZE 201
#define BIP_DATE_SIZE 17
#define BIP_ENCODING_SIZE 10
#define BIP_FILTER_ENC_SIZE 11
#define BIP_CONTENT_TYPE_SIZE 21
#define BIP_CHARSET_SIZE 11
#define BIP_FRIENDLY_NAME_SIZE 21
#define BIP_SERVICE_ID_SIZE 16
#define BIP_REC_BUF_SIZE 4112  // indication and event records, parse items

// ---- records ----
struct tBIP_IMAGE_DESC {
  UINT32 size;
  UINT16 width;
  UINT16 height;
  UINT16 width2;
  UINT16 height2;
  char encoding[BIP_ENCODING_SIZE];
  UINT8 transform;  // 0 none, 1 stretch, 2 fill, 3 crop
};

#define BIP_FILTER_CREATED 0x02
#define BIP_FILTER_MODIFIED 0x04
#define BIP_FILTER_ENCODING 0x10
#define BIP_FILTER_PIXEL 0x20
struct tBIP_HANDLES_DESC {
  UINT16 width;
  UINT16 height;
  UINT16 width2;
  UINT16 height2;
  UINT8 mask;
  char created_from[BIP_DATE_SIZE];
  char created_to[BIP_DATE_SIZE];
  char modified_from[BIP_DATE_SIZE];
  char modified_to[BIP_DATE_SIZE];
  char encoding[BIP_FILTER_ENC_SIZE];
};

struct tBIP_LIST_ENTRY {
  char handle[BIP_HANDLE_SIZE];
  char created[BIP_DATE_SIZE];
  char modified[BIP_DATE_SIZE];
};

struct tBIP_LIST_REQ {
  tBIP_HANDLES_DESC filter;
  UINT16 nb_ret_hdl;
  UINT16 start_offset;
  UINT8 latest;
};

struct tBIP_LIST_RSP {
  UINT16 nb_ret_hdl;
  tBIP_HANDLES_DESC filter;
  tBIP_LIST_ENTRY* p_entries;
};

// A client's list event: the entries of one response part lie behind it.
struct tBIP_LIST_EVT {
  UINT16 nb_ret_hdl;
  tBIP_HANDLES_DESC filter;
  UINT8 num_entries;
  tBIP_LIST_ENTRY* p_entries;
};

#define BIP_ATT_CREATED 0x02
#define BIP_ATT_CONTENT_TYPE 0x10
#define BIP_ATT_CHARSET 0x20
#define BIP_ATT_NAME 0x40
struct tBIP_ATTACH_DESC {
  UINT32 size;
  UINT8 mask;  // 0: no descriptor
  char content_type[BIP_CONTENT_TYPE_SIZE];
  char charset[BIP_CHARSET_SIZE];
  char name[BIP_NAME_SIZE];
  char created[BIP_DATE_SIZE];
};

struct tBIP_ATTACH_FMT {
  char content_type[BIP_CONTENT_TYPE_SIZE];
  char charset[BIP_CHARSET_SIZE];
};

struct tBIP_ATTACH_PROP {
  UINT32 size;
  char content_type[BIP_CONTENT_TYPE_SIZE];
  char charset[BIP_CHARSET_SIZE];
  char name[BIP_NAME_SIZE];
  char created[BIP_DATE_SIZE];
  char modified[BIP_DATE_SIZE];
};

#define BIP_CAPS_PREFERRED 0x01
#define BIP_CAPS_FILTERING 0x02
#define BIP_CAPS_DPOF 0x04
struct tBIP_IMAGING_CAPS {
  tBIP_IMAGE_DESC preferred;
  tBIP_IMAGE_DESC* p_img_fmts;
  tBIP_ATTACH_FMT* p_att_fmts;
  UINT8 filter_created;
  UINT8 filter_modified;
  UINT8 filter_encoding;
  UINT8 filter_pixel;
  UINT8 mask;
  UINT8 num_img_fmts;
  UINT8 num_att_fmts;
  UINT8 dpof_standard;
  UINT8 dpof_index;
  UINT8 dpof_multiple;
  UINT8 dpof_specific;
  UINT8 dpof_num_sets;
  UINT8 dpof_char_stamp;
  UINT8 dpof_trimming;
};

struct tBIP_IMAGE_PROPS {
  tBIP_IMAGE_DESC native;
  tBIP_IMAGE_DESC* p_variants;
  tBIP_ATTACH_PROP* p_attachments;
  char handle[BIP_HANDLE_SIZE];
  char friendly_name[BIP_FRIENDLY_NAME_SIZE];
  UINT8 num_variants;
  UINT8 num_attachments;
};
struct tBIP_IMAGE_PROPS_RSP {
  tBIP_IMAGE_PROPS props;
  UINT8 rsp_code;
};

// Get requests (clients).
struct tBIP_GET_IMG_REQ {
  tBIP_IMAGE_DESC* p_desc;  // may be null
  char handle[BIP_HANDLE_SIZE];
  char file[BIP_NAME_SIZE];
};
struct tBIP_GET_THM_REQ {
  char handle[BIP_HANDLE_SIZE];
  char file[BIP_NAME_SIZE];
};
struct tBIP_GET_ATT_REQ {
  char handle[BIP_HANDLE_SIZE];
  char att_name[BIP_NAME_SIZE];
  char file[BIP_NAME_SIZE];
};
struct tBIP_PARTIAL_REQ {
  UINT32 length;
  UINT32 offset;
  char name[BIP_NAME_SIZE];
  char file[BIP_NAME_SIZE];
};
struct tBIP_MONITOR_REQ {
  UINT8 store;
  char file[BIP_NAME_SIZE];
};

// Get indications (servers).
struct tBIP_GET_IMG_IND {
  char handle[BIP_HANDLE_SIZE];
  tBIP_IMAGE_DESC* p_desc;
};
struct tBIP_GET_ATT_IND {
  char att_name[BIP_NAME_SIZE];
  char handle[BIP_HANDLE_SIZE];
};
struct tBIP_PARTIAL_IND {
  char name[BIP_NAME_SIZE];
  UINT32 length;
  UINT32 offset;
  UINT32 delivered;
};

// Client get events.
struct tBIP_PARTIAL_EVT {
  UINT32 obj_len;
  UINT32 total_size;
  UINT8 end_flag;
};

// Get responses (servers).
struct tBIP_FILE_RSP {
  char file[BIP_NAME_SIZE];
  UINT8 rsp_code;
};
struct tBIP_MONITOR_RSP {
  char* p_handle;  // the 8 bytes it points to are copied
  char file[BIP_NAME_SIZE];
};

// Put requests (clients).
struct tBIP_PUT_IMG_REQ {
  tBIP_IMAGE_DESC desc;
  char name[BIP_NAME_SIZE];
  char file[BIP_NAME_SIZE];
};
struct tBIP_PUT_THM_REQ {
  char file[BIP_NAME_SIZE];
  char handle[BIP_HANDLE_SIZE];
};
struct tBIP_PUT_ATT_REQ {
  char file[BIP_NAME_SIZE];
  tBIP_ATTACH_DESC desc;
  char handle[BIP_HANDLE_SIZE];
};
struct tBIP_RDISP_REQ {
  char* p_handle;  // the 8 bytes it points to are copied
  UINT8 disp_op;   // 1-4
};
struct tBIP_START_PRINT_REQ {
  UINT8 service_id[BIP_SERVICE_ID_SIZE];
  char file[BIP_NAME_SIZE];
};

// Put responses (servers).
struct tBIP_PUT_IMG_RSP {
  char handle[BIP_HANDLE_SIZE];
  UINT8 rsp_code;
};

// Put indications (servers).
struct tBIP_PUT_IMG_IND {
  char name[BIP_NAME_SIZE];
  tBIP_IMAGE_DESC desc;
};
struct tBIP_PUT_ATT_IND {
  char handle[BIP_HANDLE_SIZE];
  tBIP_ATTACH_DESC desc;
};

// The client's put result (event 8).
struct tBIP_PUT_RSP_EVT {
  char* p_handle;  // null when none
  UINT8 rsp_code;
};

// The client's authentication challenge (event 2).
struct tBIP_AUTH_EVT {
  UINT8* p_realm;
  UINT8 realm_len;
  UINT8 realm_charset;
  UINT8 userid_required;
};

// The client's service search result (event 6).
struct tBIP_SDP_RESULT {
  UINT16 unused[2];
  UINT16 service_class;
  UINT32 functions;
  UINT8 scn;
  UINT8 capabilities;
  UINT16 features;
  UINT8 capacity[8];
  UINT16 version;
  UINT8 service_id[BIP_SERVICE_ID_SIZE];
};

typedef void(tBIP_CBACK)(UINT8 event, void* p_data, UINT8 status);

// ---- start records ----
struct tBIP_IP_START {
  UINT8 service;
  tBIP_CBACK* p_cback;
  BD_ADDR bd_addr;
  UINT8 sec_level;
  UINT8 scn;  // 0: found by SDP
  UINT8 app_id;
};
struct tBIP_IS_START {
  UINT32 functions;
  UINT8 scn;
  UINT8 service_id[BIP_SERVICE_ID_SIZE];
  char service_name[23];
  tBIP_CBACK* p_cback;
  UINT8 service;  // 7 or 8
  UINT8 sec_level;
  UINT8 app_id;
};
struct tBIP_RP_START {
  tBIP_CBACK* p_cback;
  tGAP_COD cod;
  UINT8 cod_cmd;
  UINT32 functions;
  UINT8 scn;
  UINT8 capabilities;
  UINT16 features;
  UINT8 capacity[8];
  char service_name[22];
  UINT8 sec_level;
  UINT8 authenticate;
  UINT8 app_id;
};
struct tBIP_RS_START {
  tBIP_CBACK* p_cback;
  UINT8 service;  // 7 or 8
  UINT8 service_id[BIP_SERVICE_ID_SIZE];
  UINT8 sec_level;
  UINT8 app_id;
};

struct tBIP_AUTH_REC {
  const UINT8* p_password;
  const UINT8* p_userid;
  UINT8 password_len;
  UINT8 userid_len;
};

// ---- file-system call-outs ----
#define BIP_OPEN_READ 0
#define BIP_OPEN_CREATE 0x1101
#define BIP_OPEN_CREATE_KEEP 0x0101
#define BIP_CI_OK 0
#define BIP_CI_EOF 4
typedef void(tBIP_FS_OPEN)(const char* p_name, UINT16 flags, UINT32 size, UINT16 event, UINT8 app_id);
typedef void(tBIP_FS_CLOSE)(INT32 fd, UINT8 app_id);
typedef void(tBIP_FS_READ)(INT32 fd, UINT8* p_data, UINT16 len, UINT16 event, UINT8 app_id);
typedef void(tBIP_FS_WRITE)(INT32 fd, const UINT8* p_data, UINT16 len, UINT16 event, UINT8 app_id);
typedef void(tBIP_FS_SEEK)(INT32 fd, INT32 offset, UINT8 origin, UINT8 app_id);

// ---- calls ----
void BIP_Init();
UINT8 BIP_SetTraceLevel(UINT8 level);
void BIP_SetFsCbacks(tBIP_FS_OPEN* p_open, tBIP_FS_CLOSE* p_close, tBIP_FS_READ* p_read, tBIP_FS_WRITE* p_write,
                     tBIP_FS_SEEK* p_seek);
UINT8 BIP_CheckService(UINT8 type);
UINT8 BIP_StartInitiator(const tBIP_IP_START* p_start);
UINT8 BIP_StartRefService(const tBIP_IS_START* p_start);
UINT8 BIP_StartResponder(const tBIP_RP_START* p_start);
UINT8 BIP_ConRefService(const tBIP_RS_START* p_start);
UINT8 BIP_StopInitiator();
UINT8 BIP_StopRefService();
UINT8 BIP_StopResponder();
UINT8 BIP_DisconRefService();
UINT8 BIP_Close(UINT8 type);
UINT8 BIP_Auth(UINT8 type, const tBIP_AUTH_REC* p_auth);
UINT8 BIP_GetRequest(UINT8 type, UINT8 op, const void* p_req);
UINT8 BIP_PutRequest(UINT8 type, UINT8 op, const void* p_req);
UINT8 BIP_GetResponse(UINT8 type, UINT8 op, const void* p_rsp);
UINT8 BIP_PutResponse(UINT8 type, UINT8 op, const void* p_rsp);
UINT8 BIP_AbortRequest(UINT8 type);

// A name chosen by the peer that may serve as a file name: not empty, no
// path separator, no "..", no leading dot.
BOOLEAN BIP_IsSafeName(const char* p_name);
