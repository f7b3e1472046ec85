// Keys, PINs, passkeys, the numbers users compare and OOB values that HCI
// packets carry. A capture file or a raw hex dump of such a packet shows
// zeros in their place, so neither ever holds a usable secret; every
// other byte stays as sent.
#pragma once

#include <cstddef>

#include "platform/gki/bt_types.h"

#define HCI_H4_CMD 1
#define HCI_H4_ACL 2
#define HCI_H4_SCO 3
#define HCI_H4_EVT 4

// p points at the HCI packet (opcode or event code), len bytes of it.
// Zeroes the secret bytes in place; returns TRUE when any were zeroed.
BOOLEAN kvl_hci_zero_secrets(UINT8 h4_type, UINT8* p, size_t len);
