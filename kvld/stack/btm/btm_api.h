// The device manager's local-device interface: controller reset and
// bring-up, local name, address, version, features and class, vendor
// commands and events, and the controller's stored link keys.
#pragma once

#include "platform/gki/gki.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcimsgs.h"
// btm_cb and its records.
#include "stack/btm/btm_int.h"

// The status numbers, the device-status and vendor-event callbacks and
// the vendor-command completion record are in btm_int.h.

// Bring-up states.
#define BTM_DEV_STATE_WAIT_RESET_CMPLT 0
#define BTM_DEV_STATE_WAIT_AFTER_RESET 2
#define BTM_DEV_STATE_1 3
#define BTM_DEV_STATE_2 4

#define BTM_DEV_RESET_TIMEOUT 4  // seconds
#define BTM_DEV_STAGE_TIMEOUT 3
#define BTM_DEV_REPLY_TIMEOUT 3
#define BTM_DEV_RETRIES 5

// Initialisation and bring-up.
void btm_dev_init();
void BTM_ContinueReset();
void btm_dev_absent();
// The controller's transport is open again after it was lost: a bring-up
// that had been asked for before starts over with a reset.
void btm_dev_transport_back();
tBTM_DEV_STATUS_CB* BTM_RegisterForDeviceStatusNotif(tBTM_DEV_STATUS_CB* p_cb);
UINT8 BTM_SetTraceLevel(UINT8 new_level);

// Local information.
tBTM_STATUS BTM_ReadLocalDeviceName(char** p_name);
tBTM_STATUS BTM_SetLocalDeviceName(const char* p_name);
tBTM_STATUS BTM_ReadLocalDeviceNameFromController(tBTM_CMPL_CB* p_rln_cmpl_cback);
void BTM_GetLocalDeviceAddr(BD_ADDR bd_addr);
tBTM_STATUS BTM_ReadLocalDeviceAddr(tBTM_CMPL_CB* p_cb);
tBTM_STATUS BTM_ReadLocalVersion(tBTM_VERSION_INFO* p_vers);
UINT8 btm_get_hci_version();
UINT8* BTM_ReadLocalFeatures();
UINT8* BTM_ReadZntvFeatures();
UINT8* BTM_ReadDeviceClass();
UINT8 btm_get_voice_coding_support();
tBTM_STATUS BTM_SetDeviceClass(const DEV_CLASS dev_class);
tBTM_STATUS BTM_SetAfhChannels(UINT8 first, UINT8 last);
tBTM_STATUS BTM_RegForWifiChanNotif(tBTM_WIFI_CHAN_CB* p_cb, BOOLEAN is_register);

// Vendor-specific commands and events.
tBTM_STATUS BTM_VendorSpecificCommand(UINT16 opcode, UINT8 param_len, const UINT8* p_param_buf,
                                      tBTM_CMPL_CB* p_cb);
tBTM_STATUS BTM_RegisterForVSEvents(tBTM_VS_EVT_CB* p_cb, BOOLEAN is_register);
void btm_gps_vse_cback(UINT8 len, UINT8* p);

// The daemon's start-up continues a bring-up after the reset (reset
// complete) and is told when the controller is up.
void qse_main_post_reset_init();
// The controller has stopped answering (commands time out one after the
// other): when the line runs above 115200 baud the two sides may have
// lost each other's speed; start-up falls back to 115200 and brings the
// controller up afresh. True when it fell back.
BOOLEAN qse_main_line_suspect();
