// The printing client's control block, events and the routines its parts
// share: the state machine, discovery, the jobs and the BPP channel.
#pragma once

#include "bta/pr/bta_pr_api.h"
#include "bta/sys/bta_sys.h"
#include "stack/bpp/bpp_api.h"
#include "stack/obex/obx_api.h"
#include "stack/sdp/sdp_api.h"

enum {
  BTA_PR_API_DISABLE_EVT = BTA_ID_PR << 8,  // 0xC00
  BTA_PR_API_CLOSE_EVT,
  BTA_PR_API_GETCAPS_EVT,
  BTA_PR_API_PRINT_EVT,
  BTA_PR_API_AUTHRSP_EVT,
  BTA_PR_SDP_OK_EVT,
  BTA_PR_SDP_NEXT_EVT,
  BTA_PR_SDP_FAIL_EVT,
  BTA_PR_CI_READ_EVT,
  BTA_PR_CI_OPEN_EVT,
  BTA_PR_OBX_CONN_RSP_EVT,
  BTA_PR_OBX_ABORT_RSP_EVT,
  BTA_PR_OBX_TOUT_EVT,
  BTA_PR_OBX_PASSWORD_EVT,
  BTA_PR_OBX_CLOSE_EVT,
  BTA_PR_OBX_PUT_RSP_EVT,
  BTA_PR_OBX_CMPL_EVT,
  BTA_PR_CLOSE_CMPL_EVT,
  BTA_PR_DISABLE_CMPL_EVT,
  BTA_PR_BP_ACTIVE_EVT,
  BTA_PR_BP_INACTIVE_EVT,  // 0xC14
  BTA_PR_API_ENABLE_EVT,
  BTA_PR_API_CANCEL_BP_STATUS_EVT,
  BTA_PR_BP_CI_READ_EVT,
  BTA_PR_BP_CI_OPEN_EVT,
  BTA_PR_API_REF_OBJ_RSP_EVT,
  BTA_PR_BP_TIMER_EVT,  // 0xC1A
};

#define BTA_PR_IDLE_ST 0
#define BTA_PR_W4_CONN_ST 1
#define BTA_PR_CONN_ST 2
#define BTA_PR_CLOSING_ST 3

#define BTA_PR_OP_NONE 0
#define BTA_PR_OP_GETCAPS 1
#define BTA_PR_OP_PRINT 2

#define BTA_PR_MAX_SVC 3
#define BTA_PR_MAX_FOUND 4

struct tBTA_PR_FOUND {
  UINT8 service;
  UINT8 scn;
  UINT32 formats;
  UINT16 bi_features;
  UINT8 char_rep[16];
  UINT8 sts_scn;
  BOOLEAN color;
  BOOLEAN enhanced;
  tBTA_PR_1284_ID id_1284;
};

// The BPP channel block.
struct tBTA_PR_BP_CB {
  tBTA_PR_BP_ATTR* p_attr;
  BOOLEAN attr_rsp_held;  // the engine's attribute memory is to be handed back
  TIMER_LIST_ENT timer;
  UINT32 job_id;
  UINT16 file_evt;
  BOOLEAN doc_active;
  BOOLEAN polling;
  BOOLEAN ref_channel;
  BOOLEAN cancel_req;
  BOOLEAN auth_tried;
  UINT8 bp_status;
  UINT8 chan_count;
  UINT16 pending;
  UINT32 sent;
  UINT8 idle_count;  // consecutive idle reports of this job
};

struct tBTA_PR_CB {
  UINT8 op;
  tBTA_PR_CBACK* p_cback;
  char* p_name;
  tSDP_DISC_DATABASE* p_db;
  tBTA_PR_BI_PARAMS* p_img_desc;
  tBTA_PR_BP_PARAMS job_params;
  BOOLEAN job_params_set;
  BT_HDR* p_pkt;
  UINT8* p_body;
  UINT16 body_off;
  UINT16 body_left;
  int fd;
  UINT32 file_size;
  UINT32 bytes_left;
  UINT8 svc_id[BTA_PR_MAX_SVC];
  UINT16 svc_uuid[BTA_PR_MAX_SVC];
  UINT8 svc_list_size;
  UINT8 svc_idx;
  BD_ADDR caps_bd_addr;
  tBTA_PR_FOUND found[BTA_PR_MAX_FOUND];
  UINT8 found_count;
  char img_vers[2][7];
  tOBX_HANDLE obx_handle;
  BD_ADDR bd_addr;
  UINT8 sec_mask;
  UINT8 state;
  UINT8 format;
  UINT8 img_type;
  UINT8 app_id;
  UINT8 status;
  BOOLEAN read_pending;
  BOOLEAN put_pending;
  BOOLEAN xhtml_xml;
  BOOLEAN format_checked;
  BOOLEAN disabling;
  BOOLEAN enabled;
  UINT8 scn;
  UINT8 bic_handle;
  UINT8 bis_handle;
  tBIP_IMAGING_CAPS* p_caps;
  char* p_other_fmts;
  char* p_type;
  tBTA_PR_BP_CB bp;
};
extern tBTA_PR_CB bta_pr_cb;

// Messages.
struct tBTA_PR_API_ENABLE {
  BT_HDR hdr;
  tBTA_PR_CBACK* p_cback;
  UINT8 sec_mask;
  UINT8 app_id;
};
struct tBTA_PR_API_GETCAPS {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  UINT32 services;
};
struct tBTA_PR_API_PRINT {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  char* p_name;
  UINT8 format;
  UINT32 services;
  char type[BTA_PR_MIME_LEN + 1];
  tBTA_PR_BI_PARAMS* p_bip;
  tBTA_PR_BP_PARAMS* p_bpp;
  tBTA_PR_BI_PARAMS bip;
  tBTA_PR_BP_PARAMS bpp;
};
struct tBTA_PR_API_AUTHRSP {
  BT_HDR hdr;
  char password[16];
  UINT8 password_len;
  char userid[30];
  UINT8 userid_len;
};
struct tBTA_PR_API_REF_OBJ {
  BT_HDR hdr;
  char* p_name;
};
struct tBTA_PR_SDP_MSG {
  BT_HDR hdr;
  UINT16 status;
  UINT8 scn;
  UINT32 formats;
  UINT16 bi_features;
  UINT8 char_rep[16];
  UINT8 sts_scn;
  BOOLEAN color;
  BOOLEAN enhanced;
  tBTA_PR_1284_ID id_1284;
};

void bta_pr_sm_execute(UINT16 event, BT_HDR* p_msg);
void bta_pr_run(UINT16 event);  // the machine with a bare message
const char* bta_pr_mime_type();  // the MIME type of the job's document, or null
UINT8 bta_pr_cur_service();

// Discovery (bta_pr_disc.cc).
void bta_pr_init_getcaps(tBTA_PR_API_GETCAPS* p);
void bta_pr_init_print(tBTA_PR_API_PRINT* p);
void bta_pr_find_service();
void bta_pr_sdp_next(tBTA_PR_SDP_MSG* p);
void bta_pr_report_caps();

// The BPP channel (bta_pr_bp.cc).
void bta_bp_start_sender(UINT8 sec_mask);
void bta_bp_handle_evt(BT_HDR* p_msg);
void bta_bp_auth_rsp(const char* p_pw, UINT8 pw_len, const char* p_uid, UINT8 uid_len);
void bta_bp_cancel_job();
void bta_bp_reset();
void bta_pr_bpc_cback(UINT8 handle, UINT8 channel, UINT8 event, void* p_data);
