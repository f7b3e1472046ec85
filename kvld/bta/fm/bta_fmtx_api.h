// The FM transmitter module: the API its client calls from any thread
// (each call posts one request to the stack task), the callback events
// and their data.
#pragma once

#include "platform/gki/gki.h"

// Callback events.
enum : UINT8 {
  BTA_FMTX_ENABLE_EVT = 0,
  BTA_FMTX_DISABLE_EVT = 1,
  BTA_FMTX_POWER_EVT = 2,
  BTA_FMTX_SET_FREQ_EVT = 3,
  BTA_FMTX_CFG_EVT = 4,
  BTA_FMTX_MUTE_EVT = 5,
  BTA_FMTX_INTF_EVT = 6,
  BTA_FMTX_BCHNL_EVT = 7,
  BTA_FMTX_RDS_INIT_EVT = 8,
  BTA_FMTX_RDS_UPD_EVT = 9,
  BTA_FMTX_RDS_CMPL_EVT = 10,
  BTA_FMTX_CHIRP_EVT = 11,
};

// Status values.
enum : UINT8 {
  BTA_FMTX_OK = 0,
  BTA_FMTX_FAIL = 1,       // no memory, wrong RDS mode, unrecognised type
  BTA_FMTX_ERR_REG = 2,    // a register command failed
  BTA_FMTX_ERR_FREQ = 3,   // frequency out of range or off the channel grid
  BTA_FMTX_ERR_TOUT = 4,   // the expected interrupt did not come
  BTA_FMTX_ERR_STATE = 5,  // not accepted in this state
};

// Configuration types of BTA_FmtxConfig.
enum : UINT8 {
  BTA_FMTX_CFG_TP_PWR = 0,
  BTA_FMTX_CFG_TP_AUD_MODE = 1,
  BTA_FMTX_CFG_TP_VOL = 2,
  BTA_FMTX_CFG_TP_REG = 3,
  BTA_FMTX_CFG_TP_BW = 4,
  BTA_FMTX_CFG_TP_PREEMP = 5,
  BTA_FMTX_CFG_TP_AUD_PATH = 6,
};

// RDS update types of BTA_FmtxRdsAutoUpdate.
enum : UINT8 {
  BTA_FMTX_RDST_RT = 0,
  BTA_FMTX_RDST_PS = 1,
  BTA_FMTX_RDST_AF = 2,
  BTA_FMTX_RDST_PI = 3,
  BTA_FMTX_RDST_RPTOR = 4,
  BTA_FMTX_RDST_PTY = 5,
};

// One entry of the best-channel list.
struct tBTA_FMTX_CHNL {
  UINT16 freq;  // 10 kHz units
  UINT8 rssi;   // magnitude of the dBm value: larger is quieter
};

// Callback data; every event starts with the status.
struct tBTA_FMTX_CBACK_DATA {
  UINT8 status;
  UINT8 value;   // power on (2), configuration type (4), RSSI (6), RDS mode (8), update type (9)
  UINT8 audio;   // audio status (6)
  UINT16 freq;   // frequency (3)
  UINT16 chnl_count;              // (7)
  const tBTA_FMTX_CHNL* p_chnl_list;  // (7), quietest first
};
typedef void(tBTA_FMTX_CBACK)(UINT8 event, tBTA_FMTX_CBACK_DATA* p_data);

// The RDS parameters of BTA_FmtxRdsInit.
struct tBTA_FMTX_RDS_PARAMS {
  UINT8 ps[16];  // programme-service text
  UINT8 ps_len;
  UINT8 flag;
  UINT8 scroll_rate;
  UINT8 disp_mode;
  UINT8 disp_size;
  UINT8 spare1[3];
  UINT8 pty;
  UINT8 spare2[3];
  UINT16 pi;
};

// The data of one RDS update, by type.
struct tBTA_FMTX_RDS_RT {
  UINT8 text[64];
  UINT8 len;
  UINT8 flag;
};
struct tBTA_FMTX_RDS_PS {
  UINT8 text[16];
  UINT8 len;
  UINT8 flag;
  UINT8 scroll_rate;
  UINT8 disp_mode;
  UINT8 disp_size;
};
union tBTA_FMTX_RDS_UPD {
  tBTA_FMTX_RDS_RT rt;
  tBTA_FMTX_RDS_PS ps;
  UINT16 af;  // 10 kHz units
  UINT16 pi;
  UINT8 rptor;
  UINT8 pty;
};

void BTA_FmtxEnable(tBTA_FMTX_CBACK* p_cback);
void BTA_FmtxDisable();
void BTA_FmtxPower(UINT8 on);
void BTA_FmtxSetFreq(UINT16 freq);
void BTA_FmtxConfig(UINT8 type, UINT8 value);
void BTA_FmtxMute(UINT8 mute);
void BTA_FmtxGetIntfNotif(UINT8 flags);
void BTA_FmtxBestChnls(UINT8 count, UINT8 fast);
void BTA_FmtxRdsInit(UINT8 mode, const tBTA_FMTX_RDS_PARAMS* p_params);
void BTA_FmtxRdsAutoUpdate(UINT8 type, const tBTA_FMTX_RDS_UPD* p_data);
void BTA_FmtxRdsRawData(UINT16 len, const UINT8* p_data);
void BTA_FmtxAbortChnlScan();
void BTA_FmtxAudioChirp(UINT8 type, const UINT16* p_tone);  // p_tone: eight values or nullptr

// Platform call-outs (they do nothing here and return 0).
UINT8 bta_fmtx_co_enable(UINT8 audio_path);
UINT8 bta_fmtx_co_disable();
UINT8 bta_fmtx_co_aud_path(UINT8 path);
UINT8 bta_fmtx_co_rds_init(UINT8 mode);
