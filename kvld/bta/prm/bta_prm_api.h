// Patch-RAM download module (module 35): reads the patch file through the
// file-system call-outs and feeds it to the controller's patch loader.
#pragma once

#include "platform/gki/gki.h"

typedef void(tBTA_PRM_CBACK)(UINT8 status);  // 0 launched, 1 failed

#define BTA_PRM_API_START_EVT 0x2300
#define BTA_PRM_CI_OPEN_EVT 0x2301
#define BTA_PRM_CI_READ_HDR_EVT 0x2302
#define BTA_PRM_CI_READ_DATA_EVT 0x2303
#define BTA_PRM_NEXT_EVT 0x2304
#define BTA_PRM_DONE_EVT 0x2305
#define BTA_PRM_FAIL_EVT 0x2306
// A record header of the check that runs before an HCD download.
#define BTA_PRM_CI_CHECK_HDR_EVT 0x2307

#define BTA_PRM_HCD_BUF_LEN 260
#define BTA_PRM_RAW_BUF_LEN 250

// p_name: a device path (the call-outs open it under the device root), or
// nullptr for the loader's built-in patch; fs_app_id: the id the module
// gives the call-outs.
void BTA_PatchRam(tBTA_PRM_CBACK* p_cback, const char* p_name, UINT8 fs_app_id, UINT32 address);
void bta_lower_level_prm_cback(UINT8 status);
BOOLEAN bta_prm_hdl_event(BT_HDR* p_msg);
