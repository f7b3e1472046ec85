// The FM receiver's client glue: client requests become operations of the
// application task, which calls the receiver's API; the receiver's and
// the RDS decoder's results become control messages to the client.
//
// The client interface itself is reached through tBTAPP_FM_CLIENT_IF,
// which the adaptation layer installs (and tests replace with a frame
// recorder); requests come in through btapp_fm_on_rx_ctrl.
#pragma once

#include "platform/gki/gki.h"

// Control message ids of sub-system SUB_FM.
enum : UINT16 {
  KVLIF_FM_ENABLE = 0x110A,
  KVLIF_FM_DISABLE = 0x110B,
  KVLIF_FM_TUNE = 0x110C,
  KVLIF_FM_MUTE = 0x110D,
  KVLIF_FM_SEARCH = 0x110E,
  KVLIF_FM_SEARCH_ABORT = 0x110F,
  KVLIF_FM_SET_RDS_MODE = 0x1110,
  KVLIF_FM_SET_RDS_RBDS = 0x1111,
  KVLIF_FM_RDS_UPDATE = 0x1112,
  KVLIF_FM_AUDIO_MODE = 0x1113,
  KVLIF_FM_AUDIO_PATH = 0x1114,
  KVLIF_FM_SCAN_STEP = 0x1115,
  KVLIF_FM_SET_REGION = 0x1116,
  KVLIF_FM_CONFIGURE_DEEMPHASIS = 0x1117,
  KVLIF_FM_ESTIMATE_NFL = 0x1118,
  KVLIF_FM_GET_AUDIO_QUALITY = 0x1119,
  KVLIF_FM_CONFIGURE_SIGNAL_NOTIFICATION = 0x111A,
  KVLIF_FM_AF_JMP_EVT = 0x111B,
  KVLIF_FM_SET_VOLUME = 0x111C,
  KVLIF_FM_SET_VOLUME_EVT = 0x111D,
  KVLIF_FM_SEARCH_CMPL_EVT = 0x111E,
};

struct tBTAPP_FM_CLIENT_IF {
  // Sends one control message of SUB_FM to the client; 0 when sent.
  int (*ctrl_send)(UINT32 handle, UINT16 id, const UINT8* payload, UINT16 len);
  // Hands a noise-floor result to the test client when the request came
  // from there; 0 when it was delivered.
  int (*tst_fm_cmd_rsp)(UINT32 handle, UINT32 nfl);
};
// Installs the client interface (nullptr: results are dropped).
void btapp_fm_set_client_if(const tBTAPP_FM_CLIENT_IF* p_if);

// A control message from the client (client-interface thread).
void btapp_fm_on_rx_ctrl(UINT32 handle, UINT16 id, const UINT8* payload, UINT16 len);

// The RDS decoder's callback (application task).
struct tBTA_RDS_EVT_DATA;
void btapp_fm_rdsp_cback(UINT8 event, const tBTA_RDS_EVT_DATA* p_data, UINT8 app_id);

// Entry points for other callers, each a direct call of the API.
void btapp_fm_tune_freq(UINT16 freq);
void btapp_fm_set_rds_mode(BOOLEAN rds_on, BOOLEAN af_on);
