// Trace-level setters of the protocol layers, reached through the
// trace-level map. Each takes a level and returns the layer's level;
// 255 only reads it.
#pragma once

#include "platform/gki/bt_types.h"

UINT8 BTU_SetTraceLevel(UINT8 new_level);
UINT8 L2CA_SetTraceLevel(UINT8 new_level);
UINT8 PORT_SetTraceLevel(UINT8 new_level);
UINT8 OBX_SetTraceLevel(UINT8 new_level);
UINT8 AVDT_SetTraceLevel(UINT8 new_level);
UINT8 AVRC_SetTraceLevel(UINT8 new_level);
UINT8 A2D_SetTraceLevel(UINT8 new_level);
UINT8 BIP_SetTraceLevel(UINT8 new_level);
UINT8 BNEP_SetTraceLevel(UINT8 new_level);
UINT8 BPP_SetTraceLevel(UINT8 new_level);
UINT8 BTM_SetTraceLevel(UINT8 new_level);
UINT8 DUN_SetTraceLevel(UINT8 new_level);
UINT8 GAP_SetTraceLevel(UINT8 new_level);
UINT8 GOEP_SetTraceLevel(UINT8 new_level);
UINT8 PAN_SetTraceLevel(UINT8 new_level);
UINT8 SDP_SetTraceLevel(UINT8 new_level);
UINT8 AMP_SetTraceLevel(UINT8 new_level);
