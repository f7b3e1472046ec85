// The OBEX transport an object-exchange client reads from a peer's
// service records: the first record of the service class that offers OBEX
// over L2CAP (a GOEP PSM: odd, bit 8 clear) or an RFCOMM channel.
#pragma once

#include "stack/sdp/sdp_api.h"

struct tBTA_OBX_SDP_FOUND {
  UINT8 scn;      // when no PSM
  UINT16 psm;     // 0: none
  UINT16 version;  // the profile version, 0x0100 when the record gives none
  BOOLEAN has_version;
};

BOOLEAN bta_obx_sdp_find(tSDP_DISC_DATABASE* p_db, UINT16 uuid, tBTA_OBX_SDP_FOUND* p_found);
