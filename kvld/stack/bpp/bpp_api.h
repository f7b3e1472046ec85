// The printing engine's interface: both roles of basic printing over
// OBEX. Every call may come from any task: it copies its arguments into a
// buffer and posts it to the stack task, where all protocol work runs.
// Job channel (1): documents and job SOAP requests; status channel (2):
// status requests and GetEvent.
#pragma once

#include "platform/gki/bt_types.h"
#include "stack/bpp/bpp_soap.h"

// Callback events (one numbering for both roles).
#define BPP_SND_START_EVT 0
#define BPP_SND_CON_EVT 1
#define BPP_SND_CLOSE_EVT 2
#define BPP_SND_AUTH_EVT 3
#define BPP_SND_PROGRESS_EVT 4
#define BPP_SND_DOC_CMPL_EVT 5
#define BPP_SND_ABORT_EVT 6
#define BPP_SND_GET_PR_ATTR_EVT 7
#define BPP_SND_CREATE_JOB_EVT 8
#define BPP_SND_GET_JOB_ATTR_EVT 9
#define BPP_SND_CANCEL_JOB_EVT 10
#define BPP_SND_GET_EVENT_EVT 11
#define BPP_SND_CREATE_PREC_JOB_EVT 12
#define BPP_SND_GET_MARGIN_EVT 13
#define BPP_SND_GET_REF_OBJ_EVT 14
#define BPP_SND_TIMEOUT_EVT 15
#define BPP_SND_OP_FAIL_EVT 16
#define BPP_SND_REF_OBJ_CMPL_EVT 17
#define BPP_SND_REF_SDP_FAIL_EVT 18

#define BPP_JOB_CHNL 1
#define BPP_STS_CHNL 2
#define BPP_OBJ_CHNL 3
#define BPP_ENGINE_HANDLE 4
#define BPP_MAX_JOBS 3

// Document completion statuses (BPP_SND_DOC_CMPL_EVT).
#define BPP_DOC_OK 0
#define BPP_DOC_FAIL 1
#define BPP_DOC_BAD_REQ 2
#define BPP_DOC_READ_FAIL 4
#define BPP_DOC_UNSUPPORTED 8

// File-system call-outs of one role; each answers later through
// GOEP_OpenRsp, GOEP_ReadRsp or GOEP_WriteRsp with the event code given.
// Names are plain file names: the call-out refuses one holding a path.
#define BPP_OPEN_READ 0
#define BPP_OPEN_CREATE 0x1101
typedef void(tBPP_FS_OPEN)(const char* p_name, UINT16 flags, UINT32 size, UINT16 evt, UINT8 app_id);
typedef void(tBPP_FS_CLOSE)(INT32 fd, UINT8 app_id);
typedef void(tBPP_FS_WRITE)(INT32 fd, const UINT8* p_data, UINT16 len, UINT16 evt, UINT8 app_id);
typedef void(tBPP_FS_READ)(INT32 fd, UINT8* p_data, UINT16 len, UINT16 evt, UINT8 app_id);
typedef void(tBPP_FS_SEEK)(INT32 fd, INT32 offset, INT16 origin, UINT8 app_id);
typedef void(tBPP_CBACK)(UINT8 handle, UINT8 channel, UINT8 event, void* p_data);

struct tBPP_FS_CO {
  tBPP_FS_OPEN* p_open;
  tBPP_FS_CLOSE* p_close;
  tBPP_FS_WRITE* p_write;
  tBPP_FS_READ* p_read;
  tBPP_FS_SEEK* p_seek;
  tBPP_CBACK* p_cback;
};

// Call-in statuses of the answers.
#define BPP_CI_OK 0
#define BPP_CI_FAIL 1
#define BPP_CI_EACCES 2
#define BPP_CI_EOF 4

struct tBPP_PR_START {
  tBPP_FS_CO co;
  UINT8 job_scn;
  UINT8 sts_scn;
  UINT8 num_jobs;
  UINT8 auth;
  UINT8 app_id;
};

struct tBPP_SND_START {
  UINT8 service;  // 0 Direct Printing
  tBPP_FS_CO co;
  BD_ADDR printer;
  UINT8 scn;  // 0: found by SDP
  UINT8 sec_mask;
  UINT8 app_id;
};

// BPP_SND_PROGRESS_EVT (sender): bytes sent in this packet, object size.
struct tBPP_PROGRESS {
  UINT32 bytes;
  UINT32 size;
};
// Events 4 and 16 (printer): a document push.
struct tBPP_PUSH {
  UINT32 job_id;
  const char* p_type;
  UINT16 type_len;
  const char* p_name;
  UINT16 name_len;
  const char* p_descr;
  UINT16 descr_len;
};
// Printer start: the handles started.
struct tBPP_PR_STARTED {
  const UINT8* p_handles;
  UINT8 num;
};
// BPP_SND_AUTH_EVT (printer): a sender authenticates or challenges; the
// application answers with BPP_Password. The user id is the sender's.
struct tBPP_PR_AUTH {
  const UINT8* p_userid;
  UINT8 userid_len;
  UINT8 userid_required;  // the sender's challenge asks for our user id
};
struct tBPP_AUTH_RSP {
  const char* p_password;
  const char* p_userid;
  UINT8 password_len;
  UINT8 userid_len;
};

// BPP_SND_GET_REF_OBJ_EVT (sender): the printer asks for an object.
struct tBPP_REF_OBJ_REQ {
  const char* p_name;
  UINT32 offset;
  UINT32 count;  // 0: to the end
};

void BPP_Init();
UINT8 BPP_SetTraceLevel(UINT8 level);

// Sender role.
void BPP_StartSender(const tBPP_SND_START* p_start);
void BPP_StopSender();
void BPP_ConnStatusService();
void BPP_DisconnStatusService();
UINT8 BPP_AuthRsp(const tBPP_AUTH_RSP* p_rsp);
UINT8 BPP_SendDoc(UINT32 job_id, const char* p_file_name, const char* p_mime_type, UINT8 ref_obj);
UINT8 BPP_CreateJob(const tBPP_JOB_ATTRS* p_attrs, BOOLEAN precise);
UINT8 BPP_GetPrAttrs(UINT32 attr_mask, UINT8 channel);
UINT8 BPP_GetJobAttrs(UINT32 attr_mask, UINT32 job_id, UINT8 channel);
UINT8 BPP_GetEvent(UINT32 job_id);
UINT8 BPP_AbortDoc(UINT32 job_id, UINT8 channel);
UINT8 BPP_GetMargin(const char* p_media_size, UINT32 media_type);
UINT8 BPP_FreePrAttrMem(UINT32 free_flag, UINT8 channel);
// The sender's attribute-response store (GetPrinterAttributes responses).
tBPP_ATTR_STORE* bpp_snd_attr_store();

// Printer role.
void BPP_StartPrinter(const tBPP_PR_START* p_start);
void BPP_StopPrinter();
void BPP_PrClose(UINT8 handle);
// The answer to BPP_SND_AUTH_EVT on job channel `handle`: the password
// (at most 16 bytes) and the user id (at most 30 bytes) are copied.
void BPP_Password(UINT8 handle, const char* p_password, const char* p_userid);
void BPP_NameRsp(UINT8 handle, const char* p_name, UINT8 obx_rsp);
void BPP_CreateJobRsp(UINT8 handle, UINT32 job_id, UINT16 op_status);
void BPP_CreatePreciseJobRsp(UINT8 handle, UINT32 job_id, UINT16 op_status);
void BPP_CancelJobRsp(UINT8 handle, UINT8 channel, UINT32 job_id, UINT16 op_status);
void BPP_GetMarginsRsp(UINT8 handle, const char* p_margins, UINT16 op_status);
void BPP_GetPrAttrsRsp(UINT8 handle, UINT8 channel, const tBPP_ATTR_LIST* p_list, UINT16 op_status);
void BPP_GetJobAttrsRsp(UINT8 handle, UINT8 channel, UINT32 job_id, const tBPP_ATTR_LIST* p_list, UINT16 op_status);
void BPP_GetEventRsp(UINT8 handle, const tBPP_ATTR_LIST* p_list, UINT16 op_status);
// Referenced objects: the printer's client of job channel `handle`
// fetches from the sender's server; the sender answers each request with
// the local file that holds the object (none: Not Found).
void BPP_ConRefObjService(UINT8 handle);
void BPP_DisconRefObjService(UINT8 handle);
void BPP_GetRefObj(UINT8 handle, const char* p_file, const char* p_obj_id, UINT32 offset, UINT32 count, UINT8 size_flag);
void BPP_Abort(UINT8 handle);
void BPP_GetRefObjRsp(const char* p_file);

// Stack task entry points (events 0x61xx and 0x62xx).
void bpp_pr_proc_event(BT_HDR* p_msg);
void bpp_snd_proc_event(BT_HDR* p_msg);
UINT16 bpp_ci_event_id(UINT8 handle, UINT8 channel);
