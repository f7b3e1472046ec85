// What the stand-ins of the other device-manager parts answer with
// (btm_sec_standin.cc); tests set these.
#pragma once

#include "platform/gki/gki.h"

struct tBTM_SEC_STANDIN {
  BOOLEAN dev_up = TRUE;
  UINT8 local_features[8] = {};
  UINT8 hci_version = 4;
  BD_ADDR local_bd_addr = {};
  DEV_CLASS local_dev_class = {};
  char local_name[249] = {};
  BD_ADDR connecting_bda = {};
  DEV_CLASS connecting_dc = {};
  UINT8 disc_reason = 0xFF;
};
extern tBTM_SEC_STANDIN btm_sec_standin;
