// The completion callback of a vendor-specific command travels with the
// command in the 4 bytes between its BT_HDR and its data. A function
// pointer does not fit 4 bytes on every build, so the slot holds a 32-bit
// index into a table of callbacks (0 = no callback) and every offset and
// buffer size stays the same on 32- and 64-bit builds.
#pragma once

#include "stack/hci/hcimsgs.h"

#define HCI_VSC_CBACK_TABLE_SIZE 32

// The index of a callback in the table, adding it when new; 0 for none or
// when the table is full (the command then completes without a callback).
UINT32 hci_vsc_cback_index(tBTM_CMPL_CB* p_cback);
// The callback an index stands for; nullptr for 0 or an unknown index.
tBTM_CMPL_CB* hci_vsc_cback_at(UINT32 index);

// Writes or reads the 4-byte slot in front of the command (its offset is 4).
void hci_vsc_cback_store(BT_HDR* p_buf, tBTM_CMPL_CB* p_cback);
tBTM_CMPL_CB* hci_vsc_cback_load(const BT_HDR* p_buf);
