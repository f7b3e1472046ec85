// The printing client: one request names a printer, candidate services
// and a document format; the module tries the printer's services in a
// fixed order (images to imaging first, then the printing job channel,
// then object push) and prints the file, or reads what the printer
// offers. The API only posts messages; the module runs in the stack task.
#pragma once

#include "bta/bi/bta_bi_api.h"

#ifndef BTA_ID_PR
#define BTA_ID_PR 12
#endif

// Services (tBTA_SVC_MASK bits) and service ids.
#define BTA_PR_SVC_BPP_MASK 0x1000
#define BTA_PR_SVC_BIP_MASK 0x2000
#define BTA_PR_SVC_OPP_MASK 0x0080
#define BTA_PR_BPP_SERVICE_ID 12
#define BTA_PR_BIP_SERVICE_ID 13
#define BTA_PR_OPP_SERVICE_ID 7

// Document formats.
#define BTA_PR_XHTML_FMT 0
#define BTA_PR_VCARD_FMT 1
#define BTA_PR_VCAL_FMT 2
#define BTA_PR_ICAL_FMT 3
#define BTA_PR_VNOTE_FMT 4
#define BTA_PR_VMSG_FMT 5
#define BTA_PR_TEXT_FMT 6
#define BTA_PR_PDF_FMT 7
#define BTA_PR_PCL_FMT 8
#define BTA_PR_MULTIPLEXED_FMT 9
#define BTA_PR_POSTSCRIPT_FMT 10
#define BTA_PR_OTHER_FMT 11
#define BTA_PR_DPOF_FMT 23
#define BTA_PR_IMAGE_FMT 24

#define BTA_PR_MIME_LEN 59
#define BTA_PR_1284_LEN 300

// Close statuses.
#define BTA_PR_OK 0
#define BTA_PR_FAIL 1
#define BTA_PR_NO_FILE 2
#define BTA_PR_NO_PERMISSION 3
#define BTA_PR_START_FAIL 4
#define BTA_PR_NO_SERVICE 5
#define BTA_PR_REFUSED 6
#define BTA_PR_BP_FAIL 8
#define BTA_PR_JOB_REFUSED 9
#define BTA_PR_UNAUTH 10

// Callback events.
#define BTA_PR_ENABLE_EVT 0
#define BTA_PR_OPEN_EVT 1
#define BTA_PR_PROGRESS_EVT 2
#define BTA_PR_CLOSE_EVT 3
#define BTA_PR_GETCAPS_EVT 4
#define BTA_PR_AUTH_EVT 5
#define BTA_PR_THUMBNAIL_EVT 6
#define BTA_PR_PARTIAL_IMAGE_EVT 7
#define BTA_PR_GET_OBJ_EVT 8
#define BTA_PR_BP_DOC_CMPL_EVT 9
#define BTA_PR_JOB_STATUS_EVT 10

struct tBTA_PR_BP_PARAMS {
  UINT32 copies;
  UINT32 number_up;
  char media_size[32];
  UINT16 media_type;
  UINT16 orientation;  // single-bit masks 0x10..0x80
  UINT16 sides;
  UINT16 quality;
  BOOLEAN ref_channel;
  BOOLEAN precise_job;
};

struct tBTA_PR_BI_PARAMS {
  UINT32 size;
  UINT16 width, height, width2, height2;
  UINT8 transform;
};

struct tBTA_PR_1284_ID {
  UINT16 len;
  char id[BTA_PR_1284_LEN + 1];
};

struct tBTA_PR_BP_ATTR {
  UINT8 status;  // 0 read, 1 failed
  UINT16 op_status;
  UINT32 max_copies, max_number_up, queued_jobs, text_page_width, text_page_height, num_loaded_media;
  UINT64 media_types;
  UINT8 char_repertoires[16];
  tBTA_PR_1284_ID id_1284;
  const char* p_printer_name;
  const char* p_printer_location;
  UINT16 pr_state, pr_state_rsn, sides, qualities, orientations;
  UINT8 color;
  UINT8 enhanced_layout;
};

struct tBTA_PR_CAPS {
  UINT32 services;
  UINT32 bpp_formats;
  UINT32 opp_formats;
  UINT16 bi_features;
  tBIP_IMAGING_CAPS* p_bi_caps;
  tBTA_PR_BP_ATTR* p_bp_attr;
};

struct tBTA_PR_PROGRESS {
  UINT32 total;
  UINT32 bytes;
};
struct tBTA_PR_AUTH {
  UINT8* p_realm;
  UINT8 realm_len;
  UINT8 realm_charset;
  BOOLEAN userid_required;
};
struct tBTA_PR_JOB_STATUS {
  UINT16 job_state;
  UINT16 pr_state;
  UINT16 pr_state_rsn;
  UINT8 trailing;
};

union tBTA_PR {
  UINT8 service;
  UINT8 status;
  tBTA_PR_PROGRESS prog;
  tBTA_PR_CAPS caps;
  tBTA_PR_AUTH auth;
  const char* p_name;
  tBTA_PR_JOB_STATUS job_status;
  void* p_data;
};

typedef void(tBTA_PR_CBACK)(UINT8 event, tBTA_PR* p_data);

// The imaging hooks and the module's compiled-in settings.
struct tBTA_PR_BI_ACTION {
  void (*snd_part)(const char* p_name);
  void (*deregister)();
  void (*reg)(UINT16 features);
  void (*freexmldata)();
  void (*auth_rsp)(const char* p_password, const char* p_userid);
};
struct tBTA_PR_CFG {
  const tBTA_PR_BI_ACTION* p_bi_action;
  BOOLEAN bi_supported;
};
extern const tBTA_PR_CFG* p_bta_pr_cfg;

void BTA_PrEnable(UINT8 sec_mask, tBTA_PR_CBACK* p_cback, UINT8 app_id);
void BTA_PrDisable();
void BTA_PrAbort();
void BTA_PrGetCaps(const BD_ADDR bd_addr, UINT32 services);
void BTA_PrPrint(const BD_ADDR bd_addr, UINT32 services, UINT8 format, const char* p_type, const char* p_name,
                 const tBTA_PR_BI_PARAMS* p_bip_params, const tBTA_PR_BP_PARAMS* p_bpp_params);
void BTA_PrAuthRsp(const char* p_password, const char* p_userid);
void BTA_PrPartialImageRsp(const char* p_name);
void BTA_PrCancelBpStatus();
void BTA_PrRefObjRsp(const char* p_name);

// Parsing helpers (exposed for their tests).
// The BPP formats text: folded to lower case in place; returns the mask.
UINT32 bta_pr_get_xhtml_doc_fmts(char* p_text, UINT16 len);
const char* bta_pr_other_fmts();       // the unrecognised entries, or null
const char* bta_pr_img_version(int i);  // 0 JPEG, 1 GIF
BOOLEAN bta_pr_xhtml_xml();
void bta_pr_parse_1284_str(tBTA_PR_1284_ID* p_rec, const UINT8* p_value, UINT16 len);
// The GIF version check of a file's first block.
BOOLEAN bta_pr_chk_fmt_vers(const UINT8* p_block, UINT16 len);
UINT16 bta_bp_map_mask(int which, UINT16 mask);  // 0 orientation, 1 sides, 2 quality
