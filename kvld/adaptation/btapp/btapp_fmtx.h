// The FM transmitter's client glue: control messages of sub-system
// SUB_FMTX become API calls, the module's callback events become control
// messages to the client that holds the transmitter.
//
// Messages go out through tBTAPP_FMTX_CLIENT_IF: the client interface
// server by default, a frame recorder in tests.
#pragma once

#include <cstdint>

#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "bta/fm/bta_fmtx_api.h"

// Control message ids of sub-system SUB_FMTX: KVLIF_FMTX_* of
// kvl_if_msg.h, with the chirp event the daemon's trace does not name.

struct tBTAPP_FMTX_CLIENT_IF {
  // Sends one control message of SUB_FMTX to the client; 0 when sent.
  int (*ctrl_send)(int handle, uint16_t id, const uint8_t* payload, uint16_t len);
};
// Installs the client side (nullptr: the client interface server).
void btapp_fmtx_set_client_if(const tBTAPP_FMTX_CLIENT_IF* p_if);

// The control callback of SUB_FMTX (client interface thread).
void kvlif_fmtx_api_ctrl_cb(int handle, uint16_t id, const uint8_t* payload, uint16_t len);
// The module's callback (stack task).
void fmtx_api_cback(UINT8 event, tBTA_FMTX_CBACK_DATA* p_data);
// The client that holds the transmitter, -1 when none.
int btapp_fmtx_holder();
