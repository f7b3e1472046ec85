// L2CAP entry points that the HCI layer, the H4 receiver and the stack
// task call.
#pragma once

#include "platform/gki/gki.h"
#include "stack/hci/hcidefs.h"

void l2c_init();
void l2c_rcv_acl_data(BT_HDR* p_msg);
void l2c_link_segments_xmitted(BT_HDR* p_msg);
void l2c_process_timeout(tGKI_TIMER_ENTRY* p_tle);
void l2c_link_hci_conn_comp(UINT8 status, UINT16 handle, const UINT8* p_bda);
// Crossed pages (see l2c_link.cc): TRUE when this ACL Connection Complete
// was taken here, and goes neither to the security manager nor to
// l2c_link_hci_conn_comp; FALSE when it goes on as usual.
BOOLEAN l2c_link_crossing_conn_comp(UINT8 status, UINT16 handle, const UINT8* p_bda, UINT8 enc_mode);
// A Disconnection Complete, after the usual handling: a held link of a
// crossing is gone.
void l2c_link_crossing_disc_comp(UINT16 handle);
BOOLEAN l2c_link_hci_disc_comp(UINT16 handle, UINT8 reason);
// A Disconnection Complete with an error status: the controller kept the
// link, which is connected again.
void l2c_link_hci_disc_failed(UINT16 handle, UINT8 status);
void l2c_link_role_changed(const UINT8* bd_addr, UINT8 new_role, UINT8 hci_status);
// p: count byte, then per handle a 16-bit handle and a 16-bit number; the
// dispatcher bounds the count by the event's length before the call. The
// host's send window it raises by each number must stay at or below the
// controller's total number of ACL buffers.
void l2c_link_process_num_completed_pkts(UINT8* p);
void l2c_pin_code_request(const BD_ADDR bd_addr);
void l2c_link_hci_qos_violation(UINT16 handle);
void l2c_amp_process_write_fc_mode_complete(UINT8 ctrl_id, UINT8* p);
void l2c_amp_process_read_data_block_size_complete(UINT8 ctrl_id, UINT8* p);
void l2c_amp_process_num_compl_data_blocks_evt(UINT8 ctrl_id, UINT8* p, UINT16 evt_len);

// Host flow control: per-link counts of received packets, at most 4
// entries; returns how many entries it filled.
UINT8 l2c_link_pkts_rcvd(UINT16* num_pkts, UINT16* handles);

// True when L2CAP holds every ACL buffer of the controller (its free
// count equals the controller's total).
BOOLEAN l2c_link_all_acl_bufs_free();

// Reassembly of received ACL fragments, called in the HCI task.
BT_HDR* l2cap_link_chk_pkt_start(BT_HDR* p_cur_buf);
BOOLEAN l2cap_link_chk_pkt_end();
