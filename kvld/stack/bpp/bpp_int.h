// The printing engine's control blocks and messages (stack task only).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stack/bpp/bpp_api.h"
#include "stack/obex/obx_api.h"
#include "stack/sdp/sdp_api.h"

// Message codes: printer role (server state machine).
#define BPP_SR_CI_OPEN_EVT 0x6101
#define BPP_SR_CI_READ_EVT 0x6102
#define BPP_SR_CI_WRITE_EVT 0x6103
#define BPP_SR_OBX_CONN_EVT 0x6104
#define BPP_SR_OBX_PSWD_EVT 0x6105
#define BPP_SR_OBX_CLOSE_EVT 0x6106
#define BPP_SR_OBX_EVT 0x6107
#define BPP_SR_CLOSE_CMPL_EVT 0x6108
#define BPP_SR_API_START_EVT 0x6109
#define BPP_SR_API_STOP_EVT 0x610A
#define BPP_SR_API_PSWD_EVT 0x610B
#define BPP_SR_API_GET_RSP_EVT 0x610C
#define BPP_SR_API_PUT_RSP_EVT 0x610D
// Sender role (client state machine).
#define BPP_CL_CI_OPEN_EVT 0x6201
#define BPP_CL_CI_READ_EVT 0x6202
#define BPP_CL_CI_WRITE_EVT 0x6203
#define BPP_CL_OBX_CONN_RSP_EVT 0x6204
#define BPP_CL_OBX_PSWD_EVT 0x6205
#define BPP_CL_OBX_CLOSE_EVT 0x6206
#define BPP_CL_OBX_EVT 0x6207
#define BPP_CL_CLOSE_CMPL_EVT 0x6208
#define BPP_CL_API_START_EVT 0x6209
#define BPP_CL_API_STOP_EVT 0x620A
#define BPP_CL_API_AUTHRSP_EVT 0x620B
#define BPP_CL_API_PUT_EVT 0x620C
#define BPP_CL_API_GET_EVT 0x620D
#define BPP_CL_API_ABORT_EVT 0x620E
#define BPP_CL_SDP_EVT 0x620F
#define BPP_CL_SEND_ABORT_EVT 0x6210
#define BPP_CL_API_FREE_MEM_EVT 0x6211

#define BPP_MAX_NAME_LEN 200

// What a message carries (copied into the message's buffer, behind BT_HDR).
struct tBPP_OBX_MSG {
  tOBX_HANDLE obx_handle;
  UINT8 obx_event;
  UINT8 rsp_code;
  tOBX_EVT_PARAM param;
  BT_HDR* p_pkt;
};
struct tBPP_CI_MSG {
  INT32 fd;
  UINT16 status;
  UINT32 size;  // open: file size; read: bytes read
};
// A SOAP request (sender) or response (printer) with its own copies of
// the attributes and texts; the message holds the only pointer to it.
struct tBPP_SOAP_MSG {
  tBPP_SOAP_OP op = 0;
  UINT16 op_status = 0;
  UINT32 job_id = 0;
  UINT32 mask = 0;
  std::string media_size, margins;
  bool has_media_size = false;
  std::vector<tBPP_ATTR> attrs;
  std::vector<std::string> strings;
  std::vector<std::vector<tBPP_MEDIA_LOADED>> media;
  void copy_list(const tBPP_ATTR_LIST* p_list);
};
struct tBPP_PUT_MSG {
  UINT32 job_id;
  UINT8 ref_obj;
  BOOLEAN has_name, has_mime;
  char name[256];
  char mime[64];
};
struct tBPP_NAME_RSP_MSG {
  UINT8 obx_rsp;
  BOOLEAN has_name;
  char name[256];
};
struct tBPP_AUTH_MSG {
  UINT8 password_len, userid_len;
  char password[OBX_MAX_AUTH_KEY_SIZE + 1];
  char userid[31];
};
// BPP_Password: the printer's answer to a sender's authentication.
#define BPP_MAX_PSWD_LEN 16
#define BPP_MAX_USERID_LEN 30
struct tBPP_PSWD_MSG {
  char password[BPP_MAX_PSWD_LEN];
  UINT8 password_len;
  char userid[BPP_MAX_USERID_LEN];
  UINT8 userid_len;
};
struct tBPP_SDP_MSG {
  UINT16 status;
  UINT8 scn;
};
// BPP_GetRefObj: the printer fetches a referenced object.
struct tBPP_REF_GET_MSG {
  char file[256];
  char obj_id[BPP_MAX_NAME_LEN + 1];
  UINT32 offset;
  UINT32 count;
  UINT8 size_flag;
};
// 0x6109 on the object channel: the sender's referenced-objects server.
struct tBPP_REF_START_MSG {
  UINT8 scn;
  UINT8 app_id;
};
struct tBPP_PR_REQ_MSG {
  UINT16 request;  // 0 start, 1 stop
  tBPP_PR_START start;
};

// Server flags.
#define BPP_SR_FL_REQ_INCOMPLETE 0x01
#define BPP_SR_FL_RSP_CONTINUES 0x02
#define BPP_SR_FL_NO_TARGET 0x04  // job channel; status channel: GetEvent stream open
#define BPP_SR_FL_DISCONNECTED 0x08
#define BPP_SR_FL_ABORT_PENDING 0x10
#define BPP_SR_FL_LAST_PUT 0x20
#define BPP_SR_FL_CO_PENDING 0x40
#define BPP_SR_FL_DISABLE 0x80

struct tBPP_SR_CB {
  INT32 fd = -1;
  std::string name;
  BD_ADDR peer_addr{};
  tOBX_HANDLE obx_handle = 0;
  UINT8 handle = 0;
  UINT8 scn = 0;
  UINT8 channel = 0;
  UINT8 state = 0;
  UINT32 size = 0;
  std::unique_ptr<tBPP_SOAP_STATE> soap;
  BT_HDR* p_pkt = nullptr;  // held request packet (Put body being written)
  std::unique_ptr<tBPP_SOAP_MSG> rsp;  // the response being sent
  tBPP_SOAP_BLD bld;
  UINT8 put_rsp = 0x20;
  UINT8 flags = 0;
  std::vector<tBPP_ATTR> req_entries;  // a CreateJob request's entries over its packets
  UINT32 total = 0;
  UINT32 offset = 0;  // object channel: next byte to deliver
  UINT32 count = 0;   // object channel: bytes still to deliver
  UINT32 last_read = 0;
  bool get_waiting = false;  // a Get request waits for the application's response
};

// Client flags.
#define BPP_CL_FL_REQ_OUT 0x01
#define BPP_CL_FL_SOAP_CONTINUES 0x02
#define BPP_CL_FL_BODY_DONE 0x04
#define BPP_CL_FL_ABORT 0x10
#define BPP_CL_FL_ABORT_THEN_GET 0x20
#define BPP_CL_FL_CO_PENDING 0x40
#define BPP_CL_FL_STOPPING 0x80
#define BPP_CL_OP_PUT 0x80

struct tBPP_CL_CB {
  tSDP_DISC_DATABASE* p_db = nullptr;
  INT32 fd = -1;
  UINT32 size = 0;
  std::string name;
  tOBX_HANDLE obx_handle = 0;
  UINT8 channel = 0;
  UINT8 handle = 0;
  UINT8 op = 0;
  BD_ADDR peer_addr{};
  UINT8 last_rsp = 0;
  UINT8 state = 0;
  UINT8 service = 0;
  UINT8 sec_mask = 0;
  std::unique_ptr<tBPP_SOAP_STATE> soap;
  BT_HDR* p_pkt = nullptr;
  UINT8* p_body = nullptr;
  UINT16 body_room = 0;
  std::unique_ptr<tBPP_SOAP_MSG> req;  // the request being sent
  tBPP_SOAP_BLD bld;
  BT_HDR* p_held_get = nullptr;  // a request waiting for an abort's answer
  UINT8 flags = 0;
  std::string mime;
  UINT32 job_id = 0;
};

struct tBPP_CB {
  tBPP_FS_CO co{};
  tBPP_SR_CB job[BPP_MAX_JOBS];
  tBPP_SR_CB sts[BPP_MAX_JOBS];
  UINT8 job_scn = 0, sts_scn = 0;
  UINT8 stop_mask = 0;
  UINT8 num_jobs = 0;
  UINT8 app_id = 0;
  UINT8 auth = 0;
  tBPP_CL_CB ref[BPP_MAX_JOBS];  // each job channel's referenced-objects client
  UINT8 sdp_owner = 0;           // the job handle whose search runs (0 none)
};

struct tBPP_SND_CB {
  tBPP_FS_CO co{};
  tBPP_CL_CB job;
  tBPP_CL_CB sts;
  UINT8 app_id = 0;
  UINT16 sdp_uuid = 0;
  tBPP_ATTR_STORE store;
  tBPP_SR_CB obj;          // the referenced-objects server
  UINT8 obj_running = 0;
  UINT8 size_req = 0;      // the printer asked for the object's size
  UINT8 ref_job = 0;       // the current document references objects
  UINT32 ref_sdp_handle = 0;
};

// The channels' targets and security service ids, in channel order.
extern const tOBX_TARGET* const bpp_target[3];
extern const UINT8 bpp_sec_service[3];

extern tBPP_CB* bpp_cb;
extern tBPP_SND_CB* bpp_snd_cb;

void bpp_sr_sm_execute(tBPP_SR_CB* p_cb, UINT16 event, BT_HDR* p_msg);
// The block that takes the application's password answer for a job
// handle (1 to the number of jobs): the answer names no channel, so it
// goes to the handle's channel that waits for it, the job channel when
// none does.
tBPP_SR_CB* bpp_sr_pswd_cblk(UINT8 handle);
void bpp_cl_sm_execute(tBPP_CL_CB* p_cb, UINT16 event, BT_HDR* p_msg);
void bpp_job_clt_start(tBPP_CL_CB* p_cb, BT_HDR* p_msg);
void bpp_sts_clt_start(tBPP_CL_CB* p_cb);
void bpp_pr_start(const tBPP_PR_START* p_start);
void bpp_pr_stop();
// The referenced-objects client of job channel `handle`: prepared when a
// sender connects, stopped with the job channel.
void bpp_ref_clt_prepare(UINT8 handle, const BD_ADDR peer);
void bpp_ref_clt_stop(UINT8 handle);
void bpp_ref_srv_start(const tBPP_REF_START_MSG& m);
// The part of an object of `size` bytes that a fetch at `offset` for
// `count` bytes (0: to the end) delivers; 0 at or beyond the end.
UINT32 bpp_ref_obj_window(UINT32 size, UINT32 offset, UINT32 count);
// Whether a peer-chosen object name is a plain file name.
bool bpp_plain_name(const char* p_name);
void bpp_int_trace_soap(const char* p_text, UINT16 len);
UINT8 bpp_trace();
// Clears memory that held a password, in a way the compiler keeps.
void bpp_wipe(void* p, size_t n);
