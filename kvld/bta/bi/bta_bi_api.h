// The imaging client (initiator role) and the imaging server it starts
// for the peer's back channel during advanced printing or archiving. Up
// to three applications register with the client; one at a time holds
// the connection. The API only posts messages; the modules run in the
// stack task on the imaging engine.
#pragma once

#include "stack/bip/bip_api.h"

#ifndef BTA_ID_BIC
#define BTA_ID_BIC 13
#endif

#define BTA_BIC_NUM_REG 3
#define BTA_BIC_NO_HANDLE 3
#define BTA_BIC_PATH_LEN 200  // names and paths, without their NUL

// Services of a connecting request (0: a request on the open connection).
#define BTA_BIC_SVC_PUSH 1
#define BTA_BIC_SVC_ADV_PRINT 3
#define BTA_BIC_SVC_ARCHIVE 4

// Close statuses.
#define BTA_BIC_CLOSE_GOOD 0
#define BTA_BIC_CLOSE_PEER 1
#define BTA_BIC_CLOSE_NO_RES 2
#define BTA_BIC_CLOSE_BAD_REQ 4

// The response code of a refused request (another holder, a foreign handle).
#define BTA_BIC_RSP_BUSY 8

// Client callback events.
#define BTA_BCI_REGISTER_EVT 0
#define BTA_BIC_OPEN_EVT 1
#define BTA_BIC_AUTH_EVT 2
#define BTA_BIC_CLOSE_EVT 3
#define BTA_BIC_PROGRESS_EVT 4
#define BTA_BIC_PUT_RSP_EVT 5
#define BTA_BIC_SDP_RESULT_EVT 6
#define BTA_BIC_THUMBNAIL_EVT 7
#define BTA_BIC_CAPABILITIES_EVT 8
#define BTA_BIC_IMAGES_LIST_EVT 9
#define BTA_BIC_IMAGE_PROPERTIES_EVT 10
#define BTA_BIC_IMAGE_EVT 11
#define BTA_BIC_LINKED_THUMBNAIL_EVT 12
#define BTA_BIC_MONITORING_IMAGE_EVT 13
#define BTA_BIC_STATUS_EVT 14
#define BTA_BIC_IMG_HANDLE_EVT 15

struct tBTA_BIC_REGISTER {
  UINT8 handle;  // BTA_BIC_NO_HANDLE: refused
};
struct tBTA_BIC_CLOSE {
  UINT8 status;
};
struct tBTA_BIC_PROGRESS {
  UINT32 total;  // 0xFFFFFFFF while receiving
  UINT16 bytes;
};
struct tBTA_BIC_PUT_RSP {
  void* p_data;
  UINT8 rsp_code;
};
struct tBTA_BIC_THUMBNAIL {
  char img_handle[BIP_HANDLE_SIZE];
};
struct tBTA_BIC_IMG_HANDLE {
  char img_handle[BIP_HANDLE_SIZE];
  UINT8 status;
};
// Events 8 to 10: a pointer to the object (a receiver that keeps the
// object clears the pointer, else the module frees it after the call).
struct tBTA_BIC_CAPS_EVT {
  tBIP_IMAGING_CAPS* p_caps;
};
struct tBTA_BIC_LIST_EVT {
  tBIP_LIST_EVT* p_list;
};
struct tBTA_BIC_PROPS_EVT {
  tBIP_IMAGE_PROPS* p_props;
};
// Events 11 and 12: the object's length (image only) and the status.
struct tBTA_BIC_IMAGE_EVT {
  UINT32 length;
  UINT8 status;
};

typedef void(tBTA_BIC_CBACK)(UINT8 event, void* p_data);

// ---- the imaging server of the back channel ----
#define BTA_BIS_ENABLE_EVT 16
#define BTA_BIS_OPEN_EVT 17
#define BTA_BIS_CLOSE_EVT 18
#define BTA_BIS_PROGRESS_EVT 19
#define BTA_BIS_GET_PART_EVT 20
// 21 to 30: further requests of the peer, the engine's request data.
#define BTA_BIS_LIST_EVT 21
#define BTA_BIS_PROPS_EVT 22
#define BTA_BIS_IMAGE_EVT 23
#define BTA_BIS_THUMB_EVT 24
#define BTA_BIS_ATTACH_EVT 25
#define BTA_BIS_MONITOR_EVT 26
#define BTA_BIS_DELETE_EVT 27
#define BTA_BIS_PUT_IMAGE_EVT 28
#define BTA_BIS_PUT_THUMB_EVT 29
#define BTA_BIS_PUT_ATTACH_EVT 30

struct tBTA_BIS_ENABLE {
  UINT8 status;
};
struct tBTA_BIS_OPEN {
  BD_ADDR bd_addr;
  UINT8 service;
};

typedef void(tBTA_BIS_CBACK)(UINT8 event, void* p_data);

// The server's configuration: capabilities answered by each service and
// the two service ids.
struct tBTA_BI_CFG {
  const tBIP_IMAGING_CAPS* p_ref_caps;
  const tBIP_IMAGING_CAPS* p_arch_caps;
  UINT8 ref_service_id[BIP_SERVICE_ID_SIZE];
  UINT8 arch_service_id[BIP_SERVICE_ID_SIZE];
};
extern const tBTA_BI_CFG* p_bta_bi_cfg;

// ---- client API ----
void BTA_BicInit();
void BTA_BicRegister(tBTA_BIC_CBACK* p_cback, UINT8 app_id);
void BTA_BicDeRegister(UINT8 handle);
void BTA_BicClose(UINT8 handle);
void BTA_BicImagePush(UINT8 handle, UINT8 sec_mask, const BD_ADDR bd_addr, UINT8 scn);
void BTA_BicAdvancedPrint(UINT8 handle, UINT8 sec_mask, const BD_ADDR bd_addr, UINT8 scn, tBTA_BIS_CBACK* p_bis_cback);
void BTA_BicImagingCapabilities(UINT8 handle);
void BTA_BicGetStatus(UINT8 handle);
void BTA_BicAbort(UINT8 handle);
// Paths longer than BTA_BIC_PATH_LEN are refused: nothing is posted.
void BTA_BicPutImage(UINT8 handle, const char* p_path, const tBIP_IMAGE_DESC* p_desc);
void BTA_BicPutThumbnail(UINT8 handle, const char* p_path, const char* p_img_handle);
void BTA_BicPrintDpof(UINT8 handle, const char* p_path, tBTA_BIS_CBACK* p_bis_cback);
void BTA_BicAuthRsp(UINT8 handle, const char* p_password, const char* p_userid);
// kind: the callback event of the object (8, 9 or 10).
void BTA_BicFreeXmlData(UINT8 kind, void** pp_obj);
BOOLEAN BTA_BicCheckImageFormat(const tBIP_IMAGING_CAPS* p_caps, const tBIP_IMAGE_DESC* p_image);

// ---- server API ----
void BTA_BisGetObjRsp(UINT8 handle, UINT8 op, UINT8 status, const char* p_name);
void BTA_BisPartialImageRsp(UINT8 handle, UINT8 status, const char* p_name);
