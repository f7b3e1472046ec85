// The printing engine's SOAP messages: the vocabulary shared by both
// roles, the writers that put a request (sender) or a response (printer)
// into the Body of an OBEX packet, and the table-driven parser that reads
// them back on top of the incremental XML parser.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/gki/bt_types.h"
#include "stack/xml/xml_pars_api.h"

#define BPP_TRACE_LAYER 0x15

// ---- operations ----
typedef UINT16 tBPP_SOAP_OP;
#define BPP_GET_PR_ATTRS 7
#define BPP_CREATE_JOB 8
#define BPP_GET_JOB_ATTRS 9
#define BPP_CANCEL_JOB 10
#define BPP_GET_EVENT 11
#define BPP_CREATE_PRECISE_JOB 12
#define BPP_GET_MARGINS 13
#define BPP_GET_REF_OBJ_RSP 20
#define BPP_OP_FIRST 7
#define BPP_OP_LAST 13

// ---- attribute data ----
#define BPP_ATTR_UINT 1
#define BPP_ATTR_BOOL 2
#define BPP_ATTR_STR 3
#define BPP_ATTR_SIDES_SET 4
#define BPP_ATTR_ORIEN_SET 5
#define BPP_ATTR_QUALITY_SET 6
#define BPP_ATTR_PR_STATE 7
#define BPP_ATTR_SIDES 8
#define BPP_ATTR_ORIEN 9
#define BPP_ATTR_QUALITY 10
#define BPP_ATTR_MEDIA_TYPE 11
#define BPP_ATTR_JOB_STATE 12
#define BPP_ATTR_MEDIA_LOADED 13

// Attribute ids (index into bpp_isb_attr_str).
#define BPP_AID_PRINTER_NAME 1
#define BPP_AID_PRINTER_LOCATION 2
#define BPP_AID_DOC_FORMATS_SUPPORTED 5
#define BPP_AID_MEDIA_SIZES_SUPPORTED 11
#define BPP_AID_MEDIA_TYPES_SUPPORTED 12
#define BPP_AID_MEDIA_LOADED 13
#define BPP_AID_IMAGE_FORMATS_SUPPORTED 16
#define BPP_AID_CURRENT_OPERATOR 19
#define BPP_AID_JOB_ID 20
#define BPP_AID_JOB_NAME 24
#define BPP_AID_JOB_USER_NAME 25
#define BPP_AID_DOC_FORMAT 26
#define BPP_AID_COPIES 27
#define BPP_AID_SIDES 28
#define BPP_AID_NUMBER_UP 29
#define BPP_AID_ORIENTATION_REQ 30
#define BPP_AID_MEDIA_SIZE 31
#define BPP_AID_PRINT_QUALITY 32
#define BPP_AID_MEDIA_TYPE 33
#define BPP_AID_CANCEL_ON_LOST_LINK 34
#define BPP_AID_ALL_ATTRS 35
#define BPP_AID_ORIENTATION 36
#define BPP_AID_IMAGE_FORMAT 37
#define BPP_AID_MARGINS BPP_AID_ALL_ATTRS  // the id the response parser marks for "Margins"
#define BPP_NUM_ATTR_IDS 38

#define BPP_MEDIUM_SIZE_LEN 34
struct tBPP_MEDIA_LOADED {
  char size[BPP_MEDIUM_SIZE_LEN];  // NUL-terminated
  UINT16 type;                     // index into bpp_int_md_type
};

struct tBPP_ATTR {
  union {
    UINT32 num;
    const char* str;
    const tBPP_MEDIA_LOADED* med;
  } value;
  UINT16 len;  // string length, or the number of media-loaded records
  UINT8 type;
  UINT8 id;
};

struct tBPP_ATTR_LIST {
  tBPP_ATTR* p_attrs;     // entries used by the engine
  char* p_str_store;      // string store
  tBPP_ATTR* p_usr_attrs; // the caller's entries
  UINT8 num_attrs;
};

struct tBPP_JOB_ATTRS {
  const char* p_job_name;
  const char* p_user_name;
  const char* p_doc_format;
  const char* p_media_size;
  UINT32 copies;
  UINT32 number_up;
  UINT16 sides;
  UINT16 orientation;
  UINT16 quality;
  UINT16 media_type;
  UINT8 cancel_on_lost_link;  // 0 false, 1 true, 2 not given
};

// ---- vocabulary ----
extern const char* const bpp_soap_op_str[14];
extern const char* const bpp_isb_attr_str[BPP_NUM_ATTR_IDS];
extern const char* const bpp_int_pr_attr[21];
extern const char* const bpp_int_job_attr[8];
extern const char* const bpp_int_pr_st[5];
extern const char* const bpp_int_sides[5];
extern const char* const bpp_int_orien[6];
extern const char* const bpp_int_quality[5];
extern const char* const bpp_int_job_st[9];
extern const char* const bpp_int_pr_st_rsn[14];
extern const char* const bpp_int_md_type[36];
#define BPP_NUM_MEDIA_TYPES 34

#define BPP_SOAP_TYPE "x-obex/bt-SOAP"
#define BPP_PRINTER_NS "urn:schemas-bluetooth-org:service:Printer:1"
#define BPP_SOAP_ENV_NS "http://schemas.xmlsoap.org/soap/envelope/"
#define BPP_SOAP_ENC_NS "http://schemas.xmlsoap.org/soap/encoding/"

// The enumeration text of value v of an enumerated value type (7 to 12),
// or nullptr when v is 0 or beyond its enumeration.
const char* bpp_isb_enum_text(UINT8 value_type, UINT32 v);

// ---- building ----
// The packet being built of a channel block: the room and length of the
// Body data at p_start. cl_offset is where the CONTENT-LENGTH digits go,
// env_start where the envelope begins (0xFFFF: not in this packet).
struct tBPP_PKT_REC {
  UINT8* p_start = nullptr;
  UINT16 len = 0;
  UINT16 size = 0;
  UINT8 final = 1;
  UINT8 rsp_code = 0x20;
  UINT16 cl_offset = 0xFFFF;
  UINT16 env_start = 0xFFFF;
  UINT16 left() const { return len < size ? UINT16(size - len) : 0; }
};

#define BPP_HDR_MASK_ALL 0x1FF
#define BPP_SOAP_DONE 0
#define BPP_SOAP_NOTHING 1
#define BPP_SOAP_NO_MEDIA 3
#define BPP_SOAP_MORE 4
#define BPP_SOAP_BAD_REQ 7
#define BPP_ATTR_IDX_TAIL 255  // only the status and the closing tags remain

// The state a message being built keeps between packets.
struct tBPP_SOAP_BLD {
  UINT16 hdr_mask = BPP_HDR_MASK_ALL;
  UINT8 attr_idx = 0;
  UINT16 status = 0xFFFF;  // printer: operation status still to write; sender: continuation word
  UINT32 req_mask = 0;     // sender: requested attributes still to write
  std::string rest;        // the part of an element that did not fit
  BOOLEAN more = FALSE;    // the message continues in further packets
};

UINT8 bpp_isb_head_tags(const char* op_name, tBPP_PKT_REC* p_pkt, BOOLEAN is_rsp, UINT16* p_mask);
UINT8 bpp_isb_add_attribute(const tBPP_ATTR* p_attrs, UINT8 num, tBPP_PKT_REC* p_pkt, UINT8 first,
                            std::string* p_rest);
// Writes count as the CONTENT-LENGTH digits (the message's envelope
// bytes; the header lines are not counted).
void bpp_isb_set_content_length(tBPP_PKT_REC* p_pkt, UINT32 count);
UINT8 bpp_isb_end_tags(tBPP_SOAP_BLD* p_bld, const char* op_name, tBPP_PKT_REC* p_pkt, BOOLEAN is_rsp);

// A request's elements (sender): mask and job id as the SOAP calls give
// them; the media type travels in the mask for GetMargins.
struct tBPP_SOAP_REQ {
  tBPP_SOAP_OP op = 0;
  const tBPP_ATTR* p_attrs = nullptr;
  UINT8 num_attrs = 0;
  UINT32 job_id = 0;
  UINT32 mask = 0;
  const char* p_media_size = nullptr;
};
UINT8 bpp_ssb_build(tBPP_SOAP_BLD* p_bld, const tBPP_SOAP_REQ* p_req, tBPP_PKT_REC* p_pkt);

// A response's elements (printer).
struct tBPP_SOAP_RSP {
  tBPP_SOAP_OP op = 0;
  UINT16 op_status = 0;
  const tBPP_ATTR* p_attrs = nullptr;
  UINT8 num_attrs = 0;
  const char* p_margins = nullptr;
  UINT32 job_id = 0;
};
UINT8 bpp_psb_build(tBPP_SOAP_BLD* p_bld, const tBPP_SOAP_RSP* p_rsp, tBPP_PKT_REC* p_pkt);

// Writes a whole message into consecutive packets of `room` Body bytes
// each (the first packet also carries the header part): what the channel
// code sends packet by packet. Returns the Body texts, or an empty list
// with *p_status set when a builder refused.
std::vector<std::string> bpp_soap_build_req(const tBPP_SOAP_REQ& req, UINT16 room, UINT8* p_status);
std::vector<std::string> bpp_soap_build_rsp(const tBPP_SOAP_RSP& rsp, UINT16 room, UINT8* p_status);

// The CreateJob attribute list, in the order the request carries it.
// Spaces in texts become underscores; texts live in *p_store.
std::vector<tBPP_ATTR> bpp_build_soap_req(const tBPP_JOB_ATTRS& attrs, std::vector<std::string>* p_store);

// ---- parsing ----
#define BPP_MAX_PR_ATTR_IDS 19
#define BPP_MAX_JOB_ATTR_IDS 6
#define BPP_MAX_JOB_REQ_ENTRIES 12
#define BPP_MAX_LOADED_MEDIA 8
#define BPP_MAX_STR_LEN 64
#define BPP_SOAP_STACK_DEPTH 7

struct tBPP_PR_ATTR_REQ {
  UINT8 ids[BPP_MAX_PR_ATTR_IDS];
  UINT8 num;
  UINT8 complete;
};
struct tBPP_JOB_ATTR_REQ {
  UINT8 ids[BPP_MAX_JOB_ATTR_IDS];
  UINT8 num;
  UINT8 complete;
  UINT32 job_id;
};
// The texts of the entries live in the record itself (a text may have
// been joined from two packets in the XML parser's work area).
struct tBPP_JOB_REQ {
  tBPP_ATTR entries[BPP_MAX_JOB_REQ_ENTRIES];
  UINT8 num;
  UINT8 complete;
  std::array<std::string, BPP_MAX_JOB_REQ_ENTRIES> texts;
};
struct tBPP_JOB_ID_REQ {
  UINT32 job_id;
  UINT8 complete;
};

struct tBPP_JOB_RSP {
  UINT32 job_id;
  UINT16 op_status;
};
struct tBPP_JOB_ATTR_RSP {
  UINT32 job_id;
  UINT16 job_state;
  char job_name[BPP_MAX_STR_LEN];
  char user_name[BPP_MAX_STR_LEN];
  UINT32 sheets_completed;
  UINT32 intervening_jobs;
  UINT16 op_status;
};
struct tBPP_EVENT_RSP {
  UINT32 job_id;
  UINT16 job_state;
  UINT16 pr_state;
  UINT16 pr_state_rsn;
  UINT16 op_status;
};
struct tBPP_MARGINS_RSP {
  char margins[BPP_MAX_STR_LEN];
  UINT16 op_status;
};
struct tBPP_STR_NODE {
  tBPP_STR_NODE* p_next;
  const char* p_str;
};
struct tBPP_LOADED_MEDIUM {
  UINT16 type;
  const char* p_size;
};
struct tBPP_PR_ATTRS {
  UINT32 max_copies;
  UINT32 number_up;
  UINT32 queued_jobs;
  UINT32 text_page_width;
  UINT32 text_page_height;
  UINT32 num_loaded_media;
  UINT32 media_types[2];  // value v sets bit v-1 of the pair
  UINT16 op_status;
  char printer_name[BPP_MAX_STR_LEN];
  char printer_location[BPP_MAX_STR_LEN];
  tBPP_LOADED_MEDIUM loaded[BPP_MAX_LOADED_MEDIA];
  UINT16 pr_state;
  UINT16 pr_state_rsn;
  UINT16 sides;
  UINT16 qualities;
  UINT16 orientations;
  UINT8 color;
  tBPP_STR_NODE* p_doc_formats;
  tBPP_STR_NODE* p_media_sizes;
  tBPP_STR_NODE* p_image_formats;
  char current_operator[BPP_MAX_STR_LEN];  // PrinterGeneralCurrentOperator
};

// The attribute-response store: the tBPP_PR_ATTRS record at the head of
// the first 4112-byte buffer, texts packed behind it and in further
// buffers of the same size.
#define BPP_ATTR_STORE_BUF_SIZE 4112
struct tBPP_ATTR_STORE {
  char* p_next = nullptr;
  std::vector<std::unique_ptr<char[]>> bufs;  // the first holds the record
  UINT16 left = 0;
  tBPP_PR_ATTRS* rec() const { return bufs.empty() ? nullptr : reinterpret_cast<tBPP_PR_ATTRS*>(bufs[0].get()); }
};
void bpp_init_attr_resp_buffer(tBPP_ATTR_STORE* p_store);
void bpp_free_attr_resp_buffer(tBPP_ATTR_STORE* p_store);
// Stores a copy of text (len characters); a list node is appended to
// *pp_head when given. Result 1 stored, 0 no room.
UINT8 bpp_add_attrstr(tBPP_STR_NODE** pp_head, const char* p_text, UINT16 len, tBPP_ATTR_STORE* p_store,
                      const char** pp_stored);

// The printer's or the sender's event callback: (handle, channel, event, data).
typedef void(tBPP_SOAP_CBACK)(UINT8 handle, UINT8 channel, UINT8 event, void* p_data);

struct tBPP_SOAP_TBLS;
struct tBPP_SOAP_PEND;

// The SOAP parse state of a channel block.
struct tBPP_SOAP_STATE {
  tBPP_SOAP_STATE();
  ~tBPP_SOAP_STATE();
  const tBPP_SOAP_TBLS* p_tbls = nullptr;
  // request records (printer), made afresh for each packet
  tBPP_PR_ATTR_REQ pr_req{};
  tBPP_JOB_ATTR_REQ job_attr_req{};
  std::unique_ptr<tBPP_JOB_REQ> job_req;
  tBPP_JOB_ID_REQ job_id_req{};
  // response records (sender)
  union {
    tBPP_JOB_RSP job;
    tBPP_JOB_ATTR_RSP job_attr;
    tBPP_EVENT_RSP event;
    tBPP_MARGINS_RSP margins;
  } rsp{};
  tBPP_ATTR_STORE* p_store = nullptr;  // GetPrinterAttributes responses
  UINT8 mand_found[2]{};
  UINT16 res = 0;
  tBPP_SOAP_OP op = 0;
  char ns_prefix[2][3]{};
  UINT8 ns_pend = 0;
  INT32 ns_depth = -1;
  UINT8 op_found = 0;
  UINT8 root_closed = 0;
  UINT8 final = 1;  // set by the caller: this packet ends the message
  UINT8 stag_complete = 0;
  UINT8 skip = 0;
  UINT8 stack[BPP_SOAP_STACK_DEPTH]{};
  UINT8 depth = 0;
  UINT8 kind = 0;  // 1 request, 2 response
  UINT8 med_seen = 0;  // LoadedMediumDetails elements met
  std::string op_text;  // the message's start while its operation is unknown
  UINT8 held_elem = 0;
  BOOLEAN has_held = FALSE;
  std::string held_text;
  tXML_MUL_STATE xml{};
  char work[200]{};
  std::vector<tBPP_SOAP_PEND>* p_pend = nullptr;
  tBPP_SOAP_CBACK* p_cback = nullptr;
  UINT8 handle = 0, channel = 0;
};

struct tBPP_SOAP_DATA {
  char* p_begin;
  char* p_end;
};

extern const tBPP_SOAP_TBLS bpp_psp_tbls;
extern const tBPP_SOAP_TBLS bpp_ssp_tbls;

void bpp_isp_init_state(tBPP_SOAP_STATE* p_st, const tBPP_SOAP_TBLS* p_tbls);
UINT16 bpp_isp_parse(tBPP_SOAP_STATE* p_st, tBPP_SOAP_DATA* p_data, UINT8 kind);
// One request packet (printer): 0x20 reported, 0x10 reported and more to
// come, 0x40 malformed (nothing reported).
UINT8 bpp_psp_parse(tBPP_SOAP_STATE* p_st, tBPP_SOAP_DATA* p_data, UINT8 handle, UINT8 channel);
// One response packet (sender): 0x20 complete, 0x10 more expected, 0x40 malformed.
UINT8 bpp_ssp_parse(tBPP_SOAP_STATE* p_st, tBPP_SOAP_DATA* p_data, UINT8 handle, UINT8 channel);

UINT8 bpp_get_trace_level();
