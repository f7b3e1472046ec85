// Masks for the hex dumps of payloads: what a dump must never show in
// clear is overwritten in a copy before it is dumped.
#pragma once

#include <cstddef>

#include "platform/gki/bt_types.h"

// The information field of an RFCOMM data frame: phone numbers of AT
// commands and results, PPP PAP names and passwords, and OBEX
// authentication and session nonces and digests.
void trace_mask_channel_data(UINT8* d, size_t n);

// An HCI ACL packet's payload (after the 4-byte ACL header), with the
// boundary flag of its handle word: a first fragment's L2CAP header is
// read to find an RFCOMM frame's information field; OBEX and PAP are
// masked wherever they show.
void trace_mask_acl_payload(UINT8* d, size_t n, unsigned boundary_flag);
