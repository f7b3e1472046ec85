// What the device manager and the 802.11 transport call in the AMP
// manager: the local controller's arrival, removal and resets, and the
// AMP controller's HCI results and events the device manager passes on.
#pragma once

#include "platform/gki/bt_types.h"

BOOLEAN AMP_Add_LC(UINT8 index, UINT8* p_info);
BOOLEAN AMP_Remove_LC(UINT8 index);
void AMP_DeviceResetComplete(UINT8 index);

BOOLEAN amp_hcic_read_local_amp_info_resp(UINT8* p, UINT8 amp_idx);
BOOLEAN amp_hcic_read_local_amp_assoc_resp(UINT8* p, UINT8 amp_idx, UINT16 len);

// Logical links (the local controller's side).
BOOLEAN amp_hcic_create_logical_link_status(UINT8 status, UINT8 amp_idx);
BOOLEAN amp_hcic_accept_logical_link_status(UINT8 status, UINT8 amp_idx);
BOOLEAN amp_hcic_logical_link_complete(UINT8* p, UINT8 amp_idx);
BOOLEAN amp_hcic_disconnect_logical_link_status(UINT8 status, UINT8 amp_idx);
BOOLEAN amp_hcic_disconnect_logical_link_complete(UINT8* p, UINT8 amp_idx);
BOOLEAN amp_hcic_cancel_logical_link_complete(UINT8* p, UINT8 amp_idx);
BOOLEAN amp_hcic_flow_spec_modif_status(UINT8 status, UINT8 amp_idx);
BOOLEAN amp_hcic_flow_spec_modify_complete(UINT8* p, UINT8 amp_idx);

// Physical links: each finds the link and feeds it one event; FALSE when
// no link matches.
BOOLEAN amp_hcic_accept_phys_link_status(UINT8 status, UINT8 amp_idx);
BOOLEAN amp_hcic_create_phys_link_status(UINT8 status, UINT8 amp_idx);
BOOLEAN amp_hcic_channel_select_event(UINT8* p, UINT8 amp_idx);
BOOLEAN amp_hcic_write_rem_assoc_com_compl(UINT8* p, UINT8 amp_idx);
BOOLEAN amp_hcic_physical_link_complete(UINT8* p, UINT8 amp_idx);
BOOLEAN amp_hcic_disconnect_physical_link_status(UINT8 status, UINT8 amp_idx);
BOOLEAN amp_hcic_disconnect_physical_link_complete(UINT8* p, UINT8 amp_idx);
