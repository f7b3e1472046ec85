// The FM receiver module: the API its client calls from any thread (each
// call posts one request to the stack task), the callback events and
// their data, and the settings changed without a message.
#pragma once

#include "platform/gki/gki.h"

// Callback events (also the value of pending_evt while an operation runs).
enum : UINT8 {
  BTA_FM_ENABLE_EVT = 0,
  BTA_FM_DISABLE_EVT = 1,
  BTA_FM_RDS_UPD_EVT = 2,
  BTA_FM_SEARCH_CMPL_EVT = 3,
  BTA_FM_TUNE_EVT = 4,
  BTA_FM_AUD_MODE_EVT = 5,
  BTA_FM_MUTE_AUD_EVT = 6,
  BTA_FM_SCAN_STEP_EVT = 7,
  BTA_FM_RDS_MODE_EVT = 8,
  BTA_FM_AUD_PATH_EVT = 9,
  BTA_FM_AUD_DATA_EVT = 10,
  BTA_FM_SET_DEEMPH_EVT = 11,
  BTA_FM_SET_REGION_EVT = 12,
  BTA_FM_NFL_EVT = 13,
  BTA_FM_RDS_TYPE_EVT = 14,
  BTA_FM_CFG_BLEND_MUTE_EVT = 15,
  BTA_FM_VOLUME_EVT = 16,
  BTA_FM_SEARCH_EVT = 17,
  BTA_FM_AF_JMP_EVT = 18,
};

// Status values.
enum : UINT8 {
  BTA_FM_OK = 0,
  BTA_FM_SCAN_FAIL = 2,
  BTA_FM_SCAN_ABORT = 3,
  BTA_FM_ERR_BAD_PARAM = 5,
  BTA_FM_ERR_RDS_DISABLED = 6,
  BTA_FM_ERR_TIMEOUT = 7,
  BTA_FM_ERR_OUT_OF_BAND = 8,
  BTA_FM_ERR_REG = 9,
  BTA_FM_ERR_BUSY = 10,
};

// func_mask bits of BTA_FmEnable.
#define BTA_FM_REGION_MASK 0x07
#define BTA_FM_RDS_BIT 0x10
#define BTA_FM_RBDS_BIT 0x20

// Callback data: status, then event-specific bytes; for events 3, 4, 16
// and 18 bytes 2 and 3 hold a 16-bit value (frequency in 10 kHz units or
// the volume). Event 17 is {rssi, spare, frequency, cos, snr}.
struct tBTA_FM_CBACK_DATA {
  UINT8 status;
  UINT8 value;   // rssi, mode, mute, step, RDS on, path, de-emphasis, region, noise floor, RDS type
  UINT8 third;   // AF on (8), audio mode indication (10)
  UINT8 fourth;  // snr (10)
  UINT16 u16;    // frequency or volume (3, 4, 16, 18); frequency of event 17
  INT8 cos;      // event 17
  UINT8 snr;     // event 17
};
typedef void(tBTA_FM_CBACK)(UINT8 event, tBTA_FM_CBACK_DATA* p_data);

// The AF record given with BTA_FmSetRDSMode: PI code, the AF list of the
// RDS decoder, thresholds.
#define BTA_FM_AF_MAX 25
struct tBTA_FM_AF_LIST {
  UINT16 num_af;
  UINT8 af_type[26];
  UINT16 af_freq[BTA_FM_AF_MAX];  // FM in 10 kHz units
};
struct tBTA_FM_AF_PARAM {
  UINT16 pi_code;
  tBTA_FM_AF_LIST af_list;
  UINT8 rssi_thresh;
  UINT8 snr_thresh;
  UINT8 snr_tolerance;
};

// Condition of a search that stops only on matching RDS data.
struct tBTA_FM_RDS_COND {
  UINT8 cond_type;  // 0 any RDS, 1 PTY equal, 2 TP set
  UINT8 cond_val;
};

void BTA_FmEnable(UINT8 func_mask, tBTA_FM_CBACK* p_cback, UINT8 app_id);
void BTA_FmDisable();
void BTA_FmReadRDS();
void BTA_FmSearchFreq(UINT8 scn_mode, UINT8 rssi_thresh, const tBTA_FM_RDS_COND* p_rds_cond);
void BTA_FmTuneFreq(UINT16 freq);
void BTA_FmSetAudioMode(UINT8 audio_mode);
void BTA_FmMute(BOOLEAN turn_on);
void BTA_FmSetScanStep(UINT8 step);
void BTA_FmSetRDSMode(BOOLEAN rds_on, BOOLEAN af_on, const tBTA_FM_AF_PARAM* p_af);
void BTA_FmConfigAudioPath(UINT8 audio_path);
void BTA_FmReadAudioQuality(BOOLEAN turn_on);
void BTA_FmConfigDeemphasis(UINT8 time_const);
void BTA_FmSetRegion(UINT8 region);
void BTA_FmEstNoiseFloor(UINT8 level);
void BTA_FmSetRdsRbds(UINT8 rds_rbds);
UINT8 BTA_FmConfigBlendSoftMuteParams(const UINT8* p_params);
void BTA_FmVolumeControl(UINT16 vol);
void BTA_FmComboSearch(UINT16 s_freq, UINT16 e_freq, UINT8 rssi, UINT8 dir, UINT8 scn_method,
                       BOOLEAN multi_ch, const tBTA_FM_RDS_COND* p_rds_cond);
void BTA_FmSearchAbort();

UINT8 BTA_FmSetSignalNotifSetting(INT32 poll_interval);
UINT8 BTA_FmSetSchCriteria(UINT8 type, const UINT8* p_value);
void BTA_FmsetMargin(INT32 margin_cnt, INT32 first_fail, INT32 second_fail);
void BTA_FMclearMargin();
