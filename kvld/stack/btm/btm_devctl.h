// The device manager's local device control beyond bring-up: the
// controller's stored link keys, device-under-test mode, voice setting,
// page timeout and AFH channel assessment.
#pragma once

#include "platform/gki/bt_types.h"
#include "stack/btm/btm_int.h"

// Result records of the stored-link-key requests, told to their callback;
// the first byte names the event.
#define BTM_CB_EVT_RETURN_LINK_KEYS 1
#define BTM_CB_EVT_READ_STORED_LINK_KEYS 2
#define BTM_CB_EVT_WRITE_STORED_LINK_KEYS 3
#define BTM_CB_EVT_DELETE_STORED_LINK_KEYS 4

struct tBTM_READ_STORED_LINK_KEY_COMPLETE {
  UINT8 event;  // BTM_CB_EVT_READ_STORED_LINK_KEYS
  UINT8 status;
  UINT16 max_keys;
  UINT16 read_keys;
};

struct tBTM_WRITE_STORED_LINK_KEY_COMPLETE {
  UINT8 event;  // BTM_CB_EVT_WRITE_STORED_LINK_KEYS
  UINT8 status;
  UINT8 num_keys;
};

struct tBTM_DELETE_STORED_LINK_KEY_COMPLETE {
  UINT8 event;  // BTM_CB_EVT_DELETE_STORED_LINK_KEYS
  UINT8 status;
  UINT16 num_keys;
};

// The Return Link Keys record is the event's own bytes: event number,
// number of keys, then per key BD_ADDR (6) and link key (16), in memory
// order once handed over.

// Each returns BTM_SUCCESS when the command was queued, BTM_NO_RESOURCES
// when it could not be, BTM_BUSY while another stored-key request waits.
tBTM_STATUS BTM_ReadStoredLinkKey(const UINT8* bd_addr, tBTM_CMPL_CB* p_cb);
tBTM_STATUS BTM_WriteStoredLinkKey(UINT8 num_keys, const BD_ADDR* bd_addr, const LINK_KEY* link_key,
                                   tBTM_CMPL_CB* p_cb);
// BTM_DeleteStoredLinkKey is declared with the security records (btm_int.h).

tBTM_STATUS BTM_EnableTestMode();
tBTM_STATUS BTM_WriteVoiceSettings(UINT16 settings);
tBTM_STATUS BTM_WritePageTimeout(UINT16 timeout);
tBTM_STATUS BTM_SetAfhChannelAssessment(UINT8 mode);
