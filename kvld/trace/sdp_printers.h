// Field printers of the SDP decoder offered beside its own. They read the
// bytes given last to sdp_disp_data (a decode gives its PDU or list
// itself); a position is an offset into those bytes, and every read stays
// inside them. Call under BtDispLogLock, as the decoder does.
#pragma once

#include <cstddef>

#include "platform/gki/bt_types.h"

void sdp_disp_data(const UINT8* d, size_t n);

// One line of at most 20 big-endian 16-bit words as "%04x " after the
// label; returns the position after the words shown.
size_t SDPDispArray2(const char* label, size_t p, size_t count);
