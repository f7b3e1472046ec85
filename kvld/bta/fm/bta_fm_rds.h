// The RDS/RBDS group decoder: it turns the chip's blocks {descriptor,
// data high, data low} into station information for one registered
// client. It runs in the application task and shares nothing with the
// receiver module.
#pragma once

#include "bta/fm/bta_fm_api.h"

enum : UINT8 {
  BTA_RDS_REG_EVT = 0,
  BTA_RDS_PI_EVT = 1,
  BTA_RDS_TPY_EVT = 2,
  BTA_RDS_TP_EVT = 3,
  BTA_RDS_DI_EVT = 4,
  BTA_RDS_MS_EVT = 5,
  BTA_RDS_AF_EVT = 6,
  BTA_RDS_PS_EVT = 7,
  BTA_RDS_TPYN_EVT = 8,
  BTA_RDS_RT_EVT = 9,
  BTA_RDS_PIN_EVT = 10,
  BTA_RDS_CT_EVT = 11,
  BTA_RDS_ODA_EVT = 12,
  BTA_RDS_TDC_EVT = 13,
  BTA_RDS_EWS_EVT = 14,
  BTA_RDS_SLC_EVT = 15,
  BTA_RDS_CODE_TBL_EVT = 16,
  BTA_RDS_EON_EVT = 17,
  BTA_RDS_TMC_EVT = 18,
  BTA_RDS_RTP_EVT = 19,
  BTA_RDS_STATS_EVT = 20,
};

struct tBTA_RDS_RTP {
  UINT8 running, toggle, tag_cnt;
  struct {
    UINT8 content, start, len;
  } tag[6];
};

// The data of one decoder event; the fields each event fills are named
// by its number.
struct tBTA_RDS_EVT_DATA {
  UINT8 result;                // 0
  UINT16 pi;                   // 1; 17: PI(ON)
  UINT8 pty;                   // 2
  const char* p_name;          // 2, 17 kind 4: the 8-character PTY name
  UINT8 byte;                  // 3 TP/TA, 4 DI, 5 MS, 16 code table; 17 kinds 5 and 6
  const tBTA_FM_AF_LIST* p_af; // 6; 17 kind 1
  const char* p_text;          // 7 PS, 8 PTYN, 9 RT; 17 kind 0
  UINT8 grp_type;              // 9, 12, 18
  BOOLEAN complete;            // 9
  UINT8 day, hour, minute;     // 10; 17 kind 3
  UINT32 mjd;                  // 11
  UINT8 ct_sign, ct_offset;    // 11 (hour and minute above)
  UINT16 aid;                  // 12, 18
  UINT8 blk_b5;                // 12, 18: block B bits 0-4 (the announcement: 0x3A)
  UINT16 blk_c, blk_d;         // 12, 18; 14 (EWS)
  UINT8 channel, length;       // 13
  UINT8 data[4];               // 13
  UINT8 variant;               // 15 (0: data holds paging and country code)
  UINT16 slc;                  // 15
  UINT8 kind;                  // 17
  UINT16 tn_freq, mapped;      // 17 kind 2 (100 kHz units for the mapped frequency)
  UINT8 la, eg, ils;           // 17 kind 7
  UINT16 lsn;                  // 17 kind 7
  const tBTA_RDS_RTP* p_rtp;   // 19
  const UINT32* p_stats;       // 20: blocks by error level 0..3
};

typedef void(tBTA_RDS_CBACK)(UINT8 event, const tBTA_RDS_EVT_DATA* p_data, UINT8 app_id);

void BTA_FmRDSInitDecoder();
UINT8 BTA_FmRDSRegister(UINT8 rds_type, UINT32 event_mask, tBTA_RDS_CBACK* p_cback, UINT8 app_id);
UINT8 BTA_FmRDSResetDecoder(UINT8 app_id);
UINT8 BTA_FmRDSDecode(UINT8 app_id, const UINT8* p_data, UINT16 length);
void BTA_FMPrintAFstatus();
// The programme type name of pty for RDS (0) or RBDS (1).
const char* bta_rds_pty_name(UINT8 pty, UINT8 rds_type);
