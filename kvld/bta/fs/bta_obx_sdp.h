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

// A server's record: the GOEP L2CAP PSM attribute its OBEX takes over L2CAP.
BOOLEAN bta_obx_sdp_add_psm(UINT32 sdp_handle, UINT16 psm);

// The search's answer to a client module: the transport found or none.
struct tBTA_OBX_SDP_MSG {
  BT_HDR hdr;
  UINT8 scn;
  UINT16 psm;
  UINT16 version;
};

// Posts the search's result as ok_evt with the transport found, else as
// fail_evt. A record over L2CAP without its profile version is taken as
// 1.2 (with one_zero_lacks, also one that gives 1.0).
void bta_obx_sdp_post(UINT16 result, tSDP_DISC_DATABASE* p_db, UINT16 uuid, UINT16 ok_evt, UINT16 fail_evt,
                      BOOLEAN one_zero_lacks);

// Starts the search of the peer's records of the service class for what
// bta_obx_sdp_find reads (class, protocols, profile version, GOEP PSM);
// FALSE when it could not start.
BOOLEAN bta_obx_sdp_search(const BD_ADDR bd_addr, tSDP_DISC_DATABASE* p_db, UINT32 db_len, UINT16 uuid,
                           tSDP_DISC_CMPL_CB* p_cback);

// The client's security for the transport the search found: over L2CAP
// the PSM the session registered, else RFCOMM's channel.
void bta_obx_set_cl_security(const char* p_name, UINT8 service_id, UINT8 sec_mask, BOOLEAN l2cap, UINT16 psm,
                             UINT8 scn);
