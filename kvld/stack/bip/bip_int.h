// The imaging engine's control block, its four service blocks, the
// messages to the stack task, the operation tables and the helpers the
// server, client and XML parts share.
#pragma once

#include "platform/log/kvl_trace.h"
#include "stack/bip/bip_api.h"
#include "stack/obex/obx_api.h"
#include "stack/sdp/sdp_api.h"
#include "stack/xml/xml_pars_api.h"

#define BIP_TRACE_LAYER 0x1F
#define BIP_TRACE(sev, ...)                                          \
  do {                                                               \
    if (BT_TRACE_ENABLED(bip_cb.trace_level, (sev)))                 \
      LogMsg(TRACE_WORD(BIP_TRACE_LAYER, 0, (sev)), __VA_ARGS__);    \
  } while (0)
#define BIP_TRACE_ERROR(...) BIP_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define BIP_TRACE_API(...) BIP_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define BIP_TRACE_EVENT(...) BIP_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define BIP_TRACE_DEBUG(...) BIP_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// ---- messages ----
#define BIP_EVT_BASE 0x6300
#define BIP_CI_OPEN 1
#define BIP_CI_READ 2
#define BIP_CI_WRITE 3
#define BIP_OBX_CONN 4
#define BIP_OBX_PSWD 5
#define BIP_OBX_CLOSE 6
#define BIP_OBX_EVT 7
#define BIP_CLOSE_CMPL 8
#define BIP_API_START 9
#define BIP_API_STOP 10
#define BIP_API_AUTH 11
#define BIP_API_GET 12
#define BIP_API_PUT 13
#define BIP_API_ABORT 14
#define BIP_SND_ABORT 15
#define BIP_SDP_RESULT 16

#define BIP_ROLE_IP 0
#define BIP_ROLE_IS 1
#define BIP_ROLE_RS 2
#define BIP_ROLE_RP 3
#define BIP_EVT_BASE_IP 0x00
#define BIP_EVT_BASE_IS 0x40
#define BIP_EVT_BASE_RS 0x80
#define BIP_EVT_BASE_RP 0xC0

struct tBIP_MSG {
  BT_HDR hdr;
  void* p_data;
  tOBX_HANDLE handle;
  tOBX_EVT_PARAM param;
  BT_HDR* p_pkt;
  tOBX_EVENT obx_event;
  UINT8 rsp_code;
};

// The API_AUTH message's record: copies of both texts lie behind it.
struct tBIP_AUTH_MSG {
  UINT8* p_password;
  UINT8* p_userid;
  UINT8 password_len;
  UINT8 userid_len;
};

// A call-in answer as GOEP posts it, read from behind the header.
struct tBIP_CI_EVT {
  INT32 fd;
  UINT16 status;
  UINT32 size;  // CI_OPEN: file size; CI_READ: bytes read
};
tBIP_CI_EVT bip_read_ci(const BT_HDR* p_msg);

// ---- blocks ----
struct tBIP_PKT_REC {
  BT_HDR* p_pkt;
  UINT8* p_start;
  UINT16 len;
};

// Client operation status.
#define BIP_CL_FIRST_RSP 0x01
#define BIP_STS_FILE 0x02
#define BIP_SR_FINAL 0x10
#define BIP_CL_ABORT 0x20
#define BIP_SR_DISABLE 0x20
#define BIP_STS_CO 0x40
#define BIP_CL_REQ 0x80

struct tBIP_CL_CB {
  tBIP_CBACK* p_cback;
  void* p_xml;
  char* p_name;
  tBIP_PKT_REC pkt;
  UINT8 type;
  tOBX_HANDLE handle;
  UINT8 op;
  UINT8 state;
  INT32 fd;
  UINT32 functions;
  UINT16 evt_base;
  UINT8 service;
  BD_ADDR bd_addr;
  UINT8 sec_level;
  UINT8 last_rsp;
  UINT8 op_sts;
  UINT8 get_evt;
  UINT8 app_id;
};

struct tBIP_SR_CB {
  tBIP_CBACK* p_cback;
  void* p_xml;
  char* p_name;
  tBIP_PKT_REC pkt;
  UINT8 type;
  tOBX_HANDLE handle;      // the session's handle
  tOBX_HANDLE srv_handle;  // the registration's handle
  UINT8 op;
  UINT8 state;
  INT32 fd;
  UINT32 functions;
  UINT32 sdp_handle;
  UINT16 evt_base;
  UINT8 service;
  UINT8 op_sts;
  UINT8 app_id;
};

struct tBIP_CB {
  tBIP_FS_OPEN* p_open;
  tBIP_FS_CLOSE* p_close;
  tBIP_FS_READ* p_read;
  tBIP_FS_WRITE* p_write;
  tBIP_FS_SEEK* p_seek;
  tBIP_CL_CB ip;
  tBIP_SR_CB is;
  tBIP_SR_CB rp;
  tBIP_CL_CB rs;
  UINT8 service_id[BIP_SERVICE_ID_SIZE];
  UINT8 sec_job;  // 0 none, 1 running, 2 finished
  UINT16 rp_features;
  UINT32 rp_functions;
  tSDP_DISC_DATABASE* p_db;
  UINT16 sdp_service;
  UINT8 trace_level;
};
extern tBIP_CB bip_cb;

// ---- tables ----
struct tBIP_TARGET_SERVER {
  UINT8 uuid[16];
  UINT16 features;
};
extern const tBIP_TARGET_SERVER bip_target_servers[BIP_NUM_SERVICES];
extern const UINT32 bip_ir_max_funcs[BIP_NUM_SERVICES];
extern const UINT32 bip_rr_max_funcs[BIP_NUM_SERVICES];

struct tBIP_OP_ROW {
  const char* type;
  UINT32 function;
  UINT16 req_size;
  UINT16 rsp_size;
  UINT16 cl_evt_size;  // gets: client event record
  UINT16 ind_size;     // server indication record
  UINT8 cl_evt;        // IP event (gets)
  UINT8 rs_evt;        // RS event (gets)
  UINT8 is_evt;        // IS event
  UINT8 rp_evt;        // RP event
};
#define BIP_NUM_GET_OPS 9
#define BIP_NUM_PUT_OPS 7
extern const tBIP_OP_ROW bip_get_op_array[BIP_NUM_GET_OPS + 1];
extern const tBIP_OP_ROW bip_put_op_array[BIP_NUM_PUT_OPS + 1];
const tBIP_OP_ROW* bip_op_row(UINT8 op);  // null for no operation

// Application-parameter tags.
#define BIP_APH_NB_RET_HDL 1
#define BIP_APH_START_OFFSET 2
#define BIP_APH_LATEST 3
#define BIP_APH_PARTIAL_LEN 4
#define BIP_APH_PARTIAL_OFFSET 5
#define BIP_APH_TOTAL_SIZE 6
#define BIP_APH_END_FLAG 7
#define BIP_APH_REMOTE_DISP 8
#define BIP_APH_SERVICE_ID 9
#define BIP_APH_STORE_FLAG 10
extern const UINT8 bip_aph_size[10];

#define BIP_HDR_IMG_DESCR 0x71
#define BIP_PKT_SIZE 8065
#define BIP_RSP_BAD_XML 8

// ---- helpers ----
void bip_proc_btu_event(BT_HDR* p_msg);
const char* bip_sm_evt_name(UINT8 cmd);
void bip_close_fd(INT32* p_fd, UINT8 app_id);
void bip_free_obx_pkt(tBIP_PKT_REC* p_rec);
void bip_int_read_img_hdl_hdr(BT_HDR* p_pkt, char* p_handle);
BOOLEAN bip_int_add_img_hdl_hdr(BT_HDR* p_pkt, const char* p_handle);
// Finds the tags of p_tags (NUL-terminated) among the Application
// Parameters header's triplets; p_values[i] receives the value of the
// i-th tag, or null when it is absent or has the wrong length. Every step
// is bounded by the header; unknown tags are skipped. Returns the number
// of tags found.
UINT8 bip_int_read_app_params(BT_HDR* p_pkt, const UINT8* p_tags, UINT8** p_values);
// The same on raw header data (the triplets), for the fuzz target.
UINT8 bip_int_read_app_bytes(const UINT8* p, UINT16 len, const UINT8* p_tags, UINT8** p_values);
void bip_int_trace_xml(const UINT8* p_data, UINT16 len);
void bip_post(UINT8 role, UINT8 cmd, BT_HDR* p_msg);
// Hands an OBEX event to the role's block on the stack task (role 0xFF:
// no block has the handle, the packet is dropped); the client's and the
// server's OBEX callbacks both end here.
void bip_post_obx(UINT8 role, UINT8 cmd, tOBX_HANDLE handle, tOBX_EVENT event, UINT8 rsp_code,
                  const tOBX_EVT_PARAM& param, BT_HDR* p_pkt);
// The command an OBEX event is to a block: conn_event is the event that
// opens the connection on its side (the Connect response or request).
UINT8 bip_obx_cmd(tOBX_EVENT event, tOBX_EVENT conn_event);
// The message code of a command to a block, the message behind a header,
// an event to a block's user, a kept copy of a name (false when too long
// or no buffer).
template <typename CB>
UINT16 bip_evt_code(const CB* p_cb, UINT8 cmd) {
  return UINT16(BIP_EVT_BASE | p_cb->evt_base | cmd);
}
inline tBIP_MSG* bip_as_msg(BT_HDR* p) { return reinterpret_cast<tBIP_MSG*>(p); }
template <typename CB>
void bip_give(CB* p_cb, UINT8 event, void* p_data, UINT8 status) {
  if (p_cb->p_cback && event != BIP_NO_EVT) p_cb->p_cback(event, p_data, status);
}
BOOLEAN bip_keep_name(char** pp_name, const char* p_name);
void bip_send_self(UINT8 role, UINT8 cmd, void* p_data);
void bip_free(void** pp);
void bip_copy_text(char* p_dst, UINT16 size, const char* p_src, UINT16 src_len);
UINT32 bip_be32(const UINT8* p);
UINT16 bip_be16(const UINT8* p);
// Big-endian values of Application Parameters and service records.
void bip_put_be16(UINT8* p, UINT16 v);
void bip_put_be32(UINT8* p, UINT32 v);
// One Application Parameters header with a single triplet.
void bip_add_app_param(BT_HDR* p_pkt, UINT8 tag, const UINT8* p_value, UINT8 len);

// ---- server (responder, referenced objects) ----
void bip_is_start(tBIP_SR_CB* p_cb, BT_HDR* p_msg);
void bip_rp_start(tBIP_SR_CB* p_cb, BT_HDR* p_msg);
void bip_sr_sm_execute(tBIP_SR_CB* p_cb, UINT16 event, BT_HDR* p_msg);
void bip_obx_sr_cback(tOBX_HANDLE handle, tOBX_EVENT event, tOBX_EVT_PARAM param, BT_HDR* p_pkt);
UINT8 bip_validate_features(UINT32 functions, UINT8 capabilities, UINT16 features);
const char* bip_ss_state_name(UINT8 state);

// ---- client (initiator, secondary client) ----
void bip_ip_start(tBIP_CL_CB* p_cb, BT_HDR* p_msg);
void bip_rs_start(tBIP_CL_CB* p_cb, BT_HDR* p_msg);
void bip_cl_sm_execute(tBIP_CL_CB* p_cb, UINT16 event, BT_HDR* p_msg);
void bip_obx_cl_cback(tOBX_HANDLE handle, tOBX_EVENT event, UINT8 rsp_code, tOBX_EVT_PARAM param, BT_HDR* p_pkt);
void bip_sdp_cback(UINT16 status);
const char* bip_cs_state_name(UINT8 state);

// ---- XML objects ----
#define BIP_XML_ITEMS 86
#define BIP_XML_WA_SIZE 100
#define BIP_XML_STACK 7

#define BIP_XO_ATT_DESC 1
#define BIP_XO_CAPS 2
#define BIP_XO_IMG_DESC 3
#define BIP_XO_HDL_DESC 4
#define BIP_XO_PROPS 5
#define BIP_XO_LIST 6
#define BIP_XT_UNKNOWN 37
#define BIP_XT_EMPTY_CLOSE 39
#define BIP_XT_OPEN_CLOSE 40

struct tBIP_XML_ITEM {
  const char* p_value;
  UINT16 len;
  UINT8 token;
  UINT8 depth;
};

// Parse state; the items' values are copied into the item buffer's text
// area, so they stay valid after the parser reuses its work area.
struct tBIP_XML_STATE {
  tBIP_XML_ITEM* p_items;
  UINT8 num_items;
  UINT8 max_items;
  UINT8 obj;  // object token; bit 7 a continuation
  UINT8 overflow;  // an element nested deeper than the stack
  char* p_text;     // text area behind the items
  UINT16 text_size;
  UINT16 text_used;
  // what a checkpoint keeps (events after it are reported again)
  UINT8 cp_items;
  UINT16 cp_text;
  UINT8 cp_stack[BIP_XML_STACK];
  UINT8 cp_depth;
  UINT8 stack[BIP_XML_STACK];
  UINT8 depth;
  BOOLEAN last;  // the piece parsed is the object's last
  // the record's fill position across passes
  UINT16 fill_cnt[2];
  tXML_MUL_STATE xml;
  char wa[BIP_XML_WA_SIZE];
};

// Continuation record of a body object answered in several packets: a
// private copy of the response record (arrays behind it).
struct tBIP_CONT {
  void* p_rec;
  UINT8 elems;
  UINT8 next;
};

tBIP_XML_STATE* bip_xp_init(void** pp_slot);
// Parses len bytes into the record of object type obj (which sets the
// type when the state has none); last tells the object ends here.
void bip_xp_parse(tBIP_XML_STATE* p_st, const UINT8* p_data, UINT16 len, void* p_rec, UINT16 rec_size, BOOLEAN last);
BOOLEAN bip_xml_cback(UINT8 event, tXML_EVENT_DATA* p_data, void* p_usr);
void bip_int_fill_evt_data(tBIP_XML_STATE* p_st, void* p_rec, UINT16 rec_size);

UINT8 bip_bld_img_descriptor(BT_HDR* p_pkt, const tBIP_IMAGE_DESC* p_desc, UINT8 flags);
UINT8 bip_bld_img_desc_elm(char** pp_buf, const tBIP_IMAGE_DESC* p_desc, UINT8 flags);
UINT8 bip_bld_image_fmt_elm(char** pp_buf, const tBIP_IMAGE_DESC* p_fmt, UINT8 flags);
UINT8 bip_bld_img_hdl_desc(BT_HDR* p_pkt, const tBIP_HANDLES_DESC* p_filter);
UINT8 bip_bld_att_desc(BT_HDR* p_pkt, const tBIP_ATTACH_DESC* p_att);
// Body objects into the block's packet (which already has its other
// headers); p_cont is the block's continuation slot.
UINT8 bip_bld_img_list(BT_HDR* p_pkt, void** p_cont, const tBIP_LIST_RSP* p_list);
UINT8 bip_bld_img_props(BT_HDR* p_pkt, void** p_cont, const tBIP_IMAGE_PROPS* p_props);
UINT8 bip_bld_img_caps(BT_HDR* p_pkt, void** p_cont, const tBIP_IMAGING_CAPS* p_caps);
// Text builders used by the above (and the tests): the object into buf.
UINT16 bip_xml_img_descriptor(char* p_buf, UINT16 size, const tBIP_IMAGE_DESC* p_desc, UINT8 flags, UINT8* p_res);
UINT16 bip_xml_img_hdl_desc(char* p_buf, UINT16 size, const tBIP_HANDLES_DESC* p_filter);
UINT16 bip_xml_att_desc(char* p_buf, UINT16 size, const tBIP_ATTACH_DESC* p_att);
// Copies a body response record with its arrays into one pool buffer.
void* bip_copy_list(const tBIP_LIST_RSP* p);
void* bip_copy_props(const tBIP_IMAGE_PROPS* p);
void* bip_copy_caps(const tBIP_IMAGING_CAPS* p);
