// The FM receiver's client glue: client requests become operations of the
// application task, which calls the receiver's API; the receiver's and
// the RDS decoder's results become control messages to the client.
//
// Results go out through tBTAPP_FM_CLIENT_IF: the client interface
// server (sub-system SUB_FM, which btapp_fm_init registers) by default, a
// frame recorder in tests; requests come in through btapp_fm_on_rx_ctrl.
#pragma once

#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "bta/fm/bta_fm_api.h"
#include "platform/gki/gki.h"

// Control message ids of sub-system SUB_FM: KVLIF_FM_* of kvl_if_msg.h,
// with the search-complete event the daemon's trace does not name.

struct tBTA_RDS_EVT_DATA;
struct tBTAPP_FM_CLIENT_IF {
  // Sends one control message of SUB_FM to the client; 0 when sent.
  int (*ctrl_send)(UINT32 handle, UINT16 id, const UINT8* payload, UINT16 len);
  // Hands a noise-floor result to the test client when the request came
  // from there; 0 when it was delivered.
  int (*tst_fm_cmd_rsp)(UINT32 handle, UINT32 nfl);
  // Sees every event of the RDS decoder before the glue handles it
  // (application task); nullptr for none.
  void (*rds_evt)(UINT8 event, const tBTA_RDS_EVT_DATA* p_data);
};
// Installs the client side (nullptr: the client interface server).
void btapp_fm_set_client_if(const tBTAPP_FM_CLIENT_IF* p_if);

// A control message from the client (client-interface thread).
void btapp_fm_on_rx_ctrl(UINT32 handle, UINT16 id, const UINT8* payload, UINT16 len);

// The RDS decoder's callback (application task).
void btapp_fm_rdsp_cback(UINT8 event, const tBTA_RDS_EVT_DATA* p_data, UINT8 app_id);

// Entry points for other callers, each a direct call of the API.
void btapp_fm_tune_freq(UINT16 freq);
// A search with the audio mode's RSSI threshold (0 while the glue's
// override is set), after the search criteria of btui_cfg when it gives
// them; combo 1 searches the whole band around from the current frequency
// with the audio mode's threshold. A full scan (129, 130) starts a new
// station list. Returns 0.
int btapp_fm_search_freq(UINT8 mode, UINT8 combo);
// A search for stations whose RDS data meet the condition, with the same
// threshold; a stop-by-stop scan (130) starts a new station list. Returns
// 2008.
int btapp_fm_rds_search(UINT8 mode, const tBTA_FM_RDS_COND* p_cond);
void btapp_fm_set_rds_mode(BOOLEAN rds_on, BOOLEAN af_on);
void btapp_fm_mute_audio(BOOLEAN mute);
void btapp_fm_set_rds(UINT8 rds_rbds);
void btapp_fm_set_audio_mode(UINT8 mode);
void btapp_fm_set_scan_step(UINT8 step);
void btapp_fm_set_region(UINT8 region);
void btapp_fm_set_deemphasis(UINT8 time_const);
void btapp_fm_get_nfe(UINT8 level);
void btapp_fm_rssi_notification(BOOLEAN on);
void btapp_fm_read_rds();
void btapp_fm_abort();
// The eight blend and soft-mute values, in the order of the receiver's
// parameter block (start SNR, stop SNR, start RSSI, stop RSSI, start mute,
// stop attenuation, mute rate, SNR at 40).
void btapp_fm_cfg_blend_mute(const UINT8 values[8]);
