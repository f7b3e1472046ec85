// Stand-ins of L2CAP's channels on AMP controllers and of the AMP
// manager's packet size, until the AMP issue brings them: without an AMP
// controller every channel runs on BR/EDR.
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/l2cap/l2c_hci_entry.h"
#include "stack/l2cap/l2c_int.h"

#include <string>

UINT16 AMP_GetMaxPacketSize(const BD_ADDR, UINT16) {
  // The BR/EDR packet: the controller's ACL data size.
  return btu_cb.hcit_acl_data_size ? btu_cb.hcit_acl_data_size : UINT16(btu_cb.hcit_acl_pkt_size - 4);
}

void l2c_amp_process_write_fc_mode_complete(UINT8 ctrl_id, UINT8* p) {
  stack_call_record(std::string("l2c_amp_process_write_fc_mode_complete") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_p(p));
}

void l2c_amp_process_read_data_block_size_complete(UINT8 ctrl_id, UINT8* p) {
  stack_call_record(std::string("l2c_amp_process_read_data_block_size_complete") + " " + rec_u(unsigned(ctrl_id)) +
                    " " + rec_p(p));
}

void l2c_amp_process_num_compl_data_blocks_evt(UINT8 ctrl_id, UINT8* p, UINT16 evt_len) {
  stack_call_record(std::string("l2c_amp_process_num_compl_data_blocks_evt") + " " + rec_u(unsigned(ctrl_id)) + " " +
                    rec_p(p) + " " + rec_u(unsigned(evt_len)));
}
