// The FM client glue's state, for the glue and its tests.
#pragma once

#include "platform/gki/gki.h"

// The glue's receiver state; cleared (keeping the enable stage at the
// client's disable) at the receiver's enable and disable results.
struct tBTUI_FM_CB {
  UINT8 stage;
  UINT8 rds_on, af_on, af_avail;
  UINT8 mute, aud_mode, scan_step;
  UINT16 cur_freq;
  UINT16 pi;
  // The stations a full scan found, and how many.
  UINT16 sch_list[15];
  UINT8 sch_list_num;
  UINT16 volume;
  // Searches of the direct entry points go with threshold 0 while set.
  UINT8 sch_thresh_override;
};
extern tBTUI_FM_CB btui_fm_cb;

// The glue's RDS state, cleared with btui_fm_cb.
struct tBTUI_RDS_CB {
  // Radiotext display counters, restarted at each tune, search and
  // change of RDS on.
  UINT8 rt_disp_cnt[4];
};
extern tBTUI_RDS_CB btui_rds_cb;
