// The Java socket layer: the daemon side of the RFCOMM sockets Java
// applications open through the framework (sub-system BTS, any number of
// client processes). Each socket is an RFCOMM server or client channel of
// the JV module relayed to a data socket of the client interface on a
// dynamic data port.
#pragma once

#include <cstdint>

#include "platform/gki/gki.h"

#define BTS_PENDING_HDL 0x1234u
#define BTS_MAX_TX_Q 15
#define BTS_RX_OFFSET 20

void btapp_bts_init();
// The real server channel of the listening channel the client named
// rc_chan, -1 when there is none.
int btapp_bts_convert_rc_chan_to_scn(int rc_chan);

// SDP records of server sockets (btapp_bts_sdp.cc).
UINT32 bts_register_sdp_spp(UINT8 scn, const char* name);
UINT32 bts_register_sdp_ftp(UINT8 scn, const char* name);
UINT32 bts_register_sdp_pbs(UINT8 scn, const char* name);
UINT32 bts_register_sdp_ops(UINT8 scn, const char* name);

// Diagnosis: warns, with the channel list, when more than one channel
// matches a lookup key (0 to 6, as the layer's lookups use them) and
// value. Returns 0.
int find_duplicates(int key, int64_t value);

// For tests: channels on the list.
int btapp_bts_channel_count();
